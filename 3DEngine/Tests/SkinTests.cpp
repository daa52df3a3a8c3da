// Skins: "SKININFO" and "SKINCLUS" versions as a table (both lists, vertex
// lists of each version, the drawn-as-group default taken at read time),
// damaged chunks refused whole, items over both lists, the blend-shape
// query, the ray test through the item meshes, and the blending of a
// dynamic cluster's bones into one matrix.
#include "3DEngine/Sources/Behavior/Skinning/Skin.h"

#include <bit>
#include <cstdint>
#include <limits>

#include "3DEngine/Tests/SkinTestSupport.h"
#include "KernelCore/Sources/Display/GeometryAbc.h"
#include "KernelCore/Sources/Display/StaticClusterDatas.h"
#include "KernelCore/Sources/Math/StaticCluster.h"
#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"

namespace VYN::TEST {
namespace {

using M3D::DYNAMIC_CLUSTER;
using M3D::SKIN;
using M3D::SKIN_CLUSTER;

// Bones 0 and 2 with weights 0.25 and 0.5. Geometry 0 has one vertex range, 3 to 5, and geometry 1
// an empty list, so tests can tell an empty list from the missing lists of kNoLists.
const CLUSTER_SPEC kTwoBones{{0, 2}, {0.25f, 0.5f}, {{{3, 5}}, {}}};
// The false leaves the vertex lists out altogether, so a cluster read from this answers null from
// GetData().
const CLUSTER_SPEC kNoLists{{1}, {1.0f}, {}, false};

TEST_F(SkinTest, ClusterChunkVersionsFillTheirLists) {
  struct CASE {
    const char* name;
    int32_t version;
    bool infoRead;  // "SKININFO" before, saying 0
    // Expected list lengths. A nonzero second also makes the loop below write one item into the
    // second list.
    size_t first, second;
    bool firstDrawn;  // the first item's drawn-as-group flag
    int32_t firstLast;  // the first item's first cluster, geometry 0, range 0: last vertex
  };
  const CASE cases[] = {
      {"v1 without SKININFO", 1, false, 2, 0, true, 3},
      {"v1 after SKININFO 0", 1, true, 2, 0, false, 3},
      {"v2 with a second list", 2, true, 2, 1, false, 3},
      {"v3 ranges and own flags", 3, false, 2, 1, false, 5},
  };
  int32_t id = 100;
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    // The two items carry opposite own flags, 0 and 1. Version 3 must give them back as false and
    // true, while in the older versions both items end up with the skin's one value.
    std::vector<ITEM_SPEC> first = {{1, 2009, 1, 7, {4, 5, 6}, {kTwoBones, kNoLists}, 0},
                                    {5, 2009, 2, -1, {}, {kTwoBones}, 1}};
    std::vector<ITEM_SPEC> second;
    if (c.second != 0) second.push_back({3, 2009, 3, 2, {}, {kNoLists}, 1});
    OBJECT_DATA data;
    // This chunk has to come before "SKINCLUS": an item below version 3 copies the skin's flag
    // while it is read, so a later "SKININFO" would not reach it.
    if (c.infoRead) data.Chunk("SKININFO", 1, BYTES().Byte(0));
    data.Chunk("SKINCLUS", c.version, SkinClusters(c.version, first, second));
    SKIN* skin = LoadSkin(id++, data);
    ASSERT_NE(skin, nullptr);
    ASSERT_EQ(skin->GetFirstList().size(), c.first);
    ASSERT_EQ(skin->GetSecondList().size(), c.second);
    const SKIN_CLUSTER* item = skin->GetItem(0);
    EXPECT_EQ(item->kind, 1);
    EXPECT_EQ(item->value, 7);
    EXPECT_EQ(item->version, c.version);
    EXPECT_EQ(item->integers, (std::vector<int32_t>{4, 5, 6}));
    EXPECT_EQ(item->drawnAsGroup, c.firstDrawn);
    EXPECT_FALSE(item->secondList);
    ASSERT_EQ(item->clusters.size(), 2u);
    const KCORE::STATIC_CLUSTER* cluster = item->clusters[0];
    ASSERT_EQ(cluster->GetCount(), 2);
    EXPECT_EQ(cluster->GetIntegers()[1], 2);
    EXPECT_FLOAT_EQ(cluster->GetFloats()[1], 0.5f);
    ASSERT_NE(cluster->GetData(), nullptr);
    EXPECT_EQ(cluster->GetData()->GetFirstList(0)[0], 3);
    // Version 3 keeps the range 3 to 5. In versions 1 and 2 the last vertex comes back equal to
    // the first, 3, so the range covers a single vertex.
    EXPECT_EQ(cluster->GetData()->GetSecondList(0)[0], c.firstLast);
    // Geometry 1 was written with an empty list: the cluster has its data object, and the count
    // for that geometry is 0.
    EXPECT_EQ(cluster->GetData()->GetCount(1), 0);
    EXPECT_EQ(item->clusters[1]->GetData(), nullptr);
    // Versions below 3 take the skin's flag as it was when the item was read.
    EXPECT_EQ(skin->GetItem(1)->drawnAsGroup, c.version >= 3 ? true : c.firstDrawn);
    if (c.second != 0) {
      EXPECT_TRUE(skin->GetItem(2)->secondList);
      EXPECT_EQ(skin->GetItem(2)->kind, 3);
      EXPECT_EQ(skin->GetItem(2), skin->GetSecondList()[0]) << "index = first length gives the second list";
    }
    // Item indices run through the first list and on into the second. With lengths 2 and 1, index
    // 2 is the last valid one and 3 answers null, as a negative index does.
    EXPECT_EQ(skin->GetItem(int32_t(c.first + c.second)), nullptr);
    EXPECT_EQ(skin->GetItem(-1), nullptr);
    // A skin starts out drawn as groups, and "SKININFO" with 0 turns that off. The version 3 row
    // shows that an item's own flag of 0 leaves the skin's flag alone.
    EXPECT_EQ(skin->IsDrawnAsGroups(), !c.infoRead);
  }
}

TEST_F(SkinTest, DamagedClusterChunksAreRefusedWhole) {
  const std::vector<uint8_t> good = SkinClusters(3, {{5, 2009, 1, 0, {}, {kTwoBones}, 1}}, {});
  std::vector<uint8_t> cut(good.begin(), good.end() - 3);
  BYTES hugeCount;
  // The body is this count and nothing more: 268435456 items announced with no bytes behind them,
  // so the reader has to check the count against what is left.
  hugeCount.Int(0x10000000);
  BYTES hugeSecond;
  // With an empty second list the good body ends in that list's four-byte count. Replacing it with
  // 100000 lets the first list parse in full before the read fails.
  hugeSecond.Raw(std::vector<uint8_t>(good.begin(), good.end() - 4)).Int(100000);
  BYTES badCluster;
  // One item with kind 5, class 2009, id 1 and value 0, no integers and one cluster, whose bone
  // count is -4.
  badCluster.Int(1).Int(5).Int(2009).Int(1).Int(0).Int(0).Int(1).Int(-4);
  struct CASE {
    const char* name;
    int32_t version;
    std::vector<uint8_t> body;
  } cases[] = {{"cut in its last item", 3, cut},
               {"item count beyond the bytes", 2, hugeCount},
               {"second count beyond the bytes", 3, hugeSecond},
               {"negative bone count", 3, badCluster}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    SKIN* skin = NewSkin();
    // The skin is filled from the good body first, so that the failing read has something to
    // destroy. A reader that stored items as it went could leave a length other than 1 here.
    ASSERT_TRUE(ReadFromBytes(good, [&](KCORE::IO_STREAM& s) { return skin->ReadClusters(s, 3); }));
    EXPECT_FALSE(ReadFromBytes(c.body, [&](KCORE::IO_STREAM& s) { return skin->ReadClusters(s, c.version); }));
    EXPECT_EQ(skin->GetFirstList().size(), 1u) << "what the skin held stays";
    EXPECT_EQ(skin->GetSecondList().size(), 0u);
  }
  SKIN* skin = NewSkin();
  // With no byte to read, ReadInfo reports failure and the flag keeps the value true it had from
  // the start.
  EXPECT_FALSE(ReadFromBytes({}, [&](KCORE::IO_STREAM& s) { return skin->ReadInfo(s, 1); }));
  EXPECT_TRUE(skin->IsDrawnAsGroups());
}

TEST_F(SkinTest, BlendShapeQueryLooksAtTheFirstListOnly) {
  // Kind 1 is what the query looks for. Skin 200 has it in the second list and must answer no;
  // skin 201 has it as the second entry of the first list, so looking at entry 0 alone would not
  // find it.
  SKIN* inSecond = LoadSkin(200, OBJECT_DATA().Chunk("SKINCLUS", 2,
                                                     SkinClusters(2, {{5, 2009, 1, 0, {}, {}}}, {{1, 2009, 2, 0, {}, {}}})));
  SKIN* inFirst = LoadSkin(201, OBJECT_DATA().Chunk("SKINCLUS", 1, SkinClusters(1, {{5, 2009, 1, 0, {}, {}},
                                                                                   {1, 2009, 2, 0, {}, {}}}, {})));
  ASSERT_NE(inSecond, nullptr);
  ASSERT_NE(inFirst, nullptr);
  EXPECT_FALSE(inSecond->HasBlendShapeItem());
  EXPECT_TRUE(inFirst->HasBlendShapeItem());
  // Method 16 answers the same by number.
  for (auto [id, expected] : {std::pair{200, 0}, std::pair{201, 1}}) {
    COM_INSTANCE self(SKIN::CLASS_ID, id);
    // Starting at 7, which is neither expected answer, shows that the method wrote its result,
    // also when that result is 0.
    uint8_t result = 7;
    self.CallMethod(16, nullptr, &result);
    EXPECT_EQ(result, expected) << id;
  }
}

TEST_F(SkinTest, RayTestGoesThroughTheFirstListMeshes) {
  // Items 0 and 1, a null reference and a trigger, stand before the mesh in the first list, so the
  // ray test has to pass over items without a mesh instead of stopping there. Item 3 is the second
  // list's mesh.
  SKIN* skin = LoadSkin(
      300, OBJECT_DATA().Chunk("SKINCLUS", 2,
                               SkinClusters(2, {{5, -1, -1, 0, {}, {}}, {5, 2017, 9, 0, {}, {}}, {5, 2009, 1, 0, {}, {}}},
                                            {{5, 2009, 2, 0, {}, {}}})));
  ASSERT_NE(skin, nullptr);
  EXPECT_TRUE(skin->GetItem(0)->mesh.IsNull()) << "negative ids read as null";
  EXPECT_EQ(skin->GetItem(1)->GetSkinMesh(), nullptr) << "a trigger is no mesh";
  FAKE_ENTITY* mesh = MeshOf(skin->GetItem(2));
  FAKE_ENTITY* secondMesh = MeshOf(skin->GetItem(3));
  ASSERT_NE(mesh, nullptr);
  ASSERT_NE(secondMesh, nullptr);
  // This mesh would report a hit if it were asked, so testing the second list would turn the
  // expected miss of the last row into a hit.
  secondMesh->hitOnRay = true;
  const RAY ray(VECTOR(0, 0, 0), VECTOR(0, 0, 1));
  struct CASE {
    uint32_t meshFlags;
    int32_t queryMode;
    bool hit;
    // Mode 2 asks the mesh for front faces only, unless the mesh has flag 0x40, which turns that
    // off again. With flag 0x20 the mesh is not asked at all, hence the empty list and no hit
    // although hitOnRay is set.
    std::vector<bool> tests;  // front-only flags the mesh was asked with
  } cases[] = {
      {0, 0, true, {false}},
      {0, 2, true, {true}},
      {0x40, 2, true, {false}},
      {0x20, 0, false, {}},
  };
  for (const CASE& c : cases) {
    mesh->meshFlags = c.meshFlags;
    mesh->hitOnRay = true;
    // One mesh serves all rows, so the record of the previous row has to go before the next query.
    mesh->skinHitTests.clear();
    RAY_CAST_PARAMETERS query(ray);
    query.mode = c.queryMode;
    EXPECT_EQ(skin->RayTest(query, ray), c.hit) << c.meshFlags << "/" << c.queryMode;
    EXPECT_EQ(mesh->skinHitTests, c.tests) << c.meshFlags << "/" << c.queryMode;
  }
  EXPECT_TRUE(secondMesh->skinHitTests.empty()) << "the second list is not hit-tested";
}

// The mesh an item answers follows its reference from one class to another
// and back: a trigger is no mesh, a mesh is itself.
TEST_F(SkinTest, AnItemAnswersTheMeshItsReferenceNamesNow) {
  SKIN* skin = LoadSkin(
      301, OBJECT_DATA().Chunk("SKINCLUS", 1, SkinClusters(1, {{5, 2017, 9, 0, {}, {}}, {5, 2009, 1, 0, {}, {}}}, {})));
  ASSERT_NE(skin, nullptr);
  M3D::SKIN_CLUSTER* item = skin->GetItem(0);
  FAKE_ENTITY* mesh = MeshOf(skin->GetItem(1));
  ASSERT_NE(mesh, nullptr);
  const COM_INSTANCE trigger = item->mesh;
  // The second round goes back from the mesh to the trigger. An answer remembered from the first
  // time the reference was followed would fail there.
  for (int round = 0; round < 2; ++round) {
    item->mesh = trigger;
    EXPECT_EQ(item->GetSkinMesh(), nullptr) << round;
    item->mesh = skin->GetItem(1)->mesh;
    EXPECT_EQ(item->GetSkinMesh(), static_cast<M3D::SKIN_MESH*>(mesh)) << round;
  }
}

// Stored positions twice the vertex index; last vertices offset by 100.
class HALVING_GEOMETRY : public KCORE::GEOMETRY_ABC {
 public:
  int32_t ConvertFirstVertex(int32_t position) const override { return position / 2; }
  // The offset tells the two conversions apart: a last vertex of 10 becomes 105, where the
  // first-vertex rule would give 5.
  int32_t ConvertLastVertex(int32_t position) const override { return position / 2 + 100; }
};

TEST_F(SkinTest, VertexListsAreRemappedThroughTheFirstListMeshes) {
  // Geometry 0 has the range 6 to 10 and geometry 1 the range 4 to 4.
  const CLUSTER_SPEC ranges{{0}, {1.0f}, {{{6, 10}}, {{4, 4}}}};
  SKIN* skin = LoadSkin(400, OBJECT_DATA().Chunk("SKINCLUS", 3,
                                                 SkinClusters(3, {{5, 2009, 1, 0, {}, {ranges}}},
                                                              {{5, 2009, 2, 0, {}, {ranges}}})));
  ASSERT_NE(skin, nullptr);
  HALVING_GEOMETRY first, second;
  // The first item's mesh lacks geometry 1, so that list has nothing to convert it and keeps its
  // 4. The second-list item's mesh has both geometries, so its unchanged 6 can come only from the
  // list it is in.
  MeshOf(skin->GetItem(0))->geometries = {&first, nullptr};
  MeshOf(skin->GetItem(1))->geometries = {&first, &second};
  skin->RemapClusterVertices();
  const KCORE::STATIC_CLUSTER_DATAS* remapped = skin->GetItem(0)->clusters[0]->GetData();
  EXPECT_EQ(remapped->GetFirstList(0)[0], 3);
  EXPECT_EQ(remapped->GetSecondList(0)[0], 105);
  EXPECT_EQ(remapped->GetFirstList(1)[0], 4) << "a missing geometry leaves its list";
  const KCORE::STATIC_CLUSTER_DATAS* second_list = skin->GetItem(1)->clusters[0]->GetData();
  EXPECT_EQ(second_list->GetFirstList(0)[0], 6) << "second-list items are not remapped";
}

// ---- dynamic clusters ----

MATRIX Rotated(float angle, const VECTOR& t) {
  MATRIX m = MATRIX::IDENTITY;
  // Three different angles turn the matrix about all axes at once. Such matrices do not commute in
  // general, so swapped operands show up in the results.
  m.SetRotationXYZ(angle, 0.5f * angle, -angle);
  m.SetTranslation(t);
  return m;
}

// The affine product a x b written out.
MATRIX AffineProduct(const MATRIX& a, const MATRIX& b) {
  // Translations sit in row 3 and a is applied before b. Column 3 is never written and stays zero,
  // also at [3][3], where a full matrix would have 1.
  MATRIX r = MATRIX::ZERO;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
  for (int j = 0; j < 3; ++j) {
    // The new translation is b's own plus a's translation turned by b. For two pure translations
    // (1, 2, 3) and (3, 0, 0) this gives (4, 2, 3).
    r.m[3][j] = b.m[3][j];
    for (int k = 0; k < 3; ++k) r.m[3][j] += a.m[3][k] * b.m[k][j];
  }
  return r;
}

TEST_F(SkinTest, DynamicClusterSumsWeightedBonesUnnormalised) {
  M3D::SKL_CHILD bones[3];
  bones[0].index = 0;
  bones[1].index = 1;
  bones[2].index = 2;
  bones[0].global = Rotated(0.3f, VECTOR(1, 2, 3));
  bones[1].global = Rotated(-1.1f, VECTOR(-4, 0, 2));
  bones[2].global = Rotated(2.0f, VECTOR(0, 7, -1));
  // A bone takes the palette entry one above its index: bone 0 uses entry 1 and bone 2 entry 3.
  // Entry 0 belongs to no bone.
  const std::vector<MATRIX> palette = {MATRIX::IDENTITY, Rotated(0.5f, VECTOR(3, 0, 0)), Rotated(0.0f, VECTOR(0, 1, 0)),
                                       Rotated(-0.7f, VECTOR(0, 0, 5))};
  KCORE::STATIC_CLUSTER cluster;
  BYTES body;
  // There are three bones, so the entry for bone 5 must be skipped. Its weight of 9 would swamp
  // the other two if it were counted.
  WriteCluster(body, {{0, 2, 5}, {0.25f, 0.5f, 9.0f}, {}, false}, 3);
  ASSERT_TRUE(ReadFromBytes(body, [&](KCORE::IO_STREAM& s) { return cluster.Read(s); }));
  const MATRIX node = Rotated(0.9f, VECTOR(10, 0, -3));
  MATRIX inverse;
  inverse.SetInverseAffine(node);
  SKIN_CLUSTER item;
  const DYNAMIC_CLUSTER dynamic(&cluster, 4, 1, bones, 3);
  EXPECT_EQ(dynamic.GetItemIndex(), 4);
  EXPECT_EQ(dynamic.GetBindingIndex(), 1);
  EXPECT_EQ(dynamic.GetCount(), 3);

  for (bool worldSpace : {false, true}) {
    MATRIX expected = MATRIX::ZERO;
    const std::pair<int, float> used[] = {{0, 0.25f}, {2, 0.5f}};  // bone 5 is not a bone: skipped
    for (auto [bone, weight] : used) {
      // In node space the bone's global matrix is first taken through the inverse of the node's
      // matrix; in world space it is used as it is.
      MATRIX t = worldSpace ? bones[bone].global : AffineProduct(bones[bone].global, inverse);
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) t.m[i][j] *= weight;
      // The palette matrix is the left operand, so it acts before the bone's matrix. The weight
      // has already scaled all four rows of t, translation included, which scales the whole
      // product.
      const MATRIX u = AffineProduct(palette[size_t(bone + 1)], t);
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) expected.m[i][j] += u.m[i][j];
    }
    // Beginning with the identity shows that ComputeMatrix replaces its output: anything left
    // over, such as the 1 at [3][3], would fail the checks below.
    MATRIX out = MATRIX::IDENTITY;
    dynamic.ComputeMatrix(inverse, palette, item, out, worldSpace);
    ExpectMatrixNear(out, expected, 1e-4f, worldSpace ? "world space" : "node space");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out.m[i][3], 0.0f) << "the fourth column stays zero";
  }

  // Weights that sum to 0.75 scale a pure translation's rotation part.
  M3D::SKL_CHILD still[1];
  still[0].index = 0;
  KCORE::STATIC_CLUSTER single;
  BYTES one;
  WriteCluster(one, {{0}, {0.75f}, {}, false}, 3);
  ASSERT_TRUE(ReadFromBytes(one, [&](KCORE::IO_STREAM& s) { return single.Read(s); }));
  MATRIX out;
  // Two palette entries are needed even for one bone, since bone 0 reads entry 1. The result is
  // 0.75 on the diagonal because the sum is not divided by the total weight.
  DYNAMIC_CLUSTER(&single, 0, 0, still, 1).ComputeMatrix(MATRIX::IDENTITY, {MATRIX::IDENTITY, MATRIX::IDENTITY}, item, out,
                                                          false);
  EXPECT_FLOAT_EQ(out.m[0][0], 0.75f);
  // A palette too short for the bone adds nothing.
  DYNAMIC_CLUSTER(&single, 0, 0, still, 1).ComputeMatrix(MATRIX::IDENTITY, {MATRIX::IDENTITY}, item, out, false);
  // out still holds the 0.75 matrix of the call before, so zeros here mean that the output is
  // cleared even when no bone contributes.
  ExpectMatrixNear(out, MATRIX::ZERO);
}

