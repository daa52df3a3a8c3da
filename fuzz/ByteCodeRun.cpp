// Fuzzes the byte-code verifier and the interpreter: any bytes are a method
// block; a block the verifier refuses never runs, one it accepts runs for a
// bounded number of instructions in a sandbox (its own stack and one
// sandbox block are all the memory it may reach) and ends, sleeps or breaks
// without fault, its stack pointer inside its stack.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FuzzByteCodeSupport.h"
#include "VM/Sources/Interpreter/InstructionTable.h"
#include "VM/Sources/Interpreter/Interpreter.h"
#include "VM/Sources/Scheduler/DynamicAllocator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace VYN;
  FUZZ::PrepareByteCode();
  if (size > 4096) return 0;
  const int32_t n = static_cast<int32_t>(size);
  if (!VM::INSTRUCTION_TABLE::VerifyCode(data, n)) return 0;
  // The message box of the debug group stays out of the harness, and so do
  // the strings (their groups and the conversions to text), and so do the
  // engine calls (an engine method trusts the argument block it is given):
  // the harness reaches the value-only typed groups.
  for (int32_t pc = 0; pc < n; pc += VM::INSTRUCTION_TABLE::GetInstructionLength(data + pc, n - pc)) {
    if (data[pc] == 58 && data[pc + 1] == 0) return 0;
    if (data[pc] >= 17 && data[pc] <= 19) return 0;
    if (data[pc] == 60) return 0;
    if (data[pc + 1] == 0 && (data[pc] == 6 || data[pc] == 7 || data[pc] == 12 || data[pc] == 13 ||
                              data[pc] == 15 || data[pc] == 16 || data[pc] == 54 || data[pc] == 55))
      return 0;
  }
  VM::BYTE_CODE block(n, data);
  static uint8_t* sandbox = new uint8_t[4096];
  std::memset(sandbox, 0, 4096);
  VM::SCRIPT_MEMORY::SetSandbox(sandbox, 4096);
  VM::INTERPRETER::SetInstructionLimit(10000);
  VM::INTERPRETER* thread = new VM::INTERPRETER(2048);
  thread->EnterBlock(&block);
  thread->m_object = sandbox;
  VM::INTERPRETER::Execute(*thread);
  if (thread->m_sp < thread->m_stackBase || thread->m_sp > thread->m_stackBase + thread->m_stackSize) __builtin_trap();
  // The clean-up of an ended thread: what it created goes with it.
  thread->ReleaseLocalRefs();
  thread->ReleaseAttribRefs();
  thread->ReleaseLocalStrings();
  thread->ReleaseAttribStrings();
  delete thread;
  VM::INTERPRETER::SetInstructionLimit(-1);
  VM::SCRIPT_MEMORY::ClearSandbox();
  VM::DYNAMIC_ALLOCATOR::FreeAll();
  return 0;
}
