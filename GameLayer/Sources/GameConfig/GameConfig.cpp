/*
 * Keeps the game's settings in one singleton and serves them in three ways: through typed getters
 * and setters, through numbered script methods, and as a binary record in save games. A script
 * call enters through a GameConfigMethod instance, which passes its number to CallMethod, where
 * one switch reads the arguments and stores the result. Save writes the record with Write and
 * hands it to a save section; Load fetches it and lets Read apply it field by field through a
 * bounds-checked reader. The languages are held outside the object, process-wide, although they
 * travel in the record. The game clock moves only when AdvanceGameClock is called, or when a
 * script or a loaded record sets it.
 */
#include "GameLayer/Sources/GameConfig/GameConfig.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "3DEngine/Sources/Interface2D3D/DisplayFont.h"
#include "3DEngine/Sources/SceneGraph/Material/ColorPerVertexMaterial.h"
#include "3DEngine/Sources/SceneGraph/Material/MaterialAbc.h"
#include "GameLayer/Sources/Pad/PadConfig.h"
#include "GameLayer/Sources/ScriptManager/GameLayerLists.h"
#include "KernelCom/Sources/BaseType/BaseTypes.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/GlobalVariable.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Time/Time.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/Os.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/Localization/LanguageCodes.h"
#include "KernelServ/Sources/SaveGame/SaveGameManager.h"
#include "KernelServ/Sources/SaveGame/SaveSection.h"
#include "KernelServ/Sources/Sound/SoundData.h"
#include "KernelServ/Sources/Texture/TextureNew.h"

namespace VYN::SINT {

namespace {

// Not an owner: the default constructor sets it if it is still null, and the destructor clears it
// only for the object it points to.
GAME_CONFIG* s_gameConfig = nullptr;

constexpr const char* kDefaultNames[GAME_CONFIG::NAME_COUNT] = {
    "F_MPAR_ELLIPSE_GRAY",    "F_MPAR_LIGHT_tga",   "LUCIDA_SANS_UNICODE_14", "LUCIDA_SANS_UNICODE_14", "",
    "F_GAUGE_DIALOGUE",       "F_FONT_SUBTITLE_16", "F_GAUGE_DIALOG_FOND_tga"};
// Zero-based position in m_names, so the same entry is index 6 for GetName and SetName, which
// count from 1.
constexpr int32_t kGaugeNameIndex = 5;

const char* SystemLanguageCode() { return GAME_CONFIG::LanguageCodeOf(OS::GetLanguage()); }
// The time source's current time truncated toward zero, kept in 32 bits the
// way the clock wraps (after 24 days the float no longer fits an int).
int32_t CurrentClockReading() {
  // Without a time source the reading is 0.
  KCORE::TIME* time = KCORE::TIME::Instance();
  const double now = time != nullptr ? static_cast<double>(time->GetCurrentTime()) : 0.0;
  // The bound keeps the conversion to a 64-bit integer defined. Written as a negated comparison,
  // it also catches NaN, which compares false with everything, and answers 0.
  if (!(std::fabs(now) < 9.0e18)) return 0;
  // Going through 64 bits and then unsigned 32 bits makes large times wrap instead of overflowing:
  // 5000000000 becomes 705032704, which is 5000000000 less 4294967296.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(now))));
}

// Compares the exact class id, so an object of a derived class does not match, and neither does a
// null reference. BindConfigReference is wider and accepts derived classes through IsKindOf.
bool IsObjectOfClass(const COM_INSTANCE& reference, int32_t classId) {
  const COM_HANDLE* handle = reference.GetHandle();
  return handle != nullptr && handle->GetClassId() == classId;
}

// The object of the class with that name, bound when the reference is null
// and one exists; the reference keeps its value otherwise.
// An object that no catalogue names is no fault here: nothing is logged.
bool BindNamed(COM_INSTANCE& reference, int32_t classId, const VYN_STRING& name) {
  // The reference is assigned only after the name, the id and the handle have all been found, so a
  // failure at any step leaves it as it was. Unlike BindByName, this replaces an object that is
  // already held.
  if (name.GetSize() == 0) return false;
  const int32_t objectId = COM_SERVICE::GetIdByName(classId, name);
  if (objectId == 0) return false;
  COM_HANDLE* handle = COM_SERVICE::GetHandle(classId, objectId);
  if (handle == nullptr) return false;
  reference = COM_INSTANCE(handle);
  return true;
}

void BindByName(COM_INSTANCE& reference, int32_t classId, const VYN_STRING& name) {
  if (reference.IsNull()) BindNamed(reference, classId, name);
}

// Index of a gesture direction picture (stored for directions 3, 4, 1, 2,
// 5, 6, 7, 8); -1 outside 1 to 8.
int32_t DirectionPictureIndex(int32_t direction) {
  // Directions 1 to 4 are stored in a swapped order, while 5 to 8 simply move down by one:
  // direction 3 gives index 0, direction 1 gives 2 and direction 7 gives 6.
  switch (direction) {
    case 3: return 0;
    case 4: return 1;
    case 1: return 2;
    case 2: return 3;
    default: return direction >= 5 && direction <= 8 ? direction - 1 : -1;
  }
}

// Index of a stick key (stored up, down, left, right) of direction 1 up,
// 2 right, 3 down, 4 left; -1 for other directions.
int32_t StickKeyIndex(int32_t direction) {
  // The direction runs clockwise but the storage does not, so the two cannot be converted by
  // subtracting one: right is direction 2 but index 3.
  switch (direction) {
    case 1: return 0;
    case 2: return 3;
    case 3: return 1;
    case 4: return 2;
    default: return -1;
  }
}

// Slots are named by the negative numbers -1 and -2, which become array rows 0 and 1. Any other
// slot gives -1, which callers must test before indexing.
int32_t StickSlotIndex(int32_t slot) { return slot == -1 ? 0 : slot == -2 ? 1 : -1; }

// Length first, then the bytes without a terminator: a three-letter text takes 7 bytes and an
// empty one just the 4 of its length. CONFIG_RECORD_READER::Text reads this form back.
void WriteConfigText(KCORE::IO_STREAM& stream, const VYN_STRING& text) {
  stream.PutInt(text.GetSize());
  if (text.GetSize() > 0) stream.PutBytes(text.GetBuffer(), text.GetSize());
}

// A null reference is written as the ids 0 and 0. On reading, BindConfigReference ignores such a
// pair, so loading it keeps the object the field already holds instead of clearing it.
void WriteConfigReference(KCORE::IO_STREAM& stream, const COM_INSTANCE& reference) {
  const COM_HANDLE* handle = reference.GetHandle();
  stream.PutInt(handle != nullptr ? handle->GetClassId() : 0);
  stream.PutInt(handle != nullptr ? handle->GetObjectId() : 0);
}

// Reads a record whose every field is checked against the bytes left; once
// one does not fit, every later read fails and changes nothing.
class CONFIG_RECORD_READER {
 public:
  explicit CONFIG_RECORD_READER(KCORE::IO_STREAM& stream) : m_stream(stream) {}

