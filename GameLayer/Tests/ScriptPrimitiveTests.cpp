// Script primitive sets and poly nodes on the engine's primitive set: the
// shapes of methods 118 to 125 (segment counts held to 256), the world's
// grid through the entity link, the poly node's polygon and its list walked
// while poly nodes come and go, and both stored images through a databank.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/PrimitiveSet/PrimitiveSet.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Primitive/ScriptPolyNode.h"
#include "GameLayer/Sources/Primitive/ScriptPrimitiveSet.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "GameLayer/Sources/ScriptManager/GameLayerLists.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "GameLayer/Sources/World/WorldLinks.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "TestKit/Sources/ScriptEntityFakes.h"

namespace VYN::TEST {
namespace {

using SINT::POLY_NODE_LIST;
using SINT::SCRIPT_POLY_NODE;
using SINT::SCRIPT_PRIMITIVE_SET;

// The argument block of a method: points and vectors as 16 bytes, the rest
// as 4.
class PRIM_BLOCK {
 public:
  // The fourth float is written as 0 only to fill the 16 bytes. Each call returns the block
  // itself, so calls chain, and their order is the order of the bytes: a box's block of two points
  // and a colour comes to 16 + 16 + 4 = 36 bytes.
  PRIM_BLOCK& Point(float x, float y, float z) {
    const float v[4] = {x, y, z, 0.0f};
    Append(v, sizeof(v));
    return *this;
  }
  PRIM_BLOCK& Float(float f) {
    Append(&f, 4);
    return *this;
  }
  PRIM_BLOCK& Int(int32_t i) {
    Append(&i, 4);
    return *this;
  }
  // An empty block gives null, which is what a method without arguments is called with. The
  // pointer goes stale at the next append, since the vector may move its bytes, so it is taken
  // only once the block is complete.
  void* Data() { return m_bytes.empty() ? nullptr : m_bytes.data(); }

 private:
  // Copies the raw bytes to the end with no padding between values. The width written must
  // therefore match what the called method reads, or each later argument shifts.
  void Append(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    m_bytes.insert(m_bytes.end(), b, b + n);
  }
  std::vector<uint8_t> m_bytes;
};

// Turns a vector into a list of its three coordinates, which gtest compares exactly and prints on
// failure. Exact comparison suits the tests that place whole-number corners; the test that turns a
// node compares with a tolerance instead.
std::vector<float> PrimXyz(const VECTOR& v) { return {v.x, v.y, v.z}; }

// A script entity (test class 6430) that runs a hook when its node is
// asked for, as a position query does.
std::function<void()> s_primOnPosition;

class PRIM_HOOKED_CORNER : public SINT::SCRIPT_ENTITY_ABC {
 public:
  static constexpr int32_t CLASS_ID = 6430;
  using SCRIPT_ENTITY_ABC::SCRIPT_ENTITY_ABC;
  // Runs the hook at most once for each time it is armed. It is moved to a local before the call,
  // so a nested request for a node finds no hook and cannot recurse, and the function being run is
  // not the one that a new assignment would replace.
  M3D::NODE* GetNode() override {
    if (s_primOnPosition) {
      std::function<void()> hook = std::move(s_primOnPosition);
      // A moved-from std::function may still hold something, so it is emptied by hand; the test
      // above would otherwise not be sure to see it as unset.
      s_primOnPosition = nullptr;
      hook();
    }
    return SCRIPT_ENTITY_ABC::GetNode();
  }
  // Built on the first call and kept in a static for the rest of the process, so each caller gets
  // the same descriptor. The size handed over is that of this class, because the constructor
  // callback builds the object in place in memory it is given.
  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* Descriptor() {
    static auto* descriptor = [] {
      auto* d = new KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR(
          VYN_STRING(""), CLASS_ID, nullptr, static_cast<int32_t>(sizeof(PRIM_HOOKED_CORNER)), &InitClass, VYN_STRING(""),
          SINT::SCRIPT_ENTITY_ABC::GetClassDescriptor());
      d->Init();
      return d;
    }();
    return descriptor;
  }

