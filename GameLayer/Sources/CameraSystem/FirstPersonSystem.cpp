/*
 * Holds a camera at the eye of a target entity and, unless the configuration frees the heading,
 * turns the entity to follow the camera's yaw. FrameUpdate checks that the system may run, then
 * Update leads to CheckView, which first carries the heading from camera to node and then derives
 * the eye and the camera's rotation from that node. The update counter delays the first of these
 * steps after Activate, so the camera takes up the target's heading before it starts to drive it.
 */
#include "GameLayer/Sources/CameraSystem/FirstPersonSystem.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Camera/CameraIcon.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Quaternion.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

constexpr float kFirstPersonPi = 3.1415927f;

void InitFirstPersonSystemClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_firstPersonSystemDescriptor(VYN_STRING(""), FIRST_PERSON_SYSTEM::CLASS_ID, nullptr,
                                                            static_cast<int32_t>(sizeof(FIRST_PERSON_SYSTEM)),
                                                            &InitFirstPersonSystemClass, VYN_STRING(""),
                                                            CAM_SYSTEM_ABC::GetClassDescriptor());

// Numbers must run on from 50 without a gap, because registration derives them from the entry
// count alone. Methods 50 and 51 take a float, and 52 returns one.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE FIRST_PERSON_SYSTEM_METHODS[] = {{50, "f", '-'}, {51, "f", '-'}, {52, "", 'f'}};
constexpr int32_t FIRST_PERSON_SYSTEM_METHOD_COUNT =
    static_cast<int32_t>(sizeof(FIRST_PERSON_SYSTEM_METHODS) / sizeof(FIRST_PERSON_SYSTEM_METHODS[0]));

// Expands to one AddScriptMethod call per table entry; three entries register 50, 51 and 52.
template <int32_t... N>
void AddFirstPersonSystemMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  (KSERV::AddScriptMethod(descriptor, 50 + N, &KCOM::CLASS_REGISTRATION::Method<FIRST_PERSON_SYSTEM, 50 + N>), ...);
}

void InitFirstPersonSystemClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<FIRST_PERSON_SYSTEM, &s_firstPersonSystemDescriptor>(descriptor);
  AddFirstPersonSystemMethods(descriptor, std::make_integer_sequence<int32_t, FIRST_PERSON_SYSTEM_METHOD_COUNT>());
}

// The game configuration's free-heading flag; clear without a
// configuration.
bool FreeHeading() {
  GAME_CONFIG* config = GAME_CONFIG::GetInstancePointer();
  return config != nullptr && config->GetFreeHeading();
}

}  // namespace

FIRST_PERSON_SYSTEM::FIRST_PERSON_SYSTEM(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : CAM_SYSTEM_ABC(descriptor, handle) {}

FIRST_PERSON_SYSTEM::~FIRST_PERSON_SYSTEM() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* FIRST_PERSON_SYSTEM::GetClassDescriptor() { return &s_firstPersonSystemDescriptor; }

FIRST_PERSON_SYSTEM* FIRST_PERSON_SYSTEM::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<FIRST_PERSON_SYSTEM>(reference.GetCommunicator(0));
}

void FIRST_PERSON_SYSTEM::WriteState(KCORE::IO_STREAM& stream) {
  CAM_SYSTEM_ABC::WriteState(stream);
  // The counter is written as a float so that all four values take the same path. ReadState relies
  // on this order.
  for (float value : {m_cameraHeading, static_cast<float>(m_updateCount), m_eyeHeight, m_forwardOffset})
    stream.PutFloat(value);
}

void FIRST_PERSON_SYSTEM::ReadState(KCORE::IO_STREAM& stream) {
  float own[OWN_STATE_VALUES];
  if (!ReadPlacement(stream, own, OWN_STATE_VALUES, -1)) return;
  m_cameraHeading = own[0];
  // Clamped while still a float, so the conversion to an integer cannot overflow. A stored -2
  // becomes 0, and a count that ran past the limit under free heading comes back as the limit.
  m_updateCount = static_cast<int32_t>(std::clamp(own[1], 0.0f, static_cast<float>(UPDATES_BEFORE_HEADING)));
  m_eyeHeight = own[2];
  m_forwardOffset = own[3];
}

void FIRST_PERSON_SYSTEM::FrameUpdate() {
  if (!m_active) return;
  SCRIPT_ENTITY_ABC* target = GetTarget();
  if (target == nullptr || !target->HasFlag(SEF_TRIGGERS_ZONES)) return;
  Update();
}

void FIRST_PERSON_SYSTEM::Update() { CheckView(); }

