/*
 * Keeps index lists and big files of the same names side by side and looks objects up in both. The
 * constructor fills the handlers first and then creates the main database over the first list and
 * first big file; AddDatabase later adds one of each and pairs them in a file database. Big files
 * tell whether an object is listed, index lists supply its entry. Authoring calls fetch the SQL
 * interface from DATABASE_SERVICE each time, because it can be null or replaced.
 */
#include "KernelCom/Sources/Database/DatabaseManager.h"

#include <cstring>

#include "KernelCom/Sources/Database/BigFile.h"
#include "KernelCom/Sources/Database/BigFileHandler.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCom/Sources/Database/DatabaseHandler.h"
#include "KernelCom/Sources/Database/DatabaseInterface.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCom/Sources/Database/ObjectContainer.h"
#include "KernelCom/Sources/OldCom/IndexEntry.h"
#include "KernelCom/Sources/OldCom/OldDatabase.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCore/Sources/File/FilesManagerAbc.h"
#include "KernelCore/Sources/Timer/TimerManager.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCOM {

namespace {

constexpr int32_t EXTENSION_LENGTH = 4;

DATABASE_MANAGER* s_instance = nullptr;

// The full-width address is the key under which the timer entry is added and removed, so it
// identifies the manager even where the 32-bit argument falls back to 0.
uintptr_t TimerKey(const DATABASE_MANAGER* manager) { return reinterpret_cast<uintptr_t>(manager); }

// The timer argument is a 32-bit word: the manager's address when it fits.
uint32_t TimerArgument(const DATABASE_MANAGER* manager) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(manager);
  return address <= UINT32_MAX ? static_cast<uint32_t>(address) : 0;
}

// Loads a big file's catalogue and, when it loaded, opens its part files
// through the index list.
bool LoadCatalogue(BIG_FILE* bigFile, OLD_DATABASE* indexList) {
  // Part files are opened only after a successful reload. A null index list still counts as
  // success, as when Reopen finds no list with the big file's name.
  if (bigFile == nullptr || !bigFile->Reload()) return false;
  if (indexList != nullptr) indexList->OpenPartFiles(bigFile);
  return true;
}

}  // namespace

DATABASE_MANAGER* DATABASE_MANAGER::GetInstance() { return s_instance; }

DATABASE_MANAGER::DATABASE_MANAGER() {
  InstallOldDatabaseLinks();
  // Big files take their language set from the service's list.
  DATABASE_SERVICE::AddDefaultLanguage();

  const VYN_STRING& databank = DATABASE::GetDatabankName();
  for (DATABASE_HANDLER*& handler : m_auxiliary) {
    handler = new DATABASE_HANDLER();
    handler->AddDatabase(VYN_STRING());
  }
  m_databanks = new DATABASE_HANDLER();
  m_databanks->AddDatabase(databank);
  m_bigFiles = new BIG_FILE_HANDLER();
  m_bigFiles->AddBigFile(databank);

  BIG_FILE* bigFile = m_bigFiles->GetBigFile(0);
  OLD_DATABASE* indexList = m_databanks->GetDatabase(0);
  DATABASE::CreateMainDatabase(bigFile, indexList);
  // Without a databank name there is no catalogue to look for.
  if (!databank.IsEmpty()) LoadCatalogue(bigFile, indexList);

  if (KCORE::TIMER_MANAGER::Exists())
    KCORE::TIMER_MANAGER::Instance()->AddTimer(TIMER_PERIOD, &OnTimer, TimerArgument(this), TimerKey(this), -1);
  // Published last, so GetInstance does not hand out a manager whose handlers are still being
  // built.
  s_instance = this;
}

DATABASE_MANAGER::~DATABASE_MANAGER() {
  if (KCORE::TIMER_MANAGER::Exists()) KCORE::TIMER_MANAGER::Instance()->RemoveTimer(TimerKey(this));
  // The next pointer is read before the node is deleted. Only the node goes here: AUTOMATIC_DELETE
  // has a defaulted destructor that leaves its INDEX alone.
  while (m_automaticDeletes != nullptr) {
    AUTOMATIC_DELETE* next = m_automaticDeletes->GetNext();
    delete m_automaticDeletes;
    m_automaticDeletes = next;
  }
  // The databases go before the index lists and big files they were created over.
  COM_SERVICE::DeleteAllDatabases();
  for (DATABASE_HANDLER*& handler : m_auxiliary) {
    delete handler;
    handler = nullptr;
  }
  delete m_databanks;
  m_databanks = nullptr;
  delete m_bigFiles;
  m_bigFiles = nullptr;
  DATABASE_SERVICE::Disconnect();
  // A newer manager may have taken the place, and deleting an older one must not clear it.
  if (s_instance == this) s_instance = nullptr;
}

