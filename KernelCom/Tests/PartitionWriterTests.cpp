// Partition writers: cutting by time, partition blocks padded to 2048 bytes,
// a slave's part written from its own blocks, nested slave tables, and
// written partitions that load again.

#include <gtest/gtest.h>

#include <cstring>

#include "KernelCom/Tests/PartitionTestSupport.h"

namespace VYN::TEST {
namespace {

using KCOM::OFFSET_PARTITION;
using KCOM::PARTITION_WRITER;
using KCOM::STREAMABLE_PARTITION_WRITER;

// Fixture for writers made by a test streamable. A test sets lengths, data sizes, markers or
// slaves, calls WritePartitions, then examines the partition streams, the offset table or the log
// of what the writer was asked to write.
class PartitionWriterTest : public PARTITION_TEST {
 protected:
  // The writer a dynamic streamable of the test class makes for itself
  // (attached to it), over a new dynamic offset table.
  TEST_WRITER* WriterOf(const COM_INSTANCE& stream) {
    TEST_STREAM* object = TEST_STREAM::From(stream);
    // The writer needs a table to describe its blocks in. This one holds a single header-sized
    // partition and is rebuilt by WritePartitions.
    if (object->GetOffsetTableReference().IsNull()) object->SetOffsetTable(DynamicTable({0, 12}, {0}));
    return static_cast<TEST_WRITER*>(object->CreatePartitionWriter());
  }
  // Expects a stream that is not null. The copy stays valid after the writer that owns the stream
  // is deleted.
  static std::vector<uint8_t> Bytes(KCORE::MEM_STREAM* stream) {
    return std::vector<uint8_t>(stream->GetBuffer(), stream->GetBuffer() + stream->GetSize());
  }
  // Copies through memcpy because the offsets read need not be aligned, such as 7 in the nested
  // tables. Four bytes must remain from there on, which callers assert first.
  static int32_t IntAt(const std::vector<uint8_t>& bytes, size_t at) {
    int32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
  }
};

// 5 / 2 = 2.5 rounds up to 3, 4 / 2 stays 2, and 0.5 / 2 still needs 1. An empty total or a length
// of zero or less gives 0. So does 2 / 1e-9: two thousand million partitions are refused although
// the number would fit in 32 bits.
TEST(PartitionCount, TotalLengthCutIntoPartitionsRoundsUp) {
  const struct {
    float total;
    float length;
    int32_t count;
  } cases[] = {{5.0f, 2.0f, 3}, {4.0f, 2.0f, 2}, {0.5f, 2.0f, 1}, {0.0f, 2.0f, 0},
               {5.0f, 0.0f, 0}, {5.0f, -1.0f, 0}, {2.0f, 1e-9f, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(STREAMABLE_PARTITION_WRITER::CountPartitions(c.total, c.length), c.count) << c.total << " " << c.length;
}

TEST_F(PartitionWriterTest, PartitionsCoverTheTotalLengthTheLastOneShorter) {
  const struct {
    float total;
    std::vector<float> ends;
  } cases[] = {{5.0f, {2.0f, 4.0f, 5.0f}}, {4.0f, {2.0f, 4.0f}}};
  for (const auto& c : cases) {
    // The log is global, so it is emptied for each case; the index k below counts writes from the
    // start of this one.
    g_streamLog = STREAM_LOG();
    COM_INSTANCE stream = DynamicStream(c.total, 2.0f);
    TEST_WRITER* writer = WriterOf(stream);
    ASSERT_TRUE(writer->WritePartitions());
    ASSERT_EQ(writer->GetPartitionCount(), static_cast<int32_t>(c.ends.size()));
    EXPECT_FALSE(writer->IsSlaveWriter());
    for (int32_t k = 0; k < writer->GetPartitionCount(); ++k) {
      const PARTITION_WRITER::PARTITION_ENTRY* entry = writer->GetPartition(k);
      EXPECT_FLOAT_EQ(entry->startTime, 2.0f * static_cast<float>(k));
      EXPECT_FLOAT_EQ(entry->endTime, c.ends[static_cast<size_t>(k)]);
      // The data writer is told the length of its own window: 1.0 for the last partition of a 5.0
      // total, not the regular 2.0.
      EXPECT_FLOAT_EQ(g_streamLog.dataWrites[static_cast<size_t>(k)].second, entry->endTime - entry->startTime);
    }
    // The object's table now describes the written blocks.
    EXPECT_EQ(TEST_STREAM::From(stream)->GetPartitionCount(), writer->GetPartitionCount());
    // The object owns the writer, so it is deleted through the object; the writer pointer is dead
    // afterwards.
    TEST_STREAM::From(stream)->DeleteWriter();
  }
}

// The lengths are the exported object's data: refused with a warning,
// never a failure report.
TEST_F(PartitionWriterTest, LengthsThatGiveNoPartitionAreRefused) {
  // A total of 5.0 with a partition length of 0 counts as no partitions, so WritePartitions stops
  // before adding one.
  COM_INSTANCE stream = DynamicStream(5.0f, 0.0f);
  TEST_WRITER* writer = WriterOf(stream);
  EXPECT_FALSE(writer->WritePartitions());
  EXPECT_EQ(writer->GetPartitionCount(), 0);
  EXPECT_EQ(m_failures.Failures(), 0);
  EXPECT_EQ(m_failures.Warnings(), 1);
  TEST_STREAM::From(stream)->DeleteWriter();
}

TEST_F(PartitionWriterTest, PartitionBlockIsPaddedSoThatTheNextStartsOnA2048Boundary) {
  PARTITION_WRITER writer;
  writer.AddPartitionStream(1.0f, 2.5f)->PutBytes(Payload(100, 0x5A).data(), 100);
  // 16 bytes of header and 100 of data; the padding is not part of the block's size.
  EXPECT_EQ(writer.GetBlockSize(0), 116);
  KCORE::MEM_STREAM output;
  ASSERT_TRUE(writer.WritePartitionBlock(0, output));
  const std::vector<uint8_t> bytes = Bytes(&output);
  // From an empty output, 1916 zeros after the 116 bytes bring the end to 2032, 16 short of 2048,
  // so that a header written next would end on the boundary.
  ASSERT_EQ(bytes.size(), 2032u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 16),
            BYTES().Int(0).Float(1.0f).Float(2.5f).Int(0).Get());
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 16, bytes.begin() + 116), Payload(100, 0x5A));
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 116, bytes.end()), Payload(1916, 0));
  // Partition 1 does not exist: the call returns false and must leave the output as it was.
  EXPECT_FALSE(writer.WritePartitionBlock(1, output));
  EXPECT_EQ(output.GetSize(), 2032);
}

