/*
 * Runs a smooth curve through a list of keys, with t going from 0 at the first key to 1 at the
 * last, and measures, searches, intersects and draws it. Adding a key shares t out again by the
 * straight distances between keys; evaluation finds the segment around t, turns t into that
 * segment's s and blends its two keys and their tangents. ComputeTangents is a separate step for
 * the caller, run once the keys are in. Lengths, crossings and the drawing walk the curve in
 * straight chords, so their accuracy follows the step. Intersections leave their hits in a ray
 * list or a plane list for the hit getters to read. Scripts enter by numbered methods, which check
 * the reference and pass on to CallMethod.
 */
#include "GameLayer/Sources/Spline/Spline.h"

#include <cmath>
#include <new>
#include <utility>

#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Primitive/ScriptPrimitiveSet.h"
#include "GameLayer/Sources/Spline/EvaluateHermite.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Math/IntersectionRays.h"
#include "KernelCore/Sources/Math/Plane.h"
#include "KernelCore/Sources/Math/Ray.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

// Declared ahead because the descriptor takes its address, while the function registers
// ConstructSpline, which in turn needs the descriptor.
void InitSplineClass(KCOM::CLASS_DESCRIPTOR* descriptor);

// The size must stay that of SPLINE: ConstructSpline builds the object inside storage it is handed
// and allocates none itself.
KCOM::COMMUNICATOR_DESCRIPTOR s_splineDescriptor(VYN_STRING(""), SPLINE::CLASS_ID, nullptr,
                                                 static_cast<int32_t>(sizeof(SPLINE)), &InitSplineClass,
                                                 VYN_STRING(""));

// Arguments and results of methods 16 to 34 ('v' point or vector, 'i' int
// or colour, 'r' the node).
constexpr KSERV::SCRIPT_METHOD_SIGNATURE SPLINE_METHODS[] = {
    {16, "v", '-'},   {17, "fff", '-'}, {18, "f", 'v'},  {19, "vv", 'i'}, {20, "i", 'v'},
    {21, "vvv", 'i'}, {22, "i", 'v'},   {23, "i", 'f'},  {24, "i", 'f'},  {25, "f", '-'},
    {26, "i", '-'},   {27, "i", '-'},   {28, "r", '-'},  {29, "vv", '-'}, {30, "f", 'v'},
    {31, "", '-'},    {32, "i", 'f'},   {33, "vi", 'f'}, {34, "f", 'v'},
};
constexpr int32_t SPLINE_METHOD_COUNT = static_cast<int32_t>(sizeof(SPLINE_METHODS) / sizeof(SPLINE_METHODS[0]));
// Stops the build when a method is added to the enumeration without a row above, or the reverse:
// methods 16 to 34 make 34 - 15 = 19 rows. It checks the number of rows, not their order.
static_assert(SPLINE_METHOD_COUNT == SPLINE::METHOD_GET_DERIVATIVE - 15);

// The arguments pointer is the new object's handle, passed on to the communicator base.
int32_t ConstructSpline(void* self, void*, void* arguments) {
  new (self) SPLINE(&s_splineDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructSpline(void* self, void*, void*) {
  // The untyped address is that of the COMMUNICATOR base, so it is cast to that first and then
  // down to SPLINE; a direct cast would be wrong if the base did not sit at offset 0. The
  // destructor call ends the object but does not free its storage.
  static_cast<SPLINE*>(static_cast<KCOM::COMMUNICATOR*>(self))->~SPLINE();
  return 0;
}

// One function is made per method number, since the number is not among the arguments a registered
// function receives. Here self is the script's reference to the spline, not the spline itself.
template <int32_t N>
int32_t SplineMethod(void* self, void* result, void* arguments) {
  if (self == nullptr) return 0;
  const COM_INSTANCE& reference = *static_cast<COM_INSTANCE*>(self);
  // The handle address is tested before From follows it. A call on a reference that fails here
  // does nothing and leaves the result unwritten.
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return 0;
  if (SPLINE* spline = SPLINE::From(reference)) spline->CallMethod(N, arguments, result);
  return 0;
}

// Registers 16 + N for N from 0 to 18, that is methods 16 to 34. The sequence length comes from
// the signature table, so a new row there is registered without a change here.
template <int32_t... N>
void AddSplineMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  (KSERV::AddScriptMethod(descriptor, 16 + N, &SplineMethod<16 + N>), ...);
}

void InitSplineClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructSpline, &DestructSpline);
  AddSplineMethods(descriptor, std::make_integer_sequence<int32_t, SPLINE_METHOD_COUNT>());
  KSERV::DeclareResultSizes(descriptor, SPLINE_METHODS);
}

