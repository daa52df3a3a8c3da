/*
 * Creates, names and destroys the entries that tie an old object to its id, and reads their stored
 * headers. Both New overloads take a block from one shared pool and construct in place, and Delete
 * runs the destructor and then gives the block back, so an entry must come and go through that
 * pair. The fully built entry takes over its object and acts as the object's name source until the
 * destructor cuts that tie. Pool and shared headers are created on first need, and each
 * constructor installs the lookup links for the older command layer.
 */
#include "KernelCom/Sources/OldCom/IndexEntry.h"

#include <cstring>
#include <new>

#include "KernelCom/Sources/Database/DatabaseManager.h"
#include "KernelCom/Sources/OldCom/ComObject.h"
#include "KernelCom/Sources/OldCom/Desc.h"
#include "KernelCom/Sources/OldCom/IndexList.h"
#include "KernelCom/Sources/OldCom/OldChunk.h"
#include "KernelCom/Sources/OldCom/OldDatabaseLinks.h"
#include "KernelCom/Sources/OldCom/TypeManager.h"
#include "KernelCore/Sources/Memory/MemPoolHeader.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCOM {

namespace {

MEM_POOL_HEADER* s_pool = nullptr;
int32_t s_liveCount = 0;
OLD_CHUNK* s_dataHeader = nullptr;
OLD_CHUNK* s_nextObjectHeader = nullptr;

// The pool hands out blocks of exactly sizeof(INDEX), so it can't serve a larger derived class.
MEM_POOL_HEADER* Pool() {
  if (s_pool == nullptr)
    s_pool = new MEM_POOL_HEADER(static_cast<int32_t>(sizeof(INDEX)), INDEX::POOL_NAME, __LINE__,
                                 INDEX::POOL_FIRST_COUNT, INDEX::POOL_GROW_COUNT);
  return s_pool;
}

void SetSharedHeaders() {
  if (s_dataHeader == nullptr) s_dataHeader = new OLD_CHUNK("HDATA", 2);
  if (s_nextObjectHeader == nullptr) s_nextObjectHeader = new OLD_CHUNK("NEXTOBJ", 1);
}

// A null name becomes a one-byte empty string, so the copy is never null and the destructor can
// always delete[] it. GetName treats that empty copy as having no name.
char* CopyName(const char* name) {
  const size_t length = name != nullptr ? std::strlen(name) : 0;
  auto* copy = new char[length + 1];
  if (length > 0) std::memcpy(copy, name, length);
  copy[length] = '\0';
  return copy;
}

// Destroys an old object through its type (which keeps the object count),
// or directly when the type is gone.
void ReleaseOldObject(COM_OBJECT* object) {
  if (object == nullptr) return;
  DESC* type = TYPE_MANAGER::Instance()->FindTypeById(object->GetTypeId());
  if (type != nullptr) {
    type->ReleaseObject(object);
  } else {
    delete object;
  }
}

const char* EntryName(const INDEX* entry) { return entry != nullptr ? entry->GetName() : nullptr; }

const char* EntityName(int32_t typeId, int32_t objectId) { return DATABASE_MANAGER::GetEntityName(typeId, objectId); }

// Records the use and always answers null: the link has a text result, but there is no text to
// give.
const char* ScriptUse(int32_t typeId, int32_t objectId) {
  DATABASE_MANAGER::NoteObjectUse(typeId, objectId);
  return nullptr;
}

}  // namespace

void InstallOldDatabaseLinks() {
  OLD_DATABASE_LINKS& links = GetOldDatabaseLinks();
  links.entityName = &EntityName;
  links.recordScriptUse = &ScriptUse;
  links.indexName = &EntryName;
}

INDEX::INDEX() { InstallOldDatabaseLinks(); }

// The entry keeps typeList here but is not yet in that list; the caller links it. Flag bit 0
// starts set, while an entry made for a stream starts with it clear.
INDEX::INDEX(COM_OBJECT* object, const char* name, int32_t objectId, INDEX_BY_TYPE* typeList)
    : m_flags(FLAG_0), m_object(object), m_objectId(objectId), m_name(CopyName(name)), m_typeList(typeList) {
  InstallOldDatabaseLinks();
  SetSharedHeaders();
  if (object != nullptr) {
    object->SetObjectId(objectId);
    object->SetNameSource(this);
  }
}

