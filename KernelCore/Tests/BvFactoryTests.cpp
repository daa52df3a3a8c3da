// The volume factory (by kind, by copy, from the stream form) and stored
// images: the four layouts, decoding image bytes into live volumes, refusing
// unknown kinds and short images, and writing images back.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/BvFactory.h"
#include "KernelCore/Sources/Math/Cylinder.h"
#include "KernelCore/Sources/Math/Obb.h"
#include "KernelCore/Sources/Math/Sphere.h"
#include "KernelCore/Tests/BvTestSupport.h"

namespace VYN::KCORE {
namespace {

using bvtest::Bytes;
using bvtest::Near;
using bvtest::PutFloatAt;
using bvtest::PutIntAt;
using bvtest::PutVectorAt;
using bvtest::ReadStream;

BV_FACTORY& Factory() { return BV_FACTORY::GetInstance(); }

TEST(BvFactory, CreatesEachKindEmptyAndNothingElse) {
  // Only kinds 2 to 5 exist; the values on both sides of that range are refused with null.
  for (int32_t kind : {-1, 0, 1, 6, 1000}) EXPECT_EQ(Factory().Create(kind), nullptr) << kind;
  // The caller owns what the factory returns, so each result goes straight into a unique_ptr.
  std::unique_ptr<BOUNDING_VOLUME> sphere(Factory().Create(5));
  ASSERT_NE(sphere, nullptr);
  EXPECT_EQ(sphere->GetKind(), 5);
  // An empty sphere has the lowest float as its radius, not 0, which would still be a sphere
  // around one point.
  EXPECT_EQ(sphere->GetRadius(), -3.4028235e38f);
  std::unique_ptr<BOUNDING_VOLUME> box(Factory().Create(2));
  EXPECT_TRUE(static_cast<AABB&>(*box).IsEmpty());
  std::unique_ptr<BOUNDING_VOLUME> cylinder(Factory().Create(4));
  EXPECT_TRUE(static_cast<CYLINDER&>(*cylinder).GetAxis().IsEqual(VECTOR::UNIT_Z));
  std::unique_ptr<BOUNDING_VOLUME> obb(Factory().Create(3));
  EXPECT_EQ(obb->GetKind(), 3);
  EXPECT_EQ(obb->GetSize(), 0.0f);
}

TEST(BvFactory, CopiesKeepKindAndFields) {
  OBB obb;
  // The axes are permuted and the extents differ, so a copy that resets the frame or swaps extents
  // is likely to show in the size.
  obb.Set(VECTOR(1, 2, 3), VECTOR::UNIT_Y, VECTOR::UNIT_Z, VECTOR::UNIT_X, 1.0f, 2.0f, 3.0f);
  const CYLINDER cylinder(VECTOR(1, 0, 0), VECTOR(0, 1, 0), 2.0f, 5.0f);
  const SPHERE sphere(VECTOR(4, 5, 6), 7.0f);
  const AABB box(-1, -2, -3, 1, 2, 3);
  const BOUNDING_VOLUME* const volumes[] = {&obb, &cylinder, &sphere, &box};
  for (const BOUNDING_VOLUME* original : volumes) {
    // The copy is made through the base class, so the factory must pick the type from the kind of
    // the original.
    std::unique_ptr<BOUNDING_VOLUME> copy(Factory().CreateCopy(*original));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetKind(), original->GetKind());
    EXPECT_TRUE(copy->GetCenter().IsEqual(original->GetCenter()));
    EXPECT_EQ(copy->GetRadius(), original->GetRadius());
    EXPECT_EQ(copy->GetSize(), original->GetSize());
  }
}

TEST(BvFactory, ReadsASphereFromItsStreamFormAndStopsAfterIt) {
  ReadStream stream(Bytes().Int(5).Floats({1, 2, 3, 4}).Int(99));
  std::unique_ptr<BOUNDING_VOLUME> v(Factory().CreateFromStream(*stream));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->GetKind(), 5);
  EXPECT_TRUE(Near(v->GetCenter(), VECTOR(1, 2, 3)));
  EXPECT_EQ(v->GetRadius(), 4.0f);
  // The kind takes 4 bytes and the four floats 16. The 99 stays unread, because other data may
  // follow a volume in the stream.
  EXPECT_EQ(stream->GetPos(), 20);
}

