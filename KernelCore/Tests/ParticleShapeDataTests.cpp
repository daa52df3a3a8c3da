/*
 * Checks values that change over a particle's life: the generic key track, and the size, colour
 * and corner animations of particle shapes. A shape is given the remaining life, turns it into an
 * age from 0 to 1 using its life span, and looks up its keys at that age. The tests therefore set
 * the life span first, then the number of keys, which also spaces their times, and only then the
 * key values or times.
 */
#include <gtest/gtest.h>

#include "KernelCore/Sources/Display/ParticleShapeSpriteData.h"

using namespace VYN;
using namespace VYN::KCORE;

TEST(KeyTrack, ResizeKeepsValuesAndRespacesTimes) {
  KEY_TRACK<POINT2D> track;
  ASSERT_TRUE(track.Resize(3));
  for (int32_t i = 0; i < 3; ++i) track.SetKeyValue(i, POINT2D(float(i + 1), float(i + 1)));
  // Values stay with their index and new keys are zero, but all times are spread evenly again. Key
  // 1 moves from 0.5 to 0.25, so times set by hand do not survive a resize.
  ASSERT_TRUE(track.Resize(5));
  const float times[5] = {0, 0.25f, 0.5f, 0.75f, 1};
  const float xs[5] = {1, 2, 3, 0, 0};
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(track.GetKeyTime(i), times[i]) << i;
    EXPECT_EQ(track.GetKeyValue(i).x, xs[i]) << i;
  }
  // Key times never fall below the one before them, so the keys stay in order for the segment
  // search.
  track.SetKeyTime(2, 0.1f);  // below key 1: key 1's time
  EXPECT_EQ(track.GetKeyTime(2), 0.25f);
  EXPECT_FALSE(track.Resize(-1));
  EXPECT_EQ(track.GetKeyCount(), 5);
  // Unknown keys read as zero and are not written.
  track.SetKeyValue(5, POINT2D(9, 9));
  track.SetKeyTime(-1, 3);
  EXPECT_EQ(track.GetKeyValue(5).x, 0.0f);
  EXPECT_EQ(track.GetKeyTime(9), 0.0f);

  KEY_TRACK<VECTOR> one;
  // With one key there is no interval to divide the range by, so its time is simply 0.
  one.Resize(1);
  EXPECT_EQ(one.GetKeyTime(0), 0.0f);
}

TEST(KeyTrack, StepLinearAndUnknownModes) {
  KEY_TRACK<VECTOR> track;
  track.Resize(3);  // times 0, 0.5, 1
  track.SetKeyValue(0, VECTOR(0, 0, 0));
  track.SetKeyValue(1, VECTOR(2, 4, 6));
  track.SetKeyValue(2, VECTOR(4, 4, 4));
  // Linear mode goes on below the first key: t = -1 is -2 segments of length 0.5, giving 0 - 2 x 2
  // = -4. A time equal to a key still belongs to the segment before it, so a step at 0.5 gives key
  // 0 and at 1 gives key 1. An unknown mode writes nothing within the range, but past the end the
  // last value is written whatever the mode.
  struct CASE {
    float t;
    int32_t mode;
    float x;
  } cases[] = {{0.25f, KEY_TRACK_LINEAR, 1}, {0.75f, KEY_TRACK_LINEAR, 3}, {-1, KEY_TRACK_LINEAR, -4},
               {2, KEY_TRACK_LINEAR, 4},     {0.25f, KEY_TRACK_STEP, 0},     {0.5f, KEY_TRACK_STEP, 0},
               {0.6f, KEY_TRACK_STEP, 2},    {1, KEY_TRACK_STEP, 2},         {0.25f, 7, -9},
               {1, 7, -9},                   {1.5f, 7, 4},                   {1.5f, -1, 4}};  // past the last key: its value
  for (const CASE& c : cases) {
    // The -9 shows whether Evaluate wrote at all.
    VECTOR out(-9, -9, -9);
    track.Evaluate(c.t, c.mode, out);
    EXPECT_FLOAT_EQ(out.x, c.x) << c.t << " mode " << c.mode;
  }
  EXPECT_EQ(track.FindSegment(0.75f), 1);
  // Past the end the answer is the index of the last key, which has no segment after it.
  EXPECT_EQ(track.FindSegment(5), 2);
  KEY_TRACK<VECTOR> empty;
  VECTOR untouched(7, 7, 7);
  // An empty track leaves the output alone, so the caller must give it a sensible value
  // beforehand.
  empty.Evaluate(0.5f, KEY_TRACK_LINEAR, untouched);
  EXPECT_EQ(untouched.x, 7.0f);
}

