// The save storage driven as a player's scripts and an outsider's files
// would drive it: users switched while writes are queued, indexes whose
// checksums are right but whose contents are odd, names that look like the
// storage's own, and files that other names or users share.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "KernelCore/Sources/File/HostFiles.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelServ/Sources/SaveGame/SaveMonoFile.h"
#include "KernelServ/Tests/SaveStorageTestSupport.h"
#include "KernelServ/Tests/ServTestSupport.h"

namespace VYN {
namespace {

using TEST::FOLDER_OWNER;
using TEST::Loaded;
using TEST::MakeGame;
using TEST::PathEndsWith;
using TEST::ValueOf;

class SaveStorageAttack : public ::testing::Test {
 protected:
  void SetUp() override { TEST::InitClassesOnce(); }

  // Ann's saves: games "a" (value 1) and "b" (value 2) of 3,000 bytes, each
  // saved and written; "a" reads back.
  void SaveAnnsTwoGames(SAVE_MONO_FILE& storage) {
    storage.SetCurrentUser(VYN_STRING("ann"));
    storage.WaitQueue();
    for (int32_t value : {1, 2}) {
      MakeGame(storage, value == 1 ? "a" : "b", 3000, value);
      EXPECT_EQ(storage.SaveCurrentGame(), 0);
      storage.WaitQueue();
      EXPECT_EQ(m_owner.Result(), 0);
    }
    EXPECT_EQ(Loaded(storage, "a"), 1);
  }
  void WriteIndex(const std::string& user, const std::vector<SAVE_INDEX_ENTRY>& entries, int32_t slotSize,
                  const std::vector<SAVE_INDEX_ENTRY>* marks = nullptr) {
    KCORE::MEM_STREAM image(0);
    ASSERT_TRUE(SAVE_MONO_FILE::BuildIndexImage(entries, image, slotSize, marks));
    m_folder.Write(user + ".idx", std::string(reinterpret_cast<const char*>(image.GetBuffer()),
                                              static_cast<size_t>(image.GetSize())));
  }

  int LogLines(const std::string& part) const {
    int n = 0;
    for (const std::string& text : m_log.Texts()) n += text.find(part) != std::string::npos ? 1 : 0;
    return n;
  }

  TEST::TEMP_DIR m_folder{"/dev/shm"};
  FOLDER_OWNER m_owner{m_folder.Path()};
  TEST::LOG_CAPTURE m_log;
};

// A script makes a new user, saves, and switches to another user and back
// within a few frames: the queued save is not undone by the second
// selection of the user whose files are still being made.
TEST_F(SaveStorageAttack, ANewUserSelectedAgainBeforeItsQueueRanKeepsItsSave) {
  {
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("cat"));
    MakeGame(storage, "d", 100, 13);
    ASSERT_EQ(storage.SaveCurrentGame(), 0);
    storage.SetCurrentUser(VYN_STRING("bob"));
    storage.SetCurrentUser(VYN_STRING("cat"));
    storage.WaitQueue();
    EXPECT_EQ(storage.GetLastResult(), 0);
  }
  SAVE_MONO_FILE storage(&m_owner);
  storage.SetCurrentUser(VYN_STRING("cat"));
  storage.WaitQueue();
  EXPECT_EQ(Loaded(storage, "d"), 13);
}

// A user copied and the copy selected before the queue wrote it: the copy
// is not made anew over the saves it was copied with.
TEST_F(SaveStorageAttack, ACopySelectedBeforeItsQueueRanKeepsTheSaves) {
  {
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    MakeGame(storage, "a", 700, 5);
    ASSERT_EQ(storage.SaveCurrentGame(), 0);
    storage.WaitQueue();
    storage.CopyUser(VYN_STRING("cat"));
    storage.SetCurrentUser(VYN_STRING("cat"));
    storage.WaitQueue();
  }
  SAVE_MONO_FILE storage(&m_owner);
  storage.SetCurrentUser(VYN_STRING("cat"));
  storage.WaitQueue();
  EXPECT_EQ(Loaded(storage, "a"), 5);
}

// A script's deferred mode around an existing user whose data file has no
// free slot left: the re-save goes over its own slots, and a write that
// fails half-way must leave a copy of the save (a journal or the old one).
TEST_F(SaveStorageAttack, ADeferredReSaveOverItsOwnSlotsKeepsACopyThroughAFailedWrite) {
  {
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    MakeGame(storage, "x", 2046 * 1024, 7);
    ASSERT_EQ(storage.SaveCurrentGame(), 0);
    storage.WaitQueue();
    MakeGame(storage, "a", 1000, 1);
    ASSERT_EQ(storage.SaveCurrentGame(), 0);
    storage.WaitQueue();
  }
  {
    SAVE_MONO_FILE storage(&m_owner);
    storage.BeginDeferred();
    storage.SetCurrentUser(VYN_STRING("ann"));
    MakeGame(storage, "a", 900, 2);
    storage.SaveCurrentGame();
    KCORE::SetHostWriteFaultHook([](const char* path) {
      const std::string written = path;
      return written.size() >= 8 && written.compare(written.size() - 8, 8, "/ann.dat") == 0 ? ENOSPC : 0;
    });
    storage.FlushDeferred();
    storage.WaitQueue();
    KCORE::SetHostWriteFaultHook(nullptr);
  }
  SAVE_MONO_FILE storage(&m_owner);
  storage.SetCurrentUser(VYN_STRING("ann"));
  storage.WaitQueue();
  const int32_t value = Loaded(storage, "a");
  EXPECT_TRUE(value == 1 || value == 2) << value;
}

// A data file cut short whose setting aside failed: the user is refused
// ("this session is not saved"), and the saves made after it must not
// change the refused files.
TEST_F(SaveStorageAttack, ARefusedSelectionWritesNothingIntoTheRefusedFiles) {
  {
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    MakeGame(storage, "a", 3000, 1);
    ASSERT_EQ(storage.SaveCurrentGame(), 0);
    storage.WaitQueue();
  }
  std::filesystem::resize_file(m_folder.File("ann.dat"), 100000);
  const std::string index = m_folder.Read("ann.idx");
  {
    SAVE_MONO_FILE storage(&m_owner);
    {
      TEST::STEP_FAULTS faults(TEST::STEP_FAULTS::FAIL_THERE, 1);
      storage.SetCurrentUser(VYN_STRING("ann"));
    }
    EXPECT_EQ(storage.GetLastResult(), SAVE_MONO_FILE::RESULT_BAD_FILE);
    MakeGame(storage, "a", 1000, 4);
    EXPECT_NE(storage.SaveCurrentGame(), 0);
    storage.WaitQueue();
  }
  EXPECT_EQ(KCORE::HostFileSize(m_folder.File("ann.dat").c_str()), 100000);
  EXPECT_TRUE(m_folder.Read("ann.idx") == index);
}

// A link put in the place of the user's data file after the user was
// selected: the next save is not written through it into the file it
// leads to (here another user's data file, whose save it would break).
TEST_F(SaveStorageAttack, ASaveIsNotWrittenThroughALinkPutInTheDataFilesPlace) {
  SAVE_MONO_FILE storage(&m_owner);
  storage.SetCurrentUser(VYN_STRING("bob"));
  MakeGame(storage, "e", 5000, 5);
  ASSERT_EQ(storage.SaveCurrentGame(), 0);
  storage.WaitQueue();
  storage.SetCurrentUser(VYN_STRING("ann"));
  MakeGame(storage, "a", 3000, 1);
  ASSERT_EQ(storage.SaveCurrentGame(), 0);
  storage.WaitQueue();
  std::filesystem::remove(m_folder.File("ann.dat"));
  std::filesystem::create_symlink(m_folder.File("bob.dat"), m_folder.File("ann.dat"));
  MakeGame(storage, "c", 800, 12);
  storage.SaveCurrentGame();
  storage.WaitQueue();
  EXPECT_NE(storage.GetLastResult(), 0);
  storage.SetCurrentUser(VYN_STRING("bob"));
  storage.WaitQueue();
  EXPECT_EQ(Loaded(storage, "e"), 5);
}

// An index whose checksum is right but whose slots are so large, or so
// small (no more than 2,048 slots of a byte or two), that its data file has
// room for no save of a usual size would refuse every save, run after run:
// its saves are counted in the usual slots when each starts where one
// does, else the pair goes aside as a damaged one. The user saves again.
TEST_F(SaveStorageAttack, AnIndexWhoseSlotsLeaveNoRoomStillTakesASave) {
  struct CASE {
    const char* name;
    int32_t slotSize;
    int32_t firstSlot;  // of save b, -1 for none
    bool keptAside;
  };
  const CASE cases[] = {
      {"the whole data file as one slot, no save", SAVE_MONO_FILE::DATA_FILE_SIZE, -1, false},
      {"the whole data file as one slot, a save in it", SAVE_MONO_FILE::DATA_FILE_SIZE, 0, false},
      {"slots past half the data file, a save in the second", 1500000, 1, true},
      {"slots of a byte, no save", 1, -1, false},
      {"slots of two bytes, a save at the start", 2, 0, false},
      {"slots of a byte, a save inside the first usual slot", 1, 1, true},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& file : std::filesystem::directory_iterator(m_folder.Path()))
      std::filesystem::remove_all(file.path());
    std::vector<SAVE_INDEX_ENTRY> entries;
    std::string data(SAVE_MONO_FILE::DATA_FILE_SIZE, '\0');
    if (c.firstSlot >= 0) {
      {
        SAVE_MONO_FILE storage(&m_owner);
        storage.SetCurrentUser(VYN_STRING("src"));
        MakeGame(storage, "b", 900, 3);
        ASSERT_EQ(storage.SaveCurrentGame(), 0);
        storage.WaitQueue();
        entries.push_back(storage.GetEntry(0));
      }
      data.replace(static_cast<size_t>(c.firstSlot) * static_cast<size_t>(c.slotSize), 900,
                   m_folder.Read("src.dat").substr(0, 900));
      entries[0].firstSlot = c.firstSlot;
    }
    WriteIndex("ann", entries, c.slotSize);
    m_folder.Write("ann.dat", data);
    {
      SAVE_MONO_FILE storage(&m_owner);
      storage.SetCurrentUser(VYN_STRING("ann"));
      storage.WaitQueue();
      // A save of a usual size.
      MakeGame(storage, "a", 6000, 4);
      EXPECT_EQ(storage.SaveCurrentGame(), 0);
      storage.WaitQueue();
      EXPECT_EQ(storage.GetLastResult(), 0);
    }
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    EXPECT_EQ(Loaded(storage, "a"), 4);
    if (c.firstSlot >= 0) EXPECT_EQ(Loaded(storage, "b"), c.keptAside ? -2 : 3);
    EXPECT_EQ(std::filesystem::exists(m_folder.File("ann.idx.damaged")), c.keptAside);
  }
}

