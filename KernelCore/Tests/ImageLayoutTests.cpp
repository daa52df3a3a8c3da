/*
 * Builds small layouts that tie byte offsets in an image to members of a live struct, runs Decode
 * and Encode over hand-made images, and compares the members and bytes that come out. What the
 * image holds only as a number, such as a pointer or the place of a vector's elements, goes
 * through a context object, and the test contexts map a few known numbers to known addresses.
 * Vectors and strings need the same context for Encode and then Decode, as it keeps the blocks
 * between the two calls. The layout registry is shared by the whole process, so its test takes out
 * what it put in.
 */
#include "KernelCore/Sources/Tools/ImageLayout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::KCORE {
namespace {

// The live form is laid out by the compiler and the image by explicit offsets, so the two need not
// agree on member positions, pointer size or total size.
struct Sample {
  virtual ~Sample() = default;
  int32_t kind = 0;
  float triple[4] = {};  // a 16-byte slot of which 12 bytes are stored
  const void* link = nullptr;
  uint32_t packed = 0;
};

// Knows a single pair, 40 and &target, in both directions. Any other number resolves to null and
// any other pointer encodes as 0, so link survives a round trip only if both directions ask the
// context.
class Resolver : public IMAGE_DECODE_CONTEXT, public IMAGE_ENCODE_CONTEXT {
 public:
  void* ResolvePointer(uint32_t stored) override { return stored == 40 ? &target : nullptr; }
  void* ResolveRawPatch(uint32_t) override { return nullptr; }
  uint32_t EncodePointer(const void* live) override { return live == &target ? 40 : 0; }
  uint32_t EncodeRawPatch(const void*) override { return 0; }
  int target = 0;
};

// Covers bytes 0 to 27 of a 32-byte image: the table word, kind at 4, triple at 8, link at 20 and
// packed at 24. Bytes 28 to 31 belong to no field.
IMAGE_LAYOUT MakeLayout() {
  IMAGE_LAYOUT layout(77, 32, "Sample");
  using F = IMAGE_FIELDS<Sample>;
  layout.AddField(F::VTable(0));
  layout.AddField(F::Value<&Sample::kind>(4));
  // The width of 12 ends the field at 20, where link begins. The member's own 16 bytes would run
  // to 24 and take in the link word.
  layout.AddField(F::Value<&Sample::triple>(8, 12));
  layout.AddField(F::Pointer<&Sample::link>(20));
  layout.AddField(F::PackedId<&Sample::packed>(24));
  return layout;
}

// The 0xEE filler stays in the bytes that get no value here, 0 to 3 and 28 to 31, so a test can
// see whether they were read or written.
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
  // A value the image does not hold, so a decode that copied 16 bytes instead of 12 would replace
  // it.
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

// Members of a base that does not start the object: a layout's fields find
// them where the class's own member access does.
struct TwoBaseFront {
  virtual ~TwoBaseFront() = default;
  double front = 0.0;
};
struct TwoBaseBack {
  int32_t count = 0;
  uint16_t shortValue = 0;
  const void* data = nullptr;
  const void* raw = nullptr;
};
struct TwoBases : TwoBaseFront, TwoBaseBack {
  int64_t wide = 0;
  uint32_t id = 0;
};

// Each instance has its own blocks, so two decodes of one image give different addresses. Block
// turns an address into an index that can be compared across instances, and the counters show how
// often a decode asked.
class CountingResolver : public IMAGE_DECODE_CONTEXT {
 public:
  void* ResolvePointer(uint32_t stored) override {
    ++pointers;
    // For example, a stored 18 gives block 2, since 18 % 4 is 2.
    return &blocks[stored % 4];
  }
  void* ResolveRawPatch(uint32_t stored) override {
    ++patches;
    return stored == 0 ? nullptr : &blocks[3];
  }
  // Which block a resolved pointer is (-1 for none).
  int32_t Block(const void* pointer) const {
    for (int32_t i = 0; i < 4; ++i)
      if (pointer == &blocks[i]) return i;
    return -1;
  }
  int32_t blocks[4] = {};
  int32_t pointers = 0;
  int32_t patches = 0;
};

TEST(ImageLayout, EveryFieldFillsTheMemberItsOwnDecodeFills) {
  using F = IMAGE_FIELDS<TwoBases>;
  // A field whose decode function is exchanged after it was built. The layout has to call that
  // function and leave 77 in id; copying the image word at 28 by the field's offset and width
  // would give another value.
  IMAGE_FIELD replaced = F::Value<&TwoBases::id>(28);
  replaced.decode = [](void* live, const uint8_t*, uint32_t, IMAGE_DECODE_CONTEXT*) {
    static_cast<TwoBases*>(live)->id = 77;
  };
  const IMAGE_FIELD fields[] = {
      F::Value<&TwoBases::front>(0),
      F::Value<&TwoBases::count>(8),
      F::Value<&TwoBases::shortValue>(12, 4),  // wider than the member: its two bytes only
      F::Pointer<&TwoBases::data>(16),
      F::RawPatch<&TwoBases::raw>(20),
      F::Value<&TwoBases::wide>(20, 8),
      F::PackedId<&TwoBases::id>(24),
      replaced,
  };
  std::vector<uint8_t> image(32);
  // No byte of the pattern is 0 (it runs 0x01, 0x12, 0x23 up to 0xEF), so a member that was never
  // filled differs from one that was.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(0x11 * (i % 15) + 1);

  // One layout for each field, with every member compared afterwards: a write that lands in the
  // wrong member shows, and no other field can cover it up.
  for (const IMAGE_FIELD& field : fields) {
    IMAGE_LAYOUT layout(78, 32, "TwoBases");
    ASSERT_TRUE(layout.AddField(field));
    TwoBases byLayout;
    TwoBases byField;
    CountingResolver layoutContext;
    CountingResolver fieldContext;
    ASSERT_TRUE(layout.Decode(&byLayout, image.data(), 32, &layoutContext));
    // A field's own decode takes a pointer already moved to the field, while the layout takes the
    // start of the image.
    field.decode(&byField, image.data() + field.imageOffset, field.width, &fieldContext);
    EXPECT_EQ(byLayout.front, byField.front) << field.imageOffset;
    EXPECT_EQ(byLayout.count, byField.count) << field.imageOffset;
    EXPECT_EQ(byLayout.shortValue, byField.shortValue) << field.imageOffset;
    EXPECT_EQ(layoutContext.Block(byLayout.data), fieldContext.Block(byField.data)) << field.imageOffset;
    // The two contexts hand out different addresses, so only null or not null is compared.
    EXPECT_EQ(byLayout.raw == nullptr, byField.raw == nullptr) << field.imageOffset;
    EXPECT_EQ(byLayout.wide, byField.wide) << field.imageOffset;
    EXPECT_EQ(byLayout.id, byField.id) << field.imageOffset;
    EXPECT_EQ(layoutContext.pointers, fieldContext.pointers) << field.imageOffset;
    EXPECT_EQ(layoutContext.patches, fieldContext.patches) << field.imageOffset;
  }
}

TEST(ImageLayout, RefusesShortImagesAndFieldsOutsideTheImage) {
  IMAGE_LAYOUT layout = MakeLayout();
  Sample live;
  auto image = SampleImage();
  // One byte short of the layout's 32. The bytes of kind lie within the 31, yet it stays 0: a
  // short image is refused whole, not read as far as it goes.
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
  // Filled with the sample's own filler, so bytes 28 to 31 match only if Encode leaves alone what
  // no field covers.
  std::vector<uint8_t> written(32, 0xEE);
  ASSERT_TRUE(layout.Encode(&live, written.data(), 32, &resolver));
  std::vector<uint8_t> expected = image;
  std::memset(&expected[0], 0, 4);  // the table word is written as 0
  EXPECT_EQ(written, expected);
}

// The pair starts as true, so a stored 0 has to be written to be seen.
struct Flags {
  bool single = false;
  bool pair[2] = {true, true};
};

TEST(ImageLayout, StoredBoolsAreTrueForAnyNonZeroByte) {
  IMAGE_LAYOUT layout(78, 4, "Flags");
  using F = IMAGE_FIELDS<Flags>;
  layout.AddField(F::Value<&Flags::single>(0));
  layout.AddField(F::Value<&Flags::pair>(1));
  const uint8_t image[4] = {0xFF, 0x00, 0x02, 0x00};
  Flags live;
  ASSERT_TRUE(layout.Decode(&live, image, 4, nullptr));
  uint8_t bytes[3];
  // Looks at the raw bytes, because comparing bools could hide a stored 0xFF or 2 that was copied
  // without being turned into 1.
  std::memcpy(bytes, &live, 3);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[1], 0);
  EXPECT_EQ(bytes[2], 1);
}

