/*
 * Slides the camera between the one or two cameras that a zone element lists for the current mode,
 * following where the target stands in the zone's rectangle. FrameUpdate drives Update, which
 * takes the element from the bank, copies its cameras when it is new, then runs ComputeCamera and
 * CheckView before the eye is either averaged and applied or cut to. The flag m_changed ties these
 * steps together: while set, the next placement jumps and smoothing starts again, and
 * ApplyToCamera clears it. CheckView and ApplyToCamera may refuse a view, turn the mode and run
 * Update again from inside, bounded by m_viewCheckCount.
 */
#include "GameLayer/Sources/CameraSystem/ZoneSystem.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/CameraBank/ZoneBank.h"
#include "GameLayer/Sources/CameraBank/ZoneBankElm.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "GameLayer/Sources/Zone/ScriptZone.h"
#include "KernelCom/Sources/ComBasis/CallHold.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

// Declared ahead because the descriptor below takes its address while its body names the
// descriptor.
void InitZoneSystemClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_zoneSystemDescriptor(VYN_STRING(""), ZONE_SYSTEM::CLASS_ID, nullptr,
                                                     static_cast<int32_t>(sizeof(ZONE_SYSTEM)), &InitZoneSystemClass,
                                                     VYN_STRING(""), CAM_SYSTEM_ABC::GetClassDescriptor());

constexpr KSERV::SCRIPT_METHOD_SIGNATURE ZONE_SYSTEM_METHODS[] = {{50, "", 'r'}};

// Script entry for method 50. When the reference is null or is no ZONE_SYSTEM, the result is left
// unwritten and the return value is still 0.
int32_t ZoneSystemMethod50(void* self, void* result, void* arguments) {
  auto* reference = static_cast<COM_INSTANCE*>(self);
  if (reference == nullptr) return 0;
  if (ZONE_SYSTEM* system = ZONE_SYSTEM::From(*reference))
    system->CallMethod(ZONE_SYSTEM::METHOD_GET_ZONE_BANK, arguments, result);
  return 0;
}

void InitZoneSystemClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<ZONE_SYSTEM, &s_zoneSystemDescriptor>(descriptor);
  KSERV::AddScriptMethod(descriptor, ZONE_SYSTEM::METHOD_GET_ZONE_BANK, &ZoneSystemMethod50,
                         ZONE_BANK::GetClassDescriptor());
}

// Members of the zone list that the mode reads (0 without a zone).
int32_t ZoneSystemMemberCount(ZONE_BANK_ELM* element, int32_t mode) {
  // A negative list index means the mode has no zone list. That case, a null element and a
  // negative member count all end as 0, so callers need only compare with 0.
  const int32_t list = ZONE_BANK_ELM::ZoneListOfKind(mode);
  SCRIPT_ZONE* zone = element != nullptr && list >= 0 ? element->GetZone() : nullptr;
  return zone != nullptr ? std::max(zone->GetMemberCount(list), 0) : 0;
}

bool ZoneSystemHasMembers(ZONE_BANK_ELM* element, int32_t mode) { return ZoneSystemMemberCount(element, mode) > 0; }

}  // namespace

ZONE_SYSTEM::ZONE_SYSTEM(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : CAM_SYSTEM_ABC(descriptor, handle) {
  for (TIME_WINDOW_AVERAGE& average : m_eyeAverages) average.SetWindow(EYE_WINDOW);
  m_focalAverage.SetWindow(FOCAL_WINDOW);
}

ZONE_SYSTEM::~ZONE_SYSTEM() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* ZONE_SYSTEM::GetClassDescriptor() { return &s_zoneSystemDescriptor; }

// The handle address is checked before the communicator is asked for, and OfClass then turns away
// objects of other classes, so callers get either a ZONE_SYSTEM or null.
ZONE_SYSTEM* ZONE_SYSTEM::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<ZONE_SYSTEM>(reference.GetCommunicator(0));
}

