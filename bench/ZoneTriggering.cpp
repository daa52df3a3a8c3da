// The world's zone pass: E zone-triggering entities tested against Z active
// script zones of 1 to 4 prism volumes each, as the game core's world runs
// it every frame (WORLD::UpdateZoneTriggering, the queued events cleared
// after it). The engine's side is the real thing: a world with the script
// entities' link installed, zones and entities made through their classes
// with run-time nodes, each zone's trigger keeping its per-entity memory.
// The peer does the same tests in one plain loop with glm: per entity and
// zone, the entity's box moved by minus the zone's position and tested
// against the six planes of each volume (a plane the whole box lies in
// front of rules the volume out), the heading difference wrapped into
// [-pi, pi] against the tolerance, and the remembered state turned into the
// same codes. Since the engine passes over the zones far from an entity
// through a grid, the peer it races does too: the same tests through a
// uniform grid of the zones' horizontal bounds (cells of 40), kept from
// pass to pass while no zone moved, as the engine's is, each entity tested
// against the zones of the cells its box covers and those that remember it
// inside, in zone order. A fourth side does the grid peer's work inside the engine's
// layout (its zones and entities of the engine's classes, each candidate
// tested by its zone's trigger), to tell what the layout costs from what
// the pass's own code does. Before any timing all four run three passes
// and their events (entity, zone, code, in queue order) are compared: the
// program stops when they differ. Tests (entity-zone pairs) per second are
// reported for each; the summary gives the engine / grid ratio, then
// engine / every pair, engine / the grid in the engine's layout, and that
// against the grid.
//
// Run: taskset -c N bench_ZoneTriggering --benchmark_repetitions=15
//      --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>
#include <vector>

#include <glm/glm.hpp>

#include "3DEngine/Sources/SceneGraph/Entities/Camera/Camera.h"
#include "3DEngine/Sources/SceneGraph/Entities/Trigger/Trigger.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "GameLayer/Sources/World/World.h"
#include "GameLayer/Sources/Zone/ScriptZone.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Hexahedron.h"
#include "TestKit/Sources/ScriptEntityFakes.h"
#include "bench/BenchRatio.h"

