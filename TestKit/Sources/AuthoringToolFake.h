#pragma once
// A recording stand-in for the authoring tool behind the script machine's
// debug instructions: every request is appended to a list as a line of
// text ("ActivateOsOutput 7", "OpenLogFile name", "CloseLogFile"). Install
// it with VM::AUTHORING_TOOL::Install; Install(null) restores the default.

#include <string>
#include <vector>

#include "KernelCore/Sources/Tools/VynString.h"
#include "VM/Sources/Module/AuthoringTool.h"

namespace VYN::TEST {

class RECORDING_AUTHORING_TOOL : public VM::AUTHORING_TOOL {
 public:
  void ActivateOsOutput(int32_t argument) override { calls.push_back("ActivateOsOutput " + std::to_string(argument)); }
  void OpenLogFile(const VYN_STRING& path) override {
    calls.push_back(std::string("OpenLogFile ") + path.GetBuffer());
  }
  void CloseLogFile() override { calls.push_back("CloseLogFile"); }
  std::vector<std::string> calls;
};

}  // namespace VYN::TEST
