// Skeleton entities with skins: special slots and script methods 16 to 33,
// bounds, the bounding cylinder and the skin's margin, skin binding (dynamic
// clusters per list, skinned groups and their options, material lists kept
// over a detach, blend shapes listed with the display manager, bad items
// left unbound), soft meshes anchored to special bones, the ray test and
// material replacement.
#include <algorithm>

#include "3DEngine/Sources/Behavior/Skeleton.h"
#include "3DEngine/Sources/Behavior/Skinning/SkinnedGroup.h"
#include "3DEngine/Sources/SceneGraph/Material/Material.h"
#include "3DEngine/Sources/SceneGraph/Material/MaterialAbc.h"
#include "3DEngine/Tests/SkinTestSupport.h"
#include "KernelCore/Sources/Math/Cylinder.h"
#include "KernelCore/Sources/Math/Sphere.h"
#include "KernelCore/Sources/Math/StaticCluster.h"
#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"

namespace VYN::TEST {
namespace {

using M3D::MATERIAL;
using M3D::MATERIAL_ABC;
using M3D::SKELETON;
using M3D::SKINNED_GROUP;
using M3D::SKINNED_GROUP_SETUP;
using M3D::SKL_NODE;

// A group that records what binding and the skeleton ask of it.
class RECORDING_GROUP : public SKINNED_GROUP {
 public:
  explicit RECORDING_GROUP(const SKINNED_GROUP_SETUP& s) : setup(s) { ++Live(); }
  ~RECORDING_GROUP() override { --Live(); }
  void ClearSkinnedMark() override { ++markClears; }
  void ClearLights() override { ++lightClears; }
  void ReplaceShader(const KCORE::SHADER_ABC* old, KCORE::SHADER_ABC* replacement) override {
    for (auto& element : setup.elements)
      if (element.shader == old) element.shader = replacement;
  }
  static int32_t& Live() {
    static int32_t live = 0;
    return live;
  }
  static SKINNED_GROUP* Make(const SKINNED_GROUP_SETUP& setup) { return new RECORDING_GROUP(setup); }
  SKINNED_GROUP_SETUP setup;
  int32_t markClears = 0;
  int32_t lightClears = 0;
};

class RECORDING_PHYSICS : public M3D::PHYSICS_HOOKS {
 public:
  void RegisterMesh(ENTITY_ABC& mesh, const MATRIX&, int32_t kind) override { registered.push_back({&mesh, kind}); }
  void ReleaseMesh(ENTITY_ABC& mesh) override { released.push_back(&mesh); }
  void RemoveColliderFromSolvers(KCORE::BOUNDING_VOLUME* volume) override { forgotten.push_back(volume); }
  std::vector<std::pair<ENTITY_ABC*, int32_t>> registered;
  std::vector<ENTITY_ABC*> released;
  std::vector<KCORE::BOUNDING_VOLUME*> forgotten;
};

class SkeletonSkinTest : public SkinTest {
 protected:
  void SetUp() override {
    SkinTest::SetUp();
    for (KCOM::COMMUNICATOR_DESCRIPTOR* descriptor :
         {static_cast<KCOM::COMMUNICATOR_DESCRIPTOR*>(MATERIAL_ABC::GetDescriptor()), MATERIAL::GetClassDescriptor()}) {
      descriptor->Init();
      KCOM::SetClassIdTableEntry(descriptor);
    }
    SKINNED_GROUP::SetFactory(&RECORDING_GROUP::Make);
    M3D::PHYSICS_HOOKS::Install(&m_physics);
  }
  void TearDown() override {
    M3D::PHYSICS_HOOKS::Install(nullptr);
    SKINNED_GROUP::SetFactory(nullptr);
    SetComInstanceReleaseDisabled(true);
    m_held.clear();
    DropClassHandles(MATERIAL::GetClassDescriptor());
    KCOM::ClearClassIdTableEntry(MATERIAL::GetClassDescriptor());
    SetComInstanceReleaseDisabled(false);
    SkinTest::TearDown();
  }

