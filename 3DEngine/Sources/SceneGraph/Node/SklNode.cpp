/*
 * Keeps a character's bones in step with the scene node that carries them. BuildFromJoints turns a
 * joint tree into a flat bone array and a skeleton entity; from then on the refresh paths bring
 * the node's global matrix up to date and derive the bones' world matrices from it. Poses from the
 * animation container and offsets set by callers or scripts feed that same step. The bones point
 * into data of the joints held in m_joints, so bones are cleared before joints. Controllers are
 * owned and deleted by the node.
 */
#include "3DEngine/Sources/SceneGraph/Node/SklNode.h"

#include <cstring>
#include <new>

#include "3DEngine/Sources/Behavior/BehaviorManager.h"
#include "3DEngine/Sources/Behavior/Skeleton.h"
#include "3DEngine/Sources/Behavior/Skinning/Skin.h"
#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "3DEngine/Sources/SceneGraph/Entities/Joint/Joint.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Quaternion.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

// Declared ahead to break a circle: the descriptor needs this function, which needs
// ConstructSklNode, which needs the descriptor.
void InitSklNodeClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_sklNodeDescriptor(VYN_STRING(""), SKL_NODE::CLASS_ID, nullptr,
                                                  static_cast<int32_t>(sizeof(SKL_NODE)), &InitSklNodeClass,
                                                  VYN_STRING(""), NODE::GetClassDescriptor());

int32_t ConstructSklNode(void* self, void*, void* arguments) {
  new (self) SKL_NODE(&s_sklNodeDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructSklNode(void* self, void*, void*) {
  static_cast<SKL_NODE*>(static_cast<KCOM::COMMUNICATOR*>(self))->~SKL_NODE();
  return 0;
}

void InitSklNodeClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructSklNode, &DestructSklNode);
  int32_t count = 0;
  const NODE::METHOD_ENTRY* table = NODE::GetMethodTable(count);
  // The method table is shared with NODE, whose numbers start at 16, so method 46 sits at index 46
  // - 16 = 30 and only the entries from there on are added.
  const int32_t first = SKL_NODE::FIRST_METHOD - NODE::FIRST_METHOD;
  NODE::AddMethods(descriptor, table + first, count - first);
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_sklNodeImage(KCORE::IMAGE_FAMILY_CLASS, SKL_NODE::CLASS_ID, 480, "SKL_NODE",
                                                    &SKL_NODE::BuildImageLayout);

// Image offsets after the node's 208 bytes: the bone set (its bones are
// built at run time, never stored), then these.
constexpr uint32_t SKL_ENABLED_OFFSET = 416;
constexpr uint32_t SKL_EMITTER_ENABLED_OFFSET = 417;
constexpr uint32_t SKL_EMITTER_HEIGHT_OFFSET = 420;
constexpr uint32_t SKL_AUXILIARY_OFFSET = 424;

VECTOR RowOf(const MATRIX& m) { return VECTOR(m.m[3][0], m.m[3][1], m.m[3][2]); }

QUATERNION RotationOf(const MATRIX& m) {
  QUATERNION q;
  m.GetQuaternion(q);
  return q;
}

// Replaces the upper 3x3 block only, so the translation in row 3 survives a change of rotation.
void SetRotationPart(MATRIX& m, const QUATERNION& q) {
  MATRIX r;
  r.SetRotation(q);
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column) m.m[row][column] = r.m[row][column];
}

int32_t SklObjectId(const KCOM::COMMUNICATOR& object) {
  return object.GetHandle() != nullptr ? object.GetHandle()->GetObjectId() : -1;
}

}  // namespace

SKL_NODE::SKL_NODE() : SKL_NODE(&s_sklNodeDescriptor, nullptr) {}

SKL_NODE::SKL_NODE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : NODE(descriptor, handle) {}

