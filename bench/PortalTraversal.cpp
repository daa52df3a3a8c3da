// The view traversal through twin portals against a hand-written portal
// walk doing the same work. The scene is a corridor of kZones zones, each
// joined to the next by a door (a twin portal and its twin at the same
// place, facing the other way) whose side alternates left and right, so that
// a few doors in the view narrows to nothing; each zone holds kBoxes boxes.
// Per frame the engine's side runs the real traversal from the camera's zone
// (records taken from the portals' pools, clip volumes, merges) and tests
// the boxes of the zones it reached against the volumes they are seen
// through and the view. The hand-written side keeps the doors' outlines and
// planes in world space in flat arrays and walks from the camera's zone:
// the boxes of each zone reached, tested as the engine's side tests them;
// then the zone's door, kept when it faces the eye and its box passes the
// volumes on the way and the view, its clip volume built from the eye
// through its outline by the same volume operations. The two sides are
// checked to count the same visible boxes before the runs. Frames per second
// for both, the visible counts, the engine / hand-written ratio, and the
// engine heap's used bytes before and after the timed frames (the same: a
// frame allocates nothing once warmed up).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Display/SortedPortalZone.h"
#include "3DEngine/Sources/SceneGraph/Entities/Camera/Camera.h"
#include "3DEngine/Sources/SceneGraph/Entities/Portal/TwinPortal.h"
#include "3DEngine/Sources/SceneGraph/Entities/Zone/Zone.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Frustrum.h"
#include "KernelCore/Sources/Math/Hexahedron.h"
#include "KernelCore/Sources/Math/Obr.h"
#include "KernelCore/Sources/Math/Plane.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Tools/Random.h"
#include "bench/BenchRatio.h"

namespace {

using namespace VYN;
using namespace VYN::M3D;

constexpr int kZones = 64;
constexpr int kBoxes = 256;
constexpr float kZoneLength = 20.0f;

float Uniform(float lo, float hi) { return lo + (hi - lo) * static_cast<float>(VYN::rand()) / 32767.0f; }

MATRIX Placed(float x, float z, bool halfTurn) {
  MATRIX m = MATRIX::IDENTITY;
  if (halfTurn) m.m[0][0] = m.m[2][2] = -1.0f;
  m.SetTranslation(VECTOR(x, 0.0f, z));
  return m;
}

struct CORRIDOR {
  std::vector<COM_INSTANCE> held;
  NODE* scene = nullptr;
  std::vector<NODE*> zones;
  std::vector<TWIN_PORTAL*> portals;
  std::vector<std::vector<KCORE::AABB>> boxes;
  CAMERA* camera = nullptr;
  MATRIX eye = MATRIX::IDENTITY;
  FRUSTRUM view{1.0471976f, 1.0f, 1000.0f, 1.3333334f};
  SORTED_PORTAL_ZONE root;

  // The hand-written side: door i leads from zone i to zone i + 1; the
  // outline, near and far planes of the opening as seen from the far side,
  // and the door's box, position and facing, in world space.
  struct DOOR {
    OBR outline;
    PLANE front, back;
    KCORE::AABB box;
    VECTOR position, facing;
  };
  std::vector<DOOR> doors;

  NODE* NewNode(KCOM::COMMUNICATOR_DESCRIPTOR* entity) {
    held.emplace_back(NODE::GetClassDescriptor()->CreateInstance());
    NODE* node = NODE::From(held.back());
    if (entity != nullptr) {
      held.emplace_back(entity->CreateInstance());
      node->SetEntityReference(held.back());
    }
    return node;
  }
  TWIN_PORTAL* NewPortal(NODE* zone, const MATRIX& place, NODE** out) {
    NODE* node = NewNode(TWIN_PORTAL::GetClassDescriptor());
    auto* portal = dynamic_cast<TWIN_PORTAL*>(node->GetEntity());
    portal->SetFlags(PORTAL_ABC::FLAG_AABB);
    portal->SetOutline({VECTOR(-2, -2, 0), VECTOR(2, -2, 0), VECTOR(2, 2, 0), VECTOR(-2, 2, 0)});
    const VECTOR p(place.m[3][0], place.m[3][1], place.m[3][2]);
    portal->SetBoundingVolume(new KCORE::AABB(p.x - 2, p.y - 2, p.z - 0.1f, p.x + 2, p.y + 2, p.z + 0.1f));
    portal->SetRecordCapacity(4);
    node->SetLocalMatrix(place);
    zone->AttachChild(COM_INSTANCE(node->GetHandle()), false);
    portals.push_back(portal);
    *out = node;
    return portal;
  }

