/*
 * Ties a script object to a catalog of scene nodes and gives it collision. The chunk readers store
 * just the catalog's id; BindLinkedObject turns it into a reference when needed, ActivateNode
 * binds a node chosen from the catalog, and OnNodeAttached enters m_collision with the collision
 * manager when a collider mesh is found. DeactivateNode lets node and catalog go again, while
 * ReleaseReferences first hands the state to another copy under the same handle if there is one.
 * The manager is given the address of m_collision, so that member must be unlinked or replaced
 * before the object's memory goes.
 */
#include "GameLayer/Sources/ScriptObject/ScriptObject.h"

#include <cstdio>
#include <new>

#include "3DEngine/Sources/Collision/CollisionManager.h"
#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Area/Area.h"
#include "GameLayer/Sources/Character/NodeSavedState.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/PackedReference.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::SINT {

namespace {

// Declared ahead because the descriptor below needs the function, while its body needs the
// construct callback, which in turn names the descriptor.
void InitScriptObjectClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_scriptObjectDescriptor(VYN_STRING(""), SCRIPT_OBJECT::CLASS_ID, nullptr,
                                                                 static_cast<int32_t>(sizeof(SCRIPT_OBJECT)),
                                                                 &InitScriptObjectClass, VYN_STRING(""),
                                                                 SCRIPT_ENTITY_ABC::GetClassDescriptor());

const KCORE::REGISTERED_IMAGE_LAYOUT s_scriptObjectImage(KCORE::IMAGE_FAMILY_CLASS, SCRIPT_OBJECT::CLASS_ID,
                                                         SCRIPT_OBJECT::IMAGE_SIZE, "SCRIPT_OBJECT",
                                                         &SCRIPT_OBJECT::BuildImageLayout);

int32_t ConstructScriptObject(void* self, void*, void* arguments) {
  // The object is built in memory the caller provides, for which the descriptor was given the
  // size. The destruct callback therefore runs the destructor and frees nothing.
  new (self) SCRIPT_OBJECT(&s_scriptObjectDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructScriptObject(void* self, void*, void*) {
  // The pointer arrives as the communicator base and is cast to that type first, so that the
  // second cast can adjust the address should the base not lie at the object's start.
  static_cast<SCRIPT_OBJECT*>(static_cast<KCOM::COMMUNICATOR*>(self))->~SCRIPT_OBJECT();
  return 0;
}

void InitScriptObjectClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructScriptObject, &DestructScriptObject);
  // Both chunk versions stay readable: version 1 holds the catalog id alone, version 2 adds a
  // portal byte. After version 1 m_portalObject keeps the value it had.
  descriptor->AddChunkReader("OBJ", 1, &SCRIPT_OBJECT::ReadObjectChunk1);
  descriptor->AddChunkReader("OBJ", 2, &SCRIPT_OBJECT::ReadObjectChunk2);
  SCRIPT_OBJECT::RegisterScriptMethods(descriptor);
}

// Answers from the handle alone. The loading paths below call GetCommunicator instead, which
// brings the object into memory.
bool ObjectHandleLoaded(const COM_INSTANCE& reference) {
  return !reference.IsNull() && reference.GetHandle()->IsLoaded();
}

// Applied in the constructor and again once an image has been restored, so the class constants
// replace whatever mask, rank and gravity flag the image carried.
void ObjectCollisionDefaults(M3D::COLLISION_ENTITY& collision) {
  collision.SetTestMask(SCRIPT_OBJECT::COLLISION_PARAMETER);
  collision.SetPushRank(SCRIPT_OBJECT::COLLISION_MODE);
  collision.SetGravityFlag(SCRIPT_OBJECT::COLLISION_FLAG);
}

// A collider mesh with a volume.
bool ObjectIsCollisionMesh(M3D::NODE& node) {
  M3D::ENTITY_ABC* entity = node.GetEntity();
  if (entity == nullptr || entity->GetEntityType() != M3D::KIND_MESH) return false;
  // The entity kind alone is not relied on: an entity that reports a mesh but is of another C++
  // class gives null here and is refused.
  auto* mesh = dynamic_cast<M3D::MESH_ENTITY*>(entity);
  if (mesh == nullptr || (mesh->GetMeshFlags() & 0x2) == 0) return false;
  return entity->GetBoundingVolume() != nullptr;
}

// Whether a stream holds at least count more bytes.
bool ObjectStreamHolds(KCORE::IO_STREAM& stream, int32_t count) { return stream.GetSize() - stream.GetPos() >= count; }

}  // namespace

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* SCRIPT_OBJECT::GetClassDescriptor() { return &s_scriptObjectDescriptor; }

