#pragma once
// What the camera-system tests share: the global matrix a camera placed at
// an eye and turned towards a point has, an element-by-element comparison of
// two global matrices, and a fixture over a databank with the game layer's
// classes initialised, the script entities' and cameras' hooks installed,
// the camera systems unfrozen and a fake clock whose frames the test steps
// (the frame walk runs after each).
#include <gtest/gtest.h>

#include <cmath>

#include "3DEngine/Sources/Behavior/BehaviorManager.h"
#include "GameLayer/Sources/Camera/CameraLinks.h"
#include "GameLayer/Sources/CameraSystem/CamSystemAbc.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "GameLayer/Sources/ScriptManager/GameLayerLists.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "GameLayer/Sources/Shell/ShellLinks.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "TestKit/Sources/FakeTime.h"

namespace VYN::TEST {

// The global matrix of a camera at eye turned towards point.
inline MATRIX CameraLookingFrom(const VECTOR& eye, const VECTOR& point) {
  MATRIX frame = MATRIX::IDENTITY;
  frame.SetTranslation(eye);
  frame.LookAt(point, false);
  return frame;
}

// Every element of the 3x3 part within rotation, every element of the
// translation within position.
inline void ExpectSameCameraFrame(const MATRIX& actual, const MATRIX& expected, float rotation, float position) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(actual.m[r][c], expected.m[r][c], rotation) << "row " << r << " column " << c;
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(actual.m[3][c], expected.m[3][c], position) << "translation " << c;
}

// dt_ms for the main clock's scaled frame delta s: s clamped to [0, 3],
// times 100/3 in single precision (99.999985 at 3).
inline float ClampedStepMs(float scaled) {
  return std::fmin(std::fmax(scaled, 0.0f), 3.0f) * 33.33332824707031f;
}

class CAM_SYSTEM_TEST : public DATABANK_TEST {
 public:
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
    m_time = FAKE_TIME::Install(m_now);
    m_time->UpdateAt(m_now);
  }
  void TearDown() override {
    SINT::SetCameraSystemsFrozen(0);
    SINT::CAM_SYSTEM_ABC::ClearCameraSystemList();
    SINT::UninstallScriptEntityHooks();
    SINT::CAMERA_ICONS::Install(nullptr);
    SINT::SHELL_CAMERA_LINK::Install(nullptr);
    UnloadEverything();
    M3D::BEHAVIOR_MANAGER::DeleteInstance();
    DATABANK_TEST::TearDown();
  }
  // One frame of the main clock lasting the given number of reference
  // frames (1 is 33.3 ms), then the frame walk; answers the clamped scaled
  // delta s of the frame.
  float StepFrame(float frames = 1.0f) {
    m_now += frames * 1000.0f / 30.0f;
    m_time->UpdateAt(m_now);
    SINT::CAM_SYSTEM_ABC::UpdateCameraSystems();
    return std::fmin(std::fmax(m_time->GetMainClock().GetDeltaFrames(), 0.0f), 3.0f);
  }

  FAKE_TIME* m_time = nullptr;
  float m_now = 1000.0f;
};

}  // namespace VYN::TEST
