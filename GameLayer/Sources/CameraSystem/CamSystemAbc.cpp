/*
 * Implements what the camera policies share: their references and tuning, the viewing mode, the
 * saved placement, the list of live systems and the script entry points. A system lists itself
 * when constructed; each frame the walk resets its per-frame state, advances its clock and calls
 * the policy's FrameUpdate. Setters that alter what is being viewed set m_changed, which makes the
 * next placement a cut instead of a blend. Script calls arrive through one generated function per
 * method number and end in CallMethod. Setters can run virtual code and release objects, so code
 * that goes through the list must expect systems to vanish under it.
 */
#include "GameLayer/Sources/CameraSystem/CamSystemAbc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Camera/CameraIcon.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/CameraBank/CamBankAbc.h"
#include "GameLayer/Sources/CameraBank/Repulsor.h"
#include "GameLayer/Sources/CameraBank/RepulsorBank.h"
#include "GameLayer/Sources/Character/Character.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/WalkedList.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"
#include "KernelServ/Sources/SaveGame/SaveGameManager.h"

namespace VYN::SINT {

namespace {

// Declared ahead because the descriptor below takes its address.
void InitCamSystemClass(KCOM::CLASS_DESCRIPTOR* descriptor);

// Abstract: a reference to the class itself makes no object.
KCOM::COMMUNICATOR_DESCRIPTOR s_camSystemDescriptor(VYN_STRING(""), CAM_SYSTEM_ABC::CLASS_ID, nullptr,
                                                    static_cast<int32_t>(sizeof(CAM_SYSTEM_ABC)),
                                                    &InitCamSystemClass, VYN_STRING(""),
                                                    KCOM::COMMUNICATOR::GetClassDescriptor());

// Arguments and results of methods 16 to 49 ('r' a reference, 'o' an out
// address, 'q' a rotation, 'v' a point).
constexpr KSERV::SCRIPT_METHOD_SIGNATURE CAM_SYSTEM_METHODS[] = {
    {16, "r", '-'},  {17, "", 'r'},  {18, "r", '-'}, {19, "", 'r'}, {20, "r", '-'}, {21, "", 'r'}, {22, "f", '-'},
    {23, "", 'f'},   {24, "ff", '-'}, {25, "oo", '-'}, {26, "", '-'}, {27, "", '-'}, {28, "", 'b'}, {29, "", 'b'},
    {30, "", 'q'},   {31, "", '-'},  {32, "", '-'}, {33, "", '-'}, {34, "", '-'}, {35, "i", '-'}, {36, "", '-'},
    {37, "", 'v'},   {38, "f", '-'}, {39, "", 'f'}, {40, "f", '-'}, {41, "", 'f'}, {42, "", 'r'}, {43, "", 'b'},
    {44, "", 'i'},   {45, "r", '-'}, {46, "", 'r'}, {47, "", '-'}, {48, "f", '-'}, {49, "", 'f'},
};
constexpr int32_t CAM_SYSTEM_METHOD_COUNT =
    static_cast<int32_t>(sizeof(CAM_SYSTEM_METHODS) / sizeof(CAM_SYSTEM_METHODS[0]));
// The numbers run from 16, so the last one, 49, less 15 gives the 34 rows the table must have.
// Adding a method without its row, or a row without its method, stops the build here.
static_assert(CAM_SYSTEM_METHOD_COUNT == CAM_SYSTEM_ABC::METHOD_GET_ORIENTATION_SMOOTHING - 15);

int32_t ConstructCamSystem(void*, void*, void*) { return 0; }

// The address is taken as a COMMUNICATOR first and only then cast down, so that the compiler can
// adjust it. The destructor is virtual, so the derived policy's part is destroyed too; the memory
// itself is not freed here.
int32_t DestructCamSystem(void* self, void*, void*) {
  static_cast<CAM_SYSTEM_ABC*>(static_cast<KCOM::COMMUNICATOR*>(self))->~CAM_SYSTEM_ABC();
  return 0;
}

// The callback is not told which method was called, so each number gets its own instance with N
// built in.
template <int32_t N>
int32_t CamSystemMethod(void* self, void* result, void* arguments) {
  if constexpr (N == CAM_SYSTEM_ABC::METHOD_RELEASE_ALL_REFERENCES) {
    // Static: no object needed.
    CAM_SYSTEM_ABC::ReleaseAllCameraSystemReferences();
    return 0;
  } else {
    // For object methods self is the address of a reference, not of the system. A null address, or
    // a reference that From cannot resolve to a camera system, ends the call with the result left
    // unwritten.
    auto* reference = static_cast<COM_INSTANCE*>(self);
    if (reference == nullptr) return 0;
    if (CAM_SYSTEM_ABC* system = CAM_SYSTEM_ABC::From(*reference)) system->CallMethod(N, arguments, result);
    return 0;
  }
}

// The class whose reference a method answers (null for other results).
KCOM::CLASS_DESCRIPTOR* CamSystemResultClass(int32_t number) {
  // These five cases are the methods whose result is 'r' in the table above; a new method that
  // answers a reference needs a case here as well.
  switch (number) {
    case CAM_SYSTEM_ABC::METHOD_GET_TARGET: return CHARACTER::GetClassDescriptor();
    case CAM_SYSTEM_ABC::METHOD_GET_CAMERA: return SCRIPT_CAMERA::GetClassDescriptor();
    case CAM_SYSTEM_ABC::METHOD_GET_CAM_BANK: return CAM_BANK_ABC::GetClassDescriptor();
    case CAM_SYSTEM_ABC::METHOD_GET_CAMERA_ICON: return SCRIPT_CAMERA_ICO::GetClassDescriptor();
    case CAM_SYSTEM_ABC::METHOD_GET_REPULSOR_BANK: return REPULSOR_BANK_ABC::GetClassDescriptor();
    default: return nullptr;
  }
}

// Expands to one AddScriptMethod call per number: N runs from 0 to 33, which gives methods 16 to
// 49.
template <int32_t... N>
void AddCamSystemMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  (KSERV::AddScriptMethod(descriptor, 16 + N, &CamSystemMethod<16 + N>, CamSystemResultClass(16 + N)), ...);
}

void InitCamSystemClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructCamSystem, &DestructCamSystem);
  descriptor->SetAbstract();
  CAM_SYSTEM_ABC::RegisterScriptMethods(descriptor);
}