namespace {

using VYN::COM_INSTANCE;
using VYN::VECTOR;
using VYN::SINT::SCRIPT_ZONE;
using VYN::SINT::WORLD;

constexpr int kEntities = 256;
constexpr int kZones = 128;
constexpr int kTests = kEntities * kZones;
constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;

// Zones on a 16 x 8 grid 60 apart, each with (i % 4) + 1 prisms of 20 x 20
// side by side; entities on a 16 x 16 grid 30 apart, so that some stand in
// a zone and most do not.
VECTOR ZonePosition(int i) { return VECTOR(60.0f * static_cast<float>(i % 16), 0.0f, 60.0f * static_cast<float>(i / 16)); }
VECTOR EntityPosition(int i) {
  return VECTOR(30.0f * static_cast<float>(i % 16) + 5.0f, 1.0f, 30.0f * static_cast<float>(i / 16) + 5.0f);
}
float EntityHeading(int i) { return 0.37f * static_cast<float>(i % 17); }
int VolumesOf(int zone) { return zone % 4 + 1; }
void PrismCorners(int volume, VECTOR corners[4]) {
  const float x = -20.0f + 10.0f * static_cast<float>(volume);
  corners[0] = VECTOR(x, 0.0f, -10.0f);
  corners[1] = VECTOR(x + 10.0f, 0.0f, -10.0f);
  corners[2] = VECTOR(x + 10.0f, 0.0f, 10.0f);
  corners[3] = VECTOR(x, 0.0f, 10.0f);
}

// One queued event: entity index, zone index, code.
using EVENT = std::tuple<int, int, int>;

struct ENGINE_PASS {
  std::vector<COM_INSTANCE> objects;
  // In index order.
  std::vector<SCRIPT_ZONE*> zones;
  std::vector<VYN::TEST::PLAIN_SCRIPT_ENTITY*> entities;
  std::map<const VYN::COM_HANDLE*, int> zoneIndex, entityIndex;
  WORLD* world = nullptr;
  ENGINE_PASS() {
    static const bool started = [] {
      VYN::InitAllClassDescriptors();
      VYN::DATABASE_SERVICE::SetDatabankEnabled(false);
      VYN::SINT::InstallScriptEntityHooks();
      return true;
    }();
    static_cast<void>(started);
    COM_INSTANCE worldReference;
    worldReference.CreateNewFromDescriptor(WORLD::GetClassDescriptor(), VYN::VYN_STRING(""));
    objects.push_back(worldReference);
    world = WORLD::From(worldReference);
    for (int i = 0; i < kZones; ++i) {
      COM_INSTANCE reference;
      reference.CreateNewFromDescriptor(SCRIPT_ZONE::GetClassDescriptor(), VYN::VYN_STRING(""));
      objects.push_back(reference);
      SCRIPT_ZONE* zone = SCRIPT_ZONE::From(reference);
      zone->ClearVolumes();
      for (int v = 0; v < VolumesOf(i); ++v) {
        VECTOR c[4];
        PrismCorners(v, c);
        zone->AddPrismVolume(c[0], c[1], c[2], c[3], 8.0f);
      }
      const VECTOR p = ZonePosition(i);
      zone->SetGlobalPositionXYZ(p.x, p.y, p.z);
      zone->SetTriggerAngle(0.25f * static_cast<float>(i % 8));
      zone->SetAngleTolerance(0.8f);
      world->AddEntity(reference);
      zones.push_back(zone);
      zoneIndex[reference.GetHandle()] = i;
    }
    for (int i = 0; i < kEntities; ++i) {
      COM_INSTANCE reference = VYN::TEST::PLAIN_SCRIPT_ENTITY::Create();
      objects.push_back(reference);
      auto* entity = VYN::TEST::PLAIN_SCRIPT_ENTITY::From(reference);
      entity->CreateNodeWithEntity(VYN::M3D::CAMERA::GetClassDescriptor());
      entity->SetFlag(VYN::SINT::SEF_TRIGGERS_ZONES, true);
      const VECTOR p = EntityPosition(i);
      entity->SetGlobalPositionXYZ(p.x, p.y, p.z);
      entity->GetNode()->SetGlobalAngles(0.0f, EntityHeading(i), 0.0f);
      world->AddEntity(reference);
      entities.push_back(entity);
      entityIndex[reference.GetHandle()] = i;
    }
  }
  // One pass; its events, then the queue emptied.
  std::vector<EVENT> Run() {
    world->UpdateZoneTriggering();
    std::vector<EVENT> events;
    for (int32_t i = 0; i < WORLD::GetZoneEventCount(); ++i) {
      const VYN::SINT::ZONE_EVENT* event = WORLD::GetZoneEvent(i);
      events.emplace_back(entityIndex[event->entity.GetHandle()], zoneIndex[event->zone.GetHandle()], event->code);
    }
    WORLD::ClearZoneEvents();
    return events;
  }
};

ENGINE_PASS& Engine() {
  static ENGINE_PASS pass;
  return pass;
}

// Times one side's passes (PASS answers the events a pass queued), with
// the tests per second.
template <typename PASS>
void TimePasses(benchmark::State& state, PASS pass) {
  int64_t events = 0;
  for (auto _ : state) events += pass();
  benchmark::DoNotOptimize(events);
  state.SetItemsProcessed(state.iterations() * kTests);
  state.counters["tests_per_ms"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kTests / 1000.0, benchmark::Counter::kIsRate);
}

void BM_Engine_WorldZonePass(benchmark::State& state) {
  ENGINE_PASS& pass = Engine();
  if (pass.world->GetZoneCount() != kZones || pass.world->GetTriggeringEntityCount() != kEntities) {
    state.SkipWithError("the world does not list every zone and entity");
    return;
  }
  TimePasses(state, [&pass] {
    pass.world->UpdateZoneTriggering();
    const int64_t events = WORLD::GetZoneEventCount();
    WORLD::ClearZoneEvents();
    return events;
  });
}

struct PEER_ZONE {
  glm::vec3 position;
  float heading;  // the node's heading plus the reference angle
  float tolerance;
  std::vector<std::array<glm::vec4, 6>> volumes;  // planes (normal, d)
  std::vector<std::array<glm::vec3, 4>> corners;  // each volume's base corners
  std::vector<uint8_t> states;                    // per entity: 0 outside, 1 facing, 2 not facing
};
struct PEER_ENTITY {
  glm::vec3 centre;
  glm::vec3 half;
  float heading;
};

struct PEER_PASS {
  std::vector<PEER_ZONE> zones;
  std::vector<PEER_ENTITY> entities;
  PEER_PASS() {
    for (int i = 0; i < kZones; ++i) {
      PEER_ZONE zone;
      const VECTOR p = ZonePosition(i);
      zone.position = glm::vec3(p.x, p.y, p.z);
      zone.heading = 0.25f * static_cast<float>(i % 8);
      zone.tolerance = 0.8f;
      for (int v = 0; v < VolumesOf(i); ++v) {
        VECTOR c[4];
        PrismCorners(v, c);
        VYN::HEXAHEDRON h;
        h.SetFromPoints(c[0], c[1], c[2], c[3], 8.0f);
        std::array<glm::vec4, 6> planes;
        for (int k = 0; k < 6; ++k)
          planes[static_cast<size_t>(k)] = glm::vec4(h.planes[k].a, h.planes[k].b, h.planes[k].c, h.planes[k].d);
        zone.volumes.push_back(planes);
        zone.corners.push_back({glm::vec3(c[0].x, c[0].y, c[0].z), glm::vec3(c[1].x, c[1].y, c[1].z),
                                glm::vec3(c[2].x, c[2].y, c[2].z), glm::vec3(c[3].x, c[3].y, c[3].z)});
      }
      zone.states.assign(kEntities, 0);
      zones.push_back(std::move(zone));
    }
    for (int i = 0; i < kEntities; ++i) {
      const VECTOR p = EntityPosition(i);
      entities.push_back({glm::vec3(p.x, p.y, p.z), glm::vec3(10.0f), EntityHeading(i)});
    }
  }
};

inline bool PeerBoxMeetsVolume(const glm::vec3& centre, const glm::vec3& half, const std::array<glm::vec4, 6>& planes) {
  static constexpr int order[6] = {0, 2, 3, 4, 5, 1};
  for (int index : order) {
    const glm::vec4& p = planes[static_cast<size_t>(index)];
    const float distance = p.x * centre.x + p.y * centre.y + p.z * centre.z + p.w;
    const float radius = std::fabs(p.x) * half.x + std::fabs(p.y) * half.y + std::fabs(p.z) * half.z;
    if (distance - radius >= 0.0f) return false;
  }
  return true;
}

inline bool PeerFacing(float zoneHeading, float heading, float tolerance) {
  float d = std::fmod(zoneHeading + kPi - heading, kTwoPi);
  if (d > kPi) d -= kTwoPi;
  if (d < -kPi) d += kTwoPi;
  return tolerance > std::fabs(d);
}

// One entity against one zone: the remembered state turned into the code;
// an event (code 3 or more) is counted, and appended to `out` when given.
inline int64_t PeerTest(PEER_PASS& pass, size_t e, size_t z, std::vector<EVENT>* out) {
  const PEER_ENTITY& entity = pass.entities[e];
  PEER_ZONE& zone = pass.zones[z];
  const glm::vec3 centre = entity.centre - zone.position;
  bool inside = false;
  for (const auto& volume : zone.volumes)
    if (PeerBoxMeetsVolume(centre, entity.half, volume)) {
      inside = true;
      break;
    }
  const bool facing = inside && PeerFacing(zone.heading, entity.heading, zone.tolerance);
  uint8_t& was = zone.states[e];
  int code;
  if (was == 0) {
    code = inside ? (facing ? 3 : 4) : 0;
  } else if (!inside) {
    code = was == 1 ? 7 : 8;
  } else if ((was == 1) == facing) {
    code = facing ? 1 : 2;
  } else {
    code = facing ? 5 : 6;
  }
  was = inside ? (facing ? 1 : 2) : 0;
  if (code < 3) return 0;
  if (out != nullptr) out->emplace_back(static_cast<int>(e), static_cast<int>(z), code);
  return 1;
}

// One pass of the peer over every pair; the events are appended to `out`
// when it is given.
inline int64_t PeerPass(PEER_PASS& pass, std::vector<EVENT>* out) {
  int64_t events = 0;
  for (size_t e = 0; e < pass.entities.size(); ++e)
    for (size_t z = 0; z < pass.zones.size(); ++z) events += PeerTest(pass, e, z, out);
  return events;
}

// The grid peer: the zones' horizontal bounds in a uniform grid, built
// again at a pass that finds a zone moved since (the engine allows it), and
// each entity tested against the zones of the cells its box covers and
// those that remember it inside, in zone order, with the same tests and
// codes as the pass over every pair.
constexpr float kGridCell = 40.0f;
// Bounds widened by this: the plane tests' rounding never reaches a zone
// the grid leaves out.
constexpr float kGridSlack = 0.5f;

struct PEER_GRID {
  float originX = 0.0f, originZ = 0.0f;
  int columns = 0, rows = 0;
  std::vector<uint32_t> starts;  // per cell, into zones; one more at the end
  std::vector<uint32_t> zones;
  std::vector<std::array<float, 4>> bounds;  // per zone: min x, min z, max x, max z
  std::vector<std::vector<uint32_t>> held;   // per entity: the zones that remember it inside
  std::vector<uint32_t> candidates;
  std::vector<uint32_t> seen;
  uint32_t stamp = 0;
  // The zones' positions the grid was built for.
  std::vector<glm::vec3> builtAt;

