// The path geometry of a shot: segment lengths and distances, the
// Kochanek-Bartels tangents, the two builds of the curves and their
// sampling.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "GameLayer/Sources/Shot/Shot.h"
#include "GameLayer/Sources/Shot/ShotCurve.h"
#include "GameLayer/Sources/Spline/EvaluateHermite.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"

namespace VYN::SINT {

namespace {

constexpr float kCurveTiny = 0.000001f;

// Normalised when its length is at least 0.000001.
VECTOR UnitIfLong(const VECTOR& v) {
  VECTOR u = v;
  // A shorter vector comes back as it was, neither scaled nor zeroed, so a zero chord stays zero
  // and is not divided by its own length. Callers can't count on a unit result.
  if (u.GetLength() >= kCurveTiny) u.Normalize(1.0f);
  return u;
}

// The x axis of a node placed at from and turned towards to (the node's
// global rotation, normalised, made a matrix, turning (1, 0, 0)).
VECTOR LookAtXAxis(const VECTOR& from, const VECTOR& to) {
  MATRIX frame = MATRIX::IDENTITY;
  frame.SetTranslation(from);
  frame.LookAt(to, false);
  QUATERNION rotation;
  frame.GetQuaternion(rotation);
  rotation.Normalize();
  // Starting again from the identity leaves the translation of frame out, so the turned axis is a
  // pure direction.
  MATRIX turn = MATRIX::IDENTITY;
  turn.SetRotation(rotation);
  VECTOR axis;
  turn.TransformVector(VECTOR(1.0f, 0.0f, 0.0f), axis);
  return axis;
}

// The end-key tangent direction (1 - |b|) f + b A, normalised, A the x axis
// of a node at the key looking at its neighbour.
VECTOR EndTangentDirection(const VECTOR& key, const VECTOR& neighbour, const VECTOR& chord, float bias) {
  const VECTOR axis = LookAtXAxis(key, neighbour);
  const VECTOR f = UnitIfLong(chord);
  // A bias of 0 gives the plain chord direction, 1 the x axis, -1 the x axis reversed, and 0.5
  // equal parts of both. The blend of two unit vectors is usually shorter than 1, hence the second
  // normalising.
  return UnitIfLong(f * (1.0f - std::fabs(bias)) + axis * bias);
}

void BuildPositionKeyLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<SHOT_POSITION_KEY>;
  layout.AddField(FIELDS::Value<&SHOT_POSITION_KEY::point>(0, 12));
  layout.AddField(FIELDS::Value<&SHOT_POSITION_KEY::inTangent>(12, 12));
  layout.AddField(FIELDS::Value<&SHOT_POSITION_KEY::outTangent>(24, 12));
  layout.AddField(FIELDS::Value<&SHOT_POSITION_KEY::distance>(36));
}

// Three quaternions of 16 bytes and a float make 3 x 16 + 4 = 52, the size ImageLayout passes.
// Moving a field here means changing that size with it.
void BuildRotationKeyLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<SHOT_ROTATION_KEY>;
  layout.AddField(FIELDS::Value<&SHOT_ROTATION_KEY::rotation>(0));
  layout.AddField(FIELDS::Value<&SHOT_ROTATION_KEY::inTangent>(16));
  layout.AddField(FIELDS::Value<&SHOT_ROTATION_KEY::outTangent>(32));
  layout.AddField(FIELDS::Value<&SHOT_ROTATION_KEY::distance>(48));
}

// A curve's end distance, the field after its keys: decoding it also tells
// whether the keys just decoded are in order.
template <typename CURVE>
KCORE::IMAGE_FIELD CurveEndDistanceField(uint32_t imageOffset) {
  return KCORE::IMAGE_FIELD{imageOffset, 4, KCORE::IMAGE_FIELD_KIND::VALUE,
                            [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT*) {
                              auto& curve = *static_cast<CURVE*>(live);
                              std::memcpy(&curve.endDistance, source, sizeof(float));
                              // Decoded keys never pass through Append, so the flag has to be
                              // worked out here. FindSegment halves the keys on the strength of it
                              // and could miss a segment if it were wrongly true.
                              curve.CheckOrder();
                            },
                            [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT*) {
                              std::memcpy(destination, &static_cast<const CURVE*>(live)->endDistance, sizeof(float));
                            }};
}

void BuildPositionCurveLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<SHOT_POSITION_CURVE>;
  layout.AddField(FIELDS::Vector<&SHOT_POSITION_CURVE::keys, &SHOT_POSITION_KEY::ImageLayout>(0));
  // Added after the keys, because decoding this field checks their order and needs them in place.
  layout.AddField(CurveEndDistanceField<SHOT_POSITION_CURVE>(12));
}

void BuildRotationCurveLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<SHOT_ROTATION_CURVE>;
  layout.AddField(FIELDS::Vector<&SHOT_ROTATION_CURVE::keys, &SHOT_ROTATION_KEY::ImageLayout>(0));
  layout.AddField(CurveEndDistanceField<SHOT_ROTATION_CURVE>(12));
}

}  // namespace

// ---------------------------------------------------------------------------
// Curve records

const KCORE::IMAGE_LAYOUT& SHOT_POSITION_KEY::ImageLayout() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const KCORE::IMAGE_LAYOUT layout = [] {
    KCORE::IMAGE_LAYOUT l(0, 40, "SHOT_POSITION_KEY");
    BuildPositionKeyLayout(l);
    return l;
  }();
  return layout;
}

const KCORE::IMAGE_LAYOUT& SHOT_ROTATION_KEY::ImageLayout() {
  static const KCORE::IMAGE_LAYOUT layout = [] {
    KCORE::IMAGE_LAYOUT l(0, 52, "SHOT_ROTATION_KEY");
    BuildRotationKeyLayout(l);
    return l;
  }();
  return layout;
}

const KCORE::IMAGE_LAYOUT& ShotPositionCurveImageLayout() {
  static const KCORE::IMAGE_LAYOUT layout = [] {
    KCORE::IMAGE_LAYOUT l(0, 16, "SHOT_POSITION_CURVE");
    BuildPositionCurveLayout(l);
    return l;
  }();
  return layout;
}

const KCORE::IMAGE_LAYOUT& ShotRotationCurveImageLayout() {
  static const KCORE::IMAGE_LAYOUT layout = [] {
    KCORE::IMAGE_LAYOUT l(0, 16, "SHOT_ROTATION_CURVE");
    BuildRotationCurveLayout(l);
    return l;
  }();
  return layout;
}

// A turn of 90 degrees about z has w = z = 0.7071; acos(w) is 0.7854, so the result is (0, 0,
// 0.7854), half the angle laid along the axis.
QUATERNION ShotLog(const QUATERNION& q) {
  QUATERNION out;
  QUATERNION::Log(out, q);
  out.w = 0.0f;
  return out;
}

QUATERNION ShotExp(const QUATERNION& v) {
  // The constructor takes w first. Forcing it to 0 makes this undo ShotLog for unit quaternions,
  // up to rounding.
  QUATERNION vectorPart(0.0f, v.x, v.y, v.z);
  QUATERNION out;
  QUATERNION::Exp(out, vectorPart);
  return out;
}

// A plain weighted sum that is not normalised, used on logarithms and tangents, which add like
// vectors, and not on rotations themselves.
QUATERNION ShotCombine(const QUATERNION& a, float ka, const QUATERNION& b, float kb) {
  return QUATERNION(a.w * ka + b.w * kb, a.x * ka + b.x * kb, a.y * ka + b.y * kb, a.z * ka + b.z * kb);
}

// ---------------------------------------------------------------------------
// Lengths

float SHOT::SegmentLength(int32_t i) const {
  // Segment i runs from key i - 1 to key i, so valid numbers are 1 to n - 1.
  const int32_t n = GetKeyCount();
  if (i <= 0 || i >= n) return 0.0f;
  auto p = [&](int32_t k) -> const VECTOR& { return m_keys[static_cast<size_t>(k)]->position; };
  float length = (p(i) - p(i - 1)).GetLength();
  // A segment whose keys coincide borrows a length: first from the earlier segments, nearest
  // first, then from the distance between key i and key i + d, with d still counting on. Keys at x
  // = 0, 4, 4, 9 give segment 2 the length 4 of segment 1. The loop ends only on a length other
  // than 0, so NO_EXTENT_LENGTH must not be 0.
  for (int32_t d = 1; length == 0.0f; ++d) {
    if (i - d > 0)
      length = (p(i - d) - p(i - d - 1)).GetLength();
    else if (i + d < n)
      length = (p(i + d) - p(i)).GetLength();
    else
      length = NO_EXTENT_LENGTH;
  }
  return length;
}