SCRIPT_OBJECT* SCRIPT_OBJECT::From(const COM_INSTANCE& reference) {
  // The handle address is tested before GetCommunicator uses it, so null and a reference that
  // holds no handle both end in a null result.
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<SCRIPT_OBJECT>(reference.GetCommunicator(0));
}

void SCRIPT_OBJECT::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<SCRIPT_OBJECT>;
  using KCOM::DATA_BANK_IMAGE::ReferenceField;
  // The base class adds its fields first. Each field here is tied to an offset constant, so a new
  // member needs its own offset and field to be part of the image; m_maker, a pointer, has none.
  SCRIPT_ENTITY_ABC::BuildImageLayout(layout);
  layout.AddField(ReferenceField<SCRIPT_OBJECT, &SCRIPT_OBJECT::m_linkedObject>(LINKED_OBJECT_OFFSET));
  layout.AddField(FIELDS::Value<&SCRIPT_OBJECT::m_linkedObjectId>(LINKED_OBJECT_ID_OFFSET));
  layout.AddField(ReferenceField<SCRIPT_OBJECT, &SCRIPT_OBJECT::m_firstPortal>(FIRST_PORTAL_OFFSET));
  layout.AddField(ReferenceField<SCRIPT_OBJECT, &SCRIPT_OBJECT::m_secondPortal>(SECOND_PORTAL_OFFSET));
  layout.AddField(ReferenceField<SCRIPT_OBJECT, &SCRIPT_OBJECT::m_partner>(PARTNER_OFFSET));
  layout.AddField(
      FIELDS::Embedded<&SCRIPT_OBJECT::m_collision, &M3D::COLLISION_ENTITY::GetImageLayout>(COLLISION_OFFSET));
  layout.AddField(FIELDS::Bool<&SCRIPT_OBJECT::m_userFlag>(USER_FLAG_OFFSET));
  layout.AddField(FIELDS::Bool<&SCRIPT_OBJECT::m_portalObject>(PORTAL_OBJECT_OFFSET));
  layout.AddField(FIELDS::Bool<&SCRIPT_OBJECT::m_partnerCreated>(PARTNER_CREATED_OFFSET));
  layout.AddField(FIELDS::Bool<&SCRIPT_OBJECT::m_portalsDisconnected>(PORTALS_DISCONNECTED_OFFSET));
  layout.AddField(FIELDS::Bool<&SCRIPT_OBJECT::m_mirrorGuard>(MIRROR_GUARD_OFFSET));
}

// ---------------------------------------------------------------- life

SCRIPT_OBJECT::SCRIPT_OBJECT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : SCRIPT_ENTITY_ABC(descriptor, handle) {
  ObjectCollisionDefaults(m_collision);
}

SCRIPT_OBJECT::~SCRIPT_OBJECT() {
  // The entity is unlinked while m_collision is still whole. The manager may already be gone at
  // this point, hence the null test.
  if (M3D::COLLISION_MANAGER* manager = M3D::COLLISION_MANAGER::GetInstancePointer())
    manager->UnlinkEntity(&m_collision, false, false);
  // This must come before the references are cleared: it needs the node to unlink the portals, and
  // m_linkedObject to give the catalog back.
  DeactivateNode();
  LetPartnerGo();
  m_firstPortal.Clear();
  m_secondPortal.Clear();
  m_linkedObject.Clear();
}

void SCRIPT_OBJECT::InstanciateReferences(int32_t value) {
  for (COM_INSTANCE* reference : {&m_linkedObject, &m_firstPortal, &m_secondPortal, &m_partner})
    InstanciateIfPacked(*reference);
  // The order matters: the collision entity's references first, then its volumes, then the class
  // defaults over the restored values.
  m_collision.InstanciateReferences();
  m_collision.RestoreVolumes();
  ObjectCollisionDefaults(m_collision);
  SCRIPT_ENTITY_ABC::InstanciateReferences(value);
}

// Copies this class's own members; ReleaseReferences calls CopyTo just before for the rest. Until
// the source clears its references, both objects name the same portals and partner.
void SCRIPT_OBJECT::CopyObjectStateTo(SCRIPT_OBJECT& target) {
  target.m_linkedObject = m_linkedObject;
  target.m_linkedObjectId = m_linkedObjectId;
  target.m_portalObject = m_portalObject;
  target.m_firstPortal = m_firstPortal;
  target.m_secondPortal = m_secondPortal;
  target.m_partner = m_partner;
  target.m_maker = m_maker;
  target.m_partnerCreated = m_partnerCreated;
  target.m_portalsDisconnected = m_portalsDisconnected;
  target.m_mirrorGuard = m_mirrorGuard;
  target.m_collision.Assign(m_collision);
}

