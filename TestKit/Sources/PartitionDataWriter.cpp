/*
 * Builds the two byte blocks of a partitioned object, its own chunks and its offset table. Both
 * functions must be given the same payloads, or the table's offsets no longer meet the partitions
 * in the area.
 */
#include "TestKit/Sources/PartitionDataWriter.h"

#include <cstddef>

#include "TestKit/Sources/ObjectData.h"

namespace VYN::TEST {

namespace {

// Offsets of the partitions in the first chunk's data, and the end.
std::vector<int32_t> PartitionOffsets(const PAYLOADS& payloads) {
  std::vector<int32_t> offsets;
  int32_t at = 0;
  for (const std::vector<uint8_t>& payload : payloads) {
    offsets.push_back(at);
    // 12 is the index and the two floats before each payload: payloads of 4 and 10 bytes give
    // offsets 0, 16 and 38, the last being the end.
    at += 12 + static_cast<int32_t>(payload.size());
  }
  offsets.push_back(at);
  return offsets;
}

}  // namespace

std::vector<uint8_t> PartitionedObjectData(const PAYLOADS& payloads, int32_t tableClassId, int32_t tableId,
                                           float length) {
  BYTES area;
  for (size_t k = 0; k < payloads.size(); ++k)
    area.Int(static_cast<int32_t>(k))
        .Float(length * static_cast<float>(k))
        .Float(length * static_cast<float>(k + 1))
        .Raw(payloads[k]);
  return OBJECT_DATA()
      .Chunk("PARTITIO", 1, area)
      .Chunk("PARTOFFS", 1, BYTES().Int(tableClassId).Int(tableId))
      .Get();
}

std::vector<uint8_t> OffsetTableData(const PAYLOADS& payloads) {
  const std::vector<int32_t> offsets = PartitionOffsets(payloads);
  BYTES bytes;
  // The end offset is not counted, so no payloads give 0 and then the single offset 0.
  bytes.Int(static_cast<int32_t>(offsets.size()) - 1);
  for (int32_t offset : offsets) bytes.Int(offset);
  return OBJECT_DATA().Chunk("TBOFFSET", 1, bytes).Get();
}

}  // namespace VYN::TEST
