/*
 * Turns the bytes of a streamed partition into tracks that can be sampled, and keeps the clip's
 * rest poses in step with their stream and image forms. CreateBlock steps over the slave offsets,
 * wraps the rest in an ANIM_BLOCK and has it walk its records, each STREAM_TRACK::Read returning
 * where the next one starts. Tracks hold pointers into the block's data, so that data must outlive
 * them. Rest poses come in through the header chunk or the stored image, and both paths replace
 * the whole array. The static descriptors tie these functions to their class ids.
 */
#include "3DEngine/Sources/Behavior/Datas/StreamedAnimation/StreamAnimation.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "3DEngine/Sources/Behavior/Datas/StreamedAnimation/StreamTrackSampling.h"
#include "3DEngine/Sources/Behavior/Datas/StreamedAnimation/StreamableAnimWriter.h"
#include "3DEngine/Sources/Behavior/TrackAnim/TrackCursor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN {

namespace {

// Copying the bytes avoids an aligned int read, since a count may start at an address that is not
// a multiple of 4.
int32_t ReadBlockInt(const uint8_t* at) {
  int32_t v = 0;
  std::memcpy(&v, at, 4);
  return v;
}

// The index is not checked here; callers pass one within the list's count.
STREAM_KEY ReadStreamKey(const uint8_t* keys, int32_t i) {
  STREAM_KEY key;
  std::memcpy(&key, keys + static_cast<size_t>(i) * sizeof(STREAM_KEY), sizeof(STREAM_KEY));
  return key;
}

// Bytes from p up to the next 16-byte address (0 on a boundary).
size_t PaddingTo16(const uint8_t* p) { return (16 - reinterpret_cast<uintptr_t>(p) % 16) % 16; }

}  // namespace

// ---- STREAM_TRACK ----

const uint8_t* STREAM_TRACK::Read(const uint8_t* p, const uint8_t* end) {
  *this = STREAM_TRACK();
  // The track has just been reset, so each null return below leaves it empty, with no pointers or
  // counts from an earlier read.
  if (p == nullptr || end < p || end - p < HEADER_SIZE) return nullptr;
  const int32_t counts[4] = {ReadBlockInt(p), ReadBlockInt(p + 4), ReadBlockInt(p + 8), ReadBlockInt(p + 12)};
  const uint8_t* q = p + HEADER_SIZE;
  // Padding follows the memory address, not the offset in the block. A record at 4 bytes past a
  // 16-byte boundary ends its counts at 20, so 12 bytes are skipped and the keys start at 32.
  // Write pads by stream position, so the data must be loaded at an address with the same
  // remainder modulo 16.
  q += PaddingTo16(q);
  // The sum is 64-bit because one int32 count times 32 can already exceed 32 bits. Nothing is
  // stored in the members until the total is known to fit.
  int64_t need = 0;
  for (int32_t i = 0; i < 4; ++i) {
    if (counts[i] < 0) return nullptr;
    need += static_cast<int64_t>(counts[i]) * (i < 3 ? KEY_SIZE : FOURTH_ENTRY_SIZE);
  }
  // The padding alone can carry q past the end, so that is tested before the remaining size is
  // used.
  if (q > end || need > end - q) return nullptr;
  m_rotationCount = counts[0];
  m_positionCount = counts[1];
  m_thirdCount = counts[2];
  m_fourthCount = counts[3];
  // The lists lie back to back in this order. An empty one takes no bytes and keeps its null
  // pointer, which the time lookup below tests.
  const uint8_t** arrays[3] = {&m_rotations, &m_positions, &m_third};
  for (int32_t i = 0; i < 3; ++i) {
    if (counts[i] < 1) continue;
    *arrays[i] = q;
    q += static_cast<size_t>(counts[i]) * KEY_SIZE;
  }
  if (m_fourthCount >= 1) m_fourth = q;
  q += static_cast<size_t>(m_fourthCount) * FOURTH_ENTRY_SIZE;
  if (m_rotations != nullptr) {
    // A list with one key gets the same first and last time.
    m_rotationTimes[0] = ReadStreamKey(m_rotations, 0).time;
    m_rotationTimes[1] = ReadStreamKey(m_rotations, m_rotationCount - 1).time;
  }
  if (m_positions != nullptr) {
    m_positionTimes[0] = ReadStreamKey(m_positions, 0).time;
    m_positionTimes[1] = ReadStreamKey(m_positions, m_positionCount - 1).time;
  }
  // This may equal the data's end after the last record. It need not be 16-byte aligned, as an odd
  // number of 8-byte entries leaves it 8 bytes off; the next Read pads after its own counts.
  return q;
}

