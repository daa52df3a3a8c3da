/*
 * Drives RAY_CAST_PARAMETERS without a scene: each test builds one from a ray, submits triangles
 * at given distances and reads back what was kept. One test covers which hit wins and how its
 * normal is made, the other what copying and assignment take along, with a live object's reference
 * count as the evidence.
 */
#include <gtest/gtest.h>

#include "KernelCom/Sources/ComBasis/RayCastParameters.h"
#include "KernelCom/Tests/HandleTestSupport.h"

namespace VYN {
namespace {

using TEST::HANDLE_TEST;

class RayCastParametersTest : public HANDLE_TEST {};

// The edge order sets the normal: (0,0,1) x (1,0,0) = (0,1,0) here, while WALL gives (1,0,0).
const TRIANGLE FLOOR(VECTOR(0, 0, 0), VECTOR(0, 0, 1), VECTOR(1, 0, 0));
const TRIANGLE WALL(VECTOR(0, 0, 0), VECTOR(0, 1, 0), VECTOR(0, 0, 1));

TEST_F(RayCastParametersTest, KeepsTheNearestHitAndTheEarlierOfTwoEqualOnes) {
  RAY_CAST_PARAMETERS parameters(RAY(VECTOR(0, 5, 0), VECTOR(0, -1, 0)));
  EXPECT_EQ(parameters.bestDistance, RAY_CAST_PARAMETERS::NO_HIT);
  EXPECT_EQ(parameters.hitIndex1, -1);
  EXPECT_TRUE(parameters.SubmitTriangleHit(FLOOR, 5.0f));
  EXPECT_FALSE(parameters.SubmitTriangleHit(WALL, 5.0f));
  EXPECT_FALSE(parameters.SubmitTriangleHit(WALL, 6.0f));
  EXPECT_EQ(parameters.hitTriangle.v1.z, 1.0f);
  EXPECT_NEAR(parameters.hitNormal.y, 1.0f, 1e-6f);

  // The normal is carried to world space by the transform (3x3 part).
  parameters.GetMatrix() = MATRIX(1, 0, 0, 0, 0, -2, 0, 0, 0, 0, 1, 0, 7, 7, 7, 1);
  EXPECT_TRUE(parameters.SubmitTriangleHit(FLOOR, 1.0f));
  // The normal is not rescaled and the translation row stays out: (0,1,0) becomes (0,-2,0), not y
  // = 5.
  EXPECT_NEAR(parameters.hitNormal.y, -2.0f, 1e-6f);
  EXPECT_NEAR(parameters.hitNormal.x, 0.0f, 1e-6f);
}

TEST_F(RayCastParametersTest, CopyCarriesDistanceNormalAndReferencesButNotTheTriangle) {
  COM_INSTANCE object;
  object.CreateNew(TEST::TEST_OBJECT_CLASS, VYN_STRING());
  RAY_CAST_PARAMETERS parameters(RAY(VECTOR(0, 5, 0), VECTOR(0, -1, 0)));
  parameters.SubmitTriangleHit(FLOOR, 2.0f);
  parameters.hitObject = object;
  parameters.reference2 = object;
  parameters.hitIndex1 = 4;
  {
    RAY_CAST_PARAMETERS copy(parameters);
    EXPECT_EQ(copy.bestDistance, 2.0f);
    EXPECT_NEAR(copy.hitNormal.y, 1.0f, 1e-6f);
    EXPECT_EQ(copy.hitObject.GetHandle(), object.GetHandle());
    EXPECT_EQ(copy.hitTriangle.v1.z, 0.0f);
    EXPECT_EQ(copy.hitIndex1, -1);
    // One reference from object, two from parameters, two from copy.
    EXPECT_EQ(object.GetHandle()->GetReferenceCount(), 5u);
    RAY_CAST_PARAMETERS& self = copy;
    copy = self;
    RAY_CAST_PARAMETERS assigned;
    assigned = parameters;
    EXPECT_EQ(assigned.reference2.GetHandle(), object.GetHandle());
    // Self-assignment kept copy's two references, and assigned adds two: 5 + 2 = 7.
    EXPECT_EQ(object.GetHandle()->GetReferenceCount(), 7u);
  }
  EXPECT_EQ(object.GetHandle()->GetReferenceCount(), 3u);
}

}  // namespace
}  // namespace VYN
