#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCom/Sources/NonRegression/Test1.h"
#include "KernelServ/Sources/KernelObject/Kernel.h"
#include "KernelServ/Sources/SaveGame/SaveGame.h"
#include "KernelServ/Sources/SaveGame/SaveGameLink.h"
#include "KernelServ/Sources/SaveGame/SaveGameManager.h"
#include "KernelServ/Sources/SaveGame/SaveSection.h"
#include "KernelServ/Sources/SaveGame/ScriptSaveSections.h"
#include "KernelCore/Sources/File/HostFiles.h"
#include "KernelCore/Sources/Memory/EngineHeapRefusal.h"
#include "KernelCore/Sources/Memory/MemPoolHeader.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelServ/Tests/SaveStorageTestSupport.h"
#include "KernelServ/Tests/ServTestSupport.h"
#include "Platform/Sources/UserProfile.h"

namespace VYN {
namespace {

// A setting of the environment for the length of a test.
class SCOPED_SETTING {
 public:
  SCOPED_SETTING(const char* name, const char* value) : m_name(name) {
    const char* old = ::getenv(name);
    m_had = old != nullptr;
    if (m_had) m_old = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~SCOPED_SETTING() {
    if (m_had) {
      ::setenv(m_name.c_str(), m_old.c_str(), 1);
    } else {
      ::unsetenv(m_name.c_str());
    }
  }

 private:
  std::string m_name;
  std::string m_old;
  bool m_had = false;
};

struct TEXT_ARGUMENT {
  VYN_STRING text;
};

class SaveGameManager : public ::testing::Test {
 protected:
  void SetUp() override {
    TEST::InitClassesOnce();
    ASSERT_NE(::getcwd(m_previous, sizeof(m_previous)), nullptr);
    ASSERT_EQ(::chdir(m_folder.Path().c_str()), 0);
  }
  void TearDown() override {
    KCORE::SetHostWriteFaultHook(nullptr);
    SAVE_GAME_MANAGER::DeleteInstance();
    KERNEL::SetUSMode(false);
    ASSERT_EQ(::chdir(m_previous), 0);
  }

  int32_t CallInt(int32_t method, const char* text = nullptr) {
    TEXT_ARGUMENT argument{VYN_STRING(text)};
    int32_t result = -99;
    SAVE_GAME_MANAGER::GetDescriptor()->CallMethod(method, SAVE_GAME_MANAGER::Instance(), &result, &argument);
    return result;
  }
  bool CallBool(int32_t method, const char* text = nullptr) {
    TEXT_ARGUMENT argument{VYN_STRING(text)};
    uint8_t result = 2;
    SAVE_GAME_MANAGER::GetDescriptor()->CallMethod(method, SAVE_GAME_MANAGER::Instance(), &result, &argument);
    return result == 1;
  }
  std::string CallText(int32_t method) {
    alignas(VYN_STRING) unsigned char storage[sizeof(VYN_STRING)];
    SAVE_GAME_MANAGER::GetDescriptor()->CallMethod(method, SAVE_GAME_MANAGER::Instance(), storage, nullptr);
    auto* text = reinterpret_cast<VYN_STRING*>(storage);
    const std::string copy = text->GetBuffer();
    text->~VYN_STRING();
    return copy;
  }
  void Call(int32_t method, const char* text = nullptr) {
    TEXT_ARGUMENT argument{VYN_STRING(text)};
    SAVE_GAME_MANAGER::GetDescriptor()->CallMethod(method, SAVE_GAME_MANAGER::Instance(), nullptr, &argument);
  }