void STREAM_TRACK::Write(KCORE::IO_STREAM& stream, const std::vector<STREAM_KEY>& rotations,
                         const std::vector<STREAM_KEY>& positions) {
  // The four counts come in the order Read expects. The third and fourth are written as 0, so a
  // written record ends after its position keys.
  stream.PutInt(static_cast<int32_t>(rotations.size()));
  stream.PutInt(static_cast<int32_t>(positions.size()));
  stream.PutInt(0);
  stream.PutInt(0);
  const int32_t position = stream.GetPos();
  // At position 20 this writes 12 zero bytes; at 32 the outer modulo turns 16 into 0.
  stream.PutZeros((16 - position % 16) % 16);
  for (const STREAM_KEY& key : rotations) {
    for (float v : key.value) stream.PutFloat(v);
    stream.PutFloat(key.time);
    // Four floats and the time take 20 bytes, and these 12 complete the 32-byte stride that Read
    // steps by.
    stream.PutZeros(12);
  }
  for (const STREAM_KEY& key : positions) {
    stream.PutFloat(key.value[0]);
    stream.PutFloat(key.value[1]);
    stream.PutFloat(key.value[2]);
    // The fourth float is fixed at 0 whatever key.value[3] holds, which keeps the time at byte 16
    // as in a rotation key.
    stream.PutFloat(0.0f);
    stream.PutFloat(key.time);
    stream.PutZeros(12);
  }
}

// There must be a key i: an empty list has a null pointer, and neither getter tests for it.
STREAM_KEY STREAM_TRACK::GetRotationKey(int32_t i) const { return ReadStreamKey(m_rotations, i); }
STREAM_KEY STREAM_TRACK::GetPositionKey(int32_t i) const { return ReadStreamKey(m_positions, i); }

void STREAM_TRACK::GetRotation(QUATERNION& out, TRACK_CURSOR& cursor, float t, TRACK_ARC_CACHE* arcs) const {
  SampleRotation(out, cursor, t, arcs);
}

void STREAM_TRACK::GetPosition(VECTOR& out, TRACK_CURSOR& cursor, float t) const { SamplePosition(out, cursor, t); }

void STREAM_TRACK::GetTransform(QUATERNION& rotation, VECTOR& position, TRACK_CURSOR& cursor, float t,
                                TRACK_ARC_CACHE* arcs) const {
  SampleTransform(rotation, position, cursor, t, arcs);
}

