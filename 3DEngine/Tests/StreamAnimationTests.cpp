// Streamed skeletal animation: block records read in place, key searches,
// the stream handle over partitions stored in the in-memory database, the
// wrappers over loaded and streamed clips, and the animation writer.
#include <cmath>

#include "3DEngine/Tests/StreamAnimTestSupport.h"
#include "KernelCom/Sources/Streaming/StreamablePartitionWriter.h"

namespace VYN::TEST {
namespace {

using M3D::ANIM_BLOCK;
using M3D::ANIM_PC;
using M3D::ANIM_PC_WRAPPER;
using M3D::STREAM_ANIM_WRAPPER;
using M3D::STREAM_ANIMATION;
using M3D::TRACK_TRANSFORM;

// Aligned copies of block data, kept for the blocks that point into them.
struct ALIGNED_DATA {
  // Moves the start up to the next 16-byte boundary: an address 5 past one is moved by 11, and one
  // already on it by 0. That takes at most 15 of the 32 spare bytes. A copy of this struct would
  // still point into the first one's storage.
  explicit ALIGNED_DATA(const std::vector<uint8_t>& bytes) : storage(bytes.size() + 32, 0) {
    auto at = reinterpret_cast<uintptr_t>(storage.data());
    data = storage.data() + (16 - at % 16) % 16;
    std::memcpy(data, bytes.data(), bytes.size());
    size = static_cast<int32_t>(bytes.size());
  }
  std::vector<uint8_t> storage;
  uint8_t* data;
  int32_t size;
};

TEST(AnimBlockTest, RecordsArePaddedFromTheirAddressAndEmptyRecordsStillCount) {
  // Track 0 (R = P = 0) starts 4 bytes after the boundary: 12 bytes of
  // padding; track 1 starts on a boundary: none.
  const std::vector<uint8_t> bytes =
      AnimBlockData({{}, {{RotationKey(0, QUATERNION()), RotationKey(10, AboutY(90))}, {Key(0, 1, 2, 3)}}});
  // The count takes 4 bytes, track 0's counts 16 and its padding 12, which ends at 32. Track 1
  // adds 16 for its counts, 64 for two rotation keys and 32 for one position key, 144 in all.
  ASSERT_EQ(bytes.size(), 4u + 16 + 12 + 16 + 64 + 32);
  ALIGNED_DATA aligned(bytes);
  ANIM_BLOCK block(0, 0.0f, 2.0f, aligned.data, aligned.size);
  ASSERT_TRUE(block.ReadTracks());
  ASSERT_EQ(block.GetTrackCount(), 2);
  EXPECT_EQ(block.GetTrack(0)->GetRotationCount(), 0);
  EXPECT_EQ(block.GetTrack(1)->GetRotationCount(), 2);
  // The position key lies behind the two rotation keys, so reading 3 here shows that their 64
  // bytes were stepped over.
  EXPECT_EQ(block.GetTrack(1)->GetPositionKey(0).value[2], 3.0f);
  EXPECT_EQ(block.GetTrack(2), nullptr);
  TRACK_CURSOR cursor;
  QUATERNION q;
  // The vector starts at 9 to show that a track without keys writes zero and does not leave the
  // output as it was.
  VECTOR v(9, 9, 9);
  block.GetTrack(0)->GetTransform(q, v, cursor, 5.0f);
  EXPECT_EQ(q.w, 1.0f);
  EXPECT_EQ(v.x, 0.0f);
}

// Damages one good block in several ways and checks how many tracks survive. Reading stops at the
// first record that does not fit, and the tracks before it stay usable.
TEST(AnimBlockTest, CountsTheBlockCannotHoldAreRefused) {
  FAILURE_CAPTURE capture;
  const std::vector<uint8_t> good = AnimBlockData({{{RotationKey(0, QUATERNION())}, {}}, {{}, {Key(0, 1, 1, 1)}}});
  struct CASE {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t tracks;
  };
  // Track 1's position key needs 32 bytes and 24 are left, so track 1 is refused and track 0
  // stays.
  std::vector<uint8_t> cut(good.begin(), good.end() - 8);
  std::vector<uint8_t> negative = good;
  const int32_t minus = -1;
  // Offset 4 is the first count of track 0, just after the block's track count.
  std::memcpy(negative.data() + 4, &minus, 4);
  std::vector<uint8_t> huge = good;
  const int32_t many = 0x7FFFFFFF;
  // Offset 8 is track 0's second count. That many keys of 32 bytes come to more than 32 bits can
  // hold: a size worked out in 32 bits would wrap to -32 and seem to fit.
  std::memcpy(huge.data() + 4 + 4, &many, 4);
  const CASE cases[] = {
      {"whole", good, 2},
      {"last record cut", cut, 1},
      {"negative count", negative, 0},
      {"count beyond the bytes", huge, 0},
      {"track count beyond the bytes", BYTES().Int(1000).Get(), 0},
      {"no count", {1, 2}, 0},
  };
  for (const CASE& c : cases) {
    ALIGNED_DATA aligned(c.bytes);
    ANIM_BLOCK block(0, 0.0f, 1.0f, aligned.data, aligned.size);
    // The result is not asserted, since most of the cases are meant to fail; the track count below
    // tells them apart.
    block.ReadTracks();
    EXPECT_EQ(block.GetTrackCount(), c.tracks) << c.name;
  }
  // Each of the five damaged cases warns once, and the whole block not at all.
  EXPECT_EQ(capture.Warnings(), 5);
}

// Key times are frames of the whole animation, so this block from 2 s to 4 s holds frames 60 to
// 120 at 30 frames a second.
TEST(AnimBlockTest, KeySearchGivesEndKeysOutsideAndKeysExactlyOnThem) {
  const std::vector<uint8_t> bytes =
      AnimBlockData({{{}, {Key(60, 0, 0, 0), Key(70, 10, 0, 0), Key(90, 30, 0, 0), Key(120, 0, 0, 0)}}});
  ALIGNED_DATA aligned(bytes);
  ANIM_BLOCK block(1, 2.0f, 4.0f, aligned.data, aligned.size);
  ASSERT_TRUE(block.ReadTracks());
  const STREAM_TRACK* track = block.GetTrack(0);
  TRACK_CURSOR cursor;
  // Between keys the value is linear: 65 lies halfway from 60 to 70 and gives 5, 105 halfway from
  // 90 to 120 and gives 15. Times 50 and 130 give the end keys. The list ends with 75 and 61 after
  // 130, so the shared cursor must also find its way back.
  const std::pair<float, float> cases[] = {{50, 0}, {60, 0}, {65, 5}, {70, 10}, {80, 20}, {90, 30}, {105, 15},
                                           {120, 0}, {130, 0}, {75, 15}, {61, 1}};
  for (const auto& [t, x] : cases) {
    VECTOR v;
    track->GetPosition(v, cursor, t);
    EXPECT_FLOAT_EQ(v.x, x) << t;
    // The cursor stays an index into the four keys even after a time beyond the last one.
    EXPECT_LT(cursor.translationPrevious, 4);
  }
}

// A player's arc cache gives the bits of a slerp worked out afresh, within
// one pair, across pairs, backwards, and with one cache passed between two
// tracks whose pairs lie at the same places but hold other keys.
TEST(AnimBlockTest, TheArcCacheGivesTheBitsOfAFreshSlerp) {
  // Both tracks have keys at frames 0, 10, 20 and 30, so their pairs match in place and differ in
  // content. Track 1's last two keys are equal, which adds an arc of no length.
  const std::vector<uint8_t> bytes = AnimBlockData(
      {{{RotationKey(0, QUATERNION()), RotationKey(10, AboutY(90)), RotationKey(20, AboutY(200)),
         RotationKey(30, AboutY(170))},
        {}},
       {{RotationKey(0, AboutY(30)), RotationKey(10, AboutY(-60)), RotationKey(20, AboutY(45)),
         RotationKey(30, AboutY(45))},
        {}}});
  ALIGNED_DATA aligned(bytes);
  ANIM_BLOCK block(0, 0.0f, 1.0f, aligned.data, aligned.size);
  ASSERT_TRUE(block.ReadTracks());
  TRACK_ARC_CACHE arcs;
  // The cached and the fresh evaluation have their own cursors, so neither search can help or
  // disturb the other.
  TRACK_CURSOR cursors[2], freshCursors[2];
  // The order matters: 1, 2.5 and 9 stay in one pair, 11 to 29 move forward over the next two, 12
  // and 3 go back, and 3 comes twice.
  const float times[] = {1, 2.5f, 9, 11, 19.5f, 25, 29, 12, 3, 3, 21, 27.25f};
  for (float t : times) {
    // The tracks take turns at each time with the same cache, so an arc kept for one is offered to
    // the other at once.
    for (int32_t i = 0; i < 2; ++i) {
      QUATERNION cached, fresh;
      block.GetTrack(i)->GetRotation(cached, cursors[i], t, &arcs);
      block.GetTrack(i)->GetRotation(fresh, freshCursors[i], t);
      // Comparing memory is stricter than comparing values: 0 and -0 would count as different.
      EXPECT_EQ(std::memcmp(&cached, &fresh, sizeof(QUATERNION)), 0) << "track " << i << " at " << t;
    }
  }
}

class StreamAnimationTest : public STREAMED_ANIM_TEST {
 protected:
  // Three partitions of 2 s (frames 0-60, 60-120, 120-180): track 0 moves
  // x from the partition's first frame to its last; track 1 turns about Y.
  COM_INSTANCE StoreThreePartitions(int32_t objectId = 1) {
    std::vector<std::vector<uint8_t>> payloads;
    for (int32_t k = 0; k < 3; ++k) {
      // For k = 1 the partition runs from frame 60 to 120. Track 0's x equals the frame, so a pose
      // shows directly which frame was sampled, and track 1's angle is half of it, from 30 to 60
      // degrees. Neighbouring partitions repeat the key they share, so no pose jumps at a
      // boundary.
      const float a = 60.0f * static_cast<float>(k);
      const float b = a + 60.0f;
      payloads.push_back(AnimBlockData({{{}, {Key(a, a, 0, 0), Key(b, b, 0, 0)}},
                                        {{RotationKey(a, AboutY(a / 2)), RotationKey(b, AboutY(b / 2))}, {}}}));
    }
    STREAM_TRACK_HEADER root;
    root.translation = VECTOR(1, 2, 3);
    return StoreAnimation(objectId, payloads, 2.0f, 6.0f, AnimStreamHeader(180, {root, STREAM_TRACK_HEADER()}));
  }
};

// Walks one wrapper through the stream and checks which partition is resident after each step.
// Track 0 moves the stream and the other tracks read whatever block it chose, so the order of the
// calls is part of what is tested.
TEST_F(StreamAnimationTest, TheHandleKeepsOneBlockAndUnloadsThePartitionItLeaves) {
  COM_INSTANCE reference = StoreThreePartitions();
  STREAM_ANIMATION* animation = Animation(reference);
  ASSERT_NE(animation, nullptr);
  EXPECT_EQ(animation->GetNbFrames(), 180);
  ASSERT_EQ(animation->GetNbTracks(), 2);
  {
    // The wrapper lives in this inner scope so that the last check can look at the animation after
    // it has gone.
    STREAM_ANIM_WRAPPER wrapper;
    wrapper.SetAnimation(reference);
    ASSERT_EQ(wrapper.GetNbTracks(), 2);
    VECTOR base;
    wrapper.GetTrackWrapper(0)->GetBasePosition(base);
    EXPECT_EQ(base.z, 3.0f);
    TRACK_TRANSFORM pose;
    wrapper.GetTrackWrapper(0)->GetTransform(30.0f, pose);
    EXPECT_FLOAT_EQ(pose.position.x, 30.0f);
    KCORE::STREAM_BLOCK* first = wrapper.GetStreamHandle()->GetBlock();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetPartitionIndex(), 0);
    // The handle is the one holder of the block, so letting go of it is enough to unload the
    // partition.
    EXPECT_EQ(first->GetRefCount(), 1);
    wrapper.GetTrackWrapper(0)->GetTransform(59.0f, pose);
    EXPECT_EQ(wrapper.GetStreamHandle()->GetBlock(), first) << "frame 59 is still partition 0";
    EXPECT_FLOAT_EQ(pose.position.x, 59.0f);
    wrapper.GetTrackWrapper(0)->GetTransform(60.0f, pose);
    // Frame 60 is exactly 2 s and belongs to the later partition. Both partitions hold x = 60
    // there, so it is the index that tells them apart.
    EXPECT_EQ(wrapper.GetStreamHandle()->GetPartitionIndex(), 1);
    EXPECT_FLOAT_EQ(pose.position.x, 60.0f);
    EXPECT_EQ(animation->FindBlock(0), nullptr) << "partition 0 was given back";
    EXPECT_FALSE(animation->IsPartitionLoaded(0));
    // Past the end: the last partition; before the start: partition 0.
    wrapper.GetTrackWrapper(0)->GetTransform(500.0f, pose);
    // Frame 500 is well past the 6 s of the stream, so the last partition answers with its last
    // key, 180.
    EXPECT_EQ(wrapper.GetStreamHandle()->GetPartitionIndex(), 2);
    EXPECT_FLOAT_EQ(pose.position.x, 180.0f);
    wrapper.GetTrackWrapper(0)->GetTransform(-45.0f, pose);
    EXPECT_EQ(wrapper.GetStreamHandle()->GetPartitionIndex(), 0);
    EXPECT_FLOAT_EQ(pose.position.x, 0.0f);
    // Tracks after the first use the block track 0 chose.
    QUATERNION turn;
    // Frame 150 would be 75 degrees in partition 2, but partition 0 is the block in use and
    // answers with its end key at frame 60, which is 30 degrees.
    wrapper.GetTrackWrapper(1)->GetRotation(150.0f, turn);
    ExpectQuaternionNear(turn, AboutY(30.0f), 1e-6f);
    EXPECT_EQ(wrapper.GetStreamHandle()->GetPartitionIndex(), 0);
    // A track beyond the block's records evaluates to identity.
    M3D::STREAM_TRACK_WRAPPER beyond;
    // Track 7 has no record in the block and is bound without a header, so both its pose and its
    // rest pose fall back.
    beyond.Bind(&wrapper, 7, nullptr);
    beyond.GetTransform(10.0f, pose);
    EXPECT_EQ(pose.rotation.w, 1.0f);
    // Starts away from identity, so that w = 1 afterwards proves the value was written.
    QUATERNION rest(0.5f, 0.5f, 0.5f, 0.5f);
    beyond.GetBaseRotation(rest);
    EXPECT_EQ(rest.w, 1.0f);
    // Info of track 0 moves the stream to time 0.
    wrapper.GetTrackWrapper(0)->GetTransform(100.0f, pose);
    EXPECT_EQ(wrapper.GetTrackWrapper(0)->GetInfo1(), 0);
    EXPECT_EQ(wrapper.GetStreamHandle()->GetPartitionIndex(), 0);
    // Track 1 has two rotation keys in this block and track 0 has none, which matches the 2 here
    // and the 0 above.
    EXPECT_EQ(wrapper.GetTrackWrapper(1)->GetInfo1(), 2);
  }
  EXPECT_EQ(animation->FindBlock(0), nullptr) << "the wrapper gave its block back";
}

// A slaved handle takes its time from SetTime and ignores the time passed to the track. It uses a
// partition that is already resident but never loads one, so it may go on showing an old block.
TEST_F(StreamAnimationTest, ASlavedHandleFollowsItsMasterAndKeepsItsBlockWhenNoneIsResident) {
  COM_INSTANCE reference = StoreThreePartitions();
  STREAM_ANIMATION* animation = Animation(reference);
  STREAM_ANIM_WRAPPER wrapper;
  wrapper.SetAnimation(reference);
  TRACK_TRANSFORM pose;
  // This call comes before the handle is slaved, because it has to load partition 0: a slaved
  // handle could not.
  wrapper.GetTrackWrapper(0)->GetTransform(10.0f, pose);
  KCORE::STREAM_BLOCK* block = wrapper.GetStreamHandle()->GetBlock();
  ASSERT_NE(block, nullptr);
  wrapper.GetStreamHandle()->SetSlaved(true);
  // The master's clock says 1 s: the pose of frame 30, whatever t says.
  wrapper.GetStreamHandle()->SetTime(1.0f);
  wrapper.GetTrackWrapper(0)->GetTransform(999.0f, pose);
  EXPECT_FLOAT_EQ(pose.position.x, 30.0f);
  // Partition 2 is not resident: a slaved handle loads nothing.
  ASSERT_EQ(animation->FindBlock(2), nullptr);
  // 5 s falls in partition 2, which covers 4 s to 6 s.
  wrapper.GetStreamHandle()->SetTime(5.0f);
  wrapper.GetTrackWrapper(0)->GetTransform(0.0f, pose);
  // The old block is kept, so there is still something to sample until the right one arrives.
  EXPECT_EQ(wrapper.GetStreamHandle()->GetBlock(), block);
  EXPECT_EQ(animation->FindBlock(2), nullptr);
  // Once resident it is taken.
  ASSERT_TRUE(animation->LoadPartition(2, 0, false));
  wrapper.GetTrackWrapper(0)->GetTransform(0.0f, pose);
  EXPECT_EQ(wrapper.GetStreamHandle()->GetPartitionIndex(), 2);
  // 5 s at 30 frames a second is frame 150, although the call passed 0.
  EXPECT_FLOAT_EQ(pose.position.x, 150.0f);
}

TEST_F(StreamAnimationTest, BlocksDroppedUnderAHandleAreNeverRead) {
  COM_INSTANCE reference = StoreThreePartitions();
  STREAM_ANIM_WRAPPER wrapper;
  wrapper.SetAnimation(reference);
  TRACK_TRANSFORM pose;
  wrapper.GetTrackWrapper(0)->GetTransform(10.0f, pose);
  // The block goes while the wrapper's handle still refers to it.
  Animation(reference)->UnloadAll();
  // Track 1 does not choose a block, so it finds none and gives identity. At frame 10 its keys
  // would have turned it by 5 degrees, and w would be below 1.
  wrapper.GetTrackWrapper(1)->GetTransform(10.0f, pose);
  EXPECT_EQ(pose.rotation.w, 1.0f);
  // Track 0 does choose one, so it loads the partition again and the pose is back.
  wrapper.GetTrackWrapper(0)->GetTransform(20.0f, pose);
  EXPECT_FLOAT_EQ(pose.position.x, 20.0f);
}

TEST_F(StreamAnimationTest, HeadersBelongToTheAnimationAndBadHeadersChangeNothing) {
  COM_INSTANCE reference = StoreThreePartitions();
  STREAM_ANIMATION* animation = Animation(reference);
  std::vector<uint8_t> again = AnimStreamHeader(90, {STREAM_TRACK_HEADER()}).Get();
  // A second valid header replaces the first as a whole: the track count falls from 2 to 1.
  ReadChunk(&STREAM_ANIMATION::ReadHeaderChunk, *animation, again);
  EXPECT_EQ(animation->GetNbTracks(), 1);
  EXPECT_EQ(animation->GetNbFrames(), 90);
  // Announces 50 tracks and brings the data of none. It is refused before anything is stored, so
  // the earlier track count stays.
  std::vector<uint8_t> bad = BYTES().Int(10).Int(50).Float(30.0f).Get();
  ReadChunk(&STREAM_ANIMATION::ReadHeaderChunk, *animation, bad);
  EXPECT_EQ(animation->GetNbTracks(), 1);
  EXPECT_EQ(animation->GetTrackHeader(1), nullptr);
}

TEST_F(StreamAnimationTest, AStreamedAnimationWrittenAgainFromItsBlocksPlaysTheSamePoses) {
  COM_INSTANCE original = StoreThreePartitions();
  STREAM_ANIMATION* animation = Animation(original);
  // No source is set on this writer, so it takes its keys from the animation's own blocks.
  auto* writer = static_cast<M3D::STREAMABLE_ANIM_WRITER*>(animation->CreatePartitionWriter());
  ASSERT_TRUE(writer->WritePartitions());
  EXPECT_EQ(writer->GetTrackCount(), 2);
  EXPECT_EQ(animation->GetNbFrames(), 180);
  KCORE::MEM_STREAM header(0);
  animation->WriteStreamHeader(header);
  // The writer's partitions are read here, so DeleteWriter has to come after this step.
  ASSERT_TRUE(StoreWrittenStreamable(*m_database, *writer,
                                     {STREAM_ANIMATION::CLASS_ID, 3, M3D::STREAM_ANIMATION_OFFSET::CLASS_ID, 903,
                                      6.0f, 2.0f, "SA_H", StreamBytes(header)}));
  animation->DeleteWriter();
  COM_INSTANCE again(STREAM_ANIMATION::CLASS_ID, 3);
  again.GetCommunicatorNoArgs();
  FILES_MANAGER::FlushReadTasks();
  STREAM_ANIM_WRAPPER wrapper;
  wrapper.SetAnimation(again);
  ASSERT_EQ(wrapper.GetNbTracks(), 2);
  VECTOR base;
  wrapper.GetTrackWrapper(0)->GetBasePosition(base);
  EXPECT_EQ(base.y, 2.0f) << "the rest poses came along";
  // Steps of 7.5 frames land exactly on 60, 120 and 180, so both partition boundaries and the end
  // are among the samples.
  for (float t = 0.0f; t <= 180.0f; t += 7.5f) {
    TRACK_TRANSFORM pose;
    // Track 0 goes first at each time, since it brings in the block that track 1 then reads.
    wrapper.GetTrackWrapper(0)->GetTransform(t, pose);
    EXPECT_NEAR(pose.position.x, t, 1e-3f) << t;
    QUATERNION q;
    wrapper.GetTrackWrapper(1)->GetRotation(t, q);
    ExpectQuaternionNear(q, AboutY(t / 2.0f), 1e-4f);
  }
}

// ---- wrappers over loaded clips ----

class AnimWrapperTest : public STREAMED_ANIM_TEST {};

// Takes one wrapper from clip to clip. A bound track of the clip points at the cursor inside its
// track wrapper, so each change of clip must clear that pointer before the track wrapper goes.
TEST_F(AnimWrapperTest, TrackWrappersFollowTheClipAndLetGoOfTheirTracks) {
  TRACK_BODY moving;
  moving.translations = {{0.0f, VECTOR(0, 0, 0)}, {10.0f, VECTOR(10, 0, 0)}};
  moving.markers = {{2.0f, 5}, {8.0f, 6}};
  COM_INSTANCE one = DynamicClip(10, {moving});
  COM_INSTANCE three = DynamicClip(10, {moving, moving, moving});
  COM_INSTANCE none = DynamicClip(10, {});
  auto* clip = dynamic_cast<ANIM_PC*>(three.GetHandle()->GetInstance());
  {
    std::unique_ptr<M3D::IANIM_WRAPPER> wrapper = M3D::CreateAnimWrapper(one);
    ASSERT_NE(dynamic_cast<ANIM_PC_WRAPPER*>(wrapper.get()), nullptr);
    TRACK_TRANSFORM out[2];
    // A value no sample would give, so an untouched output can be recognised.
    out[0].position = VECTOR(-1, -1, -1);
    wrapper->EvaluateTracks(5.0f, out);
    EXPECT_EQ(out[0].position.x, -1.0f) << "one track: nothing written";
    wrapper->SetAnimation(three);
    ASSERT_EQ(wrapper->GetNbTracks(), 3);
    wrapper->EvaluateTracks(5.0f, out);
    EXPECT_FLOAT_EQ(out[1].position.x, 5.0f);
    EXPECT_EQ(clip->GetTrack(2)->cursor, &static_cast<M3D::TRACK_DATA_WRAPPER*>(wrapper->GetTrackWrapper(2))->GetCursor());
    std::vector<int32_t> codes;
    // Markers at 2 and 8 both lie before 9, yet the call answers 1. Nothing new lies between 9 and
    // 9.5, so the next call answers 0.
    EXPECT_EQ(wrapper->GetTrackWrapper(0)->CollectEvents(9.0f, codes), 1);
    EXPECT_EQ(wrapper->GetTrackWrapper(0)->CollectEvents(9.5f, codes), 0);
    // A clip of no tracks: the old wrappers go (they pointed into the other
    // clip) and the tracks no longer carry their cursors.
    wrapper->SetAnimation(none);
    EXPECT_EQ(wrapper->GetNbTracks(), 0);
    EXPECT_EQ(wrapper->GetTrackWrapper(0), nullptr);
    EXPECT_EQ(clip->GetTrack(2)->cursor, nullptr);
    // A wrapper the caller owns detaches itself when it goes.
    wrapper->SetAnimation(three);
    {
      // The new track wrapper takes over the track's cursor pointer. When it is destroyed the
      // pointer becomes null, and does not return to the wrapper's own track.
      std::unique_ptr<M3D::ITRACK_WRAPPER> own(wrapper->CreateTrack(1));
      VECTOR v;
      own->GetPosition(4.0f, v);
      EXPECT_FLOAT_EQ(v.x, 4.0f);
    }
    EXPECT_EQ(clip->GetTrack(1)->cursor, nullptr);
  }
  // An empty reference gives no wrapper, so callers have to check the result.
  EXPECT_EQ(M3D::CreateAnimWrapper(COM_INSTANCE()), nullptr);
}

TEST_F(AnimWrapperTest, BindingAgainEachFrameRestartsTheCursorsAndHoldsTheClipOnce) {
  TRACK_BODY moving;
  // Keys at 0, 10, 20, 30 and 40 have the indices 0 to 4, so frame 35 lies between keys 3 and 4
  // and leaves translationNext at 4.
  for (int32_t f = 0; f <= 40; f += 10) moving.translations.push_back({float(f), VECTOR(float(f * f), 0, 0)});
  moving.markers = {{2.0f, 5}, {8.0f, 6}};
  COM_INSTANCE clip = DynamicClip(40, {moving, moving});
  COM_HANDLE* handle = clip.GetHandle();
  ANIM_PC_WRAPPER wrapper;
  wrapper.SetAnimation(clip);
  // Counted once everything is bound, so any growth in the loop means that a refresh took a
  // reference without giving one back.
  const uint32_t held = handle->GetReferenceCount();
  auto* track = static_cast<M3D::TRACK_DATA_WRAPPER*>(wrapper.GetTrackWrapper(1));
  std::vector<int32_t> codes;
  for (int32_t frame = 0; frame < 3; ++frame) {
    VECTOR v;
    track->GetPosition(35.0f, v);
    EXPECT_EQ(track->GetCursor().translationNext, 4);
    EXPECT_EQ(track->CollectEvents(3.0f, codes), 1) << "the marker heard once per binding";
    EXPECT_EQ(track->CollectEvents(3.0f, codes), 0);
    // Refreshing binds the same clip again: the cursor goes back to 0, which is why the marker at
    // frame 2 is heard again on the next pass.
    wrapper.RefreshTracks();
    EXPECT_EQ(handle->GetReferenceCount(), held) << frame;
    EXPECT_EQ(track->GetCursor().translationNext, 0) << frame;
    EXPECT_EQ(track->GetCursor().translationPrevious, 0) << frame;
    EXPECT_EQ(dynamic_cast<ANIM_PC*>(handle->GetInstance())->GetTrack(1)->cursor, &track->GetCursor());
  }
  // Letting go drops the wrapper's reference and each track wrapper's.
  wrapper.ReleaseAnimation();
  // Two track wrappers and the wrapper itself make three. The local clip still holds a reference,
  // so the handle can be read here.
  EXPECT_EQ(handle->GetReferenceCount(), held - 3);
}

TEST_F(AnimWrapperTest, ClipsHeldOnlyByTheWrapperGoAfterTheirTrackWrappers) {
  TRACK_BODY body;
  body.translations = {{0.0f, VECTOR(0, 0, 0)}, {10.0f, VECTOR(10, 0, 0)}};
  ANIM_PC_WRAPPER wrapper;
  // Each clip is referenced by the wrapper alone: replacing or releasing it
  // frees it, after its tracks have been let go (the sanitizers see any
  // write into a freed track).
  wrapper.SetAnimation(DynamicClip(10, {body, body}));
  // The first clip loses its last reference in this call, while the old track wrappers still point
  // into it, so they must let go first.
  wrapper.SetAnimation(DynamicClip(10, {body}));
  ASSERT_EQ(wrapper.GetNbTracks(), 1);
  wrapper.SetAnimation(COM_INSTANCE());
  // An empty reference leaves the track wrapper in place but unbound, whereas a clip without
  // tracks removes it.
  ASSERT_NE(wrapper.GetTrackWrapper(0), nullptr);
  TRACK_TRANSFORM pose;
  pose.position = VECTOR(3, 3, 3);
  wrapper.GetTrackWrapper(0)->GetTransform(5.0f, pose);
  EXPECT_EQ(pose.position.x, 3.0f) << "an unbound track wrapper leaves the output alone";
  wrapper.SetAnimation(DynamicClip(10, {body}));
  wrapper.ReleaseAnimation();
  VECTOR v(1, 1, 1);
  // On an unbound track wrapper GetPosition writes zero, unlike GetTransform, which left its
  // output as it was.
  wrapper.GetTrackWrapper(0)->GetPosition(5.0f, v);
  EXPECT_EQ(v.x, 0.0f);
}

TEST_F(AnimWrapperTest, AClipUnloadedUnderItsWrapperIsNeverTouchedAgain) {
  TRACK_BODY body;
  body.translations = {{0.0f, VECTOR(0, 0, 0)}, {10.0f, VECTOR(10, 0, 0)}};
  // A rest position other than zero, so that the 0 read after the clip has gone cannot have come
  // from the clip.
  body.baseTranslation = VECTOR(0, 2, 0);
  COM_INSTANCE clip = DynamicClip(10, {body, body});
  ANIM_PC_WRAPPER wrapper;
  wrapper.SetAnimation(clip);
  ASSERT_EQ(wrapper.GetNbTracks(), 2);
  // This pointer stays valid below: the clip's object goes, but the track wrapper belongs to the
  // animation wrapper.
  M3D::ITRACK_WRAPPER* track = wrapper.GetTrackWrapper(1);
  ASSERT_NE(track->GetAnimData(), nullptr);
  // The clip's object goes while the wrapper still refers to it (its
  // databank unloaded first, as at shutdown): its tracks went with it.
  clip.GetHandle()->DestroyInstance();
  // The track wrapper must notice that the clip's object has gone before it follows its pointer to
  // the track; each call from here on depends on that.
  EXPECT_EQ(track->GetAnimData(), nullptr);
  EXPECT_EQ(track->GetInfo3(), 0);
  VECTOR v(1, 1, 1);
  track->GetPosition(5.0f, v);
  EXPECT_EQ(v.x, 0.0f) << "no track to sample";
  track->GetBasePosition(v);
  EXPECT_EQ(v.y, 0.0f);
  std::vector<int32_t> codes;
  EXPECT_EQ(track->CollectEvents(5.0f, codes), 0);
  // Letting go of the clip, and the wrapper's end, leave the freed tracks
  // alone (the sanitizers see any write into them).
  wrapper.ReleaseAnimation();
}

TEST_F(AnimWrapperTest, ScriptMethodsAreCalledThroughTheClassByNumber) {
  TRACK_BODY root;
  root.rotations = {{0.0f, AboutY(0.0f)}, {10.0f, AboutY(90.0f)}};
  COM_INSTANCE clip = DynamicClip(10, {root});
  uint8_t arguments[5] = {10, 0, 0, 0, 0};
  float heading = 0.0f;
  ANIM_PC::GetClassDescriptor()->CallMethod(ANIM_PC::METHOD_GET_ROOT_HEADING, &clip, &heading, arguments);
  // The sign is left out of the comparison: the test fixes the size of the turn, not its
  // direction.
  EXPECT_NEAR(std::fabs(heading), 90.0f, 0.05f);
  int32_t frames = 0;
  ANIM_PC::GetClassDescriptor()->CallMethod(ANIM_PC::METHOD_GET_NB_FRAMES, &clip, &frames, nullptr);
  EXPECT_EQ(frames, 10);
  // An empty reference answers nothing.
  COM_INSTANCE none;
  // The value -1 shows that the call left the result alone and did not write a 0.
  frames = -1;
  ANIM_PC::GetClassDescriptor()->CallMethod(ANIM_PC::METHOD_GET_NB_FRAMES, &none, &frames, nullptr);
  EXPECT_EQ(frames, -1);
}

// ---- writer ----

TEST_F(AnimWrapperTest, CuttingKeepsTheStartTheKeysInsideAndTheEnd) {
  TRACK_BODY body;
  for (float frame : {50.0f, 60.0f, 75.0f, 120.0f, 130.0f})
    body.translations.push_back({frame, VECTOR(frame, frame * frame, 0)});
  // The key at 55 goes second to keep the times ascending. It lies before the cut, and its y of 7
  // is off the curve of the other keys.
  body.translations.insert(body.translations.begin() + 1, {55.0f, VECTOR(0, 7, 0)});
  COM_INSTANCE clip = DynamicClip(200, {body});
  COM_INSTANCE stream(STREAM_ANIMATION::GetClassDescriptor()->CreateInstance());
  Animation(stream)->SetTotalDuration(6.0f);
  Animation(stream)->SetPartitionDuration(2.0f);
  auto* writer = static_cast<M3D::STREAMABLE_ANIM_WRITER*>(Animation(stream)->CreatePartitionWriter());
  writer->SetSource(clip);
  // WritePartitions is not called in this test, so the header is prepared by hand before the cut.
  writer->PrepareHeader();
  // 2 s to 4 s is frames 60 to 120 at 30 frames a second.
  writer->CutAllTracks(2.0f, 4.0f);
  ASSERT_EQ(writer->GetCutTracks().size(), 1u);
  const std::vector<STREAM_KEY>& keys = writer->GetCutTracks()[0].positions;
  // Keys lie exactly on both ends of the cut and appear once each: 60, 75 and 120. The keys at 50,
  // 55 and 130 are left out.
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0].time, 60.0f);
  EXPECT_EQ(keys[1].time, 75.0f);
  EXPECT_EQ(keys[2].time, 120.0f);
  EXPECT_TRUE(writer->GetCutTracks()[0].rotations.empty()) << "no rotation keys: R = 0";
  Animation(stream)->DeleteWriter();
}

