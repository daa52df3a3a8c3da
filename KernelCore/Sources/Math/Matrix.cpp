#include "KernelCore/Sources/Math/Matrix.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "KernelCore/Sources/Math/Angle3D.h"
#include "KernelCore/Sources/Math/CpuFeatures.h"
#include "KernelCore/Sources/Math/Quaternion.h"
#include "KernelCore/Sources/Stream/IoStream.h"

namespace VYN {

namespace {

// Arc sine of a ratio that rounding may have pushed past 1: the ratio is
// clamped to [-1, 1] and the end points give exactly +-pi/2.
float ClampedASin(float s) {
  if (s >= 1.0f) return MATH_HALF_PI;
  if (s <= -1.0f) return -MATH_HALF_PI;
  if (std::isnan(s)) return 0.0f;
  return std::asin(s);
}

// The quadrant correction of GetAngles: mirrors an angle into the half turn
// on the other side of +-pi/2.
float OtherQuadrant(float angle) { return angle < 0.0f ? -MATH_PI - angle : MATH_PI - angle; }

float Clamp1(float c) { return c > 1.0f ? 1.0f : c < -1.0f ? -1.0f : c; }

}  // namespace

// ---- inverses

void MATRIX::SetInverseAffine(const MATRIX& src) {
  const float a = src.m[0][0], b = src.m[0][1], c = src.m[0][2];
  const float d = src.m[1][0], e = src.m[1][1], f = src.m[1][2];
  const float g = src.m[2][0], h = src.m[2][1], i = src.m[2][2];
  const float c00 = e * i - f * h, c01 = f * g - d * i, c02 = d * h - e * g;
  const float det = a * c00 + b * c01 + c * c02;
  const float r = 1.0f / det;
  MATRIX inv;
  inv.m[0][0] = c00 * r;
  inv.m[0][1] = (c * h - b * i) * r;
  inv.m[0][2] = (b * f - c * e) * r;
  inv.m[1][0] = c01 * r;
  inv.m[1][1] = (a * i - c * g) * r;
  inv.m[1][2] = (c * d - a * f) * r;
  inv.m[2][0] = c02 * r;
  inv.m[2][1] = (b * g - a * h) * r;
  inv.m[2][2] = (a * e - b * d) * r;
  const float tx = src.m[3][0], ty = src.m[3][1], tz = src.m[3][2];
  for (int j = 0; j < 3; ++j) inv.m[3][j] = -(tx * inv.m[0][j] + ty * inv.m[1][j] + tz * inv.m[2][j]);
  inv.m[0][3] = inv.m[1][3] = inv.m[2][3] = 0.0f;
  inv.m[3][3] = 1.0f;
  *this = inv;
}

void MATRIX::SetInverseRigid(const MATRIX& src) {
  MATRIX inv;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) inv.m[i][j] = src.m[j][i];
  const float tx = src.m[3][0], ty = src.m[3][1], tz = src.m[3][2];
  for (int i = 0; i < 3; ++i) inv.m[3][i] = -(tx * src.m[i][0] + ty * src.m[i][1] + tz * src.m[i][2]);
  inv.m[0][3] = inv.m[1][3] = inv.m[2][3] = 0.0f;
  inv.m[3][3] = 1.0f;
  *this = inv;
}

void MATRIX::SetInverseTransposePerspective(const MATRIX& p) {
  const float p00 = p.m[0][0], p11 = p.m[1][1], p22 = p.m[2][2], p32 = p.m[3][2];
  *this = ZERO;
  m[0][0] = 1.0f / p00;
  m[1][1] = 1.0f / p11;
  m[3][2] = 1.0f / p32;
  m[2][3] = 1.0f;
  m[3][3] = -p22 / p32;
}

// ---- transforms of arrays

