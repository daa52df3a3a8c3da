// The long game's tests: events, threads, texts, blocks and held results,
// then objects made and let go too (the game itself in LongGameSupport.h).

#include "VM/Tests/LongGameSupport.h"

namespace VYN::VM {
namespace {

TEST_F(LongGame, EventsThreadsTextsBlocksAndHeldResultsStayBounded) { Play(false); }

// Each object a script was handed keeps its handle record until the records
// no word names come back.
TEST_F(LongGame, ObjectsMadeAndLetGoStayBoundedToo) {
  Play(true);
}

}  // namespace
}  // namespace VYN::VM
