// The multi choose action: the first input picks a track, the chosen
// gesture is followed to its end or failed, an unmatched release keeps it
// waiting, a mouse release fails it, Stop makes it idle, the prompt
// timeline loops over the longest active track, the stick cursor follows
// the stick or the held mouse on the prompt picture, only choice tracks are
// taken, and the stored image.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Interface2D3D/IhmRectangles.h"
#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/Input/InputSnapshots.h"
#include "GameLayer/Sources/Input/JoypadState.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/Sequence/AnimActionInputTrack.h"
#include "GameLayer/Sources/Sequence/MultiChooseAction.h"
#include "GameLayer/Sources/UserAction/BackgroundPictureDisplay.h"
#include "GameLayer/Sources/UserAction/ChooseActionTrack.h"
#include "GameLayer/Sources/UserAction/RunningUserActions.h"
#include "GameLayer/Sources/UserAction/StickDisplay.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Input/InputDeviceAbc.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/ObjectData.h"

namespace VYN::TEST {
namespace MULTI_CHOOSE_TESTS {

using SINT::CHOOSE_ACTION_TRACK;
using SINT::MULTI_CHOOSE_ACTION;

// Drives the action by hand: the tests feed device states through the helpers and step the action
// with Frame or UpdateDisplays, so no real device or clock takes part. Objects made through New
// stay referenced in m_held, which is why the helpers can hand out plain pointers.
class MultiChooseTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    // A function-local static runs its initialiser once per process, so the class descriptors are
    // set up by the first test and reused by later ones, although SetUp runs for each test.
    static const bool ready = [] {
      SINT::MODULE_SCRIPT_TYPES::Get();
      InitAllClassDescriptors();
      return true;
    }();
    (void)ready;
    // The mouse distances used below depend on this sensitivity: at 50, a move of 350 counts comes
    // to about 60 stick units and 640 to about 110. TearDown deletes the configuration, so it has
    // to be set again for each test.
    SINT::GAME_CONFIG::Instance()->SetMouseSensitivity(50.0f, 50.0f);
    m_joypad = New(SINT::JOYPAD_STATE::GetClassDescriptor());
    m_mouse = New(SINT::MOUSE_STATE::GetClassDescriptor());
    m_keyboard = New(SINT::KEYBOARD_STATE::GetClassDescriptor());
  }
  void TearDown() override {
    // Mouse input mode is global and some tests switch it on without switching it off, so it is
    // cleared here or the next test would read the mouse instead of the stick.
    SINT::SetMouseInputMode(false);
    SINT::SetMouseSteering(false);
    // The held objects are let go before the base fixture tears down the environment they were
    // created in.
    m_held.clear();
    SINT::ClearRunningUserActions();
    SINT::GAME_CONFIG::DeleteInstance();
    DATABANK_TEST::TearDown();
  }

