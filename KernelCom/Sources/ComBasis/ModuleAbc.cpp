/*
 * Holds the program-wide lists behind module startup, updating and pausing. Modules enter their
 * list on construction and carry a fixed-size table of class descriptors. Objects to update sit in
 * two separate lists, each run with its own method number. Pausing walks the registered classes in
 * order, then makes a second pass for those with a late-pause method; resuming is a single pass. A
 * class that goes away has to be taken out of the update and pause lists through
 * ForgetModuleClass.
 */
#include "KernelCom/Sources/ComBasis/ModuleAbc.h"

#include <algorithm>
#include <vector>

#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ModuleUpdateList.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN {

namespace {

using KCOM::CLASS_DESCRIPTOR;
using KCOM::MODULE_ENTRY;
using KCOM::MODULE_UPDATE_LIST;

// Lists created on first use and kept to the end of the process: module
// objects are static and register from their constructors.
std::vector<KCOM::MODULE_ABC*>& Modules() {
  static auto* modules = new std::vector<KCOM::MODULE_ABC*>();
  return *modules;
}

MODULE_UPDATE_LIST& UpdateList() {
  static auto* list = new MODULE_UPDATE_LIST();
  return *list;
}

MODULE_UPDATE_LIST& UpdateList2() {
  static auto* list = new MODULE_UPDATE_LIST();
  return *list;
}

std::vector<CLASS_DESCRIPTOR*>& PauseList() {
  static auto* list = new std::vector<CLASS_DESCRIPTOR*>();
  return *list;
}

// Runs `method` of a pausable class: on the instance of a singleton class,
// on every loaded object of a communicator class. Other classes have no
// objects to walk: reported and skipped.
void CallPauseMethod(CLASS_DESCRIPTOR* descriptor, int32_t method) {
  // Tested first, so a class with a singleton descriptor is handled through its one instance even
  // if it is a communicator class too.
  if (KCOM::SINGLETON_DESCRIPTOR* singleton = descriptor->AsSingleton()) {
    void* instance = singleton->GetInstancePointer();
    METHOD_CALLBACK callback = descriptor->GetMethodCallback(method);
    // No instance means nothing to pause, and none is created. The callback gets null for both
    // other pointers, so a pause or resume method of a singleton must not use arguments or write a
    // result.
    if (callback != nullptr && instance != nullptr) callback(instance, nullptr, nullptr);
  } else if (descriptor->IsCommunicatorClass()) {
    descriptor->CallOnLoadedObjects(method, false);
  } else {
    ReportFailure("PauseAllClasses: class %d has no objects to pause or resume", descriptor->GetClassId());
  }
}

}  // namespace

namespace KCOM {

MODULE_ABC::MODULE_ABC() {
  AddModule(this);
  InstallClassIdTableBucket(CLASS_ID_BUCKET_OBJECT_MODEL, CLASS_ID_BUCKET_OBJECT_MODEL_SIZE,
                            GetObjectModelClassIdBucket());
}

MODULE_ABC::~MODULE_ABC() {
  // A module that goes away leaves no stale entry in the module list.
  auto& modules = Modules();
  auto it = std::find(modules.begin(), modules.end(), this);
  if (it != modules.end()) modules.erase(it);
  // Frees only the array of pointers; the descriptors themselves are not deleted here.
  delete[] m_descriptors;
}

void MODULE_ABC::Init(int32_t n) {
  if (n < 0) n = 0;
  // Calling Init again drops all descriptors added so far and starts an empty table, so it must
  // come before the AddDescriptor calls.
  delete[] m_descriptors;
  m_descriptors = n > 0 ? new CLASS_DESCRIPTOR*[n]() : nullptr;
  m_capacity = n;
  m_count = 0;
}

void MODULE_ABC::AddDescriptor(CLASS_DESCRIPTOR* descriptor) {
  // The table never grows: after Init(2) a third descriptor is reported and left out, and the
  // count stays at 2.
  if (m_count >= m_capacity) {
    ReportFailure("MODULE_ABC::AddDescriptor: room for %d descriptors only", m_capacity);
    return;
  }
  m_descriptors[m_count++] = descriptor;
}

CLASS_DESCRIPTOR* MODULE_ABC::GetDescriptor(int32_t i) const {
  // Bounded by the count, not the capacity, so slots not yet filled are out of range.
  if (i < 0 || i >= m_count) return nullptr;
  return m_descriptors[i];
}

}  // namespace KCOM

int32_t GetModuleCount() { return static_cast<int32_t>(Modules().size()); }

KCOM::MODULE_ABC* GetModule(int32_t i) {
  const auto& modules = Modules();
  if (i < 0 || i >= static_cast<int32_t>(modules.size())) return nullptr;
  return modules[i];
}

void AddModule(KCOM::MODULE_ABC* module) { Modules().push_back(module); }

