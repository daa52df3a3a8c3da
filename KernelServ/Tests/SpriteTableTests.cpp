// Sprite tables on the recording device (index buffer written once, the
// array's four camera-facing forms and the oriented quads, the list in
// batches of 95 quads, the statistics, the capacity limits), the shader
// kinds' draw entries, and one frame of sprites on real pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Display/OldShader.h"
#include "KernelCore/Sources/Display/Particle.h"
#include "KernelCore/Sources/Display/ParticleShapeSpriteData.h"
#include "KernelCore/Sources/Display/ParticleSpriteArray.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/RenderStatistics.h"
#include "KernelCore/Sources/Display/ShaderKinds.h"
#include "KernelCore/Sources/Display/SpriteTableDx.h"
#include "KernelCore/Sources/Display/VertexBuffer.h"
#include "KernelServ/Sources/GenericDisplay/RenderContextDx9Pc.h"
#include "Platform/Sources/Render/GraphicsDevice.h"
#include "TestKit/Sources/RenderTestContext.h"

namespace VYN::KCORE {
namespace {

using TEST::RENDER_TEST_CONTEXT;

constexpr float kPi = 3.14159265f;

class SpriteTable : public ::testing::Test {
 protected:
  void SetUp() override { Open(RENDER_TEST_CONTEXT::OPTIONS{}); }
  // Replaces the test context, also in the middle of a test. The old one is given up completely
  // before the next is made, so two devices are not open at once. The assertion leaves this
  // function but not its caller.
  void Open(const RENDER_TEST_CONTEXT::OPTIONS& options) {
    if (m_context != nullptr) m_context->SetShader(nullptr);
    m_context = nullptr;
    m_test.reset();
    m_test = std::make_unique<RENDER_TEST_CONTEXT>(options);
    ASSERT_TRUE(m_test->IsOpen());
    m_context = m_test->Context();
    // Shader and statistics are cleared so that counts start from a known state; the statistics
    // are global and would carry over from an earlier test.
    m_context->SetShader(nullptr);
    RENDER_STATISTICS::Active().Reset();
  }
  // m_shader is declared after m_test and so is destroyed before it. Clearing the context's shader
  // here keeps the context from holding a pointer to a dead shader.
  void TearDown() override {
    if (m_context != nullptr) m_context->SetShader(nullptr);
  }
  // A table of the capacity with its buffers made; the log emptied.
  std::unique_ptr<SPRITE_TABLE_DX> NewTable(int32_t capacity, bool rotating = false) {
    // A refused capacity still gives a table, but one without geometry. The log is emptied last,
    // so the lines that a test then counts come from its own drawing and not from filling the
    // index buffer.
    auto table = std::make_unique<SPRITE_TABLE_DX>(&m_shader);
    table->SetShape(&m_shape);
    table->SetCapacity(capacity);
    table->CreateBuffers(rotating);
    m_test->DeviceLog().clear();
    return table;
  }
  std::vector<std::string> Lines(const char* prefix) const { return m_test->Recording()->LogLines(prefix); }
  // The vertices of the last lock, read back from the device buffer.
  static std::vector<SPRITE_VERTEX> Vertices(SPRITE_TABLE_DX& table, int32_t count) {
    // A vertex takes 24 bytes: three floats of position, a 4-byte colour and two floats of texture
    // coordinates.
    std::vector<SPRITE_VERTEX> out(static_cast<size_t>(count));
    VERTEX_BUFFER* buffer = table.GetGeometry()->GetVertexBuffer();
    EXPECT_TRUE(buffer->vertexBuffer->ReadBack(0, uint32_t(count) * 24, out.data()));
    return out;
  }
  static void ExpectAt(const SPRITE_VERTEX& v, float x, float y, float z, const char* what) {
    EXPECT_NEAR(v.x, x, 1e-5f) << what;
    EXPECT_NEAR(v.y, y, 1e-5f) << what;
    EXPECT_NEAR(v.z, z, 1e-5f) << what;
  }

