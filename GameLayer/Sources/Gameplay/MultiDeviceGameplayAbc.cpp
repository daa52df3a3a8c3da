/*
 * Gathers mouse, keyboard and pad events for one gameplay and turns stored mouse movement into
 * camera motion once per frame. The constructor creates the devices and gives each a static
 * callback with the gameplay as context; the callbacks test whether input is enabled, then call
 * the virtual handlers. Mouse events update the button bytes and the pending pair, and
 * UpdateCamera reads both later, so the two sides meet in those arrays. The device vector is
 * positional, and the getters rely on its order. The destructor has to unhook the callbacks before
 * it drops the references.
 */
#include "GameLayer/Sources/Gameplay/MultiDeviceGameplayAbc.h"

#include <algorithm>
#include <cmath>

#include "GameLayer/Sources/CameraSystem/CamSystemAbc.h"
#include "GameLayer/Sources/CameraSystem/PlaneSystem.h"
#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/Input/Keyboard.h"
#include "GameLayer/Sources/Input/Mouse.h"
#include "GameLayer/Sources/Pad/Pad.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

// Declared ahead because the static descriptor below takes its address.
void InitMultiDeviceGameplayClass(KCOM::CLASS_DESCRIPTOR* descriptor);

// Abstract: its construct and destruct callbacks do nothing.
KCOM::COMMUNICATOR_DESCRIPTOR s_multiDeviceDescriptor(VYN_STRING(""), MULTI_DEVICE_GAMEPLAY_ABC::CLASS_ID, nullptr,
                                                      static_cast<int32_t>(sizeof(MULTI_DEVICE_GAMEPLAY_ABC)),
                                                      &InitMultiDeviceGameplayClass, VYN_STRING(""),
                                                      GAMEPLAY_ABC::GetClassDescriptor());

const KCORE::REGISTERED_IMAGE_LAYOUT s_multiDeviceImage(KCORE::IMAGE_FAMILY_CLASS, MULTI_DEVICE_GAMEPLAY_ABC::CLASS_ID,
                                                        MULTI_DEVICE_GAMEPLAY_ABC::IMAGE_SIZE,
                                                        "MULTI_DEVICE_GAMEPLAY_ABC",
                                                        &MULTI_DEVICE_GAMEPLAY_ABC::BuildImageLayout);

// The argument string has to agree with what CallMethod reads for this number: one float.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE MULTI_DEVICE_METHODS[] = {
    {MULTI_DEVICE_GAMEPLAY_ABC::METHOD_SET_MOUSE_SENSITIVITY, "f", '-'},
};

int32_t DoNothingMultiDevice(void*, void*, void*) { return 0; }

// The callback receives the result before the arguments, while CallMethod takes the arguments
// first, so the two are swapped on the way through.
int32_t MultiDeviceMethod54(void* self, void* result, void* arguments) {
  auto* reference = static_cast<COM_INSTANCE*>(self);
  if (reference == nullptr) return 0;
  if (MULTI_DEVICE_GAMEPLAY_ABC* gameplay = MULTI_DEVICE_GAMEPLAY_ABC::From(*reference))
    gameplay->CallMethod(MULTI_DEVICE_GAMEPLAY_ABC::METHOD_SET_MOUSE_SENSITIVITY, arguments, result);
  return 0;
}

void InitMultiDeviceGameplayClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&DoNothingMultiDevice, &DoNothingMultiDevice);
  descriptor->SetAbstract();
  MULTI_DEVICE_GAMEPLAY_ABC::RegisterScriptMethods(descriptor);
}

// A device reference of the vector that names a live device.
SCRIPT_INPUT_DEVICE_ABC* LiveDevice(const COM_INSTANCE& reference) {
  // The order of the tests matters: the handle's address is checked before the handle is
  // dereferenced, and its loaded state before its instance is used. Callers have only null to test
  // for.
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  if (!reference.GetHandle()->IsLoaded()) return nullptr;
  return KCOM::OfClass<SCRIPT_INPUT_DEVICE_ABC>(reference.GetHandle()->GetInstance());
}

