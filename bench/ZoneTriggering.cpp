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
// same codes. Before any timing both sides run three passes and their
// events (entity, zone, code, in queue order) are compared: the program
// stops when they differ. Tests (entity-zone pairs) per second are
// reported for both; the summary gives the ratio.
#include <benchmark/benchmark.h>

#include <array>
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
  std::map<const VYN::COM_HANDLE*, int> zoneIndex, entityIndex;
  WORLD* world = nullptr;
  ENGINE_PASS() {
    VYN::InitAllClassDescriptors();
    VYN::DATABASE_SERVICE::SetDatabankEnabled(false);
    VYN::SINT::InstallScriptEntityHooks();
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

void BM_Engine_WorldZonePass(benchmark::State& state) {
  ENGINE_PASS& pass = Engine();
  if (pass.world->GetZoneCount() != kZones || pass.world->GetTriggeringEntityCount() != kEntities) {
    state.SkipWithError("the world does not list every zone and entity");
    return;
  }
  int64_t events = 0;
  for (auto _ : state) {
    pass.world->UpdateZoneTriggering();
    events += WORLD::GetZoneEventCount();
    WORLD::ClearZoneEvents();
  }
  benchmark::DoNotOptimize(events);
  state.SetItemsProcessed(state.iterations() * kTests);
  state.counters["tests_per_ms"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kTests / 1000.0, benchmark::Counter::kIsRate);
}

struct PEER_ZONE {
  glm::vec3 position;
  float heading;  // the node's heading plus the reference angle
  float tolerance;
  std::vector<std::array<glm::vec4, 6>> volumes;  // planes (normal, d)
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

// One pass of the peer; the events are appended to `out` when it is given.
inline int64_t PeerPass(PEER_PASS& pass, std::vector<EVENT>* out) {
  int64_t events = 0;
  for (size_t e = 0; e < pass.entities.size(); ++e) {
    const PEER_ENTITY& entity = pass.entities[e];
    for (size_t z = 0; z < pass.zones.size(); ++z) {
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
      if (code >= 3) {
        ++events;
        if (out != nullptr) out->emplace_back(static_cast<int>(e), static_cast<int>(z), code);
      }
    }
  }
  return events;
}

PEER_PASS& Peer() {
  static PEER_PASS pass;
  return pass;
}

void BM_Glm_ZonePass(benchmark::State& state) {
  PEER_PASS& pass = Peer();
  int64_t events = 0;
  for (auto _ : state) events += PeerPass(pass, nullptr);
  benchmark::DoNotOptimize(events);
  state.SetItemsProcessed(state.iterations() * kTests);
  state.counters["tests_per_ms"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kTests / 1000.0, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Engine_WorldZonePass);
BENCHMARK(BM_Glm_ZonePass);

}  // namespace

int main(int argc, char** argv) {
  // Both sides queue the same events, pass after pass.
  for (int run = 0; run < 3; ++run) {
    const std::vector<EVENT> engine = Engine().Run();
    std::vector<EVENT> peer;
    PeerPass(Peer(), &peer);
    if (engine != peer) {
      std::fprintf(stderr, "pass %d: the engine queued %zu events, the glm loop %zu, and they differ\n", run,
                   engine.size(), peer.size());
      return 1;
    }
    std::printf("pass %d: %zu events on both sides\n", run, engine.size());
  }
  return VYN::BENCH::RunWithRatio(argc, argv, "BM_Engine_WorldZonePass", "BM_Glm_ZonePass",
                                  "engine world zone pass / plain glm loop");
}
