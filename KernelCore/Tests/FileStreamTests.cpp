/*
 * Drives FILE_STREAM, which keeps part of a file in a memory window, against scratch files and
 * checks it from two sides: what the stream itself reads back, and what the file holds when read
 * without the stream. Read tests first store known bytes and open a stream on them; write tests
 * put values through the stream and then compare the file. Bytes can wait in the window, so the
 * stream is closed or destroyed before such a comparison, except where an early store is the
 * point. Offsets around 16384 recur because a window ends there, and the last test mixes the
 * operations at random against an in-memory model.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "KernelCore/Sources/Stream/FileStream.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/Random.h"
#include "KernelCore/Tests/FileTestSupport.h"

using VYN::KCORE::FILE_STREAM;
using VYN::KCORE::MEM_STREAM;
namespace TEST = VYN::TEST;

namespace {

// Since 13 is odd, each run of 256 bytes holds every byte value once, and the i / 256 term shifts
// the next run by one. Byte 0 is 0, byte 256 is 1 and byte 16384 is 64, so data served from the
// wrong window or offset shows up as a mismatch. The pattern repeats only after 65536 bytes, more
// than the tests here ask for.
std::string StreamPattern(size_t n) {
  std::string bytes(n, 0);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 13 + i / 256) & 0xFF);
  return bytes;
}

class FileStreamTest : public ::testing::Test {
 protected:
  // A stream reading a file that holds bytes.
  void OpenOn(FILE_STREAM& stream, const std::string& bytes, int32_t mode = FILE_STREAM::MODE_READ) {
    // ASSERT_TRUE returns from the enclosing function without a value, so this helper has to be
    // void and takes the stream by reference.
    ASSERT_TRUE(TEST::WriteBytes(path, bytes));
    ASSERT_TRUE(stream.Open(path.c_str(), mode, FILE_STREAM::WINDOW_SIZE, false, false));
  }

  TEST::SCRATCH_FOLDER folder;
  TEST::LOG_CAPTURE log;
  // Built from folder, so it must stay declared after it: members are initialised in the order of
  // their declaration.
  std::string path = folder / "stream.bin";
};

}  // namespace

TEST_F(FileStreamTest, AFullWindowIsWrittenAtOnce) {
  const std::string bytes = StreamPattern(16384);
  FILE_STREAM stream;
  ASSERT_TRUE(stream.Open(path.c_str(), FILE_STREAM::MODE_WRITE, 0, false, false));
  stream.PutBytes(bytes.data(), 16384);
  // Nothing has been flushed or closed yet, so these bytes can only have got here through PutBytes
  // itself, once the window was full.
  EXPECT_EQ(TEST::SizeOf(path), 16384);  // before the close
  EXPECT_EQ(TEST::ReadBytes(path), bytes);
  stream.Close();
  EXPECT_EQ(TEST::ReadBytes(path), bytes);
  EXPECT_FALSE(stream.IsValid());
}

TEST_F(FileStreamTest, ReadsBackWhatWasWrittenAcrossWindows) {
  const std::string bytes = StreamPattern(20000);
  FILE_STREAM stream;
  ASSERT_TRUE(stream.Open(path.c_str(), FILE_STREAM::MODE_WRITE, 0, false, false));
  for (char c : bytes) stream.PutChar(c);
  EXPECT_EQ(stream.GetSize(), 20000);
  // A stream opened for writing can also be read. Going back to the first window must not lose the
  // bytes from 16384 to 19999, which the comparison after Close checks.
  stream.SeekTo(100);
  char four[4] = {};
  stream.GetBytes(four, 4);
  EXPECT_EQ(std::string(four, 4), bytes.substr(100, 4));
  stream.SeekTo(16380);
  int32_t value = 0;
  stream.GetInt(value);  // straddles the window boundary
  int32_t expected;
  // Takes bytes 16380 to 16383, the last four before offset 16384. memcpy avoids an unaligned
  // access and gives the value in the machine's own byte order.
  std::memcpy(&expected, bytes.data() + 16380, 4);
  EXPECT_EQ(value, expected);
  stream.Close();
  EXPECT_EQ(TEST::ReadBytes(path), bytes);
}

namespace {

// Reads values of type T one after another from start to the end of bytes,
// checking each value and the position after it; the last, short read must
// leave its target alone and still move to the end of the data.
template <typename T, typename READ>
void ExpectTypedReadsToTheEnd(FILE_STREAM& stream, const std::string& bytes, uint32_t start, READ read) {
  // The callers run this repeatedly on one stream, so the seek also has to bring it back from the
  // end of the data.
  stream.SeekTo(static_cast<int32_t>(start));
  uint32_t position = start;
  while (position < bytes.size()) {
    T value;
    // The filler makes an untouched target recognisable. expected starts with the same filler and
    // keeps it when too few bytes remain, so one comparison serves both full and short reads.
    std::memset(&value, 0xA5, sizeof value);
    T expected = value;
    (stream.*read)(value);
    if (position + sizeof(T) <= bytes.size()) {
      std::memcpy(&expected, bytes.data() + position, sizeof(T));
      position += sizeof(T);
    } else {
      position = static_cast<uint32_t>(bytes.size());
    }
    // Bytes are compared instead of values because the pattern may form a NaN when read as a
    // double, and a NaN is not equal to itself.
    ASSERT_EQ(std::memcmp(&value, &expected, sizeof(T)), 0) << sizeof(T) << " bytes from " << start << ", at " << position;
    ASSERT_EQ(stream.GetPos(), static_cast<int32_t>(position)) << sizeof(T) << " bytes from " << start;
  }
  EXPECT_TRUE(stream.IsEndOfStream());
}

}  // namespace

// Runs of typed reads of every width and every start modulo 8: values that
// cross a window boundary, the last few of each window and the end of the
// data all hand over between the inline reads and the slow path.
TEST_F(FileStreamTest, TypedReadsInARowFollowTheBytesAcrossWindowsToTheEnd) {
  // The 13 extra bytes make the last read fall short for some widths. With 16384-byte windows the
  // data has 32781 bytes: from start 0, int32_t reads leave one byte over and double reads leave
  // five, while int32_t reads from start 1 come out even.
  const std::string bytes = StreamPattern(2 * FILE_STREAM::WINDOW_SIZE + 13);
  FILE_STREAM stream;
  OpenOn(stream, bytes);
  // The last two starts lie just before the boundary: a 4-byte read at 16383 needs one byte from
  // the first window and three from the second.
  for (uint32_t start : {0u, 1u, 2u, 3u, 5u, 7u, 16380u, 16383u}) {
    ExpectTypedReadsToTheEnd<uint8_t>(stream, bytes, start, &FILE_STREAM::GetUChar);
    ExpectTypedReadsToTheEnd<uint16_t>(stream, bytes, start, &FILE_STREAM::GetUShort);
    ExpectTypedReadsToTheEnd<int32_t>(stream, bytes, start, &FILE_STREAM::GetInt);
    ExpectTypedReadsToTheEnd<double>(stream, bytes, start, &FILE_STREAM::GetDouble);
  }
}

TEST_F(FileStreamTest, WholeWindowReadsSeeWritesNotYetStored) {
  std::string bytes = StreamPattern(60000);
  FILE_STREAM stream;
  // MODE_UPDATE keeps the existing content and allows both reading and writing, which the mixed
  // steps below depend on.
  OpenOn(stream, bytes, FILE_STREAM::MODE_UPDATE);
  stream.SeekTo(20000);
  stream.PutBytes("CHANGED", 7);  // stays in the window for now
  bytes.replace(20000, 7, "CHANGED");
  stream.SeekTo(16384);
  std::string buffer(40000, 0);
  // The range 16384 to 56383 covers two whole windows and 7232 bytes of a third. The changed bytes
  // lie in the first of these, so a large read that went straight to the file without regard to
  // the pending window would return the old ones.
  EXPECT_EQ(stream.ReadAvailable(buffer.data(), 40000), 40000);
  EXPECT_EQ(buffer, bytes.substr(16384, 40000));
  EXPECT_EQ(stream.GetPos(), 56384);
  stream.Close();
  EXPECT_EQ(TEST::ReadBytes(path), bytes);
}

// Short data is handled in two ways. ReadAvailable delivers what there is and returns the count,
// here 5 of 8. A typed read delivers a whole value or nothing, yet still uses up the rest: GetInt
// from position 3 ends at 5 with value unchanged. A negative count reads nothing.
TEST_F(FileStreamTest, ReadsStopAtTheEndAndLeaveTargetsAlone) {
  FILE_STREAM stream;
  OpenOn(stream, "12345");
  char buffer[8] = {};
  EXPECT_EQ(stream.ReadAvailable(buffer, 8), 5);
  EXPECT_EQ(stream.GetPos(), 5);
  int32_t value = 77;
  stream.GetInt(value);
  EXPECT_EQ(value, 77);
  EXPECT_TRUE(stream.IsEndOfStream());
  stream.SeekTo(3);
  stream.GetInt(value);  // two bytes left: nothing is delivered
  EXPECT_EQ(value, 77);
  EXPECT_EQ(stream.GetPos(), 5);
  EXPECT_EQ(stream.ReadAvailable(buffer, -3), 0);
}

TEST_F(FileStreamTest, TypedValuesAreLittleEndianAndReadBackWithTheirPair) {
  {
    // The inner scope ends the stream's life, so its destructor has stored everything before the
    // file is read.
    FILE_STREAM stream(path.c_str(), FILE_STREAM::MODE_WRITE);
    stream.PutInt(1).PutFloat(1.0f).PutBool(true).PutShort(-2).PutString("ab").PutLine("ab");
    stream.PutDouble(-0.5).PutUChar(200).PutUShort(65000).PutULong(4000000000u).PutUInt(7).PutChar('z').PutLong(-9);
    stream.PutComment("ignored").PutComment(5u).PutComment(1.5f).PutComment(int32_t{3});
  }
  const std::string bytes = TEST::ReadBytes(path);
  // The 18 bytes are int 4, float 4, bool 1, short 2, "ab" with its zero 3, and the line with CR
  // LF 4. The literal is split after \xFF because a and b are hex digits and would join the
  // escape. The explicit length keeps the embedded zeros.
  EXPECT_EQ(bytes.substr(0, 18),
            std::string("\x01\x00\x00\x00\x00\x00\x80\x3F\x01\xFE\xFF" "ab\0ab\r\n", 18));
  // The terms after 18 follow the order of the second Put chain, 42 bytes in total. The PutComment
  // calls add nothing, and PutLong stores 4 bytes.
  ASSERT_EQ(bytes.size(), 18u + 8 + 1 + 2 + 4 + 4 + 1 + 4);

  FILE_STREAM stream(path.c_str(), FILE_STREAM::MODE_READ);
  int32_t i = 0, l = 0;
  float f = 0;
  bool b = false;
  int16_t s = 0;
  char text[8];
  char line[8];
  double d = 0;
  uint8_t uc = 0;
  uint16_t us = 0;
  uint32_t ul = 0, ui = 0;
  char c = 0;
  // The file carries no type marks, so the reads must follow the order and widths of the writes
  // exactly.
  stream.GetInt(i).GetFloat(f).GetBool(b).GetShort(s).GetString(text, sizeof text).ReadLine(line, sizeof line);
  stream.GetDouble(d).GetUChar(uc).GetUShort(us).GetULong(ul).GetUInt(ui).GetChar(c).GetLong(l);
  EXPECT_EQ(i, 1);
  EXPECT_EQ(f, 1.0f);
  EXPECT_TRUE(b);
  EXPECT_EQ(s, -2);
  EXPECT_STREQ(text, "ab");
  EXPECT_STREQ(line, "ab");
  EXPECT_EQ(d, -0.5);
  EXPECT_EQ(uc, 200);
  EXPECT_EQ(us, 65000);
  EXPECT_EQ(ul, 4000000000u);
  EXPECT_EQ(ui, 7u);
  EXPECT_EQ(c, 'z');
  EXPECT_EQ(l, -9);
  EXPECT_TRUE(stream.IsEndOfStream());
}

TEST_F(FileStreamTest, ABoolIsTrueOnlyForTheByteOne) {
  FILE_STREAM stream;
  OpenOn(stream, std::string("\x01\x02\x00", 3));
  // Each entry starts as the opposite of its expected result, so a GetBool that left its target
  // alone would fail.
  bool values[3] = {false, true, true};
  for (bool& value : values) stream.GetBool(value);
  EXPECT_TRUE(values[0]);
  EXPECT_FALSE(values[1]);
  EXPECT_FALSE(values[2]);
}

TEST_F(FileStreamTest, FindReportsTheLastCharacterOfTheFirstMatch) {
  struct CASE {
    std::string data;
    const char* text;
    int32_t start;
    // Offset of the match's last character from the start of the file, whatever start is, or -1
    // for no match or an empty text. In "abababc" the match for "ababc" runs from 2 to 6, so the
    // search must reuse the "ab" it has already passed when the attempt at 0 fails.
    int32_t expected;
  } cases[] = {
      {"abcdef", "cd", 0, 3}, {"abcdef", "x", 0, -1}, {"aab", "ab", 0, 2},      {"abababc", "ababc", 0, 6},
      {"abcdef", "", 0, -1},  {"abcabc", "abc", 1, 5}, {"abcdef", "abcdefg", 0, -1},
  };
  for (const CASE& c : cases) {
    FILE_STREAM stream;
    OpenOn(stream, c.data);
    stream.SeekTo(c.start);
    EXPECT_EQ(stream.Find(c.text), c.expected) << c.data << " / " << c.text;
    EXPECT_EQ(stream.GetPos(), c.start);
  }
  // A match across a window boundary, found from a position in the first window.
  std::string big(40000, '.');
  // The mark fills 16382 to 16386, two bytes before the boundary and three after it. Find must
  // carry a partial match over into the next window and then restore position 10.
  big.replace(16382, 5, "MARK!");
  FILE_STREAM stream;
  OpenOn(stream, big);
  stream.SeekTo(10);
  EXPECT_EQ(stream.Find("MARK!"), 16386);
  EXPECT_EQ(stream.GetPos(), 10);
  char first = 0;
  stream.GetChar(first);
  EXPECT_EQ(first, '.');
}

TEST_F(FileStreamTest, ReadLineEndsAtCarriageReturnAndDropsOnlyAFollowingLineFeed) {
  FILE_STREAM stream;
  OpenOn(stream, std::string("abcdef", 6));
  char line[16] = "junk";
  // The size counts the terminating zero. With 1 there is room for nothing else, so no input is
  // consumed; with 4, three characters are taken and the rest stays for the next call.
  stream.ReadLine(line, 1);
  EXPECT_STREQ(line, "");
  EXPECT_EQ(stream.GetPos(), 0);
  stream.ReadLine(line, 4);
  EXPECT_STREQ(line, "abc");
  EXPECT_EQ(stream.GetPos(), 3);

  FILE_STREAM lines;
  // The expected lines show that a lone line feed is ordinary content, while a zero byte ends a
  // line just as a carriage return does. The length 11 keeps that zero in the data.
  OpenOn(lines, std::string("a\r\nb\rc\nd\0e\r", 11));
  const char* expected[] = {"a", "b", "c\nd", "e"};
  for (const char* text : expected) {
    lines.ReadLine(line, sizeof line);
    EXPECT_STREQ(line, text);
  }
  EXPECT_TRUE(lines.IsEndOfStream());
}

TEST_F(FileStreamTest, ReadLineUntilStopsAtTheDelimiter) {
  FILE_STREAM stream;
  OpenOn(stream, "ab;cd");
  char text[10];
  stream.ReadLineUntil(text, 10, ';');
  EXPECT_STREQ(text, "ab");
  // The delimiter is consumed but not stored, so two characters move the position by three. The
  // second piece has no delimiter and ends with the data.
  EXPECT_EQ(stream.GetPos(), 3);
  stream.ReadLineUntil(text, 10, ';');
  EXPECT_STREQ(text, "cd");
  EXPECT_TRUE(stream.IsEndOfStream());
}

TEST_F(FileStreamTest, GetStringNeverWritesPastItsBuffer) {
  FILE_STREAM stream;
  // The length 15 includes the literal's own closing zero, so the data holds three strings, each
  // with its terminator.
  OpenOn(stream, std::string("abcdefgh\0xy\0zz", 15));
  char text[6];
  std::memset(text, '#', sizeof text);
  stream.GetString(text, 4);
  EXPECT_STREQ(text, "abc");
  // With a size of 4 the call may touch text[0] to text[3] only; the filler in text[4] would
  // reveal a write beyond that.
  EXPECT_EQ(text[4], '#');
  stream.GetString(text, sizeof text);  // the long text was consumed whole
  EXPECT_STREQ(text, "xy");
  stream.GetString(text, sizeof text);  // ends with the data
  EXPECT_STREQ(text, "zz");
  stream.GetString(text, 0);  // no room at all: nothing happens
  EXPECT_STREQ(text, "zz");
}

TEST_F(FileStreamTest, AlignToPadsWithDashes) {
  FILE_STREAM stream(path.c_str(), FILE_STREAM::MODE_WRITE);
  stream.PutBytes("12345", 5);
  // The result is the aligned position in units of the argument: 5 is padded to 8, and 8 / 4 is 2.
  // The second call finds the position aligned and adds nothing, and an alignment of 0 returns 0
  // without writing.
  EXPECT_EQ(stream.AlignTo(4), 2);
  EXPECT_EQ(stream.AlignTo(4), 2);
  EXPECT_EQ(stream.AlignTo(0), 0);
  stream.Close();
  EXPECT_EQ(TEST::ReadBytes(path), "12345---");
}

TEST_F(FileStreamTest, RewindAfterALaterWindowDeliversTheFirstBytesAgain) {
  const std::string bytes = StreamPattern(50000);
  FILE_STREAM stream;
  OpenOn(stream, bytes);
  std::string buffer(40000, 0);
  stream.GetBytes(buffer.data(), 40000);
  EXPECT_EQ(buffer, bytes.substr(0, 40000));
  // The stream now stands beyond offset 32768. Resetting the position while still serving the
  // later window would give byte 128 first, where the file starts with 0.
  ASSERT_TRUE(stream.Rewind());
  char first[8];
  stream.GetBytes(first, 8);
  EXPECT_EQ(std::string(first, 8), bytes.substr(0, 8));
}

TEST_F(FileStreamTest, SeekingPastTheEndReadsNothingAndWritesFillTheGapWithZeros) {
  FILE_STREAM stream;
  OpenOn(stream, "head", FILE_STREAM::MODE_UPDATE);
  stream.SeekTo(40000);
  char c = 'q';
  // This read must leave the position at 40000 and not pull it back to the end of the data,
  // because the PutBytes below has to land there. Seeking and reading leave the size at 4; only
  // the write extends it.
  stream.GetChar(c);
  EXPECT_EQ(c, 'q');
  EXPECT_EQ(stream.GetSize(), 4);
  stream.PutBytes("tail", 4);
  EXPECT_EQ(stream.GetSize(), 40004);
  stream.SeekBackward(100000);  // clamped at the start
  EXPECT_EQ(stream.GetPos(), 0);
  stream.Close();
  std::string expected = "head" + std::string(40000 - 4, '\0') + "tail";
  EXPECT_EQ(TEST::ReadBytes(path), expected);
}

TEST_F(FileStreamTest, AWindowThatCannotBeReadIsNeverServed) {
  const std::string bytes = StreamPattern(40000);
  FILE_STREAM stream;
  OpenOn(stream, bytes);
  // The stream was opened on 40000 bytes, so offset 20000 still looks valid to it and the failure
  // shows only when that window is loaded. Offsets 0 to 16383 survive, which is why the last read
  // can succeed.
  ASSERT_EQ(::truncate(path.c_str(), 16384), 0);  // the file shrinks behind the stream's back
  stream.SeekTo(20000);
  int32_t value = 5;
  stream.GetInt(value);
  EXPECT_EQ(value, 5);
  // Tells a failed load apart from an ordinary end of data, which leaves the target unchanged in
  // the same way.
  EXPECT_TRUE(stream.HasTransferFailed());
  char buffer[16];
  EXPECT_EQ(stream.ReadAvailable(buffer, 16), 0);
  // The first window is still there to read.
  stream.SeekTo(0);
  stream.GetBytes(buffer, 16);
  EXPECT_EQ(std::string(buffer, 16), bytes.substr(0, 16));
}

TEST_F(FileStreamTest, ModeSwitchesReopenTheFile) {
  FILE_STREAM stream(path.c_str(), FILE_STREAM::MODE_WRITE);
  stream.PutInt(42).PutInt(43);
  // The switch has to store the pending 8 bytes before it reopens, and it puts the position back
  // at the start.
  stream.SetModeRead();
  EXPECT_TRUE(stream.IsValid());
  EXPECT_EQ(stream.GetSize(), 8);
  EXPECT_EQ(stream.GetPos(), 0);
  EXPECT_TRUE(stream.Rewind());
  int32_t value = 0;
  stream.GetInt(value);
  EXPECT_EQ(value, 42);
  stream.PutInt(1);  // refused: the stream reads
  // Switching back keeps the content: the 42 at offset 0 is still there at the end, and only the
  // second value is replaced. Rewind succeeds in read mode and returns false in write mode.
  stream.SetModeWrite();
  EXPECT_FALSE(stream.Rewind());
  stream.SeekTo(4);
  stream.PutInt(7);
  stream.Close();
  EXPECT_EQ(TEST::ReadBytes(path), std::string("\x2A\0\0\0\x07\0\0\0", 8));
}

TEST_F(FileStreamTest, PutZerosWritesZeros) {
  FILE_STREAM stream(path.c_str(), FILE_STREAM::MODE_WRITE);
  // The letters on both sides pin down the run: one zero too many or too few would move the b.
  stream.PutChar('a').PutZeros(5000).PutChar('b');
  stream.Close();
  EXPECT_EQ(TEST::ReadBytes(path), "a" + std::string(5000, '\0') + "b");
}

TEST_F(FileStreamTest, CopiesToAndFromOtherStreams) {
  const std::string bytes = StreamPattern(30000);
  MEM_STREAM memory;
  memory.PutBlock(bytes.data(), static_cast<int32_t>(bytes.size()));
  memory.SetModeRead();
  memory.Rewind();
  {
    FILE_STREAM out(path.c_str(), FILE_STREAM::MODE_WRITE);
    // Copying advances the source: after these 10 bytes, PutStream continues from there with the
    // remaining 29990, so the two calls together give the data once.
    out.PutStreamBytes(memory, 10);
    out.PutStream(memory);
    out.PutStream(out);  // itself: nothing
  }
  EXPECT_EQ(TEST::ReadBytes(path), bytes);

  FILE_STREAM in(path.c_str(), FILE_STREAM::MODE_READ);
  in.SeekTo(29990);
  MEM_STREAM copy;
  // GetStream likewise copies from the current position to the end, here the last 10 bytes.
  in.GetStream(copy);
  ASSERT_EQ(copy.GetSize(), 10);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(copy.GetBuffer()), 10), bytes.substr(29990));
}

TEST_F(FileStreamTest, AFailedOpenLeavesTheStreamInvalid) {
  FILE_STREAM stream;
  EXPECT_FALSE(stream.Open((folder / "missing").c_str(), FILE_STREAM::MODE_READ, 0, false, false));
  EXPECT_FALSE(stream.IsValid());
  char c = 'k';
  stream.GetChar(c);
  stream.PutChar('x');
  EXPECT_EQ(c, 'k');
  FILE_STREAM reported((folder / "missing").c_str(), FILE_STREAM::MODE_READ);
  EXPECT_FALSE(reported.IsValid());
  // Two opens fail in this test, but exactly one logged failure is expected.
  EXPECT_EQ(log.Failures(), 1);
}

// Random writes, seeks and reads checked against a plain byte array.
TEST_F(FileStreamTest, RandomTransfersMatchAModel) {
  // A fixed seed repeats the same run each time, so a reported step can be reproduced. Adding or
  // reordering calls to VYN::rand changes the steps that follow.
  VYN::srand(1234);
  // Holds what the file should contain, while position below tracks where the stream should stand.
  // Each branch must update both just as the stream does.
  std::vector<uint8_t> model;
  uint32_t position = 0;
  FILE_STREAM stream(path.c_str(), FILE_STREAM::MODE_WRITE);
  std::vector<uint8_t> buffer;
  for (int step = 0; step < 3000; ++step) {
    int op = VYN::rand() % 6;
    // About a third of the steps draw from below 40000 and can span several windows; the others
    // stay below 64 and mostly work inside one.
    int32_t n = VYN::rand() % 3 == 0 ? VYN::rand() % 40000 : VYN::rand() % 64;
    if (op == 0) {  // write
      buffer.resize(static_cast<size_t>(n));
      for (auto& b : buffer) b = static_cast<uint8_t>(VYN::rand());
      stream.PutBytes(buffer.data(), n);
      // After a seek past the end, growing with zeros mirrors the gap the stream fills. The size
      // check keeps an overwrite in the middle from shortening the model.
      if (model.size() < position + n) model.resize(position + n, 0);
      std::copy(buffer.begin(), buffer.end(), model.begin() + position);
      position += n;
    } else if (op == 1) {  // read
      buffer.assign(static_cast<size_t>(n), 0xEE);
      int32_t got = stream.ReadAvailable(buffer.data(), n);
      // The end test must come first because the subtraction is unsigned: with size 10 and
      // position 12 it would wrap to a huge number.
      int32_t expected = position >= model.size() ? 0 : std::min<int32_t>(n, model.size() - position);
      ASSERT_EQ(got, expected) << "step " << step;
      ASSERT_TRUE(std::equal(buffer.begin(), buffer.begin() + got, model.begin() + position)) << "step " << step;
      position += got;
    } else if (op == 2) {  // seek anywhere, a little past the end included
      // Reaches at most 99 bytes past the end. The added 100 also keeps the divisor from being
      // zero while the model is empty.
      position = VYN::rand() % (model.size() + 100);
      stream.SeekTo(static_cast<int32_t>(position));
    } else if (op == 3) {
      // The model stays as it is: a flush may change neither position nor size, as the checks
      // after the branches confirm.
      stream.Flush();
    } else if (op == 4) {  // a typed write
      int32_t value = VYN::rand() * 65536 + VYN::rand();
      stream.PutInt(value);
      if (model.size() < position + 4) model.resize(position + 4, 0);
      std::memcpy(model.data() + position, &value, 4);
      position += 4;
    } else {  // a typed read: all or nothing
      int32_t value = 0x5A5A5A5A, expected = 0x5A5A5A5A;
      stream.GetInt(value);
      // With fewer than four bytes left, expected keeps the filler that value also started with,
      // so the comparison then proves the target was not touched.
      if (position + 4 <= model.size()) std::memcpy(&expected, model.data() + position, 4);
      ASSERT_EQ(value, expected) << "step " << step;
      // A short read still moves to the end of the data.
      if (position < model.size()) position = std::min<uint32_t>(position + 4, model.size());
    }
    ASSERT_EQ(stream.GetPos(), static_cast<int32_t>(position));
    ASSERT_EQ(stream.GetSize(), static_cast<int32_t>(model.size()));
  }
  // Stores what is still in the window, so the file can be compared with the whole model.
  stream.Close();
  const std::string bytes = TEST::ReadBytes(path);
  ASSERT_EQ(bytes.size(), model.size());
  EXPECT_TRUE(std::equal(model.begin(), model.end(), reinterpret_cast<const uint8_t*>(bytes.data())));
}
