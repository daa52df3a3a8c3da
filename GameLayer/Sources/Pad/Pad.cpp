/*
 * Connects one joypad to scripts: device events come in through OnInput, are remapped, and then go
 * either into a recording buffer or to a virtual call that posts a script method by number. In the
 * other direction scripts reach the pad through CallMethod, by way of the method table registered
 * when the class is set up. OpenJoypad ties the pad to a device and prepares the remap and the
 * axis arrays that OnInput works with. The event switch and the default joypad number are shared
 * by all pads, so changing them reaches beyond one pad.
 */
#include "GameLayer/Sources/Pad/Pad.h"

#include <algorithm>
#include <new>
#include <utility>

#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/Input/InputManager.h"
#include "GameLayer/Sources/Pad/PadBuffer.h"
#include "GameLayer/Sources/Pad/PadConfig.h"
#include "GameLayer/Sources/Pad/StickGestures.h"
#include "KernelCom/Sources/BaseType/BaseTypes.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Input/InputDeviceAbc.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/Input/Input.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

// Process-wide state of the pads.
bool s_padEventSwitch = true;
// The number a new pad opens and ReopenJoypads applies to all live pads.
int32_t s_defaultJoypadNumber = 0;

// Each row holds a method number, its argument letters and its result letter, '-' standing for no
// result. The letters must match what CallMethod reads and stores: 'i' goes with Int, 'b' with
// Bool, 'r' with an object reference and 'o' with a pointer to write through.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE PAD_METHODS[] = {
    {16, "i", '-'},  {17, "i", '-'},   {18, "i", '-'},   {19, "i", '-'},   {20, "i", '-'},  {21, "ii", '-'},
    {22, "i", '-'},  {23, "b", '-'},   {24, "r", '-'},   {25, "", 'r'},    {26, "i", '-'},  {27, "ii", '-'},
    {28, "b", '-'},  {29, "", 'b'},    {30, "", 'i'},    {31, "", 'i'},    {32, "", '-'},   {33, "", '-'},
    {34, "", 'i'},   {35, "i", 'f'},   {36, "i", '-'},   {37, "i", '-'},   {38, "i", 'i'},  {39, "", 'i'},
    {40, "i", 'b'},  {41, "i", 'b'},   {42, "i", 'b'},   {43, "oo", '-'},  {44, "", 'i'},   {45, "", 's'},
    {46, "ioo", '-'}, {47, "", 'b'},   {48, "i", 'i'},   {49, "", 'i'},    {50, "i", '-'},  {51, "", 'i'},
    {52, "b", '-'},  {53, "", 'b'},    {54, "", 'b'},
};
constexpr int32_t PAD_METHOD_COUNT = static_cast<int32_t>(sizeof(PAD_METHODS) / sizeof(PAD_METHODS[0]));
// The numbers start at 16, so the last one, 54, less 15 gives 39 rows. A row missing from the
// table stops the build; the check counts rows and does not see their order.
static_assert(PAD_METHOD_COUNT == PAD::METHOD_HAS_TWO_MOTORS - 15);

// Declared ahead because the descriptor below takes its address.
void InitPadClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_padDescriptor(VYN_STRING(""), PAD::CLASS_ID, nullptr, static_cast<int32_t>(sizeof(PAD)),
                                              &InitPadClass, VYN_STRING(""),
                                              SCRIPT_INPUT_DEVICE_ABC::GetClassDescriptor());

