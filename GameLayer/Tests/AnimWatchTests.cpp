// Look-at handles: the start on a skeleton with and without a bone in
// special slot 2 (three channels or one), the angular speeds and rotation
// per channel, what is kept without a player, stop and the character link.
#include <gtest/gtest.h>

#include <numbers>
#include <vector>

#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeKinds.h"
#include "3DEngine/Sources/Behavior/LodHier.h"
#include "3DEngine/Sources/Behavior/Skeleton.h"
#include "3DEngine/Sources/Behavior/TargetAnim/TargetAnim.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Motion/AnimWatch.h"
#include "GameLayer/Sources/Motion/MotionLinks.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"

namespace VYN::TEST {
namespace {

// Starts look-at handles on nodes built with a chosen number of special bones and reads the result
// from the player's tracks. The setters work in degrees, while the tracks hold radians, and speeds
// there are counted per frame at 30 frames a second. Several setters reach a track only when a
// player exists, so the tests call them before and after Start. The last test drives the same
// handles through the character link, from creation to stop.
class AnimWatchTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    // The classes are created by number in Hold, so their descriptors have to be ready first.
    InitAllClassDescriptorsOnce();
  }
  void TearDown() override {
    // The references go before the class handles are dropped. The bones are a member of the
    // fixture and outlive the skeletons that were given them.
    m_held.clear();
    DropClassHandles(SINT::ANIM_WATCH::GetClassDescriptor());
    DropClassHandles(M3D::TARGET_ANIM::GetClassDescriptor());
    DATABANK_TEST::TearDown();
  }
  // Returns a copy, so the caller's reference stays good when the vector grows with the next
  // object.
  COM_INSTANCE Hold(int32_t classId) {
    m_held.emplace_back();
    EXPECT_TRUE(m_held.back().CreateNew(classId, VYN_STRING("")));
    return m_held.back();
  }
  // A node whose skeleton has bones in special slots 1 to slots.
  COM_INSTANCE SkeletonNode(int32_t slots) {
    const COM_INSTANCE node = Hold(M3D::NODE::CLASS_ID);
    const COM_INSTANCE skeleton = Hold(M3D::SKELETON::CLASS_ID);
    // The skeleton is the node's entity; this is how Start, which is given only the node, gets to
    // the bones.
    M3D::NODE::From(node)->SetEntityReference(skeleton);
    auto* s = dynamic_cast<M3D::SKELETON*>(skeleton.GetCommunicator(0));
    for (int32_t i = 0; i < slots; ++i) {
      // Each bone has its own allocation because the skeleton is given the bone itself: growth of
      // the vector moves the pointers, not the bones.
      m_bones.push_back(std::make_unique<M3D::SKL_CHILD>());
      m_bones.back()->index = i;
      // Bone indexes count from 0 and special slots from 1, so the bone in slot 2 has index 1.
      m_bones.back()->specialSlot = i + 1;
      s->RegisterSpecialBone(*m_bones.back());
    }
    return node;
  }

  std::vector<std::unique_ptr<M3D::SKL_CHILD>> m_bones;
  std::vector<COM_INSTANCE> m_held;
};

TEST_F(AnimWatchTest, StartDrivesThreeChannelsWithASecondSlotBoneAndOneWithout) {
  const struct {
    int32_t slots, channels;
  } cases[] = {{3, 3}, {1, 1}, {0, 1}};
  // A skeleton without any special bone still starts, with one channel. Each case has its own
  // handle and node, so no player is left over from the case before.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.slots << " special bones");
    SINT::ANIM_WATCH* watch = SINT::ANIM_WATCH::From(Hold(SINT::ANIM_WATCH::CLASS_ID));
    ASSERT_NE(watch, nullptr);
    watch->Start(SkeletonNode(c.slots));
    M3D::TARGET_ANIM_STRUCT* player = watch->GetPlayerNode();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->GetTrackCount(), c.channels);
    EXPECT_TRUE(player->GetTime().IsLoopForever()) << "the hold flag";
    const float weights[] = {1.0f, 0.5f, 0.5f};
    for (int32_t i = 0; i < c.channels; ++i) {
      const M3D::TARGET_TRACK* track = player->GetTrack(i);
      EXPECT_EQ(track->passingWeight, weights[i]);
      // The default of 90 degrees a second is 3 degrees a frame at 30 frames a second, and 3
      // degrees are 0.05235988 radians.
      EXPECT_FLOAT_EQ(track->maxSpeed.x, 0.05235988f);
      // In degrees the limits are 36 for the first channel and 15 for the other two.
      EXPECT_FLOAT_EQ(track->limits.y, i == 0 ? 0.62831855f : 0.2617994f);
      EXPECT_FLOAT_EQ(track->rotationSetting.x, 0.005235988f);
    }
    // With no special bones there is no bone to expect, so the index is checked only when slot 1
    // is filled; that bone has index 0.
    if (c.slots > 0) EXPECT_EQ(player->GetTrack(0)->boneIndex, 0);
    EXPECT_FALSE(watch->IsPlaying());
  }
}