  bool Ok() const { return m_ok; }
  // The value is left untouched when the bytes do not fit, which lets Read pass members straight
  // in and keep their old contents on a short record. Float and Byte follow the same rule.
  bool Int(int32_t& value) {
    if (!Fits(4)) return false;
    m_stream.GetInt(value);
    return true;
  }
  bool Float(float& value) {
    if (!Fits(4)) return false;
    m_stream.GetFloat(value);
    return true;
  }
  bool Byte(uint8_t& value) {
    if (!Fits(1)) return false;
    m_stream.GetUChar(value);
    return true;
  }
  bool Text(VYN_STRING& text) {
    int32_t length = 0;
    if (!Fits(4)) return false;
    m_stream.GetInt(length);
    // The length comes from the record, so it is checked before any buffer is made. A length of 10
    // with 6 bytes left fails here, and the caller's text stays as it was.
    if (length < 0 || !Fits(length)) return Fail();
    std::vector<char> bytes(static_cast<size_t>(length));
    if (length > 0) m_stream.GetBytes(bytes.data(), length);
    text = length > 0 ? VYN_STRING(bytes.data(), length) : VYN_STRING();
    return true;
  }
  bool Reference(COM_ID& id) {
    int32_t classId = 0, objectId = 0;
    // Both ids are checked as one block of 8 bytes, so a reference is never half read.
    if (!Fits(8)) return false;
    m_stream.GetInt(classId);
    m_stream.GetInt(objectId);
    id = COM_ID(classId, objectId);
    return true;
  }

 private:
  bool Fits(int32_t n) {
    if (!m_ok) return false;
    // Compared in 64 bits, so the subtraction cannot overflow. Exactly enough bytes is enough:
    // with 4 left, a request for 4 passes and one for 5 fails.
    if (static_cast<int64_t>(m_stream.GetSize()) - m_stream.GetPos() < n) return Fail();
    return true;
  }
  bool Fail() {
    // Never set back to true, so one failure holds for the rest of this reader's life and Read can
    // test Ok once at its end.
    m_ok = false;
    return false;
  }

