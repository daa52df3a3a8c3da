// The stored images of the animation classes: written by the databank
// writer from live objects, bound again, and damaged images refused.
#include "3DEngine/Sources/Behavior/Datas/BlendShapeAnim/BlendShapePc.h"
#include "3DEngine/Sources/Behavior/Datas/StreamableBlendShapeAnim/StreamableBlendShapeAnim.h"
#include "3DEngine/Sources/Behavior/Datas/StreamedAnimation/StreamAnimation.h"
#include "3DEngine/Tests/AnimTestSupport.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"

namespace VYN::TEST {
namespace {

using M3D::ANIM_PC;
using M3D::BLEND_SHAPE_PC;
using M3D::STREAM_ANIMATION;
using M3D::STREAM_ANIMATION_OFFSET;
using M3D::STREAMABLE_BLEND_SHAPE_ANIM;
using M3D::STREAMABLE_BLEND_SHAPE_ANIM_OFFSET;

// Each round-trip test builds live objects, hands them to a DATABANK_WRITER, stores the result as
// a bank and looks the objects up again by object id and class id to compare their values. The
// damage test takes the same path but overwrites a count word in the written image before storing,
// and the layout test only asks the layout registry for sizes. The fixture initialises the class
// descriptors on top of the databank fixture and undoes this in reverse. The source objects are
// gone before a bank is stored, so what the tests read back comes from the image.
class AnimImageTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    KCOM::COMMUNICATOR_PARTITION::GetClassDescriptor()->Init();
    KCOM::OFFSET_PARTITION::GetClassDescriptor()->Init();
    for (KCOM::COMMUNICATOR_DESCRIPTOR* descriptor : Classes()) descriptor->Init();
  }
  void TearDown() override {
    // Objects are unloaded while their class descriptors still have their handles; the base
    // fixture, set up first, goes last.
    UnloadEverything();
    for (KCOM::COMMUNICATOR_DESCRIPTOR* descriptor : Classes()) DropClassHandles(descriptor);
    DATABANK_TEST::TearDown();
  }
  // SetUp and TearDown both walk this list, so a class added here is both initialised and cleaned
  // up.
  static std::vector<KCOM::COMMUNICATOR_DESCRIPTOR*> Classes() {
    return {ANIM_PC::GetClassDescriptor(),
            BLEND_SHAPE_PC::GetClassDescriptor(),
            STREAM_ANIMATION::GetClassDescriptor(),
            STREAMABLE_BLEND_SHAPE_ANIM::GetClassDescriptor(),
            STREAM_ANIMATION_OFFSET::GetClassDescriptor(),
            STREAMABLE_BLEND_SHAPE_ANIM_OFFSET::GetClassDescriptor()};
  }

  template <typename T>
  T* Bound(int32_t objectId, int32_t classId) {
    // Null stands for a missing handle, a handle without an instance and an instance of another
    // type alike, so callers assert on the result before using it.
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
    // The clip and the table die at the end of this block, ahead of Store, so the writer must need
    // nothing from them after AddObject.
    ANIM_PC clip(ANIM_PC::GetClassDescriptor(), nullptr);
    ReadChunk(&ANIM_PC::ReadParametersV2, clip,
              AnimParameters(20, 2, 1, 24.0f).Int(3).Raw({'r', 'u', 'n'}).Get());
    // The track chunk holds its tracks back to back: the leaf's bytes follow the root's directly
    // and become track 1.
    BYTES tracks = root.Bytes();
    tracks.Raw(leaf.Bytes().Get());
    ReadChunk(&ANIM_PC::ReadTracksV1, clip, tracks.Get());
    ASSERT_EQ(clip.GetNbTracks(), 2u);
    // A count beyond the array is written as the records there are.
    clip.SetNbTracks(7);
    ASSERT_GE(writer.AddObject(ANIM_PC::CLASS_ID, 80, &clip), 0);

    BLEND_SHAPE_PC table(BLEND_SHAPE_PC::GetClassDescriptor(), nullptr);
    const float weights[6] = {0, 1, 2, 3, 4, 5};
    // Six weights at three per frame make two frames, {0, 1, 2} and {3, 4, 5}.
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
  // The 7 set before writing must come back as 2, the number of tracks that were really read.
  ASSERT_EQ(clip->GetNbTracks(), 2u);
  const TRACK_DATA* track = clip->GetTrack(0);
  ASSERT_NE(track, nullptr);
  // The expected track is read directly from the same bytes, so any rounding done by the chunk
  // reader is on both sides and the keys can be compared with a tolerance of zero.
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
  // Time 10 is halfway between the keys at 0 and 20, whose scales are 1 and 2: 1 + 0.5 * (2 - 1) =
  // 1.5.
  track->GetScaleAt(10.0f, scale, &cursor);
  EXPECT_FLOAT_EQ(scale.x, 1.5f);
  // The second track has to keep its own keys; a wrong start for its data would show here.
  EXPECT_EQ(clip->GetTrack(1)->GetTranslationKey(0).x, -1.0f);

  auto* table = Bound<BLEND_SHAPE_PC>(81, BLEND_SHAPE_PC::CLASS_ID);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->GetNbFrames(), 2);
  EXPECT_FLOAT_EQ(table->GetFrameRate(), 25.0f);
  float out[3] = {};
  ASSERT_TRUE(table->GetWeightsAt(1.0f, out, 3, false));
  // The last weight of the second frame has index 1 * 3 + 2 = 5, and its value is 5 too.
  EXPECT_EQ(out[2], 5.0f);
}

