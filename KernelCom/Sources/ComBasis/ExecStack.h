#pragma once
// Execution stack: builds the argument block of a call by method number.
//
// An argument block holds the arguments in declaration order, each with the
// bytes of its value, with no alignment and no padding: bool and char 1 byte,
// short 2, int and float 4, string 12 (the three words of the caller's
// VYN_STRING: a second view of it, not a copy), a reference to an object 4
// (the reference word, no reference taken), a geometric value its full size,
// a value passed by pointer 4 (the pointer, which must lie in the low 4 GB).
// Each typed push also records an argument entry telling the value's type.
//
// Buffers of 1024 bytes come from a shared pool, larger ones from the engine
// heap; a stack reused with Clear keeps its buffer, and growth doubles the
// needed size.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComTypes.h"

namespace VYN {

class COM_INSTANCE;
class MEM_POOL_HEADER;

class EXEC_STACK {
 public:
  static constexpr int32_t POOLED_CAPACITY = 1024;

  struct ARGUMENT_ENTRY {
    KCOM::CLASS_DESCRIPTOR* type;  // null for an untyped pointer
    int32_t flags;                 // 0 for every push
    int32_t indirection;           // 0 a value, 1 a value passed by pointer
  };

  explicit EXEC_STACK(int32_t initialBytes = 0);
  ~EXEC_STACK();
  EXEC_STACK(const EXEC_STACK&) = delete;
  EXEC_STACK& operator=(const EXEC_STACK&) = delete;

  // Makes room for n bytes: a pool buffer of 1024 for n up to 1024, a heap
  // block of exactly n above. The bytes in use move to the new buffer.
  void Reserve(int32_t n);
  // Gives the buffer back (pool or heap); the stack is left without one.
  void ReleaseBuffer();
  // Appends raw bytes without an argument entry (geometric values).
  EXEC_STACK& Append(const void* bytes, int32_t n);

  EXEC_STACK& PushBool(bool value);
  EXEC_STACK& PushChar(char value);
  EXEC_STACK& PushShort(int16_t value);
  EXEC_STACK& PushInt(int32_t value);
  EXEC_STACK& PushFloat(float value);
  // Written in single precision, typed float.
  EXEC_STACK& PushDouble(double value);
  // The string's three words; the string must stay alive and unchanged until
  // the call returns, and the stack never destroys it.
  EXEC_STACK& PushString(const VYN_STRING& value);
  // The reference word, typed with the class of the referenced object (which
  // is loaded if it is not). Defined with the counted references.
  EXEC_STACK& PushComInstance(const COM_INSTANCE& reference);
  // The reference word with a type the caller already knows.
  EXEC_STACK& PushComInstanceOfType(const COM_INSTANCE& reference, KCOM::CLASS_DESCRIPTOR* type);
  EXEC_STACK& PushBoolPointer(bool* pointer);
  EXEC_STACK& PushCharPointer(char* pointer);
  EXEC_STACK& PushShortPointer(int16_t* pointer);
  EXEC_STACK& PushIntPointer(int32_t* pointer);
  EXEC_STACK& PushFloatPointer(float* pointer);
  EXEC_STACK& PushStringPointer(VYN_STRING* pointer);
  EXEC_STACK& PushPointer(void* pointer);

  // Empties the block and the entries; the buffer stays.
  void Clear();

  // Address of the block's byte at offset; null without a buffer.
  uint8_t* GetData(int32_t offset = 0) const { return m_data != nullptr ? m_data + offset : nullptr; }
  int32_t GetSize() const { return m_size; }
  void SetSize(int32_t size) { m_size = size; }
  int32_t GetCapacity() const { return m_capacity; }

  int32_t GetArgumentCount() const { return static_cast<int32_t>(m_entries.size()); }
  const ARGUMENT_ENTRY* GetArgumentEntry(int32_t n) const;
  KCOM::CLASS_DESCRIPTOR* GetArgumentType(int32_t n) const;
  int32_t GetArgumentFlags(int32_t n) const;
  int32_t GetArgumentIndirection(int32_t n) const;
  void AddArgumentEntry(KCOM::CLASS_DESCRIPTOR* type, int32_t flags, int32_t indirection);

  // The pool of 1024-byte buffers shared by every stack.
  static MEM_POOL_HEADER* GetExecStackPool();

 private:
  // Appends n bytes and an argument entry.
  EXEC_STACK& PushTyped(const void* bytes, int32_t n, KCOM::CLASS_DESCRIPTOR* type, int32_t indirection);
  EXEC_STACK& PushAddress(const void* pointer, KCOM::CLASS_DESCRIPTOR* type);

  int32_t m_capacity = 0;
  int32_t m_size = 0;
  uint8_t* m_data = nullptr;
  std::vector<ARGUMENT_ENTRY> m_entries;
};

}  // namespace VYN
