/*
 * Names the stroke a stick point makes between two samples, then checks and measures the point
 * against that stroke. Two tables hold the start and end point of each segment for the end tests,
 * the continuation test and the lookups; the direction, progress and drawing code spell out their
 * own cases and must agree with the tables. Nothing is kept between calls, so the caller holds the
 * last point and the current segment. The helpers at the end shape axis and mouse values in stick
 * units.
 */
#include "GameLayer/Sources/Pad/StickGestures.h"

#include <algorithm>
#include <cmath>

#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "KernelCore/Sources/Math/Vector2.h"

namespace VYN::SINT {

namespace {

// The angle limits, as the classification compares them with an angle
// rounded to a float: 45 and 135 degrees.
constexpr double GESTURE_QUARTER_LIMIT = 0.7853981852531433;
// Falls between two floats, so a rounded angle never equals it. The quarter limit is itself a
// float, so an exact 45 degrees can equal it, and the kind of comparison then decides.
constexpr double GESTURE_THREE_QUARTER_LIMIT = 2.35619455575943;
constexpr float GESTURE_PI = 3.14159265358979f;
// 200 / pi: an angle in radians to the percent of a quarter arc.
constexpr float GESTURE_PERCENT_PER_RADIAN = 63.661976f;

// Guards the table lookups below, as types arrive as plain integers and the tables have 17
// entries.
bool IsGestureSegment(GESTURE_SEGMENT type) { return type >= 1 && type <= GESTURE_LAST; }

// The figure points: 0 centre, 1 up, 2 right, 3 down, 4 left.
enum GESTURE_POINT : int32_t { POINT_CENTRE, POINT_UP, POINT_RIGHT, POINT_DOWN, POINT_LEFT };
constexpr float GESTURE_POINT_X[5] = {0.0f, 0.0f, STICK_RADIUS, 0.0f, -STICK_RADIUS};
constexpr float GESTURE_POINT_Y[5] = {0.0f, STICK_RADIUS, 0.0f, -STICK_RADIUS, 0.0f};

// Start and end point of each segment 1 to 16 (index 0 unused).
constexpr GESTURE_POINT GESTURE_FROM[17] = {
    POINT_CENTRE, POINT_CENTRE, POINT_CENTRE, POINT_CENTRE, POINT_CENTRE, POINT_UP,   POINT_RIGHT, POINT_DOWN, POINT_LEFT,
    POINT_UP,     POINT_RIGHT,  POINT_DOWN,   POINT_LEFT,   POINT_UP,     POINT_LEFT, POINT_DOWN,  POINT_RIGHT};
constexpr GESTURE_POINT GESTURE_TO[17] = {
    POINT_CENTRE, POINT_UP,    POINT_RIGHT, POINT_DOWN, POINT_LEFT, POINT_CENTRE, POINT_CENTRE, POINT_CENTRE, POINT_CENTRE,
    POINT_RIGHT,  POINT_DOWN,  POINT_LEFT,  POINT_UP,   POINT_LEFT, POINT_DOWN,   POINT_RIGHT,  POINT_UP};

// The angle of a classification, rounded to a float as compared.
double GestureAngle(float y, float x) { return static_cast<double>(static_cast<float>(std::atan2(y, x))); }

bool StrictlyInside(float x, float y, float cx, float cy, float r2) {
  const float dx = x - cx, dy = y - cy;
  return dx * dx + dy * dy < r2;
}

// Whether the point lies in the ellipse around figure point p.
bool IsNearGesturePoint(GESTURE_POINT p, float x, float y, float r) {
  const float r2 = r * r;
  switch (p) {
    case POINT_UP:
    case POINT_DOWN: {
      // The factor 16 quarters the vertical half-axis: with r 45 the point may be nearly 45 off to
      // the side but less than 11.25 above or below. At left and right the factor 4 gives 22.5
      // along x.
      const float dy = y - GESTURE_POINT_Y[p];
      return x * x + 16.0f * dy * dy < r2;
    }
    case POINT_LEFT:
    case POINT_RIGHT: {
      const float dx = x - GESTURE_POINT_X[p];
      return 4.0f * dx * dx + y * y < r2;
    }
    default: return x * x + y * y < r2;
  }
}

}  // namespace

GESTURE_SEGMENT ClassifyStickSegment(float x0, float y0, float x1, float y1, float r) {
  const float r2 = r * r;
  // With r 45 the five circles do not touch, as their centres are at least 100 apart; with r above
  // 50 they overlap and the order of the tests decides.
  const auto leaves = [&](float cx, float cy) {
    return StrictlyInside(x0, y0, cx, cy, r2) && !StrictlyInside(x1, y1, cx, cy, r2);
  };
  if (leaves(0.0f, 0.0f)) {
    // From (0, 0) to (0, 50) with r 45 the angle is 90 degrees and the result 1. The three-quarter
    // limit must be tested first, or a move to the left at 180 degrees would pass as 1.
    const double a = GestureAngle(y1, x1);
    if (a > GESTURE_THREE_QUARTER_LIMIT || a < -GESTURE_THREE_QUARTER_LIMIT) return 4;
    if (a < -GESTURE_QUARTER_LIMIT) return 3;
    if (a > GESTURE_QUARTER_LIMIT) return 1;
    return 2;
  }
  if (leaves(0.0f, STICK_RADIUS)) {
    // The angle is taken from the up point, not the centre. From (0, 90) to (50, 90) it is about
    // -11 degrees, which gives arc 9; a move further upwards is no segment.
    const double a = GestureAngle(y1 - STICK_RADIUS, x1);
    if (std::fabs(a) > GESTURE_THREE_QUARTER_LIMIT) return 13;
    if (a < -GESTURE_QUARTER_LIMIT) return 5;
    if (a <= GESTURE_QUARTER_LIMIT) return 9;
    return GESTURE_NONE;
  }
  if (leaves(0.0f, -STICK_RADIUS)) {
    const double a = GestureAngle(y1 + STICK_RADIUS, x1);
    if (std::fabs(a) > GESTURE_THREE_QUARTER_LIMIT) return 11;
    if (a < -GESTURE_QUARTER_LIMIT) return GESTURE_NONE;
    if (a > GESTURE_QUARTER_LIMIT) return 7;
    return 15;
  }
  if (leaves(-STICK_RADIUS, 0.0f)) {
    const double a = GestureAngle(y1, x1 + STICK_RADIUS);
    if (std::fabs(a) > GESTURE_THREE_QUARTER_LIMIT) return GESTURE_NONE;
    if (a < -GESTURE_QUARTER_LIMIT) return 14;
    if (a > GESTURE_QUARTER_LIMIT) return 12;
    return 8;
  }
  if (leaves(STICK_RADIUS, 0.0f)) {
    const double a = GestureAngle(y1, x1 - STICK_RADIUS);
    if (std::fabs(a) > GESTURE_THREE_QUARTER_LIMIT) return 6;
    if (a < -GESTURE_QUARTER_LIMIT) return 10;
    if (a > GESTURE_QUARTER_LIMIT) return 16;
    return GESTURE_NONE;
  }
  return GESTURE_NONE;
}

bool IsAtGestureSegmentEnd(GESTURE_SEGMENT type, float x, float y, float r) {
  if (!IsGestureSegment(type)) return true;
  return IsNearGesturePoint(GESTURE_TO[type], x, y, r);
}

bool IsAtGestureSegmentStart(GESTURE_SEGMENT type, float x, float y, float r) {
  if (!IsGestureSegment(type)) return true;
  return IsNearGesturePoint(GESTURE_FROM[type], x, y, r);
}

bool IsGestureDirectionValid(GESTURE_SEGMENT type, float x0, float y0, float x1, float y1, float r) {
  const float dx = x1 - x0, dy = y1 - y0;
  switch (type) {
    // Straight: no step back beyond r, near the axis, no overshoot.
    case 1: return dy >= -r && std::fabs(x1) <= r && y1 >= -r;
    case 2: return dx >= -r && std::fabs(y1) <= r && x1 >= -r;
    case 3: return dy <= r && std::fabs(x1) <= r && y1 <= r;
    case 4: return dx <= r && std::fabs(y1) <= r && x1 <= r;
    // Inward segments may pass the centre by up to r: with r 45, a y1 of -40 passes and -50 does
    // not. The outward ones above set no limit past the rim.
    case 5: return dy <= r && std::fabs(x1) <= r && y1 >= -r;
    case 6: return dx <= r && std::fabs(y1) <= r && x1 >= -r;
    case 7: return dy >= -r && std::fabs(x1) <= r && y1 <= r;
    case 8: return dx >= -r && std::fabs(y1) <= r && x1 <= r;
    default: break;
  }
  if (!IsGestureSegment(type)) return true;
  // Arcs: not both coordinates backwards by more than r, near the rim of
  // the arc's quadrant.
  const float k = STICK_RADIUS - r;
  switch (type) {
    // Only a step back on both axes at once is refused. With r 45, k is 55: the point (30, 30)
    // sums to 60 and passes, while (20, 30) sums to 50 and lies too far inside the arc.
    case 9: return !(dx < -r && dy > r) && x1 + y1 >= k;
    case 14: return !(dx < -r && dy > r) && -x1 - y1 >= k;
    case 10: return !(dx > r && dy > r) && x1 - y1 >= k;
    case 13: return !(dx > r && dy > r) && y1 - x1 >= k;
    case 11: return !(dx > r && dy < -r) && -x1 - y1 >= k;
    case 16: return !(dx > r && dy < -r) && x1 + y1 >= k;
    case 12: return !(dx < -r && dy < -r) && y1 - x1 >= k;
    case 15: return !(dx < -r && dy < -r) && x1 - y1 >= k;
    default: return true;
  }
}

bool IsGestureContinuation(GESTURE_SEGMENT type, GESTURE_SEGMENT next) {
  if (next == GESTURE_NONE) return true;
  if (!IsGestureSegment(type) || !IsGestureSegment(next)) return false;
  return GESTURE_TO[type] == GESTURE_FROM[next];
}

GESTURE_SEGMENT ReverseGestureSegment(GESTURE_SEGMENT type) {
  // The pairs map both ways, so reversing twice gives the segment back: 9 (up to right) pairs with
  // 16 (right to up).
  constexpr GESTURE_SEGMENT reverse[17] = {0, 5, 6, 7, 8, 1, 2, 3, 4, 16, 15, 14, 13, 12, 11, 10, 9};
  return IsGestureSegment(type) ? reverse[type] : GESTURE_NONE;
}

void GetGestureSegmentStart(GESTURE_SEGMENT type, float& x, float& y) {
  if (!IsGestureSegment(type)) return;
  x = GESTURE_POINT_X[GESTURE_FROM[type]];
  y = GESTURE_POINT_Y[GESTURE_FROM[type]];
}

void GetGestureSegmentEnd(GESTURE_SEGMENT type, float& x, float& y) {
  if (!IsGestureSegment(type)) return;
  x = GESTURE_POINT_X[GESTURE_TO[type]];
  y = GESTURE_POINT_Y[GESTURE_TO[type]];
}

// Straight segments ignore sideways drift. Arcs use only the angle, not the distance from the
// centre: (50, 50) and (70, 70) are both 50 percent along segment 9.
float GetGestureSegmentProgress(GESTURE_SEGMENT type, float x, float y) {
  float progress = 0.0f;
  switch (type) {
    case 1: progress = y; break;
    case 2: progress = x; break;
    case 3: progress = -y; break;
    case 4: progress = -x; break;
    case 5: progress = STICK_RADIUS - y; break;
    case 6: progress = STICK_RADIUS - x; break;
    case 7: progress = y + STICK_RADIUS; break;
    case 8: progress = x + STICK_RADIUS; break;
    default: {
      if (!IsGestureSegment(type)) return 0.0f;
      float a = std::atan2(y, x);
      // Pinned to the arc's quadrant.
      switch (type) {
        case 9:
        case 16:
          if (a < 0.0f) a = 0.0f;
          break;
        case 10:
        case 15:
          if (a > 0.0f) a = 0.0f;
          break;
        case 11:
        case 14:
          // atan2 gives +pi for the left point, while these arcs lie between -pi / 2 and -pi.
          // Without the pin, (-100, 0) would give -300 on segment 11 and be clamped to 0; with it
          // c is -200 and the result 100, the end.
          if (a > 0.0f) a = -GESTURE_PI;
          break;
        default:  // 12 and 13
          // A point just below the left point has an angle near -pi; taken as pi, it stays at the
          // left end of the arc instead of jumping to the up end.
          if (a < 0.0f) a = GESTURE_PI;
          break;
      }
      const float c = a * GESTURE_PERCENT_PER_RADIAN;
      switch (type) {
        case 9: progress = 100.0f - c; break;
        case 10: progress = -c; break;
        case 11: progress = -c - 100.0f; break;
        case 12: progress = 200.0f - c; break;
        case 13: progress = c - 100.0f; break;
        case 14: progress = c + 200.0f; break;
        case 15: progress = c + 100.0f; break;
        default: progress = c; break;  // 16
      }
      break;
    }
  }
  // NaN (a point that is no number) counts as the start.
  if (!(progress >= 0.0f)) return 0.0f;
  return std::min(progress, 100.0f);
}

// percent is not clamped, so a value outside 0 to 100 runs past the segment's ends.
void GetGestureSegmentPoint(GESTURE_SEGMENT type, float percent, float& x, float& y) {
  const float b = percent / 100.0f;
  float sx = 0.0f, sy = 0.0f;
  switch (type) {
    case 1: sy = -b; break;
    case 2: sx = b; break;
    case 3: sy = b; break;
    case 4: sx = -b; break;
    case 5: sy = b - 1.0f; break;
    case 6: sx = 1.0f - b; break;
    case 7: sy = 1.0f - b; break;
    case 8: sx = b - 1.0f; break;
    default: {
      if (!IsGestureSegment(type)) return;
      // In stick units (y up): the start point's angle, turned clockwise
      // (9 to 12) or counter-clockwise (13 to 16) by b quarter turns.
      const GESTURE_POINT from = GESTURE_FROM[type];
      const float start = std::atan2(GESTURE_POINT_Y[from], GESTURE_POINT_X[from]);
      // For segment 9 at 50 percent, start is pi / 2 and the turn -pi / 4, which leaves pi / 4:
      // about (70.7, -70.7) once y is flipped for the screen.
      const float turn = (type <= 12 ? -1.0f : 1.0f) * b * GESTURE_PI * 0.5f;
      const float angle = start + turn;
      x = STICK_RADIUS * std::cos(angle);
      y = -STICK_RADIUS * std::sin(angle);
      return;
    }
  }
  x = sx * STICK_RADIUS;
  y = sy * STICK_RADIUS;
}

int32_t GetGestureDisplayDirection(GESTURE_SEGMENT type) {
  // A segment and its reverse share a picture, so 1 and 5 both give 1. Pictures are not stick
  // directions: right is direction 2 but picture 4.
  constexpr int32_t directions[17] = {0, 1, 4, 2, 3, 1, 4, 2, 3, 6, 8, 7, 5, 5, 7, 8, 6};
  return IsGestureSegment(type) ? directions[type] : 0;
}

bool IsStickSlot(int32_t code) { return code == -1 || code == -2; }

bool IsButtonCode(int32_t code) { return code >= 0; }

void ApplyStickDeadZone(float& x, float& y, float deadZone) {
  const auto apply = [deadZone](float v) {
    if (std::fabs(v) <= deadZone) return 0.0f;
    // Nothing lies beyond a dead zone of the whole range (it would divide
    // by zero).
    if (deadZone >= STICK_RADIUS) return 0.0f;
    // With a dead zone of 20, 60 becomes 40 x 100 / 80 = 50 and 100 stays 100, so the value grows
    // from 0 at the zone's edge without a jump.
    if (v >= deadZone) return (v - deadZone) * 100.0f / (100.0f - deadZone);
    if (v <= -deadZone) return (v + deadZone) * 100.0f / (100.0f - deadZone);
    return v;  // a negative dead zone between -d and d
  };
  x = apply(x);
  y = apply(y);
}

void ClampToStickDisc(float& x, float& y) {
  if (x * x + y * y <= STICK_RADIUS * STICK_RADIUS) return;
  const float t = std::atan2(y, x);
  x = STICK_RADIUS * std::cos(t);
  y = STICK_RADIUS * std::sin(t);
}

void ClampToStickDisc(VECTOR2& v) {
  if (v.GetSquaredLength() <= STICK_RADIUS * STICK_RADIUS) return;
  // The early return has already taken the zero vector, so there is a direction to normalise.
  v.Normalize();
  v.Scale(STICK_RADIUS);
}

float MouseToStickX(float dx) {
  const float sensitivity = GAME_CONFIG::Instance()->GetMouseSensitivityX();
  if (!(sensitivity > 0.0f)) return 0.0f;
  // A larger setting gives a smaller movement: a dx of 10 gives about 85.9 at sensitivity 1 and 43
  // at 2. The result is not held to the disc.
  return dx * 11000.0f / (sensitivity * 1280.0f);
}

float MouseToStickY(float dy) {
  const float sensitivity = GAME_CONFIG::Instance()->GetMouseSensitivityY();
  if (!(sensitivity > 0.0f)) return 0.0f;
  return dy * 11000.0f / (sensitivity * 1024.0f);
}

}  // namespace VYN::SINT
