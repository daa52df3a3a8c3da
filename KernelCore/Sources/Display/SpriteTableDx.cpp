/*
 * Draws particle quads through the current render context. CreateBuffers builds one geometry whose
 * index buffer is written once; the display methods then work out how many quads to draw and hand
 * DrawBatch a callback that writes their vertices. DrawBatch keeps the order of lock, fill,
 * unlock, draw and count, and draws nothing until CreateBuffers has succeeded. Array displays
 * issue one batch, while the list display repeats batches along the particle chain.
 */
#include "KernelCore/Sources/Display/SpriteTableDx.h"

#include <algorithm>

#include "KernelCore/Sources/Display/DrawRecord.h"
#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Display/ParticleShapeSpriteData.h"
#include "KernelCore/Sources/Display/ParticleSpriteArray.h"
#include "KernelCore/Sources/Display/Particle.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/RenderStatistics.h"
#include "KernelCore/Sources/Display/VertexBuffer.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCORE {

namespace {
constexpr int32_t kSpriteVertexFormat = 1;
// The shader option the draws pass: lit by the vertex colours.
constexpr int32_t kSpriteDrawFlag = 1;
}  // namespace

// The constructors and the destructor are defined here because the header only forward-declares
// GEOMETRY_DX, and the unique_ptr needs the complete type to delete it.
SPRITE_TABLE_DX::SPRITE_TABLE_DX() = default;
SPRITE_TABLE_DX::SPRITE_TABLE_DX(SHADER_ABC* shader) : SPRITE_TABLE_ABC(shader) {}
SPRITE_TABLE_DX::~SPRITE_TABLE_DX() = default;

bool SPRITE_TABLE_DX::UsesPointSprites() const {
  const PARTICLE_SHAPE_SPRITE_DATA* shape = GetDrawShape();
  return shape != nullptr && shape->UsesPointSprites();
}

void SPRITE_TABLE_DX::CreateBuffers(bool) {
  if (m_geometry != nullptr) return;
  if (m_capacity <= 0 || m_capacity > MAX_CAPACITY) {
    LogWarning("Sprite table: a capacity of %d quads is refused (1 to %d)", m_capacity, MAX_CAPACITY);
    return;
  }
  // Built in a local pointer and handed to m_geometry only at the end: an early return frees the
  // half-made geometry and leaves m_geometry null, so a later call may try again. Each quad takes
  // 4 vertices and 6 indices, so a capacity of 100 asks for 400 and 600.
  auto geometry = std::make_unique<GEOMETRY_DX>();
  geometry->SetKinds(GEOMETRY_ABC::KIND_INDEXED_LIST, kSpriteVertexFormat);
  geometry->Allocate(m_capacity * 4, m_capacity * 6, 1);
  geometry->CreateBuffers(kSpriteVertexFormat, m_capacity * 4, m_capacity * 6, 1, false, false);
  if (geometry->GetVertexBuffer() == nullptr || geometry->GetIndexArray() == nullptr) return;
  FillIndices(geometry->GetIndexArray(), m_capacity);
  geometry->UploadIndices();
  geometry->SetFlags(geometry->GetFlags() | GEOMETRY_ABC::FLAG_INDICES_FILLED);
  m_geometry = std::move(geometry);
}