 private:
  // Registers how an instance is built and destroyed in storage that the callbacks do not own:
  // placement new on the way in, an explicit destructor call on the way out, and no freeing in
  // either. Both report 0.
  static void InitClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
    descriptor->SetConstructDestruct(
        [](void* self, void*, void* arguments) -> int32_t {
          new (self) PRIM_HOOKED_CORNER(Descriptor(), static_cast<COM_HANDLE*>(arguments));
          return 0;
        },
        [](void* self, void*, void*) -> int32_t {
          // The raw pointer is read as a COMMUNICATOR first and then cast down, so that any offset
          // between that base and this class is applied by the compiler.
          static_cast<PRIM_HOOKED_CORNER*>(static_cast<KCOM::COMMUNICATOR*>(self))->~PRIM_HOOKED_CORNER();
          return 0;
        });
  }
};

class ScriptPrimitiveTest : public DATABANK_TEST {
 protected:
  // The class descriptors come before anything is created from them, and the hooks and the poly
  // node list are in place before a test makes its first entity. The list installed here is the
  // one that a test reaches through POLY_NODES::Get().
  void SetUp() override {
    DATABANK_TEST::SetUp();
    InitAllClassDescriptorsOnce();
    SINT::InstallScriptEntityHooks();
    SINT::POLY_NODES::Install(&POLY_NODE_LIST::Instance());
  }
  // Undoes SetUp from the objects outwards. The entities are released first, while the hooks and
  // the poly node list are still installed, so a poly node can leave the list as it is destroyed;
  // only then are the list and the hooks taken away.
  void TearDown() override {
    m_objects.clear();
    SINT::ClearPolyNodes();
    SINT::POLY_NODES::Install(nullptr);
    SINT::UninstallScriptEntityHooks();
    UnloadEverything();
    DATABANK_TEST::TearDown();
  }

  // The fixture's entry in m_objects keeps the set alive, so the raw pointer returned is good
  // until TearDown or until a test erases that entry. Pass a reference to get the handle that Call
  // needs.
  SCRIPT_PRIMITIVE_SET* NewSet(COM_INSTANCE* reference = nullptr) {
    COM_INSTANCE set = SCRIPT_PRIMITIVE_SET::Create();
    m_objects.push_back(set);
    if (reference != nullptr) *reference = set;
    return SCRIPT_PRIMITIVE_SET::From(set);
  }
  // Works as NewSet does. To destroy the poly node during a test, both the entry in m_objects and
  // the test's own reference must go; while either remains, the poly node lives on and stays in
  // the list.
  SCRIPT_POLY_NODE* NewPolyNode(COM_INSTANCE* reference = nullptr) {
    COM_INSTANCE node = SCRIPT_POLY_NODE::Create();
    m_objects.push_back(node);
    if (reference != nullptr) *reference = node;
    return SCRIPT_POLY_NODE::From(node);
  }
  // A script entity with a node at (x, y, z).
  COM_INSTANCE Corner(float x, float y, float z) {
    // The node is created before the position is set, so that the position has a node to land on.
    // The entity stays in m_objects, which lets a test pass the result straight to AddPoint
    // without keeping it.
    COM_INSTANCE entity = PLAIN_SCRIPT_ENTITY::Create();
    m_objects.push_back(entity);
    SINT::SCRIPT_ENTITY_ABC* e = SINT::SCRIPT_ENTITY_ABC::From(entity);
    e->CreateNode();
    e->SetGlobalPositionXYZ(x, y, z);
    return entity;
  }
  // Makes the corner with its node but arms no hook. A test sets s_primOnPosition after this and
  // after AddPoint, just before the walk, so that no earlier request for the node can use up the
  // single run.
  COM_INSTANCE HookedCorner() {
    COM_INSTANCE entity;
    EXPECT_TRUE(entity.CreateNewFromDescriptor(PRIM_HOOKED_CORNER::Descriptor(), VYN_STRING("")));
    m_objects.push_back(entity);
    SINT::SCRIPT_ENTITY_ABC::From(entity)->CreateNode();
    return entity;
  }
  // Calls by number through the object's class descriptor, so the argument block is unpacked by
  // the method's own reader and not by a C++ call. The object is copied because CallMethod wants a
  // pointer to a reference that is not const. No result is collected: the result pointer is null.
  static void Call(const COM_INSTANCE& object, int32_t number, PRIM_BLOCK block = PRIM_BLOCK()) {
    COM_INSTANCE self = object;
    object.GetHandle()->GetClassDescriptor()->CallMethod(number, &self, nullptr, block.Data());
  }

