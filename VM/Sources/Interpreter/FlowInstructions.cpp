// Group 4: jumps, conditional jumps, calls and returns.

#include "KernelCore/Sources/Tools/Log.h"
#include "VM/Sources/ByteCode/ByteCode.h"
#include "VM/Sources/Class/ClassVm.h"
#include "VM/Sources/Class/MethodVm.h"
#include "VM/Sources/Interpreter/InstructionFamilies.h"

namespace VYN::VM {

namespace FlowOps {
using namespace OPERAND;

// The condition byte popped by a conditional jump; false with a script error
// when the address is not script memory.
bool PopCondition(INTERPRETER& thread, uint8_t*& address, bool& value) {
  // The null test on PopAddress comes first, so a failed pop returns before address is checked or
  // read. Both failure paths leave value unset, and callers test the result before they look at
  // it.
  if (!thread.PopAddress(address)) return false;
  if (!SCRIPT_MEMORY::Contains(address, 1)) {
    thread.ScriptError("condition address outside script memory");
    return false;
  }
  value = *address != 0;
  return true;
}

// The signed offset counts from the start of the jump instruction, not from its end: an offset of
// 8 lands on the very next instruction, and a negative one goes back. VerifyCode checks the same
// sum.
void Jump(INTERPRETER& t) { t.m_ip = t.m_instruction + S32(t, 4); }

void JumpIfFalse(INTERPRETER& t) {
  uint8_t* at;
  bool value;
  if (PopCondition(t, at, value) && !value) Jump(t);
}

void JumpIfTrue(INTERPRETER& t) {
  uint8_t* at;
  bool value;
  if (PopCondition(t, at, value) && value) Jump(t);
}

// At a fixed place of the shipped scripts the and-chain jump is always taken.
bool IsAlwaysTaken(const INTERPRETER& t) {
  // Since the and-chain jump is 8 bytes long, offset + 8 is the offset just behind it; the test
  // matches an instruction at offset 13158.
  int32_t offset = -1;
  if (!INTERPRETER::GetOffsetInMethod(79, 18, t.m_instruction, false, offset)) return false;
  return offset + 8 == 13166;
}

// The popped address goes back on the stack only when the jump is taken, so the deciding condition
// remains there as the result of the chain. On falling through, the stack stays one address
// shorter. OrJump does the same for a true condition.
void AndJump(INTERPRETER& t) {
  uint8_t* at;
  bool value;
  if (!PopCondition(t, at, value)) return;
  if (!value || IsAlwaysTaken(t)) {
    t.PushAddress(at);
    Jump(t);
  }
}

void OrJump(INTERPRETER& t) {
  uint8_t* at;
  bool value;
  if (!PopCondition(t, at, value)) return;
  if (value) {
    t.PushAddress(at);
    Jump(t);
  }
}

// The class of a call operand, loaded when needed; null with a script error.
CLASS_VM* CallClass(INTERPRETER& t, int32_t classIndex, bool pinIdle) {
  CLASS_VM* record = CLASS_VM::GetClass(classIndex);
  if (!record) {
    t.ScriptError("call of an unknown script class");
    return nullptr;
  }
  if (!record->IsLoaded()) {
    if (!CLASS_VM::Load(classIndex)) {
      t.ScriptError("called script class does not load");
      return nullptr;
    }
    // Considered only when this very call had to load the class; one that was loaded already keeps
    // its flags.
    if (pinIdle && record->GetUseCount() == 0) record->SetFlag(CLASS_VM::FLAG_PINNED, true);
  }
  return record;
}

// A negative argument size is refused here because Call derives its stack offsets from it.
METHOD_VM* CallMethod(INTERPRETER& t, CLASS_VM* record, int32_t number) {
  METHOD_VM* method = record->GetInfo()->GetMethod(number, false, record->GetClassIndex());
  if (!method || !method->GetBlock() || method->GetArgumentSize() < 0) {
    t.ScriptError("call of an unknown script method");
    return nullptr;
  }
  return method;
}

enum CALL_KIND { INSTANCE, VIRTUAL, STATIC, HOLDING };

void Call(INTERPRETER& t, CALL_KIND kind) {
  const int32_t c = S16(t, 4);
  const int32_t m = S16(t, 6);
  CLASS_VM* record = CallClass(t, c, kind == STATIC);
  if (!record) return;
  METHOD_VM* method = CallMethod(t, record, m);
  if (!method) return;
  // From the deepest word up, a call block holds the object's address (absent for STATIC), the
  // result address and d bytes of arguments ending at m_sp. With d = 12 the result word lies at
  // m_sp - 16 and the object word at m_sp - 20, so the block is 20 bytes, or 16 for STATIC. The
  // size is checked before either word is read.
  const int32_t d = method->GetArgumentSize();
  const int32_t block = d + (kind == STATIC ? 4 : 8);
  if (t.m_sp - t.m_stackBase < block) {
    t.ScriptError("call block beyond the stack");
    return;
  }
  uint8_t* result = Address(Word(t.m_sp - d - 4));
  uint8_t* object = kind == STATIC ? nullptr : Address(Word(t.m_sp - d - 8));
  if (kind != STATIC && !object) {
    t.ScriptError("call on a null object");
    t.Release(block);
    return;
  }
  if (kind == VIRTUAL) {
    const int32_t offset = record->GetClassIndexOffset();
    uint8_t* field = Address(WordOf(object) + static_cast<uint32_t>(offset));
    // The field is a 4-byte word, so its last valid offset is the instance size less 4: 16 for an
    // object of 20 bytes. The field is read only after this test.
    if (offset < 0 || offset > record->GetInstanceDataSize() - 4 || !SCRIPT_MEMORY::Contains(field, 4)) {
      t.ScriptError("class-index field outside the object");
      t.Release(block);
      return;
    }
    const int32_t actual = static_cast<int32_t>(Word(field));
    // If the field holds the operand's own class or an index without a class, the method found
    // above stays. An override replaces only method; d and result still come from the operand
    // class's method.
    if (actual != c && CLASS_VM::GetClass(actual)) {
      CLASS_VM* own = CallClass(t, actual, false);
      if (!own) return;
      method = CallMethod(t, own, m);
      if (!method) return;
    }
  }
  if (!t.EnterCall(method->GetBlock(), object, result, d)) return;
  // The use is added only once EnterCall has succeeded, so a refused call leaves the count as it
  // was. It goes to the operand's class.
  if (kind == HOLDING) CLASS_VM::AddUse(record);
}

void CallInstance(INTERPRETER& t) { Call(t, INSTANCE); }
void CallVirtual(INTERPRETER& t) { Call(t, VIRTUAL); }
void CallStatic(INTERPRETER& t) { Call(t, STATIC); }
void CallHolding(INTERPRETER& t) { Call(t, HOLDING); }

// The amount is a signed 16-bit operand, hence the length of 6; Return16 and Return12 have theirs
// fixed by the opcode and need only 4 bytes.
void ReturnN(INTERPRETER& t) { t.Return(S16(t, 4)); }
void Return16(INTERPRETER& t) { t.Return(16); }
void Return12(INTERPRETER& t) { t.Return(12); }

void ReturnReleasing(INTERPRETER& t) {
  // Read before Return, as S32 goes through m_instruction, which belongs to the thread's state.
  // Release comes last, and is skipped when Return leaves the thread BREAKED.
  const int32_t classIndex = S32(t, 4);
  t.Return(8);
  if (t.GetState() == INTERPRETER::BREAKED) return;
  CLASS_VM::Release(CLASS_VM::GetClass(classIndex));
}

constexpr uint8_t J = INSTRUCTION_ENTRY::JUMP;
constexpr uint8_t C = INSTRUCTION_ENTRY::CALL;
// A row's position is the second opcode byte, so rows must not be reordered or removed: row 3 is
// instruction 4.3. Kind J makes VerifyCode check the offset at byte 4 as a jump target.
const INSTRUCTION_ENTRY TABLE[] = {
    {Jump, 8, nullptr, J},           {JumpIfFalse, 8, nullptr, J},     {JumpIfTrue, 8, nullptr, J},
    {CallInstance, 8, nullptr, C},   {CallVirtual, 8, nullptr, C},     {CallStatic, 8, nullptr, C},
    {ReturnN, 6, nullptr, 0},        {Return16, 4, nullptr, 0},        {ReturnN, 6, nullptr, 0},
    {Return12, 4, nullptr, 0},       {CallHolding, 8, nullptr, C},     {ReturnReleasing, 8, nullptr, 0},
    {AndJump, 8, nullptr, J},        {OrJump, 8, nullptr, J},
};
}  // namespace FlowOps

const INSTRUCTION_ENTRY* FlowInstructions(int32_t& count) {
  count = static_cast<int32_t>(sizeof(FlowOps::TABLE) / sizeof(FlowOps::TABLE[0]));
  return FlowOps::TABLE;
}

}  // namespace VYN::VM
