/*
 * Measures how a point lies against a finite segment, and streams the two ends in order. Both
 * tests work from d, the segment, and w, the point seen from p0, and avoid square roots.
 */
#include "KernelCore/Sources/Math/Segment.h"

#include "KernelCore/Sources/Stream/IoStream.h"

namespace VYN {

float SEGMENT::SquareDistanceToPoint(const VECTOR& point) const {
  const VECTOR d = p1 - p0;
  const VECTOR w = point - p0;
  const float t = d.Dot(w);
  if (t <= 0.0f) return w.GetSquareLength();
  const float dd = d.GetSquareLength();
  // A zero-length segment has t = 0 and stops above; dd > t > 0 here.
  if (t >= dd) return (w - d).GetSquareLength();
  // The division waits until the point is known to project between the ends. For a segment from
  // (0, 0, 0) to (4, 0, 0) and point (1, 3, 0), t = 4, dd = 16 and s = 0.25, leaving (0, 3, 0) and
  // the answer 9.
  const float s = t / dd;
  return (w - d * s).GetSquareLength();
}

bool SEGMENT::IsPointNear(const VECTOR& point) const {
  const VECTOR d = p1 - p0;
  const VECTOR w = point - p0;
  VECTOR c;
  c.Cross(w, d);
  // The cross product's length is the distance from the line times the segment length, so a
  // segment of length 4 accepts points closer than 0.25.
  return c.GetSquareLength() < 1.0f && d.Dot(w) > 0.0f && w.GetSquareLength() < d.GetSquareLength();
}

KCORE::IO_STREAM& SEGMENT::Read(KCORE::IO_STREAM& stream) {
  p0.Read(stream);
  p1.Read(stream);
  return stream;
}

KCORE::IO_STREAM& SEGMENT::Write(KCORE::IO_STREAM& stream) const {
  p0.Write(stream);
  p1.Write(stream);
  return stream;
}

}  // namespace VYN
