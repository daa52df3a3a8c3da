/*
 * Holds one process-wide record of settings and, in it, the single authoring-database interface.
 * State() builds the record on first use, so the setters work however early they are called.
 * Connect is where an interface enters: the factory makes it, then it is stored, connected and
 * checked for its version. The databaseConnect flag steers the rest, since Reconnect and
 * Disconnect answer true without touching the interface while it is off.
 */
#include "KernelCom/Sources/Database/DatabaseService.h"

#include <vector>

#include "KernelCom/Sources/Database/DatabaseInterface.h"
#include "KernelCore/Sources/File/FilesManagerAbc.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {

namespace {

struct PLATFORM {
  // GetPlatformName takes a list position, not this id.
  int32_t id;
  VYN_STRING name;
};

struct SERVICE_STATE {
  DATABASE_INTERFACE* sql = nullptr;
  bool databaseConnect = true;
  bool databankEnabled = true;
  bool ps2Emulation = false;
  bool zoneRegistrationOff = false;
  VYN_STRING userLogin;
  VYN_STRING lastError{"No Error"};
  VYN_STRING expectedVersion;
  std::vector<int32_t> languages;
  std::vector<int32_t> secondList;
  std::vector<PLATFORM> platforms;
};

SERVICE_STATE& State() {
  static SERVICE_STATE state;
  return state;
}

// Kept outside SERVICE_STATE, so Reset leaves an installed factory in place.
DATABASE_INTERFACE::FACTORY g_factory = nullptr;

void DeleteInterface() {
  delete State().sql;
  // Clearing the pointer makes IsConnected answer false and a second call harmless.
  State().sql = nullptr;
}

}  // namespace

DATABASE_INTERFACE* DATABASE_INTERFACE::Create() { return g_factory ? g_factory() : nullptr; }
void DATABASE_INTERFACE::SetFactory(FACTORY factory) { g_factory = factory; }
bool DATABASE_INTERFACE::HasFactory() { return g_factory != nullptr; }

void DATABASE_SERVICE::SetDatabaseConnect(bool on) { State().databaseConnect = on; }
bool DATABASE_SERVICE::IsDatabaseConnect() { return State().databaseConnect; }
void DATABASE_SERVICE::SetDatabankEnabled(bool on) { State().databankEnabled = on; }
bool DATABASE_SERVICE::IsDatabankEnabled() { return State().databankEnabled; }

void DATABASE_SERVICE::SetPS2Emulation(bool on) {
  State().ps2Emulation = on;
  FILES_MANAGER_ABC::SetPS2Emulation(on);
}

bool DATABASE_SERVICE::IsPS2Emulation() { return State().ps2Emulation; }
void DATABASE_SERVICE::SetUserLogin(const VYN_STRING& login) { State().userLogin = login; }
VYN_STRING& DATABASE_SERVICE::GetUserLogin() { return State().userLogin; }
bool DATABASE_SERVICE::IsZoneRegistrationOff() { return State().zoneRegistrationOff; }
void DATABASE_SERVICE::SetZoneRegistrationOff(bool on) { State().zoneRegistrationOff = on; }

DATABASE_INTERFACE* DATABASE_SERVICE::GetSqlDatabase() { return State().sql; }
bool DATABASE_SERVICE::IsConnected() { return State().sql != nullptr; }

bool DATABASE_SERVICE::ConnectIfEnabled(const VYN_STRING& name) {
  return State().databaseConnect ? Connect(name) : true;
}

bool DATABASE_SERVICE::Reconnect(const VYN_STRING& name) {
  SERVICE_STATE& s = State();
  if (!s.databaseConnect) return true;
  if (s.sql && s.sql->GetDataSourceName() == name) return true;
  // The old connection is gone from here on, even when connecting to the new name fails.
  DeleteInterface();
  return Connect(name);
}

