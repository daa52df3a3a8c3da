#pragma once
// The script class store: one CLASS_VM record per class index, filled by the
// boot section (GUID, parent, sizes, static code) and loaded on demand from
// a class file or a byte-code group; static data of every class in one
// buffer sized by the boot header; the unload queue that drops classes no
// thread has used for 100 scheduler passes, one per pass.
//
// The byte-code files: BOOT.BTC (the boot section) and CLSS%04d.BTC (one
// class section), their readers and the compiler side's writers (over the
// tool table). The readers check everything against the bytes left and
// apply a section only once it has read whole and verified: a refused
// section changes nothing (no header value, no half-built class). Data
// faults are logged as warnings naming the file and the class; the answer
// is false. Main thread only.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/BaseType/Guid.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {
class MEM_POOL_HEADER;
namespace KCORE {
class IO_STREAM;
class FILE_STREAM;
class MEM_STREAM;
}  // namespace KCORE
}  // namespace VYN

namespace VYN::VM {

class BYTE_CODE;
class CLASS_VM_INFO;
class METHOD_VM;

class CLASS_VM_STATICS {
 public:
  std::vector<BYTE_CODE*> m_constructors;
  std::vector<BYTE_CODE*> m_destructors;
  int32_t m_staticDataSize = -1;
  uint8_t* m_staticData = nullptr;
};

struct CLASS_VM_STATS {
  int32_t classes = 0;
  int32_t loadedClasses = 0;
  int32_t methods = 0;
  int32_t methodBytes = 0;
  int32_t classesWithStatics = 0;
  int32_t staticBytes = 0;
  int32_t totalBytes = 0;
};

class CLASS_VM {
 public:
  static constexpr uint32_t FLAG_PINNED = 0x01;
  static constexpr uint32_t FLAG_LOADED = 0x02;
  static constexpr uint32_t FLAG_QUEUED = 0x04;
  static constexpr uint32_t FLAG_RESIDENT = 0x08;
  static constexpr uint32_t FLAG_GROUP_HEAD = 0x10;
  static constexpr uint32_t FLAG_TOOL = 0x20;
  static constexpr int32_t UNLOAD_IDLE_PASSES = 100;
  static constexpr int32_t DEFAULT_STACK_SIZE = 16384;
  // Largest default stack size a boot section may ask for.
  static constexpr int32_t MAX_STACK_SIZE = 4 * 1024 * 1024;
  // Largest instance data a class may ask for its threads' objects (a
  // class's attributes take some hundred bytes): a larger size is damaged
  // data, and the thread is not started.
  static constexpr int32_t MAX_INSTANCE_DATA_SIZE = 4 * 1024 * 1024;

  CLASS_VM();
  ~CLASS_VM();
  // Records are never copied: both report a failure.
  CLASS_VM(const CLASS_VM&);
  CLASS_VM& operator=(const CLASS_VM&);

  // ---- the record ----
  const GUID& GetGuid() const { return m_guid; }
  GUID& GetGuid() { return m_guid; }
  uint32_t GetFlags() const { return m_flags; }
  bool HasFlag(uint32_t flag) const { return (m_flags & flag) != 0; }
  void SetFlag(uint32_t flag, bool on) { m_flags = on ? (m_flags | flag) : (m_flags & ~flag); }
  bool IsLoaded() const { return HasFlag(FLAG_LOADED); }
  CLASS_VM_INFO* GetInfo() const { return m_info; }
  CLASS_VM_STATICS* GetStatics() const { return m_statics; }
  int32_t GetInstanceDataSize() const { return m_instanceDataSize; }
  void SetInstanceDataSize(int32_t size) { m_instanceDataSize = size; }
  int32_t GetClassIndex() const { return m_classIndex; }
  void SetClassIndex(int32_t index) { m_classIndex = index; }
  int32_t GetParentIndex() const { return m_parentIndex; }
  void SetParentIndex(int32_t index) { m_parentIndex = index; }
  int32_t GetClassIndexOffset() const { return m_classIndexOffset; }
  void SetClassIndexOffset(int32_t offset) { m_classIndexOffset = offset; }
  int32_t GetUseCount() const;

  // ---- lookup and naming ----
  static int32_t GetClassCount();
  static const char* GetByteCodeFolder();
  // The folder is "Obj" (relative to the current directory) unless set.
  static void SetByteCodeFolder(const char* folder);
  static inline CLASS_VM* GetClass(int32_t index, bool stamp = false);
  static CLASS_VM* GetClassOrToolClass(int32_t index, bool stamp = false);
  static CLASS_VM* FindByGuid(const VYN_STRING& guidText);
  static VYN_STRING GetName(const CLASS_VM* record);
  static METHOD_VM* GetEntryMethod(const CLASS_VM* record);
  static int32_t GetEntryMethodNumber(const CLASS_VM* record);
  static METHOD_VM* GetExitMethod(const CLASS_VM* record);
  static METHOD_VM* FindMethodOfAddress(const CLASS_VM* record, const void* address);
  static BYTE_CODE* FindEvent(const CLASS_VM* record, int32_t key);
  static METHOD_VM* FindMethodByName(const CLASS_VM* record, const VYN_STRING& name);

