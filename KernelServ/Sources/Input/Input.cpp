/*
 * Connects script observers to the input devices. The singleton INPUT owns a device list and
 * forwards its calls to it; an observer is wrapped in a DEVICE_PARAM or OBJECT_PARAM and attached
 * to a device or to one of its objects. Input then travels the other way: the wrapper is called,
 * checks that its observer is active and calls the observer's script method. The script methods at
 * the top unpack their arguments and call the INPUT methods of the same purpose. A factory for
 * another device list has to be set before the INPUT is constructed.
 */
#include "KernelServ/Sources/Input/Input.h"

#include <new>

#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/GlobalVariable.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Input/InputDevicePc.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelServ/Sources/Input/InputObservers.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

namespace VYN::KSERV {

namespace {

// Read only by the INPUT constructor; null selects the standard FOR_INPUT list.
INPUT::DEVICE_LIST_FACTORY s_inputListFactory = nullptr;

// A script call may come without an object and then means the singleton. The result can still be
// null, so the script methods test it before use.
INPUT* InputSelf(void* self) {
  return self != nullptr ? static_cast<INPUT*>(self) : INPUT::GetInstancePointer();
}


int32_t ConstructInput(void* self, void*, void*) {
  // The object is built in storage supplied by the caller, whose size GetDescriptor gives as
  // sizeof(INPUT). DestructInput therefore runs the destructor without freeing memory.
  new (self) INPUT();
  return 0;
}

int32_t DestructInput(void* self, void*, void*) {
  static_cast<INPUT*>(self)->~INPUT();
  return 0;
}

// The observers get the devices' input through their methods 16 to 19: only
// an observer of the kind asked for is taken.
int32_t InputSetDeviceParamMethod(void* self, void*, void* arguments) {
  ARGUMENT_READER reader(arguments);
  // The reader hands out the arguments in sequence, so the reads must keep the script's order: the
  // observer first, then the device. SetDeviceParam takes them the other way round, and its
  // success is not reported to the script.
  const COM_INSTANCE observer = reader.ObjectOfClass(DEVICE_OBSERVER::CLASS_ID);
  const int32_t device = reader.Int();
  if (INPUT* input = InputSelf(self)) input->SetDeviceParam(device, observer);
  return 0;
}

int32_t InputSetObjectParamMethod(void* self, void*, void* arguments) {
  ARGUMENT_READER reader(arguments);
  // Script order: observer, device, type, index.
  const COM_INSTANCE observer = reader.ObjectOfClass(OBJECT_OBSERVER::CLASS_ID);
  const int32_t device = reader.Int();
  const int32_t type = reader.Int();
  const int32_t index = reader.Int();
  if (INPUT* input = InputSelf(self)) input->SetObjectParam(device, type, index, observer);
  return 0;
}

int32_t InputRemoveDeviceObserverMethod(void* self, void*, void* arguments) {
  ARGUMENT_READER reader(arguments);
  // Any class of object is taken here, unlike when attaching: one that was never attached matches
  // no wrapper and nothing is removed.
  const COM_INSTANCE observer = reader.Object();
  if (INPUT* input = InputSelf(self)) input->RemoveDeviceObserver(observer);
  return 0;
}

int32_t InputRemoveObjectObserverMethod(void* self, void*, void* arguments) {
  ARGUMENT_READER reader(arguments);
  const COM_INSTANCE observer = reader.Object();
  if (INPUT* input = InputSelf(self)) input->RemoveObjectObserver(observer);
  return 0;
}

int32_t InputToggleDeviceFlagMethod(void* self, void*, void* arguments) {
  ARGUMENT_READER reader(arguments);
  const int32_t device = reader.Int();
  if (INPUT* input = InputSelf(self)) input->ToggleDeviceFlag(device);
  return 0;
}

int32_t InputFlushDevicesMethod(void* self, void*, void*) {
  if (INPUT* input = InputSelf(self)) input->FlushDevices();
  return 0;
}

int32_t InputFindDeviceMethod(void* self, void* result, void* arguments) {
  ARGUMENT_READER reader(arguments);
  int32_t counts[10];
  // Ten integers are read in the order FindDeviceByCounts expects them.
  for (int32_t& count : counts) count = reader.Int();
  INPUT* input = InputSelf(self);
  // Without an INPUT the script gets -1, the same answer as for a device that was not found.
  StoreResult<int32_t>(result, input != nullptr ? input->FindDeviceByCounts(counts) : -1);
  return 0;
}

int32_t InputNothingMethod(void*, void*, void*) { return 0; }

void InitInputClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(ConstructInput, DestructInput);
  AddScriptMethod(descriptor, INPUT::METHOD_SET_DEVICE_PARAM, InputSetDeviceParamMethod);
  AddScriptMethod(descriptor, INPUT::METHOD_SET_OBJECT_PARAM, InputSetObjectParamMethod);
  AddScriptMethod(descriptor, INPUT::METHOD_REMOVE_DEVICE_OBSERVER, InputRemoveDeviceObserverMethod);
  AddScriptMethod(descriptor, INPUT::METHOD_REMOVE_OBJECT_OBSERVER, InputRemoveObjectObserverMethod);
  AddScriptMethod(descriptor, INPUT::METHOD_TOGGLE_DEVICE_FLAG, InputToggleDeviceFlagMethod);
  AddScriptMethod(descriptor, INPUT::METHOD_FLUSH_DEVICES, InputFlushDevicesMethod);
  AddScriptMethod(descriptor, INPUT::METHOD_FIND_DEVICE, InputFindDeviceMethod);
  AddScriptMethod(descriptor, INPUT::METHOD_NOTHING, InputNothingMethod);
  RegisterGlobalVariable(INPUT::CLASS_ID, VYN_STRING("INPUT"), descriptor, nullptr);
}

// Makes the descriptor during static initialisation, so that the class is known without anyone
// calling GetDescriptor first.
KCOM::SINGLETON_DESCRIPTOR* const s_inputRegistered = INPUT::GetDescriptor();

// The observer's activity mode (an object of another class is never active).
template <typename OBSERVER>
bool IsReferenceActive(const COM_INSTANCE& reference) {
  // The null test has to come first, since the next line asks the reference for its communicator.
  if (reference.IsNull()) return false;
  const OBSERVER* observer = KCOM::OfClass<OBSERVER>(reference.GetCommunicator(0));
  return observer != nullptr && IsObserverModeActive(observer->GetMode());
}

}  // namespace

