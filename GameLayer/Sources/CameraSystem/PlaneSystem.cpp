/*
 * Works out an orbiting or axis-bound eye each frame, tests it against collision geometry and
 * eases the camera towards it. FrameUpdate gates Update, which takes the wanted eye from
 * ComputeCamera and the aim from LookAtHeight, runs the segment test and ends in ApplyToCamera.
 * Azimuth, current distance and mode carry over between frames, while m_changed asks for a cut in
 * place of an eased move. A bank must be set first, since Update returns without one. Azimuths are
 * radians in the XZ plane, measured from +X towards +Z.
 */
#include "GameLayer/Sources/CameraSystem/PlaneSystem.h"

#include <algorithm>
#include <cmath>

#include "3DEngine/Sources/Collision/CollisionEntity.h"
#include "3DEngine/Sources/Collision/CollisionManager.h"
#include "3DEngine/Sources/Display/Viewport.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/CameraBank/CamBankElmAbc.h"
#include "GameLayer/Sources/CameraBank/CamBankRecords.h"
#include "GameLayer/Sources/CameraBank/PlaneBank.h"
#include "GameLayer/Sources/CameraBank/RepulsorBank.h"
#include "GameLayer/Sources/CameraBank/SectorRemoverBank.h"
#include "GameLayer/Sources/Character/Character.h"
#include "GameLayer/Sources/Primitive/ScriptPrimitiveSet.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Obb.h"
#include "KernelCore/Sources/Math/Quaternion.h"
#include "KernelCore/Sources/Math/Scalar.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

constexpr float kPlanePi = 3.1415927f;
constexpr float kPlaneTwoPi = 6.2831855f;
constexpr float kPlaneHalfPi = 1.5707964f;
constexpr float kPlaneQuarterPi = 0.78539819f;

void InitPlaneSystemClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_planeSystemDescriptor(VYN_STRING(""), PLANE_SYSTEM::CLASS_ID, nullptr,
                                                      static_cast<int32_t>(sizeof(PLANE_SYSTEM)),
                                                      &InitPlaneSystemClass, VYN_STRING(""),
                                                      CAM_SYSTEM_ABC::GetClassDescriptor());

// Each entry holds a method number, its argument letters and its result letter: CallMethod reads
// "f" with Float and "r" with Object, and '-' means it stores no result.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE PLANE_SYSTEM_METHODS[] = {
    {50, "f", '-'}, {51, "", 'f'}, {52, "", '-'}, {53, "", '-'}, {54, "r", '-'}, {55, "r", '-'},
    {56, "f", '-'}, {57, "", 'f'}, {58, "f", '-'}, {59, "f", '-'}, {60, "", 'f'}, {61, "", 'f'}};
constexpr int32_t PLANE_SYSTEM_METHOD_COUNT =
    static_cast<int32_t>(sizeof(PLANE_SYSTEM_METHODS) / sizeof(PLANE_SYSTEM_METHODS[0]));

// Registration counts up from 50 and takes only the number of entries from the table, so the
// table's numbers must start at 50 and have no gaps.
template <int32_t... N>
void AddPlaneSystemMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  (KSERV::AddScriptMethod(descriptor, 50 + N, &KCOM::CLASS_REGISTRATION::Method<PLANE_SYSTEM, 50 + N>), ...);
}

void InitPlaneSystemClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<PLANE_SYSTEM, &s_planeSystemDescriptor>(descriptor);
  AddPlaneSystemMethods(descriptor, std::make_integer_sequence<int32_t, PLANE_SYSTEM_METHOD_COUNT>());
}

// The share of a gap the approach keeps after dt_ms: 0.9 per 16 ms.
float KeptShare(float dtMs) {
  // The exponent makes the result independent of how time is cut into frames: one frame of 32 ms
  // keeps 0.9 squared, or 0.81, the same as two frames of 16 ms.
  return std::pow(PLANE_SYSTEM::APPROACH_KEPT, dtMs * PLANE_SYSTEM::APPROACH_PER_MS);
}

