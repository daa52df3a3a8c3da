// The stored image of a device geometry: its registered layout, the writing
// of a live geometry and the restoration of one from a databank's data.
#include <cstring>
#include <type_traits>
#include <vector>

#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCORE {

namespace {

// Indices are 16 bits: no geometry has more vertices than they can name.
constexpr int32_t kDxImageVertexLimit = 65536;
// At most 1048576 indices, 2 MiB, so the byte count passed to ResolveBlock stays far below the
// 32-bit limit.
constexpr int32_t kDxImageIndexLimit = 1 << 20;
// Positions, normals and the basis are kept on a 16-byte stride.
constexpr uint32_t kDxImageVectorBytes = 16;

// The number beside each member is its byte offset in the image. An offset changed for a slot
// member must be changed in kDxSlotOffsets too, which repeats them for the relocation.
void BuildDeviceGeometryLayout(IMAGE_LAYOUT& layout) {
  using F = IMAGE_FIELDS<GEOMETRY_DX_IMAGE>;
  using I = GEOMETRY_DX_IMAGE;
  layout.AddField(F::VTable(0));
  // The shared header (the shader at 16 and the bone list at 48 are made
  // again by the owner).
  layout.AddField(F::Value<&I::version>(4));
  layout.AddField(F::Value<&I::headerValue>(8));
  layout.AddField(F::Value<&I::primitiveKind>(20));
  layout.AddField(F::Value<&I::vertexFormat>(24));
  layout.AddField(F::Value<&I::vertexCount>(28));
  layout.AddField(F::Value<&I::indexCount>(32));
  layout.AddField(F::Value<&I::uvSetCount>(36));
  layout.AddField(F::Value<&I::polygonCount>(40));
  layout.AddField(F::Value<&I::firstIndex>(44));
  layout.AddField(F::Value<&I::indexRange>(46));
  layout.AddField(F::Value<&I::flags>(60));
  // The system-memory arrays.
  layout.AddField(F::Value<&I::positions>(64));
  layout.AddField(F::Value<&I::normals>(68));
  layout.AddField(F::Value<&I::colours>(72));
  layout.AddField(F::Value<&I::speculars>(76));
  layout.AddField(F::Value<&I::basis>(80));
  // One entry covers the eight slots at 84 to 112, four bytes each, which is why the indices
  // follow at 116. The three weights at 120 to 128 work the same way.
  layout.AddField(F::Value<&I::uvs>(84));
  layout.AddField(F::Value<&I::indices>(116));
  layout.AddField(F::Value<&I::weights>(120));
  layout.AddField(F::Value<&I::isStatic>(132));
}

// EncodeImage and RestoreFromImage both get their layout from this object through GetImageLayout,
// so writer and reader share one set of offsets.
const REGISTERED_IMAGE_LAYOUT g_deviceGeometryLayout(IMAGE_FAMILY_RENDER_DATA, GEOMETRY_DX::IMAGE_KEY,
                                                     GEOMETRY_DX::IMAGE_SIZE, "GEOMETRY_DX",
                                                     &BuildDeviceGeometryLayout);

// The image offsets of the slots, in the order EncodeImage fills them.
constexpr uint32_t kDxSlotOffsets[] = {64, 68, 72, 76, 80, 84, 88, 92, 96, 100, 104, 108, 112, 116, 120, 124, 128};
constexpr uint32_t kDxSlotCount = sizeof(kDxSlotOffsets) / sizeof(kDxSlotOffsets[0]);

// Pairs slot k with kDxSlotOffsets[k]: k = 5 is uvs[0] at 84, k = 13 the indices at 116. Both
// lists must keep one order, or a block would be relocated through another array's slot. k must be
// below kDxSlotCount.
uint32_t* DxImageSlot(GEOMETRY_DX_IMAGE& f, uint32_t k) {
  uint32_t* slots[kDxSlotCount] = {&f.positions, &f.normals, &f.colours, &f.speculars, &f.basis,
                                   &f.uvs[0],    &f.uvs[1],  &f.uvs[2],   &f.uvs[3],    &f.uvs[4],
                                   &f.uvs[5],    &f.uvs[6],  &f.uvs[7],   &f.indices,   &f.weights[0],
                                   &f.weights[1], &f.weights[2]};
  return slots[k];
}

template <typename T>
void EncodeDxArray(IMAGE_ENCODE_CONTEXT& context, const std::vector<T>& array, uint32_t& slot, uint32_t& end) {
  // Slot 0 marks an absent array; RestoreFromImage reads it that way.
  slot = 0;
  if (!array.empty()) context.EncodeBlock(array.data(), uint32_t(array.size() * sizeof(T)), slot, end);
}

void EncodeDxVectors(IMAGE_ENCODE_CONTEXT& context, const std::vector<VECTOR>& array, uint32_t& slot, uint32_t& end) {
  slot = 0;
  if (array.empty()) return;
  // Widens each vector from 12 to 16 bytes. The last four stay zero from this fill.
  std::vector<uint8_t> bytes(array.size() * kDxImageVectorBytes, 0);
  for (size_t i = 0; i < array.size(); ++i) std::memcpy(&bytes[i * kDxImageVectorBytes], &array[i].x, 12);
  context.EncodeBlock(bytes.data(), uint32_t(bytes.size()), slot, end);
}

}  // namespace