// Mode 0 is active at all times, mode 1 only while the render manager exists, is active and has
// the focus, and any other mode is inactive. A mode 1 observer thus hears nothing while the user
// works in another window.
bool IsObserverModeActive(int32_t mode) {
  if (mode == 0) return true;
  if (mode != 1) return false;
  RENDER_MANAGER* manager = RENDER_MANAGER::Instance();
  return manager != nullptr && manager->IsActive() && manager->HasFocus();
}

// ---------------------------------------------------------------- wrappers

void DEVICE_PARAM::OnInput(int32_t type, int32_t index, int32_t value) {
  // The mode is looked up at every input, so a change takes effect with the next one. Input that
  // arrives while the observer is inactive is dropped, not kept for later.
  if (!IsActive()) return;
  // The observer's method receives these as one block of three 32-bit integers, so their order and
  // number are part of its script interface.
  int32_t arguments[3] = {type, index, value};
  KCOM::CallMethodOfClass(m_observer, DEVICE_OBSERVER::CLASS_ID, DEVICE_OBSERVER::METHOD_ON_INPUT, arguments,
                          sizeof arguments, nullptr, "INPUT, a device observer");
}

void DEVICE_PARAM::OnSignal1() {
  if (IsActive())
    KCOM::CallMethodOfClass(m_observer, DEVICE_OBSERVER::CLASS_ID, DEVICE_OBSERVER::METHOD_SIGNAL1, nullptr, 0, nullptr,
                            "INPUT, a device observer");
}

void DEVICE_PARAM::OnSignal2() {
  if (IsActive())
    KCOM::CallMethodOfClass(m_observer, DEVICE_OBSERVER::CLASS_ID, DEVICE_OBSERVER::METHOD_SIGNAL2, nullptr, 0, nullptr,
                            "INPUT, a device observer");
}

bool DEVICE_PARAM::IsActive() { return IsReferenceActive<DEVICE_OBSERVER>(m_observer); }

void OBJECT_PARAM::OnValue(int32_t value) {
  if (!IsActive()) return;
  // Only the value is passed: the wrapper hangs on a single object, so type and index were settled
  // when it was attached.
  int32_t arguments[1] = {value};
  KCOM::CallMethodOfClass(m_observer, OBJECT_OBSERVER::CLASS_ID, OBJECT_OBSERVER::METHOD_ON_VALUE, arguments,
                          sizeof arguments, nullptr, "INPUT, an object observer");
}

