/*
 * Ties a scripted object to the scene node that carries it: the code registers how the object is
 * read, then finds, creates, clones or shares its node and places the entity through that node's
 * global transform. Most operations go through GetNodeHandle, which resolves the node from its
 * stored object id on first need. Code that swaps the node updates that id and raises the shared
 * counter s_nodeBindings. Unload stops the animation, takes the entity off the update list and
 * drops its references except the node, which the destructor releases at the end.
 */
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "3DEngine/Sources/Behavior/AnimNode/AnimNode.h"
#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeStruct.h"
#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Motion/Anim.h"
#include "GameLayer/Sources/Motion/AnimAbc.h"
#include "GameLayer/Sources/Movie/MovieSoundLists.h"
#include "GameLayer/Sources/ScriptEntity/BehaviourUpdateList.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityBehaviorAbc.h"
#include "GameLayer/Sources/Sound/ScriptSound.h"
#include "GameLayer/Sources/World/World.h"
#include "GameLayer/Sources/World/WorldLinks.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/PackedReference.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::SINT {

namespace {

void InitScriptEntityClass(KCOM::CLASS_DESCRIPTOR* descriptor);

// Abstract: no construct or destruct callback.
KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_scriptEntityDescriptor(VYN_STRING(""), SCRIPT_ENTITY_ABC::CLASS_ID, nullptr,
                                                                 static_cast<int32_t>(sizeof(SCRIPT_ENTITY_ABC)),
                                                                 &InitScriptEntityClass, VYN_STRING(""),
                                                                 MOVIE_PLAYABLE_ABC::GetClassDescriptor());

void InitScriptEntityClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  // Each version of a chunk has its own reader. A changed layout needs a new number and a new
  // reader, since altering an existing one would misread data already stored under that version.
  descriptor->AddChunkReader("SENT_CHK", 1, &SCRIPT_ENTITY_ABC::ReadEntityChunk1);
  descriptor->AddChunkReader("SENT_CHK", 2, &SCRIPT_ENTITY_ABC::ReadEntityChunk2);
  descriptor->AddChunkReader("SENT_CHK", 3, &SCRIPT_ENTITY_ABC::ReadEntityChunk3);
  descriptor->AddChunkReader("SENT_CHK", 4, &SCRIPT_ENTITY_ABC::ReadEntityChunk4);
  descriptor->AddChunkReader("SENT_CHK", 5, &SCRIPT_ENTITY_ABC::ReadEntityChunk5);
  descriptor->AddChunkReader("SENT_CHK", 6, &SCRIPT_ENTITY_ABC::ReadEntityChunk6);
  descriptor->AddChunkReader("SENT_CHK", 7, &SCRIPT_ENTITY_ABC::ReadEntityChunk7);
  descriptor->AddChunkReader("MK_INFO", 1, &SCRIPT_ENTITY_ABC::ReadMotionKitInfo1);
  descriptor->AddChunkReader("MK_INFO", 2, &SCRIPT_ENTITY_ABC::ReadMotionKitInfo2);
  SCRIPT_ENTITY_ABC::RegisterScriptMethods(descriptor);
}

// A half-filled id counts as none: class 4120 with object id 0, for example, names nothing.
bool IsFullEntityId(const COM_ID& id) { return id.GetClassId() != 0 && id.GetObjectId() != 0; }

// Looks at the handle's state alone, which lets GetLoadedNode turn down an unloaded node before
// NODE::From is asked for it.
bool IsLoadedEntityHandle(const COM_INSTANCE& reference) {
  return !reference.IsNull() && reference.GetHandle()->IsLoaded();
}

M3D::NODE* EntityNodeOf(const COM_INSTANCE& reference) {
  return reference.IsNull() ? nullptr : M3D::NODE::From(reference);
}

}  // namespace

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* SCRIPT_ENTITY_ABC::GetClassDescriptor() { return &s_scriptEntityDescriptor; }