// An index whose entry count says more than the entries it holds: the
// zeros after them are no saves, and the list begins with the saves there.
TEST_F(SaveStorageAttack, AnIndexCountingMoreEntriesThanItHoldsListsOnlyItsSaves) {
  {
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    MakeGame(storage, "a", 700, 1);
    ASSERT_EQ(storage.SaveCurrentGame(), 0);
    MakeGame(storage, "b", 500, 2);
    ASSERT_EQ(storage.SaveCurrentGame(), 0);
    storage.WaitQueue();
  }
  std::string index = m_folder.Read("ann.idx");
  auto* bytes = reinterpret_cast<uint8_t*>(index.data());
  SAVE_MONO_FILE::PutWord(bytes + 12, 40);
  const int32_t end = static_cast<int32_t>(index.size()) - SAVE_MONO_FILE::CHECKSUM_SIZE;
  SAVE_MONO_FILE::PutWord(bytes + end, SAVE_MONO_FILE::Checksum(bytes, end));
  m_folder.Write("ann.idx", index);
  SAVE_MONO_FILE storage(&m_owner);
  storage.SetCurrentUser(VYN_STRING("ann"));
  std::vector<std::string> names;
  VYN_STRING name;
  for (storage.GetFirstGameName(name); !name.IsEmpty(); storage.GetNextGameName(name)) names.emplace_back(name.GetBuffer());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Loaded(storage, "a"), 1);
  EXPECT_EQ(Loaded(storage, "b"), 2);
}

// Users from older files whose names are longer than a new user's may be:
// a save over their own slots is made with its journal while the
// journal's name fits the folder's limit (its temporary's name shortened),
// and refused before anything is written once it does not.
TEST_F(SaveStorageAttack, AUserWithALongNameFromOlderFilesReSavesOverItsOwnSlots) {
  {
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("src"));
    MakeGame(storage, "x", 2046 * 1024, 7);
    ASSERT_EQ(storage.SaveCurrentGame(), 0);
    MakeGame(storage, "a", 1000, 1);
    ASSERT_EQ(storage.SaveCurrentGame(), 0);
    storage.WaitQueue();
  }
  for (const int32_t length : {242, 244, 245, 248, 249, 251}) {
    SCOPED_TRACE(length);
    const std::string user(static_cast<size_t>(length), 'w');
    for (const char* extension : {".idx", ".dat"})
      std::filesystem::copy_file(m_folder.File(std::string("src") + extension), m_folder.File(user + extension));
    const bool fits = length + 7 <= 255;
    {
      SAVE_MONO_FILE storage(&m_owner);
      storage.SetCurrentUser(VYN_STRING(user.c_str()));
      storage.WaitQueue();
      ASSERT_EQ(storage.GetLastResult(), 0);
      MakeGame(storage, "a", 900, 2);
      const int32_t result = storage.SaveCurrentGame();
      storage.WaitQueue();
      EXPECT_EQ(result, fits ? 0 : SAVE_MONO_FILE::RESULT_OPEN_FAILED);
      EXPECT_EQ(storage.GetLastResult(), result);
    }
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING(user.c_str()));
    storage.WaitQueue();
    EXPECT_EQ(Loaded(storage, "a"), fits ? 2 : 1);
    EXPECT_EQ(Loaded(storage, "x"), 7);
    std::error_code tooLong;
    EXPECT_FALSE(std::filesystem::exists(m_folder.File(user + ".resave"), tooLong));
    for (const char* extension : {".idx", ".dat"}) std::filesystem::remove(m_folder.File(user + extension));
  }
}

// A script walks the users and selects each as it goes: the first selection
// of the run, which clears what stopped writes left, does not end the walk.
TEST_F(SaveStorageAttack, TheUsersAreListedWhileTheFirstSelectionOfTheRunClearsUp) {
  {
    SAVE_MONO_FILE storage(&m_owner);
    for (const char* user : {"ann", "bob", "cat"}) {
      storage.SetCurrentUser(VYN_STRING(user));
      storage.WaitQueue();
    }
  }
  SAVE_MONO_FILE storage(&m_owner);
  std::vector<std::string> listed;
  VYN_STRING name;
  storage.GetFirstUserName(name);
  while (!name.IsEmpty() && listed.size() < 5) {
    listed.emplace_back(name.GetBuffer());
    storage.SetCurrentUser(name);
    storage.WaitQueue();
    storage.GetNextUserName(name);
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"ann", "bob", "cat"}));
}

// Files set aside earlier hold every number a new set could take: the new
// set takes the next one, and no file kept aside is renamed over.
TEST_F(SaveStorageAttack, AFileKeptAsideIsNeverRenamedOver) {
  {
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    MakeGame(storage, "a", 700, 5);
    ASSERT_EQ(storage.SaveCurrentGame(), 0);
    storage.WaitQueue();
  }
  const std::string data = m_folder.Read("ann.dat");
  m_folder.Write("ann.dat.damaged", "kept 1");
  for (int n = 2; n <= 999; ++n) m_folder.Write("ann.dat.damaged" + std::to_string(n), "kept " + std::to_string(n));
  std::string index = m_folder.Read("ann.idx");
  index[100] = static_cast<char>(index[100] ^ 1);
  m_folder.Write("ann.idx", index);
  SAVE_MONO_FILE storage(&m_owner);
  storage.SetCurrentUser(VYN_STRING("ann"));
  storage.WaitQueue();
  EXPECT_EQ(m_folder.Read("ann.dat.damaged999"), "kept 999");
  EXPECT_TRUE(m_folder.Read("ann.dat.damaged1000") == data);
  EXPECT_TRUE(m_log.Contains(m_folder.File("ann.dat.damaged1000")));
}

// An index whose checksum is right but which names two saves "a": a save of
// "a" must be the one that loads, then and at the next start.
TEST_F(SaveStorageAttack, ASaveOfANameTheIndexHeldTwiceIsTheOneThatLoads) {
  {
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    MakeGame(storage, "a", 700, 5);
    ASSERT_EQ(storage.SaveCurrentGame(), 0);
    MakeGame(storage, "b", 700, 6);
    ASSERT_EQ(storage.SaveCurrentGame(), 0);
    storage.WaitQueue();
  }
  const std::string bytes = m_folder.Read("ann.idx");
  std::vector<SAVE_INDEX_ENTRY> entries;
  ASSERT_TRUE(SAVE_MONO_FILE::ParseIndexImage(reinterpret_cast<const uint8_t*>(bytes.data()),
                                              static_cast<int32_t>(bytes.size()), entries, nullptr));
  ASSERT_EQ(entries.size(), 2u);
  entries[1].name = VYN_STRING("a");
  WriteIndex("ann", entries, SAVE_MONO_FILE::SLOT_SIZE);
  {
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    storage.WaitQueue();
    MakeGame(storage, "a", 700, 9);
    EXPECT_EQ(storage.SaveCurrentGame(), 0);
    storage.WaitQueue();
    EXPECT_EQ(Loaded(storage, "a"), 9);
  }
  SAVE_MONO_FILE storage(&m_owner);
  storage.SetCurrentUser(VYN_STRING("ann"));
  storage.WaitQueue();
  EXPECT_EQ(Loaded(storage, "a"), 9);
}

// Deferred mode begun while a save is still queued: the index that the
// deferred save is placed in names the queued one, which stays.
TEST_F(SaveStorageAttack, DeferredModeBegunBehindAQueuedSaveKeepsThatSave) {
  {
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    storage.WaitQueue();
    MakeGame(storage, "a", 700, 5);
    ASSERT_EQ(storage.SaveCurrentGame(), 0);
    storage.BeginDeferred();
    storage.SetCurrentUser(VYN_STRING("ann"));
    MakeGame(storage, "b", 700, 6);
    storage.SaveCurrentGame();
    storage.FlushDeferred();
    storage.WaitQueue();
  }
  SAVE_MONO_FILE storage(&m_owner);
  storage.SetCurrentUser(VYN_STRING("ann"));
  storage.WaitQueue();
  EXPECT_EQ(Loaded(storage, "a"), 5);
  EXPECT_EQ(Loaded(storage, "b"), 6);
}

std::vector<std::pair<int32_t, std::string>>& RecordedSteps() {
  static std::vector<std::pair<int32_t, std::string>> steps;
  return steps;
}

// A journal completed over a missing index copies the data file aside
// first: the copy's name is on the disk (its folder flushed) before the
// journal's save is written over the data file, so that a power cut
// cannot leave the overwrite without the evidence.
TEST_F(SaveStorageAttack, TheDataFilesCopyAsideIsNamedOnTheDiskBeforeTheJournalWritesOverIt) {
  {
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    MakeGame(storage, "x", 2046 * 1024, 7);
    ASSERT_EQ(storage.SaveCurrentGame(), 0);
    MakeGame(storage, "a", 1000, 1);
    ASSERT_EQ(storage.SaveCurrentGame(), 0);
    storage.WaitQueue();
    KCORE::SetHostWriteFaultHook([](const char* path) {
      const std::string written = path;
      return written.size() >= 8 && written.compare(written.size() - 8, 8, "/ann.dat") == 0 ? ENOSPC : 0;
    });
    MakeGame(storage, "a", 900, 2);
    storage.SaveCurrentGame();
    storage.WaitQueue();
    KCORE::SetHostWriteFaultHook(nullptr);
  }
  ASSERT_TRUE(std::filesystem::exists(m_folder.File("ann.resave")));
  std::filesystem::remove(m_folder.File("ann.idx"));
  RecordedSteps().clear();
  KCORE::SetHostStepHook([](int32_t step, const char* path) {
    RecordedSteps().emplace_back(step, path);
    return 0;
  });
  {
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    storage.WaitQueue();
    KCORE::SetHostStepHook(nullptr);
    EXPECT_EQ(Loaded(storage, "a"), 2);
  }
  bool copied = false;
  bool named = false;
  bool overwritten = false;
  for (const auto& [step, path] : RecordedSteps()) {
    if (step == KCORE::HOST_STEP_CREATE && path == m_folder.File("ann.dat.damaged")) copied = true;
    if (copied && step == KCORE::HOST_STEP_FLUSH && path == m_folder.Path()) named = true;
    if (step == KCORE::HOST_STEP_WRITE && path == m_folder.File("ann.dat")) {
      overwritten = true;
      EXPECT_TRUE(copied && named) << "copied " << copied << ", named " << named;
      break;
    }
  }
  EXPECT_TRUE(overwritten);
}

