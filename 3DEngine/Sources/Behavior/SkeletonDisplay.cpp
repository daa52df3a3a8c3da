// The skeleton's display: its skin drawn item by item through the meshes
// (with the skeleton's palette, clusters, box and lights lent through the
// display record) or as skinned groups filled and submitted to the render
// pipeline once a frame, its shadow-caster display and the part passes.
#include <vector>

#include "3DEngine/Sources/Behavior/Controllers/EntityControllers/BlendShapeController.h"
#include "3DEngine/Sources/Behavior/Skeleton.h"
#include "3DEngine/Sources/Behavior/Skinning/Skin.h"
#include "3DEngine/Sources/Behavior/Skinning/SkinnedGroup.h"
#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Display/DisplayParameters.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/SkinMesh.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCore/Sources/Display/DisplayReferenceFactory.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/SkinnedGroupRef.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"

// Display gathers lights, tests visibility and then draws the skin's first-list items by one of
// two routes. The group route blends the bones into a render group's matrices, fills in lights,
// fog, weights and shadow maps, and submits the group. The mesh route lends the skeleton's data
// through the display record and lets the item draw itself. A skin flagged as groups sends its
// items down the first route; otherwise each item picks its own. Matrices must be computed before
// a group is submitted, and the loan must outlive the mesh calls that read it.
VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

constexpr uint32_t MESH_FLAG_CASTS_SHADOWS = 0x80;
constexpr uint32_t MESH_FLAG_OWN_SHADOWS = 0x2000;
constexpr int32_t SHADOW_MODE_MAPS = 2;

// Word 0 of the display record holds the node being displayed. A null context gives a null node,
// which the callers test for.
NODE* SkeletonDisplayNode(void* context) {
  return context != nullptr ? static_cast<VYN::DISPLAY_PARAMETERS*>(context)->GetPointer<NODE>(0) : nullptr;
}

// Lends the skeleton's drawing data to the meshes through the display
// record for the lifetime of the scope; the record's word is put back after.
class SKELETON_LOAN_SCOPE {
 public:
  // The loan is copied into the scope and the record gets the address of that copy, so a later
  // SetFirstCluster reaches the meshes without the record being written again.
  SKELETON_LOAN_SCOPE(VYN::DISPLAY_PARAMETERS* parameters, const SKIN_DRAW_LOAN& loan)
      : m_parameters(parameters), m_loan(loan) {
    if (m_parameters == nullptr) return;
    m_saved = m_parameters->GetWord(VYN::DISPLAY_PARAMETERS::WORD_SKIN_DRAW);
    m_parameters->SetPointer(VYN::DISPLAY_PARAMETERS::WORD_SKIN_DRAW, &m_loan);
  }
  ~SKELETON_LOAN_SCOPE() {
    if (m_parameters != nullptr) m_parameters->SetWord(VYN::DISPLAY_PARAMETERS::WORD_SKIN_DRAW, m_saved);
  }
  // A copied scope would leave the record pointing at the first scope's loan and would put the
  // saved word back twice.
  SKELETON_LOAN_SCOPE(const SKELETON_LOAN_SCOPE&) = delete;
  SKELETON_LOAN_SCOPE& operator=(const SKELETON_LOAN_SCOPE&) = delete;
  // Points the loan at the clusters of the item about to be drawn.
  void SetFirstCluster(int32_t first) { m_loan.firstCluster = first; }

 private:
  VYN::DISPLAY_PARAMETERS* m_parameters;
  SKIN_DRAW_LOAN m_loan;
  uintptr_t m_saved = 0;
};

// The render context's fog switch set for the time of a display.
class SKELETON_FOG_SCOPE {
 public:
  // The context is fetched once and kept, so the switch is restored on the context it was changed
  // on, even if another becomes current meanwhile.
  explicit SKELETON_FOG_SCOPE(bool on) : m_context(RENDER_MANAGER::CurrentContext()) {
    if (m_context == nullptr) return;
    m_saved = m_context->GetStateCache().IsFogEnabled();
    m_context->GetStateCache().SetFogEnable(on);
  }
  ~SKELETON_FOG_SCOPE() {
    if (m_context != nullptr) m_context->GetStateCache().SetFogEnable(m_saved);
  }
  SKELETON_FOG_SCOPE(const SKELETON_FOG_SCOPE&) = delete;
  SKELETON_FOG_SCOPE& operator=(const SKELETON_FOG_SCOPE&) = delete;

 private:
  RENDER_CONTEXT* m_context;
  bool m_saved = false;
};

