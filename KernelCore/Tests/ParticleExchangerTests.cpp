// The soft-body particle exchanger: its stream form, the references into its
// particle arrays, the conversion of console vertex offsets, and refusing
// counts and indices that the data cannot hold.
#include <gtest/gtest.h>

#include <vector>

#include "KernelCore/Sources/Display/GeometryPs2.h"
#include "KernelCore/Sources/Math/ParticleExchanger.h"
#include "KernelCore/Tests/BvTestSupport.h"

namespace VYN::KCORE {
namespace {

using bvtest::Bytes;
using bvtest::Near;
using bvtest::ReadStream;

// Version, 3 particles, 2 groups: the first with 3 entries, the second with
// none.
Bytes Exchanger(int32_t version, int32_t firstParticle = 2) {
  // An entry is four integers: the first value, the index of its position and particle value, the
  // second value, and the index of its second vector. The two indices are independent: the third
  // entry uses position 1 but second vector 2.
  Bytes b;
  b.Int(version).Int(3).Int(2);
  b.Floats({1, 2, 3}).Floats({4, 5, 6}).Floats({7, 8, 9});
  b.Int(3);
  b.Int(12).Int(firstParticle).Int(-5).Int(1);
  b.Int(12).Int(0).Int(-6).Int(0);
  b.Int(24).Int(1).Int(-7).Int(2);
  b.Int(0);
  return b;
}

class ParticleExchangerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The flag is static and so shared by all exchangers; a value left on by one test would change
    // what Read does in the next.
    PARTICLE_EXCHANGER::SetDeferConversion(false);
    // One block of 12-byte vertices, so byte offset 12 is vertex 1 and 48 is vertex 4.
    geometry.SetSingleBlock(12);
    geometries[0] = &geometry;
    geometries[1] = nullptr;
  }
  void TearDown() override { PARTICLE_EXCHANGER::SetDeferConversion(false); }
  GEOMETRY_PS2 geometry;
  GEOMETRY_PS2* geometries[2];
};

TEST_F(ParticleExchangerTest, ReadsParticlesGroupsAndReferences) {
  PARTICLE_EXCHANGER exchanger;
  exchanger.SetGeometryList(geometries, 2);
  ReadStream stream(Exchanger(1));
  ASSERT_TRUE(exchanger.Read(*stream));
  // Nothing may be left over, which shows that the reader agrees with the layout down to the last
  // count.
  EXPECT_TRUE(stream->IsEndOfStream());
  ASSERT_EQ(exchanger.GetParticleCount(), 3);
  EXPECT_TRUE(Near(exchanger.GetPositions()[1], VECTOR(4, 5, 6)));
  // Second vectors are not in the stream and start at exactly zero, hence the tolerance of 0.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Near(exchanger.GetSecondVectors()[i], VECTOR(0, 0, 0), 0.0f));
  ASSERT_EQ(exchanger.GetGroupCount(), 2);
  ASSERT_EQ(exchanger.GetEntryCount(0), 3);
  EXPECT_EQ(exchanger.GetEntryCount(1), 0);
  // A group without entries has no arrays, so its count must be checked before its pointers are
  // used.
  EXPECT_EQ(exchanger.GetFirstValues(1), nullptr);
  // The references are addresses inside the exchanger's own arrays, not copies, so those arrays
  // must stay in place for as long as the references are used.
  EXPECT_EQ(exchanger.GetPositionRefs(0)[0], &exchanger.GetPositions()[2]);
  EXPECT_EQ(exchanger.GetValueRefs(0)[0], &exchanger.GetParticleValues()[2]);
  EXPECT_EQ(exchanger.GetSecondVectorRefs(0)[2], &exchanger.GetSecondVectors()[2]);
  EXPECT_EQ(exchanger.GetSecondValues(0)[1], -6);
  // Version 1 keeps its first values.
  EXPECT_EQ(exchanger.GetFirstValues(0)[2], 24);
}

TEST_F(ParticleExchangerTest, VersionTwoOffsetsBecomeVertexIndices) {
  PARTICLE_EXCHANGER exchanger;
  exchanger.SetGeometryList(geometries, 2);
  ReadStream stream(Exchanger(2));
  // The stored first values are 12, 12 and 24. Added up one after another they give the offsets
  // 12, 24 and 48, which become vertices 1, 2 and 4. With deferring off, Read does this at once,
  // so the geometry list has to be set before it.
  ASSERT_TRUE(exchanger.Read(*stream));
  // Offsets 12, 24, 48 of 12-byte vertices.
  EXPECT_EQ(exchanger.GetFirstValues(0)[0], 1);
  EXPECT_EQ(exchanger.GetFirstValues(0)[1], 2);
  EXPECT_EQ(exchanger.GetFirstValues(0)[2], 4);
  // Converting twice would take the indices 1, 2 and 4 for byte offsets, so it may happen only
  // once.
  exchanger.OnInstanciateReferences(1);  // already converted: nothing happens
  EXPECT_EQ(exchanger.GetFirstValues(0)[2], 4);
}

