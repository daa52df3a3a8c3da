#pragma once
// M3D::COLLISION_MESH (class 2107, entity kind 31): the walking surface of a
// scene, flat in the x/z plane. Wall edges block movement from the side
// their normal faces; optional floor triangles give the ground height; a
// uniform grid of sectors lists, per cell, the edges and floor triangles
// that touch it. It draws nothing and is never visible.
//
// Loaded from "COLMESH" (versions 1 to 4) or from a databank image. Every
// count, the grid size, the cell size and every index into the arrays are
// checked when read: a chunk that breaks one leaves the mesh empty (no grid,
// no edges), reported. Queries never leave the grid: cells are clamped, a
// grid of width or height 0 answers 2 (nothing blocks) and false, zero-length
// moves and edges block nothing.
//
// CM_SECTOR is one grid cell, CM_EDGE one wall edge (its used flag lets one
// series of ResolveMove calls answer each edge once), CM_TRIANGLE one floor
// triangle. The collision entities read these directly.
//
// Once the data is loaded (chunk or image), the mesh also lays the cells'
// lists out for the per-frame queries, worked out from the data and never
// stored: the walls of every cell one after another in one array (each
// with its ends and normal in place, CM_CELL_WALL), the floor triangles
// of every cell likewise, and each floor triangle's plane (CM_FLOOR_PLANE).
// They answer what the sectors, edges and triangles answer.
//
// The mesh's destructor drops the collision manager's entry that refers to
// it. Main thread only.

#include <cstdint>
#include <span>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "KernelCore/Sources/Math/Point2D.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {
namespace KCORE {
class AABB;
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE
namespace M3D {

struct CM_EDGE {
  int32_t endFlagA = 0;  // 1: the wall end at vertex a is a closed corner
  int32_t endFlagB = 0;
  int32_t vertexA = 0;
  int32_t vertexB = 0;
  int32_t used = 0;

  // Where the movement from start to end meets the edge: 0 no contact, 1
  // collinear touch, 2 crossing; contact receives the point.
  int32_t IntersectMove(const VECTOR& start, const VECTOR& end, const POINT2D* vertices, POINT2D& contact) const;
  // Where the point lies along the edge: 0 beyond vertex a, 1 beyond vertex
  // b, 2 between them (margin 0.1). The given ends replace the edge's own.
  int32_t ClassifyPoint(const POINT2D& point, const POINT2D* vertices, const POINT2D* a = nullptr,
                        const POINT2D* b = nullptr) const;
};

struct CM_TRIANGLE {
  int32_t corner[3] = {0, 0, 0};
};

struct CM_SECTOR {
  static constexpr int32_t FLAG_MARKED = 0x1;

  float minX = 0.0f, minZ = 0.0f, maxX = 0.0f, maxZ = 0.0f;
  std::vector<int32_t> edges;
  std::vector<int32_t> floors;
  int32_t flags = 0;

  int32_t GetEdgeCount() const { return static_cast<int32_t>(edges.size()); }
  int32_t GetFloorCount() const { return static_cast<int32_t>(floors.size()); }
  void AllocEdgeList(int32_t n) { edges.assign(n > 0 ? size_t(n) : 0, 0); }
  void AllocFloorList(int32_t n) { floors.assign(n > 0 ? size_t(n) : 0, 0); }
  void ResetEdgeFlags(CM_EDGE* edgeArray) const;
  // The nearest hit of the movement among this sector's edges (skipping
  // used edges and those facing away): 0 none, 1 collinear touch, 2
  // crossing; contact and edge receive it.
  int32_t FindNearestEdgeHit(const VECTOR& start, const VECTOR& end, const POINT2D* vertices,
                             const POINT2D* normals, const CM_EDGE* edgeArray, POINT2D& contact,
                             int32_t& edge) const;
};

// One wall of a cell's list: the edge's index, its ends and its normal.
struct CM_CELL_WALL {
  int32_t edge = 0;
  POINT2D a{0.0f, 0.0f};
  POINT2D b{0.0f, 0.0f};
  POINT2D normal{0.0f, 0.0f};
};

// What the height test reads of a floor triangle, the same for every point:
// its first corner, its two sides from it, its unit normal and the terms of
// the sides' products.
struct CM_FLOOR_PLANE {
  float k0[3] = {0.0f, 0.0f, 0.0f};
  float e1[3] = {0.0f, 0.0f, 0.0f};
  float e2[3] = {0.0f, 0.0f, 0.0f};
  float n[3] = {0.0f, 0.0f, 0.0f};
  float g11 = 0.0f, g12 = 0.0f, g22 = 0.0f;
  float area = 0.0f;  // |g11 g22 - g12^2|
  bool vertical = true;
};

class COLLISION_MESH : public ENTITY_ABC {
 public:
  static constexpr int32_t CLASS_ID = 2107;
  static constexpr uint32_t IMAGE_SIZE = 104;
  static constexpr int32_t FLOOR_NONE = 0;
  static constexpr int32_t FLOOR_FLAT = 1;
  static constexpr int32_t FLOOR_TRIANGLES = 2;
  // ResolveMove's answers.
  static constexpr int32_t MOVE_FINAL = 0;
  static constexpr int32_t MOVE_REDIRECTED = 1;
  static constexpr int32_t MOVE_FREE = 2;
  // Limits of what a chunk or an image may name: cells of the grid, and
  // entries of one array.
  static constexpr int64_t MAX_CELLS = 1 << 22;
  static constexpr int32_t MAX_ENTRIES = 1 << 24;

