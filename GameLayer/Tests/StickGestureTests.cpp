// Stick gestures: classification of moves at r = 45, the end and start
// ellipses, direction checks, continuations and reverses, progress along
// straight and arc segments, drawing points, display directions, the dead
// zone, the disc clamp and mouse units from the game configuration's
// sensitivities (0 or less giving 0).
#include <gtest/gtest.h>

#include <cmath>

#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/Pad/StickGestures.h"
#include "KernelCore/Sources/Math/Vector2.h"

namespace VYN::TEST {
namespace {

using namespace SINT;

TEST(StickGestures, ClassifyingAMoveByTheCircleItLeavesAndItsDirection) {
  const struct {
    float x0, y0, x1, y1;
    GESTURE_SEGMENT expected;
  } cases[] = {
      {0, 0, 0, 60, 1},     {0, 0, 0, 40, 0},      {0, 80, 0, 50, 5},    {0, 80, 0, 90, 0},
      {0, 0, 60, 0, 2},     {0, 0, 0, -60, 3},     {0, 0, -60, 0, 4},    {0, 0, 45, 0, 2},  // on the rim counts as out
      {0, 0, 50, 50, 2},    // exactly 45 degrees is not above it
      {0, 90, 60, 90, 9},   {0, 90, -60, 90, 13},  {0, 90, 0, 150, 0},   // up: out of the disc
      {0, -90, -60, -90, 11}, {0, -90, 60, -90, 15}, {0, -90, 0, -40, 7}, {0, -90, 0, -150, 0},
      {-90, 0, -90, 60, 12}, {-90, 0, -90, -60, 14}, {-90, 0, -40, 0, 8}, {-90, 0, -150, 0, 0},
      {90, 0, 90, 60, 16},  {90, 0, 90, -60, 10},  {90, 0, 40, 0, 6},    {90, 0, 150, 0, 0},
      {50, 50, 90, 90, 0},  // starts inside no circle
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1);
    EXPECT_EQ(ClassifyStickSegment(c.x0, c.y0, c.x1, c.y1, DEFAULT_GESTURE_TOLERANCE), c.expected);
  }
}

TEST(StickGestures, EndAndStartEllipsesAreNarrowAcrossTheRim) {
  EXPECT_TRUE(IsAtGestureSegmentEnd(1, 10, 95, 45));   // 100 + 16 x 25 = 500
  EXPECT_FALSE(IsAtGestureSegmentEnd(1, 0, 88, 45));   // 16 x 144 = 2304
  EXPECT_TRUE(IsAtGestureSegmentEnd(1, 40, 100, 45));  // along the rim: wide
  EXPECT_TRUE(IsAtGestureSegmentEnd(2, 80, 0, 45));    // 4 x 400 = 1600
  EXPECT_FALSE(IsAtGestureSegmentEnd(2, 75, 0, 45));   // 4 x 625 = 2500
  EXPECT_TRUE(IsAtGestureSegmentEnd(6, 30, 30, 45));   // the centre: round
  EXPECT_FALSE(IsAtGestureSegmentEnd(6, 40, 30, 45));
  EXPECT_TRUE(IsAtGestureSegmentStart(9, 10, 95, 45));  // 9 starts up
  EXPECT_FALSE(IsAtGestureSegmentStart(9, 95, 0, 45));
  EXPECT_TRUE(IsAtGestureSegmentEnd(9, 95, 0, 45));
  EXPECT_TRUE(IsAtGestureSegmentEnd(0, 1000, 1000, 45));
  EXPECT_TRUE(IsAtGestureSegmentStart(17, 1000, 1000, 45));
}

TEST(StickGestures, DirectionChecksOfStraightAndArcSegments) {
  const struct {
    GESTURE_SEGMENT type;
    float x0, y0, x1, y1;
    bool valid;
  } cases[] = {
      {1, 0, 10, 0, 60, true},    {1, 0, 60, 0, 10, false},  // back down by 50
      {1, 0, 10, 50, 60, false},  // off the axis
      {2, 10, 0, 60, 0, true},    {2, 10, 0, 60, 50, false}, {6, 90, 0, 40, 0, true},
      {6, 40, 0, -50, 0, false},  // past the far side
      {9, 0, 100, 70, 70, true},  {9, 0, 100, 20, 20, false},  // too far inside the rim
      {9, 70, 70, 10, 99, true},   // backwards, but not in both coordinates
      {11, 0, -100, -70, -70, true}, {13, 0, 100, -70, 70, true}, {16, 100, 0, 70, 70, true},
      {0, 0, 0, 100, 100, true},  {20, 0, 0, 100, 100, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "segment " << c.type << " to " << c.x1 << "," << c.y1);
    EXPECT_EQ(IsGestureDirectionValid(c.type, c.x0, c.y0, c.x1, c.y1, 45), c.valid);
  }
}

TEST(StickGestures, ContinuationsReversesPointsAndDisplayDirections) {
  for (GESTURE_SEGMENT type = 1; type <= 16; ++type) {
    SCOPED_TRACE(type);
    EXPECT_EQ(ReverseGestureSegment(ReverseGestureSegment(type)), type);
    EXPECT_TRUE(IsGestureContinuation(type, GESTURE_NONE));
    float sx = -1, sy = -1, ex = -1, ey = -1, rx = -1, ry = -1;
    GetGestureSegmentStart(type, sx, sy);
    GetGestureSegmentEnd(type, ex, ey);
    GetGestureSegmentStart(ReverseGestureSegment(type), rx, ry);
    EXPECT_EQ(rx, ex);
    EXPECT_EQ(ry, ey);
    // Drawing runs from the start to the end (screen y down).
    float px = 0, py = 0;
    GetGestureSegmentPoint(type, 0, px, py);
    EXPECT_NEAR(px, sx, 1e-3);
    EXPECT_NEAR(py, -sy, 1e-3);
    GetGestureSegmentPoint(type, 100, px, py);
    EXPECT_NEAR(px, ex, 1e-3);
    EXPECT_NEAR(py, -ey, 1e-3);
    EXPECT_EQ(GetGestureDisplayDirection(type), GetGestureDisplayDirection(ReverseGestureSegment(type)));
  }
  EXPECT_EQ(ReverseGestureSegment(9), 16);
  EXPECT_EQ(ReverseGestureSegment(0), 0);
  EXPECT_EQ(ReverseGestureSegment(17), 0);
  EXPECT_TRUE(IsGestureContinuation(1, 9));    // up, then up to right
  EXPECT_TRUE(IsGestureContinuation(16, 5));   // right to up, then back in
  EXPECT_TRUE(IsGestureContinuation(7, 4));    // in from down, then out left
  EXPECT_FALSE(IsGestureContinuation(7, 5));
  EXPECT_FALSE(IsGestureContinuation(1, 10));
  EXPECT_FALSE(IsGestureContinuation(0, 1));
  float px = 0, py = 0;
  GetGestureSegmentPoint(9, 50, px, py);  // half way from up to right
  EXPECT_NEAR(px, 70.7107f, 1e-3);
  EXPECT_NEAR(py, -70.7107f, 1e-3);
  px = py = 5;
  GetGestureSegmentPoint(0, 50, px, py);
  GetGestureSegmentStart(18, px, py);
  EXPECT_EQ(px, 5);
  EXPECT_EQ(py, 5);
  EXPECT_EQ(GetGestureDisplayDirection(12), 5);
  EXPECT_EQ(GetGestureDisplayDirection(10), 8);
  EXPECT_EQ(GetGestureDisplayDirection(2), 4);
  EXPECT_EQ(GetGestureDisplayDirection(0), 0);
  EXPECT_TRUE(IsStickSlot(-1));
  EXPECT_TRUE(IsStickSlot(-2));
  EXPECT_FALSE(IsStickSlot(-3));
  EXPECT_TRUE(IsButtonCode(0));
  EXPECT_FALSE(IsButtonCode(-1));
}

TEST(StickGestures, ProgressAlongSegmentsIsClampedToPercent) {
  const struct {
    GESTURE_SEGMENT type;
    float x, y, percent;
  } cases[] = {
      {9, 100, 0, 100}, {9, 0, 100, 0},   {9, -10, 100, 0},  // 100 - 106.4, clamped
      {9, 70.7107f, 70.7107f, 50},        {9, 50, -50, 100},  // pinned to its quadrant
      {10, 0, -100, 100}, {11, -100, 0, 100}, {12, -100, 0, 0}, {13, -100, 0, 100}, {14, 0, -100, 100},
      {15, 100, 0, 100}, {16, 0, 100, 100}, {16, 100, 0, 0},
      {1, 0, 60, 60},    {1, 0, -20, 0},    {5, 0, 30, 70},    {7, 0, -40, 60},   {8, 120, 0, 100},
      {0, 50, 50, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "segment " << c.type << " at " << c.x << "," << c.y);
    EXPECT_NEAR(GetGestureSegmentProgress(c.type, c.x, c.y), c.percent, 1e-3);
  }
}

TEST(StickGestures, DeadZoneDiscClampAndMouseUnits) {
  float x = 20, y = 60;
  ApplyStickDeadZone(x, y, 20);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 50);
  x = -100;
  y = -10;
  ApplyStickDeadZone(x, y, 20);
  EXPECT_EQ(x, -100);
  EXPECT_EQ(y, 0);
  x = 100;
  ApplyStickDeadZone(x, y, 100);  // nothing lies outside a full dead zone
  EXPECT_EQ(x, 0);

  x = 300;
  y = 400;
  ClampToStickDisc(x, y);
  EXPECT_NEAR(x, 60, 1e-3);
  EXPECT_NEAR(y, 80, 1e-3);
  VECTOR2 v(-300, 400);
  ClampToStickDisc(v);
  EXPECT_NEAR(v.x, -60, 1e-3);
  EXPECT_NEAR(v.y, 80, 1e-3);
  x = 30;
  y = 40;
  ClampToStickDisc(x, y);
  EXPECT_EQ(x, 30);

  GAME_CONFIG* config = GAME_CONFIG::Instance();
  EXPECT_FLOAT_EQ(MouseToStickX(1), 0.171875f);
  EXPECT_FLOAT_EQ(MouseToStickY(1), 0.21484375f);
  config->SetMouseSensitivity(25, 100);
  EXPECT_FLOAT_EQ(MouseToStickX(10), 3.4375f);
  EXPECT_FLOAT_EQ(MouseToStickY(10), 1.07421875f);
  config->SetMouseSensitivity(0, -5);
  EXPECT_EQ(MouseToStickX(10), 0);
  EXPECT_EQ(MouseToStickY(10), 0);
  GAME_CONFIG::DeleteInstance();
}

}  // namespace
}  // namespace VYN::TEST
