#pragma once
// SINT::SCRIPT_PLANE (class id 4079): a bounded planar region given by three
// points: the plane through them (unit normal) and the axis-aligned box
// that encloses them. A position belongs to the region when the plane is
// defined, the position lies on the plane within 0.1 and inside the box
// widened by 0.001 on every side (the box, not the triangle). The plane
// camera system's bank elements ask it; scripts build and query planes
// through methods 16 to 22.
//
// Everything starts at zero and undefined. Three points that are collinear
// or coincident (a normal shorter than 1e-6) leave the plane undefined and
// zero: the points and the box are kept, and the region contains nothing.
// An undefined plane projects a point onto itself.
//
// Chunk "SPL_CHK" version 1: the three points (three float32 each); the
// plane and the box are computed from them, never stored. A chunk cut short
// is refused (warned) and changes nothing.
//
// Stored image (32-bit layout): the communicator's 20 bytes, defined byte
// 20, plane 24 (a, b, c, d), points A 48, B 64, C 80 (16-byte slots), box 96
// (min x, y, z, max x, y, z); 128 bytes. Main thread only.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCore/Sources/Math/Plane.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE
namespace KSERV {
struct SCRIPT_METHOD_SIGNATURE;
}
namespace SINT {

class SCRIPT_PLANE : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 4079;
  // Normals shorter than this form no plane.
  static constexpr float MIN_NORMAL_LENGTH = 1e-6f;
  // How far outside its box a point may lie and still be contained.
  static constexpr float BOX_MARGIN = 0.001f;

  static constexpr uint32_t DEFINED_OFFSET = 20;
  static constexpr uint32_t PLANE_OFFSET = 24;
  static constexpr uint32_t POINT_A_OFFSET = 48;
  static constexpr uint32_t POINT_B_OFFSET = 64;
  static constexpr uint32_t POINT_C_OFFSET = 80;
  static constexpr uint32_t BOUNDS_OFFSET = 96;
  static constexpr uint32_t IMAGE_SIZE = 128;

  enum METHOD : int32_t {
    METHOD_SET_FROM_THREE_POINTS = 16,
    METHOD_PROJECT_POINT,
    METHOD_CONTAINS_POINT,
    METHOD_IS_ON_PLANE,
    METHOD_GET_NORMAL,
    METHOD_GET_POINTS,
    METHOD_GET_BOUNDS,
  };

  // The box's index order.
  enum BOUND : int32_t { MIN_X, MIN_Y, MIN_Z, MAX_X, MAX_Y, MAX_Z, BOUND_COUNT };

  SCRIPT_PLANE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~SCRIPT_PLANE() override;

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  // The loaded plane a reference names, or null.
  static SCRIPT_PLANE* From(const COM_INSTANCE& reference);

  void InstanciateReferences(int32_t) override {}

  // Plane, points, box and the defined flag, all together.
  void SetFromThreePoints(const VECTOR& a, const VECTOR& b, const VECTOR& c);
  // The orthogonal projection onto the plane (the point itself while the
  // plane is undefined).
  VECTOR ProjectPoint(const VECTOR& point) const;
  // Projects in place, then clamps y into [min y, max y].
  void ProjectAndClampY(VECTOR& point) const;
  // On the plane within 0.1 and inside the widened box; false while the
  // plane is undefined.
  bool ContainsPoint(const VECTOR& point) const;
  bool IsOnPlane(const VECTOR& point) const { return m_plane.IsOnPlane(point); }
  VECTOR GetNormal() const { return m_plane.GetNormal(); }
  bool IsDefined() const { return m_defined; }
  const PLANE& GetPlane() const { return m_plane; }
  const VECTOR& GetPointA() const { return m_pointA; }
  const VECTOR& GetPointB() const { return m_pointB; }
  const VECTOR& GetPointC() const { return m_pointC; }
  float GetBound(BOUND which) const { return m_bounds[which]; }

  // ---- stored data ----
  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

  // ---- script methods ----
  void CallMethod(int32_t number, const void* arguments, void* result);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);

 private:
  bool m_defined = false;
  PLANE m_plane{0.0f, 0.0f, 0.0f, 0.0f};
  VECTOR m_pointA{0.0f, 0.0f, 0.0f};
  VECTOR m_pointB{0.0f, 0.0f, 0.0f};
  VECTOR m_pointC{0.0f, 0.0f, 0.0f};
  float m_bounds[BOUND_COUNT] = {};
};

}  // namespace SINT
}  // namespace VYN
