// Choices: the button prompts (flip-book, fades with the class-wide times,
// chunks, clones, positions, methods 20 and 21), the choice track (answers'
// sticks and directions, prompts laid out from the game configuration,
// "CAT_TRCK", "CADTDT", its display walk) and the choose action on the
// scripted pad, keyboard and mouse (answer windows, overlapping windows,
// wrong answers, misses, the stick's return to the centre, the final
// states with and without the input feedback), and the stored images of
// all of them through a databank.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Interface2D3D/IhmRectangles.h"
#include "3DEngine/Sources/SceneGraph/Material/Material.h"
#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/Input/InputManager.h"
#include "GameLayer/Sources/Input/InputSnapshots.h"
#include "GameLayer/Sources/Input/JoypadState.h"
#include "GameLayer/Sources/Pad/StickGestures.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/Sound/ScriptSound.h"
#include "GameLayer/Sources/UserAction/BackgroundPictureDisplay.h"
#include "GameLayer/Sources/UserAction/ButtonDisplay.h"
#include "GameLayer/Sources/UserAction/ChooseAction.h"
#include "GameLayer/Sources/UserAction/ChooseActionTrack.h"
#include "GameLayer/Sources/UserAction/RunningUserActions.h"
#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Input/InputDeviceAbc.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Random.h"
#include "KernelServ/Sources/Sound/SoundData.h"
#include "TestKit/Sources/InputDeviceFakes.h"
#include "TestKit/Sources/ObjectData.h"

namespace VYN::TEST {
namespace CHOICE_TESTS {

using SINT::BASIC_ANIM_BUTTON_DISPLAY;
using SINT::BASIC_BUTTON_DISPLAY;
using SINT::CHOOSE_ACTION;
using SINT::CHOOSE_ACTION_DATA;
using SINT::CHOOSE_ACTION_TRACK;
using SINT::FADING_BUTTON_DISPLAY;
using SINT::GAME_CONFIG;
using SINT::JOYPAD_STATE;
using SINT::KEYBOARD_STATE;
using SINT::MOUSE_STATE;

// The value queued for a pointer button to mean that it is pressed.
constexpr int32_t kChoiceButtonDown = 0x80;
// The two sounds have different ids, so a test can tell from the sound chosen whether an answer
// was judged right or wrong.
constexpr int32_t kSuccessSoundId = 501;
constexpr int32_t kErrorSoundId = 502;

// One answer of a choice track: its stick slot and direction (or its place,
// with direction 0), the prompt's duration and the answer window.
struct ANSWER {
  // -1 is the left stick and -2 the right one. Codes 0 to 3 with direction 0 are places, which
  // AssignButtons turns into a stick and a direction; another code, such as 5, is left as it is.
  int32_t code;
  // 1 is up, 2 right, 3 down and 4 left, as the Stick helper below plays them.
  int32_t direction;
  // Prompts follow one another, so a key starts at the sum of the durations before it: after a
  // first prompt of 200 ms the second starts at 200.
  float durationMs;
  // Counted from the start of the key's prompt, not from the moment answers are accepted. A key
  // starting at 200 with a window of 750 can be answered from 300 to 950, beyond the next prompt's
  // start if there is one.
  int32_t windowMs;
};

class ChoiceTest : public DATABANK_TEST {
 protected:
  // Builds the world a choice needs: the managers, one pad and one pointer, the three input
  // snapshots, and a game configuration with arrows, box geometry and the two sounds. Each test
  // starts from fresh managers, and TearDown must give back all of it.
  void SetUp() override {
    DATABANK_TEST::SetUp();
    // Class registration holds for the whole process, so it runs once although SetUp runs for each
    // test.
    static const bool ready = [] {
      SINT::MODULE_SCRIPT_TYPES::Get();
      InitAllClassDescriptors();
      return true;
    }();
    (void)ready;
    RENDER_MANAGER::Create();
    SINT::INPUT_MANAGER::Instance();
    // The order fixes the device indices: Pad() relies on 0 and Pointer() on 1.
    m_input = new INSTALLED_FAKE_INPUT({FAKE_INPUT_DEVICE::Pad(true, 12), FAKE_INPUT_DEVICE::Pointer(3)});
    m_joypad.CreateNewFromDescriptor(JOYPAD_STATE::GetClassDescriptor(), VYN_STRING(""));
    m_mouse.CreateNewFromDescriptor(MOUSE_STATE::GetClassDescriptor(), VYN_STRING(""));
    m_keyboard.CreateNewFromDescriptor(KEYBOARD_STATE::GetClassDescriptor(), VYN_STRING(""));
    GAME_CONFIG* config = GAME_CONFIG::Instance();
    // The values are the x centres of the left and right boxes, their common y centre, and the
    // width and height. The left box therefore spans 20 to 30 in x, the right one 70 to 80, and
    // both 74 to 86 in y.
    config->SetStickFeedbackGeometry(25.0f, 75.0f, 80.0f, 10.0f, 12.0f);
    // Each direction gets a material of its own, so a test can tell by identity which arrow a
    // prompt took.
    for (int32_t direction = 1; direction <= 4; ++direction)
      config->SetDirectionArrow(direction, New(M3D::MATERIAL::GetClassDescriptor()));
    config->SetDirectionArrowBase(New(M3D::MATERIAL::GetClassDescriptor()));
    m_success = COM_INSTANCE(m_database->CreateObjectHandle(KSERV::SOUND_DATA::CLASS_ID, kSuccessSoundId,
                                                            VYN_STRING(""), KSERV::SOUND_DATA::GetClassDescriptor()));
    m_error = COM_INSTANCE(m_database->CreateObjectHandle(KSERV::SOUND_DATA::CLASS_ID, kErrorSoundId, VYN_STRING(""),
                                                          KSERV::SOUND_DATA::GetClassDescriptor()));
    // Sound A marks a right answer and sound B a wrong one; sound B also serves right answers when
    // A is null.
    config->SetSoundA(m_success);
    config->SetSoundB(m_error);
  }
  void TearDown() override {
    // The mouse mode, the choice's state, the running list, the fade times and the auto-hide
    // switch are shared by the whole process. They are put back here, or a test that changes one
    // would alter those that run after it.
    SINT::SetMouseInputMode(false);
    SINT::ClearChooseActionState();
    SINT::ClearRunningUserActions();
    FADING_BUTTON_DISPLAY::SetFadeTimes(FADING_BUTTON_DISPLAY::DEFAULT_FADE_IN, FADING_BUTTON_DISPLAY::DEFAULT_FADE_OUT);
    CHOOSE_ACTION::SetAutoHideStickBoxes(true);
    // References are dropped while the managers still exist, so objects that die here can still
    // leave the display lists. The managers go afterwards, in the reverse of their creation.
    m_held.clear();
    m_joypad.Clear();
    m_mouse.Clear();
    m_keyboard.Clear();
    m_success.Clear();
    m_error.Clear();
    delete m_input;
    GAME_CONFIG::DeleteInstance();
    SINT::INPUT_MANAGER::DeleteInstance();
    RENDER_MANAGER::Release();
    DATABANK_TEST::TearDown();
  }

  // The reference is also kept in m_held, which keeps the object alive to the end of the test.
  // That is why tests may go on using the plain pointers they get from From(New(...)).
  COM_INSTANCE New(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    COM_INSTANCE reference;
    EXPECT_TRUE(reference.CreateNewFromDescriptor(descriptor, VYN_STRING("")));
    m_held.push_back(reference);
    return reference;
  }
  // Looks through both the lists under and over the interface. An element found twice is a failure
  // in itself, so a double Show cannot pass unnoticed.
  static bool Listed(const COM_INSTANCE& element) {
    DISPLAY_MANAGER* manager = DISPLAY_MANAGER::GetInstance();
    int32_t count = 0;
    for (const std::vector<COM_INSTANCE>* list : {&manager->GetUnderInterfaces(), &manager->GetOverInterfaces()})
      count += static_cast<int32_t>(std::count(list->begin(), list->end(), element));
    EXPECT_LE(count, 1);
    return count == 1;
  }
  // The alpha the bitmap is really drawn with, a whole number, as opposed to the float that
  // GetAlpha keeps.
  static int32_t Alpha(const FADING_BUTTON_DISPLAY& button) { return button.GetBitmap()->GetColor().GetA(); }

  // A chunk stream read into a new object of the class.
  COM_INSTANCE ReadNew(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor, const std::vector<uint8_t>& chunks) {
    COM_INSTANCE object = New(descriptor);
    // The reader takes a non-const buffer, so it gets a copy and the caller's bytes stay as they
    // were.
    std::vector<uint8_t> bytes = chunks;
    object.GetHandle()->ReadChunksReportMissing(bytes.data(), static_cast<int32_t>(bytes.size()));
    return object;
  }