ZONE_BANK* ZONE_SYSTEM::GetZoneBank() const { return ZONE_BANK::From(m_camBank); }

ZONE_BANK_ELM* ZONE_SYSTEM::GetLastElement() const { return ZONE_BANK_ELM::From(m_lastElement); }

// A mode outside 0 to 3 gives 0, the same answer as a mode without a setting; SetMode relies on
// this to refuse both.
int32_t ZONE_SYSTEM::GetDirectionSetting(int32_t mode) const {
  return mode >= 0 && mode < 4 ? m_directionSettings[mode] : 0;
}

const KSERV::SCRIPT_METHOD_SIGNATURE* ZONE_SYSTEM::GetMethodSignatures(int32_t& count) {
  count = 1;
  return ZONE_SYSTEM_METHODS;
}

void ZONE_SYSTEM::CallMethod(int32_t number, const void* arguments, void* result) {
  if (number != METHOD_GET_ZONE_BANK) {
    CAM_SYSTEM_ABC::CallMethod(number, arguments, result);
    return;
  }
  // The bank reference is handed out only when it really is a ZONE_BANK; otherwise the script
  // receives a null reference.
  KSERV::StoreReferenceResult(result, GetZoneBank() != nullptr ? m_camBank : COM_INSTANCE());
}

// ---------------------------------------------------------------- bank, reset, frame

void ZONE_SYSTEM::LoadState(const VYN_STRING& section, int32_t key) {
  CAM_SYSTEM_ABC::LoadState(section, key);
  // The zones are not triggered here but in the next Update, which raises their events while
  // holding the system.
  if (!m_camBank.IsNull()) m_retriggerPending = true;
}

void ZONE_SYSTEM::WriteState(KCORE::IO_STREAM& stream) {
  CAM_SYSTEM_ABC::WriteState(stream);
  // The order x, y, z, w, framing is the saved layout, and ReadState picks the five values by
  // position. Change both together.
  for (float value : {m_roll.x, m_roll.y, m_roll.z, m_roll.w, m_verticalFraming}) stream.PutFloat(value);
}

void ZONE_SYSTEM::ReadState(KCORE::IO_STREAM& stream) {
  float own[5];
  // When the placement cannot be read, the roll and framing stay as they were.
  if (!ReadPlacement(stream, own, 5, 0)) return;
  // The constructor takes w first while the stream holds it fourth, hence own[3] in front.
  m_roll = QUATERNION(own[3], own[0], own[1], own[2]);
  m_roll.Normalize();
  m_verticalFraming = own[4];
  // The loaded placement counts only when no cut is pending. Clearing the last element then makes
  // the first element the bank finds look new to Update, which adopts it without moving the
  // camera.
  m_placementLoaded = !m_changed;
  if (m_placementLoaded) m_lastElement.Clear();
}

void ZONE_SYSTEM::SetCamBank(const COM_INSTANCE& bank) {
  CAM_SYSTEM_ABC::SetCamBank(bank);
  if (!bank.IsNull()) m_retriggerPending = true;
}

void ZONE_SYSTEM::ClearEyeAverages() {
  for (TIME_WINDOW_AVERAGE& average : m_eyeAverages) average.Clear();
}

// Forgetting the last element makes the next one found count as new, so its cameras are loaded
// again and the camera cuts to it. The mode, the bank and the loaded cameras are kept.
void ZONE_SYSTEM::Reset() {
  m_lastElement.Clear();
  m_placementLoaded = false;
  ClearEyeAverages();
  m_focalAverage.Clear();
}

