// Sampling 100 animated tracks over 10,000 frames, every track at every
// frame, played forwards: the engine's loaded clip through its track
// wrappers (packed rotation keys, cached search cursors), the same clip
// streamed (written by the animation's own writer into 2-second partitions,
// stored in the in-memory database and read back through the object model,
// block records read in place), against a plain loop over the same keys
// held as float arrays (search from the start of the pair found last,
// slerp, lerp). Nanoseconds per sample are reported for each; the summary
// gives the ratios to the plain loop.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "3DEngine/Sources/Behavior/AnimWrapper/AnimWrapper.h"
#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"
#include "3DEngine/Sources/Behavior/Datas/StreamedAnimation/StreamAnimation.h"
#include "3DEngine/Sources/Behavior/Datas/StreamedAnimation/StreamableAnimWriter.h"
#include "3DEngine/Sources/Behavior/TrackAnim/TrackData.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCom/Sources/Streaming/OffsetPartition.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "TestKit/Sources/FakeDatabase.h"
#include "TestKit/Sources/StoredStreamable.h"
#include "bench/BenchRatio.h"

namespace {

using namespace VYN;
using namespace VYN::M3D;

constexpr int kTracks = 100;
constexpr int kFrames = 10000;
// A key every kStep frames, values that no reduction drops.
constexpr int kStep = 5;

QUATERNION RotationOf(int track, int frame) {
  const float a = 0.002f * static_cast<float>(frame) + 0.1f * static_cast<float>(track);
  const VECTOR axis(std::sin(0.3f * track), 1.0f, std::cos(0.7f * track));
  return QUATERNION(axis, std::sin(a) * 1.5f);
}

VECTOR PositionOf(int track, int frame) {
  const float a = 0.01f * static_cast<float>(frame);
  return VECTOR(std::sin(a + track), std::cos(a * 1.3f), 0.25f * static_cast<float>(track));
}

std::vector<TRACK_DATA> MakeTracks() {
  std::vector<TRACK_DATA> tracks(kTracks);
  for (int i = 0; i < kTracks; ++i) {
    std::vector<ROTATION_KEY> rotations;
    std::vector<TRANSLATION_KEY> positions;
    for (int f = 0; f <= kFrames; f += kStep) {
      rotations.push_back({RotationOf(i, f), static_cast<float>(f)});
      positions.push_back({PositionOf(i, f), static_cast<float>(f)});
    }
    tracks[static_cast<size_t>(i)].SetRotationKeys(rotations);
    tracks[static_cast<size_t>(i)].SetTranslationKeys(positions);
  }
  return tracks;
}

// The plain loop's data: the very keys the clip holds, as floats.
struct PLAIN_TRACK {
  std::vector<float> rotationTimes;
  std::vector<QUATERNION> rotations;
  std::vector<float> positionTimes;
  std::vector<VECTOR> positions;
  size_t rotationAt = 0;
  size_t positionAt = 0;
};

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
  if (times[at] > t) at = 0;
  while (times[at + 1] < t) ++at;
  blend(out, (t - times[at]) / (times[at + 1] - times[at]), values[at], values[at + 1]);
}

struct SETUP {
  std::unique_ptr<TEST::FAKE_DATABASE> database;
  COM_INSTANCE clip;
  COM_INSTANCE stream;
  std::vector<PLAIN_TRACK> plain;

