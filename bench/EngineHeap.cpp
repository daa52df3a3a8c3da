// The engine heap against the C library's allocator on one mixed workload:
// sizes from a few bytes to 64 KB, frees interleaved with allocations, and
// some reallocations. Both run exactly the same operation sequence; the
// ratio of their times is the figure of interest.
//
// bench_EngineHeap_mimalloc and bench_EngineHeap_jemalloc are this program
// with that allocator linked in place of the C library's malloc; the label
// of the malloc rows names the allocator they measured.
//
// Both sides run the sequence once, untimed, and must give back the same
// contents before anything is measured.
//
//   taskset -c 3 bench_EngineHeap --benchmark_min_time=1 --benchmark_repetitions=10

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/BenchRatio.h"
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

// The workload once, untimed, with every block filled with its slot's mark
// and checked when it is resized or freed: the sum of what was read back,
// and whether every block came back with the bytes a realloc must keep.
template <typename ALLOCATOR>
uint64_t CheckedWorkload(bool& kept) {
  const std::vector<OP>& operations = Workload();
  std::vector<void*> slots(kSlots, nullptr);
  std::vector<uint32_t> sizes(kSlots, 0);
  uint64_t sum = 0;
  kept = true;
  auto mark = [](uint32_t slot) { return static_cast<unsigned char>(slot * 31u + 7u); };
  auto check = [&](uint32_t slot, uint32_t bytes) {
    const unsigned char* block = static_cast<const unsigned char*>(slots[slot]);
    for (uint32_t i = 0; i < bytes; ++i) {
      kept = kept && block[i] == mark(slot);
      sum += block[i];
    }
  };
  for (const OP& op : operations) {
    switch (op.kind) {
      case OP_KIND::ALLOC:
        slots[op.slot] = ALLOCATOR::Alloc(op.size);
        if (slots[op.slot] == nullptr) return 0;
        std::memset(slots[op.slot], mark(op.slot), op.size);
        sizes[op.slot] = op.size;
        break;
      case OP_KIND::REALLOC: {
        void* moved = ALLOCATOR::Realloc(slots[op.slot], op.size);
        if (moved == nullptr) return 0;
        slots[op.slot] = moved;
        check(op.slot, std::min(sizes[op.slot], op.size));
        std::memset(slots[op.slot], mark(op.slot), op.size);
        sizes[op.slot] = op.size;
        break;
      }
      case OP_KIND::FREE:
        check(op.slot, sizes[op.slot]);
        ALLOCATOR::Free(slots[op.slot]);
        slots[op.slot] = nullptr;
        break;
    }
  }
  return sum;
}

void EngineHeapMixed(benchmark::State& state) { MixedWorkload<ENGINE_HEAP_ALLOCATOR>(state); }
void CLibraryMallocMixed(benchmark::State& state) {
  MixedWorkload<C_LIBRARY_ALLOCATOR>(state);
  state.SetLabel(VYN_BENCH_MALLOC);
}

BENCHMARK(EngineHeapMixed)->Unit(benchmark::kMillisecond);
BENCHMARK(CLibraryMallocMixed)->Unit(benchmark::kMillisecond);

// The global operators on small objects, the engine's commonest case. An
// iteration makes 1,536 blocks and frees them again: 3,072 calls, the items
// counted.
constexpr int64_t kSmallCalls = 2 * (1024 + 512);

void OperatorNewDeleteSmall(benchmark::State& state) {
  std::vector<void*> objects(1024);
  for (auto _ : state) {
    for (size_t i = 0; i < objects.size(); ++i) objects[i] = ::operator new(16 + (i % 7) * 16);
    for (size_t i = 0; i < objects.size(); i += 2) ::operator delete(objects[i]);
    for (size_t i = 0; i < objects.size(); i += 2) objects[i] = ::operator new(48);
    for (void* object : objects) ::operator delete(object);
  }
  state.SetItemsProcessed(state.iterations() * kSmallCalls);
}

void MallocFreeSmall(benchmark::State& state) {
  std::vector<void*> objects(1024);
  for (auto _ : state) {
    for (size_t i = 0; i < objects.size(); ++i) objects[i] = std::malloc(16 + (i % 7) * 16);
    for (size_t i = 0; i < objects.size(); i += 2) std::free(objects[i]);
    for (size_t i = 0; i < objects.size(); i += 2) objects[i] = std::malloc(48);
    for (void* object : objects) std::free(object);
  }
  state.SetItemsProcessed(state.iterations() * kSmallCalls);
  state.SetLabel(VYN_BENCH_MALLOC);
}

BENCHMARK(OperatorNewDeleteSmall)->Unit(benchmark::kMicrosecond);
BENCHMARK(MallocFreeSmall)->Unit(benchmark::kMicrosecond);

// The engine's operators and the C library's functions on the small
// sequence, each block written with its index and read back before it goes.
uint64_t CheckedSmall(void* (*allocate)(size_t), void (*release)(void*)) {
  std::vector<void*> objects(1024);
  uint64_t sum = 0;
  auto write = [&](size_t i, size_t bytes) { std::memset(objects[i], static_cast<int>(i & 0x7F), bytes); };
  auto read = [&](size_t i) { sum += static_cast<const unsigned char*>(objects[i])[15] + 1u; };
  for (size_t i = 0; i < objects.size(); ++i) {
    objects[i] = allocate(16 + (i % 7) * 16);
    write(i, 16 + (i % 7) * 16);
  }
  for (size_t i = 0; i < objects.size(); i += 2) {
    read(i);
    release(objects[i]);
  }
  for (size_t i = 0; i < objects.size(); i += 2) {
    objects[i] = allocate(48);
    write(i, 48);
  }
  for (size_t i = 0; i < objects.size(); ++i) {
    read(i);
    release(objects[i]);
  }
  return sum;
}

// Both sides do the same work and give back what was written: compared once
// before anything is measured.
bool SameResults() {
  bool engineKept = false;
  bool peerKept = false;
  const uint64_t engine = CheckedWorkload<ENGINE_HEAP_ALLOCATOR>(engineKept);
  const uint64_t peer = CheckedWorkload<C_LIBRARY_ALLOCATOR>(peerKept);
  const uint64_t engineSmall = CheckedSmall([](size_t n) { return ::operator new(n); },
                                            [](void* p) { ::operator delete(p); });
  const uint64_t peerSmall = CheckedSmall([](size_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });
  std::printf("mixed workload read back: engine %llu, %s %llu; small: engine %llu, %s %llu\n",
              static_cast<unsigned long long>(engine), VYN_BENCH_MALLOC, static_cast<unsigned long long>(peer),
              static_cast<unsigned long long>(engineSmall), VYN_BENCH_MALLOC,
              static_cast<unsigned long long>(peerSmall));
  return engineKept && peerKept && engine != 0 && engine == peer && engineSmall == peerSmall;
}

}  // namespace

int main(int argc, char** argv) {
  if (!SameResults()) {
    std::fprintf(stderr, "the allocators gave back different contents: nothing measured\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  VYN::BENCH::RATIO_REPORTER reporter("EngineHeapMixed", "CLibraryMallocMixed",
                                      "engine heap / " VYN_BENCH_MALLOC " on the mixed workload");
  reporter.AddRatio("OperatorNewDeleteSmall", "MallocFreeSmall",
                    "engine operators / " VYN_BENCH_MALLOC " on small objects");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
