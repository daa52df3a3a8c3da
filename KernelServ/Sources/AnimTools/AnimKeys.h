#pragma once
// The animation keys: one time and one value each, a rotation
// (QUATERNION_KEY), a translation (VECTOR_KEY), a scale (SCALE_KEY), and the
// three-component interchange key KSERV::KEY_3 from which translation and
// scale keys are made. They copy, read and write themselves and do not
// interpolate: the animation tracks search and blend them.
//
// Stream forms, little-endian: a vector or scale key is its time then its
// value (four float32); KEY_3 is time, x, y, z (four float32, the same bytes
// on an IO_STREAM and on a standard byte stream), and flushes every
// component whose magnitude is below 1e-6 to 0 before writing and after
// reading; a packed rotation key is its time as uint16 then axis x, y, z and
// angle in radians, each times 127 as a signed byte (values beyond a signed
// byte saturate at -128 or 127). Reads leave what the stream could not give
// at 0 (the stream's own rule). Main thread only.

#include <cstdint>
#include <iosfwd>

#include "KernelCore/Sources/Math/Quaternion.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {
namespace KCORE {
class IO_STREAM;
}  // namespace KCORE

// A plain three-float point record (the form some callers keep values in).
struct POINT3F {
  float x = 0.0f, y = 0.0f, z = 0.0f;
};

namespace KSERV {

class KEY_3 {
 public:
  KEY_3() = default;
  KEY_3(const KEY_3& other) = default;
  KEY_3(float time, float x, float y, float z) : m_time(time), m_x(x), m_y(y), m_z(z) {}
  KEY_3& operator=(const KEY_3& other) = default;
  virtual ~KEY_3() = default;

  virtual void GetValue(double* x, double* y, double* z) const;
  virtual void GetValue(float* x, float* y, float* z) const;
  virtual void GetValue(double values[3]) const;
  virtual VECTOR& GetValue(VECTOR& out) const;
  virtual POINT3F& GetValue(POINT3F& out) const;
  virtual void SetValue(const POINT3F& point);
  virtual void SetValue(const double* x, const double* y, const double* z);
  virtual void SetValue(const double values[3]);
  virtual void SetValue(const float* x, const float* y, const float* z);
  virtual void SetValue(const VECTOR& value);

  float GetTime() const { return m_time; }
  void SetTime(float time) { m_time = time; }
  float GetX() const { return m_x; }
  float GetY() const { return m_y; }
  float GetZ() const { return m_z; }

  // Writing flushes this key's tiny components first.
  void Write(KCORE::IO_STREAM& stream);
  void Read(KCORE::IO_STREAM& stream);
  void WriteStd(std::ostream& stream);
  // False when the stream ended before the four floats.
  bool ReadStd(std::istream& stream);

 private:
  void Flush();

  float m_time = 0.0f;
  float m_x = 0.0f;
  float m_y = 0.0f;
  float m_z = 0.0f;
};

}  // namespace KSERV

// Each key keeps its value first and its time after it.
class QUATERNION_KEY {
 public:
  QUATERNION_KEY() = default;
  QUATERNION_KEY(const QUATERNION& rotation, float time) : m_rotation(rotation), m_time(time) {}
  QUATERNION_KEY(const QUATERNION_KEY& other) = default;
  QUATERNION_KEY& operator=(const QUATERNION_KEY& other) { return Assign(other); }
  QUATERNION_KEY& Assign(const QUATERNION_KEY& other);

  float GetTime() const { return m_time; }
  void SetTime(float time) { m_time = time; }
  const QUATERNION& GetRotation() const { return m_rotation; }
  void SetRotation(const QUATERNION& rotation) { m_rotation = rotation; }

  void WritePacked(KCORE::IO_STREAM& stream) const;
  void ReadPacked(KCORE::IO_STREAM& stream);

  // The rotation per unit of key time from a to b (the identity when their
  // times are within 1e-6).
  static void ComputeRate(QUATERNION& out, const QUATERNION_KEY& a, const QUATERNION_KEY& b);

 private:
  QUATERNION m_rotation;
  float m_time = 0.0f;
};

// The value part shared by the vector and scale keys; separate types keep
// a translation from being taken for a scale.
template <class TAG>
class VALUE_KEY {
 public:
  VALUE_KEY() = default;
  VALUE_KEY(const VECTOR& value, float time) : m_value(value), m_time(time) {}
  explicit VALUE_KEY(const KSERV::KEY_3& key) : m_value(key.GetX(), key.GetY(), key.GetZ()), m_time(key.GetTime()) {}
  VALUE_KEY(const VALUE_KEY& other) = default;
  VALUE_KEY& operator=(const VALUE_KEY& other) {
    if (&other != this) {
      m_value = other.m_value;
      m_time = other.m_time;
    }
    return *this;
  }

  float GetTime() const { return m_time; }
  void SetTime(float time) { m_time = time; }
  void GetValue(VECTOR& out) const { out = m_value; }
  const VECTOR& GetValue() const { return m_value; }
  void SetValue(const VECTOR& value) {
    if (&value != &m_value) m_value = value;
  }

  void Write(KCORE::IO_STREAM& stream) const;
  void Read(KCORE::IO_STREAM& stream);

 private:
  VECTOR m_value{0.0f, 0.0f, 0.0f};
  float m_time = 0.0f;
};

struct VECTOR_KEY_TAG;
struct SCALE_KEY_TAG;
using VECTOR_KEY = VALUE_KEY<VECTOR_KEY_TAG>;
using SCALE_KEY = VALUE_KEY<SCALE_KEY_TAG>;
extern template class VALUE_KEY<VECTOR_KEY_TAG>;
extern template class VALUE_KEY<SCALE_KEY_TAG>;

static_assert(sizeof(QUATERNION_KEY) == 20);

}  // namespace VYN
