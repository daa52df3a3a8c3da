// Geometry submission through the render context on the recording device:
// which draws reach the device, the bound-object trackers, the dump of a
// refused draw and the deferred release of device buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KernelCore/Sources/Display/DrawRecord.h"
#include "KernelCore/Sources/Display/GeometryAbc.h"
#include "KernelCore/Sources/Display/OldShader.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/RenderPipelineDx.h"
#include "KernelCore/Sources/Display/VertexBuffer.h"
#include "KernelServ/Sources/GenericDisplay/RenderContextDx9Pc.h"
#include "TestKit/Sources/RenderTestContext.h"

namespace VYN::KCORE {
namespace {

using TEST::RENDER_TEST_CONTEXT;

// Lends a buffer to a draw record without owning it: nothing here deletes the pointer. After the
// context has deleted the buffer's record, the pointer dangles and the geometry must not be drawn
// again.
class BUFFERED_GEOMETRY : public GEOMETRY_ABC {
 public:
  VERTEX_BUFFER* GetVertexBuffer() override { return buffer; }
  VERTEX_BUFFER* buffer = nullptr;
};

// Stands in for a shader of a chosen kind and passes the record on to the context's entry point
// for that kind.
class KIND_SHADER : public SHADER_ABC {
 public:
  explicit KIND_SHADER(int32_t kind) : m_kind(kind) {}
  int32_t GetKind() const override { return m_kind; }
  bool Render(DRAW_RECORD* record, RENDER_CONTEXT* context) override {
    // Counted before the draw, so a call whose draw is refused still counts; the cartoon case
    // relies on this.
    ++renders;
    return m_kind == KIND_CARTOON ? context->DrawWithCartoonShader(record, this)
                                  : context->DrawWithPrelitShader(record, this);
  }
  int32_t renders = 0;

 private:
  int32_t m_kind;
};

class GeometrySubmission : public ::testing::Test {
 protected:
  void SetUp() override {
    m_test = std::make_unique<RENDER_TEST_CONTEXT>();
    ASSERT_TRUE(m_test->IsOpen());
    m_context = m_test->Context();
    m_context->SetShader(nullptr);
  }
  void TearDown() override {
    // TearDown also runs when the assertion in SetUp failed, and m_context can still be null then.
    if (m_context != nullptr) m_context->SetShader(nullptr);
  }
  // A geometry over a new buffer of format 1 (24-byte vertices).
  VERTEX_BUFFER* NewBuffer(BUFFERED_GEOMETRY& geometry, uint32_t vertices, uint32_t indices) {
    geometry.buffer = m_context->CreateVertexBuffer(1, vertices, indices, 0);
    return geometry.buffer;
  }
  // Start and count are in elements (vertices or indices), not primitives. A count of 0 takes
  // everything from the start on. The vertex range of indexed draws keeps its defaults unless a
  // test sets it.
  static DRAW_RECORD Record(GEOMETRY_ABC* geometry, int32_t code, uint32_t start = 0, uint32_t count = 0) {
    DRAW_RECORD record;
    record.geometry = geometry;
    record.primitiveCode = code;
    record.start = start;
    record.count = count;
    return record;
  }
  std::vector<std::string> Lines(const char* prefix) const { return m_test->Recording()->LogLines(prefix); }
  // Lists the unindexed draws first and the indexed ones after them, whatever order they were
  // submitted in. Use it for counts or a single draw; a test of order has to read the device log
  // itself.
  std::vector<std::string> Draws() const {
    std::vector<std::string> draws = Lines("DrawPrimitive");
    for (const std::string& line : Lines("DrawIndexedPrimitive")) draws.push_back(line);
    return draws;
  }