TEST_F(AnimWatchTest, AnglesAreDegreesPerSecondAndRotationsDegrees) {
  const COM_INSTANCE reference = Hold(SINT::ANIM_WATCH::CLASS_ID);
  SINT::ANIM_WATCH* watch = SINT::ANIM_WATCH::From(reference);
  // Without a player: only the target point and the state are kept.
  watch->SetAngles(0, VECTOR(10.0f, 10.0f, 10.0f));
  watch->SetTargetPosition(VECTOR(1.0f, 2.0f, 3.0f));
  watch->SetState(1, 0);
  // The angles set above were dropped because there was no player to take them: the default of 90
  // still stands.
  EXPECT_EQ(watch->GetAngularSpeeds().x, 90.0f);
  EXPECT_EQ(watch->GetTargetPoint().z, 3.0f);
  EXPECT_EQ(watch->GetState(), 1);

  watch->Start(SkeletonNode(3));
  // Script method 16: (90, 45, 0) degrees a second on channel 1.
  struct {
    // The vector takes four floats in the script's arguments and the fourth is not used. The
    // channel follows after those 16 bytes, so leaving out the fourth float would shift it.
    float v[4];
    int32_t channel;
  } arguments = {{90.0f, 45.0f, 0.0f, 0.0f}, 1};
  COM_INSTANCE self = reference;
  watch->GetDescriptor()->CallMethod(SINT::ANIM_WATCH::METHOD_SET_ANGLES, &self, nullptr, &arguments);
  const M3D::TARGET_TRACK* track = watch->GetPlayerNode()->GetTrack(1);
  const float pi = std::numbers::pi_v<float>;
  // 90 degrees a second are 90 / 30 = 3 degrees a frame, which is pi / 60; the 45 on y gives half
  // of that.
  EXPECT_FLOAT_EQ(track->maxSpeed.x, pi / 60.0f);
  EXPECT_FLOAT_EQ(track->maxSpeed.y, pi / 120.0f);
  EXPECT_EQ(track->maxSpeed.z, 0.0f);
  // With a player the speeds are also kept on the handle, in degrees a second as they were given.
  EXPECT_EQ(watch->GetAngularSpeeds().y, 45.0f);
  // Method 17: degrees on channel 2, not kept.
  arguments = {{10.0f, -20.0f, 0.0f, 0.0f}, 2};
  watch->GetDescriptor()->CallMethod(SINT::ANIM_WATCH::METHOD_SET_ROTATION, &self, nullptr, &arguments);
  // A rotation is an angle and not a speed, so it is only turned into radians and not divided by
  // 30: -20 degrees become about -0.349.
  EXPECT_FLOAT_EQ(watch->GetPlayerNode()->GetTrack(2)->rotationSetting.y, -20.0f * 0.01745329f);
  watch->SetTargetPosition(VECTOR(4.0f, 5.0f, 6.0f));
  // Once there is a player, the target point goes on to it at once, with no new start.
  EXPECT_EQ(watch->GetPlayerNode()->GetTargetPosition().y, 5.0f);
}

TEST_F(AnimWatchTest, TheCharacterLinkMakesStartsAndStopsWatches) {
  // The link is the shared instance and takes watches as plain references, so each call has to
  // find the ANIM_WATCH behind the reference itself.
  SINT::MOTION_CHARACTER_LINK& link = SINT::MOTION_CHARACTER_LINK::Instance();
  const COM_INSTANCE watch = link.CreateWatch();
  ASSERT_NE(SINT::ANIM_WATCH::From(watch), nullptr);
  EXPECT_TRUE(link.IsWatchStopped(watch)) << "no player yet";
  link.StartWatch(watch, COM_INSTANCE());
  EXPECT_TRUE(link.IsWatchStopped(watch)) << "a null node starts nothing";
  link.StartWatch(watch, SkeletonNode(1));
  // Stopped means having no player here: the same question was true before the start and is true
  // again after StopWatch.
  EXPECT_FALSE(link.IsWatchStopped(watch));
  link.SetWatchAngles(watch, 0, VECTOR(30.0f, 30.0f, 0.0f));
  EXPECT_EQ(SINT::ANIM_WATCH::From(watch)->GetAngularSpeeds().x, 30.0f);
  link.StopWatch(watch);
  EXPECT_TRUE(link.IsWatchStopped(watch));
  // StopWatch also lets the player go, so the handle keeps no reference to it.
  EXPECT_TRUE(SINT::ANIM_WATCH::From(watch)->GetPlayer().IsNull());
}

}  // namespace
}  // namespace VYN::TEST
