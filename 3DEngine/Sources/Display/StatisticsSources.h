#pragma once
// The figures of the on-screen statistics (STATISTICS_SOURCES) read from
// the libraries that keep them: the render pipeline's per-frame counters and
// the render context's draw-call and shader-change counters (reset each
// frame), the engine heaps' statistics record, and the loaded databanks
// (count, sizes, names), the script machine's memory figures (its classes,
// byte code, names, threads and stacks, statics, dynamic memory) and the
// sound manager's streamed and static buffers (no sound service, no
// buffers). The engine installs it at start-up. Main thread only.

namespace VYN::M3D {

void InstallStatisticsSources();

}  // namespace VYN::M3D