// The finest step the sampling loops take.
constexpr float kFinestSplineStep = 1.0f / static_cast<float>(SPLINE::MAX_SAMPLES);

// The most steps a loop of step h takes: ceil(1/h) + 1.
int32_t SplineStepLimit(float h) { return static_cast<int32_t>(std::ceil(1.0f / h)) + 1; }

const VECTOR kSplineZero(0.0f, 0.0f, 0.0f);

}  // namespace

// The weights of p0 and p1 add up to 1 for any s, so moving both points moves the result by the
// same amount. At s = 0.5 they are 0.5 and 0.5, and the tangents weigh 0.125 and -0.125. s is not
// clamped here; callers keep it within 0 to 1.
VECTOR EvaluateHermite(const VECTOR& p0, const VECTOR& p1, const VECTOR& t0, const VECTOR& t1, float s) {
  const float s2 = s * s;
  const float s3 = s2 * s;
  const float h00 = 2.0f * s3 - 3.0f * s2 + 1.0f;
  const float h01 = 3.0f * s2 - 2.0f * s3;
  const float h10 = s3 - 2.0f * s2 + s;
  const float h11 = s3 - s2;
  return VECTOR(p0.x * h00 + p1.x * h01 + t0.x * h10 + t1.x * h11, p0.y * h00 + p1.y * h01 + t0.y * h10 + t1.y * h11,
                p0.z * h00 + p1.z * h01 + t0.z * h10 + t1.z * h11);
}

KCOM::COMMUNICATOR_DESCRIPTOR* SPLINE::GetClassDescriptor() { return &s_splineDescriptor; }

const KSERV::SCRIPT_METHOD_SIGNATURE* SPLINE::GetMethodSignatures(int32_t& count) {
  count = SPLINE_METHOD_COUNT;
  return SPLINE_METHODS;
}

COM_INSTANCE SPLINE::Create() {
  COM_INSTANCE spline;
  spline.CreateNewFromDescriptor(&s_splineDescriptor, VYN_STRING(""));
  return spline;
}

// Callers must test the answer, which is null for a null reference.
SPLINE* SPLINE::From(const COM_INSTANCE& reference) {
  if (reference.IsNull()) return nullptr;
  return KCOM::OfClass<SPLINE>(reference.GetCommunicator(0));
}

SPLINE::SPLINE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : COMMUNICATOR(descriptor, handle) {}

SPLINE::~SPLINE() {
  // The drawing leaves its parent: the parent's hold on its node would keep
  // it drawn after the spline is gone.
  Hide();
  m_rayHits.clear();
  m_planeHits.clear();
  m_keys.clear();
  m_parameters.clear();
  // Released after Hide, which finds the drawn node through this reference.
  m_primitiveSet.Clear();
}

void SPLINE::WarnRefused(const char* method, const char* what) const {
  const COM_HANDLE* handle = GetHandle();
  LogWarning("SPLINE %d, %s : %s is refused", handle != nullptr ? handle->GetObjectId() : 0, method, what);
}

// Always answers a count from 1 to MAX_SAMPLES, so callers can divide by it: 0 and -5 both become
// 1, and anything above the maximum becomes the maximum.
int32_t SPLINE::BoundSampleCount(const char* method, int32_t count) const {
  if (count >= 1 && count <= MAX_SAMPLES) return count;
  const int32_t taken = count < 1 ? 1 : MAX_SAMPLES;
  const COM_HANDLE* handle = GetHandle();
  const int32_t id = handle != nullptr ? handle->GetObjectId() : 0;
  LogWarning("SPLINE %d, %s : a sample count of %d is outside 1 to %d; %d are taken", id, method, count, MAX_SAMPLES,
             taken);
  return taken;
}

