/*
 * Holds a level's walls and floor triangles in a grid of square cells over x and z, and answers
 * whether a horizontal move is blocked and how high the floor is under a point. ReadChunkBody
 * fills the arrays from a stream, IsConsistent checks the indices, and only then does
 * BuildQueryTables derive the flat per-cell tables GetFloorHeight reads; the queries index without
 * checking again. ResolveMove asks each cell for its nearest wall and leaves a used flag on the
 * one it handled, so that repeated calls pass it by until ResetEdgeFlags. Marked sectors are
 * skipped as a whole.
 */
#include "3DEngine/Sources/SceneGraph/Entities/CollisionMesh/CollisionMesh.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

#include "3DEngine/Sources/Collision/CollisionManager.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

// Declared ahead because the descriptor below takes its address, while its body needs the
// descriptor's construct and destruct functions.
void InitCollisionMeshClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_collisionMeshDescriptor(VYN_STRING(""), COLLISION_MESH::CLASS_ID, nullptr,
                                                        static_cast<int32_t>(sizeof(COLLISION_MESH)),
                                                        &InitCollisionMeshClass, VYN_STRING(""),
                                                        ENTITY_ABC::GetClassDescriptor());

int32_t ConstructCollisionMesh(void* self, void*, void* arguments) {
  // Builds the object in memory the caller supplies, which must hold at least the size given to
  // the descriptor above.
  new (self) COLLISION_MESH(&s_collisionMeshDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructCollisionMesh(void* self, void*, void*) {
  // Runs the destructor only and frees nothing, matching the placement construction. The pointer
  // goes through COMMUNICATOR first so that the downcast can find the whole object.
  static_cast<COLLISION_MESH*>(static_cast<KCOM::COMMUNICATOR*>(self))->~COLLISION_MESH();
  return 0;
}

void InitCollisionMeshClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructCollisionMesh, &DestructCollisionMesh);
  // A reader receives only the stream and the instance, so the version travels as the template
  // argument.
  descriptor->AddChunkReader("COLMESH", 1, &COLLISION_MESH::ReadColMesh<1>);
  descriptor->AddChunkReader("COLMESH", 2, &COLLISION_MESH::ReadColMesh<2>);
  descriptor->AddChunkReader("COLMESH", 3, &COLLISION_MESH::ReadColMesh<3>);
  descriptor->AddChunkReader("COLMESH", 4, &COLLISION_MESH::ReadColMesh<4>);
}

// ---- planar helpers (x/z in the two components) ----

struct CM_V2 {
  // The z here is the y of a POINT2D: wall corners and normals are stored as (x, z) pairs.
  float x, z;
};
inline CM_V2 CmSub(const POINT2D& a, const POINT2D& b) { return {a.x - b.x, a.y - b.y}; }
inline float CmDot(CM_V2 a, CM_V2 b) { return a.x * b.x + a.z * b.z; }
// Positive when b is turned from the x axis towards the z axis relative to a: (1, 0) with (0, 1)
// gives 1. The side tests in ResolveMove depend on this sign.
inline float CmCross(CM_V2 a, CM_V2 b) { return a.x * b.z - a.z * b.x; }
inline float CmLength2(CM_V2 a) { return CmDot(a, a); }
// Divides by the length; a null vector stays null.
inline CM_V2 CmNormalised(CM_V2 a) {
  const float length = std::sqrt(CmLength2(a));
  return length > 0.0f ? CM_V2{a.x / length, a.z / length} : CM_V2{0.0f, 0.0f};
}
inline CM_V2 CmOf(const VECTOR& v) { return {v.x, v.z}; }

}  // namespace

// ---------------------------------------------------------------- edges