namespace {

#if defined(__GNUC__) && defined(__x86_64__)
// Two elements a register with the processor's 256-bit forms: one load of the
// two input elements (kStride floats apart: 4 for 16-byte slots, 3 for packed
// triples, whose load is masked to their six floats), each coordinate spread
// over its element's half, the same products summed in the same order as the
// one-element loops (contraction into fused multiply-adds is off: same bits),
// and one masked store that writes x, y and z of both output slots and leaves
// their fourth floats alone. Points add the translation row; directions take
// the 3x3 part only. Returns the number of elements done (an even number).
// Both elements of a pair are read before either is written.
template <bool kPoints, int kStride>
#if defined(__clang__)
__attribute__((target("avx2,avx512f,avx512vl")))
#else
__attribute__((target("avx2,avx512f,avx512vl"), optimize("fp-contract=off")))
#endif
int32_t TransformPairs(const float (&m)[4][4], const float* in, VECTOR* out, int32_t count) {
#if defined(__clang__)
#pragma clang fp contract(off)
#endif
  static_assert(kStride == 3 || kStride == 4);
  const __m256 r0 = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(m[0]));
  const __m256 r1 = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(m[1]));
  const __m256 r2 = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(m[2]));
  const __m256 r3 = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(m[3]));
  constexpr int kX = kStride, kY = kStride + 1, kZ = kStride + 2;
  const __m256i xs = _mm256_setr_epi32(0, 0, 0, 0, kX, kX, kX, kX);
  const __m256i ys = _mm256_setr_epi32(1, 1, 1, 1, kY, kY, kY, kY);
  const __m256i zs = _mm256_setr_epi32(2, 2, 2, 2, kZ, kZ, kZ, kZ);
  int32_t i = 0;
  for (; i + 2 <= count; i += 2) {
    const float* at = in + ptrdiff_t(kStride) * i;
    const __m256 p = kStride == 4 ? _mm256_loadu_ps(at) : _mm256_maskz_loadu_ps(0x3f, at);
    const __m256 x = _mm256_permutevar8x32_ps(p, xs), y = _mm256_permutevar8x32_ps(p, ys);
    const __m256 z = _mm256_permutevar8x32_ps(p, zs);
    __m256 r = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(x, r0), _mm256_mul_ps(y, r1)), _mm256_mul_ps(z, r2));
    if constexpr (kPoints) r = _mm256_add_ps(r, r3);
    _mm256_mask_storeu_ps(&out[i].x, 0x77, r);
  }
  return i;
}
#endif

// One element at a time from element i on, the input's elements kStride
// floats apart: points as x * row 0 + y * row 1 + z * row 2 + row 3 four
// lanes at a time (x and y as one 8-byte store, then z), directions by the
// 3x3 part in the same order.
template <bool kPoints, int kStride>
void TransformOneByOne(const float (&m)[4][4], const float* in, VECTOR* out, int32_t i, int32_t count) {
  if constexpr (kPoints) {
    const MATH_LANES r0 = LoadRow(m[0]), r1 = LoadRow(m[1]), r2 = LoadRow(m[2]), r3 = LoadRow(m[3]);
    for (; i < count; ++i) {
      const float* at = in + ptrdiff_t(kStride) * i;
      const float x = at[0], y = at[1], z = at[2];
      const MATH_LANES result = x * r0 + y * r1 + z * r2 + r3;
      out[i].x = result[0];
      out[i].y = result[1];
      out[i].z = result[2];
    }
  } else {
    const float m00 = m[0][0], m01 = m[0][1], m02 = m[0][2], m10 = m[1][0], m11 = m[1][1], m12 = m[1][2];
    const float m20 = m[2][0], m21 = m[2][1], m22 = m[2][2];
    for (; i < count; ++i) {
      const float* at = in + ptrdiff_t(kStride) * i;
      const float x = at[0], y = at[1], z = at[2];
      out[i].x = x * m00 + y * m10 + z * m20;
      out[i].y = x * m01 + y * m11 + z * m21;
      out[i].z = x * m02 + y * m12 + z * m22;
    }
  }
}

// Input and output arrays of count slots that are one array or do not
// overlap: the grouped forms read a group before writing any of its slots.
bool ArraysApart(const VECTOR* in, const VECTOR* out, int32_t count) {
  const uintptr_t inStart = reinterpret_cast<uintptr_t>(in), outStart = reinterpret_cast<uintptr_t>(out);
  const uintptr_t bytes = static_cast<uintptr_t>(count > 0 ? count : 0) * sizeof(VECTOR);
  return inStart == outStart || inStart + bytes <= outStart || outStart + bytes <= inStart;
}

}  // namespace

