#pragma once
// The non-regression module: contributes the descriptor of KCOM::TEST_1.
// One process-wide instance is built among the object model's static
// initialisers, so the class is registered in every run.

#include "KernelCom/Sources/ComBasis/ModuleAbc.h"

namespace VYN::KCOM {

class MODULE_NON_REGRESSION : public MODULE_ABC {
 public:
  MODULE_NON_REGRESSION();
  ~MODULE_NON_REGRESSION() override = default;

  // The process-wide instance.
  static MODULE_NON_REGRESSION& Instance();
};

}  // namespace VYN::KCOM
