/*
 * Checks and stores the values of cloth colliders and wind forces, and describes how each record
 * lies in its stored image. Values come in by two ways: the setters correct them or turn them
 * away, while Stored writes the fields untouched so that read data keeps what it held. The image
 * layouts bind the same private fields to fixed offsets, so a further field that is to be stored
 * needs an entry there and room within IMAGE_SIZE.
 */
#include "GameLayer/Sources/Motion/ClothesPresetRecords.h"

#include <cmath>

#include "KernelCore/Sources/Tools/ImageLayout.h"

namespace VYN::SINT {

namespace {

// A direction that can be stored: not null within 0.01 and finite (a
// vector with an infinite or NaN coordinate would normalise to NaNs).
bool IsUsableDirection(const VECTOR& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && !v.IsNull(0.01f);
}

// NaN fails the comparison too and so takes the 0 branch.
float NotNegative(float value) { return value > 0.0f ? value : 0.0f; }

}  // namespace

// ---------------------------------------------------------------- cylinder

CpsCylinder CpsCylinder::Stored(const VECTOR& axis, const POINT3D& basePoint, float radius, float height) {
  CpsCylinder cylinder;
  cylinder.m_axis = axis;
  cylinder.m_basePoint = basePoint;
  cylinder.m_radius = radius;
  cylinder.m_height = height;
  return cylinder;
}

void CpsCylinder::SetAxis(const VECTOR& axis) {
  if (!IsUsableDirection(axis)) return;
  m_axis = axis;
  m_axis.Normalize(1.0f);
}

void CpsCylinder::SetRadius(float radius) { m_radius = NotNegative(radius); }

void CpsCylinder::SetHeight(float height) { m_height = NotNegative(height); }

const KCORE::IMAGE_LAYOUT& CpsCylinder::GetImageLayout() {
  static const KCORE::IMAGE_LAYOUT layout = [] {
    using FIELDS = KCORE::IMAGE_FIELDS<CpsCylinder>;
    KCORE::IMAGE_LAYOUT built(0, IMAGE_SIZE, "CpsCylinder");
    // Each vector binds 12 bytes of its 16-byte slot; the last 4, here bytes 12 to 15, belong to
    // no field.
    built.AddField(FIELDS::Value<&CpsCylinder::m_axis>(0, 12));
    built.AddField(FIELDS::Value<&CpsCylinder::m_basePoint>(16, 12));
    built.AddField(FIELDS::Value<&CpsCylinder::m_radius>(32));
    built.AddField(FIELDS::Value<&CpsCylinder::m_height>(36));
    return built;
  }();
  return layout;
}

// ---------------------------------------------------------------- wind

CpsWind CpsWind::Stored(const VECTOR& direction, float minimum, float maximum) {
  CpsWind wind;
  wind.m_direction = direction;
  wind.m_minimum = minimum;
  wind.m_maximum = maximum;
  return wind;
}

void CpsWind::SetDirection(const VECTOR& direction) {
  if (!IsUsableDirection(direction)) return;
  m_direction = direction;
  m_direction.Normalize(1.0f);
}

void CpsWind::SetRange(float a, float b) {
  // The maximum is settled first because the minimum is held against it: SetRange(5, 3) stores 3
  // and 3, SetRange(2, -1) stores 0 and 0. A NaN for a fails both comparisons below and ends at
  // the maximum.
  m_maximum = b >= 0.0f ? b : 0.0f;
  if (a < 0.0f)
    m_minimum = 0.0f;
  else if (a <= m_maximum)
    m_minimum = a;
  else
    m_minimum = m_maximum;
}

const KCORE::IMAGE_LAYOUT& CpsWind::GetImageLayout() {
  static const KCORE::IMAGE_LAYOUT layout = [] {
    using FIELDS = KCORE::IMAGE_FIELDS<CpsWind>;
    KCORE::IMAGE_LAYOUT built(0, IMAGE_SIZE, "CpsWind");
    built.AddField(FIELDS::Value<&CpsWind::m_direction>(0, 12));
    built.AddField(FIELDS::Value<&CpsWind::m_minimum>(16));
    built.AddField(FIELDS::Value<&CpsWind::m_maximum>(20));
    return built;
  }();
  return layout;
}

}  // namespace VYN::SINT