  CORRIDOR() {
    InitAllClassDescriptors();
    DATABASE_SERVICE::SetDatabankEnabled(false);
    VYN::srand(777);
    scene = NewNode(SCENE_GRAPH::GetClassDescriptor());
    boxes.resize(kZones);
    for (int i = 0; i < kZones; ++i) {
      NODE* zone = NewNode(ZONE::GetClassDescriptor());
      scene->AttachChild(COM_INSTANCE(zone->GetHandle()), false);
      zones.push_back(zone);
      const float z0 = -kZoneLength * float(i + 1), z1 = -kZoneLength * float(i);
      for (int b = 0; b < kBoxes; ++b) {
        const VECTOR c(Uniform(-15, 15), Uniform(-5, 5), Uniform(z0, z1));
        boxes[size_t(i)].emplace_back(c.x - 0.5f, c.y - 0.5f, c.z - 0.5f, c.x + 0.5f, c.y + 0.5f, c.z + 0.5f);
      }
    }
    for (int i = 0; i + 1 < kZones; ++i) {
      const float x = (i % 2 == 0) ? 3.0f : -3.0f;
      const float z = -kZoneLength * float(i + 1);
      NODE* entry = nullptr;
      NODE* exit = nullptr;
      TWIN_PORTAL* door = NewPortal(zones[size_t(i)], Placed(x, z, false), &entry);
      NewPortal(zones[size_t(i + 1)], Placed(x, z, true), &exit);
      door->SetTwinNode(COM_INSTANCE(exit->GetHandle()));
    }
    held.emplace_back(CAMERA::GetClassDescriptor()->CreateInstance());
    camera = dynamic_cast<CAMERA*>(held.back().GetCommunicatorConst());
    camera->SetFarClippingDistance(1000.0f);
    // The door's box and facing are its own; the clip volume is built on its
    // twin, the far side's portal (the same opening, turned).
    for (int i = 0; i + 1 < kZones; ++i) {
      const float x = (i % 2 == 0) ? 3.0f : -3.0f, z = -kZoneLength * float(i + 1);
      const MATRIX doorPlace = Placed(x, z, false), twinPlace = Placed(x, z, true);
      const TWIN_PORTAL& twin = *portals[size_t(2 * i + 1)];
      DOOR door;
      door.outline = *twin.GetOutline();
      door.outline.Transform(twinPlace);
      const PLANE& plane = twin.GetPortalPlane();
      door.front = PLANE(plane.a, plane.b, plane.c, camera->GetNearDistance());
      door.back = PLANE(-plane.a, -plane.b, -plane.c, -camera->GetFarDistance());
      door.front.Transform(twinPlace);
      door.back.Transform(twinPlace);
      const VECTOR p(doorPlace.m[3][0], doorPlace.m[3][1], doorPlace.m[3][2]);
      door.box = KCORE::AABB(p.x - 2, p.y - 2, p.z - 0.1f, p.x + 2, p.y + 2, p.z + 0.1f);
      door.position = p;
      door.facing = doorPlace.GetRow3(2);
      doors.push_back(door);
    }
    eye.SetTranslation(VECTOR(0.0f, 0.0f, -2.0f));
    view.Transform(eye, 0);
    DISPLAY_MANAGER* manager = DISPLAY_MANAGER::GetInstance();
    manager->SetCurrentCamera(camera);
    manager->SetCurrentViewportFlags(DISPLAY_MANAGER::VIEWPORT_PORTAL_VIEWS);
  }

  // The records of one frame, from the camera's zone; the pools given back
  // as the display gives them back.
  void Traverse() {
    DISPLAY_MANAGER* manager = DISPLAY_MANAGER::GetInstance();
    for (TWIN_PORTAL* portal : portals) portal->SetUsedRecordCount(0);
    root.Reset();
    root.SetZoneNode(zones[0]);
    root.SetKind(SORTED_PORTAL_ZONE::KIND_CAMERA);
    root.SetCameraMatrix(eye);
    root.GetFrustum().Assign(view);
    root.GetDisplayParameters().GetFrustum().Assign(view);
    manager->SetCurrentRecord(&root);
    zones[0]->DisplayFromViewpoint(eye, root.GetDisplayParameters(), 1, &root, &root, false, 0);
  }

  static bool InsideAny(const KCORE::AABB& box, const SORTED_PORTAL_ZONE& record) {
    bool inside = false, crosses = false;
    if (record.GetClipVolume() != nullptr && box.TestHexahedron(*record.GetClipVolume(), inside, crosses)) return true;
    for (int32_t i = 0; i < record.GetExtraVolumeCount(); ++i)
      if (box.TestHexahedron(*record.GetExtraVolume(i), inside, crosses)) return true;
    return false;
  }

