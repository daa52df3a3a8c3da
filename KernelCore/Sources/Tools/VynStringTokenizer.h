#pragma once
// Splits texts into engine-string tokens, kept in order in a growable array:
// at a separator (empty pieces between adjacent separators are dropped), or
// against a pattern whose "*" wildcards stand for the tokens
// ("x=*;y=*" takes "1" and "2" out of "x=1;y=2").

#include <cstdint>

#include "KernelCore/Sources/Tools/VynStringVector.h"

namespace VYN {

class VYN_STRING_TOKENIZER {
 public:
  VYN_STRING_TOKENIZER() = default;
  VYN_STRING_TOKENIZER(const VYN_STRING_TOKENIZER& other) = default;
  VYN_STRING_TOKENIZER& operator=(const VYN_STRING_TOKENIZER& other) = default;

  // Replaces the tokens by the non-empty pieces of text between the
  // separators; answers their number. An empty separator is refused (0).
  int32_t Tokenize(const VYN_STRING& text, const VYN_STRING& separator);
  // Replaces the tokens by the pieces of text that stand for the wildcards
  // of the pattern; answers their number, or 0 when a literal part of the
  // pattern is missing from the text (the tokens gathered up to there stay).
  // A literal part longer than one character is searched without its
  // leading and trailing blanks; when trailing blanks were dropped, the
  // part's whole length is consumed from the hit on.
  int32_t TokenizePattern(const VYN_STRING& text, const VYN_STRING& pattern);
  // Appends "tok%i:%s\n" for every token.
  void Dump(VYN_STRING& out) const;

  int32_t GetTokenCount() const { return static_cast<int32_t>(m_tokens.size()); }
  // The token at i (the index must be below the count).
  const VYN_STRING& GetToken(int32_t i) const { return m_tokens[static_cast<size_t>(i)]; }
  const VYN_STRING& operator[](int32_t i) const { return GetToken(i); }
  const VynStringVector& GetTokens() const { return m_tokens; }
  void Clear() { m_tokens.clear(); }

 private:
  VynStringVector m_tokens;
};

}  // namespace VYN
