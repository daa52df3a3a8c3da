// A deferred set of the save storage as a player's scripts drive it: every
// kind of call, then one that fails (a refusal, a user that is not there,
// a write that fails), inside one set. The failure is the answer of the
// calls after it and of the set, whatever came before it, and the saves the
// storage holds in memory once the set is written are those on disk.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "KernelCore/Sources/File/HostFiles.h"
#include "KernelServ/Sources/SaveGame/SaveMonoFile.h"
#include "KernelServ/Tests/SaveStorageTestSupport.h"
#include "KernelServ/Tests/ServTestSupport.h"

namespace VYN {
namespace {

using TEST::FOLDER_OWNER;
using TEST::Listed;
using TEST::Loaded;
using TEST::MakeGame;
using TEST::ValueOf;

// The call before the failing one; each leaves ann selected.
enum FIRST_CALL : int32_t {
  FIRST_NONE,
  FIRST_SELECT_ANOTHER,  // bob selected, then ann again
  FIRST_SAVE,
  FIRST_LOAD,
  FIRST_LOAD_MISSING,  // a load that finds no save answers alone
  FIRST_LIST,
  FIRST_CHECK,
  FIRST_DELETE,
  FIRST_DELETE_USER,  // cat's saves, then ann selected again
  FIRST_LIST_USERS,
  FIRST_CURRENT_GAME,
  FIRST_CALL_COUNT
};

const char* FirstName(FIRST_CALL first) {
  static const char* const names[] = {"nothing",  "another user's selection", "a save",   "a load",
                                      "a load of no save", "a list",           "a check", "a delete",
                                      "a delete of a user's saves", "a list of users", "a read of the current game"};
  return names[first];
}

// The call that fails.
enum SECOND_KIND : int32_t {
  SECOND_DELETE_USER_HELD,
  SECOND_DELETE_USER_UNKNOWN,
  SECOND_SELECT_SLASH,
  SECOND_SELECT_SET_FAILS,
  SECOND_SAVE,
  SECOND_DELETE,
  SECOND_COPY
};
struct SECOND_CALL {
  SECOND_KIND kind;
  const char* name;
  // What fails it: a write of a file ending with the name, or (null) a
  // lock another program holds or its argument.
  const char* failingFile;
  int32_t answer;
  // Known when the call answers; a failed write of the set is known once
  // the set is written.
  bool answersAtOnce;
};

const SECOND_CALL kSecondCalls[] = {
    {SECOND_DELETE_USER_HELD, "a delete of the saves of a profile another program holds", nullptr,
     SAVE_MONO_FILE::RESULT_OPEN_FAILED, true},
    {SECOND_DELETE_USER_UNKNOWN, "a delete of the saves of no such user", nullptr, SAVE_MONO_FILE::RESULT_MISSING,
     true},
    {SECOND_SELECT_SLASH, "a selection of 'a/b'", nullptr, SAVE_MONO_FILE::RESULT_MISSING, true},
    {SECOND_SELECT_SET_FAILS, "a save, then another user's selection that writes it and fails", "/ann.dat",
     SAVE_MONO_FILE::TransferResult(EIO), true},
    {SECOND_SAVE, "a save whose data write fails", "/ann.dat", SAVE_MONO_FILE::TransferResult(EIO), false},
    {SECOND_DELETE, "a delete whose index write fails", "/ann.idx", SAVE_MONO_FILE::TransferResult(EIO), false},
    {SECOND_COPY, "a copy whose index write fails", "/dan.idx", SAVE_MONO_FILE::TransferResult(EIO), false},
};

const SECOND_CALL* s_second = nullptr;

class SaveDeferredSet : public ::testing::Test {
 protected:
  void SetUp() override { TEST::InitClassesOnce(); }
  void TearDown() override {
    KCORE::SetHostWriteFaultHook(nullptr);
    KCORE::SetHostLockFaultHook(nullptr);
  }

  // ann: saves a (1) and b (2); bob: a (3); cat: a (4); made once, and
  // copied into the folder for each case.
  void MakeUsers() {
    for (const auto& file : std::filesystem::directory_iterator(m_folder.Path()))
      std::filesystem::remove_all(file.path());
    if (std::filesystem::is_empty(m_model.Path())) {
      TEST::LOG_CAPTURE quiet;
      FOLDER_OWNER owner(m_model.Path());
      SAVE_MONO_FILE storage(&owner);
      const std::pair<const char*, const char*> saves[] = {{"ann", "a"}, {"ann", "b"}, {"bob", "a"}, {"cat", "a"}};
      int32_t value = 0;
      for (const auto& [user, name] : saves) {
        storage.SetCurrentUser(VYN_STRING(user));
        MakeGame(storage, name, 700, ++value);
        ASSERT_EQ(storage.SaveCurrentGame(), 0);
        storage.WaitQueue();
      }
    }
    for (const auto& file : std::filesystem::directory_iterator(m_model.Path()))
      std::filesystem::copy_file(file.path(), std::filesystem::path(m_folder.Path()) / file.path().filename());
  }