TEST(BvFactory, StreamFormsOfTheOtherKinds) {
  {  // minimum x, maximum x, minimum y, maximum y, minimum z, maximum z
    ReadStream stream(Bytes().Int(2).Floats({-1, 1, -2, 2, -3, 3}));
    std::unique_ptr<BOUNDING_VOLUME> v(Factory().CreateFromStream(*stream));
    ASSERT_NE(v, nullptr);
    const AABB& box = static_cast<const AABB&>(*v);
    EXPECT_TRUE(Near(box.GetMinimum(), VECTOR(-1, -2, -3)));
    EXPECT_TRUE(Near(box.GetMaximum(), VECTOR(1, 2, 3)));
    // The stream carries only the six limits, so the size has to be derived while reading.
    EXPECT_TRUE(Near(box.GetSizeVector(), VECTOR(2, 4, 6)));
    EXPECT_EQ(stream->GetPos(), 28);
  }
  {  // centre, three axes, three half extents; scaled axes derived
    ReadStream stream(Bytes().Int(3).Floats({1, 2, 3, 0, 1, 0, 0, 0, 1, 1, 0, 0, 4, 5, 6}));
    std::unique_ptr<BOUNDING_VOLUME> v(Factory().CreateFromStream(*stream));
    ASSERT_NE(v, nullptr);
    const OBB& box = static_cast<const OBB&>(*v);
    EXPECT_TRUE(Near(box.GetCenter(), VECTOR(1, 2, 3)));
    // Scaled axes are not in the stream: axis (0, 1, 0) times its half extent 4 gives (0, 4, 0).
    EXPECT_TRUE(Near(box.GetScaledAxis(0), VECTOR(0, 4, 0)));
    EXPECT_TRUE(Near(box.GetScaledAxis(2), VECTOR(6, 0, 0)));
    // Fifteen floats after the kind: 4 + 60 = 64 bytes.
    EXPECT_EQ(stream->GetPos(), 64);
  }
  {  // base, X axis, Y axis, axis, radius, height
    // The frame keeps X x Y = axis: (1, 0, 0) x (0, 0, 1) = (0, -1, 0).
    ReadStream stream(Bytes().Int(4).Floats({1, 2, 3, 1, 0, 0, 0, 0, 1, 0, -1, 0, 0.5f, 8}));
    std::unique_ptr<BOUNDING_VOLUME> v(Factory().CreateFromStream(*stream));
    ASSERT_NE(v, nullptr);
    const CYLINDER& c = static_cast<const CYLINDER&>(*v);
    EXPECT_TRUE(Near(c.GetBase(), VECTOR(1, 2, 3)));
    EXPECT_TRUE(Near(c.GetYAxis(), VECTOR(0, 0, 1)));
    EXPECT_TRUE(Near(c.GetAxis(), VECTOR(0, -1, 0)));
    EXPECT_EQ(c.GetRadius(), 0.5f);
    EXPECT_EQ(c.GetHeight(), 8.0f);
    EXPECT_EQ(stream->GetPos(), 60);
  }
}

TEST(BvFactory, RefusesUnknownKindsAndTruncatedBodies) {
  {
    ReadStream stream(Bytes().Int(7).Floats({1, 2, 3, 4}));
    EXPECT_EQ(Factory().CreateFromStream(*stream), nullptr);
    // The length of an unknown body cannot be known, so the stream is left right after the kind.
    EXPECT_EQ(stream->GetPos(), 4);  // nothing read after the kind
  }
  {
    ReadStream stream(Bytes().Int(3).Floats({1, 2, 3, 4}));  // an OBB needs 60 bytes
    EXPECT_EQ(Factory().CreateFromStream(*stream), nullptr);
  }
  {
    // Two bytes do not even fill the kind word, so the 5 in them must not be taken as a sphere.
    ReadStream stream(Bytes().Short(5));
    EXPECT_EQ(Factory().CreateFromStream(*stream), nullptr);
  }
}

// ---- stored images

TEST(BvImages, TheFourLayoutsAreRegisteredWithTheirSizes) {
  // These sizes are the stored format. Changing one would make existing images unreadable.
  const struct {
    int32_t kind;
    uint32_t size;
  } expected[] = {{2, 80}, {3, 144}, {4, 80}, {5, 32}};
  for (const auto& e : expected) {
    const IMAGE_LAYOUT* layout = IMAGE_LAYOUT::Find(IMAGE_FAMILY_BOUNDING_VOLUME, e.kind);
    ASSERT_NE(layout, nullptr) << e.kind;
    EXPECT_EQ(layout->GetImageSize(), e.size);
    // Both ways of looking up a layout must give the same object, so there is one description per
    // kind.
    EXPECT_EQ(layout, BOUNDING_VOLUME::GetImageLayout(e.kind));
    EXPECT_EQ(BOUNDING_VOLUME::GetImageSize(e.kind), e.size);
  }
  EXPECT_EQ(BOUNDING_VOLUME::GetImageLayout(6), nullptr);
  // An unknown kind has size 0, which a caller can test before allocating a buffer.
  EXPECT_EQ(BOUNDING_VOLUME::GetImageSize(1), 0u);
}

