// Repulsors and repulsor banks: the rectangles fitted to stored corners
// (edges, outward normals, centre, a radius that rebuilding keeps), the
// segment, containment and nearness tests, the corrections of a zone
// repulsor (crossing, start inside, end inside, none; the side kept), the
// vertical boxes, the debug drawing into a viewport, "RB_CHK" and
// "ZBRE_CHK" with their refusals, and the stored images through a databank.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "3DEngine/Sources/Display/Viewport.h"
#include "3DEngine/Sources/SceneGraph/Entities/PrimitiveSet/PrimitiveSet.h"
#include "GameLayer/Sources/CameraBank/Repulsor.h"
#include "GameLayer/Sources/CameraBank/RepulsorBank.h"
#include "GameLayer/Sources/CameraBank/RepulsorBankElm.h"
#include "GameLayer/Sources/Primitive/ScriptPrimitiveSet.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Math/Obb.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/ObjectData.h"
#include "VM/Tests/VmTestSupport.h"

namespace VYN::TEST {
namespace {

using SINT::REPULSOR_BANK_ABC;
using SINT::ZONE_BANK_REPULSOR;
using SINT::ZONE_BANK_REPULSOR_ELM;
using SINT::ZONE_REPULSOR;

// 10 degrees in radians, 10 * pi / 180: the turn that the correction tests expect between the
// direction a point was found in and the direction it is placed in.
constexpr float kDegrees10 = 0.1745329f;

void InitRepulsorTests() {
  InitAllClassDescriptorsOnce();
}

// Heights are left out because the corrections work in the horizontal plane; a result at y = 7
// still measures 70 from a centre at y = 0.
float RepulsorTestDistanceXZ(const VECTOR& a, const VECTOR& b) { return std::hypot(a.x - b.x, a.z - b.z); }

// The angle between the horizontal directions of a and b, in radians.
float RepulsorTestAngle(const VECTOR& a, const VECTOR& b) {
  // The angle has no sign, so it cannot tell a turn towards +z from one towards -z; tests that
  // care about the side also check the sign of z.
  const float dot = a.x * b.x + a.z * b.z;
  // Rounding can push the cosine of two parallel vectors just past 1, where acos gives NaN and the
  // comparison would fail, hence the clamp. A vector without horizontal length gives 0 / 0, which
  // fmin replaces by 1, so the angle comes out as 0.
  return std::acos(std::fmax(-1.0f, std::fmin(1.0f, dot / (std::hypot(a.x, a.z) * std::hypot(b.x, b.z)))));
}

// Gives each test an empty bank and a repulsor that are not yet connected: a test that wants
// corrections has to call SetRepulsorBank itself. The raw pointers are taken from the COM_INSTANCE
// members beside them and are meant for use only while those hold the objects.
class RepulsorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitRepulsorTests();
    // A failed ASSERT in SetUp keeps the test body from running, so the tests can use m_bank and
    // m_repulsor without checking them again.
    ASSERT_TRUE(m_bankRef.CreateNewFromDescriptor(ZONE_BANK_REPULSOR::GetClassDescriptor(), VYN_STRING("")));
    m_bank = ZONE_BANK_REPULSOR::From(m_bankRef);
    ASSERT_NE(m_bank, nullptr);
    m_repulsorRef = ZONE_REPULSOR::Create();
    m_repulsor = ZONE_REPULSOR::From(m_repulsorRef);
    ASSERT_NE(m_repulsor, nullptr);
  }

  // An axis-aligned square of half side h round (cx, cz) at height y, added
  // to the bank.
  ZONE_BANK_REPULSOR_ELM* AddSquare(float cx, float cz, float h, float y = 0.0f) {
    // Creating and adding are separate steps: the element is built before it enters the bank, so
    // the bank never holds it without corners here.
    COM_INSTANCE element;
    m_bank->CreateElement(element);
    ZONE_BANK_REPULSOR_ELM* e = ZONE_BANK_REPULSOR_ELM::From(element);
    if (e == nullptr) return nullptr;
    // The corners go round the square in order: (-h, -h), (h, -h), (h, h), (-h, h) from the
    // centre. The resulting radius is h * sqrt(2) + 5, so h = 20 gives 33.28.
    e->BuildFromCorners(VECTOR(cx - h, y, cz - h), VECTOR(cx + h, y, cz - h), VECTOR(cx + h, y, cz + h),
                        VECTOR(cx - h, y, cz + h));
    m_bank->AddElement(element);
    return e;
  }

  COM_INSTANCE m_bankRef;
  ZONE_BANK_REPULSOR* m_bank = nullptr;
  COM_INSTANCE m_repulsorRef;
  ZONE_REPULSOR* m_repulsor = nullptr;
};

// Half side of a square whose radius is 50: corners at 45 from the centre.
const float kHalfSide50 = 45.0f / std::sqrt(2.0f);

// ---------------------------------------------------------------- elements