// Builds the pad in the memory passed as self, without allocating; the arguments pointer is the
// new object's handle.
int32_t ConstructPad(void* self, void*, void* arguments) {
  new (self) PAD(&s_padDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

// The cast goes through COMMUNICATOR because a void pointer carries no type: converting from the
// base lets the compiler adjust the address if the two differ. Only the destructor runs here; the
// memory is not freed.
int32_t DestructPad(void* self, void*, void*) {
  static_cast<PAD*>(static_cast<KCOM::COMMUNICATOR*>(self))->~PAD();
  return 0;
}

// One instantiation per method number, as the registered function is not told which method was
// called. Here self points to a COM_INSTANCE, not to the pad itself as in DestructPad. When the
// reference names no pad, nothing is called and the result is left unwritten.
template <int32_t N>
int32_t PadMethod(void* self, void* result, void* arguments) {
  if (self == nullptr) return 0;
  if (PAD* pad = PAD::From(*static_cast<COM_INSTANCE*>(self))) pad->CallMethod(N, arguments, result);
  return 0;
}

// Only methods 25 and 45 return an object; the classes given here have to agree with their result
// letters 'r' and 's' in PAD_METHODS.
KCOM::CLASS_DESCRIPTOR* PadResultClass(int32_t number) {
  if (number == PAD::METHOD_GET_BUFFER) return PAD_BUFFER::GetClassDescriptor();
  if (number == PAD::METHOD_GET_DEVICE_NAME) return GetStringType();
  return nullptr;
}

// N counts from 0, hence the 16 added to each. The fold over the comma operator registers the
// methods in ascending order.
template <int32_t... N>
void AddPadMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  (KSERV::AddScriptMethod(descriptor, 16 + N, &PadMethod<16 + N>, PadResultClass(16 + N)), ...);
}

void InitPadClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructPad, &DestructPad);
  AddPadMethods(descriptor, std::make_integer_sequence<int32_t, PAD_METHOD_COUNT>());  // 16 to 54
}

// May be null; the callers allow for that.
KSERV::INPUT* PadInput() { return KSERV::INPUT::GetInstancePointer(); }

// A stick value (-1000..1000) in percent of full scale, its sign kept.
float PadPercent(int32_t value) { return static_cast<float>(value) / 1000.0f * 100.0f; }

// Ry's number lies apart from the run from X to Rz, so it needs its own test.
bool IsPadAxisType(int32_t type) {
  return (type >= KCORE::OBJ_AXIS_X && type <= KCORE::OBJ_AXIS_RZ) || type == KCORE::OBJ_AXIS_RY;
}

}  // namespace

KCOM::COMMUNICATOR_DESCRIPTOR* PAD::GetClassDescriptor() { return &s_padDescriptor; }

// ---------------------------------------------------------------- life

PAD::PAD(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : SCRIPT_INPUT_DEVICE_ABC(descriptor, handle) {
  // The callbacks carry a plain pointer to this pad, so the destructor has to remove them with the
  // same function and pointer.
  AddSignal1Callback(&PAD::OnDeviceSignal1, this);
  AddSignal2Callback(&PAD::OnDeviceSignal2, this);
  // A pad that finds no joypad here still joins the live pads, so a later ReopenJoypads can bind
  // it.
  OpenJoypad(s_defaultJoypadNumber);
  LIVE_PADS::Add(this);
}

// Leaves the live list first, so that no walk over the live pads reaches one that is being torn
// down.
PAD::~PAD() {
  LIVE_PADS::Remove(this);
  RemoveSignal1Callback(&PAD::OnDeviceSignal1, this);
  RemoveSignal2Callback(&PAD::OnDeviceSignal2, this);
  m_userValues.clear();
  m_configuration.Clear();
  m_buffer.Clear();
}

// The handle address is checked before anything is read through it; an object of another class
// gives null as well.
PAD* PAD::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<PAD>(reference.GetCommunicator(0));
}

// Both signals are posted whatever the pad-event switch says, unlike the button and axis events.
void PAD::OnDeviceSignal1(void* pad) { static_cast<PAD*>(pad)->PostEvent(METHOD_ON_SIGNAL1); }

void PAD::OnDeviceSignal2(void* pad) { static_cast<PAD*>(pad)->PostEvent(METHOD_ON_SIGNAL2); }

// ---------------------------------------------------------------- binding

KCORE::INPUT_DEVICE_ABC* PAD::GetInputDevice() const {
  KSERV::INPUT* input = PadInput();
  // The device is looked up by index on each call and no pointer to it is kept, so callers must be
  // ready for null.
  return m_device != -1 && input != nullptr ? input->GetDevice(m_device) : nullptr;
}

