#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/File/HostFiles.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/CallStack.h"
#include "KernelCore/Sources/Tools/Os.h"
#include "KernelServ/Sources/SaveGame/SaveGame.h"
#include "KernelServ/Sources/SaveGame/SaveMonoFile.h"
#include "KernelServ/Sources/SaveGame/SaveSection.h"
#include "KernelServ/Tests/SaveStorageTestSupport.h"
#include "KernelServ/Tests/ServTestSupport.h"

namespace VYN {
namespace {

using KSERV::SAVE_GAME;
using TEST::FOLDER_OWNER;
using TEST::GameOf;
using TEST::MakeGame;
using TEST::ValueOf;

constexpr int32_t kIndexSize = 98352;
constexpr int32_t kDataSize = 2097152;

class SaveStorage : public ::testing::Test {
 protected:
  void SetUp() override { TEST::InitClassesOnce(); }

  std::string Path(const std::string& name) const { return m_folder.File(name); }
  int64_t Size(const std::string& name) const { return KCORE::HostFileSize(Path(name).c_str()); }
  std::string Read(const std::string& name) const { return m_folder.Read(name); }
  std::vector<SAVE_INDEX_ENTRY> DiskIndex(const std::string& user) const {
    const std::string bytes = Read(user + ".idx");
    std::vector<SAVE_INDEX_ENTRY> entries;
    EXPECT_TRUE(SAVE_MONO_FILE::ParseIndexImage(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                static_cast<int32_t>(bytes.size()), entries, nullptr));
    return entries;
  }
  // A user whose index holds the entries (their data file zeros).
  void WriteUser(const std::string& user, const std::vector<SAVE_INDEX_ENTRY>& entries) {
    KCORE::MEM_STREAM image(0);
    SAVE_MONO_FILE::BuildIndexImage(entries, image);
    m_folder.Write(user + ".idx", std::string(reinterpret_cast<const char*>(image.GetBuffer()), image.GetSize()));
    m_folder.Write(user + ".dat", std::string(kDataSize, '\0'));
  }
  static SAVE_INDEX_ENTRY Entry(const char* name, int32_t first, uint32_t size) {
    SAVE_INDEX_ENTRY entry;
    entry.name = name;
    entry.firstSlot = first;
    entry.size = size;
    entry.checksum.assign(4, 0);
    return entry;
  }
  int LogLines(const std::string& part) const {
    int n = 0;
    for (const std::string& text : m_log.Texts()) n += text.find(part) != std::string::npos ? 1 : 0;
    return n;
  }
  // The value of the save as it loads from the files (-2 when it does not
  // load), whatever the current game is.
  static int32_t LoadedValue(SAVE_MONO_FILE& storage, const char* name) {
    storage.ClearCurrentGame();
    return storage.LoadGame(VYN_STRING(name)) == 1 ? ValueOf(storage) : -2;
  }
  // Saves the game and waits for the files.
  int32_t Save(SAVE_MONO_FILE& storage) {
    const int32_t result = storage.SaveCurrentGame();
    storage.WaitQueue();
    return result;
  }

  // In memory: the stop and fault tests write the files many times.
  TEST::TEMP_DIR m_folder{"/dev/shm"};
  FOLDER_OWNER m_owner{m_folder.Path()};
  TEST::LOG_CAPTURE m_log;
};

TEST_F(SaveStorage, ANewUserGetsAnEmptyIndexAtOnceThenBothFiles) {
  SAVE_MONO_FILE storage(&m_owner);
  storage.SetCurrentUser(VYN_STRING("ann"));
  EXPECT_EQ(m_owner.Result(), 0);
  EXPECT_EQ(Size("ann.idx"), 0);
  EXPECT_FALSE(storage.IsSaveFinish());
  storage.WaitQueue();
  EXPECT_EQ(Size("ann.idx"), kIndexSize);
  EXPECT_EQ(Read("ann.dat"), std::string(kDataSize, '\0'));
  EXPECT_TRUE(DiskIndex("ann").empty());
  EXPECT_TRUE(storage.IsUserExist(VYN_STRING("ann")));
  EXPECT_FALSE(storage.IsUserExist(VYN_STRING("bob")));
  EXPECT_EQ(storage.GetLastResult(), -1);
}

TEST_F(SaveStorage, SavesRoundTripThroughTheFiles) {
  {
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    MakeGame(storage, "a", 3000, 77);
    GameOf(storage.GetCurrentGame())->AddSection(VYN_STRING("t"))->AddBool(5, true);
    EXPECT_EQ(Save(storage), 0);
    // The storage's destruction finishes what is queued.
    MakeGame(storage, "b", 100, 78);
    storage.SaveCurrentGame();
  }
  const std::vector<SAVE_INDEX_ENTRY> index = DiskIndex("ann");
  ASSERT_EQ(index.size(), 2u);
  EXPECT_EQ(index[0].firstSlot, 0);
  EXPECT_EQ(index[1].firstSlot, 3);

  SAVE_MONO_FILE storage(&m_owner);
  storage.SetCurrentUser(VYN_STRING("ann"));
  EXPECT_EQ(storage.LoadGame(VYN_STRING("a")), 1);
  EXPECT_EQ(m_owner.Result(), 0);
  EXPECT_EQ(ValueOf(storage), 77);
  EXPECT_TRUE(GameOf(storage.GetCurrentGame())->GetSection(VYN_STRING("t"))->GetBool(5));
  EXPECT_EQ(GameOf(storage.GetCurrentGame())->GetVersion(), 5);
  // The current game's own name is not read again.
  EXPECT_EQ(storage.LoadGame(VYN_STRING("a")), 0);
  EXPECT_EQ(m_owner.Result(), 0);
  EXPECT_EQ(storage.LoadGame(VYN_STRING("b")), 1);
  EXPECT_EQ(ValueOf(storage), 78);

  VYN_STRING name;
  storage.GetFirstGameName(name);
  EXPECT_STREQ(name.GetBuffer(), "a");
  storage.GetNextGameName(name);
  EXPECT_STREQ(name.GetBuffer(), "b");
  storage.GetNextGameName(name);
  EXPECT_STREQ(name.GetBuffer(), "");
}

TEST_F(SaveStorage, PlacementIsFirstFitAroundEverySlotInUse) {
  WriteUser("ann", {Entry("x", 0, 3 * 1024), Entry("y", 5, 5 * 1024)});
  SAVE_MONO_FILE storage(&m_owner);
  storage.SetCurrentUser(VYN_STRING("ann"));
  ASSERT_EQ(m_owner.Result(), 0);
  MakeGame(storage, "a", 2048, 1);  // 2 slots
  EXPECT_EQ(Save(storage), 0);
  MakeGame(storage, "b", 2049, 2);  // 3 slots
  EXPECT_EQ(Save(storage), 0);
  const std::vector<SAVE_INDEX_ENTRY> index = DiskIndex("ann");
  ASSERT_EQ(index.size(), 4u);
  EXPECT_STREQ(index[1].name.GetBuffer(), "a");
  EXPECT_EQ(index[1].firstSlot, 3);
  EXPECT_STREQ(index[3].name.GetBuffer(), "b");
  EXPECT_EQ(index[3].firstSlot, 10);
}

TEST_F(SaveStorage, AResaveGoesToFreeSlotsAndFreesItsOldOnes) {
  SAVE_MONO_FILE storage(&m_owner);
  storage.SetCurrentUser(VYN_STRING("ann"));
  MakeGame(storage, "a", 500, 1);
  EXPECT_EQ(Save(storage), 0);
  MakeGame(storage, "a", 600, 2);  // fits its slot, still moves
  EXPECT_EQ(Save(storage), 0);
  std::vector<SAVE_INDEX_ENTRY> index = DiskIndex("ann");
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(index[0].firstSlot, 1);
  MakeGame(storage, "b", 500, 3);
  EXPECT_EQ(Save(storage), 0);
  index = DiskIndex("ann");
  ASSERT_EQ(index.size(), 2u);
  EXPECT_STREQ(index[0].name.GetBuffer(), "b");
  EXPECT_EQ(index[0].firstSlot, 0);
  EXPECT_EQ(storage.LoadGame(VYN_STRING("a")), 1);
  EXPECT_EQ(ValueOf(storage), 2);
}

TEST_F(SaveStorage, NoRoomIsRefusedAndTheOldSaveStays) {
  WriteUser("ann", {Entry("x", 0, 2046 * 1024)});
  SAVE_MONO_FILE storage(&m_owner);
  storage.SetCurrentUser(VYN_STRING("ann"));
  MakeGame(storage, "a", 1500, 1);  // 2 slots: 2046 + 2 = 2048
  EXPECT_EQ(storage.SaveCurrentGame(), -7);
  EXPECT_EQ(m_owner.Result(), -7);
  EXPECT_EQ(storage.GetQueuedJobCount(), 0);
  MakeGame(storage, "a", 1000, 1);  // one slot fits
  EXPECT_EQ(Save(storage), 0);
  // A resave that no free slot holds is written over its own slot.
  MakeGame(storage, "a", 900, 2);
  EXPECT_EQ(Save(storage), 0);
  ASSERT_EQ(DiskIndex("ann").size(), 2u);
  EXPECT_EQ(DiskIndex("ann")[1].firstSlot, 2046);
  // Larger than its own slot with nothing free beside it: refused, the old
  // save stays.
  MakeGame(storage, "a", 1500, 3);
  EXPECT_EQ(storage.SaveCurrentGame(), -7);
  storage.ClearCurrentGame();
  EXPECT_EQ(storage.LoadGame(VYN_STRING("a")), 1);
  EXPECT_EQ(ValueOf(storage), 2);
}

TEST_F(SaveStorage, AResaveThatOutgrowsItsSlotsTakesTheGapItsOldSlotsLeave) {
  // x fills slots 0-2044 and a holds 2045; the one free slot (2046) cannot
  // take two, and 2046 + 2 reaches the end. Freed, a's slot starts a gap of
  // two.
  WriteUser("ann", {Entry("x", 0, 2045 * 1024)});
  SAVE_MONO_FILE storage(&m_owner);
  storage.SetCurrentUser(VYN_STRING("ann"));
  MakeGame(storage, "a", 1000, 1);
  ASSERT_EQ(Save(storage), 0);
  ASSERT_EQ(DiskIndex("ann")[1].firstSlot, 2045);
  MakeGame(storage, "a", 2000, 2);
  EXPECT_EQ(Save(storage), 0);
  const std::vector<SAVE_INDEX_ENTRY> index = DiskIndex("ann");
  ASSERT_EQ(index.size(), 2u);
  EXPECT_EQ(index[1].firstSlot, 2045);
  EXPECT_EQ(index[1].size, 2000u);
  storage.ClearCurrentGame();
  EXPECT_EQ(storage.LoadGame(VYN_STRING("a")), 1);
  EXPECT_EQ(ValueOf(storage), 2);
}

// An index of another size is damaged: it goes aside with its data file,
// and the user starts anew, saving again. A damaged save is refused.
TEST_F(SaveStorage, BrokenIndexesGoAsideAndBrokenSavesAreRefusedWithMinus8) {
  {
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    MakeGame(storage, "a", 500, 1);
    Save(storage);
  }
  const std::string index = Read("ann.idx");
  const std::string data = Read("ann.dat");
  struct CASE {
    const char* name;
    std::string index;
    std::string data;
    int32_t result;
    const char* logged;
    bool aside;  // the pair is kept as "ann.idx.damaged" and "ann.dat.damaged"
  };
  std::string changed = data;
  changed[100] ^= 0x40;
  const CASE cases[] = {
      {"index of 98,351 bytes", index.substr(0, kIndexSize - 1), data, -8, "is damaged; it is kept as", true},
      {"index of 98,353 bytes", index + '\0', data, -8, "is damaged; it is kept as", true},
      {"a changed data slot", index, changed, -8, "SaveGame a Corrupted", false},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* file : {"ann.idx.damaged", "ann.dat.damaged"}) std::filesystem::remove(Path(file));
    m_folder.Write("ann.idx", c.index);
    m_folder.Write("ann.dat", c.data);
    m_log.Clear();
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    storage.NewGame(VYN_STRING("current"));
    EXPECT_EQ(storage.LoadGame(VYN_STRING("a")), 0);
    EXPECT_EQ(m_owner.Result(), c.result);
    EXPECT_TRUE(m_log.Contains(c.logged));
    // The current game is unchanged.
    EXPECT_STREQ(storage.GetCurrentGameName().GetBuffer(), "current");
    if (c.aside) {
      EXPECT_EQ(Read("ann.idx.damaged"), c.index);
      EXPECT_EQ(Read("ann.dat.damaged"), data);
      EXPECT_EQ(storage.SaveCurrentGame(), 0);
      storage.WaitQueue();
      EXPECT_EQ(DiskIndex("ann").size(), 1u) << "the new user saves";
    }
  }
  // A name not in the index; a missing data file.
  m_folder.Write("ann.idx", index);
  m_folder.Write("ann.dat", data);
  SAVE_MONO_FILE storage(&m_owner);
  storage.SetCurrentUser(VYN_STRING("ann"));
  EXPECT_EQ(storage.LoadGame(VYN_STRING("zz")), 0);
  EXPECT_EQ(m_owner.Result(), -8);
  EXPECT_FALSE(storage.IsGameExist(VYN_STRING("zz")));
  EXPECT_EQ(m_owner.Result(), -1);
  std::filesystem::remove(Path("ann.dat"));
  EXPECT_EQ(storage.LoadGame(VYN_STRING("a")), 0);
  EXPECT_EQ(m_owner.Result(), -3);
}

// A version-1 index: its entries carry no checksum.
std::string VersionOneIndex(const std::vector<std::pair<std::string, std::pair<int32_t, uint32_t>>>& entries) {
  std::string image(kIndexSize, '\0');
  auto put = [&](size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) image[at + i] = static_cast<char>(value >> (8 * i));
  };
  put(0, 1);
  put(4, 1024);
  put(8, 2048);
  put(12, static_cast<uint32_t>(entries.size()));
  size_t at = 16;
  for (const auto& [name, place] : entries) {
    put(at, place.second);
    put(at + 4, static_cast<uint32_t>(place.first));
    put(at + 8, static_cast<uint32_t>(name.size()));
    image.replace(at + 12, name.size(), name);
    at += 12 + name.size();
  }
  put(kIndexSize - 4, SAVE_MONO_FILE::Checksum(image.data(), kIndexSize - 4));
  return image;
}

TEST_F(SaveStorage, VersionOneEntriesCarryNoChecksumAndAreRefusedAsCorrupted) {
  std::string data(kDataSize, '\0');
  {
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("src"));
    MakeGame(storage, "a", 900, 31);
    Save(storage);
    data = Read("src.dat");
  }
  // The same bytes at slot 0, and bytes that are no game at slot 1.
  std::memset(&data[1024], 0x7F, 1024);
  m_folder.Write("old.dat", data);
  m_folder.Write("old.idx", VersionOneIndex({{"a", {0, 900}}, {"junk", {1, 1024}}}));
  SAVE_MONO_FILE storage(&m_owner);
  storage.SetCurrentUser(VYN_STRING("old"));
  ASSERT_EQ(m_owner.Result(), 0);
  storage.NewGame(VYN_STRING("current"));
  for (const char* name : {"a", "junk"}) {
    SCOPED_TRACE(name);
    m_log.Clear();
    EXPECT_EQ(storage.LoadGame(VYN_STRING(name)), 0);
    EXPECT_EQ(m_owner.Result(), -8);
    EXPECT_TRUE(m_log.Contains(std::string("SaveGame ") + name + " Corrupted"));
    EXPECT_STREQ(storage.GetCurrentGameName().GetBuffer(), "current");  // the current game stays
  }
  // Saved again, a gets a checksum and loads; the index is written in
  // version 2 and keeps the old entry.
  MakeGame(storage, "a", 900, 32);
  EXPECT_EQ(Save(storage), 0);
  EXPECT_EQ(DiskIndex("old").size(), 2u);
  storage.ClearCurrentGame();
  EXPECT_EQ(storage.LoadGame(VYN_STRING("a")), 1);
  EXPECT_EQ(ValueOf(storage), 32);
  EXPECT_EQ(storage.LoadGame(VYN_STRING("junk")), 0);
}

