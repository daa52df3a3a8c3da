/*
 * Lets a script class draw the loading screen by turning the interface's Open, Close and Update
 * into calls of script methods on the object itself. The class registers empty bodies for these
 * methods, so a derived script class need only supply the ones it wants. Its descriptor, which
 * names the abstract interface as base class, and its stored-image layout are static objects made
 * at program start.
 */
#include "GameLayer/Sources/LoadingScreen/ScriptableLoadingScreenUi.h"

#include <new>

#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/Services/VmService.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

// One row for each number that InitScriptableScreenClass registers; the rows, that loop and the
// METHOD enumeration have to change together.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE SCRIPTABLE_SCREEN_METHODS[] = {
    {16, "", '-'},
    {17, "", '-'},
    {18, "", '-'},
};

// Declared ahead because the descriptor needs its address, while the construct callback it
// registers needs the descriptor.
void InitScriptableScreenClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_scriptableScreenDescriptor(VYN_STRING(""), SCRIPTABLE_LOADING_SCREEN_UI::CLASS_ID,
                                                           nullptr,
                                                           static_cast<int32_t>(sizeof(SCRIPTABLE_LOADING_SCREEN_UI)),
                                                           &InitScriptableScreenClass, VYN_STRING(""),
                                                           LOADING_SCREEN_UI_ABC::GetDescriptor());

const KCORE::REGISTERED_IMAGE_LAYOUT s_scriptableScreenImage(KCORE::IMAGE_FAMILY_CLASS,
                                                             SCRIPTABLE_LOADING_SCREEN_UI::CLASS_ID,
                                                             SCRIPTABLE_LOADING_SCREEN_UI::IMAGE_SIZE,
                                                             "SCRIPTABLE_LOADING_SCREEN_UI",
                                                             &SCRIPTABLE_LOADING_SCREEN_UI::BuildImageLayout);

int32_t ConstructScriptableScreen(void* self, void*, void* arguments) {
  // Builds in the memory the object model supplies; the argument block is the new object's own
  // handle, which CallOwnMethod later calls through.
  new (self) SCRIPTABLE_LOADING_SCREEN_UI(&s_scriptableScreenDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructScriptableScreen(void* self, void*, void*) {
  // The address is first read as the communicator base and only then cast down, so the compiler
  // can adjust it if the base does not lie at the object's start.
  static_cast<SCRIPTABLE_LOADING_SCREEN_UI*>(static_cast<KCOM::COMMUNICATOR*>(self))->~SCRIPTABLE_LOADING_SCREEN_UI();
  return 0;
}

// The class's own bodies: a derived script class draws its screen in its
// methods 16 to 18.
int32_t SsNothing(void*, void*, void*) { return 0; }

void InitScriptableScreenClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructScriptableScreen, &DestructScriptableScreen);
  // The upper bound is included: 16, 17 and 18 all get the empty body, so a call that no derived
  // class answers does nothing.
  for (int32_t number = SCRIPTABLE_LOADING_SCREEN_UI::METHOD_ON_OPEN;
       number <= SCRIPTABLE_LOADING_SCREEN_UI::METHOD_ON_UPDATE; ++number)
    KSERV::AddScriptMethod(descriptor, number, &SsNothing);
}

}  // namespace

SCRIPTABLE_LOADING_SCREEN_UI::SCRIPTABLE_LOADING_SCREEN_UI(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : LOADING_SCREEN_UI_ABC(descriptor, handle) {}

KCOM::COMMUNICATOR_DESCRIPTOR* SCRIPTABLE_LOADING_SCREEN_UI::GetClassDescriptor() {
  return &s_scriptableScreenDescriptor;
}

SCRIPTABLE_LOADING_SCREEN_UI* SCRIPTABLE_LOADING_SCREEN_UI::From(const COM_INSTANCE& reference) {
  // The word is checked to be a handle's address before the communicator is read through it; an
  // empty reference or one that holds something else gives null.
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<SCRIPTABLE_LOADING_SCREEN_UI>(reference.GetCommunicator(0));
}

void SCRIPTABLE_LOADING_SCREEN_UI::CallOwnMethod(int32_t number) {
  COM_HANDLE* handle = GetHandle();
  if (handle == nullptr) return;
  // A counted reference: the script may drop its own hold during the call.
  COM_INSTANCE self(handle);
  // No result and no argument block are passed, as the three methods take and return nothing.
  self.CallMethod(number, nullptr, nullptr);
}

void SCRIPTABLE_LOADING_SCREEN_UI::Open() { CallOwnMethod(METHOD_ON_OPEN); }

void SCRIPTABLE_LOADING_SCREEN_UI::Close() { CallOwnMethod(METHOD_ON_CLOSE); }

void SCRIPTABLE_LOADING_SCREEN_UI::Update() {
  // The flag is set only around this one script call, not for Open or Close. It is left false
  // whatever it was before, so a caller that needs it set has to set it again afterwards.
  VM_SERVICE::SetRunEventsImmediately(true);
  CallOwnMethod(METHOD_ON_UPDATE);
  VM_SERVICE::SetRunEventsImmediately(false);
}

const KSERV::SCRIPT_METHOD_SIGNATURE* SCRIPTABLE_LOADING_SCREEN_UI::GetMethodSignatures(int32_t& count) {
  // Taken from the array's size, 3 here, so it follows the table when a row is added.
  count = static_cast<int32_t>(sizeof(SCRIPTABLE_SCREEN_METHODS) / sizeof(SCRIPTABLE_SCREEN_METHODS[0]));
  return SCRIPTABLE_SCREEN_METHODS;
}

void SCRIPTABLE_LOADING_SCREEN_UI::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  // Only the virtual table pointer is described, as this class adds no data of its own.
  layout.AddField(KCORE::IMAGE_FIELDS<SCRIPTABLE_LOADING_SCREEN_UI>::VTable(0));
}

}  // namespace VYN::SINT
