#include "GameLayer/Sources/Camera/ScriptCamera.h"

#include <new>

#include "3DEngine/Sources/SceneGraph/Entities/Camera/Camera.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Camera/CameraLinks.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Angle3D.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

void InitScriptCameraClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_scriptCameraDescriptor(VYN_STRING(""), SCRIPT_CAMERA::CLASS_ID, nullptr,
                                                                 static_cast<int32_t>(sizeof(SCRIPT_CAMERA)),
                                                                 &InitScriptCameraClass, VYN_STRING(""),
                                                                 SCRIPT_ENTITY_ABC::GetClassDescriptor());

int32_t ConstructScriptCamera(void* self, void*, void* arguments) {
  new (self) SCRIPT_CAMERA(&s_scriptCameraDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructScriptCamera(void* self, void*, void*) {
  static_cast<SCRIPT_CAMERA*>(static_cast<KCOM::COMMUNICATOR*>(self))->~SCRIPT_CAMERA();
  return 0;
}

void InitScriptCameraClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructScriptCamera, &DestructScriptCamera);
  descriptor->AddChunkReader("SPCM_CHK", SCRIPT_CAMERA::CHUNK_VERSION, &SCRIPT_CAMERA::ReadChunk);
  SCRIPT_CAMERA::RegisterScriptMethods(descriptor);
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_scriptCameraImage(KCORE::IMAGE_FAMILY_CLASS, SCRIPT_CAMERA::CLASS_ID,
                                                         SCRIPT_CAMERA::IMAGE_SIZE, "SCRIPT_CAMERA",
                                                         &SCRIPT_CAMERA::BuildImageLayout);

}  // namespace

const char* const SCRIPT_CAMERA::PROPERTY_NAMES[PROPERTY_COUNT] = {"_rFocalAngle", "_rAspectRatio",
                                                                   "_rNearClippingDistance", "_rFarClippingDistance"};

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* SCRIPT_CAMERA::GetClassDescriptor() { return &s_scriptCameraDescriptor; }

void SCRIPT_CAMERA::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) { SCRIPT_ENTITY_ABC::BuildImageLayout(layout); }

