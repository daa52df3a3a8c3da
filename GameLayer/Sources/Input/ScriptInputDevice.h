#pragma once
// SINT::SCRIPT_INPUT_DEVICE_ABC (class id 4170, abstract): the base of the
// script input devices (keyboard, mouse, pad and their snapshots).
//
// A device owns a device observer (KSERV::DEVICE_OBSERVER, a new dynamic
// object made by the constructor) and binds it to one device of the input
// service; during the kernel's input update the observer calls its input
// callbacks in registration order, and the device's own pair
// (ForwardInput, the device) calls OnInput. Other game code (the gameplays)
// listens to the same events through AddObserverCallback.
//
// Binding never duplicates a notification: the observer is detached from
// any device before it is attached again, and the device's forwarder is
// registered once. Destruction detaches the observer, takes the device's
// forwarder out of its list and releases it; an event under way keeps the
// observer alive until its delivery ends, so a script that lets its device
// go from inside one of the device's events ends nothing else.
//
// Script events are script methods of the device's own class, called on the
// device through COM_INSTANCE::CallMethod so that a script class derived
// from the native one receives them; the device holds a counted reference
// to itself during the call (none is taken for an object that nobody holds:
// its release would destroy it under the call).
//
// The class registers no script methods; its construct and destruct
// callbacks do nothing. Main thread only.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"

namespace VYN {
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}
namespace KCORE {
class INPUT_DEVICE_INFO;
}
namespace KSERV {
class DEVICE_OBSERVER;
}

namespace SINT {

class SCRIPT_INPUT_DEVICE_ABC : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 4170;
  // What GetDeviceKind answers.
  static constexpr int32_t KIND_KEYBOARD = 0;
  static constexpr int32_t KIND_MOUSE = 1;
  static constexpr int32_t KIND_PAD = 2;

  // The observer's input callback form: function(context, type, number,
  // value).
  using INPUT_FUNCTION = void (*)(void* context, int32_t type, int32_t number, int32_t value);
  // The observer's device-signal callback form: function(context).
  using SIGNAL_FUNCTION = void (*)(void* context);

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

  // Makes the observer; binds nothing.
  SCRIPT_INPUT_DEVICE_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Detaches and releases the observer.
  ~SCRIPT_INPUT_DEVICE_ABC() override;
  SCRIPT_INPUT_DEVICE_ABC(const SCRIPT_INPUT_DEVICE_ABC&) = delete;
  SCRIPT_INPUT_DEVICE_ABC& operator=(const SCRIPT_INPUT_DEVICE_ABC&) = delete;

  // ---- virtual operations, in slot order ----
  // 0 keyboard, 1 mouse, 2 pad.
  virtual int32_t GetDeviceKind() = 0;
  // One event of the bound device: its input object type, the object's
  // number among those of its type, the value.
  virtual void OnInput(int32_t type, int32_t number, int32_t value) = 0;
  // ForwardInput.
  virtual INPUT_FUNCTION GetInputForwarder() { return &ForwardInput; }

  // The input forwarder: device->OnInput (type, number, value), the
  // context being the device.
  static void ForwardInput(void* device, int32_t type, int32_t number, int32_t value);

  // ---- observer callbacks (for game code) ----
  // Registers the pair with the observer's input callbacks (nothing without
  // an observer).
  void AddObserverCallback(INPUT_FUNCTION function, void* context);
  // Whether the pair was registered (it is taken out).
  bool RemoveObserverCallback(INPUT_FUNCTION function, void* context);
  // The observer's second and third notification lists (the device
  // signals): function(context).
  void AddSignal1Callback(SIGNAL_FUNCTION function, void* context);
  void AddSignal2Callback(SIGNAL_FUNCTION function, void* context);
  bool RemoveSignal1Callback(SIGNAL_FUNCTION function, void* context);
  bool RemoveSignal2Callback(SIGNAL_FUNCTION function, void* context);

  // The observer, or null when it could not be made.
  KSERV::DEVICE_OBSERVER* GetObserver() const;
  const COM_INSTANCE& GetObserverReference() const { return m_observer; }

 protected:
  // ---- binding (for the derived classes) ----
  // Detaches the observer from whatever device it is attached to
  // (INPUT::RemoveDeviceObserver); nothing without an input service.
  void DetachObserver();
  // Detaches the observer, registers the device's forwarder unless it is
  // registered, and attaches the observer to device n of the input service
  // (INPUT::SetDeviceParam). False when there is no observer or service or
  // the attach is refused.
  bool AttachObserver(int32_t device);
  // The keyboard's and mouse's construction binding: nothing when the input
  // service counts no device of the kind (the device stays unbound, no
  // report); a failure report without message when the count is positive
  // but the first device is not found; otherwise AttachObserver on it.
  void BindFirstDeviceOfKind(const KCORE::INPUT_DEVICE_INFO& kind);

  // ---- script events ----
  // Calls script method n of the device's own class on the device, with no
  // argument, one int or two ints.
  void PostEvent(int32_t method);
  void PostEvent(int32_t method, int32_t argument);
  void PostEvent(int32_t method, int32_t first, int32_t second);

 private:
  void PostEventBlock(int32_t method, void* arguments, int32_t bytes);

  COM_INSTANCE m_observer;
};

}  // namespace SINT
}  // namespace VYN