// ---- the list ----

using CAMERA_SYSTEM_LIST = KCORE::WALKED_LIST<CAM_SYSTEM_ABC>;

// A static inside the function is built on first use, so a system constructed during start-up
// finds the list ready whatever the order of initialisation between files.
CAMERA_SYSTEM_LIST& CameraSystemList() {
  static CAMERA_SYSTEM_LIST list;
  return list;
}

// A non-null reference is not enough: its handle must also pass the address test before callers
// follow it.
bool IsObjectReference(const COM_INSTANCE& reference) {
  return !reference.IsNull() && COM_HANDLE::IsHandleAddress(reference.GetHandle());
}

// ---- script results ----

}  // namespace

// ---------------------------------------------------------------- life

CAM_SYSTEM_ABC::CAM_SYSTEM_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR(descriptor, handle) {
  m_workNode.CreateNewFromDescriptor(M3D::NODE::GetClassDescriptor(), VYN_STRING(""));
  // Listed only after the work node has been made. The derived constructor has not run yet at this
  // point, so no frame walk may start before construction is complete.
  CameraSystemList().Append(this);
}

CAM_SYSTEM_ABC::~CAM_SYSTEM_ABC() {
  // Unlisted before anything is released, because dropping a reference may run other code, and a
  // walk in progress must no longer reach this half-destroyed system.
  UnregisterCameraSystem(this);
  m_repulsor.Clear();
  m_removerBank.Clear();
  m_repulsorBank.Clear();
  m_workNode.Clear();
  m_camera.Clear();
  m_target.Clear();
  m_camBank.Clear();
}

// ---------------------------------------------------------------- save games

void CAM_SYSTEM_ABC::SaveState(const VYN_STRING& section, int32_t key) { SaveObjectState(*this, section, key); }

// Writes one int32 and eleven floats, 4 + 44 = 48 bytes, which must equal PLACEMENT_BYTES.
// ReadPlacement picks the floats out by position, so the order here and the indices there have to
// change together.
void CAM_SYSTEM_ABC::WriteState(KCORE::IO_STREAM& stream) {
  SCRIPT_CAMERA* camera = GetCamera();
  M3D::NODE* node = camera != nullptr ? camera->GetNode() : nullptr;
  // The orientation the screen shows: the camera's own, else the last one
  // placed.
  const QUATERNION orientation = node != nullptr ? camera->GetGlobalRotation() : m_currentOrientation;
  stream.PutLong(m_mode);
  for (float value : {m_eye.x, m_eye.y, m_eye.z, m_lookAt.x, m_lookAt.y, m_lookAt.z, orientation.x, orientation.y,
                      orientation.z, orientation.w})
    stream.PutFloat(value);
  // The 0 written without a camera lies outside the range ReadPlacement accepts for a focal angle,
  // so loading such a record leaves the camera's own angle alone.
  stream.PutFloat(camera != nullptr ? camera->GetFocalAngle() : 0.0f);
}

