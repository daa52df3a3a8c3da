/*
 * Turns the events of a bound mouse into script calls and registers the script class that receives
 * them. An event enters through OnInput, which picks one of four virtual operations by object
 * type; each of these posts its own method number through the base class. The native bodies behind
 * those four numbers do nothing, so the posted call has an effect where a derived script class
 * replaces them. The cursor position takes another path: it is asked of the system at each call
 * and does not depend on the binding.
 */
#include "GameLayer/Sources/Input/Mouse.h"

#include <cstring>
#include <new>

#include "GameLayer/Sources/Input/InputManager.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Input/InputDeviceAbc.h"
#include "KernelCore/Sources/Math/Point2D.h"
#include "KernelCore/Sources/Tools/Os.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

constexpr KSERV::SCRIPT_METHOD_SIGNATURE MOUSE_METHODS[] = {
    {16, "i", '-'}, {17, "i", '-'}, {18, "i", '-'}, {19, "i", '-'}, {20, "", 'p'},
};

int32_t ConstructMouse(void* self, void*, void* arguments) {
  // Placement new: the caller supplies the storage, and the third argument carries the new
  // object's handle.
  new (self) MOUSE(MOUSE::GetClassDescriptor(), static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructMouse(void* self, void*, void*) {
  // Goes through COMMUNICATOR first because the untyped pointer is taken as that base. The
  // destructor is called by name, so the storage is not freed here.
  static_cast<MOUSE*>(static_cast<KCOM::COMMUNICATOR*>(self))->~MOUSE();
  return 0;
}

// Events 16 to 19: nothing unless a script class overrides them.
int32_t MouseEvent(void*, void*, void*) { return 0; }

int32_t MouseGetPosition(void*, void* result, void*) {
  const POINT2D position = MOUSE::GetPosition();
  const float xy[2] = {position.x, position.y};
  // Writes two packed floats, x then y, 8 bytes in all; a caller that passes no result buffer gets
  // nothing written.
  if (result != nullptr) std::memcpy(result, xy, sizeof(xy));
  return 0;
}

void InitMouseClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructMouse, &DestructMouse);
  // Relies on the four event numbers being consecutive, 16 to 19; a number inserted between them
  // would get the empty body too.
  for (int32_t method = MOUSE::METHOD_ON_PRESS; method <= MOUSE::METHOD_ON_MOVE_Y; ++method)
    KSERV::AddScriptMethod(descriptor, method, &MouseEvent);
  KSERV::AddScriptMethod(descriptor, MOUSE::METHOD_GET_POSITION, &MouseGetPosition);
  KSERV::DeclareResultSizes(descriptor, MOUSE_METHODS);
}

KCOM::COMMUNICATOR_DESCRIPTOR s_mouseDescriptor(VYN_STRING("MOUSE"), MOUSE::CLASS_ID, nullptr,
                                                static_cast<int32_t>(sizeof(MOUSE)), &InitMouseClass, VYN_STRING(""),
                                                SCRIPT_INPUT_DEVICE_ABC::GetClassDescriptor());

}  // namespace

KCOM::COMMUNICATOR_DESCRIPTOR* MOUSE::GetClassDescriptor() { return &s_mouseDescriptor; }

const KSERV::SCRIPT_METHOD_SIGNATURE* MOUSE::GetMethodSignatures(int32_t& count) {
  count = static_cast<int32_t>(sizeof(MOUSE_METHODS) / sizeof(MOUSE_METHODS[0]));
  return MOUSE_METHODS;
}

MOUSE* MOUSE::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<MOUSE>(reference.GetCommunicator(0));
}

MOUSE::MOUSE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : SCRIPT_INPUT_DEVICE_ABC(descriptor, handle) {
  BindFirstDeviceOfKind(INPUT_MANAGER::GetMouseKind());
}

// For movement the value is the delta and the object number is ignored; for a button the number
// names it and the value tells press from release. Button 1 with value 0 calls OnRelease(1), which
// posts method 17 with argument 1.
void MOUSE::OnInput(int32_t type, int32_t number, int32_t value) {
  switch (type) {
    case KCORE::OBJ_REL_X: OnMoveX(value); return;
    case KCORE::OBJ_REL_Y: OnMoveY(value); return;
    case KCORE::OBJ_BUTTON:
      if (value != 0) {
        OnPress(number);
      } else {
        OnRelease(number);
      }
      return;
    default: return;
  }
}

void MOUSE::OnPress(int32_t button) { PostEvent(METHOD_ON_PRESS, button); }
void MOUSE::OnRelease(int32_t button) { PostEvent(METHOD_ON_RELEASE, button); }
void MOUSE::OnMoveX(int32_t delta) { PostEvent(METHOD_ON_MOVE_X, delta); }
void MOUSE::OnMoveY(int32_t delta) { PostEvent(METHOD_ON_MOVE_Y, delta); }

POINT2D MOUSE::GetPosition() {
  int32_t x = 0;
  int32_t y = 0;
  OS::GetMousePosition(&x, &y);
  return POINT2D(static_cast<float>(x), static_cast<float>(y));
}

}  // namespace VYN::SINT