  KCORE::IO_STREAM& m_stream;
  bool m_ok = true;
};

// A reference read from a record: bound when both ids are non-zero and the
// object is known; kept otherwise. An object of a class that is not the
// field's is warned and not bound.
void BindConfigReference(COM_INSTANCE& reference, const COM_ID& id, int32_t fieldClassId) {
  if (id.GetClassId() == 0 || id.GetObjectId() == 0) return;
  // The class is checked before the object is looked up, so an id of the wrong kind never reaches
  // the field. An unregistered class gets the same warning as a wrong one.
  const KCOM::CLASS_DESCRIPTOR* descriptor = FindClassDescriptor(id.GetClassId());
  if (descriptor == nullptr || !descriptor->IsKindOf(fieldClassId)) {
    LogWarning("GAME_CONFIG::Read: object %d_%d is no object of class %d", id.GetClassId(), id.GetObjectId(),
               fieldClassId);
    return;
  }
  if (COM_HANDLE* handle = COM_SERVICE::GetHandle(id.GetClassId(), id.GetObjectId())) {
    reference = COM_INSTANCE(handle);
    return;
  }
  LogWarning("GAME_CONFIG::Read: object %d_%d not found", id.GetClassId(), id.GetObjectId());
}

// ---------------------------------------------------------------- descriptor

void InitGameConfigDescriptor(KCOM::CLASS_DESCRIPTOR* descriptor);

// The object is built in storage the caller provides. DestructGameConfig runs the destructor in
// the same way and does not free that storage.
int32_t ConstructGameConfig(void* self, void*, void*) {
  new (self) GAME_CONFIG();
  return 0;
}

int32_t DestructGameConfig(void* self, void*, void*) {
  static_cast<GAME_CONFIG*>(self)->~GAME_CONFIG();
  return 0;
}

// The registered function receives no method number, so each number gets its own instance of this
// template with N fixed at compile time. A call without an object does nothing and leaves the
// result unwritten.
template <int32_t N>
int32_t GameConfigMethod(void* self, void* result, void* arguments) {
  if (self != nullptr) static_cast<GAME_CONFIG*>(self)->CallMethod(N, arguments, result);
  return 0;
}

// The class of a result that the caller releases.
KCOM::CLASS_DESCRIPTOR* GameConfigResultClass(int32_t number) {
  switch (number) {
    case 8: case 10: case 51: case 55: case 57: case 101:
      return GetStringType();
    case 12: case 14:
      return M3D::MATERIAL_ABC::GetDescriptor();
    case 20: case 22:
      return M3D::DISPLAY_FONT::GetClassDescriptor();
    case 41:
      return KSERV::TEXTURE_NEW::GetDescriptor();
    case 63: case 65: case 67: case 69:
      return M3D::COLOR_PER_VERTEX_MATERIAL::GetClassDescriptor();
    case 71:
      return KCOM::COMMUNICATOR::GetClassDescriptor();
    default:
      return nullptr;
  }
}

// N counts from 0, so FIRST_METHOD is added to get the method's number. The fold over the comma
// operator makes one registration per number, in rising order.
template <int32_t... N>
void AddGameConfigMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  (KSERV::AddScriptMethod(descriptor, GAME_CONFIG::FIRST_METHOD + N, &GameConfigMethod<GAME_CONFIG::FIRST_METHOD + N>,
                          GameConfigResultClass(GAME_CONFIG::FIRST_METHOD + N)),
   ...);
}

void InitGameConfigDescriptor(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructGameConfig, &DestructGameConfig);
  // The + 1 makes both ends inclusive: a range from 7 to 10 would need a sequence of 4.
  AddGameConfigMethods(descriptor,
                       std::make_integer_sequence<int32_t, GAME_CONFIG::LAST_METHOD - GAME_CONFIG::FIRST_METHOD + 1>());
  // The cast holds because this function is handed only to the SINGLETON_DESCRIPTOR made in
  // GetDescriptor.
  auto* singleton = static_cast<KCOM::SINGLETON_DESCRIPTOR*>(descriptor);
  RegisterGlobalVariable(GAME_CONFIG::CLASS_ID, VYN_STRING("GAME_CONFIG"), descriptor,
                         singleton->GetInstancePointer());
}

// Initialising this pointer forces GetDescriptor to run during static initialisation, so the
// descriptor exists without waiting for the first call to Instance.
KCOM::SINGLETON_DESCRIPTOR* const s_gameConfigDescriptorMade = GAME_CONFIG::GetDescriptor();

}  // namespace

// ---------------------------------------------------------------- life

const char* GAME_CONFIG::LanguageCodeOf(int32_t systemLanguage) {
  // A system language without a case of its own falls back to English.
  switch (systemLanguage) {
    case OS::LANGUAGE_FRENCH: return "FRA";
    case OS::LANGUAGE_GERMAN: return "GER";
    case OS::LANGUAGE_ITALIAN: return "ITA";
    case OS::LANGUAGE_SPANISH: return "SPA";
    case OS::LANGUAGE_JAPANESE: return "JAP";
    case OS::LANGUAGE_PORTUGUESE: return "";
    default: return "ENG";
  }
}

KCOM::SINGLETON_DESCRIPTOR* GAME_CONFIG::GetDescriptor() {
  // Made once, on the first call, and not deleted here, so it stays valid while other static
  // objects are being destroyed.
  static auto* descriptor = new KCOM::SINGLETON_DESCRIPTOR(VYN_STRING("GAME_CONFIG"), CLASS_ID, nullptr,
                                                           static_cast<int32_t>(sizeof(GAME_CONFIG)),
                                                           &InitGameConfigDescriptor, VYN_STRING(""), nullptr);
  return descriptor;
}

// Initialises the descriptor before asking it for the object. GetInstancePointer, by contrast,
// only returns the recorded pointer, which is null before construction and after destruction, so
// its callers must test it.
GAME_CONFIG* GAME_CONFIG::Instance() {
  KCOM::SINGLETON_DESCRIPTOR* descriptor = GetDescriptor();
  descriptor->Init();
  return static_cast<GAME_CONFIG*>(descriptor->GetInstance());
}

GAME_CONFIG* GAME_CONFIG::GetInstancePointer() { return s_gameConfig; }

void GAME_CONFIG::DeleteInstance() { GetDescriptor()->DeleteInstance(); }