// An index written with another slot size keeps it, while every save lies
// inside the data file with it; saves go to its slots.
TEST_F(SaveStorage, AnIndexWithAnotherSlotSizeKeepsItUnlessASaveWouldLiePastTheDataFile) {
  std::string game;
  {
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("src"));
    MakeGame(storage, "a", 900, 41);
    Save(storage);
    game = Read("src.dat").substr(0, 900);
  }
  struct CASE {
    const char* name;
    int32_t slotSize;
    int32_t firstSlot;
    bool loads;
    int32_t newSlot;  // where a save of 1,100 bytes goes then
  };
  const CASE cases[] = {
      {"half slots", 512, 2, true, 4},  // a takes slots 2-3, no gap of 3 before it
      {"double slots", 2048, 0, true, 1},
      {"double slots past the data file", 2048, 1024, false, 0},
      {"no slot size", 0, 3, false, 0},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    SAVE_INDEX_ENTRY entry = Entry("a", c.firstSlot, 900);
    const uint32_t crc = SAVE_MONO_FILE::Checksum(game.data(), 900);
    for (int i = 0; i < 4; ++i) entry.checksum[static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (8 * i));
    KCORE::MEM_STREAM image(0);
    ASSERT_TRUE(SAVE_MONO_FILE::BuildIndexImage({entry}, image, c.slotSize));
    std::string data(kDataSize, '\0');
    const size_t at = static_cast<size_t>(c.firstSlot) * static_cast<size_t>(c.slotSize);
    if (at + 900 <= data.size()) data.replace(at, 900, game);
    m_folder.Write("odd.idx", std::string(reinterpret_cast<const char*>(image.GetBuffer()), image.GetSize()));
    m_folder.Write("odd.dat", data);
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("odd"));
    EXPECT_EQ(storage.LoadGame(VYN_STRING("a")), c.loads ? 1 : 0);
    EXPECT_EQ(m_owner.Result(), c.loads ? 0 : -8);
    if (!c.loads) continue;
    EXPECT_EQ(ValueOf(storage), 41);
    // A new save of 1,100 bytes counts in the index's slots and is written
    // at its slot times the slot size.
    MakeGame(storage, "b", 1100, 42);
    ASSERT_EQ(Save(storage), 0);
    const std::vector<SAVE_INDEX_ENTRY> index = DiskIndex("odd");
    ASSERT_EQ(index.size(), 2u);
    const SAVE_INDEX_ENTRY& b = index[0].name == VYN_STRING("b") ? index[0] : index[1];
    EXPECT_EQ(b.firstSlot, c.newSlot);
    const std::string written = Read("odd.dat");
    ASSERT_EQ(written.size(), static_cast<size_t>(kDataSize));
    const uint32_t writtenCrc =
        SAVE_MONO_FILE::Checksum(written.data() + static_cast<size_t>(c.newSlot) * c.slotSize, 1100);
    uint32_t stored = 0;
    std::memcpy(&stored, b.checksum.data(), 4);
    EXPECT_EQ(writtenCrc, stored);
    int32_t storedSlotSize = 0;
    std::memcpy(&storedSlotSize, Read("odd.idx").data() + 4, 4);
    EXPECT_EQ(storedSlotSize, c.slotSize);
    storage.ClearCurrentGame();
    EXPECT_EQ(storage.LoadGame(VYN_STRING("b")), 1);
    EXPECT_EQ(ValueOf(storage), 42);
  }
}

TEST_F(SaveStorage, AnOldIndexThatWouldOutgrowItsFileInTheCurrentFormIsKept) {
  // 7,000 version-1 entries take 12 + 2 bytes each (a name of its own
  // each); written again they would take 22 each, more than the index holds.
  std::vector<std::pair<std::string, std::pair<int32_t, uint32_t>>> entries(7000, {"", {0, 0}});
  for (size_t i = 0; i < entries.size(); ++i)
    entries[i].first = {static_cast<char>(33 + i % 90), static_cast<char>(33 + i / 90)};
  entries[0].first = "a";
  const std::string original = VersionOneIndex(entries);
  m_folder.Write("many.idx", original);
  m_folder.Write("many.dat", std::string(kDataSize, '\0'));
  SAVE_MONO_FILE storage(&m_owner);
  storage.SetCurrentUser(VYN_STRING("many"));
  ASSERT_EQ(m_owner.Result(), 0);
  EXPECT_FALSE(storage.DeleteGame(VYN_STRING("a")));
  EXPECT_EQ(m_owner.Result(), -7);
  EXPECT_EQ(storage.GetEntryCount(), 7000);
  storage.WaitQueue();
  EXPECT_EQ(Read("many.idx"), original);
}

TEST_F(SaveStorage, ASaveThatWouldOutgrowTheIndexIsRefused) {
  // 48 entries with names of 2000 bytes fill the index (16 + 48 * 2020
  // bytes); a 49th does not fit, a resave in place of one of them does.
  std::vector<SAVE_INDEX_ENTRY> entries;
  for (int32_t i = 0; i < 48; ++i) {
    const std::string name = std::string(1998, 'n') + static_cast<char>('A' + i % 26) + static_cast<char>('A' + i / 26);
    entries.push_back(Entry(name.c_str(), i, 100));
  }
  WriteUser("full", entries);
  SAVE_MONO_FILE storage(&m_owner);
  storage.SetCurrentUser(VYN_STRING("full"));
  storage.NewGame(VYN_STRING(std::string(2000, 'z').c_str()));
  EXPECT_EQ(storage.SaveCurrentGame(), -7);
  EXPECT_EQ(storage.GetEntryCount(), 48);
  storage.NewGame(entries[5].name);
  EXPECT_EQ(Save(storage), 0);
  EXPECT_EQ(DiskIndex("full").size(), 48u);
}

TEST_F(SaveStorage, WrongSizedUserFilesReportMinus8AndCutShortUsersAreCreatedAgain) {
  WriteUser("odd", {});
  m_folder.Write("odd.dat", std::string(kDataSize - 1, '\0'));
  WriteUser("lone", {});
  std::filesystem::remove(Path("lone.dat"));
  m_folder.Write("cut.idx", "");
  SAVE_MONO_FILE storage(&m_owner);
  // A data file of another size goes aside with its index.
  storage.SetCurrentUser(VYN_STRING("odd"));
  EXPECT_EQ(m_owner.Result(), 0);
  EXPECT_EQ(Size("odd.dat.damaged"), kDataSize - 1);
  storage.SetCurrentUser(VYN_STRING("lone"));
  EXPECT_EQ(m_owner.Result(), -8);
  storage.SetCurrentUser(VYN_STRING("cut"));
  EXPECT_EQ(m_owner.Result(), 0);
  storage.WaitQueue();
  EXPECT_EQ(Size("cut.idx"), kIndexSize);
  EXPECT_EQ(Size("cut.dat"), kDataSize);
}

// Every state a user's two files can be left in: a data file that holds
// saves is never written over without its index, a damaged index is
// reported once with the user and the file, and every refusal logs a line
// naming the user, the file and the save.
TEST_F(SaveStorage, SaveFileStatesNeverCostTheSavesOfADataFile) {
  {
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("src"));
    MakeGame(storage, "a", 700, 51);
    Save(storage);
  }
  const std::string goodIndex = Read("src.idx");
  const std::string saves = Read("src.dat");
  const std::string zeros(kDataSize, '\0');
  const std::string none = "<none>";
  struct CASE {
    const char* name;
    std::string index, data;  // none: no file
    bool asideTaken;          // "ann.dat.damaged" exists already
    int32_t result;
    const char* reported;     // the one line of the selection (nullptr: none)
    bool madeAnew;            // a new user's files (an empty index, zeros)
    const char* aside;        // where the saves went (nullptr: nowhere)
    bool indexAside = false;  // the index is kept as "ann.idx.damaged"
  };
  const CASE cases[] = {
      {"no files", none, none, false, 0, nullptr, true, nullptr},
      {"empty index alone", "", none, false, 0, nullptr, true, nullptr},
      {"empty index, zeroed data", "", zeros, false, 0, nullptr, true, nullptr},
      {"empty index beside saves", "", saves, false, 0, "is damaged (empty) beside a data file that holds saves", true,
       "ann.dat.damaged"},
      {"empty index beside saves, aside name taken", "", saves, true, 0, "is damaged (empty)", true,
       "ann.dat.damaged2"},
      {"no index beside saves", none, saves, false, 0, "is missing beside a data file that holds saves", true,
       "ann.dat.damaged"},
      {"cut index beside saves", goodIndex.substr(0, 1000), saves, false, 0, "is damaged; it is kept as", true,
       "ann.dat.damaged", true},
      {"cut index alone", goodIndex.substr(0, 1000), none, false, 0, "is damaged; it is kept as", true, nullptr, true},
      {"index grown past its size", goodIndex + "x", saves, false, 0, "is damaged; it is kept as", true,
       "ann.dat.damaged", true},
      {"index beside cut data", goodIndex, saves.substr(0, 100000), false, 0, "holds 100000 bytes", true,
       "ann.dat.damaged", true},
      // A sound index beside no data file names saves that are gone: it goes
      // aside, and the start still answers the missing file.
      {"index without data", goodIndex, none, false, -8, "of user 'ann' is missing; its index is kept as", true,
       nullptr, true},
      {"whole files", goodIndex, saves, false, 0, nullptr, false, nullptr},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* file : {"ann.idx", "ann.dat", "ann.dat.damaged", "ann.dat.damaged2", "ann.idx.damaged"})
      std::filesystem::remove(Path(file));
    if (c.index != none) m_folder.Write("ann.idx", c.index);
    if (c.data != none) m_folder.Write("ann.dat", c.data);
    if (c.asideTaken) m_folder.Write("ann.dat.damaged", "older");
    m_log.Clear();
    {
      SAVE_MONO_FILE storage(&m_owner);
      storage.SetCurrentUser(VYN_STRING("ann"));
      EXPECT_EQ(m_owner.Result(), c.result);
      storage.WaitQueue();
      if (c.reported != nullptr) {
        EXPECT_EQ(LogLines(c.reported), 1);
        EXPECT_EQ(m_log.Warnings(), 1) << "reported once";
        EXPECT_TRUE(m_log.Contains(Path("ann.idx")) || m_log.Contains(Path("ann.dat")));
      } else {
        EXPECT_EQ(m_log.Warnings(), 0);
      }
      if (c.aside != nullptr) {
        EXPECT_TRUE(Read(c.aside) == c.data) << "the saves are kept aside";
        EXPECT_TRUE(m_log.Contains(Path(c.aside)));
      }
      if (c.asideTaken) {
        EXPECT_EQ(Read("ann.dat.damaged"), "older");
      }
      if (c.indexAside) {
        EXPECT_EQ(Read("ann.idx.damaged"), c.index) << "the damaged index is kept aside";
      }
      if (c.madeAnew) {
        EXPECT_EQ(Size("ann.idx"), kIndexSize);
        EXPECT_EQ(Read("ann.dat"), zeros);
        EXPECT_TRUE(DiskIndex("ann").empty());
      }
      if (c.result != 0 && c.index != goodIndex) {
        // Nothing is written while the index is refused; a save says so
        // with the user, the file and the save.
        m_log.Clear();
        MakeGame(storage, "g", 300, 1);
        EXPECT_EQ(storage.SaveCurrentGame(), -8);
        EXPECT_EQ(storage.GetQueuedJobCount(), 0);
        EXPECT_TRUE(m_log.Contains("refused (-8) for user 'ann', file '" + Path("ann.idx") + "', save 'g'"));
        EXPECT_EQ(storage.LoadGame(VYN_STRING("a")), 0);
      }
    }
    if (!c.madeAnew) {
      EXPECT_EQ(c.index == none ? std::string("missing") : Read("ann.idx"), c.index == none ? "missing" : c.index);
      EXPECT_EQ(c.data == none ? std::string("missing") : Read("ann.dat"), c.data == none ? "missing" : c.data);
    }
  }
  // A load refused for its data names the data file.
  m_folder.Write("ann.idx", goodIndex);
  m_folder.Write("ann.dat", saves);
  SAVE_MONO_FILE storage(&m_owner);
  storage.SetCurrentUser(VYN_STRING("ann"));
  std::filesystem::remove(Path("ann.dat"));
  m_log.Clear();
  EXPECT_EQ(storage.LoadGame(VYN_STRING("a")), 0);
  EXPECT_EQ(m_owner.Result(), -3);
  EXPECT_EQ(LogLines("refused (-3) for user 'ann', file '" + Path("ann.dat") + "', save 'a'"), 1);
  m_log.Clear();
  EXPECT_EQ(storage.LoadGame(VYN_STRING("zz")), 0);
  EXPECT_EQ(LogLines("refused (-8) for user 'ann', file '" + Path("ann.idx") + "', save 'zz'"), 1);
}

TEST_F(SaveStorage, TemporariesAStoppedWriteLeftGoWhenTheFirstUserIsSelected) {
  std::vector<std::string> leftovers = {"ann.dat.~Ab12C", "ann.idx.~x9Y8z", "bob.dat.~00000", "pl.dat.resave.~aaaaa"};
  // The journals of users whose plain names end like a file of another
  // ("pl.dat", "x.idx") are theirs, and so are the copies a player made
  // under names of six letters or digits.
  const char* kept[] = {"ann.dat.damaged", "ann.dat.abc",    "ann.dat.abcdefg", "ann.dat.ab-cde", "notes.txt",
                        "pl.dat.resave",   "x.idx.resave",   "ann.dat.backup",  "ann.idx.before", "ann.resave.copy01",
                        "ann.dat.~abc",    "notes.txt.~abcde"};
  for (const std::string& name : leftovers) m_folder.Write(name, "partial");
  for (const char* name : kept) m_folder.Write(name, "keep");
  // A whole-file write that could neither rename its temporary nor remove
  // it leaves one of the form the clean-up takes.
  {
    TEST::STEP_FAULTS faults(TEST::STEP_FAULTS::READ_ONLY_FROM_THERE, 4);
    EXPECT_FALSE(KCORE::HostReplaceFile(Path("cat.idx").c_str(), "new", 3));
  }
  std::vector<std::string> names;
  KCORE::HostListFolder(m_folder.Path().c_str(), names);
  for (const std::string& name : names)
    if (name.rfind("cat.idx", 0) == 0) leftovers.push_back(name);
  ASSERT_EQ(leftovers.size(), 5u);
  SAVE_MONO_FILE storage(&m_owner);
  EXPECT_TRUE(std::filesystem::exists(Path(leftovers[0]))) << "nothing goes before a user is selected";
  storage.SetCurrentUser(VYN_STRING("ann"));
  storage.WaitQueue();
  for (const std::string& name : leftovers) {
    EXPECT_FALSE(std::filesystem::exists(Path(name))) << name;
    EXPECT_TRUE(m_log.Contains(Path(name))) << name;
  }
  for (const char* name : kept) EXPECT_EQ(Read(name), "keep") << name;
  // Only once a run: a later one stays until the next run.
  m_folder.Write("ann.idx.~Zz9Zz", "partial");
  storage.SetCurrentUser(VYN_STRING("bob"));
  EXPECT_TRUE(std::filesystem::exists(Path("ann.idx.~Zz9Zz")));
}

// A refused selection says what follows for the user's files only when
// it has some: a new user in a read-only folder has none to stay as they
// are, neither at its selection nor at the save refused after it.
TEST_F(SaveStorage, ARefusedSelectionSaysItsFilesStayOnlyWhenThereAreSome) {
  struct CASE {
    const char* name;
    bool hasFiles;
  };
  const CASE cases[] = {{"a new user in a read-only folder", false}, {"a user whose index is a folder", true}};
  const std::string stay = "stay as they are for the next start";
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& file : std::filesystem::directory_iterator(m_folder.Path()))
      std::filesystem::remove_all(file.path());
    if (c.hasFiles) std::filesystem::create_directory(Path("ann.idx"));
    m_log.Clear();
    SAVE_MONO_FILE storage(&m_owner);
    {
      TEST::STEP_FAULTS faults(TEST::STEP_FAULTS::READ_ONLY_FROM_THERE, 1);
      storage.SetCurrentUser(VYN_STRING("ann"));
      storage.WaitQueue();
      EXPECT_EQ(m_owner.Result(), -3);
      EXPECT_EQ(LogLines("refused (-3) for user 'ann', file '" + Path("ann.idx") + "'"), 1);
      EXPECT_EQ(LogLines(stay), c.hasFiles ? 1 : 0);
      EXPECT_EQ(LogLines("this session is not saved, and the next start tries again"), c.hasFiles ? 0 : 1);
      m_log.Clear();
      MakeGame(storage, "a", 900, 1);
      EXPECT_EQ(Save(storage), -3);
    }
    if (!c.hasFiles) EXPECT_EQ(LogLines(stay), 0);
    EXPECT_EQ(LogLines("the user's files could not be made when it was selected, and the next start tries again"),
              c.hasFiles ? 0 : 1);
    EXPECT_EQ(std::filesystem::exists(Path("ann.idx")), c.hasFiles);
  }
}

