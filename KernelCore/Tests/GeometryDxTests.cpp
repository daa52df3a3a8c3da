// The device geometry on a context whose buffers are memory: buffer
// creation, uploads, draw counts, quads, cursors, copies, morphs, exchanges
// and the geometry manager's list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "KernelCore/Sources/Display/BlendShapeDatas.h"
#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Display/GeometryManager.h"
#include "KernelCore/Sources/Display/RenderStatistics.h"
#include "KernelCore/Sources/Display/ShaderAbc.h"
#include "KernelCore/Tests/GeometryDxSupport.h"

namespace VYN::KCORE {
namespace {

using GeometryDx = MemoryContextTest;

// Counts how often a draw reaches it and renders nothing itself, so a test can tell that Draw went
// through the shader handed to SetMaterial.
class QUIET_SHADER : public SHADER_ABC {
 public:
  int32_t GetKind() const override { return KIND_PRELIT; }
  bool Render(DRAW_RECORD*, RENDER_CONTEXT*) override {
    ++renders;
    return false;
  }
  void ApplyMaterial(RENDER_CONTEXT*) override {}
  int32_t renders = 0;
};

// A geometry of a format with n vertices numbered by their x.
std::unique_ptr<GEOMETRY_DX> Numbered(int32_t kind, int32_t format, int32_t n, int32_t indices, int32_t uvSets) {
  auto g = std::make_unique<GEOMETRY_DX>();
  // The kind and format come before Allocate, which is given no format of its own: the format
  // decides which arrays exist, for instance no normals for format 1.
  g->SetKinds(kind, format);
  g->Allocate(n, indices, uvSets);
  // Each value carries the vertex number, so a misplaced element shows up as a wrong number.
  // Vertex 2 gets position (2, 1, 2), normal (0, 0, 2), colour 0x80000002 and, in UV set 1, (2,
  // 1). The setters are called whatever the format, so they have to put up with an array that the
  // format does not have.
  for (int32_t i = 0; i < n; ++i) {
    g->SetPosition(uint32_t(i), VECTOR(float(i), 1, 2));
    g->SetNormal(uint32_t(i), VECTOR(0, 0, float(i)));
    g->SetColor(uint32_t(i), COLOR(0x80000000u | uint32_t(i)));
    for (int32_t s = 0; s < uvSets; ++s) g->SetUV(s, uint32_t(i), POINT2D(float(i), float(s)));
  }
  return g;
}

TEST_F(GeometryDx, CreateBuffersBuildsTheFlagsOnceOnly) {
  // In the expected flags the third hex digit is the number of UV sets from 1 to 4, while 0 or 5
  // sets leave it 0. In the last digit 4 means not static, 8 the option, 2 comes with format 3 and
  // 1 with formats 5 to 7. So format 7 with one set, dynamic and with the option, gives 0x100 + 8
  // + 4 + 1 = 0x10D.
  struct CASE {
    int32_t format, uvSets;
    bool isStatic, option;
    uint32_t flags;
  };
  const CASE cases[] = {
      {1, 1, true, false, 0x100}, {3, 2, true, false, 0x202},  {4, 4, false, false, 0x404},
      {5, 3, true, false, 0x301}, {7, 1, false, true, 0x10D},  {1, 5, true, false, 0x0},
      {2, 0, true, false, 0x0},   {6, 2, false, false, 0x205},
  };
  for (const CASE& c : cases) {
    // Each case needs a geometry of its own, because CreateBuffers does nothing once a buffer
    // exists.
    GEOMETRY_DX g;
    g.CreateBuffers(c.format, 4, 6, c.uvSets, c.isStatic, c.option);
    EXPECT_EQ(context->lastFlags, c.flags) << c.format << " " << c.uvSets;
    ASSERT_NE(g.GetVertexBuffer(), nullptr);
    EXPECT_EQ(g.IsStatic(), c.isStatic);
    const int32_t created = context->created;
    // The second call differs in format, both counts and the static flag, so taking over any of
    // the values checked below would show. The context's count of created buffers shows that no
    // second buffer was made either.
    g.CreateBuffers(2, 9, 9, 1, !c.isStatic, false);
    EXPECT_EQ(context->created, created);
    EXPECT_EQ(g.GetVertexCount(), 4);  // not even the counts change
    EXPECT_EQ(g.GetIndexCount(), 6);
    EXPECT_EQ(g.GetVertexFormat(), c.format);
  }
}

TEST_F(GeometryDx, UploadsWriteTheFormatTableIntoTheBuffer) {
  // Format 3: position with w = 1.0, colour, UVs.
  auto t = Numbered(4, 3, 3, 0, 1);
  // CreateBuffers only makes the buffer; it is RefreshBuffers that carries the geometry's own
  // arrays into it.
  t->CreateBuffers(3, 3, 0, 1, true, false);
  t->RefreshBuffers();
  const VERTEX_BUFFER* b = t->GetVertexBuffer();
  for (uint32_t i = 0; i < 3; ++i) {
    // Vertex is indexed in floats and Word in bytes. In format 3 the position takes floats 0 to 2,
    // w is float 3, the colour sits at byte 16, which is float 4, and the UV therefore starts at
    // v[5].
    const float* v = context->Vertex(b, i);
    EXPECT_EQ(v[0], float(i));
    EXPECT_EQ(v[3], 1.0f);
    EXPECT_EQ(context->Word(b, i, 16), 0x80000000u | i);
    EXPECT_EQ(v[5], float(i));
  }
  // Format 4 with indices; a second UV set does not fit the layout and is
  // not written past the vertex.
  auto g = Numbered(1, 4, 3, 3, 2);
  // The order 2, 0, 1 differs from the plain 0, 1, 2, so indices that were numbered anew instead
  // of copied would be noticed.
  g->AppendIndex(2), g->AppendIndex(0), g->AppendIndex(1);
  g->CreateBuffers(4, 3, 3, 2, true, false);
  g->RefreshBuffers();
  b = g->GetVertexBuffer();
  // In format 4 the normal takes floats 3 to 5, the colour byte 24 and UV set 0 floats 7 and 8. A
  // second set would begin at float 9, where the next vertex starts: the one of vertex 0 is (0, 1)
  // and would turn the x of vertex 1 from 1 into 0.
  EXPECT_EQ(context->Vertex(b, 1)[5], 1.0f);           // normal z
  EXPECT_EQ(context->Word(b, 2, 24), 0x80000002u);    // colour
  EXPECT_EQ(context->Vertex(b, 2)[7], 2.0f);           // UV set 0
  EXPECT_EQ(context->Vertex(b, 1)[0], 1.0f);           // vertex 1 intact
  EXPECT_EQ(context->indices[b], (std::vector<uint16_t>{2, 0, 1}));
  EXPECT_EQ(context->discards, 0);
  // A failed lock leaves the buffer as it was.
  g->SetPosition(0, VECTOR(9, 9, 9));
  // The geometry's array now holds 9 and the buffer still 0, so reading 0 after the upload shows
  // that nothing was written once the lock was refused.
  context->failLocks = true;
  g->UploadVertices();
  EXPECT_EQ(context->Vertex(b, 0)[0], 0.0f);
}

TEST_F(GeometryDx, DrawCountsTrianglesByKind) {
  // Kinds 1 and 2 count indices, kinds 3 and 4 count vertices, and a draw count of 0 stands for
  // the whole buffer. Kinds 1 and 3 give n - 2 triangles, kinds 2 and 4 give n / 3 rounded down:
  // kind 2 with 0 elements takes all 10 indices and gives 3. Kind 1 with a single element must
  // give 0, not 1 - 2 wrapped round in an unsigned count. Kind 0 draws nothing.
  struct CASE {
    int32_t kind;
    uint32_t elements;
    int32_t drawVertices;
    int32_t code;
    uint32_t triangles;
  };
  // Buffers of 12 vertices and 10 indices.
  const CASE cases[] = {
      {1, 10, 0, 6, 8}, {1, 0, 0, 6, 8},  {1, 1, 0, 6, 0},  {2, 9, 0, 5, 3},   {2, 0, 0, 5, 3},
      {3, 5, 7, 4, 5},  {3, 5, 0, 4, 10}, {4, 9, 0, 3, 4},  {4, 9, 6, 3, 2},   {0, 9, 6, 6, 0},
  };
  for (const CASE& c : cases) {
    GEOMETRY_DX g;
    g.SetKinds(c.kind, 1);
    g.Allocate(12, 10, 1);
    g.CreateBuffers(1, 12, 10, 1, true, false);
    g.SetDrawElementCount(c.elements);
    g.SetDrawVertexCount(c.drawVertices);
    int32_t code = 0;
    uint32_t triangles = 0;
    g.ComputeDrawCounts(&code, &triangles);
    EXPECT_EQ(code, c.code) << c.kind << " " << c.elements;
    EXPECT_EQ(triangles, c.triangles) << c.kind << " " << c.elements;
    // The counters are cleared before each draw, so polygonsDrawn holds the triangles of this one
    // call and has to agree with ComputeDrawCounts.
    RENDER_STATISTICS::Active() = RENDER_STATISTICS();
    g.Draw();
    EXPECT_EQ(RENDER_STATISTICS::Active().polygonsDrawn, c.triangles);
  }
}

TEST_F(GeometryDx, StatisticsResetClearsTheContextCounters) {
  RENDER_STATISTICS stats;
  // From here on draws add to this local object, which is why it is taken out again at the end of
  // the test.
  RENDER_STATISTICS::SetActive(&stats);
  GEOMETRY_DX g;
  g.SetKinds(1, 1);
  g.Allocate(10, 10, 1);
  g.CreateBuffers(1, 10, 10, 1, true, false);
  g.SetDrawElementCount(10);
  g.Draw();  // a strip of 10 indices
  EXPECT_EQ(stats.polygonsDrawn, 8u);
  // Counts one draw call by hand, so the context's counter is not 0 before the reset, whatever the
  // draws themselves add.
  context->CountDrawCall();
  QUIET_SHADER shader;
  g.SetMaterial(nullptr, &shader);
  g.Draw();  // a shader change, counted by the context
  EXPECT_EQ(RENDER_STATISTICS::GetShaderChanges(), 1u);
  EXPECT_EQ(shader.renders, 1);
  // The shader is a local of this test while the context lives until TearDown, so the context is
  // told to let go of it first.
  context->SetShader(nullptr);
  stats.particles = 3;
  // One call clears both the counters inside the object and those kept by the context, which the
  // static getters below read.
  stats.Reset();
  EXPECT_EQ(stats.polygonsDrawn, 0u);
  EXPECT_EQ(stats.particles, 0u);
  EXPECT_EQ(RENDER_STATISTICS::GetDrawCalls(), 0u);
  EXPECT_EQ(RENDER_STATISTICS::GetShaderChanges(), 0u);
  // The object dies with this function, so the static pointer to it must not stay behind for later
  // tests.
  RENDER_STATISTICS::SetActive(nullptr);
}

TEST_F(GeometryDx, QuadTriangleAndCursors) {
  GEOMETRY_DX quad;
  quad.SetKinds(2, 1);
  // BuildQuad allocates, fills the arrays and creates and fills the buffer by itself; the checks
  // below read the device indices without any further call.
  quad.BuildQuad();
  // Two triangles that share the edge between corners 1 and 2. The first runs along it from 1 to 2
  // and the second from 2 to 1, so both have the same winding.
  const uint16_t expected[6] = {0, 1, 2, 1, 3, 2};
  ASSERT_NE(quad.GetIndexArray(), nullptr);
  EXPECT_TRUE(std::equal(expected, expected + 6, quad.GetIndexArray()));
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(quad.GetColorAt(i)->value, 0xFF7F7F7Fu);
    EXPECT_EQ(quad.GetSpecularAt(i)->value, 0u);
  }
  EXPECT_EQ(quad.GetUVAt(0, 3)->x, 1.0f);
  EXPECT_EQ(quad.GetUVAt(0, 3)->y, 1.0f);
  EXPECT_EQ(context->lastFlags, 0x104u);  // dynamic, one UV set
  EXPECT_EQ(context->indices[quad.GetVertexBuffer()], (std::vector<uint16_t>{0, 1, 2, 1, 3, 2}));
  GEOMETRY_DX triangle;
  triangle.SetKinds(4, 1);
  triangle.BuildTriangle();
  EXPECT_EQ(triangle.GetVertexCount(), 3);
  EXPECT_EQ(triangle.GetIndexCount(), 0);