// The heading of a horizontal unit direction: acos(x) + pi when z > 0,
// else pi - acos(x).
float HeadingOf(const VECTOR& direction) {
  // The result is the direction's own angle plus pi, which is the azimuth of an eye placed behind
  // something facing that way. A forward of (0, 0, 1) gives pi/2 + pi = 4.71, and an eye at that
  // azimuth lies towards -Z.
  const float a = ClampedACos(direction.x);
  return direction.z > 0.0f ? a + kPlanePi : kPlanePi - a;
}

// The direction made horizontal and unit; false when nothing is left.
bool Horizontal(VECTOR& v) {
  v.y = 0.0f;
  const float length = std::sqrt(v.x * v.x + v.z * v.z);
  // Tested before the divisions: a purely vertical vector has no horizontal part and would divide
  // by zero. The caller's vector has already lost its y by then.
  if (length <= 0.0f) return false;
  v.x /= length;
  v.z /= length;
  return true;
}

}  // namespace

PLANE_SYSTEM::PLANE_SYSTEM(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : CAM_SYSTEM_ABC(descriptor, handle) {
  // Assigned here because m_mode belongs to the base. When orbiting, the first ComputeCamera
  // replaces it with the mode of the azimuth.
  m_mode = 1;
}

PLANE_SYSTEM::~PLANE_SYSTEM() {
  m_debugPrimitives.Clear();
  m_currentPlaneElement.Clear();
}

KCOM::COMMUNICATOR_DESCRIPTOR* PLANE_SYSTEM::GetClassDescriptor() { return &s_planeSystemDescriptor; }

PLANE_SYSTEM* PLANE_SYSTEM::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<PLANE_SYSTEM>(reference.GetCommunicator(0));
}

CAM_BANK_ELM_ABC* PLANE_SYSTEM::GetCurrentPlaneElement() const {
  return CAM_BANK_ELM_ABC::From(m_currentPlaneElement);
}

int32_t PLANE_SYSTEM::ModeOfAzimuth(float azimuth) {
  // Shifting by pi/4 turns the limits into multiples of pi/2, so each mode covers a quarter turn
  // centred on the azimuth SetMode gives it. Azimuth 1.57 becomes 0.79 and gives mode 1; 6.0
  // becomes 5.21, past the last limit, and gives mode 3 like the values near 0.
  const float a = azimuth - kPlaneQuarterPi;
  if (a < 0.0f) return 3;
  if (a < kPlaneHalfPi) return 1;
  if (a < kPlanePi) return 2;
  if (a < 4.712389f) return 0;
  return 3;
}

// ---------------------------------------------------------------- the bank

void PLANE_SYSTEM::SetCamBank(const COM_INSTANCE& bank) {
  CAM_SYSTEM_ABC::SetCamBank(bank);
  CAM_BANK_ABC* cameraBank = CAM_BANK_ABC::From(bank);
  if (cameraBank == nullptr) return;
  if (cameraBank->HasRepulsorBank()) SetRepulsorBank(*cameraBank->GetRepulsorBankRef());
  if (cameraBank->HasRemoverBank()) {
    SetRemoverBank(*cameraBank->GetRemoverBankRef());
    M3D::COLLISION_MANAGER* collisions = M3D::COLLISION_MANAGER::GetInstancePointer();
    // Clearing comes before marking, so that cells marked for an earlier bank's boxes do not stay
    // marked under the new one.
    if (collisions != nullptr) collisions->UnmarkMeshCells();
    if (SECTOR_REMOVER_BANK* remover = cameraBank->GetRemoverBank()) {
      remover->UpdateBoxes();
      const KCORE::AABB* boxes = nullptr;
      int32_t count = 0;
      remover->GetBoxes(boxes, count);
      if (collisions != nullptr)
        for (int32_t i = 0; i < count; ++i) collisions->MarkMeshCells(boxes[i]);
    }
  }
  if (PLANE_BANK* planes = PLANE_BANK::From(bank)) {
    const float distance = planes->GetCameraDistance();
    // LookAtHeight divides by this distance, so a bank value of 0 is raised to 1.0.
    m_cameraDistance = distance <= MIN_CAMERA_DISTANCE ? MIN_CAMERA_DISTANCE : distance;
    m_currentDistance = m_cameraDistance;
    m_focalAngle = planes->GetFocalAngle();
  }
}

