/*
 * Answers the size questions about surface formats: bytes per pixel, the pitch and rows of a
 * level, and the length of a mip chain. A level's bytes are pitch times rows, and block formats
 * count rows of 4x4 blocks in both.
 */
#include "Platform/Sources/Render/GraphicsDevice.h"

namespace VYN::PLATFORM {

uint32_t GetFormatBytesPerPixel(GFX_FORMAT format) {
  switch (format) {
    case GFX_FMT_A8R8G8B8:
    case GFX_FMT_X8R8G8B8:
    case GFX_FMT_D32:
    case GFX_FMT_D24S8:
    case GFX_FMT_D24X8:
    case GFX_FMT_D24X4S4: return 4;
    case GFX_FMT_R8G8B8: return 3;
    case GFX_FMT_R5G6B5:
    case GFX_FMT_X1R5G5B5:
    case GFX_FMT_A1R5G5B5:
    case GFX_FMT_A4R4G4B4:
    case GFX_FMT_A8R3G3B2:
    case GFX_FMT_X4R4G4B4:
    case GFX_FMT_A8L8:
    case GFX_FMT_D16:
    case GFX_FMT_V8U8:
    case GFX_FMT_INDEX16: return 2;
    case GFX_FMT_R3G3B2:
    case GFX_FMT_A8:
    case GFX_FMT_P8:
    case GFX_FMT_L8:
    case GFX_FMT_A4L4: return 1;
    default: return 0;
  }
}


bool IsBlockFormat(GFX_FORMAT format) {
  return format == GFX_FMT_DXT1 || format == GFX_FMT_DXT3 || format == GFX_FMT_DXT5;
}

uint32_t GetLevelPitch(GFX_FORMAT format, uint32_t width) {
  // Partial blocks round up: width 5 takes 2 blocks, 16 bytes for DXT1 and 32 for DXT3.
  if (IsBlockFormat(format)) return ((width + 3) / 4) * (format == GFX_FMT_DXT1 ? 8u : 16u);
  return width * GetFormatBytesPerPixel(format);
}

uint32_t GetLevelRows(GFX_FORMAT format, uint32_t height) { return IsBlockFormat(format) ? (height + 3) / 4 : height; }

uint32_t FullLevelCount(uint32_t width, uint32_t height, uint32_t requested) {
  uint32_t longest = width > height ? width : height;
  uint32_t levels = 1;
  // The longer side decides: 640 x 480 halves nine times to reach 1, so 10 levels.
  while (longest > 1) {
    longest >>= 1;
    ++levels;
  }
  return requested == 0 || requested > levels ? levels : requested;
}

}  // namespace VYN::PLATFORM