// The array forms keep the twelve elements they use in locals, so that
// writing an output slot never forces them to be read again.
void MATRIX::TransformPoints(const VECTOR* in, VECTOR* out, int32_t count) const {
  // Only x, y and z of each output slot are written; the slot's fourth float
  // (its padding) is never written, and what the grouped forms load of it
  // with its slot is not used.
  const float* from = reinterpret_cast<const float*>(in);
  int32_t i = 0;
#if defined(__SSE__)
  // The grouped forms read a group's points before writing any of its
  // slots: only where the arrays are one or do not overlap.
  const uintptr_t inStart = reinterpret_cast<uintptr_t>(in), outStart = reinterpret_cast<uintptr_t>(out);
  const bool apart = ArraysApart(in, out, count);
#if defined(__GNUC__) && defined(__x86_64__)
  if (apart && WideMathForms()) i = TransformPairs<true, 4>(m, from, out, count);
#endif
  // Four points at a time, one coordinate of the four in each register: the
  // same products summed in the same order as below, so the same bits, with
  // no broadcast per point and no read of the output. Only where the arrays
  // lie on their 16-byte slots.
  if (apart && ((inStart | outStart) & 15) == 0) {
    const __m128 m00 = _mm_set1_ps(m[0][0]), m01 = _mm_set1_ps(m[0][1]), m02 = _mm_set1_ps(m[0][2]);
    const __m128 m10 = _mm_set1_ps(m[1][0]), m11 = _mm_set1_ps(m[1][1]), m12 = _mm_set1_ps(m[1][2]);
    const __m128 m20 = _mm_set1_ps(m[2][0]), m21 = _mm_set1_ps(m[2][1]), m22 = _mm_set1_ps(m[2][2]);
    const __m128 m30 = _mm_set1_ps(m[3][0]), m31 = _mm_set1_ps(m[3][1]), m32 = _mm_set1_ps(m[3][2]);
    for (; i + 4 <= count; i += 4) {
      // Aligned loads, which the unpacks take straight from memory.
      const float* p = &in[i].x;
      const __m128 xy01 = _mm_unpacklo_ps(_mm_load_ps(p), _mm_load_ps(p + 4));  // x x y y
      const __m128 xy23 = _mm_unpacklo_ps(_mm_load_ps(p + 8), _mm_load_ps(p + 12));
      const __m128 zw01 = _mm_unpackhi_ps(_mm_load_ps(p), _mm_load_ps(p + 4));  // z z w w
      const __m128 zw23 = _mm_unpackhi_ps(_mm_load_ps(p + 8), _mm_load_ps(p + 12));
      const __m128 x = _mm_movelh_ps(xy01, xy23), y = _mm_movehl_ps(xy23, xy01), z = _mm_movelh_ps(zw01, zw23);
      const __m128 ox = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, m00), _mm_mul_ps(y, m10)), _mm_mul_ps(z, m20)), m30);
      const __m128 oy = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, m01), _mm_mul_ps(y, m11)), _mm_mul_ps(z, m21)), m31);
      const __m128 oz = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, m02), _mm_mul_ps(y, m12)), _mm_mul_ps(z, m22)), m32);
      // x and y of each slot as one 8-byte store.
      float* o = &out[i].x;
      const __m128 oxy01 = _mm_unpacklo_ps(ox, oy), oxy23 = _mm_unpackhi_ps(ox, oy);
      _mm_storel_pi(reinterpret_cast<__m64*>(o), oxy01);
      _mm_storeh_pi(reinterpret_cast<__m64*>(o + 4), oxy01);
      _mm_storel_pi(reinterpret_cast<__m64*>(o + 8), oxy23);
      _mm_storeh_pi(reinterpret_cast<__m64*>(o + 12), oxy23);
      // The four z go through a stack copy: plain 4-byte moves from it keep
      // the shuffle unit (the loop's narrowest resource) to the transposes.
      // The empty asm keeps the compiler from turning them back into
      // shuffles of the register.
      alignas(16) float zs[4];
      _mm_store_ps(zs, oz);
      __asm__("" : "+m"(zs));
      o[2] = zs[0];
      o[6] = zs[1];
      o[10] = zs[2];
      o[14] = zs[3];
    }
  }
#endif
  TransformOneByOne<true, 4>(m, from, out, i, count);
}

