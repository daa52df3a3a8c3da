#pragma once
// The long game: byte code that, round after round (a round a scheduler
// pass, as a game's scripts do a frame's work), makes and lets go objects
// of several classes, raises events from inside engine calls and in loops,
// starts threads that end, grows and frees texts and dynamic blocks, and
// stores reference results into slots that hold references. Once the first
// rounds have made what stays (the pools' first chunks, the lists' room),
// thousands more leave the engine heap's used bytes, the pools' chunks, the
// live objects and the listed threads where they were. A mix adds code of
// its own to the game's start and rounds, and may restart the machine
// every so many rounds (the program's static destructor letting go of
// what the game holds).

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Memory/MemPoolHeader.h"
#include "VM/Tests/EngineCallTestSupport.h"

namespace VYN::VM {

using KCOM::TEST_1;

// A communicator class whose methods answer a reference to a TEST_1: a new
// one (Make) or the one PROBE::s_held names (Same).
inline constexpr int32_t LONG_GAME_MAKER_CLASS_ID = 777141;
class LONG_GAME_MAKER final : public KCOM::COMMUNICATOR {
 public:
  using COMMUNICATOR::COMMUNICATOR;
  static KCOM::COMMUNICATOR_DESCRIPTOR* Descriptor() {
    static KCOM::COMMUNICATOR_DESCRIPTOR descriptor(VYN_STRING("LONG_GAME_MAKER"), LONG_GAME_MAKER_CLASS_ID, nullptr,
                                                    static_cast<int32_t>(sizeof(LONG_GAME_MAKER)), &Init,
                                                    VYN_STRING(""), nullptr);
    return &descriptor;
  }
  static int32_t Make() { return Descriptor()->GetMethodCount() - 2; }
  static int32_t Same() { return Descriptor()->GetMethodCount() - 1; }