// Keeps a held gameplay alive across a call that may run scripts.
COM_INSTANCE KeepGameplay(GAMEPLAY_ABC& gameplay) {
  // A reference is taken only if somebody already holds one. With a count of 0 the result is null,
  // so this temporary never becomes the first and last reference to the gameplay.
  COM_HANDLE* handle = gameplay.GetHandle();
  if (handle != nullptr && handle->GetReferenceCount() > 0) return COM_INSTANCE(handle);
  return COM_INSTANCE();
}

}  // namespace

// ---------------------------------------------------------------- life

MULTI_DEVICE_GAMEPLAY_ABC::MULTI_DEVICE_GAMEPLAY_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : GAMEPLAY_ABC(descriptor, handle) {
  struct NEW_DEVICE {
    KCOM::COMMUNICATOR_DESCRIPTOR* descriptor;
    SCRIPT_INPUT_DEVICE_ABC::INPUT_FUNCTION callback;
  };
  // The order here decides the places in m_devices: GetMouse reads place 0, GetKeyboard place 1
  // and GetPadDevice place 2.
  const NEW_DEVICE devices[] = {
      {MOUSE::GetClassDescriptor(), &MouseInputCallback},
      {KEYBOARD::GetClassDescriptor(), &KeyboardInputCallback},
      {PAD::GetClassDescriptor(), &PadInputCallback},
  };
  for (const NEW_DEVICE& made : devices) {
    COM_INSTANCE device(made.descriptor->CreateInstance());
    if (device.IsNull()) continue;
    // A handle that is already listed is neither stored nor routed again, so one device does not
    // end up with two of the gameplay's callbacks.
    const bool listed = std::any_of(m_devices.begin(), m_devices.end(), [&](const COM_INSTANCE& d) {
      return d.GetHandle() == device.GetHandle();
    });
    if (listed) continue;
    m_devices.push_back(device);
    RouteDevice(device, made.callback);
  }
}

MULTI_DEVICE_GAMEPLAY_ABC::~MULTI_DEVICE_GAMEPLAY_ABC() {
  // A device a script still holds would otherwise call a gameplay that is
  // gone.
  for (const COM_INSTANCE& reference : m_devices) {
    // The vector does not record which callback a device was given, so all three are taken out of
    // each device that is still live.
    if (SCRIPT_INPUT_DEVICE_ABC* device = LiveDevice(reference)) {
      device->RemoveObserverCallback(&MouseInputCallback, this);
      device->RemoveObserverCallback(&KeyboardInputCallback, this);
      device->RemoveObserverCallback(&PadInputCallback, this);
    }
  }
  m_devices.clear();
}

void MULTI_DEVICE_GAMEPLAY_ABC::RouteDevice(const COM_INSTANCE& reference,
                                            SCRIPT_INPUT_DEVICE_ABC::INPUT_FUNCTION callback) {
  SCRIPT_INPUT_DEVICE_ABC* device = LiveDevice(reference);
  if (device == nullptr) return;
  // An observer entry is named by function and context together. The device's own entry has the
  // device as context; the new one has the gameplay, the same pair the destructor passes to remove
  // it.
  device->RemoveObserverCallback(device->GetInputForwarder(), device);
  device->AddObserverCallback(callback, this);
}

KCOM::COMMUNICATOR_DESCRIPTOR* MULTI_DEVICE_GAMEPLAY_ABC::GetClassDescriptor() { return &s_multiDeviceDescriptor; }

MULTI_DEVICE_GAMEPLAY_ABC* MULTI_DEVICE_GAMEPLAY_ABC::From(const COM_INSTANCE& reference) {
  return KCOM::OfClass<MULTI_DEVICE_GAMEPLAY_ABC>(GAMEPLAY_ABC::From(reference));
}

MOUSE* MULTI_DEVICE_GAMEPLAY_ABC::GetMouse() const {
  if (m_devices.empty()) return nullptr;
  SCRIPT_INPUT_DEVICE_ABC* device = LiveDevice(m_devices[0]);
  // The place alone does not prove the kind: the constructor skips a device it could not make, and
  // later ones move up. Without a mouse, place 0 holds the keyboard and this returns null.
  if (device == nullptr || device->GetDeviceKind() != SCRIPT_INPUT_DEVICE_ABC::KIND_MOUSE) return nullptr;
  return KCOM::OfClass<MOUSE>(device);
}

