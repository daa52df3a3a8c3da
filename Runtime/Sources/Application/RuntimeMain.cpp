#include "Runtime/Sources/Application/RuntimeMain.h"

#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::RUN {

int RuntimeMain(int, char**) {
  LogMessage("Runtime: the application shell is not built into this program");
  return 1;
}

}  // namespace VYN::RUN
