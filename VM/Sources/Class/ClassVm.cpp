/*
 * Keeps two tables of script class records, the machine's own and one for tools, and moves a class
 * between a bare record and a record with code. Load brings in the parents first, then the class
 * itself, from a byte-code group or a class file; AddUse and Release count its users. The last
 * release puts the class in a queue, which UnloadPass ages until it drops the code while the
 * record stays. Statics are held apart from the code, so they outlive an unload. They return to
 * the pool and buffer they came from, so they must be given back before either is replaced.
 */
#include "VM/Sources/Class/ClassVm.h"

#include <cstring>
#include <new>

#include "KernelCore/Sources/Memory/MemPoolHeader.h"
#include "KernelCore/Sources/Stream/FileStream.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "VM/Sources/ByteCode/BufferAllocator.h"
#include "VM/Sources/ByteCode/ByteCode.h"
#include "VM/Sources/ByteCode/MapFile.h"
#include "VM/Sources/ByteCode/PackedFile.h"
#include "VM/Sources/Class/MethodVm.h"
#include "VM/Sources/Debug/InfoDebug.h"

namespace VYN::VM {

namespace ClassStore {
// A released class waiting to be unloaded. The pointer leads into a class table, so the entry is
// void once that table is freed; idlePasses counts the passes sat through since the class was
// queued or last found in use.
struct QUEUE_ENTRY {
  CLASS_VM* record;
  int32_t idlePasses;
};
CLASS_VM* s_table = nullptr;
int32_t s_count = 0;
CLASS_VM* s_tools = nullptr;
int32_t s_toolCount = 0;
MEM_POOL_HEADER* s_staticsPool = nullptr;
bool s_debugInfoLoading = true;
// The queue is built on first use and never deleted, so it still exists for calls made while
// static objects are destroyed at exit.
std::vector<QUEUE_ENTRY>& Queue() {
  static std::vector<QUEUE_ENTRY>* queue = new std::vector<QUEUE_ENTRY>();
  return *queue;
}
VYN_STRING& Folder() {
  static VYN_STRING* folder = new VYN_STRING("Obj");
  return *folder;
}
int32_t s_headerWord = 0;
int32_t s_bootClassIndex = -1;
int32_t s_stackSize = CLASS_VM::DEFAULT_STACK_SIZE;

// Undoes TakeStatics. The static data goes back first, because its address and size are read from
// the record about to be destroyed. Contains tells pool memory from memory taken with operator new
// while there was no pool, and the destructor is called by hand because neither way of freeing
// runs it.
void ReturnStatics(CLASS_VM_STATICS* statics) {
  if (!statics) return;
  if (statics->m_staticData) STATIC_ALLOCATOR::Free(statics->m_staticData, statics->m_staticDataSize);
  statics->~CLASS_VM_STATICS();
  if (s_staticsPool && s_staticsPool->Contains(statics))
    s_staticsPool->Free(statics);
  else
    ::operator delete(statics);
}

// Placement new builds the record in memory from either source, so it has to go back through
// ReturnStatics: a plain delete would hand pool memory to the global heap.
CLASS_VM_STATICS* TakeStatics() {
  void* memory = s_staticsPool ? s_staticsPool->Allocate() : ::operator new(sizeof(CLASS_VM_STATICS));
  return new (memory) CLASS_VM_STATICS();
}
}  // namespace ClassStore

CLASS_VM::CLASS_VM() { m_guid.Clear(); }

CLASS_VM::~CLASS_VM() {
  DropCode();
  ClassStore::ReturnStatics(m_statics);
  m_statics = nullptr;
}

// The new record starts blank instead of taking over the source's pointers: with m_info or
// m_statics shared, both destructors would free the same objects.
CLASS_VM::CLASS_VM(const CLASS_VM&) {
  m_guid.Clear();
  ReportFailure("CLASS_VM records are not copied");
}

// The target keeps its own code and statics unchanged; only the failure is reported.
CLASS_VM& CLASS_VM::operator=(const CLASS_VM&) {
  ReportFailure("CLASS_VM records are not assigned");
  return *this;
}

int32_t CLASS_VM::GetUseCount() const { return m_info ? m_info->GetUseCount() : 0; }

// Blocks are detached from the methods and the class while the info still exists, then the info
// goes. The use count lives in the info and is lost with it, so GetUseCount answers 0 afterwards.
// Clearing FLAG_LOADED lets Load read the class again. A record without info is left as it is.
void CLASS_VM::DropCode() {
  if (!m_info) return;
  for (int32_t i = 0; i < m_info->GetMethodCount(); ++i)
    if (m_info->GetMethodAt(i)->GetBlock()) m_info->GetMethodAt(i)->SetBlock(nullptr);
  if (m_info->GetClassBlock()) m_info->SetClassBlock(nullptr);
  m_info->FreeMethods();
  m_info->ClearEvents();
  m_info->DestroyVmDescriptor();
  delete m_info;
  m_info = nullptr;
  m_flags &= ~FLAG_LOADED;
}

// ---- lookup and naming ----

int32_t CLASS_VM::GetClassCount() { return ClassStore::s_count; }
const char* CLASS_VM::GetByteCodeFolder() { return ClassStore::Folder().GetBuffer(); }
void CLASS_VM::SetByteCodeFolder(const char* folder) { ClassStore::Folder() = folder ? folder : "Obj"; }

// The main table wins wherever it has the index. With 10 classes and 12 tool classes, index 5
// gives the main record and index 11 the tool record; a negative index or 12 gives null.
CLASS_VM* CLASS_VM::GetClassOrToolClass(int32_t index, bool stamp) {
  if (index >= 0 && index < ClassStore::s_count) return GetClass(index, stamp);
  if (index >= 0 && index < ClassStore::s_toolCount) {
    CLASS_VM* record = &ClassStore::s_tools[index];
    if (stamp) record->m_classIndex = index;
    return record;
  }
  return nullptr;
}

// A linear search of the main table; tool classes are not looked at, and text that does not parse
// as a GUID gives null.
CLASS_VM* CLASS_VM::FindByGuid(const VYN_STRING& guidText) {
  GUID guid;
  guid.Clear();
  if (!guid.FromString(guidText)) return nullptr;
  for (int32_t i = 0; i < ClassStore::s_count; ++i)
    if (ClassStore::s_table[i].m_guid == guid) return &ClassStore::s_table[i];
  return nullptr;
}

// Takes the first name available: the one in the info, then the map file's, then one made from the
// index, such as CLASS_7. An unloaded class has no info, so its name can change in messages once
// it is loaded.
VYN_STRING CLASS_VM::GetName(const CLASS_VM* record) {
  if (!record) return VYN_STRING();
  if (record->m_info && !record->m_info->GetName().IsEmpty()) return record->m_info->GetName();
  if (MAP_FILE::Instance().IsLoaded()) return MAP_FILE::Instance().GetClassName(record->m_classIndex);
  VYN_STRING name;
  name.Format("CLASS_%i", record->m_classIndex);
  return name;
}

namespace ClassStore {
// When several methods carry the flag, the first in the info's order is taken. A class whose code
// is not loaded has no info and gives null, just like one without such a method.
METHOD_VM* FirstWithFlag(const CLASS_VM* record, uint16_t flag) {
  if (!record || !record->GetInfo()) return nullptr;
  CLASS_VM_INFO* info = record->GetInfo();
  for (int32_t i = 0; i < info->GetMethodCount(); ++i)
    if (info->GetMethodAt(i)->GetFlags() & flag) return info->GetMethodAt(i);
  return nullptr;
}
}  // namespace ClassStore

METHOD_VM* CLASS_VM::GetEntryMethod(const CLASS_VM* record) {
  return ClassStore::FirstWithFlag(record, METHOD_VM::FLAG_ENTRY);
}

int32_t CLASS_VM::GetEntryMethodNumber(const CLASS_VM* record) {
  METHOD_VM* method = GetEntryMethod(record);
  return method ? method->GetNumber() : -1;
}

METHOD_VM* CLASS_VM::GetExitMethod(const CLASS_VM* record) {
  return ClassStore::FirstWithFlag(record, METHOD_VM::FLAG_EXIT);
}

// A block's Contains answers a negative value for an address outside it, so 0, the very start,
// still counts as a hit. Static constructors and destructors are not methods and are not searched.
METHOD_VM* CLASS_VM::FindMethodOfAddress(const CLASS_VM* record, const void* address) {
  if (!record || !record->IsLoaded() || !record->m_info) return nullptr;
  for (int32_t i = 0; i < record->m_info->GetMethodCount(); ++i) {
    METHOD_VM* method = record->m_info->GetMethodAt(i);
    if (BYTE_CODE::Contains(method->GetBlock(), address) >= 0) return method;
  }
  return nullptr;
}

bool CLASS_VM::HoldsBlock(const CLASS_VM* record, const BYTE_CODE* block) {
  // A null block is refused up front, since a method without code also holds null and would seem
  // to match.
  if (!record || !record->m_info || !block) return false;
  if (record->m_info->GetClassBlock() == block) return true;
  for (int32_t i = 0; i < record->m_info->GetMethodCount(); ++i)
    if (record->m_info->GetMethodAt(i)->GetBlock() == block) return true;
  return false;
}

BYTE_CODE* CLASS_VM::FindEvent(const CLASS_VM* record, int32_t key) {
  return record && record->m_info ? record->m_info->FindEvent(key) : nullptr;
}

METHOD_VM* CLASS_VM::FindMethodByName(const CLASS_VM* record, const VYN_STRING& name) {
  if (!record || !record->m_info) return nullptr;
  for (int32_t i = 0; i < record->m_info->GetMethodCount(); ++i)
    if (record->m_info->GetMethodAt(i)->GetName() == name) return record->m_info->GetMethodAt(i);
  return nullptr;
}

// ---- tables ----

void CLASS_VM::AllocateTable(int32_t count) {
  FreeTable();
  if (count <= 0) return;
  ClassStore::s_table = new CLASS_VM[static_cast<size_t>(count)];
  ClassStore::s_count = count;
}

void CLASS_VM::FreeTable() {
  // Queue entries point into the table.
  ClearUnloadQueue();
  // Each record's destructor drops its code and returns its statics here, so the pool and the
  // static allocator must still be the ones they were taken from.
  delete[] ClassStore::s_table;
  ClassStore::s_table = nullptr;
  ClassStore::s_count = 0;
}

// Old code is dropped first, which also clears FLAG_LOADED. The record then has an info but does
// not count as loaded until ApplyClass sets the flag.
void CLASS_VM::CreateInfo(CLASS_VM* record) {
  if (!record) return;
  record->DropCode();
  record->m_info = new CLASS_VM_INFO();
}

void CLASS_VM::CreateStatics(CLASS_VM* record) {
  if (!record) return;
  ClassStore::ReturnStatics(record->m_statics);
  record->m_statics = ClassStore::TakeStatics();
}

void CLASS_VM::CreateStaticsPool(int32_t count) {
  DestroyStaticsPool();
  // A boot section without static classes passes 0; the pool is then made for one record instead.
  const int32_t n = count > 0 ? count : 1;
  ClassStore::s_staticsPool =
      new MEM_POOL_HEADER(static_cast<int32_t>(sizeof(CLASS_VM_STATICS)), "ClassVMStatics", 370, n, n);
}

void CLASS_VM::DestroyStaticsPool() {
  // Records still holding statics from the pool give them back first.
  for (int32_t i = 0; i < ClassStore::s_count; ++i) {
    ClassStore::ReturnStatics(ClassStore::s_table[i].m_statics);
    // Without this the record's destructor would return the same statics a second time, after the
    // pool is gone.
    ClassStore::s_table[i].m_statics = nullptr;
  }
  for (int32_t i = 0; i < ClassStore::s_toolCount; ++i) {
    ClassStore::ReturnStatics(ClassStore::s_tools[i].m_statics);
    ClassStore::s_tools[i].m_statics = nullptr;
  }
  delete ClassStore::s_staticsPool;
  ClassStore::s_staticsPool = nullptr;
}

void CLASS_VM::AllocateToolTable(int32_t count) {
  FreeToolTable();
  if (count <= 0) return;
  ClassStore::s_tools = new CLASS_VM[static_cast<size_t>(count)];
  ClassStore::s_toolCount = count;
}

void CLASS_VM::FreeToolTable() {
  delete[] ClassStore::s_tools;
  ClassStore::s_tools = nullptr;
  ClassStore::s_toolCount = 0;
}

int32_t CLASS_VM::GetToolClassCount() { return ClassStore::s_toolCount; }

// With reset, the entry starts over: the index is stamped and its info and statics are replaced by
// empty ones. Without it, the entry comes back as it stands, and its info and statics may be null.
CLASS_VM* CLASS_VM::GetToolClass(int32_t index, bool reset) {
  if (ClassStore::s_toolCount == 0 || index < 0 || index >= ClassStore::s_toolCount) return nullptr;
  CLASS_VM* record = &ClassStore::s_tools[index];
  if (reset) {
    record->m_classIndex = index;
    CreateInfo(record);
    CreateStatics(record);
  }
  return record;
}

CLASS_VM* CLASS_VM::CreateToolClass(int32_t index, const VYN_STRING& name) {
  CLASS_VM* record = GetToolClass(index, true);
  if (!record) return nullptr;
  record->m_flags |= FLAG_TOOL;
  record->m_info->SetName(name);
  return record;
}

CLASS_VM* CLASS_VM::FindToolClassByName(const VYN_STRING& name) {
  // The comparison goes through GetName, so an entry without a name of its own can be found by its
  // map or index name.
  for (int32_t i = 0; i < ClassStore::s_toolCount; ++i)
    if (GetName(&ClassStore::s_tools[i]) == name) return &ClassStore::s_tools[i];
  return nullptr;
}

// The method is looked up by number and the name is ignored. Null means there was no info or no
// method, but also comes back when the block passed in was null.
BYTE_CODE* CLASS_VM::SetMethodCode(CLASS_VM* record, int32_t number, const VYN_STRING&, BYTE_CODE* block) {
  if (!record || !record->m_info) return nullptr;
  METHOD_VM* method = record->m_info->GetMethod(number, true, record->m_classIndex);
  if (!method) return nullptr;
  method->SetBlock(block);
  return block;
}

// ---- loading ----

bool CLASS_VM::Load(int32_t classIndex) {
  CLASS_VM* record = GetClass(classIndex);
  if (!record) {
    LogWarning("Script class %d does not exist", classIndex);
    return false;
  }
  if (record->IsLoaded()) return true;
  // The boot refused parent cycles; the depth bound keeps a corrupt table
  // from recursing without end all the same.
  int32_t depth = 0;
  // Each record with a parent counts one step, so a sound chain among 3 classes takes at most 2
  // steps, while a cycle reaches a fourth step and is refused. A parent index outside the table
  // ends the walk and fails in the recursive Load below.
  for (CLASS_VM* at = record; at && at->m_parentIndex != -1; at = GetClass(at->m_parentIndex))
    if (++depth > ClassStore::s_count) {
      LogWarning("Script class %d: its parents form a cycle", classIndex);
      return false;
    }
  // Parents load before the child, from the root down. If the child then fails, the parents that
  // did load stay loaded. Load itself adds no use.
  if (record->m_parentIndex != -1 && !Load(record->m_parentIndex)) return false;
  bool loaded = false;
  if (BYTE_CODE_PACKED_FILE::IsPackedMode()) {
    loaded = BYTE_CODE_PACKED_FILE::Instance().LoadClassGroup(classIndex);
  } else {
    KCORE::FILE_STREAM stream;
    if (!OpenClassFile(stream, classIndex)) {
      LogWarning("Script class %d: cannot open %s", classIndex, GetCodeFileName(record, false).GetBuffer());
      return false;
    }
    loaded = ReadClassFile(record, stream);
  }
  // The class keeps its code whether or not its debug information reads.
  if (loaded && ClassStore::s_debugInfoLoading) INFO_DEBUG::ReadClassFile(classIndex);
  return loaded;
}

// Neither the use count nor the pinned flag is looked at here; UnloadPass checks them before it
// calls.
void CLASS_VM::Unload(int32_t classIndex) {
  CLASS_VM* record = GetClass(classIndex);
  if (!record) return;
  if (record->HasFlag(FLAG_GROUP_HEAD)) {
    // Cleared before the call, so that an Unload of this class made while its group goes away does
    // not ask for the group again. The class drops its own code even if the group refuses.
    record->m_flags &= ~FLAG_GROUP_HEAD;
    if (!BYTE_CODE_PACKED_FILE::Instance().UnloadGroupOf(classIndex))
      LogWarning("Script class %s: its byte-code group could not be unloaded", GetName(record).GetBuffer());
  }
  record->DropCode();
}

void CLASS_VM::UnloadPass(bool (*inUse)(const CLASS_VM* record)) {
  std::vector<ClassStore::QUEUE_ENTRY>& queue = ClassStore::Queue();
  // Runs from the back, so erasing entry i does not shift the entries still to be visited.
  for (size_t i = queue.size(); i-- > 0;) {
    CLASS_VM* record = queue[i].record;
    // A class used again or pinned since it was queued leaves the queue here. Its flag must be
    // cleared too, or Release would take it for queued and never queue it again.
    if (record->GetUseCount() != 0 || record->HasFlag(FLAG_PINNED)) {
      record->m_flags &= ~FLAG_QUEUED;
      queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    // The callback is asked only about a class that has waited its full time, and sets it back to
    // 0 passes when a thread still needs the code.
    if (queue[i].idlePasses >= UNLOAD_IDLE_PASSES && inUse != nullptr && inUse(record)) {
      queue[i].idlePasses = 0;
      continue;
    }
    if (queue[i].idlePasses >= UNLOAD_IDLE_PASSES) {
      // Entry and flag go before Unload, because unloading a group releases its other classes and
      // so can add entries to this same queue. Returning right after keeps the loop from going on
      // with an index into a changed queue, and limits a pass to one unload.
      queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(i));
      record->m_flags &= ~FLAG_QUEUED;
      Unload(record->m_classIndex);
      return;
    }
    // A class enters with 0, reaches 100 on its hundredth pass and is unloaded on the next.
    // Entries in front of an unloaded one are not aged in that pass.
    ++queue[i].idlePasses;
  }
}

void CLASS_VM::ClearUnloadQueue() { ClassStore::Queue().clear(); }
int32_t CLASS_VM::GetUnloadQueueLength() { return static_cast<int32_t>(ClassStore::Queue().size()); }

void CLASS_VM::AddUse(CLASS_VM* record) {
  if (record && record->m_info) record->m_info->SetUseCount(record->m_info->GetUseCount() + 1);
}

// The stored count stops at 0: releasing from 2 leaves 1 and returns, while releasing from 1 or 0
// stores 0 and goes on to the queue. FLAG_QUEUED keeps a class from being entered twice.
void CLASS_VM::Release(CLASS_VM* record) {
  if (!record || !record->m_info) return;
  const int32_t count = record->m_info->GetUseCount() - 1;
  record->m_info->SetUseCount(count > 0 ? count : 0);
  if (count > 0) return;
  if (record->m_flags & (FLAG_PINNED | FLAG_RESIDENT | FLAG_QUEUED)) return;
  ClassStore::Queue().push_back({record, 0});
  record->m_flags |= FLAG_QUEUED;
}

void CLASS_VM::SetDebugInfoLoading(bool on) { ClassStore::s_debugInfoLoading = on; }
bool CLASS_VM::IsDebugInfoLoading() { return ClassStore::s_debugInfoLoading; }

// ---- static data ----

uint8_t* CLASS_VM::AllocateStaticData(CLASS_VM* record, int32_t size) {
  if (!record || !record->m_statics) return nullptr;
  // Static constructors run again after a script error or a restart of the
  // threads: the class keeps its block (cleared), as the buffer is sized
  // for one block per class.
  if (record->m_statics->m_staticData && size <= record->m_statics->m_staticDataSize) {
    std::memset(record->m_statics->m_staticData, 0, static_cast<size_t>(size > 0 ? size : 0));
    return record->m_statics->m_staticData;
  }
  FreeStaticData(record);
  uint8_t* data = STATIC_ALLOCATOR::Allocate(size);
  if (!data && size > 0)
    LogWarning("Script class %s: no room for %d bytes of static data", GetName(record).GetBuffer(), size);
  record->m_statics->m_staticData = data;
  return data;
}

// Only the pointer is cleared. The size from the boot section stays, as the class needs it when
// its static data is allocated again.
void CLASS_VM::FreeStaticData(CLASS_VM* record) {
  if (!record || !record->m_statics || !record->m_statics->m_staticData) return;
  STATIC_ALLOCATOR::Free(record->m_statics->m_staticData, record->m_statics->m_staticDataSize);
  record->m_statics->m_staticData = nullptr;
}

// ---- statistics and output ----

int32_t CLASS_VM::GetStructureSize() {
  // An estimate from fixed sizes: 44 bytes a class and 16 a method, plus their names. A loaded
  // class with 2 methods adds 44 + 32 = 76 bytes before names.
  int32_t total = 0;
  for (int32_t i = 0; i < ClassStore::s_count; ++i) {
    const CLASS_VM& record = ClassStore::s_table[i];
    total += 44 + GetName(&record).GetSize();
    if (record.IsLoaded() && record.m_info)
      for (int32_t m = 0; m < record.m_info->GetMethodCount(); ++m)
        total += 16 + record.m_info->GetMethodAt(m)->GetName().GetSize();
  }
  return total;
}

CLASS_VM_STATS CLASS_VM::GetMemoryStats() {
  CLASS_VM_STATS stats;
  stats.classes = ClassStore::s_count;
  for (int32_t i = 0; i < ClassStore::s_count; ++i) {
    const CLASS_VM& record = ClassStore::s_table[i];
    stats.totalBytes += 44;
    if (record.m_statics) {
      ++stats.classesWithStatics;
      // The size is -1 until the boot section or a tool sets it, and must not lower the sum. These
      // bytes are reported on their own and are not part of totalBytes.
      stats.staticBytes += record.m_statics->m_staticDataSize > 0 ? record.m_statics->m_staticDataSize : 0;
      stats.totalBytes += 32;
    }
    if (record.IsLoaded() && record.m_info) {
      ++stats.loadedClasses;
      stats.methods += record.m_info->GetMethodCount();
      stats.totalBytes += record.m_info->GetSize();
    }
  }
  stats.methodBytes = 16 * stats.methods;
  return stats;
}

// The text is passed as an argument, not as the format, so a percent sign in it prints as it is.
void CLASS_VM::ToolOutput(const char* text) { LogMessage("%s", text ? text : ""); }

// ---- boot header values ----

int32_t CLASS_VM::GetBootHeaderWord() { return ClassStore::s_headerWord; }
void CLASS_VM::SetBootHeaderWord(int32_t word) { ClassStore::s_headerWord = word; }
int32_t CLASS_VM::GetBootClassIndex() { return ClassStore::s_bootClassIndex; }
void CLASS_VM::SetBootClassIndex(int32_t index) { ClassStore::s_bootClassIndex = index; }
int32_t CLASS_VM::GetDefaultStackSize() { return ClassStore::s_stackSize; }
void CLASS_VM::SetDefaultStackSize(int32_t size) { ClassStore::s_stackSize = size; }

}  // namespace VYN::VM
