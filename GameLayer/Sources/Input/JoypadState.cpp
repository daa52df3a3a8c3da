/*
 * Records a joypad's buttons and sticks as a list of events, each with a copy of all four stick
 * values. An axis handler first stores the converted value in its member and then appends, so the
 * order of these two steps decides what the record shows. Button handlers append without changing
 * the sticks.
 */
#include "GameLayer/Sources/Input/JoypadState.h"

#include <new>

#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Input/InputDeviceAbc.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::SINT {

namespace {

int32_t ConstructJoypadState(void* self, void*, void* arguments) {
  new (self) JOYPAD_STATE(JOYPAD_STATE::GetClassDescriptor(), static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructJoypadState(void* self, void*, void*) {
  static_cast<JOYPAD_STATE*>(static_cast<KCOM::COMMUNICATOR*>(self))->~JOYPAD_STATE();
  return 0;
}

void InitJoypadStateClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructJoypadState, &DestructJoypadState);
}

KCOM::COMMUNICATOR_DESCRIPTOR s_joypadStateDescriptor(VYN_STRING("JOYPAD_STATE"), JOYPAD_STATE::CLASS_ID, nullptr,
                                                      static_cast<int32_t>(sizeof(JOYPAD_STATE)),
                                                      &InitJoypadStateClass, VYN_STRING(""),
                                                      PAD::GetClassDescriptor());

}  // namespace

KCOM::COMMUNICATOR_DESCRIPTOR* JOYPAD_STATE::GetClassDescriptor() { return &s_joypadStateDescriptor; }

JOYPAD_STATE* JOYPAD_STATE::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<JOYPAD_STATE>(reference.GetCommunicator(0));
}

// Each sign is scaled by its own end of the axis, so both ends give exactly 100 in size. With
// limits of -1000 and 1000, -250 gives -250 * -100 / -1000 = -25, and 500 gives 50. Zero takes the
// second path and gives 0.
float JOYPAD_STATE::Percent(int64_t value) {
  const float v = static_cast<float>(value);
  if (value < 0) return v * -100.0f / static_cast<float>(KCORE::INPUT_DEVICE_ABC::GetAxisMin());
  return v * 100.0f / static_cast<float>(KCORE::INPUT_DEVICE_ABC::GetAxisMax());
}

JOYPAD_STATE::JOYPAD_STATE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : PAD(descriptor, handle) {
  // Room for the first 32 records without reallocation, not a limit: further events still go in.
  m_events.reserve(EVENT_ROOM);
}

void JOYPAD_STATE::Append(uint8_t kind, int32_t button) {
  m_events.push_back({kind, button, m_leftX, m_leftY, m_rightX, m_rightY});
}

void JOYPAD_STATE::AppendButton(uint8_t kind, int32_t button) {
  // A negative number would blur the records, since -1 in the button field marks an axis event.
  if (button < 0) {
    const COM_HANDLE* handle = GetHandle();
    LogWarning("JOYPAD_STATE %d : button %d (a remap's target) is not recorded",
               handle != nullptr ? handle->GetObjectId() : 0, button);
    return;
  }
  Append(kind, button);
}

void JOYPAD_STATE::OnPress(int32_t button) { AppendButton(JOYPAD_EVENT::BUTTON_PRESSED, button); }

void JOYPAD_STATE::OnRelease(int32_t button) { AppendButton(JOYPAD_EVENT::BUTTON_RELEASED, button); }

void JOYPAD_STATE::OnAxisX(int32_t value) {
  m_leftX = Percent(value);
  Append(JOYPAD_EVENT::LEFT_X, -1);
}

void JOYPAD_STATE::OnAxisY(int32_t value) {
  // Widened to 64 bits before the sign change, because negating the smallest int32_t would
  // overflow. With a limit of 1000, a stick pulled fully down reports 1000 and is stored as -100.
  m_leftY = Percent(-static_cast<int64_t>(value));
  Append(JOYPAD_EVENT::LEFT_Y, -1);
}

void JOYPAD_STATE::OnAxisRz(int32_t value) {
  m_rightX = Percent(value);
  Append(JOYPAD_EVENT::RIGHT_X, -1);
}

// The second parameter is ignored, so every Ry event sets the same right stick value.
void JOYPAD_STATE::OnAxisRy(int32_t value, int32_t) {
  m_rightY = Percent(-static_cast<int64_t>(value));
  Append(JOYPAD_EVENT::RIGHT_Y, -1);
}

}  // namespace VYN::SINT
