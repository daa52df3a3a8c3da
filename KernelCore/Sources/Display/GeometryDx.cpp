/*
 * Keeps a mesh in system-memory arrays and copies it, interleaved by vertex format, into a vertex
 * buffer of the current render context. The arrays are sized first, then the buffer is created,
 * and uploads lock it, write through strided pointers and unlock it. Colour edits, blend targets
 * and vertex exchanges change the arrays first and then patch just the affected vertices in the
 * buffer. Morphs and transforms write to a second set of positions and normals, so the base shape
 * survives them. Drawing turns the stored draw range into a primitive code and triangle count and
 * passes a record to the context.
 */
#include "KernelCore/Sources/Display/GeometryDx.h"

#include <algorithm>
#include <cstring>

#include "KernelCore/Sources/Display/BlendShapeDatas.h"
#include "KernelCore/Sources/Display/DrawRecord.h"
#include "KernelCore/Sources/Display/GeometryManager.h"
#include "KernelCore/Sources/Display/GeometryPs2.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/RenderStatistics.h"
#include "KernelCore/Sources/Display/VertexBuffer.h"
#include "KernelCore/Sources/Math/Matrix.h"

namespace VYN::KCORE {

namespace {

// Formats 1, 3 and 5 are the ones from 1 to 9 without normals. Allocation, upload and copying
// share this test, so a new format with normals has to be added here.
bool FormatHasNormals(int32_t format) {
  return format == 2 || format == 4 || format == 6 || format == 7 || format == 8 || format == 9;
}
bool FormatHasColours(int32_t format) {
  // Format 8 counts as coloured here, but UploadVertices leaves it out when it picks the diffuse
  // pointer.
  return format == 1 || format == 3 || format == 4 || format == 5 || format == 7 || format == 8 || format == 9;
}
bool FormatHasWeights(int32_t format) { return format == 5 || format == 6 || format == 7; }

// Copies an array of the source when both have it.
template <typename T>
void CopyVertexArray(std::vector<T>& to, const std::vector<T>& from, int32_t count) {
  if (to.empty() || from.empty()) return;
  // The smallest of the three lengths wins, so neither array is overrun: 4 target entries, 6
  // source entries and a count of 5 copy 4. A negative count becomes 0 before the cast, which
  // would otherwise turn it into a huge size.
  size_t n = std::min({to.size(), from.size(), size_t(count > 0 ? count : 0)});
  std::copy(from.begin(), from.begin() + ptrdiff_t(n), to.begin());
}

// Whether texture set j of the buffer lies inside one vertex.
bool TexCoordFits(const VERTEX_BUFFER* buffer, const float* position, const float* set) {
  if (set == nullptr || position == nullptr) return false;
  ptrdiff_t offset = reinterpret_cast<const uint8_t*>(set) - reinterpret_cast<const uint8_t*>(position);
  // A set takes two floats, hence the 8 bytes. With a stride of 32 a set at offset 24 fits, while
  // one at 28 would spill into the next vertex.
  return offset >= 0 && offset + 8 <= RENDER_CONTEXT::GetVertexStride(buffer);
}

// A vertex lock of the whole geometry; false when the lock failed.
bool LockVertices(RENDER_CONTEXT* context, VERTEX_BUFFER* buffer, int32_t count) {
  if (context == nullptr || buffer == nullptr || count < 1) return false;
  // Cleared first, so that a pointer left from an earlier lock can't pass for the result of this
  // one. A caller that gets true must unlock the buffer when it is done.
  buffer->lockedVertices = nullptr;
  if (context->LockVertexBuffer(buffer, uint32_t(count), false) == -1) return false;
  if (buffer->lockedVertices == nullptr) return false;
  return true;
}

float* StepFloat(float* base, int32_t stride, int32_t vertex) {
  // The stride is in bytes, so the step is made on a byte pointer; adding it to a float pointer
  // would move four times too far.
  return reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(base) + ptrdiff_t(stride) * vertex);
}
}  // namespace

// The manager holds this pointer from here on, which is why the destructor has to unregister
// before anything else is torn down.
GEOMETRY_DX::GEOMETRY_DX() {
  if (GEOMETRY_MANAGER* manager = GEOMETRY_MANAGER::Instance()) manager->Register(this);
}

GEOMETRY_DX::~GEOMETRY_DX() {
  if (GEOMETRY_MANAGER* manager = GEOMETRY_MANAGER::Instance()) manager->Unregister(this);
  if (m_vertexBuffer != nullptr) {
    // With a context the record goes through its own bookkeeping, listed first and then forgotten.
    // Without one nobody else is asked to handle it, so it is deleted here.
    if (RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext()) {
      context->ListVertexBuffer(m_vertexBuffer);
      context->ForgetVertexBuffer(m_vertexBuffer);
    } else {
      delete m_vertexBuffer;
    }
    m_vertexBuffer = nullptr;
  }
  delete m_console;
  m_console = nullptr;
}

// Hands the base class raw pointers into the vectors. A resize can move their storage, so this
// must run again after any change to the size of the positions, the normals or their second
// copies. Colours, UV sets and indices are not passed on.
void GEOMETRY_DX::Lend() {
  SetVertexArrays(GetVertexCount(), Data(m_positions), Data(m_normals), Data(m_secondPositions),
                  Data(m_secondNormals), nullptr);
}

// ---------------------------------------------------------------- allocation

void GEOMETRY_DX::FreeAllocated() {
  // The second arrays and the auxiliary arrays are left alone. The pointers given out by Lend are
  // stale after this, so callers size the arrays anew and then lend them again.
  Free(m_positions);
  Free(m_normals);
  Free(m_basis);
  Free(m_colours);
  Free(m_speculars);
  for (auto& set : m_uvs) Free(set);
  Free(m_indices);
  for (auto& weights : m_weights) Free(weights);
}

