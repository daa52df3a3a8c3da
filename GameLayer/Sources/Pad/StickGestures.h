#pragma once
// Stick gestures: the figure a player draws with a stick (or with the mouse
// turned into stick units) and the stateless tests that the sequences, the
// gesture input track, the choose actions, the stick displays and the pads
// make of it.
//
// Stick units: a point in the disc of radius 100, x to the right, y up. The
// figure is the disc's centre and four rim points: up (0, 100), right
// (100, 0), down (0, -100), left (-100, 0). A gesture is a chain of
// segments (GESTURE_SEGMENT) between them:
//   1 to 4   centre to up, right, down, left (straight, outwards)
//   5 to 8   up, right, down, left to the centre (straight, inwards)
//   9 to 12  up-right, right-down, down-left, left-up (quarter arcs, clockwise)
//   13 to 16 up-left, left-down, down-right, right-up (counter-clockwise)
// 0 is no segment. Stick directions 1 to 4 (up, right, down, left) are the
// outward segments. A tolerance r (45 for the sequences; a radius of the
// game configuration for the choose actions) sizes every test.
//
// Pure functions of their arguments, except MouseToStickX/Y, which read the
// game configuration's mouse sensitivities. Main thread only (for those
// two); the others from any thread.

#include <cstdint>

namespace VYN {
struct VECTOR2;
}

namespace VYN::SINT {

using GESTURE_SEGMENT = int32_t;
constexpr GESTURE_SEGMENT GESTURE_NONE = 0;
constexpr GESTURE_SEGMENT GESTURE_LAST = 16;
constexpr float STICK_RADIUS = 100.0f;
// The sequences' tolerance.
constexpr float DEFAULT_GESTURE_TOLERANCE = 45.0f;

// The segment a move from point 0 to point 1 makes: the first of the five
// circles of radius r (centre, up, down, left, right, in that order) that
// point 0 lies strictly inside while point 1 lies on or outside it, then the
// direction in which point 1 left it. 0 when no circle applies or the move
// leaves the figure.
GESTURE_SEGMENT ClassifyStickSegment(float x0, float y0, float x1, float y1, float r);
// Whether the point lies in the ellipse around the segment's end (start)
// point: narrow across the rim at up and down, round at the centre. True
// for a type outside 1 to 16.
bool IsAtGestureSegmentEnd(GESTURE_SEGMENT type, float x, float y, float r);
bool IsAtGestureSegmentStart(GESTURE_SEGMENT type, float x, float y, float r);
// Whether a move from point 0 to point 1 keeps to the segment: no step
// backwards beyond r, near its axis (straight) or its quadrant's rim
// (arcs), no overshoot. True for other types.
bool IsGestureDirectionValid(GESTURE_SEGMENT type, float x0, float y0, float x1, float y1, float r);
// Whether next may follow type: next is 0 (the gesture ends) or starts
// where type ends.
bool IsGestureContinuation(GESTURE_SEGMENT type, GESTURE_SEGMENT next);
// The segment running the other way; 0 for a type outside 1 to 16.
GESTURE_SEGMENT ReverseGestureSegment(GESTURE_SEGMENT type);
// The figure point where the segment begins (ends); a type outside 1 to 16
// leaves the outputs as they are.
void GetGestureSegmentStart(GESTURE_SEGMENT type, float& x, float& y);
void GetGestureSegmentEnd(GESTURE_SEGMENT type, float& x, float& y);
// How far along the segment the point is, in percent 0 to 100 (clamped); 0
// for a type outside 1 to 16.
float GetGestureSegmentProgress(GESTURE_SEGMENT type, float x, float y);
// The point at percent along the segment for drawing a prompt, as a screen
// offset (x to the right, y down, the disc's radius 100); arcs move at a
// constant angular speed. A type outside 1 to 16 leaves the outputs as they
// are.
void GetGestureSegmentPoint(GESTURE_SEGMENT type, float percent, float& x, float& y);
// The arrow picture (1 to 8) that shows the segment; 0 for none.
int32_t GetGestureDisplayDirection(GESTURE_SEGMENT type);
// Codes of the prompts: -1 and -2 are the two sticks, 0 and above buttons.
bool IsStickSlot(int32_t code);
bool IsButtonCode(int32_t code);
// Per axis: |v| <= d gives 0, beyond it the rest is stretched back to the
// full range. A dead zone of 100 or more leaves nothing outside it: 0.
void ApplyStickDeadZone(float& x, float& y, float deadZone);
// A point beyond the disc is brought back onto its rim along its direction.
void ClampToStickDisc(float& x, float& y);
void ClampToStickDisc(VECTOR2& v);
// A mouse movement in stick units, scaled by the game configuration's
// horizontal (vertical) mouse sensitivity: dx x 11000 / (sx x 1280) and
// dy x 11000 / (sy x 1024). A sensitivity of 0 or less gives 0.
float MouseToStickX(float dx);
float MouseToStickY(float dy);

}  // namespace VYN::SINT
