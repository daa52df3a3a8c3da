#pragma once
// What the shell (SHELL, class 4038) drives of the classes above it in the
// game layer, one interface per unit: the cameras and camera systems with their banks
// (SHELL_CAMERA_LINK), the gameplays (SHELL_GAMEPLAY_LINK) and the script
// viewports (SHELL_VIEWPORT_LINK). Operations keep the names of the classes
// that implement them (SCRIPT_CAMERA, SCRIPT_CAMERA_ICO, CAM_SYSTEM_ABC,
// GAMEPLAY_ABC, SCRIPT_VIEWPORT, SCRIPT_VIEWPORT_LIST) and take the
// object by reference. Each unit installs its link at start-up; until then
// the defaults make a new run-time object of the class asked for when that
// class is registered (else an empty reference), answer neutral values (no
// camera, no controlled entity, a bank of no kind) and do nothing.
// Install(null) restores the default. Not owned. Main thread only.

#include <cstdint>

namespace VYN {
class COM_INSTANCE;
namespace SINT {

// Installed at start-up by the camera systems (CameraSystem/CamSystemLinks.h,
// InstallCameraSystemHooks), which derive from the script cameras' and the
// camera banks' links.
class SHELL_CAMERA_LINK {
 public:
  static constexpr int32_t CAMERA_ICON_CLASS_ID = 4083;
  static constexpr int32_t ZONE_SYSTEM_CLASS_ID = 4076;
  static constexpr int32_t PLANE_SYSTEM_CLASS_ID = 4082;
  static constexpr int32_t SHOT_SYSTEM_CLASS_ID = 4103;
  static constexpr int32_t FREE_CAM_SYSTEM_CLASS_ID = 4129;
  // What a camera bank answers as its kind.
  static constexpr int32_t BANK_NONE = -1;
  static constexpr int32_t BANK_ZONE = 0;
  static constexpr int32_t BANK_PLANE = 1;
  static constexpr int32_t BANK_SHOT = 2;

  virtual ~SHELL_CAMERA_LINK() = default;

  // A new SCRIPT_CAMERA_ICO.
  virtual COM_INSTANCE CreateCameraIcon();
  // A new camera system of the class (ZONE_SYSTEM, PLANE_SYSTEM, SHOT_SYSTEM
  // or FREE_CAM_SYSTEM).
  virtual COM_INSTANCE CreateCameraSystem(int32_t classId);
  // ---- SCRIPT_CAMERA ----
  virtual void AttachFreeCamBehaviour(const COM_INSTANCE& camera) {}
  // ---- CAM_SYSTEM_ABC ----
  virtual bool HasCamera(const COM_INSTANCE& system) { return false; }
  virtual COM_INSTANCE GetCameraHandle(const COM_INSTANCE& system);
  virtual void SetCamera(const COM_INSTANCE& system, const COM_INSTANCE& camera) {}
  virtual void SetBank(const COM_INSTANCE& system, const COM_INSTANCE& bank) {}
  // ---- the camera banks ----
  virtual int32_t GetBankKind(const COM_INSTANCE& bank) { return BANK_NONE; }

  static SHELL_CAMERA_LINK& Get();
  static void Install(SHELL_CAMERA_LINK* link);
};

// Installed at start-up by the gameplays' base (GAMEPLAY_SHELL_LINK,
// Gameplay/GameplayLinks.h, fills the GAMEPLAY_ABC part); CreatePadGameplay
// is the default's, which makes the pad-based gameplay registered under
// class id 4114 (Gameplay/PadBasedGameplay.h).
class SHELL_GAMEPLAY_LINK {
 public:
  static constexpr int32_t PAD_GAMEPLAY_CLASS_ID = 4114;
  // GAMEPLAY_ABC, the class of the gameplays the default link serves.
  static constexpr int32_t GAMEPLAY_CLASS_ID = 4115;

  virtual ~SHELL_GAMEPLAY_LINK() = default;

  // The class of the gameplays the link serves: the only objects a shell
  // takes as its gameplay from a script.
  virtual int32_t GetGameplayClassId() const { return GAMEPLAY_CLASS_ID; }
  // A new COMMON_PAD_BASED_ARCADE_GAMEPLAY.
  virtual COM_INSTANCE CreatePadGameplay();
  // ---- GAMEPLAY_ABC ----
  virtual void SetActive(const COM_INSTANCE& gameplay, bool active) {}
  virtual COM_INSTANCE GetCameraSystem(const COM_INSTANCE& gameplay);
  virtual void SetCameraSystem(const COM_INSTANCE& gameplay, const COM_INSTANCE& system) {}
  virtual COM_INSTANCE GetControlledEntity(const COM_INSTANCE& gameplay);
  virtual void SetControlledEntity(const COM_INSTANCE& gameplay, const COM_INSTANCE& entity) {}
  virtual void SetCameraIconMode(const COM_INSTANCE& gameplay, bool on) {}

  static SHELL_GAMEPLAY_LINK& Get();
  static void Install(SHELL_GAMEPLAY_LINK* link);
};

// Installed at start-up by the script viewports and their lists
// (Viewport/ViewportShellLink.h, InstallViewportHooks).
class SHELL_VIEWPORT_LINK {
 public:
  static constexpr int32_t VIEWPORT_CLASS_ID = 4014;
  static constexpr int32_t VIEWPORT_LIST_CLASS_ID = 4015;

  virtual ~SHELL_VIEWPORT_LINK() = default;

  virtual COM_INSTANCE CreateViewport();
  virtual COM_INSTANCE CreateViewportList();
  // ---- SCRIPT_VIEWPORT (top and height in percent of the screen) ----
  virtual void SetCamera(const COM_INSTANCE& viewport, const COM_INSTANCE& camera) {}
  virtual void SetTop(const COM_INSTANCE& viewport, float percent) {}
  virtual void SetHeight(const COM_INSTANCE& viewport, float percent) {}
  // ---- SCRIPT_VIEWPORT_LIST ----
  virtual void AddViewport(const COM_INSTANCE& list, const COM_INSTANCE& viewport) {}

  static SHELL_VIEWPORT_LINK& Get();
  static void Install(SHELL_VIEWPORT_LINK* link);
};

}  // namespace SINT
}  // namespace VYN