KEYBOARD* MULTI_DEVICE_GAMEPLAY_ABC::GetKeyboard() const {
  if (m_devices.size() < 2) return nullptr;
  SCRIPT_INPUT_DEVICE_ABC* device = LiveDevice(m_devices[1]);
  if (device == nullptr || device->GetDeviceKind() != SCRIPT_INPUT_DEVICE_ABC::KIND_KEYBOARD) return nullptr;
  return KCOM::OfClass<KEYBOARD>(device);
}

PAD* MULTI_DEVICE_GAMEPLAY_ABC::GetPadDevice() const {
  if (m_devices.size() < 3) return nullptr;
  SCRIPT_INPUT_DEVICE_ABC* device = LiveDevice(m_devices[2]);
  if (device == nullptr || device->GetDeviceKind() != SCRIPT_INPUT_DEVICE_ABC::KIND_PAD) return nullptr;
  return KCOM::OfClass<PAD>(device);
}

// ---------------------------------------------------------------- callbacks

void MULTI_DEVICE_GAMEPLAY_ABC::MouseInputCallback(void* context, int32_t kind, int32_t sub, int32_t value) {
  auto* gameplay = static_cast<MULTI_DEVICE_GAMEPLAY_ABC*>(context);
  // Unlike the other two callbacks, this one has no DispatchInputEvent step before the handler.
  if (gameplay == nullptr || !gameplay->IsInputEnabled()) return;
  gameplay->OnMouseEvent(kind, sub, value);
}

void MULTI_DEVICE_GAMEPLAY_ABC::KeyboardInputCallback(void* context, int32_t kind, int32_t sub, int32_t value) {
  auto* gameplay = static_cast<MULTI_DEVICE_GAMEPLAY_ABC*>(context);
  if (gameplay == nullptr || !gameplay->IsInputEnabled()) return;
  // Has to live until the end of the function: the dispatch may release the last outside
  // reference, and OnKeyEvent is still to be called on the same object.
  const COM_INSTANCE keep = KeepGameplay(*gameplay);
  gameplay->DispatchInputEvent(kind, sub, value);
  gameplay->OnKeyEvent(sub, value);
}

void MULTI_DEVICE_GAMEPLAY_ABC::PadInputCallback(void* context, int32_t kind, int32_t sub, int32_t value) {
  auto* gameplay = static_cast<MULTI_DEVICE_GAMEPLAY_ABC*>(context);
  if (gameplay == nullptr || !gameplay->IsInputEnabled()) return;
  // Comes first so that the dispatch and OnPadEvent both work with the remapped event. Without a
  // live pad the event goes on unchanged.
  if (PAD* pad = gameplay->GetPadDevice()) pad->RemapEvent(kind, sub, value);
  const COM_INSTANCE keep = KeepGameplay(*gameplay);
  gameplay->DispatchInputEvent(kind, sub, value);
  gameplay->OnPadEvent(kind, sub, value);
}

// ---------------------------------------------------------------- mouse

void MULTI_DEVICE_GAMEPLAY_ABC::OnMouseEvent(int32_t kind, int32_t sub, int32_t value) {
  // For a button event the sub-kind is the button number. EnableDevice is virtual, so a derived
  // gameplay can act on the buttons before or after this class records them.
  if (kind == MOUSE_MOVE_X || kind == MOUSE_MOVE_Y)
    OnMouseAxis(kind, value);
  else if (kind == MOUSE_BUTTON)
    EnableDevice(sub, value);
}

void MULTI_DEVICE_GAMEPLAY_ABC::OnMouseAxis(int32_t kind, int32_t value) {
  // With sensitivity 3, two movements of 5 give 15 and then 30 while the left button is held, but
  // 15 and again 15 with only the right one. Left and right together accumulate. With no button
  // held the pending values stay untouched.
  const bool accumulate = m_buttons[SLOT_LEFT] != 0 || m_buttons[SLOT_MIDDLE] != 0;
  if (!accumulate && m_buttons[SLOT_RIGHT] == 0) return;
  int32_t& pending = m_pending[kind == MOUSE_MOVE_X ? 0 : 1];
  // In double precision: a huge sensitivity saturates instead of
  // overflowing the conversion.
  double moved = std::trunc(static_cast<double>(value) * m_mouseSensitivity);
  if (accumulate) moved += pending;
  // The limit applies to the sum, before the conversion: 990 pending plus 15 is stored as 1000,
  // and a following -15 gives 985, so the excess is not remembered.
  pending = static_cast<int32_t>(std::clamp(moved, -static_cast<double>(PENDING_LIMIT),
                                            static_cast<double>(PENDING_LIMIT)));
}