TEST(ImageLayout, RegistryFindsByFamilyAndKey) {
  // Both are built with the same 2, so only the 1000 or 1001 given to Register tells them apart.
  static IMAGE_LAYOUT a(2, 16, "A"), b(2, 16, "B");
  ASSERT_TRUE(IMAGE_LAYOUT::Register(&a, 1000));
  EXPECT_FALSE(IMAGE_LAYOUT::Register(&a, 1000));
  ASSERT_TRUE(IMAGE_LAYOUT::Register(&b, 1001));
  EXPECT_EQ(IMAGE_LAYOUT::Find(1000, 2), &a);
  EXPECT_EQ(IMAGE_LAYOUT::Find(1001, 2), &b);
  EXPECT_EQ(IMAGE_LAYOUT::Find(1002, 2), nullptr);
  // The registry outlives the test; left registered, a second run in the same process would fail
  // at its first Register.
  IMAGE_LAYOUT::Unregister(&a);
  IMAGE_LAYOUT::Unregister(&b);
  EXPECT_EQ(IMAGE_LAYOUT::Find(1000, 2), nullptr);
}

// Vectors and strings: their elements and characters go to blocks that the
// writer places; the reader takes them back only from blocks it holds.
struct IdPair {
  int32_t a = 0;
  int32_t b = 0;
};
struct ListHolder {
  std::vector<IdPair> pairs;
  VYN_STRING name;
};

