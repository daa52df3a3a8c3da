/*
 * Turns walls and floors into the byte sequence of a collision mesh chunk. The Add calls append
 * vertices, edges, normals and triangles to flat arrays that refer to each other by index.
 * BuildGrid then sorts the finished edges and triangles into cells, so it has to run after the
 * last Add call. ColMeshBody only reads the result and writes it in the field order of the version
 * asked for.
 */
#include "TestKit/Sources/CollisionMeshWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace VYN::TEST {

namespace {

// Copies the four bytes as they lie in memory, so the output has the byte order of the machine
// that runs the test.
void PutColMeshInt(std::vector<uint8_t>& out, int32_t v) {
  uint8_t b[4];
  std::memcpy(b, &v, 4);
  out.insert(out.end(), b, b + 4);
}

void PutColMeshFloat(std::vector<uint8_t>& out, float v) {
  uint8_t b[4];
  std::memcpy(b, &v, 4);
  out.insert(out.end(), b, b + 4);
}

}  // namespace

// Each wall brings its own vertices, even where it touches an earlier one. An odd last value in xz
// is ignored, and a single point adds a vertex but no edge.
void COLMESH_DATA::AddWall(const std::vector<float>& xz, float side, bool closedStart, bool closedEnd) {
  const auto first = int32_t(vertexX.size());
  const auto points = int32_t(xz.size() / 2);
  for (int32_t i = 0; i < points; ++i) {
    vertexX.push_back(xz[size_t(2 * i)]);
    vertexZ.push_back(xz[size_t(2 * i + 1)]);
  }
  for (int32_t i = 0; i + 1 < points; ++i) {
    COLMESH_EDGE edge;
    edge.a = first + i;
    edge.b = first + i + 1;
    // Only the outer ends of the polyline can be flagged: the first segment's a and the last
    // segment's b. With three points and both ends closed, the two edges get the flags 1 0 and 0
    // 1.
    edge.endFlagA = i == 0 && closedStart ? 1 : 0;
    edge.endFlagB = i + 2 == points && closedEnd ? 1 : 0;
    edges.push_back(edge);
    const float dx = xz[size_t(2 * i + 2)] - xz[size_t(2 * i)];
    const float dz = xz[size_t(2 * i + 3)] - xz[size_t(2 * i + 1)];
    const float length = std::sqrt(dx * dx + dz * dz);
    // From (0, 0) to (10, 0) with side 1, dx is 10 and dz is 0, so the normal is (0, 1); side -1
    // gives (0, -1). A segment of no length gets a zero normal instead of a division by zero. One
    // normal is pushed per edge, since ColMeshBody looks normals up by edge index.
    normalX.push_back(length > 0.0f ? -dz / length * side : 0.0f);
    normalZ.push_back(length > 0.0f ? dx / length * side : 0.0f);
  }
}

void COLMESH_DATA::AddFloorTriangle(const VECTOR& a, const VECTOR& b, const VECTOR& c) {
  const auto first = int32_t(floorVertices.size());
  floorVertices.push_back(a);
  floorVertices.push_back(b);
  floorVertices.push_back(c);
  triangles.insert(triangles.end(), {first, first + 1, first + 2});
}

// The two triangles meet along the diagonal from (x0, z0) to (x1, z1) but share no vertices, so a
// quad adds six.
void COLMESH_DATA::AddFloorQuad(float x0, float z0, float x1, float z1, float y) {
  AddFloorTriangle(VECTOR(x0, y, z0), VECTOR(x1, y, z0), VECTOR(x1, y, z1));
  AddFloorTriangle(VECTOR(x0, y, z0), VECTOR(x1, y, z1), VECTOR(x0, y, z1));
}

// The cell size must be above zero, as it divides every coordinate. The old cells are thrown away,
// so a second call starts afresh.
void COLMESH_DATA::BuildGrid(float cell, float x0, float z0, float x1, float z1) {
  cellSize = cell;
  minX = x0;
  minZ = z0;
  maxX = x1;
  maxZ = z1;
  // Rounded up so that a partly covered strip gets its own column: 250 units at cell size 100 make
  // 3 columns. An empty extent still gives one.
  width = std::max(1, int32_t(std::ceil((x1 - x0) / cell)));
  height = std::max(1, int32_t(std::ceil((z1 - z0) / cell)));
  cells.assign(size_t(width) * size_t(height), COLMESH_CELL{});
  // The margin puts an item lying on a cell border into the cells on both sides: with cell size
  // 100 and x0 at 0, an edge at x = 100 spans 99 to 101 and lands in columns 0 and 1.
  const float grow = cell * 0.01f;
  auto visit = [&](float ax, float az, float bx, float bz, auto&& add) {
    // Clamping puts whatever lies outside the bounds into the border cells, so no index leaves the
    // array.
    const int32_t c0 = std::clamp(int32_t(std::floor((std::min(ax, bx) - grow - x0) / cell)), 0, width - 1);
    const int32_t c1 = std::clamp(int32_t(std::floor((std::max(ax, bx) + grow - x0) / cell)), 0, width - 1);
    const int32_t r0 = std::clamp(int32_t(std::floor((std::min(az, bz) - grow - z0) / cell)), 0, height - 1);
    const int32_t r1 = std::clamp(int32_t(std::floor((std::max(az, bz) + grow - z0) / cell)), 0, height - 1);
    for (int32_t r = r0; r <= r1; ++r)
      for (int32_t c = c0; c <= c1; ++c) add(cells[size_t(r) * size_t(width) + size_t(c)]);
  };
  for (size_t e = 0; e < edges.size(); ++e) {
    const COLMESH_EDGE& edge = edges[e];
    visit(vertexX[size_t(edge.a)], vertexZ[size_t(edge.a)], vertexX[size_t(edge.b)], vertexZ[size_t(edge.b)],
          [e](COLMESH_CELL& c) { c.edges.push_back(int32_t(e)); });
  }
  for (size_t t = 0; t * 3 + 2 < triangles.size(); ++t) {
    const VECTOR& a = floorVertices[size_t(triangles[t * 3])];
    const VECTOR& b = floorVertices[size_t(triangles[t * 3 + 1])];
    const VECTOR& c = floorVertices[size_t(triangles[t * 3 + 2])];
    const float lx = std::min({a.x, b.x, c.x}), hx = std::max({a.x, b.x, c.x});
    const float lz = std::min({a.z, b.z, c.z}), hz = std::max({a.z, b.z, c.z});
    visit(lx, lz, hx, hz, [t](COLMESH_CELL& cellRecord) { cellRecord.floors.push_back(int32_t(t)); });
  }
}

