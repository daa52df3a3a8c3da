/*
 * Turns a partition writer's contents into two byte images, the streamable object's and its offset
 * table's, and can add both to a fake database. The table is built from the writer, not from the
 * blocks written, and the object refers to it only by class id and object id, so both images must
 * come from the same writer and the same STORED_STREAMABLE.
 */
#include "TestKit/Sources/StoredStreamable.h"

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/Streaming/OffsetPartition.h"
#include "KernelCom/Sources/Streaming/PartitionWriter.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "TestKit/Sources/FakeDatabase.h"
#include "TestKit/Sources/ObjectData.h"

namespace VYN::TEST {

namespace {

// Copies the bytes out, so the result outlives the stream.
std::vector<uint8_t> StoredBytes(KCORE::MEM_STREAM& stream) {
  return std::vector<uint8_t>(stream.GetBuffer(), stream.GetBuffer() + stream.GetSize());
}

}  // namespace

bool BuildWrittenStreamable(const KCOM::PARTITION_WRITER& writer, const STORED_STREAMABLE& object,
                            std::vector<uint8_t>& objectData, std::vector<uint8_t>& tableData) {
  // Checked before either output vector is assigned, so a false return leaves both as they were.
  if (writer.GetPartitionCount() < 1) return false;
  KCOM::OFFSET_PARTITION table(KCOM::OFFSET_PARTITION::GetClassDescriptor(), nullptr);
  table.BuildFromWriter(writer);
  KCORE::MEM_STREAM tableBytes(0);
  KCOM::OFFSET_PARTITION::WriteTableV3(&tableBytes, static_cast<KCOM::COMMUNICATOR*>(&table));
  tableData = OBJECT_DATA().Chunk("TBOFFSET", 3, StoredBytes(tableBytes)).Get();

  // The first chunk's data starts 16 bytes before a 2048-byte boundary of
  // the object's data: room up to it, then the blocks.
  KCORE::MEM_STREAM area(0);
  area.PutZeros(KCOM::PARTITION_WRITER::BLOCK_ALIGNMENT - KCOM::PARTITION_WRITER::BLOCK_HEADER_SIZE);
  for (int32_t k = 0; k < writer.GetPartitionCount(); ++k) writer.WritePartitionBlock(k, area);
  OBJECT_DATA data;
  // PARTOFFS holds the id pair of the table, so the table has to be stored under that same pair.
  data.Chunk("PARTITIO", 1, StoredBytes(area))
      .Chunk("PARTOFFS", 1, BYTES().Int(object.tableClassId).Int(object.tableId).Get())
      .Chunk("STREAMAB", 1, BYTES().Float(object.totalLength).Float(object.partitionLength).Int(0).Get())
      .Chunk(object.headerTag, 1, object.header);
  objectData = data.Get();
  return true;
}

bool StoreWrittenStreamable(FAKE_DATABASE& database, const KCOM::PARTITION_WRITER& writer,
                            const STORED_STREAMABLE& object) {
  std::vector<uint8_t> objectData, tableData;
  // Nothing is added to the database unless both images were built.
  if (!BuildWrittenStreamable(writer, object, objectData, tableData)) return false;
  database.AddObject(object.tableClassId, object.tableId, tableData);
  database.AddObject(object.classId, object.objectId, objectData);
  return true;
}

}  // namespace VYN::TEST
