/*
 * Makes the two observer classes callable by number through the object model. One descriptor per
 * class carries construct and destruct callbacks and the numbered methods, set up by an init
 * function handed to the descriptor's constructor. A method callback reads its arguments from the
 * packed block, turns the reference it was called on into the C++ observer and forwards to the
 * member that runs the callback list or stores the mode. When no observer is found, the call does
 * nothing and still returns 0.
 */
#include "KernelServ/Sources/Input/InputObservers.h"

#include <new>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

namespace VYN::KSERV {

namespace {

// Gives the observer behind a method call, or null for a missing or null reference, so callers
// test the result before use. The cast is unchecked: T must be the class whose init function
// registers the calling callback.
template <typename T>
T* ObserverOf(void* self) {
  // For methods, self points to the reference the call goes through; for the construct and
  // destruct callbacks it is the object's own storage.
  auto* reference = static_cast<COM_INSTANCE*>(self);
  if (reference == nullptr || reference->IsNull()) return nullptr;
  return static_cast<T*>(reference->GetCommunicator(0));
}

int32_t ConstructDeviceObserver(void* self, void*, void* arguments) {
  // Placement new builds the observer in storage the caller provides. Here the argument pointer is
  // the new object's handle, not a packed block.
  new (self) DEVICE_OBSERVER(DEVICE_OBSERVER::GetDescriptor(), static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructDeviceObserver(void* self, void*, void*) {
  // Only the destructor runs; the storage is left to the caller, matching the placement new.
  static_cast<DEVICE_OBSERVER*>(self)->~DEVICE_OBSERVER();
  return 0;
}

int32_t DeviceObserverOnInput(void* self, void*, void* arguments) {
  ARGUMENT_READER reader(arguments);
  // One statement per argument keeps the order type, index, value: the reader moves on with each
  // read, and C++ does not fix the order of reads inside one call's argument list.
  const int32_t type = reader.Int();
  const int32_t index = reader.Int();
  const int32_t value = reader.Int();
  if (DEVICE_OBSERVER* observer = ObserverOf<DEVICE_OBSERVER>(self)) observer->OnInput(type, index, value);
  return 0;
}

int32_t DeviceObserverSetMode(void* self, void*, void* arguments) {
  ARGUMENT_READER reader(arguments);
  const int32_t mode = reader.Int();
  // The number is stored unchecked; anything but 0 or 1 silences the observer.
  if (DEVICE_OBSERVER* observer = ObserverOf<DEVICE_OBSERVER>(self)) observer->SetMode(mode);
  return 0;
}

int32_t DeviceObserverSignal1(void* self, void*, void*) {
  if (DEVICE_OBSERVER* observer = ObserverOf<DEVICE_OBSERVER>(self)) observer->OnSignal1();
  return 0;
}

int32_t DeviceObserverSignal2(void* self, void*, void*) {
  if (DEVICE_OBSERVER* observer = ObserverOf<DEVICE_OBSERVER>(self)) observer->OnSignal2();
  return 0;
}

void InitDeviceObserverClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(ConstructDeviceObserver, DestructDeviceObserver);
  AddScriptMethod(descriptor, DEVICE_OBSERVER::METHOD_ON_INPUT, DeviceObserverOnInput);
  AddScriptMethod(descriptor, DEVICE_OBSERVER::METHOD_SET_MODE, DeviceObserverSetMode);
  AddScriptMethod(descriptor, DEVICE_OBSERVER::METHOD_SIGNAL1, DeviceObserverSignal1);
  AddScriptMethod(descriptor, DEVICE_OBSERVER::METHOD_SIGNAL2, DeviceObserverSignal2);
}

int32_t ConstructObjectObserver(void* self, void*, void* arguments) {
  new (self) OBJECT_OBSERVER(OBJECT_OBSERVER::GetDescriptor(), static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructObjectObserver(void* self, void*, void*) {
  static_cast<OBJECT_OBSERVER*>(self)->~OBJECT_OBSERVER();
  return 0;
}

int32_t ObjectObserverOnValue(void* self, void*, void* arguments) {
  ARGUMENT_READER reader(arguments);
  const int32_t value = reader.Int();
  if (OBJECT_OBSERVER* observer = ObserverOf<OBJECT_OBSERVER>(self)) observer->OnValue(value);
  return 0;
}

int32_t ObjectObserverSetMode(void* self, void*, void* arguments) {
  ARGUMENT_READER reader(arguments);
  const int32_t mode = reader.Int();
  if (OBJECT_OBSERVER* observer = ObserverOf<OBJECT_OBSERVER>(self)) observer->SetMode(mode);
  return 0;
}

// Method 16 has the same number as in the device observer but another argument block: one value
// here, three there.
void InitObjectObserverClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(ConstructObjectObserver, DestructObjectObserver);
  AddScriptMethod(descriptor, OBJECT_OBSERVER::METHOD_ON_VALUE, ObjectObserverOnValue);
  AddScriptMethod(descriptor, OBJECT_OBSERVER::METHOD_SET_MODE, ObjectObserverSetMode);
}

// These initialisers build both descriptors during static initialisation, even if nothing else has
// asked for them yet. An earlier call from another unit does no harm, as GetDescriptor returns the
// same object each time.
KCOM::COMMUNICATOR_DESCRIPTOR* const s_deviceObserverRegistered = DEVICE_OBSERVER::GetDescriptor();
KCOM::COMMUNICATOR_DESCRIPTOR* const s_objectObserverRegistered = OBJECT_OBSERVER::GetDescriptor();

}  // namespace

KCOM::COMMUNICATOR_DESCRIPTOR* DEVICE_OBSERVER::GetDescriptor() {
  // Built on the first call and not deleted here. The size passed is that of the whole C++ class,
  // the room the placement new fills.
  static auto* descriptor = new KCOM::COMMUNICATOR_DESCRIPTOR(VYN_STRING("DEVICE_OBSERVER"), CLASS_ID, nullptr,
                                                              static_cast<int32_t>(sizeof(DEVICE_OBSERVER)),
                                                              InitDeviceObserverClass, VYN_STRING());
  return descriptor;
}

DEVICE_OBSERVER::DEVICE_OBSERVER(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR(descriptor, handle) {}

KCOM::COMMUNICATOR_DESCRIPTOR* OBJECT_OBSERVER::GetDescriptor() {
  static auto* descriptor = new KCOM::COMMUNICATOR_DESCRIPTOR(VYN_STRING("OBJECT_OBSERVER"), CLASS_ID, nullptr,
                                                              static_cast<int32_t>(sizeof(OBJECT_OBSERVER)),
                                                              InitObjectObserverClass, VYN_STRING());
  return descriptor;
}

OBJECT_OBSERVER::OBJECT_OBSERVER(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR(descriptor, handle) {}

}  // namespace VYN::KSERV
