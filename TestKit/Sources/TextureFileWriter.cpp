/*
 * Lays out texture files in memory, with each field at a fixed offset. The functions write into a
 * zeroed header and take most fields as given, without comparing them with the data, so a test can
 * also build files whose header and contents disagree. Multi-byte fields are copied in the host's
 * byte order, which matches these little-endian formats on a little-endian machine.
 */
#include "TestKit/Sources/TextureFileWriter.h"

#include <cstdint>
#include <cstring>

namespace VYN::TEST {

std::vector<uint8_t> TARGA_FILE::Build() const {
  std::vector<uint8_t> file(18, 0);
  // The length field is one byte, so the id must have at most 255 characters.
  file[0] = static_cast<uint8_t>(id.size());
  file[1] = imageType == 1 ? 1 : 0;
  file[2] = imageType;
  std::memcpy(&file[5], &mapLength, 2);
  file[7] = mapEntrySize;
  std::memcpy(&file[12], &width, 2);
  std::memcpy(&file[14], &height, 2);
  file[16] = pixelDepth;
  file[17] = topFirst ? 0x20 : 0;
  for (char c : id) file.push_back(static_cast<uint8_t>(c));
  file.insert(file.end(), map.begin(), map.end());
  file.insert(file.end(), pixels.begin(), pixels.end());
  return file;
}

std::vector<uint8_t> DdsFile(uint32_t width, uint32_t height, uint32_t levels, const char* fourCc, size_t dataBytes,
                             uint8_t fill) {
  // Past this limit 128 + dataBytes would wrap round to a buffer shorter than the header cleared
  // below.
  if (dataBytes > SIZE_MAX - 128) return {};
  std::vector<uint8_t> file(128 + dataBytes, fill);
  std::memset(file.data(), 0, 128);
  std::memcpy(&file[0], "DDS ", 4);
  std::memcpy(&file[12], &height, 4);
  std::memcpy(&file[16], &width, 4);
  std::memcpy(&file[28], &levels, 4);
  // Exactly four bytes are read, with no terminator needed; null leaves the code zero.
  if (fourCc != nullptr) std::memcpy(&file[84], fourCc, 4);
  return file;
}

std::vector<uint8_t> Tim2File(uint8_t version, uint8_t formatId, uint16_t pictures, uint8_t imageType,
                              uint8_t tableType, uint16_t width, uint16_t height, const std::vector<uint8_t>& pixels,
                              const std::vector<uint8_t>& table, uint16_t entries) {
  // Header, pixels, zeros up to a multiple of 16, the colour table: sized
  // once and written in place.
  const size_t tableAt = (64 + pixels.size() + 15) / 16 * 16;
  // With 20 pixel bytes the table starts at (64 + 20 + 15) / 16 * 16 = 96, which leaves 12 zeros
  // after the pixels at 64 to 83.
  std::vector<uint8_t> file(tableAt + table.size(), 0);
  std::memcpy(&file[0], "TIM2", 4);
  file[4] = version;
  file[5] = formatId;
  std::memcpy(&file[6], &pictures, 2);
  const auto tableBytes = static_cast<uint32_t>(table.size());
  const auto imageBytes = static_cast<uint32_t>(pixels.size());
  const uint16_t headerSize = 48;
  std::memcpy(&file[16 + 4], &tableBytes, 4);
  std::memcpy(&file[16 + 8], &imageBytes, 4);
  std::memcpy(&file[16 + 12], &headerSize, 2);
  std::memcpy(&file[16 + 14], &entries, 2);
  file[16 + 18] = tableType;
  file[16 + 19] = imageType;
  std::memcpy(&file[16 + 20], &width, 2);
  std::memcpy(&file[16 + 22], &height, 2);
  if (!pixels.empty()) std::memcpy(file.data() + 64, pixels.data(), pixels.size());
  if (!table.empty()) std::memcpy(file.data() + tableAt, table.data(), table.size());
  return file;
}

}  // namespace VYN::TEST
