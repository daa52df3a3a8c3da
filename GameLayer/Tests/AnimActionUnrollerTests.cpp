// The anim action unroller: Advance (the target taken at once without
// entity animations, the mean frame count M and its step, the 200 ms
// average, M = 0), the animation times over frame ranges, the camera on its
// shots, the firing passes, Begin, Stop and Clear, the adders' checks,
// copies, the chunks in their versions (refused windows and speeds, cut
// chunks), and the stored image through a databank.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"
#include "3DEngine/Sources/Interface2D3D/InterfaceLinks.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/AnimAction/AnimActionShot.h"
#include "GameLayer/Sources/AnimAction/AnimActionTop.h"
#include "GameLayer/Sources/AnimAction/AnimActionUnroller.h"
#include "GameLayer/Sources/Display/Display.h"
#include "GameLayer/Sources/Motion/Anim.h"
#include "GameLayer/Sources/ScriptFx/ScriptFxAbc.h"
#include "GameLayer/Sources/ScriptObject/ScriptObject.h"
#include "GameLayer/Sources/Sequence/EntityAnim.h"
#include "GameLayer/Sources/Shot/TimeWindowAverage.h"
#include "GameLayer/Sources/Viewport/ScriptViewport.h"
#include "GameLayer/Tests/ShotSupport.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/ObjectData.h"

namespace VYN::TEST {
namespace {

using M3D::ANIM_PC;
using SINT::ANIM_ACTION_SHOT;
using SINT::ANIM_ACTION_UNROLLER;
using SINT::ENTITY_ANIM;
using SINT::SCRIPT_OBJECT;
using SINT::SHOT;

// Milliseconds in one frame at thirty frames a second. With it the step 3000 / M x dt / 1000 comes
// to about 100 / M, so at speed 1 a mean of M frames crosses the progress range of 0 to 100 in
// about M updates.
constexpr float kUnrollerFrameMs = 33.333f;

// An effect that counts its starts and stops.
class UNROLLER_TEST_FX : public SINT::SCRIPT_FX_ABC {
 public:
  static constexpr int32_t CLASS_ID = 6832;
  UNROLLER_TEST_FX(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : SCRIPT_FX_ABC(descriptor, handle) {}
  // The count is taken before the base class runs, and the base is still called, so the effect
  // goes through its normal start and the unroller sees no difference from a real one.
  void Start() override {
    ++starts;
    SCRIPT_FX_ABC::Start();
  }
  void Stop() override {
    ++stops;
    SCRIPT_FX_ABC::Stop();
  }
  // Does nothing, since the tests look only at how often the unroller starts and stops the effect.
  void Update() override {}
  int32_t starts = 0;
  int32_t stops = 0;
};

// Declared ahead because the descriptor below takes this function's address while the function's
// body names the descriptor as a template argument, so neither can be fully defined first.
void InitUnrollerTestFxClass(KCOM::CLASS_DESCRIPTOR* descriptor);
// The parent descriptor makes this class a kind of SCRIPT_FX_ABC. The size comes from sizeof, so
// fields added to the class need no change here.
KCOM::COMMUNICATOR_DESCRIPTOR s_unrollerTestFxDescriptor(VYN_STRING(""), UNROLLER_TEST_FX::CLASS_ID, nullptr,
                                                         static_cast<int32_t>(sizeof(UNROLLER_TEST_FX)),
                                                         &InitUnrollerTestFxClass, VYN_STRING(""),
                                                         SINT::SCRIPT_FX_ABC::GetClassDescriptor());
void InitUnrollerTestFxClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<UNROLLER_TEST_FX, &s_unrollerTestFxDescriptor>(descriptor);
}

// A script object that notes when it is readied and when it plays.
class UNROLLER_TEST_OBJECT : public SCRIPT_OBJECT {
 public:
  static constexpr int32_t CLASS_ID = 6833;
  UNROLLER_TEST_OBJECT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : SCRIPT_OBJECT(descriptor, handle) {}
  // Each override writes its entry before it calls the base, so the vector keeps the order in
  // which the unroller made the calls, whatever the base does inside.
  void PrepareAnimation() override {
    calls.push_back("prepare");
    SCRIPT_OBJECT::PrepareAnimation();
  }
  void PlayAnimation(const COM_INSTANCE& animation, int32_t blendLength) override {
    // The blend length goes into the text, so one comparison of strings checks both the order of
    // the calls and the blend that Begin passes.
    calls.push_back("play " + std::to_string(blendLength));
    SCRIPT_OBJECT::PlayAnimation(animation, blendLength);
  }
  std::vector<std::string> calls;
};

void InitUnrollerTestObjectClass(KCOM::CLASS_DESCRIPTOR* descriptor);
// A container descriptor, unlike the effect's plain one above, because the class derives from
// SCRIPT_OBJECT and takes its descriptor as parent.
KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_unrollerTestObjectDescriptor(
    VYN_STRING(""), UNROLLER_TEST_OBJECT::CLASS_ID, nullptr, static_cast<int32_t>(sizeof(UNROLLER_TEST_OBJECT)),
    &InitUnrollerTestObjectClass, VYN_STRING(""), SCRIPT_OBJECT::GetClassDescriptor());
void InitUnrollerTestObjectClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<UNROLLER_TEST_OBJECT, &s_unrollerTestObjectDescriptor>(descriptor);
}

// Holds one fresh unroller per test and a list of references that keeps the test's objects alive.
// Tests work through the raw m_unroller pointer, which is good only while a reference to the
// object is held, and build their content with the New helpers below.
class AnimActionUnrollerTest : public SHOT_TEST {
 protected:
  void SetUp() override {
    SHOT_TEST::SetUp();
    // The interface elements are a global hook. It is installed before the unroller exists and
    // taken out again in TearDown, so no test leaves it set for the next.
    M3D::IHM_ELEMENTS::Install(&M3D::IHM_ELEMENTS_2D::Instance());
    m_unrollerReference = ANIM_ACTION_UNROLLER::Create();
    m_objects.push_back(m_unrollerReference);
    m_unroller = ANIM_ACTION_UNROLLER::From(m_unrollerReference);
    // If creation fails this ends SetUp with m_unroller null, which is why TearDown tests the
    // pointer before it uses it.
    ASSERT_NE(m_unroller, nullptr);
  }
  void TearDown() override {
    // The unroller lets go of its content first, while the objects it refers to are still held by
    // m_objects. The held references go next, then the display and the interface hook, and the
    // base fixture last.
    if (m_unroller != nullptr) m_unroller->ReleaseReferences();
    m_objects.clear();
    // The display is a singleton that may or may not exist by now, so it is looked up without
    // being created and deleted only if it is there.
    if (SINT::DISPLAY::GetInstancePointer() != nullptr) SINT::DISPLAY::DeleteInstance();
    M3D::IHM_ELEMENTS::Install(nullptr);
    // The placement mode is static and would outlive the unroller, so it goes back to 0 for the
    // next test.
    ANIM_ACTION_UNROLLER::SetAddressPlacementMode(0);
    SHOT_TEST::TearDown();
  }