// The step is changed in place: one that is too fine is raised to the finest and still accepted.
// On false it is left alone and the caller must not store it.
bool SPLINE::BoundStep(const char* method, float& step) const {
  // The negated comparison refuses 0 and negative steps; the finite test refuses infinity and
  // values that are not numbers.
  if (!std::isfinite(step) || !(step > 0.0f) || step > 1.0f) {
    WarnRefused(method, "a step that is not above 0 and at most 1");
    return false;
  }
  if (step < kFinestSplineStep) {
    const COM_HANDLE* handle = GetHandle();
    const int32_t id = handle != nullptr ? handle->GetObjectId() : 0;
    LogWarning("SPLINE %d, %s : a step of %g is finer than 1 / %d, which is taken", id, method,
               static_cast<double>(step), MAX_SAMPLES);
    step = kFinestSplineStep;
  }
  return true;
}

// True means the index is bad. The hit getters index their vector straight after this test, so
// they must leave on true.
bool SPLINE::WarnBadHitIndex(const char* method, int32_t index, int32_t count) const {
  if (index >= 0 && index < count) return false;
  const COM_HANDLE* handle = GetHandle();
  LogWarning("SPLINE %d, %s : hit %d asked for, the last intersection found %d", handle != nullptr ? handle->GetObjectId() : 0,
             method, index, count);
  return true;
}

// ---------------------------------------------------------------- keys

void SPLINE::AddPoint(const VECTOR& point) { AddKey(point, kSplineZero); }

void SPLINE::AddKey(const VECTOR& point, const VECTOR& tangent) {
  // Both sides of the key start with the same tangent; ComputeTangents may later make them differ.
  m_keys.push_back(SPLINE_KEY{point, tangent, tangent});
  // A new key changes the total length, so the parameters of earlier keys move too. Keys at
  // distances 0 and 1 have parameters 0 and 1; adding one 3 further on makes them 0, 0.25 and 1.
  // Tangents are not recomputed here.
  ComputeParameters();
}

// Keys and parameters are emptied together, since evaluation relies on one parameter per key. The
// hits go too, because they describe the old curve. Steps, colour and drawing stay as they are.
void SPLINE::Clear() {
  m_rayHits.clear();
  m_planeHits.clear();
  m_keys.clear();
  m_parameters.clear();
}

// An index out of range quietly answers zero in the key getters, without the warning the hit
// getters give.
VECTOR SPLINE::GetKeyPoint(int32_t index) const {
  return index >= 0 && index < GetKeyCount() ? m_keys[static_cast<size_t>(index)].point : kSplineZero;
}
VECTOR SPLINE::GetKeyInTangent(int32_t index) const {
  return index >= 0 && index < GetKeyCount() ? m_keys[static_cast<size_t>(index)].inTangent : kSplineZero;
}
VECTOR SPLINE::GetKeyOutTangent(int32_t index) const {
  return index >= 0 && index < GetKeyCount() ? m_keys[static_cast<size_t>(index)].outTangent : kSplineZero;
}
float SPLINE::GetKeyParameter(int32_t index) const {
  return index >= 0 && index < static_cast<int32_t>(m_parameters.size()) ? m_parameters[static_cast<size_t>(index)]
                                                                          : 0.0f;
}

// Parameters follow the straight distances between keys, not the length of the curve, so they
// never decrease from one key to the next. The result has exactly as many entries as there are
// keys.
void SPLINE::ComputeParameters() {
  m_parameters.clear();
  if (m_keys.empty()) return;
  m_parameters.push_back(0.0f);
  float total = 0.0f;
  for (size_t i = 1; i < m_keys.size(); ++i) total += (m_keys[i].point - m_keys[i - 1].point).GetLength();
  // Adds the same distances in the same order as the total, so the last key's ratio comes out at
  // 1.
  float running = 0.0f;
  for (size_t i = 1; i < m_keys.size(); ++i) {
    running += (m_keys[i].point - m_keys[i - 1].point).GetLength();
    // Keys that all coincide have no length to share: every parameter is 0.
    m_parameters.push_back(total > 0.0f ? running / total : 0.0f);
  }
}

