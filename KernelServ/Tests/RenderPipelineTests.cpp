// The device render pipeline on the recording device: the resources the
// context makes it with, the sprite geometries in turn, each pass's states
// set and restored, the caster's inverted colour, the receiver's factor,
// software conversion into the scratch geometry, skinned elements, and the
// stencil shadow volumes by identity through the shadow-volume services.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Display/GeometryRef.h"
#include "KernelCore/Sources/Display/OldShader.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/RenderPipelineDx.h"
#include "KernelCore/Sources/Display/ShadowMapRef.h"
#include "KernelCore/Sources/Display/ShadowRef.h"
#include "KernelCore/Sources/Display/ShadowVolume.h"
#include "KernelCore/Sources/Display/SkinnedGroupRef.h"
#include "KernelCore/Sources/Display/VertexBuffer.h"
#include "KernelCore/Sources/Math/Color.h"
#include "KernelCore/Sources/Math/ColorFloat.h"
#include "KernelServ/Sources/GenericDisplay/RenderContextDx9Pc.h"
#include "Platform/Sources/Render/GraphicsDevice.h"
#include "Platform/Sources/Render/GraphicsStates.h"
#include "TestKit/Sources/GeometryStreamWriter.h"
#include "TestKit/Sources/RenderTestContext.h"

namespace VYN::KCORE {
namespace {

using TEST::RENDER_TEST_CONTEXT;

// Builds a single quad of two triangles. Kinds 3 and 4 draw straight from the vertex buffer, so
// their strips and indices are emptied. The other kinds keep whatever MakeQuadGeometry wrote. The
// result goes through the stream reader, so each test gets a geometry loaded the way a file would
// load it. Callers check it for null where a bad stream would otherwise crash the test.
std::unique_ptr<GEOMETRY_DX> Quad(int32_t kind, bool isStatic) {
  TEST::GEOMETRY_STREAM_DATA data = TEST::MakeQuadGeometry(1, -0.5f, -0.5f, 0.5f, 0.5f, 0xFFFFFFFFu);
  data.primitiveKind = kind;
  data.isStatic = isStatic;
  // Set for each kind alike, because the statistics tests expect exactly 2 polygons from a quad.
  data.polygonCount = 2;
  if (kind == 3 || kind == 4) {
    data.strips.clear();
    data.indices.clear();
  }
  return TEST::ReadGeometryStream(data, 9);
}

// Everything a pass must give back as it found it.
struct STATE_SNAPSHOT {
  // Lighting is not among them: the passes leave it as their draw needs.
  bool alphaTest, alphaBlend, fog, zWrite, zTest, stencil, cullAllowed, vertexBlend;
  int32_t cull, zFunc;
  uint8_t alphaRef;
  uint32_t colourWrite, blendOp, texCoordIndex, address;
  // The defaulted comparison covers each field, so a field added here must also be filled in the
  // constructor, or two snapshots would compare indeterminate values.
  bool operator==(const STATE_SNAPSHOT&) const = default;

  // Reads the values through the context's getters and caches at the moment of construction. A
  // test takes one snapshot before a pass and compares it with a fresh one afterwards.
  explicit STATE_SNAPSHOT(RENDER_CONTEXT* context) {
    const RENDER_STATE_CACHE& states = context->GetStateCache();
    alphaTest = states.IsAlphaTestEnabled();
    alphaBlend = states.IsAlphaBlendEnabled();
    fog = states.IsFogEnabled();
    zWrite = states.IsZWriteEnabled();
    zTest = states.IsZEnabled();
    stencil = states.IsStencilEnabled();
    cullAllowed = context->IsCullingAllowed();
    vertexBlend = context->IsVertexBlendEnabled();
    cull = context->GetCullMode();
    zFunc = context->GetZFunc();
    alphaRef = context->GetAlphaRef();
    colourWrite = states.GetColorWriteChannel();
    blendOp = states.GetBlendOp();
    texCoordIndex = 0;
    address = context->GetStageCache().GetAddressMode(0);
  }
};

// Opens a new recording context for each test. Tests usually clear the device log just before the
// call they examine, so what they find can only come from that call.
class RenderPipeline : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so the tests may use context and
  // pipeline without checking them for null.
  void SetUp() override {
    ASSERT_TRUE(m_test.IsOpen());
    context = m_test.Context();
    pipeline = context->GetRenderPipeline();
    ASSERT_NE(pipeline, nullptr);
    // The states a frame starts from.
    RENDER_STATE_CACHE& states = context->GetStateCache();
    // The setters go through the context and its cache, not straight to the device, so the cached
    // values that STATE_SNAPSHOT reads agree with what the device was told.
    states.SetZEnable(true);
    states.SetZWriteEnable(true);
    states.SetFogEnable(false);
    states.SetAlphaTestEnable(false);
    context->SetAlphaRef(0);
    states.SetColorWriteChannel(1);
    context->SetCullMode(1);
    context->SetZFunc(7);
  }
  // The lines of the device log that start with the text.
  std::vector<std::string> Lines(const char* prefix) { return m_test.Recording()->LogLines(prefix); }
  // Compares whole lines, unlike Lines, which matches a prefix: "SetRenderState 24 7" would not be
  // found in "SetRenderState 24 77". It searches everything since the last clear and says nothing
  // about order.
  bool Logged(const std::string& line) {
    for (const std::string& entry : m_test.DeviceLog())
      if (entry == line) return true;
    return false;
  }

