#pragma once
// The in-memory record of one requested partition of a partitioned object:
// which partition, where its data lies once it has arrived, and the read that
// brings it. Records exist only while their object is loaded.

#include <cstdint>

namespace VYN {
namespace KCORE {
class MEM_STREAM;
}
namespace KCOM {

class READ_PARTITION;

struct PARTITION_RECORD {
  int32_t partitionIndex = -1;
  // The partition's payload once it has arrived (owned); null before.
  KCORE::MEM_STREAM* stream = nullptr;
  uint8_t loaded = 0;
  // A derived class has turned the partition into a stream block.
  uint8_t blockMade = 0;
  uint8_t used = 0;
  // From the partition's header when the data arrives; 0.0 before.
  float startTime = 0.0f;
  float endTime = 0.0f;
  // A sized partition is read straight into alignedBuffer, the first 64-byte
  // boundary strictly above rawBuffer (a block of the engine heap, owned
  // while the record holds it). Null for partitions read into the task's own
  // buffer.
  uint8_t* rawBuffer = nullptr;
  uint8_t* alignedBuffer = nullptr;
  // The read that brings the data; only meaningful while not loaded.
  READ_PARTITION* task = nullptr;
  // What was asked of the read: file offset, bytes, and the partition's
  // recorded size (0 for a table without sizes).
  int32_t filePosition = -1;
  int32_t readSize = 0;
  int32_t recordedSize = 0;
};

}  // namespace KCOM
}  // namespace VYN
