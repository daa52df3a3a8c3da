#pragma once
// Running the whole application in a test.
//
// Start-up and shutdown change process-wide state for good (the class
// descriptors are released at exit), so every run happens in a child
// process: a death test whose statement runs the application over the
// recording fakes of the test kit and checks what it recorded. The child
// prints each failed check on its standard error and exits with 0 when all
// passed, so the test reads EXPECT_APP(...), or, for a table of runs,
// TEST::EachCaseApart, which runs them side by side.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "KernelServ/Sources/GenericDisplay/DisplayContext.h"
#include "KernelServ/Sources/KernelObject/Kernel.h"
#include "KernelServ/Tests/ServTestSupport.h"
#include "Platform/Sources/App/Window.h"
#include "Runtime/Sources/Application/RuntimeApp.h"
#include "TestKit/Sources/EachCaseApart.h"
#include "TestKit/Sources/ShellFakes.h"

namespace VYN::TEST {

// Checks made in the child; the verdict is its exit code.
class CHILD_CHECKS {
 public:
  void Expect(bool condition, const std::string& what) {
    if (condition) return;
    ++m_failures;
    std::fprintf(stderr, "CHECK FAILED: %s\n", what.c_str());
  }
  template <typename T, typename U>
  void Equal(const T& actual, const U& expected, const std::string& what) {
    if (actual == expected) return;
    std::ostringstream text;
    text << what << ": got " << Show(actual) << ", expected " << Show(expected);
    Expect(false, text.str());
  }
  [[noreturn]] void Finish() {
    // The child ends without destructors: its folders go now.
    TEMP_DIR::RemoveAllLive();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(m_failures == 0 ? 0 : 1);
  }

 private:
  template <typename T>
  static std::string Show(const T& value) {
    std::ostringstream text;
    text << value;
    return text.str();
  }
  static std::string Show(const std::vector<std::string>& values) {
    std::string text = "{";
    for (size_t i = 0; i < values.size(); ++i) text += (i > 0 ? ", \"" : "\"") + values[i] + "\"";
    return text + "}";
  }

  int m_failures = 0;
};

// One run of the application in a fresh folder that becomes the current
// directory, with an empty process list, over the recording fakes, as the
// program runs it.
class APP_RUN {
 public:
  APP_RUN() {
    InstallShellFakes();
    m_proc = m_dir.File("proc");
    std::filesystem::create_directories(m_proc);
    std::filesystem::current_path(m_dir.Path());
    KERNEL::SetCommandFileDirectory(m_dir.Path().c_str());
    // The log file and the profile folders go into the run's folder.
    ::setenv("XDG_DOCUMENTS_DIR", m_dir.File("Documents").c_str(), 1);
  }

  TEMP_DIR& Dir() { return m_dir; }
  // A process of the fake process list with its short command name, run by
  // this test's user.
  void AddProcess(int pid, const std::string& command) {
    m_dir.Write("proc/" + std::to_string(pid) + "/comm", command + "\n");
    SetProcessUser(pid, ::getuid());
  }
  // A process of this test's user whose first argument names its program.
  void AddProcessCommandLine(int pid, const std::string& argument0) {
    m_dir.Write("proc/" + std::to_string(pid) + "/cmdline", argument0 + std::string(1, '\0'));
    SetProcessUser(pid, ::getuid());
  }
  // A process of the user that runs the executable (its "exe" link).
  void AddProcessRunning(int pid, const std::string& executable, uid_t user) {
    std::filesystem::create_directories(m_dir.File("proc/" + std::to_string(pid)));
    std::filesystem::create_symlink(executable, m_dir.File("proc/" + std::to_string(pid) + "/exe"));
    SetProcessUser(pid, user);
  }
  void SetProcessUser(int pid, uid_t user) {
    const std::string id = std::to_string(user);
    m_dir.Write("proc/" + std::to_string(pid) + "/status",
                "Name:\tprocess\nUmask:\t0022\nUid:\t" + id + "\t" + id + "\t" + id + "\t" + id + "\n");
  }

  // Closes the display window at the end of the given frame (a module of
  // priority 5000 counts the frames).
  void CloseAtFrame(int32_t frame, std::function<void(int32_t)> each = nullptr) {
    RECORDING_MODULE::Register(5000, "script", false, [frame, each](int32_t n) {
      if (each) each(n);
      if (n == frame) {
        KSERV::DISPLAY_CONTEXT* context = KSERV::GetDisplayContext();
        if (context != nullptr) context->GetDisplayWindow()->Close();
      }
    });
  }

  // Runs the application with the arguments after the program name.
  int Run(const std::vector<std::string>& arguments = {}) {
    m_arguments.clear();
    m_arguments.push_back("Runtime");
    for (const std::string& a : arguments) m_arguments.push_back(a);
    std::vector<const char*> argv;
    for (const std::string& a : m_arguments) argv.push_back(a.c_str());
    m_app = new RUN::RUNTIME_APP();
    m_app->SetProcessRoot(m_proc.c_str());
    m_app->SetSingleInstance(m_singleInstance);
    return m_app->Start(static_cast<int>(argv.size()), argv.data());
  }

  RUN::RUNTIME_APP& App() { return *m_app; }
  // The run is the program's (its single-instance test made, the default)
  // or another program's application object (a benchmark's).
  void SetSingleInstance(bool on) { m_singleInstance = on; }
  LOG_CAPTURE& Log() { return m_log; }

 private:
  TEMP_DIR m_dir;
  std::string m_proc;
  LOG_CAPTURE m_log;
  std::vector<std::string> m_arguments;
  RUN::RUNTIME_APP* m_app = nullptr;
  bool m_singleInstance = true;
};

// The events from the first one equal to `from` (included) to the first one
// equal to `to` (excluded) after it; to the end when `to` is empty.
inline std::vector<std::string> EventsBetween(const std::string& from, const std::string& to) {
  const auto& events = SHELL_RECORDER::Events();
  std::vector<std::string> span;
  bool inside = false;
  for (const std::string& e : events) {
    if (!inside && e == from) inside = true;
    else if (inside && !to.empty() && e == to) break;
    if (inside) span.push_back(e);
  }
  return span;
}

inline int32_t CountOf(const std::string& event) {
  int32_t n = 0;
  for (const std::string& e : SHELL_RECORDER::Events())
    if (e == event) ++n;
  return n;
}

}  // namespace VYN::TEST

// Runs the statement in a child process; it must end with checks.Finish().
#define EXPECT_APP(statement) ::VYN::TEST::EachCaseApart({CASE_APART(statement)})
