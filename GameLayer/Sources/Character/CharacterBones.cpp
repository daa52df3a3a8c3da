// CHARACTER's bones, slots, attachments, bone cameras, auxiliary node,
// materials and skeleton options.
//
// A bone a script or a caller names is checked against the skeleton node's
// bone count: outside it the request is logged and nothing is set, and a
// query answers its default. A slot outside 0 to 22 has no special bone.
#include <cstdio>
#include <vector>

#include "3DEngine/Sources/Behavior/LodHier.h"
#include "3DEngine/Sources/Behavior/Skeleton.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "3DEngine/Sources/SceneGraph/Node/SklNode.h"
#include "GameLayer/Sources/Area/Area.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/Character/Character.h"
#include "GameLayer/Sources/World/World.h"
#include "KernelCom/Sources/ComBasis/ScriptWords.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::SINT {

namespace {

POINT3D CharacterPointOf(const VECTOR& v) { return POINT3D(v.x, v.y, v.z); }

// The position queries answer this origin when there is no skeleton node or no such bone, so a
// caller can't tell that answer from a bone that really lies at the origin. IsValidBone settles
// the doubt for a bone index.
constexpr POINT3D kCharacterOrigin(0.0f, 0.0f, 0.0f);

void WarnOfCharacter(const CHARACTER& character, const char* text) {
  const COM_HANDLE* handle = character.GetHandle();
  // A character without a handle is logged as number 0, so the warning still comes out.
  LogWarning("CHARACTER %d : %s", handle != nullptr ? handle->GetObjectId() : 0, text);
}

// A bone named by a script or a caller: logged when the node has no such
// bone. A character without a node answers false without a word (every
// bone operation does nothing then).
bool CharacterCheckBone(const CHARACTER& character, M3D::SKL_NODE* node, int32_t bone, const char* operation) {
  // This null test comes before IsBone and also covers the callers: they use their node pointer
  // only after a true answer and need no null test of their own.
  if (node == nullptr) return false;
  if (node->IsBone(bone)) return true;
  char text[128];
  // snprintf cuts the text to the buffer, so a long operation name shortens the message rather
  // than overrunning it.
  std::snprintf(text, sizeof text, "%s : bone %d is outside the skeleton's %d bones", operation, bone,
                node->GetBoneCount(0));
  WarnOfCharacter(character, text);
  return false;
}

// The entity's node, bound on demand; null (logged) when the reference is
// no script entity with a node.
M3D::NODE* CharacterEntityNode(const CHARACTER& character, const COM_INSTANCE& entity, const char* operation) {
  SCRIPT_ENTITY_ABC* object = SCRIPT_ENTITY_ABC::From(entity);
  // A reference that is no script entity and an entity without a node both end as null here, so
  // they share one warning and callers test a single result.
  M3D::NODE* node = object != nullptr ? object->GetNode() : nullptr;
  if (node == nullptr) {
    char text[96];
    std::snprintf(text, sizeof text, "%s : the entity has no node", operation);
    WarnOfCharacter(character, text);
  }
  return node;
}

}  // namespace

// ---------------------------------------------------------------------------
// Bones and slots

int32_t CHARACTER::GetSlotBone(int32_t slot) {
  // Bone 0 is the answer for a slot out of range, and below also for a missing skeleton, an empty
  // entry or a negative index. Slot 22 whose entry has index 7 gives 7; slot 23 gives 0. The
  // result alone does not tell a slot set to bone 0 from one with no bone.
  if (slot < 0 || slot >= SLOT_COUNT) return 0;
  M3D::SKELETON* skeleton = GetSkeleton();
  if (skeleton == nullptr) return 0;
  const M3D::SKL_CHILD* bone = skeleton->GetSpecialBone(slot);
  return bone != nullptr && bone->index >= 0 ? bone->index : 0;
}

bool CHARACTER::IsValidBone(int32_t bone) {
  M3D::SKL_NODE* node = GetSkeletonNode();
  // Same test as CharacterCheckBone but without the warning, so a caller can probe an index
  // without filling the log.
  return node != nullptr && node->IsBone(bone);
}