const IMAGE_LAYOUT& GEOMETRY_DX::GetImageLayout() { return g_deviceGeometryLayout.Get(); }

void GEOMETRY_DX::FillImage(GEOMETRY_DX_IMAGE& image) const {
  image = GEOMETRY_DX_IMAGE{};
  image.version = GetVersion();
  image.headerValue = GetHeaderValue();
  // Named with the base class, so an override in a derived class is not called.
  image.primitiveKind = GEOMETRY_ABC::GetPrimitiveKind();
  image.vertexFormat = GetVertexFormat();
  image.vertexCount = GetVertexCount();
  image.indexCount = GetIndexCount();
  image.uvSetCount = GetUVSetCount();
  image.polygonCount = GetPolygonCount();
  image.firstIndex = GetFirstIndex();
  image.indexRange = GetIndexRange();
  image.flags = GetFlags();
  image.isStatic = m_static ? 1 : 0;
}

// Writes the arrays first and the header last, because the header holds the slots that the array
// blocks get. Returns the place of the header block.
uint32_t GEOMETRY_DX::EncodeImage(IMAGE_ENCODE_CONTEXT& context) const {
  GEOMETRY_DX_IMAGE fields;
  FillImage(fields);
  uint32_t end = 0;
  EncodeDxVectors(context, m_positions, fields.positions, end);
  EncodeDxVectors(context, m_normals, fields.normals, end);
  EncodeDxArray(context, m_colours, fields.colours, end);
  EncodeDxArray(context, m_speculars, fields.speculars, end);
  EncodeDxVectors(context, m_basis, fields.basis, end);
  // Passes every possible set, not just the counted ones; an empty set gets slot 0.
  for (int32_t set = 0; set < UV_SET_LIMIT; ++set) EncodeDxArray(context, m_uvs[set], fields.uvs[set], end);
  EncodeDxArray(context, m_indices, fields.indices, end);
  for (int32_t k = 0; k < 3; ++k) EncodeDxArray(context, m_weights[k], fields.weights[k], end);
  std::vector<uint8_t> image(IMAGE_SIZE, 0);
  // Has to follow all the arrays: the fields it encodes include the slots set above.
  GetImageLayout().Encode(&fields, image.data(), IMAGE_SIZE, &context);
  // Only the slots of arrays the geometry keeps are relocated.
  std::vector<uint32_t> offsets, slots;
  for (uint32_t k = 0; k < kDxSlotCount; ++k) {
    const uint32_t slot = *DxImageSlot(fields, k);
    if (slot == 0) continue;
    offsets.push_back(kDxSlotOffsets[k]);
    slots.push_back(slot);
  }
  uint32_t first = 0;
  context.EncodeBlockWithSlots(image.data(), IMAGE_SIZE, offsets.data(), slots.data(), uint32_t(slots.size()), first,
                               end);
  return first;
}