SKL_NODE::~SKL_NODE() {
  // The node leaves the manager before its controllers are deleted, so the manager does not list a
  // node whose controllers are gone. The flag decides, not the count, since a null controller also
  // gets the node listed.
  if (m_controllerNodeListed != 0)
    if (BEHAVIOR_MANAGER_HOOKS* manager = BEHAVIOR_MANAGER_HOOKS::Get()) manager->RemoveControllerNode(*this);
  for (int32_t i = 0; i < m_controllerCount; ++i) delete m_controllers[i];
  m_controllerCount = 0;
  m_auxiliary.Clear();
  m_bones.Clear();
  m_joints.clear();
}

KCOM::COMMUNICATOR_DESCRIPTOR* SKL_NODE::GetClassDescriptor() { return &s_sklNodeDescriptor; }

// The bones and the joints they point into stay; ClearBones, a rebuild or destruction drops them.
void SKL_NODE::ReleaseReferences() {
  NODE::ReleaseReferences();
  m_auxiliary.Clear();
}

void SKL_NODE::ClearBones() {
  m_bones.Clear();
  m_joints.clear();
}

// ---- refresh paths ----

void SKL_NODE::UpdateAnimationContainer(float dt) {
  NODE::UpdateAnimationContainer(dt);
  if (CONTAINER* container = GetContainer()) {
    int32_t count = 0;
    if (const BONE_POSE* pose = container->GetPose(count)) m_bones.ApplyPose(pose, count);
  }
  RefreshGlobal();
  // Updates directly rather than through RecomputeBones, so an animated frame moves the bones even
  // when the enabled byte is not 1.
  UpdateBonesFrom(GetStoredGlobalMatrix());
  // Children come after the bones because one hanging from a bone needs that bone's new world
  // matrix.
  for (int32_t i = 0; i < GetChildCount(); ++i) {
    NODE* child = GetChild(i);
    if (child == nullptr) continue;
    child->UpdateGlobalMatrix();
    if (child->GetHandle() != nullptr && child->GetHandle()->GetClassId() == CLASS_ID)
      if (auto* skeleton = dynamic_cast<SKL_NODE*>(child)) skeleton->RecomputeBones();
  }
}

void SKL_NODE::UpdateHierarchy(float dt) {
  NODE::UpdateHierarchy(dt);
  RecomputeBones();
}

void SKL_NODE::UpdateLocalFromGlobal() {
  NODE::UpdateLocalFromGlobal();
  RecomputeBones();
}

void SKL_NODE::ForceRefresh() {
  RecomputeBones();
  SetFlag(FLAG_REFRESHED, true);
}

void SKL_NODE::RecomputeBones() {
  // Only the value 1 lets the bones follow; 2 stops them just as 0 does.
  if (m_boneSetEnabled != 1) return;
  RefreshGlobal();
  UpdateBonesFrom(GetStoredGlobalMatrix());
}

const POINT3D* SKL_NODE::GetReferencePoints(int32_t& count) {
  count = m_bones.contactCount;
  return m_bones.contactPositions;
}

// For a bone the pointer leads into the bone array, so it must not be kept across ClearBones or
// BuildFromJoints.
MATRIX* SKL_NODE::GetGlobalMatrixPtr(int32_t bone) {
  if (IsBone(bone)) return &m_bones.bones[bone].global;
  return NODE::GetGlobalMatrixPtr(bone);
}

// ---- bones ----

