// The gesture input track: matching a gesture segment by segment (forward,
// back along the previous segment, the centre with the joypad and the
// mouse), weighted progress, AddGestureKey's weight limit, the prompts shown
// with the time, the gesture layout and its copy from another track, the
// weights read with the track's keys, and the stored images of the track
// and of its key data.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Interface2D3D/IhmRectangles.h"
#include "3DEngine/Sources/SceneGraph/Material/ColorPerVertexMaterial.h"
#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/Pad/StickGestures.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/Sequence/AnimActionInputTrack.h"
#include "GameLayer/Sources/Sequence/EntityAnim.h"
#include "GameLayer/Sources/Sequence/JoypadSequence.h"
#include "GameLayer/Sources/Sequence/MovementData.h"
#include "GameLayer/Sources/UserAction/BackgroundPictureDisplay.h"
#include "GameLayer/Sources/UserAction/RunningUserActions.h"
#include "GameLayer/Sources/UserAction/StickDisplay.h"
#include "GameLayer/Sources/UserAction/StickPosDisplay.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/ObjectData.h"

namespace VYN::TEST {
namespace GESTURE_TRACK_TESTS {

using SINT::ANIM_ACTION_INPUT_TRACK;
using SINT::BACKGRND_PICTURE_DISPLAY;
using SINT::FADING_STICK_DISPLAY;
using SINT::MOVEMENT_DATA;
using SINT::STICK_SAMPLE;

// Tests work with raw track pointers, so the fixture must own what they point to: New keeps a
// reference to the created object in m_held, and the pointers stay good until TearDown empties
// that list.
class GestureTrackTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    // SetUp runs before each test, but a function-local static is initialised once per process, so
    // the script types and class descriptors are set up by the first test and reused by the later
    // ones.
    static const bool ready = [] {
      SINT::MODULE_SCRIPT_TYPES::Get();
      InitAllClassDescriptors();
      return true;
    }();
    (void)ready;
  }
  void TearDown() override {
    // The mouse input mode lives outside the fixture, and the centre test leaves it on after its
    // second pass. Without this reset the tests that follow would match with the mouse's rules.
    SINT::SetMouseInputMode(false);
    // The references are dropped while the databank environment still stands; the base TearDown
    // comes last.
    m_held.clear();
    SINT::GAME_CONFIG::DeleteInstance();
    DATABANK_TEST::TearDown();
  }

  // The check is an EXPECT because a function that returns a value cannot use ASSERT. A failed
  // creation is therefore reported here, and the reference is still stored and returned.
  COM_INSTANCE New(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    COM_INSTANCE reference;
    EXPECT_TRUE(reference.CreateNewFromDescriptor(descriptor, VYN_STRING("")));
    m_held.push_back(reference);
    return reference;
  }
  // The reference returned by New is a temporary that dies at the end of this statement; the copy
  // in m_held is what keeps the returned pointer valid.
  ANIM_ACTION_INPUT_TRACK* NewTrack() { return ANIM_ACTION_INPUT_TRACK::From(New(ANIM_ACTION_INPUT_TRACK::GetClassDescriptor())); }
  // Centre to up, then along the rim to the right.
  ANIM_ACTION_INPUT_TRACK* NewUpThenRight() {
    // Key values 1 and 9 are two segments that join at the top of the stick's circle. The weights
    // 60 and 40 add up to exactly 100, the most a track accepts, and the returned indices 0 and 1
    // confirm that both keys were taken. StartMatching then leaves the track waiting on segment 0.
    ANIM_ACTION_INPUT_TRACK* track = NewTrack();
    EXPECT_EQ(track->AddGestureKey(-2, 1, 60.0f, COM_INSTANCE()), 0);
    EXPECT_EQ(track->AddGestureKey(-2, 9, 40.0f, COM_INSTANCE()), 1);
    track->StartMatching();
    return track;
  }
  COM_INSTANCE NewFadingStick(float durationMs) {
    COM_INSTANCE display = New(FADING_STICK_DISPLAY::GetClassDescriptor());
    FADING_STICK_DISPLAY::From(display)->SetDuration(durationMs);
    return display;
  }
  COM_INSTANCE NewPicture() { return New(BACKGRND_PICTURE_DISPLAY::GetClassDescriptor()); }
  // Looks through both interface lists of the display manager, under and over, since an element
  // may be in either one.
  static bool Listed(const COM_INSTANCE& element) {
    DISPLAY_MANAGER* manager = DISPLAY_MANAGER::GetInstance();
    for (const std::vector<COM_INSTANCE>* list : {&manager->GetUnderInterfaces(), &manager->GetOverInterfaces()})
      for (const COM_INSTANCE& entry : *list)
        if (entry == element) return true;
    return false;
  }

