/*
 * Moves a camera that follows a target, by picking a point on one of the camera paths of a shot
 * bank or by handing the camera to a shot that plays by itself. FrameUpdate finds the ground under
 * the target and calls Update, which picks the eye point, works out roll, focal angle and framing,
 * applies the repulsor correction and places the camera. m_changed marks a cut: while it is set,
 * new values are taken at once instead of being averaged in. A bad view turns the mode and runs
 * Update again from inside, with m_viewCheckCount as the shared limit per frame.
 */
#include "GameLayer/Sources/CameraSystem/ShotSystem.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "3DEngine/Sources/Collision/CollisionManager.h"
#include "3DEngine/Sources/Display/Viewport.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/CameraBank/CamBankRecords.h"
#include "GameLayer/Sources/CameraBank/Repulsor.h"
#include "GameLayer/Sources/CameraBank/RepulsorBank.h"
#include "GameLayer/Sources/CameraBank/ShotBank.h"
#include "GameLayer/Sources/CameraBank/ShotBankElm.h"
#include "GameLayer/Sources/Primitive/ScriptPrimitiveSet.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "GameLayer/Sources/Shot/CsShot.h"
#include "GameLayer/Sources/Shot/Shot.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Math/Color.h"
#include "KernelCore/Sources/Math/Plane.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

// Declared ahead because the descriptor below needs its address, while its body needs the
// descriptor.
void InitShotSystemClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_shotSystemDescriptor(VYN_STRING(""), SHOT_SYSTEM::CLASS_ID, nullptr,
                                                     static_cast<int32_t>(sizeof(SHOT_SYSTEM)), &InitShotSystemClass,
                                                     VYN_STRING(""), CAM_SYSTEM_ABC::GetClassDescriptor());

// The numbers must run on from 50 without a gap: registration adds 50 + N for each N below the
// size of this table.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE SHOT_SYSTEM_METHODS[] = {{50, "r", '-'}, {51, "r", '-'}, {52, "f", '-'},
                                                                  {53, "f", '-'}, {54, "", 'f'},  {55, "", 'f'}};
constexpr int32_t SHOT_SYSTEM_METHOD_COUNT =
    static_cast<int32_t>(sizeof(SHOT_SYSTEM_METHODS) / sizeof(SHOT_SYSTEM_METHODS[0]));

// The fold expands to one AddScriptMethod call per N. Six table entries give N = 0 to 5, so the
// methods 50 to 55 are registered.
template <int32_t... N>
void AddShotSystemMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  (KSERV::AddScriptMethod(descriptor, 50 + N, &KCOM::CLASS_REGISTRATION::Method<SHOT_SYSTEM, 50 + N>), ...);
}

void InitShotSystemClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<SHOT_SYSTEM, &s_shotSystemDescriptor>(descriptor);
  AddShotSystemMethods(descriptor, std::make_integer_sequence<int32_t, SHOT_SYSTEM_METHOD_COUNT>());
}

// The colours of the debug drawing (alpha, red, green, blue).
constexpr COLOR kChosenPathColour(255, 255, 0, 0);
constexpr COLOR kOtherPathColour(255, 58, 255, 125);
constexpr COLOR kCorrectedEyeColour(255, 0, 0, 255);

// The horizontal view direction of a mode; zero for other values.
VECTOR ShotModeDirection(int32_t mode) {
  switch (mode) {
    case 0: return VECTOR(0.0f, 0.0f, -1.0f);
    case 1: return VECTOR(0.0f, 0.0f, 1.0f);
    case 2: return VECTOR(-1.0f, 0.0f, 0.0f);
    case 3: return VECTOR(1.0f, 0.0f, 0.0f);
    default: return VECTOR(0.0f, 0.0f, 0.0f);
  }
}

// Height is left out, so a camera high above a point still counts as near to it.
float ShotHorizontalDistance(const VECTOR& a, const VECTOR& b) {
  const float dx = a.x - b.x, dz = a.z - b.z;
  return std::sqrt(dx * dx + dz * dz);
}

}  // namespace

// Sets the window lengths that decide how strongly speed, focal angle, path parameter and eye
// position are smoothed. The eye has one average per axis.
SHOT_SYSTEM::SHOT_SYSTEM(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : CAM_SYSTEM_ABC(descriptor, handle) {
  m_repulsor = ZONE_REPULSOR::Create();
  m_speedAverage.SetWindow(SPEED_WINDOW);
  m_focalAverage.SetWindow(FOCAL_WINDOW);
  m_parameterAverage.SetWindow(PARAMETER_WINDOW);
  for (TIME_WINDOW_AVERAGE& average : m_eyeAverages) average.SetWindow(EYE_WINDOW);
}

SHOT_SYSTEM::~SHOT_SYSTEM() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* SHOT_SYSTEM::GetClassDescriptor() { return &s_shotSystemDescriptor; }

// Gives null for a null reference, for a handle address that COM_HANDLE does not accept, and for
// an object of another class.
SHOT_SYSTEM* SHOT_SYSTEM::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<SHOT_SYSTEM>(reference.GetCommunicator(0));
}

SHOT_BANK* SHOT_SYSTEM::GetShotBank() const { return SHOT_BANK::From(m_camBank); }

SHOT_BANK_ELM* SHOT_SYSTEM::GetChosenElement() const { return SHOT_BANK_ELM::From(m_chosenElement); }

SHOT_BANK_ELM* SHOT_SYSTEM::GetLastElement() const { return SHOT_BANK_ELM::From(m_lastElement); }

// A non-null result does not mean that the shot is still playing: the reference is kept after the
// shot ends, so callers also ask IsFinished.
SHOT* SHOT_SYSTEM::GetRunningShot() const {
  if (m_runningShot.IsNull() || !COM_HANDLE::IsHandleAddress(m_runningShot.GetHandle())) return nullptr;
  return SHOT::From(m_runningShot);
}

// Without a shot bank the default hold time applies, so the speed and standing logic can call this
// at any time.
float SHOT_SYSTEM::HoldTime() const {
  const SHOT_BANK* bank = GetShotBank();
  return bank != nullptr ? bank->GetShotHoldTime() : SHOT_BANK::DEFAULT_HOLD_TIME;
}

