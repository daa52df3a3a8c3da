#pragma once
// The platform-neutral model of the input hardware: the device list
// (FOR_INPUT_ABC) owns its devices (INPUT_DEVICE_ABC), each device owns its
// input objects (INPUT_OBJECT_ABC: one per axis, button, key or hat) and
// counts them by type in its capability record (INPUT_DEVICE_INFO).
//
// Input is pushed: for every event a device calls OnInput of each active
// device-parameter object (IDEVICE_PARAM) and then the object concerned
// calls OnValue of each of its object-parameter objects (IOBJECT_PARAM), so
// device observers see an event before the object observers. An object owns
// its object-parameter objects; a device does not own its device-parameter
// objects (only RemoveDeviceParam destroys one).
//
// Lookups out of range answer null, -1 or false; a null or repeated
// parameter object is refused with an empty warning line. Main thread only.

#include <cstdint>
#include <vector>

#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::KCORE {

// Input object types.
using INPUT_OBJECT_TYPE = int32_t;
constexpr INPUT_OBJECT_TYPE OBJ_NONE = -1;
constexpr INPUT_OBJECT_TYPE OBJ_REL_X = 0;
constexpr INPUT_OBJECT_TYPE OBJ_REL_Y = 1;
constexpr INPUT_OBJECT_TYPE OBJ_REL_Z = 2;
constexpr INPUT_OBJECT_TYPE OBJ_AXIS_X = 3;
constexpr INPUT_OBJECT_TYPE OBJ_AXIS_Y = 4;
constexpr INPUT_OBJECT_TYPE OBJ_AXIS_RX = 5;
constexpr INPUT_OBJECT_TYPE OBJ_AXIS_SPARE1 = 6;
constexpr INPUT_OBJECT_TYPE OBJ_AXIS_SPARE2 = 7;
constexpr INPUT_OBJECT_TYPE OBJ_AXIS_RZ = 8;
constexpr INPUT_OBJECT_TYPE OBJ_BUTTON = 9;
constexpr INPUT_OBJECT_TYPE OBJ_KEY = 10;
constexpr INPUT_OBJECT_TYPE OBJ_POV = 11;
constexpr INPUT_OBJECT_TYPE OBJ_AXIS_RY = 12;
constexpr int32_t INPUT_OBJECT_TYPE_COUNT = 13;

using INPUT_DEVICE_KIND = int32_t;
constexpr INPUT_DEVICE_KIND DEVICE_MOUSE = 1;
constexpr INPUT_DEVICE_KIND DEVICE_KEYBOARD = 2;
constexpr INPUT_DEVICE_KIND DEVICE_JOYPAD = 3;

// The capability record: thirteen counters in this order (the order is part
// of the interface: the script device search fills it by position).
class INPUT_DEVICE_INFO {
 public:
  enum COUNTER : int32_t {
    AXIS_X, AXIS_Y, AXIS_RX, REL_X, REL_Y, REL_Z, SPARE1, SPARE2, AXIS_RZ, AXIS_RY, BUTTON, KEY, POV, COUNT
  };

  INPUT_DEVICE_INFO() { Clear(); }
  void Clear();
  void Reset() { Clear(); }
  // Adds one to the counter of a type 0..12; other values do nothing.
  void AddObjectOfType(int32_t type);
  // True when every counter is at least the wanted one's.
  bool Covers(const INPUT_DEVICE_INFO& wanted) const;
  // The counter at a position of the record (0..12), 0 outside.
  int32_t GetCounter(int32_t position) const;
  void SetCounter(int32_t position, int32_t value);
  // The position of a type's counter, -1 for other values.
  static int32_t PositionOfType(int32_t type);

  void SetAxisXCount(int32_t n) { m_counts[AXIS_X] = n; }
  void SetAxisYCount(int32_t n) { m_counts[AXIS_Y] = n; }
  void SetAxisRxCount(int32_t n) { m_counts[AXIS_RX] = n; }
  void SetRelAxisXCount(int32_t n) { m_counts[REL_X] = n; }
  void SetRelAxisYCount(int32_t n) { m_counts[REL_Y] = n; }
  void SetRelAxisZCount(int32_t n) { m_counts[REL_Z] = n; }
  void SetAxisSpare1Count(int32_t n) { m_counts[SPARE1] = n; }
  void SetAxisSpare2Count(int32_t n) { m_counts[SPARE2] = n; }
  void SetAxisRzCount(int32_t n) { m_counts[AXIS_RZ] = n; }
  void SetAxisRyCount(int32_t n) { m_counts[AXIS_RY] = n; }
  void SetButtonCount(int32_t n) { m_counts[BUTTON] = n; }
  void SetKeyCount(int32_t n) { m_counts[KEY] = n; }
  void SetPovCount(int32_t n) { m_counts[POV] = n; }
  int32_t GetAxisXCount() const { return m_counts[AXIS_X]; }
  int32_t GetAxisYCount() const { return m_counts[AXIS_Y]; }
  int32_t GetAxisRxCount() const { return m_counts[AXIS_RX]; }
  int32_t GetRelAxisXCount() const { return m_counts[REL_X]; }
  int32_t GetRelAxisYCount() const { return m_counts[REL_Y]; }
  int32_t GetRelAxisZCount() const { return m_counts[REL_Z]; }
  int32_t GetAxisSpare1Count() const { return m_counts[SPARE1]; }
  int32_t GetAxisSpare2Count() const { return m_counts[SPARE2]; }
  int32_t GetAxisRzCount() const { return m_counts[AXIS_RZ]; }
  int32_t GetAxisRyCount() const { return m_counts[AXIS_RY]; }
  int32_t GetButtonCount() const { return m_counts[BUTTON]; }
  int32_t GetKeyCount() const { return m_counts[KEY]; }
  int32_t GetPovCount() const { return m_counts[POV]; }

