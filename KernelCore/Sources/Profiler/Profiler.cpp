/*
 * Times nested code sections and condenses the results per tree node. BeginSample pushes a start
 * time on a stack; EndSample pops the newest one and books the elapsed time on the node of the id
 * it is given. Update, meant to run once per frame, moves the frame times into the window,
 * computes the figures when the window closes, then calls ResetFrame. All methods share one
 * PROFILER_STATE. Ids must get room through Reserve before AddNode accepts them, and parents must
 * be declared before their children; Init does both.
 */
#include "KernelCore/Sources/Profiler/Profiler.h"

#include "KernelCore/Sources/Time/Time.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN {

namespace {

// Nodes refer to each other by index, not by pointer, so children, roots and idMap stay valid when
// the nodes vector moves its storage.
struct PROFILER_STATE {
  std::vector<PROFILE_NODE> nodes;
  std::vector<int32_t> idMap;  // node index of each id, -1 without node
  std::vector<int32_t> roots;
  float sampleStack[PROFILER::MAX_OPEN_SAMPLES] = {};
  // Index of the innermost open sample, -1 when none is open.
  int32_t top = -1;
  // Samples begun while the stack was full: their ends are dropped too, so
  // that the samples below them still pair up.
  int32_t overflow = 0;
  float frameStart = 0.0f;
  float previousFrameStart = 0.0f;
  float windowStart = 0.0f;
  int32_t windowCounter = 0;
  bool enabled = false;
};

// The function-local static is built on the first call, so there is no dependence on the order in
// which other static objects are initialised.
PROFILER_STATE& State() {
  static PROFILER_STATE state;
  return state;
}

// Without a TIME instance each reading is 0, so samples last 0 and windows have no length.
float Now() {
  KCORE::TIME* time = KCORE::TIME::Instance();
  return time != nullptr ? time->GetTime() : 0.0f;
}

// The engine's tree: (id, parent id) in declaration order, parents first.
// The ids 3, 34 to 37, 39 to 45, 48 to 51, 53 and 89 have no node.
constexpr int32_t ENGINE_TREE[][2] = {
    // frame
    {0, -1}, {59, 0}, {60, 59}, {61, 59}, {62, 59}, {63, 59}, {64, 59}, {65, 59}, {66, 59},
    {67, 0}, {68, 0}, {69, 0}, {70, 0},
    {5, -1}, {86, 5}, {87, 5}, {88, 5}, {90, 5}, {91, 5}, {92, 5}, {93, 5},
    {6, -1}, {7, 6}, {94, 6}, {95, 6}, {96, 6}, {97, 6},
    // 3D engine
    {1, -1}, {4, 1}, {17, 4}, {18, 4}, {19, 4}, {20, 4},
    {9, 1}, {21, 9}, {22, 9}, {23, 9}, {24, 9}, {25, 9}, {26, 9}, {27, 9}, {28, 9}, {29, 9},
    {30, 1}, {31, 1}, {32, 1}, {33, 1},
    {10, 1}, {11, 10}, {12, 11}, {13, 12}, {15, 13}, {16, 13}, {14, 12},
    // game layer
    {54, -1}, {71, 54}, {55, 71}, {56, 71}, {57, 71}, {58, 71},
    {72, 54}, {73, 54}, {74, 54}, {75, 54}, {76, 54}, {77, 54}, {78, 54}, {79, 54},
    {80, 54}, {81, 54}, {82, 54}, {83, 54}, {84, 54}, {85, 54},
    {104, -1}, {106, 104}, {107, 104}, {108, 104},
    {105, -1}, {109, 105}, {110, 105}, {111, 105}, {112, 105},
    {102, -1}, {103, 102},
    {38, -1}, {46, 38},
    {47, -1}, {98, 47}, {99, 47},
    {114, -1},
    {52, -1}, {100, 52}, {101, 52},
    {2, -1}, {8, 2},
    {113, -1},
};
// 115 ids less the 18 without a node leave 97 entries; adding or removing a tree line needs this
// count changed too.
static_assert(sizeof(ENGINE_TREE) / sizeof(ENGINE_TREE[0]) == 97);

void SetDisplayed(PROFILE_NODE& node, bool displayed) {
  if (displayed) {
    node.flags |= PROFILE_NODE::FLAG_DISPLAYED;
  } else {
    node.flags &= static_cast<uint8_t>(~PROFILE_NODE::FLAG_DISPLAYED);
  }
}

// Stops at the first match in declaration order, so a later node with the same name is not
// changed.
void SetDisplayedByName(const char* name, bool displayed) {
  if (name == nullptr) return;
  for (PROFILE_NODE& node : State().nodes) {
    if (node.name.EqualsNoCaseText(name)) {
      SetDisplayed(node, displayed);
      return;
    }
  }
}

}  // namespace