// Two users' data files swapped by hand: the saves of one user would land
// in the file that holds the other's, in slots its own index calls free.
// The saves the index names fail their check against that file, so its
// bytes are copied aside, named in one line, before the first save goes
// into it; the saves of the other user stay whole there.
TEST_F(SaveStorageAttack, DataFilesSwappedBetweenUsersKeepTheOthersSaves) {
  {
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("bob"));
    MakeGame(storage, "e", 700, 5);
    ASSERT_EQ(storage.SaveCurrentGame(), 0);
    MakeGame(storage, "f", 5000, 6);
    ASSERT_EQ(storage.SaveCurrentGame(), 0);
    storage.WaitQueue();
    storage.SetCurrentUser(VYN_STRING("ann"));
    MakeGame(storage, "a", 700, 1);
    ASSERT_EQ(storage.SaveCurrentGame(), 0);
    storage.WaitQueue();
  }
  const std::string bobs = m_folder.Read("bob.dat");
  const auto swap = [this] {
    std::filesystem::rename(m_folder.File("ann.dat"), m_folder.File("swap"));
    std::filesystem::rename(m_folder.File("bob.dat"), m_folder.File("ann.dat"));
    std::filesystem::rename(m_folder.File("swap"), m_folder.File("bob.dat"));
  };
  swap();
  {
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    // Without room for the copy the save is refused, nothing written.
    KCORE::SetHostStepHook([](int32_t step, const char* path) {
      return (step == KCORE::HOST_STEP_CREATE || step == KCORE::HOST_STEP_WRITE) &&
                     std::string(path).find(".damaged") != std::string::npos
                 ? ENOSPC
                 : 0;
    });
    MakeGame(storage, "n", 800, 12);
    EXPECT_EQ(storage.SaveCurrentGame(), -3);
    storage.WaitQueue();
    KCORE::SetHostStepHook(nullptr);
    EXPECT_TRUE(m_folder.Read("ann.dat") == bobs) << "written without a copy";
    EXPECT_TRUE(m_log.Contains("refused (-3) for user 'ann'"));
    m_log.Clear();
    EXPECT_EQ(storage.SaveCurrentGame(), 0);
    MakeGame(storage, "o", 800, 13);
    EXPECT_EQ(storage.SaveCurrentGame(), 0);
    storage.WaitQueue();
    EXPECT_EQ(storage.GetLastResult(), 0);
    EXPECT_EQ(Loaded(storage, "n"), 12);
    // Said once, naming the save that failed and where the bytes went.
    EXPECT_EQ(m_log.Warnings(), 1);
    EXPECT_TRUE(m_log.Contains("'a'"));
    EXPECT_TRUE(m_log.Contains(m_folder.File("ann.dat.damaged")));
  }
  EXPECT_TRUE(m_folder.Read("ann.dat.damaged") == bobs) << "bob's saves were not kept aside whole";
  swap();
  SAVE_MONO_FILE storage(&m_owner);
  storage.SetCurrentUser(VYN_STRING("bob"));
  storage.WaitQueue();
  EXPECT_EQ(Loaded(storage, "e"), 5);
  // "f" loads, or its bytes are whole in a file set aside (a failed load
  // copies what is there now, which proves nothing).
  bool aside = false;
  for (const auto& file : std::filesystem::directory_iterator(m_folder.Path()))
    aside = aside || (file.path().filename().string().find(".damaged") != std::string::npos &&
                      m_folder.Read(file.path().filename().string()) == bobs);
  const int32_t value = Loaded(storage, "f");
  EXPECT_TRUE(value == 6 || aside) << value;
}
// A user's data file that is a hard link to another user's (a profile
// copied with links, a backup made by linking): the saves of one user are
// not written into the other's file.
TEST_F(SaveStorageAttack, ASaveIsNotWrittenIntoADataFileThatSharesItsBytesWithAnother) {
  {
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("bob"));
    MakeGame(storage, "e", 5000, 5);
    ASSERT_EQ(storage.SaveCurrentGame(), 0);
    storage.WaitQueue();
    storage.SetCurrentUser(VYN_STRING("ann"));
    storage.WaitQueue();
  }
  std::filesystem::remove(m_folder.File("ann.dat"));
  std::filesystem::create_hard_link(m_folder.File("bob.dat"), m_folder.File("ann.dat"));
  {
    // Linked during the run, too (a backup made by linking): the next save
    // goes into a copy of the user's own.
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    MakeGame(storage, "c", 8000, 12);
    EXPECT_EQ(storage.SaveCurrentGame(), 0);
    storage.WaitQueue();
    EXPECT_EQ(storage.GetLastResult(), 0);
    EXPECT_EQ(Loaded(storage, "c"), 12);
    std::filesystem::remove(m_folder.File("ann.dat"));
    std::filesystem::create_hard_link(m_folder.File("bob.dat"), m_folder.File("ann.dat"));
    MakeGame(storage, "d", 8000, 13);
    EXPECT_EQ(storage.SaveCurrentGame(), 0);
    storage.WaitQueue();
    EXPECT_EQ(storage.GetLastResult(), 0);
    EXPECT_EQ(Loaded(storage, "d"), 13);
  }
  SAVE_MONO_FILE storage(&m_owner);
  storage.SetCurrentUser(VYN_STRING("bob"));
  storage.WaitQueue();
  EXPECT_EQ(Loaded(storage, "e"), 5);
}
// A large save of one user still queued when a new user is made and saves:
// the new user's data file has room of its own, whatever the first user's
// queued index names.
TEST_F(SaveStorageAttack, AnotherUsersQueuedIndexTakesNoRoomFromTheSelectedUser) {
  SAVE_MONO_FILE storage(&m_owner);
  storage.SetCurrentUser(VYN_STRING("bob"));
  storage.WaitQueue();
  MakeGame(storage, "x", 1500 * 1024, 7);
  ASSERT_EQ(storage.SaveCurrentGame(), 0);
  storage.SetCurrentUser(VYN_STRING("ann"));
  MakeGame(storage, "a", 1000 * 1024, 4);
  EXPECT_EQ(storage.SaveCurrentGame(), 0);
  storage.WaitQueue();
  EXPECT_EQ(storage.GetLastResult(), 0);
  EXPECT_EQ(Loaded(storage, "a"), 4);
  storage.SetCurrentUser(VYN_STRING("bob"));
  storage.WaitQueue();
  EXPECT_EQ(Loaded(storage, "x"), 7);
}

// The names in the folder that hold ".damaged".
std::vector<std::string> AsideFiles(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& file : std::filesystem::directory_iterator(folder)) {
    const std::string name = file.path().filename().string();
    if (name.find(".damaged") != std::string::npos) names.push_back(name);
  }
  return names;
}

// Whether a file set aside holds exactly the bytes.
bool KeptAside(const TEST::TEMP_DIR& folder, const std::string& bytes) {
  for (const std::string& name : AsideFiles(folder.Path()))
    if (folder.Read(name) == bytes) return true;
  return false;
}

