// Save and load of typed values: stack A:value, _, V:name (a string by
// value, three words), V:key. Save asks for the section (created when
// missing) and appends the value; load reads it back, and a missing section
// is a failure report that leaves the value as it was.

#include <new>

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
void Missing() { ReportFailure(nullptr); }

template <typename T>
bool Add(SAVE_SECTION_ACCESS& a, const SAVED_VALUE& v);
template <>
bool Add<int32_t>(SAVE_SECTION_ACCESS& a, const SAVED_VALUE& v) {
  int32_t x;
  std::memcpy(&x, v.value, 4);
  return a.AddInt(v.Name(), v.key, x);
}
template <>
bool Add<float>(SAVE_SECTION_ACCESS& a, const SAVED_VALUE& v) {
  float x;
  std::memcpy(&x, v.value, 4);
  return a.AddFloat(v.Name(), v.key, x);
}
template <>
bool Add<bool>(SAVE_SECTION_ACCESS& a, const SAVED_VALUE& v) {
  return a.AddBool(v.Name(), v.key, v.value[0] != 0);
}
template <typename T>
bool Get(SAVE_SECTION_ACCESS& a, const SAVED_VALUE& v);
template <>
bool Get<int32_t>(SAVE_SECTION_ACCESS& a, const SAVED_VALUE& v) {
  int32_t x;
  if (!a.GetInt(v.Name(), v.key, x)) return false;
  std::memcpy(v.value, &x, 4);
  return true;
}
template <>
bool Get<float>(SAVE_SECTION_ACCESS& a, const SAVED_VALUE& v) {
  float x;
  if (!a.GetFloat(v.Name(), v.key, x)) return false;
  std::memcpy(v.value, &x, 4);
  return true;
}
template <>
bool Get<bool>(SAVE_SECTION_ACCESS& a, const SAVED_VALUE& v) {
  bool x;
  if (!a.GetBool(v.Name(), v.key, x)) return false;
  v.value[0] = x ? 1 : 0;
  return true;
}
template <typename T>
void Save(INTERPRETER& t) {
  SAVED_VALUE v;
  if (!Take(t, v, sizeof(T) == 1 ? 1 : 4)) return;
  if (SAVE_SECTION_ACCESS* a = SAVE_SECTION_ACCESS::Get()) Add<T>(*a, v);
}
template <typename T>
void Load(INTERPRETER& t) {
  SAVED_VALUE v;
  if (!Take(t, v, sizeof(T) == 1 ? 1 : 4)) return;
  SAVE_SECTION_ACCESS* a = SAVE_SECTION_ACCESS::Get();
  if (!a || !Get<T>(*a, v)) Missing();
}
}  // namespace SaveOps

void SaveInt(INTERPRETER& t) { SaveOps::Save<int32_t>(t); }
void LoadInt(INTERPRETER& t) { SaveOps::Load<int32_t>(t); }
void SaveFloat(INTERPRETER& t) { SaveOps::Save<float>(t); }
void LoadFloat(INTERPRETER& t) { SaveOps::Load<float>(t); }
void SaveBool(INTERPRETER& t) { SaveOps::Save<bool>(t); }
void LoadBool(INTERPRETER& t) { SaveOps::Load<bool>(t); }

void SaveString(INTERPRETER& t) {
  SaveOps::SAVED_VALUE v;
  if (!SaveOps::Take(t, v, 0)) return;
  if (!SCRIPT_MEMORY::ContainsString(v.value)) {
    t.ScriptError("string outside script memory or damaged");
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
  if (!SCRIPT_MEMORY::ContainsString(v.value)) {
    t.ScriptError("string outside script memory or damaged");
    return;
  }
  SAVE_SECTION_ACCESS* a = SAVE_SECTION_ACCESS::Get();
  KCORE::MEM_STREAM* data = a ? a->GetData(v.Name(), v.key) : nullptr;
  if (!data) {
    SaveOps::Missing();
    return;
  }
  alignas(VYN_STRING) unsigned char text[sizeof(VYN_STRING)];
  std::memcpy(text, v.value, sizeof(text));
  std::launder(reinterpret_cast<VYN_STRING*>(text))->Read(*data);
  std::memcpy(v.value, text, sizeof(text));
}

}  // namespace VYN::VM
