/*
 * Builds input devices from lists of object types and runs the input service over them.
 * INSTALLED_FAKE_INPUT leaves its devices in a shared pending list, and the device list made by
 * the factory collects them from there. Queued events wait in each device until its Update passes
 * them on. Because the pending list and the service are shared by the whole process, two
 * installations must not overlap.
 */
#include "TestKit/Sources/InputDeviceFakes.h"

#include "KernelServ/Sources/Input/Input.h"

namespace VYN::TEST {

namespace {

class FAKE_INPUT_OBJECT : public KCORE::INPUT_OBJECT_ABC {
 public:
  FAKE_INPUT_OBJECT(int32_t type, int32_t number) {
    m_type = type;
    m_index = number;
  }
};

// RY is tested by name, so the answer does not depend on whether the X to RZ range contains it.
bool IsAbsoluteAxis(int32_t type) {
  return (type >= KCORE::OBJ_AXIS_X && type <= KCORE::OBJ_AXIS_RZ) || type == KCORE::OBJ_POV ||
         type == KCORE::OBJ_AXIS_RY;
}

// The factory function takes no arguments, so this list is how the devices reach the list it
// creates.
std::vector<FAKE_INPUT_DEVICE*>& PendingDevices() {
  static std::vector<FAKE_INPUT_DEVICE*> devices;
  return devices;
}

class FAKE_INPUT_LIST : public KCORE::FOR_INPUT_ABC {
 public:
  ~FAKE_INPUT_LIST() override { Release(); }
  bool Init() override {
    for (FAKE_INPUT_DEVICE* device : PendingDevices()) AddDevice(device);
    // Emptying the list after the hand-over keeps a later Init from adding the same devices twice.
    PendingDevices().clear();
    return true;
  }
  void* GetPlatformWindow() override { return nullptr; }
};

KCORE::FOR_INPUT_ABC* NewFakeInputList() { return new FAKE_INPUT_LIST(); }

}  // namespace

FAKE_INPUT_DEVICE::FAKE_INPUT_DEVICE(const char* name, const std::vector<int32_t>& types) {
  SetName(VYN_STRING(name));
  // One counter per type: REL_X, BUTTON, BUTTON are numbered 0, 0, 1. A type outside the table
  // gets number 0 instead of indexing past the array.
  int32_t numbers[KCORE::INPUT_OBJECT_TYPE_COUNT] = {};
  for (int32_t type : types) {
    const bool typed = type >= 0 && type < KCORE::INPUT_OBJECT_TYPE_COUNT;
    AddObject(new FAKE_INPUT_OBJECT(type, typed ? numbers[type]++ : 0));
    m_info.AddObjectOfType(type);
    if (type == KCORE::OBJ_REL_X || type == KCORE::OBJ_REL_Y || type == KCORE::OBJ_REL_Z) {
      ++m_relAxes;
    } else if (IsAbsoluteAxis(type)) {
      ++m_absAxes;
    } else if (type == KCORE::OBJ_BUTTON || type == KCORE::OBJ_KEY) {
      ++m_buttonsAndKeys;
    }
  }
}

FAKE_INPUT_DEVICE* FAKE_INPUT_DEVICE::Keyboard(int32_t keys) {
  return new FAKE_INPUT_DEVICE("Fake keyboard", std::vector<int32_t>(static_cast<size_t>(keys), KCORE::OBJ_KEY));
}

FAKE_INPUT_DEVICE* FAKE_INPUT_DEVICE::Pointer(int32_t buttons) {
  std::vector<int32_t> types = {KCORE::OBJ_REL_X, KCORE::OBJ_REL_Y, KCORE::OBJ_REL_Z};
  types.insert(types.end(), static_cast<size_t>(buttons), KCORE::OBJ_BUTTON);
  return new FAKE_INPUT_DEVICE("Fake pointer", types);
}

FAKE_INPUT_DEVICE* FAKE_INPUT_DEVICE::Pad(bool withRx, int32_t buttons) {
  std::vector<int32_t> types = {KCORE::OBJ_AXIS_X, KCORE::OBJ_AXIS_Y};
  if (withRx) types.push_back(KCORE::OBJ_AXIS_RX);
  types.insert(types.end(), {KCORE::OBJ_AXIS_RZ, KCORE::OBJ_AXIS_RY, KCORE::OBJ_POV});
  types.insert(types.end(), static_cast<size_t>(buttons), KCORE::OBJ_BUTTON);
  return new FAKE_INPUT_DEVICE(withRx ? "Fake pad" : "Fake pad without Rx", types);
}

int32_t FAKE_INPUT_DEVICE::Update(int32_t) {
  // The queue is moved out first, so an event queued by a handler during delivery waits for the
  // next Update and cannot disturb this loop. The clear gives the moved-from vector a known empty
  // state.
  const std::vector<std::tuple<int32_t, int32_t, int32_t>> events = std::move(m_queue);
  m_queue.clear();
  for (const auto& [type, number, value] : events) {
    NotifyInput(type, number, value);
    // The device was notified above even if no object matches; here only the first object with
    // that type and number hears the value.
    for (int32_t i = 0; i < GetObjectCount(); ++i) {
      KCORE::INPUT_OBJECT_ABC* object = GetObject(i);
      if (object->GetType() == type && object->GetIndex() == number) {
        object->Notify(value);
        break;
      }
    }
  }
  return 0;
}

bool FAKE_INPUT_DEVICE::Flush() {
  m_queue.clear();
  return true;
}

INSTALLED_FAKE_INPUT::INSTALLED_FAKE_INPUT(std::vector<FAKE_INPUT_DEVICE*> devices) : m_devices(std::move(devices)) {
  // The old service goes first so that Instance() builds a new one. The pending devices and the
  // factory must both be in place before Init asks for the device list.
  KSERV::INPUT::DeleteInstance();
  PendingDevices() = m_devices;
  KSERV::INPUT::SetDeviceListFactory(&NewFakeInputList);
  KSERV::INPUT::Instance()->Init();
}

INSTALLED_FAKE_INPUT::~INSTALLED_FAKE_INPUT() {
  KSERV::INPUT::DeleteInstance();
  KSERV::INPUT::SetDeviceListFactory(nullptr);
  // Drops pointers left behind if no list ever collected them, so a later installation cannot pick
  // them up.
  PendingDevices().clear();
}

void INSTALLED_FAKE_INPUT::Frame() {
  if (KSERV::INPUT* input = KSERV::INPUT::GetInstancePointer()) input->Update();
}

}  // namespace VYN::TEST
