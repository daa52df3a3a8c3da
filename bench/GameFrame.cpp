// The whole game frame with N characters: the sample game played by the
// program itself in this process (as bench_SamplePlayback plays it: the
// sample made by make-sample, the application object on its ini headless
// with a 1024 x 768 window, frames 40 ms apart in its own time), past its
// loading screen and start movie to where the player has the hero; then N
// more characters of the hero's figure and motion kit in its world, each
// walking a way-point path up and down a lane of its own through a script
// zone, under the sample's camera systems and gameplays.
//
// The lanes lie beside the sample's rooms, 2 m apart in rows of 20 (the
// rows 12 m apart), so that no two walkers meet: each lane is three way
// points 4 m apart along z, linked in a row, in one way-point graph for all
// of them, and a script zone (a prism 1.5 m square, 2 m high) round its
// middle way point that the walker enters and leaves on every pass. A
// walker that stands (its go-to behaviour done) asks the graph for the
// path (FindPath) to the lane's other end and goes to its points in turn
// (GoToAddress), as a game's script does.
//
// One frame is one turn of the program's message loop: the script machine,
// the game layer's update (the script manager's module: movies, shots,
// entity behaviours, the worlds and their zones, camera systems,
// gameplays...), the 3D engine's update (clips, bones, the collision pass)
// and the display. Against it, the same frame with the game layer's update
// left out (its module taken off the frame's module list, and put back in
// its place after): the walkers are stopped where they are before it (their
// go-to ended, their motion kit back to standing) and stand still,
// everything else runs, so both rows draw the same figures; after it each
// goes on to the point it was going to. Before anything is timed, the
// walkers are stopped and the frame played without the game layer: the
// program stops when any walker still moves (printed). Both
// rows are measured at 25, 50, 100, 200 and 400 walkers, interleaved
// (ROUNDS rounds of FRAMES frames of each), in process CPU time (llvmpipe's
// threads included); the game layer's cost per walker is the difference of
// the medians divided by N, and should stay flat as N grows.
//
// Run: taskset -c 3 bench_GameFrame (about three minutes on one core)
// (min, median and max of the rounds for both rows at each N; the summary
// at the end gives the cost per walker and its growth.)
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "GameLayer/Sources/Address/Address.h"
#include "GameLayer/Sources/Character/Character.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "GameLayer/Sources/WayPoint/ScriptWayPoint.h"
#include "GameLayer/Sources/WayPoint/WayPointGraph.h"
#include "GameLayer/Sources/WayPoint/WayPointPathSearch.h"
#include "GameLayer/Sources/World/World.h"
#include "GameLayer/Sources/Zone/ScriptZone.h"
#include "KernelCom/Sources/Catalog/Catalog.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/ModuleAbc.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "bench/BenchSampleProgram.h"
#include "tools/SampleScene.h"

namespace {

using namespace VYN;
using SINT::CHARACTER;

// Frames played before anything is measured: the loading screen, the start
// movie (3.2 s), the player handed the hero.
constexpr int32_t WARM_UP_FRAMES = 150;
// Frames after walkers were added, before the next measurement: each has
// asked for its first path and started walking.
constexpr int32_t SETTLE_FRAMES = 10;
constexpr int32_t FRAMES = 80;
constexpr int32_t ROUNDS = 7;
constexpr int32_t COUNTS[] = {25, 50, 100, 200, 400};

constexpr float M = SAMPLE::METRE;
constexpr int32_t LANES_PER_ROW = 20;
constexpr float LANE_SPACING = 2.0f * M;
constexpr float ROW_SPACING = 12.0f * M;
constexpr float WAY_POINT_SPACING = 4.0f * M;
// The first lane, beside the room (x beyond its side wall).
constexpr float LANES_X = SAMPLE::ROOM_HALF_WIDTH + 10.0f * M;
constexpr float LANES_Z = -SAMPLE::ROOM_HALF_DEPTH;
constexpr float ZONE_HALF = 0.75f * M;
constexpr float ZONE_HEIGHT = 2.0f * M;

POINT3D LanePoint(int32_t lane, int32_t point) {
  return POINT3D(LANES_X + LANE_SPACING * float(lane % LANES_PER_ROW), 0.0f,
                 LANES_Z + ROW_SPACING * float(lane / LANES_PER_ROW) + WAY_POINT_SPACING * float(point));
}

double ProcessSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

struct WALKER {
  COM_INSTANCE character;
  COM_INSTANCE address;
  int32_t lane = 0;
  // The lane's end it walks to (0 or 2), and the path's points still to
  // reach, the next last.
  int32_t end = 2;
  std::vector<VECTOR> path;
  // Stopped by Halt while it went to its address: Resume sends it on.
  bool halted = false;
};

class GAME_FRAME {
 public:
  bool Ready(std::string* why) {
    if (m_world != nullptr) return true;
    const std::vector<SINT::WORLD*>& worlds = SINT::WORLD::GetWorlds();
    m_world = worlds.empty() ? nullptr : worlds.front();
    m_hero = m_world != nullptr ? CHARACTER::From(m_world->GetPlayer()) : nullptr;
    if (m_hero == nullptr) return Fail(why, "the sample's world has no hero");
    m_graph = COM_INSTANCE(SINT::WAY_POINT_GRAPH::GetClassDescriptor()->CreateInstance());
    if (SINT::WAY_POINT_GRAPH::From(m_graph) == nullptr) return Fail(why, "no way-point graph");
    return true;
  }