  // Owns the entities that the helpers make. The raw pointers held by the tests rest on these
  // references.
  std::vector<COM_INSTANCE> m_objects;
};

// The engine set must be there as soon as the entity is created, before a shape is added, since
// callers read it without a check for null.
TEST_F(ScriptPrimitiveTest, ANewSetDisplaysAnEmptyEnginePrimitiveSetOnItsOwnNode) {
  SCRIPT_PRIMITIVE_SET* set = NewSet();
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->GetScriptEntityKind(), SINT::SEK_PRIMITIVE_SET);
  ASSERT_NE(set->GetNode(), nullptr);
  EXPECT_TRUE(set->GetNode()->HasFlag(SINT::SCRIPT_ENTITY_ABC::NODE_FOLLOWS_ZONES));
  M3D::PRIMITIVE_SET* engine = set->GetPrimitiveSet();
  ASSERT_NE(engine, nullptr);
  EXPECT_TRUE(engine->GetLines().empty());
  EXPECT_TRUE(engine->GetTriangles().empty());
}

// Each method's shape on the engine set: the counts of lines, triangles and
// pick triangles it adds (scripts never add pick triangles).
TEST_F(ScriptPrimitiveTest, ScriptMethodsAddTheirShapesUnpickable) {
  struct CASE {
    const char* name;
    int32_t method;
    PRIM_BLOCK block;
    size_t lines, triangles;
  };
  const uint32_t red = 0xFFFF0000;
  // The blocks follow each method's own argument order, which differs between shapes: the sphere
  // takes its segment count before the colour, the circle after it. The flat counts follow from
  // the segments: a box has 6 faces of 2 triangles, the cone gives 2 triangles a segment (2 x 24 =
  // 48) and the cylinder 4 (4 x 24 = 96). A sphere of n gives 2 x n x (n + 1), so 256 gives
  // 131584, while 2^30 taken as it stands would ask for about 2^61.
  std::vector<CASE> cases = {
      {"box", 118, PRIM_BLOCK().Point(0, 0, 0).Point(1, 2, 3).Int(red), 0, 12},
      {"cone of 24", 119, PRIM_BLOCK().Point(0, 0, 0).Point(0, 1, 0).Float(2).Float(5).Int(red), 0, 48},
      {"cylinder of 24", 120, PRIM_BLOCK().Point(0, 0, 0).Point(0, 1, 0).Float(1).Float(5).Int(red), 0, 96},
      {"triangle", 121, PRIM_BLOCK().Point(0, 0, 0).Point(1, 0, 0).Point(0, 1, 0).Int(red), 0, 1},
      {"line", 122, PRIM_BLOCK().Point(0, 0, 0).Point(1, 0, 0).Int(red), 1, 0},
      // 8 segments around and 9 rings: 2 x 8 x 9 triangles.
      {"sphere of 8", 123, PRIM_BLOCK().Point(0, 0, 0).Float(3).Int(8).Int(red), 0, 144},
      {"circle of 12", 124, PRIM_BLOCK().Point(0, 0, 0).Point(0, 1, 0).Float(4).Int(red).Int(12), 12, 0},
      {"sphere of 0", 123, PRIM_BLOCK().Point(0, 0, 0).Float(3).Int(0).Int(red), 0, 0},
      {"circle of -3", 124, PRIM_BLOCK().Point(0, 0, 0).Point(0, 1, 0).Float(4).Int(red).Int(-3), 0, 0},
      // Huge counts from scripts are held to 256.
      {"sphere of 2^30", 123, PRIM_BLOCK().Point(0, 0, 0).Float(3).Int(1 << 30).Int(red), 0, 2 * 256 * 257},
      {"circle of 2^31-1", 124, PRIM_BLOCK().Point(0, 0, 0).Point(0, 1, 0).Float(4).Int(red).Int(0x7FFFFFFF), 256, 0},
  };
  // Each row draws into a set of its own, so the counts start from nothing and a row cannot hide
  // what another added.
  for (CASE& c : cases) {
    SCOPED_TRACE(c.name);
    COM_INSTANCE reference;
    SCRIPT_PRIMITIVE_SET* set = NewSet(&reference);
    Call(reference, c.method, c.block);
    const M3D::PRIMITIVE_SET* engine = set->GetPrimitiveSet();
    EXPECT_EQ(engine->GetLines().size(), c.lines);
    EXPECT_EQ(engine->GetTriangles().size(), c.triangles);
    EXPECT_TRUE(engine->GetPickTriangles().empty());
    // These loops check nothing when the list is empty, as for the sphere of 0; the size checks
    // above are what prove that shapes were added.
    for (COLOR colour : engine->GetLineColors()) EXPECT_EQ(colour.value, red);
    for (COLOR colour : engine->GetTriangleColors()) EXPECT_EQ(colour.value, red);
  }
}

