// The way-point graph: links listed on their way points (one-way links on
// their from way point only), nearest link, way point and cone, "GLOW"
// versions 0 and 1 (refused whole when a count or a link index does not
// fit), paths and path splines through the path search, script methods,
// and the stored image with the links listed again after a raw load.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <random>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/WayPoint/WayPoint.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "GameLayer/Sources/Spline/Spline.h"
#include "GameLayer/Sources/WayPoint/ScriptWayPoint.h"
#include "GameLayer/Sources/WayPoint/WayPointGraph.h"
#include "KernelCom/Sources/Chunk/Chunk.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Math/BoundingVolume.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/ObjectData.h"
#include "VM/Tests/VmTestSupport.h"

namespace VYN::TEST::WAY_POINT_GRAPH_TESTS {
namespace {

using SINT::SCRIPT_WAY_POINT;
using SINT::WAY_POINT_GRAPH;

struct XYZ {
  float x, y, z;
};

std::vector<float> Coordinates(const VECTOR& v) { return {v.x, v.y, v.z}; }

// The bytes of a "GLOW" chunk body.
struct GLOW_BYTES {
  BYTES bytes;
  GLOW_BYTES& Int(int32_t value) {
    bytes.Int(value);
    return *this;
  }
  GLOW_BYTES& WayPoint(float radius, float x, float y, float z) {
    bytes.Float(radius).Float(x).Float(y).Float(z);
    return *this;
  }
  GLOW_BYTES& Link(int32_t from, int32_t to) { return Int(from).Int(to); }
  GLOW_BYTES& Link(int32_t from, int32_t to, uint8_t flag) {
    Int(from).Int(to);
    bytes.Byte(flag);
    return *this;
  }
  std::vector<uint8_t> Bytes() const { return bytes.Get(); }
};

uint32_t Word(const COM_INSTANCE& reference) { return P32<COM_HANDLE>(reference.GetHandle()).Raw(); }

class WayPointGraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitAllClassDescriptorsOnce();
    SINT::InstallScriptEntityHooks();
    m_graphRef = COM_INSTANCE(WAY_POINT_GRAPH::GetClassDescriptor()->CreateInstance());
    m_graph = WAY_POINT_GRAPH::From(m_graphRef);
    ASSERT_NE(m_graph, nullptr);
  }
  void TearDown() override {
    m_graphRef.Clear();
    m_wayPoints.clear();
    SINT::UninstallScriptEntityHooks();
  }

  // A run-time way point at the position, kept by the test; not yet in the
  // graph.
  SCRIPT_WAY_POINT* Make(XYZ p, float radius = 0.0f) {
    m_wayPoints.emplace_back(SCRIPT_WAY_POINT::GetDescriptor()->CreateInstance());
    SCRIPT_WAY_POINT* wayPoint = SCRIPT_WAY_POINT::From(m_wayPoints.back());
    wayPoint->SetGlobalPosition(POINT3D(p.x, p.y, p.z));
    wayPoint->SetRadius(radius);
    return wayPoint;
  }
  // Made and appended to the graph.
  SCRIPT_WAY_POINT* Add(XYZ p, float radius = 0.0f) {
    SCRIPT_WAY_POINT* wayPoint = Make(p, radius);
    EXPECT_TRUE(m_graph->AddWayPoint(m_wayPoints.back()));
    return wayPoint;
  }
  void Read(GLOW_BYTES& glow, int32_t version) {
    std::vector<uint8_t> bytes = glow.Bytes();
    KCORE::MEM_STREAM in(bytes.data(), static_cast<int32_t>(bytes.size()));
    m_graph->ReadChunk(in, version);
  }
  int32_t Links(int32_t index) { return m_graph->GetWayPoint(index)->GetLinkCount(); }
  void Call(int32_t method, const void* arguments, void* result) {
    WAY_POINT_GRAPH::GetClassDescriptor()->CallMethod(method, &m_graphRef, result, const_cast<void*>(arguments));
  }

  COM_INSTANCE m_graphRef;
  WAY_POINT_GRAPH* m_graph = nullptr;
  std::vector<COM_INSTANCE> m_wayPoints;
};

