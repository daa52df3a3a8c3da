/*
 * Exercises a tree of stream handles, which passes time from a parent down to its children, and
 * sound blocks, which keep their data on sixteen-byte boundaries. The handles are a subclass that
 * notes each call instead of playing anything. Padding is tested from both sides: the block's
 * constructor skips it from a stream offset and Write puts it from the stream's position, and both
 * have to reach the same amount, such as 13 bytes at 35.
 */
#include <gtest/gtest.h>

#include <vector>

#include "KernelCore/Sources/Sound/SoundBlock.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Streaming/StreamHandle.h"

using namespace VYN;
using namespace VYN::KCORE;

namespace {

class RECORDING_HANDLE : public STREAM_HANDLE {
 public:
  void Play() override { calls.push_back("Play"); }
  void Stop() override { calls.push_back("Stop"); }
  void Pause() override { calls.push_back("Pause"); }
  void Resume() override { calls.push_back("Resume"); }
  bool IsPlaying() override { return false; }
  std::vector<const char*> calls;
};

TEST(StreamHandle, SetTimeReachesTheWholeTreeOfChildren) {
  RECORDING_HANDLE root, a, b, grandChild;
  root.AddChild(&a);
  root.AddChild(&b);
  b.AddChild(&grandChild);
  root.SetTime(2.5f);
  for (RECORDING_HANDLE* h : {&root, &a, &b, &grandChild}) EXPECT_FLOAT_EQ(h->GetTime(), 2.5f);
  // A child's own time does not climb to its parent.
  b.SetTime(1.0f);
  EXPECT_FLOAT_EQ(root.GetTime(), 2.5f);
  EXPECT_FLOAT_EQ(grandChild.GetTime(), 1.0f);
}

TEST(StreamHandle, AHandleThatGoesLeavesItsParentsAndChildren) {
  // A child that goes before its parent is no longer reached by the
  // parent's time (under the sanitizer a stale entry is a use after free);
  // a parent that goes first leaves its children free to go later.
  RECORDING_HANDLE root, kept;
  root.AddChild(&kept);
  {
    RECORDING_HANDLE gone;
    root.AddChild(&gone);
    // Added a second time, so that the handle's end has to leave no duplicate entry behind; the
    // count below is 1, for kept alone.
    root.AddChild(&gone);
    EXPECT_TRUE(root.HasChild(&gone));
  }
  EXPECT_EQ(root.GetChildCount(), 1);
  root.SetTime(3.0f);
  EXPECT_FLOAT_EQ(kept.GetTime(), 3.0f);
  root.RemoveChild(&kept);
  EXPECT_FALSE(root.HasChild(&kept));
  root.SetTime(4.0f);
  // A removed child keeps the last time it was given, 3, and the parent's 4 no longer reaches it.
  EXPECT_FLOAT_EQ(kept.GetTime(), 3.0f);
  // Made on the heap so that the parent can go while its child lives on and joins another parent.
  auto* parent = new RECORDING_HANDLE;
  RECORDING_HANDLE child;
  parent->AddChild(&child);
  delete parent;
  RECORDING_HANDLE other;
  other.AddChild(&child);
  other.SetTime(5.0f);
  EXPECT_FLOAT_EQ(child.GetTime(), 5.0f);
}

TEST(StreamHandle, PausedFlagCallsPauseThenResume) {
  RECORDING_HANDLE h;
  EXPECT_EQ(h.GetPartitionIndex(), -1);
  h.SetPaused(true);
  EXPECT_TRUE(h.IsPaused());
  h.SetPaused(false);
  EXPECT_FALSE(h.IsPaused());
  ASSERT_EQ(h.calls.size(), 2u);
  EXPECT_STREQ(h.calls[0], "Pause");
  EXPECT_STREQ(h.calls[1], "Resume");
}

TEST(SoundBlock, SkipsThePaddingItsWriterPutFromItsStreamOffset) {
  alignas(16) uint8_t bytes[64] = {};
  struct CASE {
    int32_t offset;
    int32_t size;
    int32_t skipped;
    int32_t left;
  };
  // The padding reaches the next multiple of 16: 35 needs 13 to get to 48, and 48 needs none. It
  // is limited by the size, so 5 bytes at offset 4 are all skipped and none are left.
  const CASE cases[] = {{0, 40, 0, 40}, {4, 40, 12, 28}, {35, 40, 13, 27}, {48, 40, 0, 40}, {4, 12, 12, 0},
                        {4, 5, 5, 0}};
  for (const CASE& c : cases) {
    SOUND_BLOCK block(3, 1.0f, 2.0f, bytes, c.size, 1000, c.offset);
    EXPECT_EQ(block.GetData() - bytes, c.skipped) << c.offset << " " << c.size;
    EXPECT_EQ(block.GetDataSize(), c.left) << c.offset << " " << c.size;
    EXPECT_EQ(block.GetRefCount(), 0);
    EXPECT_FALSE(block.HasDecoded());
  }
}

TEST(SoundBlock, WritePadsWithZeroCharactersToSixteenThenTheData) {
  const uint8_t data[5] = {1, 2, 3, 4, 5};
  struct CASE {
    int32_t position;
    int32_t padding;
    bool gap;
  };
  for (const CASE c : {CASE{35, 13, false}, CASE{48, 0, false}, CASE{35, 13, true}}) {
    SOUND_BLOCK block(0, 0.0f, 1.0f, data, 5, 10);
    MEM_STREAM out;
    out.PutZeros(c.position);
    // With gap set, the padding is still written but the data is left out, and the result is 5 all
    // the same.
    EXPECT_EQ(block.Write(out, 0.0f, 1.0f, 1.0f, c.gap, true, false), 5);
    const int32_t expected = c.position + c.padding + (c.gap ? 0 : 5);
    ASSERT_EQ(out.GetSize(), expected);
    // The padding is the character '0', not a zero byte, which sets it apart from the zeros put
    // before it.
    for (int32_t i = c.position; i < c.position + c.padding; ++i) EXPECT_EQ(out.GetBuffer()[i], '0');
    if (!c.gap) {
      EXPECT_EQ(out.GetBuffer()[expected - 1], 5);
    }
  }
}

TEST(SoundBlock, KeepsACopyOfItsDecodedPcm) {
  SOUND_BLOCK block(0, 0.0f, 1.0f, nullptr, 0, 4);
  EXPECT_EQ(block.GetDataSize(), 0);
  std::vector<uint8_t> pcm = {9, 8, 7, 6};
  block.SetDecoded(pcm.data(), 4);
  // Changing the caller's buffer afterwards shows that the block does not point into it.
  pcm[0] = 0;
  ASSERT_TRUE(block.HasDecoded());
  EXPECT_EQ(block.GetDecodedLength(), 4);
  EXPECT_EQ(block.GetDecoded()[0], 9);
}

}  // namespace
