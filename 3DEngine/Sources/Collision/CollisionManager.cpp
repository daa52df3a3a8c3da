/*
 * Keeps the linked lists of collision entities and floor meshes and runs the collision frame over
 * them; scripts reach it through numbered callbacks that fall back on the one current instance. A
 * frame drops active entities whose nodes are gone, steps the rest on the ground, pushes
 * overlapping pairs apart, commits the new states and then calls the notifiers. Because a notifier
 * can unlink and free entities or start another frame, the passes work on a copy of the list and
 * check a shared record of unlinked entities before reading one. Unlinking must therefore go
 * through the manager, which keeps that record.
 */
#include "3DEngine/Sources/Collision/CollisionManager.h"

#include <cstring>
#include <deque>
#include <new>
#include <vector>

#include "3DEngine/Sources/Behavior/Controllers/Container/AnimationContainer.h"
#include "3DEngine/Sources/Collision/CollisionEntity.h"
#include "3DEngine/Sources/Collision/CollisionNotifier.h"
#include "3DEngine/Sources/Collision/CollisionPairSearch.h"
#include "3DEngine/Sources/SceneGraph/Entities/CollisionMesh/CollisionMesh.h"
#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/GlobalVariable.h"
#include "KernelCom/Sources/ComBasis/ModuleAbc.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