// An average without samples has no usable value, as after a Clear, so the default angle stands in
// for it.
float SHOT_SYSTEM::FocalAngleFromAverage() const {
  return m_focalAverage.GetCount() > 0 ? m_focalAverage.GetAverage() : DEFAULT_FOCAL_ANGLE;
}

// After this the next sample alone makes the average, so the eye takes that position with no lag.
void SHOT_SYSTEM::ClearEyeAverages() {
  for (TIME_WINDOW_AVERAGE& average : m_eyeAverages) average.Clear();
}

// ---------------------------------------------------------------- target, bank, mode, reset

void SHOT_SYSTEM::SetTarget(const COM_INSTANCE& target) {
  CAM_SYSTEM_ABC::SetTarget(target);
  if (!target.IsNull()) m_previousGroundPoint = m_groundPoint;
}

// Copies the distances and top speeds out of the bank. Values set later by script replace these
// copies until a shot bank is set again. A null bank leaves the old values in place.
void SHOT_SYSTEM::SetCamBank(const COM_INSTANCE& bank) {
  CAM_SYSTEM_ABC::SetCamBank(bank);
  if (bank.IsNull()) return;
  if (const SHOT_BANK* shots = GetShotBank()) {
    m_nearDistance = shots->GetShotNearDistance();
    m_farDistance = shots->GetShotFarDistance();
    m_speedA = shots->GetShotBlendFactorA();
    m_speedB = shots->GetShotBlendFactorB();
  }
}

// The stored direction must go to zero here: ComputeCamera looks up the direction of the mode when
// the stored one is shorter than 0.01, and would otherwise go on with that of the old mode.
void SHOT_SYSTEM::SetMode(int32_t mode) {
  m_viewDirection = VECTOR(0.0f, 0.0f, 0.0f);
  CAM_SYSTEM_ABC::SetMode(mode);
}

// Forgets the picks and the speed ramp. The parameter average is not cleared here, as
// ComputeCamera does so when it first follows a path that differs from the last element, and there
// is now no last element.
void SHOT_SYSTEM::Reset() {
  m_previousSpeed = 0.0f;
  m_chosenElement.Clear();
  m_lastElement.Clear();
  m_runningShot.Clear();
  m_movingPhase = false;
  m_slowPhaseSeen = false;
  m_fastPhaseSeen = false;
  m_speedAverage.Clear();
  m_focalAverage.Clear();
  ClearEyeAverages();
}

// ---------------------------------------------------------------- save games

namespace {

// A saved block of its own longer than this is damaged.
constexpr int32_t kMostShotStateBytes = 1 << 24;
// The flags word of the saved block.
constexpr int32_t kShotSavedFixedShot = 1;
// Each flag is a bit of its own, so they combine with OR: fixed shot and moving phase together are
// stored as 1 + 4 = 5.
constexpr int32_t kShotSavedSlowApproach = 2;
constexpr int32_t kShotSavedMovingPhase = 4;
constexpr int32_t kShotSavedSlowPhaseSeen = 8;
constexpr int32_t kShotSavedFastPhaseSeen = 16;
// The floats of the saved block before the averages.
constexpr int32_t kShotSavedFloats = 27;

}  // namespace

// Turns a reference into an index of the bank, since an index can be looked up again after
// loading. With byShot set it compares the shot that each element refers to, not the element
// itself, and the first element with that shot wins. A result of -1 stands for no reference, no
// bank or no match.
int32_t SHOT_SYSTEM::SavedElementIndex(const COM_INSTANCE& reference, bool byShot) const {
  SHOT_BANK* bank = GetShotBank();
  if (bank == nullptr || reference.IsNull()) return -1;
  const int32_t count = bank->GetElementCount();
  for (int32_t i = 0; i < count; ++i) {
    CAM_BANK_ELM_ABC* entry = bank->GetElement(i);
    const KCOM::CLASS_DESCRIPTOR* descriptor = entry != nullptr ? entry->GetDescriptor(true) : nullptr;
    // Elements of other kinds must be skipped before the static_cast, which makes no check of its
    // own.
    if (descriptor == nullptr || !descriptor->IsKindOf(SHOT_BANK_ELM::CLASS_ID)) continue;
    auto* element = static_cast<SHOT_BANK_ELM*>(entry);
    // One branch makes a temporary, so the whole expression is a temporary; binding it to a const
    // reference keeps it alive for the comparison.
    const COM_INSTANCE& own = byShot ? *element->GetShotRef() : COM_INSTANCE(element->GetHandle());
    if (own == reference) return i;
  }
  return -1;
}

// The reverse of SavedElementIndex for elements: -1, an index past the end or a missing bank gives
// a null reference.
COM_INSTANCE SHOT_SYSTEM::SavedElementAt(int32_t index) const {
  SHOT_BANK* bank = GetShotBank();
  CAM_BANK_ELM_ABC* element = bank != nullptr && index >= 0 && index < bank->GetElementCount()
                                  ? bank->GetElement(index)
                                  : nullptr;
  return element != nullptr ? COM_INSTANCE(element->GetHandle()) : COM_INSTANCE();
}

// Writes the base state, then a version, a byte count and a block of its own. The block is built
// in memory first because its size has to stand in front of it.
void SHOT_SYSTEM::WriteState(KCORE::IO_STREAM& stream) {
  CAM_SYSTEM_ABC::WriteState(stream);
  KCORE::MEM_STREAM own;
  own.PutInt(SavedElementIndex(m_chosenElement, false));
  own.PutInt(SavedElementIndex(m_lastElement, false));
  // A running shot is known by its own reference, not by its element, so it is saved as the index
  // of an element that refers to it.
  own.PutInt(SavedElementIndex(m_runningShot, true));
  own.PutInt(m_crossingIndex);
  own.PutInt((m_fixedShot ? kShotSavedFixedShot : 0) | (m_slowApproach ? kShotSavedSlowApproach : 0) |
             (m_movingPhase ? kShotSavedMovingPhase : 0) | (m_slowPhaseSeen ? kShotSavedSlowPhaseSeen : 0) |
             (m_fastPhaseSeen ? kShotSavedFastPhaseSeen : 0));
  // The order here is the file format: ReadOwnState takes the values back by position. The roll
  // goes out as x, y, z, w at positions 11 to 14.
  const float values[kShotSavedFloats] = {
      m_systemClock,         m_pathParameter,         m_standingSince,         m_previousSpeed,  m_nearDistance,
      m_farDistance,         m_speedA,                m_speedB,                m_verticalFraming, m_phaseSpeed,
      m_phaseStart,          m_roll.x,                m_roll.y,                m_roll.z,         m_roll.w,
      m_correctedEye.x,      m_correctedEye.y,        m_correctedEye.z,        m_previousGroundPoint.x,
      m_previousGroundPoint.y, m_previousGroundPoint.z, m_groundPoint.x,       m_groundPoint.y,  m_groundPoint.z,
      m_viewDirection.x,     m_viewDirection.y,       m_viewDirection.z};
  for (float value : values) own.PutFloat(value);
  // ReadOwnState must read the averages in this same order.
  for (const TIME_WINDOW_AVERAGE* average :
       {&m_speedAverage, &m_focalAverage, &m_parameterAverage, &m_eyeAverages[0], &m_eyeAverages[1], &m_eyeAverages[2]})
    average->Write(own);
  const int32_t size = own.GetSize();
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  // The memory stream has just been written to, so it is switched to reading and set back to its
  // start before the bytes are copied out.
  own.SetModeRead();
  own.Rewind();
  own.GetBytes(bytes.data(), size);
  stream.PutInt(OWN_STATE_VERSION);
  stream.PutInt(size);
  stream.PutBytes(bytes.data(), size);
}