const std::vector<float>& SHOT::KeyDistances() const {
  // The sums are kept until the flag is lowered, so a change to a key's position or to the list of
  // keys must lower it. The reference returned is to the member itself, which a later rebuild
  // refills.
  if (!m_keyDistancesCurrent) {
    // SegmentLength (1) + ... + SegmentLength (i), summed in that order.
    const int32_t n = GetKeyCount();
    m_keyDistances.resize(static_cast<size_t>(n));
    float distance = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
      // Borrowed lengths count too: keys at x = 0, 4, 4, 9 get the distances 0, 4, 8, 13, so
      // coinciding keys still have a stretch of path between them.
      if (i > 0) distance += SegmentLength(i);
      m_keyDistances[static_cast<size_t>(i)] = distance;
    }
    m_keyDistancesCurrent = true;
  }
  return m_keyDistances;
}

float SHOT::DistanceToKey(int32_t i) const {
  // Segments past the last key have no length.
  if (i <= 0 || m_keys.empty()) return 0.0f;
  const std::vector<float>& distances = KeyDistances();
  // The early return for no keys also matters here, since size() - 1 would wrap round on an empty
  // vector.
  return distances[std::min(static_cast<size_t>(i), distances.size() - 1)];
}

float SHOT::PathLength() const { return m_keys.empty() ? 0.0f : KeyDistances().back(); }

// ---------------------------------------------------------------------------
// Tangents

void SHOT::AlignRotations() {
  // A quaternion and its negative are the same rotation, but blending towards the negative goes
  // the long way round. Going upwards compares each key with a predecessor whose sign is already
  // settled. The keys themselves are changed.
  for (size_t i = 1; i < m_keys.size(); ++i) {
    QUATERNION& r = m_keys[i]->rotation;
    if (m_keys[i - 1]->rotation.Dot(r) < 0.0f) r.Scale(-1.0f);
  }
}

