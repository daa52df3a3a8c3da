#pragma once
// Script methods and the information of a loaded script class.
//
// METHOD_VM points at its code, a BYTE_CODE block of the byte-code hash,
// held by reference count: every attachment adds one, every detachment
// takes one, and a block whose count falls to 0 leaves the hash and is
// freed unless it is permanent. CLASS_VM_INFO carries the methods of a
// loaded class (looked up by method number), its class block, its events
// (engine method number -> block), the engine class it extends and the
// number of threads using it. Main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::KCORE {
class IO_STREAM;
}
namespace VYN::KCOM {
class CLASS_DESCRIPTOR;
}

namespace VYN::VM {

class BYTE_CODE;
class CLASS_VM;
class VM_DESCRIPTOR;

class METHOD_VM {
 public:
  static constexpr uint16_t FLAG_DEFAULT = 0x0001;
  static constexpr uint16_t FLAG_ENTRY = 0x0002;
  static constexpr uint16_t FLAG_EXIT = 0x0004;
  static constexpr uint16_t FLAG_INLINE = 0x0010;
  static constexpr uint16_t FLAG_PERMANENT = 0x0020;

  METHOD_VM() = default;
  // Records are never copied: both report a failure (the copy's flags are
  // cleared).
  METHOD_VM(const METHOD_VM& other);
  METHOD_VM& operator=(const METHOD_VM& other);

  // Releases the held block (freed when its count falls to 0 and it is not
  // permanent: exactly this block leaves the hash), then holds the new one.
  void SetBlock(BYTE_CODE* block);
  BYTE_CODE* GetBlock() const { return m_block; }
  int32_t GetBlockId() const { return m_blockId; }
  void SetBlockId(int32_t id) { m_blockId = id; }
  int16_t GetNumber() const { return m_number; }
  void SetNumber(int16_t number) { m_number = number; }
  int16_t GetClassIndex() const { return m_classIndex; }
  void SetClassIndex(int16_t index) { m_classIndex = index; }
  int16_t GetArgumentSize() const { return m_argumentSize; }
  void SetArgumentSize(int16_t size) { m_argumentSize = size; }
  uint16_t GetFlags() const { return m_flags; }
  void SetFlags(uint16_t flags) { m_flags = flags; }
  bool IsEntry() const { return (m_flags & FLAG_ENTRY) != 0; }
  bool IsExit() const { return (m_flags & FLAG_EXIT) != 0; }

  // The map's name for (class index, number) when a map is loaded, else
  // "Meth_%i".
  VYN_STRING GetName() const;
  // Offset of address in the block, -1 without a block or outside it.
  int32_t GetOffset(const void* address) const;
  // The method section of a class file (compiler side): "MS", the block's
  // registry position, argument size, flags, inline code, "ME". False
  // (after the flags) when the flags ask for inline code and there is no
  // block.
  bool Write(KCORE::IO_STREAM& stream) const;

 private:
  BYTE_CODE* m_block = nullptr;
  int32_t m_blockId = -1;
  int16_t m_number = -1;
  int16_t m_classIndex = -1;
  int16_t m_argumentSize = 0;
  uint16_t m_flags = FLAG_DEFAULT;
};

struct CLASS_EVENT {
  int32_t key;       // engine method number
  BYTE_CODE* block;  // not counted; null when the id was not in the hash
};

class CLASS_VM_INFO {
 public:
  CLASS_VM_INFO() = default;
  // Frees the methods, the descriptor and the events; the blocks were
  // released by whoever unloaded the class.
  ~CLASS_VM_INFO();
  CLASS_VM_INFO(const CLASS_VM_INFO&) = delete;
  CLASS_VM_INFO& operator=(const CLASS_VM_INFO&) = delete;

  void AllocateMethods(int32_t count);
  void FreeMethods();
  // See the class store: the first record of that number; with create the
  // first free record takes it; null (reported) when none is free.
  METHOD_VM* GetMethod(int32_t number, bool create, int32_t classIndex);
  METHOD_VM* GetMethodAt(int32_t position) { return &m_methods[position]; }
  int32_t GetMethodCount() const { return m_methodCount; }

  // Releases the previous class block as METHOD_VM::SetBlock does.
  void SetClassBlock(BYTE_CODE* block);
  BYTE_CODE* GetClassBlock() const { return m_classBlock; }
  int32_t GetClassBlockId() const { return m_classBlockId; }
  void SetClassBlockId(int32_t id) { m_classBlockId = id; }

  void AddEvent(int32_t key, BYTE_CODE* block) { m_events.push_back({key, block}); }
  void ClearEvents() { m_events.clear(); }
  const std::vector<CLASS_EVENT>& GetEvents() const { return m_events; }
  BYTE_CODE* FindEvent(int32_t key) const;

  // The descriptor that makes a class with events an engine class (null
  // without events, or when the engine class does not exist).
  VM_DESCRIPTOR* GetDescriptor() const { return m_descriptor; }
  // Replaces the descriptor by a new one over the engine class.
  void CreateVmDescriptor(KCOM::CLASS_DESCRIPTOR* engineDescriptor, int32_t handlerCount, CLASS_VM* record);
  // Deletes it (its objects go back to the engine class first).
  void DestroyVmDescriptor();

  int32_t GetUseCount() const { return m_useCount; }
  void SetUseCount(int32_t count) { m_useCount = count; }
  int32_t GetEngineClassId() const { return m_engineClassId; }
  void SetEngineClassId(int32_t id) { m_engineClassId = id; }
  const VYN_STRING& GetName() const { return m_name; }
  void SetName(const VYN_STRING& name) { m_name = name; }

  // 52 + name length + 8 per event + 160 with a descriptor.
  int32_t GetSize() const;

 private:
  VYN_STRING m_name;
  std::vector<CLASS_EVENT> m_events;
  std::unique_ptr<METHOD_VM[]> m_methods;
  int32_t m_methodCount = 0;
  BYTE_CODE* m_classBlock = nullptr;
  VM_DESCRIPTOR* m_descriptor = nullptr;
  int32_t m_classBlockId = -1;
  int32_t m_useCount = 0;
  int32_t m_engineClassId = -1;
};

}  // namespace VYN::VM
