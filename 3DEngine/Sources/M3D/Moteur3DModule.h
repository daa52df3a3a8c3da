#pragma once
// MOTEUR_3D_MODULE: the 3D engine's module. It hands the engine's class
// descriptors to the object model in the engine's registration order and
// installs bucket 2 of the class-id table (ids 2000 to 2129), which each
// descriptor fills when it initialises. The program keeps one static
// instance (Moteur3DRegistration.cpp).

#include "KernelCom/Sources/ComBasis/ModuleAbc.h"

namespace VYN::M3D {

class MOTEUR_3D_MODULE : public KCOM::MODULE_ABC {
 public:
  static constexpr int32_t DESCRIPTOR_ROOM = 86;

  MOTEUR_3D_MODULE();
  ~MOTEUR_3D_MODULE() override = default;
};

}  // namespace VYN::M3D
