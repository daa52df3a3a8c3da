/*
 * Drives the built-in value types through their class descriptors, calling methods by number with
 * a pointer to the raw value. Each conversion goes one way through method 2 (to text) or method 3
 * (from text), and the tests check both the answer and what is left in the value. The fixture
 * initialises the descriptors first, because their method tables are filled only then. The last
 * two tests leave the value types and check when a method descriptor keeps a return record and
 * which bits the access right setters touch.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include "ComTestSupport.h"
#include "KernelCom/Sources/BaseType/BaseTypes.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ExecStack.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"

namespace VYN {
namespace {

using KCOM::CLASS_DESCRIPTOR;

class BaseTypeTest : public ::testing::Test {
 protected:
  // Repeating this for each test is harmless: a descriptor that is already initialised does not
  // run its init function again.
  void SetUp() override { InitAllClassDescriptors(); }

  static std::string ToText(CLASS_DESCRIPTOR* type, void* value) { return TEST::CallToText(type, value); }

  // Method 3; answers the converted flag, which must be written.
  static bool FromText(CLASS_DESCRIPTOR* type, void* value, const char* text) {
    // Kept as a byte until it is checked; a bool would hide a flag that is neither 0 nor 1.
    const uint8_t converted = TEST::CallFromText(type, value, text);
    EXPECT_TRUE(converted == 0 || converted == 1);
    return converted == 1;
  }
};

TEST_F(BaseTypeTest, DescriptorsHaveNegativeIdsAndTheValueWidth) {
  struct {
    CLASS_DESCRIPTOR* type;
    int32_t classId;
    int32_t size;
  } const table[] = {
      {GetBoolType(), -101, 1}, {GetCharType(), -102, 1},  {GetFloatType(), -103, 4},
      {GetIntType(), -104, 4},  {GetShortType(), -106, 2}, {GetStringType(), -107, 12},
  };
  for (const auto& row : table) {
    EXPECT_EQ(row.type->GetClassId(), row.classId);
    EXPECT_EQ(row.type->GetInstanceSize(), row.size);
    EXPECT_EQ(row.type->GetValueSize(), row.size);
    EXPECT_TRUE(row.type->GetName().IsEmpty());
    EXPECT_EQ(row.type->GetParent(), nullptr);
    // The id table has no entry for a negative id, yet the lookup by id must still find the
    // descriptor.
    EXPECT_EQ(FindClassDescriptor(row.classId), row.type);
    EXPECT_EQ(KCOM::GetClassIdTableEntry(row.classId), nullptr);
    // Methods 4 to 6 keep no callback.
    EXPECT_EQ(row.type->GetMethodCallback(KCOM::METHOD_UPDATE), nullptr);
  }
}

TEST_F(BaseTypeTest, ConstructAndToText) {
  // Starts as neither 0 nor 1, so the 0 seen below can only come from the construct call.
  uint8_t boolean = 0xEE;
  GetBoolType()->CallMethod(KCOM::METHOD_CONSTRUCT, &boolean, nullptr, nullptr);
  EXPECT_EQ(boolean, 0);
  EXPECT_EQ(ToText(GetBoolType(), &boolean), "false");
  // A stored 2 also reads as "true", so the conversion does not ask for exactly 1.
  boolean = 2;
  EXPECT_EQ(ToText(GetBoolType(), &boolean), "true");

  char c = 'a';
  EXPECT_EQ(ToText(GetCharType(), &c), "'a'");
  int16_t s = -5;
  EXPECT_EQ(ToText(GetShortType(), &s), "-5");
  // Written as a subtraction because 2147483648 does not fit an int, so it cannot simply be
  // negated.
  int32_t i = -2147483647 - 1;
  EXPECT_EQ(ToText(GetIntType(), &i), "-2147483648");
  float f = 0.5f;
  EXPECT_EQ(ToText(GetFloatType(), &f), "0.5");

  // Inner quotes are kept as they are; long texts convert whole.
  alignas(VYN_STRING) unsigned char storage[sizeof(VYN_STRING)];
  GetStringType()->CallMethod(KCOM::METHOD_CONSTRUCT, storage, nullptr, nullptr);
  auto* text = std::launder(reinterpret_cast<VYN_STRING*>(storage));
  EXPECT_EQ(ToText(GetStringType(), text), "\"\"");
  *text = "say \"hi\"";
  EXPECT_EQ(ToText(GetStringType(), text), "\"say \"hi\"\"");
  const std::string longText(30000, 'x');
  *text = longText.c_str();
  EXPECT_EQ(ToText(GetStringType(), text), "\"" + longText + "\"");
  // The string was built in raw storage, so leaving the scope would not destroy it; method 1 has
  // to.
  GetStringType()->CallMethod(KCOM::METHOD_DESTRUCT, storage, nullptr, nullptr);
}

TEST_F(BaseTypeTest, BoolFromText) {
  struct {
    const char* text;
    bool converted;
    uint8_t value;
  } const table[] = {
      {"TRUE", true, 1},  {"On", true, 1},     {"1", true, 1},       {"oFF", true, 0},
      {"false", true, 0}, {"0", true, 0},      {"yes", false, 0xAA}, {"01", false, 0xAA},
      {"", false, 0xAA},  {" true", false, 0xAA},
  };
  for (const auto& row : table) {
    // 0xAA is no boolean, so a refused text is seen to leave the value alone. The table shows that
    // case is ignored but the whole text must match: "01" and " true" are refused.
    uint8_t value = 0xAA;
    EXPECT_EQ(FromText(GetBoolType(), &value, row.text), row.converted) << row.text;
    EXPECT_EQ(value, row.value) << row.text;
  }
}

TEST_F(BaseTypeTest, CharFromTextNeedsOneQuotedCharacter) {
  // The text must be exactly three characters with quotes outside. "'''" therefore gives the quote
  // itself, while "''" is too short and "'ab'" too long.
  struct {
    const char* text;
    bool converted;
    char value;
  } const table[] = {
      {"'a'", true, 'a'}, {"'''", true, '\''}, {"'ab'", false, '#'},
      {"a", false, '#'},  {"''", false, '#'},  {"", false, '#'},
  };
  for (const auto& row : table) {
    char value = '#';
    EXPECT_EQ(FromText(GetCharType(), &value, row.text), row.converted) << row.text;
    EXPECT_EQ(value, row.value) << row.text;
  }
}

TEST_F(BaseTypeTest, NumbersNeverRefuseAText) {
  int32_t i = 99;
  // The leading digits count and the rest is dropped. With no digits at all the value becomes 0
  // and the flag still says converted, so a caller cannot detect bad numbers from it.
  EXPECT_TRUE(FromText(GetIntType(), &i, "12abc"));
  EXPECT_EQ(i, 12);
  EXPECT_TRUE(FromText(GetIntType(), &i, "abc"));
  EXPECT_EQ(i, 0);

  int16_t s = 99;
  // Only the low 16 bits are kept: 65536 is 0x10000 and gives 0, and 40000 gives 40000 - 65536 =
  // -25536.
  EXPECT_TRUE(FromText(GetShortType(), &s, "65536"));
  EXPECT_EQ(s, 0);
  EXPECT_TRUE(FromText(GetShortType(), &s, "40000"));
  EXPECT_EQ(s, -25536);

  float f = 1.0f;
  EXPECT_TRUE(FromText(GetFloatType(), &f, "2.25"));
  EXPECT_FLOAT_EQ(f, 2.25f);
  EXPECT_TRUE(FromText(GetFloatType(), &f, "x"));
  EXPECT_EQ(f, 0.0f);
}

TEST_F(BaseTypeTest, StringFromTextNeedsEnclosingQuotes) {
  // Only the outermost quotes are taken off, so an inner one survives. A single quote character
  // does not count as both ends, and a refused text leaves "old" in place.
  struct {
    const char* text;
    bool converted;
    const char* value;
  } const table[] = {
      {"\"a\"b\"", true, "a\"b"},
      {"\"abc\"", true, "abc"},
      // The text form of the empty string is refused.
      {"\"\"", false, "old"},
      {"\"", false, "old"},
      {"abc", false, "old"},
      {"\"abc", false, "old"},
      {"", false, "old"},
  };
  for (const auto& row : table) {
    VYN_STRING value("old");
    EXPECT_EQ(FromText(GetStringType(), &value, row.text), row.converted) << row.text;
    EXPECT_STREQ(value.GetBuffer(), row.value) << row.text;
  }
}

TEST_F(BaseTypeTest, ShortMethods) {
  CLASS_DESCRIPTOR* type = GetShortType();
  // The seven system methods, 0 to 6, and two of the short's own.
  ASSERT_EQ(type->GetMethodCount(), 9);
  // Method 7 declares an int result: no record.
  EXPECT_EQ(type->GetMethodDescriptor(SHORT_METHOD_ABS)->GetReturnType(), nullptr);

  // The result is an int, wider than the value, so -32768 has the absolute value 32768, which a
  // short could not hold.
  struct {
    int16_t value;
    int32_t abs;
  } const absTable[] = {{-5, 5}, {5, 5}, {0, 0}, {-32768, 32768}};
  for (const auto& row : absTable) {
    int16_t value = row.value;
    int32_t result = -1;
    type->CallMethod(SHORT_METHOD_ABS, &value, &result, nullptr);
    EXPECT_EQ(result, row.abs) << row.value;
  }

  int16_t value = 0;
  EXEC_STACK stack;
  // 30000 + 30000 = 60000, stored in a short as 60000 - 65536 = -5536.
  stack.PushInt(30000).PushInt(30000);
  type->CallWithStack(SHORT_METHOD_SET_SUM, &value, nullptr, stack);
  EXPECT_EQ(value, -5536);
  stack.Clear();
  // The sum 0x12346 loses everything above its low 16 bits and leaves 0x2346.
  stack.PushInt(0x12345).PushInt(1);
  type->CallWithStack(SHORT_METHOD_SET_SUM, &value, nullptr, stack);
  EXPECT_EQ(value, 0x2346);
}

TEST_F(BaseTypeTest, StringResultsNeedARecordOthersDoNot) {
  auto* returnsString = new METHOD_DESCRIPTOR("GetText", "");
  returnsString->SetReturnType("sText", "", GetStringType());
  ASSERT_NE(returnsString->GetReturnType(), nullptr);
  EXPECT_EQ(returnsString->GetReturnType()->GetStackSize(), 12);
  EXPECT_FALSE(returnsString->GetReturnType()->IsSystemResult());
  // By value the string takes its 12 bytes on the stack; with one indirection only a 4-byte
  // pointer.
  returnsString->GetReturnType()->SetIndirection(1);
  EXPECT_EQ(returnsString->GetReturnType()->GetStackSize(), 4);

  TEST::FAKE_COMMUNICATOR_DESCRIPTOR objectClass(20401, nullptr);
  auto* returnsObject = new METHOD_DESCRIPTOR("GetObject", "");
  returnsObject->SetReturnType("oObject", "", &objectClass);
  ASSERT_NE(returnsObject->GetReturnType(), nullptr);
  EXPECT_EQ(returnsObject->GetReturnType()->GetStackSize(), 4);
  returnsObject->Release();

  auto* returnsInt = new METHOD_DESCRIPTOR("GetInt", "");
  returnsInt->SetReturnType("iValue", "", GetIntType());
  EXPECT_EQ(returnsInt->GetReturnType(), nullptr);

  auto* fresh = new METHOD_DESCRIPTOR();
  // Equal although only one was given a name and an int result, so neither takes part in the
  // comparison. The static flag does.
  EXPECT_EQ(*fresh, *returnsInt);
  fresh->SetStatic(true);
  EXPECT_NE(*fresh, *returnsInt);
  returnsString->Release();
  returnsInt->Release();
  fresh->Release();
}

TEST(AccessRights, Setters) {
  KCOM::ACCESS_RIGHTS_INTERFACE rights;
  EXPECT_EQ(rights.GetRights(), 1u);
  // Setting right 2 drops bit 0, so 1 becomes 2 and not 3.
  rights.SetRight2(true);
  EXPECT_EQ(rights.GetRights(), 2u);
  rights.SetRights(3);
  // Clearing right 2 drops bit 0 as well: 3 becomes 0.
  rights.SetRight2(false);
  EXPECT_EQ(rights.GetRights(), 0u);
  KCOM::ACCESS_RIGHTS_INTERFACE eight;
  // Right 8 leaves bit 0 alone, giving 1 + 8 = 9.
  eight.SetRight8(true);
  EXPECT_EQ(eight.GetRights(), 9u);
  EXPECT_TRUE(eight.HasRight(0x8));
  // Right 4 drops bit 0 and keeps bit 3: 9 becomes 8 + 4 = 0xC.
  eight.SetRight4(true);
  EXPECT_EQ(eight.GetRights(), 0xCu);
}

}  // namespace
}  // namespace VYN
