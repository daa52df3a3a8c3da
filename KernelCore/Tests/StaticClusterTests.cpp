// Static clusters: building and reading their vertex lists, copies, index
// remapping, and transforming the listed vertices of source geometries into
// destination geometries.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "KernelCore/Sources/Display/BlendShapeDatas.h"
#include "KernelCore/Sources/Display/GeometryAbc.h"
#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Display/GeometryPs2.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/StaticClusterDatas.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/StaticCluster.h"
#include "KernelCore/Tests/BvTestSupport.h"
#include "KernelCore/Tests/FileTestSupport.h"

namespace VYN::KCORE {
namespace {

using bvtest::Near;
using bvtest::ReadStream;

// Build takes parallel arrays: c names the geometry of each entry, a and b give its values in the
// first and second list. The geometry count is the highest index in c plus one, here 2 + 1 = 3.
// Entries keep their input order within a geometry, so entries 0 and 2 give geometry 0 the lists
// {10, 12} and {20, 22}, and entry 1 gives geometry 2 the values 11 and 21.
TEST(StaticCluster, BuildGroupsEntriesByGeometry) {
  STATIC_CLUSTER cluster;
  const int32_t c[3] = {0, 2, 0};
  const int32_t a[3] = {10, 11, 12};
  const int32_t b[3] = {20, 21, 22};
  cluster.Build(3, c, a, b);
  const STATIC_CLUSTER_DATAS* data = cluster.GetData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->GetGeometryCount(), 3);
  EXPECT_EQ(data->GetTotal(), 3);
  EXPECT_EQ(data->GetCount(0), 2);
  EXPECT_EQ(data->GetCount(1), 0);
  EXPECT_EQ(data->GetCount(2), 1);
  // A geometry without entries has a null list, not an empty one, so its count has to be looked at
  // before its list is read.
  EXPECT_EQ(data->GetFirstList(1), nullptr);
  EXPECT_EQ(data->GetFirstList(0)[0], 10);
  EXPECT_EQ(data->GetFirstList(0)[1], 12);
  EXPECT_EQ(data->GetSecondList(0)[1], 22);
  EXPECT_EQ(data->GetSecondList(2)[0], 21);
  cluster.Build(0, nullptr, nullptr, nullptr);  // nothing: one geometry without entries
  EXPECT_EQ(cluster.GetGeometryCount(), 1);
  EXPECT_EQ(cluster.GetCountAt(0), 0);
}

// Lays out the bytes in the order Read takes them: entry count, integers, floats, a flag for the
// data, then type, total, geometry count and the count of each list. Above version 2 each list
// entry is a pair of 32-bit values, first and second; at version 2 it is a single 16-bit value.
// The version itself is not in the stream, so writer and reader must be given the same one.
bvtest::Bytes ClusterStream(bool withData, int32_t version) {
  bvtest::Bytes bytes;
  bytes.Int(2).Int(7).Int(8).Float(0.25f).Float(0.75f).Bool(withData);
  if (withData) {
    bytes.Int(2).Int(3).Int(2).Int(1).Int(2);  // type 2, total 3, two geometries with 1 and 2 entries
    if (version > 2)
      bytes.Int(4).Int(40).Int(5).Int(50).Int(6).Int(60);
    else
      bytes.Short(4).Short(5).Short(6);
  }
  return bytes;
}

TEST(StaticCluster, ReadsItsStreamFormAtItsVersion) {
  for (int32_t version : {2, 3}) {
    STATIC_CLUSTER cluster;
    // The version has to be set before Read, since it decides how wide the list entries are and
    // the stream does not tell it.
    cluster.SetVersion(version);
    ReadStream stream(ClusterStream(true, version));
    ASSERT_TRUE(cluster.Read(*stream));
    // Standing at the end shows that the read took exactly the bytes of this version's layout,
    // neither too few nor too many.
    EXPECT_TRUE(stream->IsEndOfStream());
    EXPECT_EQ(cluster.GetCount(), 2);
    EXPECT_EQ(cluster.GetIntegers()[1], 8);
    EXPECT_EQ(cluster.GetFloats()[1], 0.75f);
    ASSERT_EQ(cluster.GetGeometryCount(), 2);
    EXPECT_EQ(cluster.GetData()->GetVersion(), version);
    // Geometry 0 owns the first of the three entries, so the second entry of geometry 1 is the
    // last one stored, 6.
    EXPECT_EQ(cluster.GetFirstList(1)[1], 6);
    // Version 2 stores one value for each entry and it serves both lists, hence 6 here; version 3
    // has a second value of its own, 60.
    EXPECT_EQ(cluster.GetData()->GetSecondList(1)[1], version > 2 ? 60 : 6);
  }
  STATIC_CLUSTER without;
  ReadStream stream(ClusterStream(false, 3));
  ASSERT_TRUE(without.Read(*stream));
  EXPECT_EQ(without.GetData(), nullptr);
  // A cluster without data answers null instead of statistics, even when it is given no geometry
  // arrays at all, so callers have to test the result.
  EXPECT_EQ(without.Transform(MATRIX::IDENTITY, nullptr, nullptr, 0), nullptr);
}

TEST(StaticCluster, RefusesCountsTheDataCannotHold) {
  // Each stream is well formed up to its bad count. At version 3 a list entry takes 8 bytes, so
  // 100000 entries would need 800000 bytes where only 4 are left; the 1000 entries of the second
  // stream would need 8000.
  const std::vector<bvtest::Bytes> bad = {
      bvtest::Bytes().Int(-1).Bool(false),                                      // negative entry count
      bvtest::Bytes().Int(1000).Int(1).Float(1).Bool(false),                    // more entries than bytes
      bvtest::Bytes().Int(0).Bool(true).Int(2).Int(1).Int(-3),                  // negative geometry count
      bvtest::Bytes().Int(0).Bool(true).Int(2).Int(1).Int(1).Int(-1),           // negative list count
      bvtest::Bytes().Int(0).Bool(true).Int(2).Int(1).Int(1).Int(100000).Int(1)  // more list entries than bytes
  };
  for (const bvtest::Bytes& bytes : bad) {
    STATIC_CLUSTER cluster;
    cluster.SetVersion(3);
    ReadStream stream(bytes);
    EXPECT_FALSE(cluster.Read(*stream));
    // A refused read leaves nothing half built: the cluster has neither entries nor data,
    // whichever of the counts was the bad one.
    EXPECT_EQ(cluster.GetCount(), 0);
    EXPECT_EQ(cluster.GetData(), nullptr);
  }
}

TEST(StaticCluster, CopiesAreDeepAndCountZeroCopiesNothing) {
  STATIC_CLUSTER original;
  original.SetVersion(3);
  ReadStream stream(ClusterStream(true, 3));
  ASSERT_TRUE(original.Read(*stream));
  STATIC_CLUSTER copy(original);
  ASSERT_NE(copy.GetData(), nullptr);
  // The data and its lists lie at other addresses with equal values, so either cluster can change
  // or go without touching the other.
  EXPECT_NE(copy.GetData(), original.GetData());
  EXPECT_NE(copy.GetFirstList(1), original.GetFirstList(1));
  EXPECT_EQ(copy.GetFirstList(1)[0], 5);
  EXPECT_NE(copy.GetIntegers(), original.GetIntegers());
  STATIC_CLUSTER& self = copy;
  // An assignment that dropped its own lists before copying would have nothing left to copy from
  // here.
  copy = self;  // assigning to itself keeps everything
  EXPECT_EQ(copy.GetFirstList(1)[0], 5);

  STATIC_CLUSTER empty;
  // This cluster has a data block, with one geometry and an empty list, but an entry count of 0.
  // The entry count alone decides what an assignment takes over.
  ReadStream none(bvtest::Bytes().Int(0).Bool(true).Int(2).Int(0).Int(1).Int(0));
  ASSERT_TRUE(empty.Read(*none));
  ASSERT_NE(empty.GetData(), nullptr);
  // The target loses what it held before and ends with null data, although the source's data is
  // not null.
  copy = empty;
  EXPECT_EQ(copy.GetCount(), 0);
  EXPECT_EQ(copy.GetData(), nullptr);
}

// A geometry whose vertex positions are stored as twice the vertex index.
class DoublingGeometry : public GEOMETRY_ABC {
 public:
  // The two conversions differ by 100, so a result tells which of them was applied. Both use
  // integer division, so 5 becomes 2 and odd positions share a vertex with the even one below.
  int32_t ConvertFirstVertex(int32_t position) const override { return position / 2; }
  int32_t ConvertLastVertex(int32_t position) const override { return position / 2 + 100; }
};

TEST(StaticCluster, RemappingConvertsTypeTwoListsThroughEachGeometry) {
  STATIC_CLUSTER cluster;
  cluster.SetVersion(3);
  ReadStream stream(ClusterStream(true, 3));
  ASSERT_TRUE(cluster.Read(*stream));
  DoublingGeometry g0, g1;
  GEOMETRY_ABC* geometries[2] = {&g0, &g1};
  // The lists are rewritten in place, the first through ConvertFirstVertex and the second through
  // ConvertLastVertex, each by the geometry at the same index in the array. Calling it twice on a
  // type 2 cluster would therefore convert the values twice.
  cluster.RemapIndices(0, geometries, 2);
  EXPECT_EQ(cluster.GetFirstList(1)[0], 2);    // 5 / 2
  EXPECT_EQ(cluster.GetData()->GetSecondList(1)[0], 125);  // 50 / 2 + 100
  // A second conversion would halve the 2 into 1, so finding 2 again proves that type 1 was passed
  // over.
  cluster.GetData()->SetType(1);
  cluster.RemapIndices(0, geometries, 2);  // other types are left as they are
  EXPECT_EQ(cluster.GetFirstList(1)[0], 2);
}

// Gives each test a source and a destination of four vertices over arrays that the fixture owns.
// The source's first positions run along x and its second ones along y, so a result shows which
// array was read. The destination starts at -9 everywhere, which marks a vertex that no transform
// has written. emptyGeometry is never given arrays and so has no vertices.
class StaticClusterTransform : public ::testing::Test {
 protected:
  void SetUp() override {
    // Released before it is created, so that a test starts with a manager of its own and its
    // vertex counter at zero rather than with what an earlier test left.
    RENDER_MANAGER::Release();
    RENDER_MANAGER::Create();
    for (int i = 0; i < 4; ++i) {
      positions[i] = VECTOR(static_cast<float>(i), 0, 0);
      normals[i] = VECTOR(0, 1, 0);
      second[i] = VECTOR(0, static_cast<float>(i), 0);
      outPositions[i] = outNormals[i] = VECTOR(-9, -9, -9);
    }
    source.SetVertexArrays(4, positions, normals, second, normals, nullptr);
    source.SetVertexFormat(2);
    // Transforms write straight into these arrays, which is where the tests look for the results.
    destination.SetVertexArrays(4, outPositions, outNormals, nullptr, nullptr, nullptr);
    destination.SetVertexFormat(2);
    translate = MATRIX::IDENTITY;
    // The sources have z = 0 in both position arrays, so z = 5 in a result can only come from this
    // translation.
    translate.SetTranslation(VECTOR(0, 0, 5));
  }
  void TearDown() override { RENDER_MANAGER::Release(); }