TEST_F(SaveStorage, UserNamesStayInsideTheProfileFolder) {
  m_folder.Write("outside.idx", "keep");
  TEST::TEMP_DIR profile;
  FOLDER_OWNER owner(profile.Path());
  SAVE_MONO_FILE storage(&owner);
  for (const char* name : {"../outside", "a/b", "a\\b", "..", "tab\tname"}) {
    SCOPED_TRACE(name);
    storage.SetCurrentUser(VYN_STRING(name));
    EXPECT_EQ(owner.Result(), -1);
    EXPECT_STREQ(storage.GetCurrentUser().GetBuffer(), "");
    EXPECT_FALSE(storage.DeleteUserSaves(VYN_STRING(name)));
    EXPECT_EQ(owner.Result(), -1);
  }
  EXPECT_EQ(Read("outside.idx"), "keep");
}

TEST_F(SaveStorage, UsersAreListedCopiedAndDeleted) {
  SAVE_MONO_FILE storage(&m_owner);
  storage.SetCurrentUser(VYN_STRING("ann"));
  MakeGame(storage, "a", 300, 5);
  Save(storage);
  storage.CopyUser(VYN_STRING("bob"));
  EXPECT_EQ(m_owner.Result(), 0);
  storage.WaitQueue();
  EXPECT_EQ(Read("bob.idx"), Read("ann.idx"));
  EXPECT_EQ(Read("bob.dat"), Read("ann.dat"));

  VYN_STRING name;
  storage.GetFirstUserName(name);
  EXPECT_STREQ(name.GetBuffer(), "ann");
  storage.GetNextUserName(name);
  EXPECT_STREQ(name.GetBuffer(), "bob");
  storage.GetNextUserName(name);
  EXPECT_STREQ(name.GetBuffer(), "");

  storage.SetCurrentUser(VYN_STRING("bob"));
  EXPECT_EQ(storage.LoadGame(VYN_STRING("a")), 1);
  EXPECT_EQ(ValueOf(storage), 5);
  EXPECT_TRUE(storage.DeleteUserSaves(VYN_STRING("ann")));
  EXPECT_FALSE(storage.IsUserExist(VYN_STRING("ann")));
  EXPECT_FALSE(std::filesystem::exists(Path("ann.dat")));
  EXPECT_FALSE(storage.DeleteUserSaves(VYN_STRING("ann")));
  EXPECT_EQ(m_owner.Result(), -1);
}

TEST_F(SaveStorage, DeferredWritesANewUserAsOneDataImageThenOneIndex) {
  SAVE_MONO_FILE storage(&m_owner);
  storage.BeginDeferred();
  storage.SetCurrentUser(VYN_STRING("new"));
  MakeGame(storage, "a", 1500, 9);
  storage.SaveCurrentGame();
  MakeGame(storage, "b", 100, 10);
  storage.SaveCurrentGame();
  EXPECT_TRUE(storage.IsSaveFinish());
  EXPECT_EQ(storage.GetQueuedJobCount(), 3);  // the zeroed image and two slot jobs
  for (int i = 0; i < 5; ++i) storage.Step();  // frozen
  EXPECT_EQ(Size("new.idx"), 0);
  storage.FlushDeferred();
  EXPECT_EQ(storage.GetQueuedJobCount(), 2);
  storage.WaitQueue();
  ASSERT_EQ(DiskIndex("new").size(), 2u);
  storage.ClearCurrentGame();
  EXPECT_EQ(storage.LoadGame(VYN_STRING("a")), 1);
  EXPECT_EQ(ValueOf(storage), 9);
  EXPECT_EQ(storage.LoadGame(VYN_STRING("b")), 1);
  EXPECT_EQ(ValueOf(storage), 10);
}

TEST_F(SaveStorage, CopyingAUserEndsDeferredModeWithItsSavesIndexed) {
  SAVE_MONO_FILE storage(&m_owner);
  storage.BeginDeferred();
  storage.SetCurrentUser(VYN_STRING("new"));
  MakeGame(storage, "a", 700, 21);
  storage.SaveCurrentGame();
  storage.CopyUser(VYN_STRING("twin"));
  EXPECT_EQ(m_owner.Result(), 0);
  storage.WaitQueue();
  for (const char* user : {"new", "twin"}) {
    SCOPED_TRACE(user);
    SAVE_MONO_FILE reader(&m_owner);
    reader.SetCurrentUser(VYN_STRING(user));
    EXPECT_EQ(reader.LoadGame(VYN_STRING("a")), 1);
    EXPECT_EQ(ValueOf(reader), 21);
  }
}

TEST_F(SaveStorage, AFailedDataWriteCancelsItsIndexAndKeepsTheOldSave) {
  SAVE_MONO_FILE storage(&m_owner);
  storage.SetCurrentUser(VYN_STRING("ann"));
  MakeGame(storage, "a", 300, 1);
  Save(storage);
  const std::string index = Read("ann.idx");
  const std::string data = Read("ann.dat");
  MakeGame(storage, "a", 300, 2);
  storage.SaveCurrentGame();
  std::filesystem::remove(Path("ann.dat"));  // the data write cannot open its file
  storage.WaitQueue();
  EXPECT_NE(storage.GetLastResult(), 0);
  EXPECT_EQ(m_owner.Result(), -3);
  EXPECT_EQ(Read("ann.idx"), index);  // the index job was cancelled
  ASSERT_EQ(storage.GetEntryCount(), 1);
  EXPECT_EQ(storage.GetEntry(0).firstSlot, 0);  // the index in memory is the disk's again
  m_folder.Write("ann.dat", data);
  storage.ClearCurrentGame();
  EXPECT_EQ(storage.LoadGame(VYN_STRING("a")), 1);
  EXPECT_EQ(ValueOf(storage), 1);
}

int s_storageFatalCalls = 0;
void CountStorageFatalCall(int32_t, void*) { ++s_storageFatalCalls; }

// Without boxes, a save file that does not open for writing is a warning
// with the box's text; the fatal-error callbacks (which end a script
// thread) are not run for it.
TEST_F(SaveStorage, AFileThatDoesNotOpenIsAWarningWithoutBoxes) {
  SAVE_MONO_FILE storage(&m_owner);
  storage.SetCurrentUser(VYN_STRING("ann"));
  storage.WaitQueue();
  MakeGame(storage, "a", 300, 1);
  const bool wasNoBox = OS::IsNoMessageBox();
  OS::SetNoMessageBox(true);
  s_storageFatalCalls = 0;
  OS::AddFatalErrorCallback(&CountStorageFatalCall);
  storage.SaveCurrentGame();
  std::filesystem::remove(Path("ann.dat"));
  std::filesystem::create_directory(Path("ann.dat"));  // opens for nobody, root included
  storage.WaitQueue();
  OS::ClearFatalErrorCallbacks();
  OS::SetNoMessageBox(wasNoBox);
  EXPECT_EQ(s_storageFatalCalls, 0);
  EXPECT_EQ(m_owner.Result(), -3);
  EXPECT_TRUE(m_log.Contains("[WARNING] : Impossible to create this Savegame :'" + Path("ann.dat") + "'"));
  EXPECT_EQ(m_log.Failures(), 0);
}

TEST_F(SaveStorage, LargeSavesAreLogged) {
  SAVE_MONO_FILE storage(&m_owner);
  storage.SetCurrentUser(VYN_STRING("ann"));
  MakeGame(storage, "a", 10240, 1);
  m_log.Clear();
  Save(storage);
  EXPECT_FALSE(m_log.Contains("bigger than"));
  EXPECT_EQ(storage.GetEntry(0).size, 10240u);
  MakeGame(storage, "b", 10241, 1);
  Save(storage);
  EXPECT_TRUE(m_log.Contains("Your savegame b is bigger than 10 slots (10241 bytes)."));
  EXPECT_EQ(storage.GetEntry(1).firstSlot, 10);
  EXPECT_EQ(DiskIndex("ann").size(), 2u);
}

// ---- a process stopped in the middle of a write ----

std::atomic<int32_t> s_stopAt{0};
std::atomic<int32_t> s_stages{0};

void StopAtStage(int32_t, const char*) {
  if (++s_stages == s_stopAt.load()) ::_exit(0);
}