 private:
  int32_t m_counts[COUNT];
};
static_assert(sizeof(INPUT_DEVICE_INFO) == 52);

class IDEVICE_PARAM {
 public:
  virtual ~IDEVICE_PARAM() = default;
  virtual void OnInput(int32_t type, int32_t index, int32_t value) = 0;
  virtual void OnSignal1() = 0;
  virtual void OnSignal2() = 0;
  virtual bool IsActive() = 0;
};

class IOBJECT_PARAM {
 public:
  virtual ~IOBJECT_PARAM() = default;
  virtual void OnValue(int32_t value) = 0;
  virtual bool IsActive() = 0;
};

class INPUT_OBJECT_ABC {
 public:
  INPUT_OBJECT_ABC() = default;
  // Destroys its object-parameter objects.
  virtual ~INPUT_OBJECT_ABC();
  INPUT_OBJECT_ABC(const INPUT_OBJECT_ABC&) = delete;
  INPUT_OBJECT_ABC& operator=(const INPUT_OBJECT_ABC&) = delete;

  // Calls OnValue of every object-parameter object in order (their activity
  // is the parameter objects' own business).
  virtual void Notify(int32_t value);

  INPUT_OBJECT_TYPE GetType() const { return m_type; }
  int32_t GetIndex() const { return m_index; }
  const VYN_STRING& GetName() const { return m_name; }
  void SetName(const VYN_STRING& name) { m_name = name; }
  int32_t GetParamCount() const { return int32_t(m_params.size()); }
  IOBJECT_PARAM* GetParam(int32_t i) const;
  bool AddObjectParam(IOBJECT_PARAM* param);
  // Takes the first equal entry out and destroys it (once the walks of
  // Notify running are over: a parameter object made meanwhile never takes
  // its place in them).
  bool RemoveObjectParam(IOBJECT_PARAM* param);

 protected:
  std::vector<IOBJECT_PARAM*> m_params;
  // The walks of Notify running, and the parameter objects taken out
  // during them.
  int32_t m_walks = 0;
  std::vector<IOBJECT_PARAM*> m_removed;
  int32_t m_index = 0;
  INPUT_OBJECT_TYPE m_type = OBJ_NONE;
  VYN_STRING m_name{"unknown object name"};
};

struct INPUT_INIT_INFO;
class FOR_INPUT_ABC;

class INPUT_DEVICE_ABC {
 public:
  static constexpr uint32_t FLAG_CREATED = 0x2;
  static constexpr uint32_t FLAG_SPARE = 0x4;
  static constexpr uint32_t FLAG_VIBRATION = 0x10;
  static constexpr int32_t GetAxisMin() { return -1000; }
  static constexpr int32_t GetAxisMax() { return 1000; }

  INPUT_DEVICE_ABC();
  // Destroys the input objects; the device-parameter objects are left alone.
  virtual ~INPUT_DEVICE_ABC();
  INPUT_DEVICE_ABC(const INPUT_DEVICE_ABC&) = delete;
  INPUT_DEVICE_ABC& operator=(const INPUT_DEVICE_ABC&) = delete;

  // ---- virtual slots ----
  virtual bool Init(const INPUT_INIT_INFO& info) = 0;
  virtual int32_t Update(int32_t deviceIndex) = 0;
  virtual bool Flush() = 0;
  virtual void SetVibration(uint8_t left, uint8_t right) = 0;
  virtual void SetExclusive(bool on) {}
  // OnInput of every active device-parameter object.
  virtual void NotifyInput(int32_t type, int32_t index, int32_t value);
  virtual void NotifySignal1();
  virtual void NotifySignal2();
  virtual void Acquire() {}
  virtual void Unacquire() {}
  virtual bool HasTwoMotors() { return true; }
  virtual bool IsAttached() { return true; }

  // ---- objects ----
  int32_t GetObjectCount() const { return int32_t(m_objects.size()); }
  INPUT_OBJECT_ABC* GetObject(int32_t i) const;
  void AddObject(INPUT_OBJECT_ABC* object);
  bool RemoveObject(INPUT_OBJECT_ABC* object);
  void ClearObjects();

