#pragma once
// Conversions of stored pixel data between the engine pixel formats: the
// bits-per-pixel table, the PC / console / palettised conversion of texture
// pixels, and the pixel steps of TIM2 images. Every routine stays inside the
// bytes it is given: data too short for its palette, or an index beyond its
// colour table, is refused (null or false) rather than read past.

#include <cstdint>

namespace VYN::KCORE {

// 16 for formats 0, 1, 2 and 8; 32 for 3 and 10; 8 for 4 and 5; 4 for 6 and
// 11; 24 for 7, 9 and 18; 0 for any other.
int32_t GetFormatBitsPerPixel(int32_t format);

// Converts between a PC format and its console form (and palettised data to
// 32 bits unless palettes are kept). Answers the same buffer when converted
// in place, a new one (new[]) otherwise, which the caller then owns, and
// null (nothing changed) for a format it does not convert or data it cannot
// hold. The 4-bit formats count two pixels per byte; format 6 converts its
// index bytes only.
uint8_t* ConvertTexturePixels(uint8_t* pixels, uint32_t size, uint32_t* newSize, int32_t bitsPerPixel,
                              int32_t* newBitsPerPixel, int32_t format, int32_t* newFormat, bool keepPalettes);

// TIM2 direct-colour pixels in place: type 1 (16 bits) to format 1, type 2
// (24 bits) to format 7, type 3 (32 bits) to format 3; any other type
// writes nothing and keeps *format.
void ConvertTim2Pixels(uint8_t* pixels, uint32_t size, int32_t imageType, int32_t* format);
// A TIM2 colour table in place (entryBits 16, 24 or 32), bounded by its bytes.
void ConvertTim2Palette(uint8_t* table, uint32_t tableBytes, int32_t entryBits, uint32_t entryCount);
// Indexed TIM2 pixels through their colour table: a new buffer (new[]) of
// 2, 3 or 4 bytes per pixel and the format 1, 7 or 3; null when an index
// lies beyond the table.
uint8_t* ExpandTim2Indices(const uint8_t* indices, uint32_t imageBytes, bool fourBit, const uint8_t* table,
                           uint32_t tableBytes, int32_t entryBits, uint32_t* outSize, int32_t* format);

}  // namespace VYN::KCORE
