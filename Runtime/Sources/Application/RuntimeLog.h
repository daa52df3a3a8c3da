#pragma once
// The program's log file: every logged text (messages, warnings and the
// failure reports, call stacks included) as one line each, written line by
// line so that a crash loses nothing written before it.
//
// The sink is registered at the start, before the file's place is known (it
// lies in the user's profile folder, which depends on the ini settings):
// what is logged until Open is held in memory (at most HELD_LINES lines) and
// written first. It stays registered to the process's end, so that what is
// logged during shutdown reaches the file too. Main thread only, as logging
// is.
//
// The file is this program's alone: it is held (KCORE::HostOpenHeldFile)
// from its open to the process's end, and emptied only once held. Another
// program of the game started on the same profile folder finds it held and
// writes a log of its own beside it (Runtime-2.log, then -3 ...), never into
// the other's. A write that fails (a full disk) ends the file there, with
// whole lines only, and the terminal says so once.

#include <cstdint>
#include <string>
#include <vector>

#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::RUN {

class RUNTIME_LOG final : public KRN::I_OUTPUT {
 public:
  static constexpr const char* FILE_NAME = "Runtime.log";
  static constexpr size_t HELD_LINES = 10000;
  // The names tried beside FILE_NAME while other programs hold it:
  // Runtime-2.log up to Runtime-<LAST_NUMBER>.log.
  static constexpr int32_t LAST_NUMBER = 9;

  // The one sink, registered (with the failure recorder) on the first call.
  static RUNTIME_LOG* Start();
  // The sink, or null before Start.
  static RUNTIME_LOG* GetInstance();

  // Opens the log file of the path (FILE_NAME in its folder), or the first
  // of its other names that no other program holds, and writes the lines
  // held so far. It is opened as the file layer opens files: without
  // waiting, and only as a regular file. False, with a warning, when none
  // can be opened (or is no regular file: a named pipe, a device): the lines
  // are then dropped and the terminal is the only output.
  bool Open(const std::string& path);
  bool IsOpen() const { return m_file >= 0; }
  // The file written: the path given, or one of its other names.
  const std::string& GetPath() const { return m_path; }
  // The path given to Open, when another program held it.
  const std::string& GetHeldByOther() const { return m_heldByOther; }

  void Output(const char* text, int32_t level) override;

 private:
  RUNTIME_LOG() = default;
  static void RecordFailure(const char* text);
  // Writes the line; a failure closes the file and says so once.
  void Write(const char* text);

  int m_file = -1;
  std::string m_path;
  std::string m_heldByOther;
  std::vector<std::string> m_held;
  bool m_dropping = false;
  // A write failed: the file ends there.
  bool m_cut = false;
};

}  // namespace VYN::RUN
