/*
 * Implements the shared half of an on-screen prompt: its timing and the extra displays that follow
 * it. Show, Update and Hide first pass the call to each extra display, then to the concrete class
 * through OnShow, OnUpdate and OnHide. The duration gates all three, and together with the elapsed
 * time it gives the progress percent that OnUpdate receives. The rest registers the class, adapts
 * script calls to the C++ methods and reads the stored chunk, which replaces the extra-display
 * list and sets the duration.
 */
#include "GameLayer/Sources/UserAction/JoypadDisplayAbc.h"

#include <algorithm>

#include "GameLayer/Sources/UserAction/ExtraDisplayAbc.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

// The ids repeat the METHOD values 16 to 19, so a change to that enum needs the same change here.
// The table serves both the result-size declaration and GetMethodSignatures.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE JOYPAD_DISPLAY_METHODS[] = {
    {16, "r", '-'}, {17, "p", '-'}, {18, "", 'p'}, {19, "f", '-'},
};

void InitJoypadDisplayClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_joypadDisplayDescriptor(VYN_STRING(""), JOYPAD_DISPLAY_ABC::CLASS_ID, nullptr,
                                                        static_cast<int32_t>(sizeof(JOYPAD_DISPLAY_ABC)),
                                                        &InitJoypadDisplayClass, VYN_STRING(""));

// Abstract: method 0 makes nothing.
int32_t ConstructJoypadDisplay(void*, void*, void*) { return 0; }

int32_t DestructJoypadDisplay(void* self, void*, void*) {
  static_cast<JOYPAD_DISPLAY_ABC*>(static_cast<KCOM::COMMUNICATOR*>(self))->~JOYPAD_DISPLAY_ABC();
  return 0;
}

// For script methods self points to a COM_INSTANCE, not to the object as in DestructJoypadDisplay,
// so it has to be resolved through From, which can give null.
JOYPAD_DISPLAY_ABC* JoypadDisplaySelf(void* self) {
  if (self == nullptr) return nullptr;
  return JOYPAD_DISPLAY_ABC::From(*static_cast<COM_INSTANCE*>(self));
}

int32_t JoypadDisplayAddExtraMethod(void* self, void*, void* arguments) {
  JOYPAD_DISPLAY_ABC* display = JoypadDisplaySelf(self);
  if (display == nullptr) return 0;
  KSERV::ARGUMENT_READER in(arguments);
  bool refused = false;
  const COM_INSTANCE extra = in.ObjectOfClass(EXTRA_DISPLAY_ABC::CLASS_ID, &refused);
  if (extra.IsNull()) {
    // A refused object also comes back null; the flag keeps this warning for the case where no
    // object was given.
    if (!refused) LogWarning("JOYPAD_DISPLAY_ABC, method 16 : no extra display is given; nothing is added");
    return 0;
  }
  display->AddExtraDisplay(extra);
  return 0;
}

int32_t JoypadDisplaySetPositionMethod(void* self, void*, void* arguments) {
  JOYPAD_DISPLAY_ABC* display = JoypadDisplaySelf(self);
  if (display == nullptr) return 0;
  KSERV::ARGUMENT_READER in(arguments);
  // The two reads stay separate statements: as arguments of one constructor call their order would
  // be unspecified, and x and y could be swapped.
  const float x = in.Float();
  const float y = in.Float();
  display->SetPosition(POINT2D(x, y));
  return 0;
}

int32_t JoypadDisplayGetPositionMethod(void* self, void* result, void*) {
  JOYPAD_DISPLAY_ABC* display = JoypadDisplaySelf(self);
  // When the display cannot be resolved the script still receives a defined result, (0, 0).
  const POINT2D position = display != nullptr ? display->GetPosition() : POINT2D(0.0f, 0.0f);
  KSERV::StoreResult<float>(result, position.x);
  // y goes 4 bytes after x. The null test comes first because a null pointer moved by 4 would no
  // longer compare as null.
  if (result != nullptr) KSERV::StoreResult<float>(static_cast<uint8_t*>(result) + 4, position.y);
  return 0;
}

int32_t JoypadDisplaySetDurationMethod(void* self, void*, void* arguments) {
  JOYPAD_DISPLAY_ABC* display = JoypadDisplaySelf(self);
  if (display == nullptr) return 0;
  KSERV::ARGUMENT_READER in(arguments);
  display->SetDuration(in.Float());
  return 0;
}

void InitJoypadDisplayClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructJoypadDisplay, &DestructJoypadDisplay);
  descriptor->SetAbstract();
  KSERV::AddScriptMethod(descriptor, JOYPAD_DISPLAY_ABC::METHOD_ADD_EXTRA_DISPLAY, &JoypadDisplayAddExtraMethod);
  KSERV::AddScriptMethod(descriptor, JOYPAD_DISPLAY_ABC::METHOD_SET_POSITION, &JoypadDisplaySetPositionMethod);
  KSERV::AddScriptMethod(descriptor, JOYPAD_DISPLAY_ABC::METHOD_GET_POSITION, &JoypadDisplayGetPositionMethod);
  KSERV::AddScriptMethod(descriptor, JOYPAD_DISPLAY_ABC::METHOD_SET_DURATION, &JoypadDisplaySetDurationMethod);
  KSERV::DeclareResultSizes(descriptor, JOYPAD_DISPLAY_METHODS);
  // A reader callback receives only the stream and the instance, so each version has its own entry
  // point that passes its number on to ReadChunk.
  descriptor->AddChunkReader("JDA_CHK", 1, &JOYPAD_DISPLAY_ABC::ReadChunkV1);
  descriptor->AddChunkReader("JDA_CHK", 2, &JOYPAD_DISPLAY_ABC::ReadChunkV2);
  descriptor->AddChunkReader("JDA_CHK", 3, &JOYPAD_DISPLAY_ABC::ReadChunkV3);
}

// Computed in 64 bits and floored at 0, so a position beyond the end counts as no bytes left
// rather than a negative amount.
int64_t JoypadDisplayBytesLeft(KCORE::IO_STREAM& stream) {
  return std::max<int64_t>(0, int64_t(stream.GetSize()) - stream.GetPos());
}

}  // namespace

JOYPAD_DISPLAY_ABC::JOYPAD_DISPLAY_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR(descriptor, handle) {}

JOYPAD_DISPLAY_ABC::~JOYPAD_DISPLAY_ABC() { m_extraDisplays.clear(); }

KCOM::COMMUNICATOR_DESCRIPTOR* JOYPAD_DISPLAY_ABC::GetClassDescriptor() { return &s_joypadDisplayDescriptor; }

JOYPAD_DISPLAY_ABC* JOYPAD_DISPLAY_ABC::From(const COM_INSTANCE& reference) {
  COM_HANDLE* handle = reference.GetHandle();
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  return KCOM::OfClass<JOYPAD_DISPLAY_ABC>(handle->GetCommunicator(0));
}

void JOYPAD_DISPLAY_ABC::InstanciateReferences(int32_t) {
  for (COM_INSTANCE& display : m_extraDisplays) display.InstanciateFromPackedID();
}

void JOYPAD_DISPLAY_ABC::ReleaseReferences() {
  for (COM_INSTANCE& display : m_extraDisplays) display.Clear();
}

EXTRA_DISPLAY_ABC* JOYPAD_DISPLAY_ABC::GetExtraDisplay(int32_t index) const {
  return EXTRA_DISPLAY_ABC::From(m_extraDisplays[static_cast<size_t>(index)]);
}

void JOYPAD_DISPLAY_ABC::AttachDisplays(KCOM::COMMUNICATOR_CONTAINER* owner) {
  for (size_t i = 0; i < m_extraDisplays.size(); ++i)
    if (EXTRA_DISPLAY_ABC* display = EXTRA_DISPLAY_ABC::From(m_extraDisplays[i])) display->AttachDisplays(owner);
}

void JOYPAD_DISPLAY_ABC::Show() {
  if (m_duration <= 0.0f) return;
  for (size_t i = 0; i < m_extraDisplays.size(); ++i)
    if (EXTRA_DISPLAY_ABC* display = EXTRA_DISPLAY_ABC::From(m_extraDisplays[i])) display->Show();
  // Reset before OnShow, so that the concrete class already sees an elapsed time of 0 there.
  m_elapsed = 0.0f;
  OnShow();
}

