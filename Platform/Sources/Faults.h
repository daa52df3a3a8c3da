#pragma once
// Hardware faults (invalid memory access, bus errors, arithmetic and illegal
// instruction faults) delivered to one process-wide handler, which runs on an
// alternate signal stack so that a stack overflow can still be reported.
//
// The handler runs inside a signal handler: it may only use async-signal-safe
// operations (write(2), _exit, reading memory prepared beforehand).

#include <cstdint>

namespace VYN::PLATFORM {

// Exception codes that name a fault.
constexpr uint32_t FAULT_DATATYPE_MISALIGNMENT = 0x80000002u;
constexpr uint32_t FAULT_BREAKPOINT = 0x80000003u;
constexpr uint32_t FAULT_ACCESS_VIOLATION = 0xC0000005u;
constexpr uint32_t FAULT_IN_PAGE_ERROR = 0xC0000006u;
constexpr uint32_t FAULT_ILLEGAL_INSTRUCTION = 0xC000001Du;
constexpr uint32_t FAULT_FLT_DENORMAL_OPERAND = 0xC000008Du;
constexpr uint32_t FAULT_FLT_DIVIDE_BY_ZERO = 0xC000008Eu;
constexpr uint32_t FAULT_FLT_INEXACT_RESULT = 0xC000008Fu;
constexpr uint32_t FAULT_FLT_INVALID_OPERATION = 0xC0000090u;
constexpr uint32_t FAULT_FLT_OVERFLOW = 0xC0000091u;
constexpr uint32_t FAULT_FLT_UNDERFLOW = 0xC0000093u;
constexpr uint32_t FAULT_INT_DIVIDE_BY_ZERO = 0xC0000094u;
constexpr uint32_t FAULT_INT_OVERFLOW = 0xC0000095u;
constexpr uint32_t FAULT_PRIV_INSTRUCTION = 0xC0000096u;
constexpr uint32_t FAULT_STACK_OVERFLOW = 0xC00000FDu;

// What the handler learns of a fault.
struct FAULT_INFO {
  uint32_t code;            // one of the FAULT_ codes
  int32_t signal;           // signal number
  int32_t signalCode;       // the signal's detail code
  uintptr_t faultAddress;   // the memory address involved, when there is one
  uintptr_t instruction;    // address of the faulting instruction
  uintptr_t framePointer;   // frame pointer register at the fault
  uintptr_t stackPointer;   // stack pointer register at the fault
  const void* signalInfo;   // the system's signal record
  const void* context;      // the system's register context
};

using FAULT_HANDLER = void (*)(const FAULT_INFO& fault);

// Installs the handler for the fault signals and gives the calling thread an
// alternate signal stack. Installing again replaces the handler. Answers false
// when the system refuses.
bool InstallFaultHandler(FAULT_HANDLER handler);
// Gives the calling thread an alternate signal stack (once per thread).
bool EnsureFaultStack();

// From inside the handler: restores the system's default action for the fault
// and delivers it again, so that the process ends as it would have without a
// handler. Returns only for faults that the system does not repeat.
void PassFaultOn(const FAULT_INFO& fault);

// Ends the process at once with the exit code (no clean-up). Async-signal-safe.
[[noreturn]] void TerminateProcessNow(int exitCode);

// The exception code of a signal (exposed for tests).
uint32_t FaultCodeOf(int signal, int signalCode, uintptr_t faultAddress, uintptr_t stackPointer);

}  // namespace VYN::PLATFORM