namespace VYN::M3D {

namespace {

COLLISION_MANAGER* s_collisionManager = nullptr;

// The entities unlinked during the walks in progress: a walk skips an
// entity once it is unlinked (its record may be gone).
struct CM_WALK {
  // Addresses to compare, not to read through: the records behind them may already be freed.
  std::vector<const COLLISION_ENTITY*> gone;
  int32_t depth = 0;
  bool IsGone(const COLLISION_ENTITY* e) const {
    for (const COLLISION_ENTITY* g : gone)
      if (g == e) return true;
    return false;
  }
};
CM_WALK s_walk;
// Each walk's own copy of its entities, one per depth of nested walks, kept
// from frame to frame (a nested walk's copy never moves an outer one's).
std::deque<std::vector<COLLISION_ENTITY*>> s_walkCopies;
// The pair pass's working store, kept from frame to frame, and whether a
// pass uses it (a frame run from within a pass's notification tests every
// pair instead).
COLLISION_PAIR_SEARCH s_pairSearch;
bool s_pairSearchRunning = false;

bool CmHandleLoaded(const COM_INSTANCE& reference) {
  const COM_HANDLE* handle = reference.GetHandle();
  return handle != nullptr && handle->HasFlag(COM_HANDLE::FLAG_LOADED);
}

// Two null references are not the same, so an entry without a node does not match a search for
// nothing.
bool CmSameHandle(const COM_INSTANCE& a, const COM_INSTANCE& b) {
  return !a.IsNull() && a.GetHandle() == b.GetHandle();
}


COLLISION_MANAGER* CmManagerOf(void* self) {
  return self != nullptr ? static_cast<COLLISION_MANAGER*>(self) : s_collisionManager;
}

// Called by the animation side through the hook that the constructor installs.
void CmSnapHook(NODE& node) {
  if (s_collisionManager != nullptr) s_collisionManager->SnapEntityToNode(&node);
}

// ---- descriptor callbacks ----

int32_t ConstructCollisionManager(void* self, void*, void*) {
  // The descriptor supplies the storage, so the object is built in place, and its counterpart
  // below runs the destructor without freeing anything.
  new (self) COLLISION_MANAGER();
  return 0;
}

int32_t DestructCollisionManager(void* self, void*, void*) {
  static_cast<COLLISION_MANAGER*>(self)->~COLLISION_MANAGER();
  return 0;
}

int32_t CollisionManagerUpdate(void* self, void*, void*) {
  if (COLLISION_MANAGER* manager = CmManagerOf(self)) manager->Update();
  return 0;
}

// ---- script methods 7 to 20 ----

int32_t CmMethod7(void* self, void*, void* arguments) {
  if (COLLISION_MANAGER* m = CmManagerOf(self)) m->RegisterNode(KSERV::ARGUMENT_READER(arguments).Object());
  return 0;
}
int32_t CmMethod8(void* self, void*, void* arguments) {
  if (COLLISION_MANAGER* m = CmManagerOf(self)) m->DeleteEntity(KSERV::ARGUMENT_READER(arguments).Object());
  return 0;
}
int32_t CmMethod9(void* self, void*, void* arguments) {
  if (COLLISION_MANAGER* m = CmManagerOf(self))
    m->AddCollisionMesh(KSERV::ARGUMENT_READER(arguments).Object());
  return 0;
}
int32_t CmMethod10(void* self, void*, void* arguments) {
  if (COLLISION_MANAGER* m = CmManagerOf(self))
    m->RemoveCollisionMesh(KSERV::ARGUMENT_READER(arguments).Object());
  return 0;
}
int32_t CmMethod11(void* self, void*, void* arguments) {
  // Just the low byte of the argument word carries the flag.
  if (COLLISION_MANAGER* m = CmManagerOf(self)) m->SetEnabled((KSERV::ARGUMENT_READER(arguments).Word() & 0xFFu) != 0);
  return 0;
}
int32_t CmMethod12(void* self, void* result, void*) {
  if (COLLISION_MANAGER* m = CmManagerOf(self)) KSERV::StoreBoolResult(result, m->IsEnabled());
  return 0;
}
int32_t CmMethod13(void* self, void*, void* arguments) {
  KSERV::ARGUMENT_READER reader(arguments);
  // The reader moves on with each call, so the node must be taken before the value that follows
  // it.
  const COM_INSTANCE node = reader.Object();
  if (COLLISION_MANAGER* m = CmManagerOf(self)) m->SetEntityMode(node, reader.Int());
  return 0;
}
int32_t CmMethod14(void* self, void* result, void* arguments) {
  // Without a manager the result is left unwritten, whereas an unknown node stores -1.
  if (COLLISION_MANAGER* m = CmManagerOf(self))
    KSERV::StoreResult<int32_t>(result, m->GetEntityMode(KSERV::ARGUMENT_READER(arguments).Object()));
  return 0;
}
int32_t CmMethod15(void* self, void*, void* arguments) {
  KSERV::ARGUMENT_READER reader(arguments);
  const COM_INSTANCE node = reader.Object();
  if (COLLISION_MANAGER* m = CmManagerOf(self)) m->SetEntityParam(node, reader.Int());
  return 0;
}
int32_t CmMethod16(void* self, void* result, void* arguments) {
  if (COLLISION_MANAGER* m = CmManagerOf(self))
    KSERV::StoreResult<int32_t>(result, m->GetEntityParam(KSERV::ARGUMENT_READER(arguments).Object()));
  return 0;
}
int32_t CmMethod17(void* self, void*, void*) {
  if (COLLISION_MANAGER* m = CmManagerOf(self)) m->DeleteAllEntities();
  return 0;
}
int32_t CmMethod18(void* self, void*, void*) {
  if (COLLISION_MANAGER* m = CmManagerOf(self)) m->PurgeEntities();
  return 0;
}
int32_t CmMethod19(void* self, void*, void* arguments) {
  KSERV::ARGUMENT_READER reader(arguments);
  const COM_INSTANCE node = reader.Object();
  const bool on = (reader.Word() & 0xFFu) != 0;
  if (COLLISION_MANAGER* m = CmManagerOf(self)) m->SetEntityState(node.IsNull() ? nullptr : NODE::From(node), on ? 1 : 0);
  return 0;
}
// P and Q by value (four words each), the two result vectors by address,
// then the mask.
int32_t CmMethod20(void* self, void* result, void* arguments) {
  COLLISION_MANAGER* m = CmManagerOf(self);
  if (m == nullptr || arguments == nullptr) {
    KSERV::StoreBoolResult(result, false);
    return 0;
  }
  KSERV::ARGUMENT_READER reader(arguments);
  const VECTOR p = reader.Vector();
  const VECTOR q = reader.Vector();
  auto* first = reader.VectorPointer();
  auto* second = reader.VectorPointer();
  const int32_t mask = reader.Int();
  VECTOR a, b;
  const bool blocked = m->TestScriptSegment(p, q, &a, &b, mask);
  // The script's two vectors are written on a hit alone; after a miss they keep their contents.
  if (blocked) {
    KSERV::StoreVectorResult(first, a);
    KSERV::StoreVectorResult(second, b);
  }
  KSERV::StoreBoolResult(result, blocked);
  return 0;
}

void InitCollisionManagerClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructCollisionManager, &DestructCollisionManager);
  descriptor->SetUpdateCallback(&CollisionManagerUpdate);
  const METHOD_CALLBACK methods[] = {CmMethod7,  CmMethod8,  CmMethod9,  CmMethod10, CmMethod11,
                                     CmMethod12, CmMethod13, CmMethod14, CmMethod15, CmMethod16,
                                     CmMethod17, CmMethod18, CmMethod19, CmMethod20};
  // Numbers follow the array order from 7, so a method inserted in the middle would shift the
  // numbers scripts use for those after it.
  int32_t number = 7;
  for (METHOD_CALLBACK method : methods) KSERV::AddScriptMethod(descriptor, number++, method);
  RegisterGlobalVariable(COLLISION_MANAGER::CLASS_ID, VYN_STRING("COLLISION_MANAGER"), descriptor, nullptr);
}

}  // namespace

// ---------------------------------------------------------------- life

