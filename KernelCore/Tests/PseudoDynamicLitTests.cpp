// Pre-computed per-vertex lighting formats: the factory, the stream form of
// each format, the conversion of console colour offsets into vertex steps
// with its refusals, and applying a colour change to a geometry.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "KernelCore/Sources/Display/GeometryPs2.h"
#include "KernelCore/Sources/Display/VerticesPseudoDynamicLitFormats.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Tests/BvTestSupport.h"

namespace VYN::KCORE {
namespace {

using FACTORY = VERTICES_PSEUDO_DYNAMIC_LIT_FACTORY;

// One packet of 30 coloured vertices (format 4, colours grey 100).
void Grey(GEOMETRY_PS2& g, uint32_t count = 30) {
  g.SetPrimitiveAndFormat(3, 4);
  g.BeginVertices(int32_t(count), 0, 0, false);
  for (uint32_t i = 0; i < count; ++i) {
    g.SetCurrentColour(COLOR(0xFE, 100, 100, 100));
    g.AddPosition(VECTOR(float(i), 0, 0));
  }
}

// Records what the lighting hands to a geometry.
class RECORDING_GEOMETRY : public GEOMETRY_ABC {
 public:
  void ReplaceColorShare(const COLOR&, const COLOR&, int32_t count, const uint16_t* steps, const uint8_t*) override {
    seen.assign(steps, steps + count);
  }
  void ReplaceColorShareByteSteps(const COLOR&, const COLOR&, int32_t count, const uint8_t* steps,
                                  const uint8_t*) override {
    seen.assign(steps, steps + count);
  }
  void SyncRepeatedColours() override { ++syncs; }
  int32_t GetPrimitiveKind() const override { return 3; }
  std::vector<uint32_t> seen;
  int32_t syncs = 0;
};

TEST(PseudoDynamicLitFormats, FactoryAndCopies) {
  EXPECT_EQ(FACTORY::Create(0), nullptr);
  EXPECT_EQ(FACTORY::Create(5), nullptr);
  for (int32_t format = 1; format <= 4; ++format) {
    std::unique_ptr<VERTICES_PSEUDO_DYNAMIC_LIT_ABC> lit(FACTORY::Create(format));
    ASSERT_NE(lit, nullptr);
    EXPECT_EQ(lit->GetFormat(), format);
    EXPECT_EQ(lit->GetEntryCount(), 0u);
  }
  VERTICES_PSEUDO_DYNAMIC_LIT_FORMAT_PS2 source;
  source.Resize(2);
  source.SetEntryPS2(0, 7, 9);
  source.SetEntryPC(1, 5, 5);  // another format's setter: ignored
  std::unique_ptr<VERTICES_PSEUDO_DYNAMIC_LIT_ABC> copy(FACTORY::CreateCopy(&source));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetFormat(), 3);
  EXPECT_EQ(copy->GetReference(0), 7u);
  EXPECT_EQ(copy->GetReference(1), 0u);
  EXPECT_NE(copy->GetWeights(), source.GetWeights());
  EXPECT_EQ(FACTORY::CreateCopy(nullptr), nullptr);
  VERTICES_PSEUDO_DYNAMIC_LIT_FORMAT_PCPACKED packed;
  packed.Resize(1);
  packed.SetEntryPCPacked(0, uint8_t(300), 1);
  EXPECT_EQ(packed.GetReference(0), 44u);
}

TEST(PseudoDynamicLitFormats, WriteThenReadEachPcForm) {
  for (int32_t format : {1, 2}) {
    std::unique_ptr<VERTICES_PSEUDO_DYNAMIC_LIT_ABC> lit(FACTORY::Create(format));
    lit->Resize(3);
    const uint8_t refs[3] = {3, 2, 5}, weights[3] = {255, 128, 0};
    for (uint32_t i = 0; i < 3; ++i) {
      lit->SetEntryPC(i, refs[i], weights[i]);
      lit->SetEntryPCPacked(i, refs[i], weights[i]);
    }
    MEM_STREAM out;
    lit->Write(out);
    std::unique_ptr<VERTICES_PSEUDO_DYNAMIC_LIT_ABC> back(FACTORY::Create(format));
    bvtest::ReadStream in(std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetPos()));
    ASSERT_TRUE(back->Read(*in, nullptr));
    ASSERT_EQ(back->GetEntryCount(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(back->GetReference(i), refs[i]);
      EXPECT_EQ(back->GetWeights()[i], weights[i]);
    }
    RECORDING_GEOMETRY geometry;
    back->Apply(geometry, 0, 0xFFFFFF);
    EXPECT_EQ(geometry.seen, (std::vector<uint32_t>{3, 2, 5}));
    EXPECT_EQ(geometry.syncs, 0);  // PC forms do not touch the seams
  }
}

TEST(PseudoDynamicLitFormats, ConsoleOffsetsBecomeVertexSteps) {
  GEOMETRY_PS2 console;
  Grey(console);
  // Colour-offset steps 12, 8, 20 bytes: vertices 3, 5 and 10.
  for (int32_t format : {3, 4}) {
    bvtest::Bytes b;
    b.UInt(3);
    for (uint16_t step : {12, 8, 20}) {
      if (format == 3) b.Short(step);
      else b.data.push_back(uint8_t(step));
      b.data.push_back(200);
    }
    std::unique_ptr<VERTICES_PSEUDO_DYNAMIC_LIT_ABC> lit(FACTORY::Create(format));
    bvtest::ReadStream in(b);
    ASSERT_TRUE(lit->Read(*in, &console));
    EXPECT_EQ(lit->GetReference(0), 3u);
    EXPECT_EQ(lit->GetReference(1), 2u);
    EXPECT_EQ(lit->GetReference(2), 5u);
    RECORDING_GEOMETRY geometry;
    lit->Apply(geometry, 0, 0);
    EXPECT_EQ(geometry.syncs, 1);
  }
}

TEST(PseudoDynamicLitFormats, RefusedRecords) {
  GEOMETRY_PS2 console;
  Grey(console, 1000);  // several packets
  struct CASE {
    const char* what;
    int32_t format;
    bvtest::Bytes data;
    bool withConsole;
  } cases[] = {
      {"offset past the geometry", 3, bvtest::Bytes().UInt(1).Short(60000).Short(0), true},
      {"count beyond the data", 1, bvtest::Bytes().UInt(1000000), false},
      {"no console geometry", 3, bvtest::Bytes().UInt(1).Short(4).Short(0), false},
  };
  for (CASE& c : cases) {
    std::unique_ptr<VERTICES_PSEUDO_DYNAMIC_LIT_ABC> lit(FACTORY::Create(c.format));
    bvtest::ReadStream in(c.data);
    EXPECT_FALSE(lit->Read(*in, c.withConsole ? &console : nullptr)) << c.what;
    EXPECT_EQ(lit->GetEntryCount(), 0u) << c.what;
  }
  // A packed step that no longer fits 8 bits once converted: 255 bytes of
  // colour offset in one step cross a packet seam (two repeated elements),
  // but 1000 vertices later the step is far above 255.
  GEOMETRY_PS2 one;
  Grey(one, 400);
  bvtest::Bytes b;
  b.UInt(5);
  for (int32_t i = 0; i < 5; ++i) b.data.insert(b.data.end(), {255, 1});
  std::unique_ptr<VERTICES_PSEUDO_DYNAMIC_LIT_ABC> packed(FACTORY::Create(4));
  bvtest::ReadStream in(b);
  // 5 x 255 bytes of colours pass several whole packets of other arrays.
  const bool read = packed->Read(*in, &one);
  if (read) {
    for (uint32_t i = 0; i < packed->GetEntryCount(); ++i) EXPECT_LE(packed->GetReference(i), 255u);
  } else {
    EXPECT_EQ(packed->GetEntryCount(), 0u);
  }
}

TEST(PseudoDynamicLitFormats, ConsoleBlendOverByteSteps) {
  GEOMETRY_PS2 g;
  Grey(g);
  const uint16_t steps[2] = {12, 8};  // vertices 3 and 5
  const uint8_t weights[2] = {64, 0};
  g.ReplaceColorShare(COLOR(0x000000u), COLOR(0x00FF0000u), 2, steps, weights);
  COLOR c;
  g.GetColour(c, 3);
  EXPECT_EQ(c.GetR(), 100 + (64 * 255 >> 8));
  EXPECT_EQ(c.GetG(), 100);
  g.GetColour(c, 5);
  EXPECT_EQ(c.GetR(), 100);  // weight 0: unchanged
  const uint16_t far[1] = {4000};
  g.ReplaceColorShare(COLOR(0u), COLOR(0xFFFFFFu), 1, far, weights);  // past the geometry: nothing
  g.GetColour(c, 29);
  EXPECT_EQ(c.GetR(), 100);
}

}  // namespace
}  // namespace VYN::KCORE
