// Hips anim nodes cross-fading two clips of 60 bones, 20 pairs, 1,000 frames
// per pass: each frame the first node of a pair samples its clip into the
// pose and the second, queued behind it with interrupt and cross-fade and a
// blend-in longer than the run, samples the other clip and blends into the
// pose. Loaded clips (through the loaded wrappers) and the same clips
// streamed (written by the animation's own writer, stored and read back
// through the object model) against a plain loop over the same keys (search
// from the pair found last, slerp, lerp, then the blend). Nanoseconds per
// channel (one bone of one clip sampled and its share of the blend) are
// reported; the summary gives min, median and max, the ratios to the plain
// loop, and the engine heap's blocks and used bytes before and after the
// steady-state passes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeKinds.h"
#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeStruct.h"
#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"
#include "3DEngine/Sources/Behavior/Datas/StreamedAnimation/StreamAnimation.h"
#include "3DEngine/Sources/Behavior/Datas/StreamedAnimation/StreamableAnimWriter.h"
#include "3DEngine/Sources/Behavior/HipsAnim/HipsAnim.h"
#include "3DEngine/Sources/Behavior/TrackAnim/TrackData.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCom/Sources/Streaming/OffsetPartition.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "TestKit/Sources/FakeDatabase.h"
#include "TestKit/Sources/StoredStreamable.h"
#include "bench/BenchRatio.h"

namespace {

using namespace VYN;
using namespace VYN::M3D;

constexpr int kBones = 60;
constexpr int kPairs = 20;
constexpr int kFrames = 1000;
constexpr int kClipFrames = 300;
// Keys fall on frames 0, 5, 10 up to 300, so each track gets 300 / 5 + 1 = 61 rotation keys and as
// many translation keys.
constexpr int kStep = 5;
constexpr float kBlendIn = 1e9f;

QUATERNION RotationOf(int clip, int track, int frame) {
  const float a = 0.01f * static_cast<float>(frame) + 0.1f * static_cast<float>(track) + clip;
  const VECTOR axis(std::sin(0.3f * track + clip), 1.0f, std::cos(0.7f * track));
  return QUATERNION(axis, std::sin(a) * 1.5f);
}

VECTOR PositionOf(int clip, int track, int frame) {
  const float a = 0.02f * static_cast<float>(frame) + clip;
  return VECTOR(std::sin(a + track), std::cos(a * 1.3f), 0.25f * static_cast<float>(track));
}

// Makes kBones + 1 tracks, indices 0 to 60. SETUP copies only tracks 1 to 60 for the plain loop,
// so the extra one at index 0 never enters that side of the comparison.
std::vector<TRACK_DATA> MakeTracks(int clip) {
  std::vector<TRACK_DATA> tracks(kBones + 1);
  for (int i = 0; i <= kBones; ++i) {
    std::vector<ROTATION_KEY> rotations;
    std::vector<TRANSLATION_KEY> positions;
    for (int f = 0; f <= kClipFrames; f += kStep) {
      rotations.push_back({RotationOf(clip, i, f), static_cast<float>(f)});
      positions.push_back({PositionOf(clip, i, f), static_cast<float>(f)});
    }
    tracks[static_cast<size_t>(i)].SetRotationKeys(rotations);
    tracks[static_cast<size_t>(i)].SetTranslationKeys(positions);
  }
  return tracks;
}

// One bone's keys for the plain loop. Each time array runs parallel to its value array, and the
// two cursors remember the key pair used last, so a track must not be shared by two playbacks at
// different times.
struct PLAIN_TRACK {
  std::vector<float> rotationTimes;
  std::vector<QUATERNION> rotations;
  std::vector<float> positionTimes;
  std::vector<VECTOR> positions;
  size_t rotationAt = 0;
  size_t positionAt = 0;
};

// Needs at least one key and ascending times. Times at or outside the ends take the end key and
// leave the cursor alone; in between, the cursor moves to the pair around t. With keys every 5
// frames, t = 12 stops at the keys for 10 and 15 and blends with (12 - 10) / 5 = 0.4.
template <typename T, typename BLEND>
void SamplePlain(const std::vector<float>& times, const std::vector<T>& values, size_t& at, float t, T& out,
                 const BLEND& blend) {
  if (t <= times.front()) {
    out = values.front();
    return;
  }
  if (t >= times.back()) {
    out = values.back();
    return;
  }
  // Time has gone back, as when the clip loops: after frame 299 the cursor stands at 295, and
  // frame 1 restarts the search at the first key. The walk that follows needs no bounds check,
  // because t is below the last time here.
  if (times[at] > t) at = 0;
  while (times[at + 1] < t) ++at;
  blend(out, (t - times[at]) / (times[at + 1] - times[at]), values[at], values[at + 1]);
}

void SamplePlainTrack(PLAIN_TRACK& p, float t, QUATERNION_VECTOR& out) {
  SamplePlain(p.rotationTimes, p.rotations, p.rotationAt, t, out.q,
              [](QUATERNION& o, float u, const QUATERNION& a, const QUATERNION& b) { o.SlerpNoFlip(u, a, b); });
  SamplePlain(p.positionTimes, p.positions, p.positionAt, t, out.t,
              [](VECTOR& o, float u, const VECTOR& a, const VECTOR& b) { o.SetLerp(u, a, b); });
}

// Builds each clip in three forms from one set of keys: loaded, streamed, and flat arrays for the
// plain loop. The streamed form is written from the loaded one, so the loaded clip has to be
// filled first.
struct SETUP {
  std::unique_ptr<TEST::FAKE_DATABASE> database;
  COM_INSTANCE clips[2];
  COM_INSTANCE streams[2];
  std::vector<PLAIN_TRACK> plain[2];