KCOM::SINGLETON_DESCRIPTOR* COLLISION_MANAGER::GetDescriptor() {
  static auto* descriptor =
      new KCOM::SINGLETON_DESCRIPTOR(VYN_STRING("COLLISION_MANAGER"), CLASS_ID, nullptr,
                                     static_cast<int32_t>(sizeof(COLLISION_MANAGER)), &InitCollisionManagerClass,
                                     VYN_STRING(""), nullptr);
  return descriptor;
}

COLLISION_MANAGER* COLLISION_MANAGER::Instance() {
  KCOM::SINGLETON_DESCRIPTOR* descriptor = GetDescriptor();
  descriptor->Init();
  return static_cast<COLLISION_MANAGER*>(descriptor->GetInstance());
}

// Unlike Instance, this does not go through the descriptor, and gives null before construction and
// after destruction.
COLLISION_MANAGER* COLLISION_MANAGER::GetInstancePointer() { return s_collisionManager; }

void COLLISION_MANAGER::DestroyInstance() {
  if (s_collisionManager != nullptr) GetDescriptor()->DeleteInstance();
}

COLLISION_MANAGER::COLLISION_MANAGER() {
  m_reserved.Clear();
  // From here on the callbacks with a null self, and the snap hook installed below, find this
  // object.
  s_collisionManager = this;
  RegisterModule(MODULE_PRIORITY, GetDescriptor(), this);
  ANIMATION_CONTAINER::SetSnapHook(&CmSnapHook);
}

COLLISION_MANAGER::~COLLISION_MANAGER() {
  // Leaves the module list before the entities and meshes are torn down, so that no update meets a
  // half-cleared manager.
  UnregisterModule(this);
  Clear();
  m_reserved.Clear();
  // The pointer and hook are withdrawn just by the instance they belong to.
  if (s_collisionManager == this) {
    s_collisionManager = nullptr;
    ANIMATION_CONTAINER::SetSnapHook(nullptr);
  }
}

// ---------------------------------------------------------------- entities

void COLLISION_MANAGER::LinkEntity(COLLISION_ENTITY* entity) {
  // Goes in at the head, so a frame visits the newest entity first. Duplicates are not checked
  // here; that is the callers' part.
  entity->SetNext(m_entities);
  m_entities = entity;
}

void COLLISION_MANAGER::FreeEntity(COLLISION_ENTITY* entity) {
  // Records embedded in characters and script objects are theirs.
  if (entity != nullptr && entity->IsManagerOwned()) delete entity;
}

int32_t COLLISION_MANAGER::GetEntityCount() const {
  int32_t n = 0;
  for (COLLISION_ENTITY* e = m_entities; e != nullptr; e = e->GetNext()) ++n;
  return n;
}

int32_t COLLISION_MANAGER::RegisterNode(const COM_INSTANCE& node) {
  auto* entity = new COLLISION_ENTITY(node);
  entity->SetManagerOwned(true);
  entity->SetTestMask(15);
  // The record is built first because the cached node is read from it. It is not linked yet, so
  // the search can find just another entity of the same node; that, or a missing node, gives -1.
  if (FindEntityOfNode(entity->GetCachedNode()) != nullptr || entity->GetCachedNode() == nullptr) {
    delete entity;
    return -1;
  }
  LinkEntity(entity);
  PlaceEntity(*entity);
  return 0;
}

int32_t COLLISION_MANAGER::RegisterNodeWithReference(const COM_INSTANCE& node, const COM_INSTANCE* referenceNode,
                                                     bool noPlace) {
  auto* entity = new COLLISION_ENTITY(node);
  entity->SetManagerOwned(true);
  entity->SetTestMask(15);
  // A refused entity is not taken over by AddEntity and is freed here.
  if (AddEntity(entity, referenceNode, noPlace) == -1) {
    delete entity;
    return -1;
  }
  return 0;
}

// On success the list holds the record, but its owned flag still decides whether the manager frees
// it later. After -1 nothing was linked and the record stays with the caller.
int32_t COLLISION_MANAGER::AddEntity(COLLISION_ENTITY* entity, const COM_INSTANCE* referenceNode, bool noPlace) {
  if (entity == nullptr || entity->GetCachedNode() == nullptr) return -1;
  if (FindEntityOfNode(entity->GetCachedNode()) != nullptr) return -1;
  LinkEntity(entity);
  if (!noPlace) PlaceEntity(*entity);
  if (referenceNode != nullptr) entity->SetReferenceNode(*referenceNode);
  return 0;
}

void COLLISION_MANAGER::PlaceEntity(COLLISION_ENTITY& entity) {
  NODE* node = entity.GetCachedNode();
  if (node == nullptr) return;
  VECTOR p = node->GetGlobalPosition();
  // The entity must be linked before this runs, because SnapEntityToNode finds it through the
  // list. The node takes p as the mesh test left it, and the reset keeps that correction from
  // counting as a movement.
  if (!IsPointOnMeshes(p, true)) {
    node->SetGlobalPosition(p, false);
    SnapEntityToNode(node);
  }
}

