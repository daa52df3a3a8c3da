// SAVE_GAME_MANAGER called from assembled byte code (group 60): the text a
// script hands it is read only when its words are sound, and a text result
// lands whole wherever the script's storage lies.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "KernelCom/Sources/ComBasis/ScriptWords.h"
#include "KernelServ/Sources/SaveGame/SaveGameManager.h"
#include "KernelServ/Tests/ServTestSupport.h"
#include "VM/Tests/MachineTestSupport.h"

namespace VYN {
namespace {

std::string SaveWordCode(uint32_t value) { return "    59.38 i32 " + std::to_string(static_cast<int32_t>(value)) + "\n"; }
std::string SaveStaticByte(int32_t b) { return "    59.47 i16 0\n    59.9 i32 " + std::to_string(b) + "\n"; }
std::string SaveTextWords(const void* buffer, int32_t length, int32_t capacity) {
  return SaveWordCode(P32<const void>(buffer).Raw()) + SaveWordCode(static_cast<uint32_t>(length)) +
         SaveWordCode(static_cast<uint32_t>(capacity));
}

class SaveGameFromScripts : public TEST::VM_MACHINE_TEST {
 protected:
  void SetUp() override {
    VM_MACHINE_TEST::SetUp();
    TEST::InitClassesOnce();
    ASSERT_NE(::getcwd(m_previous, sizeof(m_previous)), nullptr);
    ASSERT_EQ(::chdir(m_folder.Path().c_str()), 0);
    const char* documents = ::getenv("XDG_DOCUMENTS_DIR");
    m_hadDocuments = documents != nullptr;
    if (m_hadDocuments) m_documents = documents;
    ::setenv("XDG_DOCUMENTS_DIR", m_folder.File("docs").c_str(), 1);
    ::unsetenv("VYN_PLATFORM_USER");
  }
  void TearDown() override {
    SAVE_GAME_MANAGER::DeleteInstance();
    if (m_hadDocuments)
      ::setenv("XDG_DOCUMENTS_DIR", m_documents.c_str(), 1);
    else
      ::unsetenv("XDG_DOCUMENTS_DIR");
    ASSERT_EQ(::chdir(m_previous), 0);
    VM_MACHINE_TEST::TearDown();
  }
  // Calls method n of the manager (a singleton: the reference word is not
  // read) with the argument code of n bytes and the result at byte at.
  void Run(int32_t method, const std::string& arguments, int32_t bytes, int32_t at) {
    const std::string code = SaveWordCode(16) + SaveStaticByte(at) + arguments + "    60.0 i32 " +
                             std::to_string(SAVE_GAME_MANAGER::CLASS_ID) + " i32 " + std::to_string(method) +
                             " i32 " + std::to_string(bytes) + "\n";
    Boot("boot 0\nclass 0 Saves\n  statics 64\n  method 0 entry\n" + code +
         "    59.11\n    59.12\n    59.38 i32 100\n    57.0\n    4.7\n");
    Passes(1);
  }

  TEST::TEMP_DIR m_folder;
  char m_previous[4096] = {};
  bool m_hadDocuments = false;
  std::string m_documents;
};

// A new game's name from a text in the engine's own memory: a length far
// beyond its buffer reads nothing past it, and bytes before a terminator
// inside the buffer are not taken either; the game is named by the empty
// text, warned. The script's own text names it.
TEST_F(SaveGameFromScripts, ANewGamesNameIsReadOnlyFromTheScriptsText) {
  char* unended = new char[16];
  std::memset(unended, 'x', 16);
  char* stopped = new char[8];
  std::memcpy(stopped, "abc\0def", 8);
  struct CASE {
    const char* name;
    std::string text;
    const char* logged;
    bool warned;
  };
  const CASE cases[] = {
      {"a length of 0x7FFFFFF0 over 16 bytes", SaveTextWords(unended, 0x7FFFFFF0, 0x7FFFFFF1), "EM_NewGame()", true},
      {"a terminator inside the engine's buffer", SaveTextWords(stopped, 7, 8), "EM_NewGame()", true},
      {"the script's text", TEST::TerminatedTextValueCode("Chapter1"), "EM_NewGame(Chapter1)", false},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    m_log.Clear();
    Run(SAVE_GAME_MANAGER::METHOD_NEW_GAME, c.text, 12, 4);
    EXPECT_FALSE(VM::SCHEDULER::IsBreaked());
    EXPECT_EQ(Static(0, 1), 1);
    EXPECT_TRUE(m_log.Contains(c.logged));
    EXPECT_FALSE(m_log.Contains("abc"));
    EXPECT_EQ(m_log.Contains("is not a text of the scripts"), c.warned);
    VM::SCHEDULER::KillAllThreads();
    TEST::FreeMachineStores();
  }
  delete[] unended;
  delete[] stopped;
}

// The current user's name into a text slot at an odd address of the
// script's static data: constructed there whole, and the thread's to
// release.
TEST_F(SaveGameFromScripts, ATextResultLandsAtAnOddAddress) {
  SAVE_GAME_MANAGER::Instance()->GetStorage().SetCurrentUser(VYN_STRING("player"));
  Run(SAVE_GAME_MANAGER::METHOD_GET_CURRENT_USER, "", 0, 17);
  EXPECT_FALSE(VM::SCHEDULER::IsBreaked());
  STRING_SLOT slot;
  slot.Load(VM::CLASS_VM::GetClass(0)->GetStatics()->m_staticData + 17);
  EXPECT_STREQ(slot.Get().GetBuffer(), "player");
  VM::SCHEDULER::KillAllThreads();
  SAVE_GAME_MANAGER::Instance()->GetStorage().WaitQueue();
  TEST::FreeMachineStores();
}

}  // namespace
}  // namespace VYN
