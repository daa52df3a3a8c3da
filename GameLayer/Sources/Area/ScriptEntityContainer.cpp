/*
 * Holds two lists of object references: sub-entities, filled from the "SUB_ENTY" chunk, and entity
 * references, which are what it reports as its entities and children. Script methods and
 * ReplaceZone search the sub-entities for a zone by GUID, all through FindZoneByGuidText. Reading
 * can re-enter itself, since a sub-entity may be a container too, so a file-wide depth counter
 * bounds it. When a world is given, the zones among the sub-entities are taken and later released
 * under one holder key, which must be the same for both calls.
 */
#include "GameLayer/Sources/Area/ScriptEntityContainer.h"

#include <algorithm>
#include <new>

#include "GameLayer/Sources/Area/AreaLinks.h"
#include "GameLayer/Sources/World/World.h"
#include "GameLayer/Sources/World/WorldLinks.h"
#include "KernelCom/Sources/BaseType/Guid.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

namespace VYN::SINT {

namespace {

const KCORE::REGISTERED_IMAGE_LAYOUT s_scriptEntityContainerImage(KCORE::IMAGE_FAMILY_CLASS,
                                                                  SCRIPT_ENTITY_CONTAINER::CLASS_ID,
                                                                  SCRIPT_ENTITY_CONTAINER::IMAGE_SIZE,
                                                                  "SCRIPT_ENTITY_CONTAINER",
                                                                  &SCRIPT_ENTITY_CONTAINER::BuildImageLayout);

// ---------------------------------------------------------------- descriptor

void InitScriptEntityContainerClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_containerDescriptor(
    VYN_STRING(""), SCRIPT_ENTITY_CONTAINER::CLASS_ID, nullptr, static_cast<int32_t>(sizeof(SCRIPT_ENTITY_CONTAINER)),
    &InitScriptEntityContainerClass, VYN_STRING(""), KCOM::GetCommunicatorContainerDescriptor());

// Script methods receive their object as a pointer to a COM_INSTANCE; a null pointer, an object
// that is not loaded and one of another class all give null here.
SCRIPT_ENTITY_CONTAINER* ContainerOf(void* self) {
  return self != nullptr ? SCRIPT_ENTITY_CONTAINER::From(*static_cast<COM_INSTANCE*>(self)) : nullptr;
}

int32_t FindZoneByGuidTextMethod(void* self, void* result, void* arguments) {
  const VYN_STRING text = KSERV::ARGUMENT_READER(arguments).Text();
  SCRIPT_ENTITY_CONTAINER* container = ContainerOf(self);
  // A result is stored even without a container, so the script reads an empty reference and not
  // whatever the result held before.
  KSERV::StoreReferenceResult(result, container != nullptr ? container->FindZoneByGuidText(text) : COM_INSTANCE());
  return 0;
}

// Sub-entities may be containers with sub-entities of their own: data
// nested deeper than this is not read (the stack stays bounded).
constexpr int32_t MAX_SUB_ENTITY_DEPTH = 32;
// Shared by all containers, because nested reads run inside one another on the same stack.
int32_t s_subEntityDepth = 0;

// Methods 17 and 18 have nothing to print.
int32_t DebugPrintMethod(void*, void*, void*) { return 0; }

int32_t FindZoneByGuidMethod(void* self, void* result, void* arguments) {
  KSERV::ARGUMENT_READER reader(arguments);
  // The words are read in separate statements because C++ does not fix the order in which call
  // arguments are evaluated; reading them inside the call could swap them.
  const uint32_t w0 = reader.Word();
  const uint32_t w1 = reader.Word();
  const uint32_t w2 = reader.Word();
  const uint32_t w3 = reader.Word();
  SCRIPT_ENTITY_CONTAINER* container = ContainerOf(self);
  KSERV::StoreReferenceResult(result, container != nullptr ? container->FindZoneByGuid(w0, w1, w2, w3) : COM_INSTANCE());
  return 0;
}

// Method records of 17 and 18 carry the debug flag (0x800).
constexpr uint32_t DEBUG_METHOD_FLAG = METHOD_DESCRIPTOR::FLAG_800;

void InitScriptEntityContainerClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<SCRIPT_ENTITY_CONTAINER, &s_containerDescriptor>(descriptor);
  KCOM::CLASS_DESCRIPTOR* anyCommunicator = KCOM::COMMUNICATOR::GetClassDescriptor();
  KSERV::AddScriptMethod(descriptor, SCRIPT_ENTITY_CONTAINER::METHOD_FIND_ZONE_BY_GUID_TEXT,
                         &FindZoneByGuidTextMethod, anyCommunicator);
  KSERV::AddScriptMethod(descriptor, SCRIPT_ENTITY_CONTAINER::METHOD_DEBUG_PRINT, &DebugPrintMethod);
  KSERV::AddScriptMethod(descriptor, SCRIPT_ENTITY_CONTAINER::METHOD_DEBUG_PRINT_NAME, &DebugPrintMethod);
  KSERV::AddScriptMethod(descriptor, SCRIPT_ENTITY_CONTAINER::METHOD_FIND_ZONE_BY_GUID, &FindZoneByGuidMethod,
                         anyCommunicator);
  // Runs after the AddScriptMethod calls, since it looks up the records they create.
  for (int32_t number : {SCRIPT_ENTITY_CONTAINER::METHOD_DEBUG_PRINT, SCRIPT_ENTITY_CONTAINER::METHOD_DEBUG_PRINT_NAME})
    if (METHOD_DESCRIPTOR* method = descriptor->GetOwnMethodDescriptor(number))
      method->SetFlag800(DEBUG_METHOD_FLAG != 0);
  descriptor->AddChunkReader("SUB_ENTY", 1, &SCRIPT_ENTITY_CONTAINER::ReadSubEntitiesChunk);
}

}  // namespace