// Overwrites the tangents given to AddKey on every side that a segment reads. It uses the current
// parameters and points, so it has to be run again after more keys are added.
void SPLINE::ComputeTangents() {
  const size_t n = m_keys.size();
  if (n == 0) return;
  if (n < 2) {
    m_keys[0].inTangent = kSplineZero;
    m_keys[0].outTangent = kSplineZero;
    return;
  }
  for (size_t i = 1; i + 1 < n; ++i) {
    // Half the way from the previous key to the next: the curve passes a key parallel to the line
    // between its neighbours.
    const VECTOR t = (m_keys[i + 1].point - m_keys[i - 1].point) * 0.5f;
    const float previous = m_parameters[i] - m_parameters[i - 1];
    const float next = m_parameters[i + 1] - m_parameters[i];
    const float sum = previous + next;
    // Neighbours with no parameter width between them give no tangent.
    m_keys[i].inTangent = sum > 0.0f ? t * (2.0f * previous / sum) : kSplineZero;
    // Each side is scaled by its own share of the parameter width, which evens out the speed where
    // segments differ in length. With parameters 0, 0.25 and 1 the middle key has widths 0.25 and
    // 0.75, so it arrives with 0.5 t and leaves with 1.5 t.
    m_keys[i].outTangent = sum > 0.0f ? t * (2.0f * next / sum) : kSplineZero;
  }
  VECTOR end = kSplineZero;
  // A first and last key at the same place make a closed curve. Both ends then share one tangent,
  // taken across the joint from the last key but one to the second, so the loop closes without a
  // corner. An open curve gets zero tangents at its ends.
  if (m_keys[0].point.IsEqual(m_keys[n - 1].point)) end = (m_keys[1].point - m_keys[n - 2].point) * 0.5f;
  // The first key's in tangent and the last key's out tangent are left alone, as no segment reads
  // them.
  m_keys[0].outTangent = end;
  m_keys[n - 1].inTangent = end;
}

// ---------------------------------------------------------------- evaluation

size_t SPLINE::FindSegmentEnd(float t) const {
  // Finds the first key whose parameter is above t. With parameters 0, 0.25 and 1, t = 0.25 gives
  // 2: a t exactly on a key belongs to the segment that starts there. At t = 1 nothing is above
  // and the answer is the number of parameters, which callers must handle.
  size_t i = 0;
  while (i < m_parameters.size() && !(m_parameters[i] > t)) ++i;
  return i;
}

VECTOR SPLINE::GetPoint(float t) const {
  if (m_keys.empty()) return kSplineZero;
  if (m_keys.size() == 1) return m_keys[0].point;
  return EvaluatePoint(t);
}

VECTOR SPLINE::EvaluatePoint(float t) const {
  if (m_keys.size() < 2) return m_keys.empty() ? kSplineZero : m_keys[0].point;
  // Values outside 0 to 1 stop at the end keys. The chord loops rely on this when their last step
  // reaches past 1.
  if (t <= 0.0f) return m_keys.front().point;
  if (t >= 1.0f) return m_keys.back().point;
  const size_t i = FindSegmentEnd(t);
  // No parameter above t (keys that coincide, or t not a number): the end.
  if (i == 0 || i >= m_keys.size()) return m_keys.back().point;
  // The width cannot be 0 here: the parameter at i is above t and the one before it is not. With a
  // segment from 0.25 to 1, t = 0.625 gives s = 0.5.
  const float s = (t - m_parameters[i - 1]) / (m_parameters[i] - m_parameters[i - 1]);
  return EvaluateHermite(m_keys[i - 1].point, m_keys[i].point, m_keys[i - 1].outTangent, m_keys[i].inTangent, s);
}

// The derivative is taken with respect to the segment's own s, not t; it is not divided by the
// segment's parameter width.
VECTOR SPLINE::GetDerivative(float t) const {
  const size_t n = m_keys.size();
  if (n < 2) return kSplineZero;
  // Written so that a t that is not a number fails the first test and becomes 0.
  t = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;
  size_t i = FindSegmentEnd(t);
  float s = 1.0f;
  // No parameter lies above t at the end of the curve or when all keys coincide. The last segment
  // is then taken at s = 1, where the weights leave just the last key's in tangent.
  if (i == 0 || i >= n) {
    i = n - 1;
  } else {
    s = (t - m_parameters[i - 1]) / (m_parameters[i] - m_parameters[i - 1]);
  }
  const VECTOR& p0 = m_keys[i - 1].point;
  const VECTOR& p1 = m_keys[i].point;
  const VECTOR& m0 = m_keys[i - 1].outTangent;
  const VECTOR& m1 = m_keys[i].inTangent;
  const float s2 = s * s;
  return p0 * (6.0f * s2 - 6.0f * s) + p1 * (6.0f * s - 6.0f * s2) + m0 * (3.0f * s2 - 4.0f * s + 1.0f) +
         m1 * (3.0f * s2 - 2.0f * s);
}