TEST(ParticleShapeData, DefaultsAgeAndSize) {
  PARTICLE_SHAPE_DATA shape;
  EXPECT_EQ(shape.GetShapeKind(), PARTICLE_SHAPE_PLAIN);
  EXPECT_TRUE(shape.HasLifeSpan());
  EXPECT_EQ(shape.GetMass(), 1.0f);
  EXPECT_EQ(shape.GetMomentOfInertia(), 1.0f);
  EXPECT_FALSE(shape.UsesPointSprites());
  EXPECT_FALSE(shape.IsSizeAnimated());
  VECTOR size(0, 0, 0);
  shape.EvaluateSize(3, size);
  EXPECT_EQ(size.x, 1.0f);

  // Life span 0: age 0, no division by zero.
  EXPECT_EQ(shape.GetAge(5), 0.0f);
  shape.SetLifeSpan(4);
  // The age is 1 - remaining / 4, held between 0 and 1: 8 would give -1 and becomes 0, -3 would
  // give 1.75 and becomes 1.
  struct CASE {
    float remaining, age;
  } cases[] = {{4, 0}, {8, 0}, {2, 0.5f}, {0, 1}, {-3, 1}};
  for (const CASE& c : cases) EXPECT_EQ(shape.GetAge(c.remaining), c.age) << c.remaining;

  shape.SetSizeKeyCount(2);
  shape.GetSizeTrack().SetKeyValue(0, VECTOR(1, 1, 1));
  shape.GetSizeTrack().SetKeyValue(1, VECTOR(3, 5, 1));
  EXPECT_TRUE(shape.IsSizeAnimated());
  // Remaining 2 of 4 is age 0.5, halfway from 1 to 3 and from 1 to 5.
  shape.EvaluateSize(2, size);
  EXPECT_FLOAT_EQ(size.x, 2.0f);
  EXPECT_FLOAT_EQ(size.y, 3.0f);
  shape.SetSizeKeyCount(0);
  // Counts below one are ignored, so a size track keeps at least one key to read from.
  shape.SetSizeKeyCount(-2);
  EXPECT_EQ(shape.GetSizeTrack().GetKeyCount(), 2);
}

TEST(ParticleShapeSpriteData, DefaultsTracksAndColours) {
  PARTICLE_SHAPE_SPRITE_DATA sprite;
  EXPECT_EQ(sprite.GetShapeKind(), PARTICLE_SHAPE_SPRITE);
  POINT2D corners[4];
  sprite.EvaluateCorners(0, corners);
  // The corners run left to right, then top to bottom.
  const float expected[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(corners[c].x, expected[c][0]) << c;
    EXPECT_EQ(corners[c].y, expected[c][1]) << c;
  }
  EXPECT_EQ(sprite.GetTrackCount(), 1);
  EXPECT_EQ(sprite.GetKeyValue(0, 0).value, 0x00FFFFFFu);
  EXPECT_FALSE(sprite.IsAnimated());
  EXPECT_FALSE(sprite.IsOriented());
  EXPECT_EQ(sprite.GetDefaultUp().z, 1.0f);

  // Opaque white to opaque black: 127 per channel at age 0.5.
  sprite.SetLifeSpan(2);
  sprite.SetKeyCount(0, 2);
  sprite.SetKeyValue(0, 0, COLOR(0xFFFFFFFFu));
  sprite.SetKeyValue(0, 1, COLOR(0xFF000000u));
  EXPECT_TRUE(sprite.IsColourAnimated());
  COLOR c(0u);
  sprite.EvaluateColour(0, 1, c);
  // Half of 255 is 127.5 and is cut to 127, or 0x7F. Alpha is 255 in both keys and stays.
  EXPECT_EQ(c.value, 0xFF7F7F7Fu);
  sprite.SetKeyTime(0, 0, 0.5f);  // before the first key: its colour
  sprite.SetKeyTime(0, 1, 0.5f);
  // Remaining 1.5 of 2 is age 0.25, before both keys. Colours hold the first key here instead of
  // running on below it as the linear key track does.
  sprite.EvaluateColour(0, 1.5f, c);
  EXPECT_EQ(c.value, 0xFFFFFFFFu);

  // Unknown tracks: nothing read, nothing written.
  COLOR untouched(0x12345678u);
  sprite.EvaluateColour(3, 1, untouched);
  sprite.EvaluateColour(-1, 1, untouched);
  EXPECT_EQ(untouched.value, 0x12345678u);
  sprite.SetKeyValue(4, 0, COLOR(1u));
  EXPECT_EQ(sprite.GetKeyCount(4), 0);
  EXPECT_EQ(sprite.GetKeyTime(4, 0), 0.0f);

  sprite.AddTracks(2);
  sprite.SetKeyValue(2, 0, COLOR(0x01020304u));
  // Later tracks move down by one, so track 2 is now read as track 1. Removing the unknown track 9
  // changes nothing.
  sprite.RemoveTrack(1);
  sprite.RemoveTrack(9);
  EXPECT_EQ(sprite.GetTrackCount(), 2);
  EXPECT_EQ(sprite.GetKeyValue(1, 0).value, 0x01020304u);
}

TEST(ParticleShapeSpriteData, CornersStepLikeAFlipBook) {
  PARTICLE_SHAPE_SPRITE_DATA sprite;
  sprite.SetLifeSpan(1);
  sprite.SetCornerKeyCount(3);  // times 0, 0.5, 1
  for (int32_t key = 0; key < 3; ++key) {
    const float u = float(key) / 3;
    // Four u, v pairs in corner order, for a frame a quarter wide that moves by a third with each
    // key.
    const float uv[8] = {u, 0, u + 0.25f, 0, u, 1, u + 0.25f, 1};
    sprite.SetCornerKey(key, uv);
  }
  EXPECT_TRUE(sprite.AreCornersAnimated());
  EXPECT_TRUE(sprite.IsAnimated());
  struct CASE {
    float age;
    int32_t key;
  } cases[] = {{0, 0}, {0.25f, 0}, {0.5f, 0}, {0.6f, 1}, {1, 1}};
  for (const CASE& c : cases) {
    POINT2D topLeft(-1, -1), bottomRight(-1, -1);
    // With a life span of 1, the remaining life is 1 - age. At age 1 the frame is still that of
    // key 1, as a key's own time belongs to the step before it.
    sprite.EvaluateCorners(1 - c.age, topLeft, bottomRight);
    EXPECT_FLOAT_EQ(topLeft.x, float(c.key) / 3) << c.age;
    EXPECT_FLOAT_EQ(bottomRight.x, float(c.key) / 3 + 0.25f) << c.age;
    EXPECT_EQ(bottomRight.y, 1.0f);
  }
}
