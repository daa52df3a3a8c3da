// Moving the root of a 10,000-node scene tree and reading every node's
// global matrix, against the same tree kept as a parents-first flat array of
// glm::mat4 whose global matrices are recomputed as products in one pass.
// The engine's side is the real thing: nodes made through their class, the
// move through NODE::SetGlobalMatrix (one validity stamp on the root, found
// by the nodes below through their fathers), each read through
// NODE::GetGlobalMatrix (recomputed lazily, parents first).
// Matrices per second are reported for both; the summary gives the ratio.
// A third row runs the flat array's pass over the engine's own nodes (the
// same glm products, read from and written to the matrices inside the
// nodes, each found through a pointer kept per node). A fourth runs the flat
// array's own loop over records shaped like the nodes: as many bytes a
// record as a node, the two matrices where a node has them, the records
// side by side. It costs what the nodes' bytes cost and nothing else: what
// the third row and the engine take beyond it is code, not layout. Two more
// find each record at a place kept for it, as the engine finds each node
// through a pointer, the records side by side or lying as the engine's nodes
// lie (their order and the gaps between pool chunks): the same code, so what
// the second takes beyond the first is the nodes' order in memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "bench/BenchRatio.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/Database/DatabaseService.h"

namespace {

using VYN::COM_INSTANCE;
using VYN::MATRIX;
using VYN::VECTOR;
using VYN::M3D::NODE;

constexpr int kNodes = 10000;
constexpr int kFanOut = 4;

// Node i's father is (i - 1) / kFanOut: the array is parents first.
int FatherOf(int i) { return (i - 1) / kFanOut; }

MATRIX LocalOf(int i) {
  MATRIX m = MATRIX::IDENTITY;
  m.SetRotationY(0.001f * static_cast<float>(i % 97));
  m.SetTranslation(VECTOR(0.5f, 0.25f * static_cast<float>(i % 5), -0.125f));
  return m;
}

struct ENGINE_TREE {
  std::vector<COM_INSTANCE> references;
  std::vector<NODE*> nodes;
  ENGINE_TREE() {
    VYN::InitAllClassDescriptors();
    VYN::DATABASE_SERVICE::SetDatabankEnabled(false);
    for (int i = 0; i < kNodes; ++i) {
      references.emplace_back(NODE::GetClassDescriptor()->CreateInstance());
      nodes.push_back(NODE::From(references.back()));
      nodes.back()->SetLocalMatrix(LocalOf(i));
      if (i > 0) nodes[static_cast<size_t>(FatherOf(i))]->AttachChild(references.back(), false);
    }
  }
};

struct GLM_TREE {
  std::vector<int> fathers;
  std::vector<glm::mat4> locals;
  std::vector<glm::mat4> globals;
  GLM_TREE() : fathers(kNodes), locals(kNodes), globals(kNodes) {
    for (int i = 0; i < kNodes; ++i) {
      fathers[static_cast<size_t>(i)] = i > 0 ? FatherOf(i) : -1;
      const MATRIX m = LocalOf(i);
      // The engine's row-vector matrix is the column-vector matrix transposed:
      // the same 16 floats read as glm's columns.
      glm::mat4 g;
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) g[r][c] = m.m[r][c];
      locals[static_cast<size_t>(i)] = g;
    }
  }
};

// One frame of each side: the root moved to x = t, every node's global
// matrix read; the sum of the x translations answered.
float EngineFrame(ENGINE_TREE& tree, float t) {
  MATRIX root = MATRIX::IDENTITY;
  root.SetTranslation(VECTOR(t, 0.0f, 0.0f));
  tree.nodes[0]->SetGlobalMatrix(root);
  float sum = 0.0f;
  for (NODE* node : tree.nodes) sum += node->GetGlobalMatrix().m[3][0];
  return sum;
}

float GlmFrame(GLM_TREE& tree, float t) {
  tree.globals[0] = glm::translate(glm::mat4(1.0f), glm::vec3(t, 0.0f, 0.0f));
  float sum = tree.globals[0][3][0];
  for (size_t i = 1; i < tree.globals.size(); ++i) {
    tree.globals[i] = tree.globals[static_cast<size_t>(tree.fathers[i])] * tree.locals[i];
    sum += tree.globals[i][3][0];
  }
  return sum;
}

