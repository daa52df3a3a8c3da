#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KernelCore/Sources/File/FileAbc.h"
#include "KernelCore/Sources/File/FilePcW2k.h"
#include "KernelCore/Sources/File/FilePcW98.h"
#include "KernelCore/Sources/File/FilesManagerAbc.h"
#include "KernelCore/Sources/File/HostFiles.h"
#include "KernelCore/Sources/File/PathMapping.h"
#include "KernelCore/Sources/Time/Time.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelCore/Tests/FileTestSupport.h"
#include "Platform/Sources/MessageBox.h"
#include "TestKit/Sources/FakeTime.h"

using VYN::FILES_MANAGER_ABC;
using VYN::VYN_STRING;
using VYN::KCORE::FILE_ABC;
using VYN::KCORE::FILE_PC_W2K;
using VYN::KCORE::FILE_PC_W98;
namespace KCORE = VYN::KCORE;
namespace TEST = VYN::TEST;

namespace {

std::string Pattern(size_t n) {
  std::string bytes(n, 0);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// Runs a test body on each back end, and restores the default afterwards.
class FileBackEnd : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { FILES_MANAGER_ABC::SetWindowsNT(GetParam()); }
  void TearDown() override {
    FILES_MANAGER_ABC::SetWindowsNT(true);
    FILES_MANAGER_ABC::SetPS2Emulation(false);
  }
  TEST::SCRATCH_FOLDER folder;
  TEST::LOG_CAPTURE log;
};

struct FILE_DELETER {
  void operator()(FILE_ABC* file) const { FILES_MANAGER_ABC::Close(file); }
};
using FILE_HANDLE = std::unique_ptr<FILE_ABC, FILE_DELETER>;

FILE_HANDLE OpenFile(const std::string& path, int32_t mode) {
  int32_t error = 99;
  FILE_ABC* file = FILES_MANAGER_ABC::Open(path.c_str(), mode, &error);
  EXPECT_EQ(error, file ? 0 : -3);
  return FILE_HANDLE(file);
}

}  // namespace

TEST(FileAbc, AlignRangeCoversWholeSectors) {
  struct CASE {
    uint32_t offset, size, alignedOffset, alignedSize;
  } cases[] = {
      {0, 0, 0, 0}, {100, 10, 0, 512}, {512, 512, 512, 512}, {600, 0, 512, 512}, {1024, 0, 1024, 0}, {511, 2, 0, 1024},
  };
  FILE_PC_W2K file;
  for (const CASE& c : cases) {
    uint32_t offset = 1, size = 1;
    file.AlignRange(c.offset, c.size, offset, size);
    EXPECT_EQ(offset, c.alignedOffset) << c.offset << "+" << c.size;
    EXPECT_EQ(size, c.alignedSize) << c.offset << "+" << c.size;
    FILES_MANAGER_ABC::GetAlignedRange(c.offset, c.size, offset, size);
    EXPECT_EQ(size, c.alignedSize);
  }
}

TEST_P(FileBackEnd, WritesAndReadsAtExplicitOffsets) {
  const std::string path = folder / "data.bin";
  const std::string bytes = Pattern(3000);
  {
    FILE_HANDLE file = OpenFile(path, KCORE::FILE_MODE_CREATE_READ_WRITE);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->GetSize(), 0);
    EXPECT_TRUE(file->Write(bytes.data() + 1000, 1000, 2000, KCORE::FILE_WAIT));
    EXPECT_TRUE(file->Write(bytes.data(), 0, 1000, KCORE::FILE_WAIT));
  }
  EXPECT_EQ(TEST::ReadBytes(path), bytes);

  FILE_HANDLE file = OpenFile(path, KCORE::FILE_MODE_READ);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->GetSize(), 3000);
  char buffer[100];
  ASSERT_TRUE(file->Read(buffer, 2900, 100, KCORE::FILE_WAIT));
  EXPECT_EQ(std::string(buffer, 100), bytes.substr(2900));
  EXPECT_EQ(file->GetError(), KCORE::FILE_OK);
}

TEST_P(FileBackEnd, ReadsThatCannotDeliverEveryByteFail) {
  const std::string path = folder / "short.bin";
  ASSERT_TRUE(TEST::WriteBytes(path, "0123456789"));
  FILE_HANDLE file = OpenFile(path, KCORE::FILE_MODE_READ);
  ASSERT_TRUE(file);
  char buffer[16];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_FALSE(file->Read(buffer, 5, 10, KCORE::FILE_WAIT));  // only 5 bytes remain
  EXPECT_EQ(file->GetError(), KCORE::FILE_ERROR_TRANSFER);
  EXPECT_FALSE(file->Read(buffer, 20, 1, KCORE::FILE_WAIT));  // past the end
  EXPECT_FALSE(file->Read(buffer, -1, 4, KCORE::FILE_WAIT));
  EXPECT_FALSE(file->Read(buffer, 0, -4, KCORE::FILE_WAIT));
  EXPECT_FALSE(file->Read(buffer, INT32_MAX - 2, 8, KCORE::FILE_WAIT));
  EXPECT_TRUE(file->Read(buffer, 6, 4, KCORE::FILE_WAIT));
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(file->GetError(), KCORE::FILE_OK);
}

// A read that keeps part of its transfer: exactly that part reaches the data
// buffer (sized to it, so a byte written past it is caught), the transfer
// is the one asked for, and what cannot be done that way is left to Read.
TEST(FileAbc, ReadInPlaceKeepsOnlyItsPartOfTheTransfer) {
  TEST::SCRATCH_FOLDER folder;
  TEST::LOG_CAPTURE log;
  const std::string path = folder / "sectors.bin";
  const std::string bytes = Pattern(5000);
  ASSERT_TRUE(TEST::WriteBytes(path, bytes));
  FILE_PC_W2K file;
  ASSERT_TRUE(file.Open(path.c_str(), KCORE::FILE_MODE_READ, false));
  struct CASE {
    const char* name;
    int32_t dataOffset, dataSize, offset, size, answer;
  } cases[] = {
      {"inside one sector", 700, 100, 512, 512, 1},
      {"over sectors", 1000, 600, 512, 1536, 1},
      {"the whole transfer", 1024, 1024, 1024, 1024, 1},
      {"up to the end of the file", 4700, 300, 4608, 392, 1},
      {"nothing kept", 600, 0, 512, 512, 1},
      {"beyond the end of the file", 4700, 400, 4608, 512, -1},
      {"a part outside the transfer", 100, 600, 512, 512, 0},
      {"too much to drop", 4608 + 10, 10, 0, 4608 + 20, 0},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<char> data(static_cast<size_t>(c.dataSize));
    log.Clear();
    EXPECT_EQ(file.ReadInPlace(data.data(), c.dataOffset, c.dataSize, c.offset, c.size), c.answer);
    if (c.answer == 1) {
      EXPECT_EQ(std::string(data.begin(), data.end()), bytes.substr(static_cast<size_t>(c.dataOffset),
                                                                    static_cast<size_t>(c.dataSize)));
      EXPECT_EQ(file.GetTransferred(), c.offset + c.size);
      EXPECT_EQ(file.GetError(), KCORE::FILE_OK);
      EXPECT_TRUE(file.IsIdle());
    } else if (c.answer < 0) {
      EXPECT_EQ(file.GetError(), KCORE::FILE_ERROR_TRANSFER);
      EXPECT_EQ(log.Count("unexpected end of file"), 1);
    }
    EXPECT_EQ(log.Failures(), 0);
  }
  // A slow emulated device reads through Read only.
  FILES_MANAGER_ABC::SetPS2Emulation(true);
  char one[1];
  EXPECT_EQ(file.ReadInPlace(one, 0, 1, 0, 512), 0);
  FILES_MANAGER_ABC::SetPS2Emulation(false);
  file.Close();
}

