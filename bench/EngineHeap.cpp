// The engine heap against the C library's allocator on one mixed workload:
// sizes from a few bytes to 64 KB, frees interleaved with allocations, and
// some reallocations. Both run exactly the same operation sequence; the
// ratio of their times is the figure of interest.
//
// bench_EngineHeap_mimalloc and bench_EngineHeap_jemalloc are this program
// with that allocator linked in place of the C library's malloc; the label
// of the malloc rows names the allocator they measured.
//
//   taskset -c 3 bench_EngineHeap --benchmark_min_time=1

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Tools/Random.h"

#ifndef VYN_BENCH_MALLOC
#define VYN_BENCH_MALLOC "glibc"
#endif

namespace {

enum class OP_KIND : uint8_t { ALLOC, FREE, REALLOC };

struct OP {
  OP_KIND kind;
  uint32_t slot;
  uint32_t size;
};

constexpr uint32_t kSlots = 4096;
constexpr uint32_t kOperations = 200000;

uint32_t DrawSize() {
  uint32_t draw = static_cast<uint32_t>(VYN::rand());
  switch (draw % 16) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5: return 8 + draw % 56;      // small objects
    case 6:
    case 7:
    case 8:
    case 9: return 64 + draw % 448;    // strings, small arrays
    case 10:
    case 11:
    case 12: return 512 + draw % 3584;  // buffers
    case 13:
    case 14: return 4096 + static_cast<uint32_t>(VYN::rand()) % 12288;
    default: return 16384 + static_cast<uint32_t>(VYN::rand()) % 49152;  // large blocks
  }
}

// One fixed sequence: an empty slot is filled; a filled one is freed, or
// (one time in eight) resized. Everything is freed at the end.
const std::vector<OP>& Workload() {
  static const std::vector<OP> operations = [] {
    VYN::srand(20240613);
    std::vector<OP> list;
    std::vector<bool> live(kSlots, false);
    for (uint32_t i = 0; i < kOperations; ++i) {
      uint32_t slot = static_cast<uint32_t>(VYN::rand()) % kSlots;
      if (!live[slot]) {
        list.push_back({OP_KIND::ALLOC, slot, DrawSize()});
        live[slot] = true;
      } else if (VYN::rand() % 8 == 0) {
        list.push_back({OP_KIND::REALLOC, slot, DrawSize()});
      } else {
        list.push_back({OP_KIND::FREE, slot, 0});
        live[slot] = false;
      }
    }
    for (uint32_t slot = 0; slot < kSlots; ++slot)
      if (live[slot]) list.push_back({OP_KIND::FREE, slot, 0});
    return list;
  }();
  return operations;
}

struct ENGINE_HEAP_ALLOCATOR {
  static void* Alloc(uint32_t n) { return VYN::EngineHeapAlloc(static_cast<int32_t>(n)); }
  static void* Realloc(void* p, uint32_t n) { return VYN::EngineHeapRealloc(p, static_cast<int32_t>(n)); }
  static void Free(void* p) { VYN::EngineHeapFree(p); }
};

struct C_LIBRARY_ALLOCATOR {
  static void* Alloc(uint32_t n) { return std::malloc(n); }
  static void* Realloc(void* p, uint32_t n) { return std::realloc(p, n); }
  static void Free(void* p) { std::free(p); }
};

template <typename ALLOCATOR>
void MixedWorkload(benchmark::State& state) {
  const std::vector<OP>& operations = Workload();
  std::vector<void*> slots(kSlots, nullptr);
  for (auto _ : state) {
    for (const OP& op : operations) {
      void*& slot = slots[op.slot];
      switch (op.kind) {
        case OP_KIND::ALLOC:
          slot = ALLOCATOR::Alloc(op.size);
          static_cast<char*>(slot)[0] = 1;  // touch the block as a caller would
          break;
        case OP_KIND::REALLOC:
          slot = ALLOCATOR::Realloc(slot, op.size);
          static_cast<char*>(slot)[op.size - 1] = 2;
          break;
        case OP_KIND::FREE:
          ALLOCATOR::Free(slot);
          slot = nullptr;
          break;
      }
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(operations.size()));
}

void EngineHeapMixed(benchmark::State& state) { MixedWorkload<ENGINE_HEAP_ALLOCATOR>(state); }
void CLibraryMallocMixed(benchmark::State& state) {
  MixedWorkload<C_LIBRARY_ALLOCATOR>(state);
  state.SetLabel(VYN_BENCH_MALLOC);
}

BENCHMARK(EngineHeapMixed)->Unit(benchmark::kMillisecond);
BENCHMARK(CLibraryMallocMixed)->Unit(benchmark::kMillisecond);

// The global operators on small objects, the engine's commonest case.
void OperatorNewDeleteSmall(benchmark::State& state) {
  std::vector<void*> objects(1024);
  for (auto _ : state) {
    for (size_t i = 0; i < objects.size(); ++i) objects[i] = ::operator new(16 + (i % 7) * 16);
    for (size_t i = 0; i < objects.size(); i += 2) ::operator delete(objects[i]);
    for (size_t i = 0; i < objects.size(); i += 2) objects[i] = ::operator new(48);
    for (void* object : objects) ::operator delete(object);
  }
  state.SetItemsProcessed(state.iterations() * 2048);
}

void MallocFreeSmall(benchmark::State& state) {
  std::vector<void*> objects(1024);
  for (auto _ : state) {
    for (size_t i = 0; i < objects.size(); ++i) objects[i] = std::malloc(16 + (i % 7) * 16);
    for (size_t i = 0; i < objects.size(); i += 2) std::free(objects[i]);
    for (size_t i = 0; i < objects.size(); i += 2) objects[i] = std::malloc(48);
    for (void* object : objects) std::free(object);
  }
  state.SetItemsProcessed(state.iterations() * 2048);
  state.SetLabel(VYN_BENCH_MALLOC);
}

BENCHMARK(OperatorNewDeleteSmall)->Unit(benchmark::kMicrosecond);
BENCHMARK(MallocFreeSmall)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
