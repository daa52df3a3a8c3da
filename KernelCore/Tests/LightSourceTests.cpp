/*
 * Checks a light's starting values, the corrections its setters make to bad input, and the
 * intensity it gives at a point. Each case starts from a new light and reads back through the
 * getters, because what is stored can differ from what was passed. The cone angles depend on the
 * order of calls, since each setter is held against the other angle already stored.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "KernelCore/Sources/Display/LightSource.h"

namespace VYN::KCORE {
namespace {

TEST(LightSource, NewLightHasTheDocumentedDefaults) {
  LIGHT_SOURCE light;
  EXPECT_EQ(light.GetType(), LIGHT_SOURCE::POINT);
  EXPECT_FLOAT_EQ(light.GetInnerAngle(), 0.78539807f);
  EXPECT_FLOAT_EQ(light.GetOuterAngle(), 1.5707961f);
  EXPECT_FLOAT_EQ(light.GetRange(), 10000.0f);
  EXPECT_FLOAT_EQ(light.GetFalloff(), 1.0f);
  EXPECT_FLOAT_EQ(light.GetDirection().z, -1.0f);
  float c, l, q;
  light.GetAttenuation(c, l, q);
  EXPECT_EQ(c, 1.0f);
  EXPECT_EQ(l, 0.0f);
  EXPECT_EQ(q, 0.0f);
  EXPECT_FALSE(light.IsOff());
}

TEST(LightSource, AttenuationIsNeverAllZero) {
  struct CASE {
    float in[3];
    float out[3];
  };
  // Only the all-zero triple is changed, to a constant term of 1. That keeps the divisor used for
  // the intensity from being zero at every distance; a single non-zero term is enough for the
  // values to be kept as given.
  const CASE cases[] = {
      {{0, 0, 0}, {1, 0, 0}},
      {{0, 0.5f, 0}, {0, 0.5f, 0}},
      {{0, 0, 2}, {0, 0, 2}},
      {{3, 1, 0.25f}, {3, 1, 0.25f}},
  };
  for (const CASE& c : cases) {
    LIGHT_SOURCE light;
    light.SetAttenuation(c.in[0], c.in[1], c.in[2]);
    float a[3];
    light.GetAttenuation(a[0], a[1], a[2]);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(a[i], c.out[i]) << c.in[0] << " " << c.in[1] << " " << c.in[2];
  }
}

TEST(LightSource, ConeAnglesKeepTheirOrderAndRange) {
  struct CASE {
    const char* name;
    float outerFirst;  // set before the inner angle
    float inner;
    float outerAfter;  // set after (NaN: not set)
    float wantInner;
    float wantOuter;
  };
  const float none = std::numeric_limits<float>::quiet_NaN();
  // In the first row the inner angle 4 comes down to the outer 1. In the second the outer -1 comes
  // up to the inner 0.5, so the setter called last is the one that gives way.
  const CASE cases[] = {
      {"inner above outer", 1.0f, 4.0f, none, 1.0f, 1.0f},
      {"outer below inner", 2.0f, 0.5f, -1.0f, 0.5f, 0.5f},
      {"outer above pi", 10.0f, 0.5f, none, 0.5f, 3.1415927f},
      {"negative inner", 1.0f, -0.5f, none, 0.0f, 1.0f},
      {"nan inner", 1.0f, none, none, 0.0f, 1.0f},
      {"ordinary", 1.2f, 0.3f, 1.4f, 0.3f, 1.4f},
  };
  for (const CASE& c : cases) {
    LIGHT_SOURCE light;
    // The default inner angle is about 0.785. Lowering it to 0 first keeps it from holding up the
    // outer angle set next.
    light.SetInnerAngle(0.0f);
    light.SetOuterAngle(c.outerFirst);
    light.SetInnerAngle(c.inner);
    // NaN here only marks a row without a second call, while a NaN in the inner column is real
    // input and must end up as 0.
    if (!std::isnan(c.outerAfter)) light.SetOuterAngle(c.outerAfter);
    EXPECT_FLOAT_EQ(light.GetInnerAngle(), c.wantInner) << c.name;
    EXPECT_FLOAT_EQ(light.GetOuterAngle(), c.wantOuter) << c.name;
    EXPECT_LE(light.GetInnerAngle(), light.GetOuterAngle()) << c.name;
  }
}

TEST(LightSource, IntensityFallsWithTheAttenuationAndIgnoresTheType) {
  LIGHT_SOURCE light;
  light.SetPosition(VECTOR(1, 2, 3));
  light.SetDiffuse(COLOR_FLOAT(1.0f, 0.25f, 0.75f, 0.5f));
  // At the light itself with (1, 0, 0): the brightest diffuse component.
  EXPECT_FLOAT_EQ(light.GetIntensityAt(VECTOR(1, 2, 3)), 0.75f);
  light.SetAttenuation(1.0f, 0.5f, 0.25f);
  // Distance 2: 0.75 / (1 + 1 + 1).
  EXPECT_FLOAT_EQ(light.GetIntensityAt(VECTOR(1, 4, 3)), 0.25f);
  light.SetType(LIGHT_SOURCE::DIRECTIONAL);
  EXPECT_FLOAT_EQ(light.GetIntensityAt(VECTOR(1, 4, 3)), 0.25f);
}

}  // namespace
}  // namespace VYN::KCORE
