#pragma once
// Helpers of the file-layer tests: a scratch folder removed afterwards, raw
// file bytes read and written without the engine's file layer, and a log
// sink that keeps what the engine reports (failure reports go to the log
// while it is installed, so they return instead of asking).

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/Os.h"
#include "TestKit/Sources/TerminalLines.h"

namespace VYN::TEST {

class SCRATCH_FOLDER {
 public:
  SCRATCH_FOLDER() {
    char pattern[] = "/tmp/vyn-files-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    m_path = made ? made : "";
  }
  ~SCRATCH_FOLDER() {
    if (m_path.empty()) return;
    ::nftw(
        m_path.c_str(),
        [](const char* path, const struct stat*, int, struct FTW*) {
          ::chmod(path, 0700);
          return ::remove(path);
        },
        16, FTW_DEPTH | FTW_PHYS);
  }
  SCRATCH_FOLDER(const SCRATCH_FOLDER&) = delete;
  SCRATCH_FOLDER& operator=(const SCRATCH_FOLDER&) = delete;

  const std::string& Path() const { return m_path; }
  // The folder's path joined with a relative name.
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

inline bool WriteBytes(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  return ok;
}

inline std::string ReadBytes(const std::string& path) {
  std::string out;
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return out;
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return out;
}

inline bool Exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

inline long long SizeOf(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

inline bool MakeFolder(const std::string& path) { return ::mkdir(path.c_str(), 0755) == 0; }

// Keeps every text sent to the log while it lives.
class LOG_CAPTURE : public KRN::I_OUTPUT {
 public:
  LOG_CAPTURE() : m_wasActive(OS::IsLogOutputActive()) {
    RegisterOutput(this);
    OS::SetLogOutputActive(true);
  }
  ~LOG_CAPTURE() {
    OS::SetLogOutputActive(m_wasActive);
    UnregisterOutput(this);
  }
  LOG_CAPTURE(const LOG_CAPTURE&) = delete;
  LOG_CAPTURE& operator=(const LOG_CAPTURE&) = delete;

  void Output(const char* text, int32_t level) override { m_lines.push_back({text ? text : "", level}); }

  // Number of texts that contain part, as they are or laid out for the
  // terminal each on one line again (JoinedTerminalLines).
  int Count(const std::string& part) const {
    int n = 0;
    for (const LINE& line : m_lines)
      if (line.text.find(part) != std::string::npos || JoinedTerminalLines(line.text).find(part) != std::string::npos)
        ++n;
    return n;
  }
  int Warnings() const { return CountLevel(1); }
  // Failure reports carry the call stack.
  int Failures() const { return Count("Call-stack :"); }
  void Clear() { m_lines.clear(); }
  size_t Size() const { return m_lines.size(); }
  // The lines of the texts wider than the terminal (WideTerminalLines).
  std::vector<std::string> WideLines() const {
    std::vector<std::string> wide;
    for (const LINE& line : m_lines)
      for (const std::string& text : WideTerminalLines(line.text)) wide.push_back(text);
    return wide;
  }
  // The messages (level 0) received, each followed by a line end.
  std::string Messages() const {
    std::string text;
    for (const LINE& line : m_lines)
      if (line.level == 0) text += line.text + "\n";
    return text;
  }

 private:
  struct LINE {
    std::string text;
    int32_t level;
  };
  int CountLevel(int32_t level) const {
    int n = 0;
    for (const LINE& line : m_lines)
      if (line.level == level) ++n;
    return n;
  }

  std::vector<LINE> m_lines;
  bool m_wasActive;
};

}  // namespace VYN::TEST
