#pragma once
// Reaching objects by identity or by name, whether they are in memory yet
// or not, and taking whole categories of databases down.
//
// The lookups that never create anything ask the class's handle table. The
// ones that create the handle locate the object in the file databases (the
// most recently registered first) and let the database that holds it create
// the handle, with the catalogue entry that says where its data lies. The
// data itself is read later, when a reference to the object is dereferenced.
//
// An object that no catalogue holds is reported. Unless the authoring
// database is connected, the main catalogue is loaded again and the lookup
// tried once more (MAX_CATALOGUE_RELOADS times at most); then the answer is
// null.
//
// Database categories of the unload and delete operations:
//   1 the file databases (kind 0)
//   2 the file databases not named after the current databank (delete only)
//   3 the databases without file (kind 1, "DynamicDatabase" among them)
//   4 the big-file databases (kind 2)
//   5 categories 4, 3 and 1, in that order

#include <cstdint>

#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {

class COM_HANDLE;
class OBJECT_CONTAINER;
struct OBJECT_LOCATION;
namespace KCOM {
class CLASS_DESCRIPTOR;
}

namespace COM_SERVICE {

constexpr int32_t MAX_CATALOGUE_RELOADS = 1;

constexpr int32_t CATEGORY_FILE = 1;
constexpr int32_t CATEGORY_OTHER_DATABANKS = 2;
constexpr int32_t CATEGORY_RUNTIME = 3;
constexpr int32_t CATEGORY_BIG_FILE = 4;
constexpr int32_t CATEGORY_ALL = 5;

// ---- lookups that never create ----
// The handle the class's table knows; null, also for a class id that no
// communicator class has.
COM_HANDLE* FindHandle(int32_t classId, int32_t objectId);
// Handles keep no names: the empty name finds the class's first handle.
COM_HANDLE* FindHandleByName(int32_t classId, const VYN_STRING& name);
// The same, with the class named by its communicator class name; null for a
// name no communicator class has.
COM_HANDLE* FindHandleByTypeName(const VYN_STRING& className, const VYN_STRING& name);
// Searches the file databases from the last registered to the first; the
// first that holds the object fills the location.
bool LocateObject(int32_t classId, int32_t objectId, OBJECT_LOCATION& location);
// Catalogues carry no entry names: nothing is found by name.
bool LocateObjectByName(int32_t classId, const VYN_STRING& name, OBJECT_LOCATION& location);
// The name the old type registry gives the id, else the name of the
// communicator class with that id (empty when none).
VYN_STRING GetTypeName(int32_t classId);
// Types of the old type registry plus communicator classes.
int32_t GetTypeCount();
// The object's name: empty for an object in memory (handles keep none),
// else the catalogue's name when it is located, else empty. One shared
// string, overwritten by the next call.
VYN_STRING& GetObjectName(int32_t classId, int32_t objectId);
// The object id of the catalogue entry of that name; 0 when none.
int32_t GetIdByName(int32_t classId, const VYN_STRING& name);

// ---- lookups that create the handle ----
// The known handle, or the handle created by the database that holds the
// object. An object that no database holds is reported; null.
COM_HANDLE* GetHandle(int32_t classId, int32_t objectId);
COM_HANDLE* GetHandleByName(int32_t classId, const VYN_STRING& name);
COM_HANDLE* GetHandleOfClass(const KCOM::CLASS_DESCRIPTOR* descriptor, int32_t objectId);
COM_HANDLE* GetHandleOfClassByName(const KCOM::CLASS_DESCRIPTOR* descriptor, const VYN_STRING& name);
// GetHandle without waiting and recording; the object counts as found only
// where its two location words are wordA and wordB.
COM_HANDLE* GetHandleChecked(int32_t classId, int32_t objectId, int32_t wordA, int32_t wordB);
// Locates the handle's object: its catalogue entry and database are set.
bool LocateHandle(COM_HANDLE* handle);
// Every entry without a handle gets the known handle, or one created in
// the database that holds it (with its name and catalogue entry); entries
// of objects that no database holds stay without. Nothing is read. The two
// trailing arguments are not used.
void LoadObjectList(OBJECT_CONTAINER* list, int32_t unused = -1, int32_t flag = 1);
// While databank reads are pending: pumps the read tasks until the object's
// handle has an instance (answered) or no databank read is left (null).
COM_HANDLE* WaitForHandle(int32_t classId, int32_t objectId);
// The same for a handle known by name: pumps until a handle of that name
// has an instance or no databank read is left.
COM_HANDLE* WaitForHandleByName(int32_t classId, const VYN_STRING& name);

// ---- databases by category ----
// DATABASE::UnloadAllObjects on every database of the category, in list
// order. Categories other than 1, 3, 4 and 5 do nothing.
void UnloadObjects(int32_t category);
// Deletes every database of the category, last first (their objects are not
// touched). Categories other than 1 to 5 do nothing.
void DeleteDatabases(int32_t category);
// Category 1 deleted, then the manager's index lists and big files of other
// databanks.
void CloseFileDatabases();
// Category 2 deleted, then likewise: only the current databank remains.
void CloseDatabankDatabases();
void DeleteAllDatabases();
void UnloadFileObjects();
void UnloadDynamicObjects();
void UnloadBigFileObjects();
void UnloadAllObjects();
void DeleteDynamicDatabases();

// The retrieve-log setting (kept with the big files).
void SetRetrieveLog(bool on);
bool IsRetrieveLog();

}  // namespace COM_SERVICE
}  // namespace VYN
