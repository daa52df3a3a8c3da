#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelCore/Sources/Tools/VynStringTokenizer.h"

using VYN::VYN_STRING;
using VYN::VYN_STRING_TOKENIZER;

namespace {

std::vector<std::string> Tokens(const VYN_STRING_TOKENIZER& tokenizer) {
  std::vector<std::string> tokens;
  for (int32_t i = 0; i < tokenizer.GetTokenCount(); ++i) tokens.emplace_back(tokenizer.GetToken(i).GetBuffer());
  return tokens;
}

using LIST = std::vector<std::string>;

}  // namespace

TEST(StringTokenizer, TokenizeDropsEmptyPieces) {
  struct {
    const char* text;
    const char* separator;
    LIST tokens;
  } const table[] = {
      {"a;;b;", ";", {"a", "b"}},
      {";a", ";", {"a"}},
      {"abc", ";", {"abc"}},
      {"", ";", {}},
      {";;;", ";", {}},
      {"one::two:three::", "::", {"one", "two:three"}},
      {"a b  c", " ", {"a", "b", "c"}},
  };
  for (const auto& row : table) {
    VYN_STRING_TOKENIZER tokenizer;
    EXPECT_EQ(tokenizer.Tokenize(row.text, row.separator), static_cast<int32_t>(row.tokens.size())) << row.text;
    EXPECT_EQ(Tokens(tokenizer), row.tokens) << row.text;
  }
}

TEST(StringTokenizer, EmptySeparatorIsRefused) {
  VYN_STRING_TOKENIZER tokenizer;
  tokenizer.Tokenize("a;b", ";");
  EXPECT_EQ(tokenizer.Tokenize("abc", ""), 0);
  EXPECT_EQ(tokenizer.GetTokenCount(), 0);
}

TEST(StringTokenizer, PatternTakesTheWildcards) {
  struct {
    const char* text;
    const char* pattern;
    int32_t count;
    LIST tokens;
  } const table[] = {
      {"x=1;y=2", "x=*;y=*", 2, {"1", "2"}},
      {"x=1;y=2", "z=*", 0, {}},
      // A missing later part answers 0 but keeps what was gathered.
      {"x=1;y=2", "x=*;q=*", 0, {}},
      {"x=1;y=2", "x=*;y=*;z=*", 0, {"1"}},
      {"[12]", "[*]", 1, {"12"}},
      {"abc", "", 0, {}},
      {"name: joe", "name:*", 1, {" joe"}},
      {"12-34", "*-*", 2, {"12", "34"}},
  };
  for (const auto& row : table) {
    VYN_STRING_TOKENIZER tokenizer;
    EXPECT_EQ(tokenizer.TokenizePattern(row.text, row.pattern), row.count) << row.text << " / " << row.pattern;
    EXPECT_EQ(Tokens(tokenizer), row.tokens) << row.text << " / " << row.pattern;
  }
}

TEST(StringTokenizer, PatternTrimmingRule) {
  // A part longer than one character is searched without its blanks. When
  // blanks were trimmed from its end, its whole length is consumed from the
  // hit on, so the text's own blank after "a =" goes with it...
  VYN_STRING_TOKENIZER tokenizer;
  EXPECT_EQ(tokenizer.TokenizePattern("a = 5", "a = *"), 1);
  EXPECT_EQ(Tokens(tokenizer), LIST{"5"});
  // ...and so would a character that stands there instead.
  EXPECT_EQ(tokenizer.TokenizePattern("a =5", "a = *"), 0);
  EXPECT_EQ(tokenizer.GetTokenCount(), 0);
  // Leading blanks only: the trimmed length is consumed, and the text's
  // blanks before the hit stay in the previous token.
  EXPECT_EQ(tokenizer.TokenizePattern("a  b c", "*  b*"), 2);
  EXPECT_EQ(Tokens(tokenizer), (LIST{"a  ", " c"}));
  // A one-character part is never trimmed.
  EXPECT_EQ(tokenizer.TokenizePattern("1 2", "* *"), 2);
  EXPECT_EQ(Tokens(tokenizer), (LIST{"1", "2"}));
}

TEST(StringTokenizer, DumpAndCopies) {
  VYN_STRING_TOKENIZER tokenizer;
  tokenizer.Tokenize("a,b", ",");
  VYN_STRING out("head\n");
  tokenizer.Dump(out);
  EXPECT_STREQ(out.GetBuffer(), "head\ntok0:a\ntok1:b\n");

  VYN_STRING_TOKENIZER copy(tokenizer);
  tokenizer.Tokenize("z", ",");
  EXPECT_EQ(Tokens(copy), (LIST{"a", "b"}));
  copy = tokenizer;
  EXPECT_EQ(Tokens(copy), LIST{"z"});
}