VECTOR SKL_NODE::GetBonePosition(int32_t bone) const {
  return IsBone(bone) ? RowOf(m_bones.bones[bone].global) : RowOf(GetStoredGlobalMatrix());
}
// In these accessors Anim stands for the rest matrix and Offset for the pose matrix. Both are
// relative, so an unknown bone yields zero or identity instead of the node's matrix.
VECTOR SKL_NODE::GetBoneAnimPosition(int32_t bone) const {
  return IsBone(bone) ? RowOf(m_bones.bones[bone].rest) : VECTOR(0.0f, 0.0f, 0.0f);
}
VECTOR SKL_NODE::GetBoneOffsetPosition(int32_t bone) const {
  return IsBone(bone) ? RowOf(m_bones.bones[bone].pose) : VECTOR(0.0f, 0.0f, 0.0f);
}
QUATERNION SKL_NODE::GetBoneRotation(int32_t bone) const {
  return RotationOf(IsBone(bone) ? m_bones.bones[bone].global : GetStoredGlobalMatrix());
}
QUATERNION SKL_NODE::GetBoneAnimRotation(int32_t bone) const {
  return IsBone(bone) ? RotationOf(m_bones.bones[bone].rest) : QUATERNION();
}
QUATERNION SKL_NODE::GetBoneOffsetRotation(int32_t bone) const {
  return IsBone(bone) ? RotationOf(m_bones.bones[bone].pose) : QUATERNION();
}

// Only stores the value: the bone's world matrix follows at the next recomputation, so several
// moves can share one.
void SKL_NODE::SetBoneAnimPosition(int32_t bone, const VECTOR& v) {
  if (IsBone(bone)) m_bones.bones[bone].rest.SetTranslation(v);
}

void SKL_NODE::SetBoneOffsetPosition(int32_t bone, const VECTOR& v) {
  if (IsBone(bone)) m_bones.bones[bone].pose.SetTranslation(v);
}

// Recomputes at once from the stored global matrix, without refreshing it and whatever the enabled
// byte says.
void SKL_NODE::SetBoneAnimMatrix(int32_t bone, const QUATERNION& q) {
  if (!IsBone(bone)) return;
  SetRotationPart(m_bones.bones[bone].rest, q);
  UpdateBonesFrom(GetStoredGlobalMatrix());
}

// Goes through RecomputeBones, so while the enabled byte is not 1 the offset is stored but the
// world matrices stay as they were.
void SKL_NODE::SetBoneOffsetMatrix(int32_t bone, const QUATERNION& q) {
  if (!IsBone(bone)) return;
  SetRotationPart(m_bones.bones[bone].pose, q);
  RecomputeBones();
}

// Clears offset translations as well as rotations, then recomputes even when the set is disabled.
void SKL_NODE::ResetBoneOffsets() {
  for (int32_t i = 0; i < m_bones.boneCount && m_bones.bones != nullptr; ++i) m_bones.bones[i].pose = MATRIX::IDENTITY;
  UpdateBonesFrom(GetStoredGlobalMatrix());
}

MATRIX* SKL_NODE::GetBoneOffsetMatrixPtr(int32_t bone) {
  if (IsBone(bone)) return &m_bones.bones[bone].pose;
  return NODE::GetGlobalMatrixPtr(-1);
}

// Only bone origins are counted, so margin has to cover whatever extends around them.
void SKL_NODE::ComputeBonesBoundingVolume(KCORE::AABB& volume, float margin) const {
  volume.SetEmpty();
  for (int32_t i = 0; i < m_bones.boneCount && m_bones.bones != nullptr; ++i)
    volume.AddPoint(RowOf(m_bones.bones[i].global));
  volume.Inflate(margin);
}

void SKL_NODE::SetBoneSetEnabled(int32_t set, uint8_t enabled) {
  if (set == 0 && m_bones.bones != nullptr) m_boneSetEnabled = enabled;
}

NODE* SKL_NODE::FindJointNode(NODE* node, int32_t boneIndex) {
  if (node == nullptr) return nullptr;
  if (node->GetEntityType() == KIND_JOINT)
    if (auto* joint = dynamic_cast<JOINT*>(node->GetEntity()); joint != nullptr && joint->GetBoneIndex() == boneIndex)
      return node;
  for (int32_t i = 0; i < node->GetChildCount(); ++i)
    if (NODE* found = FindJointNode(node->GetChild(i), boneIndex)) return found;
  return nullptr;
}

// ---- attachment ----

