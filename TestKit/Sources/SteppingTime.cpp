/*
 * Allocates the stepping clock and hands it to KCORE::TIME as its instance.
 */
#include "TestKit/Sources/SteppingTime.h"

namespace VYN::TEST {

STEPPING_TIME* STEPPING_TIME::Install(float stepMs, float startMs) {
  auto* time = new STEPPING_TIME(stepMs, startMs);
  KCORE::TIME::SetInstance(time);
  return time;
}

}  // namespace VYN::TEST
