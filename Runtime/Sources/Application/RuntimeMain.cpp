#include "Runtime/Sources/Application/RuntimeMain.h"

#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "Platform/Sources/Process.h"
#include "Runtime/Sources/Application/RuntimeApp.h"

namespace VYN::RUN {

int ProcessExitStatus(const RUNTIME_APP& application, int32_t answer) {
  // Every ordinary quit message carries 1 (the kernel, a closed window, the
  // viewer's exit button). The shell reads a non-zero status as a failure, so
  // only an aborted start-up leaves the process with one.
  return application.IsStartupAborted() ? answer : 0;
}

int RuntimeMain(int argc, char** argv) {
  // A log or save that reaches the limit on a file's size fails as on a
  // full disk, said and kept whole, and the game plays on.
  PLATFORM::FailWritesPastFileSizeLimit();
  // The start allocates tens of megabytes (the graphics driver's surfaces
  // and shaders above all): in large pages, far fewer faults.
  PLATFORM::PrepareMainHeap();
  // The one application object, alive from before start-up to the exit.
  static RUNTIME_APP* application = new RUNTIME_APP();
  // The game runs once per user: a second copy stops at its start.
  application->SetSingleInstance(true);
  const int32_t answer = application->Start(argc, argv);
  return ProcessExitStatus(*application, answer);
}

}  // namespace VYN::RUN

VYN_COMPILATION_INFO("Runtime");
