#pragma once
// Byte-code blocks and the process-wide hash that keeps them by block id.
//
// A BYTE_CODE block holds the code of one method body, class block, static
// constructor or static destructor, with the object constants and string
// literals its instructions collect while they run. Block data is writable
// (instructions may cache values in it) and lies in the engine heap, or in
// the byte-code allocator's buffer for the boot file's static code, so that
// every address a script sees fits a 4-byte slot.
//
// BYTE_CODE_HTBL has 16 buckets (id modulo 16 on the absolute value),
// doubly linked, newest first; an id may be present twice, lookups find the
// newer block. The block registry is the compiler side's list of blocks:
// a block's position in it is the id the writers put into files.
//
// The link pass is not built: LinkAll returns at once and the interpreter
// dispatches every instruction through its table. Main thread only.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "KernelCom/Sources/BaseType/Guid.h"

namespace VYN {
class COM_INSTANCE;
class VYN_STRING;
}  // namespace VYN

namespace VYN::VM {

class BYTE_CODE {
 public:
  static constexpr uint16_t FLAG_LINKED = 0x0004;
  static constexpr uint16_t FLAG_PERMANENT = 0x0008;

  // A heap block of size bytes (none for 0), filled from source when given,
  // zeroed otherwise.
  explicit BYTE_CODE(int32_t size, const void* source = nullptr);
  // A header over data owned elsewhere (the byte-code allocator's buffer).
  BYTE_CODE(uint8_t* foreignData, int32_t size, bool);
  ~BYTE_CODE();
  BYTE_CODE(const BYTE_CODE&) = delete;
  BYTE_CODE& operator=(const BYTE_CODE&) = delete;

  // registerIt: a heap block appended to the registry; else fromAllocator:
  // a block of the byte-code allocator (null when it has no room or none
  // exists); else a plain heap block.
  static BYTE_CODE* Create(bool registerIt, const void* source, int32_t size, int32_t unused, bool fromAllocator);
  // Back to the byte-code allocator when its pool holds the header, else
  // deleted.
  static void Free(BYTE_CODE* block);
  // Offset of address in the block's data, -1 outside (or for null).
  static int32_t Contains(const BYTE_CODE* block, const void* address);

  uint8_t* GetData() const { return m_data; }
  int32_t GetSize() const { return m_size; }
  int32_t GetId() const { return m_id; }
  void SetId(int32_t id) { m_id = id; }
  uint16_t GetFlags() const { return m_flags; }
  bool IsPermanent() const { return (m_flags & FLAG_PERMANENT) != 0; }
  void SetPermanent(bool on);
  bool IsLinked() const { return (m_flags & FLAG_LINKED) != 0; }
  int16_t GetReferenceCount() const { return m_references; }
  void AddReference() { ++m_references; }
  // One reference less; answers the count left.
  int16_t ReleaseReference() { return --m_references; }

  // Object constants and string literals of the code (kept alive with it).
  // A constant's word lies in 4 bytes of script memory of its own, which a
  // script reads (by value or by address) and may write over; the count on
  // the object is the code's own, held apart, so that the code gives back
  // exactly the count it took whatever a script left in those bytes.
  void AddObject(const COM_INSTANCE& object);
  int32_t GetObjectCount() const { return static_cast<int32_t>(m_objects.size()); }
  // The 4 bytes of script memory that hold constant i's word.
  uint8_t* GetObject(int32_t i) const { return m_objects[static_cast<size_t>(i)]; }
  void AddString(const VYN_STRING& text);
  int32_t GetStringCount() const { return static_cast<int32_t>(m_strings.size()); }
  VYN_STRING* GetString(int32_t i) const { return m_strings[static_cast<size_t>(i)]; }

  // Blocks carry no debug record in this program.
  void* GetDebugInfo() const { return nullptr; }
  void SetDebugInfo(void*) {}

  // ---- link pass (not built) ----
  static bool IsLinkEnabled() { return false; }
  static void LinkAll() {}

  // Sum of the sizes of the blocks in the hash.
  static int32_t GetTotalSize();
  static const GUID& GetBuildGuid();
  static void SetBuildGuid(const GUID& guid);

  // ---- block registry (compiler side) ----
  static int32_t GetRegistryIndex(const BYTE_CODE* block);
  static BYTE_CODE* GetRegisteredBlock(int32_t position);
  static BYTE_CODE* RegisterData(const uint8_t* data, int32_t size);
  static int32_t GetRegistryCount();
  static void DestroyRegistry();

  // Hash chain.
  BYTE_CODE* m_next = nullptr;
  BYTE_CODE* m_previous = nullptr;

 private:
  void ReleaseLists();

  std::vector<uint8_t*> m_objects;
  std::vector<COM_INSTANCE> m_objectCounts;
  std::vector<VYN_STRING*> m_strings;
  uint8_t* m_data = nullptr;
  int32_t m_id = -1;
  int32_t m_size = 0;
  uint16_t m_flags = 0;
  int16_t m_references = 0;
  bool m_ownsData = true;
};

struct BYTE_CODE_STATS {
  int32_t blocks = 0;
  int32_t bytes = 0;
  int32_t headerBytes = 0;
};

class BYTE_CODE_HTBL {
 public:
  static constexpr int32_t BUCKET_COUNT = 16;

  static void Insert(int32_t id, BYTE_CODE* block);
  static BYTE_CODE* Find(int32_t id);
  // Unlinks the first block with that id (not freed); false when none.
  static bool Remove(int32_t id);
  // Unlinks exactly this block; false when it is not in the hash.
  static bool RemoveBlock(BYTE_CODE* block);
  static int32_t GetCount();
  static BYTE_CODE* GetByOrdinal(int32_t n);
  static BYTE_CODE_STATS GetStats();
  // Unlinks and frees every block; the hash is empty.
  static void Clear();
  static int32_t BucketOf(int32_t id);
};

}  // namespace VYN::VM