bool DATABASE_SERVICE::Connect(const VYN_STRING& name) {
  SERVICE_STATE& s = State();
  // With databaseConnect on, the old interface goes before a new one is asked for. With it off,
  // the old one stays until Create has delivered a replacement, so it survives when no factory is
  // installed.
  if (s.sql && s.databaseConnect) DeleteInterface();
  DATABASE_INTERFACE* sql = DATABASE_INTERFACE::Create();
  if (!sql) {
    s.lastError = "No authoring database available";
    return false;
  }
  if (s.sql) delete s.sql;  // an interface kept while DatabaseConnect was off
  s.sql = sql;
  if (!sql->Connect(name)) {
    // The text has to be fetched before the interface that supplies it is deleted.
    s.lastError = sql->GetErrorText();
    DeleteInterface();
    return false;
  }
  while (!sql->IsNoError()) {
    VYN_STRING caption = sql->GetErrorText();
    if (EngineMessageBox(nullptr, "Database Connection Error", caption.GetBuffer(), EMBF_RETRYCANCEL) != EMB_RETRY)
      return false;
  }
  // SetExpectedVersion has to be called before Connect, as its value is what the stored "Database"
  // version must equal.
  if (CheckVersion(VYN_STRING("Database"), s.expectedVersion)) return true;
  if (s.databaseConnect) DeleteInterface();
  return false;
}

bool DATABASE_SERVICE::Disconnect() {
  SERVICE_STATE& s = State();
  if (!s.databaseConnect) return true;
  if (!s.sql) return false;
  DeleteInterface();
  return true;
}

bool DATABASE_SERVICE::CheckVersion(const VYN_STRING& name, const VYN_STRING& expected) {
  SERVICE_STATE& s = State();
  // A missing interface counts as a wrong version and shows the same box.
  if (s.sql && s.sql->GetDatabaseVersion(name) == expected) return true;
  s.lastError.Format("Invalid version of %s, please check!!!!", name.GetBuffer());
  EngineMessageBox(nullptr, s.lastError.GetBuffer(), "DATABASE ERROR", EMBF_OK);
  return false;
}

const VYN_STRING& DATABASE_SERVICE::GetLastError() { return State().lastError; }
void DATABASE_SERVICE::SetExpectedVersion(const VYN_STRING& version) { State().expectedVersion = version; }

bool DATABASE_SERVICE::IsValidEntityName(const VYN_STRING& name) {
  if (name.GetSize() > MAX_ENTITY_NAME) return false;
  for (int32_t i = 0; i < name.GetSize(); ++i) {
    const char c = name.GetChar(i);
    // Plain ASCII ranges, so an accented letter fails: "Door_01" passes, "Door 01" stops at the
    // space.
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

const VYN_STRING& DATABASE_SERVICE::GetInvalidNameMessage() {
  // The hex escapes are single Latin-1 bytes; the one before "res" ends there because r is not a
  // hex digit.
  static const VYN_STRING message(
      "Nom non autoris\xE9 - N'utilisez que les caract\xE8res 'A-Z' 'a-z' '_' '0-9'");
  return message;
}

void DATABASE_SERVICE::AddDefaultLanguage() { AddLanguage(1); }
// Duplicates are kept: two calls with 1 leave two entries.
void DATABASE_SERVICE::AddLanguage(int32_t language) { State().languages.push_back(language); }
int32_t DATABASE_SERVICE::GetLanguageCount() { return static_cast<int32_t>(State().languages.size()); }

int32_t DATABASE_SERVICE::GetLanguageAt(int32_t i) {
  const auto& list = State().languages;
  return i >= 0 && i < static_cast<int32_t>(list.size()) ? list[static_cast<size_t>(i)] : 0;
}

void DATABASE_SERVICE::AddPlatform(int32_t id, const VYN_STRING& name) { State().platforms.push_back({id, name}); }

const VYN_STRING& DATABASE_SERVICE::GetPlatformName(int32_t i) {
  static const VYN_STRING pc("PC");
  const auto& list = State().platforms;
  if (i < 0 || i >= static_cast<int32_t>(list.size())) return pc;
  // The reference points into the vector, so it holds only until the next AddPlatform or Reset.
  return list[static_cast<size_t>(i)].name;
}

void DATABASE_SERVICE::Reset() {
  DeleteInterface();
  // The assignment overwrites the raw sql pointer, so the interface has to be deleted first.
  State() = SERVICE_STATE();
}

}  // namespace VYN