  // Adds walkers (and their lanes) up to `count`.
  bool Grow(int32_t count, std::string* why) {
    SINT::WAY_POINT_GRAPH* graph = SINT::WAY_POINT_GRAPH::From(m_graph);
    const COM_INSTANCE catalog(KCOM::GetCatalogDescriptor()->GetClassId(), m_hero->GetLinkedObjectId());
    while (int32_t(m_walkers.size()) < count) {
      WALKER walker;
      walker.lane = int32_t(m_walkers.size());
      SINT::SCRIPT_WAY_POINT* points[3] = {};
      for (int32_t p = 0; p < 3; ++p) {
        m_held.emplace_back(SINT::SCRIPT_WAY_POINT::GetDescriptor()->CreateInstance());
        points[p] = SINT::SCRIPT_WAY_POINT::From(m_held.back());
        if (points[p] == nullptr) return Fail(why, "no way point");
        points[p]->SetGlobalPosition(LanePoint(walker.lane, p));
        points[p]->SetRadius(0.5f * M);
        graph->AddWayPoint(m_held.back());
      }
      graph->AddLink(points[0], points[1]);
      graph->AddLink(points[1], points[2]);
      // The lane's zone, round its middle way point.
      COM_INSTANCE zoneReference;
      zoneReference.CreateNewFromDescriptor(SINT::SCRIPT_ZONE::GetClassDescriptor(), VYN_STRING(""));
      SINT::SCRIPT_ZONE* zone = SINT::SCRIPT_ZONE::From(zoneReference);
      if (zone == nullptr) return Fail(why, "no script zone");
      m_held.push_back(zoneReference);
      zone->ClearVolumes();
      zone->AddPrismVolume(VECTOR(-ZONE_HALF, 0.0f, -ZONE_HALF), VECTOR(ZONE_HALF, 0.0f, -ZONE_HALF),
                           VECTOR(ZONE_HALF, 0.0f, ZONE_HALF), VECTOR(-ZONE_HALF, 0.0f, ZONE_HALF), ZONE_HEIGHT);
      const POINT3D middle = LanePoint(walker.lane, 1);
      zone->SetGlobalPositionXYZ(middle.x, middle.y, middle.z);
      m_world->AddEntity(zoneReference);
      // The walker at the lane's first way point, the hero's kit.
      walker.character = CHARACTER::Create(catalog);
      CHARACTER* character = CHARACTER::From(walker.character);
      if (character == nullptr) return Fail(why, "no character of the hero's figure");
      const POINT3D start = LanePoint(walker.lane, 0);
      character->SetGlobalPositionXYZ(start.x, start.y, start.z);
      m_world->AddEntity(walker.character);
      character->SetMotionKitData(m_hero->GetMotionKitDataHandle());
      character->CreateMotionKit();
      character->ResetToStand();
      character->SetTriggersZones(true);
      walker.address = COM_INSTANCE(SINT::ADDRESS::GetClassDescriptor()->CreateInstance());
      if (SINT::ADDRESS::From(walker.address) == nullptr) return Fail(why, "no address");
      m_walkers.push_back(std::move(walker));
    }
    return true;
  }