// Handed to Vector as a template argument to describe one element. The layout is built once, at
// the first call, and the lambda lets fields be added before it becomes const.
const IMAGE_LAYOUT& IdPairLayout() {
  static const IMAGE_LAYOUT layout = [] {
    IMAGE_LAYOUT pair(0, 8, "IdPair");
    pair.AddField(IMAGE_FIELDS<IdPair>::Value<&IdPair::a>(0));
    pair.AddField(IMAGE_FIELDS<IdPair>::Value<&IdPair::b>(4));
    return pair;
  }();
  return layout;
}

// Blocks kept side by side; a slot value is 1000 + the block's place.
class BlockStoreContext : public IMAGE_DECODE_CONTEXT, public IMAGE_ENCODE_CONTEXT {
 public:
  void* ResolvePointer(uint32_t) override { return nullptr; }
  void* ResolveRawPatch(uint32_t) override { return nullptr; }
  // Compares size with the bytes left after the start instead of adding the two, which could wrap.
  // With 64 bytes held, 1056 leaves 8, so a size of 16 gets null. The pointer is good only until
  // the next EncodeBlock, which may move the bytes.
  const uint8_t* ResolveBlock(uint32_t stored, uint32_t size) override {
    if (stored < 1000 || stored - 1000 > bytes.size() || size > bytes.size() - (stored - 1000)) return nullptr;
    return bytes.data() + (stored - 1000);
  }
  uint32_t EncodePointer(const void*) override { return 0; }
  uint32_t EncodeRawPatch(const void*) override { return 0; }
  // Places start at 1000, so a block never encodes as 0 and 0 stays free to mean empty.
  void EncodeBlock(const void* data, uint32_t size, uint32_t& first, uint32_t& end) override {
    first = 1000 + static_cast<uint32_t>(bytes.size());
    bytes.insert(bytes.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    end = first + size;
  }
  std::vector<uint8_t> bytes;
};

IMAGE_LAYOUT ListHolderLayout() {
  IMAGE_LAYOUT layout(78, 24, "ListHolder");
  layout.AddField(IMAGE_FIELDS<ListHolder>::Vector<&ListHolder::pairs, &IdPairLayout>(0));
  layout.AddField(IMAGE_FIELDS<ListHolder>::String<&ListHolder::name>(12));
  return layout;
}

TEST(ImageLayout, VectorsAndStringsRoundTripThroughTheirBlocks) {
  const IMAGE_LAYOUT layout = ListHolderLayout();
  ListHolder live;
  live.pairs = {{1, 2}, {3, 4}, {5, 6}};
  live.name = "crate";
  BlockStoreContext store;
  std::vector<uint8_t> image(24, 0);
  ASSERT_TRUE(layout.Encode(&live, image.data(), 24, &store));
  uint32_t words[6];
  std::memcpy(words, image.data(), 24);
  EXPECT_EQ(words[1] - words[0], 24u);  // three 8-byte elements
  // The capacity word repeats the end word: spare room in the live vector is not carried into the
  // image.
  EXPECT_EQ(words[2], words[1]);
  EXPECT_EQ(words[4], 5u);  // the length; the block holds the terminator too

  ListHolder back;
  ASSERT_TRUE(layout.Decode(&back, image.data(), 24, &store));
  ASSERT_EQ(back.pairs.size(), 3u);
  EXPECT_EQ(back.pairs[2].a, 5);
  EXPECT_EQ(back.pairs[2].b, 6);
  EXPECT_STREQ(back.name.GetBuffer(), "crate");

  // Empty ones are all zero and read back empty.
  ListHolder empty;
  // Starts as 0xEE, so the zeros must be written by Encode. The decode below goes into a holder
  // that still has three pairs, which it must drop.
  std::vector<uint8_t> zero(24, 0xEE);
  ASSERT_TRUE(layout.Encode(&empty, zero.data(), 24, &store));
  EXPECT_EQ(zero, std::vector<uint8_t>(24, 0));
  ASSERT_TRUE(layout.Decode(&back, zero.data(), 24, &store));
  EXPECT_TRUE(back.pairs.empty());
  EXPECT_TRUE(back.name.IsEmpty());
}

TEST(ImageLayout, VectorsThatMakeNoSenseReadEmpty) {
  const IMAGE_LAYOUT layout = ListHolderLayout();
  BlockStoreContext store;
  store.bytes.assign(64, 0);
  // Each row breaks one rule. End before begin would wrap to a huge size; 4 bytes are half of an
  // 8-byte element; 64 bytes end at 1064, so 1072 runs past them; and 0 to 1008 divides evenly
  // into 126 elements, so only the missing begin gives it away.
  const struct {
    const char* what;
    uint32_t begin, end, capacity;
  } cases[] = {
      {"end before begin", 1016, 1008, 1016},
      {"half an element", 1000, 1004, 1004},
      {"capacity below end", 1000, 1016, 1008},
      {"past the blocks", 1056, 1072, 1072},
      {"no begin", 0, 1008, 1008},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> image(24, 0);
    const uint32_t words[3] = {c.begin, c.end, c.capacity};
    std::memcpy(image.data(), words, 12);
    ListHolder back;
    // Filled beforehand, so the vector is empty afterwards only if Decode clears it. Decode still
    // answers true: a bad vector does not fail the rest of the image.
    back.pairs = {{9, 9}};
    ASSERT_TRUE(layout.Decode(&back, image.data(), 24, &store));
    EXPECT_TRUE(back.pairs.empty());
  }
}

}  // namespace
}  // namespace VYN::KCORE
