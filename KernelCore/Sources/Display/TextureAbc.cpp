/*
 * Converts single pixels between packed memory layouts and four 8-bit channels, and keeps the
 * size, format and pixel buffer that a device texture builds on. A caller turns an engine pixel
 * format into a device format index, takes the unpack routine of the source index and the pack
 * routine of the target index, and runs the pair pixel by pixel with the byte steps GetFormatInfo
 * gives. Channels narrower than 8 bits go through lookup tables built once, at the first
 * conversion or the first texture, whichever comes first. Surface size and mip count are worked
 * out here too, from the device limits when a render context exists.
 */
#include "KernelCore/Sources/Display/TextureAbc.h"

#include "KernelCore/Sources/Display/RenderManager.h"

namespace VYN::KCORE {

namespace {

// Expansion tables of 2 to 6 bits and reduction tables of 256 entries,
// filled once.
struct CONVERSION_TABLES {
  // The first index is the bit count itself, so row 0 goes unused and a row of n bits fills its
  // first 2^n entries.
  uint8_t expand[7][64];
  uint8_t reduce[7][256];
  CONVERSION_TABLES() {
    for (int32_t bits = 1; bits <= 6; ++bits) {
      uint32_t top = (1u << bits) - 1;
      // Scaling by 255 / top makes the highest value exactly 255. With 5 bits, 16 becomes 255 * 16
      // / 31 = 131, one less than bit replication would give.
      for (uint32_t v = 0; v <= top; ++v) expand[bits][v] = static_cast<uint8_t>(255 * v / top);
      // Truncates, so only 255 reaches the top value: with 5 bits, 254 gives 30. A round trip can
      // therefore lose a step: 16 expands to 131, and 131 * 31 / 255 reduces to 15.
      for (uint32_t c = 0; c < 256; ++c) reduce[bits][c] = static_cast<uint8_t>(c * top / 255);
    }
  }
};

// A function-local static is built once, at the first call, so a conversion works even before a
// texture has been constructed.
const CONVERSION_TABLES& Tables() {
  static const CONVERSION_TABLES tables;
  return tables;
}

// The mask drops the higher bits, so callers pass the shifted pixel as it is: v >> 5 with 6 bits
// picks out green though red still sits above it. Bits must be 1 to 6; ExpandBits checks that for
// outside callers.
uint8_t X(uint32_t value, int32_t bits) { return Tables().expand[bits][value & ((1u << bits) - 1)]; }
uint8_t R(uint8_t value, int32_t bits) { return Tables().reduce[bits][value]; }


// ---- pack ----
bool PackR8G8B8(uint8_t* d, uint8_t r, uint8_t g, uint8_t b, uint8_t) {
  // The bytes run blue, green, red, which is 0xRRGGBB stored little-endian.
  d[0] = b, d[1] = g, d[2] = r;
  return false;
}
bool PackA8R8G8B8(uint8_t* d, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  d[0] = b, d[1] = g, d[2] = r, d[3] = a;
  return a != 255;
}
// The fourth byte is written as 0 so that no stale memory stays in the pixel. The table pairs this
// with UnpackR8G8B8, which ignores that byte and reports alpha 255.
bool PackX8R8G8B8(uint8_t* d, uint8_t r, uint8_t g, uint8_t b, uint8_t) {
  d[0] = b, d[1] = g, d[2] = r, d[3] = 0;
  return false;
}
bool PackR5G6B5(uint8_t* d, uint8_t r, uint8_t g, uint8_t b, uint8_t) {
  WritePixel16(d, (uint32_t{R(r, 5)} << 11) | (uint32_t{R(g, 6)} << 5) | R(b, 5));
  return false;
}
bool PackX1R5G5B5(uint8_t* d, uint8_t r, uint8_t g, uint8_t b, uint8_t) {
  WritePixel16(d, (uint32_t{R(r, 5)} << 10) | (uint32_t{R(g, 5)} << 5) | R(b, 5));
  return false;
}
// One alpha bit: anything but 0 sets it, so alpha 1 is stored as opaque. The result follows the
// stored bit, not the 8-bit input.
bool PackA1R5G5B5(uint8_t* d, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  WritePixel16(d, (a != 0 ? 0x8000u : 0u) | (uint32_t{R(r, 5)} << 10) | (uint32_t{R(g, 5)} << 5) | R(b, 5));
  return a == 0;
}
bool PackA4R4G4B4(uint8_t* d, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  WritePixel16(d, (uint32_t{R(a, 4)} << 12) | (uint32_t{R(r, 4)} << 8) | (uint32_t{R(g, 4)} << 4) | R(b, 4));
  // Tests the reduced alpha, since that is what the pixel holds: 254 reduces to 14 and counts as
  // not opaque, and only 255 gives 15.
  return R(a, 4) != 15;
}
// Red takes the top three bits, green the next three and blue the low two. White gives 224 + 28 +
// 3 = 255.
uint8_t R3G3B2(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint8_t>((R(r, 3) << 5) | (R(g, 3) << 2) | R(b, 2));
}
bool PackR3G3B2(uint8_t* d, uint8_t r, uint8_t g, uint8_t b, uint8_t) {
  d[0] = R3G3B2(r, g, b);
  return false;
}
bool PackA8(uint8_t* d, uint8_t, uint8_t, uint8_t, uint8_t a) {
  d[0] = a;
  return a != 255;
}
bool PackA8R3G3B2(uint8_t* d, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  // Stored little-endian, so alpha lands in byte 1 and the colour in byte 0, where UnpackA8R3G3B2
  // looks for them.
  WritePixel16(d, (uint32_t{a} << 8) | R3G3B2(r, g, b));
  return a != 255;
}
bool PackX4R4G4B4(uint8_t* d, uint8_t r, uint8_t g, uint8_t b, uint8_t) {
  WritePixel16(d, (uint32_t{R(r, 4)} << 8) | (uint32_t{R(g, 4)} << 4) | R(b, 4));
  return false;
}
bool PackL8(uint8_t* d, uint8_t r, uint8_t g, uint8_t b, uint8_t) {
  d[0] = Luminance(r, g, b);
  return false;
}
bool PackA8L8(uint8_t* d, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  d[0] = Luminance(r, g, b), d[1] = a;
  return a != 255;
}
bool PackA4L4(uint8_t* d, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  // Keeps the top nibbles instead of using the reduction table. Unpacking multiplies a nibble by
  // 17, so alpha 0x80 comes back as 136, and white, with luminance 254, comes back as 255.
  d[0] = static_cast<uint8_t>((a & 0xF0) | (Luminance(r, g, b) >> 4));
  return (a & 0xF0) != 0xF0;
}
bool PackP8(uint8_t* d, uint8_t, uint8_t, uint8_t, uint8_t a) {
  d[0] = a;  // a palette index travels in the alpha channel
  return a != 255;
}
bool PackV8U8(uint8_t* d, uint8_t r, uint8_t g, uint8_t, uint8_t) {
  d[0] = r, d[1] = g;
  return false;
}

// ---- unpack ----
void UnpackR8G8B8(const uint8_t* s, uint8_t* r, uint8_t* g, uint8_t* b, uint8_t* a) {
  *r = s[2], *g = s[1], *b = s[0], *a = 255;
}
void UnpackA8R8G8B8(const uint8_t* s, uint8_t* r, uint8_t* g, uint8_t* b, uint8_t* a) {
  *r = s[2], *g = s[1], *b = s[0], *a = s[3];
}
void UnpackR5G6B5(const uint8_t* s, uint8_t* r, uint8_t* g, uint8_t* b, uint8_t* a) {
  uint32_t v = ReadPixel16(s);
  *r = X(v >> 11, 5), *g = X(v >> 5, 6), *b = X(v, 5), *a = 255;
}
void UnpackX1R5G5B5(const uint8_t* s, uint8_t* r, uint8_t* g, uint8_t* b, uint8_t* a) {
  uint32_t v = ReadPixel16(s);
  *r = X(v >> 10, 5), *g = X(v >> 5, 5), *b = X(v, 5), *a = 255;
}
void UnpackA1R5G5B5(const uint8_t* s, uint8_t* r, uint8_t* g, uint8_t* b, uint8_t* a) {
  // Sets alpha to 255 as well, so the real alpha bit has to be written after this call.
  UnpackX1R5G5B5(s, r, g, b, a);
  *a = (ReadPixel16(s) & 0x8000) != 0 ? 255 : 0;
}
void UnpackA4R4G4B4(const uint8_t* s, uint8_t* r, uint8_t* g, uint8_t* b, uint8_t* a) {
  uint32_t v = ReadPixel16(s);
  *a = X(v >> 12, 4), *r = X(v >> 8, 4), *g = X(v >> 4, 4), *b = X(v, 4);
}
// Two bits of blue give just 0, 85, 170 and 255.
void UnpackR3G3B2Byte(uint8_t v, uint8_t* r, uint8_t* g, uint8_t* b) { *r = X(v >> 5, 3), *g = X(v >> 2, 3), *b = X(v, 2); }
void UnpackR3G3B2(const uint8_t* s, uint8_t* r, uint8_t* g, uint8_t* b, uint8_t* a) {
  UnpackR3G3B2Byte(s[0], r, g, b);
  *a = 255;
}
// The format stores no colour, so it reads back as black.
void UnpackA8(const uint8_t* s, uint8_t* r, uint8_t* g, uint8_t* b, uint8_t* a) { *r = *g = *b = 0, *a = s[0]; }
void UnpackA8R3G3B2(const uint8_t* s, uint8_t* r, uint8_t* g, uint8_t* b, uint8_t* a) {
  UnpackR3G3B2Byte(s[0], r, g, b);
  *a = s[1];
}
void UnpackX4R4G4B4(const uint8_t* s, uint8_t* r, uint8_t* g, uint8_t* b, uint8_t* a) {
  uint32_t v = ReadPixel16(s);
  *r = X(v >> 8, 4), *g = X(v >> 4, 4), *b = X(v, 4), *a = 255;
}
void UnpackL8(const uint8_t* s, uint8_t* r, uint8_t* g, uint8_t* b, uint8_t* a) { *r = *g = *b = s[0], *a = 255; }
void UnpackA8L8(const uint8_t* s, uint8_t* r, uint8_t* g, uint8_t* b, uint8_t* a) { *r = *g = *b = s[0], *a = s[1]; }
void UnpackA4L4(const uint8_t* s, uint8_t* r, uint8_t* g, uint8_t* b, uint8_t* a) {
  *r = *g = *b = X(s[0], 4), *a = X(s[0] >> 4, 4);
}
// Copies the index into all four channels, so PackP8 gets it back from alpha without a palette.
void UnpackP8(const uint8_t* s, uint8_t* r, uint8_t* g, uint8_t* b, uint8_t* a) { *r = *g = *b = *a = s[0]; }

struct FORMAT_ENTRY {
  uint32_t surface;
  PIXEL_PACK pack;
  PIXEL_UNPACK unpack;
  // The step from one pixel to the next for the routines of this row; it can be wider than what
  // pack writes.
  int32_t bytesPerPixel;
  bool alpha;
};

// By device format index. V8U8 steps three bytes as its bump source does:
// its pack writes two of them, its unpack reads them in R8G8B8 order.
const FORMAT_ENTRY kFormats[DEVICE_FORMAT_COUNT] = {
    {20, PackR8G8B8, UnpackR8G8B8, 3, false},
    {21, PackA8R8G8B8, UnpackA8R8G8B8, 4, true},
    {22, PackX8R8G8B8, UnpackR8G8B8, 4, false},
    {23, PackR5G6B5, UnpackR5G6B5, 2, false},
    {24, PackX1R5G5B5, UnpackX1R5G5B5, 2, false},
    {25, PackA1R5G5B5, UnpackA1R5G5B5, 2, true},
    {26, PackA4R4G4B4, UnpackA4R4G4B4, 2, true},
    {27, PackR3G3B2, UnpackR3G3B2, 1, false},
    {28, PackA8, UnpackA8, 1, true},
    {29, PackA8R3G3B2, UnpackA8R3G3B2, 2, true},
    {30, PackX4R4G4B4, UnpackX4R4G4B4, 2, false},
    {50, PackL8, UnpackL8, 1, false},
    {51, PackA8L8, UnpackA8L8, 2, true},
    {52, PackA4L4, UnpackA4L4, 1, true},
    {41, PackP8, UnpackP8, 4, true},
    {0, nullptr, nullptr, 4, true},
    {0, nullptr, nullptr, 4, true},
    {0x31545844, nullptr, nullptr, 1, false},  // DXT1
    {0x32545844, nullptr, nullptr, 4, true},
    {0x33545844, nullptr, nullptr, 1, true},
    {0x34545844, nullptr, nullptr, 4, true},
    {0x35545844, nullptr, nullptr, 1, true},
    {60, PackV8U8, UnpackR8G8B8, 3, false},
};

bool InRange(int32_t deviceFormat) { return deviceFormat >= 0 && deviceFormat < DEVICE_FORMAT_COUNT; }

// The smallest power of two not below value: 300 gives 512, 256 stays 256, and 0 or a negative
// value gives 1. The stop at 2^30 keeps the shift from overflowing a signed int.
int32_t NextPowerOfTwo(int32_t value) {
  int32_t size = 1;
  while (size < value && size < (1 << 30)) size <<= 1;
  return size;
}

}  // namespace

// A width outside 1 to 6 would index past the tables. Expansion then gives 0, while reduction
// returns the value unchanged, so reducing to 8 bits changes nothing.
uint8_t ExpandBits(uint32_t value, int32_t bits) { return bits >= 1 && bits <= 6 ? X(value, bits) : 0; }
uint8_t ReduceBits(uint8_t value, int32_t bits) { return bits >= 1 && bits <= 6 ? R(value, bits) : value; }

uint8_t Luminance(uint8_t red, uint8_t green, uint8_t blue) {
  // The weights are doubles (each a little off its decimal value); the
  // products and their sum are kept in extended precision, so that a sum
  // that is a whole number in decimals can land just below it and truncate
  // one lower (white gives 254). Plain double rounding would hide that.
  static constexpr double kRed = 0.299, kGreen = 0.587, kBlue = 0.114;
  const long double sum = static_cast<long double>(kRed) * red + static_cast<long double>(kGreen) * green +
                          static_cast<long double>(kBlue) * blue;
  // The weights add up to 1, so the sum stays within 0 to 255 and the cast cannot overflow.
  return static_cast<uint8_t>(sum);
}

PIXEL_PACK GetPixelPack(int32_t deviceFormat) { return InRange(deviceFormat) ? kFormats[deviceFormat].pack : nullptr; }
PIXEL_UNPACK GetPixelUnpack(int32_t deviceFormat) {
  return InRange(deviceFormat) ? kFormats[deviceFormat].unpack : nullptr;
}
uint32_t GetDeviceFormat(int32_t deviceFormat) { return InRange(deviceFormat) ? kFormats[deviceFormat].surface : 0; }

bool GetDeviceFormatOfSurface(uint32_t surfaceFormat, int32_t* deviceFormat, int32_t* bytesPerPixel, bool* hasAlpha) {
  // Kept apart from kFormats because the sizes here are those of the device surface: surface 60
  // takes two bytes, while kFormats steps its source by three. The P8, DXT2 and DXT4 surfaces are
  // left out, so they are reported as unknown and the outputs stay untouched.
  static const struct {
    uint32_t surface;
    int32_t index, bytes;
    bool alpha;
  } kSurfaces[] = {{20, 0, 3, false},  {21, 1, 4, true},   {22, 2, 4, false},  {23, 3, 2, false},
                   {24, 4, 2, false},  {25, 5, 2, true},   {26, 6, 2, true},   {27, 7, 1, false},
                   {28, 8, 1, true},   {29, 9, 2, true},   {30, 10, 2, false}, {50, 11, 1, false},
                   {51, 12, 2, true},  {52, 13, 1, true},  {60, 22, 2, false}, {0x31545844, 17, 1, false},
                   {0x33545844, 19, 1, true}, {0x35545844, 21, 1, true}};
  for (const auto& entry : kSurfaces) {
    if (entry.surface != surfaceFormat) continue;
    if (deviceFormat != nullptr) *deviceFormat = entry.index;
    if (bytesPerPixel != nullptr) *bytesPerPixel = entry.bytes;
    if (hasAlpha != nullptr) *hasAlpha = entry.alpha;
    return true;
  }
  return false;
}

// Formats without a case, 3 and -1 among them, give index 1 and count as uncompressed. Formats 5
// and 6 give 14 and 16, which SelectDeviceFormat refuses. Because 17 returns before the flag is
// written, a caller must set its flag variable beforehand.
int32_t GetDeviceFormatOfPixelFormat(int32_t pixelFormat, bool* uncompressed) {
  int32_t index = 1;
  bool flat = true;
  switch (pixelFormat) {
    case 0: index = 3; break;
    case 1:
    case 8: index = 5; break;
    case 2: index = 6; break;
    case 5: index = 14; break;
    case 6: index = 16; break;
    case 7:
    case 9: index = 0; break;
    case 12: index = 17, flat = false; break;
    case 14: index = 19, flat = false; break;
    case 16: index = 21, flat = false; break;
    case 17: return 11;  // leaves the flag as it is
    case 18: index = 22; break;
    default: break;
  }
  if (uncompressed != nullptr) *uncompressed = flat;
  return index;
}

TEXTURE_ABC::TEXTURE_ABC() { Tables(); }

TEXTURE_ABC::~TEXTURE_ABC() { delete[] m_pixels; }

void TEXTURE_ABC::SetPixels(uint8_t* pixels, uint32_t size, int32_t width, int32_t height, int32_t pixelFormat,
                            int32_t bitsPerPixel) {
  // Passing the current buffer again is allowed and just updates its description. Without the
  // comparison it would be freed and then kept.
  if (pixels != m_pixels) delete[] m_pixels;
  m_pixels = pixels;
  // Uploads and conversions read up to this many bytes, so size must not exceed what was
  // allocated.
  m_dataSize = size;
  m_width = width;
  m_height = height;
  m_pixelFormat = pixelFormat;
  m_bitsPerPixel = bitsPerPixel;
}

void TEXTURE_ABC::GetSurfaceSize(int32_t width, int32_t height, int32_t* surfaceWidth, int32_t* surfaceHeight) {
  int32_t w = NextPowerOfTwo(width), h = NextPowerOfTwo(height);
  // These limits stand when no render context exists yet.
  uint32_t maxWidth = 1u << 16, maxHeight = 1u << 16;
  bool squareOnly = false;
  if (RENDER_MANAGER::IsCreated() && RENDER_MANAGER::Instance()->GetRenderContext() != nullptr)
    RENDER_MANAGER::Instance()->GetRenderContext()->GetTextureLimits(&maxWidth, &maxHeight, &squareOnly);
  if (static_cast<uint32_t>(w) > maxWidth) w = static_cast<int32_t>(maxWidth);
  if (static_cast<uint32_t>(h) > maxHeight) h = static_cast<int32_t>(maxHeight);
  // Comes after the limits, so the larger limited side wins: 300 x 200 becomes 512 x 256, and 512
  // x 512 on a device that wants squares.
  if (squareOnly) w = h = w > h ? w : h;
  if (surfaceWidth != nullptr) *surfaceWidth = w;
  if (surfaceHeight != nullptr) *surfaceHeight = h;
}

int32_t TEXTURE_ABC::GetMipLevelCount(int32_t width, int32_t height, int32_t requested, bool cube) const {
  // The flag has to be set before this is asked, or the answer is 1 whatever the size.
  if (requested <= 0 || (m_flags & TEXTURE_FLAG_MIPMAPPED) == 0) return 1;
  if (cube) width /= 6;
  int32_t longest = width > height ? width : height;
  int32_t log2 = 0;
  while (longest > 1) {
    longest >>= 1;
    ++log2;
  }
  // Ends the chain while the longest side is still 16 to 31 pixels: 256 x 128 has log2 8 and gets
  // 5 levels, with longest sides 256, 128, 64, 32 and 16.
  int32_t levels = log2 - 3;
  if (levels > requested) levels = requested;
  return levels < 1 ? 1 : levels;
}

void TEXTURE_ABC::GetFormatInfo(int32_t deviceFormat, int32_t* bytesPerPixel, bool* hasAlpha) {
  // An index out of range is treated as four bytes with alpha, the same as index 1.
  int32_t bytes = 4;
  bool alpha = true;
  if (InRange(deviceFormat)) {
    bytes = kFormats[deviceFormat].bytesPerPixel;
    alpha = kFormats[deviceFormat].alpha;
  }
  if (bytesPerPixel != nullptr) *bytesPerPixel = bytes;
  if (hasAlpha != nullptr) *hasAlpha = alpha;
}

}  // namespace VYN::KCORE