// Inner keys come first, because each end key takes the length of its tangent from its
// neighbour's. The pass over coinciding keys comes last, so that nothing overwrites its zeros.
void SHOT::ComputeTangents() {
  const int32_t n = GetKeyCount();
  if (n < 2) return;
  auto key = [&](int32_t k) -> SHOT_KEY& { return *m_keys[static_cast<size_t>(k)]; };

  for (int32_t i = 1; i <= n - 2; ++i) {
    SHOT_KEY& k = key(i);
    const float t = k.tension;
    const float c = k.continuity;
    const float b = k.bias;
    const VECTOR d1 = k.position - key(i - 1).position;
    const VECTOR d2 = key(i + 1).position - k.position;
    const float len1 = SegmentLength(i);
    const float len2 = SegmentLength(i + 1);
    // The two scales fit the tangents to segments of unequal length and add up to 2: lengths 2 and
    // 6 give 0.5 and 1.5. SegmentLength borrows a length for coinciding keys, which keeps the
    // divisor from being 0.
    const float inScale = 2.0f * len1 / (len1 + len2);
    const float outScale = 2.0f * len2 / (len1 + len2);
    // With tension, continuity and bias at 0 all four weights are 0.5, the mean of both chords.
    // Chords (2, 0, 0) and (0, 6, 0) then give (1, 3, 0), scaled to (0.5, 1.5, 0) arriving and
    // (1.5, 4.5, 0) leaving. Tension 1 makes both tangents zero; a continuity other than 0 makes
    // them differ in direction.
    const float in1 = (1.0f - t) * (1.0f + b) * (1.0f - c) / 2.0f;
    const float in2 = (1.0f - t) * (1.0f - b) * (1.0f + c) / 2.0f;
    const float out1 = (1.0f - t) * (1.0f + b) * (1.0f + c) / 2.0f;
    const float out2 = (1.0f - t) * (1.0f - b) * (1.0f - c) / 2.0f;
    k.inTangent = (d1 * in1 + d2 * in2) * inScale;
    k.outTangent = (d1 * out1 + d2 * out2) * outScale;

    // The logarithm of the turn from one key to the next plays the part of the chord, so rotations
    // share the weights and scales of the positions. It relies on AlignRotations having run. End
    // keys get no rotation tangents here, and RotationAt reads none from them.
    QUATERNION inverse;
    inverse.SetInverse(key(i - 1).rotation);
    QUATERNION relative;
    relative.SetMul(inverse, k.rotation);
    const QUATERNION l1 = ShotLog(relative);
    inverse.SetInverse(k.rotation);
    relative.SetMul(inverse, key(i + 1).rotation);
    const QUATERNION l2 = ShotLog(relative);
    k.rotationInTangent = ShotCombine(l1, in1 * inScale, l2, in2 * inScale);
    k.rotationOutTangent = ShotCombine(l1, out1 * outScale, l2, out2 * outScale);
  }

  // With two keys the loop above does not run, so the chord stands in to give the first key's
  // tangent a length. The block for the last key then overwrites it.
  if (n == 2) key(1).inTangent = key(1).position - key(0).position;

  // End keys: the chord, bent by the key's bias towards the x axis of a
  // node at the key looking at its neighbour, as long as the neighbouring
  // tangent.
  {
    SHOT_KEY& first = key(0);
    const VECTOR& next = key(1).position;
    const VECTOR v = EndTangentDirection(first.position, next, next - first.position, first.bias);
    first.outTangent = v * key(1).inTangent.GetLength();
  }
  {
    SHOT_KEY& last = key(n - 1);
    const VECTOR& previous = key(n - 2).position;
    // The chord still points along the direction of travel, while the axis is that of a node
    // looking back from the last key.
    const VECTOR v = EndTangentDirection(last.position, previous, last.position - previous, last.bias);
    last.inTangent = v * key(n - 2).outTangent.GetLength();
  }

  for (int32_t i = 0; i + 1 < n; ++i) {
    // Both tangents of both keys go to zero, so the segments on either side also arrive and leave
    // with zero tangents.
    if (!key(i + 1).position.IsEqual(key(i).position)) continue;
    const VECTOR zero(0.0f, 0.0f, 0.0f);
    key(i).inTangent = zero;
    key(i).outTangent = zero;
    key(i + 1).inTangent = zero;
    key(i + 1).outTangent = zero;
  }
}

// ---------------------------------------------------------------------------
// Builds

void SHOT::BuildCurves() {
  m_positionCurve.Clear();
  m_rotationCurve.Clear();
  m_fovTrack.keys.clear();
  m_fovTrack.endTime = 0.0f;
  // Signs must be settled before ComputeTangents, whose logarithms depend on them.
  AlignRotations();
  const int32_t n = GetKeyCount();
  if (n >= 2) ComputeTangents();
  const std::vector<float>& distances = KeyDistances();
  for (int32_t i = 0; i < n; ++i) {
    const SHOT_KEY& k = *m_keys[static_cast<size_t>(i)];
    const float d = distances[static_cast<size_t>(i)];
    m_positionCurve.Append({k.position, k.inTangent, k.outTangent, d});
    M3D::TIMED_KEY fov;
    fov.value = k.fov;
    // The track's time holds a distance along the path, so position, rotation and field of view
    // are all looked up with the same number.
    fov.time = d;
    M3D::TimedKeysAppend(m_fovTrack, fov);
    m_rotationCurve.Append({k.rotation, k.rotationInTangent, k.rotationOutTangent, d});
  }
}

