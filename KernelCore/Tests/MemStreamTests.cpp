/*
 * Exercises MEM_STREAM, an in-memory byte buffer whose reads and writes share one cursor, by
 * checking stored bytes, cursor, size and capacity after its calls. A typical test writes, calls
 * SetModeRead and then Rewind, and reads back; the order matters because Rewind is refused in
 * write mode. Tables of small cases cover byte layouts, seeks, line reading and searching.
 * Compressed output is also inflated by zlib directly, and file transfers run against an in-memory
 * FILE_ABC. Expected bytes are little-endian.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "KernelCore/Sources/File/FileAbc.h"
#include "KernelCore/Sources/Stream/MemStream.h"

using VYN::KCORE::IO_STREAM;
using VYN::KCORE::MEM_STREAM;

namespace {

// Copies everything from 0 to GetSize() whatever the cursor is, so a test can call it midway
// without disturbing the stream. Passing the length keeps embedded zero bytes.
std::string Bytes(MEM_STREAM& s) {
  return std::string(reinterpret_cast<char*>(s.GetBuffer()), static_cast<size_t>(s.GetSize()));
}

// A read-mode stream holding text, positioned at 0.
struct TextStream {
  // The mode must change before Rewind: in write mode Rewind returns false and the cursor would
  // stay behind the text, leaving nothing to read.
  explicit TextStream(const std::string& text) {
    stream.PutBytes(text.data(), static_cast<int32_t>(text.size()));
    stream.SetModeRead();
    stream.Rewind();
  }
  MEM_STREAM stream;
};

}  // namespace

TEST(MemStream, Construction) {
  MEM_STREAM def;
  EXPECT_TRUE(def.IsValid());
  EXPECT_EQ(def.GetSize(), 0);
  EXPECT_EQ(def.GetPos(), 0);
  EXPECT_EQ(def.GetCapacity(), 4096);
  EXPECT_EQ(def.GetGrowStep(), 4096);
  EXPECT_EQ(def.GetFlags(), MEM_STREAM::FLAG_WRITE);
  // Position 0 equals size 0, so an empty stream is already at its end.
  EXPECT_TRUE(def.IsEndOfStream());
  EXPECT_TRUE(def.IsMemStream());
  EXPECT_FALSE(def.IsSpecial());

  // Capacity 0 means no buffer at all. Later tests use this form for destinations that the called
  // method has to allocate.
  MEM_STREAM none(0);
  EXPECT_FALSE(none.IsValid());
  EXPECT_EQ(none.GetBuffer(), nullptr);
  none.PutInt(5);  // grows from nothing
  // Four bytes were needed, but the first growth takes a whole grow step.
  EXPECT_EQ(none.GetCapacity(), 4096);
  EXPECT_EQ(none.GetSize(), 4);

  MEM_STREAM sized(100);
  // A capacity given to the constructor is used as it is, not rounded up to the grow step.
  EXPECT_EQ(sized.GetCapacity(), 100);

  MEM_STREAM own(nullptr, 64);  // allocates its own view buffer (freed with it)
  EXPECT_TRUE(own.IsValid());
  // A view counts its whole buffer as data from the start, unlike a stream built with a capacity
  // alone, which begins at size 0.
  EXPECT_EQ(own.GetSize(), 64);
  EXPECT_EQ(own.GetFlags(), MEM_STREAM::FLAG_READ | MEM_STREAM::FLAG_EXTERNAL);
}

TEST(MemStream, BytesOfTypedWrites) {
  struct Case {
    const char* what;
    // Lambdas without captures convert to plain function pointers. Taking IO_STREAM& makes the
    // writes go through the base interface.
    void (*write)(IO_STREAM&);
    // Values containing zeros need the explicit length, because the const char* constructor stops
    // at the first zero: "\x01\0\0\0" would shrink to one byte. The long cases expect four bytes,
    // whatever the platform's own long is.
    std::string bytes;
  } cases[] = {
      {"int 1", [](IO_STREAM& s) { s.PutInt(1); }, std::string("\x01\0\0\0", 4)},
      {"long -2", [](IO_STREAM& s) { s.PutLong(-2); }, "\xFE\xFF\xFF\xFF"},
      {"uint", [](IO_STREAM& s) { s.PutUInt(0x12345678u); }, "\x78\x56\x34\x12"},
      {"ulong", [](IO_STREAM& s) { s.PutULong(0xA1B2C3D4u); }, "\xD4\xC3\xB2\xA1"},
      {"float 1", [](IO_STREAM& s) { s.PutFloat(1.0f); }, std::string("\0\0\x80\x3F", 4)},
      {"double 1", [](IO_STREAM& s) { s.PutDouble(1.0); }, std::string("\0\0\0\0\0\0\xF0\x3F", 8)},
      {"bool true", [](IO_STREAM& s) { s.PutBool(true); }, "\x01"},
      {"bool false", [](IO_STREAM& s) { s.PutBool(false); }, std::string("\0", 1)},
      {"short -2", [](IO_STREAM& s) { s.PutShort(-2); }, "\xFE\xFF"},
      {"ushort", [](IO_STREAM& s) { s.PutUShort(0x0102); }, "\x02\x01"},
      {"char", [](IO_STREAM& s) { s.PutChar(-1); }, "\xFF"},
      {"uchar", [](IO_STREAM& s) { s.PutUChar(0x80); }, "\x80"},
      {"string ab", [](IO_STREAM& s) { s.PutString("ab"); }, std::string("ab\0", 3)},
      {"line ab", [](IO_STREAM& s) { s.PutLine("ab"); }, "ab\r\n"},
      {"bytes", [](IO_STREAM& s) { s.PutBytes("xyz", 3); }, "xyz"},
      {"block", [](IO_STREAM& s) { s.PutBlock("xyz", 3); }, "xyz"},
      {"zeros", [](IO_STREAM& s) { s.PutZeros(3); }, std::string("\0\0\0", 3)},
      {"comments", [](IO_STREAM& s) {
         // Comments must leave no trace in a binary stream. The four argument types each select
         // their own overload, and the case expects zero bytes in total.
         s.PutComment("label");
         s.PutComment(int32_t{1});
         s.PutComment(2u);
         s.PutComment(3.0f);
       }, ""},
  };
  for (const Case& c : cases) {
    // A new stream for each case lets the cursor be compared directly with the number of expected
    // bytes.
    MEM_STREAM s;
    c.write(s);
    EXPECT_EQ(Bytes(s), c.bytes) << c.what;
    EXPECT_EQ(s.GetPos(), static_cast<int32_t>(c.bytes.size())) << c.what;
  }
}

TEST(MemStream, TypedReadsStopAtTheEnd) {
  TextStream t(std::string("\x01\x02\x02", 3));
  bool flag = false;
  t.stream.GetBool(flag);
  EXPECT_TRUE(flag);
  t.stream.GetBool(flag);  // 2 is not true
  EXPECT_FALSE(flag);
  // A recognisable pattern shows which bytes a partial read replaces.
  int32_t value = 0x55555555;
  t.stream.GetInt(value);  // one byte left: it alone is delivered
  // The remaining byte 0x02 lands in the lowest byte and the upper three keep 0x555555. A short
  // read therefore leaves a mix of old and new data, so callers should check for the end
  // themselves.
  EXPECT_EQ(value, 0x55555502);
  EXPECT_TRUE(t.stream.IsEndOfStream());
  int16_t s = 7;
  t.stream.GetShort(s);
  // With no bytes left the variable keeps its earlier value.
  EXPECT_EQ(s, 7);
}

TEST(MemStream, GrowthOfTypedWrites) {
  MEM_STREAM s;
  for (int i = 0; i < 4096; ++i) s.PutChar('a');
  // Exactly full is not yet a reason to grow; only the next byte is.
  EXPECT_EQ(s.GetCapacity(), 4096);
  s.PutChar('b');
  // Doubling and adding one step both give 8192 here. The next test tells the two apart.
  EXPECT_EQ(s.GetCapacity(), 8192);
  EXPECT_EQ(s.GetSize(), 4097);
  EXPECT_EQ(s.GetBuffer()[4095], 'a');
  EXPECT_EQ(s.GetBuffer()[4096], 'b');
}

TEST(MemStream, ManySmallWritesGrowGeometrically) {
  MEM_STREAM s;
  // Each distinct capacity stands for one reallocation, so the size of the set counts the copies
  // made.
  std::set<int32_t> capacities;
  const int32_t count = 4 * 1024 * 1024;  // 16 MB of ints
  for (int32_t i = 0; i < count; ++i) {
    s.PutInt(i);
    capacities.insert(s.GetCapacity());
  }
  EXPECT_EQ(s.GetSize(), count * 4);
  // Doubling from 4096 (2^12) to 16 MB (2^24) gives 13 capacities, within the limit of 16. Adding
  // 4096 at a time would give 4096 of them.
  EXPECT_LE(capacities.size(), 16u);  // a handful of copies, not thousands
  EXPECT_LE(s.GetCapacity(), 2 * s.GetSize());
  EXPECT_EQ(s.GetCapacity() % s.GetGrowStep(), 0);
  // What is stored is unchanged.
  s.SetModeRead();
  s.Rewind();
  // Stopping at the first mismatch avoids millions of failure messages.
  bool ok = true;
  for (int32_t i = 0; i < count && ok; ++i) {
    // -1 never equals an index, so a read that delivers nothing is noticed.
    int32_t v = -1;
    s.GetInt(v);
    ok = (v == i);
  }
  EXPECT_TRUE(ok);
}

TEST(MemStream, BulkWrites) {
  std::vector<char> data(5000, 'd');
  MEM_STREAM block;
  block.PutBlock(data.data(), 5000);
  EXPECT_EQ(block.GetCapacity(), 8192);
  EXPECT_EQ(block.GetSize(), 5000);
  EXPECT_EQ(block.GetPos(), 5000);

  MEM_STREAM zeros;
  // The buffer already has 4096 bytes, which is no multiple of 1000. Writing 4500 forces a growth
  // that must follow the new step, so the smallest capacity that passes is 5000.
  zeros.SetGrowStep(1000);
  zeros.PutZeros(4500);
  EXPECT_GE(zeros.GetCapacity(), 4500);
  EXPECT_EQ(zeros.GetCapacity() % 1000, 0);
  EXPECT_EQ(zeros.GetSize(), 4500);
}

TEST(MemStream, OverwriteAfterRewindKeepsTheSize) {
  MEM_STREAM s;
  s.PutZeros(8);
  // Going back to the start takes a detour through read mode. Neither mode change moves the
  // cursor, so PutInt then writes at 0.
  s.SetModeRead();
  EXPECT_TRUE(s.Rewind());
  s.SetModeWrite();
  s.PutInt(7);
  EXPECT_EQ(s.GetSize(), 8);
  EXPECT_EQ(Bytes(s), std::string("\x07\0\0\0\0\0\0\0", 8));

  // Bulk writes in the middle overwrite too; the size follows only their end.
  s.PutZeros(2);
  // The cursor goes from 4 to 6, still inside the 8 bytes, so the size stays.
  EXPECT_EQ(s.GetSize(), 8);
  // Six bytes from position 6 end at 12, which extends the size by 4.
  s.PutBlock("ABCDEF", 6);
  EXPECT_EQ(s.GetPos(), 12);
  EXPECT_EQ(s.GetSize(), 12);

  MEM_STREAM source;
  source.PutBytes("1234", 4);
  source.SetModeRead();
  source.Rewind();
  // Position 10 is where "EF" starts. Four bytes from there replace it and end at 14.
  s.SeekTo(10);
  s.PutStream(source);
  EXPECT_EQ(s.GetSize(), 14);
  // The parts are the int 7 (4 bytes), two zeros, "ABCD" from the block, and "1234". The literal
  // is split so that the length 8 covers only the part with embedded zeros.
  EXPECT_EQ(Bytes(s), std::string("\x07\0\0\0\0\0AB", 8) + "CD1234");

  // PutStream left the source at its end, so it has to be rewound before it can supply more bytes.
  source.Rewind();
  s.SeekTo(0);
  s.PutStreamBytes(source, 2);
  EXPECT_EQ(s.GetSize(), 14);
  // Only two bytes were replaced; the third is still a zero from the int 7.
  EXPECT_EQ(Bytes(s).substr(0, 3), std::string("12\0", 3));
}

TEST(MemStream, CopiesBetweenStreams) {
  MEM_STREAM source;
  source.PutBytes("hello world", 11);
  source.SetModeRead();
  source.Rewind();
  source.SeekForward(6);

  MEM_STREAM copy;
  // The copy begins at the source's cursor, here the 'w' at 6, and moves that cursor to the end.
  copy.PutStream(source);
  EXPECT_EQ(Bytes(copy), "world");
  EXPECT_TRUE(source.IsEndOfStream());

  source.SeekTo(0);
  MEM_STREAM out;
  // The same transfer started from the reading side: the argument is the destination.
  source.GetStream(out);
  EXPECT_EQ(Bytes(out), "hello world");
  EXPECT_TRUE(source.IsEndOfStream());

  // A short source: the layout keeps its bytes, the missing ones are zeros.
  source.SeekTo(8);
  MEM_STREAM padded;
  // From 8 the source has only "rld", 3 of the 5 bytes requested.
  padded.PutStreamBytes(source, 5);
  EXPECT_EQ(Bytes(padded), std::string("rld\0\0", 5));

  // A stream is not copied into itself.
  copy.SeekTo(0);
  copy.PutStream(copy);
  EXPECT_EQ(Bytes(copy), "world");
}

TEST(MemStream, ModesAndRewind) {
  MEM_STREAM s;
  s.PutInt(1);
  // A refused Rewind reports false and leaves the cursor alone.
  EXPECT_FALSE(s.Rewind());
  EXPECT_EQ(s.GetPos(), 4);
  s.SetModeRead();
  EXPECT_FALSE(s.IsWriteMode());
  EXPECT_EQ(s.GetPos(), 4);
  EXPECT_TRUE(s.Rewind());
  EXPECT_EQ(s.GetPos(), 0);
  // Turning one mode on clears the other, so exactly one of the two flags is set.
  s.SetWriteMode(true);
  EXPECT_EQ(s.GetFlags(), MEM_STREAM::FLAG_WRITE);
  s.SetReadMode(true);
  EXPECT_EQ(s.GetFlags(), MEM_STREAM::FLAG_READ);
  // Reset empties the stream and returns it to write mode, but the capacity remains.
  s.Reset();
  EXPECT_EQ(s.GetSize(), 0);
  EXPECT_EQ(s.GetFlags(), MEM_STREAM::FLAG_WRITE);
  EXPECT_EQ(s.GetCapacity(), 4096);
}

TEST(MemStream, GetBytesAndReadAvailableStopAtTheSize) {
  TextStream t("0123456789");
  t.stream.SeekTo(6);
  char buffer[10];
  std::memset(buffer, '#', sizeof(buffer));
  t.stream.GetBytes(buffer, 10);
  // Four bytes remain from position 6. The '#' filler shows that the rest of the destination is
  // not touched.
  EXPECT_EQ(std::string(buffer, 10), "6789######");
  EXPECT_EQ(t.stream.GetPos(), 10);
  t.stream.SeekTo(8);
  // Unlike GetBytes, this returns the number of bytes delivered, so a caller can tell a short read
  // and the end (0) apart.
  EXPECT_EQ(t.stream.ReadAvailable(buffer, 5), 2);
  EXPECT_EQ(t.stream.ReadAvailable(buffer, 5), 0);
  t.stream.GetBytes(buffer, -3);  // refused
  EXPECT_EQ(t.stream.GetPos(), 10);
}

// Positions are clamped to 0..size. The INT32_MAX and INT32_MIN cases matter because adding
// INT32_MAX to 4, or negating INT32_MIN, does not fit in 32 bits; the result must still be 8 and
// not wrap.
TEST(MemStream, SeeksStayWithinTheData) {
  struct Case {
    const char* what;
    void (*seek)(MEM_STREAM&);
    int32_t position;
  } cases[] = {
      {"to 5", [](MEM_STREAM& s) { s.SeekTo(5); }, 5},
      {"to the size", [](MEM_STREAM& s) { s.SeekTo(8); }, 8},
      {"past the size", [](MEM_STREAM& s) { s.SeekTo(100); }, 8},
      {"to a negative", [](MEM_STREAM& s) { s.SeekTo(-1); }, 0},
      {"forward 3 from 4", [](MEM_STREAM& s) { s.SeekTo(4); s.SeekForward(3); }, 7},
      {"forward past", [](MEM_STREAM& s) { s.SeekTo(4); s.SeekForward(INT32_MAX); }, 8},
      {"backward 3 from 4", [](MEM_STREAM& s) { s.SeekTo(4); s.SeekBackward(3); }, 1},
      {"backward past", [](MEM_STREAM& s) { s.SeekTo(4); s.SeekBackward(5); }, 0},
      {"backward by a negative", [](MEM_STREAM& s) { s.SeekTo(4); s.SeekBackward(INT32_MIN); }, 8},
  };
  for (const Case& c : cases) {
    TextStream t("abcdefgh");
    c.seek(t.stream);
    EXPECT_EQ(t.stream.GetPos(), c.position) << c.what;
  }
  // A write after an attempted seek past the end lands at the end.
  MEM_STREAM w;
  w.PutInt(1);
  w.SeekForward(100);
  w.PutChar('x');
  // Four bytes of the int plus one: the seek left no gap.
  EXPECT_EQ(w.GetSize(), 5);
}

TEST(MemStream, ReadLineTable) {
  struct Case {
    std::string data;
    // The buffer size passed to ReadLine, terminator included. With 4, "abcdef" comes out as "abc"
    // and "def"; with 1 there is room for the terminator alone, so each call gives an empty line.
    int32_t size;
    // Results of successive calls on one stream. In "ab\r\r\ncd" the first CR ends "ab", and the
    // following CR LF pair ends an empty line.
    std::vector<std::string> lines;
  } cases[] = {
      {"ab\r\ncd", 64, {"ab", "cd"}},
      {"ab\rcd", 64, {"ab", "cd"}},           // a lone CR keeps the next byte
      {"ab\r\r\ncd", 64, {"ab", "", "cd"}},
      {"ab\ncd", 64, {"ab\ncd"}},              // a lone LF is a character
      {std::string("ab\0cd", 5), 64, {"ab", "cd"}},
      {"abcdef", 4, {"abc", "def"}},
      {"ab\r", 64, {"ab"}},
      {"abc", 1, {"", ""}},
  };
  for (const Case& c : cases) {
    TextStream t(c.data);
    for (const std::string& expected : c.lines) {
      // Larger than the biggest size in the table, so that buffer[c.size] is a valid guard byte.
      char buffer[80];
      std::memset(buffer, '#', sizeof(buffer));
      t.stream.ReadLine(buffer, c.size);
      EXPECT_EQ(std::string(buffer), expected) << "in " << c.data;
      EXPECT_EQ(buffer[c.size], '#') << "wrote past the buffer in " << c.data;
    }
  }
}

TEST(MemStream, ReadLineUntil) {
  TextStream t(std::string("key=value;next\0rest", 19));
  char buffer[32];
  // The delimiter is consumed but not stored, so the next call starts right after it.
  t.stream.ReadLineUntil(buffer, 32, '=');
  EXPECT_STREQ(buffer, "key");
  t.stream.ReadLineUntil(buffer, 32, ';');
  EXPECT_STREQ(buffer, "value");
  t.stream.ReadLineUntil(buffer, 32, ';');  // stops at the zero byte
  EXPECT_STREQ(buffer, "next");
  // Room for two characters and the terminator. The unread "st" stays in the stream for the next
  // call, whereas GetString drops what does not fit.
  t.stream.ReadLineUntil(buffer, 3, ';');
  EXPECT_STREQ(buffer, "re");
  t.stream.ReadLineUntil(buffer, 32, ';');  // the end of the data
  EXPECT_STREQ(buffer, "st");
}

TEST(MemStream, FindTable) {
  struct Case {
    std::string data;
    // Start of the search. Results are still offsets from the start of the data: "abc" searched
    // from 1 in "abcabc" gives 5.
    int32_t from;
    const char* text;
    int32_t result;  // offset of the match's last character
  } cases[] = {
      {"aab", 0, "ab", 2},
      {"aaab", 0, "aab", 3},
      {"abcabc", 0, "abc", 2},
      {"abcabc", 1, "abc", 5},
      {"abcabc", 0, "abd", -1},
      {"abc", 0, "", -1},
      {"abc", 3, "c", -1},
      {std::string("x\0y", 3), 0, "y", 2},
  };
  for (const Case& c : cases) {
    TextStream t(c.data);
    t.stream.SeekTo(c.from);
    // "aaab" checks overlapping prefixes: after "aa" the third 'a' breaks the match at 0, yet
    // "aab" starts at 1 and ends at 3.
    EXPECT_EQ(t.stream.Find(c.text), c.result) << c.text << " in " << c.data;
    // Find only looks ahead; the cursor stays put whether or not there is a match.
    EXPECT_EQ(t.stream.GetPos(), c.from);
  }
}

TEST(MemStream, GetStringNeverWritesPastItsBuffer) {
  TextStream t(std::string("ab\0abcdef\0xy", 12));
  char buffer[8];
  std::memset(buffer, '#', sizeof(buffer));
  t.stream.GetString(buffer, 8);
  EXPECT_STREQ(buffer, "ab");
  // Two letters and the zero byte, which is consumed as well.
  EXPECT_EQ(t.stream.GetPos(), 3);

  std::memset(buffer, '#', sizeof(buffer));
  t.stream.GetString(buffer, 4);  // a longer text: cut, the rest dropped
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(buffer[4], '#');
  // Only three characters fitted, but the cursor moved past all of "abcdef" and its zero (3 + 7),
  // so the next read starts on a new string.
  EXPECT_EQ(t.stream.GetPos(), 10);

  t.stream.GetString(buffer, 8);  // ends with the data
  EXPECT_STREQ(buffer, "xy");
  t.stream.GetString(buffer, 8);
  // At the end of the data the buffer still receives a terminator.
  EXPECT_STREQ(buffer, "");
  buffer[0] = '#';
  t.stream.GetString(buffer, 0);  // no room, not even for the terminator
  EXPECT_EQ(buffer[0], '#');
}

TEST(MemStream, CompressionRoundTrip) {
  MEM_STREAM source;
  // A short repeating pattern of 80000 bytes, so that compression has a clear effect.
  for (int i = 0; i < 20000; ++i) source.PutInt(i % 97);
  MEM_STREAM packed(0), unpacked(0);
  const int32_t n = source.Compress(packed);
  ASSERT_GT(n, 0);
  EXPECT_LT(n, source.GetSize() / 4);
  EXPECT_EQ(packed.GetSize(), n);
  // The result is left at position 0, ready to be read.
  EXPECT_EQ(packed.GetPos(), 0);
  // Compress works on the whole content even though the cursor is at the end, so no Rewind is
  // needed first.
  EXPECT_EQ(source.GetPos(), source.GetSize());  // the source is untouched

  // Exactly a zlib stream: zlib itself inflates it.
  std::vector<Bytef> direct(static_cast<size_t>(source.GetSize()));
  // In and out: zlib takes the room available and stores the length produced.
  uLongf directLength = direct.size();
  ASSERT_EQ(uncompress(direct.data(), &directLength, packed.GetBuffer(), static_cast<uLong>(n)), Z_OK);
  EXPECT_EQ(directLength, static_cast<uLongf>(source.GetSize()));

  EXPECT_EQ(packed.Uncompress(unpacked, source.GetSize()), source.GetSize());
  EXPECT_EQ(unpacked.GetSize(), source.GetSize());
  EXPECT_EQ(unpacked.GetPos(), 0);
  EXPECT_EQ(Bytes(unpacked), Bytes(source));

  // A larger size than needed is fine: the true length comes back.
  MEM_STREAM roomy(0);
  EXPECT_EQ(packed.Uncompress(roomy, source.GetSize() + 100), source.GetSize());
}

TEST(MemStream, CompressionEdgeCases) {
  MEM_STREAM empty, packed(0);
  const int32_t n = empty.Compress(packed);
  // Even empty input yields the zlib header and checksum, so a successful Compress never returns 0
  // here.
  EXPECT_GT(n, 0);
  EXPECT_LT(n, 16);
  MEM_STREAM back(0);
  // For empty data 0 is the correct length, but it is also what failures return, so the value
  // alone does not separate the two.
  EXPECT_EQ(packed.Uncompress(back, 0), 0);
  EXPECT_EQ(back.GetSize(), 0);

  MEM_STREAM text;
  text.PutString("some text that is long enough to matter, some text that is long enough");
  text.Compress(packed);
  MEM_STREAM small;
  // Old content shows that a failed Uncompress leaves the destination empty and writable instead
  // of keeping what it held.
  small.PutInt(99);
  EXPECT_EQ(packed.Uncompress(small, 10), 0);  // too small
  EXPECT_EQ(small.GetSize(), 0);
  EXPECT_EQ(small.GetPos(), 0);
  EXPECT_TRUE(small.IsWriteMode());

  TextStream garbage("this is not a zlib stream");
  MEM_STREAM out;
  EXPECT_EQ(garbage.stream.Uncompress(out, 1000), 0);
  EXPECT_EQ(out.GetSize(), 0);

  // A reused destination keeps its buffer when it is large enough.
  MEM_STREAM big(100000);
  // Comparing the pointer afterwards reveals a reallocation.
  uint8_t* buffer = big.GetBuffer();
  EXPECT_GT(text.Compress(big), 0);
  EXPECT_EQ(big.GetBuffer(), buffer);
  EXPECT_EQ(text.Uncompress(text, 10), 0);  // not into itself
}

TEST(MemStream, ExternalBuffers) {
  char storage[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  {
    MEM_STREAM view(storage, 8);
    EXPECT_TRUE(view.IsExternalBuffer());
    EXPECT_EQ(view.GetSize(), 8);
    EXPECT_EQ(view.GetCapacity(), 8);
    char c = 0;
    view.GetChar(c);
    EXPECT_EQ(c, 'a');
    // Overwriting within the buffer is allowed; growing it is refused.
    view.SeekTo(6);
    // Stored low byte first: 0x59 'Y' at 6 and 0x5A 'Z' at 7, filling the storage exactly.
    view.PutShort(0x5A59);
    EXPECT_EQ(storage[7], 'Z');
    view.SeekTo(6);
    view.PutInt(0x31313131);
    EXPECT_EQ(view.GetSize(), 8);
    EXPECT_EQ(view.GetBuffer(), reinterpret_cast<uint8_t*>(storage));
    // Four bytes from 6 would end at 10, beyond the 8 available. The write is refused as a whole:
    // a partial one would have put '1' here.
    EXPECT_EQ(storage[6], 'Y');
    // With the cursor at the end, each of the following writes would need a larger buffer.
    view.SeekTo(8);
    view.PutZeros(4);
    view.PutBlock("xyz", 3);
    view.AlignTo(16);
    EXPECT_EQ(view.GetSize(), 8);
    view.EnsureCapacity(100);
    EXPECT_EQ(view.GetBuffer(), reinterpret_cast<uint8_t*>(storage));
    MEM_STREAM source;
    source.PutInt(1);
    // A refused destination is reported as 0 and the caller's storage keeps its bytes.
    EXPECT_EQ(source.Compress(view), 0);
    EXPECT_EQ(view.GetBuffer(), reinterpret_cast<uint8_t*>(storage));
    EXPECT_EQ(storage[0], 'a');
  }  // the view does not free the storage (a sanitizer build would catch it)

  MEM_STREAM owner;
  owner.PutBytes("shared", 6);
  MEM_STREAM view;
  // Both streams now use the same memory, so the owner must keep its buffer for as long as the
  // view is in use. Declaring the owner first makes it outlive the view.
  view.ShareBuffer(owner);
  EXPECT_EQ(view.GetBuffer(), owner.GetBuffer());
  EXPECT_EQ(view.GetSize(), 6);
  EXPECT_EQ(view.GetPos(), 0);
  EXPECT_EQ(view.GetFlags(), MEM_STREAM::FLAG_READ | MEM_STREAM::FLAG_EXTERNAL);
  // The zero fill supplies the terminator that the six copied bytes lack.
  char text[8] = {};
  view.GetBytes(text, 6);
  EXPECT_STREQ(text, "shared");
}

TEST(MemStream, EnsureCapacityAlignAndSharedStream) {
  MEM_STREAM s;
  s.PutInt(1);
  s.EnsureCapacity(100);  // already enough
  EXPECT_EQ(s.GetSize(), 4);
  s.EnsureCapacity(10000);
  EXPECT_EQ(s.GetCapacity(), 10000);
  // Growing this way discards the content, and the capacity is exactly what was asked for. Call it
  // before writing, not in the middle.
  EXPECT_EQ(s.GetSize(), 0);
  EXPECT_TRUE(s.IsWriteMode());

  s.PutChar('x');
  s.AlignTo(4);
  // Padding is made of '-' characters, up to the next multiple of 4.
  EXPECT_EQ(Bytes(s), "x---");
  s.AlignTo(4);
  EXPECT_EQ(s.GetSize(), 4);

  MEM_STREAM& shared = MEM_STREAM::GetSharedStream();
  shared.PutInt(5);
  shared.SetModeRead();
  MEM_STREAM& again = MEM_STREAM::GetSharedStream();
  EXPECT_EQ(&again, &shared);
  // Each request hands out the same stream, emptied and in write mode. References obtained earlier
  // lose their content, so finish with the stream before anything else asks for it.
  EXPECT_EQ(again.GetSize(), 0);
  EXPECT_TRUE(again.IsWriteMode());
}

TEST(MemStream, BadArgumentsAreRefused) {
  MEM_STREAM s;
  s.PutBytes("abc", -1);
  s.PutBlock(nullptr, 4);
  s.PutZeros(-5);
  s.SetGrowStep(0);
  EXPECT_EQ(s.GetGrowStep(), 4096);
  EXPECT_EQ(s.GetSize(), 0);
  MEM_STREAM negative(-10);
  EXPECT_EQ(negative.GetCapacity(), 0);
  MEM_STREAM view(nullptr, -3);
  EXPECT_EQ(view.GetSize(), 0);
  // Left uninitialised on purpose of no later use: the calls below have no expectations and only
  // have to return without touching bad memory.
  char buffer[4];
  s.ReadLine(nullptr, 10);
  s.ReadLine(buffer, 0);
  s.ReadLineUntil(buffer, -1, ';');
}

namespace {

// A file held in memory whose reads, like the real ones, fail unless every
// requested byte exists.
class MEMORY_FILE : public VYN::KCORE::FILE_ABC {
 public:
  explicit MEMORY_FILE(std::string content) : m_content(std::move(content)) {
    // Uses m_content because the parameter has already been moved from. The base class is given
    // the length so that readers can find where the file ends.
    SetSize(static_cast<int32_t>(m_content.size()));
  }
  // Transfers finish inside Read and Write, so the file is idle between calls and the simple
  // overrides can give fixed answers.
  bool IsIdle() override { return true; }
  bool Open(const char*, int32_t, bool) override { return true; }
  bool Close() override { return true; }
  bool Exists(const char*) override { return true; }
  bool IsReadOnly(const char*) override { return false; }
  bool Read(void* buffer, int32_t offset, int32_t size, int32_t) override {
    // Recorded before the range check, so refused requests are visible too.
    lastReadOffset = offset;
    lastReadSize = size;
    // Negative values are tested first, since the conversion to size_t would turn them into huge
    // ones. The cast also keeps the sum out of signed 32-bit arithmetic.
    if (offset < 0 || size < 0 || static_cast<size_t>(offset) + size > m_content.size()) return false;
    std::memcpy(buffer, m_content.data() + offset, static_cast<size_t>(size));
    return true;
  }
  bool Write(const void* data, int32_t offset, int32_t size, int32_t) override {
    written.assign(static_cast<const char*>(data), static_cast<size_t>(size));
    writtenOffset = offset;
    return true;
  }
  bool Delete(const char*) override { return true; }
  int32_t GetTransferred() override { return 0; }
  bool Cancel() override { return true; }

  // -1 means that no transfer has happened yet.
  int32_t lastReadOffset = -1, lastReadSize = -1, writtenOffset = -1;
  std::string written;

 private:
  std::string m_content;
};

}  // namespace

TEST(MemStream, ReadFromFileReadsWholeSectors) {
  std::string content(1500, 0);
  // The pattern repeats every 26 bytes, which does not divide 512, so data from a neighbouring
  // sector would not match.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('A' + i % 26);
  MEMORY_FILE file(content);

  MEM_STREAM s(0);
  ASSERT_TRUE(s.ReadFromFile(&file, 100, 1, 1024));
  EXPECT_EQ(file.lastReadOffset, 1024);
  EXPECT_EQ(file.lastReadSize, 476);  // the last sector stops at the end of the file
  // The request for 100 bytes is rounded up to one 512-byte sector, while the size reports only
  // the 100 requested.
  EXPECT_EQ(s.GetCapacity(), 512);
  EXPECT_EQ(s.GetSize(), 100);
  EXPECT_FALSE(s.IsWriteMode());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(s.GetBuffer()), 100), content.substr(1024, 100));

  // An unaligned offset: the bytes start at offset - aligned offset.
  ASSERT_TRUE(s.ReadFromFile(&file, 20, 1, 600));
  EXPECT_EQ(file.lastReadOffset, 512);
  // 600 is rounded down to 512, and the data is not shifted afterwards, so the caller has to skip
  // 600 - 512 = 88 bytes.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(s.GetBuffer()) + 88, 20), content.substr(600, 20));

  // 1450 + 100 is 1550, more than the 1500 bytes there are.
  EXPECT_FALSE(s.ReadFromFile(&file, 100, 1, 1450));  // beyond the end of the file
  EXPECT_FALSE(s.ReadFromFile(nullptr, 10, 1, 0));
  EXPECT_FALSE(s.ReadFromFile(&file, -1, 1, 0));

  char storage[16];
  MEM_STREAM view(storage, 16);
  EXPECT_FALSE(view.ReadFromFile(&file, 10, 1, 0));  // would replace the external buffer
  EXPECT_EQ(view.GetBuffer(), reinterpret_cast<uint8_t*>(storage));

  MEM_STREAM out;
  out.PutBytes("record", 6);
  EXPECT_TRUE(out.WriteToFile(&file, 1, 2048));
  EXPECT_EQ(file.written, "record");
  EXPECT_EQ(file.writtenOffset, 2048);
  // Writing to a file leaves the stream in read mode; further writes need SetModeWrite first.
  EXPECT_FALSE(out.IsWriteMode());
}
