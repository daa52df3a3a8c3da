/*
 * Drives a scene node that carries an engine camera: placement goes to the node, projection to the
 * engine camera. Following is a flag kept in step with an entry in FOLLOWING_CAMERA_LIST;
 * UpdateAttachment moves the camera towards the target's frame with the offset applied, or puts it
 * there at once when a snap is pending. Free-camera mode hands the node to the behaviour manager.
 * Stored placement and projection come in through ReadChunk, which applies them after DecodeChunk
 * has accepted the whole block. Scripts come in through per-number and per-property callbacks that
 * end in CallMethod, GetProperty and SetProperty.
 */
#include "GameLayer/Sources/Camera/ScriptCamera.h"

#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "3DEngine/Sources/Behavior/BehaviorManager.h"
#include "3DEngine/Sources/SceneGraph/Entities/Camera/Camera.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshServices.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Camera/CameraLinks.h"
#include "KernelCom/Sources/BaseType/BaseTypes.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Angle3D.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

void InitScriptCameraClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_scriptCameraDescriptor(VYN_STRING(""), SCRIPT_CAMERA::CLASS_ID, nullptr,
                                                                 static_cast<int32_t>(sizeof(SCRIPT_CAMERA)),
                                                                 &InitScriptCameraClass, VYN_STRING(""),
                                                                 SCRIPT_ENTITY_ABC::GetClassDescriptor());

int32_t ConstructScriptCamera(void* self, void*, void* arguments) {
  new (self) SCRIPT_CAMERA(&s_scriptCameraDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructScriptCamera(void* self, void*, void*) {
  // Ends the object without freeing its memory, the counterpart of the placement new in
  // ConstructScriptCamera. The address is that of the COMMUNICATOR base, hence the cast in two
  // steps.
  static_cast<SCRIPT_CAMERA*>(static_cast<KCOM::COMMUNICATOR*>(self))->~SCRIPT_CAMERA();
  return 0;
}

void InitScriptCameraClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructScriptCamera, &DestructScriptCamera);
  descriptor->AddChunkReader("SPCM_CHK", SCRIPT_CAMERA::CHUNK_VERSION, &SCRIPT_CAMERA::ReadChunk);
  SCRIPT_CAMERA::RegisterScriptMethods(descriptor);
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_scriptCameraImage(KCORE::IMAGE_FAMILY_CLASS, SCRIPT_CAMERA::CLASS_ID,
                                                         SCRIPT_CAMERA::IMAGE_SIZE, "SCRIPT_CAMERA",
                                                         &SCRIPT_CAMERA::BuildImageLayout);

// Arguments and result of methods 118 to 139, in number order (see
// MethodSignature.h for the letters).
constexpr KSERV::SCRIPT_METHOD_SIGNATURE CAMERA_METHODS[] = {
    {118, "f", '-'}, {119, "", 'f'},   {120, "f", '-'}, {121, "", 'f'},   {122, "f", '-'}, {123, "", 'f'},
    {124, "f", '-'}, {125, "", 'f'},   {126, "", '-'},  {127, "v", '-'},  {128, "fff", '-'}, {129, "f", '-'},
    {130, "", '-'},  {131, "", 'b'},   {132, "r", '-'}, {133, "", '-'},   {134, "b", '-'}, {135, "v", '-'},
    {136, "a", '-'}, {137, "r", '-'},  {138, "fff", '-'}, {139, "fff", '-'},
};
constexpr int32_t CAMERA_METHOD_COUNT = static_cast<int32_t>(sizeof(CAMERA_METHODS) / sizeof(CAMERA_METHODS[0]));
// 139 - 117 = 22 rows. Registration counts on this: it adds CAMERA_METHOD_COUNT callbacks starting
// at 118, so a missing row would leave the last method without one.
static_assert(CAMERA_METHOD_COUNT == SCRIPT_CAMERA::METHOD_SET_ROTATION_FOLLOW_FACTORS - 117);

// A row out of place would give a method the letters of another, and the count check above would
// not notice; row 0 must be 118 and row 21 must be 139.
constexpr bool CameraMethodNumbersInOrder() {
  for (int32_t i = 0; i < CAMERA_METHOD_COUNT; ++i)
    if (CAMERA_METHODS[i].number != SCRIPT_CAMERA::FIRST_OWN_METHOD + i) return false;
  return true;
}
static_assert(CameraMethodNumbersInOrder());

// One function per method number, since the callback receives the reference, the result and the
// arguments but no number. An empty reference, one without a handle address or an object of
// another class leaves the result unwritten.
template <int32_t N>
int32_t ScriptCameraMethod(void* self, void* result, void* arguments) {
  if (self == nullptr) return 0;
  const COM_INSTANCE& reference = *static_cast<COM_INSTANCE*>(self);
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return 0;
  if (SCRIPT_CAMERA* camera = SCRIPT_CAMERA::From(reference)) camera->CallMethod(N, arguments, result);
  return 0;
}

template <int32_t... N>
void AddScriptCameraMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  (KSERV::AddScriptMethod(descriptor, SCRIPT_CAMERA::FIRST_OWN_METHOD + N,
                          &ScriptCameraMethod<SCRIPT_CAMERA::FIRST_OWN_METHOD + N>),
   ...);
}

