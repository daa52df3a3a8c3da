#pragma once
// The records a clothes preset keeps by value and hands to its mesh's
// soft-body simulation: CpsCylinder, one cylinder collider (axis, base
// point, radius, height), and CpsWind, one wind force (direction, range).
//
// The setters keep the records sound: an axis or direction is stored at
// unit length and one that is null within 0.01 (or not finite) leaves the
// field as it was; a radius or height is never negative (not a number gives
// 0); a wind's range is 0 <= minimum <= maximum. The preset's chunk readers
// store read values directly, without the setters.
//
// Stored images (32-bit layout, vectors in 16-byte slots): a cylinder is
// the axis at 0, the base point at 16, the radius at 32 and the height at
// 36; 48 bytes. A wind is the direction at 0, the minimum at 16 and the
// maximum at 20; 32 bytes.

#include <cstdint>

#include "KernelCore/Sources/Math/Point3D.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {
namespace KCORE {
class IMAGE_LAYOUT;
}

namespace SINT {

class CpsCylinder {
 public:
  static constexpr uint32_t IMAGE_SIZE = 48;

  CpsCylinder() = default;
  // The values as given, unchecked (what a stored chunk holds).
  static CpsCylinder Stored(const VECTOR& axis, const POINT3D& basePoint, float radius, float height);

  const VECTOR& GetAxis() const { return m_axis; }
  // Unit length; a vector null within 0.01 changes nothing.
  void SetAxis(const VECTOR& axis);
  const POINT3D& GetBasePoint() const { return m_basePoint; }
  void SetBasePoint(const POINT3D& point) { m_basePoint = point; }
  float GetRadius() const { return m_radius; }
  // x when x > 0, else 0.
  void SetRadius(float radius);
  float GetHeight() const { return m_height; }
  void SetHeight(float height);

  static const KCORE::IMAGE_LAYOUT& GetImageLayout();

 private:
  VECTOR m_axis{1.0f, 0.0f, 0.0f};
  POINT3D m_basePoint{0.0f, 0.0f, 0.0f};
  float m_radius = 0.0f;
  float m_height = 0.0f;
};

class CpsWind {
 public:
  static constexpr uint32_t IMAGE_SIZE = 32;

  CpsWind() = default;
  // The values as given, unchecked (what a stored chunk holds).
  static CpsWind Stored(const VECTOR& direction, float minimum, float maximum);

  const VECTOR& GetDirection() const { return m_direction; }
  // Unit length; a vector null within 0.01 changes nothing.
  void SetDirection(const VECTOR& direction);
  float GetMinimum() const { return m_minimum; }
  float GetMaximum() const { return m_maximum; }
  // maximum = b when b >= 0, else 0; minimum = a clamped to [0, maximum].
  void SetRange(float a, float b);

  static const KCORE::IMAGE_LAYOUT& GetImageLayout();

 private:
  VECTOR m_direction{1.0f, 0.0f, 0.0f};
  float m_minimum = 0.0f;
  float m_maximum = 0.0f;
};

}  // namespace SINT
}  // namespace VYN
