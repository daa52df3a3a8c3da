#pragma once
// The partitions of one partitioned object being exported: one memory stream
// per partition, in partition order, each with its time window. The object
// owns the writer while it is attached to it (COMMUNICATOR_PARTITION::
// SetWriter). Once the streams are filled, the offset table is built from
// their sizes (OFFSET_PARTITION::BuildFromWriter) and each partition is
// written as a block of the data file (WritePartitionBlock):
//   int32 index, float32 start, float32 end, int32 0, the partition's bytes,
//   then zero bytes until the output's size plus 16 is a multiple of 2048.
// The output stream is expected to start 16 bytes before a 2048-byte
// boundary of the data file (just after the partitioned object's first chunk
// header), so that every block's data starts on such a boundary.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"

namespace VYN {
namespace KCORE {
class IO_STREAM;
class MEM_STREAM;
}  // namespace KCORE
namespace KCOM {

class COMMUNICATOR_PARTITION;

class PARTITION_WRITER {
 public:
  // First capacity of a partition stream.
  static constexpr int32_t PARTITION_STREAM_CAPACITY = 2 * 1024 * 1024;
  static constexpr int32_t BLOCK_HEADER_SIZE = 16;
  static constexpr int32_t BLOCK_ALIGNMENT = 2048;

  struct PARTITION_ENTRY {
    int32_t index;
    KCORE::MEM_STREAM* stream;  // owned
    float startTime;
    float endTime;
  };

  // An empty writer; SetObject gives it its object later.
  PARTITION_WRITER();
  // With an object: the offset table (when set) becomes the object's, the
  // writer keeps a reference to the object and attaches itself to it (the
  // object then owns the writer).
  PARTITION_WRITER(const COM_INSTANCE& object, const COM_INSTANCE& offsetTable);
  PARTITION_WRITER(const PARTITION_WRITER&) = delete;
  PARTITION_WRITER& operator=(const PARTITION_WRITER&) = delete;
  // Deletes the partition streams and releases the object reference.
  virtual ~PARTITION_WRITER();

  void SetObject(const COM_INSTANCE& object) { m_object = object; }

  // A new partition stream {index = number of partitions so far, start, end}.
  KCORE::MEM_STREAM* AddPartitionStream(float startTime, float endTime);
  int32_t GetPartitionCount() const { return static_cast<int32_t>(m_partitions.size()); }
  // Null outside 0 .. count - 1.
  const PARTITION_ENTRY* GetPartition(int32_t k) const;
  // The size of partition k's stream plus the block header (0 outside).
  int32_t GetBlockSize(int32_t k) const;
  // The object, loaded when needed; null without object.
  COMMUNICATOR_PARTITION* GetCommunicator() const;
  const COM_INSTANCE& GetStreamableHandle() const { return m_object; }

  // Writes partition k as a block of the data file (see above). False
  // (reported, nothing written) for k outside the partitions.
  bool WritePartitionBlock(int32_t k, KCORE::IO_STREAM& output) const;

 protected:
  COM_INSTANCE m_object;
  std::vector<PARTITION_ENTRY> m_partitions;
};

}  // namespace KCOM
}  // namespace VYN