// The flat array's pass inside the engine's layout: the matrices of each
// node, found once through the node, hold the operands and the results.
struct IN_NODES_TREE {
  std::vector<int> fathers;
  std::vector<const float*> locals;
  std::vector<float*> globals;
  explicit IN_NODES_TREE(ENGINE_TREE& engine) : fathers(kNodes), locals(kNodes), globals(kNodes) {
    for (int i = 0; i < kNodes; ++i) {
      NODE* node = engine.nodes[static_cast<size_t>(i)];
      fathers[static_cast<size_t>(i)] = i > 0 ? FatherOf(i) : -1;
      locals[static_cast<size_t>(i)] = &node->GetLocalMatrix().m[0][0];
      globals[static_cast<size_t>(i)] = &node->GetGlobalMatrixPtr(0)->m[0][0];
    }
  }
};

glm::mat4 LoadMat4(const float* m) {
  glm::mat4 g;
  std::memcpy(static_cast<void*>(&g), m, sizeof g);
  return g;
}

float InNodesFrame(IN_NODES_TREE& tree, float t) {
  const glm::mat4 root = glm::translate(glm::mat4(1.0f), glm::vec3(t, 0.0f, 0.0f));
  std::memcpy(tree.globals[0], &root, sizeof root);
  float sum = root[3][0];
  for (size_t i = 1; i < tree.globals.size(); ++i) {
    const glm::mat4 g = LoadMat4(tree.globals[static_cast<size_t>(tree.fathers[i])]) * LoadMat4(tree.locals[i]);
    std::memcpy(tree.globals[i], &g, sizeof g);
    sum += g[3][0];
  }
  return sum;
}

// Records of a node's size with the local and global matrices at a node's
// offsets of them; fathers by index, as the flat array. The records lie
// side by side in the order of the array (the first starting where the first
// node does in a cache line), or where the engine's own nodes lie relative to
// the lowest of them: the nodes' pool hands out each chunk from its highest
// address down, so a walk in the order they were made reads each chunk
// backwards. Each record's place is kept too.
struct NODE_SHAPED_TREE {
  static constexpr size_t kStride = sizeof(NODE);
  std::vector<int> fathers;
  std::vector<size_t> places;
  std::vector<unsigned char> bytes;
  unsigned char* records = nullptr;
  size_t localAt = 0;
  size_t globalAt = 0;
  NODE_SHAPED_TREE(ENGINE_TREE& engine, bool asNodesLie) : fathers(kNodes), places(kNodes) {
    NODE* first = engine.nodes[0];
    const auto* node = reinterpret_cast<const unsigned char*>(first);
    localAt = static_cast<size_t>(reinterpret_cast<const unsigned char*>(&first->GetLocalMatrix()) - node);
    globalAt = static_cast<size_t>(reinterpret_cast<const unsigned char*>(first->GetGlobalMatrixPtr(0)) - node);
    const auto address = [&](int i) { return reinterpret_cast<uintptr_t>(engine.nodes[static_cast<size_t>(i)]); };
    uintptr_t lowest = address(0), highest = address(0);
    for (int i = 0; i < kNodes; ++i) {
      lowest = std::min(lowest, address(i));
      highest = std::max(highest, address(i));
    }
    for (int i = 0; i < kNodes; ++i)
      places[static_cast<size_t>(i)] = asNodesLie ? address(i) - lowest : static_cast<size_t>(i) * kStride;
    bytes.resize((asNodesLie ? highest - lowest : kStride * kNodes) + kStride + 64);
    const auto lead = ((asNodesLie ? lowest : reinterpret_cast<uintptr_t>(node)) -
                       reinterpret_cast<uintptr_t>(bytes.data())) & 63;
    records = bytes.data() + lead;
    for (int i = 0; i < kNodes; ++i) {
      fathers[static_cast<size_t>(i)] = i > 0 ? FatherOf(i) : -1;
      const MATRIX m = LocalOf(i);
      std::memcpy(records + places[static_cast<size_t>(i)] + localAt, &m, sizeof m);
    }
  }
  glm::mat4& Global(size_t i) { return *reinterpret_cast<glm::mat4*>(records + places[i] + globalAt); }
};