void SHOT::BuildRoundedCurves() {
  m_positionCurve.Clear();
  m_rotationCurve.Clear();
  m_fovTrack.keys.clear();
  m_fovTrack.endTime = 0.0f;
  AlignRotations();
  const int32_t n = GetKeyCount();
  if (n == 0) return;
  const VECTOR zero(0.0f, 0.0f, 0.0f);
  const QUATERNION identity;
  const QUATERNION nothing(0.0f, 0.0f, 0.0f, 0.0f);
  auto appendFov = [&](float value, float d) {
    M3D::TIMED_KEY fov;
    fov.value = value;
    fov.time = d;
    M3D::TimedKeysAppend(m_fovTrack, fov);
  };
  auto key = [&](int32_t k) -> const SHOT_KEY& { return *m_keys[static_cast<size_t>(k)]; };

  m_positionCurve.Append({key(0).position, zero, zero, 0.0f});
  m_rotationCurve.Append({key(0).rotation, identity, identity, 0.0f});
  appendFov(key(0).fov, 0.0f);
  // Each inner key becomes two position keys, one on either side of the corner, but a single
  // rotation key and a single fov key.
  for (int32_t v = 1; v <= n - 2; ++v) {
    const float r = key(v).straightness;
    const float len1 = SegmentLength(v);
    const float len2 = SegmentLength(v + 1);
    const VECTOR c1 = key(v).position - key(v - 1).position;
    const VECTOR c2 = key(v + 1).position - key(v).position;
    // a and b are the straight parts and t is the path between the two points. Two segments of 10
    // with r = 0.8 put points at distances 8 and 12 of the pair, with a = b = 8 and t = 4. The
    // first point's tangents are then 8/12 and 4/12 of the arriving chord.
    const float a = r * len1;
    const float t = (1.0f - r) * (len1 + len2);
    const float b = r * len2;
    m_positionCurve.Append({key(v - 1).position * (1.0f - r) + key(v).position * r, c1 * (a / (a + t)),
                            c1 * (t / (a + t)), DistanceToKey(v - 1) + r * len1});
    // With r at 1 both points fall on the key. Append drops a point that lies before the last one,
    // as happens when r is above 1, or when two neighbouring keys have values that add up to less
    // than 1.
    m_positionCurve.Append({key(v).position * r + key(v + 1).position * (1.0f - r), c2 * (t / (t + b)),
                            c2 * (b / (t + b)), DistanceToKey(v) + (1.0f - r) * len2});
    m_rotationCurve.Append({key(v).rotation, nothing, nothing, DistanceToKey(v)});
    appendFov(key(v).fov, DistanceToKey(v));
  }
  const float length = PathLength();
  // With a single key this adds the same point again at distance 0, which Append keeps because
  // equal distances are allowed.
  m_positionCurve.Append({key(n - 1).position, zero, zero, length});
  m_rotationCurve.Append({key(n - 1).rotation, identity, identity, length});
  appendFov(key(n - 1).fov, length);
}

void SHOT::BuildNearFarTracks() {
  // Tracks made from the keys as they are are the ones a rebuild would make.
  if (m_nearFarCurrent) return;
  m_nearTrack.keys.clear();
  m_nearTrack.endTime = 0.0f;
  m_farTrack.keys.clear();
  m_farTrack.endTime = 0.0f;
  const std::vector<float>& distances = KeyDistances();
  for (int32_t i = 0; i < GetKeyCount(); ++i) {
    const SHOT_KEY& k = *m_keys[static_cast<size_t>(i)];
    M3D::TIMED_KEY value;
    value.time = distances[static_cast<size_t>(i)];
    value.value = k.nearDistance;
    M3D::TimedKeysAppend(m_nearTrack, value);
    // The same record is used again, so both tracks share the key's distance as their time.
    value.value = k.farDistance;
    M3D::TimedKeysAppend(m_farTrack, value);
  }
  m_nearFarCurrent = true;
}

void SHOT::PrepareCurves() {
  // The choice between rounded and plain curves is made only when building, so switching
  // m_roundedCorners takes effect once m_curvesBuilt is lowered. The near and far tracks have a
  // flag of their own and are checked on each call.
  if (!m_curvesBuilt) {
    if (m_roundedCorners)
      BuildRoundedCurves();
    else
      BuildCurves();
  }
  BuildNearFarTracks();
  m_curvesBuilt = true;
}

// ---------------------------------------------------------------------------
// Sampling

VECTOR SHOT::PositionAt(float d) const {
  const auto& keys = m_positionCurve.keys;
  if (keys.empty()) return VECTOR(0.0f, 0.0f, 0.0f);
  // Written as a negation so that a distance that is not a number also gives the first point.
  if (!(d > keys.front().distance)) return keys.front().point;
  if (d >= keys.back().distance) return keys.back().point;
  int32_t i = 0;
  float s = 0.0f;
  if (!m_positionCurve.FindSegment(d, i, s)) return keys.back().point;
  const VECTOR& p0 = keys[static_cast<size_t>(i)].point;
  const VECTOR& p1 = keys[static_cast<size_t>(i) + 1].point;
  // A straight blend between the two points that ignores their tangents; HermitePositionAt uses
  // them.
  return p0 + (p1 - p0) * s;
}