// Several kept ranges of one transfer: each lands in its own buffer (sized
// to it) with the bytes between them dropped; a list out of order, an overlap,
// a gap or a tail too long to drop, or too many ranges are left to the caller
// with nothing done.
TEST(FileAbc, ReadInPlacesKeepsEachRangeOfOneTransfer) {
  TEST::SCRATCH_FOLDER folder;
  TEST::LOG_CAPTURE log;
  const std::string path = folder / "places.bin";
  const std::string bytes = Pattern(40000);
  ASSERT_TRUE(TEST::WriteBytes(path, bytes));
  FILE_PC_W2K file;
  ASSERT_TRUE(file.Open(path.c_str(), KCORE::FILE_MODE_READ, false));
  constexpr int32_t DROP = FILE_ABC::MAX_DROPPED_BYTES;
  struct RANGE {
    int32_t offset, size;
  };
  struct CASE {
    const char* name;
    std::vector<RANGE> kept;
    int32_t offset, size, answer;
  } cases[] = {
      {"touching ranges", {{512, 100}, {612, 50}, {662, 362}}, 512, 512, 1},
      {"gaps, head and tail", {{700, 100}, {2048, 150}, {4096, 10}}, 512, 4096, 1},
      {"the longest gaps", {{DROP, 1}, {2 * DROP + 1, 1}}, 0, 3 * DROP + 2, 1},
      {"an empty range among others", {{100, 10}, {200, 0}, {300, 10}}, 0, 512, 1},
      {"up to the end of the file", {{39000, 100}, {39900, 100}}, 38912, 1088, 1},
      {"out of order", {{2048, 10}, {1024, 10}}, 512, 2048, 0},
      {"overlapping", {{1024, 100}, {1100, 10}}, 512, 1024, 0},
      {"a gap too long", {{0, 1}, {DROP + 2, 1}}, 0, DROP + 3, 0},
      {"a tail too long", {{0, 1}}, 0, DROP + 2, 0},
      {"a range past the transfer", {{0, 10}, {500, 20}}, 0, 512, 0},
      {"beyond the end of the file", {{39000, 100}, {39900, 200}}, 38912, 1188, -1},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<char>> data;
    std::vector<FILE_ABC::READ_PLACE> places;
    for (const RANGE& r : c.kept) data.emplace_back(static_cast<size_t>(r.size));
    for (size_t i = 0; i < c.kept.size(); ++i) places.push_back({data[i].data(), c.kept[i].offset, c.kept[i].size});
    log.Clear();
    EXPECT_EQ(file.ReadInPlaces(places.data(), static_cast<int32_t>(places.size()), c.offset, c.size), c.answer);
    if (c.answer == 1) {
      for (size_t i = 0; i < c.kept.size(); ++i)
        EXPECT_EQ(std::string(data[i].begin(), data[i].end()),
                  bytes.substr(static_cast<size_t>(c.kept[i].offset), static_cast<size_t>(c.kept[i].size)));
      EXPECT_EQ(file.GetTransferred(), c.offset + c.size);
      EXPECT_EQ(file.GetError(), KCORE::FILE_OK);
    } else if (c.answer < 0) {
      EXPECT_EQ(file.GetError(), KCORE::FILE_ERROR_TRANSFER);
      EXPECT_EQ(log.Count("unexpected end of file"), 1);
    }
    EXPECT_EQ(log.Failures(), 0);
  }
  // No more ranges than one transfer may keep.
  std::vector<char> one(FILE_ABC::MAX_READ_PLACES + 1);
  std::vector<FILE_ABC::READ_PLACE> many;
  for (int32_t i = 0; i <= FILE_ABC::MAX_READ_PLACES; ++i) many.push_back({&one[static_cast<size_t>(i)], i * 2, 1});
  EXPECT_EQ(file.ReadInPlaces(many.data(), FILE_ABC::MAX_READ_PLACES + 1, 0, 512), 0);
  EXPECT_EQ(file.ReadInPlaces(many.data(), FILE_ABC::MAX_READ_PLACES, 0, 512), 1);
  EXPECT_EQ(one[FILE_ABC::MAX_READ_PLACES - 1], bytes[(FILE_ABC::MAX_READ_PLACES - 1) * 2]);
  file.Close();
}

TEST_P(FileBackEnd, OpenFailuresAreLoggedAndGiveMinusThree) {
  const std::string missing = folder / "missing.bin";
  int32_t error = 0;
  EXPECT_EQ(FILES_MANAGER_ABC::Open(missing.c_str(), KCORE::FILE_MODE_READ, &error), nullptr);
  EXPECT_EQ(error, KCORE::FILE_ERROR_OPEN);
  EXPECT_EQ(log.Count("Can't open File " + missing + " : "), 1);
  // A path named with the data's backslashes is said as the file system
  // spells it.
  const std::string named = folder.Path() + "\\Sub\\missing.bin";
  EXPECT_EQ(FILES_MANAGER_ABC::Open(named.c_str(), KCORE::FILE_MODE_READ, &error), nullptr);
  EXPECT_EQ(log.Count("Can't open File " + folder.Path() + "/Sub/missing.bin : "), 1);

  ASSERT_TRUE(TEST::WriteBytes(folder / "x.bin", "x"));
  for (int32_t mode : {0, 4, 5, 8}) {
    EXPECT_EQ(FILES_MANAGER_ABC::Open((folder / "x.bin").c_str(), mode, &error), nullptr) << mode;
    EXPECT_EQ(error, KCORE::FILE_ERROR_OPEN);
  }
  EXPECT_EQ(FILES_MANAGER_ABC::Open(folder.Path().c_str(), KCORE::FILE_MODE_READ, &error), nullptr);
}