TEST_F(RepulsorTest, ASquareHundredWideHasRadius75Point71AndKeepsItWhenRebuilt) {
  // Half side 50 puts the corners 50 * sqrt(2) = 70.7107 from the centre, and 5 more make the
  // radius 75.7107. The height 12 has to come back as the height of the centre.
  ZONE_BANK_REPULSOR_ELM* e = AddSquare(0, 0, 50, 12);
  ASSERT_NE(e, nullptr);
  EXPECT_NEAR(e->GetRadius(), 75.7107f, 1e-3f);
  EXPECT_NEAR(e->GetCentre().x, 0.0f, 1e-4f);
  EXPECT_NEAR(e->GetCentre().y, 12.0f, 1e-4f);
  // Two limits are probed 0.01 to either side: containment ends at the radius less 5 (70.7107),
  // nearness at the full radius (75.7107). Between them a point is near but not contained.
  struct CASE {
    float distance;
    bool contains;
    bool near;
  };
  const CASE cases[] = {{70.70f, true, true}, {70.72f, false, true}, {75.70f, false, true}, {75.72f, false, false}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(std::to_string(c.distance));
    // Along a diagonal, 1000 units up: the height is ignored.
    const float d = c.distance / std::sqrt(2.0f);
    EXPECT_EQ(e->Contains(VECTOR(d, 1000, d)), c.contains);
    // The other end is about 707 away, so the answer hangs on one end alone. The next check swaps
    // the ends, since either one being near has to be enough.
    EXPECT_EQ(e->NearSegmentEnds(VECTOR(d, 0, -d), VECTOR(500, 0, 500)), c.near);
    EXPECT_EQ(e->NearSegmentEnds(VECTOR(500, 0, 500), VECTOR(-d, 0, d)), c.near);
  }
  // Four edges around the square, each normal horizontal, of length 10 and
  // pointing away from the centre.
  for (int32_t i = 0; i < 4; ++i) {
    const ZONE_BANK_REPULSOR_ELM::EDGE* edge = e->GetEdge(i);
    const VECTOR* normal = e->GetEdgeNormal(i);
    ASSERT_NE(edge, nullptr);
    ASSERT_NE(normal, nullptr);
    // Edge i runs from corner i to corner i + 1, and the modulo closes the ring: edge 3 ends at
    // corner 0. One coordinate from each end is compared, which also fixes the direction of the
    // edge.
    const POINT3D* a = e->GetCorner(i);
    const POINT3D* b = e->GetCorner((i + 1) % 4);
    EXPECT_EQ(edge->x1, a->x);
    EXPECT_EQ(edge->z2, b->z);
    EXPECT_NEAR(normal->GetLength(), 10.0f, 1e-4f);
    EXPECT_EQ(normal->y, 0.0f);
    const VECTOR middle((edge->x1 + edge->x2) * 0.5f, 0, (edge->z1 + edge->z2) * 0.5f);
    // The square is centred on the origin, so the middle of an edge is also the outward direction
    // there, and a positive dot product means the normal points away from the centre.
    EXPECT_GT(normal->Dot(middle), 0.0f);
  }
  // An index outside 0 to 3 gives null rather than a neighbouring entry.
  EXPECT_EQ(e->GetEdge(4), nullptr);
  EXPECT_EQ(e->GetCorner(-1), nullptr);
  // Rebuilding the same corners keeps the radius; wider corners grow it.
  e->BuildFromPoints();
  // Done a second time so that a margin of 5 added to the kept radius on each rebuild would show
  // up as 80.71 or more.
  e->BuildFromPoints();
  EXPECT_NEAR(e->GetRadius(), 75.7107f, 1e-3f);
  // Corners at 60 * sqrt(2) = 84.85 ask for a radius of 89.85, more than the 75.71 held so far, so
  // the larger value takes over.
  e->BuildFromCorners(VECTOR(-60, 0, -60), VECTOR(60, 0, -60), VECTOR(60, 0, 60), VECTOR(-60, 0, 60));
  EXPECT_NEAR(e->GetRadius(), 60.0f * std::sqrt(2.0f) + 5.0f, 1e-3f);
  // Smaller corners never shrink it.
  e->BuildFromCorners(VECTOR(-1, 0, -1), VECTOR(1, 0, -1), VECTOR(1, 0, 1), VECTOR(-1, 0, 1));
  // These corners alone would give sqrt(2) + 5 = 6.41; the 89.85 of the step before stays, so the
  // radius is the largest one the element has ever needed.
  EXPECT_NEAR(e->GetRadius(), 60.0f * std::sqrt(2.0f) + 5.0f, 1e-3f);
}

TEST_F(RepulsorTest, CornersOfATurnedRectangleAreFittedWhateverTheirOrder) {
  // A 120 x 40 rectangle turned by 30 degrees round (100, 0, -50), corners
  // given crosswise.
  const float c = std::cos(0.5235988f), s = std::sin(0.5235988f);
  // Turns the local point (u, v) by 30 degrees and moves it to the centre. For (60, 20): x = 100 +
  // 51.96 - 10 = 141.96 and z = -50 + 30 + 17.32 = -2.68.
  auto corner = [&](float u, float v) { return VECTOR(100 + u * c - v * s, 3, -50 + u * s + v * c); };
  // The first two corners are opposite ones, so joining the four in the given order would draw
  // crossing diagonals instead of an outline.
  const VECTOR given[4] = {corner(-60, -20), corner(60, 20), corner(60, -20), corner(-60, 20)};
  COM_INSTANCE element;
  m_bank->CreateElement(element);
  ZONE_BANK_REPULSOR_ELM* e = ZONE_BANK_REPULSOR_ELM::From(element);
  ASSERT_NE(e, nullptr);
  e->BuildFromCorners(given[0], given[1], given[2], given[3]);
  // Every given corner is one of the fitted ones, and consecutive fitted
  // corners are 120 or 40 apart: they go round the rectangle.
  for (const VECTOR& g : given) {
    float best = 1e9f;
    // The fitted corners may start anywhere and run either way round, so each given corner is
    // compared with its nearest fitted one instead of the one at the same index.
    for (int32_t i = 0; i < 4; ++i) best = std::fmin(best, (*e->GetCorner(i) - g).GetLength());
    EXPECT_LT(best, 1e-2f);
  }
  for (int32_t i = 0; i < 4; ++i) {
    // Two opposite corners lie 126.49 apart, so a diagonal taken for a side matches neither 120
    // nor 40 and fails.
    const float side = (*e->GetCorner((i + 1) % 4) - *e->GetCorner(i)).GetLength();
    EXPECT_TRUE(std::fabs(side - 120.0f) < 1e-2f || std::fabs(side - 40.0f) < 1e-2f) << side;
  }
  EXPECT_NEAR(e->GetCentre().x, 100.0f, 1e-3f);
  // Half the diagonal is hypot(60, 20) = 63.25, and the margin of 5 makes it 68.25.
  EXPECT_NEAR(e->GetRadius(), std::hypot(60.0f, 20.0f) + 5.0f, 1e-2f);
}