void SCRIPT_ENTITY_ABC::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<SCRIPT_ENTITY_ABC>;
  using KCOM::DATA_BANK_IMAGE::ReferenceField;
  // The base class lays out its part first, then each member is tied to its offset in the stored
  // image. References get ReferenceField because an image holds them as packed ids, which
  // InstanciateReferences later turns into objects; a new reference member must be added in both
  // places.
  MOVIE_PLAYABLE_ABC::BuildImageLayout(layout);
  layout.AddField(ReferenceField<SCRIPT_ENTITY_ABC, &SCRIPT_ENTITY_ABC::m_node>(NODE_OFFSET));
  layout.AddField(ReferenceField<SCRIPT_ENTITY_ABC, &SCRIPT_ENTITY_ABC::m_animNode>(ANIM_NODE_OFFSET));
  layout.AddField(ReferenceField<SCRIPT_ENTITY_ABC, &SCRIPT_ENTITY_ABC::m_motionKit>(MOTION_KIT_OFFSET));
  layout.AddField(ReferenceField<SCRIPT_ENTITY_ABC, &SCRIPT_ENTITY_ABC::m_secondMotionKit>(SECOND_MOTION_KIT_OFFSET));
  layout.AddField(ReferenceField<SCRIPT_ENTITY_ABC, &SCRIPT_ENTITY_ABC::m_parentNode>(PARENT_NODE_OFFSET));
  layout.AddField(FIELDS::Value<&SCRIPT_ENTITY_ABC::m_templateNodeId>(TEMPLATE_NODE_ID_OFFSET));
  layout.AddField(FIELDS::Value<&SCRIPT_ENTITY_ABC::m_areaId>(AREA_ID_OFFSET));
  layout.AddField(FIELDS::Value<&SCRIPT_ENTITY_ABC::m_worldId>(WORLD_ID_OFFSET));
  layout.AddField(FIELDS::Value<&SCRIPT_ENTITY_ABC::m_flags>(FLAGS_OFFSET));
  layout.AddField(FIELDS::Value<&SCRIPT_ENTITY_ABC::m_baseAnimationSpeed>(BASE_SPEED_OFFSET));
  layout.AddField(ReferenceField<SCRIPT_ENTITY_ABC, &SCRIPT_ENTITY_ABC::m_speedAnimNode>(SPEED_ANIM_NODE_OFFSET));
  layout.AddField(FIELDS::Value<&SCRIPT_ENTITY_ABC::m_motionKitDataId>(MOTION_KIT_DATA_ID_OFFSET));
  layout.AddField(FIELDS::Value<&SCRIPT_ENTITY_ABC::m_nodeObjectId>(NODE_OBJECT_ID_OFFSET));
  layout.AddField(FIELDS::Value<&SCRIPT_ENTITY_ABC::m_zoneGroup>(ZONE_GROUP_OFFSET));
  layout.AddField(ReferenceField<SCRIPT_ENTITY_ABC, &SCRIPT_ENTITY_ABC::m_scriptAnimation>(SCRIPT_ANIM_OFFSET));
  layout.AddField(FIELDS::Value<&SCRIPT_ENTITY_ABC::m_lowerCameraHeight>(LOWER_CAMERA_HEIGHT_OFFSET));
  layout.AddField(FIELDS::Value<&SCRIPT_ENTITY_ABC::m_upperCameraHeight>(UPPER_CAMERA_HEIGHT_OFFSET));
  layout.AddField(FIELDS::Value<&SCRIPT_ENTITY_ABC::m_exclusionMask>(EXCLUSION_MASK_OFFSET));
  layout.AddField(ReferenceField<SCRIPT_ENTITY_ABC, &SCRIPT_ENTITY_ABC::m_sound>(SOUND_OFFSET));
  layout.AddField(FIELDS::Value<&SCRIPT_ENTITY_ABC::m_soundFactor>(SOUND_FACTOR_OFFSET));
  // The blend-shape animation (160) is a run-time pointer: its stored word
  // means nothing.
  layout.AddField(FIELDS::VTable(BLEND_SHAPE_ANIM_OFFSET));
  layout.AddField(FIELDS::Vector<&SCRIPT_ENTITY_ABC::m_behaviours, &KCOM::DATA_BANK_IMAGE::ReferenceElementLayout>(
      BEHAVIOURS_OFFSET));
}