void DATABASE_MANAGER::OnTimer(uint32_t) {}

// ---- databanks ----

// The path comes from a script, the command file or the files found at
// start-up: one that names no databank index file is warned and nothing is
// added.
bool DATABASE_MANAGER::AddDatabase(const char* path) {
  if (path == nullptr || !FILES_MANAGER_ABC::IsFileExist(path)) {
    LogWarning("DATABASE_MANAGER::AddDatabase : %s does not exist; no databank is added", path != nullptr ? path : "");
    return false;
  }
  const auto length = static_cast<int32_t>(std::strlen(path));
  // Four characters or fewer would leave a name of zero or negative length.
  if (length <= EXTENSION_LENGTH) {
    LogWarning("DATABASE_MANAGER::AddDatabase : %s names no databank; none is added", path);
    return false;
  }
  // For "Bank2.idx", 9 characters, the first 5 stay and the name is "Bank2". A directory in the
  // path stays part of the name.
  const VYN_STRING name(path, length - EXTENSION_LENGTH);
  if (m_databanks->HasDatabase(name)) return false;

  const int32_t position = m_databanks->AddDatabase(name);
  m_bigFiles->AddBigFile(name);
  OLD_DATABASE* indexList = m_databanks->GetDatabase(position);
  BIG_FILE* bigFile = m_bigFiles->GetBigFile(m_bigFiles->GetBigFileCount() - 1);
  if (!FILES_MANAGER_ABC::IsFileExist(bigFile->GetIdxPath().GetBuffer())) return false;
  DATABASE::CreateFileDatabase(name, bigFile, indexList);
  LoadCatalogue(bigFile, indexList);
  return true;
}

void DATABASE_MANAGER::RemoveOtherDatabanks() {
  const VYN_STRING& databank = DATABASE::GetDatabankName();
  m_databanks->RemoveDatabasesNotNamed(databank);
  m_bigFiles->RemoveBigFilesNotNamed(databank);
}

void DATABASE_MANAGER::SetDatabankShared(bool on) {
  if (OLD_DATABASE* indexList = m_databanks->GetCurrentDatabase()) indexList->SetShared(on);
}

INDEX* DATABASE_MANAGER::FindCreatedEntry(int32_t classId, int32_t key) const {
  return m_auxiliary[1]->FindIndex(classId, key);
}

// An entry that no big file lists keeps the data it had. A listed one is always written, so a null
// from the index lists replaces older data; ResolveOldObjects writes only the entries it found.
void DATABASE_MANAGER::ResolveObjectList(OBJECT_CONTAINER* list) const {
  if (list == nullptr) return;
  for (int32_t i = 0; i < list->GetCount(); ++i) {
    const int32_t typeId = list->GetTypeId(i);
    const int32_t objectId = list->GetObjectId(i);
    if (!m_bigFiles->HasEntry(typeId, objectId)) continue;
    list->SetData(i, m_databanks->FindIndex(typeId, objectId));
  }
}

void DATABASE_MANAGER::ResolveOldObjects(OBJECT_CONTAINER* list, int32_t, int32_t) const {
  if (list == nullptr) return;
  for (int32_t i = 0; i < list->GetCount(); ++i) {
    if (INDEX* entry = m_databanks->FindIndex(list->GetTypeId(i), list->GetObjectId(i))) list->SetData(i, entry);
  }
}

INDEX* DATABASE_MANAGER::FindOldObject(int32_t, int32_t, int32_t, const VYN_STRING&) { return nullptr; }

// ---- entity hooks ----

COM_OBJECT* DATABASE_MANAGER::GetEntityId(const char*, int32_t, int32_t) { return nullptr; }
COM_OBJECT* DATABASE_MANAGER::NoteObjectUse(int32_t, int32_t) { return nullptr; }
COM_OBJECT* DATABASE_MANAGER::NoteTypeUse(int32_t, int32_t) { return nullptr; }
const char* DATABASE_MANAGER::GetEntityName(int32_t, int32_t) { return nullptr; }
INDEX* DATABASE_MANAGER::NoteContainerEntry(OLD_DATABASE*, int32_t, int32_t, const char*) { return nullptr; }