  std::unique_ptr<RENDER_TEST_CONTEXT> m_test;
  RENDER_CONTEXT_DX9_PC* m_context = nullptr;
  COLOR_PER_VERTEX_SHADER m_shader;
  PARTICLE_SHAPE_SPRITE_DATA m_shape;
};

// A quad takes 4 vertices and 6 indices, so a capacity of 8 gives 32 and 48. Quad 3 starts at
// vertex 12 and index 18, and the last index of quad 7 is 31. The device buffer and the geometry's
// own array must agree.
TEST_F(SpriteTable, IndicesAreWrittenOnceWhenTheBuffersAreMade) {
  auto table = std::make_unique<SPRITE_TABLE_DX>(&m_shader);
  table->SetCapacity(8);
  m_test->DeviceLog().clear();
  table->CreateBuffers(false);
  ASSERT_NE(table->GetGeometry(), nullptr);
  EXPECT_EQ(Lines("LockIndexBuffer").size(), 1u);
  EXPECT_EQ(table->GetGeometry()->GetPrimitiveKind(), GEOMETRY_ABC::KIND_INDEXED_LIST);
  EXPECT_NE(table->GetGeometry()->GetFlags() & 0x20u, 0u);
  VERTEX_BUFFER* buffer = table->GetGeometry()->GetVertexBuffer();
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->vertexCapacity, 32u);
  EXPECT_EQ(buffer->indexCapacity, 48u);
  uint16_t stored[48] = {};
  ASSERT_TRUE(buffer->indexBuffer->ReadBack(0, sizeof(stored), stored));
  const uint16_t quad3[6] = {12, 13, 15, 13, 14, 15};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(stored[18 + i], quad3[i]) << i;
    EXPECT_EQ(table->GetGeometry()->GetIndexArray()[18 + i], quad3[i]) << i;
  }
  EXPECT_EQ(stored[47], 31);
  table->CreateBuffers(false);  // the buffers exist: nothing
  EXPECT_EQ(Lines("LockIndexBuffer").size(), 1u);
}

// Indices have 16 bits, so the highest vertex is 65535. 16384 quads use exactly 65536 vertices,
// and one quad more could not be addressed. Zero and negative capacities are refused as well.
TEST_F(SpriteTable, CapacitiesTheIndicesCannotReachAreRefused) {
  for (int32_t capacity : {0, -3, 16385, 100000}) {
    auto table = NewTable(capacity);
    EXPECT_EQ(table->GetGeometry(), nullptr) << capacity;
    PARTICLE_SPRITE sprite;
    // A table without geometry must still take, display and release a sprite without touching the
    // device. The sprite is destroyed before the table, so it has to leave the list first.
    table->AddSprite(&sprite);
    table->DisplayList();
    EXPECT_TRUE(Lines("Lock").empty()) << capacity;
    table->RemoveSprite(&sprite);
  }
  EXPECT_TRUE(m_test->HasMessage("[WARNING] : Sprite table: a capacity of 16385 quads is refused (1 to 16384)"));
  auto largest = NewTable(16384);
  ASSERT_NE(largest->GetGeometry(), nullptr);
  EXPECT_EQ(largest->GetGeometry()->GetIndexArray()[16384 * 6 - 1], 65535);
}