void MATRIX::TransformVectors(const VECTOR* in, VECTOR* out, int32_t count) const {
  const float* from = reinterpret_cast<const float*>(in);
  int32_t i = 0;
#if defined(__GNUC__) && defined(__x86_64__)
  if (WideMathForms() && ArraysApart(in, out, count)) i = TransformPairs<false, 4>(m, from, out, count);
#endif
  TransformOneByOne<false, 4>(m, from, out, i, count);
}

void MATRIX::TransformPackedPoints(const float* in, VECTOR* out, int32_t count) const {
  int32_t i = 0;
#if defined(__GNUC__) && defined(__x86_64__)
  if (WideMathForms()) i = TransformPairs<true, 3>(m, in, out, count);
#endif
  TransformOneByOne<true, 3>(m, in, out, i, count);
}

void MATRIX::TransformPackedVectors(const float* in, VECTOR* out, int32_t count) const {
  int32_t i = 0;
#if defined(__GNUC__) && defined(__x86_64__)
  if (WideMathForms()) i = TransformPairs<false, 3>(m, in, out, count);
#endif
  TransformOneByOne<false, 3>(m, in, out, i, count);
}

void MATRIX::TransformPointsIndexed(const VECTOR* in, VECTOR* out, const int32_t* indices, int32_t count) const {
  for (int32_t i = 0; i < count; ++i) TransformPoint(in[indices[i]], out[indices[i]]);
}

void MATRIX::TransformVectorsIndexed(const VECTOR* in, VECTOR* out, const int32_t* indices, int32_t count) const {
  for (int32_t i = 0; i < count; ++i) TransformVector(in[indices[i]], out[indices[i]]);
}

// ---- rotations

void MATRIX::SetRotationX(float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  m[0][0] = 1.0f, m[0][1] = 0.0f, m[0][2] = 0.0f;
  m[1][0] = 0.0f, m[1][1] = c, m[1][2] = s;
  m[2][0] = 0.0f, m[2][1] = -s, m[2][2] = c;
}

void MATRIX::SetRotationY(float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  m[0][0] = c, m[0][1] = 0.0f, m[0][2] = -s;
  m[1][0] = 0.0f, m[1][1] = 1.0f, m[1][2] = 0.0f;
  m[2][0] = s, m[2][1] = 0.0f, m[2][2] = c;
}

void MATRIX::SetRotationZ(float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  m[0][0] = c, m[0][1] = s, m[0][2] = 0.0f;
  m[1][0] = -s, m[1][1] = c, m[1][2] = 0.0f;
  m[2][0] = 0.0f, m[2][1] = 0.0f, m[2][2] = 1.0f;
}

void MATRIX::SetRotationXYZ(float ax, float ay, float az) {
  const float cx = std::cos(ax), sx = std::sin(ax);
  const float cy = std::cos(ay), sy = std::sin(ay);
  const float cz = std::cos(az), sz = std::sin(az);
  m[0][0] = cy * cz;
  m[0][1] = cy * sz;
  m[0][2] = -sy;
  m[1][0] = sx * sy * cz - cx * sz;
  m[1][1] = sx * sy * sz + cx * cz;
  m[1][2] = sx * cy;
  m[2][0] = cx * sy * cz + sx * sz;
  m[2][1] = cx * sy * sz - sx * cz;
  m[2][2] = cx * cy;
}

void MATRIX::SetRotationFromAngles(const ANGLE3D& a) { SetRotationXYZ(a.x, a.y, a.z); }

void MATRIX::SetRotationFromAxisAngles(float ax, float ay, float az) {
  QUATERNION q;
  q.SetAngles(ANGLE3D(ax, ay, az));
  SetRotationFromQuaternion(q);
}

void MATRIX::SetRotationFromQuaternion(const QUATERNION& q) {
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  m[0][0] = 1.0f - 2.0f * (y * y + z * z);
  m[0][1] = 2.0f * (x * y + w * z);
  m[0][2] = 2.0f * (x * z - w * y);
  m[1][0] = 2.0f * (x * y - w * z);
  m[1][1] = 1.0f - 2.0f * (x * x + z * z);
  m[1][2] = 2.0f * (y * z + w * x);
  m[2][0] = 2.0f * (x * z + w * y);
  m[2][1] = 2.0f * (y * z - w * x);
  m[2][2] = 1.0f - 2.0f * (x * x + y * y);
}