POINT3D CHARACTER::GetSlotBoneAnimPosition(int32_t slot) {
  M3D::SKL_NODE* node = GetSkeletonNode();
  return node != nullptr ? CharacterPointOf(node->GetBoneAnimPosition(GetSlotBone(slot))) : kCharacterOrigin;
}

POINT3D CHARACTER::GetSlotBonePosition(int32_t slot) {
  M3D::SKL_NODE* node = GetSkeletonNode();
  // The index is tested even though GetSlotBone falls back to 0, because a skeleton with no bones
  // has no bone 0 either. The origin is then returned with no warning.
  return node != nullptr && node->IsBone(GetSlotBone(slot)) ? CharacterPointOf(node->GetBonePosition(GetSlotBone(slot)))
                                                             : kCharacterOrigin;
}

POINT3D CHARACTER::GetSlotBoneOffsetPosition(int32_t slot) {
  M3D::SKL_NODE* node = GetSkeletonNode();
  return node != nullptr ? CharacterPointOf(node->GetBoneOffsetPosition(GetSlotBone(slot))) : kCharacterOrigin;
}

QUATERNION CHARACTER::GetSlotBoneAnimRotation(int32_t slot) {
  M3D::SKL_NODE* node = GetSkeletonNode();
  return node != nullptr ? node->GetBoneAnimRotation(GetSlotBone(slot)) : QUATERNION();
}

// Takes a slot, not a bone index, despite its name: the value goes through GetSlotBone first.
// GetNodeBoneRotation is the one that takes the index itself.
QUATERNION CHARACTER::GetBoneRotation(int32_t slot) {
  M3D::SKL_NODE* node = GetSkeletonNode();
  return node != nullptr && node->IsBone(GetSlotBone(slot)) ? node->GetBoneRotation(GetSlotBone(slot))
                                                             : QUATERNION();
}

QUATERNION CHARACTER::GetSlotBoneOffsetRotation(int32_t slot) {
  M3D::SKL_NODE* node = GetSkeletonNode();
  return node != nullptr ? node->GetBoneOffsetRotation(GetSlotBone(slot)) : QUATERNION();
}

// The slot setters share GetSlotBone's fallback: a slot with no special bone writes to bone 0.
// Without a skeleton node the call does nothing.
void CHARACTER::SetSlotBoneAnimPosition(const POINT3D& position, int32_t slot) {
  if (M3D::SKL_NODE* node = GetSkeletonNode()) node->SetBoneAnimPosition(GetSlotBone(slot), position);
}

void CHARACTER::SetSlotBoneOffsetPosition(const POINT3D& position, int32_t slot) {
  if (M3D::SKL_NODE* node = GetSkeletonNode()) node->SetBoneOffsetPosition(GetSlotBone(slot), position);
}

void CHARACTER::SetSlotBoneAnimRotation(const QUATERNION& rotation, int32_t slot) {
  // Ends in the same node call as SetBoneAnimRotation; the two differ in how the bone is chosen,
  // by slot here and by checked index there.
  if (M3D::SKL_NODE* node = GetSkeletonNode()) node->SetBoneAnimMatrix(GetSlotBone(slot), rotation);
}

void CHARACTER::SetSlotBoneOffsetRotation(const QUATERNION& rotation, int32_t slot) {
  if (M3D::SKL_NODE* node = GetSkeletonNode()) node->SetBoneOffsetMatrix(GetSlotBone(slot), rotation);
}

void CHARACTER::SetBoneAnimRotation(const QUATERNION& rotation, int32_t bone) {
  M3D::SKL_NODE* node = GetSkeletonNode();
  // The bone index is used as given, with no fallback to bone 0: an index outside the skeleton is
  // logged and changes nothing.
  if (CharacterCheckBone(*this, node, bone, "SetBoneAnimRotation")) node->SetBoneAnimMatrix(bone, rotation);
}

void CHARACTER::SetBoneOffsetRotation(const QUATERNION& rotation, int32_t bone) {
  M3D::SKL_NODE* node = GetSkeletonNode();
  if (CharacterCheckBone(*this, node, bone, "SetBoneOffsetRotation")) node->SetBoneOffsetMatrix(bone, rotation);
}

