#pragma once
// The database manager: created once by the application during start-up,
// after the current databank name (the big file named by the settings) was
// set, and deleted at shutdown.
//
// It builds the main file database over the current databank: a big file
// of that name (whose catalogue the object services search) paired with an
// index list of the older database (whose part files the object reads use).
// Further databanks come through AddDatabase (the numbered databank index
// files found at start-up, and requests of scripts and command files); each
// adds an index list and a big file of its name and, when its ".idx" exists,
// a file database that the object services search before the older ones.
// Deleting the manager deletes every database, index list and big file.
//
// The older object model's entity hooks are kept for its callers; this
// program keeps no entities, so they answer none. The authoring operations
// (entity ids from the SQL database, named entries) serve the studio tools.

#include <cstdint>

#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {

class BIG_FILE_HANDLER;
class DATABASE_HANDLER;
class OBJECT_CONTAINER;

namespace KCOM {

class COM_OBJECT;
class INDEX;
class OLD_DATABASE;

// An entry created by name that the manager deletes with itself.
class AUTOMATIC_DELETE {
 public:
  AUTOMATIC_DELETE(INDEX* entry, AUTOMATIC_DELETE* next, int32_t life)
      : m_entry(entry), m_next(next), m_life(life) {}
  virtual ~AUTOMATIC_DELETE() = default;
  AUTOMATIC_DELETE(const AUTOMATIC_DELETE&) = delete;
  AUTOMATIC_DELETE& operator=(const AUTOMATIC_DELETE&) = delete;

  INDEX* GetEntry() const { return m_entry; }
  AUTOMATIC_DELETE* GetNext() const { return m_next; }
  int32_t GetLife() const { return m_life; }

 private:
  INDEX* m_entry;
  AUTOMATIC_DELETE* m_next;
  int32_t m_life;
};

class DATABASE_MANAGER {
 public:
  static constexpr int32_t SLOT_COUNT = 16;
  // Ticks (10 ms) of the manager's periodic timer entry.
  static constexpr int32_t TIMER_PERIOD = 100;
  // Entity names of this length or more are refused by CreateID.
  static constexpr int32_t MAX_ENTITY_NAME = 128;
  // Entity states answered by GetEntityState.
  static constexpr int32_t ENTITY_UNKNOWN = 0;
  static constexpr int32_t ENTITY_IN_DATABASE = 1;
  static constexpr int32_t ENTITY_IN_DATABASE_FLAGGED = 2;
  static constexpr int32_t ENTITY_NOWHERE = 3;
  static constexpr int32_t ENTITY_IN_BIG_FILE = 4;

  // Builds the main database over the current databank (see the file
  // comment) and becomes the manager that GetInstance answers.
  DATABASE_MANAGER();
  DATABASE_MANAGER(const DATABASE_MANAGER&) = delete;
  DATABASE_MANAGER& operator=(const DATABASE_MANAGER&) = delete;
  // Removes its timer entry, deletes the automatically deleted entries and
  // every database, then the index lists and big files, and disconnects the
  // authoring database.
  virtual ~DATABASE_MANAGER();

  // The manager in use (the last one constructed), or null.
  static DATABASE_MANAGER* GetInstance();

  // Per frame: nothing to do.
  void Update() {}

  // Registers a databank index file. False, warned, when the file does not
  // exist or its name is too short for a databank's; false when a databank of that name (the path without its
  // four-character extension) is known already, or when its ".idx" is
  // missing (the index list and big file are kept then). True otherwise,
  // after the catalogue was loaded and the part files opened.
  bool AddDatabase(const char* path);
  // Newest first, deletes the index lists and big files whose name differs
  // from the current databank name.
  void RemoveOtherDatabanks();
  // The share flag of the current databank's index list (for the part files
  // it opens afterwards).
  void SetDatabankShared(bool on);
  // The entry that the second auxiliary index list has for (class, key).
  INDEX* FindCreatedEntry(int32_t classId, int32_t key) const;
  // For each entry whose object a big file lists, the entry the databank
  // index lists have for it (or null) becomes the entry's data.
  void ResolveObjectList(OBJECT_CONTAINER* list) const;
  // For each entry of the list that the older database's index lists know
  // by (class id, object id), that index entry becomes the entry's data;
  // the others keep null. The trailing arguments are not used.
  void ResolveOldObjects(OBJECT_CONTAINER* list, int32_t unused = -1, int32_t flag = 1) const;
  // The older database's entry of an object by its database key, ids and
  // name: no database of this program keys its old objects, so none.
  static INDEX* FindOldObject(int32_t key, int32_t classId, int32_t objectId, const VYN_STRING& name);

