// The multi-device gameplay base through a gameplay class of the tests'
// own (MD_GAMEPLAY, 7150) on the fake input service: the mouse's pending
// values (accumulated while the left or middle button is held, replaced
// while only the right one is, saturating at 1000 and reset by any button),
// the orbit handed to a camera icon frame after frame, a plane system's turn
// rates from the right button for one frame at a time, the release of the
// right button by camera-system kind and chord, and the keyboard and pad
// routes. Test-only classes: MD_GAMEPLAY (7150), a camera system of a
// chosen kind (7151).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GameLayer/Sources/Camera/CameraIcon.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/CameraSystem/PlaneSystem.h"
#include "GameLayer/Sources/Gameplay/MultiDeviceGameplayAbc.h"
#include "GameLayer/Sources/Input/Mouse.h"
#include "GameLayer/Tests/MultiDeviceGameplaySupport.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"

namespace VYN::TEST {
namespace {

using SINT::CAM_SYSTEM_ABC;
using SINT::GAMEPLAY_ABC;
using SINT::MULTI_DEVICE_GAMEPLAY_ABC;

class MD_GAMEPLAY : public MULTI_DEVICE_GAMEPLAY_ABC {
 public:
  static constexpr int32_t CLASS_ID = 7150;

  MD_GAMEPLAY(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : MULTI_DEVICE_GAMEPLAY_ABC(descriptor, handle) {}

  void Update() override {}
  void OnInputEvent(int32_t, int32_t, int32_t) override {}
  void OnKeyEvent(int32_t key, int32_t value) override {
    events.push_back("key " + std::to_string(key) + " " + std::to_string(value));
  }
  void OnPadEvent(int32_t kind, int32_t sub, int32_t value) override {
    events.push_back("pad " + std::to_string(kind) + " " + std::to_string(sub) + " " + std::to_string(value));
  }

  std::vector<std::string> events;
};

class MD_CAM_SYSTEM : public CAM_SYSTEM_ABC {
 public:
  static constexpr int32_t CLASS_ID = 7151;

  MD_CAM_SYSTEM(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : CAM_SYSTEM_ABC(descriptor, handle) {}

  int32_t GetSystemKind() override { return kind; }
  void ComputeCamera() override {}
  void FrameUpdate() override {}
  void ShowDebug(const COM_INSTANCE&) override {}
  void HideDebug(const COM_INSTANCE&) override {}
  void TurnModeForward() override {
    ++forwardTurns;
    CAM_SYSTEM_ABC::TurnModeForward();
  }

  int32_t kind = KIND_ZONE;
  int32_t forwardTurns = 0;
};

void InitMdGameplayClass(KCOM::CLASS_DESCRIPTOR* descriptor);
void InitMdCamSystemClass(KCOM::CLASS_DESCRIPTOR* descriptor);
KCOM::COMMUNICATOR_DESCRIPTOR s_mdGameplayDescriptor(VYN_STRING(""), MD_GAMEPLAY::CLASS_ID, nullptr,
                                                     static_cast<int32_t>(sizeof(MD_GAMEPLAY)), &InitMdGameplayClass,
                                                     VYN_STRING(""), MULTI_DEVICE_GAMEPLAY_ABC::GetClassDescriptor());
KCOM::COMMUNICATOR_DESCRIPTOR s_mdCamSystemDescriptor(VYN_STRING(""), MD_CAM_SYSTEM::CLASS_ID, nullptr,
                                                      static_cast<int32_t>(sizeof(MD_CAM_SYSTEM)),
                                                      &InitMdCamSystemClass, VYN_STRING(""),
                                                      CAM_SYSTEM_ABC::GetClassDescriptor());
void InitMdGameplayClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<MD_GAMEPLAY, &s_mdGameplayDescriptor>(descriptor);
}
void InitMdCamSystemClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<MD_CAM_SYSTEM, &s_mdCamSystemDescriptor>(descriptor);
}

class MultiDeviceGameplayTest : public MULTI_DEVICE_TEST {
 protected:
  // The gameplay driving a script camera, switched on, with the camera
  // system given (its camera set first, so that the switch turns the
  // icon's free look on).
  MD_GAMEPLAY* NewGameplay(const COM_INSTANCE& system = COM_INSTANCE()) {
    m_gameplay = New(&s_mdGameplayDescriptor);
    auto* g = dynamic_cast<MD_GAMEPLAY*>(GAMEPLAY_ABC::From(m_gameplay));
    if (g == nullptr) return nullptr;
    if (!system.IsNull()) g->SetCameraSystem(system);
    g->SetEntity(Hold(SINT::SCRIPT_CAMERA::Create()));
    g->SetActive(true);
    return g;
  }
  // A camera system of the kind (a real plane system for kind 1) whose
  // camera is a camera icon.
  COM_INSTANCE NewSystem(int32_t kind) {
    const COM_INSTANCE system =
        kind == CAM_SYSTEM_ABC::KIND_PLANE ? New(SINT::PLANE_SYSTEM::GetClassDescriptor()) : New(&s_mdCamSystemDescriptor);
    if (auto* s = dynamic_cast<MD_CAM_SYSTEM*>(CAM_SYSTEM_ABC::From(system))) s->kind = kind;
    m_icon = Hold(SINT::SCRIPT_CAMERA_ICO::Create());
    CAM_SYSTEM_ABC::From(system)->SetCamera(m_icon);
    return system;
  }
  SINT::SCRIPT_CAMERA_ICO* Icon() const { return SINT::SCRIPT_CAMERA_ICO::From(m_icon); }