  // Uses EXPECT rather than ASSERT because a fatal gtest assertion cannot be used in a function
  // that returns a value. A failed creation is therefore reported, but the reference is still
  // stored and returned.
  COM_INSTANCE New(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    COM_INSTANCE reference;
    EXPECT_TRUE(reference.CreateNewFromDescriptor(descriptor, VYN_STRING("")));
    m_held.push_back(reference);
    return reference;
  }
  // A choice track of right-stick segments, each prompt lasting promptMs.
  COM_INSTANCE Track(std::vector<int32_t> segments, float promptMs = 100.0f) {
    COM_INSTANCE track = New(CHOOSE_ACTION_TRACK::GetClassDescriptor());
    for (int32_t segment : segments) {
      COM_INSTANCE prompt = New(SINT::FADING_STICK_DISPLAY::GetClassDescriptor());
      SINT::FADING_STICK_DISPLAY::From(prompt)->SetDuration(promptMs);
      // The key's first argument tells its input: -2 is the right stick here, while the button
      // test passes a button number. The prompt durations add up along the track, so Track({1, 9})
      // lasts 200 ms at the default 100.
      CHOOSE_ACTION_TRACK::From(track)->AddKey(-2, segment, prompt);
    }
    return track;
  }
  // The pointer stays valid until TearDown because New keeps a reference. The order of the list
  // fixes the indices that GetChosenTrack reports, and AddTrack answers -1 for a track it refuses.
  MULTI_CHOOSE_ACTION* NewAction(std::initializer_list<COM_INSTANCE> tracks) {
    MULTI_CHOOSE_ACTION* action = MULTI_CHOOSE_ACTION::From(New(MULTI_CHOOSE_ACTION::GetClassDescriptor()));
    for (const COM_INSTANCE& track : tracks) EXPECT_GE(action->AddTrack(track), 0);
    return action;
  }
  SINT::JOYPAD_STATE* Joypad() const { return SINT::JOYPAD_STATE::From(m_joypad); }
  SINT::MOUSE_STATE* Mouse() const { return SINT::MOUSE_STATE::From(m_mouse); }
  SINT::KEYBOARD_STATE* Keyboard() const { return SINT::KEYBOARD_STATE::From(m_keyboard); }
  // The right stick moved to (x, y) in stick units, y up.
  void Stick(float x, float y) {
    // Stick units run from -100 to 100 and are scaled to the device's axis range: 60 becomes 0.6
    // of GetAxisMax. The horizontal value goes to Rz and the vertical one to Ry, negated because
    // the device axis grows downwards.
    Joypad()->OnAxisRz(static_cast<int32_t>(x * KCORE::INPUT_DEVICE_ABC::GetAxisMax() / 100.0f));
    Joypad()->OnAxisRy(static_cast<int32_t>(-y * KCORE::INPUT_DEVICE_ABC::GetAxisMax() / 100.0f), 0);
  }
  // One 16 ms update. It answers true while the action still runs, and false in the frame that
  // ends it and from then on.
  bool Frame(MULTI_CHOOSE_ACTION& action) {
    const bool answer = action.Update(16.0f, Joypad(), Mouse(), Keyboard());
    // The events are cleared after the update, so a press or release is seen by one frame only and
    // the next frame starts with none pending.
    Joypad()->ClearEvents();
    Mouse()->ClearEvents();
    Keyboard()->ClearEvents();
    return answer;
  }
  // Looks in both interface lists, so a test need not know whether the element is drawn under or
  // over the scene.
  static bool Listed(const COM_INSTANCE& element) {
    DISPLAY_MANAGER* manager = DISPLAY_MANAGER::GetInstance();
    for (const std::vector<COM_INSTANCE>* list : {&manager->GetUnderInterfaces(), &manager->GetOverInterfaces()})
      for (const COM_INSTANCE& entry : *list)
        if (entry == element) return true;
    return false;
  }

  COM_INSTANCE m_joypad;
  COM_INSTANCE m_mouse;
  COM_INSTANCE m_keyboard;
  // References that keep the created objects alive while tests use plain pointers to them.
  std::vector<COM_INSTANCE> m_held;
};

TEST_F(MultiChooseTest, AMoveToTheRightPicksTheSecondTrackAndCompletesIt) {
  // Segment 1 is up, 2 is right and 9 is the arc from up to right. The first track therefore
  // starts upwards and only the second can answer a move to the right.
  const COM_INSTANCE up = Track({1, 9});
  const COM_INSTANCE right = Track({2});
  MULTI_CHOOSE_ACTION* action = NewAction({up, right});
  EXPECT_EQ(action->GetKind(), SINT::USER_ACTION_ABC::KIND_MULTI_CHOOSE);
  action->Start();
  EXPECT_EQ(action->GetSequenceState(), SINT::SEQUENCE_RUNNING);
  EXPECT_EQ(action->GetResult(), SINT::SEQUENCE_RESULT_WAITING);
  // Until a choice is made the tracks are active together, so their prompts can be offered side by
  // side.
  EXPECT_EQ(CHOOSE_ACTION_TRACK::From(up)->IsActive(), 1);
  // Nothing moved: still waiting.
  EXPECT_TRUE(Frame(*action));
  EXPECT_EQ(action->GetChosenTrack(), -1);
  // 60 units are enough to pick the track but fall short of the segment's end, so the gesture is
  // being followed and is not yet done.
  Stick(60.0f, 0.0f);
  EXPECT_TRUE(Frame(*action));
  EXPECT_EQ(action->GetChosenTrack(), 1);
  EXPECT_EQ(action->GetResult(), SINT::SEQUENCE_RESULT_RECEIVING);
  EXPECT_EQ(action->GetMatchState(), SINT::GESTURE_MATCH_FOLLOWING);
  EXPECT_EQ(CHOOSE_ACTION_TRACK::From(up)->IsActive(), 0);
  EXPECT_EQ(CHOOSE_ACTION_TRACK::From(right)->IsActive(), 1);
  // The segment's end completes the one-segment gesture in this frame.
  Stick(100.0f, 0.0f);
  EXPECT_FALSE(Frame(*action));
  EXPECT_EQ(action->GetMatchState(), SINT::GESTURE_MATCH_DONE);
  EXPECT_EQ(action->GetSequenceState(), SINT::SEQUENCE_COMPLETED);
  EXPECT_EQ(action->GetResult(), SINT::SEQUENCE_RESULT_COMPLETED);
  EXPECT_EQ(CHOOSE_ACTION_TRACK::From(right)->IsActive(), 0);
  // A finished action keeps answering false when it is updated again.
  EXPECT_FALSE(Frame(*action));
}