float SPLINE::GetLength(int32_t count) const {
  count = BoundSampleCount("GetLength", count);
  const float step = 1.0f / static_cast<float>(count);
  // The sum of rounded steps may stop just short of 1 and need one more chord; the limit allows
  // for that and bounds the loop.
  const int32_t limit = SplineStepLimit(step);
  float t = 0.0f;
  float length = 0.0f;
  int32_t steps = 0;
  do {
    // Straight chords cut the bends, so a larger count brings the sum closer to the curve's
    // length. A chord reaching past t = 1 ends at the last key.
    length += (GetPoint(t + step) - GetPoint(t)).GetLength();
    t += step;
  } while (t < 1.0f && ++steps < limit);
  return length;
}

float SPLINE::FindNearestParameter(const VECTOR& point, int32_t count) const {
  count = BoundSampleCount("FindNearestParameter", count);
  const float step = 1.0f / static_cast<float>(count);
  const int32_t limit = SplineStepLimit(step);
  float best = (point - GetPoint(0.0f)).GetLength();
  float result = 0.0f;
  int32_t steps = 0;
  // The answer is one of the sampled parameters, not refined between them: a count of 4 tries 0,
  // 0.25, 0.5 and 0.75. A count of 1 leaves just the start, and t = 1 itself is not tried.
  for (float t = step; t < 1.0f && steps < limit; t += step, ++steps) {
    const float distance = (point - GetPoint(t)).GetLength();
    // On equal distances the lower parameter is kept.
    if (distance < best) {
      best = distance;
      result = t;
    }
  }
  return result;
}

// ---------------------------------------------------------------- intersections

template <typename CHORD>
void SPLINE::SampleChords(float h, CHORD&& chord) {
  // Calls chord with the start of each step; the callback works out the end as t + h. For h = 0.25
  // the starts are 0, 0.25, 0.5 and 0.75.
  const int32_t limit = SplineStepLimit(h);
  float t = 0.0f;
  for (int32_t steps = 0; steps < limit; ++steps) {
    chord(t);
    // Tested before t moves on, so the chord that reaches 1 is still handled. For h = 0.3 the
    // starts are 0, 0.3, 0.6 and 0.9, the last chord being cut off at the end key by the
    // evaluation.
    const bool more = t < 1.0f - h;
    t += h;
    if (!more) break;
  }
}

void SPLINE::AddCrossing(std::vector<SPLINE_HIT>& hits, const VECTOR& start, const VECTOR& delta,
                         const VECTOR& meeting, float t, float h) const {
  const float square = delta.GetSquareLength();
  // A chord without length has no direction to measure along, and the division below would fail.
  if (!(square > 0.0f)) return;
  // The meeting point lies on the endless line through the chord; u is its place along it, 0 at
  // the start and 1 at the end. Outside that range the line is met but the chord is not. Both ends
  // count, so a crossing exactly where two chords join can be recorded for each.
  const float u = (meeting - start).Dot(delta) / square;
  if (!(u >= 0.0f && u <= 1.0f)) return;
  const float parameter = u * h + t;
  // The stored point is evaluated on the curve at that parameter, not taken from the chord. For t
  // = 0.5, h = 0.25 and u = 0.4 the parameter is 0.6.
  hits.push_back(SPLINE_HIT{GetPoint(parameter), parameter});
}