  // One stick move and what must hold after it: the answer is what MatchSegment returns, while
  // state and segment are read from the track once the call is over.
  struct MOVE {
    const char* what;
    STICK_SAMPLE from, to;
    bool answer;
    int32_t state;
    int32_t segment;
  };
  // The moves share one track, so each starts from the state and segment the one before it left. A
  // wrong expectation early in a list usually makes the later ones fail too; the text in what
  // tells which came first.
  static void Play(ANIM_ACTION_INPUT_TRACK& track, std::initializer_list<MOVE> moves) {
    for (const MOVE& m : moves) {
      EXPECT_EQ(track.MatchSegment(m.from, m.to, SINT::DEFAULT_GESTURE_TOLERANCE), m.answer) << m.what;
      EXPECT_EQ(track.GetMatchState(), m.state) << m.what;
      EXPECT_EQ(track.GetSegment(), m.segment) << m.what;
    }
  }

  std::vector<COM_INSTANCE> m_held;
};

using MATCH = SINT::GESTURE_MATCH_STATE;

// ---------------------------------------------------------------- matching

TEST_F(GestureTrackTest, AGestureUpThenAlongTheRimToTheRightIsFollowedToItsEnd) {
  // Follows the whole gesture with its progress. The track waits at the start of a segment,
  // follows it once the stick leaves that start, and on reaching the end moves to the next segment
  // and waits again.
  ANIM_ACTION_INPUT_TRACK* track = NewUpThenRight();
  EXPECT_EQ(track->GetMatchState(), SINT::GESTURE_MATCH_WAITING);
  EXPECT_EQ(track->GetProgress({0.0f, 0.0f}), 0.0f);
  Play(*track, {
                   {"leaves the centre upwards", {0, 0}, {0, 60}, true, MATCH::GESTURE_MATCH_FOLLOWING, 0},
                   {"still on the way up", {0, 60}, {5, 80}, true, MATCH::GESTURE_MATCH_FOLLOWING, 0},
               });
  // Segment 0 weighs 60 and the stick is 80 up, so the progress is 60 x 0.8 = 48. The sideways 5
  // does not change it.
  EXPECT_FLOAT_EQ(track->GetProgress({5, 80}), 60.0f * 0.8f);
  Play(*track, {{"reaches the up end", {5, 80}, {0, 97}, true, MATCH::GESTURE_MATCH_WAITING, 1}});
  // Waiting on the arc: both segments weigh in.
  EXPECT_FLOAT_EQ(track->GetProgress({0, 97}), 60.0f * 0.97f + 0.0f);
  // The last move succeeds although MatchSegment answers false: false means there is nothing
  // further to match. The caller has to read the state to tell a finished gesture (DONE) from a
  // wrong move (FAILED).
  Play(*track, {
                   {"leaves the up circle to the right", {0, 97}, {50, 85}, true, MATCH::GESTURE_MATCH_FOLLOWING, 1},
                   {"reaches the right end", {50, 85}, {99, 10}, false, MATCH::GESTURE_MATCH_DONE, 1},
               });
  // The finished first segment counts with its full 60. The arc adds its share of 40, and since
  // the segment progress is a percentage it is scaled by 0.01.
  EXPECT_FLOAT_EQ(track->GetProgress({99, 10}), 60.0f + 40.0f * 0.01f * SINT::GetGestureSegmentProgress(9, 99, 10));
  // Done: nothing more is matched.
  EXPECT_FALSE(track->MatchSegment({99, 10}, {0, 0}, 45.0f));
  EXPECT_EQ(track->GetMatchState(), SINT::GESTURE_MATCH_DONE);
}

TEST_F(GestureTrackTest, GoingBackAlongThePreviousSegmentFollowsItAgain) {
  // At the top the track already waits on segment 1, so turning back must take the index down to 0
  // again, and reaching the top once more brings it back to 1. A move that fits neither the
  // current segment nor the way back fails, with the index left at 1.
  ANIM_ACTION_INPUT_TRACK* track = NewUpThenRight();
  Play(*track, {
                   {"up", {0, 0}, {0, 60}, true, MATCH::GESTURE_MATCH_FOLLOWING, 0},
                   {"up end", {0, 60}, {0, 97}, true, MATCH::GESTURE_MATCH_WAITING, 1},
                   {"back towards the centre (5)", {0, 97}, {0, 50}, true, MATCH::GESTURE_MATCH_FOLLOWING, 0},
                   {"up end again", {0, 50}, {0, 97}, true, MATCH::GESTURE_MATCH_WAITING, 1},
                   {"off to the left instead (13)", {0, 97}, {-50, 85}, false, MATCH::GESTURE_MATCH_FAILED, 1},
               });
}

