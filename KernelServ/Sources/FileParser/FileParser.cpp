/*
 * Reads a command file byte by byte, gathers each line in a fixed buffer and hands it to the
 * command parser as soon as its end is found. The commands of one line have therefore run before
 * the next line is read. The outcome of a single line does not change what Run returns.
 */
#include "KernelServ/Sources/FileParser/FileParser.h"

#include "KernelCore/Sources/File/FilesManagerAbc.h"
#include "KernelCore/Sources/Stream/FileStream.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/CommandParser/CommandParser.h"

namespace VYN {

namespace {

FILE_PARSER* s_fileParser = nullptr;

// Hands one complete line to the command parser.
class LINE_RUNNER {
 public:
  explicit LINE_RUNNER(COMMAND_PARSER& parser) : m_parser(parser) {}

  void Add(char c) {
    // Characters beyond the buffer are dropped but still counted, so the warning can state the
    // line's real length. 255 characters fit; the 256th marks the line as too long.
    if (m_length < FILE_PARSER::MAX_LINE_LENGTH) {
      m_line[m_length] = c;
    } else {
      m_tooLong = true;
    }
    ++m_length;
  }

  void End() {
    if (m_tooLong) {
      m_line[FILE_PARSER::MAX_LINE_LENGTH] = '\0';
      LogWarning("Command file line of %d characters refused: %.64s...", m_length, m_line);
    } else {
      m_line[m_length] = '\0';
      m_parser.ExecuteLine(m_line);
    }
    // Reset in both cases, so that a refused line does not affect the next one.
    m_length = 0;
    m_tooLong = false;
  }

 private:
  COMMAND_PARSER& m_parser;
  char m_line[FILE_PARSER::MAX_LINE_LENGTH + 1] = {};
  int32_t m_length = 0;
  bool m_tooLong = false;
};

}  // namespace

FILE_PARSER* FILE_PARSER::Instance() {
  if (s_fileParser == nullptr) s_fileParser = new FILE_PARSER();
  return s_fileParser;
}

void FILE_PARSER::DeleteInstance() {
  delete s_fileParser;
  s_fileParser = nullptr;
}

int32_t FILE_PARSER::Run(const char* path) {
  if (path == nullptr) {
    LogBareWarning();
    return 0;
  }
  if (!FILES_MANAGER_ABC::IsFileExist(path)) return 0;

  KCORE::FILE_STREAM stream;
  if (!stream.Open(path, KCORE::FILE_STREAM::MODE_READ, KCORE::FILE_STREAM::WINDOW_SIZE, false, false)) return 0;

  COMMAND_PARSER* processParser = COMMAND_PARSER::Instance();
  COMMAND_PARSER ownParser;
  // The choice is made once per file, before its first command runs.
  LINE_RUNNER runner(processParser != nullptr ? *processParser : ownParser);

  // Read ahead by one byte so that a CR LF pair ends one line only, while a
  // lone CR or LF ends a line without swallowing the next character.
  char c = 0;
  bool pending = stream.ReadAvailable(&c, 1) == 1;
  while (pending) {
    if (c == '\r' || c == '\n') {
      const bool wasCr = c == '\r';
      runner.End();
      pending = stream.ReadAvailable(&c, 1) == 1;
      // The LF is skipped only right after a CR, so LF CR counts as two line ends.
      if (wasCr && pending && c == '\n') pending = stream.ReadAvailable(&c, 1) == 1;
      continue;
    }
    runner.Add(c);
    pending = stream.ReadAvailable(&c, 1) == 1;
  }
  runner.End();
  stream.Close();
  return 1;
}

}  // namespace VYN

VYN_COMPILATION_INFO("KernelServ");
