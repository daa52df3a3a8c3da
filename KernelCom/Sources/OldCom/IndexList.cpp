/*
 * Keeps the entries of one type in two structures at once: a linked list that owns them and gives
 * the walking order, and hash buckets that serve lookup by id and by position. AddIndex puts a new
 * entry in both and RemoveIndex takes it out of both before deleting it. Read and AddEntry fill
 * the list alone, so FindById, GetAt and GetCount don't see those entries until AddToBucket is
 * called for them.
 */
#include "KernelCom/Sources/OldCom/IndexList.h"

#include <algorithm>
#include <cstdlib>

#include "KernelCom/Sources/OldCom/ComObject.h"
#include "KernelCom/Sources/OldCom/Desc.h"
#include "KernelCom/Sources/OldCom/IndexEntry.h"
#include "KernelCom/Sources/OldCom/TypeManager.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCOM {

INDEX_BY_TYPE::INDEX_BY_TYPE(int32_t typeId, INDEX_BY_TYPE* next, OLD_DATABASE* owner)
    : m_owner(owner), m_typeId(typeId), m_next(next) {}

// The result of Read is dropped; after a failed read the list is simply empty. Owner and next link
// stay null until set.
INDEX_BY_TYPE::INDEX_BY_TYPE(KCORE::IO_STREAM& stream) { Read(stream); }

INDEX_BY_TYPE::~INDEX_BY_TYPE() { DeleteAll(); }

// Buckets and head are emptied before the first entry is destroyed, so nothing reached from an
// object's teardown finds a dying entry through this list.
void INDEX_BY_TYPE::DeleteAll() {
  for (std::vector<INDEX*>& bucket : m_buckets) bucket.clear();
  INDEX* entry = m_first;
  m_first = nullptr;
  m_count = 0;
  while (entry != nullptr) {
    // The link is read first because Delete returns the entry's memory to the pool.
    INDEX* next = entry->GetNext();
    INDEX::Delete(entry);
    entry = next;
  }
}

// Overwrites both links without looking at them, so the entry must not be in a list already.
void INDEX_BY_TYPE::Link(INDEX* entry) {
  entry->SetPrevious(nullptr);
  entry->SetNext(m_first);
  if (m_first != nullptr) m_first->SetPrevious(entry);
  m_first = entry;
  entry->SetTypeList(this);
  ++m_count;
}

// The entry must be in this list: a null previous link is taken to mean it is the head, and
// m_first is replaced on that basis.
void INDEX_BY_TYPE::Unlink(INDEX* entry) {
  if (entry->GetPrevious() != nullptr) {
    entry->GetPrevious()->SetNext(entry->GetNext());
  } else {
    m_first = entry->GetNext();
  }
  if (entry->GetNext() != nullptr) entry->GetNext()->SetPrevious(entry->GetPrevious());
  entry->SetPrevious(nullptr);
  entry->SetNext(nullptr);
  --m_count;
}

bool INDEX_BY_TYPE::Read(KCORE::IO_STREAM& stream) {
  DeleteAll();
  if (stream.GetSize() - stream.GetPos() < 8) {
    LogWarning("INDEX_BY_TYPE::Read : the type list is cut short; it is read as empty");
    return false;
  }
  int32_t count = 0;
  stream.GetInt(m_typeId);
  stream.GetInt(count);
  // The type id has already been replaced at this point, even when the count is refused. A count
  // of exactly 65536 is still accepted.
  if (count < 0 || count > MAX_STORED_COUNT) {
    LogWarning("INDEX_BY_TYPE::Read : type %d announces %d entries; it is read as empty", m_typeId, count);
    return false;
  }
  for (int32_t i = 0; i < count; ++i) {
    INDEX* entry = INDEX::New(stream);
    if (entry != nullptr) Link(entry);
  }
  return true;
}

void INDEX_BY_TYPE::Write(KCORE::IO_STREAM& stream) const {
  stream.PutInt(m_typeId);
  // The list's count is written, not the bucket total, so entries outside the buckets are
  // included.
  stream.PutInt(m_count);
}