  // The walkers' script: a walker that stands goes on to its path's next
  // point, or asks for the path to its lane's other end.
  void Steer() {
    SINT::WAY_POINT_GRAPH* graph = SINT::WAY_POINT_GRAPH::From(m_graph);
    for (WALKER& walker : m_walkers) {
      CHARACTER* character = CHARACTER::From(walker.character);
      if (character->IsGoingTo()) continue;
      if (walker.path.empty()) {
        walker.end = 2 - walker.end;
        const POINT3D at = character->GetGlobalPosition();
        const POINT3D goal = LanePoint(walker.lane, walker.end);
        if (!SINT::FindPath(VECTOR(at.x, at.y, at.z), VECTOR(goal.x, goal.y, goal.z), *graph, walker.path) ||
            walker.path.empty())
          continue;
        ++m_paths;
      }
      const VECTOR next = walker.path.back();
      walker.path.pop_back();
      SINT::ADDRESS::From(walker.address)->SetPosition(POINT3D(next.x, next.y, next.z));
      character->GoToAddress(walker.address, 1.0f);
    }
  }

  // Every walker that goes somewhere stops where it is and stands (its
  // go-to ended, its motion kit standing), as a game's script stops it.
  void Halt() {
    for (WALKER& walker : m_walkers) {
      CHARACTER* character = CHARACTER::From(walker.character);
      walker.halted = character->IsGoingTo();
      character->StopGoTo();
      character->ResetToStand();
    }
  }

  // The walkers that Halt stopped go on to their addresses.
  void Resume() {
    for (WALKER& walker : m_walkers) {
      if (walker.halted) CHARACTER::From(walker.character)->GoToAddress(walker.address, 1.0f);
      walker.halted = false;
    }
  }

  // How far the walkers stand from where they stood at the last call, in
  // all (scene units).
  double Walked() {
    double walked = 0.0;
    m_places.resize(m_walkers.size());
    for (size_t i = 0; i < m_walkers.size(); ++i) {
      const POINT3D at = CHARACTER::From(m_walkers[i].character)->GetGlobalPosition();
      const POINT3D was = m_places[i];
      walked += std::sqrt(double(at.x - was.x) * (at.x - was.x) + double(at.z - was.z) * (at.z - was.z));
      m_places[i] = at;
    }
    return walked;
  }

  // The game layer's update in the frame, or not: its module comes off the
  // frame's module list (the walkers halted first, standing), and goes back
  // in its place (the walkers resumed).
  bool SetGameLayerUpdated(bool on) {
    KCOM::SINGLETON_DESCRIPTOR* descriptor = SINT::SCRIPT_MANAGER::GetDescriptor();
    if (on == m_gameLayerUpdated) return true;
    if (!on) {
      Halt();
      m_modules = ModuleList();
      UnregisterModule(descriptor->GetInstancePointer());
    } else {
      RegisterModule(SINT::SCRIPT_MANAGER::MODULE_PRIORITY, descriptor, nullptr);
      if (ModuleList() != m_modules) return false;
      Resume();
    }
    m_gameLayerUpdated = on;
    return true;
  }
  bool IsGameLayerUpdated() const { return m_gameLayerUpdated; }

  int32_t Walkers() const { return int32_t(m_walkers.size()); }
  int64_t Paths() const { return m_paths; }

 private:
  static bool Fail(std::string* why, const char* text) {
    *why = text;
    return false;
  }
  static std::vector<const void*> ModuleList() {
    std::vector<const void*> list;
    for (int32_t i = 0; i < GetUpdateModuleCount(); ++i) list.push_back(GetUpdateModule(i)->descriptor);
    return list;
  }

  SINT::WORLD* m_world = nullptr;
  CHARACTER* m_hero = nullptr;
  COM_INSTANCE m_graph;
  std::vector<COM_INSTANCE> m_held;
  std::vector<WALKER> m_walkers;
  std::vector<POINT3D> m_places;
  std::vector<const void*> m_modules;
  bool m_gameLayerUpdated = true;
  int64_t m_paths = 0;
};

GAME_FRAME& Game() {
  static GAME_FRAME game;
  return game;
}

struct ROW {
  std::vector<double> with, without;  // ms per frame, a value a round
  double walkedWith = 0.0, walkedWithout = 0.0;
};
std::map<int32_t, ROW> g_rows;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0.0 : n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}
double Smallest(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }
double Largest(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); }

