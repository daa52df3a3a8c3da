/*
 * Keeps a table that says where each partition's block begins and how many bytes of it are used. A
 * table can come from a chunk, from a stored image or from an export writer, and each of these
 * paths ends in SetTable, which checks the arrays and then takes them over whole or leaves the
 * table empty. The count and both arrays therefore agree once loading is done: n sizes go with n +
 * 1 offsets, the extra one marking the end of the last partition. The getters rely on this. Image
 * decoding is the exception while it runs, since it fills the count, the offsets and the sizes in
 * separate steps.
 */
#include "KernelCom/Sources/Streaming/OffsetPartition.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCom/Sources/Streaming/PartitionWriter.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::KCOM {

namespace {

void InitOffsetPartitionClass(CLASS_DESCRIPTOR* descriptor) { OFFSET_PARTITION::RegisterChunks(descriptor); }

COMMUNICATOR_DESCRIPTOR s_offsetDescriptor(VYN_STRING("OFFSET_PARTITION"), CLASS_ID_OFFSET_PARTITION, nullptr,
                                           static_cast<int32_t>(sizeof(OFFSET_PARTITION)), InitOffsetPartitionClass,
                                           VYN_STRING("an OffsetPartition object"));

// Builds the object in storage the caller supplies, so nothing is allocated here; the arguments
// pointer must be the object's COM_HANDLE.
int32_t ConstructOffsetPartition(void* self, void*, void* arguments) {
  new (self) OFFSET_PARTITION(&s_offsetDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

// Runs the destructor only, as the storage belongs to the caller. The pointer is taken as a
// COMMUNICATOR first and then cast down, the same reading of it that AsTable uses.
int32_t DestructOffsetPartition(void* self, void*, void*) {
  static_cast<OFFSET_PARTITION*>(static_cast<COMMUNICATOR*>(self))->~OFFSET_PARTITION();
  return 0;
}

// The pointer must be that of a COMMUNICATOR or null. For null or an object of another class the
// result is null, which the chunk functions test before they touch anything.
OFFSET_PARTITION* AsTable(void* instance) {
  return dynamic_cast<OFFSET_PARTITION*>(static_cast<COMMUNICATOR*>(instance));
}

// Counts from the current position, so the result shrinks as values are read; ReadTable uses it
// once before the fixed words and again after them.
int32_t OffsetBytesLeft(KCORE::IO_STREAM& stream) { return stream.GetSize() - stream.GetPos(); }

int32_t ObjectIdOf(const COMMUNICATOR* object) {
  return object->GetHandle() != nullptr ? object->GetHandle()->GetObjectId() : 0;
}

// A table that data holds and that does not make sense: a warning naming
// the table's class and object, after which the table is left empty (its
// object reads no partition).
void WarnRefusedTable(const OFFSET_PARTITION* table, const char* format, ...) __attribute__((format(printf, 2, 3)));
void WarnRefusedTable(const OFFSET_PARTITION* table, const char* format, ...) {
  // A longer message is cut to fit by vsnprintf, not written past the end.
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof(text), format, arguments);
  va_end(arguments);
  const CLASS_DESCRIPTOR* descriptor = table->GetDescriptor(true);
  const int32_t classId = descriptor != nullptr ? descriptor->GetClassId() : 0;
  const VYN_STRING typeName = COM_SERVICE::GetTypeName(classId);
  LogWarning("OFFSET_PARTITION : the table %s(%d)::%d %s; it is left empty", typeName.GetBuffer(), classId,
             ObjectIdOf(table), text);
}

}  // namespace

COMMUNICATOR_DESCRIPTOR* OFFSET_PARTITION::GetClassDescriptor() { return &s_offsetDescriptor; }

namespace {

const KCORE::REGISTERED_IMAGE_LAYOUT s_offsetImage(KCORE::IMAGE_FAMILY_CLASS, CLASS_ID_OFFSET_PARTITION,
                                                   OFFSET_PARTITION::IMAGE_SIZE, "OFFSET_PARTITION",
                                                   &OFFSET_PARTITION::BuildImageLayout);

// count int32 values from the block a stored slot points at; false when
// the block is not in the data.
bool ReadImageArray(const uint8_t* source, int64_t count, std::vector<int32_t>& out,
                    KCORE::IMAGE_DECODE_CONTEXT* context) {
  // Emptied before any test, so every failing return leaves an empty array; DecodeSizes recognises
  // a failed offsets read by that.
  out.clear();
  uint32_t stored = 0;
  std::memcpy(&stored, source, 4);
  // The upper limit keeps count * 4 within 32 bits for the block request below. A stored 0 means
  // that no block was written, as WriteImageArray does for an empty array.
  if (count <= 0 || count > INT32_MAX / 4 || stored == 0 || context == nullptr) return false;
  const uint8_t* bytes = context->ResolveBlock(stored, static_cast<uint32_t>(count * 4));
  if (bytes == nullptr) return false;
  out.resize(static_cast<size_t>(count));
  std::memcpy(out.data(), bytes, static_cast<size_t>(count) * 4);
  return true;
}

// Stores the start of the encoded block in the slot, or 0 when there is nothing to encode. The end
// is not stored, because the reader works out the length from the table's count.
void WriteImageArray(const std::vector<int32_t>& values, uint8_t* destination, KCORE::IMAGE_ENCODE_CONTEXT* context) {
  uint32_t first = 0;
  uint32_t end = 0;
  if (!values.empty() && context != nullptr)
    context->EncodeBlock(values.data(), static_cast<uint32_t>(values.size() * 4), first, end);
  std::memcpy(destination, &first, 4);
}

}  // namespace

void OFFSET_PARTITION::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<OFFSET_PARTITION>;
  layout.AddField(FIELDS::VTable(0));
  // The order of these fields matters: DecodeOffsets needs the count to know how much to read, and
  // DecodeSizes needs both the count and the offsets.
  layout.AddField(FIELDS::Value<&OFFSET_PARTITION::m_count>(COUNT_OFFSET));
  layout.AddField(KCORE::IMAGE_FIELD{OFFSETS_OFFSET, 4, KCORE::IMAGE_FIELD_KIND::POINTER, &DecodeOffsets,
                                     &EncodeOffsets});
  layout.AddField(KCORE::IMAGE_FIELD{SIZES_OFFSET, 4, KCORE::IMAGE_FIELD_KIND::POINTER, &DecodeSizes, &EncodeSizes});
}

