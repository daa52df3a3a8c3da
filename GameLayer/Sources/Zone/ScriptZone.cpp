// SCRIPT_ZONE: construction, the object model's operations, activation in
// its world, the triggering tests, the event entry points, the camera lists
// and the camera banks. Chunks are in ScriptZoneChunks.cpp, volume editing
// in ScriptZoneVolumes.cpp, script methods in ScriptZoneMethods.cpp.
#include "GameLayer/Sources/Zone/ScriptZone.h"

#include <algorithm>
#include <new>

#include "3DEngine/Sources/Behavior/Skeleton.h"
#include "3DEngine/Sources/SceneGraph/Entities/Trigger/Trigger.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/World/World.h"
#include "GameLayer/Sources/Zone/ZoneBankLink.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/PackedReference.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCom/Sources/Services/VmService.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/SaveGame/SaveGameManager.h"
#include "KernelServ/Sources/SaveGame/SaveSection.h"

namespace VYN::SINT {

namespace {

// Declared ahead because the descriptor takes its address, while its body names the construct and
// destruct functions, and the first of these needs the descriptor.
void InitScriptZoneClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_scriptZoneDescriptor(VYN_STRING(""), SCRIPT_ZONE::CLASS_ID, nullptr,
                                                               static_cast<int32_t>(sizeof(SCRIPT_ZONE)),
                                                               &InitScriptZoneClass, VYN_STRING(""),
                                                               SCRIPT_ENTITY_ABC::GetClassDescriptor());

const KCORE::REGISTERED_IMAGE_LAYOUT s_scriptZoneImage(KCORE::IMAGE_FAMILY_CLASS, SCRIPT_ZONE::CLASS_ID,
                                                       SCRIPT_ZONE::IMAGE_SIZE, "SCRIPT_ZONE",
                                                       &SCRIPT_ZONE::BuildImageLayout);

ZONE_BANK_LINK s_defaultZoneBankLink;
ZONE_BANK_LINK* s_zoneBankLink = &s_defaultZoneBankLink;

// Builds the zone in storage the caller provides. `arguments` carries the handle, and `result`
// serves only as a mark that tells construction from an image from an ordinary one.
int32_t ConstructScriptZone(void* self, void* result, void* arguments) {
  // A zone built from a stored image takes its node (and the node's trigger)
  // from the image: it is made bare, as the raw load of a zone is.
  if (result == KCOM::DATA_BANK_IMAGE::ImageConstructionMark())
    new (self) SCRIPT_ZONE(&s_scriptZoneDescriptor, static_cast<COM_HANDLE*>(arguments), true);
  else
    new (self) SCRIPT_ZONE(&s_scriptZoneDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

// The untyped pointer is taken as a COMMUNICATOR first and then cast down, so that any offset
// between the base and the zone is applied. Only the destructor runs; the storage stays with the
// caller.
int32_t DestructScriptZone(void* self, void*, void*) {
  static_cast<SCRIPT_ZONE*>(static_cast<KCOM::COMMUNICATOR*>(self))->~SCRIPT_ZONE();
  return 0;
}

void InitScriptZoneClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructScriptZone, &DestructScriptZone);
  descriptor->AddChunkReader("SCZN_CHK", 1, &SCRIPT_ZONE::ReadChunk1);
  descriptor->AddChunkReader("SCZN_CHK", 2, &SCRIPT_ZONE::ReadChunk2);
  descriptor->AddChunkReader("SCZN_CHK", 3, &SCRIPT_ZONE::ReadChunk3);
  descriptor->AddChunkReader("SCZN_CHK", 4, &SCRIPT_ZONE::ReadChunk4);
  descriptor->AddChunkReader("SCZN_CHK", 5, &SCRIPT_ZONE::ReadChunk5);
  descriptor->AddChunkReader("SCZN_CHK", 6, &SCRIPT_ZONE::ReadChunk6);
  descriptor->AddChunkReader("SCZN_CHK", 7, &SCRIPT_ZONE::ReadChunk7);
  SCRIPT_ZONE::RegisterScriptMethods(descriptor);
}

// The element of the camera-bank id vector: class id and object id.
const KCORE::IMAGE_LAYOUT& ZoneBankIdElementLayout() {
  // Built at the first call and shared by the later ones, so the reference returned stays good.
  static const KCORE::IMAGE_LAYOUT layout = [] {
    KCORE::IMAGE_LAYOUT element(0, 8, "COM_ID");
    // Both words travel as one 8-byte field, class id at 0 and object id at 4, because the live
    // COM_ID is made whole by its constructor.
    element.AddField(KCORE::IMAGE_FIELD{
        0, 8, KCORE::IMAGE_FIELD_KIND::VALUE,
        [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT*) {
          *static_cast<COM_ID*>(live) = COM_ID(KCOM::DATA_BANK_IMAGE::ReadInt32(source),
                                               KCOM::DATA_BANK_IMAGE::ReadInt32(source + 4));
        },
        [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT*) {
          const COM_ID& id = *static_cast<const COM_ID*>(live);
          KCOM::DATA_BANK_IMAGE::WriteUint32(destination, static_cast<uint32_t>(id.GetClassId()));
          KCOM::DATA_BANK_IMAGE::WriteUint32(destination + 4, static_cast<uint32_t>(id.GetObjectId()));
        }});
    return element;
  }();
  return layout;
}

}  // namespace

ZONE_BANK_LINK& ZONE_BANK_LINK::Get() { return *s_zoneBankLink; }
void ZONE_BANK_LINK::Install(ZONE_BANK_LINK* link) {
  // Null puts the default back, so Get can follow the pointer without a test. The link is not
  // owned and must outlive its time here.
  s_zoneBankLink = link != nullptr ? link : &s_defaultZoneBankLink;
}

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* SCRIPT_ZONE::GetClassDescriptor() { return &s_scriptZoneDescriptor; }

// Finds the handle of an object that may be only stored. A handle that exists already is the quick
// answer; otherwise GetHandle is reached only when the object can be located, so an id known
// nowhere answers null.
COM_HANDLE* SCRIPT_ZONE::FindStoredHandle(const COM_ID& id) {
  COM_HANDLE* handle = COM_SERVICE::FindHandle(id.GetClassId(), id.GetObjectId());
  if (handle != nullptr) return handle;
  OBJECT_LOCATION location;
  if (!COM_SERVICE::LocateObject(id.GetClassId(), id.GetObjectId(), location)) return nullptr;
  return COM_SERVICE::GetHandle(id.GetClassId(), id.GetObjectId());
}

// The base class adds its fields first, then the zone adds its own at their stored offsets. The
// live members may lie anywhere, but an offset here must keep matching the stored image. The bank
// ids also start 4 bytes in, past the allocator word, as the camera lists do.
void SCRIPT_ZONE::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<SCRIPT_ZONE>;
  using KCOM::DATA_BANK_IMAGE::ReferenceElementLayout;
  SCRIPT_ENTITY_ABC::BuildImageLayout(layout);
  layout.AddField(FIELDS::Value<&SCRIPT_ZONE::m_guid>(GUID_OFFSET));
  layout.AddField(FIELDS::Bool<&SCRIPT_ZONE::m_listsPresent>(LISTS_PRESENT_OFFSET));
  layout.AddField(FIELDS::Bool<&SCRIPT_ZONE::m_initiallyActive>(INITIALLY_ACTIVE_OFFSET));
  // Each list: the vector's allocator word, then its three words.
  layout.AddField(FIELDS::Vector<&SCRIPT_ZONE::m_cameraList0, &ReferenceElementLayout>(CAMERA_LISTS_OFFSET + 4));
  layout.AddField(FIELDS::Vector<&SCRIPT_ZONE::m_cameraList1, &ReferenceElementLayout>(CAMERA_LISTS_OFFSET +
                                                                                       CAMERA_LIST_STRIDE + 4));
  layout.AddField(FIELDS::Vector<&SCRIPT_ZONE::m_cameraList2, &ReferenceElementLayout>(CAMERA_LISTS_OFFSET +
                                                                                       2 * CAMERA_LIST_STRIDE + 4));
  layout.AddField(FIELDS::Vector<&SCRIPT_ZONE::m_cameraList3, &ReferenceElementLayout>(CAMERA_LISTS_OFFSET +
                                                                                       3 * CAMERA_LIST_STRIDE + 4));
  layout.AddField(FIELDS::Value<&SCRIPT_ZONE::m_listSettings>(LIST_SETTINGS_OFFSET));
  layout.AddField(FIELDS::Vector<&SCRIPT_ZONE::m_bankIds, &ZoneBankIdElementLayout>(BANK_IDS_OFFSET + 4));
  // The world is a run-time pointer: its stored word means nothing.
  layout.AddField(FIELDS::VTable(WORLD_OFFSET));
}