// The way out of the list for single, mass and frame removals alike. False means the entity was
// not listed, and nothing, its memory included, is touched then.
bool COLLISION_MANAGER::UnlinkEntity(COLLISION_ENTITY* entity, bool warn, bool destroy) {
  if (entity == nullptr) return false;
  COLLISION_ENTITY* previous = nullptr;
  COLLISION_ENTITY* e = m_entities;
  while (e != nullptr && e != entity) {
    previous = e;
    e = e->GetNext();
  }
  if (e == nullptr) return false;
  if (previous == nullptr)
    m_entities = e->GetNext();
  else
    previous->SetNext(e->GetNext());
  e->SetNext(nullptr);
  // Noted before the record is freed, so that walks in progress can recognise the address. Outside
  // a walk nobody would read or clear the note.
  if (s_walk.depth > 0) s_walk.gone.push_back(e);
  for (int32_t i = 0; i < m_pairCount; ++i) {
    // The pair table outlives the pair pass, and its notifications would otherwise call a freed
    // record; a null side makes Update skip the pair.
    if (m_pairFirst[i] == e) m_pairFirst[i] = nullptr;
    if (m_pairSecond[i] == e) m_pairSecond[i] = nullptr;
  }
  if (warn) LogWarning("COLLISION_MANAGER: a collision entity is destroyed while listed");
  if (destroy) FreeEntity(e);
  return true;
}

void COLLISION_MANAGER::DeleteEntity(const COM_INSTANCE& node) {
  // Looked up by handle rather than by node pointer, so the node need not be resolved.
  if (COLLISION_ENTITY* entity = FindEntityByReference(node)) UnlinkEntity(entity, false, true);
}

void COLLISION_MANAGER::ReplaceEntity(COLLISION_ENTITY* oldEntity, COLLISION_ENTITY* newEntity) {
  if (oldEntity == nullptr || newEntity == nullptr || oldEntity == newEntity) return;
  COLLISION_ENTITY* previous = nullptr;
  COLLISION_ENTITY* e = m_entities;
  while (e != nullptr && e != oldEntity) {
    previous = e;
    e = e->GetNext();
  }
  if (e == nullptr) return;
  // The newcomer takes the old one's place and thus its turn in the order. The old record is
  // unlinked but not freed.
  newEntity->SetNext(oldEntity->GetNext());
  if (previous == nullptr)
    m_entities = newEntity;
  else
    previous->SetNext(newEntity);
  oldEntity->SetNext(nullptr);
  // A walk in progress passes over the old entity from now on. The new one is not in that walk's
  // copy and is first visited in the next frame.
  if (s_walk.depth > 0) s_walk.gone.push_back(oldEntity);
}

void COLLISION_MANAGER::DeleteAllEntities() {
  while (m_entities != nullptr) UnlinkEntity(m_entities, false, true);
}

// The entities that test other entities and not the ground are destroyed,
// the others only unlinked: those embedded in characters and script objects
// stay with their owners. A record of the manager's own (RegisterNode) that
// is unlinked is one nothing else reaches, which would hold its node for
// the run: it is freed too (a caller that needs it registers the node
// again).
void COLLISION_MANAGER::PurgeEntities() {
  while (m_entities != nullptr) {
    COLLISION_ENTITY* e = m_entities;
    const int32_t mask = e->GetTestMask();
    const bool destroy = (mask & COLLISION_ENTITY::TEST_ENTITIES) != 0 && (mask & COLLISION_ENTITY::TEST_GROUND) == 0;
    // FreeEntity leaves alone a record the manager does not own, so those freed are exactly the
    // manager's own, whatever their masks; the others are just unlinked.
    UnlinkEntity(e, false, destroy || e->IsManagerOwned());
  }
}

void COLLISION_MANAGER::Clear() {
  DeleteAllEntities();
  while (m_meshes != nullptr) RemoveMeshEntry(m_meshes);
}

// ---------------------------------------------------------------- switches

COLLISION_ENTITY* COLLISION_MANAGER::FindEntityOfNode(const NODE* node) const {
  // An entity may have a null cached node, and a null argument must not match it.
  if (node == nullptr) return nullptr;
  for (COLLISION_ENTITY* e = m_entities; e != nullptr; e = e->GetNext())
    if (e->GetCachedNode() == node) return e;
  return nullptr;
}

COLLISION_ENTITY* COLLISION_MANAGER::FindEntityByReference(const COM_INSTANCE& node) const {
  if (node.IsNull()) return nullptr;
  for (COLLISION_ENTITY* e = m_entities; e != nullptr; e = e->GetNext())
    if (CmSameHandle(e->GetNodeReference(), node)) return e;
  return nullptr;
}