// Reads the placement, then the block that WriteState adds. A damaged block costs a warning and
// not the load, as the placement has been read by then.
void SHOT_SYSTEM::ReadState(KCORE::IO_STREAM& stream) {
  if (!ReadPlacement(stream, nullptr, 0, -1)) return;
  uint8_t head[8] = {};
  const int32_t got = stream.ReadAvailable(head, 8);
  // A record written before the block existed: the placement alone.
  if (got == 0) return;
  int32_t version = 0, size = 0;
  std::memcpy(&version, head, 4);
  std::memcpy(&size, head + 4, 4);
  std::vector<uint8_t> bytes;
  // The size is checked before it is used to allocate, so a damaged count cannot ask for a huge
  // buffer. A version lower than the current one also counts as damaged.
  bool whole = got == 8 && version >= OWN_STATE_VERSION && size >= 0 && size <= kMostShotStateBytes;
  if (whole) {
    // The whole block is taken from the stream even if ReadOwnState uses less of it, so the stream
    // ends up behind the block whatever a later version has appended.
    bytes.resize(static_cast<size_t>(size));
    whole = stream.ReadAvailable(bytes.data(), size) == size;
  }
  if (whole) {
    // A later version appends: this one reads what it knows.
    KCORE::MEM_STREAM block(bytes.data(), size);
    whole = ReadOwnState(block);
  }
  if (!whole)
    LogWarning("SHOT_SYSTEM %d: the saved state of its own (version %d, %d bytes) is cut short or damaged; the "
               "camera goes on from the saved placement alone",
               LogId(), version, size);
}

// Reads everything into locals and sets members after the last check, so a result of false leaves
// the members untouched. The indices are looked up in the current bank, which must therefore be
// set beforehand.
bool SHOT_SYSTEM::ReadOwnState(KCORE::IO_STREAM& block) {
  // The fixed part is 5 integers and 27 floats of 4 bytes each, 128 bytes in all; the averages
  // follow it and check themselves.
  if (static_cast<int64_t>(block.GetSize()) - block.GetPos() < 5 * 4 + kShotSavedFloats * 4) return false;
  int32_t chosen = -1, last = -1, running = -1, crossing = -1, flags = 0;
  block.GetInt(chosen).GetInt(last).GetInt(running).GetInt(crossing).GetInt(flags);
  float v[kShotSavedFloats] = {};
  for (float& value : v) {
    block.GetFloat(value);
    // A NaN or infinity would stay in the smoothed values from frame to frame, so a single one
    // rejects the block.
    if (!std::isfinite(value)) return false;
  }
  // The constructor takes w first, while the block holds x, y, z, w, hence position 14 before 11
  // to 13.
  QUATERNION roll(v[14], v[11], v[12], v[13]);
  // A roll of almost zero length cannot be normalized. A crossing index of -1 is valid and means
  // that none has been picked.
  if (roll.x * roll.x + roll.y * roll.y + roll.z * roll.z + roll.w * roll.w < 1e-6f || crossing < -1) return false;
  // These are copies, so a failed read halfway leaves the live averages as they were.
  TIME_WINDOW_AVERAGE averages[6] = {m_speedAverage,    m_focalAverage,    m_parameterAverage,
                                     m_eyeAverages[0], m_eyeAverages[1], m_eyeAverages[2]};
  for (TIME_WINDOW_AVERAGE& average : averages)
    if (!average.Read(block)) return false;
  // An index that names no element of the bank (a bank changed since the
  // save) leaves that element unset: the next frame picks afresh.
  const COM_INSTANCE chosenElement = SavedElementAt(chosen);
  const COM_INSTANCE lastElement = SavedElementAt(last);
  const COM_INSTANCE runningElement = SavedElementAt(running);
  // A negative index was saved for "none" and gives null without a warning. The warning is for an
  // index of 0 or more that finds no element, such as 7 in a bank that now holds 5.
  if (chosenElement.IsNull() != (chosen < 0) || lastElement.IsNull() != (last < 0) ||
      runningElement.IsNull() != (running < 0))
    LogWarning("SHOT_SYSTEM %d: a saved element (%d, %d, %d) is not in the shot bank; it is picked afresh", LogId(),
               chosen, last, running);
  m_chosenElement = chosenElement;
  m_lastElement = lastElement;
  SHOT_BANK_ELM* runningOwner = SHOT_BANK_ELM::From(runningElement);
  // Goes from the element back to its shot, undoing the byShot lookup made when saving.
  m_runningShot = runningOwner != nullptr ? *runningOwner->GetShotRef() : COM_INSTANCE();
  m_crossingIndex = crossing;
  m_fixedShot = (flags & kShotSavedFixedShot) != 0;
  m_slowApproach = (flags & kShotSavedSlowApproach) != 0;
  m_movingPhase = (flags & kShotSavedMovingPhase) != 0;
  m_slowPhaseSeen = (flags & kShotSavedSlowPhaseSeen) != 0;
  m_fastPhaseSeen = (flags & kShotSavedFastPhaseSeen) != 0;
  m_systemClock = v[0];
  m_pathParameter = v[1];
  m_standingSince = v[2];
  m_previousSpeed = v[3];
  m_nearDistance = v[4];
  m_farDistance = v[5];
  m_speedA = v[6];
  m_speedB = v[7];
  m_verticalFraming = v[8];
  m_phaseSpeed = v[9];
  m_phaseStart = v[10];
  // Normalizing removes small length errors; the check above has made sure that the length is not
  // near zero.
  roll.Normalize();
  m_roll = roll;
  m_correctedEye = POINT3D(v[15], v[16], v[17]);
  m_previousGroundPoint = POINT3D(v[18], v[19], v[20]);
  m_groundPoint = POINT3D(v[21], v[22], v[23]);
  m_viewDirection = VECTOR(v[24], v[25], v[26]);
  m_speedAverage = averages[0];
  m_focalAverage = averages[1];
  m_parameterAverage = averages[2];
  for (int32_t axis = 0; axis < 3; ++axis) m_eyeAverages[axis] = averages[3 + axis];
  return true;
}

