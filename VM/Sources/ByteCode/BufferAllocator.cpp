/*
 * Carves script byte code and static data out of buffers that are allocated once, zero-filled and
 * entered in SCRIPT_MEMORY for as long as they live. Two process-wide pointers hold the current
 * allocators. Replacing or destroying one frees its whole buffer, so whatever still points into it
 * must be gone first. A byte code block has two parts, a header from the pool and bytes from the
 * buffer, and BYTE_CODE::Free asks Owns whether a block has to come back here.
 */
#include "VM/Sources/ByteCode/BufferAllocator.h"

#include <cstring>
#include <new>

#include "KernelCore/Sources/Memory/MemPoolHeader.h"
#include "VM/Sources/ByteCode/ByteCode.h"
#include "VM/Sources/Interpreter/Interpreter.h"

namespace VYN::VM {

namespace AllocatorState {
BYTE_CODE_ALLOCATOR* s_byteCode = nullptr;
BUFFER_ALLOCATOR* s_static = nullptr;
}  // namespace AllocatorState

BUFFER_ALLOCATOR::BUFFER_ALLOCATOR(int32_t size, bool code) : m_size(size > 0 ? size : 0), m_free(m_size) {
  // At least 4 bytes so that the base is a real, 4-aligned address.
  m_base = new uint8_t[static_cast<size_t>(m_size > 0 ? m_size : 4)];
  // BYTE_CODE::Create leaves the bytes of a block as they are when it has no source, so such a
  // block reads as zeros.
  std::memset(m_base, 0, static_cast<size_t>(m_size > 0 ? m_size : 4));
  m_cursor = m_base;
  SCRIPT_MEMORY::AddBlock(m_base, m_size, code);
}

BUFFER_ALLOCATOR::~BUFFER_ALLOCATOR() {
  SCRIPT_MEMORY::RemoveBlock(m_base);
  delete[] m_base;
  m_base = nullptr;
  m_cursor = nullptr;
  m_size = 0;
  m_free = 0;
}

uint8_t* BUFFER_ALLOCATOR::Allocate(int32_t n) {
  if (n < 0 || n > GetLeft()) return nullptr;
  uint8_t* result = m_cursor;
  const uintptr_t end = reinterpret_cast<uintptr_t>(m_cursor) + static_cast<uintptr_t>(n);
  // The rounded end is capped at the end of the buffer. With 10 bytes in all and the cursor at 8,
  // a request for 2 rounds to 12, so the cursor moves by 2 only and GetLeft answers 0, not a
  // negative number.
  const uintptr_t next = (end + 3) & ~uintptr_t(3);
  const uintptr_t limit = reinterpret_cast<uintptr_t>(m_base) + static_cast<uintptr_t>(m_size);
  const uintptr_t moved = (next <= limit ? next : limit) - reinterpret_cast<uintptr_t>(m_cursor);
  m_cursor += moved;
  m_free -= static_cast<int32_t>(moved);
  return result;
}

int32_t BUFFER_ALLOCATOR::Free(void* pointer, int32_t n) {
  if (!pointer || n < 0) return 0;
  const uintptr_t start = reinterpret_cast<uintptr_t>(pointer);
  // Rounds the end address as Allocate does: 5 bytes at an aligned address count as 8. Only m_free
  // changes; the cursor and GetLeft stay.
  const uintptr_t end = (start + static_cast<uintptr_t>(n) + 3) & ~uintptr_t(3);
  const int32_t amount = static_cast<int32_t>(end - start);
  m_free += amount;
  return amount;
}

bool BUFFER_ALLOCATOR::Holds(const void* pointer) const {
  const uint8_t* at = static_cast<const uint8_t*>(pointer);
  return at >= m_base && at < m_base + m_size;
}

BYTE_CODE_ALLOCATOR::BYTE_CODE_ALLOCATOR(int32_t blockCount, int32_t byteCount) : BUFFER_ALLOCATOR(byteCount, true) {
  const int32_t count = blockCount > 0 ? blockCount : 1;
  m_headers = new MEM_POOL_HEADER(static_cast<int32_t>(sizeof(BYTE_CODE)), "ByteCodeAllocator", 109, count, count);
}

BYTE_CODE_ALLOCATOR::~BYTE_CODE_ALLOCATOR() {
  delete m_headers;
  m_headers = nullptr;
}

BYTE_CODE* BYTE_CODE_ALLOCATOR::AllocateBlock(int32_t n) {
  uint8_t* data = Allocate(n);
  if (!data && n != 0) return nullptr;
  void* header = m_headers->Allocate();
  // An empty block gets a header but null data, so it never carries the address of the next
  // block's bytes.
  return new (header) BYTE_CODE(n > 0 ? data : nullptr, n > 0 ? n : 0, true);
}

void BYTE_CODE_ALLOCATOR::FreeBlock(BYTE_CODE* block) {
  if (!block) return;
  // Data and size are read before the destructor clears m_data, and the slot goes back last
  // because the object lives in it.
  Free(block->GetData(), block->GetSize());
  block->~BYTE_CODE();
  m_headers->Free(block);
}

bool BYTE_CODE_ALLOCATOR::Owns(const BYTE_CODE* block) const { return block && m_headers->Contains(block); }

BYTE_CODE_ALLOCATOR* BYTE_CODE_ALLOCATOR::Get() { return AllocatorState::s_byteCode; }

void BYTE_CODE_ALLOCATOR::Set(BYTE_CODE_ALLOCATOR* allocator) {
  // Without this test, setting the current allocator again would delete it and keep its address.
  if (AllocatorState::s_byteCode == allocator) return;
  delete AllocatorState::s_byteCode;
  AllocatorState::s_byteCode = allocator;
}

void BYTE_CODE_ALLOCATOR::Destroy() { Set(nullptr); }

void STATIC_ALLOCATOR::Create(int32_t byteCount) {
  delete AllocatorState::s_static;
  AllocatorState::s_static = new BUFFER_ALLOCATOR(byteCount);
}

uint8_t* STATIC_ALLOCATOR::Allocate(int32_t n) {
  return AllocatorState::s_static ? AllocatorState::s_static->Allocate(n) : nullptr;
}

int32_t STATIC_ALLOCATOR::Free(void* pointer, int32_t n) {
  return AllocatorState::s_static ? AllocatorState::s_static->Free(pointer, n) : 0;
}

void STATIC_ALLOCATOR::Destroy() {
  delete AllocatorState::s_static;
  AllocatorState::s_static = nullptr;
}

BUFFER_ALLOCATOR* STATIC_ALLOCATOR::Get() { return AllocatorState::s_static; }

}  // namespace VYN::VM