// Sets at or above uvSetCount are resized to zero, which drops what they held. With a count of 2,
// sets 0 and 1 get vertexCount entries and the rest end up empty.
void GEOMETRY_DX::AllocateUVSets(int32_t vertexCount, int32_t uvSetCount) {
  for (int32_t set = 0; set < UV_SET_LIMIT; ++set)
    Resize(m_uvs[set], set < uvSetCount ? vertexCount : 0, POINT2D(0.0f, 0.0f));
}

// Discards the old contents and sizes the arrays by the current vertex format, so the format must
// be set before this call. Negative counts are taken as zero.
void GEOMETRY_DX::Allocate(int32_t vertexCount, int32_t indexCount, int32_t uvSetCount) {
  vertexCount = std::max(vertexCount, 0);
  indexCount = std::max(indexCount, 0);
  FreeAllocated();
  SetCounts(vertexCount, indexCount, uvSetCount);
  Resize(m_positions, vertexCount, VECTOR(0, 0, 0));
  AllocateUVSets(vertexCount, uvSetCount);
  const int32_t format = GetVertexFormat();
  if (FormatHasNormals(format) && format != 8) Resize(m_normals, vertexCount, VECTOR(0, 0, 0));
  // Format 8 is the one format here that gets a basis array beside its normals.
  if (format == 8) {
    Resize(m_normals, vertexCount, VECTOR(0, 0, 0));
    Resize(m_basis, vertexCount, VECTOR(0, 0, 0));
  }
  // Formats 2 and 6 are left without colour arrays. Code that fills colours must therefore check
  // for empty arrays first, as BuildQuad does.
  if (format == 1 || format == 3 || format == 4 || format == 9 || format == 5 || format == 7 || format == 8) {
    Resize(m_colours, vertexCount, COLOR(0u));
    Resize(m_speculars, vertexCount, COLOR(0u));
  }
  if (FormatHasWeights(format))
    for (auto& weights : m_weights) Resize(weights, vertexCount, 0.0f);
  Resize(m_indices, indexCount, uint16_t(0));
  Lend();
}

// Unlike Allocate, this ignores the vertex format, keeps the index count and does not free
// colours, weights or indices.
void GEOMETRY_DX::AllocateLit(int32_t vertexCount, int32_t uvSetCount) {
  vertexCount = std::max(vertexCount, 0);
  SetCounts(vertexCount, GetIndexCount(), uvSetCount);
  Resize(m_positions, vertexCount, VECTOR(0, 0, 0));
  Resize(m_normals, vertexCount, VECTOR(0, 0, 0));
  AllocateUVSets(vertexCount, uvSetCount);
  Lend();
}

void GEOMETRY_DX::AllocateLitColored(int32_t vertexCount, int32_t uvSetCount) {
  AllocateLit(vertexCount, uvSetCount);
  // Sized by GetVertexCount() and not by the argument, because AllocateLit has already raised a
  // negative count to zero. No new Lend is needed, as colours are not among the lent arrays.
  Resize(m_colours, GetVertexCount(), COLOR(0u));
  Resize(m_speculars, GetVertexCount(), COLOR(0u));
}

void GEOMETRY_DX::AllocatePerPixelLit(int32_t vertexCount, int32_t uvSetCount) {
  AllocateLit(vertexCount, uvSetCount);
  Resize(m_basis, GetVertexCount(), VECTOR(0, 0, 0));
}

// A false flag, or a set at or above auxiliaryUVSets, empties that array, so each call states the
// full wanted layout and does not add to an earlier one.
void GEOMETRY_DX::AllocateAuxiliaryArrays(bool sixteenByte, bool fourByte, int32_t auxiliaryUVSets) {
  const int32_t n = GetVertexCount();
  Resize(m_auxiliary16, sixteenByte ? n : 0, VECTOR(0, 0, 0));
  for (auto& array : m_auxiliary) Resize(array, fourByte ? n : 0, 0u);
  for (int32_t set = 0; set < UV_SET_LIMIT; ++set)
    Resize(m_auxiliaryUVs[set], set < auxiliaryUVSets ? n : 0, POINT2D(0.0f, 0.0f));
}

void GEOMETRY_DX::ReleaseData() {
  GEOMETRY_ABC::ReleaseData();
  // The manager and the buffers are touched only while the render manager exists, so data can
  // still be released after it is gone. RestoreBuffers registers the geometry again if it comes
  // back into use.
  if (RENDER_MANAGER::IsCreated()) {
    if (GEOMETRY_MANAGER* manager = GEOMETRY_MANAGER::Instance()) manager->Unregister(this);
    ReleaseBuffers();
  }
  Free(m_secondPositions);
  Free(m_secondNormals);
  for (auto& array : m_auxiliary) Free(array);
  // The second arrays have just been freed, so the base class must get fresh pointers in place of
  // the old ones.
  Lend();
}

// ---------------------------------------------------------------- buffers

void GEOMETRY_DX::CreateBuffers(int32_t vertexFormat, int32_t vertexCount, int32_t indexCount, int32_t uvSetCount,
                                bool isStatic, bool option) {
  // Returns before the counts and format are stored, so a call made while a buffer is held changes
  // nothing at all. To change the layout, release the buffer first.
  if (m_vertexBuffer != nullptr || m_refused) return;
  SetCounts(vertexCount, indexCount, uvSetCount);
  SetVertexFormat(vertexFormat);
  Lend();
  m_static = isStatic;
  uint32_t flags = 0;
  // The number of UV sets is packed into the flags from VB_UV_SET_SHIFT upwards; a count outside 1
  // to 4 adds no bits. A dynamic buffer of format 5 with two sets gets 2 shifted up, plus the
  // dynamic and blended flags.
  if (uvSetCount >= 1 && uvSetCount <= 4) flags |= uint32_t(uvSetCount) << VB_UV_SET_SHIFT;
  if (vertexFormat == 3) flags |= VB_FLAG_PRETRANSFORMED;
  if (!isStatic) flags |= VB_FLAG_DYNAMIC;
  if (FormatHasWeights(vertexFormat)) flags |= VB_FLAG_BLENDED;
  if (option) flags |= VB_FLAG_SOFTWARE;
  // Without a context the pointer stays null, while the counts, format and static setting are
  // already stored, so RecreateBuffers can try again later with the same values.
  if (RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext())
    m_vertexBuffer = context->CreateVertexBuffer(vertexFormat, uint32_t(std::max(vertexCount, 0)),
                                                 uint32_t(std::max(indexCount, 0)), flags);
  // The owner may have been set before there was a buffer, so it is copied into the new record
  // now.
  SetBufferOwner(m_bufferOwner);
}

