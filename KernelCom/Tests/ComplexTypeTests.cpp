/*
 * Drives the engine's value types (vector, points, angles, quaternion, color, object id) through
 * their class descriptors, by numbered method, by named attribute and by text. Arguments travel as
 * a packed byte block and results come back through raw pointers, so the tests pin byte layouts
 * and method numbers as well as values. Most values sit in a block of four floats with marker
 * numbers in the unused places, which exposes a write beyond a shorter type. The fixture
 * initialises the descriptors before each test, and a copy that is meant to succeed also needs its
 * source listed in a fake script memory.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "ComTestSupport.h"
#include "KernelCom/Sources/ComBasis/AttributeDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ExecStack.h"
#include "KernelCom/Sources/ComplexType/ComplexTypes.h"
#include "KernelCom/Sources/OldCom/ObjectId.h"
#include "KernelCom/Sources/OldCom/OldDatabaseLinks.h"
#include "OldComTestSupport.h"

namespace VYN {
namespace {

using KCOM::CLASS_DESCRIPTOR;

// An argument block of packed values.
class ARGUMENTS {
 public:
  // The deduced type sets the width, so the literal matters: 90.0f adds 4 bytes, while 90.0 would
  // add 8 and shift every later argument.
  template <typename T>
  ARGUMENTS& Add(T value) {
    const size_t at = m_bytes.size();
    m_bytes.resize(at + sizeof(T));
    // Values follow each other without padding, so an int after a single char starts at byte 1.
    // memcpy copes with such an offset where a typed store would not.
    std::memcpy(m_bytes.data() + at, &value, sizeof(T));
    return *this;
  }
  // A 4-byte pointer to a value (which must lie in the engine's memory).
  ARGUMENTS& AddAddress(const void* value) { return Add<uint32_t>(P32<const void>(value).Raw()); }
  // Valid only until the next Add, which may move the bytes to a larger buffer.
  void* Get() { return m_bytes.data(); }

 private:
  std::vector<uint8_t> m_bytes;
};

class ComplexTypeTest : public ::testing::Test {
 protected:
  void SetUp() override { InitAllClassDescriptors(); }

  static std::string ToText(CLASS_DESCRIPTOR* type, void* value) { return TEST::CallToText(type, value); }
  // Method 3; answers the converted flag (0xCC when it was not written).
  static uint8_t FromText(CLASS_DESCRIPTOR* type, void* value, const char* text) {
    return TEST::CallFromText(type, value, text);
  }

  // Finds the attribute by name first, since getters are called by index. The -1.0f survives if
  // the getter writes nothing, and so shows up in the comparison.
  static float GetAttributeFloat(CLASS_DESCRIPTOR* type, const char* name, void* value) {
    const int32_t n = type->FindAttributeIndex(VYN_STRING(name));
    EXPECT_GE(n, 0) << name;
    float result = -1.0f;
    type->CallAttributeGetter(n, value, &result, nullptr);
    return result;
  }

  // Writing passes no result pointer and hands over the new value as the last argument, the mirror
  // image of the getter call above.
  static void SetAttributeFloat(CLASS_DESCRIPTOR* type, const char* name, void* value, float f) {
    const int32_t n = type->FindAttributeIndex(VYN_STRING(name));
    EXPECT_GE(n, 0) << name;
    type->CallAttributeAccessor(n, value, nullptr, &f);
  }
};

// 16 bytes, the largest instance size in the descriptor table, so one buffer serves every type
// tested here.
struct FLOATS4 {
  float f[4];
};

TEST_F(ComplexTypeTest, Descriptors) {
  struct {
    CLASS_DESCRIPTOR* type;
    int32_t classId;
    // Bytes of a whole instance, which can exceed the listed attributes: Point3D has three floats
    // (12 bytes) but takes 16.
    int32_t size;
    std::vector<std::string> attributes;
    // Counts include method 0, so the 17 of the quaternion fit its highest number used below, 16.
    int32_t methodCount;
  } const table[] = {
      {GetAngle3DType(), -201, 12, {"_rRotX", "_rRotY", "_rRotZ"}, 15},
      {GetColorType(), -202, 4, {"_cA", "_cR", "_cG", "_cB"}, 13},
      {GetPoint2DType(), -204, 8, {"_rX", "_rY"}, 13},
      {GetPoint3DType(), -205, 16, {"_rX", "_rY", "_rZ"}, 15},
      {GetQuaternionType(), -206, 16, {"_rW", "_rX", "_rY", "_rZ"}, 17},
      {GetVectorType(), -208, 16, {"_rX", "_rY", "_rZ"}, 10},
      {GetObjectIdType(), -108, 8, {}, 7},
  };
  for (const auto& row : table) {
    EXPECT_EQ(row.type->GetClassId(), row.classId);
    EXPECT_EQ(row.type->GetInstanceSize(), row.size);
    EXPECT_EQ(row.type->GetValueSize(), row.size);
    EXPECT_TRUE(row.type->GetName().IsEmpty());
    EXPECT_EQ(FindClassDescriptor(row.classId), row.type);
    // These types are found by id although the class id table has no entry for them, so the two
    // lookups must not be taken for the same thing.
    EXPECT_EQ(KCOM::GetClassIdTableEntry(row.classId), nullptr);
    EXPECT_EQ(row.type->GetMethodCount(), row.methodCount) << row.classId;
    // Stops the test on a mismatch, because the loop below indexes the attributes by the expected
    // count.
    ASSERT_EQ(row.type->GetAttributeCount(), static_cast<int32_t>(row.attributes.size())) << row.classId;
    for (size_t i = 0; i < row.attributes.size(); ++i)
      EXPECT_STREQ(row.type->GetAttribute(static_cast<int32_t>(i))->GetName().GetBuffer(),
                   row.attributes[i].c_str());
  }
}

TEST_F(ComplexTypeTest, TextsOfValues) {
  // The 99 lies in the fourth float and must not appear in any of the texts; Point2D stops after
  // two.
  FLOATS4 vector = {{1.0f, 2.0f, 3.0f, 99.0f}};
  EXPECT_EQ(ToText(GetVectorType(), &vector), "(1.000000, 2.000000, 3.000000)");
  EXPECT_EQ(ToText(GetPoint3DType(), &vector), "(1.000000, 2.000000, 3.000000)");
  EXPECT_EQ(ToText(GetAngle3DType(), &vector), "(1.000000, 2.000000, 3.000000)");
  EXPECT_EQ(ToText(GetPoint2DType(), &vector), "(1.000000, 2.000000)");

  // Sevens everywhere, so that each component of the constructed value must really have been
  // written. The text then lists w first, giving 1, 0, 0, 0.
  FLOATS4 quaternion = {{7.0f, 7.0f, 7.0f, 7.0f}};
  GetQuaternionType()->CallMethod(KCOM::METHOD_CONSTRUCT, &quaternion, nullptr, nullptr);
  EXPECT_EQ(ToText(GetQuaternionType(), &quaternion), "(1.000000, 0.000000, 0.000000, 0.000000)");

  uint32_t color = 0x80000000u;  // alpha 128
  EXPECT_EQ(ToText(GetColorType(), &color), "(128d, 0d, 0d, 0d)");
  color = 0xFFFFFFFFu;
  EXPECT_EQ(ToText(GetColorType(), &color), "(255d, 255d, 255d, 255d)");

  TEST::LINKS_GUARD links;
  // 0x11006 is 69638 in decimal, the form the text uses.
  OBJECT_ID id(0x11006, -4);
  EXPECT_EQ(ToText(GetObjectIdType(), &id), "\"69638,-4,\"");
  // The name after the second comma comes from this hook; the expectation before it shows the
  // place left empty.
  KCOM::GetOldDatabaseLinks().entityName = [](int32_t, int32_t) { return "hero"; };
  EXPECT_EQ(ToText(GetObjectIdType(), &id), "\"69638,-4,hero\"");
  GetObjectIdType()->CallMethod(KCOM::METHOD_CONSTRUCT, &id, nullptr, nullptr);
  EXPECT_TRUE(id == OBJECT_ID());
}

TEST_F(ComplexTypeTest, TextsConvertBackWhole) {
  struct {
    CLASS_DESCRIPTOR* type;
    const char* text;
    // In memory order, with 9 in each float that the conversion must leave alone.
    FLOATS4 expected;
  } const table[] = {
      {GetVectorType(), "(1.5, -2, 3e2)", {{1.5f, -2.0f, 300.0f, 9.0f}}},
      {GetVectorType(), "(1.000000, 2.000000, 3.000000)", {{1.0f, 2.0f, 3.0f, 9.0f}}},
      {GetPoint3DType(), " 4 ,5,6 ", {{4.0f, 5.0f, 6.0f, 9.0f}}},
      {GetAngle3DType(), "(0.5, 0.25, -1)", {{0.5f, 0.25f, -1.0f, 9.0f}}},
      {GetPoint2DType(), "(8, 9)", {{8.0f, 9.0f, 9.0f, 9.0f}}},
      // Quaternion texts list w first.
      {GetQuaternionType(), "(1, 2, 3, 4)", {{2.0f, 3.0f, 4.0f, 1.0f}}},
  };
  for (const auto& row : table) {
    FLOATS4 value = {{9.0f, 9.0f, 9.0f, 9.0f}};
    EXPECT_EQ(FromText(row.type, &value, row.text), 1) << row.text;
    // Compares all 16 bytes, so the untouched tail counts too. For the quaternion text "(1, 2, 3,
    // 4)" the leading 1 is w and lands in the last float.
    EXPECT_EQ(std::memcmp(&value, &row.expected, sizeof(value)), 0) << row.text;
    // What a value writes, it reads back.
    const std::string written = ToText(row.type, &value);
    // Starts from fresh markers and compares texts instead of bytes, since a text carries only six
    // decimals.
    FLOATS4 again = {{9.0f, 9.0f, 9.0f, 9.0f}};
    EXPECT_EQ(FromText(row.type, &again, written.c_str()), 1) << written;
    EXPECT_EQ(ToText(row.type, &again), written);
  }

  uint32_t color = 0;
  // Channels fill the word from the top byte down: 255, 128, 0, 1 become FF, 80, 00, 01.
  EXPECT_EQ(FromText(GetColorType(), &color, "(255d, 128d, 0d, 1d)"), 1);
  EXPECT_EQ(color, 0xFF800001u);
  // The d after a number is optional on reading, although the writer puts it there.
  EXPECT_EQ(FromText(GetColorType(), &color, "(1, 2, 3, 4)"), 1);
  EXPECT_EQ(color, 0x01020304u);

  OBJECT_ID id;
  // Only the two numbers count on reading; the name is skipped, and the next case does without
  // quotes and name.
  EXPECT_EQ(FromText(GetObjectIdType(), &id, "\"69638,-4,hero\""), 1);
  EXPECT_TRUE(id == OBJECT_ID(0x11006, -4));
  EXPECT_EQ(FromText(GetObjectIdType(), &id, "5,6"), 1);
  EXPECT_TRUE(id == OBJECT_ID(5, 6));
}

// Conversion is all or nothing. In "(1, x, 3)" the first number is sound, yet it must not reach
// the value once the second one fails.
TEST_F(ComplexTypeTest, TextsWithoutEveryComponentAreRefused) {
  struct {
    CLASS_DESCRIPTOR* type;
    const char* text;
  } const table[] = {
      {GetVectorType(), "7"},
      {GetVectorType(), "(1, 2)"},
      {GetVectorType(), "(1, 2, 3, 4)"},
      {GetVectorType(), "(1, 2, 3"},
      {GetVectorType(), "(1, x, 3)"},
      {GetVectorType(), "(1, nan, 3)"},
      {GetVectorType(), "(1, 1e99, 3)"},
      {GetVectorType(), ""},
      {GetPoint3DType(), "1 2 3"},
      {GetAngle3DType(), "(1,,3)"},
      {GetPoint2DType(), "(1)"},
      {GetQuaternionType(), "(1, 0, 0)"},
      {GetColorType(), "(256d, 0d, 0d, 0d)"},
      {GetColorType(), "(-1, 0, 0, 0)"},
      {GetColorType(), "(1, 2, 3)"},
      {GetColorType(), "(1dd, 2, 3, 4)"},
      {GetObjectIdType(), "\"1,2"},
      {GetObjectIdType(), "1;2"},
      {GetObjectIdType(), "1,"},
      {GetObjectIdType(), "1,2 3"},
      {GetObjectIdType(), "99999999999,1"},
  };
  for (const auto& row : table) {
    // Colors and object ids use just the first 4 or 8 bytes of this buffer, but the whole of it is
    // compared.
    FLOATS4 value = {{9.0f, 9.0f, 9.0f, 9.0f}};
    const FLOATS4 before = value;
    // Expects a written 0, which differs from the 0xCC that stands for a flag nobody wrote.
    EXPECT_EQ(FromText(row.type, &value, row.text), 0) << row.text;
    EXPECT_EQ(std::memcmp(&value, &before, sizeof(value)), 0) << row.text;
  }
}

// A copy reads its source only where script memory holds the whole value;
// a program without the script machine has none. A text is read only when
// its words are sound: without the machine, a live string's buffer.
TEST_F(ComplexTypeTest, CopiesAndTextsTakeOnlyWhatScriptsMayHand) {
  // Allocated with new because the argument block carries its address in 4 bytes, which a stack
  // variable need not fit.
  auto* source = new FLOATS4{{1.0f, 2.0f, 3.0f, 4.0f}};
  struct CASE {
    const char* name;
    size_t listed;  // bytes of the source that are script memory; -1: no machine
    bool copied;
  };
  // The quaternion copy needs all 16 bytes. With 12 listed, nothing may be copied, not even the
  // three floats that are readable.
  const CASE cases[] = {
      {"the whole value", sizeof(FLOATS4), true},
      {"all but its last word", 12, false},
      {"none of it", 0, false},
      {"no script machine", static_cast<size_t>(-1), false},
  };
  for (const CASE& c : cases) {
    auto* value = new FLOATS4{{9.0f, 9.0f, 9.0f, 9.0f}};
    {
      // Just one of the two is created per case, and both are gone at the end of the block, so no
      // case affects the next.
      std::unique_ptr<TEST::SCRIPT_MEMORY_FAKE> memory;
      std::unique_ptr<TEST::NO_SCRIPT_MACHINE> none;
      if (c.listed == static_cast<size_t>(-1)) {
        none = std::make_unique<TEST::NO_SCRIPT_MACHINE>();
      } else {
        memory = std::make_unique<TEST::SCRIPT_MEMORY_FAKE>();
        if (c.listed > 0) memory->Add(source, c.listed);
      }
      ARGUMENTS other;
      other.AddAddress(source);
      GetQuaternionType()->CallMethod(7, value, nullptr, other.Get());
    }
    const FLOATS4 nines = {{9.0f, 9.0f, 9.0f, 9.0f}};
    EXPECT_EQ(std::memcmp(value, c.copied ? source : &nines, sizeof(FLOATS4)), 0) << c.name;
    delete value;
  }
  delete source;

  // Text words: a live string's buffer, and a buffer of the engine's memory
  // that no string holds.
  const TEST::NO_SCRIPT_MACHINE none;
  FLOATS4 value = {{0.0f, 0.0f, 0.0f, 0.0f}};
  EXPECT_EQ(FromText(GetVectorType(), &value, "(1, 2, 3)"), 1);
  EXPECT_EQ(value.f[2], 3.0f);
  char* bytes = new char[16];
  std::strcpy(bytes, "(4, 5, 6)");
  // The text argument is three words: the buffer's address, then 9, the length of "(4, 5, 6)", and
  // 16, the size of the buffer.
  const uint32_t words[3] = {P32<char>(bytes).Raw(), 9, 16};
  uint8_t converted = 0xCC;
  GetVectorType()->CallMethod(KCOM::METHOD_FROM_STRING, &value, &converted, const_cast<uint32_t*>(words));
  // The text itself is well formed; it is refused because no live string owns the buffer, and the
  // 3 from the earlier conversion stays.
  EXPECT_EQ(converted, 0);
  EXPECT_EQ(value.f[2], 3.0f);
  delete[] bytes;
}

// Angles are stored in radians, while attributes and methods speak degrees.
TEST_F(ComplexTypeTest, Angle3DSpeaksDegrees) {
  FLOATS4 angle = {{0.25f, 0.5f, 0.75f, 0.0f}};
  SetAttributeFloat(GetAngle3DType(), "_rRotY", &angle, 90.0f);
  // The float nearest to half pi is 1.5707964, so this exact check pins the slightly smaller
  // result of the engine's conversion. That is also why reading it back gives 89.999992 and not
  // 90.
  EXPECT_EQ(angle.f[1], 1.5707961f);
  EXPECT_EQ(angle.f[0], 0.25f);
  EXPECT_EQ(angle.f[2], 0.75f);
  EXPECT_EQ(GetAttributeFloat(GetAngle3DType(), "_rRotY", &angle), 89.999992f);

  // Setting one axis must leave the other two bit for bit as they were.
  SetAttributeFloat(GetAngle3DType(), "_rRotZ", &angle, 180.0f);
  EXPECT_EQ(angle.f[0], 0.25f);
  EXPECT_EQ(angle.f[1], 1.5707961f);
  EXPECT_NE(angle.f[2], 0.75f);

  // Method 8 takes degrees, methods 12 to 14 give them.
  ARGUMENTS degrees;
  degrees.Add(90.0f).Add(0.0f).Add(-90.0f);
  GetAngle3DType()->CallMethod(8, &angle, nullptr, degrees.Get());
  EXPECT_EQ(angle.f[0], 1.5707961f);
  EXPECT_EQ(angle.f[1], 0.0f);
  float result = 0.0f;
  GetAngle3DType()->CallMethod(14, &angle, &result, nullptr);
  // Method 14 reads the third angle, set from -90, with the same small loss as above.
  EXPECT_EQ(result, -89.999992f);
  ARGUMENTS one;
  one.Add(45.0f);
  // Method 10 sets the middle angle and method 13 reads it. The comparison has a tolerance because
  // the trip through radians need not be exact.
  GetAngle3DType()->CallMethod(10, &angle, nullptr, one.Get());
  GetAngle3DType()->CallMethod(13, &angle, &result, nullptr);
  EXPECT_NEAR(result, 45.0f, 1e-4f);

  FLOATS4 fresh = {{5.0f, 5.0f, 5.0f, 5.0f}};
  GetAngle3DType()->CallMethod(KCOM::METHOD_CONSTRUCT, &fresh, nullptr, nullptr);
  EXPECT_EQ(fresh.f[0], 0.0f);
  EXPECT_EQ(fresh.f[3], 5.0f);  // 12 bytes only
}

TEST_F(ComplexTypeTest, ColorChannels) {
  uint32_t color = 0x80000000u;
  // Attribute getters write the one channel byte they are declared with.
  uint8_t result[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  // Indices follow the descriptor's attribute order: 0 alpha, 1 red, 2 green, 3 blue. The 0xEE in
  // the second byte would vanish if the getter wrote a whole int.
  GetColorType()->CallAttributeGetter(0, &color, result, nullptr);  // _cA
  EXPECT_EQ(result[0], 128);
  EXPECT_EQ(result[1], 0xEE);
  GetColorType()->CallAttributeGetter(1, &color, result, nullptr);  // _cR
  EXPECT_EQ(result[0], 0);
  EXPECT_EQ(result[1], 0xEE);

  // Methods 9 to 12 give a float and ints.
  float alpha = 0.0f;
  // Alpha comes as a float but keeps the 0 to 255 scale: 128.0, not about 0.5.
  GetColorType()->CallMethod(9, &color, &alpha, nullptr);
  EXPECT_EQ(alpha, 128.0f);
  int32_t red = -1;
  GetColorType()->CallMethod(10, &color, &red, nullptr);
  EXPECT_EQ(red, 0);

  // Method 7: four chars alpha, red, green, blue.
  ARGUMENTS chars;
  chars.Add<char>(static_cast<char>(0x11)).Add<char>(static_cast<char>(0x22)).Add<char>(0x33).Add<char>(0x44);
  GetColorType()->CallMethod(7, &color, nullptr, chars.Get());
  EXPECT_EQ(color, 0x11223344u);
  // Method 8: four ints, their low bytes.
  ARGUMENTS ints;
  // Low bytes of the four: 0x1FF gives FF, -1 gives FF, 0x80 stays 80 and 0x100 gives 00, together
  // 0xFFFF8000. Values are cut, not clamped.
  ints.Add<int32_t>(0x1FF).Add<int32_t>(-1).Add<int32_t>(0x80).Add<int32_t>(0x100);
  GetColorType()->CallMethod(8, &color, nullptr, ints.Get());
  EXPECT_EQ(color, 0xFFFF8000u);
  int32_t channels[3];
  // Methods 10, 11 and 12 read red, green and blue in turn.
  for (int32_t i = 0; i < 3; ++i) GetColorType()->CallMethod(10 + i, &color, &channels[i], nullptr);
  EXPECT_EQ(channels[0], 255);
  EXPECT_EQ(channels[1], 128);
  EXPECT_EQ(channels[2], 0);

  // Setters take the first byte of their argument.
  const uint8_t green = 0x5A;
  // Only the green byte changes, 80 to 5A; the other three must survive.
  GetColorType()->CallAttributeAccessor(2, &color, nullptr, const_cast<uint8_t*>(&green));  // _cG
  EXPECT_EQ(color, 0xFFFF5A00u);
}

TEST_F(ComplexTypeTest, CopiesByAddressAndAccessors) {
  // The source of a copy lies in script memory, where 4-byte pointers
  // reach.
  auto* source = new FLOATS4{{1.0f, 2.0f, 3.0f, 4.0f}};
  // Has to outlive the copies below, since a source outside script memory is not read.
  TEST::SCRIPT_MEMORY_FAKE memory;
  memory.Add(source, sizeof(*source));
  struct {
    CLASS_DESCRIPTOR* type;
    // Bytes that a copy writes, which can be fewer than the instance size: vector and Point3D take
    // 16 bytes but copy 12.
    size_t bytes;
  } const copies[] = {
      {GetVectorType(), 12}, {GetPoint3DType(), 12}, {GetAngle3DType(), 12},
      {GetPoint2DType(), 8}, {GetQuaternionType(), 16},
  };
  for (const auto& row : copies) {
    auto* value = new FLOATS4{{9.0f, 9.0f, 9.0f, 9.0f}};
    ARGUMENTS other;
    other.AddAddress(source);
    row.type->CallMethod(7, value, nullptr, other.Get());
    EXPECT_EQ(std::memcmp(value, source, row.bytes), 0) << row.type->GetClassId();
    // The fourth float is padding for every type but the quaternion, so its 9 must remain.
    if (row.bytes < 16) EXPECT_EQ(value->f[3], 9.0f) << row.type->GetClassId();
    // The value's own address, or none, leaves it unchanged.
    const FLOATS4 before = *value;
    ARGUMENTS self;
    self.AddAddress(value);
    row.type->CallMethod(7, value, nullptr, self.Get());
    ARGUMENTS none;
    none.Add<uint32_t>(0);
    row.type->CallMethod(7, value, nullptr, none.Get());
    EXPECT_EQ(std::memcmp(value, &before, sizeof(before)), 0) << row.type->GetClassId();
    delete value;
  }
  delete source;

  FLOATS4 v = {{3.0f, 4.0f, 0.0f, 0.0f}};
  float length = 0.0f;
  // Method numbers mean something else for each type: 8 gives the length here (3, 4, 0 gives 5)
  // but sets components on the other types.
  GetVectorType()->CallMethod(8, &v, &length, nullptr);
  EXPECT_EQ(length, 5.0f);
  ARGUMENTS three;
  three.Add(7.0f).Add(8.0f).Add(9.0f);
  GetVectorType()->CallMethod(9, &v, nullptr, three.Get());
  EXPECT_EQ(v.f[2], 9.0f);
  EXPECT_EQ(GetAttributeFloat(GetVectorType(), "_rY", &v), 8.0f);

  // Point3D 9 to 14: get and set x, y, z.
  FLOATS4 p = {{0.0f, 0.0f, 0.0f, 0.0f}};
  ARGUMENTS one;
  one.Add(6.5f);
  // Getters and setters alternate, so 11 reads y and 12 writes it; the value must appear in the
  // second float.
  GetPoint3DType()->CallMethod(12, &p, nullptr, one.Get());
  float got = 0.0f;
  GetPoint3DType()->CallMethod(11, &p, &got, nullptr);
  EXPECT_EQ(got, 6.5f);
  EXPECT_EQ(p.f[1], 6.5f);

  // Quaternion 8 takes w, x, y, z; 15 and 16 are w.
  FLOATS4 q = {{0.0f, 0.0f, 0.0f, 0.0f}};
  ARGUMENTS wxyz;
  // Passed w first but stored w last: 1, 2, 3, 4 ends up in memory as 2, 3, 4, 1.
  wxyz.Add(1.0f).Add(2.0f).Add(3.0f).Add(4.0f);
  GetQuaternionType()->CallMethod(8, &q, nullptr, wxyz.Get());
  EXPECT_EQ(q.f[3], 1.0f);
  EXPECT_EQ(q.f[0], 2.0f);
  GetQuaternionType()->CallMethod(15, &q, &got, nullptr);
  EXPECT_EQ(got, 1.0f);
  SetAttributeFloat(GetQuaternionType(), "_rW", &q, 0.5f);
  EXPECT_EQ(q.f[3], 0.5f);

  // Point2D constructs to zeros and sets both coordinates with method 8.
  FLOATS4 p2 = {{5.0f, 5.0f, 5.0f, 5.0f}};
  GetPoint2DType()->CallMethod(KCOM::METHOD_CONSTRUCT, &p2, nullptr, nullptr);
  EXPECT_EQ(p2.f[0], 0.0f);
  // Construction clears 8 bytes only, so the third float keeps its 5.
  EXPECT_EQ(p2.f[2], 5.0f);
  ARGUMENTS two;
  two.Add(1.0f).Add(2.0f);
  GetPoint2DType()->CallMethod(8, &p2, nullptr, two.Get());
  EXPECT_EQ(p2.f[1], 2.0f);
}

}  // namespace
}  // namespace VYN