// Runs the work in a child process that stops at its n-th write stage;
// answers whether the child stopped there (false once the work ends first).
template <typename WORK>
bool RunStoppedAt(int32_t n, WORK work) {
  const pid_t child = ::fork();
  if (child == 0) {
    s_stages = 0;
    s_stopAt = n;
    KCORE::SetHostWriteStageHook(&StopAtStage);
    work();
    ::_exit(7);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(SaveStorage, AProcessStoppedAtAnyStageOfAWriteLosesNoEarlierSave) {
  {
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    MakeGame(storage, "a", 2000, 1);
    Save(storage);
    MakeGame(storage, "b", 500, 2);
    Save(storage);
  }
  const std::string index = Read("ann.idx");
  const std::string data = Read("ann.dat");
  for (int32_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    m_folder.Write("ann.idx", index);
    m_folder.Write("ann.dat", data);
    std::filesystem::remove(Path("cat.idx"));
    std::filesystem::remove(Path("cat.dat"));
    const bool stopped = RunStoppedAt(n, [&] {
      SAVE_MONO_FILE storage(&m_owner);
      storage.SetCurrentUser(VYN_STRING("ann"));
      MakeGame(storage, "a", 3000, 11);  // a resave
      storage.SaveCurrentGame();
      MakeGame(storage, "c", 800, 12);  // a new save
      storage.SaveCurrentGame();
      storage.DeleteGame(VYN_STRING("b"));
      storage.SetCurrentUser(VYN_STRING("cat"));  // a new user
      MakeGame(storage, "d", 100, 13);
      storage.SaveCurrentGame();
      storage.WaitQueue();
    });
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    ASSERT_EQ(m_owner.Result(), 0);
    ASSERT_EQ(storage.LoadGame(VYN_STRING("a")), 1);
    const int32_t a = ValueOf(storage);
    EXPECT_TRUE(a == 1 || a == 11) << a;
    if (storage.IsGameExist(VYN_STRING("b"))) {
      ASSERT_EQ(storage.LoadGame(VYN_STRING("b")), 1);
      EXPECT_EQ(ValueOf(storage), 2);
    }
    if (storage.IsGameExist(VYN_STRING("c"))) {
      ASSERT_EQ(storage.LoadGame(VYN_STRING("c")), 1);
      EXPECT_EQ(ValueOf(storage), 12);
    }
    // The new user is whole, or is made whole when it is selected again.
    storage.SetCurrentUser(VYN_STRING("cat"));
    EXPECT_EQ(m_owner.Result(), 0);
    storage.WaitQueue();
    if (!stopped) {
      EXPECT_EQ(storage.LoadGame(VYN_STRING("d")), 1);
      EXPECT_GT(n, 8);
      break;
    }
    ASSERT_LT(n, 40);
  }
}

// A resave that no free slot holds is written over its own slots: stopped
// at any stage, the next selection of the user finds the old save or the new
// one whole, the other save untouched, and no journal or temporary left.
TEST_F(SaveStorage, AProcessStoppedAtAnyStageOfAResaveOverItsOwnSlotsKeepsTheOldSaveOrTheNew) {
  struct RESAVE {
    const char* name;
    int32_t xSlots, oldBytes, newBytes;
  };
  // x fills the slots before a's: a copy of a finds no room after a (in the
  // second case one free slot, too few for two).
  const RESAVE cases[] = {{"in place", 2046, 1000, 900}, {"over its slot and the gap after it", 2045, 1000, 2000}};
  for (const RESAVE& c : cases) {
    SCOPED_TRACE(c.name);
    WriteUser("ann", {});
    {
      SAVE_MONO_FILE storage(&m_owner);
      storage.SetCurrentUser(VYN_STRING("ann"));
      MakeGame(storage, "x", c.xSlots * 1024, 7);
      ASSERT_EQ(Save(storage), 0);
      MakeGame(storage, "a", c.oldBytes, 1);
      ASSERT_EQ(Save(storage), 0);
      ASSERT_EQ(DiskIndex("ann")[1].firstSlot, c.xSlots);
    }
    const std::string index = Read("ann.idx");
    const std::string data = Read("ann.dat");
    std::set<int32_t> seen;
    for (int32_t n = 1;; ++n) {
      SCOPED_TRACE(n);
      m_folder.Write("ann.idx", index);
      m_folder.Write("ann.dat", data);
      const bool stopped = RunStoppedAt(n, [&] {
        SAVE_MONO_FILE storage(&m_owner);
        storage.SetCurrentUser(VYN_STRING("ann"));
        MakeGame(storage, "a", c.newBytes, 2);
        storage.SaveCurrentGame();
        storage.WaitQueue();
      });
      SAVE_MONO_FILE storage(&m_owner);
      storage.SetCurrentUser(VYN_STRING("ann"));
      ASSERT_EQ(m_owner.Result(), 0);
      ASSERT_EQ(storage.LoadGame(VYN_STRING("a")), 1);
      const int32_t a = ValueOf(storage);
      EXPECT_TRUE(a == 1 || a == 2) << a;
      seen.insert(a);
      ASSERT_EQ(storage.LoadGame(VYN_STRING("x")), 1);
      EXPECT_EQ(ValueOf(storage), 7);
      for (const auto& file : std::filesystem::directory_iterator(m_folder.Path())) {
        const std::string name = file.path().filename().string();
        EXPECT_TRUE(name == "ann.idx" || name == "ann.dat") << name << " was left";
      }
      if (!stopped) {
        EXPECT_EQ(a, 2);
        EXPECT_GT(n, 6) << "the resave was not written over its own slots";
        break;
      }
      ASSERT_LT(n, 20);
    }
    EXPECT_EQ(seen, (std::set<int32_t>{1, 2})) << "a stop both before and after the new save was safe";
  }
}

// A journal that is not whole (cut, a byte changed, a save that is not the
// one its index names) is dropped with a warning; the saves stay as they
// were.
TEST_F(SaveStorage, ABrokenResaveJournalIsDroppedAndTheSavesStay) {
  WriteUser("ann", {});
  {
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    MakeGame(storage, "x", 2046 * 1024, 7);
    ASSERT_EQ(Save(storage), 0);
    MakeGame(storage, "a", 1000, 1);
    ASSERT_EQ(Save(storage), 0);
  }
  const std::string index = Read("ann.idx");
  const std::string data = Read("ann.dat");
  // The journal of a resave, kept as its durable write left it.
  ASSERT_TRUE(RunStoppedAt(2, [&] {
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    MakeGame(storage, "a", 900, 2);
    storage.SaveCurrentGame();
    storage.WaitQueue();
  }));
  ASSERT_TRUE(Read("ann.idx") == index);
  ASSERT_TRUE(Read("ann.dat") == data);
  const std::string journal = Read("ann.resave");
  ASSERT_GT(journal.size(), 16u + kIndexSize);
  struct BROKEN {
    const char* name;
    std::string bytes;
  };
  std::string flipped = journal;
  flipped[journal.size() - 100] ^= 0x10;
  const BROKEN cases[] = {
      {"cut", journal.substr(0, journal.size() - 1)},
      {"a byte changed", flipped},
      {"empty", ""},
  };
  for (const BROKEN& c : cases) {
    SCOPED_TRACE(c.name);
    m_folder.Write("ann.resave", c.bytes);
    m_log.Clear();
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    EXPECT_FALSE(std::filesystem::exists(Path("ann.resave")));
    // It may be all that is left of a save: kept aside, not removed.
    EXPECT_TRUE(Read("ann.resave.damaged") == c.bytes) << "the journal is kept aside";
    std::filesystem::remove(Path("ann.resave.damaged"));
    EXPECT_EQ(LogLines("is not a whole save; it is kept as '" + Path("ann.resave.damaged") + "'"), 1);
    EXPECT_TRUE(Read("ann.idx") == index);
    EXPECT_TRUE(Read("ann.dat") == data);
    ASSERT_EQ(storage.LoadGame(VYN_STRING("a")), 1);
    EXPECT_EQ(ValueOf(storage), 1);
  }
  // Whole, it completes the resave.
  m_folder.Write("ann.resave", journal);
  SAVE_MONO_FILE storage(&m_owner);
  storage.SetCurrentUser(VYN_STRING("ann"));
  EXPECT_FALSE(std::filesystem::exists(Path("ann.resave")));
  ASSERT_EQ(storage.LoadGame(VYN_STRING("a")), 1);
  EXPECT_EQ(ValueOf(storage), 2);
}


// ---- a disk without room ----

std::mutex s_fullLock;
std::vector<std::string> s_fullFiles;

// ENOSPC for every durable write of a file whose path ends with one of the
// names of s_fullFiles.
int NoRoomFor(const char* path) {
  std::lock_guard<std::mutex> lock(s_fullLock);
  const std::string written = path;
  for (const std::string& name : s_fullFiles)
    if (written.size() >= name.size() && written.compare(written.size() - name.size(), name.size(), name) == 0)
      return ENOSPC;
  return 0;
}

// The disk has no room for the named files while it lives.
class FULL_DISK {
 public:
  explicit FULL_DISK(std::vector<std::string> files) {
    {
      std::lock_guard<std::mutex> lock(s_fullLock);
      s_fullFiles = std::move(files);
    }
    KCORE::SetHostWriteFaultHook(&NoRoomFor);
  }
  ~FULL_DISK() {
    KCORE::SetHostWriteFaultHook(nullptr);
    std::lock_guard<std::mutex> lock(s_fullLock);
    s_fullFiles.clear();
  }
  FULL_DISK(const FULL_DISK&) = delete;
  FULL_DISK& operator=(const FULL_DISK&) = delete;
};

// Saves "a" while the disk has no room for the file; the storage answers the
// failure once its queue is done.
void SaveWithoutRoom(SAVE_MONO_FILE& storage, const FOLDER_OWNER& owner, const char* full, int32_t bytes,
                     int32_t value) {
  {
    FULL_DISK disk({full});
    MakeGame(storage, "a", bytes, value);
    storage.SaveCurrentGame();
    storage.WaitQueue();
  }
  EXPECT_NE(owner.Result(), 0) << "the save answers its failure";
}

// A save the disk has no room for is a warning naming the user, the file and
// the system's reason; the storage answers the failure once its queue is
// done, the earlier save stays whole for the next run, and a later save with
// room succeeds.
TEST_F(SaveStorage, ASaveWithoutRoomIsWarnedKeepsTheEarlierSaveAndALaterSaveSucceeds) {
  struct CASE {
    const char* name;
    const char* full;  // the file without room
    bool earlier;      // "a" was saved before (a resave to free slots)
  };
  const CASE cases[] = {
      {"the index of a first save", "ann.idx", false},
      {"the index of a resave", "ann.idx", true},
      {"the data of a resave", "ann.dat", true},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* file : {"ann.idx", "ann.dat"}) std::filesystem::remove(Path(file));
    {
      SAVE_MONO_FILE storage(&m_owner);
      storage.SetCurrentUser(VYN_STRING("ann"));
      storage.WaitQueue();
      if (c.earlier) {
        MakeGame(storage, "a", 3000, 1);
        ASSERT_EQ(Save(storage), 0);
      }
      m_log.Clear();
      SaveWithoutRoom(storage, m_owner, c.full, 3000, 2);
      EXPECT_EQ(LogLines("for user 'ann', file '" + Path(c.full) + "', save 'a': the write failed (" +
                         std::strerror(ENOSPC) + ")"),
                1);
      for (const auto& file : std::filesystem::directory_iterator(m_folder.Path())) {
        const std::string name = file.path().filename().string();
        EXPECT_TRUE(name == "ann.idx" || name == "ann.dat") << name << " was left";
      }
      {
        SAVE_MONO_FILE next(&m_owner);
        next.SetCurrentUser(VYN_STRING("ann"));
        if (c.earlier) {
          ASSERT_EQ(next.LoadGame(VYN_STRING("a")), 1);
          EXPECT_EQ(ValueOf(next), 1);
        } else {
          EXPECT_FALSE(next.IsGameExist(VYN_STRING("a")));
        }
      }
      MakeGame(storage, "a", 3000, 3);
      EXPECT_EQ(Save(storage), 0);
      EXPECT_EQ(m_owner.Result(), 0);
    }
    SAVE_MONO_FILE next(&m_owner);
    next.SetCurrentUser(VYN_STRING("ann"));
    ASSERT_EQ(next.LoadGame(VYN_STRING("a")), 1);
    EXPECT_EQ(ValueOf(next), 3);
  }
}

// A new user whose first index finds no room is refused with the reason.
TEST_F(SaveStorage, ANewUserWithoutRoomForItsIndexIsRefusedWithTheReason) {
  SAVE_MONO_FILE storage(&m_owner);
  {
    FULL_DISK disk({"ann.idx"});
    storage.SetCurrentUser(VYN_STRING("ann"));
  }
  EXPECT_EQ(m_owner.Result(), -3);
  EXPECT_EQ(LogLines("refused (-3) for user 'ann', file '" + Path("ann.idx") + "': " + std::strerror(ENOSPC)), 1);
  EXPECT_FALSE(std::filesystem::exists(Path("ann.idx")));
  EXPECT_FALSE(std::filesystem::exists(Path("ann.dat")));
}

// x fills the slots before a's, so that a resave of a finds no free slot
// and is written over its own ones, behind a journal.
void WriteCrowdedUser(SAVE_MONO_FILE& storage) {
  storage.SetCurrentUser(VYN_STRING("ann"));
  MakeGame(storage, "x", 2046 * 1024, 7);
  storage.SaveCurrentGame();
  storage.WaitQueue();
  MakeGame(storage, "a", 1000, 1);
  storage.SaveCurrentGame();
  storage.WaitQueue();
}

// A resave over its own slots whose data or index write fails keeps its
// journal (a failed data write has already changed the old slots); the
// journal completes the save at the next load or save of the run, or at the
// next start.
TEST_F(SaveStorage, AResaveOverItsOwnSlotsThatFailsKeepsItsJournalUntilItIsCompleted) {
  struct CASE {
    const char* name;
    const char* full;
    const char* then;  // "start", "load" or "save"
  };
  const CASE cases[] = {
      {"data, next start", "ann.dat", "start"}, {"data, load in the run", "ann.dat", "load"},
      {"index, next start", "ann.idx", "start"}, {"index, save in the run", "ann.idx", "save"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    WriteUser("ann", {});
    SAVE_MONO_FILE storage(&m_owner);
    WriteCrowdedUser(storage);
    ASSERT_EQ(DiskIndex("ann")[1].firstSlot, 2046);
    m_log.Clear();
    SaveWithoutRoom(storage, m_owner, c.full, 900, 2);
    EXPECT_TRUE(std::filesystem::exists(Path("ann.resave"))) << "the journal is kept";
    EXPECT_TRUE(m_log.Contains("'" + Path("ann.resave") + "' of user 'ann' is kept"));
    if (std::string(c.then) == "start") {
      // A stopped program holds the profile no longer.
      storage.SetCurrentUser(VYN_STRING());
      SAVE_MONO_FILE next(&m_owner);
      next.SetCurrentUser(VYN_STRING("ann"));
      ASSERT_EQ(next.LoadGame(VYN_STRING("a")), 1);
      EXPECT_EQ(ValueOf(next), 2);
    } else if (std::string(c.then) == "load") {
      storage.ClearCurrentGame();
      ASSERT_EQ(storage.LoadGame(VYN_STRING("a")), 1);
      EXPECT_EQ(ValueOf(storage), 2);
    } else {
      // A resave of x, in place behind a journal of its own.
      MakeGame(storage, "x", 2046 * 1024, 8);
      ASSERT_EQ(Save(storage), 0);
      SAVE_MONO_FILE next(&m_owner);
      next.SetCurrentUser(VYN_STRING("ann"));
      ASSERT_EQ(next.LoadGame(VYN_STRING("a")), 1);
      EXPECT_EQ(ValueOf(next), 2);
    }
    EXPECT_FALSE(std::filesystem::exists(Path("ann.resave")));
    SAVE_MONO_FILE next(&m_owner);
    next.SetCurrentUser(VYN_STRING("ann"));
    ASSERT_EQ(next.LoadGame(VYN_STRING("x")), 1);
    EXPECT_EQ(ValueOf(next), std::string(c.then) == "save" ? 8 : 7);
  }
}

// A journal whose removal failed is never replayed over a newer index: it
// would bring back an older save.
TEST_F(SaveStorage, AJournalIsReplayedOnlyOverTheIndexItWasMadeFor) {
  WriteUser("ann", {});
  {
    SAVE_MONO_FILE storage(&m_owner);
    WriteCrowdedUser(storage);
  }
  // The journal of a resave of a (value 2), as its durable write left it.
  ASSERT_TRUE(RunStoppedAt(2, [&] {
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    MakeGame(storage, "a", 900, 2);
    storage.SaveCurrentGame();
    storage.WaitQueue();
  }));
  const std::string journal = Read("ann.resave");
  ASSERT_FALSE(journal.empty());
  {
    // Completed at the next start; then x goes and a is saved anew (3).
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    ASSERT_EQ(storage.LoadGame(VYN_STRING("a")), 1);
    EXPECT_EQ(ValueOf(storage), 2);
    ASSERT_TRUE(storage.DeleteGame(VYN_STRING("x")));
    MakeGame(storage, "a", 900, 3);
    ASSERT_EQ(Save(storage), 0);
  }
  const std::string index = Read("ann.idx");
  // The journal's removal had failed.
  m_folder.Write("ann.resave", journal);
  m_log.Clear();
  SAVE_MONO_FILE storage(&m_owner);
  storage.SetCurrentUser(VYN_STRING("ann"));
  EXPECT_EQ(LogLines("'" + Path("ann.resave") + "' of user 'ann' was made for another save index"), 1);
  EXPECT_FALSE(std::filesystem::exists(Path("ann.resave")));
  EXPECT_TRUE(Read("ann.idx") == index);
  ASSERT_EQ(storage.LoadGame(VYN_STRING("a")), 1);
  EXPECT_EQ(ValueOf(storage), 3);
  EXPECT_FALSE(storage.IsGameExist(VYN_STRING("x")));
}

// ---- a damaged index ----

// A whole index whose checksum fails is kept aside with its data file, said
// once, and a new index takes the next save; the next start is quiet.
TEST_F(SaveStorage, AnIndexThatFailsItsChecksumIsKeptAsideAndANewIndexTakesTheNextSave) {
  {
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    MakeGame(storage, "a", 500, 1);
    ASSERT_EQ(Save(storage), 0);
  }
  std::string flipped = Read("ann.idx");
  flipped[20] ^= 0x01;
  m_folder.Write("ann.idx", flipped);
  const std::string data = Read("ann.dat");
  m_log.Clear();
  {
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    EXPECT_EQ(m_owner.Result(), 0);
    EXPECT_TRUE(m_log.Contains("Idx for user ann is Corrupted"));
    EXPECT_EQ(m_log.Warnings(), 1);
    // The line offers no step that would bring the same files back to the
    // same end: put back, the index would go aside again.
    EXPECT_EQ(LogLines("Save index '" + Path("ann.idx") + "' of user 'ann' is damaged; it is kept as '" +
                       Path("ann.idx.damaged") + "', its data file as '" + Path("ann.dat.damaged") +
                       "'. The user's saves start anew; put back, the index would go aside again, so its saves "
                       "cannot be played again"),
              1);
    EXPECT_TRUE(Read("ann.idx.damaged") == flipped);
    EXPECT_TRUE(Read("ann.dat.damaged") == data);
    MakeGame(storage, "b", 700, 2);
    EXPECT_EQ(Save(storage), 0);
    EXPECT_EQ(m_owner.Result(), 0);
  }
  m_log.Clear();
  SAVE_MONO_FILE storage(&m_owner);
  storage.SetCurrentUser(VYN_STRING("ann"));
  EXPECT_EQ(m_log.Warnings(), 0);
  ASSERT_EQ(storage.LoadGame(VYN_STRING("b")), 1);
  EXPECT_EQ(ValueOf(storage), 2);
  EXPECT_FALSE(storage.IsGameExist(VYN_STRING("a")));
  EXPECT_TRUE(Read("ann.idx.damaged") == flipped);
}

// ---- links ----

// A user file that is a link (or not a regular file: a named pipe, a
// folder) refuses the user by the file's whole path; nothing is moved or
// written.
TEST_F(SaveStorage, AUserFileThatIsALinkIsRefusedByItsPathAndNothingMoves) {
  TEST::TEMP_DIR elsewhere;
  struct CASE {
    const char* name;
    const char* file;     // the user's file replaced
    const char* target;   // what the link points at (nullptr: a named pipe, "/": a folder)
    const char* why;
  };
  const std::string outside = elsewhere.Write("outside.idx", "keep");
  const CASE cases[] = {
      {"an index linked to itself", "ann.idx", "ann.idx", "it is a link"},
      {"an index linked to another user's", "ann.idx", "bob.idx", "it is a link"},
      {"a data file linked outside", "ann.dat", outside.c_str(), "it is a link"},
      {"a data file that is a named pipe", "ann.dat", nullptr, "it is not a regular file"},
      {"an index that is a folder", "ann.idx", "/", "it is a folder"},
      {"a data file that is a folder", "ann.dat", "/", "it is a folder"},
  };
  WriteUser("bob", {});
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* file : {"ann.idx", "ann.dat", "ann.resave", "ann.dat.damaged", "ann.idx.damaged"})
      std::filesystem::remove_all(Path(file));
    {
      SAVE_MONO_FILE storage(&m_owner);
      storage.SetCurrentUser(VYN_STRING("ann"));
      MakeGame(storage, "a", 500, 1);
      ASSERT_EQ(Save(storage), 0);
    }
    std::filesystem::remove(Path(c.file));
    const bool folder = c.target != nullptr && std::string(c.target) == "/";
    if (folder) {
      std::filesystem::create_directory(Path(c.file));
    } else if (c.target != nullptr) {
      std::filesystem::create_symlink(c.target, Path(c.file));
    } else {
      ASSERT_EQ(::mkfifo(Path(c.file).c_str(), 0600), 0);
    }
    std::map<std::string, std::string> before;
    for (const auto& file : std::filesystem::directory_iterator(m_folder.Path()))
      if (!file.is_symlink() && file.is_regular_file()) before[file.path().string()] = Read(file.path().filename());
    m_log.Clear();
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    EXPECT_EQ(m_owner.Result(), -3);
    EXPECT_EQ(LogLines("refused (-3) for user 'ann', file '" + Path(c.file) + "': " + c.why), 1);
    MakeGame(storage, "b", 500, 2);
    EXPECT_EQ(storage.SaveCurrentGame(), -3);
    EXPECT_EQ(storage.GetQueuedJobCount(), 0);
    storage.WaitQueue();
    EXPECT_FALSE(std::filesystem::exists(Path("ann.dat.damaged")));
    EXPECT_FALSE(std::filesystem::exists(Path("ann.idx.damaged")));
    EXPECT_EQ(std::filesystem::symlink_status(Path(c.file)).type(),
              folder                ? std::filesystem::file_type::directory
              : c.target != nullptr ? std::filesystem::file_type::symlink
                                    : std::filesystem::file_type::fifo);
    for (const auto& [path, bytes] : before)
      EXPECT_TRUE(m_folder.Read(std::filesystem::path(path).filename()) == bytes) << path;
    EXPECT_EQ(elsewhere.Read("outside.idx"), "keep");
  }
}

// ---- a kept journal and the writes after it ----

