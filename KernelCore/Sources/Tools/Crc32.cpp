#include "KernelCore/Sources/Tools/Crc32.h"

#include <cstring>

#include "KernelCore/Sources/Stream/FileStream.h"

namespace VYN {

VYN_CRC32::~VYN_CRC32() { FreeTable(); }

void VYN_CRC32::BuildTable() {
  FreeTable();
  m_table = new uint32_t[256];
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t value = i;
    for (int bit = 0; bit < 8; ++bit) value = (value & 1) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
    m_table[i] = value;
  }
}

void VYN_CRC32::FreeTable() {
  delete[] m_table;
  m_table = nullptr;
}

void VYN_CRC32::UpdateByte(uint8_t byte, uint32_t& crc) const { crc = (crc >> 8) ^ m_table[(crc ^ byte) & 0xFF]; }

void VYN_CRC32::Fold(const uint8_t* bytes, int32_t n, uint32_t& reg) {
  if (!m_table) BuildTable();
  const uint32_t* table = m_table;
  for (int32_t i = 0; i < n; ++i) reg = (reg >> 8) ^ table[(reg & 0xFF) ^ bytes[i]];
}

int32_t VYN_CRC32::ComputeBuffer(const uint8_t* bytes, int32_t n, uint32_t& crc) {
  uint32_t reg = 0xFFFFFFFFu;
  if (bytes && n > 0) Fold(bytes, n, reg);
  crc = reg ^ 0xFFFFFFFFu;
  return RESULT_OK;
}

int32_t VYN_CRC32::ComputeString(const char* text, uint32_t& crc) {
  const int32_t n = text ? static_cast<int32_t>(std::strlen(text)) : 0;
  return ComputeBuffer(reinterpret_cast<const uint8_t*>(text), n, crc);
}

int32_t VYN_CRC32::ComputeFile(const char* path, uint32_t& crc) {
  uint32_t reg = 0xFFFFFFFFu;
  if (!m_table) BuildTable();
  KCORE::FILE_STREAM stream;
  if (!stream.Open(path, KCORE::FILE_STREAM::MODE_READ, KCORE::FILE_STREAM::WINDOW_SIZE, false, false)) {
    crc = 0;
    return RESULT_OPEN_FAILED;
  }
  uint8_t block[4096];
  for (;;) {
    int32_t n = stream.ReadAvailable(block, sizeof block);
    if (n <= 0) break;
    Fold(block, n, reg);
  }
  stream.Close();
  crc = reg ^ 0xFFFFFFFFu;
  return RESULT_OK;
}

}  // namespace VYN