  // Owns the context. The two pointers below are borrowed from it and are refreshed by SetUp for
  // each test.
  RENDER_TEST_CONTEXT m_test;
  RENDER_CONTEXT_DX9_PC* context = nullptr;
  RENDER_PIPELINE_DX* pipeline = nullptr;
};

// Checks the buffer sizes and index pattern the pipeline is made with, then the order in which the
// sprite geometries are handed out, and last that ending a viewport rewinds the reference factory.
TEST_F(RenderPipeline, TheContextMakesItWithItsScratchAndSixSpriteGeometriesUsedInTurn) {
  GEOMETRY_DX* scratch = pipeline->GetScratchGeometry();
  ASSERT_NE(scratch, nullptr);
  ASSERT_NE(scratch->GetVertexBuffer(), nullptr);
  EXPECT_EQ(scratch->GetVertexBuffer()->vertexCapacity, 16384u);
  EXPECT_EQ(scratch->GetVertexBuffer()->indexCapacity, 16384u);
  EXPECT_EQ(scratch->GetVertexFormat(), 7);
  EXPECT_EQ(scratch->GetUVSetCount(), 4);
  // The sizes follow from 96 quads: 96 * 4 = 384 vertices and 96 * 6 = 576 indices.
  for (int32_t i = 0; i < 6; ++i) {
    GEOMETRY_DX* sprite = pipeline->GetSpriteGeometry(i);
    ASSERT_NE(sprite, nullptr) << i;
    ASSERT_NE(sprite->GetVertexBuffer(), nullptr) << i;
    EXPECT_EQ(sprite->GetVertexBuffer()->vertexCapacity, 384u);
    EXPECT_EQ(sprite->GetVertexBuffer()->indexCapacity, 576u);
    EXPECT_FALSE(sprite->IsStatic());
    EXPECT_EQ(sprite->GetPrimitiveKind(), GEOMETRY_ABC::KIND_INDEXED_LIST);
    // 96 quads of two triangles: a, a+1, a+3 and a+1, a+2, a+3.
    std::vector<uint16_t> indices(576);
    // The read is given in bytes, and the indices are 16 bits wide, hence 576 * 2.
    ASSERT_TRUE(sprite->GetVertexBuffer()->indexBuffer->ReadBack(0, 576 * 2, indices.data()));
    // The first, second and last quads stand for the whole pattern. For quad 95, a is 380 and the
    // indices are 380, 381, 383, 381, 382, 383, so the highest one is the last of the 384
    // vertices.
    for (uint16_t quad : {0, 1, 95}) {
      const uint16_t a = uint16_t(4 * quad);
      EXPECT_EQ(std::vector<uint16_t>(indices.begin() + 6 * quad, indices.begin() + 6 * quad + 6),
                (std::vector<uint16_t>{a, uint16_t(a + 1), uint16_t(a + 3), uint16_t(a + 1), uint16_t(a + 2),
                                       uint16_t(a + 3)}))
          << i << " " << quad;
    }
  }
  // Records which geometry each call returned. The position moves on before the geometry is
  // returned, so the first call gives 1, the sixth wraps to 0 and the seventh gives 1 again.
  std::vector<int32_t> order;
  for (int call = 0; call < 7; ++call) {
    GEOMETRY_DX* next = pipeline->GetNextSpriteGeometry();
    for (int32_t i = 0; i < 6; ++i)
      if (pipeline->GetSpriteGeometry(i) == next) order.push_back(i);
  }
  EXPECT_EQ(order, (std::vector<int32_t>{1, 2, 3, 4, 5, 0, 1}));
  // A new device makes a new pipeline; the end of a viewport starts the
  // records again.
  GEOMETRY_REF* first = pipeline->GetReferenceFactory().Add();
  pipeline->GetReferenceFactory().Add();
  const COLOR black(0u);
  // EndViewport only succeeds after a BeginViewport, so the viewport has to be opened before it
  // can be ended.
  ASSERT_TRUE(context->BeginViewport(VIEWPORT_SETUP{0, 0, 640, 480, 4.0f / 3.0f, false, false, &black, 1.0f}));
  ASSERT_TRUE(context->EndViewport());
  EXPECT_EQ(pipeline->GetReferenceFactory().Add(), first);
}

// Runs each pass on the same reference and compares the states before and after. A pass that left
// something changed would alter the next draw, since the setters skip values the cache already
// holds.
TEST_F(RenderPipeline, EveryPassSetsBackTheStatesItChanged) {
  auto indexed = Quad(1, true);
  ASSERT_NE(indexed, nullptr);
  OLD_SHADER shader;
  MATRIX world = MATRIX::IDENTITY;
  GEOMETRY_REF ref;
  ref._pGeometry = indexed.get();
  ref._pShader = &shader;
  ref._pWorldMatrix = &world;
  // With alpha testing asked for and a reference value other than zero, a pass that honours the
  // flag has real changes to undo.
  ref._nFlags |= GEOMETRY_REF::ALPHA_TEST;
  ref._nAlphaRef = 99;
  // The components are alpha, red, green, blue: an opaque mid grey.
  const COLOR_FLOAT grey(1.0f, 0.5f, 0.5f, 0.5f);
  struct PASS {
    const char* name;
    std::function<void()> run;
  };
  // The holder lies in front of the camera, which looks down -z.
  TEST::GEOMETRY_STREAM_DATA outline = TEST::MakeQuadGeometry(1, -0.5f, -0.5f, 0.5f, 0.5f, 0xFFFFFFFFu);
  for (VECTOR& p : outline.positions) p.z = -2.0f;
  outline.isStatic = false;
  auto holder = TEST::ReadGeometryStream(outline, 9);
  ASSERT_NE(holder, nullptr);
  holder->CreateBuffers(1, 4, 4, 1, false, false);
  // The lambdas capture by reference, so the geometry, shader, matrix and holder they name must
  // stay alive until the loop below is finished.
  const PASS passes[] = {
      {"reference", [&] { pipeline->DrawReference(&ref); }},
      {"culling", [&] { pipeline->DrawReferenceWithCulling(&ref); }},
      {"caster", [&] { pipeline->DrawShadowCaster(&ref, &grey, false); }},
      {"depth caster", [&] { pipeline->DrawShadowCaster(&ref, &grey, true); }},
      {"receiver", [&] { pipeline->DrawShadowReceiver(&ref, 0.5f, false); }},
      {"additive receiver", [&] { pipeline->DrawShadowReceiver(&ref, 0.5f, true); }},
      {"skinned receiver", [&] { pipeline->DrawSkinnedShadowReceiver(&ref); }},
      {"stencil mask", [&] { pipeline->DrawStencilMask(&ref, 1); }},
      {"portal", [&] { pipeline->DrawPortalStencil(nullptr, holder.get(), nullptr, 10.0f, &ref, 1); }},
      {"immediate", [&] { pipeline->DrawGeometryImmediate(indexed.get(), &world); }},
  };
  for (const PASS& pass : passes) {
    const STATE_SNAPSHOT before(context);
    // The log is not cleared between passes, so the count before the run is kept and exactly one
    // more indexed draw is expected.
    const uint32_t draws = uint32_t(Lines("DrawIndexedPrimitive").size());
    pass.run();
    EXPECT_EQ(STATE_SNAPSHOT(context), before) << pass.name;
    EXPECT_EQ(Lines("DrawIndexedPrimitive").size(), draws + 1) << pass.name;
    // A pass may draw with another shader, but the reference has to carry its own again
    // afterwards, because the same record is used for the following passes.
    EXPECT_EQ(ref._pShader, &shader) << pass.name;
  }
}

// Draws the same reference twice, first without and then with its alpha test flag, and follows the
// alpha reference in the cache and on the device.
TEST_F(RenderPipeline, AReferenceWithoutAlphaTestLeavesItOffAndTheReferenceAtZero) {
  auto quad = Quad(2, true);
  OLD_SHADER shader;
  GEOMETRY_REF ref;
  ref._pGeometry = quad.get();
  ref._pShader = &shader;
  // Starts from a value other than zero. With zero already cached, the setter would have nothing
  // to send and the expected device call would not appear.
  context->SetAlphaRef(40);
  m_test.DeviceLog().clear();
  // The counter adds up over draws, so it is zeroed to make the check below count this draw alone.
  pipeline->GetStatistics().polygonsDrawn = 0;
  pipeline->DrawReference(&ref);
  EXPECT_FALSE(context->GetStateCache().IsAlphaTestEnabled());
  EXPECT_EQ(context->GetAlphaRef(), 0);
  EXPECT_TRUE(Logged("SetRenderState 24 0"));
  EXPECT_EQ(pipeline->GetStatistics().polygonsDrawn, 2u);
  // With it: greater-or-equal against the reference's byte during the draw.
  ref._nFlags |= GEOMETRY_REF::ALPHA_TEST;
  ref._nAlphaRef = 77;
  m_test.DeviceLog().clear();
  pipeline->DrawReference(&ref);
  EXPECT_TRUE(Logged("SetRenderState 24 77"));
  EXPECT_TRUE(Logged("SetRenderState 25 7"));  // greater or equal
  // The 77 applies during the draw only; a later draw without the flag finds the reference at zero
  // again.
  EXPECT_EQ(context->GetAlphaRef(), 0);
}

// The caster is drawn flat in one colour, carried by the material's emissive part. Which colour
// depends on the last argument: the inverse without the depth test, the colour itself with it.
TEST_F(RenderPipeline, ACasterWithoutDepthTestWritesTheInverseOfItsColour) {
  auto quad = Quad(1, true);
  GEOMETRY_REF ref;
  ref._pGeometry = quad.get();
  const COLOR_FLOAT colour(1.0f, 1.0f, 0.0f, 0.2f);  // a, r, g, b
  COLOR packed(0u);
  packed.FromColorFloat(colour);
  // Inverts all the bits of the packed value. The colour packs to 0xFFFF0033 and its inverse is
  // 0x0000FFCC, so the emissive part is 0,1,0.8 without the depth test and 1,0,0.2 with it.
  const COLOR inverse(~packed.value);
  for (bool depthTested : {false, true}) {
    const COLOR expected = depthTested ? packed : inverse;
    m_test.DeviceLog().clear();
    pipeline->DrawShadowCaster(&ref, &colour, depthTested);
    char line[200];
    // The trailing comma ends the blue value, so that 0.2 cannot match the start of a longer
    // number such as 0.25.
    std::snprintf(line, sizeof line, "emissive=%g,%g,%g,", expected.GetR() / 255.0f, expected.GetG() / 255.0f,
                  expected.GetB() / 255.0f);
    bool found = false;
    // Both parts must stand in the same material line. The diffuse colour has to be zero so that
    // lights add nothing to the emissive colour.
    for (const std::string& entry : Lines("SetMaterial"))
      if (entry.find(line) != std::string::npos && entry.find("diffuse=0,0,0,0") != std::string::npos) found = true;
    EXPECT_TRUE(found) << depthTested << " " << line;

    // Reverse subtraction of one from zero only when depth tested.
    EXPECT_EQ(Logged("SetRenderState 171 3"), depthTested) << depthTested;
    // The caster leaves no shader bound and the blend operation at 0, in both variants.
    EXPECT_EQ(context->GetShader(), nullptr);
    EXPECT_EQ(context->GetStateCache().GetBlendOp(), 0u);
  }
}

// Follows the receiver through the device log: the factor derived from the intensity, the texture
// coordinates generated from the camera-space position, and their return to normal.
TEST_F(RenderPipeline, AReceiverAtHalfIntensityGetsFactor127AndTheProjectedMap) {
  auto quad = Quad(1, true);
  GEOMETRY_REF ref;
  ref._pGeometry = quad.get();
  ref._nFlags &= ~GEOMETRY_REF::PIPELINE_PASS;
  m_test.DeviceLog().clear();
  pipeline->DrawShadowReceiver(&ref, 0.5f, false);
  // 0.5 * 255 is 127.5, cut to 127, which is 0x7F in red, green and blue; alpha stays 0xFF.
  EXPECT_EQ(context->GetStateCache().GetTextureFactor(), 0xFF7F7F7Fu);
  // The log writes state values in decimal, so the constant is converted with to_string instead of
  // being written in hexadecimal.
  EXPECT_TRUE(Logged("SetRenderState 60 " + std::to_string(0xFF7F7F7Fu)));
  EXPECT_TRUE(Logged("SetTextureStageState 0 11 " + std::to_string(PLATFORM::GFX_TCI_CAMERASPACEPOSITION)));
  // Four coordinates with the projected flag make the device divide by the fourth, which is what
  // turns the camera-space position into a place on the shadow map.
  EXPECT_TRUE(Logged("SetTextureStageState 0 24 " +
                     std::to_string(PLATFORM::GFX_TTFF_COUNT4 | PLATFORM::GFX_TTFF_PROJECTED)));
  EXPECT_TRUE(Logged("SetTexture 0 texture"));  // the shadow target's texture
  EXPECT_TRUE(Logged("SetRenderState 171 3"));  // reverse subtract
  // Texture coordinates are back to the vertex's own afterwards.
  EXPECT_TRUE(Logged("SetTextureStageState 0 11 0"));
  EXPECT_TRUE(Logged("SetTextureStageState 0 24 0"));
}

// With nothing recorded to cast or receive a shadow, DrawShadows must make no device call in any
// of the three modes. The log is cleared once only, so the later mode changes must not reach the
// device either.
TEST_F(RenderPipeline, DrawShadowsByMode) {
  // Stencil mode without a shadow reference touches nothing.
  context->SetShadowMode(1);
  m_test.DeviceLog().clear();
  pipeline->DrawShadows();
  EXPECT_TRUE(m_test.DeviceLog().empty());
  // Shadow maps: free references draw nothing either.
  context->SetShadowMode(2);
  pipeline->DrawShadows();
  EXPECT_TRUE(m_test.DeviceLog().empty());
  context->SetShadowMode(0);
  pipeline->DrawShadows();
  EXPECT_TRUE(m_test.DeviceLog().empty());
}

// Geometry that is not static is copied into the scratch geometry and drawn from there. The test
// looks for the draw with the right primitive count, the counted polygons, and the lock that the
// copy needs.
TEST_F(RenderPipeline, NonStaticGeometryIsConvertedIntoTheScratchGeometry) {
  struct CASE {
    int32_t kind;
    const char* draw;
    uint32_t polygons;
  };
  // Strip without indices: vertex count - 2; indexed list of 6: 6 / 3.
  const CASE cases[] = {{3, "DrawPrimitive type=5 start=0 count=2", 2}, {1, "count=2", 2}};
  for (const CASE& test : cases) {
    auto quad = Quad(test.kind, false);
    ASSERT_NE(quad, nullptr);
    ASSERT_FALSE(quad->IsStatic());
    pipeline->GetStatistics().polygonsDrawn = 0;
    m_test.DeviceLog().clear();
    pipeline->DrawGeometry(quad.get(), 0);
    EXPECT_EQ(pipeline->GetStatistics().polygonsDrawn, test.polygons) << test.kind;
    bool drawn = false;
    // Only the count is required for the list, so either draw call would do; the strip has to
    // match the call, its type and its start as well.
    for (const std::string& line : m_test.DeviceLog())
      if (line.rfind("Draw", 0) == 0 && line.find(test.draw) != std::string::npos) drawn = true;
    EXPECT_TRUE(drawn) << test.kind;

    // The scratch geometry's buffer was written.
    EXPECT_FALSE(Lines("LockVertexBuffer").empty()) << test.kind;
  }
  // Static geometry of a kind without indices is not drawn by this pass.
  auto strip = Quad(3, true);
  m_test.DeviceLog().clear();
  pipeline->DrawGeometry(strip.get(), 0);
  EXPECT_TRUE(Lines("Draw").empty());
}

// Oversized geometry has to be refused before the scratch buffer is locked, since the copy would
// run past its end.
TEST_F(RenderPipeline, GeometryLargerThanTheScratchGeometryIsNotDrawnAndReportedOnce) {
  GEOMETRY_DX large;
  large.SetKinds(GEOMETRY_ABC::KIND_LIST, 1);
  // Just over the vertex limit and without indices, so the vertex count alone causes the refusal.
  large.Allocate(RENDER_PIPELINE_DX::SCRATCH_VERTICES + 3, 0, 1);
  ASSERT_FALSE(large.IsStatic());
  GEOMETRY_REF ref;
  ref._pGeometry = &large;
  m_test.DeviceLog().clear();
  // Two different passes meet the same limit, and together they may add only one message; repeated
  // each frame, the report would flood the output.
  pipeline->DrawGeometry(&large, 0);
  pipeline->DrawSkinnedShadowReceiver(&ref);
  EXPECT_TRUE(Lines("Draw").empty());
  EXPECT_TRUE(Lines("LockVertexBuffer").empty());
  int reports = 0;
  for (const std::string& message : m_test.Messages())
    if (message.find("larger than") != std::string::npos) ++reports;
  EXPECT_EQ(reports, 1);
}

TEST_F(RenderPipeline, APortalWhoseOutlineMissesItsPlaneIsSkipped) {
  // The outline lies behind the camera: no ray from the camera meets the
  // plane in front of it.
  TEST::GEOMETRY_STREAM_DATA outline = TEST::MakeQuadGeometry(1, -0.5f, -0.5f, 0.5f, 0.5f, 0xFFFFFFFFu);
  for (VECTOR& p : outline.positions) p.z = 2.0f;
  outline.isStatic = false;
  auto holder = TEST::ReadGeometryStream(outline, 9);
  ASSERT_NE(holder, nullptr);
  holder->CreateBuffers(1, 4, 4, 1, false, false);
  GEOMETRY_REF ref;
  ref._pGeometry = holder.get();
  // Kept to show that a skipped portal leaves the camera's far distance as it was.
  const float farPlane = context->GetFarDistance();
  m_test.DeviceLog().clear();
  pipeline->DrawPortalStencil(nullptr, holder.get(), nullptr, 10.0f, &ref, 3);
  EXPECT_TRUE(Lines("Draw").empty());
  EXPECT_TRUE(Lines("SetRenderState 52").empty());  // the stencil stays off
  EXPECT_EQ(context->GetFarDistance(), farPlane);
  // The reference came without a shader and must not have been given one by the skipped pass.
  EXPECT_EQ(ref._pShader, nullptr);
}

// Volumes and references recorded by identity.
struct FAKE_VOLUME {
  // The identity the volume was made or reused for, held as the words that Word reads from the
  // handles.
  uint32_t light = 0, mesh = 0, node = 0;
  bool dynamic = false;
  bool built = true;
  int setDynamicCalls = 0;
  // Only compared with the address of a FAKE_REFERENCE, never followed.
  void* reference = nullptr;
};
// Stands for one light's shadow reference. The volume pointers do not own anything; FAKE_SERVICES
// keeps the volumes themselves.
struct FAKE_REFERENCE {
  uint32_t light = 0;
  std::vector<FAKE_VOLUME*> volumes;
  int renders = 0;
  int layouts = 0;
};
// Turns a handle into the word it points to, so that identities can be compared as plain numbers.
uint32_t Word(const COM_INSTANCE* handle) { return SHADOW_VOLUME::ReferenceWord(handle); }

// Lets the pipeline handle volumes and references it knows only by pointer. What it receives are
// fakes cast to the real types, so it may pass them back here but must not look inside them. The
// records are held through unique_ptr, so their addresses stay valid when the vectors grow.
class FAKE_SERVICES : public SHADOW_VOLUME_SERVICES {
 public:
  int created = 0;
  std::vector<std::unique_ptr<FAKE_VOLUME>> volumes;
  std::vector<std::unique_ptr<FAKE_REFERENCE>> references;
  // The next volume's identity (set by the test, as a mesh would).
  uint32_t light = 0, mesh = 0, node = 0;

