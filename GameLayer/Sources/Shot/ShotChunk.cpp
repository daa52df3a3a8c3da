// "SHOT_CHK" versions 1 to 9: decoding (bounded by the chunk's bytes) and
// applying as each version says.
#include <cmath>
#include <cstring>
#include <vector>

#include "GameLayer/Sources/Shot/Shot.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCore/Sources/Stream/ByteCursor.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::SINT {

namespace {

using SHOT_CHUNK_READER = KCORE::BYTE_CURSOR;

// Named locals fix the read order: C++ leaves the order of argument evaluation open, so three
// reads inside one call could swap the components.
VECTOR ReadShotVector(SHOT_CHUNK_READER& in) {
  const float x = in.Float();
  const float y = in.Float();
  return VECTOR(x, y, in.Float());
}

// w, x, y, z.
QUATERNION ReadShotRotation(SHOT_CHUNK_READER& in) {
  // The scalar part comes first here, unlike the stored image of a key, which keeps x, y, z, w.
  const float w = in.Float();
  const float x = in.Float();
  const float y = in.Float();
  return QUATERNION(w, x, y, in.Float());
}

// Bytes of one key record by version.
uint32_t ShotKeyRecordSize(int32_t version) {
  // Each size is 40 shared bytes (position 12, rotation 16, three floats 12) plus the version's
  // tail: version 5 adds three floats, so 52. The sizes must agree with what ReadShotKey reads,
  // since DecodeChunk checks the key count against them before any key is read.
  switch (version) {
    case 1: return 44;
    case 2: return 48;
    case 3: return 44;
    case 4: return 52;
    case 5: return 52;
    case 6:
    case 7: return 48;
    case 8:
    case 9: return 56;
    default: return 0;
  }
}

// One key record; the key duration (versions 2 to 5) is returned apart.
SHOT_KEY ReadShotKey(SHOT_CHUNK_READER& in, int32_t version, float& keyDuration) {
  // Fields a version does not store keep the defaults of SHOT_KEY, such as straightness 0.8 before
  // version 5.
  SHOT_KEY key;
  key.position = ReadShotVector(in);
  key.rotation = ReadShotRotation(in);
  key.fov = in.Float();
  key.nearDistance = in.Float();
  key.farDistance = in.Float();
  keyDuration = 0.0f;
  switch (version) {
    // The value is read and dropped, so that the cursor stands at the next record.
    case 1: in.Float(); break;
    case 2:
      in.Float();
      keyDuration = in.Float();
      break;
    case 3: keyDuration = in.Float(); break;
    case 4:
      in.Float();
      key.bias = in.Float();
      keyDuration = in.Float();
      break;
    case 5:
      key.bias = in.Float();
      key.straightness = in.Float();
      keyDuration = in.Float();
      break;
    case 6:
    case 7:
      key.bias = in.Float();
      key.straightness = in.Float();
      break;
    default:
      key.bias = in.Float();
      key.tension = in.Float();
      key.continuity = in.Float();
      key.straightness = in.Float();
      break;
  }
  return key;
}

// A profile the time track can be built from.
bool IsUsableProfile(const std::vector<SHOT_SPEED_POINT>& points) {
  // Speeds 0 and 0.1 pass; 0 and 0, or 0.1 and -0.1, do not.
  if (points.size() < 2) return false;
  for (size_t i = 1; i < points.size(); ++i)
    if (points[i - 1].speed + points[i].speed == 0.0f) return false;
  return true;
}

}  // namespace

