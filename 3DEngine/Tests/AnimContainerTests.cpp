// The animation container, the behaviour manager and the node kinds: a
// node, its container, the manager and a fake clock.
#include <cmath>
#include <functional>

#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeKinds.h"
#include "3DEngine/Sources/Behavior/AnimNode/CamFree.h"
#include "3DEngine/Sources/Behavior/BehaviorManager.h"
#include "3DEngine/Sources/Behavior/HipsAnim/HipsAnim.h"
#include "3DEngine/Sources/Behavior/TargetAnim/TargetAnim.h"
#include "3DEngine/Tests/AnimNodeTestSupport.h"
#include "3DEngine/Tests/AnimTestSupport.h"
#include "KernelCore/Tests/FileTestSupport.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "3DEngine/Sources/Behavior/LodHier.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelServ/Sources/Input/Input.h"
#include "KernelServ/Sources/Input/InputObservers.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/SoftBody.h"
#include "TestKit/Sources/FakePhysics.h"
#include "TestKit/Sources/FakeTime.h"
#include "TestKit/Sources/ScriptedInput.h"

namespace VYN::TEST {
namespace {

using M3D::ANIMATION_CONTAINER;

class FOCUSED_WINDOW : public RENDER_CONTEXT {
 public:
  bool IsActive() const override { return true; }
  bool HasFocus() const override { return true; }
};
using M3D::BEHAVIOR_MANAGER;

class AnimContainerTest : public AnimNodeTest {
 protected:
  void SetUp() override {
    AnimNodeTest::SetUp();
    for (KCOM::COMMUNICATOR_DESCRIPTOR* descriptor :
         {M3D::HIPS_ANIM::GetClassDescriptor(), M3D::TARGET_ANIM::GetClassDescriptor(),
          M3D::CAM_FREE::GetClassDescriptor(), M3D::ANIM_PC::GetClassDescriptor()}) {
      descriptor->Init();
      KCOM::SetClassIdTableEntry(descriptor);
    }
    BEHAVIOR_MANAGER::GetDescriptor()->Init();
    m_manager = BEHAVIOR_MANAGER::Instance();
  }
  void TearDown() override {
    // Containers hand their chains back before the objects go.
    for (const COM_INSTANCE& held : m_held)
      if (NODE* node = NODE::From(held); node != nullptr && node->GetContainer() != nullptr)
        node->GetContainer()->RemoveAll();
    SetComInstanceReleaseDisabled(true);
    BEHAVIOR_MANAGER::DeleteInstance();
    M3D::CAM_FREE_STRUCT::ReleaseSharedObservers();
    m_held.clear();
    for (KCOM::COMMUNICATOR_DESCRIPTOR* descriptor :
         {M3D::HIPS_ANIM::GetClassDescriptor(), M3D::TARGET_ANIM::GetClassDescriptor(),
          M3D::CAM_FREE::GetClassDescriptor(), M3D::ANIM_PC::GetClassDescriptor()}) {
      DropClassHandles(descriptor);
      KCOM::ClearClassIdTableEntry(descriptor);
    }
    SetComInstanceReleaseDisabled(false);
    KCORE::TIME::Release();
    AnimNodeTest::TearDown();
  }
  static ANIMATION_CONTAINER* ContainerOf(NODE* node) {
    return dynamic_cast<ANIMATION_CONTAINER*>(node->GetContainer());
  }
  // A clip of the given frames whose tracks move along X with the time.
  COM_INSTANCE NewClip(int32_t tracks, uint32_t frames) {
    COM_INSTANCE clip = New(M3D::ANIM_PC::GetClassDescriptor());
    std::vector<TRACK_DATA> data;
    for (int32_t i = 0; i < tracks; ++i) {
      TRACK_BODY body;
      body.translations = {{0.0f, VECTOR(0.0f, float(i), 0.0f)}, {float(frames), VECTOR(float(frames), float(i), 0.0f)}};
      data.push_back(ReadTrack(body));
    }
    auto* pc = dynamic_cast<M3D::ANIM_PC*>(clip.GetCommunicatorConst());
    pc->SetTracks(std::move(data));
    pc->SetNbFrames(frames);
    return clip;
  }

