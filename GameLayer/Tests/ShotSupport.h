/*
 * Gives shot tests their keys, cameras and shots, and surrounds each test with matching set-up and
 * clean-up. The New helpers put each object they create in m_objects, and TearDown empties that
 * list before the script entity hooks go and the databank is unloaded. A derived fixture calls
 * SetUp here before its own work, and drops its own references before calling TearDown.
 */
#pragma once
// What the shot tests share: a fixture over a databank with the game
// layer's classes initialised, the script entities' hooks, a following list
// and a running-shot list installed, and helpers that make keys, cameras
// and shots.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "3DEngine/Sources/Behavior/BehaviorManager.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/Shot/CsShot.h"
#include "GameLayer/Sources/Shot/Shot.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "TestKit/Sources/CameraFakes.h"
#include "TestKit/Sources/ShotFakes.h"

namespace VYN::TEST {

// The quaternion takes half the angle, in radians: 20 degrees gives h = 0.1745, so about (0.985,
// 0, 0.174, 0).
inline QUATERNION ShotAboutY(float degrees) {
  const float h = degrees * 0.5f * 0.017453292f;
  return QUATERNION(std::cos(h), 0.0f, std::sin(h), 0.0f);
}

inline SINT::SHOT_KEY ShotKeyAt(float x, float y, float z, const QUATERNION& rotation = QUATERNION(),
                                float fov = 1.0f) {
  SINT::SHOT_KEY key;
  key.position = VECTOR(x, y, z);
  key.rotation = rotation;
  key.fov = fov;
  key.nearDistance = 2.0f;
  key.farDistance = 2000.0f;
  return key;
}

// A quaternion and its negative are the same rotation, hence the absolute value of the dot
// product. Both must be of unit length. The default tolerance lets through rotations up to about
// 1.6 degrees apart.
inline bool SameShotRotation(const QUATERNION& a, const QUATERNION& b, float tolerance = 1e-4f) {
  return std::fabs(std::fabs(a.Dot(b)) - 1.0f) < tolerance;
}

class SHOT_TEST : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    // A function static, so the descriptors are initialised by the first test only and serve the
    // later ones in the process.
    static const bool initialised = [] {
      SINT::MODULE_SCRIPT_TYPES::Get();
      InitAllClassDescriptors();
      return true;
    }();
    (void)initialised;
    SINT::InstallScriptEntityHooks();
  }
  void TearDown() override {
    m_shots.list.entries.clear();
    m_objects.clear();
    m_cameras.following.cameras.clear();
    SINT::UninstallScriptEntityHooks();
    UnloadEverything();
    M3D::BEHAVIOR_MANAGER::DeleteInstance();
    DATABANK_TEST::TearDown();
  }

  SINT::SCRIPT_CAMERA* NewCamera(COM_INSTANCE* reference = nullptr) {
    COM_INSTANCE camera = SINT::SCRIPT_CAMERA::Create();
    EXPECT_FALSE(camera.IsNull());
    // This entry lasts until TearDown, so a test may keep just the returned pointer.
    m_objects.push_back(camera);
    if (reference != nullptr) *reference = camera;
    return SINT::SCRIPT_CAMERA::From(camera);
  }
  SINT::SHOT* NewShot(COM_INSTANCE* reference = nullptr) {
    COM_INSTANCE shot = SINT::SHOT::Create();
    EXPECT_FALSE(shot.IsNull());
    m_objects.push_back(shot);
    if (reference != nullptr) *reference = shot;
    return SINT::SHOT::From(shot);
  }
  SINT::CSSHOT* NewCsShot(COM_INSTANCE* reference = nullptr) {
    COM_INSTANCE shot = SINT::CSSHOT::Create();
    EXPECT_FALSE(shot.IsNull());
    m_objects.push_back(shot);
    if (reference != nullptr) *reference = shot;
    return SINT::CSSHOT::From(shot);
  }
  // Counts matching lines, not occurrences: a line holding the text twice adds one.
  int32_t WarningsNaming(const std::string& text) const {
    int32_t n = 0;
    for (const std::string& line : m_failures.Texts()) n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
  }

  INSTALLED_CAMERA_FAKES m_cameras;
  INSTALLED_RUNNING_SHOTS m_shots;
  std::vector<COM_INSTANCE> m_objects;
};

}  // namespace VYN::TEST