// Takes the present time as the first clock reading, so the first AdvanceGameClock counts from
// construction. Building the object also resets the text, voice and interface languages to the
// system's language.
GAME_CONFIG::GAME_CONFIG() : m_lastClockReading(CurrentClockReading()), m_inputFeedbackName("F_MPAR_INPUT_FEEDBACK") {
  for (int32_t i = 0; i < NAME_COUNT; ++i) m_names[i] = kDefaultNames[i];
  const VYN_STRING code(SystemLanguageCode());
  SetTextLanguage(code);
  SetVoiceLanguage(code);
  SetInterfaceLanguage(code);
  // The first object built this way stays the registered one; a later one does not displace it.
  // The copy constructor does not register at all.
  if (s_gameConfig == nullptr) s_gameConfig = this;
}

// The copy leaves the process's languages alone.
GAME_CONFIG::GAME_CONFIG(const GAME_CONFIG& other)
    : m_lastClockReading(CurrentClockReading()), m_inputFeedbackName("F_MPAR_INPUT_FEEDBACK") {
  for (int32_t i = 0; i < NAME_COUNT; ++i) m_names[i] = kDefaultNames[i];
  *this = other;
}

// Carries over the layout mode, two materials and two fonts. Clock, names, key codes and the other
// settings of the target stay as they are, and a new member is not copied unless it is added here.
GAME_CONFIG& GAME_CONFIG::operator=(const GAME_CONFIG& other) {
  if (this == &other) return *this;
  m_choiceLayoutMode = other.m_choiceLayoutMode;
  m_materialA = other.m_materialA;
  m_materialB = other.m_materialB;
  m_fontA = other.m_fontA;
  m_fontB = other.m_fontB;
  return *this;
}

GAME_CONFIG::~GAME_CONFIG() {
  // The test keeps the destruction of a copy from clearing the pointer to the registered object.
  if (s_gameConfig == this) s_gameConfig = nullptr;
}

// ---------------------------------------------------------------- clock

void GAME_CONFIG::AdvanceGameClock() {
  // The clock is read once and used for both the difference and the new last reading, so no time
  // is lost between them. Unsigned subtraction stays right across the wrap: from 2147483640 to
  // -2147483640 is a step of 16.
  const int32_t now = CurrentClockReading();
  // The clock wraps like the 32-bit integers it is kept in.
  m_gameClock = static_cast<int32_t>(static_cast<uint32_t>(m_gameClock) + static_cast<uint32_t>(now) -
                                     static_cast<uint32_t>(m_lastClockReading));
  m_lastClockReading = now;
}

// ---------------------------------------------------------------- pictures

COM_INSTANCE GAME_CONFIG::GetDefaultHandle(int32_t direction) const {
  // An unknown direction yields an empty reference, as does a known one whose picture was not set.
  const int32_t index = DirectionPictureIndex(direction);
  return index >= 0 ? m_directionPictures[index] : COM_INSTANCE();
}

void GAME_CONFIG::SetDefaultHandle(int32_t direction, const COM_INSTANCE& picture) {
  const int32_t index = DirectionPictureIndex(direction);
  // A null picture fails the class test, so this setter can replace a picture but not remove it.
  // The two gesture setters below behave the same way.
  if (index >= 0 && IsObjectOfClass(picture, PICTURE_CLASS_ID)) m_directionPictures[index] = picture;
}

void GAME_CONFIG::SetGestureLastPicture(const COM_INSTANCE& picture) {
  if (IsObjectOfClass(picture, PICTURE_CLASS_ID)) m_gestureLastPicture = picture;
}

void GAME_CONFIG::SetGestureMarkerPicture(const COM_INSTANCE& picture) {
  if (IsObjectOfClass(picture, PICTURE_CLASS_ID)) m_gestureMarkerPicture = picture;
}

const COM_INSTANCE& GAME_CONFIG::GetInputFeedbackMaterial() {
  // Looked up on demand: while the reference is null each call tries the name again, and once
  // bound it is kept. The result is still null if the name leads to no object.
  BindByName(m_inputFeedbackMaterial, PICTURE_CLASS_ID, m_inputFeedbackName);
  return m_inputFeedbackMaterial;
}

const COM_INSTANCE& GAME_CONFIG::GetGaugeTexture() {
  // Once a texture is bound, changing entry 6 through SetName has no effect on it. A texture set
  // by script method 40 or by a record also takes precedence over the name.
  BindByName(m_gaugeTexture, TEXTURE_CLASS_ID, m_names[kGaugeNameIndex]);
  return m_gaugeTexture;
}

// Any direction other than 1, 2 or 3 answers the left arrow, whereas SetDirectionArrow accepts 4
// for left and ignores numbers outside 1 to 4.
const COM_INSTANCE& GAME_CONFIG::GetDirectionArrow(int32_t direction) const {
  switch (direction) {
    case 1: return m_arrowUp;
    case 2: return m_arrowRight;
    case 3: return m_arrowDown;
    default: return m_arrowLeft;
  }
}