bool JOYPAD_DISPLAY_ABC::Update(float dtMs, int32_t keyValue, JOYPAD_STATE* joypad, MOUSE_STATE* mouse,
                                KEYBOARD_STATE* keyboard) {
  if (m_duration <= 0.0f) return false;
  bool busy = false;
  // The Update call stands to the left of the || so that it runs for each extra display; with busy
  // first, the displays after the first busy one would be skipped.
  for (size_t i = 0; i < m_extraDisplays.size(); ++i)
    if (EXTRA_DISPLAY_ABC* display = EXTRA_DISPLAY_ABC::From(m_extraDisplays[i]))
      busy = display->Update(dtMs, joypad, mouse, keyboard) || busy;
  m_elapsed += dtMs;
  // The early return above guarantees a positive divisor. With a duration of 2000, an elapsed time
  // of 500 gives 25 percent, and 2500 gives 125, clamped to 100. Only the percent is clamped; the
  // elapsed time keeps growing.
  const float progress = std::clamp(m_elapsed * 100.0f / m_duration, 0.0f, 100.0f);
  // Kept in a variable so that OnUpdate runs even when an extra display is already busy.
  const bool own = OnUpdate(progress, keyValue, dtMs);
  return own || busy;
}

void JOYPAD_DISPLAY_ABC::Hide() {
  // The duration is tested at the time of the call, so a shown display must be hidden before its
  // duration is set to 0 or less; afterwards this returns without reaching the extra displays or
  // OnHide.
  if (m_duration <= 0.0f) return;
  for (size_t i = 0; i < m_extraDisplays.size(); ++i)
    if (EXTRA_DISPLAY_ABC* display = EXTRA_DISPLAY_ABC::From(m_extraDisplays[i])) display->Hide();
  OnHide();
}

void JOYPAD_DISPLAY_ABC::CopyFrom(JOYPAD_DISPLAY_ABC* other) {
  if (other == nullptr || other == this) return;
  m_duration = other->m_duration;
  // The other's list is read by place: a clone may not change it, but the
  // walk stays safe if it does.
  std::vector<COM_INSTANCE> clones;
  for (size_t i = 0; i < other->m_extraDisplays.size(); ++i) {
    EXTRA_DISPLAY_ABC* display = EXTRA_DISPLAY_ABC::From(other->m_extraDisplays[i]);
    // An empty entry, or one of another class, becomes a null reference, so the copy keeps the
    // count and order of the other's list.
    clones.push_back(display != nullptr ? display->Clone() : COM_INSTANCE());
  }
  // The old references are dropped only here, once the whole list of clones is complete.
  m_extraDisplays = std::move(clones);
}

void JOYPAD_DISPLAY_ABC::SetPosition(const POINT2D& centre) {
  // The offset is measured from the position before the move: from (50, 50) to (60, 45) the extra
  // displays shift by (10, -5). An override must therefore call this before it moves its own
  // picture; otherwise GetPosition already returns the target and the offset is 0.
  const POINT2D current = GetPosition();
  const float dx = centre.x - current.x;
  const float dy = centre.y - current.y;
  for (size_t i = 0; i < m_extraDisplays.size(); ++i)
    if (EXTRA_DISPLAY_ABC* display = EXTRA_DISPLAY_ABC::From(m_extraDisplays[i])) display->Move(dx, dy);
}

void JOYPAD_DISPLAY_ABC::Move(float dx, float dy) {
  for (size_t i = 0; i < m_extraDisplays.size(); ++i)
    if (EXTRA_DISPLAY_ABC* display = EXTRA_DISPLAY_ABC::From(m_extraDisplays[i])) display->Move(dx, dy);
}

void JOYPAD_DISPLAY_ABC::InsertExtraDisplay(const COM_INSTANCE& display, int32_t index) {
  const int32_t count = GetExtraDisplayCount();
  // With three entries, index 1 inserts between the first and the second, while index 3 is
  // refused: adding at the end takes -1. On an empty list -2 has no first entry to precede and
  // simply appends.
  if (index == -1 || (index == -2 && count == 0)) {
    m_extraDisplays.push_back(display);
  } else if (index == -2) {
    m_extraDisplays.insert(m_extraDisplays.begin(), display);
  } else if (index >= 0 && index < count) {
    m_extraDisplays.insert(m_extraDisplays.begin() + index, display);
  } else {
    LogWarning("JOYPAD_DISPLAY_ABC %d : InsertExtraDisplay at %d, outside its %d extra displays; nothing changes",
               LogId(), index, count);
  }
}

// ---------------------------------------------------------------- chunks

