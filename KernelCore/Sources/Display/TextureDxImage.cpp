// The stored image of a texture: its registered layout, with the pixels and
// the mip chain copied out of the image into buffers the texture owns.
#include <cstring>

#include "KernelCore/Sources/Display/TextureDx.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCORE {

namespace {

// A side of exactly 65536 still passes, since the pixel decoder refuses only sides above this
// value.
constexpr int32_t kLargestImageSide = 1 << 16;
// Past sixteen levels a 32-bit size has quartered down to nothing.
constexpr uint32_t kMostImageLevels = 16;

// One relocated pointer of the mip chain's vector (its field is read by
// hand).
const IMAGE_LAYOUT g_levelSlotLayout(0, 4, "TEXTURE_DX level");
// The slot layout is defined above g_textureLayout, so within this file it is constructed before
// the registered layout whose builder takes its address.
const IMAGE_LAYOUT& LevelSlotLayout() { return g_levelSlotLayout; }

// Bytes of stored level k (from 1) of a texture of that data size.
uint32_t StoredLevelBytes(uint32_t dataSize, uint32_t k) { return 2 * k < 32 ? dataSize >> (2 * k) : 0; }

// Copies the four bytes out instead of casting the pointer, because a slot in an image need not be
// aligned for a 32-bit read.
uint32_t TextureReadSlot(const uint8_t* at) {
  uint32_t value = 0;
  std::memcpy(&value, at, 4);
  return value;
}

// Registers the key, the size and the builder together; GetImageLayout hands out the layout held
// here.
const REGISTERED_IMAGE_LAYOUT g_textureLayout(IMAGE_FAMILY_RENDER_DATA, TEXTURE_DX::IMAGE_KEY, TEXTURE_DX::IMAGE_SIZE,
                                              "TEXTURE_DX", &TEXTURE_DX::BuildImageLayout);

}  // namespace

const IMAGE_LAYOUT& TEXTURE_DX::GetImageLayout() { return g_textureLayout.Get(); }