// Needs a normal for each edge, and BuildGrid to have run if the body is to hold any cells.
std::vector<uint8_t> ColMeshBody(const COLMESH_DATA& d, int32_t version) {
  std::vector<uint8_t> out;
  const auto E = int32_t(d.edges.size());
  const auto T = int32_t(d.triangles.size() / 3);
  const auto V = int32_t(d.vertexX.size());
  const auto F = int32_t(d.floorVertices.size());
  auto edges = [&] {
    for (const COLMESH_EDGE& e : d.edges) {
      PutColMeshInt(out, e.a);
      PutColMeshInt(out, e.b);
      if (version >= 2) {
        PutColMeshInt(out, e.endFlagA);
        PutColMeshInt(out, e.endFlagB);
      }
    }
  };
  auto triangles = [&] {
    for (int32_t corner : d.triangles) PutColMeshInt(out, corner);
  };
  auto floorVertices = [&] {
    for (const VECTOR& v : d.floorVertices) {
      PutColMeshFloat(out, v.x);
      PutColMeshFloat(out, v.y);
      PutColMeshFloat(out, v.z);
    }
  };
  if (version == 4) {
    PutColMeshInt(out, d.floorMode);
    PutColMeshFloat(out, d.keptValue);
    PutColMeshInt(out, E);
    PutColMeshInt(out, T);
    PutColMeshInt(out, V);
    PutColMeshInt(out, F);
    edges();
    for (int32_t i = 0; i < V; ++i) {
      PutColMeshFloat(out, d.vertexX[size_t(i)]);
      PutColMeshFloat(out, d.vertexZ[size_t(i)]);
    }
    // Modes other than 1 and 2 write no floor data here, though the triangle and floor vertex
    // counts above are written in any mode.
    if (d.floorMode == 2) {
      triangles();
      floorVertices();
    } else if (d.floorMode == 1) {
      PutColMeshFloat(out, d.flatHeight);
    }
  } else {
    PutColMeshFloat(out, d.keptValue);
    PutColMeshInt(out, E);
    PutColMeshInt(out, T);
    PutColMeshInt(out, V);
    if (version == 3) PutColMeshInt(out, F);
    edges();
    triangles();
    // These versions store three floats per vertex, with 0 as the height; version 4 stores only x
    // and z.
    for (int32_t i = 0; i < V; ++i) {
      PutColMeshFloat(out, d.vertexX[size_t(i)]);
      PutColMeshFloat(out, 0.0f);
      PutColMeshFloat(out, d.vertexZ[size_t(i)]);
    }
    if (version == 3) floorVertices();
  }
  for (int32_t i = 0; i < E; ++i) {
    PutColMeshFloat(out, d.normalX[size_t(i)]);
    PutColMeshFloat(out, d.normalZ[size_t(i)]);
  }
  PutColMeshFloat(out, d.cellSize);
  PutColMeshFloat(out, d.minX);
  PutColMeshFloat(out, d.minZ);
  PutColMeshFloat(out, d.maxX);
  PutColMeshFloat(out, d.maxZ);
  PutColMeshInt(out, d.width);
  PutColMeshInt(out, d.height);
  for (const COLMESH_CELL& cell : d.cells) {
    PutColMeshInt(out, int32_t(cell.edges.size()));
    // A count of 0 is the whole record of such a cell. In version 4, a cell with two edges and one
    // floor takes five integers: 2, both edge indices, 1 and the floor index.
    if (cell.edges.empty()) continue;
    for (int32_t e : cell.edges) PutColMeshInt(out, e);
    if (version == 4) {
      PutColMeshInt(out, int32_t(cell.floors.size()));
      for (int32_t f : cell.floors) PutColMeshInt(out, f);
    }
  }
  return out;
}

}  // namespace VYN::TEST