  std::unique_ptr<RENDER_TEST_CONTEXT> m_test;
  RENDER_CONTEXT_DX9_PC* m_context = nullptr;
};

// Six elements from element 3 become 6 / 3 = 2 triangles as a list, 6 - 2 = 4 as a strip and 6
// points as sprites. The start stays an element index in all of them, and the vertex range shows
// up in the indexed draws alone. Codes 8 and 0 must leave both the log and the draw call counter
// untouched.
TEST_F(GeometrySubmission, EachPrimitiveCodeReachesTheDeviceAsItsDraw) {
  struct CASE {
    int32_t code;
    const char* draw;  // null: nothing drawn
  };
  const CASE cases[] = {
      {DRAW_TRIANGLE_LIST, "DrawPrimitive type=4 start=3 count=2"},
      {DRAW_TRIANGLE_STRIP, "DrawPrimitive type=5 start=3 count=4"},
      {DRAW_INDEXED_TRIANGLE_LIST, "DrawIndexedPrimitive type=4 base=0 min=2 vertices=5 start=3 count=2"},
      {DRAW_INDEXED_TRIANGLE_STRIP, "DrawIndexedPrimitive type=5 base=0 min=2 vertices=5 start=3 count=4"},
      {DRAW_POINT_SPRITES, "DrawPrimitive type=1 start=3 count=6"},
      {8, nullptr},
      {0, nullptr},
  };
  BUFFERED_GEOMETRY geometry;
  ASSERT_NE(NewBuffer(geometry, 40, 0), nullptr);
  for (const CASE& c : cases) {
    // Built anew for each case, because a draw changes the record: afterwards its count is in
    // primitives instead of elements.
    DRAW_RECORD record = Record(&geometry, c.code, 3, 6);
    record.minVertexIndex = 2;
    record.vertexCount = 5;
    // Without this the draws of earlier cases would still be in the log and the check for exactly
    // one would fail.
    m_test->DeviceLog().clear();
    const uint32_t calls = m_context->GetDrawCallCount();
    EXPECT_EQ(m_context->DrawWithoutShader(&record), c.draw != nullptr) << c.code;
    std::vector<std::string> draws = Draws();
    if (c.draw == nullptr) {
      EXPECT_TRUE(draws.empty()) << c.code;
      EXPECT_EQ(m_context->GetDrawCallCount(), calls);
    } else {
      ASSERT_EQ(draws.size(), 1u) << c.code;
      EXPECT_EQ(draws[0], c.draw);
      EXPECT_EQ(m_context->GetDrawCallCount(), calls + 1);
    }
  }
  // No test step began a scene: the draws opened it themselves and left it open, so the test has
  // to end it.
  EXPECT_TRUE(m_context->IsInScene());
  m_context->EndScene();
}

TEST_F(GeometrySubmission, PointSpritesAreOnlyOnForTheirDraw) {
  BUFFERED_GEOMETRY geometry;
  ASSERT_NE(NewBuffer(geometry, 40, 0), nullptr);
  DRAW_RECORD record = Record(&geometry, DRAW_POINT_SPRITES, 0, 5);
  m_test->DeviceLog().clear();
  ASSERT_TRUE(m_context->DrawWithoutShader(&record));
  std::vector<std::string> sequence;
  // Keeps the two kinds of line in the order they were logged, which Draws() could not show: the
  // state has to go on before the draw and off after it.
  for (const std::string& line : m_test->DeviceLog())
    if (line.rfind("SetRenderState 156 ", 0) == 0 || line.rfind("DrawPrimitive", 0) == 0) sequence.push_back(line);
  const std::vector<std::string> want = {"SetRenderState 156 1", "DrawPrimitive type=1 start=0 count=5",
                                         "SetRenderState 156 0"};
  EXPECT_EQ(sequence, want);
  m_context->EndScene();
}

// The context remembers which stream, declaration and index buffer are bound and skips a bind that
// would change nothing. The counts of Lines() below are running totals, since the log is cleared
// only once, before the first draw.
TEST_F(GeometrySubmission, TwoDrawsFromOneBufferBindItOnce) {
  BUFFERED_GEOMETRY first, second;
  ASSERT_NE(NewBuffer(first, 30, 30), nullptr);
  ASSERT_NE(NewBuffer(second, 30, 0), nullptr);
  m_test->DeviceLog().clear();
  DRAW_RECORD a = Record(&first, DRAW_INDEXED_TRIANGLE_LIST);
  DRAW_RECORD b = Record(&first, DRAW_INDEXED_TRIANGLE_LIST, 3, 3);
  ASSERT_TRUE(m_context->DrawWithoutShader(&a));
  ASSERT_TRUE(m_context->DrawWithoutShader(&b));
  EXPECT_EQ(Lines("SetStreamSource").size(), 1u);
  EXPECT_EQ(Lines("SetVertexDeclaration").size(), 1u);
  EXPECT_EQ(Lines("SetIndices").size(), 1u);
  // Count 0 took all 30 indices, 30 / 3 = 10 triangles; the second record's 3 indices make one.
  EXPECT_EQ(a.GetCount(), 10u);
  EXPECT_EQ(b.GetCount(), 1u);
  // Another buffer of the same layout: a new stream, the same declaration,
  // and its missing index buffer unbinds the first one's.
  DRAW_RECORD c = Record(&second, DRAW_TRIANGLE_LIST);
  ASSERT_TRUE(m_context->DrawWithoutShader(&c));
  EXPECT_EQ(Lines("SetStreamSource").size(), 2u);
  EXPECT_EQ(Lines("SetVertexDeclaration").size(), 1u);
  EXPECT_EQ(Lines("SetIndices").back(), "SetIndices 0");
  // Trackers cleared behind the device's back bind everything again.
  m_context->ClearStreamTrackers();
  ASSERT_TRUE(m_context->DrawWithoutShader(&c));
  EXPECT_EQ(Lines("SetStreamSource").size(), 3u);
  // The declaration count finally moves too: with the trackers empty, even an unchanged layout has
  // to be sent again.
  EXPECT_EQ(Lines("SetVertexDeclaration").size(), 2u);
  m_context->EndScene();
}

TEST_F(GeometrySubmission, NothingIsDrawnForAnEmptyRecordOrAGeometryWithoutBuffer) {
  BUFFERED_GEOMETRY bare, buffered;
  ASSERT_NE(NewBuffer(buffered, 30, 0), nullptr);
  m_test->DeviceLog().clear();
  // The geometry's buffer pointer is still null, so both entry points must refuse it before
  // anything reaches the device.
  DRAW_RECORD none = Record(&bare, DRAW_TRIANGLE_LIST);
  EXPECT_FALSE(m_context->DrawWithoutShader(&none));
  EXPECT_FALSE(m_context->DrawWithOldShader(&none, nullptr));
  // Count 0 means "all" to the primitive count, but the shader path draws
  // nothing for it.
  DRAW_RECORD empty = Record(&buffered, DRAW_TRIANGLE_LIST);
  EXPECT_FALSE(m_context->DrawWithCurrentShader(&empty, 1));
  // A record starting beyond its buffer draws nothing.
  DRAW_RECORD beyond = Record(&buffered, DRAW_TRIANGLE_LIST, 31, 3);
  EXPECT_FALSE(m_context->DrawWithoutShader(&beyond));
  // Start 31 lies past the 30 vertices, so the requested 3 elements are cut to none instead of
  // reading outside the buffer.
  EXPECT_EQ(beyond.GetCount(), 0u);
  EXPECT_TRUE(Draws().empty());
  // A refused draw may have bound its stream before its count was found to be empty, so one bind
  // is allowed but not demanded.
  EXPECT_TRUE(Lines("SetStreamSource").size() <= 1u);
}

// DrawWithCurrentShader picks the path by the shader's kind. The prelit and cartoon shaders are
// entered through their Render, which calls back into the context. The log is cleared once, so the
// expected draw totals run on: 1, 2 and still 2.
TEST_F(GeometrySubmission, TheCurrentShaderDrawsByItsKind) {
  BUFFERED_GEOMETRY geometry;
  ASSERT_NE(NewBuffer(geometry, 30, 0), nullptr);
  OLD_SHADER old;
  KIND_SHADER prelit(SHADER_ABC::KIND_PRELIT), cartoon(SHADER_ABC::KIND_CARTOON);
  // The selector has to start at something other than 0, or the check after the draw could not
  // show that the flag was copied.
  EXPECT_EQ(old.GetPassSelector(), 1);
  m_context->SetShader(&old);
  m_test->DeviceLog().clear();
  DRAW_RECORD record = Record(&geometry, DRAW_TRIANGLE_LIST, 0, 6);
  EXPECT_TRUE(m_context->DrawWithCurrentShader(&record, 0));
  EXPECT_EQ(old.GetPassSelector(), 0);  // the flag became the pass selector
  EXPECT_EQ(Draws().size(), 1u);

  m_context->SetShader(&prelit);
  // The previous draw left a primitive count in the record, so it is filled again with 6 elements
  // before it is reused.
  record = Record(&geometry, DRAW_TRIANGLE_LIST, 0, 6);
  EXPECT_TRUE(m_context->DrawWithCurrentShader(&record, 1));
  EXPECT_EQ(prelit.renders, 1);
  EXPECT_EQ(Draws().size(), 2u);

  // A cartoon surface is never drawn.
  m_context->SetShader(&cartoon);
  record = Record(&geometry, DRAW_TRIANGLE_LIST, 0, 6);
  EXPECT_FALSE(m_context->DrawWithCurrentShader(&record, 1));
  // Render was entered, so the refusal came from the cartoon entry point and not from the choice
  // of shader.
  EXPECT_EQ(cartoon.renders, 1);
  EXPECT_EQ(Draws().size(), 2u);
  // The shaders are locals of this test; the context must let go of the last one before they are
  // destroyed.
  m_context->SetShader(nullptr);
  m_context->EndScene();
}

// The recording device is told to fail its draws, and the context must then return false and write
// the record to the messages. Point sprites have no type line but still get the other lines.
TEST_F(GeometrySubmission, ARefusedDrawIsDumpedAndReported) {
  struct CASE {
    int32_t code;
    const char* type;  // null: no type line
  };
  const CASE cases[] = {
      {DRAW_TRIANGLE_LIST, "Primitive type = PRIMITIVETYPE_TRIANGLES"},
      {DRAW_TRIANGLE_STRIP, "Primitive type = PRIMITIVETYPE_TRIANGLESTRIP"},
      {DRAW_INDEXED_TRIANGLE_LIST, "Primitive type = PRIMITIVETYPE_INDEXED_TRIANGLES"},
      {DRAW_INDEXED_TRIANGLE_STRIP, "Primitive type = PRIMITIVETYPE_INDEXED_TRIANGLES"},
      {DRAW_POINT_SPRITES, nullptr},
  };
  BUFFERED_GEOMETRY geometry;
  ASSERT_NE(NewBuffer(geometry, 40, 40), nullptr);
  m_test->Recording()->Description().drawResult = PLATFORM::GFX_ERR_INVALIDCALL;
  for (const CASE& c : cases) {
    // Messages pile up over the cases; remembering the old size lets each case look at its own
    // lines only.
    const size_t before = m_test->Messages().size();
    DRAW_RECORD record = Record(&geometry, c.code, 6, 9);
    record.minVertexIndex = 2;
    record.vertexCount = 4;
    EXPECT_FALSE(m_context->DrawWithoutShader(&record)) << c.code;
    std::vector<std::string> said(m_test->Messages().begin() + static_cast<long>(before), m_test->Messages().end());
    auto has = [&said](const std::string& text) {
      for (const std::string& line : said)
        if (line.find(text) != std::string::npos) return true;
      return false;
    };
    EXPECT_EQ(has("Primitive type = "), c.type != nullptr) << c.code;
    if (c.type != nullptr) {
      EXPECT_TRUE(has(c.type)) << c.code;
    }
    EXPECT_TRUE(has("Min vertex index = 2")) << c.code;
    EXPECT_TRUE(has("Nbr vertices = 4")) << c.code;
    EXPECT_TRUE(has("Start primitive index = 6")) << c.code;
    // The count is read after the draw, when it is in primitives: 9 elements from element 6 give 3
    // for a list and 7 for a strip. The start line above still shows the element index 6.
    EXPECT_TRUE(has("Nbr primitives = " + std::to_string(record.GetCount()))) << c.code;
    EXPECT_TRUE(has("RENDER_CONTEXT_DX9::DrawPrimitive(...) D3D error!")) << c.code;
  }
  // Ends the simulated failure before the scene is closed and the context is torn down.
  m_test->Recording()->Description().drawResult = PLATFORM::GFX_OK;
  m_context->EndScene();
}

// Follows three buffers through the three ways of giving one up, which differ in what happens to
// the record: ForgetVertexBuffer deletes it, QueueBufferRelease leaves it listed, and
// DetachVertexBuffer takes it off the list and hands it to the caller. The device buffers are only
// queued in all three cases; Present releases them, vertex buffers before index buffers, each
// queue from its end.
TEST_F(GeometrySubmission, GivenUpBuffersAreReleasedAfterThePresentLastQueuedFirst) {
  BUFFERED_GEOMETRY a, b, c;
  VERTEX_BUFFER* bufferA = NewBuffer(a, 10, 12);  // 240 bytes of vertices, 24 of indices
  VERTEX_BUFFER* bufferB = NewBuffer(b, 20, 0);   // 480 bytes
  VERTEX_BUFFER* bufferC = NewBuffer(c, 30, 6);   // 720 bytes, 12 of indices
  ASSERT_TRUE(bufferA != nullptr && bufferB != nullptr && bufferC != nullptr);
  // Bound when given up: unbound before it is released.
  DRAW_RECORD record = Record(&a, DRAW_TRIANGLE_LIST, 0, 3);
  ASSERT_TRUE(m_context->DrawWithoutShader(&record));
  // The draw opened a scene; it is ended here and the log cleared, so that the lines checked later
  // come from giving up the buffers alone.
  m_context->EndScene();
  m_test->DeviceLog().clear();

  // Not a listed record: nothing happens to it.
  VERTEX_BUFFER stranger;
  m_context->ForgetVertexBuffer(&stranger);
  m_context->DetachVertexBuffer(&stranger);

  // Left locked on purpose: forgetting the buffer has to unlock it first, which the single
  // UnlockVertexBuffer line confirms.
  m_context->LockVertexBuffer(bufferA, 10, true);
  m_context->ForgetVertexBuffer(bufferA);  // unlocked, both buffers queued, record deleted
  m_context->QueueBufferRelease(bufferB);  // only the vertex buffer; the record stays
  EXPECT_EQ(bufferB->vertexBuffer, nullptr);
  m_context->DetachVertexBuffer(bufferC);  // both queued, the record kept off the list
  EXPECT_EQ(bufferC->vertexBuffer, nullptr);
  EXPECT_EQ(bufferC->indexBuffer, nullptr);
  // Vertex buffers of a, b and c are waiting, but only two index buffers, since b was created
  // without indices.
  EXPECT_EQ(m_context->GetDeferredVertexBufferCount(), 3u);
  EXPECT_EQ(m_context->GetDeferredIndexBufferCount(), 2u);
  // Nothing may be released before the Present.
  EXPECT_TRUE(Lines("Release").empty());
  EXPECT_EQ(Lines("UnlockVertexBuffer").size(), 1u);

  m_context->Present();
  std::vector<std::string> released = Lines("Release");
  const std::vector<std::string> want = {"ReleaseVertexBuffer size=720", "ReleaseVertexBuffer size=480",
                                         "ReleaseVertexBuffer size=240", "ReleaseIndexBuffer size=12",
                                         "ReleaseIndexBuffer size=24"};
  // Queued a, b, c and released backwards: 720, 480, 240 bytes, then the index buffers of c (12)
  // and a (24).
  EXPECT_EQ(released, want);
  EXPECT_EQ(Lines("SetStreamSource").size(), 1u);  // the bound stream let go first
  EXPECT_EQ(Lines("SetStreamSource")[0], "SetStreamSource 0 offset=0 stride=0");
  EXPECT_EQ(m_context->GetDeferredVertexBufferCount(), 0u);

  // The record of b is still listed: releasing all deletes it and queues
  // its index buffer (none) and nothing else.
  // (The render pipeline's geometries keep their records: theirs come off
  // the list first.)
  m_context->GetRenderPipeline()->DetachBuffers(m_context);
  size_t listed = m_context->GetLiveVertexBuffers().size();
  EXPECT_GE(listed, 1u);
  m_context->ReleaseAllVertexBuffers();
  EXPECT_TRUE(m_context->GetLiveVertexBuffers().empty());
  // Detaching took this record off the context's list, so ReleaseAllVertexBuffers did not delete
  // it and the test has to. The records of a and b are already gone and must not be deleted again.
  delete bufferC;
}

}  // namespace
}  // namespace VYN::KCORE