TEST_F(MultiChooseTest, TheChosenGestureChainsItsSegmentsAndFailsOffThePath) {
  const COM_INSTANCE upThenRight = Track({1, 9});
  MULTI_CHOOSE_ACTION* action = NewAction({upThenRight});
  action->Start();
  Stick(0.0f, 60.0f);
  EXPECT_TRUE(Frame(*action));
  EXPECT_EQ(action->GetChosenTrack(), 0);
  Stick(0.0f, 97.0f);  // the up end: straight on to the arc
  EXPECT_TRUE(Frame(*action));
  // GetSegment is the position in the track, not the segment's code: 1 means the second key, whose
  // code is 9. Reaching 97 of 100 already counted as the end of the up segment.
  EXPECT_EQ(CHOOSE_ACTION_TRACK::From(upThenRight)->GetSegment(), 1);
  EXPECT_EQ(action->GetMatchState(), SINT::GESTURE_MATCH_FOLLOWING);
  // Cutting through the middle leaves the arc's rim.
  Stick(20.0f, 20.0f);
  // The point (20, 20) lies about 28 units from the centre, far inside the rim the arc runs along,
  // so the gesture fails in this same frame.
  EXPECT_FALSE(Frame(*action));
  EXPECT_EQ(action->GetMatchState(), SINT::GESTURE_MATCH_FAILED);
  EXPECT_EQ(action->GetResult(), SINT::SEQUENCE_RESULT_FAILED);
}

TEST_F(MultiChooseTest, AReleaseThatMatchesNoTrackKeepsItWaiting) {
  MULTI_CHOOSE_ACTION* action = NewAction({Track({1}), Track({2})});
  action->Start();
  // Both tracks begin with a stick segment, so button 5 answers neither of them.
  Joypad()->OnPress(5);
  Joypad()->OnRelease(5);
  EXPECT_TRUE(Frame(*action));
  EXPECT_EQ(action->GetChosenTrack(), -1);
  // The unmatched button must leave no started input behind, so that the action is still waiting
  // for its first one.
  EXPECT_FALSE(action->IsInputStarted());
  EXPECT_EQ(action->GetResult(), SINT::SEQUENCE_RESULT_WAITING);
}

