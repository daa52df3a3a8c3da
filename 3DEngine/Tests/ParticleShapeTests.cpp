// Particle shapes: script methods 16 to 44 and the attributes through the
// class descriptors, the "PARTICLE" chunk versions 0 to 3 and their
// refusals, and the stored images of both classes (with the sprite data's
// key tracks and colour tracks) through a databank.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/Particles/ParticleShape.h"
#include "3DEngine/Tests/AnimationTestSupport.h"
#include "3DEngine/Tests/RealEntityTestSupport.h"
#include "KernelCore/Sources/Display/ParticleShapeSpriteData.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"

namespace VYN::TEST {
namespace {

using KCORE::PARTICLE_SHAPE_SPRITE_DATA;
using M3D::PARTICLE_SHAPE;
using M3D::PARTICLE_SHAPE_SPRITE;

using ParticleShapeTest =
    REAL_ENTITY_TEST<&PARTICLE_SHAPE::GetClassDescriptor, &PARTICLE_SHAPE_SPRITE::GetClassDescriptor>;

// Copies the bits of a float into an argument word without converting the value: 1.0f gives
// 0x3F800000, where a cast would give 1. The methods read their float arguments back from such
// words.
uint32_t ShapeWord(float f) {
  uint32_t w;
  std::memcpy(&w, &f, 4);
  return w;
}

// Finds the callback by number through the descriptor of the object's own class, so the same
// helper serves the plain and the sprite shape. The result pointer must match what the method
// writes: a float, an int32_t, a byte or a COM_INSTANCE in the tests below. A failed ASSERT leaves
// this helper only; the calling test goes on.
void CallShape(COM_INSTANCE& object, int32_t n, const std::vector<uint32_t>& words, void* result = nullptr) {
  METHOD_CALLBACK callback = object.GetCommunicator(0)->GetDescriptor()->GetMethodCallback(n);
  ASSERT_NE(callback, nullptr) << "method " << n;
  std::vector<uint32_t> block = words;
  // The extra word keeps the block from being empty, so a method called without arguments still
  // gets a pointer to real storage.
  block.push_back(0);
  callback(&object, result, block.data());
}

// A "PARTICLE" chunk body of version 3 without a material.
BYTES Version3Body() {
  // The order of the calls is the layout the reader expects. Both tests that read this body count
  // on its values, and one compares it byte for byte with what the shape writes.
  BYTES b;
  b.Int(-1).Int(-1).Float(2.0f);                              // material, life span
  b.Int(2).Float(0).Int(0x10203040).Float(0.5f).Int(0x50607080);  // colours
  // A count, then for every key its time and the full size: key 0 at time 0 is (4, 2, 6), key 1 at
  // time 1 is (8, 8, 8). The shape holds the halves, (2, 1, 3) and (4, 4, 4).
  b.Int(2).Float(0).Float(4).Float(2).Float(6).Float(1).Float(8).Float(8).Float(8);  // sizes
  b.Float(3.0f);                                              // mass
  b.Byte(1).Float(0).Float(1).Float(0).Float(0).Float(0).Float(0);  // oriented, zero second axis
  // Two corner keys of nine floats: the time, then an x and y pair for corners 0 to 3. Key 1 is
  // time 0.5 with (0.5, 0), (1, 0), (0.5, 1) and (1, 1).
  b.Int(2);
  b.Float(0).Float(0).Float(0).Float(0.5f).Float(0).Float(0).Float(0.5f).Float(0.5f).Float(0.5f);
  b.Float(0.5f).Float(0.5f).Float(0).Float(1).Float(0).Float(0.5f).Float(1).Float(1).Float(1);
  return b;
}

TEST_F(ParticleShapeTest, ShapeMethodsKeepKeyTimesRisingAndHalveSizes) {
  COM_INSTANCE reference;
  auto* shape = NewReal<PARTICLE_SHAPE>(&reference);
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->GetSpriteData(), nullptr) << "the plain shape keeps plain data";
  EXPECT_EQ(shape->GetData()->GetShapeKind(), KCORE::PARTICLE_SHAPE_PLAIN);

  // Methods 18 and 20 set what 19 and 21 return. The two values differ, so the second read cannot
  // pass on what the first left in the variable.
  CallShape(reference, 18, {ShapeWord(2.5f)});
  CallShape(reference, 20, {ShapeWord(4.0f)});
  float value = 0;
  CallShape(reference, 19, {}, &value);
  EXPECT_EQ(value, 2.5f);
  CallShape(reference, 21, {}, &value);
  EXPECT_EQ(value, 4.0f);

