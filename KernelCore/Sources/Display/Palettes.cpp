/*
 * Converts pixels to palette entries and indices and shrinks images, working on the callers'
 * buffers with no state kept between calls. Indexing by palette needs the colours collected first;
 * the same list, in the same order, must then go to both WritePalette and IndexPixelsByPalette,
 * since an index is a position in it. BuildIntensityMap samples both of its images through
 * FetchPixel, mixes the small one with BlendBilinear and hands the brightness ratios to
 * QuantizeToGreyPalette16, which stores its indices through SetNibble. ReduceQuarterSize unpacks
 * pixels itself, because it averages the alpha bit of format 1, which FetchPixel drops.
 */
#include "KernelCore/Sources/Display/Palettes.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "KernelCore/Sources/Display/TextureAbc.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCORE {

namespace {

// Zero doubles as the mark of an unknown kind. Formats 0 and 2 have a size in FormatBytes but
// count as unknown here, since PaletteColorOf has no case for them.
int32_t KindBytes(int32_t kind) { return kind == 1 ? 2 : kind == 3 ? 4 : kind == 7 ? 3 : 0; }

// Pixels of an image of a source kind and their size; 0 (reported) for a
// kind the colour routines do not know.
size_t CheckedPixelCount(int32_t kind, int32_t width, int32_t height, int32_t* bytes) {
  *bytes = KindBytes(kind);
  if (*bytes == 0) {
    ReportFailure("Bad Texture Format");
    return 0;
  }
  // A negative side counts as 0; cast directly to size_t it would become a huge count and the
  // callers' loops would run far past the image.
  return static_cast<size_t>(width > 0 ? width : 0) * static_cast<size_t>(height > 0 ? height : 0);
}

// The mask lets callers pass a shifted pixel with higher fields still in it. Dividing by 31 maps
// the full range: 31 gives 255 and 16 gives 131.
uint8_t Expand5(uint32_t v) { return static_cast<uint8_t>((v & 0x1F) * 255 / 31); }

// Steps over the edge to the opposite side, not a true modulo: with size 8, -1 gives 7 and 8 gives
// 0, but -3 also gives 7. It suits coordinates at most one pixel outside.
int32_t Wrap(int32_t value, int32_t size) {
  if (value < 0) return size - 1;
  if (value >= size) return 0;
  return value;
}

int32_t FormatBytes(int32_t format) {
  switch (format) {
    case 0:
    case 1:
    case 2: return 2;
    case 3: return 4;
    case 7: return 3;
    default: return 0;
  }
}

uint8_t Brightest(const uint8_t bgra[4]) { return std::max({bgra[0], bgra[1], bgra[2]}); }

}  // namespace

uint32_t PaletteColorOf(const uint8_t* pixel, int32_t kind) {
  switch (kind) {
    case 1: {
      uint32_t v = ReadPixel16(pixel);
      uint32_t alpha = (v & 0x8000) ? 128 : 0;
      return (alpha << 24) | (uint32_t{Expand5(v >> 10)} << 16) | (uint32_t{Expand5(v >> 5)} << 8) | Expand5(v);
    }
    case 7:
      return (128u << 24) | (uint32_t{pixel[2]} << 16) | (uint32_t{pixel[1]} << 8) | pixel[0];
    default: {
      // 255 is handled apart because halving it gives 127, just short of the opaque 128; 254 gives
      // 127.
      uint32_t alpha = pixel[3] == 255 ? 128 : pixel[3] / 2;
      return (alpha << 24) | (uint32_t{pixel[2]} << 16) | (uint32_t{pixel[1]} << 8) | pixel[0];
    }
  }
}

void CollectDistinctColors(const uint8_t* pixels, int32_t width, int32_t height, int32_t kind, COLOR_LIST* colors,
                           bool stopAfter256) {
  int32_t bytes = 0;
  size_t count = CheckedPixelCount(kind, width, height, &bytes);
  for (size_t i = 0; i < count; ++i) {
    uint32_t color = PaletteColorOf(pixels + i * static_cast<size_t>(bytes), kind);
    // The search covers colours already in the list on entry, so several images can share one
    // palette. New colours are appended in order of first appearance, and that order fixes their
    // indices.
    if (std::find(colors->begin(), colors->end(), color) == colors->end()) {
      colors->push_back(color);
      // Stopping comes after the push, so the list ends with 257 entries and a caller can tell too
      // many colours from exactly 256.
      if (stopAfter256 && colors->size() > 256) return;
    }
  }
}