// Works on the given bytes and the output arguments alone, so a refusal leaves every shot as it
// was. An unknown version is refused before anything is read, with consumed at 0.
bool SHOT::DecodeChunk(int32_t version, const uint8_t* data, uint32_t size, SHOT_CHUNK& chunk, const char*& reason,
                       uint32_t* consumed) {
  reason = nullptr;
  if (consumed != nullptr) *consumed = 0;
  // Starts from defaults, so a chunk object used before carries nothing over and fields absent
  // from this version hold known values.
  chunk = SHOT_CHUNK();
  chunk.version = version;
  const uint32_t recordSize = ShotKeyRecordSize(version);
  if (recordSize == 0) {
    reason = "an unknown version";
    return false;
  }
  SHOT_CHUNK_READER in(data, size);
  // A refused body has taken the bytes read up to the fault (all of them
  // when it is cut short): what follows it is left to its reader.
  const auto refuse = [&](const char* why) {
    reason = why;
    if (consumed != nullptr)
      *consumed = in.Ok() ? static_cast<uint32_t>(in.Position()) : (data != nullptr ? size : 0);
    return false;
  };
  const int32_t count = in.Int();
  if (!in.Ok()) return refuse("cut short");
  if (count < 0) return refuse("a negative key count");
  // The product is taken in 64 bits: 100,000,000 keys of 56 bytes are 5,600,000,000, which would
  // wrap in 32. Checking before the reserve keeps a false count from asking for memory the body
  // cannot justify.
  if (!in.Fits(uint64_t(count) * recordSize)) return refuse("more keys than its bytes hold");
  chunk.keys.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    float keyDuration = 0.0f;
    chunk.keys.push_back(ReadShotKey(in, version, keyDuration));
    chunk.keyDurationSum += keyDuration;
  }
  if (version <= 5) {
    // Versions 1 and 2 hold two floats before the hermite flag and one flag after it; these are
    // read only to be passed over.
    if (version <= 2) {
      in.Float();
      in.Float();
      chunk.hermite = in.Bool();
      in.Bool();
    } else {
      chunk.hermite = in.Bool();
      if (version == 5) chunk.roundedCorners = in.Bool();
    }
  } else {
    const int32_t points = in.Int();
    // Ok is tested first so that a count which could not be read is not reported as negative.
    if (in.Ok() && points < 0) return refuse("a negative speed point count");
    if (!in.Fits(uint64_t(points) * 8)) return refuse("more speed points than its bytes hold");
    chunk.speedPoints.reserve(static_cast<size_t>(points));
    for (int32_t i = 0; i < points; ++i) {
      const float position = in.Float();
      chunk.speedPoints.push_back({position, in.Float()});
    }
    chunk.duration = in.Float();
    chunk.hermite = in.Bool();
    chunk.roundedCorners = in.Bool();
    if (version >= 7) {
      chunk.targetFollowing = in.Bool();
      for (float& f : chunk.positionFactors) f = in.Float();
      for (float& f : chunk.rotationFactors) f = in.Float();
    }
    if (version == 9) chunk.snapOnStart = in.Bool();
  }
  // Catches a body that ends anywhere in the fields read since the last check, which are not
  // tested one by one.
  if (!in.Ok()) return refuse("cut short");
  if (consumed != nullptr) *consumed = static_cast<uint32_t>(in.Position());
  return true;
}

