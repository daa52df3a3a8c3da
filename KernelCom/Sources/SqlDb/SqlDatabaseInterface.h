#pragma once
// The authoring database interface over SQL: the one object through which
// the program uses the studio's authoring database (DATABASE_INTERFACE's SQL
// form, installed through its factory at start-up).
//
// It drives the connection (SQL_DATABASE), owns the nine record sets that
// keep query results between calls while it is connected, administers users
// and carries the entity life cycle (creation in one transaction, versions,
// deletion and undeletion by name or by source file, source files and
// links). The query mode tells which entity query the row getters read: 0
// none, 1 one selected entity, 2 a check-out state, 3 a list of entities.
// Every operation answers false, 0, -1 or "" on failure and leaves the
// reason in the error text; nothing throws. Texts returned as const char*
// stay valid until the same operation is called again. Main thread only.

#include <cstdint>
#include <string>

#include "KernelCom/Sources/Database/DatabaseInterface.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::KCOM {

class SQL_DATABASE;
class GET_ENTITY;
class GET_ENTITIES;
class CHECK_ENTITY;
class PARSE_ENTITY;
class CUSTOM_PARSE_ENTITY;
class CUSTOM_PARSE_FILE;
class ENTITY_HISTORY;
class TAG;
class TAG_HISTORY;

class SQL_DATABASE_INTERFACE : public DATABASE_INTERFACE {
 public:
  enum QUERY_MODE : int32_t { MODE_NONE = 0, MODE_ENTITY = 1, MODE_CHECK = 2, MODE_LIST = 3 };

  // Makes DATABASE_INTERFACE::Create answer this form (unless a factory is
  // installed already: tests keep theirs).
  static void InstallFactory();

  SQL_DATABASE_INTERFACE();
  // Deletes the record sets; an interface that connected (or tried to)
  // closes and releases the connection.
  ~SQL_DATABASE_INTERFACE() override;

  // ---- connection ----
  bool Connect(const VYN_STRING& dataSource) override;
  bool Reconnect(const VYN_STRING& dataSource);
  VYN_STRING GetDataSourceName() override;
  VYN_STRING GetErrorText() override { return VYN_STRING(m_errorText.c_str()); }
  bool IsNoError() override { return m_errorText == "No Error"; }
  void SetTimingQueries(bool on);
  bool IsTimingQueries() const;
  const char* GetServerDate();
  const char* GetDefaultPathName();
  VYN_STRING GetDatabaseVersion(const VYN_STRING& softwareName) override;
  // Milliseconds one fixed listing of 300 requested versions takes; -1 on
  // failure.
  float MeasureQueryTime();
  int32_t GetQueryMode() const { return m_mode; }

  // ---- users ----
  // Both need the add-user right; the trigram is three letters A-Z. On
  // PostgreSQL the user is granted the authoring tables first.
  bool CreateUser(const VYN_STRING& trigram, bool access, bool addUser, bool deleteRight, bool purge, bool update);
  // False too when the repeated check of the login fails (the connection
  // is closed then).
  bool UpdateUserRights(const VYN_STRING& trigram, bool access, bool addUser, bool deleteRight, bool purge,
                        bool update);
  bool CanAccess() const;
  bool CanAddUser() const;
  bool CanDelete() const;
  bool CanPurge() const;
  bool CanUpdate() const;
  const char* GetCurrentUserTrigram();
  int32_t GetUserCount() const;
  VYN_STRING GetUserInfo(int32_t index, bool* access, bool* addUser, bool* deleteRight, bool* purge,
                         bool* update) const;

  // ---- types ----
  bool HasType(int32_t typeId) override;
  bool AddType(int32_t typeId, const VYN_STRING& typeName) override;
  const char* GetFirstType(int32_t* typeId);
  const char* GetNextType(int32_t* typeId);