  // hips(0, slot 1) -> spine(1, slot 5) -> head(2, slot 3); hips -> leg(3,
  // slot 13), under a skeleton node at the given place.
  SKL_NODE* BuildSkeleton(const VECTOR& at = VECTOR(0, 0, 0), float hipsHeight = 10.0f) {
    NODE* root = NewNode();
    NODE* hips = NewJointNode(0, Translation(0, hipsHeight, 0), 1);
    NODE* spine = NewJointNode(1, Translation(0, 5, 0), 5);
    NODE* head = NewJointNode(2, Translation(0, 3, 0), 3);
    NODE* leg = NewJointNode(3, Translation(2, -5, 0), 13);
    EXPECT_TRUE(root->AttachChild(Ref(hips), false));
    EXPECT_TRUE(hips->AttachChild(Ref(spine), false));
    EXPECT_TRUE(spine->AttachChild(Ref(head), false));
    EXPECT_TRUE(hips->AttachChild(Ref(leg), false));
    m_hips = JointOf(hips);
    SKL_NODE* node = NewSkeletonNode();
    root->ReplaceEntityWithSkeletonInstance(Ref(node));
    node->SetGlobalPosition(at, false);
    node->ForceRefresh();
    return node;
  }
  static SKELETON* SkeletonOf(NODE* node) { return dynamic_cast<SKELETON*>(node->GetEntity()); }
  MATERIAL* NewMaterial(uint16_t flags, COM_INSTANCE& reference) {
    reference = New(MATERIAL::GetClassDescriptor());
    auto* material = dynamic_cast<MATERIAL*>(reference.GetCommunicatorConst());
    for (uint16_t bit = 1; bit != 0; bit = uint16_t(bit << 1)) material->SetMaterialFlag(bit, (flags & bit) != 0);
    return material;
  }
  FAKE_ENTITY* Mesh(int32_t id) { return Fake(COM_INSTANCE(2009, id)); }
  // Three first-list items (mesh 1 drawn by the mesh, mesh 2 a blend shape
  // drawn as a group, mesh 4 naming bone 9 that the skeleton lacks) and one
  // second-list item on mesh 3.
  SKIN* LoadBindingSkin(int32_t id, bool wholeGroups) {
    const CLUSTER_SPEC twoBones{{0, 2}, {0.5f, 0.5f}, {}, false};
    const CLUSTER_SPEC badBone{{1, 9}, {0.5f, 0.5f}, {}, false};
    const CLUSTER_SPEC leg{{3}, {1.0f}, {}, false};
    OBJECT_DATA data;
    data.Chunk("SKININFO", 1, BYTES().Byte(wholeGroups ? 1 : 0));
    data.Chunk("SKINCLUS", 3,
               SkinClusters(3,
                            {{5, 2009, 1, 0, {}, {twoBones, leg}, 0},
                             {1, 2009, 2, 0, {}, {leg}, 1},
                             {5, 2009, 4, 0, {}, {badBone}, 0}},
                            {{5, 2009, 3, 0, {}, {twoBones}, 1}}));
    return LoadSkin(id, data);
  }

