/*
 * Turns keyboard, mouse and joypad hardware into a list of devices whose buffered events reach
 * device and object listeners. FOR_INPUT::Init enumerates the hardware, fills the list and hands
 * an opened port to INPUT_DEVICE::Init, which configures it, makes one object per data format
 * entry and indexes the objects by data offset. Update then resolves an event's offset through
 * that index before notifying. FLAG_CREATED is set only when a device's Init has fully succeeded,
 * and Update and Flush read nothing without it. Vibration runs the other way, from two strengths
 * to the parameters of one constant force effect.
 */
#include "KernelCore/Sources/Input/InputDevicePc.h"

#include <algorithm>
#include <cmath>

#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/TextureDx.h"
#include "KernelCore/Sources/Display/TextureOverlayTime.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/Os.h"

namespace VYN::KCORE {

namespace {

using PLATFORM::INPUT_ENTRY_KIND;
using PLATFORM::INPUT_RESULT;

// a * b / c rounded half away from zero, with a 64-bit product; -1 for c 0.
int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  const int64_t product = int64_t(a) * b;
  // Half of the divisor's magnitude, taken in 64 bits so that negating INT32_MIN cannot overflow.
  const int64_t half = (c < 0 ? -int64_t(c) : int64_t(c)) / 2;
  // Integer division truncates toward zero, so half is added with the product's sign in both
  // branches. For 3 * 20000 / 128 this is (60000 + 64) / 128 = 469, where plain division gives
  // 468.
  const int64_t rounded = ((product < 0) != (c < 0)) ? (product - (product < 0 ? half : -half)) / c
                                                     : (product + (product < 0 ? -half : half)) / c;
  // The quotient can exceed 32 bits, as with INT32_MIN * -1 / 1, so it saturates instead of
  // wrapping.
  return int32_t(std::clamp<int64_t>(rounded, INT32_MIN, INT32_MAX));
}

// Callers must test for null: the input code also runs when no render manager exists.
RENDER_CONTEXT* DisplayContext() {
  return RENDER_MANAGER::IsCreated() ? RENDER_MANAGER::Instance()->GetRenderContext() : nullptr;
}

// The type of a format entry on a device of the kind (-1: none).
INPUT_OBJECT_TYPE TypeOfEntry(INPUT_DEVICE_KIND kind, const PLATFORM::INPUT_FORMAT_ENTRY& entry) {
  const bool mouse = kind == DEVICE_MOUSE;
  // Tested before the axis flag, so an entry without a kind takes a button number whatever its
  // flag says.
  if (entry.kind == INPUT_ENTRY_KIND::NONE) return OBJ_BUTTON;
  // A hat gets OBJ_POV only when its entry is flagged as an axis; otherwise it falls through to
  // the final OBJ_NONE.
  if (entry.axis) {
    switch (entry.kind) {
      case INPUT_ENTRY_KIND::X_AXIS: return mouse ? OBJ_REL_X : OBJ_AXIS_X;
      case INPUT_ENTRY_KIND::Y_AXIS: return mouse ? OBJ_REL_Y : OBJ_AXIS_Y;
      case INPUT_ENTRY_KIND::Z_AXIS: return mouse ? OBJ_REL_Z : OBJ_NONE;
      case INPUT_ENTRY_KIND::RX_AXIS: return OBJ_AXIS_RX;
      case INPUT_ENTRY_KIND::RY_AXIS: return OBJ_AXIS_RY;
      case INPUT_ENTRY_KIND::SLIDER: return OBJ_NONE;
      case INPUT_ENTRY_KIND::RZ_AXIS: return OBJ_AXIS_RZ;
      case INPUT_ENTRY_KIND::POV: return OBJ_POV;
      default: return OBJ_NONE;
    }
  }
  if (entry.kind == INPUT_ENTRY_KIND::KEY) return OBJ_KEY;
  if (entry.kind == INPUT_ENTRY_KIND::BUTTON) return OBJ_BUTTON;
  return OBJ_NONE;
}

void LogReadFailure(INPUT_RESULT result) {
  switch (result) {
    case PLATFORM::INPUT_ERR_NOT_INITIALIZED:
      LogMessage("GetDeviceData : The object has not been initialized.");
      break;
    case PLATFORM::INPUT_ERR_NOT_ACQUIRED:
      LogMessage("GetDeviceData : The operation cannot be performed unless the device is acquired.");
      break;
    case PLATFORM::INPUT_ERR_NOT_BUFFERED:
      LogMessage("GetDeviceData : The device is not buffered. Set the DIPROP_BUFFERSIZE property to enable buffering.");
      break;
    case PLATFORM::INPUT_ERR_INPUT_LOST:
      LogMessage("GetDeviceData : Access to the input device has been lost. It must be reacquired.");
      break;
    case PLATFORM::INPUT_ERR_INVALID_PARAM:
      LogMessage(
          "GetDeviceData : An invalid parameter was passed to the returning function, or the object was not in a state "
          "that permitted the function to be called. This value is equal to the E_INVALIDARG standard Component "
          "Object Model (COM) return value.");
      break;
    default:
      LogMessage("GetDeviceData : Unknown direct input error!");
      break;
  }
}

// Codes that still mean the parameters were accepted return silently, and so does an uninitialized
// effect. The remaining codes write one log line each.
void LogEffectFailure(INPUT_RESULT result) {
  switch (result) {
    case PLATFORM::INPUT_OK:
    case PLATFORM::INPUT_DOWNLOAD_SKIPPED:
    case PLATFORM::INPUT_EFFECT_RESTARTED:
    case PLATFORM::INPUT_TRUNCATED:
    case PLATFORM::INPUT_TRUNCATED_AND_RESTARTED:
    case PLATFORM::INPUT_ERR_NOT_INITIALIZED:
      return;
    case PLATFORM::INPUT_ERR_INCOMPLETE_EFFECT:
      LogMessage(
          "SetParameter( ) -> Direct Input Error : The effect could not be downloaded because essential information "
          "is missing. For example, no axes have been associated with the effect, or no type-specific information "
          "has been supplied.");
      return;
    case PLATFORM::INPUT_ERR_EFFECT_PLAYING:
      LogMessage(
          "SetParameter( ) -> Direct Input Error : The parameters were updated in memory but were not downloaded to "
          "the device because the device does not support updating an effect while it is still playing.");
      return;
    case PLATFORM::INPUT_ERR_INPUT_LOST:
      LogMessage(
          "SetParameter( ) -> Direct Input Error : Access to the input device has been lost. It must be reacquired.");
      return;
    case PLATFORM::INPUT_ERR_INVALID_PARAM:
      LogMessage(
          "SetParameter( ) -> Direct Input Error : An invalid parameter was passed to the returning function, or the "
          "object was not in a state that permitted the function to be called. This value is equal to the "
          "E_INVALIDARG standard COM return value.");
      return;
    default:
      LogMessage("SetParameter( ) -> Unknown Direct Input error.");
      return;
  }
}

}  // namespace

