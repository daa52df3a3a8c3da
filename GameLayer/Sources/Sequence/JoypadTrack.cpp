/*
 * Holds an ordered list of input keys and works out their timing from the prompt displays they
 * reference. No start time is stored: a key starts where the durations before it add up to, so
 * inserting, removing or re-displaying a key shifts those after it. Script-side edits and
 * ReadChunk fill the same two vectors, and the index-taking key accessors go through CheckIndex.
 * References read from an image are packed ids until InstanciateReferences has run, so that call
 * must come before the displays are used.
 */
#include "GameLayer/Sources/Sequence/JoypadTrack.h"

#include <utility>

#include "GameLayer/Sources/Sequence/EntityAnim.h"
#include "GameLayer/Sources/Sequence/JoypadSequenceChunks.h"
#include "GameLayer/Sources/UserAction/BackgroundPictureDisplay.h"
#include "GameLayer/Sources/UserAction/ExtraDisplayAbc.h"
#include "GameLayer/Sources/UserAction/JoypadDisplayAbc.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::SINT {

namespace {

// Declared ahead because the two need each other: the descriptor takes this function's address,
// and the function names the descriptor as a template argument.
void InitJoypadTrackClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_joypadTrackDescriptor(VYN_STRING(""), JOYPAD_TRACK::CLASS_ID, nullptr,
                                                                static_cast<int32_t>(sizeof(JOYPAD_TRACK)),
                                                                &InitJoypadTrackClass, VYN_STRING(""),
                                                                KCOM::GetCommunicatorContainerDescriptor());

void InitJoypadTrackClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<JOYPAD_TRACK, &s_joypadTrackDescriptor>(descriptor);
  // The sequence lists the chunk versions accepted. A new version needs its number here as well as
  // its branch in ReadChunk.
  KCOM::CLASS_REGISTRATION::AddChunkReaders<JOYPAD_TRACK>(descriptor, "JP_TRCK",
                                                          std::integer_sequence<int32_t, 1, 2, 3>());
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_joypadTrackImage(KCORE::IMAGE_FAMILY_CLASS, JOYPAD_TRACK::CLASS_ID,
                                                        JOYPAD_TRACK::IMAGE_SIZE, "JOYPAD_TRACK",
                                                        &JOYPAD_TRACK::BuildImageLayout);

// Bytes of a key before its two embedded objects, and the least an
// embedded object takes.
constexpr int32_t TRACK_KEY_HEAD_BYTES = 8;
constexpr int32_t TRACK_EMBEDDED_BYTES = 4;

}  // namespace

JOYPAD_TRACK::JOYPAD_TRACK(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR_CONTAINER(descriptor, handle) {}

// The explicit order, animation, keys, extra displays, is the one member destruction would follow,
// being the reverse of their declaration.
JOYPAD_TRACK::~JOYPAD_TRACK() {
  m_entityAnimation.Clear();
  m_keys.clear();
  m_extraDisplays.clear();
}

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* JOYPAD_TRACK::GetClassDescriptor() { return &s_joypadTrackDescriptor; }

// The handle is checked before GetCommunicator is called through the reference, so a null
// reference ends here and never reaches the class test.
JOYPAD_TRACK* JOYPAD_TRACK::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<JOYPAD_TRACK>(reference.GetCommunicator(0));
}

// ---------------------------------------------------------------- communicator

void JOYPAD_TRACK::InstanciateReferences(int32_t value) {
  // The base goes first and resolves what the container itself holds; the loops then cover only
  // the references this class adds.
  COMMUNICATOR_CONTAINER::InstanciateReferences(value);
  for (JOYPAD_TRACK_KEY& key : m_keys) {
    key.display.InstanciateFromPackedID();
    key.data.InstanciateFromPackedID();
  }
  for (COM_INSTANCE& display : m_extraDisplays) display.InstanciateFromPackedID();
  m_entityAnimation.InstanciateFromPackedID();
}

