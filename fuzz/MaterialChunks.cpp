// Fuzzes the materials' chunk readers on live objects without a database:
// the leading byte picks the kind (high nibble: 0 "MATINFOS", 1 "DYLITMAT",
// 2 "PRELITMT", 3 "MICROMAT", 4 "COLPVMAT", 14 the common block, 15 a stored image) and the version, layout or class
// (low nibble); the rest is the data. Whatever the
// bytes, a reader stays inside them, a refused chunk leaves the material as
// it was, and a material never holds more layers or kept references than
// the bytes could describe.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Material/ColorPerVertexMaterial.h"
#include "3DEngine/Sources/SceneGraph/Material/DynamicLitMaterial.h"
#include "3DEngine/Sources/SceneGraph/Material/Material.h"
#include "3DEngine/Sources/SceneGraph/Material/MicroscopicMaterial.h"
#include "3DEngine/Sources/SceneGraph/Material/PrelitMaterial.h"
#include "FuzzClasses.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"

// Drives one material reader per input and traps when its return value, its stream position and
// the material's state disagree. The entry point splits the leading byte into two nibbles, one
// choosing the harness and the other its version, layout or class. Chunk harnesses read the
// remaining bytes through a MEM_STREAM; image harnesses decode them through the registered
// IMAGE_LAYOUT, with MATERIAL_INPUT answering its pointer and block requests. Materials are locals
// of the harness, so they are built and destroyed while the entry point holds instance release
// disabled.
void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;
using namespace VYN::M3D;

