/*
 * Turns a Targa file held in memory into pixels of an engine format, or into indices followed by a
 * palette. ReadTgaImage checks the header, settles the wanted format and passes a cursor over the
 * bytes to the colour-mapped or the true-colour reader. The reader may change the format it was
 * given, so the value that comes back is the one that describes the pixels. Rows are put in
 * top-first order last, when that format is known. Only the uncompressed image types 1 and 2 are
 * read.
 */
#include "KernelCore/Sources/Display/TargaImage.h"

#include <algorithm>
#include <cstring>

#include "KernelCore/Sources/Display/Palettes.h"
#include "KernelCore/Sources/Display/PixelConversion.h"
#include "KernelCore/Sources/Display/TextureAbc.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCORE {

namespace {

const char kProgressText[] = "EXPORTING TEXTURE";

// Bytes of one output pixel of a direct engine format (0, 1, 2, 3 and 7);
// 0 for the others.
int32_t DirectBytes(int32_t format) {
  return (format >= 0 && format <= 3) || format == 7 ? GetFormatBitsPerPixel(format) / 8 : 0;
}

// The palette source kind of a pixel depth (16, 24 or 32 bits); 0 for none.
int32_t KindOfDepth(int32_t depth) { return depth == 16 ? 1 : depth == 24 ? 7 : depth == 32 ? 3 : 0; }
// The engine format a depth stands for when kept as it is.
int32_t OwnFormatOfDepth(int32_t depth) { return depth == 16 ? 1 : depth == 24 ? 7 : 3; }

const char* TgaFormatName(int32_t format) {
  switch (format) {
    case 0: return "RGB565";
    case 1: return "ARGB1555";
    case 2: return "ARGB4444";
    case 3: return "ARGB8888";
    default: return "RGB888";
  }
}

// One pixel of a depth (16: ARGB1555; 24: B, G, R; 32: B, G, R, A) in a
// direct engine format. Channel widths change by truncation.
void ConvertTgaPixel(const uint8_t* source, int32_t depth, int32_t format, uint8_t* out) {
  uint32_t red = 0, green = 0, blue = 0, alpha = 0;
  if (depth == 16) {
    const uint32_t v = ReadPixel16(source);
    const uint32_t r5 = (v >> 10) & 0x1F, g5 = (v >> 5) & 0x1F, b5 = v & 0x1F;
    const bool opaque = (v & 0x8000) != 0;
    switch (format) {
      // Green grows from 5 to 6 bits by doubling, so its full value 31 becomes 62 of 63.
      case 0: WritePixel16(out, (r5 << 11) | ((g5 * 2) << 5) | b5); return;
      case 1: WritePixel16(out, v); return;
      case 2: WritePixel16(out, (opaque ? 0xF000u : 0u) | ((r5 / 2) << 8) | ((g5 / 2) << 4) | (b5 / 2)); return;
      // Formats 3 and 7 leave the switch to be written as bytes below. Multiplying by 8 takes full
      // intensity 31 to 248, while alpha is either 0 or 255.
      default: red = r5 * 8, green = g5 * 8, blue = b5 * 8, alpha = opaque ? 255 : 0; break;
    }
  } else {
    blue = source[0], green = source[1], red = source[2];
    alpha = depth == 32 ? source[3] : 255;
    switch (format) {
      case 0: WritePixel16(out, ((red / 8) << 11) | ((green / 4) << 5) | (blue / 8)); return;
      case 1: {
        // Alpha is cut to one bit at the half: 127 gives a clear bit, 128 a set one.
        const uint32_t bit = depth == 24 || alpha >= 128 ? 0x8000u : 0u;
        WritePixel16(out, bit | ((red / 8) << 10) | ((green / 8) << 5) | (blue / 8));
        return;
      }
      case 2: {
        const uint32_t a4 = depth == 24 ? 15 : alpha / 16;
        WritePixel16(out, (a4 << 12) | ((red / 16) << 8) | ((green / 16) << 4) | (blue / 16));
        return;
      }
      default: break;
    }
  }
  // Bytes go out as blue, green, red and, for format 3 only, alpha, so out needs 4 bytes there and
  // 3 for format 7.
  out[0] = static_cast<uint8_t>(blue);
  out[1] = static_cast<uint8_t>(green);
  out[2] = static_cast<uint8_t>(red);
  if (format == 3) out[3] = static_cast<uint8_t>(alpha);
}

// Whether pixels of this width may be kept two to a byte: rows of an odd
// width would share a byte, which the row order cannot keep apart.
bool FourBitFits(int32_t width) { return width % 2 == 0; }

// Indices and palette of pixels of a source kind whose colours are listed:
// format 11 for 16 colours or fewer (when the width allows it), else 5.
void WritePalettised(const uint8_t* pixels, int32_t width, int32_t height, int32_t kind, const COLOR_LIST& colors,
                     std::vector<uint8_t>* out, int32_t* format) {
  const size_t count = size_t(width) * size_t(height);
  *format = colors.size() <= 16 && FourBitFits(width) ? 11 : 5;
  // The palette directly follows the indices. An image of 8 x 4 pixels with 10 colours takes 32 /
  // 2 = 16 index bytes and 16 x 4 = 64 palette bytes; with 40 colours it takes 32 and 256 x 4 =
  // 1024.
  const size_t indexBytes = *format == 11 ? count / 2 : count;
  const size_t paletteBytes = std::max<size_t>(colors.size(), *format == 5 ? 256 : 16) * 4;
  out->assign(indexBytes + paletteBytes, 0);
  IndexPixelsByPalette(pixels, width, height, kind, colors, out->data(), *format);
  WritePalette(out->data() + indexBytes, *format, colors);
}

}  // namespace