// ---------------------------------------------------------------- the frame

void SHOT_SYSTEM::FrameUpdate() {
  if (!m_active && !m_changed) return;
  if (GetShotBank() == nullptr || !IsTargetReady() || GetCamera() == nullptr) return;
  SCRIPT_ENTITY_ABC* target = GetTarget();
  if (!target->HasFlag(SEF_TRIGGERS_ZONES)) return;
  // While the target stands and no cut is pending, the camera stays put. The zero sample lets the
  // average speed sink, so the camera does not set off again at its old speed.
  if (target->IsInStandAttitude() && !m_changed) {
    m_speedAverage.AddSample(0.0f, GetClampedFrameTimeMs(), 1.0f);
    return;
  }
  // Reset here and not in Update, because Update calls itself through the turns and the limit has
  // to hold for the whole frame.
  m_viewCheckCount = 0;
  m_slowApproach = true;
  m_groundPoint = target->GetGlobalPosition();
  // The search for a floor starts a little above the target's position, so a floor level with its
  // feet or slightly higher is still found.
  const VECTOR probe(m_groundPoint.x, m_groundPoint.y + GROUND_PROBE_RISE, m_groundPoint.z);
  float ground = probe.y;
  M3D::COLLISION_MANAGER* collisions = M3D::COLLISION_MANAGER::GetInstancePointer();
  // On failure the height is set back to that of the probe, dropping whatever the call may have
  // left in the variable.
  if (collisions == nullptr || !collisions->GetHighestFloorBelow(probe, ground)) ground = probe.y;
  m_groundPoint.y = ground;
  Update();
  // The turn flags are cleared after the update, so a turn made between frames still tells this
  // update which way to go on turning.
  m_turnedBack = false;
  m_turnedForward = false;
  if (m_debugShown) DrawDebug();
}

// Computes one frame of the camera. It can be entered again from CheckView and ApplyToCamera
// through TurnForView; the inner run then makes the cut and clears m_changed, and the outer one
// goes on from the placed camera.
void SHOT_SYSTEM::Update() {
  SCRIPT_CAMERA* camera = GetCamera();
  M3D::NODE* node = camera != nullptr ? camera->GetNode() : nullptr;
  if (node == nullptr) return;
  const float dt = GetClampedFrameTimeMs();
  m_orientationSmoothing = 0.0f;
  for (TIME_WINDOW_AVERAGE& average : m_eyeAverages) average.SetWindow(EYE_WINDOW);
  // A shot that is still playing owns the camera, so nothing below may move it.
  if (SHOT* running = GetRunningShot(); running != nullptr && !running->IsFinished()) return;
  UpdateBlendFactor();
  ComputeCamera();
  // A played shot drives the camera; with no element ever found (every turn
  // tried) the camera stays where it is.
  if (GetRunningShot() != nullptr || GetLastElement() == nullptr) return;
  // Roll and focal angle come before CheckView, whose framing uses the average focal angle.
  UpdateShotRoll(m_pathParameter);
  UpdateShotFocalAngle(m_pathParameter);
  CheckView();

  // Read after CheckView, because a turn made there has already moved the camera.
  const POINT3D c = camera->GetGlobalPosition();
  int32_t code = ZONE_REPULSOR::RESULT_NONE;
  float speedWeight = 1.0f;
  auto* repulsor = HasRepulsorBank() && !m_repulsor.IsNull() && COM_HANDLE::IsHandleAddress(m_repulsor.GetHandle())
                       ? KCOM::OfClass<ZONE_REPULSOR>(m_repulsor.GetCommunicator(0))
                       : nullptr;
  if (repulsor != nullptr) {
    // On a cut the old camera position means nothing, so the wanted eye point is also passed as
    // the first point.
    code = repulsor->CorrectPoint(m_changed ? m_eye : c, m_eye, c);
    if (code != ZONE_REPULSOR::RESULT_NONE) {
      m_correctedEye = repulsor->GetResult();
      speedWeight = CORRECTED_SPEED_WEIGHT;
    }
  }

  // m_changed stays set through this branch, so ApplyToCamera uses the orientation built here and
  // then clears the flag.
  if (m_changed) {
    // A cut.
    if (code != ZONE_REPULSOR::RESULT_NONE) m_eye = m_correctedEye;
    CaptureHeading();
    // The position has to be set before the look-at, and the look-at before the node's rotation is
    // read, as each step builds on the one before.
    camera->SetGlobalPosition(m_eye);
    camera->LookAtPoint(m_lookAt);
    m_modeChangedThisFrame = true;
    QUATERNION nodeRotation;
    GetNodeRotation(node, nodeRotation);
    m_previousOrientation.SetMul(m_roll, nodeRotation);
    m_previousOrientation.Normalize();
    camera->SetFocalAngle(FocalAngleFromAverage());
    QUATERNION framing;
    GetFramingRotation(0.0f, m_verticalFraming, framing);
    // A copy, so that SetMul does not read an operand that it is writing to.
    const QUATERNION turned = m_previousOrientation;
    m_previousOrientation.SetMul(framing, turned);
    m_previousOrientation.Normalize();
    m_currentOrientation = m_previousOrientation;
    node->SetGlobalRotationMatrix(m_currentOrientation);
    m_previousSpeed = 0.0f;
    m_movingPhase = false;
    m_slowPhaseSeen = false;
    m_fastPhaseSeen = false;
    m_speedAverage.Clear();
    m_parameterAverage.Clear();
    ClearEyeAverages();
    // Starts each average with the eye point of the cut, so the next frames are smoothed from here
    // and not from the old view.
    m_eyeAverages[0].AddSample(m_eye.x, dt, 1.0f);
    m_eyeAverages[1].AddSample(m_eye.y, dt, 1.0f);
    m_eyeAverages[2].AddSample(m_eye.z, dt, 1.0f);
  } else {
    POINT3D u = m_eye;
    bool still = false;
    if (code == ZONE_REPULSOR::RESULT_NONE) {
      SCRIPT_ENTITY_ABC* target = GetTarget();
      M3D::NODE* targetNode = target != nullptr ? target->GetNode() : nullptr;
      // The target counts as still when its node carries the flag and the ground point has not
      // moved in x or z. The averages are then dropped, so the eye goes for the path point without
      // lag.
      still = targetNode != nullptr && targetNode->HasFlag(STILL_TARGET_NODE_FLAG) &&
              std::fabs(m_groundPoint.x - m_previousGroundPoint.x) <= 0.00001f &&
              std::fabs(m_groundPoint.z - m_previousGroundPoint.z) <= 0.00001f;
      if (still) ClearEyeAverages();
    } else {
      u = m_correctedEye;
      // When the correction reports that it came from inside, the averages are dropped as well, so
      // older samples cannot hold the eye back.
      if (code == ZONE_REPULSOR::RESULT_FROM_INSIDE) ClearEyeAverages();
    }
    m_eyeAverages[0].AddSample(u.x, dt, 1.0f);
    m_eyeAverages[1].AddSample(u.y, dt, 1.0f);
    m_eyeAverages[2].AddSample(u.z, dt, 1.0f);
    m_eye = POINT3D(m_eyeAverages[0].GetAverage(), m_eyeAverages[1].GetAverage(), m_eyeAverages[2].GetAverage());
    // The slow approach holds while the target's screen coverage is at most 40 and the eye is
    // between the near and far distances. Outside that, TargetSpeed uses the faster limit
    // m_speedB.
    if (!still) {
      const float d = ShotHorizontalDistance(m_eye, m_groundPoint);
      if (GetTargetScreenCoverage() > 40.0f || d > m_farDistance ||
          (d < m_nearDistance && m_slowApproach && GetLastElement() != nullptr))
        m_slowApproach = false;
    }
    // Must come after the choice of slow or fast above, which TargetSpeed reads.
    const float speed = TargetSpeed((m_eye - c).GetLength());
    m_speedAverage.AddSample(speed, dt, speedWeight);
    const VECTOR v = m_eye - c;
    // Limits the move to what the average speed allows in this frame. At 0.3 units per millisecond
    // and 20 ms the step is 6, so an eye point 50 units away is approached by 6; one nearer than 6
    // is reached in full.
    const float step = m_speedAverage.GetAverage() * dt;
    if (v.GetLength() > step) {
      VECTOR unit = v;
      unit.Normalize(1.0f);
      m_eye = POINT3D(c + unit * step);
    }
    m_previousSpeed = speed;
    // The eye has been averaged and limited since the first check, so look-at point, framing and
    // view angle are worked out again for the final position.
    CheckView();
  }
  ApplyToCamera();
  // Kept for the test for a still target in the next update.
  m_previousGroundPoint = m_groundPoint;
}

