// The collision manager's frame for 60 characters walking a collision mesh
// of 20,000 wall edges (two short walls in each cell of a 100 x 100 grid
// over a floor), against a plain loop with a broad phase of its own: each
// character's step tested against the wall edges of the grid cells its step
// crosses (slid to the foot of the nearest crossed wall on its line), and
// the pairs of characters found through a grid of the characters, pushed
// apart as cylinders in the order of the pass over every pair. Before the
// timing the plain loop is run beside its every-edge, every-pair form and
// must find the same positions.
//
// The engine's side is the real thing: nodes in a zone of a scene graph,
// the mesh read from its "COLMESH" chunk, the characters registered with
// the collision manager, one COLLISION_MANAGER::Update per frame after the
// characters were moved. Frames per second are reported for both sides;
// the summary gives the ratio of their CPU times. Before the timing the
// engine's frames are held to the plain loop's, each frame from the same
// places: the same positions within what the walls' rules let them part by
// (the engine's slide pulls back from the wall and turns round its ends),
// on the floor (see CheckEngineAgainstPlain).
//
// The grid loop also runs inside the engine's layout: its walls read from
// the engine's mesh (the cells' lists the engine's slide reads) and its
// characters kept in nodes of a zone of the engine's scene (read once and
// written once a frame), its positions checked against the grid loop's
// first. The engine / that row is the code, that row / the grid loop the
// layout.
//
// Then the pair pass alone, 25 to 400 bodies of radius 20 walking circles
// in a crowd (every pair tested against the pair search, interleaved on the
// same crowd, the same positions checked first): min / median / max of the
// frame over several rounds.
//
// The check of the engine against the grid loop and each crowd's check
// print a fold of the bits of the places they found: a change of the
// engine's code that keeps every result prints the same folds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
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
  NODE* scene = nullptr;
  COLLISION_MESH* mesh = nullptr;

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
    scene = MakeNode(Make(SCENE_GRAPH::GetClassDescriptor()));
    NODE* zone = MakeZone();
    const COM_INSTANCE meshEntity = Make(COLLISION_MESH::GetClassDescriptor());
    std::vector<uint8_t> body = TEST::ColMeshBody(MakeMesh(), 4);
    KCORE::MEM_STREAM stream(body.data(), int32_t(body.size()));
    mesh = dynamic_cast<COLLISION_MESH*>(meshEntity.GetCommunicator(0));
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
  // A zone of the scene over the whole mesh.
  NODE* MakeZone() {
    const COM_INSTANCE zoneEntity = Make(ZONE::GetClassDescriptor());
    dynamic_cast<ZONE*>(zoneEntity.GetCommunicator(0))->SetBox(KCORE::AABB(-100, -1000, -100, kSize + 100, 1000, kSize + 100));
    NODE* zone = MakeNode(zoneEntity);
    scene->AttachChild(COM_INSTANCE(zone->GetHandle()), false);
    return zone;
  }
  // Character nodes of a zone of their own, not registered with the
  // collision manager, at the characters' starts.
  std::vector<NODE*> MakeUnregisteredCharacters() {
    NODE* zone = MakeZone();
    std::vector<NODE*> nodes;
    for (int i = 0; i < kCharacters; ++i) {
      NODE* node = MakeNode(Make(BodyDescriptor()));
      zone->AttachChild(COM_INSTANCE(node->GetHandle()), false);
      node->SetGlobalPosition(StartOf(i), false);
      nodes.push_back(node);
    }
    return nodes;
  }
  void Frame() {
    for (int i = 0; i < kCharacters; ++i) {
      VECTOR p = characters[size_t(i)]->GetGlobalPosition();
      Advance(p, velocities[size_t(i)]);
      characters[size_t(i)]->SetGlobalPosition(p, false);
    }
    manager->Update();
  }
};

ENGINE_WORLD& Engine() {
  static ENGINE_WORLD world;
  return world;
}

