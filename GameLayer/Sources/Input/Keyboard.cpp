/*
 * Ties a script object to a keyboard and posts its key presses and releases as script events.
 * OnInput sorts each input into the virtual OnPress or OnRelease, which post only while a shared
 * switch is on. A subclass that overrides these two receives the input whatever the switch says.
 * Further script methods name a key and set or read the switch.
 */
#include "GameLayer/Sources/Input/Keyboard.h"

#include <new>
#include <string>

#include "GameLayer/Sources/Input/InputManager.h"
#include "KernelCom/Sources/BaseType/BaseTypes.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"
#include "Platform/Sources/InputDevices.h"

namespace VYN::SINT {

namespace {

// One switch for all KEYBOARD objects, so turning it off through one of them silences the others
// too.
bool s_keyboardEventsEnabled = true;

// Each row gives a method number, its argument letters and its result letter: {18, "i", 's'} takes
// an integer and gives text. The rows have to agree with the methods registered in
// InitKeyboardClass.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE KEYBOARD_METHODS[] = {
    {16, "i", '-'}, {17, "i", '-'}, {18, "i", 's'}, {19, "b", '-'}, {20, "", 'b'},
};

int32_t ConstructKeyboard(void* self, void*, void* arguments) {
  new (self) KEYBOARD(KEYBOARD::GetClassDescriptor(), static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructKeyboard(void* self, void*, void*) {
  static_cast<KEYBOARD*>(static_cast<KCOM::COMMUNICATOR*>(self))->~KEYBOARD();
  return 0;
}

// Events 16 and 17: nothing unless a script class overrides them.
int32_t KeyboardEvent(void*, void*, void*) { return 0; }

int32_t KeyboardGetKeyName(void*, void* result, void* arguments) {
  KSERV::StoreTextResult(result, KEYBOARD::GetKeyName(KSERV::ARGUMENT_READER(arguments).Int()));
  return 0;
}

int32_t KeyboardSetEventsEnabled(void*, void*, void* arguments) {
  KEYBOARD::SetEventsEnabled(KSERV::ARGUMENT_READER(arguments).Bool());
  return 0;
}

int32_t KeyboardAreEventsEnabled(void*, void* result, void*) {
  KSERV::StoreBoolResult(result, KEYBOARD::AreEventsEnabled());
  return 0;
}

void InitKeyboardClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructKeyboard, &DestructKeyboard);
  KSERV::AddScriptMethod(descriptor, KEYBOARD::METHOD_ON_PRESS, &KeyboardEvent);
  KSERV::AddScriptMethod(descriptor, KEYBOARD::METHOD_ON_RELEASE, &KeyboardEvent);
  // The string type is passed along here because this method's result is text.
  KSERV::AddScriptMethod(descriptor, KEYBOARD::METHOD_GET_KEY_NAME, &KeyboardGetKeyName, GetStringType());
  KSERV::AddScriptMethod(descriptor, KEYBOARD::METHOD_SET_EVENTS_ENABLED, &KeyboardSetEventsEnabled);
  KSERV::AddScriptMethod(descriptor, KEYBOARD::METHOD_ARE_EVENTS_ENABLED, &KeyboardAreEventsEnabled);
}

KCOM::COMMUNICATOR_DESCRIPTOR s_keyboardDescriptor(VYN_STRING("KEYBOARD"), KEYBOARD::CLASS_ID, nullptr,
                                                   static_cast<int32_t>(sizeof(KEYBOARD)), &InitKeyboardClass,
                                                   VYN_STRING(""), SCRIPT_INPUT_DEVICE_ABC::GetClassDescriptor());

}  // namespace

KCOM::COMMUNICATOR_DESCRIPTOR* KEYBOARD::GetClassDescriptor() { return &s_keyboardDescriptor; }

const KSERV::SCRIPT_METHOD_SIGNATURE* KEYBOARD::GetMethodSignatures(int32_t& count) {
  // Worked out from the table, so a new row needs no change here.
  count = static_cast<int32_t>(sizeof(KEYBOARD_METHODS) / sizeof(KEYBOARD_METHODS[0]));
  return KEYBOARD_METHODS;
}

KEYBOARD* KEYBOARD::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<KEYBOARD>(reference.GetCommunicator(0));
}

KEYBOARD::KEYBOARD(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : SCRIPT_INPUT_DEVICE_ABC(descriptor, handle) {
  // Runs in the base constructor, so snapshots bind the same way. The input manager must have been
  // constructed before: until then the kind record asks for no keys, and any device would meet it.
  BindFirstDeviceOfKind(INPUT_MANAGER::GetKeyboardKind());
}

void KEYBOARD::OnInput(int32_t, int32_t number, int32_t value) {
  // Any nonzero value counts as a press, negative ones included.
  if (value != 0) {
    OnPress(number);
  } else {
    OnRelease(number);
  }
}

void KEYBOARD::OnPress(int32_t key) {
  if (s_keyboardEventsEnabled) PostEvent(METHOD_ON_PRESS, key);
}

void KEYBOARD::OnRelease(int32_t key) {
  // Tested when the release arrives: if the switch goes off while a key is held, scripts get the
  // press but not the release.
  if (s_keyboardEventsEnabled) PostEvent(METHOD_ON_RELEASE, key);
}

void KEYBOARD::SetEventsEnabled(bool on) { s_keyboardEventsEnabled = on; }

bool KEYBOARD::AreEventsEnabled() { return s_keyboardEventsEnabled; }

VYN_STRING KEYBOARD::GetKeyName(int32_t key) {
  const std::string name = PLATFORM::GetKeyName(key);
  // The length is passed along, and the text is read while name still exists.
  return VYN_STRING(name.c_str(), static_cast<int32_t>(name.size()));
}

}  // namespace VYN::SINT
