// Building a databank index from its databank: the objects the main big
// file lists, and the streamed (partition-class) objects taken as children.

#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/Database/BigFile.h"
#include "KernelCom/Sources/Database/ObjectContainer.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCom/Tests/TableTestSupport.h"
#include "TestKit/Sources/BigFileWriter.h"

namespace VYN::TEST {
namespace {

using KCOM::DATA_BANK_IDX;

// The test builds a databank index from a stored databank and checks it against what a big file
// lists. Databank 1 goes into the fake database, a real big file written to a scratch folder names
// some of its objects, and that file is attached to the database before the index is built. The
// result is read back through the index's object list and its children, then the build is repeated
// to show that it adds nothing twice.
constexpr int32_t PARTITION_CLASS = 5104;

class DatabankIdxBuildTest : public DATABANK_TEST {};

TEST_F(DatabankIdxBuildTest, TheListHoldsTheObjectsTheBigFileKnowsAndStreamedObjectsBecomeChildren) {
  SAMPLE_IMAGE_CLASS partitions(PARTITION_CLASS, 0, true);
  DATABANK_WRITER writer;
  writer.AddImage(SAMPLE_CLASS, 1, SAMPLE::MakeImage(1));
  writer.AddImage(SAMPLE_CLASS, 2, SAMPLE::MakeImage(2));
  writer.AddImage(SAMPLE_CLASS, 3, SAMPLE::MakeImage(3));
  writer.AddImage(PARTITION_CLASS, 4, SAMPLE::MakeImage(4));
  writer.AddImage(SAMPLE_CLASS, -6, SAMPLE::MakeImage(6));
  writer.StoreIn(*m_database, 1);

  TABLE_SCRATCH scratch;
  ASSERT_FALSE(scratch.Path().empty());
  BIG_FILE_WRITER files(scratch / "bank");
  for (auto [classId, objectId] : {std::pair{SAMPLE_CLASS, 1}, {SAMPLE_CLASS, 2}, {PARTITION_CLASS, 4}})
    files.AddObject(classId, objectId, std::vector<uint8_t>(8, 1));
  ASSERT_TRUE(files.Write());
  DATABASE_SERVICE::SetDatabaseConnect(false);
  BIG_FILE big(VYN_STRING((scratch / "bank").c_str()));
  ASSERT_TRUE(big.Reload());
  // The big file is a local while the database belongs to the fixture, so the handler has to be
  // reset to null before this function ends.
  m_database->SetHandler(&big);

  {
    COM_INSTANCE index;
    ASSERT_TRUE(index.CreateNew(KCOM::CLASS_ID_DATA_BANK_IDX, VYN_STRING()));
    auto* idx = static_cast<DATA_BANK_IDX*>(index.GetCommunicatorNoArgs());
    ASSERT_NE(idx, nullptr);
    COM_INSTANCE databank(COM_HANDLE_ID(1));
    idx->AddChild(databank.GetHandle(), true);
    idx->BuildIndex();

    EXPECT_TRUE(databank.GetHandle()->IsLoaded());
    ASSERT_NE(idx->GetObjects(), nullptr);
    const OBJECT_CONTAINER& list = *idx->GetObjects();
    // Five images are stored, but the big file names just 1, 2 and 4: object 3 and the dynamic
    // object -6 drop out, which leaves three entries.
    ASSERT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetObjectId(0), 1);
    EXPECT_EQ(list.GetObjectId(1), 2);
    EXPECT_EQ(list.GetTypeId(2), PARTITION_CLASS);
    EXPECT_EQ(list.GetWordA(2), 0);
    EXPECT_EQ(list.GetWordB(2), 0);
    ASSERT_EQ(idx->GetChildCount(), 2);
    EXPECT_EQ(idx->GetChild(1).GetHandle(), FindHandle(4, PARTITION_CLASS));

    // Built again: the same list, no second child.
    idx->BuildIndex();
    EXPECT_EQ(idx->GetObjects()->GetCount(), 3);
    EXPECT_EQ(idx->GetChildCount(), 2);
    idx->ClearChildren();
  }
  // Unloading happens here and not just in TearDown, because the partition class is a local: its
  // objects and handles must be gone before it is destroyed.
  UnloadEverything();
  m_database->SetHandler(nullptr);
  partitions.DropHandles();
}

}  // namespace
}  // namespace VYN::TEST
