#include "GameLayer/Sources/Area/Area.h"

#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::SINT {

namespace {

void InitAreaClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_areaDescriptor(VYN_STRING(""), AREA::CLASS_ID, nullptr,
                                                         static_cast<int32_t>(sizeof(AREA)), &InitAreaClass,
                                                         VYN_STRING(""), SCRIPT_ENTITY_CONTAINER::GetClassDescriptor());

void InitAreaClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<AREA, &s_areaDescriptor>(descriptor);
}

}  // namespace

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* AREA::GetClassDescriptor() { return &s_areaDescriptor; }

}  // namespace VYN::SINT