// ---------------------------------------------------------------- life

SCRIPT_ENTITY_CONTAINER::SCRIPT_ENTITY_CONTAINER(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR_CONTAINER(descriptor, handle) {}

SCRIPT_ENTITY_CONTAINER::~SCRIPT_ENTITY_CONTAINER() = default;

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* SCRIPT_ENTITY_CONTAINER::GetClassDescriptor() {
  return &s_containerDescriptor;
}

SCRIPT_ENTITY_CONTAINER* SCRIPT_ENTITY_CONTAINER::From(const COM_INSTANCE& reference) {
  if (reference.IsNull()) return nullptr;
  const COM_HANDLE* handle = reference.GetHandle();
  // An object that is not loaded is left so: looking up a container here does not start a load.
  if (!handle->IsLoaded()) return nullptr;
  return KCOM::OfClass<SCRIPT_ENTITY_CONTAINER>(handle->GetInstance());
}

// ---------------------------------------------------------------- virtual operations

void SCRIPT_ENTITY_CONTAINER::InstanciateReferences(int32_t value) {
  // The base goes first here and last in ReleaseReferences, so the two undo each other in reverse
  // order.
  COMMUNICATOR_CONTAINER::InstanciateReferences(value);
  for (COM_INSTANCE& entry : m_subEntities) entry.InstanciateFromPackedID();
  for (COM_INSTANCE& entry : m_entityReferences) entry.InstanciateFromPackedID();
}

void SCRIPT_ENTITY_CONTAINER::ReleaseReferences() {
  // The entries are emptied but the lists keep their length, so GetEntityCount still counts them.
  // This is why the loops over these lists test for null entries.
  for (COM_INSTANCE& entry : m_subEntities) entry.Clear();
  for (COM_INSTANCE& entry : m_entityReferences) entry.Clear();
  COMMUNICATOR_CONTAINER::ReleaseReferences();
}

// The read task is not used: no reads are queued for children, and the child list is just emptied.
void SCRIPT_ENTITY_CONTAINER::QueueChildrenReadTasks(KCOM::READ_TASK*) { ClearChildren(); }

// Children come from the entity references alone; sub-entities are not added as children.
void SCRIPT_ENTITY_CONTAINER::CollectChildren() {
  for (const COM_INSTANCE& entry : m_entityReferences)
    if (!entry.IsNull()) AddChild(entry.GetHandle(), true);
}

int32_t SCRIPT_ENTITY_CONTAINER::GetEntityCount() { return static_cast<int32_t>(m_entityReferences.size()); }

COM_INSTANCE SCRIPT_ENTITY_CONTAINER::GetEntityAt(int32_t index) {
  // An index out of range, negative ones included, gives an empty reference, so callers must test
  // the result.
  if (index < 0 || index >= static_cast<int32_t>(m_entityReferences.size())) return COM_INSTANCE();
  return m_entityReferences[static_cast<size_t>(index)];
}

// Replaces both lists of the target, dropping what they held. The entries are references, so both
// containers then name the same entities.
void SCRIPT_ENTITY_CONTAINER::CopyTo(SCRIPT_ENTITY_CONTAINER& other) {
  if (&other == this) return;
  other.m_subEntities = m_subEntities;
  other.m_entityReferences = m_entityReferences;
}

// ---------------------------------------------------------------- lists

void SCRIPT_ENTITY_CONTAINER::AddSubEntity(const COM_INSTANCE& entity) {
  // Duplicates are kept here, unlike in AddEntityReference, so the list matches the stored records
  // in number and order apart from those passed over.
  if (!entity.IsNull()) m_subEntities.push_back(entity);
}

// Swapping with a temporary also gives the memory back, which clear() would not do.
void SCRIPT_ENTITY_CONTAINER::ClearSubEntities() { std::vector<COM_INSTANCE>().swap(m_subEntities); }

void SCRIPT_ENTITY_CONTAINER::AddEntityReference(const COM_INSTANCE& entity) {
  if (entity.IsNull()) return;
  // A linear search keeps each reference once, in order of first arrival; adding A, B, A leaves A,
  // B.
  if (std::find(m_entityReferences.begin(), m_entityReferences.end(), entity) != m_entityReferences.end()) return;
  m_entityReferences.push_back(entity);
}

void SCRIPT_ENTITY_CONTAINER::ClearEntityReferences() { std::vector<COM_INSTANCE>().swap(m_entityReferences); }

// ---------------------------------------------------------------- zones

GUID SCRIPT_ENTITY_CONTAINER::GetZoneGuid(const COM_INSTANCE& zone) { return AREA_ENTITY_LINK::Get().GetZoneGuid(zone); }

// GUIDs are compared as text, so the argument must be written just as GUID::ToString writes it.
// The first match in list order wins. A miss logs a warning, which also reaches the log through
// FindZoneByGuid and ReplaceZone.
COM_INSTANCE SCRIPT_ENTITY_CONTAINER::FindZoneByGuidText(const VYN_STRING& text) const {
  WORLD_ENTITY_LINK& entities = WORLD_ENTITY_LINK::Get();
  for (const COM_INSTANCE& entry : m_subEntities) {
    if (entry.IsNull() || !entities.IsZone(entry)) continue;
    if (GetZoneGuid(entry).ToString() == text) return entry;
  }
  VYN_STRING self;
  BORROWED_INSTANCE(GetHandle()).ToString(self);
  LogWarning("SCRIPT_ENTITY_CONTAINER %s : no zone %s among its sub-entities", self.GetBuffer(), text.GetBuffer());
  return COM_INSTANCE();
}

COM_INSTANCE SCRIPT_ENTITY_CONTAINER::FindZoneByGuid(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) const {
  GUID guid;
  guid.Set(w0, w1, w2, w3);
  return FindZoneByGuidText(guid.ToString());
}

// Puts the zone in the place of the sub-entity that has the same GUID, keeping its position: with
// the list A, Z1, B and a Z2 sharing Z1's GUID, the result is A, Z2, B. Without a match the list
// is unchanged. Only the list changes; no world is told of the exchange.
void SCRIPT_ENTITY_CONTAINER::ReplaceZone(const COM_INSTANCE& zone) {
  if (zone.IsNull()) return;
  const COM_INSTANCE found = FindZoneByGuidText(GetZoneGuid(zone).ToString());
  if (found.IsNull()) return;
  for (COM_INSTANCE& entry : m_subEntities) {
    if (entry == found) {
      entry = zone;
      return;
    }
  }
}

// ---------------------------------------------------------------- stored data

void SCRIPT_ENTITY_CONTAINER::ReadSubEntitiesChunk(KCORE::IO_STREAM* stream, void* instance) {
  // The chunk reader hands over an untyped instance, so its class is tested before the member
  // function runs.
  if (stream == nullptr || instance == nullptr) return;
  if (auto* container = KCOM::OfClass<SCRIPT_ENTITY_CONTAINER>(static_cast<KCOM::COMMUNICATOR*>(instance)))
    container->ReadSubEntities(*stream);
}

// The chunk is a 4-byte count, then for each sub-entity a class number and a size of 4 bytes each,
// followed by that many bytes of data. Two sub-entities of 12 and 0 bytes take 4 + 8 + 12 + 8 = 32
// bytes. Damage to the framing ends the read, and the sub-entities already added stay.
void SCRIPT_ENTITY_CONTAINER::ReadSubEntities(KCORE::IO_STREAM& stream) {
  VYN_STRING self;
  if (GetHandle() != nullptr) BORROWED_INSTANCE(GetHandle()).ToString(self);
  auto bytesLeft = [&stream] { return stream.GetSize() - stream.GetPos(); };
  if (bytesLeft() < 4) {
    LogWarning("SCRIPT_ENTITY_CONTAINER %s : \"SUB_ENTY\" has no count", self.GetBuffer());
    return;
  }
  int32_t count = 0;
  stream.GetInt(count);
  // No return is needed: with a negative count the loop below does not run.
  if (count < 0)
    LogWarning("SCRIPT_ENTITY_CONTAINER %s : \"SUB_ENTY\" has a negative count (%d)", self.GetBuffer(), count);
  for (int32_t i = 0; i < count; ++i) {
    if (bytesLeft() < 8) {
      LogWarning("SCRIPT_ENTITY_CONTAINER %s : \"SUB_ENTY\" ends before sub-entity %d of %d; the rest is not read",
                 self.GetBuffer(), i, count);
      return;
    }
    int32_t classId = 0;
    int32_t size = 0;
    stream.GetInt(classId);
    stream.GetInt(size);
    // Tested before the buffer is made, as a negative size would turn into a huge one when cast to
    // size_t. With 20 bytes left, a size of 24 stops the read, because the start of the next
    // record cannot be known.
    if (size < 0 || size > bytesLeft()) {
      LogWarning("SCRIPT_ENTITY_CONTAINER %s : \"SUB_ENTY\" sub-entity %d (class %d) claims %d bytes where %d are "
                 "left; the rest is not read",
                 self.GetBuffer(), i, classId, size, bytesLeft());
      return;
    }
    // Only a script entity is made: any other class is passed over.
    KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = KCOM::FindCommunicatorDescriptor(classId);
    // Clearing the descriptor sends an unwanted class down the same path as an unknown one or a
    // failed creation.
    if (descriptor != nullptr && !AREA_ENTITY_LINK::Get().IsScriptEntityClass(*descriptor)) descriptor = nullptr;
    COM_HANDLE* handle = descriptor != nullptr ? descriptor->CreateInstance() : nullptr;
    if (handle == nullptr) {
      LogWarning("SCRIPT_ENTITY_CONTAINER %s : \"SUB_ENTY\" sub-entity %d names class %d, which makes no script "
                 "entity; its %d bytes are passed over",
                 self.GetBuffer(), i, classId, size);
      // The size was checked above, so this lands exactly on the next record and the loop can go
      // on.
      stream.SeekForward(size);
      continue;
    }
    const COM_INSTANCE entity(handle);
    std::vector<uint8_t> data(static_cast<size_t>(size));
    // The data is taken off the stream before the depth is tested, so the next record is in place
    // whichever branch runs.
    if (size > 0) stream.GetBytes(data.data(), size);
    // The outermost container reads at depth 0 and its sub-entities' data at depth 1. A container
    // read at depth 32 still creates its sub-entities, but leaves their data unread.
    if (s_subEntityDepth >= MAX_SUB_ENTITY_DEPTH) {
      LogWarning("SCRIPT_ENTITY_CONTAINER %s : \"SUB_ENTY\" sub-entity %d lies %d containers deep; its data is "
                 "passed over",
                 self.GetBuffer(), i, s_subEntityDepth);
    } else {
      ++s_subEntityDepth;
      // This may come back into ReadSubEntities when the sub-entity is a container; the counter
      // must go down again afterwards, or later reads would reach the limit too early.
      handle->ReadChunksReportMissing(data.data(), size);
      --s_subEntityDepth;
    }
    // Added even when its data was passed over for depth, so the entity exists without its stored
    // values.
    AddSubEntity(entity);
  }
}

void SCRIPT_ENTITY_CONTAINER::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<SCRIPT_ENTITY_CONTAINER>;
  using KCOM::DATA_BANK_IMAGE::ReferenceElementLayout;
  // The base describes its own fields first; the two lists are then placed at their fixed image
  // offsets.
  COMMUNICATOR_CONTAINER::BuildImageLayout(layout);
  layout.AddField(FIELDS::Vector<&SCRIPT_ENTITY_CONTAINER::m_subEntities, &ReferenceElementLayout>(SUB_ENTITIES_OFFSET));
  layout.AddField(
      FIELDS::Vector<&SCRIPT_ENTITY_CONTAINER::m_entityReferences, &ReferenceElementLayout>(ENTITY_REFERENCES_OFFSET));
}

