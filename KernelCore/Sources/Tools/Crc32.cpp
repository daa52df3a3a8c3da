#include "KernelCore/Sources/Tools/Crc32.h"

#include <zlib.h>

#include <cstring>

#include "KernelCore/Sources/Stream/FileStream.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VYN_CRC_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(VYN_CRC_ASAN)
#define VYN_CRC_ASAN 1
#endif
#if defined(VYN_CRC_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace VYN {

namespace {

// zlib is not built with the sanitizers, so its reads go unchecked: the
// range it is given is checked here, and a byte AddressSanitizer holds
// unreadable (past a buffer's end, freed, out of its stack frame) is read
// once by this instrumented code, which reports it as a read of the range
// byte by byte would.
void CheckReadable(const uint8_t* bytes, int32_t n) {
#if defined(VYN_CRC_ASAN)
  if (void* bad = __asan_region_is_poisoned(const_cast<uint8_t*>(bytes), static_cast<size_t>(n))) {
    const volatile uint8_t* first = static_cast<const volatile uint8_t*>(bad);
    (void)*first;
  }
#else
  (void)bytes;
  (void)n;
#endif
}

}  // namespace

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

// zlib's crc32 is the same CRC, computed a word at a time rather than a
// table lookup a byte; it takes and gives the register complemented. The
// table is still built on first use, as the object promises.
void VYN_CRC32::Fold(const uint8_t* bytes, int32_t n, uint32_t& reg) {
  if (!m_table) BuildTable();
  CheckReadable(bytes, n);
  reg = static_cast<uint32_t>(crc32(reg ^ 0xFFFFFFFFu, bytes, static_cast<uInt>(n))) ^ 0xFFFFFFFFu;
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