  // Method 24 with (0, (4, 2, 6)) stores the half size (2, 1, 3).
  CallShape(reference, 24, {0, ShapeWord(4), ShapeWord(2), ShapeWord(6)});
  const VECTOR half = shape->GetData()->GetSizeTrack().GetKeyValue(0);
  EXPECT_EQ(half.x, 2.0f);
  EXPECT_EQ(half.y, 1.0f);
  EXPECT_EQ(half.z, 3.0f);

  // The count has to grow before key 2 is written: with three keys the valid indices are 0 to 2.
  CallShape(reference, 26, {3});
  int32_t count = 0;
  CallShape(reference, 27, {}, &count);
  EXPECT_EQ(count, 3);
  CallShape(reference, 25, {2, ShapeWord(10), ShapeWord(10), ShapeWord(10)});
  EXPECT_EQ(shape->GetData()->GetSizeTrack().GetKeyValue(2).y, 5.0f);
  CallShape(reference, 25, {7, ShapeWord(10), ShapeWord(10), ShapeWord(10)});  // no such key: ignored

  // Key 1 at 0.8, then key 2 asked for 0.3: raised to 0.8. Key 0 takes
  // anything.
  CallShape(reference, 28, {1, ShapeWord(0.8f)});
  CallShape(reference, 28, {2, ShapeWord(0.3f)});
  CallShape(reference, 28, {0, ShapeWord(-5.0f)});
  EXPECT_EQ(shape->GetData()->GetSizeTrack().GetKeyTime(2), 0.8f);
  EXPECT_EQ(shape->GetData()->GetSizeTrack().GetKeyTime(0), -5.0f);

