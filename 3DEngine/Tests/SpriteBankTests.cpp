// The sprite bank's copy: the child list is rebuilt from the other bank's
// sprites while the entries held before stay.
#include <gtest/gtest.h>

#include "3DEngine/Sources/Interface2D3D/SpriteBank.h"
#include "3DEngine/Tests/SceneTestSupport.h"

namespace VYN::TEST {
namespace {

using M3D::SPRITE_BANK;

class SpriteBankTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    SPRITE_BANK::GetClassDescriptor()->Init();
  }
  void TearDown() override {
    SetComInstanceReleaseDisabled(true);
    m_held.clear();
    DropClassHandles(SPRITE_BANK::GetClassDescriptor());
    SetComInstanceReleaseDisabled(false);
    SceneTest::TearDown();
  }
  SPRITE_BANK* NewBank() { return dynamic_cast<SPRITE_BANK*>(New(SPRITE_BANK::GetClassDescriptor()).GetCommunicator(0)); }
};

TEST_F(SpriteBankTest, CopyingTwiceFromOneBankListsEachObjectOnce) {
  SPRITE_BANK* source = NewBank();
  SPRITE_BANK* target = NewBank();
  const COM_INSTANCE a = NewEntity(2009), b = NewEntity(2009), own = NewEntity(2009);
  source->AddSprite(1, a);
  source->AddSprite(2, b);
  target->AddSprite(9, own);

  target->CopySprites(*source);
  target->CopySprites(*source);
  ASSERT_EQ(target->GetSpriteCount(), 5);
  EXPECT_EQ(target->GetEntry(0).id, 9);
  EXPECT_EQ(target->GetEntry(1).id, 1);
  EXPECT_EQ(target->GetEntry(2).object, b);
  EXPECT_EQ(target->GetEntry(3).id, 1);
  EXPECT_EQ(target->GetEntry(4).id, 2);
  // The children are the copied objects, each once; the bank's own object
  // is no longer a child.
  ASSERT_EQ(target->GetChildCount(), 2);
  EXPECT_EQ(target->GetChild(0), a);
  EXPECT_EQ(target->GetChild(1), b);
  EXPECT_EQ(target->FindChildIndex(own.GetHandle()), -1);
  // The other bank is left as it was.
  EXPECT_EQ(source->GetSpriteCount(), 2);
  EXPECT_EQ(source->GetChildCount(), 2);
}

TEST_F(SpriteBankTest, CopyingAnEmptyBankEmptiesOnlyTheChildren) {
  SPRITE_BANK* empty = NewBank();
  SPRITE_BANK* target = NewBank();
  target->AddSprite(4, NewEntity(2009));
  target->CopySprites(*empty);
  EXPECT_EQ(target->GetChildCount(), 0);
  EXPECT_EQ(target->GetSpriteCount(), 1);
  // A bank copied into itself lists its sprites again.
  target->AddSprite(5, NewEntity(2009));
  target->CopySprites(*target);
  EXPECT_EQ(target->GetSpriteCount(), 4);
  EXPECT_EQ(target->GetChildCount(), 2);
}

}  // namespace
}  // namespace VYN::TEST
