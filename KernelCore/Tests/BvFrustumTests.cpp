// Frustum culling of volumes checked against independent references on
// random cases: the separating-axis tests of the two box kinds and of two
// oriented boxes against a projection of every corner on every candidate
// axis (double precision), the sphere test against the exact distance from
// the centre to the frustum. A test may keep a volume that lies outside; it
// must never reject one that overlaps.
#include <gtest/gtest.h>

#include <cmath>

#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Frustrum.h"
#include "KernelCore/Sources/Math/FrustumTests.h"
#include "KernelCore/Sources/Math/IntersectionVolumes.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Obb.h"
#include "KernelCore/Sources/Math/Sphere.h"
#include "KernelCore/Tests/BvTestSupport.h"

namespace VYN::KCORE {
namespace {

using bvtest::D3;
using bvtest::Random;
using bvtest::ToD;

constexpr double kTolerance = 2e-3;

std::vector<D3> Corners(const VECTOR* corners) {
  std::vector<D3> out;
  for (int i = 0; i < 8; ++i) out.push_back(ToD(corners[i]));
  return out;
}

OBB RandomObb(Random& random, const VECTOR& centre) {
  const MATRIX r = random.Rotation();
  OBB box;
  box.Set(centre, r.GetRow3(0), r.GetRow3(1), r.GetRow3(2), random.Uniform(0.1f, 6.0f), random.Uniform(0.1f, 6.0f),
          random.Uniform(0.1f, 6.0f));
  return box;
}

struct Tally {
  int overlapping = 0, separated = 0, separatedRejected = 0;
};

TEST(BvFrustumCulling, AxisAlignedBoxesAgainstTheCornerProjectionReference) {
  Random random(101);
  Tally tally;
  for (int i = 0; i < 4000; ++i) {
    const FRUSTRUM f = bvtest::RandomFrustum(random);
    const VECTOR c = bvtest::PointNearFrustum(f, random, 5.0f);
    const VECTOR h(random.Uniform(0.1f, 6.0f), random.Uniform(0.1f, 6.0f), random.Uniform(0.1f, 6.0f));
    const AABB box(c.x - h.x, c.y - h.y, c.z - h.z, c.x + h.x, c.y + h.y, c.z + h.z);
    VECTOR corners[8];
    box.GetCorners(corners);
    const bvtest::FrustumShape shape = bvtest::ShapeOf(f);
    const std::vector<D3> axes = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const double separation =
        bvtest::PolyhedraSeparation(Corners(corners), axes, axes, shape.corners, shape.normals, shape.edges);
    const bool level2 = IntersectAABBFrustrum(f, box, 2);
    const bool level1 = IntersectAABBFrustrum(f, box, 1);
    const bool level0 = IntersectAABBFrustrum(f, box, 0);
    EXPECT_EQ(box.IntersectsFrustum(f), level0);
    // Each stage only adds rejections.
    if (!level2) {
      EXPECT_FALSE(level1) << i;
    }
    if (!level1) {
      EXPECT_FALSE(level0) << i;
    }
    if (separation < -kTolerance) {
      ++tally.overlapping;
      ASSERT_TRUE(level0 && level1 && level2) << "overlapping box rejected, case " << i;
    } else if (separation > kTolerance) {
      ++tally.separated;
      tally.separatedRejected += !level0;
    }
  }
  EXPECT_GT(tally.overlapping, 500);
  // Only boxes between the eye and the near plane may be kept while outside.
  EXPECT_GT(tally.separatedRejected, tally.separated * 95 / 100);
}

TEST(BvFrustumCulling, OrientedBoxesAgainstTheCornerProjectionReference) {
  Random random(202);
  Tally tally;
  for (int i = 0; i < 4000; ++i) {
    const FRUSTRUM f = bvtest::RandomFrustum(random);
    const OBB box = RandomObb(random, bvtest::PointNearFrustum(f, random, 5.0f));
    VECTOR corners[8];
    box.GetCorners(corners);
    const bvtest::FrustumShape shape = bvtest::ShapeOf(f);
    const std::vector<D3> axes = {ToD(box.GetAxis(0)), ToD(box.GetAxis(1)), ToD(box.GetAxis(2))};
    const double separation =
        bvtest::PolyhedraSeparation(Corners(corners), axes, axes, shape.corners, shape.normals, shape.edges);
    const bool level2 = IntersectOBBFrustrum(f, box, 2);
    const bool level1 = IntersectOBBFrustrum(f, box, 1);
    const bool level0 = IntersectOBBFrustrum(f, box, 0);
    EXPECT_EQ(box.IntersectsFrustum(f), level0);
    if (!level2) {
      EXPECT_FALSE(level1) << i;
    }
    if (!level1) {
      EXPECT_FALSE(level0) << i;
    }
    if (separation < -kTolerance) {
      ++tally.overlapping;
      ASSERT_TRUE(level0 && level1 && level2) << "overlapping box rejected, case " << i;
    } else if (separation > kTolerance) {
      ++tally.separated;
      tally.separatedRejected += !level0;
    }
  }
  EXPECT_GT(tally.overlapping, 500);
  EXPECT_GT(tally.separatedRejected, tally.separated * 95 / 100);
}

TEST(BvFrustumCulling, TouchingTheFrustumExtentIsRejectedByTheFirstStage) {
  const FRUSTRUM f(1.0f, 1.0f, 50.0f, 1.0f);  // eye at the origin looking along -Z
  VECTOR corners[8];
  f.GetCorners(corners);
  float minX = corners[0].x;
  for (const VECTOR& c : corners) minX = std::fmin(minX, c.x);
  const AABB touching(minX - 2.0f, -1, -30, minX, 1, -20);
  EXPECT_FALSE(IntersectAABBFrustrum(f, touching, 2));
  const AABB inside(-1, -1, -30, 1, 1, -20);
  EXPECT_TRUE(IntersectAABBFrustrum(f, inside, 2));
  EXPECT_TRUE(IntersectAABBFrustrum(f, inside, 0));
}

TEST(BvFrustumCulling, LaterStagesRejectWhatTheFirstKeeps) {
  // Beside a side of the frustum but within its bounding extent: only the
  // side planes (stage B) see it.
  const FRUSTRUM f(1.0f, 1.0f, 50.0f, 1.0f);
  const AABB beside(20, -1, -21, 22, 1, -19);
  EXPECT_TRUE(IntersectAABBFrustrum(f, beside, 2));
  EXPECT_FALSE(IntersectAABBFrustrum(f, beside, 1));
}

TEST(BvFrustumCulling, SpheresAgainstTheExactDistance) {
  Random random(303);
  int overlapping = 0, separated = 0, coarseKeptOutside = 0;
  for (int i = 0; i < 6000; ++i) {
    const FRUSTRUM f = bvtest::RandomFrustum(random);
    const SPHERE s(bvtest::PointNearFrustum(f, random, 3.0f), random.Uniform(0.05f, 8.0f));
    const double distance = bvtest::DistanceToFrustum(f, ToD(s.GetCenter()));
    const bool coarse = IntersectVolumeFrustrum(f, s, 1);
    const bool full = IntersectVolumeFrustrum(f, s, 0);
    EXPECT_EQ(s.IntersectsFrustum(f), coarse);
    if (!coarse) {
      EXPECT_FALSE(full) << i;
    }
    if (distance < s.GetRadius() - kTolerance) {
      ++overlapping;
      ASSERT_TRUE(full) << "overlapping sphere rejected, case " << i << " distance " << distance;
    } else if (distance > s.GetRadius() + kTolerance) {
      ++separated;
      EXPECT_FALSE(full) << "separated sphere kept, case " << i << " distance " << distance;
      coarseKeptOutside += coarse;
    }
  }
  EXPECT_GT(overlapping, 1000);
  EXPECT_GT(separated, 1000);
  EXPECT_GT(coarseKeptOutside, 0);  // the coarse stage keeps some that miss an edge
}

TEST(BvFrustumCulling, SpheresNearALateralEdgeThatReachIt) {
  // Outside both side planes of the +X+Y edge, nearer to the edge than the
  // sum of the two plane distances suggests: the sphere reaches the edge.
  const FRUSTRUM f(1.0f, 1.0f, 100.0f, 1.0f);
  const float depth = 20.0f;
  const float w = f.halfWidth * depth, h = f.halfHeight * depth;
  const VECTOR onEdge = f.eye + f.zAxis * depth + f.xAxis * w + f.yAxis * h;
  // Away from the edge, perpendicular to it, between the two side normals.
  VECTOR out = f.plusXNormal + f.plusYNormal;
  VECTOR edgeDirection = onEdge - f.eye;
  edgeDirection.Normalize(1.0f);
  out.AddScaled(edgeDirection, -out.Dot(edgeDirection));
  out.Normalize(1.0f);
  const SPHERE s(onEdge + out * 2.0f, 2.1f);
  ASSERT_LT(bvtest::DistanceToFrustum(f, ToD(s.GetCenter())), 2.1);
  EXPECT_TRUE(IntersectVolumeFrustrum(f, s, 0));
  EXPECT_FALSE(IntersectVolumeFrustrum(f, SPHERE(onEdge + out * 2.0f, 1.9f), 0));
}

TEST(BvOrientedBoxPairs, SeparatingAxesAgainstTheCornerProjectionReference) {
  Random random(404);
  int overlapping = 0, separated = 0;
  for (int i = 0; i < 5000; ++i) {
    const OBB a = RandomObb(random, random.Vector(2.0f));
    const OBB b = RandomObb(random, random.Vector(10.0f));
    VECTOR ca[8], cb[8];
    a.GetCorners(ca);
    b.GetCorners(cb);
    const std::vector<D3> axesA = {ToD(a.GetAxis(0)), ToD(a.GetAxis(1)), ToD(a.GetAxis(2))};
    const std::vector<D3> axesB = {ToD(b.GetAxis(0)), ToD(b.GetAxis(1)), ToD(b.GetAxis(2))};
    const double separation = bvtest::PolyhedraSeparation(Corners(ca), axesA, axesA, Corners(cb), axesB, axesB);
    const bool full = IntersectOBBOBB(a, b);
    const bool faces = IntersectOBBOBBFaces(a, b);
    if (!faces) {
      EXPECT_FALSE(full) << i;
    }
    if (separation < -kTolerance) {
      ++overlapping;
      ASSERT_TRUE(full && faces) << "overlapping boxes separated, case " << i;
    } else if (separation > kTolerance) {
      ++separated;
      EXPECT_FALSE(full) << "separated boxes reported overlapping, case " << i;
    }
  }
  EXPECT_GT(overlapping, 1000);
  EXPECT_GT(separated, 1000);
}

TEST(BvOrientedBoxPairs, NearlyParallelBoxesStillOverlap) {
  // Their edge-cross axes are vectors of almost no length: rounding alone
  // must not separate the boxes.
  Random random(505);
  for (int i = 0; i < 20000; ++i) {
    const MATRIX r = random.Rotation();
    MATRIX tiny = MATRIX::IDENTITY;
    tiny.SetRotationFromAxisAngle(random.Unit(), random.Uniform(-1e-5f, 1e-5f));
    MATRIX r2;
    r2.SetMul(r, tiny);
    const VECTOR centre = random.Vector(100.0f);
    const float e[3] = {random.Uniform(0.01f, 5), random.Uniform(0.01f, 5), random.Uniform(0.01f, 5)};
    OBB a, b;
    a.Set(centre, r.GetRow3(0), r.GetRow3(1), r.GetRow3(2), e[0], e[1], e[2]);
    VECTOR offset(0, 0, 0);
    for (int k = 0; k < 3; ++k) offset.AddScaled(r.GetRow3(k), random.Uniform(-1.9f, 1.9f) * e[k]);
    b.Set(centre + offset, r2.GetRow3(0), r2.GetRow3(1), r2.GetRow3(2), e[0], e[1], e[2]);
    ASSERT_TRUE(IntersectOBBOBB(a, b)) << i;
  }
}

}  // namespace
}  // namespace VYN::KCORE