bool ParseTgaHeader(const uint8_t* data, size_t size, TGA_HEADER* header) {
  if (data == nullptr || size < TGA_HEADER_SIZE) return false;
  header->idLength = data[0];
  header->imageType = data[2];
  header->mapLength = static_cast<uint16_t>(ReadPixel16(data + 5));
  header->mapEntrySize = data[7];
  // Read as signed 16-bit values, so a stored 40000 becomes -25536, which ReadTgaImage refuses
  // along with the other sizes below 1.
  header->width = static_cast<int16_t>(ReadPixel16(data + 12));
  header->height = static_cast<int16_t>(ReadPixel16(data + 14));
  header->pixelDepth = data[16];
  header->descriptor = data[17];
  return true;
}

const uint8_t* TGA_SOURCE::Take(size_t count) {
  // Comparing with what is left, before moving, keeps a huge count from overflowing the position;
  // a refused take leaves the cursor where it was.
  if (count > Left()) return nullptr;
  const uint8_t* at = m_data + m_position;
  m_position += count;
  return at;
}

// The buffer must hold one byte for each index in format 5, otherwise half as many, rounded up.
bool ReadIndexBytes(TGA_SOURCE& source, int32_t rowLength, int32_t rowCount, uint8_t* out, int32_t format) {
  if (rowLength < 0 || rowCount < 0) return false;
  const uint8_t* indices = source.Take(size_t(rowLength) * size_t(rowCount));
  if (indices == nullptr) return false;
  const size_t count = size_t(rowLength) * size_t(rowCount);
  if (format == 5) {
    if (count > 0) std::memcpy(out, indices, count);
    return true;
  }
  // The first index of a pair goes in the low four bits: 3 and 10 become 0xA3. Higher bits are
  // dropped, so indices are expected to be below 16.
  for (size_t i = 0; i + 1 < count; i += 2) out[i / 2] = static_cast<uint8_t>((indices[i] & 0xF) | (indices[i + 1] << 4));
  if (count % 2 != 0) out[count / 2] = static_cast<uint8_t>(indices[count - 1] & 0xF);
  return true;
}

