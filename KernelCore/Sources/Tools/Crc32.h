#pragma once
// The standard CRC-32 (IEEE 802.3, the CRC of zlib and PNG): reflected
// polynomial 0xEDB88320, register starting at all ones, complemented at the
// end. The save files carry it as their checksum and the big-file index uses
// it to hash names.

#include <cstdint>

namespace VYN {

class VYN_CRC32 {
 public:
  static constexpr int32_t RESULT_OK = 1;
  static constexpr int32_t RESULT_OPEN_FAILED = 3;

  VYN_CRC32() = default;
  VYN_CRC32(const VYN_CRC32&) = delete;
  VYN_CRC32& operator=(const VYN_CRC32&) = delete;
  ~VYN_CRC32();

  // Releases any table, then builds a new one (engine heap).
  void BuildTable();
  // Releases the table; the next computation builds it again.
  void FreeTable();
  // Folds one byte into a running register; the table must exist.
  void UpdateByte(uint8_t byte, uint32_t& crc) const;

  // crc = CRC-32 of the n bytes (0 for none); RESULT_OK.
  int32_t ComputeBuffer(const uint8_t* bytes, int32_t n, uint32_t& crc);
  // CRC-32 of the text without its terminator; RESULT_OK.
  int32_t ComputeString(const char* text, uint32_t& crc);
  // CRC-32 of the whole file; RESULT_OK, or RESULT_OPEN_FAILED with crc 0.
  int32_t ComputeFile(const char* path, uint32_t& crc);

  const uint32_t* GetTable() const { return m_table; }

 private:
  void Fold(const uint8_t* bytes, int32_t n, uint32_t& reg);

  uint32_t* m_table = nullptr;
};

}  // namespace VYN