// ---------------------------------------------------------------- placement

bool PLANE_SYSTEM::TargetForward(VECTOR& forward) {
  SCRIPT_ENTITY_ABC* target = GetTarget();
  M3D::NODE* node = target != nullptr ? target->GetNode() : nullptr;
  if (node == nullptr) return false;
  const MATRIX& m = node->GetGlobalMatrix();
  m.TransformVector(VECTOR(0.0f, 0.0f, 1.0f), forward);
  return Horizontal(forward);
}

POINT3D PLANE_SYSTEM::TargetCollisionPosition() {
  SCRIPT_ENTITY_ABC* target = GetTarget();
  if (target == nullptr) return POINT3D(0.0f, 0.0f, 0.0f);
  POINT3D position = target->GetGlobalPosition();
  M3D::COLLISION_MANAGER* collisions = M3D::COLLISION_MANAGER::GetInstancePointer();
  M3D::NODE* node = target->GetNode();
  if (collisions != nullptr && node != nullptr) {
    if (const M3D::COLLISION_ENTITY* entity = collisions->FindEntityOfNode(node)) {
      // The collision entity's position is two-dimensional: its y is the world's z. The height
      // stays the one from the target's global position.
      position.x = entity->GetCurrentPosition().x;
      position.z = entity->GetCurrentPosition().y;
    }
  }
  return position;
}

void PLANE_SYSTEM::ComputeCamera() {
  SCRIPT_ENTITY_ABC* target = GetTarget();
  if (target == nullptr) return;
  POINT3D cached;
  GetTargetPosition(cached);
  const POINT3D p = target->GetGlobalPosition();
  const float dt = GetClampedFrameTimeMs();
  VECTOR forward(0.0f, 0.0f, 1.0f);
  // Without a node, forward keeps the (0, 0, 1) set above, so the fixed axes still have a
  // direction to use.
  const bool hasForward = TargetForward(forward);
  VECTOR eye;
  if (m_fixedAxis) {
    if ((m_mode == 0 || m_mode == 2 || m_mode == 3) && target->GetMotionKit().IsNull()) {
      // The other axes follow a target that moves by itself only.
      m_mode = 1;
      m_modeChangedThisFrame = true;
      CaptureHeading();
      m_changed = true;
      // The second pass goes no deeper, since mode 1 fails the test that led here. With m_changed
      // set, Update then cuts to the new place.
      ComputeCamera();
      return;
    }
    // Forward turned a quarter turn in the horizontal plane: (0, 0, 1) gives a side of (1, 0, 0),
    // so mode 2 puts the eye towards -X and mode 3 towards +X.
    const VECTOR side(forward.z, forward.y, -forward.x);
    const float d = m_cameraDistance;
    switch (m_mode) {
      case 0: eye = p + forward * d; break;
      case 2: eye = p - side * d; break;
      case 3: eye = p + side * d; break;
      default: eye = p - forward * d; break;
    }
  } else {
    if (m_lookFlag && hasForward) {
      const float heading = HeadingOf(forward);
      float gap = heading - m_azimuth;
      // Takes the shorter way round. With a heading of 6.2 and an azimuth of 0.1 the gap of 6.1
      // becomes about -0.18, so the camera swings back slightly instead of making nearly a full
      // turn.
      if (std::fabs(gap) > kPlanePi) gap += gap > 0.0f ? -kPlaneTwoPi : kPlaneTwoPi;
      m_azimuth += gap * (1.0f - KeptShare(dt));
    } else if (!m_lookFlag) {
      m_azimuth += (m_horizontalLookOffset - m_verticalLookOffset) / LOOK_TURN_DIVISOR * dt;
    }
    // Brings the azimuth back by one turn, which also covers the negative values TurnModeForward
    // and SetModeFromAngle can leave; ModeOfAzimuth expects a value within 0 to two pi.
    if (m_azimuth > kPlaneTwoPi) m_azimuth -= kPlaneTwoPi;
    if (m_azimuth < 0.0f) m_azimuth += kPlaneTwoPi;
    // Growth is limited by time: with a grow time of 4, a 16 ms frame adds 4 units. The result is
    // capped at the camera distance, which wins even when it is below the minimum orbit.
    const float grown = m_currentDistance + dt / m_growTime;
    const float r = m_cameraDistance < grown ? m_cameraDistance : std::max(grown, MIN_ORBIT_DISTANCE);
    m_offset = VECTOR(r * std::cos(m_azimuth), 0.0f, r * std::sin(m_azimuth));
    eye = p + m_offset;
    m_mode = ModeOfAzimuth(m_azimuth);
  }

  // The plane element at the eye, else at the target.
  CAM_BANK_ABC* bank = GetCamBank();
  CAM_BANK_ELM_ABC* element = nullptr;
  if (bank != nullptr) {
    // The eye tested here is still at the target's height; the height offsets are added only when
    // m_eye is written below.
    element = bank->FindElementAtPoint(eye);
    if (element == nullptr) element = bank->FindElementAtPoint(p);
  }
  if (element != nullptr) {
    // The flag keeps the heading from being captured again while a mode change is already marked,
    // as after the fixed-axis fallback above.
    if (element != GetCurrentPlaneElement() && !m_modeChangedThisFrame) {
      CaptureHeading();
      m_modeChangedThisFrame = true;
    }
    m_currentPlaneElement = COM_INSTANCE(element->GetHandle());
  }
  // The last element found stays current when neither point is in one, so the eye stops being
  // updated only before the first find or after Reset. The azimuth and mode worked out above are
  // kept even then.
  if (m_currentPlaneElement.IsNull()) return;
  m_eye = POINT3D(eye.x, m_highHeight + p.y + m_heightOffset, eye.z);
}

