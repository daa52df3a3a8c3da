#include "KernelCore/Sources/Tools/ImageLayout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace VYN::KCORE {
namespace {

struct Sample {
  virtual ~Sample() = default;
  int32_t kind = 0;
  float triple[4] = {};  // a 16-byte slot of which 12 bytes are stored
  const void* link = nullptr;
  uint32_t packed = 0;
};

class Resolver : public IMAGE_DECODE_CONTEXT, public IMAGE_ENCODE_CONTEXT {
 public:
  void* ResolvePointer(uint32_t stored) override { return stored == 40 ? &target : nullptr; }
  void* ResolveRawPatch(uint32_t) override { return nullptr; }
  uint32_t EncodePointer(const void* live) override { return live == &target ? 40 : 0; }
  uint32_t EncodeRawPatch(const void*) override { return 0; }
  int target = 0;
};

IMAGE_LAYOUT MakeLayout() {
  IMAGE_LAYOUT layout(77, 32, "Sample");
  using F = IMAGE_FIELDS<Sample>;
  layout.AddField(F::VTable(0));
  layout.AddField(F::Value<&Sample::kind>(4));
  layout.AddField(F::Value<&Sample::triple>(8, 12));
  layout.AddField(F::Pointer<&Sample::link>(20));
  layout.AddField(F::PackedId<&Sample::packed>(24));
  return layout;
}

std::vector<uint8_t> SampleImage() {
  std::vector<uint8_t> image(32, 0xEE);
  int32_t kind = 5;
  float values[3] = {1.0f, 2.0f, 3.0f};
  uint32_t link = 40, packed = (5u << 19) | 1u;
  std::memcpy(&image[4], &kind, 4);
  std::memcpy(&image[8], values, 12);
  std::memcpy(&image[20], &link, 4);
  std::memcpy(&image[24], &packed, 4);
  return image;
}

TEST(ImageLayout, DecodesFieldsFromTheImageAndIgnoresTheTableWord) {
  IMAGE_LAYOUT layout = MakeLayout();
  Resolver resolver;
  Sample live;
  live.triple[3] = 9.0f;
  auto image = SampleImage();
  ASSERT_TRUE(layout.Decode(&live, image.data(), static_cast<uint32_t>(image.size()), &resolver));
  EXPECT_EQ(live.kind, 5);
  EXPECT_EQ(live.triple[0], 1.0f);
  EXPECT_EQ(live.triple[2], 3.0f);
  EXPECT_EQ(live.triple[3], 9.0f);  // the unused fourth word is not touched
  EXPECT_EQ(live.link, &resolver.target);
  EXPECT_EQ(live.packed, (5u << 19) | 1u);
}

TEST(ImageLayout, RefusesShortImagesAndFieldsOutsideTheImage) {
  IMAGE_LAYOUT layout = MakeLayout();
  Sample live;
  auto image = SampleImage();
  EXPECT_FALSE(layout.Decode(&live, image.data(), 31, nullptr));
  EXPECT_EQ(live.kind, 0);
  EXPECT_FALSE(layout.Encode(&live, image.data(), 31, nullptr));
}

TEST(ImageLayout, EncodeWritesTheSameBytesBack) {
  IMAGE_LAYOUT layout = MakeLayout();
  Resolver resolver;
  Sample live;
  auto image = SampleImage();
  ASSERT_TRUE(layout.Decode(&live, image.data(), 32, &resolver));
  std::vector<uint8_t> written(32, 0xEE);
  ASSERT_TRUE(layout.Encode(&live, written.data(), 32, &resolver));
  std::vector<uint8_t> expected = image;
  std::memset(&expected[0], 0, 4);  // the table word is written as 0
  EXPECT_EQ(written, expected);
}

TEST(ImageLayout, RegistryFindsByFamilyAndKey) {
  static IMAGE_LAYOUT a(2, 16, "A"), b(2, 16, "B");
  ASSERT_TRUE(IMAGE_LAYOUT::Register(&a, 1000));
  EXPECT_FALSE(IMAGE_LAYOUT::Register(&a, 1000));
  ASSERT_TRUE(IMAGE_LAYOUT::Register(&b, 1001));
  EXPECT_EQ(IMAGE_LAYOUT::Find(1000, 2), &a);
  EXPECT_EQ(IMAGE_LAYOUT::Find(1001, 2), &b);
  EXPECT_EQ(IMAGE_LAYOUT::Find(1002, 2), nullptr);
  IMAGE_LAYOUT::Unregister(&a);
  IMAGE_LAYOUT::Unregister(&b);
  EXPECT_EQ(IMAGE_LAYOUT::Find(1000, 2), nullptr);
}

}  // namespace
}  // namespace VYN::KCORE