  // ---- record, name, counters, flags ----
  void GetDeviceInfo(INPUT_DEVICE_INFO* info) const { *info = m_info; }
  const INPUT_DEVICE_INFO& GetInfo() const { return m_info; }
  const VYN_STRING& GetName() const { return m_name; }
  void SetName(const VYN_STRING& name) { m_name = name; }
  int32_t GetRelAxisCount() const { return m_relAxes; }
  int32_t GetAbsAxisCount() const { return m_absAxes; }
  int32_t GetButtonKeyCount() const { return m_buttonsAndKeys; }
  int32_t GetFourthCount() const { return m_fourth; }
  void SetFlags(uint32_t flags) { m_flags = flags; }
  uint32_t GetFlags() const { return m_flags; }
  FOR_INPUT_ABC* GetOwner() const { return m_owner; }
  void SetOwner(FOR_INPUT_ABC* owner) { m_owner = owner; }

  // ---- parameter objects ----
  int32_t GetDeviceParamCount() const { return int32_t(m_deviceParams.size()); }
  IDEVICE_PARAM* GetDeviceParam(int32_t i) const;
  bool AddDeviceParam(IDEVICE_PARAM* param);
  // Takes the first equal entry out and destroys it (once the walks of the
  // Notify functions running are over: a parameter object made meanwhile
  // never takes its place in them).
  bool RemoveDeviceParam(IDEVICE_PARAM* param);
  // Adds the parameter object to the first object of that type and index;
  // true when such an object exists, whether or not the add succeeded.
  bool SetObjectParam(int32_t type, int32_t index, IOBJECT_PARAM* param);
  bool RemoveObjectParam(IOBJECT_PARAM* param);
  // Hands every device-parameter object to the target, in order.
  void MoveDeviceParamsTo(INPUT_DEVICE_ABC* target);

  void EnableVibration(bool on);
  bool IsVibrationEnabled() const { return (m_flags & FLAG_VIBRATION) != 0; }
  void ToggleSpareFlag() { m_flags ^= FLAG_SPARE; }

 protected:
  int32_t m_relAxes = 0;
  int32_t m_absAxes = 0;
  int32_t m_buttonsAndKeys = 0;
  int32_t m_fourth = 0;
  uint32_t m_flags = FLAG_VIBRATION;
  INPUT_DEVICE_INFO m_info;
  std::vector<IDEVICE_PARAM*> m_deviceParams;
  // The walks of the Notify functions running, and the device-parameter
  // objects taken out during them.
  int32_t m_walks = 0;
  std::vector<IDEVICE_PARAM*> m_removed;
  std::vector<INPUT_OBJECT_ABC*> m_objects;
  VYN_STRING m_name{"unknown device name"};
  FOR_INPUT_ABC* m_owner = nullptr;
};

class FOR_INPUT_ABC {
 public:
  FOR_INPUT_ABC() = default;
  // Frees the list storage (the devices go with Release).
  virtual ~FOR_INPUT_ABC();
  FOR_INPUT_ABC(const FOR_INPUT_ABC&) = delete;
  FOR_INPUT_ABC& operator=(const FOR_INPUT_ABC&) = delete;

  // ---- virtual slots ----
  virtual bool Init() = 0;
  // Update (i) on device i, in list order.
  virtual bool Update();
  // The platform window query.
  virtual void* GetPlatformWindow() = 0;
  virtual bool FlushAll();
  // Destroys every device and empties the list.
  virtual bool Release();
  // EnableVibration of every device (virtual so that test doubles see it).
  virtual void EnableVibration(bool on);

  int32_t GetDeviceCount() const { return int32_t(m_devices.size()); }
  INPUT_DEVICE_ABC* GetDevice(int32_t n) const;
  // Device n's record and name, n from 0 to count-1.
  const INPUT_DEVICE_INFO* GetDeviceInfo(int32_t n) const;
  const VYN_STRING* GetDeviceName(int32_t n) const;
  void AddDevice(INPUT_DEVICE_ABC* device);
  // Takes the device out without destroying it.
  bool RemoveDevice(INPUT_DEVICE_ABC* device);
  void ClearDevices();

  bool SetDeviceParam(int32_t n, IDEVICE_PARAM* param);
  bool SetObjectParam(int32_t n, int32_t type, int32_t index, IOBJECT_PARAM* param);
  // Moves the device-parameter objects of every other device into device n.
  void GatherDeviceParams(int32_t n);
  bool ToggleDeviceFlag(int32_t n);
  bool RemoveDeviceParam(IDEVICE_PARAM* param);
  bool RemoveObjectParam(IOBJECT_PARAM* param);

  // The list index of the k-th device (from 0) whose record covers the
  // wanted one, or -1.
  int32_t FindDevice(const INPUT_DEVICE_INFO& wanted, int32_t k) const;
  int32_t CountDevices(const INPUT_DEVICE_INFO& wanted) const;
  // Appends the indexes of every covering device; the vector's new size.
  int32_t FindDevices(const INPUT_DEVICE_INFO& wanted, std::vector<int32_t>& indexes) const;

  void AcquireAll();
  void UnacquireAll();
  void SetDevicesOption(int32_t option);

 protected:
  std::vector<INPUT_DEVICE_ABC*> m_devices;
};

}  // namespace VYN::KCORE