SCRIPT_ZONE* SCRIPT_ZONE::From(const COM_INSTANCE& reference) {
  if (reference.IsNull()) return nullptr;
  return KCOM::OfClass<SCRIPT_ZONE>(reference.GetCommunicator(0));
}

// ---------------------------------------------------------------------------
// Construction and destruction

SCRIPT_ZONE::SCRIPT_ZONE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : SCRIPT_ZONE(descriptor, handle, true) {
  // The bare constructor has run by now. A fresh zone then gets what a stored one brings with it:
  // a node carrying a trigger, and an identity of its own.
  CreateNodeWithEntity(M3D::TRIGGER::GetClassDescriptor());
  m_guid.Generate();
}

// The unnamed bool only selects this overload; its value is not read. This body makes no node, and
// for as long as GetNode answers null the trigger operations do nothing.
SCRIPT_ZONE::SCRIPT_ZONE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle, bool)
    : SCRIPT_ENTITY_ABC(descriptor, handle) {
  m_guid.Clear();
}

// The handle decides among three cases. If it names this object, or nothing any more, the worlds
// drop the zone; if it names another instance, their entries stay and now serve that one.
SCRIPT_ZONE::~SCRIPT_ZONE() {
  // The worlds list and hold the zone by its handle, whose record goes with
  // the zone: every world forgets it (unless a copy took its place in the
  // handle).
  if (COM_HANDLE* handle = GetHandle();
      handle != nullptr && (handle->GetInstance() == this || handle->GetInstance() == nullptr))
    WORLD::ForgetZoneEverywhere(BORROWED_INSTANCE(handle));
  m_world = nullptr;
  m_bankIds.clear();
  for (int32_t list = 0; list < LIST_COUNT; ++list) CameraList(list).clear();
  m_guid.Clear();
}