TEST_F(WayPointGraphTest, LinksAreListedOnTheirWayPointsAndTakenOutWhenRemoved) {
  SCRIPT_WAY_POINT* a = Add({0, 0, 0});
  SCRIPT_WAY_POINT* b = Add({10, 0, 0});
  SCRIPT_WAY_POINT* c = Add({10, 0, 10});
  EXPECT_TRUE(m_graph->AddLink(a, b));
  // Linked either way already.
  EXPECT_FALSE(m_graph->AddLink(b, a));
  EXPECT_FALSE(m_graph->AddOneWayLink(a, b));
  EXPECT_TRUE(m_graph->AddOneWayLink(b, c));
  EXPECT_TRUE(m_graph->IsLinked(c, b));
  EXPECT_FALSE(m_graph->IsLinked(a, c));
  ASSERT_EQ(m_graph->GetLinkCount(), 2);
  EXPECT_TRUE(WAY_POINT_GRAPH::IsOneWay(*m_graph->GetLink(1)));
  EXPECT_EQ(a->GetLinkCount(), 1);
  EXPECT_EQ(b->GetLinkCount(), 2);
  // The one-way link is listed on its from way point only.
  EXPECT_EQ(c->GetLinkCount(), 0);

  EXPECT_TRUE(m_graph->RemoveLink(b, a));
  EXPECT_FALSE(m_graph->RemoveLink(a, b));
  EXPECT_EQ(a->GetLinkCount(), 0);
  EXPECT_EQ(b->GetWayPoint()->GetLinks(), std::vector<M3D::WAY_POINT_LINK*>{m_graph->GetLink(0)});
  EXPECT_FALSE(m_graph->RemoveLinkAt(1));
  EXPECT_FALSE(m_graph->RemoveLinkAt(-1));
  EXPECT_TRUE(m_graph->RemoveLinkAt(0));
  EXPECT_EQ(b->GetLinkCount(), 0);
  EXPECT_EQ(m_graph->GetLinkCount(), 0);
  EXPECT_FALSE(m_graph->AddLink(a, nullptr));
}

TEST_F(WayPointGraphTest, ClearingTheLinksLeavesNoWayPointHoldingOne) {
  SCRIPT_WAY_POINT* a = Add({0, 0, 0});
  SCRIPT_WAY_POINT* b = Add({10, 0, 0});
  ASSERT_TRUE(m_graph->AddLink(a, b));
  // b leaves the way-point list but keeps the link on its entity.
  EXPECT_TRUE(m_graph->RemoveWayPoint(m_wayPoints[1]));
  EXPECT_FALSE(m_graph->RemoveWayPoint(m_wayPoints[1]));
  EXPECT_EQ(b->GetLinkCount(), 1);
  m_graph->ClearLinks();
  EXPECT_EQ(m_graph->GetLinkCount(), 0);
  EXPECT_EQ(a->GetLinkCount(), 0);
  // A deleted record is never left on a way point outside the list.
  EXPECT_EQ(b->GetLinkCount(), 0);

  // Clearing the way points leaves the links and their listing.
  ASSERT_TRUE(m_graph->AddWayPoint(m_wayPoints[1]));
  ASSERT_TRUE(m_graph->AddLink(a, b));
  m_graph->ClearWayPoints();
  EXPECT_EQ(m_graph->GetWayPointCount(), 0);
  EXPECT_EQ(m_graph->GetLinkCount(), 1);
  EXPECT_EQ(a->GetLinkCount(), 1);
  // The graph's end takes its links out of the way points.
  m_graphRef.Clear();
  EXPECT_EQ(a->GetLinkCount(), 0);
  EXPECT_EQ(b->GetLinkCount(), 0);
}

