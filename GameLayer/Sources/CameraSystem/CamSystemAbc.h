#pragma once
// SINT::CAM_SYSTEM_ABC (class id 4075, a communicator, abstract): the base of
// the camera systems, which drive one script camera (SCRIPT_CAMERA) so that it
// follows one target entity by a policy of their own (zone, plane, shot,
// chase, first person, free camera). It holds the references every policy
// needs (target, camera, camera bank, repulsor and remover banks, a repulsor
// made by the shot system), the tuning a camera bank hands over, the
// four-way viewing mode, the activation state and the orientation smoothing
// state.
//
// Modes: four viewing directions a quarter turn apart: 0 at 0 degrees, 2 at
// 90, 1 at 180, 3 at 270. A forward turn maps 0 -> 2 -> 1 -> 3 -> 0, a back
// turn the other way; other values are left as they are.
//
// The list: every constructed system is listed, in construction order, from
// its constructor to its destructor. The frame walk (UpdateCameraSystems)
// does nothing while the camera systems are frozen (the script manager's
// pause); otherwise it calls, by ascending index, the systems listed when it
// starts: each has its mode-changed flag cleared, its heading at mode change
// made the identity, its clock advanced by the game time step and its
// FrameUpdate run. A system destroyed during the walk is not called after
// its removal and costs no other its turn (its place is emptied and the list
// closes up when the outermost walk ends); one created during it waits for
// the next walk. The walk holds no counted reference of its own.
//
// Placement (CamPlacement.cpp): ApplyToCamera, CheckView, GetTargetPosition
// with its cache, GetFramingRotation, GetViewAngleFromDown,
// GetTargetScreenCoverage.
//
// Camera systems are made at run time by scripts (or the shell): they read no
// chunks and are never stored, so the class registers no image layout.
//
// Script methods 16 to 49 (47 is static: ReleaseAllCameraSystemReferences).
// A reference argument that names no object counts as null (warned).
//
// Failures: every operation that needs the camera or the target tests for
// it; without both, SetMode and Activate do not update and GetCamera answers
// null. Main thread only.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCore/Sources/Math/Point3D.h"
#include "KernelCore/Sources/Math/Quaternion.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}
namespace KSERV {
struct SCRIPT_METHOD_SIGNATURE;
}
namespace M3D {
class NODE;
}
namespace SINT {

class CAM_BANK_ABC;
class SCRIPT_CAMERA;
class SCRIPT_ENTITY_ABC;

class CAM_SYSTEM_ABC : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 4075;
  static constexpr int32_t CAMERA_ICON_CLASS_ID = 4083;

  // GetSystemKind's answers.
  enum SYSTEM_KIND : int32_t {
    KIND_BASE = -1,
    KIND_ZONE = 0,
    KIND_PLANE = 1,
    KIND_SHOT = 2,
    KIND_CHASE = 3,
    KIND_FIRST_PERSON = 4,
    KIND_FREE_CAMERA = 5,
  };

  static constexpr float DEFAULT_LOW_HEIGHT = 100.0f;
  static constexpr float DEFAULT_HIGH_HEIGHT = 180.0f;
  static constexpr float DEFAULT_BASE_BLEND_FACTOR = 0.991f;
  static constexpr float DEFAULT_ORIENTATION_SMOOTHING = 0.9f;
  static constexpr float DEFAULT_MIN_DISTANCE = 80.0f;
  static constexpr float DEFAULT_MAX_DISTANCE = 800000.0f;
  static constexpr float DEFAULT_MAX_SCREEN_COVERAGE = 80.0f;
  // Weight of the previous orientation in the base placement.
  static constexpr float PLACEMENT_SMOOTHING = 0.93f;
  // CheckView turns the mode at most this many times before a view is
  // accepted.
  static constexpr int32_t MAX_VIEW_CHECKS = 4;
  // The target's stand attitude (GetTargetPosition keeps the cached
  // position while the target is in it).
  static constexpr int32_t STAND_ATTITUDE = 14;

