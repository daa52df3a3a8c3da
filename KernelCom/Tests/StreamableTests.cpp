// Streamable objects: partitions by time, blocks taken and given back,
// request-ahead with wrap-around, preloading, the look-ahead window, slave
// groups (reading them, the driving slave, data shared per group) and the
// hand-over between two instances.

#include <gtest/gtest.h>

#include "KernelCom/Tests/PartitionTestSupport.h"

namespace VYN::TEST {
namespace {

using KCOM::STREAMABLE;

// Stored and Group write a stream under an object id and load it through an instance, so the tests
// on them follow the same path as stored data. Tests that need no stored data use the dynamic
// streams of the base fixture instead.
class StreamableTest : public PARTITION_TEST {
 protected:
  // A stored streamable of n partitions of 2 seconds (the last one 1
  // second), with payloads of 8 bytes of value k + 1.
  COM_INSTANCE Stored(int32_t objectId, int32_t n, bool sized = false) {
    // The values start at 1, so a block's bytes tell which partition they came from, and none
    // looks like zeroed memory.
    std::vector<std::vector<uint8_t>> payloads;
    for (int32_t k = 0; k < n; ++k) payloads.push_back(Payload(8, static_cast<uint8_t>(k + 1)));
    const PARTITION_AREA area = sized ? SizedArea(payloads, 2.0f) : UnsizedArea(payloads, 2.0f);
    // With n = 3 the total is 2 * 3 - 1 = 5 seconds: the partitions start at 0, 2 and 4, and the
    // last is one second short.
    StoreStream(objectId, area, StreamRecord(2.0f * static_cast<float>(n) - 1.0f, 2.0f, 0));
    COM_INSTANCE reference(TEST_STREAM_CLASS, objectId);
    reference.GetCommunicatorNoArgs();
    return reference;
  }

  // A stored master of n partitions with two slaves: each partition holds
  // the slave table, 4 bytes of the master's own (0xC0 + k), 6 of the
  // driving slave's (0xA0 + k) and 5 of the second slave's (0xB0 + k).
  COM_INSTANCE Group(int32_t objectId, int32_t n) {
    std::vector<std::vector<uint8_t>> payloads;
    for (int32_t k = 0; k < n; ++k) {
      const auto v = static_cast<uint8_t>(k);
      // The two numbers are offsets from the start of the partition. The table takes 8 bytes and
      // the master's own data 4, so the driving slave begins at 12. Its 6 bytes end at 18, where
      // the second slave begins, and 5 more make 23 bytes in all.
      payloads.push_back(BYTES()
                             .Int(12)
                             .Int(18)
                             .Raw(Payload(4, 0xC0 + v))
                             .Raw(Payload(6, 0xA0 + v))
                             .Raw(Payload(5, 0xB0 + v)));
    }
    const PARTITION_AREA area = UnsizedArea(payloads, 2.0f);
    // The slave count of 2 must match the number of slave records that follow it. Their durations
    // are 0 because slaves play on the master's time line.
    const BYTES record = StreamRecord(2.0f * static_cast<float>(n), 2.0f, 2)
                             .Raw(SlaveRecord(0.0f, 0.0f))
                             .Raw(SlaveRecord(0.0f, 0.0f));
    StoreStream(objectId, area, record);
    COM_INSTANCE reference(TEST_STREAM_CLASS, objectId);
    reference.GetCommunicatorNoArgs();
    return reference;
  }

  // The cast is unchecked and relies on the loaded slave being a TEST_STREAM. Where a slave might
  // not have been made, check the result for null before using it.
  static TEST_STREAM* Slave(const COM_INSTANCE& master, int32_t i) {
    return static_cast<TEST_STREAM*>(TEST_STREAM::From(master)->GetLoadedSlave(i));
  }

  // Keeps the order of the records, so a comparison covers the order of the requests as well as
  // their set.
  static std::vector<int32_t> RecordedPartitions(const KCOM::COMMUNICATOR_PARTITION* object) {
    std::vector<int32_t> partitions;
    for (int32_t i = 0; i < object->GetRecordCount(); ++i) partitions.push_back(object->GetRecordPartition(i));
    return partitions;
  }