  // ---- entities ----
  bool ValidateNamedId(const VYN_STRING& name);
  // Refuses a type missing from the type table; all or nothing.
  int32_t CreateEntity(int32_t typeId, const VYN_STRING& name, const VYN_STRING& sourceFile) override;
  bool CreateVersion(int32_t typeId, int32_t entityId, int32_t version, int32_t platform);
  int32_t GetEntityId(int32_t typeId, const VYN_STRING& name);
  const char* GetEntityName(int32_t typeId, int32_t entityId);
  // Deletion and undeletion need the delete right.
  bool DeleteEntity(int32_t typeId, const VYN_STRING& name);
  bool UndeleteEntity(int32_t typeId, const VYN_STRING& name);
  bool DeleteEntitiesOfFile(const VYN_STRING& sourceFile);
  bool UndeleteEntitiesOfFile(const VYN_STRING& sourceFile);
  // For the selected entity (mode 1).
  bool SetSourceFile(const VYN_STRING& fileName);

  // ---- files ----
  bool AddFile(const VYN_STRING& fileName);
  bool FileExists(const VYN_STRING& fileName);
  bool LinkFiles(const VYN_STRING& mainFile, const VYN_STRING& linkedFile);
  const char* GetMainFileOfLink(const VYN_STRING& linkedFile);

  // ---- the current row (modes 1 and 3) ----
  int32_t GetRowTypeId();
  int32_t GetRowEntityId() override;
  const char* GetRowNamedId();
  VYN_STRING GetRowTypeName() override;
  const char* GetRowPCPathName();
  const char* GetRowPS2PathName();
  const char* GetRowXBOXPathName();
  VYN_STRING GetRowSourceFileName() override;
  int32_t GetRowVersionNumber();
  int32_t GetRowPCVersionNumber();
  int32_t GetRowPS2VersionNumber();
  int32_t GetRowXBOXVersionNumber();

  // ---- one entity (mode 1) ----
  bool SelectVersionedEntity(int32_t typeId, int32_t entityId);
  bool SelectVersionedEntityByName(int32_t typeId, const VYN_STRING& name);
  bool SelectEntity(int32_t typeId, int32_t entityId);
  bool SelectEntityByName(int32_t typeId, const VYN_STRING& name) override;
  bool SelectEntityVersion(int32_t typeId, int32_t entityId, int32_t version, int32_t platform);
  void CloseEntity() override;
  bool TouchEntity();

  // ---- entity lists (mode 3) ----
  void AddRequest(int32_t typeId, int32_t entityId, int32_t version, int32_t platformVersion);
  void AddRequestById(int32_t typeId, int32_t entityId);
  void AddRequestByName(int32_t typeId, const VYN_STRING& name);
  int32_t GetRequestCount() const;
  bool GetRequest(int32_t index, int32_t* typeId, int32_t* entityId) const;
  void ClearRequests();
  bool RetrieveRequestedVersions(int32_t platform);
  bool RetrieveByFolder(int32_t platform, const VYN_STRING& folder);
  bool RetrieveLatest(bool allVersions);
  bool MoveFirstEntity();
  bool MoveNextEntity();
  void CloseEntityList();

  // ---- check-out (mode 2), for the connection's user ----
  bool OpenCheckState(int32_t typeId, int32_t entityId);
  bool IsCheckedOut();
  int32_t GetCheckUserId();
  int32_t GetHostUserId();
  bool CheckOut();
  bool CheckIn();
  void CloseCheckState();