void GEOMETRY_DX::RecreateBuffers() {
  CreateBuffers(GetVertexFormat(), GetVertexCount(), GetIndexCount(), GetUVSetCount(), m_static, false);
}

// The owner is stored in the geometry as well as in the buffer, so it outlives the buffer. A
// non-null owner also makes ReleaseBuffers and RestoreBuffers treat the record as one to keep.
void GEOMETRY_DX::SetBufferOwner(void* owner) {
  m_bufferOwner = owner;
  if (m_vertexBuffer != nullptr) m_vertexBuffer->ownerGeometry = owner;
}

void GEOMETRY_DX::ReleaseBuffers() {
  if (m_vertexBuffer == nullptr) return;
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  // Either an owner or the flag is enough to keep the record, but that path also needs a context
  // and databank mode. In the other cases the buffer is given up and the pointer cleared.
  const bool keepsRecord = m_bufferOwner != nullptr || (GetFlags() & FLAG_KEEP_BUFFER_RECORD) != 0;
  if (context != nullptr && keepsRecord && GEOMETRY_MANAGER::IsDatabankMode()) {
    // The record stays with the geometry; the data of its last lock is kept
    // in system memory for the refill on the next device.
    VERTEX_BUFFER* buffer = m_vertexBuffer;
    bool kept = false;
    if (buffer->lockedVertices != nullptr && buffer->lockedVertexBytes != 0) {
      const auto* bytes = static_cast<const uint8_t*>(buffer->lockedVertices);
      // After an earlier release lockedVertices may already point into keptVertices. Assigning a
      // vector from its own range is undefined, so the copy is skipped then. It comes before the
      // detach, while the locked memory can still be read.
      if (bytes != buffer->keptVertices.data()) buffer->keptVertices.assign(bytes, bytes + buffer->lockedVertexBytes);
      kept = true;
    }
    context->ListVertexBuffer(buffer);
    context->DetachVertexBuffer(buffer);
    if (kept) {
      // Set after the detach, so that the record refers to the copy in system memory and not to
      // the memory of the old lock.
      buffer->lockedVertices = buffer->keptVertices.data();
      buffer->lockedVertexBytes = uint32_t(buffer->keptVertices.size());
    }
    // m_vertexBuffer stays non-null on this path, so CreateBuffers does nothing until the record
    // is dropped. RestoreBuffers is what brings the kept record back.
    return;
  }
  if (context != nullptr) {
    context->ListVertexBuffer(m_vertexBuffer);
    context->ForgetVertexBuffer(m_vertexBuffer);
  } else {
    delete m_vertexBuffer;
  }
  m_vertexBuffer = nullptr;
}

void GEOMETRY_DX::RestoreBuffers() {
  if (GEOMETRY_MANAGER* manager = GEOMETRY_MANAGER::Instance()) {
    const auto& listed = manager->GetGeometries();
    // ReleaseData may have unregistered the geometry. The search keeps one that is still listed
    // from being registered twice.
    if (std::find(listed.begin(), listed.end(), this) == listed.end()) manager->Register(this);
  }
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  // A kept record is reused: it is listed again, and its index buffer is made if absent and then
  // refilled. Vertices are not uploaded on this path.
  if (m_bufferOwner != nullptr || (GetFlags() & FLAG_KEEP_BUFFER_RECORD) != 0) {
    if (m_vertexBuffer == nullptr || context == nullptr) return;
    context->ListVertexBuffer(m_vertexBuffer);
    if (GetIndexCount() > 0) {
      if (m_vertexBuffer->indexBuffer == nullptr &&
          context->CreateIndexBuffer(&m_vertexBuffer->indexBuffer, uint32_t(GetIndexCount()),
                                     m_vertexBuffer->dynamic != 0))
        m_vertexBuffer->indexCapacity = uint32_t(GetIndexCount());
      UploadIndices();
    }
    return;
  }
  // A record still held goes first, so that none is lost.
  ReleaseBuffers();
  m_vertexBuffer = nullptr;
  CreateBuffers(GetVertexFormat(), GetVertexCount(), GetIndexCount(), GetUVSetCount(), m_static, false);
  // The new buffer holds none of the geometry's data yet, so it has to be filled after it is
  // created.
  RefreshBuffers();
}

void GEOMETRY_DX::QueueBufferRelease() {
  if (RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext()) context->QueueBufferRelease(m_vertexBuffer);
}