TEST_F(WayPointGraphTest, TheNearestLinkKeepsTheEarlierOfTwoAtTheSameDistance) {
  EXPECT_EQ(m_graph->FindNearestLink(VECTOR(0, 0, 0)), -1);
  SCRIPT_WAY_POINT* a = Add({0, 0, 0});
  SCRIPT_WAY_POINT* b = Add({10, 0, 0});
  SCRIPT_WAY_POINT* c = Add({0, 0, 10});
  SCRIPT_WAY_POINT* d = Add({10, 0, 10});
  ASSERT_TRUE(m_graph->AddLink(a, b));  // along z = 0
  ASSERT_TRUE(m_graph->AddLink(c, d));  // along z = 10
  ASSERT_TRUE(m_graph->AddLink(b, d));  // along x = 10
  const struct {
    XYZ point;
    int32_t link;
  } cases[] = {
      {{5, 0, 5}, 0},    // equally far from the first two: the first
      {{5, 0, 6}, 1},    // nearer the second
      {{9, 0, 5}, 2},    // nearer the third
      {{10, 0, 0}, 0},   // the shared end: the earlier link
      {{-3, 0, -4}, 0},  // past an end: the distance to that end
  };
  for (const auto& c : cases)
    EXPECT_EQ(m_graph->FindNearestLink(VECTOR(c.point.x, c.point.y, c.point.z)), c.link)
        << c.point.x << " " << c.point.z;
}

// The nearest way point and the nearest link follow way points however they
// move: through the script way point, through the node itself, with the
// node's father, and when the way point is given another node.
TEST_F(WayPointGraphTest, TheNearestSearchesFollowWayPointsThatMove) {
  SCRIPT_WAY_POINT* a = Add({0, 0, 0});
  SCRIPT_WAY_POINT* b = Add({100, 0, 0});
  SCRIPT_WAY_POINT* c = Add({200, 0, 0});
  ASSERT_TRUE(m_graph->AddLink(a, b));
  ASSERT_TRUE(m_graph->AddLink(b, c));
  const VECTOR nearC(190, 0, 0), west(-50, 0, 5);
  EXPECT_EQ(m_graph->FindNearestWayPoint(nearC), 2);
  EXPECT_EQ(m_graph->FindNearestLink(west), 0);

  // The script way point moves: b-c now runs through x = -50.
  c->SetGlobalPosition(POINT3D(-100, 0, 0));
  EXPECT_EQ(m_graph->FindNearestWayPoint(nearC), 1);
  EXPECT_EQ(m_graph->FindNearestLink(west), 1);

  // Its node moves.
  a->GetNode()->SetLocalPosition(VECTOR(180, 0, 0));
  EXPECT_EQ(m_graph->FindNearestWayPoint(nearC), 0);

  // Its node's father moves.
  COM_INSTANCE father(M3D::NODE::GetClassDescriptor()->CreateInstance());
  M3D::NODE* fatherNode = M3D::NODE::From(father);
  ASSERT_NE(fatherNode, nullptr);
  ASSERT_TRUE(fatherNode->AttachChild(b->GetNodeHandle(), false));
  EXPECT_EQ(m_graph->FindNearestWayPoint(VECTOR(100, 0, 0)), 1);
  fatherNode->SetGlobalPosition(VECTOR(0, 0, 1000), false);
  EXPECT_EQ(Coordinates(m_graph->GetWayPointPosition(1)), (std::vector<float>{100, 0, 1000}));
  EXPECT_EQ(m_graph->FindNearestWayPoint(VECTOR(100, 0, 0)), 0);
  EXPECT_EQ(m_graph->FindNearestWayPoint(VECTOR(100, 0, 990)), 1);

  // The way point is given another node, far away.
  COM_INSTANCE other(M3D::NODE::GetClassDescriptor()->CreateInstance());
  M3D::NODE::From(other)->SetGlobalPosition(VECTOR(-5000, 0, 0), false);
  c->SetNodeReference(other);
  EXPECT_EQ(m_graph->FindNearestWayPoint(VECTOR(-4000, 0, 0)), 2);
}

