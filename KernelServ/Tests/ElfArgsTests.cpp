/*
 * Builds a minimal ELF image in memory, saves it to a temporary directory and lets
 * KERNEL::WriteElfArgs put a text into its .args section, then compares the file byte for byte.
 * Success returns 1 and logs no failure; a refusal returns -1, logs exactly one and leaves the
 * file unchanged. The refusal cases start from the same good image and damage one thing each.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "KernelServ/Sources/KernelObject/Kernel.h"
#include "KernelServ/Tests/ServTestSupport.h"

namespace VYN {
namespace {

void Put16(std::string& bytes, size_t offset, uint16_t value) {
  bytes[offset] = static_cast<char>(value & 0xFF);
  bytes[offset + 1] = static_cast<char>(value >> 8);
}

// Stores the lowest byte first, as the image declares itself little-endian: 204 becomes CC 00 00
// 00. The string must already reach offset + 4.
void Put32(std::string& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A small 32-bit ELF file: the header, the section names, a 129-byte
// ".args" section at 72, and three section headers at 204 (none, names,
// .args).
constexpr size_t kArgsOffset = 72;
// The section ends at 72 + 129 = 201, rounded up to a multiple of four.
constexpr size_t kTableOffset = 204;

std::string MakeElf() {
  std::string bytes(kTableOffset + 3 * 40, '\0');
  // The literal is split because "\x7FE" would take the E as another hex digit.
  std::memcpy(bytes.data(), "\x7F" "ELF\x01\x01\x01", 7);
  Put16(bytes, 0x10, 2);
  Put32(bytes, 0x20, kTableOffset);
  Put16(bytes, 0x28, 52);
  Put16(bytes, 0x2E, 40);
  Put16(bytes, 0x30, 3);
  Put16(bytes, 0x32, 1);
  // .args starts at 11 in this table: one empty name, nine characters of .shstrtab and its
  // terminator. Section 2 uses that offset as its name.
  const char names[] = "\0.shstrtab\0.args";  // 17 bytes with the final terminator
  std::memcpy(bytes.data() + 52, names, sizeof(names));
  // A visible filler, so bytes past the written terminator can be seen to stay as they were.
  for (size_t i = kArgsOffset; i < kArgsOffset + 129; ++i) bytes[i] = '#';
  // Section 1: the names.
  Put32(bytes, kTableOffset + 40 + 0x00, 1);
  Put32(bytes, kTableOffset + 40 + 0x04, 3);
  Put32(bytes, kTableOffset + 40 + 0x10, 52);
  Put32(bytes, kTableOffset + 40 + 0x14, sizeof(names));
  // Section 2: .args.
  Put32(bytes, kTableOffset + 80 + 0x00, 11);
  Put32(bytes, kTableOffset + 80 + 0x04, 1);
  Put32(bytes, kTableOffset + 80 + 0x10, kArgsOffset);
  Put32(bytes, kTableOffset + 80 + 0x14, 129);
  return bytes;
}

class ElfArgs : public ::testing::Test {
 protected:
  std::string Write(const std::string& bytes) { return m_dir.Write("program", bytes); }

  TEST::TEMP_DIR m_dir;
  TEST::LOG_CAPTURE m_log;
};

TEST_F(ElfArgs, WritesTheTextIntoTheSectionInPlace) {
  const std::string original = MakeElf();
  const std::string path = Write(original);
  EXPECT_EQ(KERNEL::WriteElfArgs(path.c_str(), "-window -level 3"), 1);
  std::string expected = original;
  // 16 characters plus the terminator; the other 112 bytes remain '#'.
  std::memcpy(expected.data() + kArgsOffset, "-window -level 3", 17);
  EXPECT_EQ(m_dir.Read("program"), expected);
  EXPECT_EQ(m_log.Failures(), 0);
  // 128 characters and the terminator fill the section exactly.
  const std::string longest(128, 'x');
  EXPECT_EQ(KERNEL::WriteElfArgs(path.c_str(), longest.c_str()), 1);
  EXPECT_EQ(m_dir.Read("program").size(), original.size());
  EXPECT_EQ(m_dir.Read("program").substr(kArgsOffset, 129), longest + std::string(1, '\0'));
}

TEST_F(ElfArgs, ATextOverTheLimitIsRefusedWithoutOpeningTheFile) {
  const std::string text(129, 'x');
  // The file does not exist, yet the single failure is about the length, which shows that the
  // length is checked first.
  EXPECT_EQ(KERNEL::WriteElfArgs(m_dir.File("does-not-exist").c_str(), text.c_str()), -1);
  EXPECT_EQ(m_log.Failures(), 1);
  EXPECT_TRUE(m_log.Contains("longer than 128"));
}

TEST_F(ElfArgs, MalformedFilesAreRefusedAndLeftAsTheyWere) {
  struct CASE {
    const char* name;
    std::function<void(std::string&)> damage;
  };
  // The name table offset 0xFFFFFFF0 plus its 17 bytes wraps to 1 in 32 bits, so a range check on
  // a wrapped sum would let it pass. The misplaced .args would end at 300 + 129 = 429, beyond the
  // 324-byte file.
  const CASE cases[] = {
      {"no file", nullptr},
      {"not ELF", [](std::string& b) { b[1] = 'X'; }},
      {"64-bit class", [](std::string& b) { b[4] = 2; }},
      {"truncated header", [](std::string& b) { b.resize(40); }},
      {"section table past the end", [](std::string& b) { b.resize(kTableOffset + 100); }},
      {"short section headers", [](std::string& b) { Put16(b, 0x2E, 20); }},
      {"name table index out of range", [](std::string& b) { Put16(b, 0x32, 3); }},
      {"name table past the end", [](std::string& b) { Put32(b, kTableOffset + 40 + 0x10, 0xFFFFFFF0u); }},
      {"no .args section", [](std::string& b) { b[52 + 11 + 4] = 'z'; }},
      {"name offset past the name table", [](std::string& b) { Put32(b, kTableOffset + 80, 0x7FFFFFFF); }},
      {".args past the end", [](std::string& b) { Put32(b, kTableOffset + 80 + 0x10, 300); }},
      {".args too small", [](std::string& b) { Put32(b, kTableOffset + 80 + 0x14, 4); }},
  };
  for (const CASE& c : cases) {
    m_log.Clear();
    std::string bytes = MakeElf();
    // Stays in use only for the first case, whose empty damage function means that no file is
    // written.
    std::string path = m_dir.File("missing");
    if (c.damage) {
      c.damage(bytes);
      path = Write(bytes);
    }
    EXPECT_EQ(KERNEL::WriteElfArgs(path.c_str(), "hello"), -1) << c.name;
    EXPECT_EQ(m_log.Failures(), 1) << c.name;
    if (c.damage) {
      EXPECT_EQ(m_dir.Read("program"), bytes) << c.name;
    }
  }
}

}  // namespace
}  // namespace VYN
