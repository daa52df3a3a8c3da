#pragma once
// The boot-time bump allocators of the script machine.
//
// BUFFER_ALLOCATOR hands out memory from the front of one array sized once
// and never reuses it; every allocation is rounded up to a multiple of 4.
// It is bounded: an allocation that does not fit answers null (the boot
// reader checks the boot header's totals first, so this never happens with
// a file it accepted). BYTE_CODE_ALLOCATOR adds a pool of block headers over
// the same buffer. STATIC_ALLOCATOR is the process-wide allocator of the
// script classes' static data. All memory comes from the engine heap.
// Main thread only.

#include <cstdint>

namespace VYN {
class MEM_POOL_HEADER;
}

namespace VYN::VM {

class BYTE_CODE;

class BUFFER_ALLOCATOR {
 public:
  // code: the buffer holds byte code (SCRIPT_MEMORY::AddBlock).
  explicit BUFFER_ALLOCATOR(int32_t size, bool code = false);
  virtual ~BUFFER_ALLOCATOR();
  BUFFER_ALLOCATOR(const BUFFER_ALLOCATOR&) = delete;
  BUFFER_ALLOCATOR& operator=(const BUFFER_ALLOCATOR&) = delete;

  // The cursor, which moves past n rounded up to 4; null when n is negative
  // or does not fit.
  uint8_t* Allocate(int32_t n);
  // Counts n (rounded up to 4) as free again and answers that amount; the
  // memory is not reused.
  int32_t Free(void* pointer, int32_t n);
  bool Holds(const void* pointer) const;

  uint8_t* GetBase() const { return m_base; }
  uint8_t* GetCursor() const { return m_cursor; }
  int32_t GetSize() const { return m_size; }
  int32_t GetFree() const { return m_free; }
  // Bytes between the cursor and the end.
  int32_t GetLeft() const { return static_cast<int32_t>(m_base + m_size - m_cursor); }

  static int32_t RoundUp(int32_t n) { return (n + 3) & ~3; }

 private:
  uint8_t* m_base = nullptr;
  uint8_t* m_cursor = nullptr;
  int32_t m_size = 0;
  int32_t m_free = 0;
};

class BYTE_CODE_ALLOCATOR : public BUFFER_ALLOCATOR {
 public:
  BYTE_CODE_ALLOCATOR(int32_t blockCount, int32_t byteCount);
  ~BYTE_CODE_ALLOCATOR() override;

  // A block of n bytes from the buffer; null when they do not fit.
  BYTE_CODE* AllocateBlock(int32_t n);
  void FreeBlock(BYTE_CODE* block);
  bool Owns(const BYTE_CODE* block) const;

  // The process-wide instance (created by the boot reader).
  static BYTE_CODE_ALLOCATOR* Get();
  static void Set(BYTE_CODE_ALLOCATOR* allocator);
  static void Destroy();

 private:
  MEM_POOL_HEADER* m_headers = nullptr;
};

class STATIC_ALLOCATOR {
 public:
  // Replaces the allocator by one over byteCount bytes.
  static void Create(int32_t byteCount);
  static uint8_t* Allocate(int32_t n);
  static int32_t Free(void* pointer, int32_t n);
  static void Destroy();
  static BUFFER_ALLOCATOR* Get();
};

}  // namespace VYN::VM