int32_t CM_EDGE::IntersectMove(const VECTOR& start, const VECTOR& end, const POINT2D* vertices,
                               POINT2D& contact) const {
  // Solves start + p * m = A + q * e. Returns 2 for a crossing, 1 when the move runs along the
  // wall, 0 for neither; contact is written only for 1 and 2. A move from (0, 0) to (4, 0) against
  // a wall from (2, -1) to (2, 1) gives den = -8, p = q = 0.5 and contact (2, 0).
  const POINT2D& A = vertices[vertexA];
  const POINT2D& B = vertices[vertexB];
  const CM_V2 e{B.x - A.x, B.y - A.y};
  const CM_V2 m{end.x - start.x, end.z - start.z};
  const CM_V2 w{A.x - start.x, A.y - start.z};
  const float e2 = CmLength2(e);
  const float m2 = CmLength2(m);
  // A wall of no length and a move of no length meet nothing.
  if (!(e2 > 0.0f) || !(m2 > 0.0f)) return 0;
  const float den = CmCross(e, m);
  // Compares the squared sine of the angle between wall and move with 0.0001, so lines within a
  // sine of 0.01 (about half a degree) count as parallel and never reach the division.
  if (den * den > 0.0001f * e2 * m2) {
    const float p = CmCross(e, w) / den;
    const float q = CmCross(m, w) / den;
    // A thousandth of either length is allowed past the ends, so that rounding does not let a move
    // slip through the corner two walls share.
    if (p < -0.001f || p > 1.001f || q < -0.001f || q > 1.001f) return 0;
    contact.Set(A.x + q * e.x, A.y + q * e.z);
    return 2;
  }
  // Parallel case: corner A must also lie on the line of the move, within a sine of 0.01 seen from
  // the start. A start exactly on A gives a null w and passes.
  const float cmw = CmCross(m, w);
  if (cmw * cmw > 0.0001f * m2 * CmLength2(w)) return 0;
  const CM_V2 sa{start.x - A.x, start.z - A.y};
  // The stricter test, a sine of 0.001 between the wall and the line from A to the start. It is
  // skipped when the start is on A, where there is no direction to compare.
  if (CmLength2(sa) > 0.0f && std::fabs(CmCross(CmNormalised(e), CmNormalised(sa))) > 0.001f) return 0;

  // From here on positions are compared along the axis on which the wall is longer, where its two
  // ends are surely apart.
  const bool onX = std::fabs(e.x) > std::fabs(e.z);
  auto along = [onX](float x, float z) { return onX ? x : z; };
  const float s1 = along(start.x, start.z);
  const float t1 = along(end.x, end.z);
  const float a1 = along(A.x, A.y);
  const float b1 = along(B.x, B.y);
  const POINT2D& lo = b1 > a1 ? A : B;
  const POINT2D& hi = b1 > a1 ? B : A;
  const float lo1 = along(lo.x, lo.y);
  const float hi1 = along(hi.x, hi.y);
  const POINT2D s(start.x, start.z);
  // Moving towards greater values: a wall still ahead is met at its near end, even when the move
  // stops up to 0.41 short. With lo1 = 10, an end at 9.7 meets it and one at 9.5 does not. A start
  // already past lo1 touches where it stands, up to 0.41 beyond hi1.
  if (t1 > s1) {
    if (lo1 > s1) {
      if (!(t1 > lo1 - 0.41f)) return 0;
      contact = lo;
    } else {
      if (!(hi1 > s1 - 0.41f)) return 0;
      contact = s;
    }
  } else {
    if (lo1 > t1) {
      if (!(s1 > lo1 - 0.41f)) return 0;
      contact = s;
    } else {
      if (!(hi1 > t1 - 0.41f)) return 0;
      contact = hi;
    }
  }
  return 1;
}

int32_t CM_EDGE::ClassifyPoint(const POINT2D& p, const POINT2D* vertices, const POINT2D* a,
                               const POINT2D* b) const {
  // Returns 0 for a point beyond the first end, 1 beyond the second, 2 between them. The ends a
  // and b, when given, replace the edge's own corners.
  const POINT2D& ea = a != nullptr ? *a : vertices[vertexA];
  const POINT2D& eb = b != nullptr ? *b : vertices[vertexB];
  // Only the longer axis is compared, so the distance from the wall's line plays no part and the
  // caller should pass a point on that line. For ends at 0 and 4, 4.05 is still on the wall (2)
  // and 4.2 lies beyond the second end (1).
  const bool onZ = std::fabs(ea.y - eb.y) >= std::fabs(ea.x - eb.x);
  const float p1 = onZ ? p.y : p.x;
  const float a1 = onZ ? ea.y : ea.x;
  const float b1 = onZ ? eb.y : eb.x;
  if (a1 > b1) {
    if (p1 >= a1 + 0.1f) return 0;
    if (p1 <= b1 - 0.1f) return 1;
  } else {
    if (p1 <= a1 - 0.1f) return 0;
    if (p1 >= b1 + 0.1f) return 1;
  }
  return 2;
}

// ---------------------------------------------------------------- sectors

void CM_SECTOR::ResetEdgeFlags(CM_EDGE* edgeArray) const {
  // The flag belongs to the edge, not to the sector: a wall listed in several cells is freed for
  // all of them at once.
  for (int32_t index : edges) edgeArray[index].used = 0;
}

int32_t CM_SECTOR::FindNearestEdgeHit(const VECTOR& start, const VECTOR& end, const POINT2D* vertices,
                                      const POINT2D* normals, const CM_EDGE* edgeArray, POINT2D& contact,
                                      int32_t& edge) const {
  // Returns 1 when the nearest wall is touched lengthwise, 2 when it is crossed and 0 when there
  // is none, in which case contact and edge keep what the caller put there.
  const CM_V2 dir = CmNormalised(CM_V2{end.x - start.x, end.z - start.z});
  POINT2D local(0.0f, 0.0f);
  float best = 1e33f;
  int32_t bestEdge = -1;
  bool touch = false;
  for (int32_t i : edges) {
    const CM_EDGE& e = edgeArray[i];
    if (e.used != 0) continue;
    // Walls whose normal points along the move are passed over, so a move can leave through the
    // back of a wall. A move parallel to a wall gives about 0 and stays in, as the touch case
    // needs.
    if (dir.x * normals[i].x + dir.z * normals[i].y > 0.01f) continue;
    const int32_t k = e.IntersectMove(start, end, vertices, local);
    if (k != 1 && k != 2) continue;
    const float dx = local.x - start.x;
    const float dz = local.y - start.z;
    const float d2 = dx * dx + dz * dz;
    // The strict comparison keeps the first listed wall when two are equally far, and touch
    // describes the winner only: a lengthwise contact further away than a crossing is dropped.
    if (d2 < best) {
      best = d2;
      contact = local;
      bestEdge = i;
      touch = k == 1;
    }
  }
  if (touch) {
    edge = bestEdge;
    return 1;
  }
  if (bestEdge != -1) {
    edge = bestEdge;
    return 2;
  }
  return 0;
}

// ---------------------------------------------------------------- mesh