// The size locked and the number drawn follow different limits. With 200 sprites and room for 96,
// the locks cover 96, 96 and 10 quads (384, 384 and 40 vertices), while the draws take 95, 95 and
// 10 (190, 190 and 20 triangles). With 95 sprites, what is left is below the capacity, so just 380
// vertices are locked.
TEST_F(SpriteTable, TheListIsDrawnInBatchesOf95Quads) {
  struct CASE {
    int32_t capacity;
    int32_t sprites;
    std::vector<uint32_t> lockedVertices;
    std::vector<uint32_t> triangles;
  };
  const CASE cases[] = {
      {96, 200, {384, 384, 40}, {190, 190, 20}},
      {96, 95, {380}, {190}},
      {96, 96, {384, 4}, {190, 2}},
      {10, 25, {40, 40, 20}, {20, 20, 10}},  // a small buffer: batches of its size
  };
  for (const CASE& c : cases) {
    auto table = NewTable(c.capacity);
    std::vector<PARTICLE_SPRITE> sprites(static_cast<size_t>(c.sprites));
    for (PARTICLE_SPRITE& sprite : sprites) table->AddSprite(&sprite);
    ASSERT_EQ(table->GetSpriteCount(), c.sprites);
    RENDER_STATISTICS::Active().Reset();
    table->DisplayList();
    std::vector<std::string> locks = Lines("LockVertexBuffer");
    std::vector<std::string> draws = Lines("DrawIndexedPrimitive");
    ASSERT_EQ(locks.size(), c.lockedVertices.size()) << c.sprites;
    ASSERT_EQ(draws.size(), c.triangles.size()) << c.sprites;
    for (size_t i = 0; i < locks.size(); ++i) {
      char lock[64], draw[96];
      // The lock is logged in bytes, hence the 24 per vertex. A quad has 4 vertices for 2
      // triangles, so the vertex count of a draw is twice its triangle count.
      std::snprintf(lock, sizeof(lock), "LockVertexBuffer offset=0 size=%u ", c.lockedVertices[i] * 24);
      std::snprintf(draw, sizeof(draw), "vertices=%u start=0 count=%u", c.triangles[i] * 2, c.triangles[i]);
      EXPECT_EQ(locks[i].rfind(lock, 0), 0u) << locks[i];
      EXPECT_NE(draws[i].find(draw), std::string::npos) << draws[i];
    }
    EXPECT_EQ(RENDER_STATISTICS::Active().particles, uint32_t(c.sprites));
    EXPECT_EQ(RENDER_STATISTICS::Active().polygonsDrawn, uint32_t(2 * c.sprites));
    EXPECT_EQ(m_context->GetDrawCallCount(), c.triangles.size());
    // The same shader serves all the cases and stays current between them, so only the first case
    // sees a change.
    EXPECT_EQ(m_context->GetShaderChangeCount(), &c == &cases[0] ? 1u : 0u) << "the shader became current once";
    // The sprites are destroyed before the table that lists them, so they are taken out while both
    // still exist.
    for (PARTICLE_SPRITE& sprite : sprites) table->RemoveSprite(&sprite);
    EXPECT_EQ(table->GetSpriteCount(), 0);
    EXPECT_EQ(table->GetHead(), nullptr);
    m_context->EndScene();
  }
}

// Width and height are half extents: 2 by 1 gives corners at x -2 and 2, y -1 and 1. A sprite with
// a velocity ignores its size: x of the velocity becomes the half width and y and z the upward
// half, so velocity (1, 2, 3) at x = 10 puts the first corner at (9, 2, 3). The width of 5 is set
// to show that it has no effect.
TEST_F(SpriteTable, ListQuadsFollowTheVelocityOrTheSpriteSize) {
  auto table = NewTable(96);
  PARTICLE_SPRITE still, moving;
  still.SetWidth(2.0f);
  still.SetHeight(1.0f);
  still.colour = COLOR(0x80402010u);
  const POINT2D corners[4] = {{0.1f, 0.2f}, {0.3f, 0.4f}, {0.5f, 0.6f}, {0.7f, 0.8f}};
  still.SetCorners(corners);
  moving.position = VECTOR(10.0f, 0.0f, 0.0f);
  moving.velocity = VECTOR(1.0f, 2.0f, 3.0f);
  moving.SetWidth(5.0f);
  table->AddSprite(&moving);
  table->AddSprite(&still);  // the head: drawn first
  table->DisplayList();
  const std::vector<SPRITE_VERTEX> v = Vertices(*table, 8);
  ExpectAt(v[0], -2, 1, 0, "top left");
  ExpectAt(v[1], 2, 1, 0, "top right");
  ExpectAt(v[2], 2, -1, 0, "bottom right");
  ExpectAt(v[3], -2, -1, 0, "bottom left");
  // Vertices run round the quad, while the corner set goes row by row, so the last two change
  // places: vertex 2, bottom right, takes corner 3.
  const int corner[4] = {0, 1, 3, 2};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(v[size_t(i)].colour, 0x80402010u);
    EXPECT_EQ(v[size_t(i)].u, corners[corner[i]].x) << i;
    EXPECT_EQ(v[size_t(i)].v, corners[corner[i]].y) << i;
  }
  ExpectAt(v[4], 9, 2, 3, "stretched");
  ExpectAt(v[5], 11, 2, 3, "stretched");
  ExpectAt(v[6], 11, -2, -3, "stretched");
  ExpectAt(v[7], 9, -2, -3, "stretched");
  EXPECT_EQ(v[5].u, 1.0f) << "the whole texture without a corner set";
  EXPECT_EQ(v[6].v, 1.0f);

  // After the quarter turn the sideways half is (0, 2, 0) and the upward half (-1, 0, 0). The
  // first vertex is up minus sideways, which gives (-1, -2, 0).
  still.angle = kPi / 2;  // turned a quarter: the half width now runs along y
  table->DisplayList();
  const std::vector<SPRITE_VERTEX> turned = Vertices(*table, 4);
  ExpectAt(turned[0], -1, -2, 0, "turned");
  ExpectAt(turned[1], -1, 2, 0, "turned");
  table->RemoveSprite(&still);
  table->RemoveSprite(&still);  // no longer listed: nothing
  EXPECT_EQ(table->GetSpriteCount(), 1);
  EXPECT_EQ(table->GetHead(), &moving);
  table->RemoveSprite(&moving);
  m_context->EndScene();
}

