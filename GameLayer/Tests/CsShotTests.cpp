// Spline-relative shots: ray and plane crossings of the path (two keys, one
// key, a bending path, a path that stops moving, parallel axes), removing a
// crossing, index checks, copies, the debug drawing, "CSS_CHK" and the
// script methods by number.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/PrimitiveSet/PrimitiveSet.h"
#include "GameLayer/Sources/Primitive/ScriptPrimitiveSet.h"
#include "GameLayer/Tests/ShotSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"

namespace VYN::TEST {
namespace {

using SINT::CSSHOT;

class CsShotTest : public SHOT_TEST {
 protected:
  CSSHOT* TwoKeys() {
    CSSHOT* shot = NewCsShot();
    shot->AddKey(ShotKeyAt(0, 0, 0));
    shot->AddKey(ShotKeyAt(100, 0, 0));
    return shot;
  }
};

TEST_F(CsShotTest, ARayAcrossTwoKeysCrossesHalfWay) {
  CSSHOT* shot = TwoKeys();
  EXPECT_FALSE(shot->IsHermite());
  ASSERT_EQ(shot->ComputeRayCrossings(VECTOR(50, -100, 0), VECTOR(0, 1, 0)), 1);
  EXPECT_NEAR(shot->GetRayCrossings()[0].parameter, 0.5f, 1e-5f);
  const VECTOR expected = shot->EvaluatePosition(0.5f);
  EXPECT_TRUE(shot->GetRayCrossing(0).IsEqual(expected));
  EXPECT_NEAR(expected.x, 50.0f, 1e-3f);
  // Beyond the keys, along the path, and parallel: none.
  EXPECT_EQ(shot->ComputeRayCrossings(VECTOR(150, -100, 0), VECTOR(0, 1, 0)), 0);
  EXPECT_EQ(shot->ComputeRayCrossings(VECTOR(-10, 0, 0), VECTOR(1, 0, 0)), 0);
  EXPECT_EQ(shot->ComputeRayCrossings(VECTOR(0, 10, 0), VECTOR(1, 0, 0)), 0);
}

TEST_F(CsShotTest, APlaneAcrossTwoKeysIsFoundInTheStepThatHoldsIt) {
  CSSHOT* shot = TwoKeys();
  ASSERT_EQ(shot->ComputePlaneCrossings(VECTOR(35, 0, 0), VECTOR(0, 1, 0), VECTOR(0, 0, 1)), 1);
  const SINT::CSSHOT_CROSSING* crossing = shot->GetPlaneCrossingRecord(0);
  ASSERT_NE(crossing, nullptr);
  EXPECT_NEAR(crossing->parameter, 0.35f, 1e-4f);
  EXPECT_NEAR(crossing->point.x, 35.0f, 1e-2f);
  // Parallel axes: refused, the crossings stay.
  const int32_t before = WarningsNaming("parallel axes");
  EXPECT_EQ(shot->ComputePlaneCrossings(VECTOR(80, 0, 0), VECTOR(1, 0, 0), VECTOR(2, 0, 0)), 1);
  EXPECT_EQ(WarningsNaming("parallel axes"), before + 1);
  EXPECT_NEAR(shot->GetPlaneCrossing(0).x, 35.0f, 1e-2f);
  // Removing keeps the others' order; outside the list nothing changes.
  EXPECT_FALSE(shot->RemovePlaneCrossing(1));
  EXPECT_FALSE(shot->RemovePlaneCrossing(-1));
  EXPECT_TRUE(shot->RemovePlaneCrossing(0));
  EXPECT_EQ(shot->GetPlaneCrossingCount(), 0);
  EXPECT_TRUE(shot->GetPlaneCrossing(0).IsEqual(VECTOR(0, 0, 0)));
  EXPECT_TRUE(shot->GetRayCrossing(3).IsEqual(VECTOR(0, 0, 0)));
  EXPECT_TRUE(Logged("a crossing index outside the list"));
}

TEST_F(CsShotTest, ASingleKeyCrossesOnlyWhereItLies) {
  CSSHOT* shot = NewCsShot();
  shot->AddKey(ShotKeyAt(10, 20, 0));
  EXPECT_EQ(shot->ComputeRayCrossings(VECTOR(10, 0, 0), VECTOR(0, 5, 0)), 1);
  EXPECT_EQ(shot->GetRayCrossings()[0].parameter, 0.0f);
  EXPECT_EQ(shot->ComputeRayCrossings(VECTOR(10, 0, 0), VECTOR(0.01f, 1, 0)), 0);
  EXPECT_EQ(shot->ComputePlaneCrossings(VECTOR(0, 20.05f, 0), VECTOR(1, 0, 0), VECTOR(0, 0, 1)), 1);
  EXPECT_EQ(shot->ComputePlaneCrossings(VECTOR(0, 21, 0), VECTOR(1, 0, 0), VECTOR(0, 0, 1)), 0);
  // No key: nothing.
  CSSHOT* empty = NewCsShot();
  EXPECT_EQ(empty->ComputeRayCrossings(VECTOR(0, 0, 0), VECTOR(1, 0, 0)), 0);
  EXPECT_EQ(empty->ComputePlaneCrossings(VECTOR(0, 0, 0), VECTOR(1, 0, 0), VECTOR(0, 1, 0)), 0);
}

TEST_F(CsShotTest, ABendingPathIsScannedInTenChords) {
  // Keys (0,0,0), (100,0,0), (100,100,0), linear: the plane x = 100 - 1
  // meets the first leg near its end only, the plane y = 50 the second leg
  // at its middle.
  CSSHOT* shot = NewCsShot();
  shot->AddKey(ShotKeyAt(0, 0, 0));
  shot->AddKey(ShotKeyAt(100, 0, 0));
  shot->AddKey(ShotKeyAt(100, 100, 0));
  ASSERT_EQ(shot->ComputePlaneCrossings(VECTOR(0, 50, 0), VECTOR(1, 0, 0), VECTOR(0, 0, 1)), 1);
  EXPECT_NEAR(shot->GetPlaneCrossings()[0].parameter, 0.75f, 1e-4f);
  EXPECT_NEAR(shot->GetPlaneCrossing(0).y, 50.0f, 1e-2f);
  // A line of sight across the second leg.
  ASSERT_EQ(shot->ComputeRayCrossings(VECTOR(200, 30, 0), VECTOR(-1, 0, 0)), 1);
  EXPECT_NEAR(shot->GetRayCrossing(0).x, 100.0f, 1e-2f);
  EXPECT_NEAR(shot->GetRayCrossing(0).y, 30.0f, 1e-2f);
}

TEST_F(CsShotTest, APathThatStopsMovingEndsThePlaneScan) {
  // The last two keys coincide: the second half of the path (its borrowed
  // length) stands still, so the scan stops at the step starting at 0.5 and
  // the crossing at the end of the first leg is reported once.
  CSSHOT* shot = NewCsShot();
  shot->AddKey(ShotKeyAt(0, 0, 0));
  shot->AddKey(ShotKeyAt(100, 0, 0));
  shot->AddKey(ShotKeyAt(100, 0, 0));
  ASSERT_EQ(shot->ComputePlaneCrossings(VECTOR(100, 0, 0), VECTOR(0, 1, 0), VECTOR(0, 0, 1)), 1);
  EXPECT_NEAR(shot->GetPlaneCrossings()[0].parameter, 0.5f, 1e-4f);
  EXPECT_NEAR(shot->GetPlaneCrossing(0).x, 100.0f, 1e-3f);
}

TEST_F(CsShotTest, CopiesTakeTheCrossingsOnlyFromAnotherCsShot) {
  CSSHOT* source = TwoKeys();
  source->ComputePlaneCrossings(VECTOR(35, 0, 0), VECTOR(0, 1, 0), VECTOR(0, 0, 1));
  source->SetPlayAsShot(true);
  CSSHOT* target = NewCsShot();
  target->CopyFrom(source);
  EXPECT_EQ(target->GetKeyCount(), 2);
  EXPECT_EQ(target->GetPlaneCrossingCount(), 1);
  EXPECT_TRUE(target->IsPlayAsShot());
  CSSHOT fromShot(static_cast<const SINT::SHOT&>(*source));
  EXPECT_EQ(fromShot.GetKeyCount(), 2);
  EXPECT_EQ(fromShot.GetPlaneCrossingCount(), 0);
  EXPECT_FALSE(fromShot.IsPlayAsShot());
  CSSHOT full(*source);
  EXPECT_EQ(full.GetPlaneCrossingCount(), 1);
  SINT::SHOT* plain = NewShot();
  plain->AddKey(ShotKeyAt(5, 5, 5));
  target->CopyFrom(plain);
  EXPECT_EQ(target->GetKeyCount(), 1);
  EXPECT_EQ(target->GetPlaneCrossingCount(), 1);  // kept
  EXPECT_TRUE(target->IsCSShot());
  EXPECT_FALSE(plain->IsCSShot());
}

TEST_F(CsShotTest, DrawDebugMarksKeysPathAndCrossings) {
  CSSHOT* shot = TwoKeys();
  COM_INSTANCE setRef = SINT::SCRIPT_PRIMITIVE_SET::Create();
  m_objects.push_back(setRef);
  SINT::SCRIPT_PRIMITIVE_SET* set = SINT::SCRIPT_PRIMITIVE_SET::From(setRef);
  ASSERT_NE(set, nullptr);
  ASSERT_NE(set->GetPrimitiveSet(), nullptr);
  shot->DrawDebug(*set, COLOR(255, 1, 2, 3));
  // Three lines of 40 per key (red x, green y, blue z), ten blue chords.
  const auto& lines = set->GetPrimitiveSet()->GetLines();
  const auto& colours = set->GetPrimitiveSet()->GetLineColors();
  ASSERT_EQ(lines.size(), 2u * 3u + 10u);
  EXPECT_EQ(colours[0].value, COLOR(255, 255, 0, 0).value);
  EXPECT_EQ(colours[1].value, COLOR(255, 0, 255, 0).value);
  EXPECT_EQ(colours[15].value, COLOR(255, 0, 0, 255).value);
  const size_t plain = lines.size() + set->GetPrimitiveSet()->GetTriangles().size();
  // Crossings add their spheres.
  shot->ComputeRayCrossings(VECTOR(50, -100, 0), VECTOR(0, 1, 0));
  shot->ComputePlaneCrossings(VECTOR(35, 0, 0), VECTOR(0, 1, 0), VECTOR(0, 0, 1));
  set->Clear();
  shot->DrawDebug(*set, COLOR(255, 1, 2, 3));
  EXPECT_GT(set->GetPrimitiveSet()->GetLines().size() + set->GetPrimitiveSet()->GetTriangles().size(), plain);
}

TEST_F(CsShotTest, TheChunkAndTheScriptMethods) {
  CSSHOT* shot = TwoKeys();
  uint8_t one = 1;
  KCORE::MEM_STREAM stream(&one, 1);
  CSSHOT::ReadChunk(&stream, static_cast<KCOM::COMMUNICATOR*>(shot));
  EXPECT_TRUE(shot->IsPlayAsShot());
  uint8_t two = 2;
  KCORE::MEM_STREAM other(&two, 1);
  CSSHOT::ReadChunk(&other, static_cast<KCOM::COMMUNICATOR*>(shot));
  EXPECT_FALSE(shot->IsPlayAsShot());
  KCORE::MEM_STREAM empty(nullptr, 0);
  shot->SetPlayAsShot(true);
  CSSHOT::ReadChunk(&empty, static_cast<KCOM::COMMUNICATOR*>(shot));
  EXPECT_TRUE(shot->IsPlayAsShot());

  shot->CallMethod(CSSHOT::METHOD_CLEAR_PLAY_AS_SHOT, nullptr, nullptr);
  EXPECT_FALSE(shot->IsPlayAsShot());
  shot->CallMethod(CSSHOT::METHOD_SET_PLAY_AS_SHOT, nullptr, nullptr);
  EXPECT_TRUE(shot->IsPlayAsShot());
  const float plane[12] = {35, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  int32_t count = -1;
  shot->CallMethod(CSSHOT::METHOD_COMPUTE_PLANE_CROSSINGS, plane, &count);
  EXPECT_EQ(count, 1);
  const int32_t index = 0;
  float point[3] = {};
  shot->CallMethod(CSSHOT::METHOD_GET_PLANE_CROSSING, &index, point);
  EXPECT_NEAR(point[0], 35.0f, 1e-2f);
  const float ray[8] = {50, -100, 0, 0, 0, 1, 0, 0};
  shot->CallMethod(CSSHOT::METHOD_COMPUTE_RAY_CROSSINGS, ray, &count);
  EXPECT_EQ(count, 1);
  shot->CallMethod(CSSHOT::METHOD_GET_RAY_CROSSING, &index, point);
  EXPECT_NEAR(point[0], 50.0f, 1e-2f);
  // The shot's own methods answer through the spline shot too.
  int32_t keys = 0;
  shot->CallMethod(SINT::SHOT::METHOD_GET_KEY_COUNT, nullptr, &keys);
  EXPECT_EQ(keys, 2);
}

}  // namespace
}  // namespace VYN::TEST