// ---------------------------------------------------------------- INPUT_OBJECT

INPUT_OBJECT::INPUT_OBJECT(INPUT_OBJECT_TYPE type, int32_t index, PLATFORM::INPUT_ENTRY_KIND kind, uint32_t offset)
    : m_kind(kind), m_offset(offset) {
  // These members belong to the base class, so they are assigned here and cannot stand in the
  // initializer list.
  m_type = type;
  m_index = index;
  m_name = VYN_STRING("");
}

// ---------------------------------------------------------------- INPUT_DEVICE

INPUT_DEVICE::INPUT_DEVICE(INPUT_DEVICE_KIND kind) : m_kind(kind) {}

INPUT_DEVICE::~INPUT_DEVICE() {
  // The effect was created by the port, so it is let go while the port still exists.
  if (m_effect != nullptr) {
    m_effect->Release();
    m_effect = nullptr;
  }
  if (m_port != nullptr) {
    m_port->Unacquire();
    m_port->Release();
    m_port = nullptr;
  }
  m_offsetTable.clear();
}

int32_t INPUT_DEVICE::Magnitude(uint8_t strength) {
  // Strength 0 gives -10000, 64 gives 0 and 128 gives 10000. Strength 255 gives 39844 - 10000 =
  // 29844, which the clamp cuts to 10000, so everything above 128 is equally strong.
  return std::clamp(MulDiv(strength, 20000, 128) - 10000, -10000, 10000);
}

