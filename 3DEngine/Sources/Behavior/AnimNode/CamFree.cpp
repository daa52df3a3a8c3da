/*
 * Moves a camera node, and a companion node beside it, from keys that are held down. Key events
 * and motion are kept apart: an observer calls a small per-binding function, that function calls
 * OnKey, and OnKey records the key's state or changes the speed factor, while SampleAt turns the
 * recorded state into movement once per sampling. The observers live in a file-level array used by
 * all cameras, whereas key values, speed and roll belong to one camera. SetupBindings joins the
 * two sides and has to succeed before any key reaches a camera, so SampleAt calls it again while
 * no device is known.
 */
#include "3DEngine/Sources/Behavior/AnimNode/CamFree.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <utility>

#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeKinds.h"
#include "3DEngine/Sources/Behavior/Controllers/Container/AnimationContainer.h"
#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Input/InputDeviceAbc.h"
#include "KernelCore/Sources/Time/Time.h"
#include "KernelServ/Sources/Input/Input.h"
#include "KernelServ/Sources/Input/InputObservers.h"

namespace VYN::M3D {

namespace {

// The DirectInput key of each binding: shifts, Z move, Y move, X move, turn,
// pitch, roll, focal change, speed up, speed down, reset.
constexpr int32_t DEFAULT_KEYS[CAM_FREE_STRUCT::BINDING_COUNT] = {42, 54, 201, 209, 72, 80, 75, 77, 203, 205,
                                                                  200, 208, 71, 73, 81, 79, 78, 74, 76};
// Angles are in radians; the limits keep the focal angle 0.01 away from 0 and from pi, where a
// perspective projection breaks down.
constexpr float MAX_FOCAL = 3.1315928f;
constexpr float MIN_FOCAL = 0.01f;
constexpr float SPEED_STEP = 1.5f;

// One slot per binding, filled by the first set-up that finds it empty and kept when a camera
// dies.
COM_INSTANCE s_observers[CAM_FREE_STRUCT::BINDING_COUNT];
CAM_FREE_STRUCT::FOCAL_GET s_focalGet = nullptr;
CAM_FREE_STRUCT::FOCAL_SET s_focalSet = nullptr;

// The callback receives just a context and a value, so the binding number is baked into the
// function itself: CamFreeKey<4> reports binding 4.
template <int32_t B>
void CamFreeKey(void* context, int32_t value) {
  static_cast<CAM_FREE_STRUCT*>(context)->OnKey(B, value);
}

template <int32_t... B>
constexpr std::array<KSERV::OBJECT_OBSERVER::VALUE_FUNCTION, sizeof...(B)> MakeHandlers(
    std::integer_sequence<int32_t, B...>) {
  return {&CamFreeKey<B>...};
}

// A callback is identified by its function together with the camera pointer, so adding, testing
// and removing must all take the function from this table.
const std::array<KSERV::OBJECT_OBSERVER::VALUE_FUNCTION, CAM_FREE_STRUCT::BINDING_COUNT> s_handlers =
    MakeHandlers(std::make_integer_sequence<int32_t, CAM_FREE_STRUCT::BINDING_COUNT>());

// Null for an empty slot, and also when the communicator is not an object observer; callers test
// for both at once.
KSERV::OBJECT_OBSERVER* SharedObserver(int32_t b) {
  if (s_observers[b].IsNull()) return nullptr;
  return dynamic_cast<KSERV::OBJECT_OBSERVER*>(s_observers[b].GetCommunicator(0));
}

bool IsBinding(int32_t index) { return index >= 0 && index < CAM_FREE_STRUCT::BINDING_COUNT; }

}  // namespace

// Until a get hook is set, the focal keys and the reset key have no effect.
void CAM_FREE_STRUCT::SetFocalHooks(FOCAL_GET get, FOCAL_SET set) {
  s_focalGet = get;
  s_focalSet = set;
}

// Cameras may still exist at this point: their destructor skips empty slots, and a later
// SetupBindings fills the slots again.
void CAM_FREE_STRUCT::ReleaseSharedObservers() {
  for (COM_INSTANCE& observer : s_observers) observer.Clear();
}

CAM_FREE_STRUCT::CAM_FREE_STRUCT() {
  m_outputMatrix.SetIdentity();
  if (COM_HANDLE* handle = NODE::GetClassDescriptor()->CreateInstance()) m_companion = COM_INSTANCE(handle);
  std::copy(std::begin(DEFAULT_KEYS), std::end(DEFAULT_KEYS), std::begin(m_keyCodes));
  // May find no keyboard yet; m_deviceIndex is then -1 and SampleAt retries.
  SetupBindings();
  SetLoopForever(true);
  m_time.SetEnd(FLT_MAX);
}

CAM_FREE_STRUCT::~CAM_FREE_STRUCT() {
  // The observers outlive this camera and hold its raw address as context, so the callbacks must
  // go before the object does, or the next key event would call into freed memory.
  for (int32_t b = 0; b < BINDING_COUNT; ++b)
    if (KSERV::OBJECT_OBSERVER* observer = SharedObserver(b)) observer->RemoveCallback(s_handlers[b], this);
  m_companion.Clear();
}

void CAM_FREE_STRUCT::SetupBindings() {
  KSERV::INPUT* input = KSERV::INPUT::GetInstancePointer();
  KCORE::INPUT_DEVICE_INFO wanted;
  wanted.SetKeyCount(MIN_KEYS);
  m_deviceIndex = input != nullptr ? input->FindDevice(wanted, 0) : -1;
  // Any negative answer is folded into -1, the one value SampleAt compares against to retry.
  if (m_deviceIndex < 0) {
    m_deviceIndex = -1;
    return;
  }
  std::copy(std::begin(DEFAULT_KEYS), std::end(DEFAULT_KEYS), std::begin(m_keyCodes));
  for (int32_t b = 0; b < BINDING_COUNT; ++b) {
    m_keyValues[b] = 0.0f;
    // The observer is attached to the device key once, when it is created. Later cameras find the
    // slot filled and just add their own callback to it.
    if (s_observers[b].IsNull()) {
      COM_HANDLE* handle = KSERV::OBJECT_OBSERVER::GetDescriptor()->CreateInstance();
      if (handle == nullptr) continue;
      s_observers[b] = COM_INSTANCE(handle);
      input->SetObjectParam(m_deviceIndex, KEY_OBJECT_KIND, m_keyCodes[b], s_observers[b]);
    }
    KSERV::OBJECT_OBSERVER* observer = SharedObserver(b);
    // A second set-up keeps one handler per camera.
    if (observer != nullptr && !observer->HasCallback(s_handlers[b], this)) observer->AddCallback(s_handlers[b], this);
    m_hasHandler[b] = observer != nullptr;
  }
}

void CAM_FREE_STRUCT::SetKeyBinding(int32_t index, int32_t code) {
  if (IsBinding(index)) m_keyCodes[index] = code;
}

int32_t CAM_FREE_STRUCT::GetKeyBinding(int32_t index) const { return IsBinding(index) ? m_keyCodes[index] : 0; }

// An owner that is missing or is not a CAM_FREE counts as inactive.
bool CAM_FREE_STRUCT::IsOwnerActive() const {
  const auto* owner = dynamic_cast<const CAM_FREE*>(m_owner);
  return owner != nullptr && owner->IsActive();
}

NODE* CAM_FREE_STRUCT::GetCameraNode() const { return GetContainer() != nullptr ? GetContainer()->GetNode() : nullptr; }

NODE* CAM_FREE_STRUCT::GetCompanionNode() const { return NODE::From(m_companion); }

void CAM_FREE_STRUCT::ClearMotion() {
  m_accumulated.Set(0.0f, 0.0f, 0.0f);
  m_accumulatedTurn = 0.0f;
  m_accumulatedPitch = 0.0f;
}

// Turns by the difference from the recorded roll, so the rest of the orientation is kept: going
// from 0.3 to 0 calls RotateZNeg(0.3). This relies on m_roll matching the roll keys' turns, which
// SampleAt adds up.
void CAM_FREE_STRUCT::SetRoll(float angle) {
  if (NODE* camera = GetCameraNode()) camera->RotateZNeg(m_roll - angle);
  m_roll = angle;
}

void CAM_FREE_STRUCT::OnKey(int32_t binding, int32_t value) {
  if (!IsBinding(binding) || !IsOwnerActive()) return;
  const bool held = value != 0;
  // Bindings 0 and 1 switch fast mode, 2 to 15 are seven opposed pairs stored as 0 or 1, 16 and 17
  // change the speed, and 18 resets.
  if (binding <= 1) {
    m_fast = held;
  } else if (binding <= 15) {
    m_keyValues[binding] = held ? 1.0f : 0.0f;
  } else if (binding == 16) {
    // Acts on the press and not on the release, otherwise one keystroke would count twice. Two
    // presses give 1 * 1.5 * 1.5 = 2.25.
    if (held) m_speedFactor *= SPEED_STEP;
  } else if (binding == 17) {
    if (held) m_speedFactor /= SPEED_STEP;
  } else if (held) {
    NODE* camera = GetCameraNode();
    float focal = 0.0f;
    // The angle read here is not used; a successful read just proves that the node has a camera
    // entity to reset.
    if (camera != nullptr && camera->GetEntityType() == KIND_CAMERA && s_focalGet != nullptr &&
        s_focalGet(*camera, focal)) {
      if (s_focalSet != nullptr) s_focalSet(*camera, DEFAULT_FOCAL);
      SetRoll(0.0f);
    }
  }
}

// Opposed keys are subtracted, so holding both cancels out. With d = 1 and binding 2 held, the
// node moves 1 * 1 * 5 = 5 along negative Z.
void CAM_FREE_STRUCT::MoveNode(NODE& node, float d, float turn) {
  const float* k = m_keyValues;
  node.MoveAlongZNeg((k[2] - k[3]) * d * MOVE_RATE);
  node.MoveAlongY((k[4] - k[5]) * d * MOVE_RATE);
  node.MoveAlongXNeg((k[6] - k[7]) * d * MOVE_RATE);
  node.RotateX((k[10] - k[11]) * d * TURN_RATE);
  node.RotateZ((k[12] - k[13]) * d * TURN_RATE);
  if (turn == 0.0f) return;
  // About the world vertical through the node's own position.
  QUATERNION q(VECTOR(0.0f, 1.0f, 0.0f), turn * 0.5f);
  MATRIX rotation;
  rotation.SetIdentity();
  rotation.SetRotation(q);
  // Read after the moves above so that the saved position includes them; writing that position
  // back below makes the node turn on the spot.
  MATRIX global = node.UpdateGlobalMatrix();
  VECTOR position;
  global.GetTranslation(position);
  MATRIX turned;
  turned.SetMul(global, rotation);
  turned.SetTranslation(position);
  node.SetGlobalMatrix(turned);
}

// The time argument is ignored: motion is added up from the clock's frame delta, so sampling twice
// in a frame moves the camera twice.
void CAM_FREE_STRUCT::SampleAt(float) {
  if (m_deviceIndex == -1) {
    SetupBindings();
    return;
  }
  NODE* camera = GetCameraNode();
  if (camera == nullptr) return;
  const VECTOR p0 = camera->GetGlobalPosition();
  if (!IsOwnerActive()) {
    m_outputMatrix.SetIdentity();
    return;
  }
  KCORE::TIME* time = KCORE::TIME::Instance();
  // The cap of 3 frames keeps a long stall from throwing the camera far away. A delta of 5 becomes
  // 3, then 9 in fast mode, and 13.5 at speed factor 1.5. Without a clock nothing moves.
  float d = time != nullptr ? std::clamp(time->GetMainClock().GetDeltaFrames(), 0.0f, 3.0f) : 0.0f;
  if (m_fast) d *= 3.0f;
  d *= m_speedFactor;
  const float* k = m_keyValues;
  const float turn = (k[8] - k[9]) * (TURN_RATE * d);
  MoveNode(*camera, d, turn);
  // Must use the same expression as the RotateZ call in MoveNode, or SetRoll would undo the wrong
  // angle.
  m_roll += (k[12] - k[13]) * d * TURN_RATE;
  if (NODE* companion = GetCompanionNode()) MoveNode(*companion, d, turn);
  m_currentRoot.SetIdentity();
  float focal = 0.0f;
  if (camera->GetEntityType() == KIND_CAMERA && s_focalGet != nullptr && s_focalGet(*camera, focal)) {
    // With binding 14 held and d = 1 the angle grows by 0.01 per sampling, until the clamp stops
    // it.
    focal = std::clamp((k[14] - k[15]) * d * FOCAL_RATE + focal, MIN_FOCAL, MAX_FOCAL);
    if (s_focalSet != nullptr) s_focalSet(*camera, focal);
  }
  m_lastMove = camera->GetGlobalPosition() - p0;
}

}  // namespace VYN::M3D