TEST_F(RepulsorTest, SegmentsCrossTheEdgesTheyPassAndNotTheirEnds) {
  ZONE_BANK_REPULSOR_ELM* e = AddSquare(0, 0, 50);
  ASSERT_NE(e, nullptr);
  struct CASE {
    const char* what;
    VECTOR from, to;
    // Expected number of edges passed; zero also stands for an answer of false from
    // CrossesSegment.
    size_t crossings;
  };
  const CASE cases[] = {
      {"in through one side", VECTOR(-100, 9, 10), VECTOR(0, 9, 10), 1},
      {"through and out", VECTOR(-100, 0, 10), VECTOR(100, 0, 10), 2},
      {"from the inside out", VECTOR(0, 0, 0), VECTOR(0, 0, 80), 1},
      {"beside it", VECTOR(-100, 0, 60), VECTOR(100, 0, 60), 0},
      {"inside only", VECTOR(-10, 0, 0), VECTOR(10, 0, 0), 0},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    // The same element serves all cases, so the two lists must describe the latest call only:
    // results added to those of earlier cases would break the size checks that follow.
    EXPECT_EQ(e->CrossesSegment(c.from, c.to), c.crossings > 0);
    ASSERT_EQ(e->GetCrossings().size(), c.crossings);
    ASSERT_EQ(e->GetCrossedEdges().size(), c.crossings);
    for (const POINT3D& p : e->GetCrossings()) {
      // Crossings are flat points: the first case runs at height 9 and its crossing still lies at
      // 0.
      EXPECT_EQ(p.y, 0.0f);
      // On the outline of the square the larger of |x| and |z| is 50, whichever of the four edges
      // was passed.
      EXPECT_NEAR(std::fmax(std::fabs(p.x), std::fabs(p.z)), 50.0f, 1e-3f);
    }
  }
  // The crossing on the way in lies on the edge x = -50.
  e->CrossesSegment(VECTOR(-100, 0, 10), VECTOR(0, 0, 10));
  EXPECT_NEAR(e->GetCrossings()[0].x, -50.0f, 1e-3f);
  EXPECT_NEAR(e->GetCrossings()[0].z, 10.0f, 1e-3f);
  // The crossed edges are stored as indices for GetEdge, one for each crossing and in the same
  // order.
  const ZONE_BANK_REPULSOR_ELM::EDGE* crossed = e->GetEdge(e->GetCrossedEdges()[0]);
  ASSERT_NE(crossed, nullptr);
  EXPECT_NEAR(crossed->x1, -50.0f, 1e-3f);
  EXPECT_NEAR(crossed->x2, -50.0f, 1e-3f);
}

TEST_F(RepulsorTest, TheNearestCrossingOfAllElementsWins) {
  // Added first but farther along the way: it spans x = 180 to 220, the second square x = 80 to
  // 120. An answer that simply took the first element hit would give index 0.
  AddSquare(200, 0, 20);
  AddSquare(100, 0, 20);
  AddSquare(0, 300, 20);
  std::vector<POINT3D> points;
  std::vector<int32_t> indices;
  ASSERT_TRUE(m_bank->FindNearestCrossing(VECTOR(0, 0, 0), VECTOR(400, 0, 0), points, indices));
  EXPECT_EQ(indices, std::vector<int32_t>{1});
  // One index comes with both crossings of that element, at x = 80 and x = 120. Their order is not
  // relied on, so the smaller x is compared.
  ASSERT_EQ(points.size(), 2u);
  EXPECT_NEAR(std::fmin(points[0].x, points[1].x), 80.0f, 1e-3f);
  // Emptied by the caller, so the checks below tell that a miss adds nothing, and do not depend on
  // the call clearing the vectors.
  points.clear();
  indices.clear();
  EXPECT_FALSE(m_bank->FindNearestCrossing(VECTOR(0, 0, 100), VECTOR(400, 0, 100), points, indices));
  EXPECT_TRUE(indices.empty());
  // A start value that is neither a valid index here nor -1 shows that the call writes its answer
  // on a hit.
  int32_t index = 7;
  EXPECT_TRUE(m_bank->FindElementContaining(VECTOR(205, 0, 3), index));
  EXPECT_EQ(index, 0);
  EXPECT_FALSE(m_bank->FindElementContaining(VECTOR(150, 0, 0), index));
  // A miss writes -1 over the index of the hit before, so a caller cannot go on with a stale
  // element.
  EXPECT_EQ(index, -1);
  // 30 from the centre of the third square: within its radius of 33.28, though past the 28.28 that
  // counts as contained. The other end is far from all three squares.
  EXPECT_TRUE(m_bank->AnyElementNear(VECTOR(0, 0, 270), VECTOR(999, 0, 999)));
  EXPECT_FALSE(m_bank->AnyElementNear(VECTOR(0, 0, 150), VECTOR(999, 0, 999)));
}