// Only the references go null. The keys, their codes and values and the places in the extra
// display list remain, so counts and indexes are the same afterwards.
void JOYPAD_TRACK::ReleaseReferences() {
  for (JOYPAD_TRACK_KEY& key : m_keys) {
    key.display.Clear();
    key.data.Clear();
  }
  for (COM_INSTANCE& display : m_extraDisplays) display.Clear();
  m_entityAnimation.Clear();
}

// ---------------------------------------------------------------- displays

void JOYPAD_TRACK::AttachDisplays(KCOM::COMMUNICATOR_CONTAINER* owner) {
  // Without an owner there is nothing to attach to, and no display gets loaded for it.
  if (owner == nullptr) return;
  // Copies: attaching may load objects whose reading changes nothing here,
  // but the references must stay counted for the calls.
  std::vector<COM_INSTANCE> displays;
  // Keys without a display put a null reference in the copy; From answers null for it and the loop
  // below passes over it.
  for (const JOYPAD_TRACK_KEY& key : m_keys) displays.push_back(key.display);
  for (const COM_INSTANCE& display : displays)
    if (JOYPAD_DISPLAY_ABC* object = JOYPAD_DISPLAY_ABC::From(display)) object->AttachDisplays(owner);
  // Copied only after the key displays have been attached, so the list is taken as it stands at
  // that moment.
  const std::vector<COM_INSTANCE> extras = m_extraDisplays;
  for (const COM_INSTANCE& extra : extras)
    if (EXTRA_DISPLAY_ABC* object = EXTRA_DISPLAY_ABC::From(extra)) object->AttachDisplays(owner);
}

// Works on counted copies as AttachDisplays does. The move is relative and made once per entry, so
// a display object referenced by two keys moves by twice dx and dy.
void JOYPAD_TRACK::MoveDisplays(float dx, float dy) {
  std::vector<COM_INSTANCE> displays;
  for (const JOYPAD_TRACK_KEY& key : m_keys) displays.push_back(key.display);
  for (const COM_INSTANCE& display : displays)
    if (JOYPAD_DISPLAY_ABC* object = JOYPAD_DISPLAY_ABC::From(display)) object->Move(dx, dy);
  const std::vector<COM_INSTANCE> extras = m_extraDisplays;
  for (const COM_INSTANCE& extra : extras)
    if (EXTRA_DISPLAY_ABC* object = EXTRA_DISPLAY_ABC::From(extra)) object->Move(dx, dy);
}

// Looks for keys that break the button rule. AddKey and InsertKey cannot make one, but SetKeyCode,
// SetKeyValue and ReadChunk store what they are given. An empty track is ready.
bool JOYPAD_TRACK::IsReady() {
  for (const JOYPAD_TRACK_KEY& key : m_keys)
    if (key.code >= 0 && key.value != 0) return false;
  return true;
}

// ---------------------------------------------------------------- keys

bool JOYPAD_TRACK::CheckIndex(const char* operation, int32_t key) const {
  if (IsKeyIndex(key)) return true;
  LogWarning("JOYPAD_TRACK %d : %s (%d) is outside its %d keys", LogId(), operation, key, GetKeyCount());
  return false;
}

// Tests button keys only: code 3 with value 0 passes, code 3 with value 2 is refused, and code -1
// passes with any value, since a stick key's value is not range-checked here.
bool JOYPAD_TRACK::CheckKey(const char* operation, int32_t code, int32_t value) const {
  if (code < 0 || value == 0) return true;
  LogWarning("JOYPAD_TRACK %d : %s refuses a key of button %d with value %d (a button key has value 0)", LogId(),
             operation, code, value);
  return false;
}

// The -1 for a bad index is also the code of the left stick, so a caller that must tell them apart
// has to ask IsKeyIndex first.
int32_t JOYPAD_TRACK::GetKeyCode(int32_t key) const {
  return CheckIndex("GetKeyCode", key) ? m_keys[static_cast<size_t>(key)].code : -1;
}

