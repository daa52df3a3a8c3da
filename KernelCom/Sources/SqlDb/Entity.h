#pragma once
// The record sets of one entity's life in the authoring database:
// - ENTITY, its row of EntityIdTable (insert, lookups by id and by name,
//   the last data id raised after a new version);
// - DATA_HISTORY, its version rows (the first row, a new version per
//   platform, existence of a version);
// - ENTITY_HISTORY, its live versions with their authors;
// - CHECK_ENTITY, its check-out state together with the connection's
//   checked user (the one check-out belongs to);
// - GET_ENTITY, one version with its type, folders and source file.
// All are single-row record sets on the authoring connection; every value is
// bound. A database failure keeps its text (GetErrorText) and answers false,
// 0 or "".

#include <cstdint>
#include <string>
#include <vector>

#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelCom/Sources/SqlDb/SqlStatements.h"
#include "MFC_Wrapper/Sources/Database/RecordSet.h"

namespace VYN::KCOM {

class SQL_DATABASE;

// Platform codes of the version counters and folders.
enum AUTHORING_PLATFORM : int32_t { PLATFORM_PC = 0, PLATFORM_PS2 = 1, PLATFORM_XBOX = 2 };

class ENTITY : public WMFC::RECORD_SET {
 public:
  // Without a database: unusable, says nothing.
  ENTITY();
  explicit ENTITY(SQL_DATABASE* database);
  ~ENTITY() override;

  bool Insert(int32_t typeId, int32_t entityId, int32_t creatorId, const VYN_STRING& name);
  // Both leave the record set open (deleted entities are found too).
  bool OpenById(int32_t typeId, int32_t entityId);
  bool OpenByName(int32_t typeId, const VYN_STRING& name);
  int32_t CountRows();
  bool IsEmpty() const { return IsBOF() && IsEOF(); }

  const char* GetLastNamedId() const { return m_row.lastNamedId.c_str(); }
  int32_t GetEntityId() const { return m_row.entityId; }
  int32_t GetTypeId() const { return m_row.typeId; }
  int32_t GetLastDataId() const { return m_row.lastDataId; }
  int32_t GetCreatorId() const { return m_row.creatorId; }
  bool IsChecked() const { return m_row.checked != 0; }
  int32_t GetCheckUserId() const { return m_row.checkUserId; }

  // The record set's fields only: nothing writes them back.
  void SetTypeId(int32_t value) { m_row.typeId = value; }
  void SetEntityId(int32_t value) { m_row.entityId = value; }
  void SetCreatorId(int32_t value) { m_row.creatorId = value; }
  void SetLastDataId(int32_t value) { m_row.lastDataId = value; }
  void SetLastTagedDataId(int32_t value) { m_row.lastTagedDataId = value; }
  void SetLastNamedId(const VYN_STRING& value) { m_row.lastNamedId = value.GetBuffer(); }
  void SetChecked(int32_t value) { m_row.checked = value; }
  void SetCheckUserId(int32_t value) { m_row.checkUserId = value; }

  bool IncrementLastDataId(int32_t typeId, int32_t entityId);

 private:
  struct FIELDS {
    int32_t typeId = 0;
    int32_t entityId = 0;
    int32_t creatorId = 0;
    int32_t lastDataId = 0;
    int32_t lastTagedDataId = 0;
    std::string lastNamedId;
    int32_t checked = 0;
    int32_t checkUserId = 0;
  };
  bool OpenRow(SQL_TEXT statement, const std::vector<PLATFORM::ODBC_PARAM>& params);

  SQL_DATABASE* m_sql;
  FIELDS m_row;
};

class DATA_HISTORY : public WMFC::RECORD_SET {
 public:
  explicit DATA_HISTORY(SQL_DATABASE* database);
  ~DATA_HISTORY() override;

  bool InsertFirst(int32_t dataId, int32_t typeId, int32_t entityId, const VYN_STRING& name, int32_t sourceFileId);
  // A copy of version v with the next version number, the platform's
  // counter raised and its folder the default one. False with "Unknown
  // Data" when v is missing or deleted, and for a platform code other than
  // 0, 1 and 2 ("Unknown Platform"); nothing is written then.
  bool NewVersion(int32_t typeId, int32_t entityId, int32_t version, int32_t platform);
  bool Exists(int32_t typeId, int32_t entityId, int32_t version);

