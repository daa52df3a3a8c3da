#pragma once
// Input devices for tests whose objects the test chooses: a keyboard with
// 101 keys, a pointer with one button, a pad without an Rx axis. They live
// in the input service's device list (KSERV::INPUT, made through its
// device-list factory) like the PC devices, and deliver the events a test
// queues on them during the service's per-frame update, through the
// device's and the objects' parameter objects. They note the vibration
// they are asked for, and their attachment and motor count can be set.
//
// INSTALLED_FAKE_INPUT makes the input service anew over the given devices
// (in that order: device n is the n-th) and puts the PC back end back when
// it goes. Main thread only.

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "KernelCore/Sources/Input/InputDeviceAbc.h"

namespace VYN::TEST {

class FAKE_INPUT_DEVICE : public KCORE::INPUT_DEVICE_ABC {
 public:
  // Objects of the given types, in that order, each numbered among those of
  // its type.
  FAKE_INPUT_DEVICE(const char* name, const std::vector<int32_t>& types);

  // A keyboard of n keys; a pointer with relative X, Y and wheel and n
  // buttons; a pad with X, Y, (Rx,) Rz, Ry, a hat and n buttons.
  static FAKE_INPUT_DEVICE* Keyboard(int32_t keys);
  static FAKE_INPUT_DEVICE* Pointer(int32_t buttons);
  static FAKE_INPUT_DEVICE* Pad(bool withRx, int32_t buttons);

  bool Init(const KCORE::INPUT_INIT_INFO&) override { return true; }
  // Delivers the queued events, oldest first.
  int32_t Update(int32_t deviceIndex) override;
  bool Flush() override;
  void SetVibration(uint8_t left, uint8_t right) override { vibrations.emplace_back(left, right); }
  bool HasTwoMotors() override { return twoMotors; }
  bool IsAttached() override { return attached; }

  // An event for the next update: the object of that type and number.
  void Queue(int32_t type, int32_t number, int32_t value) { m_queue.emplace_back(type, number, value); }

  std::vector<std::pair<int32_t, int32_t>> vibrations;
  bool twoMotors = true;
  bool attached = true;

 private:
  std::vector<std::tuple<int32_t, int32_t, int32_t>> m_queue;
};

class INSTALLED_FAKE_INPUT {
 public:
  // The service takes the devices.
  explicit INSTALLED_FAKE_INPUT(std::vector<FAKE_INPUT_DEVICE*> devices);
  ~INSTALLED_FAKE_INPUT();
  INSTALLED_FAKE_INPUT(const INSTALLED_FAKE_INPUT&) = delete;
  INSTALLED_FAKE_INPUT& operator=(const INSTALLED_FAKE_INPUT&) = delete;

  FAKE_INPUT_DEVICE* Device(int32_t n) const { return m_devices[static_cast<size_t>(n)]; }
  // The service's per-frame update (the kernel's frame does the same).
  void Frame();

 private:
  std::vector<FAKE_INPUT_DEVICE*> m_devices;
};

}  // namespace VYN::TEST
