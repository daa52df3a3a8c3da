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
// nodes): the part of the ratio that the nodes' layout accounts for. What
// the engine takes beyond that row is its code's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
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
  std::memcpy(&g, m, sizeof g);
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

// The largest difference between an element of a node's global matrix and
// the flat array's.
float WorstDifference() {
  float worst = 0.0f;
  for (int i = 0; i < kNodes; ++i) {
    const float* e = &EngineTree().nodes[static_cast<size_t>(i)]->GetGlobalMatrixPtr(0)->m[0][0];
    const glm::mat4& g = GlmTree().globals[static_cast<size_t>(i)];
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(e[r * 4 + c] - g[r][c]));
  }
  return worst;
}

// Every side computes the same global matrices: every element of every node
// compared once before measuring. The pass inside the nodes goes first: the
// engine's frame after it moves the root again and recomputes every node.
bool SameMatrices() {
  const float t = 0.37f;
  GlmFrame(GlmTree(), t);
  InNodesFrame(InNodesTree(), t);
  const float inNodes = WorstDifference();
  EngineFrame(EngineTree(), t);
  for (NODE* node : EngineTree().nodes) node->GetGlobalMatrix();
  const float engine = WorstDifference();
  std::printf("largest matrix element difference engine / glm: %g; glm inside the nodes / glm: %g\n",
              static_cast<double>(engine), static_cast<double>(inNodes));
  return engine <= 1e-4f && inNodes <= 1e-4f;
}

void BM_Engine_MoveRootReadAll(benchmark::State& state) {
  ENGINE_TREE& tree = EngineTree();
  float t = 0.0f;
  for (auto _ : state) {
    t += 0.01f;
    benchmark::DoNotOptimize(EngineFrame(tree, t));
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}

void BM_Glm_MoveRootReadAll(benchmark::State& state) {
  GLM_TREE& tree = GlmTree();
  float t = 0.0f;
  for (auto _ : state) {
    t += 0.01f;
    benchmark::DoNotOptimize(GlmFrame(tree, t));
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}

// The engine's frame after this one recomputes every node (the root moved
// invalidates them all), so the matrices written here change nothing of it.
void BM_GlmInNodes_MoveRootReadAll(benchmark::State& state) {
  IN_NODES_TREE& tree = InNodesTree();
  float t = 0.0f;
  for (auto _ : state) {
    t += 0.01f;
    benchmark::DoNotOptimize(InNodesFrame(tree, t));
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}

BENCHMARK(BM_Engine_MoveRootReadAll);
BENCHMARK(BM_Glm_MoveRootReadAll);
BENCHMARK(BM_GlmInNodes_MoveRootReadAll);

}  // namespace

int main(int argc, char** argv) {
  if (!SameMatrices()) {
    std::fprintf(stderr, "the sides compute different matrices: nothing measured\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  VYN::BENCH::RATIO_REPORTER reporter("BM_Engine_MoveRootReadAll", "BM_Glm_MoveRootReadAll",
                                      "engine / flat glm::mat4 products");
  reporter.AddRatio("BM_GlmInNodes_MoveRootReadAll", "BM_Glm_MoveRootReadAll",
                    "glm products inside the engine's nodes / flat glm::mat4 products (the layout's floor)");
  reporter.AddRatio("BM_Engine_MoveRootReadAll", "BM_GlmInNodes_MoveRootReadAll",
                    "engine / glm products inside the engine's nodes (the code's part)");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