  TEST::TEMP_DIR m_folder;
  TEST::LOG_CAPTURE m_log;
  char m_previous[4096] = {};
};

TEST_F(SaveGameManager, APlatformUserSavesUnderSavesAndItsName) {
  SCOPED_SETTING user("VYN_PLATFORM_USER", "Ann");
  VYN_STRING folder;
  SAVE_GAME_MANAGER::Instance()->GetProfileFolder(folder);
  EXPECT_STREQ(folder.GetBuffer(), "Saves/Ann/");
  Call(SAVE_GAME_MANAGER::METHOD_SET_CURRENT_USER, "player");
  SAVE_GAME_MANAGER::Instance()->GetStorage().WaitQueue();
  EXPECT_TRUE(std::filesystem::exists(m_folder.File("Saves/Ann/player.idx")));
  EXPECT_TRUE(std::filesystem::exists(m_folder.File("Saves/Ann/player.dat")));

  // A platform name is made a plain name, never a way out of the folder.
  SCOPED_SETTING sneaky("VYN_PLATFORM_USER", "../x/\x01y");
  SAVE_GAME_MANAGER::Instance()->GetProfileFolder(folder);
  EXPECT_STREQ(folder.GetBuffer(), "Saves/___x__y/");
}

TEST_F(SaveGameManager, WithoutAPlatformUserTheDocumentsFolderAndTheModeDecide) {
  SCOPED_SETTING user("VYN_PLATFORM_USER", nullptr);
  SCOPED_SETTING documents("XDG_DOCUMENTS_DIR", m_folder.File("docs").c_str());
  for (bool us : {false, true}) {
    KERNEL::SetUSMode(us);
    Call(SAVE_GAME_MANAGER::METHOD_SET_CURRENT_USER, us ? "u" : "e");
    SAVE_GAME_MANAGER::Instance()->GetStorage().WaitQueue();
  }
  EXPECT_TRUE(std::filesystem::exists(m_folder.File("docs/Trelk/Sombrevale Profile/e.idx")));
  EXPECT_TRUE(std::filesystem::exists(m_folder.File("docs/Trelk/Tessok Omenwake Profile/u.dat")));
}

// A documents folder set as a relative one would put the saves wherever the
// program was started: it is passed over for the home folder's, and a
// relative home folder gives none. Without a documents folder there is no
// profile folder (one made from nothing would lie at the file system's
// root): nothing is made, looked at or listed anywhere, and a user's
// selection is refused naming why.
TEST_F(SaveGameManager, ARelativeDocumentsFolderIsPassedOverForTheHomeFolders) {
  SCOPED_SETTING user("VYN_PLATFORM_USER", nullptr);
  const std::string home = m_folder.File("home");
  const std::string docs = m_folder.File("docs");
  const struct {
    const char* documents;
    const char* home;
    const char* passedOver;  // null: none
    std::string found;       // "": no documents folder
  } cases[] = {
      {"docs", home.c_str(), "XDG_DOCUMENTS_DIR=docs", home + "/Documents"},
      {"./docs", home.c_str(), "XDG_DOCUMENTS_DIR=./docs", home + "/Documents"},
      {"~/Documents", home.c_str(), "XDG_DOCUMENTS_DIR=~/Documents", home + "/Documents"},
      {nullptr, "home", "HOME=home", ""},
      {"docs", "home", "XDG_DOCUMENTS_DIR=docs", ""},
      {docs.c_str(), "home", nullptr, docs},
      {nullptr, nullptr, nullptr, ""},
      {"", "", nullptr, ""},
  };
  // A user's files in the current folder, which is no profile folder.
  std::ofstream(m_folder.File("here.idx")) << "";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.documents != nullptr ? c.documents : "(unset)") + ", HOME " +
                 (c.home != nullptr ? c.home : "(unset)"));
    SCOPED_SETTING documents("XDG_DOCUMENTS_DIR", c.documents);
    SCOPED_SETTING homeSetting("HOME", c.home);
    std::string found;
    std::string passedOver;
    EXPECT_EQ(PLATFORM::GetDocumentsFolder(found, &passedOver), !c.found.empty());
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(passedOver, c.passedOver != nullptr ? c.passedOver : "");
    VYN_STRING folder;
    SAVE_GAME_MANAGER::Instance()->GetProfileFolder(folder);
    if (!c.found.empty()) {
      EXPECT_EQ(std::string(folder.GetBuffer()).rfind(c.found + "/Trelk/", 0), 0u) << folder.GetBuffer();
      continue;
    }
    EXPECT_STREQ(folder.GetBuffer(), "");
    m_log.Clear();
    Call(SAVE_GAME_MANAGER::METHOD_SET_CURRENT_USER, "p");
    EXPECT_EQ(SAVE_GAME_MANAGER::Instance()->GetResult(), SAVE_MONO_FILE::RESULT_OPEN_FAILED);
    EXPECT_TRUE(m_log.Contains("Save storage refused (-3) for user 'p': there is no profile folder, as there is no "
                               "documents folder (neither XDG_DOCUMENTS_DIR nor HOME names an absolute folder); this "
                               "session is not saved, and the next start tries again"))
        << testing::PrintToString(m_log.Texts());
    EXPECT_EQ(CallText(SAVE_GAME_MANAGER::METHOD_GET_FIRST_USER_NAME), "");
    EXPECT_FALSE(CallBool(SAVE_GAME_MANAGER::METHOD_IS_USER_EXIST, "here"));
    CallInt(SAVE_GAME_MANAGER::METHOD_NEW_GAME, "g");
    Call(SAVE_GAME_MANAGER::METHOD_SAVE_CURRENT_GAME);
    EXPECT_EQ(SAVE_GAME_MANAGER::Instance()->GetResult(), SAVE_MONO_FILE::RESULT_OPEN_FAILED);
    SAVE_GAME_MANAGER::Instance()->GetStorage().WaitQueue();
    EXPECT_FALSE(std::filesystem::exists(m_folder.File("p.idx")));
    EXPECT_FALSE(std::filesystem::exists("/Trelk")) << "a profile folder made at the file system's root";
    Call(SAVE_GAME_MANAGER::METHOD_SET_CURRENT_USER, "");
  }
}