TEST_P(FileBackEnd, ASecondOpenOfTheSameObjectIsRefused) {
  ASSERT_TRUE(TEST::WriteBytes(folder / "a.bin", "a"));
  FILE_HANDLE file = OpenFile(folder / "a.bin", KCORE::FILE_MODE_READ);
  ASSERT_TRUE(file);
  EXPECT_FALSE(file->Open((folder / "a.bin").c_str(), KCORE::FILE_MODE_READ, false));
  EXPECT_TRUE(file->IsOpen());
}

TEST_P(FileBackEnd, EmulatedReadsStepByElapsedTime) {
  VYN::FAKE_TIME* time = VYN::FAKE_TIME::Install(0.0f);
  const std::string path = folder / "slow.bin";
  const std::string bytes = Pattern(60000);
  ASSERT_TRUE(TEST::WriteBytes(path, bytes));
  FILES_MANAGER_ABC::SetPS2Emulation(true);
  std::unique_ptr<FILE_ABC> file(FILES_MANAGER_ABC::CreateFileObject());
  ASSERT_TRUE(file->Open(path.c_str(), KCORE::FILE_MODE_READ, false));
  std::string buffer(bytes.size(), 0);
  ASSERT_TRUE(file->Read(buffer.data(), 0, 60000, KCORE::FILE_NO_WAIT));

  auto step = [&](float now) {
    if (GetParam()) static_cast<FILE_PC_W2K*>(file.get())->StepEmulatedRead(now);
    else static_cast<FILE_PC_W98*>(file.get())->StepEmulatedRead(now);
    return file->GetTransferred();
  };
  EXPECT_EQ(step(0.0f), 16);  // at least 16 bytes a step
  // 10 ms at 3 MiB/s (buffered back end) or 1 MiB/s, raised to the next 16.
  const int32_t tenMs = GetParam() ? 10496 : 31472;
  EXPECT_EQ(step(10.0f), 16 + tenMs);
  EXPECT_FALSE(file->IsIdle());
  time->SetTime(100000.0f);
  EXPECT_TRUE(file->IsIdle());
  EXPECT_EQ(file->GetTransferred(), 60000);
  EXPECT_EQ(buffer, bytes);
  EXPECT_EQ(file->GetError(), KCORE::FILE_OK);
  file->Close();
  VYN::KCORE::TIME::Release();
}

TEST_P(FileBackEnd, AnEmulatedReadThatFailsEndsInsteadOfRetrying) {
  VYN::FAKE_TIME::Install(0.0f);
  const std::string path = folder / "cut.bin";
  ASSERT_TRUE(TEST::WriteBytes(path, Pattern(4000)));
  FILES_MANAGER_ABC::SetPS2Emulation(true);
  std::unique_ptr<FILE_ABC> file(FILES_MANAGER_ABC::CreateFileObject());
  ASSERT_TRUE(file->Open(path.c_str(), KCORE::FILE_MODE_READ, false));
  std::string buffer(4000, 0);
  ASSERT_TRUE(file->Read(buffer.data(), 0, 4000, KCORE::FILE_NO_WAIT));
  ASSERT_EQ(::truncate(path.c_str(), 8), 0);  // the data goes away under the transfer
  EXPECT_TRUE(file->IsIdle());
  EXPECT_EQ(file->GetError(), KCORE::FILE_ERROR_TRANSFER);
  file->Close();
  VYN::KCORE::TIME::Release();
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, FileBackEnd, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Descriptor" : "Buffered"; });

TEST(FilesManager, RefusesFilesOfTwoGigabytesOrMore) {
  TEST::SCRATCH_FOLDER folder;
  TEST::LOG_CAPTURE log;
  const std::string path = folder / "huge.bin";
  ASSERT_TRUE(TEST::WriteBytes(path, ""));
  ASSERT_EQ(::truncate(path.c_str(), 2147483648LL), 0);  // sparse: costs no disk
  int32_t error = 0;
  EXPECT_EQ(FILES_MANAGER_ABC::Open(path.c_str(), KCORE::FILE_MODE_READ, &error), nullptr);
  EXPECT_EQ(error, KCORE::FILE_ERROR_OPEN);
  EXPECT_EQ(log.Count("Can't open File " + path), 1);
  ASSERT_EQ(::truncate(path.c_str(), 2147483647LL), 0);
  FILE_HANDLE file = OpenFile(path, KCORE::FILE_MODE_READ);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->GetSize(), INT32_MAX);
}

// Files that are not what their names make them seem: a named pipe (with a
// writer at its other end, or with none, where an open would wait for one
// for ever) and a link to an endless device. Every way the file layer opens
// a file refuses them at once, with a warning naming the file, as it fails
// for a missing file. Named as the data names files (a backslash, another
// case), the warning names the file with slashes, as the file layer found
// it.
TEST_P(FileBackEnd, FilesThatAreNotRegularAreRefusedWithoutWaiting) {
  struct CASE {
    const char* name;
    const char* kind;  // what the warning calls it
    bool otherEnd;     // a named pipe held open by another reader and writer
  };
  const CASE cases[] = {
      {"lonely.pipe", "a named pipe", false},
      {"held.pipe", "a named pipe", true},
      {"zero.link", "a character device", false},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder / c.name;
    if (std::strstr(c.name, ".pipe") != nullptr) {
      ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    } else {
      ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0);
    }
    const int otherEnd = c.otherEnd ? ::open(path.c_str(), O_RDWR | O_NONBLOCK) : -1;
    const std::string warned = path + " is " + c.kind + ", not a regular file";
    std::string given = path;
    given[given.rfind('/')] = '\\';
    for (size_t i = given.rfind('\\'); i < given.size(); ++i) given[i] = static_cast<char>(std::toupper(given[i]));
    for (int32_t mode : {KCORE::FILE_MODE_READ, KCORE::FILE_MODE_WRITE, KCORE::FILE_MODE_READ_WRITE,
                         KCORE::FILE_MODE_CREATE_READ_WRITE}) {
      log.Clear();
      int32_t error = 0;
      EXPECT_EQ(FILES_MANAGER_ABC::Open(given.c_str(), mode, &error), nullptr) << mode;
      EXPECT_EQ(error, KCORE::FILE_ERROR_OPEN) << mode;
      EXPECT_EQ(log.Count(warned), 1) << mode;
      // Within the terminal's columns, the path whole on a line.
      EXPECT_EQ(log.WideLines(), std::vector<std::string>()) << mode;
      EXPECT_EQ(log.Count("Can't open File"), 0) << mode;  // the warning says it all
      EXPECT_EQ(log.Failures(), 0) << mode;
    }
    log.Clear();
    std::vector<uint8_t> bytes{1};
    EXPECT_FALSE(KCORE::HostReadFile(given.c_str(), bytes, 1 << 20));
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(KCORE::HostWriteFileAt(given.c_str(), 0, "x", 1));
    EXPECT_FALSE(KCORE::HostCopyFile(given.c_str(), (folder / "copy.bin").c_str(), false));
    // A write at an offset opens no link at all: it never gets to the device.
    EXPECT_EQ(log.Count(warned), std::strstr(c.name, ".link") != nullptr ? 2 : 3);
    ASSERT_TRUE(TEST::WriteBytes(folder / "source.bin", "source"));
    EXPECT_FALSE(KCORE::HostCopyFile((folder / "source.bin").c_str(), path.c_str(), false));
    EXPECT_FALSE(TEST::Exists(folder / "copy.bin"));
    if (otherEnd >= 0) ::close(otherEnd);
  }
}