TEST_F(GestureTrackTest, BackAtTheCentreFailsWithTheJoypadButNotWithTheMouse) {
  // The joypad pass comes first and the mouse pass second, with a new track for each, as the state
  // a pass ends in differs.
  for (bool mouse : {false, true}) {
    SINT::SetMouseInputMode(mouse);
    ANIM_ACTION_INPUT_TRACK* track = NewUpThenRight();
    Play(*track, {{"up", {0, 0}, {0, 60}, true, MATCH::GESTURE_MATCH_FOLLOWING, 0}});
    // A stick at 10 up is back at the centre. The joypad fails the gesture there; the mouse gets
    // true and a waiting track, so the gesture can be drawn again from its start.
    const bool answer = track->MatchSegment({0, 60}, {0, 10}, 45.0f);
    EXPECT_EQ(answer, mouse);
    EXPECT_EQ(track->GetMatchState(), mouse ? SINT::GESTURE_MATCH_WAITING : SINT::GESTURE_MATCH_FAILED);
    // A move off the segment: fails on the first segment either way.
    track->StartMatching();
    // StartMatching also takes a failed track back to its first segment, so the same track can be
    // used again here.
    Play(*track, {{"up", {0, 0}, {0, 60}, true, MATCH::GESTURE_MATCH_FOLLOWING, 0}});
    EXPECT_FALSE(track->MatchSegment({0, 60}, {80, 60}, 45.0f)) << mouse;
    EXPECT_EQ(track->GetMatchState(), SINT::GESTURE_MATCH_FAILED);
  }
}