  RECORDING_PHYSICS m_physics;
  M3D::JOINT* m_hips = nullptr;
};

TEST_F(SkeletonSkinTest, ScriptMethodsReadSpecialSlotsInTheirOrder) {
  SKL_NODE* node = BuildSkeleton();
  SKELETON* skeleton = SkeletonOf(node);
  ASSERT_NE(skeleton, nullptr);
  COM_INSTANCE self(skeleton->GetHandle());
  // Methods 16 to 28 read slots 1, 3, 2, 5, 4, 10, 6, 11, 7, 12, 8, 13, 9:
  // hips in 1, head in 3, spine in 5, leg in 13, the others empty.
  const int32_t expected[] = {0, 2, -1, 1, -1, -1, -1, -1, -1, -1, -1, 3, -1};
  for (int32_t method = 16; method <= 28; ++method) {
    int32_t result = 1234;
    self.CallMethod(method, nullptr, &result);
    EXPECT_EQ(result, expected[method - 16]) << "method " << method;
  }
  alignas(COM_INSTANCE) unsigned char owner[sizeof(COM_INSTANCE)] = {};
  self.CallMethod(29, nullptr, owner);
  auto* ownerReference = reinterpret_cast<COM_INSTANCE*>(owner);
  EXPECT_EQ(ownerReference->GetHandle(), node->GetHandle());
  ownerReference->~COM_INSTANCE();
  int32_t value = 77;
  self.CallMethod(30, &value, nullptr);
  int32_t read = 0;
  self.CallMethod(31, nullptr, &read);
  EXPECT_EQ(read, 77);
  float nothing = 5.0f;
  self.CallMethod(33, nullptr, &nothing);
  EXPECT_EQ(nothing, 0.0f);
  // Slots outside 0 to 22 store nothing.
  EXPECT_FALSE(skeleton->SetSpecialBoneInstance(COM_INSTANCE(), 24));
  EXPECT_FALSE(skeleton->SetSpecialBoneInstance(COM_INSTANCE(), 23));
  EXPECT_EQ(skeleton->GetSpecialBone(23), nullptr);
  EXPECT_EQ(skeleton->GetSpecialBoneInstance(23), nullptr);
}

TEST_F(SkeletonSkinTest, BoundsBoxesAndTheCylinder) {
  // The reference bone 40 below the node: top = node - 15 < bottom = node,
  // so the two are swapped.
  SKL_NODE* low = BuildSkeleton(VECTOR(100, 200, -50), -40.0f);
  KCORE::AABB box;
  SkeletonOf(low)->ComputeBoundingBox(box, low);
  EXPECT_FLOAT_EQ(box.GetMinimum().y, 185.0f);
  EXPECT_FLOAT_EQ(box.GetMaximum().y, 200.0f);
  EXPECT_FLOAT_EQ(box.GetMinimum().x, 70.0f);
  EXPECT_FLOAT_EQ(box.GetMaximum().z, -20.0f);
  // Without a reference bone: 0 to 180 lifted by the node's height.
  SKELETON bare(SKELETON::GetClassDescriptor(), nullptr);
  bare.ComputeBoundingBox(box, low);
  EXPECT_FLOAT_EQ(box.GetMinimum().y, 200.0f);
  EXPECT_FLOAT_EQ(box.GetMaximum().y, 380.0f);
  bare.ComputeBoundingBox(box, nullptr);
  EXPECT_FLOAT_EQ(box.GetMinimum().x, -30.0f);
  EXPECT_FLOAT_EQ(box.GetMaximum().y, 180.0f);

  // The cylinder: 30 and 200 when made, then 35 and the bone height + 30.
  SKL_NODE* node = BuildSkeleton(VECTOR(0, 100, 0));
  SKELETON* skeleton = SkeletonOf(node);
  KCORE::CYLINDER* first = skeleton->GetBoundingCylinder(node);
  ASSERT_NE(first, nullptr);
  EXPECT_FLOAT_EQ(first->GetRadius(), 30.0f);
  EXPECT_FLOAT_EQ(first->GetHeight(), 200.0f);
  EXPECT_FLOAT_EQ(first->GetBase().y, 100.0f);
  node->SetGlobalPosition(VECTOR(5, 100, 0), false);
  node->ForceRefresh();
  KCORE::CYLINDER* again = skeleton->GetBoundingCylinder(node);
  ASSERT_EQ(again, first);
  EXPECT_FLOAT_EQ(again->GetRadius(), 35.0f);
  EXPECT_FLOAT_EQ(again->GetHeight(), 140.0f) << "the hips at 110, plus 30";
  EXPECT_FLOAT_EQ(again->GetBase().x, 5.0f);
  EXPECT_NE(bare.GetBoundingCylinder(node), nullptr);
  EXPECT_EQ(bare.GetBoundingCylinder(node), nullptr) << "a refresh without a reference bone";

  // The bone box grows by the skin's margin, once per dirty frame.
  const struct {
    int32_t skinId;
    float margin;
  } margins[] = {{34, 50.0f}, {132, 50.0f}, {142, 150.0f}, {296, 500.0f}, {7, 15.0f}};
  for (const auto& m : margins) {
    m_database->AddObject(SKIN::CLASS_ID, m.skinId, OBJECT_DATA());
    skeleton->SetSkinReference(COM_INSTANCE(SKIN::CLASS_ID, m.skinId));
    EXPECT_FLOAT_EQ(skeleton->GetBoundsMargin(), m.margin) << m.skinId;
  }
  skeleton->SetBoundsDirty(true);
  skeleton->UpdateBoundingVolume(node);
  EXPECT_FALSE(skeleton->IsBoundsDirty());
  EXPECT_FLOAT_EQ(skeleton->GetBoundingBox().GetMaximum().y, 118.0f + 15.0f) << "the head at 118";
  EXPECT_FLOAT_EQ(skeleton->GetBoundingBox().GetMinimum().x, 5.0f - 15.0f);
  node->SetGlobalPosition(VECTOR(5, 0, 0), false);
  node->ForceRefresh();
  skeleton->UpdateBoundingVolume(node);
  EXPECT_FLOAT_EQ(skeleton->GetBoundingBox().GetMaximum().y, 133.0f) << "clean bounds are kept";
  skeleton->SetSkinReference(COM_INSTANCE());
}

TEST_F(SkeletonSkinTest, BindingBuildsClustersGroupsAndMaterialLists) {
  SKL_NODE* node = BuildSkeleton();
  SKELETON* skeleton = SkeletonOf(node);
  COM_INSTANCE dynamicRef, staticRef, blendedRef;
  MATERIAL* dynamicLit = NewMaterial(MATERIAL_ABC::FLAG_DYNAMIC_LIT, dynamicRef);
  MATERIAL* staticLit = NewMaterial(MATERIAL_ABC::FLAG_STATIC_LIT | MATERIAL_ABC::FLAG_GLOW, staticRef);
  MATERIAL* ownAlpha = NewMaterial(MATERIAL_ABC::FLAG_OWN_ALPHA_REFERENCE, blendedRef);
  ownAlpha->SetAlphaReference(90);
  (void)dynamicLit;
  (void)staticLit;
  SKIN* skin = LoadBindingSkin(600, false);
  ASSERT_NE(skin, nullptr);
  FAKE_ENTITY* mesh1 = Mesh(1);
  FAKE_ENTITY* mesh2 = Mesh(2);
  ASSERT_NE(mesh1, nullptr);
  ASSERT_NE(mesh2, nullptr);
  mesh1->materials = {dynamicRef, staticRef};
  mesh1->geometries = {nullptr, nullptr};
  mesh2->materials = {blendedRef, staticRef, COM_INSTANCE()};
  mesh2->geometries = {nullptr, nullptr, nullptr};
  mesh2->blendShapeKey = 0;
  mesh2->targetCount = 6;
  mesh2->meshFlags = 0x40 | 0x4;
  Mesh(4)->blendShapeKey = 5;
  mesh1->blendShapeKey = 0;  // not a blend-shape item: never listed

  skeleton->BindSkin(node, skin);
  EXPECT_TRUE(skin->IsBound());
  EXPECT_EQ(skeleton->GetBoundSkin(), skin);
  // First list: mesh 1's two clusters and mesh 2's; the item naming bone 9
  // has none. Second list: counted from its own first item.
  const auto& first = skeleton->GetDynamicClusters(SKELETON::FIRST_LIST);
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[1]->GetItemIndex(), 0);
  EXPECT_EQ(first[1]->GetBindingIndex(), 1);
  EXPECT_EQ(first[2]->GetItemIndex(), 1);
  EXPECT_EQ(skin->GetItem(1)->firstDynamicCluster, 2);
  EXPECT_EQ(skin->GetItem(2)->firstDynamicCluster, 3);
  const auto& second = skeleton->GetDynamicClusters(SKELETON::SECOND_LIST);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0]->GetItemIndex(), 0);
  EXPECT_EQ(second[0]->GetBoneCount(), 4);
  EXPECT_EQ(mesh1->subsetMappings, 2) << "the mesh-drawn item maps both clusters";
  EXPECT_EQ(mesh2->subsetMappings, 0);

  // Groups: mesh 2's in the first list, mesh 3's in the second.
  ASSERT_EQ(skeleton->GetSkinnedGroups(SKELETON::FIRST_LIST).size(), 1u);
  ASSERT_EQ(skeleton->GetSkinnedGroups(SKELETON::SECOND_LIST).size(), 1u);
  EXPECT_EQ(skin->GetItem(0)->groupIndex, -1);
  EXPECT_EQ(skin->GetItem(1)->groupIndex, 0);
  EXPECT_EQ(skin->GetItem(3)->groupIndex, 0);
  const auto* group = dynamic_cast<RECORDING_GROUP*>(skeleton->GetSkinnedGroups(SKELETON::FIRST_LIST)[0]);
  ASSERT_NE(group, nullptr);
  const SKINNED_GROUP_SETUP& setup = group->setup;
  EXPECT_TRUE(setup.doubleSided);
  EXPECT_TRUE(setup.staticLitOption);
  EXPECT_EQ(setup.matrixSources.size(), 1u);
  EXPECT_EQ(setup.blendWeightCount, 6);
  ASSERT_EQ(setup.elements.size(), 3u);
  EXPECT_EQ(setup.elements[0].shader, ownAlpha->GetShader());
  EXPECT_TRUE(setup.elements[0].alphaTest);
  EXPECT_EQ(setup.elements[0].alphaReference, 90);
  EXPECT_EQ(setup.elements[0].alphaComparison, 2);
  EXPECT_FALSE(setup.elements[0].blended);
  EXPECT_TRUE(setup.elements[1].staticLit);
  EXPECT_TRUE(setup.elements[1].glow);
  EXPECT_EQ(setup.elements[2].shader, nullptr);

  // Material lists: each material once per list; per item for a skin not
  // wholly drawn as groups (empty for the group item).
  EXPECT_EQ(skeleton->GetMaterials(SKELETON::FIRST_LIST).size(), 3u);
  ASSERT_EQ(skeleton->GetItemMaterials(SKELETON::FIRST_LIST).size(), 3u);
  EXPECT_EQ(skeleton->GetItemMaterials(SKELETON::FIRST_LIST)[0].size(), 2u);
  EXPECT_TRUE(skeleton->GetItemMaterials(SKELETON::FIRST_LIST)[1].empty());
  EXPECT_TRUE(skeleton->NeedsDynamicLights());
  EXPECT_TRUE(skeleton->NeedsStaticLights());

  // Blend shapes by key up to the first gap: mesh 2 (key 0); mesh 4 (key 5)
  // is not a blend-shape item.
  const auto& listed = DISPLAY_MANAGER::GetInstance()->GetBlendShapes();
  EXPECT_EQ(std::count(listed.begin(), listed.end(), static_cast<void*>(static_cast<KCOM::COMMUNICATOR*>(mesh2))), 1);
  EXPECT_EQ(listed.size(), 1u);
  EXPECT_EQ(skeleton->FindBlendShapeWithKey(0), static_cast<M3D::BLEND_SHAPE_ENTITY*>(mesh2));
  EXPECT_EQ(skeleton->FindBlendShapeWithKey(5), nullptr);

  // The per-frame marks and lights reach the groups.
  skeleton->ClearSkinnedGroupMarks();
  skeleton->ClearSkinnedGroupLights();
  EXPECT_EQ(group->markClears, 1);
  EXPECT_EQ(group->lightClears, 1);

  // Replacing a material: the lists, and each item's list.
  COM_INSTANCE otherRef;
  NewMaterial(0, otherRef);
  skeleton->ReplaceMaterial(staticRef, otherRef);
  EXPECT_EQ(skeleton->GetItemMaterials(SKELETON::FIRST_LIST)[0][1], otherRef);
  skeleton->ReplaceMaterialAt(dynamicRef, 1);
  EXPECT_EQ(skeleton->GetMaterials(SKELETON::FIRST_LIST)[1], dynamicRef);
  skeleton->ReplaceMaterialAt(otherRef, 9);

  // Detaching keeps the material lists and drops the rest.
  skeleton->DetachSkin();
  EXPECT_TRUE(skeleton->GetSkin().IsNull());
  EXPECT_EQ(skeleton->GetBoundSkin(), nullptr);
  EXPECT_TRUE(skeleton->GetDynamicClusters(SKELETON::FIRST_LIST).empty());
  EXPECT_TRUE(skeleton->GetSkinnedGroups(SKELETON::SECOND_LIST).empty());
  EXPECT_TRUE(skeleton->GetItemMaterials(SKELETON::FIRST_LIST).empty());
  EXPECT_EQ(skeleton->GetMaterials(SKELETON::FIRST_LIST).size(), 3u);
  EXPECT_TRUE(DISPLAY_MANAGER::GetInstance()->GetBlendShapes().empty());
  EXPECT_EQ(RECORDING_GROUP::Live(), 0);

  // A skin set again is bound on demand.
  skin->SetBound(false);
  skeleton->SetSkinReference(COM_INSTANCE(SKIN::CLASS_ID, 600));
  skeleton->EnsureSkinBound();
  EXPECT_EQ(skeleton->GetBoundSkin(), skin);
  EXPECT_EQ(skeleton->GetDynamicClusters(SKELETON::FIRST_LIST).size(), 3u);
  skeleton->DetachSkin();
}

