// The geometry interface's own algorithms on a small geometry of plain
// arrays: triangle extraction and walking, vertical rays, ray hit tests by
// face mode, colour edits, the stream header and the material binding; and
// the old shader's material.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KernelCore/Sources/Display/GeometryAbc.h"
#include "KernelCore/Sources/Display/OldShader.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Math/IntersectionRays.h"
#include "KernelCore/Sources/Math/Ray.h"
#include "KernelCore/Sources/Math/VerticalRay.h"
#include "KernelCore/Sources/Stream/MemStream.h"

namespace VYN::KCORE {
namespace {

// Positions, second positions, colours and indices in vectors.
class ARRAY_GEOMETRY : public GEOMETRY_ABC {
 public:
  // The second positions start as a copy of the first, so a test that needs to tell the two apart
  // must replace them. Without colours the vector stays empty and GetColorPtr answers null for
  // every vertex.
  ARRAY_GEOMETRY(int32_t kind, std::vector<VECTOR> points, std::vector<uint16_t> list = {}, bool colours = true)
      : positions(std::move(points)), indices(std::move(list)) {
    SetKinds(kind, 4);
    second = positions;
    // The parameter hides the member of the same name, hence the explicit this.
    if (colours) this->colours.assign(positions.size(), COLOR(0xFF000000u));
    SetCounts(int32_t(positions.size()), int32_t(indices.size()), 0);
  }
  // A vertex number outside the array gives null, which is how the base's algorithms learn that an
  // index names no vertex.
  VECTOR* GetPositionPtr(int32_t v) override { return v >= 0 && v < int32_t(positions.size()) ? &positions[v] : nullptr; }
  VECTOR* GetSecondPositionPtr(int32_t v) override { return v >= 0 && v < int32_t(second.size()) ? &second[v] : nullptr; }
  COLOR* GetColorPtr(int32_t v) override { return v >= 0 && v < int32_t(colours.size()) ? &colours[v] : nullptr; }
  // Notes the vertex before handing the call on, so the list also holds writes the base refuses.
  bool SetColor(uint32_t vertex, const COLOR& colour) override {
    written.push_back(int32_t(vertex));
    return GEOMETRY_ABC::SetColor(vertex, colour);
  }
  // The index count goes along with the array, so the base can refuse a triangle that would run
  // past its end.
  bool GetListTriangle(int32_t first, TRIANGLE& out) override {
    return ExtractListTriangle(indices.data(), int32_t(indices.size()), first, out);
  }
  bool GetStripTriangle(int32_t i, TRIANGLE& out) override {
    return ExtractStripTriangle(indices.data(), int32_t(indices.size()), i, out);
  }
  // Collects what the walk hands to its callback, in walking order; refused triangles do not
  // appear.
  std::vector<TRIANGLE> Triangles() {
    std::vector<TRIANGLE> all;
    WalkTriangles([&all](const TRIANGLE& t) { all.push_back(t); });
    return all;
  }

