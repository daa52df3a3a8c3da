#pragma once
// Process-wide loading settings and the connection to the authoring
// database.
//
// The application hands the ini values over during start-up: EnableDatabank
// (objects come from databank files), DatabaseConnect (the studio's SQL
// database is connected, with the data source DatabaseName and the login
// UserDBLogin) and PS2Emulation (console file timing). Before that both
// IsDatabankEnabled and IsDatabaseConnect answer true.
//
// It also keeps the language list from which new big files take their
// language set, the platform names and the rule for entity names.

#include <cstdint>

namespace VYN {

class DATABASE_INTERFACE;
class VYN_STRING;

class DATABASE_SERVICE {
 public:
  static constexpr int32_t MAX_ENTITY_NAME = 31;

  // ---- settings ----
  static void SetDatabaseConnect(bool on);
  static bool IsDatabaseConnect();
  static void SetDatabankEnabled(bool on);
  static bool IsDatabankEnabled();
  // Stores the flag and passes it to the file layer.
  static void SetPS2Emulation(bool on);
  static bool IsPS2Emulation();
  static void SetUserLogin(const VYN_STRING& login);
  static VYN_STRING& GetUserLogin();
  static bool IsZoneRegistrationOff();
  static void SetZoneRegistrationOff(bool on);

  // ---- connection ----
  static DATABASE_INTERFACE* GetSqlDatabase();
  static bool IsConnected();
  // Connect when DatabaseConnect is set, else true at once.
  static bool ConnectIfEnabled(const VYN_STRING& name);
  // True at once when the open database has that name or DatabaseConnect is
  // off; otherwise the interface is dropped and Connect answers.
  static bool Reconnect(const VYN_STRING& name);
  static bool Connect(const VYN_STRING& name);
  // True without action when DatabaseConnect is off; false without
  // interface; otherwise the interface is deleted.
  static bool Disconnect();
  // The version recorded for name must equal expected; otherwise the
  // message "Invalid version of %s, please check!!!!" is kept and shown.
  static bool CheckVersion(const VYN_STRING& name, const VYN_STRING& expected);
  static const VYN_STRING& GetLastError();
  static void SetExpectedVersion(const VYN_STRING& version);

  // ---- objects and names ----
  // 2 when the class knows an object of that name (or id), else -2.
  static int32_t CheckObjectExists(int32_t classId, const VYN_STRING& name);
  static int32_t CheckObjectIdExists(int32_t classId, int32_t objectId);
  // At most 31 characters, each A-Z, a-z, 0-9 or '_'; "" is valid.
  static bool IsValidEntityName(const VYN_STRING& name);
  static const VYN_STRING& GetInvalidNameMessage();

  // ---- languages and platforms ----
  static void AddDefaultLanguage();
  static void AddLanguage(int32_t language);
  static int32_t GetLanguageCount();
  // 0 outside the list.
  static int32_t GetLanguageAt(int32_t i);
  static void AddPlatform(int32_t id, const VYN_STRING& name);
  // "PC" while the platform list is empty (and for an index outside it).
  static const VYN_STRING& GetPlatformName(int32_t i);

  // Every setting back to its start value, the interface deleted, the lists
  // emptied (shutdown and tests).
  static void Reset();
};

}  // namespace VYN
