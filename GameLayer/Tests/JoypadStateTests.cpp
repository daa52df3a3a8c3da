// The joypad snapshot: button and stick events of a frame recorded in
// arrival order with the stick values in percent, y upwards, whatever the
// pad-event switch says; its stick values kept across clears; the game
// core's input hook over the input manager and the pads.
#include <gtest/gtest.h>

#include <vector>

#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/Input/InputManager.h"
#include "GameLayer/Sources/Input/JoypadState.h"
#include "GameLayer/Sources/ScriptManager/GameLayerLists.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Input/InputDeviceAbc.h"
#include "KernelServ/Sources/Input/Input.h"
#include "TestKit/Sources/InputDeviceFakes.h"

namespace VYN::TEST {
namespace {

using SINT::INPUT_MANAGER;
using SINT::JOYPAD_EVENT;
using SINT::JOYPAD_STATE;
using SINT::PAD;

// Fixture that drives one fake pad through the input manager and watches what a JOYPAD_STATE
// object makes of its events. A test queues raw device values with Pad()->Queue and runs
// m_input->Frame(), and only then reads the snapshot through State(). The managers exist before
// the fake input and the snapshot are made, and they are deleted after both are gone.
class JoypadStateTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // SetUp creates the snapshot from its class descriptor, so the module types and descriptors
    // are set up here, once for the whole suite.
    SINT::MODULE_SCRIPT_TYPES::Get();
    InitAllClassDescriptors();
  }
  void SetUp() override {
    RENDER_MANAGER::Create();
    INPUT_MANAGER::Instance();
    m_input = new INSTALLED_FAKE_INPUT({FAKE_INPUT_DEVICE::Pad(true, 12)});
    m_state.CreateNewFromDescriptor(JOYPAD_STATE::GetClassDescriptor(), VYN_STRING(""));
  }
  void TearDown() override {
    m_state.Clear();
    // The switch is static and two tests end with it off, so without this reset the next test
    // would start with silenced pads.
    PAD::SetPadEventSwitch(true);
    delete m_input;
    SINT::GAME_CONFIG::DeleteInstance();
    INPUT_MANAGER::DeleteInstance();
    RENDER_MANAGER::Release();
  }
  JOYPAD_STATE* State() const { return JOYPAD_STATE::From(m_state); }
  FAKE_INPUT_DEVICE* Pad() const { return m_input->Device(0); }
  // Kind, button and the four values of event i.
  std::vector<float> Event(int32_t i) const {
    // Kind and button are cast to float so that one vector comparison covers a whole event: {4, 3,
    // 50, 0, 0, 0} is kind 4 on button 3 with the left stick at 50 percent in x.
    const JOYPAD_STATE* s = State();
    return {static_cast<float>(s->GetEventKind(i)), static_cast<float>(s->GetEventButton(i)), s->GetEventLeftX(i),
            s->GetEventLeftY(i), s->GetEventRightX(i), s->GetEventRightY(i)};
  }

  INSTALLED_FAKE_INPUT* m_input = nullptr;
  COM_INSTANCE m_state;
};

TEST_F(JoypadStateTest, APressAndReleaseInOneFrameAreTwoEventsWithTheSameSticks) {
  ASSERT_NE(State(), nullptr);
  ASSERT_TRUE(State()->IsBound());
  // The axis event goes first so that both button events after it must carry its position: raw 500
  // is 50 percent. A stick event has no button and reports -1.
  Pad()->Queue(KCORE::OBJ_AXIS_X, 0, 500);
  Pad()->Queue(KCORE::OBJ_BUTTON, 0, 0x80);
  Pad()->Queue(KCORE::OBJ_BUTTON, 0, 0);
  m_input->Frame();
  ASSERT_EQ(State()->GetEventCount(), 3);
  EXPECT_EQ(Event(0), (std::vector<float>{0, -1, 50, 0, 0, 0}));
  // Physical button 0 is button 3 after the default remap.
  EXPECT_EQ(Event(1), (std::vector<float>{4, 3, 50, 0, 0, 0}));
  EXPECT_EQ(Event(2), (std::vector<float>{5, 3, 50, 0, 0, 0}));
}