void CollectColors(const uint8_t* values, int32_t count, int32_t kind, COLOR_LIST* colors) {
  int32_t bytes = 0;
  // Called with a 1 x 1 size only to check the kind and get its pixel size; an unknown kind leaves
  // bytes at 0 and the loop below does not start.
  CheckedPixelCount(kind, 1, 1, &bytes);
  for (int32_t i = 0; bytes != 0 && i < count; ++i) colors->push_back(PaletteColorOf(values + static_cast<size_t>(i) * bytes, kind));
}

uint32_t WritePalette(uint8_t* destination, int32_t format, const COLOR_LIST& colors) {
  // The destination needs room for the larger of the two counts: 1024 bytes for format 5 with up
  // to 256 colours, 64 for another format with up to 16, but 80 for 20 colours there.
  size_t entries = std::max<size_t>(colors.size(), format == 5 ? 256 : 16);
  for (size_t i = 0; i < entries; ++i) {
    uint32_t color = i < colors.size() ? colors[i] : 0;
    // Shifting out the low byte first stores blue, green, red, alpha whatever the machine's byte
    // order.
    for (int b = 0; b < 4; ++b) destination[i * 4 + static_cast<size_t>(b)] = static_cast<uint8_t>(color >> (8 * b));
  }
  return static_cast<uint32_t>(entries * 4);
}

void IndexPixelsByPalette(const uint8_t* pixels, int32_t width, int32_t height, int32_t kind,
                          const COLOR_LIST& colors, uint8_t* destination, int32_t format) {
  int32_t bytes = 0;
  size_t count = CheckedPixelCount(kind, width, height, &bytes);
  for (size_t i = 0; i < count; ++i) {
    uint32_t color = PaletteColorOf(pixels + i * static_cast<size_t>(bytes), kind);
    auto found = std::find(colors.begin(), colors.end(), color);
    // The position is cut to a byte, and to its low four bits in the packed formats, so the list
    // must hold at most 256 or 16 colours for indices to be unique. An absent colour's 255 becomes
    // 15 when packed.
    uint8_t index = found == colors.end() ? 255 : static_cast<uint8_t>(found - colors.begin());
    if (format == 5) {
      destination[i] = index;
    } else if (i % 2 == 0) {
      // The even pixel overwrites the whole byte, so the destination need not be cleared, and the
      // odd pixel then adds the high nibble. Pixels are packed without regard to rows: at width 3,
      // the first pixel of the second row goes into the high nibble of byte 1.
      destination[i / 2] = static_cast<uint8_t>(index & 0xF);
    } else {
      destination[i / 2] = static_cast<uint8_t>((destination[i / 2] & 0xF) | (index << 4));
    }
  }
}