void PAD::Unbind() {
  DetachObserver();
  m_device = -1;
}

void PAD::OpenJoypad(int32_t number) {
  KSERV::INPUT* input = PadInput();
  const int32_t count = INPUT_MANAGER::GetNbJoypads();
  // With two joypads, 0 and 1 go on, while 2 unbinds and keeps the present configuration. A
  // negative number passes this test and is dealt with below.
  if (number >= count) {
    if (IsBound()) Unbind();
    return;
  }
  // Unbound from here until the observer is attached, so the failure returns below leave m_device
  // at -1.
  m_device = -1;
  const int32_t found = input != nullptr && number >= 0 ? input->FindDevice(INPUT_MANAGER::GetJoypadKind(), number) : -1;

  COM_INSTANCE configuration;
  // A new object on every binding: changes made to the previous configuration no longer affect
  // this pad.
  if (configuration.CreateNewFromDescriptor(PAD_CONFIG::GetClassDescriptor(), VYN_STRING(""))) {
    if (PAD_CONFIG* remap = PAD_CONFIG::From(configuration))
      for (int32_t button = 0; button < DEFAULT_REMAP_COUNT; ++button)
        remap->AddBinding(KCORE::OBJ_BUTTON, button, KCORE::OBJ_BUTTON, DEFAULT_REMAP[button]);
  }
  // Replaced before the device is known to exist, so an attempt that fails further down also
  // resets the remap.
  m_configuration = configuration;

  // found can differ from -1 only when input is not null, so the pointer needs no second test.
  KCORE::INPUT_DEVICE_ABC* device = found != -1 ? input->GetDevice(found) : nullptr;
  if (device != nullptr) {
    m_axisCount = device->GetAbsAxisCount();
    // Axes read 0 until their first event. The max keeps a negative count from turning into a huge
    // size_t.
    m_axisValues.assign(static_cast<size_t>(std::max(m_axisCount, 0)), 0);
    // Place i in this list is also the place of that axis's value in m_axisValues, so the order in
    // which the device lists its objects decides the axis numbers scripts use.
    m_axisOrder.clear();
    for (int32_t i = 0; i < device->GetObjectCount(); ++i) {
      const KCORE::INPUT_OBJECT_ABC* object = device->GetObject(i);
      if (object != nullptr && IsPadAxisType(object->GetType()))
        m_axisOrder.push_back(AXIS{object->GetType(), object->GetIndex()});
    }
  }
  if (device == nullptr) {
    // A joypad number below 0 comes from a script; a counted joypad that
    // cannot be found would be the input service's own fault. Either way
    // the pad is left unbound, its observer attached to nothing.
    if (number < 0) {
      LogWarning("PAD %d : OpenJoypad (%d) names no joypad; the pad is unbound", LogId(), number);
    } else {
      ReportFailure(nullptr);
    }
    DetachObserver();
    return;
  }
  if (!AttachObserver(found)) return;
  // Set only once the observer is attached, so a pad that reports itself bound also receives
  // events.
  m_device = found;
  device->EnableVibration(GAME_CONFIG::Instance()->GetVibration());
}

void PAD::SetVibration(int32_t left, int32_t right) {
  if (!s_padEventSwitch) return;
  KCORE::INPUT_DEVICE_ABC* device = GetInputDevice();
  if (device == nullptr || !device->IsVibrationEnabled()) return;
  // Clamped before the cast, which would otherwise wrap: 256 would become 0 and stop the motor
  // instead of driving it fully.
  device->SetVibration(static_cast<uint8_t>(std::clamp(left, 0, 255)), static_cast<uint8_t>(std::clamp(right, 0, 255)));
}

// ---------------------------------------------------------------- events

PAD_CONFIG* PAD::GetConfiguration() const { return PAD_CONFIG::From(m_configuration); }