  enum METHOD : int32_t {
    METHOD_SET_TARGET = 16,
    METHOD_GET_TARGET,
    METHOD_SET_CAMERA,
    METHOD_GET_CAMERA,
    METHOD_SET_CAM_BANK,
    METHOD_GET_CAM_BANK,
    METHOD_SET_BASE_BLEND_FACTOR,
    METHOD_GET_BASE_BLEND_FACTOR,
    METHOD_SET_TARGET_HEIGHTS,
    METHOD_GET_TARGET_HEIGHTS,
    METHOD_ACTIVATE,
    METHOD_DEACTIVATE,
    METHOD_IS_ACTIVE,
    METHOD_IS_MODE_CHANGED_THIS_FRAME,
    METHOD_GET_HEADING_AT_MODE_CHANGE,
    METHOD_CLEAR_HEADING_AT_MODE_CHANGE,
    METHOD_SET_CHANGED,
    METHOD_TURN_MODE_FORWARD,
    METHOD_TURN_MODE_BACK,
    METHOD_SET_MODE,
    METHOD_CHECK_VIEW,
    METHOD_GET_LOOK_AT_POINT,
    METHOD_SET_MIN_DISTANCE,
    METHOD_GET_MIN_DISTANCE,
    METHOD_SET_MAX_DISTANCE,
    METHOD_GET_MAX_DISTANCE,
    METHOD_GET_CAMERA_ICON,
    METHOD_IS_CAMERA_ICON,
    METHOD_GET_MODE,
    METHOD_SET_REPULSOR_BANK,
    METHOD_GET_REPULSOR_BANK,
    METHOD_RELEASE_ALL_REFERENCES,
    METHOD_SET_ORIENTATION_SMOOTHING,
    METHOD_GET_ORIENTATION_SMOOTHING,
  };
  static_assert(METHOD_GET_ORIENTATION_SMOOTHING == 49);

  // Listed from here on; a new dynamic work node is made.
  CAM_SYSTEM_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Unlisted, then the repulsor, remover bank, repulsor bank, work node,
  // camera, target and camera bank references released, in this order.
  ~CAM_SYSTEM_ABC() override;

  // Save games. The saved state is the placement the screen shows: the
  // mode, the eye, the look-at point, the camera's orientation and focal
  // angle (PLACEMENT_BYTES, little-endian: int32 mode, eye x y z, look-at
  // x y z, orientation x y z w, focal angle; subclasses append their own).
  // A load first makes the next placement a cut (changed) from where the
  // target stands then, even while it stands still; a whole record then
  // puts the camera back where it was and clears changed, so a loaded game
  // looks as the saved one did until the target moves. A damaged record
  // (cut short, a mode outside 0 to 3, a value not finite or beyond 1e7, a
  // rotation of zero length) is warned, naming the system, and leaves the
  // cut. The targets and cameras come back by their own
  // states.
  static constexpr int32_t PLACEMENT_BYTES = 48;
  // The most floats a subclass appends.
  static constexpr int32_t MOST_OWN_STATE_VALUES = 10;
  void SaveState(const VYN_STRING& section, int32_t key) override;
  void WriteState(KCORE::IO_STREAM& stream) override;
  void LoadState(const VYN_STRING& section, int32_t key) override;
  void ReadState(KCORE::IO_STREAM& stream) override;

  // ---- virtual operations, in slot order ----
  // Heights from the target's entity when IsTargetReady (else 100 and 180),
  // then Reset and changed.
  virtual void SetTarget(const COM_INSTANCE& target);
  // A null bank only assigns. Otherwise Reset, the bank's tuning, its
  // repulsor bank when it has one, changed.
  virtual void SetCamBank(const COM_INSTANCE& bank);
  virtual void ApplyToCamera();
  // The clock held at 0 while the target has a motion kit and is not
  // standing.
  virtual void UpdateBlendFactor();
  // Clears mode changed this frame when active.
  virtual void Update();
  virtual void CheckView();
  virtual void ComputeCamera() = 0;
  virtual void TurnModeForward();
  virtual void TurnModeBack();
  // Mode changed, heading captured, mode stored, changed; FrameUpdate when
  // camera and target are both set.
  virtual void SetMode(int32_t mode);
  virtual int32_t GetMode() { return m_mode; }
  virtual void SetModeFromAngle(float angle);
  virtual void Activate();
  virtual void Deactivate() { m_active = false; }
  virtual int32_t GetSystemKind() { return KIND_BASE; }
  virtual void SetCamera(const COM_INSTANCE& camera) { m_camera = camera; }
  // The walk's entry: tests the policy's preconditions and updates.
  virtual void FrameUpdate() = 0;
  virtual void ShowDebug(const COM_INSTANCE& viewport) = 0;
  virtual void HideDebug(const COM_INSTANCE& viewport) = 0;
  virtual void Reset() {}

