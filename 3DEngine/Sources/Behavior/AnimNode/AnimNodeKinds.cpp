/*
 * Defines the three concrete anim node classes and registers them with the component system. Each
 * constructor makes the run-time node of its kind and hands it to AdoptNode, and each destructor
 * deletes it before the base class is torn down. Script calls from 57 on reach CallKindMethod
 * through KindMethod, for the hips and camera kinds only. The free camera also keeps a
 * process-wide pointer to the current camera, changed by SetActive and by the camera's destructor.
 */
#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeKinds.h"

#include <new>

#include "3DEngine/Sources/Behavior/AnimNode/CamFree.h"
#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"
#include "3DEngine/Sources/Behavior/HipsAnim/HipsAnim.h"
#include "3DEngine/Sources/Behavior/TargetAnim/TargetAnim.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

namespace VYN::M3D {

namespace {

void InitHipsAnimClass(KCOM::CLASS_DESCRIPTOR* descriptor);
void InitTargetAnimClass(KCOM::CLASS_DESCRIPTOR* descriptor);
void InitCamFreeClass(KCOM::CLASS_DESCRIPTOR* descriptor);

// Each kind gives its own size and init function, and names the ANIM_NODE descriptor as its base,
// from which methods 16 to 56 come.
KCOM::COMMUNICATOR_DESCRIPTOR s_hipsAnimDescriptor(VYN_STRING(""), HIPS_ANIM::CLASS_ID, nullptr,
                                                   static_cast<int32_t>(sizeof(HIPS_ANIM)), &InitHipsAnimClass,
                                                   VYN_STRING(""), ANIM_NODE::GetClassDescriptor());
KCOM::COMMUNICATOR_DESCRIPTOR s_targetAnimDescriptor(VYN_STRING(""), TARGET_ANIM::CLASS_ID, nullptr,
                                                     static_cast<int32_t>(sizeof(TARGET_ANIM)), &InitTargetAnimClass,
                                                     VYN_STRING(""), ANIM_NODE::GetClassDescriptor());
KCOM::COMMUNICATOR_DESCRIPTOR s_camFreeDescriptor(VYN_STRING(""), CAM_FREE::CLASS_ID, nullptr,
                                                  static_cast<int32_t>(sizeof(CAM_FREE)), &InitCamFreeClass,
                                                  VYN_STRING(""), ANIM_NODE::GetClassDescriptor());

// A plain pointer that does not keep the camera loaded, so the destructor has to empty it.
CAM_FREE* s_currentFreeCamera = nullptr;


// There is no general body: each kind passes its own descriptor to its constructor, so a new kind
// needs a specialization of its own.
template <typename KIND>
int32_t ConstructKind(void* self, void*, void* arguments);
template <>
int32_t ConstructKind<HIPS_ANIM>(void* self, void*, void* arguments) {
  new (self) HIPS_ANIM(&s_hipsAnimDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}
template <>
int32_t ConstructKind<TARGET_ANIM>(void* self, void*, void* arguments) {
  new (self) TARGET_ANIM(&s_targetAnimDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}
template <>
int32_t ConstructKind<CAM_FREE>(void* self, void*, void* arguments) {
  new (self) CAM_FREE(&s_camFreeDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

// Destruction needs no descriptor, so one template serves all three kinds. The memory is not freed
// here.
template <typename KIND>
int32_t DestructKind(void* self, void*, void*) {
  static_cast<KIND*>(static_cast<KCOM::COMMUNICATOR*>(self))->~KIND();
  return 0;
}

// The cast is to the exact kind because numbers repeat between kinds: 57 binds an animation on
// HIPS_ANIM but switches a CAM_FREE on or off. A reference to another kind does nothing.
template <typename KIND, int32_t N>
int32_t KindMethod(void* self, void* result, void* arguments) {
  auto* reference = static_cast<COM_INSTANCE*>(self);
  if (reference == nullptr || reference->IsNull()) return 0;
  if (auto* node = dynamic_cast<KIND*>(reference->GetCommunicator(0))) node->CallKindMethod(N, arguments, result);
  return 0;
}

void InitHipsAnimClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructKind<HIPS_ANIM>, &DestructKind<HIPS_ANIM>);
  KSERV::AddScriptMethod(descriptor, 57, &KindMethod<HIPS_ANIM, 57>);
  // Method 58 answers a reference, so the class of the object is registered with it.
  KSERV::AddScriptMethod(descriptor, 58, &KindMethod<HIPS_ANIM, 58>, ANIM_PC::GetClassDescriptor());
  KSERV::AddScriptMethod(descriptor, 59, &KindMethod<HIPS_ANIM, 59>);
}

// This kind has no methods of its own, only the inherited ones.
void InitTargetAnimClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructKind<TARGET_ANIM>, &DestructKind<TARGET_ANIM>);
}

void InitCamFreeClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructKind<CAM_FREE>, &DestructKind<CAM_FREE>);
  KSERV::AddScriptMethod(descriptor, 57, &KindMethod<CAM_FREE, 57>);
  KSERV::AddScriptMethod(descriptor, 58, &KindMethod<CAM_FREE, 58>);
  KSERV::AddScriptMethod(descriptor, 59, &KindMethod<CAM_FREE, 59>);
}

}  // namespace