bool OBJECT_PARAM::IsActive() { return IsReferenceActive<OBJECT_OBSERVER>(m_observer); }

// ---------------------------------------------------------------- INPUT

KCOM::SINGLETON_DESCRIPTOR* INPUT::GetDescriptor() {
  // The size must stay that of INPUT, because ConstructInput builds the object in place. The
  // descriptor lives until the program ends.
  static auto* descriptor = new KCOM::SINGLETON_DESCRIPTOR(VYN_STRING("INPUT"), CLASS_ID, nullptr,
                                                          static_cast<int32_t>(sizeof(INPUT)), InitInputClass,
                                                          VYN_STRING(), nullptr);
  return descriptor;
}

INPUT* INPUT::Instance() { return static_cast<INPUT*>(GetDescriptor()->GetInstance()); }

INPUT* INPUT::GetInstancePointer() { return static_cast<INPUT*>(GetDescriptor()->GetInstancePointer()); }

void INPUT::DeleteInstance() { GetDescriptor()->DeleteInstance(); }

// An INPUT that already exists keeps the list it was constructed with.
void INPUT::SetDeviceListFactory(DEVICE_LIST_FACTORY factory) { s_inputListFactory = factory; }

// The list becomes this object's property, whichever way it was made, so a factory must return one
// allocated with new. The cast gives both branches the same type. A factory may return null: the
// methods below then do nothing or answer as if there were no devices.
INPUT::INPUT()
    : m_devices(s_inputListFactory != nullptr ? s_inputListFactory()
                                              : static_cast<KCORE::FOR_INPUT_ABC*>(new KCORE::FOR_INPUT())) {}

INPUT::~INPUT() {
  // The list is released while it is still whole, then deleted.
  if (m_devices != nullptr) m_devices->Release();
  delete m_devices;
}

bool INPUT::Init() { return m_devices != nullptr && m_devices->Init(); }

void INPUT::Update() {
  // The enabled flag stops only this polling; flushing, acquiring and the searches work
  // regardless.
  if (m_enabled != 0 && m_devices != nullptr) m_devices->Update();
}

// The 0 without a list also keeps the two wrapper searches below from entering their loops.
int32_t INPUT::GetDeviceCount() const { return m_devices != nullptr ? m_devices->GetDeviceCount() : 0; }

KCORE::INPUT_DEVICE_ABC* INPUT::GetDevice(int32_t n) const {
  return m_devices != nullptr ? m_devices->GetDevice(n) : nullptr;
}

const KCORE::INPUT_DEVICE_INFO* INPUT::GetDeviceInfo(int32_t n) const {
  return m_devices != nullptr ? m_devices->GetDeviceInfo(n) : nullptr;
}

int32_t INPUT::FindDevice(const KCORE::INPUT_DEVICE_INFO& wanted, int32_t k) const {
  return m_devices != nullptr ? m_devices->FindDevice(wanted, k) : -1;
}

int32_t INPUT::CountDevices(const KCORE::INPUT_DEVICE_INFO& wanted) const {
  return m_devices != nullptr ? m_devices->CountDevices(wanted) : 0;
}

int32_t INPUT::FindDevices(const KCORE::INPUT_DEVICE_INFO& wanted, std::vector<int32_t>& indexes) const {
  // Without a list the vector stays as it is and its present size is the answer.
  return m_devices != nullptr ? m_devices->FindDevices(wanted, indexes) : int32_t(indexes.size());
}

// Looks for a device in two passes and returns -1 when both fail. The first pass puts the ten
// counts into ten consecutive counters starting at REL_X.
int32_t INPUT::FindDeviceByCounts(const int32_t counts[10]) const {
  using INFO = KCORE::INPUT_DEVICE_INFO;
  INFO wanted;
  for (int32_t i = 0; i < 10; ++i) wanted.SetCounter(INFO::REL_X + i, counts[i]);
  int32_t found = FindDevice(wanted, 0);
  if (found != -1) return found;
  // The second pass asks for the first three counts as absolute axes X, Y and Rx instead of
  // relative ones. Counts starting 1, 1, 0 now want one X axis, one Y axis and no Rx axis;
  // counters not set here keep their values from the first pass.
  wanted.SetRelAxisXCount(0);
  wanted.SetRelAxisYCount(0);
  wanted.SetRelAxisZCount(0);
  wanted.SetAxisXCount(counts[0]);
  wanted.SetAxisYCount(counts[1]);
  wanted.SetAxisRxCount(counts[2]);
  return FindDevice(wanted, 0);
}