void MULTI_DEVICE_GAMEPLAY_ABC::EnableDevice(int32_t button, int32_t value) {
  switch (button) {
    case BUTTON_LEFT:
    case BUTTON_MIDDLE:
      // Cleared on every change of state, so movement gathered under one combination of buttons is
      // not applied under the next.
      ClearPending();
      m_buttons[button == BUTTON_LEFT ? SLOT_LEFT : SLOT_MIDDLE] = value != 0 ? 1 : 0;
      return;
    // The right button leaves the switch because its release also acts on the camera system,
    // below.
    case BUTTON_RIGHT: break;
    default: return;
  }
  ClearPending();
  if (value != 0) {
    m_buttons[SLOT_RIGHT] = 1;
    return;
  }
  // A release without a recorded press leaves the camera alone and only clears the flags.
  if (m_buttons[SLOT_RIGHT] != 0) {
    CAM_SYSTEM_ABC* system = GetCameraSystemObject();
    if (system != nullptr && system->IsActive()) {
      // A plane system stops turning whatever the chord; the others turn
      // their mode unless both buttons were used together.
      if (system->GetSystemKind() == CAM_SYSTEM_ABC::KIND_PLANE) {
        // UpdateCamera sets the offsets only while the right button is held, so without this the
        // last turn rates would stay in the plane system.
        if (auto* plane = KCOM::OfClass<PLANE_SYSTEM>(system)) plane->SetLookOffsets(0.0f, 0.0f);
      } else if (m_buttons[SLOT_CHORD] == 0) {
        system->TurnModeForward();
      }
    }
  }
  // Cleared only after the test above has read it. A chord left set would keep the next plain
  // right release from turning the mode.
  m_buttons[SLOT_CHORD] = 0;
  m_buttons[SLOT_RIGHT] = 0;
}

// ---------------------------------------------------------------- camera

void MULTI_DEVICE_GAMEPLAY_ABC::UpdateCamera() {
  // The base's step runs even without a camera system; in that case the pending values are left as
  // they are.
  GAMEPLAY_ABC::UpdateCamera();
  CAM_SYSTEM_ABC* system = GetCameraSystemObject();
  if (system == nullptr) return;
  const bool left = IsLeftButtonHeld();
  const bool right = IsRightButtonHeld();
  // The middle button orbits whatever else is held. Left and right together match neither this
  // branch nor the plane one, so their movement is dropped at the end of each frame and has to be
  // read before then.
  if (IsMiddleButtonHeld() || (left && !right)) {
    // Orbiting: the pending values stay for the next frame.
    int32_t pitch = m_pending[1];
    // The sign is changed on a local copy. The stored value survives the frame, so negating it in
    // place would reverse the pitch on every other frame.
    if (GAME_CONFIG* config = GAME_CONFIG::GetInstancePointer()) {
      if (config->GetFlagK()) pitch = -pitch;
    }
    ApplyFreeLook(system->GetCamera(), system->GetCurrentOrientation(), m_pending[0], pitch, m_orbitFactor, false);
    return;
  }
  if (right && !left && system->GetSystemKind() == CAM_SYSTEM_ABC::KIND_PLANE) {
    if (auto* plane = KCOM::OfClass<PLANE_SYSTEM>(system)) {
      // The plane system's two turn rates: the horizontal look offset turns
      // one way, the vertical one the other.
      float turnOne = 0.0f;
      float turnOther = 0.0f;
      // With camera input off both rates stay 0 but are still handed over below, which ends a turn
      // already under way.
      if (IsCameraInputEnabled()) {
        GAME_CONFIG* config = GAME_CONFIG::GetInstancePointer();
        const float factor = config != nullptr ? config->GetMouseFactor(MOUSE_TURN_FACTOR) : 1.0f;
        // With a factor of 1, a pending X of 32 gives a first rate of 2.0 and a second of 0; -32
        // gives 0 and 2.0. The direction lies in which rate is set, not in its sign. At the
        // pending limit of 1000 the rate is 62.5.
        if (m_pending[0] > 0) turnOne = factor * static_cast<float>(m_pending[0]) * MOUSE_TURN_PER_UNIT;
        if (m_pending[0] < 0) turnOther = factor * static_cast<float>(-m_pending[0]) * MOUSE_TURN_PER_UNIT;
      }
      plane->SetLookOffsets(turnOne, turnOther);
    }
  }
  // Every path with a camera system except the orbit ends here.
  ClearPending();
}

