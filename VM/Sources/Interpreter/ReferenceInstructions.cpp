// The instructions of engine-object references (COM_INSTANCE, groups 53 to
// 55) that work on the reference itself: assignment and copies with their
// reference counts, identity tests, validity, the object's ids and the
// immediate id comparisons. A reference word is followed only when it is
// null, a fill pattern (read as null) or a record of the handle pool;
// anything else is a script error.

#include <new>

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "VM/Sources/Interpreter/InstructionFamilies.h"

namespace VYN::VM {

namespace ReferenceOps {
using namespace OPERAND;

// The reference word at address: false (script error) when it is outside
// script memory or names no handle; a fill pattern reads as null.
bool Handle(INTERPRETER& t, const uint8_t* address, uint32_t& word) {
  if (!SCRIPT_MEMORY::Contains(address, 4)) {
    t.ScriptError("typed operand outside script memory");
    return false;
  }
  word = Word(address);
  if (word == INTERPRETER::WORD_RESERVED || word == INTERPRETER::WORD_RELEASED) word = 0;
  if (word != 0 && !COM_HANDLE::IsHandleAddress(Address(word))) {
    t.ScriptError("reference to no engine object");
    return false;
  }
  return true;
}
COM_HANDLE* HandleOf(uint32_t word) { return reinterpret_cast<COM_HANDLE*>(Address(word)); }

// target (its old word, already checked) = a reference to source's handle,
// with the counts of COM_INSTANCE assignment.
void Bind(uint8_t* target, uint32_t oldWord, uint32_t newWord) {
  alignas(COM_INSTANCE) unsigned char storage[sizeof(COM_INSTANCE)];
  std::memcpy(storage, &oldWord, 4);
  COM_INSTANCE& reference = *std::launder(reinterpret_cast<COM_INSTANCE*>(storage));
  alignas(COM_INSTANCE) unsigned char sourceStorage[sizeof(COM_INSTANCE)];
  std::memcpy(sourceStorage, &newWord, 4);
  reference = *std::launder(reinterpret_cast<const COM_INSTANCE*>(sourceStorage));
  std::memcpy(target, storage, 4);
}

// 53.13: A:left, _, A:right
void Assign(INTERPRETER& t) {
  uint8_t* s[3];
  uint32_t left, right;
  if (Operands(t, s, {0, 0, 0}) && Handle(t, s[0], left) && Handle(t, s[2], right)) Bind(s[0], left, right);
}
// 53.58: A:target, _, A:source; 54.2: A:source, A:target. The target is
// constructed: its old word is not a reference.
void CopyConstruct(INTERPRETER& t) {
  uint8_t* s[3];
  uint32_t source;
  if (Operands(t, s, {4, 0, 0}) && Handle(t, s[2], source)) Bind(s[0], 0, source);
}
void ReferenceCopy(INTERPRETER& t) {
  uint8_t* s[2];
  uint32_t source;
  if (Operands(t, s, {0, 4}) && Handle(t, s[0], source)) Bind(s[1], 0, source);
}
template <bool EQUAL>
void Same(INTERPRETER& t) {
  uint8_t* s[3];
  uint32_t left, right;
  if (Operands(t, s, {0, 1, 0}) && Handle(t, s[0], left) && Handle(t, s[2], right)) s[1][0] = (left == right) == EQUAL;
}
// 54.4: A:ref, _
void Release(INTERPRETER& t) {
  uint8_t* s[2];
  uint32_t word;
  if (Operands(t, s, {0, 0}) && Handle(t, s[0], word) && word) Bind(s[0], word, 0);
}
// 54.5: A:ref, A:flag
void IsValid(INTERPRETER& t) {
  uint8_t* s[2];
  uint32_t word;
  if (Operands(t, s, {0, 1}) && Handle(t, s[0], word)) s[1][0] = word != 0;
}
void IsLoaded(INTERPRETER& t) {
  uint8_t* s[2];
  uint32_t word;
  if (Operands(t, s, {0, 1}) && Handle(t, s[0], word)) s[1][0] = word != 0 && HandleOf(word)->IsLoaded();
}
// 54.13 and 54.21: A:ref, A:result; null is a script error giving -1.
template <bool CLASS>
void Id(INTERPRETER& t) {
  uint8_t* s[2];
  uint32_t word;
  if (!Operands(t, s, {0, 4}) || !Handle(t, s[0], word)) return;
  int32_t id = -1;
  if (!word)
    t.ScriptError("null reference");
  else
    id = CLASS ? HandleOf(word)->GetClassId() : HandleOf(word)->GetObjectId();
  SetWord(s[1], static_cast<uint32_t>(id));
}
// 54.16 to 54.18: A:ref, A:flag, operands class id and object id.
template <bool KEEP, bool NEGATE>
void EqualId(INTERPRETER& t) {
  uint8_t* s[2];
  uint32_t word;
  if (!Operands(t, s, {0, 1}) || !Handle(t, s[0], word)) return;
  const bool equal = word && HandleOf(word)->GetComId() == COM_ID(S32(t, 4), S32(t, 8));
  s[1][0] = equal != NEGATE;
  if (KEEP) t.PushAddress(s[1]);
}
// 54.19: A:ref, A:result; null is a script error giving "unknown".
void Name(INTERPRETER& t) {
  uint8_t* s[2];
  uint32_t word;
  if (!Operands(t, s, {0, static_cast<int32_t>(sizeof(VYN_STRING))}) || !Handle(t, s[0], word)) return;
  if (!word) t.ScriptError("null reference");
  WriteLocalString(t, s[1], word ? VYN_STRING() : VYN_STRING("unknown"));
}
// 54.20: A:ref, _, _, _, _
void CheckNotNull(INTERPRETER& t) {
  uint8_t* s[5];
  uint32_t word;
  if (Operands(t, s, {0, 0, 0, 0, 0}) && Handle(t, s[0], word) && !word) t.ScriptError("null reference");
}

constexpr INSTRUCTION_ENTRY NONE = {nullptr, 4, nullptr, 0};
constexpr INSTRUCTION_ENTRY E(HANDLER handler, int16_t length = 4) { return {handler, length, nullptr, 0}; }

INSTRUCTION_ENTRY MAIN[62];
const INSTRUCTION_ENTRY OWN[23] = {
    NONE, NONE, E(ReferenceCopy), NONE, E(Release), E(IsValid), NONE, NONE, NONE, NONE, NONE, NONE,
    NONE, E(Id<false>), NONE, E(IsLoaded), E(EqualId<false, false>, 12), E(EqualId<true, false>, 12),
    E(EqualId<true, true>, 12), E(Name), E(CheckNotNull), E(Id<true>), NONE,
};
INSTRUCTION_ENTRY THIRD[20];
}  // namespace ReferenceOps

bool ReadReferenceWord(INTERPRETER& t, const uint8_t* address, uint32_t& word) {
  return ReferenceOps::Handle(t, address, word);
}
void BindReference(uint8_t* target, uint32_t oldWord, uint32_t newWord) { ReferenceOps::Bind(target, oldWord, newWord); }

const INSTRUCTION_ENTRY* ReferenceInstructions(int32_t group, int32_t& count) {
  using namespace ReferenceOps;
  static const bool built = [] {
    for (INSTRUCTION_ENTRY& entry : MAIN) entry = NONE;
    MAIN[13] = E(Assign);
    MAIN[20] = E(Same<false>);
    MAIN[21] = E(Same<true>);
    MAIN[58] = E(CopyConstruct);
    for (int32_t i = 0; i < 16; ++i) THIRD[i] = OWN[i];
    for (int32_t i = 16; i < 20; ++i) THIRD[i] = OWN[i + 3];
    return true;
  }();
  (void)built;
  switch (group) {
    case 53: count = 62; return MAIN;
    case 54: count = 23; return OWN;
    case 55: count = 20; return THIRD;
    default: count = 0; return nullptr;
  }
}

}  // namespace VYN::VM
