/*
 * Checks that a zlib stream embedded in a larger file is inflated correctly, whether it is read in
 * pieces, through an emulated slow device or as whole pieces. The fixture builds the data,
 * compresses it, writes it between filler bytes and opens the result, so each test starts with the
 * stream at offset 37. Success is judged by the byte count and a comparison with the original
 * data; refusals must return -1 and be logged.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "KernelCore/Sources/File/FileAbc.h"
#include "KernelCore/Sources/File/FilesManagerAbc.h"
#include "KernelCore/Sources/Stream/CompressedBlock.h"
#include "KernelCore/Sources/Time/Time.h"
#include "KernelCore/Sources/Tools/Random.h"
#include "KernelCore/Tests/FileTestSupport.h"

using VYN::FILES_MANAGER_ABC;
using VYN::KCORE::FILE_ABC;
using VYN::KCORE::ReadCompressedBlock;
namespace KCORE = VYN::KCORE;
namespace TEST = VYN::TEST;

namespace {

// A file holding a few bytes of something else, then a zlib stream of
// compressible data, then trailing bytes.
class CompressedBlockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VYN::srand(9);
    original.resize(100000);
    // In each run of 97 bytes, 60 follow a repeating pattern and 37 are random, so the data
    // shrinks but stays large enough to span several pieces.
    for (size_t i = 0; i < original.size(); ++i)
      original[i] = static_cast<uint8_t>(i % 97 < 60 ? 'a' + i % 7 : VYN::rand());
    uLongf length = compressBound(original.size());
    compressed.resize(length);
    ASSERT_EQ(compress2(compressed.data(), &length, original.data(), original.size(), Z_DEFAULT_COMPRESSION), Z_OK);
    // compress2 has replaced the worst-case bound in length with the real size, so this cuts the
    // unused tail that would otherwise pass for stream bytes.
    compressed.resize(length);
    ASSERT_GT(compressed.size(), 2u * KCORE::COMPRESSED_PIECE_SIZE);  // several pieces
    std::string bytes(37, 'h');
    bytes.append(compressed.begin(), compressed.end());
    bytes.append(100, 't');
    ASSERT_TRUE(TEST::WriteBytes(path, bytes));
    int32_t error = 0;
    file = FILES_MANAGER_ABC::Open(path.c_str(), KCORE::FILE_MODE_READ, &error);
    ASSERT_NE(file, nullptr);
  }
  void TearDown() override {
    // TearDown also runs when an assertion in SetUp failed, and file is then still null.
    if (file) FILES_MANAGER_ABC::Close(file);
    FILES_MANAGER_ABC::SetPS2Emulation(false);
  }
  int32_t Size() const { return static_cast<int32_t>(compressed.size()); }

  TEST::SCRATCH_FOLDER folder;
  TEST::LOG_CAPTURE log;
  // Must stay declared after folder, which its initializer uses.
  std::string path = folder / "block.bin";
  std::vector<uint8_t> original;
  std::vector<uint8_t> compressed;
  FILE_ABC* file = nullptr;
};

}  // namespace

TEST_F(CompressedBlockTest, InflatesABlockReadInPieces) {
  std::vector<uint8_t> out(original.size());
  EXPECT_EQ(ReadCompressedBlock(*file, 37, Size(), out.data(), static_cast<int32_t>(out.size())),
            static_cast<int32_t>(original.size()));
  EXPECT_EQ(out, original);
  // Trailing bytes after the zlib stream are ignored.
  std::fill(out.begin(), out.end(), 0);
  // Offset 37 plus Size() + 100 ends exactly at the end of the file.
  EXPECT_EQ(ReadCompressedBlock(*file, 37, Size() + 100, out.data(), static_cast<int32_t>(out.size())),
            static_cast<int32_t>(original.size()));
  EXPECT_EQ(out, original);
}

namespace {
// A time source that moves on 50 ms at every reading, so that an emulated
// transfer advances quickly however the test polls it.
class RUNNING_TIME : public KCORE::TIME {
 public:
  // The counter moves inside a const call, hence mutable: the first reading gives 50, the second
  // 100.
  float GetTime() const override { return m_now += 50.0f; }
  void UpdateCurrentTime() override {}

 private:
  mutable float m_now = 0.0f;
};
}  // namespace

TEST_F(CompressedBlockTest, InflatesThroughAnEmulatedSlowDevice) {
  KCORE::TIME::SetInstance(new RUNNING_TIME());
  FILES_MANAGER_ABC::SetPS2Emulation(true);
  std::vector<uint8_t> out(original.size());
  EXPECT_EQ(ReadCompressedBlock(*file, 37, Size(), out.data(), static_cast<int32_t>(out.size())),
            static_cast<int32_t>(original.size()));
  EXPECT_EQ(out, original);
  VYN::KCORE::TIME::Release();
}

TEST_F(CompressedBlockTest, RefusesWhatIsNotOneCompleteStreamThatFits) {
  std::vector<uint8_t> out(original.size() + 16, 0);
  // At offset 36 the header would be 'h' (0x68) and 0x78, and 0x6878 is not a multiple of 31 as
  // zlib requires. Size() + 1000 runs 900 bytes past the end, since only 100 trailing bytes follow
  // the stream.
  struct CASE {
    int32_t offset, size, capacity;
    const char* why;
  } cases[] = {
      {37, Size() - 1, static_cast<int32_t>(original.size()), "ends early"},
      {37, Size(), static_cast<int32_t>(original.size()) - 1, "does not fit"},
      {36, Size(), static_cast<int32_t>(original.size()), "not a zlib stream"},
      {37, Size() + 1000, static_cast<int32_t>(original.size()), "past the end of the file"},
      {-1, Size(), static_cast<int32_t>(original.size()), "negative offset"},
      {37, 0, static_cast<int32_t>(original.size()), "nothing to read"},
  };
  for (const CASE& c : cases) {
    EXPECT_EQ(ReadCompressedBlock(*file, c.offset, c.size, out.data(), c.capacity), -1) << c.why;
    EXPECT_EQ(out[original.size()], 0) << c.why;  // never beyond the room given
  }
  // Every refusal logs its message exactly once.
  EXPECT_EQ(log.Count("ReadCompressedBlock : "), static_cast<int>(std::size(cases)));
}

TEST_F(CompressedBlockTest, ReadCompressedTakesWholePieces) {
  std::vector<uint8_t> out(original.size());
  // Rounds up so that the last, partial piece counts: 2500 bytes in pieces of 1000 would give 3.
  const int32_t pieces = (Size() + KCORE::COMPRESSED_PIECE_SIZE - 1) / KCORE::COMPRESSED_PIECE_SIZE;
  EXPECT_TRUE(file->ReadCompressed(out.data(), 37, pieces, static_cast<int32_t>(out.size()), 0));
  EXPECT_EQ(out, original);
  // One piece fewer always cuts the stream short, because rounding up adds less than a whole
  // piece.
  EXPECT_FALSE(file->ReadCompressed(out.data(), 37, pieces - 1, static_cast<int32_t>(out.size()), 0));
  EXPECT_FALSE(file->ReadCompressed(out.data(), 37, 0, static_cast<int32_t>(out.size()), 0));
}