SCRIPT_ENTITY_ABC* SCRIPT_ENTITY_ABC::From(const COM_INSTANCE& reference) {
  if (reference.IsNull()) return nullptr;
  // The class test gives null for an object of another class, so one null check covers both an
  // empty and a wrong reference.
  return KCOM::OfClass<SCRIPT_ENTITY_ABC>(reference.GetCommunicator(0));
}

// ---------------------------------------------------------------------------
// Construction, copies, destruction

SCRIPT_ENTITY_ABC::SCRIPT_ENTITY_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : MOVIE_PLAYABLE_ABC(descriptor, handle) {
  // A new entity counts as a change of bindings: a different value of s_nodeBindings tells whoever
  // remembered the old one that entities or their nodes may have changed.
  ++s_nodeBindings;
}

// The copy shares the node, kits, sound and behaviours with the source, since only the references
// are copied. The behaviour walk and the cached zone box are left out: a running walk belongs to
// the source alone.
SCRIPT_ENTITY_ABC::SCRIPT_ENTITY_ABC(const SCRIPT_ENTITY_ABC& other)
    : MOVIE_PLAYABLE_ABC(other),
      m_node(other.m_node),
      m_animNode(other.m_animNode),
      m_motionKit(other.m_motionKit),
      m_secondMotionKit(other.m_secondMotionKit),
      m_parentNode(other.m_parentNode),
      m_templateNodeId(other.m_templateNodeId),
      m_areaId(other.m_areaId),
      m_worldId(other.m_worldId),
      m_flags(other.m_flags),
      m_baseAnimationSpeed(other.m_baseAnimationSpeed),
      m_speedAnimNode(other.m_speedAnimNode),
      m_motionKitDataId(other.m_motionKitDataId),
      m_nodeObjectId(other.m_nodeObjectId),
      m_zoneGroup(other.m_zoneGroup),
      m_scriptAnimation(other.m_scriptAnimation),
      m_lowerCameraHeight(other.m_lowerCameraHeight),
      m_upperCameraHeight(other.m_upperCameraHeight),
      m_exclusionMask(other.m_exclusionMask),
      m_sound(other.m_sound),
      m_soundFactor(other.m_soundFactor),
      m_blendShapeAnim(other.m_blendShapeAnim),
      m_behaviours(other.m_behaviours) {
  ++s_nodeBindings;
}

SCRIPT_ENTITY_ABC::~SCRIPT_ENTITY_ABC() {
  // Must come while m_behaviourWalk is still set: ReleaseHandles then passes the behaviours to the
  // outermost walk. With the pointer cleared first, a running behaviour could be destroyed in the
  // middle of its own update.
  Unload();
  // A behaviour of this entity may be running (its last reference went
  // during its update): its walks stop without reading this object again.
  for (BEHAVIOUR_WALK* walk = m_behaviourWalk; walk != nullptr; walk = walk->outer) walk->entityGone = true;
  m_behaviourWalk = nullptr;
  m_behaviours.clear();
  // A node tree this entity's node was the last outside hold of goes too.
  M3D::NODE::ReleaseTreeReference(m_node);
  ++s_nodeBindings;
}

void SCRIPT_ENTITY_ABC::InstanciateReferences(int32_t value) {
  ++s_nodeBindings;
  ClearChildren();
  // An image leaves its references as packed ids; references that chunks
  // or scripts set already hold their objects.
  for (COM_INSTANCE* reference : {&m_node, &m_animNode, &m_motionKit, &m_secondMotionKit, &m_parentNode,
                                  &m_speedAnimNode, &m_scriptAnimation, &m_sound})
    InstanciateIfPacked(*reference);
  // Behaviours read from an image are packed ids too and need the same treatment as the single
  // references.
  for (COM_INSTANCE& behaviour : m_behaviours) InstanciateIfPacked(behaviour);
  if (!m_node.IsNull()) {
    COM_HANDLE* handle = m_node.GetHandle();
    // The handle is tested first, so NODE::From is asked only for a data-bank node that is already
    // loaded. Nodes made at run time get this flag in CreateNode or CloneNodeFrom instead.
    if (handle->IsDatabankObject() && handle->IsLoaded())
      if (M3D::NODE* node = EntityNodeOf(m_node)) node->SetFlag(NODE_FOLLOWS_ZONES, true);
  }
}

