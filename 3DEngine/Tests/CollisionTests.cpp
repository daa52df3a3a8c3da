// Collision entities on real nodes in a zone of a scene graph, with a real
// collision mesh: gravity, radii, pair pushes by rank, teleports, the
// manager's frame (wall slides, free and closed wall ends, floor contacts
// reported once, the 50-unit lift, wall counters, three touching entities,
// the disabled mode) and the swept segment of script method 20.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "3DEngine/Sources/Behavior/Skeleton.h"
#include "3DEngine/Sources/Collision/CollisionEntity.h"
#include "3DEngine/Sources/Collision/CollisionManager.h"
#include "3DEngine/Sources/Collision/CollisionNotifier.h"
#include "3DEngine/Sources/SceneGraph/Entities/CollisionMesh/CollisionMesh.h"
#include "3DEngine/Tests/AnimationTestSupport.h"
#include "3DEngine/Tests/SceneTestSupport.h"
#include "KernelCore/Sources/Math/Cylinder.h"
#include "KernelCore/Sources/Math/Obb.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/CollisionMeshWriter.h"

namespace VYN::TEST {
namespace {

using M3D::COLLISION_ENTITY;
using M3D::COLLISION_MANAGER;
using M3D::COLLISION_MESH;

// An entity whose collision volume the test sets.
class VOLUME_ENTITY : public ENTITY_ABC {
 public:
  VOLUME_ENTITY(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : ENTITY_ABC(descriptor, handle, 2) {}
  KCORE::BOUNDING_VOLUME* GetBoundingVolume() override { return volume; }
  KCORE::BOUNDING_VOLUME* volume = nullptr;
};

constexpr int32_t VOLUME_ENTITY_CLASS = 2961;

class RECORDING_NOTIFIER : public M3D::COLLISION_NOTIFIER {
 public:
  void OnFloorContact(COM_INSTANCE& node, int32_t index, float height) override {
    calls.push_back("floor " + std::to_string(index));
  }
  void OnWallContact(COM_INSTANCE& node, int32_t counter) override {
    calls.push_back("wall " + std::to_string(counter));
  }
  void OnEntityContact(COM_INSTANCE& node, COM_INSTANCE& other) override {
    calls.push_back("entity " + std::to_string(node.GetHandle()->GetObjectId()) + " " +
                    std::to_string(other.GetHandle()->GetObjectId()));
  }
  std::vector<std::string> calls;
};

class CollisionTest : public SceneTest {
 protected:
  static int32_t ConstructVolume(void* self, void*, void* arguments) {
    new (self) VOLUME_ENTITY(s_volumes.get(), static_cast<COM_HANDLE*>(arguments));
    return 0;
  }
  static int32_t DestructVolume(void* self, void*, void*) {
    static_cast<VOLUME_ENTITY*>(static_cast<KCOM::COMMUNICATOR*>(self))->~VOLUME_ENTITY();
    return 0;
  }
  static void InitVolume(KCOM::CLASS_DESCRIPTOR* d) { d->SetConstructDestruct(&ConstructVolume, &DestructVolume); }
  static inline std::unique_ptr<KCOM::COMMUNICATOR_DESCRIPTOR> s_volumes;

  void SetUp() override {
    SceneTest::SetUp();
    if (s_volumes == nullptr)
      s_volumes = std::make_unique<KCOM::COMMUNICATOR_DESCRIPTOR>(VYN_STRING(""), VOLUME_ENTITY_CLASS, nullptr,
                                                                  int32_t(sizeof(VOLUME_ENTITY)), &InitVolume,
                                                                  VYN_STRING(""), ENTITY_ABC::GetClassDescriptor());
    s_volumes->Init();
    KCOM::SetClassIdTableEntry(s_volumes.get());
    COLLISION_MESH::GetClassDescriptor()->Init();
    // Meshes made by class id are the engine's, not the scene tests' stand-in.
    KCOM::SetClassIdTableEntry(COLLISION_MESH::GetClassDescriptor());
    m_manager = COLLISION_MANAGER::Instance();
    m_scene = NewNode(SCENE_GRAPH::CLASS_ID);
    m_zone = NewZoneNode(-5000, 5000);
    ASSERT_TRUE(m_scene->AttachChild(Ref(m_zone), false));
  }
  void TearDown() override {
    m_entities.clear();
    COLLISION_MANAGER::DestroyInstance();
    SetComInstanceReleaseDisabled(true);
    DropClassHandles(COLLISION_MESH::GetClassDescriptor());
    SetComInstanceReleaseDisabled(false);
    KCOM::ClearClassIdTableEntry(COLLISION_MESH::GetClassDescriptor());
    SceneTest::TearDown();
    DropClassHandles(s_volumes.get());
    KCOM::ClearClassIdTableEntry(s_volumes.get());
  }

  // A node in the zone at p carrying a volume entity with the volume.
  NODE* NewBody(const VECTOR& p, KCORE::BOUNDING_VOLUME* volume) {
    NODE* node = NewNode();
    COM_INSTANCE entity = New(s_volumes.get());
    dynamic_cast<VOLUME_ENTITY*>(entity.GetCommunicator(0))->volume = volume;
    node->SetEntityReference(entity);
    EXPECT_TRUE(m_zone->AttachChild(Ref(node), false));
    node->SetGlobalPosition(p, false);
    return node;
  }
  COLLISION_ENTITY* Entity(NODE* node) {
    m_entities.push_back(std::make_unique<COLLISION_ENTITY>(Ref(node)));
    COLLISION_ENTITY* e = m_entities.back().get();
    e->SetTestMask(15);
    return e;
  }
  // A collision mesh on a node of the zone, listed with the manager.
  COLLISION_MESH* AddMesh(const COLMESH_DATA& data) {
    COM_INSTANCE mesh = New(COLLISION_MESH::GetClassDescriptor());
    auto* m = dynamic_cast<COLLISION_MESH*>(mesh.GetCommunicator(0));
    std::vector<uint8_t> body = ColMeshBody(data, 4);
    KCORE::MEM_STREAM stream(body.data(), int32_t(body.size()));
    EXPECT_TRUE(m->ReadChunkBody(stream, 4));
    NODE* node = NewNode();
    node->SetEntityReference(mesh);
    EXPECT_TRUE(m_zone->AttachChild(Ref(node), false));
    m_manager->AddCollisionMesh(Ref(node));
    return m;
  }
  // Walls given, a floor at height 0 over [-1100, 1100].
  static COLMESH_DATA Walled(const std::vector<std::vector<float>>& walls, bool closedEnds = false) {
    COLMESH_DATA d;
    for (const auto& wall : walls) d.AddWall(wall, -1.0f, closedEnds, closedEnds);
    d.AddFloorQuad(-1100, -1100, 1100, 1100, 0.0f);
    d.BuildGrid(100.0f, -1100, -1100, 1100, 1100);
    for (COLMESH_CELL& cell : d.cells)
      if (cell.edges.empty()) cell.edges.push_back(0);
    return d;
  }
  static VECTOR At(NODE* node) { return node->GetGlobalPosition(); }

