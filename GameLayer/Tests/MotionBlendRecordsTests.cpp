// The small records of motion kits and clothes presets: a new transition
// record and window removal; the cylinder's radius, height and axis and the
// wind's direction and range as their setters keep them; new records'
// values; the cylinder and wind stored images.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "GameLayer/Sources/Motion/ClothesPresetRecords.h"
#include "GameLayer/Sources/Motion/MotionBlend.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"

namespace VYN::TEST {
namespace {

using SINT::CpsCylinder;
using SINT::CpsWind;

// Ordering comparisons with NaN are false, so a setter's answer to it depends on which way round
// its check is written. The tables below pin that answer down.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Puts the three components in a vector so that one EXPECT_EQ compares them exactly and prints
// them all on a failure.
std::vector<float> Xyz(const VECTOR& v) { return {v.x, v.y, v.z}; }

TEST(MotionBlendRecordsTest, ANewTransitionAndRemovingTheFirstOfThreeWindows) {
  SINT::MOTION_BLENDER_INFO info;
  EXPECT_EQ(info.GetSourceIndex(), -1);
  EXPECT_EQ(info.GetTargetIndex(), -1);
  EXPECT_EQ(info.GetWindowCount(), 0);
  // On an empty record index 0 is already out of range, and the answer is null.
  EXPECT_EQ(info.GetWindow(0), nullptr);

  std::vector<SINT::MOTION_BLEND_WINDOW*> windows;
  for (int32_t i = 0; i < 3; ++i) {
    auto window = std::make_unique<SINT::MOTION_BLEND_WINDOW>();
    // The raw address is taken before the move, which leaves the unique_ptr empty. It serves only
    // to tell the windows apart later.
    windows.push_back(window.get());
    info.AddWindow(std::move(window));
    // Set after AddWindow, since index i exists only once the window is in. The starts become 0,
    // 10 and 20.
    info.SetSourceStart(i, 10.0f * static_cast<float>(i));
  }
  // The later windows move down by one and take their starts with them: the window with 10 is now
  // at index 0, the one with 20 at index 1. windows[0] is not used after this.
  info.RemoveWindow(0);
  ASSERT_EQ(info.GetWindowCount(), 2);
  EXPECT_EQ(info.GetWindow(0), windows[1]);
  EXPECT_EQ(info.GetWindow(1), windows[2]);
  EXPECT_EQ(info.GetSourceStart(0), 10.0f);
  EXPECT_EQ(info.GetSourceStart(1), 20.0f);
}

TEST(MotionBlendRecordsTest, NewClothesRecords) {
  const CpsCylinder cylinder;
  // A new axis is a unit vector rather than zero, so the unit length kept by the setter holds from
  // construction on.
  EXPECT_EQ(Xyz(cylinder.GetAxis()), (std::vector<float>{1, 0, 0}));
  EXPECT_EQ(Xyz(cylinder.GetBasePoint()), (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(cylinder.GetRadius(), 0.0f);
  EXPECT_EQ(cylinder.GetHeight(), 0.0f);
  const CpsWind wind;
  EXPECT_EQ(Xyz(wind.GetDirection()), (std::vector<float>{1, 0, 0}));
  EXPECT_EQ(wind.GetMinimum(), 0.0f);
  EXPECT_EQ(wind.GetMaximum(), 0.0f);
}

TEST(MotionBlendRecordsTest, RadiusAndHeightAreNeverNegative) {
  struct CASE {
    float given;
    float stored;
  };
  // Negative values, minus infinity and NaN become 0. The 1e-30 case shows that there is no lower
  // threshold: a tiny positive value is kept as it is.
  const CASE cases[] = {{-3.0f, 0.0f}, {0.0f, 0.0f}, {2.5f, 2.5f}, {kNaN, 0.0f}, {-kInf, 0.0f}, {1e-30f, 1e-30f}};
  for (const CASE& c : cases) {
    CpsCylinder cylinder;
    // The fields hold 7 first, so an expected 0 proves that the setter wrote 0 and did not just
    // leave the old value.
    cylinder.SetRadius(7.0f);
    cylinder.SetHeight(7.0f);
    cylinder.SetRadius(c.given);
    cylinder.SetHeight(c.given);
    EXPECT_EQ(cylinder.GetRadius(), c.stored) << c.given;
    EXPECT_EQ(cylinder.GetHeight(), c.stored) << c.given;
  }
}

TEST(MotionBlendRecordsTest, AxisAndDirectionAreUnitLengthOrUnchanged) {
  struct CASE {
    VECTOR given;
    std::vector<float> stored;  // from a field that held (0, 1, 0)
  };
  // The null check is by component, not by length: (0.01, 0.01, -0.01) is about 0.017 long and
  // still counts as null, while -0.02 in x alone is enough to be taken and becomes -1. (0, 3, 4)
  // has length 5 and is stored as (0, 0.6, 0.8). A vector with NaN or infinity leaves the field
  // alone.
  const CASE cases[] = {
      {{0.005f, -0.005f, 0.0f}, {0, 1, 0}},
      {{0.01f, 0.01f, -0.01f}, {0, 1, 0}},  // null within 0.01, bounds included
      {{0.0f, 3.0f, 4.0f}, {0, 0.6f, 0.8f}},
      {{-0.02f, 0.0f, 0.0f}, {-1, 0, 0}},
      {{kNaN, 1.0f, 0.0f}, {0, 1, 0}},
      {{kInf, 0.0f, 0.0f}, {0, 1, 0}},
  };
  for (const CASE& c : cases) {
    CpsCylinder cylinder;
    // A known unit vector goes in first, so that a refused one shows up as (0, 1, 0) and not as
    // the (1, 0, 0) of a new record.
    cylinder.SetAxis({0.0f, 1.0f, 0.0f});
    cylinder.SetAxis(c.given);
    CpsWind wind;
    wind.SetDirection({0.0f, 1.0f, 0.0f});
    wind.SetDirection(c.given);
    // Axis and direction follow the same rule, so one table serves both.
    for (const VECTOR* field : {&cylinder.GetAxis(), &wind.GetDirection()}) {
      const std::vector<float> got = Xyz(*field);
      for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], c.stored[i], 1e-6f) << c.given.x << " " << i;
    }
  }
}

TEST(MotionBlendRecordsTest, WindRanges) {
  struct CASE {
    float a, b;
    float minimum, maximum;
  };
  // The maximum wins: it is raised to at least 0, then the minimum is held between 0 and it. So
  // (5, 2) gives 2 and 2, and (1, -4) gives 0 and 0. A NaN maximum counts as 0, but a NaN minimum
  // ends at the maximum, as (NaN, 3) gives 3 and 3.
  const CASE cases[] = {
      {5, 2, 2, 2}, {-1, 4, 0, 4}, {1, -4, 0, 0}, {1, 4, 1, 4}, {4, 4, 4, 4}, {kNaN, 3, 3, 3}, {1, kNaN, 0, 0},
  };
  for (const CASE& c : cases) {
    CpsWind wind;
    wind.SetRange(c.a, c.b);
    EXPECT_EQ(wind.GetMinimum(), c.minimum) << c.a << " " << c.b;
    EXPECT_EQ(wind.GetMaximum(), c.maximum) << c.a << " " << c.b;
  }
}

TEST(MotionBlendRecordsTest, StoredImagesRoundTrip) {
  CpsCylinder cylinder;
  // Given with length 2, so the image must show the normalised axis (0, 0, 1).
  cylinder.SetAxis({0.0f, 0.0f, 2.0f});
  cylinder.SetBasePoint(POINT3D(1.0f, 2.0f, 3.0f));
  cylinder.SetRadius(0.5f);
  cylinder.SetHeight(1.75f);
  const KCORE::IMAGE_LAYOUT& cylinderLayout = CpsCylinder::GetImageLayout();
  // 48 bytes are twelve floats: axis and a zero, base point and a zero, radius, height and two
  // zeros.
  ASSERT_EQ(cylinderLayout.GetImageSize(), 48u);
  std::vector<uint8_t> image(48, 0);
  ASSERT_TRUE(cylinderLayout.Encode(&cylinder, image.data(), 48, nullptr));
  float words[12];
  std::memcpy(words, image.data(), sizeof(words));
  EXPECT_EQ(std::vector<float>(words, words + 12),
            (std::vector<float>{0, 0, 1, 0, 1, 2, 3, 0, 0.5f, 1.75f, 0, 0}));
  CpsCylinder decoded;
  ASSERT_TRUE(cylinderLayout.Decode(&decoded, image.data(), 48, nullptr));
  EXPECT_EQ(Xyz(decoded.GetAxis()), (std::vector<float>{0, 0, 1}));
  EXPECT_EQ(Xyz(decoded.GetBasePoint()), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(decoded.GetRadius(), 0.5f);
  EXPECT_EQ(decoded.GetHeight(), 1.75f);
  // One byte less than the image size is refused.
  EXPECT_FALSE(cylinderLayout.Decode(&decoded, image.data(), 47, nullptr));

  CpsWind wind;
  wind.SetDirection({0.0f, -3.0f, 0.0f});
  wind.SetRange(0.25f, 2.0f);
  const KCORE::IMAGE_LAYOUT& windLayout = CpsWind::GetImageLayout();
  ASSERT_EQ(windLayout.GetImageSize(), 32u);
  std::vector<uint8_t> windImage(32, 0);
  ASSERT_TRUE(windLayout.Encode(&wind, windImage.data(), 32, nullptr));
  // Only the first eight floats are overwritten; the last four still hold the cylinder's, so the
  // comparison stops at eight.
  std::memcpy(words, windImage.data(), 32);
  EXPECT_EQ(std::vector<float>(words, words + 8), (std::vector<float>{0, -1, 0, 0, 0.25f, 2, 0, 0}));
  CpsWind windDecoded;
  ASSERT_TRUE(windLayout.Decode(&windDecoded, windImage.data(), 32, nullptr));
  EXPECT_EQ(Xyz(windDecoded.GetDirection()), (std::vector<float>{0, -1, 0}));
  EXPECT_EQ(windDecoded.GetMinimum(), 0.25f);
  EXPECT_EQ(windDecoded.GetMaximum(), 2.0f);
}

}  // namespace
}  // namespace VYN::TEST