void SCRIPT_ENTITY_ABC::ReleaseReferences() {
  COM_HANDLE* handle = GetHandle();
  // Nothing is let go while another instance follows this one, nor for an entity without a handle.
  if (handle != nullptr && GetNextInstance() == nullptr) Unload();
}

void SCRIPT_ENTITY_ABC::CopyFrom(MOVIE_PLAYABLE_ABC* other) {
  auto* source = KCOM::OfClass<SCRIPT_ENTITY_ABC>(other);
  if (source == nullptr || source == this) return;
  const COM_INSTANCE& sourceNode = source->GetNodeHandle();
  // A dynamic node stays the source's own, and only its placement is carried over to this entity's
  // node. Any other node is shared by binding it here; an empty source node therefore leaves this
  // entity without a node as well.
  if (!sourceNode.IsNull() && sourceNode.GetHandle()->IsDynamicObject()) {
    M3D::NODE* from = source->GetNode();
    M3D::NODE* own = GetNode();
    if (from != nullptr && own != nullptr) {
      const MATRIX global = from->GetGlobalMatrix();
      own->SetGlobalMatrix(global);
      // Row 3 of the matrix is the translation: with m[3] = (10, 0, 5, 1) the node is reparented
      // by the point (10, 0, 5). The matrix is written first, so the node already stands there.
      own->ReparentByPosition(VECTOR(global.m[3][0], global.m[3][1], global.m[3][2]));
    }
  } else {
    BindNode(sourceNode, true);
  }
  SetFlag(SEF_SCRIPT_TIMED_ANIM, source->HasFlag(SEF_SCRIPT_TIMED_ANIM));
  CopyScriptAnimationOf(*source);
}

void SCRIPT_ENTITY_ABC::CopyScriptAnimationOf(SCRIPT_ENTITY_ABC& source) {
  // A source without a script animation leaves this entity's present one in place.
  if (source.m_scriptAnimation.IsNull()) return;
  auto* animation = KCOM::OfClass<ANIM_ABC>(source.m_scriptAnimation.GetCommunicator(0));
  if (animation == nullptr) return;
  auto* single = KCOM::OfClass<ANIM>(animation);
  if (single == nullptr) {
    // A combination's own copy belongs to its class; the entity shares it.
    m_scriptAnimation = source.m_scriptAnimation;
    return;
  }
  COM_HANDLE* handle =
      ANIM::GetClassDescriptor()->CreateInstance(GetHandle() != nullptr ? GetHandle()->GetDatabase() : nullptr);
  if (handle == nullptr) return;
  // The reference holds the new object from the start, so the early return below lets it go again.
  const COM_INSTANCE copy(handle);
  auto* target = KCOM::OfClass<ANIM>(copy.GetCommunicator(0));
  if (target == nullptr) return;
  target->Assign(*single);
  // Stored only once it is filled, so a failure on the way keeps the former animation.
  m_scriptAnimation = copy;
}

// ---------------------------------------------------------------------------
// Virtual operations

void SCRIPT_ENTITY_ABC::SetGlobalRotation(const QUATERNION& rotation) {
  M3D::NODE* node = GetNode();
  if (node == nullptr) return;
  // This is a local copy: the node sees nothing of the new rotation until SetGlobalMatrix writes
  // the whole matrix back.
  MATRIX matrix = node->GetGlobalMatrix();
  matrix.SetRotation(rotation);
  node->SetGlobalMatrix(matrix);
}