void MATRIX::SetRotationFromAxisAngle(const VECTOR& axis, float angle) {
  QUATERNION q;
  q.SetAxisAngle(axis, angle);
  SetRotationFromQuaternion(q);
}

QUATERNION& MATRIX::GetQuaternion(QUATERNION& out) const {
  const float trace = m[0][0] + m[1][1] + m[2][2];
  if (trace > 0.0f) {
    const float s = std::sqrt(trace + 1.0f);
    const float k = 0.5f / s;
    out.Set(0.5f * s, (m[1][2] - m[2][1]) * k, (m[2][0] - m[0][2]) * k, (m[0][1] - m[1][0]) * k);
    return out;
  }
  static const int next[3] = {1, 2, 0};
  int i = 0;
  if (m[0][0] < m[1][1]) i = 1;
  if (m[i][i] < m[2][2]) i = 2;
  const int j = next[i], k = next[j];
  const float root = m[i][i] - (m[j][j] + m[k][k]) + 1.0f;
  const float s = root > 0.0f ? std::sqrt(root) : 0.0f;
  const float f = s != 0.0f ? 0.5f / s : 0.0f;
  float q[3];
  q[i] = 0.5f * s;
  q[j] = (m[i][j] + m[j][i]) * f;
  q[k] = (m[k][i] + m[i][k]) * f;
  out.Set((m[j][k] - m[k][j]) * f, q[0], q[1], q[2]);
  return out;
}

ANGLE3D& MATRIX::GetAngles(ANGLE3D& out) const {
  const float ay = -ClampedASin(m[0][2]);
  const float cy = std::cos(ay);
  float ax, az;
  if (std::fabs(cy) > 0.001f) {
    ax = ClampedASin(m[1][2] / cy);
    if (m[2][2] / cy < 0.0f) ax = OtherQuadrant(ax);
    az = ClampedASin(m[0][1] / cy);
    if (m[0][0] / cy < 0.0f) az = OtherQuadrant(az);
  } else {
    ax = 0.0f;
    az = ClampedASin(-m[1][0]);
    if (m[1][1] < 0.0f) az = OtherQuadrant(az);
  }
  out.Set(ax, ay, az);
  return out;
}

void MATRIX::SetRotationBetweenDirections(const VECTOR& from, const VECTOR& to, float roll) {
  auto pitchYaw = [](const VECTOR& u, float& pitch, float& yaw) {
    pitch = ClampedASin(u.y);
    const float cp = std::cos(pitch);
    if (std::fabs(cp) <= 0.000001f) {
      yaw = 0.0f;
    } else {
      yaw = ClampedACos(Clamp1(u.z / cp));
      if (u.x < 0.0f) yaw = -yaw;
    }
  };
  float pitchFrom, yawFrom, pitchTo, yawTo;
  pitchYaw(from, pitchFrom, yawFrom);
  pitchYaw(to, pitchTo, yawTo);
  *this = IDENTITY;
  SetRotationXYZ(pitchTo - pitchFrom, yawTo - yawFrom, roll);
}

void MATRIX::LookAt(const VECTOR& target, bool zForward) {
  VECTOR eye;
  GetTranslation(eye);
  VECTOR d = target - eye;
  const float distance = d.Normalize(1.0f);
  const VECTOR r = zForward ? VECTOR::UNIT_Z : VECTOR::NEG_UNIT_Z;
  VECTOR f(d.x, 0.0f, d.z);
  // A target straight above or below has no heading: the reference direction
  // stands for it (no yaw) and the pitch turns it a quarter up or down onto
  // d, as for a target all but straight above it.
  if (f.Normalize(1.0f) == 0.0f && distance != 0.0f) f = r;

  // Yaw: from the reference direction to the horizontal part of d.
  VECTOR axis;
  float angle;
  VECTOR a;
  a.Cross(r, f);
  const float rf = r.Dot(f);
  if (a.IsNull(0.00001f)) {
    axis = VECTOR::UNIT_Y;
    angle = rf >= 0.0f ? 0.0f : MATH_PI;
  } else {
    axis = a;
    axis.Normalize(1.0f);
    angle = ClampedACos(rf);
  }
  MATRIX yaw = IDENTITY;
  yaw.SetRotationFromAxisAngle(axis, angle);

  // Pitch: from the horizontal part of d up or down to d, about the local X.
  VECTOR c;
  c.Cross(f, d);
  const float fd = f.Dot(d);
  if (c.IsNull(0.00001f)) {
    axis = VECTOR::UNIT_X;
    angle = fd >= 0.0f ? 0.0f : MATH_PI;
  } else {
    MATRIX yawInverse;
    yawInverse.SetInverseRigid(yaw);
    const VECTOR column0(yawInverse.m[0][0], yawInverse.m[1][0], yawInverse.m[2][0]);
    axis.Set(c.Dot(column0), 0.0f, 0.0f);
    axis.Normalize(1.0f);
    angle = ClampedACos(fd);
  }
  MATRIX pitch = IDENTITY;
  pitch.SetRotationFromAxisAngle(axis, angle);

  SetMul(pitch, yaw);
  SetTranslation(eye);
}

