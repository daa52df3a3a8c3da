#pragma once
// The elements of repulsor banks: obstacles that a camera point must keep
// away from.
//
// SINT::REPULSOR_BANK_ELM_ABC (class id 4133, abstract): the crossing
// points of the last segment test (y = 0) and the segment, containment and
// nearness tests its derived elements answer.
//
// SINT::ZONE_BANK_REPULSOR_ELM (class id 4135): one horizontal rectangle.
// Its four corners, as stored, are replaced by the rectangle the math
// library fits to them at the first corner's height (KCORE::OBB
// SetFromQuad), in order around it; then its edges (corner i to i + 1, the
// last back to the first), one outward horizontal normal of length 10 per
// edge, its centre (the corners' mean) and its radius are derived. The
// radius is the largest distance from the centre to a corner plus 5, and
// never shrinks: a later build keeps the larger of the two, so rebuilding
// the same corners keeps it.
//
// Tests: CrossesSegment (the horizontal segment against every edge, ends
// excluded), Contains (horizontal distance to the centre below radius - 5,
// y ignored; nothing while the radius is 5 or less), NearSegmentEnds
// (either end within the radius). DrawDebug: the rectangle and its copy 200
// higher in yellow with the vertical edges, the normals from the edges'
// midpoints 100 up, and the radius as a blue circle 100 up.
//
// Chunk "ZBRE_CHK" version 1: int32 count, then count points {x, y, z}. Only
// a count of 4 is taken: another count, or points cut short, is refused
// (warned) and the element stays as it was.
//
// Stored images (32-bit layout): REPULSOR_BANK_ELM_ABC: the communicator's
// 20 bytes, Crossings {begin, end, capacity} 20; 32 bytes.
// ZONE_BANK_REPULSOR_ELM: Corners 32, Edges 44, EdgeNormals 56,
// CrossedEdges 68, Centre 80 (16-byte slot), Radius 96; 112 bytes. Points
// and normals are 16-byte elements, edges {x1, z1, x2, z2}, crossed edges
// int32. Main thread only.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCore/Sources/Math/Point3D.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
class OBB;
}  // namespace KCORE
namespace SINT {

class REPULSOR_BANK_ELM_ABC : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 4133;
  static constexpr uint32_t CROSSINGS_OFFSET = 20;
  static constexpr uint32_t IMAGE_SIZE = 32;

  REPULSOR_BANK_ELM_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~REPULSOR_BANK_ELM_ABC() override;

  // ---- virtual operations, in slot order ----
  virtual bool CrossesSegment(const VECTOR& from, const VECTOR& to) = 0;
  virtual bool Contains(const VECTOR& point) = 0;
  virtual bool NearSegmentEnds(const VECTOR& from, const VECTOR& to) = 0;
  // Nothing in the base.
  virtual void DrawDebug(const COM_INSTANCE& primitiveSet) {}

  const std::vector<POINT3D>& GetCrossings() const { return m_crossings; }

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static REPULSOR_BANK_ELM_ABC* From(const COM_INSTANCE& reference);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 protected:
  std::vector<POINT3D> m_crossings;
};

class ZONE_BANK_REPULSOR_ELM : public REPULSOR_BANK_ELM_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4135;
  static constexpr int32_t CORNER_COUNT = 4;
  // What the radius reaches beyond the farthest corner.
  static constexpr float RADIUS_MARGIN = 5.0f;
  static constexpr float NORMAL_LENGTH = 10.0f;
  static constexpr float DEBUG_HEIGHT = 200.0f;
  static constexpr float DEBUG_NORMAL_HEIGHT = 100.0f;
  static constexpr int32_t DEBUG_CIRCLE_SEGMENTS = 30;

  static constexpr uint32_t CORNERS_OFFSET = 32;
  static constexpr uint32_t EDGES_OFFSET = 44;
  static constexpr uint32_t EDGE_NORMALS_OFFSET = 56;
  static constexpr uint32_t CROSSED_EDGES_OFFSET = 68;
  static constexpr uint32_t CENTRE_OFFSET = 80;
  static constexpr uint32_t RADIUS_OFFSET = 96;
  static constexpr uint32_t IMAGE_SIZE = 112;

  // One edge in the horizontal plane, from (x1, z1) to (x2, z2).
  struct EDGE {
    float x1, z1, x2, z2;
  };

  ZONE_BANK_REPULSOR_ELM(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~ZONE_BANK_REPULSOR_ELM() override;

  // Empties the crossed edges and the crossings (their storage released).
  void ReleaseReferences() override;

  bool CrossesSegment(const VECTOR& from, const VECTOR& to) override;
  bool Contains(const VECTOR& point) override;
  bool NearSegmentEnds(const VECTOR& from, const VECTOR& to) override;
  void DrawDebug(const COM_INSTANCE& primitiveSet) override;

  // The four corners become the fitted rectangle's, then edges, normals,
  // centre and radius follow. Fewer than four corners: nothing.
  void BuildFromPoints();
  // Replaces the corners by the four given (in order around the rectangle)
  // and builds.
  void BuildFromCorners(const VECTOR& a, const VECTOR& b, const VECTOR& c, const VECTOR& d);
  // The corners where the zone box's faces 1, 5, 3 meet, then 5, 0, 3, then
  // 0, 4, 3, then 4, 1, 3, and builds; nothing for a reference that is no
  // loaded zone.
  void BuildFromZone(const COM_INSTANCE& zone);

  float GetRadius() const { return m_radius; }
  const POINT3D& GetCentre() const { return m_centre; }
  int32_t GetCornerCount() const { return static_cast<int32_t>(m_corners.size()); }
  // Null out of range.
  const POINT3D* GetCorner(int32_t index) const;
  const EDGE* GetEdge(int32_t index) const;
  const VECTOR* GetEdgeNormal(int32_t index) const;
  const std::vector<int32_t>& GetCrossedEdges() const { return m_crossedEdges; }
  // The oriented box fitted to the corners at the first corner's height
  // (false, box untouched, without four corners).
  bool FitBox(KCORE::OBB& box) const;

  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static ZONE_BANK_REPULSOR_ELM* From(const COM_INSTANCE& reference);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:

  std::vector<POINT3D> m_corners;
  std::vector<EDGE> m_edges;
  std::vector<VECTOR> m_edgeNormals;
  std::vector<int32_t> m_crossedEdges;
  POINT3D m_centre{0.0f, 0.0f, 0.0f};
  float m_radius = 0.0f;
};

}  // namespace SINT
}  // namespace VYN
