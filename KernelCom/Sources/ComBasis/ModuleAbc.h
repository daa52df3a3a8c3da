#pragma once
// Modules and the frame update.
//
// Each project of the engine has one MODULE_ABC subclass whose constructor
// lists the project's class descriptors and installs the project's bucket of
// the class-id table. Engine objects register per-frame callbacks in two
// lists ordered by ascending priority: every frame the application runs the
// first list (method 4 of each entry's class) and then the second (method 5).
// Classes with pause methods register for the pause and resume passes that
// the script machine triggers.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/ComTypes.h"

namespace VYN::KCOM {

class MODULE_ABC {
 public:
  // Appends the module to the global module list and installs bucket 0 of
  // the class-id table.
  MODULE_ABC();
  virtual ~MODULE_ABC();
  MODULE_ABC(const MODULE_ABC&) = delete;
  MODULE_ABC& operator=(const MODULE_ABC&) = delete;

  // Reserves room for n descriptors.
  void Init(int32_t n);
  // Adds a descriptor; beyond the reserved room it is reported and dropped.
  void AddDescriptor(CLASS_DESCRIPTOR* descriptor);
  int32_t GetDescriptorCount() const { return m_count; }
  int32_t GetDescriptorCapacity() const { return m_capacity; }
  // Null outside the descriptors added.
  CLASS_DESCRIPTOR* GetDescriptor(int32_t i) const;

 private:
  int32_t m_capacity = 0;
  int32_t m_count = 0;
  CLASS_DESCRIPTOR** m_descriptors = nullptr;
};

// One per-frame registration; the object is the callback's self (may be null).
struct MODULE_ENTRY {
  int32_t priority;
  CLASS_DESCRIPTOR* descriptor;
  void* object;
};

}  // namespace VYN::KCOM

namespace VYN {

// The global module list, in construction order.
int32_t GetModuleCount();
KCOM::MODULE_ABC* GetModule(int32_t i);
void AddModule(KCOM::MODULE_ABC* module);

// Insert into the first or second per-frame list, after the entries of equal
// or lower priority.
void RegisterModule(int32_t priority, KCOM::CLASS_DESCRIPTOR* descriptor, void* object);
void RegisterModule2(int32_t priority, KCOM::CLASS_DESCRIPTOR* descriptor, void* object);
// Remove every entry whose key is the object: for a singleton class the key
// is its current instance, otherwise the entry's object.
void UnregisterModule(void* object);
void UnregisterModule2(void* object);

// The first pass: method 4 of each entry, in order, over the entries present
// when the pass starts; an entry removed during the pass is not called after
// its removal and costs no other entry its turn, one added waits for the next
// pass. Of consecutive entries that share one callback only the first runs.
// Registering and removing cost a logarithmic number of steps whatever the
// lists' length (ModuleUpdateList.h).
void UpdateModules();
// The second pass: method 5 of every entry that has one, likewise.
void UpdateModules2();

int32_t GetUpdateModuleCount();
const KCOM::MODULE_ENTRY* GetUpdateModule(int32_t i);
int32_t GetUpdateModulePriority(int32_t i);
int32_t GetUpdateModule2Count();
const KCOM::MODULE_ENTRY* GetUpdateModule2(int32_t i);
int32_t GetUpdateModule2Priority(int32_t i);

// The pause list, without duplicates, in registration order.
void RegisterPausableClass(KCOM::CLASS_DESCRIPTOR* descriptor);
int32_t UnregisterPausableClass(KCOM::CLASS_DESCRIPTOR* descriptor);
int32_t GetPausableClassCount();
KCOM::CLASS_DESCRIPTOR* GetPausableClass(int32_t i);

// Drops every per-frame entry and the pause-list entry of a descriptor that
// goes away, so that no pass reaches a destroyed descriptor.
void ForgetModuleClass(KCOM::CLASS_DESCRIPTOR* descriptor);

// Pause: each class's pause method on its instance (singleton) or on every
// loaded object (communicator class), then the late-pause methods.
void PauseAllClasses();
// Resume: each class's resume method likewise.
void ResumeAllClasses();

}  // namespace VYN