  // ---- references ----
  // The camera object (loaded on demand), or null.
  SCRIPT_CAMERA* GetCamera() const;
  bool HasCamera() const { return !m_camera.IsNull(); }
  const COM_INSTANCE& GetCameraHandle() const { return m_camera; }
  // The target entity (loaded on demand), or null.
  SCRIPT_ENTITY_ABC* GetTarget() const;
  bool HasTarget() const { return !m_target.IsNull(); }
  const COM_INSTANCE& GetTargetHandle() const { return m_target; }
  // Assigns the target without any other effect.
  void SetTargetHandle(const COM_INSTANCE& target) { m_target = target; }
  // The bank (loaded on demand), or null.
  CAM_BANK_ABC* GetCamBank() const;
  const COM_INSTANCE& GetCamBankHandle() const { return m_camBank; }
  // Assigns the repulsor bank and hands it to the repulsor when one exists.
  void SetRepulsorBank(const COM_INSTANCE& bank);
  bool HasRepulsorBank() const { return !m_repulsorBank.IsNull(); }
  const COM_INSTANCE& GetRepulsorBank() const { return m_repulsorBank; }
  const COM_INSTANCE& GetRepulsor() const { return m_repulsor; }
  void SetRemoverBank(const COM_INSTANCE& bank) { m_removerBank = bank; }
  bool HasRemoverBank() const { return !m_removerBank.IsNull(); }
  const COM_INSTANCE& GetRemoverBank() const { return m_removerBank; }
  // The target's handle is loaded and its node has an entity.
  bool IsTargetReady() const;
  // The work node (a run-time node made by the constructor), or null.
  M3D::NODE* GetWorkNode() const;

  // ---- state ----
  bool IsActive() const { return m_active; }
  bool IsChanged() const { return m_changed; }
  void SetChanged(bool changed) { m_changed = changed; }
  bool IsModeChangedThisFrame() const { return m_modeChangedThisFrame; }
  void SetModeChangedThisFrame(bool changed) { m_modeChangedThisFrame = changed; }
  const QUATERNION& GetHeadingAtModeChange() const { return m_headingAtModeChange; }
  void ClearHeadingAtModeChange() { m_headingAtModeChange = QUATERNION(); }
  // Identity, then the heading of the camera node's global matrix when a
  // camera is set.
  void CaptureHeading();
  int32_t GetViewCheckCount() const { return m_viewCheckCount; }
  void SetViewCheckCount(int32_t count) { m_viewCheckCount = count; }
  float GetLowHeight() const { return m_lowHeight; }
  float GetHighHeight() const { return m_highHeight; }
  void SetTargetHeights(float low, float high) {
    m_lowHeight = low;
    m_highHeight = high;
  }
  float GetBaseBlendFactor() const { return m_baseBlendFactor; }
  void SetBaseBlendFactor(float factor) { m_baseBlendFactor = factor; }
  float GetOrientationSmoothing() const { return m_orientationSmoothing; }
  void SetOrientationSmoothing(float smoothing) { m_orientationSmoothing = smoothing; }
  float GetSystemClock() const { return m_systemClock; }
  void SetSystemClock(float ms) { m_systemClock = ms; }
  float GetMinDistance() const { return m_minDistance; }
  void SetMinDistance(float distance) { m_minDistance = distance; }
  float GetMaxDistance() const { return m_maxDistance; }
  void SetMaxDistance(float distance) { m_maxDistance = distance; }
  float GetMaxScreenCoverage() const { return m_maxScreenCoverage; }
  void SetMaxScreenCoverage(float percent) { m_maxScreenCoverage = percent; }
  const POINT3D& GetLookAtPoint() const { return m_lookAt; }
  void SetLookAtPoint(const POINT3D& point) { m_lookAt = point; }
  const POINT3D& GetEye() const { return m_eye; }
  void SetEye(const POINT3D& eye) { m_eye = eye; }
  const QUATERNION& GetCurrentOrientation() const { return m_currentOrientation; }
  const QUATERNION& GetPreviousOrientation() const { return m_previousOrientation; }
  const POINT3D& GetCachedTargetPosition() const { return m_cachedTargetPosition; }

  // ---- turns of a mode (static helpers of the mode table) ----
  static int32_t ModeTurnedForward(int32_t mode);
  static int32_t ModeTurnedBack(int32_t mode);
  // The mode SetModeFromAngle sets for the angle.
  static int32_t ModeFromAngle(float angle);