template <typename FILL>
int32_t SPRITE_TABLE_DX::DrawBatch(int32_t lockVertices, int32_t maxQuads, FILL&& fill) {
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  VERTEX_BUFFER* buffer = m_geometry != nullptr ? m_geometry->GetVertexBuffer() : nullptr;
  if (context == nullptr || buffer == nullptr || lockVertices <= 0 || maxQuads <= 0) return 0;
  // Never more than the buffer holds, nor more quads than were locked.
  lockVertices = std::min<int32_t>(lockVertices, static_cast<int32_t>(buffer->vertexCapacity));
  maxQuads = std::min(maxQuads, lockVertices / 4);
  if (maxQuads <= 0) return 0;
  context->SetShader(m_shader);
  if (context->LockVertexBuffer(buffer, static_cast<uint32_t>(lockVertices), true) < 0) return 0;
  auto* vertices = reinterpret_cast<uint8_t*>(RENDER_CONTEXT::GetPositionPointer(buffer));
  const int32_t stride = RENDER_CONTEXT::GetVertexStride(buffer);
  // The callback runs only with a non-null pointer and a stride that holds a whole SPRITE_VERTEX;
  // otherwise the batch counts as 0 quads. The unlock below is reached either way.
  const int32_t quads = vertices != nullptr && stride >= static_cast<int32_t>(sizeof(SPRITE_VERTEX))
                            ? fill(vertices, stride, maxQuads)
                            : 0;
  context->UnlockVertexBuffer(buffer);
  if (quads <= 0) return 0;
  DRAW_RECORD record;
  record.geometry = m_geometry.get();
  record.primitiveCode = DRAW_INDEXED_TRIANGLE_LIST;
  record.start = 0;
  record.count = static_cast<uint32_t>(6 * quads);
  record.minVertexIndex = 0;
  record.vertexCount = static_cast<uint16_t>(4 * quads);
  context->DrawWithCurrentShader(&record, kSpriteDrawFlag);
  RENDER_STATISTICS& statistics = RENDER_STATISTICS::Active();
  statistics.particles += static_cast<uint32_t>(quads);
  statistics.polygonsDrawn += static_cast<uint32_t>(2 * quads);
  return quads;
}

void SPRITE_TABLE_DX::DisplayArray() {
  if (m_array == nullptr || m_array->GetCount() <= 0) return;
  const int32_t quads = std::min(m_array->GetCount(), m_capacity);
  // Turning particles lock the whole buffer.
  const int32_t locked = m_array->GetRotationSpeed() != 0.0f ? m_capacity : quads;
  DrawBatch(locked * 4, quads, [this](uint8_t* vertices, int32_t stride, int32_t room) {
    return FillArray(vertices, stride, room);
  });
}

void SPRITE_TABLE_DX::DisplayArrayOriented() {
  if (m_array == nullptr || m_array->GetCount() <= 0) return;
  const int32_t quads = std::min(m_array->GetCount(), m_capacity);
  DrawBatch(quads * 4, quads, [this](uint8_t* vertices, int32_t stride, int32_t room) {
    return FillArrayOriented(vertices, stride, room);
  });
}

void SPRITE_TABLE_DX::DisplayList() {
  if (m_head == nullptr || m_spriteCount <= 0) return;
  const int32_t batchQuads = std::min(LIST_BATCH_QUADS, m_capacity);
  const int32_t lockLimit = std::min(LIST_LOCK_VERTICES, m_capacity * 4);
  int32_t remaining = m_spriteCount * 4;
  const PARTICLE* next = m_head;
  while (next != nullptr && remaining > 0) {
    // The callback moves next by reference, so each batch goes on where the last one stopped. With
    // 10 sprites and room for 4 quads a batch, remaining falls from 40 to 24, 8 and 0 as 4, 4 and
    // 2 quads are drawn.
    const int32_t drawn = DrawBatch(std::min(remaining, lockLimit), batchQuads,
                                    [&next](uint8_t* vertices, int32_t stride, int32_t room) {
                                      int32_t quads = 0;
                                      for (; next != nullptr && quads < room; ++quads, next = next->GetNext())
                                        FillListQuad(vertices + static_cast<ptrdiff_t>(4 * quads) * stride, stride,
                                                     *static_cast<const PARTICLE_SPRITE*>(next));
                                      return quads;
                                    });
    // An empty batch must end the loop: when the lock fails, neither remaining nor next moves, and
    // the same batch would be tried for ever.
    if (drawn <= 0) return;
    remaining -= 4 * drawn;
  }
}

}  // namespace VYN::KCORE