// An array of count particles along x (particle i at (5 i, 0, 0)), sized by
// the shape's size track.
PARTICLE_SPRITE_ARRAY* NewArray(const PARTICLE_SHAPE_SPRITE_DATA& shape, int32_t capacity, int32_t count) {
  auto* array = new PARTICLE_SPRITE_ARRAY(capacity, &shape);
  // Position, angle and remaining life are set after InitParticle, so the tests have known values
  // whatever the initialisation chose. The index that AddParticle returns is used, not the loop
  // counter.
  for (int32_t i = 0; i < count; ++i) {
    const int32_t at = array->AddParticle();
    array->InitParticle(at);
    array->SetPosition(at, VECTOR(5.0f * float(i), 0.0f, 0.0f));
    array->SetAngle(at, 0.0f);
    array->SetRemainingLife(at, 1.0f);
  }
  return array;
}

// The forms come from two choices: particles that rotate or not, and a shape that is animated or
// not. Rotating forms lock the whole capacity, 16 x 4 = 64 vertices, and the others just the 5
// live quads, 20 vertices. Either way 5 quads are drawn.
TEST_F(SpriteTable, TheArraysFourFormsLockAndTurnAsTheyShould) {
  struct CASE {
    float rotationSpeed;
    bool animated;
    uint32_t lockedVertices;  // capacity 16, 5 live particles
  };
  const CASE cases[] = {{1.0f, true, 64}, {1.0f, false, 64}, {0.0f, true, 20}, {0.0f, false, 20}};
  for (const CASE& c : cases) {
    PARTICLE_SHAPE_SPRITE_DATA shape;
    // A second size key is what makes the shape animated. Both keys get the same size, so the
    // expected corners are equal in all the forms.
    shape.SetSizeKeyCount(c.animated ? 2 : 1);
    for (int32_t key = 0; key < shape.GetSizeTrack().GetKeyCount(); ++key)
      shape.GetSizeTrack().SetKeyValue(key, VECTOR(1.0f, 2.0f, 1.0f));
    ASSERT_EQ(shape.IsAnimated(), c.animated);
    auto table = NewTable(16);
    table->SetShape(&shape);
    table->SetParticleArray(NewArray(shape, 16, 5));
    table->GetParticleArray()->SetRotationSpeed(c.rotationSpeed);
    // With half sizes 1 and 2, particle 0's first corner is u - r = (-2, -1, 0). Particle 1 sits
    // at x = 5: unturned its corner is (5 - 1, 2), and turned like particle 0 it is (5 - 2, -1).
    table->GetParticleArray()->SetAngle(0, kPi / 2);  // particle 0 turned a quarter
    table->DisplayArray();
    const std::vector<std::string> locks = Lines("LockVertexBuffer");
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_EQ(locks[0].rfind("LockVertexBuffer offset=0 size=" + std::to_string(c.lockedVertices * 24) + " ", 0), 0u)
        << locks[0];
    ASSERT_EQ(Lines("DrawIndexedPrimitive").size(), 1u);
    EXPECT_NE(Lines("DrawIndexedPrimitive")[0].find("vertices=20 start=0 count=10"), std::string::npos);
    const std::vector<SPRITE_VERTEX> v = Vertices(*table, 20);
    // Particle 0 is turned in every form: r = (0, 1, 0), u = (-2, 0, 0).
    ExpectAt(v[0], -2, -1, 0, "particle 0");
    // Particle 1 keeps its own angle 0 when the particles turn, else takes
    // particle 0's.
    if (c.rotationSpeed != 0.0f)
      ExpectAt(v[4], 4, 2, 0, "particle 1 unturned");
    else
      ExpectAt(v[4], 3, -1, 0, "particle 1 turned with particle 0");
    EXPECT_EQ(v[4].colour, 0x00FFFFFFu) << "the shape's first colour track";
    m_context->EndScene();
  }
}

