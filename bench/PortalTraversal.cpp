// The view traversal through twin portals against a brute-force frustum test
// of every zone's content. The scene is a corridor of kZones zones, each
// joined to the next by a door (a twin portal and its twin at the same
// place, facing the other way) whose side alternates left and right, so that
// a few doors in the view narrows to nothing; each zone holds kBoxes boxes.
// Per frame the engine's side runs the real traversal from the camera's zone
// (records taken from the portals' pools, clip volumes, merges) and tests
// the boxes of the zones it reached against the volumes they are seen
// through and the view; the brute-force side tests every box of every zone
// against the view. Frames per second for both, the visible counts, and the
// engine heap's used bytes before and after the timed frames (the same: a
// frame allocates nothing once warmed up).
#include <benchmark/benchmark.h>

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
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Tools/Random.h"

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

void BM_BruteForceFrustum(benchmark::State& state) {
  CORRIDOR& corridor = Corridor();
  int visible = 0;
  for (auto _ : state) {
    visible = 0;
    for (const std::vector<KCORE::AABB>& zone : corridor.boxes)
      for (const KCORE::AABB& box : zone)
        if (box.IntersectsFrustum(corridor.view)) ++visible;
    benchmark::DoNotOptimize(visible);
  }
  state.counters["visible"] = visible;
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BruteForceFrustum);

}  // namespace

BENCHMARK_MAIN();