// Writes one interleaved vertex after another. A null attribute pointer means that the format
// lacks the attribute, or that its array is empty, and the loop skips it. A filled array must hold
// at least GetVertexCount() entries, as the loop does not check their lengths.
void GEOMETRY_DX::UploadVertices() {
  const int32_t count = GetVertexCount();
  if (count < 1 || m_positions.empty()) return;
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  VERTEX_BUFFER* buffer = m_vertexBuffer;
  if (!LockVertices(context, buffer, count)) return;
  const int32_t format = GetVertexFormat();
  const int32_t stride = RENDER_CONTEXT::GetVertexStride(buffer);
  float* position = RENDER_CONTEXT::GetPositionPointer(buffer);
  float* normal = FormatHasNormals(format) && !m_normals.empty() ? RENDER_CONTEXT::GetNormalPointer(buffer) : nullptr;
  uint32_t* diffuse = FormatHasColours(format) && format != 8 && !m_colours.empty()
                          ? RENDER_CONTEXT::GetDiffusePointer(buffer)
                          : nullptr;
  // The first weight array decides whether weights are written at all. If it is filled but the
  // second or third is empty, the missing ones are written as 0.
  float* weights = FormatHasWeights(format) && !m_weights[0].empty() ? RENDER_CONTEXT::GetBlendWeightPointer(buffer)
                                                                      : nullptr;
  float* basis = format == 8 && !m_basis.empty() ? RENDER_CONTEXT::GetPerPixelBasisPointer(buffer) : nullptr;
  float* uv[UV_SET_LIMIT] = {};
  for (int32_t set = 0; set < UV_SET_LIMIT && set < GetUVSetCount(); ++set) {
    float* target = RENDER_CONTEXT::GetTexCoordPointer(buffer, set);
    // A set that would lie outside the vertex is dropped, since writing it would overwrite the
    // data of a neighbouring vertex.
    if (!m_uvs[set].empty() && TexCoordFits(buffer, position, target)) uv[set] = target;
  }
  if (format >= 1 && format <= 9 && position != nullptr && stride > 0) {
    for (int32_t i = 0; i < count; ++i) {
      const VECTOR& p = m_positions[size_t(i)];
      // With a stride of 32, vertex 3 starts 96 bytes after vertex 0. The other attributes step by
      // the same stride from their own first element.
      float* to = StepFloat(position, stride, i);
      to[0] = p.x;
      to[1] = p.y;
      to[2] = p.z;
      // Format 3 is created with the pretransformed flag, and its position carries a fourth float.
      if (format == 3) to[3] = 1.0f;
      if (normal != nullptr) {
        const VECTOR& n = m_normals[size_t(i)];
        float* out = StepFloat(normal, stride, i);
        out[0] = n.x;
        out[1] = n.y;
        out[2] = n.z;
      }
      if (diffuse != nullptr)
        *reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(diffuse) + ptrdiff_t(stride) * i) =
            m_colours[size_t(i)].value;
      if (weights != nullptr) {
        float* out = StepFloat(weights, stride, i);
        for (int k = 0; k < 3; ++k) out[k] = m_weights[k].empty() ? 0.0f : m_weights[k][size_t(i)];
      }
      if (basis != nullptr) {
        const VECTOR& b = m_basis[size_t(i)];
        float* out = StepFloat(basis, stride, i);
        out[0] = b.x;
        out[1] = b.y;
        out[2] = b.z;
      }
      for (int32_t set = 0; set < UV_SET_LIMIT; ++set) {
        if (uv[set] == nullptr) continue;
        float* out = StepFloat(uv[set], stride, i);
        out[0] = m_uvs[set][size_t(i)].x;
        out[1] = m_uvs[set][size_t(i)].y;
      }
    }
  }
  // Reached even when the format or stride check skipped the loop, because the lock is held either
  // way.
  context->UnlockVertexBuffer(buffer);
}

void GEOMETRY_DX::UploadIndices() {
  const int32_t kind = GetPrimitiveKind();
  // The strip and list kinds without indices have nothing to upload.
  if (kind != KIND_INDEXED_STRIP && kind != KIND_INDEXED_LIST) return;
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  VERTEX_BUFFER* buffer = m_vertexBuffer;
  // The stored count can differ from the array's length, and the smaller one keeps the copy from
  // reading past its end.
  const int32_t count = std::min<int32_t>(GetIndexCount(), int32_t(m_indices.size()));
  if (context == nullptr || buffer == nullptr || count < 1) return;
  buffer->lockedIndices = nullptr;
  if (context->LockIndexBuffer(buffer, uint32_t(count), false) == -1 || buffer->lockedIndices == nullptr) return;
  // Indices are 16 bits wide, so a quad's 6 indices take 12 bytes.
  std::memcpy(buffer->lockedIndices, m_indices.data(), size_t(count) * 2);
  context->UnlockIndexBuffer(buffer);
}

// ---------------------------------------------------------------- quads

void GEOMETRY_DX::BuildQuad() {
  // The arrays come first, since the loop below writes straight into them. All four corners start
  // at the origin, and only their UVs tell them apart until positions are set.
  Allocate(4, 6, 1);
  CreateBuffers(GetVertexFormat(), 4, 6, 1, false, false);
  const POINT2D uvs[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (int32_t i = 0; i < 4; ++i) {
    m_positions[size_t(i)] = VECTOR(0, 0, 0);
    if (!m_colours.empty()) m_colours[size_t(i)] = COLOR(255, 127, 127, 127);
    if (!m_speculars.empty()) m_speculars[size_t(i)] = COLOR(0u);
    m_uvs[0][size_t(i)] = uvs[i];
  }
  // The triangles 0, 1, 2 and 1, 3, 2 share the edge from 1 to 2 and turn the same way in UV
  // space, so both face the same side.
  const uint16_t indices[6] = {0, 1, 2, 1, 3, 2};
  std::copy(indices, indices + 6, m_indices.begin());
  MarkShapeChanged();
  RefreshBuffers();
}

void GEOMETRY_DX::BuildTriangle() {
  // The index count is 0, so m_indices stays empty. Unlike the quad, all three vertices also share
  // the UV (0, 0).
  Allocate(3, 0, 1);
  CreateBuffers(GetVertexFormat(), 3, 0, 1, false, false);
  for (int32_t i = 0; i < 3; ++i) {
    m_positions[size_t(i)] = VECTOR(0, 0, 0);
    if (!m_colours.empty()) m_colours[size_t(i)] = COLOR(255, 127, 127, 127);
    if (!m_speculars.empty()) m_speculars[size_t(i)] = COLOR(0u);
    m_uvs[0][size_t(i)] = POINT2D(0, 0);
  }
  MarkShapeChanged();
  RefreshBuffers();
}

// ---------------------------------------------------------------- colour edits

void GEOMETRY_DX::WriteColoursThrough(const std::vector<int32_t>* list) {
  // A null list writes every vertex and a list writes just those named. If there is no buffer, no
  // colour array or no lock, the arrays keep the edit and the buffer is left as it was.
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  if (m_vertexBuffer == nullptr || m_colours.empty()) return;
  if (!LockVertices(context, m_vertexBuffer, GetVertexCount())) return;
  uint32_t* diffuse = RENDER_CONTEXT::GetDiffusePointer(m_vertexBuffer);
  const int32_t stride = RENDER_CONTEXT::GetVertexStride(m_vertexBuffer);
  auto write = [&](int32_t i) {
    // The diffuse pointer can be null, and listed numbers outside the geometry are skipped. The
    // colour goes in as its packed 32-bit value.
    if (diffuse != nullptr && HasVertex(i))
      *reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(diffuse) + ptrdiff_t(stride) * i) =
          m_colours[size_t(i)].value;
  };
  if (list == nullptr) {
    for (int32_t i = 0; i < GetVertexCount(); ++i) write(i);
  } else {
    for (int32_t i : *list) write(i);
  }
  context->UnlockVertexBuffer(m_vertexBuffer);
}

