// Splines: chord-length parameters, Hermite points, derivatives and
// tangents (open and closed), length and nearest parameter, ray and plane
// crossings by chord sampling, the drawing into a primitive set, the
// guarded forms with fewer than two keys, and the arguments that are
// refused with a warning instead of hanging or dividing by zero.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/PrimitiveSet/PrimitiveSet.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Primitive/ScriptPrimitiveSet.h"
#include "GameLayer/Sources/Spline/EvaluateHermite.h"
#include "GameLayer/Sources/Spline/Spline.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"

namespace VYN::TEST {
namespace {

using SINT::SPLINE;

std::vector<float> SplXyz(const VECTOR& v) { return {v.x, v.y, v.z}; }

class SplineTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    InitAllClassDescriptorsOnce();
  }
  void TearDown() override {
    m_objects.clear();
    UnloadEverything();
    DATABANK_TEST::TearDown();
  }
  SPLINE* NewSpline(std::initializer_list<VECTOR> points = {}, COM_INSTANCE* reference = nullptr) {
    COM_INSTANCE spline = SPLINE::Create();
    m_objects.push_back(spline);
    if (reference != nullptr) *reference = spline;
    SPLINE* s = SPLINE::From(spline);
    for (const VECTOR& p : points) s->AddPoint(p);
    return s;
  }
  COM_INSTANCE NewNode() {
    COM_INSTANCE node;
    EXPECT_TRUE(node.CreateNewFromDescriptor(M3D::NODE::GetClassDescriptor(), VYN_STRING("")));
    m_objects.push_back(node);
    return node;
  }
  int32_t Warnings(const std::string& text) const {
    int32_t n = 0;
    for (const std::string& line : m_failures.Texts())
      if (line.find(text) != std::string::npos) ++n;
    return n;
  }
  // Calls a method by number with a block of 4-byte words (a point takes
  // four), the result into out.
  template <typename... WORDS>
  static void Call(const COM_INSTANCE& spline, int32_t number, void* out, WORDS... words) {
    std::vector<uint8_t> block;
    auto put = [&](auto w) {
      const auto* p = reinterpret_cast<const uint8_t*>(&w);
      block.insert(block.end(), p, p + 4);
    };
    (put(words), ...);
    COM_INSTANCE self = spline;
    SPLINE::GetClassDescriptor()->CallMethod(number, &self, out, block.empty() ? nullptr : block.data());
  }

  std::vector<COM_INSTANCE> m_objects;
};