VECTOR SHOT::HermitePositionAt(float d) const {
  const auto& keys = m_positionCurve.keys;
  if (keys.empty()) return VECTOR(0.0f, 0.0f, 0.0f);
  if (!(d > keys.front().distance)) return keys.front().point;
  if (d >= keys.back().distance) return keys.back().point;
  int32_t i = 0;
  float s = 0.0f;
  if (!m_positionCurve.FindSegment(d, i, s)) return keys.back().point;
  const SHOT_POSITION_KEY& k0 = keys[static_cast<size_t>(i)];
  const SHOT_POSITION_KEY& k1 = keys[static_cast<size_t>(i) + 1];
  // A segment uses the leaving tangent of its first key and the arriving tangent of its second.
  return EvaluateHermite(k0.point, k1.point, k0.outTangent, k1.inTangent, s);
}

QUATERNION SHOT::RotationAt(float d) const {
  const auto& keys = m_rotationCurve.keys;
  if (keys.empty()) return QUATERNION();
  if (keys.size() == 1) return keys.front().rotation;
  // Without the end clamps of the positions: a distance outside the curve
  // (or not a number) is taken on the nearest end segment.
  float clamped = d;
  // Not a number fails this comparison as well and becomes the first distance, so FindSegment gets
  // a value it can place.
  if (!(clamped >= keys.front().distance)) clamped = keys.front().distance;
  if (clamped > keys.back().distance) clamped = keys.back().distance;
  int32_t i = 0;
  float s = 0.0f;
  if (!m_rotationCurve.FindSegment(clamped, i, s)) return keys.back().rotation;
  const size_t last = keys.size() - 1;
  const SHOT_ROTATION_KEY& ka = keys[static_cast<size_t>(i)];
  const SHOT_ROTATION_KEY& kc = keys[static_cast<size_t>(i) + 1];
  const QUATERNION& qa = ka.rotation;
  const QUATERNION& qc = kc.rotation;
  if (qa.IsEqual(qc)) return qa;
  QUATERNION inverse;
  inverse.SetInverse(qa);
  QUATERNION relative;
  relative.SetMul(inverse, qc);
  const QUATERNION l = ShotLog(relative);
  QUATERNION a = qa;
  // The inner control point is qa turned by half the difference between its tangent and the
  // segment's own logarithm; where the two are equal the exponent is zero and a stays qa. The
  // first and last keys serve as their own control points.
  if (i != 0) a.SetMul(qa, ShotExp(ShotCombine(ka.outTangent, 0.5f, l, -0.5f)));
  QUATERNION b = qc;
  if (static_cast<size_t>(i) + 1 != last) b.SetMul(qc, ShotExp(ShotCombine(l, 0.5f, kc.inTangent, -0.5f)));
  QUATERNION out;
  QUATERNION::Squad(out, s, qa, a, b, qc);
  return out;
}

float SHOT::SampledSegmentLength(int32_t i, int32_t samples) {
  if (i <= 0 || i >= GetKeyCount()) return 0.0f;
  if (!m_hermite) return SegmentLength(i);
  if (samples <= 0) return 0.0f;
  PrepareCurves();
  // A segment of length 10 with 10 samples is measured in chords one unit of distance apart. The
  // test above keeps the divisor from being 0.
  const float step = SegmentLength(i) / static_cast<float>(samples);
  const float d0 = DistanceToKey(i - 1);
  float length = 0.0f;
  for (int32_t j = 0; j < samples; ++j)
    length += (HermitePositionAt(d0 + static_cast<float>(j) * step) -
               HermitePositionAt(d0 + static_cast<float>(j + 1) * step))
                  .GetLength();
  return length;
}

float SHOT::SampledPathLength() {
  float length = 0.0f;
  // Ten chords a segment; without Hermite sampling the plain segment lengths are added up.
  for (int32_t i = 1; i < GetKeyCount(); ++i) length += SampledSegmentLength(i, 10);
  return length;
}

}  // namespace VYN::SINT