void CAM_SYSTEM_ABC::LoadState(const VYN_STRING& section, int32_t key) {
  // Set before the load so that a record that is absent or refused still leaves a cut pending;
  // ReadPlacement clears it only after it has put the camera back.
  m_changed = true;
  LoadObjectState(*this, section, key);
}

void CAM_SYSTEM_ABC::ReadState(KCORE::IO_STREAM& stream) { ReadPlacement(stream, nullptr, 0, -1); }

namespace {

// Coordinates, angles and framings beyond this are a damaged record.
constexpr float kLargestSavedValue = 1e7f;

// Compares the squared length, so the rotation must be longer than about 0.001. A NaN component
// makes the comparison false and is refused too.
bool UsableRotation(const float* xyzw) {
  return xyzw[0] * xyzw[0] + xyzw[1] * xyzw[1] + xyzw[2] * xyzw[2] + xyzw[3] * xyzw[3] > 1e-6f;
}

}  // namespace

// Works in two stages: the record is read into local buffers and checked as a whole, and only then
// are members, own and the camera written. A refused record therefore changes nothing.
bool CAM_SYSTEM_ABC::ReadPlacement(KCORE::IO_STREAM& stream, float* own, int32_t count, int32_t ownRotationAt) {
  constexpr int32_t kMostOwn = MOST_OWN_STATE_VALUES;
  // Eleven floats follow the mode, (48 - 4) / 4, so the subclass's own values start at values[11].
  constexpr int32_t kOwnAt = (PLACEMENT_BYTES - 4) / 4;
  uint8_t bytes[PLACEMENT_BYTES + 4 * kMostOwn] = {};
  // Keeps the read inside the fixed buffers whatever a subclass asks for. With count = 4, wanted
  // is 64 bytes and floats is 15.
  count = std::clamp(count, 0, kMostOwn);
  const int32_t wanted = PLACEMENT_BYTES + 4 * count;
  const int32_t size = stream.ReadAvailable(bytes, wanted);
  int32_t mode = 0;
  float values[kOwnAt + kMostOwn] = {};
  const int32_t floats = (wanted - 4) / 4;
  bool whole = size == wanted;
  if (whole) {
    std::memcpy(&mode, bytes, 4);
    std::memcpy(values, bytes + 4, static_cast<size_t>(floats) * 4);
    // values + 6 is the saved orientation. The subclass's rotation is tested only when all four of
    // its components lie within count.
    whole = mode >= 0 && mode < 4 && UsableRotation(values + 6) &&
            (ownRotationAt < 0 || ownRotationAt + 4 > count || UsableRotation(values + kOwnAt + ownRotationAt));
    for (int32_t i = 0; i < floats && whole; ++i)
      whole = std::isfinite(values[i]) && std::fabs(values[i]) <= kLargestSavedValue;
  }
  if (!whole) {
    LogWarning("CAM_SYSTEM %d: the saved state (%d of %d bytes) is cut short or holds a mode or a value out of range; "
               "the camera is placed afresh",
               LogId(), size, wanted);
    return false;
  }
  m_mode = mode;
  m_eye = POINT3D(values[0], values[1], values[2]);
  m_lookAt = POINT3D(values[3], values[4], values[5]);
  // The record stores x y z w while the constructor takes w first, hence index 9 before 6, 7 and
  // 8.
  QUATERNION orientation(values[9], values[6], values[7], values[8]);
  orientation.Normalize();
  m_currentOrientation = orientation;
  // The previous orientation is set as well, since the next uncut ApplyToCamera blends from it; an
  // old value there would swing the view away from the restored one.
  m_previousOrientation = orientation;
  for (int32_t i = 0; i < count; ++i) own[i] = values[kOwnAt + i];
  SCRIPT_CAMERA* camera = GetCamera();
  M3D::NODE* node = camera != nullptr ? camera->GetNode() : nullptr;
  // Without the camera's node there is nothing to put back: the next
  // placement stays a cut.
  if (node == nullptr) return true;
  camera->SetGlobalPosition(m_eye);
  node->SetGlobalRotationMatrix(orientation);
  // A focal angle that is no angle of view keeps the camera's.
  if (values[10] > 0.0f && values[10] < 3.14159f) camera->SetFocalAngle(values[10]);
  // Cleared last, once the camera stands at the saved placement, so the next placement blends on
  // from there.
  m_changed = false;
  return true;
}

