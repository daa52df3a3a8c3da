#include "KernelCore/Sources/Display/ShadowRecordAccess.h"

#include "KernelCore/Sources/Tools/CompilationInfo.h"

VYN_COMPILATION_INFO("KernelCore");

namespace VYN::KCORE {

namespace {
SHADOW_RECORD_ACCESS* s_shadowRecordAccess = nullptr;
}

SHADOW_RECORD_ACCESS* SHADOW_RECORD_ACCESS::Get() { return s_shadowRecordAccess; }

void SHADOW_RECORD_ACCESS::Install(SHADOW_RECORD_ACCESS* access) { s_shadowRecordAccess = access; }

}  // namespace VYN::KCORE