POINT3D CHARACTER::GetNodeBonePosition(int32_t bone) {
  M3D::SKL_NODE* node = GetSkeletonNode();
  return CharacterCheckBone(*this, node, bone, "GetNodeBonePosition") ? CharacterPointOf(node->GetBonePosition(bone)) : kCharacterOrigin;
}

QUATERNION CHARACTER::GetNodeBoneRotation(int32_t bone) {
  M3D::SKL_NODE* node = GetSkeletonNode();
  return CharacterCheckBone(*this, node, bone, "GetNodeBoneRotation") ? node->GetBoneRotation(bone) : QUATERNION();
}

// Returns the reference held in the skeleton's slot table, not a bone index. A missing skeleton
// gives null silently, while an empty slot gives null with a warning.
COM_INSTANCE CHARACTER::GetSkeletonSlotNode(int32_t slot) {
  M3D::SKELETON* skeleton = GetSkeleton();
  if (skeleton == nullptr) return COM_INSTANCE();
  const COM_INSTANCE* entry = skeleton->GetSpecialBoneInstance(slot);
  // A missing entry and an entry holding a null reference are treated alike, so both reach the
  // warning below.
  if (entry != nullptr && !entry->IsNull()) return *entry;
  LogMessage("%s", "");
  // The slot comes from a script and the table from the skeleton's data.
  char text[96];
  std::snprintf(text, sizeof text, "GetSkeletonSlotNode : slot %d is empty; the result is null", slot);
  WarnOfCharacter(*this, text);
  return COM_INSTANCE();
}

// ---------------------------------------------------------------------------
// Attachments

void CHARACTER::AttachToBone(int32_t bone, const COM_INSTANCE& entity) {
  M3D::SKL_NODE* node = GetSkeletonNode();
  // The bone is checked before the entity, so a bad index is refused before CharacterEntityNode
  // binds a node on demand.
  if (!CharacterCheckBone(*this, node, bone, "AttachToBone")) return;
  if (M3D::NODE* child = CharacterEntityNode(*this, entity, "AttachToBone")) node->AttachChildToBone(COM_INSTANCE(child->GetHandle()), bone);
}

// Makes the same checks in the same order as AttachToBone and differs in the node call it ends
// with. CreateBoneCameras uses that same raw call and then sets the local position itself.
void CHARACTER::AttachToBoneRaw(int32_t bone, const COM_INSTANCE& entity) {
  M3D::SKL_NODE* node = GetSkeletonNode();
  if (!CharacterCheckBone(*this, node, bone, "AttachToBoneRaw")) return;
  if (M3D::NODE* child = CharacterEntityNode(*this, entity, "AttachToBoneRaw"))
    node->AttachChildToBoneRaw(COM_INSTANCE(child->GetHandle()), bone);
}

void CHARACTER::AttachEntityToBoneMeshes(const COM_INSTANCE& entity, int32_t bone) {
  M3D::SKL_NODE* node = GetSkeletonNode();
  if (!CharacterCheckBone(*this, node, bone, "AttachEntityToBoneMeshes")) return;
  M3D::NODE* child = CharacterEntityNode(*this, entity, "AttachEntityToBoneMeshes");
  if (child == nullptr) return;
  node->AttachChildToBone(COM_INSTANCE(child->GetHandle()), bone);
  // Set only once both checks have passed and the attach call is made, so a refused request leaves
  // the entity's meshes as they were. DetachEntity clears this flag again.
  child->SetDescendantMeshesFlag20000(true);
}

void CHARACTER::DetachEntity(const COM_INSTANCE& entity) {
  // Detaching names no bone, so the plain node is enough and no bone check is made.
  M3D::NODE* node = GetNode();
  if (node == nullptr) return;
  M3D::NODE* child = CharacterEntityNode(*this, entity, "DetachEntity");
  if (child == nullptr) return;
  node->DetachChildKeepGlobal(COM_INSTANCE(child->GetHandle()));
  // These two flags are written after every detach, whichever attach method was used. An entity
  // attached by AttachToBone, which does not set the mesh flag here, has it cleared all the same.
  child->SetFlag(M3D::NODE::FLAG_FOLLOWS_ZONES, true);
  child->SetDescendantMeshesFlag20000(false);
}

// ---------------------------------------------------------------------------
// Bone cameras

