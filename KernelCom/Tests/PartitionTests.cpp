// Partitioned objects and their offset tables: the three stored table forms
// and what a table must satisfy, partitions requested, delivered, waited for
// and dropped, and the streaming memory they hold.

#include <gtest/gtest.h>

#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCom/Tests/PartitionTestSupport.h"

namespace VYN::TEST {
namespace {

using KCOM::COMMUNICATOR_PARTITION;
using KCOM::OFFSET_PARTITION;

// Fixture that stores a partitioned object with its table, loads both and hands back a reference
// to test on. Tests then ask for partitions through LoadPartition, whose second argument decides
// how: 0 waits until the data is there or has failed, 1 and 2 name background lists and return at
// once.
class PartitionTest : public PARTITION_TEST {
 protected:
  // A stored object of the partition class (4) over the area, with a table
  // stored as given.
  COM_INSTANCE Partitioned(int32_t objectId, const PARTITION_AREA& area, const std::vector<uint8_t>& table) {
    // The table's id is derived from the object's, so objects stored in the same test get separate
    // tables: object 2 uses table 502. The same id is passed to StoreObject, which ties the two
    // together.
    StoreTable(500 + objectId, table);
    StoreObject(KCOM::CLASS_ID_COMMUNICATOR_PARTITION, objectId, area, 500 + objectId);
    COM_INSTANCE reference(KCOM::CLASS_ID_COMMUNICATOR_PARTITION, objectId);
    // Loads the object; until then Object() has no instance to cast.
    reference.GetCommunicatorNoArgs();
    // The table is loaded on first use: here, before a test holds reads back.
    if (COMMUNICATOR_PARTITION* object = Object(reference)) object->GetPartitionCount();
    return reference;
  }
  // Gives a borrowed pointer, null if the instance is absent or of another class. It must not be
  // used once the last reference to the object is cleared.
  static COMMUNICATOR_PARTITION* Object(const COM_INSTANCE& reference) {
    return dynamic_cast<COMMUNICATOR_PARTITION*>(reference.GetHandle()->GetInstance());
  }
  // Copies the bytes, so the result stays usable after the partition is dropped. A null stream and
  // an empty one both give an empty vector, so a test with an empty payload also has to check what
  // LoadPartition returned.
  static std::vector<uint8_t> StreamBytes(KCORE::MEM_STREAM* stream) {
    if (stream == nullptr) return {};
    return std::vector<uint8_t>(stream->GetBuffer(), stream->GetBuffer() + stream->GetSize());
  }
};

// ---- offset tables ----

struct TABLE_CASE {
  // Becomes the suffix of the generated test name, so googletest needs it to be unique and made of
  // letters, digits or underscores.
  const char* name;
  // Picks the reader function; a value other than 1, 2 or 3 would run none.
  int32_t version;
  // The stored words in order. Version 1 is the count, then count + 1 offsets. Version 2 puts the
  // regular size and the last partition's size between count and offsets. Version 3 is the count,
  // the offsets, then one size per partition. The extra offset is the end of the last partition,
  // so {2, 0, 20, 44} describes partitions of 20 and 24 bytes.
  std::vector<int32_t> words;
  int32_t count;  // 0: refused
  // Expected sizes, header included; 0 stands for an unsized partition. It needs at least count
  // entries, since the test indexes it up to count.
  std::vector<int32_t> sizes;
};

// Adds a parameter to the plain fixture, so that TEST_P can be used while the TEST_F tests keep
// PartitionTest.
class OffsetTableReadTest : public PartitionTest, public ::testing::WithParamInterface<TABLE_CASE> {};

// Calls the readers directly on a table built on the stack, so a refusal is seen in the table
// itself rather than through an object that uses it.
TEST_P(OffsetTableReadTest, ReadsOrRefusesTheTable) {
  const TABLE_CASE& c = GetParam();
  OFFSET_PARTITION table(OFFSET_PARTITION::GetClassDescriptor(), nullptr);
  BYTES bytes;
  for (int32_t word : c.words) bytes.Int(word);
  KCORE::MEM_STREAM stream(const_cast<uint8_t*>(bytes.Get().data()), static_cast<int32_t>(bytes.Get().size()));
  if (c.version == 1) OFFSET_PARTITION::ReadTableV1(&stream, &table);
  if (c.version == 2) OFFSET_PARTITION::ReadTableV2(&stream, &table);
  if (c.version == 3) OFFSET_PARTITION::ReadTableV3(&stream, &table);
  // Stops here on a wrong count, because the loop at the end asks the table for c.count sizes.
  ASSERT_EQ(table.GetPartitionCount(), c.count);
  if (c.count == 0) {
    // Damaged data: a warning naming the table's class and object, never a
    // failure report; nothing is read from the empty table.
    EXPECT_EQ(m_failures.Failures(), 0);
    // Exactly one: a refused table is reported once, however many of its entries are wrong.
    EXPECT_EQ(m_failures.Warnings(), 1);
    EXPECT_TRUE(m_failures.Contains("the table OFFSET_PARTITION(5)::0 ")) << m_failures.Texts().front();
    EXPECT_EQ(table.GetPartitionLength(0), 0);
    return;
  }
  EXPECT_EQ(m_failures.Failures(), 0);
  for (int32_t k = 0; k < c.count; ++k) EXPECT_EQ(table.GetPartitionSize(k), c.sizes[static_cast<size_t>(k)]) << k;
}

// The refused rows each break one rule. A count of 1000 needs 1001 offsets where two are stored;
// 254 in version 3 needs 255 offsets and 254 sizes. {1, 16} ends before version 2's last size.
// Offsets may not fall (40 to 20) or start below 0. A partition of 8 bytes cannot hold the 12-byte
// unsized header, and a stored size must lie between the 16-byte sized header and the partition's
// length, which 8 and 2049 in 2048 bytes do not.
INSTANTIATE_TEST_SUITE_P(
    Forms, OffsetTableReadTest,
    ::testing::Values(
        TABLE_CASE{"V1", 1, {2, 0, 20, 44}, 2, {0, 0}},
        TABLE_CASE{"V2", 2, {3, 2048, 100, 0, 2048, 4096, 6144}, 3, {2048, 2048, 100}},
        TABLE_CASE{"V2OnePartitionTakesTheLastSize", 2, {1, 2048, 40, 0, 2048}, 1, {40}},
        TABLE_CASE{"V3", 3, {2, 0, 2048, 4096, 2048, 26}, 2, {2048, 26}},
        TABLE_CASE{"V3MixesSizedAndUnsized", 3, {2, 0, 12, 2060, 0, 16}, 2, {0, 16}},
        TABLE_CASE{"NoPartition", 1, {0, 0}, 0, {}},
        TABLE_CASE{"NegativeCount", 3, {-1, 0}, 0, {}},
        TABLE_CASE{"CountBeyondTheData", 1, {1000, 0, 12}, 0, {}},
        TABLE_CASE{"V3CountBeyondTheData", 3, {254, 0, 0}, 0, {}},
        TABLE_CASE{"CutShortHeader", 2, {1, 16}, 0, {}},
        TABLE_CASE{"OffsetsGoBack", 1, {2, 0, 40, 20}, 0, {}},
        TABLE_CASE{"NegativeStart", 1, {1, -16, 12}, 0, {}},
        TABLE_CASE{"NoRoomForTheHeader", 1, {1, 0, 8}, 0, {}},
        TABLE_CASE{"SizeBeyondThePartition", 3, {1, 0, 2048, 2049}, 0, {}},
        TABLE_CASE{"SizeBelowTheHeader", 2, {1, 8, 8, 0, 2048}, 0, {}}),
    [](const ::testing::TestParamInfo<TABLE_CASE>& info) { return info.param.name; });

// A written block is a 16-byte header plus data. 2032 + 16 fills 2048 exactly and gets no padding;
// 10 + 16 gives 26, which still takes up 2048, so the end offset is 4096. The sizes keep the
// unpadded values, and so tell where the data ends.
TEST_F(PartitionTest, TableBuiltFromAWriterPadsEachBlockTo2048Bytes) {
  KCOM::PARTITION_WRITER writer;
  writer.AddPartitionStream(0.0f, 2.0f)->PutZeros(2032);
  writer.AddPartitionStream(2.0f, 3.0f)->PutZeros(10);
  OFFSET_PARTITION table(OFFSET_PARTITION::GetClassDescriptor(), nullptr);
  table.BuildFromWriter(writer);
  ASSERT_EQ(table.GetPartitionCount(), 2);
  EXPECT_EQ(table.GetOffset(0), 0);
  EXPECT_EQ(table.GetOffset(1), 2048);
  EXPECT_EQ(table.GetOffset(2), 4096);
  EXPECT_EQ(table.GetPartitionSize(0), 2048);
  EXPECT_EQ(table.GetPartitionSize(1), 26);
}

// ---- loading ----

TEST_F(PartitionTest, EachTableFormLoadsItsPartitions) {
  // The empty third payload makes a block that is nothing but its header, which must still load as
  // a partition.
  const std::vector<std::vector<uint8_t>> payloads = {Payload(40, 0xA0), Payload(3, 0xA1), Payload(0, 0)};
  const PARTITION_AREA unsized = UnsizedArea(payloads, 1.0f);
  const PARTITION_AREA sized = SizedArea(payloads, 1.0f);
  // Version 2 needs one regular size: every payload but the last the same.
  const PARTITION_AREA regular = SizedArea({Payload(40, 0xB0), Payload(40, 0xB1), Payload(5, 0xB2)}, 1.0f);

  // The id serves three times: as the stored object's id, as the trace printed on a mismatch, and
  // as the version number that selects the expected bytes. The area is pointed to, not owned, and
  // must outlive the loop.
  struct FORM {
    int32_t id;
    const PARTITION_AREA* area;
    std::vector<uint8_t> table;
  };
  const FORM forms[] = {{1, &unsized, TableV1(unsized.offsets)},
                        {2, &regular, TableV2(regular.offsets, regular.sizes[0], regular.sizes[2])},
                        {3, &sized, TableV3(sized.offsets, sized.sizes)}};
  for (const FORM& form : forms) {
    SCOPED_TRACE(form.id);
    COM_INSTANCE reference = Partitioned(form.id, *form.area, form.table);
    COMMUNICATOR_PARTITION* object = Object(reference);
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(object->GetPartitionCount(), 3);
    for (int32_t k = 0; k < 3; ++k) {
      // List 0 waits, so the partition can be examined on the next line without running the read
      // tasks by hand.
      EXPECT_TRUE(object->LoadPartition(k, 0, false));
      // Neither -1 can be a right answer, so an output that GetPartitionInfo left alone would show
      // up below.
      float start = -1.0f;
      float end = -1.0f;
      KCORE::MEM_STREAM* stream = object->GetPartitionInfo(k, start, end);
      // Object 2 is stored over the regular area, whose bytes are 0xB0 + k with 40, 40 and 5 of
      // them; the other two share the payloads above.
      const std::vector<uint8_t>& expected =
          form.id == 2 ? std::vector<uint8_t>(k == 2 ? 5 : 40, static_cast<uint8_t>(0xB0 + k))
                       : payloads[static_cast<size_t>(k)];
      EXPECT_EQ(StreamBytes(stream), expected) << k;
      // Partitions are 1.0 long, so partition 2 must run from 2.0 to 3.0.
      EXPECT_FLOAT_EQ(start, static_cast<float>(k));
      EXPECT_FLOAT_EQ(end, static_cast<float>(k + 1));
    }
    EXPECT_EQ(object->GetRecordCount(), 3);
    EXPECT_TRUE(object->AreFirstPartitionsLoaded());
    // A flag here would mean that a delivered block found no record waiting for it.
    EXPECT_EQ(object->GetPartitionFlags(), 0u);
  }
  EXPECT_EQ(m_failures.Failures(), 0);
}

// Follows the streaming memory counter up and down. The blocks are 100 + 16 = 116 and 3000 + 16 =
// 3016 bytes, which padding takes to 2048 and 4096. The checks on growth are lower bounds, with 64
// bytes added for alignment; the checks after a drop are exact.
TEST_F(PartitionTest, SizedPartitionsAreReadIntoAlignedBuffersCountedAsStreamingMemory) {
  const PARTITION_AREA area = SizedArea({Payload(100, 1), Payload(3000, 2)}, 2.0f);
  COM_INSTANCE reference = Partitioned(1, area, TableV3(area.offsets, area.sizes));
  COMMUNICATOR_PARTITION* object = Object(reference);
  ASSERT_TRUE(object->LoadPartition(0, 0, false));
  // Kept as the baseline: dropping partition 1 must bring the counter back to precisely this
  // value.
  const int32_t afterFirst = COMMUNICATOR_PARTITION::GetStreamingMemory();
  EXPECT_GE(afterFirst, 2048 + 64);
  ASSERT_TRUE(object->LoadPartition(1, 0, false));
  EXPECT_GE(COMMUNICATOR_PARTITION::GetStreamingMemory(), afterFirst + 4096 + 64);
  KCORE::MEM_STREAM* stream = object->GetPartitionStream(1);
  ASSERT_NE(stream, nullptr);
  // The payload is used in place, 16 bytes after a 64-byte boundary.
  EXPECT_TRUE(stream->IsExternalBuffer());
  EXPECT_EQ(reinterpret_cast<uintptr_t>(stream->GetBuffer()) % 64, 16u);
  EXPECT_EQ(StreamBytes(stream), Payload(3000, 2));

  // The stream examined above lives in this partition's buffer, so it must not be touched after
  // this call.
  object->UnloadPartitionByKey(1);
  EXPECT_EQ(COMMUNICATOR_PARTITION::GetStreamingMemory(), afterFirst);
  // Drops the object with partition 0 still loaded, so its release must free that buffer too. The
  // counter is static and shared by the objects of the class, so 0 also means that no other object
  // holds memory.
  reference.Clear();
  EXPECT_EQ(COMMUNICATOR_PARTITION::GetStreamingMemory(), 0);
}

TEST_F(PartitionTest, FirstPartitionsAreZeroAndOneOrZeroAlone) {
  const PARTITION_AREA one = UnsizedArea({Payload(4, 1)}, 1.0f);
  const PARTITION_AREA three = UnsizedArea({Payload(4, 1), Payload(4, 2), Payload(4, 3)}, 1.0f);
  COM_INSTANCE single = Partitioned(1, one, TableV1(one.offsets));
  COM_INSTANCE triple = Partitioned(2, three, TableV1(three.offsets));
  // Nothing is loaded yet. With a single partition there is no partition 1 to ask for, so loading
  // partition 0 is enough.
  EXPECT_FALSE(Object(single)->AreFirstPartitionsLoaded());
  Object(single)->LoadPartition(0, 0, false);
  EXPECT_TRUE(Object(single)->AreFirstPartitionsLoaded());

  Object(triple)->LoadPartition(0, 0, false);
  EXPECT_FALSE(Object(triple)->AreFirstPartitionsLoaded());
  // Loads partition 2 before 1 on purpose: two records now exist, but the answer must depend on
  // which partitions are loaded, not on how many.
  Object(triple)->LoadPartition(2, 0, false);
  EXPECT_FALSE(Object(triple)->AreFirstPartitionsLoaded());
  Object(triple)->LoadPartition(1, 0, false);
  EXPECT_TRUE(Object(triple)->AreFirstPartitionsLoaded());
  EXPECT_TRUE(Object(triple)->HasSeveralRecords());
}

TEST_F(PartitionTest, BackgroundListsNeverWait) {
  const PARTITION_AREA area = UnsizedArea({Payload(8, 1), Payload(8, 2)}, 1.0f);
  COM_INSTANCE reference = Partitioned(1, area, TableV1(area.offsets));
  COMMUNICATOR_PARTITION* object = Object(reference);
  // Holds reads open until Complete is called, so data cannot arrive during the requests below.
  m_database->GetFile().SetAsynchronous(true);
  // For a background list, true means that the request was accepted, not that the data is there;
  // IsPartitionLoaded tells that.
  EXPECT_TRUE(object->LoadPartition(0, 1, false));
  EXPECT_TRUE(object->LoadPartition(1, 2, true));
  // Asked again while pending: still no wait.
  EXPECT_TRUE(object->LoadPartition(0, 2, false));
  // Three requests but two records: the repeated one for partition 0 joined the record already
  // pending. The count of live reads shows that it queued no second read either.
  EXPECT_EQ(object->GetRecordCount(), 2);
  EXPECT_FALSE(object->IsPartitionLoaded(0));
  EXPECT_EQ(KCOM::READ_PARTITION::GetLiveCount(), 2);

  // Switched back before the flush, so that reads issued by the flush do not stay pending in their
  // turn; Complete ends what is pending already.
  m_database->GetFile().SetAsynchronous(false);
  m_database->GetFile().Complete();
  FILES_MANAGER::FlushReadTasks();
  EXPECT_TRUE(object->IsPartitionLoaded(0));
  EXPECT_TRUE(object->IsPartitionLoaded(1));
  EXPECT_EQ(KCOM::READ_PARTITION::GetLiveCount(), 0);
}

// A task that stands first on its list and may be interrupted, as a
// databank read does: partition reads queued behind it without urgency go to
// the background queue.
class INTERRUPTIBLE_TASK : public KCOM::READ_TASK {
 public:
  bool IsInterruptible() override { return true; }
};

TEST_F(PartitionTest, WaitingForABackgroundPartitionForcesTheBackgroundSwitch) {
  const PARTITION_AREA area = UnsizedArea({Payload(8, 7)}, 1.0f);
  COM_INSTANCE reference = Partitioned(1, area, TableV1(area.offsets));
  COMMUNICATOR_PARTITION* object = Object(reference);
  // Has to be queued before the partition is asked for: the read goes to a background queue
  // because this task already stands first on list 1.
  FILES_MANAGER::AddReadTask(1, new INTERRUPTIBLE_TASK(), false);
  ASSERT_TRUE(object->LoadPartition(0, 1, false));
  // Sums both background queues, so the test does not depend on which of them takes the read.
  const int32_t waiting = FILES_MANAGER::GetBackgroundQueue(0)->GetChildCount() +
                          FILES_MANAGER::GetBackgroundQueue(1)->GetChildCount();
  // Without a read waiting in the background, the waiting request below would prove nothing about
  // the switch.
  ASSERT_EQ(waiting, 1);

  // No time passes: without the forced switch the background queue would
  // never run.
  ASSERT_TRUE(object->LoadPartition(0, 0, false));
  EXPECT_TRUE(object->IsPartitionLoaded(0));
  EXPECT_EQ(StreamBytes(object->GetPartitionStream(0)), Payload(8, 7));
  // Find gives -1 when the text is absent, so a match at position 0 counts as found.
  EXPECT_NE(FILES_MANAGER::GetLoadingName().Find("Partition 0", 0), -1);
}

TEST_F(PartitionTest, PartitionDroppedWhileItsReadWaitsIsNeverDelivered) {
  const PARTITION_AREA area = SizedArea({Payload(100, 1), Payload(100, 2)}, 1.0f);
  COM_INSTANCE reference = Partitioned(1, area, TableV3(area.offsets, area.sizes));
  COMMUNICATOR_PARTITION* object = Object(reference);
  m_database->GetFile().SetAsynchronous(true);
  // Asks in the background: a waiting request could not return while the file holds its reads
  // open.
  ASSERT_TRUE(object->LoadPartition(1, 1, false));
  FILES_MANAGER::Update();  // the read is issued and pending
  ASSERT_TRUE(m_database->GetFile().HasPendingRead());
  // The buffer is counted while the read is still pending, not first when the data is delivered.
  EXPECT_GT(COMMUNICATOR_PARTITION::GetStreamingMemory(), 0);

  object->UnloadPartitionByKey(1);
  // The buffer now belongs to the read: it no longer counts here.
  EXPECT_EQ(COMMUNICATOR_PARTITION::GetStreamingMemory(), 0);
  EXPECT_EQ(object->GetRecordCount(), 0);
  // Lets the read finish after its record is gone. Its task must end without bringing the record
  // back.
  m_database->GetFile().SetAsynchronous(false);
  m_database->GetFile().Complete();
  FILES_MANAGER::FlushReadTasks();
  EXPECT_EQ(KCOM::READ_PARTITION::GetLiveCount(), 0);
  EXPECT_EQ(object->GetRecordCount(), 0);
  // Data of a dropped partition is discarded quietly; it must not raise the flag for unexpected
  // data, which is meant for blocks that nobody asked for.
  EXPECT_EQ(object->GetPartitionFlags(), 0u);

  // Asked again, it comes.
  ASSERT_TRUE(object->LoadPartition(1, 0, false));
  EXPECT_EQ(StreamBytes(object->GetPartitionStream(1)), Payload(100, 2));
}

TEST_F(PartitionTest, FailedReadEndsTheWaitAndCanBeAskedAgain) {
  const PARTITION_AREA area = SizedArea({Payload(64, 9)}, 1.0f);
  COM_INSTANCE reference = Partitioned(1, area, TableV3(area.offsets, area.sizes));
  COMMUNICATOR_PARTITION* object = Object(reference);
  // Fails one transfer, so it is set again before the second half of the test.
  m_database->GetFile().FailNextTransfer();
  // A failed read must end the wait with false and leave neither record nor buffer behind, or a
  // later request would find a partition that never loads.
  EXPECT_FALSE(object->LoadPartition(0, 0, false));
  EXPECT_TRUE(Has("Partition 0 could not be read"));
  EXPECT_EQ(object->GetRecordCount(), 0);
  EXPECT_EQ(COMMUNICATOR_PARTITION::GetStreamingMemory(), 0);

  // A background request whose read failed is asked again.
  m_database->GetFile().FailNextTransfer();
  // True although the read will fail: the failure comes later, during the flush, and is seen
  // through IsPartitionLoaded.
  ASSERT_TRUE(object->LoadPartition(0, 1, false));
  FILES_MANAGER::FlushReadTasks();
  EXPECT_FALSE(object->IsPartitionLoaded(0));
  // The failure was used up by the background read, so this request has to issue a new read to get
  // the data.
  ASSERT_TRUE(object->LoadPartition(0, 0, false));
  EXPECT_EQ(StreamBytes(object->GetPartitionStream(0)), Payload(64, 9));
}

// Requests that data or a script make wrong are warned and refused, never
// failure reports.
TEST_F(PartitionTest, RequestsOutsideTheTableOrTheObjectAreRefused) {
  const PARTITION_AREA area = UnsizedArea({Payload(8, 1), Payload(8, 2)}, 1.0f);
  COM_INSTANCE reference = Partitioned(1, area, TableV1(area.offsets));
  COMMUNICATOR_PARTITION* object = Object(reference);
  EXPECT_FALSE(object->LoadPartition(2, 0, false));
  // A negative index is refused for a background list as well: the check comes before queueing, so
  // the caller gets false at once.
  EXPECT_FALSE(object->LoadPartition(-1, 1, false));
  EXPECT_EQ(m_failures.Warnings(), 2);
  EXPECT_TRUE(Has("has no partition 2 of 2; it is not read"));

  // A table that places partitions past the object's data.
  PARTITION_AREA beyond = area;
  // Moves the end of the last partition alone. Partition 0 keeps its place and loads; partition 1
  // now reaches past the stored data and is refused. The table itself is well formed, so it is the
  // request that fails, not the table's reading.
  beyond.offsets.back() += 100000;
  COM_INSTANCE far = Partitioned(2, area, TableV1(beyond.offsets));
  EXPECT_TRUE(Object(far)->LoadPartition(0, 0, false));
  EXPECT_FALSE(Object(far)->LoadPartition(1, 0, false));
  EXPECT_TRUE(Has("lies outside"));

  // An object without a table.
  COM_INSTANCE bare(KCOM::COMMUNICATOR_PARTITION::GetClassDescriptor()->CreateInstance());
  EXPECT_FALSE(Object(bare)->LoadPartition(0, 0, false));
  EXPECT_TRUE(Has("has no partition table"));
  EXPECT_EQ(m_failures.Failures(), 0);
  // No refused request may leave a read task behind.
  EXPECT_EQ(KCOM::READ_PARTITION::GetLiveCount(), 0);
}

TEST_F(PartitionTest, DataWithoutRecordIsFlaggedAndIgnored) {
  const PARTITION_AREA area = UnsizedArea({Payload(8, 1)}, 1.0f);
  COM_INSTANCE reference = Partitioned(1, area, TableV1(area.offsets));
  COMMUNICATOR_PARTITION* object = Object(reference);
  // An unsized block in full: partition index 0, start 0.0, end 1.0, then 8 bytes of data, 20
  // bytes together.
  const std::vector<uint8_t> block = BYTES().Int(0).Float(0.0f).Float(1.0f).Raw(Payload(8, 1));
  // Delivers the block by hand, with no LoadPartition before it, so there is no record for
  // partition 0.
  object->OnPartitionRead(nullptr, block.data(), static_cast<int32_t>(block.size()));
  EXPECT_EQ(object->GetPartitionFlags(), COMMUNICATOR_PARTITION::FLAG_UNEXPECTED_DATA);
  EXPECT_EQ(object->GetRecordCount(), 0);
  EXPECT_TRUE(Has("[WARNING] : "));
  // Clears the flag first; otherwise the short block below would pass on the flag left from this
  // one.
  object->SetUnexpectedDataFlag(false);
  EXPECT_EQ(object->GetPartitionFlags(), 0u);
  // Too short to name a partition.
  object->OnPartitionRead(nullptr, block.data(), 2);
  EXPECT_EQ(object->GetPartitionFlags(), COMMUNICATOR_PARTITION::FLAG_UNEXPECTED_DATA);
}

TEST_F(PartitionTest, CheckedOffsetReferenceBindsOnlyAStoredObject) {
  // One partition of 20 bytes: the 12-byte header and 8 bytes of data.
  StoreTable(77, TableV1({0, 20}));
  // The object's second chunk holds four words: the table's class, its id, and two location words
  // that must match where the table is stored, here 0 and 0.
  m_database->AddObject(KCOM::CLASS_ID_COMMUNICATOR_PARTITION, 3,
                        OBJECT_DATA()
                            .Chunk("PARTITIO", 1, Payload(20, 0))
                            .Chunk("PARTOFFS", 2, BYTES().Int(KCOM::CLASS_ID_OFFSET_PARTITION).Int(77).Int(0).Int(0)));
  COM_INSTANCE stored(KCOM::CLASS_ID_COMMUNICATOR_PARTITION, 3);
  stored.GetCommunicatorNoArgs();
  ASSERT_TRUE(stored.GetHandle()->IsLoaded());
  EXPECT_EQ(Object(stored)->GetOffsetTableReference().GetHandle(),
            COM_SERVICE::FindHandle(KCOM::CLASS_ID_OFFSET_PARTITION, 77));
  EXPECT_EQ(Object(stored)->GetPartitionCount(), 1);

  // A table whose location words differ is not bound.
  StoreTable(78, TableV1({0, 20}));
  m_database->AddObject(KCOM::CLASS_ID_COMMUNICATOR_PARTITION, 4,
                        OBJECT_DATA()
                            .Chunk("PARTITIO", 1, Payload(20, 0))
                            .Chunk("PARTOFFS", 2, BYTES().Int(KCOM::CLASS_ID_OFFSET_PARTITION).Int(78).Int(1).Int(0)));
  COM_INSTANCE mismatched(KCOM::CLASS_ID_COMMUNICATOR_PARTITION, 4);
  mismatched.GetCommunicatorNoArgs();
  // The first location word is 1 where the bound table had 0. The reference stays null, and the
  // table does not even get a handle.
  EXPECT_TRUE(Object(mismatched)->GetOffsetTableReference().IsNull());
  EXPECT_EQ(COM_SERVICE::FindHandle(KCOM::CLASS_ID_OFFSET_PARTITION, 78), nullptr);

  // A dynamic object reads the words and drops them.
  COM_INSTANCE dynamic(KCOM::COMMUNICATOR_PARTITION::GetClassDescriptor()->CreateInstance());
  const BYTES words = BYTES().Int(KCOM::CLASS_ID_OFFSET_PARTITION).Int(77);
  // Eight bytes suffice for a dynamic object: class and id, without location words. The 6-byte
  // stream further down ends inside the id and makes the read fail.
  KCORE::MEM_STREAM stream(const_cast<uint8_t*>(words.Get().data()), 8);
  EXPECT_TRUE(Object(dynamic)->ReadOffsetReference(stream));
  EXPECT_TRUE(Object(dynamic)->GetOffsetTableReference().IsNull());
  KCORE::MEM_STREAM cut(const_cast<uint8_t*>(words.Get().data()), 6);
  EXPECT_FALSE(Object(dynamic)->ReadOffsetReference(cut));
}

TEST_F(PartitionTest, AfterARawLoadTheTableComesFromItsPackedIdAndNoRecordIsKept) {
  const PARTITION_AREA area = UnsizedArea({Payload(8, 1), Payload(8, 2)}, 1.0f);
  COM_INSTANCE reference = Partitioned(1, area, TableV1(area.offsets));
  COMMUNICATOR_PARTITION* object = Object(reference);
  // Gives the object a record, so that the count of 0 after the raw load shows it was dropped.
  ASSERT_TRUE(object->LoadPartition(0, 0, false));
  // Three partitions of 12 bytes, where the object's first table has two, so a count of 3 proves
  // that the new table is the one in use.
  StoreTable(88, TableV1({0, 12, 24, 36}));
  // As an image holds it: the table's packed id in the reference's word.
  object->GetOffsetTableReference().SetPackedId(
      PACKED_COM_ID::Pack(KCOM::CLASS_ID_OFFSET_PARTITION, 88).GetValue());
  // Turns the packed id set above into a real reference, so the id has to be in place before this
  // call.
  object->InstanciateReferences(0);
  EXPECT_EQ(object->GetRecordCount(), 0);
  EXPECT_EQ(object->GetOffsetTableReference().GetHandle(),
            COM_SERVICE::FindHandle(KCOM::CLASS_ID_OFFSET_PARTITION, 88));
  EXPECT_EQ(object->GetPartitionCount(), 3);
  // The object is located again where its partitions are read.
  EXPECT_NE(reference.GetHandle()->GetIndexRecord(), nullptr);
  EXPECT_EQ(reference.GetHandle()->GetInstance(), object);
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(PartitionTest, HandedOverRecordsBelongToTheReceiverAlone) {
  const PARTITION_AREA area = SizedArea({Payload(32, 1), Payload(32, 2)}, 1.0f);
  COM_INSTANCE reference = Partitioned(1, area, TableV3(area.offsets, area.sizes));
  COMMUNICATOR_PARTITION* giver = Object(reference);
  ASSERT_TRUE(giver->LoadPartition(0, 0, false));
  // Leaves the giver with one delivered partition and one still being read, the two states a
  // hand-over has to tell apart.
  m_database->GetFile().SetAsynchronous(true);
  ASSERT_TRUE(giver->LoadPartition(1, 1, false));
  // Sets state beyond the data itself, to show that the hand-over carries the block mark and the
  // flags along.
  giver->MarkBlockMade(0);
  giver->SetUnexpectedDataFlag(true);

  COMMUNICATOR_PARTITION receiver(COMMUNICATOR_PARTITION::GetClassDescriptor(), nullptr);
  // Copy first, then clear: the records pass to the receiver here, and clearing empties what the
  // giver still holds, its pending read included. The other way round there would be nothing to
  // hand over.
  giver->CopyPartitionState(receiver);
  giver->ClearPartitionState();
  EXPECT_EQ(giver->GetRecordCount(), 0);
  EXPECT_TRUE(giver->GetOffsetTableReference().IsNull());
  // The pending read stayed with the giver and was cancelled.
  ASSERT_EQ(receiver.GetRecordCount(), 1);
  EXPECT_EQ(receiver.GetRecordPartition(0), 0);
  EXPECT_TRUE(receiver.IsRecordBlockMade(0));
  EXPECT_EQ(receiver.GetPartitionFlags(), COMMUNICATOR_PARTITION::FLAG_UNEXPECTED_DATA);
  EXPECT_EQ(StreamBytes(receiver.GetRecordStream(0)), Payload(32, 1));
  m_database->GetFile().SetAsynchronous(false);
  m_database->GetFile().Complete();
  FILES_MANAGER::FlushReadTasks();
  // The cancelled read has now run its course and must not have added a record to the receiver.
  EXPECT_EQ(receiver.GetRecordCount(), 1);
  // Frees partition 0's buffer, now the receiver's. A counter of 0 afterwards shows that the
  // buffer was counted once and that the cancelled read left none.
  receiver.UnloadAllPartitions();
  EXPECT_EQ(COMMUNICATOR_PARTITION::GetStreamingMemory(), 0);
}

TEST_F(PartitionTest, AttachingAWriterDeletesTheOneBefore) {
  COM_INSTANCE reference(KCOM::COMMUNICATOR_PARTITION::GetClassDescriptor()->CreateInstance());
  COMMUNICATOR_PARTITION* object = Object(reference);
  COM_INSTANCE table = DynamicTable({0, 12}, {0});
  // The constructor attaches the writer to the object, which from then on owns it; that is why the
  // test deletes neither writer itself.
  auto* first = new KCOM::PARTITION_WRITER(reference, table);
  EXPECT_EQ(object->GetWriter(), first);
  EXPECT_EQ(object->GetOffsetTableReference().GetHandle(), table.GetHandle());
  // One reference is the test's own, the other is held by the writer.
  EXPECT_EQ(reference.GetHandle()->GetReferenceCount(), 2u);
  // Attaching deletes the first writer, so its pointer is dead from here on. The count stays at 2
  // because the old writer gives its reference back as the new one takes its own.
  auto* second = new KCOM::PARTITION_WRITER(reference, COM_INSTANCE());
  EXPECT_EQ(object->GetWriter(), second);
  EXPECT_EQ(reference.GetHandle()->GetReferenceCount(), 2u);
  object->DeleteWriter();
  EXPECT_EQ(object->GetWriter(), nullptr);
  EXPECT_EQ(reference.GetHandle()->GetReferenceCount(), 1u);
}

}  // namespace
}  // namespace VYN::TEST
