#pragma once
// The kernel services' module: contributes the class descriptors of the
// kernel services (class ids 1000 to 1019) to the object model and installs
// their bucket of the class-id table, so that ids 1000 to 1019 resolve
// directly. The application constructs the one module object before
// start-up.

#include "KernelCom/Sources/ComBasis/ModuleAbc.h"

namespace VYN::KSERV {

class KERNEL_MODULE : public KCOM::MODULE_ABC {
 public:
  static constexpr int32_t DESCRIPTOR_ROOM = 16;

  KERNEL_MODULE();
  ~KERNEL_MODULE() override = default;
};

}  // namespace VYN::KSERV