int32_t JOYPAD_TRACK::GetKeyValue(int32_t key) const {
  return CheckIndex("GetKeyValue", key) ? m_keys[static_cast<size_t>(key)].value : -1;
}

// Points into the key vector. Adding, inserting, removing or clearing keys can leave the pointer
// dangling, so use it at once and do not keep it.
COM_INSTANCE* JOYPAD_TRACK::GetKeyData(int32_t key) {
  return CheckIndex("GetKeyData", key) ? &m_keys[static_cast<size_t>(key)].data : nullptr;
}

// Being a copy, the answer stays valid when the keys change afterwards, unlike the pointer from
// GetKeyData.
COM_INSTANCE JOYPAD_TRACK::GetKeyDisplay(int32_t key) const {
  if (!CheckIndex("GetKeyDisplay", key)) return COM_INSTANCE();
  return m_keys[static_cast<size_t>(key)].display;
}

JOYPAD_DISPLAY_ABC* JOYPAD_TRACK::GetKeyDisplayObject(int32_t key) const {
  if (!CheckIndex("GetKeyDisplayObject", key)) return nullptr;
  return JOYPAD_DISPLAY_ABC::From(m_keys[static_cast<size_t>(key)].display);
}

// Every time in this class is built from this value. It is asked of the display on each call, so a
// changed display duration shows up at once in starts, ends and the total.
float JOYPAD_TRACK::GetKeyDuration(int32_t key) const {
  if (!CheckIndex("GetKeyDuration", key)) return 0.0f;
  const JOYPAD_DISPLAY_ABC* display = JOYPAD_DISPLAY_ABC::From(m_keys[static_cast<size_t>(key)].display);
  return display != nullptr ? display->GetDuration() : 0.0f;
}

// Adds up the keys before this one. With durations 500, 300 and 200, key 2 starts at 800. The key
// count itself is not a valid index; use GetTotalDuration for the end of the track.
float JOYPAD_TRACK::GetKeyStartTime(int32_t key) const {
  if (!CheckIndex("GetKeyStartTime", key)) return 0.0f;
  float start = 0.0f;
  for (int32_t i = 0; i < key; ++i) start += GetKeyDuration(i);
  return start;
}

float JOYPAD_TRACK::GetKeyEndTime(int32_t key) const {
  // Checked here too, so that a bad index is logged once and under this method's name.
  if (!CheckIndex("GetKeyEndTime", key)) return 0.0f;
  return GetKeyStartTime(key) + GetKeyDuration(key);
}

float JOYPAD_TRACK::GetTotalDuration() const {
  float total = 0.0f;
  for (int32_t i = 0; i < GetKeyCount(); ++i) total += GetKeyDuration(i);
  return total;
}

// Walks the keys with a running start instead of calling GetKeyStartTime, which would add up the
// earlier keys again for each one. With durations 500 and 300, time 500 gives key 0, 501 gives key
// 1, and 801 gives -1. A negative time also gives -1, and key is then left untouched.
int32_t JOYPAD_TRACK::FindKeyAtTime(float time, JOYPAD_TRACK_KEY& key) const {
  float start = 0.0f;
  for (int32_t i = 0; i < GetKeyCount(); ++i) {
    const float end = start + GetKeyDuration(i);
    // A key of length 0 matches only a time equal to its start, and only if no earlier key has
    // already taken it, as when it is the first key and the time is 0.
    if (time >= start && time <= end) {
      key = m_keys[static_cast<size_t>(i)];
      return i;
    }
    start = end;
  }
  return -1;
}

// The new key's data reference stays null; a caller that needs data sets it afterwards with
// SetKeyData and the index answered here.
int32_t JOYPAD_TRACK::AddKey(int32_t code, int32_t value, const COM_INSTANCE& display) {
  if (!CheckKey("AddKey", code, value)) return -1;
  JOYPAD_TRACK_KEY key;
  key.code = code;
  key.value = value;
  key.display = display;
  m_keys.push_back(std::move(key));
  return GetKeyCount() - 1;
}

