/*
 * Supplies the parent class descriptor that loading screens hang from, and the checked step from a
 * reference to a loaded screen.
 */
#include "GameLayer/Sources/LoadingScreen/LoadingScreenUiAbc.h"

#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"

namespace VYN::SINT {

namespace {

// Registers no construct or destruct method, as the class is abstract and only derived screens are
// created.
void InitLoadingScreenUiClass(KCOM::CLASS_DESCRIPTOR*) {}

KCOM::COMMUNICATOR_DESCRIPTOR s_loadingScreenUiDescriptor(VYN_STRING(""), LOADING_SCREEN_UI_ABC::CLASS_ID, nullptr,
                                                          static_cast<int32_t>(sizeof(LOADING_SCREEN_UI_ABC)),
                                                          &InitLoadingScreenUiClass, VYN_STRING(""));

}  // namespace

KCOM::COMMUNICATOR_DESCRIPTOR* LOADING_SCREEN_UI_ABC::GetDescriptor() { return &s_loadingScreenUiDescriptor; }

LOADING_SCREEN_UI_ABC* LOADING_SCREEN_UI_ABC::From(const COM_INSTANCE& reference) {
  const COM_HANDLE* handle = reference.IsNull() ? nullptr : reference.GetHandle();
  // The order matters: IsLoaded is called on the handle only after its address has passed the
  // test.
  if (!COM_HANDLE::IsHandleAddress(handle) || !handle->IsLoaded()) return nullptr;
  return KCOM::OfClass<LOADING_SCREEN_UI_ABC>(handle->GetInstance());
}

}  // namespace VYN::SINT