namespace M3D {

// ---- ANIM_BLOCK ----

ANIM_BLOCK::~ANIM_BLOCK() = default;

bool ANIM_BLOCK::ReadTracks() {
  m_tracks.clear();
  const uint8_t* data = GetData();
  const int32_t size = GetDataSize();
  if (data == nullptr || size < 4) {
    LogWarning("ANIM_BLOCK : partition %d holds no track count", GetPartitionIndex());
    return false;
  }
  // The count is bounded before the vector is sized, so a corrupt value cannot cause a huge
  // allocation. With 100 bytes of data, 96 / 16 allows at most 6 records. Dividing the size also
  // avoids the overflow that multiplying the count could bring.
  const int32_t count = ReadBlockInt(data);
  const uint8_t* end = data + size;
  // Every record takes its 16 bytes of counts at least.
  if (count < 0 || count > (size - 4) / STREAM_TRACK::HEADER_SIZE) {
    LogWarning("ANIM_BLOCK : partition %d announces %d tracks in %d bytes; it has none", GetPartitionIndex(), count,
               size);
    return false;
  }
  m_tracks.resize(static_cast<size_t>(count));
  const uint8_t* p = data + 4;
  for (int32_t i = 0; i < count; ++i) {
    // A record's length is known only from its own counts, so once one fails the start of the next
    // cannot be found and the walk has to stop.
    p = m_tracks[static_cast<size_t>(i)].Read(p, end);
    if (p == nullptr) {
      LogWarning("ANIM_BLOCK : track %d of partition %d does not fit the block's %d bytes; the tracks from it on "
                 "are dropped",
                 i, GetPartitionIndex(), size);
      // Track i was the one that failed, so tracks 0 to i - 1 stay usable.
      m_tracks.resize(static_cast<size_t>(i));
      return false;
    }
  }
  return true;
}

// ---- STREAM_ANIMATION ----

namespace {

// Declared ahead because the descriptors below take the addresses of these functions, which in
// turn use the descriptors through the construct functions.
void InitStreamAnimationClass(KCOM::CLASS_DESCRIPTOR* descriptor);
void InitStreamAnimationOffsetClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_PARTITION_DESCRIPTOR s_streamAnimationDescriptor(
    VYN_STRING(""), STREAM_ANIMATION::CLASS_ID, nullptr, static_cast<int32_t>(sizeof(STREAM_ANIMATION)),
    &InitStreamAnimationClass, VYN_STRING(""), KCOM::STREAMABLE::GetClassDescriptor());

KCOM::COMMUNICATOR_DESCRIPTOR s_streamAnimationOffsetDescriptor(
    VYN_STRING(""), STREAM_ANIMATION_OFFSET::CLASS_ID, nullptr, static_cast<int32_t>(sizeof(STREAM_ANIMATION_OFFSET)),
    &InitStreamAnimationOffsetClass, VYN_STRING(""), KCOM::OFFSET_PARTITION::GetClassDescriptor());

const KCORE::REGISTERED_IMAGE_LAYOUT s_streamAnimationImage(KCORE::IMAGE_FAMILY_CLASS, STREAM_ANIMATION::CLASS_ID,
                                                            STREAM_ANIMATION::IMAGE_SIZE, "STREAM_ANIMATION",
                                                            &STREAM_ANIMATION::BuildImageLayout);
// The offset class passes on the size and layout of OFFSET_PARTITION unchanged, so a stored field
// added to it would need a layout of its own.
const KCORE::REGISTERED_IMAGE_LAYOUT s_streamAnimationOffsetImage(KCORE::IMAGE_FAMILY_CLASS,
                                                                  STREAM_ANIMATION_OFFSET::CLASS_ID,
                                                                  KCOM::OFFSET_PARTITION::IMAGE_SIZE,
                                                                  "STREAM_ANIMATION_OFFSET",
                                                                  &KCOM::OFFSET_PARTITION::BuildImageLayout);

// The object is built in storage the caller supplies, which must be large enough and aligned for
// it; the arguments pointer is taken to be a COM_HANDLE.
int32_t ConstructStreamAnimation(void* self, void*, void* arguments) {
  new (self) STREAM_ANIMATION(&s_streamAnimationDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}
// The pointer is read as a COMMUNICATOR before the downcast, which lets the cast apply the base
// class offset. Only the destructor runs; the storage is not freed here.
int32_t DestructStreamAnimation(void* self, void*, void*) {
  static_cast<STREAM_ANIMATION*>(static_cast<KCOM::COMMUNICATOR*>(self))->~STREAM_ANIMATION();
  return 0;
}
int32_t ConstructStreamAnimationOffset(void* self, void*, void* arguments) {
  new (self) STREAM_ANIMATION_OFFSET(&s_streamAnimationOffsetDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}
int32_t DestructStreamAnimationOffset(void* self, void*, void*) {
  static_cast<STREAM_ANIMATION_OFFSET*>(static_cast<KCOM::COMMUNICATOR*>(self))->~STREAM_ANIMATION_OFFSET();
  return 0;
}

void InitStreamAnimationClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructStreamAnimation, &DestructStreamAnimation);
  descriptor->AddChunkReader("SA_H", 1, &STREAM_ANIMATION::ReadHeaderChunk);
}

void InitStreamAnimationOffsetClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructStreamAnimationOffset, &DestructStreamAnimationOffset);
}

}  // namespace

KCOM::COMMUNICATOR_PARTITION_DESCRIPTOR* STREAM_ANIMATION::GetClassDescriptor() {
  return &s_streamAnimationDescriptor;
}
KCOM::COMMUNICATOR_DESCRIPTOR* STREAM_ANIMATION_OFFSET::GetClassDescriptor() {
  return &s_streamAnimationOffsetDescriptor;
}

