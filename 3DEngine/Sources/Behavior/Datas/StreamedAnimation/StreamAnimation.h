#pragma once
// Streamed keyframe animation.
//
// M3D::STREAM_ANIMATION (class id 2098, a streamable): a skeletal clip whose
// keys come partition by partition while it plays. "SA_H" (version 1, or the
// same content inside "STREAMAB") gives its frame count, its rate and one
// rest pose per track (STREAM_TRACK_HEADER); the animation owns that array
// and replaces it on a second read. Each partition that arrives becomes an
// ANIM_BLOCK read in place: its track records point straight into the
// partition's data, which the object model keeps 16-byte aligned.
// Stream seconds are frames / 30 whatever the header's rate says.
//
// Block data (little-endian): int32 track count T, then T records of {int32
// rotation count R, position count P, third count, fourth count; zero bytes
// up to the next 16-byte boundary; R rotation keys {x, y, z, w, time, 12
// zero bytes}; P position keys {x, y, z, 0, time, 12 zero bytes}; third
// entries of 32 bytes; fourth entries of 8 bytes}. Keys are in ascending time
// order and the writer puts one at the block's start and one at its end.
// Counts that the block's bytes cannot hold are refused (reported): the
// block keeps the records read whole, and tracks beyond them evaluate to
// identity.
//
// M3D::STREAM_ANIMATION_OFFSET (class id 2111): its partition-offset table.
//
// Stored image of the animation (32-bit layout, 128 bytes): the streamable
// (100), frame count 100, track count 104, header array pointer 108 (48
// bytes per header: rotation x, y, z, w, translation, scale in 16-byte
// slots), frame rate 112, name 116. Main thread only.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/Streaming/OffsetPartition.h"
#include "KernelCom/Sources/Streaming/Streamable.h"
#include "KernelCore/Sources/Math/Quaternion.h"
#include "KernelCore/Sources/Math/Vector.h"
#include "KernelCore/Sources/Streaming/StreamBlock.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {

struct TRACK_ARC_CACHE;
struct TRACK_CURSOR;
namespace KCORE {
class IMAGE_DECODE_CONTEXT;
class IMAGE_ENCODE_CONTEXT;
class IMAGE_LAYOUT;
}  // namespace KCORE

// Stream seconds per frame of a streamed skeletal animation.
constexpr float STREAM_ANIMATION_FRAME_RATE = 30.0f;

struct STREAM_TRACK_HEADER {
  QUATERNION rotation;
  VECTOR translation{0.0f, 0.0f, 0.0f};
  VECTOR scale{1.0f, 1.0f, 1.0f};
};

// A key as it lies in block data (32 bytes).
struct STREAM_KEY {
  float value[4];
  float time;
  float zero[3];
};
static_assert(sizeof(STREAM_KEY) == 32);

// One track of one block: a view into the block's data.
class STREAM_TRACK {
 public:
  static constexpr int32_t HEADER_SIZE = 16;
  static constexpr int32_t KEY_SIZE = 32;
  static constexpr int32_t FOURTH_ENTRY_SIZE = 8;

  // Reads the record at p (the data ends at end); the next record's start,
  // or null (the track left empty) when the record does not fit.
  const uint8_t* Read(const uint8_t* p, const uint8_t* end);
  // Writes a record: counts, zero bytes up to the next 16-byte position of
  // the stream, rotation keys (x, y, z, w), position keys (x, y, z).
  static void Write(KCORE::IO_STREAM& stream, const std::vector<STREAM_KEY>& rotations,
                    const std::vector<STREAM_KEY>& positions);

  // Identity with no keys; the end keys outside their times. With an arc
  // cache, the same bits.
  void GetRotation(QUATERNION& out, TRACK_CURSOR& cursor, float t, TRACK_ARC_CACHE* arcs = nullptr) const;
  // (0, 0, 0) with no keys.
  void GetPosition(VECTOR& out, TRACK_CURSOR& cursor, float t) const;
  void GetTransform(QUATERNION& rotation, VECTOR& position, TRACK_CURSOR& cursor, float t,
                    TRACK_ARC_CACHE* arcs = nullptr) const;
  // The same, in line (StreamTrackSampling.h): for the players that sample
  // every track every frame.
  void SampleRotation(QUATERNION& out, TRACK_CURSOR& cursor, float t, TRACK_ARC_CACHE* arcs) const;
  void SamplePosition(VECTOR& out, TRACK_CURSOR& cursor, float t) const;
  void SampleTransform(QUATERNION& rotation, VECTOR& position, TRACK_CURSOR& cursor, float t,
                       TRACK_ARC_CACHE* arcs) const;

  int32_t GetRotationCount() const { return m_rotationCount; }
  int32_t GetPositionCount() const { return m_positionCount; }
  // Key i of a list (i within its count), copied out of the data.
  STREAM_KEY GetRotationKey(int32_t i) const;
  STREAM_KEY GetPositionKey(int32_t i) const;