// Maps a list number to its vector. The number is not checked here: pass 0 to LIST_COUNT - 1, from
// a loop or after IsValidList.
std::vector<COM_INSTANCE>& SCRIPT_ZONE::CameraList(int32_t list) {
  std::vector<COM_INSTANCE>* const lists[LIST_COUNT] = {&m_cameraList0, &m_cameraList1, &m_cameraList2,
                                                        &m_cameraList3};
  return *lists[list];
}

// Borrows the lookup above, which changes nothing, and hands the vector out const again.
const std::vector<COM_INSTANCE>& SCRIPT_ZONE::CameraList(int32_t list) const {
  return const_cast<SCRIPT_ZONE*>(this)->CameraList(list);
}

// ---------------------------------------------------------------------------
// Object model

void SCRIPT_ZONE::InstanciateReferences(int32_t value) {
  for (int32_t list = 0; list < LIST_COUNT; ++list)
    for (COM_INSTANCE& camera : CameraList(list)) InstanciateIfPacked(camera);
  SCRIPT_ENTITY_ABC::InstanciateReferences(value);
  // The world is never taken from loaded data; SetZoneWorld gives it anew.
  m_world = nullptr;
}

void SCRIPT_ZONE::ReleaseReferences() {
  SCRIPT_ENTITY_ABC::ReleaseReferences();
  COM_HANDLE* handle = GetHandle();
  // Only the instance the handle names stands for the zone in the worlds. Any other instance skips
  // this block and lets go of its own references alone.
  if (handle != nullptr && handle->GetInstance() == this) {
    // Null when there is no next instance or it is not a zone; the worlds then forget the zone, as
    // they do when this one has no world to pass on.
    auto* copy = dynamic_cast<SCRIPT_ZONE*>(GetNextInstance());
    if (copy != nullptr && m_world != nullptr) {
      // The world lists the object by its handle: the copy takes the place.
      copy->m_world = m_world;
    } else {
      WORLD::ForgetZoneEverywhere(BORROWED_INSTANCE(handle));
    }
    // Cleared in both cases, so that this instance no longer acts on a world whose entry may now
    // belong to the copy.
    m_world = nullptr;
  }
  ReleaseHandles();
  for (int32_t list = 0; list < LIST_COUNT; ++list) CameraList(list).clear();
  SetNodeReference(COM_INSTANCE());
}

