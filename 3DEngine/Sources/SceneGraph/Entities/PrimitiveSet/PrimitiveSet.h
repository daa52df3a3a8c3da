#pragma once
// M3D::PRIMITIVE_SET (class 2090, entity kind 17): coloured lines and
// flat-coloured triangles in its node's frame, drawn immediately through
// the render context's debug line and triangle calls (debug drawing and
// markers, not large geometry). Shape builders turn boxes, spheres, cones,
// cylinders and circles into triangles or lines. Ray casts see only the pick
// triangles: a shape added as pickable contributes the twelve triangles of
// its bounding box (grown by 2 units for a line), never its own triangles.
//
// Built at run time (no chunk); a databank image restores the five lists
// through its registered layout. Script methods 16 (a line) and 17 (clear).
// Main thread only.

#include <cstdint>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "KernelCore/Sources/Math/Color.h"
#include "KernelCore/Sources/Math/Triangle.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {
namespace KCORE {
class IMAGE_LAYOUT;
}
namespace M3D {

class PRIMITIVE_SET : public ENTITY_ABC {
 public:
  static constexpr int32_t CLASS_ID = CLASS_ID_PRIMITIVE_SET;
  static constexpr uint32_t IMAGE_SIZE = 84;
  // How far a pickable line's box reaches beyond its end points.
  static constexpr float LINE_PICK_MARGIN = 2.0f;

  struct LINE {
    VECTOR a, b;
  };

  PRIMITIVE_SET(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~PRIMITIVE_SET() override;
  PRIMITIVE_SET(const PRIMITIVE_SET&) = delete;
  PRIMITIVE_SET& operator=(const PRIMITIVE_SET&) = delete;

  // The node's global matrix becomes the world transform, then every line
  // and every triangle is drawn in its colour.
  void Display(void* context) override;
  // Sets *descend; with the query asking for triangle hits, offers every
  // pick triangle the ray (in the node's frame) meets. True when an offer
  // was kept.
  bool RayCast(RAY_CAST_PARAMETERS& query, bool* descend) override;
  bool IsVisible(void*) override { return true; }

  void AddLine(const VECTOR& a, const VECTOR& b, COLOR colour, bool pickable);
  void AddTriangle(const VECTOR& a, const VECTOR& b, const VECTOR& c, COLOR colour);
  // The builders below set the render context's destination blend mode to 0
  // and its source blend mode to 1 first (box and sphere), and take segment
  // counts below 1 as no geometry (a pickable shape still adds its pick box).
  void AddBox(const VECTOR& corner0, const VECTOR& corner1, COLOR colour, bool pickable);
  // n (n + 1) + 2 vertices, 2 n (n + 1) triangles.
  void AddSphere(const VECTOR& centre, float radius, int32_t n, COLOR colour, bool pickable);
  // segments lines around the centre in the plane of the normal.
  void AddCircle(const VECTOR& centre, const VECTOR& normal, float radius, COLOR colour, int32_t segments,
                 bool pickable);
  // The base lies at apex + length x axis (the axis is not normalised).
  void AddCone(const VECTOR& apex, const VECTOR& axis, float diameter, float length, int32_t segments,
               COLOR colour, bool pickable);
  void AddCylinder(const VECTOR& base, const VECTOR& axis, float radius, float height, int32_t segments,
                   COLOR colour, bool pickable);
  // Empties every list.
  void Clear();
  void CopyRecords(const PRIMITIVE_SET& other);

  const std::vector<LINE>& GetLines() const { return m_lines; }
  const std::vector<COLOR>& GetLineColors() const { return m_lineColors; }
  const std::vector<TRIANGLE>& GetTriangles() const { return m_triangles; }
  const std::vector<COLOR>& GetTriangleColors() const { return m_triangleColors; }
  const std::vector<TRIANGLE>& GetPickTriangles() const { return m_pickTriangles; }

  void CallMethod(int32_t number, const void* arguments, void* result);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  friend struct PRIMITIVE_SET_IMAGE;
  // The twelve triangles of the box spanning the two corners.
  static void AppendBoxTriangles(const VECTOR& p, const VECTOR& q, std::vector<TRIANGLE>& out);
  // The pick box around count points.
  void AddPickBox(const VECTOR* points, size_t count);

  std::vector<LINE> m_lines;
  std::vector<COLOR> m_lineColors;
  std::vector<TRIANGLE> m_triangles;
  std::vector<COLOR> m_triangleColors;
  std::vector<TRIANGLE> m_pickTriangles;
};

}  // namespace M3D
}  // namespace VYN