SCRIPT_CAMERA::SCRIPT_CAMERA(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : SCRIPT_ENTITY_ABC(descriptor, handle) {
  CreateNodeWithEntity(M3D::CAMERA::GetClassDescriptor());
  SetFocalAngle(NEW_FOCAL_ANGLE);
}

SCRIPT_CAMERA::~SCRIPT_CAMERA() { m_target.Clear(); }

COM_INSTANCE SCRIPT_CAMERA::Create() {
  COM_INSTANCE reference;
  reference.CreateNewFromDescriptor(GetClassDescriptor(), VYN_STRING(""));
  return reference;
}

SCRIPT_CAMERA* SCRIPT_CAMERA::From(const COM_INSTANCE& reference) {
  if (reference.IsNull()) return nullptr;
  return dynamic_cast<SCRIPT_CAMERA*>(reference.GetCommunicator(0));
}

M3D::CAMERA* SCRIPT_CAMERA::GetEngineCamera() {
  M3D::NODE* node = GetNode();
  if (node == nullptr) return nullptr;
  return dynamic_cast<M3D::CAMERA*>(node->GetEntity());
}

void SCRIPT_CAMERA::ReleaseReferences() { SCRIPT_ENTITY_ABC::ReleaseReferences(); }
void SCRIPT_CAMERA::CopyFrom(MOVIE_PLAYABLE_ABC* source) { SCRIPT_ENTITY_ABC::CopyFrom(source); }
void SCRIPT_CAMERA::GetZoneTestBox(KCORE::AABB& box) { SCRIPT_ENTITY_ABC::GetZoneTestBox(box); }

void SCRIPT_CAMERA::SetFocalAngle(float radians) {
  if (M3D::CAMERA* camera = GetEngineCamera()) camera->SetFocalAngle(radians);
}
float SCRIPT_CAMERA::GetFocalAngle() {
  M3D::CAMERA* camera = GetEngineCamera();
  return camera != nullptr ? camera->GetFocalAngle() : 0.0f;
}
void SCRIPT_CAMERA::SetAspectRatio(float ratio) {
  if (M3D::CAMERA* camera = GetEngineCamera()) camera->SetAspectRatio(ratio);
}
float SCRIPT_CAMERA::GetAspectRatio() {
  M3D::CAMERA* camera = GetEngineCamera();
  return camera != nullptr ? camera->GetAspectRatio() : 0.0f;
}
void SCRIPT_CAMERA::SetNearClippingDistance(float distance) {
  if (M3D::CAMERA* camera = GetEngineCamera()) camera->SetNearClippingDistance(distance);
}
float SCRIPT_CAMERA::GetNearClippingDistance() {
  M3D::CAMERA* camera = GetEngineCamera();
  return camera != nullptr ? camera->GetNearDistance() : 0.0f;
}
void SCRIPT_CAMERA::SetFarClippingDistance(float distance) {
  if (M3D::CAMERA* camera = GetEngineCamera()) camera->SetFarClippingDistance(distance);
}
float SCRIPT_CAMERA::GetFarClippingDistance() {
  M3D::CAMERA* camera = GetEngineCamera();
  return camera != nullptr ? camera->GetFarDistance() : 0.0f;
}
void SCRIPT_CAMERA::SetFocalAngleInDegrees(float degrees) { SetFocalAngle(degrees * DEGREES_TO_RADIANS); }
float SCRIPT_CAMERA::GetFocalAngleInDegrees() { return GetFocalAngle() * RADIANS_TO_DEGREES; }
void SCRIPT_CAMERA::SetProjection(const CAMERA_PROJECTION& projection) {
  SetFocalAngle(projection.focalAngle);
  SetAspectRatio(projection.aspectRatio);
  SetNearClippingDistance(projection.nearDistance);
  SetFarClippingDistance(projection.farDistance);
}
bool SCRIPT_CAMERA::GetProjection(CAMERA_PROJECTION& projection) {
  projection = CAMERA_PROJECTION{0.0f, 0.0f, 0.0f, 0.0f};
  M3D::CAMERA* camera = GetEngineCamera();
  if (camera == nullptr) return false;
  projection = CAMERA_PROJECTION{camera->GetFocalAngle(), camera->GetAspectRatio(), camera->GetNearDistance(),
                                 camera->GetFarDistance()};
  return true;
}
float SCRIPT_CAMERA::GetProperty(int32_t) { return 0.0f; }
void SCRIPT_CAMERA::SetProperty(int32_t, float) {}

void SCRIPT_CAMERA::SetGlobalMatrix(const QUATERNION&) {}
void SCRIPT_CAMERA::LookAtPoint(const POINT3D&) {}
void SCRIPT_CAMERA::LookAtCoordinates(float, float, float) {}
void SCRIPT_CAMERA::RotateZ(float) {}
void SCRIPT_CAMERA::AttachFreeCamBehaviour() {}
void SCRIPT_CAMERA::DetachFreeCamBehaviour() {}
void SCRIPT_CAMERA::SetTargetFollowing(bool) {}
void SCRIPT_CAMERA::SetOffsetAngles(const ANGLE3D&) {}
void SCRIPT_CAMERA::SetPositionFollowFactors(float x, float y, float z) {
  m_positionFactors[0] = x;
  m_positionFactors[1] = y;
  m_positionFactors[2] = z;
}
void SCRIPT_CAMERA::SetRotationFollowFactors(float pitch, float heading, float remainder) {
  m_rotationFactors[0] = pitch;
  m_rotationFactors[1] = heading;
  m_rotationFactors[2] = remainder;
}
void SCRIPT_CAMERA::UpdateAttachment() {}
void SCRIPT_CAMERA::StopShots() {}
void SCRIPT_CAMERA::LeaveFollowingList() {}

void SCRIPT_CAMERA::CallMethod(int32_t, const void*, void*) {}
void SCRIPT_CAMERA::RegisterScriptMethods(KCOM::CLASS_DESCRIPTOR*) {}
const KSERV::SCRIPT_METHOD_SIGNATURE* SCRIPT_CAMERA::GetMethodSignatures(int32_t& count) {
  count = 0;
  return nullptr;
}
bool SCRIPT_CAMERA::DecodeChunk(const uint8_t*, uint32_t, MATRIX&, CAMERA_PROJECTION&, const char*& reason) {
  reason = "not read";
  return false;
}
void SCRIPT_CAMERA::ReadChunk(KCORE::IO_STREAM*, void*) {}

}  // namespace VYN::SINT