  COLLISION_MANAGER* m_manager = nullptr;
  NODE* m_scene = nullptr;
  NODE* m_zone = nullptr;
  std::vector<std::unique_ptr<COLLISION_ENTITY>> m_entities;
  KCORE::CYLINDER m_cylinder20{VECTOR(0, 0, 0), VECTOR(0, 1, 0), 20.0f, 100.0f};
};

TEST_F(CollisionTest, GravityAndRadii) {
  NODE* node = NewBody(VECTOR(0, 0, 0), nullptr);
  COLLISION_ENTITY* e = Entity(node);
  e->ApplyGravity();
  EXPECT_FLOAT_EQ(e->GetVerticalSpeed(), -0.98f);
  EXPECT_NEAR(At(node).y, -0.98f, 1e-5f);
  e->ApplyGravity();
  EXPECT_FLOAT_EQ(e->GetVerticalSpeed(), -1.96f);
  EXPECT_NEAR(At(node).y, -2.94f, 1e-5f);
  node->SetGlobalPosition(VECTOR(0, -9999999.0f, 0), false);
  e->SetVerticalSpeed(-50.0f);
  e->ApplyGravity();
  EXPECT_FLOAT_EQ(At(node).y, -10000000.0f);
  EXPECT_FLOAT_EQ(e->GetVerticalSpeed(), 0.0f);

  KCORE::OBB box;
  box.Set(VECTOR(0, 0, 0), VECTOR(1, 0, 0), VECTOR(0, 1, 0), VECTOR(0, 0, 1), 22, 5, 33);
  KCORE::CYLINDER cylinder(VECTOR(0, 0, 0), VECTOR(0, 1, 0), 11.0f, 50.0f);
  const struct {
    KCORE::BOUNDING_VOLUME* volume;
    float radius;
    int32_t kind;
  } cases[] = {{&box, 20.0f, 0}, {&cylinder, 10.0f, 1}, {nullptr, 0.0f, -1}};
  for (const auto& c : cases) {
    COLLISION_ENTITY* body = Entity(NewBody(VECTOR(0, 0, 0), c.volume));
    int32_t kind = 9;
    EXPECT_NEAR(body->GetCollisionRadius(kind), c.radius, 1e-5f);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(body->GetTestMask(), c.kind < 0 ? 10 : 15) << "no volume: no entity and push tests";
  }
}

TEST_F(CollisionTest, CylindersTouchByTheirRadiiAndHeights) {
  const struct {
    VECTOR b;
    bool touch;
    float push;
  } cases[] = {{VECTOR(39.95f, 0, 0), false, 0}, {VECTOR(39.8f, 0, 0), true, 0.31f},
               {VECTOR(10, 1000, 0), false, 0}, {VECTOR(0, 0, 0), true, 40.11f}};
  for (const auto& c : cases) {
    KCORE::CYLINDER a(VECTOR(0, 0, 0), VECTOR(0, 1, 0), 20, 100), b(c.b, VECTOR(0, 1, 0), 20, 100);
    POINT2D push(0, 0);
    EXPECT_EQ(COLLISION_ENTITY::CylinderVsCylinder(a, b, push), c.touch) << c.b.x;
    if (c.touch) EXPECT_NEAR(std::sqrt(push.x * push.x + push.y * push.y), c.push, 1e-4f) << c.b.x;
  }
  KCORE::OBB flat;
  flat.Set(VECTOR(0, 0, 0), VECTOR(1, 0, 0), VECTOR(0, 1, 0), VECTOR(0, 0, 1), 0, 5, 10);
  POINT2D push(0, 0);
  EXPECT_FALSE(COLLISION_ENTITY::CylinderVsBox(KCORE::CYLINDER(VECTOR(1, 0, 0), VECTOR(0, 1, 0), 20, 10), flat, push))
      << "a box without extent pushes nothing and ends nothing";
  KCORE::OBB box;
  box.Set(VECTOR(0, 0, 0), VECTOR(1, 0, 0), VECTOR(0, 1, 0), VECTOR(0, 0, 1), 50, 5, 50);
  ASSERT_TRUE(COLLISION_ENTITY::CylinderVsBox(KCORE::CYLINDER(VECTOR(60, 0, 0), VECTOR(0, 1, 0), 20, 10), box, push));
  EXPECT_NEAR(push.x, 10.0f, 1e-4f) << "out of the +x face";
  EXPECT_NEAR(push.y, 0.0f, 1e-4f);
}

TEST_F(CollisionTest, PairsArePushedApartByRank) {
  const struct {
    const char* name;
    int32_t rankA, rankB;
    bool blockedA, blockedB;
    float ax, bx;  // afterwards
    int32_t answer;
  } cases[] = {
      {"rank 1 gives way to rank 2 by the whole overlap", 1, 2, false, false, -10.11f, 30, 2},
      {"equal ranks share it", 1, 1, false, false, -5.055f, 35.055f, 2},
      {"both held by walls go back", 1, 1, true, true, -50, 80, 0},
      {"one held is not moved", 2, 2, false, true, -10.11f, 30, 2},
  };
  for (const auto& c : cases) {
    NODE* a = NewBody(VECTOR(-50, 0, 0), &m_cylinder20);
    NODE* b = NewBody(VECTOR(80, 0, 0), &m_cylinder20);
    COLLISION_ENTITY* ea = Entity(a);
    COLLISION_ENTITY* eb = Entity(b);
    a->SetGlobalPosition(VECTOR(0, 0, 0), false);
    b->SetGlobalPosition(VECTOR(30, 0, 0), false);
    ea->SetPushRank(c.rankA);
    eb->SetPushRank(c.rankB);
    ea->SetBlocked(c.blockedA);
    eb->SetBlocked(c.blockedB);
    EXPECT_EQ(COLLISION_ENTITY::CollideVolumes(*ea, *eb), c.answer) << c.name;
    EXPECT_NEAR(At(a).x, c.ax, 1e-3f) << c.name;
    EXPECT_NEAR(At(b).x, c.bx, 1e-3f) << c.name;
  }
  // A jump of 600 units is a teleport: not tested, its state taken as it is.
  NODE* a = NewBody(VECTOR(0, 0, 0), &m_cylinder20);
  NODE* b = NewBody(VECTOR(620, 0, 0), &m_cylinder20);
  COLLISION_ENTITY* ea = Entity(a);
  COLLISION_ENTITY* eb = Entity(b);
  a->SetGlobalPosition(VECTOR(600, 0, 0), false);
  ea->BeginStep();
  eb->BeginStep();
  EXPECT_EQ(COLLISION_ENTITY::CollideEntities(*ea, *eb), 0);
  EXPECT_TRUE(ea->IsSavedStateValid());
  EXPECT_FLOAT_EQ(At(a).x, 600.0f);
}

TEST_F(CollisionTest, ThreeTouchingEntitiesGiveThreePairsAndSixCalls) {
  RECORDING_NOTIFIER notifier;
  NODE* nodes[3] = {NewBody(VECTOR(0, 0, 0), &m_cylinder20), NewBody(VECTOR(30, 0, 0), &m_cylinder20),
                    NewBody(VECTOR(15, 0, 25), &m_cylinder20)};
  for (NODE* node : nodes) {
    ASSERT_EQ(m_manager->RegisterNode(Ref(node)), 0);
    m_manager->SetEntityNotifier(node, &notifier);
  }
  EXPECT_EQ(m_manager->RegisterNode(Ref(nodes[0])), -1) << "a node is listed once";
  EXPECT_EQ(m_manager->GetEntityCount(), 3);
  m_manager->Update();
  EXPECT_EQ(m_manager->GetPairCount(), 3);
  int32_t contacts = 0;
  for (const std::string& call : notifier.calls) contacts += call.rfind("entity", 0) == 0 ? 1 : 0;
  EXPECT_EQ(contacts, 6);
  EXPECT_EQ(m_manager->GetEntityMode(Ref(NewNode())), -1);
  EXPECT_EQ(m_manager->GetEntityParam(Ref(NewNode())), -1);
  m_manager->DeleteAllEntities();
  EXPECT_EQ(m_manager->GetEntityCount(), 0);
}

TEST_F(CollisionTest, WallsSlideStopAndCountContacts) {
  AddMesh(Walled({{-1000, 100, 1000, 100}}));
  RECORDING_NOTIFIER notifier;
  NODE* node = NewBody(VECTOR(0, 0, 50), &m_cylinder20);
  ASSERT_EQ(m_manager->RegisterNode(Ref(node)), 0);
  m_manager->SetEntityNotifier(node, &notifier);
  m_manager->Update();  // finds its floor
  // Diagonally into the long wall: it ends on the wall line at the foot of
  // its target.
  node->SetGlobalPosition(VECTOR(50, 0, 150), false);
  m_manager->Update();
  EXPECT_NEAR(At(node).x, 50.0f, 1e-3f);
  EXPECT_NEAR(At(node).z, 100.0f, 1e-3f);
  EXPECT_NEAR(At(node).y, 0.0f, 1e-3f) << "kept on the floor";
  // Into the wall for two more frames, then a frame away from it.
  node->SetGlobalPosition(VECTOR(50, 0, 150), false);
  m_manager->Update();
  node->SetGlobalPosition(VECTOR(50, 0, 150), false);
  m_manager->Update();
  node->SetGlobalPosition(VECTOR(50, 0, 0), false);
  m_manager->Update();
  node->SetGlobalPosition(VECTOR(50, 0, 150), false);
  m_manager->Update();
  std::vector<std::string> walls;
  int32_t floors = 0;
  for (const std::string& call : notifier.calls) {
    if (call.rfind("wall", 0) == 0) walls.push_back(call);
    if (call.rfind("floor", 0) == 0) ++floors;
  }
  EXPECT_EQ(walls, (std::vector<std::string>{"wall 0", "wall 1", "wall 2", "wall 0"}));
  EXPECT_EQ(floors, 1) << "one report per landing";
}

// A wall notifier that moves another stepping body's node as it is told:
// the body that comes after the one at the wall takes the moved place as
// its accepted state in that frame (its next step starts there), whether it
// meets other bodies or not.
TEST_F(CollisionTest, ABodyMovedByAWallNotifierKeepsTheMovedPlaceAsItsState) {
  struct MOVING_NOTIFIER : RECORDING_NOTIFIER {
    NODE* moved = nullptr;
    void OnWallContact(COM_INSTANCE&, int32_t) override { moved->SetGlobalPosition(VECTOR(-300, 0, -300), false); }
  };
  for (const int32_t mask : {15, 15 & ~COLLISION_ENTITY::TEST_ENTITIES}) {
    m_manager->Clear();
    AddMesh(Walled({{-1000, 100, 1000, 100}}));
    // Registered first: listed after the body at the wall.
    NODE* other = NewBody(VECTOR(-500, 0, -500), &m_cylinder20);
    ASSERT_EQ(m_manager->RegisterNode(Ref(other)), 0);
    NODE* walker = NewBody(VECTOR(0, 0, 50), &m_cylinder20);
    ASSERT_EQ(m_manager->RegisterNode(Ref(walker)), 0);
    m_manager->SetEntityParam(Ref(other), mask);
    MOVING_NOTIFIER notifier;
    notifier.moved = other;
    m_manager->SetEntityNotifier(walker, &notifier);
    m_manager->Update();
    // Both step (a body standing still keeps its last accepted state).
    walker->SetGlobalPosition(VECTOR(50, 0, 150), false);
    other->SetGlobalPosition(VECTOR(-490, 0, -500), false);
    m_manager->Update();
    EXPECT_NEAR(At(other).x, -300.0f, 1e-3f) << mask;
    const COLLISION_ENTITY* e = m_manager->FindEntityOfNode(other);
    ASSERT_NE(e, nullptr) << mask;
    EXPECT_EQ(e->GetPreviousPosition().x, -300.0f) << mask;
    EXPECT_EQ(e->GetPreviousPosition().y, -300.0f) << mask;
    EXPECT_EQ(e->GetSavedMatrix().m[3][0], -300.0f) << mask;
    m_manager->ClearEntityNotifier(walker);
  }
}

TEST_F(CollisionTest, WallEndsArePassedOnceOrStopAtClosedCorners) {
  const struct {
    const char* name;
    bool closed;
    VECTOR from, to;
    bool blocked;
    float x, z;
  } cases[] = {
      {"a free end is passed", false, {60, 0, 50}, {120, 0, 150}, false, 120, 133.333f},
      {"a closed end stops at the corner", true, {60, 0, 50}, {120, 0, 150}, true, 100, 100},
      {"head on at the end stops at the corner", false, {99, 0, 50}, {101.5f, 0, 150}, true, 100, 100},
  };
  for (const auto& c : cases) {
    m_manager->Clear();
    AddMesh(Walled({{0, 100, 100, 100}}, c.closed));
    NODE* node = NewBody(c.from, &m_cylinder20);
    ASSERT_EQ(m_manager->RegisterNode(Ref(node)), 0) << c.name;
    m_manager->Update();
    node->SetGlobalPosition(c.to, false);
    m_manager->Update();
    EXPECT_NEAR(At(node).x, c.x, 1e-2f) << c.name;
    EXPECT_NEAR(At(node).z, c.z, 1e-2f) << c.name;
    EXPECT_EQ(m_manager->FindEntityOfNode(node)->IsBlocked(), c.blocked) << c.name;
  }
}

// The wall slide as plainly as it can be put, for the random test below:
// the walls of every cell the step's box covers, walked in the cells'
// order, each edge's used flag kept in an array of its own (cleared on the
// cells the box newly covers, every covered cell on the first pass; set by
// a turn round a wall's free end). It moves the entity's node through its
// public calls and keeps the entity's flags beside it.
struct PLAIN_SLIDE {
  const COLLISION_MESH& mesh;
  std::vector<int32_t> used;
  bool blocked = false;
  bool wallContact = false;
  bool savedValid = false;
  // What the random steps reached: second passes, used walls passed over,
  // flags cleared by a pass.
  int32_t secondPasses = 0, usedPassedOver = 0, flagsCleared = 0;