int32_t MULTI_DEVICE_GAMEPLAY_ABC::ConfiguredKeyCode(int32_t index) {
  if (GAME_CONFIG* config = GAME_CONFIG::GetInstancePointer()) return config->GetKeyCode(index);
  // Indices count from 1 and the table from 0, so index 1 reads entry 0. The range test guards
  // only this table; with a configuration the index is passed on as it is.
  if (index >= 1 && index <= PAD_KEYBOARD_MAP::KEY_COUNT) return PAD_KEYBOARD_MAP::DEFAULT_CODES[index - 1];
  return -1;
}

// ---------------------------------------------------------------- image and script side

void MULTI_DEVICE_GAMEPLAY_ABC::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  GAMEPLAY_ABC::BuildImageLayout(layout);
  using FIELDS = KCORE::IMAGE_FIELDS<MULTI_DEVICE_GAMEPLAY_ABC>;
  // Each array is stored as one field with only its first offset given, so the other offsets must
  // follow the slot order: the right button is slot 2, hence 116 + 2 = 118. Reordering the slots
  // fails here instead of shifting the stored bytes.
  static_assert(MIDDLE_BUTTON_OFFSET == LEFT_BUTTON_OFFSET + SLOT_MIDDLE &&
                RIGHT_BUTTON_OFFSET == LEFT_BUTTON_OFFSET + SLOT_RIGHT &&
                BUTTON_CHORD_OFFSET == LEFT_BUTTON_OFFSET + SLOT_CHORD && PENDING_Y_OFFSET == PENDING_X_OFFSET + 4);
  layout.AddField(FIELDS::Value<&MULTI_DEVICE_GAMEPLAY_ABC::m_buttons>(LEFT_BUTTON_OFFSET));
  layout.AddField(FIELDS::Value<&MULTI_DEVICE_GAMEPLAY_ABC::m_mouseSensitivity>(SENSITIVITY_OFFSET));
  layout.AddField(FIELDS::Value<&MULTI_DEVICE_GAMEPLAY_ABC::m_orbitFactor>(ORBIT_FACTOR_OFFSET));
  layout.AddField(FIELDS::Value<&MULTI_DEVICE_GAMEPLAY_ABC::m_pending>(PENDING_X_OFFSET));
  // The devices (DEVICES_OFFSET) are the constructor's: their words are
  // not read, and written as 0.
}

const KSERV::SCRIPT_METHOD_SIGNATURE* MULTI_DEVICE_GAMEPLAY_ABC::GetMethodSignatures(int32_t& count) {
  count = static_cast<int32_t>(sizeof(MULTI_DEVICE_METHODS) / sizeof(MULTI_DEVICE_METHODS[0]));
  return MULTI_DEVICE_METHODS;
}

void MULTI_DEVICE_GAMEPLAY_ABC::RegisterScriptMethods(KCOM::CLASS_DESCRIPTOR* descriptor) {
  // A further method needs an entry in the signature table, a callback registered here and a case
  // in CallMethod.
  KSERV::AddScriptMethod(descriptor, METHOD_SET_MOUSE_SENSITIVITY, &MultiDeviceMethod54);
}

void MULTI_DEVICE_GAMEPLAY_ABC::CallMethod(int32_t number, const void* arguments, void* result) {
  // Numbers this class does not know go to the base, which keeps the inherited methods reachable
  // through this call.
  if (number != METHOD_SET_MOUSE_SENSITIVITY) {
    GAMEPLAY_ABC::CallMethod(number, arguments, result);
    return;
  }
  KSERV::ARGUMENT_READER in(arguments);
  // Stored without a range check: a negative value reverses both axes, and 0 turns every movement
  // into 0. Values already pending are not rescaled.
  m_mouseSensitivity = in.Float();
}

}  // namespace VYN::SINT
