// Objects made and let go by byte code: a script loop of 100,000 rounds,
// each making an engine object into a reference (60.1) and deleting it
// (60.2), run by the interpreter. The handle record of every such object was
// handed to a script, so it may not name a later object while a word the
// script kept could still name it: the figures give the cost of that rule,
// objects made and let go per second, and the engine heap's bytes kept per
// object over every round run (used bytes after the last round less those
// before the first, divided by the objects made), with the records held back
// and the handle pool's chunks at the end. Then the sweep that gives those
// records back, alone. Then frames of a game: each scheduler pass runs a
// thread that makes and lets go 1,000 objects, beside script memory of 1, 8
// or 64 MiB with nothing held, 1,000,000 live objects or 100,000 stale words
// (words of objects that went, kept in script memory), in the thread's CPU
// time. First the frames in which the pools, the retired records' lists
// and the sweep's table grow to their size (once in a run: later
// repetitions find them grown), then 4,000 passes. Per row:
// - worstPass_ms: the longest pass of all (the worst pause, the sweeps'
//   steps and the growth frames included);
// - p999Pass_ms: the fourth longest of the 4,000 passes (the 99.9th
//   percentile: the worst pass less what the machine's own hiccups add to
//   a pass at random);
// - sweepPass_ms: the longest time the sweep's steps took in one of the
//   4,000 passes (the pass's budget bounds their work, the bytes scanned
//   and the records built, found by a word or given back: at most 1 ms is
//   the goal at 8 MiB, 2 ms at 64 MiB; the rows with stale words give the
//   cost of the words the scan finds);
// - quietPass_ms: the longest of the 4,000 passes in which the sweep did no
//   work (the frame's own work);
// - growthPass_ms: the longest of the growth frames, and growthSweep_ms
//   the longest time the sweep's steps took in one of them (the rest of
//   the growth pause is the handle pool's own growth, its free stack a
//   block of 64 KiB at a time, and the frame's);
// - ns/obj: the cost per object over the 4,000 passes.
// Run: taskset -c 2 bench_ScriptObjects --benchmark_repetitions=5 --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/NonRegression/Test1.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Memory/MemPoolHeader.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/Os.h"
#include "TestKit/Sources/ByteCodeAssembler.h"
#include "VM/Sources/Class/ClassVm.h"
#include "VM/Sources/Interpreter/Interpreter.h"
#include "VM/Sources/Module/VmObject.h"
#include "VM/Sources/Scheduler/Scheduler.h"