// Gives the wanted speed: a fall to zero over the hold time once the target stands, and a ramp
// towards m_speedA or m_speedB while it moves. Update feeds the result into the speed average and
// stores it in m_previousSpeed, which the fall builds on.
float SHOT_SYSTEM::TargetSpeed(float distanceToCamera) {
  SCRIPT_ENTITY_ABC* target = GetTarget();
  const float now = m_systemClock;
  if (target != nullptr && target->IsStanding()) {
    const float hold = HoldTime();
    // The first call after the target stops records the starting speed and time of the fall.
    if (m_movingPhase) {
      m_phaseSpeed = m_speedAverage.GetAverage();
      // Lowers the starting speed if the camera would overshoot. With 100 units to go, a hold time
      // of 1000 and a speed of 0.4, the product 400 is over 100, so the speed becomes 0.1.
      if (hold > 0.0f && distanceToCamera < m_phaseSpeed * hold) {
        m_phaseSpeed = distanceToCamera / hold;
        m_previousSpeed = m_phaseSpeed;
      }
      m_phaseStart = now;
      m_movingPhase = false;
    }
    // A hold time of 0 or less ends the ramp at once.
    if (!(hold > 0.0f)) return 0.0f;
    const float a = now - m_phaseStart;
    // The starting speed shrinks linearly to zero and one fifth of its sine is mixed with the last
    // speed. With a start of 0.4, a hold of 1000, 500 elapsed and a last speed of 0.4: sin(0.2) is
    // about 0.199, giving 0.32 + 0.04 = 0.36.
    const float s0 = a < hold ? std::sin(m_phaseSpeed - a * m_phaseSpeed / hold) : 0.0f;
    const float speed = 0.8f * m_previousSpeed + 0.2f * s0;
    return speed < 0.0f || a > hold ? 0.0f : speed;
  }
  // The first call after the target sets off starts the ramp from zero.
  if (!m_movingPhase) {
    m_previousSpeed = 0.0f;
    m_phaseSpeed = 0.0f;
    m_movingPhase = true;
    m_phaseStart = now;
  }
  const bool slow = m_slowApproach;
  // The two flags note which limit was in use. When it changes, the ramp starts anew from the
  // current average speed, while the start time stays that of the movement.
  bool& seen = slow ? m_slowPhaseSeen : m_fastPhaseSeen;
  bool& other = slow ? m_fastPhaseSeen : m_slowPhaseSeen;
  seen = true;
  if (other) {
    m_phaseSpeed = m_speedAverage.GetAverage();
    other = false;
  }
  const float top = slow ? m_speedA : m_speedB;
  const float l = now - m_phaseStart;
  if (l >= RAMP_TIME) return top;
  // From a standing start the speed grows in proportion to time: halfway through RAMP_TIME a limit
  // of 0.4 gives 0.2.
  if (std::fabs(m_phaseSpeed) <= 0.00001f) return std::min(top * l / RAMP_TIME, top);
  const float ramp = m_phaseSpeed + l * (top - m_phaseSpeed) / RAMP_TIME;
  // The slow ramp comes down to its limit and the fast one goes up to it, hence max and min. Going
  // slow from 0.6 to 0.2 gives 0.4 halfway; a slow ramp starting below its limit takes the limit
  // at once.
  return slow ? std::max(ramp, top) : std::min(ramp, top);
}

