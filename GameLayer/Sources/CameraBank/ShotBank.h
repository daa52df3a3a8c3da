#pragma once
// SINT::SHOT_BANK (class id 4094, a container): a camera bank whose elements
// (SHOT_BANK_ELM, ShotBankElm.h) are prepared camera shots with a test path
// each. The shot camera system collects the elements whose test path crosses
// the vertical plane of its viewing direction (CollectAlongPoint), then asks
// FilterMatches to keep only the crossings in front of a plane and across
// the direction, and picks among what remains. It always has a current
// element (HasCurrentElement is true even when empty).
//
// The six values the shot camera system takes over: ShotNearDistance
// (200), ShotFarDistance (250), ShotHoldTime (4000 ms), ShotBlendFactorA
// (0.04) and ShotBlendFactorB (0.4), the approach speeds in units per
// millisecond, and ForceChanged (false): a pick moving to another element
// cuts.
//
// FilterMatches(plane, direction, wanted side): for each match from the last
// to the first, each crossing of its test path from the last to the first
// is erased from the test path when its point lies on the other side of
// the plane (in front: signed distance at least 0), or when the test path's
// horizontal heading there (the positions at clamp(t - 0.05, 0, 1) and
// clamp(t + 0.05, 0, 1), y dropped, normalised unless shorter than
// 0.000001) makes a cross product with the direction of squared length
// below 0.25: within 30 degrees of the direction or of its opposite for a
// unit direction. A match left without crossings (or without a test path)
// leaves Matches. Answers whether a match remains.
//
// Contains(reference) is true when an element's Shot is that shot object
// (IndexOf stays the base bank's, comparing element references).
//
// Chunk "SBC_CHK" (floats 32-bit IEEE, bool one byte, true only for 1,
// little-endian), versions 1 to 4:
//   1  BaseBlendFactor, ShotHoldTime, ForceChanged;
//   2  six floats: BaseBlendFactor, ShotHoldTime and ShotNearDistance,
//      ShotFarDistance, MinDistance, MaxDistance, one unused; ForceChanged;
//   3  ShotHoldTime, ShotNearDistance and ShotFarDistance, one unused;
//      ForceChanged;
//   4  ShotHoldTime, ShotNearDistance and ShotFarDistance,
//      ShotBlendFactorA, ShotBlendFactorB, one unused; ForceChanged.
// A value a version does not name keeps its value. A chunk too short for
// its version is refused with a warning (nothing changes). A hold time of 0
// or less is kept as read; the shot camera system then stops at once.
//
// Stored image (32-bit layout): the camera bank's 136 bytes,
// ShotNearDistance 136, ShotFarDistance 140, ShotHoldTime 144,
// ShotBlendFactorA 148, ShotBlendFactorB 152, ForceChanged 156; 160 bytes.
// No script methods beyond the camera bank's. Main thread only.

#include <cstdint>

#include "GameLayer/Sources/CameraBank/CamBankAbc.h"

namespace VYN {
struct PLANE;
namespace SINT {

class SHOT_BANK_ELM;

class SHOT_BANK : public CAM_BANK_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4094;
  static constexpr float DEFAULT_NEAR_DISTANCE = 200.0f;
  static constexpr float DEFAULT_FAR_DISTANCE = 250.0f;
  static constexpr float DEFAULT_HOLD_TIME = 4000.0f;
  static constexpr float DEFAULT_BLEND_FACTOR_A = 0.04f;
  static constexpr float DEFAULT_BLEND_FACTOR_B = 0.4f;
  // The half width of the parameter step around a crossing that gives the
  // path's heading there.
  static constexpr float HEADING_STEP = 0.05f;
  // The squared length of direction x heading below which a crossing runs
  // along the direction (sin 30 degrees, squared).
  static constexpr float MIN_CROSS_SQUARED = 0.25f;

  static constexpr uint32_t NEAR_DISTANCE_OFFSET = 136;
  static constexpr uint32_t FAR_DISTANCE_OFFSET = 140;
  static constexpr uint32_t HOLD_TIME_OFFSET = 144;
  static constexpr uint32_t BLEND_FACTOR_A_OFFSET = 148;
  static constexpr uint32_t BLEND_FACTOR_B_OFFSET = 152;
  static constexpr uint32_t FORCE_CHANGED_OFFSET = 156;
  static constexpr uint32_t IMAGE_SIZE = 160;

  SHOT_BANK(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~SHOT_BANK() override;

  int32_t GetBankKind() override { return KIND_SHOT; }
  // A new dynamic SHOT_BANK_ELM.
  void CreateElement(COM_INSTANCE& element) override;
  bool HasCurrentElement() override { return true; }
  // True when an element's Shot names the shot object.
  bool Contains(const COM_INSTANCE& shot) override;

  bool FilterMatches(const PLANE& plane, const VECTOR& direction, bool wantedSide);
  // The shot element at Matches[index], or null.
  SHOT_BANK_ELM* GetShotMatch(int32_t index);

  float GetShotNearDistance() const { return m_shotNearDistance; }
  float GetShotFarDistance() const { return m_shotFarDistance; }
  float GetShotHoldTime() const { return m_shotHoldTime; }
  float GetShotBlendFactorA() const { return m_shotBlendFactorA; }
  float GetShotBlendFactorB() const { return m_shotBlendFactorB; }
  bool IsForceChanged() const { return m_forceChanged; }
  void SetShotNearDistance(float value) { m_shotNearDistance = value; }
  void SetShotFarDistance(float value) { m_shotFarDistance = value; }
  void SetShotHoldTime(float value) { m_shotHoldTime = value; }
  void SetShotBlendFactorA(float value) { m_shotBlendFactorA = value; }
  void SetShotBlendFactorB(float value) { m_shotBlendFactorB = value; }
  void SetForceChanged(bool value) { m_forceChanged = value; }

  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetClassDescriptor();
  static SHOT_BANK* From(const COM_INSTANCE& reference);

 private:
  float m_shotNearDistance = DEFAULT_NEAR_DISTANCE;
  float m_shotFarDistance = DEFAULT_FAR_DISTANCE;
  float m_shotHoldTime = DEFAULT_HOLD_TIME;
  float m_shotBlendFactorA = DEFAULT_BLEND_FACTOR_A;
  float m_shotBlendFactorB = DEFAULT_BLEND_FACTOR_B;
  bool m_forceChanged = false;
};

}  // namespace SINT
}  // namespace VYN