void ZONE_SYSTEM::FrameUpdate() {
  // An inactive system still runs while a change is pending, so that the cut is carried out. The
  // same flag lets a standing target through below.
  if (!m_active && !m_changed) return;
  if (GetZoneBank() == nullptr || !IsTargetReady() || GetCamera() == nullptr) return;
  SCRIPT_ENTITY_ABC* target = GetTarget();
  if (!target->HasFlag(SEF_TRIGGERS_ZONES)) return;
  if (target->IsStanding() && !m_changed) return;
  // The update may raise the zones' events, which may let the system go:
  // the camera systems' list does not hold it.
  const COM_INSTANCE self = KCOM::HoldAcrossEvents(this);
  // The count is reset here and not in Update, because Update calls itself again through
  // TurnForView; a reset there would remove the limit on refused views.
  m_viewCheckCount = 0;
  Update();
  // The turn flags are cleared after the update, so a turn made since the previous frame can still
  // steer TurnForView in this one.
  m_turnedBack = false;
  m_turnedForward = false;
}

float ZONE_SYSTEM::FocalAngleFromAverage() const {
  return m_focalAverage.GetCount() > 0 ? m_focalAverage.GetAverage() : DEFAULT_FOCAL_ANGLE;
}

// Can be entered again from CheckView and ApplyToCamera through TurnForView. The outer call then
// goes on with the mode, eye and m_changed that the inner one left.
void ZONE_SYSTEM::Update() {
  ZONE_BANK* bank = GetZoneBank();
  SCRIPT_CAMERA* camera = GetCamera();
  if (bank == nullptr || camera == nullptr) return;
  m_orientationSmoothing = bank->GetOrientationSmoothing();
  // The retrigger raises the zones' events, which may let the system go, or
  // its bank or camera (or set others): the system is held to the end of the
  // update, the bank and the camera are taken again.
  COM_INSTANCE self;
  if (m_retriggerPending) {
    // Cleared before the events are raised, so that a bank set by one of them can ask for its own
    // retrigger.
    m_retriggerPending = false;
    self = KCOM::HoldAcrossEvents(this);
    bank->RetriggerZones(m_target);
    bank = GetZoneBank();
    camera = GetCamera();
    if (bank == nullptr || camera == nullptr) return;
  }
  ZONE_BANK_ELM* element = KCOM::OfClass<ZONE_BANK_ELM>(bank->GetCurrentElement());
  // Between zones the bank has no current element; the last one keeps the camera following its
  // rail.
  if (element == nullptr) element = GetLastElement();
  if (element != nullptr) {
    // A placement a load put back stands for the first element the bank
    // finds: its cameras are taken without a cut or a placement, so the
    // camera stays as saved until the next update.
    const bool adopted = m_placementLoaded && element != GetLastElement();
    if (element != GetLastElement()) {
      m_lastElement = COM_INSTANCE(element->GetHandle());
      if (!adopted) m_changed = true;
      m_placementLoaded = false;
      bank->ClearChanged();
      element->GetZoneRect(m_zoneRect[2], m_zoneRect[3], m_zoneRect[0], m_zoneRect[1]);
      LoadElementCameras(element);
      if (adopted) {
        // The smoothing goes on from the saved eye and focal angle.
        const float dt = GetClampedFrameTimeMs();
        ClearEyeAverages();
        m_eyeAverages[0].AddSample(m_eye.x, dt, 1.0f);
        m_eyeAverages[1].AddSample(m_eye.y, dt, 1.0f);
        m_eyeAverages[2].AddSample(m_eye.z, dt, 1.0f);
        m_focalAverage.Clear();
        m_focalAverage.AddSample(camera->GetFocalAngle(), dt, 1.0f);
        return;
      }
    }
    ComputeCamera();
    CheckView();
    const POINT3D c = camera->GetGlobalPosition();
    UpdateBlendFactor();
    // The camera already stands within 0.1 of the wanted eye, so a pending cut would not show and
    // is dropped. With a standing target there is nothing left to do either, and the update ends
    // without touching the camera.
    if ((c - m_eye).GetLength() < 0.1f) {
      m_changed = false;
      SCRIPT_ENTITY_ABC* target = GetTarget();
      if (target != nullptr && target->IsStanding()) return;
    }
    if (!m_changed) {
      const float dt = GetClampedFrameTimeMs();
      for (int32_t axis = 0; axis < 3; ++axis) {
        const float value = axis == 0 ? m_eye.x : axis == 1 ? m_eye.y : m_eye.z;
        m_eyeAverages[axis].AddSample(value, dt, 1.0f);
      }
      // The average replaces the raw eye, so the camera trails the rail position over the eye
      // window. ComputeCamera sets the raw eye again on the next update when the mode has a rail.
      m_eye = POINT3D(m_eyeAverages[0].GetAverage(), m_eyeAverages[1].GetAverage(), m_eyeAverages[2].GetAverage());
      ApplyToCamera();
      return;
    }
    Cut();
    return;
  }
  // No element is current and none was used before, so the eye stays where it is and only the
  // look-at point and framing follow the target.
  CheckView();
  if (!m_changed) {
    ApplyToCamera();
    return;
  }
  Cut();
}