void GAME_CONFIG::SetDirectionArrow(int32_t direction, const COM_INSTANCE& arrow) {
  switch (direction) {
    case 1: m_arrowUp = arrow; break;
    case 2: m_arrowRight = arrow; break;
    case 3: m_arrowDown = arrow; break;
    case 4: m_arrowLeft = arrow; break;
    default: break;
  }
}

void GAME_CONFIG::LoadDirectionArrows() {
  const struct {
    const char* name;
    COM_INSTANCE* arrow;
  } arrows[] = {{"F_PAR_NEWDIR_GAUCHE", &m_arrowLeft},
                {"F_PAR_NEWDIR_DROITE", &m_arrowRight},
                {"F_PAR_NEWDIR_HAUT", &m_arrowUp},
                {"F_PAR_NEWDIR_BAS", &m_arrowDown},
                {"F_PAR_NEWDIR_BASE", &m_arrowBase}};
  // Each arrow whose name is found replaces the one held, including one a script has set. An arrow
  // whose name is not found keeps its present material.
  for (const auto& entry : arrows) BindNamed(*entry.arrow, PICTURE_CLASS_ID, VYN_STRING(entry.name));
}

// ---------------------------------------------------------------- sticks and keys

void GAME_CONFIG::GetStickFeedbackRect(int32_t slot, float& left, float& right, float& top, float& bottom) const {
  const int32_t index = StickSlotIndex(slot);
  // For an unknown slot the four outputs are not written, so the caller must give them values
  // beforehand.
  if (index < 0) return;
  const float x = index == 0 ? m_stickXSlot1 : m_stickXSlot2;
  // The stored position is the centre of the rectangle: x 100 with width 40 gives left 80 and
  // right 120. Both slots share y, width and height and differ only in x.
  left = x - m_stickWidth / 2;
  right = x + m_stickWidth / 2;
  top = m_stickY - m_stickHeight / 2;
  bottom = m_stickY + m_stickHeight / 2;
}

void GAME_CONFIG::SetStickFeedbackGeometry(float xSlot1, float xSlot2, float y, float width, float height) {
  m_stickXSlot1 = xSlot1;
  m_stickXSlot2 = xSlot2;
  m_stickY = y;
  m_stickWidth = width;
  m_stickHeight = height;
}

// The order matches the parameters of SetStickFeedbackGeometry, the arguments of script method 77
// and the stick fields in the record.
void GAME_CONFIG::GetStickFeedbackGeometry(float geometry[5]) const {
  geometry[0] = m_stickXSlot1;
  geometry[1] = m_stickXSlot2;
  geometry[2] = m_stickY;
  geometry[3] = m_stickWidth;
  geometry[4] = m_stickHeight;
}

int32_t GAME_CONFIG::GetStickKeyCode(int32_t slot, int32_t direction) const {
  const int32_t index = StickSlotIndex(slot), key = StickKeyIndex(direction);
  // Both indices must be valid, otherwise the answer is -1. Slot -2 with direction 3 reads row 1,
  // key 1.
  return index >= 0 && key >= 0 ? m_stickKeyCodes[index][key] : -1;
}

void GAME_CONFIG::SetStickKeyCode(int32_t slot, int32_t direction, int32_t code) {
  const int32_t index = StickSlotIndex(slot), key = StickKeyIndex(direction);
  if (index >= 0 && key >= 0) m_stickKeyCodes[index][key] = code;
}

int32_t GAME_CONFIG::GetKeyCode(int32_t index) const {
  // Key codes are numbered from 1, so index 1 is the first array element; 0 and numbers above
  // KEY_CODE_COUNT answer -1.
  return index >= 1 && index <= KEY_CODE_COUNT ? m_keyCodes[index - 1] : -1;
}

void GAME_CONFIG::SetKeyCode(int32_t index, int32_t code) {
  if (index >= 1 && index <= KEY_CODE_COUNT) m_keyCodes[index - 1] = code;
}

// ---------------------------------------------------------------- values

void GAME_CONFIG::SetPercentage(float percentage) {
  // Clamped to 0 to 100: 130 is stored as 100 and -5 as 0.
  m_percentage = percentage < 0.0f ? 0.0f : percentage > 100.0f ? 100.0f : percentage;
}

void GAME_CONFIG::SetVibration(bool on) {
  // The flag is stored before the joypads are reopened, so whatever reads it during the reopening
  // sees the new value. Without an input object only the flag changes.
  m_vibration = on ? 1 : 0;
  if (GAME_INPUT* input = GAME_INPUT::Get()) input->ReopenJoypads();
}

int32_t GAME_CONFIG::SetThreshold(int32_t value) {
  // Clamping must come before the narrowing to 8 bits: 300 becomes 255 here, while a bare cast
  // would turn it into 44. The clamped value is returned so that script method 27 can hand it
  // back.
  const int32_t clamped = std::clamp(value, 0, 255);
  m_threshold = static_cast<uint8_t>(clamped);
  return clamped;
}

const VYN_STRING& GAME_CONFIG::GetTextLanguage() const { return ::VYN::GetTextLanguage(); }
const VYN_STRING& GAME_CONFIG::GetVoiceLanguage() const { return ::VYN::GetVoiceLanguage(); }