// The profile folder is spelled as the file system spells it, and so are
// the paths that the storage's messages name: a file that a stopped write
// left is named with '/' when it is removed.
TEST_F(SaveGameManager, TheProfileFolderAndTheMessagesNamingItsFilesUseTheFileSystemsSeparators) {
  SCOPED_SETTING user("VYN_PLATFORM_USER", nullptr);
  SCOPED_SETTING documents("XDG_DOCUMENTS_DIR", m_folder.File("docs").c_str());
  const struct {
    bool us;
    const char* profile;
  } cases[] = {{false, "/Trelk/Sombrevale Profile/"}, {true, "/Trelk/Tessok Omenwake Profile/"}};
  for (const auto& c : cases) {
    KERNEL::SetUSMode(c.us);
    VYN_STRING folder;
    SAVE_GAME_MANAGER::Instance()->GetProfileFolder(folder);
    EXPECT_EQ(std::string(folder.GetBuffer()), m_folder.File("docs") + c.profile);
  }
  const std::string left = m_folder.File("docs") + "/Trelk/Tessok Omenwake Profile/p.resave.~a1b2c";
  std::ofstream(left) << "cut";
  m_log.Clear();
  Call(SAVE_GAME_MANAGER::METHOD_SET_CURRENT_USER, "p");
  SAVE_GAME_MANAGER::Instance()->GetStorage().WaitQueue();
  EXPECT_FALSE(std::filesystem::exists(left));
  EXPECT_TRUE(m_log.Contains("removed '" + left + "'")) << testing::PrintToString(m_log.Texts());
  for (const std::string& text : m_log.Texts()) EXPECT_EQ(text.find('\\'), std::string::npos) << text;
}

// The script machine's save sections: every entry kind written through the
// access, saved with the game, loaded again and read back; a section that
// does not exist answers false, and without a current game nothing is made.
TEST_F(SaveGameManager, ScriptSaveSectionsRoundTripThroughTheSavedGame) {
  SCOPED_SETTING user("VYN_PLATFORM_USER", "Ann");
  KSERV::SCRIPT_SAVE_SECTIONS& access = KSERV::SCRIPT_SAVE_SECTIONS::Instance();
  EXPECT_FALSE(access.AddInt(VYN_STRING("script"), 1, 5));
  Call(SAVE_GAME_MANAGER::METHOD_SET_CURRENT_USER, "player");
  ASSERT_EQ(CallInt(SAVE_GAME_MANAGER::METHOD_NEW_GAME, "slot"), 1);
  const VYN_STRING name("script");
  EXPECT_TRUE(access.AddInt(name, 1, -7));
  EXPECT_TRUE(access.AddFloat(name, 2, 2.5f));
  EXPECT_TRUE(access.AddBool(name, 3, true));
  KCORE::MEM_STREAM& data = KCORE::MEM_STREAM::GetSharedStream();
  VYN_STRING("hello").Write(data);
  EXPECT_TRUE(access.AddData(name, 4, data));
  Call(SAVE_GAME_MANAGER::METHOD_SAVE_CURRENT_GAME);
  Call(SAVE_GAME_MANAGER::METHOD_CLEAR_CURRENT_GAME);
  ASSERT_EQ(CallInt(SAVE_GAME_MANAGER::METHOD_LOAD_GAME, "slot"), 1);
  int32_t i = 0;
  float f = 0.0f;
  bool b = false;
  EXPECT_TRUE(access.GetInt(name, 1, i));
  EXPECT_TRUE(access.GetFloat(name, 2, f));
  EXPECT_TRUE(access.GetBool(name, 3, b));
  EXPECT_EQ(i, -7);
  EXPECT_EQ(f, 2.5f);
  EXPECT_TRUE(b);
  KCORE::MEM_STREAM* stored = access.GetData(name, 4);
  ASSERT_NE(stored, nullptr);
  VYN_STRING text;
  EXPECT_TRUE(text.Read(*stored));
  EXPECT_STREQ(text.GetBuffer(), "hello");
  EXPECT_FALSE(access.GetInt(VYN_STRING("missing"), 1, i));
  EXPECT_EQ(access.GetData(VYN_STRING("missing"), 1), nullptr);
}