void SHOT::ApplyChunk(const SHOT_CHUNK& chunk) {
  const int32_t version = chunk.version;
  // From version 6 a chunk replaces keys and speed points; versions 1 to 5 append their keys to
  // those the shot already has.
  if (version >= 6) {
    m_keys.clear();
    m_speedPoints.clear();
  }
  // Needed even when the chunk holds no keys: the lists may just have been emptied, and the loop
  // below would then report nothing.
  KeysChanged();
  for (const SHOT_KEY& key : chunk.keys) AddKey(key);
  m_curvesBuilt = false;
  m_hermite = chunk.hermite;
  if (version <= 5) {
    if (version == 5) m_roundedCorners = chunk.roundedCorners;
    if (version == 1) return;
    // The key durations become the speed profile: a profile of two points
    // then lasts their sum.
    const float total = chunk.keyDurationSum;
    if (!std::isfinite(total)) {
      Warn("\"SHOT_CHK\"", "key durations whose sum is not finite; the duration and speed profile stay");
      return;
    }
    m_duration = total;
    if (GetKeyCount() < 2) return;
    if (total == 0.0f) {
      Warn("\"SHOT_CHK\"", "key durations summing to 0; the speed profile stays");
      return;
    }
    if (m_speedPoints.size() < 2) {
      Warn("\"SHOT_CHK\"", "key durations for a shot of fewer than two speed points; the default profile serves");
      ResetDefaultSpeedPoints();
    }
    // GetDuration rebuilds the time track and overwrites m_duration with its last time, which is
    // why the total is stored again on both ways out below.
    const float current = GetDuration();
    // Time goes inversely with speed: a profile lasting 2000 ms with a total of 4000 gives factor
    // 2, so speeds of 0.1 become 0.05 and the same path takes 4000 ms. Only the first two points
    // are scaled.
    const float factor = total / current;
    // Tested before any speed is touched, since dividing by a zero or infinite factor would spoil
    // the profile.
    if (!(current > 0.0f) || !std::isfinite(current) || !std::isfinite(factor) || factor == 0.0f) {
      Warn("\"SHOT_CHK\"", "key durations the speed profile cannot be scaled to; the speed profile stays");
      m_duration = total;
      return;
    }
    m_speedPoints[0]->speed /= factor;
    m_speedPoints[1]->speed /= factor;
    // The speeds were written directly, so the kept time track must be marked stale by hand.
    SpeedPointsChanged();
    m_duration = total;
    return;
  }
  if (IsUsableProfile(chunk.speedPoints)) {
    for (const SHOT_SPEED_POINT& point : chunk.speedPoints) AddSpeedPoint(point.position, point.speed);
  } else {
    Warn("\"SHOT_CHK\"",
         "a speed profile of fewer than two points or with two neighbouring speeds summing to 0; the default "
         "profile serves");
    ResetDefaultSpeedPoints();
  }
  m_duration = chunk.duration;
  m_roundedCorners = chunk.roundedCorners;
  // Version 6 leaves target following and its factors as the shot had them; versions before 9
  // likewise leave snap on start.
  if (version >= 7) {
    m_targetFollowing = chunk.targetFollowing;
    SetPositionFollowFactors(chunk.positionFactors[0], chunk.positionFactors[1], chunk.positionFactors[2]);
    SetRotationFollowFactors(chunk.rotationFactors[0], chunk.rotationFactors[1], chunk.rotationFactors[2]);
  }
  if (version == 9) m_snapOnStart = chunk.snapOnStart;
}

template <int32_t VERSION>
void SHOT::ReadChunk(KCORE::IO_STREAM* stream, void* instance) {
  auto* shot = KCOM::OfClass<SHOT>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (shot == nullptr || stream == nullptr) return;
  const int32_t start = stream->GetPos();
  // This takes everything left in the stream, beyond the body too, so the position saved above is
  // needed to step back: start 100 with 164 bytes consumed resumes at 264.
  const std::vector<uint8_t> bytes = KCORE::ReadRemainingBytes(stream);
  SHOT_CHUNK chunk;
  const char* reason = nullptr;
  uint32_t consumed = 0;
  const bool decoded = DecodeChunk(VERSION, bytes.data(), static_cast<uint32_t>(bytes.size()), chunk, reason, &consumed);
  // What follows the body (the fields of an object the shot is embedded
  // in, or its next chunk) is left to its reader, whether the body is taken
  // or refused.
  stream->SeekTo(start + static_cast<int32_t>(consumed));
  if (!decoded) {
    const COM_HANDLE* handle = shot->GetHandle();
    LogWarning("SHOT %d : \"SHOT_CHK\" version %d is refused (%s); the shot keeps its keys and settings",
               handle != nullptr ? handle->GetObjectId() : 0, VERSION, reason);
    return;
  }
  // Reached only with a completely decoded body, so a shot is never left half changed by a refused
  // one.
  shot->ApplyChunk(chunk);
}

// The template is defined in this source file, so other files can link only to the versions
// instantiated here. A new version needs a line here as well as its record size and its decoding.
template void SHOT::ReadChunk<1>(KCORE::IO_STREAM*, void*);
template void SHOT::ReadChunk<2>(KCORE::IO_STREAM*, void*);
template void SHOT::ReadChunk<3>(KCORE::IO_STREAM*, void*);
template void SHOT::ReadChunk<4>(KCORE::IO_STREAM*, void*);
template void SHOT::ReadChunk<5>(KCORE::IO_STREAM*, void*);
template void SHOT::ReadChunk<6>(KCORE::IO_STREAM*, void*);
template void SHOT::ReadChunk<7>(KCORE::IO_STREAM*, void*);
template void SHOT::ReadChunk<8>(KCORE::IO_STREAM*, void*);
template void SHOT::ReadChunk<9>(KCORE::IO_STREAM*, void*);

}  // namespace VYN::SINT