// The flat array's loop over the records: record i found i strides in
// (records side by side), or at its kept place as the engine's frame finds
// each node through its pointer (the same code whichever way they lie).
template <bool AT_PLACES>
float RecordsFrame(NODE_SHAPED_TREE& tree, float t) {
  unsigned char* records = tree.records;
  const size_t* places = tree.places.data();
  const size_t localAt = tree.localAt, globalAt = tree.globalAt;
  auto at = [&](size_t i) { return AT_PLACES ? places[i] : i * NODE_SHAPED_TREE::kStride; };
  auto local = [&](size_t i) -> const glm::mat4& {
    return *reinterpret_cast<const glm::mat4*>(records + at(i) + localAt);
  };
  auto global = [&](size_t i) -> glm::mat4& { return *reinterpret_cast<glm::mat4*>(records + at(i) + globalAt); };
  global(0) = glm::translate(glm::mat4(1.0f), glm::vec3(t, 0.0f, 0.0f));
  float sum = global(0)[3][0];
  for (size_t i = 1; i < tree.fathers.size(); ++i) {
    global(i) = global(static_cast<size_t>(tree.fathers[i])) * local(i);
    sum += global(i)[3][0];
  }
  return sum;
}

float NodeShapedFrame(NODE_SHAPED_TREE& tree, float t) { return RecordsFrame<false>(tree, t); }
float PlacedRecordsFrame(NODE_SHAPED_TREE& tree, float t) { return RecordsFrame<true>(tree, t); }

ENGINE_TREE& EngineTree() {
  static ENGINE_TREE tree;
  return tree;
}

GLM_TREE& GlmTree() {
  static GLM_TREE tree;
  return tree;
}

IN_NODES_TREE& InNodesTree() {
  static IN_NODES_TREE tree(EngineTree());
  return tree;
}

NODE_SHAPED_TREE& NodeShapedTree() {
  static NODE_SHAPED_TREE tree(EngineTree(), false);
  return tree;
}

NODE_SHAPED_TREE& NodesOrderTree() {
  static NODE_SHAPED_TREE tree(EngineTree(), true);
  return tree;
}

// The largest difference between an element of the global matrix a side
// keeps for each node and the flat array's.
template <class GLOBAL_OF>
float WorstDifference(GLOBAL_OF globalOf) {
  float worst = 0.0f;
  for (int i = 0; i < kNodes; ++i) {
    const float* e = globalOf(static_cast<size_t>(i));
    const glm::mat4& g = GlmTree().globals[static_cast<size_t>(i)];
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(e[r * 4 + c] - g[r][c]));
  }
  return worst;
}

float WorstNodeDifference() {
  return WorstDifference([](size_t i) { return &EngineTree().nodes[i]->GetGlobalMatrixPtr(0)->m[0][0]; });
}

// Every side computes the same global matrices: every element of every node
// compared once before measuring. The pass inside the nodes goes first: the
// engine's frame after it moves the root again and recomputes every node.
bool SameMatrices() {
  const float t = 0.37f;
  GlmFrame(GlmTree(), t);
  InNodesFrame(InNodesTree(), t);
  const float inNodes = WorstNodeDifference();
  NodeShapedFrame(NodeShapedTree(), t);
  const float nodeShaped = WorstDifference([](size_t i) { return &NodeShapedTree().Global(i)[0][0]; });
  PlacedRecordsFrame(NodesOrderTree(), t);
  const float nodesOrder = WorstDifference([](size_t i) { return &NodesOrderTree().Global(i)[0][0]; });
  EngineFrame(EngineTree(), t);
  for (NODE* node : EngineTree().nodes) node->GetGlobalMatrix();
  const float engine = WorstNodeDifference();
  std::printf(
      "largest matrix element difference engine / glm: %g; glm inside the nodes / glm: %g; glm over node-shaped "
      "records / glm: %g; the same, the records lying as the nodes lie / glm: %g\n",
      static_cast<double>(engine), static_cast<double>(inNodes), static_cast<double>(nodeShaped),
      static_cast<double>(nodesOrder));
  return engine <= 1e-4f && inNodes <= 1e-4f && nodeShaped <= 1e-4f && nodesOrder <= 1e-4f;
}