TEST_F(AnimImageTest, DamagedCountsLeaveEmptyObjects) {
  DATABANK_WRITER writer;
  {
    ANIM_PC clip(ANIM_PC::GetClassDescriptor(), nullptr);
    TRACK_BODY body;
    body.translations = {{0.0f, VECTOR(1, 2, 3)}};
    // One track with one key goes in, so an empty clip after loading can only come from the
    // damaged count.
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
    // Four weights cannot be split into frames of zero weights, so no frame can be sampled from
    // this table.
    writer.SetWord(other, BLEND_SHAPE_PC::WEIGHTS_PER_FRAME_OFFSET, 0);
  }
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  auto* clip = Bound<ANIM_PC>(82, ANIM_PC::CLASS_ID);
  // The damaged object still binds; only its content is dropped.
  ASSERT_NE(clip, nullptr);
  // The writer trims an excess count to the records present, but the loader gives up the whole
  // block: 100000 becomes 0, not the one track that is really there.
  EXPECT_EQ(clip->GetNbTracks(), 0u);
  EXPECT_EQ(clip->GetTrack(0), nullptr);
  auto* table = Bound<BLEND_SHAPE_PC>(83, BLEND_SHAPE_PC::CLASS_ID);
  ASSERT_NE(table, nullptr);
  float out[2] = {-1, -1};
  EXPECT_FALSE(table->GetWeightsAt(0.0f, out, 2, false));
}

TEST_F(AnimImageTest, LayoutsAreRegisteredWithTheirSizes) {
  // These are sizes of the stored images, so a change to a stored layout has to be matched here.
  const std::pair<int32_t, uint32_t> cases[] = {
      {ANIM_PC::CLASS_ID, 64},
      {BLEND_SHAPE_PC::CLASS_ID, 44},
      {STREAM_ANIMATION::CLASS_ID, 128},
      {STREAMABLE_BLEND_SHAPE_ANIM::CLASS_ID, 124},
      {STREAM_ANIMATION_OFFSET::CLASS_ID, 32},
      {STREAMABLE_BLEND_SHAPE_ANIM_OFFSET::CLASS_ID, 32},
  };
  for (const auto& [classId, size] : cases) {
    const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, classId);
    // A class without a layout ends the test, since the next line needs the pointer; a wrong size
    // is reported and the loop goes on. The class id in the message tells the cases apart.
    ASSERT_NE(layout, nullptr) << classId;
    EXPECT_EQ(layout->GetImageSize(), size) << classId;
  }
}