KCOM::COMMUNICATOR_DESCRIPTOR* CAM_SYSTEM_ABC::GetClassDescriptor() { return &s_camSystemDescriptor; }

CAM_SYSTEM_ABC* CAM_SYSTEM_ABC::From(const COM_INSTANCE& reference) {
  if (!IsObjectReference(reference)) return nullptr;
  return KCOM::OfClass<CAM_SYSTEM_ABC>(reference.GetCommunicator(0));
}

// ---------------------------------------------------------------- references

SCRIPT_CAMERA* CAM_SYSTEM_ABC::GetCamera() const { return SCRIPT_CAMERA::From(m_camera); }

SCRIPT_ENTITY_ABC* CAM_SYSTEM_ABC::GetTarget() const { return SCRIPT_ENTITY_ABC::From(m_target); }

CAM_BANK_ABC* CAM_SYSTEM_ABC::GetCamBank() const { return CAM_BANK_ABC::From(m_camBank); }

M3D::NODE* CAM_SYSTEM_ABC::GetWorkNode() const {
  if (!IsObjectReference(m_workNode)) return nullptr;
  return KCOM::OfClass<M3D::NODE>(m_workNode.GetCommunicator(0));
}

// Asks the handle whether it is loaded before calling GetTarget, which loads on demand; the test
// itself thus does not bring in a target that is not there yet. A true answer also means that
// GetTarget and its node are not null, and GetTargetPosition relies on that.
bool CAM_SYSTEM_ABC::IsTargetReady() const {
  if (!IsObjectReference(m_target) || !m_target.GetHandle()->IsLoaded()) return false;
  SCRIPT_ENTITY_ABC* target = GetTarget();
  if (target == nullptr) return false;
  M3D::NODE* node = target->GetNode();
  return node != nullptr && node->GetEntity() != nullptr;
}

void CAM_SYSTEM_ABC::SetRepulsorBank(const COM_INSTANCE& bank) {
  // Kept even when there is no repulsor to hand it to. A null bank is passed on too, which is how
  // ReleaseAllCameraSystemReferences detaches the repulsor from it.
  m_repulsorBank = bank;
  if (!IsObjectReference(m_repulsor)) return;
  if (auto* repulsor = KCOM::OfClass<REPULSOR_ABC>(m_repulsor.GetCommunicator(0))) repulsor->SetRepulsorBank(bank);
}

// ---------------------------------------------------------------- virtual operations

void CAM_SYSTEM_ABC::SetTarget(const COM_INSTANCE& target) {
  m_target = target;
  // The heights are read only from a target that is ready; otherwise the defaults apply and are
  // not refreshed here when the target loads later.
  SCRIPT_ENTITY_ABC* entity = IsTargetReady() ? GetTarget() : nullptr;
  if (entity != nullptr) {
    m_lowHeight = entity->GetLowerCameraHeight();
    m_highHeight = entity->GetUpperCameraHeight();
  } else {
    m_lowHeight = DEFAULT_LOW_HEIGHT;
    m_highHeight = DEFAULT_HIGH_HEIGHT;
  }
  // Reset is virtual and comes after the target and heights are stored, so a policy's override
  // sees the new ones.
  Reset();
  m_changed = true;
}

void CAM_SYSTEM_ABC::SetCamBank(const COM_INSTANCE& bank) {
  m_camBank = bank;
  // A null bank returns before Reset, leaving the tuning from the last bank in force and no cut
  // pending.
  if (bank.IsNull()) return;
  Reset();
  if (CAM_BANK_ABC* b = GetCamBank()) {
    m_maxScreenCoverage = b->GetMaxScreenCoverage();
    m_minDistance = b->GetMinDistance();
    m_maxDistance = b->GetMaxDistance();
    m_baseBlendFactor = b->GetBaseBlendFactor();
    m_orientationSmoothing = b->GetOrientationSmoothing();
    // A bank without a repulsor bank leaves the system's current one in place.
    if (b->HasRepulsorBank()) SetRepulsorBank(*b->GetRepulsorBankRef());
  } else {
    LogWarning("CAM_SYSTEM_ABC %d : the camera bank given is no loaded camera bank; the tuning stays", LogId());
  }
  m_changed = true;
}