// Reads one value more than the count, for the end of the last partition. The result is not
// checked here: a failure leaves m_offsets empty, and DecodeSizes then clears the table.
void OFFSET_PARTITION::DecodeOffsets(void* live, const uint8_t* source, uint32_t,
                                     KCORE::IMAGE_DECODE_CONTEXT* context) {
  auto* table = static_cast<OFFSET_PARTITION*>(live);
  ReadImageArray(source, static_cast<int64_t>(table->m_count) + 1, table->m_offsets, context);
}

void OFFSET_PARTITION::DecodeSizes(void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
  auto* table = static_cast<OFFSET_PARTITION*>(live);
  std::vector<int32_t> offsets;
  // Moved out to a local because SetTable starts with Clear, which would empty the very array
  // passed to it if that were still the member.
  offsets.swap(table->m_offsets);
  std::vector<int32_t> sizes;
  // An empty table stays empty; arrays outside the data were reported.
  if (offsets.empty() || !ReadImageArray(source, table->m_count, sizes, context)) {
    // The count was already decoded, so it has to go back to 0 too; otherwise the getters would
    // index arrays that are empty.
    table->Clear();
    return;
  }
  // Kept only when it makes sense, as a table read from a chunk.
  table->SetTable(offsets, sizes);
}

void OFFSET_PARTITION::EncodeOffsets(const void* live, uint8_t* destination, uint32_t,
                                     KCORE::IMAGE_ENCODE_CONTEXT* context) {
  WriteImageArray(static_cast<const OFFSET_PARTITION*>(live)->m_offsets, destination, context);
}

void OFFSET_PARTITION::EncodeSizes(const void* live, uint8_t* destination, uint32_t,
                                   KCORE::IMAGE_ENCODE_CONTEXT* context) {
  WriteImageArray(static_cast<const OFFSET_PARTITION*>(live)->m_sizes, destination, context);
}

// Three versions can be read but only version 3 is written, so a table loaded from version 1 or 2
// takes the version 3 form when it is saved.
void OFFSET_PARTITION::RegisterChunks(CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructOffsetPartition, &DestructOffsetPartition);
  descriptor->AddChunkReader("TBOFFSET", 1, &OFFSET_PARTITION::ReadTableV1);
  descriptor->AddChunkReader("TBOFFSET", 2, &OFFSET_PARTITION::ReadTableV2);
  descriptor->AddChunkReader("TBOFFSET", 3, &OFFSET_PARTITION::ReadTableV3);
  descriptor->AddChunkWriter("TBOFFSET", 3, &OFFSET_PARTITION::WriteTableV3);
}

