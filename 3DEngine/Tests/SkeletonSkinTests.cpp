// Skeleton entities with skins: special slots and script methods 16 to 33,
// bounds, the bounding cylinder and the skin's margin, skin binding (dynamic
// clusters per list, skinned groups and their options, material lists kept
// over a detach, blend shapes listed with the display manager, bad items
// left unbound), soft meshes anchored to special bones, the ray test and
// material replacement.
#include <algorithm>
#include <cstring>

#include "3DEngine/Sources/Behavior/Controllers/EntityControllers/BlendShapeController.h"
#include "3DEngine/Sources/Behavior/Skeleton.h"
#include "3DEngine/Sources/Behavior/Skinning/SkinnedGroup.h"
#include "3DEngine/Sources/Display/DisplayParameters.h"
#include "3DEngine/Sources/Display/RenderSkinnedGroup.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/SoftBody.h"
#include "3DEngine/Sources/SceneGraph/Material/Material.h"
#include "3DEngine/Sources/SceneGraph/Material/MaterialAbc.h"
#include "3DEngine/Tests/SkinTestSupport.h"
#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Display/RenderPipelineDx.h"
#include "KernelCore/Sources/Display/SkinnedGroupRef.h"
#include "KernelServ/Sources/GenericDisplay/RenderContextDx9Pc.h"
#include "KernelCore/Sources/Math/Color.h"
#include "KernelCore/Sources/Math/ColorFloat.h"
#include "KernelCore/Sources/Math/Cylinder.h"
#include "KernelCore/Sources/Math/ParticleExchanger.h"
#include "KernelCore/Sources/Math/Sphere.h"
#include "KernelCore/Sources/Math/StaticCluster.h"
#include "KernelServ/Sources/Physic/Gravity.h"
#include "KernelServ/Sources/Physic/Lattice.h"
#include "KernelServ/Sources/Physic/Particle.h"
#include "KernelServ/Sources/Physic/Spring.h"
#include "KernelServ/Sources/Physic/Wind.h"
#include "TestKit/Sources/FakePhysics.h"
#include "TestKit/Sources/RenderTestContext.h"
#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/ScriptMemoryBlock.h"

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
  // The setup is copied, so the test can read it after binding has dropped its own. Construction
  // and destruction move the shared counter by one each way, which lets a test prove that
  // detaching a skin deleted its groups: Live() must be back at 0.
  explicit RECORDING_GROUP(const SKINNED_GROUP_SETUP& s) : setup(s) { ++Live(); }
  ~RECORDING_GROUP() override { --Live(); }
  void ClearSkinnedMark() override { ++markClears; }
  void ClearLights() override { ++lightClears; }
  // Matches by pointer and changes each element that uses the old shader, in the group's own copy
  // of the setup. The replacement test reads the result back through setup.elements.
  void ReplaceShader(const KCORE::SHADER_ABC* old, KCORE::SHADER_ABC* replacement) override {
    for (auto& element : setup.elements)
      if (element.shader == old) element.shader = replacement;
  }
  // One counter for the whole process, returned by reference so that the constructor and
  // destructor can change it. It is not reset between tests, so a group left undeleted in one test
  // would still be counted in the next.
  static int32_t& Live() {
    static int32_t live = 0;
    return live;
  }
  // Has the signature that SKINNED_GROUP::SetFactory takes. The group is made with new and nothing
  // in this class deletes it; whoever receives it has to.
  static SKINNED_GROUP* Make(const SKINNED_GROUP_SETUP& setup) { return new RECORDING_GROUP(setup); }
  SKINNED_GROUP_SETUP setup;
  int32_t markClears = 0;
  int32_t lightClears = 0;
};

// Records the calls in three lists of plain pointers and owns none of what they point to. The
// tests compare the addresses and the list sizes, so an entry may outlive its object as long as it
// is not dereferenced.
class RECORDING_PHYSICS : public M3D::PHYSICS_HOOKS {
 public:
  // The matrix is ignored; the mesh and its groups value are kept as a pair. The expectation sits
  // inside the hook, so a registration that is not marked bone driven fails whichever test caused
  // it.
  void RegisterMesh(ENTITY_ABC& mesh, const MATRIX&, int32_t groups, bool boneDriven) override {
    registered.push_back({&mesh, groups});
    EXPECT_TRUE(boneDriven) << "a skeleton's skin meshes are bone driven";
  }
  void ReleaseMesh(ENTITY_ABC& mesh, const MATRIX*) override { released.push_back(&mesh); }
  void RemoveColliderFromSolvers(KCORE::BOUNDING_VOLUME* volume) override { forgotten.push_back(volume); }
  std::vector<std::pair<ENTITY_ABC*, int32_t>> registered;
  std::vector<ENTITY_ABC*> released;
  std::vector<KCORE::BOUNDING_VOLUME*> forgotten;
};

// Adds to SkinTest the material classes, a skinned group factory and the recording physics hooks.
// All three are process-wide settings, so SetUp and TearDown have to stay matched: what one
// installs, the other takes out.
class SkeletonSkinTest : public SkinTest {
 protected:
  void SetUp() override {
    SkinTest::SetUp();
    // The cast gives the braced list a single element type, which the range-for needs to deduce
    // it. The abstract class is initialised and entered in the class table before the concrete
    // one.
    for (KCOM::COMMUNICATOR_DESCRIPTOR* descriptor :
         {static_cast<KCOM::COMMUNICATOR_DESCRIPTOR*>(MATERIAL_ABC::GetDescriptor()), MATERIAL::GetClassDescriptor()}) {
      descriptor->Init();
      KCOM::SetClassIdTableEntry(descriptor);
    }
    SKINNED_GROUP::SetFactory(&RECORDING_GROUP::Make);
    // The hooks in place are remembered before they are replaced, so that TearDown can put them
    // back. m_physics is a member of the fixture and dies with it; leaving its address installed
    // would give the next test a dangling pointer.
    m_installedPhysics = M3D::PHYSICS_HOOKS::Get();
    M3D::PHYSICS_HOOKS::Install(&m_physics);
  }
  // Hooks and factory go first. Instance release is then switched off while the held references
  // and the material handles are dropped, and switched on again before the base class tears down.
  // The material's class table entry is cleared only after its handles are gone.
  void TearDown() override {
    M3D::PHYSICS_HOOKS::Install(m_installedPhysics);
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
    // The joints are attached under a plain node first, and the skeleton then takes that node's
    // place, so the returned node is the skeleton node and not root. With the default height and
    // the node at the origin the hips stand at y 10, the spine at 15, the head at 18 and the leg
    // at (2, 5, 0).
    NODE* root = NewNode();
    NODE* hips = NewJointNode(0, Translation(0, hipsHeight, 0), 1);
    NODE* spine = NewJointNode(1, Translation(0, 5, 0), 5);
    NODE* head = NewJointNode(2, Translation(0, 3, 0), 3);
    NODE* leg = NewJointNode(3, Translation(2, -5, 0), 13);
    EXPECT_TRUE(root->AttachChild(Ref(hips), false));
    EXPECT_TRUE(hips->AttachChild(Ref(spine), false));
    EXPECT_TRUE(spine->AttachChild(Ref(head), false));
    EXPECT_TRUE(hips->AttachChild(Ref(leg), false));
    // Keeps the hips of the latest skeleton only: a test that builds two reaches the second one's
    // joint through m_hips.
    m_hips = JointOf(hips);
    SKL_NODE* node = NewSkeletonNode();
    root->ReplaceEntityWithSkeletonInstance(Ref(node));
    // The move and the forced refresh go together, because the tests read bone positions straight
    // afterwards. Moving to y 100 puts the head at 100 + 10 + 5 + 3 = 118, the height the bounds
    // test relies on.
    node->SetGlobalPosition(at, false);
    node->ForceRefresh();
    return node;
  }
  static SKELETON* SkeletonOf(NODE* node) { return dynamic_cast<SKELETON*>(node->GetEntity()); }
  // The material is owned through the caller's reference and the returned pointer is only a view
  // of it, so the reference has to outlive each use of the pointer.
  MATERIAL* NewMaterial(uint16_t flags, COM_INSTANCE& reference) {
    reference = New(MATERIAL::GetClassDescriptor());
    auto* material = dynamic_cast<MATERIAL*>(reference.GetCommunicatorConst());
    // Visits all 16 flags: after 0x8000 the shift, cut back to 16 bits, gives 0 and ends the loop.
    // Flags that were not asked for are cleared explicitly, so a default set by the constructor
    // can't leak into a test.
    for (uint16_t bit = 1; bit != 0; bit = uint16_t(bit << 1)) material->SetMaterialFlag(bit, (flags & bit) != 0);
    return material;
  }
  // The same class number and id appear in the items of the skin data, so Mesh(2) is the very
  // entity that the item {.., 2009, 2, ..} refers to.
  FAKE_ENTITY* Mesh(int32_t id) { return Fake(COM_INSTANCE(2009, id)); }
  // Three first-list items (mesh 1 drawn by the mesh, mesh 2 a blend shape
  // drawn as a group, mesh 4 naming bone 9 that the skeleton lacks) and one
  // second-list item on mesh 3.
  SKIN* LoadBindingSkin(int32_t id, bool wholeGroups) {
    // The skeleton has bones 0 to 3. Both bones of the first cluster exist; the second cluster
    // mixes a good bone, 1, with a missing one, 9, to show that a single unknown bone is enough to
    // leave its item without clusters.
    const CLUSTER_SPEC twoBones{{0, 2}, {0.5f, 0.5f}, {}, false};
    const CLUSTER_SPEC badBone{{1, 9}, {0.5f, 0.5f}, {}, false};
    const CLUSTER_SPEC leg{{3}, {1.0f}, {}, false};
    OBJECT_DATA data;
    // The only difference between the two kinds of skin the tests load. With 1 the skin counts as
    // wholly drawn by groups: binding makes no per-item material lists and Display draws no item
    // through its mesh.
    data.Chunk("SKININFO", 1, BYTES().Byte(wholeGroups ? 1 : 0));
    // Items are numbered across both lists: 0 to 2 are the first list's and 3 is the second's. The
    // last field is 1 for the items on meshes 2 and 3, the two that get a skinned group. Mesh 2's
    // item alone has 1 in its first field, and it is the only one listed as a blend shape.
    data.Chunk("SKINCLUS", 3,
               SkinClusters(3,
                            {{5, 2009, 1, 0, {}, {twoBones, leg}, 0},
                             {1, 2009, 2, 0, {}, {leg}, 1},
                             {5, 2009, 4, 0, {}, {badBone}, 0}},
                            {{5, 2009, 3, 0, {}, {twoBones}, 1}}));
    return LoadSkin(id, data);
  }