// Numbers the objects separately for each type, in format order: the third button gets index 2
// however many axes precede it. Init zeroes the counters first.
void INPUT_DEVICE::CreateObjects(const PLATFORM::INPUT_DATA_FORMAT& format) {
  for (int32_t i = 0; i < format.count; ++i) {
    const PLATFORM::INPUT_FORMAT_ENTRY& entry = format.entries[i];
    const INPUT_OBJECT_TYPE type = TypeOfEntry(m_kind, entry);
    int32_t index = 0;
    // OBJ_NONE is -1 and would index in front of the counter array, so untyped entries keep index
    // 0 and use up no number.
    if (type != OBJ_NONE) index = m_typeCounters[type]++;
    // Untyped entries get an object too, so their offsets still resolve in FindObjectOfOffset.
    AddObject(new INPUT_OBJECT(type, index, entry.kind, entry.offset));
    m_info.AddObjectOfType(type);
    if (type == OBJ_NONE) continue;
    // An entry enters at most one of the three totals. One without a kind is typed OBJ_BUTTON but
    // enters none of them.
    if (entry.axis && m_kind == DEVICE_MOUSE &&
        (type == OBJ_REL_X || type == OBJ_REL_Y || type == OBJ_REL_Z)) {
      ++m_relAxes;
    } else if (entry.axis && type != OBJ_BUTTON) {
      ++m_absAxes;
    } else if (entry.kind == INPUT_ENTRY_KIND::KEY || entry.kind == INPUT_ENTRY_KIND::BUTTON) {
      ++m_buttonsAndKeys;
    }
  }
}

// Trades memory for a direct lookup per event. Objects at offsets 0, 4 and 8 give nine slots, with
// 0, 1 and 2 in those three and -1 in the rest. If two objects share an offset, the later one
// wins.
void INPUT_DEVICE::BuildOffsetTable() {
  uint32_t largest = 0;
  for (INPUT_OBJECT_ABC* object : m_objects) largest = std::max(largest, static_cast<INPUT_OBJECT*>(object)->GetOffset());
  // The extra slot makes the largest offset itself a valid index; without objects the table stays
  // empty.
  m_offsetTable.assign(m_objects.empty() ? 0 : largest + 1, int16_t(-1));
  for (int32_t i = 0; i < GetObjectCount(); ++i)
    m_offsetTable[static_cast<INPUT_OBJECT*>(m_objects[size_t(i)])->GetOffset()] = int16_t(i);
}

// Enumeration callback whose context is the port. Objects that are not axes pass untouched, and
// false reports an axis whose range was refused.
bool INPUT_DEVICE::SetAxisRangeOf(const PLATFORM::INPUT_OBJECT_INSTANCE& object, void* context) {
  if (!object.axis) return true;
  auto* port = static_cast<PLATFORM::INPUT_PORT*>(context);
  return !PLATFORM::InputFailed(port->SetAxisRange(object.offset, GetAxisMin(), GetAxisMax()));
}

// Enumeration callback whose context is the int32_t total to raise. It returns true for uncounted
// objects as well.
bool INPUT_DEVICE::CountActuator(const PLATFORM::INPUT_OBJECT_INSTANCE& object, void* context) {
  if (object.actuator) ++*static_cast<int32_t*>(context);
  return true;
}

