#pragma once
// The "COLMESH" chunk body (versions 1 to 4) written from a plain
// description, for tests, fuzz seeds and benchmarks: walls drawn as
// polylines (each segment an edge whose normal points to the walkable side),
// floor triangles and quads, and the sector grid filled from the edges' and
// triangles' boxes.

#include <cstdint>
#include <vector>

#include "KernelCore/Sources/Math/Vector.h"

namespace VYN::TEST {

struct COLMESH_EDGE {
  int32_t a = 0, b = 0;
  int32_t endFlagA = 0, endFlagB = 0;
};

struct COLMESH_CELL {
  std::vector<int32_t> edges;
  std::vector<int32_t> floors;
};

struct COLMESH_DATA {
  float keptValue = 0.0f;
  int32_t floorMode = 2;
  float flatHeight = 0.0f;
  std::vector<float> vertexX, vertexZ;
  std::vector<COLMESH_EDGE> edges;
  std::vector<float> normalX, normalZ;
  std::vector<VECTOR> floorVertices;
  std::vector<int32_t> triangles;  // three corners each
  float cellSize = 100.0f;
  float minX = 0.0f, minZ = 0.0f, maxX = 0.0f, maxZ = 0.0f;
  int32_t width = 0, height = 0;
  std::vector<COLMESH_CELL> cells;  // row-major

  // A wall along the points (x, z pairs); each segment's normal is its
  // direction turned a quarter to the left (side 1) or to the right (side
  // -1). closedStart and closedEnd set the end flags of the polyline's two
  // ends.
  void AddWall(const std::vector<float>& xz, float side = 1.0f, bool closedStart = false, bool closedEnd = false);
  // A flat floor rectangle at height y (two triangles).
  void AddFloorQuad(float x0, float z0, float x1, float z1, float y);
  void AddFloorTriangle(const VECTOR& a, const VECTOR& b, const VECTOR& c);
  // Bounds, grid size and cells: every edge and triangle goes into the
  // cells its box (grown by a hundredth of a cell) overlaps. The chunk has
  // no sector for a cell without edges, and so no floor there either: a
  // floor that must be found everywhere needs cells large enough that each
  // one it covers holds an edge.
  void BuildGrid(float cell, float x0, float z0, float x1, float z1);
};

// The body of a version (1 to 4); versions 1 to 3 write no sector floor
// lists, version 1 no end flags.
std::vector<uint8_t> ColMeshBody(const COLMESH_DATA& data, int32_t version);

}  // namespace VYN::TEST
