#pragma once
// A message for a terminal of TERMINAL_COLUMNS columns: the words of its
// text are laid out line by line, each line after the first indented by two
// blanks, a line broken only at a blank between words. A name (a path, a
// value as it was given) is one word whatever it holds, blanks included:
// where it does not fit after the words before it, it begins the next line;
// only a name longer than a line is cut, at the line's end. Text glued to a
// name (no blank between, as "NAME:" or "(NAME)") goes with it.
//
// Text() gives the message on one line, as written; Lines(column) gives it
// laid out, its first line starting at that column (after what is printed
// before it on that line, such as "Runtime: " or a warning's prefix), with
// no line end after the last line. Joining each line end and the two blanks
// after it with one blank gives Text() again, but where a name was cut.

#include <cstddef>
#include <string>
#include <vector>

namespace VYN {

constexpr size_t TERMINAL_COLUMNS = 80;

// What an argument given on a command line lacks, as a refusal says it:
// "empty", "blank" (white space only), or null when it holds text.
const char* ArgumentLacks(const char* argument);

class TERMINAL_TEXT {
 public:
  TERMINAL_TEXT() = default;
  explicit TERMINAL_TEXT(const std::string& words) { Words(words); }

  // Text broken at its blanks.
  TERMINAL_TEXT& Words(const std::string& text);
  // A name kept whole on a line.
  TERMINAL_TEXT& Name(const std::string& name);
  // The other message's pieces after this one's, as they were given.
  TERMINAL_TEXT& Append(const TERMINAL_TEXT& other);

  bool IsEmpty() const { return m_text.empty(); }
  const std::string& Text() const { return m_text; }
  std::string Lines(size_t column = 0) const;

 private:
  struct PIECE {
    std::string text;
    bool name;
  };
  std::vector<PIECE> m_pieces;
  std::string m_text;
};

}  // namespace VYN
