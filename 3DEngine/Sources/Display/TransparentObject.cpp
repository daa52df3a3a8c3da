/*
 * Expands the compilation-information macro for 3DEngine; the draw record is header-only.
 */
#include "3DEngine/Sources/Display/TransparentObject.h"

#include "KernelCore/Sources/Tools/CompilationInfo.h"

VYN_COMPILATION_INFO("3DEngine");