// Replaces what the geometry held with a stored image. The old state goes before the first check,
// so a refused image leaves an empty, refused geometry and not the previous one. No header value
// is set until all counts, arrays and indices have passed.
bool GEOMETRY_DX::RestoreFromImage(const uint8_t* image, uint32_t available, IMAGE_DECODE_CONTEXT& context) {
  ReleaseBuffers();
  m_vertexBuffer = nullptr;
  FreeAllocated();
  SetCounts(0, 0, 0);
  SetIndexRange(0, 0);
  Lend();
  m_refused = false;
  // Every refusal ends here, so that arrays filled by the steps below do not stay behind half
  // restored.
  auto fail = [this](const char* what) {
    LogWarning("GEOMETRY_DX: stored image refused: %s", what);
    Refuse("the stored image is broken");
    return false;
  };
  GEOMETRY_DX_IMAGE f;
  if (!GetImageLayout().Decode(&f, image, available, &context)) return fail("the image is too short");
  // Tested before any size is computed: a vector array then needs at most 65536 x 16 bytes, 1 MiB.
  // A negative count would otherwise turn into a huge unsigned one.
  if (f.vertexCount < 0 || f.vertexCount > kDxImageVertexLimit) return fail("the vertex count is out of range");
  if (f.indexCount < 0 || f.indexCount > kDxImageIndexLimit) return fail("the index count is out of range");
  if (f.uvSetCount < 0 || f.uvSetCount > UV_SET_LIMIT) return fail("the UV set count is out of range");
  const uint32_t vertices = uint32_t(f.vertexCount);
  // Each array: absent (slot 0) or all of its elements inside the data.
  bool inside = true;
  auto vectors = [&](uint32_t slot, std::vector<VECTOR>& out, bool required) {
    if (vertices == 0 || (slot == 0 && !required)) return;
    // Slot 0 gets this far only for a required array, and then counts as broken.
    const uint8_t* bytes = slot != 0 ? context.ResolveBlock(slot, vertices * kDxImageVectorBytes) : nullptr;
    if (bytes == nullptr) {
      // A lambda cannot end the restore itself, so it raises a flag that is tested once after the
      // last array.
      inside = false;
      return;
    }
    // Resized only once the block is known to be there, so a bad slot allocates nothing.
    out.resize(vertices);
    for (uint32_t i = 0; i < vertices; ++i) {
      float xyz[3];
      std::memcpy(xyz, bytes + size_t(i) * kDxImageVectorBytes, 12);
      out[i] = VECTOR(xyz[0], xyz[1], xyz[2]);
    }
  };
  auto plain = [&](uint32_t slot, auto& out, uint32_t count, bool required) {
    if (count == 0 || (slot == 0 && !required)) return;
    using T = typename std::decay_t<decltype(out)>::value_type;
    const uint8_t* bytes = slot != 0 ? context.ResolveBlock(slot, uint32_t(count * sizeof(T))) : nullptr;
    if (bytes == nullptr) {
      inside = false;
      return;
    }
    out.resize(count);
    std::memcpy(static_cast<void*>(out.data()), bytes, count * sizeof(T));
  };
  vectors(f.positions, m_positions, true);
  vectors(f.normals, m_normals, false);
  plain(f.colours, m_colours, vertices, false);
  plain(f.speculars, m_speculars, vertices, false);
  vectors(f.basis, m_basis, false);
  // A set within uvSetCount must be present; slots of sets beyond it are ignored.
  for (int32_t set = 0; set < f.uvSetCount; ++set) plain(f.uvs[set], m_uvs[set], vertices, true);
  plain(f.indices, m_indices, uint32_t(f.indexCount), true);
  for (int32_t k = 0; k < 3; ++k) plain(f.weights[k], m_weights[k], vertices, false);
  if (!inside) return fail("an array lies outside the data");
  for (uint16_t index : m_indices)
    if (index >= vertices) return fail("an index names no vertex");
  // Added in 32 bits, so a large start and length cannot wrap past the test: 40000 + 30000 gives
  // 70000 and is refused.
  if (f.indexCount > 0 && uint32_t(f.firstIndex) + f.indexRange > vertices)
    return fail("the index range lies beyond the vertices");
  SetVersion(f.version);
  SetHeaderValue(f.headerValue);
  SetKinds(f.primitiveKind, f.vertexFormat);
  SetCounts(f.vertexCount, f.indexCount, f.uvSetCount);
  SetPolygonCount(f.polygonCount);
  SetIndexRange(f.firstIndex, f.indexRange);
  SetFlags(f.flags);
  m_static = f.isStatic != 0;
  // The arrays were resized since the last Lend, so it runs again before the draw range and the
  // buffers are set up.
  Lend();
  ResetCursors();
  SetWholeDrawRange();
  RestoreBuffers();
  return true;
}

}  // namespace VYN::KCORE
