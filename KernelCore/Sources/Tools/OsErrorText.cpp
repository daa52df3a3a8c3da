/*
 * Reads the calling thread's last error code before anything else can change it, and stores the
 * system's text for it.
 */
#include "KernelCore/Sources/Tools/Os.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "Platform/Sources/Process.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"

namespace VYN::OS {

void GetLastErrorText(VYN_STRING& text) {
  char message[512];
  PLATFORM::GetErrorText(PLATFORM::GetLastErrorCode(), message, sizeof(message));
  text = message;
}

}  // namespace VYN::OS

VYN_COMPILATION_INFO("KernelCore");
