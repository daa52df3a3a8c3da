/*
 * Turns the bytes of a DDS file into a DDS_IMAGE: ReadDdsImage checks the header, picks the
 * formats from the four-character code and walks the mip levels behind the 128-byte header,
 * largest first. GetDdsLevelBytes gives the size of each level and so the offset of the next one.
 * Levels stored as DXT2 or DXT4 go through DecodeDxt on the way, and the formats are then changed
 * to match the decoded bytes. The functions keep no state between calls.
 */
#include "KernelCore/Sources/Display/DdsImage.h"

#include <algorithm>
#include <cstring>

#include "KernelCore/Sources/Display/TextureAbc.h"

namespace VYN::KCORE {

namespace {

uint32_t ReadLe32(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

constexpr uint32_t FourCc(char a, char b, char c, char d) {
  return static_cast<uint32_t>(a) | (static_cast<uint32_t>(b) << 8) | (static_cast<uint32_t>(c) << 16) |
         (static_cast<uint32_t>(d) << 24);
}

constexpr int32_t kMaxSide = 16384;

void ColourOf565(uint32_t v, uint8_t out[3]) {
  out[0] = ExpandBits(v, 5);          // blue
  out[1] = ExpandBits(v >> 5, 6);     // green
  out[2] = ExpandBits(v >> 11, 5);    // red
}

}  // namespace

uint32_t GetDdsLevelBytes(int32_t deviceFormat, int32_t width, int32_t height) {
  uint32_t w = static_cast<uint32_t>(std::max(1, width)), h = static_cast<uint32_t>(std::max(1, height));
  // Part blocks count as whole ones: 10 x 6 texels give 3 x 2 = 6 blocks, 48 bytes at 8 bytes a
  // block, and a 1 x 1 level still takes one block.
  uint32_t blocks = ((w + 3) / 4) * ((h + 3) / 4);
  if (deviceFormat == 17) return blocks * 8;
  if (deviceFormat >= 18 && deviceFormat <= 21) return blocks * 16;
  int32_t bytes = 4;
  TEXTURE_ABC::GetFormatInfo(deviceFormat, &bytes, nullptr);
  return w * h * static_cast<uint32_t>(bytes);
}

std::vector<uint8_t> DecodeDxt(const uint8_t* blocks, size_t size, int32_t width, int32_t height, int32_t variant) {
  int32_t w = std::max(1, width), h = std::max(1, height);
  std::vector<uint8_t> out(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
  size_t blockBytes = variant == 1 ? 8 : 16;
  int32_t across = (w + 3) / 4, down = (h + 3) / 4;
  for (int32_t by = 0; by < down; ++by) {
    for (int32_t bx = 0; bx < across; ++bx) {
      size_t at = (static_cast<size_t>(by) * static_cast<size_t>(across) + static_cast<size_t>(bx)) * blockBytes;
      // A short input ends the decoding here; the texels not reached keep the zeros that out was
      // filled with.
      if (at + blockBytes > size) return out;
      const uint8_t* block = blocks + at;
      const uint8_t* colour = variant == 1 ? block : block + 8;
      uint32_t c0 = ReadPixel16(colour), c1 = ReadPixel16(colour + 2);
      uint8_t palette[4][4];
      ColourOf565(c0, palette[0]);
      ColourOf565(c1, palette[1]);
      palette[0][3] = palette[1][3] = palette[2][3] = palette[3][3] = 255;
      // Only variant 1 has the three-colour form: when c0 <= c1, entry 2 is the plain average and
      // entry 3 is black with alpha 0. Storing the two end colours in the other order therefore
      // changes how the block decodes.
      bool fourColours = variant != 1 || c0 > c1;
      for (int c = 0; c < 3; ++c) {
        if (fourColours) {
          palette[2][c] = static_cast<uint8_t>((2 * palette[0][c] + palette[1][c]) / 3);
          palette[3][c] = static_cast<uint8_t>((palette[0][c] + 2 * palette[1][c]) / 3);
        } else {
          palette[2][c] = static_cast<uint8_t>((palette[0][c] + palette[1][c]) / 2);
          palette[3][c] = 0;
        }
      }
      if (!fourColours) palette[3][3] = 0;
      uint8_t alphas[8] = {};
      // With the first alpha above the second, the six entries between them step by sevenths: 210
      // and 0 give 180, 150, 120, 90, 60, 30. Otherwise four entries step by fifths and the last
      // two are fixed at 0 and 255.
      if (variant >= 4) {
        alphas[0] = block[0];
        alphas[1] = block[1];
        for (int i = 2; i < 8; ++i) {
          if (alphas[0] > alphas[1])
            alphas[i] = static_cast<uint8_t>(((8 - i) * alphas[0] + (i - 1) * alphas[1]) / 7);
          else if (i < 6)
            alphas[i] = static_cast<uint8_t>(((6 - i) * alphas[0] + (i - 1) * alphas[1]) / 5);
          else
            alphas[i] = i == 6 ? 0 : 255;
        }
      }
      uint32_t indices = ReadLe32(colour + 4);
      uint64_t alphaBits = 0;
      if (variant >= 4)
        for (int i = 0; i < 6; ++i) alphaBits |= uint64_t{block[2 + i]} << (8 * i);
      for (int32_t texel = 0; texel < 16; ++texel) {
        int32_t x = bx * 4 + texel % 4, y = by * 4 + texel / 4;
        // Blocks overhang a level whose sides are not multiples of 4; the surplus texels are
        // dropped.
        if (x >= w || y >= h) continue;
        uint8_t* pixel = &out[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
        const uint8_t* entry = palette[(indices >> (2 * texel)) & 3];
        memcpy(pixel, entry, 4);
        // Four bits a texel, low half of each byte first; times 17 spreads 0 to 15 over 0 to 255,
        // so 8 becomes 136.
        if (variant == 2 || variant == 3)
          pixel[3] = static_cast<uint8_t>(((block[texel / 2] >> (4 * (texel % 2))) & 0xF) * 17);
        else if (variant >= 4)
          pixel[3] = alphas[(alphaBits >> (3 * texel)) & 7];
      }
    }
  }
  return out;
}

int32_t ReadDdsImage(const uint8_t* data, size_t size, DDS_IMAGE* image) {
  *image = DDS_IMAGE{};
  if (data == nullptr || size < 128) return DDS_BAD_DATA;
  int32_t height = static_cast<int32_t>(ReadLe32(data + 12));
  int32_t width = static_cast<int32_t>(ReadLe32(data + 16));
  uint32_t levels = ReadLe32(data + 28);
  uint32_t fourCc = ReadLe32(data + 84);
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return DDS_BAD_DATA;
  if (levels == 0) levels = 1;
  // 15 levels reach from the largest side allowed, 16384, down to 1.
  levels = std::min<uint32_t>(levels, 15);
  int32_t decodeVariant = 0;
  switch (fourCc) {
    case 0: image->pixelFormat = 3, image->deviceFormat = 1; break;
    case FourCc('D', 'X', 'T', '1'):
    case 12: image->pixelFormat = 12, image->deviceFormat = 17; break;
    case FourCc('D', 'X', 'T', '2'):
    case 14: image->pixelFormat = 13, image->deviceFormat = 18, decodeVariant = 2; break;
    case FourCc('D', 'X', 'T', '3'): image->pixelFormat = 14, image->deviceFormat = 19; break;
    case FourCc('D', 'X', 'T', '4'):
    case 15: image->pixelFormat = 15, image->deviceFormat = 20, decodeVariant = 4; break;
    case FourCc('D', 'X', 'T', '5'): image->pixelFormat = 16, image->deviceFormat = 21; break;
    default: break;
  }
  size_t offset = 128;
  int32_t w = width, h = height;
  std::vector<std::vector<uint8_t>> stored;
  for (uint32_t level = 0; level < levels; ++level) {
    size_t bytes = GetDdsLevelBytes(image->deviceFormat, w, h);
    // The subtraction cannot wrap: offset starts at 128, size is at least that, and offset moves
    // on only by a count checked here.
    if (bytes > size - offset) return DDS_BAD_DATA;
    std::vector<uint8_t> level0(data + offset, data + offset + bytes);
    if (decodeVariant != 0) level0 = DecodeDxt(level0.data(), level0.size(), w, h, decodeVariant);
    stored.push_back(std::move(level0));
    offset += bytes;
    w = std::max(1, w / 2);
    h = std::max(1, h / 2);
  }
  // Changed only after the loop, because the level sizes above are those of the stored blocks.
  if (decodeVariant != 0) image->pixelFormat = 3, image->deviceFormat = 1;
  image->width = width;
  image->height = height;
  image->levelCount = levels;
  image->level0 = std::move(stored[0]);
  for (size_t i = 1; i < stored.size(); ++i) image->chain.push_back(std::move(stored[i]));
  image->chain.emplace_back(1, 0);
  return DDS_OK;
}

}  // namespace VYN::KCORE
