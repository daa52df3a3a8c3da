#pragma once
// The curves a shot (Shot.h) derives from its keys and samples: the
// position curve (points with Hermite tangents), the rotation curve
// (quaternions with tangents in the logarithm space of quaternions), each
// keyed by distance along the path. Appending drops a key whose distance is
// below the last key's; otherwise the key's distance becomes the curve's end
// distance (equal distances are kept).
//
// Segment search for a distance D: the first i, from 0, with
// distance(i) <= D <= distance(i + 1), and s := (D - distance(i)) /
// (distance(i + 1) - distance(i)); a segment of no length gives s = 0. On a
// curve whose distances never fall (every curve built by appending; a
// stored image is checked as it is decoded) the search halves the keys;
// on any other it walks them from the first.
//
// Quaternion helpers of the shots: Log (QUATERNION::Log) and an exponential
// that ignores w (angle |(x, y, z)|, the identity when its sine is below
// 0.000001). Stateless apart from the curves. Main thread only.

#include <cstdint>
#include <vector>

#include "KernelCore/Sources/Math/Quaternion.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {
namespace KCORE {
class IMAGE_LAYOUT;
}
namespace SINT {

struct SHOT_POSITION_KEY {
  VECTOR point;
  // Used at the end of the segment that arrives at the key.
  VECTOR inTangent;
  // Used at the start of the segment that leaves it.
  VECTOR outTangent;
  float distance = 0.0f;

  // Stored image: point 0, in tangent 12, out tangent 24 (three floats
  // each), distance 36; 40 bytes.
  static const KCORE::IMAGE_LAYOUT& ImageLayout();
};

struct SHOT_ROTATION_KEY {
  QUATERNION rotation;
  QUATERNION inTangent;
  QUATERNION outTangent;
  float distance = 0.0f;

  // Stored image: rotation 0, in tangent 16, out tangent 32 (x, y, z, w),
  // distance 48; 52 bytes.
  static const KCORE::IMAGE_LAYOUT& ImageLayout();
};

template <typename KEY>
struct SHOT_CURVE {
  std::vector<KEY> keys;
  float endDistance = 0.0f;
  // Whether every key's distance is at most the next one's (run-time, not
  // stored).
  bool ordered = true;

  // False (nothing changes) when the key lies before the last one.
  bool Append(const KEY& key) {
    if (!keys.empty() && key.distance < keys.back().distance) return false;
    // A distance that is not a number compares with nothing.
    if (!keys.empty() && !(keys.back().distance <= key.distance)) ordered = false;
    keys.push_back(key);
    endDistance = key.distance;
    return true;
  }
  void Clear() {
    keys.clear();
    endDistance = 0.0f;
    ordered = true;
  }
  // Works the ordered flag out again from the keys (after they were set
  // other than by Append).
  void CheckOrder() {
    ordered = true;
    for (size_t k = 1; k < keys.size() && ordered; ++k) ordered = keys[k - 1].distance <= keys[k].distance;
  }
  int32_t GetCount() const { return static_cast<int32_t>(keys.size()); }
  // The segment that holds d (see above); false when none does (fewer than
  // two keys, d outside the curve or not a number).
  bool FindSegment(float d, int32_t& i, float& s) const {
    if (keys.size() < 2) return false;
    size_t k = 0;
    if (ordered) {
      // The first key after the first whose distance is not below d ends
      // the first segment that can hold d: every earlier segment ends
      // below d, and this one starts below d unless it is the first.
      size_t low = 1, high = keys.size();
      while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (keys[middle].distance < d)
          low = middle + 1;
        else
          high = middle;
      }
      if (low == keys.size()) return false;
      k = low - 1;
      if (!(keys[k].distance <= d)) return false;
    } else {
      for (;; ++k) {
        if (k + 1 >= keys.size()) return false;
        if (keys[k].distance <= d && d <= keys[k + 1].distance) break;
      }
    }
    const float d0 = keys[k].distance;
    const float d1 = keys[k + 1].distance;
    i = static_cast<int32_t>(k);
    s = d1 > d0 ? (d - d0) / (d1 - d0) : 0.0f;
    return true;
  }
};

using SHOT_POSITION_CURVE = SHOT_CURVE<SHOT_POSITION_KEY>;
using SHOT_ROTATION_CURVE = SHOT_CURVE<SHOT_ROTATION_KEY>;

// Stored images of the two curves: the key vector {begin, end, capacity} at
// 0, the end distance at 12; 16 bytes.
const KCORE::IMAGE_LAYOUT& ShotPositionCurveImageLayout();
const KCORE::IMAGE_LAYOUT& ShotRotationCurveImageLayout();

// log(q): (x, y, z) x acos(w) / sin(acos(w)), w = 0; zero when the sine is
// below 0.000001.
QUATERNION ShotLog(const QUATERNION& q);
// exp of (x, y, z), w ignored.
QUATERNION ShotExp(const QUATERNION& v);
// The four components of a x ka + b x kb.
QUATERNION ShotCombine(const QUATERNION& a, float ka, const QUATERNION& b, float kb);

}  // namespace SINT
}  // namespace VYN
