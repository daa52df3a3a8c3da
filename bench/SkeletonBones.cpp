// Updating the bones of 1,000 skeleton nodes of 60 bones each, against a
// plain parents-first array walk of glm::mat4 with the same two products per
// bone (pose and rest, then the father's global). The engine's side is the
// real thing: skeleton nodes built from a joint tree through their class,
// each moved (its global matrix invalidated) and recomputed through
// SKL_NODE::RecomputeBones (the global matrix refreshed, then one pass over
// the bone array). Bones per second are reported for both; the summary
// gives the ratio.
#include <benchmark/benchmark.h>

#include "bench/BenchRatio.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "3DEngine/Sources/Behavior/Skeleton.h"
#include "3DEngine/Sources/SceneGraph/Entities/Joint/Joint.h"
#include "3DEngine/Sources/SceneGraph/Node/SklNode.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/Database/DatabaseService.h"

namespace {

using VYN::COM_INSTANCE;
using VYN::MATRIX;
using VYN::QUATERNION;
using VYN::VECTOR;
using VYN::M3D::JOINT;
using VYN::M3D::NODE;
using VYN::M3D::SKL_NODE;

constexpr int kSkeletons = 1000;
constexpr int kBones = 60;
constexpr int kFanOut = 3;

MATRIX RestOf(int i) {
  MATRIX m = MATRIX::IDENTITY;
  m.SetRotationY(0.01f * static_cast<float>(i % 13));
  m.SetTranslation(VECTOR(0.1f * static_cast<float>(i % 3), 1.0f, 0.05f));
  return m;
}

MATRIX PoseOf(int i) {
  MATRIX m = MATRIX::IDENTITY;
  m.SetRotation(QUATERNION(VECTOR(1.0f, 0.0f, 0.0f), 0.02f * static_cast<float>(i % 7)));
  return m;
}

glm::mat4 ToGlm(const MATRIX& m) {
  // The engine's row-vector matrix is the column-vector matrix transposed:
  // the same 16 floats read as glm's columns.
  glm::mat4 g;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) g[r][c] = m.m[r][c];
  return g;
}

struct ENGINE_SKELETONS {
  std::vector<COM_INSTANCE> held;
  std::vector<SKL_NODE*> nodes;
  ENGINE_SKELETONS() {
    VYN::InitAllClassDescriptors();
    VYN::DATABASE_SERVICE::SetDatabankEnabled(false);
    // One joint tree: joint i hangs from joint (i - 1) / kFanOut.
    held.emplace_back(NODE::GetClassDescriptor()->CreateInstance());
    NODE* root = NODE::From(held.back());
    std::vector<NODE*> joints;
    for (int i = 0; i < kBones; ++i) {
      held.emplace_back(NODE::GetClassDescriptor()->CreateInstance());
      NODE* node = NODE::From(held.back());
      COM_INSTANCE joint(JOINT::GetClassDescriptor()->CreateInstance());
      node->SetEntityReference(joint);
      node->SetLocalMatrix(RestOf(i));
      (i == 0 ? root : joints[static_cast<size_t>((i - 1) / kFanOut)])->AttachChild(held.back(), false);
      joints.push_back(node);
    }
    // Bone indices are the joints' depth-first positions, as the data has
    // them.
    int32_t next = 0;
    std::vector<NODE*> pending = {joints[0]};
    while (!pending.empty()) {
      NODE* node = pending.back();
      pending.pop_back();
      dynamic_cast<JOINT*>(node->GetEntity())->SetBoneIndex(next++);
      for (int32_t c = node->GetChildCount() - 1; c >= 0; --c) pending.push_back(node->GetChild(c));
    }
    for (int s = 0; s < kSkeletons; ++s) {
      held.emplace_back(SKL_NODE::GetClassDescriptor()->CreateInstance());
      auto* skeleton = dynamic_cast<SKL_NODE*>(NODE::From(held.back()));
      root->ReplaceEntityWithSkeletonInstance(held.back());
      for (int b = 0; b < kBones; ++b) skeleton->GetBones(0)[b].pose = PoseOf(b);
      nodes.push_back(skeleton);
    }
  }
};

struct GLM_SKELETONS {
  std::vector<int> parents;
  std::vector<glm::mat4> rests, poses;
  std::vector<glm::mat4> roots;
  std::vector<glm::mat4> globals;
  explicit GLM_SKELETONS(const SKL_NODE& model)
      : parents(kBones), rests(kBones), poses(kBones), roots(kSkeletons, glm::mat4(1.0f)),
        globals(static_cast<size_t>(kSkeletons) * kBones) {
    for (int b = 0; b < kBones; ++b) {
      const VYN::M3D::SKL_CHILD& bone = model.GetBones(0)[b];
      parents[static_cast<size_t>(b)] = bone.parent;
      rests[static_cast<size_t>(b)] = ToGlm(bone.rest);
      poses[static_cast<size_t>(b)] = ToGlm(bone.pose);
    }
  }
};

ENGINE_SKELETONS& Engine() {
  static ENGINE_SKELETONS skeletons;
  return skeletons;
}

void BM_Engine_SkeletonBones(benchmark::State& state) {
  ENGINE_SKELETONS& skeletons = Engine();
  float t = 0.0f;
  for (auto _ : state) {
    t += 0.01f;
    float sum = 0.0f;
    for (SKL_NODE* node : skeletons.nodes) {
      node->SetLocalPosition(VECTOR(t, 0.0f, 0.0f));
      node->RecomputeBones();
      sum += node->GetBones(0)[kBones - 1].global.m[3][1];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kSkeletons * kBones);
}

void BM_Glm_SkeletonBones(benchmark::State& state) {
  static GLM_SKELETONS skeletons(*Engine().nodes[0]);
  float t = 0.0f;
  for (auto _ : state) {
    t += 0.01f;
    float sum = 0.0f;
    for (int s = 0; s < kSkeletons; ++s) {
      glm::mat4& root = skeletons.roots[static_cast<size_t>(s)];
      root = glm::translate(glm::mat4(1.0f), glm::vec3(t, 0.0f, 0.0f));
      glm::mat4* globals = &skeletons.globals[static_cast<size_t>(s) * kBones];
      for (int b = 0; b < kBones; ++b) {
        const int p = skeletons.parents[static_cast<size_t>(b)];
        const glm::mat4 local = skeletons.rests[static_cast<size_t>(b)] * skeletons.poses[static_cast<size_t>(b)];
        globals[b] = (p >= 0 ? globals[p] : root) * local;
      }
      sum += globals[kBones - 1][3][1];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kSkeletons * kBones);
}

BENCHMARK(BM_Engine_SkeletonBones);
BENCHMARK(BM_Glm_SkeletonBones);

}  // namespace

int main(int argc, char** argv) {
  return VYN::BENCH::RunWithRatio(argc, argv, "BM_Engine_SkeletonBones", "BM_Glm_SkeletonBones", "engine / glm::mat4 array walk");
}