COLLISION_MESH::COLLISION_MESH(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : ENTITY_ABC(descriptor, handle, KIND_COLLISION_MESH) {}

COLLISION_MESH::~COLLISION_MESH() {
  // The removal comes before Clear, so the manager is handed a mesh that still has its data.
  // Without a manager there is nothing to leave.
  if (COLLISION_MANAGER* manager = COLLISION_MANAGER::GetInstancePointer()) manager->RemoveCollisionMeshObject(this);
  Clear();
}

KCOM::COMMUNICATOR_DESCRIPTOR* COLLISION_MESH::GetClassDescriptor() { return &s_collisionMeshDescriptor; }

int32_t COLLISION_MESH::LogId() const { return GetHandle() != nullptr ? GetHandle()->GetObjectId() : -1; }

void COLLISION_MESH::FreeGrid() {
  // The grid owns its sectors. Cells without walls hold null, which delete accepts.
  for (CM_SECTOR* sector : m_grid) delete sector;
  m_grid.clear();
  // The sizes fall to zero together with the array, because their product must equal its length
  // (IsConsistent).
  m_gridWidth = m_gridHeight = 0;
}

void COLLISION_MESH::Clear() {
  // The sectors are held by plain pointers and need deleting; the other arrays hold values. The
  // floor mode, flat height, kept value and loaded version are not touched by Clear.
  FreeGrid();
  m_floorVertices.clear();
  m_vertices.clear();
  m_normals.clear();
  m_edges.clear();
  m_floorTriangles.clear();
  m_cellStarts.clear();
  m_cellWalls.clear();
  m_cellFloors.clear();
  m_cellReachingFloors.clear();
  m_reachingHeight = 0.0f;
  m_floorPlanes.clear();
  m_cellSize = 0.0f;
  m_minX = m_minZ = m_maxX = m_maxZ = 0.0f;
}

namespace {

// The plane terms of a triangle with those corners.
CM_FLOOR_PLANE CmFloorPlaneOf(const VECTOR& k0, const VECTOR& k1, const VECTOR& k2) {
  const VECTOR e1(k1.x - k0.x, k1.y - k0.y, k1.z - k0.z);
  const VECTOR e2(k2.x - k0.x, k2.y - k0.y, k2.z - k0.z);
  // The cross product of the two sides. It may point up or down depending on the order of the
  // corners, so the tests that follow use the size of its y or divide by it.
  VECTOR n(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x);
  const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  // A triangle with hardly any surface keeps its tiny unscaled normal instead of being divided by
  // a length near zero.
  if (length >= 1e-6f) n = VECTOR(n.x / length, n.y / length, n.z / length);
  const float g11 = e1.x * e1.x + e1.y * e1.y + e1.z * e1.z;
  const float g12 = e1.x * e2.x + e1.y * e2.y + e1.z * e2.z;
  const float g22 = e2.x * e2.x + e2.y * e2.y + e2.z * e2.z;
  // The area term is the determinant of the side products, the square of twice the triangle's
  // area: sides (2, 0, 0) and (0, 0, 2) give 4 * 4 - 0 = 16. The negated comparison also makes a
  // normal that is not a number count as vertical.
  return CM_FLOOR_PLANE{{k0.x, k0.y, k0.z}, {e1.x, e1.y, e1.z}, {e2.x, e2.y, e2.z}, {n.x, n.y, n.z},
                        g11, g12, g22, std::fabs(g11 * g22 - g12 * g12), !(std::fabs(n.y) > 1e-7f)};
}

// The height of the plane at p's x and z when p lies over the triangle.
bool CmPlaneHeight(const CM_FLOOR_PLANE& t, const VECTOR& p, float& height) {
  if (t.vertical) return false;
  const float dx = p.x - t.k0[0], dy = p.y - t.k0[1], dz = p.z - t.k0[2];
  // Moves p vertically onto the plane; a vertical triangle would divide by zero here. The height
  // of p cancels out except for rounding, which is why BuildQueryTables limits the heights its
  // shorter lists answer for.
  const float y = dy - (t.n[0] * dx + t.n[1] * dy + t.n[2] * dz) / t.n[1];
  const float e1q = t.e1[0] * dx + t.e1[1] * y + t.e1[2] * dz;
  const float e2q = t.e2[0] * dx + t.e2[1] * y + t.e2[2] * dz;
  // Weights of the two sides, left multiplied by the area term to save a division. With sides (2,
  // 0, 0) and (0, 0, 2) from the origin and p at x = z = 0.5, both are 4 and 16 >= 8 puts p
  // inside; points on the border count as inside.
  const float alpha = t.g22 * e1q - t.g12 * e2q;
  const float beta = t.g11 * e2q - t.g12 * e1q;
  if (alpha >= 0.0f && beta >= 0.0f && t.area >= alpha + beta) {
    height = t.k0[1] + y;
    return true;
  }
  return false;
}

// Whether the height test of t (CmPlaneHeight) fails for every point of
// the box [x0, x1] x [z0, z1]: seen from above, the box lies outside one
// side of the triangle, every corner of it further than the margin. Only a
// triangle facing well up or down, with no sharp corner, is judged, so that
// a margin of a hundredth of the scale of the coordinates stays far above
// the rounding of the test; any other may hold a point of any box.
bool CmFloorMissesBox(const CM_FLOOR_PLANE& t, double x0, double z0, double x1, double z1, double margin) {
  // A y of at least 0.5 in the unit normal means a slope of at most 60 degrees. Returning false
  // keeps the triangle in the cell's list, so doubt costs time and not a floor.
  if (t.vertical || !(std::fabs(t.n[1]) >= 0.5f)) return false;
  const double ax = t.k0[0], az = t.k0[2];
  const double corner[3][2] = {{ax, az}, {ax + double(t.e1[0]), az + double(t.e1[2])},
                               {ax + double(t.e2[0]), az + double(t.e2[2])}};
  // Twice the signed area seen from above; its sign tells which way round the corners run.
  const double area2 = (corner[1][0] - ax) * (corner[2][1] - az) - (corner[1][1] - az) * (corner[2][0] - ax);
  double side[3];
  for (int i = 0; i < 3; ++i) {
    const double* p = corner[i];
    const double* q = corner[(i + 1) % 3];
    side[i] = std::sqrt((q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]));
  }
  // The sine of each corner's angle is |area2| over its two sides.
  for (int i = 0; i < 3; ++i)
    if (!(std::fabs(area2) >= 0.1 * side[i] * side[(i + 2) % 3])) return false;
  // Turns the distances below so that they are positive inside the triangle for either winding.
  const double inward = area2 > 0.0 ? 1.0 : -1.0;
  const double box[4][2] = {{x0, z0}, {x1, z0}, {x0, z1}, {x1, z1}};
  for (int i = 0; i < 3; ++i) {
    const double* p = corner[i];
    const double ex = corner[(i + 1) % 3][0] - p[0], ez = corner[(i + 1) % 3][1] - p[1];
    bool outside = true;
    for (const double* v : box) {
      const double distance = inward * (ex * (v[1] - p[1]) - ez * (v[0] - p[0])) / side[i];
      outside = outside && distance < -margin;
    }
    // One side with the whole box behind it is proof enough. A box lying past a corner but behind
    // no single side is kept, which only costs an extra height test.
    if (outside) return true;
  }
  return false;
}

}  // namespace