// Property callbacks: the getter writes the float result, the setter reads
// the new value from the address it is given.
template <int32_t P>
int32_t ScriptCameraGetProperty(void* self, void* result, void*) {
  if (self == nullptr || result == nullptr) return 0;
  const COM_INSTANCE& reference = *static_cast<COM_INSTANCE*>(self);
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return 0;
  if (SCRIPT_CAMERA* camera = SCRIPT_CAMERA::From(reference)) KSERV::StoreResult<float>(result, camera->GetProperty(P));
  return 0;
}

template <int32_t P>
int32_t ScriptCameraSetProperty(void* self, void*, void* value) {
  if (self == nullptr || value == nullptr) return 0;
  const COM_INSTANCE& reference = *static_cast<COM_INSTANCE*>(self);
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return 0;
  float v = 0.0f;
  // Copied as bytes, so the address needs no float alignment.
  std::memcpy(&v, value, sizeof(v));
  if (SCRIPT_CAMERA* camera = SCRIPT_CAMERA::From(reference)) camera->SetProperty(P, v);
  return 0;
}

// The index selects the name and both callbacks, so PROPERTY_NAMES has to keep the order of the
// PROPERTY values.
template <int32_t P>
void AddScriptCameraProperty(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KSERV::AddScriptProperty(descriptor, SCRIPT_CAMERA::PROPERTY_NAMES[P], GetFloatType(), &ScriptCameraGetProperty<P>,
                           &ScriptCameraSetProperty<P>);
}

bool IsFiniteCameraMatrix(const MATRIX& m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (!std::isfinite(m.m[r][c])) return false;
  return true;
}

MATRIX FrameOf(const VECTOR& position, const QUATERNION& rotation) {
  // Starts from identity so that the elements neither call sets are those of a plain frame. The
  // position lands in row 3, where UpdateAttachment reads it back.
  MATRIX frame = MATRIX::IDENTITY;
  frame.SetRotation(rotation);
  frame.SetTranslation(position);
  return frame;
}

}  // namespace

const char* const SCRIPT_CAMERA::PROPERTY_NAMES[PROPERTY_COUNT] = {"_rFocalAngle", "_rAspectRatio",
                                                                   "_rNearClippingDistance", "_rFarClippingDistance"};

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* SCRIPT_CAMERA::GetClassDescriptor() { return &s_scriptCameraDescriptor; }

void SCRIPT_CAMERA::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<SCRIPT_CAMERA>;
  SCRIPT_ENTITY_ABC::BuildImageLayout(layout);
  layout.AddField(FIELDS::Bool<&SCRIPT_CAMERA::m_freeCamera>(FREE_CAMERA_OFFSET));
  layout.AddField(FIELDS::Bool<&SCRIPT_CAMERA::m_following>(FOLLOWING_OFFSET));
  layout.AddField(FIELDS::Bool<&SCRIPT_CAMERA::m_snapPending>(SNAP_PENDING_OFFSET));
  layout.AddField(FIELDS::Value<&SCRIPT_CAMERA::m_offset>(OFFSET_OFFSET, 12));
  layout.AddField(FIELDS::Value<&SCRIPT_CAMERA::m_offsetRotation>(OFFSET_ROTATION_OFFSET));
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<SCRIPT_CAMERA, &SCRIPT_CAMERA::m_target>(TARGET_OFFSET));
  layout.AddField(FIELDS::Value<&SCRIPT_CAMERA::m_positionFactors>(POSITION_FACTORS_OFFSET));
  layout.AddField(FIELDS::Value<&SCRIPT_CAMERA::m_rotationFactors>(ROTATION_FACTORS_OFFSET));
}