// Once the target has stood for the hold time, the averages for speed, focal angle and path
// parameter are emptied on each update, so the next sample counts unsmoothed. While it moves,
// m_standingSince follows the clock.
void SHOT_SYSTEM::UpdateBlendFactor() {
  SCRIPT_ENTITY_ABC* target = GetTarget();
  if (target == nullptr || target->GetMotionKit().IsNull()) return;
  if (!target->IsStanding()) {
    m_standingSince = m_systemClock;
    return;
  }
  if (m_systemClock - m_standingSince >= HoldTime()) {
    m_previousSpeed = 0.0f;
    m_speedAverage.Clear();
    m_focalAverage.Clear();
    m_parameterAverage.Clear();
  }
}

// ---------------------------------------------------------------- the pick

void SHOT_SYSTEM::ComputeCamera() {
  SHOT_BANK* bank = GetShotBank();
  if (bank == nullptr) return;
  const POINT3D o = m_groundPoint;
  if (m_viewDirection.GetLength() < 0.01f) m_viewDirection = ShotModeDirection(m_mode);
  const VECTOR& dir = m_viewDirection;
  bool kept = false;
  SHOT_BANK_ELM* picked = nullptr;
  int32_t pickedIndex = -1;
  if (m_mode >= 0 && m_mode <= 3) {
    // The view direction after a quarter turn in the horizontal plane: mode 0 with (0, 0, -1)
    // gives (-1, 0, 0).
    VECTOR n(dir.z, dir.y, -dir.x);
    n.Normalize(1.0f);
    bank->CollectAlongPoint(o, n);
    // The plane through the ground point at right angles to the view direction. For direction (0,
    // 0, -1) and a point with z = 10 the last term is 10, and -1 * 10 + 10 = 0 puts the point on
    // the plane.
    const PLANE facing(dir.x, dir.y, dir.z, -dir.Dot(o));
    kept = bank->FilterMatches(facing, dir, true);
    float best = 1.0e11f;
    const float nearSquared = m_nearDistance * m_nearDistance;
    const int32_t matches = bank->GetMatchCount();
    for (int32_t m = 0; m < matches; ++m) {
      SHOT_BANK_ELM* element = bank->GetShotMatch(m);
      CSSHOT* path = element != nullptr ? element->GetCsShot() : nullptr;
      if (path == nullptr) continue;
      const int32_t crossings = path->GetPlaneCrossingCount();
      for (int32_t j = 0; j < crossings; ++j) {
        const VECTOR p = path->EvaluatePosition(path->GetPlaneCrossingRecord(j)->parameter);
        const float dx = p.x - o.x, dz = p.z - o.z;
        const float h = dx * dx + dz * dz;
        // The nearest crossing wins, compared by squared horizontal distance to save the root.
        // With two or more matches, those within the near distance are passed over: with a near
        // distance of 200, crossings at 150 and 300 give the one at 300. A single match is taken
        // however near it is.
        if (h < best && (matches < 2 || h > nearSquared)) {
          best = h;
          picked = element;
          pickedIndex = j;
        }
      }
    }
  }
  SHOT_BANK_ELM* element = nullptr;
  bool fresh = false;
  // A crossing found above counts only if FilterMatches also returned true.
  if (picked != nullptr && kept) {
    element = picked;
    fresh = true;
    m_chosenElement = COM_INSTANCE(picked->GetHandle());
    m_crossingIndex = pickedIndex;
  } else if (GetLastElement() == nullptr || m_changed) {
    if (m_viewCheckCount >= MAX_VIEW_CHECKS) return;
    ++m_viewCheckCount;
    // Goes on back if the turns so far were back alone, and forward otherwise, so that repeated
    // tries do not undo each other.
    if (m_turnedForward || !m_turnedBack)
      TurnModeForward();
    else
      TurnModeBack();
    ComputeCamera();
    return;
  } else {
    // Nothing fits but no cut is due: the last element stays in use with its old path parameter,
    // as fresh is false.
    element = GetLastElement();
  }

  SHOT* shot = element->GetShot();
  CSSHOT* path = element->GetCsShot();
  if (shot == nullptr || path == nullptr) return;
  if (path->IsPlayAsShot()) {
    // A shot that has just ended is still the running shot, so it is not started over while its
    // element stays picked. Another element has to take over first.
    if (shot != GetRunningShot() && shot->IsFinished()) {
      m_runningShot = COM_INSTANCE(shot->GetHandle());
      shot->Start(m_camera, shot->IsHermite(), 0.0f);
    }
    return;
  }
  m_runningShot.Clear();
  const float dt = GetClampedFrameTimeMs();
  // A shot with several keys is a path on which the eye slides; one with a single key is a fixed
  // viewpoint, handled further down.
  if (shot->GetKeyCount() != 1) {
    // Leaving a fixed viewpoint for a path is a cut, not a glide.
    if (m_fixedShot) {
      m_fixedShot = false;
      m_changed = true;
    }
    if (fresh) {
      const CSSHOT_CROSSING* crossing = path->GetPlaneCrossingRecord(m_crossingIndex);
      if (crossing != nullptr) m_pathParameter = std::clamp(crossing->parameter, 0.0f, 1.0f);
    }
    if (element != GetLastElement()) {
      m_lastElement = COM_INSTANCE(element->GetHandle());
      // Parameters of two paths do not compare, so averaging must not run across a change of
      // element.
      m_parameterAverage.Clear();
      if (bank->IsForceChanged()) m_changed = true;
    }
    // Smooths the place along the path and not the point in space, so the result stays on the
    // path.
    m_parameterAverage.AddSample(m_pathParameter, dt, 1.0f);
    m_eye = POINT3D(shot->EvaluatePosition(m_parameterAverage.GetAverage()));
    m_chosenElement = COM_INSTANCE(element->GetHandle());
    return;
  }
  SHOT_BANK_ELM* last = GetLastElement();
  // A fixed viewpoint is reached by a cut when its shot differs from the last one, even if the new
  // element was already known.
  if (last == nullptr || last->GetShot() != shot) {
    m_lastElement = COM_INSTANCE(element->GetHandle());
    m_changed = true;
  }
  m_fixedShot = true;
  m_eye = POINT3D(shot->EvaluatePosition(0.0f));
  SCRIPT_CAMERA* camera = GetCamera();
  // A camera already close to the fixed viewpoint does not need a cut, so the request is dropped,
  // including one made earlier in the frame, and the normal smoothing covers the rest.
  if (camera != nullptr && (camera->GetGlobalPosition() - m_eye).GetLength() < FIXED_SHOT_CUT_DISTANCE)
    m_changed = false;
}

