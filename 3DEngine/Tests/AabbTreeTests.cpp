/*
 * Checks ray casts, vertical probes and stream reading of the AABB tree on data whose answers can
 * be worked out by hand. TREE_BUILDER lays triangles into cells, and the test kit turns the result
 * into each stored form, so that the same expectations run against all of them. Damaged streams
 * must leave an empty tree, and a larger grid is compared with a plain loop over its triangles.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/MeshGroup/AabbTree.h"
#include "KernelCom/Sources/ComBasis/RayCastParameters.h"
#include "KernelCore/Sources/Math/IntersectionRays.h"
#include "KernelCore/Sources/Math/Ray.h"
#include "KernelCore/Sources/Math/VerticalRay.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "TestKit/Sources/AabbTreeWriter.h"

namespace VYN {
namespace {

using TEST::TREE_CELL_DATA;
using TEST::TREE_DATA;
using TEST::TREE_FORM;

constexpr TREE_FORM ALL_FORMS[] = {TREE_FORM::SHORT_INDICES, TREE_FORM::INT_INDICES, TREE_FORM::CURRENT_PLAIN,
                                   TREE_FORM::CURRENT_COMPRESSED};

// Builds trees of horizontal triangles over the origin: a floor at height h
// faces up (+y), a ceiling faces down. Each triangle takes three vertices of
// its own; tag moves the first corner so that hits can be told apart.
class TREE_BUILDER {
 public:
  // A new cell; its position.
  int32_t Cell() {
    m_tree.cells.emplace_back();
    return static_cast<int32_t>(m_tree.cells.size() - 1);
  }
  // The tag moves the first two corners outwards, so the triangle still covers x = z = 0 and its
  // first corner reads -1 - tag: 0.5 gives -1.5. This corner order makes the normal point to +y.
  void Floor(int32_t cell, float h, float tag = 0.0f) { Add(cell, {-1 - tag, h, -1}, {-1 - tag, h, 1}, {1, h, 0}); }
  void Ceiling(int32_t cell, float h) { Add(cell, {-1, h, -1}, {1, h, 0}, {-1, h, 1}); }
  // The same floor with its corners rotated (the same plane and facing).
  void FloorRotated(int32_t cell, float h) { Add(cell, {-1, h, 1}, {1, h, 0}, {-1, h, -1}); }
  void Children(int32_t cell, int32_t a, int32_t b, uint8_t byte = 0) {
    m_tree.cells[size_t(cell)].children[0] = a;
    m_tree.cells[size_t(cell)].children[1] = b;
    m_tree.cells[size_t(cell)].childrenByte = byte;
  }
  TREE_DATA Done() {
    // Boxes are fitted only here, so every triangle and child link must be in place first. The
    // result is a copy.
    TEST::FitBoxes(m_tree);
    return m_tree;
  }

 private:
  void Add(int32_t cell, VECTOR a, VECTOR b, VECTOR c) {
    for (const VECTOR& v : {a, b, c}) {
      // Taken before the push, the size is the index the new vertex will get. Indices count over
      // the whole tree, not by cell.
      m_tree.cells[size_t(cell)].indices.push_back(static_cast<uint32_t>(m_tree.vertices.size()));
      m_tree.vertices.push_back(v);
    }
  }
  TREE_DATA m_tree;
};

const char* FormName(TREE_FORM form) {
  switch (form) {
    case TREE_FORM::SHORT_INDICES: return "short";
    case TREE_FORM::INT_INDICES: return "int";
    case TREE_FORM::CURRENT_PLAIN: return "plain";
    default: return "compressed";
  }
}

struct RAY_CASE {
  const char* name;
  TREE_DATA tree;
  float presetBest;
  bool wantHit;
  // Checked without a hit too, where it equals presetBest: a miss must not touch the distance.
  float wantDistance;
  // The first corner's x of the triangle that must be the hit.
  float wantCornerX;
};

// The test's ray starts at y = 10 and points straight down, so a triangle at height h lies at
// distance 10 - h.
std::vector<RAY_CASE> RayCases() {
  std::vector<RAY_CASE> cases;
  {
    TREE_BUILDER b;
    const int32_t root = b.Cell();
    // Both lie at distance 5. The rotated copy's first corner is at x = -1, so -1.5 proves that
    // the earlier triangle was kept.
    b.Floor(root, 5.0f, 0.5f);
    b.FloorRotated(root, 5.0f);
    cases.push_back({"equal distances keep the first", b.Done(), RAY_CAST_PARAMETERS::NO_HIT, true, 5.0f, -1.5f});
  }
  {
    TREE_BUILDER b;
    const int32_t root = b.Cell();
    // The ceiling is nearer, at distance 3, but turns its back to the ray; the floor at distance 7
    // must win.
    b.Ceiling(root, 7.0f);
    b.Floor(root, 3.0f, 0.5f);
    cases.push_back({"back faces never hit", b.Done(), RAY_CAST_PARAMETERS::NO_HIT, true, 7.0f, -1.5f});
  }
  {
    TREE_BUILDER b;
    const int32_t root = b.Cell();
    b.Ceiling(root, 5.0f);
    cases.push_back({"only a back face", b.Done(), RAY_CAST_PARAMETERS::NO_HIT, false, RAY_CAST_PARAMETERS::NO_HIT, 0});
  }
  {
    TREE_BUILDER b;
    const int32_t root = b.Cell(), a = b.Cell(), c = b.Cell();
    b.Floor(a, 5.0f);
    b.Floor(c, 6.0f);
    // The links are there, yet with this byte the floors at distances 5 and 4 must stay unfound.
    b.Children(root, a, c, 2);
    cases.push_back({"a has-children byte of 2 means none", b.Done(), RAY_CAST_PARAMETERS::NO_HIT, false,
                     RAY_CAST_PARAMETERS::NO_HIT, 0});
  }
  {
    TREE_BUILDER b;
    const int32_t root = b.Cell(), a = b.Cell(), c = b.Cell();
    // The children's floors are nearer, at distances 2 and 1, but the root's own hit at 5 must end
    // the walk before them.
    b.Floor(root, 5.0f, 0.5f);
    b.Floor(a, 8.0f);
    b.Floor(c, 9.0f);
    b.Children(root, a, c);
    cases.push_back({"no descent below an accepted hit", b.Done(), RAY_CAST_PARAMETERS::NO_HIT, true, 5.0f, -1.5f});
  }
  {
    TREE_BUILDER b;
    const int32_t root = b.Cell(), a = b.Cell(), c = b.Cell();
    b.Floor(a, 3.0f);
    // Distance 3 against 7 in the first child: stopping at the first child's hit would give the
    // wrong triangle.
    b.Floor(c, 7.0f, 0.5f);
    b.Children(root, a, c);
    cases.push_back({"both children walked, the nearer kept", b.Done(), RAY_CAST_PARAMETERS::NO_HIT, true, 3.0f, -1.5f});
  }
  {
    TREE_BUILDER b;
    const int32_t root = b.Cell(), a = b.Cell(), c = b.Cell();
    b.Floor(a, 3.0f);
    b.Floor(c, 7.0f);
    b.Children(root, a, c);
    // The floors lie at distances 7 and 3, both past the preset 2, so the distance must come back
    // as 2.
    cases.push_back({"boxes beyond the best distance pruned", b.Done(), 2.0f, false, 2.0f, 0});
  }
  {
    TREE_BUILDER b;
    cases.push_back({"no vertices", b.Done(), RAY_CAST_PARAMETERS::NO_HIT, false, RAY_CAST_PARAMETERS::NO_HIT, 0});
  }
  return cases;
}

TEST(AabbTree, RaysIntoHandBuiltTreesOfEveryForm) {
  for (const RAY_CASE& c : RayCases()) {
    for (TREE_FORM form : ALL_FORMS) {
      SCOPED_TRACE(std::string(c.name) + " / " + FormName(form));
      std::unique_ptr<M3D::AABB_TREE> tree = TEST::MakeTree(c.tree, form);
      ASSERT_NE(tree, nullptr);
      EXPECT_EQ(tree->GetCompressedTree() != nullptr, form == TREE_FORM::CURRENT_COMPRESSED && !c.tree.vertices.empty());
      // Round 0 casts the query's own ray. Round 1 passes the ray as an argument and puts one in
      // the query that misses every box, so reading the wrong ray would show as a lost hit.
      for (int given = 0; given < 2; ++given) {
        RAY_CAST_PARAMETERS query;
        query.bestDistance = c.presetBest;
        const RAY down(VECTOR(0.0f, 10.0f, 0.0f), VECTOR(0.0f, -1.0f, 0.0f));
        bool hit;
        if (given == 0) {
          query.ray = down;
          hit = tree->CastRay(query);
        } else {
          query.ray = RAY(VECTOR(50.0f, 50.0f, 50.0f), VECTOR(1.0f, 0.0f, 0.0f));
          hit = tree->CastGivenRay(query, down);
        }
        EXPECT_EQ(hit, c.wantHit) << given;
        EXPECT_FLOAT_EQ(query.bestDistance, c.wantDistance) << given;
        if (c.wantHit) EXPECT_FLOAT_EQ(query.hitTriangle.v0.x, c.wantCornerX) << given;
      }
    }
  }
}

TEST(AabbTree, VerticalProbeDescendsAfterHitsAndKeepsTheNearest) {
  TREE_BUILDER b;
  const int32_t root = b.Cell(), a = b.Cell(), c = b.Cell(), d = b.Cell(), e = b.Cell();
  // On its own this floor would give below = -(10 - 5 + 1) = -6; the one at 8 has to win with -3.
  // A ray cast stops at a cell that took a hit, the probe must go on.
  b.Floor(root, 5.0f);
  b.Floor(a, 8.0f);   // nearer below, under a cell that already took a floor
  b.Ceiling(c, 14.0f);
  b.Ceiling(d, 12.0f);  // the nearest ceiling, in the second child's child
  b.Floor(e, 13.0f);    // a floor above the point counts for neither side
  b.Children(root, a, c);
  b.Children(c, d, e);
  const TREE_DATA data = b.Done();
  for (TREE_FORM form : ALL_FORMS) {
    SCOPED_TRACE(FormName(form));
    std::unique_ptr<M3D::AABB_TREE> tree = TEST::MakeTree(data, form);
    ASSERT_NE(tree, nullptr);
    VERTICAL_RAY probe(VECTOR(0.0f, 10.0f, 0.0f));
    uint8_t above = 0, below = 0;
    tree->CastVerticalRay(probe, above, below);
    EXPECT_EQ(above, 1);
    EXPECT_EQ(below, 1);
    EXPECT_FLOAT_EQ(probe.above, 3.0f);   // 12 - 10 + 1
    EXPECT_FLOAT_EQ(probe.below, -3.0f);  // -(10 - 8 + 1)

    // Outside every box in x: nothing taken, the flags left alone.
    VERTICAL_RAY aside(VECTOR(5.0f, 10.0f, 0.0f));
    // 7 is neither 0 nor 1, so a flag written by the probe would show.
    above = 7;
    below = 0;
    tree->CastVerticalRay(aside, above, below);
    EXPECT_EQ(above, 7);
    EXPECT_EQ(below, 0);
    EXPECT_EQ(aside.above, MATH_MAX_FLOAT);
  }
}

TEST(AabbTree, VertexCountZeroReadsNothingMore) {
  // Four bytes of count, then five that must stay unread: hence the position 4 expected below.
  std::vector<uint8_t> bytes = {0, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD, 1};
  for (int form = 0; form < 3; ++form) {
    KCORE::MEM_STREAM in(bytes.data(), static_cast<int32_t>(bytes.size()));
    M3D::AABB_TREE tree;
    const bool read = form == 0 ? tree.ReadShortIndices(in) : form == 1 ? tree.ReadIntIndices(in) : tree.Read(in);
    EXPECT_TRUE(read) << form;
    EXPECT_EQ(in.GetPos(), 4) << form;
    EXPECT_EQ(tree.GetRootBox(), nullptr);
    RAY_CAST_PARAMETERS query(RAY(VECTOR(0, 10, 0), VECTOR(0, -1, 0)));
    EXPECT_FALSE(tree.CastRay(query));
    uint8_t above = 0, below = 0;
    VERTICAL_RAY probe(VECTOR::ZERO);
    tree.CastVerticalRay(probe, above, below);
    EXPECT_EQ(above + below, 0);
  }
}

// Damaged streams leave the tree empty: counts beyond the bytes, indices
// beyond the vertices, cells nested without end, a cut cell.
TEST(AabbTree, DamagedStreamsAreRefusedWhole) {
  // One floor in one cell, valid by itself: the cases below damage copies of it, so that the
  // damage alone accounts for the refusal.
  TREE_BUILDER good;
  const int32_t root = good.Cell();
  good.Floor(root, 5.0f);
  const TREE_DATA base = good.Done();

  struct CASE {
    const char* name;
    TREE_DATA tree;
    int32_t cut;  // bytes dropped from the end
  };
  std::vector<CASE> cases;
  {
    TREE_DATA t = base;
    // The three vertices are 0 to 2, so 3 is the first index out of range.
    t.cells[0].indices[2] = 3;  // names no vertex
    cases.push_back({"index beyond the vertices", t, 0});
  }
  cases.push_back({"cut inside the last cell", base, 3});
  {
    // A has-children chain far deeper than any built tree.
    TREE_DATA t = base;
    int32_t at = 0;
    for (int32_t i = 0; i < 300; ++i) {
      // Read before the two cells are added, so it is the first one's position. Each turn hangs a
      // pair under the current cell and goes on in its first child: 300 levels, 601 cells. The
      // cells are indexed anew each time because growing the vector may move them.
      const int32_t next = static_cast<int32_t>(t.cells.size());
      t.cells.emplace_back();
      t.cells.emplace_back();
      t.cells[size_t(at)].children[0] = next;
      t.cells[size_t(at)].children[1] = next + 1;
      at = next;
    }
    cases.push_back({"cells nested without end", t, 0});
  }
  for (const CASE& c : cases) {
    for (TREE_FORM form : ALL_FORMS) {
      SCOPED_TRACE(std::string(c.name) + " / " + FormName(form));
      std::vector<uint8_t> bytes = TEST::TreeBytes(c.tree, form);
      bytes.resize(bytes.size() - size_t(c.cut));
      KCORE::MEM_STREAM in(bytes.data(), static_cast<int32_t>(bytes.size()));
      // Read directly rather than through MakeTree, so that the tree can be looked at after the
      // refusal.
      M3D::AABB_TREE tree;
      const bool read = form == TREE_FORM::SHORT_INDICES ? tree.ReadShortIndices(in)
                        : form == TREE_FORM::INT_INDICES ? tree.ReadIntIndices(in)
                                                         : tree.Read(in);
      EXPECT_FALSE(read);
      EXPECT_EQ(tree.GetRootBox(), nullptr);
      EXPECT_EQ(tree.GetVertexCount(), 0u);
      RAY_CAST_PARAMETERS query(RAY(VECTOR(0, 10, 0), VECTOR(0, -1, 0)));
      EXPECT_FALSE(tree.CastRay(query));
    }
  }

  // Counts that promise more than the stream holds.
  std::vector<std::vector<uint8_t>> counts = {{0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}};  // vertices
  {
    // One vertex, the plain flag, a box, then 0x40000000 indices.
    std::vector<uint8_t> indices = {1, 0, 0, 0};
    // The count and 40 zero bytes bring the stream to the index count. At four bytes each,
    // 0x40000000 indices make 2^32 bytes, which is 0 in 32-bit arithmetic, so a size check done in
    // 32 bits would let them through.
    indices.resize(4 + 12 + 4 + 24, 0);
    indices.insert(indices.end(), {0, 0, 0, 0x40, 0, 0, 0, 0, 0});
    counts.push_back(indices);
  }
  for (const std::vector<uint8_t>& bytes : counts) {
    std::vector<uint8_t> copy = bytes;
    KCORE::MEM_STREAM in(copy.data(), static_cast<int32_t>(copy.size()));
    M3D::AABB_TREE tree;
    EXPECT_FALSE(tree.Read(in));
    EXPECT_EQ(tree.GetVertexCount(), 0u);
  }
}

TEST(AabbTree, MedianTreeAnswersLikeEveryTriangle) {
  // A grid of floors at varying heights; probes and rays at every cell
  // centre must find what a loop over all triangles finds.
  std::vector<VECTOR> vertices;
  std::vector<uint32_t> indices;
  for (int i = 0; i < 12; ++i)
    for (int j = 0; j < 12; ++j) {
      // Heights run from 0 to 4 and change between neighbours: i = 1, j = 2 gives 13 % 5 = 3.
      const float x = float(i), z = float(j), h = float((i * 7 + j * 3) % 5);
      const uint32_t at = static_cast<uint32_t>(vertices.size());
      vertices.insert(vertices.end(), {VECTOR(x, h, z), VECTOR(x, h, z + 1), VECTOR(x + 1, h, z)});
      indices.insert(indices.end(), {at, at + 1, at + 2});
    }
  const TREE_DATA data = TEST::BuildMedianTree(vertices, indices, 3);
  // Makes sure that the tree really branches; a single cell holding all 144 triangles would pass
  // the comparison without testing the walk.
  EXPECT_GT(data.cells.size(), 40u);
  for (TREE_FORM form : {TREE_FORM::CURRENT_PLAIN, TREE_FORM::CURRENT_COMPRESSED}) {
    std::unique_ptr<M3D::AABB_TREE> tree = TEST::MakeTree(data, form);
    ASSERT_NE(tree, nullptr);
    for (int i = 0; i < 12; ++i)
      for (int j = 0; j < 12; ++j) {
        // Each triangle covers the half of its square where the two offsets add up to less than 1;
        // 0.25 + 0.25 is inside, while the middle would be on the edge.
        const VECTOR origin(i + 0.25f, 10.0f, j + 0.25f);
        RAY_CAST_PARAMETERS query(RAY(origin, VECTOR(0, -1, 0)));
        RAY_CAST_PARAMETERS brute(RAY(origin, VECTOR(0, -1, 0)));
        EXPECT_TRUE(tree->CastRay(query));
        for (size_t t = 0; t < indices.size(); t += 3) {
          const TRIANGLE triangle(vertices[indices[t]], vertices[indices[t + 1]], vertices[indices[t + 2]]);
          float d = 0;
          if (IntersectRayTriangleCulled(brute.ray, triangle, d)) brute.SubmitTriangleHit(triangle, d);
        }
        EXPECT_FLOAT_EQ(query.bestDistance, brute.bestDistance) << i << "," << j;
        VERTICAL_RAY probe(VECTOR(i + 0.25f, 20.0f, j + 0.25f));
        uint8_t above = 0, below = 0;
        tree->CastVerticalRay(probe, above, below);
        EXPECT_EQ(below, 1);
        // For i = 1, j = 2 the floor is at 3, so the probe gives -(20 - 3 + 1) = -18.
        EXPECT_FLOAT_EQ(probe.below, -(20.0f - float((i * 7 + j * 3) % 5) + 1.0f));
      }
  }
}

}  // namespace
}  // namespace VYN
