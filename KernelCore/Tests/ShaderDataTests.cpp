// The old shader's list of extra textures with their colours, and the
// assignment of pseudo-dynamic lighting data.
#include <gtest/gtest.h>

#include <cstring>

#include "KernelCore/Sources/Display/OldShader.h"
#include "KernelCore/Sources/Display/VerticesPseudoDynamicLitAbc.h"

namespace VYN::KCORE {
namespace {

TEST(OldShader, ExtraTexturesStayParallelToTheirColours) {
  OLD_SHADER shader;
  EXPECT_EQ(shader.GetExtraTextureCount(), 0);
  EXPECT_EQ(shader.GetMaterialColors().diffuse.r, 1.0f);  // default material colours
  shader.ClearExtraTextures();
  EXPECT_EQ(shader.GetExtraTextureCount(), 0);
  // Made-up addresses: the list has to store and return these pointers without reading through
  // them, or the test would crash.
  auto* a = reinterpret_cast<TEXTURE_ABC*>(0x1000);
  auto* b = reinterpret_cast<TEXTURE_ABC*>(0x2000);
  // The second round clears a filled list. If either the textures or the colours survived the
  // clear, the count or the pairs at each index would be wrong.
  for (int round = 0; round < 2; ++round) {
    shader.ClearExtraTextures();
    shader.AddExtraTexture(COLOR(0xFFFFFFFFu), a);
    shader.AddExtraTexture(COLOR(0x80FF0000u), a);  // the same texture twice
    shader.AddExtraTexture(COLOR(0x00000000u), nullptr);
    shader.AddExtraTexture(COLOR(0x12345678u), b);
    ASSERT_EQ(shader.GetExtraTextureCount(), 4);
    EXPECT_EQ(shader.GetExtraTexture(0), a);
    EXPECT_EQ(shader.GetExtraTexture(1), a);
    EXPECT_EQ(shader.GetExtraColour(1).value, 0x80FF0000u);
    EXPECT_EQ(shader.GetExtraTexture(2), nullptr);
    EXPECT_EQ(shader.GetExtraTexture(3), b);
    EXPECT_EQ(shader.GetExtraColour(3).value, 0x12345678u);
  }
  // The valid indexes are 0 to 3, and one past the end answers null.
  EXPECT_EQ(shader.GetExtraTexture(4), nullptr);
}

TEST(PseudoDynamicLighting, AssignmentCopiesTheBytesIntoANewArray) {
  const uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  VERTICES_PSEUDO_DYNAMIC_LIT_ABC source;
  source.SetBytes(ten, 10);
  VERTICES_PSEUDO_DYNAMIC_LIT_ABC target;
  const uint8_t three[3] = {7, 7, 7};
  target.SetBytes(three, 3);
  // The target already holds three bytes, so the assignment must replace an array of a different
  // size.
  target = source;
  ASSERT_EQ(target.GetByteCount(), 10u);
  EXPECT_NE(target.GetBytes(), source.GetBytes());
  EXPECT_EQ(std::memcmp(target.GetBytes(), ten, 10), 0);
  // Changing the source afterwards shows that the two arrays are separate. This 99 is also what
  // the copy at the end is expected to hold.
  source.GetBytes()[0] = 99;
  EXPECT_EQ(target.GetBytes()[0], 1);

  uint8_t* before = target.GetBytes();
  VERTICES_PSEUDO_DYNAMIC_LIT_ABC& self = target;
  // Assignment gives the old array back before it copies, so without a check for itself it would
  // read bytes it had just freed.
  target = self;  // itself: the same array and bytes
  EXPECT_EQ(target.GetBytes(), before);
  EXPECT_EQ(target.GetBytes()[9], 10);

  const VERTICES_PSEUDO_DYNAMIC_LIT_ABC empty;
  target = empty;
  EXPECT_EQ(target.GetByteCount(), 0u);
  EXPECT_NE(target.GetBytes(), nullptr);  // a new, empty array
  target = source;                        // the empty array is given back first
  EXPECT_EQ(target.GetByteCount(), 10u);

  // Copy construction starts with no array to give back, and must copy the source's present bytes.
  const VERTICES_PSEUDO_DYNAMIC_LIT_ABC copy(source);
  EXPECT_EQ(copy.GetByteCount(), 10u);
  EXPECT_EQ(copy.GetBytes()[0], 99);
}

}  // namespace
}  // namespace VYN::KCORE
