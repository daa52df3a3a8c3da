#pragma once
// The PC input back end over the platform input layer: FOR_INPUT creates at
// most one keyboard, one mouse and one joypad (the first attached of each
// class); INPUT_DEVICE reads its device's buffered events once a frame and
// pushes each through the device's and the object's parameter objects;
// INPUT_OBJECT is one entry of the device's data format.
//
// Objects come from the standard formats: the keyboard's 256 OBJ_KEY
// objects (index = key number), the mouse's OBJ_REL_X, OBJ_REL_Y, OBJ_REL_Z
// and four OBJ_BUTTON, the joypad's four each of OBJ_AXIS_X, Y, RX, RY and RZ
// (position, velocity, acceleration, force) and 128 OBJ_BUTTON; Z axes,
// sliders and hats get no type (-1). Values are the layer's data words:
// axes -1000..1000, motion in device units, 0x80 down and 0 up.
//
// Per frame nothing is read while a display exists and the application is
// inactive; a read that overflowed delivers nothing; while the full-screen
// toggle is pending the Return key (28) is swallowed; F9 (67) down switches
// the high-definition textures and sets the overlay time to 1000 ms.
// A device whose creation fails keeps its place in the list. Main thread
// only.

#include <cstdint>
#include <vector>

#include "KernelCore/Sources/Input/InputDeviceAbc.h"
#include "Platform/Sources/InputDevices.h"

namespace VYN::KCORE {

struct INPUT_INIT_INFO {
  VYN_STRING name{"unknown"};
  virtual ~INPUT_INIT_INFO() = default;
};

struct INPUT_INIT_INFO_PC : INPUT_INIT_INFO {
  PLATFORM::INPUT_PORT* port = nullptr;
  PLATFORM::INPUT_GUID guid;
};

class INPUT_OBJECT : public INPUT_OBJECT_ABC {
 public:
  INPUT_OBJECT(INPUT_OBJECT_TYPE type, int32_t index, PLATFORM::INPUT_ENTRY_KIND kind, uint32_t offset);
  PLATFORM::INPUT_ENTRY_KIND GetEntryKind() const { return m_kind; }
  uint32_t GetOffset() const { return m_offset; }

 private:
  PLATFORM::INPUT_ENTRY_KIND m_kind;
  uint32_t m_offset;
};

class INPUT_DEVICE : public INPUT_DEVICE_ABC {
 public:
  static constexpr int32_t BUFFER_SIZE = 512;
  static constexpr int32_t KEY_RETURN = 28;
  static constexpr int32_t KEY_F9 = 67;

  explicit INPUT_DEVICE(INPUT_DEVICE_KIND kind);
  // Releases the effect, then the port (unacquired first).
  ~INPUT_DEVICE() override;

  bool Init(const INPUT_INIT_INFO& info) override;
  int32_t Update(int32_t deviceIndex) override;
  bool Flush() override;
  void SetVibration(uint8_t left, uint8_t right) override;
  void SetExclusive(bool on) override;
  void Acquire() override;
  void Unacquire() override;
  bool HasTwoMotors() override { return m_forceAxes > 1; }
  bool IsAttached() override;

  INPUT_DEVICE_KIND GetKind() const { return m_kind; }
  int32_t GetForceAxisCount() const { return m_forceAxes; }
  bool HasEffect() const { return m_effect != nullptr; }
  // The object that has the offset, or null.
  INPUT_OBJECT* FindObjectOfOffset(uint32_t offset) const;
  // The magnitude of a strength 0..255: MulDiv(s, 20000, 128) - 10000,
  // clamped to -10000..10000.
  static int32_t Magnitude(uint8_t strength);

 private:
  void CreateObjects(const PLATFORM::INPUT_DATA_FORMAT& format);
  void BuildOffsetTable();
  static bool SetAxisRangeOf(const PLATFORM::INPUT_OBJECT_INSTANCE& object, void* context);
  static bool CountActuator(const PLATFORM::INPUT_OBJECT_INSTANCE& object, void* context);
  static bool IgnoreObject(const PLATFORM::INPUT_OBJECT_INSTANCE& object, void* context) { return true; }

  INPUT_DEVICE_KIND m_kind;
  PLATFORM::INPUT_PORT* m_port = nullptr;
  PLATFORM::INPUT_EFFECT* m_effect = nullptr;
  int32_t m_forceAxes = 0;
  std::vector<int16_t> m_offsetTable;  // object index per data offset, -1 for none
  bool m_captured = false;
  PLATFORM::INPUT_GUID m_guid;
  int32_t m_typeCounters[INPUT_OBJECT_TYPE_COUNT] = {};
};

class FOR_INPUT : public FOR_INPUT_ABC {
 public:
  FOR_INPUT() = default;
  // Destroys the devices, then releases the layer.
  ~FOR_INPUT() override;

  bool Init() override;
  void* GetPlatformWindow() override;
  bool IsJoypadAttached(const PLATFORM::INPUT_GUID& guid);
  PLATFORM::INPUT_SYSTEM* GetSystem() const { return m_system; }

 private:
  PLATFORM::INPUT_SYSTEM* m_system = nullptr;
  int32_t m_creationIndex = 0;
  int32_t m_attachedCount = 0;
  void* m_window = nullptr;
  bool m_joypadFound = false;
  PLATFORM::INPUT_GUID m_soughtGuid;
};

}  // namespace VYN::KCORE