// Either keeps the colour map as a palette or replaces each index by its colour. The palette is
// kept only when palettise is set and the wanted format is the map's own; the format then becomes
// 5 or 11.
bool ReadTgaColorMapped(TGA_SOURCE& source, int32_t width, int32_t height, std::vector<uint8_t>* pixels,
                        int32_t* format, const TGA_HEADER& header, const char* name, bool palettise) {
  const int32_t entryBits = header.mapEntrySize;
  const int32_t kind = KindOfDepth(entryBits);
  if (kind == 0) {
    LogWarning("Texture %s: colour map entries of %d bits are not read", name, entryBits);
    return false;
  }
  if (header.pixelDepth != 8) {
    LogWarning("Texture %s: colour-mapped pixels of %d bits are not read", name, header.pixelDepth);
    return false;
  }
  const int32_t entries = header.mapLength;
  const size_t entryBytes = size_t(entryBits) / 8;
  const uint8_t* map = source.Take(size_t(entries) * entryBytes);
  const size_t count = size_t(width) * size_t(height);
  // Every pixel's index, all of them inside the map.
  TGA_SOURCE peek = source;
  // The copied cursor lets the indices be checked while source still stands before them, ready for
  // the read that follows.
  const uint8_t* indices = peek.Take(count);
  if (map == nullptr || indices == nullptr) {
    LogWarning("Texture %s is cut short: its colour map or pixels are missing", name);
    return false;
  }
  for (size_t i = 0; i < count; ++i) {
    // Checked here because the direct path later fetches colours by index with no further test; a
    // map of 10 entries accepts 0 to 9.
    if (indices[i] >= entries) {
      LogWarning("Texture %s: pixel %zu names colour %d of a map of %d", name, i, indices[i], entries);
      return false;
    }
  }
  const int32_t own = OwnFormatOfDepth(entryBits);
  const int32_t requested = *format;
  if (palettise && requested == own) {
    COLOR_LIST colors;
    CollectColors(map, entries, kind, &colors);
    const int32_t n = static_cast<int32_t>(colors.size());
    if (n > 256) {
      LogWarning("Texture %s: a colour map of %d entries cannot be kept as a palette", name, n);
      return false;
    }
    const int32_t produced = n <= 16 && FourBitFits(width) ? 11 : 5;
    const int32_t capacity = produced == 11 ? 16 : 256;
    if (n < capacity)
      LogWarning("Texture %s contains only %d colors, %d colors unused !!", name, n, capacity - n);
    const size_t indexBytes = produced == 11 ? count / 2 : count;
    pixels->assign(indexBytes + size_t(capacity) * 4, 0);
    // The result needs no test: peek has already taken the same bytes.
    ReadIndexBytes(source, width, height, pixels->data(), produced);
    WritePalette(pixels->data() + indexBytes, produced, colors);
    *format = produced;
    return true;
  }
  const int32_t bytes = DirectBytes(requested);
  if (bytes == 0) {
    LogWarning("Texture %s: colour-mapped pixels cannot be given in format %d", name, requested);
    return false;
  }
  if (palettise)
    LogWarning("Texture %s is PALETIZED 8b (%s) and convertion asked to %s (NO PALETIZED !) -> memory lost", name,
               TgaFormatName(own), TgaFormatName(requested));
  // Each map entry is converted once and then copied per pixel, so the conversion work depends on
  // the map's length and not on the image's size.
  std::vector<uint8_t> converted(size_t(entries) * size_t(bytes), 0);
  for (int32_t e = 0; e < entries; ++e)
    ConvertTgaPixel(map + size_t(e) * entryBytes, entryBits, requested, &converted[size_t(e) * size_t(bytes)]);
  source.Take(count);
  pixels->assign(count * size_t(bytes), 0);
  for (size_t i = 0; i < count; ++i)
    std::memcpy(pixels->data() + i * size_t(bytes), &converted[size_t(indices[i]) * size_t(bytes)], size_t(bytes));
  return true;
}

