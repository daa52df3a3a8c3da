/*
 * Implements a 16-byte identifier: comparing it, converting it to and from four words, text and a
 * stream, and creating random ones. Text and stream input is gathered in locals first and copied
 * into the GUID only once it is complete, so refused input changes nothing. Creation works the
 * other way round, clearing its target before asking for random bytes. Those bytes come from a
 * replaceable source held in one file-wide pointer, with the operating system as the default.
 */
#include "KernelCom/Sources/BaseType/Guid.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {

namespace {

// getrandom(2), or /dev/urandom where the call is missing.
bool SystemRandom(void* bytes, int32_t n) {
  auto* out = static_cast<uint8_t*>(bytes);
  int32_t filled = 0;
  // A call may deliver fewer bytes than asked for, so the loop continues at out + filled. An
  // interrupted call is repeated; another error, or a return of 0, leaves the loop for the device
  // below.
  while (filled < n) {
    const ssize_t got = ::getrandom(out + filled, static_cast<size_t>(n - filled), 0);
    if (got > 0) {
      filled += static_cast<int32_t>(got);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  if (filled == n) return true;

  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Starts again from the first byte, so bytes already delivered by getrandom are overwritten.
  filled = 0;
  while (filled < n) {
    const ssize_t got = ::read(fd, out + filled, static_cast<size_t>(n - filled));
    if (got > 0) {
      filled += static_cast<int32_t>(got);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  ::close(fd);
  return filled == n;
}

// Null selects SystemRandom in Create.
GUID::RANDOM_SOURCE g_randomSource = nullptr;

// Gives 0 to 15 for a digit of either case, such as 10 for 'A' and 'a', and -1 for other
// characters.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The groups have 8, 4, 4, 4 and 12 digits, which puts the dashes at offsets 8, 13, 18 and 23 of
// the 36 characters.
bool IsDashPosition(int32_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

}  // namespace

void GUID::Clear() {
  data1 = 0;
  data2 = 0;
  data3 = 0;
  std::memset(data4, 0, sizeof(data4));
}

bool GUID::IsSet() const {
  if (data1 != 0 || data2 != 0 || data3 != 0) return true;
  for (uint8_t byte : data4)
    if (byte != 0) return true;
  return false;
}

bool GUID::operator==(const GUID& other) const {
  return data1 == other.data1 && data2 == other.data2 && data3 == other.data3 &&
         std::memcmp(data4, other.data4, sizeof(data4)) == 0;
}

void GUID::Assign(const GUID& other) {
  if (&other != this) *this = other;
}

void GUID::Set(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
  data1 = w0;
  data2 = static_cast<uint16_t>(w1 >> 16);
  data3 = static_cast<uint16_t>(w1);
  for (int32_t i = 0; i < 4; ++i) {
    // The shifts run 24, 16, 8, 0, so w2 = 0xAABBCCDD puts 0xAA in data4[0] and 0xDD in data4[3],
    // whatever the byte order of the machine.
    data4[i] = static_cast<uint8_t>(w2 >> (24 - 8 * i));
    data4[4 + i] = static_cast<uint8_t>(w3 >> (24 - 8 * i));
  }
}

void GUID::GetWords(uint32_t* w0, uint32_t* w1, uint32_t* w2, uint32_t* w3) const {
  uint32_t high = 0;
  uint32_t low = 0;
  for (int32_t i = 0; i < 4; ++i) {
    high = (high << 8) | data4[i];
    low = (low << 8) | data4[4 + i];
  }
  // A null pointer skips that word, so a caller can ask for only some of them.
  if (w0) *w0 = data1;
  if (w1) *w1 = (static_cast<uint32_t>(data2) << 16) | data3;
  if (w2) *w2 = high;
  if (w3) *w3 = low;
}

void GUID::SetParts(uint32_t part1, uint16_t part2, uint16_t part3, const uint8_t part4[8]) {
  data1 = part1;
  data2 = part2;
  data3 = part3;
  // A null part4 stands for eight zero bytes.
  if (part4)
    std::memcpy(data4, part4, sizeof(data4));
  else
    std::memset(data4, 0, sizeof(data4));
}

VYN_STRING GUID::ToString() const {
  VYN_STRING text;
  // Letters come out in upper case and the length is 36, so the result passes IsValidText as well
  // as FromString.
  text.Format("%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", data1, data2, data3, data4[0], data4[1],
              data4[2], data4[3], data4[4], data4[5], data4[6], data4[7]);
  return text;
}

bool GUID::FromString(const char* text) {
  if (!text) return false;
  // The 32 digits in order, with the dashes where the text form has them.
  uint8_t nibbles[32];
  int32_t count = 0;
  for (int32_t i = 0; i < TEXT_LENGTH; ++i) {
    const char c = text[i];
    // Stops at the terminator, so a short text is never read past its end. Characters after the
    // 36th are not looked at, unlike in IsValidText.
    if (c == 0) return false;
    if (IsDashPosition(i)) {
      if (c != '-') return false;
      continue;
    }
    const int value = HexValue(c);
    if (value < 0) return false;
    nibbles[count++] = static_cast<uint8_t>(value);
  }
  // Joins digits starting at index first, counted without dashes: take(8, 4) on 1, 2, A, B gives
  // 0x12AB. The fields are written only from here on, after all 36 characters have passed.
  auto take = [&nibbles](int32_t first, int32_t digits) {
    uint32_t value = 0;
    for (int32_t i = 0; i < digits; ++i) value = (value << 4) | nibbles[first + i];
    return value;
  };
  data1 = take(0, 8);
  data2 = static_cast<uint16_t>(take(8, 4));
  data3 = static_cast<uint16_t>(take(12, 4));
  for (int32_t i = 0; i < 8; ++i) data4[i] = static_cast<uint8_t>(take(16 + 2 * i, 2));
  return true;
}

bool GUID::FromString(const VYN_STRING& text) { return FromString(text.GetBuffer()); }

bool GUID::IsValidText(const char* text) {
  if (!text) return false;
  // An early terminator fails either test and ends the loop, so text[TEXT_LENGTH] is read only
  // after 36 nonzero characters.
  for (int32_t i = 0; i < TEXT_LENGTH; ++i) {
    const char c = text[i];
    if (IsDashPosition(i)) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return text[TEXT_LENGTH] == 0;
}

// The order and widths of these calls must stay the same as in Read.
void GUID::Write(KCORE::IO_STREAM& stream) const {
  stream.PutUInt(data1);
  stream.PutUShort(data2);
  stream.PutUShort(data3);
  for (uint8_t byte : data4) stream.PutUChar(byte);
}

bool GUID::Read(KCORE::IO_STREAM& stream) {
  // Checked before anything is read, so a refused call consumes no bytes from the stream.
  const int64_t left = static_cast<int64_t>(stream.GetSize()) - stream.GetPos();
  if (left < 16) {
    LogWarning("GUID::Read: 16 bytes needed, %lld left", static_cast<long long>(left));
    return false;
  }
  GUID read;
  stream.GetUInt(read.data1);
  stream.GetUShort(read.data2);
  stream.GetUShort(read.data3);
  for (uint8_t& byte : read.data4) stream.GetUChar(byte);
  *this = read;
  return true;
}

bool GUID::Create(GUID& out) {
  // Clearing first makes a failed call leave zeros, never an earlier identifier or half-filled
  // bytes.
  out.Clear();
  uint8_t bytes[16];
  const RANDOM_SOURCE source = g_randomSource ? g_randomSource : SystemRandom;
  if (!source(bytes, 16)) {
    ReportFailure("GUID::Create: the system gave no random bytes for a new GUID");
    return false;
  }
  // A random GUID: version 4 in the top bits of data3, variant 10 in the top
  // bits of data4[0].
  uint32_t part1 = 0;
  std::memcpy(&part1, bytes, 4);
  uint16_t part2 = 0;
  uint16_t part3 = 0;
  std::memcpy(&part2, bytes + 4, 2);
  std::memcpy(&part3, bytes + 6, 2);
  // Only the top four bits are replaced: 0xFFFF becomes 0x4FFF. The next line does the same for
  // two bits, turning 0xFF into 0xBF, which leaves 122 random bits in the whole GUID.
  part3 = static_cast<uint16_t>((part3 & 0x0FFF) | 0x4000);
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
  out.SetParts(part1, part2, part3, bytes + 8);
  return true;
}

// The old value is lost even when this returns false, because Create clears its target first.
bool GUID::Generate() { return Create(*this); }

// The pointer is kept for later Create calls, and passing null goes back to the system source.
void GUID::SetRandomSource(RANDOM_SOURCE source) { g_randomSource = source; }

}  // namespace VYN