TEST_F(AnimImageTest, StreamedAnimationsAndTheirTablesRoundTripThroughADatabank) {
  DATABANK_WRITER writer;
  {
    STREAM_ANIMATION_OFFSET table(STREAM_ANIMATION_OFFSET::GetClassDescriptor(), nullptr);
    // There is one offset more than there are partitions, the last one closing the final
    // partition: {0, 64, 128} bounds two, and {0, 32} below bounds one. The second list has one
    // entry per partition.
    ASSERT_TRUE(table.SetTable({0, 64, 128}, {0, 0}));
    ASSERT_GE(writer.AddObject(STREAM_ANIMATION_OFFSET::CLASS_ID, 91, &table), 0);
    STREAMABLE_BLEND_SHAPE_ANIM_OFFSET other(STREAMABLE_BLEND_SHAPE_ANIM_OFFSET::GetClassDescriptor(), nullptr);
    ASSERT_TRUE(other.SetTable({0, 32}, {0}));
    ASSERT_GE(writer.AddObject(STREAMABLE_BLEND_SHAPE_ANIM_OFFSET::CLASS_ID, 93, &other), 0);

    STREAM_ANIMATION animation(STREAM_ANIMATION::GetClassDescriptor(), nullptr);
    STREAM_TRACK_HEADER first;
    first.rotation = AboutY(45.0f);
    first.translation = VECTOR(1, 2, 3);
    STREAM_TRACK_HEADER second;
    second.scale = VECTOR(2, 3, 4);
    animation.SetTrackHeaders({first, second});
    // Set after the headers, so the object claims nine tracks while holding two when it is
    // written; two are expected back.
    animation.SetNbTracks(9);
    animation.SetNbFrames(120);
    animation.SetFrameRate(25.0f);
    animation.SetName(VYN_STRING("walk"));
    animation.SetTotalDuration(4.0f);
    // A total of 4 in partitions of 2 gives two partitions, in agreement with table 91.
    animation.SetPartitionDuration(2.0f);
    // The animation refers to its table through a handle for object 91, not through the local
    // variable above, so the link can be resolved to the stored table once that local is gone.
    animation.SetOffsetTable(COM_INSTANCE(m_database->CreateObjectHandle(
        STREAM_ANIMATION_OFFSET::CLASS_ID, 91, EmptyVynString(), STREAM_ANIMATION_OFFSET::GetClassDescriptor())));
    ASSERT_GE(writer.AddObject(STREAM_ANIMATION::CLASS_ID, 90, &animation), 0);

    STREAMABLE_BLEND_SHAPE_ANIM shapes(STREAMABLE_BLEND_SHAPE_ANIM::GetClassDescriptor(), nullptr);
    shapes.SetHeader(60, 4, 30.0f);
    shapes.SetName(VYN_STRING("smile"));
    shapes.SetTotalDuration(2.0f);
    shapes.SetPartitionDuration(2.0f);
    ASSERT_GE(writer.AddObject(STREAMABLE_BLEND_SHAPE_ANIM::CLASS_ID, 92, &shapes), 0);
  }
  // Both streamed objects also get a 16-byte entry in the database under their own class and id,
  // before the bank is stored and bound; the plain clips and tables of the other tests have none.
  m_database->AddObject(STREAM_ANIMATION::CLASS_ID, 90, std::vector<uint8_t>(16, 0));
  m_database->AddObject(STREAMABLE_BLEND_SHAPE_ANIM::CLASS_ID, 92, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);

  auto* animation = Bound<STREAM_ANIMATION>(90, STREAM_ANIMATION::CLASS_ID);
  ASSERT_NE(animation, nullptr);
  EXPECT_EQ(animation->GetNbFrames(), 120);
  EXPECT_FLOAT_EQ(animation->GetFrameRate(), 25.0f);
  EXPECT_STREQ(animation->GetName().GetBuffer(), "walk");
  EXPECT_FLOAT_EQ(animation->GetTotalDuration(), 4.0f);
  ASSERT_EQ(animation->GetNbTracks(), 2);
  ASSERT_NE(animation->GetTrackHeader(1), nullptr);
  // The two headers are checked on different fields, each set in only one of them, so swapped or
  // overlapping records would fail.
  ExpectQuaternionNear(animation->GetTrackHeader(0)->rotation, AboutY(45.0f), 0.0f);
  EXPECT_EQ(animation->GetTrackHeader(0)->translation.z, 3.0f);
  EXPECT_EQ(animation->GetTrackHeader(1)->scale.y, 3.0f);
  EXPECT_EQ(animation->GetStreamPartitionCount(), 2);

  auto* shapes = Bound<STREAMABLE_BLEND_SHAPE_ANIM>(92, STREAMABLE_BLEND_SHAPE_ANIM::CLASS_ID);
  ASSERT_NE(shapes, nullptr);
  EXPECT_EQ(shapes->GetNbFrames(), 60);
  EXPECT_EQ(shapes->GetWeightsPerFrame(), 4);
  EXPECT_FLOAT_EQ(shapes->GetFrameRate(), 30.0f);
  EXPECT_STREQ(shapes->GetName().GetBuffer(), "smile");

  // No object in this test refers to table 93, so it has to bind on its own.
  auto* other = Bound<STREAMABLE_BLEND_SHAPE_ANIM_OFFSET>(93, STREAMABLE_BLEND_SHAPE_ANIM_OFFSET::CLASS_ID);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->GetPartitionCount(), 1);
}

}  // namespace
}  // namespace VYN::TEST