namespace {
// The vertices whose colour changed.
std::vector<int32_t> ChangedColours(const std::vector<COLOR>& before, const std::vector<COLOR>& after) {
  // Compares packed values over the shorter of the two lengths. Values 1, 2, 3 before and 1, 5, 3
  // after give a list holding just vertex 1.
  std::vector<int32_t> changed;
  for (size_t i = 0; i < before.size() && i < after.size(); ++i)
    if (before[i].value != after[i].value) changed.push_back(int32_t(i));
  return changed;
}
}  // namespace

void GEOMETRY_DX::BlendColorsToward(const COLOR* targets, int32_t amount) {
  // The copy has to be taken before the base class call changes the colours in place; afterwards
  // there would be nothing to compare with.
  const std::vector<COLOR> before = m_colours;
  GEOMETRY_ABC::BlendColorsToward(targets, amount);
  const std::vector<int32_t> changed = ChangedColours(before, m_colours);
  WriteColoursThrough(&changed);
}

void GEOMETRY_DX::ReadColors(IO_STREAM& stream) {
  GEOMETRY_ABC::ReadColors(stream);
  // Reading may replace any of the colours, so all are written and no earlier copy is needed.
  WriteColoursThrough(nullptr);
}

void GEOMETRY_DX::ReplaceColorShare(const COLOR& from, const COLOR& to, int32_t count, const uint16_t* steps,
                                    const uint8_t* weights) {
  // Follows the same sequence as BlendColorsToward: copy, let the base class edit, then write back
  // the vertices that differ.
  const std::vector<COLOR> before = m_colours;
  GEOMETRY_ABC::ReplaceColorShare(from, to, count, steps, weights);
  const std::vector<int32_t> changed = ChangedColours(before, m_colours);
  WriteColoursThrough(&changed);
}

void GEOMETRY_DX::ReplaceColorShareByteSteps(const COLOR& from, const COLOR& to, int32_t count,
                                             const uint8_t* steps, const uint8_t* weights) {
  const std::vector<COLOR> before = m_colours;
  GEOMETRY_ABC::ReplaceColorShareByteSteps(from, to, count, steps, weights);
  const std::vector<int32_t> changed = ChangedColours(before, m_colours);
  WriteColoursThrough(&changed);
}

// ---------------------------------------------------------------- copies and morphs

void GEOMETRY_DX::CopyFrom(GEOMETRY_ABC& source, int32_t mode, bool allocate, bool copyIndices) {
  auto* from = dynamic_cast<GEOMETRY_DX*>(&source);
  // A source of another class, or the geometry itself, is ignored. Copying from itself with
  // allocate set would free the data before it was read.
  if (from == nullptr || from == this) return;
  // Takes over the source's kind, format, shader and layout, and drops the current contents. The
  // index count is kept here; copyIndices changes it further down.
  if (allocate) {
    SetKinds(from->GetPrimitiveKind(), from->GetVertexFormat());
    SetMaterial(nullptr, from->GetShader());
    const int32_t vertices = from->GetVertexCount();
    const int32_t uvSets = from->GetUVSetCount();
    const int32_t format = GetVertexFormat();
    FreeAllocated();
    SetCounts(vertices, GetIndexCount(), uvSets);
    Resize(m_positions, vertices, VECTOR(0, 0, 0));
    AllocateUVSets(vertices, uvSets);
    if (FormatHasNormals(format)) Resize(m_normals, vertices, VECTOR(0, 0, 0));
    // Format 8 gets no colour arrays on this path, so CopyVertexArray finds an empty target and
    // skips its colours.
    if (format == 1 || format == 4 || format == 9 || format == 5 || format == 7) {
      Resize(m_colours, vertices, COLOR(0u));
      Resize(m_speculars, vertices, COLOR(0u));
    }
    if (FormatHasWeights(format))
      for (auto& weights : m_weights) Resize(weights, vertices, 0.0f);
    if (format == 8) Resize(m_basis, vertices, VECTOR(0, 0, 0));
    Lend();
  }
  const int32_t format = GetVertexFormat();
  const int32_t count = std::min(GetVertexCount(), from->GetVertexCount());
  if (format != 0 && format != 3) {
    // Mode 1 copies colours, speculars and UVs; mode 2 copies positions and normals. Any other
    // mode copies both groups and also the weights and the basis. Formats 0 and 3 copy no vertex
    // data in any mode.
    const bool surface = mode != 2, shape = mode != 1;
    if (surface) {
      CopyVertexArray(m_colours, from->m_colours, count);
      CopyVertexArray(m_speculars, from->m_speculars, count);
      for (int32_t set = 0; set < UV_SET_LIMIT; ++set) CopyVertexArray(m_uvs[set], from->m_uvs[set], count);
    }
    if (shape) {
      CopyVertexArray(m_positions, from->m_positions, count);
      if (FormatHasNormals(format)) CopyVertexArray(m_normals, from->m_normals, count);
    }
    if (mode != 1 && mode != 2) {
      for (int k = 0; k < 3; ++k) CopyVertexArray(m_weights[k], from->m_weights[k], count);
      CopyVertexArray(m_basis, from->m_basis, count);
    }
  }
  if (copyIndices) {
    // The array is replaced as a whole, whatever its old size, so the index count must follow it.
    m_indices = from->m_indices;
    SetCounts(GetVertexCount(), int32_t(m_indices.size()), GetUVSetCount());
  }
  Lend();
}

