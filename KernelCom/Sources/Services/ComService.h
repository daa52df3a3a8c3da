#pragma once
// Reaching objects by identity or by name, whether they are in memory yet
// or not.
//
// The lookups that never create anything ask the class's handle table. The
// ones that create the handle locate the object in the file databases (the
// most recently registered first) and let the database that holds it create
// the handle, with the catalogue entry that says where its data lies. The
// data itself is read later, when a reference to the object is dereferenced.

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

// ---- lookups that never create ----
// The handle the class's table knows; null, also for a class id that no
// communicator class has.
COM_HANDLE* FindHandle(int32_t classId, int32_t objectId);
// Handles keep no names: the empty name finds the class's first handle.
COM_HANDLE* FindHandleByName(int32_t classId, const VYN_STRING& name);
// Searches the file databases from the last registered to the first; the
// first that holds the object fills the location.
bool LocateObject(int32_t classId, int32_t objectId, OBJECT_LOCATION& location);
// Catalogues carry no entry names: nothing is found by name.
bool LocateObjectByName(int32_t classId, const VYN_STRING& name, OBJECT_LOCATION& location);
// The name the old type registry gives the id, else the name of the
// communicator class with that id (empty when none).
VYN_STRING GetTypeName(int32_t classId);
// The object's name: empty for an object in memory (handles keep none),
// else the catalogue's name when it is located, else empty.
VYN_STRING GetObjectName(int32_t classId, int32_t objectId);

// ---- lookups that create the handle ----
// The known handle, or the handle created by the database that holds the
// object. An object that no database holds is reported; null.
COM_HANDLE* GetHandle(int32_t classId, int32_t objectId);
COM_HANDLE* GetHandleByName(int32_t classId, const VYN_STRING& name);
COM_HANDLE* GetHandleOfClass(const KCOM::CLASS_DESCRIPTOR* descriptor, int32_t objectId);
COM_HANDLE* GetHandleOfClassByName(const KCOM::CLASS_DESCRIPTOR* descriptor, const VYN_STRING& name);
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

}  // namespace COM_SERVICE
}  // namespace VYN