// Jumps to the new eye without blending. It relies on m_changed still being set, so that the
// closing ApplyToCamera takes the new orientation whole and then clears the flag.
void ZONE_SYSTEM::Cut() {
  SCRIPT_CAMERA* camera = GetCamera();
  M3D::NODE* node = camera != nullptr ? camera->GetNode() : nullptr;
  if (node == nullptr) return;
  // Taken before the camera moves, while it still has its old placement.
  CaptureHeading();
  camera->SetGlobalPosition(m_eye);
  camera->LookAtPoint(m_lookAt);
  m_modeChangedThisFrame = true;
  QUATERNION nodeRotation;
  GetNodeRotation(node, nodeRotation);
  m_previousOrientation.SetMul(nodeRotation, m_roll);
  QUATERNION framing;
  GetFramingRotation(0.0f, m_verticalFraming, framing);
  // Copied because the product is written into the quaternion that is also its right operand.
  const QUATERNION turned = m_previousOrientation;
  m_previousOrientation.SetMul(framing, turned);
  m_currentOrientation = m_previousOrientation;
  node->SetGlobalRotationMatrix(m_currentOrientation);
  camera->SetFocalAngle(FocalAngleFromAverage());
  const float dt = GetClampedFrameTimeMs();
  // The averages restart from one sample at the new eye; older samples would pull the camera back
  // towards the place it has just left.
  ClearEyeAverages();
  m_eyeAverages[0].AddSample(m_eye.x, dt, 1.0f);
  m_eyeAverages[1].AddSample(m_eye.y, dt, 1.0f);
  m_eyeAverages[2].AddSample(m_eye.z, dt, 1.0f);
  ApplyToCamera();
}

// ---------------------------------------------------------------- cameras of an element

void ZONE_SYSTEM::LoadElementCameras(ZONE_BANK_ELM* element) {
  if (element == nullptr) return;
  for (int32_t mode = 0; mode < 4; ++mode) {
    const int32_t members = ZoneSystemMemberCount(element, mode);
    if (members < 1) continue;
    SCRIPT_CAMERA* first = SCRIPT_CAMERA::From(element->GetZoneMember(mode, 0));
    if (first == nullptr) continue;
    SCRIPT_CAMERA* second = members >= 2 ? SCRIPT_CAMERA::From(element->GetZoneMember(mode, 1)) : nullptr;
    // A single camera fills both ends of the rail, so every interpolation yields that camera and
    // no special case is needed later.
    if (second == nullptr) second = first;
    SCRIPT_CAMERA* cameras[2] = {first, second};
    for (int32_t k = 0; k < 2; ++k) {
      m_positions[mode][k] = cameras[k]->GetGlobalPosition();
      m_focalAngles[mode][k] = cameras[k]->GetFocalAngle();
      m_rotations[mode][k] = cameras[k]->GetGlobalRotation();
    }
    m_directionSettings[mode] = element->GetZoneListSetting(mode);
  }
  // The current mode may have no camera in this element; the turn moves on to the next mode that
  // has one.
  if (!ZoneSystemHasMembers(element, m_mode)) TurnModeForward();
}

