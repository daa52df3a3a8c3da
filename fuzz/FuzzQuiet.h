#pragma once
// Every harness runs silent: millions of inputs, each with its warnings and
// failure reports, would otherwise fill the disk with logs. The engine's
// sinks are replaced by one that drops everything, failure reports go to the
// log (so they return instead of ending the run), and the debugger output,
// which reports also write to, is silenced. Fault reports of the sanitizers
// still reach standard error.

#include <cstdint>

#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/Os.h"
#include "Platform/Sources/Debugger.h"

namespace VYN::FUZZ {

class QUIET final : public KRN::I_OUTPUT {
 public:
  void Output(const char*, int32_t) override {}
};

// Once per process; cheap afterwards.
inline void Silence() {
  static QUIET quiet;
  static const bool done = [] {
    while (GetOutputCount() > 0) UnregisterOutput(GetOutputAt(0));
    RegisterOutput(&quiet);
    OS::SetLogOutputActive(true);
    PLATFORM::SetDebuggerOutputSilenced(true);
    return true;
  }();
  (void)done;
}

}  // namespace VYN::FUZZ
