// The device geometry's stream form (every version and vertex format, strips
// joined, refusals), the console conversion with restart codes, the geometry
// reference record and the software vertex pipelines.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Display/GeometryPs2.h"
#include "KernelCore/Sources/Display/GeometryRef.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Tests/FileTestSupport.h"
#include "KernelCore/Tests/GeometryDxSupport.h"
#include "TestKit/Sources/ConsoleGeometryWriter.h"
#include "TestKit/Sources/GeometryStreamWriter.h"

namespace VYN::KCORE {
namespace {

using TEST::GEOMETRY_STREAM_DATA;

// Shared round trip for the tests here: the test writer fills a memory stream, its bytes are
// copied into a fresh stream and GEOMETRY_DX reads that. The log capture lets a test count the
// warnings a read caused.
class GeometryStream : public MemoryContextTest {
 protected:
  // Reads bytes written by the writer as a geometry of the version.
  std::unique_ptr<GEOMETRY_DX> ReadBack(const GEOMETRY_STREAM_DATA& data, int32_t version, bool* ok = nullptr) {
    MEM_STREAM out;
    TEST::WriteGeometryStream(out, data, version);
    return ReadBytes(out, version, ok);
  }
  // Works on a copy of the stream's bytes, rewinding the source first, so one written stream can
  // be read many times. A cut of -1 keeps everything; a cut of n keeps only the first n bytes and
  // acts as a truncated file.
  std::unique_ptr<GEOMETRY_DX> ReadBytes(MEM_STREAM& out, int32_t version, bool* ok = nullptr, int32_t cut = -1) {
    std::vector<uint8_t> bytes(size_t(out.GetSize()));
    out.SeekTo(0);
    out.SetModeRead();
    out.GetBytes(bytes.data(), int32_t(bytes.size()));
    if (cut >= 0) bytes.resize(size_t(cut));
    MEM_STREAM in(bytes.data(), int32_t(bytes.size()));
    in.SetModeRead();
    auto g = std::make_unique<GEOMETRY_DX>();
    // The version has to be set before Read, because the bytes don't carry it: a version 4 stream
    // starts directly with the primitive kind.
    g->SetVersion(version);
    bool result = g->Read(in);
    if (ok != nullptr) *ok = result;
    return g;
  }
  TEST::LOG_CAPTURE log;
};

GEOMETRY_STREAM_DATA Quad(int32_t format) { return TEST::MakeQuadGeometry(format, -1, -1, 1, 1, 0xFF336699u); }

TEST_F(GeometryStream, EveryVersionAndFormatReadsBack) {
  // Formats 3, 5, 6 and 7 are left out because a stream using them is refused, as
  // BadStreamsAreRefusedWithoutBuffers checks.
  const int32_t formats[] = {0, 1, 2, 4, 8, 9, 10};
  for (int32_t version = 1; version <= 9; ++version) {
    for (int32_t format : formats) {
      GEOMETRY_STREAM_DATA data = Quad(format);
      // One specular for each of the quad's four vertices. The same data goes through each
      // version, though a read below version 3 is expected to give 0 for them.
      data.speculars.assign(4, 0x11223344u);
      data.headerValue = 0xABCD;
      bool ok = false;
      auto g = ReadBack(data, version, &ok);
      ASSERT_TRUE(ok) << version << " " << format;
      EXPECT_EQ(g->GetVertexCount(), 4);
      EXPECT_EQ(g->GetIndexCount(), 4);
      EXPECT_EQ(g->GetHeaderValue(), 0xABCDu);
      EXPECT_EQ(g->GetPositionAt(3)->x, 1.0f);
      EXPECT_EQ(g->GetUVAt(0, 1)->x, 1.0f);
      if (format != 1) {
        EXPECT_EQ(g->GetNormalAt(2)->z, -1.0f) << version << " " << format;
      }
      if (format == 8) {
        EXPECT_EQ(g->GetBasisAt(1)->x, 1.0f);
      }
      if (format == 1 || format == 4 || format == 9) {
        EXPECT_EQ(g->GetColorAt(0)->value, 0xFF336699u);
        EXPECT_EQ(g->GetSpecularAt(0)->value, version >= 3 ? 0x11223344u : 0u);
      }
      // Static from version 7: buffers (format 0 has no device layout) and
      // both fill bits at load.
      EXPECT_EQ(g->GetVertexBuffer() != nullptr, version >= 7 && format != 0) << version << " " << format;
      // Masking and comparing with 0x30 needs both bits set for true, so a geometry with just one
      // of them counts as unfilled.
      EXPECT_EQ((g->GetFlags() & 0x30u) == 0x30u, version >= 7);
      EXPECT_EQ(g->GetFirstIndex(), 0u);
      EXPECT_EQ(g->GetIndexRange(), 4u);
    }
  }
  EXPECT_EQ(log.Warnings(), 0);
}

TEST_F(GeometryStream, VersionFourHasNoConsoleFlagAndSixNoStaticByte) {
  GEOMETRY_STREAM_DATA data = Quad(4);
  data.primitiveKind = 2;
  data.indices = {0, 1, 2, 1, 3, 2};
  MEM_STREAM out;
  TEST::WriteGeometryStream(out, data, 4);
  // Reading the first value moves the position, which does no harm to the later read because
  // ReadBytes rewinds the stream itself.
  out.SeekTo(0);
  out.SetModeRead();
  int32_t first = 0;
  out.GetInt(first);
  EXPECT_EQ(first, 2);  // the primitive kind comes first
  bool ok = false;
  auto four = ReadBytes(out, 4, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(four->GetPrimitiveKind(), 2);
  // Set on purpose for a version that has no place for it: version 6 must still come back as not
  // static and get no buffer.
  data.isStatic = true;
  auto six = ReadBack(data, 6, &ok);
  EXPECT_TRUE(ok);
  EXPECT_FALSE(six->IsStatic());
  EXPECT_EQ(six->GetVertexBuffer(), nullptr);
  // From version 7 the flag is honoured, so clearing it leaves a readable geometry without a
  // buffer, although format 4 at this version would otherwise get one.
  data.isStatic = false;
  auto seven = ReadBack(data, 7, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(seven->GetVertexBuffer(), nullptr);
}

TEST_F(GeometryStream, StripsJoinKeepingTheirWinding) {
  struct CASE {
    std::vector<std::vector<uint16_t>> strips;
    std::vector<uint16_t> joined;
  };
  // Two joining indices, the last of the old strip and the first of the new, form degenerate
  // triangles. An odd length needs one more, since winding alternates along a strip and the new
  // one must start at an even position. {0,1,2} then {3,4,5,6} adds 2, 3, 3 and restarts at
  // position 6; {0,1,2,3} then {4,5,6} adds only 3, 4 and also restarts at 6. An empty strip adds
  // nothing.
  const CASE cases[] = {
      {{{0, 1, 2}, {3, 4, 5, 6}}, {0, 1, 2, 2, 3, 3, 3, 4, 5, 6}},
      {{{0, 1, 2, 3}, {4, 5, 6}}, {0, 1, 2, 3, 3, 4, 4, 5, 6}},
      {{{6, 5, 4, 3}}, {6, 5, 4, 3}},
      {{{0, 1, 2}, {}, {3, 4, 5}}, {0, 1, 2, 2, 3, 3, 3, 4, 5}},
      {{}, {}},
  };
  for (int32_t version = 1; version <= 3; ++version) {
    for (const CASE& c : cases) {
      GEOMETRY_STREAM_DATA data = Quad(2);
      // The quad has four vertices but the strips index up to 6, so seven positions are needed to
      // keep the indices in range.
      data.positions.resize(7, VECTOR(0, 0, 0));
      data.indices.clear();
      data.strips = c.strips;
      bool ok = false;
      auto g = ReadBack(data, version, &ok);
      ASSERT_TRUE(ok);
      ASSERT_EQ(g->GetIndexCount(), int32_t(c.joined.size()));
      for (size_t i = 0; i < c.joined.size(); ++i) EXPECT_EQ(g->GetIndexArray()[i], c.joined[i]) << i;
    }
  }
}

TEST_F(GeometryStream, BadStreamsAreRefusedWithoutBuffers) {
  struct CASE {
    const char* what;
    int32_t version;
    GEOMETRY_STREAM_DATA data;
  };
  std::vector<CASE> cases;
  cases.push_back({"version 0", 0, Quad(4)});
  cases.push_back({"version 10", 10, Quad(4)});
  for (int32_t format : {3, 5, 6, 7}) cases.push_back({"format without records", 7, Quad(format)});
  GEOMETRY_STREAM_DATA index = Quad(4);
  // Four vertices allow indices 0 to 3, so 4 is the smallest index that must be refused.
  index.indices = {0, 1, 2, 4};
  cases.push_back({"index beyond the vertices", 9, index});
  GEOMETRY_STREAM_DATA negative = Quad(4);
  // This is the largest positive int32, so any size worked out from it would overflow 32 bits; the
  // read has to fail on the count instead of allocating for it.
  negative.vertexCountOverride = 0x7FFFFFFF;
  cases.push_back({"vertex count beyond the data", 9, negative});
  GEOMETRY_STREAM_DATA strips = Quad(4);
  strips.indices.clear();
  strips.strips = {{0, 1, 9}};
  cases.push_back({"strip index beyond the vertices", 2, strips});
  GEOMETRY_STREAM_DATA sets = Quad(4);
  sets.uvSetCount = 9;
  cases.push_back({"nine UV sets", 7, sets});
  for (const CASE& c : cases) {
    // Cleared for each case, so the warning counted below belongs to this stream and not to an
    // earlier one.
    log.Clear();
    // Starts as true, the opposite of the expected result, so the check passes only if the read
    // really reported failure.
    bool ok = true;
    auto g = ReadBack(c.data, c.version, &ok);
    EXPECT_FALSE(ok) << c.what;
    EXPECT_TRUE(g->IsRefused()) << c.what;
    EXPECT_EQ(g->GetVertexBuffer(), nullptr) << c.what;
    EXPECT_EQ(g->GetVertexCount(), 0) << c.what;
    EXPECT_GE(log.Warnings(), 1) << c.what;
    g->Draw();  // never drawn
  }
  // Every cut of a whole stream is refused.
  MEM_STREAM out;
  TEST::WriteGeometryStream(out, Quad(9), 8);
  const int32_t size = out.GetSize();
  // Runs from an empty stream up to one byte short. The full size is left out because that stream
  // is whole and would be accepted.
  for (int32_t cut = 0; cut < size; ++cut) {
    bool ok = true;
    auto g = ReadBytes(out, 8, &ok, cut);
    EXPECT_FALSE(ok) << cut;
    EXPECT_EQ(g->GetVertexBuffer(), nullptr);
  }
}

TEST_F(GeometryStream, LevelOfDetailIsReportedOncePerGeometry) {
  GEOMETRY_STREAM_DATA data = Quad(4);
  data.lod = true;
  bool ok = false;
  auto g = ReadBack(data, 9, &ok);
  EXPECT_TRUE(ok);
  // The message is a warning only: the read still succeeds and the static geometry still gets its
  // buffer.
  EXPECT_EQ(log.Count("LOD is not supported for now! Please reexport!"), 1);
  EXPECT_NE(g->GetVertexBuffer(), nullptr);
}

// ---------------------------------------------------------------- console conversion

TEST_F(GeometryStream, ConsoleStripsBecomeIndexedWithRestartCodes) {
  GEOMETRY_PS2 console;
  console.SetPrimitiveAndFormat(3, 4);
  ASSERT_EQ(console.BeginVertices(6, 0, 1, true), -1);
  for (int32_t i = 0; i < 6; ++i) {
    // The current values have to be set before AddPosition, which adds the vertex they belong to.
    // Colour, V and X all carry the vertex number, so a mixed-up vertex shows in the checks below.
    console.SetCurrentColour(COLOR(0xFF000000u | uint32_t(i)));
    console.SetCurrentNormal(VECTOR(0, 1, 0));
    console.SetCurrentUV(0, 0.5f, float(i));
    // A restart code says how many times the previous vertex's index is repeated before this one.
    // Code 2 at vertex 3 gives 2, 2, 3 after the first 2's own entry, and code 1 at vertex 5 gives
    // 4, 5 after the first 4: six vertices become nine indices.
    console.SetCurrentRestart(i == 3 ? 2 : i == 5 ? 1 : i == 0 ? 1 : 0);
    console.AddPosition(VECTOR(float(i), 0, 0));
  }
  ASSERT_TRUE(console.IsWriteComplete());
  for (int32_t version : {9}) {
    MEM_STREAM out;
    ASSERT_TRUE(TEST::WriteConsoleGeometry(out, console, version));
    bool ok = false;
    auto g = ReadBytes(out, version, &ok);
    ASSERT_TRUE(ok);
    // The console kind 3 has no indices; the conversion turns it into kind 1, the indexed strip,
    // because the repeats can only be expressed through indices.
    EXPECT_EQ(g->GetPrimitiveKind(), 1);
    EXPECT_TRUE(g->IsStatic());
    EXPECT_NE(g->GetConsoleGeometry(), nullptr);
    // Code 1 before the first vertex repeats nothing.
    const std::vector<uint16_t> expected = {0, 1, 2, 2, 2, 3, 4, 4, 5};
    ASSERT_EQ(g->GetIndexCount(), int32_t(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(g->GetIndexArray()[i], expected[i]);
    // The range counts the vertices the indices span, 0 to 5, and not the nine index entries.
    EXPECT_EQ(g->GetIndexRange(), 6u);
    EXPECT_EQ(g->GetColorAt(4)->value & 0xFFFFFFu, 4u);
    EXPECT_EQ(g->GetSpecularAt(4)->value, 0u);
    EXPECT_EQ(g->GetNormalAt(4)->y, 1.0f);
    EXPECT_EQ(g->GetUVAt(0, 5)->y, 5.0f);
    EXPECT_EQ(context->indices[g->GetVertexBuffer()].size(), expected.size());
  }
}

TEST_F(GeometryStream, ConsoleFormatEightIsRefused) {
  // A plain new, because the geometry takes ownership even when it refuses the conversion.
  // Deleting it here as well would free it twice.
  auto console = new GEOMETRY_PS2();
  console->SetPrimitiveAndFormat(3, 8);
  console->BeginVertices(3, 0, 0, false);
  for (int32_t i = 0; i < 3; ++i) console->AddPosition(VECTOR(float(i), 0, 0));
  GEOMETRY_DX g;
  EXPECT_FALSE(g.BuildFromPS2Geometry(console));
  EXPECT_TRUE(g.IsRefused());
  EXPECT_EQ(g.GetVertexBuffer(), nullptr);
  EXPECT_EQ(g.GetConsoleGeometry(), console);  // owned, deleted with the geometry
}

// ---------------------------------------------------------------- reference record

TEST_F(GeometryStream, ReferenceDefaultsBlendShapesAndFog) {
  GEOMETRY_REF ref;
  EXPECT_EQ(ref._nFlags, 19972u);
  EXPECT_EQ(ref._nAlphaFunc, 4);
  EXPECT_EQ(ref._FogColor.value, 0x01000000u);
  EXPECT_EQ(ref._AmbientColor.a, 1.0f);
  EXPECT_TRUE(ref.IsShadowCaster() && ref.IsShadowPass() && ref.IsPipelinePass());
  ref.SetTwoSided(true);
  EXPECT_TRUE(ref.IsTwoSided());

  GEOMETRY_DX g;
  g.SetKinds(3, 4);
  g.Allocate(3, 0, 1);
  g.SetPosition(1, VECTOR(5, 0, 0));
  // The reference record stores only a pointer to these weights, so the array has to outlive the
  // calls to ApplyBlendShapes.
  const float weights[2] = {0.0f, 0.0f};
  ref._pGeometry = &g;
  ref._nBlendShapeCount = 2;
  ref._prBlendShapeWeights = weights;
  ref.ApplyBlendShapes();  // all weights 0: prepared and marked all the same
  ASSERT_NE(g.GetSecondPositionAt(1), nullptr);
  EXPECT_EQ(g.GetSecondPositionAt(1)->x, 5.0f);
  EXPECT_EQ(g.GetFlags() & 0xAu, 0xAu);
  // Moves the first array after the second was prepared. With no new frame in between, the next
  // call must leave the second array alone, so it still holds 5 and not 6.
  g.SetPosition(1, VECTOR(6, 0, 0));
  ref.ApplyBlendShapes();  // once a frame
  EXPECT_EQ(g.GetSecondPositionAt(1)->x, 5.0f);

  RENDER_STATE_CACHE& cache = context->GetStateCache();
  ref._nFlags |= GEOMETRY_REF::FOG;
  ref._rFogStart = 3.0f;
  ref.ApplyFog();
  EXPECT_TRUE(cache.IsFogEnabled());
  EXPECT_EQ(cache.GetFogStart(), 3.0f);
  // A default record has no FOG flag. Applying it switches fog off but doesn't pass on its start
  // value of 7.
  GEOMETRY_REF other;
  other._rFogStart = 7.0f;
  other.ApplyFog();
  EXPECT_FALSE(cache.IsFogEnabled());
  EXPECT_EQ(cache.GetFogStart(), 3.0f);  // kept from the previous draw
  // The second argument is the red channel, which is why 0.5 is expected back as r.
  other._AmbientColor = COLOR_FLOAT(1, 0.5f, 0.25f, 0);
  other.ApplyAmbient();
  EXPECT_EQ(context->GetCurrentAmbient().r, 0.5f);
}

TEST_F(GeometryStream, LinkPoolChains) {
  GEOMETRY_REF a, b;
  GEOMETRY_REF_NODE* head = nullptr;
  // Each link goes in at the head, so the chain runs a, b, a and the second link is b. The same
  // record may appear twice because the links are separate nodes and not part of the record.
  for (GEOMETRY_REF* ref : {&a, &b, &a}) {
    GEOMETRY_REF_NODE* link = GEOMETRY_REF::AllocateLink();
    ASSERT_NE(link, nullptr);
    link->ref = ref;
    link->next = head;
    head = link;
  }
  EXPECT_TRUE(GEOMETRY_REF::HasLinkPool());
  EXPECT_EQ(head->next->ref, &b);
  // Gives back all the links reached through next, so neither head nor the links behind it may be
  // used afterwards.
  GEOMETRY_REF::FreeChain(head);
  GEOMETRY_REF_NODE* again = GEOMETRY_REF::AllocateLink();
  EXPECT_NE(again, nullptr);
  GEOMETRY_REF::FreeLink(again);
}

// ---------------------------------------------------------------- software pipelines

// A locked target of the widest layout, with room for five UV sets.
struct TARGET {
  // The stride of 80 is 40 bytes up to the first UV set plus five sets of 8. Bytes start as 0xAB
  // and indices as 0xABAB, so anything a pipeline writes stands out. The locked pointers lead into
  // this object's own vectors, which therefore mustn't be resized later.
  explicit TARGET(uint32_t vertices, uint32_t indexCount = 16) {
    buffer.vertexType = VERTEXTYPE_UNTRANSFORMED_LIT_WITH_NORMAL_BLEND;
    buffer.stride = 80;
    buffer.vertexCapacity = vertices;
    buffer.indexCapacity = indexCount;
    bytes.assign(size_t(vertices) * 80, 0xAB);
    indices.assign(indexCount, 0xABAB);
    buffer.lockedVertices = bytes.data();
    buffer.lockedVertexBytes = uint32_t(bytes.size());
    buffer.lockedIndices = indices.data();
  }
  // Copies the bytes out because the buffer is raw uint8_t storage. Offsets used by the tests:
  // position at 0, third weight at 20, normal y and z at 28 and 32, colour at 36, UV set s at 40 +
  // 8 * s.
  float F(uint32_t vertex, uint32_t offset) const {
    float f;
    std::memcpy(&f, bytes.data() + vertex * 80 + offset, 4);
    return f;
  }
  uint32_t U(uint32_t vertex, uint32_t offset) const {
    uint32_t u;
    std::memcpy(&u, bytes.data() + vertex * 80 + offset, 4);
    return u;
  }
  bool Untouched() const {
    for (uint8_t byte : bytes)
      if (byte != 0xAB) return false;
    for (uint16_t index : indices)
      if (index != 0xABAB) return false;
    return true;
  }
  VERTEX_BUFFER buffer;
  std::vector<uint8_t> bytes;
  std::vector<uint16_t> indices;
};

// Builds a source whose values name their origin: position x and normal z are the vertex number, U
// is the set number plus one and V the vertex number. A wrong copy thus shows as a wrong number.
std::unique_ptr<GEOMETRY_DX> Source(int32_t kind, int32_t format, int32_t n, int32_t uvSets) {
  auto g = std::make_unique<GEOMETRY_DX>();
  g->SetKinds(kind, format);
  // Only kinds 1 and 2 are indexed, so only they get three indices; kinds 3 and 4 get none.
  g->Allocate(n, kind <= 2 ? 3 : 0, uvSets);
  for (int32_t i = 0; i < n; ++i) {
    g->SetPosition(uint32_t(i), VECTOR(float(i), 2, 3));
    g->SetNormal(uint32_t(i), VECTOR(0, 1, float(i)));
    g->SetColor(uint32_t(i), COLOR(0x40102030u));
    for (int32_t s = 0; s < uvSets; ++s) g->SetUV(s, uint32_t(i), POINT2D(float(s + 1), float(i)));
    for (int32_t k = 0; k < 3; ++k)
      if (float* w = g->GetWeightArray(k)) w[i] = 0.25f * float(k + 1);
  }
  for (int32_t i = 0; i < g->GetIndexCount(); ++i) g->AppendIndex(i);
  return g;
}

TEST_F(GeometryStream, PipelinesCopySetsByTheirCountRules) {
  struct CASE {
    int32_t format, uvSets, copied;
  };
  // In these cases the sets are copied all together or not at all, not trimmed to what fits:
  // format 1 takes four sets, but with five it copies none.
  const CASE cases[] = {{1, 5, 0}, {1, 4, 4}, {2, 3, 0}, {2, 2, 2}, {4, 5, 5}, {9, 6, 0},
                        {5, 5, 5}, {6, 3, 0}, {6, 1, 1}, {7, 4, 4}, {7, 5, 0}};
  for (const CASE& c : cases) {
    auto g = Source(4, c.format, 3, c.uvSets);
    TARGET target(3);
    GEOMETRY_REF ref;
    ref._pGeometry = g.get();
    EXPECT_EQ(ref.FillVertexBuffer(&target.buffer, 0, -1, false, false), -1);
    EXPECT_EQ(target.F(2, 0), 2.0f);  // positions always
    for (int32_t s = 0; s < 5; ++s) {
      const bool written = s < c.copied;
      // Compares two truths, so it also fails when a set is written that should have been skipped.
      // A skipped set keeps the 0xAB fill, which can't equal s + 1.
      EXPECT_EQ(target.F(1, 40 + 8 * s) == float(s + 1), written) << c.format << " " << c.uvSets << " " << s;
    }
    const bool normals = c.format != 1 && c.format != 5;
    EXPECT_EQ(target.F(2, 32) == 2.0f, normals) << c.format;
    const bool colours = c.format == 1 || c.format == 4 || c.format == 9 || c.format == 5 || c.format == 7;
    EXPECT_EQ(target.U(1, 36) == 0x40102030u, colours) << c.format;
    const bool weights = c.format >= 5 && c.format <= 7;
    EXPECT_EQ(target.F(1, 20) == 0.75f, weights) << c.format;
  }
}

TEST_F(GeometryStream, PipelinesFlipNormalsOverrideAlphaAndUseMorphedArraysOnce) {
  auto g = Source(4, 4, 2, 1);
  g->PrepareMorphArrays();
  // Differs from the first array's x of 1, so the target shows which array the fill read.
  g->GetSecondPositionAt(1)->x = 42.0f;
  g->SetFlags(g->GetFlags() | GEOMETRY_ABC::FLAG_SECOND_ARRAYS | GEOMETRY_ABC::FLAG_ARRAY_BIT0);
  context->SetDisplayOptionBits(context->GetDisplayOptionBits() | 0x02u);
  GEOMETRY_REF ref;
  ref._pGeometry = g.get();
  TARGET target(2);
  ref.FillVertexBuffer(&target.buffer, 0, -1, false, true);
  EXPECT_EQ(target.F(1, 0), 42.0f);
  EXPECT_EQ(target.F(1, 28), -1.0f);  // flipped normal y
  EXPECT_EQ(target.U(1, 36), 0xFF102030u);
  // The fill clears the low three flag bits itself, which is what makes the morphed arrays good
  // for one fill only.
  EXPECT_EQ(g->GetFlags() & 0x7u, 0u);
  TARGET again(2);
  // Both the option bit and the last argument are taken back for the second fill, so the source's
  // own alpha 0x40 must come through instead of 0xFF.
  context->SetDisplayOptionBits(context->GetDisplayOptionBits() & ~0x02u);
  ref.FillVertexBuffer(&again.buffer, 0, -1, false, false);
  EXPECT_EQ(again.F(1, 0), 1.0f);  // the first arrays once the bits are clear
  EXPECT_EQ(again.U(1, 36), 0x40102030u);
}

TEST_F(GeometryStream, PipelineIndicesWithBaseAndJoin) {
  struct CASE {
    int32_t kind, base, join;
    bool odd;
    int32_t result;
    std::vector<uint16_t> written;
  };
  // For kind 1 the result is the last index written, base + 2; the others return -1, though kind 2
  // still writes its indices. A join puts 57 and the first new index in front, plus one more copy
  // when odd is set, so the strip starts at position 3 instead of 2. With base 65535 the stored
  // indices wrap to 0 and 1 in 16 bits, while the result stays 65537.
  const CASE cases[] = {
      {1, 100, -1, false, 102, {100, 101, 102}},
      {1, 100, 57, true, 102, {57, 100, 100, 100, 101, 102}},
      {1, 100, 57, false, 102, {57, 100, 100, 101, 102}},
      {2, 0, -1, false, -1, {0, 1, 2}},
      {3, 100, -1, false, -1, {}},
      {4, 100, 57, false, -1, {}},
      {1, 65535, -1, false, 65537, {65535, 0, 1}},
  };
  for (const CASE& c : cases) {
    auto g = Source(c.kind, 1, 3, 1);
    TARGET target(3);
    GEOMETRY_REF ref;
    ref._pGeometry = g.get();
    EXPECT_EQ(ref.FillVertexBuffer(&target.buffer, c.base, c.join, c.odd, false), c.result) << c.kind;
    for (size_t i = 0; i < c.written.size(); ++i) EXPECT_EQ(target.indices[i], c.written[i]) << c.kind << " " << i;
    // The entry right after the expected ones must still hold the fill, which catches a pipeline
    // that writes too many. For the kinds without indices this is the very first entry.
    EXPECT_EQ(target.indices[c.written.size()], 0xABABu);
  }
}

TEST_F(GeometryStream, FillsThatCannotBeMadeWholeWriteNothing) {
  struct CASE {
    const char* what;
    int32_t format, kind;
    int32_t lockedBytes;   // -1: the whole target
    bool unlocked, noIndexLock, dropColours;
    uint32_t indexCapacity;
  };
  // Three vertices need 240 bytes, so a lock of 80 holds just one, and a capacity of 2 is one
  // short of the three indices. Formats 8 and 10 can be read from a stream but have no software
  // pipeline.
  const CASE cases[] = {
      {"format 3", 3, 4, -1, false, false, false, 16},
      {"format 8", 8, 4, -1, false, false, false, 16},
      {"format 10", 10, 4, -1, false, false, false, 16},
      {"lock failed", 4, 4, -1, true, false, false, 16},
      {"lock too small", 4, 4, 80, false, false, false, 16},
      {"index lock missing", 4, 2, -1, false, true, false, 16},
      {"index capacity too small", 4, 1, -1, false, false, false, 2},
      {"colours missing", 4, 4, -1, false, false, true, 16},
  };
  for (const CASE& c : cases) {
    auto g = Source(c.kind, c.format, 3, 1);
    if (c.dropColours) {
      // Copying from a format 2 geometry leaves g without colours; setting the format back
      // afterwards makes it claim colours it doesn't have.
      GEOMETRY_DX bare;
      bare.SetKinds(c.kind, 2);
      bare.Allocate(3, 0, 1);
      g->CopyFrom(bare, 0, true, false);
      g->SetKinds(c.kind, c.format);
    }
    TARGET target(3, c.indexCapacity);
    if (c.lockedBytes >= 0) target.buffer.lockedVertexBytes = uint32_t(c.lockedBytes);
    if (c.unlocked) target.buffer.lockedVertices = nullptr;
    if (c.noIndexLock) target.buffer.lockedIndices = nullptr;
    GEOMETRY_REF ref;
    ref._pGeometry = g.get();
    // A good fill of a kind without indices returns -1 too, so this value alone proves nothing;
    // the untouched target is what shows the refusal.
    EXPECT_EQ(ref.FillVertexBuffer(&target.buffer, 0, -1, false, false), -1) << c.what;
    // Covers vertices and indices together, so a fill that copies the vertices before finding the
    // index lock missing would fail here.
    EXPECT_TRUE(target.Untouched()) << c.what;
  }
  // An indexed strip without indices.
  GEOMETRY_DX strip;
  strip.SetKinds(1, 2);
  // The zero is the index count: three vertices exist, but the indexed kind has nothing to draw
  // them with.
  strip.Allocate(3, 0, 1);
  TARGET target(3);
  GEOMETRY_REF ref;
  ref._pGeometry = &strip;
  EXPECT_EQ(ref.FillVertexBuffer(&target.buffer, 0, -1, false, false), -1);
  EXPECT_TRUE(target.Untouched());
}

}  // namespace
}  // namespace VYN::KCORE
