/*
 * Forwards the application's database calls to the object database. Creation, deletion, the
 * per-frame update and the adding of index files go to the DATABASE_MANAGER instance, which is
 * looked up afresh on each call. The databank name and the release flag go to static DATABASE
 * functions, so they do not depend on a manager, and the unloading steps go to DATA_BANK and
 * COM_SERVICE. The link itself holds no state.
 */
#include "KernelServ/Sources/KernelObject/ObjectDatabaseLink.h"

#include "KernelCom/Sources/DataBank/DataBank.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCom/Sources/Database/DatabaseManager.h"
#include "KernelCom/Sources/Services/ComService.h"

namespace VYN::KSERV {

namespace {
KCOM::DATABASE_MANAGER* Manager() { return KCOM::DATABASE_MANAGER::GetInstance(); }
}  // namespace

// Created on first use and never deleted, so a static initialiser may install it and shutdown code
// may still call it.
OBJECT_DATABASE_LINK& OBJECT_DATABASE_LINK::Instance() {
  static auto* link = new OBJECT_DATABASE_LINK();
  return *link;
}

void OBJECT_DATABASE_LINK::SetDatabankName(const VYN_STRING& name) { DATABASE::SetDatabankName(name); }

const VYN_STRING& OBJECT_DATABASE_LINK::GetDatabankName() { return DATABASE::GetDatabankName(); }

bool OBJECT_DATABASE_LINK::Exists() { return Manager() != nullptr; }

void OBJECT_DATABASE_LINK::Create() {
  // A second call leaves the existing manager alone. The new pointer is not kept here; later calls
  // reach the manager through GetInstance.
  if (Manager() == nullptr) new KCOM::DATABASE_MANAGER();
}

// Deleting a null pointer does nothing, so this may be called when no manager exists.
void OBJECT_DATABASE_LINK::Delete() { delete Manager(); }

void OBJECT_DATABASE_LINK::Update() {
  if (KCOM::DATABASE_MANAGER* manager = Manager()) manager->Update();
}

bool OBJECT_DATABASE_LINK::AddDatabase(const char* path) {
  KCOM::DATABASE_MANAGER* manager = Manager();
  // Without a manager the path is not looked at and the answer is false.
  return manager != nullptr && manager->AddDatabase(path);
}

void OBJECT_DATABASE_LINK::SetDatabankShared(bool on) {
  if (KCOM::DATABASE_MANAGER* manager = Manager()) manager->SetDatabankShared(on);
}

void OBJECT_DATABASE_LINK::UnloadDatabanks() {
  KCOM::DATA_BANK::UnloadDatabanks();
  // The exit's flush of the read tasks follows: databanks still on their
  // way are cancelled rather than read and built during shutdown.
  KCOM::DATA_BANK::CancelPendingReads();
}

void OBJECT_DATABASE_LINK::PushReleaseFlag(bool on) { DATABASE::PushReleaseFlag(on); }
void OBJECT_DATABASE_LINK::PopReleaseFlag() { DATABASE::PopReleaseFlag(); }
void OBJECT_DATABASE_LINK::UnloadFileObjects() { COM_SERVICE::UnloadFileObjects(); }
void OBJECT_DATABASE_LINK::CloseDatabankDatabases() { COM_SERVICE::CloseDatabankDatabases(); }
void OBJECT_DATABASE_LINK::UnloadDynamicObjects() { COM_SERVICE::UnloadDynamicObjects(); }

}  // namespace VYN::KSERV