// Changes the three values in place. A global configuration reference replaces the pad's own
// entirely: if it is set but names no PAD_CONFIG, the event passes unchanged and the pad's own is
// not tried.
void PAD::RemapEvent(int32_t& type, int32_t& number, int32_t& value) const {
  GAME_CONFIG* config = GAME_CONFIG::GetInstancePointer();
  if (config != nullptr && !config->GetPadConfigOverride().IsNull()) {
    if (PAD_CONFIG* global = PAD_CONFIG::From(config->GetPadConfigOverride())) global->Remap(type, number, value);
    return;
  }
  if (PAD_CONFIG* own = GetConfiguration()) own->Remap(type, number, value);
}

void PAD::OnInput(int32_t type, int32_t number, int32_t value) {
  // A script may let the pad go from inside its event: it lives until the
  // event is dispatched.
  COM_INSTANCE keep;
  // With a count of 0 nobody owns the pad yet, and this temporary hold would be its first and last
  // reference, whose release could destroy it.
  if (GetHandle() != nullptr && GetHandle()->GetReferenceCount() > 0) keep = COM_INSTANCE(GetHandle());
  // Done before the recording test, so the buffer receives remapped events, and the switch below
  // also works on the remapped type and number.
  RemapEvent(type, number, value);
  if (m_recording) {
    if (PAD_BUFFER* buffer = PAD_BUFFER::From(m_buffer)) {
      buffer->Push(type, number, value);
    } else {
      LogWarning("PAD %d : recording without a pad buffer; the event (%d, %d, %d) is lost", LogId(), type, number,
                 value);
    }
    // A recorded event goes no further: no virtual call is made, and the stick position and axis
    // values stay as they were.
    return;
  }
  switch (type) {
    case KCORE::OBJ_BUTTON:
      // Any value other than 0 counts as a press.
      if (value != 0) OnPress(number);
      else OnRelease(number);
      return;
    case KCORE::OBJ_AXIS_X: OnAxisX(value); break;
    case KCORE::OBJ_AXIS_Y: OnAxisY(value); break;
    case KCORE::OBJ_AXIS_RX: OnAxisRx(value); break;
    case KCORE::OBJ_AXIS_RZ:
      // Set before the call, so a handler that runs inside it and asks a gesture question gets the
      // new position. The value in m_axisValues follows only after the call.
      m_rightX = value;
      OnAxisRz(value);
      break;
    case KCORE::OBJ_AXIS_RY:
      m_rightY = value;
      OnAxisRy(value, number);
      break;
    default: return;  // the hat and anything else
  }
  StoreAxisValue(type, number, value);
}

void PAD::StoreAxisValue(int32_t type, int32_t number, int32_t value) {
  // The value count comes from the device and the order from its object list, so the two sizes may
  // differ; the smaller bounds both. A type and number not in the order are dropped.
  const size_t count = std::min(m_axisOrder.size(), m_axisValues.size());
  for (size_t i = 0; i < count; ++i) {
    if (m_axisOrder[i].type == type && m_axisOrder[i].number == number) {
      m_axisValues[i] = value;
      return;
    }
  }
}

// The switch is tested in these virtual methods and not in OnInput, so a derived class that
// overrides them is not bound by it, and the stick position and axis values keep following the
// device while it is off.
void PAD::OnPress(int32_t button) {
  if (s_padEventSwitch) PostEvent(METHOD_ON_PRESS, button);
}
void PAD::OnRelease(int32_t button) {
  if (s_padEventSwitch) PostEvent(METHOD_ON_RELEASE, button);
}
void PAD::OnAxisX(int32_t value) {
  if (s_padEventSwitch) PostEvent(METHOD_ON_AXIS_X, value);
}
void PAD::OnAxisY(int32_t value) {
  if (s_padEventSwitch) PostEvent(METHOD_ON_AXIS_Y, value);
}
void PAD::OnAxisRx(int32_t value) {
  if (s_padEventSwitch) PostEvent(METHOD_ON_AXIS_RX, value);
}
void PAD::OnAxisRz(int32_t value) {
  if (s_padEventSwitch) PostEvent(METHOD_ON_AXIS_RZ, value);
}
// The one axis event with two arguments, as its "ii" in PAD_METHODS requires.
void PAD::OnAxisRy(int32_t value, int32_t number) {
  if (s_padEventSwitch) PostEvent(METHOD_ON_AXIS_RY, value, number);
}