 private:
  int32_t m_rotationCount = 0;
  int32_t m_positionCount = 0;
  int32_t m_thirdCount = 0;
  int32_t m_fourthCount = 0;
  const uint8_t* m_rotations = nullptr;
  const uint8_t* m_positions = nullptr;
  const uint8_t* m_third = nullptr;
  const uint8_t* m_fourth = nullptr;
  // The times of the first and last key of each list, read with the record:
  // a sample outside them takes an end key without looking at the data.
  float m_rotationTimes[2] = {0.0f, 0.0f};
  float m_positionTimes[2] = {0.0f, 0.0f};
};

namespace M3D {

class ANIM_BLOCK : public KCORE::STREAM_BLOCK {
 public:
  using STREAM_BLOCK::STREAM_BLOCK;
  ~ANIM_BLOCK() override;

  // Animation blocks are cut again from their tracks, never copied: nothing.
  int32_t Write(KCORE::IO_STREAM& stream, float start, float end, float duration, bool gap, bool full,
                bool raw) override {
    return 0;
  }
  // The track count and records of the block's data. False (reported) when
  // the data breaks off: the records read whole are kept.
  bool ReadTracks();
  int32_t GetTrackCount() const { return static_cast<int32_t>(m_tracks.size()); }
  // Null outside the records read.
  const STREAM_TRACK* GetTrack(int32_t i) const {
    return i >= 0 && static_cast<size_t>(i) < m_tracks.size() ? &m_tracks[static_cast<size_t>(i)] : nullptr;
  }

 private:
  std::vector<STREAM_TRACK> m_tracks;
};

class STREAM_ANIMATION : public KCOM::STREAMABLE {
 public:
  static constexpr int32_t CLASS_ID = 2098;
  static constexpr uint32_t FRAME_COUNT_OFFSET = 100;
  static constexpr uint32_t TRACK_COUNT_OFFSET = 104;
  static constexpr uint32_t HEADERS_OFFSET = 108;
  static constexpr uint32_t FRAME_RATE_OFFSET = 112;
  static constexpr uint32_t NAME_OFFSET = 116;
  static constexpr uint32_t IMAGE_SIZE = 128;
  static constexpr uint32_t HEADER_IMAGE_SIZE = 48;

  STREAM_ANIMATION(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~STREAM_ANIMATION() override;

  // ---- streamable slots ----
  KCOM::STREAMABLE_PARTITION_WRITER* CreatePartitionWriter() override;
  KCORE::STREAM_BLOCK* CreateBlock(int32_t k, float startTime, float endTime, const uint8_t* data,
                                   int32_t size) override;
  // "SA_H": a header count beyond the stream's bytes is refused (reported)
  // and changes nothing.
  void ReadStreamHeader(KCORE::IO_STREAM& stream) override;
  void WriteStreamHeader(KCORE::IO_STREAM& stream) const;

  int32_t GetNbFrames() const { return m_frameCount; }
  void SetNbFrames(int32_t count) { m_frameCount = count; }
  int32_t GetNbTracks() const { return m_trackCount; }
  void SetNbTracks(int32_t count) { m_trackCount = count; }
  float GetFrameRate() const { return m_frameRate; }
  void SetFrameRate(float rate) { m_frameRate = rate; }
  // Header i, null outside the array.
  const STREAM_TRACK_HEADER* GetTrackHeader(int32_t i) const;
  int32_t GetTrackHeaderCount() const { return static_cast<int32_t>(m_headers.size()); }
  // Takes the array (the animation owns it).
  void SetTrackHeaders(std::vector<STREAM_TRACK_HEADER> headers) { m_headers = std::move(headers); }
  const VYN_STRING& GetName() const { return m_name; }
  void SetName(const VYN_STRING& name) { m_name = name; }

  static void ReadHeaderChunk(KCORE::IO_STREAM* stream, void* instance);
  static KCOM::COMMUNICATOR_PARTITION_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  static void DecodeHeaders(void* live, const uint8_t* source, uint32_t width, KCORE::IMAGE_DECODE_CONTEXT* context);
  static void EncodeHeaders(const void* live, uint8_t* destination, uint32_t width,
                            KCORE::IMAGE_ENCODE_CONTEXT* context);

  int32_t m_frameCount = 0;
  int32_t m_trackCount = 0;
  std::vector<STREAM_TRACK_HEADER> m_headers;
  float m_frameRate = 30.0f;
  VYN_STRING m_name;
};

class STREAM_ANIMATION_OFFSET : public KCOM::OFFSET_PARTITION {
 public:
  static constexpr int32_t CLASS_ID = 2111;
  using OFFSET_PARTITION::OFFSET_PARTITION;
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
};

}  // namespace M3D
}  // namespace VYN