TEST_F(SkeletonSkinTest, WholeGroupSkinsReplaceShadersAndPlainNodesBindNoClusters) {
  SKL_NODE* node = BuildSkeleton();
  SKELETON* skeleton = SkeletonOf(node);
  COM_INSTANCE oldRef, newRef;
  MATERIAL* oldMaterial = NewMaterial(0, oldRef);
  MATERIAL* newMaterial = NewMaterial(0, newRef);
  SKIN* skin = LoadBindingSkin(601, true);
  ASSERT_NE(skin, nullptr);
  Mesh(2)->materials = {oldRef};
  Mesh(2)->geometries = {nullptr};
  skeleton->BindSkin(node, skin);
  EXPECT_TRUE(skeleton->GetItemMaterials(SKELETON::FIRST_LIST).empty()) << "no per-item lists for whole-group skins";
  skeleton->ReplaceMaterial(oldRef, newRef);
  const auto* group = dynamic_cast<RECORDING_GROUP*>(skeleton->GetSkinnedGroups(SKELETON::FIRST_LIST)[0]);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->setup.elements[0].shader, newMaterial->GetShader());
  EXPECT_NE(oldMaterial->GetShader(), newMaterial->GetShader());
  skeleton->DetachSkin();

  // A skeleton on a plain node has no bone records: no clusters.
  SKELETON plain(SKELETON::GetClassDescriptor(), nullptr);
  plain.SetOwnerNode(NewNode());
  plain.BindSkin(nullptr, skin);
  EXPECT_TRUE(plain.GetDynamicClusters(SKELETON::FIRST_LIST).empty());
  EXPECT_EQ(plain.GetSkinnedGroups(SKELETON::FIRST_LIST).size(), 1u);
  plain.DetachSkin();
}

