// The anim action base through a single anim action: a gesture drawn to
// its end completes it (events 0, 5, 2 and methods 34, 35), a wrong move
// rolls it back (6, then 1 and 4 once each, then 3 and method 36), the
// no-movement and total-time limits, validity before and after input
// begins, a script top calling method 41 of the action both ways, the
// script thread through the VM service, the limits' checks,
// copies keeping their own unroller, the "JP_AA_ABC" versions and what a
// damaged one leaves, methods 37 to 44, and a gesture drawn with the
// scripted mouse through the input layer, recorded frame by frame: the
// progress, the animation time and the viewport camera's matrix.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/Shot/Shot.h"
#include "GameLayer/Sources/Viewport/ScriptViewport.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/AnimAction/AnimActionTop.h"
#include "GameLayer/Sources/Input/InputManager.h"
#include "GameLayer/Sources/Input/Mouse.h"
#include "GameLayer/Tests/AnimActionTestSupport.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelServ/Sources/Input/Input.h"
#include "TestKit/Sources/SampleCharacterBuilder.h"
#include "TestKit/Sources/ScriptedInput.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "GameLayer/Sources/UserAction/StickPosDisplay.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "TestKit/Sources/ObjectData.h"

namespace VYN::TEST {
namespace ANIM_ACTION_ABC_TESTS {

using namespace ANIM_ACTION_SUPPORT;
using SINT::ANIM_ACTION;
using SINT::ANIM_ACTION_ABC;
using SINT::ANIM_ACTION_UNROLLER;

class AnimActionAbcTest : public ANIM_ACTION_TEST {
 protected:
  // Up from the centre (60 %), then along the rim to the right (40 %).
  COM_INSTANCE UpThenRight() { return Track({{1, 60.0f}, {9, 40.0f}}); }