TEST_F(GestureTrackTest, OnlyRightStickKeysAreMatched) {
  // AddGestureKey takes a key with code -1, but matching handles code -2. Such a key leaves the
  // track waiting, with a warning and no progress, rather than failed.
  ANIM_ACTION_INPUT_TRACK* track = NewTrack();
  track->AddGestureKey(-1, 1, 50.0f, COM_INSTANCE());
  EXPECT_FALSE(track->MatchSegment({0, 0}, {0, 60}, 45.0f));  // idle
  track->StartMatching();
  // Counted after the idle call above, so that call has no part in the comparison below. The check
  // is "at least one more" because both MatchSegment and GetProgress run before it.
  const int32_t warnings = m_failures.Warnings();
  EXPECT_FALSE(track->MatchSegment({0, 0}, {0, 60}, 45.0f));
  EXPECT_EQ(track->GetProgress({0, 60}), 0.0f);
  EXPECT_GE(m_failures.Warnings(), warnings + 1);
  EXPECT_EQ(track->GetMatchState(), SINT::GESTURE_MATCH_WAITING);
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(GestureTrackTest, AdvanceSegmentChainsContinuationsAndEndsAfterTheLast) {
  // Four keys of 20 make 80, within the weight limit. The first step goes from 1 to 9, which
  // continues it, so the track follows at once. The second goes from 9 to 3, which does not, so it
  // waits for the stick to start the segment. The third lands on value 0, which is no segment: it
  // warns but still answers true, at index 3. The fourth runs past the last key and ends the
  // gesture.
  ANIM_ACTION_INPUT_TRACK* track = NewTrack();
  track->AddGestureKey(-2, 1, 20.0f, COM_INSTANCE());
  track->AddGestureKey(-2, 9, 20.0f, COM_INSTANCE());   // continues 1
  track->AddGestureKey(-2, 3, 20.0f, COM_INSTANCE());   // does not continue 9
  track->AddGestureKey(-2, 0, 20.0f, COM_INSTANCE());   // no segment
  track->StartMatching();
  EXPECT_TRUE(track->AdvanceSegment());
  EXPECT_EQ(track->GetMatchState(), SINT::GESTURE_MATCH_FOLLOWING);
  EXPECT_TRUE(track->AdvanceSegment());
  EXPECT_EQ(track->GetMatchState(), SINT::GESTURE_MATCH_WAITING);
  const int32_t warnings = m_failures.Warnings();
  EXPECT_TRUE(track->AdvanceSegment());
  EXPECT_EQ(m_failures.Warnings(), warnings + 1);
  EXPECT_EQ(track->GetMatchState(), SINT::GESTURE_MATCH_WAITING);
  EXPECT_EQ(track->GetSegment(), 3);
  EXPECT_FALSE(track->AdvanceSegment());
  EXPECT_EQ(track->GetMatchState(), SINT::GESTURE_MATCH_DONE);
}

TEST_F(GestureTrackTest, WeightsAddUpToAtMostOneHundred) {
  ANIM_ACTION_INPUT_TRACK* track = NewTrack();
  EXPECT_EQ(track->AddGestureKey(-2, 1, 60.0f, COM_INSTANCE()), 0);
  const int32_t warnings = m_failures.Warnings();
  // 60 + 50 = 110 goes over 100, so the key is refused with -1 and nothing is added. NaN needs a
  // refusal of its own: a comparison such as "sum above 100" is false for it.
  EXPECT_EQ(track->AddGestureKey(-2, 9, 50.0f, COM_INSTANCE()), -1);
  EXPECT_EQ(track->AddGestureKey(-2, 9, std::numeric_limits<float>::quiet_NaN(), COM_INSTANCE()), -1);
  EXPECT_EQ(m_failures.Warnings(), warnings + 2);
  EXPECT_EQ(track->GetKeyCount(), 1);
  EXPECT_EQ(track->GetKeyWeight(0), 60.0f);
  // The last argument of AddGestureKey is the prompt, empty here; the weight object in the key
  // data was made by the call itself.
  EXPECT_NE(MOVEMENT_DATA::From(*track->GetKeyData(0)), nullptr);
  EXPECT_EQ(track->GetTotalWeight(), 60.0f);
  EXPECT_TRUE(track->IsReady());
  // 60 + 40 reaches 100 exactly and is accepted, so the limit is inclusive. IsReady was already
  // true at 60: a track need not add up to the full 100.
  EXPECT_EQ(track->AddGestureKey(-2, 9, 40.0f, COM_INSTANCE()), 1);
  EXPECT_EQ(track->GetTotalWeight(), 100.0f);
  EXPECT_TRUE(track->IsReady());
  // Weights changed behind the track's back make it unready.
  MOVEMENT_DATA::From(*track->GetKeyData(1))->SetWeight(41.0f);
  EXPECT_FALSE(track->IsReady());
  // An index past the keys gives 0 rather than an error.
  EXPECT_EQ(track->GetKeyWeight(5), 0.0f);
}

// ---------------------------------------------------------------- displays

TEST_F(GestureTrackTest, TheKeyDisplayAtTheTimeIsShownAndEveryDisplayUpdated) {
  // Two prompts of 100 ms follow one another: the first covers the first 100 ms and the second the
  // next 100. Times 10 and 20 therefore pick the first, 150 the second, and 500 lies past both.
  ANIM_ACTION_INPUT_TRACK* track = NewTrack();
  const COM_INSTANCE first = NewFadingStick(100.0f);
  const COM_INSTANCE second = NewFadingStick(100.0f);
  const COM_INSTANCE picture = NewPicture();
  track->AddGestureKey(-2, 1, 50.0f, first);
  track->AddGestureKey(-2, 9, 50.0f, second);
  track->InsertExtraDisplay(picture, -1);
  SINT::STICK_POS_DISPLAY* overlay = track->GetStickPositionDisplay();
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(overlay->GetAreaLeft(), 50.0f);
  EXPECT_EQ(overlay->GetAreaBottom(), 9.5f);
  EXPECT_EQ(overlay->GetCursorWidth(), 1.5f);
  // Idle: nothing is shown.
  track->UpdateTrackDisplays(0.0f, 10.0f, nullptr, nullptr, nullptr);
  EXPECT_TRUE(track->GetCurrentDisplay().IsNull());
  EXPECT_FALSE(FADING_STICK_DISPLAY::From(first)->IsShown());

  // Starting the match shows the stick overlay and begins the picture's fade-in at once; the key
  // prompts wait for the next UpdateTrackDisplays, which picks one by the time.
  track->StartMatching();
  EXPECT_TRUE(overlay->IsShown());
  EXPECT_EQ(BACKGRND_PICTURE_DISPLAY::From(picture)->GetState(), BACKGRND_PICTURE_DISPLAY::STATE_FADING_IN);
  EXPECT_TRUE(track->UpdateTrackDisplays(10.0f, 10.0f, nullptr, nullptr, nullptr));
  EXPECT_TRUE(track->AreDisplaysBusy());
  EXPECT_EQ(track->GetCurrentDisplay(), first);
  EXPECT_TRUE(FADING_STICK_DISPLAY::From(first)->IsShown());
  EXPECT_TRUE(Listed(FADING_STICK_DISPLAY::From(first)->GetTrailEntry(0).image));
  track->UpdateTrackDisplays(150.0f, 10.0f, nullptr, nullptr, nullptr);
  EXPECT_EQ(track->GetCurrentDisplay(), second);
  EXPECT_FALSE(FADING_STICK_DISPLAY::From(first)->IsShown());
  EXPECT_TRUE(FADING_STICK_DISPLAY::From(second)->IsShown());
  // Time going back shows the first again.
  track->UpdateTrackDisplays(20.0f, 10.0f, nullptr, nullptr, nullptr);
  EXPECT_EQ(track->GetCurrentDisplay(), first);
  EXPECT_TRUE(FADING_STICK_DISPLAY::From(first)->IsShown());
  EXPECT_FALSE(FADING_STICK_DISPLAY::From(second)->IsShown());
  // Past the keys: no current display.
  track->UpdateTrackDisplays(500.0f, 10.0f, nullptr, nullptr, nullptr);
  EXPECT_TRUE(track->GetCurrentDisplay().IsNull());

  // The move is relative to where the displays stand: left goes from 50 to 51 and top from 6.5 to
  // 8.5.
  track->MoveDisplays(1.0f, 2.0f);
  EXPECT_EQ(overlay->GetAreaLeft(), 51.0f);
  EXPECT_EQ(overlay->GetAreaTop(), 8.5f);
  track->StopMatching();
  EXPECT_EQ(track->GetMatchState(), SINT::GESTURE_MATCH_IDLE);
  EXPECT_FALSE(overlay->IsShown());
  EXPECT_FALSE(FADING_STICK_DISPLAY::From(first)->IsShown());
}

// Fills the game configuration with a different material for each role, so a test can tell by the
// handle alone which picture the layout put where. The base TearDown deletes the configuration.
class GestureLayoutTest : public GestureTrackTest {
 protected:
  void SetUp() override {
    GestureTrackTest::SetUp();
    SINT::GAME_CONFIG* config = SINT::GAME_CONFIG::Instance();
    // Directions run from 1 to 8 and index m_arrows directly, which is why the array has nine
    // entries and entry 0 stays empty.
    for (int32_t direction = 1; direction <= 8; ++direction) {
      m_arrows[direction] = New(M3D::COLOR_PER_VERTEX_MATERIAL::GetClassDescriptor());
      config->SetDefaultHandle(direction, m_arrows[direction]);
    }
    m_end = New(M3D::COLOR_PER_VERTEX_MATERIAL::GetClassDescriptor());
    m_stick = New(M3D::COLOR_PER_VERTEX_MATERIAL::GetClassDescriptor());
    m_last = New(M3D::COLOR_PER_VERTEX_MATERIAL::GetClassDescriptor());
    // Mind the names: the configuration's gesture last picture is m_end here. m_last is not in the
    // configuration; it is set on the track's own fourth display.
    config->SetGestureLastPicture(m_end);
    config->SetGestureMarkerPicture(m_stick);
  }
  // Up then along the rim to the right, with fading stick prompts, two
  // arrows, the end picture and a last picture.
  ANIM_ACTION_INPUT_TRACK* NewLaidOutTrack() {
    // Despite its name, the track has not been laid out yet: the first three pictures have no
    // material until LayoutGestureDisplays runs. The four extra displays are one arrow for each of
    // the two keys, the end picture and the last picture.
    ANIM_ACTION_INPUT_TRACK* track = NewTrack();
    track->AddGestureKey(-2, 1, 50.0f, NewFadingStick(300.0f));
    track->AddGestureKey(-2, 9, 50.0f, NewFadingStick(300.0f));
    for (int32_t i = 0; i < 4; ++i) track->InsertExtraDisplay(NewPicture(), -1);
    BACKGRND_PICTURE_DISPLAY::From(track->GetExtraDisplayReference(3))->SetPicture(m_last);
    track->SetEntityAnimation(New(SINT::ENTITY_ANIM::GetClassDescriptor()));
    return track;
  }
  // The rectangle is given as left, right, top, bottom. ASSERT leaves just this helper on a null
  // picture, so the calling test goes on with its next check.
  static void ExpectPicture(const SINT::JOYPAD_TRACK& track, int32_t index, const COM_INSTANCE& material,
                            const float rect[4], const char* what) {
    const BACKGRND_PICTURE_DISPLAY* picture = BACKGRND_PICTURE_DISPLAY::From(track.GetExtraDisplayReference(index));
    ASSERT_NE(picture, nullptr) << what;
    EXPECT_EQ(picture->GetPicture().GetHandle(), material.GetHandle()) << what;
    EXPECT_EQ(picture->GetLeft(), rect[0]) << what;
    EXPECT_EQ(picture->GetRight(), rect[1]) << what;
    EXPECT_EQ(picture->GetTop(), rect[2]) << what;
    EXPECT_EQ(picture->GetBottom(), rect[3]) << what;
  }
  // The expected area starts at the same left (50) and bottom (9.5) as the track's stick overlay,
  // so prompt and overlay lie over each other.
  static void ExpectStickPrompt(const COM_INSTANCE& display, const COM_INSTANCE& picture, const char* what) {
    const FADING_STICK_DISPLAY* stick = FADING_STICK_DISPLAY::From(display);
    ASSERT_NE(stick, nullptr) << what;
    EXPECT_EQ(stick->GetArea().left, 50.0f) << what;
    EXPECT_EQ(stick->GetArea().right, 55.0f) << what;
    EXPECT_EQ(stick->GetArea().top, 6.5f) << what;
    EXPECT_EQ(stick->GetArea().bottom, 9.5f) << what;
    EXPECT_EQ(stick->GetCursorPicture().GetHandle(), picture.GetHandle()) << what;
  }

  // Both are left, right, top, bottom. The last picture stands directly left of the arrow's place:
  // it ends at 50, where the arrow begins, with the same top and bottom.
  static constexpr float kArrow[4] = {50.0f, 55.0f, 5.0f, 11.0f};
  static constexpr float kLast[4] = {45.0f, 50.0f, 5.0f, 11.0f};
  COM_INSTANCE m_arrows[9];
  COM_INSTANCE m_end, m_stick, m_last;
};

TEST_F(GestureLayoutTest, TheLayoutPutsTheArrowsTheEndPictureAndTheStickPrompts) {
  ANIM_ACTION_INPUT_TRACK* track = NewLaidOutTrack();
  // The arrow number is not the key value: value 1 takes arrow 1, but value 9 takes arrow 6. The
  // arrows and the end picture share one rectangle, and the last display is moved to its own place
  // while keeping its material.
  EXPECT_TRUE(track->LayoutGestureDisplays());
  ExpectPicture(*track, 0, m_arrows[1], kArrow, "arrow of 1 (up)");
  ExpectPicture(*track, 1, m_arrows[6], kArrow, "arrow of 9 (up-right)");
  ExpectPicture(*track, 2, m_end, kArrow, "end picture");
  ExpectPicture(*track, 3, m_last, kLast, "last picture keeps its own");
  ExpectStickPrompt(track->GetKey(0).display, m_stick, "key 0");
  ExpectStickPrompt(track->GetKey(1).display, m_stick, "key 1");

  // Refused: fewer than three extra displays, or one before the last that
  // is no background picture.
  ANIM_ACTION_INPUT_TRACK* few = NewTrack();
  few->InsertExtraDisplay(NewPicture(), -1);
  few->InsertExtraDisplay(NewPicture(), -1);
  EXPECT_FALSE(few->LayoutGestureDisplays());
  ANIM_ACTION_INPUT_TRACK* mixed = NewLaidOutTrack();
  // Inserting at 0 pushes the four pictures back, so the number of displays is sufficient and the
  // wrong kind of the first one is what causes the refusal.
  mixed->InsertExtraDisplay(New(SINT::STICK_POS_DISPLAY::GetClassDescriptor()), 0);
  EXPECT_FALSE(mixed->LayoutGestureDisplays());
  // A key prompt that is no fading stick display is not laid out.
  ANIM_ACTION_INPUT_TRACK* plain = NewLaidOutTrack();
  plain->SetKeyDisplay(1, New(SINT::BASIC_STICK_DISPLAY::GetClassDescriptor()));
  EXPECT_FALSE(plain->LayoutGestureDisplays());
}

TEST_F(GestureLayoutTest, GestureDisplaysAreRebuiltFromAnotherGestureTrack) {
  // The source is not laid out, so its first three pictures are still empty. The arrows and the
  // end picture found below come from the key values and the configuration, not from copying the
  // source's pictures.
  ANIM_ACTION_INPUT_TRACK* source = NewLaidOutTrack();
  ANIM_ACTION_INPUT_TRACK* track = NewTrack();
  // A key that has to disappear: the count of 2 further down shows that the build replaces the
  // track's keys instead of adding to them.
  track->AddGestureKey(-2, 4, 10.0f, COM_INSTANCE());
  EXPECT_TRUE(track->BuildGestureDisplaysFrom(source));
  ASSERT_EQ(track->GetExtraDisplayCount(), 4);
  // The order differs from LayoutGestureDisplays: here the end picture is at 0 and the arrows
  // follow at 1 and 2, whereas the layout puts the arrows first and the end picture at 2.
  ExpectPicture(*track, 0, m_end, kArrow, "end picture first");
  ExpectPicture(*track, 1, m_arrows[1], kArrow, "arrow of 1");
  ExpectPicture(*track, 2, m_arrows[6], kArrow, "arrow of 9");
  ExpectPicture(*track, 3, m_last, kLast, "the other's last picture");
  // The last display is a new object that shows the same material, so moving or fading one does
  // not touch the other.
  EXPECT_NE(track->GetExtraDisplayReference(3).GetHandle(), source->GetExtraDisplayReference(3).GetHandle());
  ASSERT_EQ(track->GetKeyCount(), 2);
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(track->GetKeyCode(i), -2);
    EXPECT_EQ(track->GetKeyValue(i), source->GetKeyValue(i));
    // The key data is shared, not copied: both tracks hold the same weight object, so a SetWeight
    // through one changes the other. The prompts, in contrast, are new objects.
    EXPECT_EQ(track->GetKeyData(i)->GetHandle(), source->GetKeyData(i)->GetHandle());
    EXPECT_NE(track->GetKey(i).display.GetHandle(), source->GetKey(i).display.GetHandle());
    ExpectStickPrompt(track->GetKey(i).display, m_stick, "built prompt");
    const FADING_STICK_DISPLAY* stick = FADING_STICK_DISPLAY::From(track->GetKey(i).display);
    // The duration is the build's own 500 ms; the source's prompts were made with 300.
    EXPECT_EQ(stick->GetDuration(), 500.0f);
    EXPECT_EQ(stick->GetArea().cursorWidth, 1.5f);
    EXPECT_EQ(stick->GetArea().cursorHeight, 2.0f);
  }
  EXPECT_EQ(track->GetEntityAnimation().GetHandle(), source->GetEntityAnimation().GetHandle());
  EXPECT_FLOAT_EQ(track->GetTotalWeight(), 100.0f);

  // Refused, leaving the track empty: a plain track, a prompt that is no
  // fading stick display.
  COM_INSTANCE plain = New(SINT::JOYPAD_TRACK::GetClassDescriptor());
  // The track still holds the two keys and four displays of the successful build, so the zero
  // counts prove that a refusal empties it.
  EXPECT_FALSE(track->BuildGestureDisplaysFrom(SINT::JOYPAD_TRACK::From(plain)));
  EXPECT_EQ(track->GetKeyCount(), 0);
  EXPECT_EQ(track->GetExtraDisplayCount(), 0);
  source->SetKeyDisplay(0, New(SINT::BASIC_STICK_DISPLAY::GetClassDescriptor()));
  EXPECT_FALSE(track->BuildGestureDisplaysFrom(source));
  EXPECT_EQ(track->GetKeyCount(), 0);
  EXPECT_FALSE(track->BuildGestureDisplaysFrom(nullptr));
}

