#include <gtest/gtest.h>

#include <string>

#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelCore/Sources/Tools/VynStringUnicode.h"

using VYN::VYN_STRING;
using VYN::VYN_STRING_UNICODE;

namespace {

std::u16string Text(const VYN_STRING_UNICODE& s) { return std::u16string(s.GetBuffer(), s.GetSize()); }

}  // namespace

TEST(VynStringUnicode, EmptyStringsTakeNoBuffer) {
  const VYN_STRING_UNICODE none;
  EXPECT_EQ(none.GetRawBuffer(), nullptr);
  EXPECT_EQ(none.GetBuffer()[0], u'\0');
  EXPECT_TRUE(none.IsEmpty());
  EXPECT_TRUE(none.IsValid());
  EXPECT_EQ(VYN_STRING_UNICODE(u"").GetRawBuffer(), nullptr);
  EXPECT_EQ(VYN_STRING_UNICODE(static_cast<const char16_t*>(nullptr)).GetRawBuffer(), nullptr);
  EXPECT_EQ(VYN_STRING_UNICODE(VYN_STRING()).GetRawBuffer(), nullptr);
  EXPECT_TRUE(none.EqualsText(u""));
  EXPECT_TRUE(none.EqualsText(nullptr));
}

TEST(VynStringUnicode, CapacitiesFollowTheByteClasses) {
  // From a text: room for the text and its terminator, in the smallest class.
  const VYN_STRING_UNICODE constructed(u"abc");
  EXPECT_EQ(constructed.GetCapacityBytes(), 8);
  EXPECT_EQ(constructed.GetCapacity(), 4);

  // Assigned: a quarter more, (4 * 5) / 4 = 5 characters, 10 bytes, class 16.
  VYN_STRING_UNICODE assigned;
  assigned = u"abc";
  EXPECT_EQ(assigned.GetCapacityBytes(), 16);

  // Above 512 bytes the buffer is exactly the size asked for.
  VYN_STRING_UNICODE large(VYN_STRING_UNICODE::Reserved, 300);
  EXPECT_EQ(large.GetCapacityBytes(), 600);
  EXPECT_EQ(large.GetSize(), 0);
  EXPECT_TRUE(large.IsValid());

  // Reserving less than the length cuts the string.
  VYN_STRING_UNICODE cut(u"abcdef");
  cut.Reserve(2);
  EXPECT_EQ(Text(cut), u"ab");
  EXPECT_TRUE(cut.IsValid());

  VYN_STRING_UNICODE grown(u"ab");
  grown.Grow(100);
  EXPECT_EQ(grown.GetCapacityBytes(), 256);  // 125 characters, class 256
  EXPECT_EQ(Text(grown), u"ab");
}

TEST(VynStringUnicode, LongTextsAreKeptWhole) {
  const std::u16string long3000(3000, u'x');
  const VYN_STRING_UNICODE s(long3000.c_str());
  EXPECT_EQ(s.GetSize(), 3000);
  EXPECT_EQ(VYN_STRING_UNICODE::GetTextLength(long3000.c_str()), 3000);
  EXPECT_TRUE(s.EqualsText(long3000.c_str()));
  EXPECT_TRUE(s.IsValid());

  VYN_STRING_UNICODE assigned;
  assigned = long3000.c_str();
  EXPECT_EQ(assigned.GetSize(), 3000);

  VYN_STRING_UNICODE appended(u"<");
  appended += long3000.c_str();
  EXPECT_EQ(appended.GetSize(), 3001);
  EXPECT_EQ(Text(appended), u"<" + long3000);

  // A text that differs only after character 2048 is a different text.
  std::u16string other = long3000;
  other[2500] = u'y';
  EXPECT_FALSE(s.EqualsText(other.c_str()));
  EXPECT_FALSE(s == VYN_STRING_UNICODE(other.c_str()));
}

