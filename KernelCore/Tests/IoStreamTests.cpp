/*
 * Writes one value of each basic type through an IO_STREAM reference backed by a MEM_STREAM, then
 * reads them back in the same order through the same reference. Nothing in the stream tells one
 * value from the next, so the reads must mirror the writes exactly. Between the two phases the
 * stream has to be put in read mode and rewound.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>

#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Stream/MemStream.h"

using VYN::KCORE::IO_STREAM;
using VYN::KCORE::MEM_STREAM;

namespace {

// A writer that knows only the interface, with the labels and separators a
// text dump would want: every binary stream drops them.
void WriteRecord(IO_STREAM& out) {
  out.PutComment("Record: ").PutInt(-5).PutComment("\t");
  out.PutUInt(4000000000u).PutComment(" ").PutLong(INT32_MIN).PutULong(UINT32_MAX);
  out.PutComment(7u).PutShort(-300).PutUShort(65000).PutComment(int32_t{-1});
  out.PutChar('c').PutUChar(250).PutBool(true).PutBool(false).PutComment(2.5f);
  out.PutFloat(-1.5f).PutDouble(DBL_MAX).PutString("text").PutComment("\r\n");
}

}  // namespace

TEST(IoStream, EveryWriteReadsBackWithItsPair) {
  MEM_STREAM stream;
  IO_STREAM& io = stream;
  WriteRecord(io);
  // The sum follows the write order and comes to 41 bytes. The last 5 are "text" plus its
  // terminating zero, and the comments add nothing.
  EXPECT_EQ(io.GetSize(), 4 + 4 + 4 + 4 + 2 + 2 + 1 + 1 + 1 + 1 + 4 + 8 + 5);

  io.SetModeRead();
  ASSERT_TRUE(io.Rewind());
  int32_t i = 0, l = 0;
  uint32_t u = 0, ul = 0;
  int16_t s = 0;
  uint16_t us = 0;
  char c = 0;
  uint8_t uc = 0;
  // Both start as the opposite of what was written, so a read that leaves its target alone is
  // caught.
  bool b1 = false, b2 = true;
  float f = 0;
  double d = 0;
  char text[16];
  io.GetInt(i).GetUInt(u).GetLong(l).GetULong(ul).GetShort(s).GetUShort(us);
  io.GetChar(c).GetUChar(uc).GetBool(b1).GetBool(b2).GetFloat(f).GetDouble(d).GetString(text, sizeof(text));
  EXPECT_EQ(i, -5);
  EXPECT_EQ(u, 4000000000u);
  EXPECT_EQ(l, INT32_MIN);
  EXPECT_EQ(ul, UINT32_MAX);
  EXPECT_EQ(s, -300);
  EXPECT_EQ(us, 65000);
  EXPECT_EQ(c, 'c');
  EXPECT_EQ(uc, 250);
  EXPECT_TRUE(b1);
  EXPECT_FALSE(b2);
  EXPECT_EQ(f, -1.5f);
  EXPECT_EQ(d, DBL_MAX);
  EXPECT_STREQ(text, "text");
  EXPECT_TRUE(io.IsEndOfStream());
}

TEST(IoStream, LinesAndStringsThroughTheInterface) {
  MEM_STREAM stream;
  IO_STREAM& io = stream;
  io.PutString("ab").PutLine("ab");
  // PutString ends with a zero byte and PutLine with CR LF but no zero, so 3 + 4 = 7 bytes. The
  // explicit length keeps the embedded zero in the comparison.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(stream.GetBuffer()), 7), std::string("ab\0ab\r\n", 7));
  io.SetModeRead();
  io.Rewind();
  char buffer[8];
  io.GetString(buffer, sizeof(buffer));
  EXPECT_STREQ(buffer, "ab");
  io.ReadLine(buffer, sizeof(buffer));
  EXPECT_STREQ(buffer, "ab");
  EXPECT_TRUE(io.IsEndOfStream());
  EXPECT_TRUE(io.IsMemStream());
  EXPECT_FALSE(io.IsSpecial());
}
