// The mesh's side of a skin item that is not a skinned group: the subset
// mapping made when a skeleton binds the skin, and the draws a skin cluster
// asks for, built from what the skeleton lends the display parameters
// (SKIN_DRAW_LOAN) and handed to the mesh's skinned draws.
#include <algorithm>
#include <vector>

#include "3DEngine/Sources/Behavior/LodHier.h"
#include "3DEngine/Sources/Behavior/Skinning/Skin.h"
#include "3DEngine/Sources/Display/DisplayParameters.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/Mesh.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshHooks.h"
#include "KernelCore/Sources/Display/LightSource.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

const SKIN_DRAW_LOAN* SkinDrawLoanOf(const VYN::DISPLAY_PARAMETERS& parameters) {
  return parameters.GetPointer<const SKIN_DRAW_LOAN>(VYN::DISPLAY_PARAMETERS::WORD_SKIN_DRAW);
}

// The skin parameters of one call with the storage their subsets point
// into: one subset per cluster of the drawn item, in binding order; the
// poses of a cluster's bones (null for an index outside the skeleton's
// bones, which the draw then refuses).
struct SKIN_DRAW_FRAME {
  MESH_SKIN_PARAMETERS skin;
  std::vector<MESH_SKIN_SUBSET> subsets;
  std::vector<const MATRIX*> poses;

  explicit SKIN_DRAW_FRAME(VYN::DISPLAY_PARAMETERS& parameters) {
    skin.node = parameters.GetPointer<NODE>(VYN::DISPLAY_PARAMETERS::WORD_CURRENT_NODE);
    const SKIN_DRAW_LOAN* loan = SkinDrawLoanOf(parameters);
    if (loan == nullptr) return;
    skin.volume = loan->box;
    skin.noCulling = loan->noCulling;
    if (loan->palette != nullptr && !loan->palette->empty()) {
      skin.boneMatrices = loan->palette->data();
      skin.boneMatrixCount = int32_t(loan->palette->size());
    }
    if (loan->dynamicLights != nullptr)
      for (const KCORE::LIGHT_SOURCE& record : *loan->dynamicLights) skin.dynamicLights.push_back(&record);
    if (loan->staticLights != nullptr)
      for (const KCORE::LIGHT_SOURCE& record : *loan->staticLights) skin.staticLights.push_back(&record);
    CollectSubsets(*loan);
  }

  void CollectSubsets(const SKIN_DRAW_LOAN& loan) {
    if (loan.clusters == nullptr || loan.firstCluster < 0) return;
    const std::vector<DYNAMIC_CLUSTER*>& clusters = *loan.clusters;
    // The item's clusters follow one another from its first; they end where
    // another item's begin. Each one's subset sits at its binding index (a
    // binding without a cluster has no bones and is not drawn).
    const size_t begin = size_t(loan.firstCluster);
    size_t end = begin;
    size_t poseCount = 0;
    int32_t bindings = 0;
    while (end < clusters.size() && clusters[end] != nullptr &&
           clusters[end]->GetItemIndex() == clusters[begin]->GetItemIndex() && clusters[end]->GetBindingIndex() >= 0) {
      poseCount += size_t(clusters[end]->GetCount() > 0 ? clusters[end]->GetCount() : 0);
      bindings = std::max(bindings, clusters[end]->GetBindingIndex() + 1);
      ++end;
    }
    poses.reserve(poseCount);
    subsets.resize(size_t(bindings));
    for (size_t c = begin; c < end; ++c) {
      const DYNAMIC_CLUSTER& cluster = *clusters[c];
      const int32_t* indices = cluster.GetBoneIndices();
      const size_t first = poses.size();
      for (int32_t k = 0; k < cluster.GetCount(); ++k) {
        const int32_t bone = indices != nullptr ? indices[k] : -1;
        const bool inside = cluster.GetBones() != nullptr && bone >= 0 && bone < cluster.GetBoneCount();
        poses.push_back(inside ? &cluster.GetBones()[bone].global : nullptr);
      }
      MESH_SKIN_SUBSET& subset = subsets[size_t(cluster.GetBindingIndex())];
      subset.bonePoses = poses.data() + first;
      subset.boneIndices = indices;
      subset.boneCount = cluster.GetCount();
    }
    skin.subsets = subsets.empty() ? nullptr : subsets.data();
    skin.subsetCount = int32_t(subsets.size());
  }
};

}  // namespace

void MESH::AppendClusterSubsets(const DYNAMIC_CLUSTER& cluster, const std::vector<MATRIX>&) {
  AppendSubset(cluster.GetBindingIndex(), cluster.GetBoneIndices(), cluster.GetCount());
}

void MESH::DrawSkinItem(void* context, int32_t item) {
  if (context == nullptr) return;
  SKIN_DRAW_FRAME frame(*static_cast<VYN::DISPLAY_PARAMETERS*>(context));
  if (frame.skin.node == nullptr) return;
  DisplaySkinnedGeometry(frame.skin, item);
}

void MESH::DrawSkinItemPart(void* context, int32_t primitive) {
  if (context == nullptr) return;
  SKIN_DRAW_FRAME frame(*static_cast<VYN::DISPLAY_PARAMETERS*>(context));
  if (frame.skin.node == nullptr) return;
  DisplayGeometryPart(primitive, frame.skin);
}

void MESH::CastSkinItemShadowVolumes(void* context, const KCORE::AABB*) {
  if (context == nullptr) return;
  auto& parameters = *static_cast<VYN::DISPLAY_PARAMETERS*>(context);
  const SKIN_DRAW_LOAN* loan = SkinDrawLoanOf(parameters);
  if (loan == nullptr || loan->lightNodes == nullptr) return;
  CastShadowVolumes(parameters, *loan->lightNodes, 0);
}

void MESH::SubmitSkinItemShadowCaster(void* context, const KCORE::AABB& box) {
  if (context == nullptr) return;
  auto& parameters = *static_cast<VYN::DISPLAY_PARAMETERS*>(context);
  SKIN_DRAW_FRAME frame(parameters);
  SubmitShadowCaster(parameters, box, &frame.skin);
}

}  // namespace VYN::M3D
