#pragma once
// A recording stand-in for the 3D engine's side of the script machine's
// restart: every call is appended to a list of names, in order. Install it
// with VM::RESTART_HOOKS::Install; Install(null) restores the default.

#include <string>
#include <vector>

#include "VM/Sources/Scheduler/Scheduler.h"

namespace VYN::TEST {

class RECORDING_RESTART_HOOKS : public VM::RESTART_HOOKS {
 public:
  void PurgeBehaviors() override { calls.push_back("PurgeBehaviors"); }
  void FlushDeferredDeletions() override { calls.push_back("FlushDeferredDeletions"); }
  std::vector<std::string> calls;
};

}  // namespace VYN::TEST
