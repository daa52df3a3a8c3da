/*
 * Rewrites raw pixel buffers from one channel order, bit width or palettised form to another.
 * Conversions that keep the pixel size work in place through the two swap helpers; those that
 * widen pixels or look up a palette fill a new[] buffer that passes to the caller. A palette is
 * expected directly after the index bytes in the texture routine, but comes as a separate table in
 * the TIM2 ones. No state is kept between calls, so a caller tells the two outcomes apart by
 * comparing the returned pointer with its own.
 */
#include "KernelCore/Sources/Display/PixelConversion.h"

#include "KernelCore/Sources/Display/TextureAbc.h"

#include <cstring>
#include <utility>

namespace VYN::KCORE {

namespace {


// Exchanges the 5-bit fields at bits 0-4 and 10-14.
uint32_t SwapRedBlue1555(uint32_t v) { return (v & 0x83E0u) | ((v & 0x1Fu) << 10) | ((v >> 10) & 0x1Fu); }

// Here count is in pixels and stride in bytes per pixel. Callers divide the byte size by the
// stride, so an incomplete pixel at the end stays untouched.
void SwapBytes02(uint8_t* pixels, uint32_t count, uint32_t stride) {
  for (uint32_t i = 0; i < count; ++i) std::swap(pixels[i * stride], pixels[i * stride + 2]);
}

// A console palette entry (alpha 128 opaque) as B, G, R, A bytes.
void WriteEntry(uint8_t* out, const uint8_t* entry) {
  out[0] = entry[2];
  out[1] = entry[1];
  out[2] = entry[0];
  // Doubling maps 64 to 128 and 127 to 254; from 128 up the result is held at 255, since doubling
  // would no longer fit a byte.
  out[3] = entry[3] >= 128 ? 255 : static_cast<uint8_t>(entry[3] * 2);
}

}  // namespace

int32_t GetFormatBitsPerPixel(int32_t format) {
  switch (format) {
    case 0:
    case 1:
    case 2:
    case 8: return 16;
    case 3:
    case 10: return 32;
    case 4:
    case 5: return 8;
    case 6:
    case 11: return 4;
    case 7:
    case 9:
    case 18: return 24;
    default: return 0;
  }
}

uint8_t* ConvertTexturePixels(uint8_t* pixels, uint32_t size, uint32_t* newSize, int32_t bitsPerPixel,
                              int32_t* newBitsPerPixel, int32_t format, int32_t* newFormat, bool keepPalettes) {
  if (pixels == nullptr || bitsPerPixel <= 0) return nullptr;
  // The three outputs are written only here, so every null return leaves them as the caller set
  // them.
  auto done = [&](uint8_t* result, uint32_t bytes, int32_t bits, int32_t to) {
    *newSize = bytes;
    *newBitsPerPixel = bits;
    *newFormat = to;
    return result;
  };
  switch (format) {
    case 0: {
      uint32_t count = size / 2;
      for (uint32_t i = 0; i < count; ++i) {
        uint32_t v = ReadPixel16(pixels + i * 2);
        uint32_t red = v >> 11, green = (v >> 6) & 0x1F, blue = v & 0x1F;
        // Red and blue change places, green loses its lowest bit and the top bit is set. Pure red
        // 0xF800 gives red 31 and becomes 0x801F.
        WritePixel16(pixels + i * 2, 0x8000u | (blue << 10) | (green << 5) | red);
      }
      return done(pixels, size, 16, 8);
    }
    case 1:
    case 8: {
      // The swap is its own inverse, so one loop serves both directions and only the reported
      // format differs.
      for (uint32_t i = 0; i < size / 2; ++i) WritePixel16(pixels + i * 2, SwapRedBlue1555(ReadPixel16(pixels + i * 2)));
      return done(pixels, size, 16, format == 1 ? 8 : 1);
    }
    case 2: {
      uint32_t count = size / 2;
      auto* out = new uint8_t[size_t{count} * 4];
      for (uint32_t i = 0; i < count; ++i) {
        uint32_t v = ReadPixel16(pixels + i * 2);
        // Multiplying by 17 spreads 0 to 15 evenly over 0 to 255: 8 becomes 136 and 15 becomes
        // 255.
        out[i * 4 + 0] = static_cast<uint8_t>(((v >> 8) & 0xF) * 17);
        out[i * 4 + 1] = static_cast<uint8_t>(((v >> 4) & 0xF) * 17);
        out[i * 4 + 2] = static_cast<uint8_t>((v & 0xF) * 17);
        out[i * 4 + 3] = static_cast<uint8_t>((v >> 12) * 17);
      }
      return done(out, count * 4, 32, 10);
    }
    case 3:
    case 10:
      SwapBytes02(pixels, size / 4, 4);
      return done(pixels, size, 32, format == 3 ? 10 : 3);
    case 7:
    case 9:
      SwapBytes02(pixels, size / 3, 3);
      return done(pixels, size, 24, format == 7 ? 9 : 7);
    case 5: {
      // The last 1024 bytes are the palette, 256 entries of 4 bytes; anything shorter cannot hold
      // it.
      if (size < 1024) return nullptr;
      uint32_t indices = size - 1024;
      uint8_t* palette = pixels + indices;
      if (keepPalettes) {
        // Only the palette is reordered. The indices, the size and the entries' alpha stay as they
        // are.
        SwapBytes02(palette, 256, 4);
        return done(pixels, size, bitsPerPixel, 5);
      }
      auto* out = new uint8_t[size_t{indices} * 4];
      for (uint32_t i = 0; i < indices; ++i) WriteEntry(out + i * 4, palette + pixels[i] * 4u);
      return done(out, indices * 4, 32, 3);
    }
    case 11: {
      if (size < 64) return nullptr;
      uint32_t bytes = size - 64;
      uint8_t* palette = pixels + bytes;
      if (keepPalettes) {
        SwapBytes02(palette, 16, 4);
        return done(pixels, size, bitsPerPixel, 11);
      }
      auto* out = new uint8_t[size_t{bytes} * 8];
      for (uint32_t i = 0; i < bytes; ++i) {
        // The low half of a byte is the left pixel: 0x21 yields entry 1, then entry 2.
        WriteEntry(out + i * 8, palette + (pixels[i] & 0xF) * 4u);
        WriteEntry(out + i * 8 + 4, palette + (pixels[i] >> 4) * 4u);
      }
      return done(out, bytes * 8, 32, 3);
    }
    case 6: {
      // The index bytes only: the palette that follows them is no pixel.
      if (size < 64) return nullptr;
      uint32_t bytes = size - 64;
      const uint8_t* palette = pixels + bytes;
      auto* out = new uint8_t[size_t{bytes} * 8];
      for (uint32_t i = 0; i < bytes * 2; ++i) {
        uint32_t index = i % 2 == 0 ? pixels[i / 2] & 0xF : pixels[i / 2] >> 4;
        const uint8_t* entry = palette + index * 4;
        out[i * 4 + 0] = entry[2];
        out[i * 4 + 1] = entry[1];
        out[i * 4 + 2] = entry[0];
        // The palette's own alpha is ignored in this format, so every pixel comes out opaque.
        out[i * 4 + 3] = 255;
      }
      return done(out, bytes * 8, 32, 3);
    }
    default:
      return nullptr;
  }
}

void ConvertTim2Pixels(uint8_t* pixels, uint32_t size, int32_t imageType, int32_t* format) {
  switch (imageType) {
    case 1:
      for (uint32_t i = 0; i < size / 2; ++i) WritePixel16(pixels + i * 2, SwapRedBlue1555(ReadPixel16(pixels + i * 2)));
      *format = 1;
      break;
    case 2:
      SwapBytes02(pixels, size / 3, 3);
      *format = 7;
      break;
    case 3:
      SwapBytes02(pixels, size / 4, 4);
      *format = 3;
      break;
    default:
      break;
  }
}

void ConvertTim2Palette(uint8_t* table, uint32_t tableBytes, int32_t entryBits, uint32_t entryCount) {
  uint32_t entryBytes = entryBits == 16 ? 2 : entryBits == 24 ? 3 : entryBits == 32 ? 4 : 0;
  if (entryBytes == 0) return;
  // Limits the count to whole entries: 100 bytes of 24-bit entries allow 33.
  if (entryCount > tableBytes / entryBytes) entryCount = tableBytes / entryBytes;
  if (entryBytes == 2) {
    for (uint32_t i = 0; i < entryCount; ++i) WritePixel16(table + i * 2, SwapRedBlue1555(ReadPixel16(table + i * 2)));
  } else {
    SwapBytes02(table, entryCount, entryBytes);
  }
}

uint8_t* ExpandTim2Indices(const uint8_t* indices, uint32_t imageBytes, bool fourBit, const uint8_t* table,
                           uint32_t tableBytes, int32_t entryBits, uint32_t* outSize, int32_t* format) {
  uint32_t entryBytes = entryBits == 16 ? 2 : entryBits == 24 ? 3 : 4;
  uint32_t entries = tableBytes / entryBytes;
  uint32_t pixels = fourBit ? imageBytes * 2 : imageBytes;
  auto* out = new uint8_t[size_t{pixels} * entryBytes];
  for (uint32_t i = 0; i < pixels; ++i) {
    uint32_t index = fourBit ? (i % 2 == 0 ? indices[i / 2] & 0xF : indices[i / 2] >> 4) : indices[i];
    // Checked for each pixel before the copy; on failure the partial buffer is freed and both
    // outputs stay unwritten.
    if (index >= entries) {
      delete[] out;
      return nullptr;
    }
    // Entries are copied unchanged, so any channel swap of the table has to be done before this
    // call.
    memcpy(out + size_t{i} * entryBytes, table + size_t{index} * entryBytes, entryBytes);
  }
  *outSize = pixels * entryBytes;
  *format = entryBytes == 2 ? 1 : entryBytes == 3 ? 7 : 3;
  return out;
}

}  // namespace VYN::KCORE