TEST_F(SkeletonSkinTest, SoftMeshesRegisterAndTakeTheirAnchorsColliders) {
  SKL_NODE* rebuilt = BuildSkeleton();
  SKELETON* skeleton = SkeletonOf(rebuilt);
  // The hips bone lists its joint's volumes.
  m_hips->AddExtraVolume(new KCORE::SPHERE());
  m_hips->AddExtraVolume(new KCORE::SPHERE());
  SKIN* skin = LoadSkin(700, OBJECT_DATA().Chunk("SKINCLUS", 1,
                                                 SkinClusters(1, {{5, 2009, 1, 0, {}, {}}, {5, 2009, 2, 0, {}, {}}}, {})));
  ASSERT_NE(skin, nullptr);
  FAKE_ENTITY* cloth = Mesh(2);
  cloth->softBody = true;
  cloth->softAnchors = {1, 9, 40};  // the hips, an empty slot, no slot
  skeleton->BindSkin(rebuilt, skin);
  ASSERT_EQ(skeleton->GetSoftMeshes().size(), 1u);
  ASSERT_EQ(m_physics.registered.size(), 1u);
  EXPECT_EQ(m_physics.registered[0].first, static_cast<ENTITY_ABC*>(cloth));
  EXPECT_EQ(m_physics.registered[0].second, 1);
  EXPECT_EQ(cloth->softColliders.size(), 2u) << "only the hips hand colliders";
  skeleton->DetachSkin();
  EXPECT_EQ(m_physics.released.size(), 1u);
  EXPECT_TRUE(skeleton->GetSoftMeshes().empty());
}