TEST_F(MultiChooseTest, AButtonReleaseAnswersTheFirstKeyAndTheStickDrawsTheRest) {
  // Builds a track whose first key is button 5 and whose further keys are right-stick segments.
  // The null displays show that a choice works without prompts.
  const auto buttonTrack = [&](std::vector<int32_t> segments) {
    COM_INSTANCE track = New(CHOOSE_ACTION_TRACK::GetClassDescriptor());
    CHOOSE_ACTION_TRACK::From(track)->AddKey(5, 0, COM_INSTANCE());
    for (int32_t segment : segments) CHOOSE_ACTION_TRACK::From(track)->AddKey(-2, segment, COM_INSTANCE());
    return track;
  };
  // Button 5, then a move to the right.
  const COM_INSTANCE thenRight = buttonTrack({2});
  MULTI_CHOOSE_ACTION* action = NewAction({Track({1}), thenRight});
  action->Start();
  Joypad()->OnPress(5);
  Joypad()->OnRelease(5);
  EXPECT_TRUE(Frame(*action));
  EXPECT_EQ(action->GetChosenTrack(), 1);
  // The release picks the track and uses up its button key in one go, so the track already stands
  // at its second key before the stick has moved.
  EXPECT_EQ(CHOOSE_ACTION_TRACK::From(thenRight)->GetSegment(), 1);
  Stick(60.0f, 0.0f);
  EXPECT_TRUE(Frame(*action));
  EXPECT_EQ(action->GetMatchState(), SINT::GESTURE_MATCH_FOLLOWING);
  Stick(100.0f, 0.0f);
  EXPECT_FALSE(Frame(*action));
  EXPECT_EQ(action->GetResult(), SINT::SEQUENCE_RESULT_COMPLETED);
  // A track of the button alone is answered by the release.
  MULTI_CHOOSE_ACTION* single = NewAction({buttonTrack({})});
  single->Start();
  Joypad()->OnPress(5);
  Joypad()->OnRelease(5);
  EXPECT_FALSE(Frame(*single));
  EXPECT_EQ(single->GetResult(), SINT::SEQUENCE_RESULT_COMPLETED);
}

TEST_F(MultiChooseTest, KeysStandingInForTheSticksPickTheTrackAndAnswerItsKeys) {
  constexpr int32_t kUp = 200, kDown = 208, kRight = 205, kOther = 57;
  SINT::GAME_CONFIG* config = SINT::GAME_CONFIG::Instance();
  // Maps a key code to one stick segment: the arguments are the stick, the segment and the key.
  // Only segments 1, 3 and 2 get a key here.
  config->SetStickKeyCode(-2, 1, kUp);
  config->SetStickKeyCode(-2, 3, kDown);
  config->SetStickKeyCode(-2, 2, kRight);
  const COM_INSTANCE upThenRight = Track({1, 2});
  const COM_INSTANCE down = Track({3});
  MULTI_CHOOSE_ACTION* action = NewAction({upThenRight, down});
  action->Start();
  // A key that stands in for nothing, and a release, choose nothing.
  Keyboard()->OnPress(kOther);
  // kUp does stand in for segment 1, but it is released and not pressed: only a press answers a
  // key of the track.
  Keyboard()->OnRelease(kUp);
  EXPECT_TRUE(Frame(*action));
  EXPECT_EQ(action->GetChosenTrack(), -1);
  // The up key answers the first track's first key; its other prompts stop.
  Keyboard()->OnPress(kUp);
  EXPECT_TRUE(Frame(*action));
  EXPECT_EQ(action->GetChosenTrack(), 0);
  // One press answers the whole segment, with no gesture to follow, so the track moves straight to
  // its second key.
  EXPECT_EQ(CHOOSE_ACTION_TRACK::From(upThenRight)->GetSegment(), 1);
  EXPECT_EQ(CHOOSE_ACTION_TRACK::From(down)->IsActive(), 0);
  EXPECT_EQ(action->GetResult(), SINT::SEQUENCE_RESULT_RECEIVING);
  // The other track's key no longer counts; the chosen track's last key
  // completes the action.
  Keyboard()->OnPress(kDown);
  // A wrong key is ignored and the action goes on receiving, unlike a stick that leaves the path,
  // which fails it.
  EXPECT_TRUE(Frame(*action));
  EXPECT_EQ(action->GetResult(), SINT::SEQUENCE_RESULT_RECEIVING);
  Keyboard()->OnPress(kRight);
  EXPECT_FALSE(Frame(*action));
  EXPECT_EQ(action->GetResult(), SINT::SEQUENCE_RESULT_COMPLETED);

  // A one-key track is answered in the frame of its key; a gesture segment
  // (here 9) has no key standing in for it.
  MULTI_CHOOSE_ACTION* other = NewAction({Track({9}), Track({3})});
  other->Start();
  Keyboard()->OnPress(kDown);
  EXPECT_FALSE(Frame(*other));
  EXPECT_EQ(other->GetChosenTrack(), 1);
  EXPECT_EQ(other->GetResult(), SINT::SEQUENCE_RESULT_COMPLETED);
}

