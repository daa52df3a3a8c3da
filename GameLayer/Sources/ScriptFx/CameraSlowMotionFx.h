#pragma once
// SINT::CAMERA_SLOW_MOTION_FX (class id 4151, a SCRIPT_FX_ABC): gives a
// camera (any script entity) a stroboscopic look. The camera runs free for
// the capture interval, is then pinned to the global pose it had at that
// moment for the hold time, runs free again, and so on; both times are
// counted in whole milliseconds (each frame's game time step truncated)
// from the frame on which the previous phase ended. Every test of a frame
// uses the counters as they stood before that frame's time is added.
//
// Start captures the pose (without pinning). A duration of 0 never ends
// the effect; otherwise the first update whose counted total has reached
// the duration stops it (that update still pins and counts). Stop leaves the
// camera where it is. A start without a camera is warned and refused: the
// effect is marked stopped and stays out of the running list; a camera
// released while running is no longer moved.
//
// Script methods 19 (SetCamera: a script entity or none), 20
// (SetCaptureInterval, ms), 21 (SetHoldTime, ms). Chunk "CAMSM_FX" version
// 1 reads nothing. The camera, when it is a databank object, is a child
// (kind 1) of the effect's dependencies.
//
// Stored image (32-bit layout): the effect's 32 bytes, camera 32 (packed
// id), capture interval 36, hold time 40, total time 44, time since capture
// 48, hold time elapsed 52, held position 64 (16 bytes), held orientation
// 80 (x, y, z, w), holding 96 (byte); 112 bytes. Main thread only.

#include <cstdint>

#include "GameLayer/Sources/ScriptFx/ScriptFxAbc.h"
#include "KernelCore/Sources/Math/Quaternion.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {
namespace SINT {

class SCRIPT_ENTITY_ABC;

class CAMERA_SLOW_MOTION_FX : public SCRIPT_FX_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4151;
  static constexpr uint32_t CAMERA_OFFSET = 32;
  static constexpr uint32_t CAPTURE_INTERVAL_OFFSET = 36;
  static constexpr uint32_t HOLD_TIME_OFFSET = 40;
  static constexpr uint32_t TOTAL_TIME_OFFSET = 44;
  static constexpr uint32_t SINCE_CAPTURE_OFFSET = 48;
  static constexpr uint32_t HOLD_ELAPSED_OFFSET = 52;
  static constexpr uint32_t HELD_POSITION_OFFSET = 64;
  static constexpr uint32_t HELD_ORIENTATION_OFFSET = 80;
  static constexpr uint32_t HOLDING_OFFSET = 96;
  static constexpr uint32_t IMAGE_SIZE = 112;

  enum METHOD : int32_t {
    METHOD_SET_CAMERA = 19,
    METHOD_SET_CAPTURE_INTERVAL,
    METHOD_SET_HOLD_TIME,
  };

  // No camera, capture interval and hold time 100 ms, not holding.
  CAMERA_SLOW_MOTION_FX(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);

  // Releases the camera.
  void ReleaseReferences() override;
  void CollectChildren(KCOM::COMMUNICATOR_CONTAINER* container) override;

  void Start() override;
  void Update() override;

  void SetCamera(const COM_INSTANCE& camera) { m_camera = camera; }
  const COM_INSTANCE& GetCamera() const { return m_camera; }
  void SetCaptureInterval(int32_t ms) { m_captureInterval = ms; }
  int32_t GetCaptureInterval() const { return m_captureInterval; }
  void SetHoldTime(int32_t ms) { m_holdTime = ms; }
  int32_t GetHoldTime() const { return m_holdTime; }
  int32_t GetTotalTime() const { return m_totalTime; }
  int32_t GetTimeSinceCapture() const { return m_sinceCapture; }
  int32_t GetHoldTimeElapsed() const { return m_holdElapsed; }
  const VECTOR& GetHeldPosition() const { return m_heldPosition; }
  const QUATERNION& GetHeldOrientation() const { return m_heldOrientation; }
  bool IsHolding() const { return m_holding; }

  static CAMERA_SLOW_MOTION_FX* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetDescriptor() { return GetClassDescriptor(); }
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);
  // "CAMSM_FX" version 1: nothing to read.
  static void ReadChunkV1(KCORE::IO_STREAM* stream, void* instance);

 private:
  SCRIPT_ENTITY_ABC* Camera() const;
  void Capture(SCRIPT_ENTITY_ABC& camera);

  COM_INSTANCE m_camera;
  int32_t m_captureInterval = 100;
  int32_t m_holdTime = 100;
  int32_t m_totalTime = 0;
  int32_t m_sinceCapture = 0;
  int32_t m_holdElapsed = 0;
  VECTOR m_heldPosition{0.0f, 0.0f, 0.0f};
  QUATERNION m_heldOrientation;
  bool m_holding = false;
};

}  // namespace SINT
}  // namespace VYN