TEST_F(ScriptPrimitiveTest, ClearEmptiesTheSetAndEngineCallersMayPick) {
  COM_INSTANCE reference;
  SCRIPT_PRIMITIVE_SET* set = NewSet(&reference);
  Call(reference, 122, PRIM_BLOCK().Point(0, 0, 0).Point(1, 0, 0).Int(1));
  Call(reference, 122, PRIM_BLOCK().Point(0, 0, 0).Point(0, 1, 0).Int(2));
  EXPECT_EQ(set->GetPrimitiveSet()->GetLines().size(), 2u);
  // Method 125 takes no arguments, so it is called with the default empty block, which reaches it
  // as null.
  Call(reference, 125);
  EXPECT_TRUE(set->GetPrimitiveSet()->GetLines().empty());
  // Game code's pick flag reaches the engine set.
  set->AddLine(VECTOR(0, 0, 0), VECTOR(5, 0, 0), COLOR(0xFF00FF00), true);
  // One pickable line adds 12 pick triangles, as many as a box has, while the same line added by a
  // script adds none.
  EXPECT_EQ(set->GetPrimitiveSet()->GetPickTriangles().size(), 12u);
  set->AddTriangle(VECTOR(0, 0, 0), VECTOR(1, 0, 0), VECTOR(0, 1, 0), COLOR(0xFF00FF00), true);
  // The count stays at the line's 12: a triangle given the same flag adds nothing to the list of
  // pick triangles.
  EXPECT_EQ(set->GetPrimitiveSet()->GetPickTriangles().size(), 12u);
}

// Goes through the link alone, as code that knows only the interface would: it creates the set,
// draws, asks for the node and clears by reference. The set is converted back to its class just to
// look at the outcome.
TEST_F(ScriptPrimitiveTest, TheWorldDrawsItsGridThroughTheInstalledEntityLink) {
  SINT::WORLD_ENTITY_LINK& link = SINT::WORLD_ENTITY_LINK::Get();
  COM_INSTANCE grid = link.CreatePrimitiveSet();
  // The link hands the reference to its caller, so the fixture takes it over and releases it with
  // the others while the hooks are still installed.
  m_objects.push_back(grid);
  SCRIPT_PRIMITIVE_SET* set = SCRIPT_PRIMITIVE_SET::From(grid);
  ASSERT_NE(set, nullptr);
  link.AddLine(grid, VECTOR(-1, 0, 0), VECTOR(1, 0, 0), 0xFF808080);
  ASSERT_EQ(set->GetPrimitiveSet()->GetLines().size(), 1u);
  EXPECT_EQ(set->GetPrimitiveSet()->GetLineColors()[0].value, 0xFF808080u);
  EXPECT_FALSE(link.GetNodeHandle(grid).IsNull());
  link.Clear(grid);
  EXPECT_TRUE(set->GetPrimitiveSet()->GetLines().empty());
}

// ---------------------------------------------------------------- poly nodes

TEST_F(ScriptPrimitiveTest, ANewPolyNodeIsDisabledOpaqueWhiteAndShowsItsSetsEnginePrimitives) {
  // Two entities are involved here: the poly node and the primitive set it holds. They share one
  // engine set but each has its own node, which is why the entity handles are equal and the node
  // handles differ.
  SCRIPT_POLY_NODE* poly = NewPolyNode();
  ASSERT_NE(poly, nullptr);
  EXPECT_FALSE(poly->IsEnabled());
  EXPECT_EQ(poly->GetColour().value, 0xFFFFFFFFu);
  EXPECT_EQ(poly->GetPointCount(), 0);
  EXPECT_EQ(poly->GetScriptEntityKind(), SINT::SEK_OTHER);
  ASSERT_NE(poly->GetPrimitiveSet(), nullptr);
  ASSERT_NE(poly->GetNode(), nullptr);
  EXPECT_TRUE(poly->GetNode()->HasFlag(SINT::SCRIPT_ENTITY_ABC::NODE_FOLLOWS_ZONES));
  // The same engine set on both nodes.
  EXPECT_EQ(poly->GetEntityHandle(), poly->GetPrimitiveSet()->GetEntityHandle());
  EXPECT_NE(poly->GetNodeHandle(), poly->GetPrimitiveSet()->GetNodeHandle());
}