  explicit PLAIN_SLIDE(const COLLISION_MESH& m) : mesh(m) { TakeFlags(); }
  void TakeFlags() {
    used.clear();
    for (const M3D::CM_EDGE& edge : mesh.GetEdges()) used.push_back(edge.used);
  }
  void Clear(int32_t column, int32_t row) {
    for (const M3D::CM_CELL_WALL& wall : mesh.GetCellWalls(column, row)) {
      flagsCleared += used[size_t(wall.edge)];
      used[size_t(wall.edge)] = 0;
    }
  }

  bool Slide(COLLISION_ENTITY& e) {
    POINT2D previous = e.GetPreviousPosition();
    POINT2D current, step;
    float length2 = 0.0f;
    auto begin = [&] {
      const VECTOR p = e.GetNodePosition();
      current.Set(p.x, p.z);
      step.Set(current.x - previous.x, current.y - previous.y);
      length2 = step.x * step.x + step.y * step.y;
    };
    blocked = false;
    begin();
    if (!mesh.HasGrid() || mesh.GetEdges().empty()) return false;
    bool moved = false, shortStep = true;
    int32_t range[4] = {0, 0, -1, -1};
    for (int32_t pass = 0; length2 >= 0.05f; ++pass) {
      savedValid = true;
      const float length = std::sqrt(length2);
      step.Set(step.x / length, step.y / length);
      previous.Set(previous.x - 4.0f * step.x, previous.y - 4.0f * step.y);
      const float x0 = std::min(previous.x, current.x), x1 = std::max(previous.x, current.x);
      const float z0 = std::min(previous.y, current.y), z1 = std::max(previous.y, current.y);
      if (x0 > mesh.GetMaxX() || x1 < mesh.GetMinX() || z0 > mesh.GetMaxZ() || z1 < mesh.GetMinZ()) {
        shortStep = false;
        break;
      }
      const int32_t c0 = mesh.ColumnOf(x0), c1 = mesh.ColumnOf(x1), r0 = mesh.RowOf(z0), r1 = mesh.RowOf(z1);
      if (pass > 0) {
        ++secondPasses;
        for (int32_t row = r0; row <= r1; ++row)
          for (int32_t column = c0; column <= c1; ++column)
            if (column < range[0] || column > range[2] || row < range[1] || row > range[3]) Clear(column, row);
      }
      range[0] = c0, range[1] = r0, range[2] = c1, range[3] = r1;
      std::vector<M3D::CM_WALL_HIT> met;  // in the walk's order
      for (int32_t row = r0; row <= r1; ++row)
        for (int32_t column = c0; column <= c1; ++column)
          for (const M3D::CM_CELL_WALL& wall : mesh.GetCellWalls(column, row)) {
            int32_t& flag = used[size_t(wall.edge)];
            if (pass == 0) {
              flagsCleared += flag;
              flag = 0;
            } else if (flag != 0) {
              ++usedPassedOver;
              continue;
            }
            if (step.x * wall.normal.x + step.y * wall.normal.y >= 0.0f) continue;
            POINT2D x;
            const int32_t k = COLLISION_ENTITY::IntersectMovementWithEdge(M3D::CM_MOVE_LINE{current, previous}, wall.a,
                                                                         wall.b, wall.normal, x);
            if (k == 0) continue;
            const POINT2D d(x.x - previous.x, x.y - previous.y);
            met.push_back(M3D::CM_WALL_HIT{x, wall.edge, k == 2 ? 0 : 1, d.x * d.x + d.y * d.y});
          }
      // The first wall met, taken over by each later one that is nearer
      // and no more a graze.
      M3D::CM_WALL_HIT nearest;
      for (const M3D::CM_WALL_HIT& hit : met)
        if (nearest.edge < 0 || (hit.distance2 < nearest.distance2 && hit.kind <= nearest.kind)) nearest = hit;
      if (nearest.edge >= 0) moved = true;
      const bool turned = Resolve(e, nearest, pass, previous, current, step);
      if (!turned) {
        shortStep = false;
        break;
      }
      moved = true;
      begin();
    }
    if (shortStep) savedValid = false;
    return moved;
  }