// An index equal to the key count is outside the keys, so this cannot append; AddKey does that.
// The answer is the last index, not the place of insertion: inserting at 0 into three keys answers
// 3, while an index outside them inserts nothing and answers 2.
int32_t JOYPAD_TRACK::InsertKey(int32_t index, int32_t code, int32_t value, const COM_INSTANCE& display) {
  if (!CheckKey("InsertKey", code, value)) return -1;
  if (IsKeyIndex(index)) {
    JOYPAD_TRACK_KEY key;
    key.code = code;
    key.value = value;
    key.display = display;
    m_keys.insert(m_keys.begin() + index, std::move(key));
  }
  return GetKeyCount() - 1;
}

// The code is stored without looking at the key's value, so the button rule can be broken until
// the value is set too; IsReady reports such a key.
void JOYPAD_TRACK::SetKeyCode(int32_t key, int32_t code) {
  if (CheckIndex("SetKeyCode", key)) m_keys[static_cast<size_t>(key)].code = code;
}

void JOYPAD_TRACK::SetKeyValue(int32_t key, int32_t value) {
  if (CheckIndex("SetKeyValue", key)) m_keys[static_cast<size_t>(key)].value = value;
}

void JOYPAD_TRACK::SetKeyDisplay(int32_t key, const COM_INSTANCE& display) {
  if (CheckIndex("SetKeyDisplay", key)) m_keys[static_cast<size_t>(key)].display = display;
}

void JOYPAD_TRACK::SetKeyData(int32_t key, const COM_INSTANCE& data) {
  if (CheckIndex("SetKeyData", key)) m_keys[static_cast<size_t>(key)].data = data;
}

// Keys after the removed one move down by one index and start earlier by its duration.
void JOYPAD_TRACK::RemoveKey(int32_t key) {
  if (CheckIndex("RemoveKey", key)) m_keys.erase(m_keys.begin() + key);
}

void JOYPAD_TRACK::RemoveLastKey() {
  // An empty track is accepted silently, as pop_back on an empty vector is undefined.
  if (!m_keys.empty()) m_keys.pop_back();
}

void JOYPAD_TRACK::ClearKeys() {
  m_keys.clear();
  m_extraDisplays.clear();
}

// ---------------------------------------------------------------- extra displays

EXTRA_DISPLAY_ABC* JOYPAD_TRACK::GetExtraDisplay(int32_t index) const {
  if (index < 0 || index >= GetExtraDisplayCount()) {
    LogWarning("JOYPAD_TRACK %d : GetExtraDisplay (%d) is outside its %d extra displays", LogId(), index,
               GetExtraDisplayCount());
    return nullptr;
  }
  return EXTRA_DISPLAY_ABC::From(m_extraDisplays[static_cast<size_t>(index)]);
}

// With displays A and B, inserting X at -1 gives A B X, at -2 gives X A B and at 1 gives A X B,
// while 2 is refused. On an empty list only -1 and -2 work; index 0 is refused there.
void JOYPAD_TRACK::InsertExtraDisplay(const COM_INSTANCE& display, int32_t index) {
  if (index == -1 || (index == -2 && m_extraDisplays.empty())) {
    m_extraDisplays.push_back(display);
  } else if (index == -2) {
    m_extraDisplays.insert(m_extraDisplays.begin(), display);
  } else if (index >= 0 && index < GetExtraDisplayCount()) {
    m_extraDisplays.insert(m_extraDisplays.begin() + index, display);
  } else {
    LogWarning("JOYPAD_TRACK %d : InsertExtraDisplay (%d) is no place among its %d extra displays; nothing inserted",
               LogId(), index, GetExtraDisplayCount());
  }
}

// ---------------------------------------------------------------- copies

