/*
 * Cuts strings into tokens and keeps them in m_tokens, which each run empties before filling it
 * again. TokenizePattern lets a second tokenizer split the pattern at its wildcards, then walks
 * the text through those literal parts in order. What lies before a hit becomes a token.
 */
#include "KernelCore/Sources/Tools/VynStringTokenizer.h"

#include "KernelCore/Sources/Tools/Log.h"

namespace VYN {

int32_t VYN_STRING_TOKENIZER::Tokenize(const VYN_STRING& text, const VYN_STRING& separator) {
  m_tokens.clear();
  if (separator.IsEmpty()) {
    LogWarning("VYN_STRING_TOKENIZER::Tokenize: empty separator");
    return 0;
  }
  const int32_t length = text.GetSize();
  int32_t position = 0;
  while (position < length) {
    const int32_t hit = text.Find(separator, position);
    const int32_t end = hit < 0 ? length : hit;
    if (end > position) m_tokens.push_back(text.ExtractMid(position, end - position));
    if (hit < 0) break;
    // Skips the whole separator, so "a,,b" gives an empty piece at position 2, which the length
    // test above drops.
    position = hit + separator.GetSize();
  }
  return GetTokenCount();
}

int32_t VYN_STRING_TOKENIZER::TokenizePattern(const VYN_STRING& text, const VYN_STRING& pattern) {
  VYN_STRING_TOKENIZER parts;
  parts.Tokenize(pattern, "*");
  m_tokens.clear();
  if (parts.GetTokenCount() == 0) return 0;

  VYN_STRING rest(text);
  for (const VYN_STRING& part : parts.m_tokens) {
    VYN_STRING literal(part);
    bool trailingTrimmed = false;
    if (literal.GetSize() > 1) {
      literal.TrimLeft();
      trailingTrimmed = literal.TrimRight() > 0;
    }
    const int32_t hit = rest.Find(literal);
    if (hit < 0) return 0;
    // With "x=*;y=*" on "x=1;y=2", "x=" hits at 0 and adds nothing; ";y=" then hits at 1 in
    // "1;y=2" and yields "1".
    if (hit > 0) m_tokens.push_back(rest.ExtractLeft(hit));
    int32_t consumed = hit + (trailingTrimmed ? part.GetSize() : literal.GetSize());
    // A part ", " found at the end of "a," would consume 1 + 2 = 3 of 2 characters.
    if (consumed > rest.GetSize()) consumed = rest.GetSize();
    rest = rest.EraseLeft(consumed);
  }
  if (!rest.IsEmpty()) m_tokens.push_back(rest);
  return GetTokenCount();
}

void VYN_STRING_TOKENIZER::Dump(VYN_STRING& out) const {
  for (int32_t i = 0; i < GetTokenCount(); ++i) {
    // Appended piece by piece, so tokens of any length are dumped whole.
    out += VYN_STRING().Format("tok%i:", i);
    out += m_tokens[static_cast<size_t>(i)];
    out += '\n';
  }
}

}  // namespace VYN
