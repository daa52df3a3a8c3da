/*
 * Builds chunk bytes in memory and feeds them to the readers under test. A test fills a TRACK_BODY
 * or calls AnimParameters, turns the result into bytes and passes them to ReadChunk for a whole
 * object or to ReadTrack for a single track. The field order written here has to match what the
 * readers expect, as nothing in the bytes names a field.
 */
#pragma once
// Shared by the animation data tests: track bodies, "ANIMPARM" and
// "TRACKDAT" contents written as the readers take them, and clips built from
// authoring keys.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"
#include "3DEngine/Sources/Behavior/TrackAnim/TrackData.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Tests/ComTestSupport.h"
#include "KernelCore/Sources/Math/Quaternion.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "TestKit/Sources/ObjectData.h"

namespace VYN::TEST {

// A track body: keys as (time, value) and the base pose.
struct TRACK_BODY {
  std::vector<std::pair<float, QUATERNION>> rotations;
  std::vector<std::pair<float, VECTOR>> translations;
  std::vector<std::pair<float, VECTOR>> scales;
  std::vector<TRACK_MARKER> markers;
  // Number of float pairs written between the scales and the markers; their values are fixed
  // fillers.
  int32_t legacyPairs = 0;
  QUATERNION baseRotation;
  VECTOR baseTranslation{0.0f, 0.0f, 0.0f};

  // Each list is preceded by its count, also when it is empty. Quaternions go out with w first,
  // and the base pose closes the body.
  BYTES Bytes() const {
    BYTES b;
    b.Int(static_cast<int32_t>(rotations.size()));
    for (const auto& [t, q] : rotations) b.Float(t).Float(q.w).Float(q.x).Float(q.y).Float(q.z);
    b.Int(static_cast<int32_t>(translations.size()));
    for (const auto& [t, v] : translations) b.Float(t).Float(v.x).Float(v.y).Float(v.z);
    b.Int(static_cast<int32_t>(scales.size()));
    for (const auto& [t, v] : scales) b.Float(t).Float(v.x).Float(v.y).Float(v.z);
    b.Int(legacyPairs);
    for (int32_t i = 0; i < legacyPairs; ++i) b.Float(1.0f).Float(2.0f);
    b.Int(static_cast<int32_t>(markers.size()));
    for (const TRACK_MARKER& m : markers) b.Float(m.time).Int(m.code);
    b.Float(baseRotation.w).Float(baseRotation.x).Float(baseRotation.y).Float(baseRotation.z);
    b.Float(baseTranslation.x).Float(baseTranslation.y).Float(baseTranslation.z);
    return b;
  }
};

inline BYTES AnimParameters(uint32_t frames, uint32_t tracks, uint8_t flag = 0, float rate = 30.0f) {
  return BYTES().Int(static_cast<int32_t>(frames)).Int(static_cast<int32_t>(tracks)).Byte(flag).Float(rate);
}

// Reads bytes through a chunk reader of the class.
template <typename T>
void ReadChunk(void (*reader)(KCORE::IO_STREAM*, void*), T& object, const std::vector<uint8_t>& bytes) {
  // The stream gets a pointer to this private copy, valid only during the call, so a reader must
  // copy what it keeps.
  std::vector<uint8_t> copy = bytes;
  KCORE::MEM_STREAM stream(copy.empty() ? nullptr : copy.data(), static_cast<int32_t>(copy.size()));
  // The reader takes a void pointer, which carries no type to adjust by, so the object is first
  // converted to its COMMUNICATOR base.
  reader(&stream, static_cast<KCOM::COMMUNICATOR*>(&object));
}

inline TRACK_DATA ReadTrack(const TRACK_BODY& body) {
  std::vector<uint8_t> bytes = body.Bytes().Get();
  KCORE::MEM_STREAM stream(bytes.data(), static_cast<int32_t>(bytes.size()));
  TRACK_DATA track;
  EXPECT_TRUE(track.Read(stream));
  return track;
}

inline QUATERNION AboutY(float degrees) {
  return QUATERNION(VECTOR(0.0f, 1.0f, 0.0f), degrees * 3.14159265f / 180.0f);
}

// Rotation keys rebuilt as the packed store gives them back.
inline QUATERNION Packed(const QUATERNION& q) {
  // Packing loses precision, so expected values go through the same round trip.
  PACKED_QUATERNION p;
  p.Set(q);
  QUATERNION out;
  return p.Get(out);
}

inline void ExpectQuaternionNear(const QUATERNION& a, const QUATERNION& b, float tolerance = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
  EXPECT_NEAR(a.w, b.w, tolerance);
}

}  // namespace VYN::TEST