  // The attributes, in their order, with their accessors.
  KCOM::CLASS_DESCRIPTOR* descriptor = shape->GetDescriptor();
  const char* names[] = {"_bLifeSpan", "_rLifeSpan", "_rMass", "_rMomentOfInertia", "_nNbrScaleKeys"};
  // The position in the list is the attribute's index, and the accessor calls below rely on it: 3
  // is the moment of inertia, 0 the life span flag.
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(descriptor->FindAttributeIndex(VYN_STRING(names[i])), i) << names[i];
  float moment = 7.0f;
  // The accessor takes the new value through its last pointer; the getter further down fills its
  // third argument instead.
  descriptor->CallAttributeAccessor(3, &reference, nullptr, &moment);
  EXPECT_EQ(shape->GetData()->GetMomentOfInertia(), 7.0f);
  // Starts at 9 so that the 1 expected below must have been written by the getter.
  uint8_t flag = 9;
  descriptor->CallAttributeGetter(0, &reference, &flag, nullptr);
  EXPECT_EQ(flag, 1);
}

TEST_F(ParticleShapeTest, SpriteMethodsColoursFramesAndAxes) {
  COM_INSTANCE reference;
  auto* shape = NewReal<PARTICLE_SHAPE_SPRITE>(&reference);
  ASSERT_NE(shape, nullptr);
  // The reference is taken once and read after every script call, so each check sees what the call
  // wrote into the shape's own data.
  PARTICLE_SHAPE_SPRITE_DATA& data = *shape->GetSpriteData();
  EXPECT_EQ(data.GetKey(), nullptr) << "no material: key 0";
  EXPECT_EQ(shape->GetMaterial(), nullptr);
  // Inherited methods reach the sprite data.
  CallShape(reference, 18, {ShapeWord(1.5f)});
  EXPECT_EQ(data.GetLifeSpan(), 1.5f);

  // Method 36: a in the top byte, then r, g, b.
  CallShape(reference, 37, {0, 2});
  // The words are track, key, a, r, g, b: 255, 16, 32, 48 pack to FF, 10, 20, 30. Key 1 exists
  // only because method 37 has just given track 0 two keys.
  CallShape(reference, 36, {0, 1, 255, 16, 32, 48});
  EXPECT_EQ(data.GetKeyValue(0, 1).value, 0xFF102030u);
  CallShape(reference, 35, {0, 0, 0x11223344u});
  EXPECT_EQ(data.GetKeyValue(0, 0).value, 0x11223344u);
  // Key 0 must move first: the 0.2 asked for key 1 is measured against the time key 0 has at that
  // moment, now 0.6.
  CallShape(reference, 38, {0, 0, ShapeWord(0.6f)});
  CallShape(reference, 38, {0, 1, ShapeWord(0.2f)});
  EXPECT_EQ(data.GetKeyTime(0, 1), 0.6f) << "raised to the previous key's time";
  CallShape(reference, 36, {5, 0, 1, 2, 3, 4});  // no such track: ignored

  // The shape starts with one colour track, so adding two makes three. Method 41 then brings it to
  // two, and track 0 keeps its two keys.
  CallShape(reference, 40, {2});
  EXPECT_EQ(data.GetTrackCount(), 3);
  CallShape(reference, 41, {1});
  EXPECT_EQ(data.GetTrackCount(), 2);
  EXPECT_EQ(data.GetKeyCount(0), 2);

  CallShape(reference, 33, {2});
  CallShape(reference, 32, {1, ShapeWord(0.5f), 0, ShapeWord(1), 0, ShapeWord(0.5f), ShapeWord(1), ShapeWord(1),
                            ShapeWord(1)});
  // A corner key has one time for its four corners: the call names no corner, and the time is read
  // back from track 2.
  CallShape(reference, 34, {1, ShapeWord(0.5f)});
  EXPECT_EQ(data.GetCornerTrack(3).GetKeyValue(1).y, 1.0f);
  EXPECT_EQ(data.GetCornerTrack(2).GetKeyTime(1), 0.5f);

  CallShape(reference, 39, {12});
  EXPECT_EQ(data.GetOption(), 12);
  CallShape(reference, 42, {1});
  uint8_t oriented = 0;
  CallShape(reference, 43, {}, &oriented);
  EXPECT_EQ(oriented, 1);
  // Method 44: each axis in a 16-byte slot, its fourth word never read.
  CallShape(reference, 44,
            {ShapeWord(3), 0, 0, ShapeWord(77), 0, ShapeWord(-2), 0, ShapeWord(77)});
  // (3, 0, 0) becomes (1, 0, 0) and (0, -2, 0) becomes (0, -1, 0), sign kept. Checking the length
  // as well shows that the other components are zero and the 77 went nowhere.
  EXPECT_EQ(data.GetDefaultRight().x, 1.0f);
  EXPECT_EQ(data.GetDefaultRight().GetLength(), 1.0f);
  EXPECT_EQ(data.GetDefaultUp().y, -1.0f);
  EXPECT_EQ(data.GetDefaultUp().GetLength(), 1.0f);

  COM_INSTANCE none;
  CallShape(reference, 30, {}, &none);
  EXPECT_TRUE(none.IsNull());
}

// One shape takes all the bodies in turn, so later checks depend on what earlier reads left
// behind; the order of the steps matters.
TEST_F(ParticleShapeTest, ChunkVersionsAndRefusals) {
  COM_INSTANCE reference;
  auto* shape = NewReal<PARTICLE_SHAPE_SPRITE>(&reference);
  PARTICLE_SHAPE_SPRITE_DATA& data = *shape->GetSpriteData();

  // Version 0: one colour key, scale key 0 from the size (count unchanged).
  BYTES v0;
  // After the colour key come the full size (4, 4, 2), whose z is stored as 1, and the mass 0.5.
  // There is no size count in this version.
  v0.Int(-1).Int(-1).Float(3.0f).Int(1).Float(0).Int(0x01020304).Float(4).Float(4).Float(2).Float(0.5f);
  ASSERT_TRUE(ReadFromBytes(v0, [&](KCORE::IO_STREAM& s) { return shape->ReadBody(s, 0); }));
  EXPECT_EQ(data.GetLifeSpan(), 3.0f);
  EXPECT_EQ(data.GetKeyValue(0, 0).value, 0x01020304u);
  EXPECT_EQ(data.GetSizeTrack().GetKeyValue(0).z, 1.0f);
  EXPECT_EQ(data.GetSizeTrack().GetKeyCount(), 1);
  EXPECT_EQ(data.GetMass(), 0.5f);

  // Version 3 through the handle's chunk reader: every field.
  const BYTES body = Version3Body();
  // The version travels in the chunk here, whereas the direct ReadBody calls are handed it as an
  // argument.
  const std::vector<uint8_t> chunk = OBJECT_DATA().Chunk("PARTICLE", 3, body);
  ASSERT_TRUE(reference.GetHandle()->ReadChunksReportMissing(chunk.data(), static_cast<int32_t>(chunk.size())));
  EXPECT_EQ(data.GetKeyCount(0), 2);
  EXPECT_EQ(data.GetKeyTime(0, 1), 0.5f);
  EXPECT_EQ(data.GetKeyValue(0, 1).value, 0x50607080u);
  ASSERT_EQ(data.GetSizeTrack().GetKeyCount(), 2);
  EXPECT_EQ(data.GetSizeTrack().GetKeyValue(0).x, 2.0f) << "stored halved";
  EXPECT_EQ(data.GetSizeTrack().GetKeyValue(1).y, 4.0f);
  EXPECT_EQ(data.GetMass(), 3.0f);
  EXPECT_TRUE(data.IsOriented());
  EXPECT_EQ(data.GetDefaultRight().y, 1.0f);
  EXPECT_EQ(data.GetDefaultUp().GetLength(), 0.0f) << "a zero axis stays as read";
  ASSERT_EQ(data.GetCornerKeyCount(), 2);
  EXPECT_EQ(data.GetCornerTrack(0).GetKeyValue(1).x, 0.5f);
  EXPECT_EQ(data.GetCornerTrack(0).GetKeyTime(1), 0.5f);

  // Written and read again: the same shape.
  std::vector<uint8_t> written(4096);
  KCORE::MEM_STREAM out(written.data(), static_cast<int32_t>(written.size()));
  shape->WriteBody(out);
  // The buffer is larger than needed; cutting it to the stream position leaves just the bytes
  // written. Equality then also proves that the halved sizes are doubled again on writing.
  written.resize(static_cast<size_t>(out.GetPos()));
  EXPECT_EQ(written, body.Get());

  // Version 2: the axes are normalised when long enough.
  BYTES v2;
  // Both key counts are 0, and the body ends after the axes (0, 0, 5) and (3, 4, 0), without
  // corner keys. The second axis has length 5, so its x becomes 3 / 5 = 0.6.
  v2.Int(-1).Int(-1).Float(2.0f).Int(0).Int(0).Float(3.0f);
  v2.Byte(0).Float(0).Float(0).Float(5).Float(3).Float(4).Float(0);
  ASSERT_TRUE(ReadFromBytes(v2, [&](KCORE::IO_STREAM& s) { return shape->ReadBody(s, 2); }));
  EXPECT_FALSE(data.IsOriented());
  EXPECT_EQ(data.GetDefaultRight().z, 1.0f);
  EXPECT_NEAR(data.GetDefaultUp().x, 0.6f, 1e-6f);
  EXPECT_EQ(data.GetKeyCount(0), 2) << "a count of 0 leaves the colour keys";
  // Brings the oriented flag and the axes back to the version 3 values before the refusals.
  ASSERT_TRUE(ReadFromBytes(body, [&](KCORE::IO_STREAM& s) { return shape->ReadBody(s, 3); }));

  // Cut anywhere, or with a count beyond the bytes left: refused, nothing
  // changed.
  for (size_t cut : {size_t(4), size_t(20), body.Get().size() - 1}) {
    // The cuts fall after the first word, after the first colour key's time but before its colour,
    // and one byte short of the end.
    std::vector<uint8_t> shortBody(body.Get().begin(), body.Get().begin() + static_cast<ptrdiff_t>(cut));
    EXPECT_FALSE(ReadFromBytes(shortBody, [&](KCORE::IO_STREAM& s) { return shape->ReadBody(s, 3); })) << cut;
  }
  for (int32_t huge : {-1, 0x7FFFFFFF, 1000}) {
    BYTES bad;
    // Only one colour key follows the count, so a negative count, the largest one and a merely too
    // large 1000 must all fail. The life span of 9 would show in the check below if anything were
    // stored before the refusal.
    bad.Int(-1).Int(-1).Float(9.0f).Int(huge).Float(0).Int(0);
    EXPECT_FALSE(ReadFromBytes(bad, [&](KCORE::IO_STREAM& s) { return shape->ReadBody(s, 1); })) << huge;
  }
  EXPECT_EQ(data.GetLifeSpan(), 2.0f);
  EXPECT_EQ(data.GetKeyCount(0), 2);
}

using StoredParticleShapeTest = STORED_ENTITY_TEST<ParticleShapeTest>;

TEST_F(StoredParticleShapeTest, SpriteShapeImagesRoundTripThroughADatabank) {
  DATABANK_WRITER writer;
  {
    // This shape is gone before the databank is loaded, so the values checked afterwards come from
    // the stored image.
    PARTICLE_SHAPE_SPRITE shape(PARTICLE_SHAPE_SPRITE::GetClassDescriptor(), nullptr);
    const BYTES body = Version3Body();
    ASSERT_TRUE(ReadFromBytes(body, [&](KCORE::IO_STREAM& s) { return shape.ReadBody(s, 3); }));
    PARTICLE_SHAPE_SPRITE_DATA& data = *shape.GetSpriteData();
    // The chunk body carries no second track, option or life span flag, so they are set by hand.
    // The track must exist before its key 0 is coloured.
    data.AddTracks(1);
    data.SetKeyValue(1, 0, COLOR(0xAABBCCDDu));
    data.SetOption(5);
    data.SetHasLifeSpan(false);
    ASSERT_GE(writer.AddObject(PARTICLE_SHAPE_SPRITE::CLASS_ID, 51, &shape), 0);
  }
  auto* shape = StoreAndLoad<PARTICLE_SHAPE_SPRITE>(writer, 51);
  ASSERT_NE(shape, nullptr);
  const PARTICLE_SHAPE_SPRITE_DATA& data = *shape->GetSpriteData();
  EXPECT_EQ(data.GetShapeKind(), KCORE::PARTICLE_SHAPE_SPRITE);
  EXPECT_FALSE(data.HasLifeSpan());
  EXPECT_EQ(data.GetLifeSpan(), 2.0f);
  EXPECT_EQ(data.GetMass(), 3.0f);
  ASSERT_EQ(data.GetTrackCount(), 2);
  EXPECT_EQ(data.GetKeyValue(0, 1).value, 0x50607080u);
  EXPECT_EQ(data.GetKeyTime(0, 1), 0.5f);
  EXPECT_EQ(data.GetKeyValue(1, 0).value, 0xAABBCCDDu);
  ASSERT_EQ(data.GetSizeTrack().GetKeyCount(), 2);
  // The image holds the half size: 8 in the body is 4 here, not halved a second time by the round
  // trip.
  EXPECT_EQ(data.GetSizeTrack().GetKeyValue(1).z, 4.0f);
  EXPECT_EQ(data.GetSizeTrack().GetKeyTime(1), 1.0f);
  ASSERT_EQ(const_cast<PARTICLE_SHAPE_SPRITE_DATA&>(data).GetCornerKeyCount(), 2);
  EXPECT_EQ(const_cast<PARTICLE_SHAPE_SPRITE_DATA&>(data).GetCornerTrack(3).GetKeyValue(1).x, 1.0f);
  EXPECT_EQ(data.GetOption(), 5);
  EXPECT_TRUE(data.IsOriented());
  EXPECT_EQ(data.GetDefaultRight().y, 1.0f);
  EXPECT_EQ(data.GetKey(), nullptr);
}

TEST_F(StoredParticleShapeTest, APlainShapeImageKeepsItsPlainData) {
  DATABANK_WRITER writer;
  {
    PARTICLE_SHAPE shape(PARTICLE_SHAPE::GetClassDescriptor(), nullptr);
    shape.GetData()->SetLifeSpan(6.0f);
    shape.GetData()->SetSizeKeyCount(3);
    // Written straight to the track, the value skips the halving of the script methods, so y is
    // expected back as 2. Key 2 needs the count of 3 set just before.
    shape.GetData()->GetSizeTrack().SetKeyValue(2, VECTOR(1, 2, 3));
    ASSERT_GE(writer.AddObject(PARTICLE_SHAPE::CLASS_ID, 52, &shape), 0);
  }
  auto* shape = StoreAndLoad<PARTICLE_SHAPE>(writer, 52);
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->GetSpriteData(), nullptr);
  EXPECT_EQ(shape->GetData()->GetLifeSpan(), 6.0f);
  ASSERT_EQ(shape->GetData()->GetSizeTrack().GetKeyCount(), 3);
  EXPECT_EQ(shape->GetData()->GetSizeTrack().GetKeyValue(2).y, 2.0f);
}

}  // namespace
}  // namespace VYN::TEST