TEST_F(SkeletonSkinTest, RayTestsGoThroughTheBoxThenTheSkin) {
  SKL_NODE* node = BuildSkeleton(VECTOR(0, 0, 0));
  SKELETON* skeleton = SkeletonOf(node);
  RAY_CAST_PARAMETERS query(RAY(VECTOR(-100, 10, 0), VECTOR(1, 0, 0)));
  bool descend = false;
  EXPECT_FALSE(skeleton->RayCast(query, &descend)) << "no skin";
  EXPECT_TRUE(descend);
  SKIN* skin = LoadSkin(800, OBJECT_DATA().Chunk("SKINCLUS", 1, SkinClusters(1, {{5, 2009, 1, 0, {}, {}}}, {})));
  ASSERT_NE(skin, nullptr);
  skeleton->BindSkin(node, skin);
  Mesh(1)->hitOnRay = true;
  skeleton->SetBoundsDirty(true);
  skeleton->UpdateBoundingVolume(node);
  EXPECT_TRUE(skeleton->RayCast(query, &descend));
  RAY_CAST_PARAMETERS near(RAY(VECTOR(-100, 10, 0), VECTOR(1, 0, 0)));
  near.bestDistance = 10.0f;
  EXPECT_FALSE(skeleton->RayCast(near, &descend)) << "the box lies beyond the distance";
  RAY_CAST_PARAMETERS above(RAY(VECTOR(-100, 1000, 0), VECTOR(1, 0, 0)));
  EXPECT_FALSE(skeleton->RayCast(above, &descend));
  skeleton->DetachSkin();
}