// The frame walk adds each step to the clock and this sets it back to 0 while the target moves, so
// the clock tells how many milliseconds the target has been standing. Five standing frames of 20
// ms bring it to 100.
void CAM_SYSTEM_ABC::UpdateBlendFactor() {
  SCRIPT_ENTITY_ABC* target = GetTarget();
  if (target != nullptr && !target->GetMotionKit().IsNull() && !target->IsStanding()) m_systemClock = 0.0f;
}

void CAM_SYSTEM_ABC::Update() {
  if (m_active) m_modeChangedThisFrame = false;
}

// The mode numbers do not follow the angle, so the turn needs a table and not mode + 1. It must
// stay the inverse of ModeTurnedBack: 2 goes forward to 1, and 1 goes back to 2.
int32_t CAM_SYSTEM_ABC::ModeTurnedForward(int32_t mode) {
  switch (mode) {
    case 0: return 2;
    case 2: return 1;
    case 1: return 3;
    case 3: return 0;
    default: return mode;
  }
}

int32_t CAM_SYSTEM_ABC::ModeTurnedBack(int32_t mode) {
  switch (mode) {
    case 0: return 3;
    case 3: return 1;
    case 1: return 2;
    case 2: return 0;
    default: return mode;
  }
}

// Gives each mode the quarter circle centred on its direction, by measuring back from 7 pi/4. An
// angle of pi/2 leaves a = 3.93 and gives mode 2; pi leaves 2.36 and gives mode 1; 3 pi/2 leaves
// 0.79 and gives mode 3. Angle 0 leaves 5.50 and falls through to mode 0, while 6.0 makes a
// negative and also gives 0. Angles are not wrapped, so pass one between 0 and 2 pi.
int32_t CAM_SYSTEM_ABC::ModeFromAngle(float angle) {
  const float a = static_cast<float>(5.497787296772003 - static_cast<double>(angle));
  if (a < 0.0f) return 0;
  if (a < 1.5707964f) return 3;
  if (a < 3.1415927f) return 1;
  if (a < 4.71238911151886f) return 2;
  return 0;
}

void CAM_SYSTEM_ABC::CaptureHeading() {
  // Made the identity first, so each early return below leaves no heading from an earlier change.
  m_headingAtModeChange = QUATERNION();
  if (m_camera.IsNull()) return;
  SCRIPT_CAMERA* camera = GetCamera();
  M3D::NODE* node = camera != nullptr ? camera->GetNode() : nullptr;
  if (node == nullptr) return;
  node->GetGlobalMatrix();
  QUATERNION pitch, heading, rest;
  // Only the heading part is kept; pitch and rest are outputs the call requires.
  node->DecomposeGlobalMatrix(pitch, heading, rest);
  m_headingAtModeChange = heading;
}

// Changes the mode and records the heading but neither sets m_changed nor updates the placement,
// unlike SetMode. A caller that wants a cut sets the flag itself, as CheckView does.
void CAM_SYSTEM_ABC::TurnModeForward() {
  m_modeChangedThisFrame = true;
  CaptureHeading();
  m_mode = ModeTurnedForward(m_mode);
}

void CAM_SYSTEM_ABC::TurnModeBack() {
  m_modeChangedThisFrame = true;
  CaptureHeading();
  m_mode = ModeTurnedBack(m_mode);
}

// The value is stored without a range check; the turns leave a mode outside 0 to 3 as it is. All
// state is set before FrameUpdate, so the policy already works with the new mode and a pending
// cut.
void CAM_SYSTEM_ABC::SetMode(int32_t mode) {
  m_modeChangedThisFrame = true;
  CaptureHeading();
  m_mode = mode;
  m_changed = true;
  if (HasCamera() && HasTarget()) FrameUpdate();
}

void CAM_SYSTEM_ABC::SetModeFromAngle(float angle) { SetMode(ModeFromAngle(angle)); }