// Only the active state is saved. Without a manager or a section nothing is written.
void SCRIPT_ZONE::SaveState(const VYN_STRING& section, int32_t key) {
  SAVE_GAME_MANAGER* manager = SAVE_GAME_MANAGER::GetInstancePointer();
  SAVE_SECTION* target = manager != nullptr ? manager->GetSection(section, true) : nullptr;
  if (target != nullptr) target->SetBool(key, IsActive());
}

void SCRIPT_ZONE::LoadState(const VYN_STRING& section, int32_t key) {
  SAVE_GAME_MANAGER* manager = SAVE_GAME_MANAGER::GetInstancePointer();
  SAVE_SECTION* source = manager != nullptr ? manager->GetSection(section, false) : nullptr;
  // Goes through SetActive rather than straight to the trigger, so that the world's zone list
  // follows the loaded state.
  if (source != nullptr) SetActive(source->GetBool(key));
}

// Each entry puts the zone back to its initial state, whatever a script or an earlier visit left,
// and the world's list follows through SetActive.
void SCRIPT_ZONE::OnSceneEnter() { SetActive(m_initiallyActive); }

void SCRIPT_ZONE::OnSceneLeave() {
  if (M3D::TRIGGER* trigger = GetTrigger()) trigger->ClearObjectStates();
  if (const COM_HANDLE* handle = GetHandle()) VM_SERVICE::CallVmMethod12(handle->GetClassId(), handle->GetObjectId());
}

// ---------------------------------------------------------------------------
// Identity and world

VYN_STRING SCRIPT_ZONE::GetGuidString() const { return m_guid.ToString(); }

// The old world is told while m_world still names it; setting the same world again removes
// nothing. The zone is not put on the new world's list here: SetActive does that when the zone
// turns active.
void SCRIPT_ZONE::SetZoneWorld(WORLD* world) {
  // The world it leaves takes it off its list; its holders there stay, for
  // the zone to go back to when it leaves the new one.
  if (m_world != nullptr && m_world != world && GetHandle() != nullptr)
    m_world->RemoveZone(BORROWED_INSTANCE(GetHandle()));
  m_world = world;
}

// ---------------------------------------------------------------------------
// Trigger

M3D::TRIGGER* SCRIPT_ZONE::GetTrigger() {
  // The trigger is looked up through the node at each call and never kept, so a change of node or
  // entity is seen at once. A missing node, a missing entity or an entity of another class gives
  // null, and callers must test for it.
  M3D::NODE* node = GetNode();
  if (node == nullptr) return nullptr;
  // Read where it lies: the zone pass asks for it at every test.
  const COM_INSTANCE& entity = node->GetEntityReference();
  COM_HANDLE* handle = entity.IsNull() ? nullptr : entity.GetHandle();
  // A reference may hold something other than a handle's address, such as a packed reference, so
  // this is ruled out before the handle is followed.
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  // A loaded handle gives its instance directly; GetCommunicator is the slower way, taken only
  // when that yields nothing.
  KCOM::COMMUNICATOR* object = handle->IsLoaded() ? handle->GetInstance() : nullptr;
  if (object == nullptr) object = entity.GetCommunicator(0);
  return KCOM::OfClass<M3D::TRIGGER>(object);
}

// The state lives in the trigger. m_initiallyActive is only the value that entering the scene
// applies, and does not follow later changes.
bool SCRIPT_ZONE::IsActive() {
  M3D::TRIGGER* trigger = GetTrigger();
  return trigger != nullptr && trigger->IsActive();
}

void SCRIPT_ZONE::SetActive(bool active) {
  M3D::TRIGGER* trigger = GetTrigger();
  if (trigger == nullptr) return;
  const bool current = trigger->IsActive();
  // The world's list changes only when the state does: a second SetActive(true) finds current
  // equal to active and does not add the zone again. Without a world only the trigger changes.
  if (m_world != nullptr && GetHandle() != nullptr && current != active) {
    if (active)
      m_world->AddZone(BORROWED_INSTANCE(GetHandle()));
    else
      m_world->RemoveZone(BORROWED_INSTANCE(GetHandle()));
  }
  // Set after the list, so while AddZone or RemoveZone runs IsActive still answers the old state.
  trigger->SetActive(active);
}