TEST_F(ScriptPrimitiveTest, ThreePointsDrawABThenBCThenCAAndTheLastDrawingStays) {
  SCRIPT_POLY_NODE* poly = NewPolyNode();
  const COM_INSTANCE a = Corner(0, 0, 0), b = Corner(10, 0, 0), c = Corner(0, 0, 10);
  // The engine set is fetched once and read after each update; the updates redraw into this same
  // object.
  const M3D::PRIMITIVE_SET* engine = poly->GetPrimitiveSet()->GetPrimitiveSet();
  poly->AddPoint(a);
  poly->AddPoint(b);
  poly->AddPoint(c);
  // Disabled: nothing drawn.
  SINT::UpdatePolyNodes();
  EXPECT_TRUE(engine->GetLines().empty());
  poly->SetEnabled(true);
  poly->SetColour(COLOR(0xFF102030));
  SINT::UpdatePolyNodes();
  ASSERT_EQ(engine->GetLines().size(), 3u);
  const std::vector<std::vector<float>> expected = {{0, 0, 0}, {10, 0, 0}, {10, 0, 0}, {0, 0, 10}, {0, 0, 10}, {0, 0, 0}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(PrimXyz(engine->GetLines()[i].a), expected[2 * i]) << i;
    EXPECT_EQ(PrimXyz(engine->GetLines()[i].b), expected[2 * i + 1]) << i;
    EXPECT_EQ(engine->GetLineColors()[i].value, 0xFF102030u);
  }
  // The polygon follows its points each frame.
  SINT::SCRIPT_ENTITY_ABC::From(b)->SetGlobalPositionXYZ(20, 0, 0);
  SINT::UpdatePolyNodes();
  ASSERT_EQ(engine->GetLines().size(), 3u);
  EXPECT_EQ(PrimXyz(engine->GetLines()[0].b), (std::vector<float>{20, 0, 0}));
  // Switched off, or down to one point: the last polygon stays.
  poly->SetEnabled(false);
  // The corner is moved while the poly node is off, so an update that still redrew would show 30.
  // Seeing 20 proves that the old drawing was left alone.
  SINT::SCRIPT_ENTITY_ABC::From(b)->SetGlobalPositionXYZ(30, 0, 0);
  SINT::UpdatePolyNodes();
  EXPECT_EQ(PrimXyz(engine->GetLines()[0].b), (std::vector<float>{20, 0, 0}));
  poly->SetEnabled(true);
  // Clearing the points does not clear the drawing. With one point added back there is no segment
  // to draw, and the 3 lines of the former triangle are still there after the update.
  poly->ClearPoints();
  poly->AddPoint(a);
  SINT::UpdatePolyNodes();
  EXPECT_EQ(engine->GetLines().size(), 3u);
  // Two points: the segment both ways.
  poly->AddPoint(b);
  SINT::UpdatePolyNodes();
  ASSERT_EQ(engine->GetLines().size(), 2u);
  EXPECT_EQ(PrimXyz(engine->GetLines()[1].a), (std::vector<float>{30, 0, 0}));
  EXPECT_EQ(PrimXyz(engine->GetLines()[1].b), (std::vector<float>{0, 0, 0}));
}

