/*
 * Catches the fault signals, gathers the details into a FAULT_INFO and hands it to the installed
 * handler. InstallFaultHandler stores the handler, prepares the calling thread's alternate stack
 * and registers SignalHandler, which classifies the fault with FaultCodeOf. Without a handler the
 * fault goes to PassFaultOn. The handler is shared by the process, but other threads must call
 * EnsureFaultStack themselves.
 */
#include "Platform/Sources/Faults.h"

#include <csignal>
#include <cstring>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

namespace VYN::PLATFORM {

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr size_t kAltStackSize = 256 * 1024;

FAULT_HANDLER volatile g_handler = nullptr;
// Alternate stacks belong to a thread, so the mark does too.
thread_local bool t_hasAltStack = false;

void SignalHandler(int signal, siginfo_t* info, void* context) {
  FAULT_INFO fault{};
  fault.signal = signal;
  fault.signalCode = info != nullptr ? info->si_code : 0;
  fault.faultAddress = info != nullptr ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
  fault.signalInfo = info;
  fault.context = context;
#if defined(__x86_64__)
  // On other processors the registers stay 0, and FaultCodeOf then never answers a stack overflow.
  if (context != nullptr) {
    const ucontext_t* uc = static_cast<const ucontext_t*>(context);
    fault.instruction = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
    fault.framePointer = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RBP]);
    fault.stackPointer = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
  }
#endif
  fault.code = FaultCodeOf(signal, fault.signalCode, fault.faultAddress, fault.stackPointer);
  // Read once, so that the test and the call use the same pointer.
  FAULT_HANDLER handler = g_handler;
  if (handler != nullptr) {
    handler(fault);
  } else {
    PassFaultOn(fault);
  }
}

}  // namespace

uint32_t FaultCodeOf(int signal, int signalCode, uintptr_t faultAddress, uintptr_t stackPointer) {
  switch (signal) {
    case SIGSEGV: {
      // A fault just beside the stack pointer is the stack running into its
      // guard area.
      constexpr uintptr_t kNear = 64 * 1024;
      // With the stack pointer at 0x500000, a fault at 0x4F8000 lies within 64 KB and counts as
      // overflow; address 0 does not. Adding on both sides avoids wrapping below zero for small
      // addresses.
      if (stackPointer != 0 && faultAddress + kNear >= stackPointer &&
          faultAddress <= stackPointer + kNear) {
        return FAULT_STACK_OVERFLOW;
      }
      return FAULT_ACCESS_VIOLATION;
    }
    case SIGBUS:
      return signalCode == BUS_ADRALN ? FAULT_DATATYPE_MISALIGNMENT : FAULT_IN_PAGE_ERROR;
    case SIGFPE:
      switch (signalCode) {
        case FPE_INTDIV: return FAULT_INT_DIVIDE_BY_ZERO;
        case FPE_INTOVF: return FAULT_INT_OVERFLOW;
        case FPE_FLTDIV: return FAULT_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF: return FAULT_FLT_OVERFLOW;
        case FPE_FLTUND: return FAULT_FLT_UNDERFLOW;
        case FPE_FLTRES: return FAULT_FLT_INEXACT_RESULT;
        case FPE_FLTSUB: return FAULT_FLT_DENORMAL_OPERAND;
        default: return FAULT_FLT_INVALID_OPERATION;
      }
    case SIGILL:
      return (signalCode == ILL_PRVOPC || signalCode == ILL_PRVREG) ? FAULT_PRIV_INSTRUCTION
                                                                     : FAULT_ILLEGAL_INSTRUCTION;
    case SIGTRAP:
      return FAULT_BREAKPOINT;
    default:
      return 0;
  }
}

bool EnsureFaultStack() {
  if (t_hasAltStack) return true;
  stack_t current{};
  // An alternate stack that is already large enough is kept; a smaller one is replaced.
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) &&
      current.ss_size >= kAltStackSize) {
    t_hasAltStack = true;
    return true;
  }
  // One guard page below the stack.
  long page = sysconf(_SC_PAGESIZE);
  size_t guard = page > 0 ? static_cast<size_t>(page) : 4096;
  void* memory = mmap(nullptr, kAltStackSize + guard, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return false;
  // Stacks grow downwards, so running off the low end hits this page instead of neighbouring
  // memory.
  mprotect(memory, guard, PROT_NONE);
  stack_t stack{};
  stack.ss_sp = static_cast<char*>(memory) + guard;
  stack.ss_size = kAltStackSize;
  stack.ss_flags = 0;
  if (sigaltstack(&stack, nullptr) != 0) {
    munmap(memory, kAltStackSize + guard);
    return false;
  }
  t_hasAltStack = true;
  return true;
}

bool InstallFaultHandler(FAULT_HANDLER handler) {
  // Stored before the signals are registered, so that the first fault caught already finds it.
  g_handler = handler;
  // A failure here does not stop the registration; it just makes the answer false.
  bool ok = EnsureFaultStack();
  struct sigaction action {};
  action.sa_sigaction = &SignalHandler;
  sigemptyset(&action.sa_mask);
  // SA_NODEFER: a fault inside the handler comes back to it (which ends the
  // process) instead of being blocked and killing it silently.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  for (int signal : kFaultSignals) {
    if (sigaction(signal, &action, nullptr) != 0) ok = false;
  }
  return ok;
}

void PassFaultOn(const FAULT_INFO& fault) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  // The default action must be in place before raise, otherwise SignalHandler would run again.
  // Unblocking comes before raise too, since a blocked signal would stay pending.
  sigaction(fault.signal, &action, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, fault.signal);
  pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(fault.signal);
}

void TerminateProcessNow(int exitCode) { _exit(exitCode); }

}  // namespace VYN::PLATFORM