TEST(VynStringUnicode, EightBitConversions) {
  VYN_STRING_UNICODE s(u"keep");
  s.AssignString(VYN_STRING());
  EXPECT_EQ(Text(s), u"keep");  // an empty source changes nothing
  s = VYN_STRING();
  EXPECT_TRUE(s.IsEmpty());  // assignment from an empty string empties

  // Bytes are widened without sign.
  const VYN_STRING bytes("A\xE9z");
  const VYN_STRING_UNICODE widened(bytes);
  EXPECT_EQ(Text(widened), std::u16string(u"A\u00E9z"));

  // Narrowing keeps the low byte; a low byte of 0 adds nothing.
  const char16_t mixed[] = {0x0041, 0x0100, 0x0042, 0};
  const VYN_STRING narrow = VYN_STRING_UNICODE(mixed).ToString();
  EXPECT_STREQ(narrow.GetBuffer(), "AB");
  EXPECT_EQ(narrow.GetSize(), 2);
  EXPECT_EQ(VYN_STRING_UNICODE(u"\u0100").ToString().GetSize(), 0);
}

TEST(VynStringUnicode, SimplifyTypography) {
  struct {
    const char16_t* in;
    const char16_t* out;
  } const table[] = {
      {u"\u2026\u0153", u"...oe"},
      {u"\u2018a\u2019 \u201Cb\u201D", u"'a' \"b\""},
      {u"x\u2013y", u"x-y"},
      {u"plain \u00E9", u"plain \u00E9"},
      {u"", u""},
  };
  for (const auto& row : table) {
    VYN_STRING_UNICODE out(u"old content");
    VYN_STRING_UNICODE(row.in).SimplifyTypography(out);
    EXPECT_EQ(Text(out), std::u16string(row.out));
  }
  // In place: the source is read before it is emptied.
  VYN_STRING_UNICODE self(u"a\u2026");
  self.SimplifyTypography(self);
  EXPECT_EQ(Text(self), u"a...");
}

TEST(VynStringUnicode, AppendAssignAndCompare) {
  VYN_STRING_UNICODE s(u"ab");
  s += u'\0';  // the zero character appends nothing
  s += u'c';
  s += VYN_STRING_UNICODE(u"de");
  s += static_cast<const char16_t*>(nullptr);
  EXPECT_EQ(Text(s), u"abcde");
  EXPECT_EQ(Text(s + VYN_STRING_UNICODE(u"f")), u"abcdef");

  // Appending a string to itself and assigning a part of its own buffer.
  s += s;
  EXPECT_EQ(Text(s), u"abcdeabcde");
  s = s.GetBuffer() + 5;
  EXPECT_EQ(Text(s), u"abcde");
  const VYN_STRING_UNICODE& alias = s;
  s = alias;
  EXPECT_EQ(Text(s), u"abcde");
  EXPECT_TRUE(s.IsValid());

  EXPECT_TRUE(VYN_STRING_UNICODE(u"ab") == VYN_STRING_UNICODE(u"ab"));
  EXPECT_TRUE(VYN_STRING_UNICODE(u"ab") != VYN_STRING_UNICODE(u"abc"));
  EXPECT_TRUE(VYN_STRING_UNICODE(u"ab") != VYN_STRING_UNICODE(u"aB"));

  VYN_STRING_UNICODE resized(u"abc");
  resized.Resize(5, u'-');
  EXPECT_EQ(Text(resized), u"abc--");
  resized.Resize(1);
  EXPECT_EQ(Text(resized), u"a");
  resized.Clear(true);
  EXPECT_TRUE(resized.IsEmpty());
  EXPECT_NE(resized.GetRawBuffer(), nullptr);
  resized.Clear();
  EXPECT_EQ(resized.GetRawBuffer(), nullptr);
}

TEST(VynStringUnicode, DirectWritesAndLengthUpdates) {
  VYN_STRING_UNICODE s(VYN_STRING_UNICODE::Reserved, 8);
  char16_t* buffer = s.GetWritableBuffer();
  buffer[0] = u'h';
  buffer[1] = u'i';
  buffer[2] = 0;
  EXPECT_FALSE(s.IsValid());  // the length field still says 0
  s.UpdateLength();
  EXPECT_EQ(Text(s), u"hi");
  EXPECT_TRUE(s.IsValid());
  s.SetLength(1);
  EXPECT_EQ(Text(s), u"h");
  s.SetLength(100);  // does not fit: refused
  EXPECT_EQ(s.GetSize(), 1);

  VYN_STRING_UNICODE moved(static_cast<VYN_STRING_UNICODE&&>(s));
  EXPECT_EQ(Text(moved), u"h");
  EXPECT_EQ(s.GetRawBuffer(), nullptr);
}
