// Skeleton nodes: bones built from joint trees (depth first, indices equal
// to positions, reference bones), their updates on every refresh path with
// the enabled byte, bone access and attachment, keyed controllers, the
// auxiliary emitter; skeletons built on plain nodes.
#include <cmath>

#include "3DEngine/Tests/AnimationTestSupport.h"
#include "KernelCore/Tests/FileTestSupport.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Tools/VynTypes.h"

namespace VYN::TEST {
namespace {

using M3D::SKL_CHILD;
using M3D::SKL_NODE;

// Fixture for skeletons built from small joint trees. m_joints is filled by BuildTree in
// depth-first order, so m_joints[i] is the node that bone i is built from; tests that compare
// joints with bones rely on that match.
class SkeletonNodeTest : public AnimationTest {
 protected:
  // root (no entity) -> hips(0) -> spine(1) -> head(2)
  //                             -> leg(3)
  //                  -> prop (a mesh) -> hidden joint (not counted)
  NODE* BuildTree() {
    // The translations are local, so rest heights add up along a branch: hips at 10, spine at 15,
    // head at 18, leg at 5. The third argument of NewJointNode puts a joint in a special-bone
    // slot: the hips are found again in slot 1 and the head in slot 2.
    NODE* root = NewNode();
    NODE* hips = NewJointNode(0, Translation(0, 10, 0), 1);
    NODE* spine = NewJointNode(1, Translation(0, 5, 0));
    NODE* head = NewJointNode(2, Translation(0, 3, 0), 2);
    NODE* leg = NewJointNode(3, Translation(2, -5, 0));
    NODE* prop = NewNode(2009);
    NODE* hidden = NewJointNode(9);
    EXPECT_TRUE(root->AttachChild(Ref(hips), false));
    // The spine must be attached before the leg. Children are visited in order, which makes the
    // spine 1, the head 2 and the leg 3; swapping the two attachments would shift the bone indices
    // that the tests expect.
    EXPECT_TRUE(hips->AttachChild(Ref(spine), false));
    EXPECT_TRUE(spine->AttachChild(Ref(head), false));
    EXPECT_TRUE(hips->AttachChild(Ref(leg), false));
    EXPECT_TRUE(root->AttachChild(Ref(prop), false));
    EXPECT_TRUE(prop->AttachChild(Ref(hidden), false));
    m_joints = {hips, spine, head, leg};
    return root;
  }
  // The build is called on the root of the source tree, and the node passed in receives the bones.
  // The bones are not refreshed here, so a test calls ForceRefresh before it reads their
  // positions.
  SKL_NODE* BuiltSkeleton(NODE*& root) {
    root = BuildTree();
    SKL_NODE* skeleton = NewSkeletonNode();
    root->ReplaceEntityWithSkeletonInstance(Ref(skeleton));
    return skeleton;
  }
  std::vector<NODE*> m_joints;
};

TEST_F(SkeletonNodeTest, BonesAreBuiltDepthFirstWithIndicesEqualToPositions) {
  NODE* root = BuildTree();
  COM_HANDLE* spineJoint = m_joints[1]->GetEntityReference().GetHandle();
  // The baseline is taken once the tree stands, so the one extra reference counted after the build
  // belongs to the bone alone. Clearing the bones must give it back, and the second build shows
  // that a cleared skeleton can be filled again.
  const uint32_t heldBefore = spineJoint->GetReferenceCount();
  SKL_NODE* skeleton = NewSkeletonNode();
  root->ReplaceEntityWithSkeletonInstance(Ref(skeleton));
  EXPECT_EQ(spineJoint->GetReferenceCount(), heldBefore + 1) << "the bone's volume list stays alive with it";
  skeleton->ClearBones();
  EXPECT_EQ(spineJoint->GetReferenceCount(), heldBefore);
  root->ReplaceEntityWithSkeletonInstance(Ref(skeleton));
  ASSERT_EQ(skeleton->GetBoneCount(0), 4) << "the joint below a mesh is not counted";
  // One matrix per bone plus the leading identity: 4 + 1 = 5. A skeleton without bones therefore
  // still counts 1.
  EXPECT_EQ(skeleton->GetMatrixCount(), 5);
  const SKL_CHILD* bones = skeleton->GetBones(0);
  // The hips get parent -1 although they hang from the root, because the root carries no joint.
  // Head and leg show the two cases below them: the head's parent is the spine (1), the leg's is
  // the hips (0).
  const int32_t parents[] = {-1, 0, 1, 0};
  const float restY[] = {10, 5, 3, -5};
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(bones[i].index, i);
    EXPECT_EQ(bones[i].parent, parents[i]) << i;
    EXPECT_FLOAT_EQ(bones[i].rest.m[3][1], restY[i]) << i;
    // The bone points at the joint's own volume list instead of a copy, which is why it has to
    // hold a reference to the joint's entity.
    EXPECT_EQ(bones[i].colliders, &JointOf(m_joints[static_cast<size_t>(i)])->GetExtraVolumes());
  }
  auto* entity = dynamic_cast<M3D::SKELETON*>(skeleton->GetEntity());
  ASSERT_NE(entity, nullptr);
  EXPECT_EQ(entity->GetOwnerNode(), skeleton);
  // Slot 0 is the skeleton node itself, while slots 1 and 2 come from the joints. A slot that no
  // joint claims gives a null bone, or -1 when asked for as an index.
  EXPECT_EQ(entity->GetSpecialBoneInstance(0)->GetHandle(), skeleton->GetHandle());
  EXPECT_EQ(entity->GetSpecialBone(1), &bones[0]);
  EXPECT_EQ(entity->GetSpecialBone(2), &bones[2]);
  EXPECT_EQ(entity->GetSpecialBone(24), nullptr);
  EXPECT_EQ(skeleton->GetSkeletonSlotBoneIndex(2), 2);
  EXPECT_EQ(skeleton->GetSkeletonSlotBoneIndex(5), -1);
  // Palette: identity, then the inverse rest pose of every bone.
  ASSERT_EQ(entity->GetPalette().size(), 5u);
  // The identity shifts the palette by one, so bone i is at entry i + 1 and entry 3 is the head,
  // bone 2.
  ExpectMatrixNear(entity->GetPalette()[0], MATRIX::IDENTITY);
  EXPECT_NEAR(entity->GetPalette()[3].m[3][1], -18.0f, 1e-4f) << "the head rests at 10 + 5 + 3";

