/*
 * Registers the keyboard and mouse snapshot classes with the object model and turns mouse button
 * events into records. Shared templates supply the construct and destruct callbacks, which are set
 * when a class's descriptor is initialised. Each handler appends to its object's own event list,
 * which grows until ClearEvents is called.
 */
#include "GameLayer/Sources/Input/InputSnapshots.h"

#include <new>

#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"

namespace VYN::SINT {

namespace {

template <typename SNAPSHOT>
int32_t ConstructSnapshot(void* self, void*, void* arguments) {
  // For construction, arguments is the new object's handle, not a block of script arguments.
  // SNAPSHOT must have a constructor that takes a descriptor and a handle.
  new (self) SNAPSHOT(SNAPSHOT::GetClassDescriptor(), static_cast<COM_HANDLE*>(arguments));
  return 0;
}

template <typename SNAPSHOT>
int32_t DestructSnapshot(void* self, void*, void*) {
  // self is taken as the address of the COMMUNICATOR base and cast down from there. Only the
  // destructor runs; the storage is not freed here.
  static_cast<SNAPSHOT*>(static_cast<KCOM::COMMUNICATOR*>(self))->~SNAPSHOT();
  return 0;
}

template <typename SNAPSHOT>
void InitSnapshotClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructSnapshot<SNAPSHOT>, &DestructSnapshot<SNAPSHOT>);
}

// The last argument is the base's descriptor. KEYBOARD::GetClassDescriptor merely returns an
// address, so it can be called here even if that descriptor is not constructed yet.
KCOM::COMMUNICATOR_DESCRIPTOR s_keyboardStateDescriptor(VYN_STRING("KEYBOARD_STATE"), KEYBOARD_STATE::CLASS_ID,
                                                        nullptr, static_cast<int32_t>(sizeof(KEYBOARD_STATE)),
                                                        &InitSnapshotClass<KEYBOARD_STATE>, VYN_STRING(""),
                                                        KEYBOARD::GetClassDescriptor());
KCOM::COMMUNICATOR_DESCRIPTOR s_mouseStateDescriptor(VYN_STRING("MOUSE_STATE"), MOUSE_STATE::CLASS_ID, nullptr,
                                                     static_cast<int32_t>(sizeof(MOUSE_STATE)),
                                                     &InitSnapshotClass<MOUSE_STATE>, VYN_STRING(""),
                                                     MOUSE::GetClassDescriptor());

// The record kinds of buttons 0 (left), 1 (right) and 2 (middle) going
// down; up is one more.
int32_t MouseDownKind(int32_t button) {
  switch (button) {
    case 0: return MOUSE_EVENT::LEFT_DOWN;
    case 1: return MOUSE_EVENT::RIGHT_DOWN;
    case 2: return MOUSE_EVENT::MIDDLE_DOWN;
    // Callers must test for >= 0 and not for nonzero, as LEFT_DOWN is 0.
    default: return -1;
  }
}

}  // namespace

// ---------------------------------------------------------------- keyboard

KCOM::COMMUNICATOR_DESCRIPTOR* KEYBOARD_STATE::GetClassDescriptor() { return &s_keyboardStateDescriptor; }

KEYBOARD_STATE* KEYBOARD_STATE::From(const COM_INSTANCE& reference) {
  // The address is checked before the reference is asked for its object, so a reference whose
  // handle fails the check gives null.
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<KEYBOARD_STATE>(reference.GetCommunicator(0));
}

KEYBOARD_STATE::KEYBOARD_STATE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : KEYBOARD(descriptor, handle) {}

// ---------------------------------------------------------------- mouse

KCOM::COMMUNICATOR_DESCRIPTOR* MOUSE_STATE::GetClassDescriptor() { return &s_mouseStateDescriptor; }

MOUSE_STATE* MOUSE_STATE::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<MOUSE_STATE>(reference.GetCommunicator(0));
}

MOUSE_STATE::MOUSE_STATE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : MOUSE(descriptor, handle) {}

void MOUSE_STATE::OnPress(int32_t button) {
  const int32_t kind = MouseDownKind(button);
  if (kind >= 0) m_events.push_back({kind, 0, 0});
}

void MOUSE_STATE::OnRelease(int32_t button) {
  const int32_t kind = MouseDownKind(button);
  // Relies on each up kind directly following its down kind in the enum: button 1 gives
  // RIGHT_DOWN, 2, and so RIGHT_UP, 3.
  if (kind >= 0) m_events.push_back({kind + 1, 0, 0});
}

}  // namespace VYN::SINT
