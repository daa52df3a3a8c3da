// The scene tree's structure: attaching and removing keep both sides of the
// father link, the kinds summary and the update marker; cycles are refused;
// subtrees detach, clone and are adopted from a catalogue.
#include "3DEngine/Tests/SceneTestSupport.h"
#include "KernelCom/Sources/Catalog/Catalog.h"

namespace VYN::TEST {
namespace {

using HierarchyTest = SceneTest;

TEST_F(HierarchyTest, AttachingTwiceKeepsOneChildAndMovingLeavesTheOldFather) {
  NODE* a = NewNode();
  NODE* b = NewNode();
  NODE* c = NewNode();
  EXPECT_TRUE(a->AttachChild(Ref(c), false));
  EXPECT_TRUE(a->AttachChild(Ref(c), false));
  EXPECT_EQ(a->GetChildCount(), 1);
  EXPECT_EQ(c->GetFatherNode(), a);

  c->SetBoneIndex(3);
  EXPECT_TRUE(b->AttachChild(Ref(c), false));
  EXPECT_EQ(a->GetChildCount(), 0);
  EXPECT_EQ(b->GetChildCount(), 1);
  EXPECT_EQ(c->GetFatherNode(), b);
  EXPECT_EQ(c->GetBoneIndex(), -1) << "removal resets the bone index";
}

TEST_F(HierarchyTest, AttachRefusesNullSelfAndAncestors) {
  NODE* root = NewNode();
  NODE* middle = NewNode();
  NODE* leaf = NewNode();
  ASSERT_TRUE(root->AttachChild(Ref(middle), false));
  ASSERT_TRUE(middle->AttachChild(Ref(leaf), false));

  struct CASE {
    const char* name;
    NODE* father;
    COM_INSTANCE child;
  } cases[] = {
      {"null child", leaf, COM_INSTANCE()},
      {"itself", leaf, Ref(leaf)},
      {"its father", leaf, Ref(middle)},
      {"the root", leaf, Ref(root)},
  };
  for (const CASE& c : cases) {
    EXPECT_FALSE(c.father->AttachChild(c.child, false)) << c.name;
  }
  EXPECT_EQ(root->GetFatherNode(), nullptr);
  EXPECT_EQ(middle->GetFatherNode(), root);
  EXPECT_EQ(leaf->GetChildCount(), 0);
  EXPECT_EQ(root->CountSubtreeNodes(), 3);
}

TEST_F(HierarchyTest, DescendantKindsStopAtTheFirstAncestorSharingABit) {
  // The summary is an OR of kind numbers: a group (2) and a mesh (18 =
  // 0b10010) share bit 1.
  NODE* top = NewNode();
  NODE* upper = NewNode();
  NODE* lower = NewNode();
  ASSERT_TRUE(top->AttachChild(Ref(upper), false));
  ASSERT_TRUE(upper->AttachChild(Ref(lower), false));
  NODE* group = NewNode(2016);  // kind 2
  ASSERT_TRUE(upper->AttachChild(Ref(group), false));
  EXPECT_EQ(upper->GetDescendantKinds(), 2u);
  EXPECT_EQ(top->GetDescendantKinds(), 2u);

  // A mesh (18 = 0b10010) under lower: lower gains 18, upper shares bit 1 with
  // 18, so the walk stops there and upper lacks bit 4.
  NODE* mesh = NewNode(2009);
  ASSERT_TRUE(lower->AttachChild(Ref(mesh), false));
  EXPECT_EQ(lower->GetDescendantKinds(), 18u);
  EXPECT_EQ(upper->GetDescendantKinds(), 2u);
  EXPECT_EQ(top->GetDescendantKinds(), 2u);

  // Removing the mesh clears its bits wherever no child with a loaded entity
  // still has them: the group's shared bit goes too.
  lower->RemoveChild(Ref(mesh));
  EXPECT_EQ(lower->GetDescendantKinds(), 0u);
  EXPECT_EQ(upper->GetDescendantKinds(), 0u) << "the group's bits were cleared with the mesh's";
}

TEST_F(HierarchyTest, UpdateMarkerFollowsEntitiesThatNeedUpdates) {
  NODE* root = NewNode();
  NODE* middle = NewNode();
  ASSERT_TRUE(root->AttachChild(Ref(middle), false));
  NODE* mesh = NewNode(2009);
  FakeOf(mesh)->needsUpdate = true;
  NODE* other = NewNode(2009);
  FakeOf(other)->needsUpdate = true;
  ASSERT_TRUE(middle->AttachChild(Ref(mesh), false));
  ASSERT_TRUE(middle->AttachChild(Ref(other), false));
  EXPECT_TRUE(middle->HasFlag(NODE::FLAG_UPDATE_BELOW));
  EXPECT_TRUE(root->HasFlag(NODE::FLAG_UPDATE_BELOW));

  middle->RemoveChild(Ref(mesh));
  EXPECT_TRUE(middle->HasFlag(NODE::FLAG_UPDATE_BELOW)) << "another child still needs updates";
  middle->RemoveChild(Ref(other));
  EXPECT_FALSE(middle->HasFlag(NODE::FLAG_UPDATE_BELOW));
  EXPECT_FALSE(root->HasFlag(NODE::FLAG_UPDATE_BELOW));
}

TEST_F(HierarchyTest, AFatherHeldOnlyByItsChildsLinkOutlivesTheRemoval) {
  // The owner of the father lets it go while a child still hangs under it:
  // the child's link is then the father's last reference, and taking the
  // child away must not free the father before the removal has finished
  // with it (the kinds summary and update marker are cleared on it last).
  NODE* child = NewNode(2009);
  FakeOf(child)->needsUpdate = true;
  COM_INSTANCE owner(NODE::GetClassDescriptor()->CreateInstance());
  NODE* father = NODE::From(owner);
  ASSERT_NE(father, nullptr);
  ASSERT_TRUE(father->AttachChild(Ref(child), false));
  owner.Clear();
  ASSERT_EQ(child->GetFatherNode(), father);

  child->DetachFromFather();
  EXPECT_EQ(child->GetFatherNode(), nullptr);
  EXPECT_TRUE(child->GetFatherReference().IsNull());
  NODE* next = NewNode();
  EXPECT_TRUE(next->AttachChild(Ref(child), false));
  EXPECT_EQ(child->GetFatherNode(), next);
}

TEST_F(HierarchyTest, DetachRecursiveKeepsChildrenUnderFlag200) {
  NODE* root = NewNode();
  NODE* keeper = NewNode();
  NODE* child = NewNode();
  NODE* grandChild = NewNode();
  ASSERT_TRUE(root->AttachChild(Ref(keeper), false));
  ASSERT_TRUE(keeper->AttachChild(Ref(child), false));
  ASSERT_TRUE(child->AttachChild(Ref(grandChild), false));

  keeper->SetFlag(NODE::FLAG_KEEP_CHILDREN, true);
  keeper->DetachRecursive();
  EXPECT_EQ(root->GetChildCount(), 0);
  EXPECT_EQ(keeper->GetChildCount(), 1);
  EXPECT_EQ(child->GetFatherNode(), keeper);

  keeper->SetFlag(NODE::FLAG_KEEP_CHILDREN, false);
  keeper->DetachRecursive();
  EXPECT_EQ(keeper->GetChildCount(), 0);
  EXPECT_EQ(child->GetChildCount(), 0);
  EXPECT_EQ(grandChild->GetFatherNode(), nullptr);
}

// A node whose only references are its children's father links: each
// child that leaves lets go of one, the last of them while the walk still
// has children to visit. Every child leaves, and the node goes once the walk
// ends.
TEST_F(HierarchyTest, DetachRecursiveOfANodeHeldOnlyByItsChildrenDetachesThemAll) {
  COM_INSTANCE fatherRef(NODE::GetClassDescriptor()->CreateInstance());
  NODE* father = NODE::From(fatherRef);
  ASSERT_NE(father, nullptr);
  NODE* first = NewNode();
  NODE* second = NewNode();
  NODE* grandChild = NewNode();
  ASSERT_TRUE(father->AttachChild(Ref(first), false));
  ASSERT_TRUE(father->AttachChild(Ref(second), false));
  ASSERT_TRUE(second->AttachChild(Ref(grandChild), false));
  const int32_t nodes = NODE::GetClassDescriptor()->GetHandleCount();
  fatherRef.Clear();
  father->DetachRecursive();
  EXPECT_EQ(first->GetFatherNode(), nullptr);
  EXPECT_EQ(second->GetFatherNode(), nullptr);
  EXPECT_EQ(grandChild->GetFatherNode(), nullptr);
  EXPECT_EQ(second->GetChildCount(), 0);
  EXPECT_EQ(NODE::GetClassDescriptor()->GetHandleCount(), nodes - 1) << "the father went after the walk";
}

TEST_F(HierarchyTest, CloningThreeLevelsMakesNewNodesSharingEntities) {
  NODE* source = NewNode(2009);
  NODE* child = NewNode(2009);
  NODE* grandChild = NewNode(2017);
  ASSERT_TRUE(source->AttachChild(Ref(child), false));
  ASSERT_TRUE(child->AttachChild(Ref(grandChild), false));
  source->SetLocalMatrix(Translation(1, 2, 3));
  child->SetLocalMatrix(Translation(0, 1, 0));
  grandChild->SetLocalMatrix(Translation(0, 0, 5));

  NODE* target = NewNode();
  source->CloneInto(*target);
  EXPECT_EQ(target->GetEntityReference(), source->GetEntityReference());
  ASSERT_EQ(target->GetChildCount(), 1);
  NODE* childCopy = target->GetChild(0);
  ASSERT_NE(childCopy, nullptr);
  EXPECT_NE(childCopy, child);
  EXPECT_EQ(childCopy->GetEntityReference(), child->GetEntityReference());
  ASSERT_EQ(childCopy->GetChildCount(), 1);
  NODE* grandCopy = childCopy->GetChild(0);
  ASSERT_NE(grandCopy, nullptr);
  EXPECT_NE(grandCopy, grandChild);
  EXPECT_EQ(grandCopy->GetEntityReference(), grandChild->GetEntityReference());
  EXPECT_FALSE(target->HasFlag(NODE::FLAG_GLOBAL_VALID));
  EXPECT_TRUE(target->HasFlag(NODE::FLAG_BOUNDS_DIRTY));
  ExpectMatrixNear(grandCopy->GetGlobalMatrix(), grandChild->GetGlobalMatrix());
  EXPECT_EQ(child->GetFatherNode(), source) << "the source keeps its children";
}

TEST_F(HierarchyTest, OrphansOfACatalogueAreAdoptedButSkeletonsAndFatheredNodesAreNot) {
  NODE* scene = NewNode();
  NODE* orphan = NewNode(2009);
  NODE* skeleton = NewNode(2013);
  NODE* fathered = NewNode();
  NODE* other = NewNode();
  ASSERT_TRUE(other->AttachChild(Ref(fathered), false));

  COM_INSTANCE catalog(KCOM::GetCatalogDescriptor()->CreateInstance());
  auto* container = dynamic_cast<KCOM::COMMUNICATOR_CONTAINER*>(catalog.GetCommunicatorConst());
  ASSERT_NE(container, nullptr);
  for (NODE* node : {orphan, skeleton, fathered}) container->AddChild(node->GetHandle(), true);

  scene->AdoptOrphanNodes(catalog);
  EXPECT_EQ(orphan->GetFatherNode(), scene);
  EXPECT_EQ(skeleton->GetFatherNode(), nullptr);
  EXPECT_EQ(fathered->GetFatherNode(), other);

  scene->ReleaseOwnedNodes(catalog);
  EXPECT_EQ(orphan->GetFatherNode(), nullptr);
  EXPECT_EQ(scene->GetChildCount(), 0);
  container->EraseChildren(0, container->GetChildCount());
}

TEST_F(HierarchyTest, MeshFlag20000ReachesEveryDescendantMesh) {
  NODE* root = NewNode(2009);
  NODE* group = NewNode(2016);
  NODE* mesh = NewNode(2009);
  NODE* trigger = NewNode(2017);
  ASSERT_TRUE(root->AttachChild(Ref(group), false));
  ASSERT_TRUE(group->AttachChild(Ref(mesh), false));
  ASSERT_TRUE(group->AttachChild(Ref(trigger), false));
  root->SetDescendantMeshesFlag20000(true);
  EXPECT_EQ(FakeOf(mesh)->meshFlags, 0x20000u);
  EXPECT_EQ(FakeOf(trigger)->meshFlags, 0u);
  EXPECT_EQ(FakeOf(root)->meshFlags, 0u) << "descendants only";
  root->SetDescendantMeshesFlag20000(false);
  EXPECT_EQ(FakeOf(mesh)->meshFlags, 0u);
}

TEST_F(HierarchyTest, AncestorWalksFindTheZoneAndTheSceneGraph) {
  NODE* scene = NewNode(SCENE_GRAPH::CLASS_ID);
  NODE* zone = NewNode(ZONE::CLASS_ID);
  NODE* group = NewNode(2016);
  NODE* leaf = NewNode(2009);
  ASSERT_TRUE(scene->AttachChild(Ref(zone), false));
  ASSERT_TRUE(zone->AttachChild(Ref(group), false));
  ASSERT_TRUE(group->AttachChild(Ref(leaf), false));
  EXPECT_EQ(leaf->FindZoneFatherNode(), zone);
  EXPECT_EQ(zone->FindZoneFatherNode(), scene);
  EXPECT_EQ(NODE::From(leaf->FindSceneGraphFather()), scene);
  EXPECT_TRUE(scene->FindZoneFather().IsNull());

  std::vector<COM_INSTANCE> all;
  scene->CollectHierarchy(all);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(NODE::From(all[3]), leaf);
  std::vector<COM_INSTANCE> meshes, fathers;
  std::vector<MATRIX> matrices;
  scene->CollectMeshNodes(meshes, matrices, fathers);
  ASSERT_EQ(meshes.size(), 1u);
  EXPECT_EQ(NODE::From(fathers[0]), group);
}

}  // namespace
}  // namespace VYN::TEST