// A null node is boxed around the default POINT3D, with a warning at each call, because the
// position is asked for before the cache is looked at.
void SCRIPT_ENTITY_ABC::ZoneTestBoxOf(M3D::NODE* node, KCORE::AABB& box) {
  // The zone pass asks every frame, mostly of entities that did not move.
  const POINT3D position = GlobalPositionOf(node);
  // Compares the 12 bytes of x, y and z bit for bit, so the three must stay adjacent in POINT3D. A
  // change from 0.0 to -0.0 merely costs a rebuild, and an unmoved NaN still matches, which ==
  // would not allow.
  if (m_zoneBox.known && std::memcmp(&m_zoneBox.position.x, &position.x, 3 * sizeof(float)) == 0) {
    box = m_zoneBox.box;
    return;
  }
  // The box grows from the single position by the margin, so it takes no account of the size of
  // what the node carries.
  box.SetEmpty();
  box.AddPoint(position);
  box.Inflate(ZONE_TEST_MARGIN);
  m_zoneBox.position = position;
  m_zoneBox.box = box;
  m_zoneBox.known = true;
}

void SCRIPT_ENTITY_ABC::ActivateNode() {
  // Cloning happens once: CloneNodeFrom records the template's id, and the next activation finds
  // it complete and keeps the clone.
  if (HasFlag(SEF_PRIVATE_NODE) && !IsFullEntityId(m_templateNodeId)) {
    // A copy and not a reference, because GetNodeHandle answers m_node itself, which CloneNodeFrom
    // replaces while it runs.
    const COM_INSTANCE templateNode = GetNodeHandle();
    CloneNodeFrom(templateNode);
  }
  // Looked up again, so that the flag lands on the clone when one was just made.
  if (M3D::NODE* node = GetNode()) node->SetFlag(NODE_KEEP_CHILDREN, true);
}

void SCRIPT_ENTITY_ABC::RebuildChildren() {
  // Cleared first so that a repeated call does not add the motion-kit data twice.
  ClearChildren();
  if (HasMotionKitData()) {
    COM_INSTANCE data = GetMotionKitDataHandle();
    if (!data.IsNull()) AddChild(data.GetHandle(), false);
  }
}

void SCRIPT_ENTITY_ABC::CreateNode() {
  COM_HANDLE* handle = M3D::NODE::GetClassDescriptor()->CreateInstance();
  // On failure the present node and its id stay as they are.
  if (handle == nullptr) return;
  // Taken over without a count: before its ids are bound the word may be
  // a packed id, which only a release that is held back lets go of.
  COM_INSTANCE previous = std::move(m_node);
  m_node.SetHandle(handle);
  M3D::NODE::ReleaseTreeReference(previous);
  ++s_nodeBindings;
  // Must follow m_node: GetNodeHandle refills an empty reference from this id, and a stale value
  // would bring the former node back.
  m_nodeObjectId = handle->GetObjectId();
  if (M3D::NODE* node = EntityNodeOf(m_node)) node->SetFlag(NODE_FOLLOWS_ZONES, true);
}

// ---------------------------------------------------------------------------
// Node binding

const COM_INSTANCE& SCRIPT_ENTITY_ABC::GetNodeHandle() {
  // Resolves the node on first need. With m_node empty and an object id of 512, the reference
  // becomes node 512; an id of 0 or -1 means no node, and the reference stays empty. The result is
  // m_node itself, so it changes when the node is replaced.
  if (m_node.IsNull() && m_nodeObjectId > 0) {
    m_node.SetFromID(NODE_CLASS_ID, m_nodeObjectId);
    ++s_nodeBindings;
  }
  return m_node;
}

M3D::NODE* SCRIPT_ENTITY_ABC::GetNode() { return EntityNodeOf(GetNodeHandle()); }

// Unlike GetNode, this does not resolve the stored id: it answers null until something else has
// filled m_node and the node is loaded. Unload relies on it to avoid fetching a node just to stop
// its animation.
M3D::NODE* SCRIPT_ENTITY_ABC::GetLoadedNode() const { return IsLoadedEntityHandle(m_node) ? EntityNodeOf(m_node) : nullptr; }

void SCRIPT_ENTITY_ABC::SetNodeReference(const COM_INSTANCE& node) {
  // Taken over without a count: before its ids are bound the word may be
  // a packed id, which only a release that is held back lets go of.
  COM_INSTANCE previous = std::move(m_node);
  m_node = node;
  // Released only now that m_node holds the new node: when both belong to one tree, that tree
  // still has an outside hold and stays.
  M3D::NODE::ReleaseTreeReference(previous);
  ++s_nodeBindings;
  // -1 keeps GetNodeHandle from resolving the old id again after the node was taken away on
  // purpose.
  m_nodeObjectId = node.IsNull() ? -1 : node.GetHandle()->GetObjectId();
}