void CAM_SYSTEM_ABC::Activate() {
  // The system becomes active even when the camera or target is still missing; only the cut and
  // the immediate update are skipped.
  m_active = true;
  if (!HasCamera() || !HasTarget()) return;
  m_changed = true;
  m_headingAtModeChange = QUATERNION();
  SCRIPT_ENTITY_ABC* target = GetTarget();
  // A standing target is framed at once. For a moving one the placement is left to the next frame
  // walk.
  if (target != nullptr && target->IsStanding()) FrameUpdate();
}

// ---------------------------------------------------------------- the list

int32_t CAM_SYSTEM_ABC::GetCameraSystemCount() { return CameraSystemList().GetPlaceCount(); }

CAM_SYSTEM_ABC* CAM_SYSTEM_ABC::GetCameraSystem(int32_t index) { return CameraSystemList().GetAt(index); }

bool CAM_SYSTEM_ABC::UnregisterCameraSystem(CAM_SYSTEM_ABC* system) { return CameraSystemList().RemoveFirst(system); }

void CAM_SYSTEM_ABC::ClearCameraSystemList() { CameraSystemList().Clear(); }

void CAM_SYSTEM_ABC::UpdateCameraSystems() {
  // While frozen the clocks stand still too, so the time a target has been standing does not grow
  // during a pause.
  if (AreCameraSystemsFrozen()) return;
  // Read once, so all systems in this walk advance by the same step.
  const float step = GetGameTimeStepMs();
  CameraSystemList().ForEach([step](CAM_SYSTEM_ABC& system) {
    system.m_modeChangedThisFrame = false;
    // A captured heading lasts only until the next walk; code that needs it must read it before
    // then.
    system.m_headingAtModeChange = QUATERNION();
    system.m_systemClock += step;
    system.FrameUpdate();
  });
}

// Each setter below can run policy code or drop the last reference to some object, and so may
// destroy this system or another one. The WALK object keeps the places fixed meanwhile: a
// destroyed system leaves an empty place and the others keep their index.
void CAM_SYSTEM_ABC::ReleaseAllCameraSystemReferences() {
  CAMERA_SYSTEM_LIST& list = CameraSystemList();
  CAMERA_SYSTEM_LIST::WALK walk(list);
  // Taken once, so a system created while references are being released is not visited.
  const int32_t count = list.GetPlaceCount();
  for (int32_t i = 0; i < count; ++i) {
    CAM_SYSTEM_ABC* system = list.GetAt(i);
    if (system == nullptr) continue;
    system->SetTarget(COM_INSTANCE());
    // Compares addresses without touching the object. If SetTarget destroyed the system at place
    // 2, that place now holds null, so the loop goes on to place 3 instead of using a dead
    // pointer. The same test is needed after each setter that is followed by another use.
    if (list.GetAt(i) != system) continue;
    system->SetCamBank(COM_INSTANCE());
    if (list.GetAt(i) != system) continue;
    system->SetCamera(COM_INSTANCE());
    if (list.GetAt(i) != system) continue;
    if (system->HasRepulsorBank()) system->SetRepulsorBank(COM_INSTANCE());
  }
}

// ---------------------------------------------------------------- script methods

const KSERV::SCRIPT_METHOD_SIGNATURE* CAM_SYSTEM_ABC::GetMethodSignatures(int32_t& count) {
  count = CAM_SYSTEM_METHOD_COUNT;
  return CAM_SYSTEM_METHODS;
}

// One table gives both the number of methods registered and their result sizes, so the two cannot
// drift apart.
void CAM_SYSTEM_ABC::RegisterScriptMethods(KCOM::CLASS_DESCRIPTOR* descriptor) {
  AddCamSystemMethods(descriptor, std::make_integer_sequence<int32_t, CAM_SYSTEM_METHOD_COUNT>());
  KSERV::DeclareResultSizes(descriptor, CAM_SYSTEM_METHODS);
}

