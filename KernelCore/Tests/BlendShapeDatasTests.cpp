// Blend-shape data: both record formats, the carry of dropped delta-coded
// references, the conversion of console offsets and its refusals.
#include <gtest/gtest.h>

#include "KernelCore/Sources/Display/BlendShapeDatas.h"
#include "KernelCore/Sources/Display/GeometryPs2.h"
#include "KernelCore/Tests/BvTestSupport.h"

namespace VYN::KCORE {
namespace {

// Appends one record of seven 32-bit words: three offset components, three filler values of 9 and
// the reference. No test here looks at the filler, so a reader that mistook it for the offset
// would keep records that should be dropped.
void BlendRecord(bvtest::Bytes& b, float x, float y, float z, int32_t reference) {
  b.Floats({x, y, z, 9, 9, 9}).Int(reference);
}

// The reference is a step from the record before it, so a dropped record must hand its step to the
// next kept one, or every later reference in that geometry would point too low.
TEST(BlendShapeDatas, FormatThreeDropsSmallOffsetsAndCarriesTheirSteps) {
  bvtest::Bytes b;
  b.Int(2).Int(1).Int(3);  // kind 2, one target; geometry 0 has three records
  // Kept because one component, 0.06, is above 0.05 in size; the other two are not.
  BlendRecord(b, 0.01f, 0, 0.06f, 8);
  // All three components are exactly 0.05 in size, which still counts as small, whatever the sign.
  BlendRecord(b, 0.05f, -0.05f, 0.05f, 4);  // dropped
  BlendRecord(b, 1, 0, 0, 4);
  b.Int(1);  // geometry 1: its only record is dropped
  BlendRecord(b, 0, 0, 0, 12);
  BLEND_SHAPE_DATAS data;
  data.SetRecordFormat(3);
  data.SetGeometries(2, nullptr);
  // The switch is static and outlives this object. It is set back right after Read and before the
  // first ASSERT, because a failing ASSERT leaves the test at once and would leak the setting into
  // later tests.
  BLEND_SHAPE_DATAS::SetKeepConsoleReferences(true);
  bvtest::ReadStream in(b);
  const bool read = data.Read(*in);
  BLEND_SHAPE_DATAS::SetKeepConsoleReferences(false);
  ASSERT_TRUE(read);
  ASSERT_EQ(data.GetCount(0, 0), 2);
  EXPECT_EQ(data.GetRecords(0, 0)[0].reference, 8);
  // The dropped step of 4 plus the record's own 4 gives 8; without the carry this would be 4.
  EXPECT_EQ(data.GetRecords(0, 0)[1].reference, 8);
  EXPECT_EQ(data.GetCount(0, 1), 0);
}

TEST(BlendShapeDatas, AnotherRecordFormatReadsTheKindAndTargetCountOnly) {
  bvtest::Bytes b;
  b.Int(5).Int(1).Int(0x1234);  // kind 5, one target; what follows is the owner's
  // The three formats share one stream, so each must stop at the same place.
  for (int32_t format : {0, 1, 4}) {
    SCOPED_TRACE(format);
    BLEND_SHAPE_DATAS data;
    data.SetRecordFormat(format);
    data.SetGeometries(1, nullptr);
    bvtest::ReadStream in(b);
    EXPECT_TRUE(data.Read(*in));
    EXPECT_EQ(data.GetReferenceKind(), 5);
    // The stream announces one target, yet none is kept, since no records were read for it.
    EXPECT_EQ(data.GetTargetCount(), 0);
    // Two 32-bit words are consumed, 8 bytes, and 0x1234 stays unread for the owner.
    EXPECT_EQ(in->GetPos(), 8);
  }
}

TEST(BlendShapeDatas, ACarryBeyondTheOffsetRangeRefusesTheData) {
  bvtest::Bytes b;
  b.Int(2).Int(1).Int(3);
  // Two carried steps of 2147483647 plus the last 4 make 4294967298. Wrapped to 32 bits that would
  // be 2, a plausible reference, so the sum must be caught and not stored.
  BlendRecord(b, 0, 0, 0, 0x7FFFFFFF);  // dropped, carried
  BlendRecord(b, 0, 0, 0, 0x7FFFFFFF);  // dropped, carried
  BlendRecord(b, 1, 0, 0, 4);
  BLEND_SHAPE_DATAS data;
  data.SetRecordFormat(3);
  data.SetGeometries(1, nullptr);
  BLEND_SHAPE_DATAS::SetKeepConsoleReferences(true);
  bvtest::ReadStream in(b);
  const bool read = data.Read(*in);
  BLEND_SHAPE_DATAS::SetKeepConsoleReferences(false);
  EXPECT_FALSE(read);
}

TEST(BlendShapeDatas, ConsoleOffsetsBecomeVertexIndices) {
  GEOMETRY_PS2 console;
  console.SetPrimitiveAndFormat(3, 4);
  console.BeginVertices(100, 0, 0, false);
  for (int32_t i = 0; i < 100; ++i) console.AddPosition(VECTOR(float(i), 0, 0));
  // The offset is measured on the geometry itself, so the test need not assume how the vertices
  // are spaced up to vertex 60.
  const int32_t to60 = int32_t(console.GetPositionPointer(60) - console.GetPositionPointer(0));
  GEOMETRY_PS2* consoles[1] = {&console};
  // With kind 2 the references are steps that are summed and turned into vertex indices while
  // reading: 24 gives vertex 2, and 24 + (to60 - 24) gives vertex 60. With kind 5 the same numbers
  // stay as stored.
  for (int32_t kind : {2, 5}) {
    bvtest::Bytes b;
    b.Int(kind).Int(1).Int(2);
    BlendRecord(b, 1, 0, 0, 24);
    BlendRecord(b, 1, 0, 0, to60 - 24);
    BLEND_SHAPE_DATAS data;
    data.SetRecordFormat(2);
    data.SetGeometries(1, consoles);
    bvtest::ReadStream in(b);
    ASSERT_TRUE(data.Read(*in));
    EXPECT_EQ(data.GetRecords(0, 0)[0].reference, kind == 2 ? 2 : 24);
    EXPECT_EQ(data.GetRecords(0, 0)[1].reference, kind == 2 ? 60 : to60 - 24);
  }
  // The two count cases end right after the count, so nothing backs the million entries they
  // announce. The offset case is complete but points far past the 100 vertices.
  struct CASE {
    const char* what;
    bvtest::Bytes data;
  } cases[] = {
      {"offset outside", bvtest::Bytes().Int(2).Int(1).Int(1).Floats({1, 0, 0, 0, 0, 0}).Int(1 << 20)},
      {"record count too large", bvtest::Bytes().Int(2).Int(1).Int(1000000)},
      {"target count too large", bvtest::Bytes().Int(2).Int(1000000)},
  };
  for (CASE& c : cases) {
    BLEND_SHAPE_DATAS data;
    data.SetRecordFormat(2);
    data.SetGeometries(1, consoles);
    bvtest::ReadStream in(c.data);
    EXPECT_FALSE(data.Read(*in)) << c.what;
    // A refused read must leave no targets behind, so that a caller cannot use half of them.
    EXPECT_EQ(data.GetTargetCount(), 0) << c.what;
  }
}

TEST(BlendShapeDatas, SecondReferencesCarryTheRecordsSumAndTheThirdSetGoesWithTheData) {
  GEOMETRY_PS2 console;
  console.SetPrimitiveAndFormat(3, 4);
  console.BeginVertices(100, 0, 0, false);
  for (int32_t i = 0; i < 100; ++i) console.AddPosition(VECTOR(float(i), 0, 0));
  const int32_t to60 = int32_t(console.GetPositionPointer(60) - console.GetPositionPointer(0));
  ASSERT_NE(console.GetNormalPointer(70), nullptr);
  // Normals have offsets of their own, measured from the first normal and not from the first
  // position.
  const int32_t normalTo70 = int32_t(console.GetNormalPointer(70) - console.GetNormalPointer(0));
  GEOMETRY_PS2* consoles[1] = {&console};
  for (bool inside : {true, false}) {
    bvtest::Bytes b;
    b.Int(2).Int(1).Int(1);
    BlendRecord(b, 1, 0, 0, to60);
    BLEND_SHAPE_DATAS data;
    data.SetRecordFormat(2);
    data.SetGeometries(1, consoles);
    // With the switch on, Read leaves the raw offsets in place, so that the second references can
    // be added before ConvertReferences runs.
    BLEND_SHAPE_DATAS::SetKeepConsoleReferences(true);
    bvtest::ReadStream in(b);
    const bool read = data.Read(*in);
    BLEND_SHAPE_DATAS::SetKeepConsoleReferences(false);
    ASSERT_TRUE(read);
    EXPECT_EQ(data.GetSecondReferences(0, 0), nullptr) << "absent after reading";
    EXPECT_FALSE(data.SetSecondReferences(1, 0, {1})) << "no second target";
    // The second list goes on from the record's sum: to60 + (normalTo70 - to60) is the offset of
    // normal 70, and a further step of 0 stays there, hence {70, 70}. A step of 1 << 20 leaves the
    // geometry instead.
    ASSERT_TRUE(data.SetSecondReferences(0, 0, {normalTo70 - to60, inside ? 0 : 1 << 20}));
    ASSERT_TRUE(data.SetThirdSet(0, 0, {1, 2, 3}));
    ASSERT_NE(data.GetThirdSet(0, 0), nullptr);
    EXPECT_EQ(data.ConvertReferences(), inside);
    if (inside) {
      EXPECT_EQ(data.GetRecords(0, 0)[0].reference, 60);
      EXPECT_EQ(*data.GetSecondReferences(0, 0), (std::vector<int32_t>{70, 70}));
      // Only the successful case needs Free. The failed conversion must have emptied the data by
      // itself, and the checks below hold both cases to the same result.
      data.Free();
    }
    EXPECT_EQ(data.GetThirdSet(0, 0), nullptr);
    EXPECT_EQ(data.GetSecondReferences(0, 0), nullptr);
    EXPECT_EQ(data.GetCount(0, 0), 0);
  }
}

}  // namespace
}  // namespace VYN::KCORE