// ---- authoring ----

int32_t DATABASE_MANAGER::CreateID(int32_t classId, const VYN_STRING& name, const VYN_STRING& file) {
  DATABASE_INTERFACE* sql = DATABASE_SERVICE::GetSqlDatabase();
  if (sql == nullptr) return 0;
  // 127 characters pass and 128 do not. The limit of 31 in DATABASE_SERVICE::IsValidEntityName is
  // a separate rule that is not applied here.
  if (name.GetSize() >= MAX_ENTITY_NAME) {
    LogWarning("DATABASE_MANAGER::CreateID() : the name %s is too long", name.GetBuffer());
    return 0;
  }
  const VYN_STRING typeName = COM_SERVICE::GetTypeName(classId);
  if (!sql->HasType(classId)) sql->AddType(classId, typeName);
  if (sql->SelectEntityByName(classId, name)) {
    // The row answers hold only until CloseEntity, so id and file name are copied out before it.
    const int32_t id = sql->GetRowEntityId();
    const VYN_STRING foundFile = sql->GetRowSourceFileName();
    sql->CloseEntity();
    if (foundFile.EqualsNoCaseText(file.GetBuffer())) return id;
    LogMessage("DATABASE : Entity %s with Type %s already exist in file %s.", name.GetBuffer(), typeName.GetBuffer(),
               foundFile.GetBuffer());
    return 0;
  }
  const int32_t id = sql->CreateEntity(classId, name, file);
  if (id == 0) {
    VYN_STRING text;
    const VYN_STRING error = sql->GetErrorText();
    text.Format("DATABASE_MANAGER::CreateID() : %s", error.GetBuffer());
    EngineMessageBox(nullptr, text.GetBuffer(), "DATABASE INTERNAL ERROR!!!!", EMBF_OK);
    return 0;
  }
  return id;
}

INDEX* DATABASE_MANAGER::CreateNamedEntry(const char* name, int32_t typeId, int32_t objectId, int32_t life) {
  // The prefix test is case-sensitive: "DYNWALL" is refused, "DynWall" passes. A null name skips
  // it.
  if (name != nullptr && std::strncmp(name, "DYN", 3) == 0) return nullptr;
  OLD_DATABASE* list = m_auxiliary[0]->GetCurrentDatabase();
  INDEX* entry = list != nullptr ? list->AddIndex(name, typeId, objectId) : nullptr;
  if (entry != nullptr && life >= 0) m_automaticDeletes = new AUTOMATIC_DELETE(entry, m_automaticDeletes, life);
  return entry;
}

bool DATABASE_MANAGER::RemoveDatabase(const char* path) {
  if (path == nullptr) return false;
  const auto length = static_cast<int32_t>(std::strlen(path));
  if (length <= EXTENSION_LENGTH) return false;
  const VYN_STRING name(path, length - EXTENSION_LENGTH);
  // The current databank is refused because the main database is built over it.
  if (name == DATABASE::GetDatabankName() || !m_databanks->HasDatabase(name)) return false;
  while (DATABASE* database = DATABASE::FindFileDatabase(name)) database->Delete();
  // The list and big file go only after the loop above has deleted the file databases created over
  // them. That loop ends only if Delete takes the database out of what FindFileDatabase searches.
  m_databanks->RemoveDatabasesNamed(name);
  m_bigFiles->RemoveBigFilesNamed(name);
  return true;
}

bool DATABASE_MANAGER::Reopen(const char* directory) {
  const VYN_STRING prefix(directory);
  bool all = true;
  for (int32_t i = 0; i < m_bigFiles->GetBigFileCount(); ++i) {
    BIG_FILE* bigFile = m_bigFiles->GetBigFile(i);
    bigFile->SetDirectory(prefix);
    OLD_DATABASE* indexList = nullptr;
    // There is no early exit, so among equal names the last matching list is used.
    for (int32_t k = 0; k < m_databanks->GetDatabaseCount(); ++k)
      if (m_databanks->GetDatabase(k)->GetName() == bigFile->GetName()) indexList = m_databanks->GetDatabase(k);
    // The &= lets the loop go on after a failure, so the remaining big files still move to the new
    // directory.
    all &= LoadCatalogue(bigFile, indexList);
  }
  return all;
}