STREAM_ANIMATION::STREAM_ANIMATION(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : STREAMABLE(descriptor, handle) {}

STREAM_ANIMATION::~STREAM_ANIMATION() = default;

// The writer is newly allocated and no pointer to it is kept here, so releasing it falls to the
// receiving side.
KCOM::STREAMABLE_PARTITION_WRITER* STREAM_ANIMATION::CreatePartitionWriter() {
  return new STREAMABLE_ANIM_WRITER(GetTotalDuration(), GetPartitionDuration(), COM_INSTANCE(this),
                                    GetOffsetTableReference());
}

KCORE::STREAM_BLOCK* STREAM_ANIMATION::CreateBlock(int32_t k, float startTime, float endTime, const uint8_t* data,
                                                   int32_t size) {
  // The range starts with this object's own slave offsets.
  const int32_t skip = std::min(std::max(size, 0), 4 * GetSlaveCount());
  // Each slave offset takes 4 bytes: with 3 slaves, 12 of 1000 bytes are skipped and 988 remain.
  // The skip is capped at the size, so the pointer cannot pass the end, and a negative size skips
  // nothing and is then refused by ReadTracks.
  auto* block = new ANIM_BLOCK(k, startTime, endTime, data != nullptr ? data + skip : nullptr, size - skip);
  // The result is not tested: a block with damaged data is still returned, with the tracks that
  // could be read.
  block->ReadTracks();
  SetLastPartition(k);
  return block;
}

void STREAM_ANIMATION::ReadStreamHeader(KCORE::IO_STREAM& stream) {
  const int64_t left = static_cast<int64_t>(stream.GetSize()) - stream.GetPos();
  int32_t frames = 0;
  int32_t tracks = 0;
  float rate = 30.0f;
  if (left >= 12) {
    stream.GetInt(frames);
    stream.GetInt(tracks);
    stream.GetFloat(rate);
  }
  // Each header takes 40 bytes: 16 of rotation, 12 of translation and 12 of scale. With 50 tracks,
  // 2000 bytes must follow the first 12. The product is 64-bit so that a large count cannot wrap
  // and pass.
  if (left < 12 || tracks < 0 || static_cast<int64_t>(tracks) * 40 > left - 12) {
    LogWarning("STREAM_ANIMATION %d : \"SA_H\" with %d track headers does not fit its data; the header is kept",
               LogId(), tracks);
    return;
  }
  // Headers are filled in a local array and moved in at the end, so a refused header leaves the
  // previous frame count, rate and poses in place.
  std::vector<STREAM_TRACK_HEADER> headers(static_cast<size_t>(tracks));
  for (STREAM_TRACK_HEADER& header : headers) {
    header.rotation.Read(stream);
    stream.GetFloat(header.translation.x);
    stream.GetFloat(header.translation.y);
    stream.GetFloat(header.translation.z);
    stream.GetFloat(header.scale.x);
    stream.GetFloat(header.scale.y);
    stream.GetFloat(header.scale.z);
  }
  m_frameCount = frames;
  m_trackCount = tracks;
  m_frameRate = rate;
  m_headers = std::move(headers);
}

void STREAM_ANIMATION::WriteStreamHeader(KCORE::IO_STREAM& stream) const {
  stream.PutInt(m_frameCount);
  // The array's size is written, not m_trackCount, because SetNbTracks and SetTrackHeaders change
  // the two separately and a reader needs the number of headers that really follow.
  stream.PutInt(static_cast<int32_t>(m_headers.size()));
  stream.PutFloat(m_frameRate);
  for (const STREAM_TRACK_HEADER& header : m_headers) {
    header.rotation.Write(stream);
    stream.PutFloat(header.translation.x);
    stream.PutFloat(header.translation.y);
    stream.PutFloat(header.translation.z);
    stream.PutFloat(header.scale.x);
    stream.PutFloat(header.scale.y);
    stream.PutFloat(header.scale.z);
  }
}

void STREAM_ANIMATION::ReadHeaderChunk(KCORE::IO_STREAM* stream, void* instance) {
  // An instance of another class gives null here and the chunk is ignored.
  auto* animation = dynamic_cast<STREAM_ANIMATION*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream != nullptr && animation != nullptr) animation->ReadStreamHeader(*stream);
}

const STREAM_TRACK_HEADER* STREAM_ANIMATION::GetTrackHeader(int32_t i) const {
  return i >= 0 && static_cast<size_t>(i) < m_headers.size() ? &m_headers[static_cast<size_t>(i)] : nullptr;
}