  VECTOR positions[4], normals[4], second[4], outPositions[4], outNormals[4];
  GEOMETRY_ABC source, destination, emptyGeometry;
  MATRIX translate;
};

TEST_F(StaticClusterTransform, TransformsTheListedVerticesAndCountsThem) {
  STATIC_CLUSTER cluster;
  const int32_t c[3] = {0, 0, 1};
  // Entries 0 and 1 list vertices 1 and 3 of geometry 0; entry 2 lists vertex 0 of geometry 1.
  const int32_t first[3] = {1, 3, 0};
  const int32_t unused[3] = {0, 0, 0};
  cluster.Build(3, c, first, unused);
  GEOMETRY_ABC* sources[2] = {&source, &emptyGeometry};  // geometry 1 has no vertex: skipped
  // Both geometries write to the same destination, so anything transformed for geometry 1 would
  // show up in vertex 0, which is checked below to be untouched.
  GEOMETRY_ABC* destinations[2] = {&destination, &destination};
  RENDER_STATS* stats = cluster.Transform(translate, sources, destinations, 2);
  ASSERT_NE(stats, nullptr);
  // The result points at the render context's own statistics, not at a copy, so the same pointer
  // shows the counts of later transforms too.
  EXPECT_EQ(stats, &RENDER_MANAGER::Instance()->GetRenderContext()->GetStats());
  EXPECT_EQ(stats->softwareTransformedVertices, 2);
  EXPECT_TRUE(Near(outPositions[1], VECTOR(1, 0, 5)));
  EXPECT_TRUE(Near(outPositions[3], VECTOR(3, 0, 5)));
  EXPECT_TRUE(Near(outNormals[3], VECTOR(0, 1, 0)));  // no translation for normals
  EXPECT_EQ(outPositions[0].x, -9.0f);                 // not listed
  // Flag bit 2 reads the second arrays.
  source.SetFlags(GEOMETRY_ABC::FLAG_SECOND_ARRAYS);
  cluster.Transform(translate, sources, destinations, 2);
  // The second array holds (0, 3, 0) for vertex 3, where the first one gave (3, 0, 0).
  EXPECT_TRUE(Near(outPositions[3], VECTOR(0, 3, 5)));
  // The counter adds up over calls, 2 + 2, because Transform does not reset it.
  EXPECT_EQ(stats->softwareTransformedVertices, 4);
}

// A list of consecutive vertices that a remapping turns into another list
// is transformed as it now stands: the vertex it no longer names stays as
// it was.
TEST_F(StaticClusterTransform, AListRemappedInPlaceIsTransformedAsItNowStands) {
  STATIC_CLUSTER cluster;
  const int32_t c[2] = {0, 0};
  const int32_t first[2] = {2, 3};  // halved by the remapping into {1, 1}
  cluster.Build(2, c, first, first);
  // RemapIndices converts type 2 lists only, so the type has to be set before the call.
  cluster.GetData()->SetType(2);
  DoublingGeometry halving;
  GEOMETRY_ABC* geometries[1] = {&halving};
  cluster.RemapIndices(0, geometries, 1);
  // 2 / 2 and 3 / 2 both give 1, so the list now names one vertex twice.
  ASSERT_EQ(cluster.GetFirstList(0)[1], 1);
  GEOMETRY_ABC* sources[1] = {&source};
  GEOMETRY_ABC* destinations[1] = {&destination};
  RENDER_STATS* stats = cluster.Transform(translate, sources, destinations, 1);
  ASSERT_NE(stats, nullptr);
  // The counter follows the list entries, not the distinct vertices: vertex 1 counts twice.
  EXPECT_EQ(stats->softwareTransformedVertices, 2);
  EXPECT_TRUE(Near(outPositions[1], VECTOR(1, 0, 5)));
  // Had the run starting at vertex 2 been remembered from Build, vertices 2 and 3 would be written
  // here instead of vertex 1.
  EXPECT_EQ(outPositions[2].x, -9.0f);
  EXPECT_EQ(outNormals[2].x, -9.0f);
}

TEST_F(StaticClusterTransform, SkipsFormatsWithoutVectorsAndIndicesOutsideTheGeometry) {
  STATIC_CLUSTER cluster;
  const int32_t c[2] = {0, 0};
  const int32_t first[2] = {1, 7};  // 7 lies outside the 4 vertices
  cluster.Build(2, c, first, first);
  GEOMETRY_ABC* sources[1] = {&source};
  GEOMETRY_ABC* destinations[1] = {&destination};
  // The capture has to exist before the first transform, because the warning comes only once.
  TEST::LOG_CAPTURE log;
  RENDER_STATS* stats = cluster.Transform(translate, sources, destinations, 1);
  ASSERT_NE(stats, nullptr);
  // One bad index rejects the whole list: vertex 1 is valid and still neither counted nor written.
  EXPECT_EQ(stats->softwareTransformedVertices, 0);
  EXPECT_EQ(outPositions[1].x, -9.0f);
  // Drawn every frame, the damaged list is warned of once, not each time.
  for (int frame = 0; frame < 3; ++frame) cluster.Transform(translate, sources, destinations, 1);
  EXPECT_EQ(log.Count("lists a vertex outside"), 1);
  const int32_t inside[2] = {1, 2};
  // With both indices valid the list can no longer be the reason for a skip, so the next two
  // checks depend on the source's format alone: 3 is passed over, 9 is transformed like 2.
  cluster.Build(2, c, inside, inside);
  source.SetVertexFormat(3);
  cluster.Transform(translate, sources, destinations, 1);
  EXPECT_EQ(stats->softwareTransformedVertices, 0);
  source.SetVertexFormat(9);
  cluster.Transform(translate, sources, destinations, 1);
  EXPECT_EQ(stats->softwareTransformedVertices, 2);
}

// Lists of consecutive vertices and scattered lists give each listed vertex
// exactly the bits of the one-vertex products; a list that leaves the
// geometry anywhere transforms nothing of it.
TEST(StaticClusterLists, EveryListShapeGivesTheOneVertexProducts) {
  RENDER_MANAGER::Release();
  RENDER_MANAGER::Create();
  // 37 is not a multiple of 2, 4 or 8, so a pass over every vertex in groups of such a size ends
  // with a partial group.
  constexpr int32_t kVertices = 37;
  std::vector<VECTOR> positions(kVertices), normals(kVertices);
  for (int32_t v = 0; v < kVertices; ++v) {
    const float f = static_cast<float>(v);
    // Uneven values make rounding visible: a product computed in another order of operations would
    // often differ in its last bits.
    positions[size_t(v)] = VECTOR(0.37f * f - 3.1f, 1.0f / (f + 1.0f), 7.3f - 0.011f * f * f);
    normals[size_t(v)] = VECTOR(0.6f, -0.8f + 0.001f * f, 0.03f * f);
  }
  MATRIX m = MATRIX::IDENTITY;
  m.SetRotationXYZ(0.3f, -1.1f, 0.7f);
  m.SetTranslation(VECTOR(1.5f, -2.25f, 0.125f));
  // inside tells whether the whole list lies within the geometry. It decides between all n entries
  // being transformed and none of them.
  struct CASE {
    const char* name;
    std::vector<int32_t> list;
    bool inside;
  };
  auto run = [](int32_t first, int32_t count) {
    std::vector<int32_t> list;
    for (int32_t k = 0; k < count; ++k) list.push_back(first + k);
    return list;
  };
  // The limits are tried on both sides: run(30, 7) ends at vertex 36, the last one, and run(31, 7)
  // reaches 37, one too far. The list {3, 5, 4, 6, 7} has the ends of a run, 7 - 3 = 4 for five
  // entries, so a test of the ends alone would mistake it for one.
  const CASE cases[] = {
      {"one vertex", {5}, true},
      {"a run shorter than a group", run(2, 3), true},
      {"a run ending inside a group", run(1, 13), true},
      {"every vertex", run(0, kVertices), true},
      {"a run to the last vertex", run(30, 7), true},
      {"a run past the last vertex", run(31, 7), false},
      {"a run from before the first", run(-1, 4), false},
      {"two vertices swapped", {3, 5, 4, 6, 7}, true},
      {"a vertex twice", {8, 9, 9, 10}, true},
      {"a run then a jump", {0, 1, 2, 3, 20}, true},
      {"scattered with one outside", {4, 2, 40}, false},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<VECTOR> outPositions(kVertices, VECTOR(-9, -9, -9)), outNormals(kVertices, VECTOR(-9, -9, -9));
    GEOMETRY_ABC source, destination;
    source.SetVertexArrays(kVertices, positions.data(), normals.data(), nullptr, nullptr, nullptr);
    source.SetVertexFormat(2);
    destination.SetVertexArrays(kVertices, outPositions.data(), outNormals.data(), nullptr, nullptr, nullptr);
    destination.SetVertexFormat(2);
    const int32_t n = static_cast<int32_t>(c.list.size());
    const std::vector<int32_t> geometryOf(c.list.size(), 0);
    STATIC_CLUSTER cluster;
    cluster.Build(n, geometryOf.data(), c.list.data(), c.list.data());
    GEOMETRY_ABC* sources[1] = {&source};
    GEOMETRY_ABC* destinations[1] = {&destination};
    RENDER_STATS& stats = RENDER_MANAGER::Instance()->GetRenderContext()->GetStats();
    // The manager serves every case and its counter adds up, so each case has to start it from
    // zero.
    stats.softwareTransformedVertices = 0;
    EXPECT_EQ(cluster.Transform(m, sources, destinations, 1), &stats);
    EXPECT_EQ(stats.softwareTransformedVertices, c.inside ? n : 0);
    // A rejected list marks nothing, so every vertex is expected to keep its filler. That also
    // keeps indices such as -1 and 40 from being used on this vector.
    std::vector<bool> listed(kVertices, false);
    for (int32_t v : c.list)
      if (c.inside) listed[size_t(v)] = true;
    for (int32_t v = 0; v < kVertices; ++v) {
      VECTOR p = VECTOR(-9, -9, -9), q = VECTOR(-9, -9, -9);
      if (listed[size_t(v)]) {
        m.TransformPoint(positions[size_t(v)], p);
        m.TransformVector(normals[size_t(v)], q);
      }
      const VECTOR& op = outPositions[size_t(v)];
      const VECTOR& on = outNormals[size_t(v)];
      // Compared with == and not with Near, because the grouped path has to give the same values
      // as TransformPoint down to the last bit.
      EXPECT_TRUE(op.x == p.x && op.y == p.y && op.z == p.z) << "position " << v;
      EXPECT_TRUE(on.x == q.x && on.y == q.y && on.z == q.z) << "normal " << v;
    }
  }
  RENDER_MANAGER::Release();
}

// A run of a still source is read from the copy of its shape that the
// source packs after its first transforms; every way the source's shape
// changes afterwards reaches the next transform, which gives each vertex the
// one-vertex products of the source as it now is.
TEST(StaticClusterLists, ARunFollowsEveryChangeOfAStillSource) {
  RENDER_MANAGER::Release();
  RENDER_MANAGER::Create();
  // The run covers vertices 2 to 30 and leaves some free at both ends. The vertices that the cases
  // change by number, from kFirst itself up to 30, all lie inside it, so a stale value would be
  // seen.
  constexpr int32_t kVertices = 37, kFirst = 2, kCount = 29;
  MATRIX m = MATRIX::IDENTITY;
  m.SetRotationXYZ(0.3f, -1.1f, 0.7f);
  m.SetTranslation(VECTOR(1.5f, -2.25f, 0.125f));
  // Fills a geometry with a shape that depends on scale, so the source at 1, the destination at 2
  // and the copied geometry at 0.5 differ from each other.
  auto shaped = [](GEOMETRY_DX& g, float scale) {
    g.SetKinds(GEOMETRY_ABC::KIND_LIST, 2);
    g.AllocateLit(kVertices, 0);
    for (int32_t v = 0; v < kVertices; ++v) {
      const float f = scale * static_cast<float>(v);
      g.SetPosition(uint32_t(v), VECTOR(0.37f * f - 3.1f, 1.0f / (f + 1.0f), 7.3f - 0.011f * f * f));
      g.SetNormal(uint32_t(v), VECTOR(0.6f, -0.8f + 0.001f * f, 0.03f * f));
    }
  };
  // prepare runs before the first transform and change after several of them, when the source may
  // already be read from its packed copy.
  struct CASE {
    const char* name;
    std::function<void(GEOMETRY_DX&)> prepare, change;
  };
  auto none = [](GEOMETRY_DX&) {};
  // The second arrays have to be prepared before the flag is set, since from then on transforms
  // read them instead of the first ones.
  auto secondArrays = [](GEOMETRY_DX& g) {
    g.PrepareMorphArrays();
    g.SetFlags(g.GetFlags() | GEOMETRY_ABC::FLAG_SECOND_ARRAYS);
  };
  const CASE cases[] = {
      {"a position stored", none, [](GEOMETRY_DX& g) { g.SetPosition(5, VECTOR(9, 8, 7)); }},
      {"a normal stored", none, [](GEOMETRY_DX& g) { g.SetNormal(30, VECTOR(0, 0, 1)); }},
      {"written through the array and marked", none,
       [](GEOMETRY_DX& g) {
         // The geometry cannot notice a write through a raw pointer. MarkShapeChanged has to
         // follow it, or transforms could go on using the old packed copy.
         g.GetPositionArray()[kFirst].x += 1.0f;
         g.MarkShapeChanged();
       }},
      {"vertices exchanged", none,
       [](GEOMETRY_DX& g) {
         VECTOR p(4, 5, 6), n(1, 0, 0);
         VECTOR* positions[1] = {&p};
         VECTOR* normals[1] = {&n};
         const int32_t vertex[1] = {11};
         g.ExchangeVertices(1, vertex, nullptr, positions, normals, nullptr, false);
       }},
      {"the shape copied from another geometry", none,
       [&shaped](GEOMETRY_DX& g) {
         GEOMETRY_DX other;
         // At half the scale nearly every vertex differs, so the copied shape cannot be confused
         // with the one packed before.
         shaped(other, 0.5f);
         g.CopyFrom(other, 2, false, false);
       }},
      {"the second arrays moved by a blend target", secondArrays,
       [](GEOMETRY_DX& g) {
         BLEND_SHAPE_DATAS::RECORD delta[1] = {{VECTOR(0.5f, 0.25f, 0), 12}};
         g.AddBlendTarget(2.0f, 1, delta, nullptr, 0, nullptr, false);
       }},
      {"the second arrays transformed", secondArrays,
       [](GEOMETRY_DX& g) {
         const uint16_t vertices[2] = {3, 29};
         // The matrix exchanges x and y, so normals change along with positions. Vertices 3 and 29
         // both lie in the run.
         g.TransformPositionsAndNormals(MATRIX(0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1), 2, vertices);
       }},
      {"the second arrays prepared again", secondArrays,
       [](GEOMETRY_DX& g) {
         g.SetPosition(4, VECTOR(-1, -2, -3));
         g.PrepareMorphArrays();
       }},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    GEOMETRY_DX source, destination;
    shaped(source, 1.0f);
    shaped(destination, 2.0f);
    c.prepare(source);
    std::vector<int32_t> run, geometryOf(kCount, 0);
    for (int32_t k = 0; k < kCount; ++k) run.push_back(kFirst + k);
    STATIC_CLUSTER cluster;
    cluster.Build(kCount, geometryOf.data(), run.data(), run.data());
    GEOMETRY_ABC* sources[1] = {&source};
    GEOMETRY_ABC* destinations[1] = {&destination};
    // One transform would not do: the copy is packed only after the first ones, and without it the
    // change below would have nothing stale to uncover.
    for (int frame = 0; frame < 3; ++frame) cluster.Transform(m, sources, destinations, 1);
    c.change(source);
    cluster.Transform(m, sources, destinations, 1);
    // The expected values come from the arrays the source uses after the change, so the test
    // depends on the transform following the source, not on what each change computes.
    const bool second = source.UsesSecondArrays();
    const VECTOR* positions = second ? source.GetSecondPositionArray() : source.GetPositionArray();
    const VECTOR* normals = second ? source.GetSecondNormalArray() : source.GetNormalArray();
    for (int32_t v = kFirst; v < kFirst + kCount; ++v) {
      VECTOR p, q;
      m.TransformPoint(positions[v], p);
      m.TransformVector(normals[v], q);
      const VECTOR& op = destination.GetPositionArray()[v];
      const VECTOR& on = destination.GetNormalArray()[v];
      EXPECT_TRUE(op.x == p.x && op.y == p.y && op.z == p.z) << "position " << v;
      EXPECT_TRUE(on.x == q.x && on.y == q.y && on.z == q.z) << "normal " << v;
    }
  }
  RENDER_MANAGER::Release();
}

// A geometry that answers more vertices than the arrays it lends hold: its
// runs are still read from the arrays, as far as the run goes, never packed
// past their end.
TEST(StaticClusterLists, ARunOfAGeometryCountingMoreThanItsArraysReadsOnlyTheRun) {
  // Claims 8 vertices while the arrays it is given hold 4, so its count cannot be trusted as the
  // length of those arrays.
  class LONGER : public GEOMETRY_ABC {
   public:
    int32_t GetVertexCount() const override { return 8; }
  };
  RENDER_MANAGER::Release();
  RENDER_MANAGER::Create();
  // The source vectors hold exactly 4 elements, so packing all 8 claimed vertices would read
  // beyond their storage. The destination has room for 8 and does not limit the run.
  std::vector<VECTOR> positions(4, VECTOR(1, 2, 3)), normals(4, VECTOR(0, 1, 0));
  std::vector<VECTOR> outPositions(8, VECTOR(-9, -9, -9)), outNormals(8, VECTOR(-9, -9, -9));
  LONGER source;
  source.SetVertexArrays(4, positions.data(), normals.data(), nullptr, nullptr, nullptr);
  source.SetVertexFormat(2);
  GEOMETRY_ABC destination;
  destination.SetVertexArrays(8, outPositions.data(), outNormals.data(), nullptr, nullptr, nullptr);
  destination.SetVertexFormat(2);
  const int32_t run[3] = {1, 2, 3}, geometryOf[3] = {0, 0, 0};
  STATIC_CLUSTER cluster;
  cluster.Build(3, geometryOf, run, run);
  GEOMETRY_ABC* sources[1] = {&source};
  GEOMETRY_ABC* destinations[1] = {&destination};
  MATRIX m = MATRIX::IDENTITY;
  m.SetTranslation(VECTOR(0, 0, 5));
  // Repeated without a change, so that the source counts as still and the later transforms would
  // use a packed copy if one were made.
  for (int frame = 0; frame < 3; ++frame) cluster.Transform(m, sources, destinations, 1);
  EXPECT_TRUE(Near(outPositions[3], VECTOR(1, 2, 8)));
  EXPECT_TRUE(Near(outNormals[3], VECTOR(0, 1, 0)));
  EXPECT_EQ(outPositions[0].x, -9.0f);
  RENDER_MANAGER::Release();
}

}  // namespace
}  // namespace VYN::KCORE