void BM_GameFrame(benchmark::State& state) {
  const int32_t count = int32_t(state.range(0));
  BENCH::SAMPLE_PROGRAM* app = BENCH::SAMPLE_PROGRAM::Current();
  std::string why;
  if (app == nullptr || !app->WarmUp(WARM_UP_FRAMES)) {
    state.SkipWithError("the program did not start or quit early");
    return;
  }
  GAME_FRAME& game = Game();
  if (!game.Ready(&why) || !game.Grow(count, &why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  if (game.Walkers() != count) {
    state.SkipWithError("more walkers than asked: the counts run from the fewest");
    return;
  }
  // The walkers' script runs with the game layer only: without it they
  // stand.
  auto play = [&](int32_t frames) {
    for (int32_t frame = 0; frame < frames; ++frame) {
      if (game.IsGameLayerUpdated()) game.Steer();
      if (!app->Frame()) return false;
    }
    BENCH::ProgramDevice()->WaitIdle();
    return true;
  };
  if (!play(SETTLE_FRAMES)) {
    state.SkipWithError("the program quit");
    return;
  }
  // The check before timing: with the game layer the walkers walk, without
  // it they stand where they stopped.
  {
    game.Walked();
    const bool walking = play(SETTLE_FRAMES) && game.Walked() > 0.0;
    const bool halted = game.SetGameLayerUpdated(false);
    const bool still = halted && play(SETTLE_FRAMES) && game.Walked() == 0.0;
    const bool back = game.SetGameLayerUpdated(true);
    std::printf("%d walkers: %s with the game layer, %s without it\n", count, walking ? "walking" : "not walking",
                still ? "standing" : "moving");
    if (!walking || !still || !back) {
      state.SkipWithError("the walkers do not walk with the game layer and stand without it");
      return;
    }
  }
  ROW& row = g_rows[count];
  for (auto _ : state) {
    for (int32_t round = 0; round < ROUNDS; ++round) {
      for (bool updated : {true, false}) {
        if (!game.SetGameLayerUpdated(updated)) {
          state.SkipWithError("the game layer's module did not go back in its place");
          return;
        }
        game.Walked();
        const double start = ProcessSeconds();
        if (!play(FRAMES)) {
          state.SkipWithError("the program quit");
          return;
        }
        const double ms = 1000.0 * (ProcessSeconds() - start) / FRAMES;
        (updated ? row.with : row.without).push_back(ms);
        (updated ? row.walkedWith : row.walkedWithout) += game.Walked();
      }
    }
  }
  game.SetGameLayerUpdated(true);
  if (row.walkedWith <= 0.0 || row.walkedWithout != 0.0) {
    state.SkipWithError("the walkers did not walk with the game layer, or moved without it");
    return;
  }
  const double with = Median(row.with), without = Median(row.without);
  state.counters["frame ms"] = with;
  state.counters["frame ms, no game layer"] = without;
  state.counters["game layer us/walker"] = 1000.0 * (with - without) / count;
  state.counters["m walked/walker-frame"] =
      row.walkedWith / M / (double(count) * ROUNDS * FRAMES);
}

// From the fewest walkers up: walkers are added, never taken away.
BENCHMARK(BM_GameFrame)
    ->Apply([](benchmark::internal::Benchmark* b) {
      for (int32_t count : COUNTS) b->Arg(count);
    })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

class GAME_FRAME_REPORTER : public benchmark::ConsoleReporter {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nwalkers | frame ms min/median/max | without the game layer min/median/max | game layer us/walker"
                " (median) | per walker against 25\n");
    // Against the fewest walkers' cost, when that stands above the noise.
    double first = -1.0;
    for (const auto& [count, row] : g_rows) {
      const double perWalker = 1000.0 * (Median(row.with) - Median(row.without)) / count;
      if (first < 0.0) first = perWalker;
      std::printf("%7d | %.2f / %.2f / %.2f | %.2f / %.2f / %.2f | %.1f | ", count, Smallest(row.with),
                  Median(row.with), Largest(row.with), Smallest(row.without), Median(row.without),
                  Largest(row.without), perWalker);
      if (first > 0.5)
        std::printf("%.2fx\n", perWalker / first);
      else
        std::printf("-\n");
    }
    std::printf("paths asked for: %lld; metres walked a walker-frame with / without the game layer:",
                static_cast<long long>(Game().Paths()));
    for (const auto& [count, row] : g_rows) {
      const double walkerFrames = double(count) * ROUNDS * FRAMES;
      std::printf(" %.4f / %.4f", row.walkedWith / M / walkerFrames, row.walkedWithout / M / walkerFrames);
    }
    std::printf("\n");
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  GAME_FRAME_REPORTER reporter;
  return BENCH::PlaySample(argv[0], {"--window", "1024", "768", "--fixed-step", "40"}, &reporter);
}