// The angle and the tolerance belong to the trigger: without one the getters answer 0 and the
// setters do nothing.
float SCRIPT_ZONE::GetTriggerAngle() {
  M3D::TRIGGER* trigger = GetTrigger();
  return trigger != nullptr ? trigger->GetAngle() : 0.0f;
}

void SCRIPT_ZONE::SetTriggerAngle(float angle) {
  if (M3D::TRIGGER* trigger = GetTrigger()) trigger->SetAngle(angle);
}

float SCRIPT_ZONE::GetAngleTolerance() {
  M3D::TRIGGER* trigger = GetTrigger();
  return trigger != nullptr ? trigger->GetAngleTolerance() : 0.0f;
}

void SCRIPT_ZONE::SetAngleTolerance(float tolerance) {
  if (M3D::TRIGGER* trigger = GetTrigger()) trigger->SetAngleTolerance(tolerance);
}

// ---------------------------------------------------------------------------
// Triggering

int32_t SCRIPT_ZONE::UpdateObjectState(const COM_INSTANCE& entityNode, const COM_INSTANCE& zoneNode,
                                       const KCORE::AABB& box, float heading) {
  M3D::TRIGGER* trigger = GetTrigger();
  M3D::NODE* node = zoneNode.IsNull() ? nullptr : M3D::NODE::From(zoneNode);
  if (trigger == nullptr || node == nullptr || entityNode.IsNull()) return SZE_NONE;
  // The entity is known to the trigger by the word of its node reference. RemoveEntityState passes
  // the same word, so the two must go on using the same reference.
  return trigger->UpdateObjectState(entityNode.GetWord(), *node, box, heading);
}

// Tests one entity on its own, gathering the nodes, the box and the heading that UpdateObjectState
// expects from its caller. Both must have a node, and the entity's must be loaded; otherwise the
// answer is SZE_NONE and the trigger is not asked.
int32_t SCRIPT_ZONE::UpdateEntityState(const COM_INSTANCE& reference) {
  SCRIPT_ENTITY_ABC* entity = SCRIPT_ENTITY_ABC::From(reference);
  if (entity == nullptr) return SZE_NONE;
  const COM_INSTANCE zoneNode = GetNodeHandle();
  const COM_INSTANCE entityNode = entity->GetNodeHandle();
  if (zoneNode.IsNull() || entityNode.IsNull()) return SZE_NONE;
  M3D::NODE* node = entity->GetNode();
  if (node == nullptr) return SZE_NONE;
  KCORE::AABB box;
  entity->GetZoneTestBox(box);
  return UpdateObjectState(entityNode, zoneNode, box, node->GetGlobalHeadingAngle());
}

// Drops what the trigger holds for the entity. No exit event is raised here, so a caller that
// wants one raises it itself.
void SCRIPT_ZONE::RemoveEntityState(const COM_INSTANCE& reference) {
  SCRIPT_ENTITY_ABC* entity = SCRIPT_ENTITY_ABC::From(reference);
  M3D::TRIGGER* trigger = GetTrigger();
  if (entity == nullptr || trigger == nullptr) return;
  const COM_INSTANCE& node = entity->GetNodeHandle();
  if (!node.IsNull()) trigger->RemoveObjectState(node.GetWord());
}

// Takes a point, not a node: the point is tested against the trigger as the zone's own node places
// it. False without a trigger or a node.
bool SCRIPT_ZONE::ContainsNode(const VECTOR& point) {
  M3D::TRIGGER* trigger = GetTrigger();
  M3D::NODE* node = GetNode();
  return trigger != nullptr && node != nullptr && trigger->ContainsPoint(point, *node);
}

// The trigger is asked for an intersection, so a box that is only partly inside already counts.
bool SCRIPT_ZONE::ContainsNodeBounds(const COM_INSTANCE& reference) {
  M3D::TRIGGER* trigger = GetTrigger();
  M3D::NODE* own = GetNode();
  M3D::NODE* node = reference.IsNull() ? nullptr : M3D::NODE::From(reference);
  if (trigger == nullptr || own == nullptr || node == nullptr) return false;
  KCORE::AABB box;
  // Starts empty so that the first point added defines the box. A node without an entity adds
  // none, and the box goes to the test still empty.
  box.SetEmpty();
  const COM_INSTANCE& entity = node->GetEntityReference();
  if (!entity.IsNull() && COM_HANDLE::IsHandleAddress(entity.GetHandle())) {
    if (auto* skeleton = dynamic_cast<M3D::SKELETON*>(entity.GetCommunicator(0))) {
      skeleton->ComputeBoundingBox(box, node);
    } else {
      // An entity that is no skeleton counts as its position grown by ZONE_TEST_MARGIN, whatever
      // its real size.
      box.AddPoint(node->GetGlobalPosition());
      box.Inflate(ZONE_TEST_MARGIN);
    }
  }
  return trigger->IntersectsBox(*own, box);
}

