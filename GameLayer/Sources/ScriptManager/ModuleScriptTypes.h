#pragma once
// SINT::MODULE_SCRIPT_TYPES: the game layer's type module. Its one static
// instance, made during static initialisation, lists the class descriptors
// of the game layer in their registration order (room for 151) and installs
// the game layer's slice of the class-id table: slice 4, 194 slots for the
// ids 4000 to 4193, filled when the object model initialises every
// descriptor at start-up. An id of the range whose class has no descriptor,
// and any id past 4193, resolves to none through the table.
//
// The module has no per-frame work: the game layer's frame callback is the
// script manager's (ScriptManager.h).

#include <cstdint>

#include "KernelCom/Sources/ComBasis/ModuleAbc.h"

namespace VYN::SINT {

class MODULE_SCRIPT_TYPES : public KCOM::MODULE_ABC {
 public:
  static constexpr int32_t DESCRIPTOR_ROOM = 151;
  static constexpr int32_t CLASS_COUNT = 150;

  struct REGISTRATION {
    const char* name;
    int32_t classId;
  };
  // Every class of the module, in registration order; those built are
  // added in this order.
  static const REGISTRATION REGISTRATION_ORDER[CLASS_COUNT];

  MODULE_SCRIPT_TYPES();
  ~MODULE_SCRIPT_TYPES() override = default;

  // The program's static instance.
  static MODULE_SCRIPT_TYPES& Get();
  // The game layer's slice of the class-id table.
  static KCOM::CLASS_DESCRIPTOR** GetClassIdSlice();
};

}  // namespace VYN::SINT