// The group's fog from the render context's switch and parameters.
void SkeletonGroupFog(KCORE::SKINNED_GROUP_REF& group, bool on) {
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  if (context == nullptr || !on) {
    // Zeros are written when fog is off, so the group does not keep the fog of an earlier call.
    group.SetFog(false, 0.0f, 0.0f, COLOR(0u));
    return;
  }
  const RENDER_STATE_CACHE& cache = context->GetStateCache();
  group.SetFog(true, cache.GetFogStart(), cache.GetFogEnd(), COLOR(cache.GetFogColor()));
}

COLOR SkeletonPackedColour(const COLOR_FLOAT& c) {
  COLOR out(0u);
  out.FromColorFloat(c);
  return out;
}

// What the skeleton lends its meshes: its box, palette, first-list
// clusters and lights.
SKIN_DRAW_LOAN SkeletonLoan(const SKELETON& skeleton) {
  // The loan holds addresses into the skeleton, not copies, so the skeleton must outlive it.
  SKIN_DRAW_LOAN loan;
  loan.box = &skeleton.GetBoundingBox();
  loan.palette = &skeleton.GetPalette();
  loan.clusters = &skeleton.GetDynamicClusters(SKELETON::FIRST_LIST);
  loan.lightNodes = &skeleton.GetDynamicLightNodes();
  loan.dynamicLights = &skeleton.GetDynamicLightRecords();
  loan.staticLights = &skeleton.GetStaticLightRecords();
  return loan;
}

// Whether the item's mesh is a soft body whose solver works in world space.
bool SkeletonItemInWorldSpace(const SKIN_CLUSTER& item) {
  const SKIN_MESH* mesh = item.GetSkinMesh();
  return mesh != nullptr && mesh->IsSoftBodyWorldSpace();
}

// The first-list item at index item when it has a render group, with that
// group; null otherwise.
const SKIN_CLUSTER* SkeletonGroupItem(const SKELETON& skeleton, int32_t item, KCORE::SKINNED_GROUP_REF*& group) {
  // Cleared before any test, so a caller never sees a stale group after a null return.
  group = nullptr;
  const SKIN* skin = skeleton.GetSkinObject();
  const SKIN_CLUSTER* entry = skin != nullptr && item >= 0 && item < int32_t(skin->GetFirstList().size())
                                 ? skin->GetFirstList()[size_t(item)]
                                 : nullptr;
  const std::vector<SKINNED_GROUP*>& groups = skeleton.GetSkinnedGroups(SKELETON::FIRST_LIST);
  if (entry == nullptr || entry->groupIndex < 0 || entry->groupIndex >= int32_t(groups.size()) ||
      groups[size_t(entry->groupIndex)] == nullptr)
    return nullptr;
  group = groups[size_t(entry->groupIndex)]->GetRenderGroup();
  return group != nullptr ? entry : nullptr;
}

}  // namespace

bool SKELETON::ComputeItemMatrices(int32_t item) {
  KCORE::SKINNED_GROUP_REF* group = nullptr;
  const SKIN_CLUSTER* entry = SkeletonGroupItem(*this, item, group);
  if (entry == nullptr) return false;
  MATRIX inverse;
  // Inverted once here for all clusters; ComputeMatrix uses it to bring the bones into the node's
  // space.
  if (m_owner != nullptr) inverse.SetInverseAffine(m_owner->GetGlobalMatrix());
  // PrepareSkinnedGroup passes the same test to SetWorldSpace. The two must agree, or the node's
  // matrix would be applied twice or not at all.
  const bool worldSpace = SkeletonItemInWorldSpace(*entry);
  MATRIX* matrices = group->GetMatrices();
  const int32_t count = group->GetMatrixCount();
  for (const DYNAMIC_CLUSTER* cluster : m_clusters[FIRST_LIST]) {
    // The clusters of all items share one list, so those of other items are passed over. The
    // binding index then says which group matrix this cluster fills.
    if (cluster == nullptr || cluster->GetItemIndex() != item) continue;
    const int32_t binding = cluster->GetBindingIndex();
    // A binding beyond the group's matrices has nowhere to go.
    if (binding < 0 || binding >= count) continue;
    cluster->ComputeMatrix(inverse, m_palette, *entry, matrices[binding], worldSpace);
  }
  // True means that the item has a group, even when no cluster matched it.
  return true;
}