void SKL_NODE::AttachChildToBone(const COM_INSTANCE& child, int32_t bone) {
  NODE* c = From(child);
  if (c == nullptr) return;
  // An unknown bone falls back to -1, the node itself: with 40 bones, 0 to 39 are kept and 40
  // becomes -1.
  const int32_t b = IsBone(bone) ? bone : -1;
  c->SetFlag(FLAG_FOLLOWS_ZONES, false);
  AttachChildAtBone(child, b);
  // After the attachment: leaving an earlier father clears the index.
  c->SetBoneIndex(b);
}

void SKL_NODE::AttachChildToBoneRaw(const COM_INSTANCE& child, int32_t bone) {
  NODE* c = From(child);
  if (c == nullptr) return;
  c->SetFlag(FLAG_FOLLOWS_ZONES, false);
  AttachChild(child, false);
  c->SetBoneIndex(IsBone(bone) ? bone : -1);
}

// ---- controllers ----

bool SKL_NODE::AddBoneController(int32_t key, ENTITY_CONTROLLER* controller) {
  // The node joins the manager's controller set once, however many
  // controllers (or null ones) come before the first real one.
  if (m_controllerCount == 0 && m_controllerNodeListed == 0)
    if (BEHAVIOR_MANAGER_HOOKS* manager = BEHAVIOR_MANAGER_HOOKS::Get()) {
      manager->AddControllerNode(*this);
      m_controllerNodeListed = 1;
    }
  // After false the caller must not touch the controller: it was either null or has been deleted.
  if (controller == nullptr) return false;
  if (m_controllerCount >= MAX_CONTROLLERS) {
    LogWarning("SKL_NODE %d : a controller beyond the %d a skeleton node carries is refused", SklObjectId(*this),
               MAX_CONTROLLERS);
    delete controller;
    return false;
  }
  m_controllers[m_controllerCount] = controller;
  // Keys are not checked for duplicates; a second controller with the same key is updated but
  // never found by GetEntityController.
  m_controllerKeys[m_controllerCount] = key;
  ++m_controllerCount;
  if (NODE* father = GetFatherNode()) father->MarkControllerAncestors();
  return true;
}

void SKL_NODE::RemoveBoneControllers() {
  for (int32_t i = 0; i < m_controllerCount; ++i) {
    delete m_controllers[i];
    m_controllers[i] = nullptr;
  }
  m_controllerCount = 0;
  // Cleared so that the next AddBoneController lists the node again.
  m_controllerNodeListed = 0;
  if (BEHAVIOR_MANAGER_HOOKS* manager = BEHAVIOR_MANAGER_HOOKS::Get()) manager->RemoveControllerNode(*this);
  if (NODE* father = GetFatherNode()) father->ClearControllerMarkers();
}

void SKL_NODE::UpdateEntityController(float dt) {
  for (int32_t i = 0; i < m_controllerCount; ++i) {
    m_controllers[i]->Update(dt);
    m_controllers[i]->AfterUpdate();
  }
}

ENTITY_CONTROLLER* SKL_NODE::GetEntityController(int32_t key) {
  for (int32_t i = 0; i < m_controllerCount; ++i)
    if (m_controllerKeys[i] == key) return m_controllers[i];
  return nullptr;
}

// ---- skeleton building ----

