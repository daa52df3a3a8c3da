// Animation handles: the defaults, the play times, the start on a real
// pooled player (what each setting becomes there), the "ANIM_CHK" chunk in
// its three versions, the script methods by number, the chain, and the
// stored image through a databank.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "3DEngine/Sources/Behavior/AnimNode/AnimNode.h"
#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeKinds.h"
#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeStruct.h"
#include "3DEngine/Sources/Behavior/BehaviorManager.h"
#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"
#include "3DEngine/Sources/Behavior/Datas/StreamedAnimation/StreamAnimation.h"
#include "3DEngine/Sources/Behavior/HipsAnim/HipsAnim.h"
#include "GameLayer/Sources/Motion/Anim.h"
#include "KernelCom/Sources/Chunk/Chunk.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "TestKit/Sources/ScriptMemoryBlock.h"

namespace VYN::TEST {
namespace {

using M3D::ANIM_PC;
using M3D::ANIM_STATUS;
using M3D::STREAM_ANIMATION;

// Exercises animation handles on real engine objects: a test makes a handle and an animation,
// changes settings, then reads the effect back from the handle, its player, a chunk or a stored
// image. The fixture holds a reference to what its helpers make until the teardown, so raw
// pointers stay usable for a whole test. Chunk bytes are built by hand and given to the reader of
// one version, so the readers are tested apart from the writer. Warnings and failures are counted
// in m_failures, which is cleared before a step whose own count matters.
constexpr int32_t kClipId = 21;

// Compares exactly, with no tolerance. That works because the tests use values a float holds
// exactly, such as 0.25 and 0.5, and expect them back unchanged.
bool SameVector(const VECTOR& v, const VECTOR& w) { return v.x == w.x && v.y == w.y && v.z == w.z; }

// Test bodies keep raw pointers to handles and plain copies of references. Both rest on m_held,
// which is emptied only in TearDown.
class AnimTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    // The class descriptors must be ready before the first CreateNew, which finds its class by
    // number.
    InitAllClassDescriptorsOnce();
  }
  void TearDown() override {
    // The order matters: the test's own references go first, then the behaviour manager, and only
    // then the handles of each class. The base teardown comes last because the handles were made
    // on its set-up.
    m_held.clear();
    M3D::BEHAVIOR_MANAGER::DeleteInstance();
    DropClassHandles(SINT::ANIM::GetClassDescriptor());
    DropClassHandles(ANIM_PC::GetClassDescriptor());
    DropClassHandles(STREAM_ANIMATION::GetClassDescriptor());
    DropClassHandles(M3D::HIPS_ANIM::GetClassDescriptor());
    DATABANK_TEST::TearDown();
  }

  // A new dynamic object of the class, held by the test.
  KCOM::COMMUNICATOR* New(int32_t classId) {
    // The new reference is filled in place in the vector. A later call may move the elements, so
    // callers take copies of m_held.back() and never keep a C++ reference to it.
    m_held.emplace_back();
    EXPECT_TRUE(m_held.back().CreateNew(classId, VYN_STRING("")));
    // The pointer is borrowed: m_held keeps the object, and the caller must not delete it.
    return m_held.back().GetCommunicator(0);
  }
  // Gives null when the object is missing or of another class. The first test checks this once and
  // the others rely on it.
  SINT::ANIM* NewAnim() { return dynamic_cast<SINT::ANIM*>(New(SINT::ANIM::CLASS_ID)); }
  // A loaded animation of n frames, and its reference.
  COM_INSTANCE NewClip(uint32_t frames) {
    // New has just appended the object, so m_held.back() below is this clip. The reference is
    // returned by value and survives growth of the vector.
    auto* clip = dynamic_cast<ANIM_PC*>(New(ANIM_PC::CLASS_ID));
    clip->SetNbFrames(frames);
    return m_held.back();
  }
  // Same steps as NewClip for the other class an animation handle accepts. Here the frame count is
  // signed.
  COM_INSTANCE NewStreamed(int32_t frames) {
    auto* streamed = dynamic_cast<STREAM_ANIMATION*>(New(STREAM_ANIMATION::CLASS_ID));
    streamed->SetNbFrames(frames);
    return m_held.back();
  }
  // Calls method n with the object's reference as self.
  static void Call(KCOM::COMMUNICATOR* object, int32_t n, const void* arguments, void* result = nullptr) {
    // CallMethod sees only untyped memory, so the caller must lay out the arguments and the result
    // exactly as method n reads and writes them. A wrong size would not be noticed by the
    // compiler.
    COM_INSTANCE self(object);
    object->GetDescriptor()->CallMethod(n, &self, result, const_cast<void*>(arguments));
  }
  // Builds chunk bytes in reading order: class id, object id, flag bytes, repeat count, speed,
  // start, end, three factors, then the tail. With five flags the part before the tail is 8 + 5 +
  // 4 + 12 + 12 = 41 bytes. The tail carries what later versions add: one byte for version 2, two
  // for version 3.
  static std::vector<uint8_t> Chunk(int32_t classId, int32_t objectId, std::vector<uint8_t> flags, int32_t repeat,
                                    float speed, float start, float end, VECTOR factors,
                                    std::vector<uint8_t> tail = {}) {
    KCORE::MEM_STREAM out(64);
    out.SetWriteMode(true);
    out.PutInt(classId);
    out.PutInt(objectId);
    for (uint8_t flag : flags) out.PutUChar(flag);
    out.PutInt(repeat);
    out.PutFloat(speed);
    out.PutFloat(start);
    out.PutFloat(end);
    out.PutFloat(factors.x);
    out.PutFloat(factors.y);
    out.PutFloat(factors.z);
    for (uint8_t byte : tail) out.PutUChar(byte);
    const auto* data = static_cast<const uint8_t*>(out.GetBuffer());
    // The bytes are copied out because the stream's buffer goes away with the stream when the
    // function returns.
    return std::vector<uint8_t>(data, data + out.GetSize());
  }
  // The bytes come by value because the stream takes a writable pointer; the caller's table entry
  // stays as it was.
  static void ReadChunk(SINT::ANIM& anim, int32_t version, std::vector<uint8_t> bytes) {
    KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
    // The readers take an untyped instance, so the pointer must first become the base pointer.
    // Converting an ANIM pointer straight to void could give another address if the base is not at
    // the start of the object.
    void* instance = static_cast<KCOM::COMMUNICATOR*>(&anim);
    if (version == 1) SINT::ANIM::ReadChunkV1(&stream, instance);
    if (version == 2) SINT::ANIM::ReadChunkV2(&stream, instance);
    if (version == 3) SINT::ANIM::ReadChunkV3(&stream, instance);
  }