 private:
  SQL_DATABASE* m_sql;
};

class ENTITY_HISTORY : public WMFC::RECORD_SET {
 public:
  explicit ENTITY_HISTORY(SQL_DATABASE* database);
  ~ENTITY_HISTORY() override;

  // True with a row; else "Unknown Data". Open in both cases when the
  // statement ran.
  bool Open(int32_t typeId, int32_t entityId, bool newestFirst);
  bool OpenLatest(int32_t typeId, int32_t entityId);
  // The row's name (the outputs filled, the date as "dd/mm/yy HH:MM"), or
  // "" at the end with the outputs untouched. Valid until the next call.
  const VYN_STRING& FirstVersion(int32_t* version, int32_t* pcVersion, int32_t* ps2Version, int32_t* xboxVersion,
                                 VYN_STRING* trigramme, VYN_STRING* dateText);
  const VYN_STRING& NextVersion(int32_t* version, int32_t* pcVersion, int32_t* ps2Version, int32_t* xboxVersion,
                                VYN_STRING* trigramme, VYN_STRING* dateText);
  bool IsEmpty() const { return IsBOF() && IsEOF(); }

 private:
  bool OpenStatement(SQL_TEXT statement, int32_t typeId, int32_t entityId);
  const VYN_STRING& ReadRow(int32_t* version, int32_t* pcVersion, int32_t* ps2Version, int32_t* xboxVersion,
                            VYN_STRING* trigramme, VYN_STRING* dateText);

  SQL_DATABASE* m_sql;
  VYN_STRING m_name;
};

class CHECK_ENTITY : public WMFC::RECORD_SET {
 public:
  explicit CHECK_ENTITY(SQL_DATABASE* database);
  ~CHECK_ENTITY() override;

  // The entity's check-out row with the connection's current user (its
  // trigram and id). The caller tests IsEmpty.
  void Open(int32_t typeId, int32_t entityId);
  bool IsEmpty() const { return IsBOF() && IsEOF(); }
  bool IsChecked() const { return GetLong(2) != 0; }
  int32_t GetCheckUserId() const { return GetLong(3); }
  std::string GetLogin() const { return GetText(4); }
  int32_t GetUserId() const { return GetLong(5); }

  // On the open row's entity. False (with a text) without an open row.
  bool Release();
  bool CheckOut();
  bool SetStateTwo();
  bool ClearChecked();

 private:
  bool RunOnRow(SQL_TEXT statement, bool withUser);

  SQL_DATABASE* m_sql;
};

class GET_ENTITY : public WMFC::RECORD_SET {
 public:
  explicit GET_ENTITY(SQL_DATABASE* database);
  ~GET_ENTITY() override;

  // Each leaves the record set open; the caller tests IsEmpty.
  void OpenLatestPublishedById(int32_t typeId, int32_t entityId);
  void OpenLatestPublishedByName(int32_t typeId, const VYN_STRING& name);
  void OpenLatestById(int32_t typeId, int32_t entityId);
  void OpenLatestByName(int32_t typeId, const VYN_STRING& name);
  // Platform 0 PC, 1 PS2, 2 XBOX; another code opens nothing ("Unknown
  // Platform").
  void OpenPlatformVersion(int32_t typeId, int32_t entityId, int32_t platform, int32_t platformVersion);
  bool IsEmpty() const { return IsBOF() && IsEOF(); }

  int32_t GetTypeId() const { return GetLong(0); }
  int32_t GetEntityId() const { return GetLong(1); }
  int32_t GetVersionNumber() const { return GetLong(2); }
  int32_t GetPCVersionNumber() const { return GetLong(3); }
  int32_t GetPS2VersionNumber() const { return GetLong(4); }
  int32_t GetXBOXVersionNumber() const { return GetLong(5); }
  std::string GetTypeName() const { return GetText(6); }
  std::string GetNamedId() const { return GetText(7); }
  std::string GetPathName() const { return GetText(8); }
  std::string GetPCPathName() const { return GetText(9); }
  std::string GetPS2PathName() const { return GetText(10); }
  std::string GetXBOXPathName() const { return GetText(11); }
  std::string GetSourceFileName() const { return GetText(12); }
  bool IsStateTwo() const { return GetLong(13) == 2; }

  // Stamps the current row's version with the server's date as its last
  // access date.
  bool TouchAccessDate();

 private:
  void OpenStatement(SQL_TEXT statement, const std::vector<PLATFORM::ODBC_PARAM>& params);

  SQL_DATABASE* m_sql;
};

}  // namespace VYN::KCOM
