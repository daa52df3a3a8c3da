// The multi anim action: what AddAnimAction refuses (a repeated first
// segment among them), the first stick move choosing a track and copying
// its action's unroller and limits (the other actions' script threads
// killed), the chosen gesture completing as a single action would, a
// mouse release ending the input only after the choice, a removed track
// fading out, the combined prompt clock over loops of 1000
// and 1500 ms (a track of no duration left out), methods 45 to 50 and
// "MAAC_CHK".
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "GameLayer/Tests/AnimActionTestSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "TestKit/Sources/ObjectData.h"

namespace VYN::TEST {
namespace MULTI_ANIM_ACTION_TESTS {

using namespace ANIM_ACTION_SUPPORT;
using SINT::ANIM_ACTION;
using SINT::ANIM_ACTION_INPUT_TRACK;
using SINT::MULTI_ANIM_ACTION;

class MultiAnimActionTest : public ANIM_ACTION_TEST {
 protected:
  // An anim action that may be offered: one laid-out gesture track and an
  // entity animation.
  COM_INSTANCE Offer(std::initializer_list<SEGMENT> segments, float promptMs = 500.0f) {
    ANIM_ACTION* action = Action(Track(segments, promptMs, true));
    EXPECT_EQ(action->AddEntityAnim(EntityAnim()), 0);
    return COM_INSTANCE(action->GetHandle());
  }
  MULTI_ANIM_ACTION* Multi() {
    MULTI_ANIM_ACTION* multi = MULTI_ANIM_ACTION::From(New(RecordingMultiActionClass()));
    multi->SetEventProcessor(m_processor);
    return multi;
  }
  // Every prompt of the multi action's track index lasts promptMs.
  static void SetPromptDurations(MULTI_ANIM_ACTION& multi, int32_t index, float promptMs) {
    const SINT::JOYPAD_TRACK* track = multi.GetTrack(index);
    for (int32_t key = 0; key < track->GetKeyCount(); ++key)
      track->GetKeyDisplayObject(key)->SetDuration(promptMs);
  }
};

TEST_F(MultiAnimActionTest, AddAnimActionRefusesWhatCannotBeOffered) {
  MULTI_ANIM_ACTION* multi = Multi();
  EXPECT_EQ(multi->GetKind(), SINT::USER_ACTION_ABC::KIND_MULTI_ANIM);
  const COM_INSTANCE up = Offer({{1, 60.0f}, {9, 40.0f}});
  const COM_INSTANCE right = Offer({{2, 100.0f}});
  ANIM_ACTION* empty = Action(Track({{3, 100.0f}}, 500.0f, true));
  ANIM_ACTION* twoTracks = Action(Track({{4, 100.0f}}, 500.0f, true));
  twoTracks->AddTrack(Track({{4, 50.0f}}, 500.0f, true));
  twoTracks->AddEntityAnim(EntityAnim());
  struct CASE {
    const char* what;
    COM_INSTANCE action;
    int32_t index;
  };
  const CASE cases[] = {
      {"up then right", up, 0},
      {"right", right, 1},
      {"the same action again", up, -1},
      {"another action starting upwards too", Offer({{1, 100.0f}}), -1},
      {"no entity animation", COM_INSTANCE(empty->GetHandle()), -1},
      {"two tracks", COM_INSTANCE(twoTracks->GetHandle()), -1},
      {"no anim action", m_processor, -1},
      {"nothing", COM_INSTANCE(), -1},
  };
  for (const CASE& c : cases) EXPECT_EQ(multi->AddAnimAction(c.action), c.index) << c.what;
  ASSERT_EQ(multi->GetTrackCount(), 2);
  EXPECT_EQ(multi->FindAnimAction(right), 1);
  EXPECT_EQ(multi->GetOfferedAction(0), ANIM_ACTION::From(up));
  // The offered track is a copy with the offered action's keys.
  const ANIM_ACTION_INPUT_TRACK* copy = ANIM_ACTION_INPUT_TRACK::From(multi->GetTrackReference(0));
  EXPECT_NE(copy, ANIM_ACTION_INPUT_TRACK::From(ANIM_ACTION::From(up)->GetTrackReference(0)));
  EXPECT_EQ(copy->GetKeyCount(), 2);
  EXPECT_EQ(copy->GetKeyValue(1), 9);
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(MultiAnimActionTest, TheFirstMoveChoosesATrackAndTheMultiActionPlaysACopyOfItsAction) {
  SCRIPT_EVENT_RECORDER recorder;
  const COM_INSTANCE up = Offer({{1, 60.0f}, {9, 40.0f}});
  const COM_INSTANCE right = Offer({{2, 100.0f}});
  ANIM_ACTION::From(right)->SetNoMovementLimit(700.0f, 30.0f);
  ANIM_ACTION::From(right)->SetTotalTimeLimit(5000.0f);
  ANIM_ACTION::From(right)->AddEntityAnim(EntityAnim());
  MULTI_ANIM_ACTION* multi = Multi();
  ASSERT_EQ(multi->AddAnimAction(up), 0);
  ASSERT_EQ(multi->AddAnimAction(right), 1);
  StartFrames(*multi);
  // The multi action's own thread and both offered actions'.
  ASSERT_EQ(recorder.events.size(), 3u);
  EXPECT_EQ(recorder.SourceIds(), (std::vector<int32_t>{multi->GetHandle()->GetObjectId(), up.GetHandle()->GetObjectId(),
                                                        right.GetHandle()->GetObjectId()}));
  Stick(0.0f, 20.0f);
  EXPECT_EQ(Frame(*multi, 33.0f), "update");
  EXPECT_EQ(multi->GetSelectedIndex(), -1);
  EXPECT_TRUE(Record().empty());
  Stick(70.0f, 0.0f);
  EXPECT_EQ(Frame(*multi, 33.0f), "update");
  EXPECT_EQ(multi->GetSelectedIndex(), 1);
  // The other action's thread is killed; the chosen one's content and
  // limits are the multi action's now, in an unroller of its own.
  EXPECT_EQ(recorder.killed, (std::vector<int32_t>{101}));
  EXPECT_EQ(ANIM_ACTION_INPUT_TRACK::From(multi->GetTrackReference(0))->GetMatchState(), SINT::GESTURE_MATCH_IDLE);
  EXPECT_NE(multi->GetUnroller(), ANIM_ACTION::From(right)->GetUnroller());
  EXPECT_EQ(multi->GetEntityAnimCount(), 2);
  EXPECT_EQ(multi->GetNoMovementLimit(), 700.0f);
  EXPECT_EQ(multi->GetNoMovementTolerance(), 30.0f);
  EXPECT_EQ(multi->GetTotalTimeLimit(), 5000.0f);
  EXPECT_EQ(Record(), (LINES{"e0", "m34"}));
  Stick(100.0f, 0.0f);
  EXPECT_EQ(Frame(*multi, 33.0f), "update");
  std::string phase = "ending";
  for (int32_t frame = 0; frame < 200 && phase != "ended"; ++frame) phase = Frame(*multi, 33.0f);
  EXPECT_EQ(phase, "ended");
  EXPECT_EQ(Record(), (LINES{"e0", "m34", "e5", "m35", "e2"}));
  EXPECT_EQ(multi->GetResult(), SINT::SEQUENCE_RESULT_COMPLETED);
  // Completing emptied the multi action's unroller, not the offered one's.
  EXPECT_EQ(multi->GetEntityAnimCount(), 0);
  EXPECT_EQ(ANIM_ACTION::From(right)->GetEntityAnimCount(), 2);
}

// The end of the other actions' threads runs their exit methods at once,
// inside the choice: one that takes a track out undoes the choice, and the
// multi action goes on waiting for a gesture rather than playing what is
// gone; one that fails the multi action leaves it failed.
TEST_F(MultiAnimActionTest, WhatTheOtherActionsExitMethodsDoToTheChoiceStands) {
  struct CASE {
    const char* what;
    std::function<void(MULTI_ANIM_ACTION&)> exit;
    int32_t selected;         // after the frame of the choice
    const char* secondFrame;  // what the next frame runs
    int32_t result;
  };
  const CASE cases[] = {
      {"the exit method takes its own action out", [](MULTI_ANIM_ACTION& m) { m.RemoveAnimAction(0); }, -1, "update",
       SINT::SEQUENCE_RESULT_WAITING},
      {"the exit method takes the chosen action out", [](MULTI_ANIM_ACTION& m) { m.RemoveAnimAction(1); }, -1,
       "update", SINT::SEQUENCE_RESULT_WAITING},
      {"the exit method fails the multi action", [](MULTI_ANIM_ACTION& m) { m.FailAll(); }, 1, "ending",
       SINT::SEQUENCE_RESULT_FAILED},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    SCRIPT_EVENT_RECORDER recorder;
    const COM_INSTANCE up = Offer({{1, 60.0f}, {9, 40.0f}});
    const COM_INSTANCE right = Offer({{2, 100.0f}});
    MULTI_ANIM_ACTION* multi = Multi();
    ASSERT_EQ(multi->AddAnimAction(up), 0);
    ASSERT_EQ(multi->AddAnimAction(right), 1);
    StartFrames(*multi);
    ASSERT_EQ(recorder.events.size(), 3u);
    int32_t exits = 0;
    recorder.onKill = [&](int32_t) {
      if (exits++ == 0) c.exit(*multi);
    };
    Stick(70.0f, 0.0f);
    EXPECT_EQ(Frame(*multi, 33.0f), "update");
    EXPECT_GE(exits, 1);
    EXPECT_EQ(multi->GetSelectedIndex(), c.selected);
    EXPECT_EQ(Frame(*multi, 33.0f), c.secondFrame);
    EXPECT_EQ(multi->GetResult(), c.result);
    recorder.onKill = nullptr;
  }
}

TEST_F(MultiAnimActionTest, AReleasedMouseButtonEndsTheInputOnlyOnceATrackIsChosen) {
  SINT::SetMouseInputMode(true);
  MULTI_ANIM_ACTION* multi = Multi();
  ASSERT_EQ(multi->AddAnimAction(Offer({{1, 100.0f}})), 0);
  ASSERT_EQ(multi->AddAnimAction(Offer({{2, 100.0f}})), 1);
  StartFrames(*multi);
  // Pressed and released before any move: nothing is chosen, it waits.
  Mouse()->OnPress(0);
  Mouse()->OnRelease(0);
  EXPECT_EQ(Frame(*multi, 33.0f), "update");
  EXPECT_EQ(multi->GetSelectedIndex(), -1);
  EXPECT_EQ(m_phase, RUNNING);
  // Pressed and dragged up (y up is a negative mouse move): the first
  // track is chosen and input begins.
  Mouse()->OnPress(0);
  Mouse()->OnMoveY(-300);
  EXPECT_EQ(Frame(*multi, 33.0f), "update");
  ASSERT_EQ(multi->GetSelectedIndex(), 0);
  ASSERT_TRUE(multi->IsInputStarted());
  // Released: the input ends and the action rolls back to its failure.
  Mouse()->OnRelease(0);
  EXPECT_EQ(Frame(*multi, 33.0f), "update");
  EXPECT_EQ(m_phase, ENDING);
  EXPECT_NE(multi->GetSequenceState() & SINT::SEQUENCE_FAILING, 0);
  std::string phase = "ending";
  for (int32_t frame = 0; frame < 200 && phase != "ended"; ++frame) phase = Frame(*multi, 33.0f);
  EXPECT_EQ(multi->GetResult(), SINT::SEQUENCE_RESULT_FAILED);
  EXPECT_EQ(Record(), (LINES{"e0", "m34", "e1", "e4", "m36", "e3"}));
}

TEST_F(MultiAnimActionTest, ARemovedTrackFadesOutUntilItsPromptsAreGone) {
  const COM_INSTANCE up = Offer({{1, 100.0f}});
  const COM_INSTANCE right = Offer({{2, 100.0f}});
  MULTI_ANIM_ACTION* multi = Multi();
  ASSERT_EQ(multi->AddAnimAction(up), 0);
  ASSERT_EQ(multi->AddAnimAction(right), 1);
  StartFrames(*multi);
  for (int32_t frame = 0; frame < 5; ++frame) multi->UpdateDisplays(100.0f, Joypad(), Mouse(), nullptr);
  const COM_INSTANCE removed = multi->GetTrackReference(0);
  multi->RemoveAnimAction(0);
  multi->RemoveAnimAction(7);
  EXPECT_EQ(multi->GetTrackCount(), 1);
  EXPECT_EQ(multi->FindAnimAction(up), -1);
  EXPECT_EQ(multi->GetSelectedIndex(), -1);
  ASSERT_EQ(multi->GetFadingTrackCount(), 1);
  EXPECT_EQ(multi->GetFadingTrack(0), removed);
  EXPECT_EQ(ANIM_ACTION_INPUT_TRACK::From(removed)->GetMatchState(), SINT::GESTURE_MATCH_IDLE);
  // Drawn at time 0 while its prompts still show; gone once they are out.
  int32_t frames = 0;
  while (multi->GetFadingTrackCount() > 0 && frames < 1000) {
    multi->UpdateDisplays(100.0f, Joypad(), Mouse(), nullptr);
    ++frames;
  }
  EXPECT_EQ(multi->GetFadingTrackCount(), 0);
  EXPECT_LT(frames, 1000);
  // Releasing empties the fading list too.
  multi->RemoveAnimAction(0);
  EXPECT_EQ(multi->GetFadingTrackCount(), 1);
  multi->ReleaseReferences();
  EXPECT_EQ(multi->GetFadingTrackCount(), 0);
}

TEST_F(MultiAnimActionTest, TheCombinedPromptClockWrapsAfterTheProductOfTheLoops) {
  MULTI_ANIM_ACTION* multi = Multi();
  ASSERT_EQ(multi->AddAnimAction(Offer({{1, 50.0f}, {9, 50.0f}})), 0);
  ASSERT_EQ(multi->AddAnimAction(Offer({{2, 30.0f}, {10, 30.0f}, {15, 30.0f}})), 1);
  ASSERT_EQ(multi->AddAnimAction(Offer({{3, 100.0f}})), 2);
  SetPromptDurations(*multi, 0, 500.0f);  // a 1000 ms loop
  SetPromptDurations(*multi, 1, 500.0f);  // a 1500 ms loop
  SetPromptDurations(*multi, 2, 0.0f);    // no loop: left out of the product
  StartFrames(*multi);
  const ANIM_ACTION_INPUT_TRACK* first = ANIM_ACTION_INPUT_TRACK::From(multi->GetTrackReference(0));
  const ANIM_ACTION_INPUT_TRACK* second = ANIM_ACTION_INPUT_TRACK::From(multi->GetTrackReference(1));
  struct STEP {
    float dt;
    float clock;
    int32_t firstKey, secondKey;  // the prompt each track shows
  };
  const STEP steps[] = {
      {250.0f, 250.0f, 0, 0},  {500.0f, 750.0f, 1, 1},    {500.0f, 1250.0f, 0, 2},
      // 1,250,100: 100 into the first loop, 600 into the second.
      {1248850.0f, 1250100.0f, 0, 1},
      {249900.0f, 1500000.0f, 0, 0},  // not above the product yet
      {1.0f, 0.0f, 0, 0},             // wrapped
  };
  for (const STEP& step : steps) {
    multi->UpdateDisplays(step.dt, Joypad(), Mouse(), nullptr);
    EXPECT_EQ(multi->GetDisplayClock(), step.clock) << step.dt;
    EXPECT_EQ(first->GetCurrentDisplay(), first->GetKeyDisplay(step.firstKey)) << step.clock;
    EXPECT_EQ(second->GetCurrentDisplay(), second->GetKeyDisplay(step.secondKey)) << step.clock;
  }
}

TEST_F(MultiAnimActionTest, AHugeProductOfLoopsIsCappedSoTheClockStillWraps) {
  MULTI_ANIM_ACTION* multi = Multi();
  const int32_t firstSegments[4] = {1, 2, 3, 4};
  for (int32_t i = 0; i < 4; ++i) ASSERT_EQ(multi->AddAnimAction(Offer({{firstSegments[i], 100.0f}})), i);
  for (int32_t i = 0; i < 4; ++i) SetPromptDurations(*multi, i, 1.0e6f);
  StartFrames(*multi);
  multi->UpdateDisplays(MULTI_ANIM_ACTION::MAX_DISPLAY_PERIOD_MS, Joypad(), Mouse(), nullptr);
  EXPECT_EQ(multi->GetDisplayClock(), MULTI_ANIM_ACTION::MAX_DISPLAY_PERIOD_MS);
  multi->UpdateDisplays(1.0f, Joypad(), Mouse(), nullptr);
  EXPECT_EQ(multi->GetDisplayClock(), 0.0f);
  EXPECT_TRUE(std::isfinite(multi->GetDisplayClock()));
}

TEST_F(MultiAnimActionTest, MethodsAndTheVersion1ChunkRefusedWhole) {
  MULTI_ANIM_ACTION* multi = Multi();
  COM_INSTANCE self(multi->GetHandle());
  const COM_INSTANCE up = Offer({{1, 100.0f}});
  uint32_t word = P32<COM_HANDLE>(up.GetHandle()).Raw();
  int32_t index = -5;
  self.CallMethod(MULTI_ANIM_ACTION::METHOD_ADD_ANIM_ACTION, &word, &index);
  EXPECT_EQ(index, 0);
  int32_t count = -1;
  self.CallMethod(MULTI_ANIM_ACTION::METHOD_GET_TRACK_COUNT, nullptr, &count);
  EXPECT_EQ(count, 1);
  int32_t selected = 0;
  self.CallMethod(MULTI_ANIM_ACTION::METHOD_GET_SELECTED_INDEX, nullptr, &selected);
  EXPECT_EQ(selected, -1);
  self.CallMethod(MULTI_ANIM_ACTION::METHOD_NOTHING_45, nullptr, nullptr);
  int32_t zero = 0;
  self.CallMethod(MULTI_ANIM_ACTION::METHOD_REMOVE_ANIM_ACTION, &zero, nullptr);
  self.CallMethod(MULTI_ANIM_ACTION::METHOD_GET_TRACK_COUNT, nullptr, &count);
  EXPECT_EQ(count, 0);
  self.CallMethod(MULTI_ANIM_ACTION::METHOD_RESET_ALL, nullptr, nullptr);
  EXPECT_EQ(multi->GetSequenceState(), SINT::SEQUENCE_IDLE);

  std::vector<uint8_t> version1 = BYTES().Int(1).Get();
  KCORE::MEM_STREAM stream(version1.data(), static_cast<int32_t>(version1.size()));
  multi->ReadActionChunk(stream, 1);
  EXPECT_EQ(stream.GetPos(), 0);
  EXPECT_EQ(m_failures.Failures(), 0);
}

}  // namespace MULTI_ANIM_ACTION_TESTS
}  // namespace VYN::TEST