float PLANE_SYSTEM::LookAtHeight() {
  SCRIPT_ENTITY_ABC* target = GetTarget();
  if (target == nullptr) return m_lookAt.y;
  const POINT3D position = target->GetGlobalPosition();
  const VECTOR probe(position.x, position.y + GROUND_PROBE_RAISE, position.z);
  float ground = probe.y;
  M3D::COLLISION_MANAGER* collisions = M3D::COLLISION_MANAGER::GetInstancePointer();
  // The probe height is put back on failure, so the result does not depend on what the query left
  // in ground.
  if (collisions == nullptr || !collisions->GetHighestFloorBelow(probe, ground)) ground = probe.y;
  const float dx = m_eye.x - position.x, dz = m_eye.z - position.z;
  const float d = std::sqrt(dx * dx + dz * dz);
  // At the full camera distance the aim drops by 15 + 15 = 30, and at half of it by 22.5, so the
  // view tilts up a little as the eye is pulled in.
  return m_highHeight + ground - LOOK_AT_DROP - LOOK_AT_DROP * d / m_cameraDistance;
}

void PLANE_SYSTEM::CheckView() { m_lookAt.y = LookAtHeight(); }

void PLANE_SYSTEM::Update() {
  SCRIPT_CAMERA* camera = GetCamera();
  CAM_BANK_ABC* bank = GetCamBank();
  if (camera == nullptr || bank == nullptr) return;
  const float dt = GetClampedFrameTimeMs();
  // The place the camera really has now, read before anything moves: the easing below starts from
  // it, and it decides between the two collision results.
  VECTOR c = camera->GetGlobalPosition();
  ComputeCamera();
  const POINT3D ground = TargetCollisionPosition();
  m_lookAt = POINT3D(ground.x, LookAtHeight(), ground.z);
  VECTOR eye = m_eye;
  // Tested after ComputeCamera, which can set it too. Making c equal to the eye leaves the easing
  // no gap to close, so the eye lands in one step.
  if (m_changed) {
    m_currentDistance = MIN_ORBIT_DISTANCE;
    eye.x = m_lookAt.x + m_cameraDistance * std::cos(m_azimuth);
    eye.z = m_lookAt.z + m_cameraDistance * std::sin(m_azimuth);
    c = eye;
  }
  // Shrinking is limited by time as well: from 350 with a shrink time of 2, a 16 ms frame gives
  // 342, and the value never goes below 60.
  const float radius = std::max(MIN_ORBIT_DISTANCE, m_currentDistance - dt / m_shrinkTime);

  // The level's walls, and the repulsor bank's boxes when there is one.
  int32_t flags = bank->GetCollisionFlags();
  const KCORE::OBB* boxes = nullptr;
  int32_t boxCount = 0;
  if (ZONE_BANK_REPULSOR* repulsors = ZONE_BANK_REPULSOR::From(GetRepulsorBank())) {
    // The boxes are refreshed before their pointer is taken; the pointer is used by the segment
    // test in this same call and is not kept.
    repulsors->UpdateBoxes();
    boxes = repulsors->GetBoxes().empty() ? nullptr : repulsors->GetBoxes().data();
    boxCount = repulsors->GetBoxCount();
    flags |= REPULSOR_BOXES_FLAG;
  }
  M3D::COLLISION_MANAGER* collisions = M3D::COLLISION_MANAGER::GetInstancePointer();
  VECTOR first, second;
  if (collisions != nullptr &&
      collisions->TestSegment(m_lookAt, eye, first, second, boxes, boxCount, radius, flags)) {
    const VECTOR w = m_lookAt - c;
    // Picks the point lying further towards the camera's present side of the look-at point. With
    // the aim at 0, the camera at x = 100 and results at 50 and -50, the products are 5000 and
    // -5000, so the point at 50 wins. A tie takes the second.
    eye = (m_lookAt - second).Dot(w) < (m_lookAt - first).Dot(w) ? first : second;
    VECTOR u = m_lookAt - eye;
    // Adopts the azimuth of the eye the collision gave, so the next frame orbits on from there
    // rather than from the blocked position. An eye straight above or below the aim leaves the
    // azimuth alone.
    if (!m_fixedAxis && Horizontal(u)) m_azimuth = HeadingOf(u);
  }
  m_offset = eye - m_lookAt;
  m_offset.y = 0.0f;
  m_currentDistance = m_offset.GetLength();
  // Scales the stored offset to the limit: a length of 400 with a camera distance of 350 is
  // multiplied by 0.875. The next frame's growth and shrinking start from this distance.
  if (m_currentDistance > m_cameraDistance) {
    m_offset = m_offset * (m_cameraDistance / m_currentDistance);
    m_currentDistance = m_cameraDistance;
  }

  if (m_active && m_changed) {
    // A cut.
    CaptureHeading();
    // m_eye must be written before CheckView, because the look-at height depends on the eye's
    // horizontal distance.
    m_eye = POINT3D(eye);
    camera->SetGlobalPosition(m_eye);
    CheckView();
    camera->LookAtPoint(m_lookAt);
    m_modeChangedThisFrame = true;
    if (M3D::NODE* node = camera->GetNode()) {
      // Both orientations are taken from the node just turned, so no trace of the view before the
      // cut remains in them.
      m_previousOrientation = node->GetGlobalRotation();
      m_currentOrientation = m_previousOrientation;
    }
  } else {
    // A 16 ms frame closes a tenth of the gap: 50 units away, the eye moves 5. An inactive system
    // with a pending change also comes here, and reaches the eye at once because c equals it.
    const float approach = 1.0f - KeptShare(dt);
    m_eye = POINT3D(c + (eye - c) * approach);
    CheckView();
  }
  ApplyToCamera();
}