  COM_INSTANCE m_gameplay;
  COM_INSTANCE m_icon;
};

// ---------------------------------------------------------------- the pending values

TEST_F(MultiDeviceGameplayTest, PendingValuesAccumulateReplaceSaturateAndResetOnEveryButton) {
  MD_GAMEPLAY* g = NewGameplay();
  ASSERT_NE(g, nullptr);
  ASSERT_NE(g->GetMouse(), nullptr);
  // Without a camera system nothing else touches them: each row is the
  // input of one frame and the values after it (sensitivity 3).
  const struct {
    const char* what;
    int32_t button;  // -1: none
    bool down;
    int32_t dx, dy;
    int32_t x, y;
  } rows[] = {
      {"no button: dropped", -1, false, 10, 10, 0, 0},
      {"left pressed", 0, true, 0, 0, 0, 0},
      {"x3, truncated", -1, false, 7, -2, 21, -6},
      {"accumulates", -1, false, 7, -2, 42, -12},
      {"saturates", -1, false, 500, -500, 1000, -1000},
      {"stays", -1, false, 0, 0, 1000, -1000},
      {"held past the limit", -1, false, 1, -1, 1000, -1000},
      {"right pressed resets", 1, true, 0, 0, 0, 0},
      {"left with right accumulates", -1, false, 3, 0, 9, 0},
      {"and again", -1, false, 3, 0, 18, 0},
      {"left released resets", 0, false, 0, 0, 0, 0},
      {"right alone replaces", -1, false, 30, -5, 90, -15},
      {"and replaces again", -1, false, 4, 0, 12, -15},
      {"right alone saturates", -1, false, 400, 0, 1000, -15},
      {"right released resets", 1, false, 0, 0, 0, 0},
      {"middle pressed", 2, true, 5, 5, 15, 15},
      {"middle accumulates", -1, false, 5, 5, 30, 30},
      {"middle released resets", 2, false, 0, 0, 0, 0},
      {"button 3 changes nothing", -1, false, 0, 0, 0, 0},
  };
  for (const auto& row : rows) {
    if (row.button >= 0) MouseButton(row.button, row.down);
    MouseMove(row.dx, row.dy);
    Frame();
    EXPECT_EQ(g->GetPendingX(), row.x) << row.what;
    EXPECT_EQ(g->GetPendingY(), row.y) << row.what;
  }
  // Another button leaves them as they are.
  MouseButton(2, true);
  MouseMove(4, 0);
  Frame();
  ASSERT_EQ(g->GetPendingX(), 12);
  Pointer()->Queue(KCORE::OBJ_BUTTON, 3, DOWN);
  Frame();
  EXPECT_EQ(g->GetPendingX(), 12);
}

// ---------------------------------------------------------------- the orbit

TEST_F(MultiDeviceGameplayTest, TheOrbitSaturatesAt1000StaysFromFrameToFrameAndAnyButtonResetsIt) {
  const COM_INSTANCE system = NewSystem(CAM_SYSTEM_ABC::KIND_ZONE);
  MD_GAMEPLAY* g = NewGameplay(system);
  ASSERT_NE(g, nullptr);
  ASSERT_TRUE(g->IsFreeLookEnabled());
  ASSERT_NE(Icon(), nullptr);
  // The orbit factor 0.01 is a dead zone of 10; the invert-look flag turns
  // the vertical value round.
  const struct {
    const char* what;
    int32_t button;
    bool down;
    int32_t dx, dy;
    bool invert;
    int32_t stickX, stickY;
  } rows[] = {
      {"left pressed", 0, true, 0, 0, false, 0, 0},
      {"inside the dead zone", -1, false, 3, 1, false, 0, 0},
      {"beyond it", -1, false, 10, 10, false, 29, 23},
      {"saturated", -1, false, 900, -900, false, 990, -990},
      {"kept without movement", -1, false, 0, 0, false, 990, -990},
      {"inverted look", -1, false, 0, 0, true, 990, 990},
      // The base's own free look (no yaw or distance input) has the last
      // word once the left button no longer orbits alone.
      {"right pressed: no orbit", 1, true, 0, 0, false, 0, 0},
  };
  for (const auto& row : rows) {
    if (row.invert) SINT::GAME_CONFIG::Instance()->SetFlagK(true);
    if (row.button >= 0) MouseButton(row.button, row.down);
    MouseMove(row.dx, row.dy);
    Frame();
    EXPECT_EQ(Icon()->GetStickX(), row.stickX) << row.what;
    EXPECT_EQ(Icon()->GetStickY(), row.stickY) << row.what;
  }
  // Both held and no middle: the frame ends with the pending values at 0.
  MouseMove(50, 50);
  Frame();
  EXPECT_EQ(g->GetPendingX(), 0);
  EXPECT_EQ(g->GetPendingY(), 0);
  // The middle button orbits whatever the others.
  MouseButton(2, true);
  MouseMove(-400, 0);
  Frame();
  Frame();
  EXPECT_EQ(g->GetPendingX(), -1000);
  EXPECT_EQ(Icon()->GetStickX(), -990);
  MouseButton(0, false);
  Frame();
  EXPECT_EQ(g->GetPendingX(), 0);
  EXPECT_EQ(Icon()->GetStickX(), 0);
}

// ---------------------------------------------------------------- the right button

TEST_F(MultiDeviceGameplayTest, TheRightButtonTurnsAPlaneSystemOneFrameAtATimeAtTheMouseFactor) {
  const COM_INSTANCE system = NewSystem(CAM_SYSTEM_ABC::KIND_PLANE);
  MD_GAMEPLAY* g = NewGameplay(system);
  ASSERT_NE(g, nullptr);
  auto* plane = dynamic_cast<SINT::PLANE_SYSTEM*>(CAM_SYSTEM_ABC::From(system));
  ASSERT_NE(plane, nullptr);
  ASSERT_TRUE(g->IsCameraInputEnabled());
  MouseButton(1, true);
  Frame();
  // Pending X = dx x 3; a positive one is the first rate, a negative one
  // the second, each factor x |X| x 0.0625.
  const struct {
    const char* what;
    int32_t dx;
    float factor;
    bool cameraInput;
    float first, second;
  } rows[] = {
      {"right", 40, 1.0f, true, 7.5f, 0.0f},
      {"no movement: no turn", 0, 1.0f, true, 0.0f, 0.0f},
      {"left", -40, 1.0f, true, 0.0f, 7.5f},
      {"the configuration's factor", 40, 2.0f, true, 15.0f, 0.0f},
      {"saturated", 500, 1.0f, true, 62.5f, 0.0f},
      {"camera input off", 40, 1.0f, false, 0.0f, 0.0f},
  };
  for (const auto& row : rows) {
    SINT::GAME_CONFIG::Instance()->SetMouseFactor(MULTI_DEVICE_GAMEPLAY_ABC::MOUSE_TURN_FACTOR, row.factor);
    g->SetCameraInputEnabled(row.cameraInput);
    plane->SetLookOffsets(-1.0f, -1.0f);
    MouseMove(row.dx, 0);
    Frame();
    EXPECT_FLOAT_EQ(plane->GetHorizontalLookOffset(), row.first) << row.what;
    EXPECT_FLOAT_EQ(plane->GetVerticalLookOffset(), row.second) << row.what;
    EXPECT_EQ(g->GetPendingX(), 0) << row.what;
  }
  g->SetCameraInputEnabled(true);
  // With the left held too, the rates are left alone.
  MouseButton(0, true);
  Frame();
  plane->SetLookOffsets(3.0f, 4.0f);
  MouseMove(40, 0);
  Frame();
  EXPECT_EQ(plane->GetHorizontalLookOffset(), 3.0f);
  EXPECT_EQ(plane->GetVerticalLookOffset(), 4.0f);
  // Releasing the right button stops the plane's turn even with the chord.
  g->SetButtonChord(true);
  MouseButton(1, false);
  MouseButton(0, false);
  Frame();
  EXPECT_EQ(plane->GetHorizontalLookOffset(), 0.0f);
  EXPECT_EQ(plane->GetVerticalLookOffset(), 0.0f);
  EXPECT_FALSE(g->IsButtonChord());
}

TEST_F(MultiDeviceGameplayTest, ReleasingTheRightButtonTurnsOtherSystemsModeUnlessChordedOrInactive) {
  const COM_INSTANCE system = NewSystem(CAM_SYSTEM_ABC::KIND_ZONE);
  MD_GAMEPLAY* g = NewGameplay(system);
  ASSERT_NE(g, nullptr);
  auto* s = dynamic_cast<MD_CAM_SYSTEM*>(CAM_SYSTEM_ABC::From(system));
  const struct {
    const char* what;
    bool chord;
    bool active;
    int32_t turns;
  } rows[] = {
      {"plain release", false, true, 1},
      {"chorded", true, true, 0},
      {"inactive system", false, false, 0},
  };
  for (const auto& row : rows) {
    s->forwardTurns = 0;
    if (row.active)
      s->Activate();
    else
      s->Deactivate();
    MouseButton(1, true);
    Frame();
    g->SetButtonChord(row.chord);
    MouseButton(1, false);
    Frame();
    EXPECT_EQ(s->forwardTurns, row.turns) << row.what;
    EXPECT_FALSE(g->IsButtonChord()) << row.what;
    EXPECT_FALSE(g->IsRightButtonHeld()) << row.what;
  }
  // A release without the press turns nothing.
  s->Activate();
  s->forwardTurns = 0;
  g->EnableDevice(MULTI_DEVICE_GAMEPLAY_ABC::BUTTON_RIGHT, 0);
  EXPECT_EQ(s->forwardTurns, 0);
}

// ---------------------------------------------------------------- keyboard and pad

TEST_F(MultiDeviceGameplayTest, KeysAndPadEventsReachTheGameplayOnlyWhileInputIsEnabled) {
  MD_GAMEPLAY* g = NewGameplay();
  ASSERT_NE(g, nullptr);
  ASSERT_NE(g->GetKeyboard(), nullptr);
  ASSERT_NE(g->GetPadDevice(), nullptr);
  Key(200, true);
  Joypad()->Queue(KCORE::OBJ_AXIS_Y, 0, 250);
  Frame();
  EXPECT_EQ(g->events, (std::vector<std::string>{"key 200 128", "pad 4 0 250"}));
  g->events.clear();
  g->SetInputEnabled(false);
  Key(200, false);
  Joypad()->Queue(KCORE::OBJ_AXIS_Y, 0, 0);
  MouseButton(0, true);
  MouseMove(10, 0);
  Frame();
  EXPECT_TRUE(g->events.empty());
  EXPECT_FALSE(g->IsLeftButtonHeld());
  EXPECT_EQ(g->GetPendingX(), 0);
}

}  // namespace
}  // namespace VYN::TEST