  // Attributes first, then the position: a colour set after a position
  // colours the next vertex; writes past the end are dropped.
  GEOMETRY_DX g;
  g.SetKinds(4, 1);
  // Room for two vertices and one index, while three positions and two indices follow. The green
  // colour is set while the cursor stands on vertex 1, so it belongs to the second position, and
  // vertex 0 keeps colour 0.
  g.Allocate(2, 1, 1);
  g.AppendPosition(VECTOR(1, 0, 0));
  g.SetColorAtCursor(COLOR(0xFF00FF00u));
  g.AppendPosition(VECTOR(2, 0, 0));
  g.AppendPosition(VECTOR(3, 0, 0));
  g.SetColorAtCursor(COLOR(0xFFFFFFFFu));
  g.AppendIndex(1);
  g.AppendIndex(7);
  EXPECT_EQ(g.GetColorAt(0)->value, 0u);
  EXPECT_EQ(g.GetColorAt(1)->value, 0xFF00FF00u);
  EXPECT_EQ(g.GetPositionAt(1)->x, 2.0f);
  EXPECT_EQ(g.GetIndexArray()[0], 1u);
  // The cursor also advances for the refused third position, so it can stand past the vertex count
  // and must not be taken for the number of vertices stored.
  EXPECT_EQ(g.GetVertexCursor(), 3);
}

TEST_F(GeometryDx, CopyFromByMode) {
  // Mode 1 takes colours and UVs, mode 2 positions and normals, mode 0 all of them. Format 3
  // copies no vertex data even in mode 0, though the copy still gets its format and vertex count.
  struct CASE {
    int32_t format, mode;
    bool positions, normals, colours, uvs;
  };
  const CASE cases[] = {
      {2, 1, false, false, false, true}, {2, 2, true, true, false, false}, {4, 1, false, false, true, true},
      {4, 2, true, true, false, false},  {4, 0, true, true, true, true},   {3, 0, false, false, false, false},
  };
  for (const CASE& c : cases) {
    auto source = Numbered(4, c.format, 4, 0, 1);
    GEOMETRY_DX copy;
    copy.CopyFrom(*source, c.mode, true, false);
    ASSERT_EQ(copy.GetVertexCount(), 4);
    EXPECT_EQ(copy.GetVertexFormat(), c.format);
    // Vertex 3 has x = 3 in the source, so the comparison is true exactly when the positions came
    // across, and that is held against the flag of the case.
    EXPECT_EQ(copy.GetPositionAt(3)->x == 3.0f, c.positions) << c.format << " " << c.mode;
    // A format without normals answers null here, and then there is nothing to compare; the
    // colours below are handled alike.
    if (copy.GetNormalAt(3) != nullptr) {
      EXPECT_EQ(copy.GetNormalAt(3)->z == 3.0f, c.normals);
    }
    if (copy.GetColorAt(3) != nullptr) {
      EXPECT_EQ(copy.GetColorAt(3)->value == 0x80000003u, c.colours);
    }
    EXPECT_EQ(copy.GetUVAt(0, 3)->x == 3.0f, c.uvs) << c.format << " " << c.mode;
  }
  auto indexed = Numbered(2, 1, 3, 3, 1);
  indexed->AppendIndex(2);
  GEOMETRY_DX copy;
  copy.CopyFrom(*indexed, 0, true, true);
  // The count is the allocated 3, although only one index was appended to the source.
  EXPECT_EQ(copy.GetIndexCount(), 3);
  EXPECT_EQ(copy.GetIndexArray()[0], 2u);
}

TEST_F(GeometryDx, ExchangeVerticesSelectiveAndOutOfRange) {
  auto g = Numbered(4, 4, 4, 0, 1);
  VECTOR p[3] = {VECTOR(10, 10, 10), VECTOR(20, 20, 20), VECTOR(30, 30, 30)};
  VECTOR n[3] = {VECTOR(1, 0, 0), VECTOR(2, 0, 0), VECTOR(3, 0, 0)};
  VECTOR* positions[3] = {&p[0], &p[1], &p[2]};
  VECTOR* normals[3] = {&n[0], &n[1], &n[2]};
  // The weights go by entry, not by vertex number: w[1] belongs to vertices[1], which is vertex 2.
  // A weight only selects and does not blend, so with 0.5 vertex 0 takes x = 10 in full.
  float w[3][1] = {{0.5f}, {0.0f}, {1.0f}};
  float* weights[3] = {w[0], w[1], w[2]};
  const int32_t vertices[3] = {0, 2, 99};  // 99 lies outside: skipped
  g->ExchangeVertices(3, vertices, nullptr, positions, normals, weights, true);
  EXPECT_EQ(g->GetPositionAt(0)->x, 10.0f);
  EXPECT_EQ(g->GetNormalAt(0)->x, 1.0f);
  // Weight exactly 0: the geometry keeps its values and fills the slots.
  EXPECT_EQ(g->GetPositionAt(2)->x, 2.0f);
  EXPECT_EQ(p[1].x, 2.0f);
  EXPECT_EQ(n[1].z, 2.0f);

  // Not selective, into a buffer: the other vertices keep their data.
  g->CreateBuffers(4, 4, 0, 1, true, false);
  g->RefreshBuffers();
  p[0] = VECTOR(7, 7, 7);
  const int32_t one[1] = {1};
  // Without the selection no weights are needed and null is passed. The exchange writes the buffer
  // itself; no refresh comes between it and the reads below.
  g->ExchangeVertices(1, one, nullptr, positions, normals, nullptr, false);
  const VERTEX_BUFFER* b = g->GetVertexBuffer();
  EXPECT_EQ(context->Vertex(b, 1)[0], 7.0f);
  EXPECT_EQ(context->Vertex(b, 3)[0], 3.0f);
  EXPECT_EQ(context->discards, 0);
}

TEST_F(GeometryDx, BlendTargetsMorphSecondPositionsAndWriteThrough) {
  auto g = Numbered(4, 1, 4, 0, 1);
  g->CreateBuffers(1, 4, 0, 1, false, false);
  g->RefreshBuffers();
  // Makes the second position array that the morph writes to, while the first array keeps the
  // undeformed positions.
  g->PrepareMorphArrays();
  ASSERT_NE(g->GetSecondPositionAt(3), nullptr);
  EXPECT_EQ(g->GetSecondNormalAt(0), nullptr);  // format 1 has no normals
  BLEND_SHAPE_DATAS::RECORD deltas[3] = {};
  deltas[0].offset = VECTOR(1, 0, 0), deltas[0].reference = 1;
  deltas[1].offset = VECTOR(0, 2, 0), deltas[1].reference = -5;  // outside: skipped
  deltas[2].offset = VECTOR(0, 0, 4), deltas[2].reference = 4;   // outside: skipped
  // The morph adds weight times offset: vertex 1 goes from x = 1 to 1 + 0.5 * 1 = 1.5 in the
  // second array and in the buffer. A reference of 4 is one past the last of the four vertices and
  // is skipped like the negative one.
  g->AddBlendTarget(0.5f, 3, deltas, nullptr, 0, nullptr, true);
  EXPECT_EQ(g->GetSecondPositionAt(1)->x, 1.5f);
  EXPECT_EQ(g->GetPositionAt(1)->x, 1.0f);
  const VERTEX_BUFFER* b = g->GetVertexBuffer();
  EXPECT_EQ(context->Vertex(b, 1)[0], 1.5f);
  EXPECT_EQ(context->Vertex(b, 2)[0], 2.0f);  // not discarded
  EXPECT_EQ(context->discards, 0);
  // Format 3 has no morph.
  auto t = Numbered(4, 3, 2, 0, 1);
  t->PrepareMorphArrays();
  EXPECT_EQ(t->GetSecondPositionAt(0), nullptr);
}

TEST_F(GeometryDx, MemorySizeCountsTheArraysThatExist) {
  GEOMETRY_DX g;
  g.SetKinds(2, 4);
  // Ten vertices at 16 + 16 + 4 + 4 + 16 + 16 = 72 bytes make 720, six 16-bit indices make 12, and
  // with the fixed 76 + 296 the sum is 1104.
  g.Allocate(10, 6, 2);
  // positions, normals, colours, specular, 2 UV sets, indices
  EXPECT_EQ(g.GetMemorySize(), 76 + 296 + 10 * (16 + 16 + 4 + 4 + 16 + 16) + 12);
  EXPECT_EQ(g.GetAttributeSize(0), 16);
  EXPECT_EQ(g.GetAttributeSize(3), 16);
  EXPECT_EQ(g.GetAttributeSize(14), 8);
  EXPECT_EQ(g.GetAttributeSize(15), 0);
}

// ---------------------------------------------------------------- geometry manager

TEST_F(GeometryDx, ManagerListsRegistrationsAndDefersInDatabankMode) {
  GEOMETRY_MANAGER* manager = GEOMETRY_MANAGER::Instance();
  ASSERT_NE(manager, nullptr);
  // Counts are compared with this start value, so geometries that are already listed do not
  // disturb the test.
  const uint32_t before = manager->GetGeometryCount();
  {
    // The constructor enters the geometry in the list and the destructor takes it out, hence the
    // inner block.
    GEOMETRY_DX a;
    EXPECT_EQ(manager->GetGeometryCount(), before + 1);
    manager->Register(&a);  // twice listed twice
    EXPECT_EQ(manager->GetGeometryCount(), before + 2);
    // Removes one entry only, so a geometry registered twice has to be unregistered twice.
    manager->Unregister(&a);
    EXPECT_EQ(manager->GetGeometryCount(), before + 1);
  }
  EXPECT_EQ(manager->GetGeometryCount(), before);

  // A geometry is deferred only in databank mode, and then when it has a buffer owner or the
  // keep-record flag. Either one is enough, but outside databank mode both together change
  // nothing.
  struct CASE {
    bool databank, owner, bit6;
    bool deferred;
  };
  const CASE cases[] = {{false, true, true, false}, {true, false, false, false}, {true, true, false, true},
                        {true, false, true, true}};
  for (const CASE& c : cases) {
    // Static, because the query below is a lambda without captures and could not name an automatic
    // variable.
    static bool databank;
    databank = c.databank;
    GEOMETRY_MANAGER::SetDatabankModeQuery([] { return databank; });
    auto g = Numbered(4, 1, 3, 0, 1);
    g->CreateBuffers(1, 3, 0, 1, true, false);
    if (c.owner) g->SetBufferOwner(g.get());
    if (c.bit6) g->SetFlags(g->GetFlags() | GEOMETRY_ABC::FLAG_KEEP_BUFFER_RECORD);
    // No upload has been made here, so the geometry is marked as filled by hand before the
    // release; the refill is checked further down.
    g->SetFlags(g->GetFlags() | GEOMETRY_ABC::FLAG_VERTICES_FILLED);
    manager->ReleaseAll();
    EXPECT_EQ(g->GetVertexBuffer() != nullptr, c.deferred);  // the record is kept
    // Geometries whose buffer was let go get a new one at once and are refilled; a deferred one is
    // only put on the deferred list and still holds its old record.
    manager->RestoreAll();
    EXPECT_EQ(manager->GetDeferredCount(), c.deferred ? 1u : 0u);
    ASSERT_NE(g->GetVertexBuffer(), nullptr);
    if (!c.deferred) {
      EXPECT_EQ(context->Vertex(g->GetVertexBuffer(), 2)[0], 2.0f);  // refilled
    }
    // The geometry dies at the end of this pass, so the list must not keep it, and the next case
    // has to start from a count of 0.
    manager->ClearDeferred();
  }
  GEOMETRY_MANAGER::SetDatabankModeQuery(nullptr);
  manager->RestoreDeferred();  // empty: nothing happens
  EXPECT_EQ(manager->GetDeferredCount(), 0u);
}

TEST_F(GeometryDx, ReleaseDataUnregistersAndFreesTheSecondArrays) {
  GEOMETRY_MANAGER* manager = GEOMETRY_MANAGER::Instance();
  auto g = Numbered(4, 2, 3, 0, 1);
  g->CreateBuffers(2, 3, 0, 1, true, false);
  g->AllocateMorphArrays();
  const uint32_t listed = manager->GetGeometryCount();
  // Gives up the buffer, the second arrays and the entry in the manager's list, but keeps the
  // first arrays, as the position check below shows.
  g->ReleaseData();
  EXPECT_EQ(manager->GetGeometryCount(), listed - 1);
  EXPECT_EQ(g->GetVertexBuffer(), nullptr);
  EXPECT_EQ(g->GetSecondPositionAt(0), nullptr);
  EXPECT_EQ(g->GetSecondNormalAt(0), nullptr);
  EXPECT_NE(g->GetPositionAt(0), nullptr);
  g->RestoreBuffers();  // listed again, buffers again
  EXPECT_EQ(manager->GetGeometryCount(), listed);
  EXPECT_NE(g->GetVertexBuffer(), nullptr);
}

}  // namespace
}  // namespace VYN::KCORE