  // The nearest wall met: to the foot of the target on it, stopped at its
  // end, or turned round a free end (true, the next pass from the end).
  bool Resolve(COLLISION_ENTITY& e, const M3D::CM_WALL_HIT& hit, int32_t pass, POINT2D& previous,
               const POINT2D& current, const POINT2D& step) {
    if (hit.edge < 0) return false;
    wallContact = true;
    const M3D::CM_EDGE& edge = mesh.GetEdges()[size_t(hit.edge)];
    const POINT2D& a = mesh.GetVertices()[size_t(edge.vertexA)];
    const POINT2D& b = mesh.GetVertices()[size_t(edge.vertexB)];
    const POINT2D& n = mesh.GetNormals()[size_t(hit.edge)];
    POINT2D p;
    if (!COLLISION_ENTITY::IntersectLines(a, b, current, n, p)) return false;
    const int32_t where = COLLISION_ENTITY::ClassifyOnSegment(a, b, p);
    if (where == 0) {
      e.MoveNodeTo2D(p.x, p.y);
      return false;
    }
    const POINT2D& corner = where == 1 ? a : b;
    POINT2D foot;
    const bool closed = (where == 1 ? edge.endFlagA : edge.endFlagB) == 1;
    if ((COLLISION_ENTITY::IntersectLines(a, b, previous, n, foot) && COLLISION_ENTITY::ClassifyOnSegment(a, b, foot) == where) ||
        closed || step.x * n.x + step.y * n.y < -0.995f || pass != 0) {
      e.MoveNodeTo2D(corner.x, corner.y);
      blocked = true;
      return false;
    }
    POINT2D q;
    if (COLLISION_ENTITY::IntersectLines(previous, current, corner, n, q)) {
      const float dx = corner.x - q.x, dz = corner.y - q.y;
      if (dx * dx + dz * dz >= 0.0001f) {
        const VECTOR at = e.GetNodePosition();
        e.MoveNodeTo2D(at.x + dx, at.z + dz);
      }
    }
    previous = corner;
    used[size_t(hit.edge)] = 1;
    return true;
  }
};

// Random walls (polylines with free and closed ends, some edges listed in
// far cells too, some twice in a cell) and random steps of one body, some
// across several cells, between which the mesh's own move test marks and
// clears used flags: each slide must leave the node's place, the body's
// flags and every edge's used flag as the plain slide does.
TEST_F(CollisionTest, TheWallSlideFindsTheWallsOfThePlainSlide) {
  std::mt19937 random(20261216u);
  auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
  auto chance = [&](int32_t percent) { return int32_t(random() % 100u) < percent; };
  int32_t secondPasses = 0, usedPassedOver = 0, flagsCleared = 0, steps = 0;
  for (int32_t layout = 0; layout < 12; ++layout) {
    m_manager->Clear();
    COLMESH_DATA d;
    for (int32_t wall = 0; wall < 30; ++wall) {
      std::vector<float> points{uniform(-380, 380), uniform(-380, 380)};
      for (int32_t i = int32_t(random() % 3u); i >= 0; --i) {
        points.push_back(points[points.size() - 2] + uniform(-120, 120));
        points.push_back(points[points.size() - 2] + uniform(-120, 120));
      }
      d.AddWall(points, chance(50) ? 1.0f : -1.0f, chance(30), chance(30));
    }
    d.AddFloorQuad(-400, -400, 400, 400, 0.0f);
    d.BuildGrid(uniform(25, 90), -400, -400, 400, 400);
    for (COLMESH_CELL& cell : d.cells) {
      if (chance(10)) cell.edges.push_back(int32_t(random() % d.edges.size()));
      if (!cell.edges.empty() && chance(5)) cell.edges.push_back(cell.edges.front());
    }
    COLLISION_MESH* mesh = AddMesh(d);
    NODE* node = NewBody(VECTOR(0, 0, 0), &m_cylinder20);
    NODE* shadow = NewBody(VECTOR(0, 0, 0), &m_cylinder20);
    COLLISION_ENTITY* e = Entity(node);
    COLLISION_ENTITY* plainBody = Entity(shadow);
    PLAIN_SLIDE plain(*mesh);
    VECTOR at(uniform(-390, 390), 0, uniform(-390, 390));
    for (int32_t step = 0; step < 400; ++step, ++steps) {
      if (chance(20)) {
        // The mesh's own move test between slides: its used flags, marked
        // and cleared as a series of moves leaves them.
        if (chance(50)) mesh->ResetEdgeFlags(VECTOR(uniform(-400, 400), 0, uniform(-400, 400)), uniform(0, 200));
        VECTOR end(uniform(-400, 400), 0, uniform(-400, 400));
        int32_t state = 0;
        float travel = uniform(0, 300);
        mesh->ResolveMove(VECTOR(uniform(-400, 400), 0, uniform(-400, 400)), end, chance(50) ? 1.0f : -1.0f, state,
                          travel);
        plain.TakeFlags();
      }
      if (chance(5)) at = VECTOR(uniform(-450, 450), 0, uniform(-450, 450));
      const float reach = chance(10) ? 0.2f : chance(20) ? uniform(60, 200) : uniform(1, 40);
      const float angle = uniform(0, 6.2831853f);
      const VECTOR to(at.x + reach * std::cos(angle), 0, at.z + reach * std::sin(angle));
      const bool valid = chance(50), contact = chance(50);
      for (auto [body, n] : {std::pair{e, node}, std::pair{plainBody, shadow}}) {
        n->SetGlobalPosition(at, false);
        body->SetNode(Ref(n));
        n->SetGlobalPosition(to, false);
        body->SetSavedStateValid(valid);
        body->SetWallContact(contact);
        body->SetBlocked(chance(50));
      }
      plain.wallContact = contact;
      plain.savedValid = valid;
      const bool moved = e->SlideOnFloorMesh(*mesh);
      const std::string where = "layout " + std::to_string(layout) + ", step " + std::to_string(step);
      ASSERT_EQ(moved, plain.Slide(*plainBody)) << where;
      const VECTOR p = At(node), q = At(shadow);
      ASSERT_EQ(std::memcmp(&p, &q, 3 * sizeof(float)), 0)
          << where << ": (" << p.x << ", " << p.z << ") against (" << q.x << ", " << q.z << ")";
      ASSERT_EQ(e->IsBlocked(), plain.blocked) << where;
      ASSERT_EQ(e->HasWallContact(), plain.wallContact) << where;
      ASSERT_EQ(e->IsSavedStateValid(), plain.savedValid) << where;
      ASSERT_EQ(e->GetPreviousPosition().x, at.x) << where << ": the step's start is kept";
      for (size_t i = 0; i < plain.used.size(); ++i)
        ASSERT_EQ(mesh->GetEdges()[i].used, plain.used[i]) << where << ", edge " << i;
      at = p;
    }
    secondPasses += plain.secondPasses;
    usedPassedOver += plain.usedPassedOver;
    flagsCleared += plain.flagsCleared;
  }
  // The steps reached what the flags are for.
  EXPECT_GT(secondPasses, 20) << steps;
  EXPECT_GT(usedPassedOver, 5);
  EXPECT_GT(flagsCleared, 20);
}

TEST_F(CollisionTest, SmallStepsLiftsAndTheDisabledMode) {
  AddMesh(Walled({{-1000, 100, 1000, 100}}));
  NODE* node = NewBody(VECTOR(0, 0, 50), &m_cylinder20);
  ASSERT_EQ(m_manager->RegisterNode(Ref(node)), 0);
  COLLISION_ENTITY* e = m_manager->FindEntityOfNode(node);
  m_manager->Update();
  ASSERT_NE(e->GetFloorMesh(), nullptr);
  node->SetGlobalPosition(VECTOR(0.2f, 0, 50), false);
  e->BeginStep();
  EXPECT_FALSE(e->SlideOnFloorMesh(*e->GetFloorMesh())) << "under the square root of 0.05 nothing slides";
  EXPECT_FALSE(e->IsSavedStateValid());

  node->SetGlobalPosition(VECTOR(0, -300, 50), false);
  m_manager->Update();
  EXPECT_NEAR(At(node).y, 0.0f, 1e-3f) << "more than 50 below every floor: lifted to the lowest";

  m_manager->SetEnabled(false);
  node->SetGlobalPosition(VECTOR(0, 0, 300), false);  // through the wall
  m_manager->Update();
  EXPECT_FLOAT_EQ(At(node).z, 300.0f) << "a disabled manager moves nothing";
  EXPECT_FLOAT_EQ(e->GetPreviousPosition().y, 300.0f) << "but keeps the saved state";
  m_manager->SetEnabled(true);
  m_manager->Update();
  EXPECT_NEAR(At(node).z, 300.0f, 1e-3f) << "and is not moved back once enabled";
}

TEST_F(CollisionTest, TheScriptSegmentPassesAnObstacleOnEachSide) {
  NODE* post = NewBody(VECTOR(0, 0, 0), &m_cylinder20);
  ASSERT_EQ(m_manager->RegisterNode(Ref(post)), 0);
  VECTOR first(7, 7, 7), second(7, 7, 7);
  EXPECT_FALSE(m_manager->TestScriptSegment(VECTOR(0.2f, 0, 0.2f), VECTOR(0, 0, 0), &first, &second, 2));
  EXPECT_FLOAT_EQ(first.x, 7.0f) << "left alone";
  ASSERT_TRUE(m_manager->TestScriptSegment(VECTOR(200, 0, 0), VECTOR(-200, 0, 0), &first, &second, 2));
  EXPECT_GT(first.z * second.z, -1e30f);
  EXPECT_LT(first.z * second.z, 0.0f) << "the two targets pass on opposite sides";
  EXPECT_FLOAT_EQ(first.y, 0.0f) << "lowered again";
}

TEST_F(CollisionTest, SubEntitiesCopiesAndReferencePoints) {
  NODE* owner = NewBody(VECTOR(10, 0, 0), &m_cylinder20);
  NODE* first = NewBody(VECTOR(0, 5, 0), nullptr);
  NODE* second = NewBody(VECTOR(1, 5, 1), nullptr);
  COLLISION_ENTITY* e = Entity(owner);
  e->CreateSubEntity(Ref(first));
  COLLISION_ENTITY* sub = e->CreateSubEntity(Ref(second));
  ASSERT_EQ(e->GetSubEntity(), sub);
  EXPECT_TRUE(sub->IsSubEntity());
  EXPECT_EQ(sub->GetCachedNode(), second) << "bound to the second node";
  sub->MoveNodeTo(VECTOR(4, 5, 1));
  EXPECT_NEAR(At(owner).x, 13.0f, 1e-4f) << "a sub-entity's move moves its owner";
  EXPECT_NEAR(At(second).x, 1.0f, 1e-4f);

  int32_t count = 0;
  const POINT3D* points = e->GetReferencePoints(count);
  ASSERT_EQ(count, 1);
  EXPECT_NEAR(points[0].x, 13.0f, 1e-4f);

  COLLISION_ENTITY copy;
  e->SetName(VYN_STRING("stone"));
  e->SetPushRank(3);
  e->GetVolume();
  copy.Assign(*e);
  EXPECT_STREQ(copy.GetName().GetBuffer(), "stone");
  EXPECT_EQ(copy.GetPushRank(), 3);
  EXPECT_EQ(copy.GetNodeReference().GetHandle(), owner->GetHandle());
  EXPECT_EQ(copy.GetSubEntity(), nullptr) << "the sub-entity stays its owner's";
  copy.Detach();
  EXPECT_TRUE(copy.GetNodeReference().IsNull());

  // The interpolated floor height runs along the larger axis of the first
  // two floor points.
  e->SetFloorContactPoint(0, POINT3D(0, 0, 0));
  e->SetFloorContactPoint(1, POINT3D(20, 10, 0));
  EXPECT_NEAR(e->GetInterpolatedFloorHeight(), 6.5f, 1e-4f);
}

// A node that has no collision entity (or no node at all): naming it keeps
// nothing and its name reads empty, each with a warning naming the node,
// never a failure report.
TEST_F(CollisionTest, NamesOfANodeWithoutEntityAreWarnedAndEmpty) {
  NODE* named = NewBody(VECTOR(0, 0, 0), &m_cylinder20);
  ASSERT_EQ(m_manager->RegisterNode(Ref(named)), 0);
  m_manager->SetEntityName(Ref(named), VYN_STRING("stone"));
  NODE* bare = NewBody(VECTOR(100, 0, 0), &m_cylinder20);
  FAILURE_CAPTURE log;
  for (const COM_INSTANCE& node : {Ref(bare), COM_INSTANCE()}) {
    m_manager->SetEntityName(node, VYN_STRING("lost"));
    EXPECT_STREQ(m_manager->GetEntityName(node).GetBuffer(), "");
  }
  EXPECT_STREQ(m_manager->GetEntityName(Ref(named)).GetBuffer(), "stone");
  EXPECT_EQ(log.Failures(), 0);
  EXPECT_EQ(log.Warnings(), 4);
  const std::string node = "the node " + std::to_string(bare->GetHandle()->GetClassId()) + "_" +
                           std::to_string(bare->GetHandle()->GetObjectId()) + " has no collision entity";
  EXPECT_TRUE(log.Contains("COLLISION_MANAGER::SetEntityName : " + node + "; the name is not kept"));
  EXPECT_TRUE(log.Contains("COLLISION_MANAGER::GetEntityName : " + node + "; the name is empty"));
}

TEST_F(CollisionTest, MeshListsFloorsBelowAndPointsOnMeshes) {
  COLMESH_DATA d = Walled({{-1000, 100, 1000, 100}});
  COLLISION_MESH* mesh = AddMesh(d);
  EXPECT_EQ(m_manager->GetMeshEntryCount(), 1);
  float height = 0.0f;
  EXPECT_TRUE(m_manager->GetHighestFloorBelow(VECTOR(0, 50, 0), height));
  EXPECT_FLOAT_EQ(height, 0.0f);
  EXPECT_FALSE(m_manager->GetHighestFloorBelow(VECTOR(0, -5, 0), height));
  EXPECT_FLOAT_EQ(height, -5.0f);

  VECTOR inside(0, 0, 50);
  EXPECT_TRUE(m_manager->IsPointOnMeshes(inside, true)) << "on the walkable side of the nearest wall";
  VECTOR behind(30, 0, 140);
  EXPECT_FALSE(m_manager->IsPointOnMeshes(behind, true));
  EXPECT_NEAR(behind.z, 100.0f, 1e-3f) << "snapped to the nearest wall point";
  EXPECT_NEAR(behind.x, 30.0f, 1e-3f);
  VECTOR deep(0, -200, 50);
  EXPECT_FALSE(m_manager->IsPointOnMeshes(deep, true)) << "far below every floor: on no mesh, not snapped";

  // A listed mesh whose node is no longer loaded leaves the list on the
  // next floor walk; the mesh's own end drops its entry too.
  m_manager->GetFirstMeshEntry()->node.GetHandle()->SetFlag(COM_HANDLE::FLAG_LOADED, false);
  EXPECT_FALSE(m_manager->GetHighestFloorBelow(VECTOR(0, 50, 0), height));
  EXPECT_EQ(m_manager->GetMeshEntryCount(), 0);
  (void)mesh;
}

TEST_F(CollisionTest, AFullPairTableEmptiesItselfAndValidationFreesOnlyItsOwn) {
  std::vector<std::unique_ptr<COLLISION_ENTITY>> records;
  for (int32_t i = 0; i < 12; ++i) records.push_back(std::make_unique<COLLISION_ENTITY>());
  for (int32_t i = 0; i < 10; ++i) m_manager->RecordPair(records[size_t(i)].get(), records[size_t(i + 1)].get());
  EXPECT_EQ(m_manager->GetPairCount(), 10);
  m_manager->RecordPair(records[1].get(), records[0].get());
  EXPECT_EQ(m_manager->GetPairCount(), 10) << "a pair is recorded once";
  {
    FAILURE_CAPTURE log;
    m_manager->RecordPair(records[10].get(), records[11].get());
    EXPECT_EQ(m_manager->GetPairCount(), 0) << "the eleventh pair empties the table and is not recorded";
    ASSERT_EQ(log.Warnings(), 1);
    EXPECT_EQ(log.Texts()[0], "[WARNING] : ") << "an empty warning";
  }
  m_manager->RecordPair(records[10].get(), records[11].get());
  EXPECT_EQ(m_manager->GetPairCount(), 1) << "the table fills again from its start";

  NODE* own = NewBody(VECTOR(0, 0, 0), &m_cylinder20);
  NODE* embedded = NewBody(VECTOR(100, 0, 0), &m_cylinder20);
  ASSERT_EQ(m_manager->RegisterNode(Ref(own)), 0);
  COLLISION_ENTITY* mine = Entity(embedded);
  ASSERT_EQ(m_manager->AddEntity(mine, nullptr, true), 0);
  EXPECT_EQ(m_manager->AddEntity(mine, nullptr, true), -1);
  own->GetHandle()->SetFlag(COM_HANDLE::FLAG_LOADED, false);
  embedded->GetHandle()->SetFlag(COM_HANDLE::FLAG_LOADED, false);
  m_manager->Update();  // both unlinked; the manager's own record freed (the sanitizer sees a leak otherwise)
  EXPECT_EQ(m_manager->GetEntityCount(), 0);
  EXPECT_EQ(mine->GetNext(), nullptr) << "the embedded record lives on, unlinked";
  own->GetHandle()->SetFlag(COM_HANDLE::FLAG_LOADED, true);
  embedded->GetHandle()->SetFlag(COM_HANDLE::FLAG_LOADED, true);
}

// Script method 18 empties the list: the records embedded in their owners
// live on unlinked, and a record of the manager's own, which nothing else
// reaches, is freed whatever its test mask, letting go of its node (a
// first-person gameplay's body registered and purged held its node and
// camera for the run otherwise).
TEST_F(CollisionTest, APurgeFreesTheManagersOwnRecordsAndLeavesTheEmbeddedOnes) {
  NODE* own = NewBody(VECTOR(0, 0, 0), &m_cylinder20);
  NODE* embedded = NewBody(VECTOR(100, 0, 0), &m_cylinder20);
  const uint32_t held = own->GetHandle()->GetReferenceCount();
  ASSERT_EQ(m_manager->RegisterNode(Ref(own)), 0);
  ASSERT_EQ(own->GetHandle()->GetReferenceCount(), held + 1) << "the record holds its node";
  COLLISION_ENTITY* mine = Entity(embedded);
  ASSERT_EQ(m_manager->AddEntity(mine, nullptr, true), 0);
  m_manager->PurgeEntities();
  EXPECT_EQ(m_manager->GetEntityCount(), 0);
  EXPECT_EQ(own->GetHandle()->GetReferenceCount(), held) << "the manager's own record went with its hold";
  EXPECT_EQ(mine->GetNext(), nullptr) << "the embedded record lives on, unlinked";
  EXPECT_EQ(m_manager->RegisterNode(Ref(own)), 0) << "the node may be registered again";
}

// The frame's pair search against the pass that tests every pair, on
// random layouts: scattered and crowded bodies, coordinates on a lattice
// (bodies exactly touching, equal positions), boxes turned about the
// vertical, walls and floors followed or not, both push modes and ranks,
// fast movers (sub-stepped pairs), teleports, bodies without volume or not
// tested against entities. Each frame of both runs must leave the same
// bits in every node and entity, the same pair table, the same notifier
// calls in the same order and the same log.
class PAIR_LOG_NOTIFIER : public M3D::COLLISION_NOTIFIER {
 public:
  void OnFloorContact(COM_INSTANCE&, int32_t index, float) override { calls.push_back("floor " + std::to_string(index)); }
  void OnWallContact(COM_INSTANCE& node, int32_t counter) override {
    calls.push_back("wall " + Name(node) + " " + std::to_string(counter));
  }
  void OnEntityContact(COM_INSTANCE& node, COM_INSTANCE& other) override {
    calls.push_back("entity " + Name(node) + " " + Name(other));
  }
  std::string Name(const COM_INSTANCE& node) const {
    for (size_t i = 0; i < nodes.size(); ++i)
      if (nodes[i] == node.GetHandle()) return std::to_string(i);
    return "?";
  }
  std::vector<const COM_HANDLE*> nodes;
  std::vector<std::string> calls;
};

struct PAIR_LAYOUT {
  const char* name;
  uint32_t seed;
  int32_t bodies;
  float spread;    // positions in [-spread, spread]
  float lattice;   // positions on multiples of this when not 0
  float speed;     // largest step per frame
  int32_t boxes;   // one body in this many is a box (0: none)
  bool walls;
  bool oddities;   // teleports, fast movers, bodies without volume or tests
  bool figures;    // half the bodies are skeletons (their cylinders)
  bool nested = false;  // some bodies below an earlier body's node, some out of every zone
};

class CollisionPairSearchTest : public CollisionTest {
 protected:
  void SetUp() override {
    CollisionTest::SetUp();
    for (KCOM::COMMUNICATOR_DESCRIPTOR* descriptor : Figures()) {
      descriptor->Init();
      KCOM::SetClassIdTableEntry(descriptor);
    }
    M3D::BEHAVIOR_MANAGER_HOOKS::Install(&m_behaviors);
  }
  void TearDown() override {
    M3D::BEHAVIOR_MANAGER_HOOKS::Install(nullptr);
    CollisionTest::TearDown();
    SetComInstanceReleaseDisabled(true);
    for (KCOM::COMMUNICATOR_DESCRIPTOR* descriptor : Figures()) {
      DropClassHandles(descriptor);
      KCOM::ClearClassIdTableEntry(descriptor);
    }
    SetComInstanceReleaseDisabled(false);
  }
  static std::vector<KCOM::COMMUNICATOR_DESCRIPTOR*> Figures() {
    return {M3D::JOINT::GetClassDescriptor(), M3D::SKELETON::GetClassDescriptor(), M3D::SKL_NODE::GetClassDescriptor()};
  }
  // A skeleton node in the zone at p (hips 10 above it, the reference bone):
  // its collision volume is its skeleton's cylinder.
  NODE* NewFigure(const VECTOR& p) {
    NODE* root = NewNode();
    NODE* hips = NewNode();
    COM_INSTANCE joint = New(M3D::JOINT::GetClassDescriptor());
    auto* j = dynamic_cast<M3D::JOINT*>(joint.GetCommunicatorConst());
    j->SetBoneIndex(0);
    j->SetSpecialKind(1);
    hips->SetEntityReference(joint);
    hips->SetLocalMatrix(Translation(0, 10, 0));
    EXPECT_TRUE(root->AttachChild(Ref(hips), false));
    NODE* node = NODE::From(New(M3D::SKL_NODE::GetClassDescriptor()));
    root->ReplaceEntityWithSkeletonInstance(Ref(node));
    EXPECT_TRUE(m_zone->AttachChild(Ref(node), false));
    node->SetGlobalPosition(p, false);
    node->ForceRefresh();
    return node;
  }
  RECORDING_BEHAVIOR_MANAGER m_behaviors;