void JOYPAD_DISPLAY_ABC::ReadChunkV1(KCORE::IO_STREAM* stream, void* instance) {
  // The instance arrives as a COMMUNICATOR address, hence the cast in two steps.
  auto* self = static_cast<JOYPAD_DISPLAY_ABC*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream != nullptr && self != nullptr) self->ReadChunk(*stream, 1);
}

void JOYPAD_DISPLAY_ABC::ReadChunkV2(KCORE::IO_STREAM* stream, void* instance) {
  auto* self = static_cast<JOYPAD_DISPLAY_ABC*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream != nullptr && self != nullptr) self->ReadChunk(*stream, 2);
}

void JOYPAD_DISPLAY_ABC::ReadChunkV3(KCORE::IO_STREAM* stream, void* instance) {
  auto* self = static_cast<JOYPAD_DISPLAY_ABC*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream != nullptr && self != nullptr) self->ReadChunk(*stream, 3);
}

// The list is emptied first and the duration is stored last. A chunk that breaks off therefore
// keeps the extra displays read so far and leaves the duration as it was before the call.
void JOYPAD_DISPLAY_ABC::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  m_extraDisplays.clear();
  if (JoypadDisplayBytesLeft(stream) < 4) {
    LogWarning("JOYPAD_DISPLAY_ABC %d : \"JDA_CHK\" version %d chunk cut short before its count", LogId(), version);
    return;
  }
  int32_t count = 0;
  // The count is checked before the loop uses it: with 40 bytes left, 10 entries are accepted and
  // 11 refused.
  stream.GetInt(count);
  // Each entry takes its class id at least.
  if (count < 0 || count > JoypadDisplayBytesLeft(stream) / 4) {
    LogWarning("JOYPAD_DISPLAY_ABC %d : \"JDA_CHK\" version %d counts %d extra displays, more than its bytes hold; "
               "the chunk stops there",
               LogId(), version, count);
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    // Read into a local first, so an entry that fails to read is not added to the list.
    COM_INSTANCE display;
    if (!display.ReadEmbedded(stream, EXTRA_DISPLAY_ABC::CLASS_ID)) {
      LogWarning("JOYPAD_DISPLAY_ABC %d : \"JDA_CHK\" version %d extra display %d cannot be read; the chunk stops "
                 "there",
                 LogId(), version, i);
      return;
    }
    m_extraDisplays.push_back(std::move(display));
  }
  // Version 2 stores one flag byte after the 4-byte float; versions 1 and 3 end with the float.
  if (JoypadDisplayBytesLeft(stream) < (version == 2 ? 5 : 4)) {
    LogWarning("JOYPAD_DISPLAY_ABC %d : \"JDA_CHK\" version %d chunk cut short before its duration", LogId(),
               version);
    return;
  }
  float duration = 0.0f;
  stream.GetFloat(duration);
  if (version == 2) {
    char enabled = 0;
    stream.GetChar(enabled);
    // The float precedes the flag in the stream, so it is read even when it is then discarded. Any
    // flag other than 1 gives the default of -1, which makes the display inert.
    if (enabled != 1) duration = DEFAULT_DURATION;
  }
  m_duration = duration;
}

// ---------------------------------------------------------------- image

void JOYPAD_DISPLAY_ABC::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<JOYPAD_DISPLAY_ABC>;
  // The offsets describe the 32-bit image, not this build's memory: the vector takes 12 bytes
  // there, from 20 to 32, where the duration begins.
  layout.AddField(FIELDS::VTable(0));
  layout.AddField(FIELDS::Vector<&JOYPAD_DISPLAY_ABC::m_extraDisplays, &KCOM::DATA_BANK_IMAGE::ReferenceElementLayout>(
      EXTRA_DISPLAYS_OFFSET));
  layout.AddField(FIELDS::Value<&JOYPAD_DISPLAY_ABC::m_duration>(DURATION_OFFSET));
  layout.AddField(FIELDS::Value<&JOYPAD_DISPLAY_ABC::m_elapsed>(ELAPSED_OFFSET));
}

const KSERV::SCRIPT_METHOD_SIGNATURE* JOYPAD_DISPLAY_ABC::GetMethodSignatures(int32_t& count) {
  // The count follows the table's size, and the pointer returned refers to static data that the
  // caller must not free.
  count = static_cast<int32_t>(sizeof(JOYPAD_DISPLAY_METHODS) / sizeof(JOYPAD_DISPLAY_METHODS[0]));
  return JOYPAD_DISPLAY_METHODS;
}

}  // namespace VYN::SINT
