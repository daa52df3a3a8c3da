/*
 * Steers a third-person camera by adding rates to a distance, height, yaw and elevation kept
 * relative to the target. FrameUpdate decides whether a frame counts, and ComputeCamera then steps
 * the values and places the camera from the results, so a rate or value set between frames shows
 * at the next computation. AdaptToTargetSize overwrites three of the values but moves nothing
 * itself.
 */
#include "GameLayer/Sources/CameraSystem/ChaseSystem.h"

#include <algorithm>
#include <cmath>

#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Time/Time.h"

namespace VYN::SINT {

namespace {

// Declared ahead because the descriptor below takes this function's address, while its body names
// the descriptor.
void InitChaseSystemClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_chaseSystemDescriptor(VYN_STRING(""), CHASE_SYSTEM::CLASS_ID, nullptr,
                                                      static_cast<int32_t>(sizeof(CHASE_SYSTEM)),
                                                      &InitChaseSystemClass, VYN_STRING(""),
                                                      CAM_SYSTEM_ABC::GetClassDescriptor());

void InitChaseSystemClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<CHASE_SYSTEM, &s_chaseSystemDescriptor>(descriptor);
}

// The main clock's scaled frame delta kept within [0, 3] (one unit per
// frame at the nominal rate); 0 without a time source.
float ChaseStep() {
  // The upper limit keeps a long frame from throwing the camera far: at rate 2 and factor 1, a
  // delta of 5 frames moves a value by 6, not 10.
  KCORE::TIME* time = KCORE::TIME::Instance();
  const float s = time != nullptr ? time->GetMainClock().GetDeltaFrames() : 0.0f;
  return std::clamp(s, 0.0f, CHASE_SYSTEM::MAX_STEP);
}

}  // namespace

CHASE_SYSTEM::CHASE_SYSTEM(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : CAM_SYSTEM_ABC(descriptor, handle) {}

CHASE_SYSTEM::~CHASE_SYSTEM() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* CHASE_SYSTEM::GetClassDescriptor() { return &s_chaseSystemDescriptor; }

CHASE_SYSTEM* CHASE_SYSTEM::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<CHASE_SYSTEM>(reference.GetCommunicator(0));
}

void CHASE_SYSTEM::FrameUpdate() {
  if (!m_active || !HasCamera() || !HasTarget()) return;
  SCRIPT_ENTITY_ABC* target = GetTarget();
  // GetTarget is tested even though HasTarget passed, as the target may still come back null.
  if (target == nullptr || !target->HasFlag(SEF_TRIGGERS_ZONES)) return;
  ComputeCamera();
}

void CHASE_SYSTEM::WriteState(KCORE::IO_STREAM& stream) {
  CAM_SYSTEM_ABC::WriteState(stream);
  // This order is the saved layout and must match the indexes in ReadState. The rate factor comes
  // before the minimum distance, unlike the order of the member declarations.
  for (float value : {m_distance, m_height, m_yaw, m_elevation, m_distanceRate, m_heightRate, m_yawRate,
                      m_elevationRate, m_rateFactor, m_chaseMinDistance})
    stream.PutFloat(value);
}

void CHASE_SYSTEM::ReadState(KCORE::IO_STREAM& stream) {
  float own[OWN_STATE_VALUES];
  // When this fails, the ten members of this class keep their present values.
  if (!ReadPlacement(stream, own, OWN_STATE_VALUES, -1)) return;
  m_distance = own[0];
  m_height = own[1];
  m_yaw = own[2];
  m_elevation = own[3];
  m_distanceRate = own[4];
  m_heightRate = own[5];
  m_yawRate = own[6];
  m_elevationRate = own[7];
  m_rateFactor = own[8];
  m_chaseMinDistance = own[9];
}

void CHASE_SYSTEM::ComputeCamera() {
  SCRIPT_CAMERA* camera = GetCamera();
  SCRIPT_ENTITY_ABC* target = GetTarget();
  if (camera == nullptr || target == nullptr) return;
  const float s = ChaseStep();
  const POINT3D p = target->GetGlobalPosition();
  // With rate 4, step 1.5 and factor 2 the distance grows by 12.
  m_distance += m_distanceRate * s * m_rateFactor;
  m_height += m_heightRate * s * m_rateFactor;
  m_yaw += m_yawRate * s * m_rateFactor;
  m_elevation += m_elevationRate * s * m_rateFactor;
  // Applied after the step and before placement, so the camera is not placed closer than the
  // minimum. The rate is left as it is.
  if (m_distance < m_chaseMinDistance) m_distance = m_chaseMinDistance;
  // Yaw 0 puts the camera on the target's +z side, and a yaw of pi/2 on its +x side.
  camera->SetGlobalPositionXYZ(p.x + std::sin(m_yaw) * m_distance, p.y + m_height,
                               p.z + std::cos(m_yaw) * m_distance);
  if (M3D::NODE* node = camera->GetNode()) node->LookAt(VECTOR(p.x, p.y + m_elevation, p.z));
}

void CHASE_SYSTEM::AdaptToTargetSize() {
  SCRIPT_ENTITY_ABC* target = GetTarget();
  if (target == nullptr) return;
  KCORE::AABB box;
  target->GetZoneTestBox(box);
  const float r = box.GetSize();
  // Written as a negated test so that a NaN size is turned away too.
  if (!(r > 0.000001f)) return;
  // The size enters twice, so the results grow with its square: size 180 gives distance 396,
  // height 288 and elevation 108, while size 360 gives four times as much.
  const float k = r / REFERENCE_SIZE;
  m_distance = ADAPTED_DISTANCE * k * r;
  m_height = ADAPTED_HEIGHT * k * r;
  m_elevation = ADAPTED_ELEVATION * k * r;
}

}  // namespace VYN::SINT
