#pragma once
// SINT::CHASE_SYSTEM (class id 4116, system kind 3): a directly steered
// third-person camera. The camera sits at a horizontal distance and a height
// from the target, at a yaw angle (it lies at (sin yaw, cos yaw) from the
// target), and looks at the target raised by an elevation. The gameplay
// changes the four values at rates it sets from the pad or the keys; each
// frame every value moves by its rate times the main clock's scaled frame
// delta (clamped to [0, 3], one unit per frame at the nominal rate) times
// the rate factor. Nothing is smoothed, bounded by collision or taken from a
// bank: the distance alone is kept at the minimum distance or more; the yaw
// is not wrapped and the height and elevation are not bounded. None of the
// base's placement computations is used: the frame update places the camera
// directly.
//
// Save games: after the base's placement, the four values, their four
// rates, the rate factor and the minimum distance (OWN_STATE_VALUES floats),
// so that a game saved while the camera moves goes on moving it alike once
// loaded.
//
// No script methods of its own (the base's 16 to 49 apply). Made at run
// time, never stored: no chunk and no image. Main thread only.

#include <cstdint>

#include "GameLayer/Sources/CameraSystem/CamSystemAbc.h"

namespace VYN {
namespace SINT {

class CHASE_SYSTEM : public CAM_SYSTEM_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4116;
  static constexpr float DEFAULT_DISTANCE = 400.0f;
  static constexpr float DEFAULT_HEIGHT = 300.0f;
  static constexpr float DEFAULT_ELEVATION = 110.0f;
  static constexpr float DEFAULT_MIN_DISTANCE = 1.0f;
  // The largest scaled frame delta a step takes.
  static constexpr float MAX_STEP = 3.0f;
  // AdaptToTargetSize: k = size / this; distance, height and elevation are
  // these shares of k x size.
  static constexpr float REFERENCE_SIZE = 180.0f;
  static constexpr float ADAPTED_DISTANCE = 2.2f;
  static constexpr float ADAPTED_HEIGHT = 1.6f;
  static constexpr float ADAPTED_ELEVATION = 0.6f;

  static constexpr int32_t OWN_STATE_VALUES = 10;

  CHASE_SYSTEM(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~CHASE_SYSTEM() override;

  void WriteState(KCORE::IO_STREAM& stream) override;
  void ReadState(KCORE::IO_STREAM& stream) override;

  // ---- overrides ----
  // The four values stepped by their rates, the distance kept at the
  // minimum or more, the camera placed and turned towards the target
  // raised by the elevation. Nothing without camera or target.
  void ComputeCamera() override;
  int32_t GetSystemKind() override { return KIND_CHASE; }
  // ComputeCamera when camera and target are set, the system is active and
  // the target triggers zones.
  void FrameUpdate() override;
  void ShowDebug(const COM_INSTANCE&) override {}
  void HideDebug(const COM_INSTANCE&) override {}

  // ---- what the gameplays drive ----
  void SetDistanceAndHeightSpeeds(float distanceRate, float heightRate) {
    m_distanceRate = distanceRate;
    m_heightRate = heightRate;
  }
  void SetYawSpeed(float yawRate) { m_yawRate = yawRate; }
  void SetElevationSpeed(float elevationRate) { m_elevationRate = elevationRate; }
  // Rate factor x 2 or x 0.5, without bound.
  void DoubleRateFactor() { m_rateFactor *= 2.0f; }
  void HalveRateFactor() { m_rateFactor *= 0.5f; }
  // Distance, height and elevation from the largest size of the target's
  // bounding box r (k = r / 180: 2.2 k r, 1.6 k r, 0.6 k r); nothing
  // without a target or with r at most 0.000001.
  void AdaptToTargetSize();

  float GetYaw() const { return m_yaw; }
  void SetYaw(float yaw) { m_yaw = yaw; }
  float GetElevation() const { return m_elevation; }
  void SetElevation(float elevation) { m_elevation = elevation; }
  float GetDistance() const { return m_distance; }
  void SetDistance(float distance) { m_distance = distance; }
  float GetHeight() const { return m_height; }
  void SetHeight(float height) { m_height = height; }
  float GetDistanceRate() const { return m_distanceRate; }
  float GetHeightRate() const { return m_heightRate; }
  float GetYawRate() const { return m_yawRate; }
  float GetElevationRate() const { return m_elevationRate; }
  float GetChaseMinDistance() const { return m_chaseMinDistance; }
  void SetChaseMinDistance(float distance) { m_chaseMinDistance = distance; }
  float GetRateFactor() const { return m_rateFactor; }

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  // The system a reference names (loaded on demand), or null.
  static CHASE_SYSTEM* From(const COM_INSTANCE& reference);

 private:
  float m_distance = DEFAULT_DISTANCE;
  float m_height = DEFAULT_HEIGHT;
  float m_yaw = 0.0f;
  float m_elevation = DEFAULT_ELEVATION;
  float m_distanceRate = 0.0f;
  float m_heightRate = 0.0f;
  float m_yawRate = 0.0f;
  float m_elevationRate = 0.0f;
  float m_chaseMinDistance = DEFAULT_MIN_DISTANCE;
  float m_rateFactor = 1.0f;
};

}  // namespace SINT
}  // namespace VYN
