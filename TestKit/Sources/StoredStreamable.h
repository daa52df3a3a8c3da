#pragma once
// Stores a streamable as an exported databank holds it: the partitions that
// its partition writer wrote, each as a block of the data file
// (PARTITION_WRITER::WritePartitionBlock) in the object's first chunk, its
// offset table (built from the writer, "TBOFFSET" version 3) as an object of
// the table class, then "STREAMAB" (lengths, no slaves) and the class's own
// header chunk. Loading the object through the object model then reads the
// partitions exactly as the program does, into aligned buffers.

#include <cstdint>
#include <vector>

namespace VYN {
class COM_INSTANCE;
namespace KCOM {
class PARTITION_WRITER;
}
}  // namespace VYN

namespace VYN::TEST {

class FAKE_DATABASE;

struct STORED_STREAMABLE {
  int32_t classId;
  int32_t objectId;
  int32_t tableClassId;
  int32_t tableId;
  float totalLength;
  float partitionLength;
  const char* headerTag;
  std::vector<uint8_t> header;
};

// The stored data of the object and of its table, as above (for a big file,
// whose objects start on 2048-byte boundaries); false when the writer holds
// no partition.
bool BuildWrittenStreamable(const KCOM::PARTITION_WRITER& writer, const STORED_STREAMABLE& object,
                            std::vector<uint8_t>& objectData, std::vector<uint8_t>& tableData);

// Stores the object and its table; false when the writer holds no
// partition.
bool StoreWrittenStreamable(FAKE_DATABASE& database, const KCOM::PARTITION_WRITER& writer,
                            const STORED_STREAMABLE& object);

}  // namespace VYN::TEST
