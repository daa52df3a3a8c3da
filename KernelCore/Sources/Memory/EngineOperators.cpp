// The global operators new and delete of every program that links the
// kernel: all forms (plain, array, nothrow, sized, aligned, and the engine's
// debug forms with a source position) allocate from the engine heap. They
// also serve the C++ libraries linked into the program.
//
// A throwing form never returns null: when the heap cannot serve a request
// (it has reported why), the installed new-handler runs and the request is
// retried; without a handler std::bad_alloc is thrown. The nothrow forms
// return null instead.

#include <new>

#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Memory/EngineHeapRefusal.h"

namespace {

// The new-handler's turns after a refused request: the heap calls this only
// when it cannot serve the request, so that a request it serves returns from
// the heap straight to the caller.
void* AllocateAfterRefusal(size_t n, uint32_t flags, size_t alignment) {
  for (;;) {
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
    if (void* p = VYN::EngineHeapAllocFor(n, flags, alignment)) return p;
  }
}

// EngineHeapRefuseRequest's count: the requests to come before the refused
// one (0: none is refused). A plain word: only tests set it.
int64_t g_requestsBeforeRefusal = 0;

// Whether this request is the one to refuse (read in line by every form; the
// count is taken out of line).
[[gnu::noinline, gnu::cold]] bool CountRequestForRefusal() { return --g_requestsBeforeRefusal == 0; }
[[gnu::always_inline]] inline bool RefusedForTest() {
  return __builtin_expect(g_requestsBeforeRefusal != 0, 0) && CountRequestForRefusal();
}

inline void* AllocateOrThrow(size_t n, uint32_t flags, size_t alignment) {
  if (RefusedForTest()) throw std::bad_alloc();
  return VYN::EngineHeapAllocFor(n, flags, alignment, AllocateAfterRefusal);
}

void* AllocateOrNull(size_t n, uint32_t flags, size_t alignment) noexcept {
  try {
    return AllocateOrThrow(n, flags, alignment);
  } catch (...) {
    return nullptr;
  }
}

inline void Release(void* p) noexcept { VYN::EngineHeapDelete(p); }

inline void ReleaseAligned(void* p, std::align_val_t alignment) noexcept {
  if (static_cast<size_t>(alignment) > static_cast<size_t>(VYN::HEAP_ALIGNMENT))
    VYN::EngineHeapFreeAligned(p);
  else
    VYN::EngineHeapDelete(p);
}

constexpr size_t kPlain = alignof(std::max_align_t);

}  // namespace

void VYN::EngineHeapRefuseRequest(int64_t n) { g_requestsBeforeRefusal = n > 0 ? n : 0; }
int64_t VYN::EngineHeapRequestsBeforeRefusal() { return g_requestsBeforeRefusal; }

// The plain, array and sized operators are the engine's commonest heap
// calls: they take the heap's lock-free path in their own body instead of
// calling its entry point (read without instrumentation, as the heap's own
// code reads block headers).
#define HEAP_ENTRY __attribute__((flatten, no_sanitize_address))

// ---- plain and array ----
HEAP_ENTRY void* operator new(size_t n) {
  if (RefusedForTest()) throw std::bad_alloc();
  return VYN::EngineHeapNew(n, AllocateAfterRefusal);
}
HEAP_ENTRY void* operator new[](size_t n) {
  if (RefusedForTest()) throw std::bad_alloc();
  return VYN::EngineHeapNewArray(n, AllocateAfterRefusal);
}
void* operator new(size_t n, const std::nothrow_t&) noexcept { return AllocateOrNull(n, 0, kPlain); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  return AllocateOrNull(n, VYN::HEAP_BLOCK_ARRAY, kPlain);
}

HEAP_ENTRY void operator delete(void* p) noexcept { Release(p); }
HEAP_ENTRY void operator delete[](void* p) noexcept { Release(p); }
HEAP_ENTRY void operator delete(void* p, size_t) noexcept { Release(p); }
HEAP_ENTRY void operator delete[](void* p, size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

// ---- aligned ----
void* operator new(size_t n, std::align_val_t alignment) {
  return AllocateOrThrow(n, 0, static_cast<size_t>(alignment));
}
void* operator new[](size_t n, std::align_val_t alignment) {
  return AllocateOrThrow(n, VYN::HEAP_BLOCK_ARRAY, static_cast<size_t>(alignment));
}
void* operator new(size_t n, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateOrNull(n, 0, static_cast<size_t>(alignment));
}
void* operator new[](size_t n, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateOrNull(n, VYN::HEAP_BLOCK_ARRAY, static_cast<size_t>(alignment));
}

void operator delete(void* p, std::align_val_t alignment) noexcept { ReleaseAligned(p, alignment); }
void operator delete[](void* p, std::align_val_t alignment) noexcept { ReleaseAligned(p, alignment); }
void operator delete(void* p, size_t, std::align_val_t alignment) noexcept { ReleaseAligned(p, alignment); }
void operator delete[](void* p, size_t, std::align_val_t alignment) noexcept { ReleaseAligned(p, alignment); }
void operator delete(void* p, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  ReleaseAligned(p, alignment);
}
void operator delete[](void* p, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  ReleaseAligned(p, alignment);
}

// ---- the engine's debug forms ----
void* operator new(size_t n, const char*, int) {
  if (RefusedForTest()) throw std::bad_alloc();
  return VYN::EngineHeapNew(n, AllocateAfterRefusal);
}
void* operator new[](size_t n, const char*, int) {
  if (RefusedForTest()) throw std::bad_alloc();
  return VYN::EngineHeapNewArray(n, AllocateAfterRefusal);
}
// Called only when a constructor throws inside a debug-form new expression.
// The block is released: keeping it would leak it.
void operator delete(void* p, const char*, int) noexcept { Release(p); }
void operator delete[](void* p, const char*, int) noexcept { Release(p); }