// Merges the closest pair of occurring levels until at most 16 remain. counts holds the pixels of
// each surviving level, and representative maps every original level to the survivor that stands
// for it. The sides must not be negative, and the width must be even, since SetNibble places rows
// width / 2 bytes apart.
void QuantizeToGreyPalette16(const uint8_t* values, int32_t width, int32_t height, uint8_t* indices,
                             uint32_t* palette) {
  uint32_t counts[256] = {};
  int32_t representative[256];
  for (int32_t v = 0; v < 256; ++v) representative[v] = v;
  size_t total = static_cast<size_t>(width) * static_cast<size_t>(height);
  for (size_t i = 0; i < total; ++i) ++counts[values[i]];
  auto occurring = [&]() {
    int32_t n = 0;
    for (uint32_t c : counts) n += c != 0 ? 1 : 0;
    return n;
  };
  for (int32_t remaining = occurring(); remaining > 16; --remaining) {
    int32_t best = 256;
    std::vector<std::pair<int32_t, int32_t>> candidates;
    for (int32_t c = 0; c < 256; ++c) {
      if (counts[c] == 0) continue;
      for (int32_t d = c + 1; d < 256; ++d) {
        if (counts[d] == 0) continue;
        int32_t difference = std::abs(representative[c] - representative[d]);
        if (difference < best) {
          best = difference;
          candidates.assign({{c, d}, {d, c}});
        } else if (difference == best) {
          candidates.push_back({c, d});
        }
      }
    }
    if (candidates.empty()) break;
    auto chosen = candidates.front();
    // Among the closest candidates, the one whose first level covers the fewest pixels is merged,
    // so that few pixels change their grey; on equal counts the earliest stays.
    for (const auto& candidate : candidates)
      if (counts[candidate.first] < counts[chosen.first]) chosen = candidate;
    int32_t from = chosen.first, to = chosen.second;
    counts[to] += counts[from];
    counts[from] = 0;
    int32_t old = representative[from];
    // Levels merged into this one earlier must move along with it. If 10 went into 11 and 11 now
    // goes into 12, both 10 and 11 have to end at 12.
    for (int32_t v = 0; v < 256; ++v)
      if (representative[v] == old) representative[v] = representative[to];
  }
  std::vector<int32_t> entries;
  // A surviving level still represents itself, so the entries come out in ascending order and the
  // representative of each value in the image is found among them below.
  for (int32_t v = 0; v < 256; ++v)
    if (counts[v] != 0) entries.push_back(representative[v]);
  for (size_t i = 0; i < 16; ++i) {
    uint32_t grey = i < entries.size() ? static_cast<uint32_t>(entries[i]) : 0;
    // The multiplication repeats the grey in all four bytes: 0x40 becomes 0x40404040. Unused
    // entries are 0.
    palette[i] = grey * 0x01010101u;
  }
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      int32_t value = values[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
      auto at = std::find(entries.begin(), entries.end(), representative[value]);
      SetNibble(indices, static_cast<uint8_t>(std::min<ptrdiff_t>(at - entries.begin(), 15)), x, y, width);
    }
  }
}

void FetchPixel(const uint8_t* image, int32_t format, int32_t x, int32_t y, int32_t width, int32_t height,
                uint8_t out[4]) {
  x = Wrap(x, width);
  y = Wrap(y, height);
  const uint8_t* p = image + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) *
                                 static_cast<size_t>(FormatBytes(format));
  switch (format) {
    case 0: {
      uint32_t v = ReadPixel16(p);
      // Fields are scaled by 32, 64 or 16 rather than by their maximum, so a full field stays
      // below 255: 31 gives 247, 63 gives 251 and a four-bit 15 gives 239.
      out[0] = static_cast<uint8_t>((v & 0x1F) * 255 / 32);
      out[1] = static_cast<uint8_t>(((v >> 5) & 0x3F) * 255 / 64);
      out[2] = static_cast<uint8_t>((v >> 11) * 255 / 32);
      out[3] = 255;
      break;
    }
    case 1: {
      uint32_t v = ReadPixel16(p);
      out[0] = static_cast<uint8_t>((v & 0x1F) * 255 / 32);
      out[1] = static_cast<uint8_t>(((v >> 5) & 0x1F) * 255 / 32);
      out[2] = static_cast<uint8_t>(((v >> 10) & 0x1F) * 255 / 32);
      out[3] = 255;
      break;
    }
    case 2: {
      uint32_t v = ReadPixel16(p);
      out[0] = static_cast<uint8_t>((v & 0xF) * 255 / 16);
      out[1] = static_cast<uint8_t>(((v >> 4) & 0xF) * 255 / 16);
      out[2] = static_cast<uint8_t>(((v >> 8) & 0xF) * 255 / 16);
      out[3] = static_cast<uint8_t>((v >> 12) * 255 / 16);
      break;
    }
    case 7:
      out[0] = p[2], out[1] = p[1], out[2] = p[0], out[3] = 255;
      break;
    default:
      out[0] = p[3], out[1] = p[2], out[2] = p[1], out[3] = p[0];
      break;
  }
}

void BlendBilinear(const uint8_t topLeft[4], const uint8_t topRight[4], const uint8_t bottomLeft[4],
                   const uint8_t bottomRight[4], float fx, float fy, uint8_t out[4]) {
  // The fractions arrive in quarters, so 2.5 means 0.625. The four weights add up to 1, which
  // keeps the result within a byte; its fraction is cut off. With 0 on the left, 80 on the right
  // and y at 0, that x gives 50.
  float x = fx / 4.0f, y = fy / 4.0f;
  for (int i = 0; i < 4; ++i) {
    float value = topLeft[i] * (1 - x) * (1 - y) + topRight[i] * x * (1 - y) + bottomLeft[i] * (1 - x) * y +
                  bottomRight[i] * x * y;
    out[i] = static_cast<uint8_t>(value);
  }
}

