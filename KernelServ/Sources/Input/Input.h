#pragma once
// The input service: the singleton KSERV::INPUT (class id 1005) that owns the
// device list (KCORE::FOR_INPUT, made by the device-list factory) and offers
// it to the engine and to scripts. The kernel creates it at start-up, calls
// Init once and Update first thing every frame, and deletes it at exit.
//
// Observers (InputObservers.h) are attached through small wrappers that
// implement the device model's parameter interfaces: DEVICE_PARAM for a
// DEVICE_OBSERVER on a device, OBJECT_PARAM for an OBJECT_OBSERVER on one
// input object. A wrapper holds a counted reference to its observer and
// calls the observer's method 16 (18 and 19 for the signals) through the
// object model while the observer's activity mode allows it:
//   0 always; 1 only while the render manager is active and has the focus;
//   any other value never.
// Attaching an observer twice makes two wrappers (two calls per event).
// Methods 7 and 8 take only an observer of their kind (derived classes
// included): another object attaches none.
//
// Script methods: 7 attach a device observer (observer, device), 8 attach an
// object observer (observer, device, type, index), 9 and 10 detach them,
// 11 ToggleDeviceFlag, 12 FlushDevices, 13 the device search of ten counts
// (mouse motion axes first, then a joypad's X, Y and Rx), 14 nothing.
// Device -1 gives false or does nothing. Main thread only.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Input/InputDeviceAbc.h"

namespace VYN::KCOM {
class SINGLETON_DESCRIPTOR;
}

namespace VYN::KSERV {

// The activity rule of an observer's mode.
bool IsObserverModeActive(int32_t mode);

class DEVICE_PARAM : public KCORE::IDEVICE_PARAM {
 public:
  explicit DEVICE_PARAM(const COM_INSTANCE& observer) : m_observer(observer) {}
  void OnInput(int32_t type, int32_t index, int32_t value) override;
  void OnSignal1() override;
  void OnSignal2() override;
  bool IsActive() override;
  const COM_INSTANCE& GetObserver() const { return m_observer; }

 private:
  COM_INSTANCE m_observer;
};

class OBJECT_PARAM : public KCORE::IOBJECT_PARAM {
 public:
  explicit OBJECT_PARAM(const COM_INSTANCE& observer) : m_observer(observer) {}
  void OnValue(int32_t value) override;
  bool IsActive() override;
  const COM_INSTANCE& GetObserver() const { return m_observer; }

 private:
  COM_INSTANCE m_observer;
};

class INPUT {
 public:
  static constexpr int32_t CLASS_ID = 1005;
  enum METHOD : int32_t {
    METHOD_SET_DEVICE_PARAM = 7,
    METHOD_SET_OBJECT_PARAM,
    METHOD_REMOVE_DEVICE_OBSERVER,
    METHOD_REMOVE_OBJECT_OBSERVER,
    METHOD_TOGGLE_DEVICE_FLAG,
    METHOD_FLUSH_DEVICES,
    METHOD_FIND_DEVICE,
    METHOD_NOTHING,
  };

  using DEVICE_LIST_FACTORY = KCORE::FOR_INPUT_ABC* (*)();

  static KCOM::SINGLETON_DESCRIPTOR* GetDescriptor();
  // The instance, created on first request.
  static INPUT* Instance();
  // The instance or null.
  static INPUT* GetInstancePointer();
  static void DeleteInstance();
  // The device list the next instance is made with (null: the PC back end).
  static void SetDeviceListFactory(DEVICE_LIST_FACTORY factory);

  INPUT();
  // Releases the devices, then destroys the list.
  ~INPUT();
  INPUT(const INPUT&) = delete;
  INPUT& operator=(const INPUT&) = delete;

  bool Init();
  // Per frame: every device reads its events while enabled.
  void Update();
  void SetEnabled(int32_t enabled) { m_enabled = enabled; }
  int32_t GetEnabled() const { return m_enabled; }

  KCORE::FOR_INPUT_ABC* GetDeviceList() const { return m_devices; }
  int32_t GetDeviceCount() const;
  KCORE::INPUT_DEVICE_ABC* GetDevice(int32_t n) const;
  const KCORE::INPUT_DEVICE_INFO* GetDeviceInfo(int32_t n) const;
  int32_t FindDevice(const KCORE::INPUT_DEVICE_INFO& wanted, int32_t k) const;
  int32_t CountDevices(const KCORE::INPUT_DEVICE_INFO& wanted) const;
  int32_t FindDevices(const KCORE::INPUT_DEVICE_INFO& wanted, std::vector<int32_t>& indexes) const;
  // The script search of method 13.
  int32_t FindDeviceByCounts(const int32_t counts[10]) const;

  bool SetDeviceParam(int32_t device, const COM_INSTANCE& observer);
  bool SetObjectParam(int32_t device, int32_t type, int32_t index, const COM_INSTANCE& observer);
  DEVICE_PARAM* FindDeviceParam(const COM_INSTANCE& observer) const;
  OBJECT_PARAM* FindObjectParam(const COM_INSTANCE& observer) const;
  bool RemoveDeviceObserver(const COM_INSTANCE& observer);
  bool RemoveObjectObserver(const COM_INSTANCE& observer);
  void GatherDeviceParams(int32_t n);
  bool ToggleDeviceFlag(int32_t n);
  void FlushDevices();
  void AcquireDevices();
  void UnacquireDevices();
  void EnableVibration(bool on);
  void SetDevicesOption(int32_t option);

 private:
  int32_t m_enabled = 1;
  KCORE::FOR_INPUT_ABC* m_devices = nullptr;
};

}  // namespace VYN::KSERV