void CHARACTER::CreateBoneCameras() {
  // Works in two passes: the first makes sure both cameras exist and are placed in an area or a
  // world, the second ties them to their bones. An early return in the first pass leaves neither
  // camera tied to a bone, though the members keep the references assigned here.
  m_firstBoneCamera = SCRIPT_CAMERA::Create();
  m_secondBoneCamera = SCRIPT_CAMERA::Create();
  // Pointers to the members, so both passes work on the stored references. The order must match
  // the bones array, since the second pass pairs them by index.
  COM_INSTANCE* cameras[2] = {&m_firstBoneCamera, &m_secondBoneCamera};
  const int32_t bones[2] = {FIRST_CAMERA_BONE, SECOND_CAMERA_BONE};

  for (COM_INSTANCE* camera : cameras) {
    SCRIPT_CAMERA* object = SCRIPT_CAMERA::From(*camera);
    // A script asks for the cameras: memory refused on its behalf is
    // warned, and the character goes on without them.
    if (object == nullptr) {
      LogWarning("%s : CHARACTER::CreateBoneCameras : no camera could be made",
                 SCRIPT_WORDS::DescribeCall().GetBuffer());
      return;
    }
    // A camera that already has a world or an area is left there, which avoids adding it a second
    // time.
    if (object->HasWorld() || object->HasArea()) continue;
    // The character's area is preferred. If its reference yields no AREA, control falls through to
    // the world below.
    if (HasArea()) {
      if (AREA* area = AREA::From(GetArea())) {
        area->AddEntity(*camera, 1, 1);
        continue;
      }
    }
    if (WORLD* world = HasWorld() ? GetWorld() : nullptr) {
      world->AddEntity(*camera);
      continue;
    }
    WarnOfCharacter(*this, "CreateBoneCameras : the character is in neither an area nor a world; its cameras are not placed");
    return;
  }

  M3D::SKL_NODE* node = GetSkeletonNode();
  for (int32_t i = 0; i < 2; ++i) {
    // No null test is needed: the first pass returns unless both references gave a camera.
    SCRIPT_CAMERA* object = SCRIPT_CAMERA::From(*cameras[i]);
    object->SetZoneTriggeringFlag(true);
    M3D::NODE* cameraNode = object->GetNode();
    // A missing bone costs only the attachment. If the skeleton has the first bone but not the
    // second, the first camera follows its bone, while the second stays where it was placed and
    // still gets its zone flag and zone group.
    if (cameraNode != nullptr && CharacterCheckBone(*this, node, bones[i], "CreateBoneCameras")) {
      node->AttachChildToBoneRaw(COM_INSTANCE(cameraNode->GetHandle()), bones[i]);
      // A zero local position puts the camera on the bone itself.
      cameraNode->SetLocalPosition(VECTOR(0.0f, 0.0f, 0.0f));
      // The local position has just changed, so the global transforms held by the node and its
      // descendants are marked out of date. The bounds above it are marked next for the same
      // reason.
      cameraNode->SetFlagsRecursive(M3D::NODE::FLAG_GLOBAL_VALID, 0);
      cameraNode->MarkBoundsDirtyUpward();
    }
    object->SetZoneGroup(BONE_CAMERA_ZONE_GROUP);
  }
}

// ---------------------------------------------------------------------------
// Auxiliary node

void CHARACTER::SetAuxiliaryNodeEnabled(bool enabled) {
  // The node keeps this switch as an integer; IsAuxiliaryNodeEnabled reads any value other than 0
  // as on.
  if (M3D::SKL_NODE* node = GetSkeletonNode()) node->SetEmitterEnabled(enabled ? 1 : 0);
}

bool CHARACTER::IsAuxiliaryNodeEnabled() {
  M3D::SKL_NODE* node = GetSkeletonNode();
  return node != nullptr && node->GetEmitterEnabled() != 0;
}

void CHARACTER::SetAuxiliaryEntity(const COM_INSTANCE& emitter) {
  if (M3D::SKL_NODE* node = GetSkeletonNode()) node->AttachToAuxiliaryNode(emitter);
}