  RECORDING_PHYSICS m_physics;
  // The hooks that were installed before this test, possibly none; TearDown restores whatever this
  // holds.
  M3D::PHYSICS_HOOKS* m_installedPhysics = nullptr;
  M3D::JOINT* m_hips = nullptr;
};

// Calls the methods by number, as a script does, and checks what each writes into the result
// block. Method 30 stores a value that 31 reads back, so those two have to run in that order.
TEST_F(SkeletonSkinTest, ScriptMethodsReadSpecialSlotsInTheirOrder) {
  SKL_NODE* node = BuildSkeleton();
  SKELETON* skeleton = SkeletonOf(node);
  ASSERT_NE(skeleton, nullptr);
  COM_INSTANCE self(skeleton->GetHandle());
  // Methods 16 to 28 read slots 1, 3, 2, 5, 4, 10, 6, 11, 7, 12, 8, 13, 9:
  // hips in 1, head in 3, spine in 5, leg in 13, the others empty.
  const int32_t expected[] = {0, 2, -1, 1, -1, -1, -1, -1, -1, -1, -1, 3, -1};
  for (int32_t method = 16; method <= 28; ++method) {
    // None of the expected answers is 1234, so a method that leaves the result untouched fails
    // instead of passing by luck.
    int32_t result = 1234;
    self.CallMethod(method, nullptr, &result);
    // The table starts at method 16. Method 27, for example, reads expected[11], which is 3, the
    // leg in slot 13; method 18 reads expected[2], which is -1 because slot 2 is empty.
    EXPECT_EQ(result, expected[method - 16]) << "method " << method;
  }
  // Method 29 writes a reference into the result block, not a number. The block is raw storage,
  // aligned and zeroed for one COM_INSTANCE, and since the language will not destroy what ends up
  // there, the destructor is called by hand below.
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
  // 23 is the first index past the last slot. The store and both reads are checked there, because
  // that is where a range test that is off by one would show.
  EXPECT_FALSE(skeleton->SetSpecialBoneInstance(COM_INSTANCE(), 23));
  EXPECT_EQ(skeleton->GetSpecialBone(23), nullptr);
  EXPECT_EQ(skeleton->GetSpecialBoneInstance(23), nullptr);
}

// Three kinds of bounds in turn: the box computed from the node and the reference bone, the
// cylinder that is made once and refreshed afterwards, and the cached bone box that grows by a
// margin taken from the skin. The later parts use the node's position and the skin left by the
// earlier ones.
TEST_F(SkeletonSkinTest, BoundsBoxesAndTheCylinder) {
  // The reference bone 40 below the node: top = node - 15 < bottom = node,
  // so the two are swapped.
  SKL_NODE* low = BuildSkeleton(VECTOR(100, 200, -50), -40.0f);
  KCORE::AABB box;
  SkeletonOf(low)->ComputeBoundingBox(box, low);
  // The hips stand at 200 - 40 = 160 and the computed top comes 25 above them, at 185, under the
  // node's own 200. After the swap the box runs from 185 to 200. Sideways it reaches 30 from the
  // node: 100 - 30 = 70 in x and -50 + 30 = -20 in z.
  EXPECT_FLOAT_EQ(box.GetMinimum().y, 185.0f);
  EXPECT_FLOAT_EQ(box.GetMaximum().y, 200.0f);
  EXPECT_FLOAT_EQ(box.GetMinimum().x, 70.0f);
  EXPECT_FLOAT_EQ(box.GetMaximum().z, -20.0f);
  // Without a reference bone: 0 to 180 lifted by the node's height.
  SKELETON bare(SKELETON::GetClassDescriptor(), nullptr);
  bare.ComputeBoundingBox(box, low);
  EXPECT_FLOAT_EQ(box.GetMinimum().y, 200.0f);
  EXPECT_FLOAT_EQ(box.GetMaximum().y, 380.0f);
  // With no node either, the same box lies around the origin: 30 each way in x, and 0 to 180 in
  // height.
  bare.ComputeBoundingBox(box, nullptr);
  EXPECT_FLOAT_EQ(box.GetMinimum().x, -30.0f);
  EXPECT_FLOAT_EQ(box.GetMaximum().y, 180.0f);

  // The cylinder: 30 and 200 when made, then 35 and the bone height + 30.
  SKL_NODE* node = BuildSkeleton(VECTOR(0, 100, 0));
  SKELETON* skeleton = SkeletonOf(node);
  // The first call makes the cylinder with its starting size and sets its base at the node. Later
  // calls refresh that same object, so the address must not change: code that keeps the pointer
  // goes on seeing the current cylinder.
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
  // The first call on a skeleton without bones still makes a cylinder. The second one has to
  // refresh it from the reference bone, finds none and answers null, so a caller must check every
  // result and not just the first.
  EXPECT_NE(bare.GetBoundingCylinder(node), nullptr);
  EXPECT_EQ(bare.GetBoundingCylinder(node), nullptr) << "a refresh without a reference bone";

  // The bone box grows by the skin's margin, once per dirty frame.
  const struct {
    int32_t skinId;
    float margin;
  } margins[] = {{34, 50.0f}, {132, 50.0f}, {142, 150.0f}, {296, 500.0f}, {7, 15.0f}};
  // Order matters in this table. The skin with id 7 comes last and stays set, so its margin of 15
  // is the one the box checks below add. The skins are empty objects: only their id differs, and
  // the margin follows it.
  for (const auto& m : margins) {
    m_database->AddObject(SKIN::CLASS_ID, m.skinId, OBJECT_DATA());
    skeleton->SetSkinReference(COM_INSTANCE(SKIN::CLASS_ID, m.skinId));
    EXPECT_FLOAT_EQ(skeleton->GetBoundsMargin(), m.margin) << m.skinId;
  }
  // The flag is what makes UpdateBoundingVolume compute; the update then clears it. Hips, spine
  // and head are at x 5 and the leg at x 7, so the lowest x is 5 - 15 = -10.
  skeleton->SetBoundsDirty(true);
  skeleton->UpdateBoundingVolume(node);
  EXPECT_FALSE(skeleton->IsBoundsDirty());
  EXPECT_FLOAT_EQ(skeleton->GetBoundingBox().GetMaximum().y, 118.0f + 15.0f) << "the head at 118";
  EXPECT_FLOAT_EQ(skeleton->GetBoundingBox().GetMinimum().x, 5.0f - 15.0f);
  // The node drops by 100 but the flag is not set, so the update returns with the old box, top
  // still at 133. Whoever moves a skeleton has to mark its bounds dirty to see them follow.
  node->SetGlobalPosition(VECTOR(5, 0, 0), false);
  node->ForceRefresh();
  skeleton->UpdateBoundingVolume(node);
  EXPECT_FLOAT_EQ(skeleton->GetBoundingBox().GetMaximum().y, 133.0f) << "clean bounds are kept";
  skeleton->SetSkinReference(COM_INSTANCE());
}