  SETUP() {
    InitAllClassDescriptors();
    DATABASE_SERVICE::SetDatabankEnabled(false);
    database = std::make_unique<TEST::FAKE_DATABASE>();
    for (int c = 0; c < 2; ++c) {
      clips[c] = COM_INSTANCE(ANIM_PC::GetClassDescriptor()->CreateInstance());
      auto* loaded = dynamic_cast<ANIM_PC*>(clips[c].GetHandle()->GetInstance());
      loaded->SetNbFrames(kClipFrames);
      loaded->SetTracks(MakeTracks(c));
      for (int i = 1; i <= kBones; ++i) {
        // The plain keys are read back from the loaded track rather than generated again, so both
        // sides work on the values the track really holds.
        const TRACK_DATA& track = *loaded->GetTrack(i);
        PLAIN_TRACK p;
        for (int32_t k = 0; k < track.GetRotationKeyCount(); ++k) {
          p.rotationTimes.push_back(track.GetRotationTime(k));
          p.rotations.push_back(track.GetRotationKey(k));
        }
        for (int32_t k = 0; k < track.GetTranslationKeyCount(); ++k) {
          p.positionTimes.push_back(track.GetTranslationTime(k));
          p.positions.push_back(track.GetTranslationKey(k));
        }
        plain[c].push_back(std::move(p));
      }
      const float total = static_cast<float>(kClipFrames) / STREAM_ANIMATION_FRAME_RATE;
      COM_INSTANCE written(STREAM_ANIMATION::GetClassDescriptor()->CreateInstance());
      auto* animation = dynamic_cast<STREAM_ANIMATION*>(written.GetHandle()->GetInstance());
      animation->SetTotalDuration(total);
      animation->SetPartitionDuration(2.0f);
      animation->SetOffsetTable(COM_INSTANCE(KCOM::OFFSET_PARTITION::GetClassDescriptor()->CreateInstance()));
      auto* writer = static_cast<STREAMABLE_ANIM_WRITER*>(animation->CreatePartitionWriter());
      writer->SetSource(clips[c]);
      writer->WritePartitions();
      KCORE::MEM_STREAM header(0);
      animation->WriteStreamHeader(header);
      // Each clip takes two ids, one for the animation and the next for its offset object: 1 and 2
      // for the first clip, 3 and 4 for the second.
      const int32_t id = 1 + 2 * c;
      TEST::StoreWrittenStreamable(
          *database, *writer,
          {STREAM_ANIMATION::CLASS_ID, id, STREAM_ANIMATION_OFFSET::CLASS_ID, id + 1, total, 2.0f, "SA_H",
           std::vector<uint8_t>(header.GetBuffer(), header.GetBuffer() + header.GetSize())});
      // Only after the store call, which still reads from the writer. The writer pointer must not
      // be used past this line.
      animation->DeleteWriter();
      streams[c] = COM_INSTANCE(STREAM_ANIMATION::CLASS_ID, id);
      streams[c].GetCommunicatorNoArgs();
      FILES_MANAGER::FlushReadTasks();
    }
  }
};

// Built on first use and shared by all benchmarks. Each benchmark calls it ahead of its timed
// loop, so the building is not measured. It is never deleted, so no engine objects are torn down
// at exit.
SETUP& Setup() {
  static SETUP* setup = new SETUP();
  return *setup;
}

// The head pointer refers to the node reached through first, so first has to stay alive as long as
// head is used.
struct PAIR {
  COM_INSTANCE first;
  COM_INSTANCE second;
  HIPS_ANIM_STRUCT* head = nullptr;
  STR_ANIM pose;
};

// The caller must keep the instance written to out, since the returned pointer belongs to the
// object behind it.
HIPS_ANIM_STRUCT* NewHips(COM_INSTANCE& out, const COM_INSTANCE& clip) {
  out = COM_INSTANCE(HIPS_ANIM::GetClassDescriptor()->CreateInstance());
  HIPS_ANIM_STRUCT* hips = dynamic_cast<HIPS_ANIM*>(out.GetCommunicatorNoArgs())->GetHips();
  hips->BindAnimation(clip);
  hips->SetLoopForever(true);
  return hips;
}

std::vector<PAIR> MakePairs(const COM_INSTANCE (&clips)[2]) {
  std::vector<PAIR> pairs(kPairs);
  for (PAIR& p : pairs) {
    p.head = NewHips(p.first, clips[0]);
    HIPS_ANIM_STRUCT* second = NewHips(p.second, clips[1]);
    second->GetTime().SetDuration(kBlendIn);
    second->SetInterrupt(true);
    second->SetCrossFade(true);
    p.head->Restart(0);
    p.head->SetActive(true);
    // Only the head is restarted and activated; the second node is fully set up and then just
    // queued. RunNodes likewise evaluates the head alone, and the second is reached through it.
    p.head->QueueNext(p.second);
  }
  return pairs;
}

struct HEAP_FIGURES {
  int32_t blocks;
  int32_t used;
};

// Checks the whole heap before reading its figures, so it is called only outside the timed loop.
HEAP_FIGURES Heap() {
  EngineHeapValidateAll();
  ENGINE_HEAP_STATISTICS s{};
  EngineHeapGetStatistics(&s);
  return {s.blockCount, s.usedBytes};
}

// Keyed by benchmark name. A benchmark function runs several times, and each run overwrites the
// entry, so the summary shows the figures of the last one. The plain loop adds none.
std::map<std::string, std::pair<HEAP_FIGURES, HEAP_FIGURES>> g_heap;

// One pass is 1,000 x 20 x 60 x 2 = 2,400,000 channels. The inverted rate gives seconds per
// channel, which SUMMARY multiplies by 1e9: a pass of 24 ms comes out as 10 ns.
void Count(benchmark::State& state) {
  state.counters["ns_per_channel"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kFrames * kPairs * kBones * 2,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void RunNodes(benchmark::State& state, const COM_INSTANCE (&clips)[2], const char* name) {
  std::vector<PAIR> pairs = MakePairs(clips);
  float sink = 0.0f;
  auto pass = [&]() {
    for (int f = 0; f < kFrames; ++f) {
      for (PAIR& p : pairs) {
        // Set afresh for each pair because Evaluate gets its address and could change it.
        float dt = 1.0f;
        // The pose is reused from frame to frame, so its flags and channels are cleared before
        // every evaluation.
        p.pose.flags = 0;
        p.pose.SetChannels(nullptr, 0);
        p.head->Evaluate(&dt, &p.pose);
        sink += p.pose.channels[kBones - 1].q.w;
      }
    }
  };
  pass();  // the streams' first blocks and every cursor settle
  const HEAP_FIGURES before = Heap();
  for (auto _ : state) pass();
  g_heap[name] = {before, Heap()};
  benchmark::DoNotOptimize(sink);
  Count(state);
}

void BM_LoadedNodes(benchmark::State& state) { RunNodes(state, Setup().clips, "BM_LoadedNodes"); }
void BM_StreamedNodes(benchmark::State& state) { RunNodes(state, Setup().streams, "BM_StreamedNodes"); }

void BM_PlainLoop(benchmark::State& state) {
  // Every pair gets its own copy of the tracks and with it its own cursors, as every pair of nodes
  // has its own state. The out and own buffers are shared, being overwritten for each pair.
  std::vector<std::vector<PLAIN_TRACK>> a(kPairs, Setup().plain[0]), b(kPairs, Setup().plain[1]);
  std::vector<QUATERNION_VECTOR> out(kBones), own(kBones);
  float sink = 0.0f;
  float time = 0.0f;
  for (auto _ : state) {
    for (int f = 0; f < kFrames; ++f) {
      time += 1.0f;
      // Frame 300 itself is sampled, and 301 becomes 1. A pass of 1,000 frames wraps three times
      // and ends at 100, where the next pass goes on.
      if (time > kClipFrames) time -= kClipFrames;
      const float u = 0.5f;
      for (int p = 0; p < kPairs; ++p) {
        for (int i = 0; i < kBones; ++i) {
          SamplePlainTrack(a[p][i], time, out[i]);
          SamplePlainTrack(b[p][i], time, own[i]);
          out[i].Interpolate(u, out[i], own[i]);
          out[i].q.Normalize();
        }
        sink += out[kBones - 1].q.w;
      }
    }
  }
  benchmark::DoNotOptimize(sink);
  Count(state);
}

// Each repetition has to be reported singly, since SUMMARY builds its figures from those runs and
// skips the aggregates.
BENCHMARK(BM_LoadedNodes)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(false);
BENCHMARK(BM_StreamedNodes)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(false);
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(false);

class SUMMARY : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // With repetitions the library also reports means, medians and deviations as runs; counting
      // them as samples would distort the spread.
      if (run.run_type != Run::RT_Iteration) continue;
      const auto it = run.counters.find("ns_per_channel");
      if (it != run.counters.end()) m_samples[run.run_name.function_name].push_back(it->second.value * 1e9);
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::map<std::string, double> medians;
    for (auto& [name, values] : m_samples) {
      std::sort(values.begin(), values.end());
      // The middle of the sorted samples: index 2 of five. For an even count it is the upper of
      // the two middle values.
      medians[name] = values[values.size() / 2];
      std::printf("%-17s ns per channel: min %.2f median %.2f max %.2f\n", name.c_str(), values.front(),
                  medians[name], values.back());
    }
    // A name without samples reads as 0 here. If the command line filters out the plain loop, the
    // ratios are skipped, which also avoids dividing by zero.
    const double plain = medians["BM_PlainLoop"];
    if (plain > 0.0) {
      std::printf("loaded nodes / plain loop: %.2f\n", medians["BM_LoadedNodes"] / plain);
      std::printf("streamed nodes / plain loop: %.2f\n", medians["BM_StreamedNodes"] / plain);
    }
    for (const auto& [name, figures] : g_heap)
      std::printf("%-17s engine heap blocks %d -> %d, used bytes %d -> %d\n", name.c_str(), figures.first.blocks,
                  figures.second.blocks, figures.first.used, figures.second.used);
  }

 private:
  std::map<std::string, std::vector<double>> m_samples;
};

}  // namespace

int main(int argc, char** argv) {
  // Five rounds unless the command line asks for another count.
  VYN::BENCH::InitializeWithRepetitions(argc, argv, 5);
  SUMMARY summary;
  // The library calls Finalize after the last benchmark, when all samples and heap figures have
  // been collected.
  benchmark::RunSpecifiedBenchmarks(&summary);
  return 0;
}
