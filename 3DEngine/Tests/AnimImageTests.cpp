// The stored images of the animation classes: written by the databank
// writer from live objects, bound again, and damaged images refused.
#include "3DEngine/Sources/Behavior/Datas/BlendShapeAnim/BlendShapePc.h"
#include "3DEngine/Tests/AnimTestSupport.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"

namespace VYN::TEST {
namespace {

using M3D::ANIM_PC;
using M3D::BLEND_SHAPE_PC;

class AnimImageTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    ANIM_PC::GetClassDescriptor()->Init();
    BLEND_SHAPE_PC::GetClassDescriptor()->Init();
  }
  void TearDown() override {
    UnloadEverything();
    DropClassHandles(ANIM_PC::GetClassDescriptor());
    DropClassHandles(BLEND_SHAPE_PC::GetClassDescriptor());
    DATABANK_TEST::TearDown();
  }

  template <typename T>
  T* Bound(int32_t objectId, int32_t classId) {
    COM_HANDLE* handle = FindHandle(objectId, classId);
    return handle != nullptr ? dynamic_cast<T*>(handle->GetInstance()) : nullptr;
  }
};

TEST_F(AnimImageTest, ClipsAndBlendShapeTablesRoundTripThroughADatabank) {
  DATABANK_WRITER writer;
  TRACK_BODY root;
  root.rotations = {{0.0f, AboutY(0.0f)}, {10.0f, AboutY(40.0f)}, {20.0f, AboutY(90.0f)}};
  root.translations = {{0.0f, VECTOR(1, 2, 3)}, {20.0f, VECTOR(4, 5, 9)}};
  root.scales = {{0.0f, VECTOR(1, 1, 1)}, {20.0f, VECTOR(2, 2, 2)}};
  root.markers = {{5.0f, 17}};
  root.baseRotation = AboutY(30.0f);
  root.baseTranslation = VECTOR(7, 8, 9);
  TRACK_BODY leaf;
  leaf.translations = {{3.0f, VECTOR(-1, 0, 0)}};
  {
    ANIM_PC clip(ANIM_PC::GetClassDescriptor(), nullptr);
    ReadChunk(&ANIM_PC::ReadParametersV2, clip,
              AnimParameters(20, 2, 1, 24.0f).Int(3).Raw({'r', 'u', 'n'}).Get());
    BYTES tracks = root.Bytes();
    tracks.Raw(leaf.Bytes().Get());
    ReadChunk(&ANIM_PC::ReadTracksV1, clip, tracks.Get());
    ASSERT_EQ(clip.GetNbTracks(), 2u);
    ASSERT_GE(writer.AddObject(ANIM_PC::CLASS_ID, 80, &clip), 0);

    BLEND_SHAPE_PC table(BLEND_SHAPE_PC::GetClassDescriptor(), nullptr);
    const float weights[6] = {0, 1, 2, 3, 4, 5};
    table.SetWeights(weights, 6, 3);
    table.SetFrameRate(25.0f);
    ASSERT_GE(writer.AddObject(BLEND_SHAPE_PC::CLASS_ID, 81, &table), 0);
  }
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);

  auto* clip = Bound<ANIM_PC>(80, ANIM_PC::CLASS_ID);
  ASSERT_NE(clip, nullptr);
  EXPECT_STREQ(clip->GetName().GetBuffer(), "run");
  EXPECT_EQ(clip->GetNbFrames(), 20u);
  EXPECT_FLOAT_EQ(clip->GetFrameRate(), 24.0f);
  EXPECT_TRUE(clip->GetFlag());
  ASSERT_EQ(clip->GetNbTracks(), 2u);
  const TRACK_DATA* track = clip->GetTrack(0);
  ASSERT_NE(track, nullptr);
  const TRACK_DATA expected = ReadTrack(root);
  ASSERT_EQ(track->GetRotationKeyCount(), expected.GetRotationKeyCount());
  for (int32_t i = 0; i < track->GetRotationKeyCount(); ++i) {
    EXPECT_EQ(track->GetRotationTime(i), expected.GetRotationTime(i));
    ExpectQuaternionNear(track->GetRotationKey(i), expected.GetRotationKey(i), 0.0f);
  }
  ASSERT_EQ(track->GetTranslationKeyCount(), 2);
  EXPECT_EQ(track->GetTranslationKey(1).z, 9.0f);
  EXPECT_EQ(track->GetTranslationTime(1), 20.0f);
  EXPECT_EQ(track->GetScaleKeyCount(), 2);
  ASSERT_EQ(track->GetMarkerCount(), 1);
  EXPECT_EQ(track->GetMarker(0).code, 17);
  ExpectQuaternionNear(track->GetBaseRotation(), AboutY(30.0f), 0.0f);
  EXPECT_EQ(track->GetBaseTranslation().y, 8.0f);
  TRACK_CURSOR cursor;
  VECTOR scale;
  track->GetScaleAt(10.0f, scale, &cursor);
  EXPECT_FLOAT_EQ(scale.x, 1.5f);
  EXPECT_EQ(clip->GetTrack(1)->GetTranslationKey(0).x, -1.0f);

  auto* table = Bound<BLEND_SHAPE_PC>(81, BLEND_SHAPE_PC::CLASS_ID);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->GetNbFrames(), 2);
  EXPECT_FLOAT_EQ(table->GetFrameRate(), 25.0f);
  float out[3] = {};
  ASSERT_TRUE(table->GetWeightsAt(1.0f, out, 3, false));
  EXPECT_EQ(out[2], 5.0f);
}

TEST_F(AnimImageTest, DamagedCountsLeaveEmptyObjects) {
  DATABANK_WRITER writer;
  {
    ANIM_PC clip(ANIM_PC::GetClassDescriptor(), nullptr);
    TRACK_BODY body;
    body.translations = {{0.0f, VECTOR(1, 2, 3)}};
    ReadChunk(&ANIM_PC::ReadParametersV1, clip, AnimParameters(5, 1).Get());
    ReadChunk(&ANIM_PC::ReadTracksV1, clip, body.Bytes().Get());
    const int32_t object = writer.AddObject(ANIM_PC::CLASS_ID, 82, &clip);
    ASSERT_GE(object, 0);
    // A track count far beyond the track block.
    writer.SetWord(object, ANIM_PC::TRACK_COUNT_OFFSET, 100000);

    BLEND_SHAPE_PC table(BLEND_SHAPE_PC::GetClassDescriptor(), nullptr);
    const float weights[4] = {1, 2, 3, 4};
    table.SetWeights(weights, 4, 2);
    const int32_t other = writer.AddObject(BLEND_SHAPE_PC::CLASS_ID, 83, &table);
    writer.SetWord(other, BLEND_SHAPE_PC::WEIGHTS_PER_FRAME_OFFSET, 0);
  }
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  auto* clip = Bound<ANIM_PC>(82, ANIM_PC::CLASS_ID);
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->GetNbTracks(), 0u);
  EXPECT_EQ(clip->GetTrack(0), nullptr);
  auto* table = Bound<BLEND_SHAPE_PC>(83, BLEND_SHAPE_PC::CLASS_ID);
  ASSERT_NE(table, nullptr);
  float out[2] = {-1, -1};
  EXPECT_FALSE(table->GetWeightsAt(0.0f, out, 2, false));
}

}  // namespace
}  // namespace VYN::TEST
