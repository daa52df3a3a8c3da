// Databank indexes: the "DB_IDX" chunks, the written body, and loading an
// index without its databank.

#include "KernelCom/Sources/Database/ObjectContainer.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "TestKit/Sources/ObjectData.h"

namespace VYN::TEST {
namespace {

using KCOM::DATA_BANK_IDX;

// These tests feed a databank index with hand-made "DB_IDX" data and check what it keeps. Most go
// through LoadIndex, which stores the bytes in the fake database and loads them by id, while
// further reads call ReadIndexV2 directly on a memory stream. A version 1 body holds one index
// word, and a version 2 body adds a count and four words per entry. The fixture's reference keeps
// the index alive, so it must be let go before the base teardown destroys the handles.
constexpr int32_t INDEX_CLASS = 8;

class DatabankIdxTest : public DATABANK_TEST {
 protected:
  // The returned pointer stays usable as long as m_index refers to the object; a second call would
  // replace that reference.
  DATA_BANK_IDX* LoadIndex(int32_t id, const std::vector<uint8_t>& data) {
    m_database->AddObject(INDEX_CLASS, id, data);
    m_index = COM_INSTANCE(COM_ID(INDEX_CLASS, id));
    return static_cast<DATA_BANK_IDX*>(m_index.GetCommunicatorNoArgs());
  }
  static void Fill(KCORE::MEM_STREAM& stream, std::initializer_list<int32_t> words) {
    for (int32_t word : words) stream.PutInt(word);
    // Rewinding is needed because reading starts at the stream's current position, which is at the
    // end after the writes.
    stream.SeekTo(0);
  }
  void TearDown() override {
    // The reference goes first, since the base teardown destroys the handles of the index class.
    m_index = COM_INSTANCE();
    DATABANK_TEST::TearDown();
  }

