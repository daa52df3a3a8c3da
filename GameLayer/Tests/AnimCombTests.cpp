// Combination handles: frame count, play time and loading over the
// components, the per-component settings and their index checks, nothing
// started, "ACOMB_CHK", and the stored image through a databank.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "3DEngine/Sources/Behavior/BehaviorManager.h"
#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"
#include "GameLayer/Sources/Motion/Anim.h"
#include "GameLayer/Sources/Motion/AnimComb.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"

namespace VYN::TEST {
namespace {

// Builds real combination, animation and clip objects and checks what a combination reports about
// its components. Every handle the helpers create goes through Hold into m_held, so the raw
// pointers taken from those handles stay usable until TearDown. The tests build on that: one reads
// totals over the components, one sets values by component index, and one sends a combination
// through a databank image and inspects the object that comes back.
class AnimCombTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    InitAllClassDescriptorsOnce();
  }
  // Undoes SetUp in reverse. The fixture's own references go first, so they no longer hold objects
  // when the class handles are dropped, and the base class comes last.
  void TearDown() override {
    m_held.clear();
    M3D::BEHAVIOR_MANAGER::DeleteInstance();
    DropClassHandles(SINT::ANIM_COMB::GetClassDescriptor());
    DropClassHandles(SINT::ANIM::GetClassDescriptor());
    DropClassHandles(M3D::ANIM_PC::GetClassDescriptor());
    DATABANK_TEST::TearDown();
  }
  // Returns a copy of the stored entry, so a later call that makes the vector grow does not
  // disturb the caller's handle. A failed creation is recorded but does not stop the test.
  COM_INSTANCE Hold(int32_t classId) {
    m_held.emplace_back();
    EXPECT_TRUE(m_held.back().CreateNew(classId, VYN_STRING("")));
    return m_held.back();
  }
  // A handle of an animation of n frames.
  COM_INSTANCE Single(uint32_t frames) {
    const COM_INSTANCE anim = Hold(SINT::ANIM::CLASS_ID);
    const COM_INSTANCE clip = Hold(M3D::ANIM_PC::CLASS_ID);
    dynamic_cast<M3D::ANIM_PC*>(clip.GetCommunicator(0))->SetNbFrames(frames);
    dynamic_cast<SINT::ANIM*>(anim.GetCommunicator(0))->SetAnimation(clip);
    return anim;
  }
  SINT::ANIM_COMB* Comb() {
    return dynamic_cast<SINT::ANIM_COMB*>(Hold(SINT::ANIM_COMB::CLASS_ID).GetCommunicator(0));
  }

  std::vector<COM_INSTANCE> m_held;
};

TEST_F(AnimCombTest, ACombinationSpansItsComponentsAndStartsNothing) {
  SINT::ANIM_COMB* comb = Comb();
  ASSERT_NE(comb, nullptr);
  EXPECT_EQ(comb->GetKind(), SINT::ANIM_ABC::KIND_COMBINATION);
  EXPECT_EQ(comb->GetFrameCount(), 0);
  EXPECT_TRUE(comb->IsDataLoaded()) << "no components";
  EXPECT_EQ(comb->GetPlayTimeMs(), 0.0f);
  comb->AddComponent(Single(30));
  comb->AddComponent(Single(50));
  // The longest component decides the frame count: 50, not the sum of 80.
  EXPECT_EQ(comb->GetFrameCount(), 50);
  // Play time adds up instead. The 30 frames count as 1000 ms, which is 30 frames a second, and
  // the 50 frames as 5000/3, about 1666.7 ms, giving about 2666.7 ms.
  EXPECT_FLOAT_EQ(comb->GetPlayTimeMs(), 1000.0f + 5000.0f / 3.0f);
  EXPECT_TRUE(comb->IsDataLoaded());
  COM_INSTANCE player = Hold(SINT::ANIM::CLASS_ID);
  EXPECT_TRUE(comb->Start(player).IsNull());
  comb->StartAndKeep();
  EXPECT_TRUE(comb->GetPlayer().IsNull());
  EXPECT_TRUE(comb->IsFinished());
  // A combination that holds itself through another is walked once.
  SINT::ANIM_COMB* outer = Comb();
  // Makes a loop: outer holds comb, and comb holds outer beside its two animations. Counting comb
  // a second time would double the play time checked below.
  outer->AddComponent(COM_INSTANCE(comb));
  comb->AddComponent(COM_INSTANCE(outer));
  EXPECT_EQ(outer->GetFrameCount(), 50);
  EXPECT_FLOAT_EQ(outer->GetPlayTimeMs(), 1000.0f + 5000.0f / 3.0f);
  // Each combination holds a handle to the other, so both lists are emptied to break the loop
  // before m_held lets go.
  comb->ClearComponents();
  outer->ClearComponents();
}