  // ---- listings ----
  bool ParseEntities(int32_t typeId);
  const char* GetFirstParsedEntity(int32_t* entityId);
  const char* GetNextParsedEntity(int32_t* entityId);
  void CloseParsedEntities();
  // Row counts: -1 failed, 0 nothing (closed), else the count.
  int32_t ParseEntitiesLike(int32_t typeId, const VYN_STRING& pattern, bool onlyPublished);
  int32_t ParseEntitiesOfFile(const VYN_STRING& fileName);
  int32_t ParseEntityById(int32_t typeId, int32_t entityId, bool onlyPublished);
  int32_t ParseLiveEntityByName(int32_t typeId, const VYN_STRING& name);
  int32_t ParseDeletedEntityByName(int32_t typeId, const VYN_STRING& name);
  const char* GetFirstCustomEntity(int32_t* typeId, int32_t* entityId, int32_t* version, int32_t* pcVersion,
                                   int32_t* ps2Version, int32_t* xboxVersion, VYN_STRING* dateText);
  const char* GetNextCustomEntity(int32_t* typeId, int32_t* entityId, int32_t* version, int32_t* pcVersion,
                                  int32_t* ps2Version, int32_t* xboxVersion, VYN_STRING* dateText);
  void CloseCustomEntities();
  bool ParseSceneFiles();
  bool ParseDeletedSceneFiles();
  const char* GetFirstSceneFile(int32_t* fileId);
  const char* GetNextSceneFile(int32_t* fileId);
  void CloseSceneFiles();
  bool OpenEntityHistory(int32_t typeId, int32_t entityId, bool newestFirst);
  bool OpenLatestEntityHistory(int32_t typeId, int32_t entityId);
  const char* GetFirstHistoryVersion(int32_t* version, int32_t* pcVersion, int32_t* ps2Version, int32_t* xboxVersion,
                                     VYN_STRING* trigramme, VYN_STRING* dateText);
  const char* GetNextHistoryVersion(int32_t* version, int32_t* pcVersion, int32_t* ps2Version, int32_t* xboxVersion,
                                    VYN_STRING* trigramme, VYN_STRING* dateText);
  void CloseEntityHistory();

  // ---- tags ----
  bool OpenTags();
  bool OpenTag(const VYN_STRING& tagName);
  // The tag's name ("" at the end).
  VYN_STRING GetNextTag(int32_t* tagId, VYN_STRING* dateText, VYN_STRING* trigramme);
  void CloseTags();
  bool OpenTagHistory(const VYN_STRING& tagName);
  bool OpenTagHistoryOfEntity(int32_t tagId, int32_t typeId, int32_t entityId);
  bool GetNextTaggedVersion(int32_t* tagId, int32_t* typeId, int32_t* entityId, int32_t* version,
                            int32_t* versionNumber, int32_t* fileIndex, int32_t* position);
  void CloseTagHistory();
  bool CreateTag(const VYN_STRING& tagName);
  bool SetTaggedVersion(int32_t tagId, int32_t typeId, int32_t entityId, int32_t version, int32_t versionNumber,
                        int32_t fileIndex, int32_t position);
  bool RemoveTaggedVersions(int32_t typeId, int32_t entityId, int32_t version);

 private:
  bool IsConnected() const { return m_getEntity != nullptr; }
  bool RequireConnection();
  void DeleteRecordSets();
  // Mode 1, the open, then FinishSelect.
  template <typename OPEN>
  bool SelectWith(OPEN open);
  bool FinishSelect();
  bool FinishRetrieve(bool opened);
  int32_t FinishCustomParse(bool opened, int32_t count);
  bool SetDeleted(bool byFile, int32_t typeId, const VYN_STRING& text, bool deleted);
  void KeepError(const char* text);
  const char* Keep(std::string* slot, const char* text);

  SQL_DATABASE* m_sql = nullptr;
  int32_t m_mode = MODE_NONE;
  std::string m_errorText = "No Error";
  GET_ENTITY* m_getEntity = nullptr;
  GET_ENTITIES* m_getEntities = nullptr;
  CHECK_ENTITY* m_checkEntity = nullptr;
  PARSE_ENTITY* m_parseEntity = nullptr;
  CUSTOM_PARSE_ENTITY* m_customParseEntity = nullptr;
  ENTITY_HISTORY* m_entityHistory = nullptr;
  TAG* m_tag = nullptr;
  TAG_HISTORY* m_tagHistory = nullptr;
  CUSTOM_PARSE_FILE* m_customParseFile = nullptr;
  // The strings the operations hand out.
  std::string m_texts[16];
};

}  // namespace VYN::KCOM