namespace VYN::KCORE {
namespace {

// A geometry of a given vertex count whose remapping adds 1.
class SHIFTED_GEOMETRY : public GEOMETRY_ABC {
 public:
  // Only the vertex count matters here, so the arrays are null.
  explicit SHIFTED_GEOMETRY(int32_t vertices) { SetVertexArrays(vertices, nullptr, nullptr, nullptr, nullptr, nullptr); }
  // Adding 1 makes the remapping visible: a reference that skipped it would come out one too low.
  int32_t ConvertFirstVertex(int32_t position) const override { return position + 1; }
};

TEST(BlendShapeDatas, StepsResolveThroughDeviceGeometriesAndStayInsideThem) {
  struct CASE {
    const char* name;
    int32_t kind;
    std::vector<int32_t> stored;
    std::vector<int32_t> expected;  // references kept for geometry 0
  } cases[] = {
      {"steps summed and remapped", 2, {2, 3, 4}, {3, 6}},  // sums 2, 5, 9 remapped to 3, 6, 10: 10 is out
      {"absolute indices checked", 0, {9, 10, -1, 0}, {9, 0}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    bvtest::Bytes b;
    b.Int(c.kind).Int(1).Int(int32_t(c.stored.size()));
    // The word 77 after each reference is the trailing word that SetTrailingWord(true) announces.
    // Without that call the following records would be read 4 bytes out of step.
    for (int32_t reference : c.stored) b.Floats({1, 0, 0, 9, 9, 9}).Int(reference).Int(77);
    b.Int(1).Floats({1, 0, 0, 9, 9, 9}).Int(0).Int(77);  // geometry 1: none given, dropped
    BLEND_SHAPE_DATAS data;
    data.SetRecordFormat(3);
    data.SetTrailingWord(true);
    data.SetGeometries(2, nullptr);
    BLEND_SHAPE_DATAS::SetKeepConsoleReferences(true);
    bvtest::ReadStream in(b);
    const bool read = data.Read(*in);
    BLEND_SHAPE_DATAS::SetKeepConsoleReferences(false);
    ASSERT_TRUE(read);
    SHIFTED_GEOMETRY geometry(10);
    // One geometry is passed for data that has two, so the record of geometry 1 has nothing to
    // resolve against.
    GEOMETRY_ABC* geometries[1] = {&geometry};
    const int32_t dropped = data.ResolveSteps(geometries, 1);
    std::vector<int32_t> kept;
    for (int32_t r = 0; r < data.GetCount(0, 0); ++r) kept.push_back(data.GetRecords(0, 0)[r].reference);
    EXPECT_EQ(kept, c.expected);
    EXPECT_EQ(data.GetCount(0, 1), 0);
    // The extra 1 is the record of geometry 1. The summed case drops 3 - 2 + 1 = 2 records, the
    // absolute case 4 - 2 + 1 = 3.
    EXPECT_EQ(dropped, int32_t(c.stored.size() - kept.size()) + 1);
    // Resolving again would treat 3 and 6 as steps, making 4 and 10 and losing the second record,
    // so a repeated call must do nothing.
    EXPECT_EQ(data.ResolveSteps(geometries, 1), 0) << "resolved once";
  }
}

}  // namespace
}  // namespace VYN::KCORE