// ---------------------------------------------------------------------------
// Event entry points

void SCRIPT_ZONE::TellBanks(bool occupied) {
  if (GetHandle() == nullptr) return;
  // A reference held for the whole loop, since the banks run code of their own while it lasts.
  const COM_INSTANCE self(GetHandle());
  // A bank may change the ids: the ones present now are told.
  const std::vector<COM_ID> ids = m_bankIds;
  ZONE_BANK_LINK& banks = ZONE_BANK_LINK::Get();
  for (const COM_ID& id : ids) {
    COM_HANDLE* handle = FindStoredHandle(id);
    // One lost bank does not stop the others: it is named in the log and the loop goes on.
    if (handle == nullptr) {
      LogWarning("SCRIPT_ZONE %d : camera bank %d_%d cannot be found; it is not told", GetHandle()->GetObjectId(),
                 id.GetClassId(), id.GetObjectId());
      continue;
    }
    const COM_INSTANCE bank(handle);
    if (occupied)
      banks.OnZoneOccupied(bank, self);
    else
      banks.OnZoneEmptied(bank, self);
  }
}

// Calls the zone's method by number through its own reference. The record is passed as it lies in
// memory, so the fields of ZONE_EVENT must keep the order and sizes of the method's arguments. The
// null means that no result is wanted.
void SCRIPT_ZONE::RaiseEvent(int32_t method, const ZONE_EVENT& event) {
  if (GetHandle() == nullptr) return;
  COM_INSTANCE self(GetHandle());
  // The record is the method's argument block: entity, zone, code.
  self.CallWithBlock(method, const_cast<ZONE_EVENT*>(&event), sizeof event, nullptr);
}

// The banks come before the event, so a script that handles it runs after they have been told.
// OnZoneEmptied keeps the same order.
void SCRIPT_ZONE::OnZoneOccupied(const ZONE_EVENT& event) {
  TellBanks(true);
  RaiseEvent(METHOD_ON_ZONE_OCCUPIED, event);
}

// Enter and exit concern a single entity and leave the banks alone; those hear only of the zone
// being occupied or emptied.
void SCRIPT_ZONE::OnEntityEnter(const ZONE_EVENT& event) { RaiseEvent(METHOD_ON_ENTITY_ENTER, event); }

void SCRIPT_ZONE::OnEntityExit(const ZONE_EVENT& event) { RaiseEvent(METHOD_ON_ENTITY_EXIT, event); }

void SCRIPT_ZONE::OnZoneEmptied(const ZONE_EVENT& event) {
  TellBanks(false);
  RaiseEvent(METHOD_ON_ZONE_EMPTIED, event);
}

// ---------------------------------------------------------------------------
// Camera lists

bool SCRIPT_ZONE::IsValidList(int32_t list, const char* operation) const {
  // The one range check for list numbers that come from outside. List 4, for instance, is refused
  // with a warning naming the operation and the zone, or zone 0 when there is no handle.
  if (list >= 0 && list < LIST_COUNT) return true;
  const COM_HANDLE* handle = GetHandle();
  LogWarning("SCRIPT_ZONE::%s : zone %d has no camera list %d (lists are 0 to 3)", operation,
             handle != nullptr ? handle->GetObjectId() : 0, list);
  return false;
}

int32_t SCRIPT_ZONE::GetMemberCount(int32_t list) {
  // -1 sets a bad list number apart from an empty list, which answers 0.
  if (!IsValidList(list, "GetMemberCount")) return -1;
  return static_cast<int32_t>(CameraList(list).size());
}

// On false `out` is left as it was, so the caller must test the result before using it.
bool SCRIPT_ZONE::GetMember(int32_t list, int32_t index, COM_INSTANCE& out) {
  if (!IsValidList(list, "GetMember")) return false;
  const std::vector<COM_INSTANCE>& members = CameraList(list);
  if (index < 0 || index >= static_cast<int32_t>(members.size())) {
    const COM_HANDLE* handle = GetHandle();
    LogWarning("SCRIPT_ZONE::GetMember : zone %d, list %d has no entry %d (%d entries)",
               handle != nullptr ? handle->GetObjectId() : 0, list, index, static_cast<int32_t>(members.size()));
    return false;
  }
  out = members[static_cast<size_t>(index)];
  return true;
}

