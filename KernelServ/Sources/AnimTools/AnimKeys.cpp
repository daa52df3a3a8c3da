/*
 * Moves animation key values between memory, the engine's binary streams and standard byte
 * streams. KSERV::KEY_3 zeroes tiny components on both sides of a transfer, so writing alters the
 * key itself, while the rotation, vector and scale keys are left untouched by a write. Rotation
 * keys squeeze time and axis-angle into six bytes, which loses precision. The streams carry no
 * tags, so each read takes the fields in the order its write put them.
 */
#include "KernelServ/Sources/AnimTools/AnimKeys.h"

#include <cmath>
#include <istream>
#include <ostream>

#include "KernelCore/Sources/Stream/IoStream.h"

namespace VYN {

namespace {

constexpr float KEY_FLUSH_LIMIT = 1e-6f;

// The comparison is strict, so a magnitude of exactly the limit is kept; NaN fails it and passes
// through unchanged, and -0.0 becomes 0.0.
float FlushTiny(float value) { return std::fabs(value) < KEY_FLUSH_LIMIT ? 0.0f : value; }

// value x 127 truncated towards zero, saturated to a signed byte.
int8_t PackUnitByte(float value) {
  const float scaled = std::trunc(value * 127.0f);
  // NaN has to be caught first: it fails both range tests, and casting it to an integer is
  // undefined. In range, 0.5 gives 63.5 and packs as 63, while -1.5 gives -190 and packs as -128.
  if (std::isnan(scaled)) return 0;
  if (scaled >= 127.0f) return 127;
  if (scaled <= -128.0f) return -128;
  return static_cast<int8_t>(scaled);
}

// The low 16 bits of floor(time); times outside the 32-bit range saturate
// there first, NaN packs as 0.
uint16_t PackKeyTime(float time) {
  const double whole = std::floor(static_cast<double>(time));
  int64_t value = 0;
  if (whole >= 2147483647.0)
    value = 2147483647;
  else if (whole <= -2147483648.0)
    value = -2147483648LL;
  else if (!std::isnan(whole))
    value = static_cast<int64_t>(whole);
  // Times wrap every 65536 units: 70000.9 floors to 70000 and packs as 4464.
  return static_cast<uint16_t>(static_cast<uint64_t>(value) & 0xFFFFu);
}

}  // namespace

// ---- KEY_3

namespace KSERV {

void KEY_3::GetValue(double* x, double* y, double* z) const {
  *x = m_x;
  *y = m_y;
  *z = m_z;
}

void KEY_3::GetValue(float* x, float* y, float* z) const {
  *x = m_x;
  *y = m_y;
  *z = m_z;
}

void KEY_3::GetValue(double values[3]) const {
  values[0] = m_x;
  values[1] = m_y;
  values[2] = m_z;
}

VECTOR& KEY_3::GetValue(VECTOR& out) const {
  out.Set(m_x, m_y, m_z);
  return out;
}

POINT3F& KEY_3::GetValue(POINT3F& out) const {
  out.x = m_x;
  out.y = m_y;
  out.z = m_z;
  return out;
}

void KEY_3::SetValue(const POINT3F& point) {
  m_x = point.x;
  m_y = point.y;
  m_z = point.z;
}

void KEY_3::SetValue(const double* x, const double* y, const double* z) {
  m_x = static_cast<float>(*x);
  m_y = static_cast<float>(*y);
  m_z = static_cast<float>(*z);
}

void KEY_3::SetValue(const double values[3]) {
  m_x = static_cast<float>(values[0]);
  m_y = static_cast<float>(values[1]);
  m_z = static_cast<float>(values[2]);
}

void KEY_3::SetValue(const float* x, const float* y, const float* z) {
  m_x = *x;
  m_y = *y;
  m_z = *z;
}

void KEY_3::SetValue(const VECTOR& value) {
  m_x = value.x;
  m_y = value.y;
  m_z = value.z;
}

void KEY_3::Flush() {
  m_time = FlushTiny(m_time);
  m_x = FlushTiny(m_x);
  m_y = FlushTiny(m_y);
  m_z = FlushTiny(m_z);
}

void KEY_3::Write(KCORE::IO_STREAM& stream) {
  Flush();
  stream.PutFloat(m_time).PutFloat(m_x).PutFloat(m_y).PutFloat(m_z);
}

void KEY_3::Read(KCORE::IO_STREAM& stream) {
  m_time = m_x = m_y = m_z = 0.0f;
  stream.GetFloat(m_time).GetFloat(m_x).GetFloat(m_y).GetFloat(m_z);
  Flush();
}

void KEY_3::WriteStd(std::ostream& stream) {
  Flush();
  for (float value : {m_time, m_x, m_y, m_z}) {
    uint8_t bytes[4];
    uint32_t bits = 0;
    static_assert(sizeof(bits) == sizeof(value));
    __builtin_memcpy(&bits, &value, 4);
    // Shifting fixes the byte order whatever the host's: 1.0 has the bits 0x3F800000 and goes out
    // as 00 00 80 3F.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
    stream.write(reinterpret_cast<const char*>(bytes), 4);
  }
}

bool KEY_3::ReadStd(std::istream& stream) {
  float* fields[4] = {&m_time, &m_x, &m_y, &m_z};
  for (float* field : fields) {
    uint8_t bytes[4] = {0, 0, 0, 0};
    stream.read(reinterpret_cast<char*>(bytes), 4);
    if (stream.gcount() != 4) {
      // A short read drops the fields already read too, so the key ends as four zeros and not half
      // filled.
      m_time = m_x = m_y = m_z = 0.0f;
      return false;
    }
    const uint32_t bits = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                          uint32_t(bytes[3]) << 24;
    __builtin_memcpy(field, &bits, 4);
  }
  Flush();
  return true;
}

}  // namespace KSERV

// ---- QUATERNION_KEY

QUATERNION_KEY& QUATERNION_KEY::Assign(const QUATERNION_KEY& other) {
  if (&other != this) {
    m_rotation = other.m_rotation;
    m_time = other.m_time;
  }
  return *this;
}

void QUATERNION_KEY::WritePacked(KCORE::IO_STREAM& stream) const {
  VECTOR axis(0.0f, 0.0f, 0.0f);
  float angle = 0.0f;
  m_rotation.GetAxisAngle(axis, angle);
  stream.PutUShort(PackKeyTime(m_time));
  for (float value : {axis.x, axis.y, axis.z, angle}) stream.PutChar(static_cast<char>(PackUnitByte(value)));
}

void QUATERNION_KEY::ReadPacked(KCORE::IO_STREAM& stream) {
  uint16_t time = 0;
  char bytes[4] = {0, 0, 0, 0};
  stream.GetUShort(time);
  for (char& b : bytes) stream.GetChar(b);
  m_time = static_cast<float>(time);
  const VECTOR axis(static_cast<int8_t>(bytes[0]) / 127.0f, static_cast<int8_t>(bytes[1]) / 127.0f,
                    static_cast<int8_t>(bytes[2]) / 127.0f);
  const float angle = static_cast<int8_t>(bytes[3]) / 127.0f;
  // One byte step is 1/127, about 0.0079, so axis bytes of -1, 0 and 1 count as null and 2
  // (0.0157) does not. A null axis with a zero angle becomes the all-zero quaternion instead of
  // going through SetAxisAngle.
  const bool nullAxis = std::fabs(axis.x) <= 0.01f && std::fabs(axis.y) <= 0.01f && std::fabs(axis.z) <= 0.01f;
  if (nullAxis && angle == 0.0f)
    m_rotation.Set(0.0f, 0.0f, 0.0f, 0.0f);
  else
    m_rotation.SetAxisAngle(axis, angle);
}

void QUATERNION_KEY::ComputeRate(QUATERNION& out, const QUATERNION_KEY& a, const QUATERNION_KEY& b) {
  out.SetIdentity();
  const float dt = b.m_time - a.m_time;
  if (std::fabs(dt) <= 1e-6f) return;
  QUATERNION inverse;
  inverse.SetInverse(a.m_rotation);
  QUATERNION d;
  d.SetProduct(b.m_rotation, inverse);
  // Squaring doubles the turn and gives d and -d the same result, so the sign of the stored
  // quaternions stops mattering; the halved fraction below undoes the doubling. A 40 degree turn
  // over 4 time units becomes 80 degrees, and 1/8 of that is 10 degrees per unit.
  d.SetProduct(d, d);
  d.Normalize();
  out.SlerpFromIdentityNoFlip(1.0f / (2.0f * dt), d);
}

// ---- vector and scale keys

template <class TAG>
void VALUE_KEY<TAG>::Write(KCORE::IO_STREAM& stream) const {
  stream.PutFloat(m_time);
  m_value.Write(stream);
}

template <class TAG>
void VALUE_KEY<TAG>::Read(KCORE::IO_STREAM& stream) {
  m_time = 0.0f;
  m_value.Set(0.0f, 0.0f, 0.0f);
  stream.GetFloat(m_time);
  m_value.Read(stream);
}

// The header declares both instantiations extern, so the bodies of Write and Read come from here;
// a key type with another tag needs its own line.
template class VALUE_KEY<VECTOR_KEY_TAG>;
template class VALUE_KEY<SCALE_KEY_TAG>;

}  // namespace VYN
