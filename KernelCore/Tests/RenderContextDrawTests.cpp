// Primitive counts of draw records and the accessors into locked vertex
// buffers, on a context without a device.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "KernelCore/Sources/Display/DrawRecord.h"
#include "KernelCore/Sources/Display/GeometryAbc.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/VertexBuffer.h"

namespace VYN {
namespace {

// Hands out whatever buffer the test sets, without owning it; the default null stands for a
// geometry that has no buffer.
class BUFFERED_GEOMETRY : public KCORE::GEOMETRY_ABC {
 public:
  VERTEX_BUFFER* GetVertexBuffer() override { return buffer; }
  VERTEX_BUFFER* buffer = nullptr;
};

TEST(RenderContextDraw, PrimitiveCountsFollowTheBufferTotal) {
  struct CASE {
    const char* name;
    int32_t code;
    uint32_t start, count;
    uint32_t vertices, indices;
    int32_t indexGeometryIndices;  // -1: no index geometry, -2: one without a buffer
    uint32_t want;
  };
  // A count of 0 means everything from start on, and a larger count is cut to what is left: 300
  // from 3 of 30 leaves 27 elements, or 9 triangles. The total is the index count if there is one,
  // otherwise the vertex count. A separate index geometry replaces it, and without a buffer it
  // falls back to the vertices, 12 / 3 = 4. Strips give two fewer triangles than elements, and
  // must stop at 0 instead of wrapping below it.
  const CASE cases[] = {
      {"list of every index", DRAW_INDEXED_TRIANGLE_LIST, 0, 0, 100, 300, -1, 100},
      {"unindexed list over the indices", DRAW_TRIANGLE_LIST, 0, 0, 400, 300, -1, 100},
      {"strip from 10 of 20", DRAW_TRIANGLE_STRIP, 10, 0, 20, 0, -1, 8},
      {"indexed strip", DRAW_INDEXED_TRIANGLE_STRIP, 0, 6, 20, 30, -1, 4},
      {"list count cut at the end", DRAW_TRIANGLE_LIST, 3, 300, 30, 0, -1, 9},
      {"list count not a multiple of 3", DRAW_TRIANGLE_LIST, 0, 7, 30, 0, -1, 2},
      {"index geometry gives the total", DRAW_INDEXED_TRIANGLE_LIST, 0, 0, 10, 300, 30, 10},
      {"index geometry without buffer", DRAW_INDEXED_TRIANGLE_LIST, 0, 0, 12, 300, -2, 4},
      {"point sprites", DRAW_POINT_SPRITES, 5, 0, 20, 0, -1, 15},
      {"start at the total", DRAW_TRIANGLE_LIST, 30, 6, 30, 0, -1, 0},
      {"start beyond the total", DRAW_TRIANGLE_STRIP, 40, 6, 30, 0, -1, 0},
      {"strip of one element left", DRAW_TRIANGLE_STRIP, 29, 0, 30, 0, -1, 0},
      {"strip of two elements left", DRAW_TRIANGLE_STRIP, 28, 0, 30, 0, -1, 0},
      {"unknown code keeps its count", 9, 0, 12, 30, 0, -1, 12},
  };
  RENDER_CONTEXT context;
  for (const CASE& c : cases) {
    VERTEX_BUFFER own, other;
    own.vertexCapacity = c.vertices;
    own.indexCapacity = c.indices;
    BUFFERED_GEOMETRY geometry, indexGeometry;
    geometry.buffer = &own;
    if (c.indexGeometryIndices >= 0) {
      other.indexCapacity = static_cast<uint32_t>(c.indexGeometryIndices);
      indexGeometry.buffer = &other;
    }
    DRAW_RECORD record;
    record.geometry = &geometry;
    // For -2 the geometry is passed with its buffer still null, which is a different case from
    // passing no index geometry.
    record.indexGeometry = c.indexGeometryIndices == -1 ? nullptr : &indexGeometry;
    record.primitiveCode = c.code;
    record.start = c.start;
    record.count = c.count;
    context.ComputePrimitiveCount(&record);
    EXPECT_EQ(record.GetCount(), c.want) << c.name;
  }
}

TEST(RenderContextDraw, LockedAttributesLieAtTheirOffsetsByVertexType) {
  struct CASE {
    int32_t type;
    int32_t position, normal, diffuse, weights, basis, texture;  // -1: none
  };
  // Offsets are in bytes and follow from what precedes each attribute. Type 7 has 12 bytes of
  // position, 12 of weights, 12 of normal and 4 of diffuse colour, so its texture coordinates
  // start at 40. Type 4 has no attributes here, and type 9 only a position.
  const CASE cases[] = {
      {0, 0, -1, 16, -1, -1, 20}, {1, 0, 12, -1, -1, -1, 24}, {2, 0, -1, 12, -1, -1, 16},
      {3, 0, 12, 24, -1, -1, 28}, {4, -1, -1, -1, -1, -1, -1}, {5, 0, 24, -1, 12, -1, 36},
      {6, 0, -1, 24, 12, -1, 28}, {7, 0, 24, 36, 12, -1, 40},  {8, 0, 12, -1, -1, 36, 48},
      {9, 0, -1, -1, -1, -1, -1},
  };
  std::vector<uint8_t> data(256);
  uint8_t* base = data.data();
  // Null maps to -1, so a missing attribute and a real offset of 0 stay distinct.
  auto offset = [base](const void* p) { return p == nullptr ? -1 : int32_t(static_cast<const uint8_t*>(p) - base); };
  for (const CASE& c : cases) {
    VERTEX_BUFFER buffer;
    buffer.vertexType = c.type;
    buffer.lockedVertices = base;
    EXPECT_EQ(offset(RENDER_CONTEXT::GetPositionPointer(&buffer)), c.position) << c.type;
    EXPECT_EQ(offset(RENDER_CONTEXT::GetNormalPointer(&buffer)), c.normal) << c.type;
    EXPECT_EQ(offset(RENDER_CONTEXT::GetDiffusePointer(&buffer)), c.diffuse) << c.type;
    EXPECT_EQ(offset(RENDER_CONTEXT::GetBlendWeightPointer(&buffer)), c.weights) << c.type;
    EXPECT_EQ(offset(RENDER_CONTEXT::GetPerPixelBasisPointer(&buffer)), c.basis) << c.type;
    EXPECT_EQ(offset(RENDER_CONTEXT::GetTexCoordPointer(&buffer, 0)), c.texture) << c.type;
    // Nothing locked: no address, the diffuse colour's included.
    buffer.lockedVertices = nullptr;
    EXPECT_EQ(RENDER_CONTEXT::GetPositionPointer(&buffer), nullptr);
    // Adding the offset to a null base would give a small address that is not null, so the
    // accessor has to check the lock first.
    EXPECT_EQ(RENDER_CONTEXT::GetDiffusePointer(&buffer), nullptr);
    EXPECT_EQ(RENDER_CONTEXT::GetTexCoordPointer(&buffer, 0), nullptr);
  }
  VERTEX_BUFFER perPixel;
  perPixel.vertexType = 8;
  perPixel.lockedVertices = base;
  // The second set of texture coordinates follows the first, which takes 8 bytes: 48 + 8 = 56.
  EXPECT_EQ(offset(RENDER_CONTEXT::GetTexCoordPointer(&perPixel, 1)), 56);
  EXPECT_EQ(RENDER_CONTEXT::GetPositionPointer(nullptr), nullptr);
  EXPECT_EQ(RENDER_CONTEXT::GetVertexStride(nullptr), 0);
  EXPECT_EQ(RENDER_CONTEXT::GetLockedIndices(nullptr), nullptr);
}

TEST(RenderContextDraw, AdvancingMovesByWholeVerticesAndIndices) {
  std::vector<uint8_t> vertices(1000);
  std::vector<uint16_t> indices(100);
  VERTEX_BUFFER buffer;
  buffer.stride = 36;
  buffer.lockedVertices = vertices.data();
  buffer.lockedIndices = indices.data();
  // The vertex pointer moves in bytes by count times stride, 3 * 36 = 108, and the index pointer
  // by 5 elements of 16 bits.
  RENDER_CONTEXT::AdvanceLockedPointers(&buffer, 3, 5);
  EXPECT_EQ(buffer.lockedVertices, vertices.data() + 108);
  EXPECT_EQ(buffer.lockedIndices, indices.data() + 5);
  float v[3];
  // The length of (0, 3, 4) is 5, giving 0.6 and 0.8.
  RENDER_CONTEXT::SetNormalizedVector(v, 0.0f, 3.0f, 4.0f);
  EXPECT_FLOAT_EQ(v[1], 0.6f);
  EXPECT_FLOAT_EQ(v[2], 0.8f);
  // A vector this short becomes zero instead of being divided by its tiny length.
  RENDER_CONTEXT::SetNormalizedVector(v, 0.000001f, 0.0f, 0.0f);
  EXPECT_EQ(v[0], 0.0f);
}

}  // namespace
}  // namespace VYN

