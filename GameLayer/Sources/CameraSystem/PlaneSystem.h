#pragma once
// SINT::PLANE_SYSTEM (class id 4082, system kind 1): an orbiting third-person
// camera over open walkable ground covered by a plane bank (PLANE_BANK). The
// camera circles its target at a horizontal distance, at an azimuth that
// the gameplay turns with the look inputs or that swings behind the target
// while the look flag is held (closing 10 % of the gap every 16 ms,
// whatever the frame rate). Its height follows the target and the ground
// below it; the level's collision geometry and the repulsor bank's boxes
// pull it in towards the target (COLLISION_MANAGER::TestSegment), and it
// grows back out by one unit per grow time. With the fixed axis the camera
// sits on the target's own axes by mode instead of orbiting. The plane
// element containing the eye (or, failing that, the target) must exist:
// until the bank reports one, the eye stays where it was.
//
// Modes: the mode starts at 1 and follows the azimuth (SetModeFromAngle
// changes the azimuth alone; the next ComputeCamera derives the mode).
// Setting the bank takes its camera distance (at least 1.0) and focal angle,
// and, when it names a remover bank, clears the collision meshes' removed
// cells (UnmarkMeshCells) and marks those of each of its boxes
// (MarkMeshCells).
//
// Script methods 50 to 61 after the base's 16 to 49. The camera distance,
// shrink time and grow time a script sets must be positive and finite (they
// divide); another value is refused with a warning. Made at run time, never
// stored: no chunk and no image. Main thread only.

#include <cstdint>

#include "GameLayer/Sources/CameraSystem/CamSystemAbc.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/Point3D.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {
namespace SINT {

class CAM_BANK_ELM_ABC;
class PLANE_BANK;

class PLANE_SYSTEM : public CAM_SYSTEM_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4082;
  static constexpr float DEFAULT_SHRINK_TIME = 2.0f;
  static constexpr float DEFAULT_GROW_TIME = 4.0f;
  static constexpr float DEFAULT_CAMERA_DISTANCE = 350.0f;
  static constexpr float DEFAULT_FOCAL_ANGLE = 1.047f;
  // The smallest camera distance a bank can give.
  static constexpr float MIN_CAMERA_DISTANCE = 1.0f;
  // The orbit and the collision radius never go below this.
  static constexpr float MIN_ORBIT_DISTANCE = 60.0f;
  // Look inputs (scale -1000 to 1000) below this count as 0.
  static constexpr float LOOK_DEAD_ZONE = 200.0f;
  // Azimuth turn per millisecond: (horizontal - vertical look offset) / this.
  static constexpr float LOOK_TURN_DIVISOR = 400.0f;
  // The approach keeps 0.9 of the gap per 16 ms.
  static constexpr float APPROACH_KEPT = 0.9f;
  static constexpr float APPROACH_PER_MS = 0.0625f;
  // CheckView: the ground is sought below the target raised by this, and the
  // look-at point falls by 15 plus 15 per camera distance of eye distance.
  static constexpr float GROUND_PROBE_RAISE = 50.0f;
  static constexpr float LOOK_AT_DROP = 15.0f;
  // The collision query's flag for the repulsor boxes.
  static constexpr int32_t REPULSOR_BOXES_FLAG = 4;

  enum METHOD : int32_t {
    METHOD_SET_CAMERA_DISTANCE = 50,
    METHOD_GET_CAMERA_DISTANCE,
    METHOD_FIXED_AXIS_ON,
    METHOD_FIXED_AXIS_OFF,
    METHOD_SHOW_DEBUG,
    METHOD_HIDE_DEBUG,
    METHOD_SET_HEIGHT_OFFSET,
    METHOD_GET_HEIGHT_OFFSET,
    METHOD_SET_SHRINK_TIME,
    METHOD_SET_GROW_TIME,
    METHOD_GET_SHRINK_TIME,
    METHOD_GET_GROW_TIME,
  };
  static_assert(METHOD_GET_GROW_TIME == 61);