void RegisterModule(int32_t priority, CLASS_DESCRIPTOR* descriptor, void* object) {
  UpdateList().Insert(priority, descriptor, object);
}

void RegisterModule2(int32_t priority, CLASS_DESCRIPTOR* descriptor, void* object) {
  UpdateList2().Insert(priority, descriptor, object);
}

void UnregisterModule(void* object) { UpdateList().Remove(object); }

void UnregisterModule2(void* object) { UpdateList2().Remove(object); }

void UpdateModules() { UpdateList().CallEach(KCOM::METHOD_UPDATE, true); }

void UpdateModules2() { UpdateList2().CallEach(KCOM::METHOD_UPDATE2, false); }

int32_t GetUpdateModuleCount() { return UpdateList().GetCount(); }
const MODULE_ENTRY* GetUpdateModule(int32_t i) { return UpdateList().GetEntry(i); }
int32_t GetUpdateModulePriority(int32_t i) {
  const MODULE_ENTRY* entry = UpdateList().GetEntry(i);
  // An index without an entry answers 0, which a caller cannot tell from a real priority of 0;
  // GetUpdateModule tells them apart by its null.
  return entry != nullptr ? entry->priority : 0;
}
int32_t GetUpdateModule2Count() { return UpdateList2().GetCount(); }
const MODULE_ENTRY* GetUpdateModule2(int32_t i) { return UpdateList2().GetEntry(i); }
int32_t GetUpdateModule2Priority(int32_t i) {
  const MODULE_ENTRY* entry = UpdateList2().GetEntry(i);
  return entry != nullptr ? entry->priority : 0;
}

void RegisterPausableClass(CLASS_DESCRIPTOR* descriptor) {
  auto& list = PauseList();
  // A class listed twice would be paused twice in one pass. Refusing null here lets the pause and
  // resume loops use each descriptor without a check.
  if (descriptor == nullptr || std::find(list.begin(), list.end(), descriptor) != list.end()) return;
  list.push_back(descriptor);
}

int32_t UnregisterPausableClass(CLASS_DESCRIPTOR* descriptor) {
  auto& list = PauseList();
  auto it = std::find(list.begin(), list.end(), descriptor);
  if (it == list.end()) return 0;
  list.erase(it);
  return 1;
}

int32_t GetPausableClassCount() { return static_cast<int32_t>(PauseList().size()); }

CLASS_DESCRIPTOR* GetPausableClass(int32_t i) {
  const auto& list = PauseList();
  if (i < 0 || i >= static_cast<int32_t>(list.size())) return nullptr;
  return list[i];
}

// Must run while the descriptor is still valid for its lists: a pointer left in the pause list
// would be read by the next pause or resume.
void ForgetModuleClass(CLASS_DESCRIPTOR* descriptor) {
  UpdateList().Forget(descriptor);
  UpdateList2().Forget(descriptor);
  UnregisterPausableClass(descriptor);
}

void PauseAllClasses() {
  // A copy: a pause method that registers or removes a class changes the
  // list, not this pass.
  const std::vector<CLASS_DESCRIPTOR*> classes = PauseList();
  std::vector<CLASS_DESCRIPTOR*> late;
  for (CLASS_DESCRIPTOR* descriptor : classes) {
    // A class may have both methods. Its late one waits until every class in the copy has had its
    // normal pause, so with classes A and B, where only A has a late method, the order is A, B,
    // then A late.
    if (descriptor->GetLatePauseMethod() != CLASS_DESCRIPTOR::NO_METHOD) late.push_back(descriptor);
    if (descriptor->GetPauseMethod() != CLASS_DESCRIPTOR::NO_METHOD)
      CallPauseMethod(descriptor, descriptor->GetPauseMethod());
  }
  for (CLASS_DESCRIPTOR* descriptor : late) {
    // Late pausing has no singleton branch: it runs on loaded objects only, so any other class is
    // reported and the pass goes on with the next.
    if (!descriptor->IsCommunicatorClass()) {
      ReportFailure("PauseAllClasses: class %d has a late-pause method but no objects",
                    descriptor->GetClassId());
      continue;
    }
    descriptor->CallOnLoadedObjects(descriptor->GetLatePauseMethod(), true);
  }
}

void ResumeAllClasses() {
  // Copied for the same reason as in PauseAllClasses. Classes resume in registration order, the
  // order they were paused in, not the reverse. A class removed during the pass is still called,
  // so its descriptor must outlive the loop.
  const std::vector<CLASS_DESCRIPTOR*> classes = PauseList();
  for (CLASS_DESCRIPTOR* descriptor : classes)
    if (descriptor->GetResumeMethod() != CLASS_DESCRIPTOR::NO_METHOD)
      CallPauseMethod(descriptor, descriptor->GetResumeMethod());
}

}  // namespace VYN
