// The node's side of animation: containers made on first use, the
// per-frame update and its re-attachment rule, the container and controller
// markers, controllers and the behaviour manager's lists, the emitter tick.
#include <cmath>

#include "3DEngine/Tests/AnimationTestSupport.h"

namespace VYN::TEST {
namespace {

using NodeAnimationTest = AnimationTest;
using K = ZONE::CONTAINER_KIND;

// Follows one container through its whole life: absent, made by the first add, holding two
// animations, stopped, then released. The steps depend on each other, so the order matters.
TEST_F(NodeAnimationTest, ContainerIsMadeOnFirstUseAndFedItsAnimations) {
  NODE* node = NewNode();
  node->ForwardToAnimationContainer(1, 2);
  EXPECT_EQ(node->GetContainer(), nullptr) << "forwarding makes no container";
  EXPECT_FALSE(node->HasPlayingAnimation());
  EXPECT_TRUE(node->GetCurrentAnimation().IsNull());

  const COM_INSTANCE walk = NewEntity(2009);
  const COM_INSTANCE wave = NewEntity(2009);
  node->AddToAnimationContainer(walk);
  SCRIPTED_CONTAINER* container = ContainerOf(node);
  // Stops the test here if no container was made, because the lines below dereference the pointer.
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(container->owner, node);
  node->AddToAnimationContainerAlt(wave);
  EXPECT_EQ(node->GetContainer(), container) << "made once";
  // The alternate add fills a separate slot and leaves the current animation alone, so walk is
  // still reported below although wave was added later.
  EXPECT_EQ(container->secondary, wave);
  EXPECT_TRUE(node->HasPlayingAnimation());
  EXPECT_EQ(node->GetCurrentAnimation(), walk);

  EXPECT_FALSE(node->ReleaseIdleContainer()) << "a container with a root animation stays";
  // Stopping comes before the second release attempt because it removes the root animation that
  // blocked the first. It also takes the node off the manager's animated list, while the node
  // keeps the container until the release.
  node->StopAnimationContainer();
  EXPECT_EQ(container->removals, 1);
  ASSERT_EQ(m_manager.animatedRemovals.size(), 1u);
  EXPECT_TRUE(node->ReleaseIdleContainer());
  EXPECT_EQ(node->GetContainer(), nullptr);
}

// Moves of up to 50 units follow the portals crossed; longer ones, jumps,
// cameras, flag 0x400000 and forced updates re-attach by position.
TEST_F(NodeAnimationTest, ReattachmentRuleOfTheAnimatedUpdate) {
  // The first five fields are inputs, with step in units along x; byPosition is the expected
  // outcome.
  struct CASE {
    const char* name;
    float step;
    int32_t entityClass;
    bool flag400000;
    bool jumped;
    bool forced;
    bool byPosition;
  } cases[] = {
      {"short walk", 40.0f, 0, false, false, false, false},
      {"exactly 50", 50.0f, 0, false, false, false, false},
      {"long walk", 51.0f, 0, false, false, false, true},
      {"camera", 40.0f, 2007, false, false, false, true},
      {"flag 0x400000", 40.0f, 0, true, false, false, true},
      {"jump", 40.0f, 0, false, true, false, true},
      {"forced", 40.0f, 0, false, false, true, true},
  };
  // Each row gets its own scene, zones and walker, so no father or flag carries over from the row
  // before.
  for (const CASE& c : cases) {
    NODE* scene = NewNode(SCENE_GRAPH::CLASS_ID);
    NODE* west = NewNode(ZONE::CLASS_ID);
    NODE* east = NewNode(ZONE::CLASS_ID);
    // The zones leave a gap from x = 0 to 0.5 and no portal is set up between them. A walker that
    // follows portals therefore stays under west, while a lookup by position finds east.
    ZoneOf(west)->SetBox(KCORE::AABB(-100, -100, -100, 0, 100, 100));
    ZoneOf(east)->SetBox(KCORE::AABB(0.5f, -100, -100, 200, 100, 100));
    ASSERT_TRUE(scene->AttachChild(Ref(west), false));
    ASSERT_TRUE(scene->AttachChild(Ref(east), false));
    NODE* walker = NewAnimatedNode(c.entityClass);
    walker->SetFlag(NODE::FLAG_FOLLOWS_ZONES, true);
    ASSERT_TRUE(west->AttachChild(Ref(walker), false));
    // Starts inside west. A step of 40 ends at x = 30, 50 at 40 and 51 at 41, all inside east, so
    // only the re-attachment rule can decide which father the walker ends up with.
    walker->SetLocalMatrix(Translation(-10, 0, 0));
    walker->SetFlag(NODE::FLAG_REATTACH_BY_POSITION, c.flag400000);
    SCRIPTED_CONTAINER* container = ContainerOf(walker);
    container->step = VECTOR(c.step, 0.0f, 0.0f);
    container->jumped = c.jumped;

    walker->UpdateWithContainer(0.04f, c.forced);
    EXPECT_NEAR(walker->GetGlobalPosition().x, c.step - 10.0f, 1e-4f) << c.name;
    EXPECT_EQ(walker->GetFatherNode(), c.byPosition ? east : west) << c.name;
    // The flag lasts for one re-attachment: the row that sets it must find it cleared afterwards.
    // Rows that stay in west pass here whatever the flag holds.
    EXPECT_FALSE(walker->HasFlag(NODE::FLAG_REATTACH_BY_POSITION) && c.byPosition) << c.name;
    ASSERT_EQ(container->updates.size(), 1u) << c.name;
    EXPECT_FLOAT_EQ(container->updates[0], 0.04f) << c.name;
  }
}

TEST_F(NodeAnimationTest, ContainerRunningOutLeavesTheAnimatedListInThatUpdate) {
  NODE* node = NewAnimatedNode();
  SCRIPTED_CONTAINER* container = ContainerOf(node);
  node->UpdateWithContainer(0.1f, false);
  EXPECT_TRUE(m_manager.animatedRemovals.empty()) << "still playing";
  // The first update showed that a playing container stays listed. This makes the next update the
  // last one, and the removal must be recorded within that same call.
  container->finishAfterUpdate = true;
  node->UpdateWithContainer(0.1f, false);
  ASSERT_EQ(m_manager.animatedRemovals.size(), 1u);
  EXPECT_EQ(m_manager.animatedRemovals[0], node);
  // Leaving the animated list does not detach the container; it still names the node as its owner.
  EXPECT_EQ(container->owner, node);
}

TEST_F(NodeAnimationTest, HierarchyUpdateAdvancesOnlyTheRootsContainer) {
  NODE* root = NewAnimatedNode();
  NODE* child = NewAnimatedNode();
  NODE* grandchild = NewAnimatedNode();
  ASSERT_TRUE(root->AttachChild(Ref(child), false));
  ASSERT_TRUE(child->AttachChild(Ref(grandchild), false));
  root->UpdateHierarchy(0.5f);
  // Every container in the chain is updated exactly once, but only the root receives the elapsed
  // 0.5. The descendants get 0, so they are visited without their time moving on.
  for (auto [node, expected] : {std::pair{root, 0.5f}, std::pair{child, 0.0f}, std::pair{grandchild, 0.0f}}) {
    ASSERT_EQ(ContainerOf(node)->updates.size(), 1u);
    EXPECT_FLOAT_EQ(ContainerOf(node)->updates[0], expected);
  }
}

TEST_F(NodeAnimationTest, ContainerMarkersAreSetAndClearedUpward) {
  NODE* top = NewNode();
  NODE* middle = NewNode();
  NODE* left = NewNode();
  NODE* right = NewNode();
  ASSERT_TRUE(top->AttachChild(Ref(middle), false));
  ASSERT_TRUE(middle->AttachChild(Ref(left), false));
  ASSERT_TRUE(middle->AttachChild(Ref(right), false));
  // Setting a container on a leaf must mark both ancestors, not just the direct father.
  left->SetContainer(new SCRIPTED_CONTAINER());
  right->SetContainer(new SCRIPTED_CONTAINER());
  EXPECT_TRUE(middle->HasFlag(NODE::FLAG_CONTAINER_BELOW));
  EXPECT_TRUE(top->HasFlag(NODE::FLAG_CONTAINER_BELOW));

  left->DeleteControllers();
  EXPECT_EQ(left->GetContainer(), nullptr);
  EXPECT_TRUE(middle->HasFlag(NODE::FLAG_CONTAINER_BELOW)) << "the sibling still has one";
  // With the last container below middle gone, clearing passes through middle and on to top.
  right->DeleteControllers();
  EXPECT_FALSE(middle->HasFlag(NODE::FLAG_CONTAINER_BELOW));
  EXPECT_FALSE(top->HasFlag(NODE::FLAG_CONTAINER_BELOW));
}

TEST_F(NodeAnimationTest, ControllersRegisterOnceAndLeaveWithTheirMarkers) {
  NODE* father = NewNode();
  NODE* node = NewNode();
  ASSERT_TRUE(father->AttachChild(Ref(node), false));
  // Counts destroyed controllers through the address given to each one, so it has to outlive them.
  // It reads 1 after the replacement and 2 after the deletion.
  int32_t destroyed = 0;
  auto* first = new COUNTING_CONTROLLER(&destroyed);
  node->SetEntityController(first);
  node->SetEntityController(new COUNTING_CONTROLLER(&destroyed));
  EXPECT_EQ(m_manager.controllerAdds.size(), 1u) << "registered once";
  EXPECT_EQ(destroyed, 1) << "the replaced controller is freed";
  EXPECT_TRUE(father->HasFlag(NODE::FLAG_CONTROLLER_BELOW));
  EXPECT_TRUE(node->HasEntityController());

  node->UpdateEntityController(0.25f);
  // The controller now on the node is the second one, so its counts start at zero and show that
  // one call runs both the update and the after-update step.
  auto* current = dynamic_cast<COUNTING_CONTROLLER*>(node->GetController());
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->updates, 1);
  EXPECT_EQ(current->afterUpdates, 1);
  EXPECT_FLOAT_EQ(current->last, 0.25f);

