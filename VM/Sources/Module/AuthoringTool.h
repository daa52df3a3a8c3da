#pragma once
// What the debug instructions ask of the authoring tool that hosts the
// script machine outside the game (running flag off): its output window
// and its log file. The default forwards each request by method name to
// the tool's application singleton ("IAMAPP"); where that object does not
// exist (the game, a headless run) nothing happens. A tool may install its
// own; tests install a recording fake. Main thread only.

#include <cstdint>

namespace VYN {
class VYN_STRING;
}

namespace VYN::VM {

class AUTHORING_TOOL {
 public:
  virtual ~AUTHORING_TOOL() = default;
  // "ActivateOsOutput" with the script's 4-byte argument.
  virtual void ActivateOsOutput(int32_t argument);
  // "OpenLogFile" with the text.
  virtual void OpenLogFile(const VYN_STRING& path);
  // "CloseLogFile".
  virtual void CloseLogFile();

  static AUTHORING_TOOL& Get();
  // Null restores the default.
  static void Install(AUTHORING_TOOL* tool);
};

}  // namespace VYN::VM