TEST(BvImages, AnAxisAlignedBoxImageWithAGarbageTableWordBecomesThatBox) {
  // The 0xCD fill makes a read from a wrong offset give garbage instead of a harmless zero.
  std::vector<uint8_t> image(80, 0xCD);
  // The first word is deliberately meaningless: decoding must ignore it and take the type from the
  // kind at offset 4.
  PutIntAt(image, 0, 0x12345678);
  PutIntAt(image, 4, 2);
  PutVectorAt(image, 16, VECTOR(-1, -2, -3));
  PutVectorAt(image, 32, VECTOR(1, 2, 3));
  // The midpoint of the limits would be (0, 0, 0), so this value shows that the centre comes from
  // the image.
  PutVectorAt(image, 48, VECTOR(0.5f, 0.25f, 0.125f));  // kept as stored, not recomputed
  PutVectorAt(image, 64, VECTOR(9, 8, 7));
  std::unique_ptr<BOUNDING_VOLUME> v(Factory().CreateFromImage(image.data(), 80));
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->GetKind(), 2);
  const AABB& box = static_cast<const AABB&>(*v);
  EXPECT_TRUE(Near(box.GetMinimum(), VECTOR(-1, -2, -3)));
  EXPECT_TRUE(Near(box.GetMaximum(), VECTOR(1, 2, 3)));
  EXPECT_TRUE(Near(box.GetCenter(), VECTOR(0.5f, 0.25f, 0.125f)));
  EXPECT_TRUE(Near(box.GetSizeVector(), VECTOR(9, 8, 7)));
  EXPECT_TRUE(box.IsPointInside(VECTOR(0, 0, 0)));  // behaves as a box
}

TEST(BvImages, ScalarsStoredInTheFourthWordOfASlot) {
  std::vector<uint8_t> sphere(32, 0);
  PutIntAt(sphere, 4, 5);
  PutVectorAt(sphere, 16, VECTOR(1, 2, 3));
  // The centre fills bytes 16 to 27 of its slot, and the radius uses the remaining four at 28.
  PutFloatAt(sphere, 28, 4.5f);
  std::unique_ptr<BOUNDING_VOLUME> s(Factory().CreateFromImage(sphere.data(), 32));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetRadius(), 4.5f);
  EXPECT_TRUE(Near(s->GetCenter(), VECTOR(1, 2, 3)));

  std::vector<uint8_t> cylinder(80, 0);
  PutIntAt(cylinder, 4, 4);
  PutVectorAt(cylinder, 16, VECTOR(1, 1, 1));
  PutFloatAt(cylinder, 28, 0.75f);
  PutVectorAt(cylinder, 32, VECTOR(0, 0, 1));
  // The radius shares the slot of the base, and the height, at 44, that of the X axis. The Y axis
  // and the axis follow at 48 and 64.
  PutFloatAt(cylinder, 44, 6.0f);
  PutVectorAt(cylinder, 48, VECTOR(1, 0, 0));
  PutVectorAt(cylinder, 64, VECTOR(0, 1, 0));
  std::unique_ptr<BOUNDING_VOLUME> c(Factory().CreateFromImage(cylinder.data(), 80));
  ASSERT_NE(c, nullptr);
  const CYLINDER& cyl = static_cast<const CYLINDER&>(*c);
  EXPECT_EQ(cyl.GetRadius(), 0.75f);
  EXPECT_EQ(cyl.GetHeight(), 6.0f);
  EXPECT_TRUE(Near(cyl.GetXAxis(), VECTOR(0, 0, 1)));
  EXPECT_TRUE(Near(cyl.GetAxis(), VECTOR(0, 1, 0)));
}

TEST(BvImages, RefusesUnknownKindsAndShortImages) {
  // The buffer has the size of the largest layout, so only the kind can be the cause of a refusal.
  std::vector<uint8_t> image(144, 0);
  for (int32_t kind : {0, 1, 6, -5}) {
    PutIntAt(image, 4, kind);
    EXPECT_EQ(Factory().CreateFromImage(image.data(), 144), nullptr) << kind;
  }
  const struct {
    int32_t kind;
    uint32_t size;
  } sizes[] = {{2, 80}, {3, 144}, {4, 80}, {5, 32}};
  for (const auto& s : sizes) {
    PutIntAt(image, 4, s.kind);
    // One byte short is refused and the exact size accepted, which pins the limit for each kind.
    EXPECT_EQ(Factory().CreateFromImage(image.data(), s.size - 1), nullptr) << s.kind;
    std::unique_ptr<BOUNDING_VOLUME> v(Factory().CreateFromImage(image.data(), s.size));
    EXPECT_NE(v, nullptr) << s.kind;
  }
  // The kind word ends at byte 8, so with 7 bytes it must not be read at all.
  EXPECT_EQ(Factory().CreateFromImage(image.data(), 7), nullptr);
  EXPECT_EQ(Factory().CreateFromImage(nullptr, 144), nullptr);
}