int32_t FindNearestByKey(uint8_t key, const uint8_t* table, int32_t count) {
  for (int32_t i = 0; i + 1 < count; ++i) {
    uint8_t here = table[i * 4 + 3], next = table[(i + 1) * 4 + 3];
    // Stops at the first pair whose upper key reaches the key, which needs ascending keys; a tie
    // goes to the upper entry. With keys 10 and 20, 15 gives index 1 and 5 gives index 0.
    if (next >= key) return (next - key) <= std::abs(key - here) ? i + 1 : i;
  }
  // A key above all the others falls to the last entry. An empty table also answers 0, so the
  // caller must know that it has an entry.
  return count > 0 ? count - 1 : 0;
}

// Only one half of the byte changes, so the two pixels sharing it can be written in either order.
void SetNibble(uint8_t* image, uint8_t value, int32_t x, int32_t y, int32_t width) {
  uint8_t& byte = image[static_cast<size_t>(x / 2) + static_cast<size_t>(y) * static_cast<size_t>(width / 2)];
  if (x % 2 != 0)
    byte = static_cast<uint8_t>((byte & 0x0F) | (value << 4));
  else
    byte = static_cast<uint8_t>((byte & 0xF0) | (value & 0x0F));
}

std::vector<uint8_t> BuildIntensityMap(const uint8_t* image, int32_t width, int32_t height, const uint8_t* quarter,
                                       int32_t quarterWidth, int32_t quarterHeight, int32_t format) {
  if (FormatBytes(format) == 0 || width <= 0 || height <= 0 || quarterWidth <= 0 || quarterHeight <= 0) return {};
  // Where a full-size pixel's centre lies between two quarter-size centres, by x % 4. For x = 0
  // the centre is at 0.5 / 4 - 0.5 = -0.375, which is quarter pixel -1 plus 0.625; for x = 2 it is
  // 0.125 past pixel 0.
  static const float kFractions[4] = {0.625f, 0.875f, 0.125f, 0.375f};
  std::vector<uint8_t> intensities(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t pixel[4];
      FetchPixel(image, format, x, y, width, height, pixel);
      // A 32-bit pixel comes back reversed (alpha first): its colour is in 1 to 3.
      uint8_t bright = format == 3 ? std::max({pixel[1], pixel[2], pixel[3]}) : Brightest(pixel);
      // The left and upper neighbour of the four to blend: x = 0 or 1 gives -1, x = 2 to 5 gives
      // 0. FetchPixel wraps the -1 to the far edge, so the image blends as if it were tiled.
      int32_t qx = (x + 2) / 4 - 1, qy = (y + 2) / 4 - 1;
      uint8_t corners[4][4];
      FetchPixel(quarter, format, qx, qy, quarterWidth, quarterHeight, corners[0]);
      FetchPixel(quarter, format, qx + 1, qy, quarterWidth, quarterHeight, corners[1]);
      FetchPixel(quarter, format, qx, qy + 1, quarterWidth, quarterHeight, corners[2]);
      FetchPixel(quarter, format, qx + 1, qy + 1, quarterWidth, quarterHeight, corners[3]);
      uint8_t blended[4];
      BlendBilinear(corners[0], corners[1], corners[2], corners[3], kFractions[x % 4] * 4.0f,
                    kFractions[y % 4] * 4.0f, blended);
      // At least 1, because it divides below. The stored ratio is 128 where the pixel is as bright
      // as the blended colour: 60 against 80 gives 96, and 100 against 50 gives 256, capped at
      // 255.
      uint32_t base = std::max<uint32_t>(1, format == 3 ? std::max({blended[1], blended[2], blended[3]})
                                                        : Brightest(blended));
      intensities[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
          static_cast<uint8_t>(std::min<uint32_t>(255, uint32_t{bright} * 128 / base));
    }
  }
  // Half a byte per pixel, then 64 bytes for the palette at the very end: an 8 x 8 image takes 32
  // + 64 = 96 bytes.
  std::vector<uint8_t> result(static_cast<size_t>(width) * static_cast<size_t>(height) / 2 + 64, 0);
  uint32_t palette[16];
  QuantizeToGreyPalette16(intensities.data(), width, height, result.data(), palette);
  memcpy(result.data() + result.size() - 64, palette, 64);
  return result;
}