namespace {
int s_boxes = 0;
int32_t AnswerYes(void*, const char* text, const char*, uint32_t) {
  ++s_boxes;
  EXPECT_STREQ(text, "There is not enough space on the disk. Retry?");
  return VYN::PLATFORM::IDYES;
}
}  // namespace

// The descriptor of this process that is open on the path; -1 when none.
int DescriptorOpenOn(const std::string& path) {
  for (int fd = 0; fd < 1024; ++fd) {
    char target[4096];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof(target) - 1);
    if (n > 0 && std::string(target, static_cast<size_t>(n)) == path) return fd;
  }
  return -1;
}

TEST(FilesManager, AFullDiskIsRetriedABoundedNumberOfTimes) {
  if (!TEST::Exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TEST::SCRATCH_FOLDER folder;
  TEST::LOG_CAPTURE log;
  auto previous = VYN::PLATFORM::SetMessageBoxHandler(AnswerYes);
  s_boxes = 0;
  // A regular file whose disk is full once it is open: its descriptor is
  // turned into one of the device that answers every write so (the file
  // layer opens no device itself).
  const std::string path = folder / "full.bin";
  FILE_HANDLE file = OpenFile(path, KCORE::FILE_MODE_WRITE);
  ASSERT_TRUE(file);
  const int fd = DescriptorOpenOn(path);
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_GE(full, 0);
  ASSERT_EQ(::dup2(full, fd), fd);
  ::close(full);
  EXPECT_FALSE(file->Write("abc", 0, 3, KCORE::FILE_WAIT));
  EXPECT_EQ(s_boxes, FILE_PC_W2K::MAX_DISK_FULL_RETRIES);
  EXPECT_EQ(log.Failures(), 1);
  VYN::PLATFORM::SetMessageBoxHandler(previous);
}

TEST(FilesManager, DeleteBackupAndAttributes) {
  TEST::SCRATCH_FOLDER folder;
  TEST::LOG_CAPTURE log;
  const std::string path = folder / "save.dat";
  EXPECT_EQ(FILES_MANAGER_ABC::DeleteFile(path.c_str()), -1);
  EXPECT_EQ(FILES_MANAGER_ABC::MakeBackup(path.c_str()), -1);
  EXPECT_TRUE(FILES_MANAGER_ABC::IsReadOnlyAttribute(path.c_str()));  // missing
  EXPECT_FALSE(FILES_MANAGER_ABC::IsReadOnly(path.c_str()));          // missing
  EXPECT_FALSE(FILES_MANAGER_ABC::IsFileExist(path.c_str()));
  EXPECT_EQ(FILES_MANAGER_ABC::GetFileSize(path.c_str()), 0);

  ASSERT_TRUE(TEST::WriteBytes(path, "payload"));
  EXPECT_EQ(FILES_MANAGER_ABC::GetFileSize(path.c_str()), 7);
  EXPECT_FALSE(FILES_MANAGER_ABC::IsReadOnlyAttribute(path.c_str()));
  EXPECT_EQ(FILES_MANAGER_ABC::MakeBackup(path.c_str()), 0);
  EXPECT_EQ(TEST::ReadBytes(path + ".bak"), "payload");
  FILES_MANAGER_ABC::SetWindowsNT(false);
  EXPECT_EQ(FILES_MANAGER_ABC::MakeBackup(path.c_str()), -1);  // the buffered back end keeps none
  FILES_MANAGER_ABC::SetWindowsNT(true);

  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  EXPECT_TRUE(FILES_MANAGER_ABC::IsReadOnlyAttribute(path.c_str()));
  EXPECT_TRUE(FILES_MANAGER_ABC::IsReadOnly(path.c_str()));
  EXPECT_EQ(FILES_MANAGER_ABC::DeleteFile(path.c_str()), 0);
  EXPECT_FALSE(TEST::Exists(path));
  EXPECT_EQ(FILES_MANAGER_ABC::DeleteFile(folder.Path().c_str()), -1);  // never a folder
}

TEST(PathMapping, BackslashesAndCaseResolveToTheFileOnDisk) {
  TEST::SCRATCH_FOLDER folder;
  ASSERT_TRUE(TEST::MakeFolder(folder / "Data"));
  ASSERT_TRUE(TEST::MakeFolder(folder / "Data/Textures"));
  ASSERT_TRUE(TEST::WriteBytes(folder / "Data/Textures/Wall.DDS", "dds"));

  EXPECT_EQ(KCORE::MapHostPath((folder.Path() + "\\data\\TEXTURES\\wall.dds").c_str()),
            folder / "Data/Textures/Wall.DDS");
  // What does not exist yet is kept as written, below what does.
  EXPECT_EQ(KCORE::MapHostPath((folder.Path() + "\\DATA\\New\\file.txt").c_str()), folder / "Data/New/file.txt");
  EXPECT_EQ(KCORE::MapHostPath((folder.Path() + "\\Data\\").c_str()), folder / "Data/");
  EXPECT_EQ(KCORE::MapHostPath(""), "");

  int32_t error = 0;
  FILE_ABC* file = FILES_MANAGER_ABC::Open((folder.Path() + "\\DATA\\textures\\WALL.dds").c_str(),
                                           KCORE::FILE_MODE_READ, &error);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->GetSize(), 3);
  FILES_MANAGER_ABC::Close(file);
}

