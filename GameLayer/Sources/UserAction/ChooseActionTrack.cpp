/*
 * Holds the answer window of a dialogue choice's key and the track that turns its keys into stick
 * prompts. AssignButtons writes each key's stick slot and direction, and SetupDisplays then reads
 * both to choose the arrow picture and its rectangle, so it has to run second. StartDisplays arms
 * prompt switching, UpdateTrackDisplays swaps the shown prompt as time passes, and StopDisplays
 * hides everything and disarms it. Windows and allowed misses come from chunks or from
 * SetChoiceWindow. The shown display and the last display time carry over between updates and are
 * how a prompt change is noticed.
 */
#include "GameLayer/Sources/UserAction/ChooseActionTrack.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/UserAction/ButtonDisplay.h"
#include "GameLayer/Sources/UserAction/ExtraDisplayAbc.h"
#include "GameLayer/Sources/UserAction/JoypadDisplayAbc.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/Random.h"

namespace VYN::SINT {

namespace {

// Declared ahead because the descriptors below take these functions' addresses, while the function
// bodies name the descriptors in turn.
void InitChoiceDataClass(KCOM::CLASS_DESCRIPTOR* descriptor);
void InitChoiceTrackClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_choiceDataDescriptor(VYN_STRING(""), CHOOSE_ACTION_DATA::CLASS_ID, nullptr,
                                                     static_cast<int32_t>(sizeof(CHOOSE_ACTION_DATA)),
                                                     &InitChoiceDataClass, VYN_STRING(""), nullptr);

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_choiceTrackDescriptor(VYN_STRING(""), CHOOSE_ACTION_TRACK::CLASS_ID, nullptr,
                                                                static_cast<int32_t>(sizeof(CHOOSE_ACTION_TRACK)),
                                                                &InitChoiceTrackClass, VYN_STRING(""),
                                                                JOYPAD_TRACK::GetClassDescriptor());

// The stored image has its own size and offsets, separate from the sizeof given to the descriptor,
// so a new member does not by itself move a stored field.
const KCORE::REGISTERED_IMAGE_LAYOUT s_choiceDataImage(KCORE::IMAGE_FAMILY_CLASS, CHOOSE_ACTION_DATA::CLASS_ID,
                                                       CHOOSE_ACTION_DATA::IMAGE_SIZE, "CHOOSE_ACTION_DATA",
                                                       &CHOOSE_ACTION_DATA::BuildImageLayout);
const KCORE::REGISTERED_IMAGE_LAYOUT s_choiceTrackImage(KCORE::IMAGE_FAMILY_CLASS, CHOOSE_ACTION_TRACK::CLASS_ID,
                                                        CHOOSE_ACTION_TRACK::IMAGE_SIZE, "CHOOSE_ACTION_TRACK",
                                                        &CHOOSE_ACTION_TRACK::BuildImageLayout);

// The reader's signature carries no version, so each version gets its own instantiation that
// passes V on. The instance arrives untyped and is class-tested before use.
template <int32_t V>
void ReadChoiceTrackChunk(KCORE::IO_STREAM* stream, void* instance) {
  if (stream == nullptr || instance == nullptr) return;
  if (auto* track = KCOM::OfClass<CHOOSE_ACTION_TRACK>(static_cast<KCOM::COMMUNICATOR*>(instance)))
    track->ReadChoiceChunk(*stream, V);
}

void InitChoiceDataClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<CHOOSE_ACTION_DATA, &s_choiceDataDescriptor>(descriptor);
  KCOM::CLASS_REGISTRATION::AddChunkReaders<CHOOSE_ACTION_DATA>(descriptor, "CADTDT",
                                                                std::integer_sequence<int32_t, 1>());
}

void InitChoiceTrackClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<CHOOSE_ACTION_TRACK, &s_choiceTrackDescriptor>(descriptor);
  descriptor->AddChunkReader("CAT_TRCK", 1, &ReadChoiceTrackChunk<1>);
  descriptor->AddChunkReader("CAT_TRCK", 2, &ReadChoiceTrackChunk<2>);
  descriptor->AddChunkReader("CAT_TRCK", 3, &ReadChoiceTrackChunk<3>);
  descriptor->AddChunkReader("CAT_TRCK", 4, &ReadChoiceTrackChunk<4>);
}