TEST(BvImages, WrittenImagesReadBackAsTheSameVolumes) {
  OBB obb;
  obb.Set(VECTOR(1, 2, 3), VECTOR::UNIT_Y, VECTOR::UNIT_Z, VECTOR::UNIT_X, 1.0f, 2.0f, 3.0f);
  const CYLINDER cylinder(VECTOR(1, 0, 0), VECTOR(0, 1, 0), 2.0f, 5.0f);
  const SPHERE sphere(VECTOR(4, 5, 6), 7.0f);
  const AABB box(-1, -2, -3, 1, 2, 3);
  const BOUNDING_VOLUME* const volumes[] = {&obb, &cylinder, &sphere, &box};
  for (const BOUNDING_VOLUME* original : volumes) {
    const uint32_t size = BOUNDING_VOLUME::GetImageSize(original->GetKind());
    // The fill shows which bytes the writer leaves alone, and it has to match the fill of the
    // second buffer below.
    std::vector<uint8_t> image(size, 0xAB);
    ASSERT_TRUE(original->WriteImage(image.data(), size));
    int32_t word = -1;
    std::memcpy(&word, image.data(), 4);
    EXPECT_EQ(word, 0);  // the table word means nothing in an image
    std::memcpy(&word, image.data() + 4, 4);
    EXPECT_EQ(word, original->GetKind());
    // The refused write must not disturb the image, which is read back and compared afterwards.
    EXPECT_FALSE(original->WriteImage(image.data(), size - 1));
    std::unique_ptr<BOUNDING_VOLUME> back(Factory().CreateFromImage(image.data(), size));
    ASSERT_NE(back, nullptr);
    // Bytes that no field covers keep the fill of the buffer, so both images
    // are byte for byte the same.
    std::vector<uint8_t> again(size, 0xAB);
    ASSERT_TRUE(back->WriteImage(again.data(), size));
    EXPECT_EQ(image, again) << original->GetKind();
  }
}

TEST(BvImages, RestoringIntoALiveVolumeNeedsTheSameKind) {
  SPHERE sphere(VECTOR(0, 0, 0), 1.0f);
  std::vector<uint8_t> image(80, 0);
  PutIntAt(image, 4, 2);  // a box image
  // The 80 bytes are more than a sphere needs, so the refusal comes from the kind alone, and the
  // radius must keep its old value of 1.
  EXPECT_FALSE(sphere.RestoreVirtualTable(image.data(), 80));
  EXPECT_EQ(sphere.GetRadius(), 1.0f);
  PutIntAt(image, 4, 5);
  PutFloatAt(image, 28, 3.0f);
  // The kind now fits, but a sphere needs 32 bytes.
  EXPECT_FALSE(sphere.RestoreVirtualTable(image.data(), 31));
  EXPECT_TRUE(sphere.RestoreVirtualTable(image.data(), 32));
  EXPECT_EQ(sphere.GetRadius(), 3.0f);
}

// An owner that holds a box by value, as stored objects do.
struct Holder {
  int32_t before = 0;
  // Held by value, the box already exists when decoding starts, so it must be filled in place and
  // not created by the factory.
  AABB bounds;
};

TEST(BvImages, AnOwnerLayoutDecodesAVolumeHeldByValue) {
  // The size is 4 bytes for the integer plus 80 for the box image.
  IMAGE_LAYOUT layout(900, 84, "Holder");
  layout.AddField(IMAGE_FIELDS<Holder>::Value<&Holder::before>(0));
  // Offsets inside the box image count from 4, where it starts in the owner.
  layout.AddField(BV_MEMBER_IMAGE_FIELD<Holder>::Volume<&Holder::bounds>(4, 80));
  std::vector<uint8_t> image(84, 0);
  PutIntAt(image, 0, 42);
  // The kind of the embedded box: 4 to reach the box, then 4 for its kind word.
  PutIntAt(image, 4 + 4, 2);
  PutVectorAt(image, 4 + 16, VECTOR(-1, -1, -1));
  PutVectorAt(image, 4 + 32, VECTOR(1, 1, 1));
  Holder holder;
  ASSERT_TRUE(layout.Decode(&holder, image.data(), 84, nullptr));
  EXPECT_EQ(holder.before, 42);
  EXPECT_TRUE(Near(holder.bounds.GetMaximum(), VECTOR(1, 1, 1)));
  // The 0xFF fill would read as -1, so a kind of 2 at byte 8 proves that encoding wrote the
  // embedded header too.
  std::vector<uint8_t> out(84, 0xFF);
  ASSERT_TRUE(layout.Encode(&holder, out.data(), 84, nullptr));
  int32_t kind = 0;
  std::memcpy(&kind, &out[8], 4);
  EXPECT_EQ(kind, 2);
}

}  // namespace
}  // namespace VYN::KCORE