// The blend gives the bits of the matrix's own affine forms entry by entry
// (t = B x inverse or B, scaled by the weight; u = P x t; out += u), with
// elements of mixed magnitudes so that any other order of the products or
// sums shows; whatever column 3 of the operands holds (here not a number
// and infinities) the result's column 3 is zero.
TEST_F(SkinTest, DynamicClusterBlendGivesTheAffineFormsBits) {
  // A fixed seed and unsigned wraparound give the same numbers on every run.
  uint32_t state = 12345u;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    // The upper 24 bits fit a float exactly, so the division by 2^24 gives a value from 0 up to
    // but not including 1, shifted here to start at -0.5. The scale below is picked by bits 4 and
    // 5, which the shift has dropped.
    const float unit = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
    const float scales[] = {1e-3f, 1.0f, 3.7f, 1e3f};
    return unit * scales[(state >> 4) & 3];
  };
  auto filled = [&](float fourth) {
    MATRIX m;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) m.m[i][j] = j == 3 ? fourth : next();
    return m;
  };
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  M3D::SKL_CHILD bones[3];
  for (int b = 0; b < 3; ++b) {
    // The indices run against the positions: bones[0] has index 2 and so uses palette entry 3.
    // This tells the position, by which the cluster's integers choose a bone, from the index,
    // which chooses the palette entry.
    bones[b].index = 2 - b;
    bones[b].global = filled(b == 1 ? nan : inf);
  }
  const std::vector<MATRIX> palette = {filled(0.0f), filled(nan), filled(-inf), filled(1.0f)};
  KCORE::STATIC_CLUSTER cluster;
  BYTES body;
  // Bone 0 comes twice, with weights -1.7 and 0.001, and has to be added twice. The order is mixed
  // and bone 7 does not exist, so the sum must follow the cluster's entries as stored.
  WriteCluster(body, {{2, 0, 7, 1, 0}, {0.3f, -1.7f, 2.0f, 0.11f, 1e-3f}, {}, false}, 3);
  ASSERT_TRUE(ReadFromBytes(body, [&](KCORE::IO_STREAM& s) { return cluster.Read(s); }));
  const MATRIX inverse = filled(-inf);
  SKIN_CLUSTER item;
  const DYNAMIC_CLUSTER dynamic(&cluster, 0, 0, bones, 3);
  for (bool worldSpace : {false, true}) {
    MATRIX expected = MATRIX::ZERO;
    for (int32_t i = 0; i < cluster.GetCount(); ++i) {
      const int32_t bone = cluster.GetIntegers()[i];
      if (bone >= 3) continue;
      MATRIX t = bones[bone].global;
      if (!worldSpace) t.SetMulAffine(bones[bone].global, inverse);
      t.ScaleAffine(cluster.GetFloats()[i]);
      MATRIX u = MATRIX::ZERO;
      u.SetMulAffine(palette[size_t(bones[bone].index) + 1], t);
      expected.AddAffine(u);
    }
    MATRIX out = MATRIX::IDENTITY;
    dynamic.ComputeMatrix(inverse, palette, item, out, worldSpace);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        EXPECT_EQ(std::bit_cast<uint32_t>(out.m[i][j]), std::bit_cast<uint32_t>(expected.m[i][j]))
            << (worldSpace ? "world space" : "node space") << ", element " << i << ", " << j;
  }
}

