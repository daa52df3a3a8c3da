// The build's date and time, shared by every compilation-info record.
#include "KernelCore/Sources/Tools/CompilationInfo.h"

namespace VYN {

const char g_buildDateText[] = __DATE__;
const char g_buildTimeText[] = __TIME__;

}  // namespace VYN