TEST_F(ParticleExchangerTest, DeferredConversionWaitsForTheReferences) {
  PARTICLE_EXCHANGER exchanger;
  PARTICLE_EXCHANGER::SetDeferConversion(true);
  EXPECT_TRUE(PARTICLE_EXCHANGER::IsConversionDeferred());
  ReadStream stream(Exchanger(2));
  ASSERT_TRUE(exchanger.Read(*stream));
  // The flag matters during Read only. The exchanger itself remembers that its conversion is
  // outstanding, so switching the flag off here does not lose it.
  PARTICLE_EXCHANGER::SetDeferConversion(false);
  EXPECT_EQ(exchanger.GetFirstValues(0)[2], 24);
  // With no geometry list and the argument 0 the raw value stays. Once the list is set and the
  // argument is 1, the conversion takes place.
  exchanger.OnInstanciateReferences(0);
  EXPECT_EQ(exchanger.GetFirstValues(0)[2], 24);
  exchanger.SetGeometryList(geometries, 2);
  exchanger.OnInstanciateReferences(1);
  EXPECT_EQ(exchanger.GetFirstValues(0)[2], 4);
}

TEST_F(ParticleExchangerTest, EmptyData) {
  PARTICLE_EXCHANGER exchanger;
  // Zero counts are valid data, unlike the negative ones refused below.
  ReadStream stream(Bytes().Int(1).Int(0).Int(0));
  ASSERT_TRUE(exchanger.Read(*stream));
  EXPECT_EQ(exchanger.GetParticleCount(), 0);
  EXPECT_EQ(exchanger.GetGroupCount(), 0);
}

TEST_F(ParticleExchangerTest, RefusesCountsAndIndicesOutsideTheData) {
  // With three particles the valid indices are 0 to 2, so 3 and -1 are the nearest bad ones on
  // either side. A million particles of three floats would need 12,000,000 bytes where only 12
  // follow.
  const std::vector<Bytes> bad = {
      Exchanger(1, 3),                                       // particle index past the end
      Exchanger(1, -1),                                      // negative particle index
      Bytes().Int(1).Int(-2).Int(0),                         // negative particle count
      Bytes().Int(1).Int(1000000).Int(0).Floats({1, 2, 3}),  // more particles than bytes
      Bytes().Int(1).Int(0).Int(1).Int(1000),                // more entries than bytes
  };
  for (const Bytes& bytes : bad) {
    PARTICLE_EXCHANGER exchanger;
    ReadStream stream(bytes);
    EXPECT_FALSE(exchanger.Read(*stream));
    // A failed read leaves the exchanger empty, even in the first two cases, where the particles
    // themselves are sound and only a later index is bad.
    EXPECT_EQ(exchanger.GetParticleCount(), 0);
    EXPECT_EQ(exchanger.GetGroupCount(), 0);
    EXPECT_EQ(exchanger.GetPositions(), nullptr);
  }
}

TEST(GeometryPs2, VertexIndexAtAByteOffset) {
  GEOMETRY_PS2 geometry;
  EXPECT_EQ(geometry.GetVertexIndexAtOffset(12), -1);  // no vertex size
  geometry.SetSingleBlock(12);
  EXPECT_EQ(geometry.GetVertexIndexAtOffset(48), 4);
  // Each block is a start and a length in bytes: 120 bytes are ten vertices, and bytes 120 to 199
  // belong to no block. Offset 224 is 24 bytes into the second block, so its vertex is 10 + 24 /
  // 12 = 12. The end is exclusive, so 320 is already outside.
  const GEOMETRY_PS2::BLOCK blocks[2] = {{0, 120}, {200, 120}};
  geometry.SetBlocks(12, 10, blocks, 2);
  EXPECT_EQ(geometry.GetVertexIndexAtOffset(24), 2);
  EXPECT_EQ(geometry.GetVertexIndexAtOffset(224), 12);
  EXPECT_EQ(geometry.GetVertexIndexAtOffset(150), -1);  // between the blocks
  EXPECT_EQ(geometry.GetVertexIndexAtOffset(320), -1);

  // A geometry holding packets answers through its packet layout.
  GEOMETRY_PS2 packets;
  packets.SetPrimitiveAndFormat(3, 4);
  packets.BeginVertices(100, 0, 0, false);
  for (int32_t i = 0; i < 100; ++i) packets.AddPosition(VECTOR(float(i), 0, 0));
  const uint8_t* first = packets.GetPositionPointer(0);
  // The offset comes from the real addresses, so the test does not assume that vertex 70 lies 70
  // vertex sizes from the start.
  EXPECT_EQ(packets.GetVertexIndexAtOffset(uint32_t(packets.GetPositionPointer(70) - first)), 70);
  EXPECT_EQ(packets.GetVertexIndexAtOffset(1u << 30), -1);
}

}  // namespace
}  // namespace VYN::KCORE