// An empty array must not even lock the buffer. With 10 live particles and room for 4 quads, the
// lock is 4 x 4 x 24 = 384 bytes, the draw has 16 vertices and 8 triangles, and the statistics
// count the 4 drawn, not the 10 alive.
TEST_F(SpriteTable, ArraysDrawNothingWithoutParticlesAndNoMoreThanTheCapacity) {
  auto table = NewTable(4);
  table->SetParticleArray(NewArray(m_shape, 10, 0));
  table->DisplayArray();
  table->DisplayArrayOriented();
  EXPECT_TRUE(Lines("Lock").empty());
  EXPECT_TRUE(Lines("Draw").empty());

  table->SetParticleArray(NewArray(m_shape, 10, 10));  // more live particles than quads
  table->DisplayArray();
  ASSERT_EQ(Lines("LockVertexBuffer").size(), 1u);
  EXPECT_EQ(Lines("LockVertexBuffer")[0].rfind("LockVertexBuffer offset=0 size=384 ", 0), 0u);
  EXPECT_NE(Lines("DrawIndexedPrimitive")[0].find("vertices=16 start=0 count=8"), std::string::npos);
  EXPECT_EQ(RENDER_STATISTICS::Active().particles, 4u);
  m_context->EndScene();
}

TEST_F(SpriteTable, OrientedQuadsSpanTheParticlesAxes) {
  PARTICLE_SHAPE_SPRITE_DATA shape;
  // The shape is marked as oriented before the array is made from it, and the array is then
  // expected to have room for axes.
  shape.SetOriented(true);
  shape.GetSizeTrack().SetKeyValue(0, VECTOR(1.0f, 2.0f, 1.0f));
  auto table = NewTable(8);
  table->SetShape(&shape);
  table->SetParticleArray(NewArray(shape, 8, 2));
  PARTICLE_SPRITE_ARRAY* array = table->GetParticleArray();
  ASSERT_TRUE(array->HasAxes());
  // The first axis carries the half width 1 and the second the half height 2. Particle 0's first
  // corner is -1 along x and +2 along z; particle 1, at x = 5 with its first axis along y, gives
  // (5, -1, 2).
  ASSERT_TRUE(array->SetAxes(0, VECTOR(1, 0, 0), VECTOR(0, 0, 1)));
  ASSERT_TRUE(array->SetAxes(1, VECTOR(0, 1, 0), VECTOR(0, 0, 1)));
  table->DisplayArrayOriented();
  std::vector<SPRITE_VERTEX> v = Vertices(*table, 8);
  ExpectAt(v[0], -1, 0, 2, "particle 0");
  ExpectAt(v[1], 1, 0, 2, "particle 0");
  ExpectAt(v[2], 1, 0, -2, "particle 0");
  ExpectAt(v[3], -1, 0, -2, "particle 0");
  ExpectAt(v[4], 5, -1, 2, "particle 1 along its own axes");
  EXPECT_EQ(Lines("LockVertexBuffer")[0].rfind("LockVertexBuffer offset=0 size=192 ", 0), 0u);

  // Turning particles turn about particle 0's normal (here -y) by their angle.
  array->SetRotationSpeed(1.0f);
  array->SetAngle(0, kPi / 2);
  array->SetAngle(1, 0.0f);
  table->DisplayArrayOriented();
  v = Vertices(*table, 8);
  // These two vertices span the full width, twice the half size of 1. The absolute value leaves
  // open which way the quad turned.
  const float dx = v[1].x - v[0].x, dz = v[1].z - v[0].z;
  EXPECT_NEAR(dx, 0.0f, 1e-5f) << "the width now runs along z";
  EXPECT_NEAR(std::fabs(dz), 2.0f, 1e-5f);
  ExpectAt(v[4], 5, -1, 2, "angle 0 leaves particle 1 as it was");
  m_context->EndScene();
}

// ---------------------------------------------------------------- shader kinds