void SCRIPT_OBJECT::ReleaseReferences() {
  SCRIPT_ENTITY_ABC::ReleaseReferences();
  COM_HANDLE* handle = GetHandle();
  // Only the instance the handle currently names may pass its state on or unlink the portals. Any
  // other copy skips both branches and just drops its own references below.
  const bool primary = handle != nullptr && handle->GetInstance() == this;
  auto* other = primary ? KCOM::OfClass<SCRIPT_OBJECT>(handle->GetFirstCopy()) : nullptr;
  if (other != nullptr && other != this) {
    CopyTo(*other);
    CopyObjectStateTo(*other);
    // The manager was given the entity by address, so it is pointed at the copy's entity before
    // this one is detached; collision then carries on with the copy.
    if (M3D::COLLISION_MANAGER* manager = M3D::COLLISION_MANAGER::GetInstancePointer())
      manager->ReplaceEntity(&m_collision, &other->m_collision);
  } else if (primary) {
    // The links go with this object, whichever way it goes.
    UnlinkPortals();
    M3D::NODE* node = GetLoadedNode();
    // Only a node made at run time is taken apart here. The null test on the node comes first, as
    // it also guards the use of the node's handle.
    if (node != nullptr && GetNodeHandle().GetHandle()->IsDynamicObject()) {
      node->SetFlag(NODE_KEEP_CHILDREN, false);
      node->DetachRecursive();
    }
  }
  ReleaseHandles();
  m_linkedObject.Clear();
  m_firstPortal.Clear();
  m_secondPortal.Clear();
  // A copy took the links over (the same handle, which a made partner
  // still names), or they went above.
  m_partner.Clear();
  m_maker = nullptr;
  m_partnerCreated = false;
  // The id is read before the reference is emptied and written back after it, so that it outlasts
  // the reference and can still name the node. DeactivateNode does the same.
  const int32_t nodeId = GetNodeObjectId();
  SetNodeReference(COM_INSTANCE());
  SetNodeObjectId(nodeId);
  m_collision.Detach();
}

void SCRIPT_OBJECT::CopyFrom(MOVIE_PLAYABLE_ABC* source) {
  // The flag is read through SCRIPT_ENTITY_ABC, so a source need not be a SCRIPT_OBJECT. A source
  // that is no script entity leaves it unchanged.
  if (auto* entity = KCOM::OfClass<SCRIPT_ENTITY_ABC>(source)) m_portalObject = entity->IsPortalObject();
  SCRIPT_ENTITY_ABC::CopyFrom(source);
}

// ---------------------------------------------------------------- linked object and node

void SCRIPT_OBJECT::BindLinkedObject() {
  // Does nothing once a catalog is bound, so callers may repeat it freely. Zero and negative ids
  // are not looked up and leave the reference null.
  if (m_linkedObject.IsNull() && m_linkedObjectId > 0) m_linkedObject.SetFromID(CATALOG_CLASS_ID, m_linkedObjectId);
}

COM_INSTANCE SCRIPT_OBJECT::ChooseCatalogNode(const COM_INSTANCE& catalog) {
  if (catalog.IsNull()) return COM_INSTANCE();
  auto* container = dynamic_cast<KCOM::COMMUNICATOR_CONTAINER*>(catalog.GetCommunicator(0));
  if (container == nullptr) return COM_INSTANCE();
  // Each variable keeps the last match, and a node without a father wins over one under a zone or
  // scene graph. With children A (father a zone), B (no father) and C (father a scene graph), root
  // is B and underZone is C, so B is returned; without B it would be C.
  COM_INSTANCE root, underZone;
  for (int32_t i = 0; i < container->GetChildCount(); ++i) {
    const COM_INSTANCE& child = container->GetChild(i);
    // The class is read from the handle, so children of other classes are passed over before
    // anything is asked of the object itself.
    if (child.IsNull() || child.GetHandle()->GetClassId() != NODE_CLASS_ID) continue;
    M3D::NODE* node = M3D::NODE::From(child);
    if (node == nullptr) continue;
    if (node->GetFatherReference().IsNull()) {
      root = child;
      continue;
    }
    // A father that is not in memory or carries no entity does not count.
    M3D::NODE* father = node->GetFatherNode();
    if (father == nullptr || !node->GetFatherReference().GetHandle()->IsLoaded()) continue;
    const int32_t fatherEntity = father->GetEntityClassId();
    if (fatherEntity == ZONE_CLASS_ID || fatherEntity == SCENE_GRAPH_CLASS_ID) underZone = child;
  }
  return root.IsNull() ? underZone : root;
}