// ---------------------------------------------------------------- recording, axes

void PAD::SetRecording(bool on) {
  m_recording = on;
  // Switching off leaves the buffer as it is, so what was recorded remains.
  if (!on) return;
  if (PAD_BUFFER* buffer = PAD_BUFFER::From(m_buffer)) {
    buffer->Rewind();
    return;
  }
  LogWarning("PAD %d : recording is switched on without a pad buffer", LogId());
}

COM_INSTANCE PAD::GetOrCreateBuffer() {
  // Tested by class and not just for null, so a reference to some other object is replaced too.
  if (PAD_BUFFER::From(m_buffer) == nullptr) {
    COM_INSTANCE buffer;
    buffer.CreateNewFromDescriptor(PAD_BUFFER::GetClassDescriptor(), VYN_STRING(""));
    m_buffer = buffer;
  }
  return m_buffer;
}

int32_t PAD::GetAxisValue(int32_t i) const {
  // i is a place in the axis order, not an axis type.
  if (i < 0 || i >= m_axisCount || static_cast<size_t>(i) >= m_axisValues.size()) return 0;
  return m_axisValues[static_cast<size_t>(i)];
}

// Classifies the move from the position at the last call to the present one, then makes the
// present one the new start. A second call without movement therefore sees a segment of no length.
// Method 40 compares against the same previous position, so for the same move it has to be asked
// before this one.
int32_t PAD::ClassifyRightStick() {
  const float x0 = PadPercent(m_previousRightX), y0 = PadPercent(m_previousRightY);
  const float x1 = PadPercent(m_rightX), y1 = PadPercent(m_rightY);
  m_previousRightX = m_rightX;
  m_previousRightY = m_rightY;
  return ClassifyStickSegment(x0, y0, x1, y1, m_gestureTolerance);
}

// ---------------------------------------------------------------- process-wide

bool PAD::GetPadEventSwitch() { return s_padEventSwitch; }

void PAD::SetPadEventSwitch(bool on) {
  // Cleared before the loop, so events that arrive while scripts handle the releases are already
  // held back.
  s_padEventSwitch = on;
  if (on) return;
  LIVE_PADS::ForEach([](PAD& pad) {
    KCORE::INPUT_DEVICE_ABC* device = pad.GetInputDevice();
    // Leaves only the lambda; the walk goes on with the next pad.
    if (device == nullptr) return;
    // A script that lets the pad go from one of these events ends it after
    // the last one.
    COM_INSTANCE keep;
    if (pad.GetHandle() != nullptr && pad.GetHandle()->GetReferenceCount() > 0) keep = COM_INSTANCE(pad.GetHandle());
    // The script method itself, not OnRelease: snapshots record nothing.
    const int32_t buttons = device->GetInfo().GetButtonCount();
    // Buttons that are not down get a release too, as nothing here tracks which are held. A device
    // with 10 buttons posts 0 to 9, and these numbers do not go through RemapEvent.
    for (int32_t button = 0; button < buttons; ++button) pad.PostEvent(METHOD_ON_RELEASE, button);
  });
}

int32_t PAD::GetDefaultJoypadNumber() { return s_defaultJoypadNumber; }

void PAD::SetDefaultJoypadNumber(int32_t n) {
  // Pads already bound keep their joypad; the number takes effect at the next construction or
  // ReopenJoypads. Without an input service it is still stored.
  s_defaultJoypadNumber = n;
  if (KSERV::INPUT* input = PadInput()) input->GatherDeviceParams(n);
}

void PAD::ReopenJoypads() {
  // Moves every live pad to the default number, even one that opened another, and a pad whose
  // number is in range gets a fresh default configuration.
  LIVE_PADS::ForEach([](PAD& pad) { pad.OpenJoypad(s_defaultJoypadNumber); });
}

// ---------------------------------------------------------------- script methods