bool COLLISION_MESH::TriangleHeight(int32_t index, const VECTOR& p, float& height) const {
  // Uses the prepared plane when there is one and otherwise computes the same terms from the
  // corners, which must then be valid indices.
  if (size_t(index) < m_floorPlanes.size()) return CmPlaneHeight(m_floorPlanes[size_t(index)], p, height);
  const CM_TRIANGLE& triangle = m_floorTriangles[size_t(index)];
  return CmPlaneHeight(CmFloorPlaneOf(m_floorVertices[size_t(triangle.corner[0])],
                                      m_floorVertices[size_t(triangle.corner[1])],
                                      m_floorVertices[size_t(triangle.corner[2])]),
                       p, height);
}

// Expects data that passed IsConsistent. The tables copy corners, normals and planes, so they must
// be rebuilt whenever the arrays or the grid change.
void COLLISION_MESH::BuildQueryTables() {
  m_floorPlanes.clear();
  m_floorPlanes.reserve(m_floorTriangles.size());
  const auto floorVertexCount = int32_t(m_floorVertices.size());
  for (const CM_TRIANGLE& triangle : m_floorTriangles) {
    // The older versions keep triangles without their corners: no cell
    // lists them (IsConsistent), and their plane answers nothing.
    bool cornered = true;
    for (int32_t corner : triangle.corner) cornered = cornered && corner >= 0 && corner < floorVertexCount;
    // One plane is pushed for every triangle, usable or not, so that a triangle's index is also
    // its plane's index.
    m_floorPlanes.push_back(cornered ? CmFloorPlaneOf(m_floorVertices[size_t(triangle.corner[0])],
                                                      m_floorVertices[size_t(triangle.corner[1])],
                                                      m_floorVertices[size_t(triangle.corner[2])])
                                     : CM_FLOOR_PLANE());
  }
  size_t walls = 0, floors = 0;
  for (const CM_SECTOR* sector : m_grid)
    if (sector != nullptr) {
      walls += sector->edges.size();
      floors += sector->floors.size();
    }
  // One entry more than there are cells, beginning with zeros: cell i owns the range from entry i
  // to entry i + 1. Cells with 2, 0 and 3 walls give wall starts 0, 2, 2, 5.
  m_cellStarts.assign(1, CM_CELL_START());
  m_cellWalls.clear();
  m_cellFloors.clear();
  m_cellReachingFloors.clear();
  m_cellStarts.reserve(m_grid.size() + 1);
  m_cellWalls.reserve(walls);
  m_cellFloors.reserve(floors);
  // The points a cell answers for (CellOf): those of its square, the first
  // and last cells of a row or column taking in what lies beyond the grid
  // up to the mesh's bounds (IsInside), the margin covering the rounding of
  // the cell's number. The scale is that of the coordinates the test sees:
  // the bounds, the triangles' and the points' heights up to it.
  double scale = double(m_cellSize);
  for (float bound : {m_minX, m_minZ, m_maxX, m_maxZ}) scale = std::max(scale, double(std::fabs(bound)));
  for (const CM_FLOOR_PLANE& plane : m_floorPlanes)
    for (const float* xyz : {plane.k0, plane.e1, plane.e2})
      for (int i = 0; i < 3; ++i) scale = std::max(scale, double(std::fabs(xyz[i])));
  // With coordinates reaching 500 the margin is 5. It is used twice, to widen the cell's box and
  // as the distance a triangle must keep from it.
  const double margin = 0.01 * scale;
  // When the scale is not finite the limit becomes 0, which sends points at any other height to
  // the full lists.
  m_reachingHeight = std::isfinite(scale) ? float(scale) : 0.0f;
  for (size_t cell = 0; cell < m_grid.size(); ++cell) {
    if (const CM_SECTOR* sector = m_grid[cell]) {
      for (int32_t index : sector->edges) {
        const CM_EDGE& edge = m_edges[size_t(index)];
        m_cellWalls.push_back(CM_CELL_WALL{index, m_vertices[size_t(edge.vertexA)], m_vertices[size_t(edge.vertexB)],
                                           m_normals[size_t(index)]});
      }
      // The full list is kept beside the shortened one, both in the sector's order, because the
      // first triangle that holds a point gives the answer.
      m_cellFloors.insert(m_cellFloors.end(), sector->floors.begin(), sector->floors.end());
      const auto column = int32_t(cell % size_t(m_gridWidth)), row = int32_t(cell / size_t(m_gridWidth));
      const double x0 = double(m_minX) + double(column) * m_cellSize, z0 = double(m_minZ) + double(row) * m_cellSize;
      double x1 = x0 + m_cellSize, z1 = z0 + m_cellSize;
      if (column == m_gridWidth - 1) x1 = std::max(x1, double(m_maxX));
      if (row == m_gridHeight - 1) z1 = std::max(z1, double(m_maxZ));
      for (int32_t index : sector->floors)
        if (!CmFloorMissesBox(m_floorPlanes[size_t(index)], x0 - margin, z0 - margin, x1 + margin, z1 + margin,
                              margin))
          m_cellReachingFloors.push_back(index);
    }
    // Pushed for null sectors too, so that an empty cell has an empty range and the numbering
    // stays in step.
    m_cellStarts.push_back(CM_CELL_START{int32_t(m_cellWalls.size()), int32_t(m_cellFloors.size()),
                                         int32_t(m_cellReachingFloors.size()), 0});
  }
  // The first triangle is copied into the cell's start to spare a lookup. An empty range keeps 0
  // there, which is no valid answer, so a reader must test the range first.
  for (size_t cell = 0; cell < m_grid.size(); ++cell)
    if (m_cellStarts[cell].reaching < m_cellStarts[cell + 1].reaching)
      m_cellStarts[cell].firstReaching = m_cellReachingFloors[size_t(m_cellStarts[cell].reaching)];
}

