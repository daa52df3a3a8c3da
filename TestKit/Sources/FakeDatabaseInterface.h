#pragma once
// An authoring database in memory: what its connection answers is set by
// the test. Install makes DATABASE_INTERFACE::Create hand out new fakes that
// copy the settings of the prototype given.

#include <cstdint>
#include <string>

#include "KernelCom/Sources/Database/DatabaseInterface.h"

namespace VYN::TEST {

struct FAKE_DATABASE_SETTINGS {
  bool opens = true;
  // The connection reports working after this many failed checks.
  int32_t failedChecks = 0;
  std::string version = "1";
  std::string error = "No Error";
};

class FAKE_DATABASE_INTERFACE : public DATABASE_INTERFACE {
 public:
  using SETTINGS = FAKE_DATABASE_SETTINGS;

  explicit FAKE_DATABASE_INTERFACE(const SETTINGS& settings) : m_settings(settings) { ++s_alive; }
  ~FAKE_DATABASE_INTERFACE() override { --s_alive; }

  // Create answers fakes with these settings from now on; Uninstall removes
  // the factory.
  static void Install(const SETTINGS& settings);
  static void Uninstall();
  static int32_t GetAliveCount() { return s_alive; }
  static int32_t GetCreatedCount() { return s_created; }

  bool Connect(const VYN_STRING& name) override;
  bool IsNoError() override;
  VYN_STRING GetErrorText() override { return VYN_STRING(m_settings.error.c_str()); }
  VYN_STRING GetDatabaseVersion(const VYN_STRING&) override { return VYN_STRING(m_settings.version.c_str()); }
  VYN_STRING GetDataSourceName() override { return m_name; }
  bool HasType(int32_t) override { return false; }
  bool AddType(int32_t, const VYN_STRING&) override { return false; }
  bool SelectEntityByName(int32_t, const VYN_STRING&) override { return false; }
  int32_t CreateEntity(int32_t, const VYN_STRING&, const VYN_STRING&) override { return 0; }
  int32_t GetRowEntityId() override { return 0; }
  VYN_STRING GetRowSourceFileName() override { return VYN_STRING(); }
  VYN_STRING GetRowTypeName() override { return VYN_STRING(); }
  void CloseEntity() override {}

 private:
  SETTINGS m_settings;
  VYN_STRING m_name;
  int32_t m_checks = 0;
  static inline int32_t s_alive = 0;
  static inline int32_t s_created = 0;
  static inline SETTINGS s_prototype;
  static DATABASE_INTERFACE* Make();
};

}  // namespace VYN::TEST