POINT3D ZONE_SYSTEM::LerpClampedPerAxis(const POINT3D& a, const POINT3D& b, float t) {
  auto axis = [t](float p, float q) {
    const float v = t * p + (1.0f - t) * q;
    return std::clamp(v, std::min(p, q), std::max(p, q));
  };
  return POINT3D(axis(a.x, b.x), axis(a.y, b.y), axis(a.z, b.z));
}

void ZONE_SYSTEM::ComputeCamera() {
  POINT3D p;
  GetTargetPosition(p);
  // Elements 0 and 1 hold one corner's x and z, elements 2 and 3 the opposite corner's. The rail
  // position is 1 at the first corner and 0 at the second: with x from 100 to 500 and the target
  // at 200, tx = 300 / 400 = 0.75.
  const float width = m_zoneRect[2] - m_zoneRect[0];
  const float depth = m_zoneRect[3] - m_zoneRect[1];
  // A rectangle without width or depth has no rail position: t = 0.
  const float tx = width != 0.0f ? (m_zoneRect[2] - p.x) / width : 0.0f;
  const float tz = depth != 0.0f ? (m_zoneRect[3] - p.z) / depth : 0.0f;
  const int32_t setting = GetDirectionSetting(m_mode);
  float t = 0.0f;
  // With any other setting the eye is left as it was and t stays 0.
  if (setting == SETTING_RAIL_Z || setting == SETTING_RAIL_X) {
    const float along = setting == SETTING_RAIL_Z ? tz : tx;
    t = std::clamp(along, 0.0f, 1.0f);
    m_eye = LerpClampedPerAxis(m_positions[m_mode][0], m_positions[m_mode][1], along);
  }
  UpdateRailRoll(t);
  UpdateRailFocalAngle(t);
}

void ZONE_SYSTEM::UpdateRailRoll(float t) {
  ZONE_BANK* bank = GetZoneBank();
  // While only the last element is in use, the roll keeps its value; the focal angle has the same
  // condition and its average then gets no new samples.
  if (bank == nullptr || !bank->HasCurrentElement() || m_mode < 0 || m_mode > 3) return;
  // Only the two rolls are used. Pitch and heading are scratch outputs, since the direction comes
  // from looking at the target.
  QUATERNION pitch, heading, firstRoll, secondRoll;
  m_rotations[m_mode][0].DecomposeHeadingPitchRoll(pitch, heading, firstRoll);
  m_rotations[m_mode][1].DecomposeHeadingPitchRoll(pitch, heading, secondRoll);
  QUATERNION roll;
  roll.Slerp(t, firstRoll, secondRoll);
  // Outside a cut the roll closes in by a fixed fraction per update, whatever the frame time; a
  // cut takes it whole.
  if (!m_changed) {
    const QUATERNION previous = m_roll;
    m_roll.Slerp(ROLL_STEP, previous, roll);
  } else {
    m_roll = roll;
  }
}

void ZONE_SYSTEM::UpdateRailFocalAngle(float t) {
  ZONE_BANK* bank = GetZoneBank();
  if (bank == nullptr || !bank->HasCurrentElement() || m_mode < 0 || m_mode > 3) return;
  // Weighted like the eye, with t on the first camera: angles 1.0 and 0.6 at t = 0.75 give 0.9. On
  // a cut the old samples are dropped first, so the new camera's angle is not blended with the
  // former one.
  const float f = t * m_focalAngles[m_mode][0] + (1.0f - t) * m_focalAngles[m_mode][1];
  if (m_changed) m_focalAverage.Clear();
  m_focalAverage.AddSample(f, GetClampedFrameTimeMs(), 1.0f);
}

// ---------------------------------------------------------------- view and placement