  // The base, then mode 1.
  PLANE_SYSTEM(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~PLANE_SYSTEM() override;

  // ---- overrides ----
  // The base's; then, with a bank: its repulsor bank again, its remover bank
  // (removed cells cleared and marked again from its boxes), its camera
  // distance (at least 1.0, also the current distance) and focal angle.
  void SetCamBank(const COM_INSTANCE& bank) override;
  // When active: the eye, looking at the look-at point without smoothing,
  // and the focal angle. Changed cleared in every case.
  void ApplyToCamera() override;
  // Bookkeeping that no placement reads: nothing.
  void UpdateBlendFactor() override {}
  void Update() override;
  // The look-at height from the ground below the target and the eye's
  // horizontal distance.
  void CheckView() override;
  void ComputeCamera() override;
  // The base turn, then changed, the azimuth a quarter turn back (forward)
  // or on (back), and the offset zero.
  void TurnModeForward() override;
  void TurnModeBack() override;
  // The offset zero, the azimuth of the mode, then the base's.
  void SetMode(int32_t mode) override;
  // The azimuth -angle - pi/2; the mode is left for ComputeCamera.
  void SetModeFromAngle(float angle) override;
  // Look flag and look offsets cleared, then the base's.
  void Activate() override;
  int32_t GetSystemKind() override { return KIND_PLANE; }
  // Update when (active or changed), with a bank, a ready target that
  // triggers zones and a camera.
  void FrameUpdate() override;
  // The repulsor bank's boxes shown, and the debug primitive set (made on
  // demand) joined to the viewport's camera handles.
  void ShowDebug(const COM_INSTANCE& viewport) override;
  // The viewport's camera handles emptied.
  void HideDebug(const COM_INSTANCE& viewport) override;
  // No current plane element, the offset zero.
  void Reset() override;

  // ---- own operations ----
  // The gameplay's two look axes (scale -1000 to 1000): a direction that
  // turns the azimuth against the target's root bone heading. Needs camera
  // and target; values inside the dead zone count as 0; nothing when both
  // are 0 or the target is no character.
  void ApplyLookInput(float a, float b);

  float GetCameraDistance() const { return m_cameraDistance; }
  void SetCameraDistance(float distance) { m_cameraDistance = distance; }
  float GetCurrentDistance() const { return m_currentDistance; }
  void SetCurrentDistance(float distance) { m_currentDistance = distance; }
  bool IsFixedAxis() const { return m_fixedAxis; }
  void SetFixedAxis(bool fixed) { m_fixedAxis = fixed; }
  float GetShrinkTime() const { return m_shrinkTime; }
  void SetShrinkTime(float ms) { m_shrinkTime = ms; }
  float GetGrowTime() const { return m_growTime; }
  void SetGrowTime(float ms) { m_growTime = ms; }
  float GetFocalAngle() const { return m_focalAngle; }
  float GetHeightOffset() const { return m_heightOffset; }
  void SetHeightOffset(float offset) { m_heightOffset = offset; }
  float GetAzimuth() const { return m_azimuth; }
  void SetAzimuth(float azimuth) { m_azimuth = azimuth; }
  float GetHorizontalLookOffset() const { return m_horizontalLookOffset; }
  float GetVerticalLookOffset() const { return m_verticalLookOffset; }
  void SetLookOffsets(float horizontal, float vertical) {
    m_horizontalLookOffset = horizontal;
    m_verticalLookOffset = vertical;
  }
  bool GetLookFlag() const { return m_lookFlag; }
  void SetLookFlag(bool held) { m_lookFlag = held; }
  const VECTOR& GetOffset() const { return m_offset; }
  // The current plane element (loaded on demand), or null.
  CAM_BANK_ELM_ABC* GetCurrentPlaneElement() const;
  const COM_INSTANCE& GetDebugPrimitives() const { return m_debugPrimitives; }
  // The mode an azimuth gives.
  static int32_t ModeOfAzimuth(float azimuth);

  // ---- script side ----
  void CallMethod(int32_t number, const void* arguments, void* result);
  // Methods 50 to 61.
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static PLANE_SYSTEM* From(const COM_INSTANCE& reference);

 private:
  // The look-at height of CheckView for the current eye.
  float LookAtHeight();
  // The target's heading from its forward axis; false without a node.
  bool TargetForward(VECTOR& forward);
  // The horizontal position the target's collision entity keeps (its
  // global position without one).
  POINT3D TargetCollisionPosition();
  // A script's distance or time: refused (warned) unless positive and
  // finite.
  void SetPositive(float& field, float value, const char* what);

  float m_shrinkTime = DEFAULT_SHRINK_TIME;
  float m_growTime = DEFAULT_GROW_TIME;
  bool m_fixedAxis = false;
  float m_cameraDistance = DEFAULT_CAMERA_DISTANCE;
  float m_currentDistance = DEFAULT_CAMERA_DISTANCE;
  float m_focalAngle = DEFAULT_FOCAL_ANGLE;
  // A counted reference, so that an element the bank lets go cannot leave
  // it dangling.
  COM_INSTANCE m_currentPlaneElement;
  COM_INSTANCE m_debugPrimitives;
  VECTOR m_offset{0.0f, 0.0f, 0.0f};
  float m_heightOffset = 0.0f;
  float m_azimuth = 0.0f;
  float m_horizontalLookOffset = 0.0f;
  float m_verticalLookOffset = 0.0f;
  bool m_lookFlag = false;
};

}  // namespace SINT
}  // namespace VYN