  // Public, so that tests can swap the contents after construction; the counts given to the base
  // are not updated by that.
  std::vector<VECTOR> positions, second;
  std::vector<COLOR> colours;
  std::vector<uint16_t> indices;
  // Vertex numbers given to SetColor, in call order.
  std::vector<int32_t> written;
};

// All these points lie on one line, so the triangles made from them have no area. The extraction
// tests therefore depend on indices and corner distances alone.
VECTOR P(float x) { return VECTOR(x, 0.0f, 0.0f); }

// The first coordinate of each corner: the vertex numbers of P().
std::string Corners(const TRIANGLE& t) {
  // Each corner is expected to be a single digit; the digits are joined without a separator, so
  // larger numbers would be ambiguous.
  return std::to_string(int(t.v0.x)) + std::to_string(int(t.v1.x)) + std::to_string(int(t.v2.x));
}

TEST(GeometryAbc, IndexedTrianglesKeepTheWindingAndRefuseBadIndices) {
  const std::vector<VECTOR> six = {P(0), P(1), P(2), P(3), P(4), P(5)};
  struct CASE {
    const char* name;
    int32_t kind;
    std::vector<uint16_t> indices;
    std::vector<std::string> want;
  };
  // In a strip every second triangle has its last two corners swapped to keep the winding: 0 1 2 3
  // 4 gives 012, then 132 instead of 123, then 234. A repeated index drops each triangle that
  // holds it twice: 0 1 1 3 4 loses 011 and 113 and keeps 134. A list drops incomplete trailing
  // indices, and a bad triangle does not stop the walk: index 6 is one past the six vertices, yet
  // 345 still comes.
  const CASE cases[] = {
      {"strip of 5", GEOMETRY_ABC::KIND_INDEXED_STRIP, {0, 1, 2, 3, 4}, {"012", "132", "234"}},
      {"strip with a repeat", GEOMETRY_ABC::KIND_INDEXED_STRIP, {0, 1, 1, 3, 4}, {"134"}},
      {"strip of 2", GEOMETRY_ABC::KIND_INDEXED_STRIP, {0, 1}, {}},
      {"list with trailing indices", GEOMETRY_ABC::KIND_INDEXED_LIST, {0, 1, 2, 3, 4, 5, 0, 1}, {"012", "345"}},
      {"list with a degenerate triangle", GEOMETRY_ABC::KIND_INDEXED_LIST, {0, 1, 2, 3, 3, 5}, {"012"}},
      {"index past the vertices", GEOMETRY_ABC::KIND_INDEXED_LIST, {0, 1, 6, 3, 4, 5, 0, 65535, 2}, {"345"}},
      {"strip index past the vertices", GEOMETRY_ABC::KIND_INDEXED_STRIP, {0, 1, 2, 9, 4}, {"012"}},
      {"unknown kind", 7, {0, 1, 2}, {}},
  };
  for (const CASE& c : cases) {
    ARRAY_GEOMETRY g(c.kind, six, c.indices);
    std::vector<std::string> got;
    for (const TRIANGLE& t : g.Triangles()) got.push_back(Corners(t));
    EXPECT_EQ(got, c.want) << c.name;
  }
  ARRAY_GEOMETRY g(GEOMETRY_ABC::KIND_INDEXED_LIST, six, {0, 1, 2});
  // The corners are preset to 9 so that a refused extraction can be seen to leave its output
  // alone.
  TRIANGLE untouched(P(9), P(9), P(9)), out = untouched;
  EXPECT_FALSE(g.GetListTriangle(1, out));  // runs past the index list
  EXPECT_FALSE(g.GetListTriangle(-1, out));
  EXPECT_EQ(Corners(out), "999");
}

TEST(GeometryAbc, UnindexedTrianglesRefuseCoincidentCorners) {
  struct CASE {
    const char* name;
    int32_t kind;
    std::vector<VECTOR> points;
    std::vector<std::string> want;
  };
  // Without indices the corners are compared by position: 0 and 0.0005 are closer than 0.001 and
  // count as one corner, so only the next triangle remains. The seventh point of the list
  // completes no triangle and is dropped.
  const CASE cases[] = {
      {"strip", GEOMETRY_ABC::KIND_STRIP, {P(0), P(1), P(2), P(3), P(4)}, {"012", "132", "234"}},
      {"list", GEOMETRY_ABC::KIND_LIST, {P(0), P(1), P(2), P(3), P(4), P(5), P(6)}, {"012", "345"}},
      {"corners within 0.001", GEOMETRY_ABC::KIND_LIST, {P(0), VECTOR(0.0005f, 0, 0), P(2), P(3), P(4), P(5)}, {"345"}},
      {"strip of 2", GEOMETRY_ABC::KIND_STRIP, {P(0), P(1)}, {}},
  };
  for (const CASE& c : cases) {
    ARRAY_GEOMETRY g(c.kind, c.points);
    std::vector<std::string> got;
    for (const TRIANGLE& t : g.Triangles()) got.push_back(Corners(t));
    EXPECT_EQ(got, c.want) << c.name;
  }
  ARRAY_GEOMETRY g(GEOMETRY_ABC::KIND_LIST, {P(0), P(1), P(2)});
  TRIANGLE out;
  // Starting at vertex 1 would need vertex 3, but there are only vertices 0 to 2.
  EXPECT_FALSE(g.GetUnindexedListTriangle(1, out));
  EXPECT_FALSE(g.GetUnindexedStripTriangle(-1, out));
}

TEST(GeometryAbc, TrianglesComeFromTheSecondArraysWhenTheyHoldTheShape) {
  // Either flag alone is enough to switch the source.
  for (uint32_t flag : {GEOMETRY_ABC::FLAG_SECOND_ARRAYS, GEOMETRY_ABC::FLAG_SECOND_ARRAYS_TOO}) {
    ARRAY_GEOMETRY g(GEOMETRY_ABC::KIND_LIST, {P(0), P(1), P(2)});
    // Different coordinates in the second array make the corner text show which array was read:
    // 012 or 567.
    g.second = {P(5), P(6), P(7)};
    EXPECT_EQ(Corners(g.Triangles().at(0)), "012");
    g.SetFlags(flag);
    EXPECT_EQ(Corners(g.Triangles().at(0)), "567");
    g.ClearArrayFlags();
    EXPECT_EQ(g.GetFlags(), 0u);
  }
}

// A unit quad at height h in the x-z plane, as an indexed list.
ARRAY_GEOMETRY Floor(float h, bool facingUp) {
  // Both triangles share the diagonal between vertices 1 and 2, and the two lists differ only in
  // winding. For 0, 2, 1 the cross product of the edges from the first corner is (0, 4, 0),
  // pointing up; the other list turns it down. Both triangles must turn together, or a ray would
  // meet a different facing depending on which half it hits.
  std::vector<uint16_t> indices = facingUp ? std::vector<uint16_t>{0, 2, 1, 1, 2, 3}
                                           : std::vector<uint16_t>{0, 1, 2, 1, 3, 2};
  return ARRAY_GEOMETRY(GEOMETRY_ABC::KIND_INDEXED_LIST,
                        {VECTOR(-1, h, -1), VECTOR(1, h, -1), VECTOR(-1, h, 1), VECTOR(1, h, 1)}, indices);
}

TEST(GeometryAbc, AVerticalRayFindsTheFloorBelow) {
  ARRAY_GEOMETRY up = Floor(0.0f, true);
  // Three units above the quad and inside its second triangle, since x + z = 0.5 lies beyond the
  // diagonal x + z = 0.
  VERTICAL_RAY probe(VECTOR(0.2f, 3.0f, 0.3f));
  bool above = false, below = false;
  up.TestVerticalRay(probe, &above, &below);
  ARRAY_GEOMETRY down = Floor(0.0f, false);
  // A fresh ray and fresh flags, so nothing found on the first quad can carry over to the second.
  VERTICAL_RAY probe2(VECTOR(0.2f, 3.0f, 0.3f));
  bool above2 = false, below2 = false;
  down.TestVerticalRay(probe2, &above2, &below2);
  // One of the windings is a floor seen from above; the other is not.
  EXPECT_NE(below, below2);
  EXPECT_FALSE(above);
  // Off the quad nothing is found.
  VERTICAL_RAY aside(VECTOR(5.0f, 3.0f, 5.0f));
  bool a = false, b = false;
  up.TestVerticalRay(aside, &a, &b);
  down.TestVerticalRay(aside, &a, &b);
  EXPECT_FALSE(a || b);
}

// Stands in for the hook that receives triangle hits. The hook is a static function, so the
// distances go to one static list shared by the tests; it has to be cleared before each case that
// looks at it.
struct HITS {
  static std::vector<float>& Offered() {
    static std::vector<float> offered;
    return offered;
  }
  static bool Submit(RAY_CAST_PARAMETERS*, const TRIANGLE&, float distance) {
    Offered().push_back(distance);
    // The answer decides whether the hit counts: true here makes the geometry's hit test report
    // it.
    return true;
  }
};

// Adds nothing to the old shader; it is the flag set in the test that makes it two-sided, not the
// type.
class TwoSided : public OLD_SHADER {};

// The hooks are shared by all render contexts, so each test installs its own and puts the saved
// ones back afterwards; otherwise later tests would still submit to HITS.
class GeometryHits : public ::testing::Test {
 protected:
  void SetUp() override {
    m_saved = RENDER_CONTEXT::GetHooks();
    // Starts from a copy of the current hooks, so only the hit hook changes.
    RENDER_CONTEXT_HOOKS hooks = m_saved;
    hooks.submitTriangleHit = &HITS::Submit;
    RENDER_CONTEXT::SetHooks(hooks);
    HITS::Offered().clear();
  }
  void TearDown() override { RENDER_CONTEXT::SetHooks(m_saved); }
  RENDER_CONTEXT_HOOKS m_saved;
};

TEST_F(GeometryHits, FaceModesChooseWhichFacesAreTested) {
  // A ray going down onto the quad at height 0: one winding faces it.
  const RAY ray(VECTOR(0.2f, 5.0f, 0.3f), VECTOR(0, -1, 0));
  alignas(16) uint8_t storage[512] = {};  // the hook never reads the query here
  auto* query = reinterpret_cast<RAY_CAST_PARAMETERS*>(storage);
  TwoSided twoSided;
  twoSided.SetFlags(SHADER_ABC::FLAG_TWO_SIDED);
  OLD_SHADER oneSided;
  struct CASE {
    const char* name;
    bool facingRay;
    int32_t faceMode;
    SHADER_ABC* shader;
    bool hit;
  };
  // The culled intersection itself decides which winding faces the ray, so the table holds without
  // fixing a winding convention here. Index 3 starts the second triangle, the half of the quad
  // that contains (0.2, 0.3).
  ARRAY_GEOMETRY probe = Floor(0.0f, true);
  float t = 0;
  TRIANGLE first;
  ASSERT_TRUE(probe.GetListTriangle(3, first));  // the one under the ray
  const bool upFaces = IntersectRayTriangleCulled(ray, first, t);
  // Mode 0 accepts both faces. Mode 1 accepts the facing one and takes the far side only with a
  // shader carrying the two-sided flag; no shader counts as one-sided. Any other tested mode finds
  // nothing, even on a facing triangle.
  const CASE cases[] = {
      {"both faces, facing", upFaces, 0, nullptr, true},
      {"both faces, away", !upFaces, 0, nullptr, true},
      {"by shader, none, facing", upFaces, 1, nullptr, true},
      {"by shader, none, away", !upFaces, 1, nullptr, false},
      {"by shader, one-sided, away", !upFaces, 1, &oneSided, false},
      {"by shader, two-sided, away", !upFaces, 1, &twoSided, true},
      {"unknown mode", upFaces, 2, nullptr, false},
      {"negative mode", upFaces, -1, nullptr, false},
  };
  for (const CASE& c : cases) {
    ARRAY_GEOMETRY g = Floor(0.0f, c.facingRay);
    g.SetMaterial(nullptr, c.shader);
    // Cleared for each case, so that the first entry below belongs to this geometry.
    HITS::Offered().clear();
    // The three variants must agree on every row.
    EXPECT_EQ(g.HitTest(*query, ray, c.faceMode), c.hit) << c.name;
    EXPECT_EQ(g.HitTest2(*query, ray, c.faceMode), c.hit) << c.name;
    EXPECT_EQ(g.HitTest3(*query, ray, c.faceMode), c.hit) << c.name;
    if (c.hit) {
      // From height 5 down to 0 along a unit direction, the distance is 5.
      EXPECT_FLOAT_EQ(HITS::Offered().at(0), 5.0f) << c.name;
    }
  }
}

TEST_F(GeometryHits, DispatchByFormatTestsOnlyFormatsOneTwoAndFour) {
  const RAY ray(VECTOR(0.2f, 5.0f, 0.3f), VECTOR(0, -1, 0));
  alignas(16) uint8_t storage[512] = {};
  auto* query = reinterpret_cast<RAY_CAST_PARAMETERS*>(storage);
  // Face mode 0 accepts both windings, so a miss can only come from the format.
  for (int32_t format = 0; format <= 10; ++format) {
    ARRAY_GEOMETRY g = Floor(0.0f, true);
    g.SetVertexFormat(format);
    const bool tested = format == 1 || format == 2 || format == 4;
    EXPECT_EQ(g.DispatchByFormat(*query, ray, 0), tested) << format;
  }
  // Without the hook no hit is kept.
  RENDER_CONTEXT::SetHooks(m_saved);
  ARRAY_GEOMETRY g = Floor(0.0f, true);
  EXPECT_FALSE(g.HitTest(*query, ray, 0));
}

TEST(GeometryAbc, BlendColorsTowardMovesEachChannelAndKeepsAlpha) {
  struct CASE {
    uint32_t from, target;
    int32_t amount;
    uint32_t want;
  };
  // Each channel moves by (target - from) * amount / 255, with alpha taken from the old colour
  // whatever the target holds. Amount 0 changes nothing and 255 reaches the target exactly. The
  // last row pins the rounding of negative steps: 3 - 1 = 2, where rounding down would step by -2
  // and give 1.
  const CASE cases[] = {
      {0x80000000u, 0x00FF8040u, 128, 0x80804020u},  // half way up: 255*128/255=128, 128*128/255=64, 64*128/255=32
      {0x40FF8040u, 0x00000000u, 128, 0x407F4020u},  // down: -255*128/255=-128, -128*128/255=-64 (toward 0)
      {0x40102030u, 0xFFC0D0E0u, 0, 0x40102030u},
      {0x40102030u, 0xFFC0D0E0u, 255, 0x40C0D0E0u},
      {0x00030303u, 0x00000000u, 100, 0x00020202u},  // -3*100/255 = -1.17: toward zero, -1
  };
  for (const CASE& c : cases) {
    ARRAY_GEOMETRY g(GEOMETRY_ABC::KIND_LIST, {P(0), P(1)});
    g.colours = {COLOR(c.from), COLOR(0xFFFFFFFFu)};
    // The second vertex is white with a white target, so it must stay as it is for every amount.
    const COLOR targets[2] = {COLOR(c.target), COLOR(0xFFFFFFFFu)};
    g.BlendColorsToward(targets, c.amount);
    EXPECT_EQ(g.colours[0].value, c.want) << std::hex << c.from << " " << c.target << " " << std::dec << c.amount;
    EXPECT_EQ(g.colours[1].value, 0xFFFFFFFFu);
  }
}

TEST(GeometryAbc, ReplaceColorShareWalksItsStepsUpToTheLastVertex) {
  std::vector<VECTOR> ten;
  for (int i = 0; i < 10; ++i) ten.push_back(P(float(i)));
  ARRAY_GEOMETRY g(GEOMETRY_ABC::KIND_LIST, ten);
  g.colours.assign(10, COLOR(0x11808080u));
  // Vertex 5, 7 (weight 0: unchanged in value), 9, then a step past the end.
  const uint16_t steps[4] = {5, 2, 2, 4};
  const uint8_t weights[4] = {128, 0, 255, 255};
  // For each visited vertex the first colour's weighted share is taken out and the second colour's
  // put in, each computed as channel * weight >> 8. Alpha stays at 0x11.
  g.ReplaceColorShare(COLOR(0x00402000u), COLOR(0x00FF0010u), 4, steps, weights);
  // Weight 0 still writes its vertex, so 7 is in the list; the step past the end writes nothing.
  EXPECT_EQ(g.written, (std::vector<int32_t>{5, 7, 9}));
  // 0x80 - (0x40*128>>8) + (0xFF*128>>8) = 128 - 32 + 127; green 128 - 16 + 0; blue 128 - 0 + 8.
  EXPECT_EQ(g.colours[5].value, 0x11DF7088u);
  EXPECT_EQ(g.colours[7].value, 0x11808080u);
  // Red wraps: 0x80 - 0x3F + 0xFE = 0x13F -> 0x3F; blue 0x80 + 0x0F.
  EXPECT_EQ(g.colours[9].value, 0x113F618Fu);
  // Vertices jumped over are not touched.
  EXPECT_EQ(g.colours[4].value, 0x11808080u);

  g.written.clear();
  // The byte form walks the same way; a first step of 0 begins at vertex 0.
  const uint8_t byteSteps[2] = {0, 3};
  g.ReplaceColorShareByteSteps(COLOR(0u), COLOR(0x00010101u), 2, byteSteps, weights);
  EXPECT_EQ(g.written, (std::vector<int32_t>{0, 3}));
}

TEST(GeometryAbc, ColourEditsLeaveAGeometryWithoutColoursAlone) {
  ARRAY_GEOMETRY g(GEOMETRY_ABC::KIND_LIST, {P(0), P(1), P(2)}, {}, false);
  const COLOR targets[3] = {COLOR(1u), COLOR(2u), COLOR(3u)};
  g.BlendColorsToward(targets, 200);
  const uint16_t steps[1] = {1};
  const uint8_t weights[1] = {255};
  g.ReplaceColorShare(COLOR(0u), COLOR(0xFFFFFFu), 1, steps, weights);
  // Twelve bytes are exactly three colours, so the stream is long enough and only the missing
  // colour array can stop the read.
  uint8_t bytes[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  MEM_STREAM stream(bytes, 12);
  g.ReadColors(stream);
  EXPECT_TRUE(g.written.empty());
  // Nothing was consumed either: the check comes before the first read.
  EXPECT_EQ(stream.GetPos(), 0);
}

TEST(GeometryAbc, ReadColorsTakesOneColourPerVertexOrNone) {
  ARRAY_GEOMETRY g(GEOMETRY_ABC::KIND_LIST, {P(0), P(1)});
  uint8_t bytes[8] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};
  // Two vertices need eight bytes. With seven, even the first colour, whose four bytes are there,
  // must stay black: the read is all or nothing.
  MEM_STREAM shortStream(bytes, 7);
  g.ReadColors(shortStream);
  EXPECT_EQ(g.colours[0].value, 0xFF000000u);
  MEM_STREAM stream(bytes, 8);
  g.ReadColors(stream);
  // The first byte becomes the lowest one of the value: 10 20 30 40 reads as 0x40302010.
  EXPECT_EQ(g.colours[0].value, 0x40302010u);
  EXPECT_EQ(g.colours[1].value, 0x80706050u);
}

TEST(GeometryAbc, ReadHeaderStoresTheKindsAndRefusesWhatItCannotUse) {
  struct CASE {
    const char* name;
    int32_t words[4];
    int32_t size;
    bool ok;
  };
  // The words are the kind, the vertex format, the polygon count and a value kept as it is. Kind 4
  // and format 10 are accepted, while 5 and 11 are refused; the short case lacks a single byte of
  // the sixteen.
  const CASE cases[] = {
      {"indexed strip of format 4", {1, 4, 12, 77}, 16, true},
      {"list of format 10", {4, 10, 0, 0}, 16, true},
      {"short", {1, 4, 12, 77}, 15, false},
      {"unknown kind", {5, 4, 12, 77}, 16, false},
      {"negative kind", {-1, 4, 12, 77}, 16, false},
      {"unknown format", {2, 11, 12, 77}, 16, false},
  };
  for (const CASE& c : cases) {
    ARRAY_GEOMETRY g(GEOMETRY_ABC::KIND_LIST, {P(0)});
    OLD_SHADER shader;
    // A shader is bound first because the outcome shows in it: a good header unbinds it, a refused
    // one leaves it and the old kind in place.
    g.SetMaterial(nullptr, &shader);
    uint8_t bytes[16];
    std::memcpy(bytes, c.words, 16);
    // All sixteen bytes are copied in every case; the size given to the stream is what makes the
    // header short.
    MEM_STREAM stream(bytes, c.size);
    EXPECT_EQ(g.ReadHeader(stream), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(g.GetPrimitiveKind(), c.words[0]) << c.name;
      EXPECT_EQ(g.GetVertexFormat(), c.words[1]) << c.name;
      EXPECT_EQ(g.GetPolygonCount(), c.words[2]) << c.name;
      EXPECT_EQ(g.GetHeaderValue(), uint32_t(c.words[3])) << c.name;
      EXPECT_EQ(g.GetShader(), nullptr) << c.name;
    } else {
      EXPECT_EQ(g.GetPrimitiveKind(), GEOMETRY_ABC::KIND_LIST) << c.name;
      EXPECT_EQ(g.GetShader(), &shader) << c.name;
    }
  }
}

// Records the reference calls in order, in a static list because the hooks are static functions. A
// null source is noted as a clear, so the two uses of the assign hook can be told apart.
struct REFERENCES {
  static std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
  }
  static void Assign(uint32_t* word, const COM_INSTANCE* from) {
    Calls().push_back(from != nullptr ? "assign" : "clear");
    *word = from != nullptr ? 0x1234u : 0u;
  }
  static void Drop(uint32_t* word) {
    Calls().push_back("drop");
    *word = 0;
  }
};

TEST(GeometryAbc, TheMaterialReferenceGoesThroughTheHooks) {
  const RENDER_CONTEXT_HOOKS saved = RENDER_CONTEXT::GetHooks();
  RENDER_CONTEXT_HOOKS hooks = saved;
  hooks.assignReference = &REFERENCES::Assign;
  hooks.dropReference = &REFERENCES::Drop;
  RENDER_CONTEXT::SetHooks(hooks);
  REFERENCES::Calls().clear();
  // Only the address matters: Assign compares it with null and never reads through it.
  alignas(4) const uint8_t someReference[4] = {};
  const auto* material = reinterpret_cast<const COM_INSTANCE*>(someReference);
  OLD_SHADER shader;
  {
    ARRAY_GEOMETRY g(GEOMETRY_ABC::KIND_LIST, {P(0)});
    // Filled so that ReleaseData can be seen to empty it.
    g.GetBoneIndexTable().assign(3, 7);
    g.SetMaterial(material, &shader);
    EXPECT_EQ(g.GetMaterialWord(), 0x1234u);
    EXPECT_EQ(g.GetShader(), &shader);
    // Releasing lets go of the material through the assign hook with a null source, not through
    // the drop hook, and the geometry can take a material again afterwards.
    g.ReleaseData();
    EXPECT_EQ(g.GetMaterialWord(), 0u);
    EXPECT_TRUE(g.GetBoneIndexTable().empty());
    g.SetMaterial(material, &shader);
  }  // destroyed holding it
  // The second assign is balanced by the drop made on destruction.
  EXPECT_EQ(REFERENCES::Calls(), (std::vector<std::string>{"assign", "clear", "assign", "drop"}));
  RENDER_CONTEXT::SetHooks(saved);
}

TEST(GeometryAbc, NewGeometryAndItsBaseAnswers) {
  GEOMETRY_ABC g;
  EXPECT_TRUE(g.IsEnabled());
  EXPECT_FALSE(g.IsDirty());
  EXPECT_EQ(g.GetMemorySize(), 76);
  EXPECT_EQ(g.GetPrimitiveKind(), 0);
  EXPECT_EQ(g.GetVertexBuffer(), nullptr);
  EXPECT_EQ(g.GetPlatform(), 0);
  // The plain base has no arrays behind it, so reads and writes of a vertex fail.
  VECTOR v;
  EXPECT_FALSE(g.GetPosition(v, 0));
  COLOR c;
  EXPECT_FALSE(g.GetColor(c, 0));
  EXPECT_FALSE(g.SetColor(0, c));
  g.SetKinds(GEOMETRY_ABC::KIND_LIST, 2);
  EXPECT_EQ(g.GetPrimitiveKind(), GEOMETRY_ABC::KIND_LIST);
  EXPECT_EQ(g.GetVertexFormat(), 2);
}

TEST(OldShader, GlossyMaterialSendsNoEmissiveAndKeepsItsOwn) {
  RENDER_CONTEXT context;
  OLD_SHADER shader;
  EXPECT_EQ(shader.GetKind(), SHADER_ABC::KIND_OLD);
  EXPECT_TRUE(shader.IsLit());
  // COLOR_FLOAT takes alpha first: here a = 0.5, r = 0.25. The device material has red first and
  // alpha at index 3, which is why the indices below look shifted.
  shader.GetMaterialColors().emissive = COLOR_FLOAT(0.5f, 0.25f, 0.75f, 1.0f);
  shader.GetMaterialColors().diffuse = COLOR_FLOAT(0.9f, 0.2f, 0.4f, 0.6f);
  shader.SetMaterialFlags(OLD_SHADER::GLOSSY);
  context.SetShader(&shader);  // a new current shader applies its material
  const DEVICE_MATERIAL& sent = context.GetDeviceMaterial();
  EXPECT_EQ(sent.emissive[0], 0.0f);
  EXPECT_EQ(sent.emissive[1], 0.0f);
  EXPECT_EQ(sent.emissive[2], 0.0f);
  EXPECT_EQ(sent.diffuse[3], 0.2f);  // the diffuse red stands for the alpha
  // Only the copy sent to the device is blackened; the shader's own emissive must survive.
  EXPECT_EQ(shader.GetMaterialColors().emissive.r, 0.25f);
  EXPECT_EQ(shader.GetMaterialColors().emissive.a, 0.5f);
  // Locals are destroyed in reverse order, so the shader goes before the context; unbinding it
  // keeps the context from holding a pointer to a dead shader.
  context.SetShader(nullptr);

  OLD_SHADER plain;
  plain.GetMaterialColors().emissive = COLOR_FLOAT(0.0f, 0.25f, 0.5f, 0.75f);
  plain.ApplyMaterial(&context);
  // Without the glossy flag the emissive is sent as it is: index 1 is green, 0.5.
  EXPECT_EQ(context.GetDeviceMaterial().emissive[1], 0.5f);

  struct CASE {
    uint32_t flags;
    bool blended;
  };
  // Either of the bits 0x20 and 0x40 means blended, whatever else is set: 0x460 holds both, 0x401
  // neither.
  for (const CASE& c : {CASE{0, false}, CASE{0x20, true}, CASE{0x40, true}, CASE{0x460, true}, CASE{0x401, false}}) {
    plain.SetMaterialFlags(c.flags);
    EXPECT_EQ(plain.IsBlended(), c.blended) << c.flags;
  }
  EXPECT_EQ(plain.GetTextureRecord(), nullptr);
}

}  // namespace
}  // namespace VYN::KCORE
