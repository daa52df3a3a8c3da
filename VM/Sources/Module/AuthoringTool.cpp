/*
 * Passes each debug request to the application singleton as a method name plus the address of its
 * argument, or null where there is none.
 */
#include "VM/Sources/Module/AuthoringTool.h"

#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::VM {

namespace AuthoringToolState {
const char* const APPLICATION = "IAMAPP";
AUTHORING_TOOL s_default;
// Not null even after Install(nullptr), so Get dereferences it untested.
AUTHORING_TOOL* s_tool = &s_default;

void Forward(const char* method, void* arguments) {
  CallSingletonMethodByName(VYN_STRING(APPLICATION), VYN_STRING(method), nullptr, arguments);
}
}  // namespace AuthoringToolState

void AUTHORING_TOOL::ActivateOsOutput(int32_t argument) { AuthoringToolState::Forward("ActivateOsOutput", &argument); }

void AUTHORING_TOOL::OpenLogFile(const VYN_STRING& path) {
  // The call takes a non-const pointer, so it gets a local copy.
  VYN_STRING argument(path);
  AuthoringToolState::Forward("OpenLogFile", &argument);
}

void AUTHORING_TOOL::CloseLogFile() { AuthoringToolState::Forward("CloseLogFile", nullptr); }

AUTHORING_TOOL& AUTHORING_TOOL::Get() { return *AuthoringToolState::s_tool; }

// The tool is borrowed: it must outlive its installation.
void AUTHORING_TOOL::Install(AUTHORING_TOOL* tool) {
  AuthoringToolState::s_tool = tool ? tool : &AuthoringToolState::s_default;
}

}  // namespace VYN::VM