// Clear has to come first, since AddNode refuses an id already declared, and Reserve next, since
// it makes the ids valid. ShowAll works on existing nodes, so it follows the loop.
void PROFILER::Init() {
  Clear();
  Reserve(NODE_ID_COUNT);
  for (const auto& pair : ENGINE_TREE) AddNode("", pair[0], pair[1]);
  ShowAll();
  PROFILER_STATE& state = State();
  state.frameStart = 0.0f;
  state.windowStart = Now();
  state.windowCounter = 0;
  state.enabled = true;
}

// Also drops the id range: until Reserve is called again, AddNode refuses every id.
void PROFILER::Clear() {
  PROFILER_STATE& state = State();
  state.nodes.clear();
  state.idMap.clear();
  state.roots.clear();
  state.top = -1;
  state.overflow = 0;
  state.frameStart = state.previousFrameStart = state.windowStart = 0.0f;
  state.windowCounter = 0;
  state.enabled = false;
}

// The id range grows but never shrinks, and existing id entries keep their node. A negative n
// changes nothing, not even the sample stack.
void PROFILER::Reserve(int32_t n) {
  if (n < 0) return;
  PROFILER_STATE& state = State();
  if (static_cast<size_t>(n) > state.idMap.size()) state.idMap.resize(static_cast<size_t>(n), -1);
  state.nodes.reserve(static_cast<size_t>(n));
  state.top = -1;
  state.overflow = 0;
}

// Both checks run before anything is stored, so a refused call leaves the tree as it was. In Init,
// {0, -1} becomes index 0 and a root; {59, 0} then becomes index 1 and is added to the children of
// index 0.
int32_t PROFILER::AddNode(const char* name, int32_t id, int32_t parentId) {
  PROFILER_STATE& state = State();
  const auto ids = static_cast<int32_t>(state.idMap.size());
  if (id < 0 || id >= ids || state.idMap[static_cast<size_t>(id)] >= 0) {
    LogWarning("PROFILER::AddNode : id %d out of range or already declared", id);
    return -1;
  }
  int32_t parentIndex = -1;
  if (parentId >= 0) {
    parentIndex = parentId < ids ? state.idMap[static_cast<size_t>(parentId)] : -1;
    if (parentIndex < 0) {
      LogWarning("PROFILER::AddNode : parent id %d of id %d is not declared", parentId, id);
      return -1;
    }
  }
  const auto index = static_cast<int32_t>(state.nodes.size());
  state.nodes.emplace_back();
  PROFILE_NODE& node = state.nodes.back();
  node.name = name != nullptr ? name : "";
  state.idMap[static_cast<size_t>(id)] = index;
  if (parentIndex < 0) {
    state.roots.push_back(index);
  } else {
    node.flags |= PROFILE_NODE::FLAG_HAS_PARENT;
    state.nodes[static_cast<size_t>(parentIndex)].children.push_back(index);
  }
  return index;
}

void PROFILER::BeginSample() {
  PROFILER_STATE& state = State();
  // With 16 samples open top is 15, so the 17th is only counted in overflow. The warning comes
  // when overflow leaves 0, not for each further sample.
  if (state.top + 1 >= MAX_OPEN_SAMPLES) {
    if (state.overflow++ == 0) {
      LogWarning("PROFILER::BeginSample : more than %d samples open", MAX_OPEN_SAMPLES);
    }
    return;
  }
  state.sampleStack[++state.top] = Now();
}

// The id is not compared with anything from BeginSample: pairing is purely last in, first out. A
// node's time includes that of the samples nested in it.
void PROFILER::EndSample(int32_t id) {
  PROFILER_STATE& state = State();
  // The innermost samples end first, so the dropped ones are used up before the stack is popped.
  if (state.overflow > 0) {
    --state.overflow;
    return;
  }
  if (state.top < 0) {
    LogWarning("PROFILER::EndSample : no sample open for id %d", id);
    return;
  }
  // Popped before the id is looked up, so an id without a node still closes its sample and the
  // outer ones keep their own start times.
  float start = state.sampleStack[state.top--];
  int32_t index = GetNodeIndex(id);
  if (index < 0) {
    LogWarning("PROFILER::EndSample : id %d has no node", id);
    return;
  }
  PROFILE_NODE& node = state.nodes[static_cast<size_t>(index)];
  node.frameTime += Now() - start;
  node.calls += 1;
}