// Binds one skin and follows everything that binding derives from it: clusters, groups, material
// lists and listed blend shapes. It then replaces materials, detaches and binds again. The steps
// build on each other, so a check added in the middle sees the state left by those before it.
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
  // Materials and geometries run in parallel, one material per geometry, and the geometries may be
  // null here because binding only needs their number.
  mesh1->materials = {dynamicRef, staticRef};
  mesh1->geometries = {nullptr, nullptr};
  // Three entries chosen for three outcomes in the group: a material with its own alpha reference,
  // one that is static lit and glowing, and no material at all. The empty one still gets an
  // element, with a null shader, so element indices keep matching geometry indices.
  mesh2->materials = {blendedRef, staticRef, COM_INSTANCE()};
  mesh2->geometries = {nullptr, nullptr, nullptr};
  mesh2->blendShapeKey = 0;
  // The target count becomes the group's blend weight count, 6, and the two mesh flags together
  // give the double-sided and static-lit options that are checked in the setup.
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
  // Mesh 1 brings two clusters, mesh 2 one and mesh 4 none: 2 + 1 + 0 = 3.
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[1]->GetItemIndex(), 0);
  EXPECT_EQ(first[1]->GetBindingIndex(), 1);
  EXPECT_EQ(first[2]->GetItemIndex(), 1);
  EXPECT_EQ(skin->GetItem(1)->firstDynamicCluster, 2);
  // The start index is a running total and is set even for an item without clusters. Here it is 3,
  // the size of the list, so it must not be used to index the list before the item is known to
  // have clusters.
  EXPECT_EQ(skin->GetItem(2)->firstDynamicCluster, 3);
  const auto& second = skeleton->GetDynamicClusters(SKELETON::SECOND_LIST);
  ASSERT_EQ(second.size(), 1u);
  // The item is number 3 in the skin but 0 in its own list. Group indices restart in the same way,
  // which is why item 3 also has group 0 further down; an index means nothing without its list.
  EXPECT_EQ(second[0]->GetItemIndex(), 0);
  EXPECT_EQ(second[0]->GetBoneCount(), 4);
  EXPECT_EQ(mesh1->subsetMappings, 2) << "the mesh-drawn item maps both clusters";
  EXPECT_EQ(mesh2->subsetMappings, 0);

  // Groups: mesh 2's in the first list, mesh 3's in the second.
  ASSERT_EQ(skeleton->GetSkinnedGroups(SKELETON::FIRST_LIST).size(), 1u);
  ASSERT_EQ(skeleton->GetSkinnedGroups(SKELETON::SECOND_LIST).size(), 1u);
  // -1 marks an item without a group, the one its mesh draws.
  EXPECT_EQ(skin->GetItem(0)->groupIndex, -1);
  EXPECT_EQ(skin->GetItem(1)->groupIndex, 0);
  EXPECT_EQ(skin->GetItem(3)->groupIndex, 0);
  // The cast succeeds only if the group came from the factory installed in SetUp. The skeleton
  // owns the group, so this pointer and the setup reference below are good only until DetachSkin.
  const auto* group = dynamic_cast<RECORDING_GROUP*>(skeleton->GetSkinnedGroups(SKELETON::FIRST_LIST)[0]);
  ASSERT_NE(group, nullptr);
  const SKINNED_GROUP_SETUP& setup = group->setup;
  EXPECT_TRUE(setup.doubleSided);
  EXPECT_TRUE(setup.staticLitOption);
  // One matrix source for the one cluster of mesh 2's item.
  EXPECT_EQ(setup.matrixSources.size(), 1u);
  EXPECT_EQ(setup.blendWeightCount, 6);
  ASSERT_EQ(setup.elements.size(), 3u);
  EXPECT_EQ(setup.elements[0].shader, ownAlpha->GetShader());
  // The material's own alpha reference switches the alpha test on and brings its 90 along; the
  // element is tested, not blended.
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
  // The display manager lists untyped pointers. The cast goes through COMMUNICATOR first because,
  // with several base classes, the address of that base can differ from the address of the whole
  // object, and a direct cast to void would then match nothing.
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
  // Replacement works in place: the per-item list keeps its length and the new material takes
  // position 1, where the old one was.
  skeleton->ReplaceMaterial(staticRef, otherRef);
  EXPECT_EQ(skeleton->GetItemMaterials(SKELETON::FIRST_LIST)[0][1], otherRef);
  skeleton->ReplaceMaterialAt(dynamicRef, 1);
  EXPECT_EQ(skeleton->GetMaterials(SKELETON::FIRST_LIST)[1], dynamicRef);
  // Index 9 is past the end of a list of three. The call has to leave the list as it is, and the
  // size check after the detach still finds 3.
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
  // The counter covers both lists, so 0 means that the first list's group and the second list's
  // were both deleted. From here on the group pointer taken above is dangling.
  EXPECT_EQ(RECORDING_GROUP::Live(), 0);

  // A skin set again is bound on demand.
  skin->SetBound(false);
  skeleton->SetSkinReference(COM_INSTANCE(SKIN::CLASS_ID, 600));
  skeleton->EnsureSkinBound();
  EXPECT_EQ(skeleton->GetBoundSkin(), skin);
  EXPECT_EQ(skeleton->GetDynamicClusters(SKELETON::FIRST_LIST).size(), 3u);
  skeleton->DetachSkin();
}

// Two cases around the same skin. In a whole-group skin a replaced material has to reach the
// group's elements, since there are no per-item lists to change. On an ordinary node the clusters
// are missing but the groups are still made.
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
  // Guards the check above it: if both materials shared one shader, that check would pass without
  // any replacement.
  EXPECT_NE(oldMaterial->GetShader(), newMaterial->GetShader());
  skeleton->DetachSkin();

  // A skeleton on a plain node has no bone records: no clusters.
  SKELETON plain(SKELETON::GetClassDescriptor(), nullptr);
  plain.SetOwnerNode(NewNode());
  // The skeleton is a local variable and its owner is an ordinary node, so there are no bones to
  // match clusters against. The group is made all the same, and the explicit detach releases it
  // before the local goes out of scope.
  plain.BindSkin(nullptr, skin);
  EXPECT_TRUE(plain.GetDynamicClusters(SKELETON::FIRST_LIST).empty());
  EXPECT_EQ(plain.GetSkinnedGroups(SKELETON::FIRST_LIST).size(), 1u);
  plain.DetachSkin();
}

// Only the mesh with a soft body is registered with the physics hooks, one of the skin's two
// items, and detaching must release it exactly once. Colliders come from the bones named by the
// mesh's anchor slots.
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
  // Slot 1 holds the hips, whose two spheres give the two colliders expected below. Slot 9 is
  // valid but empty and slot 40 lies outside 0 to 22; both are passed over without stopping the
  // others.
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

// Walks the ray test from the outside in. Without a skin there is no hit, but descend is set; with
// one, the bounding box has to be reached within the best distance before the skin's meshes are
// asked.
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
  // The mesh is told to report a hit, so what remains under test is whether the skeleton gets as
  // far as asking it. The box is then computed, because the ray is tested against it first.
  Mesh(1)->hitOnRay = true;
  skeleton->SetBoundsDirty(true);
  skeleton->UpdateBoundingVolume(node);
  EXPECT_TRUE(skeleton->RayCast(query, &descend));
  RAY_CAST_PARAMETERS near(RAY(VECTOR(-100, 10, 0), VECTOR(1, 0, 0)));
  // The ray starts 100 before the hips, so a best distance of 10 ends well short of the box. The
  // mesh would still report a hit if it were asked, which shows that the box alone turned the ray
  // away.
  near.bestDistance = 10.0f;
  EXPECT_FALSE(skeleton->RayCast(near, &descend)) << "the box lies beyond the distance";
  RAY_CAST_PARAMETERS above(RAY(VECTOR(-100, 1000, 0), VECTOR(1, 0, 0)));
  EXPECT_FALSE(skeleton->RayCast(above, &descend));
  skeleton->DetachSkin();
}

