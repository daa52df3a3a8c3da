/*
 * Supplies what the file back ends share: opening state, argument checks, sector alignment and the
 * pacing of emulated slow reads. An Open starts with CheckNotOpen and ends with MarkOpened, which
 * resets position and error. Transfers take explicit offsets, so Seek only keeps a position for
 * callers that ask for it.
 */
#include "KernelCore/Sources/File/FileAbc.h"

#include <cmath>
#include <string>

#include "KernelCore/Sources/Time/Time.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/LogPrefix.h"
#include "KernelCore/Sources/Tools/TerminalText.h"

namespace VYN::KCORE {

void EMULATED_TRANSFER::Start(void* buffer, int32_t fileOffset, int32_t size, float now) {
  destination = static_cast<uint8_t*>(buffer);
  offset = fileOffset;
  total = size;
  done = 0;
  lastStepTime = now;
  failed = false;
}

// For 16 ms at 1 MiB per second, 16777 bytes are due; 16777 % 16 is 9, so 7 are added and the step
// is 16784. No elapsed time still gives 16.
int32_t EMULATED_TRANSFER::StepSize(float elapsedMs, float rateMiBPerSecond) const {
  const int32_t remaining = total - done;
  if (remaining <= 0) return 0;
  double bytes = 0.0;
  if (elapsedMs > 0.0f) bytes = std::trunc(static_cast<double>(elapsedMs) * rateMiBPerSecond * 1048576.0 / 1000.0);
  // Compared as a double, so a long pause cannot overflow the cast below.
  if (bytes >= remaining) return remaining;
  int32_t n = static_cast<int32_t>(bytes);
  n += 16 - n % 16;
  return n < remaining ? n : remaining;
}

float EMULATED_TRANSFER::Now() {
  TIME* time = TIME::Instance();
  return time != nullptr ? time->GetTime() : 0.0f;
}

FILE_ABC::~FILE_ABC() = default;

bool FILE_ABC::CheckNotOpen(const char* backEnd, const char* path) {
  if (!IsOpen()) return true;
  LogMessage("%s::Open() : %s is already open", backEnd, path);
  return false;
}

void FILE_ABC::MarkOpened(int32_t size) {
  SetFlag(FILE_FLAG_OPEN);
  m_size = size;
  m_position = 0;
  m_error = FILE_OK;
}

int32_t FILE_ABC::GetSectorSize() { return 512; }

int32_t FILE_ABC::ReadInPlace(void* data, int32_t dataOffset, int32_t dataSize, int32_t offset, int32_t size) {
  const READ_PLACE place{data, dataOffset, dataSize};
  return ReadInPlaces(&place, 1, offset, size);
}

int32_t FILE_ABC::ReadInPlaces(const READ_PLACE*, int32_t, int32_t, int32_t) { return 0; }

// The position is not clamped to the file, and an unknown origin leaves it unchanged; the answer
// is true either way.
bool FILE_ABC::Seek(int32_t origin, int32_t offset) {
  switch (origin) {
    case 0: m_position = offset; break;
    case 1: m_position += offset; break;
    case 2: m_position = m_size + offset; break;
    default: break;
  }
  return true;
}

void FILE_ABC::Flush() {}

void FILE_ABC::AlignRange(uint32_t offset, uint32_t size, uint32_t& alignedOffset, uint32_t& alignedSize) {
  // With both at 0, the - 1 below would wrap round to the largest 32-bit value.
  if (offset == 0 && size == 0) {
    alignedOffset = 0;
    alignedSize = 0;
    return;
  }
  const uint32_t sector = static_cast<uint32_t>(GetSectorSize());
  const uint32_t first = offset / sector;
  // Uses the last byte, so a range ending on a boundary does not take in the next sector. With
  // 512-byte sectors, 100 bytes at 500 end at byte 599 and give offset 0, size 1024.
  const uint32_t last = (offset + size - 1) / sector;
  alignedOffset = sector * first;
  alignedSize = sector * (last - first + 1);
}

bool FILE_ABC::CheckTransfer(const char* operation, const char* path, const void* buffer, int32_t offset,
                             int32_t size) {
  if (!IsOpen()) {
    LogWarningLines(TERMINAL_TEXT(std::string(operation) + " : ").Name(path).Words(" is not open"));
    return false;
  }
  // Added in 64 bits, since the 32-bit sum could overflow: 1000 bytes at 2147483000 are refused.
  if (offset < 0 || size < 0 || static_cast<int64_t>(offset) + size > FILE_MAX_SIZE) {
    LogWarningLines(TERMINAL_TEXT(std::string(operation) + " : ")
                        .Name(path)
                        .Words(" : transfer of " + std::to_string(size) + " bytes at " + std::to_string(offset) +
                               " is out of range"));
    return false;
  }
  if (!buffer && size > 0) {
    LogWarningLines(TERMINAL_TEXT(std::string(operation) + " : ").Name(path).Words(" : no buffer"));
    return false;
  }
  return true;
}

}  // namespace VYN::KCORE