namespace {

using namespace VYN;

constexpr int32_t ROUNDS = 100000;
// Objects made and let go in a frame's pass.
constexpr int32_t FRAME_ROUNDS = 1000;

// Per round: the address of static word 0 of class 0 and a null word, then
// 60.1 (make) or 60.2 (delete) of the test class, kind 0. Method 0 runs
// ROUNDS rounds, method 1 FRAME_ROUNDS.
std::string Program() {
  const std::string classId = std::to_string(KCOM::TEST_1::GetDescriptor()->GetClassId());
  const auto method = [&](int32_t number, int32_t rounds) {
    const std::string label = "top" + std::to_string(number);
    return "  method " + std::to_string(number) + (number == 0 ? " entry" : "") + "\n    59.58 i32 " +
           std::to_string(rounds) + "\n  " + label + ":\n    59.47 i16 0\n    59.11\n    60.1 i32 " + classId +
           " i32 0\n    59.47 i16 0\n    59.11\n    60.2 i32 " + classId + " i32 0\n    59.59 rel " + label +
           " i32 1\n    4.7\n";
  };
  return "boot 0\nclass 0 Objects\n  statics 8\n" + method(0, ROUNDS) + method(1, FRAME_ROUNDS);
}

bool LoadProgram() {
  static const bool loaded = [] {
    KCOM::TEST_1::GetDescriptor()->Init();
    const std::string folder = "/tmp/vyn-bench-objects-" + std::to_string(::getpid());
    ::mkdir(folder.c_str(), 0755);
    TEST::BYTE_CODE_ASSEMBLER assembler;
    bool ok = assembler.Parse(Program()) && assembler.WriteFiles(folder);
    VM::CLASS_VM::SetByteCodeFolder(folder.c_str());
    ok = ok && VM::VM_OBJECT::Boot();
    if (ok) VM::VM_OBJECT::RunStaticConstructors();
    ok = ok && VM::CLASS_VM::Load(0);
    // The class stays between the frames' passes, as a game's classes in
    // use do.
    if (ok) VM::CLASS_VM::GetClass(0)->SetFlag(VM::CLASS_VM::FLAG_PINNED, true);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return ok;
  }();
  return loaded;
}

int64_t HeapUsed() {
  EngineHeapValidateAll();
  ENGINE_HEAP_STATISTICS heap{};
  EngineHeapGetStatistics(&heap);
  return heap.usedBytes;
}

void BM_ScriptObjects(benchmark::State& state) {
  if (!LoadProgram()) {
    state.SkipWithError("the program did not load");
    return;
  }
  const int32_t liveBefore = KCOM::TEST_1::GetDescriptor()->GetHandleCount();
  const int64_t usedBefore = HeapUsed();
  for (auto _ : state) {
    VM::INTERPRETER* thread = VM::SCHEDULER::StartMethodThread(0, 0);
    VM::SCHEDULER::RunThread(thread, 0);
    if (thread->GetState() != VM::INTERPRETER::END ||
        KCOM::TEST_1::GetDescriptor()->GetHandleCount() != liveBefore) {
      state.SkipWithError("wrong result");
      return;
    }
    VM::SCHEDULER::KillAllThreads();
  }
  const double objects = static_cast<double>(state.iterations()) * ROUNDS;
  state.counters["objects/s"] = benchmark::Counter(objects, benchmark::Counter::kIsRate);
  state.counters["heapB/obj"] = static_cast<double>(HeapUsed() - usedBefore) / objects;
  state.counters["retired"] = GetRetiredComHandleCount();
  state.counters["chunks"] = GetComHandlePool()->GetChunkCount();
}

// One sweep of the retired records over script memory of 8 MiB (a block
// of pseudo-random bytes listed besides the program's own), with the 1024
// records of as many objects a script was handed and that went: the bytes
// scanned a second. A record costs the sweep at most 64 bytes scanned once
// script memory passes 64 KiB (the bound grows with it), so that rate
// gives the rule's cost per object.
void BM_RetiredHandleSweep(benchmark::State& state) {
  if (!LoadProgram()) {
    state.SkipWithError("the program did not load");
    return;
  }
  constexpr int64_t BYTES = 8 << 20;
  uint8_t* bytes = new uint8_t[BYTES];
  uint32_t seed = 12345;
  for (int64_t i = 0; i < BYTES; ++i) {
    seed = seed * 214013u + 2531011u;
    bytes[i] = static_cast<uint8_t>(seed >> 16);
  }
  VM::SCRIPT_MEMORY::AddBlock(bytes, BYTES);
  int64_t scanned = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int32_t i = 0; i < RetiredHandles::MIN_RECORDS; ++i) {
      COM_INSTANCE made(KCOM::TEST_1::GetDescriptor()->CreateInstance());
      made.GetHandle()->MarkScriptWord();
    }
    state.ResumeTiming();
    const int32_t returned = VM::SCRIPT_MEMORY::SweepRetiredHandles();
    benchmark::DoNotOptimize(returned);
    scanned += BYTES;
  }
  VM::SCRIPT_MEMORY::RemoveBlock(bytes);
  delete[] bytes;
  state.counters["scanned/s"] = benchmark::Counter(static_cast<double>(scanned), benchmark::Counter::kIsRate,
                                                   benchmark::Counter::kIs1024);
  state.counters["retired"] = GetRetiredComHandleCount();
}