// Serves both directions, so FuzzImage can pass one context to Decode and then to Encode. Stored
// pointers resolve to null and are encoded as 0, while blocks are offsets into the input itself.
class MATERIAL_INPUT final : public KCORE::IMAGE_DECODE_CONTEXT, public KCORE::IMAGE_ENCODE_CONTEXT {
 public:
  explicit MATERIAL_INPUT(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
  void* ResolvePointer(uint32_t) override { return nullptr; }
  void* ResolveRawPatch(uint32_t) override { return nullptr; }
  const uint8_t* ResolveBlock(uint32_t stored, uint32_t size) override {
    // The size is compared with what remains after the offset, because stored + size could wrap in
    // 32 bits. With 10 bytes, offset 8 and size 4 fail since 4 > 2; offset 10 with size 0 passes.
    if (stored > m_bytes.size() || size > m_bytes.size() - stored) return nullptr;
    return m_bytes.data() + stored;
  }
  uint32_t EncodePointer(const void*) override { return 0; }
  uint32_t EncodeRawPatch(const void*) override { return 0; }

 private:
  // Held by reference, so the vector must outlive the context and must not be resized while a
  // decode uses it.
  const std::vector<uint8_t>& m_bytes;
};

void FuzzInfos(std::vector<uint8_t>& body, int32_t version) {
  KCORE::MEM_STREAM in(body.empty() ? nullptr : body.data(), static_cast<int32_t>(body.size()));
  MATERIAL material(MATERIAL::GetClassDescriptor(), nullptr);
  // Taken before the read, since a refused chunk must leave the constructor's flags in place.
  const uint32_t flagsBefore = material.GetRenderFlags();
  const bool read = material.ReadInfos(in, version);
  if (in.GetPos() > static_cast<int32_t>(body.size())) __builtin_trap();
  if (!read && (material.GetRenderFlags() != flagsBefore || material.GetLayerCount() != 0)) __builtin_trap();
  // Layers and kept references share one budget of 8 bytes each: a 20-byte body allows two in
  // total, and a third would need 24.
  if (static_cast<size_t>(material.GetLayerCount() + material.GetKeptCount()) * 8 > body.size()) __builtin_trap();
  // Runs after a refused read too, so the shader update must also cope with a material that has no
  // layers.
  material.UpdateShader(false);
  material.ReleaseReferences();
}

void FuzzCommon(std::vector<uint8_t>& body, int32_t layout) {
  KCORE::MEM_STREAM in(body.empty() ? nullptr : body.data(), static_cast<int32_t>(body.size()));
  MATERIAL material(MATERIAL::GetClassDescriptor(), nullptr);
  const uint32_t shaderBefore = material.GetShader()->GetFlags();
  const auto which = static_cast<MATERIAL_ABC::COMMON_LAYOUT>(layout);
  const bool read = material.ReadCommonBlock(in, which);
  // The block's size depends only on the layout, so the read must succeed exactly when that many
  // bytes are present. Surplus bytes are no reason to refuse, but the position check below
  // requires them to stay unread.
  if (read != (body.size() >= MATERIAL_ABC::GetCommonBlockSize(which))) __builtin_trap();
  if (!read && material.GetShader()->GetFlags() != shaderBefore) __builtin_trap();
  if (read && in.GetPos() != static_cast<int32_t>(MATERIAL_ABC::GetCommonBlockSize(which))) __builtin_trap();
}

void FuzzDynamicLit(std::vector<uint8_t>& body, int32_t version) {
  KCORE::MEM_STREAM in(body.empty() ? nullptr : body.data(), static_cast<int32_t>(body.size()));
  DYNAMIC_LIT_MATERIAL material(DYNAMIC_LIT_MATERIAL::GetClassDescriptor(), nullptr);
  const bool read = material.ReadChunk(in, version);
  // The low nibble can be 0 to 15, so versions 9 to 15 must be refused however long the body is.
  // The version test comes first, so this line does not ask for the size of those versions.
  if (read != (version <= 8 && body.size() >= DYNAMIC_LIT_MATERIAL::GetChunkSize(version))) __builtin_trap();
  if (read && in.GetPos() != static_cast<int32_t>(DYNAMIC_LIT_MATERIAL::GetChunkSize(version))) __builtin_trap();
  if (!read && in.GetPos() != 0) __builtin_trap();
  // Checked after a refused read as well, so the constructor's defaults must already keep the
  // blended flag in step with the two blending modes.
  if (((material.GetMaterialFlags() & MATERIAL_ABC::FLAG_BLENDED) != 0) !=
      (material.GetAlphaBlending() || material.GetAdditiveBlending()))
    __builtin_trap();
  material.ReleaseReferences();
}

void FuzzPrelit(std::vector<uint8_t>& body, int32_t version) {
  KCORE::MEM_STREAM in(body.empty() ? nullptr : body.data(), static_cast<int32_t>(body.size()));
  PRELIT_MATERIAL material(PRELIT_MATERIAL::GetClassDescriptor(), nullptr);
  const bool read = material.ReadChunk(in, version);
  if (read != (version <= 8 && body.size() >= PRELIT_MATERIAL::GetChunkSize(version))) __builtin_trap();
  if (read && in.GetPos() != static_cast<int32_t>(PRELIT_MATERIAL::GetChunkSize(version))) __builtin_trap();
  if (!read && in.GetPos() != 0) __builtin_trap();
  // Here a nonzero first mode of the prelit shader is what must match the blended flag, whether or
  // not the chunk was accepted.
  if (((material.GetMaterialFlags() & MATERIAL_ABC::FLAG_BLENDED) != 0) !=
      (material.GetPrelitShader().GetFirstMode() != 0))
    __builtin_trap();
  material.ReleaseReferences();
}

void FuzzMicroscopic(std::vector<uint8_t>& body, int32_t version) {
  KCORE::MEM_STREAM in(body.empty() ? nullptr : body.data(), static_cast<int32_t>(body.size()));
  MICROSCOPIC_MATERIAL material(MICROSCOPIC_MATERIAL::GetClassDescriptor(), nullptr);
  const bool read = material.ReadChunk(in, version);
  // Asked for before the version is tested, so GetChunkSize must return for versions 7 to 15 too.
  const uint32_t size = MICROSCOPIC_MATERIAL::GetChunkSize(version);
  if (read != (version <= 6 && body.size() >= size)) __builtin_trap();
  if (in.GetPos() != (read ? static_cast<int32_t>(size) : 0)) __builtin_trap();
  material.UpdateShader(false);
  const uint32_t flags = material.GetMicroscopicShader().GetMicroscopicFlags();
  // Bits 0x20 and 0x40 exclude each other once the shader is updated; either one alone passes.
  if ((flags & 0x60u) == 0x60u) __builtin_trap();
  material.ReleaseReferences();
}

void FuzzColorPerVertex(std::vector<uint8_t>& body, int32_t version) {
  KCORE::MEM_STREAM in(body.empty() ? nullptr : body.data(), static_cast<int32_t>(body.size()));
  COLOR_PER_VERTEX_MATERIAL material(COLOR_PER_VERTEX_MATERIAL::GetClassDescriptor(), nullptr);
  const bool read = material.ReadChunk(in, version);
  const uint32_t size = COLOR_PER_VERTEX_MATERIAL::GetChunkSize(version);
  if (read != (version <= 6 && body.size() >= size)) __builtin_trap();
  if (in.GetPos() != (read ? static_cast<int32_t>(size) : 0)) __builtin_trap();
  // A nonzero blend mode in the vertex shader and the blended flag must go together, even when the
  // chunk was refused.
  if (((material.GetMaterialFlags() & MATERIAL_ABC::FLAG_BLENDED) != 0) !=
      (material.GetVertexShader().GetBlendMode() != 0))
    __builtin_trap();
  material.ReleaseReferences();
}

// T must offer CLASS_ID, GetClassDescriptor and a constructor taking a descriptor and a null
// handle. The encoded image is not compared with the input; the run only requires that whatever
// was decoded can be encoded.
template <typename T>
void FuzzImage(const std::vector<uint8_t>& bytes) {
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, T::CLASS_ID);
  // A class without a registered layout traps at once instead of being skipped.
  if (layout == nullptr) __builtin_trap();
  T material(T::GetClassDescriptor(), nullptr);
  MATERIAL_INPUT context(bytes);
  // The same bytes are the image and the space its block offsets point into, so a block may
  // overlap the image or another block.
  if (!layout->Decode(&material, bytes.data(), static_cast<uint32_t>(bytes.size()), &context)) return;
  // Sized by the layout rather than the input, which may be longer because of its blocks.
  std::vector<uint8_t> image(layout->GetImageSize(), 0);
  layout->Encode(&material, image.data(), static_cast<uint32_t>(image.size()), &context);
}