void STREAM_ANIMATION::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<STREAM_ANIMATION>;
  // The base fields come first. DecodeHeaders uses m_trackCount to size its block, so the track
  // count has to be decoded before the header pointer and is added ahead of it.
  STREAMABLE::BuildImageLayout(layout);
  layout.AddField(FIELDS::Value<&STREAM_ANIMATION::m_frameCount>(FRAME_COUNT_OFFSET));
  // Written as the number of rest poses the header block holds.
  layout.AddField(KCORE::IMAGE_FIELD{
      TRACK_COUNT_OFFSET, 4, KCORE::IMAGE_FIELD_KIND::VALUE,
      [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT*) {
        std::memcpy(&static_cast<STREAM_ANIMATION*>(live)->m_trackCount, source, 4);
      },
      [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT*) {
        const auto* animation = static_cast<const STREAM_ANIMATION*>(live);
        const auto count = static_cast<int32_t>(animation->m_headers.size());
        std::memcpy(destination, &count, 4);
      }});
  layout.AddField(KCORE::IMAGE_FIELD{HEADERS_OFFSET, 4, KCORE::IMAGE_FIELD_KIND::POINTER,
                                     &STREAM_ANIMATION::DecodeHeaders, &STREAM_ANIMATION::EncodeHeaders});
  layout.AddField(FIELDS::Value<&STREAM_ANIMATION::m_frameRate>(FRAME_RATE_OFFSET));
  layout.AddField(FIELDS::String<&STREAM_ANIMATION::m_name>(NAME_OFFSET));
}

void STREAM_ANIMATION::DecodeHeaders(void* live, const uint8_t* source, uint32_t,
                                     KCORE::IMAGE_DECODE_CONTEXT* context) {
  auto* animation = static_cast<STREAM_ANIMATION*>(live);
  animation->m_headers.clear();
  uint32_t stored = 0;
  std::memcpy(&stored, source, 4);
  const int32_t count = animation->m_trackCount;
  const uint8_t* block = nullptr;
  // The division keeps count * 48 within an int32: 44739242 headers are the most that pass. A zero
  // or negative count never reaches ResolveBlock.
  if (stored != 0 && context != nullptr && count > 0 && count <= INT32_MAX / int32_t(HEADER_IMAGE_SIZE))
    block = context->ResolveBlock(stored, static_cast<uint32_t>(count) * HEADER_IMAGE_SIZE);
  if (block == nullptr) {
    // A null pointer with a count of 0 is an ordinary animation without poses and passes silently;
    // either one alone is reported.
    if (stored != 0 || count != 0)
      LogWarning("STREAM_ANIMATION : the stored rest poses of %d tracks lie outside the image; the animation has "
                 "none",
                 count);
    // The count is reset along with the array, so the two agree after a failed decode.
    animation->m_trackCount = 0;
    return;
  }
  animation->m_headers.resize(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* at = block + static_cast<size_t>(i) * HEADER_IMAGE_SIZE;
    STREAM_TRACK_HEADER& header = animation->m_headers[static_cast<size_t>(i)];
    // A 48-byte slot holds rotation at 0, translation at 16 and scale at 32; bytes 28 to 31 and 44
    // to 47 are skipped. The 12-byte copies rely on x, y and z lying next to each other in VECTOR.
    std::memcpy(&header.rotation, at, 16);
    std::memcpy(&header.translation.x, at + 16, 12);
    std::memcpy(&header.scale.x, at + 32, 12);
  }
}

void STREAM_ANIMATION::EncodeHeaders(const void* live, uint8_t* destination, uint32_t,
                                     KCORE::IMAGE_ENCODE_CONTEXT* context) {
  const auto* animation = static_cast<const STREAM_ANIMATION*>(live);
  // Without headers this stays 0, which DecodeHeaders takes as no block.
  uint32_t first = 0;
  uint32_t end = 0;
  if (!animation->m_headers.empty() && context != nullptr) {
    // Starting from zeros gives the unused bytes of each slot a fixed value, so equal poses encode
    // to equal bytes.
    std::vector<uint8_t> bytes(animation->m_headers.size() * HEADER_IMAGE_SIZE, 0);
    for (size_t i = 0; i < animation->m_headers.size(); ++i) {
      const STREAM_TRACK_HEADER& header = animation->m_headers[i];
      std::memcpy(bytes.data() + i * HEADER_IMAGE_SIZE, &header.rotation, 16);
      std::memcpy(bytes.data() + i * HEADER_IMAGE_SIZE + 16, &header.translation.x, 12);
      std::memcpy(bytes.data() + i * HEADER_IMAGE_SIZE + 32, &header.scale.x, 12);
    }
    // EncodeBlock sets both values, but only the first goes into the image; the length can be
    // worked out again from the track count.
    context->EncodeBlock(bytes.data(), static_cast<uint32_t>(bytes.size()), first, end);
  }
  std::memcpy(destination, &first, 4);
}

}  // namespace M3D
}  // namespace VYN