  // The hand-written walk from the camera's zone, its clip volumes in
  // volumes (one per door on the way); the visible boxes.
  int Walk(std::vector<HEXAHEDRON>& volumes) const {
    const VECTOR e(eye.m[3][0], eye.m[3][1], eye.m[3][2]);
    int visible = 0;
    size_t depth = 0;
    bool inside = false, crosses = false;
    for (int zone = 0; zone < kZones; ++zone) {
      for (const KCORE::AABB& box : boxes[size_t(zone)]) {
        if (!box.IntersectsFrustum(view)) continue;
        size_t d = 0;
        while (d < depth && box.TestHexahedron(volumes[d], inside, crosses)) ++d;
        if (d == depth) ++visible;
      }
      if (zone + 1 == kZones) break;
      const DOOR& door = doors[size_t(zone)];
      if (door.facing.Dot(door.position - e) > 0.0f) break;
      size_t d = 0;
      while (d < depth && door.box.TestHexahedron(volumes[d], inside, crosses)) ++d;
      if (d < depth || !door.box.TestHexahedron(view.hexahedron, inside, crosses)) break;
      PLANE sides[4] = {PLANE(0, 0, 0, 0), PLANE(0, 0, 0, 0), PLANE(0, 0, 0, 0), PLANE(0, 0, 0, 0)};
      door.outline.BuildViewPlanes(e, sides);
      volumes[depth++].Set(door.front, door.back, sides[0], sides[1], sides[2], sides[3]);
    }
    return visible;
  }

  // Boxes of the record's zone seen through every volume on the way.
  int CountVisible(const SORTED_PORTAL_ZONE& record, std::vector<const SORTED_PORTAL_ZONE*>& path) {
    int visible = 0;
    int zone = 0;
    while (zone < kZones && zones[size_t(zone)] != record.GetZoneNode()) ++zone;
    if (zone < kZones)
      for (const KCORE::AABB& box : boxes[size_t(zone)]) {
        if (!box.IntersectsFrustum(view)) continue;
        bool seen = true;
        for (const SORTED_PORTAL_ZONE* on : path)
          if (!InsideAny(box, *on)) {
            seen = false;
            break;
          }
        if (seen) ++visible;
      }
    for (const SORTED_PORTAL_ZONE* twin = record.GetTwins(); twin != nullptr; twin = twin->GetNext()) {
      path.push_back(twin);
      visible += CountVisible(*twin, path);
      path.pop_back();
    }
    return visible;
  }
};

CORRIDOR& Corridor() {
  static CORRIDOR corridor;
  return corridor;
}

int32_t HeapUsedBytes() {
  ENGINE_HEAP_STATISTICS statistics{};
  EngineHeapGetStatistics(&statistics);
  return statistics.usedBytes;
}

void BM_PortalTraversal(benchmark::State& state) {
  CORRIDOR& corridor = Corridor();
  std::vector<const SORTED_PORTAL_ZONE*> path;
  path.reserve(kZones);
  int visible = 0;
  corridor.Traverse();
  visible = corridor.CountVisible(corridor.root, path);
  const int32_t before = HeapUsedBytes();
  for (auto _ : state) {
    corridor.Traverse();
    visible = corridor.CountVisible(corridor.root, path);
    benchmark::DoNotOptimize(visible);
  }
  const int32_t grown = HeapUsedBytes() - before;
  state.counters["visible"] = visible;
  state.counters["heap_bytes_grown"] = grown;
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PortalTraversal);

void BM_HandWrittenPortalWalk(benchmark::State& state) {
  const CORRIDOR& corridor = Corridor();
  std::vector<HEXAHEDRON> volumes(kZones);
  int visible = 0;
  for (auto _ : state) {
    visible = corridor.Walk(volumes);
    benchmark::DoNotOptimize(visible);
  }
  state.counters["visible"] = visible;
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HandWrittenPortalWalk);

// Both sides see the same boxes.
void CheckAgreement() {
  CORRIDOR& corridor = Corridor();
  std::vector<const SORTED_PORTAL_ZONE*> path;
  corridor.Traverse();
  const int engine = corridor.CountVisible(corridor.root, path);
  std::vector<HEXAHEDRON> volumes(kZones);
  const int walk = corridor.Walk(volumes);
  std::printf("visible boxes: engine %d, hand-written walk %d\n", engine, walk);
  if (engine != walk) {
    std::printf("the two sides disagree\n");
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  CheckAgreement();
  return VYN::BENCH::RunWithRatio(argc, argv, "BM_PortalTraversal", "BM_HandWrittenPortalWalk",
                                  "engine / hand-written walk");
}