// Gives palettised indices, an unchanged copy or a row-by-row conversion. The format changes only
// on the palettised path, where the colour count and the width decide it: a wish for 5 with 12
// colours and an even width yields 11, and a 24-bit image with 40 colours asked for 11 yields 5.
bool ReadTgaTrueColor(TGA_SOURCE& source, int32_t width, int32_t height, std::vector<uint8_t>* pixels,
                      int32_t* format, const TGA_HEADER& header, TGA_PROGRESS progress, const char* name,
                      bool palettise) {
  const int32_t depth = header.pixelDepth;
  const int32_t kind = KindOfDepth(depth);
  const int32_t requested = *format;
  if (kind == 0) {
    LogWarning("Texture %s: true-colour pixels of %d bits are not read", name, depth);
    return false;
  }
  const bool indexed = requested == 5 || requested == 11;
  if (!indexed && DirectBytes(requested) == 0) {
    LogWarning("Texture %s: true-colour pixels cannot be given in format %d", name, requested);
    return false;
  }
  const size_t sourceBytes = size_t(depth) / 8;
  const size_t count = size_t(width) * size_t(height);
  const uint8_t* all = source.Take(count * sourceBytes);
  if (all == nullptr) {
    // Take failed, so the need exceeds Left() and the unsigned difference cannot wrap.
    LogWarning("Texture %s is cut short: %zu bytes of pixels missing", name, count * sourceBytes - source.Left());
    return false;
  }
  if (depth == 16 && requested == 3)
    LogWarning("Texture %s is 16b(ARGB1555), convertion asked to 32b(ARGB8888) -> precision color and memory lost",
               name);
  if (depth == 16 && requested == 5)
    LogWarning("Texture %s is 16b, convertion asked to Paletized 8b (256 colors(32b)) -> precision color and memory "
               "lost",
               name);
  if (depth == 16 && requested == 7)
    LogWarning("Texture %s is 16b(ARGB1555), convertion asked to 24b(RGB888) -> precision color and memory lost",
               name);
  if (depth == 16 && requested == 11)
    LogWarning("Texture %s is 16b, convertion asked to Paletized 4b (16 colors(32b)) -> precision color and memory "
               "lost",
               name);
  if (depth == 24 && requested == 3)
    LogWarning("Texture %s is 24b(RGB888), convertion asked to 32b(ARGB8888) -> precision color and memory lost",
               name);

  const bool kept = requested == OwnFormatOfDepth(depth);
  if (indexed || (kept && palettise)) {
    // Past 256 colours no palette can hold them: the count stops there.
    COLOR_LIST colors;
    CollectDistinctColors(all, width, height, kind, &colors, true);
    const int32_t n = static_cast<int32_t>(colors.size());
    if (n > 256) {
      // When the palette was only an attempt on pixels already in the wanted format, too many
      // colours are no failure: the pixels are given as they came.
      if (kept) {
        pixels->assign(all, all + count * sourceBytes);
        return true;
      }
      if (depth == 32 && requested == 11)
        LogWarning("TODO Create Palette 4b from ARGB8888 texture");
      else
        LogWarning("TODO Create Palette 8b from %s texture", depth == 16 ? "ARGB1555" : TgaFormatName(OwnFormatOfDepth(depth)));
      return false;
    }
    // Only 32-bit pixels are refused for having 17 to 256 colours on a wish for format 11; other
    // depths go on to format 5.
    if (depth == 32 && requested == 11 && n > 16) {
      LogWarning("Texture %s contains %d colors, convertion asked to Paletized 4b (16 colors(32b)) !! Texture "
                 "ignored...",
                 name, n);
      return false;
    }
    if (depth == 16 && kept)
      LogWarning("Texture %s is 16b (ARGB1555) and contains %d colors (convertion forced to %s) -> precision color "
                 "and memory lost",
                 name, n, n > 16 ? "Paletized 8b (256 colors(32b))" : "Paletized 4b (16 colors(32b))");
    WritePalettised(all, width, height, kind, colors, pixels, format);
    return true;
  }
  if (kept) {
    pixels->assign(all, all + count * sourceBytes);
    return true;
  }
  // Converted row by row.
  const size_t outBytes = size_t(DirectBytes(requested));
  pixels->assign(count * outBytes, 0);
  for (int32_t y = 0; y < height; ++y) {
    // Called before each converted row, with y from 0 to height - 1; the paths that keep or
    // palettise the pixels return without calling it.
    if (progress != nullptr) progress(y, height, kProgressText);
    const uint8_t* row = all + size_t(y) * size_t(width) * sourceBytes;
    uint8_t* out = pixels->data() + size_t(y) * size_t(width) * outBytes;
    for (int32_t x = 0; x < width; ++x)
      ConvertTgaPixel(row + size_t(x) * sourceBytes, depth, requested, out + size_t(x) * outBytes);
  }
  return true;
}

