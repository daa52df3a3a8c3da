#pragma once
// M3D::SKELETON (class 2013, entity kind 6): the entity of a skeleton node,
// or of a plain node under which joint nodes were copied into a bone tree.
// It holds what building a skeleton fills in (the owner node, the contact
// joints with their heights, the matrix palette, the 23 special slots, the
// bone shapes of a skeleton on a plain node) and what turns the bones into a
// drawn and touchable character: the skin bound to it with one dynamic
// cluster per static cluster, the skinned groups and material lists of its
// items, the soft meshes registered with the physics code, its bounds and
// bounding cylinder, the ray test and material replacement, script methods
// 16 to 33. Its chunk ("SKELETON" v1) carries nothing.
//
// Slot numbers outside 0 to 22 store nothing and answer null or false; an
// empty slot answers -1 to methods 16 to 28 and hands no collider. A skin
// item whose static clusters name a bone the owner does not have is not
// bound (logged); items without a mesh are skipped; a skin on a skeleton of
// a plain node binds no clusters. Main thread only.

#include <cstdint>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "3DEngine/Sources/SceneGraph/Entities/Skeleton/Bone.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/KeptScriptWords.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/ColorFloat.h"
#include "KernelCore/Sources/Math/Matrix.h"

namespace VYN {
class RAY_CAST_PARAMETERS;
namespace KCORE {
class CYLINDER;
class IMAGE_LAYOUT;
class IO_STREAM;
class LIGHT_SOURCE;
class SKINNED_GROUP_REF;
}  // namespace KCORE
namespace M3D {

class ZONE;
struct SKL_CHILD;
class DYNAMIC_CLUSTER;
class SKIN;
class SKINNED_GROUP;

class SKELETON : public ENTITY_ABC, public SKELETON_ENTITY {
 public:
  static constexpr int32_t CLASS_ID = 2013;
  static constexpr int32_t SPECIAL_SLOTS = 23;
  static constexpr int32_t NO_SPECIAL_SLOT = 24;

  static constexpr int32_t FIRST_METHOD = 16;
  static constexpr int32_t LAST_METHOD = 33;
  static constexpr int32_t FIRST_LIST = 0;
  static constexpr int32_t SECOND_LIST = 1;