namespace VYN::KCORE {
namespace {

// A databank geometry that keeps its data on the device holds its lock over
// the re-creation: its new buffer is refilled from that lock, listed once,
// and its own arrays are not read.
TEST_F(MemoryContextTest, DeferredGeometryIsRefilledFromItsKeptLock) {
  static bool databank;
  databank = true;
  GEOMETRY_MANAGER::SetDatabankModeQuery([] { return databank; });
  GEOMETRY_MANAGER* manager = GEOMETRY_MANAGER::Instance();
  GEOMETRY_DX g;
  g.SetKinds(4, 1);
  g.Allocate(3, 0, 1);
  g.CreateBuffers(1, 3, 0, 1, true, false);
  // Together with databank mode the owner makes this geometry one of the deferred ones, so its
  // buffer record outlives ReleaseAll.
  g.SetBufferOwner(&g);
  VERTEX_BUFFER* buffer = g.GetVertexBuffer();
  // The lock is left open on purpose: what is written through it is the only copy of the data, as
  // the geometry's own positions are never set.
  ASSERT_EQ(context->LockVertexBuffer(buffer, 3, false), 0);
  static_cast<float*>(buffer->lockedVertices)[0] = 77.0f;  // only on the device
  manager->ReleaseAll();
  ASSERT_EQ(g.GetVertexBuffer(), buffer);
  // The record is kept by the geometry, yet the context no longer counts it as a live buffer.
  EXPECT_EQ(context->GetLiveVertexBuffers().size(), 0u);
  context->vertices[buffer].assign(context->vertices[buffer].size(), 0);  // the old device's memory goes
  manager->RestoreAll();
  ASSERT_EQ(manager->GetDeferredCount(), 1u);
  // Creates the buffer anew in the same record and fills it from the open lock. The old memory was
  // zeroed above, so the 77 read afterwards can only have come from there.
  manager->RestoreDeferred();
  manager->ClearDeferred();
  EXPECT_EQ(context->refills, 1);
  EXPECT_EQ(context->Vertex(buffer, 0)[0], 77.0f);
  EXPECT_EQ(std::count(context->GetLiveVertexBuffers().begin(), context->GetLiveVertexBuffers().end(), buffer), 1);
  EXPECT_EQ(manager->GetDeferredCount(), 0u);
  GEOMETRY_MANAGER::SetDatabankModeQuery(nullptr);
}

}  // namespace
}  // namespace VYN::KCORE
