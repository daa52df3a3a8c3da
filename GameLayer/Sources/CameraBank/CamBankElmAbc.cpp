/*
 * Gives the derived bank elements their common base: the class registration, the step from a
 * reference to an element, the copy of the shared fields and the first fields of the stored image.
 * The static descriptor is handed InitCamBankElmClass, which sets the construct and destruct
 * functions and marks the class abstract.
 */
#include "GameLayer/Sources/CameraBank/CamBankElmAbc.h"

#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"

namespace VYN::SINT {

namespace {

void InitCamBankElmClass(KCOM::CLASS_DESCRIPTOR* descriptor);

// Abstract: a reference to the class itself makes no object.
KCOM::COMMUNICATOR_DESCRIPTOR s_camBankElmDescriptor(VYN_STRING(""), CAM_BANK_ELM_ABC::CLASS_ID, nullptr,
                                                     static_cast<int32_t>(sizeof(CAM_BANK_ELM_ABC)),
                                                     &InitCamBankElmClass, VYN_STRING(""),
                                                     KCOM::COMMUNICATOR::GetClassDescriptor());

// Builds nothing and leaves its arguments alone, since the abstract class has no object of its
// own.
int32_t ConstructCamBankElm(void*, void*, void*) { return 0; }

// self must point to the COMMUNICATOR base, hence the two casts. The destructor is virtual, so a
// derived element is destroyed whole; its memory is not freed here.
int32_t DestructCamBankElm(void* self, void*, void*) {
  static_cast<CAM_BANK_ELM_ABC*>(static_cast<KCOM::COMMUNICATOR*>(self))->~CAM_BANK_ELM_ABC();
  return 0;
}

void InitCamBankElmClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructCamBankElm, &DestructCamBankElm);
  descriptor->SetAbstract();
}

}  // namespace

CAM_BANK_ELM_ABC::CAM_BANK_ELM_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR(descriptor, handle) {}

CAM_BANK_ELM_ABC::~CAM_BANK_ELM_ABC() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* CAM_BANK_ELM_ABC::GetClassDescriptor() { return &s_camBankElmDescriptor; }

CAM_BANK_ELM_ABC* CAM_BANK_ELM_ABC::From(const COM_INSTANCE& reference) {
  // Both tests come before GetCommunicator, so it is never called through a null reference or a
  // handle that fails the address check.
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<CAM_BANK_ELM_ABC>(reference.GetCommunicator(0));
}

void CAM_BANK_ELM_ABC::CopyFrom(CAM_BANK_ELM_ABC* other) {
  if (other == nullptr || other == this) return;
  m_name = other->m_name;
  m_info = other->m_info;
  // Goes through the virtual pair, so a derived element that overrides either keeps its own
  // handling.
  SetDisabled(other->IsDisabled());
}

void CAM_BANK_ELM_ABC::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<CAM_BANK_ELM_ABC>;
  layout.AddField(FIELDS::VTable(0));
  layout.AddField(FIELDS::String<&CAM_BANK_ELM_ABC::m_name>(NAME_OFFSET));
  layout.AddField(FIELDS::String<&CAM_BANK_ELM_ABC::m_info>(INFO_OFFSET));
  layout.AddField(FIELDS::Bool<&CAM_BANK_ELM_ABC::m_disabled>(DISABLED_OFFSET));
}

}  // namespace VYN::SINT
