// The sweep of retired handle records over script memory, at once or
// spread over the machine's passes (SCRIPT_MEMORY::SweepRetiredHandles,
// StepRetiredHandleSweep).

#include <algorithm>
#include <new>

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/KeptScriptWords.h"
#include "VM/Sources/Interpreter/InstructionFamilies.h"
#include "VM/Sources/Interpreter/Interpreter.h"
#include "VM/Sources/Interpreter/ScriptMemoryBlocks.h"
#include "VM/Sources/Module/SaveSectionAccess.h"
#include "VM/Sources/Scheduler/Scheduler.h"

namespace VYN::VM {

namespace SweepState {
// The sweep spread over passes, in storage of its own (no heap, nothing
// left at the program's end): null while none is open.
alignas(RETIRED_HANDLE_SWEEP) unsigned char s_storage[sizeof(RETIRED_HANDLE_SWEEP)];
RETIRED_HANDLE_SWEEP* s_sweep = nullptr;
// The scan's place: the listed blocks below it were scanned (or came after
// the sweep began).
uintptr_t s_cursor = 0;
// The records retired when the open sweep began.
int64_t s_countAtBegin = 0;
// A block read through an address is scanned whole, and found in line
// afterwards, up to a step's bytes; a larger one around the bytes read, at
// each read until the scan reached its end.
constexpr uintptr_t WHOLE_BLOCK_BELOW = SCRIPT_MEMORY::STEP_BYTES;

// What the machine keeps for scripts outside the listed blocks: the windows,
// the words the threads keep, the save entries, the script integer and
// what engine objects keep of the values scripts handed them.
void ShowKeptWords(RETIRED_HANDLE_SWEEP& sweep) {
  for (const InterpreterState::WINDOW& window : InterpreterState::s_windows) sweep.Scan(window.base, window.size);
  // Every thread that can run again is listed (a thread is listed before
  // its first run).
  for (int32_t i = 0; i < SCHEDULER::GetThreadCount(); ++i)
    if (const INTERPRETER* thread = SCHEDULER::GetThreadAt(i)) thread->ShowKeptWords(sweep);
  // Words the engine keeps for scripts to read back later: the typed save
  // instructions' entries and the script integer.
  if (SAVE_SECTION_ACCESS* sections = SAVE_SECTION_ACCESS::Get()) sections->ScanEntries(sweep);
  sweep.Scan(&ScriptIntegerSlot(), sizeof(int32_t));
  KEPT_SCRIPT_WORDS::ShowAll(sweep);
}

// What a read or a run makes the sweep scan, outside its steps, counted in
// the pass's bytes, and the words it found in its records.
struct PASS_BYTES_COUNTED {
  const int64_t before = s_sweep->GetScannedBytes();
  const int64_t work = s_sweep->GetRecordWork();
  ~PASS_BYTES_COUNTED() {
    SCRIPT_MEMORY::s_passBytes += s_sweep->GetScannedBytes() - before;
    SCRIPT_MEMORY::s_passRecords += s_sweep->GetRecordWork() - work;
  }
};

// A step's time, added to the pass's when a clock is set.
struct STEP_TIMED {
  const double start = SCRIPT_MEMORY::s_sweepClock != nullptr ? SCRIPT_MEMORY::s_sweepClock() : 0;
  ~STEP_TIMED() {
    if (SCRIPT_MEMORY::s_sweepClock != nullptr) SCRIPT_MEMORY::s_passSweepSeconds += SCRIPT_MEMORY::s_sweepClock() - start;
  }
};

void ScanWhole(InterpreterState::RANGE& block) {
  s_sweep->Scan(reinterpret_cast<const void*>(block.first), static_cast<int64_t>(block.end - block.first));
  block.swept = SCRIPT_MEMORY::s_sweepNumber;
}

InterpreterState::RANGE* FindBlock(const void* base) {
  const auto first = reinterpret_cast<uintptr_t>(base);
  const auto above = InterpreterState::BlockAbove(first);
  if (above == InterpreterState::Blocks().begin() || (above - 1)->first != first) return nullptr;
  return &*(above - 1);
}

void Close() {
  if (s_sweep != nullptr) s_sweep->~RETIRED_HANDLE_SWEEP();
  s_sweep = nullptr;
  SCRIPT_MEMORY::s_sweepOpen = false;
}

// Takes the candidates; their table is built over the next steps.
void Begin() {
  s_sweep = new (s_storage) RETIRED_HANDLE_SWEEP(RETIRED_HANDLE_SWEEP::SPREAD{});
  if (s_sweep->GetCandidateCount() == 0) Close();
}

// The table built: the scan begins.
void BeginScan() {
  if (++SCRIPT_MEMORY::s_sweepNumber == 0) {
    // The numbers went round: no block keeps an old one.
    for (InterpreterState::RANGE& block : InterpreterState::Blocks()) block.swept = 0;
    SCRIPT_MEMORY::s_sweepNumber = 1;
  }
  SCRIPT_MEMORY::s_sweepOpen = true;
  // No block is found in line until the sweep scanned it whole, and what
  // the interpreter proved of script memory is proved again.
  SCRIPT_MEMORY::s_lastFirst = SCRIPT_MEMORY::s_lastEnd = 0;
  ++SCRIPT_MEMORY::s_codeGeneration;
  s_cursor = 0;
  // What scripts read without an address lookup: the engine's places, the
  // running thread's stack and registers (as a thread's before it runs),
  // and code a script may have written.
  ShowKeptWords(*s_sweep);
  if (const INTERPRETER* running = SCRIPT_MEMORY::s_running) SCRIPT_MEMORY::SweepBeforeRun(*running);
  for (InterpreterState::RANGE& block : InterpreterState::Blocks())
    if (block.code && block.touched) ScanWhole(block);
}

// Scans about budget bytes of the listed blocks from the cursor, and
// stops sooner where the words it finds (each a page looked up) spend
// records of work; at the end the engine's places again, and the scan is
// over.
void ScanStep(int64_t budget, int64_t records) {
  const int64_t workBefore = s_sweep->GetRecordWork();
  std::vector<InterpreterState::RANGE>& blocks = InterpreterState::Blocks();
  auto at = InterpreterState::BlockAbove(s_cursor);
  if (at != blocks.begin() && (at - 1)->end > s_cursor) --at;
  for (; at != blocks.end() && budget > 0;) {
    if (at->swept == SCRIPT_MEMORY::s_sweepNumber) {
      s_cursor = at->end;
      ++at;
      continue;
    }
    const uintptr_t from = std::max(s_cursor, at->first);
    const uintptr_t to = from + std::min(static_cast<uintptr_t>(budget), at->end - from);
    // The words that begin before `to` lie whole in what is scanned.
    const uintptr_t scanEnd = std::min(at->end, to + 3);
    const int64_t found = s_sweep->GetRecordWork() - workBefore;
    if (found >= records) return;
    const int64_t scanned =
        s_sweep->Scan(reinterpret_cast<const void*>(from), static_cast<int64_t>(scanEnd - from), records - found);
    if (scanned < static_cast<int64_t>(to - from)) {
      // The words found spent the records: the next step goes on from
      // the first word not looked at.
      s_cursor = from + static_cast<uintptr_t>(scanned);
      return;
    }
    budget -= static_cast<int64_t>(to - from);
    s_cursor = to;
    if (to == at->end) {
      at->swept = SCRIPT_MEMORY::s_sweepNumber;
      ++at;
    }
  }
  if (at != blocks.end()) return;
  // Once scanned, what no word names no script can name again: the records
  // go back over the next steps, and scripts read freely meanwhile.
  ShowKeptWords(*s_sweep);
  SCRIPT_MEMORY::s_sweepOpen = false;
}
}  // namespace SweepState

int32_t SCRIPT_MEMORY::SweepRetiredHandles() {
  // A spread sweep's candidates stay retired, and this one takes them.
  if (SweepState::s_sweep != nullptr) {
    SweepState::s_sweep->Abandon();
    SweepState::Close();
  }
  RETIRED_HANDLE_SWEEP sweep;
  for (const InterpreterState::RANGE& block : InterpreterState::Blocks())
    sweep.Scan(reinterpret_cast<const void*>(block.first), static_cast<int64_t>(block.end - block.first));
  SweepState::ShowKeptWords(sweep);
  return sweep.Finish();
}

void SCRIPT_MEMORY::StepRetiredHandleSweep(bool pass) {
  using namespace SweepState;
  if (pass) {
    s_passSweepSeconds = 0;
    // The pass's budget: its own, and, once the records retired since the
    // sweep began pass half its candidates (the next sweep will be more
    // than half as large: the sweeps are not keeping up), a share of those
    // past that half, so that a sweep outpaced by the records retired
    // catches up.
    s_passBytes = 0;
    s_passRecords = 0;
    const int64_t waiting =
        s_sweep != nullptr ? static_cast<int64_t>(RetiredHandles::s_count) - s_countAtBegin +
                                 s_sweep->GetReturnedCount() - s_sweep->GetCandidateCount() / 2
                           : 0;
    s_passRecordBudget = PASS_RECORDS + std::max<int64_t>(waiting, 0) / BACKLOG_PASSES;
    if (s_sweep != nullptr) s_sweep->NewPass();
  }
  // Idle: no sweep open and none due (no clock read either).
  if (s_sweep == nullptr && !IsRetiredHandleSweepDue()) return;
  const STEP_TIMED timed;
  const auto bytesLeft = [] { return PASS_BYTES - s_passBytes; };
  const auto recordsLeft = [] { return s_passRecordBudget - s_passRecords; };
  if (s_sweep == nullptr) {
    // Every sweep, however small, goes through the stages below, so that
    // what its scan finds counts in the pass's budget (a small one ends
    // within the pass where the budget holds it).
    Begin();
    if (s_sweep == nullptr) return;
    s_countAtBegin = RetiredHandles::s_count;
  }
  // From stage to stage while the pass's budget lasts: each turn spends a
  // budget or ends a stage (four of them).
  for (int32_t turn = 0; turn < 8 && s_sweep != nullptr; ++turn) {
    if (s_sweep->IsDone()) {
      // Abandoned (the machine's stop returned every record).
      Close();
      return;
    }
    const int64_t work = s_sweep->GetRecordWork();
    const int64_t scanned = s_sweep->GetScannedBytes();
    bool finished = false;
    if (!s_sweep->IsBuilt()) {
      if (recordsLeft() <= 0) break;
      // A build cut short (its budget spent, or its table a chunk larger)
      // goes on at the next pass.
      if (!s_sweep->Build(recordsLeft())) {
        s_passRecords += s_sweep->GetRecordWork() - work;
        break;
      }
      BeginScan();
    } else if (s_sweepOpen) {
      if (bytesLeft() <= 0 || recordsLeft() <= 0) break;
      ScanStep(bytesLeft(), recordsLeft());
    } else {
      if (recordsLeft() <= 0) break;
      int32_t returned = 0;
      finished = s_sweep->GiveBack(static_cast<int32_t>(std::min<int64_t>(recordsLeft(), INT32_MAX)), returned);
    }
    s_passRecords += s_sweep->GetRecordWork() - work;
    s_passBytes += s_sweep->GetScannedBytes() - scanned;
    if (finished) {
      Close();
      return;
    }
  }
  (void)pass;
  // The next step in a run once as many more records were retired.
  if (s_sweep != nullptr)
    RetiredHandles::s_sweepAbove =
        RetiredHandles::s_count > INT32_MAX - STEP_RETIRED ? INT32_MAX : RetiredHandles::s_count + STEP_RETIRED;
}

void SCRIPT_MEMORY::SweepBeforeRun(const INTERPRETER& thread) {
  if (SweepState::s_sweep == nullptr) return;
  const SweepState::PASS_BYTES_COUNTED counted;
  // The stack, the registers a script may address and the thread's own
  // object, which it reads without a lookup.
  for (const void* base : {static_cast<const void*>(thread.m_stackBase), static_cast<const void*>(&thread.m_object),
                           static_cast<const void*>(&thread.m_commandId), static_cast<const void*>(thread.m_ownObject)})
    if (InterpreterState::RANGE* block = SweepState::FindBlock(base))
      if (block->swept != s_sweepNumber) SweepState::ScanWhole(*block);
}

bool SCRIPT_MEMORY::IsSpreadSweepBegun() { return SweepState::s_sweep != nullptr; }

bool SCRIPT_MEMORY::HasSpreadSweepScanned(const void* address) {
  if (SweepState::s_sweep == nullptr || !SweepState::s_sweep->IsBuilt()) return false;
  const auto at = reinterpret_cast<uintptr_t>(address);
  const auto above = InterpreterState::BlockAbove(at);
  if (above == InterpreterState::Blocks().begin() || (above - 1)->end <= at) return false;
  const InterpreterState::RANGE& block = *(above - 1);
  return block.swept == s_sweepNumber || (SweepState::s_cursor > at && SweepState::s_cursor <= block.end);
}

void SCRIPT_MEMORY::SweepBlockRead(InterpreterState::RANGE& block, uintptr_t first, uintptr_t end) {
  if (SweepState::s_sweep == nullptr) return;
  if (block.swept == s_sweepNumber) return;
  const SweepState::PASS_BYTES_COUNTED counted;
  if (block.end - block.first < SweepState::WHOLE_BLOCK_BELOW) {
    SweepState::ScanWhole(block);
    return;
  }
  // Every word that holds a byte read.
  const uintptr_t from = first - block.first >= 3 ? first - 3 : block.first;
  const uintptr_t to = std::min(block.end, end + 3);
  SweepState::s_sweep->Scan(reinterpret_cast<const void*>(from), static_cast<int64_t>(to - from));
}

}  // namespace VYN::VM