void JOYPAD_TRACK::CopyFrom(const JOYPAD_TRACK& other) {
  // Without this test a track copied onto itself would exchange its own displays for clones.
  if (&other == this) return;
  // The animation is shared by reference, like each key's data below; only displays are cloned, so
  // a change to a data object is seen by both tracks.
  m_entityAnimation = other.m_entityAnimation;
  std::vector<JOYPAD_TRACK_KEY> keys;
  keys.reserve(other.m_keys.size());
  for (const JOYPAD_TRACK_KEY& source : other.m_keys) {
    JOYPAD_TRACK_KEY key;
    key.code = source.code;
    key.value = source.value;
    key.data = source.data;
    // A source key without a usable display still becomes a key, with a null display and length 0,
    // so the indexes match those of the source.
    if (JOYPAD_DISPLAY_ABC* display = JOYPAD_DISPLAY_ABC::From(source.display)) key.display = display->Clone();
    keys.push_back(std::move(key));
  }
  std::vector<COM_INSTANCE> extras;
  extras.reserve(other.m_extraDisplays.size());
  for (const COM_INSTANCE& source : other.m_extraDisplays) {
    EXTRA_DISPLAY_ABC* display = EXTRA_DISPLAY_ABC::From(source);
    // A null entry is kept for a display that cannot be resolved, which holds the later ones at
    // their indexes.
    extras.push_back(display != nullptr ? display->Clone() : COM_INSTANCE());
  }
  // Both lists are built completely before either is replaced, so the old displays stay referenced
  // while the clones are made.
  m_keys = std::move(keys);
  m_extraDisplays = std::move(extras);
}

// ---------------------------------------------------------------- chunk

void JOYPAD_TRACK::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  using SEQUENCE_CHUNKS::BytesLeft;
  // The entity animation is not emptied here: a version 1 chunk, or one that stops before the
  // animation, leaves the present one in place.
  m_keys.clear();
  m_extraDisplays.clear();
  const auto stop = [&](const char* what) {
    LogWarning("JOYPAD_TRACK %d : \"JP_TRCK\" version %d chunk stops at %s", LogId(), version, what);
  };
  if (BytesLeft(stream) < 4) return stop("its key count");
  int32_t count = 0;
  stream.GetInt(count);
  // A key takes at least 8 + 2 * 4 = 16 bytes, so 100 bytes left allow at most 6 keys. Dividing
  // the bytes, rather than multiplying the count, cannot overflow, and a damaged count is refused
  // before the loop starts.
  if (count < 0 || count > BytesLeft(stream) / (TRACK_KEY_HEAD_BYTES + 2 * TRACK_EMBEDDED_BYTES))
    return stop("a key count its bytes cannot hold");
  // The object's own class decides which data class its keys may embed, since derived tracks share
  // this reader.
  const int32_t dataClass =
      GetDescriptor()->IsKindOf(GESTURE_TRACK_CLASS_ID) ? GESTURE_KEY_DATA_CLASS_ID : KEY_DATA_CLASS_ID;
  for (int32_t i = 0; i < count; ++i) {
    JOYPAD_TRACK_KEY key;
    // Needed in spite of the count check, which assumes the smallest size: embedded objects of
    // earlier keys may have used up more bytes than that.
    if (BytesLeft(stream) < TRACK_KEY_HEAD_BYTES) return stop("a key cut short");
    stream.GetInt(key.code);
    stream.GetInt(key.value);
    if (!key.display.ReadEmbedded(stream, JOYPAD_DISPLAY_ABC::CLASS_ID)) return stop("a key's display");
    if (!key.data.ReadEmbedded(stream, dataClass)) return stop("a key's data");
    // Added only once it is complete, so a key whose display or data fails is dropped while those
    // before it stay.
    m_keys.push_back(std::move(key));
  }
  if (version < 2) return;
  // Read into a local first, so a failed read does not disturb the animation the track already
  // has.
  COM_INSTANCE animation;
  if (!animation.ReadEmbedded(stream, ENTITY_ANIM::CLASS_ID)) return stop("the entity animation");
  m_entityAnimation = animation;
  if (version < 3) return;
  if (BytesLeft(stream) < 4) return stop("its extra display count");
  int32_t extras = 0;
  stream.GetInt(extras);
  if (extras < 0 || extras > BytesLeft(stream) / TRACK_EMBEDDED_BYTES)
    return stop("an extra display count its bytes cannot hold");
  for (int32_t i = 0; i < extras; ++i) {
    COM_INSTANCE display;
    if (!display.ReadEmbedded(stream, EXTRA_DISPLAY_ABC::CLASS_ID)) {
      // Leaves the loop instead of returning, so a gesture track still has its flags set on the
      // displays read so far.
      stop("an extra display");
      break;
    }
    m_extraDisplays.push_back(display);
  }
  if (GetDescriptor()->IsKindOf(GESTURE_TRACK_CLASS_ID)) MarkGesturePictures();
}