// The sweep of retired handle records reads every live entry the script
// machine's access can read back: an int entry, a float entry, a raw entry
// at an odd byte, and an entry of a section copied away from the current
// game. While one holds a retired record's word the record stays retired;
// once that entry is wiped the sweep gives it back.
TEST_F(SaveGameManager, ScriptSaveSectionsShowTheSweepEveryEntryTheyHold) {
  SCOPED_SETTING user("VYN_PLATFORM_USER", "Ann");
  KSERV::SCRIPT_SAVE_SECTIONS& access = KSERV::SCRIPT_SAVE_SECTIONS::Instance();
  Call(SAVE_GAME_MANAGER::METHOD_SET_CURRENT_USER, "player");
  ASSERT_EQ(CallInt(SAVE_GAME_MANAGER::METHOD_NEW_GAME, "slot"), 1);
  const VYN_STRING name("kept");
  KCORE::MEM_STREAM& shared = KCORE::MEM_STREAM::GetSharedStream();
  const auto sweep = [&] {
    RETIRED_HANDLE_SWEEP s;
    access.ScanEntries(s);
    return s.Finish();
  };
  struct CASE {
    const char* name;
    std::function<void(uint32_t word)> keep;
    std::function<void()> wipe;
  };
  std::unique_ptr<SAVE_SECTION> copy;
  const CASE cases[] = {
      {"an int entry", [&](uint32_t word) { access.AddInt(name, 1, static_cast<int32_t>(word)); },
       [&] { access.AddInt(name, 1, 0); }},
      {"a float entry",
       [&](uint32_t word) {
         float value;
         std::memcpy(&value, &word, 4);
         access.AddFloat(name, 2, value);
       },
       [&] { access.AddFloat(name, 2, 0.0f); }},
      {"a raw entry at byte 3",
       [&](uint32_t word) {
         const uint8_t bytes[8] = {1, 2, 3, static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                                   static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24), 9};
         shared.Reset();
         shared.PutRaw(bytes, sizeof(bytes));
         access.AddData(name, 3, shared);
       },
       [&] {
         shared.Reset();
         access.AddData(name, 3, shared);
       }},
      {"a copy of the section, the game's own wiped",
       [&](uint32_t word) {
         access.AddInt(name, 4, static_cast<int32_t>(word));
         copy = std::make_unique<SAVE_SECTION>(*SAVE_GAME_MANAGER::Instance()->GetSection(name, false));
         access.AddInt(name, 4, 0);
       },
       [&] { copy.reset(); }},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    sweep();
    const int32_t retired = GetRetiredComHandleCount();
    COM_INSTANCE object(KCOM::TEST_1::GetDescriptor()->CreateInstance(nullptr));
    COM_HANDLE* handle = object.GetHandle();
    handle->MarkScriptWord();
    c.keep(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle)));
    object.Clear();
    ASSERT_EQ(GetRetiredComHandleCount(), retired + 1);
    sweep();
    EXPECT_EQ(GetRetiredComHandleCount(), retired + 1) << "the record an entry names went back";
    c.wipe();
    EXPECT_EQ(sweep(), 1);
    EXPECT_EQ(GetRetiredComHandleCount(), retired);
  }
}

// A word saved into a section that then lives only in the serialised game
// (the game freed into its buffer, or saved to its file and cleared) holds
// its record through the sweeps, and reads back from the loaded game naming
// no other object. (The sweeps read live entries only: the record went back
// to the pool while the buffer and the file held its word.)
TEST_F(SaveGameManager, AWordSavedWithTheGameHoldsItsRecordForTheRun) {
  SCOPED_SETTING user("VYN_PLATFORM_USER", "Ann");
  KSERV::SCRIPT_SAVE_SECTIONS& access = KSERV::SCRIPT_SAVE_SECTIONS::Instance();
  Call(SAVE_GAME_MANAGER::METHOD_SET_CURRENT_USER, "player");
  const VYN_STRING name("kept");
  struct CASE {
    const char* name;
    std::function<void()> away;  // the entries gone, the word serialised
    std::function<void()> back;  // the game read back
  };
  const CASE cases[] = {
      {"the game freed into its buffer", [&] { Call(SAVE_GAME_MANAGER::METHOD_FREE_CURRENT_GAME); }, [] {}},
      {"the game saved and cleared",
       [&] {
         Call(SAVE_GAME_MANAGER::METHOD_SAVE_CURRENT_GAME);
         Call(SAVE_GAME_MANAGER::METHOD_CLEAR_CURRENT_GAME);
       },
       [&] { ASSERT_EQ(CallInt(SAVE_GAME_MANAGER::METHOD_LOAD_GAME, "slot"), 1); }},
  };
  MEM_POOL_HEADER* pool = GetComHandlePool();
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(CallInt(SAVE_GAME_MANAGER::METHOD_NEW_GAME, "slot"), 1);
    COM_INSTANCE object(KCOM::TEST_1::GetDescriptor()->CreateInstance(nullptr));
    COM_HANDLE* handle = object.GetHandle();
    handle->MarkScriptWord();
    const auto word = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle));
    ASSERT_TRUE(access.AddInt(name, 1, static_cast<int32_t>(word)));
    c.away();
    ASSERT_EQ(SAVE_SECTION::GetLiveEntryCount(), 0);
    object.Clear();
    {
      RETIRED_HANDLE_SWEEP sweep;
      access.ScanEntries(sweep);
      sweep.Finish();
    }
    EXPECT_TRUE(pool->Contains(handle) && !pool->IsHandedOut(handle));
    COM_INSTANCE later(KCOM::TEST_1::GetDescriptor()->CreateInstance(nullptr));
    EXPECT_NE(later.GetHandle(), handle) << "the record the saved game names went to another object";
    c.back();
    int32_t loaded = 0;
    EXPECT_TRUE(access.GetInt(name, 1, loaded));
    EXPECT_EQ(static_cast<uint32_t>(loaded), word);
    EXPECT_FALSE(COM_HANDLE::IsHandleAddress(handle));
    Call(SAVE_GAME_MANAGER::METHOD_CLEAR_CURRENT_GAME);
  }
  // As the machine's stop does: the records kept for the run go back.
  ReturnRetiredComHandles();
}