  // The bones follow the node.
  skeleton->SetGlobalPosition(VECTOR(100, 0, 0), false);
  skeleton->ForceRefresh();
  EXPECT_NEAR(skeleton->GetBonePosition(2).x, 100.0f, 1e-4f);
  EXPECT_NEAR(skeleton->GetBonePosition(2).y, 18.0f, 1e-4f);
  EXPECT_NEAR(skeleton->GetBonePosition(3).x, 102.0f, 1e-4f);
}

// The joints form a single chain but are numbered 2, 0 and 70. If those numbers were used as array
// positions, the father would come after its child and the last would lie outside the three bones.
TEST_F(SkeletonNodeTest, BoneIndicesOutOfOrderAreReportedAndTakenFromPositions) {
  NODE* root = NewNode();
  // A father numbered after its child, and one numbered past the array.
  NODE* a = NewJointNode(2, Translation(0, 1, 0));
  NODE* b = NewJointNode(0, Translation(0, 1, 0));
  NODE* c = NewJointNode(70, Translation(0, 1, 0));
  ASSERT_TRUE(root->AttachChild(Ref(a), false));
  ASSERT_TRUE(a->AttachChild(Ref(b), false));
  ASSERT_TRUE(b->AttachChild(Ref(c), false));
  SKL_NODE* skeleton = NewSkeletonNode();
  root->ReplaceEntityWithSkeletonInstance(Ref(skeleton));
  const SKL_CHILD* bones = skeleton->GetBones(0);
  ASSERT_EQ(skeleton->GetBoneCount(0), 3);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(bones[i].index, i);
    // In a chain each parent is the position just before: -1, 0, 1.
    EXPECT_EQ(bones[i].parent, i - 1);
  }
  skeleton->ForceRefresh();
  EXPECT_NEAR(skeleton->GetBonePosition(2).y, 3.0f, 1e-4f) << "each bone hangs from the one before";
}