TEST(PathMapping, DataPathsNeverLeaveTheirBaseFolder) {
  struct CASE {
    const char* path;
    bool confined;
  } cases[] = {
      {"textures\\wall.dds", true}, {"a/b/c.txt", true},   {"a..b\\...", true},      {"..", false},
      {"..\\x", false},             {"a\\..\\..\\x", false}, {"a/../b", false},       {"/etc/passwd", false},
      {"\\x", false},               {"C:\\x", false},       {"c:x", false},          {"a\\b:c", false},
      {"", false},
  };
  for (const CASE& c : cases) EXPECT_EQ(KCORE::IsConfinedRelativePath(c.path), c.confined) << c.path;
  EXPECT_FALSE(KCORE::IsConfinedRelativePath(nullptr));

  std::string out = "x";
  EXPECT_FALSE(KCORE::ResolveConfinedPath("/base", "..\\secret", out));
  EXPECT_TRUE(out.empty());
  TEST::SCRATCH_FOLDER folder;
  ASSERT_TRUE(TEST::MakeFolder(folder / "Videos"));
  ASSERT_TRUE(KCORE::ResolveConfinedPath(folder.Path().c_str(), "videos\\intro\\PC\\a.bik", out));
  EXPECT_EQ(out, folder / "Videos/intro/PC/a.bik");
}

// Confinement holds through symbolic links: what a data path names, its
// links resolved, must lie in the base folder, also for a file yet to be
// made (its nearest existing folder decides) and for a link to nothing.
TEST(PathMapping, DataPathsNeverLeaveTheirBaseFolderThroughLinks) {
  TEST::SCRATCH_FOLDER scratch;
  const std::string base = scratch / "data";
  const std::string outside = scratch / "outside";
  ASSERT_TRUE(TEST::MakeFolder(base) && TEST::MakeFolder(outside) && TEST::MakeFolder(base + "/textures"));
  ASSERT_TRUE(TEST::WriteBytes(outside + "/secret.tga", "s") && TEST::WriteBytes(base + "/textures/own.tga", "o"));
  ASSERT_EQ(::symlink((outside + "/secret.tga").c_str(), (base + "/textures/linked.tga").c_str()), 0);
  ASSERT_EQ(::symlink(outside.c_str(), (base + "/elsewhere").c_str()), 0);
  ASSERT_EQ(::symlink((outside + "/none").c_str(), (base + "/dangling").c_str()), 0);
  ASSERT_EQ(::symlink("own.tga", (base + "/textures/alias.tga").c_str()), 0);
  ASSERT_EQ(::symlink(base.c_str(), (scratch / "via-link").c_str()), 0);
  struct CASE {
    std::string base;
    const char* relative;
    bool confined;
  } cases[] = {
      {base, "textures\\own.tga", true},
      {base, "TEXTURES\\OWN.TGA", true},           // found case-insensitively
      {base, "textures\\alias.tga", true},         // a link that stays inside
      {base, "textures\\new\\file.tga", true},     // not made yet
      {scratch / "via-link", "textures\\own.tga", true},  // the base itself reached through a link
      {base, "textures\\linked.tga", false},       // a file linked outside
      {base, "elsewhere\\secret.tga", false},      // a folder linked outside
      {base, "elsewhere\\new.sav", false},         // a file to be made in a folder linked outside
      {base, "dangling", false},                   // a link to nothing: a file made through it lands outside
      {base, "dangling\\x", false},
  };
  for (const CASE& c : cases) {
    TEST::LOG_CAPTURE log;
    std::string out = "x";
    EXPECT_EQ(KCORE::ResolveConfinedPath(c.base.c_str(), c.relative, out), c.confined) << c.relative;
    EXPECT_EQ(out.empty(), !c.confined) << c.relative;
    // A refusal through a link is warned, naming the path, within the
    // terminal's columns.
    EXPECT_EQ(log.Count("leads outside"), c.confined ? 0 : 1) << c.relative;
    EXPECT_EQ(log.WideLines(), std::vector<std::string>()) << c.relative;
  }

  // The working folder is the base of an empty one.
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(::chdir(base.c_str()), 0);
  std::string out;
  TEST::LOG_CAPTURE log;
  EXPECT_TRUE(KCORE::ResolveConfinedPath("", "textures/own.tga", out));
  EXPECT_FALSE(KCORE::ResolveConfinedPath("", "textures/linked.tga", out));
  ASSERT_EQ(::chdir(previous), 0);
}

TEST(PathMapping, WildcardsFollowTheDataConventions) {
  struct CASE {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.idx", "Player.IDX", true}, {"*.idx", "Player.idx.bak", false}, {"*.*", "noext", true},
      {"*", "a.b", true},            {"a?c", "abc", true},                {"a?c", "ac", false},
      {"*a*b", "xaxxb", true},       {"*a*b", "xaxxbc", false},           {"[a]", "a", false},
  };
  for (const CASE& c : cases) EXPECT_EQ(KCORE::MatchWildcard(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(FilesManager, CreateDirectoriesMakesEveryComponent) {
  TEST::SCRATCH_FOLDER folder;
  const std::string path = "  " + folder.Path() + "\\Profile\\Saves\\User  ";
  EXPECT_TRUE(FILES_MANAGER_ABC::CreateDirectories(path.c_str()));
  EXPECT_TRUE(TEST::Exists(folder / "Profile/Saves/User"));
  EXPECT_TRUE(FILES_MANAGER_ABC::CreateDirectories(path.c_str()));  // already there
  ASSERT_TRUE(TEST::WriteBytes(folder / "file", "x"));
  EXPECT_FALSE(FILES_MANAGER_ABC::CreateDirectories((folder.Path() + "/file/sub").c_str()));
}

TEST(FilesManager, CopyDirectoryCopiesTheTree) {
  TEST::SCRATCH_FOLDER folder;
  ASSERT_TRUE(TEST::MakeFolder(folder / "src"));
  ASSERT_TRUE(TEST::MakeFolder(folder / "src/sub"));
  ASSERT_TRUE(TEST::WriteBytes(folder / "src/a.txt", "A"));
  ASSERT_TRUE(TEST::WriteBytes(folder / "src/sub/b.txt", "B"));
  ASSERT_TRUE(TEST::MakeFolder(folder / "dst"));
  ASSERT_TRUE(TEST::WriteBytes(folder / "dst/a.txt", "old"));
  ASSERT_EQ(::chmod((folder / "dst/a.txt").c_str(), 0444), 0);

  EXPECT_TRUE(FILES_MANAGER_ABC::CopyDirectory(VYN_STRING((folder / "src").c_str()), VYN_STRING((folder / "dst").c_str()),
                                               false));
  EXPECT_EQ(TEST::ReadBytes(folder / "dst/a.txt"), "A");
  EXPECT_EQ(TEST::ReadBytes(folder / "dst/sub/b.txt"), "B");
  EXPECT_FALSE(FILES_MANAGER_ABC::CopyDirectory(VYN_STRING((folder / "none").c_str()),
                                                VYN_STRING((folder / "dst2").c_str()), false));
}

class DeleteDirectoryFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TEST::MakeFolder(folder / "cache"));
    ASSERT_TRUE(TEST::MakeFolder(folder / "cache/sub"));
    ASSERT_TRUE(TEST::WriteBytes(folder / "cache/a.txt", "a"));
    ASSERT_TRUE(TEST::WriteBytes(folder / "cache/b.dat", "b"));
    ASSERT_TRUE(TEST::WriteBytes(folder / "cache/sub/c.txt", "c"));
    ASSERT_TRUE(TEST::WriteBytes(folder / "keep.txt", "k"));
    FILES_MANAGER_ABC::AddBaseFolder(folder.Path().c_str());
  }
  void TearDown() override { FILES_MANAGER_ABC::ClearBaseFolders(); }
  bool Delete(const std::string& directory, const char* pattern, bool confirm = false) {
    return FILES_MANAGER_ABC::DeleteDirectoryFiles(VYN_STRING(directory.c_str()), VYN_STRING(pattern), confirm);
  }

  TEST::SCRATCH_FOLDER folder;
  TEST::LOG_CAPTURE log;
};