const VYN_STRING& GAME_CONFIG::GetName(int32_t index) const {
  // The result is a reference, so an index out of range needs an object that outlives the call;
  // this static one serves for that.
  static const VYN_STRING empty;
  return index >= 1 && index <= NAME_COUNT ? m_names[index - 1] : empty;
}

void GAME_CONFIG::SetName(int32_t index, const VYN_STRING& name) {
  if (index >= 1 && index <= NAME_COUNT) m_names[index - 1] = name;
}

// The size is taken from the member because a float[4] parameter is really a pointer, whose sizeof
// would not be the array's. The caller must supply room for the whole array.
void GAME_CONFIG::GetSecondValues(float values[4]) const { std::memcpy(values, m_secondValues, sizeof(m_secondValues)); }
void GAME_CONFIG::SetSecondValues(const float values[4]) { std::memcpy(m_secondValues, values, sizeof(m_secondValues)); }
void GAME_CONFIG::GetThirdValues(float values[4]) const { std::memcpy(values, m_thirdValues, sizeof(m_thirdValues)); }
void GAME_CONFIG::SetThirdValues(const float values[4]) { std::memcpy(m_thirdValues, values, sizeof(m_thirdValues)); }

// ---------------------------------------------------------------- record

void GAME_CONFIG::Write(KCORE::IO_STREAM& stream) const {
  WriteConfigText(stream, ::VYN::GetTextLanguage());
  WriteConfigText(stream, ::VYN::GetVoiceLanguage());
  WriteConfigText(stream, ::VYN::GetInterfaceLanguage());
  stream.PutInt(m_choiceLayoutMode);
  WriteConfigReference(stream, m_materialA);
  WriteConfigReference(stream, m_materialB);
  WriteConfigReference(stream, m_fontA);
  WriteConfigReference(stream, m_fontB);
  for (const VYN_STRING& name : m_names) WriteConfigText(stream, name);
  WriteConfigReference(stream, m_gaugeTexture);
  stream.PutFloat(m_stickXSlot1);
  stream.PutFloat(m_stickXSlot2);
  stream.PutFloat(m_stickY);
  stream.PutFloat(m_stickWidth);
  stream.PutFloat(m_stickHeight);
  stream.PutUChar(m_cheat);
  stream.PutUChar(m_mouseMode);
  stream.PutUChar(m_vibration);
  stream.PutUChar(m_threshold);
  stream.PutUChar(m_flagG);
  WriteConfigText(stream, m_ninthName);
  // A fixed constant, not a setting. Read steps over its 4 bytes, so they must stay in place for
  // the clock after them to be found.
  stream.PutUInt(RECORD_COLOUR);
  stream.PutInt(m_gameClock);
}

// Fields take effect as they are read and nothing is rolled back: if the record breaks off midway,
// the earlier fields keep their new values, the later ones their old, and the result is false.
bool GAME_CONFIG::Read(KCORE::IO_STREAM& stream, int32_t version) {
  CONFIG_RECORD_READER reader(stream);
  VYN_STRING text;
  if (reader.Text(text)) SetTextLanguage(text);
  if (reader.Text(text)) SetVoiceLanguage(text);
  if (reader.Text(text)) SetInterfaceLanguage(text);
  // The layout mode and the two materials are read only to move past their 4 + 8 + 8 bytes.
  // Leaving out one of these reads would shift the fields that follow.
  int32_t layoutMode = 0;
  reader.Int(layoutMode);  // not applied
  COM_ID id;
  reader.Reference(id);  // material A, not applied
  reader.Reference(id);  // material B, not applied
  if (reader.Reference(id)) BindConfigReference(m_fontA, id, M3D::DISPLAY_FONT::CLASS_ID);
  if (reader.Reference(id)) BindConfigReference(m_fontB, id, M3D::DISPLAY_FONT::CLASS_ID);
  for (VYN_STRING& name : m_names)
    if (reader.Text(text)) name = text;
  if (reader.Reference(id)) BindConfigReference(m_gaugeTexture, id, TEXTURE_CLASS_ID);
  reader.Float(m_stickXSlot1);
  reader.Float(m_stickXSlot2);
  reader.Float(m_stickY);
  reader.Float(m_stickWidth);
  reader.Float(m_stickHeight);
  uint8_t byte = 0;
  // Flags are reduced to 0 or 1, so a stored 7 becomes 1. The threshold below is taken as it is,
  // since its range is the whole byte.
  for (uint8_t* flag : {&m_cheat, &m_mouseMode, &m_vibration})
    if (reader.Byte(byte)) *flag = byte != 0 ? 1 : 0;
  reader.Byte(m_threshold);
  if (reader.Byte(byte)) m_flagG = byte != 0 ? 1 : 0;
  if (reader.Text(text)) m_ninthName = text;
  int32_t colour = 0;
  reader.Int(colour);  // not applied
  // For a lower version the clock keeps its present value. Trying to read it from a record without
  // those bytes would mark the reader as failed and make Read return false.
  if (version >= CLOCK_VERSION) reader.Int(m_gameClock);
  if (!reader.Ok()) LogWarning("GAME_CONFIG::Read: the configuration record ends early (version %d)", version);
  return reader.Ok();
}