// Goes by place in the list, not by picture: with three pictures, 0 and 1 lose both flags and 2
// loses only flag 0x4. If the last entry is no picture, every picture before it loses both. The
// flags are only cleared here, never set.
void JOYPAD_TRACK::MarkGesturePictures() {
  const int32_t last = GetExtraDisplayCount() - 1;
  for (int32_t i = 0; i <= last; ++i) {
    BACKGRND_PICTURE_DISPLAY* picture = BACKGRND_PICTURE_DISPLAY::From(m_extraDisplays[static_cast<size_t>(i)]);
    if (picture == nullptr) continue;
    picture->SetQuadFlag4(false);
    if (i != last) picture->SetQuadFlag8(false);
  }
}

// ---------------------------------------------------------------- image

const KCORE::IMAGE_LAYOUT& JOYPAD_TRACK::KeyImageLayout() {
  // Built on the first call and kept, so the returned reference stays good for later callers.
  static const KCORE::IMAGE_LAYOUT layout = [] {
    using FIELDS = KCORE::IMAGE_FIELDS<JOYPAD_TRACK_KEY>;
    KCORE::IMAGE_LAYOUT element(0, KEY_IMAGE_SIZE, "JOYPAD_TRACK_KEY");
    element.AddField(FIELDS::Value<&JOYPAD_TRACK_KEY::code>(0));
    element.AddField(FIELDS::Value<&JOYPAD_TRACK_KEY::value>(4));
    // References are stored as 4-byte packed ids, which makes the element 4 * 4 = 16 bytes
    // whatever size the structure has in memory.
    element.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<JOYPAD_TRACK_KEY, &JOYPAD_TRACK_KEY::display>(8));
    element.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<JOYPAD_TRACK_KEY, &JOYPAD_TRACK_KEY::data>(12));
    return element;
  }();
  return layout;
}

// The offsets describe the stored 32-bit image, not the C++ object. A vector takes 12 bytes there:
// 52 + 12 = 64 for the keys, 64 + 12 = 76 for the animation, and 4 more make 80. Changing a
// member's stored size moves all offsets behind it.
void JOYPAD_TRACK::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<JOYPAD_TRACK>;
  using KCOM::DATA_BANK_IMAGE::ReferenceElementLayout;
  COMMUNICATOR_CONTAINER::BuildImageLayout(layout);
  layout.AddField(FIELDS::Vector<&JOYPAD_TRACK::m_extraDisplays, &ReferenceElementLayout>(EXTRA_DISPLAYS_OFFSET));
  layout.AddField(FIELDS::Vector<&JOYPAD_TRACK::m_keys, &JOYPAD_TRACK::KeyImageLayout>(KEYS_OFFSET));
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<JOYPAD_TRACK, &JOYPAD_TRACK::m_entityAnimation>(
      ENTITY_ANIMATION_OFFSET));
}

}  // namespace VYN::SINT