  // Builds the layout, runs it, and answers each frame's state as text.
  // The change, when given, is made before each frame's update.
  using CHANGE = std::function<void(int32_t frame, const std::vector<NODE*>& nodes)>;
  std::vector<std::string> Run(const PAIR_LAYOUT& layout, bool everyPair, int32_t frames,
                               const CHANGE& change = nullptr) {
    std::mt19937 random(layout.seed);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    auto chance = [&](int32_t in) { return in > 0 && int32_t(random() % uint32_t(in)) == 0; };
    auto place = [&]() {
      float x = uniform(-layout.spread, layout.spread), z = uniform(-layout.spread, layout.spread);
      if (layout.lattice > 0.0f) {
        x = std::round(x / layout.lattice) * layout.lattice;
        z = std::round(z / layout.lattice) * layout.lattice;
      }
      return VECTOR(x, 0.0f, z);
    };
    if (layout.walls) {
      COLMESH_DATA data = Walled({{-300, -200, 300, -200}, {-300, 250, 300, 250}, {100, -100, 100, 100}});
      AddMesh(data);
    }
    m_manager->SetAllPairsTested(everyPair);
    PAIR_LOG_NOTIFIER notifier;
    std::vector<std::unique_ptr<KCORE::BOUNDING_VOLUME>> volumes;
    std::vector<NODE*> nodes;
    std::vector<VECTOR> velocities;
    for (int32_t i = 0; i < layout.bodies; ++i) {
      KCORE::BOUNDING_VOLUME* volume = nullptr;
      if (layout.oddities && chance(13)) {
        volume = nullptr;
      } else if (chance(layout.boxes)) {
        const float turn = chance(2) ? 0.0f : uniform(0.0f, 6.28f);
        auto box = std::make_unique<KCORE::OBB>();
        box->Set(VECTOR(uniform(-5, 5), 0, uniform(-5, 5)), VECTOR(std::cos(turn), 0, std::sin(turn)), VECTOR(0, 1, 0),
                 VECTOR(-std::sin(turn), 0, std::cos(turn)), uniform(12, 40), 50, uniform(12, 40));
        volume = box.get();
        volumes.push_back(std::move(box));
      } else {
        volumes.push_back(std::make_unique<KCORE::CYLINDER>(VECTOR(0, 0, 0), VECTOR(0, 1, 0),
                                                            chance(3) ? uniform(11, 40) : 20.0f, 100.0f));
        volume = volumes.back().get();
      }
      NODE* node = layout.figures && chance(2) ? NewFigure(place()) : NewBody(place(), volume);
      if (layout.nested && !nodes.empty() && chance(4)) {
        // Moved with the earlier body when a test pushes it.
        EXPECT_TRUE(nodes[random() % nodes.size()]->AttachChild(Ref(node), true));
      } else if (layout.nested && chance(6)) {
        EXPECT_TRUE(NewNode()->AttachChild(Ref(node), false));
      }
      EXPECT_EQ(m_manager->RegisterNode(Ref(node)), 0);
      const int32_t masks[] = {15, 15, 5, 7, 13, 1};
      int32_t mask = masks[random() % 6];
      if (layout.oddities && chance(11)) mask = 0;
      COLLISION_ENTITY* e = m_manager->FindEntityOfNode(node);
      e->SetTestMask(mask);
      e->SetPushRank(chance(3) ? 2 : 1);
      if (chance(9)) e->SetActive(false);
      m_manager->SetEntityNotifier(node, &notifier);
      nodes.push_back(node);
      notifier.nodes.push_back(node->GetHandle());
      const float speed = layout.oddities && chance(8) ? uniform(30, 90) : uniform(0, layout.speed);
      const float heading = uniform(0, 6.28f);
      velocities.push_back(chance(4) ? VECTOR(0, 0, 0) : VECTOR(speed * std::cos(heading), 0, speed * std::sin(heading)));
    }
    std::vector<std::string> states;
    FAILURE_CAPTURE log;
    for (int32_t frame = 0; frame < frames; ++frame) {
      for (size_t i = 0; i < nodes.size(); ++i) {
        VECTOR p = At(nodes[i]);
        p.x += velocities[i].x;
        p.z += velocities[i].z;
        if (layout.oddities && chance(60)) p.x += 650.0f;  // a teleport
        if (std::fabs(p.x) > layout.spread + 200.0f) velocities[i].x = -velocities[i].x;
        if (std::fabs(p.z) > layout.spread + 200.0f) velocities[i].z = -velocities[i].z;
        nodes[i]->SetGlobalPosition(p, false);
      }
      if (change) change(frame, nodes);
      notifier.calls.clear();
      log.Clear();
      m_manager->Update();
      std::string state = "pairs " + std::to_string(m_manager->GetPairCount()) + "\n";
      for (const std::string& call : notifier.calls) state += call + "\n";
      for (const std::string& text : log.Texts()) state += text + "\n";
      for (NODE* node : nodes) {
        const COLLISION_ENTITY* e = m_manager->FindEntityOfNode(node);
        if (e == nullptr) {
          state += "not listed\n";
          continue;
        }
        const MATRIX& m = node->GetGlobalMatrix();
        const float values[] = {e->GetPreviousPosition().x, e->GetPreviousPosition().y, e->GetCurrentPosition().x,
                                e->GetCurrentPosition().y,  e->GetStep().x,             e->GetStep().y,
                                e->GetSquaredStepLength(),  e->GetVerticalSpeed()};
        char bytes[sizeof(values) + sizeof(m.m) + 7 * sizeof(int32_t)];
        const int32_t words[] = {e->IsSavedStateValid() ? 1 : 0, e->GetTestMask(), e->IsBlocked() ? 1 : 0,
                                 e->HasWallContact() ? 1 : 0, e->GetWallContactCounter(), e->GetPushRank(),
                                 e->GetFloorMeshReference().IsNull() ? 0 : 1};
        std::memcpy(bytes, values, sizeof(values));
        std::memcpy(bytes + sizeof(values), m.m, sizeof(m.m));
        std::memcpy(bytes + sizeof(values) + sizeof(m.m), words, sizeof(words));
        for (char c : bytes) state += "0123456789abcdef"[(c >> 4) & 15], state += "0123456789abcdef"[c & 15];
        // A figure's cylinder as the pass left it.
        const auto* skeleton = dynamic_cast<const M3D::SKELETON*>(node->GetEntity());
        if (const KCORE::CYLINDER* c = skeleton != nullptr ? skeleton->GetMadeBoundingCylinder() : nullptr) {
          // Coordinates only: a vector's fourth word is padding.
          const float parts[] = {c->GetBase().x,  c->GetBase().y,  c->GetBase().z,  c->GetAxis().x,
                                 c->GetAxis().y,  c->GetAxis().z,  c->GetXAxis().x, c->GetXAxis().y,
                                 c->GetXAxis().z, c->GetYAxis().x, c->GetYAxis().y, c->GetYAxis().z,
                                 c->GetRadius(),  c->GetHeight()};
          char cylinder[sizeof(parts)];
          std::memcpy(cylinder, parts, sizeof(parts));
          state += " ";
          for (char b : cylinder) state += "0123456789abcdef"[(b >> 4) & 15], state += "0123456789abcdef"[b & 15];
        }
        state += "\n";
      }
      states.push_back(state);
    }
    m_manager->Clear();
    return states;
  }
};

TEST_F(CollisionPairSearchTest, TheSearchHandlesThePairsOfThePassOverEveryPair) {
  const PAIR_LAYOUT layouts[] = {
      {"scattered cylinders", 1, 60, 900, 0, 8, 0, false, false, false},
      {"a crowd pushing", 2, 80, 150, 0, 6, 0, false, false, false},
      {"a lattice of touching bodies", 3, 70, 200, 20, 4, 0, false, false, false},
      {"equal positions", 4, 40, 60, 30, 0, 0, false, false, false},
      {"boxes among cylinders", 5, 60, 250, 0, 6, 3, false, false, false},
      {"walls and floors", 6, 50, 280, 0, 7, 4, true, false, false},
      {"oddities", 7, 60, 250, 0, 9, 4, true, true, false},
      {"oddities on a lattice", 8, 60, 150, 25, 5, 3, true, true, false},
      {"scattered figures", 9, 60, 700, 0, 6, 0, false, false, true},
      {"a crowd of figures", 10, 70, 180, 0, 5, 4, true, false, true},
      {"figures on a lattice, standing or not", 11, 60, 160, 35, 1, 3, false, true, true},
      {"bodies below bodies and out of the zones", 12, 80, 120, 0, 6, 4, false, false, false, true},
      {"figures below bodies and out of the zones", 13, 70, 180, 0, 5, 0, true, false, true, true},
  };
  for (const PAIR_LAYOUT& layout : layouts) {
    const std::vector<std::string> every = Run(layout, true, 12);
    const std::vector<std::string> searched = Run(layout, false, 12);
    ASSERT_EQ(every.size(), searched.size()) << layout.name;
    bool pairs = false;
    for (size_t frame = 0; frame < every.size(); ++frame) {
      EXPECT_EQ(every[frame], searched[frame]) << layout.name << ", frame " << frame;
      pairs = pairs || every[frame].rfind("pairs 0", 0) != 0;
    }
    EXPECT_TRUE(pairs || layout.spread > 500) << layout.name << ": the layout makes pairs";
  }
}

// What decides which bodies the search may pass over, and the grid the
// bodies are filed in, are kept from frame to frame: a change of them
// between two frames must be seen by the next one.
TEST_F(CollisionPairSearchTest, TheSearchSeesTheChangesMadeBetweenFrames) {
  std::vector<std::unique_ptr<KCORE::BOUNDING_VOLUME>> volumes;
  auto entity = [this](NODE* node) { return m_manager->FindEntityOfNode(node); };
  const struct {
    const char* name;
    CHANGE change;
    int32_t frames = 10;
  } cases[] = {
      {"bodies added",
       [&](int32_t frame, const std::vector<NODE*>& nodes) {
         if (frame != 3 && frame != 6) return;
         for (size_t i = 0; i < nodes.size(); i += 7) {
           volumes.push_back(std::make_unique<KCORE::CYLINDER>(VECTOR(0, 0, 0), VECTOR(0, 1, 0), 25.0f, 100.0f));
           NODE* body = NewBody(At(nodes[i]) + VECTOR(10, 0, 0), volumes.back().get());
           EXPECT_EQ(m_manager->RegisterNode(Ref(body)), 0);
           entity(body)->SetTestMask(15);
         }
       }},
      {"bodies removed",
       [&](int32_t frame, const std::vector<NODE*>& nodes) {
         if (frame == 3 || frame == 6)
           for (size_t i = size_t(frame); i < nodes.size(); i += 5)
             if (entity(nodes[i]) != nullptr) m_manager->DeleteEntity(Ref(nodes[i]));
       }},
      {"half the bodies jumping ahead of the others in turn, onto cells not used before",
       [&](int32_t frame, const std::vector<NODE*>& nodes) {
         // Jump k of each half takes it to the k-th point of a lattice:
         // the crowd meets again on ground of its own each time.
         const auto lattice = [](int32_t k) {
           return k < 0 ? VECTOR(0, 0, 0) : VECTOR(float(k % 5 - 2) * 450.0f, 0, float(k / 5 % 5 - 2) * 450.0f);
         };
         const int32_t k = frame / 2;
         for (size_t i = size_t(frame % 2); i < nodes.size(); i += 2)
           nodes[i]->SetGlobalPosition(At(nodes[i]) + lattice(k) - lattice(k - 1), false);
       },
       30},
      {"bodies turned off and on again",
       [&](int32_t frame, const std::vector<NODE*>& nodes) {
         if (frame == 3 || frame == 7)
           for (size_t i = 0; i < nodes.size(); i += 3) entity(nodes[i])->SetActive(frame == 7);
       }},
      {"masks without and with the tests against entities",
       [&](int32_t frame, const std::vector<NODE*>& nodes) {
         if (frame == 3 || frame == 7)
           for (size_t i = 1; i < nodes.size(); i += 3) entity(nodes[i])->SetTestMask(frame == 3 ? 3 : 15);
       }},
      {"bodies hung below other bodies",
       [&](int32_t frame, const std::vector<NODE*>& nodes) {
         if (frame == 3)
           for (size_t i = 1; i < nodes.size(); i += 4) EXPECT_TRUE(nodes[i - 1]->AttachChild(Ref(nodes[i]), true));
       }},
      {"bodies out of every zone, then in a zone of their own",
       [&](int32_t frame, const std::vector<NODE*>& nodes) {
         if (frame != 3 && frame != 7) return;
         NODE* father = frame == 3 ? NewNode() : NewZoneNode(-5000, 5000);
         if (frame == 7) EXPECT_TRUE(m_scene->AttachChild(Ref(father), false));
         for (size_t i = 2; i < nodes.size(); i += 3) EXPECT_TRUE(father->AttachChild(Ref(nodes[i]), true));
       }},
      {"volumes changed",
       [&](int32_t frame, const std::vector<NODE*>& nodes) {
         if (frame != 3 && frame != 7) return;
         for (size_t i = 0; i < nodes.size(); i += 3) {
           if (frame == 3) {
             volumes.push_back(std::make_unique<KCORE::CYLINDER>(VECTOR(0, 0, 0), VECTOR(0, 1, 0), 60.0f, 100.0f));
           } else {
             auto box = std::make_unique<KCORE::OBB>();
             box->Set(VECTOR(0, 0, 0), VECTOR(1, 0, 0), VECTOR(0, 1, 0), VECTOR(0, 0, 1), 30, 50, 20);
             volumes.push_back(std::move(box));
           }
           static_cast<VOLUME_ENTITY*>(nodes[i]->GetEntity())->volume = volumes.back().get();
         }
       }},
      {"bodies given another entity, with a larger volume",
       [&](int32_t frame, const std::vector<NODE*>& nodes) {
         if (frame != 3) return;
         volumes.push_back(std::make_unique<KCORE::CYLINDER>(VECTOR(0, 0, 0), VECTOR(0, 1, 0), 60.0f, 100.0f));
         for (size_t i = 0; i < nodes.size(); i += 3) {
           COM_INSTANCE other = New(s_volumes.get());
           dynamic_cast<VOLUME_ENTITY*>(other.GetCommunicator(0))->volume = volumes.back().get();
           nodes[i]->SetEntityReference(other);
         }
       }},
      {"reference nodes and sub-entities",
       [&](int32_t frame, const std::vector<NODE*>& nodes) {
         if (frame == 3)
           for (size_t i = 1; i < nodes.size(); i += 4) entity(nodes[i])->SetReferenceNode(Ref(nodes[i - 1]));
         if (frame == 6)
           for (size_t i = 2; i < nodes.size(); i += 4) entity(nodes[i])->CreateSubEntity(Ref(nodes[i - 2]));
       }},
  };
  const PAIR_LAYOUT crowd = {"a crowd", 21, 48, 140, 0, 5, 0, false, false, false};
  for (const auto& c : cases) {
    const std::vector<std::string> every = Run(crowd, true, c.frames, c.change);
    const std::vector<std::string> searched = Run(crowd, false, c.frames, c.change);
    ASSERT_EQ(every.size(), searched.size()) << c.name;
    for (size_t frame = 0; frame < every.size(); ++frame)
      EXPECT_EQ(every[frame], searched[frame]) << c.name << ", frame " << frame;
  }
}

// A floor contact found by a ground step that a pair test runs is notified
// from inside the pair pass, and the notifier (a script) may change the
// bodies there. A layout of five bodies, in walk order: P (rank 2) pushes H
// (rank 1, tested against entities but not following the ground), whose
// ground step then finds its first floor contact; far from them Y and Z
// touch, and X lies beside Y, touching it or not. H's floor contact moves,
// turns off, unlinks or deletes a body (its owner's last reference released,
// or through the manager), H's partner or H itself. Each pair still there
// must be tested once from then on: the contacts recorded are the ones
// listed, the search's frame equals the pass over every pair bit for bit,
// and nothing freed is read (the sanitizer).
class BODY_OWNER : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 2963;
  BODY_OWNER(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : KCOM::COMMUNICATOR(descriptor, handle) {}
  // As a script object's: its entity leaves the list before it goes.
  ~BODY_OWNER() override {
    if (COLLISION_MANAGER* manager = COLLISION_MANAGER::GetInstancePointer()) manager->UnlinkEntity(&entity, false, false);
  }
  COLLISION_ENTITY entity;
  static KCOM::COMMUNICATOR_DESCRIPTOR* Descriptor() {
    static auto* descriptor = new KCOM::COMMUNICATOR_DESCRIPTOR(
        VYN_STRING(""), CLASS_ID, nullptr, int32_t(sizeof(BODY_OWNER)),
        [](KCOM::CLASS_DESCRIPTOR* d) {
          d->SetConstructDestruct(
              [](void* self, void*, void* arguments) -> int32_t {
                new (self) BODY_OWNER(Descriptor(), static_cast<COM_HANDLE*>(arguments));
                return 0;
              },
              [](void* self, void*, void*) -> int32_t {
                static_cast<BODY_OWNER*>(static_cast<KCOM::COMMUNICATOR*>(self))->~BODY_OWNER();
                return 0;
              });
        },
        VYN_STRING(""), nullptr);
    return descriptor;
  }
};

// What the floor-contact notifier may reach.
struct CONTACT_SCENE {
  COLLISION_MANAGER* manager = nullptr;
  NODE* nodes[5] = {};                 // P, H, Y, Z, X
  COM_INSTANCE owners[5];              // the owners of P, H and X (the others are the manager's)
  COLLISION_ENTITY* Entity(int32_t i) const { return manager->FindEntityOfNode(nodes[i]); }
};

class ACTING_NOTIFIER : public M3D::COLLISION_NOTIFIER {
 public:
  void OnFloorContact(COM_INSTANCE& node, int32_t, float) override {
    if (node.GetHandle() != scene->nodes[1]->GetHandle() || acted) return;
    acted = true;
    act(*scene);
  }
  void OnWallContact(COM_INSTANCE&, int32_t) override {}
  void OnEntityContact(COM_INSTANCE& node, COM_INSTANCE& other) override {
    contacts.push_back(Name(node) + Name(other));
  }
  std::string Name(const COM_INSTANCE& node) const {
    for (int32_t i = 0; i < 5; ++i)
      if (scene->nodes[i]->GetHandle() == node.GetHandle()) return std::string(1, "PHYZX"[i]);
    return "?";
  }
  CONTACT_SCENE* scene = nullptr;
  std::function<void(CONTACT_SCENE&)> act;
  bool acted = false;
  std::vector<std::string> contacts;
};

class CollisionNotifiedPassTest : public CollisionTest {
 protected:
  void SetUp() override {
    CollisionTest::SetUp();
    BODY_OWNER::Descriptor()->Init();
    KCOM::SetClassIdTableEntry(BODY_OWNER::Descriptor());
  }
  void TearDown() override {
    CollisionTest::TearDown();
    KCOM::ClearClassIdTableEntry(BODY_OWNER::Descriptor());
  }
  struct OUTCOME {
    std::vector<std::string> contacts;
    std::string state;
    bool acted = false;
  };
  // One frame of the layout, X standing at z = xz, with the notifier acting.
  OUTCOME Run(float xz, const std::function<void(CONTACT_SCENE&)>& act, bool everyPair) {
    AddMesh(Walled({{-1000, 1000, 1000, 1000}}));
    m_manager->SetAllPairsTested(everyPair);
    CONTACT_SCENE scene;
    scene.manager = m_manager;
    ACTING_NOTIFIER notifier;
    notifier.scene = &scene;
    notifier.act = act;
    const VECTOR places[5] = {VECTOR(0, 0, 0), VECTOR(30, 0, 0), VECTOR(500, 0, 0), VECTOR(500, 0, 30),
                              VECTOR(500, 0, xz)};
    const int32_t masks[5] = {15, 5, 15, 15, 15};
    // Listed newest first: X is registered first, P last. Each is placed a
    // unit behind where the frame finds it, so that all of them step.
    for (int32_t i = 4; i >= 0; --i) {
      NODE* node = NewBody(places[i] - VECTOR(1, 0, 0), &m_cylinder20);
      scene.nodes[i] = node;
      if (i == 0 || i == 1 || i == 4) {
        scene.owners[i] = COM_INSTANCE(BODY_OWNER::Descriptor()->CreateInstance());
        COLLISION_ENTITY& e = dynamic_cast<BODY_OWNER*>(scene.owners[i].GetCommunicator(0))->entity;
        e.SetNode(Ref(node));
        e.SetTestMask(masks[i]);
        EXPECT_EQ(m_manager->AddEntity(&e, nullptr, false), 0);
      } else {
        EXPECT_EQ(m_manager->RegisterNode(Ref(node)), 0);
        scene.Entity(i)->SetTestMask(masks[i]);
      }
      scene.Entity(i)->SetPushRank(i == 0 ? 2 : 1);
      m_manager->SetEntityNotifier(node, &notifier);
    }
    // H's state taken as it stands (as a script object's when it is put
    // somewhere): the search may pass over its pairs.
    m_manager->SnapEntityToNode(scene.nodes[1]);
    for (NODE* node : scene.nodes) node->SetGlobalPosition(At(node) + VECTOR(1, 0, 0), false);
    m_manager->Update();
    OUTCOME out;
    out.contacts = notifier.contacts;
    out.acted = notifier.acted;
    for (int32_t i = 0; i < 5; ++i) {
      const COLLISION_ENTITY* e = scene.Entity(i);
      char text[160];
      const VECTOR p = At(scene.nodes[i]);
      std::snprintf(text, sizeof(text), "%c %a %a %a %s\n", "PHYZX"[i], p.x, p.y, p.z,
                    e == nullptr ? "not listed" : (e->IsActive() ? "active" : "off"));
      out.state += text;
    }
    m_manager->Clear();
    for (COM_INSTANCE& owner : scene.owners) owner.Clear();
    return out;
  }
};

TEST_F(CollisionNotifiedPassTest, ABodyChangedByAFloorContactInThePairPassCostsNoPairItsTestAndIsNotReadOnceGone) {
  using SCENE = CONTACT_SCENE;
  const struct {
    const char* name;
    float xz;  // where X stands
    std::function<void(SCENE&)> act;
    std::vector<std::string> contacts;  // each side of each pair notified, in the order tested
  } cases[] = {
      {"a later body moved into range", -60.0f,
       [](SCENE& s) { s.nodes[4]->SetGlobalPosition(VECTOR(500, 0, -35), false); },
       {"PH", "HP", "YZ", "ZY", "YX", "XY"}},
      {"a later body moved out of range", -35.0f,
       [](SCENE& s) { s.nodes[4]->SetGlobalPosition(VECTOR(500, 0, -80), false); },
       {"PH", "HP", "YZ", "ZY"}},
      {"a later body turned off", -35.0f,
       [](SCENE& s) { s.manager->ActivateEntityOfNode(s.nodes[4], false); }, {"PH", "HP", "YZ", "ZY"}},
      {"a later body taken out of the list, its record kept (its node detached)", -35.0f,
       [](SCENE& s) { s.manager->UnlinkEntity(s.Entity(4), false, false); }, {"PH", "HP", "YZ", "ZY"}},
      {"a later body deleted, its owner's last reference released", -35.0f,
       [](SCENE& s) { s.owners[4].Clear(); }, {"PH", "HP", "YZ", "ZY"}},
      {"a later body deleted through the manager", -35.0f,
       [](SCENE& s) { s.manager->DeleteEntity(Ref(s.nodes[2])); }, {"PH", "HP"}},
      {"the other body of the pair deleted", -35.0f, [](SCENE& s) { s.owners[0].Clear(); },
       {"YZ", "ZY", "YX", "XY"}},
      {"the body itself deleted", -35.0f, [](SCENE& s) { s.owners[1].Clear(); }, {"YZ", "ZY", "YX", "XY"}},
      {"nothing changed", -35.0f, [](SCENE&) {}, {"PH", "HP", "YZ", "ZY", "YX", "XY"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const OUTCOME every = Run(c.xz, c.act, true);
    const OUTCOME searched = Run(c.xz, c.act, false);
    EXPECT_TRUE(every.acted && searched.acted) << "H's floor contact is notified in the pair pass";
    EXPECT_EQ(every.contacts, c.contacts);
    EXPECT_EQ(searched.contacts, c.contacts);
    EXPECT_EQ(searched.state, every.state);
  }
}

// An owner that embeds a collision entity, as characters and script
// objects do: its image holds the entity's through the nested layout.
class ENTITY_OWNER : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 2962;
  ENTITY_OWNER(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : KCOM::COMMUNICATOR(descriptor, handle) {}
  COLLISION_ENTITY entity;
  static void Build(KCORE::IMAGE_LAYOUT& layout) {
    using F = KCORE::IMAGE_FIELDS<ENTITY_OWNER>;
    layout.AddField(F::VTable(0));
    layout.AddField(F::Embedded<&ENTITY_OWNER::entity, &COLLISION_ENTITY::GetImageLayout>(16));
  }
};

using CollisionImageTest = DATABANK_FIXTURE<CollisionTest>;

TEST_F(CollisionImageTest, AnEmbeddedEntityRoundTripsThroughItsOwnersImage) {
  static std::unique_ptr<KCOM::COMMUNICATOR_DESCRIPTOR> owners;
  if (owners == nullptr)
    owners = std::make_unique<KCOM::COMMUNICATOR_DESCRIPTOR>(
        VYN_STRING(""), ENTITY_OWNER::CLASS_ID, nullptr, int32_t(sizeof(ENTITY_OWNER)),
        [](KCOM::CLASS_DESCRIPTOR* d) {
          d->SetConstructDestruct(
              [](void* self, void*, void* arguments) -> int32_t {
                new (self) ENTITY_OWNER(owners.get(), static_cast<COM_HANDLE*>(arguments));
                return 0;
              },
              [](void* self, void*, void*) -> int32_t {
                static_cast<ENTITY_OWNER*>(static_cast<KCOM::COMMUNICATOR*>(self))->~ENTITY_OWNER();
                return 0;
              });
        },
        VYN_STRING(""), nullptr);
  owners->Init();
  KCOM::SetClassIdTableEntry(owners.get());
  const KCORE::REGISTERED_IMAGE_LAYOUT layout(KCORE::IMAGE_FAMILY_CLASS, ENTITY_OWNER::CLASS_ID, 16 + 640,
                                              "ENTITY_OWNER", &ENTITY_OWNER::Build);
  EXPECT_EQ(COLLISION_ENTITY::GetImageLayout().GetImageSize(), 640u);
  DATABANK_WRITER writer;
  {
    ENTITY_OWNER owner(owners.get(), nullptr);
    owner.entity.SetPushRank(2);
    owner.entity.SetTestMask(5);
    owner.entity.SetGravityFlag(0);
    owner.entity.SetName(VYN_STRING("hero"));
    owner.entity.SetSweepTestable(false);
    owner.entity.SetWallContactCounter(3);
    owner.entity.SetFloorContactPoint(1, POINT3D(1, 2, 3));
    ASSERT_GE(writer.AddObject(ENTITY_OWNER::CLASS_ID, 71, &owner), 0);
  }
  COM_INSTANCE held(Handle(ENTITY_OWNER::CLASS_ID, 71));
  writer.StoreIn(*m_database, 4);
  COM_INSTANCE bank(COM_ID(DATABANK_WRITER::DATA_BANK_CLASS, 4));
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  auto* owner = Live<ENTITY_OWNER>(ENTITY_OWNER::CLASS_ID, 71);
  ASSERT_NE(owner, nullptr);
  EXPECT_EQ(owner->entity.GetPushRank(), 2);
  EXPECT_EQ(owner->entity.GetTestMask(), 5);
  EXPECT_EQ(owner->entity.GetGravityFlag(), 0);
  EXPECT_STREQ(owner->entity.GetName().GetBuffer(), "hero");
  EXPECT_FALSE(owner->entity.IsSweepTestable());
  EXPECT_EQ(owner->entity.GetWallContactCounter(), 3);
  EXPECT_FLOAT_EQ(owner->entity.GetFloorContactPoint(1).z, 3.0f);
  EXPECT_FLOAT_EQ(owner->entity.GetGravityIncrement(), -0.98f);
  EXPECT_EQ(owner->entity.GetNext(), nullptr) << "run-time links come back empty";
  owner->entity.RestoreVolumes();
  held.Clear();
  DropClassHandles(owners.get());
  KCOM::ClearClassIdTableEntry(owners.get());
}

}  // namespace
}  // namespace VYN::TEST
