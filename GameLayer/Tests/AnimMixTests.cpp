// Mix animation handles: the defaults, the bone range handed to the player
// (resolved against the node), and the stored image through a databank.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "3DEngine/Sources/Behavior/AnimNode/AnimNode.h"
#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeKinds.h"
#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeStruct.h"
#include "3DEngine/Sources/Behavior/BehaviorManager.h"
#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"
#include "3DEngine/Sources/Behavior/HipsAnim/HipsAnim.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Motion/AnimMix.h"
#include "GameLayer/Sources/Motion/MotionLinks.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"

namespace VYN::TEST {
namespace {

// Checks how a mix animation keeps a range of bones and how that range travels. The fixture holds
// a reference to each object made through Hold until TearDown. One test starts a player from a mix
// and lets the character link pass the range on to the player's run data, where it is read back as
// fade channels. Another writes a mix into a databank and reads the range from the raw image and
// from the loaded object.
class AnimMixTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    InitAllClassDescriptorsOnce();
  }
  // Held references are released before the class handles are dropped. HIPS_ANIM handles are
  // dropped too, although no test here creates one directly.
  void TearDown() override {
    m_held.clear();
    M3D::BEHAVIOR_MANAGER::DeleteInstance();
    DropClassHandles(SINT::ANIM_MIX::GetClassDescriptor());
    DropClassHandles(M3D::ANIM_PC::GetClassDescriptor());
    DropClassHandles(M3D::HIPS_ANIM::GetClassDescriptor());
    DATABANK_TEST::TearDown();
  }
  COM_INSTANCE Hold(int32_t classId) {
    m_held.emplace_back();
    EXPECT_TRUE(m_held.back().CreateNew(classId, VYN_STRING("")));
    return m_held.back();
  }

  std::vector<COM_INSTANCE> m_held;
};

TEST_F(AnimMixTest, ANewMixHasFlagsAAndBOffAndTheWholeSkeleton) {
  SINT::ANIM_MIX* mix = SINT::ANIM_MIX::From(Hold(SINT::ANIM_MIX::CLASS_ID));
  ASSERT_NE(mix, nullptr);
  EXPECT_FALSE(mix->GetFlagA());
  EXPECT_FALSE(mix->GetFlagB());
  // On both ends -1 means no limit. The player test below shows it resolved to the first and the
  // last channel.
  EXPECT_EQ(mix->GetFirstBone(), -1);
  EXPECT_EQ(mix->GetLastBone(), -1);
  EXPECT_EQ(mix->GetKind(), SINT::ANIM_ABC::KIND_SINGLE);
  // A mix is an ANIM: its methods are ANIM's.
  EXPECT_TRUE(SINT::ANIM_MIX::GetClassDescriptor()->IsKindOf(SINT::ANIM::CLASS_ID));
}

TEST_F(AnimMixTest, TheBoneRangeReachesThePlayerThroughTheLink) {
  const COM_INSTANCE reference = Hold(SINT::ANIM_MIX::CLASS_ID);
  SINT::ANIM_MIX* mix = SINT::ANIM_MIX::From(reference);
  const COM_INSTANCE clip = Hold(M3D::ANIM_PC::CLASS_ID);
  dynamic_cast<M3D::ANIM_PC*>(clip.GetCommunicator(0))->SetNbFrames(30);
  mix->SetAnimation(clip);
  const COM_INSTANCE node = Hold(M3D::NODE::CLASS_ID);
  SINT::MOTION_CHARACTER_LINK& link = SINT::MOTION_CHARACTER_LINK::Instance();
  EXPECT_TRUE(link.IsMixAnimation(reference));
  EXPECT_FALSE(link.IsMixAnimation(node));
  // Without a player nothing happens.
  link.SetMixBoneLimits(reference, 1, 2);
  link.ApplyMixToPlayer(reference, node);
  // The limits are stored in the mix itself, so they are kept although no player was there to
  // receive them.
  EXPECT_EQ(mix->GetFirstBone(), 1);

  // An expectedLast of -1 stands for the player's last channel, whose number is known only once
  // the player runs. So -1..-1 becomes 0 to the channel count minus 1, and 2..-1 starts at 2 and
  // runs to the same end.
  const struct {
    int32_t first, last, expectedFirst, expectedLast;
  } cases[] = {{1, 2, 1, 2}, {-1, -1, 0, -1}, {2, -1, 2, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "bones " << c.first << ".." << c.last);
    // Each case gets a fresh player, so channels set by the former case cannot satisfy the checks.
    COM_INSTANCE player;
    mix->Start(player);
    M3D::ANIM_NODE_STRUCT* run = M3D::ANIM_NODE::GetAnimNodeStruct(&player);
    ASSERT_NE(run, nullptr);
    // The player is already running here. From the second case on it was started while the mix
    // still held the former range, so the new one has to arrive through these two link calls,
    // limits first and then their transfer.
    link.SetMixBoneLimits(reference, c.first, c.last);
    link.ApplyMixToPlayer(reference, node);
    EXPECT_EQ(run->GetFadeFirstChannel(), c.expectedFirst);
    if (c.expectedLast >= 0) EXPECT_EQ(run->GetFadeLastChannel(), c.expectedLast);
    // Resolved against the player's channels: the range ends at the last one.
    if (c.expectedLast < 0) EXPECT_EQ(run->GetFadeLastChannel(), run->GetChannelCount() - 1);
  }
}

TEST_F(AnimMixTest, TheStoredImageRoundTripsThroughADatabank) {
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, SINT::ANIM_MIX::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), SINT::ANIM_MIX::IMAGE_SIZE);
  constexpr int32_t kMixId = 41;
  DATABANK_WRITER writer;
  {
    SINT::ANIM_MIX mix(SINT::ANIM_MIX::GetClassDescriptor(), nullptr);
    // The two values differ from each other and from the default -1, so a swapped or skipped field
    // would show.
    mix.SetBoneLimits(3, 7);
    mix.SetSpeed(1.5f);
    const int32_t object = writer.AddObject(SINT::ANIM_MIX::CLASS_ID, kMixId, &mix);
    // Stops on a negative result, because the number is used as an index into the writer's images
    // next.
    ASSERT_GE(object, 0);
    int32_t last = 0;
    // Reads the last bone straight from the image bytes. A round trip alone would still pass if
    // writing and loading agreed on a wrong offset.
    std::memcpy(&last, &writer.Image(object)[SINT::ANIM_MIX::LAST_BONE_OFFSET], 4);
    EXPECT_EQ(last, 7);
  }
  // The id is registered with zero bytes only, so the 3, 7 and 1.5 checked below must come from
  // the databank image.
  m_database->AddObject(SINT::ANIM_MIX::CLASS_ID, kMixId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  COM_HANDLE* handle = FindHandle(kMixId, SINT::ANIM_MIX::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* mix = dynamic_cast<SINT::ANIM_MIX*>(handle->GetInstance());
  ASSERT_NE(mix, nullptr);
  EXPECT_EQ(mix->GetFirstBone(), 3);
  EXPECT_EQ(mix->GetLastBone(), 7);
  EXPECT_EQ(mix->GetSpeed(), 1.5f);
  EXPECT_EQ(m_failures.Failures(), 0);
}

}  // namespace
}  // namespace VYN::TEST