  int Column(float x) const { return std::clamp(static_cast<int>(std::floor((x - originX) / kGridCell)), 0, columns - 1); }
  int Row(float z) const { return std::clamp(static_cast<int>(std::floor((z - originZ) / kGridCell)), 0, rows - 1); }

  bool Holds(const PEER_PASS& pass) const {
    if (builtAt.size() != pass.zones.size()) return false;
    for (size_t z = 0; z < builtAt.size(); ++z)
      if (builtAt[z] != pass.zones[z].position) return false;
    return true;
  }

  void Build(const PEER_PASS& pass) {
    builtAt.resize(pass.zones.size());
    for (size_t z = 0; z < pass.zones.size(); ++z) builtAt[z] = pass.zones[z].position;
    bounds.resize(pass.zones.size());
    float low[2] = {FLT_MAX, FLT_MAX}, high[2] = {-FLT_MAX, -FLT_MAX};
    for (size_t z = 0; z < pass.zones.size(); ++z) {
      const PEER_ZONE& zone = pass.zones[z];
      std::array<float, 4> b = {FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
      for (const auto& corners : zone.corners)
        for (const glm::vec3& c : corners) {
          b[0] = std::min(b[0], zone.position.x + c.x - kGridSlack);
          b[1] = std::min(b[1], zone.position.z + c.z - kGridSlack);
          b[2] = std::max(b[2], zone.position.x + c.x + kGridSlack);
          b[3] = std::max(b[3], zone.position.z + c.z + kGridSlack);
        }
      bounds[z] = b;
      low[0] = std::min(low[0], b[0]), low[1] = std::min(low[1], b[1]);
      high[0] = std::max(high[0], b[2]), high[1] = std::max(high[1], b[3]);
    }
    originX = low[0], originZ = low[1];
    columns = std::max(1, static_cast<int>((high[0] - low[0]) / kGridCell) + 1);
    rows = std::max(1, static_cast<int>((high[1] - low[1]) / kGridCell) + 1);
    starts.assign(static_cast<size_t>(columns) * static_cast<size_t>(rows) + 1, 0u);
    for (int pass2 = 0; pass2 < 2; ++pass2) {
      for (size_t z = 0; z < bounds.size(); ++z)
        for (int r = Row(bounds[z][1]); r <= Row(bounds[z][3]); ++r)
          for (int c = Column(bounds[z][0]); c <= Column(bounds[z][2]); ++c) {
            const size_t cell = static_cast<size_t>(r) * static_cast<size_t>(columns) + static_cast<size_t>(c);
            if (pass2 == 0)
              ++starts[cell + 1];
            else
              zones[starts[cell]++] = static_cast<uint32_t>(z);
          }
      if (pass2 == 0) {
        for (size_t i = 1; i < starts.size(); ++i) starts[i] += starts[i - 1];
        zones.resize(starts.back());
      } else {
        // The fill moved each start to the next cell's: back by one cell.
        for (size_t i = starts.size() - 1; i > 0; --i) starts[i] = starts[i - 1];
        starts[0] = 0;
      }
    }
    held.resize(pass.entities.size());
    seen.assign(pass.zones.size(), 0u);
  }

  // The candidates of entity e, whose box spans [x0, x1] and [z0, z1]: the
  // zones of the cells it covers whose bounds it meets and those that
  // remember it, in zone order.
  void Gather(size_t e, float x0, float x1, float z0, float z1) {
    ++stamp;
    candidates.clear();
    for (int r = Row(z0); r <= Row(z1); ++r)
      for (int c = Column(x0); c <= Column(x1); ++c) {
        const size_t cell = static_cast<size_t>(r) * static_cast<size_t>(columns) + static_cast<size_t>(c);
        for (uint32_t i = starts[cell]; i < starts[cell + 1]; ++i) {
          const uint32_t z = zones[i];
          const std::array<float, 4>& b = bounds[z];
          if (seen[z] == stamp || b[0] > x1 || b[2] < x0 || b[1] > z1 || b[3] < z0) continue;
          seen[z] = stamp;
          candidates.push_back(z);
        }
      }
    for (uint32_t z : held[e])
      if (seen[z] != stamp) {
        seen[z] = stamp;
        candidates.push_back(z);
      }
    std::sort(candidates.begin(), candidates.end());
    held[e].clear();
  }

  int64_t Pass(PEER_PASS& pass, std::vector<EVENT>* out) {
    if (!Holds(pass)) Build(pass);
    int64_t events = 0;
    for (size_t e = 0; e < pass.entities.size(); ++e) {
      const PEER_ENTITY& entity = pass.entities[e];
      Gather(e, entity.centre.x - entity.half.x, entity.centre.x + entity.half.x, entity.centre.z - entity.half.z,
             entity.centre.z + entity.half.z);
      for (uint32_t z : candidates) {
        events += PeerTest(pass, e, z, out);
        if (pass.zones[z].states[e] != 0) held[e].push_back(z);
      }
    }
    return events;
  }
};

PEER_PASS& Peer() {
  static PEER_PASS pass;
  return pass;
}

// The grid peer has zones and remembered states of its own.
struct GRID_PEER {
  PEER_PASS pass;
  PEER_GRID grid;
};

GRID_PEER& GridPeer() {
  static GRID_PEER peer;
  return peer;
}

// The grid peer's work inside the engine's layout: the same grid, over
// zones and entities of the engine's own classes (a world of their own, not
// run), read where the engine keeps them: each entity's box from its node's
// global matrix (the engine's zone test box), its heading from the node
// (kept while the node does not turn), and each candidate tested by its
// zone's trigger against the trigger's volumes and remembered states, as
// the world's pass does. What the engine's pass costs beyond it is the
// pass's own code; what it costs beyond the grid peer, the layout.
struct LAYOUT_PEER {
  ENGINE_PASS objects;
  PEER_PASS shapes;  // the zones' geometry, for the grid's bounds
  PEER_GRID grid;
  std::vector<VYN::M3D::NODE_HEADING_MEMO> headings = std::vector<VYN::M3D::NODE_HEADING_MEMO>(kEntities);
  std::vector<VYN::M3D::NODE_HEADING_MEMO> zoneHeadings = std::vector<VYN::M3D::NODE_HEADING_MEMO>(kZones);