// On random graphs (way points on a coarse grid, so that distances tie;
// some listed twice; random links), the nearest way point and link are
// those a walk over the lists finds, before and after way points move and
// the lists change.
TEST_F(WayPointGraphTest, TheNearestSearchesAnswerAsAWalkOverTheListsOnRandomGraphs) {
  const auto walkNearestWayPoint = [this](const VECTOR& p) {
    float best = FLT_MAX;
    int32_t result = -1;
    for (int32_t i = 0; i < m_graph->GetWayPointCount(); ++i) {
      const float s = SquareDistance(m_graph->GetWayPointPosition(i), p);
      if (best > s) {
        best = s;
        result = i;
      }
    }
    return result;
  };
  const auto walkNearestLink = [this](const VECTOR& p) {
    float best = FLT_MAX;
    int32_t result = -1;
    for (int32_t i = 0; i < m_graph->GetLinkCount(); ++i) {
      const float d = m_graph->GetLink(i)->DistanceToPoint(p);
      if (best > d) {
        best = d;
        result = i;
      }
    }
    return result;
  };
  std::mt19937 random(20261215);
  const auto grid = [&random](int cells) { return 10.0f * static_cast<float>(random() % static_cast<uint32_t>(cells)); };
  for (const int count : {1, 2, 9, 64, 700}) {
    SCOPED_TRACE(count);
    m_graph->ClearLinks();
    m_graph->ClearWayPoints();
    m_wayPoints.clear();
    const int cells = count < 10 ? 4 : 30;
    std::vector<SCRIPT_WAY_POINT*> made;
    for (int i = 0; i < count; ++i) made.push_back(Add({grid(cells), grid(2), grid(cells)}));
    // Some listed twice.
    for (int i = 0; i < count / 8; ++i) m_graph->AddWayPoint(m_wayPoints[random() % m_wayPoints.size()]);
    for (int i = 0; i < count + 3; ++i) m_graph->AddLink(made[random() % made.size()], made[random() % made.size()]);
    const auto check = [&](const char* stage) {
      for (int q = 0; q < 300; ++q) {
        // Half the points on the grid (ties), half anywhere.
        const VECTOR p = q % 2 == 0 ? VECTOR(grid(cells + 2) - 10.0f, grid(2), grid(cells + 2) - 10.0f)
                                    : VECTOR(static_cast<float>(random() % 4000) * 0.1f - 50.0f, 3.0f,
                                             static_cast<float>(random() % 4000) * 0.1f - 50.0f);
        ASSERT_EQ(m_graph->FindNearestWayPoint(p), walkNearestWayPoint(p)) << stage << " " << p.x << " " << p.z;
        ASSERT_EQ(m_graph->FindNearestLink(p), walkNearestLink(p)) << stage << " " << p.x << " " << p.z;
      }
    };
    check("built");
    for (int i = 0; i < count / 10 + 1; ++i)
      made[random() % made.size()]->SetGlobalPosition(POINT3D(grid(cells), grid(2), grid(cells)));
    check("moved");
    if (m_graph->GetLinkCount() > 0)
      m_graph->RemoveLinkAt(static_cast<int32_t>(random() % static_cast<uint32_t>(m_graph->GetLinkCount())));
    m_graph->RemoveWayPoint(m_wayPoints[random() % m_wayPoints.size()]);
    Add({grid(cells), 0, grid(cells)});
    check("edited");
  }
}

TEST_F(WayPointGraphTest, TheConeTakesTheNearestWayPointWithinItsAngle) {
  EXPECT_EQ(m_graph->FindNearestWayPoint(VECTOR(0, 0, 0)), -1);
  Add({0, 0, 10});    // 0: ahead (bearing 0)
  Add({3, 0, 0});     // 1: to the right (bearing 90), nearest of all
  Add({0, 0, -2});    // 2: exactly behind (bearing 180)
  Add({-5, 0, 5});    // 3: ahead-left (bearing -45)
  EXPECT_EQ(m_graph->FindNearestWayPoint(VECTOR(0, 0, 0)), 2);
  EXPECT_EQ(m_graph->FindNearestWayPoint(VECTOR(0, 0, 9)), 0);
  const VECTOR ahead(0, 0, 1);
  const struct {
    float limit;
    int32_t found;
  } cases[] = {
      {0.0f, -1},    // nothing lies within 0 degrees
      {1.0f, 0},     // straight ahead only
      {50.0f, 3},    // the ahead-left one is nearer than the one ahead
      {90.0f, 3},    // right at 90 is not within 90
      {91.0f, 1},    // now it is, and it is the nearest
      {180.0f, 1},   // everything but exactly behind
      {181.0f, 2},   // everything
  };
  for (const auto& c : cases)
    EXPECT_EQ(m_graph->FindNearestWayPointInCone(VECTOR(0, 0, 0), ahead, c.limit), c.found) << c.limit;
  // Without the nearest, 180 still leaves out the one behind.
  m_graph->RemoveWayPoint(m_wayPoints[1]);
  EXPECT_EQ(m_graph->FindNearestWayPointInCone(VECTOR(0, 0, 0), ahead, 180.0f), 2);
  EXPECT_EQ(m_graph->FindNearestWayPointInCone(VECTOR(0, 0, 0), VECTOR(0, 0, -1), 180.0f), 1);
}