// Two programs on one profile folder: while the first has a user selected,
// the second reads the saves but writes nothing (its save, delete and
// copy are refused with -3, said in the log), whether it runs in another
// process or opens the folder anew in this one; the first saves on, and
// once it leaves the user the second saves at its next selection.
TEST_F(SaveStorageAttack, WhileOneProgramHoldsTheProfileAnotherSavesNothingAndSaysWhy) {
  SAVE_MONO_FILE first(&m_owner);
  first.SetCurrentUser(VYN_STRING("ann"));
  MakeGame(first, "c", 700, 1);
  ASSERT_EQ(first.SaveCurrentGame(), 0);
  first.WaitQueue();
  // What the second program answers: the selection's result, the save
  // loaded, the new save's, a delete's and a copy's results, and whether the
  // log said why.
  const auto second = [this] {
    m_log.Clear();
    FOLDER_OWNER owner(m_folder.Path());
    SAVE_MONO_FILE storage(&owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    std::vector<int32_t> answers{owner.Result(), Loaded(storage, "c")};
    MakeGame(storage, "d", 700, 2);
    answers.push_back(storage.SaveCurrentGame());
    storage.WaitQueue();
    answers.push_back(storage.GetLastResult());
    answers.push_back(storage.DeleteGame(VYN_STRING("c")) ? 0 : storage.GetLastResult());
    storage.CopyUser(VYN_STRING("cal"));
    storage.WaitQueue();
    answers.push_back(owner.Result());
    answers.push_back(m_log.Contains("in use by another program of the game") ? 1 : 0);
    return answers;
  };
  const std::vector<int32_t> expected{0, 1, -3, -3, -3, -3, 1};
  EXPECT_EQ(second(), expected) << "in this process";
  const pid_t child = ::fork();
  if (child == 0) ::_exit(second() == expected ? 0 : 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "in another process";
  EXPECT_FALSE(std::filesystem::exists(m_folder.File("cal.idx")));
  MakeGame(first, "e", 700, 3);
  EXPECT_EQ(first.SaveCurrentGame(), 0);
  first.WaitQueue();
  EXPECT_EQ(Loaded(first, "c"), 1);
  EXPECT_EQ(Loaded(first, "e"), 3);
  first.SetCurrentUser(VYN_STRING());
  FOLDER_OWNER owner(m_folder.Path());
  SAVE_MONO_FILE next(&owner);
  next.SetCurrentUser(VYN_STRING("ann"));
  MakeGame(next, "d", 700, 2);
  EXPECT_EQ(next.SaveCurrentGame(), 0);
  next.WaitQueue();
  EXPECT_EQ(Loaded(next, "c"), 1);
  EXPECT_EQ(Loaded(next, "d"), 2);
  EXPECT_EQ(Loaded(next, "e"), 3);
}

// A save whose bytes are damaged, start after start: its data file and
// index are copied aside once for that damage, however often it fails to
// load and whatever the other saves write meanwhile. Without room for a
// copy, a save of another name, which goes into free slots of a file whose
// other saves pass, is written; one of its own name, which would free its
// slots, waits for the copy.
TEST_F(SaveStorageAttack, ADamagedSaveIsCopiedAsideOnceAndHoldsBackOnlyTheSavesThatFreeItsSlots) {
  int32_t damagedAt = 0;
  {
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    MakeGame(storage, "a", 700, 1);
    ASSERT_EQ(storage.SaveCurrentGame(), 0);
    MakeGame(storage, "b", 700, 2);
    ASSERT_EQ(storage.SaveCurrentGame(), 0);
    storage.WaitQueue();
    for (int32_t i = 0; i < storage.GetEntryCount(); ++i)
      if (storage.GetEntry(i).name == VYN_STRING("b")) damagedAt = storage.GetEntry(i).firstSlot * 1024 + 100;
  }
  std::string data = m_folder.Read("ann.dat");
  data[static_cast<size_t>(damagedAt)] ^= 0x5A;
  m_folder.Write("ann.dat", data);
  {
    // No room for a copy.
    KCORE::SetHostStepHook([](int32_t step, const char* path) {
      return (step == KCORE::HOST_STEP_CREATE || step == KCORE::HOST_STEP_WRITE) &&
                     std::string(path).find(".damaged") != std::string::npos
                 ? ENOSPC
                 : 0;
    });
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    MakeGame(storage, "c", 700, 3);
    EXPECT_EQ(storage.SaveCurrentGame(), 0);
    storage.WaitQueue();
    EXPECT_EQ(storage.GetLastResult(), 0);
    MakeGame(storage, "b", 700, 4);
    EXPECT_EQ(storage.SaveCurrentGame(), -3);
    storage.WaitQueue();
    KCORE::SetHostStepHook(nullptr);
    EXPECT_EQ(Loaded(storage, "a"), 1);
    EXPECT_EQ(Loaded(storage, "c"), 3);
    EXPECT_EQ(m_folder.Read("ann.dat")[static_cast<size_t>(damagedAt)], data[static_cast<size_t>(damagedAt)]);
  }
  EXPECT_TRUE(AsideFiles(m_folder.Path()).empty());
  for (int32_t start = 0; start < 6; ++start) {
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    EXPECT_EQ(Loaded(storage, "b"), -2);
    MakeGame(storage, "d", 700 + start, 10 + start);
    EXPECT_EQ(storage.SaveCurrentGame(), 0);
    storage.WaitQueue();
    EXPECT_EQ(storage.GetLastResult(), 0);
  }
  EXPECT_EQ(AsideFiles(m_folder.Path()).size(), 2u);
  EXPECT_EQ(m_folder.Read("ann.dat.damaged")[static_cast<size_t>(damagedAt)], data[static_cast<size_t>(damagedAt)]);
}

// A data file that is not its user's (swapped with another user's by
// hand) is copied aside with its index before anything is written into
// it: by the first save of a user whose index names no save, and by a save
// journal that a stopped re-save left, completed at the user's selection.
// A new user's data file, all zeros, is not copied.
TEST_F(SaveStorageAttack, ASwappedDataFileIsKeptAsideBeforeAnEmptyIndexOrAJournalWritesIntoIt) {
  const auto swap = [this](const std::string& one, const std::string& other) {
    std::filesystem::rename(m_folder.File(one + ".dat"), m_folder.File("swap"));
    std::filesystem::rename(m_folder.File(other + ".dat"), m_folder.File(one + ".dat"));
    std::filesystem::rename(m_folder.File("swap"), m_folder.File(other + ".dat"));
  };
  {
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("bob"));
    MakeGame(storage, "e", 700, 5);
    ASSERT_EQ(storage.SaveCurrentGame(), 0);
    storage.WaitQueue();
    storage.SetCurrentUser(VYN_STRING("ann"));
    storage.WaitQueue();
  }
  const std::string bobs = m_folder.Read("bob.dat");
  swap("ann", "bob");
  {
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    MakeGame(storage, "n", 800, 12);
    EXPECT_EQ(storage.SaveCurrentGame(), 0);
    storage.WaitQueue();
    EXPECT_EQ(Loaded(storage, "n"), 12);
    storage.SetCurrentUser(VYN_STRING("cal"));
    MakeGame(storage, "n", 800, 13);
    EXPECT_EQ(storage.SaveCurrentGame(), 0);
    storage.WaitQueue();
  }
  EXPECT_TRUE(KeptAside(m_folder, bobs)) << "an empty index wrote over another user's saves";
  EXPECT_EQ(AsideFiles(m_folder.Path()).size(), 2u) << "a new user's data file was copied";
  swap("ann", "bob");

  // A journal that a re-save of dan over its own slots left, beside fay's
  // data file.
  {
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("fay"));
    MakeGame(storage, "y", 2046 * 1024, 8);
    ASSERT_EQ(storage.SaveCurrentGame(), 0);
    MakeGame(storage, "g", 1000, 9);
    ASSERT_EQ(storage.SaveCurrentGame(), 0);
    storage.WaitQueue();
    storage.SetCurrentUser(VYN_STRING("dan"));
    MakeGame(storage, "x", 2046 * 1024, 7);
    ASSERT_EQ(storage.SaveCurrentGame(), 0);
    MakeGame(storage, "a", 1000, 1);
    ASSERT_EQ(storage.SaveCurrentGame(), 0);
    storage.WaitQueue();
    KCORE::SetHostWriteFaultHook([](const char* path) {
      const std::string written = path;
      return written.size() >= 8 && written.compare(written.size() - 8, 8, "/dan.dat") == 0 ? ENOSPC : 0;
    });
    MakeGame(storage, "a", 900, 2);
    storage.SaveCurrentGame();
    storage.WaitQueue();
    KCORE::SetHostWriteFaultHook(nullptr);
  }
  ASSERT_TRUE(std::filesystem::exists(m_folder.File("dan.resave")));
  const std::string fays = m_folder.Read("fay.dat");
  swap("dan", "fay");
  {
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("dan"));
    storage.WaitQueue();
    EXPECT_FALSE(std::filesystem::exists(m_folder.File("dan.resave")));
    EXPECT_EQ(Loaded(storage, "a"), 2);
  }
  EXPECT_TRUE(KeptAside(m_folder, fays)) << "the journal wrote over another user's saves";
}

// The saves of a user deleted inside a deferred set: the writes the set
// queued for the deleted user do not bring its files back, and the user
// selected keeps its saves of the set, written with its index, whichever
// user goes.
TEST_F(SaveStorageAttack, DeletingAUsersSavesInsideADeferredSetKeepsEveryOtherSaveAndBringsNothingBack) {
  struct CASE {
    const char* name;
    const char* selected;
    const char* deleted;
  };
  const CASE cases[] = {
      {"a new user made in the set, deleted", "cat", "cat"},
      {"a new user made in the set, another deleted", "cat", "ann"},
      {"a user on disk, deleted", "ann", "ann"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& file : std::filesystem::directory_iterator(m_folder.Path()))
      std::filesystem::remove_all(file.path());
    {
      SAVE_MONO_FILE storage(&m_owner);
      storage.SetCurrentUser(VYN_STRING("ann"));
      MakeGame(storage, "a", 700, 1);
      ASSERT_EQ(storage.SaveCurrentGame(), 0);
      storage.WaitQueue();
    }
    {
      SAVE_MONO_FILE storage(&m_owner);
      storage.BeginDeferred();
      storage.SetCurrentUser(VYN_STRING(c.selected));
      MakeGame(storage, "d", 800, 13);
      EXPECT_EQ(storage.SaveCurrentGame(), 0);
      EXPECT_TRUE(storage.DeleteUserSaves(VYN_STRING(c.deleted)));
      storage.FlushDeferred();
      storage.WaitQueue();
      EXPECT_EQ(storage.GetLastResult(), 0);
    }
    for (const auto& file : std::filesystem::directory_iterator(m_folder.Path()))
      EXPECT_NE(file.path().filename().string().rfind(std::string(c.deleted) + ".", 0), 0u)
          << file.path().filename().string() << " came back";
    SAVE_MONO_FILE storage(&m_owner);
    for (const char* user : {"ann", "cat"}) {
      if (std::string(user) == c.deleted || !storage.IsUserExist(VYN_STRING(user))) continue;
      storage.SetCurrentUser(VYN_STRING(user));
      storage.WaitQueue();
      if (std::string(user) == "ann") EXPECT_EQ(Loaded(storage, "a"), 1);
      if (std::string(user) == c.selected) EXPECT_EQ(Loaded(storage, "d"), 13) << user;
    }
    EXPECT_TRUE(storage.IsUserExist(VYN_STRING(c.selected)) || std::string(c.selected) == c.deleted);
  }
}

// A re-save's journal kept by a failed write, and a next start whose
// completion of it fails again: leaving a deferred set (flushed, or ended
// by a copy) writes no index of the user meanwhile, since an index other
// than the one the journal was made for would drop it, and the save it
// holds, at the following start. Here the index on disk lists its saves in
// an order of its own, which an index rebuilt from memory does not keep.
TEST_F(SaveStorageAttack, LeavingADeferredSetWritesNoIndexWhileAJournalIsKept) {
  const auto failDataWrites = [](const char* path) {
    const std::string written = path;
    return written.size() >= 8 && written.compare(written.size() - 8, 8, "/ann.dat") == 0 ? ENOSPC : 0;
  };
  for (const bool byCopy : {false, true}) {
    SCOPED_TRACE(byCopy ? "ended by a copy" : "flushed");
    for (const auto& file : std::filesystem::directory_iterator(m_folder.Path()))
      std::filesystem::remove_all(file.path());
    {
      SAVE_MONO_FILE storage(&m_owner);
      storage.SetCurrentUser(VYN_STRING("ann"));
      MakeGame(storage, "x", 2046 * 1024, 7);
      ASSERT_EQ(storage.SaveCurrentGame(), 0);
      MakeGame(storage, "a", 1000, 1);
      ASSERT_EQ(storage.SaveCurrentGame(), 0);
      storage.WaitQueue();
      std::vector<SAVE_INDEX_ENTRY> reversed(storage.GetEntryCount());
      for (int32_t i = 0; i < storage.GetEntryCount(); ++i)
        reversed[static_cast<size_t>(storage.GetEntryCount() - 1 - i)] = storage.GetEntry(i);
      storage.SetCurrentUser(VYN_STRING());
      WriteIndex("ann", reversed, SAVE_MONO_FILE::SLOT_SIZE);
    }
    {
      SAVE_MONO_FILE storage(&m_owner);
      storage.SetCurrentUser(VYN_STRING("ann"));
      KCORE::SetHostWriteFaultHook(failDataWrites);
      MakeGame(storage, "a", 900, 2);
      storage.SaveCurrentGame();
      storage.WaitQueue();
    }
    ASSERT_TRUE(std::filesystem::exists(m_folder.File("ann.resave")));
    {
      SAVE_MONO_FILE storage(&m_owner);
      storage.BeginDeferred();
      storage.SetCurrentUser(VYN_STRING("ann"));
      VYN_STRING first;
      storage.GetFirstGameName(first);
      if (byCopy)
        storage.CopyUser(VYN_STRING("cal"));
      else
        storage.FlushDeferred();
      storage.WaitQueue();
      KCORE::SetHostWriteFaultHook(nullptr);
    }
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    storage.WaitQueue();
    EXPECT_EQ(Loaded(storage, "a"), 2);
    EXPECT_EQ(Loaded(storage, "x"), 7);
  }
}