// What a saved game names is kept while that game exists: a word saved
// with a game holds its record through the sweeps while the save of its
// name holds the word; saved again without it, deleted, or gone with its
// user's saves, the record goes back at the next sweep. (Before, a record
// a save once named was kept for the rest of the run.)
TEST_F(SaveGameManager, ARecordASavedGameNamesIsKeptWhileTheGameExists) {
  SCOPED_SETTING user("VYN_PLATFORM_USER", "Ann");
  KSERV::SCRIPT_SAVE_SECTIONS& access = KSERV::SCRIPT_SAVE_SECTIONS::Instance();
  Call(SAVE_GAME_MANAGER::METHOD_SET_CURRENT_USER, "player");
  const VYN_STRING name("kept");
  const auto sweep = [&] {
    RETIRED_HANDLE_SWEEP s;
    access.ScanEntries(s);
    return s.Finish();
  };
  struct CASE {
    const char* name;
    std::function<void()> forget;  // the saved game's word goes
  };
  const CASE cases[] = {
      {"saved again without the word",
       [&] {
         ASSERT_EQ(CallInt(SAVE_GAME_MANAGER::METHOD_LOAD_GAME, "slot"), 1);
         ASSERT_TRUE(access.AddInt(name, 1, 0));
         Call(SAVE_GAME_MANAGER::METHOD_SAVE_CURRENT_GAME);
         Call(SAVE_GAME_MANAGER::METHOD_CLEAR_CURRENT_GAME);
       }},
      {"deleted", [&] { Call(SAVE_GAME_MANAGER::METHOD_DELETE_GAME, "slot"); }},
      {"its user's saves deleted",
       [&] {
         Call(SAVE_GAME_MANAGER::METHOD_DELETE_USER_SAVES, "player");
         Call(SAVE_GAME_MANAGER::METHOD_SET_CURRENT_USER, "player");
       }},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    sweep();
    const int32_t retired = GetRetiredComHandleCount();
    ASSERT_EQ(CallInt(SAVE_GAME_MANAGER::METHOD_NEW_GAME, "slot"), 1);
    COM_INSTANCE object(KCOM::TEST_1::GetDescriptor()->CreateInstance(nullptr));
    COM_HANDLE* handle = object.GetHandle();
    handle->MarkScriptWord();
    ASSERT_TRUE(access.AddInt(name, 1, static_cast<int32_t>(reinterpret_cast<uintptr_t>(handle))));
    Call(SAVE_GAME_MANAGER::METHOD_SAVE_CURRENT_GAME);
    Call(SAVE_GAME_MANAGER::METHOD_CLEAR_CURRENT_GAME);
    ASSERT_EQ(SAVE_SECTION::GetLiveEntryCount(), 0);
    object.Clear();
    EXPECT_EQ(sweep(), 0);
    EXPECT_EQ(GetRetiredComHandleCount(), retired + 1) << "the record the saved game names went back";
    c.forget();
    EXPECT_EQ(SAVE_SECTION::GetLiveEntryCount(), 0);
    EXPECT_EQ(sweep(), 1) << "the record no saved game names stays";
    EXPECT_EQ(GetRetiredComHandleCount(), retired);
  }
  ReturnRetiredComHandles();
}

// A saved game whose names the heap refused the room to list: any retired
// record may be one it names, so none goes back, and no later object takes
// the record it names, until that saved game is written again or deleted,
// or the machine stops. (The refusal was only warned, and the record went
// back.)
TEST_F(SaveGameManager, ASavedGameWhoseNamesCouldNotBeListedKeepsEveryRecord) {
  ReturnRetiredComHandles();
  const uint32_t none = 0;
  struct CASE {
    const char* name;
    std::function<void(const uint32_t& word)> unlisted;  // the heap refuses
    std::function<void()> gone;                          // the saved game written again or deleted
  };
  const CASE cases[] = {
      {"a save written again", [](const uint32_t& word) { KeepHandleRecordsNamedIn("user/save", &word, sizeof word); },
       [&] { KeepHandleRecordsNamedIn("user/save", &none, sizeof none); }},
      {"a save deleted", [](const uint32_t& word) { KeepHandleRecordsNamedIn("user/save", &word, sizeof word); },
       [] { ForgetHandleRecordsKeptFor("user/save"); }},
      {"a save, its user's saves deleted",
       [](const uint32_t& word) { KeepHandleRecordsNamedIn("user/save", &word, sizeof word); },
       [] { ForgetHandleRecordsKeptUnder("user/"); }},
      {"a user's saves copied, then deleted",
       [](const uint32_t& word) {
         VYN::EngineHeapRefuseRequest(0);
         KeepHandleRecordsNamedIn("from/save", &word, sizeof word);
         VYN::EngineHeapRefuseRequest(1);
         CopyHandleRecordsKept("from/", "to/");
         VYN::EngineHeapRefuseRequest(0);
         ForgetHandleRecordsKeptUnder("from/");
       },
       [] { ForgetHandleRecordsKeptUnder("to/"); }},
      {"a save, at the machine's stop",
       [](const uint32_t& word) { KeepHandleRecordsNamedIn("user/save", &word, sizeof word); }, nullptr},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    m_log.Clear();
    COM_INSTANCE object(KCOM::TEST_1::GetDescriptor()->CreateInstance(nullptr));
    COM_HANDLE* handle = object.GetHandle();
    handle->MarkScriptWord();
    const auto word = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle));
    VYN::EngineHeapRefuseRequest(1);
    c.unlisted(word);
    VYN::EngineHeapRefuseRequest(0);
    EXPECT_EQ(m_log.Warnings(), 1) << testing::PrintToString(m_log.Texts());
    object.Clear();
    ASSERT_EQ(GetRetiredComHandleCount(), 1);
    {
      RETIRED_HANDLE_SWEEP sweep;
      EXPECT_EQ(sweep.Finish(), 0) << "the record a saved game may name went back";
    }
    EXPECT_EQ(GetRetiredComHandleCount(), 1);
    COM_INSTANCE later(KCOM::TEST_1::GetDescriptor()->CreateInstance(nullptr));
    EXPECT_NE(later.GetHandle(), handle);
    later.Clear();
    if (c.gone) {
      // Gone, its names go: the record goes back at the next sweep.
      c.gone();
      RETIRED_HANDLE_SWEEP sweep;
      EXPECT_EQ(sweep.Finish(), 1) << "records kept after the saved game went";
    } else {
      EXPECT_EQ(ReturnRetiredComHandles(), 1);
      COM_INSTANCE next(KCOM::TEST_1::GetDescriptor()->CreateInstance(nullptr));
      next.GetHandle()->MarkScriptWord();
      next.Clear();
      RETIRED_HANDLE_SWEEP sweep;
      EXPECT_EQ(sweep.Finish(), 1);
    }
    EXPECT_EQ(GetRetiredComHandleCount(), 0);
  }
}

