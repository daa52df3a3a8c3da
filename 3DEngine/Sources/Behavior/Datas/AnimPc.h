#pragma once
// M3D::ANIM_PC (class id 2033): a keyframe clip loaded whole, one TRACK_DATA
// per animated node or bone (track 0 is the root), its length in frames and
// its rate. Read from "ANIMPARM" (versions 1 and 2: counts, flag, rate and,
// in 2, the name) and "TRACKDAT" (version 1: one track body per track of the
// count "ANIMPARM" gave), or from a databank image.
//
// The clip is shared by every player: it holds no play state. Track
// wrappers sample its tracks with their own cursors; the root operations
// below sample with a cursor of their own, so they never disturb a player.
// Copies of the object (a second instance of the same stored object) share
// the track array; the last one frees it.
//
// Damaged data: a "TRACKDAT" cut short keeps the tracks read whole (the
// track count becomes their number) and reports the rest; a track index
// outside the array answers null. Main thread only.
//
// Stored image (32-bit layout, 64 bytes): the communicator header (20), name
// 20, track array pointer 32 (TRACK_DATA::IMAGE_SIZE bytes per track, each
// pointing at its key arrays), frame count 36, track count 40, frame rate
// 44, flag 48, second text 52.

#include <cstdint>
#include <memory>
#include <vector>

#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {

struct QUATERNION;
struct QUATERNION_VECTOR;
struct VECTOR;
class TRACK_DATA;
namespace KCORE {
class IMAGE_DECODE_CONTEXT;
class IMAGE_ENCODE_CONTEXT;
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE

namespace M3D {

class ANIM_PC : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 2033;
  static constexpr int32_t METHOD_GET_NB_FRAMES = 16;
  static constexpr int32_t METHOD_GET_ROOT_TRANSLATION = 17;
  static constexpr int32_t METHOD_GET_ROOT_HEADING = 18;
  static constexpr int32_t METHOD_GET_ROOT_PITCH = 19;
  static constexpr int32_t METHOD_GET_ROOT_ROLL = 20;
  static constexpr uint32_t NAME_OFFSET = 20;
  static constexpr uint32_t TRACKS_OFFSET = 32;
  static constexpr uint32_t FRAME_COUNT_OFFSET = 36;
  static constexpr uint32_t TRACK_COUNT_OFFSET = 40;
  static constexpr uint32_t FRAME_RATE_OFFSET = 44;
  static constexpr uint32_t FLAG_OFFSET = 48;
  static constexpr uint32_t SECOND_TEXT_OFFSET = 52;
  static constexpr uint32_t IMAGE_SIZE = 64;

  ANIM_PC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~ANIM_PC() override;

  // Nothing to resolve: the clip refers to no other object.
  void InstanciateReferences(int32_t value) override {}

  // ---- clip ----
  uint32_t GetNbFrames() const { return m_frameCount; }
  uint32_t GetNbTracks() const { return m_trackCount; }
  float GetFrameRate() const { return m_frameRate; }
  void SetNbFrames(uint32_t count) { m_frameCount = count; }
  // Stores the count; the track array is not changed (GetTrack still answers
  // within the array only).
  void SetNbTracks(uint32_t count) { m_trackCount = count; }
  void SetFrameRate(float rate) { m_frameRate = rate; }
  // Track i, null outside the array.
  TRACK_DATA* GetTrack(int32_t i) const;
  // The tracks the array holds (the count, unless SetNbTracks changed it).
  uint32_t GetTrackArraySize() const;
  // Replaces the track array (tools and tests); the track count follows.
  void SetTracks(std::vector<TRACK_DATA> tracks);
  const VYN_STRING& GetName() const { return m_name; }
  void SetName(const VYN_STRING& name) { m_name = name; }
  const VYN_STRING& GetSecondText() const { return m_secondText; }
  void SetSecondText(const VYN_STRING& text) { m_secondText = text; }
  bool GetFlag() const { return m_flag != 0; }

  // ---- root (track 0) ----
  // Base pose composed with the sampled pose; the base pose for t < 0;
  // identity without tracks.
  QUATERNION_VECTOR& GetRootTransformAt(QUATERNION_VECTOR& out, float t) const;
  // t < 0 means the end of the clip; zero without tracks.
  VECTOR& GetRootTranslationAt(VECTOR& out, bool throughBase, float t) const;
  // Radians; 0 without tracks.
  float GetRootHeadingAt(bool throughBase, float t) const;
  float GetRootPitchAt(bool throughBase, float t) const;
  float GetRootRollAt(bool throughBase, float t) const;
  QUATERNION& GetRootBaseRotation(QUATERNION& out) const;
  // Leaves out unchanged without tracks.
  VECTOR& GetRootBaseTranslation(VECTOR& out) const;

  // ---- script methods 16 to 20 ----
  // words: the argument block (int frame, then a one-byte bool); result:
  // the caller's storage (int, three floats or a float).
  void CallMethod(int32_t number, const void* arguments, void* result) const;

  // ---- chunks ----
  static void ReadParametersV1(KCORE::IO_STREAM* stream, void* instance);
  static void ReadParametersV2(KCORE::IO_STREAM* stream, void* instance);
  static void ReadTracksV1(KCORE::IO_STREAM* stream, void* instance);
  // The chunks' content as the readers take it (fixtures and tools).
  void WriteParameters(KCORE::IO_STREAM& stream, int32_t version) const;
  void WriteTracks(KCORE::IO_STREAM& stream) const;

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  enum class ROOT_ANGLE { HEADING, PITCH, ROLL };
  float GetRootAngleAt(ROOT_ANGLE which, bool throughBase, float t) const;
  void ReadParameters(KCORE::IO_STREAM& stream, int32_t version);
  static void DecodeTracks(void* live, const uint8_t* source, uint32_t width, KCORE::IMAGE_DECODE_CONTEXT* context);
  static void EncodeTracks(const void* live, uint8_t* destination, uint32_t width,
                           KCORE::IMAGE_ENCODE_CONTEXT* context);

  VYN_STRING m_name;
  std::shared_ptr<std::vector<TRACK_DATA>> m_tracks;
  uint32_t m_frameCount = 0;
  uint32_t m_trackCount = 0;
  float m_frameRate = 30.0f;
  uint8_t m_flag = 0;
  VYN_STRING m_secondText;
};

}  // namespace M3D
}  // namespace VYN