// Two users' data files swapped by hand, and the first save into one made
// inside a deferred set: the set writes nothing into the other user's
// saves before they are copied aside, as a save outside a set does not.
TEST_F(SaveStorageAttack, ADeferredSaveIntoASwappedDataFileKeepsTheOthersSavesAside) {
  {
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("bob"));
    MakeGame(storage, "e", 700, 5);
    ASSERT_EQ(storage.SaveCurrentGame(), 0);
    MakeGame(storage, "f", 5000, 6);
    ASSERT_EQ(storage.SaveCurrentGame(), 0);
    storage.WaitQueue();
    storage.SetCurrentUser(VYN_STRING("ann"));
    MakeGame(storage, "a", 700, 1);
    ASSERT_EQ(storage.SaveCurrentGame(), 0);
    storage.WaitQueue();
  }
  const std::string bobs = m_folder.Read("bob.dat");
  std::filesystem::rename(m_folder.File("ann.dat"), m_folder.File("swap"));
  std::filesystem::rename(m_folder.File("bob.dat"), m_folder.File("ann.dat"));
  std::filesystem::rename(m_folder.File("swap"), m_folder.File("bob.dat"));
  {
    SAVE_MONO_FILE storage(&m_owner);
    storage.BeginDeferred();
    storage.SetCurrentUser(VYN_STRING("ann"));
    MakeGame(storage, "n", 800, 12);
    EXPECT_EQ(storage.SaveCurrentGame(), 0);
    storage.FlushDeferred();
    storage.WaitQueue();
    EXPECT_EQ(storage.GetLastResult(), 0);
    EXPECT_EQ(Loaded(storage, "n"), 12);
  }
  EXPECT_TRUE(KeptAside(m_folder, bobs)) << "a deferred save wrote over another user's saves";
}

// A save made inside a deferred set and loaded before the set is flushed:
// it loads from its queued write, whose bytes are not on disk yet, and is
// neither called damaged nor copied aside; the set then writes it.
TEST_F(SaveStorageAttack, ASaveOfADeferredSetLoadsBeforeTheFlush) {
  for (const char* user : {"ann", "cat"}) {
    SCOPED_TRACE(std::string(user) == "ann" ? "a user on disk" : "a new user made in the set");
    for (const auto& file : std::filesystem::directory_iterator(m_folder.Path()))
      std::filesystem::remove_all(file.path());
    {
      SAVE_MONO_FILE storage(&m_owner);
      storage.SetCurrentUser(VYN_STRING("ann"));
      MakeGame(storage, "a", 700, 1);
      ASSERT_EQ(storage.SaveCurrentGame(), 0);
      storage.WaitQueue();
    }
    SAVE_MONO_FILE storage(&m_owner);
    storage.BeginDeferred();
    storage.SetCurrentUser(VYN_STRING(user));
    MakeGame(storage, "b", 800, 2);
    EXPECT_EQ(storage.SaveCurrentGame(), 0);
    MakeGame(storage, "c", 800, 3);
    EXPECT_EQ(storage.SaveCurrentGame(), 0);
    EXPECT_EQ(Loaded(storage, "b"), 2);
    storage.FlushDeferred();
    storage.WaitQueue();
    EXPECT_EQ(storage.GetLastResult(), 0);
    EXPECT_EQ(Loaded(storage, "b"), 2);
    EXPECT_EQ(Loaded(storage, "c"), 3);
    EXPECT_TRUE(AsideFiles(m_folder.Path()).empty());
  }
}

// A program that reads a profile another program holds: what it loads and
// lists is what the holder has saved since, not the index as it was when
// the user was selected (a save moved by a re-save, its old slots taken by
// another, would read as damaged).
TEST_F(SaveStorageAttack, AProgramReadingAHeldProfileLoadsWhatTheHolderSavedSince) {
  SAVE_MONO_FILE first(&m_owner);
  first.SetCurrentUser(VYN_STRING("ann"));
  MakeGame(first, "c", 700, 1);
  ASSERT_EQ(first.SaveCurrentGame(), 0);
  first.WaitQueue();
  FOLDER_OWNER owner(m_folder.Path());
  SAVE_MONO_FILE second(&owner);
  second.SetCurrentUser(VYN_STRING("ann"));
  EXPECT_EQ(Loaded(second, "c"), 1);
  // c moves to free slots, and d takes the slots c had.
  MakeGame(first, "c", 700, 2);
  ASSERT_EQ(first.SaveCurrentGame(), 0);
  first.WaitQueue();
  MakeGame(first, "d", 700, 3);
  ASSERT_EQ(first.SaveCurrentGame(), 0);
  first.WaitQueue();
  m_log.Clear();
  std::vector<std::string> names;
  VYN_STRING name;
  for (second.GetFirstGameName(name); !name.IsEmpty(); second.GetNextGameName(name)) names.emplace_back(name.GetBuffer());
  EXPECT_EQ(names, (std::vector<std::string>{"d", "c"}));
  EXPECT_TRUE(second.IsGameExist(VYN_STRING("d")));
  EXPECT_EQ(Loaded(second, "c"), 2);
  EXPECT_EQ(Loaded(second, "d"), 3);
  EXPECT_FALSE(m_log.Contains("Corrupted"));
  EXPECT_TRUE(AsideFiles(m_folder.Path()).empty());
}

// A user left while its re-save is still queued, and the queue refusing
// that re-save before anything is written (its index does not read when
// its journal is sealed): once the queue is empty the profile folder is
// let go, and another program saves in it.
TEST_F(SaveStorageAttack, TheProfileIsLetGoOnceTheQueueOfAUserLeftEmptiesByARefusal) {
  SAVE_MONO_FILE first(&m_owner);
  first.SetCurrentUser(VYN_STRING("ann"));
  MakeGame(first, "x", 2046 * 1024, 7);
  ASSERT_EQ(first.SaveCurrentGame(), 0);
  MakeGame(first, "a", 1000, 1);
  ASSERT_EQ(first.SaveCurrentGame(), 0);
  first.WaitQueue();
  MakeGame(first, "a", 900, 2);
  ASSERT_EQ(first.SaveCurrentGame(), 0);
  first.SetCurrentUser(VYN_STRING());
  KCORE::SetHostReadFaultHook([](const char* path) {
    const std::string read = path;
    return read.size() >= 8 && read.compare(read.size() - 8, 8, "/ann.idx") == 0 ? EIO : 0;
  });
  first.WaitQueue();
  KCORE::SetHostReadFaultHook(nullptr);
  EXPECT_NE(first.GetLastResult(), 0);
  FOLDER_OWNER owner(m_folder.Path());
  SAVE_MONO_FILE second(&owner);
  second.SetCurrentUser(VYN_STRING("bob"));
  MakeGame(second, "e", 700, 5);
  EXPECT_EQ(second.SaveCurrentGame(), 0);
  second.WaitQueue();
  EXPECT_EQ(Loaded(second, "e"), 5);
}

// A stop while a damaged save is copied aside: what it leaves is a
// temporary that the next start removes, never a part of a file under a
// kept name, and the next start's copy takes the first number, whole.
TEST_F(SaveStorageAttack, AStopDuringACopyAsideLeavesNoPartOfAFileUnderAKeptName) {
  int32_t damagedAt = 0;
  {
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    MakeGame(storage, "a", 700, 1);
    ASSERT_EQ(storage.SaveCurrentGame(), 0);
    MakeGame(storage, "b", 700, 2);
    ASSERT_EQ(storage.SaveCurrentGame(), 0);
    storage.WaitQueue();
    for (int32_t i = 0; i < storage.GetEntryCount(); ++i)
      if (storage.GetEntry(i).name == VYN_STRING("b")) damagedAt = storage.GetEntry(i).firstSlot * 1024 + 100;
  }
  std::string data = m_folder.Read("ann.dat");
  data[static_cast<size_t>(damagedAt)] ^= 0x5A;
  m_folder.Write("ann.dat", data);
  const std::string index = m_folder.Read("ann.idx");
  // The first save checks the data file and copies the pair aside; the
  // process stops at the copy's first write of bytes.
  const pid_t child = ::fork();
  if (child == 0) {
    // Nothing is written before the copy.
    KCORE::SetHostStepHook([](int32_t step, const char*) {
      if (step == KCORE::HOST_STEP_WRITE) ::_exit(0);
      return 0;
    });
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    MakeGame(storage, "c", 700, 3);
    storage.SaveCurrentGame();
    storage.WaitQueue();
    ::_exit(7);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the copy was not reached";
  for (const std::string& name : AsideFiles(m_folder.Path()))
    EXPECT_TRUE(m_folder.Read(name) == data || m_folder.Read(name) == index) << name << " holds a part";
  {
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    MakeGame(storage, "c", 700, 3);
    EXPECT_EQ(storage.SaveCurrentGame(), 0);
    storage.WaitQueue();
    EXPECT_EQ(Loaded(storage, "c"), 3);
  }
  const std::vector<std::string> expected{"ann.dat.damaged", "ann.idx.damaged"};
  std::vector<std::string> aside = AsideFiles(m_folder.Path());
  std::sort(aside.begin(), aside.end());
  EXPECT_EQ(aside, expected);
  EXPECT_TRUE(m_folder.Read("ann.dat.damaged") == data);
  EXPECT_TRUE(m_folder.Read("ann.idx.damaged") == index);
  for (const auto& file : std::filesystem::directory_iterator(m_folder.Path()))
    EXPECT_EQ(file.path().filename().string().find(".~"), std::string::npos) << file.path() << " is left";
}

// A re-save's journal that could not be removed once its save was written
// is gone before the next index of its user is written: a later delete and
// a save into the slots it freed are not undone at a start that finds the
// index damaged (the journal's save brought back over the later one).
TEST_F(SaveStorageAttack, AJournalThatCouldNotBeRemovedDoesNotOutliveTheNextIndex) {
  static std::atomic<bool> s_failRemoval{false};
  {
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    MakeGame(storage, "x", 2046 * 1024, 7);
    ASSERT_EQ(storage.SaveCurrentGame(), 0);
    MakeGame(storage, "a", 1000, 1);
    ASSERT_EQ(storage.SaveCurrentGame(), 0);
    storage.WaitQueue();
    // Over its own slots, behind a journal whose removal fails.
    s_failRemoval = true;
    KCORE::SetHostStepHook([](int32_t step, const char* path) {
      const std::string removed = path;
      return s_failRemoval && step == KCORE::HOST_STEP_REMOVE && removed.size() > 11 &&
                     removed.compare(removed.size() - 11, 11, "/ann.resave") == 0
                 ? EIO
                 : 0;
    });
    MakeGame(storage, "a", 900, 2);
    ASSERT_EQ(storage.SaveCurrentGame(), 0);
    storage.WaitQueue();
    ASSERT_TRUE(std::filesystem::exists(m_folder.File("ann.resave")));
    s_failRemoval = false;
    KCORE::SetHostStepHook(nullptr);
    EXPECT_TRUE(storage.DeleteGame(VYN_STRING("a")));
    // Once the index without it is on disk, its slots are free.
    storage.WaitQueue();
    MakeGame(storage, "b", 900, 3);
    EXPECT_EQ(storage.SaveCurrentGame(), 0);
    storage.WaitQueue();
    EXPECT_EQ(storage.GetLastResult(), 0);
  }
  std::string index = m_folder.Read("ann.idx");
  index[200] ^= 0x5A;
  m_folder.Write("ann.idx", index);
  SAVE_MONO_FILE storage(&m_owner);
  storage.SetCurrentUser(VYN_STRING("ann"));
  storage.WaitQueue();
  EXPECT_FALSE(storage.IsGameExist(VYN_STRING("a"))) << "the deleted save came back";
  EXPECT_FALSE(std::filesystem::exists(m_folder.File("ann.resave")));
  EXPECT_TRUE(std::filesystem::exists(m_folder.File("ann.dat.damaged")));
}

// A deferred set that makes cat, selects ann (which writes the set so far),
// deletes bob's saves and saves again for ann, ended by its flush or by a
// copy of ann: a write of the set so far that fails is the answer of every
// call after it and of the set, and the line names the saves it did not
// keep.
TEST_F(SaveStorageAttack, ADeferredSetAnswersItsFirstFailureAndNamesTheSavesItDidNotKeep) {
  struct CASE {
    const char* name;
    const char* file;  // the file whose write fails
    int error;
    bool endWithCopy;
  };
  static const CASE cases[] = {
      {"cat's data image, one failed call", "/cat.dat", EIO, false},
      {"cat's data image, a full disk", "/cat.dat", ENOSPC, false},
      {"cat's index, a full disk", "/cat.idx", ENOSPC, false},
      {"cat's data image, the set ended by a copy", "/cat.dat", EIO, true},
  };
  static const CASE* s_case = nullptr;
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& file : std::filesystem::directory_iterator(m_folder.Path())) std::filesystem::remove(file.path());
    {
      SAVE_MONO_FILE storage(&m_owner);
      for (const char* user : {"ann", "bob"}) {
        storage.SetCurrentUser(VYN_STRING(user));
        MakeGame(storage, "a", 3000, 1);
        ASSERT_EQ(storage.SaveCurrentGame(), 0);
        storage.WaitQueue();
      }
    }
    m_log.Clear();
    {
      SAVE_MONO_FILE storage(&m_owner);
      storage.BeginDeferred();
      storage.SetCurrentUser(VYN_STRING("cat"));
      MakeGame(storage, "d", 600, 13);
      storage.SaveCurrentGame();
      s_case = &c;
      KCORE::SetHostWriteFaultHook([](const char* path) { return PathEndsWith(path, s_case->file) ? s_case->error : 0; });
      storage.SetCurrentUser(VYN_STRING("ann"));
      KCORE::SetHostWriteFaultHook(nullptr);
      EXPECT_NE(m_owner.Result(), 0) << "the selection after the failed write";
      MakeGame(storage, "c", 800, 12);
      storage.SaveCurrentGame();
      EXPECT_NE(m_owner.Result(), 0) << "the save after the failed write";
      storage.DeleteUserSaves(VYN_STRING("bob"));
      EXPECT_NE(m_owner.Result(), 0) << "the delete after the failed write";
      if (c.endWithCopy) {
        storage.SetCurrentUser(VYN_STRING("ann"));
        storage.CopyUser(VYN_STRING("dan"));
      } else {
        storage.FlushDeferred();
      }
      storage.WaitQueue();
      EXPECT_NE(m_owner.Result(), 0) << "the set's answer";
      EXPECT_NE(storage.GetLastResult(), 0);
    }
    EXPECT_EQ(LogLines("save ''"), 0);
    EXPECT_GE(LogLines("for user 'cat', file '" + m_folder.File(c.file + 1) + "', save 'd'"), 1);
    EXPECT_EQ(LogLines("saves 'd' of user 'cat' were not kept"), 1);
    // The rest of the set is written.
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    storage.WaitQueue();
    EXPECT_EQ(Loaded(storage, "c"), 12);
    if (c.endWithCopy) {
      storage.SetCurrentUser(VYN_STRING("dan"));
      storage.WaitQueue();
      EXPECT_EQ(Loaded(storage, "c"), 12);
    }
  }
}