namespace VYN {
namespace {

// Records what the draws ask of software vertex processing.
class SOFTWARE_CONTEXT : public RENDER_CONTEXT {
 public:
  // Keeps each request in order instead of acting on it, so an empty list means no request was
  // made and {false} means one request to switch off.
  void SetSoftwareVertexProcessing(bool on) override { asked.push_back(on); }
  // Sets the inherited limits and counts directly, since there is no device to report them.
  void Configure(bool available, uint32_t lights, uint32_t lightLimit, uint32_t matrices, uint32_t matrixLimit) {
    m_softwareVertexProcessingAvailable = available;
    m_enabledLights = lights;
    m_lightLimit = lightLimit;
    m_blendMatrixCount = matrices;
    m_deviceBlendMatrixLimit = matrixLimit;
  }
  std::vector<bool> asked;
};

TEST(RenderContextDraw, SoftwareProcessingWhenTheDeviceHasTooFewLightsOrMatrices) {
  struct CASE {
    const char* name;
    bool available;
    uint32_t lights, lightLimit, matrices, matrixLimit;
    std::vector<bool> want;
  };
  // A count equal to its limit still fits; one above either limit is enough to ask for software
  // processing. When that is not available, no request is made at all, not even to switch it off.
  const CASE cases[] = {
      {"within both limits", true, 8, 8, 4, 4, {false}},
      {"one light too many", true, 9, 8, 0, 4, {true}},
      {"one matrix too many", true, 0, 8, 4, 3, {true}},
      {"not available", false, 9, 8, 4, 3, {}},
  };
  VERTEX_BUFFER buffer;
  // Three vertices make one triangle, the count expected of every record below.
  buffer.vertexCapacity = 3;
  BUFFERED_GEOMETRY geometry;
  geometry.buffer = &buffer;
  for (const CASE& c : cases) {
    SOFTWARE_CONTEXT context;
    context.Configure(c.available, c.lights, c.lightLimit, c.matrices, c.matrixLimit);
    DRAW_RECORD record;
    record.geometry = &geometry;
    record.primitiveCode = DRAW_TRIANGLE_LIST;
    context.DrawWithoutShader(&record);  // no device: nothing is drawn
    EXPECT_EQ(context.asked, c.want) << c.name;
    EXPECT_EQ(record.GetCount(), 1u) << c.name;  // prepared all the same
  }
}

}  // namespace
}  // namespace VYN