// Repeats the group part of the binding test with the real group class in place of the recording
// one, and reads the same facts from the render group: three elements, one matrix, six weights and
// the flags of each element.
TEST_F(SkeletonSkinTest, ItemsDrawnAsGroupsGetTheRenderPipelinesGroups) {
  // Has to come before BindSkin, which calls the factory while it builds the groups. It takes over
  // from the recording factory that SetUp installed, and TearDown clears it like the other.
  SKINNED_GROUP::SetFactory(&M3D::RENDER_SKINNED_GROUP::Make);
  SKL_NODE* node = BuildSkeleton();
  SKELETON* skeleton = SkeletonOf(node);
  COM_INSTANCE staticRef, ownAlphaRef;
  MATERIAL* staticLit = NewMaterial(MATERIAL_ABC::FLAG_STATIC_LIT, staticRef);
  MATERIAL* ownAlpha = NewMaterial(MATERIAL_ABC::FLAG_OWN_ALPHA_REFERENCE, ownAlphaRef);
  ownAlpha->SetAlphaReference(90);
  SKIN* skin = LoadBindingSkin(610, false);
  ASSERT_NE(skin, nullptr);
  FAKE_ENTITY* mesh2 = Mesh(2);
  ASSERT_NE(mesh2, nullptr);
  mesh2->materials = {ownAlphaRef, staticRef, COM_INSTANCE()};
  mesh2->geometries = {nullptr, nullptr, nullptr};
  mesh2->blendShapeKey = 0;
  mesh2->targetCount = 6;
  mesh2->meshFlags = 0x40 | 0x4;
  skeleton->BindSkin(node, skin);

  ASSERT_EQ(skeleton->GetSkinnedGroups(SKELETON::FIRST_LIST).size(), 1u);
  SKINNED_GROUP* made = skeleton->GetSkinnedGroups(SKELETON::FIRST_LIST)[0];
  KCORE::SKINNED_GROUP_REF* group = made->GetRenderGroup();
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->GetElementCount(), 3);
  EXPECT_EQ(group->GetMatrixCount(), 1);
  EXPECT_EQ(group->GetWeightCount(), 6);
  EXPECT_TRUE(group->IsTwoSided());
  EXPECT_TRUE(group->GetShaderOption());
  EXPECT_EQ(group->GetShaderGeometry(0)->GetShader(), ownAlpha->GetShader());
  EXPECT_EQ(group->GetElementFlags(0)->alphaTest, 1);
  EXPECT_EQ(group->GetElementFlags(0)->alphaRef, 90);
  EXPECT_EQ(group->GetElementFlags(0)->alphaFunc, 2);
  // A static-lit material puts its element in light set B only. Set A stays 0.
  EXPECT_EQ(group->GetElementFlags(1)->lightSetB, 1);
  EXPECT_EQ(group->GetElementFlags(1)->lightSetA, 0);
  EXPECT_EQ(group->GetShaderGeometry(2)->GetShader(), nullptr);
  // The skeleton's two light-record sources, kept apart.
  const auto* real = static_cast<M3D::RENDER_SKINNED_GROUP*>(made);
  EXPECT_NE(real->GetLightRecords(0), nullptr);
  EXPECT_NE(real->GetLightRecords(1), nullptr);
  EXPECT_NE(real->GetLightRecords(0), real->GetLightRecords(1));
  // The frame's mark cleared through the skeleton skins again.
  group->SetPrepared(true);
  skeleton->ClearSkinnedGroupMarks();
  EXPECT_FALSE(group->IsPrepared());
  // The live list covers the whole process and may hold groups from elsewhere, so the test
  // compares counts and not absolute numbers. Two fewer means one from each list of the skin.
  const size_t live = KCORE::SKINNED_GROUP_REF::GetLiveGroups().size();
  skeleton->DetachSkin();
  EXPECT_EQ(KCORE::SKINNED_GROUP_REF::GetLiveGroups().size(), live - 2) << "both lists' groups released";
  (void)staticLit;
}

// ---- the cloth of a mesh ----

using M3D::SOFT_BODY;

// A soft body with a lattice of three springs in group 0, two kept volumes
// and a plane, attached to a solver.
struct ATTACHED_CLOTH {
  SOFT_BODY body;
  KSERV::LATTICE* lattice = new KSERV::LATTICE();
  // Not deleted by this struct: the body it is attached to deletes it, as the driver test shows
  // with its counter.
  FAKE_PARTICLE_SOLVER* solver = new FAKE_PARTICLE_SOLVER();
  // Members and not locals, since the particles are given their addresses. They are 10 apart,
  // which becomes the rest length that the spring checks count from.
  VECTOR points[2] = {VECTOR(0, 0, 0), VECTOR(10, 0, 0)};
  ATTACHED_CLOTH() {
    body.SetEnabled(true);
    body.SetLattice(lattice);
    KSERV::PHYSIC_PARTICLE* a = lattice->AddParticle(&points[0], nullptr);
    KSERV::PHYSIC_PARTICLE* b = lattice->AddParticle(&points[1], nullptr);
    for (int i = 0; i < 3; ++i) {
      // The particles are set before Reset, so that the spring takes its length from their
      // distance of 10.
      lattice->AddSpring(KSERV::LATTICE::ITEM_SPRING, 0)->SetParticles(a, b);
      lattice->GetSpring(0, i)->Reset();
    }
    body.AddColliderVolume(new KCORE::SPHERE(VECTOR(0, 0, 0), 2.0f));
    body.AddColliderVolume(new KCORE::AABB(0, 0, 0, 1, 1, 1));
    body.AddPlane(PLANE(0, 1, 0, 0));
    // Comes last: the solver receives what the body holds at this moment. The first test finds two
    // colliders and one plane in it without any further call.
    body.Attach(solver);
  }
};

// Method n with an argument block.
void CallSoftBody(SOFT_BODY& body, int32_t n, const BYTES& arguments, void* result = nullptr) {
  // An empty block is passed as null, not as the data pointer of an empty vector, so a method
  // without arguments sees no block at all.
  body.CallMethod(n, arguments.Get().empty() ? nullptr : arguments.Get().data(), result);
}

// Settings go in through the numbered methods and are read back from the solver and the springs,
// which shows that each reaches its target as well as being stored. The end repeats several calls
// on a body without a solver.
TEST_F(SkeletonSkinTest, SoftBodyAttachmentModeAndLatticeSettings) {
  ATTACHED_CLOTH cloth;
  FAKE_PARTICLE_SOLVER& solver = *cloth.solver;
  EXPECT_TRUE(solver.IsNotSeen());
  // The solver refers to the body's own world box by address, so it sees each later change of the
  // box without being told.
  EXPECT_EQ(solver.GetBoundingBox(), &cloth.body.GetWorldBox());
  ASSERT_EQ(solver.GetColliderCount(), 2);
  EXPECT_EQ(solver.GetCollider(0)->transform, nullptr);
  EXPECT_FALSE(solver.GetCollider(0)->useTransform);
  EXPECT_FALSE(solver.GetCollider(0)->alwaysTested);
  EXPECT_EQ(solver.GetPlaneConstraintCount(), 1);

  // Method 26: the friction and the damping from min(n, 100000); below 50
  // it counts as 50 (no damping above 1).
  const struct {
    int32_t n;
    float damping;
  } settings[] = {{1500, 0.9855f}, {50, 1.0f}, {100050, 0.0005f}, {2000000, 0.0005f}, {-950, 1.0f}};
  // The cases follow damping = 1 - (n - 50) / 100000. 1500 gives 1 - 0.0145 = 0.9855; 100050 and
  // 2000000 are both cut to 100000 and give 0.0005; -950 counts as 50 and gives 1.
  for (const auto& c : settings) {
    CallSoftBody(cloth.body, 26, BYTES().Int(c.n));
    EXPECT_NEAR(solver.GetDamping(), c.damping, 1e-6f) << c.n;
  }
  // Methods 27 to 29 store group 0's setting and apply it to its springs:
  // strength as given, stretch at least 100, compression within [0, 100].
  KSERV::SPRING* spring = cloth.lattice->GetSpring(0, 2);
  const struct {
    int32_t method;
    float value;
    float expected;
  } limits[] = {{27, 0.3f, 0.3f}, {28, 50.0f, 100.0f}, {28, 130.0f, 130.0f},
                {29, 150.0f, 100.0f}, {29, -5.0f, 0.0f}, {29, 40.0f, 40.0f}};
  // The last value set for each method stays in force after the loop, 130 for stretch and 40 for
  // compression, and the two length checks below depend on it. Reordering the table would change
  // their results.
  for (const auto& c : limits) {
    CallSoftBody(cloth.body, c.method, BYTES().Float(c.value));
    const float got = c.method == 27 ? spring->GetStrength() : c.method == 28 ? spring->GetStretchLimit() : spring->GetCompressLimit();
    EXPECT_FLOAT_EQ(got, c.expected) << c.method << " " << c.value;
  }
  // The limits are percentages of the rest length 10: 130 percent gives 13 and 40 percent gives 4.
  EXPECT_FLOAT_EQ(spring->GetStretchLength(), 13.0f);
  EXPECT_FLOAT_EQ(spring->GetCompressLength(), 4.0f);
  // Mode: kept and passed on; a soft body that no skeleton drives is in
  // world space for good.
  CallSoftBody(cloth.body, 25, BYTES().Int(0));
  EXPECT_FALSE(solver.IsWorldSpace());
  // Moves the body to mode 1 by itself. The request for mode 0 that follows is then refused,
  // although the same request was accepted a moment earlier.
  cloth.body.SetBoneDriven(false);
  EXPECT_EQ(cloth.body.GetMode(), 1);
  CallSoftBody(cloth.body, 25, BYTES().Int(0));
  EXPECT_EQ(cloth.body.GetMode(), 1);
  EXPECT_TRUE(solver.IsWorldSpace());
  EXPECT_TRUE(cloth.body.IsWorldSpace());
  // Axis, driven box and frozen reach the solver; refresh counts normals
  // users for lit materials.
  VECTOR axis(0, 0, 1);
  // The returned pointer is the address of the solver's own axis, not a copy. It is null when
  // there is no solver, as the last part checks.
  EXPECT_EQ(cloth.body.SetAxis(axis), solver.GetSlideAxisPointer());
  EXPECT_FLOAT_EQ(solver.GetSlideAxis().z, 1.0f);
  CallSoftBody(cloth.body, 34, BYTES().Float(1).Float(2).Float(3).Float(4).Float(5).Float(6));
  EXPECT_FLOAT_EQ(solver.GetDrivenBox()[5], 6.0f);
  CallSoftBody(cloth.body, 54, BYTES().Byte(0));
  EXPECT_FALSE(solver.IsFrozen());
  cloth.body.Refresh(true);
  cloth.body.Refresh(false);
  CallSoftBody(cloth.body, 55, BYTES());
  // Of the three calls only Refresh(true) adds a normals user; the count would be higher if the
  // other two did as well.
  EXPECT_EQ(solver.GetNormalsUsers(), 1);

  // Without a solver: nothing, -1, false, null; the mode is still kept.
  SOFT_BODY bare;
  EXPECT_EQ(bare.AddBoxCollider(VECTOR(0, 0, 0), VECTOR(1, 1, 1)), -1);
  EXPECT_EQ(bare.AddPlaneConstraint(0, 1, 0, 0), -1);
  EXPECT_EQ(bare.AddForce(0), -1);
  EXPECT_EQ(bare.SetAxis(axis), nullptr);
  EXPECT_FALSE(bare.IsDriven());
  bare.SetMode(1);
  EXPECT_EQ(bare.GetMode(), 1);
  bare.SetStretchLimit(50.0f);
  // There is nothing to read back from these last calls. Returning without touching a missing
  // solver is the whole check.
  bare.UpdateDriver(1.0f);
}