// The engine set draws in the coordinates of the poly node's own node: moved
// or turned, that node carries the drawn corners back onto the points.
TEST_F(ScriptPrimitiveTest, APolyNodeMovedOrTurnedStillDrawsOnItsPoints) {
  const struct {
    const char* name;
    VECTOR position;
    float yawDegrees;
  } rows[] = {
      {"at the origin", VECTOR(0, 0, 0), 0.0f},
      {"moved", VECTOR(100, 5, -40), 0.0f},
      {"moved and turned", VECTOR(100, 5, -40), 90.0f},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new poly node for each row. Those of earlier rows are still enabled and listed, so the
    // walk redraws them too, but each into its own engine set, and the counts below are not
    // affected.
    SCRIPT_POLY_NODE* poly = NewPolyNode();
    poly->SetGlobalPositionXYZ(row.position.x, row.position.y, row.position.z);
    poly->SetGlobalRotationDegrees(0.0f, row.yawDegrees, 0.0f);
    const VECTOR corners[3] = {VECTOR(0, 0, 0), VECTOR(10, 0, 0), VECTOR(0, 20, 10)};
    for (const VECTOR& c : corners) poly->AddPoint(Corner(c.x, c.y, c.z));
    poly->SetEnabled(true);
    SINT::UpdatePolyNodes();
    const M3D::PRIMITIVE_SET* engine = poly->GetPrimitiveSet()->GetPrimitiveSet();
    ASSERT_EQ(engine->GetLines().size(), 3u);
    const MATRIX& placement = poly->GetNode()->GetGlobalMatrix();
    // Checking the starts alone is enough to cover the corners: in a closed loop each corner
    // starts exactly one line. The stored starts are in the node's coordinates, so with the node
    // moved to (100, 5, -40) and not turned, the corner (0, 0, 0) is held as (-100, -5, 40) and
    // the node's matrix brings it back. The tolerance covers float rounding in the turn.
    for (size_t i = 0; i < 3; ++i) {
      VECTOR drawn;
      placement.TransformPoint(engine->GetLines()[i].a, drawn);
      EXPECT_NEAR(drawn.x, corners[i].x, 1e-3f) << "line " << i;
      EXPECT_NEAR(drawn.y, corners[i].y, 1e-3f) << "line " << i;
      EXPECT_NEAR(drawn.z, corners[i].z, 1e-3f) << "line " << i;
    }
  }
}

// Removing a point that is not listed does nothing. From a, b, a the removal takes the first a and
// closes the gap, which leaves b, a. An index outside the list, negative or past the end, gives
// null.
TEST_F(ScriptPrimitiveTest, RemovingAPointListedTwiceRemovesTheFirstOnly) {
  SCRIPT_POLY_NODE* poly = NewPolyNode();
  const COM_INSTANCE a = Corner(1, 0, 0), b = Corner(2, 0, 0);
  poly->RemovePoint(a);
  EXPECT_EQ(poly->GetPointCount(), 0);
  poly->AddPoint(a);
  poly->AddPoint(b);
  poly->AddPoint(a);
  poly->RemovePoint(a);
  ASSERT_EQ(poly->GetPointCount(), 2);
  EXPECT_EQ(poly->GetPoint(0), SINT::SCRIPT_ENTITY_ABC::From(b));
  EXPECT_EQ(poly->GetPoint(1), SINT::SCRIPT_ENTITY_ABC::From(a));
  EXPECT_EQ(poly->GetPoint(2), nullptr);
  EXPECT_EQ(poly->GetPoint(-1), nullptr);
}

TEST_F(ScriptPrimitiveTest, TheListKeepsConstructionOrderAndIsClearedWithoutTouchingThePolyNodes) {
  COM_INSTANCE first, second, third;
  SCRIPT_POLY_NODE* a = NewPolyNode(&first);
  SCRIPT_POLY_NODE* b = NewPolyNode(&second);
  SCRIPT_POLY_NODE* c = NewPolyNode(&third);
  EXPECT_EQ(POLY_NODE_LIST::Instance().GetNodes(), (std::vector<SCRIPT_POLY_NODE*>{a, b, c}));
  // Destroying the second keeps the others in order.
  m_objects.erase(std::find(m_objects.begin(), m_objects.end(), second));
  second.Clear();
  EXPECT_EQ(POLY_NODE_LIST::Instance().GetNodes(), (std::vector<SCRIPT_POLY_NODE*>{a, c}));
  // The script manager's clear-all empties the list without touching them.
  SINT::POLY_NODES::Get()->ClearPolyNodes();
  EXPECT_TRUE(POLY_NODE_LIST::Instance().GetNodes().empty());
  EXPECT_EQ(SCRIPT_POLY_NODE::From(first), a);
}