  // Adds a reference to m_objects and hands the same one back, so a creation can be wrapped in
  // place. The object then lives until TearDown even if the test drops its own reference or the
  // unroller is cleared.
  COM_INSTANCE Held(const COM_INSTANCE& object) {
    m_objects.push_back(object);
    return object;
  }
  COM_INSTANCE New(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    COM_INSTANCE reference;
    // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void. On
    // failure the test goes on with whatever reference is left.
    EXPECT_TRUE(reference.CreateNewFromDescriptor(descriptor, VYN_STRING("")));
    return Held(reference);
  }
  // A script object with a node under a father node.
  COM_INSTANCE NewPlacedObject() {
    COM_INSTANCE object = New(SCRIPT_OBJECT::GetClassDescriptor());
    // Creating the node is the one placement step taken here. The test of Begin with detached
    // entities counts on such a node having no father and expects a warning for it.
    SCRIPT_OBJECT::From(object)->CreateNode();
    return object;
  }
  // A clip of the frame count and a script animation playing it.
  COM_INSTANCE NewAnimation(int32_t frames) {
    const COM_INSTANCE clip = New(ANIM_PC::GetClassDescriptor());
    // The frame count is set directly and no key data is loaded. It is what the mean frame count
    // and the end of a range are worked out from.
    dynamic_cast<ANIM_PC*>(clip.GetCommunicator(0))->SetNbFrames(frames);
    const COM_INSTANCE anim = New(SINT::ANIM::GetClassDescriptor());
    dynamic_cast<SINT::ANIM*>(anim.GetCommunicator(0))->SetAnimation(clip);
    return anim;
  }
  // An entity animation of a new placed object over a clip of that length.
  COM_INSTANCE NewPair(int32_t frames, float start = -1.0f, float end = -1.0f) {
    const COM_INSTANCE pair = New(ENTITY_ANIM::GetClassDescriptor());
    ENTITY_ANIM* object = ENTITY_ANIM::From(pair);
    object->SetAnimation(NewAnimation(frames));
    object->SetEntity(NewPlacedObject());
    object->SetRange(start, end);
    return pair;
  }
  UNROLLER_TEST_FX* Effect(const COM_INSTANCE& reference) {
    return dynamic_cast<UNROLLER_TEST_FX*>(reference.GetCommunicator(0));
  }
  // A shot of two keys from (x0, 0, 0) to (x1, 0, 0), fields of view f0 to f1.
  COM_INSTANCE NewKeyedShot(float x0, float x1, float f0, float f1) {
    COM_INSTANCE shot;
    // NewShot fills the local reference and returns the object behind it. The raw pointer is used
    // only to add the keys, and the caller gets the reference.
    SHOT* object = NewShot(&shot);
    object->AddKey(ShotKeyAt(x0, 0, 0, QUATERNION(), f0));
    // The second key is also turned 90 degrees about Y, so position, orientation and field of view
    // all change along the shot and a wrong parameter shows up in each of them.
    object->AddKey(ShotKeyAt(x1, 0, 0, ShotAboutY(90.0f), f1));
    return shot;
  }
  // Runs a single chunk reader on raw bytes. The reader is found by tag and version through the
  // descriptor, so the test also proves that this version is registered. A missing reader ends
  // only this helper, and the calling test goes on.
  static void ReadChunk(ANIM_ACTION_UNROLLER& unroller, const char* tag, int32_t version,
                        const std::vector<uint8_t>& data) {
    // A copy, because the stream is given a pointer that is not const. It must outlive the stream,
    // which reads straight from these bytes.
    std::vector<uint8_t> bytes = data;
    // The size given is exactly that of the data, so a chunk cut short runs into the end of the
    // stream as it would in a damaged file.
    KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
    const CHUNK_CALLBACK reader = unroller.GetDescriptor()->FindChunkReader(KCOM::CHUNK(tag, version));
    ASSERT_NE(reader, nullptr) << tag << " " << version;
    reader(&stream, static_cast<KCOM::COMMUNICATOR*>(&unroller));
  }