TEST_F(DeleteDirectoryFiles, DeletesMatchingFilesAndKeepsFolders) {
  EXPECT_TRUE(Delete(folder / "cache", "*.*"));
  EXPECT_FALSE(TEST::Exists(folder / "cache/a.txt"));
  EXPECT_FALSE(TEST::Exists(folder / "cache/b.dat"));
  EXPECT_FALSE(TEST::Exists(folder / "cache/sub/c.txt"));
  EXPECT_TRUE(TEST::Exists(folder / "cache/sub"));
  EXPECT_TRUE(TEST::Exists(folder / "keep.txt"));
}

TEST_F(DeleteDirectoryFiles, APatternLimitsTheDeletion) {
  EXPECT_TRUE(Delete(folder.Path() + "\\CACHE", "*.TXT"));
  EXPECT_FALSE(TEST::Exists(folder / "cache/a.txt"));
  EXPECT_TRUE(TEST::Exists(folder / "cache/b.dat"));
  EXPECT_FALSE(Delete(folder / "cache", "*.none"));  // matched nothing
}

TEST_F(DeleteDirectoryFiles, RefusesWhatCouldReachTooFar) {
  TEST::SCRATCH_FOLDER outside;
  ASSERT_TRUE(TEST::WriteBytes(outside / "x.txt", "x"));
  EXPECT_FALSE(Delete(folder / "cache", ""));
  EXPECT_FALSE(Delete(folder / "cache", "..\\*.*"));
  EXPECT_FALSE(Delete(folder / "cache", "sub/*.txt"));
  EXPECT_FALSE(Delete(outside.Path(), "*.txt"));
  EXPECT_FALSE(Delete(folder / "cache/../..", "*.txt"));
  EXPECT_FALSE(Delete(folder.Path(), "*.*"));  // everything in a base folder itself
  EXPECT_FALSE(Delete("/", "*.*"));
  EXPECT_TRUE(TEST::Exists(outside / "x.txt"));
  EXPECT_TRUE(TEST::Exists(folder / "keep.txt"));
  EXPECT_TRUE(TEST::Exists(folder / "cache/a.txt"));
  FILES_MANAGER_ABC::ClearBaseFolders();
  EXPECT_FALSE(Delete(folder / "cache", "*.txt"));  // no base folder known
  EXPECT_TRUE(TEST::Exists(folder / "cache/a.txt"));
  // Each refusal named within the terminal's columns, a path whole on a line.
  EXPECT_GE(log.Warnings(), 8);
  EXPECT_EQ(log.WideLines(), std::vector<std::string>());
}

namespace {
int32_t s_answer = 0;
int32_t Answer(void*, const char* text, const char* caption, uint32_t) {
  EXPECT_STREQ(caption, "WARNING: before erasing directory");
  EXPECT_NE(std::strstr(text, "You are about to delete all files in dir "), nullptr);
  return s_answer;
}
}  // namespace

TEST_F(DeleteDirectoryFiles, ConfirmationCanAbort) {
  auto previous = VYN::PLATFORM::SetMessageBoxHandler(Answer);
  s_answer = VYN::PLATFORM::IDYES;  // yes, abort
  EXPECT_FALSE(Delete(folder / "cache", "*.*", true));
  EXPECT_TRUE(TEST::Exists(folder / "cache/a.txt"));
  s_answer = VYN::PLATFORM::IDNO;
  EXPECT_TRUE(Delete(folder / "cache", "*.*", true));
  EXPECT_FALSE(TEST::Exists(folder / "cache/a.txt"));
  VYN::PLATFORM::SetMessageBoxHandler(previous);
}

