#include "Runtime/Sources/Application/ProcessList.h"

#include <dirent.h>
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

// The first bytes of a small file (at most size - 1), or "" when it cannot
// be read.
std::string ReadSmallFile(const std::string& path, size_t size) {
  std::string text;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return text;
  text.resize(size);
  const size_t read = std::fread(text.data(), 1, size - 1, file);
  std::fclose(file);
  text.resize(read);
  return text;
}

bool IsProcessFolder(const char* name) {
  if (name == nullptr || *name == '\0') return false;
  for (const char* c = name; *c != '\0'; ++c)
    if (*c < '0' || *c > '9') return false;
  return true;
}

// A process that has ended but was not yet collected by its parent
// (state Z) no longer runs.
bool ProcessRuns(const std::string& root, int32_t id) {
  const std::string base = root + "/" + std::to_string(id);
  if (::access(base.c_str(), F_OK) != 0) return false;
  const std::string stat = ReadSmallFile(base + "/stat", 512);
  const size_t close = stat.rfind(')');
  if (close != std::string::npos && close + 2 < stat.size()) return stat[close + 2] != 'Z';
  return true;
}

// The real user id of the "Uid:" line of a process's status.
uint32_t ReadUser(const std::string& base) {
  const std::string status = ReadSmallFile(base + "/status", 4096);
  const size_t at = status.find("\nUid:");
  if (at == std::string::npos) return PROCESS_LIST::UNKNOWN_USER;
  char* end = nullptr;
  const char* digits = status.c_str() + at + 5;
  const unsigned long user = std::strtoul(digits, &end, 10);
  return end != digits && user < PROCESS_LIST::UNKNOWN_USER ? static_cast<uint32_t>(user)
                                                            : PROCESS_LIST::UNKNOWN_USER;
}

// True when both paths name one file (the same device and inode).
bool SameFile(const std::string& first, const std::string& second) {
  struct stat a {}, b {};
  return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

}  // namespace

PROCESS_LIST::PROCESS_LIST(const char* procRoot) : m_root(procRoot != nullptr ? procRoot : "/proc") {}

std::vector<PROCESS_LIST::PROCESS> PROCESS_LIST::List() const {
  std::vector<PROCESS> processes;
  DIR* folder = ::opendir(m_root.c_str());
  if (folder == nullptr) return processes;
  while (const dirent* entry = ::readdir(folder)) {
    if (!IsProcessFolder(entry->d_name)) continue;
    const std::string base = m_root + "/" + entry->d_name;
    PROCESS process{static_cast<int32_t>(std::strtol(entry->d_name, nullptr, 10)), {}};

    char link[4096];
    const ssize_t length = ::readlink((base + "/exe").c_str(), link, sizeof(link) - 1);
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
    const std::string commandLine = ReadSmallFile(base + "/cmdline", 4096);
    if (!commandLine.empty()) process.names.push_back(BaseName(std::string(commandLine.c_str())));
    std::string command = ReadSmallFile(base + "/comm", 64);
    while (!command.empty() && (command.back() == '\n' || command.back() == '\0')) command.pop_back();
    if (!command.empty()) process.names.push_back(command);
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
  for (const PROCESS& process : processes) {
    if (process.id == ownId || process.user != user || process.executable.empty()) continue;
    if (process.executable == executable || SameFile(process.executable, executable)) return &process;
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
