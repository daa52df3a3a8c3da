#pragma once
// A scratch working folder for tests of the real save-game manager: Enter
// makes a fresh folder under the test's temporary directory, works in it and
// names the platform user "Ann" (saves go to that user's files there); Leave
// gives back the user and the folder the test had and removes the scratch
// folder. Header only; gtest assertions report a folder that can't be used.
// SCRATCH_SAVE_GAME adds the real save-game manager on top: a new game
// "slot" of the user "player" begun in the scratch folder, the manager
// deleted again on leaving.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "KernelServ/Sources/SaveGame/SaveGameManager.h"

namespace VYN::TEST {

class SCRATCH_SAVE_FOLDER {
 public:
  // prefix names the folder, with the process id appended.
  void Enter(const std::string& prefix) {
    ASSERT_NE(::getcwd(m_previous, sizeof(m_previous)), nullptr);
    m_folder = ::testing::TempDir() + prefix + std::to_string(::getpid());
    std::filesystem::create_directories(m_folder);
    ASSERT_EQ(::chdir(m_folder.c_str()), 0);
    const char* user = std::getenv("VYN_PLATFORM_USER");
    m_hadUser = user != nullptr;
    if (m_hadUser) m_oldUser = user;
    ::setenv("VYN_PLATFORM_USER", "Ann", 1);
  }
  void Leave() {
    if (m_hadUser) {
      ::setenv("VYN_PLATFORM_USER", m_oldUser.c_str(), 1);
    } else {
      ::unsetenv("VYN_PLATFORM_USER");
    }
    EXPECT_EQ(::chdir(m_previous), 0);
    std::filesystem::remove_all(m_folder);
  }

 private:
  char m_previous[4096] = {};
  std::string m_folder;
  bool m_hadUser = false;
  std::string m_oldUser;
};

class SCRATCH_SAVE_GAME {
 public:
  // The manager of the begun game; call ASSERT_NO_FATAL_FAILURE on Enter.
  SAVE_GAME_MANAGER* Enter(const std::string& prefix) {
    m_folder.Enter(prefix);
    SAVE_GAME_MANAGER* manager = SAVE_GAME_MANAGER::Instance();
    manager->GetStorage().SetCurrentUser(VYN_STRING("player"));
    EXPECT_EQ(manager->GetStorage().NewGame(VYN_STRING("slot")), 1);
    return manager;
  }
  void Leave() {
    SAVE_GAME_MANAGER::DeleteInstance();
    m_folder.Leave();
  }

 private:
  SCRATCH_SAVE_FOLDER m_folder;
};

}  // namespace VYN::TEST