bool COLLISION_MESH::GetFloorHeight(const VECTOR& p, float& height) const {
  // On every false return the height is left as it was.
  if (!IsInside(p) || !HasGrid()) return false;
  // The cell's triangles that can hold the point, in its list's order, the
  // first one read from the cell's start (all of them for a point beyond
  // the height the shorter lists answer for); every triangle a list names
  // has its plane.
  const CM_CELL_START* start = &m_cellStarts[size_t(RowOf(p.z)) * size_t(m_gridWidth) + size_t(ColumnOf(p.x))];
  // Written as a negation so that a height that is not a number also takes the full list.
  if (!(std::fabs(p.y) <= m_reachingHeight)) {
    for (int32_t k = start[0].floor; k < start[1].floor; ++k)
      if (CmPlaneHeight(m_floorPlanes[size_t(m_cellFloors[size_t(k)])], p, height)) return true;
    return false;
  }
  const int32_t first = start[0].reaching, end = start[1].reaching;
  // Must come before firstReaching is used, since for an empty range that field does not name a
  // triangle of this cell.
  if (first == end) return false;
  if (CmPlaneHeight(m_floorPlanes[size_t(start[0].firstReaching)], p, height)) return true;
  for (int32_t k = first + 1; k < end; ++k)
    if (CmPlaneHeight(m_floorPlanes[size_t(m_cellReachingFloors[size_t(k)])], p, height)) return true;
  return false;
}

// Only the box's x and z matter. ResolveMove ignores the walls of a marked cell, though a wall
// also listed in an unmarked neighbour is still found there.
void COLLISION_MESH::MarkSectors(const KCORE::AABB& box) {
  if (!HasGrid()) return;
  const int32_t c0 = ColumnOf(box.GetMinX()), c1 = ColumnOf(box.GetMaximum().x);
  const int32_t r0 = RowOf(box.GetMinimum().z), r1 = RowOf(box.GetMaximum().z);
  for (int32_t row = r0; row <= r1; ++row)
    for (int32_t column = c0; column <= c1; ++column)
      if (CM_SECTOR* sector = GetSector(column, row)) sector->flags |= CM_SECTOR::FLAG_MARKED;
}

void COLLISION_MESH::UnmarkSectors() {
  // Clears the mark over the whole grid, whichever boxes set it, and leaves the other flags alone.
  for (CM_SECTOR* sector : m_grid)
    if (sector != nullptr) sector->flags &= ~CM_SECTOR::FLAG_MARKED;
}

// Covers the cells of a square of half-width radius around p. Walls flagged by ResolveMove that
// are listed only in cells outside it stay ignored.
void COLLISION_MESH::ResetEdgeFlags(const VECTOR& p, float radius) {
  if (!HasGrid()) return;
  const int32_t c0 = ColumnOf(p.x - radius), c1 = ColumnOf(p.x + radius);
  const int32_t r0 = RowOf(p.z - radius), r1 = RowOf(p.z + radius);
  for (int32_t row = r0; row <= r1; ++row)
    for (int32_t column = c0; column <= c1; ++column)
      if (const CM_SECTOR* sector = GetSector(column, row)) sector->ResetEdgeFlags(m_edges.data());
}

