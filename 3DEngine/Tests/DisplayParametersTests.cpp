// Display parameters: assignment keeps header word 0, the counter reset, and
// the far distance with the frustum's far plane.
#include <gtest/gtest.h>

#include <cstring>

#include "3DEngine/Sources/Display/DisplayParameters.h"

namespace VYN::TEST {
namespace {

// Derives the fields from base, so a test can tell which object a value came from: header word i
// holds base + i, the extra word base + 100, and the far distance base itself. With base 500, word
// 7 is 507 and the extra word 600. The three flags are set whatever the base.
DISPLAY_PARAMETERS FilledParameters(uintptr_t base) {
  DISPLAY_PARAMETERS p;
  for (int32_t i = 0; i < DISPLAY_PARAMETERS::HEADER_WORDS; ++i) p.SetWord(i, base + static_cast<uintptr_t>(i));
  p.SetExtra(static_cast<uint32_t>(base) + 100);
  p.SetFlag(0, true);
  p.SetFlag(1, true);
  p.SetFlag(2, true);
  p.GetFrustum() = FRUSTRUM(1.0f, 2.0f, static_cast<float>(base), 1.5f);
  return p;
}

TEST(DisplayParametersTest, AssignKeepsHeaderWordZero) {
  DISPLAY_PARAMETERS source = FilledParameters(500);
  int32_t node = 0;
  source.SetPointer(1, &node);
  DISPLAY_PARAMETERS target = FilledParameters(10);
  target.Assign(source);
  EXPECT_EQ(target.GetWord(0), 10u);
  EXPECT_EQ(target.GetPointer<int32_t>(1), &node);
  for (int32_t i = 2; i < DISPLAY_PARAMETERS::HEADER_WORDS; ++i) EXPECT_EQ(target.GetWord(i), source.GetWord(i));
  EXPECT_EQ(target.GetExtra(), 600u);
  EXPECT_EQ(target.GetFrustum().farDistance, 500.0f);
  // Planes are compared byte by byte, so they must be copied as they stand; values recomputed with
  // other rounding would fail.
  EXPECT_EQ(std::memcmp(target.GetFrustum().planes, source.GetFrustum().planes, sizeof(PLANE) * 6), 0);

  // The copy constructor starts header word 0 at zero.
  DISPLAY_PARAMETERS copy(source);
  EXPECT_EQ(copy.GetWord(0), 0u);
  EXPECT_EQ(copy.GetWord(7), 507u);
  // Self-assignment must also leave word 0 alone.
  target.Assign(target);
  EXPECT_EQ(target.GetWord(0), 10u);
}

TEST(DisplayParametersTest, ResetCountersLeavesTheViewAlone) {
  DISPLAY_PARAMETERS p = FilledParameters(40);
  p.ResetCounters();
  EXPECT_EQ(p.GetWord(0), 40u);
  EXPECT_EQ(p.GetWord(1), 41u);
  // Words 0 and 1 survive the reset, while words 2 and up go to zero. Of the three flags only flag
  // 1 is lowered.
  for (int32_t i = 2; i < DISPLAY_PARAMETERS::HEADER_WORDS; ++i) EXPECT_EQ(p.GetWord(i), 0u);
  EXPECT_TRUE(p.GetFlag(0));
  EXPECT_FALSE(p.GetFlag(1));
  EXPECT_TRUE(p.GetFlag(2));
  EXPECT_EQ(p.GetExtra(), 140u);
  EXPECT_EQ(p.GetFrustum().farDistance, 40.0f);
}

TEST(DisplayParametersTest, FarDistanceMovesOnlyTheFarPlane) {
  DISPLAY_PARAMETERS p = FilledParameters(100);
  const PLANE far = p.GetFrustum().planes[FRUSTRUM::PLANE_FAR];
  const PLANE nearPlane = p.GetFrustum().planes[FRUSTRUM::PLANE_NEAR];
  // The setter returns the distance held before the call. Setting the current 100 again must leave
  // the far plane bit for bit the same.
  EXPECT_EQ(p.SetFarDistance(100.0f), 100.0f);
  EXPECT_EQ(std::memcmp(&p.GetFrustum().planes[FRUSTRUM::PLANE_FAR], &far, sizeof(PLANE)), 0);
  EXPECT_EQ(p.SetFarDistance(30.0f), 100.0f);
  EXPECT_EQ(p.GetFrustum().farDistance, 30.0f);
  // Looking down -z from the origin: the far plane now passes through z = -30.
  EXPECT_NEAR(p.GetFrustum().planes[FRUSTRUM::PLANE_FAR].GetDistance(VECTOR(0, 0, -30)), 0.0f, 1e-4f);
  EXPECT_NE(p.GetFrustum().planes[FRUSTRUM::PLANE_FAR].d, far.d);
  EXPECT_EQ(std::memcmp(&p.GetFrustum().planes[FRUSTRUM::PLANE_NEAR], &nearPlane, sizeof(PLANE)), 0);
  // Returns 30, the value stored by the previous call, not the original 100.
  EXPECT_EQ(p.SetFarDistance(100.0f), 30.0f);
}

}  // namespace
}  // namespace VYN::TEST
