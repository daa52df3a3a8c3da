/*
 * Builds the argument block for a method call: the values lie packed one after another in a byte
 * buffer, while a parallel list records the type, flags and indirection of each. The typed Push
 * methods go through PushTyped, which appends the bytes and then the entry. CallWithStack passes
 * only the bytes and their size on, so the entries serve checks such as CheckArguments, which has
 * to be called separately.
 */
#include "KernelCom/Sources/ComBasis/ExecStack.h"

#include <cstring>

#include "KernelCom/Sources/BaseType/BaseTypes.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCore/Sources/Memory/MemPoolHeader.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynTypes.h"

namespace VYN {

// PushString writes sizeof(VYN_STRING) bytes, so another string size would shift every argument
// that follows a string in the block.
static_assert(sizeof(VYN_STRING) == 12, "a string takes 12 bytes of an argument block");

// The pool is made on first use and never deleted, so a stack destroyed during program exit can
// still return its buffer.
MEM_POOL_HEADER* EXEC_STACK::GetExecStackPool() {
  static MEM_POOL_HEADER* pool = new MEM_POOL_HEADER(POOLED_CAPACITY, __FILE__, __LINE__, 16, 16);
  return pool;
}

EXEC_STACK::EXEC_STACK(int32_t initialBytes) { Reserve(initialBytes); }

EXEC_STACK::~EXEC_STACK() { ReleaseBuffer(); }

// Only ever grows: a request within the present capacity, zero and negative ones included, does
// nothing. If the pool has no buffer to give, the old buffer and its contents stay as they were.
void EXEC_STACK::Reserve(int32_t n) {
  if (n <= m_capacity) return;
  uint8_t* buffer;
  int32_t capacity;
  if (n <= POOLED_CAPACITY) {
    buffer = static_cast<uint8_t*>(GetExecStackPool()->Allocate());
    capacity = POOLED_CAPACITY;
  } else {
    buffer = new uint8_t[n];
    capacity = n;
  }
  if (buffer == nullptr) {
    ReportFailure("EXEC_STACK::Reserve: no buffer of %d bytes", n);
    return;
  }
  if (m_size > 0) std::memcpy(buffer, m_data, m_size);
  // ReleaseBuffer sets m_size to 0, so the size is kept aside and put back afterwards.
  const int32_t size = m_size;
  ReleaseBuffer();
  m_data = buffer;
  m_capacity = capacity;
  m_size = size;
}

void EXEC_STACK::ReleaseBuffer() {
  if (m_data == nullptr) return;
  // The capacity alone tells where the buffer came from. Reserve uses the heap only for sizes
  // above POOLED_CAPACITY, so a heap buffer can never have exactly that capacity.
  if (m_capacity == POOLED_CAPACITY)
    GetExecStackPool()->Free(m_data);
  else
    delete[] m_data;
  m_data = nullptr;
  m_capacity = 0;
  m_size = 0;
}

// Bytes go in without padding: a bool followed by an int takes 1 + 4 = 5 bytes, with the int at
// offset 1. On a refusal the block is left unchanged, which is how PushTyped notices it.
EXEC_STACK& EXEC_STACK::Append(const void* bytes, int32_t n) {
  if (n <= 0) {
    if (n < 0) ReportFailure("EXEC_STACK::Append: negative byte count %d", n);
    return *this;
  }
  const int64_t needed = static_cast<int64_t>(m_size) + n;
  // The limit keeps the doubling below within int32_t, and the 64-bit sum keeps this test itself
  // from overflowing.
  if (needed > INT32_MAX / 2) {
    ReportFailure("EXEC_STACK::Append: %d bytes on a block of %d is too large", n, m_size);
    return *this;
  }
  if (needed > m_capacity) {
    // Asking for twice the need makes repeated pushes cheap: 100 bytes on a full block of 300
    // reserve 800.
    Reserve(static_cast<int32_t>(2 * needed));
    if (needed > m_capacity) return *this;  // no buffer: reported by Reserve
  }
  std::memcpy(m_data + m_size, bytes, n);
  m_size = static_cast<int32_t>(needed);
  return *this;
}

EXEC_STACK& EXEC_STACK::PushTyped(const void* bytes, int32_t n, KCOM::CLASS_DESCRIPTOR* type,
                                  int32_t indirection) {
  const int32_t before = m_size;
  Append(bytes, n);
  if (m_size == before) return *this;  // nothing written: no entry
  AddArgumentEntry(type, 0, indirection);
  return *this;
}

EXEC_STACK& EXEC_STACK::PushAddress(const void* pointer, KCOM::CLASS_DESCRIPTOR* type) {
  // A 4-byte pointer: an address above 4 GB is reported and written as null.
  const P32<const void> word(pointer);
  const uint32_t raw = word.Raw();
  return PushTyped(&raw, 4, type, 1);
}

EXEC_STACK& EXEC_STACK::PushBool(bool value) {
  const uint8_t byte = value ? 1 : 0;
  return PushTyped(&byte, 1, GetBoolType(), 0);
}

EXEC_STACK& EXEC_STACK::PushChar(char value) { return PushTyped(&value, 1, GetCharType(), 0); }

EXEC_STACK& EXEC_STACK::PushShort(int16_t value) { return PushTyped(&value, 2, GetShortType(), 0); }

EXEC_STACK& EXEC_STACK::PushInt(int32_t value) { return PushTyped(&value, 4, GetIntType(), 0); }

EXEC_STACK& EXEC_STACK::PushFloat(float value) { return PushTyped(&value, 4, GetFloatType(), 0); }

// Narrowed to a float and typed as one, so a double takes 4 bytes and loses precision beyond a
// float's.
EXEC_STACK& EXEC_STACK::PushDouble(double value) {
  const float single = static_cast<float>(value);
  return PushTyped(&single, 4, GetFloatType(), 0);
}

// The string object's own bytes are copied without running its constructor, and Clear runs no
// destructor on them. The caller's string therefore has to outlive the use of the block.
EXEC_STACK& EXEC_STACK::PushString(const VYN_STRING& value) {
  return PushTyped(&value, sizeof(VYN_STRING), GetStringType(), 0);
}

EXEC_STACK& EXEC_STACK::PushComInstanceOfType(const COM_INSTANCE& reference, KCOM::CLASS_DESCRIPTOR* type) {
  const uint32_t word = reference.GetWord();
  return PushTyped(&word, 4, type, 0);
}

EXEC_STACK& EXEC_STACK::PushBoolPointer(bool* pointer) { return PushAddress(pointer, GetBoolType()); }
EXEC_STACK& EXEC_STACK::PushCharPointer(char* pointer) { return PushAddress(pointer, GetCharType()); }
EXEC_STACK& EXEC_STACK::PushShortPointer(int16_t* pointer) { return PushAddress(pointer, GetShortType()); }
EXEC_STACK& EXEC_STACK::PushIntPointer(int32_t* pointer) { return PushAddress(pointer, GetIntType()); }
EXEC_STACK& EXEC_STACK::PushFloatPointer(float* pointer) { return PushAddress(pointer, GetFloatType()); }
EXEC_STACK& EXEC_STACK::PushStringPointer(VYN_STRING* pointer) { return PushAddress(pointer, GetStringType()); }
// With no type given, GetArgumentType answers null here just as for an index out of range; the
// indirection of 1 tells the two apart.
EXEC_STACK& EXEC_STACK::PushPointer(void* pointer) { return PushAddress(pointer, nullptr); }

// The buffer and its capacity are kept, so a stack used again for the next call need not allocate.
void EXEC_STACK::Clear() {
  m_size = 0;
  m_entries.clear();
}

const EXEC_STACK::ARGUMENT_ENTRY* EXEC_STACK::GetArgumentEntry(int32_t n) const {
  if (n < 0 || n >= GetArgumentCount()) return nullptr;
  return &m_entries[n];
}

KCOM::CLASS_DESCRIPTOR* EXEC_STACK::GetArgumentType(int32_t n) const {
  const ARGUMENT_ENTRY* entry = GetArgumentEntry(n);
  return entry != nullptr ? entry->type : nullptr;
}

int32_t EXEC_STACK::GetArgumentFlags(int32_t n) const {
  const ARGUMENT_ENTRY* entry = GetArgumentEntry(n);
  return entry != nullptr ? entry->flags : 0;
}

int32_t EXEC_STACK::GetArgumentIndirection(int32_t n) const {
  const ARGUMENT_ENTRY* entry = GetArgumentEntry(n);
  return entry != nullptr ? entry->indirection : 0;
}

void EXEC_STACK::AddArgumentEntry(KCOM::CLASS_DESCRIPTOR* type, int32_t flags, int32_t indirection) {
  m_entries.push_back({type, flags, indirection});
}

namespace KCOM {

int32_t CLASS_DESCRIPTOR::CallWithStack(int32_t n, void* self, void* result, EXEC_STACK& stack) {
  return CallWithBlock(n, self, result, stack.GetData(0), stack.GetSize());
}

// Returns -1 when the counts agree. Any other value is a failure, and 0 is one of them, so the
// result must not be tested as a bool. Only the counts are compared, not the types.
int32_t CLASS_DESCRIPTOR::CheckArguments(int32_t n, const EXEC_STACK& stack) const {
  const METHOD_DESCRIPTOR* method = GetMethodDescriptor(n);
  if (method == nullptr) {
    ReportFailure("CLASS_DESCRIPTOR::CheckArguments: class %d has no method %d", m_classId, n);
    return 0;
  }
  // Method descriptors keep no parameter lists: the count is 0, so only an
  // empty stack agrees.
  const int32_t count = method->GetParameterCount();
  if (count != stack.GetArgumentCount()) {
    ReportFailure("%s::%s %d %d", m_name.GetBuffer(), METHOD_DESCRIPTOR::GetName().GetBuffer(), count,
                  stack.GetArgumentCount());
    return count;
  }
  return -1;
}

}  // namespace KCOM

}  // namespace VYN
