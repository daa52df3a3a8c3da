// The node's three shadow record chains as the meshes file their display
// references into them: the lit chain (the lights projected onto the node:
// the records' receiver lists), the caster chain (the records the node casts
// into: their caster lists) and the pass chain (the records' second caster
// lists). Installed into the meshes' display hooks when the engine starts.

#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshHooks.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCore/Sources/Display/DisplayReferenceFactory.h"
#include "KernelCore/Sources/Display/ShadowMapRef.h"
#include "KernelCore/Sources/Math/Obb.h"

namespace VYN::M3D {

namespace {

bool NodeHasLitOrCasterRecords(NODE& node) {
  return node.GetProjectedShadows() != nullptr || node.GetCasterShadowsA() != nullptr;
}

bool NodeHasPassRecords(NODE& node) { return node.GetCasterShadowsB() != nullptr; }

// The reference at the head of one list of every record of the chain; the
// records are in use from then on.
void FileIntoChain(KCORE::SHADOW_MAP_LINK* chain, KCORE::GEOMETRY_REF* reference, int32_t list) {
  for (KCORE::SHADOW_MAP_LINK* link = chain; link != nullptr; link = link->next) {
    if (link->map == nullptr) continue;
    link->map->AddToList(list, reference);
    link->map->SetFree(false);
  }
}

void NodeLinkReference(NODE& node, KCORE::GEOMETRY_REF* reference, bool blended, bool passRecords,
                       bool passFlag) {
  if (reference == nullptr) return;
  using MAP = KCORE::SHADOW_MAP_REF;
  FileIntoChain(node.GetProjectedShadows(), reference, blended ? MAP::LIST_F : MAP::LIST_C);
  FileIntoChain(node.GetCasterShadowsA(), reference, blended ? MAP::LIST_D : MAP::LIST_A);
  if (!passRecords) return;
  FileIntoChain(node.GetCasterShadowsB(), reference, blended ? MAP::LIST_E : MAP::LIST_B);
  // The pass records accumulate the mesh's flag in their flag byte.
  for (KCORE::SHADOW_MAP_LINK* link = node.GetCasterShadowsB(); link != nullptr; link = link->next)
    if (link->map != nullptr) link->map->AddPassFlag(passFlag);
}

void NodeComputeEntityLighting(NODE& node, const KCORE::OBB& worldBox, const std::vector<COM_INSTANCE>& lights,
                               const FRUSTRUM& frustum) {
  std::vector<NODE*> lightNodes;
  lightNodes.reserve(lights.size());
  for (const COM_INSTANCE& light : lights)
    if (NODE* lightNode = NODE::From(light)) lightNodes.push_back(lightNode);
  node.ComputeEntityLighting(worldBox, lightNodes, frustum, 0, 1.0f);
}

}  // namespace

void InstallNodeShadowRecordHooks() {
  MESH_DISPLAY_HOOKS hooks = GetMeshDisplayHooks();
  hooks.hasLitOrCasterRecords = &NodeHasLitOrCasterRecords;
  hooks.hasPassRecords = &NodeHasPassRecords;
  hooks.linkReference = &NodeLinkReference;
  hooks.computeEntityLighting = &NodeComputeEntityLighting;
  InstallMeshDisplayHooks(hooks);
}

}  // namespace VYN::M3D