// ---------------------------------------------------------------- corrections

TEST_F(RepulsorTest, ARepulsorWithoutBankAnswersThreeAndChangesNothing) {
  AddSquare(0, 0, kHalfSide50);
  m_repulsor->SetRepulsorBank(m_bankRef);
  // A successful correction first, so there is a result and a side that could be lost. The target
  // lies inside the obstacle, yet the answer is 2: a crossed edge goes before an end inside.
  ASSERT_EQ(m_repulsor->CorrectPoint(VECTOR(-100, 0, 0), VECTOR(0, 0, 5), VECTOR(0, 0, 0)), 2);
  const POINT3D before = m_repulsor->GetResult();
  m_repulsor->SetRepulsorBank(COM_INSTANCE());
  // Without a bank the answer is the same 3 as for a free way, but the state differs: here the
  // last result and side stay, while a free way resets them.
  EXPECT_EQ(m_repulsor->CorrectPoint(VECTOR(-100, 0, 0), VECTOR(0, 0, 5), VECTOR(0, 0, 0)), 3);
  EXPECT_EQ(m_repulsor->GetResult().x, before.x);
  EXPECT_EQ(m_repulsor->GetResult().z, before.z);
  EXPECT_EQ(m_repulsor->GetSide(), ZONE_REPULSOR::SIDE_PLUS);
}

TEST_F(RepulsorTest, ACrossingPlacesThePointAtSeventyTurnedTenDegreesAndKeepsTheSide) {
  ZONE_BANK_REPULSOR_ELM* e = AddSquare(0, 0, kHalfSide50);
  ASSERT_NE(e, nullptr);
  ASSERT_NEAR(e->GetRadius(), 50.0f, 1e-3f);
  m_repulsor->SetRepulsorBank(m_bankRef);
  // The way crosses the edge x = -h at z = 2.
  const VECTOR crossingDirection(-kHalfSide50, 0, 2);

  // Coming in towards a target a little on the +z side: the +10 degree
  // candidate lies on that side.
  ASSERT_EQ(m_repulsor->CorrectPoint(VECTOR(-100, 7, 2), VECTOR(-10, 0, 2), VECTOR(0, 0, 0)), 2);
  POINT3D r = m_repulsor->GetResult();
  EXPECT_NEAR(RepulsorTestDistanceXZ(r, VECTOR(0, 0, 0)), 70.0f, 1e-3f);
  EXPECT_NEAR(RepulsorTestAngle(r, crossingDirection), kDegrees10, 1e-4f);
  EXPECT_GT(r.z, 0.0f);
  // The height is that of the start of the way; the target and the reference are both at 0.
  EXPECT_EQ(r.y, 7.0f);
  EXPECT_EQ(m_repulsor->GetSide(), ZONE_REPULSOR::SIDE_PLUS);
  // The offset carries no height: with the 7 of the result its length would be 70.35 instead of
  // 70.
  EXPECT_NEAR(m_repulsor->GetOffset().GetLength(), 70.0f, 1e-3f);

  // Mirrored, the other candidate is nearer: the side stays.
  ASSERT_EQ(m_repulsor->CorrectPoint(VECTOR(-100, 2, -2), VECTOR(-10, 0, -2), VECTOR(0, 0, 0)), 2);
  r = m_repulsor->GetResult();
  EXPECT_GT(r.z, 0.0f);
  EXPECT_NEAR(RepulsorTestDistanceXZ(r, VECTOR(0, 0, 0)), 70.0f, 1e-3f);
  EXPECT_NEAR(RepulsorTestAngle(r, VECTOR(-kHalfSide50, 0, -2)), kDegrees10, 1e-4f);

  // Nothing in the way: result 3, the origin, side and angle back to their
  // defaults.
  m_repulsor->SetAngle(0.5f);
  EXPECT_EQ(m_repulsor->CorrectPoint(VECTOR(-100, 0, 300), VECTOR(100, 0, 300), VECTOR(0, 0, 0)), 3);
  EXPECT_EQ(m_repulsor->GetResult().GetSquareLength(), 0.0f);
  EXPECT_EQ(m_repulsor->GetSide(), ZONE_REPULSOR::SIDE_NONE);
  EXPECT_EQ(m_repulsor->GetAngle(), ZONE_REPULSOR::DEFAULT_ANGLE);

  // A target on the -z side now chooses the other side.
  ASSERT_EQ(m_repulsor->CorrectPoint(VECTOR(-100, 0, -2), VECTOR(-10, 0, -2), VECTOR(0, 0, 0)), 2);
  EXPECT_LT(m_repulsor->GetResult().z, 0.0f);
  EXPECT_EQ(m_repulsor->GetSide(), ZONE_REPULSOR::SIDE_MINUS);
}