  // ---- entity hooks of the older object model (no entities here) ----
  static COM_OBJECT* GetEntityId(const char* typeName, int32_t typeId, int32_t unused);
  static COM_OBJECT* NoteObjectUse(int32_t typeId, int32_t objectId);
  static COM_OBJECT* NoteTypeUse(int32_t typeId, int32_t unused);
  static void NoteClassInstance(int32_t typeId, int32_t objectId) {}
  static const char* GetEntityName(int32_t typeId, int32_t objectId);
  static INDEX* NoteContainerEntry(OLD_DATABASE* indexList, int32_t typeId, int32_t objectId, const char* name);
  static void NoteIndexChange(INDEX* entry, int32_t unused) {}

  // ---- authoring ----
  // The authoring database's id of the entity (class, name) in file: an
  // entity of the class in the same file answers its id; one in another
  // file is logged; a failed creation is shown in a box. 0 when there is no
  // id (no connection, a name of 128 characters or more, a conflict, a
  // failure).
  int32_t CreateID(int32_t classId, const VYN_STRING& name, const VYN_STRING& file);
  // A new entry in the first auxiliary index list; refused (null) for names
  // that begin with "DYN". With a life of 0 or more the entry is deleted
  // with the manager.
  INDEX* CreateNamedEntry(const char* name, int32_t typeId, int32_t objectId, int32_t life);
  // Forgets the databank of that index file: its file database, index list
  // and big file. False for the current databank and for an unknown name.
  bool RemoveDatabase(const char* path);
  // Every big file looks for its files in directory (a prefix ending with
  // a separator), reloads its catalogue and reopens its part files. True
  // when every catalogue loaded.
  bool Reopen(const char* directory);
  // A new first auxiliary handler (its entries are dropped).
  void ResetRuntimeList();
  // 1 or 2 (flagged) when the authoring database knows the entity, 4 when a
  // big file lists it, 3 without authoring database when no big file lists
  // it, else 0.
  int32_t GetEntityState(int32_t typeId, const VYN_STRING& name) const;
  int32_t GetEntityStateById(int32_t typeId, int32_t objectId) const;
  // The entry of (type, name): the second auxiliary, the first auxiliary,
  // then the databank index lists.
  INDEX* FindEntryByName(int32_t typeId, const char* name) const;
  // The number after the last "V" of a text (0 when none).
  static int32_t ReadVersionNumber(const char* text);
  // Stores value in the first slot holding 0; its index, or -1 when none is
  // free (or value is 0).
  int32_t ClaimSlot(int32_t value);
  int32_t GetSlot(int32_t i) const { return i >= 0 && i < SLOT_COUNT ? m_slots[i] : 0; }

  // ---- inspection ----
  DATABASE_HANDLER* GetAuxiliaryHandler(int32_t which) const;
  DATABASE_HANDLER* GetDatabankHandler() const { return m_databanks; }
  BIG_FILE_HANDLER* GetBigFileHandler() const { return m_bigFiles; }
  int32_t GetAutomaticDeleteCount() const;

 private:
  static void OnTimer(uint32_t argument);

  DATABASE_HANDLER* m_auxiliary[2] = {};
  DATABASE_HANDLER* m_databanks = nullptr;
  BIG_FILE_HANDLER* m_bigFiles = nullptr;
  AUTOMATIC_DELETE* m_automaticDeletes = nullptr;
  [[maybe_unused]] int32_t m_spare = 0;
  int32_t m_slots[SLOT_COUNT] = {};
};

}  // namespace KCOM
}  // namespace VYN