TEST_F(SkeletonSkinTest, SoftBodyCollidersPlanesAndForces) {
  ATTACHED_CLOTH first, second;
  FAKE_PARTICLE_SOLVER& solver = *first.solver;
  // The two volumes given by Attach are in the solver but are not among the colliders the body
  // lists. Every later count in the solver is therefore this number plus what was added by id,
  // while the body's own count starts at 0.
  const int32_t kept = solver.GetColliderCount();
  int32_t box = -1;
  CallSoftBody(first.body, 37, BYTES().Float(0).Float(0).Float(0).Float(1).Float(2).Float(3), &box);
  const int32_t other = second.body.AddSphereCollider(VECTOR(0, 0, 0), 1.0f);
  EXPECT_EQ(other, box + 1) << "ids count across meshes";
  ASSERT_EQ(solver.GetColliderCount(), kept + 1);
  EXPECT_TRUE(solver.GetCollider(kept)->useTransform);
  const int32_t cylinder = first.body.AddCylinderCollider(VECTOR(0, 1, 0), VECTOR(0, 0, 0), 1.0f, 3.0f);
  EXPECT_EQ(first.body.GetColliderCount(), 2);

  // Planes: the solvers' counter; an id that no listed collider has
  // removes the plane of that id.
  int32_t plane = -1;
  // Collider ids and plane ids come from different counters and can be equal, and a listed
  // collider with the id would be the one removed. The loop adds planes until the id belongs to
  // neither collider; as each plane takes the next number, that needs at most three rounds.
  do {
    CallSoftBody(first.body, 35, BYTES().Float(0).Float(0).Float(1).Float(-2), &plane);
  } while (plane == box || plane == cylinder);
  ASSERT_TRUE(solver.HasPlaneConstraint(plane));
  const int32_t next = second.body.AddPlaneConstraint(0, 1, 0, 0);
  EXPECT_EQ(next, plane + 1) << "one counter for every solver";
  first.body.RemoveColliderById(plane);
  EXPECT_FALSE(solver.HasPlaneConstraint(plane));
  EXPECT_EQ(first.body.GetColliderCount(), 2) << "no listed collider had the plane's id";
  first.body.RemoveColliderById(cylinder);
  EXPECT_EQ(first.body.GetColliderCount(), 1);
  EXPECT_EQ(solver.GetColliderCount(), kept + 1);
  // Empties the list and takes those colliders out of the solver, along with every plane,
  // including the one the body had at Attach. The two volumes from Attach stay.
  first.body.ClearColliders();
  EXPECT_EQ(first.body.GetColliderCount(), 0);
  EXPECT_EQ(solver.GetColliderCount(), kept);
  EXPECT_EQ(solver.GetPlaneConstraintCount(), 0);

  // Bone colliders need a skeleton and a filled slot.
  SKL_NODE* node = BuildSkeleton();
  NODE* plain = NewNode(2017);
  EXPECT_EQ(first.body.AddBoneSphereCollider(VECTOR(0, 0, 0), plain, 1, 1.0f), -1);
  EXPECT_EQ(first.body.AddBoneSphereCollider(VECTOR(0, 0, 0), node, 9, 1.0f), -1) << "an empty slot";
  EXPECT_EQ(first.body.AddBoneSphereCollider(VECTOR(0, 0, 0), node, 30, 1.0f), -1) << "no slot";
  const int32_t bone = first.body.AddBoneBoxCollider(node, 3, VECTOR(0, 0, 0), VECTOR(1, 1, 1));
  EXPECT_GE(bone, 0);
  // The bone's matrix and volumes are copied, never kept by address.
  const MATRIX* boneMatrix = solver.GetCollider(solver.GetColliderCount() - 1)->transform;
  ASSERT_NE(boneMatrix, nullptr);
  EXPECT_NE(boneMatrix, &SkeletonOf(node)->GetSpecialBone(3)->global);
  ExpectMatrixNear(*boneMatrix, SkeletonOf(node)->GetSpecialBone(3)->global, 0.0f, "the bone's matrix");
  m_hips->AddExtraVolume(new KCORE::SPHERE());
  first.body.AddBoneColliders(node, 1);
  const KCORE::BOUNDING_VOLUME* boneVolume = solver.GetCollider(solver.GetColliderCount() - 1)->source;
  ASSERT_NE(boneVolume, nullptr);
  // The sphere handed over is a copy of the joint's, recognised by its kind and not by its
  // address.
  EXPECT_NE(boneVolume, m_hips->GetExtraVolumes()[0]);
  EXPECT_EQ(boneVolume->GetKind(), KCORE::BOUNDING_VOLUME::KIND_SPHERE);
  // A skeleton gives only its cylinder (kind 2), and is told to refresh it.
  SKELETON* skeleton = SkeletonOf(node);
  const int32_t before = solver.GetColliderCount();
  first.body.AddEntityCollider(node, 0, 1.0f);
  EXPECT_EQ(solver.GetColliderCount(), before);
  first.body.AddEntityCollider(node, 2, 0.5f);
  ASSERT_EQ(solver.GetColliderCount(), before + 1);
  // The value given with the call ends up in the collider's valueB. Adding the cylinder also
  // switches on the skeleton's refresh flag, and removing it switches the flag off again.
  EXPECT_FLOAT_EQ(solver.GetCollider(before)->valueB, 0.5f);
  EXPECT_TRUE(skeleton->GetRefreshCylinderOnTest());
  first.body.RemoveEntityCollider(node, 2);
  EXPECT_EQ(solver.GetColliderCount(), before);
  EXPECT_FALSE(skeleton->GetRefreshCylinderOnTest());

  // Forces: five of each kind (a sixth answers -1), wind directions
  // normalised, gravity stored negated.
  std::vector<int32_t> gravities;
  // The sixth call fails because five gravities are already there. It uses up no id: the wind made
  // next gets the number right after the fifth gravity.
  for (int i = 0; i < 6; ++i) gravities.push_back(first.body.AddForce(0));
  EXPECT_EQ(gravities[5], -1);
  EXPECT_EQ(first.body.AddForce(2), -1);
  int32_t wind = -1;
  CallSoftBody(first.body, 49, BYTES().Int(1), &wind);
  ASSERT_GE(wind, 0);
  EXPECT_EQ(wind, gravities[4] + 1) << "winds and gravities share one counter";
  // Values passed by reference live in the engine's low memory.
  std::unique_ptr<VECTOR> direction(new VECTOR(3, 0, 4));
  // The argument block carries addresses as 32-bit words, so the vector's memory is registered for
  // the script first. The registration has to last until the call below has read the direction.
  const TEST::SCRIPT_MEMORY_BLOCK scriptDirection(*direction);
  CallSoftBody(first.body, 52, BYTES().Int(int32_t(P32<VECTOR>(direction.get()).Raw())).Int(wind).Float(10).Float(20));
  ASSERT_EQ(solver.GetWindCount(), 1);
  // (3, 0, 4) has length 5, so x becomes 3 / 5 = 0.6. The two strengths 10 and 20 are kept as a
  // minimum of 10 and a range of 20 - 10 = 10.
  EXPECT_FLOAT_EQ(solver.GetWind(0)->direction.x, 0.6f);
  EXPECT_FLOAT_EQ(solver.GetWind(0)->minimum, 10.0f);
  EXPECT_FLOAT_EQ(solver.GetWind(0)->range, 10.0f);
  CallSoftBody(first.body, 51, BYTES().Int(gravities[1]).Float(500.0f));
  EXPECT_FLOAT_EQ(solver.GetGravity(1)->vector.y, -500.0f);
  EXPECT_FLOAT_EQ(solver.GetGravity(0)->vector.y, -981.0f) << "only the gravity of that id";
  first.body.RemoveAllWinds();
  EXPECT_EQ(solver.GetWindCount(), 0);
  CallSoftBody(first.body, 53, BYTES());
  EXPECT_EQ(solver.GetGravityCount(), 0);
}