TEST_F(RepulsorTest, APointInsideIsPushedToTheRadiusPlusEight) {
  AddSquare(0, 0, kHalfSide50);
  m_repulsor->SetRepulsorBank(m_bankRef);
  struct CASE {
    const char* what;
    VECTOR from, to, reference;
    // 0 means the start was pushed out, 1 the end.
    int32_t result;
    VECTOR direction;  // of the point pushed out
  };
  const CASE cases[] = {
      // Both ends inside, the reference beyond the obstacle: start inside.
      {"start inside", VECTOR(10, 4, 0), VECTOR(0, 0, 12), VECTOR(300, 0, 0), 0, VECTOR(1, 0, 0)},
      // The end within radius - 5 but beyond the square's side: no edge is
      // crossed.
      {"end inside", VECTOR(60, 4, 0), VECTOR(40, 0, 0), VECTOR(300, 0, 0), 1, VECTOR(1, 0, 0)},
      {"end inside, start too", VECTOR(0, 4, 10), VECTOR(0, 0, 30), VECTOR(0, 0, 0), 1, VECTOR(0, 0, 1)},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    // Keeps a case from inheriting the side chosen by the one before; which side it then takes
    // does not matter, as the angle check accepts both.
    m_repulsor->SetSide(ZONE_REPULSOR::SIDE_NONE);
    EXPECT_EQ(m_repulsor->CorrectPoint(c.from, c.to, c.reference), c.result);
    const POINT3D r = m_repulsor->GetResult();
    // 58 is the radius of 50 plus 8, closer in than the 70 used for a crossing.
    EXPECT_NEAR(RepulsorTestDistanceXZ(r, VECTOR(0, 0, 0)), 58.0f, 1e-3f);
    // A pushed point is turned by 10 degrees as well, away from the direction of the end that lies
    // inside. In the first case that is +x, from the start (10, 4, 0), and not +z, from the end
    // (0, 0, 12).
    EXPECT_NEAR(RepulsorTestAngle(r, c.direction), kDegrees10, 1e-4f);
    // The height comes from the start even where the end is the point pushed out: the ends all lie
    // at 0.
    EXPECT_EQ(r.y, 4.0f);
  }
}

// ---------------------------------------------------------------- boxes and debug drawing

TEST_F(RepulsorTest, BoxesStandUpOnlyAfterAChange) {
  EXPECT_TRUE(m_bank->GetBoxes().empty());
  AddSquare(0, 0, 50, 10);
  EXPECT_TRUE(m_bank->AreBoxesDirty());
  m_bank->UpdateBoxes();
  ASSERT_EQ(m_bank->GetBoxCount(), 1);
  // Refers into the bank's list, so it is used only up to the next UpdateBoxes.
  const KCORE::OBB& box = m_bank->GetBoxes()[0];
  EXPECT_FLOAT_EQ(box.GetAxis(1).y, 1.0f);
  // Extents are half sizes. With the centre at height 10 the box reaches from -190 to 210, which
  // is why 200 is inside and 220 is not.
  EXPECT_EQ(box.GetExtent(1), 200.0f);
  EXPECT_NEAR(box.GetExtent(0), 50.0f, 1e-3f);
  EXPECT_NEAR(box.GetExtent(2), 50.0f, 1e-3f);
  EXPECT_NEAR(box.GetCenter().y, 10.0f, 1e-4f);
  const VECTOR& first = box.GetAxis(0);
  const VECTOR& third = box.GetAxis(2);
  // Fixes the handedness: with the second axis up, a positive value means the first, second and
  // third axes form a right-handed frame, as (1,0,0), (0,1,0), (0,0,1) do.
  EXPECT_GT(first.x * third.z - first.z * third.x, 0.0f);
  EXPECT_TRUE(box.IsPointInside(VECTOR(40, 200, -40)));
  EXPECT_FALSE(box.IsPointInside(VECTOR(40, 220, -40)));
  EXPECT_TRUE(box.IsPointInside(VECTOR(-40, -180, 40)));

  // Without a change nothing is rebuilt, with one the new element counts.
  EXPECT_FALSE(m_bank->AreBoxesDirty());
  m_bank->UpdateBoxes();
  EXPECT_EQ(m_bank->GetBoxCount(), 1);
  AddSquare(500, 0, 10);
  // Adding an element only marks the boxes as out of date; the list keeps its old content until
  // UpdateBoxes runs.
  EXPECT_EQ(m_bank->GetBoxCount(), 1);
  m_bank->UpdateBoxes();
  EXPECT_EQ(m_bank->GetBoxCount(), 2);
  m_bank->ClearElements();
  // Clearing drops the boxes at once, without waiting for a rebuild.
  EXPECT_EQ(m_bank->GetBoxCount(), 0);
}

// Adds a viewport to the bank and repulsor of the base fixture, so that drawing can be followed to
// the list of camera handles it enters.
class RepulsorDebugTest : public RepulsorTest {
 protected:
  void SetUp() override {
    RepulsorTest::SetUp();
    ASSERT_TRUE(m_viewportRef.CreateNewFromDescriptor(M3D::VIEWPORT::GetClassDescriptor(), VYN_STRING("")));
    m_viewport = dynamic_cast<M3D::VIEWPORT*>(m_viewportRef.GetCommunicator(0));
    ASSERT_NE(m_viewport, nullptr);
  }
  // Null when the bank has no debug primitives. LinesOf and the tests use the result directly, so
  // a test asserts it once before the first use.
  M3D::PRIMITIVE_SET* Set() {
    SINT::SCRIPT_PRIMITIVE_SET* set = SINT::SCRIPT_PRIMITIVE_SET::From(m_bank->GetDebugPrimitives());
    return set != nullptr ? set->GetPrimitiveSet() : nullptr;
  }
  int32_t LinesOf(uint32_t colour) {
    int32_t n = 0;
    // Compares the whole colour word, alpha included.
    for (COLOR c : Set()->GetLineColors()) n += c.value == colour ? 1 : 0;
    return n;
  }
  void Call(int32_t number) {
    // Goes through the class descriptor by method number, with the viewport's handle packed into
    // one 32-bit word. The word is passed by address and has to live until the call returns.
    uint32_t word = P32<COM_HANDLE>(m_viewportRef.GetHandle()).Raw();
    ZONE_BANK_REPULSOR::GetClassDescriptor()->CallMethod(number, &m_bankRef, nullptr, &word);
  }

