#pragma once
// ANGLE3D: three rotation angles in radians about X, Y and Z. The rotation
// they stand for turns by x about X, then by y about Y, then by z about Z,
// about fixed axes (MATRIX::SetRotationXYZ, QUATERNION::SetAngles). Unlike
// VECTOR it has no 16-byte alignment.

namespace VYN {
namespace KCORE {
class IO_STREAM;
}

struct ANGLE3D {
  float x, y, z;

  ANGLE3D() = default;
  constexpr ANGLE3D(float ax, float ay, float az) : x(ax), y(ay), z(az) {}

  void Set(float ax, float ay, float az) {
    x = ax;
    y = ay;
    z = az;
  }

  // Stream form: x, y, z as 32-bit floats.
  KCORE::IO_STREAM& Read(KCORE::IO_STREAM& stream);
  KCORE::IO_STREAM& Write(KCORE::IO_STREAM& stream) const;
};

static_assert(sizeof(ANGLE3D) == 12 && alignof(ANGLE3D) == 4);

}  // namespace VYN
