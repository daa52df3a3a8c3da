/*
 * Ties a camera's free-camera behaviour to the system's own active state and registers the class.
 * The descriptor names the init function, which sets up construction and destruction. Activate and
 * Deactivate each run the base first and then fetch the camera through GetCamera, so this class
 * holds no camera pointer between calls.
 */
#include "GameLayer/Sources/CameraSystem/FreeCamSystem.h"

#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"

namespace VYN::SINT {

namespace {

// Declared ahead because the descriptor takes this function's address, while the function's body
// names the descriptor as a template argument.
void InitFreeCamSystemClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_freeCamSystemDescriptor(VYN_STRING(""), FREE_CAM_SYSTEM::CLASS_ID, nullptr,
                                                        static_cast<int32_t>(sizeof(FREE_CAM_SYSTEM)),
                                                        &InitFreeCamSystemClass, VYN_STRING(""),
                                                        CAM_SYSTEM_ABC::GetClassDescriptor());

void InitFreeCamSystemClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<FREE_CAM_SYSTEM, &s_freeCamSystemDescriptor>(descriptor);
}

}  // namespace

FREE_CAM_SYSTEM::FREE_CAM_SYSTEM(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : CAM_SYSTEM_ABC(descriptor, handle) {}

FREE_CAM_SYSTEM::~FREE_CAM_SYSTEM() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* FREE_CAM_SYSTEM::GetClassDescriptor() { return &s_freeCamSystemDescriptor; }

FREE_CAM_SYSTEM* FREE_CAM_SYSTEM::From(const COM_INSTANCE& reference) {
  // Both tests come before the handle is used to fetch the communicator, so a reference that fails
  // either one gives null. Callers must check the result.
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<FREE_CAM_SYSTEM>(reference.GetCommunicator(0));
}

void FREE_CAM_SYSTEM::Activate() {
  CAM_SYSTEM_ABC::Activate();
  if (SCRIPT_CAMERA* camera = GetCamera()) camera->AttachFreeCamBehaviour();
}

void FREE_CAM_SYSTEM::Deactivate() {
  CAM_SYSTEM_ABC::Deactivate();
  // The node's animations cleared (which removes the behaviour), and the
  // camera's own mark of the behaviour with them, so that it does not claim
  // a behaviour it no longer has.
  if (SCRIPT_CAMERA* camera = GetCamera()) camera->DetachFreeCamBehaviour();
}

}  // namespace VYN::SINT