int32_t SPLINE::IntersectRay(const VECTOR& origin, const VECTOR& direction) {
  m_rayHits.clear();
  const size_t n = m_keys.size();
  RAY ray;
  ray.Set(origin, direction);
  // A single key has no chord; it is hit when the direction from the origin to it equals the
  // ray's.
  if (n == 1) {
    VECTOR towards = m_keys[0].point - origin;
    towards.Normalize(1.0f);
    if (towards.IsEqual(ray.direction)) m_rayHits.push_back(SPLINE_HIT{m_keys[0].point, 0.0f});
  } else if (n == 2) {
    // Two keys are tested as one straight chord over the whole range, t = 0 and h = 1, whatever
    // the intersection step.
    RAY chord;
    chord.SetFromSegment(m_keys[0].point, m_keys[1].point);
    VECTOR meeting;
    uint8_t coincident = 0;
    // Coincident lines give no meeting point, and no hit.
    if (IntersectRayRay(chord, ray, meeting, coincident) && coincident == 0)
      AddCrossing(m_rayHits, m_keys[0].point, m_keys[1].point - m_keys[0].point, meeting, 0.0f, 1.0f);
  } else if (n > 2) {
    const float h = m_intersectionStep;
    SampleChords(h, [&](float t) {
      const VECTOR a = EvaluatePoint(t);
      const VECTOR delta = EvaluatePoint(t + h) - a;
      RAY chord;
      chord.Set(a, delta);
      VECTOR meeting;
      uint8_t coincident = 0;
      if (IntersectRayRay(chord, ray, meeting, coincident) && coincident == 0)
        AddCrossing(m_rayHits, a, delta, meeting, t, h);
    });
  }
  return GetRayHitCount();
}

int32_t SPLINE::IntersectPlane(const VECTOR& origin, const VECTOR& axis1, const VECTOR& axis2) {
  const PLANE plane = PLANE::PLANE_ThreePoints(origin, origin + axis1, origin + axis2);
  VECTOR u1 = axis1;
  VECTOR u2 = axis2;
  u1.Normalize(1.0f);
  u2.Normalize(1.0f);
  // Unit axes with a product of 1 or -1 are parallel or opposite and span no plane: (1, 0, 0) and
  // (-2, 0, 0) give -1. This returns before the list is cleared, so the earlier plane hits and
  // their count remain.
  if (std::fabs(std::fabs(u1.Dot(u2)) - 1.0f) < 1e-6f) {
    WarnRefused("IntersectPlane", "a plane of parallel axes");
    return GetPlaneHitCount();
  }
  m_planeHits.clear();
  const size_t n = m_keys.size();
  if (n == 1) {
    if (plane.IsOnPlane(m_keys[0].point)) m_planeHits.push_back(SPLINE_HIT{m_keys[0].point, 0.0f});
  } else if (n >= 2) {
    const float h = m_intersectionStep;
    SampleChords(h, [&](float t) {
      const VECTOR a = EvaluatePoint(t);
      const VECTOR delta = EvaluatePoint(t + h) - a;
      RAY chord;
      chord.Set(a, delta);
      VECTOR meeting;
      if (IntersectRayPlane(plane, chord, meeting)) AddCrossing(m_planeHits, a, delta, meeting, t, h);
    });
  }
  return GetPlaneHitCount();
}

VECTOR SPLINE::GetRayHitPoint(int32_t index) const {
  if (WarnBadHitIndex("GetRayHitPoint", index, GetRayHitCount())) return kSplineZero;
  return m_rayHits[static_cast<size_t>(index)].point;
}
float SPLINE::GetRayHitParameter(int32_t index) const {
  if (WarnBadHitIndex("GetRayHitParameter", index, GetRayHitCount())) return 0.0f;
  return m_rayHits[static_cast<size_t>(index)].parameter;
}
VECTOR SPLINE::GetPlaneHitPoint(int32_t index) const {
  if (WarnBadHitIndex("GetPlaneHitPoint", index, GetPlaneHitCount())) return kSplineZero;
  return m_planeHits[static_cast<size_t>(index)].point;
}
float SPLINE::GetPlaneHitParameter(int32_t index) const {
  if (WarnBadHitIndex("GetPlaneHitParameter", index, GetPlaneHitCount())) return 0.0f;
  return m_planeHits[static_cast<size_t>(index)].parameter;
}

// ---------------------------------------------------------------- settings and drawing

bool SPLINE::SetIntersectionStep(float step) {
  // BoundStep may have raised the step, so the value stored below is the bounded one.
  if (!BoundStep("SetIntersectionStep", step)) return false;
  m_intersectionStep = step;
  return true;
}

