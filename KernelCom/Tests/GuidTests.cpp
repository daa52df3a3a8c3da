/*
 * Tests the 16-byte identifier in its different forms: four 32-bit words, separate fields, text
 * and stream bytes. Most tests start from one known value and convert it back and forth, or
 * prefill the target with a pattern so that an untouched or partly written value shows. The last
 * tests cover creation, where the random source can be replaced; it is shared state and has to be
 * reset after use.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ComTestSupport.h"
#include "KernelCom/Sources/BaseType/Guid.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {
namespace {

using KCORE::MEM_STREAM;

// The second word splits into data2, its high half 9ABC, and data3, its low half DEF0. The last
// two words fill data4 with the high byte first.
GUID Sample() {
  GUID g;
  g.Set(0x12345678u, 0x9ABCDEF0u, 0x01020304u, 0x05060708u);
  return g;
}

// Gives a target a known content, so a test can see whether a call changed it.
GUID Filled(uint8_t byte) {
  GUID g;
  std::memset(&g, byte, sizeof(g));
  return g;
}

TEST(Guid, WordsTextAndTheirInverse) {
  const GUID g = Sample();
  EXPECT_EQ(g.data1, 0x12345678u);
  EXPECT_EQ(g.data2, 0x9ABC);
  EXPECT_EQ(g.data3, 0xDEF0);
  EXPECT_STREQ(g.ToString().GetBuffer(), "12345678-9ABC-DEF0-0102-030405060708");
  EXPECT_TRUE(GUID::IsValidText(g.ToString().GetBuffer()));

  uint32_t w[4] = {};
  g.GetWords(&w[0], &w[1], &w[2], &w[3]);
  EXPECT_EQ(w[0], 0x12345678u);
  EXPECT_EQ(w[1], 0x9ABCDEF0u);
  EXPECT_EQ(w[2], 0x01020304u);
  EXPECT_EQ(w[3], 0x05060708u);

  const uint8_t tail[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  GUID parts;
  parts.SetParts(0x12345678u, 0x9ABC, 0xDEF0, tail);
  EXPECT_TRUE(parts == g);
}

TEST(Guid, TextRoundTripAndCase) {
  GUID upper = Filled(0xEE);
  ASSERT_TRUE(upper.FromString("12345678-9ABC-DEF0-0102-030405060708"));
  EXPECT_TRUE(upper == Sample());
  GUID lower = Filled(0xEE);
  ASSERT_TRUE(lower.FromString("12345678-9abc-def0-0102-030405060708"));
  EXPECT_TRUE(lower == upper);
  EXPECT_TRUE(GUID::IsValidText("12345678-9ABC-DEF0-0102-030405060708"));
  // Parsing accepts lower case, but IsValidText accepts just the upper case form that ToString
  // writes.
  EXPECT_FALSE(GUID::IsValidText("12345678-9abc-def0-0102-030405060708"));

  GUID made;
  ASSERT_TRUE(GUID::Create(made));
  GUID back = Filled(0);
  ASSERT_TRUE(back.FromString(made.ToString()));
  EXPECT_TRUE(back == made);
}

TEST(Guid, MalformedTextsAreRefusedAndChangeNothing) {
  // The last three have the full 36 characters and fail on the first one. A blank or a plus sign
  // matters because the C library's number parsers accept both in front of digits.
  const char* const texts[] = {
      "",
      "12345678-9ABC-DEF0-0102-03040506070",   // one digit short
      "12345678-9ABC-DEF0-0102+030405060708",  // wrong separator
      "12345678-9ABC-DEF0-01020-30405060708",  // dash moved
      "1234567G-9ABC-DEF0-0102-030405060708",  // not a digit
      "{2345678-9ABC-DEF0-0102-030405060708",
      " 2345678-9ABC-DEF0-0102-030405060708",
      "+1234567-9ABC-DEF0-0102-030405060708",
  };
  for (const char* text : texts) {
    GUID g = Sample();
    EXPECT_FALSE(g.FromString(text)) << text;
    EXPECT_TRUE(g == Sample()) << text;
    EXPECT_FALSE(GUID::IsValidText(text)) << text;
  }
  GUID g = Sample();
  // The cast selects the overload that takes a character pointer, since FromString also accepts a
  // VYN_STRING.
  EXPECT_FALSE(g.FromString(static_cast<const char*>(nullptr)));
  EXPECT_FALSE(GUID::IsValidText(nullptr));
  EXPECT_FALSE(GUID::IsValidText("12345678-9ABC-DEF0-0102-030405060708 "));
}

TEST(Guid, ClearAndIsSetSeeAllSixteenBytes) {
  GUID g = Filled(0x5A);
  g.Clear();
  GUID zero;
  std::memset(&zero, 0, sizeof(zero));
  EXPECT_TRUE(g == zero);
  EXPECT_EQ(std::memcmp(&g, &zero, sizeof(g)), 0);
  EXPECT_FALSE(g.IsSet());

  // Sets one byte at a time, so a comparison or test that skipped a byte would fail at its index.
  for (int byte = 0; byte < 16; ++byte) {
    GUID one = zero;
    reinterpret_cast<uint8_t*>(&one)[byte] = 1;
    EXPECT_TRUE(one.IsSet()) << byte;
    EXPECT_FALSE(one == zero) << byte;
  }

  GUID copy = zero;
  copy.Assign(Sample());
  EXPECT_TRUE(copy == Sample());
  // Assigning a value to itself must leave it unchanged.
  copy.Assign(copy);
  EXPECT_TRUE(copy == Sample());
  EXPECT_TRUE(copy != zero);
}

TEST(Guid, StreamForm) {
  MEM_STREAM out;
  Sample().Write(out);
  // The first three fields are stored low byte first, so 12345678 becomes 78 56 34 12; the 8 bytes
  // of data4 keep their order.
  const std::vector<uint8_t> expected = {0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE,
                                         0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  ASSERT_EQ(out.GetSize(), 16);
  EXPECT_EQ(std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + 16), expected);

  out.SetModeRead();
  out.Rewind();
  GUID back = Filled(0);
  ASSERT_TRUE(back.Read(out));
  EXPECT_TRUE(back == Sample());

  // A truncated stream is refused without touching the value.
  std::vector<uint8_t> truncated(expected.begin(), expected.begin() + 15);
  // One byte short of the 16 needed, so the failure comes at the very end of the value.
  MEM_STREAM in(truncated.data(), static_cast<int32_t>(truncated.size()));
  GUID kept = Filled(0x33);
  TEST::FAILURE_CAPTURE capture;
  EXPECT_FALSE(kept.Read(in));
  EXPECT_TRUE(kept == Filled(0x33));
}

TEST(Guid, CreateMakesRandomVersion4Identifiers) {
  GUID a;
  GUID b;
  ASSERT_TRUE(GUID::Create(a));
  ASSERT_TRUE(b.Generate());
  EXPECT_TRUE(a.IsSet());
  EXPECT_FALSE(a == b);
  for (const GUID& g : {a, b}) {
    // The top four bits of data3 hold the version, 4, and the top two bits of data4[0] hold the
    // variant, binary 10.
    EXPECT_EQ(g.data3 >> 12, 4);
    EXPECT_EQ(g.data4[0] >> 6, 2);
    EXPECT_TRUE(GUID::IsValidText(g.ToString().GetBuffer()));
  }
}

TEST(Guid, CreateReportsAFailingSource) {
  GUID::SetRandomSource([](void*, int32_t) { return false; });
  GUID g = Filled(0x77);
  TEST::FAILURE_CAPTURE capture;
  EXPECT_FALSE(GUID::Create(g));
  GUID::SetRandomSource(nullptr);
  EXPECT_EQ(capture.Failures(), 1);
  // On failure the target is cleared, so its old 77 bytes cannot be mistaken for a new identifier.
  EXPECT_FALSE(g.IsSet());

  // A source's bytes come through with the version and variant bits set.
  GUID::SetRandomSource([](void* bytes, int32_t n) {
    std::memset(bytes, 0xFF, static_cast<size_t>(n));
    return true;
  });
  EXPECT_TRUE(GUID::Create(g));
  GUID::SetRandomSource(nullptr);
  // With all bits set by the source, the version turns FFFF into 4FFF and the variant turns the
  // byte FF into BF; the other bits pass through.
  EXPECT_STREQ(g.ToString().GetBuffer(), "FFFFFFFF-FFFF-4FFF-BFFF-FFFFFFFFFFFF");
}

}  // namespace
}  // namespace VYN