std::vector<uint8_t> ReduceQuarterSize(const uint8_t* image, int32_t outputWidth, int32_t outputHeight,
                                       int32_t format) {
  int32_t bytes = FormatBytes(format);
  if (bytes == 0 || outputWidth <= 0 || outputHeight <= 0) return {};
  // The source is taken to be exactly four times the output in both directions, with no padding
  // between rows; its size cannot be checked here.
  int32_t sourceWidth = outputWidth * 4;
  std::vector<uint8_t> result(static_cast<size_t>(outputWidth) * static_cast<size_t>(outputHeight) *
                              static_cast<size_t>(bytes));
  for (int32_t oy = 0; oy < outputHeight; ++oy) {
    for (int32_t ox = 0; ox < outputWidth; ++ox) {
      uint32_t sum[4] = {};
      // k walks the block row by row: k = 6 is row 1, column 2.
      for (int32_t k = 0; k < 16; ++k) {
        const uint8_t* p =
            image + (static_cast<size_t>(oy * 4 + k / 4) * static_cast<size_t>(sourceWidth) +
                     static_cast<size_t>(ox * 4 + k % 4)) *
                        static_cast<size_t>(bytes);
        uint32_t c[4];  // red, green, blue, alpha
        uint32_t v = bytes == 2 ? ReadPixel16(p) : 0;
        switch (format) {
          case 0: c[0] = (v >> 11) * 255 / 32, c[1] = ((v >> 5) & 0x3F) * 255 / 64, c[2] = (v & 0x1F) * 255 / 32, c[3] = 255; break;
          case 1:
            c[0] = ((v >> 10) & 0x1F) * 255 / 32, c[1] = ((v >> 5) & 0x1F) * 255 / 32, c[2] = (v & 0x1F) * 255 / 32;
            c[3] = (v & 0x8000) ? 255 : 0;
            break;
          case 2:
            c[0] = ((v >> 8) & 0xF) * 255 / 16, c[1] = ((v >> 4) & 0xF) * 255 / 16, c[2] = (v & 0xF) * 255 / 16;
            c[3] = (v >> 12) * 255 / 16;
            break;
          case 7: c[0] = p[2], c[1] = p[1], c[2] = p[0], c[3] = 255; break;
          // The channel order does not matter here, as the averages are written back to the same
          // byte positions.
          default: c[0] = p[0], c[1] = p[1], c[2] = p[2], c[3] = p[3]; break;
        }
        for (int i = 0; i < 4; ++i) sum[i] += c[i];
      }
      uint32_t a[4];
      for (int i = 0; i < 4; ++i) a[i] = sum[i] / 16;
      uint8_t* out = &result[(static_cast<size_t>(oy) * static_cast<size_t>(outputWidth) + static_cast<size_t>(ox)) *
                             static_cast<size_t>(bytes)];
      switch (format) {
        // The averages of expanded fields peak at 247, 251 and 239, so scaling back gives at most
        // 30, 62 and 14 and cannot spill into the neighbouring field. An average of 255 would give
        // 32, one bit too wide.
        case 0: WritePixel16(out, (a[0] * 32 / 255) << 11 | (a[1] * 64 / 255) << 5 | (a[2] * 32 / 255)); break;
        case 1:
          // The alpha bit is set when at least half the block has it: 8 of 16 pixels average 8 *
          // 255 / 16 = 127, while 7 give 111.
          WritePixel16(out, (a[3] >= 127 ? 0x8000u : 0u) | (a[0] * 32 / 255) << 10 | (a[1] * 32 / 255) << 5 |
                                (a[2] * 32 / 255));
          break;
        case 2:
          WritePixel16(out, (a[3] * 16 / 255) << 12 | (a[0] * 16 / 255) << 8 | (a[1] * 16 / 255) << 4 |
                                (a[2] * 16 / 255));
          break;
        case 7: out[0] = static_cast<uint8_t>(a[2]), out[1] = static_cast<uint8_t>(a[1]), out[2] = static_cast<uint8_t>(a[0]); break;
        default:
          for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(a[i]);
          break;
      }
    }
  }
  return result;
}

}  // namespace VYN::KCORE