void COLLISION_MANAGER::ActivateEntityOfNode(NODE* node, bool on) {
  COLLISION_ENTITY* e = FindEntityOfNode(node);
  if (e == nullptr) return;
  // Switching off keeps the entity listed with its settings; the passes skip it until it is
  // switched on again.
  if (!on) {
    e->SetActive(false);
    return;
  }
  // The present position is committed before the entity is active, so that whatever its node did
  // while it was off is not taken for one long step.
  e->SetSavedStateValid(true);
  e->CommitState();
  e->SetActive(true);
  PlaceEntity(*e);
}

void COLLISION_MANAGER::ActivateEntity(const COM_INSTANCE& node, bool on) {
  ActivateEntityOfNode(node.IsNull() ? nullptr : NODE::From(node), on);
}

void COLLISION_MANAGER::SnapEntityToNode(NODE* node) {
  // Does nothing for a node without an entity, so the hook may pass it any animated node.
  if (COLLISION_ENTITY* e = FindEntityOfNode(node)) e->ResetState();
}

void COLLISION_MANAGER::SnapEntityToNode(const COM_INSTANCE& node) {
  SnapEntityToNode(node.IsNull() ? nullptr : NODE::From(node));
}

COLLISION_ENTITY* COLLISION_MANAGER::SetEntityState(NODE* node, int32_t value) {
  COLLISION_ENTITY* e = FindEntityOfNode(node);
  if (e != nullptr) e->SetStateWord(value);
  return e;
}

COLLISION_ENTITY* COLLISION_MANAGER::SetEntityState(const COM_INSTANCE& node, int32_t value) {
  return SetEntityState(node.IsNull() ? nullptr : NODE::From(node), value);
}

void COLLISION_MANAGER::SetEntityFlag(const COM_INSTANCE& node, int32_t value) {
  SetEntityFlag(node.IsNull() ? nullptr : NODE::From(node), value);
}

void COLLISION_MANAGER::SetEntityFlag(NODE* node, int32_t value) {
  // The flag set is the gravity flag; at 0, ApplyGroundResult neither snaps the node to the floor
  // nor reports floor contacts.
  if (COLLISION_ENTITY* e = FindEntityOfNode(node)) e->SetGravityFlag(value);
}

void COLLISION_MANAGER::SetEntityMode(const COM_INSTANCE& node, int32_t value) {
  // The mode is the push rank: in an unblocked pair the lower rank gives way and equal ranks share
  // the push.
  if (COLLISION_ENTITY* e = FindEntityByReference(node)) e->SetPushRank(value);
}

int32_t COLLISION_MANAGER::GetEntityMode(const COM_INSTANCE& node) const {
  const COLLISION_ENTITY* e = FindEntityByReference(node);
  // -1 stands for no entity, so a rank of -1 could not be told apart from it.
  return e != nullptr ? e->GetPushRank() : -1;
}

COLLISION_ENTITY* COLLISION_MANAGER::SetEntityParam(const COM_INSTANCE& node, int32_t value) {
  COLLISION_ENTITY* e = FindEntityByReference(node);
  // The parameter is the test mask and is replaced as a whole: a caller changing one bit has to
  // start from GetEntityParam.
  if (e != nullptr) e->SetTestMask(value);
  return e;
}

int32_t COLLISION_MANAGER::GetEntityParam(const COM_INSTANCE& node) const {
  const COLLISION_ENTITY* e = FindEntityByReference(node);
  return e != nullptr ? e->GetTestMask() : -1;
}

void COLLISION_MANAGER::SetEntityNotifier(NODE* node, COLLISION_NOTIFIER* notifier) {
  COLLISION_ENTITY* e = FindEntityOfNode(node);
  if (e == nullptr) {
    LogMessage("COLLISION_MANAGER: no collision entity for the notifier's node");
    LogMessage("COLLISION_MANAGER: the notifier is not set");
    return;
  }
  e->SetNotifier(notifier);
}

void COLLISION_MANAGER::ClearEntityNotifier(NODE* node) {
  if (COLLISION_ENTITY* e = FindEntityOfNode(node)) e->SetNotifier(nullptr);
}

void COLLISION_MANAGER::SetEntityName(const COM_INSTANCE& node, const VYN_STRING& name) {
  COLLISION_ENTITY* e = FindEntityByReference(node);
  if (e == nullptr) {
    WarnNoEntity(node, "SetEntityName", "the name is not kept");
    return;
  }
  e->SetName(name);
}

VYN_STRING COLLISION_MANAGER::GetEntityName(const COM_INSTANCE& node) const {
  const COLLISION_ENTITY* e = FindEntityByReference(node);
  if (e == nullptr) {
    WarnNoEntity(node, "GetEntityName", "the name is empty");
    return VYN_STRING("");
  }
  return e->GetName();
}