// ---------------------------------------------------------------- "GLOW"

TEST_F(WayPointGraphTest, GlowVersionOneKeepsOneWayLinksOnTheirFromWayPoint) {
  GLOW_BYTES glow;
  glow.Int(3).WayPoint(1.5f, 0, 0, 0).WayPoint(2.0f, 10, 0, 0).WayPoint(0.5f, 10, 0, 10);
  // One-way only for a byte of exactly 1.
  glow.Int(3).Link(0, 1, 1).Link(1, 2, 0).Link(2, 0, 2);
  Read(glow, 1);
  ASSERT_EQ(m_graph->GetWayPointCount(), 3);
  ASSERT_EQ(m_graph->GetLinkCount(), 3);
  EXPECT_EQ(m_graph->GetWayPointRadius(1), 2.0f);
  EXPECT_EQ(Coordinates(m_graph->GetWayPointPosition(2)), (std::vector<float>{10, 0, 10}));
  EXPECT_TRUE(WAY_POINT_GRAPH::IsOneWay(*m_graph->GetLink(0)));
  EXPECT_FALSE(WAY_POINT_GRAPH::IsOneWay(*m_graph->GetLink(2)));
  EXPECT_EQ(Links(0), 2);  // 0 -> 1 and 2 - 0
  EXPECT_EQ(Links(1), 1);  // 1 - 2 only: 0 -> 1 is not walked from 1
  EXPECT_EQ(Links(2), 2);
  // The one-way link is walked from its from way point only.
  std::vector<VECTOR> path;
  EXPECT_TRUE(m_graph->FindPath(0, 1, path));
  EXPECT_EQ(path.size(), 2u);
  EXPECT_TRUE(m_graph->FindPath(1, 0, path));
  EXPECT_EQ(path.size(), 3u);  // 1, 2, 0 backwards: 0, 2, 1
}

TEST_F(WayPointGraphTest, GlowVersionZeroGivesTwoWayLinksAndASecondReadListsOnlyItsOwn) {
  GLOW_BYTES first;
  first.Int(2).WayPoint(1, 0, 0, 0).WayPoint(1, 5, 0, 0).Int(1).Link(0, 1);
  Read(first, 0);
  EXPECT_EQ(Links(0), 1);
  EXPECT_EQ(Links(1), 1);
  // The second read appends; its indexes count from the start of the list.
  GLOW_BYTES second;
  second.Int(1).WayPoint(1, 5, 0, 5).Int(1).Link(1, 2);
  Read(second, 0);
  ASSERT_EQ(m_graph->GetWayPointCount(), 3);
  ASSERT_EQ(m_graph->GetLinkCount(), 2);
  EXPECT_EQ(Links(0), 1);
  EXPECT_EQ(Links(1), 2);
  EXPECT_EQ(Links(2), 1);
}