namespace VYN::KCORE {
namespace {

// True when the test has to be skipped; the reason then goes into the skip message.
bool OpenGlMissing(std::string* reason) { return !RENDER_TEST_CONTEXT::IsOpenGlAvailable(reason); }

// Two pre-transformed quads from one buffer drawn as an indexed list, one
// at a time, and a third as an unindexed strip from another buffer; every
// draw goes through the context's entry points.
TEST(GeometrySubmissionGl, RecordsDrawTheirElementRangesOnRealPixels) {
  std::string reason;
  if (OpenGlMissing(&reason)) GTEST_SKIP() << reason;
  RENDER_TEST_CONTEXT::OPTIONS options;
  options.device = RENDER_TEST_CONTEXT::DEVICE::OPENGL;
  RENDER_TEST_CONTEXT test(options);
  ASSERT_TRUE(test.IsOpen());
  RENDER_CONTEXT_DX9_PC* context = test.Context();
  // The fields have to lie exactly as format 3 expects them, because the locked memory is written
  // through this type: 16 bytes of position, 4 of colour and 8 of texture coordinates make the 28
  // asserted below.
  struct VERTEX {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
  };
  static_assert(sizeof(VERTEX) == 28);
  BUFFERED_GEOMETRY quads, strip;
  quads.buffer = context->CreateVertexBuffer(3, 8, 12, 0);
  strip.buffer = context->CreateVertexBuffer(3, 4, 0, 0);
  ASSERT_TRUE(quads.buffer != nullptr && quads.buffer->vertexBuffer != nullptr && quads.buffer->indexBuffer != nullptr);
  ASSERT_TRUE(strip.buffer != nullptr && strip.buffer->vertexBuffer != nullptr);
  // Writes the corners as top left, top right, bottom left, bottom right. This order works as a
  // strip without indices, and the index list below splits it into the triangles 0 1 2 and 1 3 2.
  auto corners = [](VERTEX* v, float x1, float y1, float x2, float y2, uint32_t colour) {
    const float at[4][2] = {{x1, y1}, {x2, y1}, {x1, y2}, {x2, y2}};
    for (int i = 0; i < 4; ++i) v[i] = VERTEX{at[i][0], at[i][1], 0.5f, 1.0f, colour, 0.0f, 0.0f};
  };
  context->LockVertexBuffer(quads.buffer, 8, true);
  corners(static_cast<VERTEX*>(quads.buffer->lockedVertices), 20, 20, 100, 60, 0xFFFF0000u);
  // The second quad takes vertices 4 to 7, the range that its indices and its record's
  // minVertexIndex refer to.
  corners(static_cast<VERTEX*>(quads.buffer->lockedVertices) + 4, 200, 100, 260, 200, 0xFF00FF00u);
  context->UnlockVertexBuffer(quads.buffer);
  context->LockIndexBuffer(quads.buffer, 12, true);
  const uint16_t indices[12] = {0, 1, 2, 1, 3, 2, 4, 5, 6, 5, 7, 6};
  std::memcpy(quads.buffer->lockedIndices, indices, sizeof(indices));
  context->UnlockIndexBuffer(quads.buffer);
  context->LockVertexBuffer(strip.buffer, 4, true);
  corners(static_cast<VERTEX*>(strip.buffer->lockedVertices), 400, 300, 500, 400, 0xFF0000FFu);
  context->UnlockVertexBuffer(strip.buffer);

  DRAW_RECORD second;  // the second quad only: indices 6 to 11
  second.geometry = &quads;
  second.primitiveCode = DRAW_INDEXED_TRIANGLE_LIST;
  second.start = 6;
  second.minVertexIndex = 4;
  second.vertexCount = 4;
  DRAW_RECORD band;  // a strip record over every vertex
  band.geometry = &strip;
  band.primitiveCode = DRAW_TRIANGLE_STRIP;
  context->SetCullMode(0);  // the quads turn clockwise on the screen, which the default culls
  EXPECT_TRUE(context->DrawWithoutShader(&second));
  // No count was set, so the draw takes the rest of the 12 indices from 6 on: 6 / 3 = 2 triangles.
  EXPECT_EQ(second.GetCount(), 2u);
  EXPECT_TRUE(context->DrawWithoutShader(&band));
  // All 4 vertices as a strip make 4 - 2 = 2 triangles.
  EXPECT_EQ(band.GetCount(), 2u);
  context->EndScene();
  std::vector<uint32_t> pixels = test.ReadBackBuffer();
  ASSERT_EQ(pixels.size(), 640u * 480u);
  auto at = [&pixels](uint32_t x, uint32_t y) { return pixels[size_t{y} * 640 + x]; };
  // B, G, R, A bytes: the colour of each quad's vertices, nothing around.
  auto channel = [&at](uint32_t x, uint32_t y, int shift) { return (at(x, y) >> shift) & 0xFFu; };
  EXPECT_EQ(at(60, 40) & 0xFFFFFFu, 0u);  // the first quad was not in the range
  EXPECT_GE(channel(230, 150, 8), 0xF0u);
  EXPECT_LE(channel(230, 150, 16), 0x10u);
  EXPECT_GE(channel(450, 350, 0), 0xF0u);
  EXPECT_LE(channel(450, 350, 8), 0x10u);
  // Ten pixels right of the second quad, which ends at x = 260; the next check lies ten below the
  // strip, which ends at y = 400.
  EXPECT_EQ(at(270, 150) & 0xFFFFFFu, 0u);
  EXPECT_EQ(at(450, 410) & 0xFFFFFFu, 0u);
  context->ForgetVertexBuffer(quads.buffer);
  context->ForgetVertexBuffer(strip.buffer);
  // Forgetting the buffers only queued their device objects; this Present releases them while the
  // device is still open.
  context->Present();
}

}  // namespace
}  // namespace VYN::KCORE
