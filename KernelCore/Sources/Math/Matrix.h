#pragma once
// MATRIX: the engine's 4x4 transform, 16 floats in row-major order (element
// k is row k / 4, column k mod 4). Points and vectors are row vectors
// multiplied on the left: p' = p x M. Rows 0, 1 and 2 hold the images of the
// X, Y and Z axes and row 3 the translation; an affine matrix has column 3
// equal to (0, 0, 0, 1).
//
// Operations named Affine or 3x3 touch only the elements they name (the 3x3
// part, the translation row, or both); the rotation builders set the 3x3
// part only. Products and inverses compute into a temporary, so the result
// may be one of the operands.
//
// Rotation sense (left-handed, Y up): a positive angle about X turns +Y
// toward +Z, about Y turns +Z toward +X, about Z turns +X toward +Y.

#include <cstdint>

#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {

struct QUATERNION;
struct ANGLE3D;

struct MATRIX {
  float m[4][4];

  // Leaves the elements uninitialised.
  MATRIX() = default;
  constexpr MATRIX(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13,
                   float m20, float m21, float m22, float m23, float m30, float m31, float m32, float m33)
      : m{{m00, m01, m02, m03}, {m10, m11, m12, m13}, {m20, m21, m22, m23}, {m30, m31, m32, m33}} {}

  static const MATRIX IDENTITY;
  static const MATRIX ZERO;

  float& operator()(int row, int column) { return m[row][column]; }
  float operator()(int row, int column) const { return m[row][column]; }
  float* Data() { return &m[0][0]; }
  const float* Data() const { return &m[0][0]; }

