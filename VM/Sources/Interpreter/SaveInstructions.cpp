// Save and load of typed values (int, float, bool, string and the engine
// value types): stack A:value, _, V:name (a string by
// value, three words), V:key. Save asks for the section (created when
// missing) and appends the value; load reads it back. A load from a section
// that the current game does not hold (a save of an older version of the
// game, or no current game) is warned, naming the script and the section,
// and leaves the value as it was: save files are the player's data, never
// the program's fault.

#include <new>

#include "KernelCore/Sources/Math/Angle3D.h"
#include "KernelCore/Sources/Math/Color.h"
#include "KernelCore/Sources/Math/ColorFloat.h"
#include "KernelCore/Sources/Math/Point2D.h"
#include "KernelCore/Sources/Math/Quaternion.h"
#include "KernelCore/Sources/Math/Vector.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "VM/Sources/Interpreter/InstructionFamilies.h"
#include "VM/Sources/Module/SaveSectionAccess.h"

namespace VYN::VM {

namespace SaveOps {
using namespace OPERAND;

// The operands; value null when any is refused (a script error).
struct SAVED_VALUE {
  uint8_t* value = nullptr;
  int32_t key = 0;
  alignas(VYN_STRING) unsigned char name[sizeof(VYN_STRING)];
  const VYN_STRING& Name() const { return *std::launder(reinterpret_cast<const VYN_STRING*>(name)); }
};
bool Take(INTERPRETER& t, SAVED_VALUE& v, int32_t size) {
  uint32_t key;
  uint8_t* s[2];
  if (!t.PopWord(key) || !t.Pop(v.name, sizeof(VYN_STRING)) || !Operands(t, s, {0, 0})) return false;
  if (!SCRIPT_MEMORY::IsSoundString(v.name)) {
    t.ScriptError("section name outside script memory or damaged");
    return false;
  }
  if (size > 0 && !SCRIPT_MEMORY::Contains(s[0], size)) {
    t.ScriptError("typed operand outside script memory");
    return false;
  }
  v.value = s[0];
  v.key = static_cast<int32_t>(key);
  return true;
}
void Missing(const INTERPRETER& t, const VYN_STRING& section) {
  LogWarning("Script %s loads a value from save section %s, which the current game does not hold; the value is left "
             "as it was",
             t.GetName().GetBuffer(), section.GetBuffer());
}

template <typename T>
T Decode(const uint8_t* at) {
  T x;
  std::memcpy(&x, at, sizeof(T));
  return x;
}
template <>
bool Decode<bool>(const uint8_t* at) {
  return at[0] != 0;
}
template <typename T, bool (SAVE_SECTION_ACCESS::*ADD)(const VYN_STRING&, int32_t, T)>
void Save(INTERPRETER& t) {
  SAVED_VALUE v;
  if (!Take(t, v, sizeof(T) == 1 ? 1 : 4)) return;
  if (SAVE_SECTION_ACCESS* a = SAVE_SECTION_ACCESS::Get()) (a->*ADD)(v.Name(), v.key, Decode<T>(v.value));
}
template <typename T, bool (SAVE_SECTION_ACCESS::*GET)(const VYN_STRING&, int32_t, T&)>
void Load(INTERPRETER& t) {
  SAVED_VALUE v;
  if (!Take(t, v, sizeof(T) == 1 ? 1 : 4)) return;
  SAVE_SECTION_ACCESS* a = SAVE_SECTION_ACCESS::Get();
  T x{};
  if (!a || !(a->*GET)(v.Name(), v.key, x)) {
    Missing(t, v.Name());
    return;
  }
  std::memcpy(v.value, &x, sizeof(T));
}

// Values kept as a data entry: the type's own stream form (a packed colour
// its text form, which a binary stream keeps as the 32-bit word).
template <typename T, int32_t SIZE, bool TEXT>
void SaveData(INTERPRETER& t) {
  SAVED_VALUE v;
  if (!Take(t, v, SIZE)) return;
  SAVE_SECTION_ACCESS* a = SAVE_SECTION_ACCESS::Get();
  if (!a) return;
  T value{};
  std::memcpy(static_cast<void*>(&value), v.value, SIZE);
  KCORE::MEM_STREAM& stream = KCORE::MEM_STREAM::GetSharedStream();
  if constexpr (TEXT)
    value.WriteText(stream);
  else
    value.Write(stream);
  a->AddData(v.Name(), v.key, stream);
}
template <typename T, int32_t SIZE>
void LoadData(INTERPRETER& t) {
  SAVED_VALUE v;
  if (!Take(t, v, SIZE)) return;
  SAVE_SECTION_ACCESS* a = SAVE_SECTION_ACCESS::Get();
  KCORE::MEM_STREAM* data = a ? a->GetData(v.Name(), v.key) : nullptr;
  if (!data) {
    Missing(t, v.Name());
    return;
  }
  T value{};
  std::memcpy(static_cast<void*>(&value), v.value, SIZE);
  value.Read(*data);
  std::memcpy(v.value, static_cast<const void*>(&value), SIZE);
}
}  // namespace SaveOps

using ACCESS = SAVE_SECTION_ACCESS;

bool TakeSaveOperands(INTERPRETER& t, uint8_t*& value, VYN_STRING& name, int32_t& key, int32_t size) {
  SaveOps::SAVED_VALUE v;
  if (!SaveOps::Take(t, v, size)) return false;
  value = v.value;
  name = v.Name();
  key = v.key;
  return true;
}

void SaveInt(INTERPRETER& t) { SaveOps::Save<int32_t, &ACCESS::AddInt>(t); }
void LoadInt(INTERPRETER& t) { SaveOps::Load<int32_t, &ACCESS::GetInt>(t); }
void SaveFloat(INTERPRETER& t) { SaveOps::Save<float, &ACCESS::AddFloat>(t); }
void LoadFloat(INTERPRETER& t) { SaveOps::Load<float, &ACCESS::GetFloat>(t); }
void SaveBool(INTERPRETER& t) { SaveOps::Save<bool, &ACCESS::AddBool>(t); }
void LoadBool(INTERPRETER& t) { SaveOps::Load<bool, &ACCESS::GetBool>(t); }
void SaveAngle(INTERPRETER& t) { SaveOps::SaveData<ANGLE3D, 12, false>(t); }
void LoadAngle(INTERPRETER& t) { SaveOps::LoadData<ANGLE3D, 12>(t); }
void SaveColor(INTERPRETER& t) { SaveOps::SaveData<COLOR, 4, true>(t); }
void LoadColor(INTERPRETER& t) { SaveOps::LoadData<COLOR, 4>(t); }
void SaveColorFloat(INTERPRETER& t) { SaveOps::SaveData<COLOR_FLOAT, 16, false>(t); }
void LoadColorFloat(INTERPRETER& t) { SaveOps::LoadData<COLOR_FLOAT, 16>(t); }
void SavePoint2(INTERPRETER& t) { SaveOps::SaveData<POINT2D, 8, false>(t); }
void LoadPoint2(INTERPRETER& t) { SaveOps::LoadData<POINT2D, 8>(t); }
void SaveVector3(INTERPRETER& t) { SaveOps::SaveData<VECTOR, 12, false>(t); }
void LoadVector3(INTERPRETER& t) { SaveOps::LoadData<VECTOR, 12>(t); }
void SaveQuaternion(INTERPRETER& t) { SaveOps::SaveData<QUATERNION, 16, false>(t); }
void LoadQuaternion(INTERPRETER& t) { SaveOps::LoadData<QUATERNION, 16>(t); }

void SaveString(INTERPRETER& t) {
  SaveOps::SAVED_VALUE v;
  if (!SaveOps::Take(t, v, 0)) return;
  // The text is only read: a literal of the byte code may be saved too.
  if (!ContainsSoundString(v.value)) {
    t.ScriptError("string outside script memory, damaged or not a text of the scripts");
    return;
  }
  SAVE_SECTION_ACCESS* a = SAVE_SECTION_ACCESS::Get();
  if (!a) return;
  alignas(VYN_STRING) unsigned char text[sizeof(VYN_STRING)];
  std::memcpy(text, v.value, sizeof(text));
  KCORE::MEM_STREAM& stream = KCORE::MEM_STREAM::GetSharedStream();
  std::launder(reinterpret_cast<const VYN_STRING*>(text))->Write(stream);
  a->AddData(v.Name(), v.key, stream);
}
void LoadString(INTERPRETER& t) {
  SaveOps::SAVED_VALUE v;
  if (!SaveOps::Take(t, v, 0)) return;
  // The saved text is read in over the string's own buffer, which then
  // becomes a text of the scripts: it must be one already (or none).
  if (!ContainsChangeableString(v.value)) {
    t.ScriptError(SCRIPT_MEMORY::ContainsString(v.value)
                      ? "string to load into whose buffer is the byte code's own data"
                      : "string to load into outside script memory, damaged or not a text of the scripts");
    return;
  }
  SAVE_SECTION_ACCESS* a = SAVE_SECTION_ACCESS::Get();
  KCORE::MEM_STREAM* data = a ? a->GetData(v.Name(), v.key) : nullptr;
  if (!data) {
    SaveOps::Missing(t, v.Name());
    return;
  }
  // A save is the player's file: its text is bound as the texts a script
  // makes are, looked at before anything is read.
  const int32_t start = data->GetPos();
  int32_t length = 0;
  if (data->GetSize() - start >= 4) {
    data->GetInt(length);
    data->SeekTo(start);
  }
  if (!WithinScriptTextBound(t, length, "saved string")) return;
  alignas(VYN_STRING) unsigned char text[sizeof(VYN_STRING)];
  std::memcpy(text, v.value, sizeof(text));
  std::launder(reinterpret_cast<VYN_STRING*>(text))->Read(*data);
  std::memcpy(v.value, text, sizeof(text));
  ClaimScriptText(v.value);
}

}  // namespace VYN::VM
