/*
 * Connects a script object to one input device and carries its events on to script code. The
 * constructor makes an observer; binding hands that observer to the input service and puts
 * ForwardInput, with the object as context, in its callback list. An event then runs from the
 * observer through ForwardInput to the derived class's OnInput, which may send it on with
 * PostEvent. The observer reference is the one piece of state shared by these steps, and the
 * methods that use it accept its being null.
 */
#include "GameLayer/Sources/Input/ScriptInputDevice.h"

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Input/InputDeviceAbc.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/Input/Input.h"
#include "KernelServ/Sources/Input/InputObservers.h"

namespace VYN::SINT {

namespace {

int32_t InputDeviceCallbackNothing(void*, void*, void*) { return 0; }

void InitScriptInputDeviceClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&InputDeviceCallbackNothing, &InputDeviceCallbackNothing);
}

KCOM::COMMUNICATOR_DESCRIPTOR s_scriptInputDeviceDescriptor(VYN_STRING("SCRIPT_INPUT_DEVICE_ABC"),
                                                            SCRIPT_INPUT_DEVICE_ABC::CLASS_ID, nullptr,
                                                            static_cast<int32_t>(sizeof(SCRIPT_INPUT_DEVICE_ABC)),
                                                            &InitScriptInputDeviceClass, VYN_STRING(""));

}  // namespace

KCOM::COMMUNICATOR_DESCRIPTOR* SCRIPT_INPUT_DEVICE_ABC::GetClassDescriptor() { return &s_scriptInputDeviceDescriptor; }

// ---------------------------------------------------------------- life

SCRIPT_INPUT_DEVICE_ABC::SCRIPT_INPUT_DEVICE_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : KCOM::COMMUNICATOR(descriptor, handle) {
  // When no observer can be made the object still exists: m_observer stays null, callback
  // registration does nothing, removal answers false and AttachObserver fails.
  COM_HANDLE* observer = KSERV::DEVICE_OBSERVER::GetDescriptor()->CreateInstance();
  if (observer != nullptr) m_observer.SetHandle(observer);
}

// The order matters. Detaching stops the service from using the observer, and the forwarder is
// then removed because an event under way may keep the observer alive longer than this object,
// leaving its list with a dangling context. The reference is given up last, as both steps need it.
SCRIPT_INPUT_DEVICE_ABC::~SCRIPT_INPUT_DEVICE_ABC() {
  if (m_observer.IsNull()) return;
  DetachObserver();
  if (KSERV::DEVICE_OBSERVER* observer = GetObserver()) observer->RemoveCallback(&ForwardInput, this);
  m_observer.Clear();
}

KSERV::DEVICE_OBSERVER* SCRIPT_INPUT_DEVICE_ABC::GetObserver() const {
  // The unchecked cast holds because m_observer is set in one place, the constructor, from an
  // instance made by the DEVICE_OBSERVER descriptor.
  if (m_observer.IsNull()) return nullptr;
  return static_cast<KSERV::DEVICE_OBSERVER*>(m_observer.GetCommunicator(0));
}

// ---------------------------------------------------------------- events in

void SCRIPT_INPUT_DEVICE_ABC::ForwardInput(void* device, int32_t type, int32_t number, int32_t value) {
  auto* self = static_cast<SCRIPT_INPUT_DEVICE_ABC*>(device);
  // A script may let the device go from inside its event: the observer,
  // whose callback list is running, outlives the call.
  const COM_INSTANCE observer = self->m_observer;
  // The event may end the device's life, so nothing after this call may touch self.
  self->OnInput(type, number, value);
}

void SCRIPT_INPUT_DEVICE_ABC::AddObserverCallback(INPUT_FUNCTION function, void* context) {
  if (KSERV::DEVICE_OBSERVER* observer = GetObserver()) observer->AddCallback(function, context);
}

bool SCRIPT_INPUT_DEVICE_ABC::RemoveObserverCallback(INPUT_FUNCTION function, void* context) {
  KSERV::DEVICE_OBSERVER* observer = GetObserver();
  return observer != nullptr && observer->RemoveCallback(function, context);
}

void SCRIPT_INPUT_DEVICE_ABC::AddSignal1Callback(SIGNAL_FUNCTION function, void* context) {
  if (KSERV::DEVICE_OBSERVER* observer = GetObserver()) observer->AddSignal1Callback(function, context);
}

