// Every kind against every shared question, in a scene where the question's
// true answer is "yes": the kinds that implement the question say yes, the
// others give their fixed answer (and leave the out-values the fixed answer
// promises not to write).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/BvFactory.h"
#include "KernelCore/Sources/Math/Cylinder.h"
#include "KernelCore/Sources/Math/Frustrum.h"
#include "KernelCore/Sources/Math/Hexahedron.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Obb.h"
#include "KernelCore/Sources/Math/Ray.h"
#include "KernelCore/Sources/Math/Sphere.h"
#include "KernelCore/Sources/Math/VerticalRay.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCORE {
namespace {

// Each value selects a case in Ask, a string in Name and a row of kRows, and the one test that
// walks kRows builds a new volume for every pairing of row and kind. The numeric value is used as
// an index into Name's array, so both lists must keep the same order, and a question added here
// needs its case, its string and its row.
enum class Op {
  VerticalRay,
  AABBOverlap,
  SphereOverlap,
  ConeOverlap,
  FrustumOverlap,
  Hexahedron,
  HexahedronFacing,
  HexahedronCrossing,
  HexahedronCrossingFacing,
  Ray,
  RayDistance,
  Plane,
  PushOut,
  ViewAngle,
  InsideHexahedron,
};

// The array is indexed by the enumerator's value with no range check, so it must hold one string
// per Op, in declaration order. The result only labels failure messages.
const char* Name(Op op) {
  static const char* names[] = {"VerticalRay", "AABBOverlap", "SphereOverlap", "ConeOverlap", "FrustumOverlap",
                                "Hexahedron", "HexahedronFacing", "HexahedronCrossing",
                                "HexahedronCrossingFacing", "Ray", "RayDistance", "Plane", "PushOut",
                                "ViewAngle", "InsideHexahedron"};
  return names[static_cast<int>(op)];
}

// A volume of the kind around the origin, about 2 units across.
std::unique_ptr<BOUNDING_VOLUME> UnitVolume(int32_t kind) {
  switch (kind) {
    case BOUNDING_VOLUME::KIND_AABB:
      return std::make_unique<AABB>(-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f);
    case BOUNDING_VOLUME::KIND_OBB: {
      auto box = std::make_unique<OBB>();
      box->Set(VECTOR(0, 0, 0), VECTOR::UNIT_X, VECTOR::UNIT_Y, VECTOR::UNIT_Z, 1.0f, 1.0f, 1.0f);
      return box;
    }
    // The cylinder is placed by its base point, not its middle: starting at y = -1 with height 2
    // it spans y = -1 to 1, the same as the other volumes.
    case BOUNDING_VOLUME::KIND_CYLINDER:
      return std::make_unique<CYLINDER>(VECTOR(0, -1, 0), VECTOR::UNIT_Y, 1.0f, 2.0f);
    // Any kind without its own case becomes a sphere, so a new kind must get a case here before
    // its row entries mean anything.
    default:
      return std::make_unique<SPHERE>(VECTOR(0, 0, 0), 1.0f);
  }
}

// The position in expected is kind minus KIND_AABB, which relies on the four kind constants being
// consecutive in the order AABB, OBB, CYLINDER, SPHERE.
struct Row {
  Op op;
  // Expected answers for AABB, OBB, CYLINDER, SPHERE.
  bool expected[4];
};

// A false here records a fixed answer, not the geometry. The OBB row entry for AABBOverlap is
// false although the asked box, half size 0.5, lies wholly within the OBB of half size 1.
const Row kRows[] = {
    {Op::VerticalRay, {true, true, false, false}},
    {Op::AABBOverlap, {true, false, true, true}},
    {Op::SphereOverlap, {true, false, false, true}},
    {Op::ConeOverlap, {true, false, false, true}},
    {Op::FrustumOverlap, {true, true, false, true}},
    {Op::Hexahedron, {true, true, false, true}},
    {Op::HexahedronFacing, {true, true, false, true}},
    {Op::HexahedronCrossing, {true, true, false, true}},
    {Op::HexahedronCrossingFacing, {true, true, false, true}},
    {Op::Ray, {true, false, false, true}},
    {Op::RayDistance, {true, false, false, true}},
    {Op::Plane, {true, true, false, true}},
    {Op::PushOut, {true, false, true, true}},
    {Op::ViewAngle, {true, true, false, true}},
    {Op::InsideHexahedron, {true, true, true, true}},
};

// Runs the question; checks on the way that a fixed "no" leaves the
// out-values as the kind promises.
bool Ask(const BOUNDING_VOLUME& v, Op op, bool expectedAnswer) {
  const int32_t kind = v.GetKind();
  OBB around;
  // The half sizes of 10 put every room plane about 9 units away from the unit volumes, so a kind
  // that really tests must report inside and no crossing of plane 0.
  around.Set(VECTOR(0, 0, 0), VECTOR::UNIT_X, VECTOR::UNIT_Y, VECTOR::UNIT_Z, 10.0f, 10.0f, 10.0f);
  HEXAHEDRON room;
  room.SetFromOBB(around);
  // The ray starts 5 units before the origin and runs slightly off the axis, so it still enters
  // every volume without passing through the exact centre.
  const RAY ray(VECTOR(0.2f, 0.1f, -5.0f), VECTOR(0, 0, 1));
  switch (op) {
    case Op::VerticalRay:
      return v.IntersectsVerticalRay(VERTICAL_RAY(VECTOR(0.1f, 0.0f, 0.1f)));
    case Op::AABBOverlap:
      return v.IntersectsAABB(AABB(-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f));
    case Op::SphereOverlap:
      return v.IntersectsSphere(SPHERE(VECTOR(0.5f, 0, 0), 0.5f));
    case Op::ConeOverlap: {
      // The third value is the cone's range. Zero sets no limit here, since the sphere at distance
      // 5 must still be accepted.
      const CONE cone{VECTOR(0, 0, -5), VECTOR(0, 0, 1), 0.0f, 0.0f, std::cos(0.3f), std::sin(0.3f)};
      return v.IntersectsCone(cone);
    }
    case Op::FrustumOverlap: {
      // The frustum looks along -Z, so moving its eye to z = 5 puts the volume 4 to 6 units ahead
      // of it, between the near and far planes.
      FRUSTRUM f(1.0f, 1.0f, 100.0f, 1.0f);
      MATRIX m = MATRIX::IDENTITY;
      m.SetTranslation(VECTOR(0, 0, 5));
      f.Transform(m, 0);
      return v.IntersectsFrustum(f);
    }
    case Op::Hexahedron:
    case Op::HexahedronFacing: {
      // Both flags start true because crosses must come back false from every kind, and inside
      // must come back false on a fixed "no". A kind that forgets to write them fails the checks
      // below.
      bool inside = true, crosses = true;
      const bool answer = op == Op::Hexahedron ? v.TestHexahedron(room, inside, crosses)
                                               : v.TestHexahedronFacing(room, inside, crosses);
      if (answer) {
        EXPECT_TRUE(inside) << kind;
      }
      EXPECT_FALSE(crosses) << kind;
      // For these two questions only the cylinder is expected to say no, and it has to clear
      // inside as well as crosses.
      if (!expectedAnswer) {
        EXPECT_FALSE(inside) << kind;
      }
      return answer;
    }
    case Op::HexahedronCrossing:
    case Op::HexahedronCrossingFacing: {
      bool crosses = true;
      const bool answer = op == Op::HexahedronCrossing ? v.TestHexahedronCrossing(room, crosses)
                                                       : v.TestHexahedronCrossingFacing(room, crosses);
      EXPECT_FALSE(crosses) << kind;
      return answer;
    }
    case Op::Ray: {
      // 7 is a marker no real hit can produce: a hit on this ray has x = 0.2. Finding 7 afterwards
      // shows that a "no" left the vector alone.
      VECTOR hit(7, 7, 7);
      const bool answer = v.IntersectRay(ray, hit);
      if (!answer) {
        EXPECT_EQ(hit.x, 7.0f) << kind;
      }
      return answer;
    }
    case Op::RayDistance: {
      float distance = 7.0f;
      const bool answer = v.IntersectRayDistance(ray, distance);
      if (answer) {
        // The tolerance covers the sphere's curvature: at x = 0.2, y = 0.1 its surface is at z =
        // -sqrt(0.95), about -0.975, which gives a distance of 4.025, while the flat box face
        // gives 4.
        EXPECT_NEAR(distance, 4.0f, 0.1f) << kind;  // every kind's front face is near z = -1
      }
      if (!answer) {
        EXPECT_EQ(distance, 7.0f) << kind;
      }
      return answer;
    }
    case Op::Plane: {
      bool inFront = true;
      const bool answer = v.IntersectsPlane(PLANE(0, 0, 1, 0), inFront);
      EXPECT_TRUE(inFront) << kind;  // straddled or fixed: not written either way
      return answer;
    }
    case Op::PushOut: {
      v.PrepareFaces();
      VECTOR result(7, 7, 7);
      const bool answer = v.PushOut(VECTOR(0.1f, 0.2f, 0.3f), result, VECTOR(0, 0, 0), 0.0f, 0.0f);
      if (!answer) {
        EXPECT_EQ(result.x, 7.0f) << kind;
      }
      return answer;
    }
    case Op::ViewAngle: {
      float nearDepth = 0.0f, centreDepth = 0.0f;
      // The question has no boolean form: an angle of zero stands for "no". From 10 units away the
      // unit sphere gives 2 * asin(0.1), about 0.2.
      return v.ComputeViewAngle(VECTOR(0, 0, -10), 0.0f, nearDepth, centreDepth, VECTOR(0, 0, 1)) > 0.0f;
    }
    case Op::InsideHexahedron:
      return v.IsInsideHexahedron(room);
  }
  return false;
}

TEST(BvFixedAnswers, EveryKindAnswersEveryQuestionAsItsKindPromises) {
  for (const Row& row : kRows) {
    for (int32_t kind = BOUNDING_VOLUME::KIND_AABB; kind <= BOUNDING_VOLUME::KIND_SPHERE; ++kind) {
      auto volume = UnitVolume(kind);
      // The expected answer also goes into Ask, which uses it to decide whether the inside flag
      // must have been cleared.
      const bool expected = row.expected[kind - BOUNDING_VOLUME::KIND_AABB];
      EXPECT_EQ(Ask(*volume, row.op, expected), expected) << Name(row.op) << " on kind " << kind;
    }
  }
}

TEST(BvFixedAnswers, SizesRadiiAndCentresPerKind) {
  struct Case {
    int32_t kind;
    float radius, size;
    VECTOR centre;
  };
  const Case cases[] = {
      {BOUNDING_VOLUME::KIND_AABB, 0.0f, 2.0f, VECTOR(0, 0, 0)},      // largest full size
      {BOUNDING_VOLUME::KIND_OBB, 0.0f, 2.0f, VECTOR(0, 0, 0)},       // largest full extent
      {BOUNDING_VOLUME::KIND_CYLINDER, 1.0f, 2.0f, VECTOR(0, -1, 0)}, // height; centre is the base point
      {BOUNDING_VOLUME::KIND_SPHERE, 1.0f, 1.0f, VECTOR(0, 0, 0)},    // radius squared
  };
  for (const Case& c : cases) {
    auto v = UnitVolume(c.kind);
    EXPECT_EQ(v->GetKind(), c.kind);
    EXPECT_FLOAT_EQ(v->GetRadius(), c.radius) << c.kind;
    EXPECT_FLOAT_EQ(v->GetSize(), c.size) << c.kind;
    // Only y is compared, the one coordinate in which the expected centres differ.
    EXPECT_EQ(v->GetCenter().y, c.centre.y) << c.kind;
  }
}

TEST(BvFixedAnswers, TheBoxIgnoresTransformsAndTheOtherKindsMove) {
  MATRIX m = MATRIX::IDENTITY;
  m.SetRotationY(0.5f);
  // Stretching one element after the rotation makes the matrix more than a rigid motion, which is
  // what gives the radius check below its meaning.
  m.m[0][0] *= 2.0f;
  m.SetTranslation(VECTOR(3, 4, 5));
  for (int32_t kind = BOUNDING_VOLUME::KIND_AABB; kind <= BOUNDING_VOLUME::KIND_SPHERE; ++kind) {
    auto v = UnitVolume(kind);
    // GetCenter returns a reference, so the centre is copied before Transform changes it. The
    // cylinder's base (0, -1, 0), for example, ends at (3, 3, 5), while the box must still report
    // (0, 0, 0).
    const VECTOR before = v->GetCenter();
    const float radius = v->GetRadius();
    v->Transform(m);
    VECTOR expected;
    if (kind == BOUNDING_VOLUME::KIND_AABB)
      expected = before;
    else
      m.TransformPoint(before, expected);
    EXPECT_TRUE(v->GetCenter().IsEqual(expected)) << kind;
    EXPECT_EQ(v->GetRadius(), radius) << kind;  // scaling never changes a radius
  }
}

TEST(BvFixedAnswers, AssigningAVolumeOfAnotherKindIsRefused) {
  SPHERE sphere(VECTOR(1, 2, 3), 4.0f);
  AABB box(0, 0, 0, 1, 1, 1);
  // Going through the base reference selects the virtual Assign that accepts any volume. On a kind
  // mismatch it must leave both radius and centre untouched, and on a match it copies.
  BOUNDING_VOLUME& asVolume = sphere;
  asVolume.Assign(box);
  EXPECT_EQ(sphere.GetRadius(), 4.0f);
  EXPECT_TRUE(sphere.GetCenter().IsEqual(VECTOR(1, 2, 3)));
  SPHERE other(VECTOR(5, 5, 5), 1.0f);
  asVolume.Assign(other);
  EXPECT_TRUE(sphere.GetCenter().IsEqual(VECTOR(5, 5, 5)));
}

}  // namespace
}  // namespace VYN::KCORE