namespace VYN::KCORE {
namespace {

std::vector<int32_t> s_writeStages;
void RecordWriteStage(int32_t stage, const char*) { s_writeStages.push_back(stage); }

TEST(HostFiles, WritesInPlaceReachTheDiskThroughTheirStages) {
  TEST::SCRATCH_FOLDER folder;
  const std::string path = folder.Path() + "/data.bin";
  // Only an existing file is written in place.
  EXPECT_FALSE(HostWriteFileAt(path.c_str(), 0, "x", 1));
  ASSERT_TRUE(TEST::WriteBytes(path, "0123456789"));
  s_writeStages.clear();
  SetHostWriteStageHook(&RecordWriteStage);
  EXPECT_TRUE(HostWriteFileAt(path.c_str(), 4, "ab", 2));
  EXPECT_TRUE(HostReplaceFile((folder.Path() + "/whole.bin").c_str(), "new", 3));
  SetHostWriteStageHook(nullptr);
  EXPECT_EQ(TEST::ReadBytes(path), "0123ab6789");
  EXPECT_EQ(TEST::ReadBytes(folder.Path() + "/whole.bin"), "new");
  EXPECT_EQ(s_writeStages, (std::vector<int32_t>{HOST_WRITE_PATCH_WRITTEN, HOST_WRITE_PATCH_SYNCED,
                                                 HOST_WRITE_TEMPORARY_SYNCED, HOST_WRITE_RENAMED}));
}

// A folder's lock is one open's: a second open (in this process as in
// another) does not get it until the first lets go; the folder's entries
// stay as they were.
TEST(HostFiles, AFoldersLockIsHeldByOneOpenAtATime) {
  TEST::SCRATCH_FOLDER folder;
  const int first = HostLockFolder(folder.Path().c_str());
  ASSERT_GE(first, 0);
  errno = 0;
  EXPECT_EQ(HostLockFolder(folder.Path().c_str()), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
  HostUnlockFolder(first);
  const int second = HostLockFolder(folder.Path().c_str());
  EXPECT_GE(second, 0);
  HostUnlockFolder(second);
  std::vector<std::string> names;
  ASSERT_TRUE(HostListFolder(folder.Path().c_str(), names));
  EXPECT_TRUE(names.empty());
  errno = 0;
  EXPECT_EQ(HostLockFolder((folder.Path() + "/missing").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
}

// A lock holds the folder it opened: once that folder is renamed away and
// another is put under its path, the lock no longer holds the folder there.
TEST(HostFiles, ALockTellsWhetherItHoldsTheFolderAtThePath) {
  TEST::SCRATCH_FOLDER folder;
  const std::string path = folder.Path() + "/profile";
  const std::string moved = folder.Path() + "/moved";
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  const int lock = HostLockFolder(path.c_str());
  ASSERT_GE(lock, 0);
  EXPECT_TRUE(HostLockHoldsFolder(lock, path.c_str()));
  ASSERT_EQ(::rename(path.c_str(), moved.c_str()), 0);
  EXPECT_FALSE(HostLockHoldsFolder(lock, path.c_str()));
  EXPECT_TRUE(HostLockHoldsFolder(lock, moved.c_str()));
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  EXPECT_FALSE(HostLockHoldsFolder(lock, path.c_str()));
  HostUnlockFolder(lock);
  EXPECT_FALSE(HostLockHoldsFolder(-1, moved.c_str()));
}

// A file that other names share (a hard link) is not written in place: the
// bytes would change under every name.
TEST(HostFiles, AFileWithOtherNamesIsNotWrittenInPlace) {
  TEST::SCRATCH_FOLDER folder;
  const std::string path = folder.Path() + "/data.bin";
  const std::string other = folder.Path() + "/other.bin";
  ASSERT_TRUE(TEST::WriteBytes(path, "0123456789"));
  EXPECT_EQ(HostNameCount(path.c_str()), 1);
  ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
  EXPECT_EQ(HostNameCount(path.c_str()), 2);
  errno = 0;
  EXPECT_FALSE(HostWriteFileAt(path.c_str(), 4, "ab", 2));
  EXPECT_EQ(errno, EMLINK);
  EXPECT_EQ(TEST::ReadBytes(other), "0123456789");
  ASSERT_EQ(::unlink(other.c_str()), 0);
  EXPECT_TRUE(HostWriteFileAt(path.c_str(), 4, "ab", 2));
  EXPECT_EQ(TEST::ReadBytes(path), "0123ab6789");
  EXPECT_EQ(HostNameCount(folder.Path().c_str()), 0);
}

// The write steps the step hook was asked about: whether each grows its
// file, and a full disk failing those that do.
std::vector<bool> s_writeGrows;
int FailGrowingWrites(int32_t step, const char*) {
  if (step != HOST_STEP_WRITE) return HostStepGrowsFile() ? EINVAL : 0;
  s_writeGrows.push_back(HostStepGrowsFile());
  return HostStepGrowsFile() ? ENOSPC : 0;
}

// A hook is told which writes grow their file (a new file's bytes, a
// copy's, bytes past the end), so that a test can fail them as a full disk
// does and let writes inside a file's bytes through.
TEST(HostFiles, TheStepHookIsToldWhichWritesGrowTheirFile) {
  TEST::SCRATCH_FOLDER folder;
  const std::string path = folder.Path() + "/data.bin";
  const std::string copy = folder.Path() + "/copy.bin";
  ASSERT_TRUE(TEST::WriteBytes(path, "0123456789"));
  struct CASE {
    const char* name;
    std::function<bool()> write;
    bool grows;
  };
  const CASE cases[] = {
      {"in place inside the file", [&] { return HostWriteFileAt(path.c_str(), 6, "abcd", 4); }, false},
      {"in place past its end", [&] { return HostWriteFileAt(path.c_str(), 8, "abcd", 4); }, true},
      {"a whole file replaced", [&] { return HostReplaceFile(path.c_str(), "new", 3); }, true},
      {"an empty file made", [&] { return HostReplaceFile((folder.Path() + "/empty.bin").c_str(), nullptr, 0); },
       false},
      {"a copy", [&] { return HostCopyFile(path.c_str(), copy.c_str(), false); }, true},
      {"a copy aside", [&] { return HostCopyFileAside(path.c_str(), (folder.Path() + "/aside.bin").c_str()); },
       true},
  };
  SetHostStepHook(&FailGrowingWrites);
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    s_writeGrows.clear();
    EXPECT_EQ(c.write(), !c.grows);
    EXPECT_EQ(s_writeGrows, std::vector<bool>{c.grows});
  }
  SetHostStepHook(nullptr);
  EXPECT_FALSE(HostStepGrowsFile());
  EXPECT_EQ(HostFileSize(path.c_str()), 10);
  EXPECT_EQ(TEST::ReadBytes(path).substr(0, 8), "012345ab");
}

int s_stopAtStep = 0;
int s_stepsSeen = 0;
std::string s_listedFolder;
std::vector<std::string> s_namesAtStop;
// Records the names of s_listedFolder at the n-th step (what a stop there
// leaves) and fails that step.
int FailAndListAtStep(int32_t, const char*) {
  if (++s_stepsSeen != s_stopAtStep) return 0;
  s_namesAtStop.clear();
  HostListFolder(s_listedFolder.c_str(), s_namesAtStop);
  return EIO;
}

// A copy aside is made whole under a temporary named as a whole-file
// write's are ("<source>.~" and five letters or digits), then named: a stop
// at any of its steps leaves its name absent or holding the whole copy, a
// failed step leaves nothing, and a name already there is never replaced.
TEST(HostFiles, ACopyAsideIsNamedOnlyWhole) {
  TEST::SCRATCH_FOLDER folder;
  const std::string path = folder.Path() + "/user.dat";
  const std::string aside = folder.Path() + "/user.dat.damaged";
  const std::string bytes(200000, 'v');
  ASSERT_TRUE(TEST::WriteBytes(path, bytes));
  s_listedFolder = folder.Path();
  SetHostStepHook(&FailAndListAtStep);
  for (s_stopAtStep = 1;; ++s_stopAtStep) {
    SCOPED_TRACE(s_stopAtStep);
    s_stepsSeen = 0;
    s_namesAtStop.clear();
    const bool copied = HostCopyFileAside(path.c_str(), aside.c_str());
    if (s_stepsSeen < s_stopAtStep) {
      EXPECT_TRUE(copied);
      break;
    }
    // What a stop at the step left: the source, at most one temporary of
    // its form, and the copy only whole.
    for (const std::string& name : s_namesAtStop) {
      if (name == "user.dat") continue;
      if (name == "user.dat.damaged") {
        EXPECT_EQ(TEST::ReadBytes(aside), bytes);
        continue;
      }
      EXPECT_EQ(name.size(), std::string("user.dat.~abcde").size()) << name;
      EXPECT_EQ(name.rfind("user.dat.~", 0), 0u) << name;
    }
    // What the failed step left: nothing but the source.
    std::vector<std::string> names;
    HostListFolder(folder.Path().c_str(), names);
    if (names == std::vector<std::string>{"user.dat", "user.dat.damaged"}) {
      // The folder's flush after the rename fails nothing.
      EXPECT_TRUE(copied);
      ::unlink(aside.c_str());
      continue;
    }
    EXPECT_FALSE(copied);
    EXPECT_EQ(names, std::vector<std::string>{"user.dat"});
  }
  SetHostStepHook(nullptr);
  EXPECT_EQ(TEST::ReadBytes(aside), bytes);
  ASSERT_TRUE(TEST::WriteBytes(path, "other"));
  errno = 0;
  EXPECT_FALSE(HostCopyFileAside(path.c_str(), aside.c_str()));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(TEST::ReadBytes(aside), bytes);
  std::vector<std::string> names;
  HostListFolder(folder.Path().c_str(), names);
  EXPECT_EQ(names, (std::vector<std::string>{"user.dat", "user.dat.damaged"}));
}

int s_readFault = 0;
int FailReadsOfData(const char* path) {
  const std::string named = path;
  return named.size() >= 9 && named.compare(named.size() - 9, 9, "/data.bin") == 0 ? s_readFault : 0;
}

// The read-fault hook makes every open that reads the file fail with its
// error, as the system would (errno set, nothing read); writes still go.
TEST(HostFiles, AFileTheReadFaultHookNamesDoesNotOpenToRead) {
  TEST::SCRATCH_FOLDER folder;
  const std::string path = folder.Path() + "/data.bin";
  ASSERT_TRUE(TEST::WriteBytes(path, "0123456789"));
  for (int error : {EACCES, EIO}) {
    SCOPED_TRACE(error);
    s_readFault = error;
    SetHostReadFaultHook(&FailReadsOfData);
    std::vector<uint8_t> bytes{1};
    errno = 0;
    EXPECT_FALSE(HostReadFile(path.c_str(), bytes, 100));
    EXPECT_EQ(errno, error);
    EXPECT_TRUE(bytes.empty());
    int fd = -1;
    int32_t size = 0;
    errno = 0;
    EXPECT_FALSE(OpenHostFile(path.c_str(), FILE_MODE_READ, fd, size));
    EXPECT_EQ(errno, error);
    EXPECT_FALSE(HostCopyFile(path.c_str(), (folder.Path() + "/copy.bin").c_str(), false));
    EXPECT_TRUE(HostWriteFileAt(path.c_str(), 0, "a", 1));
    SetHostReadFaultHook(nullptr);
    EXPECT_TRUE(HostReadFile(path.c_str(), bytes, 100));
  }
  // A file larger than asked for answers EFBIG.
  std::vector<uint8_t> bytes;
  errno = 0;
  EXPECT_FALSE(HostReadFile(path.c_str(), bytes, 4));
  EXPECT_EQ(errno, EFBIG);
}

// The umask belongs to the process: the file layer never sets it. Two
// threads making files at once through it (whole-file writes, and appends
// that make their file) give each file the mode any new file gets, 0666
// less the umask, and leave the umask as it was. Most of the whole-file
// writes meet a full disk (the fault hook) once their temporary is made,
// so that the threads make temporaries side by side without waiting on the
// disk.
int FillTheDiskForFull(const char* path) { return std::strstr(path, "/full-") != nullptr ? ENOSPC : 0; }

TEST(HostFiles, FilesMadeByTwoThreadsAtOnceGetTheUmasksModeAndLeaveTheUmask) {
  TEST::SCRATCH_FOLDER folder;
  constexpr mode_t kUmask = 027;
  constexpr int kRounds = 2000;
  constexpr int kAppendedEvery = 10;
  constexpr int kWrittenEvery = 250;
  const mode_t previous = ::umask(kUmask);
  SetHostWriteFaultHook(&FillTheDiskForFull);
  std::atomic<int> started{0};
  std::vector<std::string> made[2];
  auto make = [&](int thread) {
    const std::string own = std::string(1, static_cast<char>('a' + thread));
    const std::string full = folder / ("full-" + own);
    started.fetch_add(1);
    while (started.load() < 2) std::this_thread::yield();
    for (int i = 0; i < kRounds; ++i) {
      HostReplaceFile(full.c_str(), "f", 1);
      const std::string appended = own + "-appended-" + std::to_string(i);
      if (i % kAppendedEvery == 0 && HostAppendFile((folder / appended).c_str(), "a", 1))
        made[thread].push_back(appended);
      const std::string written = own + "-written-" + std::to_string(i);
      if (i % kWrittenEvery == 0 && HostReplaceFile((folder / written).c_str(), "w", 1))
        made[thread].push_back(written);
    }
  };
  std::thread first(make, 0);
  std::thread second(make, 1);
  first.join();
  second.join();
  SetHostWriteFaultHook(nullptr);
  EXPECT_EQ(::umask(previous), kUmask);
  int wrong = 0;
  std::string examples;
  for (const std::vector<std::string>& names : made) {
    EXPECT_EQ(names.size(), size_t{kRounds / kAppendedEvery + kRounds / kWrittenEvery});
    for (const std::string& name : names) {
      struct stat info;
      ASSERT_EQ(::stat((folder / name).c_str(), &info), 0) << name;
      if ((info.st_mode & 07777) == (0666 & ~kUmask)) continue;
      if (++wrong <= 3) examples += " " + name;
    }
  }
  EXPECT_EQ(wrong, 0) << "files not at 0640, such as" << examples;
  // Nothing else is left: no temporary, no file of a failed write.
  std::vector<std::string> names;
  ASSERT_TRUE(HostListFolder(folder.Path().c_str(), names));
  EXPECT_EQ(names.size(), made[0].size() + made[1].size());
}

}  // namespace
}  // namespace VYN::KCORE
