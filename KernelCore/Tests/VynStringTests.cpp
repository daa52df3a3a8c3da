/*
 * Checks VYN_STRING through its public calls: storage and capacity, editing, searching,
 * conversion, formatting, stream form and moves, then a vector of such strings and the memory
 * pools behind them. Where many inputs share one check, a local table holds the inputs with their
 * expected results, and a loop runs the rows and prints the row's text or label on failure. The
 * tests share no fixture, but the pools are common to the whole process, so the pool tests either
 * compare with a figure taken just before or first create the strings whose pools they look for.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "KernelCore/Sources/Memory/MemPoolHeader.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelCore/Sources/Tools/VynStringUnicode.h"
#include "KernelCore/Sources/Tools/VynStringVector.h"

using VYN::MEM_POOL_HEADER;
using VYN::VYN_STRING;
using VYN::VYN_STRING_UNICODE;
using VYN::KCORE::MEM_STREAM;

namespace {

// The length is passed explicitly, so zero bytes inside the stream data are kept instead of ending
// the string.
std::string Bytes(MEM_STREAM& s) {
  return std::string(reinterpret_cast<char*>(s.GetBuffer()), static_cast<size_t>(s.GetSize()));
}

}  // namespace

TEST(VynString, DefaultHasNoBufferAndReadsEmpty) {
  VYN_STRING s;
  EXPECT_EQ(s.GetRawBuffer(), nullptr);
  EXPECT_EQ(s.GetSize(), 0);
  EXPECT_EQ(s.GetCapacity(), 0);
  EXPECT_STREQ(s.GetBuffer(), "");
  EXPECT_TRUE(s.IsValid());
  EXPECT_TRUE(VYN_STRING::EMPTY_STRING.IsEmpty());
  // Addresses are compared, not contents: the optional argument must not make the call return a
  // different object.
  EXPECT_EQ(&VYN::EmptyVynString(), &VYN::EmptyVynString(&s));
  EXPECT_TRUE(VYN::EmptyVynString().IsEmpty());
  // Empty texts take no storage.
  EXPECT_EQ(VYN_STRING("").GetRawBuffer(), nullptr);
  EXPECT_EQ(VYN_STRING(static_cast<const char*>(nullptr)).GetRawBuffer(), nullptr);
  // The count is an upper limit. The terminator comes first here, so asking for 4 characters still
  // yields an empty string without a buffer.
  EXPECT_EQ(VYN_STRING("", 4).GetRawBuffer(), nullptr);
  EXPECT_EQ(VYN_STRING(VYN_STRING()).GetRawBuffer(), nullptr);
}

// Capacity counts the terminator. Building from a text asks for the exact need, so 7 characters
// take 8 bytes; copying, filling, assigning and appending ask for a quarter more. Needs up to 512
// are rounded up to a power-of-two class, larger ones are used as they are.
TEST(VynString, CapacityRules) {
  const std::string seven = "abcdefg";
  const std::string six00(600, 'x');
  struct Case {
    const char* what;
    VYN_STRING value;
    int32_t capacity;
    int32_t length;
  };
  VYN_STRING assigned7;
  assigned7 = seven.c_str();
  VYN_STRING appended = seven.c_str();
  appended += 'h';
  VYN_STRING assigned600;
  assigned600 = six00.c_str();
  VYN_STRING reserved10("0123456789");  // class 16
  // Reserving below the length cuts the text to 3 characters but does not move it to a smaller
  // buffer: the capacity stays 16.
  reserved10.Reserve(3);
  VYN_STRING grown("ab");
  grown.Grow(100);
  const VYN_STRING source7(seven.c_str());
  const Case cases[] = {
      {"text of 7", VYN_STRING(seven.c_str()), 8, 7},
      {"text of 8", VYN_STRING("abcdefgh"), 16, 8},
      {"copy of 7", VYN_STRING(source7), 16, 7},
      {"fill of 10 ((11*5)/4 = 13)", VYN_STRING('z', 10), 16, 10},
      {"text of 600 (exact)", VYN_STRING(six00.c_str()), 601, 600},
      {"first 5 of a text", VYN_STRING("abcdefghij", 5), 8, 5},
      {"reserve 64", VYN_STRING(VYN_STRING::Reserved, 64), 64, 0},
      {"reserve 513", VYN_STRING(VYN_STRING::Reserved, 513), 513, 0},
  };
  // The rows are taken by reference because a copied string gets the capacity of the copy rule: a
  // copied "text of 7" would report 16 instead of 8.
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.GetCapacity(), c.capacity) << c.what;
    EXPECT_EQ(c.value.GetSize(), c.length) << c.what;
    EXPECT_TRUE(c.value.IsValid()) << c.what;
  }
  // 7 characters and the terminator need 8, and (8 * 5) / 4 = 10 goes to class 16, although the
  // same text given to the constructor fits class 8.
  EXPECT_EQ(assigned7.GetCapacity(), 16);
  EXPECT_EQ(appended.GetCapacity(), 16);
  EXPECT_STREQ(appended.GetBuffer(), "abcdefgh");
  // (601 * 5) / 4 = 751, which is above 512 and so is not rounded to a class.
  EXPECT_EQ(assigned600.GetCapacity(), 751);
  EXPECT_EQ(reserved10.GetCapacity(), 16);
  EXPECT_STREQ(reserved10.GetBuffer(), "012");
  EXPECT_EQ(reserved10.GetSize(), 3);
  // A quarter more than 100 is 125, which goes to class 128.
  EXPECT_EQ(grown.GetCapacity(), 128);
  EXPECT_STREQ(grown.GetBuffer(), "ab");
}

TEST(VynString, ResizeAndClear) {
  VYN_STRING s("abcde");
  // A zero fill character only makes room: the length stays 5, while the capacity must hold 20
  // characters and the terminator.
  s.Resize(20, 0);
  EXPECT_EQ(s.GetSize(), 5);
  EXPECT_GE(s.GetCapacity(), 21);
  // With a real fill character the length does change: 15 dashes follow the 5 letters.
  s.Resize(20, '-');
  EXPECT_STREQ(s.GetBuffer(), "abcde---------------");
  s.Resize(2, '-');
  EXPECT_STREQ(s.GetBuffer(), "ab");
  // Passing true empties the text but keeps the buffer for reuse; the plain call further down also
  // gives the buffer back.
  s.Clear(true);
  EXPECT_NE(s.GetRawBuffer(), nullptr);
  EXPECT_STREQ(s.GetBuffer(), "");
  s.Clear();
  EXPECT_EQ(s.GetRawBuffer(), nullptr);
  EXPECT_EQ(s.GetCapacity(), 0);
}

TEST(VynString, DirectWritesThenLength) {
  VYN_STRING s(VYN_STRING::Reserved, 32);
  std::strcpy(s.GetWritableBuffer(), "hello");
  // Writing through the raw buffer does not touch the stored length, so it has to be recomputed
  // from the terminator before the size is read.
  s.UpdateLength();
  EXPECT_EQ(s.GetSize(), 5);
  s.SetLength(2);
  EXPECT_STREQ(s.GetBuffer(), "he");
  // 32 characters need 33 places with the terminator, one more than the capacity. The old length
  // and text stay as they were.
  s.SetLength(32);  // does not fit: refused
  EXPECT_EQ(s.GetSize(), 2);
  EXPECT_TRUE(s.IsValid());
}

TEST(VynString, AppendAndConcatenate) {
  VYN_STRING s;
  s += "ab";
  s += VYN_STRING("cd");
  s += 'e';
  s += '\0';  // appends nothing
  s += static_cast<const char*>(nullptr);
  s += VYN_STRING();
  EXPECT_STREQ(s.GetBuffer(), "abcde");
  // Numbers are appended as decimal text, with no separator: 12, 1.5, 0.25 and true run together
  // into 121.50.25true.
  s += 12;
  s += 1.5f;
  s += 0.25;
  s += true;
  EXPECT_STREQ(s.GetBuffer(), "abcde121.50.25true");
  EXPECT_STREQ((VYN_STRING("x") + VYN_STRING("y") + 'z').GetBuffer(), "xyz");
}

TEST(VynString, JoinedTextsOfEveryLengthKeepEveryByte) {
  // Each side from 1 byte to past the lengths copied without a call, each
  // byte distinct, so that a copy that drops, repeats or overlaps bytes
  // shows.
  std::string letters;
  // 80 consecutive characters from '!' (33) to 'p' (112), so none occurs twice.
  for (int32_t i = 0; i < 80; ++i) letters += static_cast<char>('!' + i);
  for (int32_t left = 1; left <= 40; ++left) {
    for (int32_t right = 1; right <= 40; ++right) {
      const std::string a = letters.substr(0, static_cast<size_t>(left));
      // The right side starts at index 40 and the left side ends at 39 at the latest, so the two
      // never share a character and a byte from the wrong side is noticed.
      const std::string b = letters.substr(40, static_cast<size_t>(right));
      const VYN_STRING joined = VYN_STRING(a.c_str()) + VYN_STRING(b.c_str());
      ASSERT_EQ(joined.GetSize(), left + right);
      ASSERT_EQ(std::string(joined.GetBuffer()), a + b) << left << " " << right;
      // Strictly greater, because the terminator needs a place beyond the last character.
      ASSERT_GT(joined.GetCapacity(), joined.GetSize());
      ASSERT_TRUE(joined.IsValid());
    }
  }
}

TEST(VynString, SelfReferencesSurviveBufferReplacement) {
  VYN_STRING s("abcdef");  // capacity 8: appending itself needs a new buffer
  s += s;
  EXPECT_STREQ(s.GetBuffer(), "abcdefabcdef");
  // The argument points into the string's own buffer, at the second "abcdef". Those 6 characters
  // must be read before the old buffer is released, giving 18 in all.
  s += s.GetBuffer() + 6;
  EXPECT_STREQ(s.GetBuffer(), "abcdefabcdefabcdef");
  // Assigns the tail of the string to itself: source and destination may overlap, and the 6
  // characters from offset 12 must survive.
  s = s.GetBuffer() + 12;
  EXPECT_STREQ(s.GetBuffer(), "abcdef");
  VYN_STRING& self = s;
  s = self;
  s = s.GetBuffer();
  EXPECT_STREQ(s.GetBuffer(), "abcdef");
  VYN_STRING dir, name("x\\y");
  // The same object is the path and the output for the name, so the path must not be overwritten
  // before both parts have been taken from it.
  name.SplitPath(dir, name);
  EXPECT_STREQ(dir.GetBuffer(), "x");
  EXPECT_STREQ(name.GetBuffer(), "y");
}

TEST(VynString, Comparisons) {
  const VYN_STRING empty, abc("abc"), abd("abd"), upper("ABC"), ab("ab"), high("\xE9");
  EXPECT_TRUE(empty == VYN_STRING());
  EXPECT_TRUE(empty == "");
  // A null text compares as an empty one.
  EXPECT_TRUE(empty == static_cast<const char*>(nullptr));
  EXPECT_TRUE(abc == "abc");
  EXPECT_FALSE(abc == "abcd");
  EXPECT_TRUE(abc != abd);
  EXPECT_TRUE(abc.EqualsNoCase(upper));
  EXPECT_FALSE(abc.EqualsNoCase(ab));
  EXPECT_TRUE(upper.EqualsNoCaseText("aBc"));
  EXPECT_TRUE(empty.EqualsNoCaseText(""));
  EXPECT_FALSE(empty.EqualsNoCaseText("a"));

  EXPECT_TRUE(empty < abc);
  EXPECT_FALSE(empty < empty);
  EXPECT_TRUE(empty <= empty);
  EXPECT_FALSE(abc < empty);
  // A string that is a prefix of another sorts before it.
  EXPECT_TRUE(ab < abc);
  EXPECT_TRUE(abc < abd);
  EXPECT_TRUE(abc < "abd");
  EXPECT_TRUE(abc <= "abc");
  EXPECT_TRUE(abd > abc);
  EXPECT_TRUE(abc >= "abc");
  EXPECT_FALSE(empty > empty);
  EXPECT_TRUE(empty >= empty);
  // Bytes compare unsigned: 0xE9 sorts after 'a'.
  EXPECT_TRUE(abc < high);
}

// A miss gives -1. The start index is a lower bound for the reverse searches too: "bc" in "abcabc"
// is found at 4 from start 4, but not from 5. An empty pattern matches at the start index going
// forward and at the last character going backward, except in an empty string. Count includes
// overlapping hits, so "aa" occurs twice in "aaa", at 0 and at 1.
TEST(VynString, SearchTable) {
  struct Case {
    const char* text;
    const char* op;
    const char* pattern;
    int32_t start;
    int32_t expected;
  } cases[] = {
      {"abcabc", "Find", "bc", 0, 1},
      {"abcabc", "Find", "bc", 2, 4},
      {"abcabc", "Find", "x", 0, -1},
      {"abcdef", "Find", "", 4, 4},
      {"", "Find", "", 0, -1},
      {"abc", "Find", "c", 3, -1},
      {"abcabc", "FindChar", "c", 3, 5},
      {"", "FindChar", "c", 0, -1},
      {"abcabc", "ReverseFind", "bc", 0, 4},
      {"abcabc", "ReverseFind", "bc", 4, 4},
      {"abcabc", "ReverseFind", "bc", 5, -1},
      {"abc", "ReverseFind", "", 0, 2},
      {"abc", "ReverseFind", "abc", 3, -1},
      {"", "ReverseFind", "a", 0, -1},
      {"aaa", "ReverseFind", "aa", 0, 1},  // the last occurrence, even overlapping
      {"a\\b\\c", "ReverseFind", "\\", 0, 3},
      {"abcabc", "ReverseFindChar", "a", 0, 3},
      {"abcabc", "ReverseFindChar", "a", 4, -1},
      {"", "ReverseFindChar", "a", 0, -1},
      {"aaa", "Count", "aa", 0, 2},
      {"abab", "Count", "ab", 1, 1},
      {"abc", "Count", "", 0, 0},
      {"banana", "CountChar", "a", 0, 3},
      {"banana", "CountChar", "a", 2, 2},
  };
  for (const Case& c : cases) {
    VYN_STRING s(c.text);
    std::string op = c.op;
    int32_t got = 0;
    // The character operations use only the first character of the pattern. An operation name that
    // matches no branch ends up in CountChar, so a new row needs a name from this chain or a new
    // branch.
    if (op == "Find") got = s.Find(c.pattern, c.start);
    else if (op == "FindChar") got = s.FindChar(c.pattern[0], c.start);
    else if (op == "ReverseFind") got = s.ReverseFind(c.pattern, c.start);
    else if (op == "ReverseFindChar") got = s.ReverseFindChar(c.pattern[0], c.start);
    else if (op == "Count") got = s.Count(c.pattern, c.start);
    else got = s.CountChar(c.pattern[0], c.start);
    EXPECT_EQ(got, c.expected) << op << "(" << c.pattern << ", " << c.start << ") on \"" << c.text << "\"";
  }
}

TEST(VynString, SubStrings) {
  const VYN_STRING s("abcdefgh");
  EXPECT_STREQ(s.ExtractMid(2, 3).GetBuffer(), "cde");
  // Extracting nothing still gives a string with a buffer, unlike one constructed from an empty
  // text.
  EXPECT_NE(s.ExtractMid(2, 0).GetRawBuffer(), nullptr);
  EXPECT_STREQ(s.ExtractLeft(3).GetBuffer(), "abc");
  EXPECT_STREQ(s.ExtractRight(3).GetBuffer(), "fgh");
  EXPECT_STREQ(s.ExtractFrom(6).GetBuffer(), "gh");
  EXPECT_STREQ(s.EraseMid(2, 3).GetBuffer(), "abfgh");
  EXPECT_STREQ(s.EraseLeft(3).GetBuffer(), "defgh");
  EXPECT_STREQ(s.EraseRight(3).GetBuffer(), "abcde");
  EXPECT_STREQ(s.EraseFrom(6).GetBuffer(), "abcdef");
  // The extract and erase calls return new strings; the source is unchanged after all of them.
  EXPECT_STREQ(s.GetBuffer(), "abcdefgh");
  // Out-of-range requests are cut to the string.
  EXPECT_STREQ(s.ExtractMid(6, 50).GetBuffer(), "gh");
  EXPECT_STREQ(s.EraseMid(6, 50).GetBuffer(), "abcdef");

  struct Split {
    const char* path;
    const char* directory;
    const char* name;
    bool result;
  } splits[] = {
      {"dir\\sub\\file.txt", "dir\\sub", "file.txt", true},
      {"file.txt", "", "file.txt", false},
      {"dir\\", "dir", "", true},
  };
  // The cut is at the last backslash, which goes into neither part. Without a backslash the result
  // is false, the whole text becomes the name and the directory is emptied.
  for (const Split& c : splits) {
    // Both outputs start with old text, so a part that should be empty but is not written shows
    // up.
    VYN_STRING directory("old"), name("old");
    EXPECT_EQ(VYN_STRING(c.path).SplitPath(directory, name), c.result) << c.path;
    EXPECT_STREQ(directory.GetBuffer(), c.directory) << c.path;
    EXPECT_STREQ(name.GetBuffer(), c.name) << c.path;
  }
}

// Replacement runs from left to right without overlap, unlike Count: in "aaa" the first "aa"
// becomes "b" and the remaining "a" is left, giving "ba" and a count of 1. An empty search text
// replaces nothing.
TEST(VynString, ReplaceTable) {
  struct Case {
    const char* text;
    const char* from;
    const char* to;
    const char* result;
    int32_t count;
  } cases[] = {
      {"abab", "ab", "x", "xx", 2},
      {"aaa", "aa", "b", "ba", 1},
      {"abc", "", "x", "abc", 0},
      {"", "a", "x", "", 0},
      {"abc", "z", "x", "abc", 0},
      {"a.b.c", ".", "\\\\", "a\\\\b\\\\c", 2},
      {"xyx", "x", "", "y", 2},
  };
  for (const Case& c : cases) {
    VYN_STRING s(c.text);
    EXPECT_EQ(s.Replace(c.from, c.to), c.count) << c.text;
    EXPECT_STREQ(s.GetBuffer(), c.result) << c.text;
    EXPECT_TRUE(s.IsValid()) << c.text;
  }
  VYN_STRING gone("aaaa");
  EXPECT_EQ(gone.Replace("a", ""), 4);
  EXPECT_EQ(gone.GetRawBuffer(), nullptr);  // an empty result releases the buffer
}

TEST(VynString, CaseTrimAndOrder) {
  VYN_STRING s("Hello World \xC9");
  // Only ASCII letters change case; the byte 0xC9 passes through both conversions unchanged.
  EXPECT_STREQ(s.GetUpper().GetBuffer(), "HELLO WORLD \xC9");
  EXPECT_STREQ(s.GetLower().GetBuffer(), "hello world \xC9");
  EXPECT_STREQ(s.GetBuffer(), "Hello World \xC9");
  VYN_STRING r("abc");
  r.Reverse();
  EXPECT_STREQ(r.GetBuffer(), "cba");
  VYN_STRING empty;
  empty.ToUpper();
  empty.Reverse();
  EXPECT_EQ(empty.TrimLeft(), 0);

  VYN_STRING t(" \t\r\n--text--\n ");
  EXPECT_EQ(t.TrimLeft(), 4);
  // The given character is trimmed in addition to blanks, in one pass: the space, the line feed
  // and two dashes make 4.
  EXPECT_EQ(t.TrimRight('-'), 4);
  EXPECT_STREQ(t.GetBuffer(), "--text");
  EXPECT_EQ(t.TrimLeft('-'), 2);
  EXPECT_STREQ(t.GetBuffer(), "text");
  VYN_STRING blank("   ");
  EXPECT_EQ(blank.TrimRight(), 3);
  EXPECT_TRUE(blank.IsEmpty());
}

// Leading blanks and a sign are accepted and parsing stops at the first character that does not
// fit, so "  -17xyz" gives -17. Without digits the result is 0, and a value that is too large is
// held at INT32_MAX, for ToLong as well.
TEST(VynString, Conversions) {
  struct IntCase {
    const char* text;
    int32_t value;
  } ints[] = {{"42", 42}, {"  -17xyz", -17}, {"+5", 5}, {"abc", 0}, {"", 0}, {"99999999999", INT32_MAX}};
  for (const IntCase& c : ints) {
    EXPECT_EQ(VYN_STRING(c.text).ToInt(), c.value) << c.text;
    EXPECT_EQ(VYN_STRING(c.text).ToLong(), c.value) << c.text;
  }
  EXPECT_FLOAT_EQ(VYN_STRING(" 2.5e1x").ToFloat(), 25.0f);
  EXPECT_FLOAT_EQ(VYN_STRING("x").ToFloat(), 0.0f);

  struct BoolCase {
    const char* text;
    bool value;
  } bools[] = {{" TRUE\r\n", true}, {"true", true}, {"1", false}, {"yes", false}, {"", false}, {"truex", false}};
  // Surrounding blanks and letter case are ignored, but the word must be exactly "true"; "1" and
  // "yes" count as false.
  for (const BoolCase& c : bools) EXPECT_EQ(VYN_STRING(c.text).ToBool(), c.value) << c.text;

  EXPECT_STREQ(VYN_STRING(-12).GetBuffer(), "-12");
  EXPECT_STREQ(VYN_STRING(0.5f).GetBuffer(), "0.5");
  EXPECT_STREQ(VYN_STRING(1e20).GetBuffer(), "1e+20");
  EXPECT_STREQ(VYN_STRING(false).GetBuffer(), "false");
  EXPECT_STREQ(VYN_STRING().FromBool(true).GetBuffer(), "true");
}

TEST(VynString, FormatTable) {
  struct Case {
    const char* what;
    VYN_STRING value;
    const char* expected;
  };
  // Times are in milliseconds: 61500 is 1 minute, 1 second and 500, and the seconds get two digits
  // only after a minute part. Sizes are cut, not rounded: 1048575 / 1024 is 1023.999 and prints as
  // 1023.99. The printf row gives 2.2 because 2.25 is an exact tie, which rounds to the even
  // digit.
  const Case cases[] = {
      {"time 0", VYN_STRING().FormatTime(0), "0m"},
      {"time 250", VYN_STRING().FormatTime(250), "0s250"},
      {"time 2000", VYN_STRING().FormatTime(2000), "2s"},
      {"time 2500", VYN_STRING().FormatTime(2500), "2s500"},
      {"time 120000", VYN_STRING().FormatTime(120000), "2m"},
      {"time 61500", VYN_STRING().FormatTime(61500), "1m01s500"},
      {"time 65000", VYN_STRING().FormatTime(65000), "1m05s"},
      {"size -1", VYN_STRING().FormatSize(-1), "error : negative file size"},
      {"size 0", VYN_STRING().FormatSize(0), "0 bytes"},
      {"size 1023", VYN_STRING().FormatSize(1023), "1023 bytes"},
      {"size 1536", VYN_STRING().FormatSize(1536), "1.50 Kb"},
      {"size 1048575", VYN_STRING().FormatSize(1048575), "1023.99 Kb"},
      {"size 1048576", VYN_STRING().FormatSize(1048576), "1.00 Mb"},
      {"size 1572864", VYN_STRING().FormatSize(1572864), "1.50 Mb"},
      {"printf", VYN_STRING().Format("%s-%03d-%.1f", "id", 7, 2.25), "id-007-2.2"},
  };
  for (const Case& c : cases) EXPECT_STREQ(c.value.GetBuffer(), c.expected) << c.what;

  // Format copies by the assignment rule: 5 characters need (6*5)/4 = 7.
  VYN_STRING small;
  small.Format("%d", 12345);
  EXPECT_EQ(small.GetCapacity(), 8);
}

TEST(VynString, FormatOfLongTextsIsNeverCutOrOverrun) {
  const std::string big(30000, 'q');
  VYN_STRING s;
  s.Format("<%s>", big.c_str());
  // Fatal on failure, because the character reads below rely on this length.
  ASSERT_EQ(s.GetSize(), 30002);
  EXPECT_EQ(s.GetChar(0), '<');
  EXPECT_EQ(s.GetChar(30001), '>');
  EXPECT_TRUE(s.IsValid());
  // Formatting from the string's own text.
  VYN_STRING t("abc");
  // Both arguments point to the buffer that the result will replace, so the text has to be
  // formatted completely before the string is changed.
  t.Format("%s%s", t.GetBuffer(), t.GetBuffer());
  EXPECT_STREQ(t.GetBuffer(), "abcabc");
}

TEST(VynString, StreamForm) {
  MEM_STREAM stream;
  VYN_STRING("abc").Write(stream);
  VYN_STRING().Write(stream);
  // Each string is a 4-byte length, low byte first, followed by its characters without a
  // terminator: 4 + 3 bytes for "abc" and 4 for the empty string make 11.
  EXPECT_EQ(Bytes(stream), std::string("\x03\0\0\0abc\0\0\0\0", 11));

  // The stream stands at its end after writing, so it is switched to reading and rewound before
  // the first Read.
  stream.SetModeRead();
  stream.Rewind();
  VYN_STRING a("old"), b("old");
  EXPECT_TRUE(a.Read(stream));
  EXPECT_TRUE(b.Read(stream));
  EXPECT_TRUE(a == "abc");
  EXPECT_TRUE(a.IsValid());
  EXPECT_TRUE(b.IsEmpty());
  // Both reads together must consume exactly what was written, with no byte left over.
  EXPECT_TRUE(stream.IsEndOfStream());
}

// A length is accepted only if that many bytes really follow. 0x7FFFFFFF is the sharpest case,
// since adding one for the terminator would overflow an int32_t. A refused read also drops the
// previous text and leaves a valid empty string.
TEST(VynString, ReadRefusesCorruptLengths) {
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"negative length", std::string("\xFF\xFF\xFF\xFFxyz", 7)},
      {"length beyond the data", std::string("\x05\0\0\0abc", 7)},
      {"huge length", std::string("\xFF\xFF\xFF\x7F", 4)},
      {"truncated length", std::string("\x01\0", 2)},
      {"nothing", std::string()},
  };
  for (const Case& c : cases) {
    MEM_STREAM stream(const_cast<char*>(c.bytes.data()), static_cast<int32_t>(c.bytes.size()));
    VYN_STRING s("previous");
    EXPECT_FALSE(s.Read(stream)) << c.what;
    EXPECT_TRUE(s.IsEmpty()) << c.what;
    EXPECT_TRUE(s.IsValid()) << c.what;
  }
}

TEST(VynString, BuffersComeFromPoolsAndReturnToThem) {
  // Must come before the free memory is noted: creating the class later would change the total and
  // spoil the comparison.
  VYN_STRING warm("x");  // make sure the 8-byte class exists
  const int32_t before = VYN_STRING::GetPoolFreeMemory();
  EXPECT_GT(VYN_STRING::GetPoolMemory(), 0);
  {
    VYN_STRING s("1234567");  // class 8
    // 7 characters and the terminator fill one 8-byte block, which goes back to the pool when the
    // scope ends.
    EXPECT_EQ(VYN_STRING::GetPoolFreeMemory(), before - 8);
  }
  EXPECT_EQ(VYN_STRING::GetPoolFreeMemory(), before);
  {
    VYN_STRING big(VYN_STRING::Reserved, 4000);  // heap, not pooled
    EXPECT_EQ(VYN_STRING::GetPoolFreeMemory(), before);
  }
}

TEST(VynString, MovesKeepTheBuffer) {
  VYN_STRING a("moved text");
  const char* buffer = a.GetRawBuffer();
  // The buffer changes owner without being copied, so the pointer stays the same and the source is
  // left without one.
  VYN_STRING b(std::move(a));
  EXPECT_EQ(b.GetRawBuffer(), buffer);
  EXPECT_EQ(a.GetRawBuffer(), nullptr);
  VYN_STRING c;
  c = std::move(b);
  EXPECT_EQ(c.GetRawBuffer(), buffer);
  EXPECT_TRUE(b.IsValid());
}

TEST(VynStringVector, OrdinaryVectorOperations) {
  VYN::VynStringVector v;
  for (const char* t : {"zero", "one", "two", "three", "four"}) v.push_back(VYN_STRING(t));
  VYN::VynStringVector copy(v);
  // Removes indexes 1 and 2, "one" and "two"; the end of the range is not included.
  v.erase(v.begin() + 1, v.begin() + 3);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_TRUE(v[0] == "zero");
  EXPECT_TRUE(v[1] == "three");
  EXPECT_TRUE(v[2] == "four");
  // The copy owns its strings, so erasing from the original does not affect it.
  ASSERT_EQ(copy.size(), 5u);
  EXPECT_TRUE(copy[2] == "two");
  copy = v;
  EXPECT_EQ(copy.size(), 3u);
  v.clear();
  EXPECT_TRUE(v.empty());
  EXPECT_TRUE(copy[1] == "three");
}

// The quit listing names the string pools by their source file, one line
// per class, never by the build's paths.
TEST(VynString, SizeClassPoolsAreNamedByTheirSourceFile) {
  std::vector<VYN_STRING> texts;
  // One length for each size class by the fill rule, (length + 1) * 5 / 4: 2, 16, 26, 51, 126, 251
  // and 501 go to classes 8, 16, 32, 64, 128, 256 and 512. The vector keeps the strings alive
  // while the pools are listed.
  for (int32_t length : {1, 12, 20, 40, 100, 200, 400}) texts.emplace_back('a', length);
  VYN_STRING_UNICODE wide(u"wide");
  std::vector<int32_t> lines;
  bool unicode = false;
  for (int32_t i = 0; i < MEM_POOL_HEADER::GetPoolCount(); ++i) {
    const MEM_POOL_HEADER* pool = MEM_POOL_HEADER::GetPool(i);
    // Holds for every pool in the process, not just the string pools.
    EXPECT_EQ(std::strchr(pool->GetFile(), '/'), nullptr) << pool->GetFile();
    if (std::strcmp(pool->GetFile(), "VynString") == 0) lines.push_back(pool->GetLine());
    if (std::strcmp(pool->GetFile(), "VYNStringUnicode") == 0) unicode = true;
  }
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines.size(), 7u);
  // On sorted input std::unique returns the end only if there are no duplicates, so each of the
  // seven pools must have a line number of its own. The sort above is needed for this, and the
  // size is checked first because std::unique may rearrange the elements.
  EXPECT_EQ(std::unique(lines.begin(), lines.end()), lines.end());
  EXPECT_TRUE(unicode);
}
