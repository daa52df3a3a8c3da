#pragma once
// The engine's pseudo-random numbers. Every place of the engine and the game
// that draws a random number uses these two functions, never the C library's,
// so that a given seed yields the same sequence on every platform the data
// was authored for: a linear congruential generator (state x 214013 + 2531011)
// whose results are the bits 16 to 30 of the state.
//
// The state belongs to the calling thread and starts at seed 1 on every
// thread, as the original platform's run-time library did.

#include <cstdint>

namespace VYN {

constexpr int32_t VYN_RAND_MAX = 0x7FFF;

// Next value of the calling thread's sequence, 0 to VYN_RAND_MAX.
int32_t rand();

// Restarts the calling thread's sequence from the given seed.
void srand(uint32_t seed);

}  // namespace VYN