void SKL_NODE::BuildFromJoints(NODE& root) {
  COM_INSTANCE created(SKELETON::GetClassDescriptor()->CreateInstance());
  auto* skeleton = dynamic_cast<SKELETON*>(created.GetCommunicatorConst());
  m_bones.Clear();
  m_joints.clear();
  m_boneSetEnabled = 1;
  m_bones.boneCount = root.CountJointDescendants();
  m_bones.AllocateBones();
  SetEntityReference(created);
  if (skeleton == nullptr) return;
  if (CONTAINER* container = GetContainer()) container->SetBoneCount(m_bones.boneCount);
  skeleton->SetOwnerNode(this);
  root.CollectJointAttachments(*skeleton);
  const int32_t references = skeleton->GetContactJointCount();
  m_bones.contactCount = references < MAX_REFERENCES ? references : MAX_REFERENCES;
  for (int32_t i = 0; i < m_bones.contactCount; ++i) {
    auto* joint = dynamic_cast<JOINT*>(skeleton->GetContactJoint(i).GetCommunicatorConst());
    // -1 marks a contact without a joint; PlaceAuxiliaryNode turns it away through IsBone.
    m_bones.contactBones[i] = joint != nullptr ? joint->GetBoneIndex() : -1;
    m_bones.contactHeights[i] = skeleton->GetContactHeight(i);
  }
  // One index runs through all top-level branches, so their joints fill the flat array one after
  // another.
  int32_t index = 0;
  for (int32_t i = 0; i < root.GetChildCount(); ++i) {
    NODE* child = root.GetChild(i);
    if (child != nullptr && child->GetEntityType() == KIND_JOINT)
      child->CollectJointRecords(m_bones.bones, m_bones.boneCount, index, -1, &m_joints);
  }
  // Slot 0 stands for the node itself with an identity matrix, so bone i uses matrix i + 1: 30
  // bones give 31 matrices, as GetMatrixCount reports.
  skeleton->SetSpecialBoneInstance(OwnReference(), 0);
  skeleton->AppendMatrix(MATRIX::IDENTITY);
  // An identity root puts the bones in the skeleton's own space, so the inverses below do not
  // depend on where the node stands. The bones keep these matrices until the next recomputation.
  UpdateBonesFrom(MATRIX::IDENTITY);
  for (int32_t i = 0; i < m_bones.boneCount; ++i) {
    MATRIX inverse;
    inverse.SetInverseAffine(m_bones.bones[i].global);
    skeleton->AppendMatrix(inverse);
    skeleton->RegisterSpecialBone(m_bones.bones[i]);
  }
}

// ---- auxiliary emitter ----

void SKL_NODE::AttachToAuxiliaryNode(const COM_INSTANCE& emitter) {
  // Created once, even for a null emitter, so a later call only swaps the entity.
  if (m_auxiliary.IsNull()) m_auxiliary = COM_INSTANCE(NODE::GetClassDescriptor()->CreateInstance());
  if (emitter.IsNull()) return;
  NODE* auxiliary = From(m_auxiliary);
  if (auxiliary == nullptr) return;
  auxiliary->SetEntityReference(emitter);
  auto* particles = dynamic_cast<EMITTER_ENTITY*>(auxiliary->GetEntity());
  if (particles == nullptr) return;
  if (!particles->HasOrientedSprites())
    LogWarning("SKL_NODE %d : emitter %d does not draw oriented sprites", SklObjectId(*this),
               emitter.GetHandle() != nullptr ? emitter.GetHandle()->GetObjectId() : -1);
  particles->SetSpawnFlag(1);
  // Emission is driven from PlaceAuxiliaryNode, which calls EmitOne itself, so the emitter's self
  // update is off.
  particles->SetSelfUpdate(0);
}

void SKL_NODE::SetEmitterEnabled(uint8_t enabled) {
  m_emitterEnabled = enabled;
  // Switching on attaches nothing here; the next PlaceAuxiliaryNode does.
  if (enabled == 0)
    if (NODE* auxiliary = From(m_auxiliary)) auxiliary->DetachFromFather();
}

