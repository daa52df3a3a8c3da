// The collision manager's frame for 60 characters walking a collision mesh
// of 20,000 wall edges (two short walls in each cell of a 100 x 100 grid
// over a floor), against a plain loop that does the same work without the
// grid: each character's step tested against every wall edge (slid to the
// foot of the nearest crossed wall on its line) and every pair of
// characters tested and pushed apart as cylinders.
//
// The engine's side is the real thing: nodes in a zone of a scene graph,
// the mesh read from its "COLMESH" chunk, the characters registered with
// the collision manager, one COLLISION_MANAGER::Update per frame after the
// characters were moved. Frames per second are reported for both sides;
// the summary gives the ratio of their CPU times.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "3DEngine/Sources/Collision/CollisionManager.h"
#include "3DEngine/Sources/SceneGraph/Entities/CollisionMesh/CollisionMesh.h"
#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "3DEngine/Sources/SceneGraph/Entities/Zone/Zone.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "bench/BenchRatio.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Cylinder.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "TestKit/Sources/CollisionMeshWriter.h"

namespace {

using namespace VYN;
using namespace VYN::M3D;

constexpr int kCharacters = 60;
constexpr int kCells = 100;
constexpr float kCell = 100.0f;
constexpr float kSize = kCells * kCell;
constexpr float kSpeed = 6.0f;
constexpr float kRadius = 20.0f;

// Two walls per cell: one along x, one along z, each 40 long.
TEST::COLMESH_DATA MakeMesh() {
  TEST::COLMESH_DATA d;
  for (int r = 0; r < kCells; ++r)
    for (int c = 0; c < kCells; ++c) {
      const float x = c * kCell, z = r * kCell;
      d.AddWall({x + 10, z + 30, x + 50, z + 30}, -1.0f);
      d.AddWall({x + 70, z + 50, x + 70, z + 90}, 1.0f);
    }
  d.AddFloorQuad(0, 0, kSize, kSize, 0.0f);
  d.BuildGrid(kCell, 0, 0, kSize, kSize);
  return d;
}

VECTOR StartOf(int i) { return VECTOR(500.0f + 150.0f * float(i % 10), 0.0f, 500.0f + 150.0f * float(i / 10)); }
VECTOR VelocityOf(int i) {
  const float a = 0.7f * float(i);
  return VECTOR(kSpeed * std::cos(a), 0.0f, kSpeed * std::sin(a));
}
// Walks turn back at the edges of the mesh.
void Advance(VECTOR& p, VECTOR& v) {
  p.x += v.x;
  p.z += v.z;
  if (p.x < 100.0f || p.x > kSize - 100.0f) v.x = -v.x;
  if (p.z < 100.0f || p.z > kSize - 100.0f) v.z = -v.z;
}

// A character's entity: a cylinder of radius 20.
class BENCH_BODY : public ENTITY_ABC {
 public:
  BENCH_BODY(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : ENTITY_ABC(descriptor, handle, 2) {}
  KCORE::BOUNDING_VOLUME* GetBoundingVolume() override { return &cylinder; }
  KCORE::CYLINDER cylinder{VECTOR(0, 0, 0), VECTOR(0, 1, 0), kRadius, 180.0f};
};

KCOM::COMMUNICATOR_DESCRIPTOR* BodyDescriptor();
int32_t ConstructBody(void* self, void*, void* arguments) {
  new (self) BENCH_BODY(BodyDescriptor(), static_cast<COM_HANDLE*>(arguments));
  return 0;
}
int32_t DestructBody(void* self, void*, void*) {
  static_cast<BENCH_BODY*>(static_cast<KCOM::COMMUNICATOR*>(self))->~BENCH_BODY();
  return 0;
}
void InitBody(KCOM::CLASS_DESCRIPTOR* d) { d->SetConstructDestruct(&ConstructBody, &DestructBody); }
KCOM::COMMUNICATOR_DESCRIPTOR* BodyDescriptor() {
  static KCOM::COMMUNICATOR_DESCRIPTOR s_descriptor(VYN_STRING(""), 5961, nullptr, int32_t(sizeof(BENCH_BODY)),
                                                    &InitBody, VYN_STRING(""), ENTITY_ABC::GetClassDescriptor());
  return &s_descriptor;
}

struct ENGINE_WORLD {
  std::vector<COM_INSTANCE> held;
  std::vector<NODE*> characters;
  std::vector<VECTOR> velocities;
  COLLISION_MANAGER* manager = nullptr;

