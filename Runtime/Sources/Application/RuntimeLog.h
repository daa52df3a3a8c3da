#pragma once
// The program's log file: every logged text (messages, warnings and the
// failure reports, call stacks included) as one line each, flushed line by
// line so that a crash loses nothing written before it.
//
// The sink is registered at the start, before the file's place is known (it
// lies in the user's profile folder, which depends on the ini settings):
// what is logged until Open is held in memory (at most HELD_LINES lines) and
// written first. It stays registered to the process's end, so that what is
// logged during shutdown reaches the file too. Main thread only, as logging
// is.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::RUN {

class RUNTIME_LOG final : public KRN::I_OUTPUT {
 public:
  static constexpr const char* FILE_NAME = "Runtime.log";
  static constexpr size_t HELD_LINES = 10000;

  // The one sink, registered (with the failure recorder) on the first call.
  static RUNTIME_LOG* Start();
  // The sink, or null before Start.
  static RUNTIME_LOG* GetInstance();

  // Creates (or empties) the file and writes the lines held so far. It is
  // opened as the file layer opens files (KCORE::OpenHostFile): without
  // waiting, and only as a regular file. False, with a warning, when the
  // file cannot be created or is no regular file (a named pipe, a device):
  // the lines are then dropped and the terminal is the only output.
  bool Open(const std::string& path);
  bool IsOpen() const { return m_file != nullptr; }
  const std::string& GetPath() const { return m_path; }

  void Output(const char* text, int32_t level) override;

 private:
  RUNTIME_LOG() = default;
  static void RecordFailure(const char* text);
  void Write(const char* text);

  std::FILE* m_file = nullptr;
  std::string m_path;
  std::vector<std::string> m_held;
  bool m_dropping = false;
};

}  // namespace VYN::RUN