TEST_F(WayPointGraphTest, AGlowChunkThatDoesNotFitIsRefusedWhole) {
  Add({0, 0, 0});
  struct CASE {
    const char* name;
    int32_t version;
    std::vector<uint8_t> bytes;
  };
  auto build = [](int32_t wayPoints, std::vector<std::pair<int32_t, int32_t>> links, int32_t linkCount,
                  size_t cut = 0) {
    GLOW_BYTES glow;
    glow.Int(wayPoints);
    for (int32_t i = 0; i < 2; ++i) glow.WayPoint(1, float(i), 0, 0);
    glow.Int(linkCount);
    for (auto [from, to] : links) glow.Link(from, to);
    std::vector<uint8_t> bytes = glow.Bytes();
    bytes.resize(bytes.size() - cut);
    return bytes;
  };
  // The graph holds one way point; each chunk brings two more (indexes 0 to
  // 2 are valid).
  const CASE cases[] = {
      {"a link index past the list", 0, build(2, {{0, 1}, {2, 3}}, 2)},
      {"a negative link index", 0, build(2, {{-1, 1}}, 1)},
      {"more way points than bytes", 0, build(3, {}, 0)},
      {"a negative way-point count", 0, build(-1, {}, 0)},
      {"more links than bytes", 0, build(2, {{0, 1}}, 2)},
      {"version 1 links lack their byte", 1, build(2, {{0, 1}}, 1)},
      {"cut before the link count", 0, build(2, {}, 0, 4)},
  };
  for (const CASE& c : cases) {
    VM_LOG_CAPTURE log;
    std::vector<uint8_t> bytes = c.bytes;
    KCORE::MEM_STREAM in(bytes.data(), static_cast<int32_t>(bytes.size()));
    m_graph->ReadChunk(in, c.version);
    EXPECT_EQ(log.Warnings(), 1) << c.name;
    EXPECT_EQ(m_graph->GetWayPointCount(), 1) << c.name;
    EXPECT_EQ(m_graph->GetLinkCount(), 0) << c.name;
  }
  // Both readers are registered under the tag.
  for (int32_t version : {0, 1})
    EXPECT_NE(WAY_POINT_GRAPH::GetClassDescriptor()->FindChunkReader(KCOM::CHUNK("GLOW", version)), nullptr);
}

// ---------------------------------------------------------------- paths and methods

TEST_F(WayPointGraphTest, APathSplineRunsFromTheDestinationBack) {
  SCRIPT_WAY_POINT* a = Add({0, 0, 0});
  SCRIPT_WAY_POINT* b = Add({20, 0, 0});
  SCRIPT_WAY_POINT* c = Add({10, 0, 5});
  Add({10, 0, 50});
  ASSERT_TRUE(m_graph->AddLink(a, c));
  ASSERT_TRUE(m_graph->AddLink(c, b));
  COM_INSTANCE splineRef = SINT::SPLINE::Create();
  SINT::SPLINE* spline = SINT::SPLINE::From(splineRef);
  ASSERT_NE(spline, nullptr);
  ASSERT_TRUE(m_graph->FindPathSpline(0, 1, spline));
  ASSERT_EQ(spline->GetKeyCount(), 3);
  EXPECT_EQ(Coordinates(spline->GetKeyPoint(0)), (std::vector<float>{20, 0, 0}));
  EXPECT_EQ(Coordinates(spline->GetKeyPoint(1)), (std::vector<float>{10, 0, 5}));
  EXPECT_EQ(Coordinates(spline->GetKeyPoint(2)), (std::vector<float>{0, 0, 0}));
  // One way point alone; a negative index or an unreachable way point
  // leaves the spline empty.
  ASSERT_TRUE(m_graph->FindPathSpline(2, 2, spline));
  EXPECT_EQ(spline->GetKeyCount(), 1);
  EXPECT_FALSE(m_graph->FindPathSpline(-1, 1, spline));
  EXPECT_EQ(spline->GetKeyCount(), 0);
  ASSERT_TRUE(m_graph->FindPathSpline(0, 1, spline));
  EXPECT_FALSE(m_graph->FindPathSpline(0, 3, spline));
  EXPECT_EQ(spline->GetKeyCount(), 0);
}