// ---------------------------------------------------------------- roll and focal angle

void SHOT_SYSTEM::SmoothRotation(float t, const QUATERNION& a, const QUATERNION& b, QUATERNION& out) {
  if (a.IsEqual(b)) {
    out = a;
    return;
  }
  QUATERNION to = b;
  // A quaternion and its negative are the same rotation; flipping the sign on a negative dot
  // product makes the turn take the shorter way.
  if (a.Dot(b) < 0.0f) to.Scale(-1.0f);
  QUATERNION first, second;
  QUATERNION::SquadControlPoint(a, a, to, first);
  QUATERNION::SquadControlPoint(a, to, to, second);
  first.Normalize();
  second.Normalize();
  const QUATERNION from = a;
  QUATERNION::Squad(out, t, from, first, second, to);
}

// Takes the roll part of the shot's orientation and drops pitch and heading, since the look-at
// supplies those. A cut takes it at once; otherwise each call moves by the fixed share ROLL_STEP,
// whatever the frame time.
void SHOT_SYSTEM::UpdateShotRoll(float t) {
  SHOT_BANK_ELM* last = GetLastElement();
  SHOT* shot = last != nullptr ? last->GetShot() : nullptr;
  if (shot == nullptr || m_crossingIndex < 0) return;
  QUATERNION pitch, heading, rest;
  shot->EvaluateOrientation(t).DecomposeHeadingPitchRoll(pitch, heading, rest);
  if (m_changed) {
    m_roll = rest;
    return;
  }
  m_roll.Normalize();
  const QUATERNION from = m_roll;
  SmoothRotation(ROLL_STEP, from, rest, m_roll);
}

void SHOT_SYSTEM::UpdateShotFocalAngle(float t) {
  SHOT_BANK_ELM* last = GetLastElement();
  SHOT* shot = last != nullptr ? last->GetShot() : nullptr;
  if (shot == nullptr || m_crossingIndex < 0) return;
  const float f = shot->EvaluateFov(t);
  // Old samples would blend the focal angle of the previous view into the new one after a cut.
  if (m_changed) m_focalAverage.Clear();
  m_focalAverage.AddSample(f, GetClampedFrameTimeMs(), 1.0f);
}

// ---------------------------------------------------------------- view and placement

void SHOT_SYSTEM::TurnForView() {
  if (m_turnedForward || !m_turnedBack)
    TurnToNextForward();
  else
    TurnToNextBack();
  m_changed = true;
  Update();
}

// Sets the look-at point and the vertical framing for the current eye, and turns the view when the
// angle is from 0 to below 0.17453294 (pi / 18). It uses m_eye, so it must run after each step
// that moves it.
void SHOT_SYSTEM::CheckView() {
  const POINT3D p = m_groundPoint;
  const float y = p.y + 1.5f * m_highHeight;
  m_lookAt = POINT3D(p.x, p.y + m_highHeight - 10.0f, p.z);
  const float a = GetViewAngleFromDown();
  float f;
  // Below pi / 4 no framing shift is used.
  if (a < 0.785398f) {
    f = 0.0f;
  } else if (y < m_eye.y) {
    // The height above y as a percentage of three times m_highHeight, with the shift fading to 0
    // at 100. With m_highHeight 180 and the ground at 0, y is 270; an eye at 540 gives v = 50 and,
    // with k = 1, a shift of about 0.167.
    const float v = (m_eye.y - y) * 100.0f / (3.0f * m_highHeight);
    const float k = m_focalAverage.GetCount() > 0 ? 1.0471969842910767f / m_focalAverage.GetAverage() : 1.0f;
    f = ClampFloat(k * (0.33333f - v * 0.0033333f), 0.0f, 0.33333f);
  } else {
    // The shift falls from a third to a sixth as the eye moves away. At 430 units d is 250, giving
    // about 0.25; from 680 units on it stays near 0.167.
    const float d = std::max(ShotHorizontalDistance(m_eye, m_lookAt) - 180.0f, 0.0f);
    f = ClampFloat(0.33333f - (d * 100.0f / 500.0f) * 0.0016666f, 0.16666f, 0.33333f);
  }
  // Each call moves 0.9 percent of the way to the new value, so from 0 towards 0.33333 the first
  // step is 0.003. A cut takes it at once.
  m_verticalFraming = m_changed ? f : m_verticalFraming * 0.991f + f * 0.009f;
  if (a >= 0.0f && a < 0.17453294f) {
    ++m_viewCheckCount;
    if (m_viewCheckCount < MAX_VIEW_CHECKS) TurnForView();
  }
}

// Gives the camera its final position and orientation and ends the cut. On a cut Update has
// already built the orientation, so that part is skipped.
void SHOT_SYSTEM::ApplyToCamera() {
  SCRIPT_CAMERA* camera = GetCamera();
  M3D::NODE* node = camera != nullptr ? camera->GetNode() : nullptr;
  if (node == nullptr) return;
  if (!m_changed) {
    // The look-at rotation is worked out on a separate node, to be combined with roll and framing
    // before the camera's node gets the result.
    M3D::NODE* work = GetWorkNode();
    if (work == nullptr) return;
    work->SetGlobalPosition(m_eye, false);
    work->LookAt(m_lookAt);
    QUATERNION q;
    GetNodeRotation(work, q);
    QUATERNION v;
    v.SetMul(m_roll, q);
    v.Normalize();
    camera->SetGlobalPosition(m_eye);
    camera->LookAtPoint(m_lookAt);
    camera->SetFocalAngle(FocalAngleFromAverage());
    QUATERNION framing;
    GetFramingRotation(0.0f, m_verticalFraming, framing);
    framing.Normalize();
    QUATERNION n;
    n.SetMul(framing, v);
    n.Normalize();
    // Update sets the smoothing to 0, for which the result is n itself; a larger value would hold
    // the view back towards the last frame's orientation.
    SmoothRotation(m_orientationSmoothing, n, m_previousOrientation, m_currentOrientation);
  }
  m_currentOrientation.Normalize();
  node->SetGlobalRotationMatrix(m_currentOrientation);
  // A target that fills too much of the screen causes a turn. The inner Update has then placed the
  // camera, and the lines below carry on with its orientation.
  if (GetTargetScreenCoverage() > m_maxScreenCoverage) {
    ++m_viewCheckCount;
    if (m_viewCheckCount < MAX_VIEW_CHECKS) TurnForView();
  }
  // Makes a standing target count as standing beyond the hold time right after a cut. With a hold
  // of 1000 and the clock at 0 this stores -2500, and 2500 is more than 1000.
  if (m_changed) m_standingSince = -(HoldTime() + 1500.0f);
  m_changed = false;
  m_previousOrientation = m_currentOrientation;
}