// The bone colliders a script adds (38 box, 40 sphere, 42 cylinder, 43 the
// bone's own volumes) follow the bone by copies of its matrix and volumes:
// once the skeleton the node carried is gone, the next refresh takes them
// out of the solver, so that no step reads the freed bones.
TEST_F(SkeletonSkinTest, BoneCollidersLeaveTheSolverWhenTheSkeletonGoes) {
  struct CASE {
    int32_t method;
    int32_t slot;
    // The arguments around the node's word.
    BYTES before;
    BYTES after;
    // How many of the added colliders the body lists by id. Method 43 lists none, though its
    // volume is in the solver like the others.
    int32_t listed;
  } cases[] = {
      {38, 3, BYTES(), BYTES().Int(3).Float(0).Float(0).Float(0).Float(1).Float(1).Float(1), 1},
      {40, 3, BYTES().Int(0), BYTES().Int(3).Float(2.0f), 1},
      {42, 5, BYTES().Int(0).Int(0), BYTES().Int(5).Float(1.0f).Float(4.0f), 1},
      {43, 1, BYTES(), BYTES().Int(1), 0},
  };
  ATTACHED_CLOTH cloth;
  FAKE_PARTICLE_SOLVER& solver = *cloth.solver;
  const int32_t kept = solver.GetColliderCount();
  // The same cloth goes through all the cases, so each one has to leave it with its starting
  // colliders; a collider left behind by one case would fail the first count of the next.
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.method);
    SKL_NODE* node = BuildSkeleton();
    // Method 43 copies the volumes of the bone's joint, and a new joint has none, so without this
    // there would be nothing to add.
    if (c.method == 43) m_hips->AddExtraVolume(new KCORE::SPHERE(VECTOR(0, 0, 0), 3.0f));
    BYTES arguments = c.before;
    // The node's handle goes in as a 32-bit word between the two halves of the arguments, because
    // its value is known only once the node is built.
    arguments.Int(int32_t(P32<COM_HANDLE>(node->GetHandle()).Raw()));
    for (uint8_t byte : c.after.Get()) arguments.Byte(byte);
    CallSoftBody(cloth.body, c.method, arguments);
    ASSERT_EQ(solver.GetColliderCount(), kept + 1);
    EXPECT_EQ(cloth.body.GetColliderCount(), c.listed);
    // Refers into the skeleton itself. It must not be read after the entity reference is cleared
    // below.
    const MATRIX& bone = SkeletonOf(node)->GetSpecialBone(c.slot)->global;
    EXPECT_NE(solver.GetCollider(kept)->transform, &bone);
    cloth.body.RefreshNodeColliders();
    EXPECT_EQ(solver.GetColliderCount(), kept + 1) << "kept while the bone is there";

    // Takes the skeleton off the node while the node itself lives on. The driver update that
    // follows notices that the bone is gone and removes the collider from the solver and from both
    // of the body's lists.
    node->SetEntityReference(COM_INSTANCE());
    cloth.body.UpdateDriver(0.0f);
    EXPECT_EQ(solver.GetColliderCount(), kept);
    EXPECT_EQ(cloth.body.GetColliderCount(), 0);
    EXPECT_EQ(cloth.body.GetNodeColliderCount(), 0);
  }
}

TEST_F(SkeletonSkinTest, SoftBodyDriverAndAnchors) {
  ATTACHED_CLOTH cloth;
  FAKE_PARTICLE_SOLVER& solver = *cloth.solver;
  cloth.body.SetDrivingNode(Ref(NewNode()));
  solver.SetDriver(&MATRIX::IDENTITY, false);
  // The method writes one byte, and 7 is neither yes nor no, so an unwritten result would be
  // noticed.
  uint8_t playing = 7;
  CallSoftBody(cloth.body, 33, BYTES(), &playing);
  EXPECT_EQ(playing, 0);
  // No animation plays on the driving node: the driver is released.
  cloth.body.UpdateDriver(1.0f);
  EXPECT_EQ(solver.GetDriver(), nullptr);
  // The driver is put back each time, since the step before released it. With releasing tied to
  // the animation switched off, the sync must leave it alone; with it on, the same call drops it.
  solver.SetDriver(&MATRIX::IDENTITY, false);
  solver.SetReleaseWithAnimation(false);
  cloth.body.SyncWithAnimation();
  EXPECT_NE(solver.GetDriver(), nullptr) << "released on sync only while it releases with the animation";
  solver.SetReleaseWithAnimation(true);
  cloth.body.SyncWithAnimation();
  EXPECT_EQ(solver.GetDriver(), nullptr);

  // Anchor slots are copied; a skeleton node registers its soft meshes.
  std::vector<int32_t> slots = {1, 3};
  SKL_NODE* node = BuildSkeleton();
  cloth.body.SetDriver(int32_t(slots.size()), slots.data(), node);
  // Changed after the call on purpose: the body must still answer 1 and 3, so the caller's array
  // need not outlive the call.
  slots[0] = 99;
  EXPECT_EQ(cloth.body.GetAnchors(), (std::vector<int32_t>{1, 3}));
  cloth.body.SetDriver(0, nullptr, nullptr);
  EXPECT_TRUE(cloth.body.GetAnchors().empty());

  // Deleting the body deletes its solver.
  int32_t deleted = 0;
  {
    // The inner scope ends the body's life before the counter is read. One deletion means that the
    // body owns its solver and deletes it once.
    SOFT_BODY body;
    body.Attach(new FAKE_PARTICLE_SOLVER(&deleted));
  }
  EXPECT_EQ(deleted, 1);
}

using SkeletonImageTest = DATABANK_FIXTURE<SkeletonSkinTest>;

// Writes a skeleton to a databank, destroys it and reads another one back. The saved settings
// return, while what belongs to the running game, such as the clusters, starts empty.
TEST_F(SkeletonImageTest, SkeletonKeepsItsSkinAndSettingsThroughADatabank) {
  DATABANK_WRITER writer;
  m_database->AddObject(SKIN::CLASS_ID, 900, OBJECT_DATA());
  {
    // Lives only in this block, so the skeleton found later under the same id can't be this one.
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
  // The reference to the skeleton exists before the bank is loaded and is held to the end, so the
  // handle has a user when the object arrives.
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
  // Pins the size of the saved image: a change to it breaks this check before it breaks stored
  // databanks.
  EXPECT_EQ(layout->GetImageSize(), 704u);
  skeleton->SetSkinReference(COM_INSTANCE());
}

// A mesh of stand-in geometries for the soft body's vertex copy.
class CLOTH_MESH final : public M3D::SKIN_MESH {
 public:
  int32_t GetGeometryCount() const override { return int32_t(geometries.size()); }
  // The index is not checked, so a caller has to stay below GetGeometryCount.
  KCORE::GEOMETRY_ABC* GetGeometry(int32_t i) const override { return geometries[size_t(i)].get(); }
  const COM_INSTANCE* GetMaterialReference(int32_t) const override { return nullptr; }
  bool AnyGeometryHit(RAY_CAST_PARAMETERS&, const RAY&, bool) override { return false; }
  std::vector<std::unique_ptr<KCORE::GEOMETRY_DX>> geometries;
};

// Checks both directions of the exchange: a weighted vertex takes its particle's position, and one
// of weight 0 gives its own position to the particle. Entries naming a vertex or a geometry that
// does not exist must be passed over.
TEST_F(SkeletonSkinTest, SoftBodyCopiesExchangedVerticesIntoGeometries) {
  // Three particles; group 0 ties vertices 0, 2 and 1 of geometry 0 to
  // particles 2, 0 and 1 (and names a vertex 9 the geometry lacks), group 1
  // is empty, group 2 has no geometry.
  BYTES stream;
  stream.Int(1).Int(3).Int(3);
  for (int i = 0; i < 3; ++i) stream.Float(10.0f * float(i + 1)).Float(0).Float(0);
  stream.Int(4);
  for (const auto& e : {std::pair{0, 2}, {2, 0}, {1, 1}, {9, 0}}) stream.Int(e.first).Int(e.second).Int(0).Int(e.second);
  stream.Int(0).Int(1).Int(0).Int(0).Int(0).Int(0);
  auto* exchanger = new KCORE::PARTICLE_EXCHANGER();
  ASSERT_TRUE(ReadFromBytes(stream, [&](KCORE::IO_STREAM& s) { return exchanger->Read(s); }));
  // Particle 1 gets weight 0 and the other two get 1. That makes vertex 1 the one that feeds its
  // particle.
  for (int i = 0; i < 3; ++i) exchanger->GetParticleValues()[i] = i == 1 ? 0.0f : 1.0f;

  // Compares exactly, without a tolerance, because the positions are copied and not computed.
  auto same = [](const VECTOR& a, const VECTOR& b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
  CLOTH_MESH mesh;
  for (int32_t kind : {3, 2}) {
    auto geometry = std::make_unique<KCORE::GEOMETRY_DX>();
    geometry->SetKinds(kind, 2);
    geometry->AllocateLit(3, 1);
    // Vertices start at (-1, v, 0). No particle has x -1, so a vertex that moved is told at once
    // from one that stayed.
    for (int v = 0; v < 3; ++v) geometry->GetPositionArray()[v] = VECTOR(-1.0f, float(v), 0);
    mesh.geometries.push_back(std::move(geometry));
  }
  SOFT_BODY body;
  // No exchanger: nothing moves.
  body.ApplyToGeometries(mesh);
  EXPECT_TRUE(same(mesh.geometries[0]->GetPositionArray()[0], VECTOR(-1, 0, 0)));

  body.SetExchanger(exchanger);
  auto* solver = new FAKE_PARTICLE_SOLVER();
  body.Attach(solver);
  body.UpdateGeometry();
  EXPECT_FLOAT_EQ(body.GetWorldBox().GetMaximum().x, 30.0f) << "the box grown around the points";
  body.ApplyToGeometries(mesh);
  const VECTOR* moved = mesh.geometries[0]->GetPositionArray();
  // The particles lie at x 10, 20 and 30. Vertex 0 follows particle 2 and lands at 30, and vertex
  // 2 follows particle 0 and lands at 10, so the pairing is by entry and not by position in the
  // list.
  EXPECT_TRUE(same(moved[0], VECTOR(30, 0, 0)));
  EXPECT_TRUE(same(moved[2], VECTOR(10, 0, 0)));
  // A vertex of weight 0 feeds its particle instead of following it.
  EXPECT_TRUE(same(moved[1], VECTOR(-1, 1, 0)));
  EXPECT_TRUE(same(exchanger->GetPositions()[1], VECTOR(-1, 1, 0)));
  for (int v = 0; v < 3; ++v)
    EXPECT_TRUE(same(mesh.geometries[1]->GetPositionArray()[v], VECTOR(-1.0f, float(v), 0))) << v;
}

}  // namespace
}  // namespace VYN::TEST

