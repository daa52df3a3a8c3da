#pragma once
// The kernel's registry of old-style value types (key 0x10000): the sixteen
// kernel value types ("bool" to "com_instance") at their fixed positions of
// a 34-slot table, joined to the TYPE_MANAGER. One object, created by the
// kernel's StartServices and released by its Shutdown.

#include "KernelCom/Sources/OldCom/TypeRegistry.h"

namespace VYN::KSERV {

class KERNEL_TYPE_REGISTRY : public KCOM::TYPE_REGISTRY {
 public:
  static constexpr int32_t KEY = 0x10000;
  static constexpr int32_t SLOT_COUNT = 34;

  // Leaves the TYPE_MANAGER, then releases the sixteen types in the order of
  // registration.
  ~KERNEL_TYPE_REGISTRY() override;

  // Sizes the table to 34 empty positions, puts the types at their
  // positions, runs the per-type pass and joins the TYPE_MANAGER; false when
  // the manager holds 16 registries already.
  bool RegisterTypes() override;

  // The registry, created (and its types registered) on the first call.
  static KERNEL_TYPE_REGISTRY* Instance();
  static bool Exists();
  static void Release();

 private:
  KERNEL_TYPE_REGISTRY() : TYPE_REGISTRY(KEY) {}
};

}  // namespace VYN::KSERV