// ---- stored image ----

using SkinImageTest = DATABANK_FIXTURE<SkinTest>;

TEST_F(SkinImageTest, SkinRoundTripsThroughADatabank) {
  DATABANK_WRITER writer;
  {
    // This skin lives in an inner block and is gone before the bank is stored and opened, so the
    // checks further down cannot be reading from it.
    SKIN skin(SKIN::GetDescriptor(), nullptr);
    const std::vector<uint8_t> body =
        SkinClusters(3, {{1, 2009, 1, 7, {4, 5, 6}, {kTwoBones, kNoLists}, 0}, {5, 2009, 2, -1, {}, {}, 1}},
                     {{3, 2009, 3, 2, {}, {kNoLists}, 1}});
    ASSERT_TRUE(ReadFromBytes(BYTES().Byte(0), [&](KCORE::IO_STREAM& s) { return skin.ReadInfo(s, 1); }));
    ASSERT_TRUE(ReadFromBytes(body, [&](KCORE::IO_STREAM& s) { return skin.ReadClusters(s, 3); }));
    // These two fields are set by hand, as the item specs above give no value for them. They have
    // to survive in the stored image.
    skin.GetItem(0)->groupIndex = 3;
    skin.GetItem(0)->firstDynamicCluster = 2;
    ASSERT_GE(writer.AddObject(SKIN::CLASS_ID, 500, &skin), 0);
  }
  COM_INSTANCE held(Handle(SKIN::CLASS_ID, 500));
  writer.StoreIn(*m_database, 2);
  COM_INSTANCE bank(COM_ID(DATABANK_WRITER::DATA_BANK_CLASS, 2));
  // The bank has to be brought up before the skin is looked up: nothing else in this test creates
  // a live skin 500.
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  auto* skin = Live<SKIN>(SKIN::CLASS_ID, 500);
  ASSERT_NE(skin, nullptr);
  // A new skin would answer true, so false shows that the flag came out of the image.
  EXPECT_FALSE(skin->IsDrawnAsGroups());
  ASSERT_EQ(skin->GetFirstList().size(), 2u);
  ASSERT_EQ(skin->GetSecondList().size(), 1u);
  const SKIN_CLUSTER* item = skin->GetItem(0);
  EXPECT_EQ(item->kind, 1);
  EXPECT_EQ(item->value, 7);
  EXPECT_EQ(item->integers, (std::vector<int32_t>{4, 5, 6}));
  EXPECT_FALSE(item->drawnAsGroup);
  EXPECT_EQ(item->groupIndex, 3);
  EXPECT_EQ(item->firstDynamicCluster, 2);
  EXPECT_EQ(item->version, 3);
  ASSERT_EQ(item->clusters.size(), 2u);
  const KCORE::STATIC_CLUSTER* cluster = item->clusters[0];
  ASSERT_EQ(cluster->GetCount(), 2);
  EXPECT_EQ(cluster->GetVersion(), 3);
  EXPECT_EQ(cluster->GetIntegers()[1], 2);
  EXPECT_FLOAT_EQ(cluster->GetFloats()[0], 0.25f);
  ASSERT_NE(cluster->GetData(), nullptr);
  EXPECT_EQ(cluster->GetData()->GetType(), 2);
  // The empty list of geometry 1 keeps its place, so the count is still 2, but its list pointer
  // comes back null.
  ASSERT_EQ(cluster->GetData()->GetGeometryCount(), 2);
  EXPECT_EQ(cluster->GetData()->GetCount(0), 1);
  EXPECT_EQ(cluster->GetData()->GetFirstList(0)[0], 3);
  EXPECT_EQ(cluster->GetData()->GetSecondList(0)[0], 5);
  EXPECT_EQ(cluster->GetData()->GetFirstList(1), nullptr);
  EXPECT_EQ(item->clusters[1]->GetData(), nullptr);
  EXPECT_TRUE(skin->GetItem(2)->secondList);
  // The mesh references come back as references to the meshes.
  EXPECT_EQ(Fake(item->mesh), Fake(COM_INSTANCE(2009, 1)));
  // Without this check two failed lookups, null on both sides, would satisfy the comparison above.
  EXPECT_NE(Fake(item->mesh), nullptr);
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, SKIN::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  // This pins the size of the stored skin image, so a change that alters its layout fails here.
  EXPECT_EQ(layout->GetImageSize(), 80u);
}

}  // namespace
}  // namespace VYN::TEST