TEST_F(MultiChooseTest, InMouseInputModeReleasingTheButtonFailsAChosenGesture) {
  SINT::SetMouseInputMode(true);
  // A second segment follows the move to the right, so the gesture is still unfinished when the
  // button is let go.
  const COM_INSTANCE right = Track({2, 10});
  MULTI_CHOOSE_ACTION* action = NewAction({Track({1}), right});
  action->Start();
  Mouse()->OnPress(0);
  Mouse()->OnMoveX(350);  // about 60 stick units to the right
  EXPECT_TRUE(Frame(*action));
  EXPECT_EQ(action->GetChosenTrack(), 1);
  Mouse()->OnRelease(0);
  // With a track already chosen, letting go of the mouse button abandons the gesture and the
  // action fails instead of going back to waiting.
  EXPECT_FALSE(Frame(*action));
  EXPECT_EQ(action->GetSequenceState(), SINT::SEQUENCE_FAILED);
}

TEST_F(MultiChooseTest, StopMakesItIdle) {
  const COM_INSTANCE track = Track({1});
  MULTI_CHOOSE_ACTION* action = NewAction({track});
  // The count is shared by the whole class, so the test compares it with the value before Start
  // instead of assuming zero.
  const int32_t cursors = MULTI_CHOOSE_ACTION::GetStickCursorCount();
  action->Start();
  EXPECT_EQ(MULTI_CHOOSE_ACTION::GetStickCursorCount(), cursors + 1);
  action->Start();  // one cursor per action
  EXPECT_EQ(MULTI_CHOOSE_ACTION::GetStickCursorCount(), cursors + 1);
  action->Stop();
  EXPECT_EQ(action->GetSequenceState(), SINT::SEQUENCE_IDLE);
  EXPECT_TRUE(action->IsIdle());
  EXPECT_EQ(action->GetMatchState(), SINT::GESTURE_MATCH_IDLE);
  EXPECT_EQ(CHOOSE_ACTION_TRACK::From(track)->IsActive(), 0);
  EXPECT_EQ(MULTI_CHOOSE_ACTION::GetStickCursorCount(), cursors);
  // Even a stick pushed fully over is ignored by an idle action, which answers false.
  Stick(100.0f, 0.0f);
  EXPECT_FALSE(Frame(*action));
  // Started again, it runs.
  action->Start();
  EXPECT_EQ(action->GetSequenceState(), SINT::SEQUENCE_RUNNING);
  // The restart begins with no track chosen.
  EXPECT_EQ(action->GetChosenTrack(), -1);
}

TEST_F(MultiChooseTest, ThePromptTimelineLoopsOverTheLongestActiveTrack) {
  const COM_INSTANCE longer = Track({1, 9}, 100.0f);
  const COM_INSTANCE shorter = Track({2}, 100.0f);
  MULTI_CHOOSE_ACTION* action = NewAction({longer, shorter});
  action->Start();
  // Two prompts of 100 ms make 200 for the longer track, against 100 for the shorter one.
  EXPECT_EQ(action->GetLongestActiveTrackDuration(), 200.0f);
  action->UpdateDisplays(150.0f, Joypad(), Mouse(), nullptr);
  EXPECT_EQ(action->GetDisplayTime(), 150.0f);
  // At 150 ms the first prompt, from 0 to 100, is over, so the longer track shows the display of
  // its second key.
  EXPECT_TRUE(CHOOSE_ACTION_TRACK::From(longer)->GetShownDisplay() == CHOOSE_ACTION_TRACK::From(longer)->GetKey(1).display);
  action->UpdateDisplays(50.0f, Joypad(), Mouse(), nullptr);
  // Reaching the end exactly does not wrap: 150 + 50 stays at 200.
  EXPECT_EQ(action->GetDisplayTime(), 200.0f);
  action->UpdateDisplays(10.0f, Joypad(), Mouse(), nullptr);
  // Passing the end restarts the timeline at 0 and drops the excess: 200 + 10 gives 0, not 10.
  EXPECT_EQ(action->GetDisplayTime(), 0.0f);
  // Once the right track is chosen the other's prompts stop.
  Stick(60.0f, 0.0f);
  Frame(*action);
  EXPECT_EQ(action->GetLongestActiveTrackDuration(), 100.0f);
}

