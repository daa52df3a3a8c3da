// CHARACTER: life cycle, resources, the skeleton built and torn down, world
// entry and exit, hand-over to another instance, registration and stored
// image.
#include "GameLayer/Sources/Character/Character.h"

#include <new>

#include "3DEngine/Sources/Behavior/BehaviorManager.h"
#include "3DEngine/Sources/Behavior/Skeleton.h"
#include "3DEngine/Sources/Collision/CollisionManager.h"
#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "3DEngine/Sources/SceneGraph/Node/SklNode.h"
#include "GameLayer/Sources/Character/CharacterMotionLink.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/PackedReference.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::SINT {

namespace {

// The size given here is that of the in-memory object, which ConstructCharacter builds in place in
// storage it is handed. The parent descriptor makes this class an extension of the script
// entity's.
KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_characterDescriptor(VYN_STRING(""), CHARACTER::CLASS_ID, nullptr,
                                                              static_cast<int32_t>(sizeof(CHARACTER)),
                                                              &CHARACTER::RegisterDescriptor, VYN_STRING(""),
                                                              SCRIPT_ENTITY_ABC::GetClassDescriptor());

// IMAGE_SIZE is the size of the stored 32-bit form, 976 bytes, and is independent of
// sizeof(CHARACTER) used by the descriptor. A new member changes the stored form only if
// BuildImageLayout lists it too.
const KCORE::REGISTERED_IMAGE_LAYOUT s_characterImage(KCORE::IMAGE_FAMILY_CLASS, CHARACTER::CLASS_ID,
                                                      CHARACTER::IMAGE_SIZE, "CHARACTER", &CHARACTER::BuildImageLayout);

// Placement new: the caller supplies the storage in self and passes the owning handle as the third
// argument. DestructCharacter therefore runs the destructor alone and frees no memory.
int32_t ConstructCharacter(void* self, void*, void* arguments) {
  new (self) CHARACTER(&s_characterDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

// The void pointer is taken as a COMMUNICATOR first and then cast down, so the compiler can adjust
// the address if that base does not lie at the start of CHARACTER. The caller must pass the
// communicator's address.
int32_t DestructCharacter(void* self, void*, void*) {
  static_cast<CHARACTER*>(static_cast<KCOM::COMMUNICATOR*>(self))->~CHARACTER();
  return 0;
}

// Tells whether the object is in memory without causing a load. The address test has to come
// before IsLoaded, because a reference can hold a value that is not the address of a handle.
bool IsLoadedCharacterReference(const COM_INSTANCE& reference) {
  return !reference.IsNull() && COM_HANDLE::IsHandleAddress(reference.GetHandle()) &&
         reference.GetHandle()->IsLoaded();
}

// The loaded entity a reference names, without loading it.
SCRIPT_ENTITY_ABC* LoadedCharacterEntity(const COM_INSTANCE& reference) {
  if (!IsLoadedCharacterReference(reference)) return nullptr;
  return dynamic_cast<SCRIPT_ENTITY_ABC*>(reference.GetHandle()->GetInstance());
}

// The loaded test comes first, so asking for a skeleton never makes the node fetch its entity.
// Callers get null alike for no node, an entity not loaded and an entity of another class.
M3D::SKELETON* SkeletonOfNode(M3D::NODE* node) {
  if (node == nullptr || !node->IsEntityLoaded()) return nullptr;
  return KCOM::OfClass<M3D::SKELETON>(node->GetEntity());
}

// The first child of the catalog whose handle is of the class and that
// passes the test.
template <typename TEST>
COM_INSTANCE FirstCatalogChild(const COM_INSTANCE& catalog, int32_t classId, TEST test) {
  if (catalog.IsNull()) return COM_INSTANCE();
  // Resolving the catalog here can load it, unlike the helpers above. A catalog that cannot be
  // resolved, or is not a container, gives the same empty result as one without a matching child.
  auto* container = dynamic_cast<KCOM::COMMUNICATOR_CONTAINER*>(catalog.GetCommunicator(0));
  if (container == nullptr) return COM_INSTANCE();
  for (int32_t i = 0; i < container->GetChildCount(); ++i) {
    const COM_INSTANCE& child = container->GetChild(i);
    if (child.IsNull() || !COM_HANDLE::IsHandleAddress(child.GetHandle())) continue;
    // The class id must match exactly, and it is compared before the test runs, so a test that
    // resolves its child is not run on children of other classes. Catalog order decides between
    // several matches: the first one wins.
    if (child.GetHandle()->GetClassId() != classId) continue;
    if (test(child)) return child;
  }
  return COM_INSTANCE();
}

}  // namespace

// ---------------------------------------------------------------------------
// Registration and stored image

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* CHARACTER::GetClassDescriptor() { return &s_characterDescriptor; }

void CHARACTER::RegisterDescriptor(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructCharacter, &DestructCharacter);
  RegisterScriptMethods(descriptor);
  descriptor->AddChunkReader("CHAR", 1, &CHARACTER::ReadCharacterChunk1);
  descriptor->AddChunkReader("CHAR", 2, &CHARACTER::ReadCharacterChunk2);
}

void CHARACTER::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<CHARACTER>;
  using KCOM::DATA_BANK_IMAGE::ReferenceField;
  // The base lays out its own fields first, bytes 0 to 179, and the character's start at 180. Each
  // offset below belongs to the stored format and does not follow the order or padding of the C++
  // members.
  SCRIPT_ENTITY_ABC::BuildImageLayout(layout);
  layout.AddField(ReferenceField<CHARACTER, &CHARACTER::m_skeletonSource>(SKELETON_SOURCE_OFFSET));
  layout.AddField(ReferenceField<CHARACTER, &CHARACTER::m_skin>(SKIN_OFFSET));
  layout.AddField(FIELDS::Value<&CHARACTER::m_skinId>(SKIN_ID_OFFSET));
  layout.AddField(ReferenceField<CHARACTER, &CHARACTER::m_linkedObject>(LINKED_OBJECT_OFFSET));
  layout.AddField(FIELDS::Value<&CHARACTER::m_linkedObjectId>(LINKED_OBJECT_ID_OFFSET));
  // This and the next two fields are single bytes at 200, 201 and 202. Byte 203 is padding, which
  // brings the next reference to the four-byte boundary at 204.
  layout.AddField(FIELDS::Value<&CHARACTER::m_skinPending>(SKIN_PENDING_OFFSET));
  layout.AddField(FIELDS::Value<&CHARACTER::m_watchPrepared>(WATCH_PREPARED_OFFSET));
  layout.AddField(FIELDS::Value<&CHARACTER::m_mixingEnabled>(MIXING_ENABLED_OFFSET));
  layout.AddField(ReferenceField<CHARACTER, &CHARACTER::m_spareA>(SPARE_A_OFFSET));
  layout.AddField(ReferenceField<CHARACTER, &CHARACTER::m_dialog>(DIALOG_OFFSET));
  layout.AddField(ReferenceField<CHARACTER, &CHARACTER::m_spareB>(SPARE_B_OFFSET));
  layout.AddField(ReferenceField<CHARACTER, &CHARACTER::m_spareC>(SPARE_C_OFFSET));
  layout.AddField(ReferenceField<CHARACTER, &CHARACTER::m_watchAnimation>(WATCH_ANIM_OFFSET));
  layout.AddField(ReferenceField<CHARACTER, &CHARACTER::m_mixAnimationNode>(MIX_ANIM_NODE_OFFSET));
  layout.AddField(ReferenceField<CHARACTER, &CHARACTER::m_firstBoneCamera>(FIRST_BONE_CAMERA_OFFSET));
  layout.AddField(ReferenceField<CHARACTER, &CHARACTER::m_secondBoneCamera>(SECOND_BONE_CAMERA_OFFSET));
  // The spare list (236) is always empty: its words are neither read nor
  // written.
  layout.AddField(
      FIELDS::Embedded<&CHARACTER::m_collision, &M3D::COLLISION_ENTITY::GetImageLayout>(COLLISION_ENTITY_OFFSET));
  // The embedded collision entity takes 640 bytes from 256, so the character's own fields resume
  // at 256 + 640 = 896.
  layout.AddField(FIELDS::Value<&CHARACTER::m_savedDynamicLit>(SAVED_DYNAMIC_LIT_OFFSET));
  layout.AddField(FIELDS::Value<&CHARACTER::m_markerHeight>(MARKER_HEIGHT_OFFSET));
  layout.AddField(ReferenceField<CHARACTER, &CHARACTER::m_markerEntity>(MARKER_ENTITY_OFFSET));
  layout.AddField(ReferenceField<CHARACTER, &CHARACTER::m_markerNode>(MARKER_NODE_OFFSET));
  // Twelve bytes hold the three floats x, y and z, at 912 to 923.
  layout.AddField(FIELDS::Value<&CHARACTER::m_vapourOffset>(VAPOUR_OFFSET_OFFSET, 12));
}

