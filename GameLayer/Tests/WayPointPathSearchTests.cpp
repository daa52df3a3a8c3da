// The way-point path search on the real graph: search records, the open
// list's order (the newest of equal costs first), point-to-point paths
// that round each way point on its circle, way point to way point paths,
// the record pool, the search over the graph's flat copy against the walk
// over the live objects, and the Catmull-Rom helpers.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <deque>
#include <list>
#include <random>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/WayPoint/WayPoint.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "GameLayer/Sources/WayPoint/AStarNode.h"
#include "GameLayer/Sources/WayPoint/ScriptWayPoint.h"
#include "GameLayer/Sources/WayPoint/WayPointGraph.h"
#include "GameLayer/Sources/WayPoint/WayPointPathSearch.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Math/BoundingVolume.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"

namespace VYN::TEST::PATH_SEARCH_TESTS {
namespace {

using SINT::ASTAR_NODE;
using SINT::SCRIPT_WAY_POINT;
using SINT::WAY_POINT_GRAPH;

struct XYZ {
  float x, y, z;
};

VECTOR V(XYZ p) { return VECTOR(p.x, p.y, p.z); }

void ExpectNear(const VECTOR& actual, XYZ expected, const char* what) {
  EXPECT_NEAR(actual.x, expected.x, 1e-4f) << what;
  EXPECT_NEAR(actual.y, expected.y, 1e-4f) << what;
  EXPECT_NEAR(actual.z, expected.z, 1e-4f) << what;
}

class PathSearchTest : public ::testing::Test {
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

  SCRIPT_WAY_POINT* Add(XYZ p, float radius = 0.0f) {
    m_wayPoints.emplace_back(SCRIPT_WAY_POINT::GetDescriptor()->CreateInstance());
    SCRIPT_WAY_POINT* wayPoint = SCRIPT_WAY_POINT::From(m_wayPoints.back());
    wayPoint->SetGlobalPosition(POINT3D(p.x, p.y, p.z));
    wayPoint->SetRadius(radius);
    EXPECT_TRUE(m_graph->AddWayPoint(m_wayPoints.back()));
    return wayPoint;
  }
  SCRIPT_WAY_POINT* At(int32_t index) { return m_graph->GetWayPoint(index); }
  // A chain of four way points of radius 1 along x: 0, 10, 20, 30.
  void Chain() {
    for (float x : {0.0f, 10.0f, 20.0f, 30.0f}) Add({x, 0, 0}, 1.0f);
    for (int32_t i = 0; i < 3; ++i) ASSERT_TRUE(m_graph->AddLink(At(i), At(i + 1)));
  }

