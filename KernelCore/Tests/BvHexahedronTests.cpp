// The hexahedron tests of the volumes: the answer, the inside and
// crosses-plane-0 flags, the facing variants, the containment tests, and the
// order in which the shared tests visit the planes.
#include <gtest/gtest.h>

#include <vector>

#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Frustrum.h"
#include "KernelCore/Sources/Math/Hexahedron.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Obb.h"
#include "KernelCore/Sources/Math/Sphere.h"
#include "KernelCore/Tests/BvTestSupport.h"

namespace VYN::KCORE {
namespace {

// The cube |x|, |y|, |z| <= 10 with outward planes: 0 +X, 1 -X, 2 +Y, 3 -Y,
// 4 +Z, 5 -Z.
HEXAHEDRON Room() {
  OBB room;
  room.Set(VECTOR(0, 0, 0), VECTOR::UNIT_X, VECTOR::UNIT_Y, VECTOR::UNIT_Z, 10, 10, 10);
  HEXAHEDRON h;
  // The plane numbers used throughout these tests come from this call. Plane 0 matters most,
  // because the crosses flag and the facing variants look at that plane alone.
  h.SetFromOBB(room);
  return h;
}

// The three kinds that implement the tests, as spheres or cubes of the given
// half size around a centre.
struct Volumes {
  SPHERE sphere;
  AABB box;
  OBB obb;
  // All three shapes reach exactly half along each axis, and the room's planes are axis-aligned,
  // so one expected result serves them all. With centre x = 10 and half 1, each spans x = 9 to 11
  // and straddles plane 0.
  Volumes(const VECTOR& c, float half)
      : sphere(c, half), box(c.x - half, c.y - half, c.z - half, c.x + half, c.y + half, c.z + half) {
    obb.Set(c, VECTOR::UNIT_X, VECTOR::UNIT_Y, VECTOR::UNIT_Z, half, half, half);
  }
  // The pointers refer to members of this object, so the Volumes must outlive the returned vector.
  // The order is sphere, AABB, OBB.
  std::vector<const BOUNDING_VOLUME*> All() const { return {&sphere, &box, &obb}; }
};

struct FlagCase {
  const char* name;
  VECTOR centre;
  float half;
  bool answer, inside, crosses;
};

TEST(BvHexahedron, AnswerAndFlags) {
  // The crosses flag concerns plane 0 only, so straddling plane 1 or 2 clears inside but leaves
  // crosses false. It can also be true beside a "no": in the last case x = 9 to 11 straddles plane
  // 0, while y = 11 to 13 lies wholly in front of plane 2.
  const FlagCase cases[] = {
      {"well inside", VECTOR(0, 0, 0), 1, true, true, false},
      {"across plane 0", VECTOR(10, 0, 0), 1, true, false, true},
      {"across plane 2", VECTOR(0, 10, 0), 1, true, false, false},
      {"across plane 1", VECTOR(-10, 0, 0), 1, true, false, false},
      {"in front of plane 0", VECTOR(12, 0, 0), 1, false, false, false},
      {"in front of plane 5", VECTOR(0, 0, -12), 1, false, false, false},
      {"across plane 0, in front of plane 2", VECTOR(10, 12, 0), 1, false, false, true},
  };
  const HEXAHEDRON room = Room();
  for (const FlagCase& c : cases) {
    const Volumes volumes(c.centre, c.half);
    for (const BOUNDING_VOLUME* v : volumes.All()) {
      // Each flag starts as the opposite of its expected value, so the checks pass only if the
      // call writes both, whatever its answer.
      bool inside = !c.inside, crosses = !c.crosses;
      EXPECT_EQ(v->TestHexahedron(room, inside, crosses), c.answer) << c.name << " kind " << v->GetKind();
      EXPECT_EQ(inside, c.inside) << c.name << " kind " << v->GetKind();
      EXPECT_EQ(crosses, c.crosses) << c.name << " kind " << v->GetKind();
      // Inverted again, because the previous call has already left the expected value in it.
      crosses = !c.crosses;
      EXPECT_EQ(v->TestHexahedronCrossing(room, crosses), c.answer) << c.name << " kind " << v->GetKind();
      EXPECT_EQ(crosses, c.crosses) << c.name << " kind " << v->GetKind();
    }
  }
}

// A facing variant says no once the centre lies more than 1.0 in front of plane 0, even if the
// volume reaches back into the room. Here the centre is 3 in front and the volume spans x = 8 to
// 18, so the plain test accepts it and the facing one does not.
TEST(BvHexahedron, FacingVariantsDropVolumesWhoseCentreFacesPlane0) {
  const HEXAHEDRON room = Room();
  // A big volume across plane 0 whose centre lies 3 units in front of it.
  const Volumes volumes(VECTOR(13, 0, 0), 5);
  for (const BOUNDING_VOLUME* v : volumes.All()) {
    bool inside = false, crosses = false;
    EXPECT_TRUE(v->TestHexahedron(room, inside, crosses)) << v->GetKind();
    EXPECT_TRUE(crosses);
    // Set to true so that the facing variant has to write false itself: on this rejection it
    // reports no crossing, although the volume does straddle plane 0.
    crosses = true;
    EXPECT_FALSE(v->TestHexahedronFacing(room, inside, crosses)) << v->GetKind();
    EXPECT_FALSE(crosses);
    crosses = true;
    EXPECT_TRUE(v->TestHexahedronCrossing(room, crosses)) << v->GetKind();
    EXPECT_FALSE(v->TestHexahedronCrossingFacing(room, crosses)) << v->GetKind();
    EXPECT_FALSE(crosses);
  }
  // Within 1.0 of plane 0 the centre does not count as facing it.
  const Volumes close(VECTOR(10.5f, 0, 0), 5);
  for (const BOUNDING_VOLUME* v : close.All()) {
    bool inside = false, crosses = false;
    EXPECT_TRUE(v->TestHexahedronFacing(room, inside, crosses)) << v->GetKind();
    EXPECT_TRUE(crosses);
  }
}

TEST(BvHexahedron, FacingRejectionLeavesTheInsideFlagAsEachKindDoes) {
  const HEXAHEDRON room = Room();
  const Volumes volumes(VECTOR(13, 0, 0), 5);
  // Starting from false makes a write of true visible. The kinds differ here, so a caller can't
  // rely on inside after a facing rejection.
  bool inside = false, crosses = true;
  volumes.sphere.TestHexahedronFacing(room, inside, crosses);
  EXPECT_FALSE(inside);  // not written by the sphere
  inside = false;
  volumes.box.TestHexahedronFacing(room, inside, crosses);
  EXPECT_TRUE(inside);  // the boxes set it first
  // Without this reset the true left by the AABB would satisfy the OBB check even if the OBB wrote
  // nothing.
  inside = false;
  volumes.obb.TestHexahedronFacing(room, inside, crosses);
  EXPECT_TRUE(inside);
}

TEST(BvHexahedron, ContainmentLeavesPlane1OutAndIgnoresNullNormals) {
  HEXAHEDRON room = Room();
  // In front of plane 1 (-X) only: inside.
  const Volumes outside1(VECTOR(-12, 0, 0), 1);
  const Volumes across0(VECTOR(10, 0, 0), 1);
  const Volumes inner(VECTOR(0, 0, 0), 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(outside1.All()[i]->IsInsideHexahedron(room));
    EXPECT_FALSE(across0.All()[i]->IsInsideHexahedron(room));
    EXPECT_TRUE(inner.All()[i]->IsInsideHexahedron(room));
  }
  // These normals have length 0.005, short enough to count as null. If they were used, a centre at
  // x = 10 would give 0.05 + 100, far in front, and the volume would be refused. Plane 1 can stay
  // as it is, since containment does not visit it.
  for (int p : {0, 2, 3, 4, 5}) room.planes[p].Set(0.005f, 0.0f, 0.0f, 100.0f);
  for (const BOUNDING_VOLUME* v : across0.All()) EXPECT_TRUE(v->IsInsideHexahedron(room)) << v->GetKind();
}

TEST(BvHexahedron, FrustumContainmentUsesAllSixPlanes) {
  FRUSTRUM f(1.0f, 1.0f, 50.0f, 1.0f);  // looking along -Z from the origin
  EXPECT_TRUE(SPHERE(VECTOR(0, 0, -20), 1).IsInsideFrustum(f));
  EXPECT_FALSE(SPHERE(VECTOR(0, 0, -0.5f), 0.2f).IsInsideFrustum(f));  // before the near plane
  EXPECT_FALSE(SPHERE(VECTOR(0, 0, -60), 1).IsInsideFrustum(f));       // beyond the far plane
  // Its depth of 19 to 21 is well between the near and far planes, so only a side plane can refuse
  // this box.
  EXPECT_FALSE(AABB(-30, -1, -21, -28, 1, -19).IsInsideFrustum(f));    // beside
}

// A volume that records the planes its IntersectsPlane sees (by their d).
class PlaneRecorder final : public BOUNDING_VOLUME {
 public:
  PlaneRecorder() : BOUNDING_VOLUME(KIND_SPHERE) {}
  // Mutable because IntersectsPlane is const and still has to append to it.
  mutable std::vector<float> seen;
  BOUNDING_VOLUME& Assign(const BOUNDING_VOLUME&) override { return *this; }
  bool IntersectsVerticalRay(const VERTICAL_RAY&) const override { return false; }
  bool IsPointInside(const VECTOR&) const override { return false; }
  bool IntersectsAABB(const AABB&) const override { return false; }
  bool IntersectsSphere(const BOUNDING_VOLUME&) const override { return false; }
  bool IntersectsCone(const CONE&) const override { return false; }
  bool IntersectsFrustum(const FRUSTRUM&) const override { return false; }
  bool TestHexahedron(const HEXAHEDRON&, bool&, bool&) const override { return false; }
  bool TestHexahedronCrossing(const HEXAHEDRON&, bool&) const override { return false; }
  bool IntersectRayDistance(const RAY&, float&) const override { return false; }
  bool IntersectRay(const RAY&, VECTOR&) const override { return false; }
  bool IntersectsPlane(const PLANE& plane, bool& inFront) const override {
    seen.push_back(plane.d);
    // Returning false with inFront false means "wholly behind this plane", which is inside for
    // outward planes. No containment test has a reason to stop early, so the full visiting order
    // gets recorded.
    inFront = false;
    return false;
  }
  void SetEmpty() override {}
  // The return type is a reference, so it must name an object that outlives the call, such as this
  // static constant.
  const VECTOR& GetCenter() const override { return VECTOR::ZERO; }
  void Transform(const MATRIX&) override {}
  float GetSize() const override { return 0.0f; }
  bool TestHexahedronFacing(const HEXAHEDRON&, bool&, bool&) const override { return false; }
  bool TestHexahedronCrossingFacing(const HEXAHEDRON&, bool&) const override { return false; }
  IO_STREAM& Read(IO_STREAM& stream) override { return stream; }
  float ComputeViewAngle(const VECTOR&, float, float&, float&, const VECTOR&) const override { return 0.0f; }
};

TEST(BvHexahedron, PlaneOrders) {
  HEXAHEDRON h;
  // Setting d to the plane's index makes the recorded values read directly as plane numbers. The
  // unit normals keep the planes from being skipped as null.
  for (int i = 0; i < 6; ++i) h.planes[i].Set(1.0f, 0.0f, 0.0f, static_cast<float>(i));
  PlaneRecorder recorder;
  EXPECT_TRUE(recorder.IsInsideHexahedron(h));
  EXPECT_EQ(recorder.seen, (std::vector<float>{0, 3, 2, 4, 5}));

  // The recorder only appends, so it is cleared before each further test.
  recorder.seen.clear();
  bool inside = false, crosses = false;
  EXPECT_TRUE(BoxTestHexahedron(recorder, h, inside, crosses, false));
  EXPECT_EQ(recorder.seen, (std::vector<float>{0, 2, 3, 5, 4, 1}));

  FRUSTRUM f(1.0f, 1.0f, 50.0f, 1.0f);
  // Replaces the planes the constructor computed. Only the visiting order matters here, not the
  // frustum's shape.
  for (int i = 0; i < 6; ++i) f.planes[i].Set(1.0f, 0.0f, 0.0f, static_cast<float>(i));
  recorder.seen.clear();
  EXPECT_TRUE(recorder.IsInsideFrustum(f));
  EXPECT_EQ(recorder.seen, (std::vector<float>{5, 0, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace VYN::KCORE
