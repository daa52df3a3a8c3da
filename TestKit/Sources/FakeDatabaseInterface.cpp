/*
 * Counts the fakes its factory makes and answers connection calls from each fake's own copy of the
 * installed settings.
 */
#include "TestKit/Sources/FakeDatabaseInterface.h"

namespace VYN::TEST {

DATABASE_INTERFACE* FAKE_DATABASE_INTERFACE::Make() {
  ++s_created;
  return new FAKE_DATABASE_INTERFACE(s_prototype);
}

void FAKE_DATABASE_INTERFACE::Install(const SETTINGS& settings) {
  s_prototype = settings;
  s_created = 0;
  DATABASE_INTERFACE::SetFactory(&Make);
}

void FAKE_DATABASE_INTERFACE::Uninstall() { DATABASE_INTERFACE::SetFactory(nullptr); }

bool FAKE_DATABASE_INTERFACE::Connect(const VYN_STRING& name) {
  if (!m_settings.opens) return false;
  m_name = name;
  return true;
}

// With failedChecks at 2, the first two calls answer false and the third true.
bool FAKE_DATABASE_INTERFACE::IsNoError() { return m_checks++ >= m_settings.failedChecks; }

}  // namespace VYN::TEST
