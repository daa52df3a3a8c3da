#pragma once
// The palette side of texture import (colours of an image in the palette
// convention, palettes written after the indices, pixels turned into
// indices) and three reduction tools: a 16-level grey quantiser, an
// intensity map pairing a full image with a quarter-size colour image, and a
// 4 x 4 box reduction.
//
// Palette convention: blue in bits 0-7, green 8-15, red 16-23, alpha 24-31
// on the console scale where 128 is opaque. Source kinds: 1 ARGB1555,
// 3 32 bits (B, G, R, A bytes), 7 24 bits (B, G, R bytes).

#include <cstdint>
#include <vector>

namespace VYN::KCORE {

using COLOR_LIST = std::vector<uint32_t>;

// A pixel of a source kind in the palette convention (kind checked by the
// callers).
uint32_t PaletteColorOf(const uint8_t* pixel, int32_t kind);
// Appends each new colour; with stopAfter256 stops once the list holds more
// than 256. Another kind is reported ("Bad Texture Format") and adds nothing.
void CollectDistinctColors(const uint8_t* pixels, int32_t width, int32_t height, int32_t kind, COLOR_LIST* colors,
                           bool stopAfter256);
// Appends the colour of every value in order, duplicates included.
void CollectColors(const uint8_t* values, int32_t count, int32_t kind, COLOR_LIST* colors);
// Writes the colours, then zero entries up to 256 (format 5) or 16 (other
// formats); a longer list is written whole. Answers the bytes written.
uint32_t WritePalette(uint8_t* destination, int32_t format, const COLOR_LIST& colors);
// Each pixel's position in the list (255 when absent): one byte a pixel for
// format 5, else two pixels a byte, the first in the low nibble.
void IndexPixelsByPalette(const uint8_t* pixels, int32_t width, int32_t height, int32_t kind,
                          const COLOR_LIST& colors, uint8_t* destination, int32_t format);

// Reduces width columns of height 8-bit values to at most 16 grey levels:
// 4-bit indices (value (x, y) at byte x / 2 + y * (width / 2), low nibble for
// even x) and 16 palette entries (the grey in all four bytes).
void QuantizeToGreyPalette16(const uint8_t* values, int32_t width, int32_t height, uint8_t* indices,
                             uint32_t* palette);
// Intensity indices of the full image against the quarter-size colour image
// and their 16-entry grey palette (width x height / 2 + 64 bytes); empty for
// a format other than 0, 1, 2, 3 and 7.
std::vector<uint8_t> BuildIntensityMap(const uint8_t* image, int32_t width, int32_t height, const uint8_t* quarter,
                                       int32_t quarterWidth, int32_t quarterHeight, int32_t format);
// Each output pixel the average of a 4 x 4 block of the source (4 x the
// output size); empty for a format other than 0, 1, 2, 3 and 7.
std::vector<uint8_t> ReduceQuarterSize(const uint8_t* image, int32_t outputWidth, int32_t outputHeight,
                                       int32_t format);

// Pixel (x, y) as bytes blue, green, red, alpha, the coordinates wrapped.
void FetchPixel(const uint8_t* image, int32_t format, int32_t x, int32_t y, int32_t width, int32_t height,
                uint8_t out[4]);
// Bilinear blend of four pixels with fractions in quarters.
void BlendBilinear(const uint8_t topLeft[4], const uint8_t topRight[4], const uint8_t bottomLeft[4],
                   const uint8_t bottomRight[4], float fx, float fy, uint8_t out[4]);
// Index of the entry of a table sorted by its fourth byte nearest the key.
int32_t FindNearestByKey(uint8_t key, const uint8_t* table, int32_t count);
void SetNibble(uint8_t* image, uint8_t value, int32_t x, int32_t y, int32_t width);

}  // namespace VYN::KCORE