void SCRIPT_ZONE::AddMember(int32_t list, const COM_INSTANCE& camera) {
  if (!IsValidList(list, "AddMember")) return;
  std::vector<COM_INSTANCE>& members = CameraList(list);
  // A camera already listed is not added twice. A null reference is not refused; HasNoNullMember
  // is the test for those.
  if (std::find(members.begin(), members.end(), camera) == members.end()) members.push_back(camera);
}

void SCRIPT_ZONE::SetMember(int32_t list, int32_t index, const COM_INSTANCE& camera) {
  if (!IsValidList(list, "SetMember")) return;
  std::vector<COM_INSTANCE>& members = CameraList(list);
  if (index < 0 || index >= static_cast<int32_t>(members.size())) {
    // An index outside the list turns into an add: index 7 in a list of 3 puts the camera at index
    // 3, or changes nothing when the list already has it.
    AddMember(list, camera);
    return;
  }
  // Replaces in place without looking for duplicates, so the same camera may now stand twice in
  // the list.
  members[static_cast<size_t>(index)] = camera;
}

void SCRIPT_ZONE::RemoveMember(int32_t list, const COM_INSTANCE& camera) {
  if (!IsValidList(list, "RemoveMember")) return;
  std::vector<COM_INSTANCE>& members = CameraList(list);
  // Matches by handle and removes the first match only. The entries after it move down by one, so
  // indexes held by a caller may change.
  auto found = std::find_if(members.begin(), members.end(), [&camera](const COM_INSTANCE& member) {
    return member.GetHandle() == camera.GetHandle();
  });
  if (found != members.end()) members.erase(found);
}

void SCRIPT_ZONE::ClearMembers(int32_t list) {
  if (!IsValidList(list, "ClearMembers")) return;
  // Empties the members only; the list's setting stays.
  CameraList(list).clear();
}

bool SCRIPT_ZONE::HasNoNullMember() const {
  // The order of the lists does not affect the answer. Four empty lists give true.
  for (int32_t list : {0, 1, 3, 2})
    for (const COM_INSTANCE& member : CameraList(list))
      if (member.IsNull()) return false;
  return true;
}

int32_t SCRIPT_ZONE::GetListSetting(int32_t list) {
  // The 0 for a bad list looks the same as a stored 0; only the warning tells them apart.
  if (!IsValidList(list, "GetListSetting")) return 0;
  return m_listSettings[list];
}

void SCRIPT_ZONE::SetListSetting(int32_t list, int32_t value) {
  if (!IsValidList(list, "SetListSetting")) return;
  m_listSettings[list] = value;
}

// ---------------------------------------------------------------------------
// Camera banks

int32_t SCRIPT_ZONE::FindBankElement(const COM_INSTANCE& bank) {
  // No usable handle means no id to look for, and this is the only case that answers -1.
  if (bank.IsNull() || !COM_HANDLE::IsHandleAddress(bank.GetHandle())) return -1;
  const COM_ID id = bank.GetHandle()->GetComId();
  auto found = std::find(m_bankIds.begin(), m_bankIds.end(), id);
  if (found != m_bankIds.end()) return static_cast<int32_t>(found - m_bankIds.begin());
  // The search also adds: an unknown bank goes to the end and its new index is returned. With two
  // ids present, a third bank gets 2, and asking again gives 2 without another entry.
  m_bankIds.push_back(id);
  return static_cast<int32_t>(m_bankIds.size()) - 1;
}

void SCRIPT_ZONE::RemoveBankElement(const COM_INSTANCE& bank) {
  if (bank.IsNull() || !COM_HANDLE::IsHandleAddress(bank.GetHandle())) return;
  const COM_ID id = bank.GetHandle()->GetComId();
  auto found = std::find(m_bankIds.begin(), m_bankIds.end(), id);
  // The later ids move down by one: after removing the first of three, the bank that
  // FindBankElement placed at 1 is at 0.
  if (found != m_bankIds.end()) m_bankIds.erase(found);
}

}  // namespace VYN::SINT
