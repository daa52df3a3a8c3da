// Sprite banks: the copy (the child list is rebuilt from the other bank's
// sprites while the entries held before stay), lookups and removals by id
// and by object, and the "SPB_CHK" chunk.
#include <gtest/gtest.h>

#include "3DEngine/Sources/Interface2D3D/SpriteBank.h"
#include "3DEngine/Tests/SceneTestSupport.h"
#include "3DEngine/Tests/Interface2DTestSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"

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

  target->CopyFrom(*source);
  target->CopyFrom(*source);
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
  target->CopyFrom(*empty);
  EXPECT_EQ(target->GetChildCount(), 0);
  EXPECT_EQ(target->GetSpriteCount(), 1);
  // A bank copied into itself lists its sprites again.
  target->AddSprite(5, NewEntity(2009));
  target->CopyFrom(*target);
  EXPECT_EQ(target->GetSpriteCount(), 4);
  EXPECT_EQ(target->GetChildCount(), 2);
}

TEST_F(SpriteBankTest, LookupsAndRemovalsTakeTheFirstMatch) {
  SPRITE_BANK* bank = NewBank();
  const COM_INSTANCE a = NewEntity(2009), b = NewEntity(2009), stranger = NewEntity(2009);
  bank->AddSprite(7, a);
  bank->AddSprite(7, b);
  EXPECT_EQ(bank->GetSprite(7), a);
  EXPECT_TRUE(bank->GetSprite(8).IsNull());
  EXPECT_EQ(bank->GetSpriteId(b), 7);
  EXPECT_EQ(bank->GetSpriteId(stranger), -1);
  EXPECT_TRUE(bank->HasId(7));
  EXPECT_FALSE(bank->HasSprite(stranger));
  bank->RemoveSpriteById(7);
  ASSERT_EQ(bank->GetSpriteCount(), 1);
  EXPECT_EQ(bank->GetEntry(0).object, b);
  EXPECT_EQ(bank->FindChildIndex(a.GetHandle()), -1);
  bank->RemoveSprite(stranger);
  EXPECT_EQ(bank->GetSpriteCount(), 1);
  bank->RemoveSprite(b);
  EXPECT_EQ(bank->GetSpriteCount(), 0);
  EXPECT_EQ(bank->GetChildCount(), 0);
}

std::vector<uint8_t> SpriteChunk(std::vector<int32_t> ids, uint32_t count) {
  KCORE::MEM_STREAM out(0);
  out.PutUInt(count);
  for (int32_t id : ids) out.PutInt(id);
  return std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetSize());
}

// Entry i takes id i and child i; a count above the children stops at the
// last child, a chunk cut short where its ids end, both warned.
TEST_F(SpriteBankTest, ChunkPairsIdsWithChildren) {
  struct CHUNK_CASE {
    const char* name;
    std::vector<int32_t> ids;
    uint32_t count;
    int32_t entries;
    size_t warnings;
  };
  const CHUNK_CASE cases[] = {{"count 0", {}, 0, 0, 0},
                              {"one id per child", {4, 9}, 2, 2, 0},
                              {"more ids than children", {4, 9, 12}, 3, 2, 1},
                              {"cut short", {4}, 2, 1, 1},
                              {"a huge count", {4, 9}, 0xFFFFFFFFu, 2, 1}};
  for (const CHUNK_CASE& c : cases) {
    SCOPED_TRACE(c.name);
    SPRITE_BANK* bank = NewBank();
    const COM_INSTANCE first = NewEntity(2009), second = NewEntity(2009);
    bank->AddChild(first.GetHandle(), true);
    bank->AddChild(second.GetHandle(), true);
    std::vector<uint8_t> bytes = SpriteChunk(c.ids, c.count);
    KCORE::MEM_STREAM in(bytes.data(), static_cast<int32_t>(bytes.size()));
    WARNING_CAPTURE log;
    bank->ReadBody(in);
    ASSERT_EQ(bank->GetSpriteCount(), c.entries);
    EXPECT_EQ(log.warnings.size(), c.warnings);
    if (c.entries > 0) {
      EXPECT_EQ(bank->GetEntry(0).id, 4);
      EXPECT_EQ(bank->GetEntry(0).object, first);
    }
    if (c.entries > 1) EXPECT_EQ(bank->GetSprite(9), second);
    if (c.warnings == 0) {
      KCORE::MEM_STREAM written(0);
      bank->WriteBody(written);
      EXPECT_EQ(std::vector<uint8_t>(written.GetBuffer(), written.GetBuffer() + written.GetSize()), bytes);
    }
  }
}

}  // namespace
}  // namespace VYN::TEST