// One side's frames, the root moved a little further each time.
template <typename TREE, TREE& (*TREE_OF)(), float (*FRAME)(TREE&, float)>
void MoveRootReadAll(benchmark::State& state) {
  TREE& tree = TREE_OF();
  float t = 0.0f;
  for (auto _ : state) {
    t += 0.01f;
    benchmark::DoNotOptimize(FRAME(tree, t));
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}

void BM_Engine_MoveRootReadAll(benchmark::State& state) {
  MoveRootReadAll<ENGINE_TREE, EngineTree, EngineFrame>(state);
}
void BM_Glm_MoveRootReadAll(benchmark::State& state) { MoveRootReadAll<GLM_TREE, GlmTree, GlmFrame>(state); }
// The engine's frame after this one recomputes every node (the root moved
// invalidates them all), so the matrices written here change nothing of it.
void BM_GlmInNodes_MoveRootReadAll(benchmark::State& state) {
  MoveRootReadAll<IN_NODES_TREE, InNodesTree, InNodesFrame>(state);
}
void BM_GlmNodeShaped_MoveRootReadAll(benchmark::State& state) {
  MoveRootReadAll<NODE_SHAPED_TREE, NodeShapedTree, NodeShapedFrame>(state);
}
void BM_GlmPlacedSideBySide_MoveRootReadAll(benchmark::State& state) {
  MoveRootReadAll<NODE_SHAPED_TREE, NodeShapedTree, PlacedRecordsFrame>(state);
}
void BM_GlmPlacedAsNodesLie_MoveRootReadAll(benchmark::State& state) {
  MoveRootReadAll<NODE_SHAPED_TREE, NodesOrderTree, PlacedRecordsFrame>(state);
}

BENCHMARK(BM_Engine_MoveRootReadAll);
BENCHMARK(BM_Glm_MoveRootReadAll);
BENCHMARK(BM_GlmInNodes_MoveRootReadAll);
BENCHMARK(BM_GlmNodeShaped_MoveRootReadAll);
BENCHMARK(BM_GlmPlacedSideBySide_MoveRootReadAll);
BENCHMARK(BM_GlmPlacedAsNodesLie_MoveRootReadAll);

}  // namespace

int main(int argc, char** argv) {
  if (!SameMatrices()) {
    std::fprintf(stderr, "the sides compute different matrices: nothing measured\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  VYN::BENCH::RATIO_REPORTER reporter("BM_Engine_MoveRootReadAll", "BM_Glm_MoveRootReadAll",
                                      "engine / flat glm::mat4 products");
  reporter.AddRatio("BM_GlmNodeShaped_MoveRootReadAll", "BM_Glm_MoveRootReadAll",
                    "flat glm loop over node-shaped records / flat glm::mat4 products (the layout's floor)");
  reporter.AddRatio("BM_GlmPlacedAsNodesLie_MoveRootReadAll", "BM_GlmPlacedSideBySide_MoveRootReadAll",
                    "node-shaped records found at their places, lying as the nodes lie / side by side (the order's "
                    "part)");
  reporter.AddRatio("BM_Engine_MoveRootReadAll", "BM_GlmPlacedAsNodesLie_MoveRootReadAll",
                    "engine / node-shaped records found at their places, lying as the nodes lie");
  reporter.AddRatio("BM_GlmInNodes_MoveRootReadAll", "BM_Glm_MoveRootReadAll",
                    "glm products inside the engine's nodes, through pointers / flat glm::mat4 products");
  reporter.AddRatio("BM_Engine_MoveRootReadAll", "BM_GlmInNodes_MoveRootReadAll",
                    "engine / glm products inside the engine's nodes");
  reporter.AddRatio("BM_Engine_MoveRootReadAll", "BM_GlmNodeShaped_MoveRootReadAll",
                    "engine / flat glm loop over node-shaped records (the code's part)");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
