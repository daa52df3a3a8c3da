#pragma once
// SINT::ZONE_SYSTEM (class id 4076, system kind 0): the camera system of
// level areas covered by zones. Its bank (a ZONE_BANK) says which element is
// current (the zone the target most recently entered and still occupies);
// each zone carries, for each of the four viewing directions (modes), up to
// two level cameras. The system puts the eye on the rail between the two
// cameras of the current direction, by where the target stands in the
// zone's rectangle (first camera at the minimum side, second at the
// maximum), looks at the target with a vertical screen offset, takes the
// roll and the focal angle from the rail, smooths the eye over 900 ms and
// the orientation by the bank's smoothing, cuts to a new placement when the
// element or the direction changes, and turns to another direction when
// the view is nearly straight down or the target covers too much of the
// screen.
//
// Mode m reads the zone list of the element's kind m (ZONE_BANK_ELM: mode 0
// list 2, 1 list 3, 2 list 1, 3 list 0); its setting is 1 for a rail along
// x, 3 for a rail along z, 0 for a direction that is not available.
//
// Sound behaviour where the data would make it fail: a zone whose four
// lists are empty turns one circle at most and keeps its mode; a zone
// rectangle of zero width or depth puts the target at t = 0; a focal-angle
// average without samples gives the camera 60 degrees, never 0.
//
// Script method 50: the camera bank as a ZONE_BANK reference. Main thread
// only.

#include <cstdint>

#include "GameLayer/Sources/CameraSystem/CamSystemAbc.h"
#include "GameLayer/Sources/Shot/TimeWindowAverage.h"

namespace VYN {
namespace SINT {

class ZONE_BANK;
class ZONE_BANK_ELM;

class ZONE_SYSTEM : public CAM_SYSTEM_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4076;
  static constexpr float DEFAULT_VERTICAL_FRAMING = 0.33333299f;
  static constexpr float EYE_WINDOW = 900.0f;
  static constexpr float FOCAL_WINDOW = 200.0f;
  static constexpr float DEFAULT_FOCAL_ANGLE = 1.0471976f;
  // Views closer than this to straight down turn the direction.
  static constexpr float MIN_VIEW_ANGLE_FROM_DOWN = 0.17453294f;
  // Look-at height changes within this band are ignored.
  static constexpr float LOOK_AT_DEAD_BAND = 2.0f;
  static constexpr float ROLL_STEP = 0.006f;
  static constexpr int32_t SETTING_RAIL_X = 1;
  static constexpr int32_t SETTING_RAIL_Z = 3;

  enum METHOD : int32_t { METHOD_GET_ZONE_BANK = 50 };

  ZONE_SYSTEM(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~ZONE_SYSTEM() override;

  // ---- overrides ----
  // The base's, and the bank asked again which zones the target is in at
  // the next update (retrigger pending): the target loaded elsewhere may
  // stand in another element's zone.
  void LoadState(const VYN_STRING& section, int32_t key) override;
  // The base's placement, then the roll (x y z w) and the vertical framing,
  // so that the framing the walk smoothed in comes back with it. After a
  // whole record the first element the bank reports is taken without a
  // cut or a placement, the eye and focal-angle averages starting from the
  // saved ones, so the camera goes on from the saved placement.
  void WriteState(KCORE::IO_STREAM& stream) override;
  void ReadState(KCORE::IO_STREAM& stream) override;
  void SetCamBank(const COM_INSTANCE& bank) override;
  void ApplyToCamera() override;
  void Update() override;
  void CheckView() override;
  void ComputeCamera() override;
  void TurnModeForward() override;
  void TurnModeBack() override;
  // Only to a direction whose setting is not 0.
  void SetMode(int32_t mode) override;
  int32_t GetSystemKind() override { return KIND_ZONE; }
  void FrameUpdate() override;
  void ShowDebug(const COM_INSTANCE&) override {}
  void HideDebug(const COM_INSTANCE&) override {}
  // No element loaded; the four averages cleared.
  void Reset() override;

  // ---- own operations ----
  void LoadElementCameras(ZONE_BANK_ELM* element);
  void UpdateRailRoll(float t);
  void UpdateRailFocalAngle(float t);
  void TurnToCamerasForward();
  void TurnToCamerasBack();
  // Per axis t a + (1 - t) b, clamped to the smaller and larger of a and b.
  static POINT3D LerpClampedPerAxis(const POINT3D& a, const POINT3D& b, float t);

  // ---- state ----
  ZONE_BANK* GetZoneBank() const;
  // The element whose cameras are loaded, or null.
  ZONE_BANK_ELM* GetLastElement() const;
  bool IsRetriggerPending() const { return m_retriggerPending; }
  bool IsTurnedBack() const { return m_turnedBack; }
  bool IsTurnedForward() const { return m_turnedForward; }
  float GetVerticalFraming() const { return m_verticalFraming; }
  int32_t GetDirectionSetting(int32_t mode) const;
  const QUATERNION& GetRoll() const { return m_roll; }
  // MinX, MinZ, MaxX, MaxZ.
  const float* GetZoneRect() const { return m_zoneRect; }
  const TIME_WINDOW_AVERAGE& GetEyeAverage(int32_t axis) const { return m_eyeAverages[axis]; }
  const TIME_WINDOW_AVERAGE& GetFocalAngleAverage() const { return m_focalAverage; }

  void CallMethod(int32_t number, const void* arguments, void* result);
  // Method 50.
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static ZONE_SYSTEM* From(const COM_INSTANCE& reference);

 private:
  // The element the turns walk: the bank's current one, else the last one
  // (when allowLast).
  ZONE_BANK_ELM* TurnElement(bool allowLast) const;
  // The mode reached from the current one by turning (forward or back) past
  // directions without members; -1 when no direction has members.
  int32_t NextModeWithMembers(ZONE_BANK_ELM* element, bool forward) const;
  void ClearEyeAverages();
  // The cut: a placement without smoothing from the eye and the look-at
  // point.
  void Cut();
  // The turn of a view that CheckView or ApplyToCamera refuses.
  void TurnForView();
  float FocalAngleFromAverage() const;

  bool m_retriggerPending = false;
  // A load put the saved placement back: the next element is taken
  // without a cut.
  bool m_placementLoaded = false;
  bool m_turnedBack = false;
  bool m_turnedForward = false;
  float m_zoneRect[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  int32_t m_directionSettings[4] = {0, 0, 0, 0};
  float m_verticalFraming = DEFAULT_VERTICAL_FRAMING;
  float m_focalAngles[4][2] = {};
  POINT3D m_positions[4][2] = {};
  QUATERNION m_rotations[4][2];
  QUATERNION m_roll;
  // Held so that an element the bank lets go is never read after it.
  COM_INSTANCE m_lastElement;
  TIME_WINDOW_AVERAGE m_eyeAverages[3];
  TIME_WINDOW_AVERAGE m_focalAverage;
};

}  // namespace SINT
}  // namespace VYN