TEST_F(AnimCombTest, ComponentSettingsGoThroughTheirIndexAndRefuseOthers) {
  SINT::ANIM_COMB* comb = Comb();
  const COM_INSTANCE first = Single(30);
  comb->AddComponent(first);
  comb->AddComponent(Single(60));
  EXPECT_TRUE(comb->SetComponentSpeed(1, 2.0f));
  EXPECT_TRUE(comb->SetComponentRepeatCount(0, 3));
  EXPECT_TRUE(comb->SetComponentHoldFlag(0, true));
  EXPECT_TRUE(comb->SetComponentFactors(1, VECTOR(1.0f, 2.0f, 3.0f)));
  EXPECT_EQ(comb->GetComponentSpeed(1), 2.0f);
  EXPECT_EQ(comb->GetComponentRepeatCount(0), 3);
  EXPECT_TRUE(comb->GetComponentHoldFlag(0));
  EXPECT_EQ(comb->GetComponentFactors(1).z, 3.0f);
  // Read from the animation itself, which shows that the repeat count set through the combination
  // lands in the component.
  EXPECT_EQ(dynamic_cast<SINT::ANIM*>(first.GetCommunicator(0))->GetRepeatCount(), 3);
  // Starts the count afresh, so the total below covers the refused calls only.
  m_failures.Clear();
  // The nearest indices outside the valid range 0 to 1, one on each side.
  for (int32_t bad : {-1, 2}) {
    EXPECT_FALSE(comb->SetComponentSpeed(bad, 9.0f));
    EXPECT_EQ(comb->GetComponentSpeed(bad), 0.0f);
    EXPECT_FALSE(comb->GetComponentFlagA(bad));
    EXPECT_EQ(comb->GetComponentFactors(bad).x, 0.0f);
  }
  // Four calls for each of two bad indices give 8. The getters warn as well as returning zero or
  // false, and a bad index counts as a warning, not a failure.
  EXPECT_EQ(m_failures.Warnings(), 8);
  EXPECT_EQ(m_failures.Failures(), 0);
  // A copy shares the components.
  SINT::ANIM_COMB copy(*comb);
  EXPECT_EQ(copy.GetComponentCount(), 2);
  // Equal to the handle that was added, so the copy refers to the same animation and not to a
  // duplicate.
  EXPECT_EQ(copy.GetComponent(0), first);
}

TEST_F(AnimCombTest, TheChunkCarriesNothingAndTheImageKeepsTheComponents) {
  SINT::ANIM_COMB* comb = Comb();
  uint8_t bytes[4] = {1, 2, 3, 4};
  KCORE::MEM_STREAM stream(bytes, 4);
  comb->ReadChunk(stream, 1);
  EXPECT_EQ(comb->GetComponentCount(), 0);
  // The stream offers four bytes, so a position still at 0 shows that none was consumed.
  EXPECT_EQ(stream.GetPos(), 0);

  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, SINT::ANIM_COMB::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), SINT::ANIM_COMB::IMAGE_SIZE);
  constexpr int32_t kCombId = 51;
  constexpr int32_t kClipA = 52;
  constexpr int32_t kClipB = 53;
  DATABANK_WRITER writer;
  {
    SINT::ANIM_COMB stored(SINT::ANIM_COMB::GetClassDescriptor(), nullptr);
    stored.SetSpeed(0.5f);
    // The components get fixed ids in the database, so the reference loaded later can be checked
    // by its id.
    for (int32_t id : {kClipA, kClipB})
      stored.AddComponent(COM_INSTANCE(m_database->CreateObjectHandle(SINT::ANIM::CLASS_ID, id, VYN_STRING(""),
                                                                      SINT::ANIM::GetClassDescriptor())));
    ASSERT_GE(writer.AddObject(SINT::ANIM_COMB::CLASS_ID, kCombId, &stored), 0);
    stored.ClearComponents();
  }
  // Registers the combination's id with sixteen zero bytes. The speed of 0.5 and the two
  // components found later therefore have to come from the stored image.
  m_database->AddObject(SINT::ANIM_COMB::CLASS_ID, kCombId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  COM_HANDLE* handle = FindHandle(kCombId, SINT::ANIM_COMB::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* loaded = dynamic_cast<SINT::ANIM_COMB*>(handle->GetInstance());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetSpeed(), 0.5f);
  ASSERT_EQ(loaded->GetComponentCount(), 2);
  ASSERT_FALSE(loaded->GetComponent(1).IsNull());
  // The second component must carry the second id, 53, so the order of the list survives as well.
  EXPECT_EQ(loaded->GetComponent(1).GetHandle()->GetObjectId(), kClipB);
  EXPECT_EQ(m_failures.Failures(), 0);
  loaded->ClearComponents();
}

}  // namespace
}  // namespace VYN::TEST