bool INPUT::SetDeviceParam(int32_t device, const COM_INSTANCE& observer) {
  // -1 is what the device searches return for no match, so their result can be passed straight in.
  // Other numbers go to the list unchecked.
  if (device == -1 || m_devices == nullptr) return false;
  auto* param = new DEVICE_PARAM(observer);
  // On success the list holds the wrapper and it must not be deleted here.
  if (m_devices->SetDeviceParam(device, param)) return true;
  // Nothing is attached: the wrapper and its reference go.
  delete param;
  return false;
}

bool INPUT::SetObjectParam(int32_t device, int32_t type, int32_t index, const COM_INSTANCE& observer) {
  // The same guard as for devices, placed before the allocation so that nothing needs undoing.
  if (device == -1 || m_devices == nullptr) return false;
  auto* param = new OBJECT_PARAM(observer);
  if (m_devices->SetObjectParam(device, type, index, param)) return true;
  // No object of that type and index: the wrapper and its reference go.
  delete param;
  return false;
}

// Returns the first match in device order: an observer attached to devices 0 and 2 is found on
// device 0. The wrapper stays where it is; the caller only borrows the pointer.
DEVICE_PARAM* INPUT::FindDeviceParam(const COM_INSTANCE& observer) const {
  for (int32_t d = 0; d < GetDeviceCount(); ++d) {
    KCORE::INPUT_DEVICE_ABC* device = GetDevice(d);
    for (int32_t i = 0; i < device->GetDeviceParamCount(); ++i) {
      // The device hands out its parameters by a base type, so those that are not observer
      // wrappers give null and are passed over.
      auto* param = dynamic_cast<DEVICE_PARAM*>(device->GetDeviceParam(i));
      if (param != nullptr && param->GetObserver() == observer) return param;
    }
  }
  return nullptr;
}

// Searches one level deeper than FindDeviceParam, because these wrappers hang on the objects of a
// device. The order is device, object, then parameter.
OBJECT_PARAM* INPUT::FindObjectParam(const COM_INSTANCE& observer) const {
  for (int32_t d = 0; d < GetDeviceCount(); ++d) {
    KCORE::INPUT_DEVICE_ABC* device = GetDevice(d);
    for (int32_t o = 0; o < device->GetObjectCount(); ++o) {
      KCORE::INPUT_OBJECT_ABC* object = device->GetObject(o);
      for (int32_t i = 0; i < object->GetParamCount(); ++i) {
        auto* param = dynamic_cast<OBJECT_PARAM*>(object->GetParam(i));
        if (param != nullptr && param->GetObserver() == observer) return param;
      }
    }
  }
  return nullptr;
}

bool INPUT::RemoveDeviceObserver(const COM_INSTANCE& observer) {
  DEVICE_PARAM* param = FindDeviceParam(observer);
  // A wrapper can only have been found through the list, so m_devices is not null once param is
  // not. One call removes the one wrapper found; an observer attached twice needs a second call.
  return param != nullptr && m_devices->RemoveDeviceParam(param);
}

bool INPUT::RemoveObjectObserver(const COM_INSTANCE& observer) {
  OBJECT_PARAM* param = FindObjectParam(observer);
  // As above, the found wrapper proves that the list exists.
  return param != nullptr && m_devices->RemoveObjectParam(param);
}

void INPUT::GatherDeviceParams(int32_t n) {
  if (n != -1 && m_devices != nullptr) m_devices->GatherDeviceParams(n);
}

// False covers three cases: no device (-1), no list, or a refusal by the list.
bool INPUT::ToggleDeviceFlag(int32_t n) { return n != -1 && m_devices != nullptr && m_devices->ToggleDeviceFlag(n); }

void INPUT::FlushDevices() {
  if (m_devices != nullptr) m_devices->FlushAll();
}

void INPUT::AcquireDevices() {
  if (m_devices != nullptr) m_devices->AcquireAll();
}

void INPUT::UnacquireDevices() {
  if (m_devices != nullptr) m_devices->UnacquireAll();
}

void INPUT::EnableVibration(bool on) {
  if (m_devices != nullptr) m_devices->EnableVibration(on);
}

void INPUT::SetDevicesOption(int32_t option) {
  if (m_devices != nullptr) m_devices->SetDevicesOption(option);
}

}  // namespace VYN::KSERV

VYN_COMPILATION_INFO("KernelServ");
