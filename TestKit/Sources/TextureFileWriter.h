#pragma once
// Texture files for tests and fuzz seeds: Targa images (colour-mapped or
// true-colour, either row order), DDS files (any four-character code, level
// count and data) and TIM2 files (one picture, direct or indexed).

#include <cstdint>
#include <string>
#include <vector>

namespace VYN::TEST {

struct TARGA_FILE {
  uint8_t imageType = 2;          // 1 colour-mapped, 2 true-colour
  int16_t width = 0;
  int16_t height = 0;
  uint8_t pixelDepth = 32;
  bool topFirst = false;          // descriptor bit 5
  std::string id;                 // the image ID after the header
  uint16_t mapLength = 0;         // written as given (the map's bytes may differ)
  uint8_t mapEntrySize = 0;
  std::vector<uint8_t> map;
  std::vector<uint8_t> pixels;    // as stored (bottom row first unless topFirst)

  std::vector<uint8_t> Build() const;
};

// "DDS " and a 124-byte header with the fields the loader reads, then the
// data bytes, all of them fill.
std::vector<uint8_t> DdsFile(uint32_t width, uint32_t height, uint32_t levels, const char* fourCc, size_t dataBytes,
                             uint8_t fill = 0);

// One TIM2 picture with 16-byte alignment: header, pixels and colour table.
std::vector<uint8_t> Tim2File(uint8_t version, uint8_t formatId, uint16_t pictures, uint8_t imageType,
                              uint8_t tableType, uint16_t width, uint16_t height, const std::vector<uint8_t>& pixels,
                              const std::vector<uint8_t>& table, uint16_t entries);

}  // namespace VYN::TEST
