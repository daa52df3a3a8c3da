#pragma once
// Culling tests of bounding volumes against a view frustum. All use the
// frustum's own shape: the near rectangle at distance near, the far rectangle
// (the near one scaled by k = far / near) at distance far.
//
// The box tests run in up to three stages of growing cost, chosen by a level:
// level 2 runs stage A only (the frustum's extent against the box on the box's
// axes), level 1 stages A and B (depth and the four sides), any other level
// also stage C (the edge cross axes), which makes the test exact. A stage can
// keep a box that lies outside; no stage rejects a box that overlaps.

#include <cstdint>

namespace VYN {

struct FRUSTRUM;
struct VECTOR;

namespace KCORE {
class BOUNDING_VOLUME;
class AABB;
class OBB;
}  // namespace KCORE

// The sphere test of a volume through its GetCenter and GetRadius. With the
// coarse flag 1 it stops after the depth and side tests; otherwise it also
// rejects spheres that miss the frustum near its edges and corners.
bool IntersectVolumeFrustrum(const FRUSTRUM& frustum, const KCORE::BOUNDING_VOLUME& volume, uint8_t coarse);
bool IntersectSphereFrustrum(const FRUSTRUM& frustum, const VECTOR& centre, float radius, bool coarse);

bool IntersectAABBFrustrum(const FRUSTRUM& frustum, const KCORE::AABB& box, int32_t level);
bool IntersectOBBFrustrum(const FRUSTRUM& frustum, const KCORE::OBB& box, int32_t level);

}  // namespace VYN
