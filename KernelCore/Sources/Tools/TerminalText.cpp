#include "KernelCore/Sources/Tools/TerminalText.h"

#include <cctype>

namespace VYN {

namespace {

// The start of every line after the first.
constexpr const char kIndent[] = "  ";

bool IsWordBreak(char c) { return c == ' ' || c == '\t' || c == '\n'; }

}  // namespace

const char* ArgumentLacks(const char* argument) {
  if (argument == nullptr || *argument == '\0') return "empty";
  for (const char* c = argument; *c != '\0'; ++c)
    if (std::isspace(static_cast<unsigned char>(*c)) == 0) return nullptr;
  return "blank";
}

TERMINAL_TEXT& TERMINAL_TEXT::Words(const std::string& text) {
  m_pieces.push_back({text, false});
  m_text += text;
  return *this;
}

TERMINAL_TEXT& TERMINAL_TEXT::Name(const std::string& name) {
  m_pieces.push_back({name, true});
  m_text += name;
  return *this;
}

TERMINAL_TEXT& TERMINAL_TEXT::Append(const TERMINAL_TEXT& other) {
  for (const PIECE& piece : other.m_pieces) {
    if (piece.name) {
      Name(piece.text);
    } else {
      Words(piece.text);
    }
  }
  return *this;
}

std::string TERMINAL_TEXT::Lines(size_t column) const {
  // The words, each kept whole: a name with the text glued to either side.
  std::vector<std::string> words;
  bool glued = false;  // the next piece's start joins the last word
  for (const PIECE& piece : m_pieces) {
    if (piece.name) {
      if (glued && !words.empty()) {
        words.back() += piece.text;
      } else {
        words.push_back(piece.text);
      }
      glued = true;
      continue;
    }
    size_t at = 0;
    while (at < piece.text.size()) {
      if (IsWordBreak(piece.text[at])) {
        glued = false;
        ++at;
        continue;
      }
      size_t end = at;
      while (end < piece.text.size() && !IsWordBreak(piece.text[end])) ++end;
      if (glued && !words.empty()) {
        words.back() += piece.text.substr(at, end - at);
      } else {
        words.push_back(piece.text.substr(at, end - at));
      }
      glued = true;
      at = end;
    }
  }
  // Laid out: the first line has the columns left after `column`.
  std::string out;
  std::string line;
  size_t room = column < TERMINAL_COLUMNS ? TERMINAL_COLUMNS - column : 1;
  bool first = true;
  for (const std::string& word : words) {
    if (first) {
      line = word;
      first = false;
    } else if (line.size() + 1 + word.size() <= room) {
      line += ' ';
      line += word;
    } else {
      out += line;
      out += '\n';
      line = kIndent + word;
      room = TERMINAL_COLUMNS;
    }
    // A word longer than a line: cut at the line's end.
    while (line.size() > room) {
      out += line.substr(0, room);
      out += '\n';
      line = kIndent + line.substr(room);
      room = TERMINAL_COLUMNS;
    }
  }
  return out + line;
}

}  // namespace VYN
