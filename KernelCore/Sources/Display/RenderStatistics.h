#pragma once
// RENDER_STATISTICS: the per-frame counters of the statistics display. The
// render pipeline holds one block by value and makes it the active block;
// drawing code adds to the active block (a process-wide block serves while no
// pipeline exists). The draw-call and shader-change counters live in the
// render context, which counts them itself. Main thread only.

#include <cstdint>

namespace VYN::KCORE {

struct RENDER_STATISTICS {
  uint32_t polygonsDrawn = 0;
  uint32_t skinnedPoints = 0;
  uint32_t skinnedPointsSecond = 0;
  uint32_t particles = 0;
  uint32_t reserved[12] = {};

  RENDER_STATISTICS() = default;
  // Every word 0, and the render context's draw-call and shader-change
  // counters 0.
  void Reset();
  // The render context's counters (0 without a context).
  static uint32_t GetDrawCalls();
  static uint32_t GetShaderChanges();

  // The block drawing code adds to; null restores the process-wide block.
  static RENDER_STATISTICS& Active();
  static void SetActive(RENDER_STATISTICS* block);
};
static_assert(sizeof(RENDER_STATISTICS) == 64);

}  // namespace VYN::KCORE