INDEX::~INDEX() {
  // The report must come first, because GetName may return m_name, which is freed below.
  if (m_inUse != 0)
    ReportFailure("INDEX::~INDEX : the entry %d of object %d (%s) is destroyed while in use", m_inUse, m_objectId,
                  GetName() != nullptr ? GetName() : "");
  // The name source is cleared before the object is released, so the object's own teardown can't
  // ask a half-destroyed entry for its name.
  if (m_object != nullptr) {
    // The object no longer has a name source.
    m_object->SetNameSource(nullptr);
    ReleaseOldObject(m_object);
    m_object = nullptr;
  }
  delete[] m_name;
  m_name = nullptr;
}

INDEX* INDEX::New(COM_OBJECT* object, const char* name, int32_t objectId, INDEX_BY_TYPE* typeList) {
  void* memory = Pool()->Allocate();
  if (memory == nullptr) return nullptr;
  ++s_liveCount;
  return new (memory) INDEX(object, name, objectId, typeList);
}

// The stream is not touched: the entry starts with no object, id 0, no name and position and size
// at -1.
INDEX* INDEX::New(KCORE::IO_STREAM&) {
  void* memory = Pool()->Allocate();
  if (memory == nullptr) return nullptr;
  ++s_liveCount;
  return new (memory) INDEX();
}

void INDEX::Delete(INDEX* entry) {
  if (entry == nullptr) return;
  entry->~INDEX();
  Pool()->Free(entry);
  --s_liveCount;
}

int32_t INDEX::GetLiveCount() { return s_liveCount; }

const OLD_CHUNK& INDEX::GetDataHeader() {
  SetSharedHeaders();
  return *s_dataHeader;
}

const OLD_CHUNK& INDEX::GetNextObjectHeader() {
  SetSharedHeaders();
  return *s_nextObjectHeader;
}

// The fallback lookup uses type id 0, since GetTypeId gives 0 for every entry. The result may be
// null.
const char* INDEX::GetName() const {
  if (m_name != nullptr && m_name[0] != '\0') return m_name;
  return DATABASE_MANAGER::GetEntityName(GetTypeId(), GetObjectId());
}

void INDEX::NotifyObject() {
  if (m_object != nullptr) m_object->NotifyRelease();
}

bool INDEX::HasName(const char* text) const {
  const char* name = GetName();
  // If either side is null, the answer is true only when both are, which also keeps null out of
  // strcmp.
  if (name == nullptr || text == nullptr) return name == text;
  return std::strcmp(name, text) == 0;
}

void INDEX::AddUse() {
  if (m_object != nullptr && m_object->IsRegistered()) ++m_useCount;
}

OLD_DATABASE* INDEX::GetDatabase() const { return m_typeList != nullptr ? m_typeList->GetDatabase() : nullptr; }

// The position is stored before any check, so a failed read still changes it while the size keeps
// its former value. With an 8-letter tag, version 2 gives a size of 8 + 4 = 12 and version 3 gives
// 16.
bool INDEX::ReadHeader(KCORE::IO_STREAM& stream) {
  m_dataPosition = stream.GetPos();
  if (stream.GetSize() - m_dataPosition < OLD_CHUNK::TAG_SIZE + 4) {
    LogMessage("INDEX::ReadHeader : the header of object %d is cut short", m_objectId);
    return false;
  }
  char tag[OLD_CHUNK::TAG_SIZE];
  stream.GetBytes(tag, OLD_CHUNK::TAG_SIZE);
  int32_t version = 0;
  stream.GetInt(version);
  // The version is checked only under the HDATA tag; another tag is accepted with whatever version
  // it carries.
  if (std::memcmp(tag, GetDataHeader().GetTag(), OLD_CHUNK::TAG_SIZE) == 0) {
    if (version == 1) {
      LogWarning("INDEX::ReadHeader : object %d has an obsolete HDATA header (version 1)", m_objectId);
      return false;
    }
    if (version == 3) {
      // Version 3 has one more integer, read only to move the stream past it so that it counts in
      // the size.
      int32_t dropped = 0;
      if (stream.GetSize() - stream.GetPos() < 4) return false;
      stream.GetInt(dropped);
    } else if (version != 2) {
      return false;
    }
  }
  m_dataSize = stream.GetPos() - m_dataPosition;
  DATABASE_MANAGER::NoteIndexChange(this, 0);
  return true;
}

}  // namespace VYN::KCOM