// A node that a script or data names but that has no collision entity: a
// warning naming the node, and the call's fallback.
void COLLISION_MANAGER::WarnNoEntity(const COM_INSTANCE& node, const char* operation, const char* fallback) {
  COM_HANDLE* handle = node.GetHandle();
  // The handle's address is verified before its ids are read; a reference that fails is reported
  // as 0_0.
  const bool known = handle != nullptr && COM_HANDLE::IsHandleAddress(handle);
  LogWarning("COLLISION_MANAGER::%s : the node %d_%d has no collision entity; %s", operation,
             known ? handle->GetClassId() : 0, known ? handle->GetObjectId() : 0, fallback);
}

bool COLLISION_MANAGER::IsEntityActive(const NODE* node) const {
  const COLLISION_ENTITY* e = FindEntityOfNode(node);
  return e != nullptr && e->IsActive();
}

bool COLLISION_MANAGER::IsNodeRegistered(const COM_INSTANCE& node) const {
  const COLLISION_ENTITY* e = FindEntityOfNode(node.IsNull() ? nullptr : NODE::From(node));
  // An inactive entity counts as not registered here, although RegisterNode still refuses its node
  // with -1.
  return e != nullptr && e->IsActive();
}

// ---------------------------------------------------------------- meshes

COLLISION_MESH* COLLISION_MANAGER::MeshOf(const COLLISION_MESH_ENTRY& entry) {
  // Null for a mesh that is not loaded and for an object of another class. AddCollisionMesh does
  // not check the class, so walkers of the list rely on this test.
  if (!CmHandleLoaded(entry.mesh)) return nullptr;
  return KCOM::OfClass<COLLISION_MESH>(entry.mesh.GetCommunicator(0));
}

int32_t COLLISION_MANAGER::GetMeshEntryCount() const {
  int32_t n = 0;
  for (COLLISION_MESH_ENTRY* e = m_meshes; e != nullptr; e = e->next) ++n;
  return n;
}

void COLLISION_MANAGER::AddCollisionMesh(const COM_INSTANCE& node) {
  NODE* n = node.IsNull() ? nullptr : NODE::From(node);
  if (n == nullptr) return;
  auto* entry = new COLLISION_MESH_ENTRY;
  // The mesh is the node's entity at this moment; giving the node another entity later does not
  // change the entry.
  entry->mesh = n->GetEntityReference();
  entry->node = node;
  if (InsertMeshEntry(entry) != 0) delete entry;
}

// 0 hands the entry to the list, which deletes it on removal; -1, for a null entry or a node
// already listed, leaves it with the caller.
int32_t COLLISION_MANAGER::InsertMeshEntry(COLLISION_MESH_ENTRY* entry) {
  if (entry == nullptr) return -1;
  for (COLLISION_MESH_ENTRY* e = m_meshes; e != nullptr; e = e->next)
    if (CmSameHandle(e->node, entry->node)) return -1;
  entry->next = m_meshes;
  m_meshes = entry;
  return 0;
}

void COLLISION_MANAGER::RemoveMeshEntry(COLLISION_MESH_ENTRY* entry) {
  // Walking the links instead of the entries makes the head an ordinary case. An entry not found
  // in the list is not deleted.
  COLLISION_MESH_ENTRY** link = &m_meshes;
  while (*link != nullptr && *link != entry) link = &(*link)->next;
  if (*link == nullptr) return;
  *link = entry->next;
  delete entry;
}

void COLLISION_MANAGER::RemoveCollisionMesh(const COM_INSTANCE& node) {
  for (COLLISION_MESH_ENTRY* e = m_meshes; e != nullptr; e = e->next)
    if (CmSameHandle(e->node, node)) {
      RemoveMeshEntry(e);
      // The entry is deleted by now, so the loop must not read its next pointer.
      return;
    }
}

void COLLISION_MANAGER::RemoveCollisionMeshObject(const COLLISION_MESH* mesh) {
  if (mesh == nullptr) return;
  for (COLLISION_MESH_ENTRY* e = m_meshes; e != nullptr; e = e->next) {
    const COM_HANDLE* handle = e->mesh.GetHandle();
    // The loaded test comes first because it also covers a null handle. The mesh is cast to its
    // communicator base, as the handle stores that address.
    if (CmHandleLoaded(e->mesh) && handle->GetInstance() == static_cast<const KCOM::COMMUNICATOR*>(mesh)) {
      RemoveMeshEntry(e);
      return;
    }
  }
}

bool COLLISION_MANAGER::IsMeshInScene(COLLISION_MESH_ENTRY* entry) {
  if (entry == nullptr) return false;
  // This query can delete the entry: one whose node is no longer loaded is removed, so a caller
  // walking the list must fetch next beforehand.
  if (!CmHandleLoaded(entry->node)) {
    RemoveMeshEntry(entry);
    return false;
  }
  NODE* node = NODE::From(entry->node);
  NODE* father = node != nullptr ? node->GetFatherNode() : nullptr;
  NODE* grandfather = father != nullptr ? father->GetFatherNode() : nullptr;
  // A mesh counts as in the scene when its node sits exactly two levels below a scene graph node.
  return grandfather != nullptr && grandfather->GetEntityType() == KIND_SCENE_GRAPH;
}