void SCRIPT_ENTITY_ABC::BindNode(const COM_INSTANCE& node, bool rezone) {
  SetNodeReference(node);
  // The flag is written either way, so false also takes it off a node that had it.
  if (M3D::NODE* own = EntityNodeOf(m_node)) own->SetFlag(NODE_FOLLOWS_ZONES, rezone);
}

void SCRIPT_ENTITY_ABC::CloneNodeFrom(const COM_INSTANCE& templateNode) {
  M3D::NODE* source = EntityNodeOf(templateNode);
  if (source == nullptr) return;
  // From here on HasTemplateNode answers true, which is what stops ActivateNode from cloning
  // again.
  m_templateNodeId = templateNode.GetHandle()->GetComId();
  // Created through the source's own descriptor, so a node of a derived class is cloned as that
  // class and not as a plain NODE.
  COM_HANDLE* handle = source->GetDescriptor()->AsCommunicator() != nullptr
                           ? source->GetDescriptor()->AsCommunicator()->CreateInstance()
                           : nullptr;
  if (handle == nullptr) return;
  const COM_INSTANCE clone(handle);
  M3D::NODE* copy = EntityNodeOf(clone);
  if (copy == nullptr) return;
  // The clone is filled before it replaces m_node, while source is still held by the entity or the
  // caller.
  source->CloneInto(*copy);
  // Taken over without a count: before its ids are bound the word may be
  // a packed id, which only a release that is held back lets go of.
  COM_INSTANCE previous = std::move(m_node);
  m_node = clone;
  M3D::NODE::ReleaseTreeReference(previous);
  ++s_nodeBindings;
  m_nodeObjectId = handle->GetObjectId();
  copy->SetFlag(NODE_FOLLOWS_ZONES, true);
}

bool SCRIPT_ENTITY_ABC::HasTemplateNode() const { return IsFullEntityId(m_templateNodeId); }

bool SCRIPT_ENTITY_ABC::NodeHasFather() {
  M3D::NODE* node = GetNode();
  return node != nullptr && !node->GetFatherReference().IsNull();
}

void SCRIPT_ENTITY_ABC::CreateNodeWithEntity(KCOM::COMMUNICATOR_DESCRIPTOR* entityClass) {
  CreateNode();
  M3D::NODE* node = EntityNodeOf(m_node);
  // Without an entity class the new node stays in place and simply carries nothing.
  if (node == nullptr || entityClass == nullptr) return;
  if (COM_HANDLE* handle = entityClass->CreateInstance()) node->SetEntityReference(COM_INSTANCE(handle));
}

// An empty reference answers both for no node and for a node that carries nothing.
COM_INSTANCE SCRIPT_ENTITY_ABC::GetEntityHandle() {
  M3D::NODE* node = GetNode();
  return node != nullptr ? node->GetEntityReference() : COM_INSTANCE();
}

void SCRIPT_ENTITY_ABC::SetEntityHandle(const COM_INSTANCE& entity) {
  if (M3D::NODE* node = GetNode()) node->SetEntityReference(entity);
  // What the node carries counts as part of its binding.
  ++s_nodeBindings;
}

void SCRIPT_ENTITY_ABC::AttachNodeTo(const COM_INSTANCE& parent) {
  M3D::NODE* node = GetLoadedNode();
  M3D::NODE* father = EntityNodeOf(parent);
  // Only a loaded node without a father is attached: an existing parent wins, and a repeated call
  // changes nothing.
  if (node == nullptr || father == nullptr || !node->GetFatherReference().IsNull()) return;
  node->DetachFromFather();
  father->AttachChild(m_node, true);
}

// ---------------------------------------------------------------------------
// Placement

// A script or data asked for a placement the entity cannot have.
void SCRIPT_ENTITY_ABC::WarnNoNode(const char* operation) const {
  const COM_HANDLE* handle = GetHandle();
  LogWarning("SCRIPT_ENTITY_ABC::%s : entity %d_%d has no node", operation, handle != nullptr ? handle->GetClassId() : 0,
             handle != nullptr ? handle->GetObjectId() : 0);
}