TEST_F(WayPointGraphTest, ScriptMethodsEditTheGraphAndAnswerSafelyOutsideTheList) {
  SCRIPT_WAY_POINT* a = Make({0, 0, 0}, 1.0f);
  Make({0, 0, 8}, 3.0f);
  Make({4, 0, 4});
  for (const COM_INSTANCE& wayPoint : m_wayPoints) {
    const uint32_t word = Word(wayPoint);
    Call(WAY_POINT_GRAPH::METHOD_ADD_WAY_POINT, &word, nullptr);
  }
  ASSERT_EQ(m_graph->GetWayPointCount(), 3);
  uint8_t done = 0;
  const uint32_t ab[2] = {Word(m_wayPoints[0]), Word(m_wayPoints[1])};
  const uint32_t bc[2] = {Word(m_wayPoints[1]), Word(m_wayPoints[2])};
  Call(WAY_POINT_GRAPH::METHOD_ADD_LINK, ab, &done);
  EXPECT_EQ(done, 1);
  Call(WAY_POINT_GRAPH::METHOD_ADD_ONE_WAY_LINK, ab, &done);
  EXPECT_EQ(done, 0);
  Call(WAY_POINT_GRAPH::METHOD_ADD_ONE_WAY_LINK, bc, &done);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(a->GetLinkCount(), 1);

  const float point[4] = {3, 0, 3, 0};
  int32_t found = -2;
  Call(WAY_POINT_GRAPH::METHOD_FIND_NEAREST_WAY_POINT, point, &found);
  EXPECT_EQ(found, 2);
  const float cone[9] = {0, 0, 1, 0, 0, 0, 1, 0, 10.0f};
  Call(WAY_POINT_GRAPH::METHOD_FIND_NEAREST_WAY_POINT_IN_CONE, cone, &found);
  EXPECT_EQ(found, 1);

  COM_INSTANCE splineRef = SINT::SPLINE::Create();
  SINT::SPLINE* spline = SINT::SPLINE::From(splineRef);
  struct {
    int32_t from, to;
    uint32_t spline;
  } path = {0, 2, Word(splineRef)};
  Call(WAY_POINT_GRAPH::METHOD_FIND_PATH_SPLINE, &path, &done);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(spline->GetKeyCount(), 3);

  // Indexes outside the list: false (the spline emptied), the origin, 0.
  VM_LOG_CAPTURE log;
  for (int32_t bad : {-1, 3, 1 << 30}) {
    path = {0, bad, Word(splineRef)};
    done = 1;
    Call(WAY_POINT_GRAPH::METHOD_FIND_PATH_SPLINE, &path, &done);
    EXPECT_EQ(done, 0) << bad;
    EXPECT_EQ(spline->GetKeyCount(), 0) << bad;
    float position[4] = {9, 9, 9, 9};
    Call(WAY_POINT_GRAPH::METHOD_GET_WAY_POINT_POSITION, &bad, position);
    EXPECT_EQ(std::vector<float>(position, position + 3), (std::vector<float>{0, 0, 0})) << bad;
    float radius = 9;
    Call(WAY_POINT_GRAPH::METHOD_GET_WAY_POINT_RADIUS, &bad, &radius);
    EXPECT_EQ(radius, 0.0f) << bad;
  }
  EXPECT_EQ(log.Warnings(), 9);
  int32_t index = 1;
  float position[4] = {};
  Call(WAY_POINT_GRAPH::METHOD_GET_WAY_POINT_POSITION, &index, position);
  EXPECT_EQ(std::vector<float>(position, position + 3), (std::vector<float>{0, 0, 8}));
  float radius = 0;
  Call(WAY_POINT_GRAPH::METHOD_GET_WAY_POINT_RADIUS, &index, &radius);
  EXPECT_EQ(radius, 3.0f);

  Call(WAY_POINT_GRAPH::METHOD_REMOVE_LINK, ab, &done);
  EXPECT_EQ(done, 1);
  Call(WAY_POINT_GRAPH::METHOD_CLEAR_LINKS, nullptr, nullptr);
  EXPECT_EQ(m_graph->GetLinkCount(), 0);
  Call(WAY_POINT_GRAPH::METHOD_CLEAR_WAY_POINTS, nullptr, nullptr);
  EXPECT_EQ(m_graph->GetWayPointCount(), 0);
  // A reference to something else is no way point.
  const uint32_t other = Word(splineRef);
  Call(WAY_POINT_GRAPH::METHOD_ADD_WAY_POINT, &other, nullptr);
  EXPECT_EQ(m_graph->GetWayPointCount(), 0);
}

// ---------------------------------------------------------------- stored image

class WayPointGraphImage : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    InitAllClassDescriptorsOnce();
    SINT::InstallScriptEntityHooks();
  }
  void TearDown() override {
    UnloadEverything();
    DropHandles(WAY_POINT_GRAPH::GetClassDescriptor());
    SINT::UninstallScriptEntityHooks();
    DATABANK_TEST::TearDown();
  }
};

