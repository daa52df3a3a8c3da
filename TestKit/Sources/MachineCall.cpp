/*
 * Assembles small byte code programs and runs them on a temporary interpreter thread.
 * CallThroughMachine lays out the call block and the code with PutWord and Instruction, then
 * leaves the run to RunOnThread, which reports true only if the thread reached its END state.
 */
#include "TestKit/Sources/MachineCall.h"

#include "VM/Sources/ByteCode/ByteCode.h"
#include "VM/Sources/Interpreter/Interpreter.h"

namespace VYN::TEST {

void PutWord(std::vector<uint8_t>& bytes, uint32_t word) {
  const auto* p = reinterpret_cast<const uint8_t*>(&word);
  bytes.insert(bytes.end(), p, p + 4);
}

void Instruction(std::vector<uint8_t>& code, uint8_t group, uint8_t index, std::initializer_list<int32_t> operands) {
  // Four header bytes, then four per operand, so 60.0 with its three operands takes 16 bytes.
  code.insert(code.end(), {group, index, 0, 0});
  for (int32_t operand : operands) PutWord(code, static_cast<uint32_t>(operand));
}

bool RunOnThread(const std::vector<uint8_t>& code, const std::vector<uint8_t>& stack) {
  VM::BYTE_CODE block(static_cast<int32_t>(code.size()), code.data());
  VM::INTERPRETER thread(static_cast<int32_t>(stack.size()) + 4);
  thread.SetName("SWEEP");
  if (!thread.Push(stack.data(), static_cast<int32_t>(stack.size()))) return false;
  thread.EnterBlock(&block);
  VM::INTERPRETER::Execute(thread);
  // The state is read before the releases, so the result describes the run alone.
  const bool ended = thread.GetState() == VM::INTERPRETER::END;
  thread.ReleaseLocalRefs();
  thread.ReleaseLocalStrings();
  return ended;
}

bool CallThroughMachine(int32_t classId, int32_t n, uint32_t reference, uint32_t result,
                        const std::vector<uint8_t>& arguments) {
  std::vector<uint8_t> stack;
  PutWord(stack, reference);
  PutWord(stack, result);
  stack.insert(stack.end(), arguments.begin(), arguments.end());
  std::vector<uint8_t> code;
  // The last operand is the size of the arguments in bytes, without the two words before them.
  Instruction(code, 60, 0, {classId, n, static_cast<int32_t>(arguments.size())});
  Instruction(code, 4, 7, {});
  return RunOnThread(code, stack);
}

}  // namespace VYN::TEST