TEST_F(AnimWrapperTest, AClipWrittenFromALoadedClipPlaysTheSamePosesStreamed) {
  TRACK_BODY root;
  TRACK_BODY arm;
  // The keys fall on multiples of 7 up to 147, and the positions half a frame later. The cuts at
  // frames 60 and 120 therefore lie between keys, and the writer has to work out the poses there.
  for (int32_t f = 0; f <= 150; f += 7) {
    root.rotations.push_back({float(f), AboutY(float(f))});
    root.translations.push_back({float(f) + 0.5f, VECTOR(std::sin(f * 0.1f), float(f), 1.0f)});
    arm.rotations.push_back({float(f), QUATERNION(VECTOR(1, 0, 0), f * 0.02f)});
  }
  root.baseTranslation = VECTOR(4, 5, 6);
  COM_INSTANCE clip = DynamicClip(150, {root, arm});

  // Written by the animation's own writer from the loaded clip.
  COM_INSTANCE stream(STREAM_ANIMATION::GetClassDescriptor()->CreateInstance());
  STREAM_ANIMATION* written = Animation(stream);
  written->SetTotalDuration(5.0f);
  written->SetPartitionDuration(2.0f);
  written->SetOffsetTable(DynamicTable({0, 16}, {0}));
  auto* writer = static_cast<M3D::STREAMABLE_ANIM_WRITER*>(written->CreatePartitionWriter());
  writer->SetSource(clip);
  ASSERT_TRUE(writer->WritePartitions());
  // 5 s in partitions of 2 s needs three, the last of them covering the remaining second.
  ASSERT_EQ(writer->GetPartitionCount(), 3);
  KCORE::MEM_STREAM header(0);
  written->WriteStreamHeader(header);
  EXPECT_EQ(written->GetNbFrames(), 150);
  EXPECT_EQ(written->GetNbTracks(), 2);
  ASSERT_TRUE(StoreWrittenStreamable(*m_database, *writer,
                                     {STREAM_ANIMATION::CLASS_ID, 2, M3D::STREAM_ANIMATION_OFFSET::CLASS_ID, 902,
                                      5.0f, 2.0f, "SA_H", StreamBytes(header)}));
  // The header and the partitions have been copied into the database by now, so the writer is no
  // longer needed.
  written->DeleteWriter();
  COM_INSTANCE reference(STREAM_ANIMATION::CLASS_ID, 2);
  reference.GetCommunicatorNoArgs();
  FILES_MANAGER::FlushReadTasks();
  ASSERT_NE(Animation(reference), nullptr);
  ANIM_PC_WRAPPER loaded;
  loaded.SetAnimation(clip);
  STREAM_ANIM_WRAPPER streamed;
  streamed.SetAnimation(reference);
  ASSERT_EQ(streamed.GetNbTracks(), 2);
  VECTOR base;
  streamed.GetTrackWrapper(0)->GetBasePosition(base);
  EXPECT_EQ(base.y, 5.0f);
  // Steps of 0.75 reach 60 and 120 exactly, where the partitions change. The last sample, 148.5,
  // lies beyond the last keys, so holding the end pose is compared too.
  for (float t = 0.0f; t <= 149.0f; t += 0.75f) {
    for (int32_t i = 0; i < 2; ++i) {
      TRACK_TRANSFORM a, b;
      loaded.GetTrackWrapper(i)->GetTransform(t, a);
      streamed.GetTrackWrapper(i)->GetTransform(t, b);
      ExpectQuaternionNear(a.rotation, b.rotation, 5e-4f);
      EXPECT_NEAR(a.position.x, b.position.x, 1e-4f) << t;
      // y grows to 147 while x stays between -1 and 1, so the rounding allowed for y is larger.
      EXPECT_NEAR(a.position.y, b.position.y, 1e-3f) << t;
    }
  }
}

}  // namespace
}  // namespace VYN::TEST