// Every way a state reaches a section, saved twice under one key with a
// save of the game between: the second value is the one the loaded game
// holds, in one entry, also where the key held another kind before.
TEST_F(SaveGameManager, SavingAgainUnderAKeyReplacesTheValue) {
  SCOPED_SETTING user("VYN_PLATFORM_USER", "Ann");
  KSERV::SCRIPT_SAVE_SECTIONS& access = KSERV::SCRIPT_SAVE_SECTIONS::Instance();
  const VYN_STRING name("states");
  auto record = [](int32_t value) -> KCORE::MEM_STREAM& {
    KCORE::MEM_STREAM& data = KCORE::MEM_STREAM::GetSharedStream();
    data.Reset();
    data.PutLong(value);
    return data;
  };
  auto recordOf = [&](int32_t key) {
    KCORE::MEM_STREAM* data = access.GetData(name, key);
    int32_t value = -1;
    if (data != nullptr && data->GetSize() == 4) data->GetLong(value);
    return value;
  };
  struct WRITER {
    const char* name;
    std::function<void(int32_t key, int32_t value)> save;
    std::function<int32_t(int32_t key)> load;
  };
  const WRITER writers[] = {
      {"script int", [&](int32_t k, int32_t v) { access.AddInt(name, k, v); },
       [&](int32_t k) {
         int32_t v = -1;
         access.GetInt(name, k, v);
         return v;
       }},
      {"script float", [&](int32_t k, int32_t v) { access.AddFloat(name, k, static_cast<float>(v)); },
       [&](int32_t k) {
         float v = -1.0f;
         access.GetFloat(name, k, v);
         return static_cast<int32_t>(v);
       }},
      {"script bool", [&](int32_t k, int32_t v) { access.AddBool(name, k, v == 2); },
       [&](int32_t k) {
         bool v = false;
         access.GetBool(name, k, v);
         return v ? 2 : 1;
       }},
      {"script data", [&](int32_t k, int32_t v) { access.AddData(name, k, record(v)); }, recordOf},
      {"object state", [&](int32_t k, int32_t v) { StoreSavedRecord(name, k, record(v)); }, recordOf},
  };
  Call(SAVE_GAME_MANAGER::METHOD_SET_CURRENT_USER, "player");
  int32_t key = 0;
  for (const WRITER& writer : writers) {
    SCOPED_TRACE(writer.name);
    for (bool otherKindFirst : {false, true}) {
      ++key;
      ASSERT_EQ(CallInt(SAVE_GAME_MANAGER::METHOD_NEW_GAME, "slot"), 1);
      if (otherKindFirst) access.AddInt(name, key, 77);
      else writer.save(key, 1);
      Call(SAVE_GAME_MANAGER::METHOD_SAVE_CURRENT_GAME);
      writer.save(key, 2);
      Call(SAVE_GAME_MANAGER::METHOD_SAVE_CURRENT_GAME);
      Call(SAVE_GAME_MANAGER::METHOD_CLEAR_CURRENT_GAME);
      ASSERT_EQ(CallInt(SAVE_GAME_MANAGER::METHOD_LOAD_GAME, "slot"), 1);
      EXPECT_EQ(writer.load(key), 2);
      SAVE_SECTION* section = SAVE_GAME_MANAGER::Instance()->GetSection(name, false);
      ASSERT_NE(section, nullptr);
      EXPECT_EQ(section->GetEntryCount(), 1);
    }
  }
}