void MATRIX::GetHeadingQuaternion(QUATERNION& heading, VECTOR& flat) const {
  const VECTOR zAxis = GetRow3(2);
  flat = VECTOR(zAxis.x, 0.0f, zAxis.z);
  flat.Normalize(1.0f);
  heading.SetRotationArc(VECTOR::UNIT_Z, flat);
}

void MATRIX::DecomposeHeadingPitchRoll(QUATERNION& pitch, QUATERNION& heading, QUATERNION& rest) const {
  const VECTOR zAxis = GetRow3(2);
  VECTOR f;
  GetHeadingQuaternion(heading, f);
  float a = ClampedACos(f.Dot(zAxis));
  if (zAxis.y > 0.0f) a = -a;
  pitch.SetAxisAngle(VECTOR::UNIT_X, a);
  QUATERNION hp;
  hp.SetProduct(heading, pitch);
  MATRIX p = *this;
  p.SetRotationFromQuaternion(hp);
  MATRIX inverse;
  inverse.SetInverseAffine(p);
  MATRIX remainder;
  remainder.SetMul(inverse, *this);
  remainder.GetQuaternion(rest);
}

bool MATRIX::GetRollQuaternion(QUATERNION& out) const {
  VECTOR v(m[1][0], m[1][1], 0.0f);
  v.Normalize(1.0f);
  if (v.IsAxisAligned()) return false;
  out.SetRotationArc(VECTOR::UNIT_Y, v);
  return true;
}

void MATRIX::SetPerspective(float fov, float nearZ, float farZ, float aspect) {
  *this = ZERO;
  m[0][0] = 1.0f / std::tan(fov * 0.5f);
  m[1][1] = m[0][0] * aspect;
  m[2][2] = farZ / (farZ - nearZ);
  m[3][2] = -nearZ * m[2][2];
  m[2][3] = 1.0f;
}

// ---- tests

bool MATRIX::IsEqual(const MATRIX& other) const {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (std::fabs(m[i][j] - other.m[i][j]) > MATH_EQUALITY_TOLERANCE) return false;
  return true;
}

bool MATRIX::IsIdentity() const { return IsEqual(IDENTITY); }

bool MATRIX::IsAffine() const {
  const float e = MATH_EQUALITY_TOLERANCE;
  return std::fabs(m[0][3]) <= e && std::fabs(m[1][3]) <= e && std::fabs(m[2][3]) <= e &&
         std::fabs(m[3][3] - 1.0f) <= e;
}

bool MATRIX::HasUnitAxes() const {
  for (int i = 0; i < 3; ++i) {
    const float row = m[i][0] * m[i][0] + m[i][1] * m[i][1] + m[i][2] * m[i][2];
    const float column = m[0][i] * m[0][i] + m[1][i] * m[1][i] + m[2][i] * m[2][i];
    if (std::fabs(row - 1.0f) > 0.05f || std::fabs(column - 1.0f) > 0.05f) return false;
  }
  return true;
}

// ---- stream form

KCORE::IO_STREAM& MATRIX::Read(KCORE::IO_STREAM& stream) {
  float* e = Data();
  for (int k = 15; k >= 0; --k) stream.GetFloat(e[k]);
  return stream;
}

KCORE::IO_STREAM& MATRIX::Write(KCORE::IO_STREAM& stream) const {
  const float* e = Data();
  for (int k = 15; k >= 0; --k) {
    stream.PutFloat(e[k]);
    stream.PutComment((k & 3) == 0 ? "\r\n" : " ");
  }
  return stream;
}

}  // namespace VYN