POINT3D SCRIPT_ENTITY_ABC::GetGlobalPosition() { return GlobalPositionOf(GetNode()); }

POINT3D SCRIPT_ENTITY_ABC::GlobalPositionOf(M3D::NODE* node) const {
  if (node == nullptr) {
    WarnNoNode("GetGlobalPosition");
    // Callers get a default point and carry on; the log is the only sign that the position is not
    // real.
    return POINT3D();
  }
  const VECTOR p = node->GetGlobalPosition();
  return POINT3D(p.x, p.y, p.z);
}

void SCRIPT_ENTITY_ABC::SetGlobalPosition(const POINT3D& position) {
  M3D::NODE* node = GetNode();
  if (node == nullptr) {
    WarnNoNode("SetGlobalPosition");
    return;
  }
  node->SetGlobalPosition(position, false);
}

void SCRIPT_ENTITY_ABC::SetGlobalPositionXYZ(float x, float y, float z) { SetGlobalPosition(POINT3D(x, y, z)); }

QUATERNION SCRIPT_ENTITY_ABC::GetGlobalRotation() {
  M3D::NODE* node = GetNode();
  // A missing node gives a default QUATERNION without the warning that GetGlobalPosition logs.
  if (node == nullptr) return QUATERNION();
  // Called for its effect on the node, as the result is dropped; it has to stay ahead of the
  // rotation read.
  node->GetGlobalMatrix();
  return node->GetGlobalRotation();
}

void SCRIPT_ENTITY_ABC::WriteGlobalMatrix(const MATRIX& matrix) {
  if (M3D::NODE* node = GetNode()) WriteGlobalMatrix(*node, matrix);
}

void SCRIPT_ENTITY_ABC::WriteGlobalMatrix(M3D::NODE& node, const MATRIX& matrix) { node.SetGlobalMatrix(matrix); }

// ---------------------------------------------------------------------------
// Flags and availability

void SCRIPT_ENTITY_ABC::SetExcludedOnPlatform(int32_t platform, bool excluded) {
  // The mask has eight bits, one per platform from 0 to 7, and other numbers are ignored. Platform
  // 3 has bit 0x08: excluding it turns a mask of 0x01 into 0x09, and allowing it again gives back
  // 0x01.
  if (platform < 0 || platform > 7) return;
  const uint8_t bit = static_cast<uint8_t>(1u << platform);
  m_exclusionMask = excluded ? static_cast<uint8_t>(m_exclusionMask | bit) : static_cast<uint8_t>(m_exclusionMask & ~bit);
}

bool SCRIPT_ENTITY_ABC::IsExcludedOnPlatform(int32_t platform) const {
  // An unknown platform is not excluded; the test also keeps the shift below within its valid
  // range.
  if (platform < 0 || platform > 7) return false;
  return (m_exclusionMask & (1u << platform)) != 0;
}

// ---------------------------------------------------------------------------
// Motion-kit data

bool SCRIPT_ENTITY_ABC::HasMotionKitData() const { return IsFullEntityId(m_motionKitDataId); }

COM_INSTANCE SCRIPT_ENTITY_ABC::GetMotionKitDataHandle() const {
  COM_INSTANCE data;
  // Without a complete id the reference stays empty, which RebuildChildren tests before it adds a
  // child.
  if (HasMotionKitData()) data.SetFromComID(m_motionKitDataId);
  return data;
}

// ---------------------------------------------------------------------------
// Unloading

void SCRIPT_ENTITY_ABC::RemoveMappedSounds() {
  if (m_sound.IsNull()) return;
  auto* sound = KCOM::OfClass<SCRIPT_SOUND>(m_sound.GetHandle()->GetInstance());
  if (sound != nullptr)
    if (MOVIE_SOUND_LISTS* lists = MOVIE_SOUND_LISTS::Get()) lists->RemoveMappedSoundOf(sound);
}

