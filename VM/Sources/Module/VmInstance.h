#pragma once
// The VM singleton's instance: the lists of the maintenance purges (see
// VM_OBJECT). Shared by the module's source files only.

#include <cstdint>
#include <vector>

namespace VYN::VM::VmModule {

struct INSTANCE {
  // Old-model type ids an object purge keeps.
  std::vector<int32_t> persistentTypes;
  // Class ids a dynamic-object purge skips.
  std::vector<int32_t> excludedClasses;
  // Old-model objects a purge keeps: parallel type ids and object ids.
  std::vector<int32_t> keptTypes;
  std::vector<int32_t> keptObjects;
  std::vector<int32_t> unused;
};

// The instance, or null before the application asked for it.
INSTANCE* GetInstanceData();
// Fills the persistent type list from the old-model type manager.
void BuildPersistentTypes(INSTANCE& instance);

}  // namespace VYN::VM::VmModule