// ---------------------------------------------------------------- turns

void SHOT_SYSTEM::AfterTurn() {
  m_previousSpeed = 0.0f;
  m_movingPhase = true;
  m_slowPhaseSeen = true;
  m_fastPhaseSeen = true;
  m_focalAverage.Clear();
  m_speedAverage.Clear();
  ClearEyeAverages();
  m_viewDirection = VECTOR(0.0f, 0.0f, 0.0f);
}

// Sets m_changed itself, unlike TurnToNextForward, which changes m_mode directly and leaves the
// cut to TurnForView.
void SHOT_SYSTEM::TurnModeForward() {
  CAM_SYSTEM_ABC::TurnModeForward();
  m_changed = true;
  m_turnedForward = true;
  AfterTurn();
}

void SHOT_SYSTEM::TurnModeBack() {
  CAM_SYSTEM_ABC::TurnModeBack();
  m_changed = true;
  m_turnedBack = true;
  AfterTurn();
}

void SHOT_SYSTEM::TurnToNextForward() {
  m_mode = ModeTurnedForward(m_mode);
  m_modeChangedThisFrame = true;
  m_turnedForward = true;
  AfterTurn();
}

void SHOT_SYSTEM::TurnToNextBack() {
  m_mode = ModeTurnedBack(m_mode);
  m_modeChangedThisFrame = true;
  m_turnedBack = true;
  AfterTurn();
}

// ---------------------------------------------------------------- debug display

void SHOT_SYSTEM::DrawDebug() {
  for (COM_INSTANCE& set : m_debugPrimitives)
    if (set.IsNull()) set = SCRIPT_PRIMITIVE_SET::Create();
  SCRIPT_PRIMITIVE_SET* paths = SCRIPT_PRIMITIVE_SET::From(m_debugPrimitives[0]);
  SCRIPT_PRIMITIVE_SET* eye = SCRIPT_PRIMITIVE_SET::From(m_debugPrimitives[1]);
  if (paths != nullptr) {
    paths->Clear();
    SHOT_BANK* bank = GetShotBank();
    const SHOT_BANK_ELM* chosen = GetChosenElement();
    const int32_t count = bank != nullptr ? bank->GetElementCount() : 0;
    for (int32_t i = 0; i < count; ++i) {
      auto* element = KCOM::OfClass<SHOT_BANK_ELM>(bank->GetElement(i));
      CSSHOT* path = element != nullptr ? element->GetCsShot() : nullptr;
      if (path != nullptr) path->DrawDebug(*paths, element == chosen ? kChosenPathColour : kOtherPathColour);
    }
  }
  if (eye != nullptr) {
    eye->Clear();
    eye->AddSphere(m_correctedEye, DEBUG_EYE_RADIUS, DEBUG_EYE_SUBDIVISIONS, kCorrectedEyeColour, false);
  }
}

void SHOT_SYSTEM::ShowDebug(const COM_INSTANCE& viewport) {
  // Draws first so that the primitive sets exist before their nodes are added to the viewport.
  // From then on FrameUpdate keeps them up to date.
  DrawDebug();
  if (ZONE_BANK_REPULSOR* repulsors = ZONE_BANK_REPULSOR::From(GetRepulsorBank())) {
    repulsors->UpdateBoxes();
    repulsors->ShowDebug(viewport);
  }
  const COM_INSTANCE engineViewport = BankEngineViewport(viewport);
  if (M3D::VIEWPORT* engine = BankViewportOf(engineViewport)) {
    for (const COM_INSTANCE& reference : m_debugPrimitives)
      if (SCRIPT_PRIMITIVE_SET* set = SCRIPT_PRIMITIVE_SET::From(reference))
        engine->AddCameraHandle(set->GetNodeHandle());
  }
  m_debugShown = true;
}

// The primitive sets are kept, so a later ShowDebug can use them again.
void SHOT_SYSTEM::HideDebug(const COM_INSTANCE& viewport) {
  const COM_INSTANCE engineViewport = BankEngineViewport(viewport);
  if (M3D::VIEWPORT* engine = BankViewportOf(engineViewport)) engine->ClearCameraHandles();
  m_debugShown = false;
}

// ---------------------------------------------------------------- script methods

const KSERV::SCRIPT_METHOD_SIGNATURE* SHOT_SYSTEM::GetMethodSignatures(int32_t& count) {
  count = SHOT_SYSTEM_METHOD_COUNT;
  return SHOT_SYSTEM_METHODS;
}

// Reads the arguments from the block and stores a result for the two getters. Numbers not handled
// here go to the base class with the arguments untouched.
void SHOT_SYSTEM::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER reader(arguments);
  switch (number) {
    case METHOD_SHOW_DEBUG: ShowDebug(reader.Object()); return;
    case METHOD_HIDE_DEBUG: HideDebug(reader.Object()); return;
    case METHOD_SET_NEAR_DISTANCE: m_nearDistance = reader.Float(); return;
    case METHOD_SET_FAR_DISTANCE: m_farDistance = reader.Float(); return;
    case METHOD_GET_NEAR_DISTANCE: KSERV::StoreResult<float>(result, m_nearDistance); return;
    case METHOD_GET_FAR_DISTANCE: KSERV::StoreResult<float>(result, m_farDistance); return;
    default: CAM_SYSTEM_ABC::CallMethod(number, arguments, result); return;
  }
}

}  // namespace VYN::SINT