// The count of contact joints is not capped and stays 11, while the reference points stop at 8.
// Callers must use the count handed back with the points, not the number of joints.
TEST_F(SkeletonNodeTest, ElevenReferenceJointsGiveEightReferencePoints) {
  NODE* root = NewNode();
  NODE* father = root;
  for (int32_t i = 0; i < 11; ++i) {
    NODE* joint = NewJointNode(i, Translation(0, 10, 0));
    JointOf(joint)->SetReference(true, static_cast<float>(i));
    ASSERT_TRUE(father->AttachChild(Ref(joint), false));
    father = joint;
  }
  SKL_NODE* skeleton = NewSkeletonNode();
  root->ReplaceEntityWithSkeletonInstance(Ref(skeleton));
  EXPECT_EQ(dynamic_cast<M3D::SKELETON*>(skeleton->GetEntity())->GetContactJointCount(), 11);
  skeleton->ForceRefresh();
  int32_t count = 0;
  const POINT3D* points = skeleton->GetReferencePoints(count);
  ASSERT_EQ(count, 8);
  // Joint i rests at 10 * (i + 1), and the value given to SetReference lowers its point by i. The
  // last point, i = 7, is at 80 - 7 = 73.
  for (int32_t i = 0; i < 8; ++i) EXPECT_NEAR(points[i].y, 10.0f * (i + 1) - i, 1e-4f) << i;

  SKL_NODE* none = NewSkeletonNode();
  NODE* bare = NewNode();
  bare->ReplaceEntityWithSkeletonInstance(Ref(none));
  // count still holds 8 from the call above, so this also shows that an empty skeleton writes 0 to
  // it.
  none->GetReferencePoints(count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(none->GetBoneCount(0), 0);
  EXPECT_EQ(none->GetMatrixCount(), 1);
}

TEST_F(SkeletonNodeTest, EnabledByteRulesOfTheRefreshPaths) {
  NODE* root = nullptr;
  SKL_NODE* skeleton = BuiltSkeleton(root);
  skeleton->ForceRefresh();
  skeleton->SetBoneSetEnabled(0, 0);
  EXPECT_EQ(skeleton->GetBoneSetEnabled(), 0);
  // The hips have no x offset, so bone 0 has the node's x after a refresh that reaches the bones.
  // Each call uses a new x; a position left over from an earlier step can't be taken for a fresh
  // one.
  auto moveAndCheck = [&](float x, auto refresh, bool expectMoved, const char* what) {
    skeleton->SetLocalMatrix(Translation(x, 0, 0));
    refresh();
    EXPECT_EQ(std::fabs(skeleton->GetBonePosition(0).x - x) < 1e-4f, expectMoved) << what;
  };
  moveAndCheck(5, [&] { skeleton->UpdateHierarchy(0.0f); }, false, "hierarchy update while disabled");
  moveAndCheck(6, [&] { skeleton->ForceRefresh(); }, false, "forced refresh while disabled");
  moveAndCheck(7, [&] { skeleton->UpdateLocalFromGlobal(); }, false, "global-to-local while disabled");
  // The container has to exist before the animated update below. The enabled byte is still 0 at
  // that point, so the bones move because this path doesn't heed it.
  skeleton->AddToAnimationContainer(NewEntity(2009));
  moveAndCheck(8, [&] { skeleton->UpdateAnimationContainer(0.1f); }, true, "an animated frame always");
  skeleton->SetBoneSetEnabled(0, 1);
  moveAndCheck(9, [&] { skeleton->ForceRefresh(); }, true, "forced refresh once enabled");
  EXPECT_TRUE(skeleton->HasFlag(NODE::FLAG_REFRESHED));

  // The byte is stored only while the set has bones.
  SKL_NODE* empty = NewSkeletonNode();
  // This skeleton was not built from a tree and has no bones, so the 0 is dropped and the byte
  // keeps its starting value of 1.
  empty->SetBoneSetEnabled(0, 0);
  EXPECT_EQ(empty->GetBoneSetEnabled(), 1);
}

TEST_F(SkeletonNodeTest, PoseOffsetsAndBoneSetters) {
  NODE* root = nullptr;
  SKL_NODE* skeleton = BuiltSkeleton(root);
  skeleton->ForceRefresh();
  // The offset is set on the spine but read at the head, its child, so it becomes visible only
  // when the chain is computed again.
  skeleton->SetBoneOffsetPosition(1, VECTOR(0, 0, 4));
  EXPECT_NEAR(skeleton->GetBonePosition(2).z, 0.0f, 1e-4f) << "nothing visible before a recompute";
  QUATERNION half(VECTOR(0, 1, 0), 3.1415927f);
  // Setting the rotation recomputes the bones and so brings out the pending offset too. Half a
  // turn about y takes z = 4 to -4, while the stored offset of the spine remains 4.
  skeleton->SetBoneOffsetMatrix(0, half);
  EXPECT_NEAR(skeleton->GetBonePosition(2).z, -4.0f, 1e-3f) << "shows at once, turned by the hips";
  EXPECT_NEAR(skeleton->GetBoneOffsetPosition(1).z, 4.0f, 1e-6f);
  skeleton->ResetBoneOffsets();
  EXPECT_NEAR(skeleton->GetBonePosition(2).z, 0.0f, 1e-4f);

  // The animation container's pose is applied on an animated frame.
  skeleton->AddToAnimationContainer(NewEntity(2009));
  // One pose per bone, in bone order. Entry 3 moves the leg by 1 along z from a rest z of 0, and
  // the others stay neutral.
  std::vector<M3D::BONE_POSE> pose(4);
  pose[3].translation = VECTOR(0, 0, 1);
  ContainerOf(skeleton)->pose = pose;
  skeleton->UpdateAnimationContainer(0.0f);
  EXPECT_NEAR(skeleton->GetBonePosition(3).z, 1.0f, 1e-4f);
  EXPECT_EQ(ContainerOf(skeleton)->boneCount, -1) << "the container came after the build";

  // Bad indices read the node's placement and write nothing.
  const VECTOR p = skeleton->GetBonePosition(99);
  EXPECT_NEAR(p.x, skeleton->GetGlobalPosition().x, 1e-6f);
  skeleton->SetBoneOffsetPosition(-3, VECTOR(1, 1, 1));
  // Index 4 is the first one past the four bones, the edge of the range check; -3 and 99 lie well
  // outside it.
  skeleton->SetBoneAnimMatrix(4, half);
  // The addresses are compared, so a bad index must return the node's own stored matrix and not a
  // copy of it.
  EXPECT_EQ(skeleton->GetGlobalMatrixPtr(17), &const_cast<MATRIX&>(skeleton->GetStoredGlobalMatrix()));
  float out[4] = {7, 7, 7, 7};
  // The first argument of method 47 is the bone index. The call returns true even for 1000, and
  // out starts at 7 so that a result left unwritten would show.
  const uint32_t args[5] = {1000, 0, 0, 0, 0};
  EXPECT_TRUE(skeleton->CallSkeletonMethod(47, args, out));
  EXPECT_NEAR(out[0], skeleton->GetGlobalPosition().x, 1e-6f);

  KCORE::AABB box;
  skeleton->ComputeBonesBoundingVolume(box, 1.0f);
  // The highest bone is the head at 18, and the margin of 1 raises the top of the box to 19.
  EXPECT_NEAR(box.GetMaximum().y, 19.0f, 1e-3f);
}

TEST_F(SkeletonNodeTest, ChildrenHangFromBones) {
  NODE* root = nullptr;
  SKL_NODE* skeleton = BuiltSkeleton(root);
  skeleton->ForceRefresh();
  NODE* hat = NewNode();
  // The hat is placed in global space before it is attached. Attaching keeps it there and works
  // out its local matrix from the bone: 20 - 18 = 2.
  hat->SetGlobalMatrix(Translation(0, 20, 0));
  skeleton->AttachChildToBone(Ref(hat), 2);
  EXPECT_EQ(hat->GetBoneIndex(), 2);
  EXPECT_FALSE(hat->HasFlag(NODE::FLAG_FOLLOWS_ZONES));
  EXPECT_NEAR(hat->GetLocalMatrix().m[3][1], 2.0f, 1e-4f) << "relative to the head at 18";
  skeleton->SetGlobalPosition(VECTOR(0, 100, 0), false);
  skeleton->ForceRefresh();
  // Setting the same local matrix again makes the hat take its global placement from the moved
  // head: 100 + 18 + 2 = 120.
  hat->SetLocalMatrix(hat->GetLocalMatrix());
  EXPECT_NEAR(hat->GetGlobalPosition().y, 120.0f, 1e-3f);

  NODE* stray = NewNode();
  skeleton->AttachChildToBoneRaw(Ref(stray), 50);
  EXPECT_EQ(stray->GetBoneIndex(), -1) << "an unknown bone hangs from the node";

  // A child that had another father keeps the bone it is hung on (leaving
  // the earlier father clears the index, before it is set).
  NODE* shelf = NewNode();
  NODE* cup = NewNode();
  NODE* mug = NewNode();
  shelf->AttachChild(Ref(cup), false);
  shelf->AttachChild(Ref(mug), false);
  skeleton->AttachChildToBone(Ref(cup), 2);
  skeleton->AttachChildToBoneRaw(Ref(mug), 1);
  EXPECT_EQ(cup->GetFatherNode(), skeleton);
  EXPECT_EQ(cup->GetBoneIndex(), 2);
  EXPECT_EQ(mug->GetFatherNode(), skeleton);
  EXPECT_EQ(mug->GetBoneIndex(), 1);

  // Methods 54 and 47 by number through the object model.
  NODE* lamp = NewNode();
  // Method 54 takes the bone index and then the child's handle as a 32-bit value. The same array
  // serves method 47 below, which reads the 3 as its bone index.
  auto* args = new uint32_t[5]{3, P32<COM_HANDLE>(lamp->GetHandle()).Raw(), 0, 0, 0};
  Ref(skeleton).CallMethod(54, args, nullptr);
  EXPECT_EQ(lamp->GetFatherNode(), skeleton);
  EXPECT_EQ(lamp->GetBoneIndex(), 3);
  float position[4] = {0, 0, 0, 0};
  Ref(skeleton).CallMethod(47, args, position);
  EXPECT_NEAR(position[0], skeleton->GetBonePosition(3).x, 1e-6f);
  EXPECT_NEAR(position[1], skeleton->GetBonePosition(3).y, 1e-6f);
  delete[] args;
}

TEST_F(SkeletonNodeTest, KeyedControllers) {
  SKL_NODE* skeleton = NewSkeletonNode();
  // The call returns false because no controller is stored, yet the node is registered with the
  // manager. The five adds that follow find it registered and don't add it again.
  EXPECT_FALSE(skeleton->AddBoneController(3, nullptr));
  EXPECT_EQ(m_manager.controllerAdds.size(), 1u) << "a null controller registers the node";
  EXPECT_EQ(skeleton->GetBoneControllerCount(), 0);
  EXPECT_FALSE(skeleton->HasEntityController());
  int32_t destroyed = 0;
  // These pointers are not owned here. The skeleton deletes the controllers in
  // RemoveBoneControllers, after which made must not be dereferenced.
  std::vector<COUNTING_CONTROLLER*> made;
  for (int32_t key = 10; key < 15; ++key) {
    made.push_back(new COUNTING_CONTROLLER(&destroyed));
    EXPECT_TRUE(skeleton->AddBoneController(key, made.back()));
  }
  EXPECT_EQ(m_manager.controllerAdds.size(), 1u) << "registered once";
  EXPECT_FALSE(skeleton->AddBoneController(15, new COUNTING_CONTROLLER(&destroyed))) << "a sixth is refused";
  // Ownership passes to the skeleton even when the add fails: the refused controller is deleted at
  // once. With the five stored ones the total reaches 6 after the removal.
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(skeleton->GetBoneControllerCount(), 5);
  // Keys start at 10, so key 12 belongs to the third controller made.
  EXPECT_EQ(skeleton->GetEntityController(12), made[2]);
  EXPECT_EQ(skeleton->GetEntityController(99), nullptr);
  skeleton->UpdateEntityController(0.5f);
  for (COUNTING_CONTROLLER* c : made) {
    EXPECT_EQ(c->updates, 1);
    EXPECT_EQ(c->afterUpdates, 1);
  }
  skeleton->RemoveBoneControllers();
  EXPECT_EQ(destroyed, 6);
  EXPECT_EQ(m_manager.controllerRemovals.size(), 1u);
  EXPECT_FALSE(skeleton->HasEntityController());
}

TEST_F(SkeletonNodeTest, AuxiliaryEmitterBesideAReferenceBone) {
  // The skeleton needs a father here, because the auxiliary node is attached beside it, under
  // world, and not below the skeleton.
  NODE* world = NewNode();
  NODE* root = NewNode();
  NODE* foot = NewJointNode(0, Translation(3, 0, 4));
  JointOf(foot)->SetReference(true, 0.0f);
  ASSERT_TRUE(root->AttachChild(Ref(foot), false));
  SKL_NODE* skeleton = NewSkeletonNode();
  ASSERT_TRUE(world->AttachChild(Ref(skeleton), false));
  root->ReplaceEntityWithSkeletonInstance(Ref(skeleton));
  skeleton->ForceRefresh();

  const COM_INSTANCE emitter = NewEntity(2019);
  Fake(emitter)->orientedSprites = false;
  // Attaching the emitter creates the auxiliary node and turns off the emitter's own update, but
  // leaves the node without a father until it is placed.
  skeleton->AttachToAuxiliaryNode(emitter);
  EXPECT_EQ(Fake(emitter)->spawnFlag, 1);
  EXPECT_EQ(Fake(emitter)->selfUpdate, 0);
  NODE* auxiliary = NODE::From(skeleton->GetAuxiliaryNode());
  ASSERT_NE(auxiliary, nullptr);

  skeleton->PlaceAuxiliaryNode(0, 2.0f);
  EXPECT_EQ(auxiliary->GetFatherNode(), nullptr) << "nothing while the emitter is disabled";
  skeleton->SetEmitterEnabled(1);
  skeleton->SetEmitterHeight(1.5f);
  // The foot is the one reference bone and takes slot 0, so slot 7 is empty even though the
  // emitter is now enabled.
  skeleton->PlaceAuxiliaryNode(7, 2.0f);
  EXPECT_EQ(auxiliary->GetFatherNode(), nullptr) << "a slot without a reference bone places nothing";
  skeleton->PlaceAuxiliaryNode(0, 2.0f);
  EXPECT_EQ(auxiliary->GetFatherNode(), world);
  const VECTOR at = auxiliary->GetGlobalPosition();
  EXPECT_NEAR(at.x, 3.0f, 1e-4f);
  // The foot is at y = 0, so the height is the 2 passed in plus the emitter height of 1.5. Along
  // z, the foot's 4 and the ten units give 14.
  EXPECT_NEAR(at.y, 3.5f, 1e-4f);
  EXPECT_NEAR(at.z, 14.0f, 1e-4f) << "ten units along the bone's Z";
  EXPECT_NEAR(Fake(emitter)->up.z, 1.0f, 1e-5f);
  EXPECT_NEAR(Fake(emitter)->emitMatrix.m[3][2], 14.0f, 1e-4f);

  skeleton->SetEmitterEnabled(0);
  EXPECT_EQ(auxiliary->GetFatherNode(), nullptr) << "disabling detaches the auxiliary node";
}

// Unlike a skeleton node, a plain node receives real child nodes for the bones, and the mesh with
// the joint below it is counted as well: six bones instead of four.
TEST_F(SkeletonNodeTest, SkeletonOnAPlainNodeCopiesTheJointTree) {
  NODE* root = BuildTree();
  NODE* target = NewNode(2009);
  target->SetLocalMatrix(Translation(0, 0, 5));
  root->SetLocalMatrix(Translation(0, 0, 5));
  root->ReplaceEntityWithSkeletonInstance(Ref(target));
  auto* skeleton = dynamic_cast<M3D::SKELETON*>(target->GetEntity());
  ASSERT_NE(skeleton, nullptr) << "the entity it had is replaced (reported)";
  EXPECT_EQ(skeleton->GetOwnerNode(), target);
  // Bones: hips, spine, head, leg, then the mesh and the joint below it.
  ASSERT_EQ(target->GetChildCount(), 2);
  NODE* hips = target->GetChild(0);
  ASSERT_NE(hips, nullptr);
  // The copied node is new but shares the joint entity with the source, so bone indices written to
  // the joints can be read through m_joints.
  EXPECT_EQ(hips->GetEntityReference(), m_joints[0]->GetEntityReference());
  // One root entry and six bones make 7 palette entries. Entry 0 undoes the root's z of 5, and the
  // hips follow at entry 1 with -10 in y.
  EXPECT_EQ(skeleton->GetPalette().size(), 7u) << "the root's inverse and one per bone";
  EXPECT_NEAR(skeleton->GetPalette()[0].m[3][2], -5.0f, 1e-4f);
  EXPECT_NEAR(skeleton->GetPalette()[1].m[3][1], -10.0f, 1e-4f);
  EXPECT_EQ(skeleton->GetBones().size(), 5u) << "a link per bone after the first";
  EXPECT_EQ(skeleton->GetSpecialBoneInstance(1)->GetHandle(), hips->GetHandle());
  EXPECT_EQ(JointOf(m_joints[0])->GetBoneIndex(), 0);
  EXPECT_EQ(JointOf(m_joints[3])->GetBoneIndex(), 3);
}

}  // namespace
}  // namespace VYN::TEST