// Subtracts in 64 bits and clamps at zero, so a position past the end counts as nothing left.
int64_t ChoiceTrackBytesLeft(KCORE::IO_STREAM& stream) {
  return std::max<int64_t>(0, int64_t(stream.GetSize()) - stream.GetPos());
}

// rand() % 2: 0 gives the left stick (-1), 1 the right (-2).
int32_t RandomStickSlot() { return VYN::rand() % 2 == 0 ? -1 : -2; }

}  // namespace

// ================================================================ data

CHOOSE_ACTION_DATA::CHOOSE_ACTION_DATA(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR(descriptor, handle) {}

CHOOSE_ACTION_DATA::~CHOOSE_ACTION_DATA() = default;

void CHOOSE_ACTION_DATA::InstanciateReferences(int32_t) {}

// Cuts the fraction off and clamps first, since converting an out-of-range float to int is
// undefined in C++. 2147483520 is the largest float below 2^31. So 1500.9 gives 1500, 3e9 gives
// 2147483647 and NaN gives 0.
int32_t CHOOSE_ACTION_DATA::GetWindowMs() const {
  if (std::isnan(m_window)) return 0;
  if (m_window >= 2147483520.0f) return std::numeric_limits<int32_t>::max();
  if (m_window <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(m_window);
}

// The handle is checked before it is followed. Callers take null to mean that the key has no
// window data.
CHOOSE_ACTION_DATA* CHOOSE_ACTION_DATA::From(const COM_INSTANCE& reference) {
  COM_HANDLE* handle = reference.GetHandle();
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  return KCOM::OfClass<CHOOSE_ACTION_DATA>(handle->GetCommunicator(0));
}

KCOM::COMMUNICATOR_DESCRIPTOR* CHOOSE_ACTION_DATA::GetClassDescriptor() { return &s_choiceDataDescriptor; }

// A failed creation returns an empty reference.
COM_INSTANCE CHOOSE_ACTION_DATA::Create(float windowMs) {
  COM_INSTANCE data;
  if (!data.CreateNewFromDescriptor(&s_choiceDataDescriptor, VYN_STRING(""))) return COM_INSTANCE();
  if (CHOOSE_ACTION_DATA* object = From(data)) object->SetValue(windowMs);
  return data;
}

// The window is assigned after both checks pass, so a short chunk or a NaN or infinite value
// leaves the earlier window in place.
void CHOOSE_ACTION_DATA::ReadChunk(KCORE::IO_STREAM& stream, int32_t) {
  const int32_t id = LogId();
  if (ChoiceTrackBytesLeft(stream) < 4) {
    LogWarning("CHOOSE_ACTION_DATA %d : \"CADTDT\" chunk cut short; the window stays %f", id,
               static_cast<double>(m_window));
    return;
  }
  float window = 0.0f;
  stream.GetFloat(window);
  if (!std::isfinite(window)) {
    LogWarning("CHOOSE_ACTION_DATA %d : \"CADTDT\" window is not a number; it stays %f", id,
               static_cast<double>(m_window));
    return;
  }
  m_window = window;
}

void CHOOSE_ACTION_DATA::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<CHOOSE_ACTION_DATA>;
  layout.AddField(FIELDS::VTable(0));
  layout.AddField(FIELDS::Value<&CHOOSE_ACTION_DATA::m_window>(WINDOW_OFFSET));
}

// ================================================================ track

CHOOSE_ACTION_TRACK::CHOOSE_ACTION_TRACK(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : JOYPAD_TRACK(descriptor, handle) {}

CHOOSE_ACTION_TRACK::~CHOOSE_ACTION_TRACK() { m_shownDisplay.Clear(); }

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* CHOOSE_ACTION_TRACK::GetClassDescriptor() { return &s_choiceTrackDescriptor; }

CHOOSE_ACTION_TRACK* CHOOSE_ACTION_TRACK::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<CHOOSE_ACTION_TRACK>(reference.GetCommunicator(0));
}

// The shown display is stored as a packed id and has to be turned into a live reference here,
// after the base track has resolved its own.
void CHOOSE_ACTION_TRACK::InstanciateReferences(int32_t value) {
  JOYPAD_TRACK::InstanciateReferences(value);
  m_shownDisplay.InstanciateFromPackedID();
}

// Runs in the reverse order of InstanciateReferences: this class lets go of its references before
// the base track does. Extra displays are cleared here just for a random-mode track.
void CHOOSE_ACTION_TRACK::ReleaseReferences() {
  m_shownDisplay.Clear();
  if (m_randomMode != 0) ClearExtraDisplays();
  JOYPAD_TRACK::ReleaseReferences();
}

// Random mode ignores the stored codes and draws afresh on each call, so two keys may get the same
// prompt. Otherwise a code of 0 to 3 is used up: code 1 becomes value 4 (left) with code -1 or -2.
// A second call then skips that key, because its code is now negative.
void CHOOSE_ACTION_TRACK::AssignButtons() {
  // Place 0 down, 1 left, 2 right, 3 up.
  static constexpr int32_t PLACE_DIRECTIONS[4] = {3, 4, 2, 1};
  for (int32_t key = 0; key < GetKeyCount(); ++key) {
    if (m_randomMode != 0) {
      SetKeyCode(key, RandomStickSlot());
      SetKeyValue(key, VYN::rand() % 4 + 1);
      continue;
    }
    const int32_t code = GetKeyCode(key);
    if (code < 0 || code > 3) continue;
    SetKeyValue(key, PLACE_DIRECTIONS[code]);
    SetKeyCode(key, RandomStickSlot());
  }
}

void CHOOSE_ACTION_TRACK::SetupDisplays() {
  GAME_CONFIG* config = GAME_CONFIG::Instance();
  for (int32_t key = 0; key < GetKeyCount(); ++key) {
    const COM_INSTANCE display = GetKeyDisplay(key);
    FADING_BUTTON_DISPLAY* button = FADING_BUTTON_DISPLAY::From(display);
    if (button == nullptr) continue;
    button->SetPicture(config->GetDirectionArrow(GetKeyValue(key)));
    // The button's present rectangle goes in as the starting values, and the configuration adjusts
    // them for the key's stick slot.
    float left = button->GetLeft(), right = button->GetRight(), top = button->GetTop(), bottom = button->GetBottom();
    config->GetStickFeedbackRect(GetKeyCode(key), left, right, top, bottom);
    button->SetRect(left, right, top, bottom);
  }
}

// Clearing the shown display makes the first update see the first prompt as a change and show it.
// Key displays are therefore not shown here, unlike the extra ones.
void CHOOSE_ACTION_TRACK::StartDisplays() {
  m_segment = 0;
  m_active = 1;
  m_shownDisplay.Clear();
  const int32_t count = GetExtraDisplayCount();
  // Both bounds matter if Show changes the list: the live count stops the loop when the list
  // shrinks, and the saved count leaves out entries added meanwhile.
  for (int32_t i = 0; i < count && i < GetExtraDisplayCount(); ++i) {
    const COM_INSTANCE extra = GetExtraDisplayReference(i);
    if (EXTRA_DISPLAY_ABC* object = EXTRA_DISPLAY_ABC::From(extra)) object->Show();
  }
}

// Hides every key's display, not just the shown one. Updates may still follow, and they keep
// running the displays without switching prompts.
void CHOOSE_ACTION_TRACK::StopDisplays() {
  for (int32_t key = 0; key < GetKeyCount(); ++key) {
    const COM_INSTANCE display = GetKeyDisplay(key);
    if (JOYPAD_DISPLAY_ABC* object = JOYPAD_DISPLAY_ABC::From(display)) object->Hide();
  }
  const int32_t count = GetExtraDisplayCount();
  for (int32_t i = 0; i < count && i < GetExtraDisplayCount(); ++i) {
    const COM_INSTANCE extra = GetExtraDisplayReference(i);
    if (EXTRA_DISPLAY_ABC* object = EXTRA_DISPLAY_ABC::From(extra)) object->Hide();
  }
  m_lastDisplayTime = 0.0f;
  m_active = 0;
}

// Returns true while at least one display reports that it is still busy. Switching needs the
// active flag, but the displays are updated either way, so a prompt hidden by StopDisplays can
// still finish.
bool CHOOSE_ACTION_TRACK::UpdateTrackDisplays(float time, float dtMs, JOYPAD_STATE* joypad, MOUSE_STATE* mouse,
                                              KEYBOARD_STATE* keyboard) {
  if (m_active != 0) {
    JOYPAD_TRACK_KEY found;
    // With no key at this time the display is emptied, which hides the last prompt below without
    // showing another.
    if (FindKeyAtTime(time, found) < 0) found.display.Clear();
    // A time that runs backwards counts as a change even when the display is the same: going from
    // 900 to 50 hides the prompt and shows it again.
    if (found.display != m_shownDisplay || time < m_lastDisplayTime) {
      const COM_INSTANCE old = m_shownDisplay;
      if (JOYPAD_DISPLAY_ABC* object = JOYPAD_DISPLAY_ABC::From(old)) object->Hide();
      if (JOYPAD_DISPLAY_ABC* object = JOYPAD_DISPLAY_ABC::From(found.display)) object->Show();
    }
    m_shownDisplay = found.display;
  }
  bool busy = false;
  for (int32_t key = 0; key < GetKeyCount(); ++key) {
    const COM_INSTANCE display = GetKeyDisplay(key);
    // Update stands before "|| busy" so that short-circuiting cannot skip it once an earlier
    // display was busy. The extra displays below rely on the same order.
    if (JOYPAD_DISPLAY_ABC* object = JOYPAD_DISPLAY_ABC::From(display))
      busy = object->Update(dtMs, GetKeyValue(key), joypad, mouse, keyboard) || busy;
  }
  const int32_t count = GetExtraDisplayCount();
  for (int32_t i = 0; i < count && i < GetExtraDisplayCount(); ++i) {
    const COM_INSTANCE extra = GetExtraDisplayReference(i);
    if (EXTRA_DISPLAY_ABC* object = EXTRA_DISPLAY_ABC::From(extra))
      busy = object->Update(dtMs, joypad, mouse, keyboard) || busy;
  }
  m_lastDisplayTime = time;
  return busy;
}

// Tests for equality with the key count, so false marks the one step that reaches it: with 3 keys
// the calls give true, true, false. The caller has to stop there.
bool CHOOSE_ACTION_TRACK::AdvanceSegment() {
  ++m_segment;
  return m_segment != GetKeyCount();
}

// A bad key or one without data yields 0. Such a window does not open, as it would end at the
// key's start, 100 ms before its opening.
int32_t CHOOSE_ACTION_TRACK::GetChoiceWindow(int32_t key) {
  if (!IsKeyIndex(key)) return 0;
  const CHOOSE_ACTION_DATA* data = CHOOSE_ACTION_DATA::From(*GetKeyData(key));
  return data != nullptr ? data->GetWindowMs() : 0;
}

// Existing data is changed in place, so whoever else holds the same object sees the new window. A
// key without data gets a new object. Windows are kept as floats, exact for whole milliseconds up
// to 16777216.
void CHOOSE_ACTION_TRACK::SetChoiceWindow(int32_t key, int32_t windowMs) {
  if (!IsKeyIndex(key)) {
    LogWarning("CHOOSE_ACTION_TRACK %d : SetChoiceWindow (%d) is outside its %d keys", LogId(), key, GetKeyCount());
    return;
  }
  if (CHOOSE_ACTION_DATA* data = CHOOSE_ACTION_DATA::From(*GetKeyData(key))) {
    data->SetValue(windowMs);
    return;
  }
  SetKeyData(key, CHOOSE_ACTION_DATA::Create(static_cast<float>(windowMs)));
}

void CHOOSE_ACTION_TRACK::ReadChoiceChunk(KCORE::IO_STREAM& stream, int32_t version) {
  // Smallest size by version, index 0 being unused. Version 4 is one byte, three ints and four
  // floats: 1 + 12 + 16 = 29. Versions 2 and 3 count just the mode byte, because what follows
  // depends on it and is checked later.
  static constexpr int64_t HEAD_BYTES[5] = {0, 4, 1, 1, 29};
  if (version < 1 || version > 4 || ChoiceTrackBytesLeft(stream) < HEAD_BYTES[version]) {
    LogWarning("CHOOSE_ACTION_TRACK %d : \"CAT_TRCK\" version %d chunk cut short; nothing changes", LogId(), version);
    return;
  }
  if (version == 1) {
    int32_t unused = 0;
    stream.GetInt(unused);
    return;
  }
  char random = 0;
  stream.GetChar(random);
  // The whole of version 4 was covered by the size check, so mode and misses are set together. The
  // unused values are still read, because the misses lie between them.
  if (version == 4) {
    int32_t unused = 0;
    stream.GetInt(unused);
    stream.GetInt(unused);
    int32_t misses = 0;
    stream.GetInt(misses);
    float unusedValue = 0.0f;
    for (int32_t i = 0; i < 4; ++i) stream.GetFloat(unusedValue);
    m_randomMode = static_cast<uint8_t>(random);
    m_allowedMisses = misses;
    return;
  }
  // Versions 2 and 3 set the mode before checking the rest, so a chunk cut short further on still
  // changes it.
  m_randomMode = static_cast<uint8_t>(random);
  if (random != 0) {
    if (ChoiceTrackBytesLeft(stream) < 8) {
      LogWarning("CHOOSE_ACTION_TRACK %d : \"CAT_TRCK\" version %d chunk cut short before its sprite bank", LogId(),
                 version);
      return;
    }
    int32_t classId = 0, objectId = 0;
    stream.GetInt(classId);
    stream.GetInt(objectId);
    // Looked up (made known to the object model), not kept.
    if (classId != 0 && objectId != 0) COM_SERVICE::GetHandle(classId, objectId);
  }
  // The misses follow the optional id pair, so they start at byte 1 without random mode and at
  // byte 9 with it. Version 2 leaves the allowed misses as they were.
  if (version == 3) {
    if (ChoiceTrackBytesLeft(stream) < 4) {
      LogWarning("CHOOSE_ACTION_TRACK %d : \"CAT_TRCK\" version 3 chunk cut short before its allowed misses",
                 LogId());
      return;
    }
    int32_t misses = 0;
    stream.GetInt(misses);
    m_allowedMisses = misses;
  }
}

// The base track lays out its fields first, and this class adds its own at fixed offsets. The
// shown display goes in as a reference field, matching the packed id that InstanciateReferences
// resolves.
void CHOOSE_ACTION_TRACK::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<CHOOSE_ACTION_TRACK>;
  JOYPAD_TRACK::BuildImageLayout(layout);
  layout.AddField(FIELDS::Value<&CHOOSE_ACTION_TRACK::m_allowedMisses>(ALLOWED_MISSES_OFFSET));
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<CHOOSE_ACTION_TRACK, &CHOOSE_ACTION_TRACK::m_shownDisplay>(
      SHOWN_DISPLAY_OFFSET));
  layout.AddField(FIELDS::Value<&CHOOSE_ACTION_TRACK::m_randomMode>(RANDOM_MODE_OFFSET));
  layout.AddField(FIELDS::Value<&CHOOSE_ACTION_TRACK::m_active>(ACTIVE_OFFSET));
  layout.AddField(FIELDS::Value<&CHOOSE_ACTION_TRACK::m_segment>(SEGMENT_OFFSET));
  layout.AddField(FIELDS::Value<&CHOOSE_ACTION_TRACK::m_lastDisplayTime>(LAST_DISPLAY_TIME_OFFSET));
}

}  // namespace VYN::SINT