// A resave over its own slots whose data write failed keeps its journal.
// Any later write of the user's index (a delete, a copy, another save, also
// one queued behind the failed write) first completes that journal: its
// save is found whole in the same run and at the next start. While the
// journal cannot be completed, the write is refused and the journal stays.
TEST_F(SaveStorage, AKeptJournalIsCompletedBeforeAnyOtherIndexOfItsUserIsWritten) {
  enum THEN : int32_t { DELETE_X, COPY_TO_BOB, SAVE_X, SAVE_X_QUEUED_BEHIND };
  struct CASE {
    const char* name;
    THEN then;
    bool nextStart;  // loaded by a new storage, else in the same run
    bool stillFull;  // the disk still has no room for the data when it is done
    int32_t x;       // x's value afterwards (0: deleted)
  };
  const CASE cases[] = {
      {"a delete, load in the run", DELETE_X, false, false, 0},
      {"a delete, load at the next start", DELETE_X, true, false, 0},
      {"a copy, load in the run", COPY_TO_BOB, false, false, 7},
      {"a copy, load at the next start", COPY_TO_BOB, true, false, 7},
      {"another save, load in the run", SAVE_X, false, false, 8},
      {"another save, load at the next start", SAVE_X, true, false, 8},
      {"a save queued behind, load in the run", SAVE_X_QUEUED_BEHIND, false, false, 7},
      {"a save queued behind, load at the next start", SAVE_X_QUEUED_BEHIND, true, false, 7},
      {"a delete while the disk is full, load at the next start", DELETE_X, true, true, 7},
      {"a copy while the disk is full, load at the next start", COPY_TO_BOB, true, true, 7},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* file : {"ann.resave", "bob.idx", "bob.dat"}) std::filesystem::remove(Path(file));
    WriteUser("ann", {});
    auto storage = std::make_unique<SAVE_MONO_FILE>(&m_owner);
    WriteCrowdedUser(*storage);
    {
      FULL_DISK disk({"ann.dat"});
      MakeGame(*storage, "a", 900, 2);
      storage->SaveCurrentGame();
      if (c.then == SAVE_X_QUEUED_BEHIND) {
        MakeGame(*storage, "x", 2046 * 1024, 8);
        storage->SaveCurrentGame();
      }
      storage->WaitQueue();
    }
    ASSERT_NE(m_owner.Result(), 0);
    ASSERT_TRUE(std::filesystem::exists(Path("ann.resave")));
    {
      std::unique_ptr<FULL_DISK> full = c.stillFull ? std::make_unique<FULL_DISK>(std::vector<std::string>{"ann.dat"})
                                                    : nullptr;
      m_log.Clear();
      if (c.then == DELETE_X) {
        EXPECT_EQ(storage->DeleteGame(VYN_STRING("x")), !c.stillFull);
      } else if (c.then == COPY_TO_BOB) {
        storage->CopyUser(VYN_STRING("bob"));
        storage->WaitQueue();
      } else if (c.then == SAVE_X) {
        MakeGame(*storage, "x", 2046 * 1024, 8);
        Save(*storage);
      }
      storage->WaitQueue();
      if (c.stillFull) {
        EXPECT_NE(m_owner.Result(), 0);
        EXPECT_EQ(LogLines("file '" + Path("ann.resave") + "'"), 1) << "the refusal names the journal";
        EXPECT_TRUE(std::filesystem::exists(Path("ann.resave")));
        EXPECT_FALSE(std::filesystem::exists(Path("bob.idx")));
      } else if (c.then != SAVE_X_QUEUED_BEHIND) {
        EXPECT_EQ(m_owner.Result(), 0);
      }
    }
    if (c.nextStart) {
      storage = std::make_unique<SAVE_MONO_FILE>(&m_owner);
      storage->SetCurrentUser(VYN_STRING("ann"));
      EXPECT_EQ(m_owner.Result(), 0);
    }
    EXPECT_EQ(LoadedValue(*storage, "a"), 2);
    EXPECT_FALSE(std::filesystem::exists(Path("ann.resave")));
    EXPECT_EQ(storage->IsGameExist(VYN_STRING("x")), c.x != 0);
    if (c.x != 0) EXPECT_EQ(LoadedValue(*storage, "x"), c.x);
    if (c.then == COPY_TO_BOB && !c.stillFull) {
      SAVE_MONO_FILE copy(&m_owner);
      copy.SetCurrentUser(VYN_STRING("bob"));
      EXPECT_EQ(LoadedValue(copy, "a"), 2) << "the copy";
    }
  }
}

// ---- a failed data write and the writes queued behind it ----

std::mutex s_failLock;
std::set<int32_t> s_failingDataWrites;
int32_t s_dataWrites = 0;

// ENOSPC for the data file's writes whose number (from 1) is in
// s_failingDataWrites.
int NoRoomForSomeDataWrites(const char* path) {
  const std::string written = path;
  const std::string data = "/ann.dat";
  if (written.size() < data.size() || written.compare(written.size() - data.size(), data.size(), data) != 0) return 0;
  std::lock_guard<std::mutex> lock(s_failLock);
  return s_failingDataWrites.count(++s_dataWrites) != 0 ? ENOSPC : 0;
}

// Saves queued one behind the other, the data write of some failing: the
// indexes queued behind a failed write never name its copy, so that the
// copy it replaced stays (and a new save that was not written stays
// absent), in the same run and at the next start.
TEST_F(SaveStorage, AFailedDataWriteLeavesNoQueuedIndexNamingTheCopyNeverWritten) {
  struct SAVE {
    const char* name;
    int32_t value;  // -1: no such save
  };
  struct CASE {
    const char* name;
    std::vector<SAVE> queued;  // saved without waiting, after a = 1
    std::set<int32_t> failing;  // the data writes (from 1) of the queued saves that fail
    std::vector<SAVE> after;    // saved once the queue is done
    std::vector<SAVE> expected;
  };
  const CASE cases[] = {
      {"a resave, a new save behind it", {{"a", 2}, {"b", 3}}, {1}, {}, {{"a", 1}, {"b", 3}}},
      {"two resaves, the first fails", {{"a", 2}, {"a", 3}}, {1}, {}, {{"a", 3}}},
      {"two resaves, both fail, then a new save", {{"a", 2}, {"a", 3}}, {1, 2}, {{"c", 4}}, {{"a", 1}, {"c", 4}}},
      {"a new save, another behind it", {{"b", 2}, {"c", 3}}, {1}, {}, {{"a", 1}, {"b", -1}, {"c", 3}}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* file : {"ann.idx", "ann.dat"}) std::filesystem::remove(Path(file));
    {
      SAVE_MONO_FILE storage(&m_owner);
      storage.SetCurrentUser(VYN_STRING("ann"));
      MakeGame(storage, "a", 300, 1);
      ASSERT_EQ(Save(storage), 0);
      {
        std::lock_guard<std::mutex> lock(s_failLock);
        s_failingDataWrites = c.failing;
        s_dataWrites = 0;
      }
      KCORE::SetHostWriteFaultHook(&NoRoomForSomeDataWrites);
      for (const SAVE& save : c.queued) {
        MakeGame(storage, save.name, 300, save.value);
        storage.SaveCurrentGame();
      }
      storage.WaitQueue();
      KCORE::SetHostWriteFaultHook(nullptr);
      EXPECT_NE(m_owner.Result(), 0) << "the failure is answered";
      for (const SAVE& save : c.after) {
        MakeGame(storage, save.name, 300, save.value);
        EXPECT_EQ(Save(storage), 0);
      }
      for (const SAVE& save : c.expected) {
        SCOPED_TRACE(std::string("in the run: ") + save.name);
        if (save.value < 0) {
          EXPECT_FALSE(storage.IsGameExist(VYN_STRING(save.name)));
        } else {
          EXPECT_EQ(LoadedValue(storage, save.name), save.value);
        }
      }
    }
    SAVE_MONO_FILE next(&m_owner);
    next.SetCurrentUser(VYN_STRING("ann"));
    for (const SAVE& save : c.expected) {
      SCOPED_TRACE(std::string("at the next start: ") + save.name);
      if (save.value < 0) {
        EXPECT_FALSE(next.IsGameExist(VYN_STRING(save.name)));
      } else {
        EXPECT_EQ(LoadedValue(next, save.name), save.value);
      }
    }
  }
}

// A deferred set written one job at a time (a copy ends deferred mode):
// when the data of the second copy of a save is not written, the index
// written after it names the first copy, in the user and in its copy.
TEST_F(SaveStorage, ADeferredResaveWhoseDataWriteFailsLeavesTheEarlierCopyIndexed) {
  {
    SAVE_MONO_FILE storage(&m_owner);
    storage.BeginDeferred();
    storage.SetCurrentUser(VYN_STRING("ann"));
    MakeGame(storage, "a", 700, 1);
    storage.SaveCurrentGame();
    MakeGame(storage, "a", 700, 2);
    storage.SaveCurrentGame();
    {
      std::lock_guard<std::mutex> lock(s_failLock);
      // The zeroed data file, the first copy, then the second.
      s_failingDataWrites = {3};
      s_dataWrites = 0;
    }
    KCORE::SetHostWriteFaultHook(&NoRoomForSomeDataWrites);
    storage.CopyUser(VYN_STRING("twin"));
    storage.WaitQueue();
    KCORE::SetHostWriteFaultHook(nullptr);
    EXPECT_EQ(LoadedValue(storage, "a"), 1);
  }
  for (const char* user : {"ann", "twin"}) {
    SCOPED_TRACE(user);
    SAVE_MONO_FILE reader(&m_owner);
    reader.SetCurrentUser(VYN_STRING(user));
    EXPECT_EQ(LoadedValue(reader, "a"), 1);
  }
}

// x fills the slots before a's three, and four free slots follow (the last
// slot of the data file is never used). A re-save of a to free slots whose
// index write finds the disk full leaves the disk's index naming a's first
// copy; a later re-save that grows goes where it costs no copy that an
// index on disk or in the queue names, or behind a journal. Every refusal
// said that the earlier save stays: the run and the next start load the
// same save.
TEST_F(SaveStorage, AReSaveAfterAFailedIndexWriteCostsNoCopyTheDiskStillNames) {
  enum HOW : int32_t { BOTH_INDEXES_FAIL, QUEUED_BEHIND_THE_FAILED_INDEX, STOPPED_BEFORE_THE_SECOND_INDEX };
  struct CASE {
    const char* name;
    HOW how;
    int32_t value;  // a's value, in the run and at the next start
  };
  const CASE cases[] = {
      {"the second index fails too", BOTH_INDEXES_FAIL, 1},
      // Its journal completes it.
      {"the second re-save queued behind the first, both indexes fail", QUEUED_BEHIND_THE_FAILED_INDEX, 3},
      {"room again, stopped before the second index", STOPPED_BEFORE_THE_SECOND_INDEX, 1},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* file : {"ann.idx", "ann.dat", "ann.resave"}) std::filesystem::remove(Path(file));
    {
      SAVE_MONO_FILE storage(&m_owner);
      storage.SetCurrentUser(VYN_STRING("ann"));
      MakeGame(storage, "x", 2040 * 1024, 7);
      ASSERT_EQ(Save(storage), 0);
      MakeGame(storage, "a", 2500, 1);
      ASSERT_EQ(Save(storage), 0);
      ASSERT_EQ(storage.GetEntry(1).firstSlot, 2040);
    }
    const auto run = [&c](SAVE_MONO_FILE& storage) {
      storage.SetCurrentUser(VYN_STRING("ann"));
      {
        FULL_DISK disk({"ann.idx"});
        MakeGame(storage, "a", 1500, 2);
        storage.SaveCurrentGame();
        if (c.how == QUEUED_BEHIND_THE_FAILED_INDEX) {
          MakeGame(storage, "a", 2500, 3);
          storage.SaveCurrentGame();
        }
        storage.WaitQueue();
        if (c.how == BOTH_INDEXES_FAIL) {
          MakeGame(storage, "a", 2500, 3);
          storage.SaveCurrentGame();
          storage.WaitQueue();
        }
      }
      if (c.how != STOPPED_BEFORE_THE_SECOND_INDEX) return;
      KCORE::SetHostStepHook([](int32_t step, const char* path) {
        const std::string index = "/ann.idx";
        const std::string named = path;
        if (step == KCORE::HOST_STEP_CREATE && named.size() > index.size() &&
            named.compare(named.size() - index.size(), index.size(), index) == 0)
          ::_exit(0);
        return 0;
      });
      MakeGame(storage, "a", 2500, 3);
      storage.SaveCurrentGame();
      storage.WaitQueue();
    };
    if (c.how == STOPPED_BEFORE_THE_SECOND_INDEX) {
      const pid_t child = ::fork();
      if (child == 0) {
        SAVE_MONO_FILE storage(&m_owner);
        run(storage);
        ::_exit(7);
      }
      int status = 0;
      ::waitpid(child, &status, 0);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run did not stop at the second index";
    } else {
      SAVE_MONO_FILE storage(&m_owner);
      run(storage);
      EXPECT_NE(m_owner.Result(), 0) << "the failure is answered";
      EXPECT_EQ(LoadedValue(storage, "a"), c.value) << "in the run";
    }
    SAVE_MONO_FILE next(&m_owner);
    next.SetCurrentUser(VYN_STRING("ann"));
    EXPECT_EQ(LoadedValue(next, "a"), c.value) << "at the next start";
    EXPECT_EQ(LoadedValue(next, "x"), 7);
  }
}

// A deferred set that selects another user: the saves of each user it
// left are indexed, whether the user's files were on disk or made by the
// set, and whether the user is selected again inside the set.
TEST_F(SaveStorage, ADeferredSetThatSelectsAnotherUserKeepsTheSavesOfEveryUserItLeft) {
  struct SAVED {
    const char* user;
    const char* name;
    int32_t value;
  };
  struct CASE {
    const char* name;
    std::vector<const char*> before;  // users with a save "a" (value 1) before the set
    std::vector<SAVED> set;           // each user selected (when it changes) and saved to
  };
  const CASE cases[] = {
      {"both users on disk", {"ann", "bob"}, {{"ann", "c", 12}, {"bob", "r", 14}}},
      {"ann made inside the set", {"bob"}, {{"ann", "c", 12}, {"bob", "r", 14}}},
      {"both made inside the set", {}, {{"ann", "c", 12}, {"bob", "r", 14}}},
      {"ann made inside the set and selected again", {}, {{"ann", "c", 12}, {"bob", "r", 14}, {"ann", "d", 15}}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* user : {"ann", "bob"})
      for (const char* extension : {".idx", ".dat", ".idx.damaged", ".dat.damaged"})
        std::filesystem::remove(Path(std::string(user) + extension));
    for (const char* user : c.before) {
      SAVE_MONO_FILE storage(&m_owner);
      storage.SetCurrentUser(VYN_STRING(user));
      MakeGame(storage, "a", 700, 1);
      ASSERT_EQ(Save(storage), 0);
    }
    {
      SAVE_MONO_FILE storage(&m_owner);
      storage.BeginDeferred();
      for (const SAVED& save : c.set) {
        storage.SetCurrentUser(VYN_STRING(save.user));
        MakeGame(storage, save.name, 800, save.value);
        EXPECT_EQ(storage.SaveCurrentGame(), 0) << save.name;
      }
      storage.FlushDeferred();
      storage.WaitQueue();
      EXPECT_EQ(storage.GetLastResult(), 0);
    }
    SAVE_MONO_FILE next(&m_owner);
    std::vector<SAVED> expected = c.set;
    for (const char* user : c.before) expected.push_back({user, "a", 1});
    for (const SAVED& save : expected) {
      SCOPED_TRACE(std::string(save.user) + " " + save.name);
      next.SetCurrentUser(VYN_STRING(save.user));
      EXPECT_EQ(m_owner.Result(), 0);
      EXPECT_EQ(LoadedValue(next, save.name), save.value);
    }
    EXPECT_EQ(LogLines("damaged"), 0);
  }
}