// Order matters: the animation run and the mapped sound are reached through m_animNode and
// m_sound, which ReleaseHandles empties, so it comes last. A second call, as when the destructor
// follows ReleaseReferences, finds these references empty and does no harm.
void SCRIPT_ENTITY_ABC::Unload() {
  if (!m_animNode.IsNull() && m_animNode.GetCommunicator(0) != nullptr) {
    if (M3D::NODE* node = GetLoadedNode()) node->StopAnimationContainer();
    if (M3D::ANIM_NODE_STRUCT* run = M3D::ANIM_NODE::GetAnimNodeStruct(&m_animNode))
      run->GetStatus().Set(M3D::ANIM_STATUS::POOLED, true);
  }
  // Passing false removes the entity even with behaviours enabled. The list holds plain pointers,
  // so an entity left in it would be visited after its destruction.
  RemoveFromBehaviourUpdateList(this, false);
  RemoveMappedSounds();
  ReleaseHandles();
}

// m_node is left out on purpose: the destructor needs it for ReleaseTreeReference, and the stored
// ids survive as well.
void SCRIPT_ENTITY_ABC::ReleaseHandles() {
  m_animNode.Clear();
  m_motionKit.Clear();
  m_secondMotionKit.Clear();
  m_parentNode.Clear();
  m_speedAnimNode.Clear();
  m_scriptAnimation.Clear();
  m_sound.Clear();
  if (m_behaviourWalk != nullptr) {
    // A behaviour of this entity is running: the list empties now, its
    // objects go when the outermost walk ends (which outlives this entity).
    BEHAVIOUR_WALK* outermost = m_behaviourWalk;
    while (outermost->outer != nullptr) outermost = outermost->outer;
    // Copies the references, so each behaviour keeps one hold when the loop below clears the
    // entity's own. With an inner walk running inside an outer one, they go to the outer, which
    // ends last.
    outermost->released.insert(outermost->released.end(), m_behaviours.begin(), m_behaviours.end());
  }
  for (COM_INSTANCE& behaviour : m_behaviours) behaviour.Clear();
  m_behaviours.clear();
}

// Acts as a hand-over: the target shares this entity's references and takes its place in the
// update list and among the zone triggers, while this entity leaves both.
void SCRIPT_ENTITY_ABC::CopyTo(SCRIPT_ENTITY_ABC& target) {
  if (&target == this) return;
  CopyMovieStateTo(&target);
  target.m_node = m_node;
  ++s_nodeBindings;
  target.m_animNode = m_animNode;
  target.m_motionKit = m_motionKit;
  target.m_secondMotionKit = m_secondMotionKit;
  target.m_parentNode = m_parentNode;
  target.m_templateNodeId = m_templateNodeId;
  target.m_areaId = m_areaId;
  target.m_worldId = m_worldId;
  target.m_flags = m_flags;
  target.m_baseAnimationSpeed = m_baseAnimationSpeed;
  target.m_speedAnimNode = m_speedAnimNode;
  target.m_motionKitDataId = m_motionKitDataId;
  target.m_nodeObjectId = m_nodeObjectId;
  target.m_zoneGroup = m_zoneGroup;
  target.m_scriptAnimation = m_scriptAnimation;
  target.m_lowerCameraHeight = m_lowerCameraHeight;
  target.m_upperCameraHeight = m_upperCameraHeight;
  target.m_sound = m_sound;
  target.m_soundFactor = m_soundFactor;
  target.m_blendShapeAnim = m_blendShapeAnim;
  target.m_behaviours = m_behaviours;
  // Both entities now refer to the same behaviour objects; if both stayed listed, each enabled
  // behaviour would be updated twice a frame.
  RemoveFromBehaviourUpdateList(this, false);
  AddToBehaviourUpdateList(&target);
  if (HasFlag(SEF_TRIGGERS_ZONES))
    if (WORLD* world = GetServingWorld()) world->UnregisterTriggeringEntity(COM_INSTANCE(this));
  // The target's flags were overwritten above, so it registers only if this entity had the flag
  // too.
  if (target.HasFlag(SEF_TRIGGERS_ZONES))
    if (WORLD* world = target.GetServingWorld()) world->RegisterTriggeringEntity(COM_INSTANCE(&target));
}

}  // namespace VYN::SINT