TEST_F(WayPointGraphImage, TheImageRoundTripsAndARawLoadListsTheLinksAgain) {
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, WAY_POINT_GRAPH::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), WAY_POINT_GRAPH::IMAGE_SIZE);
  constexpr int32_t kGraphId = 61;
  // Three stored way points on stored nodes, each node given a way-point
  // entity and a place once loaded.
  const XYZ places[] = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}};
  std::vector<COM_INSTANCE> wayPoints;
  for (int32_t i = 0; i < 3; ++i) {
    m_database->AddObject(SCRIPT_WAY_POINT::CLASS_ID, 71 + i, {});
    m_database->AddObject(M3D::NODE::CLASS_ID, 81 + i, {});
    wayPoints.emplace_back();
    ASSERT_TRUE(wayPoints.back().SetFromID(SCRIPT_WAY_POINT::CLASS_ID, 71 + i));
    SCRIPT_WAY_POINT* wayPoint = SCRIPT_WAY_POINT::From(wayPoints.back());
    ASSERT_NE(wayPoint, nullptr);
    wayPoint->SetNodeObjectId(81 + i);
    wayPoint->SetEntityHandle(COM_INSTANCE(M3D::WAY_POINT::GetClassDescriptor()->CreateInstance()));
    wayPoint->SetGlobalPosition(POINT3D(places[i].x, places[i].y, places[i].z));
    wayPoint->SetRadius(float(i + 1));
  }
  auto at = [&](int32_t i) { return SCRIPT_WAY_POINT::From(wayPoints[size_t(i)]); };
  DATABANK_WRITER writer;
  {
    WAY_POINT_GRAPH graph(WAY_POINT_GRAPH::GetClassDescriptor(), nullptr);
    for (const COM_INSTANCE& reference : wayPoints) ASSERT_TRUE(graph.AddWayPoint(reference));
    ASSERT_TRUE(graph.AddLink(at(0), at(1)));
    ASSERT_TRUE(graph.AddOneWayLink(at(1), at(2)));
    ASSERT_GE(writer.AddObject(WAY_POINT_GRAPH::CLASS_ID, kGraphId, &graph), 0);
  }
  // The graph's end took its links out of the way points.
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(at(i)->GetLinkCount(), 0) << i;

  m_database->AddObject(WAY_POINT_GRAPH::CLASS_ID, kGraphId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
  COM_HANDLE* handle = FindHandle(kGraphId, WAY_POINT_GRAPH::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* loaded = dynamic_cast<WAY_POINT_GRAPH*>(handle->GetInstance());
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(loaded->GetWayPointCount(), 3);
  ASSERT_EQ(loaded->GetLinkCount(), 2);
  for (int32_t i = 0; i < 3; ++i)
    EXPECT_EQ(loaded->GetWayPointReference(i).GetHandle(), wayPoints[size_t(i)].GetHandle()) << i;
  EXPECT_FALSE(WAY_POINT_GRAPH::IsOneWay(*loaded->GetLink(0)));
  EXPECT_TRUE(WAY_POINT_GRAPH::IsOneWay(*loaded->GetLink(1)));
  EXPECT_EQ(loaded->GetLink(1)->from.GetHandle(), at(1)->GetNodeHandle().GetHandle());
  EXPECT_EQ(loaded->GetWayPointRadius(2), 3.0f);
  // Listed again: the one-way link 1 -> 2 on way point 1 only.
  EXPECT_EQ(at(0)->GetLinkCount(), 1);
  EXPECT_EQ(at(1)->GetLinkCount(), 2);
  EXPECT_EQ(at(2)->GetLinkCount(), 0);
  std::vector<VECTOR> path;
  EXPECT_TRUE(loaded->FindPath(0, 2, path));
  EXPECT_EQ(path.size(), 3u);
  EXPECT_FALSE(loaded->FindPath(2, 0, path));
  // Releasing the references takes the links out of the way points again.
  loaded->ReleaseReferences();
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(at(i)->GetLinkCount(), 0) << i;
  EXPECT_EQ(loaded->GetWayPointCount(), 3);
  EXPECT_TRUE(loaded->GetWayPointReference(0).IsNull());
  EXPECT_TRUE(loaded->GetLink(0)->from.IsNull());
}

}  // namespace
}  // namespace VYN::TEST::WAY_POINT_GRAPH_TESTS