// The replacing setters: the key's first place is kept, its later entries
// (as a stream may hold them) go, other keys stay in their order.
TEST_F(SaveGameManager, ASetterLeavesOneEntryOfItsKeyInTheFirstOnesPlace) {
  SAVE_SECTION section;
  section.AddInt(1, 10);
  section.AddInt(5, 50);
  section.AddBool(1, true);
  section.AddInt(7, 70);
  section.AddFloat(1, 1.5f);
  EXPECT_EQ(section.SetFloat(1, 4.0f), 0);
  ASSERT_EQ(section.GetEntryCount(), 3);
  EXPECT_EQ(section.GetEntryKey(0), 1);
  EXPECT_EQ(section.GetEntryType(0), SAVE_ENTRY_FLOAT);
  EXPECT_EQ(section.GetEntryKey(1), 5);
  EXPECT_EQ(section.GetEntryKey(2), 7);
  EXPECT_EQ(section.GetFloat(1), 4.0f);
  EXPECT_EQ(section.SetInt(9, 90), 3);  // a new key goes last
  EXPECT_EQ(section.GetInt(9), 90);
}

TEST_F(SaveGameManager, ScriptMethodsReachTheStorageAndLogTheirLines) {
  SCOPED_SETTING user("VYN_PLATFORM_USER", "Ann");
  Call(SAVE_GAME_MANAGER::METHOD_SET_CURRENT_USER, "player");
  EXPECT_EQ(CallInt(SAVE_GAME_MANAGER::METHOD_NEW_GAME, "slot"), 1);
  SAVE_GAME_MANAGER* manager = SAVE_GAME_MANAGER::Instance();
  EXPECT_EQ(manager->GetCurrentGameVersion(), 5);
  SAVE_SECTION* section = manager->GetSection(VYN_STRING("world"), true);
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(manager->GetSection(VYN_STRING("world"), true), section);
  EXPECT_EQ(manager->GetSection(VYN_STRING("other"), false), nullptr);
  section->AddInt(1, 42);
  Call(SAVE_GAME_MANAGER::METHOD_SAVE_CURRENT_GAME);
  EXPECT_FALSE(CallBool(SAVE_GAME_MANAGER::METHOD_IS_SAVE_FINISH));
  Call(SAVE_GAME_MANAGER::METHOD_CLEAR_CURRENT_GAME);
  EXPECT_EQ(CallInt(SAVE_GAME_MANAGER::METHOD_LOAD_GAME, "slot"), 1);
  EXPECT_EQ(manager->GetSection(VYN_STRING("world"), false)->GetInt(1), 42);
  EXPECT_TRUE(CallBool(SAVE_GAME_MANAGER::METHOD_IS_GAME_EXIST, "slot"));
  EXPECT_EQ(CallText(SAVE_GAME_MANAGER::METHOD_GET_FIRST_GAME_NAME), "slot");
  EXPECT_EQ(CallText(SAVE_GAME_MANAGER::METHOD_GET_NEXT_GAME_NAME), "");
  EXPECT_EQ(CallText(SAVE_GAME_MANAGER::METHOD_GET_CURRENT_USER), "player");
  EXPECT_EQ(CallText(SAVE_GAME_MANAGER::METHOD_GET_FIRST_USER_NAME), "player");

  EXPECT_EQ(CallInt(SAVE_GAME_MANAGER::METHOD_LOAD_GAME, "missing"), 0);
  EXPECT_EQ(CallInt(SAVE_GAME_MANAGER::METHOD_GET_RESULT), -8);
  EXPECT_EQ(CallInt(SAVE_GAME_MANAGER::METHOD_GET_SAVE_VERSION), 5);
  EXPECT_EQ(CallInt(SAVE_GAME_MANAGER::METHOD_FORMAT_MEMORY_CARD), 0);
  EXPECT_EQ(CallInt(SAVE_GAME_MANAGER::METHOD_GET_RESULT), 0);
  EXPECT_TRUE(CallBool(SAVE_GAME_MANAGER::METHOD_IS_MEMORY_CARD_PREPARED));
  EXPECT_EQ(CallInt(SAVE_GAME_MANAGER::METHOD_35), 0);
  EXPECT_EQ(CallInt(SAVE_GAME_MANAGER::METHOD_SWAP_SAVE_FOR_OPTION), 0);
  EXPECT_EQ(CallInt(SAVE_GAME_MANAGER::METHOD_RESTORE_SAVE_AFTER_OPTION), 0);
  EXPECT_TRUE(CallBool(SAVE_GAME_MANAGER::METHOD_DELETE_GAME, "slot"));
  EXPECT_FALSE(CallBool(SAVE_GAME_MANAGER::METHOD_IS_GAME_EXIST, "slot"));

  for (const char* line : {"EM_SetCurrentUser(player)", "EM_NewGame(slot)", "EM_SaveCurrentGame()",
                           "EM_LoadGame(slot)", "EM_GetFirstGameName()", "EM_GetNextGameName()",
                           "EM_IsSaveFinish()", "EM_FormatMemoryCard()", "EM_SwapSaveForOption",
                           "EM_DeleteGame(slot)", "EM_GetFirstUserName()"})
    EXPECT_TRUE(m_log.Contains(line)) << line;
  EXPECT_EQ(SAVE_GAME_MANAGER::GetDescriptor()->GetMethodCount(), 41);
}

