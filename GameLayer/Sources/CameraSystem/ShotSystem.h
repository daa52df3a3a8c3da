#pragma once
// SINT::SHOT_SYSTEM (class id 4103, system kind 2): the camera system that
// moves the camera along prepared camera paths. Its bank is a SHOT_BANK:
// each element pairs a shot (the path the camera travels) with a test path
// (CSSHOT). Each frame the system looks along the viewing direction of its
// mode through the target's ground point, asks the bank which test paths
// cross the vertical plane of that direction in front of the target, picks
// the crossing nearest to the target (beyond the near distance when two
// elements or more match) and puts the eye on that element's shot at the
// crossing's parameter, averaged over 200 ms. The eye approaches at a
// limited speed that ramps up over 2500 ms from rest (speed A while the
// view is comfortable, speed B when the target is too far, too near or too
// large on screen) and falls back to rest over the bank's hold time once
// the target stands; the system's repulsor (a ZONE_REPULSOR made by the
// constructor) pushes it round the repulsor bank's obstacles. The camera
// looks at the target with a vertical screen offset, the shot's roll and
// the shot's focal angle. A shot of one key holds the camera at that key;
// a test path flagged play-as-shot has its shot played whole on the camera
// (updates wait until it reports finished).
//
// When no crossing is found and no element was ever used (or a cut is
// pending) the system turns its mode, four times at most in one frame, and
// then leaves the camera where it is.
//
// Sound behaviour where data would make it fail: a hold time of 0 or less
// (possible from "SBC_CHK") ends the standing ramp at once instead of
// dividing by it; a focal-angle average without samples gives the camera 60
// degrees.
//
// Save games: after the base's placement, a block of its own (a version
// word, the block's length, then the system clock, the chosen, last and
// running elements as indices in the bank's element list, the crossing
// index, the phase flags, the path parameter, the phase and speed values,
// the distances and speeds, the framing, roll, corrected eye, ground points
// and view direction, and the six time-window averages with their samples),
// so that a game saved while the camera moves goes on alike once loaded. A
// record without the block (written before it existed) loads the placement
// alone, as then; a damaged block is warned and leaves the system's own
// state as it was.
//
// Script methods 50 ShowDebug (viewport), 51 HideDebug (viewport), 52 / 53
// set the near / far distance, 54 / 55 the near / far distance. Made at run
// time, never stored. Main thread only.

#include <cstdint>

#include "GameLayer/Sources/CameraSystem/CamSystemAbc.h"
#include "GameLayer/Sources/Shot/TimeWindowAverage.h"
#include "KernelCore/Sources/Math/Point3D.h"
#include "KernelCore/Sources/Math/Quaternion.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {
namespace SINT {

class SHOT;
class SHOT_BANK;
class SHOT_BANK_ELM;

class SHOT_SYSTEM : public CAM_SYSTEM_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4103;
  static constexpr float DEFAULT_NEAR_DISTANCE = 200.0f;
  static constexpr float DEFAULT_FAR_DISTANCE = 250.0f;
  static constexpr float DEFAULT_SPEED_A = 0.04f;
  static constexpr float DEFAULT_SPEED_B = 0.4f;
  static constexpr float DEFAULT_VERTICAL_FRAMING = 0.33333299f;
  static constexpr float DEFAULT_FOCAL_ANGLE = 1.0471976f;
  static constexpr float SPEED_WINDOW = 500.0f;
  static constexpr float FOCAL_WINDOW = 200.0f;
  static constexpr float PARAMETER_WINDOW = 200.0f;
  static constexpr float EYE_WINDOW = 900.0f;
  // The time over which the speed ramps up from the start of a moving phase.
  static constexpr float RAMP_TIME = 2500.0f;
  // The ground is looked for below the target raised by this.
  static constexpr float GROUND_PROBE_RISE = 50.0f;
  // A one-key shot's first frame is no cut when the camera is this near.
  static constexpr float FIXED_SHOT_CUT_DISTANCE = 0.1f;
  static constexpr float ROLL_STEP = 0.015f;
  // The target node flag of a target that cannot move by itself.
  static constexpr uint32_t STILL_TARGET_NODE_FLAG = 0x2000;
  // The weight of a target speed while the repulsor corrects the eye.
  static constexpr float CORRECTED_SPEED_WEIGHT = 3.5f;
  static constexpr float DEBUG_EYE_RADIUS = 8.5f;
  static constexpr int32_t DEBUG_EYE_SUBDIVISIONS = 20;