// ---------------------------------------------------------------- zones in a world

// The container as a holder of its zones in a world: its handle, which a
// copy that takes its place keeps.
const void* SCRIPT_ENTITY_CONTAINER::ZoneHolder() const {
  // Without a handle the object's own address serves as the key. Taking and releasing must see the
  // same key, so the handle must not change between them.
  return GetHandle() != nullptr ? static_cast<const void*>(GetHandle()) : this;
}

void SCRIPT_ENTITY_CONTAINER::RegisterZoneSubEntities(WORLD* world) {
  if (world == nullptr) return;
  WORLD_ENTITY_LINK& entities = WORLD_ENTITY_LINK::Get();
  // Walks a copy of the list, so the loop stays valid even if a call into the world changes
  // m_subEntities.
  for (const COM_INSTANCE& entity : std::vector<COM_INSTANCE>(m_subEntities)) {
    if (entity.IsNull() || !entities.IsZone(entity)) continue;
    world->TakeZone(entity, ZoneHolder());
  }
}

// Applies the same zone test and holder key as RegisterZoneSubEntities, but to the list as it is
// now: a zone that has left the list since then is not released here.
void SCRIPT_ENTITY_CONTAINER::UnregisterZoneSubEntities(WORLD* world) {
  if (world == nullptr) return;
  WORLD_ENTITY_LINK& entities = WORLD_ENTITY_LINK::Get();
  for (const COM_INSTANCE& entity : std::vector<COM_INSTANCE>(m_subEntities)) {
    if (entity.IsNull() || !entities.IsZone(entity)) continue;
    // Another area or scene of the world holds it still, or another world
    // took it: it stays. Else it goes back to a world where a holder of it
    // still is.
    world->ReleaseZone(entity, ZoneHolder());
  }
}

}  // namespace VYN::SINT
