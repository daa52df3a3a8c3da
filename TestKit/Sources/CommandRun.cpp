/*
 * Starts a child process whose output comes back through a pipe, and blocks until that output ends
 * and the child has been collected. Arguments and environment are built as string lists first and
 * then viewed as the null-terminated pointer arrays that execve takes. The callbacks run on the
 * calling thread, between reads, so a slow one delays the reading.
 */
#include "TestKit/Sources/CommandRun.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "TestKit/Sources/TerminalLines.h"

extern char** environ;

namespace VYN::TEST {

bool COMMAND_RESULT::Says(const std::string& text) const {
  return output.find(text) != std::string::npos || JoinedTerminalLines(output).find(text) != std::string::npos;
}

namespace {

// An entry without '=' comes back whole, which lets a bare "NAME" setting match the variable it
// removes.
std::string VariableName(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// The environment of the program: the test's, less GTEST_ settings and the
// variables the settings name, then the settings that give a value.
std::vector<std::string> CommandEnvironment(const std::vector<std::string>& settings) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string name = VariableName(*entry);
    bool dropped = name.rfind("GTEST_", 0) == 0;
    for (const std::string& setting : settings) dropped = dropped || VariableName(setting) == name;
    if (!dropped) entries.emplace_back(*entry);
  }
  // GTEST_ names are not filtered here, so a caller can still pass such a variable on purpose.
  for (const std::string& setting : settings)
    if (setting.find('=') != std::string::npos) entries.push_back(setting);
  return entries;
}

// The pointers lead into the strings themselves, so the list must stay alive and unchanged until
// execve has used them.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

COMMAND_RESULT RunCommand(const std::vector<std::string>& arguments, const std::string& folder,
                          const std::vector<std::string>& settings,
                          const std::function<void(const std::string& line)>& onLine,
                          const std::function<void(int processId)>& onStarted) {
  COMMAND_RESULT result;
  if (arguments.empty()) return result;
  // Everything the child needs is made before the fork: after it, the child
  // only calls what is safe in a copy of a process that runs threads.
  std::vector<std::string> argumentTexts = arguments;
  std::vector<std::string> environment = CommandEnvironment(settings);
  std::vector<char*> argv = Pointers(argumentTexts);
  std::vector<char*> envp = Pointers(environment);
  int ends[2];
  // Close-on-exec keeps the pipe's own descriptors out of the new program; the copies that dup2
  // makes as 1 and 2 do not inherit the flag and stay open.
  if (::pipe2(ends, O_CLOEXEC) != 0) return result;
  const pid_t child = ::fork();
  if (child == 0) {
    const int input = ::open("/dev/null", O_RDONLY);
    if (input >= 0) ::dup2(input, 0);
    ::dup2(ends[1], 1);
    ::dup2(ends[1], 2);
    // _exit skips the exit handlers and stream buffers copied from the test process. Status 126
    // means the folder could not be entered, 127 that the program could not be executed.
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(ends[1]);
  if (child < 0) {
    ::close(ends[0]);
    return result;
  }
  if (onStarted) onStarted(static_cast<int>(child));
  std::string line;
  char buffer[4096];
  for (;;) {
    const ssize_t count = ::read(ends[0], buffer, sizeof(buffer));
    if (count < 0 && errno == EINTR) continue;
    // A count of 0 comes once every holder of the write end has closed it. That includes processes
    // the program started itself, and it is why the parent closes its own copy first.
    if (count <= 0) break;
    result.output.append(buffer, static_cast<size_t>(count));
    for (ssize_t i = 0; i < count; ++i) {
      if (buffer[i] != '\n') {
        line += buffer[i];
        continue;
      }
      if (onLine) onLine(line);
      line.clear();
    }
  }
  // Passes on a last line that did not end with a newline.
  if (!line.empty() && onLine) onLine(line);
  ::close(ends[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A program ended by signal 9 gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
  return result;
}

}  // namespace VYN::TEST