void DATABASE_MANAGER::ResetRuntimeList() {
  // Automatic deletes point into the list that goes.
  while (m_automaticDeletes != nullptr) {
    AUTOMATIC_DELETE* next = m_automaticDeletes->GetNext();
    delete m_automaticDeletes;
    m_automaticDeletes = next;
  }
  // Only the first handler is replaced; the second, which FindCreatedEntry searches, stays. INDEX
  // pointers from CreateNamedEntry must not be used after this.
  delete m_auxiliary[0];
  m_auxiliary[0] = new DATABASE_HANDLER();
  m_auxiliary[0]->AddDatabase(VYN_STRING());
}

int32_t DATABASE_MANAGER::GetEntityState(int32_t typeId, const VYN_STRING& name) const {
  if (DATABASE_INTERFACE* sql = DATABASE_SERVICE::GetSqlDatabase()) {
    if (sql->SelectEntityByName(typeId, name)) {
      sql->CloseEntity();
      return ENTITY_IN_DATABASE;
    }
  }
  INDEX_CURSOR cursor;
  if (m_bigFiles->FindByName(&cursor, typeId, name.GetBuffer()) >= 0) return ENTITY_IN_BIG_FILE;
  // Found in neither place: 3 means there was no authoring database to ask, 0 that one was asked
  // and did not know the entity.
  return DATABASE_SERVICE::GetSqlDatabase() == nullptr ? ENTITY_NOWHERE : ENTITY_UNKNOWN;
}

int32_t DATABASE_MANAGER::GetEntityStateById(int32_t typeId, int32_t objectId) const {
  // Only big files are searched, as DATABASE_INTERFACE selects entities by name, so 0 here does
  // not mean that the authoring database was asked.
  if (m_bigFiles->FindEntry(typeId, objectId, nullptr) >= 0) return ENTITY_IN_BIG_FILE;
  return DATABASE_SERVICE::GetSqlDatabase() == nullptr ? ENTITY_NOWHERE : ENTITY_UNKNOWN;
}

INDEX* DATABASE_MANAGER::FindEntryByName(int32_t typeId, const char* name) const {
  // The first hit wins, so an auxiliary entry hides a databank entry of the same type and name.
  if (INDEX* entry = m_auxiliary[1]->FindIndexByName(typeId, name)) return entry;
  if (INDEX* entry = m_auxiliary[0]->FindIndexByName(typeId, name)) return entry;
  return m_databanks->FindIndexByName(typeId, name);
}

int32_t DATABASE_MANAGER::ReadVersionNumber(const char* text) {
  if (text == nullptr) return 0;
  // Searches for a capital V from the right: "LEVEL_V13b" starts after the last V, reads 1, then
  // 13, stops at b and answers 13. Without a digit after that V the answer is 0.
  const char* last = std::strrchr(text, 'V');
  if (last == nullptr) return 0;
  int32_t value = 0;
  for (const char* c = last + 1; *c >= '0' && *c <= '9'; ++c) {
    // Stops before a digit would pass INT32_MAX: at 214748364 a 7 is still taken and gives
    // 2147483647, while an 8 lowers the limit to 214748363 and 214748364 is returned.
    if (value > (INT32_MAX - (*c - '0')) / 10) return value;
    value = value * 10 + (*c - '0');
  }
  return value;
}

int32_t DATABASE_MANAGER::ClaimSlot(int32_t value) {
  // 0 marks a free slot, so it cannot be stored. Equal values are not merged: claiming 5 twice
  // fills two slots.
  if (value == 0) return -1;
  for (int32_t i = 0; i < SLOT_COUNT; ++i) {
    if (m_slots[i] != 0) continue;
    m_slots[i] = value;
    return i;
  }
  return -1;
}

// ---- inspection ----

DATABASE_HANDLER* DATABASE_MANAGER::GetAuxiliaryHandler(int32_t which) const {
  return which == 0 || which == 1 ? m_auxiliary[which] : nullptr;
}

int32_t DATABASE_MANAGER::GetAutomaticDeleteCount() const {
  int32_t count = 0;
  for (const AUTOMATIC_DELETE* entry = m_automaticDeletes; entry != nullptr; entry = entry->GetNext()) ++count;
  return count;
}

}  // namespace VYN::KCOM
