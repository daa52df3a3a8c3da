// The abstract animation handle's mends and edges: a chain refuses the
// handle itself and a handle whose followers hold this one; a speed of 0
// plays for 0 ms and lasts 0 s; a weight no script set reaches the player
// as 1.0; the play-time table of the handles.
#include <gtest/gtest.h>

#include <vector>

#include "3DEngine/Sources/Behavior/AnimNode/AnimNode.h"
#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeKinds.h"
#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeStruct.h"
#include "3DEngine/Sources/Behavior/BehaviorManager.h"
#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"
#include "3DEngine/Sources/Behavior/HipsAnim/HipsAnim.h"
#include "GameLayer/Sources/Motion/Anim.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"

namespace VYN::TEST {
namespace {

class AnimAbcTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    InitAllClassDescriptorsOnce();
  }
  void TearDown() override {
    m_held.clear();
    M3D::BEHAVIOR_MANAGER::DeleteInstance();
    DropClassHandles(SINT::ANIM::GetClassDescriptor());
    DropClassHandles(M3D::ANIM_PC::GetClassDescriptor());
    DropClassHandles(M3D::HIPS_ANIM::GetClassDescriptor());
    DATABANK_TEST::TearDown();
  }
  SINT::ANIM* NewHandle(uint32_t frames = 0) {
    m_held.emplace_back();
    EXPECT_TRUE(m_held.back().CreateNew(SINT::ANIM::CLASS_ID, VYN_STRING("")));
    auto* anim = dynamic_cast<SINT::ANIM*>(m_held.back().GetCommunicator(0));
    if (frames > 0) {
      m_held.emplace_back();
      EXPECT_TRUE(m_held.back().CreateNew(M3D::ANIM_PC::CLASS_ID, VYN_STRING("")));
      dynamic_cast<M3D::ANIM_PC*>(m_held.back().GetCommunicator(0))->SetNbFrames(frames);
      anim->SetAnimation(m_held.back());
    }
    return anim;
  }

  std::vector<COM_INSTANCE> m_held;
};

TEST_F(AnimAbcTest, InsertAfterRefusesTheHandleItselfAndAChainThatHoldsIt) {
  SINT::ANIM* a = NewHandle();
  SINT::ANIM* b = NewHandle();
  SINT::ANIM* c = NewHandle();
  m_failures.Clear();
  EXPECT_FALSE(a->InsertAfter(a)) << "the handle itself";
  EXPECT_FALSE(a->IsChained());
  ASSERT_TRUE(b->InsertAfter(a));  // b, a
  ASSERT_TRUE(c->InsertAfter(b));  // c, b, a: b heads no chain any more
  // a's chain is c, b, a: inserting its head after a would loop.
  EXPECT_FALSE(a->InsertAfter(c));
  EXPECT_EQ(c->GetChainLength(), 3);
  EXPECT_EQ(a->GetAnimObject(), nullptr);
  EXPECT_EQ(m_failures.Warnings(), 2);
  EXPECT_EQ(m_failures.Failures(), 0);
  for (SINT::ANIM* anim : {a, b, c}) anim->ReleaseReferences();
}

TEST_F(AnimAbcTest, ASpeedOfZeroPlaysForNoTimeAndLastsNoTime) {
  SINT::ANIM* anim = NewHandle(60);
  anim->SetSpeed(0.0f);
  EXPECT_EQ(anim->GetPlayTimeMs(), 0.0f);
  EXPECT_EQ(anim->GetDurationSeconds(), 0.0f);
  float seconds = -1.0f;
  COM_INSTANCE self(anim);
  anim->GetDescriptor()->CallMethod(SINT::ANIM_ABC::METHOD_GET_DURATION_SECONDS, &self, &seconds, nullptr);
  EXPECT_EQ(seconds, 0.0f);
  // The edges of the table at the other speeds.
  const struct {
    int32_t frames, repeat;
    float speed, start, end, ms;
  } cases[] = {
      {60, 1, 1.0f, 0.0f, -1.0f, 2000.0f}, {60, 1, 1.0f, 10.0f, 40.0f, 1000.0f}, {60, -2, 2.0f, 0.0f, -1.0f, 2000.0f},
      {60, 1, -1.0f, 0.0f, 30.0f, 1000.0f}, {0, 1, 1.0f, 0.0f, -1.0f, 0.0f},     {60, 0, 1.0f, 0.0f, -1.0f, 0.0f},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SINT::ComputeAnimPlayTimeMs(c.frames, c.repeat, c.speed, c.start, c.end), c.ms)
        << c.frames << " frames, repeat " << c.repeat << ", speed " << c.speed;
}

TEST_F(AnimAbcTest, AWeightNoScriptSetReachesThePlayerAsOne) {
  SINT::ANIM* anim = NewHandle(30);
  COM_INSTANCE player;
  anim->Start(player);
  const M3D::ANIM_NODE_STRUCT* node = M3D::ANIM_NODE::GetAnimNodeStruct(&player);
  ASSERT_NE(node, nullptr);
  const VECTOR& weight = const_cast<M3D::ANIM_NODE_STRUCT*>(node)->GetWeights().first;
  EXPECT_EQ(weight.x, 1.0f);
  EXPECT_EQ(weight.y, 1.0f);
  EXPECT_EQ(weight.z, 1.0f);
  EXPECT_FALSE(anim->IsFinished());
}

}  // namespace
}  // namespace VYN::TEST