TEST_F(SplineTest, EvaluateHermiteWeighsPointsAndTangents) {
  const VECTOR p0(0, 0, 0), p1(10, 0, 0), t0(0, 4, 0), t1(0, 0, 8);
  EXPECT_EQ(SplXyz(SINT::EvaluateHermite(p0, p1, t0, t1, 0.0f)), (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(SplXyz(SINT::EvaluateHermite(p0, p1, t0, t1, 1.0f)), (std::vector<float>{10, 0, 0}));
  // s = 0.5: 0.5 P1 + 0.125 T0 - 0.125 T1.
  EXPECT_EQ(SplXyz(SINT::EvaluateHermite(p0, p1, t0, t1, 0.5f)), (std::vector<float>{5, 0.5f, -1}));
}

TEST_F(SplineTest, KeyParametersFollowChordLengths) {
  SPLINE* spline = NewSpline({VECTOR(0, 0, 0), VECTOR(3, 0, 0), VECTOR(3, 4, 0), VECTOR(3, 4, 13)});
  ASSERT_EQ(spline->GetKeyCount(), 4);
  EXPECT_EQ(spline->GetKeyParameter(0), 0.0f);
  EXPECT_EQ(spline->GetKeyParameter(1), 0.15f);
  EXPECT_EQ(spline->GetKeyParameter(2), 0.35f);
  EXPECT_EQ(spline->GetKeyParameter(3), 1.0f);
  // Keys that all coincide: every parameter 0, and the curve stays on them.
  SPLINE* still = NewSpline({VECTOR(2, 2, 2), VECTOR(2, 2, 2), VECTOR(2, 2, 2)});
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(still->GetKeyParameter(i), 0.0f);
  still->ComputeTangents();
  for (float t : {0.0f, 0.3f, 1.0f}) EXPECT_EQ(SplXyz(still->GetPoint(t)), (std::vector<float>{2, 2, 2}));
  EXPECT_EQ(SplXyz(still->GetDerivative(0.5f)), (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(still->GetLength(10), 0.0f);
}

TEST_F(SplineTest, AnOpenTwoKeyCurveEasesBetweenItsEnds) {
  SPLINE* spline = NewSpline({VECTOR(0, 0, 0), VECTOR(10, 0, 0)});
  spline->ComputeTangents();
  EXPECT_EQ(SplXyz(spline->GetKeyOutTangent(0)), (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(SplXyz(spline->GetKeyInTangent(1)), (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(SplXyz(spline->GetPoint(0.5f)), (std::vector<float>{5, 0, 0}));
  EXPECT_EQ(SplXyz(spline->GetPoint(0.25f)), (std::vector<float>{1.5625f, 0, 0}));
  EXPECT_EQ(SplXyz(spline->GetPoint(-3.0f)), (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(SplXyz(spline->GetPoint(7.0f)), (std::vector<float>{10, 0, 0}));
  // With respect to the segment's parameter: 6s - 6s^2 times the chord.
  EXPECT_EQ(SplXyz(spline->GetDerivative(0.5f)), (std::vector<float>{15, 0, 0}));
  // Clamped: beyond 1 is the last segment at s = 1.
  EXPECT_EQ(SplXyz(spline->GetDerivative(4.0f)), (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(SplXyz(spline->GetDerivative(-1.0f)), (std::vector<float>{0, 0, 0}));
  // The length of the eased line is the line's.
  EXPECT_NEAR(spline->GetLength(50), 10.0f, 1e-3f);
}

TEST_F(SplineTest, TangentsOfInteriorKeysAndOfAClosedCurve) {
  // Uneven spacing: chords 10 and 30.
  SPLINE* open = NewSpline({VECTOR(0, 0, 0), VECTOR(10, 0, 0), VECTOR(40, 0, 0)});
  open->ComputeTangents();
  // T = 0.5 (P2 - P0) = (20, 0, 0); in x 2 x 0.25, out x 2 x 0.75.
  EXPECT_EQ(SplXyz(open->GetKeyInTangent(1)), (std::vector<float>{10, 0, 0}));
  EXPECT_EQ(SplXyz(open->GetKeyOutTangent(1)), (std::vector<float>{30, 0, 0}));
  EXPECT_EQ(SplXyz(open->GetKeyOutTangent(0)), (std::vector<float>{0, 0, 0}));
  // First and last within 0.001: closed, E = 0.5 (P1 - P[n-2]).
  SPLINE* closed =
      NewSpline({VECTOR(0, 0, 0), VECTOR(10, 0, 0), VECTOR(10, 10, 0), VECTOR(0.0005f, 0, 0)});
  closed->ComputeTangents();
  EXPECT_EQ(SplXyz(closed->GetKeyOutTangent(0)), (std::vector<float>{0, -5, 0}));
  EXPECT_EQ(SplXyz(closed->GetKeyInTangent(3)), (std::vector<float>{0, -5, 0}));
}

TEST_F(SplineTest, FewerThanTwoKeysGiveTheGuardedForms) {
  SPLINE* empty = NewSpline();
  EXPECT_EQ(SplXyz(empty->GetPoint(0.4f)), (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(SplXyz(empty->EvaluatePoint(0.4f)), (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(empty->GetLength(10), 0.0f);
  EXPECT_EQ(empty->FindNearestParameter(VECTOR(1, 2, 3), 10), 0.0f);
  EXPECT_EQ(empty->IntersectRay(VECTOR(0, 0, 0), VECTOR(1, 0, 0)), 0);
  EXPECT_EQ(empty->IntersectPlane(VECTOR(0, 0, 0), VECTOR(1, 0, 0), VECTOR(0, 1, 0)), 0);
  empty->ComputeTangents();

  SPLINE* one = NewSpline({VECTOR(4, 5, 6)});
  one->ComputeTangents();
  for (float t : {-1.0f, 0.3f, 2.0f}) {
    EXPECT_EQ(SplXyz(one->GetPoint(t)), (std::vector<float>{4, 5, 6}));
    EXPECT_EQ(SplXyz(one->EvaluatePoint(t)), (std::vector<float>{4, 5, 6}));
  }
  EXPECT_EQ(SplXyz(one->GetDerivative(0.5f)), (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(SplXyz(one->GetKeyOutTangent(0)), (std::vector<float>{0, 0, 0}));
  // A ray aimed at the key from its origin, and a plane within 0.1 of it.
  ASSERT_EQ(one->IntersectRay(VECTOR(4, 5, 0), VECTOR(0, 0, 3)), 1);
  EXPECT_EQ(one->GetRayHitParameter(0), 0.0f);
  EXPECT_EQ(one->IntersectRay(VECTOR(4, 5, 0), VECTOR(0, 1, 3)), 0);
  ASSERT_EQ(one->IntersectPlane(VECTOR(0, 0, 6.05f), VECTOR(1, 0, 0), VECTOR(0, 1, 0)), 1);
  EXPECT_EQ(SplXyz(one->GetPlaneHitPoint(0)), (std::vector<float>{4, 5, 6}));
  EXPECT_EQ(one->IntersectPlane(VECTOR(0, 0, 6.5f), VECTOR(1, 0, 0), VECTOR(0, 1, 0)), 0);
}

TEST_F(SplineTest, TheNearestParameterIsSampledAndNeverOne) {
  SPLINE* spline = NewSpline({VECTOR(0, 0, 0), VECTOR(10, 0, 0), VECTOR(20, 0, 0)});
  spline->ComputeTangents();
  const float atEnd = spline->FindNearestParameter(VECTOR(20, 0, 0), 10);
  EXPECT_LT(atEnd, 1.0f);
  EXPECT_NEAR(atEnd, 0.9f, 1e-5f);
  EXPECT_EQ(spline->FindNearestParameter(VECTOR(-5, 0, 0), 10), 0.0f);
  EXPECT_NEAR(spline->FindNearestParameter(VECTOR(10, 3, 0), 10), 0.5f, 1e-5f);
  // A point as far from two samples: the smaller parameter wins.
  SPLINE* line = NewSpline({VECTOR(0, 0, 0), VECTOR(10, 0, 0)});
  EXPECT_EQ(line->FindNearestParameter(VECTOR(5, 0, 0), 1), 0.0f);
}

// The crossings are found chord by chord; the default step tests ten
// chords, the last one ending on the last key.
TEST_F(SplineTest, RayAndPlaneCrossingsBySampledChords) {
  SPLINE* spline = NewSpline({VECTOR(0, 0, 0), VECTOR(10, 0, 0), VECTOR(20, 0, 0)});
  spline->ComputeTangents();
  ASSERT_EQ(spline->IntersectRay(VECTOR(5, -10, 0), VECTOR(0, 1, 0)), 1);
  // The hit is the curve's point at the parameter found on the chord.
  EXPECT_NEAR(spline->GetRayHitPoint(0).x, 5.0f, 0.1f);
  EXPECT_EQ(SplXyz(spline->GetRayHitPoint(0)), SplXyz(spline->GetPoint(spline->GetRayHitParameter(0))));
  // A ray meeting the very end of the curve: on the tenth chord.
  ASSERT_EQ(spline->IntersectRay(VECTOR(19.9f, -10, 0), VECTOR(0, 1, 0)), 1);
  EXPECT_GT(spline->GetRayHitParameter(0), 0.9f);
  // Two crossings of an S-shaped curve by a plane.
  SPLINE* wave = NewSpline({VECTOR(0, 0, 0), VECTOR(10, 10, 0), VECTOR(20, -10, 0), VECTOR(30, 0, 0)});
  wave->ComputeTangents();
  const int32_t crossings = wave->IntersectPlane(VECTOR(0, 0, 0), VECTOR(1, 0, 0), VECTOR(0, 0, 1));
  ASSERT_GE(crossings, 3);
  EXPECT_NEAR(wave->GetPlaneHitPoint(0).y, 0.0f, 0.01f);
  for (int32_t i = 1; i < crossings; ++i) EXPECT_GE(wave->GetPlaneHitParameter(i), wave->GetPlaneHitParameter(i - 1));
}

TEST_F(SplineTest, RefusedIntersectionsKeepThePreviousHitsAndBadIndicesAnswerZero) {
  SPLINE* spline = NewSpline({VECTOR(0, 0, 0), VECTOR(10, 0, 0), VECTOR(20, 0, 0)});
  spline->ComputeTangents();
  ASSERT_EQ(spline->IntersectPlane(VECTOR(5, 0, 0), VECTOR(0, 1, 0), VECTOR(0, 0, 1)), 1);
  // Parallel axes: warned, and the last hits stay readable.
  EXPECT_EQ(spline->IntersectPlane(VECTOR(0, 0, 0), VECTOR(0, 2, 0), VECTOR(0, -1, 0)), 1);
  EXPECT_EQ(Warnings("parallel axes"), 1);
  EXPECT_NEAR(spline->GetPlaneHitPoint(0).x, 5.0f, 0.1f);
  // Beyond the last call's hits: warned, (0, 0, 0) and 0.
  EXPECT_EQ(SplXyz(spline->GetPlaneHitPoint(1)), (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(spline->GetPlaneHitParameter(-1), 0.0f);
  EXPECT_EQ(SplXyz(spline->GetRayHitPoint(0)), (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(spline->GetRayHitParameter(7), 0.0f);
  EXPECT_EQ(Warnings("hit "), 4);
  // A ray along the line of a two-key curve meets it everywhere: no hit.
  SPLINE* line = NewSpline({VECTOR(0, 0, 0), VECTOR(10, 0, 0)});
  EXPECT_EQ(line->IntersectRay(VECTOR(-5, 0, 0), VECTOR(1, 0, 0)), 0);
  ASSERT_EQ(line->IntersectRay(VECTOR(4, 0, -5), VECTOR(0, 0, 1)), 1);
  EXPECT_NEAR(line->GetRayHitParameter(0), 0.4f, 1e-5f);
}

// Steps that are no number, not above 0 or above 1 are refused with a
// warning and the setting kept; a step finer than the bound is warned about
// and taken at the bound.
TEST_F(SplineTest, StepsOutsideTheBoundsAreRefusedOrTakenAtTheBound) {
  SPLINE* spline = NewSpline({VECTOR(0, 0, 0), VECTOR(10, 0, 0), VECTOR(20, 0, 0)});
  const float bound = 1.0f / static_cast<float>(SPLINE::MAX_SAMPLES);
  struct CASE {
    float step;
    bool taken;
    float intersection;  // the step kept afterwards
  } const cases[] = {
      {0.0f, false, 0.1f},
      {-0.1f, false, 0.1f},
      {std::numeric_limits<float>::quiet_NaN(), false, 0.1f},
      {std::numeric_limits<float>::infinity(), false, 0.1f},
      {1.5f, false, 0.1f},
      {1e-30f, true, bound},
      {1.0f / 20000.0f, true, bound},
      {bound, true, bound},
      {0.25f, true, 0.25f},
  };
  for (const CASE& c : cases) {
    ASSERT_TRUE(spline->SetIntersectionStep(0.1f));
    ASSERT_TRUE(spline->SetDisplayStep(0.1f));
    const int32_t warnings = m_failures.Warnings();
    EXPECT_EQ(spline->SetIntersectionStep(c.step), c.taken) << c.step;
    EXPECT_EQ(spline->GetIntersectionStep(), c.intersection) << c.step;
    EXPECT_EQ(spline->SetDisplayStep(c.step), c.taken) << c.step;
    EXPECT_EQ(spline->GetDisplayStep(), c.intersection) << c.step;
    EXPECT_EQ(m_failures.Warnings() - warnings, c.intersection == c.step ? 0 : 2) << c.step;
  }
  // The finest step still ends, and finds the crossing.
  ASSERT_TRUE(spline->SetIntersectionStep(1e-9f));
  EXPECT_EQ(spline->IntersectRay(VECTOR(5, -10, 0), VECTOR(0, 1, 0)), 1);
  EXPECT_NEAR(spline->GetRayHitParameter(0), 0.25f, 1e-3f);
}

// Length and nearest parameter bound their work: a count above the bound is
// sampled at the bound, a count below 1 once (what the step 1 / 0 samples),
// each with a warning; never an answer of 0 for a curve that has a length.
TEST_F(SplineTest, SampleCountsOutsideTheBoundsAreWarnedAndTakenAtTheNearerEnd) {
  COM_INSTANCE reference;
  SPLINE* line = NewSpline({VECTOR(0, 0, 0), VECTOR(10, 0, 0)}, &reference);
  line->ComputeTangents();
  struct CASE {
    int32_t count;
    bool warned;
    float length;
    float nearest;  // to (7.6, 3, 0)
  } const cases[] = {
      {SPLINE::MAX_SAMPLES + 1, true, 10.0f, 0.6813f},
      {std::numeric_limits<int32_t>::max(), true, 10.0f, 0.6813f},
      {SPLINE::MAX_SAMPLES, false, 10.0f, 0.6813f},
      {4, false, 10.0f, 0.75f},
      {1, false, 10.0f, 0.0f},
      {0, true, 10.0f, 0.0f},
      {-3, true, 10.0f, 0.0f},
      {std::numeric_limits<int32_t>::min(), true, 10.0f, 0.0f},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.count);
    const int32_t warnings = m_failures.Warnings();
    float length = -1.0f;
    Call(reference, SPLINE::METHOD_GET_LENGTH, &length, c.count);
    EXPECT_NEAR(length, c.length, 1e-2f);
    float nearest = -1.0f;
    Call(reference, SPLINE::METHOD_FIND_NEAREST_PARAMETER, &nearest, 7.6f, 3.0f, 0.0f, 0.0f, c.count);
    EXPECT_NEAR(nearest, c.nearest, 1e-3f);
    EXPECT_EQ(m_failures.Warnings() - warnings, c.warned ? 2 : 0);
    EXPECT_EQ(Warnings("sample count of " + std::to_string(c.count) + " "), c.warned ? 2 : 0);
  }
}

// Method 26: a count above the bound draws at the bound; a count below 1 is
// warned about and its step 1 / count stored, which draws the key crosses
// and no curve (a negative step would never end the curve).
TEST_F(SplineTest, DisplaySampleCountsBelowOneStoreTheirStepAndDrawNoCurve) {
  COM_INSTANCE reference;
  SPLINE* spline = NewSpline({VECTOR(0, 0, 0), VECTOR(10, 0, 0), VECTOR(20, 0, 0)}, &reference);
  spline->ComputeTangents();
  spline->Show(NewNode());
  const M3D::PRIMITIVE_SET* engine = spline->GetPrimitiveSet()->GetPrimitiveSet();
  struct CASE {
    int32_t count;
    bool warned;
    float step;
    size_t curve;  // lines after the nine of the key crosses
  } const cases[] = {
      {4, false, 0.25f, 4},
      {0, true, std::numeric_limits<float>::infinity(), 0},
      {-4, true, -0.25f, 0},
      {-1, true, -1.0f, 0},
      {SPLINE::MAX_SAMPLES * 3, true, 1.0f / static_cast<float>(SPLINE::MAX_SAMPLES),
       static_cast<size_t>(SPLINE::MAX_SAMPLES)},
      {10, false, 0.1f, 10},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.count);
    const int32_t warnings = m_failures.Warnings();
    Call(reference, SPLINE::METHOD_SET_DISPLAY_SAMPLE_COUNT, nullptr, c.count);
    EXPECT_EQ(spline->GetDisplayStep(), c.step);
    EXPECT_EQ(m_failures.Warnings() - warnings, c.warned ? 1 : 0);
    // Redrawn while shown.
    EXPECT_NEAR(static_cast<double>(engine->GetLines().size()), static_cast<double>(9u + c.curve), 1.0);
  }
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(SplineTest, MethodsByNumberReachTheSpline) {
  COM_INSTANCE reference;
  SPLINE* spline = NewSpline({}, &reference);
  Call(reference, SPLINE::METHOD_ADD_POINT_XYZ, nullptr, 0.0f, 0.0f, 0.0f);
  Call(reference, SPLINE::METHOD_ADD_POINT, nullptr, 10.0f, 0.0f, 0.0f, 0.0f);
  Call(reference, SPLINE::METHOD_ADD_KEY, nullptr, 20.0f, 0.0f, 0.0f, 0.0f, 1.0f, 2.0f, 3.0f, 0.0f);
  ASSERT_EQ(spline->GetKeyCount(), 3);
  EXPECT_EQ(SplXyz(spline->GetKeyInTangent(2)), (std::vector<float>{1, 2, 3}));
  Call(reference, SPLINE::METHOD_COMPUTE_TANGENTS, nullptr);
  EXPECT_EQ(SplXyz(spline->GetKeyInTangent(2)), (std::vector<float>{0, 0, 0}));
  float point[4] = {-1, -1, -1, -1};
  Call(reference, SPLINE::METHOD_GET_POINT, point, 0.5f);
  EXPECT_EQ((std::vector<float>{point[0], point[1], point[2]}), (std::vector<float>{10, 0, 0}));
  int32_t hits = -1;
  Call(reference, SPLINE::METHOD_INTERSECT_RAY, &hits, 5.0f, -3.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
  EXPECT_EQ(hits, 1);
  float length = 0.0f;
  Call(reference, SPLINE::METHOD_GET_LENGTH, &length, int32_t{100});
  EXPECT_NEAR(length, 20.0f, 1e-3f);
}

TEST_F(SplineTest, ShowDrawsKeyCrossesAndTenSegmentsUnderTheFirstParentOnly) {
  SPLINE* spline = NewSpline({VECTOR(0, 0, 0), VECTOR(10, 0, 0), VECTOR(20, 0, 0)});
  spline->ComputeTangents();
  ASSERT_TRUE(spline->SetDisplaySampleCount(10));
  const COM_INSTANCE parent = NewNode(), other = NewNode();
  spline->Show(parent);
  ASSERT_TRUE(spline->IsShown());
  SINT::SCRIPT_PRIMITIVE_SET* set = spline->GetPrimitiveSet();
  ASSERT_NE(set, nullptr);
  const M3D::PRIMITIVE_SET* engine = set->GetPrimitiveSet();
  // Three crosses, then ten segments of the curve from 0 to the last key.
  ASSERT_EQ(engine->GetLines().size(), 9u + 10u);
  EXPECT_EQ(engine->GetLineColors()[0].value, 0xFFFF0000u);
  EXPECT_EQ(engine->GetLineColors()[1].value, 0xFF00FF00u);
  EXPECT_EQ(engine->GetLineColors()[2].value, 0xFF0000FFu);
  EXPECT_EQ(SplXyz(engine->GetLines()[0].a), (std::vector<float>{-20, 0, 0}));
  EXPECT_EQ(engine->GetLineColors()[9].value, SPLINE::DEFAULT_DISPLAY_COLOUR);
  EXPECT_EQ(SplXyz(engine->GetLines()[9].a), (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(SplXyz(engine->GetLines().back().b), (std::vector<float>{20, 0, 0}));
  EXPECT_EQ(set->GetNode()->GetFatherNode(), M3D::NODE::From(parent));
  spline->Show(other);
  EXPECT_EQ(set->GetNode()->GetFatherNode(), M3D::NODE::From(parent));
  // The colour setter redraws while shown.
  spline->SetDisplayColour(COLOR(0xFF123456));
  EXPECT_EQ(engine->GetLineColors().back().value, 0xFF123456u);
  EXPECT_EQ(engine->GetLines().size(), 19u);
  spline->Hide();
  EXPECT_FALSE(spline->IsShown());
  EXPECT_EQ(set->GetNode()->GetFatherNode(), nullptr);
}

// A spline destroyed while shown takes its drawing off the parent node,
// which would otherwise hold it and go on drawing it.
TEST_F(SplineTest, ADestroyedSplineLeavesNoDrawingUnderItsParent) {
  const COM_INSTANCE parent = NewNode();
  COM_INSTANCE reference;
  SPLINE* spline = NewSpline({VECTOR(0, 0, 0), VECTOR(10, 0, 0)}, &reference);
  spline->ComputeTangents();
  spline->Show(parent);
  ASSERT_TRUE(spline->IsShown());
  ASSERT_EQ(M3D::NODE::From(parent)->GetChildCount(), 1);
  // The spline's last references go: it is destroyed.
  m_objects.erase(std::remove(m_objects.begin(), m_objects.end(), reference), m_objects.end());
  reference.Clear();
  EXPECT_EQ(M3D::NODE::From(parent)->GetChildCount(), 0);
}

}  // namespace
}  // namespace VYN::TEST
