/*
 * Checks the frustum class against an independent description of the same pyramid: points are
 * placed by lateral offset, height and depth along the frustum's own axes, and their expected side
 * of each face comes from similar triangles instead of from its planes. The tests start from a
 * constructed frustum, then move it, refit it to corners, stream it or change a distance, and look
 * at what follows in the stored normals, planes and hexahedron. Those are derived copies of the
 * axes and extents, so much of the checking is that they stay in step. Plane normals point
 * outward, so a negative distance means inside.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>

#include "KernelCore/Sources/Math/Frustrum.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Tests/MathTestSupport.h"

using namespace VYN;
using mathtest::FloatBytes;
using mathtest::Random;
using mathtest::RecordingStream;
using mathtest::VectorNear;

namespace {

// Half of this angle is 45 degrees, whose tangent is 1. With near 1 and aspect 2 the half height
// is therefore 1 and the half width 2.
const float kFov = MATH_HALF_PI;  // half height = near

// A point given in the frustum's own frame: lateral u, up v, depth w.
VECTOR InFrame(const FRUSTRUM& f, float u, float v, float w) {
  // In an unmoved frustum xAxis is world -X and zAxis is world -Z, so u = 2, v = 0, w = 10 lands
  // at (-2, 0, -10).
  return f.eye + f.xAxis * u + f.yAxis * v + f.zAxis * w;
}

// Inside the pyramid between near and far, from its own shape.
bool InsideShape(const FRUSTRUM& f, float u, float v, float w) {
  if (w < f.nearDistance || w > f.farDistance) return false;
  // The cross-section grows in proportion to depth: with near 1 and half width 2, a point at depth
  // 10 may lie up to 20 to either side. This divides by the near distance, which must not be 0.
  return std::fabs(u) <= f.halfWidth * w / f.nearDistance && std::fabs(v) <= f.halfHeight * w / f.nearDistance;
}

// Compares bits where it can, so a call that must leave a frustum alone is caught even if it only
// recomputes a value with different rounding. The derived planes and the hexahedron are compared
// along with the axes and distances.
bool SameFrustum(const FRUSTRUM& a, const FRUSTRUM& b) {
  const VECTOR* va[8] = {&a.eye, &a.xAxis, &a.yAxis, &a.zAxis, &a.plusYNormal, &a.minusYNormal, &a.plusXNormal,
                         &a.minusXNormal};
  const VECTOR* vb[8] = {&b.eye, &b.xAxis, &b.yAxis, &b.zAxis, &b.plusYNormal, &b.minusYNormal, &b.plusXNormal,
                         &b.minusXNormal};
  // Only x, y and z are compared; a VECTOR slot is 16 bytes wide and its fourth float is padding.
  for (int i = 0; i < 8; ++i)
    if (std::memcmp(va[i], vb[i], 12) != 0) return false;
  return a.nearDistance == b.nearDistance && a.farDistance == b.farDistance && a.halfWidth == b.halfWidth &&
         a.halfHeight == b.halfHeight && std::memcmp(a.planes, b.planes, sizeof(a.planes)) == 0 &&
         std::memcmp(&a.hexahedron, &b.hexahedron, sizeof(a.hexahedron)) == 0;
}

}  // namespace

TEST(MathFrustum, SetBuildsTheViewAlongMinusZ) {
  const FRUSTRUM f(kFov, 1.0f, 100.0f, 2.0f);
  EXPECT_TRUE(VectorNear(f.eye, VECTOR::ZERO, 0.0f));
  EXPECT_TRUE(VectorNear(f.xAxis, VECTOR(-1, 0, 0), 0.0f));
  EXPECT_TRUE(VectorNear(f.zAxis, VECTOR(0, 0, -1), 0.0f));
  EXPECT_NEAR(f.halfHeight, 1.0f, 1e-6f);
  EXPECT_NEAR(f.halfWidth, 2.0f, 1e-6f);
  // The side face runs through the eye and the point 2 across, 1 deep. Its outward normal is (1,
  // -2) / sqrt(5) in lateral and depth terms, which is (-k, 0, 2k) in world axes because both of
  // those axes point to the negative side.
  const float k = 1.0f / std::sqrt(5.0f);
  EXPECT_TRUE(VectorNear(f.plusXNormal, VECTOR(-k, 0, 2 * k), 1e-6f));
  EXPECT_TRUE(VectorNear(f.minusYNormal, VECTOR(0, -std::sqrt(0.5f), std::sqrt(0.5f)), 1e-6f));

  // Side normals recomputed from the axes and extents are the same.
  FRUSTRUM g = f;
  g.ComputeSideNormals();
  EXPECT_TRUE(VectorNear(g.plusXNormal, f.plusXNormal, 1e-6f));
  EXPECT_TRUE(VectorNear(g.minusXNormal, f.minusXNormal, 1e-6f));
  EXPECT_TRUE(VectorNear(g.plusYNormal, f.plusYNormal, 1e-6f));
  EXPECT_TRUE(VectorNear(g.minusYNormal, f.minusYNormal, 1e-6f));
}

TEST(MathFrustum, CornersAndFarPlaneAgree) {
  const FRUSTRUM f(kFov, 1.0f, 100.0f, 4.0f / 3.0f);
  VECTOR corners[8];
  f.GetCorners(corners);
  // Corners 0 to 3 are the near rectangle and 4 to 7 the far one. The far tolerance is wider
  // because rounding grows with the size of the coordinates.
  EXPECT_NEAR(f.zAxis.Dot(corners[4] - f.eye), 100.0f, 1e-4f);
  EXPECT_NEAR(f.zAxis.Dot(corners[0] - f.eye), 1.0f, 1e-6f);
  // The far plane passes through the far corners, at distance far.
  for (int i = 4; i < 8; ++i) EXPECT_NEAR(f.planes[FRUSTRUM::PLANE_FAR].GetDistance(corners[i]), 0.0f, 1e-3f);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(f.planes[FRUSTRUM::PLANE_NEAR].GetDistance(corners[i]), 0.0f, 1e-6f);
  // Each corner lies on its two side planes and behind every other plane.
  const int sideX[8] = {0, 0, 1, 1, 0, 0, 1, 1};
  // Read together with the table above: corner 0 lies on planes 0 and 2, corner 2 on planes 1 and
  // 3. A change in corner order or plane numbering has to be made here too.
  const int sideY[8] = {2, 3, 3, 2, 2, 3, 3, 2};
  for (int i = 0; i < 8; ++i) {
    EXPECT_NEAR(f.planes[sideX[i]].GetDistance(corners[i]), 0.0f, 1e-3f) << i;
    EXPECT_NEAR(f.planes[sideY[i]].GetDistance(corners[i]), 0.0f, 1e-3f) << i;
    for (int p = 0; p < 6; ++p) EXPECT_LT(f.planes[p].GetDistance(corners[i]), 1e-3f) << i << " " << p;
  }
}

TEST(MathFrustum, HexahedronHoldsTheNormalisedPlanesInItsOwnOrder) {
  FRUSTRUM f(kFov, 2.0f, 50.0f, 1.5f);
  // Slot i of the hexahedron holds frustum plane order[i], so its slot 0 is the near plane (5) and
  // its slot 1 the far plane (4).
  const int order[6] = {5, 4, 1, 0, 3, 2};
  for (int i = 0; i < 6; ++i) {
    PLANE expected;
    f.GetPlane(order[i], expected);
    expected.Normalize();
    const PLANE& actual = f.hexahedron.planes[i];
    EXPECT_NEAR(actual.a, expected.a, 1e-6f);
    EXPECT_NEAR(actual.b, expected.b, 1e-6f);
    EXPECT_NEAR(actual.c, expected.c, 1e-6f);
    EXPECT_NEAR(actual.d, expected.d, 1e-5f);
  }
  EXPECT_TRUE(f.hexahedron.ComputeCorners());
  // Moving the far distance and recomputing only the far plane.
  f.farDistance = 20.0f;
  // Changing the distance field alone moves nothing; this call must update both the frustum's
  // plane 4 and the hexahedron's copy of it.
  f.ComputeFarPlane();
  EXPECT_NEAR(f.planes[4].GetDistance(InFrame(f, 0, 0, 20)), 0.0f, 1e-5f);
  EXPECT_NEAR(f.hexahedron.planes[1].GetDistance(InFrame(f, 0, 0, 20)), 0.0f, 1e-5f);
  f.nearDistance = 3.0f;
  f.ComputeNearPlane();
  EXPECT_NEAR(f.planes[5].GetDistance(InFrame(f, 0, 0, 3)), 0.0f, 1e-6f);
}

TEST(MathFrustum, PointTestsAgreeWithTheShape) {
  Random rnd;
  const FRUSTRUM f(1.0f, 0.5f, 40.0f, 1.6f);
  for (int i = 0; i < 2000; ++i) {
    // The ranges reach past the near distance 0.5 and the far distance 40, so the samples fall on
    // both sides of the end planes as well as of the sides.
    const float w = rnd.Uniform(-1.0f, 45.0f);
    const float u = rnd.Uniform(-30, 30), v = rnd.Uniform(-20, 20);
    const VECTOR p = InFrame(f, u, v, w);
    const bool expected = InsideShape(f, u, v, w);
    // Skip points within rounding of a face.
    bool nearFace = false;
    // Each coordinate is nudged by 0.1 percent both ways, and a changed answer marks the point as
    // too close to call. Depth 40.02, for example, times 0.999 is about 39.98, which is back
    // inside.
    for (float k : {1.001f, 0.999f})
      nearFace |= InsideShape(f, u * k, v, w) != expected || InsideShape(f, u, v * k, w) != expected ||
                  InsideShape(f, u, v, w * k) != expected;
    if (nearFace) continue;
    EXPECT_EQ(IsPointInsideFrustrum(f, p), expected) << u << " " << v << " " << w;
    EXPECT_EQ(f.hexahedron.IsPointInside(p), expected) << u << " " << v << " " << w;
  }
}

TEST(MathFrustum, PointsOnAPlaneAreInsideTheFrustumButOutsideAHexahedron) {
  const FRUSTRUM f(kFov, 1.0f, 10.0f, 1.0f);
  // These numbers are exact in float, so the distance is exactly 0 and the two tests can be told
  // apart: the frustum test counts a point on a plane as inside, the hexahedron test does not,
  // even when given the same six planes.
  const VECTOR onNear(0, 0, -1);  // exactly on the near plane
  EXPECT_EQ(f.planes[FRUSTRUM::PLANE_NEAR].GetDistance(onNear), 0.0f);
  EXPECT_TRUE(IsPointInsideFrustrum(f, onNear));
  EXPECT_FALSE(IsPointInsideHexahedron(f.planes, onNear));
  EXPECT_FALSE(IsPointInsideFrustrum(f, VECTOR(0, 0, -0.99f)));
  EXPECT_TRUE(IsPointInsideHexahedron(f.planes, VECTOR(0, 0, -5)));
}

TEST(MathFrustum, TransformMovesTheVolumeWithTheMatrix) {
  Random rnd;
  const FRUSTRUM base(1.2f, 1.0f, 30.0f, 1.3f);
  for (int round = 0; round < 10; ++round) {
    const MATRIX m = rnd.Rigid();
    FRUSTRUM moved = base;
    // The second argument is 0 for a matrix that keeps handedness; the mirror test below passes 1.
    moved.Transform(m, 0);
    for (int i = 0; i < 200; ++i) {
      const VECTOR p = InFrame(base, rnd.Uniform(-30, 30), rnd.Uniform(-30, 30), rnd.Uniform(-2, 35));
      VECTOR q;
      m.TransformPoint(p, q);
      bool near = false;
      // Rounding in the moved planes could flip the answer for a point this close to a plane, so
      // such points are left out.
      for (const PLANE& pl : base.planes) near |= std::fabs(pl.GetDistance(p)) < 1e-3f;
      if (near) continue;
      EXPECT_EQ(IsPointInsideFrustrum(moved, q), IsPointInsideFrustrum(base, p)) << round << " " << i;
    }
  }
}

TEST(MathFrustum, MirroredTransformKeepsThePlanesOutward) {
  const FRUSTRUM base(1.0f, 1.0f, 20.0f, 1.5f);
  const MATRIX mirror(-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  FRUSTRUM f = base;
  // A reflection reverses handedness. Base xAxis (-1, 0, 0) becomes (1, 0, 0) under the mirror,
  // and the flag makes Transform negate it back and exchange the X normals so that each still
  // belongs to its own side.
  f.Transform(mirror, 1);
  EXPECT_TRUE(VectorNear(f.xAxis, base.xAxis, 0.0f));  // mirrored, then negated
  VECTOR mirroredPlusX;
  mirror.TransformVector(base.plusXNormal, mirroredPlusX);
  EXPECT_TRUE(VectorNear(f.minusXNormal, mirroredPlusX, 0.0f));  // the two X normals traded places
  // The mirror of an inside point is inside; of an outside point, outside.
  const VECTOR inside = InFrame(base, 1.0f, 0.5f, 10.0f), outside = InFrame(base, 30.0f, 0.0f, 10.0f);
  // At depth 10 the half width is about 8.2 (tan 0.5 times 1.5 times 10), so u = 1 is inside and u
  // = 30 well outside.
  VECTOR a, b;
  mirror.TransformPoint(inside, a);
  mirror.TransformPoint(outside, b);
  EXPECT_TRUE(IsPointInsideFrustrum(f, a));
  EXPECT_FALSE(IsPointInsideFrustrum(f, b));
  EXPECT_TRUE(f.hexahedron.ComputeCorners());
}

TEST(MathFrustum, FitToCornersOnlyNarrows) {
  const FRUSTRUM base(kFov, 1.0f, 100.0f, 1.0f);
  // A box well inside the view, between depths 10 and 12.
  VECTOR box[8];
  for (int i = 0; i < 8; ++i)
    box[i] = InFrame(base, (i & 1) ? 2.0f : 1.0f, (i & 2) ? -1.0f : 0.5f, (i & 4) ? 12.0f : 10.0f);
  FRUSTRUM f = base;
  // The nearest corner depth, 10, becomes the near distance, and each extent becomes the widest
  // offset-to-depth ratio times that distance. The far distance is left as it was.
  f.FitToCorners(box);
  EXPECT_NEAR(f.nearDistance, 10.0f, 1e-5f);
  EXPECT_LE(f.halfWidth, base.halfWidth * 10.0f + 1e-4f);
  EXPECT_NEAR(f.halfWidth, 2.0f, 1e-4f);   // widest lateral ratio 2 / 10
  EXPECT_NEAR(f.halfHeight, 1.0f, 1e-4f);  // widest vertical ratio 1 / 10
  EXPECT_EQ(f.farDistance, 100.0f);
  for (const VECTOR& p : box) {
    for (const PLANE& pl : f.planes) EXPECT_LT(pl.GetDistance(p), 1e-4f);
  }
  EXPECT_TRUE(f.hexahedron.ComputeCorners());

  // Points beyond the sides never widen the frustum.
  VECTOR tall[8];
  for (int i = 0; i < 8; ++i)
    tall[i] = InFrame(base, (i & 1) ? 2.0f : 1.0f, (i & 2) ? -20.0f : 20.0f, (i & 4) ? 12.0f : 10.0f);
  FRUSTRUM t = base;
  t.FitToCorners(tall);
  // The corners ask for a ratio of 20 / 10 = 2, but the view allows only 1, so the half height is
  // 1 times the new near distance 10. The opening angle is unchanged, hence the equal normal
  // below.
  EXPECT_NEAR(t.halfHeight, 10.0f, 1e-4f);  // only scaled out to the new near distance
  EXPECT_NEAR(t.halfWidth, 2.0f, 1e-4f);
  EXPECT_TRUE(VectorNear(t.plusYNormal, base.plusYNormal, 1e-6f));

  // One point nearer than the near distance: nothing changes.
  VECTOR nearer[8];
  std::memcpy(nearer, box, sizeof(box));
  nearer[3] = InFrame(base, 0, 0, 0.5f);
  FRUSTRUM g = base;
  // Corner 3 is at depth 0.5, in front of the near distance 1. One such corner is enough for the
  // whole fit to be refused.
  g.FitToCorners(nearer);
  EXPECT_TRUE(SameFrustum(g, base));
}

TEST(MathFrustum, DegenerateFrustaNeverProduceNaN) {
  FRUSTRUM f(kFov, 0.0f, 10.0f, 1.0f);  // no near distance: no near rectangle
  VECTOR box[8];
  for (int i = 0; i < 8; ++i) box[i] = VECTOR(float(i & 1), float(i & 2), -5.0f - float(i & 4));
  const FRUSTRUM before = f;
  // Extents are proportional to the near distance, so with near 0 they are 0 too and there is no
  // ratio to fit. The call must leave the frustum exactly as it was.
  f.FitToCorners(box);
  EXPECT_TRUE(SameFrustum(f, before));
  VECTOR corners[8];
  f.GetCorners(corners);
  for (const VECTOR& c : corners) EXPECT_TRUE(std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z));
  for (const PLANE& p : f.planes) EXPECT_TRUE(std::isfinite(p.a) && std::isfinite(p.d));
}

TEST(MathFrustum, FrustaIntersect) {
  const FRUSTRUM f(kFov, 1.0f, 50.0f, 1.0f);
  EXPECT_TRUE(f.IntersectsFrustum(f));
  FRUSTRUM behind = f;
  MATRIX back = MATRIX::IDENTITY;
  back.SetTranslation(VECTOR(0, 0, 200));  // 200 units behind the eye, looking the same way
  behind.Transform(back, 0);
  EXPECT_FALSE(f.IntersectsFrustum(behind));
  // Both directions are asked because an intersection test built on separating planes could give
  // different answers when the two volumes are exchanged.
  EXPECT_FALSE(behind.IntersectsFrustum(f));
  // A small frustum between the eye and the near plane: only the near plane separates it.
  FRUSTRUM small(kFov, 0.1f, 0.5f, 1.0f);
  MATRIX ahead = MATRIX::IDENTITY;
  ahead.SetTranslation(VECTOR(0, 0, -0.2f));
  small.Transform(ahead, 0);
  // Moved by 0.2, the small volume covers depths 0.3 to 0.7 and stays within the side planes of f,
  // whose near plane is at 1.
  EXPECT_FALSE(f.IntersectsFrustum(small));
  FRUSTRUM away = f;
  MATRIX aside = MATRIX::IDENTITY;
  aside.SetTranslation(VECTOR(500, 0, 0));
  away.Transform(aside, 0);
  EXPECT_FALSE(f.IntersectsFrustum(away));
  FRUSTRUM turned = f;
  MATRIX quarter = MATRIX::IDENTITY;
  quarter.SetRotationY(MATH_HALF_PI);  // looking along -X across the middle of the first volume
  quarter.SetTranslation(VECTOR(0, 0, -10));
  turned.Transform(quarter, 0);
  // The point (-5, 0, -10) is in both: depth 10 and 5 to the side for f, depth 5 on the axis for
  // the turned one.
  EXPECT_TRUE(f.IntersectsFrustum(turned));
}

TEST(MathFrustum, StreamFormHoldsVectorsThenExtents) {
  FRUSTRUM f(kFov, 1.0f, 100.0f, 2.0f);
  RecordingStream s;
  f.Write(s);
  // Eight vectors of three floats, without padding, and four scalars: 96 + 16 = 112 bytes. The
  // planes and the hexahedron are not stored.
  ASSERT_EQ(s.bytes.size(), 8u * 12u + 16u);
  const std::vector<uint8_t> head = FloatBytes({0, 0, 0, -1, 0, 0, 0, 1, 0, 0, 0, -1});
  EXPECT_TRUE(std::equal(head.begin(), head.end(), s.bytes.begin()));
  const std::vector<uint8_t> tail = FloatBytes({1.0f, 100.0f, f.halfWidth, f.halfHeight});
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), s.bytes.end() - 16));

  // Built with quite different values, so planes left over from before the read would show up in
  // the comparison below.
  FRUSTRUM back(0.3f, 5.0f, 6.0f, 1.0f);
  back.Read(s);
  EXPECT_FALSE(s.overrun);
  for (int i = 0; i < 6; ++i) {
    EXPECT_FLOAT_EQ(back.planes[i].d, f.planes[i].d) << i;  // recomputed on reading
    EXPECT_FLOAT_EQ(back.planes[i].c, f.planes[i].c) << i;
  }
}
