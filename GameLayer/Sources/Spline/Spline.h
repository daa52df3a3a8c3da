#pragma once
// SINT::SPLINE (class id 4032, a plain communicator): a curve through 3D
// keys, piecewise cubic Hermite, whose global parameter runs from 0 at the
// first key to 1 at the last, spaced by chord length. Scripts (methods 16 to
// 34) and engine code (the way-point graph's paths, the cameras) append keys,
// compute tangents, then sample it: point and derivative at a parameter,
// length, nearest parameter, and the crossings of the curve with a ray or a
// plane found by sampling chords. It can draw itself into a script primitive
// set hung under a node (red, green and blue crosses on the keys, the curve
// in the display colour).
//
// Key parameters are recomputed after every append in single precision:
// entry i is the summed chord length up to key i over the total, so the last
// is exactly 1; keys that all coincide (total 0) give every parameter 0.
// Keys are only appended or all removed.
//
// Guarded forms: with no key a point is (0, 0, 0), with one key that key's
// point, and derivatives and tangents are zero while there are fewer than two
// keys; the unguarded evaluation (method 30) answers the guarded point then.
//
// Sampling: a loop of step h samples t = 0, h, 2h, ... in single precision
// and never runs more than ceil(1/h) + 1 steps. The work is bounded at
// MAX_SAMPLES samples: a sample count above it, or a step finer than
// 1 / MAX_SAMPLES, is warned about (naming the spline) and sampled at that
// bound; a length or nearest parameter asked with a count below 1 is warned
// about and sampled once (1 / 0 is a step past the end, which the sampling
// takes once; a negative step would never reach it). An intersection or
// display step that is not finite, not above 0 or above 1 is refused with a
// warning and the setting kept. The display sample count (method 26) below 1
// is warned about and still stored as the step 1 / count: such a step (the
// infinite one of 0, or a negative one) draws the key crosses and no curve.
// The chord sampling of the intersections and of the drawing goes on after a
// chord while its start is below 1 - h, so the default step 0.1 tests ten
// chords.
//
// Hits: the hit lists hold what the last call of their intersection found
// (a refused plane with parallel axes changes nothing); an index at or
// beyond the count is warned about and answers (0, 0, 0) and 0. Lines that
// the intersection reports as coincident give no hit.
//
// No chunk, no attribute, no stored image: splines are built at run time.
// The destructor takes a shown drawing off its parent node, then releases
// the primitive set.
// Main thread only.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCore/Sources/Math/Color.h"
#include "KernelCore/Sources/Math/Point3D.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}
namespace KSERV {
struct SCRIPT_METHOD_SIGNATURE;
}
namespace SINT {

class SCRIPT_PRIMITIVE_SET;

struct SPLINE_KEY {
  VECTOR point;
  // Used at the end of the segment that arrives at this key.
  VECTOR inTangent;
  // Used at the start of the segment that leaves this key.
  VECTOR outTangent;
};

struct SPLINE_HIT {
  VECTOR point;
  // The global curve parameter (a hit on the last chord may lie just above 1).
  float parameter;
};

class SPLINE : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 4032;
  static constexpr float DEFAULT_INTERSECTION_STEP = 0.1f;
  static constexpr float DEFAULT_DISPLAY_STEP = 0.01f;
  static constexpr uint32_t DEFAULT_DISPLAY_COLOUR = 0xFF00FF80;
  // Half the length of the cross drawn on each key.
  static constexpr float KEY_CROSS = 20.0f;
  // The finest sampling a count or step may ask for.
  static constexpr int32_t MAX_SAMPLES = 10000;

  enum METHOD : int32_t {
    METHOD_ADD_POINT = 16,
    METHOD_ADD_POINT_XYZ,
    METHOD_GET_POINT,
    METHOD_INTERSECT_RAY,
    METHOD_GET_RAY_HIT_POINT,
    METHOD_INTERSECT_PLANE,
    METHOD_GET_PLANE_HIT_POINT,
    METHOD_GET_RAY_HIT_PARAMETER,
    METHOD_GET_PLANE_HIT_PARAMETER,
    METHOD_SET_INTERSECTION_STEP,
    METHOD_SET_DISPLAY_SAMPLE_COUNT,
    METHOD_SET_DISPLAY_COLOR,
    METHOD_SHOW,
    METHOD_ADD_KEY,
    METHOD_EVALUATE_POINT,
    METHOD_COMPUTE_TANGENTS,
    METHOD_GET_LENGTH,
    METHOD_FIND_NEAREST_PARAMETER,
    METHOD_GET_DERIVATIVE,
  };
  static_assert(METHOD_GET_DERIVATIVE == 34);

  SPLINE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Empties the lists and releases the primitive set.
  ~SPLINE() override;
  SPLINE(const SPLINE&) = delete;
  SPLINE& operator=(const SPLINE&) = delete;

  // ---- keys ----
  // A key with zero tangents.
  void AddPoint(const VECTOR& point);
  // A key whose in- and out-tangents are the tangent (until ComputeTangents).
  void AddKey(const VECTOR& point, const VECTOR& tangent);
  // Empties hits, keys and parameters; display settings and drawing stay.
  void Clear();
  int32_t GetKeyCount() const { return static_cast<int32_t>(m_keys.size()); }
  // Index out of range: (0, 0, 0) and 0 (no warning: engine callers check).
  VECTOR GetKeyPoint(int32_t index) const;
  VECTOR GetKeyInTangent(int32_t index) const;
  VECTOR GetKeyOutTangent(int32_t index) const;
  float GetKeyParameter(int32_t index) const;
  // Every tangent the evaluation reads, from the points and parameters.
  void ComputeTangents();