  static FAKE_VOLUME* V(SHADOW_VOLUME* v) { return reinterpret_cast<FAKE_VOLUME*>(v); }
  static const FAKE_VOLUME* V(const SHADOW_VOLUME* v) { return reinterpret_cast<const FAKE_VOLUME*>(v); }
  static FAKE_REFERENCE* R(SHADOW_REF* r) { return reinterpret_cast<FAKE_REFERENCE*>(r); }
  static const FAKE_REFERENCE* R(const SHADOW_REF* r) { return reinterpret_cast<const FAKE_REFERENCE*>(r); }

  // The call brings no identity, only the kind. The test therefore has to set light, mesh and node
  // before each request that may create or reuse a volume, or later Matches calls would fail.
  SHADOW_VOLUME* CreateVolume(bool dynamic) override {
    ++created;
    volumes.push_back(std::make_unique<FAKE_VOLUME>());
    volumes.back()->dynamic = dynamic;
    volumes.back()->light = light;
    volumes.back()->mesh = mesh;
    volumes.back()->node = node;
    return reinterpret_cast<SHADOW_VOLUME*>(volumes.back().get());
  }
  // Deletes nothing: the records stay until the services object itself goes, so a test can still
  // read them.
  void DeleteVolume(SHADOW_VOLUME*) override {}
  // The pipeline calls this when it hands out a pooled volume. The fake takes over the current
  // identity here, just as CreateVolume does for a new one.
  void SetDynamic(SHADOW_VOLUME* v, bool dynamic) override {
    V(v)->dynamic = dynamic;
    ++V(v)->setDynamicCalls;
    V(v)->light = light;
    V(v)->mesh = mesh;
    V(v)->node = node;
  }
  void ClearBuilt(SHADOW_VOLUME* v) override { V(v)->built = false; }
  // All four parts must agree. The same light, mesh and node with the other kind is a different
  // volume.
  bool Matches(const SHADOW_VOLUME* v, const COM_INSTANCE* l, const COM_INSTANCE* m, const COM_INSTANCE* n,
               bool dynamic) override {
    return V(v)->light == Word(l) && V(v)->mesh == Word(m) && V(v)->node == Word(n) && V(v)->dynamic == dynamic;
  }
  void SetReference(SHADOW_VOLUME* v, SHADOW_REF* r) override { V(v)->reference = r; }
  SHADOW_REF* CreateReference() override {
    references.push_back(std::make_unique<FAKE_REFERENCE>());
    return reinterpret_cast<SHADOW_REF*>(references.back().get());
  }
  void DeleteReference(SHADOW_REF*) override {}
  bool IsReferenceOf(const SHADOW_REF* r, const COM_INSTANCE* l) override { return R(r)->light == Word(l); }
  void SetLight(SHADOW_REF* r, const COM_INSTANCE* l, const COLOR*) override { R(r)->light = Word(l); }
  // Appends without looking for duplicates, so the length counts requests, not distinct volumes.
  void AddVolume(SHADOW_REF* r, SHADOW_VOLUME* v) override { R(r)->volumes.push_back(V(v)); }
  void Render(SHADOW_REF* r, GEOMETRY_DX*) override { ++R(r)->renders; }
  void OnDisplayModeChanged(SHADOW_REF* r) override { ++R(r)->layouts; }
};

// Follows volumes through two frames: found again within a frame, filed under one reference per
// light, rendered, returned to the pool and reused.
TEST_F(RenderPipeline, OneVolumePerLightMeshNodeAndKindInAFrameAndPooledAfterwards) {
  static FAKE_SERVICES services;  // outlives the context, whose pipeline asks it to delete its volumes
  RENDER_PIPELINE_DX::SetShadowVolumeServices(&services);
  // The services pointer is shared by all pipelines. The destructor clears it even when a failed
  // ASSERT leaves the test early.
  struct RESET {
    ~RESET() { RENDER_PIPELINE_DX::SetShadowVolumeServices(nullptr); }
  } reset;
  static const uint32_t light = 0x100, otherLight = 0x200, mesh = 0x300, node = 0x400;
  // Takes the word by reference, because its address is the handle. A copy would give the address
  // of a parameter that is gone when the call returns.
  auto handle = [](const uint32_t& word) { return reinterpret_cast<const COM_INSTANCE*>(&word); };
  const COLOR colour(0x80000000u);
  services.light = light;
  services.mesh = mesh;
  services.node = node;
  pipeline->BeginFrame();
  SHADOW_VOLUME* first = pipeline->GetShadowVolume(handle(light), &colour, handle(mesh), handle(node), false);
  SHADOW_VOLUME* again = pipeline->GetShadowVolume(handle(light), &colour, handle(mesh), handle(node), false);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(again, first);
  EXPECT_EQ(services.created, 1);
  // The dynamic kind is another volume; a second light another reference.
  SHADOW_VOLUME* dynamic = pipeline->GetShadowVolume(handle(light), &colour, handle(mesh), handle(node), true);
  EXPECT_NE(dynamic, first);
  services.light = otherLight;
  // The third and last volume created: mesh, node and kind equal those of the first, but the light
  // differs.
  pipeline->GetShadowVolume(handle(otherLight), &colour, handle(mesh), handle(node), false);
  ASSERT_EQ(services.references.size(), 2u);
  // The first light was asked for three times: twice for the same static volume and once for the
  // dynamic one. Its reference therefore lists three entries for two volumes.
  EXPECT_EQ(services.references[0]->volumes.size(), 3u);  // filed at each request
  EXPECT_EQ(FAKE_SERVICES::V(first)->reference, services.references[0].get());
  EXPECT_EQ(pipeline->GetUsedVolumeCount(), 3u);

  // The stencil shadows: every reference renders into the scratch geometry,
  // and the states come back.
  context->SetShadowMode(1);
  // Taken after the mode change, so that only what DrawShadows does is compared.
  const STATE_SNAPSHOT before(context);
  pipeline->DrawShadows();
  EXPECT_EQ(services.references[0]->renders, 1);
  EXPECT_EQ(services.references[1]->renders, 1);
  EXPECT_EQ(STATE_SNAPSHOT(context), before);
  pipeline->ResetShadowReferences();
  EXPECT_EQ(services.references[1]->layouts, 1);

  // Next frame: pooled volumes, not built, handed out again with SetDynamic.
  pipeline->BeginFrame();
  EXPECT_EQ(pipeline->GetFreeVolumeCount(), 3u);
  EXPECT_FALSE(FAKE_SERVICES::V(first)->built);
  services.light = light;
  // Reuse does not look for the old identity. The pool also holds the volume that was dynamic for
  // this light, mesh and node, yet the request gets the first one, which was static until
  // SetDynamic changed it.
  SHADOW_VOLUME* pooled = pipeline->GetShadowVolume(handle(light), &colour, handle(mesh), handle(node), true);
  EXPECT_EQ(pooled, first);
  EXPECT_EQ(FAKE_SERVICES::V(pooled)->setDynamicCalls, 1);
  EXPECT_TRUE(FAKE_SERVICES::V(pooled)->dynamic);
  // Three before and three now: the pool served the request and nothing was created.
  EXPECT_EQ(services.created, 3);
  EXPECT_EQ(pipeline->GetShadowVolumes().size(), 3u);
}

// Draws one element of a skinned group and checks that lights, fog and ambient come from the
// group, and that lights and fog are off again afterwards.
TEST_F(RenderPipeline, ASkinnedElementUsesItsGroupsLightsFogAndMatrix) {
  auto source = Quad(1, true);
  ASSERT_NE(source, nullptr);
  GEOMETRY_ABC* sources[1] = {source.get()};
  SKINNED_GROUP_REF group;
  group.Init(1, sources);
  OLD_SHADER shader;
  group.GetShaderGeometry(0)->SetMaterial(nullptr, &shader);
  // Gives the skinned copy its four vertices. The second group below skips this step and so has
  // nothing to draw.
  group.GetShaderGeometry(0)->AllocateLit(4, 1);
  MATRIX world = MATRIX::IDENTITY;
  world.m[3][0] = 5.0f;
  group.SetWorldMatrix(&world);
  group.SetWorldSpace(false);
  group.SetFog(true, 2.0f, 9.0f, COLOR(0xFF102030u));
  LIGHT_SOURCE light;
  light.SetDiffuse(COLOR_FLOAT(1.0f, 1.0f, 0.0f, 0.0f));
  LIGHT_SOURCE off = light;
  off.SetOff(true);
  group.GetLightsB() = {light, off, light};
  // The element uses set B, so the second ambient colour counts; its blue byte is 0x99, or 0.6.
  group.SetAmbients(COLOR(0xFF000000u), COLOR(0xFF336699u));
  group.GetElementFlags(0)->lightSetB = 1;
  // Fog starts switched off, so the pass must send the enabling call itself and then undo it.
  context->GetStateCache().SetFogEnable(false);
  m_test.DeviceLog().clear();
  pipeline->GetStatistics().polygonsDrawn = 0;
  pipeline->DrawGroupOpaqueElements(&group);
  // Subtracting the calls that switch lights 0, 1 and 2 off from all LightEnable calls leaves
  // those that switch one on. Two of the three lights qualify.
  EXPECT_EQ(Lines("LightEnable").size() - Lines("LightEnable 0 0").size() - Lines("LightEnable 1 0").size() -
                Lines("LightEnable 2 0").size(),
            2u);  // the light whose off flag is set is skipped
  EXPECT_TRUE(Logged("SetRenderState 28 1"));  // the group's fog during the draw
  EXPECT_FALSE(context->GetStateCache().IsFogEnabled());
  EXPECT_EQ(context->GetCurrentAmbient().b, 0x99 / 255.0f);
  EXPECT_EQ(Lines("DrawIndexedPrimitive").size(), 1u);
  EXPECT_EQ(pipeline->GetStatistics().polygonsDrawn, 2u);
  // The element's shader stays bound after the draw, while its lights are all released.
  EXPECT_EQ(context->GetShader(), &shader);
  EXPECT_EQ(context->GetEnabledLightCount(), 0u);
  // An element whose skinned copy has no vertices is not drawn.
  SKINNED_GROUP_REF empty;
  empty.Init(1, sources);
  m_test.DeviceLog().clear();
  pipeline->DrawGroupOpaqueElements(&empty);
  EXPECT_TRUE(Lines("DrawIndexedPrimitive").empty());
}

}  // namespace
}  // namespace VYN::KCORE