TEST_F(MultiChooseTest, TheStickCursorFollowsTheStickOnThePromptPicture) {
  const COM_INSTANCE track = Track({1});
  COM_INSTANCE picture = New(SINT::BACKGRND_PICTURE_DISPLAY::GetClassDescriptor());
  // The arguments are left, right, top and bottom, which makes a picture 20 wide and 20 high
  // centred on (50, 20), the figures used in the formula below.
  SINT::BACKGRND_PICTURE_DISPLAY::From(picture)->SetRect(40.0f, 60.0f, 10.0f, 30.0f);
  CHOOSE_ACTION_TRACK::From(track)->GetKeyDisplayObject(0)->AddExtraDisplay(picture);
  MULTI_CHOOSE_ACTION* action = NewAction({track});
  action->Start();
  const COM_INSTANCE cursor = action->GetStickCursor();
  ASSERT_FALSE(cursor.IsNull());
  // Start creates the cursor, but it enters the display lists only once UpdateDisplays shows it.
  EXPECT_FALSE(Listed(cursor));
  Stick(100.0f, 0.0f);
  action->UpdateDisplays(10.0f, Joypad(), Mouse(), nullptr);
  EXPECT_TRUE(action->IsStickCursorShown());
  EXPECT_TRUE(Listed(cursor));
  const auto* bitmap = dynamic_cast<M3D::IHM_ELEMENT_BITMAP*>(cursor.GetCommunicator(0));
  ASSERT_NE(bitmap, nullptr);
  struct CASE {
    float x, y;
    float left, top;
  };
  // cx = 20 x x x 0.005 + 50, cy = 20 - 20 x y x 0.0025.
  const CASE cases[] = {{100.0f, 0.0f, 59.25f, 19.0f}, {0.0f, 100.0f, 49.25f, 14.0f}, {-100.0f, -100.0f, 39.25f, 24.0f}};
  for (const CASE& c : cases) {
    Stick(c.x, c.y);
    action->UpdateDisplays(10.0f, Joypad(), Mouse(), nullptr);
    EXPECT_NEAR(bitmap->GetLeft(), c.left, 1e-3f) << c.x << "," << c.y;
    EXPECT_NEAR(bitmap->GetRight(), c.left + 1.5f, 1e-3f) << c.x << "," << c.y;
    EXPECT_NEAR(bitmap->GetTop(), c.top, 1e-3f) << c.x << "," << c.y;
    EXPECT_NEAR(bitmap->GetBottom(), c.top + 2.0f, 1e-3f) << c.x << "," << c.y;
  }
  // In mouse input mode the cursor shows while the left button is held.
  SINT::SetMouseInputMode(true);
  // The stick still stands at (-100, -100), but in this mode it no longer counts: without the
  // button held the cursor is taken off the lists.
  Mouse()->OnRelease(0);
  action->UpdateDisplays(10.0f, Joypad(), Mouse(), nullptr);
  // UpdateDisplays is called directly and not through Frame, so the test has to clear the mouse
  // events itself.
  Mouse()->ClearEvents();
  EXPECT_FALSE(Listed(cursor));
  Mouse()->OnPress(0);
  Mouse()->OnMoveX(640);  // 110 stick units: brought back to the rim
  action->UpdateDisplays(10.0f, Joypad(), Mouse(), nullptr);
  Mouse()->ClearEvents();
  EXPECT_TRUE(Listed(cursor));
  // 110 units are cut to 100, which gives the same place as the stick at (100, 0) in the first
  // case.
  EXPECT_NEAR(bitmap->GetLeft(), 59.25f, 1e-3f);
  EXPECT_NEAR(bitmap->GetTop(), 19.0f, 1e-3f);
  // The press event has been cleared, but the button's held state remains, and that is what keeps
  // the cursor shown.
  action->UpdateDisplays(10.0f, Joypad(), Mouse(), nullptr);  // still held
  EXPECT_TRUE(Listed(cursor));
  Mouse()->OnRelease(0);
  action->UpdateDisplays(10.0f, Joypad(), Mouse(), nullptr);
  EXPECT_FALSE(Listed(cursor));
  action->Stop();
  EXPECT_TRUE(action->GetStickCursor().IsNull());
}