void GEOMETRY_DX::AllocateMorphArrays() {
  const int32_t format = GetVertexFormat(), n = GetVertexCount();
  if (format == 3) return;
  // Resized only when the length is wrong, so morphed values already there survive a repeated
  // call. Formats 1 and 5 have no normals and get no second normals; format 3 gets neither array.
  if (m_secondPositions.size() != size_t(std::max(n, 0))) Resize(m_secondPositions, n, VECTOR(0, 0, 0));
  if (format != 1 && format != 5 && m_secondNormals.size() != size_t(std::max(n, 0)))
    Resize(m_secondNormals, n, VECTOR(0, 0, 0));
  Lend();
}

void GEOMETRY_DX::PrepareMorphArrays() {
  const int32_t format = GetVertexFormat();
  if (format == 3) return;
  AllocateMorphArrays();
  // Resets the morph to the base shape. AddBlendTarget adds to whatever is there, so this has to
  // run before a new set of targets is summed.
  CopyVertexArray(m_secondPositions, m_positions, GetVertexCount());
  if (format != 1 && format != 5) CopyVertexArray(m_secondNormals, m_normals, GetVertexCount());
  MarkShapeChanged();
}

// Adds weighted offsets to the second positions, so several targets build up over successive
// calls. With weight 0.5, an offset of 2 moves the vertex by 1, and the same call made again moves
// it by 1 more. Without second positions nothing happens.
void GEOMETRY_DX::AddBlendTarget(float weight, int32_t count, const void* deltas, const void*, int32_t, const void*,
                                 bool writeThrough) {
  if (GetVertexFormat() == 3 || deltas == nullptr || count <= 0 || m_secondPositions.empty()) return;
  const auto* records = static_cast<const BLEND_SHAPE_DATAS::RECORD*>(deltas);
  for (int32_t r = 0; r < count; ++r) {
    const int32_t v = records[r].reference;
    if (!HasVertex(v)) continue;
    VECTOR& p = m_secondPositions[size_t(v)];
    p.x += weight * records[r].offset.x;
    p.y += weight * records[r].offset.y;
    p.z += weight * records[r].offset.z;
  }
  MarkShapeChanged();
  if (!writeThrough) return;
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  if (!LockVertices(context, m_vertexBuffer, GetVertexCount())) return;
  float* position = RENDER_CONTEXT::GetPositionPointer(m_vertexBuffer);
  const int32_t stride = RENDER_CONTEXT::GetVertexStride(m_vertexBuffer);
  if (position != nullptr) {
    // Runs after all offsets are summed, so a vertex named by several records is written with its
    // final position.
    for (int32_t r = 0; r < count; ++r) {
      const int32_t v = records[r].reference;
      if (!HasVertex(v)) continue;
      RENDER_CONTEXT::CopyVector(StepFloat(position, stride, v), &m_secondPositions[size_t(v)].x);
    }
  }
  context->UnlockVertexBuffer(m_vertexBuffer);
}

void GEOMETRY_DX::GatherPositions(int32_t count, const int32_t* vertices, VECTOR** out) {
  if (vertices == nullptr || out == nullptr) return;
  // The morphed positions are used when the second arrays are active and filled, otherwise the
  // base ones. Binding a reference avoids copying the whole vector.
  const std::vector<VECTOR>& from = UsesSecondArrays() && !m_secondPositions.empty() ? m_secondPositions : m_positions;
  // A vertex number out of range, or a null slot, leaves the caller's entry as it was.
  for (int32_t i = 0; i < count; ++i)
    if (HasVertex(vertices[i]) && out[i] != nullptr && size_t(vertices[i]) < from.size())
      *out[i] = from[size_t(vertices[i])];
}

void GEOMETRY_DX::ExchangeVertices(int32_t count, const int32_t* vertices, const void*, VECTOR** positions,
                                   VECTOR** normals, float** weights, bool selective) {
  // The whole vertex array goes out first, so the patches below land on current data. This needs
  // its own lock, which is released before the next one is taken, and it happens even when the
  // checks below return early.
  UploadVertices();
  const int32_t format = GetVertexFormat();
  if (format == 3 || format < 1 || format > 9 || vertices == nullptr || positions == nullptr || count <= 0) return;
  const bool withNormals = format != 1 && format != 5 && normals != nullptr && !m_normals.empty();
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  // A failed lock does not stop the exchange. The pointers stay null, and values still move
  // between the caller and the arrays.
  const bool locked = LockVertices(context, m_vertexBuffer, GetVertexCount());
  float* target = locked ? RENDER_CONTEXT::GetPositionPointer(m_vertexBuffer) : nullptr;
  float* targetNormal = locked && withNormals ? RENDER_CONTEXT::GetNormalPointer(m_vertexBuffer) : nullptr;
  const int32_t stride = locked ? RENDER_CONTEXT::GetVertexStride(m_vertexBuffer) : 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t v = vertices[i];
    if (!HasVertex(v) || size_t(v) >= m_positions.size() || positions[i] == nullptr) continue;
    VECTOR* normalSlot = withNormals ? normals[i] : nullptr;
    bool store = true;
    if (selective) {
      // Only the first weight is looked at, and a missing one counts as 1. In selective mode 0.25
      // stores the caller's values, while 0 copies the geometry's values back into the caller's
      // slots.
      const float w = weights != nullptr && weights[i] != nullptr ? weights[i][0] : 1.0f;
      store = w != 0.0f;
    }
    if (store) {
      m_positions[size_t(v)] = *positions[i];
      if (normalSlot != nullptr) m_normals[size_t(v)] = *normalSlot;
      if (target != nullptr) RENDER_CONTEXT::CopyVector(StepFloat(target, stride, v), &positions[i]->x);
      if (targetNormal != nullptr && normalSlot != nullptr)
        RENDER_CONTEXT::CopyVector(StepFloat(targetNormal, stride, v), &normalSlot->x);
    } else {
      *positions[i] = m_positions[size_t(v)];
      if (normalSlot != nullptr) *normalSlot = m_normals[size_t(v)];
    }
  }
  MarkShapeChanged();
  if (locked) context->UnlockVertexBuffer(m_vertexBuffer);
}

