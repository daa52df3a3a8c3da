/*
 * Gathers the partitions of one object for export, each in its own memory stream, and writes them
 * out as padded blocks. Streams are added in partition order and filled by the caller; the block
 * sizes feed the offset table, and each block is then written with its header. The writer holds a
 * reference to the object, which in turn may own the writer.
 */
#include "KernelCom/Sources/Streaming/PartitionWriter.h"

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/Streaming/CommunicatorPartition.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCOM {

PARTITION_WRITER::PARTITION_WRITER() = default;

PARTITION_WRITER::PARTITION_WRITER(const COM_INSTANCE& object, const COM_INSTANCE& offsetTable) {
  if (object.IsNull()) return;
  m_object = object;
  COMMUNICATOR_PARTITION* partitioned = GetCommunicator();
  if (partitioned == nullptr) {
    ReportFailure("PARTITION_WRITER : %d_%d is not a partitioned object", object.GetHandle()->GetClassId(),
                  object.GetHandle()->GetObjectId());
    return;
  }
  if (!offsetTable.IsNull()) partitioned->SetOffsetTable(offsetTable);
  partitioned->SetWriter(this);
}

PARTITION_WRITER::~PARTITION_WRITER() {
  for (PARTITION_ENTRY& entry : m_partitions) delete entry.stream;
  m_partitions.clear();
  // The object may own this writer and be going away with it: its
  // reference is given back last.
  m_object.Clear();
}

KCORE::MEM_STREAM* PARTITION_WRITER::AddPartitionStream(float startTime, float endTime) {
  auto* stream = new KCORE::MEM_STREAM(PARTITION_STREAM_CAPACITY);
  // The count is taken before the entry is added, so the first stream gets index 0.
  m_partitions.push_back({GetPartitionCount(), stream, startTime, endTime});
  return stream;
}

const PARTITION_WRITER::PARTITION_ENTRY* PARTITION_WRITER::GetPartition(int32_t k) const {
  return k >= 0 && k < GetPartitionCount() ? &m_partitions[static_cast<size_t>(k)] : nullptr;
}

int32_t PARTITION_WRITER::GetBlockSize(int32_t k) const {
  const PARTITION_ENTRY* entry = GetPartition(k);
  // Padding is not included: a stream of 100 bytes gives 116.
  return entry != nullptr ? entry->stream->GetSize() + BLOCK_HEADER_SIZE : 0;
}

COMMUNICATOR_PARTITION* PARTITION_WRITER::GetCommunicator() const {
  if (m_object.IsNull()) return nullptr;
  return dynamic_cast<COMMUNICATOR_PARTITION*>(m_object.GetCommunicator(0));
}

bool PARTITION_WRITER::WritePartitionBlock(int32_t k, KCORE::IO_STREAM& output) const {
  const PARTITION_ENTRY* entry = GetPartition(k);
  if (entry == nullptr) {
    ReportFailure("PARTITION_WRITER::WritePartitionBlock : no partition %d of %d", k, GetPartitionCount());
    return false;
  }
  output.PutInt(k);
  output.PutFloat(entry->startTime);
  output.PutFloat(entry->endTime);
  output.PutInt(0);
  // Although the method is const, it changes the mode and position of the partition's stream.
  KCORE::MEM_STREAM& stream = *entry->stream;
  stream.SetModeRead();
  stream.Rewind();
  if (stream.GetSize() > 0) output.PutBytes(stream.GetBuffer(), stream.GetSize());
  // The 16 bytes that precede the output in the data file count towards the boundary. For a first
  // block of 100 bytes the output holds 116, end is 132 and padding 1916; the output grows to
  // 2032, which is 2048 with the 16 in front. The outer remainder turns a padding of 2048 into 0.
  const int32_t end = output.GetSize() + BLOCK_HEADER_SIZE;
  const int32_t padding = (BLOCK_ALIGNMENT - end % BLOCK_ALIGNMENT) % BLOCK_ALIGNMENT;
  if (padding > 0) output.PutZeros(padding);
  return true;
}

}  // namespace VYN::KCOM