// Follows the render states through the log; at answers their values at
// the first draw (drawn tells whether there was one).
void FollowStates(const std::vector<std::string>& log, std::map<int, int>& states, std::map<int, int>* at,
                  bool* drawn) {
  // States carry over from call to call, so a value set in an earlier log and not repeated is
  // still known. The copy is taken at the first draw and not at the end, because a state may be
  // put back after drawing. With drawn null the states are followed without a copy.
  for (const std::string& line : log) {
    int state = 0, value = 0;
    if (std::sscanf(line.c_str(), "SetRenderState %d %d", &state, &value) == 2) states[state] = value;
    if (drawn != nullptr && !*drawn && line.rfind("DrawIndexedPrimitive", 0) == 0) {
      *drawn = true;
      *at = states;
    }
  }
}

// A shader whose entry draws nothing, here the cartoon kind, still becomes the context's current
// shader. The table is made with the fixture's shader, and SetShader replaces it before anything
// is displayed.
TEST_F(SpriteTable, EachShaderKindDrawsThroughItsEntry) {
  PRELIT_SHADER prelit;
  DYNAMIC_LIT_SHADER lit;
  MICROSCOPIC_SHADER microscopic;
  CARTOON_SHADER cartoon;
  COLOR_PER_VERTEX_SHADER vertex;
  OLD_SHADER old;
  struct CASE {
    SHADER_ABC* shader;
    bool draws;
  };
  const CASE cases[] = {{&old, true},      {&prelit, true},   {&lit, true},
                        {&microscopic, true}, {&cartoon, false}, {&vertex, true}};
  for (const CASE& c : cases) {
    auto table = NewTable(4);
    table->SetShader(c.shader);
    PARTICLE_SPRITE sprite;
    table->AddSprite(&sprite);
    table->DisplayList();
    EXPECT_EQ(Lines("DrawIndexedPrimitive").size(), c.draws ? 1u : 0u) << c.shader->GetKind();
    EXPECT_EQ(m_context->GetShader(), c.shader);
    table->RemoveSprite(&sprite);
    m_context->EndScene();
  }
}

// Modes 3 and 4 use the subtract operations, so without device support for blend operations they
// draw nothing, while mode 2 merely adds and still draws. Mode numbers outside the list, 7 and -1,
// draw nothing either.
TEST_F(SpriteTable, ColourPerVertexBlendModes) {
  // D3D values: blend operation add 1, subtract 2, reverse subtract 3;
  // factors zero 1, one 2, source alpha 5, inverse source alpha 6.
  struct CASE {
    int32_t mode;
    bool blendOperations;
    bool draws;
    int op, source, destination;
  };
  const CASE cases[] = {
      {0, true, true, 1, 2, 1},  {1, true, true, 1, 5, 6},  {2, true, true, 1, 2, 2},
      {3, true, true, 2, 2, 2},  {4, true, true, 3, 2, 2},  {3, false, false, 0, 0, 0},
      {4, false, false, 0, 0, 0}, {2, false, true, 1, 2, 2}, {7, true, false, 0, 0, 0},
      {-1, true, false, 0, 0, 0},
  };
  for (bool blendOperations : {true, false}) {
    RENDER_TEST_CONTEXT::OPTIONS options;
    // Clearing these capability bits makes the context report no blend operations. They must be
    // set before Open, since the context is created from the options.
    if (!blendOperations) options.description.adapters[0].caps.primitiveMiscCaps = 0;
    Open(options);
    ASSERT_EQ(m_context->HasBlendOperations(), blendOperations);
    std::map<int, int> states;  // the device's, from its creation on
    // The log since the device's creation is read here, before the first NewTable empties it, so
    // that states set once at the start are known.
    FollowStates(m_test->DeviceLog(), states, nullptr, nullptr);
    for (const CASE& c : cases) {
      if (c.blendOperations != blendOperations) continue;
      auto table = NewTable(4);
      m_shader.SetBlendMode(c.mode);
      PARTICLE_SPRITE sprite;
      table->AddSprite(&sprite);
      table->DisplayList();
      bool drawn = false;
      std::map<int, int> at;
      FollowStates(m_test->DeviceLog(), states, &at, &drawn);
      EXPECT_EQ(drawn, c.draws) << c.mode << " " << c.blendOperations;
      // States 171, 19 and 20 hold the blend operation and the source and destination factors.
      if (drawn) {
        EXPECT_EQ(at[171], c.op) << c.mode;
        EXPECT_EQ(at[19], c.source) << c.mode;
        EXPECT_EQ(at[20], c.destination) << c.mode;
      }
      // Checked after the draw, and also when nothing was drawn: a subtracting mode left in place
      // would spoil whatever is drawn next.
      EXPECT_EQ(states[171], 1) << "the operation goes back to add";
      table->RemoveSprite(&sprite);
      m_context->EndScene();
    }
  }
  m_shader.SetBlendMode(0);
}