  COM_INSTANCE m_unrollerReference;
  // Points into the object held by m_unrollerReference and owns nothing.
  ANIM_ACTION_UNROLLER* m_unroller = nullptr;
};

// ---------------------------------------------------------------- Advance

TEST_F(AnimActionUnrollerTest, WithoutEntityAnimationsTheTargetIsTakenAtOnce) {
  // The values rise and fall, by up to 100 at once, to show that neither the step nor the average
  // holds the progress back when there is no entity animation to pace it.
  for (float target : {0.0f, 37.5f, 100.0f, 12.0f}) {
    m_unroller->Update(target, kUnrollerFrameMs);
    EXPECT_EQ(m_unroller->GetProgress(), target);
    EXPECT_EQ(m_unroller->GetCameraProgress(), target);
    // The previous progress already equals the new one once Update returns. It differs only during
    // the update, while the firing passes compare the two.
    EXPECT_EQ(m_unroller->GetPreviousProgress(), target);
  }
  EXPECT_EQ(m_unroller->GetSmoothing().GetCount(), 0) << "no smoothing";
}

// The mean is (30 + 60) / 2 = 45 and the step is 3000 / 45 x 33.333 / 1000 = 2.2222. The speed
// multiplies this step.
TEST_F(AnimActionUnrollerTest, ThirtyAndSixtyFramesGiveAMeanOf45AndAStepOf2Point2222) {
  ASSERT_EQ(m_unroller->AddEntityAnim(NewPair(30)), 0);
  ASSERT_EQ(m_unroller->AddEntityAnim(NewPair(60)), 1);
  EXPECT_EQ(m_unroller->GetMeanFrameCount(), 45);
  EXPECT_NEAR(m_unroller->GetRate(kUnrollerFrameMs), 2.2222f, 1e-4f);
  m_unroller->Begin();
  // The very first sample is 100, so the average is 100 from the start and the step alone limits
  // the progress.
  m_unroller->Update(100.0f, kUnrollerFrameMs);
  EXPECT_NEAR(m_unroller->GetProgress(), 2.2222f, 1e-4f);
  m_unroller->Update(100.0f, kUnrollerFrameMs);
  EXPECT_NEAR(m_unroller->GetProgress(), 4.4444f, 1e-4f);
  // The speed scales the step.
  ASSERT_TRUE(m_unroller->SetSpeed(0.5f));
  // At speed 0.5 the step is 1.1111, which takes 4.4444 to 5.5555. A change of speed acts from the
  // next update and leaves the progress already made as it is.
  m_unroller->Update(100.0f, kUnrollerFrameMs);
  EXPECT_NEAR(m_unroller->GetProgress(), 5.5555f, 1e-4f);
}

// A pair counts the whole frames between start and end if both are set, and its clip's length if
// one of them is -1. The mean over the pairs is cut down to a whole number too.
TEST_F(AnimActionUnrollerTest, MeanFrameCountsOverRangesAndInvertedRanges) {
  struct CASE {
    const char* what;
    std::vector<std::vector<float>> pairs;  // frames, start, end
    // Worked values: 30 and 61 give 45.5, kept as 45; 10 to 55.9 spans 45.9, kept as 45; 100 and
    // 20 give 60; an inverted range adds 0 frames but still counts as a pair, so 0 and 60 give 30.
    int32_t mean;
  };
  const CASE cases[] = {
      {"whole clips", {{30, -1, -1}, {61, -1, -1}}, 45},
      {"a range truncated", {{100, 10.0f, 55.9f}}, 45},
      {"a range past the clip counts as stored", {{100, 10.0f, 200.0f}}, 190},
      {"one frame missing", {{100, 10.0f, -1.0f}, {20, -1, -1}}, 60},
      {"an inverted range counts as none", {{100, 50.0f, 10.0f}, {60, -1, -1}}, 30},
      {"spans shorter than a frame", {{100, 5.0f, 5.5f}, {100, 7.0f, 7.0f}}, 0},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    // The same unroller serves all the rows, and pairs left from the row before would enter the
    // mean.
    m_unroller->Clear();
    for (const std::vector<float>& p : c.pairs)
      ASSERT_GE(m_unroller->AddEntityAnim(NewPair(static_cast<int32_t>(p[0]), p[1], p[2])), 0);
    EXPECT_EQ(m_unroller->GetMeanFrameCount(), c.mean);
  }
}

// A target that jumps from 0 to 100 is followed through the 200 ms average:
// never faster than the step, and 100 only once the average is 100.
TEST_F(AnimActionUnrollerTest, AJumpFromZeroToAHundredGoesThroughTheAverage) {
  struct CASE {
    int32_t frames;  // of the one clip: the step is 3000 / frames x dt / 1000
  };
  // Three frames give a step of 33.333, more than the average ever rises in one frame, so the
  // average decides. Ninety give 1.1111, so the step decides, and about 90 updates are needed
  // after the jump, which fit in the 140 frames.
  for (const CASE c : {CASE{3}, CASE{90}}) {
    SCOPED_TRACE(c.frames);
    m_unroller->Clear();
    ASSERT_EQ(m_unroller->AddEntityAnim(NewPair(c.frames)), 0);
    m_unroller->Begin();
    const float step = m_unroller->GetRate(kUnrollerFrameMs);
    // A second average fed the same samples as the unroller. It gives the expected value for each
    // frame without looking into the unroller's own smoothing.
    SINT::TIME_WINDOW_AVERAGE average;
    float previous = 0.0f;
    int32_t reachedAt = -1;
    int32_t averageAt = -1;
    for (int32_t frame = 0; frame < 140; ++frame) {
      // Ten frames of 0 fill the 200 ms window before the jump, so the average has to climb. If
      // the first sample were 100 it would stand at 100 at once.
      const float target = frame < 10 ? 0.0f : 100.0f;
      average.AddSample(target, kUnrollerFrameMs, 1.0f);
      m_unroller->Update(target, kUnrollerFrameMs);
      const float progress = m_unroller->GetProgress();
      EXPECT_LE(progress - previous, step + 1e-4f) << frame;
      EXPECT_LE(progress, average.GetAverage() + 1e-4f) << frame;
      // The rule under test for a rising target: each update ends at the lower of the average and
      // the last progress plus one step.
      const float expected = std::min(average.GetAverage(), previous + step);
      EXPECT_NEAR(progress, expected, 1e-3f) << frame;
      // Compared exactly, because the progress must land on 100 itself and not merely come near
      // it.
      if (reachedAt < 0 && progress == 100.0f) reachedAt = frame;
      if (averageAt < 0 && average.GetAverage() == 100.0f) averageAt = frame;
      previous = progress;
    }
    ASSERT_GE(reachedAt, 0);
    // The progress may arrive with the average or after it, but not before.
    EXPECT_GE(reachedAt, averageAt);
    // 200 ms of 33.333 ms frames: the seventh frame of 100 is the first
    // whose window holds no 0.
    EXPECT_EQ(averageAt, 16);
    if (c.frames == 3) EXPECT_EQ(reachedAt, averageAt) << "a fast step waits for the average";
  }
}

// With no whole frame to pace it the step is infinite, so the progress goes straight to the
// average, limited to 0 to 100.
TEST_F(AnimActionUnrollerTest, AMeanOfZeroFramesTakesTheClampedAverageAtOnce) {
  ASSERT_EQ(m_unroller->AddEntityAnim(NewPair(100, 5.0f, 5.5f)), 0);
  ASSERT_EQ(m_unroller->GetMeanFrameCount(), 0);
  // The rate divides by the mean frame count, so a mean of 0 gives infinity. Update has to cope
  // with that value.
  EXPECT_TRUE(std::isinf(m_unroller->GetRate(kUnrollerFrameMs)));
  m_unroller->Begin();
  m_unroller->Update(150.0f, kUnrollerFrameMs);
  EXPECT_EQ(m_unroller->GetProgress(), 100.0f);
  // The average is (150 + 30) / 2 = 90. The samples go in unclamped and only the result is
  // limited; clamping 150 to 100 first would give 65.
  m_unroller->Update(30.0f, kUnrollerFrameMs);
  EXPECT_FLOAT_EQ(m_unroller->GetProgress(), 90.0f);
  // Here the average is (150 + 30 - 300) / 3 = -40, which is limited to 0.
  m_unroller->Update(-300.0f, kUnrollerFrameMs);
  EXPECT_EQ(m_unroller->GetProgress(), 0.0f);
}

// ---------------------------------------------------------------- animation times

TEST_F(AnimActionUnrollerTest, FramesTenToAHundredOfAHundredFrameAnimation) {
  // The stored end of 200 lies past the clip, so the playing time stops at the clip's 100 frames.
  // The mean frame count does not do this and still uses the stored span of 190.
  const COM_INSTANCE pair = NewPair(100, 10.0f, 200.0f);
  ASSERT_EQ(m_unroller->AddEntityAnim(pair), 0);
  // At speed 1000 the step is about 526, well over the whole range of 100, so it can't hold the
  // progress back.
  ASSERT_TRUE(m_unroller->SetSpeed(1000.0f));  // the progress takes the average
  SINT::SCRIPT_ENTITY_ABC* entity = m_unroller->GetEntityAnimEntity(0);
  ASSERT_NE(entity, nullptr);
  m_unroller->Begin();
  EXPECT_TRUE(entity->HasFlag(SINT::SEF_SCRIPT_TIMED_ANIM));
  EXPECT_TRUE(m_unroller->GetEntityAnimAnimation(0)->GetFlagC());
  // The entity plays the engine clip inside the script animation, so that is what its current
  // animation is compared with.
  ASSERT_EQ(entity->GetCurrentAnim(), m_unroller->GetEntityAnimAnimation(0)->GetAnimation());
  // Begin puts the entity on the first frame of its range before any update runs.
  EXPECT_FLOAT_EQ(entity->GetAnimationTime(), 10.0f);
  SINT::TIME_WINDOW_AVERAGE average;
  for (float target : {0.0f, 50.0f, 100.0f, 100.0f, 100.0f, 100.0f, 100.0f, 100.0f, 100.0f, 100.0f}) {
    average.AddSample(target, kUnrollerFrameMs, 1.0f);
    m_unroller->Update(target, kUnrollerFrameMs);
    const float progress = m_unroller->GetProgress();
    EXPECT_FLOAT_EQ(progress, average.GetAverage());
    // Progress maps linearly onto frames 10 to 100, which is 0.9 frame for each point. A progress
    // of 50 gives 10 + 45 = 55.
    EXPECT_NEAR(entity->GetAnimationTime(), 10.0f + progress * 0.9f, 1e-3f) << progress;
  }
  // By now the last seven samples are all 100, so no earlier one is left in the window and the
  // time is exactly the end of the range.
  EXPECT_FLOAT_EQ(entity->GetAnimationTime(), 100.0f);
  // An entity no longer asked to move keeps its time.
  entity->ClearMotionRequestFlag();
  m_unroller->Update(0.0f, kUnrollerFrameMs);
  EXPECT_FLOAT_EQ(entity->GetAnimationTime(), 100.0f);
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(AnimActionUnrollerTest, StopPausesWhatStillPlaysItsAnimationAndStopsTheEffects) {
  const COM_INSTANCE playing = NewPair(40);
  const COM_INSTANCE elsewhere = NewPair(40);
  ASSERT_EQ(m_unroller->AddEntityAnim(playing), 0);
  ASSERT_EQ(m_unroller->AddEntityAnim(elsewhere), 1);
  const COM_INSTANCE effect = New(&s_unrollerTestFxDescriptor);
  // Needed before AddScriptFx, which refuses an effect whose duration is 0.
  Effect(effect)->SetDuration(100);
  ASSERT_TRUE(m_unroller->AddScriptFx(effect, 50.0f, 2));
  m_unroller->Begin();
  SINT::SCRIPT_ENTITY_ABC* first = m_unroller->GetEntityAnimEntity(0);
  SINT::SCRIPT_ENTITY_ABC* second = m_unroller->GetEntityAnimEntity(1);
  // The second entity no longer plays its animation.
  second->StopAllAnimations();
  // A mean of 40 frames gives a step of 2.5, so five updates reach 12.5, short of the effect's
  // position at 50. Stop still stops the effect once.
  for (int32_t i = 0; i < 5; ++i) m_unroller->Update(100.0f, kUnrollerFrameMs);
  EXPECT_GT(m_unroller->GetProgress(), 0.0f);
  m_unroller->Stop();
  EXPECT_FALSE(first->HasFlag(SINT::SEF_SCRIPT_TIMED_ANIM));
  // The flag stays on the second entity because Stop touches only those that still play the
  // animation it gave them. Otherwise it would disturb whatever has taken over the entity since.
  EXPECT_TRUE(second->HasFlag(SINT::SEF_SCRIPT_TIMED_ANIM));
  EXPECT_EQ(Effect(effect)->stops, 1);
  // Stop also empties the smoothing and sets all three progress values to 0, so old samples can't
  // pull on the next run.
  EXPECT_EQ(m_unroller->GetProgress(), 0.0f);
  EXPECT_EQ(m_unroller->GetPreviousProgress(), 0.0f);
  EXPECT_EQ(m_unroller->GetCameraProgress(), 0.0f);
  EXPECT_EQ(m_unroller->GetSmoothing().GetCount(), 0);
  EXPECT_EQ(m_unroller->GetEntityAnimCount(), 2) << "Stop keeps the content";
  // Clear is the call that drops the content itself, where Stop only resets the state of the run.
  m_unroller->Clear();
  EXPECT_EQ(m_unroller->GetEntityAnimCount(), 0);
  EXPECT_EQ(m_unroller->GetScriptFxCount(), 0);
}

// ---------------------------------------------------------------- the camera

TEST_F(AnimActionUnrollerTest, ShotsOfThirtyThirtyAndFortyAtFortyFiveUseTheSecondAtOneHalf) {
  COM_INSTANCE viewportReference = Held(SINT::SCRIPT_VIEWPORT::Create());
  SINT::SCRIPT_VIEWPORT* viewport = SINT::SCRIPT_VIEWPORT::From(viewportReference);
  ASSERT_NE(viewport, nullptr);
  COM_INSTANCE cameraReference;
  SINT::SCRIPT_CAMERA* camera = NewCamera(&cameraReference);
  viewport->SetCamera(cameraReference);
  const COM_INSTANCE shots[] = {NewKeyedShot(0, 10, 0.5f, 0.6f), NewKeyedShot(100, 200, 0.8f, 1.2f),
                                NewKeyedShot(500, 600, 1.0f, 1.1f)};
  const float lengths[] = {30.0f, 30.0f, 40.0f};
  // The lengths are shares of the progress range laid end to end. These three add up to 100, so
  // the shots cover 0 to 30, 30 to 60 and 60 to 100.
  for (int32_t i = 0; i < 3; ++i) ASSERT_TRUE(m_unroller->AddShot(shots[i], lengths[i], 1.0f, 0.4f));
  m_unroller->SetViewport(viewportReference);
  ASSERT_EQ(m_unroller->GetViewport(), viewportReference);
  struct CASE {
    float progress;
    int32_t shot;
    // The position within the shot, from 0 to 1: the progress less the lengths of the shots before
    // it, divided by the shot's own length. For 45 that is (45 - 30) / 30 = 0.5, and for 80 it is
    // (80 - 60) / 40 = 0.5.
    float t;
  };
  // A progress right on a boundary belongs to the earlier shot, so 30 is the end of the first and
  // not the start of the second. The order jumps back and forth to show that the choice depends on
  // the progress alone.
  for (const CASE c : {CASE{45.0f, 1, 0.5f}, CASE{30.0f, 0, 1.0f}, CASE{0.0f, 0, 0.0f}, CASE{80.0f, 2, 0.5f},
                       CASE{100.0f, 2, 1.0f}}) {
    SCOPED_TRACE(c.progress);
    // There are no entity animations, so the camera progress takes the target at once and the shot
    // can be checked after a single update.
    m_unroller->Update(c.progress, kUnrollerFrameMs);
    ASSERT_EQ(m_unroller->GetCurrentShot(), m_unroller->GetShotEntry(c.shot));
    SHOT* shot = m_unroller->GetShot(c.shot);
    const VECTOR position = shot->EvaluatePosition(c.t);
    const POINT3D placed = camera->GetGlobalPosition();
    EXPECT_NEAR(placed.x, position.x, 1e-3f);
    EXPECT_NEAR(camera->GetFocalAngle(), shot->EvaluateFov(c.t), 1e-5f);
    // The two keys differ by 90 degrees, so at the midpoint this compares an interpolated rotation
    // and not just a key.
    EXPECT_TRUE(SameShotRotation(camera->GetGlobalRotation(), shot->EvaluateOrientation(c.t)));
  }
  // A reference to anything but a script viewport is ignored; null clears.
  m_unroller->SetViewport(cameraReference);
  EXPECT_EQ(m_unroller->GetViewport(), viewportReference);
  m_unroller->SetViewport(COM_INSTANCE());
  EXPECT_TRUE(m_unroller->GetViewport().IsNull());
}

// The camera progress follows its shot's rates, from the frame after the
// first camera update; without a viewport it follows the progress.
TEST_F(AnimActionUnrollerTest, TheCameraProgressFollowsTheShotRatesOrArrivesWithoutAViewport) {
  // One clip of 45 frames, so the step is again 2.2222. With the shot's rates of 0.5 and 0.25 the
  // camera moves 1.1111 forward or 0.5556 back in a frame.
  ASSERT_EQ(m_unroller->AddEntityAnim(NewPair(45)), 0);
  ASSERT_TRUE(m_unroller->AddShot(NewKeyedShot(0, 10, 1.0f, 1.0f), 100.0f, 0.5f, 0.25f));
  // No viewport: the camera counts as arrived with the progress.
  m_unroller->Begin();
  // At 2.2222 a frame 100 is reached after about 45 updates, so sixty leave some to spare.
  for (int32_t i = 0; i < 60; ++i) {
    m_unroller->Update(100.0f, kUnrollerFrameMs);
    EXPECT_EQ(m_unroller->GetCameraProgress(), m_unroller->GetProgress());
  }
  EXPECT_EQ(m_unroller->GetProgress(), 100.0f);
  EXPECT_TRUE(m_unroller->GetCurrentShot() == nullptr);

  COM_INSTANCE viewportReference = Held(SINT::SCRIPT_VIEWPORT::Create());
  COM_INSTANCE cameraReference;
  NewCamera(&cameraReference);
  SINT::SCRIPT_VIEWPORT::From(viewportReference)->SetCamera(cameraReference);
  m_unroller->SetViewport(viewportReference);
  // Begin takes the progress back to the start. Without it the camera would still stand at 100
  // from the first half of the test.
  m_unroller->Begin();
  const float rate = m_unroller->GetRate(kUnrollerFrameMs);
  m_unroller->Update(100.0f, kUnrollerFrameMs);
  // The rates belong to the current shot, and the first update only chooses that shot. The camera
  // therefore starts to move one frame later.
  EXPECT_EQ(m_unroller->GetCameraProgress(), 0.0f) << "no shot chosen before the first camera update";
  ASSERT_NE(m_unroller->GetCurrentShot(), nullptr);
  float previous = 0.0f;
  for (int32_t i = 0; i < 5; ++i) {
    m_unroller->Update(100.0f, kUnrollerFrameMs);
    // The forward rate scales the unroller's step: 0.5 x 2.2222 = 1.1111 for each update.
    EXPECT_NEAR(m_unroller->GetCameraProgress() - previous, 0.5f * rate, 1e-4f);
    previous = m_unroller->GetCameraProgress();
  }
  // Once the average has fallen to 0 the camera goes back at its own rate.
  for (int32_t i = 0; i < 8; ++i) m_unroller->Update(0.0f, kUnrollerFrameMs);
  previous = m_unroller->GetCameraProgress();
  // Guards the check below. The camera must be more than one step above 0, or the move back could
  // be cut short at 0 and look like a smaller rate.
  ASSERT_GT(previous, rate);
  m_unroller->Update(0.0f, kUnrollerFrameMs);
  // Going back uses the shot's other rate, 0.25 x 2.2222 = 0.5556 for the frame.
  EXPECT_NEAR(previous - m_unroller->GetCameraProgress(), 0.25f * rate, 1e-4f);
}

// ---------------------------------------------------------------- the firing passes

TEST_F(AnimActionUnrollerTest, TheFiringPassesRunBetweenThePreviousAndTheNewProgress) {
  const COM_INSTANCE effect = New(&s_unrollerTestFxDescriptor);
  Effect(effect)->SetDuration(100);
  ASSERT_TRUE(m_unroller->AddScriptFx(effect, 50.0f, 0));
  struct CASE {
    float target;
    int32_t starts;
  };
  // Mode 0: 40 to 50 and 50 to 60 fire, 60 to 40 does not, nor standing.
  for (const CASE c : {CASE{40.0f, 0}, CASE{50.0f, 1}, CASE{60.0f, 2}, CASE{60.0f, 2}, CASE{40.0f, 2}}) {
    m_unroller->Update(c.target, kUnrollerFrameMs);
    EXPECT_EQ(Effect(effect)->starts, c.starts) << c.target;
  }
}

// ---------------------------------------------------------------- adders

TEST_F(AnimActionUnrollerTest, TheAddersCheckWhatTheyAreGiven) {
  // One entity animation per entity.
  const COM_INSTANCE pair = NewPair(20);
  ASSERT_EQ(m_unroller->AddEntityAnim(pair), 0);
  const COM_INSTANCE twin = New(ENTITY_ANIM::GetClassDescriptor());
  // A different entity animation object that names the same entity. The check is on the entity, so
  // a new object does not get round it.
  ENTITY_ANIM::From(twin)->SetEntity(ENTITY_ANIM::From(pair)->GetEntityReference());
  int32_t warnings = m_failures.Warnings();
  EXPECT_EQ(m_unroller->AddEntityAnim(twin), -1);
  // A refusal returns -1 where success gives the index, and it is also reported as a warning.
  // Nothing is added to the list.
  EXPECT_GT(m_failures.Warnings(), warnings);
  // A script object is not an entity animation, so the wrong class is refused in the same way.
  EXPECT_EQ(m_unroller->AddEntityAnim(NewPlacedObject()), -1);
  EXPECT_EQ(m_unroller->GetEntityAnimCount(), 1);
  EXPECT_EQ(m_unroller->FindEntityAnim(ENTITY_ANIM::From(pair)->GetEntityReference()), 0);
  const COM_INSTANCE other = NewPlacedObject();
  EXPECT_EQ(m_unroller->FindEntityAnim(other), -1);
  m_unroller->SetEntityAnimEntity(other, 0);
  // Index 3 lies past the single entry. The call is ignored, and the entry at 0 keeps the entity
  // set just before.
  m_unroller->SetEntityAnimEntity(other, 3);
  EXPECT_EQ(m_unroller->FindEntityAnim(other), 0);

  // Shots: a shot and a length above 0; rates of 0 or less keep the defaults.
  COM_INSTANCE shot;
  NewShot(&shot);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct SHOT_CASE {
    COM_INSTANCE shot;
    float length;
    bool added;
  };
  // NaN has its own row because any comparison with it is false, so a check written as length <= 0
  // would let it through. Each refused row must warn, and the accepted one must not.
  for (const SHOT_CASE& c : {SHOT_CASE{shot, 0.0f, false}, SHOT_CASE{shot, -5.0f, false}, SHOT_CASE{shot, nan, false},
                             SHOT_CASE{other, 10.0f, false}, SHOT_CASE{COM_INSTANCE(), 10.0f, false},
                             SHOT_CASE{shot, 10.0f, true}}) {
    warnings = m_failures.Warnings();
    EXPECT_EQ(m_unroller->AddShot(c.shot, c.length, 0.0f, -1.0f), c.added) << c.length;
    EXPECT_EQ(m_failures.Warnings() > warnings, !c.added) << c.length;
  }
  ASSERT_EQ(m_unroller->GetShotCount(), 1);
  // The accepted row passed 0 and -1 as its rates, so these are the defaults of 1 forward and 0.4
  // backward.
  EXPECT_EQ(m_unroller->GetShotEntry(0)->GetForwardRate(), 1.0f);
  EXPECT_EQ(m_unroller->GetShotEntry(0)->GetBackwardRate(), 0.4f);
  EXPECT_EQ(m_unroller->GetShot(0), SHOT::From(shot));

  // Effects: a duration above 0 and a position within [0, 100], silently.
  const COM_INSTANCE effect = New(&s_unrollerTestFxDescriptor);
  warnings = m_failures.Warnings();
  // Refused for its duration alone, as the position of 50 is valid. The duration set on the next
  // line lets the later refusals be put down to the position.
  EXPECT_FALSE(m_unroller->AddScriptFx(effect, 50.0f, 2)) << "duration 0";
  Effect(effect)->SetDuration(10);
  EXPECT_FALSE(m_unroller->AddScriptFx(effect, 100.5f, 2));
  EXPECT_FALSE(m_unroller->AddScriptFx(effect, -0.5f, 2));
  EXPECT_FALSE(m_unroller->AddScriptFx(COM_INSTANCE(), 50.0f, 2));
  // Unlike the other adders, this one refuses without a warning, so a caller learns of it only
  // from the result.
  EXPECT_EQ(m_failures.Warnings(), warnings);
  // Both ends of the range are valid positions, and the same effect may be added more than once.
  EXPECT_TRUE(m_unroller->AddScriptFx(effect, 100.0f, 1));
  EXPECT_TRUE(m_unroller->AddScriptFx(effect, 0.0f, 1));
  EXPECT_EQ(m_unroller->GetScriptFxCount(), 2);

  // Speed and window: above 0 and a number, reported otherwise.
  for (float wrong : {0.0f, -1.0f, nan, std::numeric_limits<float>::infinity()}) {
    warnings = m_failures.Warnings();
    EXPECT_FALSE(m_unroller->SetSpeed(wrong));
    EXPECT_FALSE(m_unroller->SetSmoothingWindow(wrong));
    // One warning from each setter, so both values were checked on their own.
    EXPECT_EQ(m_failures.Warnings(), warnings + 2);
  }
  // The values of a new unroller, left as they were by the refused calls.
  EXPECT_EQ(m_unroller->GetSpeed(), 1.0f);
  EXPECT_EQ(m_unroller->GetSmoothingWindow(), 200.0f);

  // Sounds and script tops take what they are given.
  m_unroller->AddSound(COM_INSTANCE(), 10.0f, 0);
  m_unroller->AddMappedSound(COM_INSTANCE(), 20.0f, 1, other, 0.5f);
  m_unroller->AddScriptTop(VYN_STRING("a"), 30.0f, COM_INSTANCE());
  ASSERT_EQ(m_unroller->GetSoundCount(), 2);
  EXPECT_EQ(m_unroller->GetSound(1)->GetMappedEntity(), other);
  ASSERT_EQ(m_unroller->GetScriptTopCount(), 1);
  const COM_INSTANCE owner = NewPlacedObject();
  // The owner is passed on to the script tops already in the list, replacing the null one given
  // when the top was added.
  m_unroller->SetOwner(owner);
  EXPECT_EQ(m_unroller->GetScriptTop(0)->GetOwner(), owner);
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(AnimActionUnrollerTest, ValidityNeedsEngineClipsAndEntities) {
  // An unroller with no entity animations counts as valid, since nothing in it fails the check.
  EXPECT_TRUE(m_unroller->AreAnimationsValid());
  ASSERT_EQ(m_unroller->AddEntityAnim(NewPair(20)), 0);
  EXPECT_TRUE(m_unroller->AreAnimationsValid());
  const COM_INSTANCE noClip = New(ENTITY_ANIM::GetClassDescriptor());
  // The script animation exists but has no engine clip. AddEntityAnim accepts the pair anyway, so
  // validity has to be asked for separately.
  ENTITY_ANIM::From(noClip)->SetAnimation(New(SINT::ANIM::GetClassDescriptor()));
  ENTITY_ANIM::From(noClip)->SetEntity(NewPlacedObject());
  ASSERT_EQ(m_unroller->AddEntityAnim(noClip), 1);
  EXPECT_FALSE(m_unroller->AreAnimationsValid());
}

TEST_F(AnimActionUnrollerTest, ACopySharesTheContentButNotTheCurrentShot) {
  ASSERT_EQ(m_unroller->AddEntityAnim(NewPair(45)), 0);
  COM_INSTANCE viewportReference = Held(SINT::SCRIPT_VIEWPORT::Create());
  COM_INSTANCE cameraReference;
  NewCamera(&cameraReference);
  SINT::SCRIPT_VIEWPORT::From(viewportReference)->SetCamera(cameraReference);
  m_unroller->SetViewport(viewportReference);
  ASSERT_TRUE(m_unroller->AddShot(NewKeyedShot(0, 10, 1.0f, 1.0f), 100.0f, 1.0f, 0.4f));
  const COM_INSTANCE originalOwner = NewPlacedObject();
  m_unroller->AddScriptTop(VYN_STRING("t"), 50.0f, originalOwner);
  ASSERT_TRUE(m_unroller->SetSpeed(2.0f));
  ASSERT_TRUE(m_unroller->SetSmoothingWindow(300.0f));
  m_unroller->Begin();
  // Three updates choose a current shot and put three samples in the smoothing, so the copy has a
  // running state to take over.
  for (int32_t i = 0; i < 3; ++i) m_unroller->Update(100.0f, kUnrollerFrameMs);
  ASSERT_NE(m_unroller->GetCurrentShot(), nullptr);

  COM_INSTANCE copyReference = Held(ANIM_ACTION_UNROLLER::Create());
  ANIM_ACTION_UNROLLER* copy = ANIM_ACTION_UNROLLER::From(copyReference);
  copy->CopyFrom(*m_unroller);
  // Entity animations and shot entries are the same objects in both unrollers. A change made to
  // one through the copy therefore shows in the original.
  EXPECT_EQ(copy->GetEntityAnimReference(0), m_unroller->GetEntityAnimReference(0));
  EXPECT_EQ(copy->GetShotEntry(0), m_unroller->GetShotEntry(0));
  // Script tops are the copy's own: its owner leaves the original's.
  ASSERT_EQ(copy->GetScriptTopCount(), 1);
  // SetOwner writes into the tops, so shared ones would give the original the copy's new owner.
  // Their text and position are copied.
  EXPECT_NE(copy->GetScriptTop(0), m_unroller->GetScriptTop(0));
  EXPECT_EQ(copy->GetScriptTop(0)->GetText(), VYN_STRING("t"));
  EXPECT_EQ(copy->GetScriptTop(0)->GetPosition(), 50.0f);
  const COM_INSTANCE newOwner = NewPlacedObject();
  copy->SetOwner(newOwner);
  EXPECT_EQ(copy->GetScriptTop(0)->GetOwner(), newOwner);
  EXPECT_EQ(m_unroller->GetScriptTop(0)->GetOwner(), originalOwner);
  EXPECT_EQ(copy->GetViewport(), viewportReference);
  EXPECT_EQ(copy->GetProgress(), m_unroller->GetProgress());
  EXPECT_EQ(copy->GetPreviousProgress(), m_unroller->GetPreviousProgress());
  EXPECT_EQ(copy->GetCameraProgress(), m_unroller->GetCameraProgress());
  EXPECT_EQ(copy->GetSpeed(), 2.0f);
  EXPECT_EQ(copy->GetSmoothingWindow(), 300.0f);
  EXPECT_EQ(copy->GetSmoothing().GetCount(), 3);
  // The current shot is not taken over although the entries are shared. The copy chooses its own
  // at its next camera update.
  EXPECT_EQ(copy->GetCurrentShot(), nullptr);
  // Clearing the original leaves the copy whole.
  m_unroller->Clear();
  EXPECT_EQ(copy->GetEntityAnimCount(), 1);
  EXPECT_EQ(copy->GetShotCount(), 1);
  // The copy gives up its references here, as TearDown does this only for m_unroller.
  copy->ReleaseReferences();
}

TEST_F(AnimActionUnrollerTest, BeginPlacesEntitiesAtTheirAddressesAndWarnsOfDetachedOnes) {
  const COM_INSTANCE pair = NewPair(30, 2.0f, 20.0f);
  ASSERT_EQ(m_unroller->AddEntityAnim(pair), 0);
  const int32_t warnings = m_failures.Warnings();
  m_unroller->Begin();
  // The placed object's node has no father: started all the same, warned.
  EXPECT_GT(m_failures.Warnings(), warnings);
  SINT::SCRIPT_ENTITY_ABC* entity = m_unroller->GetEntityAnimEntity(0);
  EXPECT_TRUE(entity->HasFlag(SINT::SEF_SCRIPT_TIMED_ANIM));
  // The range starts at 2, so the time begins there even though the entity could not be placed
  // properly.
  EXPECT_FLOAT_EQ(entity->GetAnimationTime(), 2.0f);
  // The node's re-parent flag comes back as it was after an address move.
  M3D::NODE* node = entity->GetNode();
  ASSERT_NE(node, nullptr);
  // Both states are tried, because a Begin that simply set or cleared the flag after the move
  // would pass with one of them.
  for (bool follows : {true, false}) {
    node->SetFlag(M3D::NODE::FLAG_FOLLOWS_ZONES, follows);
    ENTITY_ANIM::From(pair)->SetAddress(New(SINT::SCRIPT_OBJECT::GetClassDescriptor()));
    m_unroller->Begin();
    EXPECT_EQ(node->HasFlag(M3D::NODE::FLAG_FOLLOWS_ZONES), follows);
    // Takes the address away again, so that each pass starts from an entity animation without one.
    ENTITY_ANIM::From(pair)->SetAddress(COM_INSTANCE());
  }
  EXPECT_EQ(m_failures.Failures(), 0);
}

// Begin readies each entity before it plays its animation with blend 15;
// readying gives the entity's node its animation container, and an entity
// without a node is passed over.
TEST_F(AnimActionUnrollerTest, BeginReadiesEachEntityBeforeItPlays) {
  const COM_INSTANCE pair = NewPair(30);
  const COM_INSTANCE object = New(&s_unrollerTestObjectDescriptor);
  auto* entity = dynamic_cast<UNROLLER_TEST_OBJECT*>(object.GetCommunicator(0));
  ASSERT_NE(entity, nullptr);
  entity->CreateNode();
  // Replaces the object that NewPair made, so that the recording one is what Begin prepares and
  // plays.
  ENTITY_ANIM::From(pair)->SetEntity(object);
  ASSERT_EQ(m_unroller->AddEntityAnim(pair), 0);
  m_unroller->Begin();
  EXPECT_EQ(entity->calls, (std::vector<std::string>{"prepare", "play 15"}));

  const COM_INSTANCE bare = New(SCRIPT_OBJECT::GetClassDescriptor());
  // The object has no node yet, so this call must return without creating one or failing.
  SCRIPT_OBJECT::From(bare)->PrepareAnimation();
  EXPECT_EQ(SCRIPT_OBJECT::From(bare)->GetNode(), nullptr);
  SCRIPT_OBJECT::From(bare)->CreateNode();
  M3D::NODE* node = SCRIPT_OBJECT::From(bare)->GetNode();
  ASSERT_NE(node, nullptr);
  // Creating the node does not give it a container. This makes sure that the one found below came
  // from PrepareAnimation.
  ASSERT_EQ(node->GetContainer(), nullptr);
  SCRIPT_OBJECT::From(bare)->PrepareAnimation();
  EXPECT_NE(node->GetContainer(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(AnimActionUnrollerTest, ChildrenComeFromTheEntityAnimationsAndTheTopsNotFromShots) {
  // A plain container to collect into, so that what CollectChildren adds can be counted by itself.
  const COM_INSTANCE owner = New(KCOM::GetCommunicatorContainerDescriptor());
  auto* container = dynamic_cast<KCOM::COMMUNICATOR_CONTAINER*>(owner.GetCommunicator(0));
  ASSERT_NE(container, nullptr);
  const COM_INSTANCE pair = NewPair(25);
  ASSERT_EQ(m_unroller->AddEntityAnim(pair), 0);
  ASSERT_TRUE(m_unroller->AddShot(NewKeyedShot(0, 1, 1, 1), 100.0f, 1.0f, 0.4f));
  m_unroller->AddScriptTop(VYN_STRING("t"), 10.0f, COM_INSTANCE());
  m_unroller->CollectChildren(*container);
  // The clip of the entity animation's script animation, and nothing else.
  ASSERT_EQ(container->GetChildCount(), 1);
  // Handles are compared, so it must be this very clip and not another object of the same class.
  EXPECT_EQ(container->GetChild(0).GetHandle(),
            m_unroller->GetEntityAnimAnimation(0)->GetAnimation().GetHandle());
  // Takes the clip out of the container again before the test ends, as the references in m_objects
  // go on holding it.
  container->ClearChildren();
}

// ---------------------------------------------------------------- chunks

TEST_F(AnimActionUnrollerTest, EachChunkVersionReadsItsLists) {
  // Each object is embedded with no chunks of its own unless some are added, so it reads as a new
  // object with its defaults. The layouts can then be built without depending on how those classes
  // are stored.
  const std::vector<uint8_t> pair = EMBEDDED_DATA(ENTITY_ANIM::CLASS_ID).Get();
  const std::vector<uint8_t> shot = EMBEDDED_DATA(SHOT::CLASS_ID).Get();
  // A shot entry holds its shot, then length 60, forward rate 2 and backward rate 0.5. Those
  // values differ from the defaults, so the check shows that they were read.
  const std::vector<uint8_t> entry =
      EMBEDDED_DATA(ANIM_ACTION_SHOT::CLASS_ID)
          .Chunk("AAC_SHOT", 1, BYTES().Raw(shot).Float(60.0f).Float(2.0f).Float(0.5f).Get())
          .Get();
  const std::vector<uint8_t> sound = EMBEDDED_DATA(SINT::ANIM_ACTION_SOUND::CLASS_ID).Get();
  const std::vector<uint8_t> top = EMBEDDED_DATA(SINT::ANIM_ACTION_SCRIPT_TOP::CLASS_ID).Get();
  struct CASE {
    // Versions 1 to 3 open with an integer that no result here depends on. Version 2 adds one
    // shot, 3 the speed and two rates, 4 the window in place of the integer, 5 the sounds, 6 shot
    // entries with their own lengths and rates, and 7 the script tops.
    int32_t version;
    std::vector<uint8_t> bytes;
    float window, speed;
    int32_t pairs, shots, sounds, tops;
    // Versions 2 to 5 store a single shot without a length, so it covers the full 100. Version 2
    // has no rates either and takes 1 and 0.4. The values are compared only in rows that expect a
    // shot.
    float length, forward, backward;
  };
  const CASE cases[] = {
      {1, BYTES().Int(7).Int(1).Raw(pair).Get(), 200.0f, 1.0f, 1, 0, 9, 9, 0, 0, 0},
      {2, BYTES().Int(7).Int(1).Raw(pair).Raw(shot).Get(), 200.0f, 1.0f, 1, 1, 9, 9, 100.0f, 1.0f, 0.4f},
      {2, BYTES().Int(7).Int(0).Int(0).Get(), 200.0f, 1.0f, 0, 0, 9, 9, 0, 0, 0},
      {3, BYTES().Int(7).Float(1.5f).Float(2.0f).Float(0.3f).Int(1).Raw(pair).Raw(shot).Get(), 200.0f, 1.5f, 1, 1, 9,
       9, 100.0f, 2.0f, 0.3f},
      {4, BYTES().Float(150.0f).Float(1.5f).Float(2.0f).Float(0.3f).Int(0).Raw(shot).Get(), 150.0f, 1.5f, 0, 1, 9, 9,
       100.0f, 2.0f, 0.3f},
      {5, BYTES().Float(150.0f).Float(1.5f).Float(2.0f).Float(0.3f).Int(0).Int(0).Int(2).Raw(sound).Raw(sound).Get(),
       150.0f, 1.5f, 0, 0, 2, 9, 0, 0, 0},
      {6, BYTES().Float(250.0f).Float(0.5f).Int(1).Raw(pair).Int(1).Raw(entry).Int(1).Raw(sound).Get(), 250.0f, 0.5f, 1,
       1, 1, 9, 60.0f, 2.0f, 0.5f},
      {7, BYTES().Float(250.0f).Float(0.5f).Int(0).Int(0).Int(0).Int(3).Raw(top).Raw(top).Raw(top).Get(), 250.0f, 0.5f,
       0, 0, 0, 3, 0, 0, 0},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.version);
    COM_INSTANCE reference = Held(ANIM_ACTION_UNROLLER::Create());
    ANIM_ACTION_UNROLLER* unroller = ANIM_ACTION_UNROLLER::From(reference);
    // What the chunk does not carry stays (9 stands for "not replaced").
    for (int32_t i = 0; i < 9; ++i) {
      unroller->AddSound(COM_INSTANCE(), 1.0f, 0);
      unroller->AddScriptTop(VYN_STRING(""), 1.0f, COM_INSTANCE());
    }
    // A shot is there beforehand to show that every version replaces the shots. Version 1 carries
    // none and still leaves the list empty.
    ASSERT_TRUE(unroller->AddShot(NewKeyedShot(0, 1, 1, 1), 5.0f, 1.0f, 1.0f));
    // A window of 999 appears in no row, so versions 1 to 3, which do not store one, must have set
    // it to 200 themselves.
    ASSERT_TRUE(unroller->SetSmoothingWindow(999.0f));
    const int32_t warnings = m_failures.Warnings();
    ReadChunk(*unroller, "ANMUNRL", c.version, c.bytes);
    EXPECT_EQ(m_failures.Warnings(), warnings);
    EXPECT_EQ(unroller->GetSmoothingWindow(), c.window);
    EXPECT_EQ(unroller->GetSpeed(), c.speed);
    EXPECT_EQ(unroller->GetEntityAnimCount(), c.pairs);
    EXPECT_EQ(unroller->GetShotCount(), c.shots);
    EXPECT_EQ(unroller->GetSoundCount(), c.sounds);
    EXPECT_EQ(unroller->GetScriptTopCount(), c.tops);
    if (c.shots == 1) {
      const ANIM_ACTION_SHOT* read = unroller->GetShotEntry(0);
      ASSERT_NE(read, nullptr);
      EXPECT_NE(read->GetShot(), nullptr);
      EXPECT_EQ(read->GetLength(), c.length);
      EXPECT_EQ(read->GetForwardRate(), c.forward);
      EXPECT_EQ(read->GetBackwardRate(), c.backward);
    }
    // Each row makes its own unroller, which stays in m_objects until TearDown, so its content is
    // released here.
    unroller->ReleaseReferences();
  }
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(AnimActionUnrollerTest, RefusedWindowsSpeedsAndCutChunks) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<uint8_t> pair = EMBEDDED_DATA(ENTITY_ANIM::CLASS_ID).Get();
  struct CASE {
    const char* what;
    int32_t version;
    std::vector<uint8_t> bytes;
    // How many entity animations survive. A count that is negative or too big for the bytes loses
    // the whole list, even when a good object follows. An object of the wrong class loses only its
    // own place, so the pair before it stays.
    int32_t pairs;
  };
  const CASE cases[] = {
      {"a window that is no number", 6, BYTES().Float(nan).Float(1.0f).Int(0).Int(0).Int(0).Get(), 0},
      {"a speed of 0", 6, BYTES().Float(200.0f).Float(0.0f).Int(0).Int(0).Int(0).Get(), 0},
      {"a negative window", 4, BYTES().Float(-5.0f).Float(1.0f).Float(1).Float(1).Int(0).Int(0).Get(), 0},
      {"an infinite speed", 3, BYTES().Int(0).Float(std::numeric_limits<float>::infinity()).Float(1).Float(1).Int(0).Int(0).Get(), 0},
      {"a count past the bytes", 6, BYTES().Float(200.0f).Float(1.0f).Int(1000).Raw(pair).Get(), 0},
      {"a negative count", 6, BYTES().Float(200.0f).Float(1.0f).Int(-1).Get(), 0},
      {"a script object for an entity animation", 1,
       BYTES().Int(0).Int(2).Raw(pair).Raw(EMBEDDED_DATA(SCRIPT_OBJECT::CLASS_ID).Get()).Get(), 1},
      {"head cut", 6, BYTES().Float(200.0f).Get(), 0},
      {"sounds cut", 5, BYTES().Float(200.0f).Float(1.0f).Float(1).Float(1).Int(0).Int(0).Get(), 0},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    COM_INSTANCE reference = Held(ANIM_ACTION_UNROLLER::Create());
    ANIM_ACTION_UNROLLER* unroller = ANIM_ACTION_UNROLLER::From(reference);
    // Valid values that differ from the defaults, so the checks after the read start from a usable
    // state.
    ASSERT_TRUE(unroller->SetSmoothingWindow(120.0f));
    ASSERT_TRUE(unroller->SetSpeed(3.0f));
    const int32_t warnings = m_failures.Warnings();
    // Counted before the read. The row with a script object in the wrong place creates one while
    // reading, and the count must come back to this number, or the rejected object has leaked.
    const int32_t objects = SCRIPT_OBJECT::GetClassDescriptor()->GetHandleCount();
    ReadChunk(*unroller, "ANMUNRL", c.version, c.bytes);
    EXPECT_GT(m_failures.Warnings(), warnings);
    // The rule that holds for any input: whatever the chunk contains, window and speed end as
    // finite numbers above 0, because the step and the average are worked out from them.
    EXPECT_TRUE(std::isfinite(unroller->GetSmoothingWindow()) && unroller->GetSmoothingWindow() > 0.0f);
    EXPECT_TRUE(std::isfinite(unroller->GetSpeed()) && unroller->GetSpeed() > 0.0f);
    EXPECT_EQ(unroller->GetEntityAnimCount(), c.pairs);
    EXPECT_EQ(SCRIPT_OBJECT::GetClassDescriptor()->GetHandleCount(), objects);
    unroller->ReleaseReferences();
  }
  // A speed of 0 from a chunk keeps the speed it had.
  COM_INSTANCE reference = Held(ANIM_ACTION_UNROLLER::Create());
  ANIM_ACTION_UNROLLER* unroller = ANIM_ACTION_UNROLLER::From(reference);
  ASSERT_TRUE(unroller->SetSpeed(3.0f));
  // Both values are bad in one chunk. The speed stays at the 3 set above, and the window ends at
  // the 200 of a new unroller.
  ReadChunk(*unroller, "ANMUNRL", 6, BYTES().Float(nan).Float(0.0f).Int(0).Int(0).Int(0).Get());
  EXPECT_EQ(unroller->GetSpeed(), 3.0f);
  EXPECT_EQ(unroller->GetSmoothingWindow(), 200.0f);
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(AnimActionUnrollerTest, TheEffectAndReexportChunks) {
  const std::vector<uint8_t> fxTop = EMBEDDED_DATA(SINT::ANIM_ACTION_SCRIPT_FX::CLASS_ID).Get();
  m_unroller->AddScriptFx(COM_INSTANCE(), 0.0f, 0);
  // The effects have a chunk of their own, apart from the main one, and it replaces the list. The
  // count of 0 further down therefore empties it.
  ReadChunk(*m_unroller, "ANMNRLFX", 1, BYTES().Int(2).Raw(fxTop).Raw(fxTop).Get());
  EXPECT_EQ(m_unroller->GetScriptFxCount(), 2);
  ASSERT_NE(m_unroller->GetScriptFx(1), nullptr);
  // The embedded entries carry no chunk of their own, so 2 is the mode of a newly made one.
  EXPECT_EQ(m_unroller->GetScriptFx(1)->GetMode(), 2);
  ReadChunk(*m_unroller, "ANMNRLFX", 1, BYTES().Int(0).Get());
  EXPECT_EQ(m_unroller->GetScriptFxCount(), 0);

  int32_t warnings = m_failures.Warnings();
  // This chunk holds a single integer. Zero passes silently, and any other value tried here only
  // logs the request to export again.
  ReadChunk(*m_unroller, "ANMNRLFE", 1, BYTES().Int(0).Get());
  EXPECT_EQ(m_failures.Warnings(), warnings);
  ReadChunk(*m_unroller, "ANMNRLFE", 1, BYTES().Int(1).Get());
  EXPECT_EQ(m_failures.Warnings(), warnings + 1);
  EXPECT_TRUE(Logged("Please reexport the MPAR '"));
}

// ---------------------------------------------------------------- stored image

TEST_F(AnimActionUnrollerTest, TheStoredImageRoundTripsThroughADatabank) {
  const KCORE::IMAGE_LAYOUT* layout =
      KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, ANIM_ACTION_UNROLLER::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), ANIM_ACTION_UNROLLER::IMAGE_SIZE);
  constexpr int32_t kUnrollerId = 91;
  DATABANK_WRITER writer;
  {
    // Built directly with no handle, because it serves only as the source of the image. The inner
    // scope destroys it before the bank is loaded, so the values read later can't come from it.
    ANIM_ACTION_UNROLLER unroller(ANIM_ACTION_UNROLLER::GetClassDescriptor(), nullptr);
    ASSERT_TRUE(unroller.SetSpeed(1.75f));
    ASSERT_TRUE(unroller.SetSmoothingWindow(260.0f));
    const int32_t object = writer.AddObject(ANIM_ACTION_UNROLLER::CLASS_ID, kUnrollerId, &unroller);
    ASSERT_GE(object, 0);
    const std::vector<uint8_t>& image = writer.Image(object);
    float value = 0.0f;
    // Copied out with memcpy because the image is a byte array, and reading a float through a cast
    // pointer could break the alignment and aliasing rules.
    std::memcpy(&value, &image[ANIM_ACTION_UNROLLER::WINDOW_OFFSET], 4);
    EXPECT_EQ(value, 260.0f);
    std::memcpy(&value, &image[ANIM_ACTION_UNROLLER::SPEED_OFFSET], 4);
    EXPECT_EQ(value, 1.75f);
  }
  // The database entry under the same class and id holds neither 1.75 nor 260, so finding these
  // values below shows that they came from the stored image.
  m_database->AddObject(ANIM_ACTION_UNROLLER::CLASS_ID, kUnrollerId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
  // Looked up by id and class, as other code would find it, and not through a pointer kept from
  // the writing side.
  COM_HANDLE* handle = FindHandle(kUnrollerId, ANIM_ACTION_UNROLLER::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* unroller = dynamic_cast<ANIM_ACTION_UNROLLER*>(handle->GetInstance());
  ASSERT_NE(unroller, nullptr);
  EXPECT_EQ(unroller->GetSpeed(), 1.75f);
  EXPECT_EQ(unroller->GetSmoothingWindow(), 260.0f);
  // The smoothing samples and the lists start empty in the loaded object, as the source had none
  // of either.
  EXPECT_EQ(unroller->GetSmoothing().GetCount(), 0);
  EXPECT_EQ(unroller->GetEntityAnimCount(), 0);
}

}  // namespace
}  // namespace VYN::TEST