// ---------------------------------------------------------------- transforms and triangles

void GEOMETRY_DX::TransformPositionsAndNormals(const MATRIX& matrix, int32_t count, const uint16_t* vertices) {
  TransformPositions(matrix, count, vertices);
  if (vertices == nullptr || m_secondNormals.empty()) return;
  // Reads the normals now in use but writes to the second array. From the base normals a repeated
  // call gives the same result; from the second ones the transforms add up.
  const bool fromSecond = UsesSecondArrays();
  const std::vector<VECTOR>& source = fromSecond ? m_secondNormals : m_normals;
  for (int32_t i = 0; i < count; ++i) {
    const uint16_t v = vertices[i];
    if (!HasVertex(v) || size_t(v) >= source.size()) continue;
    // Source and target can be the same element, so the input is copied before the matrix writes
    // its result.
    VECTOR in = source[v];
    matrix.TransformVector(in, m_secondNormals[v]);
  }
  MarkShapeChanged();
}

void GEOMETRY_DX::TransformPositions(const MATRIX& matrix, int32_t count, const uint16_t* vertices) {
  if (vertices == nullptr || m_secondPositions.empty()) return;
  // Once the second arrays are in use, a vertex listed twice is transformed twice. While the base
  // positions are the source, the repeat just writes the same result again.
  const bool fromSecond = UsesSecondArrays();
  const std::vector<VECTOR>& source = fromSecond ? m_secondPositions : m_positions;
  for (int32_t i = 0; i < count; ++i) {
    const uint16_t v = vertices[i];
    if (!HasVertex(v) || size_t(v) >= source.size()) continue;
    VECTOR in = source[v];
    matrix.TransformPoint(in, m_secondPositions[v]);
  }
  MarkShapeChanged();
}

bool GEOMETRY_DX::GetListTriangle(int32_t firstIndex, TRIANGLE& out) {
  return ExtractListTriangle(Data(m_indices), int32_t(m_indices.size()), firstIndex, out);
}

bool GEOMETRY_DX::GetStripTriangle(int32_t index, TRIANGLE& out) {
  return ExtractStripTriangle(Data(m_indices), int32_t(m_indices.size()), index, out);
}

// ---------------------------------------------------------------- sizes

int32_t GEOMETRY_DX::GetAttributeSize(int32_t attribute) const {
  return attribute >= 0 && attribute < ATTRIBUTE_COUNT ? m_attributeSizes[attribute] : 0;
}

int32_t GEOMETRY_DX::GetMemorySize() const {
  const int32_t n = GetVertexCount();
  // Positions are counted whether or not their array is filled, the other arrays only when they
  // are not empty. The sizes per vertex are fixed figures, not sizeof. For 100 vertices with
  // normals and colours and 300 indices, 1600 + 1600 + 400 + 600 = 4200 bytes are added to the two
  // base sizes.
  int32_t size = SHARED_SIZE + OWN_SIZE + n * 16;
  auto add = [&](bool exists, int32_t bytes) {
    if (exists) size += n * bytes;
  };
  add(!m_normals.empty(), 16);
  add(!m_colours.empty(), 4);
  add(!m_speculars.empty(), 4);
  add(!m_basis.empty(), 16);
  for (const auto& set : m_uvs) add(!set.empty(), 16);
  add(!m_secondPositions.empty(), 16);
  add(!m_secondNormals.empty(), 16);
  add(!m_auxiliary16.empty(), 16);
  for (const auto& array : m_auxiliary) add(!array.empty(), 4);
  for (const auto& set : m_auxiliaryUVs) add(!set.empty(), 16);
  return size + 2 * GetIndexCount();
}

// ---------------------------------------------------------------- slots of its own

bool GEOMETRY_DX::CopyBasisAt(int32_t i, VECTOR& out) {
  // When there is no basis at this index, out is left untouched and the caller must go by the
  // return value.
  const VECTOR* basis = At(m_basis, i);
  if (basis == nullptr) return false;
  out = *basis;
  return true;
}

const POINT2D* GEOMETRY_DX::GetAuxiliaryUVAt(int32_t set, int32_t i) const {
  // The set number is checked before it picks an array, as indexing past UV_SET_LIMIT would read
  // outside the member. The three accessors below do the same.
  return set >= 0 && set < UV_SET_LIMIT ? At(m_auxiliaryUVs[set], i) : nullptr;
}
POINT2D* GEOMETRY_DX::GetAuxiliaryUVAt(int32_t set, int32_t i) {
  return set >= 0 && set < UV_SET_LIMIT ? At(m_auxiliaryUVs[set], i) : nullptr;
}
const POINT2D* GEOMETRY_DX::GetAuxiliaryUVArray(int32_t set) const {
  return set >= 0 && set < UV_SET_LIMIT ? Data(m_auxiliaryUVs[set]) : nullptr;
}
POINT2D* GEOMETRY_DX::GetAuxiliaryUVArray(int32_t set) {
  return set >= 0 && set < UV_SET_LIMIT ? Data(m_auxiliaryUVs[set]) : nullptr;
}