TEST_F(SaveGameManager, AMemoryCardCallInsideADeferredSetKeepsTheSetsFailureAsTheResult) {
  SCOPED_SETTING user("VYN_PLATFORM_USER", "Ann");
  const struct {
    const char* name;
    // Calls the method; what it answers.
    std::function<int32_t()> call;
  } kCardCalls[] = {
      {"format", [&] { return CallInt(SAVE_GAME_MANAGER::METHOD_FORMAT_MEMORY_CARD); }},
      {"prepare", [&] { return CallInt(SAVE_GAME_MANAGER::METHOD_PREPARE_MEMORY_CARD); }},
      {"clean", [&] { return CallInt(SAVE_GAME_MANAGER::METHOD_CLEAN_MEMORY_CARD); }},
      {"is ready",
       [&] {
         int32_t card = 0;
         int32_t result = -99;
         SAVE_GAME_MANAGER::GetDescriptor()->CallMethod(SAVE_GAME_MANAGER::METHOD_IS_MEMORY_CARD_READY,
                                                        SAVE_GAME_MANAGER::Instance(), &result, &card);
         return result;
       }},
      // 0: it answers that the card is prepared.
      {"is prepared", [&] { return CallBool(SAVE_GAME_MANAGER::METHOD_IS_MEMORY_CARD_PREPARED) ? 0 : 1; }},
  };
  const struct {
    const char* name;
    // Fails the set after a save of the current user's.
    std::function<void()> fail;
    int32_t failure;
  } kSetFailures[] = {
      {"a delete of the saves of no such user", [&] { Call(SAVE_GAME_MANAGER::METHOD_DELETE_USER_SAVES, "zed"); },
       SAVE_MONO_FILE::RESULT_MISSING},
      {"another user's selection that writes the save and fails",
       [&] {
         KCORE::SetHostWriteFaultHook(
             [](const char* path) { return TEST::PathEndsWith(path, "/player.dat") ? EIO : 0; });
         Call(SAVE_GAME_MANAGER::METHOD_SET_CURRENT_USER, "other");
         KCORE::SetHostWriteFaultHook(nullptr);
       },
       SAVE_MONO_FILE::TransferResult(EIO)},
  };
  for (const auto& failure : kSetFailures) {
    for (const auto& card : kCardCalls) {
      SCOPED_TRACE(std::string(failure.name) + ", then " + card.name);
      Call(SAVE_GAME_MANAGER::METHOD_BEGIN_DEFERRED);
      Call(SAVE_GAME_MANAGER::METHOD_SET_CURRENT_USER, "player");
      ASSERT_EQ(CallInt(SAVE_GAME_MANAGER::METHOD_NEW_GAME, "slot"), 1);
      Call(SAVE_GAME_MANAGER::METHOD_SAVE_CURRENT_GAME);
      failure.fail();
      EXPECT_EQ(CallInt(SAVE_GAME_MANAGER::METHOD_GET_RESULT), failure.failure);
      EXPECT_EQ(card.call(), 0) << "the card's own answer";
      EXPECT_EQ(CallInt(SAVE_GAME_MANAGER::METHOD_GET_RESULT), failure.failure) << "inside the set";
      Call(SAVE_GAME_MANAGER::METHOD_FLUSH_DEFERRED);
      SAVE_GAME_MANAGER::Instance()->GetStorage().WaitQueue();
      EXPECT_EQ(CallInt(SAVE_GAME_MANAGER::METHOD_GET_RESULT), failure.failure) << "the set's answer";
      EXPECT_EQ(card.call(), 0);
      EXPECT_EQ(CallInt(SAVE_GAME_MANAGER::METHOD_GET_RESULT), 0) << "after the set";
    }
  }
}

TEST_F(SaveGameManager, TheLinkCreatesStepsAndDeletesTheManagerAndNothingQueuedIsLost) {
  SCOPED_SETTING user("VYN_PLATFORM_USER", "Ann");
  KSERV::SAVE_GAME_MANAGER_LINK& link = KSERV::SAVE_GAME_MANAGER_LINK::Instance();
  link.CreateManager();
  ASSERT_NE(SAVE_GAME_MANAGER::GetInstancePointer(), nullptr);
  SAVE_MONO_FILE& storage = SAVE_GAME_MANAGER::Instance()->GetStorage();
  storage.SetCurrentUser(VYN_STRING("p"));
  storage.NewGame(VYN_STRING("g"));
  storage.SaveCurrentGame();
  link.Step();
  link.DeleteManager();
  EXPECT_EQ(SAVE_GAME_MANAGER::GetInstancePointer(), nullptr);
  SAVE_MONO_FILE reader(SAVE_GAME_MANAGER::Instance());
  reader.SetCurrentUser(VYN_STRING("p"));
  EXPECT_EQ(reader.LoadGame(VYN_STRING("g")), 1);
}

}  // namespace
}  // namespace VYN