 private:
  static int32_t Construct(void* self, void*, void* arguments) {
    new (self) LONG_GAME_MAKER(Descriptor(), static_cast<COM_HANDLE*>(arguments));
    return 0;
  }
  static int32_t Destruct(void* self, void*, void*) {
    static_cast<LONG_GAME_MAKER*>(self)->~LONG_GAME_MAKER();
    return 0;
  }
  static void Init(KCOM::CLASS_DESCRIPTOR* descriptor) {
    descriptor->SetConstructDestruct(&Construct, &Destruct);
    for (METHOD_CALLBACK callback : {&PROBE::NewObject, &PROBE::HeldObject}) {
      auto* method = new METHOD_DESCRIPTOR();
      method->SetReturnType(nullptr, nullptr, TEST_1::GetDescriptor());
      descriptor->AddMethod(descriptor->GetMethodCount(), method, callback);
    }
  }
};

// Class 0's static word w: its address, and the code that adds one to it.
inline std::string GameWord(int32_t w) { return "    59.47 i16 0\n    59.9 i32 " + std::to_string(4 * w) + "\n"; }
inline std::string CountInWord(int32_t w) {
  return GameWord(w) + "    59.10\n    59.9 i32 1\n" + GameWord(w) + "    59.46\n";
}
inline std::string GameCall(int32_t classId, int32_t method, int32_t reference, const std::string& result) {
  return GameWord(reference) + result + "    60.0 i32 " + std::to_string(classId) + " i32 " + std::to_string(method) +
         " i32 0\n";
}
inline std::string MakeInWord(int32_t w, int32_t classId, int32_t kind) {
  return GameWord(w) + "    59.11\n    60.1 i32 " + std::to_string(classId) + " i32 " + std::to_string(kind) + "\n";
}
inline std::string DeleteInWord(int32_t w, int32_t classId, int32_t kind) {
  return GameWord(w) + "    59.11\n    60.2 i32 " + std::to_string(classId) + " i32 " + std::to_string(kind) + "\n";
}
// A local text at byte b of class 0's statics, grown twice, then destroyed.
inline std::string TextRound(int32_t b, const std::string& text) {
  const std::string at = "    59.47 i16 0\n    59.9 i32 " + std::to_string(b) + "\n";
  const std::string grow = at + "    59.11\n" + at + "    17.9\n";
  return at + "    59.11\n" + TEST::Literal(2, text) + "    17.58\n" + grow + grow + at + "    59.11\n    17.36 i32 1\n";
}

// Class 0's words: 0 the object of script class 1 (over TEST_1, events 16
// and 17), 1 a LONG_GAME_MAKER, 2 and 3 objects made and let go, 4 and 5
// the slots of reference results, 6 the id of the thread started last, 7
// the dynamic block made last, 9 a script-class object made and let go, 16
// to 18 the round's text, 20 the rounds, 21 the threads of class 2 that
// ran, 22 the runs of event 17, 25 to 27 its text. Event 16,
// raised by an engine call, raises event 17 in a loop and frees a block;
// event 17 grows and frees a text and a block. With objects, each round
// makes and lets go a TEST_1 (local), a maker (attribute) and a script
// class's object, and stores a new object into a slot that holds the last.
// Words 10 to 15 are the mix's.
struct LONG_GAME_MIX {
  std::string start;  // more code before the first round
  std::string round;  // more code each round
  std::string stop;   // more code of the static destructor
  // The entry runs this many rounds, then restarts the machine (the pass
  // of the restart runs no round); 0 for no restart.
  int32_t restartEvery = 0;
  // Class 0's words that hold references the mix made.
  std::vector<int32_t> references;
  // More script classes (from class 3 on).
  std::string classes;
};

inline std::string LongGameProgram(bool objects, const LONG_GAME_MIX& mix = LONG_GAME_MIX()) {
  const int32_t test1 = TEST_1::GetDescriptor()->GetClassId();
  const int32_t maker = LONG_GAME_MAKER_CLASS_ID;
  std::string round;
  if (objects)
    round += MakeInWord(2, test1, 1) + DeleteInWord(2, test1, 1) + MakeInWord(3, maker, 2) +
             DeleteInWord(3, maker, 2) + GameWord(9) + "    60.3 i32 1 i32 0\n" + DeleteInWord(9, test1, 0) +
             GameCall(maker, LONG_GAME_MAKER::Make(), 1, GameWord(4));
  round += GameCall(maker, LONG_GAME_MAKER::Same(), 1, GameWord(5)) +
           GameCall(test1, TEST_1::METHOD_FIRST, 0, "    59.11\n") + "    59.58 i32 3\nraises:\n" +
           GameCall(test1, TEST_1::METHOD_FIRST + 1, 0, "    59.11\n") + "    59.59 rel raises i32 0\n" +
           TextRound(64, "round") + GameWord(7) + "    59.10\n    59.61\n    59.60 i32 2048\n" + GameWord(7) +
           "    59.46\n    59.11\n    59.12\n" + TEST::VM_MACHINE_TEST::Text("2") + GameWord(6) + "    57.2\n" +
           mix.round + CountInWord(20);
  const std::string sleep = "    59.11\n    59.12\n    59.38 i32 1\n    57.0\n";
  std::string rounds;
  std::string destructor;
  if (mix.restartEvery > 0) {
    rounds = "    59.58 i32 " + std::to_string(mix.restartEvery) + "\nround:\n" + round + sleep +
             "    59.59 rel round i32 0\n    59.11\n    59.12\n    57.5\n    4.7\n";
    destructor = "  ctor\n    4.7\n  dtor\n" + DeleteInWord(0, test1, 0) + DeleteInWord(1, maker, 0) + mix.stop + "    4.7\n";
  } else {
    rounds = "round:\n" + round + sleep + "    4.0 rel round\n    4.7\n";
  }
  return "boot 0\nclass 0 Game\n  statics 128\n" + destructor + "  method 0 entry\n" + GameWord(0) +
         "    60.3 i32 1 i32 0\n" + MakeInWord(1, maker, 0) + mix.start + rounds + "class 1 Over\n  engine " + std::to_string(test1) +
         "\n  event 16 16\n  event 17 17\n  method 16\n    59.58 i32 3\ninner:\n" +
         GameCall(test1, TEST_1::METHOD_FIRST + 1, 0, "    59.11\n") +
         "    59.59 rel inner i32 0\n    59.60 i32 4096\n    59.61\n    4.7\n  method 17\n" + TextRound(100, "event") +
         CountInWord(22) +
         "    59.60 i32 512\n    59.61\n    4.7\n" + "class 2 Short\n  method 0 entry\n" + CountInWord(21) +
         "    4.7\n" + mix.classes;
}

// What the engine holds between two rounds: the engine heap's bytes in
// use, the pools' chunks, the handle records held (an object's, or one kept
// for a word a script was handed), the listed threads, and the counts of
// the one object a method answers every round.
struct LONG_GAME_HOLDINGS {
  int64_t usedBytes = 0;
  int32_t chunks = 0;
  int32_t records = 0;
  int32_t threads = 0;
  uint32_t answeredCounts = 0;
};

inline LONG_GAME_HOLDINGS TakeLongGameHoldings(const COM_INSTANCE& answered) {
  LONG_GAME_HOLDINGS holdings;
  ENGINE_HEAP_STATISTICS heap{};
  EngineHeapGetStatistics(&heap);
  holdings.usedBytes = heap.usedBytes;
  for (int32_t i = 0; i < MEM_POOL_HEADER::GetPoolCount(); ++i)
    holdings.chunks += MEM_POOL_HEADER::GetPool(i)->GetChunkCount();
  holdings.records = GetComHandlePool()->GetAllocatedCount();
  holdings.threads = SCHEDULER::GetThreadCount();
  holdings.answeredCounts = answered.GetHandle()->GetReferenceCount();
  return holdings;
}

class LongGame : public EngineCall {
 protected:
  // Rounds run before the holdings are first taken, then between two checks.
  static constexpr int32_t FIRST_ROUNDS = 200;
  static constexpr int32_t ROUNDS_BETWEEN_CHECKS = 1000;
  static constexpr int32_t CHECKS = 3;
  // What the engine heap may hold more than after the first rounds: the
  // lists' room, which grows by steps, never by a round.
  static constexpr int64_t HEAP_SLACK = 16 * 1024;
  // The handle records of objects let go that may wait for the sweep that
  // gives back those no word a script holds names (it waits for some
  // thousand, more with more script memory to scan).
  static constexpr int32_t RECORD_SLACK = 8 * 1024;