  void RunFirst(SAVE_MONO_FILE& storage, FIRST_CALL first) {
    VYN_STRING name;
    switch (first) {
      case FIRST_NONE: break;
      case FIRST_SELECT_ANOTHER:
        storage.SetCurrentUser(VYN_STRING("bob"));
        storage.SetCurrentUser(VYN_STRING("ann"));
        break;
      case FIRST_SAVE:
        MakeGame(storage, "s", 700, 5);
        storage.SaveCurrentGame();
        break;
      case FIRST_LOAD: EXPECT_EQ(Loaded(storage, VYN_STRING("a")), 1); break;
      case FIRST_LOAD_MISSING: EXPECT_EQ(Loaded(storage, VYN_STRING("z")), -2); break;
      case FIRST_LIST:
        storage.GetFirstGameName(name);
        storage.GetNextGameName(name);
        break;
      case FIRST_CHECK: EXPECT_TRUE(storage.IsGameExist(VYN_STRING("a"))); break;
      case FIRST_DELETE: EXPECT_TRUE(storage.DeleteGame(VYN_STRING("a"))); break;
      case FIRST_DELETE_USER:
        EXPECT_TRUE(storage.DeleteUserSaves(VYN_STRING("cat")));
        storage.SetCurrentUser(VYN_STRING("ann"));
        break;
      case FIRST_LIST_USERS:
        storage.GetFirstUserName(name);
        storage.GetNextUserName(name);
        break;
      case FIRST_CURRENT_GAME:
        storage.ClearCurrentGame();
        storage.SetCurrentGameName(VYN_STRING("a"));
        storage.GetCurrentGame();
        break;
      default: break;
    }
  }

  void RunSecond(SAVE_MONO_FILE& storage, const SECOND_CALL& second) {
    s_second = &second;
    if (second.failingFile != nullptr)
      KCORE::SetHostWriteFaultHook(
          [](const char* path) { return TEST::PathEndsWith(path, s_second->failingFile) ? EIO : 0; });
    switch (second.kind) {
      case SECOND_DELETE_USER_HELD:
        KCORE::SetHostLockFaultHook([](const char*) { return EWOULDBLOCK; });
        EXPECT_FALSE(storage.DeleteUserSaves(VYN_STRING("bob")));
        KCORE::SetHostLockFaultHook(nullptr);
        break;
      case SECOND_DELETE_USER_UNKNOWN: EXPECT_FALSE(storage.DeleteUserSaves(VYN_STRING("zed"))); break;
      case SECOND_SELECT_SLASH: storage.SetCurrentUser(VYN_STRING("a/b")); break;
      case SECOND_SELECT_SET_FAILS:
        MakeGame(storage, "t", 900, 6);
        storage.SaveCurrentGame();
        storage.SetCurrentUser(VYN_STRING("bob"));
        break;
      case SECOND_SAVE:
        MakeGame(storage, "t", 900, 6);
        storage.SaveCurrentGame();
        break;
      case SECOND_DELETE: storage.DeleteGame(VYN_STRING("b")); break;
      case SECOND_COPY: storage.CopyUser(VYN_STRING("dan")); break;
    }
  }

  TEST::TEMP_DIR m_model{"/dev/shm"};
  TEST::TEMP_DIR m_folder{"/dev/shm"};
  FOLDER_OWNER m_owner{m_folder.Path()};
};

TEST_F(SaveDeferredSet, AFailureAfterEveryKindOfCallIsTheSetsAnswerAndMemoryAgreesWithTheDisk) {
  for (int32_t f = FIRST_NONE; f < FIRST_CALL_COUNT; ++f) {
    const FIRST_CALL first = static_cast<FIRST_CALL>(f);
    for (const SECOND_CALL& second : kSecondCalls) {
      SCOPED_TRACE(std::string(FirstName(first)) + ", then " + second.name);
      MakeUsers();
      TEST::LOG_CAPTURE log;
      std::map<std::string, int32_t> inMemory;
      VYN_STRING user;
      {
        SAVE_MONO_FILE storage(&m_owner);
        storage.BeginDeferred();
        storage.SetCurrentUser(VYN_STRING("ann"));
        RunFirst(storage, first);
        EXPECT_EQ(m_owner.Result(), first == FIRST_LOAD_MISSING ? SAVE_MONO_FILE::RESULT_BAD_FILE : 0)
            << "the first call";
        RunSecond(storage, second);
        if (second.answersAtOnce) {
          EXPECT_EQ(m_owner.Result(), second.answer) << "the failing call";
          // A call after it, of another kind.
          storage.IsGameExist(VYN_STRING("a"));
          EXPECT_EQ(m_owner.Result(), second.answer) << "a check after the failing call";
        }
        storage.FlushDeferred();
        storage.WaitQueue();
        KCORE::SetHostWriteFaultHook(nullptr);
        EXPECT_EQ(m_owner.Result(), second.answer) << "the set's answer";
        EXPECT_EQ(storage.GetLastResult(), second.answer) << "the set's answer";
        user = storage.GetCurrentUser();
        if (!user.IsEmpty()) inMemory = Listed(storage);
      }
      SAVE_MONO_FILE check(&m_owner);
      if (!user.IsEmpty()) {
        check.SetCurrentUser(user);
        check.WaitQueue();
        EXPECT_EQ(Listed(check), inMemory) << "the saves of user '" << user.GetBuffer() << "' in memory and on disk";
      }
      check.SetCurrentUser(VYN_STRING("bob"));
      check.WaitQueue();
      EXPECT_EQ(Loaded(check, VYN_STRING("a")), 3) << "bob's save";
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace VYN