// A whole data file that is not made (a new user's, its deferred image, a
// copy's) takes the index queued behind it along: no index names saves in
// a data file that is not there, and the user is made anew (or not copied)
// instead of being refused at every start.
TEST_F(SaveStorage, AWholeDataFileThatIsNotMadeLeavesNoIndexNamingItsSaves) {
  enum HOW : int32_t { NEW_USER, DEFERRED_IMAGE, COPY };
  struct CASE {
    const char* name;
    HOW how;
    const char* user;  // the user whose data file is not made
  };
  const CASE cases[] = {
      {"a new user", NEW_USER, "ann"},
      {"the image of a deferred new user", DEFERRED_IMAGE, "ann"},
      {"a copy of a user", COPY, "twin"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& file : std::filesystem::directory_iterator(m_folder.Path())) std::filesystem::remove(file.path());
    const std::string data = std::string(c.user) + ".dat";
    const std::string index = std::string(c.user) + ".idx";
    {
      SAVE_MONO_FILE storage(&m_owner);
      if (c.how == COPY) {
        storage.SetCurrentUser(VYN_STRING("ann"));
        MakeGame(storage, "a", 700, 1);
        ASSERT_EQ(Save(storage), 0);
      }
      FULL_DISK disk({data});
      if (c.how == DEFERRED_IMAGE) storage.BeginDeferred();
      if (c.how != COPY) storage.SetCurrentUser(VYN_STRING("ann"));
      MakeGame(storage, "a", 700, 2);
      storage.SaveCurrentGame();
      if (c.how == DEFERRED_IMAGE) storage.FlushDeferred();
      if (c.how == COPY) storage.CopyUser(VYN_STRING("twin"));
      storage.WaitQueue();
      EXPECT_NE(m_owner.Result(), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(Path(data)));
    EXPECT_TRUE(!std::filesystem::exists(Path(index)) || Size(index) == 0) << "an index names saves not written";
    SAVE_MONO_FILE next(&m_owner);
    next.SetCurrentUser(VYN_STRING(c.user));
    EXPECT_EQ(m_owner.Result(), 0) << "the user is made anew";
    next.WaitQueue();
    EXPECT_FALSE(next.IsGameExist(VYN_STRING("a")));
    MakeGame(next, "a", 700, 3);
    EXPECT_EQ(Save(next), 0);
    EXPECT_EQ(LoadedValue(next, "a"), 3);
  }
}

// ---- files that cannot be read ----

std::mutex s_unreadableLock;
std::string s_unreadableFile;
int s_unreadableError = 0;

// The error for every open to read of the file whose path ends with
// s_unreadableFile.
int UnreadableFile(const char* path) {
  std::lock_guard<std::mutex> lock(s_unreadableLock);
  const std::string read = path;
  const std::string& name = s_unreadableFile;
  return read.size() >= name.size() && read.compare(read.size() - name.size(), name.size(), name) == 0
             ? s_unreadableError
             : 0;
}

// The file cannot be read (the system answers the error) while it lives:
// as mode 000 makes a file for a plain user, which the superuser that runs
// the tests still reads.
class UNREADABLE {
 public:
  UNREADABLE(std::string file, int error) {
    {
      std::lock_guard<std::mutex> lock(s_unreadableLock);
      s_unreadableFile = "/" + std::move(file);
      s_unreadableError = error;
    }
    KCORE::SetHostReadFaultHook(&UnreadableFile);
  }
  ~UNREADABLE() { KCORE::SetHostReadFaultHook(nullptr); }
  UNREADABLE(const UNREADABLE&) = delete;
  UNREADABLE& operator=(const UNREADABLE&) = delete;
};

// An index or journal that cannot be read is no damage: the user is
// refused, naming the file and the system's reason, its saves are not
// written, and nothing is moved or removed; readable again, it loads (the
// journal completing its save).
TEST_F(SaveStorage, AUserFileThatCannotBeReadRefusesTheUserAndNothingMoves) {
  struct CASE {
    const char* name;
    const char* file;  // the file that cannot be read
    int error;
    bool journal;      // a stopped resave of a left its journal
    int32_t result;
  };
  const CASE cases[] = {
      {"an index without permission", "ann.idx", EACCES, false, -3},
      {"an index with an input error", "ann.idx", EIO, false, -8},
      {"a journal without permission", "ann.resave", EACCES, true, -3},
      {"a journal with an input error", "ann.resave", EIO, true, -8},
      {"the index of a journal without permission", "ann.idx", EACCES, true, -3},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& file : std::filesystem::directory_iterator(m_folder.Path())) std::filesystem::remove(file.path());
    WriteUser("ann", {});
    {
      SAVE_MONO_FILE storage(&m_owner);
      WriteCrowdedUser(storage);
    }
    if (c.journal) {
      ASSERT_TRUE(RunStoppedAt(2, [&] {
        SAVE_MONO_FILE storage(&m_owner);
        storage.SetCurrentUser(VYN_STRING("ann"));
        MakeGame(storage, "a", 900, 2);
        storage.SaveCurrentGame();
        storage.WaitQueue();
      }));
      ASSERT_TRUE(std::filesystem::exists(Path("ann.resave")));
    }
    std::map<std::string, std::string> before;
    for (const auto& file : std::filesystem::directory_iterator(m_folder.Path()))
      before[file.path().filename().string()] = Read(file.path().filename().string());
    {
      UNREADABLE unreadable(c.file, c.error);
      m_log.Clear();
      SAVE_MONO_FILE storage(&m_owner);
      storage.SetCurrentUser(VYN_STRING("ann"));
      EXPECT_EQ(m_owner.Result(), c.result);
      EXPECT_EQ(LogLines("refused (" + std::to_string(c.result) + ") for user 'ann', file '" + Path(c.file) +
                         "': " + std::strerror(c.error)),
                1);
      EXPECT_EQ(LogLines("damaged"), 0);
      MakeGame(storage, "a", 900, 3);
      EXPECT_NE(storage.SaveCurrentGame(), 0);
      storage.WaitQueue();
      EXPECT_FALSE(storage.DeleteGame(VYN_STRING("x")));
      storage.WaitQueue();
    }
    std::map<std::string, std::string> after;
    for (const auto& file : std::filesystem::directory_iterator(m_folder.Path()))
      after[file.path().filename().string()] = Read(file.path().filename().string());
    EXPECT_TRUE(after == before) << "a file was moved, removed or written";
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    EXPECT_EQ(m_owner.Result(), 0);
    EXPECT_EQ(LoadedValue(storage, "a"), c.journal ? 2 : 1);
    EXPECT_EQ(LoadedValue(storage, "x"), 7);
  }
}

// ---- something else in the journal's place ----

// A named pipe or a link where the journal would be is no journal: it is
// warned by name once and left alone, and the saves beside it load and are
// saved on. Only a resave that would need a journal (over its own slots) is
// refused, naming it, and the old save stays.
TEST_F(SaveStorage, APipeOrALinkInTheJournalsPlaceIsLeftAloneAndTheSavesPlayOn) {
  TEST::TEMP_DIR elsewhere;
  const std::string outside = elsewhere.Write("outside.resave", "keep");
  struct CASE {
    const char* name;
    const char* target;  // what the link points at (nullptr: a named pipe)
    const char* why;
  };
  const CASE cases[] = {
      {"a named pipe", nullptr, "it is not a regular file"},
      {"a link to the index", "ann.idx", "it is a link"},
      {"a link outside the profile", outside.c_str(), "it is a link"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& file : std::filesystem::directory_iterator(m_folder.Path())) std::filesystem::remove(file.path());
    WriteUser("ann", {});
    {
      SAVE_MONO_FILE storage(&m_owner);
      WriteCrowdedUser(storage);
    }
    if (c.target != nullptr) {
      std::filesystem::create_symlink(c.target, Path("ann.resave"));
    } else {
      ASSERT_EQ(::mkfifo(Path("ann.resave").c_str(), 0600), 0);
    }
    const auto kind = std::filesystem::symlink_status(Path("ann.resave")).type();
    const std::string index = Read("ann.idx");
    const std::string data = Read("ann.dat");
    {
      m_log.Clear();
      SAVE_MONO_FILE storage(&m_owner);
      storage.SetCurrentUser(VYN_STRING("ann"));
      EXPECT_EQ(m_owner.Result(), 0);
      EXPECT_EQ(LogLines("'" + Path("ann.resave") + "' of user 'ann' is no save journal (" + c.why + ")"), 1);
      EXPECT_EQ(LoadedValue(storage, "a"), 1);
      EXPECT_EQ(LoadedValue(storage, "x"), 7);
      // No free slot: the resave would go over its own slots.
      MakeGame(storage, "a", 900, 2);
      EXPECT_EQ(Save(storage), -3);
      EXPECT_EQ(LogLines("refused (-3) for user 'ann', file '" + Path("ann.resave") + "', save 'a': " + c.why), 1);
      EXPECT_TRUE(Read("ann.idx") == index);
      EXPECT_TRUE(Read("ann.dat") == data);
      // With room, the saves go on.
      EXPECT_TRUE(storage.DeleteGame(VYN_STRING("x")));
      storage.WaitQueue();
      MakeGame(storage, "a", 900, 3);
      EXPECT_EQ(Save(storage), 0);
      EXPECT_EQ(m_owner.Result(), 0);
    }
    EXPECT_EQ(std::filesystem::symlink_status(Path("ann.resave")).type(), kind) << "the journal's place was changed";
    EXPECT_EQ(elsewhere.Read("outside.resave"), "keep");
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    EXPECT_EQ(m_owner.Result(), 0);
    EXPECT_EQ(LoadedValue(storage, "a"), 3);
    EXPECT_FALSE(storage.IsGameExist(VYN_STRING("x")));
    std::filesystem::remove(Path("ann.resave"));
  }
}


// ---- a journal beside damaged files, and a resave that cannot have one ----

// Removes everything in the folder, folders too.
void EmptyFolder(const std::string& folder) {
  for (const auto& file : std::filesystem::directory_iterator(folder)) std::filesystem::remove_all(file.path());
}

// A resave of a over its own slots whose data write failed keeps its
// journal; the index beside it is then damaged. The journal holds the only
// whole copy of a: its own checked index completes the save, in the same
// run and at the next start, and the damaged index and the data file as
// they were are kept aside.
TEST_F(SaveStorage, AKeptJournalBesideADamagedIndexCompletesItsSaveWithItsOwnIndex) {
  enum DAMAGE : int32_t { CHANGED_BYTE, ONE_BYTE_MORE, ONE_BYTE_LESS };
  struct CASE {
    const char* name;
    DAMAGE damage;
    bool nextStart;  // loaded by a new storage, else in the same run
  };
  const CASE cases[] = {
      {"a changed byte, load in the run", CHANGED_BYTE, false},
      {"a changed byte, load at the next start", CHANGED_BYTE, true},
      {"one byte more, load in the run", ONE_BYTE_MORE, false},
      {"one byte more, load at the next start", ONE_BYTE_MORE, true},
      {"one byte less, load in the run", ONE_BYTE_LESS, false},
      {"one byte less, load at the next start", ONE_BYTE_LESS, true},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    EmptyFolder(m_folder.Path());
    WriteUser("ann", {});
    auto storage = std::make_unique<SAVE_MONO_FILE>(&m_owner);
    WriteCrowdedUser(*storage);
    SaveWithoutRoom(*storage, m_owner, "ann.dat", 900, 2);
    ASSERT_TRUE(std::filesystem::exists(Path("ann.resave")));
    std::string damaged = Read("ann.idx");
    if (c.damage == CHANGED_BYTE) damaged[20] ^= 0x01;
    if (c.damage == ONE_BYTE_MORE) damaged += 'x';
    if (c.damage == ONE_BYTE_LESS) damaged.pop_back();
    m_folder.Write("ann.idx", damaged);
    const std::string data = Read("ann.dat");
    m_log.Clear();
    if (c.nextStart) {
      storage = std::make_unique<SAVE_MONO_FILE>(&m_owner);
      storage->SetCurrentUser(VYN_STRING("ann"));
      EXPECT_EQ(m_owner.Result(), 0);
    }
    EXPECT_EQ(LoadedValue(*storage, "a"), 2);
    EXPECT_EQ(LoadedValue(*storage, "x"), 7);
    EXPECT_FALSE(std::filesystem::exists(Path("ann.resave")));
    EXPECT_EQ(LogLines("Save index '" + Path("ann.idx") + "' of user 'ann' is damaged; it is kept as '" +
                       Path("ann.idx.damaged") + "', its data file copied as '" + Path("ann.dat.damaged") +
                       "', and the save that '" + Path("ann.resave") + "' held was completed"),
              1);
    EXPECT_EQ(m_log.Warnings(), 1);
    EXPECT_TRUE(Read("ann.idx.damaged") == damaged);
    EXPECT_TRUE(Read("ann.dat.damaged") == data);
    storage.reset();
    m_log.Clear();
    SAVE_MONO_FILE next(&m_owner);
    next.SetCurrentUser(VYN_STRING("ann"));
    EXPECT_EQ(m_log.Warnings(), 0);
    EXPECT_EQ(LoadedValue(next, "a"), 2);
    EXPECT_EQ(LoadedValue(next, "x"), 7);
  }
}

// A data file of another size than its own cannot hold the saves its index
// names: damaged bytes, as an index of another size is. The pair goes aside
// (with a journal kept beside it) in one message naming the files, the user
// starts anew, and the next save is made and loads at the next start.
TEST_F(SaveStorage, ADataFileOfAnotherSizeGoesAsideWithItsIndexAndTheNextSaveIsMade) {
  struct CASE {
    const char* name;
    int64_t size;  // the data file's size
    bool journal;  // a failed resave of a kept its journal beside it
    // How the line says the kept saves may be played again: put back as
    // they are, the files would go aside again; made the usual size with
    // zeros, a cut file gives back only the saves it holds whole.
    const char* backAgain;
    bool second = false;  // a save 'b' of 700 bytes after 'a'
  };
  const std::string zeros = "add zero bytes at the kept data file's end up to 2097152 bytes, then put the kept "
                            "files back under their own names";
  const std::string cutBack = "to play one of them again, cut the kept data file to its first 2097152 bytes, then "
                              "put the kept files back under their own names";
  const std::string cut1000 = "none of its saves lies whole in its first 1000 bytes, so none can be played again";
  const std::string cut3500 =
      "to play again 'a', which lies whole in its first 3500 bytes, " + zeros + "; 'b' cannot be played again";
  const std::string cut100000 = "to play again 'a', which lies whole in its first 100000 bytes, " + zeros;
  const std::string cutOne = "to play again 'a', which lies whole in its first 2097151 bytes, " + zeros;
  const CASE cases[] = {
      {"cut to 1,000 bytes", 1000, false, cut1000.c_str()},
      {"cut inside its second save", 3500, false, cut3500.c_str(), true},
      {"cut past its saves", 100000, false, cut100000.c_str()},
      {"one byte less", kDataSize - 1, false, cutOne.c_str()},
      {"one byte more", kDataSize + 1, false, cutBack.c_str()},
      {"cut to 1,000 bytes beside a kept journal", 1000, true, cut1000.c_str()},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    EmptyFolder(m_folder.Path());
    std::string index;
    std::string data;
    std::string journal;
    {
      SAVE_MONO_FILE storage(&m_owner);
      if (c.journal) {
        WriteUser("ann", {});
        WriteCrowdedUser(storage);
        SaveWithoutRoom(storage, m_owner, "ann.dat", 900, 2);
      } else {
        storage.SetCurrentUser(VYN_STRING("ann"));
        MakeGame(storage, "a", 3000, 1);
        ASSERT_EQ(Save(storage), 0);
        if (c.second) {
          MakeGame(storage, "b", 700, 2);
          ASSERT_EQ(Save(storage), 0);
        }
      }
      ASSERT_EQ(std::filesystem::exists(Path("ann.resave")), c.journal);
      index = Read("ann.idx");
      data = Read("ann.dat");
      data.resize(static_cast<size_t>(c.size), '\0');
      m_folder.Write("ann.dat", data);
      journal = c.journal ? Read("ann.resave") : std::string();
      if (c.journal) {
        // In the run the journal cannot complete its save: it is kept.
        EXPECT_EQ(LoadedValue(storage, "a"), -2);
        EXPECT_TRUE(Read("ann.resave") == journal) << "the journal was not kept";
      }
    }
    m_log.Clear();
    {
      SAVE_MONO_FILE storage(&m_owner);
      storage.SetCurrentUser(VYN_STRING("ann"));
      EXPECT_EQ(m_owner.Result(), 0);
      storage.WaitQueue();
      const std::string journalNamed = c.journal ? ", beside the save journal '" + Path("ann.resave") + "'" : "";
      const std::string journalAside = c.journal ? ", its save journal as '" + Path("ann.resave.damaged") + "'" : "";
      EXPECT_EQ(LogLines("Save data file '" + Path("ann.dat") + "' of user 'ann' holds " + std::to_string(c.size) +
                         " bytes, " + std::to_string(kDataSize) + " expected" + journalNamed + "; it is kept as '" +
                         Path("ann.dat.damaged") + "'" + journalAside + ", its index as '" + Path("ann.idx.damaged") +
                         "'. The user's saves start anew; " + c.backAgain),
                1);
      EXPECT_EQ(m_log.Warnings(), 1) << "reported once";
      EXPECT_TRUE(Read("ann.dat.damaged") == data);
      EXPECT_TRUE(Read("ann.idx.damaged") == index);
      if (c.journal) EXPECT_TRUE(Read("ann.resave.damaged") == journal) << "the journal is kept aside";
      EXPECT_FALSE(std::filesystem::exists(Path("ann.resave")));
      EXPECT_EQ(Size("ann.dat"), kDataSize);
      EXPECT_FALSE(storage.IsGameExist(VYN_STRING("a")));
      MakeGame(storage, "b", 700, 2);
      EXPECT_EQ(Save(storage), 0);
      EXPECT_EQ(m_owner.Result(), 0);
    }
    m_log.Clear();
    {
      SAVE_MONO_FILE storage(&m_owner);
      storage.SetCurrentUser(VYN_STRING("ann"));
      EXPECT_EQ(m_log.Warnings(), 0);
      EXPECT_EQ(LoadedValue(storage, "b"), 2);
    }
    // What the line says works: the kept data file made the usual size
    // again and the pair put back, the save that lies whole inside its
    // bytes loads (a line that names none offers no step).
    if (c.journal || c.size < 3000) continue;
    std::filesystem::resize_file(Path("ann.dat.damaged"), static_cast<uintmax_t>(kDataSize));
    std::filesystem::rename(Path("ann.dat.damaged"), Path("ann.dat"));
    std::filesystem::rename(Path("ann.idx.damaged"), Path("ann.idx"));
    m_log.Clear();
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    EXPECT_EQ(m_owner.Result(), 0);
    EXPECT_EQ(m_log.Warnings(), 0);
    EXPECT_EQ(LoadedValue(storage, "a"), 1);
  }
}