  // ---- copy and element access
  void Copy(const MATRIX& src) { *this = src; }
  void SetIdentity() { *this = IDENTITY; }
  VECTOR& GetTranslation(VECTOR& out) const {
    out.Set(m[3][0], m[3][1], m[3][2]);
    return out;
  }
  void SetTranslation(const VECTOR& t) {
    m[3][0] = t.x;
    m[3][1] = t.y;
    m[3][2] = t.z;
  }
  // Row i of the 3x3 part: the image of axis i.
  VECTOR GetRow3(int row) const { return VECTOR(m[row][0], m[row][1], m[row][2]); }
  void SetIdentity3x3() {
    m[0][0] = 1.0f, m[0][1] = 0.0f, m[0][2] = 0.0f;
    m[1][0] = 0.0f, m[1][1] = 1.0f, m[1][2] = 0.0f;
    m[2][0] = 0.0f, m[2][1] = 0.0f, m[2][2] = 1.0f;
  }
  MATRIX& GetTranspose(MATRIX& out) const {
    MATRIX r;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) r.m[i][j] = m[j][i];
    out = r;
    return out;
  }
  // this = src with its 3x3 part transposed; the other elements copied.
  void SetTranspose3x3(const MATRIX& src) {
    MATRIX r = src;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r.m[i][j] = src.m[j][i];
    *this = r;
  }

  // ---- products and sums
  // this = a x b, full 4x4 product. The four rows of the product are all
  // computed before the first is stored, so either operand may be this.
  void SetMul(const MATRIX& a, const MATRIX& b) {
    const MATH_LANES b0 = LoadRow(b.m[0]), b1 = LoadRow(b.m[1]), b2 = LoadRow(b.m[2]), b3 = LoadRow(b.m[3]);
    const MATH_LANES r0 = ProductRow(a.m[0], b0, b1, b2, b3), r1 = ProductRow(a.m[1], b0, b1, b2, b3);
    const MATH_LANES r2 = ProductRow(a.m[2], b0, b1, b2, b3), r3 = ProductRow(a.m[3], b0, b1, b2, b3);
    StoreRow(m[0], r0);
    StoreRow(m[1], r1);
    StoreRow(m[2], r2);
    StoreRow(m[3], r3);
  }
  // The 12 affine elements of a x b, computed as for affine operands:
  // 3x3 = a3 x b3, translation = ta x b3 + tb. Column 3 is untouched.
  void SetMulAffine(const MATRIX& a, const MATRIX& b) {
    float r[4][3];
    for (int i = 0; i < 4; ++i) {
      const float a0 = a.m[i][0], a1 = a.m[i][1], a2 = a.m[i][2];
      for (int j = 0; j < 3; ++j) r[i][j] = a0 * b.m[0][j] + a1 * b.m[1][j] + a2 * b.m[2][j];
    }
    for (int j = 0; j < 3; ++j) r[3][j] += b.m[3][j];
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 3; ++j) m[i][j] = r[i][j];
  }
  // 3x3 part = a3 x b3; the other elements untouched.
  void SetMul3x3(const MATRIX& a, const MATRIX& b) {
    float r[3][3];
    for (int i = 0; i < 3; ++i) {
      const float a0 = a.m[i][0], a1 = a.m[i][1], a2 = a.m[i][2];
      for (int j = 0; j < 3; ++j) r[i][j] = a0 * b.m[0][j] + a1 * b.m[1][j] + a2 * b.m[2][j];
    }
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) m[i][j] = r[i][j];
  }
  MATRIX& Mul(const MATRIX& b) {
    SetMul(*this, b);
    return *this;
  }
  MATRIX& MulAssign(const MATRIX& b) { return Mul(b); }
  void Square() { SetMul(*this, *this); }
  void SquareAffine() { SetMulAffine(*this, *this); }
  void SetAdd(const MATRIX& a, const MATRIX& b) {
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) m[i][j] = a.m[i][j] + b.m[i][j];
  }
  void Add(const MATRIX& b) { SetAdd(*this, b); }
  void SetAddAffine(const MATRIX& a, const MATRIX& b) {
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 3; ++j) m[i][j] = a.m[i][j] + b.m[i][j];
  }
  void AddAffine(const MATRIX& b) { SetAddAffine(*this, b); }
  void Scale(float s) {
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) m[i][j] *= s;
  }
  // Multiplies columns 0, 1 and 2 by x, y and z (a z flip of a view with
  // (1, 1, -1)).
  void ScaleColumns(const VECTOR& s) {
    for (int i = 0; i < 4; ++i) {
      m[i][0] *= s.x;
      m[i][1] *= s.y;
      m[i][2] *= s.z;
    }
  }
  void ScaleAffine(float s) {
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 3; ++j) m[i][j] *= s;
  }

  // ---- inverses
  // General inverse of an affine matrix. A singular 3x3 part gives
  // non-finite elements.
  void SetInverseAffine(const MATRIX& src);
  // Inverse of a rotation plus translation.
  void SetInverseRigid(const MATRIX& src);
  // Transpose of the inverse of a matrix built by SetPerspective.
  void SetInverseTransposePerspective(const MATRIX& p);

  // ---- transforms (p may be out)
  VECTOR& TransformPoint(const VECTOR& p, VECTOR& out) const {
    const float px = p.x, py = p.y, pz = p.z;
    out.x = px * m[0][0] + py * m[1][0] + pz * m[2][0] + m[3][0];
    out.y = px * m[0][1] + py * m[1][1] + pz * m[2][1] + m[3][1];
    out.z = px * m[0][2] + py * m[1][2] + pz * m[2][2] + m[3][2];
    return out;
  }
  VECTOR& TransformVector(const VECTOR& v, VECTOR& out) const {
    const float vx = v.x, vy = v.y, vz = v.z;
    out.x = vx * m[0][0] + vy * m[1][0] + vz * m[2][0];
    out.y = vx * m[0][1] + vy * m[1][1] + vz * m[2][1];
    out.z = vx * m[0][2] + vy * m[1][2] + vz * m[2][2];
    return out;
  }
  void TransformPointInPlace(VECTOR& p) const { TransformPoint(p, p); }
  void TransformVectorInPlace(VECTOR& v) const { TransformVector(v, v); }
  // count elements, both arrays on a 16-byte stride; only x, y, z of each
  // output slot are written.
  void TransformPoints(const VECTOR* in, VECTOR* out, int32_t count) const;
  void TransformVectors(const VECTOR* in, VECTOR* out, int32_t count) const;
  // The same from packed input: element i's x, y and z are in[3i] to
  // in[3i + 2] (12 bytes an element, no padding); each output slot gets the
  // bits the 16-byte forms give for the same coordinates. The input must not
  // overlap the output.
  void TransformPackedPoints(const float* in, VECTOR* out, int32_t count) const;
  void TransformPackedVectors(const float* in, VECTOR* out, int32_t count) const;
  // out[i] = transform of in[i] for each of the count indices i.
  void TransformPointsIndexed(const VECTOR* in, VECTOR* out, const int32_t* indices, int32_t count) const;
  void TransformVectorsIndexed(const VECTOR* in, VECTOR* out, const int32_t* indices, int32_t count) const;
  // out = (x, y, z, w) x M, all 16 elements used.
  void Transform4(const float in[4], float out[4]) const {
    float r[4];
    for (int j = 0; j < 4; ++j) r[j] = in[0] * m[0][j] + in[1] * m[1][j] + in[2] * m[2][j] + in[3] * m[3][j];
    for (int j = 0; j < 4; ++j) out[j] = r[j];
  }

  // ---- rotations and conversions (3x3 part only unless stated)
  void SetRotationX(float angle);
  void SetRotationY(float angle);
  void SetRotationZ(float angle);
  // Rx(ax) x Ry(ay) x Rz(az): X applied first.
  void SetRotationXYZ(float ax, float ay, float az);
  void SetRotationFromAngles(const ANGLE3D& a);
  // The same rotation as SetRotationXYZ, built through quaternions.
  void SetRotationFromAxisAngles(float ax, float ay, float az);
  void SetRotation(const QUATERNION& q) { SetRotationFromQuaternion(q); }
  void SetRotationFromQuaternion(const QUATERNION& q);
  void SetRotationFromAxisAngle(const VECTOR& axis, float angle);
  QUATERNION& GetQuaternion(QUATERNION& out) const;
  // The angles of SetRotationXYZ that give this 3x3 part.
  ANGLE3D& GetAngles(ANGLE3D& out) const;
  // Whole matrix: identity, then the rotation between the pitch and yaw of
  // two directions, with a roll about Z.
  void SetRotationBetweenDirections(const VECTOR& from, const VECTOR& to, float roll);
  // Whole matrix: turns toward a target point without roll, keeping the
  // translation. Row 2 becomes the direction to the target (zForward) or its
  // opposite; a target straight above or below keeps row 0 on +X. A target
  // at the translation gives the identity rotation.
  void LookAt(const VECTOR& target, bool zForward);
  void DecomposeHeadingPitchRoll(QUATERNION& pitch, QUATERNION& heading, QUATERNION& rest) const;
  // The heading part of DecomposeHeadingPitchRoll alone (the rotation about
  // Y taking +Z to row 2 laid flat); `flat` gets row 2 laid flat, unit
  // length.
  void GetHeadingQuaternion(QUATERNION& heading, VECTOR& flat) const;
  // Rotation about Z taking +Y to the Y axis projected on the XY plane; false
  // (out unwritten) when that projection is axis-aligned.
  bool GetRollQuaternion(QUATERNION& out) const;
  // Whole matrix: left-handed perspective projection.
  void SetPerspective(float fov, float nearZ, float farZ, float aspect);

  // ---- tests
  bool IsEqual(const MATRIX& other) const;
  bool IsIdentity() const;
  bool IsAffine() const;
  bool HasUnitAxes() const;

  // Stream form: 16 floats, element 15 (m33) first and element 0 last.
  KCORE::IO_STREAM& Read(KCORE::IO_STREAM& stream);
  KCORE::IO_STREAM& Write(KCORE::IO_STREAM& stream) const;

  // row[0] x b0 + row[1] x b1 + row[2] x b2, four lanes at a time, each
  // lane summed in that order as one element at a time: lanes 0 to 2 of a
  // row of an affine product (lane 3 is whatever the fourth lanes give).
  static MATH_LANES AffineRowLanes(MATH_LANES row, MATH_LANES b0, MATH_LANES b1, MATH_LANES b2) {
    return __builtin_shufflevector(row, row, 0, 0, 0, 0) * b0 + __builtin_shufflevector(row, row, 1, 1, 1, 1) * b1 +
           __builtin_shufflevector(row, row, 2, 2, 2, 2) * b2;
  }

 private:
  // A row of a product: row[0] x b0 + row[1] x b1 + row[2] x b2 + row[3] x b3,
  // four lanes at a time, each lane summed in the same order as one element
  // at a time. The row is one load and each element reaches the four lanes
  // by a shuffle of it; SetMul calls it once per row rather than in a loop,
  // which an -O2 build keeps (about a fifth slower).
  static MATH_LANES ProductRow(const float* row, MATH_LANES b0, MATH_LANES b1, MATH_LANES b2, MATH_LANES b3) {
    const MATH_LANES r = LoadRow(row);
    return AffineRowLanes(r, b0, b1, b2) + __builtin_shufflevector(r, r, 3, 3, 3, 3) * b3;
  }
};

static_assert(sizeof(MATRIX) == 64);

inline constexpr MATRIX MATRIX::IDENTITY{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
inline constexpr MATRIX MATRIX::ZERO{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

inline KCORE::IO_STREAM& operator<<(KCORE::IO_STREAM& stream, const MATRIX& m) { return m.Write(stream); }
inline KCORE::IO_STREAM& operator>>(KCORE::IO_STREAM& stream, MATRIX& m) { return m.Read(stream); }

}  // namespace VYN