// Tests the move from s to t and rewrites t when a wall blocks it. MOVE_REDIRECTED gives a new end
// that has not been tested against other walls, MOVE_FINAL an end to be kept. The sign of side
// chooses the way round a wall; travel is only read.
int32_t COLLISION_MESH::ResolveMove(const VECTOR& s, VECTOR& t, float side, int32_t& hitState, float& travel) {
  (void)hitState;
  if (!HasGrid()) return MOVE_FREE;
  const CM_V2 m{t.x - s.x, t.z - s.z};
  const float m2 = CmLength2(m);
  if (!(m2 > 0.0f)) return MOVE_FREE;  // a move of no length has no direction: nothing blocks it
  const int32_t cs = ColumnOf(s.x), ct = ColumnOf(t.x);
  const int32_t rs = RowOf(s.z), rt = RowOf(t.z);
  // The cells searched are the full rectangle between start and end, not just those under the
  // line: from column 2, row 1 to column 4, row 3 makes nine.
  const int32_t c0 = cs < ct ? cs : ct, c1 = cs < ct ? ct : cs;
  const int32_t r0 = rs < rt ? rs : rt, r1 = rs < rt ? rt : rs;

  float best = 3.4028235e38f;
  int32_t bestEdge = -1;
  bool touch = false;
  for (int32_t row = r0; row <= r1 && !touch; ++row) {
    for (int32_t column = c0; column <= c1; ++column) {
      const CM_SECTOR* sector = GetSector(column, row);
      if (sector == nullptr || (sector->flags & CM_SECTOR::FLAG_MARKED) != 0) continue;
      POINT2D contact(0.0f, 0.0f);
      int32_t edge = -1;
      const int32_t k = sector->FindNearestEdgeHit(s, t, m_vertices.data(), m_normals.data(), m_edges.data(),
                                                   contact, edge);
      // A touch settles the search at once, even if an earlier cell gave a nearer crossing; the
      // flag also stops the outer loop.
      if (k == 1) {
        bestEdge = edge;
        touch = true;
        break;
      }
      if (k == 2) {
        const float dx = contact.x - s.x, dz = contact.y - s.z;
        const float d2 = dx * dx + dz * dz;
        if (d2 < best) {
          best = d2;
          bestEdge = edge;
        }
      }
    }
  }
  if (bestEdge < 0) return MOVE_FREE;
  CM_EDGE& edge = m_edges[size_t(bestEdge)];
  const POINT2D& A = m_vertices[size_t(edge.vertexA)];
  const POINT2D& B = m_vertices[size_t(edge.vertexB)];
  const float length = std::sqrt(m2);

  if (touch) {
    // Flagged so that the next call, with the redirected end, does not stop on the same wall
    // again.
    edge.used = 1;
    CM_V2 u = CmSub(A, B);
    if (CmDot(u, m) < 0.0f) u = {-u.x, -u.z};
    const POINT2D& normal = m_normals[size_t(bestEdge)];
    // For a non-zero side, this test settles the direction: with u = (1, 0) and normal (0, 1), a
    // positive side turns u round and a negative one keeps it. The turn towards the move above
    // decides only when the product is 0.
    if (CmCross(u, CM_V2{normal.x, normal.y}) * side > 0.0f) u = {-u.x, -u.z};
    u = CmNormalised(u);
    // The new end lies one unit less than the move's length along the wall: a move of 5 gives 4.
    const float slide = length - 1.0f;
    t.x = s.x + slide * u.x;
    t.z = s.z + slide * u.z;
    return MOVE_REDIRECTED;
  }

  const CM_V2 direction{m.x / length, m.z / length};
  const float d = std::sqrt(best);
  // The wall is further off than travel: the end is placed on the contact point, d from the start.
  if (travel < d) {
    t.x = s.x + direction.x * d;
    t.z = s.z + direction.z * d;
    return MOVE_FINAL;
  }
  const CM_V2 mh{direction.x * travel, direction.z * travel};
  // t is already cut to the travel length here, so the later MOVE_FREE and the MOVE_FINAL for a
  // wall of no length return this end.
  t.x = s.x + mh.x;
  t.z = s.z + mh.z;
  edge.used = 1;
  const CM_V2 uh = CmNormalised(CmSub(A, B));
  const CM_V2 sb{s.x - B.x, s.z - B.y};
  const float along = CmDot(uh, sb);
  // The foot of the perpendicular from the start to the wall's line, from which the points of that
  // line at distance travel are found.
  const CM_V2 foot{B.x + uh.x * along, B.y + uh.z * along};
  const CM_V2 sf{s.x - foot.x, s.z - foot.z};
  const float h2 = CmLength2(sf);
  const float r2 = CmLength2(mh);
  if (r2 <= h2) return MOVE_FREE;
  const float k = std::sqrt(r2 - h2);
  POINT2D P(foot.x + uh.x * k, foot.z + uh.z * k);
  // Of the two points, the one on the wanted side of the move is taken.
  if (CmCross(CM_V2{P.x - s.x, P.y - s.z}, mh) * side < 0.0f) P.Set(foot.x - uh.x * k, foot.z - uh.z * k);
  const int32_t where = edge.ClassifyPoint(P, m_vertices.data());
  if (where == 2) {
    t.x = P.x;
    t.z = P.y;
    return MOVE_FINAL;
  }
  // The point lies past an end of the wall, so the move is aimed at that corner instead, keeping
  // its length: a corner at (3, 4) from the start with travel 10 gives an end at (6, 8).
  const POINT2D& V = where == 0 ? A : B;
  CM_V2 w{V.x - s.x, V.y - s.z};
  // The start already stands on that corner, which gives no direction; the wall's own direction is
  // used, turned by side.
  if (std::fabs(w.x) < 0.0001f && std::fabs(w.z) < 0.0001f) {
    w = CmSub(A, B);
    if (CmCross(w, mh) * side < 0.0f) w = {-w.x, -w.z};
  }
  const float wLength = std::sqrt(CmLength2(w));
  if (!(wLength > 0.0f)) return MOVE_FINAL;  // a wall of no length: the end stays on the travel
  const float r = std::sqrt(r2);
  t.x = s.x + w.x * (r / wLength);
  t.z = s.z + w.z * (r / wLength);
  return MOVE_REDIRECTED;
}