// ---------------------------------------------------------------- stored data

TEST_F(GestureTrackTest, KeyWeightsComeWithTheTracksKeys) {
  // Builds a chunk with one key (code -2, value 1) followed by an embedded weight object. The
  // lambda returns its vector by value, so the bytes outlive the temporary builder they come from.
  const auto keyBytes = [](float weight) {
    return std::move(BYTES().Int(1).Int(-2).Int(1).Int(0).Raw(
        EMBEDDED_DATA(MOVEMENT_DATA::CLASS_ID).Chunk("AAMVTDT", 1, BYTES().Float(weight)).Get()));
  };
  const auto read = [](SINT::JOYPAD_TRACK& track, const std::vector<uint8_t>& data) {
    // The stream works on a writable buffer, so the const input is copied first; the copy is
    // declared before the stream and so outlives it.
    std::vector<uint8_t> bytes = data;
    KCORE::MEM_STREAM stream(bytes.data(), static_cast<int32_t>(bytes.size()));
    track.ReadChunk(stream, 1);
  };
  ANIM_ACTION_INPUT_TRACK* track = NewTrack();
  read(*track, keyBytes(70.0f));
  ASSERT_EQ(track->GetKeyCount(), 1);
  EXPECT_EQ(track->GetKeyWeight(0), 70.0f);
  // A weight that is not a number is refused: the default stays.
  int32_t warnings = m_failures.Warnings();
  // This is the second read into the same track, and the count stays 1: reading replaces the keys.
  // The key itself survives the bad weight, which costs one warning.
  read(*track, keyBytes(std::numeric_limits<float>::infinity()));
  ASSERT_EQ(track->GetKeyCount(), 1);
  EXPECT_EQ(track->GetKeyWeight(0), MOVEMENT_DATA::DEFAULT_WEIGHT);
  EXPECT_EQ(m_failures.Warnings(), warnings + 1);
  // A choice track's key takes no weight object.
  SINT::JOYPAD_TRACK* plain = SINT::JOYPAD_TRACK::From(New(SINT::JOYPAD_TRACK::GetClassDescriptor()));
  warnings = m_failures.Warnings();
  // The same bytes lose the whole key in a plain track, not just its weight, because the embedded
  // object is of a class that track does not take.
  read(*plain, keyBytes(70.0f));
  EXPECT_EQ(plain->GetKeyCount(), 0);
  EXPECT_GT(m_failures.Warnings(), warnings);
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(GestureTrackTest, TheTrackAndItsWeightsRoundTripThroughADatabank) {
  // Both classes must have a registered image layout whose size agrees with the constant in the
  // class, or the offsets used below would not fit the written image.
  for (int32_t classId : {ANIM_ACTION_INPUT_TRACK::CLASS_ID, MOVEMENT_DATA::CLASS_ID}) {
    const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, classId);
    ASSERT_NE(layout, nullptr) << classId;
    EXPECT_EQ(layout->GetImageSize(),
              classId == MOVEMENT_DATA::CLASS_ID ? MOVEMENT_DATA::IMAGE_SIZE : ANIM_ACTION_INPUT_TRACK::IMAGE_SIZE);
  }
  constexpr int32_t kTrackId = 71;
  constexpr int32_t kWeightId = 72;
  m_database->AddObject(MOVEMENT_DATA::CLASS_ID, kWeightId, std::vector<uint8_t>(16, 0));
  // The handle carries the id kWeightId, under which the local weight object is written below. The
  // key refers to the weight through this id, and the loaded track finds it again that way.
  const COM_INSTANCE weight(m_database->CreateObjectHandle(MOVEMENT_DATA::CLASS_ID, kWeightId, VYN_STRING(""),
                                                           MOVEMENT_DATA::GetClassDescriptor()));
  DATABANK_WRITER writer;
  {
    MOVEMENT_DATA data(MOVEMENT_DATA::GetClassDescriptor(), nullptr);
    data.SetWeight(35.0f);
    ASSERT_GE(writer.AddObject(MOVEMENT_DATA::CLASS_ID, kWeightId, &data), 0);
    ANIM_ACTION_INPUT_TRACK track(ANIM_ACTION_INPUT_TRACK::GetClassDescriptor(), nullptr);
    // AddKey with SetKeyData is used instead of AddGestureKey, which would make a weight object of
    // its own that the writer does not store.
    track.AddKey(-2, 1, COM_INSTANCE());
    track.SetKeyData(0, weight);
    track.StartMatching();
    ASSERT_TRUE(track.MatchSegment({0, 0}, {0, 60}, 45.0f));
    track.StopMatching();
    // StopMatching hides the displays but also sets the state to idle, so the state is put back by
    // hand. The image then holds something other than idle, and the segment 0 reached above.
    track.SetMatchState(SINT::GESTURE_MATCH_FOLLOWING);
    const int32_t object = writer.AddObject(ANIM_ACTION_INPUT_TRACK::CLASS_ID, kTrackId, &track);
    ASSERT_GE(object, 0);
    int32_t state = 0;
    // Reads the state straight from the image at its fixed offset, so a wrong offset shows here
    // even if writing and loading shared the same mistake. The copy avoids reading an integer
    // through a byte pointer.
    std::memcpy(&state, &writer.Image(object)[ANIM_ACTION_INPUT_TRACK::MATCH_STATE_OFFSET], 4);
    EXPECT_EQ(state, SINT::GESTURE_MATCH_FOLLOWING);
    track.ReleaseReferences();
  }
  m_database->AddObject(ANIM_ACTION_INPUT_TRACK::CLASS_ID, kTrackId, std::vector<uint8_t>(16, 0));
  // The returned reference is kept to the end of the test, so the bank remains held while the
  // loaded track is examined.
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
  COM_HANDLE* handle = FindHandle(kTrackId, ANIM_ACTION_INPUT_TRACK::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* track = dynamic_cast<ANIM_ACTION_INPUT_TRACK*>(handle->GetInstance());
  ASSERT_NE(track, nullptr);
  ASSERT_EQ(track->GetKeyCount(), 1);
  EXPECT_EQ(track->GetKeyValue(0), 1);
  EXPECT_EQ(track->GetMatchState(), SINT::GESTURE_MATCH_FOLLOWING);
  EXPECT_EQ(track->GetSegment(), 0);
  // The weight passed through two separate images: the track's key refers to the stored weight
  // object, and 35 comes back when that reference has been resolved.
  EXPECT_EQ(track->GetKeyWeight(0), 35.0f);
  // The overlay is not stored: the loaded track has the one its
  // constructor made.
  ASSERT_NE(track->GetStickPositionDisplay(), nullptr);
  EXPECT_EQ(track->GetStickPositionDisplay()->GetAreaLeft(), 50.0f);
}

}  // namespace GESTURE_TRACK_TESTS
}  // namespace VYN::TEST