const KSERV::SCRIPT_METHOD_SIGNATURE* PAD::GetMethodSignatures(int32_t& count) {
  // The table is static, so the returned pointer stays valid.
  count = PAD_METHOD_COUNT;
  return PAD_METHODS;
}

void PAD::CallMethod(int32_t number, const void* arguments, void* result) {
  // The reader hands out arguments one after another, so each case must read them in the order of
  // its signature.
  KSERV::ARGUMENT_READER reader(arguments);
  // The present right stick in percent, for the gesture methods: a raw -500 becomes -50.
  const float x = PadPercent(m_rightX), y = PadPercent(m_rightY);
  switch (number) {
    // The events: nothing unless a script class overrides them.
    case METHOD_ON_PRESS:
    case METHOD_ON_RELEASE:
    case METHOD_ON_AXIS_X:
    case METHOD_ON_AXIS_Y:
    case METHOD_ON_AXIS_RX:
    case METHOD_ON_AXIS_RY:
    case METHOD_ON_AXIS_RZ:
    case METHOD_ON_SIGNAL1:
    case METHOD_ON_SIGNAL2: return;
    case METHOD_SET_RECORDING: SetRecording(reader.Bool()); return;
    case METHOD_SET_BUFFER: {
      // A word that names something else than a pad buffer was warned by
      // the reader: the buffer is unchanged.
      bool refused = false;
      const COM_INSTANCE buffer = reader.ObjectOfClass(PAD_BUFFER::CLASS_ID, &refused);
      if (!refused) m_buffer = buffer;
      return;
    }
    case METHOD_GET_BUFFER: {
      const COM_INSTANCE buffer = GetOrCreateBuffer();
      KSERV::StoreReferenceResult(result, buffer);
      return;
    }
    case METHOD_OPEN_JOYPAD: OpenJoypad(reader.Int()); return;
    case METHOD_SET_VIBRATION: {
      // Read into a local first: C++ does not fix the order in which call arguments are evaluated,
      // so two reads inside one call could swap the motors.
      const int32_t left = reader.Int();
      SetVibration(left, reader.Int());
      return;
    }
    case METHOD_ENABLE_VIBRATION: {
      const bool on = reader.Bool();
      // The setting belongs to the device and not to the pad, so it also affects other pads bound
      // to it, and the next successful OpenJoypad overwrites it with the configured option.
      if (KCORE::INPUT_DEVICE_ABC* device = GetInputDevice()) device->EnableVibration(on);
      return;
    }
    case METHOD_IS_VIBRATION_ENABLED: {
      KCORE::INPUT_DEVICE_ABC* device = GetInputDevice();
      KSERV::StoreBoolResult(result, device != nullptr && device->IsVibrationEnabled());
      return;
    }
    case METHOD_GET_AXIS_MIN: KSERV::StoreResult(result, KCORE::INPUT_DEVICE_ABC::GetAxisMin()); return;
    case METHOD_GET_AXIS_MAX: KSERV::StoreResult(result, KCORE::INPUT_DEVICE_ABC::GetAxisMax()); return;
    case METHOD_CLASSIFY_RIGHT_STICK: KSERV::StoreResult(result, ClassifyRightStick()); return;
    case METHOD_GET_SEGMENT_PROGRESS: KSERV::StoreResult(result, GetGestureSegmentProgress(reader.Int(), x, y)); return;
    case METHOD_ADD_USER_VALUE: m_userValues.push_back(reader.Int()); return;
    // The two share one range check, and only the getter has a result to fill, so only it stores 0
    // for a bad index. With three values, 0 to 2 are valid; removing 0 moves the others down, so
    // indexes a script kept go stale.
    case METHOD_REMOVE_USER_VALUE:
    case METHOD_GET_USER_VALUE: {
      const int32_t i = reader.Int();
      if (i < 0 || i >= static_cast<int32_t>(m_userValues.size())) {
        LogWarning("PAD %d, method %d : index %d is outside the user list of %d", LogId(), number, i,
                   static_cast<int32_t>(m_userValues.size()));
        if (number == METHOD_GET_USER_VALUE) KSERV::StoreResult<int32_t>(result, 0);
        return;
      }
      if (number == METHOD_GET_USER_VALUE) {
        KSERV::StoreResult(result, m_userValues[static_cast<size_t>(i)]);
      } else {
        m_userValues.erase(m_userValues.begin() + i);
      }
      return;
    }
    case METHOD_GET_USER_VALUE_COUNT: KSERV::StoreResult(result, static_cast<int32_t>(m_userValues.size())); return;
    case METHOD_IS_DIRECTION_VALID:
      // Reads the previous position without moving it, so the question can be repeated, unlike
      // method 34.
      KSERV::StoreBoolResult(result, IsGestureDirectionValid(reader.Int(), PadPercent(m_previousRightX),
                                                             PadPercent(m_previousRightY), x, y, m_gestureTolerance));
      return;
    case METHOD_IS_AT_SEGMENT_END:
      KSERV::StoreBoolResult(result, IsAtGestureSegmentEnd(reader.Int(), x, y, m_gestureTolerance));
      return;
    case METHOD_IS_AT_SEGMENT_START:
      KSERV::StoreBoolResult(result, IsAtGestureSegmentStart(reader.Int(), x, y, m_gestureTolerance));
      return;
    case METHOD_GET_RIGHT_STICK: {
      // Both pointers are read before either is used, and a null one is skipped. The values
      // written are the raw ones, not percent.
      auto* outX = reader.Pointer<int32_t>();
      auto* outY = reader.Pointer<int32_t>();
      if (outX != nullptr) *outX = m_rightX;
      if (outY != nullptr) *outY = m_rightY;
      return;
    }
    // The axis order outlives an unbind, so the binding is tested first and an unbound pad answers
    // 0.
    case METHOD_GET_AXIS_COUNT: KSERV::StoreResult(result, IsBound() ? GetAxisOrderCount() : 0); return;
    case METHOD_GET_DEVICE_NAME: {
      KCORE::INPUT_DEVICE_ABC* device = GetInputDevice();
      KSERV::StoreTextResult(result, device != nullptr ? device->GetName() : VYN_STRING(""));
      return;
    }
    case METHOD_GET_AXIS_OBJECT: {
      const int32_t i = reader.Int();
      auto* type = reader.Pointer<int32_t>();
      auto* object = reader.Pointer<int32_t>();
      // On an index out of range, or while unbound, both outputs keep what the caller had in them,
      // and no warning is logged.
      if (!IsBound() || i < 0 || i >= GetAxisOrderCount()) return;
      if (type != nullptr) *type = m_axisOrder[static_cast<size_t>(i)].type;
      if (object != nullptr) *object = m_axisOrder[static_cast<size_t>(i)].number;
      return;
    }
    case METHOD_IS_ATTACHED: {
      KCORE::INPUT_DEVICE_ABC* device = GetInputDevice();
      KSERV::StoreBoolResult(result, device != nullptr && device->IsAttached());
      return;
    }
    case METHOD_GET_AXIS_VALUE: KSERV::StoreResult(result, GetAxisValue(reader.Int())); return;
    case METHOD_GET_DEFAULT_JOYPAD: KSERV::StoreResult(result, GetDefaultJoypadNumber()); return;
    case METHOD_SET_DEFAULT_JOYPAD: SetDefaultJoypadNumber(reader.Int()); return;
    case METHOD_GET_NB_JOYPADS: KSERV::StoreResult(result, INPUT_MANAGER::GetNbJoypads()); return;
    case METHOD_SET_EVENT_SWITCH: SetPadEventSwitch(reader.Bool()); return;
    case METHOD_GET_EVENT_SWITCH: KSERV::StoreBoolResult(result, GetPadEventSwitch()); return;
    case METHOD_HAS_TWO_MOTORS: {
      KCORE::INPUT_DEVICE_ABC* device = GetInputDevice();
      KSERV::StoreBoolResult(result, device != nullptr && device->HasTwoMotors());
      return;
    }
    // An unknown number leaves the result unwritten.
    default: return;
  }
}

}  // namespace VYN::SINT