  // ---- tables ----
  static void AllocateTable(int32_t count);
  static void FreeTable();
  static void CreateInfo(CLASS_VM* record);
  static void CreateStatics(CLASS_VM* record);
  // The pool of statics records (boot reader; shutdown deletes it).
  static void CreateStaticsPool(int32_t count);
  static void DestroyStaticsPool();
  static void AllocateToolTable(int32_t count);
  static void FreeToolTable();
  static int32_t GetToolClassCount();
  static CLASS_VM* GetToolClass(int32_t index, bool reset);
  static CLASS_VM* CreateToolClass(int32_t index, const VYN_STRING& name);
  static CLASS_VM* FindToolClassByName(const VYN_STRING& name);
  static BYTE_CODE* SetMethodCode(CLASS_VM* record, int32_t number, const VYN_STRING& name, BYTE_CODE* block);

  // ---- loading, use counts and unloading ----
  static bool Load(int32_t classIndex);
  static void Unload(int32_t classIndex);
  // One pass of the unload queue. inUse, when given, tells a class whose
  // code a thread still runs or will return into (a thread sleeping in a
  // method it called without holding the class): that class stays loaded
  // and queued, its idle passes counted again from 0.
  static void UnloadPass(bool (*inUse)(const CLASS_VM* record) = nullptr);
  // Whether block is code of the loaded class (a method's or its class block).
  static bool HoldsBlock(const CLASS_VM* record, const BYTE_CODE* block);
  static void ClearUnloadQueue();
  static int32_t GetUnloadQueueLength();
  // One use more / less of a loaded class; the last release queues it for
  // unloading unless it is pinned, resident or already queued.
  static void AddUse(CLASS_VM* record);
  static void Release(CLASS_VM* record);
  static void SetDebugInfoLoading(bool on);
  static bool IsDebugInfoLoading();

  // ---- static data ----
  // Null (with a warning) when the static buffer has no room.
  static uint8_t* AllocateStaticData(CLASS_VM* record, int32_t size);
  static void FreeStaticData(CLASS_VM* record);

  // ---- statistics and output ----
  static int32_t GetStructureSize();
  static CLASS_VM_STATS GetMemoryStats();
  static void ToolOutput(const char* text);

  // ---- byte-code files ----
  static VYN_STRING GetBootPath();
  static VYN_STRING GetClassPath(int32_t classIndex);
  // The file a class's code was read from, for messages, as the file layer
  // finds it (with slashes): the packed file in packed mode, else the boot
  // file for the static constructors and destructors (staticCode) and the
  // class file for the methods and the class block.
  static VYN_STRING GetCodeFileName(const CLASS_VM* record, bool staticCode);
  static bool LoadBoot();
  static bool OpenBootFile(KCORE::FILE_STREAM& stream);
  static bool OpenClassFile(KCORE::FILE_STREAM& stream, int32_t classIndex);
  // One boot section from the stream's position (to its end).
  static bool ReadBootFile(KCORE::IO_STREAM& stream);
  // One class section into the record, read no further than end (-1: the
  // stream's end).
  static bool ReadClassFile(CLASS_VM* record, KCORE::IO_STREAM& stream, int32_t end = -1);
  // Writers over the tool table (compiler side).
  static bool WriteBootFile(int32_t headerWord, int32_t stackSize);
  static bool WriteClassFile(int32_t classIndex);
  static bool WriteBootSection(KCORE::MEM_STREAM& stream, int32_t headerWord, int32_t stackSize);
  static bool WriteClassSection(KCORE::MEM_STREAM& stream, int32_t classIndex);
  static bool WriteMapFiles();
  static bool SetBootClassInFile(int32_t classIndex);
  static int32_t ReadBootHeaderWord();

  // The boot section's header values (applied once the section verified).
  static int32_t GetBootHeaderWord();
  static void SetBootHeaderWord(int32_t word);
  static int32_t GetBootClassIndex();
  static void SetBootClassIndex(int32_t index);
  static int32_t GetDefaultStackSize();
  static void SetDefaultStackSize(int32_t size);

 private:
  // Releases the code of a loaded class and deletes its info.
  void DropCode();

  GUID m_guid;
  uint32_t m_flags = 0;
  CLASS_VM_INFO* m_info = nullptr;
  CLASS_VM_STATICS* m_statics = nullptr;
  int32_t m_instanceDataSize = -1;
  int32_t m_classIndex = -1;
  int32_t m_parentIndex = -1;
  int32_t m_classIndexOffset = -1;

  friend class CLASS_VM_FILES;
};

namespace ClassStore {
extern CLASS_VM* s_table;
extern int32_t s_count;
}  // namespace ClassStore

inline CLASS_VM* CLASS_VM::GetClass(int32_t index, bool stamp) {
  if (index < 0 || index >= ClassStore::s_count) return nullptr;
  CLASS_VM* record = &ClassStore::s_table[index];
  if (stamp) record->m_classIndex = index;
  return record;
}

}  // namespace VYN::VM