  // Adds the answers in order, so the key index equals the position in the list. The optional
  // reference is for callers that must hand the track on, as AddTrack takes a reference and not a
  // pointer.
  CHOOSE_ACTION_TRACK* NewTrack(const std::vector<ANSWER>& answers, COM_INSTANCE* reference = nullptr) {
    COM_INSTANCE track = New(CHOOSE_ACTION_TRACK::GetClassDescriptor());
    CHOOSE_ACTION_TRACK* object = CHOOSE_ACTION_TRACK::From(track);
    for (const ANSWER& answer : answers) {
      COM_INSTANCE prompt = New(FADING_BUTTON_DISPLAY::GetClassDescriptor());
      FADING_BUTTON_DISPLAY::From(prompt)->SetDuration(answer.durationMs);
      // The window belongs to the key, so the key has to be added before its window can be set by
      // the index returned.
      const int32_t key = object->AddKey(answer.code, answer.direction, prompt);
      object->SetChoiceWindow(key, answer.windowMs);
    }
    if (reference != nullptr) *reference = track;
    return object;
  }
  CHOOSE_ACTION* NewChoice(const std::vector<ANSWER>& answers, int32_t allowedMisses = 0) {
    COM_INSTANCE track;
    NewTrack(answers, &track)->SetAllowedMisses(allowedMisses);
    CHOOSE_ACTION* action = CHOOSE_ACTION::From(New(CHOOSE_ACTION::GetClassDescriptor()));
    // AddTrack returns the index of the track, 0 for the first, and -1 when it refuses one.
    EXPECT_EQ(action->AddTrack(track), 0);
    return action;
  }

  JOYPAD_STATE* Joypad() const { return JOYPAD_STATE::From(m_joypad); }
  MOUSE_STATE* Mouse() const { return MOUSE_STATE::From(m_mouse); }
  KEYBOARD_STATE* Keyboard() const { return KEYBOARD_STATE::From(m_keyboard); }
  FAKE_INPUT_DEVICE* Pad() const { return m_input->Device(0); }
  FAKE_INPUT_DEVICE* Pointer() const { return m_input->Device(1); }

  // Puts a stick at the rim in a direction (0: back to the centre).
  void Stick(int32_t slot, int32_t direction) {
    // The right stick reports on the axes RZ and RY, the left one on X and Y.
    const bool right = slot == -2;
    const int32_t x = direction == 2 ? 1000 : (direction == 4 ? -1000 : 0);
    const int32_t y = direction == 1 ? -1000 : (direction == 3 ? 1000 : 0);  // y up
    // Only the axis that is deflected is queued, so the other keeps its last value; direction 0
    // queues both. A stick should go back to the centre before it is pushed along the other axis.
    // Nothing reaches the action until the next input frame.
    if (x != 0 || direction == 0) Pad()->Queue(right ? KCORE::OBJ_AXIS_RZ : KCORE::OBJ_AXIS_X, 0, x);
    if (y != 0 || direction == 0) Pad()->Queue(right ? KCORE::OBJ_AXIS_RY : KCORE::OBJ_AXIS_Y, 0, y);
  }
  // One frame as the running list runs it: the snapshots filled from the
  // devices, then the running phase and the display phase while they last.
  void Step(CHOOSE_ACTION* action, float dtMs) {
    // The events of the previous frame are cleared before the devices are read, so an event is
    // judged in one step only. Events put straight into a snapshot would be lost here as well.
    Joypad()->ClearEvents();
    Mouse()->ClearEvents();
    Keyboard()->ClearEvents();
    m_input->Frame();
    // The two phases end separately. Once Update or UpdateDisplays has returned false it is not
    // called again, while the other may go on, as the display phase can outlast the running one.
    if (m_running) m_running = action->Update(dtMs, Joypad(), Mouse(), Keyboard());
    if (m_displays) m_displays = action->UpdateDisplays(dtMs, Joypad(), Mouse(), Keyboard());
  }
  void Start(CHOOSE_ACTION* action) {
    // Step leaves the action alone unless the two flags are set, so tests start a choice through
    // this helper and not by calling the action directly.
    action->Start();
    m_running = true;
    m_displays = true;
  }
  // Frames of at most 50 ms until the action has run for elapsedMs.
  void RunTo(CHOOSE_ACTION* action, float elapsedMs) {
    while (action->GetElapsed() < elapsedMs && m_running) Step(action, std::min(50.0f, elapsedMs - action->GetElapsed()));
  }
  // Frames until both phases are over (bounded).
  void RunOut(CHOOSE_ACTION* action) {
    // The bound is 400 frames of 50 ms, 20 seconds of game time, so a choice that does not end
    // cannot hang the run. A caller that needs the end reads the two flags afterwards.
    for (int32_t i = 0; i < 400 && (m_running || m_displays); ++i) Step(action, 50.0f);
  }
  // A flick of the stick judged at the action's current elapsed time, and
  // the stick back at the centre in a frame of no time.
  void Flick(CHOOSE_ACTION* action, int32_t slot, int32_t direction) {
    // Both steps last 0 ms, so the press is judged exactly at the time RunTo reached. The return
    // to the centre is part of the flick, because a stick left at the rim gives no second answer.
    Stick(slot, direction);
    Step(action, 0.0f);
    Stick(slot, 0);
    Step(action, 0.0f);
  }
  // A new case of a table: the phases over, both sticks back at the centre.
  void ClearInputs() {
    // The phases are switched off first, so the events that centre the sticks are read from the
    // devices without being judged by the old action.
    m_running = false;
    m_displays = false;
    Stick(-1, 0);
    Stick(-2, 0);
    m_input->Frame();
  }
  // The sound the last answer chose (null when none), cleared for the next.
  COM_INSTANCE TakeAnswerSound() {
    // The player is shared by all choices and keeps its sound data between answers. Emptying it
    // after reading lets the next call tell a new answer from an old one; null means that no sound
    // has been chosen since.
    const COM_INSTANCE player = CHOOSE_ACTION::GetAnswerSound();
    if (player.IsNull()) return COM_INSTANCE();
    auto* sound = dynamic_cast<SINT::SCRIPT_SOUND*>(player.GetCommunicatorNoArgs());
    if (sound == nullptr) return COM_INSTANCE();
    COM_INSTANCE chosen = sound->GetSoundDataReference();
    sound->SetSoundData(COM_INSTANCE());
    return chosen;
  }