// The order of the AddField calls matters as well as the offsets. The pixel decoder reads the
// width, height, bit depth and data size already stored in the live texture, and the mip decoder
// relies on the data size the pixel decoder leaves behind, which may have been reset to 0.
void TEXTURE_DX::BuildImageLayout(IMAGE_LAYOUT& layout) {
  using F = IMAGE_FIELDS<TEXTURE_DX>;
  layout.AddField(F::VTable(0));
  layout.AddField(F::Value<&TEXTURE_DX::m_uploadState>(4));
  layout.AddField(F::Value<&TEXTURE_DX::m_pendingFormatCheck>(5));
  layout.AddField(F::Value<&TEXTURE_DX::m_uncompressed>(6));
  layout.AddField(F::Value<&TEXTURE_DX::m_pixelFormat>(8));
  layout.AddField(F::Value<&TEXTURE_DX::m_version>(12));
  layout.AddField(F::Value<&TEXTURE_DX::m_width>(16));
  layout.AddField(F::Value<&TEXTURE_DX::m_height>(20));
  layout.AddField(F::Value<&TEXTURE_DX::m_bitsPerPixel>(24));
  layout.AddField(F::Value<&TEXTURE_DX::m_flags>(28));
  layout.AddField(F::Value<&TEXTURE_DX::m_dataSize>(32));
  // The pixels: read after the sizes, which they are checked against.
  layout.AddField(IMAGE_FIELD{
      PIXELS_OFFSET, 4, IMAGE_FIELD_KIND::POINTER,
      [](void* live, const uint8_t* source, uint32_t, IMAGE_DECODE_CONTEXT* context) {
        auto* texture = static_cast<TEXTURE_DX*>(live);
        // A slot of 0 stands for no block, which is what the encoder below writes for a texture
        // without pixels.
        const uint32_t stored = TextureReadSlot(source);
        const uint32_t size = texture->m_dataSize;
        // The old buffer goes before any early return, so a refused image leaves a null pointer
        // and not the previous pixels. It must be null or come from new[].
        delete[] texture->m_pixels;
        texture->m_pixels = nullptr;
        if (texture->m_width < 0 || texture->m_height < 0 || texture->m_width > kLargestImageSide ||
            texture->m_height > kLargestImageSide || texture->m_bitsPerPixel < 0) {
          LogWarning("Texture image: %d x %d pixels of %d bits make no sense; the texture is left empty",
                     texture->m_width, texture->m_height, texture->m_bitsPerPixel);
          // All the sizes are cleared together, so nothing later computes with a refused width,
          // height or depth.
          texture->m_width = texture->m_height = texture->m_bitsPerPixel = 0;
          texture->m_dataSize = 0;
          return;
        }
        // The block is asked for with the full data size, so the copy below reads no more than was
        // resolved.
        const uint8_t* bytes = stored != 0 && size != 0 && context != nullptr ? context->ResolveBlock(stored, size)
                                                                              : nullptr;
        if (bytes == nullptr) {
          if (size != 0) LogWarning("Texture image: its %u bytes of pixels are missing; the texture is left empty", size);
          // Keeps the size in step with the null pointer. It also makes every mip level compute to
          // 0 bytes, so the mip decoder will not look for level blocks.
          texture->m_dataSize = 0;
          return;
        }
        // The texture gets its own copy and does not depend on the image's memory afterwards.
        texture->m_pixels = new uint8_t[size];
        std::memcpy(texture->m_pixels, bytes, size);
      },
      [](const void* live, uint8_t* destination, uint32_t, IMAGE_ENCODE_CONTEXT* context) {
        const auto* texture = static_cast<const TEXTURE_DX*>(live);
        // Both stay 0 when there is nothing to encode. Only the first is stored, as m_dataSize
        // already gives the length.
        uint32_t first = 0, end = 0;
        if (texture->m_pixels != nullptr && texture->m_dataSize != 0 && context != nullptr)
          context->EncodeBlock(texture->m_pixels, texture->m_dataSize, first, end);
        std::memcpy(destination, &first, 4);
      }});
  layout.AddField(F::Value<&TEXTURE_DX::m_deviceBytesPerPixel>(76));
  layout.AddField(F::Value<&TEXTURE_DX::m_deviceFormat>(84));
  layout.AddField(F::Value<&TEXTURE_DX::m_alpha>(88));
  // The listed byte is written as the texture stands and never read: a
  // texture joins the live list when it is activated.
  layout.AddField(IMAGE_FIELD{89, 1, IMAGE_FIELD_KIND::VALUE, nullptr,
                              [](const void* live, uint8_t* destination, uint32_t, IMAGE_ENCODE_CONTEXT*) {
                                *destination = static_cast<const TEXTURE_DX*>(live)->m_listed;
                              }});
  layout.AddField(IMAGE_FIELD{
      MIP_CHAIN_OFFSET, 12, IMAGE_FIELD_KIND::VECTOR,
      [](void* live, const uint8_t* source, uint32_t, IMAGE_DECODE_CONTEXT* context) {
        auto* texture = static_cast<TEXTURE_DX*>(live);
        // Cleared first, so each early return below leaves a texture without stored levels.
        texture->m_mipChain.clear();
        uint32_t count = 0;
        const uint8_t* slots = IMAGE_LAYOUT::ResolveVector(source, LevelSlotLayout(), count, context);
        if (slots == nullptr) return;
        if (count > kMostImageLevels) {
          LogWarning("Texture image: %u mip levels make no sense; the levels are dropped", count);
          return;
        }
        // The levels are gathered in a local chain and moved over only when complete; a missing
        // level therefore drops them all instead of leaving a chain with a gap.
        std::vector<std::vector<uint8_t>> chain(count);
        for (uint32_t k = 1; k <= count; ++k) {
          // Each level is a quarter of the one before: 65536 bytes of data give 16384 for level 1,
          // 4096 for level 2, 1 for level 8 and 0 from level 9 on.
          const uint32_t size = StoredLevelBytes(texture->m_dataSize, k);
          // An empty level keeps its place in the chain, so index k - 1 still means level k, and
          // its slot is not looked at.
          if (size == 0) continue;
          const uint32_t stored = TextureReadSlot(slots + 4 * (k - 1));
          const uint8_t* bytes = stored != 0 ? context->ResolveBlock(stored, size) : nullptr;
          if (bytes == nullptr) {
            LogWarning("Texture image: mip level %u (%u bytes) is missing; the levels are dropped", k, size);
            return;
          }
          chain[k - 1].assign(bytes, bytes + size);
        }
        texture->m_mipChain = std::move(chain);
      },
      [](const void* live, uint8_t* destination, uint32_t, IMAGE_ENCODE_CONTEXT* context) {
        const auto* texture = static_cast<const TEXTURE_DX*>(live);
        // With no chain the three words stay 0.
        uint32_t words[3] = {0, 0, 0};
        const auto& chain = texture->m_mipChain;
        if (!chain.empty() && context != nullptr) {
          // Each level as long as the image says it is.
          std::vector<uint32_t> slots(chain.size(), 0);
          for (size_t k = 1; k <= chain.size(); ++k) {
            std::vector<uint8_t> level = chain[k - 1];
            // Cuts a level that is too long and pads a short one with zeros, so the decoder, which
            // works out the same length from the data size, finds exactly that many bytes.
            level.resize(StoredLevelBytes(texture->m_dataSize, static_cast<uint32_t>(k)), 0);
            uint32_t end = 0;
            // An empty level keeps slot 0, which the decoder passes over because its computed size
            // is 0 too.
            if (!level.empty())
              context->EncodeBlock(level.data(), static_cast<uint32_t>(level.size()), slots[k - 1], end);
          }
          // The slots are written after the level blocks, since encoding those blocks is what
          // fills them in.
          context->EncodeSlotRange(slots.data(), static_cast<uint32_t>(slots.size()), words[0], words[1]);
          // The end is repeated as the third word, so the stored range has no spare room past its
          // last slot.
          words[2] = words[1];
        }
        std::memcpy(destination, words, sizeof(words));
      },
      &LevelSlotLayout()});
}

}  // namespace VYN::KCORE