// ---------------------------------------------------------------- real pixels

TEST(SpriteTableGl, ListSpritesReachThePixels) {
  // Real pixels need a working OpenGL; where there is none the test is skipped with the reason and
  // does not fail.
  std::string reason;
  if (!RENDER_TEST_CONTEXT::IsOpenGlAvailable(&reason)) GTEST_SKIP() << reason;
  RENDER_TEST_CONTEXT::OPTIONS options;
  options.device = RENDER_TEST_CONTEXT::DEVICE::OPENGL;
  RENDER_TEST_CONTEXT test(options);
  ASSERT_TRUE(test.IsOpen());
  RENDER_CONTEXT_DX9_PC* context = test.Context();
  // With three identity matrices the sprite positions are already screen coordinates from -1 to 1,
  // so pixels can be worked out by hand. Culling, depth test and fog are switched off so that they
  // cannot hide or tint a quad.
  context->SetWorldMatrix(&MATRIX::IDENTITY);
  context->SetViewMatrix(&MATRIX::IDENTITY);
  context->SetProjectionMatrix(&MATRIX::IDENTITY);
  context->SetCullMode(0);
  context->GetStateCache().SetZEnable(false);
  context->GetStateCache().SetFogEnable(false);
  RENDER_STATISTICS::Active().Reset();
  COLOR_PER_VERTEX_SHADER shader;  // opaque, untextured: twice the vertex colour
  {
    // The inner scope destroys the table and its buffers while the device is still open.
    SPRITE_TABLE_DX table(&shader);
    table.SetCapacity(96);
    table.CreateBuffers(false);
    ASSERT_NE(table.GetGeometry(), nullptr);
    PARTICLE_SPRITE red, green;
    // On the 640 x 480 image, x = -0.5 falls at 0.25 x 640 = 160 and y = 0.5, counted from the
    // top, at 0.25 x 480 = 120. Green lands at (480, 360) in the same way.
    red.position = VECTOR(-0.5f, 0.5f, -0.5f);  // the view turns z over: depth 0.5
    // The shader doubles the vertex colour, so 0x80 becomes 0x100 and saturates at 0xFF.
    red.colour = COLOR(0xFF800000u);
    green.position = VECTOR(0.5f, -0.5f, -0.5f);
    green.colour = COLOR(0xFF008000u);
    for (PARTICLE_SPRITE* sprite : {&red, &green}) {
      sprite->SetWidth(0.1f);
      sprite->SetHeight(0.1f);
      table.AddSprite(sprite);
    }
    table.DisplayList();
    context->EndScene();
    const std::vector<uint32_t> pixels = test.ReadBackBuffer();
    ASSERT_EQ(pixels.size(), 640u * 480u);
    // Pixels are stored row by row from the top, and the mask removes the alpha byte, which is not
    // under test.
    auto at = [&pixels](uint32_t x, uint32_t y) { return pixels[size_t{y} * 640 + x] & 0xFFFFFFu; };
    EXPECT_EQ(at(160, 120), 0xFF0000u);  // B, G, R bytes: red saturated
    EXPECT_EQ(at(480, 360), 0x00FF00u);
    // This point has red's column and green's row, and must stay black; a picture mirrored in one
    // direction would show a quad here.
    EXPECT_EQ(at(160, 360), 0u);
    EXPECT_EQ(at(160, 150), 0u) << "outside the red quad (half height 0.1 is 24 pixels)";
    EXPECT_EQ(RENDER_STATISTICS::Active().particles, 2u);
    // The sprites are destroyed before the table, so they must leave its list first.
    table.RemoveSprite(&red);
    table.RemoveSprite(&green);
  }
  // The shader is destroyed before the context, which must not keep a pointer to it.
  context->SetShader(nullptr);
  context->Present();
}

}  // namespace
}  // namespace VYN::KCORE