  // Takes partition k's block, expecting one.
  static TEST_BLOCK* Take(STREAMABLE* object, int32_t k, bool ahead = false) {
    // Starts as false, so only GetBlock can make it true. Each successful Take adds one reference,
    // which the test must give back with UnloadPartition if it wants the block to go.
    bool available = false;
    auto* block = static_cast<TEST_BLOCK*>(object->GetBlock(k, ahead, available));
    EXPECT_TRUE(available);
    EXPECT_NE(block, nullptr);
    return block;
  }
};

// ---- time ----

TEST_F(StreamableTest, TimesFallIntoTheirPartitions) {
  // Four offsets bound three partitions of 12 bytes, as many as 5 seconds in steps of 2 need.
  COM_INSTANCE master = DynamicStream(5.0f, 2.0f, DynamicTable({0, 12, 24, 36}, {0, 0, 0}));
  STREAMABLE* object = TEST_STREAM::From(master);
  // A time on a border belongs to the partition that starts there: 2.0 gives 1. 4.9 / 2 is 2.45
  // and gives 2. 7.0 would give 3, past the end, and is held at the last partition, as -3.0 is
  // held at the first.
  const std::pair<float, int32_t> cases[] = {{0.0f, 0}, {1.99f, 0}, {2.0f, 1}, {4.9f, 2},
                                             {5.0f, 2}, {7.0f, 2},  {-3.0f, 0}};
  for (const auto& [time, partition] : cases) EXPECT_EQ(object->GetPartitionIndexAtTime(time), partition) << time;

  // A slave plays on its master's time line, whatever its own lengths.
  COM_INSTANCE slave = DynamicStream(100.0f, 50.0f);
  // On its own lengths the slave would have 2 partitions and put 4.9 into partition 0, so the 2
  // and 3 expected below can come only from the master.
  TEST_STREAM::From(slave)->SetMaster(master);
  EXPECT_EQ(TEST_STREAM::From(slave)->GetPartitionIndexAtTime(4.9f), 2);
  EXPECT_FLOAT_EQ(TEST_STREAM::From(slave)->GetTotalDuration(), 5.0f);
  EXPECT_FLOAT_EQ(TEST_STREAM::From(slave)->GetPartitionDuration(), 2.0f);
  EXPECT_EQ(TEST_STREAM::From(slave)->GetStreamPartitionCount(), 3);
  // An empty instance undoes the link while both objects are still alive.
  TEST_STREAM::From(slave)->SetMaster(COM_INSTANCE());
}

// ---- blocks ----

TEST_F(StreamableTest, TakingTheLastPartitionRequestsTheFirstTwo) {
  COM_INSTANCE reference = Stored(1, 3);
  TEST_STREAM* object = TEST_STREAM::From(reference);
  // Partition 2 is the last of three, so the request ahead wraps around to 0 and 1.
  TEST_BLOCK* block = Take(object, 2, true);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->Bytes(), Payload(8, 3));
  EXPECT_EQ(block->GetRefCount(), 1);
  // Partition 2 at 2 seconds each starts at 4.
  EXPECT_FLOAT_EQ(block->GetStartTime(), 4.0f);
  EXPECT_EQ(RecordedPartitions(object), (std::vector<int32_t>{2, 0, 1}));
  // Finishes the reads requested ahead. Without it the checks on blocks 0 and 1 would depend on
  // how far those reads had got.
  FILES_MANAGER::FlushReadTasks();
  // Requested ahead: made, held by nobody yet.
  ASSERT_NE(object->Block(0), nullptr);
  EXPECT_EQ(object->Block(0)->GetRefCount(), 0);
  EXPECT_EQ(object->Block(1)->Bytes(), Payload(8, 2));
}

TEST_F(StreamableTest, TakingAPartitionRequestsTheNextOnly) {
  COM_INSTANCE reference = Stored(1, 3);
  TEST_STREAM* object = TEST_STREAM::From(reference);
  // From the first partition only 1 is requested and 2 is left alone, while taking the last one
  // above brings in two more.
  Take(object, 0, true);
  EXPECT_EQ(RecordedPartitions(object), (std::vector<int32_t>{0, 1}));
  // Taken again, resident: a reference more, nothing read.
  const int32_t made = g_streamLog.blocksMade;
  // Taken without a request ahead, so that no other partition can change the count of blocks made.
  Take(object, 0, false);
  EXPECT_EQ(object->Block(0)->GetRefCount(), 2);
  EXPECT_EQ(g_streamLog.blocksMade, made);
}

TEST_F(StreamableTest, LastGiveBackOfAPartitionDeletesItsBlockAndRecord) {
  COM_INSTANCE reference = Stored(1, 2);
  TEST_STREAM* object = TEST_STREAM::From(reference);
  // Two takes make two references. The first give-back leaves one, so block and record stay; the
  // second leaves none and both go.
  Take(object, 1);
  Take(object, 1);
  object->UnloadPartition(1);
  ASSERT_NE(object->Block(1), nullptr);
  EXPECT_EQ(object->Block(1)->GetRefCount(), 1);
  EXPECT_TRUE(object->IsPartitionLoaded(1));
  object->UnloadPartition(1);
  EXPECT_EQ(object->Block(1), nullptr);
  EXPECT_FALSE(object->IsPartitionLoaded(1));
  EXPECT_EQ(g_streamLog.blocksDeleted, 1);
  // A give-back of a partition that is no longer there is ignored and not reported as a failure.
  object->UnloadPartition(1);
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(StreamableTest, ReleasingTheWindowGivesBackEachPartitionOfItAroundTheEnd) {
  COM_INSTANCE reference = Stored(1, 3, true);
  TEST_STREAM* object = TEST_STREAM::From(reference);
  // The order in which playing from partition 2 would reach them: 2, then around the end to 0 and
  // 1.
  for (int32_t k : {2, 0, 1}) Take(object, k);
  // Each partition has one reference, so giving back 2, 0 and 1 once each is the last give-back
  // for all three.
  object->ReleaseWindow(2);
  EXPECT_EQ(object->GetResidentBlockCount(), 0);
  EXPECT_EQ(object->GetRecordCount(), 0);
  // The total is shared by all objects of the class, so 0 shows that all the memory counted for
  // these partitions was taken off again.
  EXPECT_EQ(KCOM::COMMUNICATOR_PARTITION::GetStreamingMemory(), 0);
}

TEST_F(StreamableTest, PartitionWithoutBlockIsAvailableButNull) {
  COM_INSTANCE reference = Stored(1, 2);
  TEST_STREAM* object = TEST_STREAM::From(reference);
  // The partition still loads, but the object makes no block from it. A caller must therefore look
  // at available to tell "loaded, nothing to use" from "not there"; the null pointer alone does
  // not say which.
  object->makesBlocks = false;
  bool available = false;
  EXPECT_EQ(object->GetBlock(0, false, available), nullptr);
  EXPECT_TRUE(available);
  EXPECT_TRUE(object->IsPartitionLoaded(0));
  // A partition that cannot be read is not available.
  EXPECT_EQ(object->GetBlock(5, false, available), nullptr);
  EXPECT_FALSE(available);
}

TEST_F(StreamableTest, PreloadRequestsTheFirstPartitionsOfAStoredRoot) {
  COM_INSTANCE four = Stored(1, 4);
  COM_INSTANCE one = Stored(2, 1);
  // Three of the four partitions are requested. The stream of one partition below gets just that
  // one: the number is cut to what exists, and no partition is requested twice.
  TEST_STREAM::From(four)->Preload(1, false);
  EXPECT_EQ(RecordedPartitions(TEST_STREAM::From(four)), (std::vector<int32_t>{0, 1, 2}));
  TEST_STREAM::From(one)->Preload(1, false);
  EXPECT_EQ(RecordedPartitions(TEST_STREAM::From(one)), (std::vector<int32_t>{0}));

  COM_INSTANCE other = Stored(3, 4);
  // A look-ahead of 3 raises the preload from three partitions to four.
  TEST_STREAM::From(other)->SetLookAhead(3);
  TEST_STREAM::From(other)->Preload(2, false);
  EXPECT_EQ(RecordedPartitions(TEST_STREAM::From(other)), (std::vector<int32_t>{0, 1, 2, 3}));

  COM_INSTANCE skipped = Stored(4, 4);
  // The switch is global to the files manager, so it goes back right after the call; left on, it
  // would also suppress the preload further down and make that check pass for the wrong reason.
  FILES_MANAGER::SetNoPreload(true);
  TEST_STREAM::From(skipped)->Preload(1, false);
  FILES_MANAGER::SetNoPreload(false);
  EXPECT_EQ(TEST_STREAM::From(skipped)->GetRecordCount(), 0);
  // A dynamic object has nothing stored to preload.
  COM_INSTANCE dynamic = DynamicStream(5.0f, 2.0f, DynamicTable({0, 12, 24, 36}, {0, 0, 0}));
  TEST_STREAM::From(dynamic)->Preload(1, false);
  EXPECT_EQ(TEST_STREAM::From(dynamic)->GetRecordCount(), 0);
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(StreamableTest, LookAheadIsAtLeastOneAndAtMostThePartitionCount) {
  COM_INSTANCE reference = Stored(1, 3);
  TEST_STREAM* object = TEST_STREAM::From(reference);
  // Below 1 (a script's count) is warned, never reported, and taken as 1.
  for (int32_t n : {0, -5}) {
    // Set to 2 first, so that the 1 found below comes from the call under test and is not left
    // over from the round before. Clearing the messages ties the one warning to that call too.
    object->SetLookAhead(2);
    m_failures.Clear();
    object->SetLookAhead(n);
    EXPECT_EQ(object->GetLookAhead(), 1);
    EXPECT_EQ(m_failures.Failures(), 0);
    EXPECT_EQ(m_failures.Warnings(), 1);
  }
  // More than the stream has is cut to its 3 partitions.
  object->SetLookAhead(10);
  EXPECT_EQ(object->GetLookAhead(), 3);
  object->SetLookAhead(1);
  // Ahead of partition 1 with a look-ahead of 1 is partition 1 itself.
  Take(object, 1, true);
  EXPECT_EQ(RecordedPartitions(object), (std::vector<int32_t>{1}));
}

// ---- slave groups ----

TEST_F(StreamableTest, SlaveRecordsMakeDynamicSlavesOfTheMaster) {
  COM_INSTANCE master = Group(10, 2);
  TEST_STREAM* object = TEST_STREAM::From(master);
  ASSERT_EQ(object->GetSlaveCount(), 2);
  TEST_STREAM* first = Slave(master, 0);
  TEST_STREAM* second = Slave(master, 1);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(first->GetHandle()->IsDynamicObject());
  EXPECT_TRUE(first->DrivesMaster());
  EXPECT_FALSE(second->DrivesMaster());
  EXPECT_EQ(first->GetMasterHandle().GetHandle(), master.GetHandle());
  // The slave has no offset table of its own. Its partition count of 2, checked on the next line,
  // therefore comes from the master.
  EXPECT_TRUE(first->GetOffsetTableReference().IsNull());
  EXPECT_EQ(second->GetStreamPartitionCount(), 2);
  // Master and slaves refer to each other, so the tests on a group end with this call. It empties
  // the slave handles but keeps their places, which is why the count is still 2.
  object->ReleaseReferences();
  EXPECT_EQ(object->GetSlaveCount(), 2);
  EXPECT_TRUE(object->GetSlaveHandle(0)->IsNull());
}

TEST_F(StreamableTest, SecondSlaveNeverReads) {
  COM_INSTANCE master = Group(10, 2);
  // Starts as true, so the call itself must set it to false.
  bool available = true;
  // The request ahead is set as well, yet neither the partition nor the next one is read: no live
  // read and no record on the master. Only the driving slave starts loads for the group.
  EXPECT_EQ(Slave(master, 1)->GetBlock(0, true, available), nullptr);
  EXPECT_FALSE(available);
  EXPECT_EQ(KCOM::READ_PARTITION::GetLiveCount(), 0);
  EXPECT_EQ(TEST_STREAM::From(master)->GetRecordCount(), 0);
  TEST_STREAM::From(master)->ReleaseReferences();
}

TEST_F(StreamableTest, DrivingSlaveLoadsThePartitionForTheWholeGroup) {
  COM_INSTANCE master = Group(10, 3);
  TEST_STREAM* first = Slave(master, 0);
  TEST_STREAM* second = Slave(master, 1);
  // One load makes the blocks of all three objects. Only the block taken here gets a reference;
  // the second slave's stays at 0 until that slave takes it.
  TEST_BLOCK* block = Take(first, 0, true);
  EXPECT_EQ(block->Bytes(), Payload(6, 0xA0));
  ASSERT_NE(second->Block(0), nullptr);
  EXPECT_EQ(second->Block(0)->Bytes(), Payload(5, 0xB0));
  EXPECT_EQ(second->Block(0)->GetRefCount(), 0);
  // The master's block is the whole partition, its slave table first.
  ASSERT_NE(TEST_STREAM::From(master)->Block(0), nullptr);
  // 8 bytes of slave table + 4 + 6 + 5 = 23.
  EXPECT_EQ(TEST_STREAM::From(master)->Block(0)->GetDataSize(), 23);
  // The records are the master's; the request ahead went there too.
  EXPECT_EQ(RecordedPartitions(TEST_STREAM::From(master)), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(first->GetRecordCount(), 0);
  TEST_STREAM::From(master)->ReleaseReferences();
}

TEST_F(StreamableTest, PartitionStaysWhileAnotherSlaveStillHoldsItsBlock) {
  COM_INSTANCE master = Group(10, 2);
  TEST_STREAM* first = Slave(master, 0);
  TEST_STREAM* second = Slave(master, 1);
  Take(first, 0);
  // The second slave can take a block here because the driving slave's take has already loaded the
  // partition.
  TEST_BLOCK* held = Take(second, 0);
  // The driving slave's only reference goes, and its block with it. The partition stays, since the
  // second slave still has a reference into the same data.
  first->UnloadPartition(0);
  EXPECT_EQ(first->Block(0), nullptr);
  // The second slave's block still reads its data.
  EXPECT_EQ(second->Block(0), held);
  EXPECT_EQ(held->Bytes(), Payload(5, 0xB0));
  EXPECT_TRUE(TEST_STREAM::From(master)->IsPartitionLoaded(0));
  // Nobody held the master's own block: it went.
  EXPECT_EQ(TEST_STREAM::From(master)->Block(0), nullptr);

  // The last holder ends the partition and the master's record, even though it is not the driving
  // slave and could not have started the load.
  second->UnloadPartition(0);
  EXPECT_EQ(second->Block(0), nullptr);
  EXPECT_FALSE(TEST_STREAM::From(master)->IsPartitionLoaded(0));
  EXPECT_EQ(TEST_STREAM::From(master)->GetRecordCount(), 0);
  TEST_STREAM::From(master)->ReleaseReferences();
}

TEST_F(StreamableTest, DrivingSlaveGiveBackEndsAPartitionNobodyElseHolds) {
  COM_INSTANCE master = Group(10, 2);
  TEST_STREAM* first = Slave(master, 0);
  TEST_STREAM* second = Slave(master, 1);
  Take(first, 0);
  // The second slave's block was made by the load but never taken. With no references it does not
  // keep the partition, and goes along with the others.
  first->UnloadPartition(0);
  EXPECT_EQ(first->Block(0), nullptr);
  EXPECT_EQ(second->Block(0), nullptr);
  EXPECT_EQ(TEST_STREAM::From(master)->GetRecordCount(), 0);
  // Equal counts show that the master's block was deleted as well, not just those of the two
  // slaves.
  EXPECT_EQ(g_streamLog.blocksDeleted, g_streamLog.blocksMade);
  // The block is already gone, so this must pass without a failure report.
  second->UnloadPartition(0);
  EXPECT_EQ(m_failures.Failures(), 0);
  TEST_STREAM::From(master)->ReleaseReferences();
}

TEST_F(StreamableTest, UnloadAllOfASecondSlaveDropsOnlyItsOwnBlocks) {
  COM_INSTANCE master = Group(10, 2);
  TEST_STREAM* first = Slave(master, 0);
  TEST_STREAM* second = Slave(master, 1);
  Take(first, 0);
  Take(first, 1);
  // The second slave drops its two blocks, while the master keeps both records and the data the
  // driving slave is using.
  second->UnloadAll();
  EXPECT_EQ(second->GetResidentBlockCount(), 0);
  EXPECT_EQ(first->GetResidentBlockCount(), 2);
  EXPECT_EQ(TEST_STREAM::From(master)->GetResidentBlockCount(), 2);
  EXPECT_EQ(TEST_STREAM::From(master)->GetRecordCount(), 2);

  // From the driving slave everything of the group goes.
  const int32_t resets = g_streamLog.resets;
  first->UnloadAll();
  // Asks only for more resets than before, so it does not fix how many a group needs.
  EXPECT_GT(g_streamLog.resets, resets);
  EXPECT_EQ(first->GetResidentBlockCount(), 0);
  EXPECT_EQ(TEST_STREAM::From(master)->GetResidentBlockCount(), 0);
  EXPECT_EQ(TEST_STREAM::From(master)->GetRecordCount(), 0);
  TEST_STREAM::From(master)->ReleaseReferences();
}

TEST_F(StreamableTest, SlaveOffsetsOutsideThePartitionGiveTheSlavesNothing) {
  // The first partition has 8 + 6 = 14 bytes, so offset 4000 lies far outside. In the second the
  // driving slave's range would run from 12 back to 9, a length of -3. The third has 4 bytes where
  // the table needs 8.
  const std::vector<std::vector<uint8_t>> payloads = {
      BYTES().Int(8).Int(4000).Raw(Payload(6, 1)),  // the second range passes the end
      BYTES().Int(12).Int(9).Raw(Payload(8, 2)),    // the ranges cross
      BYTES().Int(8).Raw(Payload(0, 0)),            // no room for the table
  };
  const PARTITION_AREA area = UnsizedArea(payloads, 2.0f);
  StoreStream(10, area,
              StreamRecord(6.0f, 2.0f, 2).Raw(SlaveRecord(0.0f, 0.0f)).Raw(SlaveRecord(0.0f, 0.0f)));
  COM_INSTANCE master(TEST_STREAM_CLASS, 10);
  master.GetCommunicatorNoArgs();
  for (int32_t k = 0; k < 3; ++k) {
    // Loaded through the master itself. The load succeeds and the master gets its block even
    // though the table is unusable; only the slaves go without, with one warning per partition.
    ASSERT_TRUE(TEST_STREAM::From(master)->LoadPartition(k, 0, false));
    EXPECT_NE(TEST_STREAM::From(master)->Block(k), nullptr) << k;
    EXPECT_EQ(Slave(master, 0)->GetResidentBlockCount(), 0) << k;
    EXPECT_EQ(Slave(master, 1)->GetResidentBlockCount(), 0) << k;
  }
  // Damaged data: warnings, never failure reports.
  EXPECT_EQ(m_failures.Failures(), 0);
  EXPECT_EQ(m_failures.Warnings(), 3);
  EXPECT_TRUE(Has("its slaves get no data"));
  TEST_STREAM::From(master)->ReleaseReferences();
}

// The report is a piece of text expected among the captured messages, and slaves is the number the
// object still has once the read has stopped.
struct RECORD_CASE {
  const char* name;
  std::vector<uint8_t> record;
  const char* report;
  int32_t slaves;
};

class StreamRecordTest : public StreamableTest, public ::testing::WithParamInterface<RECORD_CASE> {};

TEST_P(StreamRecordTest, BadRecordsStopTheRead) {
  const RECORD_CASE& c = GetParam();
  COM_INSTANCE master = DynamicStream(0.0f, 0.0f);
  TEST_STREAM* object = TEST_STREAM::From(master);
  // The stream takes a pointer to writable memory, hence the cast; the test only reads from it.
  // The bytes stay owned by the case and must outlive the stream.
  KCORE::MEM_STREAM stream(const_cast<uint8_t*>(c.record.data()), static_cast<int32_t>(c.record.size()));
  STREAMABLE::ReadStreamChunk(&stream, object);
  EXPECT_TRUE(Has(c.report)) << c.report;
  // Damaged data: a warning, never a failure report.
  EXPECT_EQ(m_failures.Failures(), 0);
  EXPECT_GE(m_failures.Warnings(), 1);
  // Slaves read before the bad record are kept, so the count can be above 0.
  EXPECT_EQ(object->GetSlaveCount(), c.slaves);
  object->ReleaseReferences();
}

// Builds a root with a chain of slaves below it: each level announces one slave, and the final
// record announces none. The chain is levels + 1 slaves long, so MAX_SLAVE_DEPTH + 2 goes past the
// limit.
std::vector<uint8_t> Nested(int32_t levels) {
  BYTES bytes;
  bytes.Float(1.0f).Float(1.0f).Int(1).Int(KCOM::CLASS_ID_OFFSET_PARTITION).Int(0);
  for (int32_t i = 0; i < levels; ++i) bytes.Raw(SlaveRecord(1.0f, 1.0f, 1));
  return bytes.Raw(SlaveRecord(1.0f, 1.0f, 0));
}

// The stream's own record takes 20 bytes, and CutShort has 8 of them. SlavesBeyondTheData has a
// whole record but nothing after it for the 50 slaves. In SlaveOfNoStreamableClass the first slave
// is good and stays, and the second stops the read. TooDeep keeps the outermost slave.
INSTANTIATE_TEST_SUITE_P(
    Records, StreamRecordTest,
    ::testing::Values(
        RECORD_CASE{"CutShort", BYTES().Float(1.0f).Int(0), "is cut short", 0},
        RECORD_CASE{"NoData", {}, "is cut short", 0},
        RECORD_CASE{"SlavesBeyondTheData",
                    BYTES().Float(1.0f).Float(1.0f).Int(50).Int(KCOM::CLASS_ID_OFFSET_PARTITION).Int(0),
                    "announces 50 slaves", 0},
        RECORD_CASE{"SlaveOfNoStreamableClass",
                    BYTES()
                        .Float(1.0f)
                        .Float(1.0f)
                        .Int(2)
                        .Int(KCOM::CLASS_ID_OFFSET_PARTITION)
                        .Int(0)
                        .Raw(SlaveRecord(1.0f, 1.0f))
                        .Raw(SlaveRecord(1.0f, 1.0f, 0, KCOM::CLASS_ID_OFFSET_PARTITION)),
                    "which is no streamable class", 1},
        RECORD_CASE{"TooDeep", Nested(STREAMABLE::MAX_SLAVE_DEPTH + 2), "nests slaves deeper", 1}),
    [](const ::testing::TestParamInfo<RECORD_CASE>& info) { return info.param.name; });

// ---- hand-over ----

TEST_F(StreamableTest, HandedOverBlocksAndPartitionsBelongToTheReceiver) {
  COM_INSTANCE reference = Stored(1, 2, true);
  TEST_STREAM* giver = TEST_STREAM::From(reference);
  TEST_BLOCK* block = Take(giver, 0);
  giver->SetLastPartition(0);
  giver->SetStartOffset(1.5f);
  {
    // Lives in an inner scope, so that its destructor has run before the checks at the end.
    TEST_STREAM receiver(m_streams.get(), nullptr);
    // The transfer must come before ClearStreamData, which leaves the giver without blocks,
    // records or offset table and so with nothing to hand over.
    giver->TransferStreamState(receiver);
    giver->ClearStreamData();
    EXPECT_EQ(giver->GetResidentBlockCount(), 0);
    EXPECT_EQ(giver->GetRecordCount(), 0);
    EXPECT_TRUE(giver->GetOffsetTableReference().IsNull());
    // The same pointer as before: the block moves to the receiver and is not copied.
    EXPECT_EQ(receiver.Block(0), block);
    EXPECT_EQ(block->Bytes(), Payload(8, 1));
    EXPECT_EQ(receiver.GetLastPartition(), 0);
    EXPECT_FLOAT_EQ(receiver.GetStartOffset(), 1.5f);
    EXPECT_TRUE(receiver.IsPartitionLoaded(0));
  }
  // Exactly one deletion, made when the receiver went. The giver's clearing deleted nothing.
  EXPECT_EQ(g_streamLog.blocksDeleted, 1);
  EXPECT_EQ(KCOM::COMMUNICATOR_PARTITION::GetStreamingMemory(), 0);
}

}  // namespace
}  // namespace VYN::TEST