// Moves the cursor on to the next vertex, so the colour, specular, normal and UV of a vertex must
// be set before its position is appended. The cursor advances even when nothing could be stored.
void GEOMETRY_DX::AppendPosition(const VECTOR& position) {
  if (VECTOR* at = At(m_positions, m_vertexCursor)) *at = position;
  ++m_vertexCursor;
  MarkShapeChanged();
}

// Writes at the current vertex without moving the cursor, so the setters can be called in any
// order among themselves.
void GEOMETRY_DX::SetColorAtCursor(const COLOR& colour) {
  if (COLOR* at = At(m_colours, m_vertexCursor)) *at = colour;
}

void GEOMETRY_DX::SetSpecularAtCursor(const COLOR& colour) {
  if (COLOR* at = At(m_speculars, m_vertexCursor)) *at = colour;
}

void GEOMETRY_DX::SetNormalAtCursor(const VECTOR& normal) {
  if (VECTOR* at = At(m_normals, m_vertexCursor)) *at = normal;
  MarkShapeChanged();
}

void GEOMETRY_DX::SetUVAtCursor(int32_t set, const POINT2D& uv) {
  if (POINT2D* at = GetUVPtr(set, m_vertexCursor)) *at = uv;
}

// Indices are stored in 16 bits, so values must lie between 0 and 65535. Past the end of the array
// the value is dropped, but the cursor still counts on.
void GEOMETRY_DX::AppendIndex(int32_t index) {
  if (m_indexCursor >= 0 && size_t(m_indexCursor) < m_indices.size())
    m_indices[size_t(m_indexCursor)] = uint16_t(index);
  ++m_indexCursor;
}

// ---------------------------------------------------------------- draw

void GEOMETRY_DX::ComputeDrawCounts(int32_t* code, uint32_t* triangles) const {
  // A draw count of 0 means that none was set, and the capacity of the buffer stands in for it.
  // Without a buffer that is 0 too, which gives no triangles.
  const uint32_t indexCapacity = m_vertexBuffer != nullptr ? m_vertexBuffer->indexCapacity : 0;
  const uint32_t vertexCapacity = m_vertexBuffer != nullptr ? m_vertexBuffer->vertexCapacity : 0;
  const uint32_t n = m_drawElementCount != 0 ? m_drawElementCount : indexCapacity;
  const uint32_t v = m_drawVertexCount != 0 ? uint32_t(m_drawVertexCount) : vertexCapacity;
  switch (GetPrimitiveKind()) {
    // A strip yields two triangles fewer than it has elements, so 6 indices make 4. The test for 2
    // keeps the unsigned subtraction from wrapping round. A list of 6 makes 2, and leftover
    // elements are ignored.
    case KIND_INDEXED_STRIP:
      *code = DRAW_INDEXED_TRIANGLE_STRIP;
      *triangles = n >= 2 ? n - 2 : 0;
      break;
    case KIND_INDEXED_LIST:
      *code = DRAW_INDEXED_TRIANGLE_LIST;
      *triangles = n / 3;
      break;
    case KIND_STRIP:
      *code = DRAW_TRIANGLE_STRIP;
      *triangles = v >= 2 ? v - 2 : 0;
      break;
    case KIND_LIST:
      *code = DRAW_TRIANGLE_LIST;
      *triangles = v / 3;
      break;
    // Both outputs are set for unknown kinds too, so Draw can use them unchecked.
    default:
      *code = DRAW_INDEXED_TRIANGLE_STRIP;
      *triangles = 0;
      break;
  }
}

void GEOMETRY_DX::SetWholeDrawRange() {
  const int32_t kind = GetPrimitiveKind();
  // An unknown kind keeps the range it had.
  if (kind != KIND_INDEXED_STRIP && kind != KIND_INDEXED_LIST && kind != KIND_STRIP && kind != KIND_LIST) return;
  const bool indexed = kind == KIND_INDEXED_STRIP || kind == KIND_INDEXED_LIST;
  m_drawFirstVertex = 0;
  m_drawFirstIndex = 0;
  // An indexed quad gets 4 vertices and 6 elements, a plain triangle 0 vertices and 3 elements.
  // With that 0, ComputeDrawCounts takes the vertex capacity of the buffer for kinds without
  // indices.
  m_drawVertexCount = indexed ? std::max(GetVertexCount(), 0) : 0;
  m_drawElementCount = uint32_t(std::max(indexed ? GetIndexCount() : GetVertexCount(), 0));
}

void GEOMETRY_DX::Draw() {
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  if (context == nullptr || m_refused) return;
  // The shader is switched only when it differs from the current one, and before the draw call,
  // which uses whatever shader the context holds.
  if (GetShader() != context->GetShader()) context->SetShader(GetShader());
  int32_t code = 0;
  uint32_t triangles = 0;
  ComputeDrawCounts(&code, &triangles);
  RENDER_STATISTICS::Active().polygonsDrawn += triangles;
  DRAW_RECORD record;
  record.geometry = this;
  record.primitiveCode = code;
  record.start = uint32_t(m_drawFirstIndex);
  record.count = m_drawElementCount;
  // First vertex and vertex count are narrowed to 16 bits, so both must stay below 65536.
  record.minVertexIndex = uint16_t(m_drawFirstVertex);
  record.vertexCount = uint16_t(m_drawVertexCount);
  const int32_t format = GetVertexFormat();
  // These are the formats for which UploadVertices can write a diffuse colour: all those with
  // colours except 8. The two tests have to be kept in step.
  const bool flag = format == 1 || format == 3 || format == 4 || format == 5 || format == 7 || format == 9;
  context->DrawWithCurrentShader(&record, flag ? 1 : 0);
}

}  // namespace VYN::KCORE