  COM_INSTANCE m_viewportRef;
  M3D::VIEWPORT* m_viewport = nullptr;
};

TEST_F(RepulsorDebugTest, TheBankShowsItsBoxesInYellowOnlyOnceBuilt) {
  AddSquare(0, 0, 50);
  ASSERT_NE(Set(), nullptr);
  // Boxes never built: nothing drawn, the viewport untouched.
  Call(REPULSOR_BANK_ABC::METHOD_SHOW_DEBUG);
  EXPECT_TRUE(m_viewport->GetCameraHandles().empty());
  EXPECT_TRUE(Set()->GetLines().empty());

  // Showing does not build boxes by itself; only after this call is there something to draw, 12
  // lines for the 12 edges of the one box.
  m_bank->UpdateBoxes();
  Call(REPULSOR_BANK_ABC::METHOD_SHOW_DEBUG);
  ASSERT_EQ(m_viewport->GetCameraHandles().size(), 1u);
  EXPECT_EQ(Set()->GetLines().size(), 12u);
  EXPECT_EQ(LinesOf(0xFFFFFF00u), 12);
  // Shown again: the set is emptied first.
  m_bank->ShowDebug(m_viewportRef);
  EXPECT_EQ(Set()->GetLines().size(), 12u);
  Call(REPULSOR_BANK_ABC::METHOD_HIDE_DEBUG);
  EXPECT_TRUE(m_viewport->GetCameraHandles().empty());
  // A word that is no object draws nothing.
  uint32_t junk = 12;
  ZONE_BANK_REPULSOR::GetClassDescriptor()->CallMethod(REPULSOR_BANK_ABC::METHOD_SHOW_DEBUG, &m_bankRef, nullptr,
                                                       &junk);
  EXPECT_TRUE(m_viewport->GetCameraHandles().empty());
}

TEST_F(RepulsorDebugTest, AnElementDrawsItsOutlineNormalsAndRadius) {
  ZONE_BANK_REPULSOR_ELM* e = AddSquare(0, 0, 50);
  ASSERT_NE(Set(), nullptr);
  // Draws straight into the set, with no viewport and no built boxes involved.
  e->DrawDebug(m_bank->GetDebugPrimitives());
  EXPECT_EQ(LinesOf(0xFFFFFF00u), 12);
  EXPECT_EQ(LinesOf(0xFFFFACACu), 4);
  EXPECT_EQ(LinesOf(0xFF0000FFu), 30);
  // The normals start 100 up at the middle of each edge and reach 100 out.
  int32_t normals = 0;
  for (size_t i = 0; i < Set()->GetLines().size(); ++i) {
    // Lines and colours are parallel lists: entry i of one belongs to entry i of the other.
    if (Set()->GetLineColors()[i].value != 0xFFFFACACu) continue;
    const auto& line = Set()->GetLines()[i];
    EXPECT_NEAR(line.a.y, 100.0f, 1e-3f);
    // The stored edge normals are 10 long, so they are drawn at ten times their length.
    EXPECT_NEAR((line.b - line.a).GetLength(), 100.0f, 1e-3f);
    EXPECT_NEAR(std::fmax(std::fabs(line.a.x), std::fabs(line.a.z)), 50.0f, 1e-3f);
    ++normals;
  }
  EXPECT_EQ(normals, 4);
}

// ---------------------------------------------------------------- chunks