void SCRIPT_INPUT_DEVICE_ABC::AddSignal2Callback(SIGNAL_FUNCTION function, void* context) {
  if (KSERV::DEVICE_OBSERVER* observer = GetObserver()) observer->AddSignal2Callback(function, context);
}

bool SCRIPT_INPUT_DEVICE_ABC::RemoveSignal1Callback(SIGNAL_FUNCTION function, void* context) {
  KSERV::DEVICE_OBSERVER* observer = GetObserver();
  return observer != nullptr && observer->RemoveSignal1Callback(function, context);
}

bool SCRIPT_INPUT_DEVICE_ABC::RemoveSignal2Callback(SIGNAL_FUNCTION function, void* context) {
  KSERV::DEVICE_OBSERVER* observer = GetObserver();
  return observer != nullptr && observer->RemoveSignal2Callback(function, context);
}

// ---------------------------------------------------------------- binding

void SCRIPT_INPUT_DEVICE_ABC::DetachObserver() {
  if (m_observer.IsNull()) return;
  if (KSERV::INPUT* input = KSERV::INPUT::GetInstancePointer()) {
    // One attach makes one wrapper; take out every one there is.
    while (input->RemoveDeviceObserver(m_observer)) {
    }
  }
}

// The checks come before the detach, so a missing observer or service leaves the present binding
// alone. A refusal by SetDeviceParam comes after it and leaves the device unbound, with its
// forwarder still registered.
bool SCRIPT_INPUT_DEVICE_ABC::AttachObserver(int32_t device) {
  KSERV::DEVICE_OBSERVER* observer = GetObserver();
  KSERV::INPUT* input = KSERV::INPUT::GetInstancePointer();
  if (observer == nullptr || input == nullptr) return false;
  DetachObserver();
  // Detaching does not take the forwarder out of the list, so a second attach finds it there;
  // adding it again would deliver each event to OnInput twice.
  if (!observer->HasCallback(&ForwardInput, this)) observer->AddCallback(&ForwardInput, this);
  return input->SetDeviceParam(device, m_observer);
}

void SCRIPT_INPUT_DEVICE_ABC::BindFirstDeviceOfKind(const KCORE::INPUT_DEVICE_INFO& kind) {
  KSERV::INPUT* input = KSERV::INPUT::GetInstancePointer();
  if (input == nullptr || input->CountDevices(kind) <= 0) return;
  const int32_t device = input->FindDevice(kind, 0);
  if (device == -1) {
    ReportFailure(nullptr);
    return;
  }
  AttachObserver(device);
}

// ---------------------------------------------------------------- events out

void SCRIPT_INPUT_DEVICE_ABC::PostEventBlock(int32_t method, void* arguments, int32_t bytes) {
  // Arguments are a raw block and its size in bytes; no result is asked for. An object without a
  // handle cannot be called, so the event is dropped.
  COM_HANDLE* handle = GetHandle();
  if (handle == nullptr) return;
  if (handle->GetReferenceCount() == 0) {
    BORROWED_INSTANCE self(handle);
    self.CallWithBlock(method, arguments, bytes, nullptr);
    return;
  }
  // With one outside holder the count goes from 1 to 2 here, so a script that drops that holder
  // during the call leaves the device alive until self ends. The device may then be destroyed on
  // return, and callers must not rely on its members afterwards.
  COM_INSTANCE self(handle);
  self.CallWithBlock(method, arguments, bytes, nullptr);
}

void SCRIPT_INPUT_DEVICE_ABC::PostEvent(int32_t method) { PostEventBlock(method, nullptr, 0); }

void SCRIPT_INPUT_DEVICE_ABC::PostEvent(int32_t method, int32_t argument) {
  // The block lives on this stack frame, so its address is good only until PostEventBlock returns.
  int32_t block[1] = {argument};
  PostEventBlock(method, block, sizeof block);
}

void SCRIPT_INPUT_DEVICE_ABC::PostEvent(int32_t method, int32_t first, int32_t second) {
  int32_t block[2] = {first, second};
  PostEventBlock(method, block, sizeof block);
}

}  // namespace VYN::SINT