TEST_F(PartitionWriterTest, WrittenPartitionsLoadAgain) {
  COM_INSTANCE source = DynamicStream(4.0f, 2.0f);
  TEST_WRITER* writer = WriterOf(source);
  // With the header, 2032 fills 2048 bytes exactly and 10 gives 26, so the test covers a block
  // without padding and one with it.
  writer->dataSizes = {2032, 10};
  ASSERT_TRUE(writer->WritePartitions());
  OFFSET_PARTITION* table = TEST_STREAM::From(source)->GetOffsetTable();
  ASSERT_EQ(table->GetPartitionCount(), 2);
  EXPECT_EQ(table->GetOffset(0), 0);
  EXPECT_EQ(table->GetOffset(1), 2048);
  EXPECT_EQ(table->GetOffset(2), 4096);
  EXPECT_EQ(table->GetPartitionSize(0), 2048);
  EXPECT_EQ(table->GetPartitionSize(1), 26);

  // The object's first chunk: the room in front, then the blocks.
  KCORE::MEM_STREAM area;
  // Block 0 starts at 2032, so its 16-byte header ends at 2048 and its data begins on the
  // boundary. The table's offsets count from the first block, not from this room.
  area.PutZeros(2032);
  ASSERT_TRUE(writer->WritePartitionBlock(0, area));
  ASSERT_TRUE(writer->WritePartitionBlock(1, area));
  KCORE::MEM_STREAM tableData;
  OFFSET_PARTITION::WriteTableV3(&tableData, table);
  StoreTable(70, OBJECT_DATA().Chunk("TBOFFSET", 3, Bytes(&tableData)));
  // Takes just the bytes; the offsets and sizes reach the loaded object through stored table 70.
  PARTITION_AREA stored;
  stored.bytes = Bytes(&area);
  StoreObject(TEST_STREAM_CLASS, 1, stored, 70, OBJECT_DATA().Chunk("STREAMAB", 1, StreamRecord(4.0f, 2.0f, 0)));
  TEST_STREAM::From(source)->DeleteWriter();

  COM_INSTANCE reloaded(TEST_STREAM_CLASS, 1);
  reloaded.GetCommunicatorNoArgs();
  TEST_STREAM* object = TEST_STREAM::From(reloaded);
  ASSERT_EQ(object->GetPartitionCount(), 2);
  bool available = false;
  auto* first = static_cast<TEST_BLOCK*>(object->GetBlock(0, false, available));
  auto* second = static_cast<TEST_BLOCK*>(object->GetBlock(1, false, available));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // The test writer fills partition k with the byte k + 1, so a swapped or shifted block would be
  // noticed.
  EXPECT_EQ(first->Bytes(), Payload(2032, 1));
  EXPECT_EQ(second->Bytes(), Payload(10, 2));
  EXPECT_FLOAT_EQ(second->GetStartTime(), 2.0f);
  EXPECT_FLOAT_EQ(second->GetEndTime(), 4.0f);
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(PartitionWriterTest, SlaveStartingLaterGetsEmptyDataThenItsOwnBlocksWithGaps) {
  // The slave: 2 seconds of its own, in 1-second partitions, starting 3
  // seconds into its master's time line.
  const PARTITION_AREA area = UnsizedArea({Payload(4, 1), Payload(4, 2)}, 1.0f);
  StoreStream(2, area, StreamRecord(2.0f, 1.0f, 0));
  COM_INSTANCE slave(TEST_STREAM_CLASS, 2);
  slave.GetCommunicatorNoArgs();
  TEST_STREAM::From(slave)->SetStartOffset(3.0f);

  // The master's windows are 0 to 2, 2 to 4 and 4 to 6, and the slave plays from 3 to 5. In the
  // slave's own time, window 1 is -1 to 1, cut to 0 to 1, and window 2 is 1 to 3, cut to 1 to 2.
  COM_INSTANCE master = DynamicStream(6.0f, 2.0f);
  TEST_WRITER* writer = WriterOf(master);
  // Slaves must be added before WritePartitions, since their parts are written inside the master's
  // partitions.
  writer->AddSlave(slave);
  ASSERT_TRUE(writer->WritePartitions());
  ASSERT_EQ(writer->GetPartitionCount(), 3);
  auto* slaveWriter = dynamic_cast<STREAMABLE_PARTITION_WRITER*>(TEST_STREAM::From(slave)->GetWriter());
  ASSERT_NE(slaveWriter, nullptr);
  EXPECT_TRUE(slaveWriter->IsSlaveWriter());
  // The slave is cut by its master's 2.0, not by the 1.0 of its own stored partitions.
  EXPECT_FLOAT_EQ(slaveWriter->GetPartitionLength(), 2.0f);

  // Partition 0 ends before the slave starts.
  ASSERT_EQ(g_streamLog.emptyWrites.size(), 1u);
  EXPECT_FLOAT_EQ(g_streamLog.emptyWrites[0], 2.0f);
  ASSERT_EQ(g_streamLog.ranges.size(), 2u);
  // Partition 1: the slave's [0, 1], starting inside the window.
  const RANGE_WRITE& start = g_streamLog.ranges[0];
  EXPECT_EQ(start.partition, 0);
  EXPECT_FLOAT_EQ(start.from, 0.0f);
  EXPECT_FLOAT_EQ(start.to, 1.0f);
  // The length is that of the whole window, although the slave covers only half of it; the gap
  // flag marks the difference.
  EXPECT_FLOAT_EQ(start.length, 2.0f);
  EXPECT_TRUE(start.gap);
  EXPECT_TRUE(start.full);
  // Partition 2: the slave's [1, 2], ending inside the window.
  const RANGE_WRITE& end = g_streamLog.ranges[1];
  EXPECT_EQ(end.partition, 1);
  EXPECT_FLOAT_EQ(end.from, 1.0f);
  EXPECT_FLOAT_EQ(end.to, 2.0f);
  EXPECT_TRUE(end.gap);
  EXPECT_FALSE(end.full);

  // Partition 1 of the master: its slave table, its own data (4 bytes),
  // then the slave's range.
  const std::vector<uint8_t> bytes = Bytes(writer->GetPartition(1)->stream);
  ASSERT_GE(bytes.size(), 9u);
  // The slave's range starts at byte 8: 4 bytes of slave table plus 4 of the master's data. The
  // 'R' checked at that offset is the range's first byte.
  EXPECT_EQ(IntAt(bytes, 0), 8);
  EXPECT_EQ(IntAt(bytes, 4), 1);
  EXPECT_EQ(bytes[8], 'R');
  // The writer gave back every block it took.
  EXPECT_EQ(TEST_STREAM::From(slave)->GetResidentBlockCount(), 0);
  EXPECT_EQ(TEST_STREAM::From(slave)->GetRecordCount(), 0);
  TEST_STREAM::From(master)->DeleteWriter();
  TEST_STREAM::From(slave)->DeleteWriter();
}

TEST_F(PartitionWriterTest, NestedSlaveTablesHoldOffsetsFromTheirOwnRange) {
  COM_INSTANCE root = DynamicStream(2.0f, 2.0f);
  COM_INSTANCE middle = DynamicStream(2.0f, 2.0f);
  COM_INSTANCE leaf = DynamicStream(2.0f, 2.0f);
  TEST_WRITER* rootWriter = WriterOf(root);
  rootWriter->dataSizes = {3};
  TEST_WRITER* middleWriter = WriterOf(middle);
  middleWriter->marker = "middle!";
  TEST_WRITER* leafWriter = WriterOf(leaf);
  leafWriter->marker = "leaf";
  // The chain is root, middle, leaf. Writing the root alone then writes the other two into its
  // partition.
  rootWriter->AddSlave(middle);
  middleWriter->AddSlave(leaf);
  ASSERT_TRUE(rootWriter->WritePartitions());
  const std::vector<uint8_t> partition = Bytes(rootWriter->GetPartition(0)->stream);
  // Root table (4), root data (3), middle table (4), "middle!" (7), "leaf".
  ASSERT_EQ(partition.size(), 22u);
  // 4 bytes of table and 3 of data put the middle's range at byte 7. Its own table there says 11,
  // which is 4 + 7 counted from byte 7, so the leaf starts at byte 18 of the partition.
  EXPECT_EQ(IntAt(partition, 0), 7);
  EXPECT_EQ(IntAt(partition, 7), 11);

  // Played back through the same group, each member gets its own range.
  TEST_STREAM* rootObject = TEST_STREAM::From(root);
  TEST_STREAM* middleObject = TEST_STREAM::From(middle);
  TEST_STREAM* leafObject = TEST_STREAM::From(leaf);
  // The group is linked in both directions, master to slave and slave to master, before the data
  // is handed to the root, which passes the ranges down.
  rootObject->AddSlave(middle);
  middleObject->SetMaster(root);
  middleObject->SetDrivesMaster(true);
  middleObject->AddSlave(leaf);
  leafObject->SetMaster(middle);
  leafObject->SetDrivesMaster(true);
  rootObject->OnPartitionData(0, 0.0f, 2.0f, partition.data(), static_cast<int32_t>(partition.size()));
  ASSERT_NE(leafObject->Block(0), nullptr);
  EXPECT_EQ(leafObject->Block(0)->Bytes(), std::vector<uint8_t>({'l', 'e', 'a', 'f'}));
  ASSERT_NE(middleObject->Block(0), nullptr);
  // The middle's range runs to the end of the partition, 22 - 7 = 15 bytes, with the leaf's part
  // included.
  EXPECT_EQ(middleObject->Block(0)->GetDataSize(), 15);
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(PartitionWriterTest, WriterGivesBackOnlyItsOwnReferenceToASlave) {
  COM_INSTANCE master = DynamicStream(2.0f, 2.0f);
  COM_INSTANCE slave = DynamicStream(2.0f, 2.0f);
  TEST_WRITER* writer = WriterOf(master);
  writer->AddSlave(slave);
  // Adds the same slave twice on purpose: each call takes a reference, so the count is 3 with the
  // test's own.
  writer->AddSlave(slave);
  EXPECT_EQ(slave.GetHandle()->GetReferenceCount(), 3u);
  TEST_STREAM::From(master)->DeleteWriter();
  // Both of the writer's references are returned and no more. One too many would have destroyed
  // the slave that the test still holds.
  EXPECT_EQ(slave.GetHandle()->GetReferenceCount(), 1u);
  EXPECT_NE(slave.GetHandle()->GetInstance(), nullptr);
}

}  // namespace
}  // namespace VYN::TEST
