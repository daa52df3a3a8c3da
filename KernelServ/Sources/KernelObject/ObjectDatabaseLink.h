#pragma once
// The database-manager link (DATABASE_MANAGER_LINK) over the object
// database: the application creates, drives and deletes the real
// KCOM::DATABASE_MANAGER through it, and shuts the databases down through
// the object services. The program installs it from a static initialiser
// (ObjectDatabaseLinkRegistration.cpp), so it is in use from start-up on.

#include "KernelServ/Sources/KernelObject/ServiceLinks.h"

namespace VYN::KSERV {

class OBJECT_DATABASE_LINK : public DATABASE_MANAGER_LINK {
 public:
  void SetDatabankName(const VYN_STRING& name) override;
  const VYN_STRING& GetDatabankName() override;
  bool Exists() override;
  void Create() override;
  void Delete() override;
  void Update() override;
  bool AddDatabase(const char* path) override;
  void SetDatabankShared(bool on) override;
  // Force-unloads every loaded databank that is not persistent and cancels
  // the databank reads still queued or running.
  void UnloadDatabanks() override;
  void PushReleaseFlag(bool on) override;
  void PopReleaseFlag() override;
  void UnloadFileObjects() override;
  void CloseDatabankDatabases() override;
  void UnloadDynamicObjects() override;

  // The one link of the program.
  static OBJECT_DATABASE_LINK& Instance();
};

}  // namespace VYN::KSERV