void ZONE_SYSTEM::TurnForView() {
  // Goes on in the direction already taken: back after a turn back alone, otherwise forward.
  // Reversing would return to the mode just left.
  if (m_turnedBack && !m_turnedForward)
    TurnToCamerasBack();
  else
    TurnToCamerasForward();
  // Set before Update so that the new mode's cameras are reached by a cut and not by a slide.
  m_changed = true;
  Update();
}

void ZONE_SYSTEM::CheckView() {
  POINT3D p;
  GetTargetPosition(p);
  const float previousHeight = m_lookAt.y;
  m_lookAt = POINT3D(p.x, 0.0f, p.z);
  // Eyes above this height lower the framing by their height, others by their horizontal distance.
  // With m_highHeight = 180, an eye 270 above the line gives v = 50 and f of about 0.167; at 540
  // above, f reaches 0.
  const float y = p.y + 1.5f * m_highHeight;
  float f;
  if (y < m_eye.y) {
    const float v = (m_eye.y - y) * 100.0f / (3.0f * m_highHeight);
    f = ClampFloat(0.33333f - v * 0.0033333f, 0.0f, 0.33333f);
  } else {
    const float dx = m_eye.x - p.x, dz = m_eye.z - p.z;
    // The first 180 units have no effect. At a distance of 430, d is 250 and f is about 0.25; from
    // 680 on it stays at its floor of about 0.167.
    const float d = std::max(std::sqrt(dx * dx + dz * dz) - 180.0f, 0.0f);
    f = ClampFloat(0.33333f - (d * 100.0f / 500.0f) * 0.0016666f, 0.16666f, 0.33333f);
  }
  const float h = p.y + m_highHeight - 10.0f;
  // The look-at height holds still until the target's height has moved by more than the dead band,
  // so small vertical movements do not shake the view.
  m_lookAt.y = std::fabs(previousHeight - h) > LOOK_AT_DEAD_BAND ? h : previousHeight;
  const float a = GetViewAngleFromDown();
  // Each update takes 0.9 percent of the way to f, so about 77 updates cover half of it. A cut
  // takes f at once.
  m_verticalFraming = m_changed ? f : m_verticalFraming * 0.991f + f * 0.009f;
  if (a < MIN_VIEW_ANGLE_FROM_DOWN) {
    ++m_viewCheckCount;
    // The limit ends the recursion when no mode gives an acceptable view; the last one tried is
    // then kept.
    if (m_viewCheckCount < MAX_VIEW_CHECKS) TurnForView();
  }
}

void ZONE_SYSTEM::ApplyToCamera() {
  SCRIPT_CAMERA* camera = GetCamera();
  M3D::NODE* work = GetWorkNode();
  M3D::NODE* node = camera != nullptr ? camera->GetNode() : nullptr;
  if (work == nullptr || node == nullptr) return;
  // The look-at rotation is worked out on a helper node, so that roll, framing and smoothing can
  // be added before the camera gets its final orientation.
  work->SetGlobalPosition(m_eye, false);
  work->LookAt(m_lookAt);
  QUATERNION q;
  GetNodeRotation(work, q);
  QUATERNION v;
  v.SetMul(m_roll, q);
  v.Normalize();
  node->SetGlobalRotationMatrix(v);
  camera->SetGlobalPosition(m_eye);
  camera->SetFocalAngle(GetLastElement() != nullptr ? FocalAngleFromAverage() : DEFAULT_FOCAL_ANGLE);
  QUATERNION framing;
  GetFramingRotation(0.0f, m_verticalFraming, framing);
  framing.Normalize();
  QUATERNION n;
  n.SetMul(framing, v);
  if (!m_changed)
    m_currentOrientation.Slerp(m_orientationSmoothing, n, m_previousOrientation);
  else
    m_currentOrientation = n;
  m_currentOrientation.Normalize();
  node->SetGlobalRotationMatrix(m_currentOrientation);
  // Measured only now, because the coverage depends on the position, focal angle and orientation
  // just given to the camera.
  if (GetTargetScreenCoverage() > m_maxScreenCoverage) {
    ++m_viewCheckCount;
    if (m_viewCheckCount < MAX_VIEW_CHECKS) TurnForView();
  }
  m_changed = false;
  m_previousOrientation = m_currentOrientation;
}

