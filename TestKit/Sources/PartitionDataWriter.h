#pragma once
// Stored data of a partitioned object for tests, fuzz seeds and benchmarks:
// the object's "PARTITIO" chunk holding the partitions back to back (each a
// 12-byte header {index, start, end} and its payload, the form without
// sizes) and its "PARTOFFS" chunk naming its offset table, and the table's
// own data ("TBOFFSET" version 1).

#include <cstdint>
#include <vector>

namespace VYN::TEST {

using PAYLOADS = std::vector<std::vector<uint8_t>>;

// Partition k's header times are k x length and (k + 1) x length.
std::vector<uint8_t> PartitionedObjectData(const PAYLOADS& payloads, int32_t tableClassId, int32_t tableId,
                                           float length = 1.0f);
std::vector<uint8_t> OffsetTableData(const PAYLOADS& payloads);

}  // namespace VYN::TEST