  enum METHOD : int32_t {
    METHOD_SHOW_DEBUG = 50,
    METHOD_HIDE_DEBUG,
    METHOD_SET_NEAR_DISTANCE,
    METHOD_SET_FAR_DISTANCE,
    METHOD_GET_NEAR_DISTANCE,
    METHOD_GET_FAR_DISTANCE,
  };
  static_assert(METHOD_GET_FAR_DISTANCE == 55);

  // The version word of the saved block of its own.
  static constexpr int32_t OWN_STATE_VERSION = 1;

  // Makes the system's repulsor (a new dynamic ZONE_REPULSOR).
  SHOT_SYSTEM(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~SHOT_SYSTEM() override;

  void WriteState(KCORE::IO_STREAM& stream) override;
  void ReadState(KCORE::IO_STREAM& stream) override;

  // ---- overrides ----
  // The base, then the previous ground point is the ground point.
  void SetTarget(const COM_INSTANCE& target) override;
  // The base, then the distances and speeds from a given bank.
  void SetCamBank(const COM_INSTANCE& bank) override;
  void ApplyToCamera() override;
  void UpdateBlendFactor() override;
  void Update() override;
  void CheckView() override;
  void ComputeCamera() override;
  void TurnModeForward() override;
  void TurnModeBack() override;
  // The view direction made zero, then the base.
  void SetMode(int32_t mode) override;
  int32_t GetSystemKind() override { return KIND_SHOT; }
  void FrameUpdate() override;
  void ShowDebug(const COM_INSTANCE& viewport) override;
  void HideDebug(const COM_INSTANCE& viewport) override;
  void Reset() override;

  // ---- own operations ----
  void UpdateShotRoll(float t);
  void UpdateShotFocalAngle(float t);
  void TurnToNextForward();
  void TurnToNextBack();
  // Squad from a to b at t (a when they are equal).
  static void SmoothRotation(float t, const QUATERNION& a, const QUATERNION& b, QUATERNION& out);
  void DrawDebug();

  // ---- state ----
  SHOT_BANK* GetShotBank() const;
  // The element picked by the last ComputeCamera / whose shot the eye
  // follows, or null.
  SHOT_BANK_ELM* GetChosenElement() const;
  SHOT_BANK_ELM* GetLastElement() const;
  SHOT* GetRunningShot() const;
  bool IsFixedShot() const { return m_fixedShot; }
  bool IsDebugShown() const { return m_debugShown; }
  bool IsSlowApproach() const { return m_slowApproach; }
  bool IsMovingPhase() const { return m_movingPhase; }
  int32_t GetCrossingIndex() const { return m_crossingIndex; }
  float GetPathParameter() const { return m_pathParameter; }
  float GetStandingSince() const { return m_standingSince; }
  float GetPreviousSpeed() const { return m_previousSpeed; }
  float GetNearDistance() const { return m_nearDistance; }
  float GetFarDistance() const { return m_farDistance; }
  void SetNearDistance(float distance) { m_nearDistance = distance; }
  void SetFarDistance(float distance) { m_farDistance = distance; }
  float GetSpeedA() const { return m_speedA; }
  float GetSpeedB() const { return m_speedB; }
  float GetVerticalFraming() const { return m_verticalFraming; }
  float GetPhaseSpeed() const { return m_phaseSpeed; }
  float GetPhaseStart() const { return m_phaseStart; }
  const QUATERNION& GetRoll() const { return m_roll; }
  const POINT3D& GetCorrectedEye() const { return m_correctedEye; }
  const POINT3D& GetGroundPoint() const { return m_groundPoint; }
  const POINT3D& GetPreviousGroundPoint() const { return m_previousGroundPoint; }
  const VECTOR& GetViewDirection() const { return m_viewDirection; }
  const TIME_WINDOW_AVERAGE& GetSpeedAverage() const { return m_speedAverage; }
  const TIME_WINDOW_AVERAGE& GetFocalAngleAverage() const { return m_focalAverage; }
  const TIME_WINDOW_AVERAGE& GetParameterAverage() const { return m_parameterAverage; }
  const TIME_WINDOW_AVERAGE& GetEyeAverage(int32_t axis) const { return m_eyeAverages[axis]; }
  // The debug primitive sets (null until first drawn).
  const COM_INSTANCE& GetDebugPrimitives(int32_t index) const { return m_debugPrimitives[index]; }

  // ---- script side ----
  void CallMethod(int32_t number, const void* arguments, void* result);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static SHOT_SYSTEM* From(const COM_INSTANCE& reference);

 private:
  // The turns shared by TurnModeForward/Back and TurnToNextForward/Back.
  void AfterTurn();
  // The turn of a view that CheckView or ApplyToCamera refuses.
  void TurnForView();
  // The speed C of step 4 of Update.
  float TargetSpeed(float distanceToCamera);
  float FocalAngleFromAverage() const;
  void ClearEyeAverages();
  float HoldTime() const;
  // The index in the bank's element list of the element, or of the element
  // whose shot the reference is (-1 for none); the element at an index.
  int32_t SavedElementIndex(const COM_INSTANCE& reference, bool byShot) const;
  COM_INSTANCE SavedElementAt(int32_t index) const;
  // The block of its own, read and checked whole before anything changes.
  bool ReadOwnState(KCORE::IO_STREAM& stream);

  // Held so that a shot or element the bank lets go is never read after it.
  COM_INSTANCE m_runningShot;
  bool m_fixedShot = false;
  bool m_debugShown = false;
  bool m_slowApproach = true;
  bool m_turnedBack = false;
  bool m_turnedForward = false;
  bool m_movingPhase = false;
  bool m_slowPhaseSeen = false;
  bool m_fastPhaseSeen = false;
  int32_t m_crossingIndex = -1;
  float m_pathParameter = 0.0f;
  float m_standingSince = 0.0f;
  float m_previousSpeed = 0.0f;
  float m_nearDistance = DEFAULT_NEAR_DISTANCE;
  float m_farDistance = DEFAULT_FAR_DISTANCE;
  float m_speedA = DEFAULT_SPEED_A;
  float m_speedB = DEFAULT_SPEED_B;
  float m_verticalFraming = DEFAULT_VERTICAL_FRAMING;
  float m_phaseSpeed = 0.0f;
  float m_phaseStart = 0.0f;
  QUATERNION m_roll;
  POINT3D m_correctedEye{0.0f, 0.0f, 0.0f};
  POINT3D m_previousGroundPoint{0.0f, 0.0f, 0.0f};
  POINT3D m_groundPoint{0.0f, 0.0f, 0.0f};
  VECTOR m_viewDirection{0.0f, 0.0f, 0.0f};
  TIME_WINDOW_AVERAGE m_speedAverage;
  TIME_WINDOW_AVERAGE m_focalAverage;
  TIME_WINDOW_AVERAGE m_parameterAverage;
  TIME_WINDOW_AVERAGE m_eyeAverages[3];
  COM_INSTANCE m_debugPrimitives[2];
  COM_INSTANCE m_chosenElement;
  COM_INSTANCE m_lastElement;
};

}  // namespace SINT
}  // namespace VYN