// The bytes a user's deleted saves leave in its data file are its own: a
// player who deletes every save (a new game) and plays on, start after
// start, one whose first save's index found a full disk, and one whose
// first selection made the data file but found the disk full for the
// index, save on a disk with no room for a copy of the data file (nor, for
// the last, for a second data file), and nothing is copied aside.
TEST_F(SaveStorageAttack, AUsersOwnLeftoversAreNoOtherUsersFile) {
  struct CASE {
    const char* name;
    bool indexFull;  // the first save's index write finds a full disk
    bool cutShort;   // the index is empty beside a data file of zeros
  };
  static const CASE cases[] = {{"every save deleted, then played on", false, false},
                               {"a first save whose index write found a full disk", true, false},
                               {"a first selection whose index write found a full disk", false, true}};
  static bool s_roomForOneDataFile = false;
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& file : std::filesystem::directory_iterator(m_folder.Path())) std::filesystem::remove(file.path());
    if (c.cutShort) {
      m_folder.Write("ann.idx", "");
      m_folder.Write("ann.dat", std::string(SAVE_MONO_FILE::DATA_FILE_SIZE, '\0'));
    }
    // A small disk: no room for a copy aside, while saves and indexes fit;
    // with one data file on it, no room for another.
    s_roomForOneDataFile = c.cutShort;
    KCORE::SetHostStepHook([](int32_t, const char* path) {
      const std::string written = path;
      return written.find(".damaged") != std::string::npos ||
                     (s_roomForOneDataFile && written.find(".dat.~") != std::string::npos)
                 ? ENOSPC
                 : 0;
    });
    if (c.indexFull) {
      SAVE_MONO_FILE storage(&m_owner);
      storage.SetCurrentUser(VYN_STRING("ann"));
      storage.WaitQueue();
      // A full disk lets writes inside a file's bytes through.
      KCORE::SetHostWriteFaultHook([](const char* path) { return PathEndsWith(path, "/ann.idx") ? ENOSPC : 0; });
      MakeGame(storage, "a", 3000, 1);
      storage.SaveCurrentGame();
      storage.WaitQueue();
      KCORE::SetHostWriteFaultHook(nullptr);
      EXPECT_NE(m_owner.Result(), 0);
    }
    for (int start = 0; start < 4; ++start) {
      SCOPED_TRACE("start " + std::to_string(start));
      SAVE_MONO_FILE storage(&m_owner);
      SaveAnnsTwoGames(storage);
      for (const char* name : {"a", "b"}) {
        EXPECT_TRUE(storage.DeleteGame(VYN_STRING(name)));
        storage.WaitQueue();
      }
    }
    KCORE::SetHostStepHook(nullptr);
    for (const auto& file : std::filesystem::directory_iterator(m_folder.Path()))
      EXPECT_EQ(file.path().filename().string().find(".damaged"), std::string::npos) << file.path();
    EXPECT_EQ(LogLines("may be another user's"), 0);
  }
}

// The system gives no lock on the profile folder: another program holds
// it (EWOULDBLOCK), or it cannot be taken at all (a file system that keeps
// no locks, a folder that does not open, an input error). Only the first
// keeps this program from saving; the others are said once with their own
// reason, and the saves are kept.
TEST_F(SaveStorageAttack, AProfileLockThatCannotBeTakenIsToldApartFromOneAnotherProgramHolds) {
  struct CASE {
    int error;
    bool heldElsewhere;
  };
  static const CASE cases[] = {{EWOULDBLOCK, true}, {ENOLCK, false}, {EOPNOTSUPP, false},
                               {EACCES, false},     {EIO, false}};
  static const CASE* s_case = nullptr;
  for (const CASE& c : cases) {
    SCOPED_TRACE(std::strerror(c.error));
    for (const auto& file : std::filesystem::directory_iterator(m_folder.Path())) std::filesystem::remove(file.path());
    m_log.Clear();
    s_case = &c;
    KCORE::SetHostLockFaultHook([](const char*) { return s_case->error; });
    {
      SAVE_MONO_FILE storage(&m_owner);
      storage.SetCurrentUser(VYN_STRING("ann"));
      storage.WaitQueue();
      EXPECT_EQ(storage.IsProfileHeldElsewhere(), c.heldElsewhere);
      for (int32_t value : {1, 2}) {
        MakeGame(storage, "a", 700, value);
        storage.SaveCurrentGame();
        storage.WaitQueue();
        EXPECT_EQ(m_owner.Result(), c.heldElsewhere ? SAVE_MONO_FILE::RESULT_OPEN_FAILED : 0);
      }
      EXPECT_EQ(storage.DeleteUserSaves(VYN_STRING("bob")), false);
      EXPECT_EQ(LogLines("another program of the game is using the profile folder"), c.heldElsewhere ? 1 : 0);
    }
    KCORE::SetHostLockFaultHook(nullptr);
    const std::string reason = std::string("cannot be locked (") + std::strerror(c.error) + ")";
    EXPECT_EQ(LogLines(reason), c.heldElsewhere ? 0 : 1) << "the reason, said once";
    EXPECT_EQ(LogLines("in use by another program"), c.heldElsewhere ? 1 : 0);
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    storage.WaitQueue();
    EXPECT_EQ(Loaded(storage, "a"), c.heldElsewhere ? -2 : 2);
  }
}

// Program 1 holds the profile; the folder is renamed away and a copy of it
// put in its place (a backup put back, a sync tool). The program that
// meets the other's lock on the folder now at the path saves nothing in it
// and answers so: no save is written under another's.
TEST_F(SaveStorageAttack, AProfileFolderReplacedUnderItsLockIsLockedAgainOrRefused) {
  struct CASE {
    const char* name;
    bool firstSavesFirst;  // program 1 saves before program 2 starts
  };
  const CASE cases[] = {{"program 2 starts first", false}, {"program 1 saves first", true}};
  const std::string moved = m_folder.Path() + ".moved";
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(moved);
    for (const auto& file : std::filesystem::directory_iterator(m_folder.Path())) std::filesystem::remove(file.path());
    FOLDER_OWNER owner2(m_folder.Path());
    int32_t firstResult = 1;
    int32_t secondResult = 1;
    {
      SAVE_MONO_FILE first(&m_owner);
      first.SetCurrentUser(VYN_STRING("ann"));
      MakeGame(first, "a", 3000, 1);
      ASSERT_EQ(first.SaveCurrentGame(), 0);
      first.WaitQueue();
      std::filesystem::rename(m_folder.Path(), moved);
      std::filesystem::create_directory(m_folder.Path());
      for (const auto& file : std::filesystem::directory_iterator(moved))
        std::filesystem::copy_file(file.path(), m_folder.File(file.path().filename().string()));
      std::unique_ptr<SAVE_MONO_FILE> second;
      if (c.firstSavesFirst) {
        MakeGame(first, "b", 700, 11);
        first.SaveCurrentGame();
        first.WaitQueue();
        EXPECT_EQ(m_owner.Result(), 0);
      }
      second = std::make_unique<SAVE_MONO_FILE>(&owner2);
      second->SetCurrentUser(VYN_STRING("ann"));
      second->WaitQueue();
      MakeGame(*second, "b", 700, 22);
      second->SaveCurrentGame();
      second->WaitQueue();
      if (!c.firstSavesFirst) {
        MakeGame(first, "b", 700, 11);
        first.SaveCurrentGame();
        first.WaitQueue();
      }
      // One program saves b in the folder at the path; the other is told.
      firstResult = m_owner.Result();
      secondResult = owner2.Result();
      EXPECT_TRUE((firstResult == 0) != (secondResult == 0)) << firstResult << " " << secondResult;
    }
    SAVE_MONO_FILE check(&m_owner);
    check.SetCurrentUser(VYN_STRING("ann"));
    check.WaitQueue();
    EXPECT_EQ(Loaded(check, "b"), firstResult == 0 ? 11 : 22);
    EXPECT_EQ(Loaded(check, "a"), 1);
  }
  std::filesystem::remove_all(moved);
}