// The thread's CPU time: a pass is timed without the time other programs
// took the core.
double ThreadSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Script memory of the case's size (pseudo-random bytes) listed beside the
// program's own, with what the case holds: nothing, 1,000,000 live objects
// (held by the engine, their words handed to scripts) or 100,000 stale
// words (the words of objects that went, spread over the block). Then
// frames: each scheduler pass runs a thread making and letting go
// FRAME_ROUNDS objects, until 4,000,000 went. The longest pass is the worst
// pause; the cost per object is every pass's time over the objects made.
void BM_SweepFrames(benchmark::State& state) {
  if (!LoadProgram()) {
    state.SkipWithError("the program did not load");
    return;
  }
  const int64_t bytes = state.range(0) << 20;
  const int64_t held = state.range(1);
  const bool stale = state.range(2) != 0;
  auto* memory = new uint8_t[static_cast<size_t>(bytes)];
  uint32_t seed = 12345;
  for (int64_t i = 0; i < bytes; ++i) {
    seed = seed * 214013u + 2531011u;
    memory[i] = static_cast<uint8_t>(seed >> 16);
  }
  std::vector<COM_INSTANCE> live;
  live.reserve(static_cast<size_t>(stale ? 0 : held));
  for (int64_t i = 0; i < held; ++i) {
    COM_INSTANCE made(KCOM::TEST_1::GetDescriptor()->CreateInstance());
    made.GetHandle()->MarkScriptWord();
    if (stale) {
      // Spread over the block, at an odd offset as often as not.
      const uint32_t word = made.GetWord();
      std::memcpy(memory + (i * (bytes - 8) / held) + (i & 3), &word, sizeof(word));
    } else {
      live.push_back(made);
    }
  }
  VM::SCRIPT_MEMORY::AddBlock(memory, bytes);
  // The first frames: the first loads, and until three sweeps' worth of
  // objects went, the handle pool, the retired records' lists and the
  // sweep's table grow to the size the memory asks for (once in a run).
  // Their longest pass is the growth pause.
  const int64_t growthFrames =
      std::max<int64_t>(100, 3 * (bytes / RetiredHandles::BYTES_PER_RECORD + held) / FRAME_ROUNDS);
  // A pass: its time, with the sweep's time and the quiet passes noted.
  VM::SCRIPT_MEMORY::s_sweepClock = ThreadSeconds;
  double sweep = 0, quiet = 0;
  const auto pass = [&] {
    VM::SCHEDULER::StartMethodThread(0, 1);
    const double start = ThreadSeconds();
    VM::SCHEDULER::Update();
    const double taken = ThreadSeconds() - start;
    sweep = std::max(sweep, VM::SCRIPT_MEMORY::GetPassSweepSeconds());
    if (VM::SCRIPT_MEMORY::GetPassSweepBytes() == 0 && VM::SCRIPT_MEMORY::GetPassSweepRecords() == 0)
      quiet = std::max(quiet, taken);
    return taken;
  };
  double growth = 0;
  for (int64_t frame = 0; frame < growthFrames; ++frame) growth = std::max(growth, pass());
  const double growthSweep = sweep;
  sweep = quiet = 0;
  constexpr int64_t OBJECTS = 4000000;
  double worst = 0, total = 0, rare = 0;
  std::vector<double> passes;
  passes.reserve(OBJECTS / FRAME_ROUNDS);
  for (auto _ : state) {
    worst = growth;
    total = 0;
    passes.clear();
    for (int64_t made = 0; made < OBJECTS; made += FRAME_ROUNDS) {
      const double taken = pass();
      worst = std::max(worst, taken);
      total += taken;
      passes.push_back(taken);
    }
    // The pass that four in 4,000 pass: what the machine's own hiccups
    // (an interrupt, a stolen slice) leave of the worst pause.
    std::nth_element(passes.begin(), passes.end() - 4, passes.end());
    rare = *(passes.end() - 4);
    if (VM::SCHEDULER::GetThreadCount() != 0) {
      state.SkipWithError("a frame's thread did not end");
      break;
    }
  }
  VM::SCRIPT_MEMORY::s_sweepClock = nullptr;
  live.clear();
  VM::SCRIPT_MEMORY::SweepRetiredHandles();
  VM::SCRIPT_MEMORY::RemoveBlock(memory);
  delete[] memory;
  VM::SCRIPT_MEMORY::SweepRetiredHandles();
  state.counters["worstPass_ms"] = worst * 1e3;
  state.counters["p999Pass_ms"] = rare * 1e3;
  state.counters["sweepPass_ms"] = sweep * 1e3;
  state.counters["quietPass_ms"] = quiet * 1e3;
  state.counters["growthPass_ms"] = growth * 1e3;
  state.counters["growthSweep_ms"] = growthSweep * 1e3;
  state.counters["ns/obj"] = total * 1e9 / static_cast<double>(OBJECTS);
}

double Smallest(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }
double Largest(const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); }

BENCHMARK(BM_ScriptObjects)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Smallest)
    ->ComputeStatistics("max", Largest);
BENCHMARK(BM_RetiredHandleSweep)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Smallest)
    ->ComputeStatistics("max", Largest);

BENCHMARK(BM_SweepFrames)
    ->ArgNames({"MiB", "held", "stale"})
    ->Args({1, 0, 0})
    ->Args({8, 0, 0})
    ->Args({64, 0, 0})
    ->Args({1, 1000000, 0})
    ->Args({8, 1000000, 0})
    ->Args({64, 1000000, 0})
    ->Args({1, 100000, 1})
    ->Args({8, 100000, 1})
    ->Args({64, 100000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->ComputeStatistics("min", Smallest)
    ->ComputeStatistics("max", Largest);

}  // namespace

int main(int argc, char** argv) {
  OS::SetLogOutputActive(true);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