bool SPLINE::SetDisplaySampleCount(int32_t count) {
  if (count < 1) {
    // Stored as asked: the drawing leaves out a curve whose step does not
    // go forward.
    const COM_HANDLE* handle = GetHandle();
    LogWarning("SPLINE %d, SetDisplaySampleCount : a sample count of %d is below 1; the curve is not drawn",
               handle != nullptr ? handle->GetObjectId() : 0, count);
    m_displayStep = 1.0f / static_cast<float>(count);
    // Redrawn so that the old curve disappears; the crosses on the keys remain.
    if (m_shown) BuildDisplay();
    return false;
  }
  const int32_t taken = BoundSampleCount("SetDisplaySampleCount", count);
  // False also when the count was cut down, although the bounded step is then in use. The step for
  // MAX_SAMPLES is exactly the finest one, so BoundStep does not warn a second time.
  return SetDisplayStep(1.0f / static_cast<float>(taken)) && taken == count;
}

bool SPLINE::SetDisplayStep(float step) {
  if (!BoundStep("SetDisplayStep", step)) return false;
  m_displayStep = step;
  if (m_shown) BuildDisplay();
  return true;
}

void SPLINE::SetDisplayColour(COLOR colour) {
  m_displayColour = colour;
  // The colour is stored with each line, so a drawing in view has to be built again.
  if (m_shown) BuildDisplay();
}

SCRIPT_PRIMITIVE_SET* SPLINE::GetPrimitiveSet() {
  // The set is made on first need and then kept, so hiding and showing use the same one.
  if (m_primitiveSet.IsNull()) m_primitiveSet = SCRIPT_PRIMITIVE_SET::Create();
  return SCRIPT_PRIMITIVE_SET::From(m_primitiveSet);
}

// Rebuilds all lines from the current keys. Changing keys or tangents does not call this: a shown
// spline keeps its old lines until a display setting changes or it is hidden and shown again.
void SPLINE::BuildDisplay() {
  SCRIPT_PRIMITIVE_SET* set = GetPrimitiveSet();
  if (set == nullptr) return;
  set->Clear();
  const COLOR red(255, 255, 0, 0), green(255, 0, 255, 0), blue(255, 0, 0, 255);
  for (const SPLINE_KEY& key : m_keys) {
    const VECTOR& p = key.point;
    // Each arm reaches KEY_CROSS to both sides of the key, so a cross is twice that wide.
    set->AddLine(VECTOR(p.x - KEY_CROSS, p.y, p.z), VECTOR(p.x + KEY_CROSS, p.y, p.z), red, false);
    set->AddLine(VECTOR(p.x, p.y - KEY_CROSS, p.z), VECTOR(p.x, p.y + KEY_CROSS, p.z), green, false);
    set->AddLine(VECTOR(p.x, p.y, p.z - KEY_CROSS), VECTOR(p.x, p.y, p.z + KEY_CROSS), blue, false);
  }
  const float h = m_displayStep;
  // The step of a display count below 1 (infinite for 0, negative below)
  // draws no curve.
  if (!(h > 0.0f) || !std::isfinite(h)) return;
  SampleChords(h, [&](float t) { set->AddLine(GetPoint(t), GetPoint(t + h), m_displayColour, false); });
}

void SPLINE::Show(const COM_INSTANCE& parentNode) {
  // A spline already shown keeps its parent; to move it to another, hide it first.
  if (m_shown) return;
  M3D::NODE* parent = parentNode.IsNull() ? nullptr : M3D::NODE::From(parentNode);
  if (parent == nullptr) {
    WarnRefused("Show", "a parent that is no node");
    return;
  }
  // Built before the set is looked up, because the first build is what creates it.
  BuildDisplay();
  SCRIPT_PRIMITIVE_SET* set = SCRIPT_PRIMITIVE_SET::From(m_primitiveSet);
  if (set == nullptr) return;
  const COM_INSTANCE& node = set->GetNodeHandle();
  if (node.IsNull()) return;
  parent->AttachChild(node, false);
  // Set last, so that a Show that gave up earlier can be tried again and Hide has nothing to undo.
  m_shown = true;
}

