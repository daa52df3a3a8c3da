// The keyframe clip loaded whole: its chunks, its root operations and
// script methods, and the blend-shape table loaded whole.
#include "3DEngine/Sources/Behavior/Datas/BlendShapeAnim/BlendShapePc.h"
#include "3DEngine/Tests/AnimTestSupport.h"
#include "KernelCore/Sources/Math/QuaternionVector.h"

namespace VYN::TEST {
namespace {

using M3D::ANIM_PC;
using M3D::BLEND_SHAPE_PC;

// Googletest builds a new fixture for each test, so every test starts with an unread clip. The
// capture is a member and lasts for the whole test, which lets warnings from the chunk readers be
// counted.
class AnimPcTest : public ::testing::Test {
 protected:
  ANIM_PC clip{ANIM_PC::GetClassDescriptor(), nullptr};
  FAILURE_CAPTURE m_failures;
};

TEST_F(AnimPcTest, ParametersByVersion) {
  EXPECT_STREQ(clip.GetName().GetBuffer(), "Unknown");
  // The first version holds frames, tracks, flag and rate but no name, so the name stays
  // "Unknown". The flag byte is 2 here, which must not count as true.
  ReadChunk(&ANIM_PC::ReadParametersV1, clip, AnimParameters(120, 0, 2, 25.0f).Get());
  EXPECT_EQ(clip.GetNbFrames(), 120u);
  EXPECT_FLOAT_EQ(clip.GetFrameRate(), 25.0f);
  EXPECT_FALSE(clip.GetFlag()) << "only the byte 1 reads as true";
  EXPECT_STREQ(clip.GetName().GetBuffer(), "Unknown");
  // The second version adds the name as a length and that many characters, with no terminating
  // zero.
  ReadChunk(&ANIM_PC::ReadParametersV2, clip, AnimParameters(60, 0, 1).Int(4).Raw({'w', 'a', 'l', 'k'}).Get());
  EXPECT_TRUE(clip.GetFlag());
  EXPECT_STREQ(clip.GetName().GetBuffer(), "walk");
  // Cut short: nothing changes.
  ReadChunk(&ANIM_PC::ReadParametersV1, clip, BYTES().Int(7).Get());
  EXPECT_EQ(clip.GetNbFrames(), 60u);
}

TEST_F(AnimPcTest, TrackCountIsWhatTheChunkHeldAndASecondChunkReplacesTheFirst) {
  TRACK_BODY body;
  body.translations = {{0.0f, VECTOR(1, 0, 0)}};
  // The parameters come first, because the track reader takes the announced number of tracks from
  // them.
  ReadChunk(&ANIM_PC::ReadParametersV1, clip, AnimParameters(10, 3).Get());
  // Three tracks announced, two and a half given.
  BYTES data = body.Bytes();
  data.Raw(body.Bytes().Get());
  std::vector<uint8_t> bytes = data.Get();
  std::vector<uint8_t> third = body.Bytes().Get();
  // Ten bytes of the third body are too few for a track, so the count drops to the two read in
  // full, and a warning tells of the cut.
  bytes.insert(bytes.end(), third.begin(), third.begin() + 10);
  ReadChunk(&ANIM_PC::ReadTracksV1, clip, bytes);
  EXPECT_EQ(clip.GetNbTracks(), 2u);
  EXPECT_NE(clip.GetTrack(1), nullptr);
  EXPECT_EQ(clip.GetTrack(2), nullptr);
  EXPECT_EQ(clip.GetTrack(-1), nullptr);
  EXPECT_GE(m_failures.Warnings(), 1);
  // Again with one track: the first array goes (the sanitizers see a leak
  // otherwise), the count follows.
  ReadChunk(&ANIM_PC::ReadParametersV1, clip, AnimParameters(10, 1).Get());
  ReadChunk(&ANIM_PC::ReadTracksV1, clip, body.Bytes().Get());
  EXPECT_EQ(clip.GetNbTracks(), 1u);
  EXPECT_EQ(clip.GetTrack(1), nullptr);
  // A count far beyond the chunk's bytes allocates only what they can hold.
  ReadChunk(&ANIM_PC::ReadParametersV1, clip, AnimParameters(10, 0xFFFFFFFFu).Get());
  ReadChunk(&ANIM_PC::ReadTracksV1, clip, body.Bytes().Get());
  EXPECT_EQ(clip.GetNbTracks(), 1u);
}

TEST_F(AnimPcTest, RootPoseComposesTheBasePoseWithTheSampledPose) {
  TRACK_BODY body;
  body.baseRotation = AboutY(90.0f);
  body.baseTranslation = VECTOR(10, 0, 0);
  body.rotations = {{0.0f, AboutY(0.0f)}, {10.0f, AboutY(90.0f)}};
  body.translations = {{0.0f, VECTOR(0, 0, 1)}, {10.0f, VECTOR(0, 0, 3)}};
  ReadChunk(&ANIM_PC::ReadParametersV1, clip, AnimParameters(10, 1).Get());
  ReadChunk(&ANIM_PC::ReadTracksV1, clip, body.Bytes().Get());

  QUATERNION_VECTOR pose;
  // For the whole transform a negative time means the base pose alone: 90 degrees and x = 10. The
  // translation query further down treats the same -1 as the end of the clip.
  clip.GetRootTransformAt(pose, -1.0f);
  ExpectQuaternionNear(pose.q, AboutY(90.0f));
  EXPECT_FLOAT_EQ(pose.t.x, 10.0f);
  clip.GetRootTransformAt(pose, 0.0f);
  // Base rotation (90 about Y) turns the first key's (0, 0, 1) into (1, 0, 0).
  EXPECT_NEAR(pose.t.x, 11.0f, 1e-3f);
  EXPECT_NEAR(pose.t.z, 0.0f, 1e-3f);

  VECTOR v;
  // With false the key is returned as stored, without the base pose, so the last key's z = 3 comes
  // back unturned.
  clip.GetRootTranslationAt(v, false, -1.0f);
  EXPECT_NEAR(v.z, 3.0f, 1e-5f) << "a negative time is the end of the clip";
  // Half way between z = 1 and z = 3 is 2. The base rotation turns that into x = 2 and the base
  // translation adds 10, which gives 12.
  clip.GetRootTranslationAt(v, true, 5.0f);
  EXPECT_NEAR(v.x, 12.0f, 1e-3f);

  ANIM_PC empty(ANIM_PC::GetClassDescriptor(), nullptr);
  // The pose still holds the values from above, so zero and w = 1 show that a clip without tracks
  // writes the identity. GetRootBaseTranslation instead leaves its output untouched.
  empty.GetRootTransformAt(pose, 3.0f);
  EXPECT_EQ(pose.t.x, 0.0f);
  EXPECT_EQ(pose.q.w, 1.0f);
  EXPECT_EQ(empty.GetRootHeadingAt(true, 1.0f), 0.0f);
  VECTOR kept(4, 5, 6);
  empty.GetRootBaseTranslation(kept);
  EXPECT_EQ(kept.x, 4.0f);
}

TEST_F(AnimPcTest, ScriptMethodsAnswerFramesTranslationAndAnglesInDegrees) {
  TRACK_BODY body;
  body.rotations = {{0.0f, AboutY(0.0f)}, {10.0f, AboutY(90.0f)}};
  body.translations = {{0.0f, VECTOR(1, 2, 3)}};
  ReadChunk(&ANIM_PC::ReadParametersV1, clip, AnimParameters(10, 1).Get());
  ReadChunk(&ANIM_PC::ReadTracksV1, clip, body.Bytes().Get());
  const std::vector<uint8_t> frameTen = BYTES().Int(10).Byte(1).Get();
  int32_t frames = 0;
  clip.CallMethod(ANIM_PC::METHOD_GET_NB_FRAMES, nullptr, &frames);
  EXPECT_EQ(frames, 10);
  float angle = 0.0f;
  clip.CallMethod(ANIM_PC::METHOD_GET_ROOT_HEADING, frameTen.data(), &angle);
  // Only the size of the heading is checked, not its sign. The tolerance leaves room for rotation
  // keys being stored packed.
  EXPECT_NEAR(std::fabs(angle), 90.0f, 0.05f);
  clip.CallMethod(ANIM_PC::METHOD_GET_ROOT_PITCH, frameTen.data(), &angle);
  EXPECT_NEAR(angle, 0.0f, 0.05f);
  clip.CallMethod(ANIM_PC::METHOD_GET_ROOT_ROLL, frameTen.data(), &angle);
  EXPECT_NEAR(angle, 0.0f, 0.05f);
  float xyz[3] = {};
  clip.CallMethod(ANIM_PC::METHOD_GET_ROOT_TRANSLATION, frameTen.data(), xyz);
  // The single translation key holds beyond its own time, so frame 10 still answers its y of 2.
  EXPECT_FLOAT_EQ(xyz[1], 2.0f);
}

TEST_F(AnimPcTest, RootOperationsLeaveAPlayersCursorAlone) {
  TRACK_BODY body;
  for (int i = 0; i <= 10; ++i) body.translations.push_back({float(i), VECTOR(float(i * i), 0, 0)});
  ReadChunk(&ANIM_PC::ReadParametersV1, clip, AnimParameters(10, 1).Get());
  ReadChunk(&ANIM_PC::ReadTracksV1, clip, body.Bytes().Get());
  TRACK_CURSOR player;
  TRACK_DATA* root = clip.GetTrack(0);
  root->cursor = &player;
  root->ResetCursor();
  VECTOR v;
  // This puts the player's cursor between keys 7 and 8. The clip's own queries at 1.5 and 2.5 lie
  // in other intervals and would move the cursor if they shared it.
  root->GetTranslationAt(7.5f, v);
  const TRACK_CURSOR before = player;
  clip.GetRootTranslationAt(v, false, 1.5f);
  QUATERNION_VECTOR pose;
  clip.GetRootTransformAt(pose, 2.5f);
  EXPECT_EQ(player.translationNext, before.translationNext);
  EXPECT_EQ(player.translationPrevious, before.translationPrevious);
}

TEST_F(AnimPcTest, ACopyGoingLeavesTheTracksOfTheObjectItWasCopiedFrom) {
  TRACK_BODY body;
  body.translations = {{0.0f, VECTOR(1, 2, 3)}, {4.0f, VECTOR(5, 6, 7)}};
  ReadChunk(&ANIM_PC::ReadParametersV1, clip, AnimParameters(4, 1).Get());
  ReadChunk(&ANIM_PC::ReadTracksV1, clip, body.Bytes().Get());
  {
    // The copy is destroyed at the end of this block. If it freed the shared tracks, the reads
    // after the block would touch freed memory.
    ANIM_PC copy(clip);
    EXPECT_EQ(copy.GetTrack(0), clip.GetTrack(0)) << "a copy shares the tracks";
  }
  ASSERT_NE(clip.GetTrack(0), nullptr);
  VECTOR v;
  clip.GetRootTranslationAt(v, false, 2.0f);
  // Time 2 is half way between the keys at 0 and 4, so y is half way between 2 and 6.
  EXPECT_FLOAT_EQ(v.y, 4.0f);
}

// ---- blend-shape table ----

std::vector<uint8_t> BlendData(int32_t perFrame, const std::vector<float>& weights, float rate = 30.0f) {
  BYTES b;
  b.Int(7).Int(perFrame).Int(int32_t(weights.size()));
  for (float w : weights) b.Float(w);
  return b.Float(rate).Get();
}

TEST(BlendShapePcTest, SamplesRowsWithAndWithoutInterpolation) {
  BLEND_SHAPE_PC table(BLEND_SHAPE_PC::GetClassDescriptor(), nullptr);
  float out[4] = {-1, -1, -1, -1};
  // An empty table answers false and leaves the caller's buffer as it was.
  EXPECT_FALSE(table.GetWeightsAt(0.0f, out, 2, false));
  EXPECT_EQ(out[0], -1.0f);
  // Six weights at two per frame make the rows (0, 1), (10, 20) and (30, 60).
  ReadChunk(&BLEND_SHAPE_PC::ReadChunkV1, table, BlendData(2, {0, 1, 10, 20, 30, 60}, 24.0f));
  EXPECT_EQ(table.GetNbFrames(), 3);
  EXPECT_FLOAT_EQ(table.GetFrameRate(), 24.0f);
  ASSERT_TRUE(table.GetWeightsAt(1.25f, out, 2, false));
  EXPECT_EQ(out[0], 10.0f);
  EXPECT_EQ(out[1], 20.0f);
  ASSERT_TRUE(table.GetWeightsAt(1.25f, out, 2, true));
  // Time 1.25 weighs row 1 by 0.75 and row 2 by 0.25, giving 15 and 30.
  EXPECT_FLOAT_EQ(out[0], 0.75f * 10 + 0.25f * 30);
  EXPECT_FLOAT_EQ(out[1], 0.75f * 20 + 0.25f * 60);
  // The last frame holds.
  ASSERT_TRUE(table.GetWeightsAt(2.5f, out, 2, true));
  EXPECT_FLOAT_EQ(out[0], 30.0f);
  // Outside the table, from frame 3 on or below 0, the call still succeeds but writes zeros over
  // the 5s.
  for (float t : {3.0f, -0.5f}) {
    out[0] = out[1] = 5.0f;
    ASSERT_TRUE(table.GetWeightsAt(t, out, 2, true));
    EXPECT_EQ(out[0], 0.0f) << t;
    EXPECT_EQ(out[1], 0.0f) << t;
  }
  // More asked than held: only the row's width; fewer: only those.
  out[2] = -1.0f;
  table.GetWeightsAt(0.0f, out, 4, false);
  EXPECT_EQ(out[1], 1.0f);
  EXPECT_EQ(out[2], -1.0f);
  out[1] = -1.0f;
  table.GetWeightsAt(1.0f, out, 1, false);
  EXPECT_EQ(out[0], 10.0f);
  EXPECT_EQ(out[1], -1.0f);
}

TEST(BlendShapePcTest, TablesTheChunkCannotHoldAreRefused) {
  FAILURE_CAPTURE capture;
  BLEND_SHAPE_PC table(BLEND_SHAPE_PC::GetClassDescriptor(), nullptr);
  // A good table of two frames goes in first, so the checks after each bad chunk can show that it
  // was kept.
  ReadChunk(&BLEND_SHAPE_PC::ReadChunkV1, table, BlendData(1, {4, 5}));
  const std::vector<uint8_t> bad[] = {
      BlendData(0, {1, 2}),
      BlendData(-3, {1, 2}),
      BYTES().Int(0).Int(2).Int(1000).Float(1).Get(),
      BYTES().Int(0).Int(2).Int(-4).Get(),
      BYTES().Int(0).Int(2).Get(),
  };
  // The rows are a zero and a negative width, 1000 weights announced with one given, a negative
  // count and a missing count. Each must raise exactly one warning.
  for (const std::vector<uint8_t>& bytes : bad) {
    ReadChunk(&BLEND_SHAPE_PC::ReadChunkV1, table, bytes);
    EXPECT_EQ(table.GetNbFrames(), 2);
    EXPECT_EQ(table.GetWeightsPerFrame(), 1);
  }
  EXPECT_EQ(capture.Warnings(), 5);
  // From memory: whole frames only.
  const float values[5] = {1, 2, 3, 4, 5};
  // Five values at two per row fill two rows and the fifth is dropped, so four are kept. A width
  // of 0 must give 0 frames, not a division by zero.
  EXPECT_EQ(table.SetWeights(values, 5, 2), 2);
  EXPECT_EQ(table.GetWeights().size(), 4u);
  EXPECT_EQ(table.SetWeights(values, 5, 0), 0);
}

}  // namespace
}  // namespace VYN::TEST