// An id without a node clears nothing, but the frame start still moves on.
void PROFILER::ResetFrame(int32_t id) {
  PROFILER_STATE& state = State();
  if (id == -1) {
    for (PROFILE_NODE& node : state.nodes) {
      node.frameTime = 0.0f;
      node.calls = 0;
    }
  } else {
    int32_t index = GetNodeIndex(id);
    if (index >= 0) {
      state.nodes[static_cast<size_t>(index)].frameTime = 0.0f;
      state.nodes[static_cast<size_t>(index)].calls = 0;
    }
  }
  state.previousFrameStart = state.frameStart;
  state.frameStart = Now();
}

void PROFILER::Update() {
  PROFILER_STATE& state = State();
  if (!state.enabled) return;
  float now = Now();
  // Must precede ResetFrame below, which zeroes frameTime.
  for (PROFILE_NODE& node : state.nodes) node.windowTime += node.frameTime;

  // The window closes with its tenth frame.
  if (++state.windowCounter >= WINDOW_FRAMES) {
    state.windowCounter = 0;
    float windowLength = now - state.windowStart;
    state.windowStart = now;
    for (PROFILE_NODE& node : state.nodes) {
      // With 2 ms in each of ten frames windowTime is 20 and the average 2; if the window lasted
      // 160 ms, the share is 20 * 100 / 160 = 12.5.
      node.average = node.windowTime / static_cast<float>(WINDOW_FRAMES);
      node.share = windowLength > 0.0f ? node.windowTime * 100.0f / windowLength : 0.0f;
      node.lastCalls = node.calls;
      node.windowTime = 0.0f;
      // Windows in which the node did not run are left out, or the minimum would drop to 0 and
      // stay there.
      if (node.average != 0.0f) {
        if (node.average < node.minimumAverage) node.minimumAverage = node.average;
        if (node.average > node.maximumAverage) node.maximumAverage = node.average;
      }
      if (node.share != 0.0f) {
        if (node.share < node.minimumShare) node.minimumShare = node.share;
        if (node.share > node.maximumShare) node.maximumShare = node.share;
      }
    }
  }
  ResetFrame(-1);
}

void PROFILER::ShowNode(const char* name) { SetDisplayedByName(name, true); }
void PROFILER::HideNode(const char* name) { SetDisplayedByName(name, false); }

void PROFILER::ShowAll() {
  for (PROFILE_NODE& node : State().nodes) SetDisplayed(node, true);
}

void PROFILER::HideAll() {
  for (PROFILE_NODE& node : State().nodes) SetDisplayed(node, false);
}

// The pointer refers into the nodes vector, so it must not be kept across Init, Clear, Reserve or
// AddNode.
const PROFILE_NODE* PROFILER::GetNode(int32_t index) {
  PROFILER_STATE& state = State();
  if (index < 0 || static_cast<size_t>(index) >= state.nodes.size()) return nullptr;
  return &state.nodes[static_cast<size_t>(index)];
}

int32_t PROFILER::GetNodeCount() { return static_cast<int32_t>(State().nodes.size()); }

int32_t PROFILER::GetNodeIndex(int32_t id) {
  PROFILER_STATE& state = State();
  if (id < 0 || static_cast<size_t>(id) >= state.idMap.size()) return -1;
  return state.idMap[static_cast<size_t>(id)];
}

int32_t PROFILER::GetRootCount() { return static_cast<int32_t>(State().roots.size()); }

int32_t PROFILER::GetRoot(int32_t i) {
  PROFILER_STATE& state = State();
  if (i < 0 || static_cast<size_t>(i) >= state.roots.size()) return -1;
  return state.roots[static_cast<size_t>(i)];
}

// Adds to what the totals already hold, so the caller sets their start values. The recursion ends
// because AddNode only accepts a parent declared earlier, which rules out cycles.
void PROFILER::SumSubtree(int32_t index, float& shareTotal, float& msTotal) {
  const PROFILE_NODE* node = GetNode(index);
  if (node == nullptr) return;
  for (int32_t child : node->children) SumSubtree(child, shareTotal, msTotal);
  shareTotal += node->share;
  msTotal += node->average;
}

// Update is what tests the flag here; BeginSample and EndSample record either way.
void PROFILER::SetEnabled(bool enabled) { State().enabled = enabled; }
bool PROFILER::IsEnabled() { return State().enabled; }
// Counts dropped samples too: 18 begun and none ended gives 15 + 1 + 2 = 18.
int32_t PROFILER::GetOpenSampleCount() { return State().top + 1 + State().overflow; }

}  // namespace VYN