  SETUP() {
    InitAllClassDescriptors();
    DATABASE_SERVICE::SetDatabankEnabled(false);
    database = std::make_unique<TEST::FAKE_DATABASE>();
    clip = COM_INSTANCE(ANIM_PC::GetClassDescriptor()->CreateInstance());
    auto* loaded = dynamic_cast<ANIM_PC*>(clip.GetHandle()->GetInstance());
    loaded->SetNbFrames(kFrames);
    loaded->SetTracks(MakeTracks());
    for (int i = 0; i < kTracks; ++i) {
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
      plain.push_back(std::move(p));
    }

    // Written by the animation's own writer, stored, read back.
    const float total = static_cast<float>(kFrames) / STREAM_ANIMATION_FRAME_RATE;
    COM_INSTANCE written(STREAM_ANIMATION::GetClassDescriptor()->CreateInstance());
    auto* animation = dynamic_cast<STREAM_ANIMATION*>(written.GetHandle()->GetInstance());
    animation->SetTotalDuration(total);
    animation->SetPartitionDuration(2.0f);
    animation->SetOffsetTable(COM_INSTANCE(KCOM::OFFSET_PARTITION::GetClassDescriptor()->CreateInstance()));
    auto* writer = static_cast<STREAMABLE_ANIM_WRITER*>(animation->CreatePartitionWriter());
    writer->SetSource(clip);
    writer->WritePartitions();
    KCORE::MEM_STREAM header(0);
    animation->WriteStreamHeader(header);
    TEST::StoreWrittenStreamable(
        *database, *writer,
        {STREAM_ANIMATION::CLASS_ID, 1, STREAM_ANIMATION_OFFSET::CLASS_ID, 2, total, 2.0f, "SA_H",
         std::vector<uint8_t>(header.GetBuffer(), header.GetBuffer() + header.GetSize())});
    animation->DeleteWriter();
    stream = COM_INSTANCE(STREAM_ANIMATION::CLASS_ID, 1);
    stream.GetCommunicatorNoArgs();
    FILES_MANAGER::FlushReadTasks();
  }
};

SETUP& Setup() {
  static SETUP* setup = new SETUP();
  return *setup;
}

// One pass: every track at every frame (frame by frame, all tracks).
template <typename SAMPLE>
void Pass(benchmark::State& state, const SAMPLE& sample) {
  TRACK_TRANSFORM out;
  float sink = 0.0f;
  for (auto _ : state) {
    for (int f = 0; f < kFrames; ++f) {
      const float t = static_cast<float>(f) + 0.5f;
      for (int i = 0; i < kTracks; ++i) {
        sample(i, t, out);
        sink += out.rotation.w + out.position.x;
      }
    }
  }
  benchmark::DoNotOptimize(sink);
  state.counters["ns_per_sample"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kFrames * kTracks,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Loaded(benchmark::State& state) {
  ANIM_PC_WRAPPER wrapper;
  wrapper.SetAnimation(Setup().clip);
  Pass(state, [&](int i, float t, TRACK_TRANSFORM& out) { wrapper.GetTrackWrapper(i)->GetTransform(t, out); });
}

void BM_Streamed(benchmark::State& state) {
  STREAM_ANIM_WRAPPER wrapper;
  wrapper.SetAnimation(Setup().stream);
  Pass(state, [&](int i, float t, TRACK_TRANSFORM& out) { wrapper.GetTrackWrapper(i)->GetTransform(t, out); });
}

void BM_PlainLoop(benchmark::State& state) {
  std::vector<PLAIN_TRACK>& plain = Setup().plain;
  Pass(state, [&](int i, float t, TRACK_TRANSFORM& out) {
    PLAIN_TRACK& p = plain[static_cast<size_t>(i)];
    SamplePlain(p.rotationTimes, p.rotations, p.rotationAt, t, out.rotation,
                [](QUATERNION& o, float u, const QUATERNION& a, const QUATERNION& b) { o.SlerpNoFlip(u, a, b); });
    SamplePlain(p.positionTimes, p.positions, p.positionAt, t, out.position,
                [](VECTOR& o, float u, const VECTOR& a, const VECTOR& b) { o.SetLerp(u, a, b); });
  });
}

BENCHMARK(BM_Loaded)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(false);
BENCHMARK(BM_Streamed)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(false);
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(false);

// Min, median and max of each benchmark's runs, and the ratios of the
// medians to the plain loop.
class SUMMARY : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      const auto it = run.counters.find("ns_per_sample");
      // The counter holds seconds per sample.
      if (it != run.counters.end()) m_samples[run.run_name.function_name].push_back(it->second.value * 1e9);
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::map<std::string, double> medians;
    for (auto& [name, values] : m_samples) {
      std::sort(values.begin(), values.end());
      medians[name] = values[values.size() / 2];
      std::printf("%-14s ns per sample: min %.2f median %.2f max %.2f\n", name.c_str(), values.front(),
                  medians[name], values.back());
    }
    const double plain = medians["BM_PlainLoop"];
    if (plain > 0.0) {
      std::printf("loaded / plain loop: %.2f\n", medians["BM_Loaded"] / plain);
      std::printf("streamed / plain loop: %.2f\n", medians["BM_Streamed"] / plain);
    }
  }

 private:
  std::map<std::string, std::vector<double>> m_samples;
};

