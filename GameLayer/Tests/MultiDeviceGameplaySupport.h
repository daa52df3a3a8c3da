#pragma once
// The fixture of the multi-device gameplays' tests: the input service over
// a fake keyboard (device 0), pointer with three buttons (1) and pad (2),
// so that a gameplay made afterwards binds its mouse, keyboard and pad to
// them and the test queues exact events; the main clock on a fixed step of
// one frame (1/30 s) a frame; the script-entity and camera hooks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "3DEngine/Sources/Behavior/BehaviorManager.h"
#include "3DEngine/Sources/Collision/CollisionManager.h"
#include "GameLayer/Sources/Camera/CameraLinks.h"
#include "GameLayer/Sources/CameraSystem/CamSystemAbc.h"
#include "GameLayer/Sources/CameraSystem/CamSystemLinks.h"
#include "GameLayer/Sources/Display/Display.h"
#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/Gameplay/GameplayAbc.h"
#include "GameLayer/Sources/Input/InputManager.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "GameLayer/Sources/ScriptManager/GameLayerLists.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "GameLayer/Sources/UserAction/RunningUserActions.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ModuleAbc.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Input/InputDeviceAbc.h"
#include "KernelCore/Sources/Time/Time.h"
#include "KernelServ/Sources/Input/Input.h"
#include "TestKit/Sources/InputDeviceFakes.h"
#include "TestKit/Sources/SteppingTime.h"

namespace VYN::TEST {

class MULTI_DEVICE_TEST : public DATABANK_TEST {
 protected:
  // A pressed button or key as the input service reports it.
  static constexpr int32_t DOWN = 0x80;
  // A frame of the fixed-step clock, in seconds.
  static constexpr float FRAME_SECONDS = 1.0f / 30.0f;

  void SetUp() override {
    DATABANK_TEST::SetUp();
    static const bool initialised = [] {
      SINT::MODULE_SCRIPT_TYPES::Get();
      InitAllClassDescriptors();
      return true;
    }();
    (void)initialised;
    SINT::InstallScriptEntityHooks();
    SINT::InstallCameraHooks();
    SINT::SetCameraSystemsFrozen(0);
    m_time = STEPPING_TIME::Install(0.0f, 1000.0f);
    KCORE::TIME::Instance()->GetMainClock().SetFixedStep(true);
    KCORE::TIME::Instance()->Update();
    m_wasActive = RENDER_CONTEXT::GetApplicationActiveFlag();
    RENDER_CONTEXT::SetApplicationActiveFlag(true);
    RENDER_MANAGER::Create();
    SINT::INPUT_MANAGER::Instance();
    m_input = new INSTALLED_FAKE_INPUT(
        {FAKE_INPUT_DEVICE::Keyboard(256), FAKE_INPUT_DEVICE::Pointer(3), FAKE_INPUT_DEVICE::Pad(true, 12)});
    SINT::GAMEPLAY_ABC::ClearModeLatches();
    SINT::SetMouseSteering(false);
  }
  void TearDown() override {
    m_objects.clear();
    SINT::CAM_SYSTEM_ABC::ClearCameraSystemList();
    SINT::GAME_CONFIG::DeleteInstance();
    SINT::SetMouseSteering(false);
    delete m_input;
    SINT::INPUT_MANAGER::DeleteInstance();
    KSERV::INPUT::DeleteInstance();
    RENDER_MANAGER::Release();
    RENDER_CONTEXT::SetApplicationActiveFlag(m_wasActive);
    KCORE::TIME::Instance()->GetMainClock().SetFixedStep(false);
    SINT::UninstallScriptEntityHooks();
    SINT::CAMERA_ICONS::Install(nullptr);
    SINT::CAMERA_SYSTEMS::Install(nullptr);
    SINT::DISPLAY::DeleteInstance();
    if (M3D::COLLISION_MANAGER::GetInstancePointer() != nullptr) M3D::COLLISION_MANAGER::DestroyInstance();
    UnloadEverything();
    M3D::BEHAVIOR_MANAGER::DeleteInstance();
    DATABANK_TEST::TearDown();
  }

  // A new object of the class, held until the test ends.
  COM_INSTANCE New(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    COM_INSTANCE object;
    EXPECT_TRUE(object.CreateNewFromDescriptor(descriptor, VYN_STRING("")));
    return Hold(object);
  }
  COM_INSTANCE Hold(const COM_INSTANCE& object) {
    m_objects.push_back(object);
    return object;
  }

  FAKE_INPUT_DEVICE* Keys() const { return m_input->Device(0); }
  FAKE_INPUT_DEVICE* Pointer() const { return m_input->Device(1); }
  FAKE_INPUT_DEVICE* Joypad() const { return m_input->Device(2); }
  void MouseButton(int32_t button, bool down) { Pointer()->Queue(KCORE::OBJ_BUTTON, button, down ? DOWN : 0); }
  void MouseMove(int32_t dx, int32_t dy) {
    if (dx != 0) Pointer()->Queue(KCORE::OBJ_REL_X, 0, dx);
    if (dy != 0) Pointer()->Queue(KCORE::OBJ_REL_Y, 0, dy);
  }
  void Key(int32_t code, bool down) { Keys()->Queue(KCORE::OBJ_KEY, code, down ? DOWN : 0); }

  // One frame: the clock (one fixed step), the input service (the queued
  // events reach the devices' observers), the gameplays' walk, then the
  // end-of-walk clearing of the steering flag. Answers whether the steering
  // flag was up during the frame.
  bool Frame() {
    m_time->Advance(1000.0f / 30.0f);
    KCORE::TIME::Instance()->Update();
    m_input->Frame();
    const bool steering = SINT::IsMouseSteering();
    SINT::GAMEPLAY_ABC::UpdateGameplays();
    SINT::SetMouseSteering(false);
    return steering;
  }

  int32_t WarningsNaming(const std::string& text) const {
    int32_t n = 0;
    for (const std::string& line : m_failures.Texts())
      if (line.find(text) != std::string::npos) ++n;
    return n;
  }

  STEPPING_TIME* m_time = nullptr;
  INSTALLED_FAKE_INPUT* m_input = nullptr;
  bool m_wasActive = false;
  std::vector<COM_INSTANCE> m_objects;
};

}  // namespace VYN::TEST