using SkeletonImageTest = DATABANK_FIXTURE<SkeletonSkinTest>;

TEST_F(SkeletonImageTest, SkeletonKeepsItsSkinAndSettingsThroughADatabank) {
  DATABANK_WRITER writer;
  m_database->AddObject(SKIN::CLASS_ID, 900, OBJECT_DATA());
  {
    SKELETON skeleton(SKELETON::GetClassDescriptor(), nullptr);
    skeleton.SetSkinReference(COM_INSTANCE(SKIN::CLASS_ID, 900));
    skeleton.CallMethod(30, BYTES().Int(41).Get().data(), nullptr);
    skeleton.SetShadowsEnabled(false);
    skeleton.SetShadowMark(true);
    skeleton.SetFadeShadowsByCoverage(true);
    skeleton.SetCoverageThreshold(12.5f);
    ASSERT_GE(writer.AddObject(SKELETON::CLASS_ID, 901, &skeleton), 0);
    skeleton.SetSkinReference(COM_INSTANCE());
  }
  COM_INSTANCE held(Handle(SKELETON::CLASS_ID, 901));
  writer.StoreIn(*m_database, 2);
  COM_INSTANCE bank(COM_ID(DATABANK_WRITER::DATA_BANK_CLASS, 2));
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  auto* skeleton = Live<SKELETON>(SKELETON::CLASS_ID, 901);
  ASSERT_NE(skeleton, nullptr);
  EXPECT_EQ(skeleton->GetSkin().GetHandle(), COM_INSTANCE(SKIN::CLASS_ID, 900).GetHandle());
  EXPECT_EQ(skeleton->GetScriptValue(), 41);
  EXPECT_FALSE(skeleton->AreShadowsEnabled());
  EXPECT_TRUE(skeleton->HasShadowMark());
  EXPECT_TRUE(skeleton->FadesShadowsByCoverage());
  EXPECT_FLOAT_EQ(skeleton->GetCoverageThreshold(), 12.5f);
  EXPECT_FLOAT_EQ(skeleton->GetScreenCoverage(), 100.0f);
  EXPECT_TRUE(skeleton->GetDynamicClusters(SKELETON::FIRST_LIST).empty());
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, SKELETON::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), 704u);
  skeleton->SetSkinReference(COM_INSTANCE());
}

}  // namespace
}  // namespace VYN::TEST