void GAME_CONFIG::Save(const VYN_STRING& section, int32_t key) const {
  SAVE_GAME_MANAGER* manager = SAVE_GAME_MANAGER::GetInstancePointer();
  SAVE_SECTION* target = manager != nullptr ? manager->GetSection(section, true) : nullptr;
  if (target == nullptr) return;
  // The stream is shared, so nothing else may use it between Write and SetData.
  KCORE::MEM_STREAM& record = KCORE::MEM_STREAM::GetSharedStream();
  Write(record);
  target->SetData(key, record);
}

void GAME_CONFIG::Load(const VYN_STRING& section, int32_t key) {
  SAVE_GAME_MANAGER* manager = SAVE_GAME_MANAGER::GetInstancePointer();
  SAVE_SECTION* source = manager != nullptr ? manager->GetSection(section, true) : nullptr;
  if (source == nullptr) return;
  // A key the section does not hold answers the shared empty stream: the
  // configuration stays as it is.
  KCORE::MEM_STREAM& record = source->GetData(key);
  if (record.GetSize() == 0) {
    LogWarning("GAME_CONFIG::Load: no configuration under key %d in section %s", key, section.GetBuffer());
    return;
  }
  // The stream must be in read mode and at its start before Read, whose bounds checks count from
  // the current position. Read's result is not used here because Read logs a short record itself.
  record.SetModeRead();
  record.Rewind();
  Read(record, manager->GetCurrentGameVersion());
}

// ---------------------------------------------------------------- script methods

