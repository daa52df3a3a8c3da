// Movie time codes: the text of a time (truncated, clamped into the unsigned
// range for negative, huge and NaN times), the four split numbers, and the
// time read back from four texts, numbers or not.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "GameLayer/Sources/Movie/Timecode.h"

namespace VYN::TEST {
namespace {

using SINT::FormatTimecode;
using SINT::ParseTimecode;
using SINT::SplitTimecode;

TEST(TimecodeTest, FormatsTruncatedAndClampedTimes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    const char* name;
    float time;
    // The text starts with a blank and pads hours, minutes and seconds to two digits and
    // milliseconds to three. Hours are not wrapped at a day: 90061000 ms is 25 h 1 min 1 s.
    const char* text;
  } cases[] = {
      {"zero", 0.0f, " 00 : 00 : 00 : 000"},
      {"1 h 2 min 3 s 4 ms", 3723004.0f, " 01 : 02 : 03 : 004"},
      {"999.9 truncates", 999.9f, " 00 : 00 : 00 : 999"},
      {"just under a second", 999.999f, " 00 : 00 : 00 : 999"},
      {"one minute", 60000.0f, " 00 : 01 : 00 : 000"},
      {"a day and more", 90061000.0f, " 25 : 01 : 01 : 000"},
      {"negative", -1500.0f, " 00 : 00 : 00 : 000"},
      {"negative zero", -0.0f, " 00 : 00 : 00 : 000"},
      {"NaN", nan, " 00 : 00 : 00 : 000"},
      {"minus infinity", -inf, " 00 : 00 : 00 : 000"},
      // 4294967295 ms: 1193 h 2 min 47 s 295 ms.
      {"past the unsigned range", 1e12f, " 1193 : 02 : 47 : 295"},
      {"infinity", inf, " 1193 : 02 : 47 : 295"},
      // The largest float below 2^32 converts as it is.
      {"top of the unsigned range", 4294967040.0f, " 1193 : 02 : 47 : 040"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(FormatTimecode(c.time).GetBuffer(), c.text);
  }
}

TEST(TimecodeTest, SplitsIntoFourTwoDigitNumbers) {
  const struct {
    float time;
    // Unlike the formatted text, the milliseconds are padded to two digits only: 4 gives "04", 48
    // gives "48", and 999 keeps its three digits.
    const char* parts[4];
  } cases[] = {
      {3723004.0f, {"01", "02", "03", "04"}},
      {999.9f, {"00", "00", "00", "999"}},
      {-5.0f, {"00", "00", "00", "00"}},
      {36000048.0f, {"10", "00", "00", "48"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    // The outputs start as "x" so that one left unwritten fails, even where "00" is expected.
    VYN_STRING h("x"), m("x"), s("x"), ms("x");
    SplitTimecode(c.time, h, m, s, ms);
    EXPECT_STREQ(h.GetBuffer(), c.parts[0]);
    EXPECT_STREQ(m.GetBuffer(), c.parts[1]);
    EXPECT_STREQ(s.GetBuffer(), c.parts[2]);
    EXPECT_STREQ(ms.GetBuffer(), c.parts[3]);
  }
}

TEST(TimecodeTest, ParsesFourTextsIntoMilliseconds) {
  const struct {
    const char* name;
    const char* parts[4];
    // The sum is hours x 3600000 + minutes x 60000 + seconds x 1000 + milliseconds, each part with
    // its own sign and fraction: +1 h and -1 min give 3540000, and 0.5 min, 1.25 s and 0.5 ms give
    // 31250.5. 1e38 hours would be 3.6e44 ms, above the largest float of about 3.4e38, and the
    // whole result is then 0.
    float time;
  } cases[] = {
      {"1 h 2 min 3 s 4 ms", {"1", "2", "3", "4"}, 3723004.0f},
      {"leading zeros and blanks", {"01", " 02", "\t03", "004"}, 3723004.0f},
      {"fractions", {"0", "0.5", "1.25", "0.5"}, 31250.5f},
      {"a sign", {"+1", "-1", "0", "0"}, 3540000.0f},
      {"empty texts", {"", "", "", ""}, 0.0f},
      {"words read as 0", {"one", "2", "x3", "4"}, 120004.0f},
      {"trailing text ignored", {"0", "1min", "2 s", "3ms"}, 62003.0f},
      {"no finite number reads as 0", {"nan", "inf", "-infinity", "7"}, 7.0f},
      {"an exponent", {"0", "0", "1e1", "0"}, 10000.0f},
      {"a comma ends the number", {"0", "0", "1,5", "0"}, 1000.0f},
      {"a sum past the float range", {"1e38", "0", "0", "0"}, 0.0f},
      {"overflows of both signs", {"1e38", "-1e38", "0", "0"}, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const float time = ParseTimecode(VYN_STRING(c.parts[0]), VYN_STRING(c.parts[1]), VYN_STRING(c.parts[2]),
                                     VYN_STRING(c.parts[3]));
    // Checked apart from the value, so that an infinity or a NaN is reported as such.
    EXPECT_TRUE(std::isfinite(time));
    EXPECT_FLOAT_EQ(time, c.time);
  }
}

TEST(TimecodeTest, ASplitTimeParsesBackToItsWholeMilliseconds) {
  // The split drops the fraction, so 999.9 comes back as 999, the floor. Floats near 86399999 lie
  // 8 apart, so that literal is stored as 86400000 and splits with 24 hours.
  for (const float time : {0.0f, 1.0f, 999.9f, 59999.0f, 3723004.0f, 86399999.0f}) {
    SCOPED_TRACE(time);
    VYN_STRING h, m, s, ms;
    SplitTimecode(time, h, m, s, ms);
    EXPECT_FLOAT_EQ(ParseTimecode(h, m, s, ms), std::floor(time));
  }
}

}  // namespace
}  // namespace VYN::TEST