// Configures the port in a fixed order: data format, cooperative level, buffer size, then objects
// and offset table. A failed step returns at once without FLAG_CREATED, which leaves the device in
// the list but idle.
bool INPUT_DEVICE::Init(const INPUT_INIT_INFO& info) {
  for (int32_t& counter : m_typeCounters) counter = 0;
  if (m_kind != DEVICE_MOUSE && m_kind != DEVICE_KEYBOARD && m_kind != DEVICE_JOYPAD) return false;
  // A plain INPUT_INIT_INFO makes the cast null and so the port null, and the check below returns
  // before pc is dereferenced for the guid.
  const auto* pc = dynamic_cast<const INPUT_INIT_INFO_PC*>(&info);
  m_port = pc != nullptr ? pc->port : nullptr;
  m_relAxes = m_absAxes = m_buttonsAndKeys = m_fourth = 0;
  if (m_port == nullptr) return false;
  using PLATFORM::InputFailed;
  void* window = OS::GetWindowHandle();
  if (m_kind == DEVICE_JOYPAD) {
    m_guid = pc->guid;
    if (InputFailed(m_port->SetDataFormat(PLATFORM::INPUT_FORMAT::JOYSTICK2))) return false;
    // DirectInput plays force feedback only on a device held exclusively, hence a stricter level
    // than for mouse and keyboard.
    if (InputFailed(m_port->SetCooperativeLevel(window, PLATFORM::INPUT_COOP_EXCLUSIVE | PLATFORM::INPUT_COOP_FOREGROUND)))
      return false;
    if (InputFailed(m_port->SetBufferSize(BUFFER_SIZE))) return false;
    if (InputFailed(m_port->EnumObjects(&SetAxisRangeOf, m_port, false))) return false;
    // The centring spring would work against the effect's force. The result is ignored, so a pad
    // that refuses is still used.
    m_port->SetAutoCenter(false);
    CreateObjects(PLATFORM::GetInputFormat(PLATFORM::INPUT_FORMAT::JOYSTICK2));
    BuildOffsetTable();
    int32_t actuators = 0;
    if (InputFailed(m_port->EnumObjects(&CountActuator, &actuators, true))) return false;
    // Capped at two because SetVibration fills a direction array of two elements; a pad with four
    // actuators counts as 2.
    m_forceAxes = std::min(actuators, 2);
    // Without an effect the pad does not vibrate.
    m_port->CreateConstantForce(m_forceAxes, &m_effect);
    m_flags |= FLAG_CREATED;
    return true;
  }
  const bool mouse = m_kind == DEVICE_MOUSE;
  if (InputFailed(m_port->SetDataFormat(mouse ? PLATFORM::INPUT_FORMAT::MOUSE2 : PLATFORM::INPUT_FORMAT::KEYBOARD)))
    return false;
  // The mouse may be read while the window is in the background, so it is the activity test in
  // Update that holds its input back. The keyboard needs the foreground and disables the Windows
  // key.
  const uint32_t level = mouse ? PLATFORM::INPUT_COOP_NONEXCLUSIVE | PLATFORM::INPUT_COOP_BACKGROUND
                               : PLATFORM::INPUT_COOP_NONEXCLUSIVE | PLATFORM::INPUT_COOP_FOREGROUND |
                                     PLATFORM::INPUT_COOP_NOWINKEY;
  if (InputFailed(m_port->SetCooperativeLevel(window, level))) return false;
  if (InputFailed(m_port->SetBufferSize(BUFFER_SIZE))) return false;
  // The mouse port reports in the MOUSE2 layout while its objects come from MOUSE. An event at an
  // offset that only MOUSE2 has finds no object, and Update skips it.
  CreateObjects(PLATFORM::GetInputFormat(mouse ? PLATFORM::INPUT_FORMAT::MOUSE : PLATFORM::INPUT_FORMAT::KEYBOARD));
  BuildOffsetTable();
  // The callback does nothing, so this step only checks that the device can be enumerated.
  if (InputFailed(m_port->EnumObjects(&IgnoreObject, nullptr, false))) return false;
  m_flags |= FLAG_CREATED;
  return true;
}

INPUT_OBJECT* INPUT_DEVICE::FindObjectOfOffset(uint32_t offset) const {
  // Offsets come from the device, so they are checked against the table; an empty table rejects
  // every one.
  if (offset >= m_offsetTable.size()) return nullptr;
  const int16_t index = m_offsetTable[offset];
  return index >= 0 ? static_cast<INPUT_OBJECT*>(GetObject(index)) : nullptr;
}