// The three sides sample the same poses: every track at every frame
// compared once before measuring (the streamed clip's keys at partition
// edges are interpolated by its writer, so a small difference is allowed);
// the program stops when they differ.
bool SameSamples() {
  ANIM_PC_WRAPPER loaded;
  loaded.SetAnimation(Setup().clip);
  STREAM_ANIM_WRAPPER streamed;
  streamed.SetAnimation(Setup().stream);
  std::vector<PLAIN_TRACK> plain = Setup().plain;
  float worstLoaded = 0.0f, worstStreamed = 0.0f;
  // The bits of every streamed sample, folded (FNV-1a): equal across
  // changes that keep the results as they were.
  uint64_t streamedBits = 1469598103934665603ull;
  auto fold = [&streamedBits](const TRACK_TRANSFORM& x) {
    const float v[7] = {x.rotation.x, x.rotation.y, x.rotation.z, x.rotation.w,
                        x.position.x, x.position.y, x.position.z};
    uint8_t bytes[sizeof(v)];
    std::memcpy(bytes, v, sizeof(v));
    for (uint8_t byte : bytes) streamedBits = (streamedBits ^ byte) * 1099511628211ull;
  };
  auto difference = [](const TRACK_TRANSFORM& a, const TRACK_TRANSFORM& b) {
    return std::max({std::abs(a.rotation.x - b.rotation.x), std::abs(a.rotation.y - b.rotation.y),
                     std::abs(a.rotation.z - b.rotation.z), std::abs(a.rotation.w - b.rotation.w),
                     std::abs(a.position.x - b.position.x), std::abs(a.position.y - b.position.y),
                     std::abs(a.position.z - b.position.z)});
  };
  for (int f = 0; f < kFrames; ++f) {
    const float t = static_cast<float>(f) + 0.5f;
    for (int i = 0; i < kTracks; ++i) {
      TRACK_TRANSFORM a, b, c;
      loaded.GetTrackWrapper(i)->GetTransform(t, a);
      streamed.GetTrackWrapper(i)->GetTransform(t, b);
      fold(b);
      PLAIN_TRACK& p = plain[static_cast<size_t>(i)];
      SamplePlain(p.rotationTimes, p.rotations, p.rotationAt, t, c.rotation,
                  [](QUATERNION& o, float u, const QUATERNION& x, const QUATERNION& y) { o.SlerpNoFlip(u, x, y); });
      SamplePlain(p.positionTimes, p.positions, p.positionAt, t, c.position,
                  [](VECTOR& o, float u, const VECTOR& x, const VECTOR& y) { o.SetLerp(u, x, y); });
      worstLoaded = std::max(worstLoaded, difference(a, c));
      worstStreamed = std::max(worstStreamed, difference(b, c));
    }
  }
  std::printf("largest difference to the plain loop: loaded %g, streamed %g\n", static_cast<double>(worstLoaded),
              static_cast<double>(worstStreamed));
  std::printf("streamed samples' bits: %016llx\n", static_cast<unsigned long long>(streamedBits));
  return worstLoaded <= 1e-4f && worstStreamed <= 1e-3f;
}

}  // namespace

int main(int argc, char** argv) {
  if (!SameSamples()) {
    std::fprintf(stderr, "the sides sample different poses: nothing measured\n");
    return 1;
  }
  // Five rounds unless the command line asks for another count.
  VYN::BENCH::InitializeWithRepetitions(argc, argv, 5);
  SUMMARY summary;
  benchmark::RunSpecifiedBenchmarks(&summary);
  return 0;
}
