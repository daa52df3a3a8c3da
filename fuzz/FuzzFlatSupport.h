#pragma once
// The check that a harness's memory stays flat from input to input. With
// VYN_FUZZ_FLAT set (the suite's check, on the seeds given as files), an
// input run again leaves the engine no fuller than it found it: from its
// third run on, no more live objects and no more bytes of its heaps in use
// after the run than before it, whether its runs come in a row (-runs=N) or
// in turn with the other inputs (each file named several times), so that
// what one input leaves for the next to find shows too. Its first runs may
// make what stays from input to input (a manager made on first use, a
// pool's next chunk), as a game's first scene does; what libFuzzer does
// between two runs is not the input's. A run that leaves more ends the
// program, naming what it left.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Memory/MemPoolHeader.h"

namespace VYN::FUZZ {

// What the engine holds between two inputs: its live objects and the bytes
// of its heaps in use. A record of an object that went while a script held
// its word waits, retired, for a sweep to find no word naming it (a sweep
// is due past a bound of them, in a later input): no object, so not
// counted, and its bytes stay in the pool's chunks.
struct ENGINE_HOLDINGS {
  int32_t objects = 0;
  int64_t bytes = 0;
};

inline ENGINE_HOLDINGS TakeHoldings() {
  EngineHeapValidateAll();
  ENGINE_HEAP_STATISTICS statistics{};
  EngineHeapGetStatistics(&statistics);
  return {GetComHandlePool()->GetAllocatedCount() - GetRetiredComHandleCount(), statistics.usedBytes};
}

// No frame is drawn between two inputs: what waits for the frame after next
// (the geometry of a 2D element let go) goes with the input that let it go,
// as it would go two frames later in the game.
inline void LetGoOfWhatWaitsForAFrame() {
  if (DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstancePointer()) display->FlushDeferredDeletes();
}

inline bool FlatCheckWanted() {
  static const bool wanted = std::getenv("VYN_FUZZ_FLAT") != nullptr;
  return wanted;
}

// Runs the input through run(data, size), checked as above when
// VYN_FUZZ_FLAT is set.
template <typename RUN>
void RunInputFlat(const uint8_t* data, size_t size, RUN&& run) {
  if (!FlatCheckWanted()) {
    run(data, size);
    return;
  }
  static std::map<std::vector<uint8_t>, int32_t> runs;
  const int32_t count = ++runs[std::vector<uint8_t>(data, data + size)];
  const ENGINE_HOLDINGS before = TakeHoldings();
  run(data, size);
  const ENGINE_HOLDINGS after = TakeHoldings();
  if (count >= 3 && (after.objects > before.objects || after.bytes > before.bytes)) {
    std::fprintf(stderr, "run %d of this input (%zu bytes) left %d objects and %lld bytes in use more than it found\n",
                 count, size, after.objects - before.objects, static_cast<long long>(after.bytes - before.bytes));
    std::abort();
  }
}

}  // namespace VYN::FUZZ
