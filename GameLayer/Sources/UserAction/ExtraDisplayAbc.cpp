/*
 * Registers the abstract class of secondary sequence displays with the component system and offers
 * two static services to the code around it. One turns a counted reference into a typed display
 * pointer; the other enters 2D elements in the display manager's draw lists and takes them out
 * again. The listing calls keep no state of their own: what is listed is read from the manager's
 * under and over lists at each call.
 */
#include "GameLayer/Sources/UserAction/ExtraDisplayAbc.h"

#include <algorithm>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"

namespace VYN::SINT {

namespace {

void InitExtraDisplayClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_extraDisplayDescriptor(VYN_STRING(""), EXTRA_DISPLAY_ABC::CLASS_ID, nullptr,
                                                       static_cast<int32_t>(sizeof(EXTRA_DISPLAY_ABC)),
                                                       &InitExtraDisplayClass, VYN_STRING(""));

// Abstract: method 0 makes nothing.
int32_t ConstructExtraDisplay(void*, void*, void*) { return 0; }

// The pointer goes through COMMUNICATOR before the downcast, so the address is adjusted correctly
// whatever the layout of the derived class. The destructor is virtual, so this call runs the
// concrete class's destructor; it does not free the memory.
int32_t DestructExtraDisplay(void* self, void*, void*) {
  static_cast<EXTRA_DISPLAY_ABC*>(static_cast<KCOM::COMMUNICATOR*>(self))->~EXTRA_DISPLAY_ABC();
  return 0;
}

void InitExtraDisplayClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructExtraDisplay, &DestructExtraDisplay);
  descriptor->SetAbstract();
}

}  // namespace

EXTRA_DISPLAY_ABC::EXTRA_DISPLAY_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR(descriptor, handle) {}

EXTRA_DISPLAY_ABC::~EXTRA_DISPLAY_ABC() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* EXTRA_DISPLAY_ABC::GetClassDescriptor() { return &s_extraDisplayDescriptor; }

EXTRA_DISPLAY_ABC* EXTRA_DISPLAY_ABC::From(const COM_INSTANCE& reference) {
  COM_HANDLE* handle = reference.GetHandle();
  // The handle's value is tested before it is dereferenced below.
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  return KCOM::OfClass<EXTRA_DISPLAY_ABC>(handle->GetCommunicator(0));
}

bool EXTRA_DISPLAY_ABC::IsElementListed(const COM_INSTANCE& element) {
  DISPLAY_MANAGER* manager = DISPLAY_MANAGER::GetInstancePointer();
  if (manager == nullptr || element.IsNull()) return false;
  const std::vector<COM_INSTANCE>& under = manager->GetUnderInterfaces();
  const std::vector<COM_INSTANCE>& over = manager->GetOverInterfaces();
  return std::find(under.begin(), under.end(), element) != under.end() ||
         std::find(over.begin(), over.end(), element) != over.end();
}

// An element already in the over list counts as listed, so this call leaves it there and does not
// move it under the interfaces.
void EXTRA_DISPLAY_ABC::ListElement(const COM_INSTANCE& element) {
  if (element.IsNull() || IsElementListed(element)) return;
  DISPLAY_MANAGER::GetInstance()->AddDisplayable(element, true);
}

void EXTRA_DISPLAY_ABC::UnlistElement(const COM_INSTANCE& element) {
  if (element.IsNull()) return;
  if (DISPLAY_MANAGER* manager = DISPLAY_MANAGER::GetInstancePointer()) manager->RemoveDisplayable(element);
}

void EXTRA_DISPLAY_ABC::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  layout.AddField(KCORE::IMAGE_FIELDS<EXTRA_DISPLAY_ABC>::VTable(0));
}

}  // namespace VYN::SINT