std::vector<uint8_t> CornerBody(int32_t count, int32_t points, float h) {
  BYTES body;
  // The count written and the number of points that follow are separate arguments, so a body can
  // promise more corners than it holds.
  body.Int(count);
  const float xz[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
  // The modulo lets a fifth point repeat the first one. All points lie at height 5, which the test
  // later finds again in the centre.
  for (int32_t i = 0; i < points; ++i) body.Float(xz[i % 4][0]).Float(5.0f).Float(xz[i % 4][1]);
  return body;
}

std::vector<uint8_t> CornerChunk(int32_t count, int32_t points, float h) {
  return OBJECT_DATA().Chunk("ZBRE_CHK", 1, CornerBody(count, points, h));
}

TEST_F(RepulsorTest, TheBankChunkBuildsItsElementsAndRefusesWhatDoesNotFit) {
  struct CASE {
    const char* what;
    std::vector<uint8_t> body;
    // Elements expected in the bank afterwards. An element whose corner chunk is refused still
    // counts, as it was created before its chunk was read; a record that does not fit is dropped.
    int32_t elements;
    int32_t warnings;
  };
  // In the bank's chunk each element is stored as its size in bytes followed by its own chunk
  // data.
  auto record = [](const std::vector<uint8_t>& bytes) {
    return BYTES().Int(static_cast<int32_t>(bytes.size())).Raw(bytes).Get();
  };
  const std::vector<uint8_t> square = CornerChunk(4, 4, 50);
  // A bad count is refused as a whole: 1000 elements gives none, although one valid record
  // follows. A bad record ends the reading later, so the elements before it stay.
  const CASE cases[] = {
      {"two squares", BYTES().Int(2).Raw(record(square)).Raw(record(CornerChunk(4, 4, 10))), 2, 0},
      {"no element", BYTES().Int(0), 0, 0},
      {"a count the bytes cannot hold", BYTES().Int(1000).Raw(record(square)), 0, 1},
      {"a negative count", BYTES().Int(-1), 0, 1},
      {"a record longer than the chunk", BYTES().Int(2).Raw(record(square)).Int(4000).Int(0), 1, 1},
      {"three corners", BYTES().Int(1).Raw(record(CornerChunk(3, 3, 10))), 1, 1},
      {"five corners", BYTES().Int(1).Raw(record(CornerChunk(5, 5, 10))), 1, 1},
      {"corners cut short", BYTES().Int(1).Raw(record(CornerChunk(4, 3, 10))), 1, 1},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    // An element from before the reading, so the counts show that the old content goes in every
    // case, even when the new count is refused.
    AddSquare(0, 0, 1);
    const std::vector<uint8_t> data = OBJECT_DATA().Chunk("RB_CHK", 1, c.body);
    // Opened anew for each case and after the square is added, so only warnings from this reading
    // are counted.
    VM_LOG_CAPTURE log;
    m_bankRef.GetHandle()->ReadChunksReportMissing(data.data(), static_cast<int32_t>(data.size()));
    EXPECT_EQ(m_bank->GetElementCount(), c.elements);
    EXPECT_EQ(log.Warnings(), c.warnings);
    EXPECT_TRUE(m_bank->AreBoxesDirty());
  }
  // The first case's elements: built squares.
  const std::vector<uint8_t> data = OBJECT_DATA().Chunk("RB_CHK", 1, cases[0].body);
  // Read once more because the last case of the loop left an element whose corners were refused.
  m_bankRef.GetHandle()->ReadChunksReportMissing(data.data(), static_cast<int32_t>(data.size()));
  auto* first = dynamic_cast<ZONE_BANK_REPULSOR_ELM*>(m_bank->GetElement(0));
  ASSERT_NE(first, nullptr);
  EXPECT_NEAR(first->GetRadius(), 75.7107f, 1e-3f);
  EXPECT_NEAR(first->GetCentre().y, 5.0f, 1e-4f);
  // A refused corner chunk leaves the element as it was (never built).
  std::vector<uint8_t> three = CornerBody(3, 3, 10);
  KCORE::MEM_STREAM in(three.data(), static_cast<int32_t>(three.size()));
  first->ReadChunk(in, 1);
  EXPECT_NEAR(first->GetRadius(), 75.7107f, 1e-3f);
  // The corner count is the telling check: three corners of half side 10 would not lower the
  // radius anyway, since it never shrinks.
  EXPECT_EQ(first->GetCornerCount(), 4);
}

// ---------------------------------------------------------------- stored images

class RepulsorImage : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    InitRepulsorTests();
  }
  // Takes things down in the reverse order of SetUp: the loaded objects, the handles of both
  // classes, banks before the elements they refer to, and the base fixture last.
  void TearDown() override {
    UnloadEverything();
    DropHandles(ZONE_BANK_REPULSOR::GetClassDescriptor());
    DropHandles(ZONE_BANK_REPULSOR_ELM::GetClassDescriptor());
    DATABANK_TEST::TearDown();
  }
};