  COM_INSTANCE Make(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    held.emplace_back(descriptor->CreateInstance());
    return held.back();
  }
  NODE* MakeNode(const COM_INSTANCE& entity) {
    NODE* node = NODE::From(Make(NODE::GetClassDescriptor()));
    if (!entity.IsNull()) node->SetEntityReference(entity);
    return node;
  }
  ENGINE_WORLD() {
    InitAllClassDescriptors();
    DATABASE_SERVICE::SetDatabankEnabled(false);
    BodyDescriptor()->Init();
    manager = COLLISION_MANAGER::Instance();
    NODE* scene = MakeNode(Make(SCENE_GRAPH::GetClassDescriptor()));
    const COM_INSTANCE zoneEntity = Make(ZONE::GetClassDescriptor());
    dynamic_cast<ZONE*>(zoneEntity.GetCommunicator(0))->SetBox(KCORE::AABB(-100, -1000, -100, kSize + 100, 1000, kSize + 100));
    NODE* zone = MakeNode(zoneEntity);
    scene->AttachChild(COM_INSTANCE(zone->GetHandle()), false);
    const COM_INSTANCE meshEntity = Make(COLLISION_MESH::GetClassDescriptor());
    std::vector<uint8_t> body = TEST::ColMeshBody(MakeMesh(), 4);
    KCORE::MEM_STREAM stream(body.data(), int32_t(body.size()));
    auto* mesh = dynamic_cast<COLLISION_MESH*>(meshEntity.GetCommunicator(0));
    if (mesh == nullptr || !mesh->ReadChunkBody(stream, 4) || mesh->GetEdgeCount() != 2 * kCells * kCells) std::abort();
    NODE* meshNode = MakeNode(meshEntity);
    zone->AttachChild(COM_INSTANCE(meshNode->GetHandle()), false);
    manager->AddCollisionMesh(COM_INSTANCE(meshNode->GetHandle()));
    for (int i = 0; i < kCharacters; ++i) {
      NODE* node = MakeNode(Make(BodyDescriptor()));
      zone->AttachChild(COM_INSTANCE(node->GetHandle()), false);
      node->SetGlobalPosition(StartOf(i), false);
      manager->RegisterNode(COM_INSTANCE(node->GetHandle()));
      characters.push_back(node);
      velocities.push_back(VelocityOf(i));
    }
    manager->Update();
  }
};

void BM_Engine_CollisionFrame(benchmark::State& state) {
  static ENGINE_WORLD world;
  for (auto _ : state) {
    for (int i = 0; i < kCharacters; ++i) {
      VECTOR p = world.characters[size_t(i)]->GetGlobalPosition();
      Advance(p, world.velocities[size_t(i)]);
      world.characters[size_t(i)]->SetGlobalPosition(p, false);
    }
    world.manager->Update();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Engine_CollisionFrame)->Unit(benchmark::kMicrosecond);

// ---- the plain loop: every edge and every pair, no grid ----

struct PLAIN_WALL {
  float ax, az, bx, bz, nx, nz;
};

struct PLAIN_WORLD {
  std::vector<PLAIN_WALL> walls;
  std::vector<VECTOR> positions, previous, velocities;
  PLAIN_WORLD() {
    const TEST::COLMESH_DATA d = MakeMesh();
    for (size_t e = 0; e < d.edges.size(); ++e)
      walls.push_back({d.vertexX[size_t(d.edges[e].a)], d.vertexZ[size_t(d.edges[e].a)],
                       d.vertexX[size_t(d.edges[e].b)], d.vertexZ[size_t(d.edges[e].b)], d.normalX[e], d.normalZ[e]});
    for (int i = 0; i < kCharacters; ++i) {
      positions.push_back(StartOf(i));
      previous.push_back(StartOf(i));
      velocities.push_back(VelocityOf(i));
    }
  }
  // The step from previous to current against every wall facing it: the
  // nearest crossing moves the character to the foot of its target on
  // the wall's line.
  void Slide(int i) {
    const VECTOR s = previous[size_t(i)];
    VECTOR& t = positions[size_t(i)];
    const float mx = t.x - s.x, mz = t.z - s.z;
    float best = 1e30f;
    const PLAIN_WALL* hit = nullptr;
    for (const PLAIN_WALL& w : walls) {
      if (mx * w.nx + mz * w.nz >= 0.0f) continue;
      const float ex = w.bx - w.ax, ez = w.bz - w.az;
      const float den = mx * ez - mz * ex;
      if (den == 0.0f) continue;
      const float p = ((w.ax - s.x) * ez - (w.az - s.z) * ex) / den;
      const float q = ((w.ax - s.x) * mz - (w.az - s.z) * mx) / den;
      if (p < 0.0f || p > 1.0f || q < 0.0f || q > 1.0f) continue;
      if (p < best) {
        best = p;
        hit = &w;
      }
    }
    if (hit != nullptr) {
      const float ex = hit->bx - hit->ax, ez = hit->bz - hit->az;
      const float k = ((t.x - hit->ax) * ex + (t.z - hit->az) * ez) / (ex * ex + ez * ez);
      t.x = hit->ax + k * ex;
      t.z = hit->az + k * ez;
    }
  }
  void Frame() {
    for (int i = 0; i < kCharacters; ++i) {
      previous[size_t(i)] = positions[size_t(i)];
      Advance(positions[size_t(i)], velocities[size_t(i)]);
      Slide(i);
    }
    for (int a = 0; a < kCharacters; ++a)
      for (int b = a + 1; b < kCharacters; ++b) {
        VECTOR& pa = positions[size_t(a)];
        VECTOR& pb = positions[size_t(b)];
        const float dx = pa.x - pb.x, dz = pa.z - pb.z;
        const float d = std::sqrt(dx * dx + dz * dz);
        const float s = 2.0f * kRadius;
        if (s <= d + 0.1f) continue;
        const float push = (s - d + 0.11f) * 0.5f;
        const float ux = d > 0.001f ? dx / d : 1.0f, uz = d > 0.001f ? dz / d : 0.0f;
        pa.x += ux * push;
        pa.z += uz * push;
        pb.x -= ux * push;
        pb.z -= uz * push;
      }
  }
};

void BM_Plain_CollisionFrame(benchmark::State& state) {
  static PLAIN_WORLD world;
  for (auto _ : state) {
    world.Frame();
    benchmark::DoNotOptimize(world.positions.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Plain_CollisionFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return VYN::BENCH::RunWithRatio(argc, argv, "BM_Engine_CollisionFrame", "BM_Plain_CollisionFrame",
                                  "engine frame / plain loop frame");
}