int32_t INPUT_DEVICE::Update(int32_t) {
  RENDER_CONTEXT* context = DisplayContext();
  // Leaving before Acquire keeps an inactive application from taking the device back. Without a
  // render context the read goes ahead.
  if (RENDER_MANAGER::IsCreated() && context != nullptr && !context->IsApplicationActive()) return 0;
  // Applied again on each active frame, and before the creation check, so capture follows
  // SetExclusive even if the device cannot be read.
  if (m_kind == DEVICE_MOUSE) OS::SetMouseCaptured(m_captured);
  if ((m_flags & FLAG_CREATED) == 0) return 0;
  if (m_port == nullptr) {
    ReportFailure("_pDIDevice is null");
    return 0;
  }
  // Acquiring a device that is already held is no failure in DirectInput, so this can run every
  // frame; it is also how a device lost in an earlier frame is regained.
  if (PLATFORM::InputFailed(m_port->Acquire())) return 0;
  m_port->Acquire();
  // Some game controllers produce no buffered events until they are polled, so this must come
  // before the read.
  m_port->Poll();
  PLATFORM::INPUT_EVENT events[BUFFER_SIZE];
  // Goes in as the capacity of the array and comes back as the number of events read.
  uint32_t count = BUFFER_SIZE;
  const INPUT_RESULT result = m_port->GetDeviceData(events, &count);
  // An overflow returns without a log line, unlike the failures below.
  if (result == PLATFORM::INPUT_BUFFER_OVERFLOW) return 0;
  if (result != PLATFORM::INPUT_OK) {
    LogReadFailure(result);
    return 0;
  }
  for (uint32_t i = 0; i < count; ++i) {
    INPUT_OBJECT* object = FindObjectOfOffset(events[i].offset);
    if (object == nullptr) continue;
    const int32_t data = events[i].data;
    if (m_kind == DEVICE_MOUSE) {
      // Horizontal and vertical motion arrive as separate events, so each moves the cursor along
      // one axis. The event still reaches the listeners below.
      if (object->GetType() == OBJ_REL_X) OS::MoveMouse(data, 0);
      if (object->GetType() == OBJ_REL_Y) OS::MoveMouse(0, data);
    } else if (m_kind == DEVICE_KEYBOARD) {
      RENDER_CONTEXT* display = DisplayContext();
      // Skips both notifications, for the release as well as the press, because data is not
      // tested.
      if (display != nullptr && display->IsFullScreenSwitchRequested() && object->GetIndex() == KEY_RETURN) continue;
      // The release carries 0, so testing data keeps one keystroke from toggling twice. Listeners
      // still receive F9.
      if (object->GetIndex() == KEY_F9 && data != 0) {
        TEXTURE_DX::ToggleHDTextures(true);
        SetTextureOverlayTime(1000.0f);
      }
    }
    NotifyInput(object->GetType(), object->GetIndex(), data);
    object->Notify(data);
  }
  // Counts events read, not delivered: five events of which two were skipped still return 5.
  return int32_t(count);
}

// Empties the buffer into a scratch array so that old presses do not reach the next Update. The
// outcome of the read is ignored, and true means only that the device could be acquired.
bool INPUT_DEVICE::Flush() {
  if ((m_flags & FLAG_CREATED) == 0) return false;
  if (m_port == nullptr) {
    ReportFailure("_pDIDevice is null");
    return false;
  }
  if (PLATFORM::InputFailed(m_port->Acquire())) return false;
  m_port->Poll();
  PLATFORM::INPUT_EVENT scratch[BUFFER_SIZE];
  uint32_t count = BUFFER_SIZE;
  m_port->GetDeviceData(scratch, &count);
  return true;
}

void INPUT_DEVICE::SetVibration(uint8_t left, uint8_t right) {
  if (!IsVibrationEnabled() || m_effect == nullptr) return;
  // Rest needs its own case, because Magnitude(0) is -10000, a full force, and not zero.
  if (left == 0 && right == 0) {
    m_effect->Stop();
    return;
  }
  const int32_t l = Magnitude(left);
  const int32_t r = Magnitude(right);
  int32_t direction[2] = {0, 0};
  int32_t magnitude = l;
  // With one axis only the left strength counts, and its sign stays in the magnitude. Otherwise
  // the pair forms a vector: strengths 128 and 64 give direction (10000, 0) and magnitude 10000.
  if (m_forceAxes != 1) {
    direction[0] = l;
    direction[1] = r;
    magnitude = int32_t(std::sqrt(float(l) * float(l) + float(r) * float(r)));
  }
  // At least one axis is passed even when no actuator was counted.
  LogEffectFailure(m_effect->SetParameters(std::max(m_forceAxes, 1), direction, magnitude));
  m_effect->Start(1);
}

void INPUT_DEVICE::SetExclusive(bool on) {
  if (m_kind != DEVICE_MOUSE || m_port == nullptr) return;
  // Only remembered here; the next Update on an active application passes it to the OS.
  m_captured = on;
  // DirectInput refuses to change the cooperative level of an acquired device.
  m_port->Unacquire();
  m_port->SetCooperativeLevel(OS::GetWindowHandle(),
                              on ? PLATFORM::INPUT_COOP_EXCLUSIVE | PLATFORM::INPUT_COOP_FOREGROUND
                                 : PLATFORM::INPUT_COOP_NONEXCLUSIVE | PLATFORM::INPUT_COOP_BACKGROUND);
  // May fail, for instance when the window is not in the foreground; Update tries again each
  // frame.
  m_port->Acquire();
}

void INPUT_DEVICE::Acquire() {
  if (m_port != nullptr) m_port->Acquire();
}

