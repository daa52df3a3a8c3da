/*
 * Builds the module object at start-up and hands it out by reference.
 */
#include "KernelCom/Sources/NonRegression/ModuleNonRegression.h"

#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/NonRegression/Test1.h"

namespace VYN::KCOM {

namespace {
MODULE_NON_REGRESSION s_module;
}  // namespace

MODULE_NON_REGRESSION::MODULE_NON_REGRESSION() {
  Init(1);
  // GetDescriptor builds its static on first call, so the descriptor exists whichever file
  // initialises first.
  AddDescriptor(TEST_1::GetDescriptor());
}

MODULE_NON_REGRESSION& MODULE_NON_REGRESSION::Instance() { return s_module; }

}  // namespace VYN::KCOM