  COLLISION_MESH(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~COLLISION_MESH() override;
  COLLISION_MESH(const COLLISION_MESH&) = delete;
  COLLISION_MESH& operator=(const COLLISION_MESH&) = delete;

  void InstanciateReferences(int32_t) override {}
  void Display(void*) override {}
  bool IsVisible(void*) override { return false; }

  // ---- queries ----
  bool IsInside(const VECTOR& p) const { return IsInside2D(POINT2D(p.x, p.z)); }
  bool IsInside2D(const POINT2D& p) const {
    return m_minX <= p.x && p.x <= m_maxX && m_minZ <= p.y && p.y <= m_maxZ;
  }
  bool GetFloorHeight(const VECTOR& p, float& height) const;
  // The height of floor triangle index under p (its plane at p's x and z)
  // when p lies over it; false for a vertical triangle.
  bool TriangleHeight(int32_t index, const VECTOR& p, float& height) const;
  void MarkSectors(const KCORE::AABB& box);
  void UnmarkSectors();
  void ResetEdgeFlags(const VECTOR& p, float radius);
  int32_t ResolveMove(const VECTOR& start, VECTOR& end, float side, int32_t& hitState, float& travel);

  // ---- the grid ----
  // The cell of a coordinate, clamped to the grid (the grid must not be
  // empty).
  int32_t ColumnOf(float x) const { return CellOf(x, m_minX, m_gridWidth); }
  int32_t RowOf(float z) const { return CellOf(z, m_minZ, m_gridHeight); }
  bool HasGrid() const { return m_gridWidth > 0 && m_gridHeight > 0 && !m_grid.empty(); }
  CM_SECTOR* GetSector(int32_t column, int32_t row) const {
    return m_grid[size_t(row) * size_t(m_gridWidth) + size_t(column)];
  }
  // The walls and the floor triangles of a cell (empty without a sector),
  // in its sector's order.
  std::span<const CM_CELL_WALL> GetCellWalls(int32_t column, int32_t row) const {
    const CM_CELL_START* start = &m_cellStarts[size_t(row) * size_t(m_gridWidth) + size_t(column)];
    return {m_cellWalls.data() + start[0].wall, m_cellWalls.data() + start[1].wall};
  }
  std::span<const int32_t> GetCellFloors(int32_t column, int32_t row) const {
    const CM_CELL_START* start = &m_cellStarts[size_t(row) * size_t(m_gridWidth) + size_t(column)];
    return {m_cellFloors.data() + start[0].floor, m_cellFloors.data() + start[1].floor};
  }

  // ---- data ----
  const std::vector<VECTOR>& GetFloorVertices() const { return m_floorVertices; }
  const std::vector<POINT2D>& GetVertices() const { return m_vertices; }
  const std::vector<POINT2D>& GetNormals() const { return m_normals; }
  std::vector<CM_EDGE>& GetEdges() { return m_edges; }
  const std::vector<CM_EDGE>& GetEdges() const { return m_edges; }
  const std::vector<CM_TRIANGLE>& GetFloorTriangles() const { return m_floorTriangles; }
  int32_t GetVertexCount() const { return static_cast<int32_t>(m_vertices.size()); }
  int32_t GetEdgeCount() const { return static_cast<int32_t>(m_edges.size()); }
  int32_t GetFloorTriangleCount() const { return static_cast<int32_t>(m_floorTriangles.size()); }
  int32_t GetFloorVertexCount() const { return static_cast<int32_t>(m_floorVertices.size()); }
  int32_t GetFloorMode() const { return m_floorMode; }
  float GetFlatFloorHeight() const { return m_flatFloorHeight; }
  float GetKeptValue() const { return m_keptValue; }
  float GetCellSize() const { return m_cellSize; }
  float GetMinX() const { return m_minX; }
  float GetMinZ() const { return m_minZ; }
  float GetMaxX() const { return m_maxX; }
  float GetMaxZ() const { return m_maxZ; }
  int32_t GetGridWidth() const { return m_gridWidth; }
  int32_t GetGridHeight() const { return m_gridHeight; }
  int32_t GetLoadedVersion() const { return m_loadedVersion; }

  // Frees every array and sector; the bounds and counts go back to 0.
  void Clear();

  // ---- loading ----
  // Reads a "COLMESH" body of that version; false (the mesh left empty,
  // reported) when the data breaks a count, a size or an index.
  bool ReadChunkBody(KCORE::IO_STREAM& stream, int32_t version);
  template <int32_t VERSION>
  static void ReadColMesh(KCORE::IO_STREAM* stream, void* instance);
  // Whether every index of the data lies in its array, the counts agree
  // and the grid is sound (a loaded image is checked the same way).
  bool IsConsistent() const;

  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  friend struct COLLISION_MESH_IMAGE;
  friend struct COLLISION_MESH_READER;

  int32_t LogId() const;
  // The cell of a coordinate: truncated toward zero, clamped to
  // [0, count - 1] (a value that is not a number takes cell 0).
  int32_t CellOf(float value, float origin, int32_t count) const {
    const float f = (value - origin) / m_cellSize;
    if (!(f >= 1.0f)) return 0;
    if (f >= float(count)) return count - 1;
    const auto cell = static_cast<int32_t>(f);
    return cell < count ? cell : count - 1;
  }
  void FreeGrid();
  // Lays out the cells' lists and the floor planes from the loaded data.
  void BuildQueryTables();

  std::vector<VECTOR> m_floorVertices;
  std::vector<POINT2D> m_vertices;
  std::vector<POINT2D> m_normals;
  std::vector<CM_EDGE> m_edges;
  std::vector<CM_TRIANGLE> m_floorTriangles;
  int32_t m_floorMode = FLOOR_TRIANGLES;
  float m_flatFloorHeight = 0.0f;
  float m_cellSize = 0.0f;
  float m_minX = 0.0f, m_minZ = 0.0f, m_maxX = 0.0f, m_maxZ = 0.0f;
  std::vector<CM_SECTOR*> m_grid;
  int32_t m_gridWidth = 0;
  int32_t m_gridHeight = 0;
  int32_t m_loadedVersion = 0;
  // The chunk's first value, carried as data (no query reads it; not part
  // of the stored image).
  float m_keptValue = 0.0f;
  // The query tables (BuildQueryTables): per cell, where its walls, its
  // floor triangles and those of them that can hold a point of the cell
  // start, side by side (one more entry than cells; a cell's lists end where
  // the next cell's start), and the first of those that can (when there is
  // one), which a floor query tests before it reads the list. A triangle
  // the cell lists is left out of the last list only when the height test
  // fails for every point the cell answers for (CmFloorMissesBox): the first
  // triangle holding a point is the same in both lists. The shorter lists
  // answer for points no higher and no lower than m_reachingHeight, the
  // scale of the coordinates they were worked out for; a point beyond is
  // tested against the cell's whole list.
  struct CM_CELL_START {
    int32_t wall = 0;
    int32_t floor = 0;
    int32_t reaching = 0;
    int32_t firstReaching = 0;
  };
  std::vector<CM_CELL_START> m_cellStarts;
  std::vector<CM_CELL_WALL> m_cellWalls;
  std::vector<int32_t> m_cellFloors;
  std::vector<int32_t> m_cellReachingFloors;
  float m_reachingHeight = 0.0f;
  std::vector<CM_FLOOR_PLANE> m_floorPlanes;
};

}  // namespace M3D
}  // namespace VYN
