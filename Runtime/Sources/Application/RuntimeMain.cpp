#include "Runtime/Sources/Application/RuntimeMain.h"

#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "Runtime/Sources/Application/RuntimeApp.h"

namespace VYN::RUN {

int RuntimeMain(int argc, char** argv) {
  // The one application object, alive from before start-up to the exit.
  static RUNTIME_APP* application = new RUNTIME_APP();
  return application->Start(argc, argv);
}

}  // namespace VYN::RUN

VYN_COMPILATION_INFO("Runtime");