// Resolving the reference may load the object, so code that must not trigger a load goes through
// LoadedCharacterEntity instead. An object of another class fails the dynamic cast and gives null.
CHARACTER* CHARACTER::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return dynamic_cast<CHARACTER*>(reference.GetCommunicator(0));
}

COM_INSTANCE CHARACTER::Create(const COM_INSTANCE& catalog) {
  COM_HANDLE* handle = s_characterDescriptor.CreateInstance();
  if (handle == nullptr) return COM_INSTANCE();
  // The reference is taken before the object is touched, so the new instance has a holder while
  // the catalog is linked. No skeleton exists yet; that waits for ActivateNode.
  const COM_INSTANCE character(handle);
  if (CHARACTER* object = From(character)) object->SetLinkedObject(catalog);
  return character;
}

// ---------------------------------------------------------------------------
// Construction and destruction

CHARACTER::CHARACTER(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : SCRIPT_ENTITY_ABC(descriptor, handle) {
  // Done in the body rather than the initialiser list, so every member, the embedded collision
  // entity included, already exists when the node is bound.
  InitSkeletonNode();
  SetLoadedCollisionValues();
  SetFlag(SEF_DYNAMIC_LIT, true);
}

CHARACTER::CHARACTER() : SCRIPT_ENTITY_ABC(&s_characterDescriptor, nullptr) {
  SetLoadedCollisionValues();
  SetFlag(SEF_DYNAMIC_LIT, true);
}

CHARACTER::~CHARACTER() {
  // Only cameras still in memory are told to stop triggering zones; one that is not loaded is left
  // alone rather than loaded during destruction.
  for (const COM_INSTANCE* camera : {&m_firstBoneCamera, &m_secondBoneCamera})
    if (SCRIPT_ENTITY_ABC* entity = LoadedCharacterEntity(*camera)) entity->SetZoneTriggeringFlag(false);
  // A virtual call inside a destructor runs this class's version. PrepareUnload may have torn the
  // skeleton down already, so DeactivateNode has to cope with a second run: it tests the node and
  // the references before using them.
  DeactivateNode();
  // The collision entity unlinks itself when destroyed; unlink it here
  // while this object is still whole.
  if (M3D::COLLISION_MANAGER* manager = M3D::COLLISION_MANAGER::GetInstancePointer())
    manager->UnlinkEntity(&m_collision, false, false);
}

// The marks are cleared before the node is made, so they are reset even when no handle can be
// created and the character stays without a node.
void CHARACTER::InitSkeletonNode() {
  SetFlag(SEF_SKELETON_BUILT, false);
  m_skinPending = 0;
  m_watchPrepared = 0;
  COM_HANDLE* handle = M3D::SKL_NODE::GetClassDescriptor()->CreateInstance();
  if (handle == nullptr) return;
  BindNode(COM_INSTANCE(handle), true);
}

void CHARACTER::SetLoadedCollisionValues() {
  m_collision.SetTestMask(COLLISION_PARAM_LOADED);
  m_collision.SetPushRank(COLLISION_MODE_LOADED);
  m_collision.SetGravityFlag(COLLISION_FLAG_LOADED);
}

// The id comes from the handle. An instance without one, such as the prototype, is reported as 0.
void CHARACTER::WarnCharacter(const char* what) const {
  const COM_HANDLE* handle = GetHandle();
  LogWarning("CHARACTER %d : %s", handle != nullptr ? handle->GetObjectId() : 0, what);
}

// Unlike InitSkeletonNode this leaves the built, pending-skin and watch marks as they are, so it
// only supplies a node.
void CHARACTER::CreateNode() {
  COM_HANDLE* handle = M3D::SKL_NODE::GetClassDescriptor()->CreateInstance();
  if (handle == nullptr) return;
  BindNode(COM_INSTANCE(handle), true);
}

// ---------------------------------------------------------------------------
// Communicator

void CHARACTER::InstanciateReferences(int32_t value) {
  // References read from an image may still be packed, so they are turned into real ones before
  // the base and the collision entity run their own steps. A new COM_INSTANCE member that is
  // stored in the image belongs in this list as well.
  for (COM_INSTANCE* reference : {&m_linkedObject, &m_skin, &m_skeletonSource, &m_spareA, &m_dialog, &m_spareB,
                                  &m_spareC, &m_watchAnimation, &m_mixAnimationNode, &m_firstBoneCamera,
                                  &m_secondBoneCamera, &m_markerEntity, &m_markerNode})
    InstanciateIfPacked(*reference);
  SCRIPT_ENTITY_ABC::InstanciateReferences(value);
  m_collision.InstanciateReferences();
  m_collision.RestoreVolumes();
  COM_HANDLE* handle = GetHandle();
  // The handle's registered instance is the primary one. When that is another object, this one is
  // a copy and returns early, without a node of its own and without the loaded collision values
  // set further down.
  if (handle != nullptr && handle->GetInstance() != nullptr && handle->GetInstance() != this) {
    // A copy shares the primary instance's node.
    if (auto* primary = dynamic_cast<CHARACTER*>(handle->GetInstance())) BindNode(primary->GetNodeHandle(), true);
    return;
  }
  COM_HANDLE* node = M3D::SKL_NODE::GetClassDescriptor()->CreateInstance();
  if (node != nullptr) BindNode(COM_INSTANCE(node), true);
  // Runs after the collision entity has been restored, so the test mask, push rank and gravity
  // flag of a primary instance are these fixed values whatever the image held. Dynamic lighting is
  // switched on in the same way.
  SetLoadedCollisionValues();
  SetFlag(SEF_DYNAMIC_LIT, true);
}

void CHARACTER::RebuildChildren() {
  SCRIPT_ENTITY_ABC::RebuildChildren();
  // A catalog that comes from the databank is added by its reference. Otherwise the stored id
  // decides: with an empty reference and id 57, the child is object 57 of class 3. A run-time
  // catalog with id 0 adds no child.
  if (!m_linkedObject.IsNull() && COM_HANDLE::IsHandleAddress(m_linkedObject.GetHandle()) &&
      m_linkedObject.GetHandle()->IsDatabankObject()) {
    AddChild(m_linkedObject.GetHandle(), true);
  } else if (m_linkedObjectId != 0) {
    const COM_INSTANCE catalog(CATALOG_CLASS_ID, m_linkedObjectId);
    if (!catalog.IsNull()) AddChild(catalog.GetHandle(), true);
  }
}

// Three cases: a primary with a copy hands its state over, a primary without one tears the node
// down, and a copy only lets its references go. The base runs first in all of them.
void CHARACTER::ReleaseReferences() {
  SCRIPT_ENTITY_ABC::ReleaseReferences();
  COM_HANDLE* handle = GetHandle();
  const bool primary = handle != nullptr && handle->GetInstance() == this;
  if (primary) {
    auto* copy = dynamic_cast<CHARACTER*>(handle->GetFirstCopy());
    // The copy lives on, so this branch returns before any teardown. The node is not detached and
    // keeps its skin, because InstanciateReferences made the copy share it; this object merely
    // drops its own reference.
    if (copy != nullptr && copy != this) {
      CopyTo(*copy);
      ReleaseHandles();
      SetNodeReference(COM_INSTANCE());
      return;
    }
    UnregisterZoneTriggering();
    M3D::NODE* node = GetLoadedNode();
    if (node != nullptr && !node->GetFatherReference().IsNull()) node->DetachFromFather();
    if (node != nullptr) node->DetachRecursive();
    // The skin is detached and the skeleton taken off the behaviour manager's list before the node
    // lets its entity go. After that last step the skeleton may no longer exist, and the manager
    // would be left holding a dead pointer.
    if (M3D::SKELETON* skeleton = SkeletonOfNode(node)) {
      skeleton->DetachSkin();
      if (M3D::BEHAVIOR_MANAGER* manager = M3D::BEHAVIOR_MANAGER::GetInstancePointer())
        manager->RemoveSkinnedSkeleton(skeleton);
      node->SetEntityReference(COM_INSTANCE());
    }
  } else if (handle != nullptr) {
    // A copy is going away while the primary stays. If the primary is in the world its skin is
    // applied again, since both used the same node.
    auto* first = dynamic_cast<CHARACTER*>(handle->GetInstance());
    if (first != nullptr && first != this && first->IsInWorld()) first->RefreshSkin();
  }
  ReleaseHandles();
  M3D::NODE* node = GetLoadedNode();
  // Counted after the other handles are released but before this object drops its own reference,
  // so the expected count is 1. A count of 3, for example, means two other holders will keep the
  // node alive.
  COM_HANDLE* nodeHandle = node != nullptr ? node->GetHandle() : nullptr;
  if (nodeHandle != nullptr && primary && nodeHandle->GetReferenceCount() > 1)
    LogWarning("SklNode for Character %d has %d references. It may be a memory leak", handle->GetObjectId(),
               static_cast<int32_t>(nodeHandle->GetReferenceCount()));
  SetNodeReference(COM_INSTANCE());
}

void CHARACTER::ReleaseHandles() {
  SCRIPT_ENTITY_ABC::ReleaseHandles();
  m_skeletonSource.Clear();
  m_skin.Clear();
  m_linkedObject.Clear();
  for (COM_INSTANCE* reference : {&m_spareA, &m_dialog, &m_spareB, &m_spareC, &m_watchAnimation, &m_mixAnimationNode,
                                  &m_firstBoneCamera, &m_secondBoneCamera})
    reference->Clear();
  m_collision.Detach();
  // Clearing a vector keeps its capacity; shrink_to_fit then asks for the memory to be given back.
  m_spareList.clear();
  m_spareList.shrink_to_fit();
}

// ---------------------------------------------------------------------------
// Copies

void CHARACTER::CopyTo(CHARACTER& target) {
  if (&target == this) return;
  SCRIPT_ENTITY_ABC::CopyTo(target);
  target.m_skeletonSource = m_skeletonSource;
  target.m_skin = m_skin;
  target.m_skinId = m_skinId;
  target.m_linkedObject = m_linkedObject;
  target.m_linkedObjectId = m_linkedObjectId;
  target.m_skinPending = m_skinPending;
  target.m_watchPrepared = m_watchPrepared;
  target.m_mixingEnabled = m_mixingEnabled;
  target.m_spareA = m_spareA;
  target.m_dialog = m_dialog;
  target.m_spareB = m_spareB;
  target.m_spareC = m_spareC;
  target.m_watchAnimation = m_watchAnimation;
  target.m_mixAnimationNode = m_mixAnimationNode;
  target.m_collision.Assign(m_collision);
  target.m_firstBoneCamera = m_firstBoneCamera;
  target.m_secondBoneCamera = m_secondBoneCamera;
  target.m_vapourOffset = m_vapourOffset;
  // The manager lists collision entities by address, and this one is embedded in the object being
  // left. Its entry is switched to the target's entity, after Assign has filled that in, so the
  // listing carries on with the copy.
  if (M3D::COLLISION_MANAGER* manager = M3D::COLLISION_MANAGER::GetInstancePointer())
    manager->ReplaceEntity(&m_collision, &target.m_collision);
  if (GetLoadedNode() != nullptr && target.IsInWorld()) target.RefreshSkin();
}

// Takes over the resources another playable uses, not its running state: the dialogue, watch and
// mix animations, bone cameras and stored ids stay as they are here. A source that is not a
// character gets only the base's copy.
void CHARACTER::CopyFrom(MOVIE_PLAYABLE_ABC* other) {
  SCRIPT_ENTITY_ABC::CopyFrom(other);
  auto* source = dynamic_cast<CHARACTER*>(other);
  if (source == nullptr || source == this) return;
  m_skeletonSource = source->m_skeletonSource;
  m_skin = source->m_skin;
  m_linkedObject = source->m_linkedObject;
  m_skinPending = source->m_skinPending;
  m_spareA = source->m_spareA;
  m_spareC = source->m_spareC;
  m_spareB = source->m_spareB;
  m_vapourOffset = source->m_vapourOffset;
  // Cleared whatever the base copied, because ActivateNode returns at once while this bit is set
  // and would never build this character's own skeleton.
  SetFlag(SEF_SKELETON_BUILT, false);
}

// ---------------------------------------------------------------------------
// Catalog, skin and resources

const COM_INSTANCE& CHARACTER::GetLinkedObjectHandle() {
  // The id is used only while the reference is empty, and the result is kept, so later calls
  // return the same reference. A reference already set wins over the id; ids of 0 or below mean
  // none.
  if (m_linkedObject.IsNull() && m_linkedObjectId > 0) m_linkedObject = COM_INSTANCE(CATALOG_CLASS_ID, m_linkedObjectId);
  return m_linkedObject;
}

// The skeleton source is a child of the previous catalog, so it cannot be kept. ActivateNode looks
// it up again in the new one; a skeleton that is already built is not changed by this call.
void CHARACTER::SetLinkedObject(const COM_INSTANCE& catalog) {
  m_linkedObject = catalog;
  m_skeletonSource.Clear();
}

const COM_INSTANCE& CHARACTER::GetSkinHandle() {
  if (m_skin.IsNull() && m_skinId > 0) m_skin = COM_INSTANCE(SKIN_CLASS_ID, m_skinId);
  return m_skin;
}

void CHARACTER::SetSkin(const COM_INSTANCE& skin) {
  m_skin = skin;
  // With a built skeleton the skin is bound now and the pending mark is not touched. An empty skin
  // changes only the reference here, and the skeleton keeps what it wears.
  if (HasFlag(SEF_SKELETON_BUILT)) {
    M3D::NODE* node = GetLoadedNode();
    KCOM::COMMUNICATOR* object = skin.IsNull() ? nullptr : skin.GetCommunicator(0);
    if (node != nullptr && object != nullptr) M3D::BEHAVIOR_MANAGER::BindSkin(object, node);
    return;
  }
  // Makes ActivateNode prefer this skin to the catalog's. If the skin set was empty, the mark
  // still stands, and ActivateNode warns and falls back to the catalog's skin.
  m_skinPending = 1;
}

void CHARACTER::MovieLoadResources(int32_t) { LoadResources(nullptr, true); }

void CHARACTER::LoadResources(void*, bool now) {
  if (HasFlag(SEF_SKELETON_BUILT)) return;
  // This call also binds m_linkedObject from its id, which is why the member can be used directly
  // below.
  if (GetLinkedObjectHandle().IsNull()) {
    WarnCharacter("has no catalog; nothing is loaded");
    return;
  }
  // Outside the world, or without the request to load now, nothing is fetched and the call has
  // only checked for a catalog.
  if (!now || !IsInWorld()) return;
  m_linkedObject.GetCommunicator(0);
  if (!m_skin.IsNull()) m_skin.GetCommunicator(0);
  if (!m_skeletonSource.IsNull()) m_skeletonSource.GetCommunicator(0);
}

bool CHARACTER::AreResourcesLoaded() {
  // Reads the member itself, so a catalog known only by its id counts as not loaded until
  // GetLinkedObjectHandle has bound it.
  if (!IsLoadedCharacterReference(m_linkedObject)) return false;
  if (!m_skin.IsNull() && !IsLoadedCharacterReference(m_skin)) return false;
  if (!m_skeletonSource.IsNull() && !IsLoadedCharacterReference(m_skeletonSource)) return false;
  return true;
}

COM_INSTANCE CHARACTER::FindSkeletonNode() {
  return FirstCatalogChild(GetLinkedObjectHandle(), NODE_CLASS_ID, [](const COM_INSTANCE& child) {
    M3D::NODE* node = M3D::NODE::From(child);
    return node != nullptr && node->GetEntityType() == M3D::KIND_SKELETON;
  });
}

COM_INSTANCE CHARACTER::FindSkinInCatalog() {
  return FirstCatalogChild(GetLinkedObjectHandle(), SKIN_CLASS_ID, [](const COM_INSTANCE&) { return true; });
}

M3D::SKL_NODE* CHARACTER::GetSkeletonNode() { return dynamic_cast<M3D::SKL_NODE*>(GetNode()); }

M3D::SKELETON* CHARACTER::GetSkeleton() { return SkeletonOfNode(GetNode()); }

// ---------------------------------------------------------------------------
// The skeleton

void CHARACTER::ActivateNode() {
  if (HasFlag(SEF_SKELETON_BUILT)) return;
  if (GetLinkedObjectHandle().IsNull()) {
    WarnCharacter("has no catalog; no skeleton is built");
    return;
  }
  // LoadResources does nothing outside the world. The catalog and the skin are then resolved on
  // demand by the steps below, so the build does not depend on this call having loaded them.
  if (!AreResourcesLoaded()) LoadResources(nullptr, true);
  m_skeletonSource = FindSkeletonNode();
  if (m_skeletonSource.IsNull()) {
    WarnCharacter("its catalog holds no node with a skeleton; no skeleton is built");
    return;
  }
  COM_INSTANCE skin;
  // A skin set before the build wins; otherwise the catalog's first skin is used, even if m_skin
  // holds a reference that was never marked pending. The choice stays local and m_skin is not
  // overwritten.
  if (m_skinPending == 1 && !m_skin.IsNull()) {
    skin = m_skin;
  } else {
    if (m_skinPending == 1) WarnCharacter("a skin is pending but none is set; the catalog's skin is used");
    skin = FindSkinInCatalog();
  }
  KCOM::COMMUNICATOR* skinObject = skin.IsNull() ? nullptr : skin.GetCommunicator(0);
  if (skinObject == nullptr) {
    WarnCharacter("has no skin to dress its skeleton with; no skeleton is built");
    return;
  }
  M3D::NODE* node = GetNode();
  M3D::NODE* source = M3D::NODE::From(m_skeletonSource);
  if (node == nullptr || source == nullptr) {
    WarnCharacter("has no skeleton node to build on");
    return;
  }
  // Read before the entity is replaced and written back after the skin is bound, so the character
  // stays where it stood instead of taking a place from the catalog's source node.
  const MATRIX place = node->GetGlobalMatrix();
  source->ReplaceEntityWithSkeletonInstance(GetNodeHandle());
  M3D::BEHAVIOR_MANAGER::BindSkin(skinObject, node);
  node->SetGlobalMatrix(place);
  CHARACTER_MOTION_LINK::Get().AttachCharacterColliders(COM_INSTANCE(this));
  // Set last: every early return above leaves the bit clear, so a later activation tries again
  // once the missing catalog, node or skin is there.
  SetFlag(SEF_SKELETON_BUILT, true);
}

// Works from the outside in: the animation stops and the skin comes off while the node still has
// its skeleton, then the node leaves its father, and only then is the entity dropped. Without a
// loaded node just the references, children, dialogue and built bit are dealt with.
void CHARACTER::DeactivateNode() {
  M3D::NODE* node = GetLoadedNode();
  if (node != nullptr) node->StopAnimationContainer();
  if (M3D::SKELETON* skeleton = SkeletonOfNode(node)) skeleton->DetachSkin();
  if (node != nullptr) {
    if (M3D::NODE* father = node->GetFatherNode()) father->RemoveChild(GetNodeHandle());
    node->DetachRecursive();
  }
  ClearChildren();
  if (node != nullptr) node->SetEntityReference(COM_INSTANCE());
  // Only loaded objects are let go; a reference that is not loaded holds no resource in memory and
  // stays as it is. The stored id is kept, so GetLinkedObjectHandle can bind the catalog again.
  if (IsLoadedCharacterReference(m_linkedObject)) m_linkedObject.Clear();
  if (IsLoadedCharacterReference(m_skin)) {
    m_skin.Clear();
    // The pending mark goes with the skin it stood for. Left at 1 with an empty reference, it
    // would make the next build warn before taking the catalog's skin.
    m_skinPending = 0;
  }
  if (IsLoadedCharacterReference(m_skeletonSource)) m_skeletonSource.Clear();
  StopDialogue();
  SetFlag(SEF_SKELETON_BUILT, false);
}

void CHARACTER::ZoneTestBoxOf(M3D::NODE* node, KCORE::AABB& box) {
  if (M3D::SKELETON* skeleton = SkeletonOfNode(node)) {
    skeleton->ComputeBoundingBox(box, node);
    return;
  }
  SCRIPT_ENTITY_ABC::ZoneTestBoxOf(node, box);
}

void CHARACTER::RefreshSkin() {
  M3D::NODE* node = GetLoadedNode();
  M3D::SKELETON* skeleton = SkeletonOfNode(node);
  if (skeleton == nullptr) return;
  if (skeleton->GetSkinObject() != nullptr)
    skeleton->EnsureSkinBound();
  else
    node->DetachFromFather();
}

// ---------------------------------------------------------------------------
// World entry and exit

void CHARACTER::OnEnterWorld() {
  // The result is not used. The entity is asked for first because RefreshSkin looks only at an
  // entity that is already loaded and would otherwise return without doing anything.
  if (M3D::NODE* node = GetNode()) node->GetEntity();
  RefreshSkin();
  // While the marker is shown the lights stay off and the state to restore
  // keeps its value.
  const uint8_t saved = m_savedDynamicLit;
  SetDynamicLit(HasFlag(SEF_DYNAMIC_LIT));
  if (HasFlag(SEF_MARKER_SHOWN)) m_savedDynamicLit = saved;
  ShowMarker(HasFlag(SEF_MARKER_SHOWN));
}

void CHARACTER::OnLeaveWorld() {
  if (M3D::SKELETON* skeleton = SkeletonOfNode(GetLoadedNode())) skeleton->ClearSkinClusters();
}

void CHARACTER::OnNodeAttached() {
  const COM_INSTANCE node = GetNodeHandle();
  if (node.IsNull()) return;
  // Bound first: the manager lists an entity by its node (and refuses a
  // second one for the same node).
  m_collision.SetNode(node);
  M3D::COLLISION_MANAGER::Instance()->AddEntity(&m_collision, nullptr, true);
}

void CHARACTER::OnNodeDetached() {
  // Attaching uses Instance(), while this asks for the pointer and accepts null, so a node
  // detached when no manager exists is simply ignored.
  if (M3D::COLLISION_MANAGER* manager = M3D::COLLISION_MANAGER::GetInstancePointer())
    manager->UnlinkEntity(&m_collision, false, false);
}

// ---------------------------------------------------------------------------
// Dialogue

void CHARACTER::PlayDialog(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g, int32_t h) {
  // Resolving the dialogue may load it, and a dialogue that cannot be resolved plays nothing. The
  // eight values are passed on as an array in parameter order.
  if (m_dialog.IsNull() || m_dialog.GetCommunicator(0) == nullptr) return;
  const int32_t arguments[8] = {a, b, c, d, e, f, g, h};
  CHARACTER_MOTION_LINK::Get().PlayDialog(m_dialog, COM_INSTANCE(this), arguments);
}

// Keeps the reference, so PlayDialog can start the same dialogue again; StopDialogue is the one
// that gives it up.
void CHARACTER::StopCurrentDialog() {
  if (IsLoadedCharacterReference(m_dialog)) CHARACTER_MOTION_LINK::Get().StopDialog(m_dialog);
}

void CHARACTER::StopDialogue() {
  if (m_dialog.IsNull()) return;
  // The speaker is cleared after the stop and before the reference goes, since both calls need it.
  // A dialogue that is not loaded skips both and only loses its reference.
  if (IsLoadedCharacterReference(m_dialog)) {
    CHARACTER_MOTION_LINK::Get().StopDialog(m_dialog);
    CHARACTER_MOTION_LINK::Get().ClearFlowDialogSpeaker(m_dialog);
  }
  m_dialog.Clear();
}

}  // namespace VYN::SINT
