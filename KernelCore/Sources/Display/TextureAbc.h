#pragma once
// The device-independent part of a texture (size, engine pixel format,
// flags and the level-0 pixel buffer in system memory), and the two pixel
// format numberings with the per-format pack and unpack routines the engine
// converts pixels through.
//
// Engine pixel formats: 0 RGB565, 1 ARGB1555, 2 ARGB4444, 3 ARGB8888, 4 8
// bits raw, 5 8-bit indices + 256-colour palette, 6 and 11 4-bit indices +
// 16-colour palette, 7 RGB888, 8 console ARGB1555, 9 console BGR888, 10
// console ABGR8888, 12 to 16 DXT1 to DXT5, 17 luminance, 18 bump map.
// Device format index 0 to 22: the index of a surface format in
// GetDeviceFormat's table; pack and unpack are indexed by it.
//
// The tables are read-only after start-up; everything else here is main
// thread only.

#include <cstdint>

#include "KernelCore/Sources/Tools/VirtualObject.h"

namespace VYN::KCORE {

constexpr int32_t DEVICE_FORMAT_COUNT = 23;

// Packs 0-255 channels at the destination; true when the packed pixel is
// not opaque. Unpack reads them back.
using PIXEL_PACK = bool (*)(uint8_t* destination, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
using PIXEL_UNPACK = void (*)(const uint8_t* source, uint8_t* red, uint8_t* green, uint8_t* blue, uint8_t* alpha);

// The routines of a device format index; null for DXT formats, 15, 16 and
// indices out of range.
PIXEL_PACK GetPixelPack(int32_t deviceFormat);
PIXEL_UNPACK GetPixelUnpack(int32_t deviceFormat);
// The surface format (classic numbering) of a device format index; 0 for
// none or out of range.
uint32_t GetDeviceFormat(int32_t deviceFormat);
// The device format index of a surface format and its bytes per pixel and
// alpha flag; false for a surface format the engine does not know.
bool GetDeviceFormatOfSurface(uint32_t surfaceFormat, int32_t* deviceFormat, int32_t* bytesPerPixel, bool* hasAlpha);
// The device format index for an engine pixel format, and whether the
// texture counts as uncompressed (unchanged for luminance).
int32_t GetDeviceFormatOfPixelFormat(int32_t pixelFormat, bool* uncompressed);
// The engine's channel expansion (N bits to 8) and reduction (8 bits to N).
uint8_t ExpandBits(uint32_t value, int32_t bits);
uint8_t ReduceBits(uint8_t value, int32_t bits);
// 0.299 red + 0.587 green + 0.114 blue, just below whole results and
// truncated (white gives 254, black 0).
uint8_t Luminance(uint8_t red, uint8_t green, uint8_t blue);

// A 16-bit little-endian pixel.
inline uint32_t ReadPixel16(const uint8_t* p) { return p[0] | (uint32_t{p[1]} << 8); }
inline void WritePixel16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// Texture flags.
constexpr uint32_t TEXTURE_FLAG_MIPMAPPED = 0x1;
constexpr uint32_t TEXTURE_FLAG_CUBE = 0x2;
constexpr uint32_t TEXTURE_FLAG_REDUCIBLE = 0x4;

class TEXTURE_ABC : public VIRTUAL_OBJECT {
 public:
  TEXTURE_ABC();
  // Frees the pixel buffer.
  ~TEXTURE_ABC() override;
  TEXTURE_ABC(const TEXTURE_ABC&) = delete;
  TEXTURE_ABC& operator=(const TEXTURE_ABC&) = delete;

  virtual uint32_t GetDataSize() const { return m_dataSize; }
  virtual uint32_t GetMemorySize() const { return m_dataSize + 48; }

  // Each side up to the next power of two, limited to the device's largest
  // texture, and square when the device wants square textures.
  static void GetSurfaceSize(int32_t width, int32_t height, int32_t* surfaceWidth, int32_t* surfaceHeight);
  // Levels of a texture of this size: 1 unless mipmapped and levels were
  // asked; else floor(log2(longest side)) - 3 (a cube's width holds six
  // faces), limited to the request and to at least 1.
  int32_t GetMipLevelCount(int32_t width, int32_t height, int32_t requested, bool cube) const;
  // Bytes per pixel when stepping through a buffer of the device format,
  // and whether it carries alpha.
  static void GetFormatInfo(int32_t deviceFormat, int32_t* bytesPerPixel, bool* hasAlpha);

  int32_t GetWidth() const { return m_width; }
  int32_t GetHeight() const { return m_height; }
  int32_t GetPixelFormat() const { return m_pixelFormat; }
  int32_t GetBitsPerPixel() const { return m_bitsPerPixel; }
  uint32_t GetFlags() const { return m_flags; }
  void SetFlags(uint32_t flags) { m_flags = flags; }
  const uint8_t* GetPixels() const { return m_pixels; }
  // Takes ownership of a buffer from the engine heap (new[]).
  void SetPixels(uint8_t* pixels, uint32_t size, int32_t width, int32_t height, int32_t pixelFormat,
                 int32_t bitsPerPixel);

 protected:
  uint8_t m_uploadState = 1;
  uint8_t m_pendingFormatCheck = 0;
  uint8_t m_uncompressed = 0;
  int32_t m_pixelFormat = -1;
  int32_t m_version = 0;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_bitsPerPixel = 0;
  uint32_t m_flags = 0;
  uint32_t m_dataSize = 0;
  uint8_t* m_pixels = nullptr;
};

}  // namespace VYN::KCORE