  struct STEP {
    const char* what;
    float x, y;  // the stick this frame (NAN: left where it is)
    const char* phase;
    LINES record;  // what the frame added
  };
  void Play(ANIM_ACTION& action, float dtMs, std::initializer_list<STEP> steps) {
    for (const STEP& step : steps) {
      if (!std::isnan(step.x)) Stick(step.x, step.y);
      const size_t before = Record().size();
      EXPECT_EQ(Frame(action, dtMs), step.phase) << step.what;
      EXPECT_EQ(LINES(Record().begin() + static_cast<std::ptrdiff_t>(before), Record().end()), step.record)
          << step.what;
    }
  }
};

constexpr float kStill = NAN;

TEST_F(AnimActionAbcTest, AGestureDrawnToItsEndBeginsMatchesAndCompletes) {
  ANIM_ACTION* action = Action(UpThenRight());
  VYN_STRING error;
  EXPECT_TRUE(action->IsValid(error));
  StartFrames(*action);
  EXPECT_EQ(action->GetSequenceState(), SINT::SEQUENCE_RUNNING);
  EXPECT_EQ(action->GetResult(), SINT::SEQUENCE_RESULT_WAITING);
  Play(*action, 33.0f,
       {
           {"inside the dead zone: no progress", 0.0f, 30.0f, "update", {}},
           {"out of it upwards: input begins", 0.0f, 70.0f, "update", {"e0", "m34"}},
           {"at the top", 0.0f, 100.0f, "update", {}},
           {"along the rim", 70.0f, 70.0f, "update", {}},
           {"at the right: matched", 100.0f, 0.0f, "update", {"e5"}},
       });
  EXPECT_EQ(action->GetSequenceState(), SINT::SEQUENCE_SUCCEEDING);
  EXPECT_EQ(action->GetResult(), SINT::SEQUENCE_RESULT_RECEIVING);
  EXPECT_EQ(SINT::ANIM_ACTION_INPUT_TRACK::From(action->GetTrackReference(0))->GetMatchState(),
            SINT::GESTURE_MATCH_IDLE);
  // Without entity animations the progress takes its target at once: one
  // frame advances to 100, the next completes.
  Play(*action, 33.0f,
       {
           {"played out", kStill, kStill, "ending", {}},
           {"completed", kStill, kStill, "ending", {"m35", "e2"}},
           {"over", kStill, kStill, "ended", {}},
       });
  EXPECT_EQ(action->GetSequenceState(), SINT::SEQUENCE_COMPLETED);
  EXPECT_EQ(action->GetResult(), SINT::SEQUENCE_RESULT_COMPLETED);
}

// The action's event processor may let the action go from its handler: the
// gesture's frame goes on with the action it holds (input begins: event 0,
// then method 34), and the action goes when the frame's update is over.
TEST_F(AnimActionAbcTest, AnActionLetGoByItsProcessorsHandlerEndsItsFrameFirst) {
  ANIM_ACTION* action = Action(UpThenRight());
  COM_HANDLE* handle = action->GetHandle();
  const COM_ID id = handle->GetComId();
  COM_INSTANCE processor = New(LettingGoProcessorClass());
  action->SetEventProcessor(processor);
  StartFrames(*action);
  // The test's hold becomes the only one.
  HeldByTheTestOnly() = COM_INSTANCE(handle);
  m_held.erase(std::remove_if(m_held.begin(), m_held.end(),
                              [handle](const COM_INSTANCE& held) { return held.GetHandle() == handle; }),
               m_held.end());
  ASSERT_EQ(handle->GetReferenceCount(), 1u);
  Stick(0.0f, 70.0f);
  action->Update(33.0f, Joypad(), Mouse(), nullptr);
  EXPECT_EQ(Record(), (LINES{"e0", "m34"}));
  EXPECT_TRUE(HeldByTheTestOnly().IsNull());
  EXPECT_EQ(RecordingAnimActionClass()->FindHandle(id.GetObjectId()), nullptr) << "gone after the frame";
}

TEST_F(AnimActionAbcTest, AScriptTopCallsMethod41OfTheActionEachWayItIsPassed) {
  ANIM_ACTION* action = Action(UpThenRight());
  action->AddScriptTop(VYN_STRING("halfway"), 50.0f);
  StartFrames(*action);
  Play(*action, 33.0f,
       {
           {"up to 36 percent", 0.0f, 60.0f, "update", {"e0", "m34"}},
           {"on to 60 percent: forward over the top", 0.0f, 100.0f, "update", {"m41 halfway 1"}},
           {"back down to 36 percent: backward over it", 0.0f, 60.0f, "update", {"m41 halfway 0"}},
       });
}

TEST_F(AnimActionAbcTest, AWrongMoveRollsBackWithEachEventOnce) {
  ANIM_ACTION* action = Action(UpThenRight());
  action->AddEntityAnim(EntityAnim());
  StartFrames(*action);
  Play(*action, 33.0f,
       {
           {"up: input begins", 0.0f, 70.0f, "update", {"e0", "m34"}},
           {"back to the centre: a wrong move", 0.0f, 0.0f, "update", {"e6"}},
       });
  EXPECT_EQ(action->GetSequenceState(), SINT::SEQUENCE_FAILING);
  // The animations roll back through the smoothing window: events 1 and 4
  // come once each, whatever the number of frames it takes.
  std::string phase = "ending";
  for (int32_t frame = 0; frame < 100 && phase != "ended"; ++frame) phase = Frame(*action, 33.0f);
  EXPECT_EQ(phase, "ended");
  const LINES tail(Record().begin() + 3, Record().end());
  EXPECT_EQ(tail, (LINES{"e1", "e4", "m36", "e3"}));
  EXPECT_EQ(action->GetSequenceState(), SINT::SEQUENCE_FAILED);
  EXPECT_EQ(action->GetResult(), SINT::SEQUENCE_RESULT_FAILED);
  // Failure empties the unroller.
  EXPECT_EQ(action->GetEntityAnimCount(), 0);
}

TEST_F(AnimActionAbcTest, TheNoMovementLimitFailsOnTheFourthStillFrameOf100Ms) {
  ANIM_ACTION* action = Action(UpThenRight());
  action->AddEntityAnim(EntityAnim());
  // A window shorter than a frame: the unroller is caught up every frame.
  ASSERT_TRUE(action->GetUnroller()->SetSmoothingWindow(1.0f));
  action->SetNoMovementLimit(300.0f, 10.0f);
  StartFrames(*action);
  Play(*action, 100.0f,
       {
           {"up: input begins, the stick point noted", 0.0f, 70.0f, "update", {"e0", "m34"}},
           {"still 1", kStill, kStill, "update", {}},
           {"still 2", kStill, kStill, "update", {}},
           {"still 3: 300 ms is not above the limit", kStill, kStill, "update", {}},
           {"still 4: over the limit", kStill, kStill, "update", {}},
       });
  EXPECT_EQ(action->GetNoMovementTime(), 400.0f);
  EXPECT_EQ(action->GetSequenceState(), SINT::SEQUENCE_FAILING);
  EXPECT_EQ(m_phase, ENDING);
}

TEST_F(AnimActionAbcTest, StickMovesWithinTheToleranceCountAsStillAndLargerOnesRestartTheCount) {
  ANIM_ACTION* action = Action(UpThenRight());
  action->AddEntityAnim(EntityAnim());
  ASSERT_TRUE(action->GetUnroller()->SetSmoothingWindow(1.0f));
  action->SetNoMovementLimit(250.0f, 10.0f);
  StartFrames(*action);
  Play(*action, 100.0f,
       {
           {"up", 0.0f, 60.0f, "update", {"e0", "m34"}},
           {"exactly the tolerance across", 10.0f, 60.0f, "update", {}},
           {"exactly the tolerance up", 10.0f, 70.0f, "update", {}},
           {"beyond it: the count restarts", 10.0f, 80.1f, "update", {}},
           {"still 1", kStill, kStill, "update", {}},
           {"still 2", kStill, kStill, "update", {}},
       });
  EXPECT_EQ(action->GetNoMovementTime(), 200.0f);
  EXPECT_EQ(action->GetSequenceState(), SINT::SEQUENCE_RUNNING);
}

TEST_F(AnimActionAbcTest, TheLimitsCountOnlyAfterInputBeganAndWithEntityAnimations) {
  struct CASE {
    const char* what;
    bool entityAnim;
    float limit;
    const char* phaseAfterThree;
  };
  const CASE cases[] = {
      {"without entity animations nothing counts", false, 150.0f, "update"},
      {"a limit of 0 is off", true, 0.0f, "update"},
      {"150 ms: the second frame after input began is over it", true, 150.0f, "ending"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    Record().clear();
    ANIM_ACTION* action = Action(UpThenRight());
    if (c.entityAnim) action->AddEntityAnim(EntityAnim());
    action->SetTotalTimeLimit(c.limit);
    StartFrames(*action);
    Play(*action, 100.0f,
         {
             {"no progress yet: the time does not count", 0.0f, 20.0f, "update", {}},
             {"input begins", 0.0f, 60.0f, "update", {"e0", "m34"}},
         });
    EXPECT_EQ(action->GetTotalTime(), c.entityAnim && c.limit > 0.0f ? 100.0f : 0.0f);
    Stick(0.0f, 70.0f);
    Frame(*action, 100.0f);
    EXPECT_EQ(Frame(*action, 100.0f), c.phaseAfterThree);
  }
}

TEST_F(AnimActionAbcTest, ValidityTestsTheAnimationsOnlyOnceInputHasBegun) {
  ANIM_ACTION* action = Action(UpThenRight());
  // An entity animation without an engine animation is not valid.
  action->AddEntityAnim(EntityAnim());
  VYN_STRING error;
  EXPECT_TRUE(action->IsValid(error));
  EXPECT_EQ(error.GetSize(), 0);
  StartFrames(*action);
  Stick(0.0f, 20.0f);
  Frame(*action, 33.0f);
  EXPECT_TRUE(action->IsValid(error)) << "no progress yet";
  Stick(0.0f, 70.0f);
  Frame(*action, 33.0f);
  ASSERT_TRUE(action->IsInputStarted());
  EXPECT_FALSE(action->IsValid(error));
  EXPECT_STREQ(error.GetBuffer(), "invalid animations");
  // Reset: idle again, valid again.
  action->Reset();
  EXPECT_EQ(action->GetSequenceState(), SINT::SEQUENCE_IDLE);
  EXPECT_FALSE(action->IsInputStarted());
  EXPECT_TRUE(action->IsValid(error));
}

TEST_F(AnimActionAbcTest, TheScriptThreadRunsFromStartToTheEndAndIsKilledOnStop) {
  SCRIPT_EVENT_RECORDER recorder;
  ANIM_ACTION* action = Action(UpThenRight());
  GUID guid;
  guid.Set(0x11223344u, 0x55667788u, 0x99AABBCCu, 0xDDEEFF00u);
  action->SetScriptGuid(guid);
  StartFrames(*action);
  ASSERT_EQ(recorder.events.size(), 1u);
  EXPECT_EQ(recorder.events[0].eventClass, std::string(guid.ToString().GetBuffer()));
  EXPECT_EQ(recorder.events[0].objectId, action->GetHandle()->GetObjectId());
  EXPECT_EQ(action->GetScriptThread(), 100);
  // Started once only.
  action->StartScriptThread();
  EXPECT_EQ(recorder.events.size(), 1u);
  action->Stop();
  EXPECT_EQ(recorder.killed, (std::vector<int32_t>{100}));
  EXPECT_EQ(action->GetScriptThread(), -1);
  // Without a GUID nothing starts.
  GUID none;
  none.Clear();
  action->SetScriptGuid(none);
  action->StartScriptThread();
  EXPECT_EQ(recorder.events.size(), 1u);
}

TEST_F(AnimActionAbcTest, ToleranceOutsideZeroToHundredIsRefused) {
  ANIM_ACTION* action = Action(COM_INSTANCE());
  EXPECT_EQ(action->GetNoMovementLimit(), -1.0f);
  EXPECT_EQ(action->GetNoMovementTolerance(), 10.0f);
  for (float tolerance : {-0.5f, 100.5f, NAN}) {
    action->SetNoMovementLimit(500.0f, tolerance);
    EXPECT_EQ(action->GetNoMovementLimit(), -1.0f) << tolerance;
    EXPECT_EQ(action->GetNoMovementTolerance(), 10.0f) << tolerance;
  }
  action->SetNoMovementLimit(500.0f, 100.0f);
  EXPECT_EQ(action->GetNoMovementLimit(), 500.0f);
  EXPECT_EQ(action->GetNoMovementTolerance(), 100.0f);
}

TEST_F(AnimActionAbcTest, ACopyHasItsOwnUnrollerWithTheOthersContent) {
  ANIM_ACTION* source = Action(UpThenRight());
  source->AddEntityAnim(EntityAnim());
  source->SetNoMovementLimit(400.0f, 20.0f);
  source->SetTotalTimeLimit(900.0f);
  ANIM_ACTION* copy = Action(COM_INSTANCE());
  copy->CopyFrom(*source);
  EXPECT_NE(copy->GetUnroller(), source->GetUnroller());
  EXPECT_EQ(copy->GetEntityAnimCount(), 1);
  EXPECT_EQ(copy->GetTrackCount(), 1);
  EXPECT_EQ(copy->GetNoMovementLimit(), 400.0f);
  EXPECT_EQ(copy->GetNoMovementTolerance(), 20.0f);
  EXPECT_EQ(copy->GetTotalTimeLimit(), 900.0f);
  // The copy's script tops call the copy, the original's the original.
  ANIM_ACTION* original = Action(UpThenRight());
  original->AddScriptTop(VYN_STRING("top"), 50.0f);
  ANIM_ACTION* second = Action(COM_INSTANCE());
  second->CopyFrom(*original);
  const ANIM_ACTION_UNROLLER* mine = original->GetUnroller();
  const ANIM_ACTION_UNROLLER* theirs = second->GetUnroller();
  ASSERT_EQ(mine->GetScriptTopCount(), 1);
  ASSERT_EQ(theirs->GetScriptTopCount(), 1);
  EXPECT_EQ(mine->GetScriptTop(0)->GetOwner().GetHandle(), original->GetHandle());
  EXPECT_EQ(theirs->GetScriptTop(0)->GetOwner().GetHandle(), second->GetHandle());
  // Emptying one leaves the other as it was.
  copy->ClearAll();
  EXPECT_EQ(copy->GetEntityAnimCount(), 0);
  EXPECT_EQ(copy->GetTrackCount(), 0);
  EXPECT_EQ(source->GetEntityAnimCount(), 1);
}

// ---------------------------------------------------------------- "JP_AA_ABC"

TEST_F(AnimActionAbcTest, EachChunkVersionReadsItsFields) {
  struct CASE {
    int32_t version;
    float totalLimit, limit, tolerance;
    bool guid;
  };
  const CASE cases[] = {
      {1, -1.0f, -1.0f, 10.0f, false},
      {2, -1.0f, 250.0f, 15.0f, false},
      {3, 800.0f, 250.0f, 15.0f, false},
      {4, 800.0f, 250.0f, 15.0f, true},
  };
  GUID stored;
  stored.Set(1u, 2u, 3u, 4u);
  for (const CASE& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version);
    ANIM_ACTION* action = Action(COM_INSTANCE());
    const GUID before = action->GetScriptGuid();
    BYTES bytes;
    bytes.Float(c.version >= 3 ? c.totalLimit : 123.0f);
    if (c.version >= 2) bytes.Float(c.limit).Float(c.tolerance);
    bytes.Raw(EMBEDDED_DATA(ANIM_ACTION_UNROLLER::CLASS_ID).Get());
    // data1, data2, data3 little-endian, then data4's eight bytes.
    if (c.guid) bytes.Int(1).Byte(0).Byte(0).Byte(2).Byte(0).Raw({0, 0, 0, 3, 0, 0, 0, 4});
    std::vector<uint8_t> data = bytes.Get();
    KCORE::MEM_STREAM stream(data.data(), static_cast<int32_t>(data.size()));
    const ANIM_ACTION_UNROLLER* old = action->GetUnroller();
    action->ReadChunk(stream, c.version);
    EXPECT_EQ(action->GetTotalTimeLimit(), c.totalLimit);
    EXPECT_EQ(action->GetNoMovementLimit(), c.limit);
    EXPECT_EQ(action->GetNoMovementTolerance(), c.tolerance);
    EXPECT_NE(action->GetUnroller(), nullptr);
    EXPECT_NE(action->GetUnroller(), old);
    EXPECT_TRUE(action->GetScriptGuid() == (c.guid ? stored : before));
    EXPECT_EQ(stream.GetPos(), stream.GetSize());
  }
}

TEST_F(AnimActionAbcTest, ADamagedChunkLeavesTheActionAsItWas) {
  struct CASE {
    const char* what;
    int32_t version;
    std::vector<uint8_t> data;
  };
  std::vector<uint8_t> guidCut = BYTES().Float(1.0f).Float(2.0f).Float(3.0f).Get();
  const std::vector<uint8_t> unroller = EMBEDDED_DATA(ANIM_ACTION_UNROLLER::CLASS_ID).Get();
  guidCut.insert(guidCut.end(), unroller.begin(), unroller.end());
  guidCut.insert(guidCut.end(), {1, 2, 3});
  const CASE cases[] = {
      {"empty", 3, {}},
      {"cut in the limits", 2, BYTES().Float(1.0f).Float(2.0f).Get()},
      {"an embedded object of another class", 3,
       [] {
         BYTES bytes;
         bytes.Float(1.0f).Float(2.0f).Float(3.0f);
         bytes.Raw(EMBEDDED_DATA(SINT::ANIM_ACTION_INPUT_TRACK::CLASS_ID).Get());
         return bytes.Get();
       }()},
      {"cut in the GUID", 4, guidCut},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    ANIM_ACTION* action = Action(COM_INSTANCE());
    action->SetNoMovementLimit(77.0f, 7.0f);
    action->SetTotalTimeLimit(66.0f);
    const ANIM_ACTION_UNROLLER* old = action->GetUnroller();
    const GUID before = action->GetScriptGuid();
    std::vector<uint8_t> data = c.data;
    KCORE::MEM_STREAM stream(data.empty() ? nullptr : data.data(), static_cast<int32_t>(data.size()));
    action->ReadChunk(stream, c.version);
    EXPECT_EQ(action->GetUnroller(), old);
    EXPECT_EQ(action->GetNoMovementLimit(), 77.0f);
    EXPECT_EQ(action->GetNoMovementTolerance(), 7.0f);
    EXPECT_EQ(action->GetTotalTimeLimit(), 66.0f);
    EXPECT_TRUE(action->GetScriptGuid() == before);
  }
  EXPECT_EQ(m_failures.Failures(), 0);
}

// ---------------------------------------------------------------- methods

TEST_F(AnimActionAbcTest, MethodsAnswerTheProgressAndTheMouseModeAnd37OnlyWarns) {
  ANIM_ACTION* action = Action(UpThenRight());
  COM_INSTANCE self(action->GetHandle());
  float progress = -1.0f;
  self.CallMethod(ANIM_ACTION_ABC::METHOD_GET_PROGRESS, nullptr, &progress);
  EXPECT_EQ(progress, 0.0f);
  StartFrames(*action);
  Stick(0.0f, 70.0f);
  Frame(*action, 33.0f);
  self.CallMethod(ANIM_ACTION_ABC::METHOD_GET_PROGRESS, nullptr, &progress);
  EXPECT_GT(progress, 0.0f);
  EXPECT_EQ(progress, action->GetUnroller()->GetProgress());
  const uint8_t on = 1;
  self.CallMethod(ANIM_ACTION_ABC::METHOD_SET_MOUSE_INPUT_MODE, const_cast<uint8_t*>(&on), nullptr);
  uint8_t mode = 0;
  self.CallMethod(ANIM_ACTION_ABC::METHOD_IS_MOUSE_INPUT_MODE, nullptr, &mode);
  EXPECT_EQ(mode, 1);
  EXPECT_TRUE(SINT::IsMouseInputMode());
  self.CallMethod(ANIM_ACTION_ABC::METHOD_NOT_AVAILABLE, nullptr, nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
  // 40: the track's prompts move; an index outside the tracks is ignored.
  const float placement[3] = {0.0f, 2.0f, 3.0f};
  int32_t block[3];
  std::memcpy(block, placement, sizeof(block));
  block[0] = 0;
  SINT::STICK_POS_DISPLAY* overlay =
      SINT::ANIM_ACTION_INPUT_TRACK::From(action->GetTrackReference(0))->GetStickPositionDisplay();
  const float left = overlay->GetAreaLeft();
  self.CallMethod(ANIM_ACTION_ABC::METHOD_SET_TRACK_DISPLAY_PLACEMENT, block, nullptr);
  EXPECT_EQ(overlay->GetAreaLeft(), left + 2.0f);
  block[0] = 5;
  self.CallMethod(ANIM_ACTION_ABC::METHOD_SET_TRACK_DISPLAY_PLACEMENT, block, nullptr);
  EXPECT_EQ(overlay->GetAreaLeft(), left + 2.0f);
}

// ---------------------------------------------------------------- through the input layer

// The gesture drawn with the scripted mouse: the input service feeds a
// mouse snapshot, the action samples it in mouse input mode, and each frame
// is recorded: the stick, the gesture's progress, the unroller's progress
// and what was sent.
class ScriptedGestureTest : public AnimActionAbcTest {
 protected:
  void SetUp() override {
    AnimActionAbcTest::SetUp();
    m_wasActive = RENDER_CONTEXT::GetApplicationActiveFlag();
    RENDER_CONTEXT::SetApplicationActiveFlag(true);
    RENDER_MANAGER::Create();
    SINT::INPUT_MANAGER::Instance();
    KSERV::INPUT::SetDeviceListFactory(nullptr);
    KSERV::INPUT::DeleteInstance();
    m_ready = KSERV::INPUT::Instance()->Init();
    m_device = New(SINT::MOUSE::GetClassDescriptor());
    m_scriptedMouse = New(SINT::MOUSE_STATE::GetClassDescriptor());
    SINT::SetMouseInputMode(true);
  }
  void TearDown() override {
    m_device.Clear();
    m_scriptedMouse.Clear();
    KSERV::INPUT::DeleteInstance();
    SINT::INPUT_MANAGER::DeleteInstance();
    RENDER_MANAGER::Release();
    RENDER_CONTEXT::SetApplicationActiveFlag(m_wasActive);
    AnimActionAbcTest::TearDown();
  }
  // One frame: the input service's update, then the action's phase.
  std::string MouseFrame(ANIM_ACTION& action, float dtMs) {
    KSERV::INPUT::Instance()->Update();
    SINT::MOUSE_STATE* mouse = SINT::MOUSE_STATE::From(m_scriptedMouse);
    std::string ran;
    if (m_phase == RUNNING) {
      ran = "update";
      if (!action.Update(dtMs, Joypad(), mouse, nullptr)) m_phase = ENDING;
    } else if (m_phase == ENDING) {
      ran = "ending";
      if (!action.UpdateEnding(dtMs)) m_phase = ENDED;
    } else {
      ran = "ended";
    }
    mouse->ClearEvents();
    return ran;
  }

  SCRIPTED_INPUT_DEVICE m_script;
  bool m_wasActive = false;
  bool m_ready = false;
  COM_INSTANCE m_device;
  COM_INSTANCE m_scriptedMouse;
};

TEST_F(ScriptedGestureTest, AGestureDrawnWithTheMouseIsRecordedFrameByFrame) {
  ASSERT_TRUE(m_ready);
  // Up from the centre; the sample character's 60-frame wave played by a
  // placed object; a viewport whose camera follows a two-key shot.
  ANIM_ACTION* action = Action(Track({{1, 100.0f}}));
  LIVE_SAMPLE_CHARACTER figure;
  ASSERT_TRUE(BuildLiveSampleCharacter(figure));
  const COM_INSTANCE pair = EntityAnim();
  SINT::ENTITY_ANIM::From(pair)->GetAnimation()->SetAnimation(figure.animation);
  ASSERT_EQ(action->AddEntityAnim(pair), 0);
  SINT::SCRIPT_ENTITY_ABC* entity = SINT::ENTITY_ANIM::From(pair)->GetEntity();
  const COM_INSTANCE shot = SINT::SHOT::Create();
  m_held.push_back(shot);
  SINT::SHOT_KEY key;
  SINT::SHOT::From(shot)->AddKey(key);
  key.position = VECTOR(100.0f, 20.0f, -50.0f);
  SINT::SHOT::From(shot)->AddKey(key);
  const COM_INSTANCE viewport = SINT::SCRIPT_VIEWPORT::Create();
  const COM_INSTANCE camera = SINT::SCRIPT_CAMERA::Create();
  m_held.push_back(viewport);
  m_held.push_back(camera);
  SINT::SCRIPT_VIEWPORT::From(viewport)->SetCamera(camera);
  action->SetViewport(viewport);
  action->AddShot(shot, 100.0f, 1.0f, 1.0f);
  StartFrames(*action);
  m_script.MouseButton(0, true);

  // 100 ms frames: the progress moves at most 3000 / 60 x 0.1 = 5 percent
  // a frame; the camera follows one frame behind (its shot is chosen by the
  // first camera update).
  struct FRAME {
    const char* phase;
    float progress;
    float cameraProgress;
    LINES sent;
  };
  const FRAME frames[] = {
      {"update", 0, 0, {}},  // stick at 10.7: inside the dead zone
      {"update", 0, 0, {}},
      {"update", 0, 0, {}},
      {"update", 0, 0, {}},               // 43.0
      {"update", 5, 0, {"e0", "m34"}},    // 53.7: input begins
      {"update", 10, 5, {}},
      {"update", 15, 10, {}},
      {"update", 20, 15, {}},
      {"update", 20, 15, {"e5"}},  // 96.7: matched; the track stops
      {"ending", 25, 20, {}},  {"ending", 30, 25, {}}, {"ending", 35, 30, {}}, {"ending", 40, 35, {}},
      {"ending", 45, 40, {}},  {"ending", 50, 45, {}}, {"ending", 55, 50, {}}, {"ending", 60, 55, {}},
      {"ending", 65, 60, {}},  {"ending", 70, 65, {}}, {"ending", 75, 70, {}}, {"ending", 80, 75, {}},
      {"ending", 85, 80, {}},  {"ending", 90, 85, {}}, {"ending", 95, 90, {}}, {"ending", 100, 95, {}},
      {"ending", 100, 100, {}},            // the camera arrives
      {"ending", 0, 0, {"m35", "e2"}},     // completed; the unroller emptied
      {"ended", 0, 0, {}},
  };
  SINT::SHOT* path = SINT::SHOT::From(shot);
  int32_t index = 0;
  for (const FRAME& f : frames) {
    SCOPED_TRACE(testing::Message() << "frame " << index);
    if (index < 12) m_script.MouseMotion(0, -50);
    const size_t before = Record().size();
    EXPECT_EQ(MouseFrame(*action, 100.0f), f.phase);
    EXPECT_EQ(LINES(Record().begin() + static_cast<std::ptrdiff_t>(before), Record().end()), f.sent);
    const SINT::ANIM_ACTION_UNROLLER* unroller = action->GetUnroller();
    EXPECT_FLOAT_EQ(unroller->GetProgress(), f.progress);
    EXPECT_FLOAT_EQ(unroller->GetCameraProgress(), f.cameraProgress);
    if (f.progress > 0.0f) {
      // The wave's time follows the progress over its 60 frames; the
      // camera stands where the shot is at the camera progress.
      EXPECT_NEAR(entity->GetAnimationTime(), f.progress * 60.0f * 0.01f, 1e-3f);
      const VECTOR expected = path->EvaluatePosition(f.cameraProgress / 100.0f);
      const MATRIX& matrix = SINT::SCRIPT_CAMERA::From(camera)->GetNode()->GetGlobalMatrix();
      EXPECT_NEAR(matrix.m[3][0], expected.x, 1e-3f);
      EXPECT_NEAR(matrix.m[3][1], expected.y, 1e-3f);
      EXPECT_NEAR(matrix.m[3][2], expected.z, 1e-3f);
    }
    ++index;
  }
  EXPECT_EQ(action->GetResult(), SINT::SEQUENCE_RESULT_COMPLETED);
  EXPECT_NEAR(SINT::SCRIPT_CAMERA::From(camera)->GetNode()->GetGlobalMatrix().m[3][0], 100.0f, 1e-3f);
  m_script.MouseButton(0, false);
  ReleaseLiveSampleCharacter(figure);
}

}  // namespace ANIM_ACTION_ABC_TESTS
}  // namespace VYN::TEST
