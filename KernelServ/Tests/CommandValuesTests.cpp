/*
 * Checks how command values are read from text into raw bytes and printed back, singly and as
 * lists, and how type ids are found by name or number. The type is a runtime id, so values travel
 * as untyped buffers and the tests copy them out with memcpy before comparing. The last two tests
 * need the kernel type registry: each brings it up with Instance() and ends with Release(), so no
 * registration is carried into the next test.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/CommandParser/CommandValues.h"

namespace VYN::KSERV {
namespace {

using namespace KCOM;

// A non-empty floats list selects the float comparison and word is then ignored. The word is 64
// bits wide so that -42 and 0xFFFF0000 fit the same column without narrowing.
struct PARSE_CASE {
  int32_t type;
  const char* text;
  bool parses;
  std::vector<float> floats;  // expected floats, or
  int64_t word;               // expected first 4 bytes (ints, colours, bools)
};

// The buffer holds the largest value tested, a quaternion of four floats. The 0xEE fill makes
// bytes the parser did not write recognisable.
std::vector<uint8_t> Parse(int32_t type, const char* text, bool* ok) {
  std::vector<uint8_t> value(16, 0xEE);
  *ok = ParseCommandValue(type, text, value.data());
  return value;
}

TEST(CommandValues, ParsesOneItemOfEachType) {
  // Some less obvious rows: "12abc" stops at the first non-digit and gives 12, "99999999999" is
  // clamped to INT32_MAX, and "-.5e1" is -0.5 times 10, so -5.
  const PARSE_CASE cases[] = {
      {CLASS_ID_BOOL_TYPE, "1", true, {}, 1},
      {CLASS_ID_BOOL_TYPE, "TRUE", true, {}, 1},
      {CLASS_ID_BOOL_TYPE, "on", true, {}, 1},
      {CLASS_ID_BOOL_TYPE, "OFF", true, {}, 0},
      {CLASS_ID_BOOL_TYPE, "false", true, {}, 0},
      {CLASS_ID_BOOL_TYPE, "yes", false, {}, 0},
      {CLASS_ID_BOOL_TYPE, "True", false, {}, 0},
      {CLASS_ID_INT_TYPE, "5", true, {}, 5},
      {CLASS_ID_INT_TYPE, "  -42 ", true, {}, -42},
      {CLASS_ID_INT_TYPE, "12abc", true, {}, 12},
      // No number at the start: the item still parses, and reads 0.
      {CLASS_ID_INT_TYPE, "abc", true, {}, 0},
      {CLASS_ID_INT_TYPE, "", false, {}, 0},
      {CLASS_ID_INT_TYPE, "   ", false, {}, 0},
      {CLASS_ID_INT_TYPE, "99999999999", true, {}, INT32_MAX},
      {CLASS_ID_FLOAT_TYPE, "2.5", true, {2.5f}, 0},
      {CLASS_ID_FLOAT_TYPE, "-.5e1", true, {-5.0f}, 0},
      {CLASS_ID_POINT3D_TYPE, "1 2", true, {1.0f, 2.0f, 0.0f}, 0},
      {CLASS_ID_VECTOR_TYPE, "1.5 -2 3", true, {1.5f, -2.0f, 3.0f}, 0},
      {CLASS_ID_ANGLE3D_TYPE, "0 90 180", true, {0.0f, 90.0f, 180.0f}, 0},
      {CLASS_ID_POINT2D_TYPE, "4 5", true, {4.0f, 5.0f}, 0},
      // The first value (w) is stored last.
      {CLASS_ID_QUATERNION_TYPE, "1 2 3 4", true, {2.0f, 3.0f, 4.0f, 1.0f}, 0},
      // Alpha, red, green, blue: opaque red.
      {CLASS_ID_COLOR_TYPE, "255 255 0 0", true, {}, 0xFFFF0000ll},
      {CLASS_ID_COLOR_TYPE, "128 1 2 3", true, {}, 0x80010203ll},
  };
  for (const PARSE_CASE& c : cases) {
    bool ok = false;
    const std::vector<uint8_t> value = Parse(c.type, c.text, &ok);
    EXPECT_EQ(ok, c.parses) << c.type << " \"" << c.text << "\"";
    // A refused item has no value to compare, and after a mismatch the bytes would only add noise.
    if (!ok || !c.parses) continue;
    if (!c.floats.empty()) {
      std::vector<float> floats(c.floats.size());
      std::memcpy(floats.data(), value.data(), floats.size() * sizeof(float));
      // Exact float comparison works because each expected number, such as 2.5 or -5, has an exact
      // binary form.
      EXPECT_EQ(floats, c.floats) << c.text;
    } else if (c.type == CLASS_ID_BOOL_TYPE) {
      EXPECT_EQ(value[0], c.word) << c.text;
      EXPECT_EQ(value[1], 0xEE) << "one byte only";
    } else {
      uint32_t word;
      // Compared as unsigned, so signed and colour rows share one check: -42 is 0xFFFFFFD6 on both
      // sides.
      std::memcpy(&word, value.data(), 4);
      EXPECT_EQ(word, static_cast<uint32_t>(c.word)) << c.text;
    }
  }
}

TEST(CommandValues, RefusesTypesWithoutTextFormAndOverlongItems) {
  uint8_t value[16] = {};
  EXPECT_FALSE(ParseCommandValue(CLASS_ID_STRING_TYPE, "text", value));
  EXPECT_FALSE(ParseCommandValue(4242, "1", value));
  // The limit is inclusive: COMMAND_ITEM_MAX characters parse, one more is refused.
  const std::string item(COMMAND_ITEM_MAX, '1');
  EXPECT_TRUE(ParseCommandValue(CLASS_ID_FLOAT_TYPE, item.c_str(), value));
  const std::string longer(COMMAND_ITEM_MAX + 1, '1');
  EXPECT_FALSE(ParseCommandValue(CLASS_ID_FLOAT_TYPE, longer.c_str(), value));
}

TEST(CommandValues, PrintsInTheTextForms) {
  struct CASE {
    int32_t type;
    const char* text;
    const char* printed;
  };
  // Each text is parsed and then printed, so a row shows what the round trip normalises: "on"
  // becomes "true" and "1 2" gains a zero third component. The quaternion keeps its order only
  // because printing puts the w stored last back in front.
  const CASE cases[] = {
      {CLASS_ID_BOOL_TYPE, "on", "true"},
      {CLASS_ID_INT_TYPE, "-7", "-7"},
      {CLASS_ID_FLOAT_TYPE, "0.1", "0.100000"},
      {CLASS_ID_VECTOR_TYPE, "1 2", "1.000000 2.000000 0.000000"},
      {CLASS_ID_COLOR_TYPE, "255 255 0 0", "255 255 0 0"},
      {CLASS_ID_QUATERNION_TYPE, "1 2 3 4", "1.000000 2.000000 3.000000 4.000000"},
  };
  for (const CASE& c : cases) {
    uint8_t value[16] = {};
    ASSERT_TRUE(ParseCommandValue(c.type, c.text, value)) << c.text;
    VYN_STRING printed;
    PrintCommandValue(c.type, value, printed);
    EXPECT_STREQ(printed.GetBuffer(), c.printed);
  }
  // Starts non-empty, so the empty result proves that printing a type without a text form clears
  // the output.
  VYN_STRING none("x");
  PrintCommandValue(CLASS_ID_STRING_TYPE, "abc", none);
  EXPECT_STREQ(none.GetBuffer(), "");
}

TEST(CommandValues, ListsSplitOnBarsAndJoinWithCommas) {
  std::vector<uint8_t> values;
  ASSERT_TRUE(ParseCommandValueList(CLASS_ID_INT_TYPE, "1|2| 3", values));
  // Three ints of four bytes each.
  ASSERT_EQ(values.size(), 12u);
  VYN_STRING printed;
  PrintCommandValueList(CLASS_ID_INT_TYPE, values.data(), 3, printed);
  EXPECT_STREQ(printed.GetBuffer(), "1, 2, 3");
  // One bad item refuses the whole list and leaves the output alone.
  EXPECT_FALSE(ParseCommandValueList(CLASS_ID_BOOL_TYPE, "on|maybe", values));
  // Still the 12 bytes of the int list; "on" alone would have left a different size.
  EXPECT_EQ(values.size(), 12u);
  // The gap between the two bars is an empty item, which is refused like an empty int on its own.
  EXPECT_FALSE(ParseCommandValueList(CLASS_ID_INT_TYPE, "1||2", values));
}

TEST(CommandValues, NumbersDoNotFollowTheLocale) {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // Copied at once, because a later setlocale() call may overwrite the string the returned pointer
  // refers to.
  const std::string saved = previous != nullptr ? previous : "C";
  bool switched = false;
  for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"}) {
    if (std::setlocale(LC_NUMERIC, name) != nullptr) {
      switched = true;
      break;
    }
  }
  uint8_t value[16] = {};
  const bool parsed = ParseCommandValue(CLASS_ID_FLOAT_TYPE, "2.5", value);
  VYN_STRING printed;
  PrintCommandValue(CLASS_ID_FLOAT_TYPE, value, printed);
  // The locale belongs to the whole process, so it is restored before any check. The skip below
  // returns from the test, and doing that earlier would leave the decimal comma set for later
  // tests.
  std::setlocale(LC_NUMERIC, saved.c_str());
  if (!switched) GTEST_SKIP() << "no locale with a decimal comma is installed";
  float number = 0.0f;
  std::memcpy(&number, value, 4);
  EXPECT_TRUE(parsed);
  EXPECT_EQ(number, 2.5f);
  EXPECT_STREQ(printed.GetBuffer(), "2.500000");
}

}  // namespace
}  // namespace VYN::KSERV

#include "KernelCom/Sources/OldCom/KrnTypeIds.h"
#include "KernelCom/Sources/OldCom/TypeManager.h"
#include "KernelServ/Sources/KernelModule/KernelTypeRegistry.h"
#include "KernelServ/Tests/ServTestSupport.h"

namespace VYN::KSERV {
namespace {

TEST(CommandValues, CommandIdsByNameOrKnownNumber) {
  KERNEL_TYPE_REGISTRY::Instance();
  TEST::LOG_CAPTURE log;
  int32_t id = 0;
  EXPECT_TRUE(ParseCommandId("point3d", &id));
  EXPECT_EQ(id, KRN::TYPE_POINT3D);
  EXPECT_TRUE(ParseCommandId(" 69633 ", &id));  // 0x11001, "bool"
  EXPECT_EQ(id, KRN::TYPE_BOOL);
  VYN_STRING name;
  PrintCommandId(KRN::TYPE_QUATERNION, name);
  EXPECT_STREQ(name.GetBuffer(), "quaternion3d");
  // A marker value: both refused texts must leave it untouched, and each must log one failure.
  id = 7;
  EXPECT_FALSE(ParseCommandId("no_such_type", &id));
  EXPECT_FALSE(ParseCommandId("12345", &id));
  EXPECT_EQ(id, 7);
  EXPECT_EQ(log.Failures(), 2);
  KERNEL_TYPE_REGISTRY::Release();
}

TEST(KernelTypeRegistry, HoldsTheSixteenKernelTypesAtTheirPositions) {
  KERNEL_TYPE_REGISTRY* registry = KERNEL_TYPE_REGISTRY::Instance();
  EXPECT_EQ(registry->GetSlotCount(), 34);
  EXPECT_EQ(registry->GetKey(), 0x10000);
  struct SLOT {
    int32_t position;
    const char* name;
  };
  const SLOT slots[] = {{3, "bool"},     {4, "int"},        {5, "float"},  {6, "char"},         {7, "object_type"},
                        {8, "object_id"}, {9, "point3d"},   {10, "vector"}, {11, "point2d"},   {12, "color"},
                        {13, "color_float"}, {14, "angle3d"}, {15, "scale3d"}, {26, "quaternion3d"},
                        {29, "vyn_string"}, {33, "com_instance"}};
  // Counting the filled slots as well as checking the 16 listed ones rules out an extra type at an
  // unlisted position.
  int32_t filled = 0;
  for (int32_t i = 0; i < registry->GetSlotCount(); ++i)
    if (registry->GetTypeAt(i) != nullptr) ++filled;
  EXPECT_EQ(filled, 16);
  for (const SLOT& slot : slots) {
    ASSERT_NE(registry->GetTypeAt(slot.position), nullptr) << slot.name;
    // The call passes no size, so the buffer must hold any name; the longest expected here has 12
    // characters plus the terminator.
    char name[32];
    registry->CopyTypeNameAt(slot.position, name);
    EXPECT_STREQ(name, slot.name);
  }
  EXPECT_EQ(TYPE_MANAGER::Instance()->GetTypeIdByName("vyn_string"), KRN::TYPE_STRING);
  KERNEL_TYPE_REGISTRY::Release();
  // The manager no longer knows its types.
  EXPECT_EQ(TYPE_MANAGER::Instance()->GetTypeIdByName("vyn_string"), 0);
}

}  // namespace
}  // namespace VYN::KSERV