// Marks stay on the meshes until UnmarkMeshCells, so the two calls belong together.
void COLLISION_MANAGER::MarkMeshCells(const KCORE::AABB& box) {
  for (COLLISION_MESH_ENTRY* e = m_meshes; e != nullptr; e = e->next)
    if (COLLISION_MESH* mesh = MeshOf(*e)) mesh->MarkSectors(box);
}

void COLLISION_MANAGER::UnmarkMeshCells() {
  for (COLLISION_MESH_ENTRY* e = m_meshes; e != nullptr; e = e->next)
    if (COLLISION_MESH* mesh = MeshOf(*e)) mesh->UnmarkSectors();
}

// ---------------------------------------------------------------- frame

void COLLISION_MANAGER::Update() {
  if (m_enabled == 0) {
    // While collisions are off, loaded entities still commit where they stand; otherwise the first
    // frame after switching on would see all the movement since as a single step.
    for (COLLISION_ENTITY* e = m_entities; e != nullptr; e = e->GetNext()) {
      if (!e->IsNodeLoaded()) continue;
      e->BeginStep();
      e->SetSavedStateValid(true);
      e->CommitState();
    }
    return;
  }
  // Validation.
  for (COLLISION_ENTITY* e = m_entities; e != nullptr;) {
    // Fetched first because the entity may be unlinked and freed in this round.
    COLLISION_ENTITY* next = e->GetNext();
    const bool loaded = e->IsNodeLoaded();
    // An inactive entity stays listed even when its node is not loaded; an active one in that
    // state is removed.
    if (!e->IsActive() || loaded) {
      if (loaded)
        if (NODE* node = NODE::From(e->GetNodeReference())) node->SetFlag(0x2000, false);
      e->ClearBlockedChain();
    } else {
      LogWarning("COLLISION_MANAGER: an active collision entity's node is not loaded; it is unlinked");
      UnlinkEntity(e, false, true);
    }
    e = next;
  }

  // The entities listed now are the walk's: one added meanwhile waits for
  // the next frame, one unlinked meanwhile is neither called nor read again.
  const WALK held;
  while (s_walkCopies.size() < size_t(s_walk.depth)) s_walkCopies.emplace_back();
  std::vector<COLLISION_ENTITY*>& walk = s_walkCopies[size_t(s_walk.depth) - 1];
  walk.clear();
  for (COLLISION_ENTITY* e = m_entities; e != nullptr; e = e->GetNext()) walk.push_back(e);

  // Ground pass.
  for (COLLISION_ENTITY* e : walk) {
    // The gone test must come first: for a freed entity even IsActive would read dead memory. The
    // passes below keep the same order.
    if (s_walk.IsGone(e) || !e->IsActive()) continue;
    e->ClearWallContactChain();
    if ((e->GetTestMask() & COLLISION_ENTITY::TEST_GROUND) != 0) StepGround(*e);
  }
  // Pair pass.
  m_pairCount = 0;
  if (m_allPairsTested || s_pairSearchRunning) {
    for (size_t i = 0; i < walk.size(); ++i) {
      COLLISION_ENTITY* e = walk[i];
      if (s_walk.IsGone(e) || !e->IsActive() || (e->GetTestMask() & COLLISION_ENTITY::TEST_ENTITIES) == 0) continue;
      // The ground pass may have moved the node, so the step is taken anew before the pairs are
      // tested.
      e->BeginStep();
      // Partners are taken from later positions alone, so a pair comes up once and not again with
      // its sides exchanged.
      CollideWithFollowing(walk.data(), walk.size(), i);
    }
  } else {
    s_pairSearchRunning = true;
    s_pairSearch.Run(*this, walk);
    s_pairSearchRunning = false;
  }
  // Entities that test others are committed before the first wall or contact notifier runs, so a
  // notifier sees them settled.
  for (COLLISION_ENTITY* e : walk)
    if (!s_walk.IsGone(e) && (e->GetTestMask() & COLLISION_ENTITY::TEST_ENTITIES) != 0) e->CommitState();
  // Commits and wall notifications. An entity committed just above commits
  // the same state again until a notifier has been called: nothing else
  // runs in between, so that commit is only made once one may have moved a
  // node.
  bool notified = false;
  for (COLLISION_ENTITY* e : walk) {
    if (s_walk.IsGone(e)) continue;
    if (notified || (e->GetTestMask() & COLLISION_ENTITY::TEST_ENTITIES) == 0) e->CommitState();
    if (e->HasWallContact()) {
      // Noted before the call, since the notifier may free the entity and its pointer could not be
      // asked afterwards.
      notified = notified || e->GetNotifier() != nullptr;
      e->NotifyWallContact();
    } else {
      e->SetWallContactCounter(0);
    }
  }
  // Entity contacts, in the order recorded.
  for (int32_t i = 0; i < m_pairCount; ++i) {
    COLLISION_ENTITY* a = m_pairFirst[i];
    COLLISION_ENTITY* b = m_pairSecond[i];
    if (a == nullptr || b == nullptr) continue;
    a->NotifyEntityContact(*b);
    // The table is read again because a's notifier may have unlinked either entity, which nulls
    // its slot; the local pointers would not show that.
    if (m_pairFirst[i] != nullptr && m_pairSecond[i] != nullptr) b->NotifyEntityContact(*a);
  }
}

