#pragma once
// The figures of the on-screen statistics (STATISTICS_SOURCES) read from
// the libraries that keep them: the render pipeline's per-frame counters and
// the render context's draw-call and shader-change counters (reset each
// frame), the engine heaps' statistics record, and the loaded databanks
// (count, sizes, names). The script machine's memory figures and the sound
// manager's buffer lists have no reader in those libraries: their pages
// show zeros and empty lists. The engine installs it at start-up.
// Main thread only.

namespace VYN::M3D {

void InstallStatisticsSources();

}  // namespace VYN::M3D