  void SetUp() override {
    EngineCall::SetUp();
    // As the program runs its scripts: the reference results a thread was
    // handed go with it.
    INTERPRETER::SetDynamicTracking(true);
    LONG_GAME_MAKER::Descriptor()->Init();
    m_held = COM_INSTANCE(TEST_1::GetDescriptor()->CreateInstance());
    PROBE::s_held = m_held;
  }
  void TearDown() override {
    PROBE::s_held.Clear();
    m_held.Clear();
    SCHEDULER::KillAllThreads();
    const CLASS_VM* game = CLASS_VM::GetClass(0);
    std::vector<int32_t> words = {0, 1, 4, 5};
    words.insert(words.end(), m_mixReferences.begin(), m_mixReferences.end());
    for (const int32_t w : words)
      if (COM_HANDLE* handle = game && game->GetStatics() ? StaticHandle(0, w) : nullptr)
        BindReference(game->GetStatics()->m_staticData + 4 * w, OPERAND::WordOf(handle), 0);
    DestroyEveryObjectOf(LONG_GAME_MAKER::Descriptor());
    EngineCall::TearDown();
  }

  // Runs the game, one round a pass, and checks the holdings after the
  // first rounds and then every ROUNDS_BETWEEN_CHECKS rounds (passes, with
  // a restart: the checks fall between two restarts).
  void Play(bool objects, const LONG_GAME_MIX& mix = LONG_GAME_MIX()) {
    m_mixReferences = mix.references;
    ASSERT_NO_FATAL_FAILURE(Boot(LongGameProgram(objects, mix)));
    // The class of the game's object stays, as a class a game's calls load
    // does: an idle class unloaded would turn its object into a plain one
    // (after a restart too, whose class table is new).
    const auto pin = [] {
      CLASS_VM* over = CLASS_VM::GetClass(1);
      if (over != nullptr && !over->HasFlag(CLASS_VM::FLAG_PINNED)) {
        ASSERT_TRUE(CLASS_VM::Load(1));
        over->SetFlag(CLASS_VM::FLAG_PINNED, true);
      }
    };
    pin();
    int32_t rounds = 0;
    const auto round = [&] {
      m_time->Advance(1.0f);
      Passes(1);
      pin();
      ++rounds;
    };
    // The rounds the program ran since it last booted.
    const auto sinceBoot = [&] { return mix.restartEvery > 0 ? rounds % (mix.restartEvery + 1) : rounds; };
    while (rounds < FIRST_ROUNDS) round();
    ASSERT_FALSE(SCHEDULER::IsBreaked());
    ASSERT_GT(sinceBoot(), 1);
    ASSERT_EQ(Static(0, 20), sinceBoot());
    const LONG_GAME_HOLDINGS first = TakeLongGameHoldings(m_held);
    m_log.Clear();
    for (int32_t check = 1; check <= CHECKS; ++check) {
      while (rounds < FIRST_ROUNDS + check * ROUNDS_BETWEEN_CHECKS) round();
      SCOPED_TRACE("after " + std::to_string(rounds) + " rounds");
      ASSERT_FALSE(SCHEDULER::IsBreaked());
      ASSERT_GT(sinceBoot(), 1);
      EXPECT_EQ(Static(0, 20), sinceBoot());
      // Each thread of class 2 runs in the pass after the one that started it.
      EXPECT_EQ(Static(0, 21), sinceBoot() - 1);
      const LONG_GAME_HOLDINGS now = TakeLongGameHoldings(m_held);
      EXPECT_LE(now.usedBytes, first.usedBytes + HEAP_SLACK);
      EXPECT_LE(now.chunks, first.chunks);
      if (objects)
        EXPECT_LE(now.records, first.records + RECORD_SLACK);
      else
        EXPECT_EQ(now.records, first.records);
      EXPECT_EQ(now.threads, first.threads);
      EXPECT_EQ(now.answeredCounts, first.answeredCounts);
      EXPECT_EQ(Static(0, 22), 6 * sinceBoot()) << "event 17 runs six times a round";
      EXPECT_EQ(Live(), 2 + (objects ? 1 : 0)) << "the held object, the script-class object and the last made";
    }
    // Nothing was logged: a warning a round would itself fill the heap.
    EXPECT_EQ(m_log.Warnings(), 0);
    EXPECT_EQ(m_log.Failures(), 0);
  }

  COM_INSTANCE m_held;
  std::vector<int32_t> m_mixReferences;
};

}  // namespace VYN::VM