void SCRIPT_OBJECT::ActivateNode() {
  ClearChildren();
  BindLinkedObject();
  COM_INSTANCE node = GetNodeHandle();
  // A node already referenced takes precedence; the catalog is searched only when there is none.
  // The result may still be null, and then nothing is bound.
  if (node.IsNull()) node = ChooseCatalogNode(m_linkedObject);
  if (!node.IsNull()) BindNode(node, !m_portalObject && !HasFlag(SEF_NO_REZONE));
  // The call below is made for its loading effect and its result is dropped: without databanks the
  // object has to bring in its catalog itself.
  if (!DATABASE_SERVICE::IsDatabankEnabled() && !m_linkedObject.IsNull() && !m_linkedObject.GetHandle()->IsLoaded())
    m_linkedObject.GetCommunicator(0);
  SCRIPT_ENTITY_ABC::ActivateNode();
}

void SCRIPT_OBJECT::LoadResources(void*, bool now) {
  // Only an immediate request for an object that is in the world loads the catalog; any other
  // request returns with nothing done.
  if (!now || !HasFlag(SEF_IN_WORLD)) return;
  BindLinkedObject();
  if (!m_linkedObject.IsNull()) m_linkedObject.GetCommunicator(0);
}

bool SCRIPT_OBJECT::AreResourcesLoaded() { return ObjectHandleLoaded(m_linkedObject); }

void SCRIPT_OBJECT::RebuildChildren() {
  SCRIPT_ENTITY_ABC::RebuildChildren();
  // A databank catalog is added from the bound reference. Otherwise the id is looked up into a
  // local reference, which leaves m_linkedObject as it was.
  if (!m_linkedObject.IsNull() && m_linkedObject.GetHandle()->IsDatabankObject()) {
    AddChild(m_linkedObject.GetHandle(), true);
  } else if (m_linkedObjectId > 0) {
    // A run-time catalog (negative id) cannot be found by its id.
    COM_INSTANCE catalog;
    if (catalog.SetFromID(CATALOG_CLASS_ID, m_linkedObjectId) && !catalog.IsNull())
      AddChild(catalog.GetHandle(), true);
  }
}

void SCRIPT_OBJECT::DeactivateNode() {
  if (!HasNodeReference()) return;
  if (M3D::NODE* node = GetLoadedNode()) {
    // The portals are unlinked while the node still hangs under its father, before the detach
    // below changes the scene graph.
    UnlinkPortals();
    if (node->GetFatherNode() != nullptr) node->DetachFromFather();
    node->SetFlag(NODE_KEEP_CHILDREN, false);
  }
  ClearTemplateNodeId();
  // Without a loaded catalog the work ends here, and the node reference is kept.
  if (!ObjectHandleLoaded(m_linkedObject)) return;
  if (M3D::NODE* node = GetLoadedNode()) node->DetachRecursive();
  const int32_t nodeId = GetNodeObjectId();
  SetNodeReference(COM_INSTANCE());
  SetNodeObjectId(nodeId);
  // Without databanks the object loaded its catalog itself and gives it
  // back; a catalog made at run time cannot be read again and stays.
  COM_HANDLE* catalog = m_linkedObject.GetHandle();
  if (!DATABASE_SERVICE::IsDatabankEnabled() && !catalog->IsDynamicObject() && catalog->GetInstance() != nullptr) {
    // PrepareUnload works on the instance and so must come before DestroyInstance. The reference
    // is cleared after both, since the handle was taken from it.
    catalog->GetInstance()->PrepareUnload();
    catalog->DestroyInstance();
  }
  // m_linkedObjectId is kept, so a later activation can bind the same catalog again if the id is
  // positive.
  m_linkedObject.Clear();
}

// ---------------------------------------------------------------- collision

M3D::NODE* SCRIPT_OBJECT::FindCollisionMeshNode(M3D::NODE* node, int32_t& count) {
  if (node == nullptr) return nullptr;
  // The children are searched first and a later find replaces an earlier one, but the node itself
  // wins over all below it; count rises for every match. If only two sibling children qualify,
  // count is 2 and the second is returned; if their father qualifies too, count is 3 and the
  // father is returned.
  M3D::NODE* found = nullptr;
  for (int32_t i = 0; i < node->GetChildCount(); ++i) {
    M3D::NODE* below = FindCollisionMeshNode(node->GetChild(i), count);
    if (below != nullptr) found = below;
  }
  if (ObjectIsCollisionMesh(*node)) {
    ++count;
    return node;
  }
  return found;
}