// A poly node whose corner destroys another poly node and makes a new one
// during the walk: the destroyed one is not called and costs no other its
// turn, the new one waits for the next walk.
TEST_F(ScriptPrimitiveTest, AWalkSkipsPolyNodesDestroyedDuringItAndLeavesNewOnesForTheNext) {
  COM_INSTANCE first, second, third, fourth;
  SCRIPT_POLY_NODE* a = NewPolyNode(&first);
  SCRIPT_POLY_NODE* b = NewPolyNode(&second);
  SCRIPT_POLY_NODE* c = NewPolyNode(&third);
  SCRIPT_POLY_NODE* d = NewPolyNode(&fourth);
  // Each poly node starts with two corners, so a turn in the walk shows as 2 lines and a missed
  // turn as none.
  for (SCRIPT_POLY_NODE* p : {a, b, c, d}) {
    p->SetEnabled(true);
    p->AddPoint(Corner(0, 0, 0));
    p->AddPoint(Corner(1, 0, 0));
  }
  // a's corner, asked for its position, destroys c and makes a new poly node.
  COM_INSTANCE hook = HookedCorner();
  // The hooked corner is a's third point, so a is expected to draw 3 lines where the others draw
  // 2. As a comes first in the list, c is destroyed before the walk reaches it.
  a->AddPoint(hook);
  COM_INSTANCE made;
  // The fixture's reference to the third poly node goes beforehand, so that clearing the test's
  // own one inside the hook is what destroys it.
  m_objects.erase(std::find(m_objects.begin(), m_objects.end(), third));
  // The hook captures locals by reference, so it must run or be dropped before this test ends. The
  // new poly node is enabled and given two corners at once; only its late entry into the list can
  // keep it from being drawn in this walk.
  s_primOnPosition = [&] {
    third.Clear();
    made = SCRIPT_POLY_NODE::Create();
    SCRIPT_POLY_NODE* n = SCRIPT_POLY_NODE::From(made);
    n->SetEnabled(true);
    n->AddPoint(Corner(0, 0, 0));
    n->AddPoint(Corner(2, 0, 0));
  };
  SINT::UpdatePolyNodes();
  // Drops the hook in case the walk never asked for the corner's node. Left armed, it would run in
  // a later test with references to locals that are gone. That it did run is shown by the next
  // check.
  s_primOnPosition = nullptr;
  ASSERT_FALSE(made.IsNull());
  SCRIPT_POLY_NODE* late = SCRIPT_POLY_NODE::From(made);
  EXPECT_EQ(a->GetPrimitiveSet()->GetPrimitiveSet()->GetLines().size(), 3u);
  // b stands before the destroyed poly node and d after it. A walk by plain index would slide d
  // into the freed place and pass over it, so it is d's 2 lines that show no turn was lost.
  EXPECT_EQ(b->GetPrimitiveSet()->GetPrimitiveSet()->GetLines().size(), 2u);
  EXPECT_EQ(d->GetPrimitiveSet()->GetPrimitiveSet()->GetLines().size(), 2u);
  EXPECT_TRUE(late->GetPrimitiveSet()->GetPrimitiveSet()->GetLines().empty());
  EXPECT_EQ(POLY_NODE_LIST::Instance().GetNodes(), (std::vector<SCRIPT_POLY_NODE*>{a, b, d, late}));
  SINT::UpdatePolyNodes();
  EXPECT_EQ(late->GetPrimitiveSet()->GetPrimitiveSet()->GetLines().size(), 2u);
  m_objects.push_back(made);
}