INDEX* INDEX_BY_TYPE::AddIndex(const char* name, int32_t objectId) {
  DESC* type = TYPE_MANAGER::Instance()->FindTypeById(m_typeId);
  if (type == nullptr) {
    LogWarning("INDEX_BY_TYPE::AddIndex : the type 0x%x of entity %s is unknown", static_cast<unsigned>(m_typeId),
               name != nullptr ? name : "");
    return nullptr;
  }
  // A type may create no object; the entry is then made without one. Ids are not checked for
  // duplicates, and FindById gives the earliest added of equal ids.
  COM_OBJECT* object = type->CreateObject();
  if (object != nullptr) {
    type->AddObject();
    // The destructor of the entry finds the type again through this id, so it must be set before
    // the object is handed over.
    object->SetTypeId(m_typeId);
  }
  INDEX* entry = INDEX::New(object, name, objectId, this);
  if (entry == nullptr) return nullptr;
  Link(entry);
  // The object has its entry: it counts as loaded.
  if (object != nullptr) object->SetFlag1();
  if (objectId < 0) {
    type->CountCall();
  } else {
    type->CountError();
  }
  AddToBucket(entry);
  return entry;
}

bool INDEX_BY_TYPE::RemoveIndex(int32_t objectId) {
  INDEX* entry = FindById(objectId);
  if (entry == nullptr) return false;
  // Both removals read the entry's fields, so Delete has to come last.
  Unlink(entry);
  RemoveFromBucket(entry);
  INDEX::Delete(entry);
  return true;
}

// Ids 18 and -18 both land in bucket 2 (-18 % 16 is -2), which is why FindById still compares the
// whole id.
int32_t INDEX_BY_TYPE::Bucket(int32_t objectId) {
  // |INT32_MIN| does not fit an int32: take the remainder first.
  return std::abs(objectId % BUCKET_COUNT);
}

INDEX* INDEX_BY_TYPE::FindById(int32_t objectId) const {
  for (INDEX* entry : m_buckets[Bucket(objectId)])
    if (entry->GetObjectId() == objectId) return entry;
  return nullptr;
}

bool INDEX_BY_TYPE::HasIndexOf(const COM_OBJECT* object) const {
  // Without this test, null would match an entry that holds no object.
  if (object == nullptr) return false;
  for (INDEX* entry = m_first; entry != nullptr; entry = entry->GetNext())
    if (entry->GetObject() == object) return true;
  return false;
}

// Compares ids, not pointers: a different entry with the same id also gives true.
bool INDEX_BY_TYPE::HasId(const INDEX* entry) const {
  return entry != nullptr && FindById(entry->GetObjectId()) != nullptr;
}

void INDEX_BY_TYPE::NotifyEntries() {
  // The next link is read after the hook returns, so the hook must leave the current entry alive
  // and linked.
  for (INDEX* entry = m_first; entry != nullptr; entry = entry->GetNext()) entry->NotifyObject();
}

void INDEX_BY_TYPE::VisitEntries() {
  for (INDEX* entry = m_first; entry != nullptr; entry = entry->GetNext()) {
    entry->NotifyObject();
    entry->Visit();
  }
}

// Null starts the walk at the head; passing each result back in visits the list until null comes
// out.
INDEX* INDEX_BY_TYPE::NextIndex(const INDEX* entry) const { return entry != nullptr ? entry->GetNext() : m_first; }

// Null means either that the object was not found or that its entry is the last.
INDEX* INDEX_BY_TYPE::NextOf(const COM_OBJECT* object) const {
  for (INDEX* entry = m_first; entry != nullptr; entry = entry->GetNext())
    if (entry->GetObject() == object) return entry->GetNext();
  return nullptr;
}

int32_t INDEX_BY_TYPE::GetCount() const {
  size_t total = 0;
  for (const std::vector<INDEX*>& bucket : m_buckets) total += bucket.size();
  return static_cast<int32_t>(total);
}

// With bucket sizes 2, 0 and 3, position 3 passes the first two (start becomes 2) and gives
// element 1 of the third. Removing an entry shifts the positions after it.
INDEX* INDEX_BY_TYPE::GetAt(int32_t position) const {
  if (position < 0) return nullptr;
  int32_t start = 0;
  for (const std::vector<INDEX*>& bucket : m_buckets) {
    const auto size = static_cast<int32_t>(bucket.size());
    if (position < start + size) return bucket[static_cast<size_t>(position - start)];
    start += size;
  }
  return nullptr;
}

void INDEX_BY_TYPE::AddToBucket(INDEX* entry) {
  if (entry != nullptr) m_buckets[Bucket(entry->GetObjectId())].push_back(entry);
}

// Searches by pointer, so among entries with equal ids exactly this one is taken out.
bool INDEX_BY_TYPE::RemoveFromBucket(INDEX* entry) {
  if (entry == nullptr) return false;
  std::vector<INDEX*>& bucket = m_buckets[Bucket(entry->GetObjectId())];
  auto at = std::find(bucket.begin(), bucket.end(), entry);
  if (at == bucket.end()) return false;
  bucket.erase(at);
  return true;
}

}  // namespace VYN::KCOM