TEST_F(MultiChooseTest, OnlyChoiceTracksAreTaken) {
  MULTI_CHOOSE_ACTION* action = NewAction({});
  COM_INSTANCE plain = New(SINT::JOYPAD_TRACK::GetClassDescriptor());
  // The refused tracks are given a key, so it is their class and not their being empty that gets
  // them turned down.
  SINT::JOYPAD_TRACK::From(plain)->AddKey(-2, 1, COM_INSTANCE());
  COM_INSTANCE gesture = New(SINT::ANIM_ACTION_INPUT_TRACK::GetClassDescriptor());
  SINT::ANIM_ACTION_INPUT_TRACK::From(gesture)->AddGestureKey(-2, 1, 50.0f, COM_INSTANCE());
  EXPECT_EQ(action->AddTrack(plain), -1);
  EXPECT_EQ(action->AddTrack(gesture), -1);
  // Index 0 shows that the refused tracks took up no place.
  EXPECT_EQ(action->AddTrack(Track({1})), 0);
  EXPECT_EQ(action->GetTrackCount(), 1);
}

TEST_F(MultiChooseTest, TheStoredImageRoundTripsThroughADatabank) {
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, MULTI_CHOOSE_ACTION::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), MULTI_CHOOSE_ACTION::IMAGE_SIZE);
  constexpr int32_t kActionId = 81;
  DATABANK_WRITER writer;
  {
    // The action lives only in this block, so the values checked after loading must come from the
    // stored image and not from this object.
    MULTI_CHOOSE_ACTION action(MULTI_CHOOSE_ACTION::GetClassDescriptor(), nullptr);
    action.SetDeadZoneRadius(30.0f);
    const int32_t object = writer.AddObject(MULTI_CHOOSE_ACTION::CLASS_ID, kActionId, &action);
    ASSERT_GE(object, 0);
    std::vector<uint8_t>& image = writer.Image(object);
    // Checked before the image is indexed at the field offsets, since reading or writing past the
    // vector would be undefined.
    ASSERT_GE(image.size(), MULTI_CHOOSE_ACTION::IMAGE_SIZE);
    int32_t chosen = 0;
    std::memcpy(&chosen, &image[MULTI_CHOOSE_ACTION::CHOSEN_TRACK_OFFSET], 4);
    // An action that was never started stores -1, meaning no chosen track.
    EXPECT_EQ(chosen, -1);
    const int32_t state = SINT::GESTURE_MATCH_FOLLOWING;
    const float time = 125.0f;
    // The match state and display time are written straight into the image, so non-default values
    // can be checked after loading without running a gesture.
    std::memcpy(&image[MULTI_CHOOSE_ACTION::MATCH_STATE_OFFSET], &state, 4);
    std::memcpy(&image[MULTI_CHOOSE_ACTION::DISPLAY_TIME_OFFSET], &time, 4);
  }
  m_database->AddObject(MULTI_CHOOSE_ACTION::CLASS_ID, kActionId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
  COM_HANDLE* handle = FindHandle(kActionId, MULTI_CHOOSE_ACTION::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* action = dynamic_cast<MULTI_CHOOSE_ACTION*>(handle->GetInstance());
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->GetChosenTrack(), -1);
  EXPECT_EQ(action->GetMatchState(), SINT::GESTURE_MATCH_FOLLOWING);
  EXPECT_EQ(action->GetDisplayTime(), 125.0f);
  EXPECT_EQ(action->GetDeadZoneRadius(), 30.0f);
  // "MCA_PAR" version 1 holds nothing.
  std::vector<uint8_t> bytes = EMBEDDED_DATA(MULTI_CHOOSE_ACTION::CLASS_ID).Chunk("MCA_PAR", 1).Get();
  KCORE::MEM_STREAM stream(bytes.data(), static_cast<int32_t>(bytes.size()));
  COM_INSTANCE read;
  // The class passed is the base of the user actions, while the object read is expected to be of
  // the derived class named in the embedded data.
  EXPECT_TRUE(read.ReadEmbedded(stream, SINT::USER_ACTION_ABC::CLASS_ID));
  m_held.push_back(read);
  EXPECT_NE(MULTI_CHOOSE_ACTION::From(read), nullptr);
}

}  // namespace MULTI_CHOOSE_TESTS
}  // namespace VYN::TEST
