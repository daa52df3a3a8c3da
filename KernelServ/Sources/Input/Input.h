#pragma once
// The input service: the singleton KSERV::INPUT (class id 1005) that the
// kernel creates at start-up, updates first thing every frame and deletes at
// exit.
//
// The devices behind it (keyboard, mouse, joypads with vibration) come from
// the input layer, which installs a factory of its device set
// (SetDeviceFactory) at start-up; without one the service has no devices
// and its updates do nothing.

#include <cstdint>

namespace VYN::KCOM {
class SINGLETON_DESCRIPTOR;
}

namespace VYN::KSERV {

// The devices as the service drives them.
class INPUT_DEVICES_ABC {
 public:
  virtual ~INPUT_DEVICES_ABC() = default;
  // Creates the devices; false on failure.
  virtual bool Start() = 0;
  // Reads the devices' buffered data (once per frame).
  virtual void Poll() = 0;
  virtual void SetVibration(bool on) {}
};

class INPUT {
 public:
  static constexpr int32_t CLASS_ID = 1005;

  using DEVICE_FACTORY = INPUT_DEVICES_ABC* (*)();

  static KCOM::SINGLETON_DESCRIPTOR* GetDescriptor();
  // The instance, created on first request.
  static INPUT* Instance();
  // The instance or null.
  static INPUT* GetInstancePointer();
  static void DeleteInstance();
  // The device set the next instance is made with (null: none).
  static void SetDeviceFactory(DEVICE_FACTORY factory);

  // Per frame: polls the devices while input is enabled.
  void Update();
  void EnableInput(bool on) { m_enabled = on; }
  bool IsInputEnabled() const { return m_enabled; }
  void EnableVibration(bool on);
  bool IsVibrationEnabled() const { return m_vibration; }
  // Starts the devices; false when there are devices and they fail to start.
  bool StartDevices();
  INPUT_DEVICES_ABC* GetDevices() const { return m_devices; }

  INPUT();
  ~INPUT();
  INPUT(const INPUT&) = delete;
  INPUT& operator=(const INPUT&) = delete;

 private:
  INPUT_DEVICES_ABC* m_devices = nullptr;
  bool m_enabled = true;
  bool m_vibration = true;
};

}  // namespace VYN::KSERV
