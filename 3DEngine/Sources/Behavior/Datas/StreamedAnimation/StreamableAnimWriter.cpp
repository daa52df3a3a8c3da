/*
 * Turns tracks into the key blocks of a streamed animation, one time range at a time.
 * PrepareHeader settles the track and frame counts first; a partition write then cuts each track
 * to its range and hands the cuts to STREAM_TRACK::Write in track order. Keys come from the
 * source's tracks or, without a source, from the animation's own blocks joined back into a
 * temporary track. Ranges arrive in seconds and are converted to frames for cutting. The cuts of
 * the latest range stay in m_cutTracks until the next range replaces them.
 */
#include "3DEngine/Sources/Behavior/Datas/StreamedAnimation/StreamableAnimWriter.h"

#include <algorithm>
#include <cmath>

#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"
#include "3DEngine/Sources/Behavior/TrackAnim/TrackData.h"
#include "KernelCore/Sources/Math/Scalar.h"
#include "KernelCore/Sources/Stream/MemStream.h"

namespace VYN::M3D {

namespace {

// Keys closer than this (frames) are one key.
constexpr float SAME_KEY_TIME = 1e-6f;

STREAM_KEY MakeStreamKey(float time) {
  STREAM_KEY key{};
  key.time = time;
  return key;
}

// Stored order is x, y, z, w, while QUATERNION's constructor takes w first. TrackFromBlocks and
// the samplers undo this order when they read, so all of them must change together.
void SetRotationValue(STREAM_KEY& key, const QUATERNION& q) {
  key.value[0] = q.x;
  key.value[1] = q.y;
  key.value[2] = q.z;
  key.value[3] = q.w;
}

void SetPositionValue(STREAM_KEY& key, const VECTOR& v) {
  key.value[0] = v.x;
  key.value[1] = v.y;
  key.value[2] = v.z;
  key.value[3] = 0.0f;
}

// One key list cut to [first, last] frames: the source evaluated at the
// start, its keys inside (time + shift), the source evaluated at the end.
// value(j, key) fills key j's value, time(j) gives its time, at(t, key)
// fills the source's value at time t (its own time line).
template <typename TIME, typename VALUE, typename AT>
std::vector<STREAM_KEY> CutKeys(int32_t count, const TIME& time, const VALUE& value, const AT& at, float first,
                                float last, float shift) {
  std::vector<STREAM_KEY> keys;
  // A channel without keys stays empty instead of getting a start and an end key, so sampling it
  // later yields the identity or the zero vector.
  if (count <= 0) return keys;
  STREAM_KEY start = MakeStreamKey(first);
  // The stored key carries the shifted time, but the source is asked on its own time line: with
  // first = 60 and shift = 30 it is evaluated at 30 and stored at 60.
  at(first - shift, start);
  keys.push_back(start);
  for (int32_t j = 0; j < count; ++j) {
    const float t = time(j) + shift;
    // Stopping here relies on the source keys being in ascending time.
    if (t > last) break;
    // The last kept key is at first the start key, so this one test drops keys before the range as
    // well as near duplicates. Written as a negation, it also skips a NaN time. With first = 10,
    // last = 15 and source keys at 4, 10 and 12, the result is 10, 12, 15.
    if (!(t > keys.back().time + SAME_KEY_TIME)) continue;
    STREAM_KEY key = MakeStreamKey(t);
    value(j, key);
    keys.push_back(key);
  }
  // No end key is added when a source key already lies at the end, or when the range has no
  // length; the start key then stands alone.
  if (last > keys.back().time + SAME_KEY_TIME) {
    STREAM_KEY end = MakeStreamKey(last);
    at(last - shift, end);
    keys.push_back(end);
  }
  return keys;
}

}  // namespace

STREAMABLE_ANIM_WRITER::STREAMABLE_ANIM_WRITER(float totalLength, float partitionLength, const COM_INSTANCE& object,
                                               const COM_INSTANCE& offsetTable)
    : STREAMABLE_PARTITION_WRITER(totalLength, partitionLength, object, offsetTable) {}

// Letting go of the source in the body releases it before any member or the base class is
// destroyed.
STREAMABLE_ANIM_WRITER::~STREAMABLE_ANIM_WRITER() { m_source = COM_INSTANCE(); }

// Also null when the source is set but is not an ANIM_PC; callers then fall back on the blocks.
ANIM_PC* STREAMABLE_ANIM_WRITER::Source() const {
  return m_source.IsNull() ? nullptr : dynamic_cast<ANIM_PC*>(m_source.GetCommunicator(0));
}

STREAM_ANIMATION* STREAMABLE_ANIM_WRITER::Animation() const {
  return dynamic_cast<STREAM_ANIMATION*>(GetStreamable());
}

void STREAMABLE_ANIM_WRITER::PrepareHeader() {
  // WriteCut and WriteEmpty test this flag, so a partition written without WritePartitions still
  // finds valid counts.
  m_headerPrepared = true;
  STREAM_ANIMATION* animation = Animation();
  const ANIM_PC* source = Source();
  float rate = STREAM_ANIMATION_FRAME_RATE;
  if (source != nullptr) {
    // Only tracks that exist are written.
    m_trackCount = static_cast<int32_t>(std::min(source->GetNbTracks(), source->GetTrackArraySize()));
    m_frameCount = static_cast<int32_t>(source->GetNbFrames());
    rate = source->GetFrameRate();
    std::vector<STREAM_TRACK_HEADER> headers(static_cast<size_t>(std::max(m_trackCount, 0)));
    for (int32_t i = 0; i < m_trackCount; ++i) {
      // A null track keeps a default header, so that header indices still match track indices.
      if (const TRACK_DATA* track = source->GetTrack(i)) {
        headers[static_cast<size_t>(i)].rotation = track->GetBaseRotation();
        headers[static_cast<size_t>(i)].translation = track->GetBaseTranslation();
      }
    }
    if (animation != nullptr) animation->SetTrackHeaders(std::move(headers));
  } else if (animation != nullptr) {
    // Without a source the existing headers are left alone, and the count is limited to the tracks
    // that have one.
    m_trackCount = std::max(std::min(animation->GetNbTracks(), animation->GetTrackHeaderCount()), 0);
    m_frameCount = animation->GetNbFrames();
    rate = animation->GetFrameRate();
  }
  // The length being written decides the frame count, with any fraction cut off: 2.5 s at a rate
  // of 30 gives 75 frames.
  m_frameCount = static_cast<int32_t>(TruncateToInt64(double(GetTotalLength()) * rate));
  if (animation != nullptr) {
    animation->SetNbFrames(m_frameCount);
    animation->SetNbTracks(m_trackCount);
  }
}

TRACK_DATA STREAMABLE_ANIM_WRITER::TrackFromBlocks(int32_t i, float start, float end) {
  TRACK_DATA track;
  STREAM_ANIMATION* animation = Animation();
  if (animation == nullptr) return track;
  std::vector<ROTATION_KEY> rotations;
  std::vector<TRANSLATION_KEY> positions;
  const int32_t first = animation->GetPartitionIndexAtTime(start);
  const int32_t last = animation->GetPartitionIndexAtTime(end);
  for (int32_t k = first; k <= last; ++k) {
    bool available = false;
    KCORE::STREAM_BLOCK* block = animation->GetBlock(k, false, available);
    // A partition whose block is not at hand contributes no keys; the track is then joined across
    // the gap.
    if (block == nullptr) continue;
    if (const STREAM_TRACK* record = static_cast<ANIM_BLOCK*>(block)->GetTrack(i)) {
      for (int32_t j = 0; j < record->GetRotationCount(); ++j) {
        const STREAM_KEY key = record->GetRotationKey(j);
        // Neighbouring blocks both hold a key at their common boundary, one as its end and the
        // other as its start. The first is kept, so the joined times strictly ascend.
        if (!rotations.empty() && !(key.time > rotations.back().time + SAME_KEY_TIME)) continue;
        rotations.push_back({QUATERNION(key.value[3], key.value[0], key.value[1], key.value[2]), key.time});
      }
      for (int32_t j = 0; j < record->GetPositionCount(); ++j) {
        const STREAM_KEY key = record->GetPositionKey(j);
        if (!positions.empty() && !(key.time > positions.back().time + SAME_KEY_TIME)) continue;
        positions.push_back({VECTOR(key.value[0], key.value[1], key.value[2]), key.time});
      }
    }
    // Only the reference taken here is given back.
    animation->UnloadPartition(k);
  }
  track.SetRotationKeys(rotations);
  track.SetTranslationKeys(positions);
  return track;
}

void STREAMABLE_ANIM_WRITER::CutTrack(int32_t i, float start, float end) {
  const float offset = GetStartOffset();
  ANIM_PC* source = Source();
  TRACK_DATA fromBlocks;
  const TRACK_DATA* track = nullptr;
  if (source != nullptr) {
    track = source->GetTrack(i);
  } else {
    // The blocks are on the animation's own time line, so the offset is taken off here in seconds,
    // as CutKeys takes it off in frames. The joined track is a local of this method because the
    // pointer must stay valid until both channels are cut.
    fromBlocks = TrackFromBlocks(i, start - offset, end - offset);
    track = &fromBlocks;
  }
  const float shift = offset * STREAM_ANIMATION_FRAME_RATE;
  const float first = start * STREAM_ANIMATION_FRAME_RATE;
  const float last = end * STREAM_ANIMATION_FRAME_RATE;
  CUT_TRACK cut;
  if (track != nullptr) {
    TRACK_CURSOR rotationCursor;
    TRACK_CURSOR positionCursor;
    cut.rotations = CutKeys(
        track->GetRotationKeyCount(), [&](int32_t j) { return track->GetRotationTime(j); },
        [&](int32_t j, STREAM_KEY& key) { SetRotationValue(key, track->GetRotationKey(j)); },
        [&](float t, STREAM_KEY& key) {
          QUATERNION q;
          track->GetRotationAt(t, q, &rotationCursor);
          SetRotationValue(key, q);
        },
        first, last, shift);
    cut.positions = CutKeys(
        track->GetTranslationKeyCount(), [&](int32_t j) { return track->GetTranslationTime(j); },
        [&](int32_t j, STREAM_KEY& key) { SetPositionValue(key, track->GetTranslationKey(j)); },
        [&](float t, STREAM_KEY& key) {
          VECTOR v;
          track->GetTranslationAt(t, v, &positionCursor);
          SetPositionValue(key, v);
        },
        first, last, shift);
  }
  // A missing track still adds an empty cut; otherwise later tracks would move down one index and
  // the count written by WriteCut would be short.
  m_cutTracks.push_back(std::move(cut));
}

void STREAMABLE_ANIM_WRITER::CutAllTracks(float start, float end) {
  m_cutTracks.clear();
  for (int32_t i = 0; i < m_trackCount; ++i) CutTrack(i, start, end);
}

bool STREAMABLE_ANIM_WRITER::WritePartitions() {
  // Prepared again even if already done, so the header follows the source set at this moment.
  PrepareHeader();
  return STREAMABLE_PARTITION_WRITER::WritePartitions();
}

void STREAMABLE_ANIM_WRITER::WriteCut(KCORE::IO_STREAM& stream, float start, float end) {
  if (!m_headerPrepared) PrepareHeader();
  CutAllTracks(start, end);
  stream.PutInt(static_cast<int32_t>(m_cutTracks.size()));
  for (const CUT_TRACK& cut : m_cutTracks) STREAM_TRACK::Write(stream, cut.rotations, cut.positions);
}

void STREAMABLE_ANIM_WRITER::WritePartitionData(KCORE::IO_STREAM& stream, int32_t k, float duration) {
  float start = 0.0f;
  float end = 0.0f;
  GetPartitionTimes(k, start, end);
  // The range ends where the caller's duration says, not at the end time the partition table
  // gives.
  WriteCut(stream, start, start + duration);
}

void STREAMABLE_ANIM_WRITER::WriteFromBlocks(KCORE::IO_STREAM& stream, int32_t k, float duration) {
  // The same path serves both cases, since CutTrack itself turns to the blocks when there is no
  // source.
  WritePartitionData(stream, k, duration);
}

void STREAMABLE_ANIM_WRITER::WriteEmpty(KCORE::IO_STREAM& stream, float) {
  if (!m_headerPrepared) PrepareHeader();
  stream.PutInt(std::max(m_trackCount, 0));
  // Each track gets a record even here, so the layout matches that of a partition with keys.
  for (int32_t i = 0; i < m_trackCount; ++i) STREAM_TRACK::Write(stream, {}, {});
}

}  // namespace VYN::M3D
