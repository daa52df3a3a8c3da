#pragma once
// SINT::PLANE_BANK (class id 4081, a container): a camera bank whose
// elements (PLANE_BANK_ELM, PlaneBankElm.h) are pieces of planes over the
// walkable ground. The plane camera system asks it for the first enabled
// element containing a point (FindElementAtPoint) and places its camera at
// the bank's camera distance with the bank's focal angle. It always has a
// current element (HasCurrentElement is true even when empty); the current
// element itself is the base bank's (the last element).
//
// Chunk "PBC_CHK" (floats 32-bit IEEE, little-endian): version 1 no
// payload, CameraDistance reset to 350.0; version 2 CameraDistance;
// version 3 CameraDistance, FocalAngle. A chunk too short for its version
// is refused with a warning (nothing changes).
//
// Stored image (32-bit layout): the camera bank's 136 bytes,
// CameraDistance 136, FocalAngle 140; 144 bytes. Main thread only.

#include <cstdint>

#include "GameLayer/Sources/CameraBank/CamBankAbc.h"

namespace VYN {
namespace SINT {

class PLANE_BANK : public CAM_BANK_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4081;
  static constexpr float DEFAULT_CAMERA_DISTANCE = 350.0f;
  static constexpr float DEFAULT_FOCAL_ANGLE = 1.047f;
  static constexpr uint32_t CAMERA_DISTANCE_OFFSET = 136;
  static constexpr uint32_t FOCAL_ANGLE_OFFSET = 140;
  static constexpr uint32_t IMAGE_SIZE = 144;

  PLANE_BANK(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~PLANE_BANK() override;

  int32_t GetBankKind() override { return KIND_PLANE; }
  // A new dynamic PLANE_BANK_ELM.
  void CreateElement(COM_INSTANCE& element) override;
  bool HasCurrentElement() override { return true; }

  float GetCameraDistance() const { return m_cameraDistance; }
  float GetFocalAngle() const { return m_focalAngle; }
  void SetCameraDistance(float distance) { m_cameraDistance = distance; }
  void SetFocalAngle(float angle) { m_focalAngle = angle; }

  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetClassDescriptor();
  static PLANE_BANK* From(const COM_INSTANCE& reference);

 private:
  float m_cameraDistance = DEFAULT_CAMERA_DISTANCE;
  float m_focalAngle = DEFAULT_FOCAL_ANGLE;
};

}  // namespace SINT
}  // namespace VYN