void PLANE_SYSTEM::ApplyToCamera() {
  SCRIPT_CAMERA* camera = GetCamera();
  M3D::NODE* work = GetWorkNode();
  M3D::NODE* cameraNode = camera != nullptr ? camera->GetNode() : nullptr;
  if (m_active && work != nullptr && cameraNode != nullptr) {
    // The aiming is done on the work node, and only the finished rotation and position are passed
    // to the camera's node.
    work->SetGlobalPosition(m_eye, false);
    work->LookAt(m_lookAt);
    work->GetGlobalMatrix();
    m_currentOrientation = work->GetGlobalRotation();
    cameraNode->SetGlobalRotationMatrix(m_currentOrientation);
    camera->SetGlobalPosition(m_eye);
    camera->SetFocalAngle(m_focalAngle);
    m_previousOrientation = m_currentOrientation;
  }
  // Cleared even when nothing was applied, so an inactive system runs a single Update per change
  // instead of one every frame.
  m_changed = false;
}

void PLANE_SYSTEM::FrameUpdate() {
  // A pending change lets an inactive system through, so that its eye and distance are already
  // worked out when it takes over.
  if (!m_active && !m_changed) return;
  if (GetCamBank() == nullptr || !IsTargetReady() || !HasCamera()) return;
  SCRIPT_ENTITY_ABC* target = GetTarget();
  if (target == nullptr || (target->GetFlags() & SEF_TRIGGERS_ZONES) == 0) return;
  Update();
}

