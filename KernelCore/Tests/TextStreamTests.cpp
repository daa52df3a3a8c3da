/*
 * Checks how a text stream turns values into characters and reads lines back. The writing tests go
 * through the fixture, which runs a callback on a fresh stream and returns the bytes left in the
 * file. The reading tests put exact bytes in the file first, then open it. Line ends are the
 * recurring concern: strings are written with CR LF, while reading accepts several kinds of line
 * end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Vector.h"
#include "KernelCore/Sources/Stream/FileTextStream.h"
#include "KernelCore/Tests/FileTestSupport.h"

using VYN::KCORE::FILE_STREAM;
using VYN::KCORE::FILE_TEXT_STREAM;
namespace TEST = VYN::TEST;

namespace {

// Lets the C library give the expected text of values too long to spell out. Printing -1e300 with
// %f takes over 300 characters, which the 400 of the buffer can hold.
std::string Printed(double value) {
  char text[400];
  std::snprintf(text, sizeof text, "%f", value);
  return text;
}

class TextStreamTest : public ::testing::Test {
 protected:
  // The bytes a text stream leaves in its file after write.
  std::string Written(const std::function<void(FILE_TEXT_STREAM&)>& write) {
    {
      // The inner block ends the stream's life before the file is read, so everything it wrote has
      // reached the file by then.
      FILE_TEXT_STREAM stream(path.c_str(), FILE_STREAM::MODE_WRITE);
      EXPECT_TRUE(stream.IsValid());
      write(stream);
    }
    return TEST::ReadBytes(path);
  }

  TEST::SCRATCH_FOLDER folder;
  TEST::LOG_CAPTURE log;
  // Has to stay below folder: members are initialized in the order of their declaration, and this
  // one is built from it.
  std::string path = folder / "text.txt";
};

}  // namespace

TEST_F(TextStreamTest, ValuesAreWrittenAsText) {
  // PutString gives each line feed a CR and drops a CR of its own, so "x\r\ny\r" becomes "x\r\ny";
  // PutChar and the text inside PutLine keep a bare line feed. Numbers get no separator, so -1 and
  // 65535 run together as "-165535" unless a PutComment puts one between them.
  struct CASE {
    std::function<void(FILE_TEXT_STREAM&)> write;
    std::string bytes;
  } cases[] = {
      {[](FILE_TEXT_STREAM& s) { s.PutString("a\nb"); }, "a\r\nb"},
      {[](FILE_TEXT_STREAM& s) { s.PutString("x\r\ny\r"); }, "x\r\ny"},
      {[](FILE_TEXT_STREAM& s) { s.PutInt(-5); }, "-5"},
      {[](FILE_TEXT_STREAM& s) { s.PutFloat(1.5f); }, "1.500000"},
      {[](FILE_TEXT_STREAM& s) { s.PutDouble(-0.25); }, "-0.250000"},
      {[](FILE_TEXT_STREAM& s) { s.PutBool(true).PutBool(false); }, "truefalse"},
      {[](FILE_TEXT_STREAM& s) { s.PutShort(-1).PutUShort(65535); }, "-165535"},
      {[](FILE_TEXT_STREAM& s) { s.PutLong(-2147483647 - 1); }, "-2147483648"},
      {[](FILE_TEXT_STREAM& s) { s.PutULong(4294967295u).PutUInt(0); }, "42949672950"},
      {[](FILE_TEXT_STREAM& s) { s.PutUChar(0x41).PutChar('\n'); }, "A\n"},
      {[](FILE_TEXT_STREAM& s) { s.PutLine("a\nb"); }, "a\nb\r\n"},
      {[](FILE_TEXT_STREAM& s) { s.PutComment("label").PutInt(1).PutComment("\t").PutInt(2); }, "label1\t2"},
      {[](FILE_TEXT_STREAM& s) { s.PutComment(int32_t{-3}).PutComment(4u).PutComment(0.5f).PutComment("\n"); },
       "-34" + Printed(0.5) + "\r\n"},
      {[](FILE_TEXT_STREAM& s) { s.PutDouble(-1e300); }, Printed(-1e300)},  // 308 characters, none lost
  };
  for (const CASE& c : cases) EXPECT_EQ(Written(c.write), c.bytes);
}

// Shapes written to a text file keep their numbers apart (the writers'
// separators are written), so that the text reads back into the same values.
TEST_F(TextStreamTest, ShapesWrittenAsTextReadBack) {
  // Reads numbers until strtof makes no progress, which it shows by leaving end at the start.
  // Leading white space is skipped, so tabs and line ends both separate.
  auto numbers = [](const std::string& text) {
    std::vector<float> values;
    const char* at = text.c_str();
    for (char* end = nullptr;; at = end) {
      const float value = std::strtof(at, &end);
      if (end == at) break;
      values.push_back(value);
    }
    return values;
  };
  const VYN::VECTOR vector(1.5f, -2.25f, 3.0f);
  EXPECT_EQ(numbers(Written([&](FILE_TEXT_STREAM& s) { vector.Write(s); })),
            (std::vector<float>{1.5f, -2.25f, 3.0f}));

  VYN::MATRIX matrix;
  std::vector<float> reversed;
  // The values run from -7.5 to 7.5 in steps of 1. They are all distinct and exact in six
  // decimals, so any change of order shows.
  for (int k = 0; k < 16; ++k) matrix.Data()[k] = static_cast<float>(k) - 7.5f;
  // The matrix is written from its last element to its first, so the text begins with 7.5.
  for (int k = 15; k >= 0; --k) reversed.push_back(matrix.Data()[k]);
  const std::string text = Written([&](FILE_TEXT_STREAM& s) { matrix.Write(s); });
  EXPECT_EQ(numbers(text), reversed);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << "one line a row";
}

TEST_F(TextStreamTest, LongTextsAreConvertedWhole) {
  std::string text;
  // 10000 characters grow to 12000, so the converted text does not fit in the length of the
  // original.
  for (int i = 0; i < 2000; ++i) text += "line\n";
  std::string expected;
  for (int i = 0; i < 2000; ++i) expected += "line\r\n";
  EXPECT_EQ(Written([&](FILE_TEXT_STREAM& s) { s.PutString(text.c_str()); }), expected);
}

TEST_F(TextStreamTest, TypedReadsDoNothing) {
  // There are enough bytes for the first typed read to succeed, so unchanged variables and a
  // position of 0 mean that nothing was taken.
  ASSERT_TRUE(TEST::WriteBytes(path, "12345678"));
  FILE_TEXT_STREAM stream(path.c_str(), FILE_STREAM::MODE_READ);
  int32_t i = 9;
  double d = 9;
  char c = '9';
  bool b = true;
  stream.GetInt(i).GetDouble(d).GetChar(c).GetBool(b);
  EXPECT_EQ(i, 9);
  EXPECT_EQ(d, 9);
  EXPECT_EQ(c, '9');
  EXPECT_TRUE(b);
  EXPECT_EQ(stream.GetPos(), 0);
}

TEST_F(TextStreamTest, LinesReadAlikeWhateverTheirEnd) {
  // CR LF counts as one line end, and a zero byte ends a line too. A line end at the close of the
  // file adds no empty line after it. The string with the zero byte needs its length given, or it
  // would stop at "a".
  struct CASE {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\nb", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\rb\rc", {"a", "b", "c"}},         // CR only
      {"a\r\rb", {"a", "", "b"}},           // the second CR is a line end of its own
      {"a\r\n\r\nb", {"a", "", "b"}},
      {std::string("a\0b", 3), {"a", "b"}},
  };
  for (const CASE& c : cases) {
    ASSERT_TRUE(TEST::WriteBytes(path, c.bytes));
    FILE_TEXT_STREAM stream(path.c_str(), FILE_STREAM::MODE_READ);
    char line[10];
    for (const std::string& expected : c.lines) {
      stream.ReadLine(line, sizeof line);
      EXPECT_EQ(line, expected) << "in " << testing::PrintToString(c.bytes);
    }
    EXPECT_TRUE(stream.IsEndOfStream()) << testing::PrintToString(c.bytes);
  }
}

TEST_F(TextStreamTest, ALineLongerThanTheBufferContinuesOnTheNextRead) {
  ASSERT_TRUE(TEST::WriteBytes(path, "abcdefg\nh"));
  FILE_TEXT_STREAM stream(path.c_str(), FILE_STREAM::MODE_READ);
  // Four characters hold three of the text and the terminator, so "abcdefg" comes as "abc", "def"
  // and "g". The read that returns "g" also takes the line end, so the next one gives "h" and not
  // an empty line.
  char line[4];
  stream.ReadLine(line, sizeof line);
  EXPECT_STREQ(line, "abc");
  stream.ReadLine(line, sizeof line);
  EXPECT_STREQ(line, "def");
  stream.ReadLine(line, sizeof line);
  EXPECT_STREQ(line, "g");
  stream.ReadLine(line, sizeof line);
  EXPECT_STREQ(line, "h");
}
