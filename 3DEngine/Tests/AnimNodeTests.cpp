// Anim links and run-time anim nodes: the queue and child list, evaluation
// with root motion and loops, hand-over with and without cross-fade and
// interrupt, the fade state machine and the script methods by number.
#include <cstring>

#include "3DEngine/Tests/AnimNodeTestSupport.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"

namespace VYN::TEST {
namespace {

using M3D::ANIM_NODE_STRUCT;
using M3D::ANIM_STATUS;
using M3D::STR_ANIM;

// ---- links ----

TEST_F(AnimNodeTest, QueueInsertAndRemoveKeepPreviousReferences) {
  // InsertNext on a must change three links: a's next, x's next and b's way back, which moves from
  // a to x. The previous link is compared with the owner object, the next link with the reference
  // itself.
  COM_INSTANCE a = NewRamp(), b = NewRamp(), x = NewRamp();
  Ramp(a)->QueueNext(b);
  Ramp(a)->InsertNext(x);
  EXPECT_EQ(Ramp(a)->GetLink().next, x);
  EXPECT_EQ(Ramp(x)->GetLink().next, b);
  EXPECT_EQ(Ramp(x)->GetLink().previous.Get(), Ramp(a)->GetOwner());
  EXPECT_EQ(Ramp(b)->GetLink().previous.Get(), Ramp(x)->GetOwner());

  // Taking x out of the middle has to join a and b again and also clear x's own previous link.
  Ramp(a)->RemoveFromQueue(x);
  EXPECT_EQ(Ramp(a)->GetLink().next, b);
  EXPECT_EQ(Ramp(b)->GetLink().previous.Get(), Ramp(a)->GetOwner());
  EXPECT_TRUE(Ramp(x)->GetLink().previous.IsNull());
  // The last queued node goes too.
  Ramp(a)->RemoveFromQueue(b);
  EXPECT_TRUE(Ramp(a)->GetLink().next.IsNull());
}

// The loop offers each node of the chain a, b, c to both c and b. That covers a node linked to
// itself, a link back to a that would close a ring, and plain duplicates. The chain must come out
// as a, b, c with nothing after c, since a ring would give a walk along the next links no end.
TEST_F(AnimNodeTest, QueueingANodeAlreadyInTheChainIsRefused) {
  COM_INSTANCE a = NewRamp(), b = NewRamp(), c = NewRamp();
  Ramp(a)->QueueNext(b);
  Ramp(a)->QueueNext(c);
  for (const COM_INSTANCE* again : {&a, &b, &c}) {
    Ramp(c)->QueueNext(*again);
    Ramp(b)->InsertNext(*again);
  }
  Ramp(a)->QueueNext(a);
  EXPECT_EQ(Ramp(a)->GetLink().next, b);
  EXPECT_EQ(Ramp(b)->GetLink().next, c);
  EXPECT_TRUE(Ramp(c)->GetLink().next.IsNull());
}

TEST_F(AnimNodeTest, ChildListIdsPositionsAndReplacement) {
  COM_INSTANCE parent = NewRamp();
  M3D::ANIM_LINK& link = Ramp(parent)->GetLink();
  COM_INSTANCE c0 = NewRamp(), c1 = NewRamp(), c2 = NewRamp(), x = NewRamp(), y = NewRamp(), z = NewRamp();
  link.AddChild(c0);
  link.AddChild(c1);
  link.AddChildAt(x, -1);  // first, with the newest id
  EXPECT_EQ(link.GetChildReference(0)->GetHandle(), x.GetHandle());
  // Ids count up in the order of adding, whatever the position: c0 got 0, c1 got 1, and x got 2
  // although it stands first.
  EXPECT_EQ(link.GetChildId(0), 2);
  EXPECT_EQ(Ramp(x)->GetChildId(), 2);
  link.RemoveChild(x);

  // At index 5 of three children: before the last one.
  link.AddChild(c2);
  link.InsertChild(y, 5);
  // The order is now c0, c1, y, c2. Checking positions 2 and 3 tells this apart from a plain
  // append, which would leave y last.
  ASSERT_EQ(link.GetChildCount(), 4);
  EXPECT_EQ(*link.GetChildReference(2), y);
  EXPECT_EQ(*link.GetChildReference(3), c2);
  // A negative index inserts first.
  link.InsertChild(z, -4);
  EXPECT_EQ(*link.GetChildReference(0), z);

  // Replacing gives a new id and releases the child that was there.
  const int32_t before = link.GetChildId(1);
  link.ReplaceChild(1, x);
  EXPECT_GT(link.GetChildId(1), before);
  EXPECT_EQ(Ramp(x)->GetChildId(), link.GetChildId(1));
  EXPECT_TRUE(Ramp(c0)->IsReleased());

  // Moving a node that is not listed changes nothing; a listed one moves.
  COM_INSTANCE stranger = NewRamp();
  link.MoveChild(stranger, 0);
  EXPECT_EQ(*link.GetChildReference(0), z);
  // c2 goes from the last place to the first and keeps its id, so looking up that id now answers
  // position 0.
  link.MoveChild(c2, 0);
  EXPECT_EQ(*link.GetChildReference(0), c2);
  EXPECT_EQ(link.IndexOfId(Ramp(c2)->GetChildId()), 0);

  // After clearing, a lookup by whatever id c2 still reports must fail with -1, and reading a
  // position gives null instead of a stale child.
  link.Clear();
  EXPECT_EQ(link.IndexOfId(Ramp(c2)->GetChildId()), -1);
  EXPECT_EQ(link.GetChild(0), nullptr);
}

// ---- evaluation ----

TEST_F(AnimNodeTest, DiscontinuityOnTheFirstFrameUnlessMotionIsExtracted) {
  for (bool extract : {false, true}) {
    RAMP_NODE* node = nullptr;
    // The returned reference is dropped at once and the test goes on with the raw pointer, so it
    // relies on the node living on without that reference.
    NewRamp(30.0f, 1, &node);
    node->SetExtractRootMotion(extract);
    Start(node);
    STR_ANIM pose;
    Frame(node, pose, 1.0f);
    EXPECT_EQ(pose.flags, extract ? 0 : 1) << extract;
    Frame(node, pose, 1.0f);
    EXPECT_EQ(pose.flags, 0) << extract;
  }
}

TEST_F(AnimNodeTest, RootMotionFromIdentityAndOneCyclePerWrap) {
  RAMP_NODE* node = nullptr;
  NewRamp(10.0f, 0, &node);
  // With extraction the movement goes into the motion and the root stays at 0; the two must not
  // both carry it, or the character would move twice.
  node->SetExtractRootMotion(true);
  node->SetLoopForever(true);
  Start(node);
  STR_ANIM pose;
  // Start time 0: the first motion is measured from the identity.
  Frame(node, pose, 4.0f);
  EXPECT_TRUE(pose.hasMotion);
  EXPECT_FLOAT_EQ(pose.motion.t.x, 4.0f);
  EXPECT_FLOAT_EQ(pose.root.t.x, 0.0f);
  Frame(node, pose, 4.0f);  // 8
  EXPECT_FLOAT_EQ(pose.motion.t.x, 4.0f);
  // 8 -> 12 wraps to 2: the root still moves on by 4, not back by 6.
  Frame(node, pose, 4.0f);
  EXPECT_EQ(node->GetTime().GetWrapCount(), 1);
  EXPECT_FLOAT_EQ(pose.motion.t.x, 4.0f);
  EXPECT_EQ(pose.flags, 0);

  // Scale applies to the cycle displacement.
  node->SetScale(2.0f, 1.0f, 1.0f);
  Frame(node, pose, 4.0f);  // 6
  // Landing exactly on the end must not wrap yet. If it did, the next frame would run from 0 to 4
  // without a wrap and the sum below would not come out.
  Frame(node, pose, 4.0f);  // 10
  Frame(node, pose, 4.0f);  // 14 -> 4: 10 -> end (scaled 20) -> 4
  // The sum is 4 - 10 + 20 = 14: new sample minus old sample plus one cycle of 10 doubled by the
  // scale. Scaling the samples as well would give 8.
  EXPECT_FLOAT_EQ(pose.motion.t.x, 14.0f);
}

TEST_F(AnimNodeTest, AlternatingLoopMotionCancelsOverTwoWraps) {
  for (bool alternate : {false, true}) {
    RAMP_NODE* node = nullptr;
    NewRamp(10.0f, 0, &node);
    node->SetExtractRootMotion(true);
    node->GetStatus().Set(ANIM_STATUS::ALTERNATE, alternate);
    // The wrap count is set by hand, so no frame has to run. Two wraps of a 10 long cycle add 10 +
    // 10 = 20; when alternating, the second goes back over the first, 10 - 10 = 0.
    node->GetTime().SetWrapCount(2);
    node->SampleRootAndChannels(0.0f);
    QUATERNION_VECTOR s = node->GetCurrentRoot();
    node->AccumulateLoopMotion(&s);
    EXPECT_FLOAT_EQ(s.t.x, alternate ? 0.0f : 20.0f) << alternate;
  }
}

TEST_F(AnimNodeTest, QueuedNodeStartsInTheFrameTheFirstEnds) {
  COM_INSTANCE a = NewRamp(10.0f), b = NewRamp(10.0f);
  // The marker comes out as z of the channel translations, so the checks can tell whose samples
  // reached the pose.
  Ramp(b)->marker = 7.0f;
  Ramp(a)->QueueNext(b);
  // Without a cross-fade there is nothing to overlap, so the lead time stays 0 and b waits for a's
  // real end.
  EXPECT_FLOAT_EQ(Ramp(a)->GetTime().GetLeadTime(), 0.0f);
  Start(Ramp(a));
  STR_ANIM pose;
  // Three steps of 3 reach 9, just short of the end at 10; the fourth passes it.
  for (int i = 0; i < 3; ++i) Frame(Ramp(a), pose, 3.0f);
  EXPECT_FALSE(Ramp(b)->IsActive());
  Frame(Ramp(a), pose, 3.0f);  // 12: the end
  EXPECT_TRUE(Ramp(a)->IsEnded());
  EXPECT_TRUE(Ramp(b)->IsActive());
  // b is advanced by the whole frame step of 3, not by the 2 that a ran past its end.
  EXPECT_FLOAT_EQ(Ramp(b)->GetTime().GetCurrent(), 3.0f);
  ASSERT_NE(pose.channels, nullptr);
  EXPECT_FLOAT_EQ(pose.channels[0].t.z, 7.0f);  // b's output replaced a's
  EXPECT_EQ(pose.flags, 1);                      // b's first frame
}

TEST_F(AnimNodeTest, CrossFadedNodeStartsOneBlendInBeforeTheEnd) {
  COM_INSTANCE a = NewRamp(30.0f), b = NewRamp(30.0f);
  Ramp(b)->SetCrossFade(true);
  Ramp(a)->QueueNext(b);
  // Queueing a cross-faded node gives a a lead time as long as the blend-in, 10 frames.
  EXPECT_FLOAT_EQ(Ramp(a)->GetTime().GetLeadTime(), 10.0f);
  Start(Ramp(a));
  STR_ANIM pose;
  int frame = 0;
  // The lead test uses the time left by the step before and is strict: frame 21 sees 10 left,
  // which is not below 10, and frame 22 sees 9. The cap of 40 turns a hand-over that does not come
  // into a failed check instead of an endless loop.
  while (!Ramp(b)->IsActive() && frame < 40) {
    Frame(Ramp(a), pose, 1.0f);
    ++frame;
  }
  // The lead test sees 9 frames left at frame 22.
  EXPECT_EQ(frame, 22);
  EXPECT_FALSE(Ramp(a)->IsEnded());
  EXPECT_TRUE(Ramp(b)->IsBlendingIn());
  // The pose is between a's channels and b's.
  ASSERT_NE(pose.channels, nullptr);
  EXPECT_GT(pose.channels[0].t.x, 1.0f);
  EXPECT_LT(pose.channels[0].t.x, 22.0f);
}

TEST_F(AnimNodeTest, InterruptReplacesInTheSameFrame) {
  COM_INSTANCE a = NewRamp(30.0f), b = NewRamp(30.0f);
  Ramp(b)->marker = 5.0f;
  Start(Ramp(a));
  STR_ANIM pose;
  Frame(Ramp(a), pose, 1.0f);
  // The flag has to be set before queueing, because QueueNext itself makes the switch: a is ended
  // and b active before another frame runs.
  Ramp(b)->SetInterrupt(true);
  Ramp(a)->QueueNext(b);
  EXPECT_TRUE(Ramp(a)->IsEnded());
  EXPECT_TRUE(Ramp(b)->IsActive());
  // The caller goes on evaluating a, the head of the chain, and still receives b's output.
  Frame(Ramp(a), pose, 1.0f);
  EXPECT_FLOAT_EQ(pose.channels[0].t.z, 5.0f);
}

TEST_F(AnimNodeTest, InterruptWithCrossFadeEndsThePreviousWhenTheBlendCompletes) {
  // Both clips are 100 long, so neither comes near its own end and only the completed blend can
  // end a.
  COM_INSTANCE a = NewRamp(100.0f), b = NewRamp(100.0f);
  Start(Ramp(a));
  STR_ANIM pose;
  Frame(Ramp(a), pose, 1.0f);
  Ramp(b)->SetInterrupt(true);
  Ramp(b)->SetCrossFade(true);
  Ramp(a)->QueueNext(b);
  EXPECT_FALSE(Ramp(a)->IsEnded());
  EXPECT_TRUE(Ramp(b)->IsBlendingIn());
  // Ten steps of 1 fill the blend-in of 10 exactly, but a timer finishes only when the step
  // exceeds what is left. In the tenth frame 1 is left and the step is 1, so the eleventh frame is
  // needed.
  for (int i = 0; i < 10; ++i) {
    Frame(Ramp(a), pose, 1.0f);
    EXPECT_FALSE(Ramp(a)->IsEnded()) << i;
  }
  Frame(Ramp(a), pose, 1.0f);
  EXPECT_FALSE(Ramp(b)->IsBlendingIn());
  EXPECT_TRUE(Ramp(a)->IsEnded());
}

TEST_F(AnimNodeTest, CrossFadeBetweenClipsOfDifferentChannelCounts) {
  for (auto [from, to] : {std::pair{3, 5}, std::pair{5, 2}}) {
    COM_INSTANCE a = NewRamp(100.0f, from), b = NewRamp(100.0f, to);
    Ramp(b)->marker = 9.0f;
    Start(Ramp(a));
    STR_ANIM pose;
    Frame(Ramp(a), pose, 1.0f);
    Ramp(b)->SetInterrupt(true);
    Ramp(b)->SetCrossFade(true);
    Ramp(a)->QueueNext(b);
    Frame(Ramp(a), pose, 5.0f);  // half way through the blend-in
    // The pose takes the channel count of the clip faded to, whether it grows or shrinks: 3 into 5
    // gives 5, and 5 into 2 gives 2.
    ASSERT_EQ(pose.channelCount, to);
    // Five of ten frames weigh both clips equally, so a's 0 and b's 9 give 4.5. In the 3 to 5 case
    // channels 3 and 4 have no partner in a and show 9 in full.
    for (int32_t i = 0; i < to; ++i) {
      // Shared channels blend; those a has not take b's samples.
      const float expected = i < from ? 4.5f : 9.0f;
      EXPECT_NEAR(pose.channels[i].t.z, expected, 1e-4f) << from << " " << to << " " << i;
    }
  }
}

TEST_F(AnimNodeTest, BlendIntoPoseEndsAtTheIncomingAndTheOwnSamples) {
  RAMP_NODE* node = nullptr;
  NewRamp(30.0f, 1, &node);
  node->marker = 2.0f;
  QUATERNION_VECTOR incoming;
  incoming.SetIdentity();
  incoming.t.Set(0.0f, 0.0f, -2.0f);
  for (auto [elapsed, z] : {std::pair{0.0f, -2.0f}, std::pair{10.0f, 2.0f}}) {
    // A zero step keeps the blend-in progress where it was set.
    node->GetTime().SetElapsed(elapsed);
    node->SetBlendingIn(true);
    // The pose keeps a pointer to these channels and evaluation may write through it, so each
    // round works on a new copy of the incoming sample.
    QUATERNION_VECTOR kept = incoming;
    STR_ANIM pose;
    pose.SetChannels(&kept, 1);
    float dt = 0.0f;
    node->Evaluate(&dt, &pose);
    EXPECT_NEAR(pose.channels[0].t.z, z, 1e-4f) << elapsed;
  }
}

TEST_F(AnimNodeTest, PoseBlendWithoutMotionOnlyInterpolatesTheRoot) {
  M3D::STR_ANIM_BASE a, b;
  a.root.t.Set(0.0f, 0.0f, 0.0f);
  b.root.t.Set(10.0f, 0.0f, 0.0f);
  a.motion.t.Set(3.0f, 3.0f, 3.0f);
  b.motion.t.Set(-1.0f, 0.0f, 0.0f);
  // A quarter of the way from 0 to 10 is 2.5. Had the motion been blended too, its x would be 3 +
  // 0.25 * (-1 - 3) = 2 and not the 3 expected.
  a.Blend(b, 0.25f);
  EXPECT_FLOAT_EQ(a.root.t.x, 2.5f);
  EXPECT_FLOAT_EQ(a.motion.t.x, 3.0f);
}

TEST_F(AnimNodeTest, ChannelCountsStayAtZeroOrAboveAndFreedChannelsLeaveThePoses) {
  RAMP_NODE* node = nullptr;
  NewRamp(30.0f, 3, &node);
  node->AllocateChannels(-3);
  EXPECT_EQ(node->GetChannelCount(), 0);
  EXPECT_EQ(node->GetOutputChannels(), nullptr);

  // A container's pose that shows a node's channels forgets them when the
  // node frees them.
  M3D::ANIMATION_CONTAINER container;
  RAMP_NODE* shown = nullptr;
  COM_INSTANCE ref = NewRamp(30.0f, 4, &shown);
  container.SetRoot(ref);
  container.Update(1.0f);
  // The odd start value proves that GetPose writes the count itself.
  int32_t count = -1;
  EXPECT_NE(container.GetPose(count), nullptr);
  EXPECT_EQ(count, 4);
  container.SavePose(shown);
  EXPECT_TRUE(container.IsSavedPoseValid());
  node = shown;
  // Reset frees the channels while the container still shows them. Unless its pose drops the
  // pointer, GetPose would hand out freed memory.
  node->Reset();
  EXPECT_EQ(node->GetOutputChannels(), nullptr);
  EXPECT_EQ(container.GetPose(count), nullptr);
  EXPECT_EQ(count, 0);
}

// ---- fade ----

TEST_F(AnimNodeTest, FadeStateMachine) {
  // A row gives the state and elapsed time before SetFade(on, smooth) and those expected after it.
  // The states are 0 off, 1 fading in, 2 full and 3 fading out.
  struct CASE {
    const char* name;
    int32_t state;
    float elapsed;
    bool on;
    bool smooth;
    int32_t state2;
    float elapsed2;
  };
  // Turning round in the middle mirrors the timer so that the weight does not jump: a fade-out
  // that has run 3 of 10 still shows 70 %, so the fade-in takes over at 7. A hard change switches
  // the state and leaves the timer as it was.
  const CASE cases[] = {
      {"on smooth from off", 0, 4.0f, true, true, 1, 0.0f},
      {"on smooth fading out mirrors", 3, 3.0f, true, true, 1, 7.0f},
      {"on hard", 1, 3.0f, true, false, 2, 3.0f},
      {"off smooth fading in mirrors", 1, 3.0f, false, true, 3, 7.0f},
      {"off smooth full restarts", 2, 10.0f, false, true, 3, 0.0f},
      {"off hard", 2, 3.0f, false, false, 0, 3.0f},
  };
  for (const CASE& c : cases) {
    RAMP_NODE* node = nullptr;
    NewRamp(100.0f, 1, &node);
    node->SetFadeState(c.state);
    node->GetFadeTimer().SetElapsed(c.elapsed);
    node->SetFade(c.on, c.smooth);
    EXPECT_EQ(node->GetFadeState(), c.state2) << c.name;
    EXPECT_FLOAT_EQ(node->GetFadeTimer().GetElapsed(), c.elapsed2) << c.name;
  }

  // A full fade goes out once ten frames or fewer are left.
  RAMP_NODE* node = nullptr;
  NewRamp(30.0f, 1, &node);
  node->fadeEnabled = true;
  node->SetFadeState(2);
  Start(node);
  STR_ANIM pose;
  // After 19 of 30 frames 11 are left, one too many. The next step leaves exactly 10, which is
  // enough here, as the fade looks at the time left after the step.
  Frame(node, pose, 19.0f);
  EXPECT_EQ(node->GetFadeState(), 2);
  Frame(node, pose, 1.0f);  // 10 left
  EXPECT_EQ(node->GetFadeState(), 3);
}

TEST_F(AnimNodeTest, ApplyFadeStaysInsideBothPosesAndKeepsTheRootAboveChannelZero) {
  RAMP_NODE* node = nullptr;
  NewRamp(100.0f, 4, &node);
  node->marker = 8.0f;
  // State 2 is the full fade, so a channel within the range takes the source's 8 whole and not a
  // mix.
  node->SetFadeState(2);
  STR_ANIM source;
  float dt = 1.0f;
  node->Evaluate(&dt, &source);
  // The source has four channels and this array two, so writing the range without a limit would
  // run past its end.
  QUATERNION_VECTOR main[2];
  main[0].SetIdentity();
  main[1].SetIdentity();
  STR_ANIM target;
  target.root.t.Set(1.0f, 2.0f, 3.0f);
  target.SetChannels(main, 2);
  node->SetFadeRange(1, 3, 3);  // past the target's two channels
  node->ApplyFade(&source, &target);
  // The range starts at channel 1, so neither the root nor channel 0 may change.
  EXPECT_FLOAT_EQ(target.root.t.x, 1.0f);
  EXPECT_FLOAT_EQ(main[0].t.z, 0.0f);
  EXPECT_FLOAT_EQ(main[1].t.z, 8.0f);
}

// ---- script methods ----

template <typename T>
std::vector<uint8_t> Args(T value) {
  // Script methods read their arguments from raw memory, so the value is copied byte for byte into
  // a buffer of just its size.
  std::vector<uint8_t> bytes(sizeof(T));
  std::memcpy(bytes.data(), &value, sizeof(T));
  return bytes;
}

TEST_F(AnimNodeTest, MethodsOnAPlainAnimNodeDoNothing) {
  COM_INSTANCE plain = New(M3D::ANIM_NODE::GetClassDescriptor());
  auto* owner = Owner(plain);
  ASSERT_EQ(owner->GetNode(), nullptr);
  // Each number from 16 to 56 is called with zeroed arguments and must cope with an owner that has
  // no run-time node.
  for (int32_t n = 16; n <= 56; ++n) {
    uint8_t result[64] = {};
    const std::vector<uint8_t> args(16, 0);
    owner->CallMethod(n, args.data(), result);
    // Method 41 builds a reference in the result bytes. Nothing destroys it by itself, so the
    // destructor is called by hand.
    if (n == 41) reinterpret_cast<COM_INSTANCE*>(result)->~COM_INSTANCE();
  }
  int32_t index = 0;
  owner->CallMethod(42, nullptr, &index);
  EXPECT_EQ(index, -1);
}

TEST_F(AnimNodeTest, MethodsByNumber) {
  COM_INSTANCE a = NewRamp(3.0f), b = NewRamp(30.0f);
  auto* owner = Owner(a);
  // 37: playing until the end is reached.
  Start(Ramp(a));
  uint8_t playing = 0;
  owner->CallMethod(37, nullptr, &playing);
  EXPECT_EQ(playing, 1);
  STR_ANIM pose;
  Frame(Ramp(a), pose, 4.0f);
  owner->CallMethod(37, nullptr, &playing);
  EXPECT_EQ(playing, 0);

  // 22 queues; 55 then starts the queued node at the next evaluation.
  COM_INSTANCE c = NewRamp(30.0f), d = NewRamp(30.0f);
  Start(Ramp(c));
  const uint32_t word = P32<COM_HANDLE>(d.GetHandle()).Raw();
  // References travel as the raw 32-bit word of the handle. The temporary buffer lives until the
  // end of this statement, which covers the call.
  Owner(c)->CallMethod(22, Args(word).data(), nullptr);
  EXPECT_EQ(Ramp(c)->GetLink().next, d);
  Frame(Ramp(c), pose, 1.0f);
  EXPECT_FALSE(Ramp(d)->IsActive());
  Owner(c)->CallMethod(55, Args(0.0f).data(), nullptr);
  Frame(Ramp(c), pose, 1.0f);
  EXPECT_TRUE(Ramp(d)->IsActive());

  // A reference to an object of another class is no node: ignored.
  COM_INSTANCE stranger = NewEntity(2009);
  Owner(d)->CallMethod(22, Args(P32<COM_HANDLE>(stranger.GetHandle()).Raw()).data(), nullptr);
  Owner(d)->CallMethod(23, Args(P32<COM_HANDLE>(stranger.GetHandle()).Raw()).data(), nullptr);
  EXPECT_TRUE(Ramp(d)->GetLink().next.IsNull());

  // 41 with the child count answers an empty reference; 42 finds the child.
  Ramp(b)->GetLink().AddChild(c);
  // The call constructs the reference in place, so it gets aligned raw bytes. A live COM_INSTANCE
  // here would be overwritten without being destroyed.
  alignas(COM_INSTANCE) uint8_t child[sizeof(COM_INSTANCE)];
  Owner(b)->CallMethod(41, Args(int32_t(1)).data(), child);
  EXPECT_TRUE(reinterpret_cast<COM_INSTANCE*>(child)->IsNull());
  reinterpret_cast<COM_INSTANCE*>(child)->~COM_INSTANCE();
  int32_t index = -5;
  Owner(b)->CallMethod(42, Args(P32<COM_HANDLE>(c.GetHandle()).Raw()).data(), &index);
  EXPECT_EQ(index, 0);

  // Flags and time line.
  Owner(b)->CallMethod(30, Args(uint8_t(1)).data(), nullptr);
  Owner(b)->CallMethod(56, Args(4.0f).data(), nullptr);
  Owner(b)->CallMethod(20, Args(12.0f).data(), nullptr);
  Owner(b)->CallMethod(47, Args(2.5f).data(), nullptr);
  EXPECT_TRUE(Ramp(b)->GetStatus().Has(ANIM_STATUS::CROSS_FADE));
  EXPECT_FLOAT_EQ(Ramp(b)->GetTime().GetDuration(), 4.0f);
  EXPECT_FLOAT_EQ(Ramp(b)->GetTime().GetEnd(), 12.0f);
  EXPECT_FLOAT_EQ(Ramp(b)->scriptValue, 2.5f);
}

}  // namespace
}  // namespace VYN::TEST