void INPUT_DEVICE::Unacquire() {
  if (m_port != nullptr) m_port->Unacquire();
}

// Answers false for mouse and keyboard. For a joypad each call enumerates the controllers again,
// so it is costlier than a flag test.
bool INPUT_DEVICE::IsAttached() {
  if (m_port == nullptr || m_kind != DEVICE_JOYPAD) return false;
  auto* list = dynamic_cast<FOR_INPUT*>(GetOwner());
  return list != nullptr && list->IsJoypadAttached(m_guid);
}

// ---------------------------------------------------------------- FOR_INPUT

FOR_INPUT::~FOR_INPUT() {
  // The devices hold ports made by m_system, so they must go before it does.
  Release();
  if (m_system != nullptr) m_system->Release();
}

// Can be called again: the system object is kept and the old devices are replaced. Hardware is
// enumerated before anything is cleared, so finding none returns false with the old list intact.
bool FOR_INPUT::Init() {
  if (m_system == nullptr) m_system = PLATFORM::INPUT_SYSTEM::Create();
  if (m_system == nullptr) {
    LogWarning("Init, Error while creating DirectInput object");
    return false;
  }
  using PLATFORM::INPUT_CLASS;
  const INPUT_CLASS classes[3] = {INPUT_CLASS::KEYBOARD, INPUT_CLASS::POINTER, INPUT_CLASS::GAME_CONTROLLER};
  const INPUT_DEVICE_KIND kinds[3] = {DEVICE_KEYBOARD, DEVICE_MOUSE, DEVICE_JOYPAD};
  std::vector<PLATFORM::INPUT_INSTANCE> attached[3];
  m_attachedCount = 0;
  for (int i = 0; i < 3; ++i) {
    attached[i] = m_system->EnumDevices(classes[i]);
    m_attachedCount += int32_t(attached[i].size());
  }
  if (m_attachedCount == 0) {
    LogWarning("No Input Devices !!!! Who  want to play ?");
    return false;
  }
  if (!m_devices.empty()) ClearDevices();
  for (int i = 0; i < 3; ++i)
    if (!attached[i].empty()) AddDevice(new INPUT_DEVICE(kinds[i]));
  m_window = OS::GetDisplayWindow();
  // This walk must match the order in which the devices were added above. With no keyboard
  // attached, the mouse is device 0 and the joypad device 1.
  m_creationIndex = 0;
  for (int i = 0; i < 3; ++i) {
    if (attached[i].empty()) continue;
    // Only the first attached device of each class is used.
    const PLATFORM::INPUT_INSTANCE& instance = attached[i].front();
    PLATFORM::INPUT_PORT* port = nullptr;
    if (!PLATFORM::InputFailed(m_system->CreateDevice(instance.guid, &port)) && port != nullptr) {
      INPUT_INIT_INFO_PC info;
      info.name = VYN_STRING(instance.name.c_str());
      info.port = port;
      info.guid = instance.guid;
      // The device keeps the port from the start of its Init, and releases it.
      INPUT_DEVICE_ABC* device = GetDevice(m_creationIndex);
      if (device == nullptr) {
        port->Release();
      } else if (!device->Init(info)) {
        LogWarning("Can't Init Input device of %s", instance.name.c_str());
      }
    }
    // Advances even when the port could not be created; otherwise the next class's port would go
    // to a device of the wrong kind.
    ++m_creationIndex;
  }
  // Succeeds even if individual devices failed, since those were only logged or left without a
  // port.
  return true;
}

// Looks the window up afresh on each call, so a window created after Init is found.
void* FOR_INPUT::GetPlatformWindow() {
  m_window = OS::GetDisplayWindow();
  return m_window != nullptr ? OS::GetWindowHandle() : nullptr;
}

// Enumerates the controllers now instead of using the list from Init, so unplugging shows up at
// once.
bool FOR_INPUT::IsJoypadAttached(const PLATFORM::INPUT_GUID& guid) {
  m_soughtGuid = guid;
  m_joypadFound = false;
  if (m_system == nullptr) return false;
  for (const PLATFORM::INPUT_INSTANCE& instance : m_system->EnumDevices(PLATFORM::INPUT_CLASS::GAME_CONTROLLER))
    if (instance.guid == m_soughtGuid) m_joypadFound = true;
  return m_joypadFound;
}

}  // namespace VYN::KCORE