// ---------------------------------------------------------------- modes and turns

void PLANE_SYSTEM::TurnModeForward() {
  CAM_SYSTEM_ABC::TurnModeForward();
  m_changed = true;
  // May go below zero, which ComputeCamera wraps: from 0 the azimuth becomes -1.57, then 4.71, and
  // so mode 0. The change flag makes the next Update cut to the new side.
  m_azimuth -= kPlaneHalfPi;
  m_offset = VECTOR(0.0f, 0.0f, 0.0f);
}

void PLANE_SYSTEM::TurnModeBack() {
  CAM_SYSTEM_ABC::TurnModeBack();
  m_changed = true;
  m_azimuth += kPlaneHalfPi;
  m_offset = VECTOR(0.0f, 0.0f, 0.0f);
}

void PLANE_SYSTEM::SetMode(int32_t mode) {
  m_offset = VECTOR(0.0f, 0.0f, 0.0f);
  // Each azimuth is the middle of the mode's quarter in ModeOfAzimuth, so an orbiting
  // ComputeCamera derives the same mode again. Another number leaves the azimuth as it is.
  switch (mode) {
    case 0: m_azimuth = 4.712389f; break;
    case 1: m_azimuth = 1.5707964f; break;
    case 2: m_azimuth = 3.1415927f; break;
    case 3: m_azimuth = 0.0f; break;
    default: break;
  }
  CAM_SYSTEM_ABC::SetMode(mode);
}

// Angle 0 gives -1.57, which the next orbiting ComputeCamera wraps to 4.71 and reads as mode 0.
void PLANE_SYSTEM::SetModeFromAngle(float angle) { m_azimuth = -angle - kPlaneHalfPi; }

void PLANE_SYSTEM::Activate() {
  // Cleared so that a look input left from an earlier activation does not go on turning the
  // camera.
  m_lookFlag = false;
  m_horizontalLookOffset = 0.0f;
  m_verticalLookOffset = 0.0f;
  CAM_SYSTEM_ABC::Activate();
}

void PLANE_SYSTEM::Reset() {
  // With no current element, ComputeCamera leaves m_eye untouched until the bank finds one again.
  m_currentPlaneElement.Clear();
  m_offset = VECTOR(0.0f, 0.0f, 0.0f);
}

void PLANE_SYSTEM::ApplyLookInput(float a, float b) {
  if (!HasCamera() || !HasTarget()) return;
  // The dead zone applies to each axis by itself: (1000, 100) becomes (1000, 0), a pure push along
  // the first axis.
  if (std::fabs(a) < LOOK_DEAD_ZONE) a = 0.0f;
  if (std::fabs(b) < LOOK_DEAD_ZONE) b = 0.0f;
  if (a == 0.0f && b == 0.0f) return;
  auto* character = KCOM::OfClass<CHARACTER>(GetTarget());
  if (character == nullptr) return;
  float aboutX = 0.0f, heading = 0.0f, aboutZ = 0.0f;
  character->GetBoneRotation(0).GetEulerAngles(aboutX, heading, aboutZ);
  VECTOR direction(a, -b, 0.0f);
  direction.SetUnitLength();
  // The arc cosine covers only half a turn, so the sign of the second axis supplies the other
  // half. Input (0, 1000) gives the direction (0, -1), s = -pi/2 and an azimuth of pi/2 minus the
  // heading.
  float s = ClampedACos(direction.x);
  if (-b < 0.0f) s = -s;
  m_azimuth = 3.14159f - (heading - s);
}

