/*
 * Turns a TIM2 file holding one picture into direct-colour pixels. ReadTim2Image resets the
 * result, checks the file header, the picture header and then the block ranges, and only after
 * that copies pixels or expands palette indices. Most refusals pass through Refuse for their text
 * and code 5, while an unfit size or an unknown image type returns without text. Palette and pixel
 * conversions run on copies, so the caller's bytes stay as they are.
 */
#include "KernelCore/Sources/Display/Tim2Image.h"

#include <cstdio>
#include <cstring>

#include "KernelCore/Sources/Display/PixelConversion.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCORE {

namespace {

// Puts the value together byte by byte, so neither alignment nor the host's byte order matters: 78
// 56 34 12 reads as 0x12345678.
uint32_t Tim2Read32(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint32_t Tim2Read16(const uint8_t* p) { return p[0] | (uint32_t{p[1]} << 8); }
// 16 stays 16 and 17 becomes 32.
size_t RoundUp16(size_t value) { return (value + 15) & ~size_t{15}; }

int32_t Refuse(std::string* errors, const std::string& text) {
  // Appends, so messages from several files can gather in one string.
  if (errors != nullptr) *errors += text;
  return 5;
}

}  // namespace

int32_t ReadTim2Image(const uint8_t* data, size_t size, TIM2_IMAGE* image, std::string* errors) {
  *image = TIM2_IMAGE{};
  // 16 bytes of file header and 48 of picture header; with these present, the fixed header reads
  // below stay inside the data.
  if (data == nullptr || size < 16 + 48) return Refuse(errors, "\nTruncated TIM2 file");
  if (memcmp(data, "TIM2", 4) != 0) {
    char text[64];
    snprintf(text, sizeof(text), "\nBad TIM2 FileID: %c%c%c%c", data[0], data[1], data[2], data[3]);
    return Refuse(errors, text);
  }
  uint8_t version = data[4], formatId = data[5];
  // Version 4 with id 1 is let through here so that it gets the more exact alignment message
  // further down.
  if (!(version == 3 || (version == 4 && (formatId == 0 || formatId == 1))))
    return Refuse(errors, "\nBad TIM2 Format Version|Id");
  uint32_t pictures = Tim2Read16(data + 6);
  if (pictures != 1) {
    char text[96];
    snprintf(text, sizeof(text), "\nMultilayer(%u) TIM2 file are not supported", pictures);
    return Refuse(errors, text);
  }
  if (formatId == 1)
    return Refuse(errors,
                  "\n128bit Alignment TIM2 file are not supported (please choose 16bit alignment in save box options)");
  const uint8_t* picture = data + 16;
  uint32_t tableBytes = Tim2Read32(picture + 4);
  uint32_t imageBytes = Tim2Read32(picture + 8);
  uint32_t headerSize = Tim2Read16(picture + 12);
  uint32_t entryCount = Tim2Read16(picture + 14);
  uint8_t tableType = picture[18], imageType = picture[19];
  int32_t width = static_cast<int32_t>(Tim2Read16(picture + 20));
  int32_t height = static_cast<int32_t>(Tim2Read16(picture + 22));
  // Sizes in whole 16-pixel steps; an empty picture is no texture either.
  if (width == 0 || height == 0 || width % 16 != 0 || height % 16 != 0) return 3;
  // A side of 512 only logs; loading goes on.
  if (width == 512 || height == 512) LogBareWarning();
  int32_t paletteCount = 0;
  switch (imageType) {
    case 1:
    case 2:
    case 3: break;
    // The header counts colours, not palettes: 256 entries make 16 palettes of 16 here, but one
    // palette for an 8-bit image.
    case 4: paletteCount = static_cast<int32_t>(entryCount / 16); break;
    case 5: paletteCount = static_cast<int32_t>(entryCount / 256); break;
    default: return 5;
  }
  if (imageType == 5 && (tableType & 0x80) == 0)
    return Refuse(errors, "\nBad Texture Format(CSM1) => please choose CSM2 when saving texture in OptPix");
  if (imageType == 4 || imageType == 5) {
    // The low seven bits give the entry size; the top bit is the flag tested above.
    uint8_t entrySize = tableType & 0x7F;
    if (entrySize == 1) return Refuse(errors, "\nTexture has a 16bits Palette (precision color lost) => please use 32bits Palette !!");
    if (entrySize == 2) return Refuse(errors, "\nTexture has a 24bits Palette (alpha skipped) => please use 32bits Palette !!");
    if (entrySize != 3) return Refuse(errors, "\nBad Palette Format !!");
  }
  size_t pixelsAt = RoundUp16(16 + size_t{headerSize});
  // Subtracting from the size, after the offset is known to fit, avoids a sum that could wrap for
  // a huge imageBytes.
  if (pixelsAt > size || imageBytes > size - pixelsAt) return Refuse(errors, "\nTruncated TIM2 file");
  // The pixel block holds every pixel the header announces.
  static constexpr uint32_t kTim2Bits[6] = {0, 16, 24, 32, 4, 8};
  // Rounded up to whole bytes, in 64 bits because the bit count of a large picture exceeds 32. A
  // 64 x 32 picture at 4 bits needs 1024 bytes. The switch above keeps the table index within 1 to
  // 5.
  const uint64_t announced = (uint64_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(height) *
                                  kTim2Bits[imageType] + 7) / 8;
  if (imageBytes < announced) return Refuse(errors, "\nTruncated TIM2 file");
  size_t tableAt = RoundUp16(pixelsAt + imageBytes);
  // A palette refusal after this point leaves the size filled in but no pixels, so callers must go
  // by the return code.
  image->width = width;
  image->height = height;
  image->paletteCount = paletteCount;
  if (imageType == 4 || imageType == 5) {
    // One full palette at least, all of it inside the file.
    size_t paletteBytes = (imageType == 4 ? 16u : 256u) * 4u;
    // One palette takes 64 bytes for 4-bit images and 1024 for 8-bit ones.
    if (tableAt > size || tableBytes > size - tableAt || tableBytes < paletteBytes || paletteCount < 1)
      return Refuse(errors, "\nTIM2 colour table smaller than its palette");
    // Copied because the palette is converted in place. The whole table is converted, but only its
    // first palette is passed on for the expansion.
    std::vector<uint8_t> table(data + tableAt, data + tableAt + tableBytes);
    ConvertTim2Palette(table.data(), tableBytes, 32, tableBytes / 4);
    uint32_t outSize = 0;
    int32_t format = 0;
    uint8_t* expanded = ExpandTim2Indices(data + pixelsAt, imageBytes, imageType == 4, table.data(),
                                          static_cast<uint32_t>(paletteBytes), 32, &outSize, &format);
    if (expanded == nullptr) return Refuse(errors, "\nTIM2 colour table smaller than its palette");
    image->pixels.assign(expanded, expanded + outSize);
    // The expanded buffer belongs to this function and is freed once copied.
    delete[] expanded;
    image->pixelFormat = format;
  } else {
    image->pixels.assign(data + pixelsAt, data + pixelsAt + imageBytes);
    ConvertTim2Pixels(image->pixels.data(), imageBytes, imageType, &image->pixelFormat);
  }
  // Taken from the final format, so it has to follow the conversion in either branch.
  image->bitsPerPixel = GetFormatBitsPerPixel(image->pixelFormat);
  return 0;
}

}  // namespace VYN::KCORE