// Fills everything but the matrices, which ComputeItemMatrices must have written before, and
// submits the group. submitAll is true when the whole skin goes out as groups, false for a grouped
// item among meshes.
void SKELETON::PrepareSkinnedGroup(int32_t item, bool submitAll) {
  KCORE::SKINNED_GROUP_REF* group = nullptr;
  const SKIN_CLUSTER* entry = SkeletonGroupItem(*this, item, group);
  if (entry == nullptr) return;
  group->SetAmbients(SkeletonPackedColour(m_dynamicAmbient), SkeletonPackedColour(m_staticAmbient));
  if (submitAll) {
    group->GetLightsA() = m_dynamicLightRecords;
    group->GetLightsB() = m_dynamicLightRecords;
  } else {
    group->GetLightsA() = m_dynamicLightRecords;
    group->GetLightsB() = m_staticLightRecords;
  }
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  // Display's fog scope has already set the switch from the node's flag, so the context is asked
  // here and not the node.
  SkeletonGroupFog(*group, context != nullptr && context->GetStateCache().IsFogEnabled());
  if (m_owner != nullptr) group->SetWorldMatrix(&m_owner->UpdateGlobalMatrix());
  if (!submitAll) group->SetBoundingVolume(&m_box);
  // The matrices are in the node's space unless a soft body works in world
  // space; the group places its vertices by the world matrix accordingly.
  group->SetWorldSpace(SkeletonItemInWorldSpace(*entry));

  // Blend-shape weights from the controller registered under the mesh's key,
  // no more than either side holds.
  SKIN_MESH* mesh = entry->GetSkinMesh();
  if (group->GetWeightCount() > 0 && m_owner != nullptr) {
    // The cast gives null for a missing mesh as well as for one that is no blend shape; the
    // group's weights are then left alone.
    const auto* shape = dynamic_cast<const BLEND_SHAPE_ENTITY*>(mesh);
    ENTITY_CONTROLLER* controller = shape != nullptr ? m_owner->GetEntityController(shape->GetBlendShapeKey()) : nullptr;
    if (const auto* blend = dynamic_cast<const BLEND_SHAPE_CONTROLLER*>(controller)) {
      // Starting from zero gives a defined value to entries the controller does not write.
      std::vector<float> weights(size_t(group->GetWeightCount()), 0.0f);
      blend->CopyWeights(weights.data(), group->GetWeightCount());
      group->SetWeights(weights.data());
    }
  }

  FileGroupShadowMaps(*group);

  const uint32_t meshFlags = entry->GetMeshFlags();
  // The own-shadows bit takes effect only when the whole skin is submitted as groups.
  const bool own = submitAll && (meshFlags & MESH_FLAG_OWN_SHADOWS) != 0;
  const bool casts = (meshFlags & MESH_FLAG_CASTS_SHADOWS) != 0;
  group->SetOptions(casts, own);
  group->Submit(own ? 1 : 0);
}

void SKELETON::FileGroupShadowMaps(KCORE::SKINNED_GROUP_REF& group) const {
  // Cleared before the tests, so a group whose shadows are now hidden does not keep the maps of an
  // earlier submit.
  group.ClearShadowMaps();
  // With the fade on, shadows vanish once the coverage falls below the threshold: at a threshold
  // of 20, a coverage of 15 hides them and 20 still shows them. GetItemDrawFlags applies the same
  // test for the mesh route.
  const bool shown = m_shadowsEnabled && (!m_fadeShadowsByCoverage || !(m_coverageThreshold > m_screenCoverage));
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  if (!shown || context == nullptr || context->GetShadowMode() != SHADOW_MODE_MAPS || m_owner == nullptr) return;
  for (KCORE::SHADOW_MAP_LINK* link = m_owner->GetProjectedShadows(); link != nullptr; link = link->next)
    if (link->map != nullptr) group.AddShadowMap(link->map);
}

void SKELETON::SubmitSkinnedGroups() {
  const SKIN* skin = GetSkinObject();
  if (skin == nullptr) return;
  for (int32_t i = 0; i < int32_t(skin->GetFirstList().size()); ++i) PrepareSkinnedGroup(i, true);
}