// The profile folder is renamed away for a moment (a sync tool, a player
// tidying up) while program 1 holds it: a save made meanwhile fails. Once it
// is back, program 2 starts on it; program 1's next save meets program 2's
// lock and is refused, never written beside program 2's.
TEST_F(SaveStorageAttack, AProfileFolderAwayForAMomentIsLockedAgainBeforeTheNextWrite) {
  const std::string moved = m_folder.Path() + ".moved";
  std::filesystem::remove_all(moved);
  FOLDER_OWNER owner2(m_folder.Path());
  {
    SAVE_MONO_FILE first(&m_owner);
    first.SetCurrentUser(VYN_STRING("ann"));
    MakeGame(first, "a", 3000, 1);
    ASSERT_EQ(first.SaveCurrentGame(), 0);
    first.WaitQueue();
    std::filesystem::rename(m_folder.Path(), moved);
    MakeGame(first, "b", 700, 11);
    first.SaveCurrentGame();
    first.WaitQueue();
    EXPECT_NE(m_owner.Result(), 0) << "the save while the folder was away";
    std::filesystem::rename(moved, m_folder.Path());
    SAVE_MONO_FILE second(&owner2);
    second.SetCurrentUser(VYN_STRING("ann"));
    second.WaitQueue();
    MakeGame(second, "b", 700, 22);
    second.SaveCurrentGame();
    second.WaitQueue();
    EXPECT_EQ(owner2.Result(), 0);
    MakeGame(first, "c", 700, 11);
    first.SaveCurrentGame();
    first.WaitQueue();
    EXPECT_NE(m_owner.Result(), 0) << "program 1 wrote into the folder program 2 holds";
    MakeGame(second, "d", 700, 23);
    second.SaveCurrentGame();
    second.WaitQueue();
    EXPECT_EQ(owner2.Result(), 0);
  }
  SAVE_MONO_FILE check(&m_owner);
  check.SetCurrentUser(VYN_STRING("ann"));
  check.WaitQueue();
  EXPECT_EQ(Loaded(check, "a"), 1);
  EXPECT_EQ(Loaded(check, "b"), 22);
  EXPECT_EQ(Loaded(check, "d"), 23);
}

// Program 1 has read ann's index (saves a and b) when the profile folder is
// renamed away and an empty one made in its place, which program 2 then
// holds and saves in. Program 1's next save, or a load of b, whose bytes
// the data file at the path does not hold, writes nothing into the folder
// program 2 holds: no copy aside, no line saying a and b fail their check.
TEST_F(SaveStorageAttack, AFolderMadeAgainEmptyUnderAHeldLockGetsNoWriteOfTheProgramThatLostIt) {
  struct CASE {
    const char* name;
    bool load;  // program 1 loads b, else saves c
  };
  const CASE cases[] = {{"program 1 saves", false}, {"program 1 loads", true}};
  const std::string moved = m_folder.Path() + ".moved";
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(moved);
    for (const auto& file : std::filesystem::directory_iterator(m_folder.Path())) std::filesystem::remove(file.path());
    {
      SAVE_MONO_FILE earlier(&m_owner);
      SaveAnnsTwoGames(earlier);
    }
    m_log.Clear();
    FOLDER_OWNER owner2(m_folder.Path());
    {
      SAVE_MONO_FILE first(&m_owner);
      first.SetCurrentUser(VYN_STRING("ann"));
      first.WaitQueue();
      EXPECT_EQ(Loaded(first, "a"), 1);
      std::filesystem::rename(m_folder.Path(), moved);
      std::filesystem::create_directory(m_folder.Path());
      SAVE_MONO_FILE second(&owner2);
      second.SetCurrentUser(VYN_STRING("ann"));
      second.WaitQueue();
      MakeGame(second, "d", 700, 22);
      EXPECT_EQ(second.SaveCurrentGame(), 0);
      second.WaitQueue();
      EXPECT_EQ(owner2.Result(), 0);
      if (c.load) {
        EXPECT_EQ(Loaded(first, "b"), -2);
      } else {
        MakeGame(first, "c", 700, 11);
        first.SaveCurrentGame();
        first.WaitQueue();
      }
      EXPECT_NE(m_owner.Result(), 0) << "program 1 in the folder program 2 holds";
    }
    for (const auto& file : std::filesystem::directory_iterator(m_folder.Path()))
      EXPECT_EQ(file.path().filename().string().find(".damaged"), std::string::npos) << file.path();
    EXPECT_EQ(LogLines("fail their check"), 0);
    EXPECT_EQ(LogLines("may be another user's"), 0);
    SAVE_MONO_FILE check(&m_owner);
    check.SetCurrentUser(VYN_STRING("ann"));
    check.WaitQueue();
    EXPECT_EQ(Loaded(check, "d"), 22);
    EXPECT_EQ(Loaded(check, "c"), -2);
  }
  std::filesystem::remove_all(moved);
}

// Every save deleted inside a deferred set (a script's new game), then the
// player plays on, start after start, on a disk with no room for a copy
// aside: the bytes the deleted saves left are the user's own.
TEST_F(SaveStorageAttack, SavesDeletedInsideADeferredSetLeaveNoStrangersFile) {
  KCORE::SetHostStepHook([](int32_t, const char* path) {
    return std::string(path).find(".damaged") != std::string::npos ? ENOSPC : 0;
  });
  for (int start = 0; start < 3; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    SAVE_MONO_FILE storage(&m_owner);
    SaveAnnsTwoGames(storage);
    storage.BeginDeferred();
    storage.SetCurrentUser(VYN_STRING("ann"));
    for (const char* name : {"a", "b"}) EXPECT_TRUE(storage.DeleteGame(VYN_STRING(name)));
    storage.FlushDeferred();
    storage.WaitQueue();
    EXPECT_EQ(m_owner.Result(), 0);
  }
  KCORE::SetHostStepHook(nullptr);
  for (const auto& file : std::filesystem::directory_iterator(m_folder.Path()))
    EXPECT_EQ(file.path().filename().string().find(".damaged"), std::string::npos) << file.path();
  EXPECT_EQ(LogLines("may be another user's"), 0);
}

// A write that holds no save (a new user's data file or index) that fails
// is said as such: no save named '' and no game said not to be saved.
TEST_F(SaveStorageAttack, AFailedWriteOfNoSaveNamesNone) {
  struct CASE {
    const char* name;
    const char* file;  // the temporary whose writes find a full disk
    int32_t after;     // after as many of them went through
  };
  // The first index is the empty one that makes the user exist.
  static const CASE cases[] = {{"a new user's data file", "/cat.dat.~", 0}, {"a new user's index", "/cat.idx.~", 1}};
  static const CASE* s_case = nullptr;
  static int32_t s_writes = 0;
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& file : std::filesystem::directory_iterator(m_folder.Path())) std::filesystem::remove(file.path());
    m_log.Clear();
    s_case = &c;
    s_writes = 0;
    KCORE::SetHostStepHook([](int32_t step, const char* path) {
      if (step != KCORE::HOST_STEP_WRITE || std::string(path).find(s_case->file) == std::string::npos) return 0;
      return s_writes++ < s_case->after ? 0 : ENOSPC;
    });
    {
      SAVE_MONO_FILE storage(&m_owner);
      storage.SetCurrentUser(VYN_STRING("cat"));
      storage.WaitQueue();
      EXPECT_NE(m_owner.Result(), 0);
    }
    KCORE::SetHostStepHook(nullptr);
    EXPECT_GE(LogLines("for user 'cat', file '" + m_folder.Path()), 1);
    EXPECT_EQ(LogLines("save ''"), 0);
    EXPECT_EQ(LogLines("this game is not saved"), 0);
  }
}

// A script inside a deferred set looks for a save that is not there (a
// load that answers -8), then saves: the load's answer is its own, and the
// save and the set, which kept everything, answer 0.
TEST_F(SaveStorageAttack, ALoadThatFindsNoSaveIsNoFailureOfTheDeferredSet) {
  SAVE_MONO_FILE storage(&m_owner);
  storage.SetCurrentUser(VYN_STRING("ann"));
  storage.WaitQueue();
  storage.BeginDeferred();
  storage.SetCurrentUser(VYN_STRING("ann"));
  storage.ClearCurrentGame();
  storage.LoadGame(VYN_STRING("z"));
  EXPECT_EQ(m_owner.Result(), SAVE_MONO_FILE::RESULT_BAD_FILE);
  MakeGame(storage, "a", 3000, 1);
  EXPECT_EQ(storage.SaveCurrentGame(), 0);
  EXPECT_EQ(m_owner.Result(), 0);
  storage.FlushDeferred();
  storage.WaitQueue();
  EXPECT_EQ(storage.GetLastResult(), 0);
  EXPECT_EQ(m_owner.Result(), 0);
  EXPECT_EQ(Loaded(storage, "a"), 1);
}