void FlipTgaRows(std::vector<uint8_t>& pixels, int32_t width, int32_t height, int32_t format) {
  const int32_t bits = GetFormatBitsPerPixel(format);
  if (bits == 0 || width <= 0 || height <= 1) return;
  const size_t rowBytes = size_t(width) * size_t(bits) / 8;
  // A buffer shorter than the rows is left as it is. A longer one is expected: a palette behind
  // the indices lies beyond the last row and is not moved.
  if (rowBytes == 0 || rowBytes * size_t(height) > pixels.size()) return;
  std::vector<uint8_t> row(rowBytes);
  for (int32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
    uint8_t* a = pixels.data() + size_t(top) * rowBytes;
    uint8_t* b = pixels.data() + size_t(bottom) * rowBytes;
    std::memcpy(row.data(), a, rowBytes);
    std::memcpy(a, b, rowBytes);
    std::memcpy(b, row.data(), rowBytes);
  }
}

// The answer is 0 for success, 3 for a bump map whose sides are not powers of two up to 1024, 7
// for an image below the minimum size, 5 for a colour map above 256 entries or a bump map of
// another image type, and 4 for the other refusals. The minimum size is tested before empty sizes,
// so an empty image can give 7 rather than 4. A failure leaves width, height and format at their
// reset values.
int32_t ReadTgaImage(const uint8_t* data, size_t size, const TGA_REQUEST& request, TGA_IMAGE* image) {
  *image = TGA_IMAGE{};
  const char* name = request.name != nullptr ? request.name : "";
  TGA_HEADER header;
  if (!ParseTgaHeader(data, size, &header)) {
    LogWarning("Texture %s is cut short: no Targa header", name);
    return 4;
  }
  const int32_t width = header.width, height = header.height;
  if (request.bumpMap) {
    // A power of two shares no bit with the number below it: 64 & 63 is 0, but 96 & 95 is 64.
    auto powerOfTwo = [](int32_t side) { return side >= 1 && side <= 1024 && (side & (side - 1)) == 0; };
    if (!powerOfTwo(width) || !powerOfTwo(height)) return 3;
  } else if (request.minimumSize && (width < 64 || height < 64)) {
    return 7;
  }
  if (width <= 0 || height <= 0) {
    LogWarning("Texture %s: a Targa image of %d x %d pixels is not read", name, width, height);
    return 4;
  }
  int32_t format = request.format;
  switch (header.pixelDepth) {
    case 8:
      // A palettised wish, or none at all, becomes the map's own format, which is what
      // ReadTgaColorMapped requires to keep the palette.
      if (format == -1 || format == 5 || format == 11)
        format = header.mapEntrySize == 24 ? 7 : header.mapEntrySize == 32 ? 3 : 1;
      break;
    case 16:
    case 24:
    case 32:
      if (format == -1) format = OwnFormatOfDepth(header.pixelDepth);
      break;
    default: return 4;
  }
  TGA_SOURCE source(data, size, TGA_HEADER_SIZE + header.idLength);
  const bool palettise = request.palettise && !request.bumpMap;
  bool read = false;
  if (header.imageType == 1) {
    if (header.mapLength > 256) return 5;
    read = ReadTgaColorMapped(source, width, height, &image->pixels, &format, header, name, palettise);
  } else if (header.imageType == 2) {
    read = ReadTgaTrueColor(source, width, height, &image->pixels, &format, header, request.progress, name,
                            palettise);
  } else {
    LogWarning("Texture %s: Targa image type %d is not read", name, header.imageType);
    return request.bumpMap ? 5 : 4;
  }
  if (!read) {
    image->pixels.clear();
    return 4;
  }
  image->width = width;
  image->height = height;
  image->format = format;
  image->bitsPerPixel = GetFormatBitsPerPixel(format);
  // Bit 0x20 of the descriptor means that the top row is stored first; without it the rows run
  // upwards and are turned. The flip needs the format the reader produced, as the row length
  // depends on it.
  if ((header.descriptor & 0x20) == 0) FlipTgaRows(image->pixels, width, height, format);
  return 0;
}

}  // namespace VYN::KCORE