  // In order of creation, so front() is the first object a test made.
  std::vector<COM_INSTANCE> m_held;
};

TEST_F(AnimTest, ANewHandleHasTheDefaultsAndNoPlayTime) {
  SINT::ANIM* anim = NewAnim();
  ASSERT_NE(anim, nullptr);
  EXPECT_TRUE(anim->GetFlagA());
  EXPECT_FALSE(anim->GetFlagB() || anim->GetFlagC() || anim->GetFlagD() || anim->GetHoldFlag() ||
               anim->GetFlagE() || anim->GetFlagF());
  EXPECT_TRUE(anim->GetFlagG());
  EXPECT_EQ(anim->GetRepeatCount(), 1);
  EXPECT_EQ(anim->GetSpeed(), 1.0f);
  EXPECT_EQ(anim->GetStartFrame(), 0.0f);
  // An end of -1 stands for no end chosen: a clip of 60 frames then plays all 60, as the play time
  // table shows.
  EXPECT_EQ(anim->GetEndFrame(), -1.0f);
  EXPECT_EQ(anim->GetWeight(), 1.0f);
  EXPECT_TRUE(SameVector(anim->GetFactors(), VECTOR(1.0f, 1.0f, 1.0f)));
  EXPECT_TRUE(anim->GetAnimation().IsNull());
  // A handle that has no player counts as finished, so code that waits for the end does not wait
  // on one never started.
  EXPECT_TRUE(anim->IsFinished());
  EXPECT_FALSE(anim->IsDataLoaded());
  EXPECT_EQ(anim->GetKind(), SINT::ANIM_ABC::KIND_SINGLE);
  EXPECT_EQ(anim->GetFrameCount(), 0);
  // Without an animation there are no frames, so both times are zero whatever the speed.
  EXPECT_EQ(anim->GetPlayTimeMs(), 0.0f);
  EXPECT_EQ(anim->GetDurationSeconds(), 0.0f);
  // Both calls have nothing to work on here and must pass without a failure.
  anim->LoadData(0);
  anim->UnloadData();
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(AnimTest, TheClassesAreRegisteredWithTheirMethodsAndChunks) {
  KCOM::CLASS_DESCRIPTOR* base = SINT::ANIM_ABC::GetClassDescriptor();
  KCOM::CLASS_DESCRIPTOR* anim = SINT::ANIM::GetClassDescriptor();
  EXPECT_EQ(FindClassDescriptor(SINT::ANIM_ABC::CLASS_ID), base);
  EXPECT_EQ(FindClassDescriptor(SINT::ANIM::CLASS_ID), anim);
  EXPECT_EQ(anim->GetParent(), base);
  EXPECT_TRUE(base->IsAbstract());
  EXPECT_FALSE(anim->IsAbstract());
  // Methods are numbered from 0, so the count is the last number plus one. The derived class goes
  // on with the base's numbering, so its count includes the inherited methods.
  EXPECT_EQ(base->GetMethodCount(), SINT::ANIM_ABC::LAST_METHOD + 1);
  EXPECT_EQ(anim->GetMethodCount(), SINT::ANIM::METHOD_SET_STREAM_ANIMATION + 1);
  for (int32_t version : {1, 2, 3}) EXPECT_NE(anim->FindChunkReader(KCOM::CHUNK("ANIM_CHK", version)), nullptr);
  // A reference to the abstract class makes no object.
  COM_INSTANCE none;
  // Two outcomes are accepted: the creation is refused, or it succeeds and yields no object. Only
  // a real object fails the check.
  EXPECT_FALSE(none.CreateNew(SINT::ANIM_ABC::CLASS_ID, VYN_STRING("")) && none.GetCommunicator(0) != nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(AnimTest, PlayTimesFollowTheFrameWindowRepeatsAndSpeed) {
  // At speed 1 a second has 30 frames. The whole clip is 60 frames, 2000 ms; the window 10 to 40
  // is 30 frames, 1000 ms. Three repeats give 6000 ms, and -2 counts as two: 2 x 2000 / 2 = 2000
  // ms. A negative speed or a reversed window gives the same positive time, and speed 0 gives 0
  // instead of a division by zero.
  const struct {
    int32_t repeat;
    float speed, start, end, ms;
  } cases[] = {
      {1, 1.0f, 0.0f, -1.0f, 2000.0f},  {1, 2.0f, 0.0f, -1.0f, 1000.0f}, {1, 1.0f, 10.0f, 40.0f, 1000.0f},
      {3, 1.0f, 0.0f, -1.0f, 6000.0f},  {-2, 2.0f, 0.0f, -1.0f, 2000.0f}, {1, -1.0f, 0.0f, 30.0f, 1000.0f},
      {1, -1.0f, 30.0f, 0.0f, 1000.0f}, {1, 0.0f, 0.0f, -1.0f, 0.0f},    {4, 0.0f, 10.0f, 40.0f, 0.0f},
  };
  SINT::ANIM* anim = NewAnim();
  anim->SetAnimation(NewClip(60));
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "repeat " << c.repeat << " speed " << c.speed << " window " << c.start << ".."
                                    << c.end);
    // The free function and the handle's getter are held to the same table, so the two cannot
    // drift apart. The handle is reused, and each pass overwrites all four settings.
    EXPECT_EQ(SINT::ComputeAnimPlayTimeMs(60, c.repeat, c.speed, c.start, c.end), c.ms);
    anim->SetRepeatCount(c.repeat);
    anim->SetSpeed(c.speed);
    anim->SetStartFrame(c.start);
    anim->SetEndFrame(c.end);
    EXPECT_EQ(anim->GetPlayTimeMs(), c.ms);
  }
  // Seconds: frames / (speed x 30), whatever the repeats and window.
  anim->SetSpeed(2.0f);
  // The last case left four repeats and the window 10 to 40 on the handle, yet the result is 60 /
  // (2 x 30) = 1 second.
  EXPECT_FLOAT_EQ(anim->GetDurationSeconds(), 1.0f);
  // The length of the animation itself also leaves out the speed: 60 frames at 30 a second are
  // 2000 ms, though the handle plays at speed 2.
  EXPECT_FLOAT_EQ(anim->GetAnimationLengthMs(), 2000.0f);
}

TEST_F(AnimTest, AStreamedAnimationGivesItsOwnFrameCount) {
  SINT::ANIM* anim = NewAnim();
  anim->SetAnimation(NewStreamed(90));
  EXPECT_EQ(anim->GetFrameCount(), 90);
  // 90 frames / 30 = 3 seconds, with the default speed, repeat count and window.
  EXPECT_FLOAT_EQ(anim->GetPlayTimeMs(), 3000.0f);
  // Data of another class is no animation.
  anim->SetAnimation(m_held.front());
  // m_held.front() is the handle itself, the first object made here, so an ANIM was offered as
  // animation data. The refusal also drops the streamed animation that was bound before.
  EXPECT_TRUE(anim->GetAnimation().IsNull());
}

// Only failures are checked here; the warning this call gives is counted in the next test.
TEST_F(AnimTest, UnloadingLeavesAnAnimationMadeAtRunTimeAsItIs) {
  SINT::ANIM* anim = NewAnim();
  anim->SetAnimation(NewClip(30));
  ASSERT_TRUE(anim->IsDataLoaded());
  anim->UnloadData();
  EXPECT_TRUE(anim->IsDataLoaded());
  EXPECT_EQ(anim->GetFrameCount(), 30);
  EXPECT_EQ(m_failures.Failures(), 0);
}

// Unloading asks the databank to give the data back; data made at run time
// has no databank, so it stays where it is, with a warning naming both.
TEST_F(AnimTest, UnloadingAnAnimationMadeAtRunTimeWarnsAndKeepsIt) {
  SINT::ANIM* anim = NewAnim();
  const COM_INSTANCE clip = NewClip(30);
  anim->SetAnimation(clip);
  // Cleared just before the call, so the single warning counted below can come only from the
  // unload.
  m_failures.Clear();
  anim->UnloadData();
  EXPECT_TRUE(anim->IsDataLoaded());
  EXPECT_EQ(m_failures.Failures(), 0);
  EXPECT_EQ(m_failures.Warnings(), 1);
  // The warning must name the handle by its object id and the animation as class id, underscore,
  // object id, so that both can be found from the log.
  EXPECT_TRUE(m_failures.Contains("ANIM " + std::to_string(anim->GetHandle()->GetObjectId()) +
                                  " : its animation " + std::to_string(ANIM_PC::CLASS_ID) + "_" +
                                  std::to_string(clip.GetHandle()->GetObjectId()) + " was made at run time"));
}

// The run-time flag reaches the player's byte of its own, set and cleared,
// and a player taken again from the pool starts without it.
TEST_F(AnimTest, StartHandsTheRunTimeFlagToThePlayer) {
  SINT::ANIM* anim = NewAnim();
  anim->SetAnimation(NewClip(60));
  // The order matters: off after on shows that the flag is cleared, and on again shows that
  // clearing it does no lasting harm.
  for (const bool on : {true, false, true}) {
    SCOPED_TRACE(on);
    anim->SetFlagE(on);
    COM_INSTANCE player;
    anim->Start(player);
    M3D::ANIM_NODE_STRUCT* node = M3D::ANIM_NODE::GetAnimNodeStruct(&player);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->runTimeFlag, on);
    // Reset is called directly, so the check does not depend on which player the pool hands out
    // next. In the passes with the flag on, it must take the flag away.
    node->Reset();
    EXPECT_FALSE(node->runTimeFlag);
  }
}

