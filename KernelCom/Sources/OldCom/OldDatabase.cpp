/*
 * Keeps a linked chain of type lists, each holding its own entries, beside a vector of open files
 * with one slot per part of the big file. Opening the parts also compares the catalogue with the
 * file sizes and clears entries that cannot be read, so the catalogue has to be loaded first.
 * Lookups find the type list, then search inside it by object id or name. Lists are created on
 * demand and go when their last entry is removed.
 */
#include "KernelCom/Sources/OldCom/OldDatabase.h"

#include <cstring>
#include <vector>

#include "KernelCom/Sources/Database/BigFile.h"
#include "KernelCom/Sources/OldCom/IndexEntry.h"
#include "KernelCom/Sources/OldCom/IndexList.h"
#include "KernelCore/Sources/File/FileAbc.h"
#include "KernelCore/Sources/File/FilesManagerAbc.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/Os.h"

namespace VYN::KCOM {

namespace {
// The file manager's answer to a failed close.
constexpr int32_t OLD_DATABASE_CLOSE_FAILED = -4;
}  // namespace

OLD_DATABASE::~OLD_DATABASE() {
  // This pass comes first because it walks the lists and their entries, which DeleteTypeLists
  // frees.
  for (INDEX_BY_TYPE* list = m_first; list != nullptr; list = list->GetNext()) list->NotifyEntries();
  ClosePartFiles();
  DeleteTypeLists();
}

// ---- part files ----

bool OLD_DATABASE::OpenPartFiles(BIG_FILE* bigFile) {
  // The close runs before m_bigFile is replaced, since its warning builds the part name from the
  // big file the open parts belong to.
  ClosePartFiles();
  if (bigFile == nullptr) return false;
  m_bigFile = bigFile;
  bool all = true;
  for (int32_t n = 0; n < bigFile->GetPartCount(); ++n) {
    const VYN_STRING path = bigFile->BuildPartName(n);
    int32_t error = 0;
    KCORE::FILE_ABC* file = FILES_MANAGER_ABC::Open(path.GetBuffer(), KCORE::FILE_MODE_READ, &error, m_shared);
    if (file == nullptr) {
      // The objects of this part cannot load; the rest of the data still
      // serves (the same rule as for a damaged catalogue).
      LogWarning("OLD_DATABASE::OpenPartFiles : %s cannot be opened (%d)", path.GetBuffer(), error);
      m_status = STATUS_PART_MISSING;
      all = false;
    }
    // A failed part is stored as null rather than skipped, so the vector index stays equal to the
    // part number that GetPartFile and the catalogue use.
    m_parts.push_back(file);
  }
  // The check stands on the left of the && so that it also runs when a part is missing; the other
  // way round, a failed open would skip it.
  return CheckPartSizes(bigFile) && all;
}

// The catalogue's entries (the index form; an index image was checked when
// it loaded) against the sizes of the open parts. An entry whose bytes do
// not lie in its part (a cut part file, or a damaged offset or size word)
// is left out of the catalogue here, once: no lookup finds it afterwards,
// so nothing is read or allocated for it.
bool OLD_DATABASE::CheckPartSizes(BIG_FILE* bigFile) {
  if (bigFile->IsIdmMode()) return true;
  struct PART_CHECK {
    int32_t pastEnd = 0;
    int32_t classId = 0;
    int32_t objectId = 0;
    int32_t offset = 0;
    int32_t size = 0;
  };
  // One record per part collects the number of bad entries and the first of them, so a badly cut
  // file gives one warning and not one per object.
  std::vector<PART_CHECK> checks(m_parts.size());
  const IDX_FILE& index = bigFile->GetIdxFile();
  for (int32_t c = 0; c < index.GetClassCount(); ++c) {
    IDX_TYPE* type = index.GetClass(c);
    if (type == nullptr) continue;
    for (int32_t i = 0; i < type->GetCount(); ++i) {
      const int32_t part = type->GetPart(i);
      // Without an open file there is no size to compare with, so such entries stay in the
      // catalogue.
      if (part < 0 || part >= static_cast<int32_t>(m_parts.size()) || m_parts[static_cast<size_t>(part)] == nullptr)
        continue;
      // An entry removed earlier (object id 0) names nothing.
      if (type->Get(i) == nullptr || type->Get(i)->GetObjectId() == 0) continue;
      const int32_t offset = type->GetOffset(i);
      const int32_t size = type->GetSize(i);
      // The sum is made in 64 bits: offset 2147483647 with size 1 gives 2147483648 and fails the
      // test, where 32 bits would overflow. An end equal to the file size passes, such as 10 bytes
      // at 90 in a file of 100.
      const int64_t end = static_cast<int64_t>(offset) + size;
      if (offset >= 0 && size >= 0 && end <= m_parts[static_cast<size_t>(part)]->GetSize()) continue;
      PART_CHECK& check = checks[static_cast<size_t>(part)];
      // The post-increment lets just the first bad entry of a part fill the record. Its ids are
      // copied here, ahead of the Clear below.
      if (check.pastEnd++ == 0) {
        check.classId = type->GetClassId();
        check.objectId = type->Get(i)->GetObjectId();
        check.offset = offset;
        check.size = size;
      }
      type->Clear(i);
    }
  }
  bool whole = true;
  for (size_t n = 0; n < checks.size(); ++n) {
    if (checks[n].pastEnd == 0) continue;
    whole = false;
    const VYN_STRING path = bigFile->BuildPartName(static_cast<int32_t>(n));
    LogWarning("OLD_DATABASE::OpenPartFiles : %d object(s) of %s do not lie in the %d bytes of %s (the first: "
               "class %d, object %d, %d bytes at %d); they are left out",
               static_cast<int>(checks[n].pastEnd), bigFile->GetIdxPath().GetBuffer(),
               static_cast<int>(m_parts[n]->GetSize()), path.GetBuffer(), static_cast<int>(checks[n].classId),
               static_cast<int>(checks[n].objectId), static_cast<int>(checks[n].size),
               static_cast<int>(checks[n].offset));
  }
  return whole;
}

void OLD_DATABASE::ClosePartFiles() {
  for (size_t n = 0; n < m_parts.size(); ++n) {
    KCORE::FILE_ABC* file = m_parts[n];
    if (file == nullptr) continue;
    // Other results of the close pass without a warning. The system's error text is fetched before
    // the path is built, so building the path cannot disturb it.
    if (FILES_MANAGER_ABC::Close(file) == OLD_DATABASE_CLOSE_FAILED) {
      VYN_STRING system;
      OS::GetLastErrorText(system);
      const VYN_STRING path = m_bigFile ? m_bigFile->BuildPartName(static_cast<int32_t>(n)) : VYN_STRING();
      LogWarning("OLD_DATABASE::ClosePartFiles : %s cannot be closed (%s)", path.GetBuffer(), system.GetBuffer());
    }
  }
  m_parts.clear();
}

KCORE::FILE_ABC* OLD_DATABASE::GetPartFile(int32_t part) const {
  if (part < 0 || part >= GetPartFileCount()) return nullptr;
  return m_parts[static_cast<size_t>(part)];
}

// ---- type lists ----

INDEX_BY_TYPE* OLD_DATABASE::FindTypeList(int32_t typeId) const {
  for (INDEX_BY_TYPE* list = m_first; list != nullptr; list = list->GetNext())
    if (list->GetTypeId() == typeId) return list;
  return nullptr;
}

INDEX* OLD_DATABASE::AddIndex(const char* name, int32_t typeId, int32_t objectId) {
  INDEX_BY_TYPE* list = FindTypeList(typeId);
  if (list == nullptr) {
    // The new list takes the current head as its successor and then becomes the head.
    list = new INDEX_BY_TYPE(typeId, m_first, this);
    m_first = list;
    ++m_typeListCount;
  }
  return list->AddIndex(name, objectId);
}

// The list has to be in the chain, because the count drops whether or not a predecessor is found.
// The list is only detached; deleting it is left to the caller.
void OLD_DATABASE::UnlinkTypeList(INDEX_BY_TYPE* list) {
  if (m_first == list) {
    m_first = list->GetNext();
  } else {
    for (INDEX_BY_TYPE* at = m_first; at != nullptr; at = at->GetNext()) {
      if (at->GetNext() == list) {
        at->SetNext(list->GetNext());
        break;
      }
    }
  }
  list->SetNext(nullptr);
  --m_typeListCount;
}

bool OLD_DATABASE::RemoveIndex(int32_t typeId, int32_t objectId) {
  INDEX_BY_TYPE* list = FindTypeList(typeId);
  if (list == nullptr || !list->RemoveIndex(objectId)) return false;
  if (list->GetListCount() == 0) {
    // Unlinking reads the list's next pointer, so it has to precede the delete.
    UnlinkTypeList(list);
    delete list;
  }
  return true;
}

INDEX* OLD_DATABASE::FindIndex(int32_t typeId, int32_t objectId) const {
  INDEX_BY_TYPE* list = FindTypeList(typeId);
  return list != nullptr ? list->FindById(objectId) : nullptr;
}

INDEX* OLD_DATABASE::FindIndexByName(int32_t typeId, const char* name) const {
  INDEX_BY_TYPE* list = FindTypeList(typeId);
  if (list == nullptr || name == nullptr) return nullptr;
  // The entries are compared one by one, and the first match in list order wins.
  for (INDEX* entry = list->GetFirst(); entry != nullptr; entry = entry->GetNext())
    if (entry->HasName(name)) return entry;
  return nullptr;
}

int32_t OLD_DATABASE::FindTypeOf(const INDEX* entry) const {
  if (entry == nullptr) return 0;
  // Object ids may repeat across types; the list nearest the head then answers.
  for (INDEX_BY_TYPE* list = m_first; list != nullptr; list = list->GetNext())
    if (list->HasId(entry)) return list->GetTypeId();
  return 0;
}

int32_t OLD_DATABASE::CountIndexes() const {
  int32_t total = 0;
  for (INDEX_BY_TYPE* list = m_first; list != nullptr; list = list->GetNext()) total += list->GetListCount();
  return total;
}

bool OLD_DATABASE::ReadIndex(KCORE::IO_STREAM& stream) {
  if (stream.GetSize() - stream.GetPos() < 8) return false;
  int32_t typeId = 0;
  int32_t objectId = 0;
  stream.GetInt(typeId);
  stream.GetInt(objectId);
  // The header goes into a temporary entry first, so an incomplete one leaves the type lists
  // untouched. Position and size are copied out before the temporary is deleted. The stream has
  // moved past the two ids even when this fails.
  INDEX* header = INDEX::New(stream);
  if (header == nullptr) return false;
  const bool read = header->ReadHeader(stream);
  const int32_t position = header->GetDataPosition();
  const int32_t size = header->GetDataSize();
  INDEX::Delete(header);
  if (!read) return false;
  INDEX* entry = AddIndex("", typeId, objectId);
  if (entry == nullptr) return false;
  entry->SetDataPosition(position);
  entry->SetDataSize(size);
  return true;
}

void OLD_DATABASE::DeleteTypeLists() {
  // The chain is detached before anything is deleted, so the database already counts as empty
  // while the lists go. Each successor is fetched before its list is freed.
  INDEX_BY_TYPE* list = m_first;
  m_first = nullptr;
  m_typeListCount = 0;
  while (list != nullptr) {
    INDEX_BY_TYPE* next = list->GetNext();
    delete list;
    list = next;
  }
}

}  // namespace VYN::KCOM
