#pragma once
// The table of a partitioned object's partitions (class "OFFSET_PARTITION",
// id 5): how many there are, where each starts and how many bytes of it are
// header and payload. It is a stored object of its own; the partitioned
// object refers to it.
//
// offsets[k] is where partition k starts, offsets[count] where the last one
// ends, relative to the object's partition base; sizes[k] is partition k's
// header and payload without padding, or 0 when the table carries no sizes.
// Stored forms, chunk "TBOFFSET" (little-endian int32):
//   version 1: count, offsets[count + 1]              (no sizes)
//   version 2: count, regular size, last size, offsets[count + 1]
//              (every partition the regular size, the last the last size)
//   version 3: count, offsets[count + 1], sizes[count]
// A table is kept only when it makes sense: at least one partition, offsets
// that start at 0 or after and never go back, and for each partition either
// no size with room for its 12-byte header, or a size of at least the 16-byte
// header that fits in the partition. Anything else is refused (reported) and
// leaves an empty table, from which nothing is read.
//
// Stored image: the communicator header (20 bytes), count at 20, then the
// pointers to the offsets (count + 1 int32) and to the sizes (count int32)
// at 24 and 28, both arrays elsewhere in the image; 32 bytes. A table taken
// from an image is checked as one read from a chunk.
//
// The sound, streamed-animation, blend-shape and flow-dialog offset classes
// derive from it and add only their registration.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/Communicator.h"

namespace VYN::KCORE {
class IMAGE_DECODE_CONTEXT;
class IMAGE_ENCODE_CONTEXT;
class IMAGE_LAYOUT;
}  // namespace VYN::KCORE

namespace VYN::KCOM {

class PARTITION_WRITER;

constexpr int32_t CLASS_ID_OFFSET_PARTITION = 5;

class OFFSET_PARTITION : public COMMUNICATOR {
 public:
  // Header in front of the payload of a partition read from a table without
  // sizes (index, start time, end time) and with sizes (the same and a 0).
  static constexpr int32_t UNSIZED_HEADER_SIZE = 12;
  static constexpr int32_t SIZED_HEADER_SIZE = 16;
  // Partition blocks of the export start on these boundaries.
  static constexpr int32_t BLOCK_ALIGNMENT = 2048;
  static constexpr uint32_t COUNT_OFFSET = 20;
  static constexpr uint32_t OFFSETS_OFFSET = 24;
  static constexpr uint32_t SIZES_OFFSET = 28;
  static constexpr uint32_t IMAGE_SIZE = 32;

  OFFSET_PARTITION(CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~OFFSET_PARTITION() override;

  // Nothing to resolve after a load.
  void InstanciateReferences(int32_t value) override {}

  int32_t GetPartitionCount() const { return m_count; }
  // offsets[k], k within 0 .. count (0 outside).
  int32_t GetOffset(int32_t k) const;
  // offsets[k + 1] - offsets[k], k within 0 .. count - 1 (0 outside).
  int32_t GetPartitionLength(int32_t k) const;
  // sizes[k], k within 0 .. count - 1 (0 outside).
  int32_t GetPartitionSize(int32_t k) const;

  // Replaces the table. False (reported, the table left empty) when it does
  // not make sense (see above).
  bool SetTable(const std::vector<int32_t>& offsets, const std::vector<int32_t>& sizes);
  // Empties the table.
  void Clear();

  // The table of the blocks the writer will write: block k is 16 bytes of
  // header and the partition's stream, padded so that the next block starts
  // on a 2048-byte boundary.
  void BuildFromWriter(const PARTITION_WRITER& writer);

  // "TBOFFSET" versions 1 to 3.
  static void ReadTableV1(KCORE::IO_STREAM* stream, void* instance);
  static void ReadTableV2(KCORE::IO_STREAM* stream, void* instance);
  static void ReadTableV3(KCORE::IO_STREAM* stream, void* instance);
  // Writes the table as "TBOFFSET" version 3.
  static void WriteTableV3(KCORE::IO_STREAM* stream, void* instance);

  // Construct and destruct callbacks and the three readers.
  static void RegisterChunks(CLASS_DESCRIPTOR* descriptor);
  // The descriptor of the class (the derived offset classes' parent).
  static COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  // The two arrays of an image (the count is decoded before them).
  static void DecodeOffsets(void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context);
  static void DecodeSizes(void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context);
  static void EncodeOffsets(const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT* context);
  static void EncodeSizes(const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT* context);

  // Reads count + 1 offsets (and count sizes when withSizes) after the
  // count; false when the stream cannot hold them.
  bool ReadTable(KCORE::IO_STREAM& stream, int32_t version);

  int32_t m_count = 0;
  std::vector<int32_t> m_offsets;
  std::vector<int32_t> m_sizes;
};

}  // namespace VYN::KCOM
