/*
 * Drives the profiler with a fake clock, so that every measured time is an exact number. Nodes are
 * declared by id under an already declared parent, samples add time and calls to a node's current
 * frame, and Update folds ten frames into averages and shares before starting a new window. The
 * profiler is reached through static calls, so its state outlives a test and the fixture clears it
 * before and after each one. Ids and node indices are separate numbers: GetNodeIndex maps an id to
 * an index, which GetNode and the children lists use.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "KernelCore/Sources/Profiler/Profiler.h"
#include "KernelCore/Sources/Time/Time.h"
#include "TestKit/Sources/FakeTime.h"

namespace VYN {
namespace {

class Profiler : public testing::Test {
 protected:
  void SetUp() override {
    // The fake clock starts at 0 and is released through KCORE::TIME in TearDown, so the fixture
    // never deletes m_time.
    m_time = FAKE_TIME::Install(0);
    PROFILER::Clear();
  }
  void TearDown() override {
    PROFILER::Clear();
    KCORE::TIME::Release();
  }
  // A small tree: 0 "Frame" { 1 "Render" { 3 "Shadows" }, 2 "Script" }.
  void SmallTree() {
    // Reserving 6 makes ids 0 to 5 usable. The tree declares only 0 to 3, which leaves 4 and 5 in
    // range but undeclared for the refusal tests. Ids are added in rising order, so here each id
    // equals its index.
    PROFILER::Reserve(6);
    ASSERT_EQ(PROFILER::AddNode("Frame", 0, -1), 0);
    ASSERT_EQ(PROFILER::AddNode("Render", 1, 0), 1);
    ASSERT_EQ(PROFILER::AddNode("Script", 2, 0), 2);
    ASSERT_EQ(PROFILER::AddNode("Shadows", 3, 1), 3);
    PROFILER::SetEnabled(true);
  }
  // One sample of the id lasting the given time.
  void Sample(int32_t id, float ms) {
    // Opening a sample names no node; the id given at the end decides who receives the time.
    PROFILER::BeginSample();
    m_time->Advance(ms);
    PROFILER::EndSample(id);
  }
  static const PROFILE_NODE& Node(int32_t id) {
    // Use only with a declared id, since the result is dereferenced without a check.
    return *PROFILER::GetNode(PROFILER::GetNodeIndex(id));
  }

  FAKE_TIME* m_time = nullptr;
};

TEST_F(Profiler, AddNodeBuildsRootsAndChildren) {
  SmallTree();
  EXPECT_EQ(PROFILER::GetNodeCount(), 4);
  EXPECT_EQ(PROFILER::GetRootCount(), 1);
  EXPECT_EQ(PROFILER::GetRoot(0), 0);
  EXPECT_FALSE(Node(0).flags & PROFILE_NODE::FLAG_HAS_PARENT);
  EXPECT_TRUE(Node(1).flags & PROFILE_NODE::FLAG_HAS_PARENT);
  EXPECT_EQ(Node(0).children, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(Node(1).children, (std::vector<int32_t>{3}));
  EXPECT_STREQ(Node(3).name.GetBuffer(), "Shadows");
  // The minimum starts very high so that the first real average replaces it.
  EXPECT_FLOAT_EQ(Node(3).minimumAverage, 65536.0f);
  // Id 4 is in range but undeclared and id 6 is out of range; both give -1. GetNode below takes an
  // index, and 4 is one past the last node.
  EXPECT_EQ(PROFILER::GetNodeIndex(4), -1);
  EXPECT_EQ(PROFILER::GetNodeIndex(6), -1);
  EXPECT_EQ(PROFILER::GetNode(4), nullptr);
}

TEST_F(Profiler, AddNodeRefusesBadIds) {
  SmallTree();
  struct Case {
    int32_t id;
    int32_t parent;
  };
  // In order: an id past the reserved range, a negative id, an id already in use, a parent that is
  // in range but undeclared, and a parent out of range.
  const Case cases[] = {{6, -1}, {-1, -1}, {1, -1}, {4, 5}, {4, 99}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "id " << c.id << " parent " << c.parent);
    EXPECT_EQ(PROFILER::AddNode("x", c.id, c.parent), -1);
  }
  EXPECT_EQ(PROFILER::GetNodeCount(), 4);
  EXPECT_EQ(PROFILER::GetNodeIndex(1), 1);
}

TEST_F(Profiler, SamplesAddTimeAndCallsUntilTheFrameIsReset) {
  SmallTree();
  Sample(2, 5);
  Sample(2, 5);
  EXPECT_FLOAT_EQ(Node(2).frameTime, 10);
  EXPECT_EQ(Node(2).calls, 2);

  // Nested samples: the end closes the latest begin.
  PROFILER::BeginSample();
  m_time->Advance(2);
  Sample(3, 3);
  m_time->Advance(1);
  PROFILER::EndSample(1);
  // A parent's time includes its nested samples: node 1 gets 2 + 3 + 1 = 6 ms, of which 3 also
  // went to node 3.
  EXPECT_FLOAT_EQ(Node(3).frameTime, 3);
  EXPECT_FLOAT_EQ(Node(1).frameTime, 6);
  EXPECT_EQ(PROFILER::GetOpenSampleCount(), 0);

  PROFILER::ResetFrame(3);
  EXPECT_FLOAT_EQ(Node(3).frameTime, 0);
  EXPECT_FLOAT_EQ(Node(2).frameTime, 10);
  // -1 resets every node, where the call above cleared only node 3.
  PROFILER::ResetFrame(-1);
  for (int32_t id = 0; id < 4; ++id) {
    EXPECT_FLOAT_EQ(Node(id).frameTime, 0);
    EXPECT_EQ(Node(id).calls, 0);
  }
}

TEST_F(Profiler, UnbalancedSamplesAreIgnored) {
  SmallTree();
  PROFILER::EndSample(1);  // nothing open
  EXPECT_EQ(Node(1).calls, 0);

  // Beyond 16 open samples the extra ones are dropped with their ends, and
  // the outer samples still pair up.
  for (int i = 0; i < PROFILER::MAX_OPEN_SAMPLES + 4; ++i) PROFILER::BeginSample();
  EXPECT_EQ(PROFILER::GetOpenSampleCount(), PROFILER::MAX_OPEN_SAMPLES + 4);
  m_time->Advance(7);
  // Of 20 open samples the last 4 were not recorded, so the first 4 of these 19 ends only undo
  // them. The other 15 count for node 2, leaving the outermost sample, with its 7 ms, for node 1.
  for (int i = 0; i < PROFILER::MAX_OPEN_SAMPLES + 3; ++i) PROFILER::EndSample(2);
  PROFILER::EndSample(1);
  EXPECT_EQ(PROFILER::GetOpenSampleCount(), 0);
  EXPECT_EQ(Node(2).calls, PROFILER::MAX_OPEN_SAMPLES - 1);
  EXPECT_EQ(Node(1).calls, 1);
  EXPECT_FLOAT_EQ(Node(1).frameTime, 7);

  // An undeclared id still closes its sample.
  PROFILER::BeginSample();
  // Id 5 has no node in the small tree, yet the open count must still drop or later ends would
  // pair with the wrong begins.
  PROFILER::EndSample(5);
  EXPECT_EQ(PROFILER::GetOpenSampleCount(), 0);
}

TEST_F(Profiler, AveragesAndSharesOverTenFrames) {
  PROFILER::Init();  // the engine's tree, enabled, window from now
  const int32_t id = 59;
  // Each frame lasts 2 + 18 = 20 ms. Results stay 0 for nine frames and are published by the tenth
  // Update, which also clears the frame counters.
  for (int frame = 0; frame < 10; ++frame) {
    Sample(id, 2);
    m_time->Advance(18);
    PROFILER::Update();
    if (frame < 9) {
      EXPECT_FLOAT_EQ(Node(id).average, 0) << "frame " << frame;
    }
  }
  EXPECT_FLOAT_EQ(Node(id).average, 2);
  EXPECT_FLOAT_EQ(Node(id).share, 10);  // 20 ms of a 200 ms window
  EXPECT_EQ(Node(id).lastCalls, 1);
  EXPECT_FLOAT_EQ(Node(id).minimumAverage, 2);
  EXPECT_FLOAT_EQ(Node(id).maximumAverage, 2);
  EXPECT_FLOAT_EQ(Node(id).frameTime, 0);
  EXPECT_EQ(Node(id).calls, 0);
  // Nodes without samples keep their extremes at the start values.
  EXPECT_FLOAT_EQ(Node(0).average, 0);
  EXPECT_FLOAT_EQ(Node(0).minimumAverage, 65536.0f);

  // A second window with 4 ms per frame.
  for (int frame = 0; frame < 10; ++frame) {
    Sample(id, 4);
    m_time->Advance(16);
    PROFILER::Update();
  }
  // Now 40 ms of a 200 ms window give a share of 20 percent. The minimums still come from the
  // first window, so extremes carry over from window to window.
  EXPECT_FLOAT_EQ(Node(id).average, 4);
  EXPECT_FLOAT_EQ(Node(id).minimumAverage, 2);
  EXPECT_FLOAT_EQ(Node(id).maximumAverage, 4);
  EXPECT_FLOAT_EQ(Node(id).maximumShare, 20);
  EXPECT_FLOAT_EQ(Node(id).minimumShare, 10);
}

TEST_F(Profiler, UpdateDoesNothingWhileDisabled) {
  SmallTree();
  PROFILER::SetEnabled(false);
  for (int frame = 0; frame < 10; ++frame) {
    Sample(2, 2);
    PROFILER::Update();
  }
  EXPECT_FLOAT_EQ(Node(2).average, 0);
  EXPECT_FLOAT_EQ(Node(2).windowTime, 0);
  // Sampling itself does not stop: ten samples of 2 ms pile up in the frame time because no Update
  // moves them into the window.
  EXPECT_FLOAT_EQ(Node(2).frameTime, 20);
}

TEST_F(Profiler, ShowAndHideByNameIgnoringCase) {
  SmallTree();
  PROFILER::ShowAll();
  PROFILER::HideNode("rENDER");
  EXPECT_FALSE(Node(1).flags & PROFILE_NODE::FLAG_DISPLAYED);
  EXPECT_TRUE(Node(0).flags & PROFILE_NODE::FLAG_DISPLAYED);
  PROFILER::HideNode("Nothing");
  // An unknown name and a null name both leave every flag as it was.
  PROFILER::HideNode(nullptr);
  for (int32_t id : {0, 2, 3}) EXPECT_TRUE(Node(id).flags & PROFILE_NODE::FLAG_DISPLAYED);
  PROFILER::HideAll();
  PROFILER::ShowNode("script");
  EXPECT_TRUE(Node(2).flags & PROFILE_NODE::FLAG_DISPLAYED);
  EXPECT_FALSE(Node(0).flags & PROFILE_NODE::FLAG_DISPLAYED);
  // Only the display bit changes.
  EXPECT_TRUE(Node(2).flags & PROFILE_NODE::FLAG_HAS_PARENT);
}

TEST_F(Profiler, SumSubtreeAddsDescendantsAndTheNode) {
  SmallTree();
  const float frameTimes[] = {10, 3, 2, 1};  // per frame, by id
  for (int frame = 0; frame < 10; ++frame) {
    // The samples follow one another instead of nesting, so each node holds only its own time.
    // Nested samples would make SumSubtree count a child twice, once in its parent and once by
    // itself.
    for (int32_t id = 0; id < 4; ++id) Sample(id, frameTimes[id]);
    m_time->Advance(84);  // 100 ms frames
    PROFILER::Update();
  }
  struct Case {
    int32_t id;
    float ms;
  };
  // Node 1 adds its child: 3 + 1 = 4. Node 0 adds everything: 10 + 3 + 2 + 1 = 16.
  const Case cases[] = {{3, 1}, {1, 4}, {2, 2}, {0, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "id " << c.id);
    float share = 0;
    float ms = 0;
    PROFILER::SumSubtree(PROFILER::GetNodeIndex(c.id), share, ms);
    EXPECT_FLOAT_EQ(ms, c.ms);
    EXPECT_NEAR(share, c.ms, 1e-4);  // frames of 100 ms: percent = ms
  }
  float share = 1;
  float ms = 1;
  // An index without a node leaves the outputs untouched.
  PROFILER::SumSubtree(99, share, ms);
  EXPECT_FLOAT_EQ(ms, 1);
}

TEST_F(Profiler, InitDeclaresTheEngineTree) {
  PROFILER::Init();
  EXPECT_TRUE(PROFILER::IsEnabled());
  EXPECT_EQ(PROFILER::GetNodeCount(), 97);
  const std::vector<int32_t> missing = {3, 34, 35, 36, 37, 39, 40, 41, 42, 43,
                                        44, 45, 48, 49, 50, 51, 53, 89};
  for (int32_t id = 0; id < PROFILER::NODE_ID_COUNT; ++id) {
    bool absent = std::find(missing.begin(), missing.end(), id) != missing.end();
    EXPECT_EQ(PROFILER::GetNodeIndex(id) < 0, absent) << "id " << id;
  }
  // Roots are expected in this order, not sorted by id, and are compared through their indices.
  const std::vector<int32_t> roots = {0, 5, 6, 1, 54, 104, 105, 102, 38, 47, 114, 52, 2, 113};
  ASSERT_EQ(PROFILER::GetRootCount(), static_cast<int32_t>(roots.size()));
  for (size_t i = 0; i < roots.size(); ++i) {
    EXPECT_EQ(PROFILER::GetRoot(static_cast<int32_t>(i)), PROFILER::GetNodeIndex(roots[i]));
  }
  // Children are stored as indices, so each one is turned back into an id by searching all ids for
  // the one that maps to it.
  auto childIds = [](int32_t id) {
    std::vector<int32_t> ids;
    for (int32_t index : Node(id).children) {
      for (int32_t other = 0; other < PROFILER::NODE_ID_COUNT; ++other) {
        if (PROFILER::GetNodeIndex(other) == index) ids.push_back(other);
      }
    }
    return ids;
  };
  EXPECT_EQ(childIds(0), (std::vector<int32_t>{59, 67, 68, 69, 70}));
  EXPECT_EQ(childIds(59), (std::vector<int32_t>{60, 61, 62, 63, 64, 65, 66}));
  EXPECT_EQ(childIds(1), (std::vector<int32_t>{4, 9, 30, 31, 32, 33, 10}));
  EXPECT_EQ(childIds(54).size(), 15u);
  EXPECT_EQ(childIds(102), (std::vector<int32_t>{103}));
  EXPECT_EQ(childIds(38), (std::vector<int32_t>{46}));
  EXPECT_EQ(childIds(2), (std::vector<int32_t>{8}));

  // At most five levels below a root.
  std::function<int(int32_t)> depth = [&](int32_t index) {
    int deepest = 0;
    // A leaf gives 0 and a parent one more than its deepest child. The lambda calls itself through
    // the std::function it captures by reference.
    for (int32_t child : PROFILER::GetNode(index)->children) deepest = std::max(deepest, 1 + depth(child));
    return deepest;
  };
  int deepest = 0;
  for (int32_t i = 0; i < PROFILER::GetRootCount(); ++i) deepest = std::max(deepest, depth(PROFILER::GetRoot(i)));
  EXPECT_EQ(deepest, 5);
  for (int32_t i = 0; i < PROFILER::GetNodeCount(); ++i) {
    EXPECT_TRUE(PROFILER::GetNode(i)->flags & PROFILE_NODE::FLAG_DISPLAYED);
    EXPECT_TRUE(PROFILER::GetNode(i)->name.IsEmpty());
  }

  // A second Init declares the same tree again.
  PROFILER::Init();
  // The count stays 97 instead of doubling, so Init replaces the earlier tree.
  EXPECT_EQ(PROFILER::GetNodeCount(), 97);
}

}  // namespace
}  // namespace VYN