// Arguments are taken from the reader one after another, so each case must read them in the order
// of its row in the table. Methods without a result ignore the result address.
void CAM_SYSTEM_ABC::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER in(arguments);
  switch (number) {
    case METHOD_SET_TARGET:
      SetTarget(in.ObjectOfClass(SCRIPT_ENTITY_ABC::CLASS_ID));
      return;
    case METHOD_GET_TARGET: KSERV::StoreReferenceResult(result, m_target); return;
    case METHOD_SET_CAMERA: SetCamera(in.ObjectOfClass(SCRIPT_CAMERA::CLASS_ID)); return;
    case METHOD_GET_CAMERA: KSERV::StoreReferenceResult(result, m_camera); return;
    case METHOD_SET_CAM_BANK: SetCamBank(in.ObjectOfClass(CAM_BANK_ABC::CLASS_ID)); return;
    case METHOD_GET_CAM_BANK: KSERV::StoreReferenceResult(result, m_camBank); return;
    // This and the other plain tuning setters only store the value: no Reset and no cut, in
    // contrast to SetCamBank.
    case METHOD_SET_BASE_BLEND_FACTOR: m_baseBlendFactor = in.Float(); return;
    case METHOD_GET_BASE_BLEND_FACTOR: KSERV::StoreResult<float>(result, m_baseBlendFactor); return;
    case METHOD_SET_TARGET_HEIGHTS: {
      // Read into a local first because C++ does not fix the order in which call arguments are
      // evaluated; two reads inside one call could swap low and high.
      const float low = in.Float();
      SetTargetHeights(low, in.Float());
      return;
    }
    case METHOD_GET_TARGET_HEIGHTS: {
      // A null out address is skipped, but it has still been read, so the second one is found in
      // its place.
      if (auto* low = in.Pointer<float>()) *low = m_lowHeight;
      if (auto* high = in.Pointer<float>()) *high = m_highHeight;
      return;
    }
    case METHOD_ACTIVATE: Activate(); return;
    case METHOD_DEACTIVATE: Deactivate(); return;
    case METHOD_IS_ACTIVE: KSERV::StoreBoolResult(result, m_active); return;
    case METHOD_IS_MODE_CHANGED_THIS_FRAME: KSERV::StoreBoolResult(result, m_modeChangedThisFrame); return;
    case METHOD_GET_HEADING_AT_MODE_CHANGE: KSERV::StoreQuaternionResult(result, m_headingAtModeChange); return;
    case METHOD_CLEAR_HEADING_AT_MODE_CHANGE: ClearHeadingAtModeChange(); return;
    case METHOD_SET_CHANGED: m_changed = true; return;
    case METHOD_TURN_MODE_FORWARD: TurnModeForward(); return;
    case METHOD_TURN_MODE_BACK: TurnModeBack(); return;
    case METHOD_SET_MODE: SetMode(in.Int()); return;
    case METHOD_CHECK_VIEW: CheckView(); return;
    case METHOD_GET_LOOK_AT_POINT: KSERV::StoreVectorResult(result, m_lookAt); return;
    case METHOD_SET_MIN_DISTANCE: m_minDistance = in.Float(); return;
    case METHOD_GET_MIN_DISTANCE: KSERV::StoreResult<float>(result, m_minDistance); return;
    case METHOD_SET_MAX_DISTANCE: m_maxDistance = in.Float(); return;
    case METHOD_GET_MAX_DISTANCE: KSERV::StoreResult<float>(result, m_maxDistance); return;
    // Answers the camera whatever its class; a script asks METHOD_IS_CAMERA_ICON to learn whether
    // it is an icon.
    case METHOD_GET_CAMERA_ICON: KSERV::StoreReferenceResult(result, m_camera); return;
    case METHOD_IS_CAMERA_ICON:
      // Takes the class id from the handle, so the camera object is not fetched for the question.
      // The reference test must come first, since GetHandle's answer is followed here.
      KSERV::StoreBoolResult(result, IsObjectReference(m_camera) &&
                                         m_camera.GetHandle()->GetClassId() == CAMERA_ICON_CLASS_ID);
      return;
    // Goes through the virtual GetMode, so a policy that overrides it decides what scripts see.
    case METHOD_GET_MODE: KSERV::StoreResult<int32_t>(result, GetMode()); return;
    case METHOD_SET_REPULSOR_BANK:
      SetRepulsorBank(in.ObjectOfClass(REPULSOR_BANK_ABC::CLASS_ID));
      return;
    case METHOD_GET_REPULSOR_BANK: KSERV::StoreReferenceResult(result, m_repulsorBank); return;
    // Script calls to this number are answered in CamSystemMethod without an object; this case
    // serves code that calls CallMethod directly.
    case METHOD_RELEASE_ALL_REFERENCES: ReleaseAllCameraSystemReferences(); return;
    case METHOD_SET_ORIENTATION_SMOOTHING: m_orientationSmoothing = in.Float(); return;
    case METHOD_GET_ORIENTATION_SMOOTHING: KSERV::StoreResult<float>(result, m_orientationSmoothing); return;
    default: return;
  }
}

}  // namespace VYN::SINT
