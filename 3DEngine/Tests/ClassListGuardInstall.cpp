// Every test of the 3D engine leaves the class list as it found it: a
// stand-in descriptor of an engine class id left behind fails its test.
#include "TestKit/Sources/ClassListGuard.h"

namespace {
const bool g_classListGuard = VYN::TEST::InstallClassListGuard();
}  // namespace
