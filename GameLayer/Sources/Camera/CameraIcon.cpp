#include "GameLayer/Sources/Camera/CameraIcon.h"

#include <new>

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

void InitCameraIconClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_cameraIconDescriptor(VYN_STRING(""), SCRIPT_CAMERA_ICO::CLASS_ID, nullptr,
                                                               static_cast<int32_t>(sizeof(SCRIPT_CAMERA_ICO)),
                                                               &InitCameraIconClass, VYN_STRING(""),
                                                               SCRIPT_CAMERA::GetClassDescriptor());

int32_t ConstructCameraIcon(void* self, void*, void* arguments) {
  new (self) SCRIPT_CAMERA_ICO(&s_cameraIconDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructCameraIcon(void* self, void*, void*) {
  static_cast<SCRIPT_CAMERA_ICO*>(static_cast<KCOM::COMMUNICATOR*>(self))->~SCRIPT_CAMERA_ICO();
  return 0;
}

void InitCameraIconClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructCameraIcon, &DestructCameraIcon);
  SCRIPT_CAMERA_ICO::RegisterScriptMethods(descriptor);
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_cameraIconImage(KCORE::IMAGE_FAMILY_CLASS, SCRIPT_CAMERA_ICO::CLASS_ID,
                                                       SCRIPT_CAMERA_ICO::IMAGE_SIZE, "SCRIPT_CAMERA_ICO",
                                                       &SCRIPT_CAMERA_ICO::BuildImageLayout);

}  // namespace

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* SCRIPT_CAMERA_ICO::GetClassDescriptor() { return &s_cameraIconDescriptor; }

void SCRIPT_CAMERA_ICO::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) { SCRIPT_CAMERA::BuildImageLayout(layout); }

SCRIPT_CAMERA_ICO::SCRIPT_CAMERA_ICO(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : SCRIPT_CAMERA(descriptor, handle) {}

SCRIPT_CAMERA_ICO::~SCRIPT_CAMERA_ICO() = default;

COM_INSTANCE SCRIPT_CAMERA_ICO::Create() {
  COM_INSTANCE reference;
  reference.CreateNewFromDescriptor(GetClassDescriptor(), VYN_STRING(""));
  return reference;
}

SCRIPT_CAMERA_ICO* SCRIPT_CAMERA_ICO::From(const COM_INSTANCE& reference) {
  if (reference.IsNull()) return nullptr;
  return dynamic_cast<SCRIPT_CAMERA_ICO*>(reference.GetCommunicator(0));
}

void SCRIPT_CAMERA_ICO::Activate() {
  m_active = true;
  UpdateMatrix();
}
void SCRIPT_CAMERA_ICO::UpdateMatrix() {}
void SCRIPT_CAMERA_ICO::Update() {}
void SCRIPT_CAMERA_ICO::Step(float dtMs) {
  m_clock += dtMs;
  Update();
}
float SCRIPT_CAMERA_ICO::PitchRoom(const QUATERNION&, int32_t) { return 0.0f; }
void SCRIPT_CAMERA_ICO::UpdateCameraIcons(float) {}
void SCRIPT_CAMERA_ICO::ClearCameraIcons() {}
int32_t SCRIPT_CAMERA_ICO::GetCameraIconCount() { return 0; }
SCRIPT_CAMERA_ICO* SCRIPT_CAMERA_ICO::GetCameraIcon(int32_t) { return nullptr; }
void SCRIPT_CAMERA_ICO::CallMethod(int32_t, const void*, void*) {}
void SCRIPT_CAMERA_ICO::RegisterScriptMethods(KCOM::CLASS_DESCRIPTOR*) {}
const KSERV::SCRIPT_METHOD_SIGNATURE* SCRIPT_CAMERA_ICO::GetMethodSignatures(int32_t& count) {
  count = 0;
  return nullptr;
}

}  // namespace VYN::SINT