  int64_t Pass(std::vector<EVENT>* out) {
    if (!grid.Holds(shapes)) grid.Build(shapes);
    std::vector<VYN::M3D::TRIGGER::PLACEMENT> placements;
    placements.reserve(kZones);
    std::vector<VYN::M3D::TRIGGER*> triggers(kZones);
    for (size_t z = 0; z < kZones; ++z) {
      placements.emplace_back(*objects.zones[z]->GetNode());
      placements.back().headingMemo = &zoneHeadings[z];
      triggers[z] = objects.zones[z]->GetTrigger();
    }
    int64_t events = 0;
    VYN::KCORE::AABB box;
    for (size_t e = 0; e < kEntities; ++e) {
      VYN::M3D::NODE* node = objects.entities[e]->GetNode();
      const uint32_t key = objects.entities[e]->GetNodeHandle().GetWord();
      box.SetEmpty();
      box.AddPoint(node->GetGlobalPosition());
      box.Inflate(VYN::SINT::SCRIPT_ENTITY_ABC::ZONE_TEST_MARGIN);
      grid.Gather(e, box.GetMinimum().x, box.GetMaximum().x, box.GetMinimum().z, box.GetMaximum().z);
      VYN::M3D::TRIGGER::OBJECT_HEADING heading(node, &headings[e]);
      for (uint32_t z : grid.candidates) {
        const int32_t code = triggers[z]->UpdateObjectState(key, placements[z], box, heading);
        if (triggers[z]->GetObjectState(key) != 0) grid.held[e].push_back(z);
        if (code < 3) continue;
        ++events;
        if (out != nullptr) out->emplace_back(static_cast<int>(e), static_cast<int>(z), code);
      }
    }
    return events;
  }
};

LAYOUT_PEER& LayoutPeer() {
  static LAYOUT_PEER peer;
  return peer;
}

void BM_Layout_ZonePass(benchmark::State& state) {
  LAYOUT_PEER& peer = LayoutPeer();
  TimePasses(state, [&peer] { return peer.Pass(nullptr); });
}

void BM_Grid_ZonePass(benchmark::State& state) {
  GRID_PEER& peer = GridPeer();
  TimePasses(state, [&peer] { return peer.grid.Pass(peer.pass, nullptr); });
}

void BM_Glm_ZonePass(benchmark::State& state) {
  PEER_PASS& pass = Peer();
  TimePasses(state, [&pass] { return PeerPass(pass, nullptr); });
}

BENCHMARK(BM_Engine_WorldZonePass);
BENCHMARK(BM_Glm_ZonePass);
BENCHMARK(BM_Grid_ZonePass);
BENCHMARK(BM_Layout_ZonePass);

}  // namespace

int main(int argc, char** argv) {
  // Both sides queue the same events, pass after pass.
  for (int run = 0; run < 3; ++run) {
    const std::vector<EVENT> engine = Engine().Run();
    std::vector<EVENT> peer, grid, layout;
    PeerPass(Peer(), &peer);
    GridPeer().grid.Pass(GridPeer().pass, &grid);
    LayoutPeer().Pass(&layout);
    if (engine != peer || engine != grid || engine != layout) {
      std::fprintf(stderr,
                   "pass %d: the engine queued %zu events, the glm loop %zu, the grid %zu, the grid in the engine's "
                   "layout %zu, and they differ\n",
                   run, engine.size(), peer.size(), grid.size(), layout.size());
      return 1;
    }
    std::printf("pass %d: %zu events on every side\n", run, engine.size());
  }
  benchmark::Initialize(&argc, argv);
  VYN::BENCH::RATIO_REPORTER reporter("BM_Engine_WorldZonePass", "BM_Grid_ZonePass",
                                      "engine world zone pass / grid glm loop");
  reporter.AddRatio("BM_Engine_WorldZonePass", "BM_Glm_ZonePass", "engine world zone pass / plain glm loop");
  reporter.AddRatio("BM_Engine_WorldZonePass", "BM_Layout_ZonePass",
                    "engine world zone pass / the grid's work in the engine's layout");
  reporter.AddRatio("BM_Layout_ZonePass", "BM_Grid_ZonePass", "the grid's work in the engine's layout / grid glm loop");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
