#pragma once
// M3D::CAM_FREE_STRUCT: the free-camera kind of run-time anim node. It moves
// and turns the scene-graph node of its container (and a companion node made
// with it) from held keys, read through 19 key bindings whose handlers hang
// on input-object observers shared by every free camera. The camera moves
// only while its CAM_FREE is active; its time line loops forever.
//
// Without a keyboard of at least 102 keys no handler is installed and the
// next sampling tries again. Setting the bindings up again never adds a
// camera's handler twice. Binding indices outside 0 to 18 are ignored. The
// camera entity's focal angle is reached through hooks the camera class
// installs. Main thread only.

#include <cstdint>

#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeStruct.h"
#include "KernelCore/Sources/Math/Matrix.h"

namespace VYN {
namespace M3D {

class NODE;
class CAM_FREE;

class CAM_FREE_STRUCT : public ANIM_NODE_STRUCT {
 public:
  static constexpr int32_t BINDING_COUNT = 19;
  static constexpr int32_t KEY_OBJECT_KIND = 10;
  static constexpr int32_t MIN_KEYS = 102;
  static constexpr float MOVE_RATE = 5.0f;
  static constexpr float TURN_RATE = 0.05f;
  static constexpr float FOCAL_RATE = 0.01f;
  static constexpr float DEFAULT_FOCAL = 1.0471976f;  // 60 degrees

  // The focal angle of a node's camera entity (false: no camera there).
  using FOCAL_GET = bool (*)(NODE& node, float& angle);
  using FOCAL_SET = void (*)(NODE& node, float angle);
  static void SetFocalHooks(FOCAL_GET get, FOCAL_SET set);
  // Drops the observers shared by the free cameras (end of the program and
  // tests).
  static void ReleaseSharedObservers();

  CAM_FREE_STRUCT();
  ~CAM_FREE_STRUCT() override;

  void SampleAt(float time) override;
  void GetRootRotationAt(float, QUATERNION* out) override { out->SetIdentity(); }
  void GetRootTranslationAt(float, VECTOR* out) override { out->Set(0.0f, 0.0f, 0.0f); }

  void SetupBindings();
  void ResetBindings() { m_deviceIndex = -1; }
  void SetKeyBinding(int32_t index, int32_t code);
  int32_t GetKeyBinding(int32_t index) const;
  void SetRoll(float angle);
  float GetRoll() const { return m_roll; }
  NODE* GetCameraNode() const;
  NODE* GetCompanionNode() const;
  void ClearMotion();
  const VECTOR& GetLastMove() const { return m_lastMove; }
  float GetSpeedFactor() const { return m_speedFactor; }
  bool IsFast() const { return m_fast; }
  int32_t GetDeviceIndex() const { return m_deviceIndex; }
  const MATRIX& GetOutputMatrix() const { return m_outputMatrix; }

  // Key event of binding b (value: non-zero while held).
  void OnKey(int32_t binding, int32_t value);

 private:
  bool IsOwnerActive() const;
  void MoveNode(NODE& node, float d, float turn);

  VECTOR m_lastMove{0.0f, 0.0f, 0.0f};
  COM_INSTANCE m_companion;
  VECTOR m_accumulated{0.0f, 0.0f, 0.0f};
  float m_accumulatedTurn = 0.0f;
  float m_accumulatedPitch = 0.0f;
  int32_t m_keyCodes[BINDING_COUNT] = {};
  int32_t m_deviceIndex = -1;
  bool m_hasHandler[BINDING_COUNT] = {};
  float m_keyValues[BINDING_COUNT] = {};
  float m_speedFactor = 1.0f;
  bool m_fast = false;
  float m_roll = 0.0f;
  MATRIX m_outputMatrix;
};

}  // namespace M3D
}  // namespace VYN