OFFSET_PARTITION::OFFSET_PARTITION(CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR(descriptor, handle) {}

OFFSET_PARTITION::~OFFSET_PARTITION() = default;

int32_t OFFSET_PARTITION::GetOffset(int32_t k) const {
  // k may equal the count, which gives the end of the last partition. The test for an empty array
  // is needed because k = 0 passes the range test on an empty table.
  return k >= 0 && k <= m_count && !m_offsets.empty() ? m_offsets[static_cast<size_t>(k)] : 0;
}

// The distance to the next offset, which includes any padding after the data; GetPartitionSize
// gives the used bytes alone. The subtraction cannot overflow, since SetTable accepts only offsets
// that start at 0 or above and never decrease.
int32_t OFFSET_PARTITION::GetPartitionLength(int32_t k) const {
  if (k < 0 || k >= m_count) return 0;
  return m_offsets[static_cast<size_t>(k) + 1] - m_offsets[static_cast<size_t>(k)];
}

// A result of 0 has two meanings: k is outside the table, or the partition has no recorded size.
int32_t OFFSET_PARTITION::GetPartitionSize(int32_t k) const {
  return k >= 0 && k < m_count ? m_sizes[static_cast<size_t>(k)] : 0;
}

void OFFSET_PARTITION::Clear() {
  m_count = 0;
  m_offsets.clear();
  m_sizes.clear();
}

// Checks everything before storing anything, so one bad partition refuses the whole table and the
// previous contents are gone as well. The arguments must not be the table's own arrays, because
// Clear runs first.
bool OFFSET_PARTITION::SetTable(const std::vector<int32_t>& offsets, const std::vector<int32_t>& sizes) {
  Clear();
  if (sizes.empty() || offsets.size() != sizes.size() + 1) {
    WarnRefusedTable(this, "has no partition");
    return false;
  }
  if (offsets[0] < 0) {
    WarnRefusedTable(this, "starts at %d", offsets[0]);
    return false;
  }
  for (size_t k = 0; k < sizes.size(); ++k) {
    // Subtracted in 64 bits, as unchecked offsets may lie further apart than an int32 can hold.
    // Offsets 0, 100, 80 give partition 1 a length of -20, which is refused.
    const int64_t length = static_cast<int64_t>(offsets[k + 1]) - offsets[k];
    const int32_t size = sizes[k];
    // Size 0 marks a partition without a recorded size, which needs room for the unsized header
    // only. Any other size must cover the sized header and fit in the partition's length.
    const bool fits = size == 0 ? length >= UNSIZED_HEADER_SIZE : size >= SIZED_HEADER_SIZE && size <= length;
    if (length < 0 || !fits) {
      WarnRefusedTable(this, "gives partition %d %lld bytes at %d and the size %d", static_cast<int32_t>(k),
                       static_cast<long long>(length), offsets[k], size);
      return false;
    }
  }
  m_offsets = offsets;
  m_sizes = sizes;
  m_count = static_cast<int32_t>(sizes.size());
  return true;
}

bool OFFSET_PARTITION::ReadTable(KCORE::IO_STREAM& stream, int32_t version) {
  Clear();
  // Version 2 starts with three int32 values (count, regular size, last size), the other versions
  // with the count alone.
  const int32_t header = version == 2 ? 12 : 4;
  if (OffsetBytesLeft(stream) < header) {
    WarnRefusedTable(this, "has a \"TBOFFSET\" version %d cut short", version);
    return false;
  }
  int32_t count = 0;
  int32_t regularSize = 0;
  int32_t lastSize = 0;
  stream.GetInt(count);
  if (version == 2) {
    stream.GetInt(regularSize);
    stream.GetInt(lastSize);
  }
  // count + 1 offsets, and count sizes in version 3.
  const int64_t words = version == 3 ? 2 * static_cast<int64_t>(count) + 1 : static_cast<int64_t>(count) + 1;
  // Tested before the arrays are allocated, so a damaged count cannot ask for a huge amount of
  // memory. With a count of 3, version 3 needs 2 * 3 + 1 = 7 words, or 28 bytes, and versions 1
  // and 2 need 4 words, or 16 bytes. The 64-bit word count keeps the doubling from overflowing.
  if (count < 1 || words * 4 > OffsetBytesLeft(stream)) {
    WarnRefusedTable(this, "has a \"TBOFFSET\" version %d that announces %d partitions in %d bytes", version, count,
                     OffsetBytesLeft(stream));
    return false;
  }
  std::vector<int32_t> offsets(static_cast<size_t>(count) + 1);
  std::vector<int32_t> sizes(static_cast<size_t>(count), 0);
  for (int32_t& offset : offsets) stream.GetInt(offset);
  if (version == 2) {
    // Version 2 holds just two sizes: with a count of 3 the sizes become regular, regular, last,
    // and a single partition takes the last size. Version 1 keeps the zeros, meaning no recorded
    // sizes.
    for (int32_t k = 0; k < count; ++k) sizes[static_cast<size_t>(k)] = k == count - 1 ? lastSize : regularSize;
  } else if (version == 3) {
    for (int32_t& size : sizes) stream.GetInt(size);
  }
  return SetTable(offsets, sizes);
}

// A null stream empties the table without a warning. The result of ReadTable can be ignored,
// because a refused table has been reported and left empty by then.
void OFFSET_PARTITION::ReadTableV1(KCORE::IO_STREAM* stream, void* instance) {
  OFFSET_PARTITION* table = AsTable(instance);
  if (table == nullptr) return;
  if (stream == nullptr) {
    table->Clear();
    return;
  }
  table->ReadTable(*stream, 1);
}

void OFFSET_PARTITION::ReadTableV2(KCORE::IO_STREAM* stream, void* instance) {
  OFFSET_PARTITION* table = AsTable(instance);
  if (table == nullptr) return;
  if (stream == nullptr) {
    table->Clear();
    return;
  }
  table->ReadTable(*stream, 2);
}

void OFFSET_PARTITION::ReadTableV3(KCORE::IO_STREAM* stream, void* instance) {
  OFFSET_PARTITION* table = AsTable(instance);
  if (table == nullptr) return;
  if (stream == nullptr) {
    table->Clear();
    return;
  }
  table->ReadTable(*stream, 3);
}

// Writes the layout that ReadTable expects for version 3: a table of 2 partitions takes 1 + 3 + 2
// = 6 words, or 24 bytes.
void OFFSET_PARTITION::WriteTableV3(KCORE::IO_STREAM* stream, void* instance) {
  OFFSET_PARTITION* table = AsTable(instance);
  if (stream == nullptr || table == nullptr) return;
  stream->PutInt(table->m_count);
  for (int32_t offset : table->m_offsets) stream->PutInt(offset);
  for (int32_t size : table->m_sizes) stream->PutInt(size);
}

// Lays the writer's blocks one after another, each starting on a multiple of BLOCK_ALIGNMENT,
// while the sizes stay unpadded. If the alignment were 64, blocks of 100 and 64 bytes would give
// the offsets 0, 128, 192 and the sizes 100, 64.
void OFFSET_PARTITION::BuildFromWriter(const PARTITION_WRITER& writer) {
  const int32_t count = writer.GetPartitionCount();
  std::vector<int32_t> offsets(static_cast<size_t>(count > 0 ? count : 0) + 1, 0);
  std::vector<int32_t> sizes(static_cast<size_t>(count > 0 ? count : 0), 0);
  int64_t d = 0;
  for (int32_t k = 0; k < count; ++k) {
    offsets[static_cast<size_t>(k)] = static_cast<int32_t>(d);
    const int64_t size = writer.GetBlockSize(k);
    sizes[static_cast<size_t>(k)] = static_cast<int32_t>(size);
    const int64_t h = d + size;
    d = h % BLOCK_ALIGNMENT == 0 ? h : (h / BLOCK_ALIGNMENT + 1) * BLOCK_ALIGNMENT;
    // The running offset is kept in 64 bits so that passing the int32 range shows here, before it
    // is narrowed for the next entry or the final one.
    if (d > INT32_MAX) {
      LogWarning("OFFSET_PARTITION::BuildFromWriter : the partitions of %d pass 2 GB; the table is left empty",
                 ObjectIdOf(this));
      Clear();
      return;
    }
  }
  offsets[static_cast<size_t>(count > 0 ? count : 0)] = static_cast<int32_t>(d);
  // The result still has to pass the usual checks: a writer without partitions, or a nonzero block
  // size below SIZED_HEADER_SIZE, leaves the table empty with a warning.
  SetTable(offsets, sizes);
}

}  // namespace VYN::KCOM