COLLISION_MANAGER::WALK::WALK() {
  // Only the outermost walk starts with an empty record. A nested one keeps it, as the outer walk
  // still needs the losses noted so far.
  if (s_walk.depth++ == 0) s_walk.gone.clear();
}

COLLISION_MANAGER::WALK::~WALK() {
  if (--s_walk.depth == 0) s_walk.gone.clear();
}

void COLLISION_MANAGER::RecordPair(COLLISION_ENTITY* a, COLLISION_ENTITY* b) {
  // A pair is the same in either order, so a second contact in the frame adds no further
  // notification.
  for (int32_t i = 0; i < m_pairCount; ++i)
    if ((m_pairFirst[i] == a && m_pairSecond[i] == b) || (m_pairFirst[i] == b && m_pairSecond[i] == a)) return;
  if (m_pairCount >= MAX_PAIRS) {
    // A full table starts over: the pairs recorded so far and this one go
    // without notification this frame.
    LogBareWarning();
    m_pairCount = 0;
    return;
  }
  m_pairFirst[m_pairCount] = a;
  m_pairSecond[m_pairCount] = b;
  ++m_pairCount;
}

void COLLISION_MANAGER::CollideWithFollowing(COLLISION_ENTITY* const* walk, size_t count, size_t i) {
  COLLISION_ENTITY& a = *walk[i];
  NODE* aNode = a.GetCachedNode();
  if (aNode == nullptr) return;
  const COM_INSTANCE zone = aNode->FindZoneFather();
  // An entity outside any zone is tested against nothing. The zones of the two sides are not
  // compared, just required to exist.
  if (zone.IsNull()) return;
  for (size_t j = i + 1; j < count; ++j) {
    COLLISION_ENTITY* b = walk[j];
    if (!IsPairCandidate(a, *b)) continue;
    b->BeginStep();
    // False means a can take no further partner, either because it is gone or because it has no
    // volume, so the rest of its row is dropped.
    if (!RunPairAttempts(a, *b)) return;
  }
}

bool COLLISION_MANAGER::IsPairCandidate(COLLISION_ENTITY& a, COLLISION_ENTITY& b) {
  if (s_walk.IsGone(&b) || s_walk.IsGone(&a)) return false;
  if (!b.IsActive() || (b.GetTestMask() & COLLISION_ENTITY::TEST_ENTITIES) == 0) return false;
  NODE* bNode = b.GetCachedNode();
  return bNode != nullptr && !bNode->FindZoneFather().IsNull();
}

bool COLLISION_MANAGER::RunPairAttempts(COLLISION_ENTITY& a, COLLISION_ENTITY& b) {
  bool moved = false;
  // A ground step can carry an entity back from a wall into its partner, so the test is repeated
  // while steps report movement, up to five times.
  for (int32_t attempt = 0; attempt < 5; ++attempt) {
    const int32_t rc = COLLISION_ENTITY::CollideEntities(a, b);
    if (rc == 0) break;
    if (rc < 0) return false;
    // moved is false on the first attempt, and a later attempt happens only after it became true,
    // so the pair is recorded once.
    if (!moved) RecordPair(&a, &b);
    if (rc >= 2) {
      // A ground step may call a notifier, which may unlink (and free)
      // either entity: neither is read once it is gone.
      if (a.GetPushRank() < b.GetPushRank()) {
        moved = StepGround(a);
      } else if (b.GetPushRank() < a.GetPushRank()) {
        moved = StepGround(b);
      } else {
        const bool movedA = StepGround(a);
        // b is checked first because a's ground step may have called a notifier that freed it.
        const bool movedB = !IsGoneFromWalk(&b) && StepGround(b);
        moved = movedA || movedB;
      }
      // A quick way past the two searches when nothing was unlinked. Losing b still returns true,
      // so the caller goes on with a's next partner.
      if (HasWalkLosses()) {
        if (IsGoneFromWalk(&a)) return false;
        if (IsGoneFromWalk(&b)) return true;
      }
    }
    if (!moved) break;
  }
  return true;
}

bool COLLISION_MANAGER::IsGoneFromWalk(const COLLISION_ENTITY* e) { return s_walk.IsGone(e); }

bool COLLISION_MANAGER::HasWalkLosses() { return !s_walk.gone.empty(); }

}  // namespace VYN::M3D