TEST_F(RepulsorImage, BankAndElementRoundTripThroughADatabank) {
  const KCORE::IMAGE_LAYOUT* bankLayout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, ZONE_BANK_REPULSOR::CLASS_ID);
  const KCORE::IMAGE_LAYOUT* elmLayout =
      KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, ZONE_BANK_REPULSOR_ELM::CLASS_ID);
  ASSERT_NE(bankLayout, nullptr);
  ASSERT_NE(elmLayout, nullptr);
  // The sizes are part of the stored format, so a changed field shows up here before any image is
  // written or read.
  EXPECT_EQ(bankLayout->GetImageSize(), 52u);
  EXPECT_EQ(elmLayout->GetImageSize(), 112u);
  constexpr int32_t kBankId = 61, kElmId = 62;
  DATABANK_WRITER writer;
  {
    ZONE_BANK_REPULSOR_ELM elm(ZONE_BANK_REPULSOR_ELM::GetClassDescriptor(), nullptr);
    elm.BuildFromCorners(VECTOR(-50, 3, -50), VECTOR(50, 3, -50), VECTOR(50, 3, 50), VECTOR(-50, 3, 50));
    // Leaves one crossing and one crossed edge in the element, so its image has to carry filled
    // lists; both are counted again after loading.
    elm.CrossesSegment(VECTOR(-100, 0, 10), VECTOR(0, 0, 10));
    const int32_t object = writer.AddObject(ZONE_BANK_REPULSOR_ELM::CLASS_ID, kElmId, &elm);
    ASSERT_GE(object, 0);
    float radius = 0.0f;
    // Copied byte by byte because the image is a plain byte array, in which a float cannot be read
    // through a cast pointer.
    std::memcpy(&radius, &writer.Image(object)[ZONE_BANK_REPULSOR_ELM::RADIUS_OFFSET], 4);
    EXPECT_NEAR(radius, 75.7107f, 1e-3f);

    ZONE_BANK_REPULSOR bank(ZONE_BANK_REPULSOR::GetClassDescriptor(), nullptr);
    // The bank gets a handle made from class and id, not the local element, so its image refers to
    // element 62 and the loaded bank has to find the loaded element.
    bank.AddElement(COM_INSTANCE(m_database->CreateObjectHandle(ZONE_BANK_REPULSOR_ELM::CLASS_ID, kElmId,
                                                                EmptyVynString(),
                                                                ZONE_BANK_REPULSOR_ELM::GetClassDescriptor())));
    const int32_t bankObject = writer.AddObject(ZONE_BANK_REPULSOR::CLASS_ID, kBankId, &bank);
    ASSERT_GE(bankObject, 0);
    // Not built yet: the image holds no box and the dirty byte.
    EXPECT_EQ(writer.Image(bankObject)[ZONE_BANK_REPULSOR::BOXES_DIRTY_OFFSET], 1);
    // Lets go of the element handle before the databank is stored and loaded.
    bank.ClearElements();
  }
  // These entries hold zeros only, so the radius, corners and crossings checked below must come
  // from the databank's images.
  m_database->AddObject(ZONE_BANK_REPULSOR_ELM::CLASS_ID, kElmId, std::vector<uint8_t>(16, 0));
  m_database->AddObject(ZONE_BANK_REPULSOR::CLASS_ID, kBankId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE databank = Store(writer);
  ASSERT_NE(databank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);

  COM_HANDLE* bankHandle = FindHandle(kBankId, ZONE_BANK_REPULSOR::CLASS_ID);
  ASSERT_NE(bankHandle, nullptr);
  auto* bank = dynamic_cast<ZONE_BANK_REPULSOR*>(bankHandle->GetInstance());
  ASSERT_NE(bank, nullptr);
  ASSERT_EQ(bank->GetElementCount(), 1);
  // An image's debug set is not kept.
  EXPECT_TRUE(bank->GetDebugPrimitives().IsNull());
  auto* elm = dynamic_cast<ZONE_BANK_REPULSOR_ELM*>(bank->GetElement(0));
  ASSERT_NE(elm, nullptr);
  EXPECT_NEAR(elm->GetRadius(), 75.7107f, 1e-3f);
  EXPECT_NEAR(elm->GetCentre().y, 3.0f, 1e-4f);
  ASSERT_EQ(elm->GetCornerCount(), 4);
  ASSERT_EQ(elm->GetCrossings().size(), 1u);
  EXPECT_EQ(elm->GetCrossedEdges().size(), 1u);
  // 70 from the centre is beyond the side at 50 but within the 70.71 of the corners, so
  // containment works from the loaded radius.
  EXPECT_TRUE(elm->Contains(VECTOR(70, 0, 0)));
  // Computes new crossings from the loaded edges, instead of only reading back the stored ones.
  EXPECT_TRUE(elm->CrossesSegment(VECTOR(-100, 0, 10), VECTOR(100, 0, 10)));
  EXPECT_NEAR(elm->GetEdgeNormal(0)->GetLength(), 10.0f, 1e-4f);
  // The boxes come from the loaded element.
  EXPECT_TRUE(bank->AreBoxesDirty());
  // The dirty state came along in the image, so this call does rebuild, from the one element the
  // bank refers to.
  bank->UpdateBoxes();
  ASSERT_EQ(bank->GetBoxCount(), 1);
  EXPECT_EQ(bank->GetBoxes()[0].GetExtent(1), 200.0f);
}

// The counterpart of the test before: there the bank was stored with an element and no box, here
// with a box and no element.
TEST_F(RepulsorImage, BuiltBoxesRoundTripThroughTheirLayout) {
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, ZONE_BANK_REPULSOR::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  constexpr int32_t kBankId = 63;
  DATABANK_WRITER writer;
  {
    COM_INSTANCE element;
    ASSERT_TRUE(element.CreateNewFromDescriptor(ZONE_BANK_REPULSOR_ELM::GetClassDescriptor(), VYN_STRING("")));
    ZONE_BANK_REPULSOR_ELM::From(element)->BuildFromCorners(VECTOR(0, 0, 0), VECTOR(40, 0, 0), VECTOR(40, 0, 20),
                                                            VECTOR(0, 0, 20));
    ZONE_BANK_REPULSOR bank(ZONE_BANK_REPULSOR::GetClassDescriptor(), nullptr);
    bank.AddElement(element);
    bank.UpdateBoxes();
    // The element leaves; its box stays until the next rebuild.
    bank.RemoveElement(element);
    ASSERT_EQ(bank.GetBoxCount(), 1);
    ASSERT_GE(writer.AddObject(ZONE_BANK_REPULSOR::CLASS_ID, kBankId, &bank), 0);
  }
  m_database->AddObject(ZONE_BANK_REPULSOR::CLASS_ID, kBankId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE databank = Store(writer);
  ASSERT_NE(databank.GetCommunicatorNoArgs(), nullptr);
  COM_HANDLE* handle = FindHandle(kBankId, ZONE_BANK_REPULSOR::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* bank = dynamic_cast<ZONE_BANK_REPULSOR*>(handle->GetInstance());
  ASSERT_NE(bank, nullptr);
  EXPECT_EQ(bank->GetElementCount(), 0);
  ASSERT_EQ(bank->GetBoxCount(), 1);
  const KCORE::OBB& box = bank->GetBoxes()[0];
  EXPECT_NEAR(box.GetCenter().x, 20.0f, 1e-3f);
  EXPECT_NEAR(box.GetCenter().z, 10.0f, 1e-3f);
  EXPECT_EQ(box.GetExtent(1), 200.0f);
  // Half of the 40 side, so the first axis runs along the longer side of the 40 x 20 rectangle,
  // whose centre is (20, 0, 10).
  EXPECT_NEAR(box.GetExtent(0), 20.0f, 1e-3f);
  // The scaled axis is the axis times its extent: (0, 1, 0) * 200.
  EXPECT_NEAR(box.GetScaledAxis(1).y, 200.0f, 1e-3f);
  // Just within the far corner at x = 40, z = 20, and below the top at 200.
  EXPECT_TRUE(box.IsPointInside(VECTOR(39, 150, 19)));
}

}  // namespace
}  // namespace VYN::TEST