// ---- hips ----

KCOM::COMMUNICATOR_DESCRIPTOR* HIPS_ANIM::GetClassDescriptor() { return &s_hipsAnimDescriptor; }

// The base part is complete by now, so AdoptNode can set this object as the owner and reset the
// new node.
HIPS_ANIM::HIPS_ANIM(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : ANIM_NODE(descriptor, handle) {
  AdoptNode(new HIPS_ANIM_STRUCT());
}

// Deletes the node while the HIPS_ANIM part still exists. DeleteNode also clears the ownership
// flag, so the base destructor finds nothing left to delete.
HIPS_ANIM::~HIPS_ANIM() { DeleteNode(); }

// The cast is unchecked and relies on the constructor having adopted a HIPS_ANIM_STRUCT; any node
// adopted later has to be of that type too.
HIPS_ANIM_STRUCT* HIPS_ANIM::GetHips() const { return static_cast<HIPS_ANIM_STRUCT*>(GetNode()); }

void HIPS_ANIM::CallKindMethod(int32_t number, const void* arguments, void* result) {
  HIPS_ANIM_STRUCT* hips = GetHips();
  KSERV::ARGUMENT_READER in(arguments);
  switch (number) {
    case 57:
      // An empty reference is ignored, so this method cannot be used to unbind an animation.
      if (const COM_INSTANCE anim = in.Object(); hips != nullptr && !anim.IsNull())
        hips->BindAnimPC(anim);
      break;
    case 58:
      KSERV::StoreReferenceResult(result, hips != nullptr ? hips->GetAnimation() : COM_INSTANCE());
      break;
    case 59:
      if (const COM_INSTANCE anim = in.Object(); hips != nullptr && !anim.IsNull())
        hips->BindStreamAnimation(anim);
      break;
    default:
      break;
  }
}

// ---- look-at ----

KCOM::COMMUNICATOR_DESCRIPTOR* TARGET_ANIM::GetClassDescriptor() { return &s_targetAnimDescriptor; }

TARGET_ANIM::TARGET_ANIM(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : ANIM_NODE(descriptor, handle) {
  AdoptNode(new TARGET_ANIM_STRUCT());
}

TARGET_ANIM::~TARGET_ANIM() { DeleteNode(); }

TARGET_ANIM_STRUCT* TARGET_ANIM::GetTarget() const { return static_cast<TARGET_ANIM_STRUCT*>(GetNode()); }

// ---- free camera ----

KCOM::COMMUNICATOR_DESCRIPTOR* CAM_FREE::GetClassDescriptor() { return &s_camFreeDescriptor; }

// A new camera becomes current at once. With A made first and B second, B is current; when B goes
// there is none, and A does not come back by itself.
CAM_FREE::CAM_FREE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : ANIM_NODE(descriptor, handle) {
  AdoptNode(new CAM_FREE_STRUCT());
  SetActive(true);
}

CAM_FREE::~CAM_FREE() {
  // Only the current camera empties the pointer; the end of another one leaves it alone.
  if (s_currentFreeCamera == this) s_currentFreeCamera = nullptr;
  DeleteNode();
}

CAM_FREE_STRUCT* CAM_FREE::GetCamera() const { return static_cast<CAM_FREE_STRUCT*>(GetNode()); }

CAM_FREE* CAM_FREE::GetCurrent() { return s_currentFreeCamera; }

// The camera that was current before is not told, so its m_active stays true. GetCurrent, not
// IsActive, tells which camera is the current one.
void CAM_FREE::SetActive(bool on) {
  m_active = on;
  if (on)
    s_currentFreeCamera = this;
  else if (s_currentFreeCamera == this)
    s_currentFreeCamera = nullptr;
}

void CAM_FREE::CallKindMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER in(arguments);
  CAM_FREE_STRUCT* camera = GetCamera();
  switch (number) {
    case 57:
      SetActive(in.Bool());
      break;
    case 58: {
      // Index and code are read in separate statements to keep their packed order, and before the
      // null test.
      const int32_t index = in.Int();
      const int32_t code = in.Int();
      if (camera != nullptr) camera->SetKeyBinding(index, code);
      break;
    }
    case 59: {
      const int32_t index = in.Int();
      // Answers 0 when there is no run-time node, so the result is written either way.
      KSERV::StoreResult<int32_t>(result, camera != nullptr ? camera->GetKeyBinding(index) : 0);
      break;
    }
    default:
      break;
  }
}

}  // namespace VYN::M3D
