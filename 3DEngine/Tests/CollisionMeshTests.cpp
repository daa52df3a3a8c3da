// The collision mesh: its "COLMESH" versions and their checks, the inside
// and floor queries, the wall resolution of a horizontal move with its
// turns and windows, the collinear table of an edge, sector marks, and the
// round trip of its image through a databank.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/CollisionMesh/CollisionMesh.h"
#include "3DEngine/Tests/SceneTestSupport.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "TestKit/Sources/CollisionMeshWriter.h"
#include "TestKit/Sources/ConsoleGeometryWriter.h"

namespace VYN::TEST {
namespace {

using M3D::CM_EDGE;
using M3D::COLLISION_MESH;

std::unique_ptr<COLLISION_MESH> LoadMesh(const std::vector<uint8_t>& body, int32_t version, bool* read = nullptr) {
  auto mesh = std::make_unique<COLLISION_MESH>(COLLISION_MESH::GetClassDescriptor(), nullptr);
  std::vector<uint8_t> copy = body;
  KCORE::MEM_STREAM stream(copy.empty() ? nullptr : copy.data(), static_cast<int32_t>(copy.size()));
  const bool ok = mesh->ReadChunkBody(stream, version);
  if (read != nullptr) *read = ok;
  return mesh;
}

// One wall along z = 100 from x = 0 to x = 200, walkable side z < 100
// (normal (0, -1)), a floor at height 5 over the whole grid, cells of 50
// from (-50, -50) to (250, 250).
COLMESH_DATA OneWall() {
  COLMESH_DATA d;
  d.AddWall({0, 100, 200, 100}, -1.0f);
  d.AddFloorQuad(-50, -50, 250, 250, 5.0f);
  d.BuildGrid(50.0f, -50, -50, 250, 250);
  // Version 4 keeps floors only in cells with an edge: give every cell one.
  for (COLMESH_CELL& cell : d.cells)
    if (cell.edges.empty()) cell.edges.push_back(0);
  return d;
}

TEST(CollisionMeshTest, InsideIsInclusiveOnBothBounds) {
  const auto mesh = LoadMesh(ColMeshBody(OneWall(), 4), 4);
  const struct {
    float x, z;
    bool inside;
  } cases[] = {{-50, -50, true}, {250, 250, true}, {-50, 250, true}, {100, 100, true},
               {250.01f, 0, false}, {0, -50.01f, false}, {-51, 260, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(mesh->IsInside(VECTOR(c.x, 7, c.z)), c.inside) << c.x << "," << c.z;
    EXPECT_EQ(mesh->IsInside2D(POINT2D(c.x, c.z)), c.inside) << c.x << "," << c.z;
  }
}

TEST(CollisionMeshTest, FloorHeightsComeOnlyFromVersionFourTriangles) {
  const struct {
    int32_t version;
    int32_t mode;
    bool floor;
  } cases[] = {{1, 2, false}, {2, 2, false}, {3, 2, false}, {4, 1, false}, {4, 0, false}, {4, 2, true}};
  for (const auto& c : cases) {
    COLMESH_DATA d = OneWall();
    d.floorMode = c.mode;
    d.flatHeight = 7.0f;
    if (c.mode != 2)
      for (COLMESH_CELL& cell : d.cells) cell.floors.clear();  // without triangles no list can name one
    bool read = false;
    const auto mesh = LoadMesh(ColMeshBody(d, c.version), c.version, &read);
    ASSERT_TRUE(read) << "version " << c.version;
    EXPECT_EQ(mesh->GetLoadedVersion(), c.version);
    EXPECT_EQ(mesh->GetEdgeCount(), 1);
    EXPECT_EQ(mesh->GetGridWidth(), 6);
    float height = -1.0f;
    EXPECT_EQ(mesh->GetFloorHeight(VECTOR(30, 20, 40), height), c.floor) << "version " << c.version << " mode " << c.mode;
    if (c.floor) EXPECT_FLOAT_EQ(height, 5.0f);
    if (c.version == 4 && c.mode == 1) EXPECT_FLOAT_EQ(mesh->GetFlatFloorHeight(), 7.0f) << "stored, not used";
    if (c.version < 4) EXPECT_EQ(mesh->GetFloorMode(), 2);
    EXPECT_EQ(mesh->GetEdges()[0].endFlagA, 0);
  }
  // On the bounds' maximum the cell is the last one, not one past it.
  const auto mesh = LoadMesh(ColMeshBody(OneWall(), 4), 4);
  float height = 0.0f;
  EXPECT_TRUE(mesh->GetFloorHeight(VECTOR(250, 30, 250), height));
  EXPECT_FALSE(mesh->GetFloorHeight(VECTOR(251, 30, 250), height));
}

TEST(CollisionMeshTest, SlopedFloorGivesThePlaneHeightAndTheFirstTriangleWins) {
  COLMESH_DATA d;
  d.AddWall({0, 0, 10, 0});
  d.AddFloorTriangle(VECTOR(0, 0, 0), VECTOR(100, 50, 0), VECTOR(0, 0, 100));  // rises along x
  d.AddFloorTriangle(VECTOR(0, 20, 0), VECTOR(100, 20, 0), VECTOR(0, 20, 100));
  d.BuildGrid(200.0f, 0, 0, 200, 200);
  const auto mesh = LoadMesh(ColMeshBody(d, 4), 4);
  float height = 0.0f;
  ASSERT_TRUE(mesh->GetFloorHeight(VECTOR(40, 0, 10), height));
  EXPECT_NEAR(height, 20.0f, 1e-4f);
  ASSERT_FALSE(mesh->GetFloorHeight(VECTOR(90, 0, 90), height)) << "outside both triangles";
}

// Over each cell the first triangle of its list that holds the point gives
// the floor, in the list's order whatever the triangles' own order; a cell
// listing none has no floor. Three flat triangles, told apart by their
// heights: two over the whole of two cells of 100 (heights 1 and 2) and a
// small one in the first cell's corner (height 3). A chunk read again over
// the mesh brings its own lists.
TEST(CollisionMeshTest, TheFloorIsTheFirstTriangleOfTheCellListHoldingThePoint) {
  const auto meshWith = [](const std::vector<int32_t>& first, const std::vector<int32_t>& second) {
    COLMESH_DATA d;
    d.AddWall({0, 0, 10, 0});
    d.AddFloorTriangle(VECTOR(-10, 1, -10), VECTOR(500, 1, -10), VECTOR(-10, 1, 500));
    d.AddFloorTriangle(VECTOR(-10, 2, -10), VECTOR(500, 2, -10), VECTOR(-10, 2, 500));
    d.AddFloorTriangle(VECTOR(0, 3, 0), VECTOR(30, 3, 0), VECTOR(0, 3, 30));
    d.BuildGrid(100.0f, 0, 0, 200, 100);
    EXPECT_EQ(d.cells.size(), 2u);
    for (COLMESH_CELL& cell : d.cells) cell.edges = {0};
    d.cells[0].floors = first;
    d.cells[1].floors = second;
    return d;
  };
  const struct {
    const char* name;
    std::vector<int32_t> first, second;
    float x, z;
    bool found;
    float height;
  } cases[] = {
      {"the corner triangle listed first", {2, 1, 0}, {0, 1}, 10, 10, true, 3},
      {"past the corner triangle, the next listed", {2, 1, 0}, {0, 1}, 50, 50, true, 2},
      {"the second cell's first", {2, 1, 0}, {0, 1}, 150, 50, true, 1},
      {"the list's order, not the triangles'", {1, 2}, {1, 0}, 10, 10, true, 2},
      {"only the corner triangle, missed", {2}, {0}, 50, 50, false, 0},
      {"the last of three", {2, 2, 0}, {1}, 60, 20, true, 1},
      {"a cell listing none", {2, 1, 0}, {}, 150, 50, false, 0},
  };
  const auto mesh = LoadMesh(ColMeshBody(meshWith({0}, {0}), 4), 4);
  for (const auto& c : cases) {
    // Read over the mesh of the case before: each case's lists stand alone.
    std::vector<uint8_t> body = ColMeshBody(meshWith(c.first, c.second), 4);
    KCORE::MEM_STREAM stream(body.data(), static_cast<int32_t>(body.size()));
    ASSERT_TRUE(mesh->ReadChunkBody(stream, 4)) << c.name;
    float height = -7.0f;
    EXPECT_EQ(mesh->GetFloorHeight(VECTOR(c.x, 40, c.z), height), c.found) << c.name;
    EXPECT_EQ(height, c.found ? c.height : -7.0f) << c.name;
  }
}

// The floor a point finds is the one the first triangle of its cell's list
// holding it gives (TriangleHeight, in the list's order), at every point of
// a fine lattice over meshes whose cells list triangles that reach them
// and triangles that do not: flat and sloped quads, a fan round a point, a
// thin triangle and a steep one, the lattice running along their sides and
// the cells' borders, at heights near the floors and far above and below
// them (where the test's rounding grows with the height).
TEST(CollisionMeshTest, EveryPointFindsTheFloorOfTheFirstTriangleOfItsCellHoldingIt) {
  const auto fan = [] {
    COLMESH_DATA d;
    const VECTOR centre(130, 10, 90);
    for (int k = 0; k < 7; ++k) {
      const float a0 = 0.9f * float(k), a1 = 0.9f * float(k + 1);
      d.AddFloorTriangle(centre, VECTOR(130 + 200 * std::cos(a0), 10 + float(k), 90 + 200 * std::sin(a0)),
                         VECTOR(130 + 200 * std::cos(a1), 10 + float(k + 1), 90 + 200 * std::sin(a1)));
    }
    return d;
  };
  const auto slopes = [] {
    COLMESH_DATA d;
    d.AddFloorTriangle(VECTOR(0, 0, 0), VECTOR(250, 40, 0), VECTOR(250, 90, 250));
    d.AddFloorTriangle(VECTOR(0, 0, 0), VECTOR(250, 90, 250), VECTOR(0, 50, 250));
    d.AddFloorTriangle(VECTOR(100, 0, 100), VECTOR(100.5f, 0, 240), VECTOR(101, 0, 100));  // thin
    d.AddFloorTriangle(VECTOR(20, 0, 20), VECTOR(30, 300, 25), VECTOR(60, 0, 40));          // steep
    d.AddFloorQuad(-100, -100, 350, 350, -20.0f);
    return d;
  };
  const struct {
    const char* name;
    COLMESH_DATA (*make)();
  } meshes[] = {{"fan", +fan}, {"slopes", +slopes}};
  for (const auto& m : meshes) {
    COLMESH_DATA d = m.make();
    d.AddWall({0, 0, 10, 0});
    d.BuildGrid(50.0f, 0, 0, 250, 250);
    for (COLMESH_CELL& cell : d.cells) cell.edges = {0};
    const auto mesh = LoadMesh(ColMeshBody(d, 4), 4);
    ASSERT_TRUE(mesh->HasGrid()) << m.name;
    int32_t found = 0;
    for (float y : {33.0f, 4e6f, -2.5e8f, 1e12f, std::nanf("")})
      for (float x = 0.0f; x <= 250.0f; x += 2.5f)
        for (float z = 0.0f; z <= 250.0f; z += 2.5f) {
          const VECTOR p(x, y, z);
          bool expected = false;
          float expectedHeight = -7.0f;
          const M3D::CM_SECTOR* sector = mesh->GetSector(mesh->ColumnOf(x), mesh->RowOf(z));
          for (int32_t index : sector->floors)
            if (mesh->TriangleHeight(index, p, expectedHeight)) {
              expected = true;
              break;
            }
          float height = -7.0f;
          ASSERT_EQ(mesh->GetFloorHeight(p, height), expected) << m.name << " at " << x << ", " << y << ", " << z;
          EXPECT_EQ(height, expectedHeight) << m.name << " at " << x << ", " << y << ", " << z;
          found += expected ? 1 : 0;
        }
    EXPECT_GT(found, 0) << m.name;
  }
}

// The first and last cells of a row or column answer for the points beyond
// the grid up to the mesh's bounds: a triangle lying out there, listed by
// the last cell, holds them. Two cells of 100 over x 0 to 200, z 0 to 100,
// the bounds reaching x 400 and z 300; the last cell lists a triangle
// beyond the grid's rows (height 5), one beyond its columns (height 6) and
// a floor under everything (height 1).
TEST(CollisionMeshTest, TrianglesBeyondTheGridAreFoundFromTheLastCells) {
  COLMESH_DATA d;
  d.AddWall({0, 0, 10, 0});
  d.AddFloorTriangle(VECTOR(110, 5, 150), VECTOR(700, 5, 150), VECTOR(110, 5, 740));
  d.AddFloorTriangle(VECTOR(250, 6, -50), VECTOR(840, 6, -50), VECTOR(250, 6, 540));
  d.AddFloorTriangle(VECTOR(-10, 1, -10), VECTOR(900, 1, -10), VECTOR(-10, 1, 900));
  d.BuildGrid(100.0f, 0, 0, 200, 100);
  ASSERT_EQ(d.cells.size(), 2u);
  d.maxX = 400.0f;
  d.maxZ = 300.0f;
  for (COLMESH_CELL& cell : d.cells) cell.edges = {0};
  d.cells[0].floors = {2};
  d.cells[1].floors = {0, 1, 2};
  const auto mesh = LoadMesh(ColMeshBody(d, 4), 4);
  const struct {
    float x, z, height;
  } cases[] = {{150, 200, 5}, {300, 50, 6}, {300, 200, 5}, {150, 50, 1}, {50, 50, 1}, {50, 200, 1}};
  for (const auto& c : cases) {
    float height = 0.0f;
    ASSERT_TRUE(mesh->GetFloorHeight(VECTOR(c.x, 20, c.z), height)) << c.x << ", " << c.z;
    EXPECT_EQ(height, c.height) << c.x << ", " << c.z;
  }
}

// Far above the floors the height test's rounding grows with the height: a
// point there finds what the whole list of its cell gives, even a triangle
// that holds no point of the cell near the floors. The last cells of a grid
// of 100 over x and z 0 to 400 list a slope beyond x = 540 (rising 1.05 a
// unit along x), which the test at a height of 3.3e9 finds at x 363.75.
TEST(CollisionMeshTest, APointFarAboveTheFloorsIsTestedAgainstItsCellsWholeList) {
  COLMESH_DATA d;
  d.AddWall({0, 0, 10, 0});
  d.AddFloorTriangle(VECTOR(540, 0, -3000), VECTOR(4540, 4200, -3000), VECTOR(540, 0, 3000));
  d.BuildGrid(100.0f, 0, 0, 400, 400);
  for (COLMESH_CELL& cell : d.cells) {
    cell.edges = {0};
    cell.floors = {0};
  }
  const auto mesh = LoadMesh(ColMeshBody(d, 4), 4);
  for (float z : {0.0f, 7.5f, 15.0f}) {
    const VECTOR p(363.75f, 3.3e9f, z);
    float expected = 0.0f, height = 0.0f;
    const bool held = mesh->TriangleHeight(0, p, expected);
    EXPECT_EQ(mesh->GetFloorHeight(p, height), held) << z;
    EXPECT_EQ(height, expected) << z;
  }
  float near = 0.0f;
  EXPECT_FALSE(mesh->GetFloorHeight(VECTOR(363.75f, 30.0f, 0.0f), near)) << "near the floors nothing holds it";
}

// Every cell's wall and floor lists, as the per-frame queries read them,
// hold its sector's edges (with their ends and normals) and floor
// triangles, in the sector's order; a cell without a sector has none.
void ExpectCellListsFollowSectors(const COLLISION_MESH& mesh, const char* how) {
  SCOPED_TRACE(how);
  ASSERT_TRUE(mesh.HasGrid());
  for (int32_t row = 0; row < mesh.GetGridHeight(); ++row)
    for (int32_t column = 0; column < mesh.GetGridWidth(); ++column) {
      SCOPED_TRACE("cell " + std::to_string(column) + ", " + std::to_string(row));
      const M3D::CM_SECTOR* sector = mesh.GetSector(column, row);
      const auto walls = mesh.GetCellWalls(column, row);
      const auto floors = mesh.GetCellFloors(column, row);
      const std::vector<int32_t> noList;
      const std::vector<int32_t>& edges = sector != nullptr ? sector->edges : noList;
      const std::vector<int32_t>& triangles = sector != nullptr ? sector->floors : noList;
      ASSERT_EQ(walls.size(), edges.size());
      for (size_t k = 0; k < walls.size(); ++k) {
        const CM_EDGE& edge = mesh.GetEdges()[size_t(edges[k])];
        EXPECT_EQ(walls[k].edge, edges[k]);
        EXPECT_EQ(walls[k].a.x, mesh.GetVertices()[size_t(edge.vertexA)].x);
        EXPECT_EQ(walls[k].a.y, mesh.GetVertices()[size_t(edge.vertexA)].y);
        EXPECT_EQ(walls[k].b.x, mesh.GetVertices()[size_t(edge.vertexB)].x);
        EXPECT_EQ(walls[k].b.y, mesh.GetVertices()[size_t(edge.vertexB)].y);
        EXPECT_EQ(walls[k].normal.x, mesh.GetNormals()[size_t(edges[k])].x);
        EXPECT_EQ(walls[k].normal.y, mesh.GetNormals()[size_t(edges[k])].y);
      }
      EXPECT_EQ(std::vector<int32_t>(floors.begin(), floors.end()), triangles);
    }
}

// Two walls, one of them over several cells, a floor, and cells without an
// edge left without a sector.
COLMESH_DATA TwoWallsWithEmptyCells() {
  COLMESH_DATA d;
  d.AddWall({0, 100, 200, 100}, -1.0f);
  d.AddWall({0, 0, 0, 80}, 1.0f, true, false);
  d.AddFloorQuad(-50, -50, 250, 250, 5.0f);
  d.BuildGrid(50.0f, -50, -50, 250, 250);
  return d;
}

TEST(CollisionMeshTest, TheCellListsFollowTheSectorsOfEveryVersion) {
  for (int32_t version = 1; version <= 4; ++version) {
    bool read = false;
    const auto mesh = LoadMesh(ColMeshBody(TwoWallsWithEmptyCells(), version), version, &read);
    ASSERT_TRUE(read) << "version " << version;
    ExpectCellListsFollowSectors(*mesh, ("version " + std::to_string(version)).c_str());
  }
  // A chunk read again over a mesh replaces its lists.
  const auto mesh = LoadMesh(ColMeshBody(TwoWallsWithEmptyCells(), 4), 4);
  std::vector<uint8_t> body = ColMeshBody(OneWall(), 4);
  KCORE::MEM_STREAM stream(body.data(), static_cast<int32_t>(body.size()));
  ASSERT_TRUE(mesh->ReadChunkBody(stream, 4));
  ExpectCellListsFollowSectors(*mesh, "read again");
}

struct MOVE_CASE {
  const char* name;
  VECTOR s, t;
  float side, travel;
  int32_t answer;
  float x, z;  // the end afterwards
};

TEST(CollisionMeshTest, ResolveMoveAnswersEachWayAWallCanTurnAMove) {
  const float r = std::sqrt(20.0f * 20.0f + 100.0f * 100.0f);
  const float k = std::sqrt(r * r - 2500.0f);
  const float w = std::sqrt(20.0f * 20.0f + 50.0f * 50.0f);
  const MOVE_CASE cases[] = {
      {"crossing within the travel slides along the wall", {100, 0, 50}, {120, 0, 150}, 1, r, 0, 100 + k, 100},
      {"the other side turns the other way", {100, 0, 50}, {120, 0, 150}, -1, r, 0, 100 - k, 100},
      {"a short travel stops on the crossing", {100, 0, 50}, {120, 0, 150}, 1, 30, 0, 110, 100},
      {"past a wall end: a step towards the corner", {180, 0, 50}, {200, 0, 150}, 1, r, 1, 180 + 20 * r / w,
       50 + 50 * r / w},
      {"from the back side nothing blocks", {100, 0, 150}, {120, 0, 50}, 1, r, 2, 120, 50},
      {"a touch slides |m| - 1 along the wall", {50, 0, 100}, {150, 0, 100}, 1, 100, 1, 149, 100},
      {"ending just short of the wall still crosses", {100, 0, 50}, {100, 0, 99.96f}, 1, 49.96f, 0, 100, 100},
      {"ending short of the window does not", {100, 0, 50}, {100, 0, 99.9f}, 1, 49.9f, 2, 100, 99.9f},
      {"a move of no length is not blocked", {100, 0, 100}, {100, 0, 100}, 1, 0, 2, 100, 100},
  };
  for (const MOVE_CASE& c : cases) {
    const auto mesh = LoadMesh(ColMeshBody(OneWall(), 4), 4);
    VECTOR end = c.t;
    end.y = 33.0f;
    int32_t state = 1;
    float travel = c.travel;
    EXPECT_EQ(mesh->ResolveMove(c.s, end, c.side, state, travel), c.answer) << c.name;
    EXPECT_NEAR(end.x, c.x, 1e-3f) << c.name;
    EXPECT_NEAR(end.z, c.z, 1e-3f) << c.name;
    EXPECT_FLOAT_EQ(end.y, 33.0f) << c.name << ": the height is never touched";
  }
}

TEST(CollisionMeshTest, UsedEdgesAndMarkedSectorsAreLeftOut) {
  const auto mesh = LoadMesh(ColMeshBody(OneWall(), 4), 4);
  const VECTOR s(100, 0, 50);
  VECTOR end(120, 0, 150);
  int32_t state = 1;
  float travel = std::sqrt(20.0f * 20.0f + 100.0f * 100.0f);
  ASSERT_EQ(mesh->ResolveMove(s, end, 1, state, travel), 0);
  EXPECT_EQ(mesh->GetEdges()[0].used, 1);
  end = VECTOR(120, 0, 150);
  EXPECT_EQ(mesh->ResolveMove(s, end, 1, state, travel), 2) << "an edge answers once per series";
  mesh->ResetEdgeFlags(VECTOR(100, 0, 100), 10.0f);
  EXPECT_EQ(mesh->GetEdges()[0].used, 0);

  mesh->MarkSectors(KCORE::AABB(-100, -100, -100, 300, 300, 300));
  end = VECTOR(120, 0, 150);
  EXPECT_EQ(mesh->ResolveMove(s, end, 1, state, travel), 2) << "marked sectors are skipped";
  float height = 0.0f;
  EXPECT_TRUE(mesh->GetFloorHeight(VECTOR(30, 20, 40), height)) << "but still answer the floor";
  mesh->UnmarkSectors();
  EXPECT_EQ(mesh->ResolveMove(s, end, 1, state, travel), 0);
}

TEST(CollisionMeshTest, CollinearTableAndClassification) {
  const POINT2D vertices[2] = {POINT2D(0, 0), POINT2D(10, 0)};
  CM_EDGE edge;
  edge.vertexA = 0;
  edge.vertexB = 1;
  const struct {
    float s, t;
    int32_t answer;
    float contact;
  } cases[] = {
      {-5, -0.3f, 1, 0},  // forward, edge ahead, reaching into the 0.41 margin: its low end
      {-5, -0.5f, 0, 0},  // forward, stopping short of it
      {5, 8, 1, 5},       // forward from on the edge: the start
      {10.3f, 12, 1, 10.3f},
      {10.5f, 12, 0, 0},  // forward from beyond its high end
      {0.3f, -5, 1, 0.3f},  // backward, leaving past the low end: the start
      {-0.5f, -5, 0, 0},
      {8, 3, 1, 10},  // backward along it: its high end
  };
  for (const auto& c : cases) {
    POINT2D contact(-99, -99);
    EXPECT_EQ(edge.IntersectMove(VECTOR(c.s, 0, 0), VECTOR(c.t, 0, 0), vertices, contact), c.answer)
        << c.s << " -> " << c.t;
    if (c.answer == 1) EXPECT_FLOAT_EQ(contact.x, c.contact) << c.s << " -> " << c.t;
  }
  POINT2D contact;
  EXPECT_EQ(edge.IntersectMove(VECTOR(5, 0, -5), VECTOR(5, 0, 5), vertices, contact), 2);
  EXPECT_FLOAT_EQ(contact.x, 5.0f);
  EXPECT_EQ(edge.IntersectMove(VECTOR(5, 0, 3), VECTOR(8, 0, 3), vertices, contact), 0) << "parallel, apart";
  const POINT2D nothing[2] = {POINT2D(4, 0), POINT2D(4, 0)};
  EXPECT_EQ(edge.IntersectMove(VECTOR(4, 0, -5), VECTOR(4, 0, 5), nothing, contact), 0) << "an edge of no length";

  const struct {
    float x;
    int32_t where;
  } along[] = {{-0.1f, 0}, {-0.05f, 2}, {5, 2}, {10.05f, 2}, {10.1f, 1}};
  for (const auto& c : along) EXPECT_EQ(edge.ClassifyPoint(POINT2D(c.x, 0), vertices), c.where) << c.x;
  const POINT2D a(0, 10), b(0, 0);  // z dominant, a above b
  EXPECT_EQ(edge.ClassifyPoint(POINT2D(0, 10.2f), vertices, &a, &b), 0);
  EXPECT_EQ(edge.ClassifyPoint(POINT2D(0, -0.2f), vertices, &a, &b), 1);
}

TEST(CollisionMeshTest, BrokenChunksLeaveTheMeshEmpty) {
  const std::vector<uint8_t> good = ColMeshBody(OneWall(), 4);
  auto expectEmpty = [](const COLLISION_MESH& mesh, const char* what) {
    EXPECT_EQ(mesh.GetEdgeCount(), 0) << what;
    EXPECT_EQ(mesh.GetVertexCount(), 0) << what;
    EXPECT_FALSE(mesh.HasGrid()) << what;
  };
  for (size_t cut : {size_t(0), size_t(5), size_t(30), good.size() / 2, good.size() - 1}) {
    bool read = true;
    const auto mesh = LoadMesh(std::vector<uint8_t>(good.begin(), good.begin() + long(cut)), 4, &read);
    EXPECT_FALSE(read) << "cut at " << cut;
    expectEmpty(*mesh, "cut");
  }
  struct BREAK {
    const char* name;
    void (*apply)(COLMESH_DATA&);
  } breaks[] = {
      {"an edge naming a missing vertex", [](COLMESH_DATA& d) { d.edges[0].b = 7; }},
      {"a cell naming a missing edge", [](COLMESH_DATA& d) { d.cells[3].edges.push_back(4); }},
      {"a cell naming a missing floor", [](COLMESH_DATA& d) { d.cells[3].floors.push_back(9); }},
      {"a triangle naming a missing corner",
       [](COLMESH_DATA& d) {
         d.triangles[0] = 40;
       }},
      {"a cell size of zero", [](COLMESH_DATA& d) { d.cellSize = 0.0f; }},
      {"a cell size that is not finite", [](COLMESH_DATA& d) { d.cellSize = INFINITY; }},
      {"a negative width", [](COLMESH_DATA& d) { d.width = -6; }},
  };
  for (const BREAK& b : breaks) {
    COLMESH_DATA d = OneWall();
    b.apply(d);
    bool read = true;
    const auto mesh = LoadMesh(ColMeshBody(d, 4), 4, &read);
    EXPECT_FALSE(read) << b.name;
    expectEmpty(*mesh, b.name);
    VECTOR end(120, 0, 150);
    int32_t state = 1;
    float travel = 100.0f;
    EXPECT_EQ(mesh->ResolveMove(VECTOR(100, 0, 50), end, 1, state, travel), 2) << b.name;
  }
  // A count far beyond the data is refused before anything is allocated.
  std::vector<uint8_t> huge = good;
  const int32_t big = 0x7FFFFFF0;
  std::memcpy(huge.data() + 8, &big, 4);
  bool read = true;
  const auto mesh = LoadMesh(huge, 4, &read);
  EXPECT_FALSE(read);
  expectEmpty(*mesh, "huge count");
}

class COLMESH_IMAGE_LOG : public KRN::I_OUTPUT {
 public:
  COLMESH_IMAGE_LOG() { RegisterOutput(this); }
  ~COLMESH_IMAGE_LOG() { UnregisterOutput(this); }
  void Output(const char* text, int32_t) override { lines.emplace_back(text); }
  int32_t Count(const std::string& part) const {
    int32_t n = 0;
    for (const std::string& line : lines) n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
  }
  std::vector<std::string> lines;
};

// A small damaged image: one count at the largest the mesh takes (2^24)
// while its array's slot names a 16-byte block. The image is refused with a
// warning before any array is sized for the count: nothing is allocated for
// it and the mesh stays empty.
TEST(CollisionMeshTest, AnImageWhoseCountExceedsItsBlockIsRefusedBeforeSizingAnything) {
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, COLLISION_MESH::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  struct CASE {
    const char* name;
    uint32_t countOffset;
  };
  const CASE cases[] = {{"vertices", 44}, {"edges", 48}, {"floor triangles", 52}, {"floor vertices", 56}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> image(COLLISION_MESH::IMAGE_SIZE + 16, 0);
    // Every array slot names the block after the object.
    for (uint32_t slot : {24u, 28u, 32u, 36u, 40u}) {
      const uint32_t at = COLLISION_MESH::IMAGE_SIZE;
      std::memcpy(image.data() + slot, &at, 4);
    }
    const int32_t count = COLLISION_MESH::MAX_ENTRIES;
    std::memcpy(image.data() + c.countOffset, &count, 4);
    IMAGE_BYTES_CONTEXT context(image);
    auto mesh = std::make_unique<COLLISION_MESH>(COLLISION_MESH::GetClassDescriptor(), nullptr);
    COLMESH_IMAGE_LOG log;
    ASSERT_TRUE(layout->Decode(static_cast<KCOM::COMMUNICATOR*>(mesh.get()), image.data(),
                               uint32_t(image.size()), &context));
    EXPECT_EQ(log.Count("COLLISION_MESH"), 1);
    EXPECT_EQ(mesh->GetVertexCount() + mesh->GetEdgeCount() + mesh->GetFloorTriangleCount() +
                  mesh->GetFloorVertexCount(),
              0);
    EXPECT_LE(mesh->GetVertices().capacity() + mesh->GetNormals().capacity() + mesh->GetEdges().capacity() +
                  mesh->GetFloorTriangles().capacity() + mesh->GetFloorVertices().capacity(),
              16u);
  }
}

TEST(CollisionMeshTest, AGridWithoutCellsAnswersFreeAndNoFloor) {
  COLMESH_DATA d = OneWall();
  d.width = 0;
  d.cells.clear();
  bool read = false;
  const auto mesh = LoadMesh(ColMeshBody(d, 4), 4, &read);
  ASSERT_TRUE(read);
  VECTOR end(120, 0, 150);
  int32_t state = 1;
  float travel = 200.0f;
  EXPECT_EQ(mesh->ResolveMove(VECTOR(100, 0, 50), end, 1, state, travel), 2);
  float height = 0.0f;
  EXPECT_FALSE(mesh->GetFloorHeight(VECTOR(30, 20, 40), height));
  mesh->MarkSectors(KCORE::AABB(0, 0, 0, 10, 10, 10));
  mesh->ResetEdgeFlags(VECTOR(0, 0, 0), 50.0f);
}

using CollisionMeshImageTest = DATABANK_FIXTURE<SceneTest>;

TEST_F(CollisionMeshImageTest, AMeshRoundTripsThroughADatabank) {
  COLLISION_MESH::GetClassDescriptor()->Init();
  KCOM::SetClassIdTableEntry(COLLISION_MESH::GetClassDescriptor());
  DATABANK_WRITER writer;
  COLMESH_DATA d = OneWall();
  d.AddWall({0, 0, 0, 80}, 1.0f, true, false);
  d.BuildGrid(50.0f, -50, -50, 250, 250);
  for (COLMESH_CELL& cell : d.cells)
    if (cell.edges.empty()) cell.edges.push_back(0);
  {
    const auto mesh = LoadMesh(ColMeshBody(d, 4), 4);
    mesh->MarkSectors(KCORE::AABB(0, 0, 0, 1, 1, 1));
    ASSERT_GE(writer.AddObject(COLLISION_MESH::CLASS_ID, 61, mesh.get()), 0);
  }
  COM_INSTANCE held(Handle(COLLISION_MESH::CLASS_ID, 61));
  writer.StoreIn(*m_database, 3);
  COM_INSTANCE bank(COM_ID(DATABANK_WRITER::DATA_BANK_CLASS, 3));
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  auto* mesh = Live<COLLISION_MESH>(COLLISION_MESH::CLASS_ID, 61);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->GetLoadedVersion(), 4);
  EXPECT_EQ(mesh->GetEdgeCount(), 2);
  EXPECT_EQ(mesh->GetVertexCount(), 4);
  EXPECT_EQ(mesh->GetFloorTriangleCount(), 2);
  EXPECT_EQ(mesh->GetEdges()[1].endFlagA, 1);
  EXPECT_EQ(mesh->GetGridWidth(), 6);
  EXPECT_EQ(mesh->GetGridHeight(), 6);
  EXPECT_FLOAT_EQ(mesh->GetNormals()[1].x, -1.0f);
  EXPECT_EQ(mesh->GetSector(1, 1)->flags & M3D::CM_SECTOR::FLAG_MARKED, 1) << "sector flags are kept";
  ExpectCellListsFollowSectors(*mesh, "from the image");
  float height = 0.0f;
  ASSERT_TRUE(mesh->GetFloorHeight(VECTOR(30, 20, 40), height));
  EXPECT_FLOAT_EQ(height, 5.0f);
  mesh->UnmarkSectors();
  VECTOR end(120, 0, 150);
  int32_t state = 1;
  float travel = std::sqrt(20.0f * 20.0f + 100.0f * 100.0f);
  EXPECT_EQ(mesh->ResolveMove(VECTOR(100, 0, 50), end, 1, state, travel), 0);
  held.Clear();
  KCOM::ClearClassIdTableEntry(COLLISION_MESH::GetClassDescriptor());
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, COLLISION_MESH::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), 104u);
}

}  // namespace
}  // namespace VYN::TEST
