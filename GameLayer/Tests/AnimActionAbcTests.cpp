// The anim action base through a single anim action: a gesture drawn to
// its end completes it (events 0, 5, 2 and methods 34, 35), a wrong move
// rolls it back (6, then 1 and 4 once each, then 3 and method 36), the
// no-movement and total-time limits, validity before and after input
// begins, the script thread through the VM service, the limits' checks,
// copies keeping their own unroller, the "JP_AA_ABC" versions and what a
// damaged one leaves, and methods 37 to 44.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "GameLayer/Tests/AnimActionTestSupport.h"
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

}  // namespace ANIM_ACTION_ABC_TESTS
}  // namespace VYN::TEST
