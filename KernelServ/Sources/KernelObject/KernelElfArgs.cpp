// KERNEL::WriteElfArgs: a text written into the ".args" section of a 32-bit
// ELF executable. Every offset and size read from the file is checked
// against the file before it is used, and the file is patched in place.

#include <cstring>

#include "KernelCore/Sources/File/FilesManagerAbc.h"
#include "KernelCore/Sources/Stream/FileStream.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/Kernel.h"

namespace VYN {

namespace {

// These are the fixed sizes of the ELF32 file header and of one ELF32 section header. An entry in
// the file may be larger than 40 bytes, so the table is walked by the file's own entry size and
// only the first 40 bytes of an entry are read.
constexpr int32_t kElfHeaderSize = 52;
constexpr int32_t kSectionHeaderSize = 40;
constexpr char kSectionName[] = ".args";

// The value is built byte by byte, lowest first, so neither the alignment of the buffer nor the
// byte order of the host matters: 34 00 00 00 (hex) gives 52.
uint32_t Read32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
         (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

uint16_t Read16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

// n bytes at offset, all of them inside the file.
bool ReadAt(KCORE::FILE_STREAM& file, uint64_t offset, void* buffer, int32_t n) {
  // The sum is taken in 64 bits so that a large offset cannot wrap round to a small one. The size
  // must not be negative here, since the cast would turn it into a huge limit; WriteElfArgs checks
  // that before its first read.
  if (offset + static_cast<uint64_t>(n) > static_cast<uint64_t>(file.GetSize())) return false;
  file.SeekTo(static_cast<int32_t>(offset));
  return file.ReadAvailable(buffer, n) == n;
}

// Answers -1 so that a caller can report and leave in one return statement.
int32_t Refuse(const char* why, const char* path) {
  ReportFailure("KERNEL::WriteElfArgs : %s (%s)", why, path);
  return -1;
}

}  // namespace

int32_t KERNEL::WriteElfArgs(const char* path, const char* text) {
  if (path == nullptr || text == nullptr) {
    ReportFailure("KERNEL::WriteElfArgs : no file or no text");
    return -1;
  }
  // The scan stops after 129 characters, enough to tell 128 (accepted) from anything longer
  // (refused) without walking an endless text.
  const size_t length = ::strnlen(text, ELF_ARGS_MAX + 1);
  if (length > static_cast<size_t>(ELF_ARGS_MAX)) return Refuse("the text is longer than 128 characters", path);
  if (!FILES_MANAGER_ABC::IsFileExist(path)) return Refuse("the file does not open", path);

  // Declared outside the block because it carries the result past the reading stream, which is
  // closed before the same path is opened again for update.
  uint32_t sectionOffset = 0;
  {
    KCORE::FILE_STREAM file;
    if (!file.Open(path, KCORE::FILE_STREAM::MODE_READ, KCORE::FILE_STREAM::WINDOW_SIZE, false, false))
      return Refuse("the file does not open", path);

    if (file.GetSize() < 0) return Refuse("the file is too large", path);
    uint8_t header[kElfHeaderSize];
    if (!ReadAt(file, 0, header, kElfHeaderSize)) return Refuse("the file is too short for an ELF header", path);
    // "\x7F" "ELF", 32-bit class, little-endian data.
    if (std::memcmp(header, "\x7F" "ELF", 4) != 0 || header[4] != 1 || header[5] != 1)
      return Refuse("not a 32-bit little-endian ELF file", path);
    const uint32_t tableOffset = Read32(header + 0x20);
    const uint16_t entrySize = Read16(header + 0x2E);
    const uint16_t count = Read16(header + 0x30);
    const uint16_t namesIndex = Read16(header + 0x32);
    // An index below the count also rules out a table of no entries, so the names section read
    // below exists.
    if (entrySize < kSectionHeaderSize || namesIndex >= count) return Refuse("malformed section table", path);
    // Both the product and the sum are 64-bit. A table at 1000 with 10 entries of 40 bytes ends at
    // 1400, which may equal the file size but not pass it.
    if (static_cast<uint64_t>(tableOffset) + static_cast<uint64_t>(count) * entrySize >
        static_cast<uint64_t>(file.GetSize()))
      return Refuse("the section table lies outside the file", path);

    uint8_t section[kSectionHeaderSize];
    if (!ReadAt(file, tableOffset + static_cast<uint64_t>(namesIndex) * entrySize, section, kSectionHeaderSize))
      return Refuse("malformed section table", path);
    const uint32_t namesOffset = Read32(section + 0x10);
    const uint32_t namesSize = Read32(section + 0x14);
    if (static_cast<uint64_t>(namesOffset) + namesSize > static_cast<uint64_t>(file.GetSize()))
      return Refuse("the section names lie outside the file", path);

    bool found = false;
    for (uint16_t i = 0; i < count && !found; ++i) {
      if (!ReadAt(file, tableOffset + static_cast<uint64_t>(i) * entrySize, section, kSectionHeaderSize))
        return Refuse("malformed section table", path);
      // The name is an offset into the name table. With a table of 50 bytes, offset 44 is still
      // read (44 + 6 = 50) and 45 is passed over; a bad name skips its section instead of refusing
      // the file.
      const uint32_t name = Read32(section + 0x00);
      // The name and its terminator must lie inside the name table.
      if (static_cast<uint64_t>(name) + sizeof(kSectionName) > namesSize) continue;
      char candidate[sizeof(kSectionName)];
      if (!ReadAt(file, static_cast<uint64_t>(namesOffset) + name, candidate, sizeof(kSectionName)))
        continue;
      // The six bytes compared include the terminator, so a longer name that merely begins with
      // .args does not match.
      if (std::memcmp(candidate, kSectionName, sizeof(kSectionName)) != 0) continue;
      const uint32_t offset = Read32(section + 0x10);
      const uint32_t size = Read32(section + 0x14);
      if (static_cast<uint64_t>(offset) + size > static_cast<uint64_t>(file.GetSize()))
        return Refuse("the .args section lies outside the file", path);
      // The terminator needs a byte too: a text of 5 characters fits a section of 6 bytes but not
      // one of 5.
      if (length + 1 > size) return Refuse("the .args section is too small for the text", path);
      sectionOffset = offset;
      found = true;
    }
    if (!found) return Refuse("no section is named .args", path);
    file.Close();
  }

  // Patched in place: the rest of the file is kept.
  KCORE::FILE_STREAM file;
  if (!file.Open(path, KCORE::FILE_STREAM::MODE_UPDATE, KCORE::FILE_STREAM::WINDOW_SIZE, false, false))
    return Refuse("the file does not open for writing", path);
  // The cast keeps the value, because the offset plus the section size was found to lie within a
  // file whose size is a non-negative int.
  file.SeekTo(static_cast<int32_t>(sectionOffset));
  file.PutBytes(text, static_cast<int32_t>(length));
  // Ends the text inside the section; bytes of the section after the terminator keep their former
  // content.
  file.PutChar('\0');
  file.Close();
  return 1;
}

}  // namespace VYN

VYN_COMPILATION_INFO("KernelServ");