void BM_Engine_CollisionFrame(benchmark::State& state) {
  ENGINE_WORLD& world = Engine();
  for (auto _ : state) {
    world.Frame();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Engine_CollisionFrame)->Unit(benchmark::kMicrosecond);

// ---- the plain loop: walls through the mesh's grid, pairs through a grid ----

struct PLAIN_WALL {
  float ax, az, bx, bz, nx, nz;
};

// The nearest wall crossed so far by a step: its distance along the step,
// its number (equal distances go to the wall listed first, whatever the
// order met) and its ends.
struct PLAIN_HIT {
  float best = 1e30f;
  int32_t wall = -1;
  float ax = 0.0f, az = 0.0f, bx = 0.0f, bz = 0.0f;
};

// Where the grid loop keeps its walls and characters: its own arrays, or
// the engine's mesh and nodes.
enum class PLAIN_LAYOUT { OWN, ENGINE };

struct PLAIN_WORLD {
  std::vector<PLAIN_WALL> walls;
  std::vector<std::vector<int32_t>> cells;  // wall indices per cell of the mesh's grid
  std::vector<uint32_t> wallSeen;
  uint32_t stamp = 0;
  std::vector<VECTOR> positions, previous, velocities;
  bool everything = false;  // every edge and every pair, the reference
  // In the engine's layout: the walls of the engine's mesh, the characters
  // in these nodes.
  const COLLISION_MESH* mesh = nullptr;
  std::vector<NODE*> nodes;
  // The characters' grid: cells of one diameter, rebuilt each frame.
  std::vector<std::vector<int32_t>> buckets;
  std::vector<int32_t> near;
  std::vector<int32_t> bucketOf;
  PLAIN_WORLD() {
    const TEST::COLMESH_DATA d = MakeMesh();
    cells.resize(size_t(kCells) * kCells);
    for (size_t e = 0; e < d.edges.size(); ++e) {
      const PLAIN_WALL w{d.vertexX[size_t(d.edges[e].a)], d.vertexZ[size_t(d.edges[e].a)],
                         d.vertexX[size_t(d.edges[e].b)], d.vertexZ[size_t(d.edges[e].b)], d.normalX[e], d.normalZ[e]};
      walls.push_back(w);
      const int c0 = CellOf(std::min(w.ax, w.bx)), c1 = CellOf(std::max(w.ax, w.bx));
      const int r0 = CellOf(std::min(w.az, w.bz)), r1 = CellOf(std::max(w.az, w.bz));
      for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) cells[size_t(r) * kCells + size_t(c)].push_back(int32_t(e));
    }
    wallSeen.assign(walls.size(), 0);
    buckets.resize(size_t(kCells) * kCells);
    bucketOf.assign(size_t(kCharacters), 0);
    for (int i = 0; i < kCharacters; ++i) {
      positions.push_back(StartOf(i));
      previous.push_back(StartOf(i));
      velocities.push_back(VelocityOf(i));
    }
  }
  static int CellOf(float v) { return std::clamp(int(std::floor(v / kCell)), 0, kCells - 1); }
  // One wall against the step: the nearest crossing so far is kept.
  static void Cross(float ax, float az, float bx, float bz, float nx, float nz, int32_t wall, const VECTOR& s,
                    float mx, float mz, PLAIN_HIT& hit) {
    if (mx * nx + mz * nz >= 0.0f) return;
    const float ex = bx - ax, ez = bz - az;
    const float den = mx * ez - mz * ex;
    if (den == 0.0f) return;
    const float p = ((ax - s.x) * ez - (az - s.z) * ex) / den;
    const float q = ((ax - s.x) * mz - (az - s.z) * mx) / den;
    if (p < 0.0f || p > 1.0f || q < 0.0f || q > 1.0f) return;
    if (p < hit.best || (p == hit.best && hit.wall >= 0 && wall < hit.wall)) hit = PLAIN_HIT{p, wall, ax, az, bx, bz};
  }
  void Cross(int32_t e, const VECTOR& s, float mx, float mz, PLAIN_HIT& hit) const {
    const PLAIN_WALL& w = walls[size_t(e)];
    Cross(w.ax, w.az, w.bx, w.bz, w.nx, w.nz, e, s, mx, mz, hit);
  }
  // The step from previous to current against every wall facing it: the
  // nearest crossing moves the character to the foot of its target on
  // the wall's line.
  template <PLAIN_LAYOUT LAYOUT>
  void Slide(int i) {
    const VECTOR s = previous[size_t(i)];
    VECTOR& t = positions[size_t(i)];
    const float mx = t.x - s.x, mz = t.z - s.z;
    PLAIN_HIT hit;
    if (everything) {
      for (size_t e = 0; e < walls.size(); ++e) Cross(int32_t(e), s, mx, mz, hit);
    } else {
      // The walls of the cells the step's box covers, each once.
      ++stamp;
      const int c0 = CellOf(std::min(s.x, t.x)), c1 = CellOf(std::max(s.x, t.x));
      const int r0 = CellOf(std::min(s.z, t.z)), r1 = CellOf(std::max(s.z, t.z));
      for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) {
          if constexpr (LAYOUT == PLAIN_LAYOUT::OWN) {
            for (int32_t e : cells[size_t(r) * kCells + size_t(c)])
              if (wallSeen[size_t(e)] != stamp) {
                wallSeen[size_t(e)] = stamp;
                Cross(e, s, mx, mz, hit);
              }
          } else {
            for (const CM_CELL_WALL& w : mesh->GetCellWalls(c, r))
              if (wallSeen[size_t(w.edge)] != stamp) {
                wallSeen[size_t(w.edge)] = stamp;
                Cross(w.a.x, w.a.y, w.b.x, w.b.y, w.normal.x, w.normal.y, w.edge, s, mx, mz, hit);
              }
          }
        }
    }
    if (hit.wall >= 0) {
      const float ex = hit.bx - hit.ax, ez = hit.bz - hit.az;
      const float k = ((t.x - hit.ax) * ex + (t.z - hit.az) * ez) / (ex * ex + ez * ez);
      t.x = hit.ax + k * ex;
      t.z = hit.az + k * ez;
    }
  }
  // Pushes a and b apart when their cylinders overlap; true when moved.
  bool Push(int a, int b) {
    VECTOR& pa = positions[size_t(a)];
    VECTOR& pb = positions[size_t(b)];
    const float dx = pa.x - pb.x, dz = pa.z - pb.z;
    const float d = std::sqrt(dx * dx + dz * dz);
    const float s = 2.0f * kRadius;
    if (s <= d + 0.1f) return false;
    const float push = (s - d + 0.11f) * 0.5f;
    const float ux = d > 0.001f ? dx / d : 1.0f, uz = d > 0.001f ? dz / d : 0.0f;
    pa.x += ux * push;
    pa.z += uz * push;
    pb.x -= ux * push;
    pb.z -= uz * push;
    return true;
  }
  int BucketOf(const VECTOR& p) const { return CellOf(p.z) * kCells + CellOf(p.x); }
  void Frame() {
    if (mesh != nullptr)
      FrameIn<PLAIN_LAYOUT::ENGINE>();
    else
      FrameIn<PLAIN_LAYOUT::OWN>();
  }
  template <PLAIN_LAYOUT LAYOUT>
  void FrameIn() {
    for (int i = 0; i < kCharacters; ++i) {
      if constexpr (LAYOUT == PLAIN_LAYOUT::ENGINE) positions[size_t(i)] = nodes[size_t(i)]->GetGlobalPosition();
      previous[size_t(i)] = positions[size_t(i)];
      Advance(positions[size_t(i)], velocities[size_t(i)]);
      Slide<LAYOUT>(i);
    }
    if (everything) {
      for (int a = 0; a < kCharacters; ++a)
        for (int b = a + 1; b < kCharacters; ++b) Push(a, b);
      return;
    }
    Pairs();
    if constexpr (LAYOUT == PLAIN_LAYOUT::ENGINE)
      for (int i = 0; i < kCharacters; ++i) nodes[size_t(i)]->SetGlobalPosition(positions[size_t(i)], false);
  }
  void Pairs() {
    // The characters in cells of the mesh's size (larger than a diameter
    // plus any push): a pair can only meet in the same or a neighbouring
    // cell. A pushed character moves to its new cell at once.
    for (int i = 0; i < kCharacters; ++i) {
      bucketOf[size_t(i)] = BucketOf(positions[size_t(i)]);
      buckets[size_t(bucketOf[size_t(i)])].push_back(i);
    }
    auto move = [&](int i) {
      const int now = BucketOf(positions[size_t(i)]);
      if (now == bucketOf[size_t(i)]) return;
      std::vector<int32_t>& old = buckets[size_t(bucketOf[size_t(i)])];
      old.erase(std::find(old.begin(), old.end(), i));
      buckets[size_t(now)].push_back(i);
      bucketOf[size_t(i)] = now;
    };
    for (int a = 0; a < kCharacters; ++a) {
      // In the order of the pass over every pair: b after a, in index order,
      // with the neighbours found again after a moved.
      int after = a;
      for (;;) {
        near.clear();
        const int c = CellOf(positions[size_t(a)].x), r = CellOf(positions[size_t(a)].z);
        for (int rr = std::max(r - 1, 0); rr <= std::min(r + 1, kCells - 1); ++rr)
          for (int cc = std::max(c - 1, 0); cc <= std::min(c + 1, kCells - 1); ++cc)
            for (int32_t b : buckets[size_t(rr) * kCells + size_t(cc)])
              if (b > after) near.push_back(b);
        if (near.empty()) break;
        const int b = *std::min_element(near.begin(), near.end());
        after = b;
        if (Push(a, b)) {
          move(a);
          move(b);
        }
      }
    }
    for (int i = 0; i < kCharacters; ++i) buckets[size_t(bucketOf[size_t(i)])].clear();
  }
};