// Takes the same path as SetAuxiliaryEntity with a null reference, so the node's attach call must
// go on accepting null.
void CHARACTER::CreateAuxiliaryNode() { SetAuxiliaryEntity(COM_INSTANCE()); }

void CHARACTER::SetAuxiliaryNodeHeight(float height) {
  if (M3D::SKL_NODE* node = GetSkeletonNode()) node->SetEmitterHeight(height);
}

float CHARACTER::GetAuxiliaryNodeHeight() {
  M3D::SKL_NODE* node = GetSkeletonNode();
  // A height of 0 can also mean that there is no skeleton node.
  return node != nullptr ? node->GetEmitterHeight() : 0.0f;
}

// ---------------------------------------------------------------------------
// Materials and skeleton options

int32_t CHARACTER::GetMaterialCount() {
  M3D::SKELETON* skeleton = GetSkeleton();
  // Counts the same list that GetMaterial indexes, so a count of 3 means indices 0 to 2 are valid
  // there.
  return skeleton != nullptr ? int32_t(skeleton->GetMaterials(M3D::SKELETON::FIRST_LIST).size()) : 0;
}

COM_INSTANCE CHARACTER::GetMaterial(int32_t index) {
  M3D::SKELETON* skeleton = GetSkeleton();
  if (skeleton == nullptr) return COM_INSTANCE();
  const std::vector<COM_INSTANCE>& materials = skeleton->GetMaterials(M3D::SKELETON::FIRST_LIST);
  // The sign is tested before the cast to size_t, so the size comparison sees only non-negative
  // values. With 3 materials, index 2 gives the last one, while 3 and -1 give a null reference.
  return index >= 0 && size_t(index) < materials.size() ? materials[size_t(index)] : COM_INSTANCE();
}

// Chooses the material to replace by its position; ReplaceMaterial chooses it by reference.
void CHARACTER::SetMaterial(const COM_INSTANCE& material, int32_t index) {
  if (M3D::SKELETON* skeleton = GetSkeleton()) skeleton->ReplaceMaterialAt(material, index);
}

void CHARACTER::ReplaceMaterial(const COM_INSTANCE& old, const COM_INSTANCE& replacement) {
  if (M3D::SKELETON* skeleton = GetSkeleton()) skeleton->ReplaceMaterial(old, replacement);
}

// The flag is the skeleton's shadow switch, whatever the general name suggests.
void CHARACTER::SetSkeletonFlag(bool on) {
  if (M3D::SKELETON* skeleton = GetSkeleton()) skeleton->SetShadowsEnabled(on);
}

bool CHARACTER::GetSkeletonFlag() {
  M3D::SKELETON* skeleton = GetSkeleton();
  return skeleton != nullptr && skeleton->AreShadowsEnabled();
}

// The number is only stored and handed back by GetSkeletonValue; nothing in these methods acts on
// it.
void CHARACTER::SetSkeletonValue(int32_t value) {
  if (M3D::SKELETON* skeleton = GetSkeleton()) skeleton->SetScriptValue(value);
}

int32_t CHARACTER::GetSkeletonValue() {
  M3D::SKELETON* skeleton = GetSkeleton();
  return skeleton != nullptr ? skeleton->GetScriptValue() : 0;
}

// Switches the fading of shadows by coverage. The threshold is set separately by
// SetLightSizeThreshold, and neither call changes the other's setting here.
void CHARACTER::SetLightSizeFade(bool on) {
  if (M3D::SKELETON* skeleton = GetSkeleton()) skeleton->SetFadeShadowsByCoverage(on);
}

bool CHARACTER::IsLightSizeFade() {
  M3D::SKELETON* skeleton = GetSkeleton();
  return skeleton != nullptr && skeleton->FadesShadowsByCoverage();
}

void CHARACTER::SetLightSizeThreshold(float threshold) {
  if (M3D::SKELETON* skeleton = GetSkeleton()) skeleton->SetCoverageThreshold(threshold);
}

float CHARACTER::GetLightSizeThreshold() {
  M3D::SKELETON* skeleton = GetSkeleton();
  // Without a skeleton the answer is 0, the same as a threshold really set to 0.
  return skeleton != nullptr ? skeleton->GetCoverageThreshold() : 0.0f;
}

}  // namespace VYN::SINT