  // ---- placement measures (CamPlacement.cpp) ----
  // The target position used by the zone, plane and shot systems: (0, 0, 0)
  // unless IsTargetReady; the cached position while the target is in its
  // stand attitude; else its global position, which is cached.
  void GetTargetPosition(POINT3D& out);
  // The shortest rotation taking screen point (a, b) of the camera (fractions
  // of the near plane from its centre) onto the eye-to-look-at direction.
  // The identity without a camera.
  void GetFramingRotation(float a, float b, QUATERNION& out);
  // 0 looking straight down, pi/2 horizontal, pi straight up.
  float GetViewAngleFromDown() const;
  // Percentage of the screen covered by the target's skeleton box: 100 with
  // the eye inside it or six corners or more behind the camera; 0 without a
  // camera or a box.
  float GetTargetScreenCoverage();
  static void GetNodeRotation(M3D::NODE* node, QUATERNION& out);
  static float GetPointDistance(const POINT3D& a, const POINT3D& b);
  static float ClampFloat(float value, float low, float high);

  // ---- script side ----
  void CallMethod(int32_t number, const void* arguments, void* result);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);
  // Registers methods 16 to 49 on a descriptor (the base's own; derived
  // descriptors inherit them).
  static void RegisterScriptMethods(KCOM::CLASS_DESCRIPTOR* descriptor);

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  // The system a reference names (loaded on demand), or null for an empty
  // reference or an object of another class.
  static CAM_SYSTEM_ABC* From(const COM_INSTANCE& reference);

  // ---- the list ----
  static int32_t GetCameraSystemCount();
  // The entry at index; null out of range or for a place emptied during a
  // walk.
  static CAM_SYSTEM_ABC* GetCameraSystem(int32_t index);
  // Removes the first entry equal to the system (during a walk its place is
  // emptied); true when one was found.
  static bool UnregisterCameraSystem(CAM_SYSTEM_ABC* system);
  // Empties the list without touching the systems.
  static void ClearCameraSystemList();
  static void UpdateCameraSystems();
  // SetTarget, SetCamBank and SetCamera with null, and the repulsor bank
  // made null when set, on every listed system in list order.
  static void ReleaseAllCameraSystemReferences();

 protected:
  // Id of the object for warnings (0 without a handle).
  // The saved placement and then `count` floats (at most
  // MOST_OWN_STATE_VALUES) of the subclass's own, read whole and checked
  // before anything changes; on success the placement is taken and put on
  // the camera, and the floats are in `own`. False (warned) for a record cut short, a mode outside 0
  // to 3, a value that is not finite or beyond 1e7, or an orientation (and
  // the own rotation x y z w at ownRotationAt, unless -1) of about zero
  // length. A focal angle outside (0, pi) keeps the camera's.
  bool ReadPlacement(KCORE::IO_STREAM& stream, float* own, int32_t count, int32_t ownRotationAt);

  int32_t m_viewCheckCount = 0;
  bool m_active = false;
  bool m_changed = true;
  float m_lowHeight = DEFAULT_LOW_HEIGHT;
  float m_highHeight = DEFAULT_HIGH_HEIGHT;
  float m_baseBlendFactor = DEFAULT_BASE_BLEND_FACTOR;
  float m_orientationSmoothing = DEFAULT_ORIENTATION_SMOOTHING;
  float m_systemClock = 0.0f;
  float m_minDistance = DEFAULT_MIN_DISTANCE;
  float m_maxDistance = DEFAULT_MAX_DISTANCE;
  float m_maxScreenCoverage = DEFAULT_MAX_SCREEN_COVERAGE;
  POINT3D m_lookAt{0.0f, 0.0f, 0.0f};
  POINT3D m_eye{0.0f, 0.0f, 0.0f};
  QUATERNION m_headingAtModeChange;
  QUATERNION m_currentOrientation;
  QUATERNION m_previousOrientation;
  COM_INSTANCE m_camBank;
  COM_INSTANCE m_target;
  COM_INSTANCE m_camera;
  COM_INSTANCE m_workNode;
  COM_INSTANCE m_repulsorBank;
  COM_INSTANCE m_removerBank;
  COM_INSTANCE m_repulsor;
  int32_t m_mode = 0;
  POINT3D m_cachedTargetPosition{0.0f, 0.0f, 0.0f};
  bool m_modeChangedThisFrame = false;
};

// Installs the camera systems' hooks: the script manager's list
// (CAMERA_SYSTEMS), the world's camera-system part of WORLD_PLAYER_LINK and
// the shell's camera link (CAM_SYSTEM_SHELL_LINK). Called once at start-up,
// after InstallCameraBankHooks.
void InstallCameraSystemHooks();

}  // namespace SINT
}  // namespace VYN