// A resave over its own slots whose index does not read when its journal
// is to be sealed could not name the index the journal is made for: it is
// refused before anything is written over the old slots, named by the
// index and the system's reason, and the earlier copy stays and loads (in
// the same run and at the next start); readable again, the index takes the
// next resave.
TEST_F(SaveStorage, AResaveWhoseIndexDoesNotReadWhenItsJournalIsMadeIsRefusedBeforeAnyWrite) {
  struct CASE {
    const char* name;
    bool dataFails;  // the disk has no room for the data write either
    bool nextStart;
  };
  const CASE cases[] = {
      {"load in the run", false, false},
      {"load at the next start", false, true},
      {"the data write would fail, load in the run", true, false},
      {"the data write would fail, load at the next start", true, true},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    EmptyFolder(m_folder.Path());
    WriteUser("ann", {});
    auto storage = std::make_unique<SAVE_MONO_FILE>(&m_owner);
    WriteCrowdedUser(*storage);
    const std::string index = Read("ann.idx");
    const std::string data = Read("ann.dat");
    m_log.Clear();
    {
      UNREADABLE unreadable("ann.idx", EIO);
      std::unique_ptr<FULL_DISK> full =
          c.dataFails ? std::make_unique<FULL_DISK>(std::vector<std::string>{"ann.dat"}) : nullptr;
      MakeGame(*storage, "a", 900, 2);
      storage->SaveCurrentGame();
      storage->WaitQueue();
    }
    EXPECT_EQ(m_owner.Result(), -8);
    EXPECT_EQ(LogLines("refused (-8) for user 'ann', file '" + Path("ann.idx") + "', save 'a': " + std::strerror(EIO)),
              1);
    EXPECT_FALSE(std::filesystem::exists(Path("ann.resave")));
    EXPECT_TRUE(Read("ann.idx") == index);
    EXPECT_TRUE(Read("ann.dat") == data) << "the old slots were written";
    if (c.nextStart) {
      storage = std::make_unique<SAVE_MONO_FILE>(&m_owner);
      storage->SetCurrentUser(VYN_STRING("ann"));
      EXPECT_EQ(m_owner.Result(), 0);
    }
    EXPECT_EQ(LoadedValue(*storage, "a"), 1);
    EXPECT_EQ(LoadedValue(*storage, "x"), 7);
    MakeGame(*storage, "a", 900, 3);
    EXPECT_EQ(Save(*storage), 0);
    storage = std::make_unique<SAVE_MONO_FILE>(&m_owner);
    storage->SetCurrentUser(VYN_STRING("ann"));
    EXPECT_EQ(LoadedValue(*storage, "a"), 3);
  }
}

// A profile folder that can no longer be named from a given call on: the
// folder answered then lies behind a link to nothing, through which no
// user file may be named.
class FAILING_OWNER : public SAVE_STORAGE_OWNER {
 public:
  FAILING_OWNER(std::string folder, std::string gone) : m_folder(std::move(folder)), m_gone(std::move(gone)) {}
  void SetResult(int32_t result) override { m_result = result; }
  void GetProfileFolder(VYN_STRING& out) override {
    out = ((m_calls++ < m_goodCalls ? m_folder : m_gone) + "/").c_str();
  }
  int32_t Result() const { return m_result; }
  // The calls from now on that still name the folder.
  void FailAfter(int32_t calls) {
    m_calls = 0;
    m_goodCalls = calls;
  }
  void Heal() { m_goodCalls = 1 << 30; }

 private:
  std::string m_folder;
  std::string m_gone;
  int32_t m_calls = 0;
  int32_t m_goodCalls = 1 << 30;
  int32_t m_result = 0;
};

// A resave over its own slots whose journal (or index) cannot be named once
// its data job is made is refused before anything is written, as a journal
// place taken by a link is: whichever name fails, the old save stays, or
// the journal is there and completes the new one, though the data write
// fails.
TEST_F(SaveStorage, AResaveWhoseJournalCannotBeNamedIsRefusedBeforeAnyWrite) {
  TEST::TEMP_DIR folder;
  std::filesystem::create_symlink(folder.File("nowhere"), folder.File("gone"));
  const std::string profile = folder.File("profile");
  std::filesystem::create_directories(profile);
  FAILING_OWNER owner(profile, folder.File("gone"));
  for (int32_t calls = 0; calls < 8; ++calls) {
    SCOPED_TRACE("the folder named " + std::to_string(calls) + " times");
    EmptyFolder(profile);
    owner.Heal();
    SAVE_MONO_FILE storage(&owner);
    WriteCrowdedUser(storage);
    const std::string index = folder.Read("profile/ann.idx");
    const std::string data = folder.Read("profile/ann.dat");
    m_log.Clear();
    int32_t answer = 0;
    {
      FULL_DISK disk({"ann.dat"});
      MakeGame(storage, "a", 900, 2);
      owner.FailAfter(calls);
      answer = storage.SaveCurrentGame();
      owner.Heal();
      if (answer != 0) EXPECT_EQ(storage.GetQueuedJobCount(), 0) << "a refused resave queued a write";
      if (answer == -3) EXPECT_EQ(LogLines("ann.resave', save 'a': it cannot be named in the profile folder"), 1);
      storage.WaitQueue();
    }
    if (answer != 0) {
      EXPECT_TRUE(folder.Read("profile/ann.idx") == index);
      EXPECT_TRUE(folder.Read("profile/ann.dat") == data);
    }
    // The next start: a stopped program holds the profile no longer.
    storage.SetCurrentUser(VYN_STRING());
    SAVE_MONO_FILE next(&owner);
    next.SetCurrentUser(VYN_STRING("ann"));
    EXPECT_EQ(LoadedValue(next, "a"), answer != 0 ? 1 : 2) << "the save was lost";
    EXPECT_EQ(LoadedValue(next, "x"), 7);
  }
}

// ---- every step of a recovery, stopped or failed ----

using TEST::STEP_FAULTS;

// The bytes of a save of one character's name, as the storage writes them.
std::string SavedBytes(SAVE_MONO_FILE& storage, const char* name, int32_t bytes, int32_t value) {
  MakeGame(storage, name, bytes, value);
  storage.FreeCurrentGame();
  KCORE::MEM_STREAM& buffer = storage.GetCurrentBuffer();
  return std::string(reinterpret_cast<const char*>(buffer.GetBuffer()), static_cast<size_t>(buffer.GetSize()));
}

SAVE_INDEX_ENTRY EntryOf(const char* name, int32_t first, const std::string& bytes) {
  SAVE_INDEX_ENTRY entry;
  entry.name = name;
  entry.firstSlot = first;
  entry.size = static_cast<uint32_t>(bytes.size());
  entry.checksum.resize(4);
  SAVE_MONO_FILE::PutWord(entry.checksum.data(), SAVE_MONO_FILE::Checksum(bytes.data(), entry.size));
  return entry;
}

// A save queued for a user whose index has another slot size is written at
// its slot times that size, also when another user is selected before the
// queue runs.
TEST_F(SaveStorage, AQueuedSaveIsWrittenWhereItsUsersIndexPlacedItAfterAnotherUserIsSelected) {
  SAVE_MONO_FILE scratch(&m_owner);
  const std::string a = SavedBytes(scratch, "a", 900, 1);
  const std::string c = SavedBytes(scratch, "c", 900, 3);
  // Slots of 512 bytes: a in slots 0-1, c in slots 4-5 (byte 2,048).
  KCORE::MEM_STREAM image(0);
  ASSERT_TRUE(SAVE_MONO_FILE::BuildIndexImage({EntryOf("a", 0, a), EntryOf("c", 4, c)}, image, 512));
  std::string data(kDataSize, '\0');
  data.replace(0, a.size(), a);
  data.replace(2048, c.size(), c);
  m_folder.Write("odd.idx", std::string(reinterpret_cast<const char*>(image.GetBuffer()), image.GetSize()));
  m_folder.Write("odd.dat", data);
  {
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("odd"));
    MakeGame(storage, "b", 1000, 2);  // slots 2-3: byte 1,024
    EXPECT_EQ(storage.SaveCurrentGame(), 0);
    storage.SetCurrentUser(VYN_STRING("eve"));  // before the queue ran
    storage.WaitQueue();
    EXPECT_EQ(m_owner.Result(), 0);
  }
  SAVE_MONO_FILE storage(&m_owner);
  storage.SetCurrentUser(VYN_STRING("odd"));
  EXPECT_EQ(LoadedValue(storage, "a"), 1);
  EXPECT_EQ(LoadedValue(storage, "b"), 2);
  EXPECT_EQ(LoadedValue(storage, "c"), 3);
}

// A resave of a over its own slots whose data write failed half way keeps
// its journal, the only whole copy of a; then the index is damaged or gone.
// The completion at the next start (the data file copied aside, the index
// moved aside, a written, the index written) meets one failed call at any
// of its steps, or a full disk or a read-only folder from there on: the user
// is refused with its files as they are, and a later start completes a.
TEST_F(SaveStorage, AJournalWhoseCompletionFailsAtAnyStepStaysWithTheFilesItNeeds) {
  struct CASE {
    const char* name;
    bool indexMissing;
    STEP_FAULTS::MODE mode;
  };
  const CASE cases[] = {
      {"damaged index, one failed call", false, STEP_FAULTS::FAIL_THERE},
      {"damaged index, a full disk", false, STEP_FAULTS::FULL_FROM_THERE},
      {"damaged index, a read-only folder", false, STEP_FAULTS::READ_ONLY_FROM_THERE},
      {"missing index, one failed call", true, STEP_FAULTS::FAIL_THERE},
      {"missing index, a full disk", true, STEP_FAULTS::FULL_FROM_THERE},
  };
  const auto prepare = [&](bool indexMissing) {
    for (const auto& file : std::filesystem::directory_iterator(m_folder.Path()))
      std::filesystem::remove_all(file.path());
    WriteUser("ann", {});
    {
      SAVE_MONO_FILE storage(&m_owner);
      WriteCrowdedUser(storage);
      SaveWithoutRoom(storage, m_owner, "ann.dat", 900, 2);
    }
    ASSERT_TRUE(std::filesystem::exists(Path("ann.resave")));
    if (indexMissing) {
      std::filesystem::remove(Path("ann.idx"));
    } else {
      std::string index = Read("ann.idx");
      index[100] = static_cast<char>(index[100] ^ 1);
      m_folder.Write("ann.idx", index);
    }
  };
  const auto completed = [&] {
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    ASSERT_EQ(m_owner.Result(), 0);
    EXPECT_EQ(LoadedValue(storage, "a"), 2) << "a is lost";
    EXPECT_EQ(LoadedValue(storage, "x"), 7);
    EXPECT_FALSE(std::filesystem::exists(Path("ann.resave")));
  };
  {
    // The data file does not read for its copy.
    SCOPED_TRACE("a failed read for the copy");
    prepare(false);
    {
      UNREADABLE unreadable("ann.dat", EIO);
      SAVE_MONO_FILE storage(&m_owner);
      storage.SetCurrentUser(VYN_STRING("ann"));
      EXPECT_NE(m_owner.Result(), 0);
      EXPECT_TRUE(std::filesystem::exists(Path("ann.resave"))) << "the journal stays";
      EXPECT_FALSE(std::filesystem::exists(Path("ann.dat.damaged"))) << "nothing half made is left";
    }
    completed();
  }
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t refusals = 0;
    for (int32_t at = 1;; ++at) {
      SCOPED_TRACE(at);
      prepare(c.indexMissing);
      bool reached = false;
      {
        STEP_FAULTS faults(c.mode, at);
        SAVE_MONO_FILE storage(&m_owner);
        storage.SetCurrentUser(VYN_STRING("ann"));
        reached = STEP_FAULTS::Reached();
        if (reached && m_owner.Result() != 0) {
          ++refusals;
          EXPECT_TRUE(std::filesystem::exists(Path("ann.resave"))) << "the journal stays";
        }
      }
      // Nothing half made is left aside: a copy is whole or not there.
      for (const auto& file : std::filesystem::directory_iterator(m_folder.Path())) {
        const std::string name = file.path().filename().string();
        if (name.rfind("ann.dat.damaged", 0) == 0) EXPECT_EQ(file.file_size(), static_cast<uintmax_t>(kDataSize));
      }
      completed();
      if (!reached) break;
      ASSERT_LT(at, 40);
    }
    EXPECT_GT(refusals, 0);
  }
}