namespace VYN::KCORE {
namespace {

TEST(StaticClusterOffsets, ConsoleOffsetsBecomeVertices) {
  GEOMETRY_PS2 console;
  console.SetPrimitiveAndFormat(3, 4);
  console.BeginVertices(100, 0, 0, false);
  for (int32_t i = 0; i < 100; ++i) console.AddPosition(VECTOR(float(i), 0, 0));
  const uint8_t* p0 = console.GetPositionPointer(0);
  const uint8_t* n0 = console.GetNormalPointer(0);
  // Offsets are in bytes from vertex 0. They are measured on the geometry itself, so the test
  // assumes nothing about how vertices far apart are spaced.
  const int32_t p60 = int32_t(console.GetPositionPointer(60) - p0), n60 = int32_t(console.GetNormalPointer(60) - n0);
  GEOMETRY_PS2* consoles[1] = {&console};
  // Both kinds succeed, but only kind 2 is converted; kind 5 keeps its byte offsets.
  for (int32_t kind : {2, 5}) {
    STATIC_CLUSTER_DATAS data;
    data.SetType(kind);
    // Adopt takes over the arrays made here, which is why the test never deletes them. Offset 12
    // is one position of three floats and becomes vertex 1; p60 and n60 both become vertex 60.
    data.Adopt(1, 1, new int32_t[1]{2}, new int32_t*[1]{new int32_t[2]{12, p60}}, new int32_t*[1]{new int32_t[2]{0, n60}});
    ASSERT_TRUE(data.ConvertOffsets(consoles, 1));
    EXPECT_EQ(data.GetFirstList(0)[0], kind == 2 ? 1 : 12);
    EXPECT_EQ(data.GetFirstList(0)[1], kind == 2 ? 60 : p60);
    EXPECT_EQ(data.GetSecondList(0)[1], kind == 2 ? 60 : n60);
  }
  STATIC_CLUSTER_DATAS outside;
  outside.SetType(2);
  // 1 << 20 is 1048576 bytes, far beyond 100 positions of 12 bytes each.
  outside.Adopt(1, 1, new int32_t[1]{1}, new int32_t*[1]{new int32_t[1]{1 << 20}}, new int32_t*[1]{new int32_t[1]{0}});
  EXPECT_FALSE(outside.ConvertOffsets(consoles, 1));
  // A failed conversion empties the data, so no list is left that mixes offsets with vertices.
  EXPECT_EQ(outside.GetGeometryCount(), 0);
}

}  // namespace
}  // namespace VYN::KCORE