// Takes the node from its parent but keeps the set and its lines. The flag is cleared even when
// the set or node can no longer be reached.
void SPLINE::Hide() {
  if (!m_shown) return;
  if (SCRIPT_PRIMITIVE_SET* set = SCRIPT_PRIMITIVE_SET::From(m_primitiveSet))
    if (M3D::NODE* node = set->GetNode()) node->DetachFromFather();
  m_shown = false;
}

// ---------------------------------------------------------------- script methods

void SPLINE::CallMethod(int32_t number, const void* arguments, void* result) {
  // Each read moves on through the argument block, so arguments must be read in the order of the
  // signature table.
  KSERV::ARGUMENT_READER in(arguments);
  switch (number) {
    case METHOD_ADD_POINT: AddPoint(in.Vector()); return;
    case METHOD_ADD_POINT_XYZ: {
      // Read into locals first, since C++ does not fix the order in which a call's arguments are
      // evaluated. Just the last one may be read inside the call; the cases below with several
      // arguments do the same.
      const float x = in.Float();
      const float y = in.Float();
      AddPoint(VECTOR(x, y, in.Float()));
      return;
    }
    case METHOD_GET_POINT: KSERV::StoreVectorResult(result, GetPoint(in.Float())); return;
    case METHOD_INTERSECT_RAY: {
      const VECTOR origin = in.Vector();
      KSERV::StoreResult<int32_t>(result, IntersectRay(origin, in.Vector()));
      return;
    }
    case METHOD_GET_RAY_HIT_POINT: KSERV::StoreVectorResult(result, GetRayHitPoint(in.Int())); return;
    case METHOD_INTERSECT_PLANE: {
      const VECTOR origin = in.Vector();
      const VECTOR axis1 = in.Vector();
      KSERV::StoreResult<int32_t>(result, IntersectPlane(origin, axis1, in.Vector()));
      return;
    }
    case METHOD_GET_PLANE_HIT_POINT: KSERV::StoreVectorResult(result, GetPlaneHitPoint(in.Int())); return;
    case METHOD_GET_RAY_HIT_PARAMETER: KSERV::StoreResult<float>(result, GetRayHitParameter(in.Int())); return;
    case METHOD_GET_PLANE_HIT_PARAMETER: KSERV::StoreResult<float>(result, GetPlaneHitParameter(in.Int())); return;
    case METHOD_SET_INTERSECTION_STEP: SetIntersectionStep(in.Float()); return;
    case METHOD_SET_DISPLAY_SAMPLE_COUNT: SetDisplaySampleCount(in.Int()); return;
    case METHOD_SET_DISPLAY_COLOR: SetDisplayColour(COLOR(static_cast<uint32_t>(in.Int()))); return;
    case METHOD_SHOW: {
      const uint32_t word = in.Word();
      COM_HANDLE* handle = KSERV::ARGUMENT_READER::HandleOfWord(word);
      if (handle == nullptr) {
        // A word that names no object was warned by the reader.
        if (word == 0) WarnRefused("Show", "a parent that is no node");
        return;
      }
      const COM_INSTANCE node(handle);
      // The class is checked on the handle's descriptor before Show is called; a handle without a
      // descriptor is refused as well.
      if (handle->GetClassDescriptor() == nullptr || !handle->GetClassDescriptor()->IsKindOf(M3D::NODE::CLASS_ID)) {
        WarnRefused("Show", "a parent that is no node");
        return;
      }
      Show(node);
      return;
    }
    case METHOD_ADD_KEY: {
      const VECTOR point = in.Vector();
      AddKey(point, in.Vector());
      return;
    }
    case METHOD_EVALUATE_POINT: KSERV::StoreVectorResult(result, EvaluatePoint(in.Float())); return;
    case METHOD_COMPUTE_TANGENTS: ComputeTangents(); return;
    case METHOD_GET_LENGTH: KSERV::StoreResult<float>(result, GetLength(in.Int())); return;
    case METHOD_FIND_NEAREST_PARAMETER: {
      const VECTOR point = in.Vector();
      KSERV::StoreResult<float>(result, FindNearestParameter(point, in.Int()));
      return;
    }
    case METHOD_GET_DERIVATIVE: KSERV::StoreVectorResult(result, GetDerivative(in.Float())); return;
    // An unknown number does nothing and leaves the result unwritten.
    default: return;
  }
}

}  // namespace VYN::SINT
