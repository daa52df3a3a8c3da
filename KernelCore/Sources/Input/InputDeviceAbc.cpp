/*
 * Keeps the lists of devices, input objects and observers, and passes input values on to the
 * observers. A device's Notify functions call its active device parameters, while an input
 * object's Notify calls its own parameters. Callbacks may add or remove parameters during such a
 * walk, so each walk runs over a copy, checks each entry against the live list and delays deletion
 * until the outermost walk ends. The device list forwards requests to its devices by index and
 * searches them by comparing capability records. Ownership differs by level: Release destroys the
 * devices, devices destroy their input objects and these destroy their parameters, but a device
 * leaves its listed parameters alive.
 */
#include "KernelCore/Sources/Input/InputDeviceAbc.h"

#include <algorithm>

#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCORE {

namespace {

// The empty warning line of a refused parameter object.
void WarnRefusedParam() { LogBareWarning(); }

// Compares addresses only and never follows item, so it can be asked about an entry that was
// already taken out.
template <typename T>
bool ParamListHas(const std::vector<T*>& list, const T* item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// A walk over a parameter list, calling the entries present when it starts
// that are still listed. An entry taken out during a walk is destroyed when
// the outermost walk is over: the heap gives a freed place back at once,
// and an entry made there would otherwise be found in the list under the
// address the walk holds and take the turn of the one taken out.
template <typename T>
class PARAM_WALK {
 public:
  // The count covers nested walks: a callback that notifies the same object again raises it to 2,
  // and only the walk that brings it back to 0 deletes.
  PARAM_WALK(int32_t& walks, std::vector<T*>& removed) : m_walks(walks), m_removed(removed) { ++m_walks; }
  ~PARAM_WALK() {
    if (--m_walks != 0) return;
    // The entries are moved to a local list before deletion, so a destructor that removes another
    // parameter or starts a new walk can't change the list being looped over.
    std::vector<T*> gone;
    gone.swap(m_removed);
    for (T* param : gone) delete param;
  }
  // A copy would lower the count a second time in its destructor.
  PARAM_WALK(const PARAM_WALK&) = delete;
  PARAM_WALK& operator=(const PARAM_WALK&) = delete;

 private:
  // Both references lead into the object being walked, so that object must stay alive until its
  // walk ends.
  int32_t& m_walks;
  std::vector<T*>& m_removed;
};

// A parameter object taken out of its list: destroyed now, or when the
// walks running are over.
template <typename T>
void DropParam(int32_t walks, std::vector<T*>& removed, T* param) {
  // The caller has already erased param from the live list, so walks still running skip it while
  // it waits here.
  if (walks > 0) {
    removed.push_back(param);
    return;
  }
  delete param;
}

}  // namespace

// ---------------------------------------------------------------- INPUT_DEVICE_INFO

void INPUT_DEVICE_INFO::Clear() {
  for (int32_t& count : m_counts) count = 0;
}

int32_t INPUT_DEVICE_INFO::PositionOfType(int32_t type) {
  // Indexed by object type, giving the place in the record, as the two orders differ: type 3
  // (OBJ_AXIS_X) gives position 0, type 9 (OBJ_BUTTON) gives 10 and type 12 (OBJ_AXIS_RY) gives 9.
  static constexpr int32_t positions[INPUT_OBJECT_TYPE_COUNT] = {
      REL_X, REL_Y, REL_Z, AXIS_X, AXIS_Y, AXIS_RX, SPARE1, SPARE2, AXIS_RZ, BUTTON, KEY, POV, AXIS_RY};
  return type >= 0 && type < INPUT_OBJECT_TYPE_COUNT ? positions[type] : -1;
}

void INPUT_DEVICE_INFO::AddObjectOfType(int32_t type) {
  const int32_t position = PositionOfType(type);
  if (position >= 0) ++m_counts[position];
}

// A record with 2 hats and 10 buttons covers a wish for 1 hat and 8 buttons, but not one for 12
// buttons. A wanted record of zeros is covered by any record without negative counters.
bool INPUT_DEVICE_INFO::Covers(const INPUT_DEVICE_INFO& wanted) const {
  for (int32_t i = 0; i < COUNT; ++i)
    if (m_counts[i] < wanted.m_counts[i]) return false;
  return true;
}

int32_t INPUT_DEVICE_INFO::GetCounter(int32_t position) const {
  return position >= 0 && position < COUNT ? m_counts[position] : 0;
}

void INPUT_DEVICE_INFO::SetCounter(int32_t position, int32_t value) {
  if (position >= 0 && position < COUNT) m_counts[position] = value;
}

// ---------------------------------------------------------------- INPUT_OBJECT_ABC

INPUT_OBJECT_ABC::~INPUT_OBJECT_ABC() {
  for (IOBJECT_PARAM* param : m_params) delete param;
  // Parameters that were taken out during a walk and not yet deleted are no longer in m_params, so
  // they are freed from here.
  for (IOBJECT_PARAM* param : m_removed) delete param;
}

void INPUT_OBJECT_ABC::Notify(int32_t value) {
  // A callback may detach parameter objects: walk a copy.
  const PARAM_WALK<IOBJECT_PARAM> walk(m_walks, m_removed);
  const std::vector<IOBJECT_PARAM*> params = m_params;
  // If the list is A, B, C and A's callback removes B and adds D, then B fails the check and is
  // skipped, C is called, and D waits for the next Notify.
  for (IOBJECT_PARAM* param : params)
    if (ParamListHas(m_params, param)) param->OnValue(value);
}

IOBJECT_PARAM* INPUT_OBJECT_ABC::GetParam(int32_t i) const {
  return i >= 0 && i < GetParamCount() ? m_params[size_t(i)] : nullptr;
}

// On true this object owns param and will delete it. A repeated entry is refused because the
// destructor would delete it twice.
bool INPUT_OBJECT_ABC::AddObjectParam(IOBJECT_PARAM* param) {
  if (param == nullptr || ParamListHas(m_params, param)) {
    WarnRefusedParam();
    return false;
  }
  m_params.push_back(param);
  return true;
}

// After true the caller must not use param again: it is deleted already or will be when the walks
// end.
bool INPUT_OBJECT_ABC::RemoveObjectParam(IOBJECT_PARAM* param) {
  if (param == nullptr) return false;
  auto it = std::find(m_params.begin(), m_params.end(), param);
  if (it == m_params.end()) return false;
  m_params.erase(it);
  DropParam(m_walks, m_removed, param);
  return true;
}

// ---------------------------------------------------------------- INPUT_DEVICE_ABC

INPUT_DEVICE_ABC::INPUT_DEVICE_ABC() {
  // The reserved sizes only save regrowth; they are not limits.
  m_deviceParams.reserve(512);
  m_objects.reserve(32);
}

// Entries in m_removed were given up through RemoveDeviceParam, so unlike those still in
// m_deviceParams they are destroyed here.
INPUT_DEVICE_ABC::~INPUT_DEVICE_ABC() {
  ClearObjects();
  for (IDEVICE_PARAM* param : m_removed) delete param;
}

// IsActive is asked right before each call, so a callback that switches off a later parameter
// takes effect within the same walk.
void INPUT_DEVICE_ABC::NotifyInput(int32_t type, int32_t index, int32_t value) {
  const PARAM_WALK<IDEVICE_PARAM> walk(m_walks, m_removed);
  const std::vector<IDEVICE_PARAM*> params = m_deviceParams;
  for (IDEVICE_PARAM* param : params)
    if (ParamListHas(m_deviceParams, param) && param->IsActive()) param->OnInput(type, index, value);
}

// The three Notify functions share m_walks and m_removed, so a removal made in one nested inside
// another waits for the outer one.
void INPUT_DEVICE_ABC::NotifySignal1() {
  const PARAM_WALK<IDEVICE_PARAM> walk(m_walks, m_removed);
  const std::vector<IDEVICE_PARAM*> params = m_deviceParams;
  for (IDEVICE_PARAM* param : params)
    if (ParamListHas(m_deviceParams, param) && param->IsActive()) param->OnSignal1();
}

void INPUT_DEVICE_ABC::NotifySignal2() {
  const PARAM_WALK<IDEVICE_PARAM> walk(m_walks, m_removed);
  const std::vector<IDEVICE_PARAM*> params = m_deviceParams;
  for (IDEVICE_PARAM* param : params)
    if (ParamListHas(m_deviceParams, param) && param->IsActive()) param->OnSignal2();
}

INPUT_OBJECT_ABC* INPUT_DEVICE_ABC::GetObject(int32_t i) const {
  return i >= 0 && i < GetObjectCount() ? m_objects[size_t(i)] : nullptr;
}

// The device takes ownership, so the object must come from new and be added once. The capability
// record is not changed here; its counters are filled separately.
void INPUT_DEVICE_ABC::AddObject(INPUT_OBJECT_ABC* object) {
  if (object != nullptr) m_objects.push_back(object);
}

// Deletes at once, without the delay parameters get, so it must not be called while this object's
// Notify is running.
bool INPUT_DEVICE_ABC::RemoveObject(INPUT_OBJECT_ABC* object) {
  if (object == nullptr) return false;
  auto it = std::find(m_objects.begin(), m_objects.end(), object);
  if (it == m_objects.end()) return false;
  m_objects.erase(it);
  delete object;
  return true;
}

void INPUT_DEVICE_ABC::ClearObjects() {
  for (INPUT_OBJECT_ABC* object : m_objects) delete object;
  m_objects.clear();
}

IDEVICE_PARAM* INPUT_DEVICE_ABC::GetDeviceParam(int32_t i) const {
  return i >= 0 && i < GetDeviceParamCount() ? m_deviceParams[size_t(i)] : nullptr;
}

bool INPUT_DEVICE_ABC::AddDeviceParam(IDEVICE_PARAM* param) {
  if (param == nullptr || ParamListHas(m_deviceParams, param)) {
    WarnRefusedParam();
    return false;
  }
  m_deviceParams.push_back(param);
  return true;
}

// Removal ends in deletion even though adding gave the device no ownership. To detach parameters
// without destroying them there is MoveDeviceParamsTo.
bool INPUT_DEVICE_ABC::RemoveDeviceParam(IDEVICE_PARAM* param) {
  if (param == nullptr) {
    WarnRefusedParam();
    return false;
  }
  auto it = std::find(m_deviceParams.begin(), m_deviceParams.end(), param);
  if (it == m_deviceParams.end()) return false;
  m_deviceParams.erase(it);
  DropParam(m_walks, m_removed, param);
  return true;
}

// Each input object deletes its own parameters and checks only its own list for repeats, so one
// parameter must not be given to two objects.
bool INPUT_DEVICE_ABC::SetObjectParam(int32_t type, int32_t index, IOBJECT_PARAM* param) {
  for (INPUT_OBJECT_ABC* object : m_objects) {
    if (object->GetType() == type && object->GetIndex() == index) {
      object->AddObjectParam(param);
      return true;
    }
  }
  return false;
}

bool INPUT_DEVICE_ABC::RemoveObjectParam(IOBJECT_PARAM* param) {
  for (INPUT_OBJECT_ABC* object : m_objects)
    if (object->RemoveObjectParam(param)) return true;
  return false;
}

// Entries leave this list even when the target refuses them as repeats: moving A, B to a target
// holding B leaves it with B, A. A null target just empties this list without deleting anything.
// The target must not be this device, since each entry would be refused as a repeat and then
// erased.
void INPUT_DEVICE_ABC::MoveDeviceParamsTo(INPUT_DEVICE_ABC* target) {
  while (!m_deviceParams.empty()) {
    IDEVICE_PARAM* param = m_deviceParams.front();
    if (target != nullptr) target->AddDeviceParam(param);
    m_deviceParams.erase(m_deviceParams.begin());
  }
}

void INPUT_DEVICE_ABC::EnableVibration(bool on) {
  if (on) {
    m_flags |= FLAG_VIBRATION;
    return;
  }
  // The stop is sent while the flag is still set, so a SetVibration that tests the flag lets it
  // through.
  SetVibration(0, 0);
  m_flags &= ~FLAG_VIBRATION;
}

// ---------------------------------------------------------------- FOR_INPUT_ABC

FOR_INPUT_ABC::~FOR_INPUT_ABC() = default;

// Gives each device its current list index. The count is read again on each turn, so a device
// appended during the loop is updated too; the devices' results are ignored.
bool FOR_INPUT_ABC::Update() {
  for (int32_t i = 0; i < GetDeviceCount(); ++i) m_devices[size_t(i)]->Update(i);
  return true;
}

bool FOR_INPUT_ABC::FlushAll() {
  for (INPUT_DEVICE_ABC* device : m_devices) device->Flush();
  return true;
}

bool FOR_INPUT_ABC::Release() {
  ClearDevices();
  return true;
}

void FOR_INPUT_ABC::EnableVibration(bool on) {
  for (INPUT_DEVICE_ABC* device : m_devices) device->EnableVibration(on);
}

INPUT_DEVICE_ABC* FOR_INPUT_ABC::GetDevice(int32_t n) const {
  return n >= 0 && n < GetDeviceCount() ? m_devices[size_t(n)] : nullptr;
}

// Points into the device itself, so the result is valid only as long as the device lives.
const INPUT_DEVICE_INFO* FOR_INPUT_ABC::GetDeviceInfo(int32_t n) const {
  const INPUT_DEVICE_ABC* device = GetDevice(n);
  return device != nullptr ? &device->GetInfo() : nullptr;
}

const VYN_STRING* FOR_INPUT_ABC::GetDeviceName(int32_t n) const {
  const INPUT_DEVICE_ABC* device = GetDevice(n);
  return device != nullptr ? &device->GetName() : nullptr;
}

// Repeats are not checked, and a device listed twice would be deleted twice by ClearDevices.
void FOR_INPUT_ABC::AddDevice(INPUT_DEVICE_ABC* device) {
  if (device == nullptr) return;
  m_devices.push_back(device);
  device->SetOwner(this);
}

// Ownership returns to the caller, and the devices behind the removed one move down by one index.
bool FOR_INPUT_ABC::RemoveDevice(INPUT_DEVICE_ABC* device) {
  auto it = std::find(m_devices.begin(), m_devices.end(), device);
  if (device == nullptr || it == m_devices.end()) {
    WarnRefusedParam();
    return false;
  }
  m_devices.erase(it);
  return true;
}

void FOR_INPUT_ABC::ClearDevices() {
  std::vector<INPUT_DEVICE_ABC*> devices;
  // The member list is emptied before any device is deleted, so a device destructor that comes
  // back to this list finds it empty and can't disturb the loop.
  devices.swap(m_devices);
  for (INPUT_DEVICE_ABC* device : devices) delete device;
}

bool FOR_INPUT_ABC::SetDeviceParam(int32_t n, IDEVICE_PARAM* param) {
  INPUT_DEVICE_ABC* device = GetDevice(n);
  return device != nullptr && device->AddDeviceParam(param);
}

bool FOR_INPUT_ABC::SetObjectParam(int32_t n, int32_t type, int32_t index, IOBJECT_PARAM* param) {
  INPUT_DEVICE_ABC* device = GetDevice(n);
  return device != nullptr && device->SetObjectParam(type, index, param);
}

// The target keeps its own parameters first and gets the others in device order: with three
// devices and n = 1, those of device 0 come next, then those of device 2.
void FOR_INPUT_ABC::GatherDeviceParams(int32_t n) {
  INPUT_DEVICE_ABC* target = GetDevice(n);
  if (target == nullptr) return;
  for (INPUT_DEVICE_ABC* device : m_devices)
    if (device != target) device->MoveDeviceParamsTo(target);
}

bool FOR_INPUT_ABC::ToggleDeviceFlag(int32_t n) {
  INPUT_DEVICE_ABC* device = GetDevice(n);
  if (device == nullptr) return false;
  device->ToggleSpareFlag();
  return true;
}

// Stops at the first device that lists param, as that call gives it up for deletion. With null,
// each device refuses in turn and logs its own warning line.
bool FOR_INPUT_ABC::RemoveDeviceParam(IDEVICE_PARAM* param) {
  for (INPUT_DEVICE_ABC* device : m_devices)
    if (device->RemoveDeviceParam(param)) return true;
  return false;
}

bool FOR_INPUT_ABC::RemoveObjectParam(IOBJECT_PARAM* param) {
  for (INPUT_DEVICE_ABC* device : m_devices)
    if (device->RemoveObjectParam(param)) return true;
  return false;
}

// If devices 0, 2 and 5 cover the wish, k = 1 passes over device 0 and returns 2. A negative k
// never equals found, so it gives -1.
int32_t FOR_INPUT_ABC::FindDevice(const INPUT_DEVICE_INFO& wanted, int32_t k) const {
  int32_t found = 0;
  for (int32_t i = 0; i < GetDeviceCount(); ++i) {
    if (!m_devices[size_t(i)]->GetInfo().Covers(wanted)) continue;
    if (found == k) return i;
    ++found;
  }
  return -1;
}

// FindDevice succeeds for k from 0 to this count minus 1.
int32_t FOR_INPUT_ABC::CountDevices(const INPUT_DEVICE_INFO& wanted) const {
  int32_t count = 0;
  for (const INPUT_DEVICE_ABC* device : m_devices)
    if (device->GetInfo().Covers(wanted)) ++count;
  return count;
}

// The vector is not cleared first: with 2 entries already in it and 3 matches the result is 5, so
// pass an empty one to get the number of matches.
int32_t FOR_INPUT_ABC::FindDevices(const INPUT_DEVICE_INFO& wanted, std::vector<int32_t>& indexes) const {
  for (int32_t i = 0; i < GetDeviceCount(); ++i)
    if (m_devices[size_t(i)]->GetInfo().Covers(wanted)) indexes.push_back(i);
  return int32_t(indexes.size());
}

void FOR_INPUT_ABC::AcquireAll() {
  for (INPUT_DEVICE_ABC* device : m_devices) device->Acquire();
}

void FOR_INPUT_ABC::UnacquireAll() {
  for (INPUT_DEVICE_ABC* device : m_devices) device->Unacquire();
}

// Any option other than 0 switches exclusive mode on; devices that don't override SetExclusive
// ignore it.
void FOR_INPUT_ABC::SetDevicesOption(int32_t option) {
  for (INPUT_DEVICE_ABC* device : m_devices) device->SetExclusive(option != 0);
}

}  // namespace VYN::KCORE