void SCRIPT_OBJECT::OnNodeAttached() {
  BindLinkedObject();
  M3D::NODE* node = GetNode();
  if (node == nullptr) return;
  int32_t count = 0;
  M3D::NODE* mesh = FindCollisionMeshNode(node, count);
  if (mesh == nullptr) return;
  M3D::COLLISION_MANAGER* manager = M3D::COLLISION_MANAGER::Instance();
  if (manager == nullptr) return;
  const COM_INSTANCE meshReference(mesh);
  // For an object with a catalog, the mesh is named separately only when it lies below the node;
  // null is passed when the node is itself the mesh.
  if (!m_linkedObject.IsNull()) {
    m_collision.SetNode(GetNodeHandle());
    manager->AddEntity(&m_collision, mesh == node ? nullptr : &meshReference, false);
    return;
  }
  // Without a catalog the mesh may be among the area's collidable meshes, so it is taken out there
  // and its entry deleted. This must precede AddEntity, because DeleteEntity goes by the same node
  // handle that m_collision is about to use.
  if (AREA* area = AREA::From(GetArea()))
    if (area->RemoveCollidableMesh(meshReference)) manager->DeleteEntity(GetNodeHandle());
  m_collision.SetNode(GetNodeHandle());
  manager->AddEntity(&m_collision, &meshReference, true);
}

// Only the manager's link goes; m_collision stays a member, so a later attach can enter it again.
void SCRIPT_OBJECT::OnNodeDetached() {
  if (M3D::COLLISION_MANAGER* manager = M3D::COLLISION_MANAGER::GetInstancePointer())
    manager->UnlinkEntity(&m_collision, false, false);
}

// ---------------------------------------------------------------- saved state

void SCRIPT_OBJECT::SaveState(const VYN_STRING& section, int32_t key) { NODE_SAVED_STATE::Save(*this, section, key); }

void SCRIPT_OBJECT::LoadState(const VYN_STRING& section, int32_t key) { NODE_SAVED_STATE::Load(*this, section, key); }

void SCRIPT_OBJECT::WriteState(KCORE::IO_STREAM& stream) { NODE_SAVED_STATE::Write(stream, GetNode()); }

void SCRIPT_OBJECT::ReadState(KCORE::IO_STREAM& stream) {
  // The longest text is 14 characters of name and space plus 11 for the lowest 32-bit number, 26
  // bytes with the terminator, so it fits.
  char who[48];
  std::snprintf(who, sizeof(who), "SCRIPT_OBJECT %d", LogId());
  NODE_SAVED_STATE::Read(stream, GetNode(), who);
}

// ---------------------------------------------------------------- chunks

void SCRIPT_OBJECT::ReadObjectChunk1(KCORE::IO_STREAM* stream, void* instance) {
  auto* object = KCOM::OfClass<SCRIPT_OBJECT>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (object == nullptr || stream == nullptr) return;
  // The length is tested before anything is read, so a short chunk leaves the object's id as it
  // was.
  if (!ObjectStreamHolds(*stream, 4)) {
    LogWarning("SCRIPT_OBJECT %d : chunk \"OBJ\" version 1 is cut short; it is ignored", object->LogId());
    return;
  }
  int32_t id = 0;
  stream->GetInt(id);
  object->m_linkedObjectId = id;
}

void SCRIPT_OBJECT::ReadObjectChunk2(KCORE::IO_STREAM* stream, void* instance) {
  auto* object = KCOM::OfClass<SCRIPT_OBJECT>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (object == nullptr || stream == nullptr) return;
  // Five bytes are needed: four for the id and one for the portal byte.
  if (!ObjectStreamHolds(*stream, 5)) {
    LogWarning("SCRIPT_OBJECT %d : chunk \"OBJ\" version 2 is cut short; it is ignored", object->LogId());
    return;
  }
  int32_t id = 0;
  uint8_t portal = 0;
  stream->GetInt(id);
  stream->GetUChar(portal);
  object->m_linkedObjectId = id;
  // Only the value 1 sets the flag; 0, 2 or 255 all clear it.
  object->m_portalObject = portal == 1;
}

}  // namespace VYN::SINT