  // Owned by the fixture and deleted in TearDown, after the snapshots have been released.
  INSTALLED_FAKE_INPUT* m_input = nullptr;
  COM_INSTANCE m_joypad;
  COM_INSTANCE m_mouse;
  COM_INSTANCE m_keyboard;
  COM_INSTANCE m_success;
  COM_INSTANCE m_error;
  // Also an ordered record of what was created: the clone test finds its copies by counting back
  // from the end.
  std::vector<COM_INSTANCE> m_held;
  bool m_running = false;
  bool m_displays = false;
};

// ================================================================ buttons

TEST_F(ChoiceTest, AnAnimatedButtonFlipsOneFrameAtATimeAndStaysOnItsLast) {
  BASIC_ANIM_BUTTON_DISPLAY* button = BASIC_ANIM_BUTTON_DISPLAY::From(New(BASIC_ANIM_BUTTON_DISPLAY::GetClassDescriptor()));
  // Four frames over a duration of 400 ms give each frame 100 ms.
  for (int32_t i = 0; i < 4; ++i) button->AddFrame(New(M3D::MATERIAL::GetClassDescriptor()));
  // The order is left, right, top, bottom, here as in the chunks and in script method 21.
  button->SetRect(10.0f, 20.0f, 30.0f, 40.0f);
  button->SetDuration(400.0f);
  button->Show();
  // Asks each frame and not just the current one, so a frame that was left listed beside its
  // successor would show up.
  auto listed = [&] {
    std::vector<int32_t> frames;
    for (int32_t i = 0; i < button->GetFrameCount(); ++i)
      if (button->IsFrameListed(i)) frames.push_back(i);
    return frames;
  };
  EXPECT_TRUE(listed().empty());  // frames are listed by the updates
  // Frame 0 does not appear, because the first update already stands at 100 ms, the start of frame
  // 1. At 400 and 500 ms the index would pass the end and is held at 3.
  const std::vector<std::vector<int32_t>> expected = {{1}, {2}, {3}, {3}, {3}};
  for (const std::vector<int32_t>& frames : expected) {
    // The result stays true past the duration as well: the button does not end by itself but waits
    // for Hide.
    EXPECT_TRUE(button->Update(100.0f, 0, nullptr, nullptr, nullptr));
    EXPECT_EQ(listed(), frames);
  }
  button->Hide();
  EXPECT_TRUE(listed().empty());
  // Every frame took the rectangle.
  EXPECT_EQ(button->GetFrame(3)->GetRight(), 20.0f);
}

TEST_F(ChoiceTest, AnAnimatedButtonWithoutFramesIsInert) {
  BASIC_ANIM_BUTTON_DISPLAY* button = BASIC_ANIM_BUTTON_DISPLAY::From(New(BASIC_ANIM_BUTTON_DISPLAY::GetClassDescriptor()));
  button->SetDuration(400.0f);
  // A duration alone is not enough. With no frame to show, Show has no effect, Update reports
  // false, and a new position has nothing to be stored in, so it still reads 0.
  button->Show();
  EXPECT_FALSE(button->IsShown());
  EXPECT_FALSE(button->Update(100.0f, 0, nullptr, nullptr, nullptr));
  button->SetPosition(POINT2D(50.0f, 50.0f));
  EXPECT_EQ(button->GetPosition().x, 0.0f);
  button->Hide();
}

TEST_F(ChoiceTest, AFadingButtonFollowsItsFadesOrTheTriangle) {
  struct CASE {
    float duration;
    float stepMs;
    std::vector<float> alphas;  // after each step
  };
  // In the first row the 200 ms are split at 100: 50 ms gives half of 255, 100 ms all of it, 150
  // ms half of 255.5, which is 127.75, and 200 ms nothing. In the second row the steps end at 40,
  // 80 and 120 ms.
  const CASE cases[] = {
      // Shorter than 80 + 175: the triangle, 255.5 on the way down.
      {200.0f, 50.0f, {127.5f, 255.0f, 127.75f, 0.0f}},
      // 1000 ms: 40 ms is half the fade-in; full from 80 ms; fading from 825.
      {1000.0f, 40.0f, {127.5f, 255.0f, 255.0f}},
  };
  for (const CASE& c : cases) {
    FADING_BUTTON_DISPLAY* button = FADING_BUTTON_DISPLAY::From(New(FADING_BUTTON_DISPLAY::GetClassDescriptor()));
    button->SetDuration(c.duration);
    button->Show();
    EXPECT_TRUE(Listed(button->GetBitmapReference()));
    EXPECT_EQ(button->GetAlpha(), 0.0f);
    for (float alpha : c.alphas) {
      EXPECT_TRUE(button->Update(c.stepMs, 0, nullptr, nullptr, nullptr));
      EXPECT_FLOAT_EQ(button->GetAlpha(), alpha) << c.duration;
      // The bitmap's alpha is the float cut down, not rounded: 127.5 and 127.75 both give 127.
      EXPECT_EQ(Alpha(*button), static_cast<int32_t>(alpha));
    }
    // The fade touches the alpha only; the red component is the same after any number of steps.
    EXPECT_EQ(button->GetBitmap()->GetColor().GetR(), 127);
    button->Hide();
    EXPECT_FALSE(Listed(button->GetBitmapReference()));
  }
  // The end of the long fade, with the class-wide times changed by method 40.
  FADING_BUTTON_DISPLAY* button = FADING_BUTTON_DISPLAY::From(New(FADING_BUTTON_DISPLAY::GetClassDescriptor()));
  // The action is needed just for its descriptor. The method is static, so it is called without an
  // object and takes its two floats as the last argument.
  CHOOSE_ACTION* action = CHOOSE_ACTION::From(New(CHOOSE_ACTION::GetClassDescriptor()));
  float times[2] = {100.0f, 200.0f};
  action->GetDescriptor()->CallMethod(CHOOSE_ACTION::METHOD_SET_FADE_TIMES, nullptr, nullptr, times);
  // The table above relies on the default times, so this change has to come after it; TearDown
  // restores the defaults.
  EXPECT_EQ(FADING_BUTTON_DISPLAY::GetFadeInTime(), 100.0f);
  EXPECT_EQ(FADING_BUTTON_DISPLAY::GetFadeOutTime(), 200.0f);
  button->SetDuration(1000.0f);
  button->Show();
  button->Update(900.0f, 0, nullptr, nullptr, nullptr);  // 100 ms left of 200
  EXPECT_FLOAT_EQ(button->GetAlpha(), 127.5f);
  // The alpha is 0 at the full 1000 ms, yet the bitmap stays in the list. Fading out and being
  // taken off the screen are separate steps.
  button->Update(100.0f, 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(button->GetAlpha(), 0.0f);
  EXPECT_TRUE(Listed(button->GetBitmapReference()));  // until Hide
}

TEST_F(ChoiceTest, ButtonsWithoutDurationAreNeverListed) {
  BASIC_BUTTON_DISPLAY* button = BASIC_BUTTON_DISPLAY::From(New(BASIC_BUTTON_DISPLAY::GetClassDescriptor()));
  button->SetPicture(New(M3D::MATERIAL::GetClassDescriptor()));
  // A duration of 0 makes Show do nothing, even with a picture set; the same button can be shown
  // as soon as it has a duration.
  button->SetDuration(0.0f);
  button->Show();
  EXPECT_FALSE(Listed(button->GetBitmapReference()));
  button->SetDuration(100.0f);
  button->Show();
  button->Show();  // listed once
  EXPECT_TRUE(Listed(button->GetBitmapReference()));
  EXPECT_TRUE(button->Update(10.0f, 0, nullptr, nullptr, nullptr));
}

TEST_F(ChoiceTest, MoveShiftsOnlyTheBasicButtonAndSetPositionCentresEveryKind) {
  COM_INSTANCE basic = New(BASIC_BUTTON_DISPLAY::GetClassDescriptor());
  COM_INSTANCE fading = New(FADING_BUTTON_DISPLAY::GetClassDescriptor());
  COM_INSTANCE animated = New(BASIC_ANIM_BUTTON_DISPLAY::GetClassDescriptor());
  // Frames without a picture are enough here, since a frame carries its own rectangle.
  BASIC_ANIM_BUTTON_DISPLAY::From(animated)->AddFrame(COM_INSTANCE());
  BASIC_ANIM_BUTTON_DISPLAY::From(animated)->AddFrame(COM_INSTANCE());
  // Left 10, right 20, top 30 and bottom 50 put the centre at (15, 40).
  BASIC_BUTTON_DISPLAY::From(basic)->SetRect(10.0f, 20.0f, 30.0f, 50.0f);
  FADING_BUTTON_DISPLAY::From(fading)->SetRect(10.0f, 20.0f, 30.0f, 50.0f);
  BASIC_ANIM_BUTTON_DISPLAY::From(animated)->SetRect(10.0f, 20.0f, 30.0f, 50.0f);
  struct CASE {
    COM_INSTANCE display;
    // The centre expected after Move(5, 0): the basic button goes from 15 to 20, while the other
    // two ignore the call and stay at 15.
    float movedCentreX;
  };
  for (const CASE& c : {CASE{basic, 20.0f}, CASE{fading, 15.0f}, CASE{animated, 15.0f}}) {
    SINT::JOYPAD_DISPLAY_ABC* display = SINT::JOYPAD_DISPLAY_ABC::From(c.display);
    EXPECT_EQ(display->GetPosition().x, 15.0f);
    EXPECT_EQ(display->GetPosition().y, 40.0f);
    display->Move(5.0f, 0.0f);
    EXPECT_EQ(display->GetPosition().x, c.movedCentreX);
    // The position is absolute, so all three end at the same centre whether Move had an effect or
    // not.
    display->SetPosition(POINT2D(60.0f, 70.0f));
    EXPECT_EQ(display->GetPosition().x, 60.0f);
    EXPECT_EQ(display->GetPosition().y, 70.0f);
  }
  // Every frame follows frame 0.
  EXPECT_EQ(BASIC_ANIM_BUTTON_DISPLAY::From(animated)->GetFrame(1)->GetLeft(), 55.0f);
}

TEST_F(ChoiceTest, ClonesKeepTheirPromptsAndTheBasicCloneKeepsTheDefaultDuration) {
  COM_INSTANCE picture = New(M3D::MATERIAL::GetClassDescriptor());
  COM_INSTANCE extra = New(SINT::BACKGRND_PICTURE_DISPLAY::GetClassDescriptor());
  COM_INSTANCE basic = New(BASIC_BUTTON_DISPLAY::GetClassDescriptor());
  COM_INSTANCE fading = New(FADING_BUTTON_DISPLAY::GetClassDescriptor());
  COM_INSTANCE animated = New(BASIC_ANIM_BUTTON_DISPLAY::GetClassDescriptor());
  BASIC_BUTTON_DISPLAY::From(basic)->SetPicture(picture);
  FADING_BUTTON_DISPLAY::From(fading)->SetPicture(picture);
  BASIC_ANIM_BUTTON_DISPLAY::From(animated)->AddFrame(picture);
  BASIC_ANIM_BUTTON_DISPLAY::From(animated)->AddFrame(COM_INSTANCE());
  for (const COM_INSTANCE& display : {basic, fading, animated}) {
    SINT::JOYPAD_DISPLAY_ABC* object = SINT::JOYPAD_DISPLAY_ABC::From(display);
    // All three originals get the same duration, extra display and position, so a difference
    // between the clones comes from their classes.
    object->SetDuration(300.0f);
    object->AddExtraDisplay(extra);
    object->SetPosition(POINT2D(40.0f, 60.0f));
  }
  struct CASE {
    COM_INSTANCE display;
    float duration;
    int32_t extras;
  };
  // The basic clone falls back to a duration of -1 and drops the extra display, but it keeps the
  // position. The other two copy all of it.
  for (const CASE& c : {CASE{basic, -1.0f, 0}, CASE{fading, 300.0f, 1}, CASE{animated, 300.0f, 1}}) {
    COM_INSTANCE clone = SINT::JOYPAD_DISPLAY_ABC::From(c.display)->Clone();
    // The clones are appended in the order of the table, so the animated one ends up last and the
    // fading one just before it. The lookups after the loop count on this; a New() between them
    // would shift it.
    m_held.push_back(clone);
    SINT::JOYPAD_DISPLAY_ABC* copy = SINT::JOYPAD_DISPLAY_ABC::From(clone);
    ASSERT_NE(copy, nullptr);
    // Cloning through the common base must still give an object of the original's own class.
    EXPECT_EQ(copy->GetDescriptor(), c.display.GetCommunicator(0)->GetDescriptor());
    EXPECT_EQ(copy->GetDuration(), c.duration);
    EXPECT_EQ(copy->GetExtraDisplayCount(), c.extras);
    if (c.extras > 0) EXPECT_NE(copy->GetExtraDisplayReference(0), extra);  // a clone of it
    EXPECT_EQ(copy->GetPosition().x, 40.0f);
    EXPECT_EQ(copy->GetPosition().y, 60.0f);
  }
  BASIC_ANIM_BUTTON_DISPLAY* animatedCopy = BASIC_ANIM_BUTTON_DISPLAY::From(m_held.back());
  ASSERT_EQ(animatedCopy->GetFrameCount(), 2);
  // The clone shares the picture with its original, unlike the extra display, which is cloned. A
  // frame without a picture still counts as a frame.
  EXPECT_EQ(animatedCopy->GetFramePicture(0), picture);
  EXPECT_TRUE(animatedCopy->GetFramePicture(1).IsNull());
  EXPECT_EQ(FADING_BUTTON_DISPLAY::From(m_held[m_held.size() - 2])->GetPicture(), picture);
}

TEST_F(ChoiceTest, ButtonChunksSetTheRectangleAndThePictureOfTheirClasses) {
  constexpr int32_t kMaterialId = 61;
  constexpr int32_t kColourMaterialId = 62;
  const BYTES rect = BYTES().Float(1.0f).Float(2.0f).Float(3.0f).Float(4.0f);
  struct CASE {
    KCOM::COMMUNICATOR_DESCRIPTOR* descriptor;
    const char* tag;
    int32_t version;
    // The chunk's payload: the four floats of the rectangle, then the picture fields, whose form
    // depends on the class and the version.
    std::vector<uint8_t> body;
    // Gives the button picture 9 before the read. Only so can a picture that was kept be told from
    // one that was set to null.
    bool startsWithPicture;
    COM_ID picture;  // class 0: null
  };
  const COM_ID none(0, 0);
  // An unsupported class id sets the picture to null and is not an error. Which ids are supported
  // depends on the version: the basic button refuses 2117 in version 1 and takes it in version 2.
  const CASE cases[] = {
      // Version 1: the bool 1 keeps the picture; 2003 only.
      {BASIC_BUTTON_DISPLAY::GetClassDescriptor(), "BBD_CHK", 1, BYTES(rect).Byte(1).Get(), true, COM_ID(2003, 9)},
      {BASIC_BUTTON_DISPLAY::GetClassDescriptor(), "BBD_CHK", 1, BYTES(rect).Byte(0).Int(2003).Int(kMaterialId).Get(),
       true, COM_ID(2003, kMaterialId)},
      {BASIC_BUTTON_DISPLAY::GetClassDescriptor(), "BBD_CHK", 1, BYTES(rect).Byte(0).Int(2117).Get(), true, none},
      {BASIC_BUTTON_DISPLAY::GetClassDescriptor(), "BBD_CHK", 2,
       BYTES(rect).Int(2117).Int(kColourMaterialId).Get(), false, COM_ID(2117, kColourMaterialId)},
      {BASIC_BUTTON_DISPLAY::GetClassDescriptor(), "BBD_CHK", 2, BYTES(rect).Int(4000).Get(), true, none},
      {FADING_BUTTON_DISPLAY::GetClassDescriptor(), "FBD_CHK", 1, BYTES(rect).Int(2003).Int(kMaterialId).Get(), false,
       COM_ID(2003, kMaterialId)},
      // Cut short before the object id: the rectangle is read, the picture stays.
      {FADING_BUTTON_DISPLAY::GetClassDescriptor(), "FBD_CHK", 1, BYTES(rect).Int(2003).Get(), true, COM_ID(2003, 9)},
  };
  // The objects that the chunks refer to are put into the database before a chunk is read, so
  // their ids can be resolved.
  m_database->AddObject(2003, 9, std::vector<uint8_t>(16, 0));
  m_database->AddObject(2003, kMaterialId, std::vector<uint8_t>(16, 0));
  m_database->AddObject(2117, kColourMaterialId, std::vector<uint8_t>(16, 0));
  for (const CASE& c : cases) {
    COM_INSTANCE display = New(c.descriptor);
    auto* button = dynamic_cast<SINT::PICTURE_BUTTON_DISPLAY_ABC*>(display.GetCommunicator(0));
    if (c.startsWithPicture) button->SetPicture(COM_INSTANCE(COM_ID(2003, 9)));
    std::vector<uint8_t> bytes = OBJECT_DATA().Chunk(c.tag, c.version, c.body).Get();
    display.GetHandle()->ReadChunksReportMissing(bytes.data(), static_cast<int32_t>(bytes.size()));
    // The rectangle comes first in each payload, so it is set in every row, whatever becomes of
    // the picture.
    EXPECT_EQ(button->GetLeft(), 1.0f) << c.tag << c.version;
    EXPECT_EQ(button->GetBottom(), 4.0f);
    const COM_INSTANCE picture = button->GetPicture();
    if (c.picture.GetClassId() == 0) {
      EXPECT_TRUE(picture.IsNull()) << c.tag << c.version;
    } else {
      ASSERT_FALSE(picture.IsNull()) << c.tag << c.version;
      EXPECT_EQ(picture.GetHandle()->GetComId(), c.picture) << c.tag << c.version;
    }
  }
  // The animated button: frames of both material classes, null for others,
  // a count larger than the frames held stops at the bytes.
  COM_INSTANCE animated = ReadNew(
      BASIC_ANIM_BUTTON_DISPLAY::GetClassDescriptor(),
      OBJECT_DATA()
          .Chunk("BABD_CHK", 1, BYTES(rect).Int(1000).Int(2003).Int(kMaterialId).Int(7).Int(2117).Int(kColourMaterialId).Get())
          .Get());
  // The count says 1000 but the bytes hold three entries. The entry of class 7 has no object id
  // behind it, so the reader must go straight on to the next class id, or the third frame would be
  // read out of step.
  BASIC_ANIM_BUTTON_DISPLAY* frames = BASIC_ANIM_BUTTON_DISPLAY::From(animated);
  ASSERT_EQ(frames->GetFrameCount(), 3);
  EXPECT_FALSE(frames->GetFramePicture(0).IsNull());
  EXPECT_TRUE(frames->GetFramePicture(1).IsNull());
  EXPECT_EQ(frames->GetFramePicture(2).GetHandle()->GetComId(), COM_ID(2117, kColourMaterialId));
  // The rectangle precedes the frames in the chunk and is applied to each of them; the top is its
  // third float.
  EXPECT_EQ(frames->GetFrame(2)->GetTop(), 3.0f);
}

TEST_F(ChoiceTest, ScriptMethodsTwentyAndTwentyOneSetThePictureAndTheRectangle) {
  COM_INSTANCE picture = New(M3D::MATERIAL::GetClassDescriptor());
  // An object of a class that is no material. Method 20 must ignore it and leave the picture set
  // before, not clear it.
  COM_INSTANCE notAPicture = New(SINT::BACKGRND_PICTURE_DISPLAY::GetClassDescriptor());
  for (KCOM::COMMUNICATOR_DESCRIPTOR* descriptor :
       {BASIC_BUTTON_DISPLAY::GetClassDescriptor(), FADING_BUTTON_DISPLAY::GetClassDescriptor()}) {
    COM_INSTANCE display = New(descriptor);
    auto* button = dynamic_cast<SINT::PICTURE_BUTTON_DISPLAY_ABC*>(display.GetCommunicator(0));
    // Script arguments are passed as machine words, so the reference goes in as its word and the
    // variable is reused for the second call.
    uint32_t word = picture.GetWord();
    display.CallMethod(20, &word, nullptr);
    EXPECT_EQ(button->GetPicture(), picture);
    word = notAPicture.GetWord();
    display.CallMethod(20, &word, nullptr);
    EXPECT_EQ(button->GetPicture(), picture);
    float rect[4] = {5.0f, 6.0f, 7.0f, 8.0f};
    display.CallMethod(21, rect, nullptr);
    EXPECT_EQ(button->GetRight(), 6.0f);
    EXPECT_EQ(button->GetTop(), 7.0f);
  }
}

// ================================================================ track

TEST_F(ChoiceTest, PlacesBecomeDirectionsOnARandomStickAndSlotsStay) {
  // The seed is set so that the same sequence can be replayed below and compared draw by draw.
  VYN::srand(7);
  CHOOSE_ACTION_TRACK* track = NewTrack({{0, 0, 100, 750}, {1, 0, 100, 750}, {2, 0, 100, 750}, {3, 0, 100, 750},
                                         {-2, 4, 100, 750}, {-1, 1, 100, 750}, {5, 0, 100, 750}});
  track->AssignButtons();
  // Places 0 to 3 become down, left, right and up. Keys 4 and 5 already name a stick and keep
  // their own direction, and code 5 is neither a place nor a stick, so it keeps direction 0.
  const int32_t directions[] = {3, 4, 2, 1, 4, 1, 0};
  for (int32_t key = 0; key < 7; ++key) EXPECT_EQ(track->GetKeyValue(key), directions[key]) << key;
  for (int32_t key = 0; key < 4; ++key) EXPECT_TRUE(track->GetKeyCode(key) == -1 || track->GetKeyCode(key) == -2);
  EXPECT_EQ(track->GetKeyCode(4), -2);
  EXPECT_EQ(track->GetKeyCode(5), -1);
  EXPECT_EQ(track->GetKeyCode(6), 5);
  // The sticks follow the engine's sequence: rand() % 2, 0 the left stick.
  VYN::srand(7);
  // The replay takes one number for each of the first four keys. This holds only as long as
  // AssignButtons draws for places alone and in key order; an extra draw would shift all that
  // follow.
  for (int32_t key = 0; key < 4; ++key) EXPECT_EQ(track->GetKeyCode(key), VYN::rand() % 2 == 0 ? -1 : -2);
  // Random mode: any stick and direction, for every key.
  VYN::srand(3);
  track->SetRandomMode(true);
  track->AssignButtons();
  VYN::srand(3);
  for (int32_t key = 0; key < 7; ++key) {
    // In random mode each key takes two draws, first the stick and then the direction. The stick
    // is stored in a variable of its own to keep that order.
    const int32_t slot = VYN::rand() % 2 == 0 ? -1 : -2;
    EXPECT_EQ(track->GetKeyCode(key), slot);
    // The remainder 0 to 3 is moved up by one, as directions run from 1 to 4 and 0 means none.
    EXPECT_EQ(track->GetKeyValue(key), VYN::rand() % 4 + 1);
  }
}

TEST_F(ChoiceTest, PromptsTakeTheArrowOfTheirDirectionAndTheBoxOfTheirStick) {
  CHOOSE_ACTION_TRACK* track = NewTrack({{-1, 2, 100, 750}, {-2, 4, 100, 750}});
  // Lays out the prompts of keys that already have their stick and direction, so AssignButtons is
  // not needed here.
  track->SetupDisplays();
  GAME_CONFIG* config = GAME_CONFIG::Instance();
  FADING_BUTTON_DISPLAY* first = FADING_BUTTON_DISPLAY::From(track->GetKeyDisplay(0));
  FADING_BUTTON_DISPLAY* second = FADING_BUTTON_DISPLAY::From(track->GetKeyDisplay(1));
  EXPECT_EQ(first->GetPicture(), config->GetDirectionArrow(2));
  EXPECT_EQ(second->GetPicture(), config->GetDirectionArrow(4));
  // The left box has its centre at 25 and is 10 wide, hence 20 to 30; the right one starts at 75 -
  // 5. With a centre of 80 and a height of 12 both run from 74 to 86.
  EXPECT_EQ(first->GetLeft(), 20.0f);
  EXPECT_EQ(first->GetRight(), 30.0f);
  EXPECT_EQ(second->GetLeft(), 70.0f);
  EXPECT_EQ(second->GetTop(), 74.0f);
  EXPECT_EQ(second->GetBottom(), 86.0f);
}

TEST_F(ChoiceTest, TheTrackShowsThePromptOfItsTimeAndHidesTheOthers) {
  // The first prompt covers 0 to 200 ms and the second 200 to 500.
  CHOOSE_ACTION_TRACK* track = NewTrack({{-1, 1, 200, 750}, {-2, 3, 300, 750}});
  const COM_INSTANCE first = track->GetKeyDisplay(0);
  const COM_INSTANCE second = track->GetKeyDisplay(1);
  auto shown = [](const COM_INSTANCE& display) { return FADING_BUTTON_DISPLAY::From(display)->IsShown(); };
  // Not active: nothing is shown.
  track->UpdateTrackDisplays(0.0f, 0.0f, nullptr, nullptr, nullptr);
  EXPECT_FALSE(shown(first));
  track->StartDisplays();
  EXPECT_TRUE(track->IsActive());
  // The first argument is the time since the start and the second the step since the last call, so
  // the two must agree: 100, then 250 after a step of 150, then 600 after 350.
  EXPECT_TRUE(track->UpdateTrackDisplays(100.0f, 100.0f, nullptr, nullptr, nullptr));
  EXPECT_TRUE(shown(first));
  EXPECT_FALSE(shown(second));
  // 250 lies in the second prompt. One call has to do both halves of the change, hiding the first
  // prompt and showing the second.
  track->UpdateTrackDisplays(250.0f, 150.0f, nullptr, nullptr, nullptr);
  EXPECT_FALSE(shown(first));
  EXPECT_TRUE(shown(second));
  EXPECT_EQ(track->GetShownDisplay(), second);
  // Past the end: the last one hidden, none shown.
  EXPECT_FALSE(track->UpdateTrackDisplays(600.0f, 350.0f, nullptr, nullptr, nullptr));
  EXPECT_FALSE(shown(second));
  EXPECT_TRUE(track->GetShownDisplay().IsNull());
  track->StopDisplays();
  EXPECT_FALSE(track->IsActive());
  // Stopping also sets the last display time back to 0, so the next start does not begin from the
  // old time.
  EXPECT_EQ(track->GetLastDisplayTime(), 0.0f);
  // Segments run to the key count.
  EXPECT_TRUE(track->AdvanceSegment());
  EXPECT_FALSE(track->AdvanceSegment());
}

TEST_F(ChoiceTest, TrackAndDataChunksReadTheirVersions) {
  struct CASE {
    int32_t version;
    std::vector<uint8_t> body;
    bool random;
    int32_t misses;
  };
  // Version 1 takes nothing from its bytes, so the 99 has no effect. Version 2 reads the random
  // flag, with two more ints behind it when the flag is set. Version 3 adds the allowed misses,
  // and version 4 has four floats after them. In the last row the second int is missing, and
  // random mode stays off although its flag was read.
  const CASE cases[] = {
      {1, BYTES().Int(99).Get(), false, 0},
      {2, BYTES().Byte(0).Get(), false, 0},
      {2, BYTES().Byte(1).Int(4001).Int(3).Get(), true, 0},
      {3, BYTES().Byte(0).Int(2).Get(), false, 2},
      {3, BYTES().Byte(1).Int(4001).Int(3).Int(1).Get(), true, 1},
      {4, BYTES().Byte(1).Int(0).Int(0).Int(3).Float(0).Float(0).Float(0).Float(0).Get(), true, 3},
      // Cut short: what came before it stays.
      {4, BYTES().Byte(1).Int(0).Get(), false, 0},
  };
  for (const CASE& c : cases) {
    CHOOSE_ACTION_TRACK* track = CHOOSE_ACTION_TRACK::From(ReadNew(
        CHOOSE_ACTION_TRACK::GetClassDescriptor(), OBJECT_DATA().Chunk("CAT_TRCK", c.version, c.body).Get()));
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->IsRandomMode(), c.random) << c.version;
    EXPECT_EQ(track->GetAllowedMisses(), c.misses) << c.version;
  }
  // The track's keys come with the base's chunk; their data with "CADTDT".
  const std::vector<uint8_t> display = EMBEDDED_DATA(FADING_BUTTON_DISPLAY::CLASS_ID)
                                           .Chunk("JDA_CHK", 1, BYTES().Int(0).Float(400.0f).Get())
                                           .Get();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The number of keys comes first, then for each key its code, its direction, the embedded prompt
  // and the embedded data. The third key has 0 in place of both objects, so it has neither a
  // prompt nor a window.
  const std::vector<uint8_t> keys = BYTES()
                                        .Int(3)
                                        .Int(0).Int(0).Raw(display)
                                        .Raw(EMBEDDED_DATA(CHOOSE_ACTION_DATA::CLASS_ID).Chunk("CADTDT", 1, BYTES().Float(500.0f).Get()).Get())
                                        .Int(1).Int(0).Raw(display)
                                        .Raw(EMBEDDED_DATA(CHOOSE_ACTION_DATA::CLASS_ID).Chunk("CADTDT", 1, BYTES().Float(nan).Get()).Get())
                                        .Int(2).Int(0).Int(0).Int(0)
                                        .Get();
  CHOOSE_ACTION_TRACK* track = CHOOSE_ACTION_TRACK::From(
      ReadNew(CHOOSE_ACTION_TRACK::GetClassDescriptor(),
              OBJECT_DATA().Chunk("JP_TRCK", 1, keys).Chunk("CAT_TRCK", 3, BYTES().Byte(0).Int(1).Get()).Get()));
  // The count must be right before the keys are looked at one by one, as the checks below index
  // into them.
  ASSERT_EQ(track->GetKeyCount(), 3);
  EXPECT_EQ(track->GetKeyDuration(0), 400.0f);
  EXPECT_EQ(track->GetChoiceWindow(0), 500);
  EXPECT_EQ(track->GetChoiceWindow(1), 750);  // not a number: refused, the default stays
  EXPECT_EQ(track->GetChoiceWindow(2), 0);    // no data
  // An index beyond the three keys gives 0, the same answer as a key without data.
  EXPECT_EQ(track->GetChoiceWindow(7), 0);
  EXPECT_EQ(track->GetAllowedMisses(), 1);
  // A window beyond the int range converts without overflow.
  CHOOSE_ACTION_DATA::From(*track->GetKeyData(0))->SetValue(3.0e10f);
  // 3.0e10 lies far above the largest int, 2147483647, so the window is held at that limit.
  EXPECT_EQ(track->GetChoiceWindow(0), std::numeric_limits<int32_t>::max());
}

// ================================================================ choose action

TEST_F(ChoiceTest, AnAnswerCountsFromAHundredMillisecondsToTheEndOfItsWindow) {
  struct CASE {
    float judgedAt;
    bool taken;
  };
  // Both ends are included: the prompt starts at 0, 100 and 750 are taken, and one millisecond
  // outside on either side is not.
  for (const CASE& c : {CASE{99.0f, false}, CASE{100.0f, true}, CASE{750.0f, true}, CASE{751.0f, false}}) {
    CHOOSE_ACTION* action = NewChoice({{-2, 1, 1000, 750}});
    Start(action);
    // The last step is shortened to land on the time exactly: 99 is reached as 50 + 49.
    RunTo(action, c.judgedAt);
    Flick(action, -2, 1);
    EXPECT_EQ(CHOOSE_ACTION::GetTakenAnswerCount(), c.taken ? 1 : 0) << c.judgedAt;
    // Outside the window the flick is not a wrong answer but no answer at all, so neither sound is
    // chosen.
    EXPECT_EQ(TakeAnswerSound(), c.taken ? m_success : COM_INSTANCE()) << c.judgedAt;
    action->Stop();
    ClearInputs();
  }
}

TEST_F(ChoiceTest, OverlappingWindowsTakeTheLaterAnswerOnlyOnceItIsShown) {
  // Key 0 from 0 to 200 (window to 750), key 1 from 200 (window 300 to 950).
  CHOOSE_ACTION* action = NewChoice({{-2, 1, 200, 750}, {-2, 2, 1000, 750}});
  Start(action);
  RunTo(action, 150.0f);
  // At 150 ms key 0 is the only one that can be answered, so the direction of key 1 counts as an
  // error for it and is not kept for later.
  Flick(action, -2, 2);  // key 1 is not shown yet: wrong for key 0
  EXPECT_EQ(CHOOSE_ACTION::GetTakenAnswerCount(), 0);
  EXPECT_EQ(TakeAnswerSound(), m_error);
  RunTo(action, 350.0f);
  // At 350 ms both windows are open, key 0 until 750 and key 1 since 300. The flick fits key 1,
  // and the later answer is taken.
  Flick(action, -2, 2);
  EXPECT_TRUE(CHOOSE_ACTION::IsAnswerTaken(1));
  // Taking key 1 moves the next answer past key 0 too, although that one was not given.
  EXPECT_EQ(action->GetNextAnswer(), 2);
  EXPECT_EQ(TakeAnswerSound(), m_success);
  // Key 0 can no longer be answered.
  Flick(action, -2, 1);
  EXPECT_FALSE(CHOOSE_ACTION::IsAnswerTaken(0));
  EXPECT_TRUE(TakeAnswerSound().IsNull());
  RunOut(action);
  // Key 0 is the single miss, and with no misses allowed one is enough to fail.
  EXPECT_EQ(action->CountMissedChoices(), 1);
  EXPECT_EQ(action->GetResult(), SINT::SEQUENCE_RESULT_FAILED);
}

TEST_F(ChoiceTest, AWrongDirectionPlaysTheErrorSoundAndLeavesTheWindowOpen) {
  CHOOSE_ACTION* action = NewChoice({{-2, 1, 1000, 750}});
  Start(action);
  RunTo(action, 200.0f);
  Flick(action, -2, 4);
  EXPECT_EQ(TakeAnswerSound(), m_error);
  // The direction is right but the stick is not. An answer needs both to match.
  Flick(action, -1, 1);  // the other stick is wrong too
  EXPECT_EQ(TakeAnswerSound(), m_error);
  RunTo(action, 300.0f);
  // Two errors have not used up the answer: the same key is still taken with the success sound.
  Flick(action, -2, 1);
  EXPECT_EQ(TakeAnswerSound(), m_success);
  EXPECT_EQ(CHOOSE_ACTION::GetTakenAnswerCount(), 1);
  // Without a success sound the error sound marks a right answer too.
  GAME_CONFIG::Instance()->SetSoundA(COM_INSTANCE());
  // A choice of its own after the change of sounds, on the other stick, so the answer is judged
  // with sound A missing.
  CHOOSE_ACTION* second = NewChoice({{-1, 3, 1000, 750}});
  Start(second);
  RunTo(second, 200.0f);
  Flick(second, -1, 3);
  EXPECT_TRUE(CHOOSE_ACTION::IsAnswerTaken(0));
  // The answer counts as taken all the same; the sound chosen does not decide the result.
  EXPECT_EQ(TakeAnswerSound(), m_error);
}

TEST_F(ChoiceTest, MissesBeyondTheAllowedOnesFailTheChoiceWithOrWithoutFeedback) {
  struct CASE {
    bool feedback;
    int32_t answered;  // keys answered, from the first
    int32_t result;
  };
  // The choice has three keys and allows one miss. One answer leaves two misses and fails, two
  // answers leave one and pass. The outcome has to be the same with the feedback on and off.
  const CASE cases[] = {
      {true, 1, SINT::SEQUENCE_RESULT_FAILED},     // two misses, one allowed
      {true, 2, SINT::SEQUENCE_RESULT_COMPLETED},  // one miss
      {false, 1, SINT::SEQUENCE_RESULT_FAILED},
      {false, 3, SINT::SEQUENCE_RESULT_COMPLETED},
  };
  for (const CASE& c : cases) {
    GAME_CONFIG::Instance()->SetInputFeedbackFlag(c.feedback);
    // The prompts start at 0, 400 and 800, so the answer windows are 100 to 300, 500 to 700 and
    // 900 to 1100, with gaps between them.
    CHOOSE_ACTION* action = NewChoice({{-2, 1, 400, 300}, {-2, 2, 400, 300}, {-2, 3, 400, 300}}, 1);
    Start(action);
    const int32_t directions[] = {1, 2, 3};
    for (int32_t key = 0; key < c.answered; ++key) {
      // The answers fall at 150, 550 and 950, each 150 ms after the start of its prompt and so
      // inside its window.
      RunTo(action, 400.0f * static_cast<float>(key) + 150.0f);
      Flick(action, -2, directions[key]);
    }
    // At 1000 ms the last window is still open until 1100. Even a choice that already has too many
    // misses must still be receiving.
    RunTo(action, 1000.0f);
    EXPECT_EQ(action->GetResult(), SINT::SEQUENCE_RESULT_RECEIVING) << c.feedback << c.answered;
    RunOut(action);
    EXPECT_FALSE(m_running || m_displays);
    EXPECT_EQ(action->CountMissedChoices(), 3 - c.answered);
    EXPECT_EQ(action->GetResult(), c.result) << c.feedback << c.answered;
    action->Stop();
    // Stop clears the result as well, so it has to be read before the action is stopped.
    EXPECT_EQ(action->GetResult(), SINT::SEQUENCE_RESULT_IDLE);
    ClearInputs();
  }
}

TEST_F(ChoiceTest, AStickHeldAtTheRimAnswersOnceUntilItReturnsToTheCentre) {
  // The same stick and direction answer both keys, so only the return to the centre can separate
  // them. Key 0 can be answered from 100 to 750 and key 1 from 300 to 800.
  CHOOSE_ACTION* action = NewChoice({{-1, 1, 200, 750}, {-1, 1, 600, 600}});
  Start(action);
  RunTo(action, 150.0f);
  Stick(-1, 1);
  Step(action, 0.0f);
  EXPECT_TRUE(CHOOSE_ACTION::IsAnswerTaken(0));
  RunTo(action, 400.0f);  // held: no events, not centred
  // At 400 ms key 1 is open and the direction is the right one. The new axis event is still
  // ignored, because the stick has not been at the centre since the first answer.
  Stick(-1, 1);           // moved at the rim again
  Step(action, 0.0f);
  EXPECT_FALSE(CHOOSE_ACTION::IsAnswerTaken(1));
  // The centre has to be seen in a step of its own before the rim counts again; the time stays at
  // 400 throughout.
  Stick(-1, 0);
  Step(action, 0.0f);
  Stick(-1, 1);
  Step(action, 0.0f);
  EXPECT_TRUE(CHOOSE_ACTION::IsAnswerTaken(1));
  EXPECT_EQ(CHOOSE_ACTION::GetTakenAnswerCount(), 2);
}

TEST_F(ChoiceTest, InMouseModeKeysAndLeftButtonDragsAnswer) {
  SINT::SetMouseInputMode(true);
  GAME_CONFIG* config = GAME_CONFIG::Instance();
  config->SetMouseSensitivity(50.0f, 50.0f);
  // The arguments are the stick, the direction and the key: key 30 stands for the left stick to
  // the left, and key 31 for the right stick down.
  config->SetStickKeyCode(-1, 4, 30);
  config->SetStickKeyCode(-2, 3, 31);
  // The prompts start at 0, 300 and 600, so the windows are 100 to 250, 400 to 550 and 700 to 850.
  // The test answers at 150, 450 and 750.
  CHOOSE_ACTION* action = NewChoice({{-1, 4, 300, 250}, {-2, 3, 300, 250}, {-2, 2, 300, 250}});
  Start(action);
  RunTo(action, 150.0f);
  // Both presses are judged in one update, in the order they came. The wrong one comes first, so
  // the success sound of the second is what remains.
  Keyboard()->OnPress(31);  // key 1 not shown: wrong
  Keyboard()->OnPress(30);
  // The snapshots of the step are refilled from the devices: answer with
  // the events above directly.
  action->Update(0.0f, Joypad(), Mouse(), Keyboard());
  EXPECT_TRUE(CHOOSE_ACTION::IsAnswerTaken(0));
  EXPECT_EQ(TakeAnswerSound(), m_success);
  // The update above did not go through Step, so the events are cleared by hand to keep them from
  // being judged a second time.
  Keyboard()->ClearEvents();
  RunTo(action, 450.0f);
  Keyboard()->OnRelease(31);  // releases do nothing
  Keyboard()->OnPress(31);
  action->Update(0.0f, Joypad(), Mouse(), Keyboard());
  Keyboard()->ClearEvents();
  EXPECT_TRUE(CHOOSE_ACTION::IsAnswerTaken(1));
  RunTo(action, 750.0f);
  // A drag to the right with the left button: the right stick.
  Pointer()->Queue(KCORE::OBJ_REL_X, 0, 300);  // before the press: nothing
  // Queue order matters: the 300 moved before this press must not count. If it did, the first step
  // would hold 600, past the rim, and the answer would be taken too early.
  Pointer()->Queue(KCORE::OBJ_BUTTON, 0, kChoiceButtonDown);
  Pointer()->Queue(KCORE::OBJ_REL_X, 0, 300);
  Step(action, 0.0f);
  EXPECT_FALSE(CHOOSE_ACTION::IsAnswerTaken(2));
  // The drag adds up over frames while the button stays down: 300 was short of the rim, 300 + 200
  // is past it.
  Pointer()->Queue(KCORE::OBJ_REL_X, 0, 200);  // 500 in all: past the rim
  Step(action, 0.0f);
  EXPECT_TRUE(CHOOSE_ACTION::IsAnswerTaken(2));
  EXPECT_EQ(CHOOSE_ACTION::GetTakenAnswerCount(), 3);
}

TEST_F(ChoiceTest, StartAssignsDownLeftRightUpToPlacesZeroToThree) {
  CHOOSE_ACTION* action = NewChoice({{0, 0, 300, 250}, {1, 0, 300, 250}, {2, 0, 300, 250}, {3, 0, 300, 250}});
  Start(action);
  CHOOSE_ACTION_TRACK* track = action->GetChoiceTrack();
  // Indexed by place, which equals the key index here because the answers are listed in the order
  // 0 to 3.
  const int32_t directions[] = {3, 4, 2, 1};
  for (int32_t key = 0; key < 4; ++key) {
    EXPECT_EQ(track->GetKeyValue(key), directions[key]);
    // The stick was drawn at random by Start, so it is read back from the track; before Start the
    // code would still be the place.
    const int32_t slot = track->GetKeyCode(key);
    ASSERT_TRUE(slot == -1 || slot == -2);
    // The answers fall at 150, 450, 750 and 1050, each 150 ms after its prompt starts and inside
    // the 100 to 250 ms allowed.
    RunTo(action, 300.0f * static_cast<float>(key) + 150.0f);
    Flick(action, slot, directions[key]);
  }
  EXPECT_EQ(CHOOSE_ACTION::GetTakenAnswerCount(), 4);
  // The stick boxes are shown while the choice runs and hidden at its end.
  BASIC_BUTTON_DISPLAY* left = BASIC_BUTTON_DISPLAY::From(CHOOSE_ACTION::GetStickBox(-1));
  ASSERT_NE(left, nullptr);
  EXPECT_TRUE(left->IsShown());
  // The box behind the arrows shows the base picture of the configuration, not one of the four
  // arrows.
  EXPECT_EQ(left->GetPicture(), GAME_CONFIG::Instance()->GetDirectionArrowBase());
  RunOut(action);
  EXPECT_EQ(action->GetResult(), SINT::SEQUENCE_RESULT_COMPLETED);
  // The boxes are hidden at the end because auto-hide is on, the setting TearDown puts back; the
  // next test shows them staying when it is off.
  EXPECT_FALSE(left->IsShown());
}

TEST_F(ChoiceTest, ScriptMethodsCountAnswersAndMissesAndGiveTheDuration) {
  CHOOSE_ACTION* action = NewChoice({{-2, 1, 300, 250}, {-2, 2, 500, 250}});
  Start(action);
  RunTo(action, 150.0f);
  Flick(action, -2, 1);
  // The second key could be answered from 400 to 550. At 900 its window has closed unanswered, and
  // it counts as the one miss.
  RunTo(action, 900.0f);
  COM_INSTANCE self(action);
  int32_t taken = 0, missed = 0;
  float duration = 0.0f;
  // These methods work on an object, so they are given a reference to the action and write their
  // result through the second pointer.
  action->GetDescriptor()->CallMethod(34, &self, &taken, nullptr);
  action->GetDescriptor()->CallMethod(35, &self, &missed, nullptr);
  action->GetDescriptor()->CallMethod(42, &self, &duration, nullptr);
  EXPECT_EQ(taken, 1);
  EXPECT_EQ(missed, 1);
  // The track's duration is the sum of its prompts, 300 + 500, and does not depend on the windows.
  EXPECT_EQ(duration, 800.0f);
  // Static 37 and 38: auto-hide off keeps the boxes at the end; 38 hides.
  uint32_t off = 0;
  // Static methods take no object; their arguments go in the last parameter, in contrast to the
  // calls above.
  action->GetDescriptor()->CallMethod(37, nullptr, nullptr, &off);
  EXPECT_FALSE(CHOOSE_ACTION::GetAutoHideStickBoxes());
  RunOut(action);
  BASIC_BUTTON_DISPLAY* right = BASIC_BUTTON_DISPLAY::From(CHOOSE_ACTION::GetStickBox(-2));
  // The end of the choice has left the box in place, so it takes the explicit call to method 38 to
  // remove it.
  EXPECT_TRUE(right->IsShown());
  action->GetDescriptor()->CallMethod(38, nullptr, nullptr, nullptr);
  EXPECT_FALSE(right->IsShown());
  // A second track: no single duration.
  COM_INSTANCE track;
  NewTrack({{-1, 1, 100, 250}}, &track);
  action->AddTrack(track);
  // With two tracks there is no one length to give, so -1 is returned and not a sum or the longer
  // of the two.
  EXPECT_EQ(action->GetChoiceTrackDuration(), -1.0f);
  // Only choice tracks are taken.
  COM_INSTANCE plain = New(SINT::JOYPAD_TRACK::GetClassDescriptor());
  // The plain track gets a key, so it is refused for its class and not for being empty.
  SINT::JOYPAD_TRACK::From(plain)->AddKey(-1, 1, COM_INSTANCE());
  EXPECT_EQ(action->AddTrack(plain), -1);
}

TEST_F(ChoiceTest, ClearingTheStateReleasesTheBoxesAndTheSound) {
  CHOOSE_ACTION* action = NewChoice({{-2, 1, 1000, 750}});
  Start(action);
  RunTo(action, 200.0f);
  Flick(action, -2, 1);
  // The test holds a reference of its own, so the box outlives the shared state and can still be
  // asked about its bitmap afterwards.
  COM_INSTANCE box = CHOOSE_ACTION::GetStickBox(-1);
  ASSERT_FALSE(box.IsNull());
  ASSERT_FALSE(CHOOSE_ACTION::GetAnswerSound().IsNull());
  const BASIC_BUTTON_DISPLAY* button = BASIC_BUTTON_DISPLAY::From(box);
  EXPECT_TRUE(Listed(button->GetBitmapReference()));
  SINT::ClearChooseActionState();
  EXPECT_TRUE(CHOOSE_ACTION::GetStickBox(-1).IsNull());
  EXPECT_TRUE(CHOOSE_ACTION::GetAnswerSound().IsNull());
  EXPECT_EQ(CHOOSE_ACTION::GetTakenAnswerCount(), 0);
  // Dropping the reference would not be enough, as the display list holds one too. Clearing has to
  // take the bitmap out of the list, or the box would go on being drawn.
  EXPECT_FALSE(Listed(button->GetBitmapReference()));
}

// ================================================================ images

TEST_F(ChoiceTest, StoredImagesOfButtonsTracksDataAndChoicesRoundTripThroughADatabank) {
  constexpr int32_t kBasicId = 81, kFadingId = 82, kAnimatedId = 83, kTrackId = 84, kDataId = 85, kChoiceId = 86;
  struct CASE {
    int32_t classId;
    int32_t objectId;
    uint32_t size;
  };
  const CASE cases[] = {
      {BASIC_BUTTON_DISPLAY::CLASS_ID, kBasicId, BASIC_BUTTON_DISPLAY::IMAGE_SIZE},
      {FADING_BUTTON_DISPLAY::CLASS_ID, kFadingId, FADING_BUTTON_DISPLAY::IMAGE_SIZE},
      {BASIC_ANIM_BUTTON_DISPLAY::CLASS_ID, kAnimatedId, BASIC_ANIM_BUTTON_DISPLAY::IMAGE_SIZE},
      {CHOOSE_ACTION_TRACK::CLASS_ID, kTrackId, CHOOSE_ACTION_TRACK::IMAGE_SIZE},
      {CHOOSE_ACTION_DATA::CLASS_ID, kDataId, CHOOSE_ACTION_DATA::IMAGE_SIZE},
      {CHOOSE_ACTION::CLASS_ID, kChoiceId, CHOOSE_ACTION::IMAGE_SIZE},
  };
  // The registered layout must have the size that the class declares; a mismatch stops the test
  // before an image is written.
  for (const CASE& c : cases) {
    const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, c.classId);
    ASSERT_NE(layout, nullptr) << c.classId;
    EXPECT_EQ(layout->GetImageSize(), c.size) << c.classId;
  }
  DATABANK_WRITER writer;
  {
    // The originals live on the stack in a scope that ends before the bank is loaded, so the
    // values checked later cannot come from them.
    BASIC_BUTTON_DISPLAY basic(BASIC_BUTTON_DISPLAY::GetClassDescriptor(), nullptr);
    basic.SetDuration(120.0f);
    // The references are let go before the image is written; the bank of this test contains no
    // bitmap that they could point to.
    basic.ReleaseReferences();
    ASSERT_GE(writer.AddObject(BASIC_BUTTON_DISPLAY::CLASS_ID, kBasicId, &basic), 0);
    FADING_BUTTON_DISPLAY fading(FADING_BUTTON_DISPLAY::GetClassDescriptor(), nullptr);
    fading.SetDuration(1000.0f);
    fading.Show();
    // 40 ms is half the default fade-in of 80, so the alpha stands at 127.5 when the image is
    // taken. Hide leaves that value in place and makes the button load as not shown.
    fading.Update(40.0f, 0, nullptr, nullptr, nullptr);
    fading.Hide();
    fading.ReleaseReferences();
    const int32_t object = writer.AddObject(FADING_BUTTON_DISPLAY::CLASS_ID, kFadingId, &fading);
    ASSERT_GE(object, 0);
    float alpha = 0.0f;
    // The image is plain bytes, so the float is copied out of it and not read through a cast
    // pointer, which alignment and aliasing rules would not allow.
    std::memcpy(&alpha, &writer.Image(object)[FADING_BUTTON_DISPLAY::ALPHA_OFFSET], 4);
    EXPECT_EQ(alpha, 127.5f);
    BASIC_ANIM_BUTTON_DISPLAY animated(BASIC_ANIM_BUTTON_DISPLAY::GetClassDescriptor(), nullptr);
    animated.SetDuration(400.0f);
    ASSERT_GE(writer.AddObject(BASIC_ANIM_BUTTON_DISPLAY::CLASS_ID, kAnimatedId, &animated), 0);
    CHOOSE_ACTION_TRACK track(CHOOSE_ACTION_TRACK::GetClassDescriptor(), nullptr);
    // Each value stored differs from what a new track holds, so a field that was not loaded would
    // be noticed.
    track.SetAllowedMisses(2);
    track.SetRandomMode(true);
    track.SetSegment(3);
    ASSERT_GE(writer.AddObject(CHOOSE_ACTION_TRACK::CLASS_ID, kTrackId, &track), 0);
    CHOOSE_ACTION_DATA data(CHOOSE_ACTION_DATA::GetClassDescriptor(), nullptr);
    data.SetValue(640.0f);
    ASSERT_GE(writer.AddObject(CHOOSE_ACTION_DATA::CLASS_ID, kDataId, &data), 0);
    CHOOSE_ACTION choice(CHOOSE_ACTION::GetClassDescriptor(), nullptr);
    choice.SetSequenceState(SINT::SEQUENCE_FAILING);
    ASSERT_GE(writer.AddObject(CHOOSE_ACTION::CLASS_ID, kChoiceId, &choice), 0);
  }
  // Gives the database an entry for each id before the bank is stored. The entries are just zero
  // bytes, so the values found later must come from the images.
  for (const CASE& c : cases) m_database->AddObject(c.classId, c.objectId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
  auto loaded = [&](int32_t classId, int32_t objectId) {
    // The order of the arguments is reversed here: the object id comes first, while AddObject
    // takes the class id first.
    COM_HANDLE* handle = FindHandle(objectId, classId);
    EXPECT_NE(handle, nullptr) << classId;
    // A missing handle yields null, which the dynamic_cast passes on, so the ASSERT after each
    // load catches both an absent object and one of the wrong class.
    return handle != nullptr ? handle->GetInstance() : nullptr;
  };
  auto* basic = dynamic_cast<BASIC_BUTTON_DISPLAY*>(loaded(BASIC_BUTTON_DISPLAY::CLASS_ID, kBasicId));
  ASSERT_NE(basic, nullptr);
  EXPECT_EQ(basic->GetDuration(), 120.0f);
  auto* fading = dynamic_cast<FADING_BUTTON_DISPLAY*>(loaded(FADING_BUTTON_DISPLAY::CLASS_ID, kFadingId));
  ASSERT_NE(fading, nullptr);
  EXPECT_EQ(fading->GetAlpha(), 127.5f);
  EXPECT_FALSE(fading->IsShown());
  auto* animated = dynamic_cast<BASIC_ANIM_BUTTON_DISPLAY*>(loaded(BASIC_ANIM_BUTTON_DISPLAY::CLASS_ID, kAnimatedId));
  ASSERT_NE(animated, nullptr);
  EXPECT_EQ(animated->GetDuration(), 400.0f);
  // The animated button was stored without frames and must come back with an empty list that can
  // be read.
  EXPECT_EQ(animated->GetFrameCount(), 0);
  auto* track = dynamic_cast<CHOOSE_ACTION_TRACK*>(loaded(CHOOSE_ACTION_TRACK::CLASS_ID, kTrackId));
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(track->GetAllowedMisses(), 2);
  EXPECT_TRUE(track->IsRandomMode());
  EXPECT_EQ(track->GetSegment(), 3);
  auto* data = dynamic_cast<CHOOSE_ACTION_DATA*>(loaded(CHOOSE_ACTION_DATA::CLASS_ID, kDataId));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->GetValue(), 640.0f);
  auto* choice = dynamic_cast<CHOOSE_ACTION*>(loaded(CHOOSE_ACTION::CLASS_ID, kChoiceId));
  ASSERT_NE(choice, nullptr);
  // The failing state is stored as it is and is not reset by loading, while the next answer stands
  // at 0 for a choice that was not started.
  EXPECT_EQ(choice->GetSequenceState(), SINT::SEQUENCE_FAILING);
  EXPECT_EQ(choice->GetNextAnswer(), 0);
}

}  // namespace CHOICE_TESTS
}  // namespace VYN::TEST