// ---------------------------------------------------------------- turns and modes

ZONE_BANK_ELM* ZONE_SYSTEM::TurnElement(bool allowLast) const {
  ZONE_BANK* bank = GetZoneBank();
  ZONE_BANK_ELM* element = bank != nullptr ? KCOM::OfClass<ZONE_BANK_ELM>(bank->GetCurrentElement()) : nullptr;
  // Turns asked for through the mode need a current element and pass false; turns for a refused
  // view may also use the last one.
  if (element == nullptr && allowLast) element = GetLastElement();
  return element;
}

// Returns the first mode in the given direction that has members. The circle's last step is the
// current mode itself, so that mode is returned when it alone has members; -1 means that none has,
// or that the element is null.
int32_t ZONE_SYSTEM::NextModeWithMembers(ZONE_BANK_ELM* element, bool forward) const {
  int32_t mode = m_mode;
  // One circle at most: a zone whose lists are all empty keeps its mode.
  for (int32_t step = 0; step < 4; ++step) {
    mode = forward ? ModeTurnedForward(mode) : ModeTurnedBack(mode);
    if (ZoneSystemHasMembers(element, mode)) return mode;
  }
  return -1;
}

void ZONE_SYSTEM::TurnModeForward() {
  ZONE_BANK* bank = GetZoneBank();
  if (bank == nullptr || !bank->HasCurrentElement()) return;
  // Noted before the search, so the direction counts even when no mode is found.
  m_turnedForward = true;
  const int32_t mode = NextModeWithMembers(TurnElement(false), true);
  if (mode < 0) return;
  m_mode = mode;
  m_modeChangedThisFrame = true;
  CaptureHeading();
  ClearEyeAverages();
  m_focalAverage.Clear();
  m_changed = true;
}

void ZONE_SYSTEM::TurnModeBack() {
  ZONE_BANK* bank = GetZoneBank();
  if (bank == nullptr || !bank->HasCurrentElement()) return;
  m_turnedBack = true;
  const int32_t mode = NextModeWithMembers(TurnElement(false), false);
  if (mode < 0) return;
  m_mode = mode;
  m_modeChangedThisFrame = true;
  CaptureHeading();
  ClearEyeAverages();
  m_changed = true;
}

// Unlike TurnModeForward, this works from the last element too and leaves m_changed to
// TurnForView, its caller, which sets it whether or not a mode was found.
void ZONE_SYSTEM::TurnToCamerasForward() {
  ZONE_BANK_ELM* element = TurnElement(true);
  if (element == nullptr) return;
  m_turnedForward = true;
  const int32_t mode = NextModeWithMembers(element, true);
  if (mode < 0) return;
  m_mode = mode;
  m_modeChangedThisFrame = true;
  ClearEyeAverages();
  m_focalAverage.Clear();
}

void ZONE_SYSTEM::TurnToCamerasBack() {
  ZONE_BANK_ELM* element = TurnElement(true);
  if (element == nullptr) return;
  m_turnedBack = true;
  const int32_t mode = NextModeWithMembers(element, false);
  if (mode < 0) return;
  m_mode = mode;
  m_modeChangedThisFrame = true;
  ClearEyeAverages();
  m_focalAverage.Clear();
}

void ZONE_SYSTEM::SetMode(int32_t mode) {
  // A setting of 0 marks a mode that the loaded cameras do not serve, or a number outside 0 to 3;
  // the request is dropped and the current mode stays.
  if (GetDirectionSetting(mode) == 0) return;
  CAM_SYSTEM_ABC::SetMode(mode);
  m_changed = true;
}

}  // namespace VYN::SINT
