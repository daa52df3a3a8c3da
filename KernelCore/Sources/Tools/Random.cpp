/*
 * Steps a separate generator state on each thread, so seeding one thread leaves the others'
 * sequences alone.
 */
#include "KernelCore/Sources/Tools/Random.h"

namespace VYN {

namespace {
thread_local uint32_t t_randomState = 1;
}  // namespace

int32_t rand() {
  // The unsigned arithmetic wraps at 32 bits. From seed 1 the state becomes 2745024, whose upper
  // bits give 41.
  t_randomState = t_randomState * 214013u + 2531011u;
  return static_cast<int32_t>((t_randomState >> 16) & 0x7FFFu);
}

void srand(uint32_t seed) { t_randomState = seed; }

}  // namespace VYN
