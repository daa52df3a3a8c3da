/*
 * Creates, fills and releases the single registry of kernel value types; the static pointer is
 * both the instance and the mark that it exists.
 */
#include "KernelServ/Sources/KernelModule/KernelTypeRegistry.h"

#include "KernelCom/Sources/OldCom/KrnTypes.h"
#include "KernelCom/Sources/OldCom/TypeManager.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"

namespace VYN::KSERV {

namespace {
KERNEL_TYPE_REGISTRY* s_instance = nullptr;
}  // namespace

KERNEL_TYPE_REGISTRY::~KERNEL_TYPE_REGISTRY() {
  // The registry leaves the manager first, so the manager no longer lists it while its types are
  // released.
  TYPE_MANAGER::Instance()->RemoveRegistry(this);
  KRN::ReleaseAllKrnTypes();
}

bool KERNEL_TYPE_REGISTRY::RegisterTypes() {
  Init(SLOT_COUNT);
  const KRN::KRN_TYPE_ENTRY* table = KRN::GetKrnTypeTable();
  // Table order decides the order of creation, kernelSlot the position; sixteen types in 34 slots
  // leave the others empty.
  for (int32_t i = 0; i < KRN::KRN_TYPE_COUNT; ++i) SetTypeAt(table[i].kernelSlot, table[i].getInstance());
  ReleaseTypes();
  return TYPE_MANAGER::Instance()->AddRegistry(this);
}

KERNEL_TYPE_REGISTRY* KERNEL_TYPE_REGISTRY::Instance() {
  if (s_instance == nullptr) {
    // The pointer is set before registration, so a nested call gets this object, not a second one.
    s_instance = new KERNEL_TYPE_REGISTRY();
    s_instance->RegisterTypes();
  }
  return s_instance;
}

bool KERNEL_TYPE_REGISTRY::Exists() { return s_instance != nullptr; }

void KERNEL_TYPE_REGISTRY::Release() {
  KERNEL_TYPE_REGISTRY* instance = s_instance;
  s_instance = nullptr;
  delete instance;
}

}  // namespace VYN::KSERV

VYN_COMPILATION_INFO("KernelServ");