// Inside a deferred set a script loads, lists or looks for a save, then a
// call is refused (the saves of a user another program holds the folder
// of, of no such user, or a user name with a separator), then another
// profile is selected: the refusal is the answer of every call after it
// and of the set, whatever call came before it, and the refused user's
// saves stay.
TEST_F(SaveStorageAttack, ARefusalAfterALoadAListOrACheckIsTheDeferredSetsAnswer) {
  enum BEFORE : int32_t { LOAD, LIST, CHECK };
  enum REFUSAL : int32_t { DELETE_HELD, DELETE_UNKNOWN, SELECT_SLASH };
  struct CASE {
    const char* name;
    BEFORE before;
    REFUSAL refusal;
    int32_t answer;
    const char* then;  // the profile selected after the refusal
  };
  static const CASE cases[] = {
      {"a load, a delete of a held profile", LOAD, DELETE_HELD, SAVE_MONO_FILE::RESULT_OPEN_FAILED, "ann"},
      {"a list, a delete of a held profile", LIST, DELETE_HELD, SAVE_MONO_FILE::RESULT_OPEN_FAILED, "ann"},
      {"a check, a delete of a held profile", CHECK, DELETE_HELD, SAVE_MONO_FILE::RESULT_OPEN_FAILED, "ann"},
      {"a load, a delete of no such user", LOAD, DELETE_UNKNOWN, SAVE_MONO_FILE::RESULT_MISSING, "ann"},
      {"a list, a delete of no such user", LIST, DELETE_UNKNOWN, SAVE_MONO_FILE::RESULT_MISSING, "ann"},
      {"a check, a delete of no such user", CHECK, DELETE_UNKNOWN, SAVE_MONO_FILE::RESULT_MISSING, "ann"},
      {"a load, a selection of 'a/b'", LOAD, SELECT_SLASH, SAVE_MONO_FILE::RESULT_MISSING, "bob"},
      {"a list, a selection of 'a/b'", LIST, SELECT_SLASH, SAVE_MONO_FILE::RESULT_MISSING, "bob"},
      {"a check, a selection of 'a/b'", CHECK, SELECT_SLASH, SAVE_MONO_FILE::RESULT_MISSING, "bob"},
  };
  {
    SAVE_MONO_FILE storage(&m_owner);
    for (const char* user : {"ann", "bob"}) {
      storage.SetCurrentUser(VYN_STRING(user));
      MakeGame(storage, "a", 700, user[0] == 'a' ? 1 : 2);
      ASSERT_EQ(storage.SaveCurrentGame(), 0);
      storage.WaitQueue();
    }
  }
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    // Another program of the game, holding the profile folder.
    FOLDER_OWNER otherOwner(m_folder.Path());
    std::unique_ptr<SAVE_MONO_FILE> other;
    if (c.refusal == DELETE_HELD) {
      other = std::make_unique<SAVE_MONO_FILE>(&otherOwner);
      other->SetCurrentUser(VYN_STRING("ann"));
    }
    SAVE_MONO_FILE storage(&m_owner);
    storage.BeginDeferred();
    storage.SetCurrentUser(VYN_STRING("ann"));
    VYN_STRING first;
    switch (c.before) {
      case LOAD: EXPECT_EQ(Loaded(storage, "a"), 1); break;
      case LIST:
        storage.GetFirstGameName(first);
        EXPECT_STREQ(first.GetBuffer(), "a");
        break;
      case CHECK: EXPECT_TRUE(storage.IsGameExist(VYN_STRING("a"))); break;
    }
    switch (c.refusal) {
      case DELETE_HELD: EXPECT_FALSE(storage.DeleteUserSaves(VYN_STRING("bob"))); break;
      case DELETE_UNKNOWN: EXPECT_FALSE(storage.DeleteUserSaves(VYN_STRING("zed"))); break;
      case SELECT_SLASH: storage.SetCurrentUser(VYN_STRING("a/b")); break;
    }
    EXPECT_EQ(m_owner.Result(), c.answer) << "the refusal";
    storage.SetCurrentUser(VYN_STRING(c.then));
    EXPECT_EQ(m_owner.Result(), c.answer) << "the selection after the refusal";
    storage.FlushDeferred();
    storage.WaitQueue();
    EXPECT_EQ(m_owner.Result(), c.answer) << "the set's answer";
    EXPECT_EQ(storage.GetLastResult(), c.answer);
    storage.SetCurrentUser(VYN_STRING());
    other.reset();
    SAVE_MONO_FILE check(&m_owner);
    check.SetCurrentUser(VYN_STRING("bob"));
    check.WaitQueue();
    EXPECT_EQ(Loaded(check, "a"), 2) << "the refused user's save";
  }
}

// An index that names no save, whose mark lies over slots of zeros (made by
// hand, or left by a program that marked free slots): another user's data
// file with free slots there is not taken for the user's own, and goes
// aside before the user's save is written into it.
TEST_F(SaveStorageAttack, AMarkOverZerosDoesNotShowAnotherUsersDataFileAsOwn) {
  {
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("bob"));
    MakeGame(storage, "e", 700, 5);
    ASSERT_EQ(storage.SaveCurrentGame(), 0);
    storage.WaitQueue();
  }
  const std::string bobs = m_folder.Read("bob.dat");
  ASSERT_EQ(bobs.size(), static_cast<size_t>(SAVE_MONO_FILE::DATA_FILE_SIZE));
  SAVE_INDEX_ENTRY mark;
  mark.firstSlot = 500;
  mark.size = SAVE_MONO_FILE::SLOT_SIZE;
  const std::vector<uint8_t> zeros(static_cast<size_t>(SAVE_MONO_FILE::SLOT_SIZE), 0);
  mark.checksum.resize(SAVE_MONO_FILE::CHECKSUM_SIZE);
  SAVE_MONO_FILE::PutWord(mark.checksum.data(), SAVE_MONO_FILE::Checksum(zeros.data(), SAVE_MONO_FILE::SLOT_SIZE));
  const std::vector<SAVE_INDEX_ENTRY> marks{mark};
  WriteIndex("ann", {}, SAVE_MONO_FILE::SLOT_SIZE, &marks);
  m_folder.Write("ann.dat", bobs);
  {
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    MakeGame(storage, "n", 800, 12);
    EXPECT_EQ(storage.SaveCurrentGame(), 0);
    storage.WaitQueue();
    EXPECT_EQ(storage.GetLastResult(), 0);
    EXPECT_EQ(Loaded(storage, "n"), 12);
  }
  EXPECT_TRUE(std::filesystem::exists(m_folder.File("ann.dat.damaged"))) << "bob's bytes were taken for ann's";
  EXPECT_TRUE(m_folder.Read("ann.dat.damaged") == bobs) << "bob's saves were not kept aside whole";
}

// A deferred set that deletes saves, whose index written at the set's end
// (its flush) or at a selection inside it fails: the lines name the deletes
// and say the saves stay, never that no save was named, and the saves load.
TEST_F(SaveStorageAttack, AFailedIndexOfADeferredSetThatDeletesNamesTheDeletes) {
  struct CASE {
    const char* name;
    std::vector<const char*> deleted;
    // A save made in the set before the deletes, or none.
    const char* saved;
    // The set so far written by a selection of bob inside it, else by the
    // flush.
    bool selects;
    std::string says;
  };
  const std::string failed = std::string(": the write failed (") + std::strerror(EIO) + "); ";
  const CASE cases[] = {
      {"one delete, the set flushed", {"a"}, nullptr, false,
       "the delete of save 'a'" + failed + "the saves are not deleted, and stay as the index on disk names them"},
      {"a save and two deletes, the set flushed", {"a", "b"}, "c", false,
       "save 'c' and the deletes of saves 'a', 'b'" + failed +
           "the set's saves are not saved and its deleted saves are not deleted"},
      {"one delete, the set written by a selection", {"a"}, nullptr, true,
       "saves 'a' of user 'ann' were not deleted (they stay)"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& file : std::filesystem::directory_iterator(m_folder.Path())) std::filesystem::remove(file.path());
    {
      SAVE_MONO_FILE storage(&m_owner);
      SaveAnnsTwoGames(storage);
    }
    m_log.Clear();
    {
      SAVE_MONO_FILE storage(&m_owner);
      storage.BeginDeferred();
      storage.SetCurrentUser(VYN_STRING("ann"));
      if (c.saved != nullptr) {
        MakeGame(storage, c.saved, 900, 3);
        storage.SaveCurrentGame();
      }
      for (const char* name : c.deleted) EXPECT_TRUE(storage.DeleteGame(VYN_STRING(name)));
      KCORE::SetHostWriteFaultHook([](const char* path) { return PathEndsWith(path, "/ann.idx") ? EIO : 0; });
      if (c.selects) {
        storage.SetCurrentUser(VYN_STRING("bob"));
        storage.WaitQueue();
      }
      storage.FlushDeferred();
      storage.WaitQueue();
      KCORE::SetHostWriteFaultHook(nullptr);
      EXPECT_NE(m_owner.Result(), 0) << "the set's answer";
    }
    EXPECT_EQ(LogLines("no save named"), 0);
    EXPECT_EQ(LogLines("no game was being saved"), 0);
    EXPECT_EQ(LogLines(c.says), 1);
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    storage.WaitQueue();
    EXPECT_EQ(Loaded(storage, "a"), 1);
    EXPECT_EQ(Loaded(storage, "b"), 2);
  }
}

// A user's saves whose data file is there but cannot be removed: the index
// stays beside it, so that the saves' bytes are never left with nothing
// naming them (taken for another's at the next user of the name); the
// failure is the answer, inside a deferred set too, and the saves load.
TEST_F(SaveStorageAttack, AUsersSavesWhoseDataFileCannotBeRemovedKeepTheirIndex) {
  for (const bool inSet : {false, true}) {
    SCOPED_TRACE(inSet ? "inside a deferred set" : "outside a set");
    for (const auto& file : std::filesystem::directory_iterator(m_folder.Path())) std::filesystem::remove(file.path());
    {
      SAVE_MONO_FILE storage(&m_owner);
      SaveAnnsTwoGames(storage);
    }
    m_log.Clear();
    {
      SAVE_MONO_FILE storage(&m_owner);
      if (inSet) storage.BeginDeferred();
      storage.SetCurrentUser(VYN_STRING("bob"));
      KCORE::SetHostStepHook([](int32_t step, const char* path) {
        return step == KCORE::HOST_STEP_REMOVE && PathEndsWith(path, "/ann.dat") ? EACCES : 0;
      });
      EXPECT_FALSE(storage.DeleteUserSaves(VYN_STRING("ann")));
      KCORE::SetHostStepHook(nullptr);
      EXPECT_EQ(m_owner.Result(), SAVE_MONO_FILE::RESULT_MISSING);
      if (inSet) {
        storage.SetCurrentUser(VYN_STRING("bob"));
        storage.FlushDeferred();
        storage.WaitQueue();
        EXPECT_EQ(m_owner.Result(), SAVE_MONO_FILE::RESULT_MISSING) << "the set's answer";
      }
    }
    EXPECT_TRUE(std::filesystem::exists(m_folder.File("ann.idx")));
    EXPECT_EQ(LogLines("the data file '" + m_folder.File("ann.dat") + "' could not be removed (" +
                       std::strerror(EACCES) + "); its index stays"),
              1);
    SAVE_MONO_FILE storage(&m_owner);
    storage.SetCurrentUser(VYN_STRING("ann"));
    storage.WaitQueue();
    EXPECT_EQ(Loaded(storage, "a"), 1);
    EXPECT_EQ(Loaded(storage, "b"), 2);
    EXPECT_FALSE(std::filesystem::exists(m_folder.File("ann.dat.damaged")));
  }
}

}  // namespace
}  // namespace VYN