void FIRST_PERSON_SYSTEM::CheckView() {
  SCRIPT_CAMERA* camera = GetCamera();
  SCRIPT_ENTITY_ABC* target = GetTarget();
  M3D::NODE* node = target != nullptr ? target->GetNode() : nullptr;
  // Returning before the increment means that updates without a camera or node do not use up the
  // delay.
  if (camera == nullptr || node == nullptr) return;
  ++m_updateCount;
  // With a limit of N, the first N updates after activation leave the target's heading alone and
  // update N + 1 is the first to write it. Setting the counter back to N below lets each later
  // update pass this test again without the count growing.
  if (!FreeHeading() && m_updateCount > UPDATES_BEFORE_HEADING) {
    float aboutX = 0.0f, aboutY = 0.0f, aboutZ = 0.0f;
    camera->GetGlobalRotation().GetEulerAngles(aboutX, aboutY, aboutZ);
    // The half turn is needed because camera and node face opposite ways along their own axes; the
    // rotation given to the camera further down contains the matching half turn.
    m_cameraHeading = aboutY + kFirstPersonPi;
    MATRIX global = node->GetGlobalMatrix();
    global.SetRotationY(m_cameraHeading);
    node->SetGlobalMatrix(global);
    m_updateCount = UPDATES_BEFORE_HEADING;
  }
  node->GetGlobalMatrix();
  QUATERNION pitch, heading, rest;
  // Taken after the heading was written, so it reflects this update's turn. Only the heading part
  // is used below, which keeps the node's pitch and remaining rotation out of the camera.
  node->DecomposeGlobalMatrix(pitch, heading, rest);
  VECTOR forward(0.0f, 0.0f, 1.0f);
  node->RotateVectorToGlobal(forward);
  // Flattened and then normalized, so a tilted node does not shorten the forward offset or change
  // the eye's height.
  forward.y = 0.0f;
  // A node looking straight up or down has no horizontal heading: the eye
  // then stays above the node.
  if (forward.Normalize(1.0f) == 0.0f) forward = VECTOR(0.0f, 0.0f, 0.0f);
  // For a node at the origin facing +z, an eye height of 170 and a forward offset of 20 put the
  // eye at (0, 170, 20).
  const VECTOR offset(forward.x * m_forwardOffset, m_eyeHeight, forward.z * m_forwardOffset);
  const VECTOR eye = node->GetGlobalPosition() + offset;
  m_eye = POINT3D(eye.x, eye.y, eye.z);
  camera->SetGlobalPosition(m_eye);
  QUATERNION orientation;
  orientation.SetMul(QUATERNION(0.0f, 0.0f, 1.0f, 0.0f), heading);
  camera->SetGlobalRotation(orientation);
  m_currentOrientation = orientation;
  // Lies one more forward offset beyond the eye at the same height, (0, 170, 40) in the example
  // above. The camera's rotation does not depend on it.
  m_lookAt = POINT3D(eye.x + offset.x, eye.y, eye.z + offset.z);
  // Set again on every update, so another focal angle given to this camera lasts only until the
  // next one.
  camera->SetFocalAngle(FOCAL_ANGLE);
}

void FIRST_PERSON_SYSTEM::Activate() {
  CAM_SYSTEM_ABC::Activate();
  // Restarts the delay, so a reactivated system again begins from the target's heading, not from
  // wherever the camera was looking.
  m_updateCount = 0;
  if (SCRIPT_CAMERA_ICO* icon = SCRIPT_CAMERA_ICO::From(m_camera)) {
    icon->SetFirstPersonMode(true);
    icon->UpdateMatrix();
  }
}

void FIRST_PERSON_SYSTEM::Deactivate() {
  // The mode is cleared before the base deactivates, the reverse of the order in Activate. A
  // camera that is not a SCRIPT_CAMERA_ICO is skipped.
  if (SCRIPT_CAMERA_ICO* icon = SCRIPT_CAMERA_ICO::From(m_camera)) icon->SetFirstPersonMode(false);
  CAM_SYSTEM_ABC::Deactivate();
}

// ---------------------------------------------------------------- script side

const KSERV::SCRIPT_METHOD_SIGNATURE* FIRST_PERSON_SYSTEM::GetMethodSignatures(int32_t& count) {
  count = FIRST_PERSON_SYSTEM_METHOD_COUNT;
  return FIRST_PERSON_SYSTEM_METHODS;
}

void FIRST_PERSON_SYSTEM::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER reader(arguments);
  switch (number) {
    // Only the value is stored; the camera moves at the next CheckView.
    case METHOD_SET_EYE_HEIGHT: m_eyeHeight = reader.Float(); return;
    case METHOD_SET_FORWARD_OFFSET: m_forwardOffset = reader.Float(); return;
    case METHOD_GET_FORWARD_OFFSET: KSERV::StoreResult<float>(result, m_forwardOffset); return;
    // Passing other numbers on keeps the base's script methods callable on this class.
    default: CAM_SYSTEM_ABC::CallMethod(number, arguments, result); return;
  }
}

}  // namespace VYN::SINT