// ---------------------------------------------------------------- checks

bool COLLISION_MESH::IsConsistent() const {
  // Checks what the queries later index without looking: corners of walls, one normal per wall,
  // and the walls, triangles and triangle corners named by cells. Triangles no cell names are not
  // checked.
  const auto vertexCount = int32_t(m_vertices.size());
  const auto edgeCount = int32_t(m_edges.size());
  const auto triangleCount = int32_t(m_floorTriangles.size());
  const auto floorVertexCount = int32_t(m_floorVertices.size());
  if (m_normals.size() != m_edges.size()) return false;
  for (const CM_EDGE& edge : m_edges)
    if (edge.vertexA < 0 || edge.vertexA >= vertexCount || edge.vertexB < 0 || edge.vertexB >= vertexCount)
      return false;
  if (m_gridWidth < 0 || m_gridHeight < 0) return false;
  // Multiplied in 64 bits so that two large sizes cannot wrap round to the array's length.
  if (int64_t(m_gridWidth) * int64_t(m_gridHeight) != int64_t(m_grid.size())) return false;
  if (!m_grid.empty() && !(m_cellSize > 0.0f && std::isfinite(m_cellSize))) return false;
  for (const CM_SECTOR* sector : m_grid) {
    if (sector == nullptr) continue;
    for (int32_t index : sector->edges)
      if (index < 0 || index >= edgeCount) return false;
    for (int32_t index : sector->floors) {
      if (index < 0 || index >= triangleCount) return false;
      for (int32_t corner : m_floorTriangles[size_t(index)].corner)
        if (corner < 0 || corner >= floorVertexCount) return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------- chunk

// Reads one "COLMESH" body with every count checked against the bytes
// left before anything is allocated.
struct COLLISION_MESH_READER {
  KCORE::IO_STREAM& stream;
  // Once false it stays false: every later read returns 0 without touching the stream, so a caller
  // may read on and test once at the end.
  bool ok = true;

  int64_t Left() { return int64_t(stream.GetSize()) - int64_t(stream.GetPos()); }
  bool Need(int64_t bytes) {
    if (ok && (bytes < 0 || Left() < bytes)) ok = false;
    return ok;
  }
  int32_t Int() {
    int32_t value = 0;
    if (Need(4)) stream.GetLong(value);
    return value;
  }
  float Float() {
    float value = 0.0f;
    if (Need(4)) stream.GetFloat(value);
    return value;
  }
  // A count of records of recordBytes each that the data must still hold.
  int32_t Count(int32_t recordBytes) {
    const int32_t n = Int();
    if (!ok) return 0;
    // A record size of 0 leaves only the MAX_ENTRIES limit, for counts whose records may not
    // follow. A count of 1000 with 12-byte records needs 12000 bytes left.
    if (n < 0 || n > COLLISION_MESH::MAX_ENTRIES || !Need(int64_t(n) * recordBytes)) {
      ok = false;
      return 0;
    }
    return n;
  }
};

bool COLLISION_MESH::ReadChunkBody(KCORE::IO_STREAM& stream, int32_t version) {
  // Recorded before any check, so it tells which version was tried even when the reading fails.
  m_loadedVersion = version;
  Clear();
  if (version < 1 || version > 4) return false;
  COLLISION_MESH_READER in{stream};
  int32_t E = 0, T = 0, V = 0, F = 0;
  const int32_t edgeBytes = version == 1 ? 8 : 16;
  if (version == 4) {
    m_floorMode = in.Int();
    m_keptValue = in.Float();
    E = in.Count(edgeBytes);
    // Version 4 stores triangles and floor corners only in the FLOOR_TRIANGLES mode, so their
    // bytes are checked when they are read, not here.
    T = in.Count(0);
    V = in.Count(8);
    F = in.Count(0);
  } else {
    m_floorMode = FLOOR_TRIANGLES;
    m_keptValue = in.Float();
    E = in.Count(edgeBytes);
    T = in.Count(12);
    V = in.Count(12);
    if (version == 3) F = in.Count(12);
  }
  // Count tested each array alone; the bytes are tested again here because the other counts have
  // been read since.
  if (in.ok && in.Need(int64_t(E) * edgeBytes)) {
    m_edges.resize(size_t(E));
    for (CM_EDGE& edge : m_edges) {
      edge.vertexA = in.Int();
      edge.vertexB = in.Int();
      if (version >= 2) {
        edge.endFlagA = in.Int();
        edge.endFlagB = in.Int();
      }
    }
  }
  auto readTriangles = [&] {
    if (!in.Need(int64_t(T) * 12)) return;
    m_floorTriangles.resize(size_t(T));
    for (CM_TRIANGLE& triangle : m_floorTriangles)
      for (int32_t& corner : triangle.corner) corner = in.Int();
  };
  auto readFloorVertices = [&] {
    if (!in.Need(int64_t(F) * 12)) return;
    m_floorVertices.resize(size_t(F));
    for (VECTOR& v : m_floorVertices) {
      v.x = in.Float();
      v.y = in.Float();
      v.z = in.Float();
    }
  };
  if (version < 4) {
    readTriangles();
    if (in.Need(int64_t(V) * 12)) {
      m_vertices.resize(size_t(V));
      for (POINT2D& v : m_vertices) {
        v.x = in.Float();
        in.Float();  // the height of a wall corner is not kept
        v.y = in.Float();
      }
    }
    if (version == 3) readFloorVertices();
  } else {
    if (in.Need(int64_t(V) * 8)) {
      m_vertices.resize(size_t(V));
      for (POINT2D& v : m_vertices) {
        v.x = in.Float();
        v.y = in.Float();
      }
    }
    if (m_floorMode == FLOOR_TRIANGLES) {
      readTriangles();
      readFloorVertices();
    } else if (m_floorMode == FLOOR_FLAT) {
      m_flatFloorHeight = in.Float();
    }
  }
  // One normal per wall, without a count of its own: E serves for both arrays.
  if (in.Need(int64_t(E) * 8)) {
    m_normals.resize(size_t(E));
    for (POINT2D& n : m_normals) {
      n.x = in.Float();
      n.y = in.Float();
    }
  }
  m_cellSize = in.Float();
  m_minX = in.Float();
  m_minZ = in.Float();
  m_maxX = in.Float();
  m_maxZ = in.Float();
  const int32_t W = in.Int();
  const int32_t H = in.Int();
  const int64_t cells = int64_t(W) * int64_t(H);
  // Each size is tested for its sign because two negative ones have a positive product. Every cell
  // takes at least the 4 bytes of its wall count, which bounds the grid before it is allocated.
  if (in.ok && (W < 0 || H < 0 || cells > MAX_CELLS || !in.Need(cells * 4))) in.ok = false;
  if (in.ok && cells > 0 && !(m_cellSize > 0.0f && std::isfinite(m_cellSize))) in.ok = false;
  if (in.ok) {
    m_grid.assign(size_t(cells), nullptr);
    m_gridWidth = W;
    m_gridHeight = H;
    for (int64_t i = 0; i < cells && in.ok; ++i) {
      const int32_t n = in.Count(4);
      // A cell without walls stays null and its record ends with the zero count, so in version 4
      // it has no floor list either.
      if (!in.ok || n == 0) continue;
      auto* sector = new CM_SECTOR;
      // Stored before its lists are read, so that Clear frees it if the data ends in the middle.
      m_grid[size_t(i)] = sector;
      // Cells run row by row, the order GetFloorHeight uses to number them.
      const auto column = int32_t(i % W), row = int32_t(i / W);
      sector->minX = m_minX + float(column) * m_cellSize;
      sector->minZ = m_minZ + float(row) * m_cellSize;
      sector->maxX = m_minX + float(column + 1) * m_cellSize;
      sector->maxZ = m_minZ + float(row + 1) * m_cellSize;
      sector->AllocEdgeList(n);
      for (int32_t& index : sector->edges) index = in.Int();
      // The earlier versions give their cells no floor triangles, so GetFloorHeight finds none in
      // them.
      if (version == 4) {
        const int32_t floors = in.Count(4);
        sector->AllocFloorList(floors);
        for (int32_t& index : sector->floors) index = in.Int();
      }
    }
  }
  // The indices are checked once everything is read, and a failure discards all of it: a
  // half-filled grid never reaches the queries.
  if (!in.ok || !IsConsistent()) {
    LogWarning("COLMESH %d: version %d data is cut short or names a count, a size or an index it does not hold; "
               "the collision mesh is left empty",
               LogId(), version);
    Clear();
    return false;
  }
  BuildQueryTables();
  return true;
}

template <int32_t VERSION>
void COLLISION_MESH::ReadColMesh(KCORE::IO_STREAM* stream, void* instance) {
  // Gives null for an object of another class, which is then left alone. The result of the reading
  // is not passed on; a failure shows as a warning and an empty mesh.
  auto* mesh = dynamic_cast<COLLISION_MESH*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream != nullptr && mesh != nullptr) mesh->ReadChunkBody(*stream, VERSION);
}

// The template's body is in this source file, so the four versions are instantiated here for use
// from elsewhere.
template void COLLISION_MESH::ReadColMesh<1>(KCORE::IO_STREAM*, void*);
template void COLLISION_MESH::ReadColMesh<2>(KCORE::IO_STREAM*, void*);
template void COLLISION_MESH::ReadColMesh<3>(KCORE::IO_STREAM*, void*);
template void COLLISION_MESH::ReadColMesh<4>(KCORE::IO_STREAM*, void*);

}  // namespace VYN::M3D
