// The render context's geometry submission: the draw entry points and their
// shared preparation, the bound-object trackers, primitive counts, the draw
// call with its dump, the accessors into locked vertex buffers and the
// deferred release of device buffers.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "KernelCore/Sources/Display/DrawRecord.h"
#include "KernelCore/Sources/Display/GeometryAbc.h"
#include "KernelCore/Sources/Display/OldShader.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/ShaderKinds.h"
#include "KernelCore/Sources/Display/ShaderRenderers.h"
#include "KernelCore/Sources/Display/VertexBuffer.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "Platform/Sources/Render/GraphicsDevice.h"

namespace VYN {

namespace {

// Byte offsets of the attributes in one vertex, by VERTEXTYPE; -1 where the
// type has none.
struct VERTEX_OFFSETS {
  // Signed so that -1 can mark a missing attribute. The last field is where texture set 0 starts;
  // GetTexCoordPointer steps on from there to later sets.
  int16_t position, normal, diffuse, blendWeights, perPixelBasis, firstTexture;
};
// The row index is the vertex type, so a new type needs its row at the matching place; a row left
// out would be zero-filled and read as offset 0 rather than as missing. Row 3 has position at 0,
// normal at 12, diffuse at 24 and texture at 28: two vectors of three floats, then a 4-byte
// colour. Row 4 is all -1, so the pointer accessors return null for it.
constexpr VERTEX_OFFSETS kVertexOffsets[VERTEXTYPE_COUNT] = {
    {0, -1, 16, -1, -1, 20},  {0, 12, -1, -1, -1, 24}, {0, -1, 12, -1, -1, 16}, {0, 12, 24, -1, -1, 28},
    {-1, -1, -1, -1, -1, -1}, {0, 24, -1, 12, -1, 36}, {0, -1, 24, 12, -1, 28}, {0, 24, 36, 12, -1, 40},
    {0, 12, -1, -1, 36, 48},  {0, -1, -1, -1, -1, -1},
};

// The attribute's address in the locked vertices; null without a buffer, a
// lock or the attribute.
uint8_t* LockedAttribute(const VERTEX_BUFFER* buffer, int16_t VERTEX_OFFSETS::*field) {
  if (buffer == nullptr || buffer->lockedVertices == nullptr) return nullptr;
  // Tested before the table is indexed, so a type outside the enumeration gives null instead of
  // reading past the rows.
  if (buffer->vertexType < 0 || buffer->vertexType >= VERTEXTYPE_COUNT) return nullptr;
  // The member pointer picks the column, which lets one function serve all the attribute
  // accessors.
  const int16_t offset = kVertexOffsets[buffer->vertexType].*field;
  return offset < 0 ? nullptr : static_cast<uint8_t*>(buffer->lockedVertices) + offset;
}

// Both indexed codes share one text. Point sprites have none, and DrawPrimitive then leaves the
// type out of its dump.
const char* PrimitiveTypeText(int32_t code) {
  switch (code) {
    case DRAW_TRIANGLE_LIST: return "PRIMITIVETYPE_TRIANGLES";
    case DRAW_TRIANGLE_STRIP: return "PRIMITIVETYPE_TRIANGLESTRIP";
    case DRAW_INDEXED_TRIANGLE_LIST:
    case DRAW_INDEXED_TRIANGLE_STRIP: return "PRIMITIVETYPE_INDEXED_TRIANGLES";
    default: return nullptr;
  }
}

// The released buffer must not stay bound: the device would keep reading it.
void ReleaseDeferred(std::vector<PLATFORM::GFX_BUFFER*>& list, PLATFORM::GFX_DEVICE* device, void*& bound,
                     bool indices) {
  while (!list.empty()) {
    PLATFORM::GFX_BUFFER* buffer = list.back();
    list.pop_back();
    if (buffer == bound) {
      if (device != nullptr) {
        if (indices)
          device->SetIndices(nullptr);
        else
          device->SetStreamSource(0, nullptr, 0, 0);
      }
      // The tracker is cleared even without a device. A later buffer could be created at the same
      // address, and SetStreams would then take it for the one already bound.
      bound = nullptr;
    }
    buffer->Release();
  }
}

// The shader as the engine's shader class of the kind (or a class derived
// from it), by the kind its class gives it; null for a shader of another
// class.
template <typename T>
T* OfShaderClass(KCORE::SHADER_ABC* shader, int32_t kind) {
  // The cast is unchecked at run time and relies wholly on GetClassKind, so a class must report a
  // kind only if it is, or derives from, the class that RenderWithKind pairs with it.
  return shader != nullptr && shader->GetClassKind() == kind ? static_cast<T*>(shader) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- entry points

bool RENDER_CONTEXT::DrawWithCurrentShader(DRAW_RECORD* record, int32_t flag) {
  // A zero count is refused here, whereas ComputePrimitiveCount reads zero as "up to the end".
  // Only the entry points that go straight to PrepareDraw can use that meaning.
  if (record == nullptr || record->count == 0) return false;
  if (m_shader == nullptr) return DrawWithoutShader(record);
  // The flag reaches old shaders only and is dropped for other kinds. It is narrowed to 8 bits, so
  // 256 would arrive as 0.
  if (m_shader->GetKind() == KCORE::SHADER_ABC::KIND_OLD)
    static_cast<KCORE::OLD_SHADER*>(m_shader)->SetPassSelector(static_cast<uint8_t>(flag));
  return m_shader->Render(record, this);
}

// Binds the streams and turns record->count from vertices or indices into primitives, in place. A
// record must therefore be prepared once per filling: a triangle list of 36 becomes 12, and a
// second pass would make it 4.
bool RENDER_CONTEXT::PrepareDraw(DRAW_RECORD* record) {
  if (record == nullptr || record->geometry == nullptr) return false;
  if (m_softwareVertexProcessingAvailable) ApplySoftwareVertexProcessing();
  VERTEX_BUFFER* buffer = record->geometry->GetVertexBuffer();
  if (buffer == nullptr) return false;
  SetStreams(buffer);
  ComputePrimitiveCount(record);
  return true;
}

// Expects a record that PrepareDraw has accepted, since the streams and the primitive count are
// taken as ready. Leaving the switch by a break ends in the plain DrawPrimitive below.
bool RENDER_CONTEXT::RenderWithKind(int32_t kind, DRAW_RECORD* record, KCORE::SHADER_ABC* shader) {
  // A cartoon surface is never drawn; a shader of another kind goes to the
  // renderer of its kind (one that is not of its kind's class draws the
  // record with the states in force).
  if (kind == KCORE::SHADER_ABC::KIND_CARTOON) return false;
  KCORE::SHADER_RENDERERS& renderers = GetRenderers();
  const COLOR ambient = GetAmbientColor();
  switch (kind) {
    case KCORE::SHADER_ABC::KIND_OLD:
      // These values are handed over before the renderer runs, so it works with the lights and
      // ambient of this draw. The microscopic and colour-per-vertex renderers are not given any.
      renderers.old.SetDrawValues(ambient, m_enabledLights, m_textureStages);
      // A null shader has a path of its own for this kind only; with the other kinds it falls
      // through to DrawPrimitive.
      if (shader == nullptr) return renderers.old.DrawWithoutShader(record);
      if (auto* old = OfShaderClass<KCORE::OLD_SHADER>(shader, kind)) return renderers.old.Render(old, record);
      break;
    case KCORE::SHADER_ABC::KIND_PRELIT:
      renderers.prelit.SetDrawValues(ambient, m_enabledLights, m_textureStages);
      if (auto* prelit = OfShaderClass<KCORE::PRELIT_SHADER>(shader, kind))
        return renderers.prelit.Render(prelit, record);
      break;
    case KCORE::SHADER_ABC::KIND_DYNAMIC_LIT:
      renderers.dynamicLit.SetDrawValues(ambient, m_enabledLights, m_textureStages);
      if (auto* lit = OfShaderClass<KCORE::DYNAMIC_LIT_SHADER>(shader, kind))
        return renderers.dynamicLit.Render(lit, record);
      break;
    case KCORE::SHADER_ABC::KIND_MICROSCOPIC:
      if (auto* micro = OfShaderClass<KCORE::MICROSCOPIC_SHADER>(shader, kind))
        return renderers.microscopic.Render(micro, record);
      break;
    case KCORE::SHADER_ABC::KIND_COLOR_PER_VERTEX:
      if (auto* vertex = OfShaderClass<KCORE::COLOR_PER_VERTEX_SHADER>(shader, kind))
        return renderers.colorPerVertex.Render(vertex, record);
      break;
    default: break;
  }
  return DrawPrimitive(record);
}

// The && stops at a failed preparation, so nothing is drawn with streams that were not set. The
// null shader selects the renderer's DrawWithoutShader.
bool RENDER_CONTEXT::DrawWithoutShader(DRAW_RECORD* record) {
  return PrepareDraw(record) && RenderWithKind(KCORE::SHADER_ABC::KIND_OLD, record, nullptr);
}

// The entry points from here on differ only in the kind they pass. That kind chooses the renderer,
// and the shader's own class kind then has to agree with it.
bool RENDER_CONTEXT::DrawWithOldShader(DRAW_RECORD* record, KCORE::SHADER_ABC* shader) {
  return PrepareDraw(record) && RenderWithKind(KCORE::SHADER_ABC::KIND_OLD, record, shader);
}

bool RENDER_CONTEXT::DrawWithPrelitShader(DRAW_RECORD* record, KCORE::SHADER_ABC* shader) {
  return PrepareDraw(record) && RenderWithKind(KCORE::SHADER_ABC::KIND_PRELIT, record, shader);
}

bool RENDER_CONTEXT::DrawWithDynamicLitShader(DRAW_RECORD* record, KCORE::SHADER_ABC* shader) {
  return PrepareDraw(record) && RenderWithKind(KCORE::SHADER_ABC::KIND_DYNAMIC_LIT, record, shader);
}

bool RENDER_CONTEXT::DrawWithMicroscopicShader(DRAW_RECORD* record, KCORE::SHADER_ABC* shader) {
  return PrepareDraw(record) && RenderWithKind(KCORE::SHADER_ABC::KIND_MICROSCOPIC, record, shader);
}

// Preparation still runs, so the streams are bound and the record's count is rewritten although
// RenderWithKind then refuses to draw.
bool RENDER_CONTEXT::DrawWithCartoonShader(DRAW_RECORD* record, KCORE::SHADER_ABC* shader) {
  return PrepareDraw(record) && RenderWithKind(KCORE::SHADER_ABC::KIND_CARTOON, record, shader);
}

bool RENDER_CONTEXT::DrawWithColorPerVertexShader(DRAW_RECORD* record, KCORE::SHADER_ABC* shader) {
  return PrepareDraw(record) && RenderWithKind(KCORE::SHADER_ABC::KIND_COLOR_PER_VERTEX, record, shader);
}

// ---------------------------------------------------------------- preparation

void RENDER_CONTEXT::ApplySoftwareVertexProcessing() {
  // Decided afresh for each prepared draw, as the lights and matrices may have changed in between.
  // The comparisons are strict: with a limit of 8, eight lights stay in hardware and a ninth
  // switches to software.
  SetSoftwareVertexProcessing(m_forceSoftwareVertexProcessing != 0 || m_enabledLights > m_lightLimit ||
                              m_blendMatrixCount > m_deviceBlendMatrixLimit);
}

void RENDER_CONTEXT::SetStreams(VERTEX_BUFFER* buffer) {
  if (buffer == nullptr || m_device == nullptr) return;
  VERTEX_BUFFER* source = buffer;
  // Vertices and declaration come from the owner geometry's buffer when it has one, while indices
  // stay with the buffer passed in. Several index sets can thus share one vertex stream.
  if (buffer->ownerGeometry != nullptr) {
    VERTEX_BUFFER* owned = static_cast<KCORE::GEOMETRY_ABC*>(buffer->ownerGeometry)->GetVertexBuffer();
    if (owned != nullptr) source = owned;
  }
  // Device calls are skipped when the tracker already holds the object. Code that binds directly
  // on the device has to reset the trackers afterwards, or a later draw would wrongly skip its
  // bind.
  if (source->declaration != m_boundDeclaration) {
    m_device->SetVertexDeclaration(source->declaration);
    m_boundDeclaration = source->declaration;
  }
  // A stride change alone does not rebind.
  if (source->vertexBuffer != m_boundStream) {
    m_device->SetStreamSource(0, source->vertexBuffer, 0, static_cast<uint32_t>(source->stride));
    m_boundStream = source->vertexBuffer;
  }
  // Deliberately reads the buffer passed in and not the source, so the owner's indices do not
  // replace the record's own.
  if (buffer->indexBuffer != m_boundIndices) {
    m_device->SetIndices(buffer->indexBuffer);
    m_boundIndices = buffer->indexBuffer;
  }
}

// Replaces the index buffer only and leaves the vertex stream that SetStreams bound. DrawPrimitive
// calls it for records that borrow the indices of another geometry. A geometry without a buffer
// leaves the present indices bound.
void RENDER_CONTEXT::SetIndexBufferOf(KCORE::GEOMETRY_ABC* geometry) {
  VERTEX_BUFFER* buffer = geometry != nullptr ? geometry->GetVertexBuffer() : nullptr;
  if (buffer == nullptr || m_device == nullptr || buffer->indexBuffer == m_boundIndices) return;
  m_device->SetIndices(buffer->indexBuffer);
  m_boundIndices = buffer->indexBuffer;
}

// The range is measured in indices when there are any, taken from the index geometry if one is
// set, and otherwise in vertices. The result replaces record->count.
void RENDER_CONTEXT::ComputePrimitiveCount(DRAW_RECORD* record) {
  if (record == nullptr || record->geometry == nullptr) return;
  VERTEX_BUFFER* buffer = record->geometry->GetVertexBuffer();
  if (buffer == nullptr) return;
  uint32_t total = buffer->indexCapacity;
  if (record->indexGeometry != nullptr) {
    VERTEX_BUFFER* indices = record->indexGeometry->GetVertexBuffer();
    total = indices != nullptr ? indices->indexCapacity : 0;
  }
  // Covers both a buffer without indices and an index geometry that has no buffer.
  if (total == 0) total = buffer->vertexCapacity;
  // Nothing lies at or beyond the total: such a record draws nothing.
  if (record->start >= total) {
    record->count = 0;
    return;
  }
  uint32_t n = record->count != 0 ? record->count : total;
  // The subtraction cannot wrap, since start was found below total above. With total 100, start 90
  // and count 30, n becomes 10: three triangles as a list, eight as a strip.
  n = std::min(n, total - record->start);
  switch (record->primitiveCode) {
    case DRAW_TRIANGLE_LIST:
    case DRAW_INDEXED_TRIANGLE_LIST: record->count = n / 3; break;
    case DRAW_TRIANGLE_STRIP:
    // A strip needs three vertices for its first triangle. Without the test, n = 1 would wrap
    // round to a huge unsigned count.
    case DRAW_INDEXED_TRIANGLE_STRIP: record->count = n > 2 ? n - 2 : 0; break;
    case DRAW_POINT_SPRITES: record->count = n; break;
    // Other codes keep their count unchanged.
    default: break;
  }
}

COLOR RENDER_CONTEXT::GetAmbientColor() const {
  COLOR packed;
  packed.FromColorFloat(m_ambient);
  return packed;
}

// ---------------------------------------------------------------- draw

void RENDER_CONTEXT::SetPointSprites(bool on) { m_stateCache.SetPointSpriteEnable(on); }

bool RENDER_CONTEXT::DrawPrimitive(DRAW_RECORD* record) {
  if (record == nullptr || m_device == nullptr) return false;
  // The scene is begun on demand and left open, so later draws join it. This happens before the
  // record is checked, so a refused record may still have opened one.
  if (!IsInScene()) BeginScene();
  if (record->indexGeometry != nullptr) SetIndexBufferOf(record->indexGeometry);
  const int32_t code = record->primitiveCode;
  // Relies on the list code being the lowest and the point-sprite code the highest. A code in this
  // range without a case below is drawn as a point list.
  if (code < DRAW_TRIANGLE_LIST || code > DRAW_POINT_SPRITES || record->count == 0) return false;
  PLATFORM::GFX_RESULT result = PLATFORM::GFX_OK;
  switch (code) {
    case DRAW_TRIANGLE_LIST:
      result = m_device->DrawPrimitive(PLATFORM::GFX_PT_TRIANGLELIST, record->start, record->count);
      break;
    case DRAW_TRIANGLE_STRIP:
      result = m_device->DrawPrimitive(PLATFORM::GFX_PT_TRIANGLESTRIP, record->start, record->count);
      break;
    case DRAW_INDEXED_TRIANGLE_LIST:
    case DRAW_INDEXED_TRIANGLE_STRIP:
      // For indexed draws start is a position in the index buffer, for the others a position in
      // the vertex buffer; count is in primitives for both. The base vertex is 0, so indices
      // address the stream from its beginning.
      result = m_device->DrawIndexedPrimitive(
          code == DRAW_INDEXED_TRIANGLE_LIST ? PLATFORM::GFX_PT_TRIANGLELIST : PLATFORM::GFX_PT_TRIANGLESTRIP, 0,
          record->minVertexIndex, record->vertexCount, record->start, record->count);
      break;
    default:
      // Point sprites are on for this one call only, so that later draws do not inherit the state.
      SetPointSprites(true);
      result = m_device->DrawPrimitive(PLATFORM::GFX_PT_POINTLIST, record->start, record->count);
      SetPointSprites(false);
      break;
  }
  CountDrawCall();
  if (!PLATFORM::GfxFailed(result)) return true;
  if (const char* type = PrimitiveTypeText(code)) LogMessage("Primitive type = %s", type);
  LogMessage("Min vertex index = %d", static_cast<int32_t>(record->minVertexIndex));
  LogMessage("Nbr vertices = %d", static_cast<int32_t>(record->vertexCount));
  LogMessage("Start primitive index = %d", static_cast<int32_t>(record->start));
  LogMessage("Nbr primitives = %d", static_cast<int32_t>(record->count));
  ReportFailure("RENDER_CONTEXT_DX9::DrawPrimitive(...) D3D error!");
  return false;
}

// ---------------------------------------------------------------- locked vertices

float* RENDER_CONTEXT::GetPositionPointer(const VERTEX_BUFFER* buffer) {
  // The pointer addresses the first vertex at the current lock position; the next one lies
  // GetVertexStride bytes further. It is valid only while the lock lasts.
  return reinterpret_cast<float*>(LockedAttribute(buffer, &VERTEX_OFFSETS::position));
}

float* RENDER_CONTEXT::GetNormalPointer(const VERTEX_BUFFER* buffer) {
  return reinterpret_cast<float*>(LockedAttribute(buffer, &VERTEX_OFFSETS::normal));
}

uint32_t* RENDER_CONTEXT::GetDiffusePointer(const VERTEX_BUFFER* buffer) {
  return reinterpret_cast<uint32_t*>(LockedAttribute(buffer, &VERTEX_OFFSETS::diffuse));
}

float* RENDER_CONTEXT::GetBlendWeightPointer(const VERTEX_BUFFER* buffer) {
  return reinterpret_cast<float*>(LockedAttribute(buffer, &VERTEX_OFFSETS::blendWeights));
}

float* RENDER_CONTEXT::GetPerPixelBasisPointer(const VERTEX_BUFFER* buffer) {
  return reinterpret_cast<float*>(LockedAttribute(buffer, &VERTEX_OFFSETS::perPixelBasis));
}

float* RENDER_CONTEXT::GetTexCoordPointer(const VERTEX_BUFFER* buffer, int32_t set) {
  uint8_t* first = LockedAttribute(buffer, &VERTEX_OFFSETS::firstTexture);
  // A set is two floats, or 8 bytes: with the first set at 28, set 1 starts at 36. Only a negative
  // set is refused, so the caller keeps the number within what the vertex holds.
  return first != nullptr && set >= 0 ? reinterpret_cast<float*>(first + 8 * set) : nullptr;
}

int32_t RENDER_CONTEXT::GetVertexStride(const VERTEX_BUFFER* buffer) { return buffer != nullptr ? buffer->stride : 0; }
uint32_t RENDER_CONTEXT::GetVertexCount(const VERTEX_BUFFER* buffer) {
  // This is the capacity of the buffer, not the number of vertices written so far; GetIndexCount
  // likewise returns a capacity.
  return buffer != nullptr ? buffer->vertexCapacity : 0;
}
uint32_t RENDER_CONTEXT::GetIndexCount(const VERTEX_BUFFER* buffer) {
  return buffer != nullptr ? buffer->indexCapacity : 0;
}
int32_t RENDER_CONTEXT::GetUVSetCount(const VERTEX_BUFFER* buffer) { return buffer != nullptr ? buffer->uvSetCount : 0; }
uint16_t* RENDER_CONTEXT::GetLockedIndices(const VERTEX_BUFFER* buffer) {
  return buffer != nullptr ? static_cast<uint16_t*>(buffer->lockedIndices) : nullptr;
}
bool RENDER_CONTEXT::GetVertexBufferFlag(const VERTEX_BUFFER* buffer) { return buffer != nullptr && buffer->dynamic; }

// Moves the lock positions on, so that the accessors above return the next free elements when a
// buffer is filled in parts. With a stride of 32, four vertices advance by 128 bytes. Unlocking
// tests only for null, so moved pointers still unlock.
void RENDER_CONTEXT::AdvanceLockedPointers(VERTEX_BUFFER* buffer, uint32_t vertices, uint32_t indices) {
  if (buffer == nullptr) return;
  if (buffer->lockedVertices != nullptr)
    buffer->lockedVertices = static_cast<uint8_t*>(buffer->lockedVertices) + size_t(buffer->stride) * vertices;
  if (buffer->lockedIndices != nullptr)
    buffer->lockedIndices = static_cast<uint16_t*>(buffer->lockedIndices) + indices;
}

// memmove allows the two vectors to overlap or be the same.
void RENDER_CONTEXT::CopyVector(float* to, const float* from) { std::memmove(to, from, 3 * sizeof(float)); }

void RENDER_CONTEXT::SetVector(float* to, float x, float y, float z) {
  to[0] = x;
  to[1] = y;
  to[2] = z;
}

void RENDER_CONTEXT::GetVector(const float* from, float& x, float& y, float& z) {
  x = from[0];
  y = from[1];
  z = from[2];
}

void RENDER_CONTEXT::SetNormalizedVector(float* to, float x, float y, float z) {
  const float length = std::sqrt(x * x + y * y + z * z);
  // A length near zero gives the zero vector instead of a division that blows up. (3, 0, 4) has
  // length 5 and becomes (0.6, 0, 0.8).
  const float scale = length > 0.00001f ? 1.0f / length : 0.0f;
  SetVector(to, x * scale, y * scale, z * scale);
}

// ---------------------------------------------------------------- deferred releases

void RENDER_CONTEXT::QueueVertexBuffer(VERTEX_BUFFER* buffer) {
  if (buffer->vertexBuffer == nullptr) return;
  // Unlocks first, because UnlockVertexBuffer works through the pointer that is cleared below.
  // After that the queue owns the device buffer, and the record can be deleted at once.
  UnlockVertexBuffer(buffer);
  m_deferredVertexBuffers.push_back(buffer->vertexBuffer);
  buffer->vertexBuffer = nullptr;
}

void RENDER_CONTEXT::QueueIndexBuffer(VERTEX_BUFFER* buffer) {
  if (buffer->indexBuffer == nullptr) return;
  UnlockIndexBuffer(buffer);
  m_deferredIndexBuffers.push_back(buffer->indexBuffer);
  buffer->indexBuffer = nullptr;
}

// Queues the vertex part only; the index buffer and the list entry stay.
void RENDER_CONTEXT::QueueBufferRelease(VERTEX_BUFFER* buffer) {
  if (buffer != nullptr) QueueVertexBuffer(buffer);
}

// The list is searched by address before the record is touched, so a pointer that has already been
// forgotten is ignored and not dereferenced.
void RENDER_CONTEXT::ForgetVertexBuffer(VERTEX_BUFFER* buffer) {
  auto it = std::find(m_vertexBuffers.begin(), m_vertexBuffers.end(), buffer);
  if (buffer == nullptr || it == m_vertexBuffers.end()) return;
  m_vertexBuffers.erase(it);
  QueueVertexBuffer(buffer);
  QueueIndexBuffer(buffer);
  delete buffer;
}

// Like ForgetVertexBuffer, but the record itself survives and remains the caller's to delete.
void RENDER_CONTEXT::DetachVertexBuffer(VERTEX_BUFFER* buffer) {
  auto it = std::find(m_vertexBuffers.begin(), m_vertexBuffers.end(), buffer);
  if (buffer == nullptr || it == m_vertexBuffers.end()) return;
  m_vertexBuffers.erase(it);
  QueueVertexBuffer(buffer);
  QueueIndexBuffer(buffer);
}

// Keeps each record in the list once. ReleaseAllVertexBuffers deletes per entry, so a duplicate
// would be deleted twice.
void RENDER_CONTEXT::ListVertexBuffer(VERTEX_BUFFER* buffer) {
  if (buffer == nullptr || std::find(m_vertexBuffers.begin(), m_vertexBuffers.end(), buffer) != m_vertexBuffers.end())
    return;
  m_vertexBuffers.push_back(buffer);
}

void RENDER_CONTEXT::ReleaseAllVertexBuffers() {
  std::vector<VERTEX_BUFFER*> records;
  // The member list is empty before the first delete, so it never holds a pointer to a record that
  // is already gone.
  records.swap(m_vertexBuffers);
  for (VERTEX_BUFFER* buffer : records) {
    QueueVertexBuffer(buffer);
    QueueIndexBuffer(buffer);
    delete buffer;
  }
}

void RENDER_CONTEXT::FlushDeferredVertexBuffers() {
  // The tracker goes in by reference, so that releasing the bound buffer also clears
  // m_boundStream.
  ReleaseDeferred(m_deferredVertexBuffers, m_device, m_boundStream, false);
}

void RENDER_CONTEXT::FlushDeferredIndexBuffers() {
  ReleaseDeferred(m_deferredIndexBuffers, m_device, m_boundIndices, true);
}

}  // namespace VYN