PLAIN_WORLD& Plain() {
  static PLAIN_WORLD world;
  return world;
}

void BM_Plain_CollisionFrame(benchmark::State& state) {
  PLAIN_WORLD& world = Plain();
  for (auto _ : state) {
    world.Frame();
    benchmark::DoNotOptimize(world.positions.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Plain_CollisionFrame)->Unit(benchmark::kMicrosecond);

// The grid loop with the engine's mesh and nodes.
PLAIN_WORLD& PlainInEngineLayout() {
  static PLAIN_WORLD* world = [] {
    auto* w = new PLAIN_WORLD;
    w->mesh = Engine().mesh;
    w->nodes = Engine().MakeUnregisteredCharacters();
    return w;
  }();
  return *world;
}

void BM_PlainInEngineLayout_CollisionFrame(benchmark::State& state) {
  PLAIN_WORLD& world = PlainInEngineLayout();
  for (auto _ : state) {
    world.Frame();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainInEngineLayout_CollisionFrame)->Unit(benchmark::kMicrosecond);

// ---- the pair pass alone, 25 to 400 bodies ----

constexpr float kCrowdSpacing = 50.0f;
constexpr float kCircle = 15.0f;

// A crowd on a square of spacing 50, each body walking its own circle of
// radius 15 (bodies of radius 20 meet their neighbours), registered with
// the manager (ground following on, no mesh).
struct CROWD {
  ENGINE_WORLD& scene;
  std::vector<NODE*> bodies;
  int frame = 0;
  CROWD(ENGINE_WORLD& world, int count) : scene(world) {
    NODE* zone = scene.MakeNode(scene.Make(ZONE::GetClassDescriptor()));
    scene.scene->AttachChild(COM_INSTANCE(zone->GetHandle()), false);
    const int side = int(std::ceil(std::sqrt(double(count))));
    for (int i = 0; i < count; ++i) {
      NODE* node = scene.MakeNode(scene.Make(BodyDescriptor()));
      zone->AttachChild(COM_INSTANCE(node->GetHandle()), false);
      node->SetGlobalPosition(VECTOR(kCrowdSpacing * float(i % side), 0.0f, kCrowdSpacing * float(i / side)), false);
      scene.manager->RegisterNode(COM_INSTANCE(node->GetHandle()));
      bodies.push_back(node);
    }
  }
  ~CROWD() { scene.manager->DeleteAllEntities(); }
  void Frame() {
    ++frame;
    for (size_t i = 0; i < bodies.size(); ++i) {
      const float a = 0.2f * float(frame) + 0.9f * float(i);
      VECTOR p = bodies[i]->GetGlobalPosition();
      p.x -= 0.2f * kCircle * std::sin(a);
      p.z += 0.2f * kCircle * std::cos(a);
      bodies[i]->SetGlobalPosition(p, false);
    }
    scene.manager->Update();
  }
  std::vector<VECTOR> Positions() const {
    std::vector<VECTOR> out;
    for (NODE* node : bodies) out.push_back(node->GetGlobalPosition());
    return out;
  }
};

// A fold (FNV-1a) of the x, y and z bits of the places into h: printed, it
// shows a change of code that every place keeps its bits.
uint64_t FoldPlaces(uint64_t h, const std::vector<VECTOR>& places) {
  for (const VECTOR& p : places) {
    const float xyz[3] = {p.x, p.y, p.z};
    unsigned char bytes[sizeof(xyz)];
    std::memcpy(bytes, xyz, sizeof(xyz));
    for (unsigned char b : bytes) h = (h ^ b) * 1099511628211ull;
  }
  return h;
}
constexpr uint64_t kFoldStart = 14695981039346656037ull;

// The same x, y and z bits (a VECTOR's fourth word is not a coordinate).
bool SamePlaces(const std::vector<VECTOR>& a, const std::vector<VECTOR>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const float p[3] = {a[i].x, a[i].y, a[i].z}, q[3] = {b[i].x, b[i].y, b[i].z};
    if (std::memcmp(p, q, sizeof(p)) != 0) return false;
  }
  return true;
}

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

void RunCrowds() {
  ENGINE_WORLD& world = Engine();
  world.manager->Clear();
  std::printf("\npair pass of a crowd (per frame, CPU; min / median / max of 7 rounds)\n");
  std::printf("%6s %32s %32s %8s %18s\n", "bodies", "pair search (us)", "every pair (us)", "ratio",
              "fold of 40 frames");
  for (int count : {25, 50, 100, 200, 400}) {
    // The same positions first, frame by frame.
    std::vector<std::vector<VECTOR>> runs[2];
    for (int every = 0; every < 2; ++every) {
      world.manager->SetAllPairsTested(every == 1);
      CROWD crowd(world, count);
      for (int f = 0; f < 40; ++f) {
        crowd.Frame();
        runs[every].push_back(crowd.Positions());
      }
    }
    for (size_t f = 0; f < runs[0].size(); ++f)
      if (!SamePlaces(runs[0][f], runs[1][f])) {
        std::printf("%d bodies: the pair search and the pass over every pair differ at frame %zu\n", count, f);
        std::fflush(stdout);
        std::abort();
      }
    CROWD crowd(world, count);
    const int frames = std::max(4, 4000 / count);
    std::vector<double> times[2];
    for (int round = 0; round < 7; ++round)
      for (int every = 0; every < 2; ++every) {
        world.manager->SetAllPairsTested(every == 1);
        const double start = ThreadSeconds();
        for (int f = 0; f < frames; ++f) crowd.Frame();
        times[every].push_back((ThreadSeconds() - start) / frames * 1e6);
      }
    world.manager->SetAllPairsTested(false);
    char text[2][64];
    for (int every = 0; every < 2; ++every) {
      std::sort(times[every].begin(), times[every].end());
      std::snprintf(text[every], sizeof(text[every]), "%.1f / %.1f / %.1f", times[every].front(), times[every][3],
                    times[every].back());
    }
    uint64_t fold = kFoldStart;
    for (const std::vector<VECTOR>& places : runs[0]) fold = FoldPlaces(fold, places);
    std::printf("%6d %32s %32s %8.2f %18llx\n", count, text[0], text[1], times[1][3] / times[0][3],
                static_cast<unsigned long long>(fold));
  }
}

// The grid loop and the every-edge, every-pair loop find the same
// positions, frame after frame.
void CheckPlainLoops() {
  PLAIN_WORLD grid, every;
  every.everything = true;
  for (int f = 0; f < 400; ++f) {
    grid.Frame();
    every.Frame();
    if (!SamePlaces(grid.positions, every.positions)) {
      std::printf("the plain loop's grid and its pass over everything differ at frame %d\n", f);
      std::fflush(stdout);
      std::abort();
    }
  }
  std::printf("plain loop: the grid finds the positions of every edge and every pair over 400 frames\n");
  // Inside the engine's layout, from the nodes' positions.
  PLAIN_WORLD own;
  PLAIN_WORLD& layout = PlainInEngineLayout();
  for (int f = 0; f < 400; ++f) {
    own.Frame();
    layout.Frame();
    std::vector<VECTOR> placed;
    for (NODE* node : layout.nodes) placed.push_back(node->GetGlobalPosition());
    if (!SamePlaces(own.positions, placed)) {
      std::printf("the plain loop in the engine's mesh and nodes differs from its own at frame %d\n", f);
      std::fflush(stdout);
      std::abort();
    }
  }
  std::printf("plain loop: in the engine's mesh and nodes it finds the positions of its own over 400 frames\n");
}

// The engine's frame against the grid loop's, frame after frame: before
// each frame the grid loop takes the engine's positions and walks, so that
// both step from the same places; after it each character must stand on
// the floor where the grid loop put it, within what the walls' rules let
// them part by. Both slide to the foot of the target on a wall crossed
// (the engine within its slack of 0.5), and most steps end within 0.5 of
// each other. But the engine starts each step 4 back along it (a
// character left on a wall's line by a slide finds that wall again, where
// the grid loop's test from the line itself may miss it by a rounding),
// takes a wall met within 0.5 of the step's line as a graze, and stops a
// step at a wall's end it passes or turns it round the end, where the grid
// loop slides to the foot on the wall's line wherever it lies or walks on:
// a step (6), the pull-back (4) and the two margins (0.5 each) apart at
// most; and at least 90 % of the steps must end within 0.5. Returns the
// share of steps that do.
double CheckEngineAgainstPlain(int frames) {
  ENGINE_WORLD& engine = Engine();
  PLAIN_WORLD plain;
  constexpr float kClose = 0.5f;
  constexpr float kApart = kSpeed + 4.0f + 2.0f * 0.5f;
  float largest = 0.0f;
  int close = 0;
  uint64_t fold = kFoldStart;
  for (int f = 0; f < frames; ++f) {
    for (int i = 0; i < kCharacters; ++i) {
      const VECTOR p = engine.characters[size_t(i)]->GetGlobalPosition();
      plain.positions[size_t(i)] = VECTOR(p.x, 0.0f, p.z);
      plain.velocities[size_t(i)] = engine.velocities[size_t(i)];
    }
    const std::vector<VECTOR> before = plain.positions;
    plain.Frame();
    engine.Frame();
    std::vector<VECTOR> placed;
    for (NODE* node : engine.characters) placed.push_back(node->GetGlobalPosition());
    fold = FoldPlaces(fold, placed);
    for (int i = 0; i < kCharacters; ++i) {
      const VECTOR p = engine.characters[size_t(i)]->GetGlobalPosition();
      const VECTOR& q = plain.positions[size_t(i)];
      const float d = std::sqrt((p.x - q.x) * (p.x - q.x) + (p.z - q.z) * (p.z - q.z));
      largest = std::max(largest, d);
      if (d <= kClose) ++close;
      if (!(d <= kApart) || std::fabs(p.y) > 0.001f) {
        std::printf("frame %d, character %d from (%g, %g): the engine puts it at (%g, %g, %g), the grid loop at "
                    "(%g, %g)\n", f, i, double(before[size_t(i)].x), double(before[size_t(i)].z), double(p.x),
                    double(p.y), double(p.z), double(q.x), double(q.z));
        std::fflush(stdout);
        std::abort();
      }
    }
  }
  const double share = double(close) / double(frames * kCharacters);
  // Parting is for the steps near walls: most end together.
  constexpr double kLeastShare = 0.9;
  if (share < kLeastShare) {
    std::printf("the engine's frame and the grid loop's: only %.1f %% of the steps end within %.1f\n", 100.0 * share,
                double(kClose));
    std::fflush(stdout);
    std::abort();
  }
  std::printf("the engine's frame: each character on the floor where the grid loop puts it, %.1f %% of the steps "
              "within %.1f, all within %.2f (%.0f allowed), over %d frames (fold of its places %llx)\n",
              100.0 * share, double(kClose), double(largest), double(kApart), frames,
              static_cast<unsigned long long>(fold));
  return share;
}

}  // namespace

int main(int argc, char** argv) {
  CheckPlainLoops();
  CheckEngineAgainstPlain(400);
  benchmark::Initialize(&argc, argv);
  VYN::BENCH::RATIO_REPORTER reporter("BM_Engine_CollisionFrame", "BM_Plain_CollisionFrame",
                                      "engine frame / plain loop frame");
  reporter.AddRatio("BM_Engine_CollisionFrame", "BM_PlainInEngineLayout_CollisionFrame",
                    "engine frame / plain loop in the engine's mesh and nodes (the code)");
  reporter.AddRatio("BM_PlainInEngineLayout_CollisionFrame", "BM_Plain_CollisionFrame",
                    "plain loop in the engine's mesh and nodes / plain loop (the layout)");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  RunCrowds();
  return 0;
}