// Each setting made below differs from its default, so one that Start forgot to hand over would
// show on the player. Flag E is left out because it has a test of its own.
TEST_F(AnimTest, StartHandsEverySettingToAFreshPooledPlayerAfterBindingTheAnimation) {
  SINT::ANIM* anim = NewAnim();
  const COM_INSTANCE clip = NewClip(60);
  anim->SetAnimation(clip);
  anim->SetFlagA(false);
  anim->SetFlagB(true);
  anim->SetFlagC(true);
  anim->SetFlagD(true);
  anim->SetHoldFlag(true);
  anim->SetRepeatCount(3);
  anim->SetSpeed(2.0f);
  anim->SetStartFrame(5.0f);
  anim->SetEndFrame(50.0f);
  anim->SetWeight(0.5f);
  anim->SetFactors(2.0f, 3.0f, 4.0f);
  anim->SetFlagF(true);
  anim->SetFlagG(false);

  COM_INSTANCE player;
  // Start fills the caller's reference and returns that same object, so calls can be chained. The
  // handle keeps a reference to the player too.
  EXPECT_EQ(&anim->Start(player), &player);
  ASSERT_FALSE(player.IsNull());
  EXPECT_EQ(anim->GetPlayer(), player);
  // The status, time and weights are read through the hips kind of node; a player of another kind
  // would give null and stop the test here.
  auto* node = M3D::AnimNodeAsHips(M3D::ANIM_NODE::GetAnimNodeStruct(&player));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->GetAnimation(), clip);
  const ANIM_STATUS& status = node->GetStatus();
  // Flags A and G were switched off above, and ABSOLUTE_ROOT and POOLED are the two status bits
  // expected off.
  EXPECT_FALSE(status.Has(ANIM_STATUS::ABSOLUTE_ROOT));
  EXPECT_TRUE(status.Has(ANIM_STATUS::EXTRACT_ROOT_MOTION));
  EXPECT_TRUE(status.Has(ANIM_STATUS::INTERRUPT));
  EXPECT_TRUE(status.Has(ANIM_STATUS::CROSS_FADE));
  EXPECT_TRUE(status.Has(ANIM_STATUS::LOOP));
  EXPECT_TRUE(node->GetTime().IsLoopForever());
  EXPECT_FALSE(status.Has(ANIM_STATUS::POOLED));
  // The player loops forever, yet the repeat count still goes over as it is and is not replaced by
  // some special value.
  EXPECT_EQ(node->GetTime().GetLoops(), 3);
  EXPECT_EQ(node->GetTime().GetSpeed(), 2.0f);
  EXPECT_EQ(node->GetTime().GetStart(), 5.0f);
  // The order inside Start matters here: binding the 60-frame clip gives the player an end of 60,
  // so the handle's 50 lasts only when written after the binding.
  EXPECT_EQ(node->GetTime().GetEnd(), 50.0f);
  // The handle has one weight, and the player gets it on all three axes.
  EXPECT_TRUE(SameVector(node->GetWeights().first, VECTOR(0.5f, 0.5f, 0.5f)));
  EXPECT_TRUE(SameVector(node->GetScale().scale, VECTOR(2.0f, 3.0f, 4.0f)));
  EXPECT_TRUE(node->savePoseOnEnd);
  EXPECT_FALSE(anim->IsFinished());

  // The end frame goes over only when above 0 or when playing backwards.
  const struct {
    // With end -1 and speed 1 the player keeps 60, the clip's own length. With speed -1 the same
    // -1 does go over, because backwards play takes the end as given.
    float end, speed, expected;
  } ends[] = {{-1.0f, 1.0f, 60.0f}, {50.0f, 1.0f, 50.0f}, {-1.0f, -1.0f, -1.0f}};
  // The earlier player stays referenced while the next one is taken, so the pool has no reason to
  // give the same one out again.
  COM_INSTANCE previous = player;
  for (const auto& e : ends) {
    SCOPED_TRACE(testing::Message() << "end " << e.end << " speed " << e.speed);
    anim->SetEndFrame(e.end);
    anim->SetSpeed(e.speed);
    COM_INSTANCE next;
    anim->Start(next);
    ASSERT_FALSE(next.IsNull());
    EXPECT_FALSE(next == previous) << "each start takes a new player";
    EXPECT_EQ(anim->GetPlayer(), next);
    EXPECT_EQ(M3D::ANIM_NODE::GetAnimNodeStruct(&next)->GetTime().GetEnd(), e.expected);
    previous = next;
  }
  anim->Stop();
  // Several players were started from this handle, but after Stop the handle alone decides the
  // answer: it is finished.
  EXPECT_TRUE(anim->IsFinished());
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(AnimTest, TheChunkSetsItsVersionsFieldsAndRefusesWhatItCannotTake) {
  // Only a handle is registered, with no clip data behind it. Reading a chunk has to bind the
  // reference by its ids, not need the animation loaded.
  m_database->CreateObjectHandle(ANIM_PC::CLASS_ID, kClipId, VYN_STRING(""), ANIM_PC::GetClassDescriptor());
  const VECTOR factors(2.0f, 3.0f, 4.0f);
  // The 2 is there on purpose: flag D must come out false, since only the value 1 counts as true.
  const std::vector<uint8_t> flags = {0, 1, 1, 2, 1};
  // "read" says whether the chunk is taken at all, "animation" whether it binds one, and g and f
  // are the two flags expected afterwards. A version without a byte for a flag leaves its default:
  // G on, F off.
  const struct {
    const char* name;
    int32_t version;
    std::vector<uint8_t> bytes;
    bool read, animation, g, f;
  } cases[] = {
      {"v1", 1, Chunk(ANIM_PC::CLASS_ID, kClipId, flags, 4, 2.0f, 5.0f, 40.0f, factors), true, true, true, false},
      {"v2 clears G", 2, Chunk(ANIM_PC::CLASS_ID, kClipId, flags, 4, 2.0f, 5.0f, 40.0f, factors, {0}), true, true,
       false, false},
      {"v3 G then F", 3, Chunk(ANIM_PC::CLASS_ID, kClipId, flags, 4, 2.0f, 5.0f, 40.0f, factors, {1, 1}), true,
       true, true, true},
      {"v3 byte 2 is false", 3, Chunk(ANIM_PC::CLASS_ID, kClipId, flags, 4, 2.0f, 5.0f, 40.0f, factors, {2, 2}),
       true, true, false, false},
      {"negative id", 1, Chunk(ANIM_PC::CLASS_ID, -3, flags, 4, 2.0f, 5.0f, 40.0f, factors), true, false, true,
       false},
      {"negative class", 1, Chunk(-1, kClipId, flags, 4, 2.0f, 5.0f, 40.0f, factors), true, false, true, false},
      {"another class", 1, Chunk(SINT::ANIM::CLASS_ID, kClipId, flags, 4, 2.0f, 5.0f, 40.0f, factors), true, false, true,
       false},
      {"v3 cut short", 3, Chunk(ANIM_PC::CLASS_ID, kClipId, flags, 4, 2.0f, 5.0f, 40.0f, factors, {1}), false,
       false, true, false},
      {"v1 cut short", 1, {1, 2, 3}, false, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_failures.Clear();
    // A new handle for each case, so a value that was not read shows its default and nothing is
    // left from the case before.
    SINT::ANIM* anim = NewAnim();
    ReadChunk(*anim, c.version, c.bytes);
    EXPECT_EQ(anim->GetAnimation().IsNull(), !c.animation);
    if (c.animation) EXPECT_EQ(anim->GetAnimation().GetHandle()->GetObjectId(), kClipId);
    // A chunk is taken whole or not at all. With one tail byte, version 3 has 42 of its 43 bytes,
    // and even the fields that were complete must keep their defaults.
    EXPECT_EQ(anim->GetRepeatCount(), c.read ? 4 : 1);
    EXPECT_EQ(anim->GetSpeed(), c.read ? 2.0f : 1.0f);
    EXPECT_EQ(anim->GetStartFrame(), c.read ? 5.0f : 0.0f);
    EXPECT_EQ(anim->GetEndFrame(), c.read ? 40.0f : -1.0f);
    EXPECT_TRUE(SameVector(anim->GetFactors(), c.read ? factors : VECTOR(1.0f, 1.0f, 1.0f)));
    // Flag A defaults to on and the chunk holds 0 for it, so it is on exactly when the chunk was
    // refused.
    EXPECT_EQ(anim->GetFlagA(), !c.read);
    EXPECT_EQ(anim->GetFlagB(), c.read);
    EXPECT_FALSE(anim->GetFlagD()) << "a bool is true only when it is 1";
    EXPECT_EQ(anim->GetHoldFlag(), c.read);
    EXPECT_EQ(anim->GetFlagG(), c.g);
    EXPECT_EQ(anim->GetFlagF(), c.f);
    // One warning is due for a chunk cut short and for an id of another class. A negative id or
    // class is a normal way to name no animation and gives none. The rfind at position 0 tests
    // whether the name starts with "negative".
    const int warnings = (c.read && c.animation) || std::string(c.name).rfind("negative", 0) == 0 ? 0 : 1;
    EXPECT_EQ(m_failures.Warnings(), warnings);
    // A refused chunk must be named with its version, so the log tells which reader turned it
    // down.
    if (!c.read) EXPECT_TRUE(m_failures.Contains("\"ANIM_CHK\" version " + std::to_string(c.version)));
    EXPECT_EQ(m_failures.Failures(), 0);
  }
}

// Negative and fractional values are used because they would show a lost sign or a rounding on the
// way through the bytes.
TEST_F(AnimTest, WrittenSettingsAndChunksReadBackTheSame) {
  SINT::ANIM* source = NewAnim();
  source->SetAnimation(NewStreamed(30));
  source->SetFlagA(false);
  source->SetFlagC(true);
  source->SetHoldFlag(true);
  source->SetRepeatCount(-2);
  source->SetSpeed(-1.5f);
  source->SetStartFrame(3.0f);
  source->SetEndFrame(9.0f);
  source->SetFactors(0.5f, 0.25f, 2.0f);
  source->SetFlagF(true);
  source->SetFlagG(false);
  KCORE::MEM_STREAM out(64);
  out.SetWriteMode(true);
  source->WriteChunk(out);
  // The writer produces version 3, so the size must match exactly: a missing or extra field shows
  // here before any reading.
  ASSERT_EQ(out.GetSize(), SINT::ANIM::CHUNK_V3_SIZE);
  std::vector<uint8_t> bytes(static_cast<const uint8_t*>(out.GetBuffer()),
                             static_cast<const uint8_t*>(out.GetBuffer()) + out.GetSize());
  // The settings part alone, into another handle.
  SINT::ANIM* settings = NewAnim();
  // The first 8 bytes are the class id and the object id. The settings start after them and can be
  // read alone, without touching the animation.
  std::vector<uint8_t> part(bytes.begin() + 8, bytes.begin() + 8 + SINT::ANIM::SETTINGS_SIZE);
  KCORE::MEM_STREAM in(part.data(), static_cast<int32_t>(part.size()));
  ASSERT_TRUE(settings->ReadSettings(in));
  // One byte short is enough for a refusal. The second stream has its own position, so the read
  // before it does not matter.
  KCORE::MEM_STREAM cut(part.data(), SINT::ANIM::SETTINGS_SIZE - 1);
  EXPECT_FALSE(NewAnim()->ReadSettings(cut));
  SINT::ANIM* whole = NewAnim();
  ReadChunk(*whole, 3, bytes);
  // Both ways of reading must give the same settings. Flags G and F are checked on the whole chunk
  // only.
  for (SINT::ANIM* copy : {settings, whole}) {
    EXPECT_FALSE(copy->GetFlagA());
    EXPECT_TRUE(copy->GetFlagC());
    EXPECT_TRUE(copy->GetHoldFlag());
    EXPECT_EQ(copy->GetRepeatCount(), -2);
    EXPECT_EQ(copy->GetSpeed(), -1.5f);
    EXPECT_EQ(copy->GetStartFrame(), 3.0f);
    EXPECT_EQ(copy->GetEndFrame(), 9.0f);
    EXPECT_TRUE(SameVector(copy->GetFactors(), VECTOR(0.5f, 0.25f, 2.0f)));
  }
  EXPECT_FALSE(whole->GetFlagG());
  EXPECT_TRUE(whole->GetFlagF());
  // A run-time animation has no stored id: the chunk names none.
  EXPECT_TRUE(whole->GetAnimation().IsNull());
}

TEST_F(AnimTest, ScriptMethodsByNumber) {
  SINT::ANIM* anim = NewAnim();
  const COM_INSTANCE clip = NewClip(60);
  const COM_INSTANCE streamed = NewStreamed(45);
  // Script arguments are plain memory: a flag is one byte, a number four bytes, and the factors
  // three floats in a row.
  uint8_t on = 1;
  Call(anim, SINT::ANIM_ABC::METHOD_SET_FLAG_D, &on);
  uint8_t flag = 0;
  Call(anim, SINT::ANIM_ABC::METHOD_GET_FLAG_D, nullptr, &flag);
  EXPECT_EQ(flag, 1);
  int32_t repeat = 3;
  Call(anim, SINT::ANIM_ABC::METHOD_SET_REPEAT_COUNT, &repeat);
  float speed = 2.0f;
  Call(anim, SINT::ANIM_ABC::METHOD_SET_SPEED, &speed);
  float factors[3] = {4.0f, 5.0f, 6.0f};
  Call(anim, SINT::ANIM_ABC::METHOD_SET_FACTORS, factors);
  static float x, y, z;
  // The method writes through 32-bit addresses, so the three floats are statics covered by script
  // memory blocks, which must live until the call below has returned.
  const TEST::SCRIPT_MEMORY_BLOCK scriptX(x), scriptY(y), scriptZ(z);
  x = y = z = 0.0f;
  const uint32_t outs[3] = {P32<float>(&x).Raw(), 0, P32<float>(&z).Raw()};
  Call(anim, SINT::ANIM_ABC::METHOD_GET_FACTORS, outs);
  EXPECT_EQ(x, 4.0f);
  EXPECT_EQ(y, 0.0f) << "no address, nothing written";
  EXPECT_EQ(z, 6.0f);
  float weight = 0.25f;
  Call(anim, SINT::ANIM_ABC::METHOD_SET_WEIGHT, &weight);
  EXPECT_EQ(anim->GetWeight(), 0.25f);

  // 41 takes a loaded animation only, 43 a streamed one only.
  const uint32_t clipWord = clip.GetWord();
  const uint32_t streamedWord = streamed.GetWord();
  Call(anim, SINT::ANIM::METHOD_SET_ANIMATION, &streamedWord);
  EXPECT_TRUE(anim->GetAnimation().IsNull());
  Call(anim, SINT::ANIM::METHOD_SET_ANIMATION, &clipWord);
  EXPECT_EQ(anim->GetAnimation(), clip);
  int32_t frames = 0;
  Call(anim, SINT::ANIM_ABC::METHOD_GET_FRAME_COUNT, nullptr, &frames);
  EXPECT_EQ(frames, 60);
  float seconds = 0.0f;
  Call(anim, SINT::ANIM_ABC::METHOD_GET_DURATION_SECONDS, nullptr, &seconds);
  EXPECT_FLOAT_EQ(seconds, 1.0f);
  // Plain bytes with the right alignment, because the method constructs its result there. A live
  // COM_INSTANCE in that place would be overwritten without being destroyed.
  alignas(COM_INSTANCE) unsigned char result[sizeof(COM_INSTANCE)];
  Call(anim, SINT::ANIM::METHOD_GET_ANIMATION, nullptr, result);
  auto* got = reinterpret_cast<COM_INSTANCE*>(result);
  EXPECT_EQ(*got, clip);
  // The bytes have no destructor of their own, so each result is destroyed by hand, once per call
  // and before the next call builds another in the same place.
  got->~COM_INSTANCE();
  Call(anim, SINT::ANIM::METHOD_SET_STREAM_ANIMATION, &clipWord);
  // A reference of the wrong class does not leave the old animation in place: the clip bound
  // before is gone.
  EXPECT_TRUE(anim->GetAnimation().IsNull());
  Call(anim, SINT::ANIM::METHOD_SET_STREAM_ANIMATION, &streamedWord);
  EXPECT_EQ(anim->GetAnimation(), streamed);
  Call(anim, SINT::ANIM::METHOD_GET_ANIMATION, nullptr, result);
  EXPECT_TRUE(got->IsNull()) << "a streamed animation is no loaded one";
  got->~COM_INSTANCE();
  // A word that belongs to no object must act like a null reference: it clears the bound animation
  // and raises no failure.
  const uint32_t junk = 0x12345678;
  Call(anim, SINT::ANIM::METHOD_SET_ANIMATION, &junk);
  EXPECT_TRUE(anim->GetAnimation().IsNull());
  EXPECT_EQ(m_failures.Failures(), 0);
}

// Two kinds of copy are compared: CopySettings leaves the player behind, while Assign shares it.
// Neither joins the copy to the source's chain.
TEST_F(AnimTest, CopiesTakeTheSettingsButNotTheHoldFlagWeightPlayerOrChain) {
  SINT::ANIM* source = NewAnim();
  SINT::ANIM* next = NewAnim();
  source->SetAnimation(NewClip(60));
  source->SetSpeed(3.0f);
  source->SetFlagB(true);
  source->SetHoldFlag(true);
  source->SetWeight(0.5f);
  source->InsertAfter(next);
  // The source needs a player here; otherwise the check that the copy has none would prove
  // nothing.
  source->StartAndKeep();
  SINT::ANIM* target = NewAnim();
  target->CopySettings(*source);
  EXPECT_EQ(target->GetSpeed(), 3.0f);
  EXPECT_TRUE(target->GetFlagB());
  EXPECT_FALSE(target->GetHoldFlag());
  EXPECT_EQ(target->GetWeight(), 1.0f);
  EXPECT_EQ(target->GetAnimation(), source->GetAnimation());
  EXPECT_TRUE(target->GetPlayer().IsNull());
  EXPECT_FALSE(target->IsChained());

  SINT::ANIM* assigned = NewAnim();
  COM_HANDLE* own = assigned->GetHandle();
  assigned->Assign(*source);
  EXPECT_EQ(assigned->GetHandle(), own) << "a copy never answers for its source";
  EXPECT_EQ(assigned->GetPlayer(), source->GetPlayer());
  EXPECT_EQ(assigned->GetAnimation(), source->GetAnimation());
  EXPECT_FALSE(assigned->IsChained());
  // Assigning a handle to itself must not clear a value before reading it.
  source->Assign(*source);
  EXPECT_EQ(source->GetSpeed(), 3.0f);
  // The link to the next handle is undone before the teardown lets both handles go.
  source->Unlink();
}

TEST_F(AnimTest, ChainsLinkUnlinkAndRefuseLoops) {
  SINT::ANIM* a = NewAnim();
  SINT::ANIM* b = NewAnim();
  SINT::ANIM* c = NewAnim();
  // InsertAfter puts its argument behind the handle it is called on: first b, c and then a, b, c.
  // Building from the back works because b has no previous handle yet when a takes it.
  ASSERT_TRUE(b->InsertAfter(c));
  ASSERT_TRUE(a->InsertAfter(b));
  for (SINT::ANIM* anim : {a, b, c}) EXPECT_EQ(anim->GetChainLength(), 3);
  EXPECT_EQ(a->GetChainIndex(), 0);
  EXPECT_EQ(c->GetChainIndex(), 2);
  EXPECT_EQ(a->GetAnimObject(), b);
  EXPECT_EQ(c->GetPrevious(), b);
  EXPECT_EQ(a->GetLast(), c);
  // The tail has nothing behind it, so its last handle is null and not itself.
  EXPECT_EQ(c->GetLast(), nullptr);
  EXPECT_TRUE(a->IsChainHead() && c->IsChainTail() && b->IsChained());

  // Each of the three refusals below must give one warning and leave the chain as it was; the
  // later lengths depend on that.
  m_failures.Clear();
  EXPECT_FALSE(c->InsertAfter(a)) << "a loop";
  EXPECT_FALSE(a->InsertAfter(c)) << "c has a previous handle";
  EXPECT_FALSE(a->InsertAfter(nullptr));
  EXPECT_EQ(m_failures.Warnings(), 3);
  EXPECT_EQ(m_failures.Failures(), 0);

  // A handle inserted in the middle brings its own followers.
  SINT::ANIM* d = NewAnim();
  SINT::ANIM* e = NewAnim();
  ASSERT_TRUE(d->InsertAfter(e));
  ASSERT_TRUE(a->InsertAfter(d));
  // The order is now a, d, e, b, c: the pair d, e went in between a and b, and the old followers
  // hang behind e.
  EXPECT_EQ(a->GetChainLength(), 5);
  EXPECT_EQ(e->GetAnimObject(), b);
  EXPECT_EQ(b->GetPrevious(), e);

  // Taking b out of the middle joins its neighbours, leaving a, d, e, c, while b becomes a chain
  // of one.
  b->Unlink();
  EXPECT_FALSE(b->IsChained());
  EXPECT_EQ(b->GetChainLength(), 1);
  EXPECT_EQ(a->GetChainLength(), 4);
  EXPECT_EQ(e->GetAnimObject(), c);
  EXPECT_EQ(c->GetPrevious(), e);
  // Releasing the references also breaks the links, so no handle of the chain points at another
  // when the teardown starts.
  for (SINT::ANIM* anim : {a, c, d, e}) anim->ReleaseReferences();
  EXPECT_FALSE(c->IsChained());
}

TEST_F(AnimTest, TheStoredImageRoundTripsThroughADatabank) {
  // The databank lays the object out by this description, so its size has to agree with the
  // class's own constant.
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, SINT::ANIM::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), SINT::ANIM::IMAGE_SIZE);
  constexpr int32_t kAnimId = 31;
  DATABANK_WRITER writer;
  {
    // A local object without a handle is enough here: it only supplies the values for the image
    // and is gone before the bank is read.
    SINT::ANIM anim(SINT::ANIM::GetClassDescriptor(), nullptr);
    anim.SetAnimation(COM_INSTANCE(
        m_database->CreateObjectHandle(ANIM_PC::CLASS_ID, kClipId, VYN_STRING(""), ANIM_PC::GetClassDescriptor())));
    anim.SetFlagA(false);
    // Set only to show that it does not survive loading: the flag belongs to run time and is
    // expected off below.
    anim.SetFlagE(true);
    anim.SetRepeatCount(2);
    anim.SetSpeed(0.5f);
    anim.SetEndFrame(12.0f);
    anim.SetWeight(0.75f);
    anim.SetFactors(1.0f, 2.0f, 3.0f);
    anim.SetFlagF(true);
    anim.SetFlagG(false);
    const int32_t object = writer.AddObject(SINT::ANIM::CLASS_ID, kAnimId, &anim);
    ASSERT_GE(object, 0);
    const std::vector<uint8_t>& image = writer.Image(object);
    ASSERT_GE(image.size(), SINT::ANIM::IMAGE_SIZE);
    float value = 0.0f;
    // FACTORS_OFFSET + 8 is the third float, so 3.0 there shows the order x, y, z. The bytes are
    // copied out because the image promises no alignment for floats.
    std::memcpy(&value, &image[SINT::ANIM_ABC::FACTORS_OFFSET + 8], 4);
    EXPECT_EQ(value, 3.0f);
    std::memcpy(&value, &image[SINT::ANIM_ABC::SPEED_OFFSET], 4);
    EXPECT_EQ(value, 0.5f);
    EXPECT_EQ(image[SINT::ANIM_ABC::FLAG_F_OFFSET], 1);
    anim.SetAnimation(COM_INSTANCE());
  }
  // The database entry itself is sixteen zero bytes, so the values checked below can come only
  // from the databank image.
  m_database->AddObject(SINT::ANIM::CLASS_ID, kAnimId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  // Asking for the communicator loads the bank; only after that can the handle below be found with
  // its object.
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
  COM_HANDLE* handle = FindHandle(kAnimId, SINT::ANIM::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* anim = dynamic_cast<SINT::ANIM*>(handle->GetInstance());
  ASSERT_NE(anim, nullptr);
  EXPECT_FALSE(anim->GetFlagA());
  EXPECT_FALSE(anim->GetFlagE()) << "cleared when the references are made";
  EXPECT_EQ(anim->GetRepeatCount(), 2);
  EXPECT_EQ(anim->GetSpeed(), 0.5f);
  EXPECT_EQ(anim->GetStartFrame(), 0.0f);
  EXPECT_EQ(anim->GetEndFrame(), 12.0f);
  EXPECT_EQ(anim->GetWeight(), 0.75f);
  EXPECT_TRUE(SameVector(anim->GetFactors(), VECTOR(1.0f, 2.0f, 3.0f)));
  EXPECT_TRUE(anim->GetFlagF());
  EXPECT_FALSE(anim->GetFlagG());
  // The player and the chain are run-time state, so a handle fresh from a databank starts with
  // neither.
  EXPECT_TRUE(anim->GetPlayer().IsNull());
  EXPECT_FALSE(anim->IsChained());
  ASSERT_FALSE(anim->GetAnimation().IsNull());
  // The reference comes back by its ids, as it was stored, although no clip data was ever loaded.
  EXPECT_EQ(anim->GetAnimation().GetHandle()->GetObjectId(), kClipId);
}

}  // namespace
}  // namespace VYN::TEST
