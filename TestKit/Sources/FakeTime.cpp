/*
 * Starts a settable clock with frame-rate sampling begun, and can install it process-wide.
 */
#include "TestKit/Sources/FakeTime.h"

namespace VYN {

FAKE_TIME::FAKE_TIME(float ms) : m_now(ms) { StartFpsSampling(); }

FAKE_TIME* FAKE_TIME::Install(float ms) {
  auto* fake = new FAKE_TIME(ms);
  KCORE::TIME::SetInstance(fake);
  return fake;
}

}  // namespace VYN
