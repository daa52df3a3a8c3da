/*
 * Answers 2D point, segment and line queries with cross products, whose sign gives the side of a
 * line and whose size is twice a triangle's area. IntersectLines2D is the core: the strict segment
 * test narrows its result to the segments' interiors, and polygon clipping uses it to find where
 * edges cross the rectangle's sides. IntersectSegments2D settles collinear pairs itself and hands
 * the others to the strict test.
 */
#include "KernelCore/Sources/Math/Intersection2D.h"

#include <cmath>
#include <cstring>

namespace VYN {

namespace {

// Used as an absolute tolerance on areas, coordinates and line parameters, but as a relative one
// in the parallel tests, where it is multiplied by squared lengths.
constexpr float EPSILON = 1e-6f;

float Cross(const POINT2D& u, const POINT2D& v) { return u.x * v.y - u.y * v.x; }
POINT2D Sub(const POINT2D& a, const POINT2D& b) { return POINT2D(a.x - b.x, a.y - b.y); }
float SquareLength(const POINT2D& v) { return v.x * v.x + v.y * v.y; }

// Strictly on the two sides of a line (a zero value is on neither).
bool SameStrictSide(float s1, float s2) { return (s1 > 0.0f && s2 > 0.0f) || (s1 < 0.0f && s2 < 0.0f); }

}  // namespace

// A rectangle whose min exceeds its max on an axis contains no point.
bool IsPointInsideAABR2D(const POINT2D& p, const KCORE::AABR2D& box) {
  return !(box.max.x < p.x || box.max.y < p.y || p.x < box.min.x || p.y < box.min.y);
}

bool IsPointInsideAABR2DMargin(const POINT2D& p, const KCORE::AABR2D& box, float m) {
  return !(p.x > box.max.x + m || p.y > box.max.y + m || p.x < box.min.x - m || p.y < box.min.y - m);
}

// Each edge value is twice the signed area of the triangle formed by x and that edge, so an inside
// point gives three values of one sign, whichever the winding. For (0, 0), (1, 0), (0, 1) and x =
// (0.25, 0.25) they are -0.25, -0.5 and -0.25.
bool IsPointInsideTriangle2D(const POINT2D& x, const KCORE::TRIANGLE2D& t) {
  auto edge = [&x](const POINT2D& p, const POINT2D& q) {
    return (p.y - x.y) * (q.x - p.x) - (p.x - x.x) * (q.y - p.y);
  };
  const float s0 = edge(t.p, t.q), s1 = edge(t.q, t.r), s2 = edge(t.r, t.p);
  return (s0 > -EPSILON && s1 > -EPSILON && s2 > -EPSILON) || (s0 < EPSILON && s1 < EPSILON && s2 < EPSILON);
}

// Each segment must reach or cross the other's line. Collinear segments give four zeros and
// therefore pass even with a gap between them; IntersectSegments2D tells those cases apart.
bool DoSegmentsIntersect2D(const SEGMENT2D& ab, const SEGMENT2D& cd) {
  const POINT2D d1 = Sub(ab.b, ab.a);
  if (SameStrictSide(Cross(d1, Sub(cd.a, ab.a)), Cross(d1, Sub(cd.b, ab.a)))) return false;
  const POINT2D d2 = Sub(cd.b, cd.a);
  if (SameStrictSide(Cross(d2, Sub(ab.a, cd.a)), Cross(d2, Sub(ab.b, cd.a)))) return false;
  return true;
}

bool IntersectLines2D(const POINT2D& a, const POINT2D& b, const POINT2D& c, const POINT2D& d, POINT2D& point,
                      int32_t& status, POINT2D& parameters) {
  const POINT2D d1 = Sub(b, a), d2 = Sub(d, c), w = Sub(c, a);
  // Solves a + s d1 = c + t d2; crossing both sides with d2 removes t, and with d1 removes s. For
  // A (0, 0), B (4, 0), C (1, -1), D (1, 3), e = -16 and both numerators are -4, so s = t = 0.25
  // and the point is (1, 0).
  const float e = Cross(d2, d1);
  const float g = Cross(d1, w);
  const float l1 = SquareLength(d1), l2 = SquareLength(d2);
  // e squared is l1 l2 times the squared sine of the angle between the lines, so lines within a
  // sine of 0.001 count as parallel at any scale.
  if (e * e < l1 * EPSILON * l2) {
    // Parallel: collinear when C lies on line AB (within the same relative
    // tolerance, measured along AB).
    status = g * g <= l1 * (SquareLength(w) * EPSILON) ? LINES2D_COLLINEAR : LINES2D_NONE;
    return false;
  }
  const float s = Cross(d2, w) / e;
  const float t = g / e;
  parameters.Set(s, t);
  point.Set(a.x * (1.0f - s) + b.x * s, a.y * (1.0f - s) + b.y * s);
  status = LINES2D_POINT;
  return true;
}

bool IntersectSegmentsStrict2D(const POINT2D& a, const POINT2D& b, const POINT2D& c, const POINT2D& d,
                               POINT2D& point, int32_t& status) {
  POINT2D parameters(0.0f, 0.0f);
  POINT2D meeting(0.0f, 0.0f);
  if (!IntersectLines2D(a, b, c, d, meeting, status, parameters)) return false;
  const float s = parameters.x, t = parameters.y;
  // The margin applies to the parameters, so it grows with segment length. The caller's point is
  // written only once this holds.
  if (EPSILON < s && s < 1.0f - EPSILON && EPSILON < t && t < 1.0f - EPSILON) {
    point = meeting;
    return true;
  }
  status = LINES2D_NONE;
  return false;
}

// The status is dropped, so parallel, collinear and missed cases all give -1. The two results
// equal SEGMENTS2D_POINT and SEGMENTS2D_NONE, which lets IntersectSegments2D return them
// unchanged.
int32_t IntersectSegmentsPoint2D(const SEGMENT2D& s1, const SEGMENT2D& s2, POINT2D& point) {
  int32_t status = 0;
  return IntersectSegmentsStrict2D(s1.a, s1.b, s2.a, s2.b, point, status) ? 1 : -1;
}

int32_t IntersectLinesPoint2D(const POINT2D& a, const POINT2D& b, const POINT2D& c, const POINT2D& d,
                              POINT2D& point) {
  const POINT2D d1 = Sub(b, a), d2 = Sub(d, c), w = Sub(c, a);
  const float e = Cross(d2, d1);
  // The comparison includes equality, so a line given by two equal points also ends here, before
  // the division.
  if (SquareLength(d1) * SquareLength(d2) * EPSILON >= e * e) return -3;
  const float s = Cross(d2, w) / e;
  point.Set(a.x + s * d1.x, a.y + s * d1.y);
  return 1;
}

int32_t IntersectSegments2D(const SEGMENT2D& s1, const SEGMENT2D& s2, SEGMENT2D& overlap, POINT2D& point) {
  const POINT2D& a = s1.a;
  const POINT2D& b = s1.b;
  const float dx = b.x - a.x, dy = b.y - a.y;
  // Projecting on the longer axis keeps the divisor as large as possible; it is zero only when
  // both differences are.
  const bool majorX = std::fabs(dy) < std::fabs(dx);
  const float dMajor = majorX ? dx : dy;
  const float dMinor = majorX ? dy : dx;
  if (dMajor == 0.0f) return SEGMENTS2D_NONE;  // the first segment has no length
  const float aMajor = majorX ? a.x : a.y;
  const float aMinor = majorX ? a.y : a.x;
  auto parameter = [&](const POINT2D& e) { return ((majorX ? e.x : e.y) - aMajor) / dMajor; };
  auto onLine = [&](const POINT2D& e, float se) {
    return std::fabs(aMinor + se * dMinor - (majorX ? e.y : e.x)) <= EPSILON;
  };
  const float sc = parameter(s2.a), sd = parameter(s2.b);
  // Segments that are not collinear and merely touch at an end give -1, because the strict test
  // excludes ends.
  if (!onLine(s2.a, sc) || !onLine(s2.b, sd)) return IntersectSegmentsPoint2D(s1, s2, point);

  // The second segment is ordered along the first, whose ends are at 0 and 1. With (0, 0)-(4, 0)
  // and (6, 0)-(2, 0), sc = 1.5 and sd = 0.5, so the overlap runs from (2, 0) to (4, 0).
  const float lo = sc < sd ? sc : sd;
  const float hi = sc < sd ? sd : sc;
  const POINT2D& loPoint = sc < sd ? s2.a : s2.b;
  const POINT2D& hiPoint = sc < sd ? s2.b : s2.a;
  if (hi < 0.0f) return SEGMENTS2D_COLLINEAR_APART;
  if (hi == 0.0f) {
    point = a;
    return SEGMENTS2D_POINT;
  }
  if (lo > 1.0f) return SEGMENTS2D_COLLINEAR_APART;
  if (lo == 1.0f) {
    point = b;
    return SEGMENTS2D_POINT;
  }
  overlap.a = lo <= 0.0f ? a : loPoint;
  overlap.b = hi > 1.0f ? b : hiPoint;
  return SEGMENTS2D_OVERLAP;
}

// Clips against one side's infinite line at a time, each pass reading the previous pass's output.
// The destination is written last, from working copies, so it may be the source array. The room
// must fit every intermediate polygon, not just the final one: cutting the triangle (0, 0), (4,
// 0), (0, 4) at x = 2 leaves four vertices.
bool IntersectConvex2D(const KCORE::AABR2D& box, const POINT2D* source, POINT2D* destination,
                       int32_t vertexCount, int32_t& count) {
  const int32_t capacity = count;
  if (vertexCount <= 0 || source == nullptr || capacity <= 0) {
    count = 0;
    return false;
  }
  // Every pass writes at most capacity vertices; the first reads vertexCount.
  const size_t room = static_cast<size_t>(vertexCount > capacity ? vertexCount : capacity);
  POINT2D* input = new POINT2D[room];
  POINT2D* output = new POINT2D[room];
  std::memcpy(static_cast<void*>(input), source, sizeof(POINT2D) * static_cast<size_t>(vertexCount));
  int32_t inputCount = vertexCount;

  const POINT2D corners[4] = {POINT2D(box.min.x, box.min.y), POINT2D(box.max.x, box.min.y),
                              POINT2D(box.max.x, box.max.y), POINT2D(box.min.x, box.max.y)};
  const POINT2D centre(box.GetCenterX(), box.GetCenterY());
  bool failed = false;
  int32_t outputCount = 0;
  for (int side = 0; side < 4 && !failed; ++side) {
    const POINT2D& start = corners[side];
    const POINT2D& end = corners[(side + 1) % 4];
    const POINT2D middle((start.x + end.x) * 0.5f, (start.y + end.y) * 0.5f);
    // Pointing from the side to the centre makes the test independent of corner order. The vector
    // isn't normalised, so the tolerance below is not a plain distance.
    const POINT2D inward = Sub(centre, middle);
    auto inside = [&](const POINT2D& v) {
      return inward.x * (v.x - middle.x) + inward.y * (v.y - middle.y) >= -0.001f;
    };
    outputCount = 0;
    for (int32_t i = 0; i < inputCount; ++i) {
      const POINT2D& v = input[i];
      const POINT2D& j = input[i == 0 ? inputCount - 1 : i - 1];
      const bool vIn = inside(v), jIn = inside(j);
      POINT2D crossing(0.0f, 0.0f), parameters(0.0f, 0.0f);
      int32_t status = 0;
      if (vIn && jIn) {
        if (outputCount >= capacity) {
          failed = true;
          break;
        }
        output[outputCount++] = v;
      } else if (vIn) {
        // Entering can add two vertices, the crossing and v, hence the stricter limit. A crossing
        // is left out when the edge counts as parallel to the side.
        if (outputCount >= capacity - 1) {
          failed = true;
          break;
        }
        if (IntersectLines2D(start, end, j, v, crossing, status, parameters)) output[outputCount++] = crossing;
        output[outputCount++] = v;
      } else if (jIn) {
        if (outputCount >= capacity) {
          failed = true;
          break;
        }
        if (IntersectLines2D(start, end, j, v, crossing, status, parameters)) output[outputCount++] = crossing;
      }
    }
    // After the swap input holds the newest polygon, which is why the final copy reads from it.
    POINT2D* swap = input;
    input = output;
    output = swap;
    inputCount = outputCount;
  }
  count = outputCount;
  if (!failed && outputCount > 0) {
    std::memcpy(static_cast<void*>(destination), input, sizeof(POINT2D) * static_cast<size_t>(outputCount));
  }
  delete[] input;
  delete[] output;
  return !failed && outputCount > 0;
}

}  // namespace VYN
