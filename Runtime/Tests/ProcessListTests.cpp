/*
 * Checks how PROCESS_LIST names, matches and ends processes, first on made-up folders and then on
 * the running system. The fixture's helpers write a process's entries into a temporary folder, a
 * list is built on that folder's path, and the queries are compared with what was written. The
 * last test forks a real child, waits until the list sees it, ends it by name and reaps it.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "KernelServ/Tests/ServTestSupport.h"
#include "Runtime/Sources/Application/ProcessList.h"

namespace VYN {
namespace {

// A folder laid out like /proc.
class FakeProc : public ::testing::Test {
 protected:
  void AddComm(int pid, const std::string& name) { m_dir.Write(std::to_string(pid) + "/comm", name + "\n"); }
  // The zero bytes are appended as one-character strings because a "\0" literal would add nothing.
  void AddCommandLine(int pid, const std::string& argument0) {
    m_dir.Write(std::to_string(pid) + "/cmdline", argument0 + std::string(1, '\0') + "--flag" + std::string(1, '\0'));
  }
  void AddExe(int pid, const std::string& target) {
    std::filesystem::create_directories(m_dir.File(std::to_string(pid)));
    std::filesystem::create_symlink(target, m_dir.File(std::to_string(pid) + "/exe"));
  }

  TEST::TEMP_DIR m_dir;
};

TEST_F(FakeProc, NamesComeFromTheExecutableTheFirstArgumentAndTheCommand) {
  AddExe(10, "/opt/games/Sombrevale.exe");
  AddCommandLine(11, "Z:\\games\\Sombrevale.exe");
  AddComm(12, "TessokAutoRun.e");
  m_dir.Write("self/comm", "Sombrevale.exe\n");  // not a process folder
  m_dir.Write("13/status", "");                  // a process without names
  PROCESS_LIST list(m_dir.Path().c_str());
  // Processes 10 to 13 count, 13 even without a name; "self" is not a number and is left out.
  EXPECT_EQ(list.List().size(), 4u);
  EXPECT_TRUE(list.IsRunning("sombrevale.EXE", true));  // 10 and 11, case ignored
  EXPECT_TRUE(list.IsRunning("TessokAutoRun.e", false));
  EXPECT_FALSE(list.IsRunning("TessokAutoRun.e", true));  // only one
  // Linux cuts a comm name to 15 characters, which is the length of "TessokAutoRun.e"; the full
  // name does not match the cut one.
  EXPECT_FALSE(list.IsRunning("TessokAutoRun.exe", false));
  EXPECT_FALSE(list.IsRunning("games", false));
  int32_t id = 0;
  EXPECT_TRUE(list.OpenByName("TessokAutoRun.e", &id));
  EXPECT_EQ(id, 12);
}

TEST_F(FakeProc, EachProcessCarriesItsExecutableAndItsUser) {
  AddExe(20, "/opt/games/Runtime (deleted)");
  m_dir.Write("20/status", "Name:\tRuntime\nUmask:\t0022\nUid:\t1001\t1001\t1001\t1001\n");
  AddExe(21, "/opt/games/Runtime");
  // The Uid line gives the real, effective, saved and file system ids in that order, so 1002 must
  // come from the first column.
  m_dir.Write("21/status", "Name:\tRuntime\nUid:\t1002\t0\t0\t0\n");
  AddComm(22, "Runtime");  // no status: nobody's
  PROCESS_LIST list(m_dir.Path().c_str());
  const std::vector<PROCESS_LIST::PROCESS> processes = list.List();
  ASSERT_EQ(processes.size(), 3u);
  // The last argument is the process id to leave out; no process here has id 1, so nothing is
  // excluded.
  const PROCESS_LIST::PROCESS* copy = PROCESS_LIST::FindCopy(processes, "/opt/games/Runtime", 1001, 1);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->id, 20);  // a replaced executable is still the same program
  EXPECT_EQ(PROCESS_LIST::FindCopy(processes, "/opt/games/Runtime", 1001, 20), nullptr);  // itself
  ASSERT_NE(PROCESS_LIST::FindCopy(processes, "/opt/games/Runtime", 1002, 1), nullptr);   // the real user id
  EXPECT_EQ(PROCESS_LIST::FindCopy(processes, "/opt/games/Runtime", 1003, 1), nullptr);
  EXPECT_EQ(PROCESS_LIST::FindCopy(processes, "/opt/other/Runtime", 1001, 1), nullptr);
  EXPECT_EQ(PROCESS_LIST::FindCopy(processes, "/opt/games/Runtime", PROCESS_LIST::UNKNOWN_USER, 1), nullptr);
}

TEST_F(FakeProc, AMissingFolderHasNoProcesses) {
  PROCESS_LIST list(m_dir.File("nothing-here").c_str());
  EXPECT_TRUE(list.List().empty());
  EXPECT_FALSE(list.IsRunning("anything", false));
  EXPECT_FALSE(list.Terminate("anything"));
}

TEST(ProcessList, TheSystemListHoldsThisProgram) {
  PROCESS_LIST list;
  // Relies on the test program being named RuntimeTests.
  EXPECT_TRUE(list.IsRunning("RuntimeTests", false));
  int32_t id = 0;
  ASSERT_TRUE(list.OpenByName("RuntimeTests", &id));
}

TEST(ProcessList, TerminateEndsAProcessByName) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child is known by its argument zero, "vyn-sleeper", not by "sleep". If the exec fails,
  // _exit keeps the child from running on into the remaining tests.
  if (child == 0) {
    ::execlp("sleep", "vyn-sleeper", "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  PROCESS_LIST list;
  // Wait until the child runs its program.
  for (int i = 0; i < 200 && !list.IsRunning("vyn-sleeper", false); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The wait above gives up after 200 rounds of 5 ms, about a second.
  ASSERT_TRUE(list.IsRunning("vyn-sleeper", false));
  EXPECT_TRUE(list.Terminate("vyn-sleeper"));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A sleep that ran out its 30 seconds would exit normally and fail here.
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

}  // namespace
}  // namespace VYN