void GAME_CONFIG::CallMethod(int32_t number, void* arguments, void* result) {
  // Each call on the reader takes the next argument, so a case must read its arguments in the
  // order the script passes them.
  KSERV::ARGUMENT_READER reader(arguments);
  const auto storeReference = [result](const COM_INSTANCE& value) {
    KSERV::StoreReferenceResult(result, value);
  };
  // A reference member takes only an object of its class: any other object
  // is refused, warned, and the member keeps what it held.
  const auto keep = [&reader](COM_INSTANCE& member, int32_t classId) {
    bool refused = false;
    COM_INSTANCE given = reader.ObjectOfClass(classId, &refused);
    if (!refused) member = std::move(given);
  };
  constexpr int32_t MATERIAL = M3D::MATERIAL_ABC::CLASS_ID;
  constexpr int32_t FONT = M3D::DISPLAY_FONT::CLASS_ID;
  using KSERV::StoreBoolResult;
  using KSERV::StoreResult;
  using KSERV::StoreTextResult;
  switch (number) {
    case 7: SetTextLanguage(reader.Text()); return;
    case 8: StoreTextResult(result, ::VYN::GetTextLanguage()); return;
    case 9: SetVoiceLanguage(reader.Text()); return;
    case 10: StoreTextResult(result, ::VYN::GetVoiceLanguage()); return;
    case 11: case 83: keep(m_materialA, MATERIAL); return;
    case 12: storeReference(m_materialA); return;
    case 13: case 84: keep(m_materialB, MATERIAL); return;
    case 14: storeReference(m_materialB); return;
    case 15: m_choiceLayoutMode = 0; return;
    case 16: m_choiceLayoutMode = 1; return;
    // Methods 17 and 18 test the one mode number that 15 and 16 set, so at most one of them
    // answers true.
    case 17: StoreBoolResult(result, m_choiceLayoutMode == 0); return;
    case 18: StoreBoolResult(result, m_choiceLayoutMode == 1); return;
    case 19: keep(m_fontA, FONT); return;
    case 20: storeReference(m_fontA); return;
    case 21: keep(m_fontB, FONT); return;
    case 22: storeReference(m_fontB); return;
    case 23: SetCheat(reader.Bool()); return;
    case 24: StoreBoolResult(result, GetCheat()); return;
    case 25: SetVibration(reader.Bool()); return;
    case 26: StoreBoolResult(result, GetVibration()); return;
    case 27: {
      // The clamped value is also copied over the first 4 bytes of the argument block, so a script
      // that passes 300 finds 255 there after the call.
      const int32_t clamped = SetThreshold(reader.Int());
      if (arguments != nullptr) std::memcpy(arguments, &clamped, sizeof(clamped));
      return;
    }
    case 28: StoreResult<int32_t>(result, m_threshold); return;
    case 29: SetFlagG(reader.Bool()); return;
    case 30: StoreBoolResult(result, GetFlagG()); return;
    case 31: {
      // The section is read into a local first because C++ does not fix the order in which
      // function arguments are evaluated; two reads inside one call could swap section and key.
      // Methods 32, 66, 76 and 98 are split for the same reason.
      const VYN_STRING section = reader.Text();
      Save(section, reader.Int());
      return;
    }
    case 32: {
      const VYN_STRING section = reader.Text();
      Load(section, reader.Int());
      return;
    }
    // Numbers 33 to 39 become key codes 1 to 7. Codes 8 and 9 have the separate numbers 90 and 91
    // further down.
    case 33: case 34: case 35: case 36: case 37: case 38: case 39: SetKeyCode(number - 32, reader.Int()); return;
    case 40: keep(m_gaugeTexture, TEXTURE_CLASS_ID); return;
    case 41: storeReference(GetGaugeTexture()); return;
    case 42:
      for (float& value : m_secondValues) value = reader.Float();
      return;
    case 43:
      // The arguments are output pointers. Each one is taken from the reader even if it is null,
      // so skipping a null one does not shift the values after it.
      for (float value : m_secondValues)
        if (auto* out = reader.Pointer<float>()) *out = value;
      return;
    case 52: SetMouseMode(reader.Bool()); return;
    case 53: StoreBoolResult(result, GetMouseMode()); return;
    case 54: m_ninthName = reader.Text(); return;
    case 55: StoreTextResult(result, m_ninthName); return;
    case 60: m_firstValues[0] = reader.Float(); return;
    case 61: m_firstValues[1] = reader.Float(); return;
    case 62: keep(m_inputFeedbackMaterial, PICTURE_CLASS_ID); return;
    case 63: storeReference(GetInputFeedbackMaterial()); return;
    case 64: SetGestureLastPicture(reader.Object()); return;
    case 65: storeReference(m_gestureLastPicture); return;
    case 66: {
      const int32_t direction = reader.Int();
      SetDefaultHandle(direction, reader.Object());
      return;
    }
    case 67: storeReference(GetDefaultHandle(reader.Int())); return;
    case 68: SetGestureMarkerPicture(reader.Object()); return;
    case 69: storeReference(m_gestureMarkerPicture); return;
    case 70: keep(m_padConfigOverride, PAD_CONFIG::CLASS_ID); return;
    case 71: storeReference(m_padConfigOverride); return;
    // The last clock reading is left alone, so the next AdvanceGameClock adds the time since the
    // previous advance: a clock set to 1000 with 40 elapsed since then becomes 1040.
    case 72: m_gameClock = reader.Int(); return;
    case 73: StoreResult<int32_t>(result, m_gameClock); return;
    case 74: {
      const int32_t direction = reader.Int();
      // The direction has already been consumed when the object is checked. A refused object
      // leaves the arrow unchanged, and a direction outside 1 to 4 is dropped by
      // SetDirectionArrow.
      bool refused = false;
      const COM_INSTANCE arrow = reader.ObjectOfClass(MATERIAL, &refused);
      if (!refused) SetDirectionArrow(direction, arrow);
      return;
    }
    case 75: keep(m_arrowBase, MATERIAL); return;
    case 76: {
      const int32_t slot = reader.Int();
      const int32_t direction = reader.Int();
      SetStickKeyCode(slot, direction, reader.Int());
      return;
    }
    case 77: {
      float values[5];
      // The five values are read in a loop, one statement each, which fixes their order before
      // they are passed on together.
      for (float& value : values) value = reader.Float();
      SetStickFeedbackGeometry(values[0], values[1], values[2], values[3], values[4]);
      return;
    }
    case 78: StoreResult<int32_t>(result, OS::GetLanguage()); return;
    case 79:
      if (GAME_INPUT* input = GAME_INPUT::Get()) input->SetPadSharedFlag(reader.Bool());
      return;
    case 80: {
      GAME_INPUT* input = GAME_INPUT::Get();
      // Without an input object the answer is false, so the script still receives a result.
      StoreBoolResult(result, input != nullptr && input->GetPadSharedFlag());
      return;
    }
    case 81: keep(m_soundA, KSERV::SOUND_DATA::CLASS_ID); return;
    case 82: keep(m_soundB, KSERV::SOUND_DATA::CLASS_ID); return;
    case 85: m_counter = reader.Int(); return;
    case 86: StoreResult<int32_t>(result, m_counter); return;
    case 87: keep(m_materialC, PICTURE_CLASS_ID); return;
    case 88: keep(m_materialD, PICTURE_CLASS_ID); return;
    case 89:
      for (float& value : m_thirdValues) value = reader.Float();
      return;
    case 90: SetKeyCode(8, reader.Int()); return;
    case 91: SetKeyCode(9, reader.Int()); return;
    case 92: m_mouseFactors[0] = reader.Float(); return;
    case 93: StoreResult<float>(result, m_mouseFactors[0]); return;
    case 94: m_mouseFactors[1] = reader.Float(); return;
    case 95: StoreResult<float>(result, m_mouseFactors[1]); return;
    case 96: SetFlagJ(reader.Bool()); return;
    case 97: StoreBoolResult(result, GetFlagJ()); return;
    case 98: {
      // The first duration is held in a local so that it is certain to be read before the second.
      const float a = reader.Float();
      SetDurations(a, reader.Float());
      return;
    }
    case 99: SetPercentage(reader.Float()); return;
    case 100: SetInterfaceLanguage(reader.Text()); return;
    case 101: StoreTextResult(result, ::VYN::GetInterfaceLanguage()); return;
    case 102: SetFlagK(reader.Bool()); return;
    case 103: StoreBoolResult(result, GetFlagK()); return;
    case 104: keep(m_materialE, MATERIAL); return;
    case 105: SetInputFeedbackFlag(reader.Bool()); return;
    default:
      // 44 to 51 and 56 to 59 have empty bodies; their declared results are
      // never written.
      return;
  }
}

}  // namespace VYN::SINT