void SKL_NODE::PlaceAuxiliaryNode(int32_t slot, float height) {
  if (m_emitterEnabled == 0) return;
  NODE* father = GetFatherNode();
  NODE* auxiliary = From(m_auxiliary);
  if (father == nullptr || auxiliary == nullptr) return;
  auto* particles = dynamic_cast<EMITTER_ENTITY*>(auxiliary->GetEntity());
  if (particles == nullptr) return;
  if (slot < 0 || slot >= m_bones.contactCount || !IsBone(m_bones.contactBones[slot])) return;
  const MATRIX& w = m_bones.bones[m_bones.contactBones[slot]].global;
  // Hung from this node's father and not from a bone, so the emitter does not ride along with the
  // skeleton.
  if (auxiliary->GetFatherNode() == nullptr) father->AttachChildAtBone(m_auxiliary, -1);
  // Takes the bone's z axis in world space and drops its height, so the direction is horizontal
  // whatever the bone's tilt.
  VECTOR d;
  w.TransformVector(VECTOR(0.0f, 0.0f, 1.0f), d);
  d.y = 0.0f;
  VECTOR s;
  s.Cross(d, VECTOR(0.0f, 1.0f, 0.0f));
  // Scaled to length 10: a direction of (3, 0, 4) becomes (6, 0, 8), so a bone at x 100, z 50 puts
  // the emitter at x 106, z 58.
  d.Normalize(10.0f);
  VECTOR right = s;
  right.Normalize(1.0f);
  // Both sprite axes are horizontal, so the sprite lies flat.
  VECTOR up = d;
  up.Normalize(1.0f);
  particles->SetDefaultSpriteAxes(right, up);
  // The bone's own y is not used: an emitter height of 1 and a height argument of 2 give y 3. The
  // move precedes EmitOne, which is handed the resulting matrix.
  auxiliary->SetGlobalPosition(VECTOR(w.m[3][0] + d.x, m_emitterHeight + height, w.m[3][2] + d.z), false);
  particles->EmitOne(&auxiliary->GetGlobalMatrix());
}

// ---- script methods 46 to 54 ----

bool SKL_NODE::CallSkeletonMethod(int32_t n, const uint32_t* args, void* result) {
  if (n < FIRST_METHOD || n > LAST_METHOD) return false;
  const int32_t bone = static_cast<int32_t>(args != nullptr ? args[0] : 0);
  switch (n) {
    case 46: KSERV::StoreVectorResult(result, GetBoneAnimPosition(bone)); return true;
    case 47: KSERV::StoreVectorResult(result, GetBonePosition(bone)); return true;
    case 48: KSERV::StoreVectorResult(result, GetBoneOffsetPosition(bone)); return true;
    // The bone index takes the first word, so the vector starts at the second. The new position
    // shows at the next recomputation, while method 53 asks for one itself.
    case 49: SetBoneOffsetPosition(bone, ScriptVector(args + 1)); return true;
    case 50: KSERV::StoreQuaternionResult(result, GetBoneAnimRotation(bone)); return true;
    case 51: KSERV::StoreQuaternionResult(result, GetBoneRotation(bone)); return true;
    case 52: KSERV::StoreQuaternionResult(result, GetBoneOffsetRotation(bone)); return true;
    case 53: SetBoneOffsetMatrix(bone, ScriptQuaternion(args + 1)); return true;
    case 54: {
      const COM_INSTANCE child = KSERV::ARGUMENT_READER::ObjectOfWord(args[1]);
      if (!child.IsNull()) AttachChildToBone(child, bone);
      return true;
    }
    default: return false;
  }
}

void SKL_NODE::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<SKL_NODE>;
  namespace IMAGE = KCOM::DATA_BANK_IMAGE;
  NODE::BuildImageLayout(layout);
  layout.AddField(FIELDS::Value<&SKL_NODE::m_boneSetEnabled>(SKL_ENABLED_OFFSET));
  layout.AddField(FIELDS::Value<&SKL_NODE::m_emitterEnabled>(SKL_EMITTER_ENABLED_OFFSET));
  layout.AddField(FIELDS::Value<&SKL_NODE::m_emitterHeight>(SKL_EMITTER_HEIGHT_OFFSET));
  layout.AddField(IMAGE::ReferenceField<SKL_NODE, &SKL_NODE::m_auxiliary>(SKL_AUXILIARY_OFFSET));
}

}  // namespace VYN::M3D