void SKELETON::Display(void* context) {
  auto* parameters = static_cast<VYN::DISPLAY_PARAMETERS*>(context);
  NODE* node = SkeletonDisplayNode(context);
  SKIN* skin = GetSkinObject();
  if (skin != nullptr) {
    if (!skin->IsBound()) {
      // Binding may put a skin in m_boundSkin; when it does, the rest of the display works on that
      // one.
      EnsureSkinBound();
      skin = m_boundSkin != nullptr ? m_boundSkin : skin;
    }
    // Gathering comes before the visibility test, so a running light fade is not held up by the
    // skeleton being out of view.
    GatherLights(context);
    if (parameters != nullptr) parameters->SetFlag(1, false);
    if (!IsVisible(context)) return;

    SKELETON_FOG_SCOPE fog(node != nullptr && node->HasFlag(NODE::FLAG_FOG));
    const std::vector<SKIN_CLUSTER*>& items = skin->GetFirstList();
    if (skin->IsDrawnAsGroups()) {
      for (int32_t i = 0; i < int32_t(items.size()); ++i) ComputeItemMatrices(i);
      SubmitSkinnedGroups();
    } else {
      SKELETON_LOAN_SCOPE lent(parameters, SkeletonLoan(*this));
      const uint32_t drawFlags = GetItemDrawFlags();
      for (int32_t i = 0; i < int32_t(items.size()); ++i) {
        const SKIN_CLUSTER* item = items[size_t(i)];
        if (item == nullptr) continue;
        if (item->drawnAsGroup) {
          // A false result means no render group. The item is then not drawn at all, as the mesh
          // route is not tried for it.
          if (ComputeItemMatrices(i)) PrepareSkinnedGroup(i, false);
          continue;
        }
        // The lent cluster list covers all items, so the mesh must be told where its own clusters
        // begin before it draws.
        lent.SetFirstCluster(item->firstDynamicCluster);
        item->Display(context, m_clipping, m_dynamicAmbient, m_staticAmbient, i, drawFlags, &m_box);
      }
    }
  }
  if (node != nullptr) node->UpdateGlobalMatrix();
}

// Casters are submitted without a visibility test or a light gather; the box, the ambients and the
// lights are those left by earlier calls.
void SKELETON::DisplayShadowCaster(void* context) {
  auto* parameters = static_cast<VYN::DISPLAY_PARAMETERS*>(context);
  NODE* node = SkeletonDisplayNode(context);
  SKIN* skin = GetSkinObject();
  if (skin == nullptr) return;
  if (!skin->IsBound()) {
    EnsureSkinBound();
    skin = m_boundSkin != nullptr ? m_boundSkin : skin;
  }
  SKELETON_LOAN_SCOPE lent(parameters, SkeletonLoan(*this));
  const std::vector<SKIN_CLUSTER*>& items = skin->GetFirstList();
  for (int32_t i = 0; i < int32_t(items.size()); ++i) {
    const SKIN_CLUSTER* item = items[size_t(i)];
    if (item == nullptr) continue;
    if (item->drawnAsGroup) {
      KCORE::SKINNED_GROUP_REF* group = nullptr;
      if (SkeletonGroupItem(*this, i, group) == nullptr || !ComputeItemMatrices(i)) continue;
      group->SetAmbients(SkeletonPackedColour(m_dynamicAmbient), SkeletonPackedColour(m_staticAmbient));
      // No fog scope is active here, so the fog comes from the node's flag and not from the
      // context's switch.
      SkeletonGroupFog(*group, node != nullptr && node->HasFlag(NODE::FLAG_FOG));
      if (m_owner != nullptr) group->SetWorldMatrix(&m_owner->UpdateGlobalMatrix());
      group->SetBoundingVolume(&m_box);
      group->SetWorldSpace(SkeletonItemInWorldSpace(*item));
      FileGroupShadowMaps(*group);
      group->SubmitShadowCaster();
      continue;
    }
    lent.SetFirstCluster(item->firstDynamicCluster);
    item->SubmitShadowCaster(context, m_box, m_clipping, m_dynamicAmbient, m_staticAmbient);
  }
}

void SKELETON::DrawPrimitivePass1(NODE& node, int32_t primitive, int32_t item) {
  DrawItemPart(node, primitive, item);
}

void SKELETON::DrawPrimitivePass2(NODE& node, int32_t primitive, int32_t item) {
  DrawItemPart(node, primitive, item);
}

void SKELETON::DrawItemPart(NODE& node, int32_t primitive, int32_t item) {
  const SKIN* skin = GetSkinObject();
  if (skin == nullptr || item < 0 || item >= int32_t(skin->GetFirstList().size())) return;
  const SKIN_CLUSTER* entry = skin->GetFirstList()[size_t(item)];
  if (entry == nullptr) return;
  // A part pass is given a node but no display record, so one is built on the stack. It is
  // declared before the loan scope because that scope's destructor still writes to it.
  VYN::DISPLAY_PARAMETERS parameters;
  parameters.SetPointer(VYN::DISPLAY_PARAMETERS::WORD_CURRENT_NODE, &node);
  SKELETON_LOAN_SCOPE lent(&parameters, SkeletonLoan(*this));
  lent.SetFirstCluster(entry->firstDynamicCluster);
  entry->DrawPart(&parameters, m_clipping, m_dynamicAmbient, m_staticAmbient, primitive);
}

}  // namespace VYN::M3D