  node->DeleteControllers();
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(node->GetController(), nullptr);
  ASSERT_EQ(m_manager.controllerRemovals.size(), 1u);
  EXPECT_FALSE(father->HasFlag(NODE::FLAG_CONTROLLER_BELOW));
  node->DeleteControllers();
  EXPECT_EQ(m_manager.controllerRemovals.size(), 1u) << "nothing left to remove";
}

TEST_F(NodeAnimationTest, WithoutTheAnimationSubsystemNothingIsMade) {
  // Both settings are made on the class, not on a node, so they come before the node is created
  // and stay in force until something else is installed.
  M3D::CONTAINER::SetFactory(nullptr);
  M3D::BEHAVIOR_MANAGER_HOOKS::Install(nullptr);
  NODE* node = NewNode();
  node->AddToAnimationContainer(NewEntity(2009));
  EXPECT_EQ(node->GetContainer(), nullptr);
  EXPECT_FALSE(node->ReleaseIdleContainer());
  // With no manager to report to, these calls have nothing to record; they only have to return,
  // and the node must end without a controller.
  node->StartBehavior(NewEntity(2009));
  node->SetEntityController(new COUNTING_CONTROLLER());
  node->DeleteControllers();
  EXPECT_EQ(node->GetController(), nullptr);
}

TEST_F(NodeAnimationTest, BehavioursAndOverridePlayingThroughSkeletons) {
  NODE* node = NewNode(2013);
  NODE* bones = NewAnimatedNode();
  ASSERT_TRUE(node->AttachChild(Ref(bones), false));
  const COM_INSTANCE behaviour = NewEntity(2009);
  node->StartBehavior(behaviour);
  node->StartBehaviorAlt(behaviour);
  ASSERT_EQ(m_manager.started.size(), 2u);
  // Entries are recorded in call order, so index 0 is the plain start and index 1 the alternate
  // one. Handles are compared to show that both name the same node.
  EXPECT_EQ(m_manager.started[0].node.GetHandle(), node->GetHandle());
  EXPECT_FALSE(m_manager.started[0].alternate);
  EXPECT_TRUE(m_manager.started[1].alternate);

  // The animation belongs to the child's container, and node was given none of its own, so a true
  // answer can only come from looking below it.
  const COM_INSTANCE played = ContainerOf(bones)->animations[0];
  EXPECT_TRUE(node->IsAnimationPlaying(played)) << "asked of the first child below the skeleton";
  EXPECT_FALSE(node->IsAnimationPlaying(NewEntity(2009)));
}

TEST_F(NodeAnimationTest, EmitterTickAndAdvanceReachOnlyParticleEmitters) {
  // Both nodes get the same calls and differ only in entity class, so the untouched values on the
  // mesh show that the class decides.
  NODE* emitter = NewNode(2019);
  NODE* mesh = NewNode(2009);
  emitter->AdvanceEntity(0.25f);
  mesh->AdvanceEntity(0.25f);
  EXPECT_FLOAT_EQ(FakeOf(emitter)->advanced, 0.25f);
  EXPECT_FLOAT_EQ(FakeOf(mesh)->advanced, 0.0f) << "method 44 advances only a particle emitter";
  emitter->MarkParticleEmitterUpdate();
  mesh->MarkParticleEmitterUpdate();
  EXPECT_EQ(FakeOf(emitter)->updateByte, 1);
  EXPECT_EQ(FakeOf(mesh)->updateByte, 0);
}

TEST_F(NodeAnimationTest, ResetOfTheContainerMatrixInvalidatesTheNode) {
  NODE* node = NewAnimatedNode();
  ContainerOf(node)->rootMotion = Translation(5, 0, 0);
  // The local matrix is identity, so the whole 5 units of the global position come from the
  // container's root motion.
  node->SetLocalMatrix(MATRIX::IDENTITY);
  EXPECT_NEAR(node->GetGlobalPosition().x, 5.0f, 1e-5f);
  node->ResetContainerMatrixAndInvalidate();
  // Checked before the position is read, since that read has to work out the global matrix again,
  // now without the root motion: x goes from 5 to 0.
  EXPECT_FALSE(node->HasFlag(NODE::FLAG_GLOBAL_VALID));
  EXPECT_NEAR(node->GetGlobalPosition().x, 0.0f, 1e-5f);
}

TEST_F(NodeAnimationTest, ANodeThatGoesLeavesTheManagersLists) {
  // The node is created by hand so that this test holds the reference itself and can end the node
  // by clearing it.
  COM_INSTANCE reference(NODE::GetClassDescriptor()->CreateInstance());
  NODE* node = NODE::From(reference);
  node->SetEntityController(new COUNTING_CONTROLLER());
  node->AddToAnimationContainer(NewEntity(2009));
  reference.Clear();
  ASSERT_EQ(m_manager.controllerRemovals.size(), 1u);
  // The node is gone by now, so the pointer is only compared as an address and must not be
  // dereferenced.
  EXPECT_EQ(m_manager.controllerRemovals[0], node);
  ASSERT_EQ(m_manager.animatedRemovals.size(), 1u);
  EXPECT_EQ(m_manager.animatedRemovals[0], node);
}

}  // namespace
}  // namespace VYN::TEST