  // ---- evaluation ----
  // (0, 0, 0) without keys, the only key's point with one, else EvaluatePoint.
  VECTOR GetPoint(float t) const;
  // The Hermite point at t (clamped to the end keys outside (0, 1)); with
  // fewer than two keys the guarded point.
  VECTOR EvaluatePoint(float t) const;
  // The derivative with respect to the segment's own parameter at t clamped
  // into [0, 1]; zero with fewer than two keys.
  VECTOR GetDerivative(float t) const;
  // Sums of chords at count samples (a count out of 1 to MAX_SAMPLES warned
  // about and taken at the nearer end).
  float GetLength(int32_t count) const;
  // The sampled parameter (never 1) nearest to the point; ties keep the
  // smaller; counts bounded as for GetLength.
  float FindNearestParameter(const VECTOR& point, int32_t count) const;

  // ---- intersections ----
  // The crossings of the curve with the line through origin along direction.
  int32_t IntersectRay(const VECTOR& origin, const VECTOR& direction);
  // The crossings with the plane through origin spanned by the two axes;
  // parallel axes are refused (warned) and the previous hits stay.
  int32_t IntersectPlane(const VECTOR& origin, const VECTOR& axis1, const VECTOR& axis2);
  int32_t GetRayHitCount() const { return static_cast<int32_t>(m_rayHits.size()); }
  int32_t GetPlaneHitCount() const { return static_cast<int32_t>(m_planeHits.size()); }
  VECTOR GetRayHitPoint(int32_t index) const;
  float GetRayHitParameter(int32_t index) const;
  VECTOR GetPlaneHitPoint(int32_t index) const;
  float GetPlaneHitParameter(int32_t index) const;

  // ---- settings and drawing ----
  float GetIntersectionStep() const { return m_intersectionStep; }
  // False (warned, the step kept) for a refused step; a step finer than
  // 1 / MAX_SAMPLES is warned about and taken at that bound.
  bool SetIntersectionStep(float step);
  float GetDisplayStep() const { return m_displayStep; }
  // The display step 1 / count; redraws while shown. A count above
  // MAX_SAMPLES is warned about and taken at that bound; a count below 1 is
  // warned about and its step 1 / count stored (no curve drawn). False when
  // the count was not taken as given.
  bool SetDisplaySampleCount(int32_t count);
  // As SetIntersectionStep, for the display step; redraws while shown.
  bool SetDisplayStep(float step);
  COLOR GetDisplayColour() const { return m_displayColour; }
  void SetDisplayColour(COLOR colour);
  bool IsShown() const { return m_shown; }
  // Draws and hangs the drawing under the node (nothing when already shown
  // or for a null node).
  void Show(const COM_INSTANCE& parentNode);
  // Detaches the drawing when shown.
  void Hide();
  // The drawing's primitive set, made on first need.
  SCRIPT_PRIMITIVE_SET* GetPrimitiveSet();
  const COM_INSTANCE& GetPrimitiveSetHandle() const { return m_primitiveSet; }

  // ---- script interface ----
  // Methods 16 to 34 on the object: arguments in the object model's packing.
  void CallMethod(int32_t number, const void* arguments, void* result);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static COM_INSTANCE Create();
  static SPLINE* From(const COM_INSTANCE& reference);

 private:
  void ComputeParameters();
  // The segment i - 1 -> i that holds t (the first key parameter above t;
  // the key count when none is).
  size_t FindSegmentEnd(float t) const;
  // Chord sampling with step h from t = 0: calls chord(t) until a chord's
  // start reaches 1 - h (or ceil(1/h) + 1 chords).
  template <typename CHORD>
  static void SampleChords(float h, CHORD&& chord);
  void AddCrossing(std::vector<SPLINE_HIT>& hits, const VECTOR& start, const VECTOR& delta, const VECTOR& meeting,
                   float t, float h) const;
  void BuildDisplay();
  // Warns, naming the spline, that the method refused its argument.
  void WarnRefused(const char* method, const char* what) const;
  // The count within 1 to MAX_SAMPLES, warned about when it was not.
  int32_t BoundSampleCount(const char* method, int32_t count) const;
  // The step taken for a step setter: false (warned) for a refused one; a
  // step finer than the bound is warned about and raised to it.
  bool BoundStep(const char* method, float& step) const;
  bool WarnBadHitIndex(const char* method, int32_t index, int32_t count) const;

  std::vector<SPLINE_HIT> m_rayHits;
  std::vector<SPLINE_HIT> m_planeHits;
  std::vector<SPLINE_KEY> m_keys;
  std::vector<float> m_parameters;
  float m_intersectionStep = DEFAULT_INTERSECTION_STEP;
  float m_displayStep = DEFAULT_DISPLAY_STEP;
  COM_INSTANCE m_primitiveSet;
  COLOR m_displayColour{DEFAULT_DISPLAY_COLOUR};
  bool m_shown = false;
};

}  // namespace SINT
}  // namespace VYN