// Moving a damaged pair aside is a rename per file: a stop, or one failed
// rename, between two of them leaves files that the next start sets aside
// in their turn; the user is never refused for good, and the next save is
// made. A sound index beside a missing data file is such a pair.
TEST_F(SaveStorage, APairSetAsideStoppedOrFailedBetweenTwoRenamesIsSetAsideAtTheNextStart) {
  std::string index;
  std::string data;
  std::string journal;
  {
    WriteUser("ann", {});
    SAVE_MONO_FILE storage(&m_owner);
    WriteCrowdedUser(storage);
    index = Read("ann.idx");
    data = Read("ann.dat");
    SaveWithoutRoom(storage, m_owner, "ann.dat", 900, 2);
    journal = Read("ann.resave");
    ASSERT_FALSE(journal.empty());
  }
  struct CASE {
    const char* name;
    bool cut;      // the data file cut, else missing
    bool journal;  // a journal beside them
  };
  const CASE cases[] = {{"cut data file", true, false},
                        {"cut data file and a journal", true, true},
                        {"missing data file", false, false},
                        {"missing data file and a journal", false, true}};
  for (const CASE& c : cases) {
    for (STEP_FAULTS::MODE mode : {STEP_FAULTS::STOP_THERE, STEP_FAULTS::FAIL_THERE}) {
      for (int32_t at = 1;; ++at) {
        SCOPED_TRACE(std::string(c.name) + (mode == STEP_FAULTS::STOP_THERE ? ", stopped at " : ", failed at ") +
                     std::to_string(at));
        for (const auto& file : std::filesystem::directory_iterator(m_folder.Path()))
          std::filesystem::remove_all(file.path());
        m_folder.Write("ann.idx", index);
        if (c.cut) m_folder.Write("ann.dat", data.substr(0, 100000));
        if (c.journal) m_folder.Write("ann.resave", journal);
        bool reached = true;
        if (mode == STEP_FAULTS::STOP_THERE) {
          reached = RunStoppedAt(0, [&] {
            STEP_FAULTS faults(mode, at);
            SAVE_MONO_FILE storage(&m_owner);
            storage.SetCurrentUser(VYN_STRING("ann"));
            storage.WaitQueue();
            ::_exit(7);
          });
        } else {
          STEP_FAULTS faults(mode, at);
          SAVE_MONO_FILE storage(&m_owner);
          storage.SetCurrentUser(VYN_STRING("ann"));
          storage.WaitQueue();
          reached = STEP_FAULTS::Reached();
        }
        {
          SAVE_MONO_FILE storage(&m_owner);
          storage.SetCurrentUser(VYN_STRING("ann"));
          storage.WaitQueue();
          EXPECT_NE(m_owner.Result(), -3);
          MakeGame(storage, "n", 500, 9);
          EXPECT_EQ(Save(storage), 0) << "the next save is made";
        }
        SAVE_MONO_FILE storage(&m_owner);
        storage.SetCurrentUser(VYN_STRING("ann"));
        EXPECT_EQ(m_owner.Result(), 0);
        EXPECT_EQ(LoadedValue(storage, "n"), 9);
        // What was set aside is whole.
        std::set<std::string> aside;
        for (const auto& file : std::filesystem::directory_iterator(m_folder.Path())) {
          const std::string name = file.path().filename().string();
          if (name.find(".damaged") == std::string::npos) continue;
          const std::string bytes = Read(name);
          if (name.rfind("ann.idx", 0) == 0) EXPECT_TRUE(bytes == index) << name;
          if (name.rfind("ann.resave", 0) == 0) EXPECT_TRUE(bytes == journal) << name;
          if (name.rfind("ann.dat", 0) == 0) EXPECT_TRUE(bytes == data.substr(0, 100000)) << name;
          aside.insert(name.substr(0, name.find('.', 4)));
        }
        EXPECT_TRUE(aside.count("ann.idx")) << "the index is kept aside";
        if (c.journal) EXPECT_TRUE(aside.count("ann.resave")) << "the journal is kept aside";
        if (!reached) break;
        ASSERT_LT(at, 30);
      }
    }
  }
}

// A sound index beside a missing data file goes aside; the start still
// answers the missing file, and the next save is made.
TEST_F(SaveStorage, ASoundIndexBesideAMissingDataFileGoesAsideAndTheNextSaveIsMade) {
  {
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    MakeGame(storage, "a", 900, 1);
    ASSERT_EQ(Save(storage), 0);
  }
  const std::string index = Read("ann.idx");
  std::filesystem::remove(Path("ann.dat"));
  m_log.Clear();
  {
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    EXPECT_EQ(m_owner.Result(), -8);
    EXPECT_EQ(LogLines("Save data file '" + Path("ann.dat") + "' of user 'ann' is missing; its index is kept as '" +
                       Path("ann.idx.damaged") + "'. The user's saves start anew; its saves were in the missing "
                       "data file; to play one of them again, put a whole copy of that file (2097152 bytes) back "
                       "beside the kept index, both under their own names"),
              1);
    EXPECT_TRUE(Read("ann.idx.damaged") == index);
    MakeGame(storage, "b", 900, 2);
    EXPECT_EQ(Save(storage), 0);
  }
  SAVE_MONO_FILE storage(&m_owner);
  storage.SetCurrentUser(VYN_STRING("ann"));
  EXPECT_EQ(m_owner.Result(), 0);
  EXPECT_EQ(LoadedValue(storage, "b"), 2);
}

// Files set aside together share one number, also when an earlier file of
// one of them took the first; the names fit the folder's limit of a name at
// the longest user names, and a new user whose names would not fit is
// refused by its name.
TEST_F(SaveStorage, FilesSetAsideShareOneNumberAndEveryNameTheStorageMakesFits) {
  m_folder.Write("ann.dat.damaged", "an earlier one");
  {
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    MakeGame(storage, "a", 900, 1);
    ASSERT_EQ(Save(storage), 0);
  }
  std::string index = Read("ann.idx");
  index[100] = static_cast<char>(index[100] ^ 1);
  m_folder.Write("ann.idx", index);
  {
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    EXPECT_EQ(m_owner.Result(), 0);
  }
  EXPECT_EQ(Read("ann.dat.damaged"), "an earlier one");
  EXPECT_TRUE(Read("ann.idx.damaged2") == index);
  EXPECT_EQ(Size("ann.dat.damaged2"), kDataSize);
  EXPECT_FALSE(std::filesystem::exists(Path("ann.idx.damaged")));

  for (const int32_t length : {243, 244}) {
    SCOPED_TRACE(length);
    const std::string user(static_cast<size_t>(length), 'u');
    WriteUser(user, {});
    m_folder.Write(user + ".dat", std::string(100000, '\0'));  // cut
    for (int run = 0; run < 2; ++run) {
      SAVE_MONO_FILE storage(&m_owner);
      storage.SetCurrentUser(VYN_STRING(user.c_str()));
      storage.WaitQueue();
      EXPECT_EQ(m_owner.Result(), 0);
      MakeGame(storage, "a", 900, 4);
      EXPECT_EQ(Save(storage), 0);
      EXPECT_EQ(LoadedValue(storage, "a"), 4);
    }
    int asideFiles = 0;
    for (const auto& file : std::filesystem::directory_iterator(m_folder.Path())) {
      const std::string name = file.path().filename().string();
      if (name.find(".damaged") == std::string::npos || name.rfind("uuu", 0) != 0) continue;
      EXPECT_LE(name.size(), 255u);
      ++asideFiles;
      std::filesystem::remove(file.path());
    }
    EXPECT_EQ(asideFiles, 2);
  }
  const std::string longest(static_cast<size_t>(SAVE_MONO_FILE::LONGEST_NEW_USER_NAME), 'v');
  const std::string tooLong = longest + "v";
  SAVE_MONO_FILE storage(&m_owner);
  m_log.Clear();
  storage.SetCurrentUser(VYN_STRING(tooLong.c_str()));
  EXPECT_EQ(m_owner.Result(), -1);
  EXPECT_EQ(LogLines("refused (-1) the new user '" + tooLong + "'"), 1);
  EXPECT_FALSE(std::filesystem::exists(Path(tooLong + ".idx")));
  storage.SetCurrentUser(VYN_STRING(longest.c_str()));
  storage.WaitQueue();
  EXPECT_EQ(m_owner.Result(), 0);
  MakeGame(storage, "a", 900, 5);
  EXPECT_EQ(Save(storage), 0);
  MakeGame(storage, "a", 900, 6);
  EXPECT_EQ(Save(storage), 0);
  EXPECT_EQ(LoadedValue(storage, "a"), 6);
}

// A save whose bytes fail their check is copied aside with its index before
// anything may be written over them; while they cannot be, a save or a
// delete of the name is refused and the index stays as it is.
TEST_F(SaveStorage, ASaveThatFailsItsCheckIsKeptAsideBeforeItsSlotsAreWrittenOver) {
  {
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    MakeGame(storage, "a", 1500, 1);
    ASSERT_EQ(Save(storage), 0);
  }
  std::string data = Read("ann.dat");
  data[700] = static_cast<char>(data[700] ^ 1);
  m_folder.Write("ann.dat", data);
  const std::string index = Read("ann.idx");
  for (const bool room : {false, true}) {
    SCOPED_TRACE(room ? "with room" : "in a read-only folder");
    m_log.Clear();
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    std::unique_ptr<STEP_FAULTS> faults;
    if (!room) faults = std::make_unique<STEP_FAULTS>(STEP_FAULTS::READ_ONLY_FROM_THERE, 1);
    EXPECT_EQ(storage.LoadGame(VYN_STRING("a")), 0);
    EXPECT_EQ(m_owner.Result(), -8);
    EXPECT_EQ(LogLines("refused (-8) for user 'ann', file '" + Path("ann.dat") + "', save 'a': the save does not "
                       "read; " +
                       (room ? "it is kept as it is in '" + Path("ann.dat.damaged") + "' with its index '" +
                                   Path("ann.idx.damaged") + "'"
                             : std::string("its files could not be copied aside"))),
              1);
    storage.NewGame(VYN_STRING("a"));
    EXPECT_EQ(Save(storage), room ? 0 : -3);
    if (!room) {
      EXPECT_FALSE(storage.DeleteGame(VYN_STRING("a")));
      storage.WaitQueue();
      EXPECT_TRUE(Read("ann.idx") == index) << "the index is not written";
      EXPECT_FALSE(std::filesystem::exists(Path("ann.dat.damaged")));
    }
  }
  EXPECT_TRUE(Read("ann.dat.damaged") == data);
  EXPECT_TRUE(Read("ann.idx.damaged") == index);
}

// A journal whose removal fails leaves a save that was written: the save
// answers 0 and loads.
TEST_F(SaveStorage, AJournalWhoseRemovalFailsLeavesTheSaveWritten) {
  WriteUser("ann", {});
  {
    SAVE_MONO_FILE storage(&m_owner);
    WriteCrowdedUser(storage);
  }
  // Count the steps of the resave; the last one is the journal's removal.
  int32_t steps = 0;
  {
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    const std::string index = Read("ann.idx");
    const std::string data = Read("ann.dat");
    {
      STEP_FAULTS count(STEP_FAULTS::COUNT_ONLY, 0);
      MakeGame(storage, "a", 900, 2);
      ASSERT_EQ(Save(storage), 0);
      steps = STEP_FAULTS::Count();
    }
    m_folder.Write("ann.idx", index);
    m_folder.Write("ann.dat", data);
  }
  SAVE_MONO_FILE storage(&m_owner);
  storage.SetCurrentUser(VYN_STRING("ann"));
  {
    STEP_FAULTS faults(STEP_FAULTS::FAIL_THERE, steps);
    MakeGame(storage, "a", 900, 3);
    EXPECT_EQ(Save(storage), 0);
    EXPECT_EQ(m_owner.Result(), 0);
  }
  EXPECT_TRUE(std::filesystem::exists(Path("ann.resave")));
  SAVE_MONO_FILE next(&m_owner);
  next.SetCurrentUser(VYN_STRING("ann"));
  EXPECT_EQ(LoadedValue(next, "a"), 3);
  EXPECT_EQ(LoadedValue(next, "x"), 7);
}

// An index that puts a save inside another's slots does not read, nor does
// a journal holding one, whatever its checksums say.
TEST_F(SaveStorage, AnIndexPuttingASaveInsideAnothersSlotsOrNamingOneTwiceDoesNotRead) {
  struct CASE {
    const char* name;
    std::vector<SAVE_INDEX_ENTRY> entries;
    bool reads;
  };
  const CASE cases[] = {
      {"side by side", {Entry("a", 0, 2048), Entry("b", 2, 10)}, true},
      {"empty saves anywhere", {Entry("a", 0, 2048), Entry("e", 1, 0)}, true},
      {"one slot shared", {Entry("a", 0, 2049), Entry("b", 2, 10)}, false},
      {"the same first slot", {Entry("a", 5, 10), Entry("b", 5, 10)}, false},
      {"inside a long one", {Entry("a", 0, 10 * 1024), Entry("b", 4, 10)}, false},
      {"two saves of one name", {Entry("a", 0, 10), Entry("a", 3, 10)}, false},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    KCORE::MEM_STREAM image(0);
    ASSERT_TRUE(SAVE_MONO_FILE::BuildIndexImage(c.entries, image));
    std::vector<SAVE_INDEX_ENTRY> read;
    EXPECT_EQ(SAVE_MONO_FILE::ParseIndexImage(image.GetBuffer(), image.GetSize(), read, nullptr), c.reads);
    // A journal whose save is the last entry.
    const SAVE_INDEX_ENTRY& last = c.entries.back();
    std::string bytes(last.size, 'q');
    std::vector<SAVE_INDEX_ENTRY> entries = c.entries;
    entries.back() = EntryOf(last.name.GetBuffer(), last.firstSlot, bytes);
    ASSERT_TRUE(SAVE_MONO_FILE::BuildIndexImage(entries, image));
    KCORE::MEM_STREAM save(0);
    save.PutRaw(bytes.data(), static_cast<int32_t>(bytes.size()));
    KCORE::MEM_STREAM journal(0);
    SAVE_MONO_FILE::BuildResaveJournal(last.firstSlot, 0, image, save, journal);
    SAVE_MONO_FILE::RESAVE_JOURNAL parsed;
    EXPECT_EQ(SAVE_MONO_FILE::ParseResaveJournal(journal.GetBuffer(), journal.GetSize(), parsed), c.reads);
  }
}

// A folder put in the index's place during a run while a journal is kept is
// neither written through nor moved: the journal waits for the index.
TEST_F(SaveStorage, AFolderInTheIndexsPlaceWhileAJournalIsKeptIsLeftAlone) {
  WriteUser("ann", {});
  SAVE_MONO_FILE storage(&m_owner);
  WriteCrowdedUser(storage);
  SaveWithoutRoom(storage, m_owner, "ann.dat", 900, 2);
  ASSERT_TRUE(std::filesystem::exists(Path("ann.resave")));
  const std::string index = Read("ann.idx");
  std::filesystem::remove(Path("ann.idx"));
  std::filesystem::create_directory(Path("ann.idx"));
  EXPECT_EQ(storage.LoadGame(VYN_STRING("a")), 0);
  EXPECT_TRUE(std::filesystem::is_directory(Path("ann.idx")));
  EXPECT_TRUE(std::filesystem::exists(Path("ann.resave")));
  for (const auto& file : std::filesystem::directory_iterator(m_folder.Path()))
    EXPECT_EQ(file.path().filename().string().find(".damaged"), std::string::npos) << file.path();
  MakeGame(storage, "b", 500, 5);
  EXPECT_NE(Save(storage), 0);
  // Back in its place, the journal completes a.
  std::filesystem::remove(Path("ann.idx"));
  m_folder.Write("ann.idx", index);
  EXPECT_EQ(LoadedValue(storage, "a"), 2);
}

// The steps of a run, as the file layer's hook sees them.
std::mutex s_stepsLock;
std::vector<std::pair<int32_t, std::string>> s_steps;

int RecordStep(int32_t step, const char* path) {
  std::lock_guard<std::mutex> lock(s_stepsLock);
  s_steps.emplace_back(step, path);
  return 0;
}

// The data file's copy aside reaches the disk before the journal's save is
// written over its source: after a power cut the copy holds what the data
// file held.
TEST_F(SaveStorage, TheDataFilesCopyAsideIsOnTheDiskBeforeTheJournalWritesOverIt) {
  WriteUser("ann", {});
  {
    SAVE_MONO_FILE storage(&m_owner);
    WriteCrowdedUser(storage);
    SaveWithoutRoom(storage, m_owner, "ann.dat", 900, 2);
  }
  std::string index = Read("ann.idx");
  index[100] = static_cast<char>(index[100] ^ 1);
  m_folder.Write("ann.idx", index);
  s_steps.clear();
  KCORE::SetHostStepHook(&RecordStep);
  {
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    EXPECT_EQ(m_owner.Result(), 0);
  }
  KCORE::SetHostStepHook(nullptr);
  const auto endsWith = [](const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
  };
  // The copy is flushed under its temporary name and then named (a flush
  // of the folder follows).
  size_t flushed = s_steps.size();
  size_t written = s_steps.size();
  for (size_t i = 0; i < s_steps.size(); ++i) {
    if (s_steps[i].first == KCORE::HOST_STEP_RENAME && endsWith(s_steps[i].second, "/ann.dat.damaged") && i > 0 &&
        s_steps[i - 1].first == KCORE::HOST_STEP_FLUSH)
      flushed = std::min(flushed, i);
    if (s_steps[i].first == KCORE::HOST_STEP_WRITE && endsWith(s_steps[i].second, "/ann.dat"))
      written = std::min(written, i);
  }
  ASSERT_LT(written, s_steps.size()) << "the journal's save was not written";
  EXPECT_LT(flushed, written) << "the copy aside was not flushed first";
  SAVE_MONO_FILE next(&m_owner);
  next.SetCurrentUser(VYN_STRING("ann"));
  EXPECT_EQ(LoadedValue(next, "a"), 2);
}

}  // namespace
}  // namespace VYN