  SKELETON(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~SKELETON() override;
  SKELETON_ENTITY* GetSkeletonEntity() override { return this; }

  void ReleaseReferences() override;
  // After a raw load: the stored skin id becomes a reference.
  void InstanciateReferences(int32_t value) override;
  // Marks the nodes above it (node flag 0x20000) as holding an entity that
  // takes a per-frame update.
  bool NeedsUpdate() override { return true; }
  // Sets *descend to 1. No skin, a segment that misses the box or hits it
  // beyond the query's distance: no hit; otherwise the skin's ray test in
  // the node's space.
  bool RayCast(RAY_CAST_PARAMETERS& query, bool* descend) override;

  // ---- SKELETON_ENTITY ----
  bool IsDynamic() const override { return m_dynamic != 0; }
  // The communicator of the blend shape of key i, null when none.
  void* FindBlendShape(int32_t i) override;
  BLEND_SHAPE_ENTITY* FindBlendShapeWithKey(int32_t key) override;
  int32_t GetSkinMeshCount() const override;
  COM_INSTANCE GetSkinMesh(int32_t i, int32_t& geometryCount) const override;

  // ---- skin ----
  // Detaches, stores the skin, registers the soft meshes, builds the
  // skinned groups and material lists, lists the blend shapes with the
  // display manager and the skeleton with the behaviour manager, builds the
  // dynamic clusters and marks the skin bound.
  void BindSkin(NODE* node, SKIN* skin);
  // Stores the skin, registers the soft meshes, builds the skinned groups
  // and the material lists; nothing else.
  void AttachSkin(NODE* node, const COM_INSTANCE& skin);
  // Binds a skin whose object exists and is not bound to this skeleton.
  void EnsureSkinBound();
  // The applied skin forgotten and both dynamic-cluster lists emptied, so
  // that the next EnsureSkinBound applies the skin again.
  void ClearSkinClusters() {
    DeleteClusters();
    m_boundSkin = nullptr;
  }
  void DetachSkin();
  const COM_INSTANCE& GetSkin() const { return m_skin; }
  void SetSkinReference(const COM_INSTANCE& skin) { m_skin = skin; }
  // The loaded skin object, or null.
  SKIN* GetSkinObject() const;
  SKIN* GetBoundSkin() const { return m_boundSkin; }
  const std::vector<DYNAMIC_CLUSTER*>& GetDynamicClusters(int32_t list) const { return m_clusters[list & 1]; }
  const std::vector<SKINNED_GROUP*>& GetSkinnedGroups(int32_t list) const { return m_groups[list & 1]; }
  const std::vector<COM_INSTANCE>& GetMaterials(int32_t list) const { return m_materials[list & 1]; }
  const std::vector<std::vector<COM_INSTANCE>>& GetItemMaterials(int32_t list) const {
    return m_itemMaterials[list & 1];
  }
  bool NeedsDynamicLights() const { return m_needsDynamicLights; }
  bool NeedsStaticLights() const { return m_needsStaticLights; }
  // Each first-list dynamic cluster's blended matrix into out (resized),
  // with the owner node's current global matrix.
  void BlendClusters(std::vector<MATRIX>& out) const;
  void ClearSkinnedGroupMarks();
  void ClearSkinnedGroupLights();
  void ClearSkinnedGroups();

  // ---- soft meshes ----
  void RegisterSoftMeshes(NODE* node);
  void SuspendSoftMeshes();
  void ResumeSoftMeshes();
  const std::vector<COM_INSTANCE>& GetSoftMeshes() const { return m_softMeshes; }

  // ---- materials ----
  void ReplaceMaterial(const COM_INSTANCE& old, const COM_INSTANCE& replacement);
  void ReplaceMaterialAt(const COM_INSTANCE& replacement, int32_t index);

  // ---- bounds ----
  // When the bounds are dirty: the box around the bones of the node (when
  // one is given) grown by the skin's margin; the bounds are clean after.
  void UpdateBoundingVolume(NODE* node);
  const KCORE::AABB& GetBoundingBox() const { return m_box; }
  void SetBoundingBox(const KCORE::AABB& box) { m_box = box; }
  void SetBoundsDirty(bool on) { m_boundsDirty = on; }
  bool IsBoundsDirty() const { return m_boundsDirty; }
  void SetLightsGathered(bool on) { m_lightsGathered = on; }
  bool AreLightsGathered() const { return m_lightsGathered; }
  // The box from the node and the reference bone (slot 1).
  void ComputeBoundingBox(KCORE::AABB& box, NODE* node) const;
  // Created at the node's position (radius 30, height 200) on the first
  // call; later calls move it (radius 35, height from the reference bone)
  // and answer null without a reference bone.
  KCORE::CYLINDER* GetBoundingCylinder(NODE* node);
  static constexpr float BOUNDING_CYLINDER_RADIUS = 35.0f;
  // Whether the made cylinder already holds what a refresh at the position
  // with the height would write (a standing skeleton asked again).
  bool IsCylinderInPlace(const VECTOR& position, float height) const;
  // The cylinder as the last GetBoundingCylinder left it; null before the
  // first.
  const KCORE::CYLINDER* GetMadeBoundingCylinder() const { return m_cylinder; }
  void SetRefreshCylinderOnTest(bool on) { m_refreshCylinder = on; }
  bool GetRefreshCylinderOnTest() const { return m_refreshCylinder; }
  // The skin's margin for the bone box.
  float GetBoundsMargin() const;

  // ---- lighting ----
  // Once per frame (until the lights-gathered mark is cleared): the lights
  // of the zone of the context's node that reach the bounding box. Dynamic
  // lights (when the skin needs them): at most three counted lights, a
  // counted light beyond them replacing the dimmest counted black-shadowed
  // point light at the box centre when it is brighter there (a counted
  // light that is not a point light is the brightest); uncounted lights are
  // always taken but count towards the three. Lights that build shadows go
  // to the shadow lights, and so do directional ones that do not reach.
  // Static lights (when needed): every one that reaches. A running cross-
  // fade blends the previous set out and the new one in, then lowers its
  // remaining time by the frame's milliseconds (the time source's main
  // clock, or frameMs).
  void GatherLights(void* context);
  void GatherLights(NODE* node, ZONE* zone, float frameMs);
  // Freezes the current light set as the previous one and cross-fades to
  // the gathered ones over ms milliseconds; ignored while a fade runs, and
  // a duration of 0 or less starts none.
  void StartLightingTransition(float ms);
  float GetLightingFadeRemaining() const { return m_lightFadeRemaining; }
  const std::vector<COM_INSTANCE>& GetDynamicLightNodes() const { return m_dynamicLightNodes; }
  const std::vector<COM_INSTANCE>& GetStaticLightNodes() const { return m_staticLightNodes; }
  const std::vector<COM_INSTANCE>& GetShadowLightNodes() const { return m_shadowLightNodes; }
  const std::vector<KCORE::LIGHT_SOURCE>& GetDynamicLightRecords() const { return m_dynamicLightRecords; }
  const std::vector<KCORE::LIGHT_SOURCE>& GetStaticLightRecords() const { return m_staticLightRecords; }
  const COLOR_FLOAT& GetDynamicAmbient() const { return m_dynamicAmbient; }
  const COLOR_FLOAT& GetStaticAmbient() const { return m_staticAmbient; }
  // The dynamic-light switch (on when made): off, the skeleton takes no
  // dynamic lights whatever its materials ask.
  bool GetDynamicLightSwitch() const { return m_dynamicLightSwitch; }
  void SetDynamicLightSwitch(bool on) { m_dynamicLightSwitch = on; }
  void SetNeedsLights(bool dynamicLights, bool staticLights) {
    m_needsDynamicLights = dynamicLights;
    m_needsStaticLights = staticLights;
  }
  // The shadow strength for a screen coverage in percent: 1 up to the
  // threshold, then (d / 5)^2 with d = min(coverage - threshold, 5).
  static float ShadowStrengthForCoverage(float coverage, float threshold);
  // Records the coverage measured this frame (100 when shadows do not fade
  // by coverage) and answers the shadow strength.
  float UpdateShadowFade(float coverage);
  // Once per displayed frame, with a skin: the bounds update, the light
  // gathering, the shadow strength (from the screen coverage when shadows
  // fade by it) and the entity lighting of the shadow lights.
  void UpdateLighting(void* context) override;
  // The share of the screen, in percent, that the node's skeleton box
  // covers seen from the current camera (0 without a camera).
  float ComputeScreenCoverage(NODE* node) const;
  // The same for a world box and a view x projection matrix: the extents of
  // the corners in front of the camera (view z < 0, so transformed w < 0)
  // after the divide, kept on the screen. A box wholly behind the camera
  // covers nothing.
  static float ScreenCoverage(const KCORE::AABB& box, const MATRIX& viewProjection);
  // ---- visibility ----
  // With a loaded skin: refreshes the bounding cylinder when asked, updates
  // the bounds and culls the box against the view of the zone being
  // rendered; when visible, decides the node's fog flag and keeps whether
  // the box crosses a boundary (clipping). False without a skin or a node.
  bool TestVisibility(void* context);
  // The same culling for the shadow casters, without the cylinder refresh
  // and the fog flag; the boundary flag goes to the shadow clipping.
  bool TestShadowVisibility(void* context);
  // The node's shadow passes ask it whether the skeleton casts into a
  // light's volume: its shadow visibility test (false without a skin).
  bool TestShadowVolume(void* context) override { return TestShadowVisibility(context); }
  bool IsVisible(void* context) override { return TestVisibility(context); }
  bool IsShadowClipping() const { return m_shadowClipping; }

  // The draw flags of a skin item: 0 without shadows, or when shadows fade
  // by coverage and the last coverage is below the threshold; else 128,
  // plus 0x2000 with the shadow mark.
  uint32_t GetItemDrawFlags() const;

  // The distance from the current camera's node to the node's position
  // raised by 100 in y, corrected by the camera's field of view phi:
  // k = (pi/3 - phi) / (pi/6); k >= 0 gives distance / (1.75 k + 1), k < 0
  // distance x (1 - 1.4 k). 0 without a current camera node (a camera node
  // without a camera counts as a field of view of pi/3).
  static float GetLodDistance(NODE* node);

  // ---- display ----
  // The culled display of a loaded skin: the skin bound when it is not, the
  // lights gathered, the visibility test (IsVisible); when visible, with the
  // render context's fog switch set from the node's fog flag for the call,
  // either every first-list item's matrices computed into its group and the
  // groups submitted (a skin drawn wholly as groups), or item by item: a
  // group item prepared and submitted, any other drawn through its mesh with
  // the skeleton's loan in the context's WORD_SKIN_DRAW. The node's global
  // matrix is refreshed at the end (and alone without a skin).
  void Display(void* context) override;
  // For a node not visible in the view: every first-list item cast as a
  // shadow (group items have their group filled; the others go through
  // their mesh with the loan).
  void DisplayShadowCaster(void* context);
  // One part of the first-list item at index item, through its mesh's first
  // or second pass, with the loan; nothing for an item outside the list.
  void DrawPrimitivePass1(NODE& node, int32_t primitive, int32_t item) override;
  void DrawPrimitivePass2(NODE& node, int32_t primitive, int32_t item) override;
  // The blended matrices of the first-list item at index item into its
  // group's matrices at each cluster's binding index (without the node's
  // inverse for a world-space soft body). False without a group.
  bool ComputeItemMatrices(int32_t item);
  // Fills and submits the group of the first-list item at index item: the
  // packed ambients, fog, world matrix, blend-shape weights, shadow maps,
  // options. On the submit-all path the group's lights are the dynamic
  // records and the bounds stay; on the item path it takes the box.
  void PrepareSkinnedGroup(int32_t item, bool submitAll);
  void SubmitSkinnedGroups();
  // Whether the last display found the skin visible (the boundary flag of
  // the visibility test).
  void SetClipping(bool on) { m_clipping = on; }
  bool GetClipping() const { return m_clipping; }

  // ---- script methods 16 to 33 ----
  void CallMethod(int32_t number, const void* arguments, void* result);
  // The bone index in a special slot; -1 when the slot is empty.
  int32_t GetSpecialBoneIndex(int32_t slot) const;
  int32_t GetScriptValue() const { return m_scriptValue; }
  void SetScriptValue(int32_t value) { m_scriptValue = value; }
  float GetScreenCoverage() const { return m_screenCoverage; }
  bool AreShadowsEnabled() const { return m_shadowsEnabled; }
  void SetShadowsEnabled(bool on) { m_shadowsEnabled = on; }
  bool HasShadowMark() const { return m_shadowMark; }
  void SetShadowMark(bool on) { m_shadowMark = on; }
  bool FadesShadowsByCoverage() const { return m_fadeShadowsByCoverage; }
  void SetFadeShadowsByCoverage(bool on) { m_fadeShadowsByCoverage = on; }
  float GetCoverageThreshold() const { return m_coverageThreshold; }
  void SetCoverageThreshold(float percent) { m_coverageThreshold = percent; }

  NODE* GetOwnerNode() const { return m_owner; }
  void SetOwnerNode(NODE* node) { m_owner = node; }

  // Special slots.
  SKL_CHILD* GetSpecialBone(int32_t slot) const;
  // Null for a slot outside 0 to 22.
  COM_INSTANCE* GetSpecialBoneInstance(int32_t slot);
  bool SetSpecialBoneInstance(const COM_INSTANCE& instance, int32_t slot);
  // Stores the record under its special slot; false for 24 and other slots
  // outside 0 to 22.
  bool RegisterSpecialBone(SKL_CHILD& bone);

  // The matrix palette.
  void AppendMatrix(const MATRIX& m) { m_palette.push_back(m); }
  const std::vector<MATRIX>& GetPalette() const { return m_palette; }
  // Bones of a skeleton on a plain node: the bone node stored under its
  // special slot; the debug shapes of the links between bone nodes.
  void AddBone(const COM_INSTANCE& node, int32_t specialSlot) { SetSpecialBoneInstance(node, specialSlot); }
  void AppendBone(const BONE& bone) { m_bones.push_back(bone); }
  const std::vector<BONE>& GetBones() const { return m_bones; }
  // Debug drawing of those links (the engine's display does not call it).
  void DrawBoneShapes(RENDER_CONTEXT& context) {
    for (BONE& bone : m_bones) bone.Draw(context);
  }
  // The contact (reference) joints and their heights, index-aligned.
  void AppendContactJoint(const COM_INSTANCE& joint, float height);
  int32_t GetContactJointCount() const { return static_cast<int32_t>(m_contactJoints.size()); }
  const COM_INSTANCE& GetContactJoint(int32_t i) const { return m_contactJoints[static_cast<size_t>(i)]; }
  float GetContactHeight(int32_t i) const { return m_contactHeights[static_cast<size_t>(i)]; }

  static void ReadChunkV1(KCORE::IO_STREAM* stream, void* instance);
  // Stored image (704 bytes): the box, the skin's packed id and the script
  // and shadow settings are kept; the lists, slots and light sets are built
  // at run time (written as 0, not read).
  static constexpr uint32_t IMAGE_SIZE = 704;
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  void DrawItemPart(NODE& node, int32_t primitive, int32_t item);
  // The shadow maps of the node's projected shadows, when shadows show and
  // the render context draws them by maps.
  void FileGroupShadowMaps(KCORE::SKINNED_GROUP_REF& group) const;
  void BuildSkinnedGroups(const SKIN& skin);
  void BuildMaterialLists(const SKIN& skin);
  void BuildDynamicClusters(const SKIN& skin);
  void DeleteClusters();
  void UnregisterSoftMeshes();
  void ListBlendShapes(bool add);
  bool TestCulling(void* context, bool forShadow);

  KCORE::AABB m_box;
  KCORE::CYLINDER* m_cylinder = nullptr;
  bool m_refreshCylinder = false;
  COM_INSTANCE m_skin;
  SKIN* m_boundSkin = nullptr;
  std::vector<DYNAMIC_CLUSTER*> m_clusters[2];
  std::vector<SKINNED_GROUP*> m_groups[2];
  std::vector<COM_INSTANCE> m_softMeshes;
  bool m_softMeshesActive = false;
  bool m_boundsDirty = true;
  bool m_shadowClipping = false;
  bool m_lightsGathered = false;
  bool m_needsDynamicLights = false;
  bool m_dynamicLightSwitch = true;
  bool m_needsStaticLights = false;
  std::vector<KCORE::LIGHT_SOURCE> m_dynamicLightRecords;
  std::vector<KCORE::LIGHT_SOURCE> m_staticLightRecords;
  std::vector<COM_INSTANCE> m_dynamicLightNodes;
  std::vector<COM_INSTANCE> m_staticLightNodes;
  std::vector<COM_INSTANCE> m_shadowLightNodes;
  COLOR_FLOAT m_dynamicAmbient{0.0f, 0.0f, 0.0f, 0.0f};
  COLOR_FLOAT m_staticAmbient{0.0f, 0.0f, 0.0f, 0.0f};
  // The light set a cross-fade leaves.
  std::vector<COM_INSTANCE> m_previousDynamicNodes;
  std::vector<COM_INSTANCE> m_previousStaticNodes;
  std::vector<COM_INSTANCE> m_previousShadowNodes;
  std::vector<KCORE::LIGHT_SOURCE> m_previousDynamicRecords;
  std::vector<KCORE::LIGHT_SOURCE> m_previousStaticRecords;
  COLOR_FLOAT m_previousDynamicAmbient{0.0f, 0.0f, 0.0f, 0.0f};
  COLOR_FLOAT m_previousStaticAmbient{0.0f, 0.0f, 0.0f, 0.0f};
  float m_lightFadeRemaining = 0.0f;
  float m_lightFadeDuration = 0.0f;
  std::vector<std::vector<COM_INSTANCE>> m_itemMaterials[2];
  std::vector<COM_INSTANCE> m_materials[2];
  int32_t m_scriptValue = 0;
  KEPT_SCRIPT_WORDS m_scriptValueKept{&m_scriptValue};
  float m_screenCoverage = 100.0f;
  bool m_shadowsEnabled = true;
  bool m_shadowMark = false;
  bool m_fadeShadowsByCoverage = false;
  float m_coverageThreshold = 10.0f;
  NODE* m_owner = nullptr;
  std::vector<BONE> m_bones;
  std::vector<MATRIX> m_palette;
  COM_INSTANCE m_specialInstances[SPECIAL_SLOTS];
  SKL_CHILD* m_specialBones[SPECIAL_SLOTS] = {};
  std::vector<COM_INSTANCE> m_contactJoints;
  std::vector<float> m_contactHeights;
  uint8_t m_dynamic = 0;
  bool m_clipping = false;
};

}  // namespace M3D
}  // namespace VYN