// ---------------------------------------------------------------- debug display

void PLANE_SYSTEM::ShowDebug(const COM_INSTANCE& viewport) {
  if (ZONE_BANK_REPULSOR* repulsors = ZONE_BANK_REPULSOR::From(GetRepulsorBank())) {
    repulsors->UpdateBoxes();
    repulsors->ShowDebug(viewport);
  }
  // Made once and reused by later calls; the reference is held until the destructor clears it.
  if (m_debugPrimitives.IsNull()) m_debugPrimitives = SCRIPT_PRIMITIVE_SET::Create();
  const COM_INSTANCE engineViewport = BankEngineViewport(viewport);
  SCRIPT_PRIMITIVE_SET* set = SCRIPT_PRIMITIVE_SET::From(m_debugPrimitives);
  M3D::VIEWPORT* engine = BankViewportOf(engineViewport);
  if (set != nullptr && engine != nullptr) engine->AddCameraHandle(set->GetNodeHandle());
}

void PLANE_SYSTEM::HideDebug(const COM_INSTANCE& viewport) {
  const COM_INSTANCE engineViewport = BankEngineViewport(viewport);
  if (M3D::VIEWPORT* engine = BankViewportOf(engineViewport)) engine->ClearCameraHandles();
}

// ---------------------------------------------------------------- script methods

void PLANE_SYSTEM::SetPositive(float& field, float value, const char* what) {
  // The distances and times divide: zero, a negative or a value that is no
  // number would put the eye at infinity.
  if (!(value > 0.0f) || !std::isfinite(value)) {
    // The negated comparison also catches a value that is not a number, since any comparison with
    // one is false. The field is still unchanged here, so the message can show the value that
    // stays.
    LogWarning("PLANE_SYSTEM %d : a %s of %g is refused; it stays %g", LogId(), what, static_cast<double>(value),
               static_cast<double>(field));
    return;
  }
  field = value;
}

const KSERV::SCRIPT_METHOD_SIGNATURE* PLANE_SYSTEM::GetMethodSignatures(int32_t& count) {
  count = PLANE_SYSTEM_METHOD_COUNT;
  return PLANE_SYSTEM_METHODS;
}

void PLANE_SYSTEM::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER reader(arguments);
  switch (number) {
    case METHOD_SET_CAMERA_DISTANCE: SetPositive(m_cameraDistance, reader.Float(), "camera distance"); return;
    case METHOD_GET_CAMERA_DISTANCE: KSERV::StoreResult<float>(result, m_cameraDistance); return;
    case METHOD_FIXED_AXIS_ON: m_fixedAxis = true; return;
    case METHOD_FIXED_AXIS_OFF: m_fixedAxis = false; return;
    case METHOD_SHOW_DEBUG: ShowDebug(reader.Object()); return;
    case METHOD_HIDE_DEBUG: HideDebug(reader.Object()); return;
    case METHOD_SET_HEIGHT_OFFSET: m_heightOffset = reader.Float(); return;
    case METHOD_GET_HEIGHT_OFFSET: KSERV::StoreResult<float>(result, m_heightOffset); return;
    case METHOD_SET_SHRINK_TIME: SetPositive(m_shrinkTime, reader.Float(), "shrink time"); return;
    case METHOD_SET_GROW_TIME: SetPositive(m_growTime, reader.Float(), "grow time"); return;
    case METHOD_GET_SHRINK_TIME: KSERV::StoreResult<float>(result, m_shrinkTime); return;
    case METHOD_GET_GROW_TIME: KSERV::StoreResult<float>(result, m_growTime); return;
    // Numbers outside 50 to 61 go to the base with the original argument block, from which nothing
    // has been read yet.
    default: CAM_SYSTEM_ABC::CallMethod(number, arguments, result); return;
  }
}

}  // namespace VYN::SINT