  COM_INSTANCE m_graphRef;
  WAY_POINT_GRAPH* m_graph = nullptr;
  std::vector<COM_INSTANCE> m_wayPoints;
};

TEST_F(PathSearchTest, RecordsMeasureFromTheStartAndToTheGoal) {
  Add({3, 4, 0}, 2.0f);
  Add({3, 4, 12});
  const COM_INSTANCE first = At(0)->GetNodeHandle();
  const COM_INSTANCE second = At(1)->GetNodeHandle();
  ASTAR_NODE start(first, VECTOR(0, 0, 0), VECTOR(3, 4, 12));
  EXPECT_FLOAT_EQ(start.GetCost(), 5.0f);
  EXPECT_FLOAT_EQ(start.GetEstimate(), 12.0f);
  EXPECT_EQ(start.GetParent(), nullptr);
  EXPECT_EQ(start.GetNode(), M3D::NODE::From(first));
  ASSERT_NE(start.GetWayPointEntity(), nullptr);
  EXPECT_EQ(start.GetWayPointEntity()->GetRadius(), 2.0f);

  ASTAR_NODE next(second, &start, VECTOR(3, 4, 12));
  EXPECT_FLOAT_EQ(next.GetCost(), 17.0f);
  EXPECT_FLOAT_EQ(next.GetEstimate(), 0.0f);
  EXPECT_EQ(next.GetParent(), &start);
  ASTAR_NODE same;
  same.InitFrom(second, &start, VECTOR(3, 4, 12));
  EXPECT_TRUE(same.HasSameCost(next));
  EXPECT_FALSE(same.HasLowerCost(next));
  // 5 + 12 against 17 + 0.
  EXPECT_TRUE(start.HasSameCost(next));
  EXPECT_FALSE(start.HasLowerCost(next));
  const ASTAR_NODE far(second, VECTOR(0, 0, 0), VECTOR(0, 0, 0));  // 13 + 13
  EXPECT_TRUE(start.HasLowerCost(far));
  EXPECT_FALSE(far.HasLowerCost(start));
  EXPECT_FALSE(far.HasSameCost(start));
  // A copy keeps all four fields.
  ASTAR_NODE copy = next;
  EXPECT_EQ(copy.GetParent(), &start);
  EXPECT_TRUE(copy.HasSameCost(next));
  EXPECT_EQ(copy.GetNode(), next.GetNode());
  // An empty record names no node.
  ASTAR_NODE empty;
  EXPECT_EQ(empty.GetNode(), nullptr);
  EXPECT_EQ(empty.GetWayPointEntity(), nullptr);
  EXPECT_EQ(empty.GetCost(), 0.0f);
}

TEST_F(PathSearchTest, APathRoundsEachWayPointOnItsCircle) {
  Chain();
  std::vector<VECTOR> path;
  // Start nearest the first link, goal nearest the last.
  ASSERT_TRUE(SINT::FindPath(VECTOR(1, 0, 1), VECTOR(29, 0, 1), *m_graph, path));
  const float s = 1.0f / std::sqrt(2.0f);
  const float g = 1.0f / std::sqrt(82.0f);
  const XYZ expected[] = {
      {29, 0, 1},               // the goal
      {20 + 9 * g, 0, g},       // way point 20 towards the goal
      {19, 0, 0},               // and towards way point 10
      {11, 0, 0}, {9, 0, 0},    // way point 10
      {1, 0, 0},                // the seed towards 10
      {s, 0, s},                // and towards the start, outside its circle
  };
  ASSERT_EQ(path.size(), std::size(expected));
  for (size_t i = 0; i < path.size(); ++i) ExpectNear(path[i], expected[i], std::to_string(i).c_str());

  // A start inside the seed's circle: the seed gives one point.
  ASSERT_TRUE(SINT::FindPath(VECTOR(0.5f, 0, 0.1f), VECTOR(29, 0, 1), *m_graph, path));
  ASSERT_EQ(path.size(), 6u);
  ExpectNear(path.back(), {1, 0, 0}, "seed");
  // The nearer end of the start link seeds the search.
  ASSERT_TRUE(SINT::FindPath(VECTOR(9, 0, 1), VECTOR(29, 0, 1), *m_graph, path));
  ASSERT_EQ(path.size(), 5u);
  ExpectNear(path[3], {11, 0, 0}, "seed 10");
}

TEST_F(PathSearchTest, PathsThatNeedNoSearchOrFindNone) {
  std::vector<VECTOR> path{VECTOR(7, 7, 7)};
  // No links: both points are nearest to "no link".
  ASSERT_TRUE(SINT::FindPath(VECTOR(1, 0, 0), VECTOR(5, 0, 5), *m_graph, path));
  ASSERT_EQ(path.size(), 1u);
  ExpectNear(path[0], {5, 0, 5}, "goal");
  Add({0, 0, 0});
  Add({10, 0, 0});
  Add({100, 0, 0});
  Add({110, 0, 0});
  ASSERT_TRUE(m_graph->AddLink(At(0), At(1)));
  // Start and goal nearest to the same link.
  ASSERT_TRUE(SINT::FindPath(VECTOR(1, 0, 3), VECTOR(9, 0, -3), *m_graph, path));
  ASSERT_EQ(path.size(), 1u);
  // A goal the start cannot reach.
  ASSERT_TRUE(m_graph->AddLink(At(2), At(3)));
  EXPECT_FALSE(SINT::FindPath(VECTOR(1, 0, 0), VECTOR(105, 0, 0), *m_graph, path));
  EXPECT_TRUE(path.empty());
  EXPECT_FALSE(SINT::FindWayPointPath(0, 3, *m_graph, path));
  EXPECT_TRUE(path.empty());
  // Indexes outside the list find nothing.
  for (auto [from, to] : {std::pair{-1, 0}, std::pair{0, 4}, std::pair{4, 4}})
    EXPECT_FALSE(SINT::FindWayPointPath(from, to, *m_graph, path)) << from << " " << to;
  ASSERT_TRUE(SINT::FindWayPointPath(2, 2, *m_graph, path));
  ASSERT_EQ(path.size(), 1u);
  ExpectNear(path[0], {100, 0, 0}, "alone");
}

TEST_F(PathSearchTest, AmongEqualCostsTheNewestRecordIsExpandedFirst) {
  // Two routes of equal length from 0 to 3: through 1 (linked first) and
  // through 2 (linked later, so opened later and expanded first).
  Add({0, 0, 0});
  Add({5, 0, 5});
  Add({5, 0, -5});
  Add({10, 0, 0});
  ASSERT_TRUE(m_graph->AddLink(At(0), At(1)));
  ASSERT_TRUE(m_graph->AddLink(At(0), At(2)));
  ASSERT_TRUE(m_graph->AddLink(At(1), At(3)));
  ASSERT_TRUE(m_graph->AddLink(At(2), At(3)));
  std::vector<VECTOR> path;
  ASSERT_TRUE(SINT::FindWayPointPath(0, 3, *m_graph, path));
  ASSERT_EQ(path.size(), 3u);
  ExpectNear(path[0], {10, 0, 0}, "to");
  ExpectNear(path[1], {5, 0, -5}, "the newer route");
  ExpectNear(path[2], {0, 0, 0}, "from");
  // A shorter route wins whatever its age.
  At(1)->SetGlobalPosition(POINT3D(5, 0, 1));
  ASSERT_TRUE(SINT::FindWayPointPath(0, 3, *m_graph, path));
  ExpectNear(path[1], {5, 0, 1}, "the shorter route");
}

// The search's order of expansion as a list sorted by g + h, each new
// record placed before the first record of no lower cost: the paths this
// gives are the ones FindWayPointPath must give.
std::vector<VECTOR> ListOrderPath(WAY_POINT_GRAPH& graph, int32_t from, int32_t to) {
  std::vector<VECTOR> path;
  if (from == to) return {graph.GetWayPointPosition(from)};
  const COM_INSTANCE toNode = graph.GetWayPointNode(to);
  const VECTOR goal = graph.GetWayPointPosition(to);
  std::deque<ASTAR_NODE> records;
  std::list<ASTAR_NODE*> open;
  std::unordered_set<const COM_HANDLE*> visited;
  const auto insert = [&open](ASTAR_NODE* record) {
    auto place = open.begin();
    while (place != open.end() && (*place)->HasLowerCost(*record)) ++place;
    open.insert(place, record);
  };
  records.emplace_back(graph.GetWayPointNode(from), graph.GetWayPointPosition(from), goal);
  insert(&records.back());
  visited.insert(records.back().GetNodeReference().GetHandle());
  while (!open.empty()) {
    ASTAR_NODE* record = open.front();
    open.pop_front();
    const COM_INSTANCE& node = record->GetNodeReference();
    if (node.GetHandle() == toNode.GetHandle()) {
      for (const ASTAR_NODE* r = record; r != nullptr; r = r->GetParent())
        path.push_back(ASTAR_NODE::GetNodePosition(r->GetNodeReference()));
      return path;
    }
    for (M3D::WAY_POINT_LINK* link : record->GetWayPointEntity()->GetLinks()) {
      const COM_INSTANCE& next = link->from.GetHandle() == node.GetHandle() ? link->to : link->from;
      if (!visited.insert(next.GetHandle()).second) continue;
      records.emplace_back(next, record, goal);
      insert(&records.back());
    }
  }
  return path;
}

TEST_F(PathSearchTest, ManyEqualCostsAreExpandedInTheListsOrder) {
  // A 9 x 9 grid 10 apart (many routes of equal length), each way point
  // linked to its right, lower and, one time in four, lower-right
  // neighbours, a fifth of the grid links left out.
  constexpr int32_t kSide = 9;
  std::mt19937 random(79);
  std::uniform_int_distribution<int32_t> percent(0, 99);
  for (int32_t row = 0; row < kSide; ++row)
    for (int32_t column = 0; column < kSide; ++column) Add({10.0f * column, 0, 10.0f * row}, 1.0f);
  for (int32_t row = 0; row < kSide; ++row)
    for (int32_t column = 0; column < kSide; ++column) {
      const int32_t i = row * kSide + column;
      if (column + 1 < kSide && percent(random) >= 20) ASSERT_TRUE(m_graph->AddLink(At(i), At(i + 1)));
      if (row + 1 < kSide && percent(random) >= 20) ASSERT_TRUE(m_graph->AddLink(At(i), At(i + kSide)));
      if (column + 1 < kSide && row + 1 < kSide && percent(random) < 25)
        ASSERT_TRUE(m_graph->AddLink(At(i), At(i + kSide + 1)));
    }
  std::uniform_int_distribution<int32_t> pick(0, kSide * kSide - 1);
  std::vector<VECTOR> path;
  for (int32_t query = 0; query < 300; ++query) {
    const int32_t from = pick(random), to = pick(random);
    const std::vector<VECTOR> expected = ListOrderPath(*m_graph, from, to);
    EXPECT_EQ(SINT::FindWayPointPath(from, to, *m_graph, path), !expected.empty()) << from << " " << to;
    ASSERT_EQ(path.size(), expected.size()) << from << " " << to;
    for (size_t i = 0; i < path.size(); ++i) {
      EXPECT_EQ(path[i].x, expected[i].x) << from << " " << to << " " << i;
      EXPECT_EQ(path[i].z, expected[i].z) << from << " " << to << " " << i;
    }
  }
}

// Both searches with the live walk and with the graph's flat copy: the
// same answers, bit for bit, and the same records taken.
void ExpectSameSearches(WAY_POINT_GRAPH& graph, int32_t from, int32_t to, const VECTOR& start, const VECTOR& goal,
                        const std::string& what) {
  std::vector<VECTOR> flat, live;
  for (const bool pointToPoint : {false, true}) {
    SINT::SetPathSearchOverObjects(true);
    const bool liveFound = pointToPoint ? SINT::FindPath(start, goal, graph, live)
                                        : SINT::FindWayPointPath(from, to, graph, live);
    const int32_t liveRecords = SINT::GetSearchRecordsInUse();
    SINT::SetPathSearchOverObjects(false);
    const bool flatFound = pointToPoint ? SINT::FindPath(start, goal, graph, flat)
                                        : SINT::FindWayPointPath(from, to, graph, flat);
    EXPECT_EQ(flatFound, liveFound) << what << (pointToPoint ? " point to point" : " way point to way point");
    EXPECT_EQ(SINT::GetSearchRecordsInUse(), liveRecords) << what;
    ASSERT_EQ(flat.size(), live.size()) << what;
    for (size_t i = 0; i < flat.size(); ++i) {
      EXPECT_EQ(flat[i].x, live[i].x) << what << " point " << i;
      EXPECT_EQ(flat[i].y, live[i].y) << what << " point " << i;
      EXPECT_EQ(flat[i].z, live[i].z) << what << " point " << i;
    }
  }
}

TEST_F(PathSearchTest, TheFlatCopyFindsThePathsOfTheLiveWalkThroughEditsAndMoves) {
  // Way points on a coarse lattice (many equal costs, some on the same
  // spot, one listed twice), two parts with no link between them, one-way
  // links; between searches links are added and removed, way points move
  // and a way point's own link list is emptied.
  for (const uint32_t seed : {3u, 17u, 40u, 91u}) {
    TearDown();
    SetUp();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int32_t> cell(0, 6);
    std::uniform_int_distribution<int32_t> percent(0, 99);
    constexpr int32_t kCount = 40;
    const auto spot = [&] { return XYZ{5.0f * cell(random), 0.0f, 5.0f * cell(random)}; };
    for (int32_t i = 0; i < kCount; ++i) Add(spot(), 0.5f * (i % 3));
    ASSERT_TRUE(m_graph->AddWayPoint(m_wayPoints[7]));
    std::uniform_int_distribution<int32_t> half(0, kCount / 2 - 1);
    const auto link = [&] {
      // Links stay within each half: the halves are apart.
      const int32_t part = percent(random) < 50 ? 0 : kCount / 2;
      SCRIPT_WAY_POINT* a = At(part + half(random));
      SCRIPT_WAY_POINT* b = At(part + half(random));
      if (a == b) return;
      if (percent(random) < 20)
        m_graph->AddOneWayLink(a, b);
      else
        m_graph->AddLink(a, b);
    };
    for (int32_t i = 0; i < 70; ++i) link();
    std::uniform_int_distribution<int32_t> pick(0, m_graph->GetWayPointCount() - 1);
    for (int32_t round = 0; round < 60; ++round) {
      const std::string what = "seed " + std::to_string(seed) + " round " + std::to_string(round);
      for (int32_t query = 0; query < 6; ++query) {
        const XYZ a = spot(), b = spot();
        ExpectSameSearches(*m_graph, pick(random), pick(random), V({a.x + 1.0f, 0, a.z + 2.0f}),
                           V({b.x - 2.0f, 0, b.z + 1.0f}), what);
      }
      switch (percent(random) % 5) {
        case 0:
          link();
          break;
        case 1:
          if (m_graph->GetLinkCount() > 0)
            m_graph->RemoveLinkAt(std::uniform_int_distribution<int32_t>(0, m_graph->GetLinkCount() - 1)(random));
          break;
        case 2: {
          const XYZ p = spot();
          At(pick(random))->SetGlobalPosition(POINT3D(p.x, p.y, p.z));
          break;
        }
        case 3:
          At(pick(random))->ClearLinks();
          break;
        default:
          break;
      }
    }
  }
  SINT::SetPathSearchOverObjects(false);
}

// The graph reads its nodes again only when one of them, or a node above
// one, moved or was bound anew: other nodes moving (a walker and the node
// it carries, nodes made and destroyed, a node attached under a way
// point's grandfather and taken away again) leave its copies as they are
// and its answers those of a walk over the lists. A move of a way point's
// grandfather, of a father the way points' father was bound to, and an
// entity taken off a way point's node and given back are followed.
TEST_F(PathSearchTest, OnlyChangesToTheGraphsOwnNodesAndThoseAboveThemAreReadAgain) {
  for (const float z : {0.0f, 20.0f})
    for (const float x : {0.0f, 10.0f, 20.0f}) Add({x, 0, z}, 1.0f);
  for (const auto& [a, b] : {std::pair{0, 1}, {1, 2}, {3, 4}, {4, 5}, {0, 3}})
    ASSERT_TRUE(m_graph->AddLink(At(a), At(b)));
  const auto make = [] {
    COM_INSTANCE node(M3D::NODE::GetClassDescriptor()->CreateInstance());
    EXPECT_NE(M3D::NODE::From(node), nullptr);
    return node;
  };
  const COM_INSTANCE grandfather = make(), father = make(), walker = make(), carried = make();
  M3D::NODE* grandfatherNode = M3D::NODE::From(grandfather);
  M3D::NODE* walkerNode = M3D::NODE::From(walker);
  ASSERT_TRUE(grandfatherNode->AttachChild(father, false));
  for (int32_t i = 3; i < 6; ++i) ASSERT_TRUE(M3D::NODE::From(father)->AttachChild(At(i)->GetNodeHandle(), false));
  ASSERT_TRUE(walkerNode->AttachChild(carried, false));

  const auto walkNearest = [this](const VECTOR& p) {
    float best = FLT_MAX;
    int32_t result = -1;
    for (int32_t i = 0; i < m_graph->GetWayPointCount(); ++i)
      if (const float s = SquareDistance(m_graph->GetWayPointPosition(i), p); best > s) {
        best = s;
        result = i;
      }
    return result;
  };
  const auto check = [&](const std::string& what) {
    for (const XYZ p : {XYZ{1, 0, 1}, XYZ{19, 0, 22}, XYZ{-40, 0, 3}, XYZ{20, 0, 118}, XYZ{-45, 0, 21}})
      EXPECT_EQ(m_graph->FindNearestWayPoint(V(p)), walkNearest(V(p))) << what;
    ExpectSameSearches(*m_graph, 2, 5, V({21, 0, -1}), V({19, 0, 22}), what);
    ExpectSameSearches(*m_graph, 5, 1, V({20, 0, 118}), V({9, 0, 2}), what);
  };
  check("built");
  const int64_t reads = m_graph->GetNodeReadCount();
  for (int32_t frame = 0; frame < 12; ++frame) {
    const std::string what = "frame " + std::to_string(frame);
    walkerNode->SetGlobalPosition(VECTOR(static_cast<float>(frame), 0, 5), false);
    M3D::NODE::From(carried)->SetLocalPosition(VECTOR(0, 1, static_cast<float>(frame)));
    M3D::NODE::From(carried)->GetGlobalMatrix();
    if (frame % 4 == 1) {
      COM_INSTANCE passing = make();
      M3D::NODE::From(passing)->SetLocalPosition(VECTOR(3, 3, 3));
    }
    if (frame % 4 == 2) ASSERT_TRUE(grandfatherNode->AttachChild(carried, false));
    if (frame % 4 == 3) ASSERT_TRUE(walkerNode->AttachChild(carried, false));
    check(what);
  }
  EXPECT_EQ(m_graph->GetNodeReadCount(), reads) << "other nodes' changes made the graph read its own again";

  grandfatherNode->SetLocalPosition(VECTOR(0, 0, 100));
  EXPECT_EQ(m_graph->FindNearestWayPoint(V({20, 0, 118})), 5);
  check("the grandfather moved");
  EXPECT_GT(m_graph->GetNodeReadCount(), reads);

  ASSERT_TRUE(walkerNode->AttachChild(father, false));
  walkerNode->SetGlobalPosition(VECTOR(-50, 0, 0), false);
  EXPECT_EQ(m_graph->FindNearestWayPoint(V({-45, 0, 21})), 3);
  check("the father bound to the walker, which moved");

  // The entity stays alive (held here): only the node's binding changes.
  M3D::NODE* middle = At(4)->GetNode();
  const COM_INSTANCE entity = middle->GetEntityReference();
  middle->SetEntityReference(COM_INSTANCE());
  std::vector<VECTOR> path;
  EXPECT_FALSE(SINT::FindWayPointPath(3, 5, *m_graph, path)) << "the middle way point lists no link";
  check("an entity taken off");
  middle->SetEntityReference(entity);
  EXPECT_TRUE(SINT::FindWayPointPath(3, 5, *m_graph, path));
  check("the entity given back");
}

// A way point bound to another node between searches is searched from and
// to that node: another way point's, a node of no way point, none, and its
// own again.
TEST_F(PathSearchTest, AWayPointBoundToAnotherNodeIsSearchedThroughIt) {
  Chain();
  const COM_INSTANCE first = At(0)->GetNodeHandle();
  const COM_INSTANCE last = At(3)->GetNodeHandle();
  COM_INSTANCE bare(M3D::NODE::GetClassDescriptor()->CreateInstance());
  M3D::NODE::From(bare)->SetGlobalPosition(VECTOR(50, 0, 0), false);
  struct CASE {
    const char* what;
    COM_INSTANCE from, to;
    std::vector<float> xs;  // the path's x, to first; none when no path
  };
  const CASE cases[] = {
      {"their own nodes", first, last, {30, 20, 10, 0}},
      {"from way point 2's node", At(2)->GetNodeHandle(), last, {30, 20}},
      {"to a node of no way point", first, bare, {}},
      {"from no node", COM_INSTANCE(), last, {}},
      {"their own nodes again", first, last, {30, 20, 10, 0}},
  };
  std::vector<VECTOR> path;
  for (const CASE& c : cases) {
    At(0)->SetNodeReference(c.from);
    At(3)->SetNodeReference(c.to);
    EXPECT_EQ(SINT::FindWayPointPath(0, 3, *m_graph, path), !c.xs.empty()) << c.what;
    ASSERT_EQ(path.size(), c.xs.size()) << c.what;
    for (size_t i = 0; i < path.size(); ++i) EXPECT_EQ(path[i].x, c.xs[i]) << c.what << " point " << i;
    ExpectSameSearches(*m_graph, 0, 3, V({1, 0, 1}), V({29, 0, 1}), c.what);
  }
}

TEST_F(PathSearchTest, ThePoolGrowsForALongSearchAndEachSearchStartsItAgain) {
  SINT::InitPathSearchPool();
  EXPECT_GE(SINT::GetSearchPoolSize(), SINT::PATH_SEARCH_POOL_SIZE);
  constexpr int32_t kCount = 100;
  for (int32_t i = 0; i < kCount; ++i) Add({float(i), 0, 0});
  for (int32_t i = 0; i + 1 < kCount; ++i) ASSERT_TRUE(m_graph->AddLink(At(i), At(i + 1)));
  std::vector<VECTOR> path;
  ASSERT_TRUE(SINT::FindWayPointPath(0, kCount - 1, *m_graph, path));
  EXPECT_EQ(path.size(), size_t(kCount));
  EXPECT_EQ(SINT::GetSearchRecordsInUse(), kCount);
  EXPECT_GE(SINT::GetSearchPoolSize(), kCount);
  const int32_t grown = SINT::GetSearchPoolSize();
  ASSERT_TRUE(SINT::FindWayPointPath(0, 3, *m_graph, path));
  EXPECT_EQ(SINT::GetSearchRecordsInUse(), 4);
  EXPECT_EQ(SINT::GetSearchPoolSize(), grown);
  SINT::InitPathSearchPool();
  EXPECT_EQ(SINT::GetSearchPoolSize(), grown);
  SINT::ResetSearchPool();
  EXPECT_EQ(SINT::GetSearchRecordsInUse(), 0);
  EXPECT_NE(SINT::TakeSearchRecord(), nullptr);
  EXPECT_EQ(SINT::GetSearchRecordsInUse(), 1);
}

TEST(CatmullRom, PointsAndSubdivision) {
  const VECTOR p0(0, 0, 0), p1(1, 0, 0), p2(2, 1, 0), p3(3, 3, 0);
  VECTOR out;
  SINT::CatmullRomPoint(out, 0.0f, p0, p1, p2, p3);
  ExpectNear(out, {1, 0, 0}, "t = 0");
  SINT::CatmullRomPoint(out, 1.0f, p0, p1, p2, p3);
  ExpectNear(out, {2, 1, 0}, "t = 1");
  SINT::CatmullRomPoint(out, 0.5f, p0, p1, p2, p3);
  ExpectNear(out, {-0.0625f * 0 + 0.5625f * 1 + 0.5625f * 2 - 0.0625f * 3,
                   0.5625f * 1 - 0.0625f * 3, 0}, "t = 1/2");

  std::vector<VECTOR> points;
  SINT::CatmullRomSubdivide({VECTOR(0, 0, 0), VECTOR(4, 8, 0)}, points);
  ASSERT_EQ(points.size(), 5u);
  ExpectNear(points[0], {0, 0, 0}, "first");
  ExpectNear(points[2], {2, 4, 0}, "midpoint");
  ExpectNear(points[1], {0.8125f, 1.625f, 0}, "quarter");
  ExpectNear(points[4], {4, 8, 0}, "last");
  SINT::CatmullRomSubdivide({VECTOR(0, 0, 0), VECTOR(1, 0, 0), VECTOR(1, 1, 0), VECTOR(0, 1, 0)}, points);
  ASSERT_EQ(points.size(), 13u);
  ExpectNear(points[4], {1, 0, 0}, "second point");
  ExpectNear(points[8], {1, 1, 0}, "third point");
  // Fewer than two points come back as they are.
  SINT::CatmullRomSubdivide({VECTOR(5, 6, 7)}, points);
  ASSERT_EQ(points.size(), 1u);
  ExpectNear(points[0], {5, 6, 7}, "alone");
  SINT::CatmullRomSubdivide({}, points);
  EXPECT_TRUE(points.empty());
  // In place: the same points as into another vector.
  points = {VECTOR(0, 0, 0), VECTOR(4, 8, 0)};
  SINT::CatmullRomSubdivide(points, points);
  ASSERT_EQ(points.size(), 5u);
  ExpectNear(points[2], {2, 4, 0}, "midpoint in place");
  ExpectNear(points[4], {4, 8, 0}, "last in place");
}

}  // namespace
}  // namespace VYN::TEST::PATH_SEARCH_TESTS