  BEHAVIOR_MANAGER* m_manager = nullptr;
};

// ---- a cloth's driving animation ----

TEST_F(AnimContainerTest, ClothDriverFollowsItsAnimationUntilItEnds) {
  M3D::SOFT_BODY cloth;
  auto* solver = new FAKE_PARTICLE_SOLVER();
  cloth.Attach(solver);
  COM_INSTANCE driverRef;
  NODE* driver = NewNode(0, &driverRef);
  cloth.SetDrivingNode(driverRef);
  cloth.PlayAnimation(NewClip(1, 10), 1.0f, false, true, true);
  EXPECT_EQ(solver->GetDriver(), &driver->GetGlobalMatrix());
  EXPECT_TRUE(solver->GetReleaseWithAnimation());
  EXPECT_TRUE(cloth.IsDriven());
  // Advanced by frame steps until the animation has ended: then released.
  int32_t steps = 0;
  while (solver->GetDriver() != nullptr && steps < 200) {
    cloth.UpdateDriver(3.0f);
    ++steps;
  }
  EXPECT_EQ(solver->GetDriver(), nullptr);
  EXPECT_GT(steps, 1) << "the animation played for some frames";
  EXPECT_FALSE(cloth.IsDriven());
  driver->StopAnimationContainer();
}

// ---- container ----

TEST_F(AnimContainerTest, RootMotionMovesTheNodeAndAnEmptyContainerLeavesTheList) {
  COM_INSTANCE nodeRef;
  NODE* node = NewNode(0, &nodeRef);
  RAMP_NODE* ramp = nullptr;
  COM_INSTANCE anim = NewRamp(6.0f, 0, &ramp);
  ramp->SetExtractRootMotion(true);
  ASSERT_TRUE(m_manager->PlayOnHierarchy(nodeRef, anim));
  EXPECT_TRUE(m_manager->IsAnimated(nodeRef));
  ANIMATION_CONTAINER* container = ContainerOf(node);
  ASSERT_NE(container, nullptr);
  for (int i = 0; i < 3; ++i) m_manager->Update(2.0f);
  EXPECT_FLOAT_EQ(node->GetLocalMatrix().m[3][0], 6.0f);
  EXPECT_FLOAT_EQ(container->GetLastMotion().t.x, 2.0f);
  m_manager->Update(2.0f);  // the end: the node stays, the chain ends
  EXPECT_TRUE(ramp->IsEnded());
  m_manager->Update(2.0f);  // the ended root goes; nothing plays
  EXPECT_TRUE(container->GetRoot().IsNull());
  EXPECT_FALSE(m_manager->IsAnimated(nodeRef));
  EXPECT_FALSE(container->HasChanged());
}

// A node (and its container) released while animations that name its
// container are held elsewhere (a script's animation; one the container's
// chains let go of without releasing it): each forgets the container, and
// its channels go later without reaching it.
TEST_F(AnimContainerTest, AnimationsOutlivingTheirNodeForgetItsContainer) {
  COM_INSTANCE nodeRef(NODE::GetClassDescriptor()->CreateInstance());
  RAMP_NODE *playing = nullptr, *named = nullptr;
  COM_INSTANCE first = NewRamp(30.0f, 2, &playing), second = NewRamp(30.0f, 2, &named);
  ASSERT_TRUE(m_manager->PlayOnHierarchy(nodeRef, first));
  m_manager->Update(1.0f);
  ANIMATION_CONTAINER* container = ContainerOf(NODE::From(nodeRef));
  ASSERT_NE(container, nullptr);
  named->SetContainer(container);
  const int32_t nodes = NODE::GetClassDescriptor()->GetHandleCount();
  // The entity's unloading: the container stops, then the node goes.
  NODE::From(nodeRef)->StopAnimationContainer();
  nodeRef.Clear();
  ASSERT_EQ(NODE::GetClassDescriptor()->GetHandleCount(), nodes - 1) << "the node went";
  for (RAMP_NODE* ramp : {playing, named}) {
    EXPECT_EQ(ramp->GetContainer(), nullptr);
    ramp->AllocateChannels(3);
    EXPECT_EQ(ramp->GetChannelCount(), 3);
  }
}

TEST_F(AnimContainerTest, AbsoluteBaseReplacesTheLocalMatrixAndRaisesChanged) {
  COM_INSTANCE nodeRef;
  NODE* node = NewNode(0, &nodeRef);
  MATRIX local = MATRIX::IDENTITY;
  local.m[3][2] = 50.0f;
  node->SetLocalMatrix(local);
  RAMP_NODE* ramp = nullptr;
  COM_INSTANCE anim = NewRamp(30.0f, 0, &ramp);
  ramp->SetAbsoluteRoot(true);
  m_manager->PlayOnHierarchy(nodeRef, anim);
  m_manager->Update(1.0f);
  // The base pose of a plain node is the identity.
  EXPECT_FLOAT_EQ(node->GetLocalMatrix().m[3][2], 0.0f);
  EXPECT_TRUE(ContainerOf(node)->HasChanged());
  m_manager->Update(1.0f);
  EXPECT_FALSE(ContainerOf(node)->HasChanged());
  // The root of the pose is the animation matrix: x = time.
  EXPECT_FLOAT_EQ(ContainerOf(node)->GetAnimationMatrix().m[3][0], 2.0f);
}

TEST_F(AnimContainerTest, SavedPoseHoldsTheEndedPostureUntilTheBlendInCompletes) {
  COM_INSTANCE nodeRef;
  NODE* node = NewNode(0, &nodeRef);
  RAMP_NODE *a = nullptr, *b = nullptr;
  COM_INSTANCE first = NewRamp(4.0f, 2, &a), second = NewRamp(30.0f, 2, &b);
  a->savePoseOnEnd = true;
  a->marker = 3.0f;
  b->marker = -3.0f;
  b->SetCrossFade(true);
  b->GetTime().SetDuration(4.0f);
  m_manager->PlayOnHierarchy(nodeRef, first);
  ANIMATION_CONTAINER* container = ContainerOf(node);
  a->QueueNext(second);
  // Holding its pose at the end, a hands over at its end, not a lead time
  // before it.
  for (int i = 0; i < 4; ++i) m_manager->Update(1.0f);
  EXPECT_FALSE(b->IsActive());
  m_manager->Update(1.0f);
  ASSERT_TRUE(a->IsEnded());
  EXPECT_TRUE(b->IsBlendingIn());
  EXPECT_TRUE(container->IsSavedPoseValid());
  // The ended root goes; b blends from a's held posture (z = 3) to its own.
  m_manager->Update(1.0f);
  EXPECT_EQ(container->GetRoot(), second);
  EXPECT_TRUE(container->IsSavedPoseValid());
  int32_t count = 0;
  const M3D::BONE_POSE* pose = container->GetPose(count);
  ASSERT_EQ(count, 2);
  EXPECT_GT(pose[1].translation.z, -3.0f);
  EXPECT_LT(pose[1].translation.z, 3.0f);
  for (int i = 0; i < 4; ++i) m_manager->Update(1.0f);
  EXPECT_FALSE(b->IsBlendingIn());
  EXPECT_FALSE(container->IsSavedPoseValid());
  pose = container->GetPose(count);
  ASSERT_EQ(count, 2);
  EXPECT_FLOAT_EQ(pose[1].translation.z, -3.0f);
}

TEST_F(AnimContainerTest, SecondaryChainFadesOverAPoseWithoutRoot) {
  COM_INSTANCE nodeRef;
  NODE* node = NewNode(0, &nodeRef);
  RAMP_NODE* ramp = nullptr;
  COM_INSTANCE anim = NewRamp(100.0f, 0, &ramp);
  ramp->SetFadeRange(0, -1, 0);
  ramp->SetAbsoluteRoot(true);
  node->AddToAnimationContainer(anim);  // the secondary chain
  ANIMATION_CONTAINER* container = ContainerOf(node);
  ASSERT_NE(container, nullptr);
  ramp->SetContainer(container);
  ramp->SetFade(true, true);
  EXPECT_TRUE(container->IsSecondaryActive());
  ramp->fadeEnabled = true;
  m_manager->AddAnimatedNode(nodeRef);
  for (int i = 0; i < 5; ++i) m_manager->Update(1.0f);
  EXPECT_EQ(ramp->GetFadeState(), 1);
  EXPECT_TRUE(m_manager->IsAnimated(nodeRef));
  // Half faded in: the root is half way to the secondary's.
  EXPECT_NEAR(container->GetAnimationMatrix().m[3][0], 0.5f * 5.0f, 1e-3f);
}

TEST_F(AnimContainerTest, SavingForMoreChannelsGrowsTheArrayAndASmallerNodeReusesIt) {
  ANIMATION_CONTAINER container;
  RAMP_NODE small, large;
  small.AllocateChannels(2);
  large.AllocateChannels(6);
  container.SavePose(&small);
  EXPECT_EQ(container.GetChannelCount(), 2);
  container.SavePose(&large);
  EXPECT_EQ(container.GetChannelCount(), 6);
  container.SavePose(&small);
  EXPECT_EQ(container.GetChannelCount(), 6);
  MATRIX bone;
  container.GetBoneTransform(99, bone);
  EXPECT_EQ(bone.m[3][0], 0.0f);
}

TEST_F(AnimContainerTest, LookAtSlotTurnsItsBoneOverTheMainPose) {
  COM_INSTANCE nodeRef;
  NODE* node = NewNode(0, &nodeRef);
  RAMP_NODE* ramp = nullptr;
  COM_INSTANCE anim = NewRamp(100.0f, 3, &ramp);
  m_manager->PlayOnHierarchy(nodeRef, anim);
  COM_INSTANCE lookRef = New(M3D::TARGET_ANIM::GetClassDescriptor());
  M3D::TARGET_ANIM_STRUCT* look = dynamic_cast<M3D::TARGET_ANIM*>(lookRef.GetCommunicatorConst())->GetTarget();
  look->SetChannelSlot(0, 0);
  look->SetChannelLimits(0, VECTOR(1.0f, 1.0f, 0.0f));
  look->SetChannelRestFirst(0, false);  // aims at the target itself
  look->GetTrack(0)->boneIndex = 1;
  look->AllocateChannels(look->GetTrackCount());
  look->SetTargetPosition(VECTOR(10.0f, 0.0f, 10.0f));  // 45 degrees to the side
  node->AddToAnimationContainerAlt(lookRef);
  ANIMATION_CONTAINER* container = ContainerOf(node);
  look->SetState(true, false);
  EXPECT_TRUE(container->IsLookAtActive());
  m_manager->Update(1.0f);
  int32_t count = 0;
  const M3D::BONE_POSE* pose = container->GetPose(count);
  ASSERT_EQ(count, 3);
  // The bone turned about Y and kept the translation the clip gave it.
  EXPECT_GT(std::fabs(pose[1].rotation.y), 1e-3f);
  EXPECT_FLOAT_EQ(pose[1].translation.y, 1.0f);
  EXPECT_FLOAT_EQ(pose[0].rotation.w, 1.0f);
  look->SetState(false, false);
  EXPECT_FALSE(container->IsLookAtActive());
}

// ---- manager ----

TEST_F(AnimContainerTest, PurgeExaminesABoundedCountAndMovesKeptEntriesBack) {
  struct CASE {
    int32_t entries;
    int32_t examined;
  };
  for (const CASE& c : {CASE{0, 0}, CASE{600, 0}, CASE{601, 1}, CASE{2400, 1}, CASE{2440, 2}}) {
    BEHAVIOR_MANAGER::DeleteInstance();
    m_manager = BEHAVIOR_MANAGER::Instance();
    COM_INSTANCE kept = NewRamp();
    for (int32_t i = 0; i < c.entries; ++i) m_manager->QueueForRelease(kept);
    EXPECT_EQ(m_manager->Purge(600), c.examined) << c.entries;
  }
  // A pooled entry behind a non-pooled one goes on the second purge.
  BEHAVIOR_MANAGER::DeleteInstance();
  m_manager = BEHAVIOR_MANAGER::Instance();
  COM_INSTANCE plain = NewRamp(), pooled = NewRamp();
  Ramp(plain)->SetPooled(false);
  m_manager->QueueForRelease(plain);
  m_manager->QueueForRelease(pooled);
  m_manager->Purge(1);  // examines plain, keeps it at the back
  m_manager->Purge(1);  // examines pooled: released
  EXPECT_EQ(m_manager->GetReleaseListSize(), 1);
  m_manager->PurgeAll();
  EXPECT_EQ(m_manager->GetReleaseListSize(), 1);
}

TEST_F(AnimContainerTest, AnEmptyPoolMakesTwoHipsNodes) {
  COM_INSTANCE taken = m_manager->TakeAnimNodeInstance();
  EXPECT_NE(dynamic_cast<M3D::HIPS_ANIM*>(taken.GetCommunicatorConst()), nullptr);
  EXPECT_EQ(m_manager->GetPoolSize(), 1);
  // A pooled node returns itself when released.
  auto* hips = dynamic_cast<M3D::HIPS_ANIM*>(taken.GetCommunicatorConst())->GetHips();
  hips->Release();
  EXPECT_EQ(m_manager->GetPoolSize(), 2);
}

TEST_F(AnimContainerTest, RegistriesKeepOneEntryAndIgnoreRemovalsAfterTheManager) {
  COM_INSTANCE nodeRef;
  NODE* node = NewNode(0, &nodeRef);
  m_manager->AddAnimatedNode(nodeRef);
  m_manager->AddAnimatedNode(nodeRef);
  EXPECT_EQ(m_manager->GetAnimatedNodeCount(), 1);
  m_manager->AddControllerNode(*node);
  m_manager->AddControllerNode(*node);
  EXPECT_EQ(m_manager->GetControllerNodeCount(), 1);
  COM_INSTANCE other;
  NewNode(0, &other);
  m_manager->RemoveAnimatedNode(other);
  EXPECT_EQ(m_manager->GetAnimatedNodeCount(), 1);
  VYN_STRING dump;
  BEHAVIOR_MANAGER::DeleteInstance();
  EXPECT_EQ(M3D::BEHAVIOR_MANAGER_HOOKS::Get(), nullptr);
  node->StopAnimationContainer();  // nothing to reach: no crash
  m_manager = BEHAVIOR_MANAGER::Instance();
  m_manager->DumpAnimatedNodes(VYN_STRING("> "), dump);
  EXPECT_STREQ(dump.GetBuffer(), ">  -> Anims(0):\n");
}

TEST_F(AnimContainerTest, NodesHeldOnlyByTheAnimatedListGoWithTheManager) {
  const int32_t before = NODE::GetClassDescriptor()->GetHandleCount();
  for (int i = 0; i < 3; ++i) {
    COM_INSTANCE nodeRef(NODE::GetClassDescriptor()->CreateInstance());
    ASSERT_TRUE(m_manager->PlayOnHierarchy(nodeRef, NewRamp()));
  }
  // The nodes go as the manager lets them go, and leave the manager's lists
  // on their way.
  BEHAVIOR_MANAGER::DeleteInstance();
  EXPECT_EQ(NODE::GetClassDescriptor()->GetHandleCount(), before);
  m_manager = BEHAVIOR_MANAGER::Instance();
}

TEST_F(AnimContainerTest, ANodeLeavingTheListMidWalkDoesNotDisturbTheOthers) {
  std::vector<COM_INSTANCE> refs(3);
  std::vector<RAMP_NODE*> ramps(3);
  for (int i = 0; i < 3; ++i) {
    NewNode(0, &refs[i]);
    COM_INSTANCE anim = NewRamp(i == 1 ? 1.0f : 30.0f, 0, &ramps[i]);
    m_manager->PlayOnHierarchy(refs[i], anim);
  }
  m_manager->Update(2.0f);  // the middle one ends
  m_manager->Update(2.0f);  // and leaves during its update
  EXPECT_EQ(m_manager->GetAnimatedNodeCount(), 2);
  EXPECT_FLOAT_EQ(ramps[2]->GetTime().GetCurrent(), 4.0f);
  EXPECT_FLOAT_EQ(ramps[0]->GetTime().GetCurrent(), 4.0f);
}

// A node's update that removes the next animated node and adds another: the
// removed node is not updated after its removal, the one after it keeps its
// turn, the added one waits for the next frame.
TEST_F(AnimContainerTest, AnUpdateThatRemovesTheNextNodeCostsTheOthersNothing) {
  std::vector<COM_INSTANCE> refs(3);
  std::vector<RAMP_NODE*> ramps(3);
  for (int i = 0; i < 3; ++i) {
    NewNode(0, &refs[i]);
    COM_INSTANCE anim = NewRamp(30.0f, 0, &ramps[i]);
    m_manager->PlayOnHierarchy(refs[i], anim);
  }
  COM_INSTANCE late;
  NewNode(0, &late);
  bool done = false;
  ramps[0]->onSample = [&] {
    if (done) return;
    done = true;
    m_manager->RemoveAnimatedNode(refs[1]);
    refs[1].Clear();
    m_manager->AddAnimatedNode(late);
  };
  const int samplesOfSecond = ramps[1]->samples;
  m_manager->Update(2.0f);
  EXPECT_EQ(ramps[1]->samples, samplesOfSecond) << "removed before its turn";
  EXPECT_FLOAT_EQ(ramps[2]->GetTime().GetCurrent(), 2.0f) << "the third keeps its turn";
  EXPECT_EQ(m_manager->GetAnimatedNodeCount(), 3);
  EXPECT_FALSE(m_manager->IsAnimated(refs[1]));
  EXPECT_TRUE(m_manager->IsAnimated(late));
  m_manager->Update(2.0f);
  EXPECT_FLOAT_EQ(ramps[2]->GetTime().GetCurrent(), 4.0f);
  EXPECT_FLOAT_EQ(ramps[0]->GetTime().GetCurrent(), 4.0f);
  EXPECT_EQ(ramps[1]->samples, samplesOfSecond);
}

// A controller whose update runs what the test gives it and counts its
// updates.
class COUNTING_CONTROLLER final : public M3D::ENTITY_CONTROLLER {
 public:
  void Update(float) override {
    ++updates;
    if (onUpdate) onUpdate();
  }
  int updates = 0;
  std::function<void()> onUpdate;
};

// A controller node that leaves during a frame, while the animated nodes
// update or when an earlier controller node's turn removes it: it is not
// updated after its removal, the others keep their turns, and the list
// closes up.
TEST_F(AnimContainerTest, AControllerNodeThatLeavesMidFrameIsNotUpdated) {
  for (const bool duringAnimatedNodes : {true, false}) {
    SCOPED_TRACE(duringAnimatedNodes ? "while the animated nodes update" : "from an earlier controller");
    NODE* nodes[3];
    COUNTING_CONTROLLER* controllers[3];
    for (int i = 0; i < 3; ++i) {
      nodes[i] = NewNode();
      controllers[i] = new COUNTING_CONTROLLER();
      nodes[i]->SetEntityController(controllers[i]);
    }
    ASSERT_EQ(m_manager->GetControllerNodeCount(), 3);
    bool done = false;
    auto removeSecond = [&] {
      if (done) return;
      done = true;
      m_manager->RemoveControllerNode(*nodes[1]);
    };
    COM_INSTANCE animated;
    RAMP_NODE* ramp = nullptr;
    if (duringAnimatedNodes) {
      NewNode(0, &animated);
      m_manager->PlayOnHierarchy(animated, NewRamp(30.0f, 0, &ramp));
      ramp->onSample = removeSecond;
    } else {
      controllers[0]->onUpdate = removeSecond;
    }
    m_manager->Update(2.0f);
    ASSERT_TRUE(done);
    EXPECT_EQ(controllers[0]->updates, 1);
    EXPECT_EQ(controllers[1]->updates, 0) << "removed before its turn";
    EXPECT_EQ(controllers[2]->updates, 1) << "the third keeps its turn";
    EXPECT_EQ(m_manager->GetControllerNodeCount(), 2);
    m_manager->Update(2.0f);
    EXPECT_EQ(controllers[0]->updates, 2);
    EXPECT_EQ(controllers[1]->updates, 0);
    EXPECT_EQ(controllers[2]->updates, 2);
    for (NODE* node : nodes) node->SetEntityController(nullptr);
    if (ramp != nullptr) ramp->onSample = nullptr;
    EXPECT_EQ(m_manager->GetControllerNodeCount(), 0);
  }
}

TEST_F(AnimContainerTest, PlayOnHierarchyHandsOutChannelsDepthFirstUntilTheCount) {
  COM_INSTANCE topRef;
  NODE* top = NewNode(0, &topRef);
  NODE* a = NewNode();
  NODE* b = NewNode();
  NODE* c = NewNode();
  top->AttachChild(Ref(a), false);
  a->AttachChild(Ref(b), false);
  top->AttachChild(Ref(c), false);
  COM_INSTANCE anim = NewRamp(30.0f, 2);
  ASSERT_TRUE(m_manager->PlayOnHierarchy(topRef, anim));
  // top takes channel -1 + 1 = 0, a 1, b 2 = the count: c is not visited.
  EXPECT_NE(ContainerOf(a), nullptr);
  EXPECT_NE(ContainerOf(b), nullptr);
  EXPECT_EQ(c->GetContainer(), nullptr);
  m_manager->Update(1.0f);
  // a follows channel 0 of the top's pose: (time, 0, 0).
  EXPECT_FLOAT_EQ(ContainerOf(a)->RefreshRootMotion().m[3][0], 1.0f);
  EXPECT_FLOAT_EQ(ContainerOf(b)->RefreshRootMotion().m[3][1], 1.0f);
}

// The nodes below follow the top container's pose while it lasts. When it
// goes (its node's controllers deleted, the node released) they keep the
// matrix they had; an attached container that goes first leaves the top's
// own end sound.
TEST_F(AnimContainerTest, NodesBelowKeepTheirMatrixWhenTheTopContainerGoes) {
  for (const bool topFirst : {true, false}) {
    SCOPED_TRACE(topFirst ? "the top container goes first" : "a container below goes first");
    COM_INSTANCE topRef;
    NODE* top = NewNode(0, &topRef);
    NODE* a = NewNode();
    NODE* b = NewNode();
    top->AttachChild(Ref(a), false);
    a->AttachChild(Ref(b), false);
    ASSERT_TRUE(m_manager->PlayOnHierarchy(topRef, NewRamp(30.0f, 2)));
    m_manager->Update(1.0f);
    ASSERT_FLOAT_EQ(ContainerOf(a)->RefreshRootMotion().m[3][0], 1.0f);
    if (!topFirst) {
      b->DeleteControllers();
      EXPECT_EQ(b->GetContainer(), nullptr);
    }
    top->DeleteControllers();
    EXPECT_EQ(top->GetContainer(), nullptr);
    EXPECT_FLOAT_EQ(ContainerOf(a)->RefreshRootMotion().m[3][0], 1.0f);
    // The node's own refresh reads its container's attachment too.
    a->SetFlag(NODE::FLAG_GLOBAL_VALID, false);
    a->UpdateGlobalMatrix();
    if (topFirst) EXPECT_FLOAT_EQ(ContainerOf(b)->RefreshRootMotion().m[3][1], 1.0f);
    a->DeleteControllers();
    b->DeleteControllers();
  }
}

// ---- hips ----

TEST_F(AnimContainerTest, HipsNodeSamplesItsClipAndRefusesOtherClasses) {
  COM_INSTANCE hipsRef = New(M3D::HIPS_ANIM::GetClassDescriptor());
  auto* hips = dynamic_cast<M3D::HIPS_ANIM*>(hipsRef.GetCommunicatorConst())->GetHips();
  EXPECT_FALSE(hips->BindAnimation(NewRamp()));
  EXPECT_FALSE(hips->BindAnimation(COM_INSTANCE()));
  ASSERT_TRUE(hips->BindAnimation(NewClip(3, 20)));
  EXPECT_EQ(hips->GetChannelCount(), 2);
  EXPECT_FLOAT_EQ(hips->GetTime().GetEnd(), 20.0f);
  EXPECT_FALSE(hips->GetTime().IsFreeRunning());
  hips->Restart(0);
  M3D::STR_ANIM pose;
  float dt = 5.0f;
  hips->Evaluate(&dt, &pose);
  EXPECT_NEAR(pose.root.t.x, 5.0f, 1e-3f);
  ASSERT_EQ(pose.channelCount, 2);
  EXPECT_NEAR(pose.channels[1].t.y, 2.0f, 1e-3f);

  // One track: the root only. A negative speed starts at the start.
  hips->SetSpeed(-1.0f);
  hips->GetTime().SetCurrent(7.0f);
  ASSERT_TRUE(hips->BindAnimPC(NewClip(1, 10)));
  EXPECT_EQ(hips->GetChannelCount(), 0);
  EXPECT_FLOAT_EQ(hips->GetTime().GetCurrent(), hips->GetTime().GetStart());
}

TEST_F(AnimContainerTest, HipsNodeWithoutRootTrackWarnsOnceAndStaysAtRest) {
  COM_INSTANCE hipsRef = New(M3D::HIPS_ANIM::GetClassDescriptor());
  auto* hips = dynamic_cast<M3D::HIPS_ANIM*>(hipsRef.GetCommunicatorConst())->GetHips();
  LOG_CAPTURE log;
  QUATERNION q(0.0f, 1.0f, 0.0f, 0.0f);
  hips->GetRootRotationAt(3.0f, &q);
  EXPECT_TRUE(q.IsIdentity());
  hips->GetRootRotationAt(4.0f, &q);
  QUATERNION r;
  VECTOR t;
  hips->GetCycleMotion(&r, &t);
  EXPECT_EQ(log.Warnings(), 1);
  EXPECT_EQ(log.Failures(), 0);
  EXPECT_FLOAT_EQ(t.x, 0.0f);
}

// ---- free camera ----

TEST_F(AnimContainerTest, FreeCameraActivationAndBindings) {
  COM_INSTANCE first = New(M3D::CAM_FREE::GetClassDescriptor());
  COM_INSTANCE second = New(M3D::CAM_FREE::GetClassDescriptor());
  auto* a = dynamic_cast<M3D::CAM_FREE*>(first.GetCommunicatorConst());
  auto* b = dynamic_cast<M3D::CAM_FREE*>(second.GetCommunicatorConst());
  EXPECT_EQ(M3D::CAM_FREE::GetCurrent(), b);
  a->SetActive(false);
  EXPECT_EQ(M3D::CAM_FREE::GetCurrent(), b);
  // Bindings outside 0 to 18 are ignored.
  int32_t args[2] = {19, 99};
  a->CallKindMethod(58, args, nullptr);
  int32_t code = -1;
  int32_t index = 2;
  a->CallKindMethod(59, &index, &code);
  EXPECT_EQ(code, 201);
  index = -1;
  a->CallKindMethod(59, &index, &code);
  EXPECT_EQ(code, 0);
}

TEST_F(AnimContainerTest, FreeCameraMovesByHeldKeysAndSpeedFactor) {
  FAKE_TIME* time = FAKE_TIME::Install(0.0f);
  SCRIPTED_INPUT_DEVICE script;
  for (KCOM::CLASS_DESCRIPTOR* descriptor :
       {static_cast<KCOM::CLASS_DESCRIPTOR*>(KSERV::INPUT::GetDescriptor()),
        static_cast<KCOM::CLASS_DESCRIPTOR*>(KSERV::OBJECT_OBSERVER::GetDescriptor())})
    descriptor->Init();
  // Observers hear keys only while the window is shown and has the focus.
  RENDER_MANAGER::Create(new FOCUSED_WINDOW);
  RENDER_CONTEXT::SetApplicationActiveFlag(true);
  KSERV::INPUT::SetDeviceListFactory(nullptr);
  KSERV::INPUT::DeleteInstance();
  KSERV::INPUT* input = KSERV::INPUT::Instance();
  struct INPUT_END {
    ~INPUT_END() {
      KSERV::INPUT::DeleteInstance();
      RENDER_MANAGER::Release();
    }
  } inputEnd;
  if (!input->Init()) GTEST_SKIP() << "the input service cannot start its devices here";
  COM_INSTANCE nodeRef;
  NODE* node = NewNode(0, &nodeRef);
  COM_INSTANCE camRef;
  m_manager->PlayFreeCamera(camRef, nodeRef);
  auto* camera = dynamic_cast<M3D::CAM_FREE*>(camRef.GetCommunicatorConst())->GetCamera();
  ASSERT_NE(camera, nullptr);
  if (camera->GetDeviceIndex() < 0) GTEST_SKIP() << "no keyboard of 102 keys";
  // A second set-up keeps one handler per binding.
  camera->ResetBindings();
  camera->SampleAt(0.0f);
  ASSERT_GE(camera->GetDeviceIndex(), 0);

  for (float ms : {10.0f, 20.0f, 20.0f + 1000.0f / 30.0f}) time->UpdateAt(ms);  // one frame step
  script.Key(42, true);   // DIK_LSHIFT: fast
  script.Key(201, true);  // DIK_PRIOR held
  input->Update();
  ASSERT_TRUE(camera->IsFast());
  const float z0 = node->GetGlobalPosition().z;
  camera->SampleAt(0.0f);
  EXPECT_NEAR(z0 - node->GetGlobalPosition().z, 15.0f, 1e-3f);
  script.Tap(78);  // DIK_ADD twice
  input->Update();
  script.Tap(78);
  input->Update();
  EXPECT_FLOAT_EQ(camera->GetSpeedFactor(), 2.25f);
  const float z1 = node->GetGlobalPosition().z;
  camera->SampleAt(0.0f);
  EXPECT_NEAR(z1 - node->GetGlobalPosition().z, 33.75f, 1e-3f);
}

}  // namespace
}  // namespace VYN::TEST
