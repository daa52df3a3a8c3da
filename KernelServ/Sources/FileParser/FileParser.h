#pragma once
// The file parser: runs every line of a command file through the command
// parser (the process-wide one, or a parser of its own while the kernel has
// none). Lines end at CR LF, CR or LF; a line of MAX_LINE_LENGTH characters or more
// is refused with a warning and skipped. The line after the last line break
// is run too, so a file that ends with a line break runs one last empty line
// (which logs the command parser's bare warning).

#include <cstdint>

namespace VYN {

class FILE_PARSER {
 public:
  static constexpr int32_t MAX_LINE_LENGTH = 255;

  // The file parser, created on first use.
  static FILE_PARSER* Instance();
  static void DeleteInstance();

  // 1 when the file was run, 0 when the path is null (with a bare warning)
  // or no file exists there.
  int32_t Run(const char* path);

 private:
  FILE_PARSER() = default;
};

}  // namespace VYN
