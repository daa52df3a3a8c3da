#include "Runtime/Sources/Application/ProcessList.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "Platform/Sources/App/Application.h"

namespace VYN {

namespace {

// The text after the last '/' or '\'.
std::string BaseName(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool IsProcessFolder(const char* name) {
  if (name == nullptr || *name == '\0') return false;
  for (const char* c = name; *c != '\0'; ++c)
    if (*c < '0' || *c > '9') return false;
  return true;
}

// The first bytes of a small file (at most size - 1), or "" when it cannot
// be read. A relative name is looked up in the folder (AT_FDCWD: the current
// one). The start-up reads a few hundred of them, from processes' folders.
std::string ReadSmallFileAt(int folder, const char* name, size_t size) {
  std::string text;
  if (folder < 0 && folder != AT_FDCWD) return text;
  const int file = ::openat(folder, name, O_RDONLY | O_CLOEXEC);
  if (file < 0) return text;
  text.resize(size);
  size_t read = 0;
  while (read + 1 < size) {
    const ssize_t got = ::read(file, text.data() + read, size - 1 - read);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    read += static_cast<size_t>(got);
  }
  ::close(file);
  text.resize(read);
  return text;
}

// A process that has ended but was not yet collected by its parent
// (state Z) no longer runs.
bool ProcessRuns(const std::string& root, int32_t id) {
  const std::string base = root + "/" + std::to_string(id);
  if (::access(base.c_str(), F_OK) != 0) return false;
  const std::string stat = ReadSmallFileAt(AT_FDCWD, (base + "/stat").c_str(), 512);
  const size_t close = stat.rfind(')');
  if (close != std::string::npos && close + 2 < stat.size()) return stat[close + 2] != 'Z';
  return true;
}

// The real user id of the "Uid:" line of a process's status.
uint32_t ReadUser(int folder) {
  const std::string status = ReadSmallFileAt(folder, "status", 4096);
  const size_t at = status.find("\nUid:");
  if (at == std::string::npos) return PROCESS_LIST::UNKNOWN_USER;
  char* end = nullptr;
  const char* digits = status.c_str() + at + 5;
  const unsigned long user = std::strtoul(digits, &end, 10);
  return end != digits && user < PROCESS_LIST::UNKNOWN_USER ? static_cast<uint32_t>(user)
                                                            : PROCESS_LIST::UNKNOWN_USER;
}

// True when the path names the file (the same device and inode).
bool IsFile(const std::string& path, const struct stat& file) {
  struct stat other {};
  return ::stat(path.c_str(), &other) == 0 && other.st_dev == file.st_dev && other.st_ino == file.st_ino;
}

}  // namespace

PROCESS_LIST::PROCESS_LIST(const char* procRoot) : m_root(procRoot != nullptr ? procRoot : "/proc") {}

std::vector<PROCESS_LIST::PROCESS> PROCESS_LIST::List() const {
  std::vector<PROCESS> processes;
  DIR* folder = ::opendir(m_root.c_str());
  if (folder == nullptr) return processes;
  while (const dirent* entry = ::readdir(folder)) {
    if (!IsProcessFolder(entry->d_name)) continue;
    // The process's files are named from its folder: one look-up of the
    // folder instead of one per file.
    const int base = ::openat(::dirfd(folder), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    PROCESS process{static_cast<int32_t>(std::strtol(entry->d_name, nullptr, 10)), {}, {}};

    char link[4096];
    const ssize_t length = base >= 0 ? ::readlinkat(base, "exe", link, sizeof(link) - 1) : -1;
    if (length > 0) {
      link[length] = '\0';
      std::string exe = link;
      // A replaced executable reads "path (deleted)".
      const std::string deleted = " (deleted)";
      if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
        exe.resize(exe.size() - deleted.size());
      process.names.push_back(BaseName(exe));
      process.executable = exe;
    }
    process.user = ReadUser(base);
    const std::string commandLine = ReadSmallFileAt(base, "cmdline", 4096);
    if (!commandLine.empty()) process.names.push_back(BaseName(std::string(commandLine.c_str())));
    std::string command = ReadSmallFileAt(base, "comm", 64);
    while (!command.empty() && (command.back() == '\n' || command.back() == '\0')) command.pop_back();
    if (!command.empty()) process.names.push_back(command);
    if (base >= 0) ::close(base);
    processes.push_back(std::move(process));
  }
  ::closedir(folder);
  return processes;
}

bool PROCESS_LIST::HasName(const PROCESS& process, const char* name) {
  if (name == nullptr || *name == '\0') return false;
  for (const std::string& candidate : process.names)
    if (::strcasecmp(candidate.c_str(), name) == 0) return true;
  return false;
}

const PROCESS_LIST::PROCESS* PROCESS_LIST::FindCopy(const std::vector<PROCESS>& processes, const char* executable,
                                                   uint32_t user, int32_t ownId) {
  if (executable == nullptr || *executable == '\0' || user == UNKNOWN_USER) return nullptr;
  // The executable itself is looked at once, when a path differs.
  struct stat file {};
  int known = -1;  // not yet; then 1 when it can be read, 0 when not
  for (const PROCESS& process : processes) {
    if (process.id == ownId || process.user != user || process.executable.empty()) continue;
    if (process.executable == executable) return &process;
    if (known < 0) known = ::stat(executable, &file) == 0 ? 1 : 0;
    if (known == 1 && IsFile(process.executable, file)) return &process;
  }
  return nullptr;
}

bool PROCESS_LIST::IsRunning(const char* name, bool counted) {
  if (!counted) return OpenByName(name, nullptr);
  int32_t count = 0;
  for (const PROCESS& process : List())
    if (HasName(process, name) && ++count >= 2) return true;
  return false;
}

bool PROCESS_LIST::OpenByName(const char* name, int32_t* processId) {
  for (const PROCESS& process : List()) {
    if (!HasName(process, name)) continue;
    if (processId != nullptr) *processId = process.id;
    return true;
  }
  return false;
}

bool PROCESS_LIST::Terminate(const char* name) {
  int32_t id = 0;
  if (!OpenByName(name, &id) || id <= 0) return false;
  if (::kill(id, SIGTERM) != 0) return errno == ESRCH;
  for (uint32_t waited = 0; waited < TERMINATE_WAIT_MS; waited += 10) {
    if (!ProcessRuns(m_root, id)) return true;
    PLATFORM::Sleep(10);
  }
  if (!ProcessRuns(m_root, id)) return true;
  return ::kill(id, SIGKILL) == 0 || errno == ESRCH;
}

}  // namespace VYN

VYN_COMPILATION_INFO("Runtime");
