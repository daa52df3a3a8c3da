#pragma once
// DirectDraw Surface images: the header fields the texture loader uses and
// every mip level, read from the file's bytes. Levels of compressed formats
// are sized in whole 4 x 4 blocks. DXT2 and DXT4 (premultiplied forms the
// device table sends to A8R8G8B8) are decoded to ARGB8888 on load.
// Everything is checked against the bytes present: a short or malformed
// file is refused with a code, never read past.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace VYN::KCORE {

struct DDS_IMAGE {
  int32_t width = 0;
  int32_t height = 0;
  int32_t pixelFormat = -1;  // engine pixel format
  int32_t deviceFormat = 23;  // device format index
  uint32_t levelCount = 0;
  std::vector<uint8_t> level0;
  // Levels 1, 2, ... then one one-byte entry, so that the chain holds as
  // many entries as the file has levels.
  std::vector<std::vector<uint8_t>> chain;
};

constexpr int32_t DDS_OK = 0;
constexpr int32_t DDS_BAD_DATA = 4;  // header or levels not all present, or sides out of range

// Bytes of one level of a device format index.
uint32_t GetDdsLevelBytes(int32_t deviceFormat, int32_t width, int32_t height);
int32_t ReadDdsImage(const uint8_t* data, size_t size, DDS_IMAGE* image);
// Decodes DXT blocks (variant 1 to 5) of a level to B, G, R, A bytes.
std::vector<uint8_t> DecodeDxt(const uint8_t* blocks, size_t size, int32_t width, int32_t height, int32_t variant);

}  // namespace VYN::KCORE