TEST_F(ScriptPrimitiveTest, StoredImagesRoundTripThroughADatabank) {
  const KCORE::IMAGE_LAYOUT* setLayout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, SCRIPT_PRIMITIVE_SET::CLASS_ID);
  const KCORE::IMAGE_LAYOUT* polyLayout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, SCRIPT_POLY_NODE::CLASS_ID);
  ASSERT_NE(setLayout, nullptr);
  ASSERT_NE(polyLayout, nullptr);
  EXPECT_EQ(setLayout->GetImageSize(), 180u);
  EXPECT_EQ(polyLayout->GetImageSize(), 204u);
  constexpr int32_t kSetId = 51, kPolyId = 52, kNodeId = 53, kCornerA = 54, kCornerB = 55;
  m_database->AddObject(M3D::NODE::CLASS_ID, kNodeId, std::vector<uint8_t>(16, 0));
  // Makes a reference that names an object by class and id through the database, so the writer has
  // an id to store for each reference.
  auto stored = [&](int32_t classId, int32_t id, KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    return COM_INSTANCE(m_database->CreateObjectHandle(classId, id, EmptyVynString(), descriptor));
  };
  DATABANK_WRITER writer;
  {
    // The originals live on the stack inside this scope and are gone before the databank is
    // loaded, so what is checked later can only have come from the stored images.
    SCRIPT_PRIMITIVE_SET set(SCRIPT_PRIMITIVE_SET::GetClassDescriptor(), nullptr);
    set.SetNodeReference(stored(M3D::NODE::CLASS_ID, kNodeId, M3D::NODE::GetClassDescriptor()));
    set.SetZoneGroup(4);
    ASSERT_GE(writer.AddObject(SCRIPT_PRIMITIVE_SET::CLASS_ID, kSetId, &set), 0);
    set.SetNodeReference(COM_INSTANCE());

    SCRIPT_POLY_NODE poly(SCRIPT_POLY_NODE::GetClassDescriptor(), nullptr);
    poly.SetEnabled(true);
    poly.SetColour(COLOR(0x80FF0000));
    // The two points differ only in their ids, 54 and 55, which is enough to see that the list
    // keeps its length and order. They are checked below as references, not as entities.
    poly.AddPoint(stored(SCRIPT_PRIMITIVE_SET::CLASS_ID, kCornerA, SCRIPT_PRIMITIVE_SET::GetClassDescriptor()));
    poly.AddPoint(stored(SCRIPT_PRIMITIVE_SET::CLASS_ID, kCornerB, SCRIPT_PRIMITIVE_SET::GetClassDescriptor()));
    const int32_t object = writer.AddObject(SCRIPT_POLY_NODE::CLASS_ID, kPolyId, &poly);
    ASSERT_GE(object, 0);
    const std::vector<uint8_t>& image = writer.Image(object);
    ASSERT_GE(image.size(), 204u);
    EXPECT_EQ(image[SCRIPT_POLY_NODE::ENABLED_OFFSET], 1);
    uint32_t word = 0;
    // Copied out byte by byte, since the image is a plain byte vector and a read through a cast
    // pointer would break the aliasing rules.
    std::memcpy(&word, &image[SCRIPT_POLY_NODE::COLOUR_OFFSET], 4);
    EXPECT_EQ(word, 0x80FF0000u);
    poly.ClearPoints();
  }
  m_database->AddObject(SCRIPT_PRIMITIVE_SET::CLASS_ID, kSetId, std::vector<uint8_t>(16, 0));
  m_database->AddObject(SCRIPT_POLY_NODE::CLASS_ID, kPolyId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);

  COM_HANDLE* setHandle = FindHandle(kSetId, SCRIPT_PRIMITIVE_SET::CLASS_ID);
  ASSERT_NE(setHandle, nullptr);
  // The handle gives the instance as a base class. The dynamic cast checks that loading built an
  // object of the expected class, and gives null if it did not.
  auto* set = dynamic_cast<SCRIPT_PRIMITIVE_SET*>(setHandle->GetInstance());
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->GetZoneGroup(), 4);
  EXPECT_EQ(set->GetNodeObjectId(), kNodeId);

  COM_HANDLE* polyHandle = FindHandle(kPolyId, SCRIPT_POLY_NODE::CLASS_ID);
  ASSERT_NE(polyHandle, nullptr);
  auto* poly = dynamic_cast<SCRIPT_POLY_NODE*>(polyHandle->GetInstance());
  ASSERT_NE(poly, nullptr);
  EXPECT_TRUE(poly->IsEnabled());
  EXPECT_EQ(poly->GetColour().value, 0x80FF0000u);
  ASSERT_EQ(poly->GetPointCount(), 2);
  ASSERT_FALSE(poly->GetPointReference(1).IsNull());
  EXPECT_EQ(poly->GetPointReference(0).GetHandle()->GetObjectId(), kCornerA);
  EXPECT_EQ(poly->GetPointReference(1).GetHandle()->GetObjectId(), kCornerB);
  // The loaded poly node joined the list.
  const std::vector<SCRIPT_POLY_NODE*> listed = POLY_NODE_LIST::Instance().GetNodes();
  EXPECT_NE(std::find(listed.begin(), listed.end(), poly), listed.end());
}

}  // namespace
}  // namespace VYN::TEST
