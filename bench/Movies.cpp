// Running movies. One frame: UpdateMovies over 100 looping movies of 50
// events and 10 effect tracks each (recording fakes that record nothing and
// take no time), 100 ms of movie time a frame, starts spread over 5 s: each
// event's start test, its preload-window test, each effect's start test,
// the end test, and at each end the stop, rewind and restart. The peer is
// a plain loop over arrays of the same start times making the same tests
// (the calls through a function pointer, the restart clearing the started
// flags). Before any timing both sides play the same frames with their
// calls counted frame by frame (actions started, effects started, actions
// stopped at the restarts); the program stops when the counts differ. Time
// per frame for both; the summary gives the ratio.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "GameLayer/Sources/Movie/Movie.h"
#include "GameLayer/Sources/Movie/RunningMovies.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "TestKit/Sources/MovieActionFakes.h"
#include "TestKit/Sources/MovieFakes.h"
#include "bench/BenchRatio.h"

namespace {

using VYN::COM_ID;
using VYN::COM_INSTANCE;
using VYN::SINT::MOVIE;

constexpr int kMovies = 100;
constexpr int kEvents = 50;
constexpr int kEffects = 10;
constexpr float kStep = 100.0f;
constexpr float kSpan = 5000.0f;
constexpr float kPreloadWindow = 3000.0f;

float EventStart(int movie, int event) {
  return static_cast<float>((movie * 37 + event * 101) % 50) * (kSpan / 50.0f);
}
float EffectStart(int movie, int effect) {
  return static_cast<float>((movie * 13 + effect * 7) % 50) * (kSpan / 50.0f);
}

struct ENGINE_MOVIES {
  std::vector<COM_INSTANCE> objects;
  ENGINE_MOVIES() {
    VYN::SINT::MODULE_SCRIPT_TYPES::Get();
    VYN::InitAllClassDescriptors();
    VYN::DATABASE_SERVICE::SetDatabankEnabled(true);
    for (int m = 0; m < kMovies; ++m) {
      COM_INSTANCE reference;
      reference.CreateNewFromDescriptor(MOVIE::GetClassDescriptor(), VYN::VYN_STRING(""));
      objects.push_back(reference);
      MOVIE* movie = MOVIE::From(reference);
      COM_INSTANCE entity;
      VYN::TEST::TEST_PLAYABLE::Make(entity, COM_ID(-1, 1));
      objects.push_back(entity);
      for (int e = 0; e < kEvents; ++e) {
        // Finished at once: each movie ends at its duration and loops.
        const COM_INSTANCE action = VYN::TEST::RECORDING_MOVIE_ACTION::Create(0.0f);
        objects.push_back(action);
        movie->AddEvent(entity, COM_ID(-1, 1), EventStart(m, e), action);
      }
      for (int f = 0; f < kEffects; ++f) {
        const COM_INSTANCE effect = VYN::TEST::RECORDING_MOVIE_FX::Create(0.0f);
        objects.push_back(effect);
        movie->AddFx(EffectStart(m, f), effect);
      }
      movie->SetPreloadWindow(kPreloadWindow);
      movie->Play(COM_INSTANCE(), true);
    }
  }
  ~ENGINE_MOVIES() { VYN::SINT::ClearRunningMovies(); }
};

// The same timelines as arrays.
struct PLAIN_MOVIE {
  std::vector<float> eventStarts;
  std::vector<uint8_t> eventStarted;
  std::vector<uint8_t> eventPreloads;
  std::vector<float> effectStarts;
  std::vector<uint8_t> effectStarted;
  float time = 0.0f;
  float duration = 0.0f;
};

// The peer's calls: 0 an event's action started, 1 a preload, 2 an effect
// started, 3 an event's action stopped at a restart, 4 an effect stopped.
// Counted only while a comparison runs.
std::array<int32_t, 5>* g_counts = nullptr;
void (*volatile g_call)(int) = [](int kind) {
  if (g_counts != nullptr) ++(*g_counts)[static_cast<size_t>(kind)];
};

void PlainFrame(std::vector<PLAIN_MOVIE>& movies) {
  for (size_t i = movies.size(); i > 0; --i) {
    PLAIN_MOVIE& movie = movies[i - 1];
    movie.time += kStep;
    const float t = movie.time;
    for (size_t e = 0; e < movie.eventStarts.size(); ++e) {
      const float start = movie.eventStarts[e];
      if (start <= t && movie.eventStarted[e] == 0) {
        movie.eventStarted[e] = 1;
        // An action already over when the play began (at 0) is not
        // started: these last 0 ms.
        if (0.0f < start) g_call(0);
      }
      if (t < start && start < t + kPreloadWindow && movie.eventPreloads[e] != 0) g_call(1);
    }
    for (size_t f = 0; f < movie.effectStarts.size(); ++f) {
      if (movie.effectStarts[f] <= t && movie.effectStarted[f] == 0) {
        movie.effectStarted[f] = 1;
        if (0.0f < movie.effectStarts[f]) g_call(2);
      }
    }
    if (movie.duration <= t) {
      for (uint8_t& started : movie.eventStarted) {
        started = 0;
        g_call(3);
      }
      for (uint8_t& started : movie.effectStarted) {
        started = 0;
        g_call(4);
      }
      movie.time = 0.0f;
    }
  }
}

void BM_Engine_UpdateMovies(benchmark::State& state) {
  ENGINE_MOVIES movies;
  for (auto _ : state) VYN::SINT::UpdateMoviesBy(kStep);
  state.counters["movies"] = VYN::SINT::GetPlayingMovieCount();
}

std::vector<PLAIN_MOVIE> PlainMovies() {
  std::vector<PLAIN_MOVIE> movies(kMovies);
  for (int m = 0; m < kMovies; ++m) {
    PLAIN_MOVIE& movie = movies[static_cast<size_t>(m)];
    for (int e = 0; e < kEvents; ++e) {
      movie.eventStarts.push_back(EventStart(m, e));
      movie.eventStarted.push_back(0);
      movie.eventPreloads.push_back(0);
      if (EventStart(m, e) > movie.duration) movie.duration = EventStart(m, e);
    }
    for (int f = 0; f < kEffects; ++f) {
      movie.effectStarts.push_back(EffectStart(m, f));
      movie.effectStarted.push_back(0);
      if (EffectStart(m, f) > movie.duration) movie.duration = EffectStart(m, f);
    }
  }
  return movies;
}

void BM_Plain_MovieArrays(benchmark::State& state) {
  std::vector<PLAIN_MOVIE> movies = PlainMovies();
  for (auto _ : state) {
    PlainFrame(movies);
    benchmark::DoNotOptimize(movies.data());
  }
}

// Both sides play the same frames (three loops of every movie); false
// (with the first frame that differs printed) when their calls differ.
bool SameCalls() {
  constexpr int kFrames = 160;
  std::vector<std::array<int32_t, 3>> engineCounts, peerCounts;
  {
    VYN::TEST::SCOPED_MOVIE_CALL_LOG log;
    ENGINE_MOVIES movies;
    for (int frame = 0; frame < kFrames; ++frame) {
      log.Clear();
      VYN::SINT::UpdateMoviesBy(kStep);
      std::array<int32_t, 3> counts{0, 0, 0};
      for (const VYN::TEST::MOVIE_CALL& call : log.calls) {
        const bool action = call.entity != nullptr;
        if (call.operation == "Start") ++counts[action ? 0 : 1];
        if (call.operation == "Stop" && action) ++counts[2];
      }
      engineCounts.push_back(counts);
    }
  }
  {
    std::vector<PLAIN_MOVIE> movies = PlainMovies();
    std::array<int32_t, 5> calls{};
    g_counts = &calls;
    for (int frame = 0; frame < kFrames; ++frame) {
      calls.fill(0);
      PlainFrame(movies);
      peerCounts.push_back({calls[0], calls[2], calls[3]});
    }
    g_counts = nullptr;
  }
  int32_t total[3] = {0, 0, 0};
  for (int frame = 0; frame < kFrames; ++frame) {
    const auto& e = engineCounts[static_cast<size_t>(frame)];
    const auto& p = peerCounts[static_cast<size_t>(frame)];
    if (e != p) {
      std::fprintf(stderr,
                   "frame %d: the engine started %d actions and %d effects and stopped %d actions, the peer %d, %d "
                   "and %d\n",
                   frame, e[0], e[1], e[2], p[0], p[1], p[2]);
      return false;
    }
    for (int k = 0; k < 3; ++k) total[k] += e[static_cast<size_t>(k)];
  }
  std::printf("engine against peer: the same calls in %d frames (%d actions and %d effects started, %d actions "
              "stopped)\n",
              kFrames, total[0], total[1], total[2]);
  return true;
}

BENCHMARK(BM_Engine_UpdateMovies);
BENCHMARK(BM_Plain_MovieArrays);

}  // namespace

int main(int argc, char** argv) {
  if (!SameCalls()) {
    std::fprintf(stderr, "the engine and the peer do not make the same calls: nothing is timed\n");
    return 1;
  }
  return VYN::BENCH::RunWithRatio(argc, argv, "BM_Engine_UpdateMovies", "BM_Plain_MovieArrays",
                                  "engine UpdateMovies / plain loop over arrays");
}