// ---------------------------------------------------------------------------
// Construction, destruction, lookup

SCRIPT_CAMERA::SCRIPT_CAMERA(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : SCRIPT_ENTITY_ABC(descriptor, handle) {
  // The node and its engine camera have to exist before the focal angle is set: without them
  // SetFocalAngle does nothing and gives no sign of it.
  CreateNodeWithEntity(M3D::CAMERA::GetClassDescriptor());
  SetFocalAngle(NEW_FOCAL_ANGLE);
}

SCRIPT_CAMERA::~SCRIPT_CAMERA() {
  // Done first, while the handle can still name this camera to the list; an entry left behind
  // would refer to a camera that is gone.
  LeaveFollowingList();
  // The flag tells whether the free-camera behaviour was put on the node; if so, the node is
  // withdrawn from the manager before the camera goes.
  if (m_freeCamera) {
    if (M3D::BEHAVIOR_MANAGER* manager = M3D::BEHAVIOR_MANAGER::GetInstancePointer()) {
      const COM_INSTANCE& node = GetNodeHandle();
      manager->ClearNodeAnimations(node);
      manager->RemoveAnimatedNode(node);
    }
    m_freeCamera = false;
  }
  m_target.Clear();
}

COM_INSTANCE SCRIPT_CAMERA::Create() {
  COM_INSTANCE reference;
  reference.CreateNewFromDescriptor(GetClassDescriptor(), VYN_STRING(""));
  return reference;
}

SCRIPT_CAMERA* SCRIPT_CAMERA::From(const COM_INSTANCE& reference) {
  if (reference.IsNull()) return nullptr;
  return KCOM::OfClass<SCRIPT_CAMERA>(reference.GetCommunicator(0));
}

// Looked up on each call, so a node or entity exchanged in between is noticed. The result is null
// without a node or when its entity is not a camera; the projection setters then do nothing and
// the getters return 0.
M3D::CAMERA* SCRIPT_CAMERA::GetEngineCamera() {
  M3D::NODE* node = GetNode();
  if (node == nullptr) return nullptr;
  return KCOM::OfClass<M3D::CAMERA>(node->GetEntity());
}

void SCRIPT_CAMERA::InstanciateReferences(int32_t value) {
  SCRIPT_ENTITY_ABC::InstanciateReferences(value);
  // A target that does not yet hold a handle address still holds its packed id and is resolved
  // here.
  if (!m_target.IsNull() && !COM_HANDLE::IsHandleAddress(m_target.GetHandle())) m_target.InstanciateFromPackedID();
  // The list of target-following cameras is not stored: a camera restored
  // following takes its place in it again, as SetTargetFollowing gave it.
  COM_HANDLE* handle = GetHandle();
  // Several in-memory instances can share one handle; the test lets only the one the handle names
  // join, so the camera is not listed once per instance.
  if (m_following && handle != nullptr && handle->GetInstance() == this)
    FOLLOWING_CAMERA_LIST::Get().AddFollowingCamera(COM_INSTANCE(handle));
}

void SCRIPT_CAMERA::ReleaseReferences() {
  // As the base: a further in-memory instance of the object keeps the
  // references.
  const bool unloads = GetHandle() != nullptr && GetNextInstance() == nullptr;
  // The answer above is taken before this call and used after it, so it describes the instances as
  // they were on entry.
  SCRIPT_ENTITY_ABC::ReleaseReferences();
  // Done whether or not the object unloads; the flag it clears makes the destructor's later call
  // do nothing.
  LeaveFollowingList();
  if (!unloads) return;
  ReleaseHandles();
  SetNodeReference(COM_INSTANCE());
  m_target.Clear();
}

void SCRIPT_CAMERA::CopyFrom(MOVIE_PLAYABLE_ABC* source) {
  SCRIPT_ENTITY_ABC::CopyFrom(source);
  m_freeCamera = false;
  // Any script entity whose node carries an engine camera can be the source, not just a script
  // camera. Without one the projection stays as it is.
  auto* entity = KCOM::OfClass<SCRIPT_ENTITY_ABC>(source);
  if (entity == nullptr || entity == this) return;
  M3D::NODE* node = entity->GetNode();
  auto* camera = node != nullptr ? KCOM::OfClass<M3D::CAMERA>(node->GetEntity()) : nullptr;
  if (camera == nullptr) return;
  // Read all four first: the source may share this camera's node.
  const CAMERA_PROJECTION projection{camera->GetFocalAngle(), camera->GetAspectRatio(), camera->GetNearDistance(),
                                     camera->GetFarDistance()};
  SetProjection(projection);
}

// A fixed-size box centred on the node, made from two opposite corners. SetEmpty comes first
// because AddPoint only grows the box, so old contents would stay inside it. Without a node the
// box sits around the world origin.
void SCRIPT_CAMERA::ZoneTestBoxOf(M3D::NODE* node, KCORE::AABB& box) {
  const VECTOR p = node != nullptr ? node->GetGlobalPosition() : VECTOR(0.0f, 0.0f, 0.0f);
  if (node == nullptr) WarnNoNode("GetZoneTestBox");
  box.SetEmpty();
  box.AddPoint(VECTOR(p.x - ZONE_BOX_HALF_WIDTH, p.y - ZONE_BOX_HALF_HEIGHT, p.z - ZONE_BOX_HALF_WIDTH));
  box.AddPoint(VECTOR(p.x + ZONE_BOX_HALF_WIDTH, p.y + ZONE_BOX_HALF_HEIGHT, p.z + ZONE_BOX_HALF_WIDTH));
}

// ---------------------------------------------------------------------------
// Projection

void SCRIPT_CAMERA::SetFocalAngle(float radians) {
  if (M3D::CAMERA* camera = GetEngineCamera()) camera->SetFocalAngle(radians);
}
float SCRIPT_CAMERA::GetFocalAngle() {
  M3D::CAMERA* camera = GetEngineCamera();
  return camera != nullptr ? camera->GetFocalAngle() : 0.0f;
}
void SCRIPT_CAMERA::SetAspectRatio(float ratio) {
  if (M3D::CAMERA* camera = GetEngineCamera()) camera->SetAspectRatio(ratio);
}
float SCRIPT_CAMERA::GetAspectRatio() {
  M3D::CAMERA* camera = GetEngineCamera();
  return camera != nullptr ? camera->GetAspectRatio() : 0.0f;
}
void SCRIPT_CAMERA::SetNearClippingDistance(float distance) {
  if (M3D::CAMERA* camera = GetEngineCamera()) camera->SetNearClippingDistance(distance);
}
float SCRIPT_CAMERA::GetNearClippingDistance() {
  M3D::CAMERA* camera = GetEngineCamera();
  return camera != nullptr ? camera->GetNearDistance() : 0.0f;
}
void SCRIPT_CAMERA::SetFarClippingDistance(float distance) {
  if (M3D::CAMERA* camera = GetEngineCamera()) camera->SetFarClippingDistance(distance);
}
float SCRIPT_CAMERA::GetFarClippingDistance() {
  M3D::CAMERA* camera = GetEngineCamera();
  return camera != nullptr ? camera->GetFarDistance() : 0.0f;
}
// The engine camera works in radians, scripts in degrees: 90 degrees are passed on as about
// 1.5708.
void SCRIPT_CAMERA::SetFocalAngleInDegrees(float degrees) { SetFocalAngle(degrees * DEGREES_TO_RADIANS); }
float SCRIPT_CAMERA::GetFocalAngleInDegrees() { return GetFocalAngle() * RADIANS_TO_DEGREES; }

void SCRIPT_CAMERA::SetProjection(const CAMERA_PROJECTION& projection) {
  M3D::CAMERA* camera = GetEngineCamera();
  if (camera == nullptr) return;
  camera->SetFocalAngle(projection.focalAngle);
  camera->SetAspectRatio(projection.aspectRatio);
  camera->SetNearClippingDistance(projection.nearDistance);
  camera->SetFarClippingDistance(projection.farDistance);
}

bool SCRIPT_CAMERA::GetProjection(CAMERA_PROJECTION& projection) {
  // Zeroed first, so a caller that gets false also gets four zeros rather than old values.
  projection = CAMERA_PROJECTION{0.0f, 0.0f, 0.0f, 0.0f};
  M3D::CAMERA* camera = GetEngineCamera();
  if (camera == nullptr) return false;
  projection = CAMERA_PROJECTION{camera->GetFocalAngle(), camera->GetAspectRatio(), camera->GetNearDistance(),
                                 camera->GetFarDistance()};
  return true;
}

float SCRIPT_CAMERA::GetProperty(int32_t property) {
  switch (property) {
    // The one property that is converted: scripts see degrees here, whereas CAMERA_PROJECTION
    // holds radians.
    case PROPERTY_FOCAL_ANGLE: return GetFocalAngleInDegrees();
    case PROPERTY_ASPECT_RATIO: return GetAspectRatio();
    case PROPERTY_NEAR_CLIPPING_DISTANCE: return GetNearClippingDistance();
    case PROPERTY_FAR_CLIPPING_DISTANCE: return GetFarClippingDistance();
    default: return 0.0f;
  }
}

void SCRIPT_CAMERA::SetProperty(int32_t property, float value) {
  switch (property) {
    case PROPERTY_FOCAL_ANGLE: SetFocalAngleInDegrees(value); return;
    case PROPERTY_ASPECT_RATIO: SetAspectRatio(value); return;
    case PROPERTY_NEAR_CLIPPING_DISTANCE: SetNearClippingDistance(value); return;
    case PROPERTY_FAR_CLIPPING_DISTANCE: SetFarClippingDistance(value); return;
    default: return;
  }
}

// ---------------------------------------------------------------------------
// Placement

void SCRIPT_CAMERA::SetGlobalMatrix(const QUATERNION& rotation) {
  M3D::NODE* node = GetNode();
  if (node == nullptr) {
    WarnNoNode("SetGlobalMatrix");
    return;
  }
  // The translation kept is the current one.
  node->GetGlobalMatrix();
  // Replaces the rotation and leaves the position alone, so the camera icons can write their look
  // rotation each frame without moving the camera.
  node->SetGlobalRotationMatrix(rotation);
}

void SCRIPT_CAMERA::LookAtPoint(const POINT3D& point) {
  M3D::NODE* node = GetNode();
  if (node == nullptr) {
    WarnNoNode("LookAtPoint");
    return;
  }
  node->GetGlobalMatrix();
  node->LookAt(point);
}

void SCRIPT_CAMERA::LookAtCoordinates(float x, float y, float z) { LookAtPoint(POINT3D(x, y, z)); }

void SCRIPT_CAMERA::RotateZ(float radians) {
  M3D::NODE* node = GetNode();
  if (node == nullptr) {
    WarnNoNode("RotateZ");
    return;
  }
  // The node has one method per direction and both are given a size: -0.5 becomes RotateZNeg(0.5).
  if (radians >= 0.0f)
    node->RotateZ(radians);
  else
    node->RotateZNeg(-radians);
}

// ---------------------------------------------------------------------------
// Free-camera mode

void SCRIPT_CAMERA::AttachFreeCamBehaviour() {
  M3D::BEHAVIOR_MANAGER* manager = M3D::BEHAVIOR_MANAGER::Instance();
  const COM_INSTANCE node = GetNodeHandle();
  if (manager != nullptr) {
    // What plays on the node is cleared first, so a second call does not add a second behaviour to
    // the first.
    manager->ClearNodeAnimations(node);
    manager->RemoveAnimatedNode(node);
  }
  m_freeCamera = false;
  if (manager != nullptr && !node.IsNull()) {
    // The node's animation container keeps the behaviour.
    COM_INSTANCE behaviour;
    manager->PlayFreeCamera(behaviour, node);
  }
  m_freeCamera = true;
}

void SCRIPT_CAMERA::DetachFreeCamBehaviour() {
  if (M3D::BEHAVIOR_MANAGER* manager = M3D::BEHAVIOR_MANAGER::Instance()) {
    const COM_INSTANCE node = GetNodeHandle();
    manager->ClearNodeAnimations(node);
    manager->RemoveAnimatedNode(node);
  }
  m_freeCamera = false;
}

// ---------------------------------------------------------------------------
// Target following

void SCRIPT_CAMERA::SetTargetFollowing(bool on) {
  // Switching on twice must not add a second entry, since leaving removes just one.
  if (on == m_following) return;
  if (!on) {
    LeaveFollowingList();
    return;
  }
  // No target is needed yet: UpdateAttachment returns early while the target is empty.
  m_following = true;
  if (COM_HANDLE* handle = GetHandle()) FOLLOWING_CAMERA_LIST::Get().AddFollowingCamera(COM_INSTANCE(handle));
}

void SCRIPT_CAMERA::LeaveFollowingList() {
  // The flag guards the list entry and is cleared before the removal, so SetTargetFollowing,
  // ReleaseReferences and the destructor can call this in turn and one entry at most is removed.
  if (!m_following) return;
  m_following = false;
  // A view of the handle: no counted reference is made or dropped here,
  // which may run while the camera is being destroyed.
  if (COM_HANDLE* handle = GetHandle()) {
    const BORROWED_INSTANCE self(handle);
    FOLLOWING_CAMERA_LIST::Get().RemoveFollowingCamera(self);
  }
}

void SCRIPT_CAMERA::SetOffsetAngles(const ANGLE3D& angles) { m_offsetRotation.SetAngles(angles); }

void SCRIPT_CAMERA::SetPositionFollowFactors(float x, float y, float z) {
  // A factor is the share of the gap closed per UpdateAttachment call: 0 holds that axis still, 1
  // puts it on the target.
  m_positionFactors[0] = x;
  m_positionFactors[1] = y;
  m_positionFactors[2] = z;
}

void SCRIPT_CAMERA::SetRotationFollowFactors(float pitch, float heading, float remainder) {
  // The order is that of DecomposeHeadingPitchRoll's outputs, as UpdateAttachment uses one index
  // for both.
  m_rotationFactors[0] = pitch;
  m_rotationFactors[1] = heading;
  m_rotationFactors[2] = remainder;
}

void SCRIPT_CAMERA::UpdateAttachment() {
  if (m_target.IsNull()) return;
  SCRIPT_ENTITY_ABC* target = SCRIPT_ENTITY_ABC::From(m_target);
  if (target == nullptr) return;
  // A snap takes over the target's pose as it is now, so the target's node hierarchy is brought up
  // to date first, with a time step of 0.
  if (m_snapPending)
    if (M3D::NODE* targetNode = target->GetNode()) targetNode->UpdateHierarchy(0.0f);

  const POINT3D targetPosition = target->GetGlobalPosition();
  const MATRIX targetFrame = FrameOf(targetPosition, target->GetGlobalRotation());
  const MATRIX offsetFrame = FrameOf(m_offset, m_offsetRotation);
  MATRIX desired;
  // The offset is applied in the target's own frame, so it turns with the target. With an
  // unrotated target at (10, 0, 0) and an offset of (0, 0, -5) the camera belongs at (10, 0, -5).
  desired.SetMul(offsetFrame, targetFrame);
  const POINT3D desiredPosition(desired.m[3][0], desired.m[3][1], desired.m[3][2]);
  QUATERNION desiredRotation;
  desired.GetQuaternion(desiredRotation);
  desiredRotation.Normalize();

  POINT3D newPosition;
  QUATERNION newRotation;
  if (m_snapPending) {
    // Cleared at once: the snap lasts for one call and the next one eases again.
    m_snapPending = false;
    newPosition = desiredPosition;
    newRotation = desiredRotation;
  } else {
    const POINT3D current = GetGlobalPosition();
    const float* k = m_positionFactors;
    // Each world axis closes its own share of the gap: from 0 towards 10 with a factor of 0.25 the
    // first call gives 2.5 and the second 4.375. The share is per call and takes no account of the
    // frame time.
    newPosition = POINT3D((1.0f - k[0]) * current.x + k[0] * desiredPosition.x,
                          (1.0f - k[1]) * current.y + k[1] * desiredPosition.y,
                          (1.0f - k[2]) * current.z + k[2] * desiredPosition.z);
    MATRIX currentRotation = MATRIX::IDENTITY;
    if (M3D::NODE* node = GetNode()) currentRotation = node->GetGlobalMatrix();
    QUATERNION currentParts[3];
    QUATERNION desiredParts[3];
    // Both rotations are split the same way so that pitch, heading and remainder can each follow
    // at their own rate; one slerp over the whole rotation would mix them.
    currentRotation.DecomposeHeadingPitchRoll(currentParts[0], currentParts[1], currentParts[2]);
    desired.DecomposeHeadingPitchRoll(desiredParts[0], desiredParts[1], desiredParts[2]);
    QUATERNION parts[3];
    for (int i = 0; i < 3; ++i) {
      // Slerp works on unit quaternions, and the decomposition and the blend both bring rounding
      // errors, hence a Normalize on each side.
      currentParts[i].Normalize();
      desiredParts[i].Normalize();
      parts[i].Slerp(m_rotationFactors[i], currentParts[i], desiredParts[i]);
      parts[i].Normalize();
    }
    // remainder x heading x pitch
    QUATERNION remainderHeading;
    // Index 2 is the remainder, 1 the heading and 0 the pitch. Multiplication does not commute, so
    // another order would give another orientation.
    remainderHeading.SetMul(parts[2], parts[1]);
    newRotation.SetMul(remainderHeading, parts[0]);
    newRotation.Normalize();
  }
  SetGlobalPosition(newPosition);
  SetGlobalRotation(newRotation);
}

void SCRIPT_CAMERA::StopShots() {
  if (COM_HANDLE* handle = GetHandle()) {
    const BORROWED_INSTANCE self(handle);
    CAMERA_SHOT_LINK::Get().StopShotsUsingCamera(self);
  }
}

// ---------------------------------------------------------------------------
// Script methods

void SCRIPT_CAMERA::RegisterScriptMethods(KCOM::CLASS_DESCRIPTOR* descriptor) {
  AddScriptCameraMethods(descriptor, std::make_integer_sequence<int32_t, CAMERA_METHOD_COUNT>());  // 118 to 139
  AddScriptCameraProperty<PROPERTY_FOCAL_ANGLE>(descriptor);
  AddScriptCameraProperty<PROPERTY_ASPECT_RATIO>(descriptor);
  AddScriptCameraProperty<PROPERTY_NEAR_CLIPPING_DISTANCE>(descriptor);
  AddScriptCameraProperty<PROPERTY_FAR_CLIPPING_DISTANCE>(descriptor);
}

const KSERV::SCRIPT_METHOD_SIGNATURE* SCRIPT_CAMERA::GetMethodSignatures(int32_t& count) {
  count = CAMERA_METHOD_COUNT;
  return CAMERA_METHODS;
}

void SCRIPT_CAMERA::CallMethod(int32_t number, const void* arguments, void* result) {
  // Arguments are taken from the block one after another. Cases with several store all but the
  // last in locals, because the order in which a call evaluates its arguments is not fixed and two
  // reads inside one call could swap.
  KSERV::ARGUMENT_READER in(arguments);
  switch (number) {
    case METHOD_SET_FOCAL_ANGLE_IN_DEGREES: SetFocalAngleInDegrees(in.Float()); return;
    case METHOD_GET_FOCAL_ANGLE_IN_DEGREES: KSERV::StoreResult<float>(result, GetFocalAngleInDegrees()); return;
    case METHOD_SET_ASPECT_RATIO: SetAspectRatio(in.Float()); return;
    case METHOD_GET_ASPECT_RATIO: KSERV::StoreResult<float>(result, GetAspectRatio()); return;
    case METHOD_SET_NEAR_CLIPPING_DISTANCE: SetNearClippingDistance(in.Float()); return;
    case METHOD_GET_NEAR_CLIPPING_DISTANCE: KSERV::StoreResult<float>(result, GetNearClippingDistance()); return;
    case METHOD_SET_FAR_CLIPPING_DISTANCE: SetFarClippingDistance(in.Float()); return;
    case METHOD_GET_FAR_CLIPPING_DISTANCE: KSERV::StoreResult<float>(result, GetFarClippingDistance()); return;
    case METHOD_ATTACH_FREE_CAM_BEHAVIOUR: AttachFreeCamBehaviour(); return;
    case METHOD_LOOK_AT_POINT: {
      const VECTOR p = in.Vector();
      LookAtPoint(POINT3D(p.x, p.y, p.z));
      return;
    }
    case METHOD_LOOK_AT_COORDINATES: {
      const float x = in.Float();
      const float y = in.Float();
      LookAtCoordinates(x, y, in.Float());
      return;
    }
    case METHOD_ROTATE_Z: RotateZ(in.Float()); return;
    case METHOD_DETACH_FREE_CAM_BEHAVIOUR: DetachFreeCamBehaviour(); return;
    case METHOD_HAS_FREE_CAM_BEHAVIOUR: KSERV::StoreBoolResult(result, m_freeCamera); return;
    case METHOD_COPY_FROM: {
      const COM_INSTANCE other = in.ObjectOfClass(CLASS_ID);
      // An argument that is not a script camera gives null, and nothing is copied.
      if (SCRIPT_CAMERA* camera = From(other)) CopyFrom(camera);
      return;
    }
    case METHOD_STOP_SHOTS: StopShots(); return;
    case METHOD_SET_TARGET_FOLLOWING: SetTargetFollowing(in.Bool()); return;
    case METHOD_SET_OFFSET: SetOffset(in.Vector()); return;
    case METHOD_SET_OFFSET_ANGLES: {
      const float x = in.Float();
      const float y = in.Float();
      SetOffsetAngles(ANGLE3D(x, y, in.Float()));
      return;
    }
    case METHOD_SET_TARGET: SetTarget(in.ObjectOfClass(SCRIPT_ENTITY_ABC::CLASS_ID)); return;
    case METHOD_SET_POSITION_FOLLOW_FACTORS: {
      const float x = in.Float();
      const float y = in.Float();
      SetPositionFollowFactors(x, y, in.Float());
      return;
    }
    case METHOD_SET_ROTATION_FOLLOW_FACTORS: {
      const float pitch = in.Float();
      const float heading = in.Float();
      SetRotationFollowFactors(pitch, heading, in.Float());
      return;
    }
    default:
      // Numbers below 118 go to the base class, which is given the same block from its start.
      // Those above 139 end here without effect.
      if (number < FIRST_OWN_METHOD) SCRIPT_ENTITY_ABC::CallMethod(number, arguments, result);
      return;
  }
}

// ---------------------------------------------------------------------------
// "SPCM_CHK"

bool SCRIPT_CAMERA::DecodeChunk(const uint8_t* data, uint32_t size, MATRIX& matrix, CAMERA_PROJECTION& projection,
                                const char*& reason) {
  reason = nullptr;
  if (data == nullptr || size < CHUNK_SIZE) {
    reason = "it is cut short";
    return false;
  }
  float values[CHUNK_SIZE / 4];
  // Sixteen floats for the matrix come first, then focal angle, aspect ratio, near and far
  // distance. Copying them out lets the data start at any address.
  std::memcpy(values, data, sizeof(values));
  // The matrix is stored from element 15 down to element 0.
  float* e = &matrix.m[0][0];
  // The first stored value goes to m[3][3], the fourth to m[3][0] and the last of the sixteen to
  // m[0][0].
  for (int k = 0; k < 16; ++k) e[15 - k] = values[k];
  projection = CAMERA_PROJECTION{values[16], values[17], values[18], values[19]};
  // Comes before the range tests, because a NaN compared with 0 is false and would pass the first
  // two. A refusal from here on leaves the outputs filled, so they count only when the result is
  // true.
  if (!IsFiniteCameraMatrix(matrix) || !std::isfinite(projection.focalAngle) ||
      !std::isfinite(projection.aspectRatio) || !std::isfinite(projection.nearDistance) ||
      !std::isfinite(projection.farDistance)) {
    reason = "it holds a value that is not a finite number";
    return false;
  }
  if (projection.aspectRatio <= 0.0f) {
    reason = "its aspect ratio is not above 0";
    return false;
  }
  if (projection.nearDistance <= 0.0f) {
    reason = "its near clipping distance is not above 0";
    return false;
  }
  // Equal distances are refused too, as they leave no depth between the two planes.
  if (!(projection.farDistance > projection.nearDistance)) {
    reason = "its far clipping distance is not beyond the near one";
    return false;
  }
  return true;
}

void SCRIPT_CAMERA::ReadChunk(KCORE::IO_STREAM* stream, void* instance) {
  auto* camera = KCOM::OfClass<SCRIPT_CAMERA>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (camera == nullptr || stream == nullptr) return;
  uint8_t bytes[CHUNK_SIZE] = {};
  // A short or failed read needs no branch of its own: a count of 0 or less becomes size 0, which
  // DecodeChunk refuses as cut short.
  const int32_t read = stream->ReadAvailable(bytes, static_cast<int32_t>(CHUNK_SIZE));
  MATRIX matrix = MATRIX::IDENTITY;
  CAMERA_PROJECTION projection{};
  const char* reason = nullptr;
  if (!DecodeChunk(bytes, read > 0 ? static_cast<uint32_t>(read) : 0u, matrix, projection, reason)) {
    LogWarning("SCRIPT_CAMERA %d : \"SPCM_CHK\" version %d is refused (%s); the camera keeps its placement and "
               "projection",
               camera->LogId(), CHUNK_VERSION, reason);
    return;
  }
  M3D::NODE* node = camera->GetNode();
  // Checked before the first write, so that the chunk is applied whole or not at all; otherwise
  // the node could be moved while the projection stayed behind.
  if (node == nullptr || camera->GetEngineCamera() == nullptr) {
    LogWarning("SCRIPT_CAMERA %d : \"SPCM_CHK\" version %d is refused (the camera has no node with an engine "
               "camera); nothing changes",
               camera->LogId(), CHUNK_VERSION);
    return;
  }
  WriteGlobalMatrix(*node, matrix);
  camera->SetProjection(projection);
}

}  // namespace VYN::SINT