namespace VYN::TEST {
namespace {

// A skeleton whose visibility the test decides.
class SHOWN_SKELETON final : public SKELETON {
 public:
  SHOWN_SKELETON() : SKELETON(SKELETON::GetClassDescriptor(), nullptr) {}
  // The argument is ignored and the answer comes from the test. The count shows whether Display
  // asked at all, and how often.
  bool IsVisible(void*) override {
    ++visibilityTests;
    return shown;
  }
  bool shown = true;
  int32_t visibilityTests = 0;
};

class SkeletonDisplayTest : public SkeletonSkinTest {
 protected:
  void SetUp() override {
    SkeletonSkinTest::SetUp();
    // Replaces the recording factory that the base SetUp installed just before; the order matters,
    // since the later call wins. TearDown of the base class clears it.
    SKINNED_GROUP::SetFactory(&M3D::RENDER_SKINNED_GROUP::Make);
  }
  // The skin of LoadBindingSkin bound to a shown skeleton: item 0 (mesh 1)
  // drawn by its mesh, item 1 (mesh 2) a skinned group, item 2 (mesh 4)
  // drawn by its mesh without clusters.
  void Bind(SHOWN_SKELETON& skeleton, SKL_NODE* node, int32_t skinId, bool wholeGroups) {
    m_skin = LoadBindingSkin(skinId, wholeGroups);
    ASSERT_NE(m_skin, nullptr);
    Mesh(2)->geometries = {nullptr};
    Mesh(2)->meshFlags = 0x80;
    Mesh(2)->blendShapeKey = 0;
    // Read while binding, so a test that wants blend weights has to set m_targets before it calls
    // Bind.
    Mesh(2)->targetCount = m_targets;
    skeleton.SetOwnerNode(node);
    skeleton.SetSkinReference(COM_INSTANCE(SKIN::CLASS_ID, skinId));
    skeleton.BindSkin(node, m_skin);
    skeleton.AppendMatrix(MATRIX::IDENTITY);
    ASSERT_EQ(skeleton.GetSkinnedGroups(SKELETON::FIRST_LIST).size(), 1u);
    m_group = skeleton.GetSkinnedGroups(SKELETON::FIRST_LIST)[0]->GetRenderGroup();
    ASSERT_NE(m_group, nullptr);
  }
  // Only the current node is filled in. Display adds the skin draw word for the length of its call
  // and leaves it at 0 again.
  VYN::DISPLAY_PARAMETERS Record(NODE* node) {
    VYN::DISPLAY_PARAMETERS record;
    record.SetPointer(VYN::DISPLAY_PARAMETERS::WORD_CURRENT_NODE, node);
    return record;
  }
  SKIN* m_skin = nullptr;
  KCORE::SKINNED_GROUP_REF* m_group = nullptr;
  // The blend-shape targets of mesh 2.
  int32_t m_targets = 0;
};

TEST_F(SkeletonDisplayTest, ItemsAreDrawnOneByOneWithTheSkeletonsLoanAndGroupsSubmitted) {
  RENDER_TEST_CONTEXT test;
  ASSERT_TRUE(test.IsOpen());
  KCORE::RENDER_PIPELINE_DX* pipeline = test.Context()->GetRenderPipeline();
  ASSERT_NE(pipeline, nullptr);
  SKL_NODE* node = BuildSkeleton(VECTOR(3, 0, 0));
  SHOWN_SKELETON skeleton;
  Bind(skeleton, node, 620, false);
  VYN::DISPLAY_PARAMETERS record = Record(node);

  skeleton.Display(&record);
  EXPECT_EQ(skeleton.visibilityTests, 1);
  // The recorded numbers are item indices in the first list, so mesh 4 reports 2 and not its own
  // id.
  EXPECT_EQ(Mesh(1)->skinnedDraws, std::vector<int32_t>{0});
  EXPECT_EQ(Mesh(4)->skinnedDraws, std::vector<int32_t>{2});
  EXPECT_TRUE(Mesh(2)->skinnedDraws.empty()) << "a group item is not drawn by its mesh";
  ASSERT_TRUE(Mesh(1)->loaned);
  EXPECT_EQ(Mesh(1)->lastLoan.palette, &skeleton.GetPalette());
  EXPECT_EQ(Mesh(1)->lastLoan.clusters, &skeleton.GetDynamicClusters(SKELETON::FIRST_LIST));
  EXPECT_EQ(Mesh(1)->lastLoan.box, &skeleton.GetBoundingBox());
  EXPECT_EQ(Mesh(1)->lastLoan.firstCluster, 0);
  EXPECT_EQ(Mesh(4)->lastLoan.firstCluster, 3) << "mesh 1's two clusters and mesh 2's come first";
  EXPECT_EQ(record.GetWord(VYN::DISPLAY_PARAMETERS::WORD_SKIN_DRAW), 0u) << "the loan ends with the call";
  // The group: submitted once, with the skeleton's pose, the node's matrix
  // and box.
  EXPECT_EQ(pipeline->GetPendingCount(0), 1u);
  EXPECT_EQ(m_group->GetWorldMatrix(), &node->GetGlobalMatrix());
  EXPECT_EQ(m_group->GetBoundingVolume(), &skeleton.GetBoundingBox());
  EXPECT_FALSE(m_group->IsWorldSpace()) << "node-space matrices: placed by the node's matrix";
  std::vector<MATRIX> blended;
  skeleton.BlendClusters(blended);
  ASSERT_EQ(blended.size(), 3u);
  // The clusters are blended again here and compared byte by byte with what the group received.
  // Index 2 is mesh 2's cluster, after mesh 1's two.
  EXPECT_EQ(0, std::memcmp(&m_group->GetMatrices()[0], &blended[2], sizeof(MATRIX)))
      << "mesh 2's cluster into its group's slot 0";

  // Not visible: nothing drawn, nothing submitted.
  pipeline->DrawPendingGroups(0);
  skeleton.shown = false;
  skeleton.Display(&record);
  EXPECT_EQ(Mesh(1)->skinnedDraws.size(), 1u);
  EXPECT_EQ(pipeline->GetPendingCount(0), 0u);
  // A world-space soft body's group is in world space.
  Mesh(2)->softBody = true;
  Mesh(2)->softWorldSpace = true;
  skeleton.shown = true;
  skeleton.Display(&record);
  EXPECT_TRUE(m_group->IsWorldSpace());
  skeleton.DetachSkin();
}

TEST_F(SkeletonDisplayTest, WholeGroupSkinsSubmitEveryGroupAndTheMeshesDrawNothing) {
  RENDER_TEST_CONTEXT test;
  ASSERT_TRUE(test.IsOpen());
  KCORE::RENDER_PIPELINE_DX* pipeline = test.Context()->GetRenderPipeline();
  SKL_NODE* node = BuildSkeleton();
  SHOWN_SKELETON skeleton;
  Bind(skeleton, node, 621, true);
  VYN::DISPLAY_PARAMETERS record = Record(node);
  skeleton.Display(&record);
  EXPECT_TRUE(Mesh(1)->skinnedDraws.empty());
  EXPECT_TRUE(Mesh(4)->skinnedDraws.empty());
  EXPECT_EQ(pipeline->GetPendingCount(0), 1u);
  // The pipeline's passes skin the group once however many draw it.
  pipeline->DrawPendingGroups(0);
  // Drawing the queued group is what prepares it. The mark then stays until the skeleton clears
  // it, which is how repeated passes in one frame avoid skinning again.
  EXPECT_TRUE(m_group->IsPrepared());
  skeleton.ClearSkinnedGroupMarks();
  EXPECT_FALSE(m_group->IsPrepared()) << "the next frame skins again";
  skeleton.DetachSkin();
}

TEST_F(SkeletonDisplayTest, PassesAndShadowCastersGoThroughTheItemsMeshWithTheLoan) {
  SKL_NODE* node = BuildSkeleton();
  SHOWN_SKELETON skeleton;
  Bind(skeleton, node, 622, false);
  // The first number is the part to draw and the second the item. The first list has items 0 to 2,
  // so 3 and -1 are just outside it, and part 9 must not turn up in any mesh's record.
  skeleton.DrawPrimitivePass1(*node, 7, 0);
  skeleton.DrawPrimitivePass2(*node, 8, 2);
  skeleton.DrawPrimitivePass1(*node, 9, 3);   // no such item
  skeleton.DrawPrimitivePass1(*node, 9, -1);  // no such item
  EXPECT_EQ(Mesh(1)->partDraws, std::vector<int32_t>{7});
  EXPECT_EQ(Mesh(4)->partDraws, std::vector<int32_t>{8});
  EXPECT_EQ(Mesh(4)->lastLoan.firstCluster, 3);
  EXPECT_EQ(Mesh(1)->lastLoan.palette, &skeleton.GetPalette());

  VYN::DISPLAY_PARAMETERS record = Record(node);
  skeleton.DisplayShadowCaster(&record);
  EXPECT_EQ(Mesh(1)->shadowCasterSubmits, 1);
  EXPECT_EQ(Mesh(4)->shadowCasterSubmits, 1);
  EXPECT_EQ(Mesh(2)->shadowCasterSubmits, 0) << "a group item casts through its group";
  // No render context is open in this test, so the preparation comes from DisplayShadowCaster
  // itself and not from a pipeline pass.
  EXPECT_TRUE(m_group->IsPrepared()) << "the group is skinned for the shadow pass";
  EXPECT_EQ(m_group->GetBoundingVolume(), &skeleton.GetBoundingBox());
  EXPECT_TRUE(Mesh(1)->loaned);
  EXPECT_EQ(record.GetWord(VYN::DISPLAY_PARAMETERS::WORD_SKIN_DRAW), 0u);
  skeleton.DetachSkin();
}

TEST_F(SkeletonDisplayTest, DrawFlagsFollowTheShadowFadeAndGroupsTakeTheControllersWeights) {
  RENDER_TEST_CONTEXT test;
  ASSERT_TRUE(test.IsOpen());
  SKL_NODE* node = BuildSkeleton();
  // Has to come before Bind, which copies it to mesh 2; the group then has six weights.
  m_targets = 6;
  SHOWN_SKELETON skeleton;
  Bind(skeleton, node, 623, false);
  ASSERT_EQ(m_group->GetWeightCount(), 6);
  // A controller with fewer weights than the group: the rest stay 0.
  auto* controller = new M3D::BLEND_SHAPE_CONTROLLER(2);
  controller->SetWeight(0, 0.5f);
  controller->SetWeight(1, 0.25f);
  ASSERT_TRUE(node->AddBoneController(0, controller)) << "under mesh 2's blend-shape key";
  node->SetFlag(NODE::FLAG_FOG, true);
  // The node wants fog while the switch is off, so drawing has to change the state. Finding it off
  // again at the end shows that Display restores what it found.
  test.Context()->GetStateCache().SetFogEnable(false);

  skeleton.SetFadeShadowsByCoverage(true);
  skeleton.SetCoverageThreshold(10.0f);
  skeleton.SetShadowMark(true);
  const struct {
    float coverage;
    bool shadows;
  } cases[] = {{8.0f, false}, {12.0f, true}, {16.0f, true}};
  VYN::DISPLAY_PARAMETERS record = Record(node);
  // With the threshold at 10, a coverage of 8 turns both node flags off, and 12 and 16 turn them
  // on. The cases share one node, so the second also shows that the flags come back after being
  // cleared.
  for (const auto& c : cases) {
    skeleton.UpdateShadowFade(c.coverage);
    skeleton.Display(&record);
    EXPECT_EQ(node->HasFlag(0x80), c.shadows) << c.coverage;
    EXPECT_EQ(node->HasFlag(0x2000), c.shadows) << c.coverage;
  }
  EXPECT_FALSE(test.Context()->GetStateCache().IsFogEnabled()) << "the fog switch is put back";
  const float expected[] = {0.5f, 0.25f, 0.0f, 0.0f, 0.0f, 0.0f};
  // The controller fills the first two weights and the group's other four stay at 0, so a shorter
  // controller is not read past its end.
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(m_group->GetWeights()[i], expected[i]) << i;
  skeleton.DetachSkin();
}

// Each light set of a group comes with its own ambient: set A carries the
// dynamic lights and the zone's dynamic ambient, set B the static lights
// and the static ambient, for display and for shadow casting alike. (With
// the ambients crossed, a figure of a zone with a dynamic ambient but no
// static one was drawn black wherever no light reached it.)
TEST_F(SkeletonDisplayTest, EachLightSetOfAGroupTakesItsOwnAmbient) {
  RENDER_TEST_CONTEXT test;
  ASSERT_TRUE(test.IsOpen());
  NODE* zoneNode = NewNode(ZONE::CLASS_ID);
  SKL_NODE* node = BuildSkeleton();
  ASSERT_TRUE(zoneNode->AttachChild(Ref(node), false));
  ZONE* zone = ZoneOf(zoneNode);
  ASSERT_NE(zone, nullptr);
  zone->SetDynamicAmbient(COLOR_FLOAT(0.0f, 0.5f, 0.5f, 0.5f));
  zone->SetStaticAmbient(COLOR_FLOAT(0.0f, 0.0f, 0.0f, 0.0f));
  COLOR dynamic(0u), none(0u);
  dynamic.FromColorFloat(zone->GetDynamicAmbient());
  none.FromColorFloat(zone->GetStaticAmbient());
  // Without this the test could not tell the sets apart: with equal colours, crossed ambients
  // would pass.
  ASSERT_NE(dynamic.value, none.value);
  SHOWN_SKELETON skeleton;
  Bind(skeleton, node, 624, false);
  // The meshes here have no lit materials, so the need for both kinds of light is set by hand.
  skeleton.SetNeedsLights(true, true);
  VYN::DISPLAY_PARAMETERS record = Record(node);

  skeleton.Display(&record);
  EXPECT_EQ(m_group->GetAmbientA().value, dynamic.value) << "display: set A, the dynamic lights' set";
  EXPECT_EQ(m_group->GetAmbientB().value, none.value) << "display: set B, the static lights' set";
  // Overwrites both ambients with a colour that neither check expects, so that the values left by
  // Display can't satisfy the shadow caster checks.
  m_group->SetAmbients(COLOR(0x12345678u), COLOR(0x12345678u));
  skeleton.DisplayShadowCaster(&record);
  EXPECT_EQ(m_group->GetAmbientA().value, dynamic.value) << "shadow caster: set A";
  EXPECT_EQ(m_group->GetAmbientB().value, none.value) << "shadow caster: set B";
  skeleton.DetachSkin();
}

// Each drawing entry point has to return early without a skin, and Display has to accept a null
// record as well. The visibility count of 0 shows that it returns before it even asks whether the
// skeleton is visible.
TEST_F(SkeletonDisplayTest, WithoutASkinNothingIsDrawnAndOnlyTheMatrixIsRefreshed) {
  SKL_NODE* node = BuildSkeleton();
  // Held, so that the mesh outlives this line (no skin holds it here).
  const COM_INSTANCE held(2009, 1);
  FAKE_ENTITY* mesh = Fake(held);
  ASSERT_NE(mesh, nullptr);
  SHOWN_SKELETON skeleton;
  skeleton.SetOwnerNode(node);
  VYN::DISPLAY_PARAMETERS record = Record(node);
  skeleton.Display(&record);
  skeleton.DisplayShadowCaster(&record);
  skeleton.DrawPrimitivePass1(*node, 0, 0);
  skeleton.Display(nullptr);
  EXPECT_EQ(skeleton.visibilityTests, 0);
  EXPECT_TRUE(mesh->skinnedDraws.empty());
  EXPECT_TRUE(mesh->partDraws.empty());
}

}  // namespace
}  // namespace VYN::TEST