TEST_F(JoypadStateTest, SticksAreInPercentWithYUpwardsAndKeepTheirValuesAcrossClears) {
  // The kind doubles as an index: the check below looks up values[c.kind], so the stick kinds must
  // keep the order left x, left y, right x, right y.
  struct CASE {
    int32_t type;
    int32_t value;
    uint8_t kind;
    float percent;
  };
  // The percentage is the raw value divided by 10, with the sign turned for the y axes: -1000 on Y
  // gives 100, and 250 on RY gives -25. The order matters too, because the checks after the loop
  // rely on the last value sent to each axis.
  const CASE cases[] = {
      {KCORE::OBJ_AXIS_Y, -1000, JOYPAD_EVENT::LEFT_Y, 100.0f},  // fully up
      {KCORE::OBJ_AXIS_X, -1000, JOYPAD_EVENT::LEFT_X, -100.0f},
      {KCORE::OBJ_AXIS_X, 500, JOYPAD_EVENT::LEFT_X, 50.0f},
      {KCORE::OBJ_AXIS_X, -5, JOYPAD_EVENT::LEFT_X, -0.5f},
      {KCORE::OBJ_AXIS_RZ, 1000, JOYPAD_EVENT::RIGHT_X, 100.0f},
      {KCORE::OBJ_AXIS_RY, 250, JOYPAD_EVENT::RIGHT_Y, -25.0f},
  };
  for (const CASE& c : cases) {
    // Clearing in each round leaves the new event alone at index 0.
    State()->ClearEvents();
    Pad()->Queue(c.type, 0, c.value);
    m_input->Frame();
    ASSERT_EQ(State()->GetEventCount(), 1) << c.type << " " << c.value;
    EXPECT_EQ(State()->GetEventKind(0), c.kind);
    EXPECT_EQ(State()->GetEventButton(0), -1);
    const float values[] = {State()->GetLeftX(), State()->GetLeftY(), State()->GetRightX(), State()->GetRightY()};
    EXPECT_FLOAT_EQ(values[c.kind], c.percent) << c.type << " " << c.value;
  }
  // The last position stays.
  State()->ClearEvents();
  // Left y was set only by the first case and has outlived the clears of the five later rounds.
  // Left x shows its third case, raw -5, and not the earlier -100 or 50.
  EXPECT_FLOAT_EQ(State()->GetLeftY(), 100.0f);
  EXPECT_FLOAT_EQ(State()->GetLeftX(), -0.5f);
  EXPECT_FLOAT_EQ(State()->GetRightY(), -25.0f);
  // Rx is the pad's: nothing recorded.
  Pad()->Queue(KCORE::OBJ_AXIS_RX, 0, 700);
  m_input->Frame();
  EXPECT_EQ(State()->GetEventCount(), 0);
}

TEST_F(JoypadStateTest, TheSwitchOffSilencesPadsButTheSnapshotStillRecords) {
  PAD::SetPadEventSwitch(false);
  // Button 8 keeps its number in the event, unlike physical button 0, which the first test sees as
  // 3.
  Pad()->Queue(KCORE::OBJ_BUTTON, 8, 0x80);
  Pad()->Queue(KCORE::OBJ_AXIS_Y, 0, 300);
  m_input->Frame();
  ASSERT_EQ(State()->GetEventCount(), 2);
  EXPECT_EQ(Event(0), (std::vector<float>{4, 8, 0, 0, 0, 0}));
  EXPECT_EQ(Event(1), (std::vector<float>{1, -1, 0, -30, 0, 0}));
}

TEST_F(JoypadStateTest, SwitchingPadEventsOffReleasesButtonsTheSnapshotDoesNotRecord) {
  // Two buttons are left pressed so that turning the switch off has something to release.
  Pad()->Queue(KCORE::OBJ_BUTTON, 8, 0x80);
  Pad()->Queue(KCORE::OBJ_BUTTON, 2, 0x80);
  m_input->Frame();
  ASSERT_EQ(State()->GetEventCount(), 2);
  State()->ClearEvents();
  // The switch posts a release per button to scripts (method 52 false);
  // those are no input of the frame.
  PAD::SetPadEventSwitch(false);
  EXPECT_EQ(State()->GetEventCount(), 0);
  // A frame with nothing queued shows that the releases are not merely delayed until the next
  // update.
  m_input->Frame();
  EXPECT_EQ(State()->GetEventCount(), 0);
}

TEST_F(JoypadStateTest, TheGameCoresInputHookMakesTheManagerAndReachesThePads) {
  SINT::InstallScriptInputHooks();
  SINT::GAME_INPUT* input = SINT::GAME_INPUT::Get();
  ASSERT_NE(input, nullptr);
  // SetUp has already made a manager. It has to go first, or the check after CreateInputManager
  // would pass without that call doing anything.
  INPUT_MANAGER::DeleteInstance();
  input->CreateInputManager();
  EXPECT_NE(INPUT_MANAGER::GetInstancePointer(), nullptr);
  // The shared flag and the pads' event switch are checked as one state: what is set through the
  // hook must show up in PAD as well.
  input->SetPadSharedFlag(false);
  EXPECT_FALSE(PAD::GetPadEventSwitch());
  EXPECT_FALSE(input->GetPadSharedFlag());
  input->SetPadSharedFlag(true);
  EXPECT_TRUE(input->GetPadSharedFlag());
  // Reopening rebinds every live pad, the snapshot included.
  input->ReopenJoypads();
  EXPECT_TRUE(State()->IsBound());
  // TearDown calls DeleteInstance once more after this, so that call has to cope with a manager
  // that is already gone.
  input->DeleteInputManager();
  EXPECT_EQ(INPUT_MANAGER::GetInstancePointer(), nullptr);
}

}  // namespace
}  // namespace VYN::TEST