  COM_INSTANCE m_index;
};

TEST_F(DatabankIdxTest, AVersionOneChunkKeepsOnlyTheIndexWord) {
  DATA_BANK_IDX* index = LoadIndex(1, OBJECT_DATA().Chunk("DB_IDX", 1, BYTES().Int(77)));
  ASSERT_NE(index, nullptr);
  EXPECT_TRUE(m_index.GetHandle()->IsLoaded());
  EXPECT_EQ(index->GetIndexWord(), 77);
  EXPECT_EQ(index->GetObjects(), nullptr);
}

TEST_F(DatabankIdxTest, AVersionTwoChunkReplacesTheList) {
  // The body reads as index word 5, count 2, then (SAMPLE_CLASS, 3, 10, 11) and (7, 1, 0, -1):
  // type, object id, word A, word B.
  DATA_BANK_IDX* index = LoadIndex(
      1, OBJECT_DATA().Chunk("DB_IDX", 2, BYTES().Int(5).Int(2).Int(SAMPLE_CLASS).Int(3).Int(10).Int(11).Int(7).Int(1).Int(0).Int(-1)));
  ASSERT_NE(index, nullptr);
  ASSERT_NE(index->GetObjects(), nullptr);
  const OBJECT_CONTAINER& list = *index->GetObjects();
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_EQ(index->GetIndexWord(), 5);
  EXPECT_EQ(list.GetTypeId(0), SAMPLE_CLASS);
  EXPECT_EQ(list.GetObjectId(0), 3);
  EXPECT_EQ(list.GetWordA(0), 10);
  EXPECT_EQ(list.GetWordB(0), 11);
  EXPECT_EQ(list.GetWordB(1), -1);
  EXPECT_EQ(list.GetFlag(0), 0);
  EXPECT_EQ(list.GetHandle(0), nullptr);

  // A count of 0 leaves an empty list in place of the previous one.
  KCORE::MEM_STREAM empty;
  Fill(empty, {6, 0});
  DATA_BANK_IDX::ReadIndexV2(&empty, index);
  ASSERT_NE(index->GetObjects(), nullptr);
  EXPECT_EQ(index->GetObjects()->GetCount(), 0);
  EXPECT_EQ(index->GetIndexWord(), 6);
}

TEST_F(DatabankIdxTest, ACountTheChunkCannotHoldIsRefused) {
  DATA_BANK_IDX* index = LoadIndex(1, OBJECT_DATA().Chunk("DB_IDX", 2, BYTES().Int(5).Int(1).Int(SAMPLE_CLASS).Int(3).Int(0).Int(0)));
  ASSERT_NE(index, nullptr);
  OBJECT_CONTAINER* before = index->GetObjects();
  KCORE::MEM_STREAM huge;
  // The count claims a million entries of 16 bytes while four words, a single entry, follow it.
  // The refusal must come before the old list is touched, hence the pointer comparison below.
  Fill(huge, {5, 1000000, 1, 2, 3, 4});
  DATA_BANK_IDX::ReadIndexV2(&huge, index);
  EXPECT_EQ(index->GetObjects(), before);
  EXPECT_EQ(index->GetObjects()->GetCount(), 1);
  EXPECT_TRUE(Logged("1000000 entries announced"));
}

TEST_F(DatabankIdxTest, TheWrittenBodyReadsBack) {
  DATA_BANK_IDX* index = LoadIndex(
      1, OBJECT_DATA().Chunk("DB_IDX", 2, BYTES().Int(9).Int(2).Int(SAMPLE_CLASS).Int(3).Int(1).Int(2).Int(7).Int(4).Int(5).Int(6)));
  ASSERT_NE(index, nullptr);
  KCORE::MEM_STREAM stream;
  index->WriteIndex(stream);
  stream.SeekTo(0);
  // Ten words: the index word, the count and two entries of four words.
  ASSERT_EQ(stream.GetSize(), 10 * 4);
  DATA_BANK_IDX::ReadIndexV2(&stream, index);
  ASSERT_EQ(index->GetObjects()->GetCount(), 2);
  EXPECT_EQ(index->GetObjects()->GetWordB(1), 6);
}

TEST_F(DatabankIdxTest, LoadingAnIndexDoesNotLoadItsDatabank) {
  DATABANK_WRITER writer;
  writer.AddImage(SAMPLE_CLASS, 1, SAMPLE::MakeImage(1));
  writer.StoreIn(*m_database, 1);
  DATA_BANK_IDX* index = LoadIndex(2, OBJECT_DATA()
                                          .Children(1, {{DATABANK_WRITER::DATA_BANK_CLASS, 1}})
                                          .LoadContainer()
                                          .Chunk("DB_IDX", 1, BYTES().Int(3)));
  ASSERT_NE(index, nullptr);
  EXPECT_TRUE(m_index.GetHandle()->IsLoaded());
  ASSERT_EQ(index->GetChildCount(), 1);
  COM_HANDLE* databank = index->GetChild(0).GetHandle();
  ASSERT_NE(databank, nullptr);
  // The child has a handle but no instance, so the databank is known by reference without having
  // been read; its object 1 has no handle either.
  EXPECT_EQ(databank->GetInstance(), nullptr);
  EXPECT_EQ(KCOM::READ_DATA_BANK::GetLiveCount(), 0);
  EXPECT_EQ(FindHandle(1), nullptr);
  EXPECT_EQ(index->GetIndexWord(), 3);
}

TEST_F(DatabankIdxTest, BuildingWithoutChildrenChangesNothing) {
  DATA_BANK_IDX* index = LoadIndex(1, OBJECT_DATA().Chunk("DB_IDX", 1, BYTES().Int(1)));
  ASSERT_NE(index, nullptr);
  index->BuildIndex();
  EXPECT_EQ(index->GetObjects(), nullptr);
  EXPECT_EQ(index->GetChildCount(), 0);
}

}  // namespace
}  // namespace VYN::TEST