// Decodes a second time because FuzzImage keeps its material to itself. That call has already
// trapped on a null layout for this class, so the pointer is used here without a test. Unlike in
// FuzzInfos, the two counts are bounded separately: 40 bytes allow ten layers and also ten kept
// references.
void FuzzStandardImage(const std::vector<uint8_t>& bytes) {
  FuzzImage<MATERIAL>(bytes);
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, MATERIAL::CLASS_ID);
  MATERIAL material(MATERIAL::GetClassDescriptor(), nullptr);
  MATERIAL_INPUT context(bytes);
  if (!layout->Decode(&material, bytes.data(), static_cast<uint32_t>(bytes.size()), &context)) return;
  // Vectors may share bytes: each alone fits in them.
  if (static_cast<size_t>(material.GetLayerCount()) * 4 > bytes.size() ||
      static_cast<size_t>(material.GetKeptCount()) * 4 > bytes.size())
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::SilenceWithClasses();
  // Returns before release is disabled, so an input of the wrong size leaves that setting
  // untouched. A size of 1 is accepted and gives an empty body.
  if (size < 1 || size > (1u << 16)) return 0;
  std::vector<uint8_t> body(data + 1, data + size);
  // Nothing here is bound to a database: no reference is released.
  SetComInstanceReleaseDisabled(true);
  // For example, 0x23 runs FuzzPrelit with version 3, and 0xF5 decodes a MICROSCOPIC_MATERIAL
  // image.
  const int32_t low = data[0] & 0x0F;
  switch (data[0] >> 4) {
    case 0: FuzzInfos(body, low); break;
    case 1: FuzzDynamicLit(body, low); break;
    case 2: FuzzPrelit(body, low); break;
    case 3: FuzzMicroscopic(body, low); break;
    case 4: FuzzColorPerVertex(body, low); break;
    // The remainder keeps the layout within 0 to 6 before it is cast to the enum: 0xE9 gives 9 % 7
    // = 2.
    case 14: FuzzCommon(body, low % 7); break;
    // Low nibbles 4 and 6 to 15 all fall through to CARTOON_MATERIAL.
    case 15:
      if (low == 0)
        FuzzStandardImage(body);
      else if (low == 1)
        FuzzImage<DYNAMIC_LIT_MATERIAL>(body);
      else if (low == 2)
        FuzzImage<PRELIT_MATERIAL>(body);
      else if (low == 3)
        FuzzImage<COLOR_PER_VERTEX_MATERIAL>(body);
      else if (low == 5)
        FuzzImage<MICROSCOPIC_MATERIAL>(body);
      else
        FuzzImage<CARTOON_MATERIAL>(body);
      break;
    // High nibbles 5 to 13 run no reader.
    default: break;
  }
  // The fuzzer calls this function again in the same process, so the setting is put back before
  // returning. A harness added above must come back here rather than return from the switch.
  SetComInstanceReleaseDisabled(false);
  return 0;
}
