/*
 * Checks the CRC-32 of buffers, texts, files and single bytes against zlib and known values, and
 * then the memory card layer, which stores such a CRC as a record and works on ordinary files. A
 * build with AddressSanitizer also checks that reads outside valid memory are reported. The card's
 * file search keeps its state between calls, so the order of the first and next calls matters.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "KernelCore/Sources/File/FileAbc.h"
#include "KernelCore/Sources/File/MemoryCardManager.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/Crc32.h"
#include "KernelCore/Sources/Tools/Random.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelCore/Tests/FileTestSupport.h"

using VYN::MEMORY_CARD_MANAGER;
using VYN::VYN_CRC32;
using VYN::VYN_STRING;
using VYN::KCORE::MEM_STREAM;
namespace TEST = VYN::TEST;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// The test for __has_feature stands in an #if of its own because a preprocessor without it could
// not parse the call, even behind a defined() in the same condition.
#define CRC_TESTS_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(CRC_TESTS_ASAN)
// Covers compilers that announce the sanitizer by a macro; the guard avoids a second definition
// where both signs are present.
#define CRC_TESTS_ASAN 1
#endif

namespace {

// Drops the low three bits of each draw and keeps the next eight. Callers seed the generator
// first, so a failing run can be repeated with the same bytes.
std::vector<uint8_t> RandomBytes(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(VYN::rand() >> 3);
  return bytes;
}

// The inner call yields zlib's starting value. With no bytes the vector's pointer may be null, for
// which zlib returns that starting value, 0, the right CRC for empty data.
uint32_t ZlibCrc(const uint8_t* data, size_t n) {
  return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), data, static_cast<uInt>(n)));
}

}  // namespace

TEST(Crc32, EqualsZlibOnRandomData) {
  VYN::srand(77);
  VYN_CRC32 crc;
  for (size_t n : {size_t{0}, size_t{1}, size_t{3}, size_t{255}, size_t{4096}, size_t{100003}}) {
    std::vector<uint8_t> bytes = RandomBytes(n);
    // Starts at 1, which is not the CRC of the empty buffer, so a call that writes nothing is
    // caught there.
    uint32_t value = 1;
    EXPECT_EQ(crc.ComputeBuffer(bytes.data(), static_cast<int32_t>(n), value), VYN_CRC32::RESULT_OK);
    EXPECT_EQ(value, ZlibCrc(bytes.data(), n)) << n << " bytes";
  }
}

TEST(Crc32, TextsAndTheTable) {
  VYN_CRC32 crc;
  uint32_t value = 1;
  crc.ComputeString("", value);
  EXPECT_EQ(value, 0u);
  crc.ComputeString("123456789", value);
  EXPECT_EQ(value, 0xCBF43926u);  // the standard check value
  crc.ComputeBuffer(nullptr, 0, value);
  EXPECT_EQ(value, 0u);

  ASSERT_NE(crc.GetTable(), nullptr);
  EXPECT_EQ(crc.GetTable()[1], 0x77073096u);
  EXPECT_EQ(crc.GetTable()[255], 0x2D02EF8Du);
  // A caller that folds byte by byte has to do both ends itself: start with all bits set and
  // invert the register at the end.
  uint32_t reg = 0xFFFFFFFFu;
  for (char c : std::string("abc")) crc.UpdateByte(static_cast<uint8_t>(c), reg);
  crc.ComputeString("abc", value);
  EXPECT_EQ(reg ^ 0xFFFFFFFFu, value);
  crc.FreeTable();
  EXPECT_EQ(crc.GetTable(), nullptr);
  crc.ComputeString("123456789", value);  // builds it again
  EXPECT_EQ(value, 0xCBF43926u);
}

TEST(Crc32, Files) {
  TEST::SCRATCH_FOLDER folder;
  TEST::LOG_CAPTURE log;
  VYN_CRC32 crc;
  uint32_t value = 1;
  ASSERT_TRUE(TEST::WriteBytes(folder / "empty", ""));
  EXPECT_EQ(crc.ComputeFile((folder / "empty").c_str(), value), VYN_CRC32::RESULT_OK);
  EXPECT_EQ(value, 0u);
  value = 1;
  // A missing file also sets the value to 0, the same as an empty file, so only the result code
  // tells the two apart.
  EXPECT_EQ(crc.ComputeFile((folder / "missing").c_str(), value), VYN_CRC32::RESULT_OPEN_FAILED);
  EXPECT_EQ(value, 0u);

  VYN::srand(5);
  std::vector<uint8_t> bytes = RandomBytes(50001);
  ASSERT_TRUE(TEST::WriteBytes(folder / "data", std::string(bytes.begin(), bytes.end())));
  EXPECT_EQ(crc.ComputeFile((folder / "data").c_str(), value), VYN_CRC32::RESULT_OK);
  EXPECT_EQ(value, ZlibCrc(bytes.data(), bytes.size()));
}

#if defined(CRC_TESTS_ASAN)
// A range that runs into memory the program may not read is reported by
// AddressSanitizer, though the bytes are folded by a library built without
// it: past a buffer's end, freed, past a stack array.
TEST(Crc32DeathTest, ARangeIntoUnreadableMemoryIsReported) {
  // This style runs the test program afresh for each child instead of only forking, which holds up
  // when other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct ROW {
    const char* what;
    // Held as a function so that the bad read happens only in the child process of EXPECT_DEATH
    // and the parent goes on to the next row.
    std::function<void()> compute;
    const char* report;
  };
  const ROW rows[] = {
      {"one byte past a heap buffer",
       [] {
         auto* bytes = static_cast<uint8_t*>(std::malloc(4096));
         uint32_t value = 0;
         VYN_CRC32().ComputeBuffer(bytes, 4097, value);
       },
       "heap-buffer-overflow"},
      {"a freed heap buffer",
       [] {
         auto* bytes = static_cast<uint8_t*>(std::malloc(64));
         std::free(bytes);
         uint32_t value = 0;
         VYN_CRC32().ComputeBuffer(bytes, 64, value);
       },
       "heap-use-after-free"},
      {"past a stack array",
       [] {
         uint8_t bytes[32] = {};
         uint32_t value = 0;
         VYN_CRC32().ComputeBuffer(bytes, 40, value);
       },
       "stack-buffer-overflow"},
      {"a freed block of the engine heap",
       [] {
         // The report differs from the malloc row: the engine heap keeps the freed block and marks
         // it unreadable, so the sanitizer sees poisoned memory and not a freed allocation.
         auto* bytes = new uint8_t[5000];
         delete[] bytes;
         uint32_t value = 0;
         VYN_CRC32().ComputeBuffer(bytes, 5000, value);
       },
       "use-after-poison"},
  };
  for (const ROW& row : rows) EXPECT_DEATH(row.compute(), row.report) << row.what;
}
#endif

TEST(MemoryCard, ChecksumRecordIsTheCrcLeastSignificantByteFirst) {
  MEM_STREAM stream;
  stream.PutBytes("123456789tail", 13);
  stream.SeekTo(4);  // the position does not matter
  int32_t size = 0;
  // Only the first 9 of the 13 bytes are covered, so "tail" plays no part. The CRC 0xCBF43926 is
  // stored as 26 39 F4 CB.
  uint8_t* record = MEMORY_CARD_MANAGER::ComputeChecksum(stream, 9, &size);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(MEMORY_CARD_MANAGER::GetChecksumSize(), 4);
  EXPECT_EQ(record[0], 0x26);
  EXPECT_EQ(record[1], 0x39);
  EXPECT_EQ(record[2], 0xF4);
  EXPECT_EQ(record[3], 0xCB);
  // The record is an array that the caller owns and must free.
  delete[] record;
  EXPECT_EQ(MEMORY_CARD_MANAGER::ComputeChecksum(stream, 14, &size), nullptr);  // beyond the data
  EXPECT_EQ(MEMORY_CARD_MANAGER::ComputeChecksum(stream, -1, &size), nullptr);
}

TEST(MemoryCard, FilesAndSearches) {
  TEST::SCRATCH_FOLDER folder;
  TEST::LOG_CAPTURE log;
  // Starts at a value that none of the calls is expected to report, so the -1 below must have been
  // written by the call.
  int32_t error = 5;
  const std::string save = folder / "Player.idx";
  EXPECT_FALSE(MEMORY_CARD_MANAGER::FileExists(save.c_str(), &error));
  EXPECT_EQ(error, -1);
  EXPECT_EQ(MEMORY_CARD_MANAGER::DeleteFile(save.c_str()), -1);
  // A missing file gives -3 when opened for reading, but -1 when looked up or deleted.
  EXPECT_EQ(MEMORY_CARD_MANAGER::OpenFile(save.c_str(), VYN::KCORE::FILE_MODE_READ, &error), nullptr);
  EXPECT_EQ(error, -3);

  VYN::KCORE::FILE_ABC* file = MEMORY_CARD_MANAGER::OpenFile(save.c_str(), VYN::KCORE::FILE_MODE_WRITE, &error);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(file->Write("idx", 0, 3, VYN::KCORE::FILE_WAIT));
  EXPECT_EQ(MEMORY_CARD_MANAGER::CloseFile(file), 0);
  EXPECT_TRUE(MEMORY_CARD_MANAGER::FileExists(save.c_str(), &error));
  EXPECT_EQ(error, 0);
  ASSERT_TRUE(TEST::WriteBytes(folder / "ANNE.IDX", "x"));
  ASSERT_TRUE(TEST::WriteBytes(folder / "Player.dat", "x"));

  VYN_STRING name("stale");
  // The match ignores case, as ANNE.IDX is found by "*.idx", and the names come back without their
  // folder.
  const std::string pattern = folder.Path() + "\\*.idx";
  MEMORY_CARD_MANAGER::FindFirstFile(name, pattern.c_str(), &error);
  EXPECT_STREQ(name.GetBuffer(), "ANNE.IDX");
  MEMORY_CARD_MANAGER::FindNextFile(name, nullptr, &error);
  EXPECT_STREQ(name.GetBuffer(), "Player.idx");
  // The end of a search is an empty name with error 0, so callers have to test the name and not
  // the error.
  MEMORY_CARD_MANAGER::FindNextFile(name, nullptr, &error);
  EXPECT_STREQ(name.GetBuffer(), "");
  EXPECT_EQ(error, 0);

  const std::string none = folder.Path() + "\\*.sav";
  MEMORY_CARD_MANAGER::FindFirstFile(name, none.c_str(), &error);
  EXPECT_STREQ(name.GetBuffer(), "");
  // After a search without a match, the next call must stay empty and not pick up the earlier
  // search.
  MEMORY_CARD_MANAGER::FindNextFile(name, nullptr, &error);
  EXPECT_STREQ(name.GetBuffer(), "");

  EXPECT_EQ(MEMORY_CARD_MANAGER::DeleteFile(save.c_str()), 0);
  EXPECT_FALSE(TEST::Exists(save));
}

TEST(MemoryCard, CardOperationsSucceedDoingNothing) {
  using OPERATION = bool (*)(int32_t*);
  for (OPERATION operation : {&MEMORY_CARD_MANAGER::Format, &MEMORY_CARD_MANAGER::Prepare,
                              &MEMORY_CARD_MANAGER::Clean, &MEMORY_CARD_MANAGER::IsPrepared}) {
    // Set to 9 for each operation, so the 0 below proves that the operation wrote it.
    int32_t error = 9;
    EXPECT_TRUE(operation(&error));
    EXPECT_EQ(error, 0);
  }
  int32_t error = 9;
  EXPECT_TRUE(MEMORY_CARD_MANAGER::IsReady(0, &error));
  EXPECT_EQ(error, 0);
}
