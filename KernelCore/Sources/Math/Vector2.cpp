/*
 * Computes 2D projections, point-in-triangle tests and stream forms; the rejection subtracts the
 * projection from a, and Read takes x and y in Write's order.
 */
#include "KernelCore/Sources/Math/Vector2.h"

#include "KernelCore/Sources/Stream/IoStream.h"

namespace VYN {

void VECTOR2::Normalize() {
  const float length = GetLength();
  if (length == 0.0f) return;
  Scale(1.0f / length);
}

void VECTOR2::SetProjection(const VECTOR2& a, const VECTOR2& b) {
  const float bb = b.Dot(b);
  if (bb == 0.0f) {
    Set(0.0f, 0.0f);
    return;
  }
  // No unit b is needed: a (3, 4) and b (2, 0) give k = 6 / 4 = 1.5, so (3, 0).
  const float k = a.Dot(b) / bb;
  Set(b.x * k, b.y * k);
}

void VECTOR2::SetRejection(const VECTOR2& a, const VECTOR2& b) {
  VECTOR2 along;
  along.SetProjection(a, b);
  SetDifference(a, along);
}

bool VECTOR2::IsInTriangle(const VECTOR2& a, const VECTOR2& b, const VECTOR2& c) const {
  VECTOR2 edge, toPoint;
  edge.SetDifference(b, a);
  toPoint.SetDifference(*this, a);
  // A positive cross product puts the point left of the edge, outside a clockwise triangle; zero
  // passes.
  if (edge.Cross(toPoint) > 0.0f) return false;
  edge.SetDifference(c, b);
  toPoint.SetDifference(*this, b);
  if (edge.Cross(toPoint) > 0.0f) return false;
  edge.SetDifference(a, c);
  toPoint.SetDifference(*this, c);
  return edge.Cross(toPoint) <= 0.0f;
}

KCORE::IO_STREAM& VECTOR2::Read(KCORE::IO_STREAM& stream) {
  stream.GetFloat(x);
  stream.GetFloat(y);
  return stream;
}

KCORE::IO_STREAM& VECTOR2::Write(KCORE::IO_STREAM& stream) const {
  stream.PutFloat(x);
  stream.PutComment("\t");
  stream.PutFloat(y);
  return stream;
}

}  // namespace VYN
