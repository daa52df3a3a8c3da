/*
 * Only invokes the compilation-info macro for "3DEngine"; HDR_OBJECT is defined entirely in its
 * header.
 */
#include "3DEngine/Sources/Display/HdrObject.h"

#include "KernelCore/Sources/Tools/CompilationInfo.h"

VYN_COMPILATION_INFO("3DEngine");
