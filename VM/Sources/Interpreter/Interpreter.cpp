#include "VM/Sources/Interpreter/Interpreter.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/ScriptWords.h"
#include "KernelCom/Sources/OldCom/ParameterArray.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynStringPools.h"
#include "VM/Sources/ByteCode/BufferAllocator.h"
#include "VM/Sources/ByteCode/ByteCode.h"
#include "VM/Sources/Class/ClassVm.h"
#include "VM/Sources/Class/MethodVm.h"
#include "VM/Sources/Debug/BreakPoint.h"
#include "VM/Sources/Debug/InfoDebug.h"
#include "VM/Sources/Interpreter/EngineCall.h"
#include "VM/Sources/Interpreter/InstructionFamilies.h"
#include "VM/Sources/Interpreter/ScriptMemoryBlocks.h"
#include "VM/Sources/Module/SaveSectionAccess.h"
#include "VM/Sources/Scheduler/Scheduler.h"

namespace VYN::VM {

namespace InterpreterState {
int32_t s_nextId = 0;
uint64_t s_nextSerial = 0;
bool s_dynamicTracking = true;
std::vector<WINDOW> s_windows;
int64_t s_instructionLimit = -1;
bool s_ignoreSuspension = false;
}  // namespace InterpreterState

// ---- script memory ----

namespace InterpreterState {
std::vector<RANGE>& Blocks() {
  static std::vector<RANGE>* blocks = new std::vector<RANGE>();
  return *blocks;
}
std::vector<RANGE>::iterator BlockAbove(uintptr_t address) {
  std::vector<RANGE>& blocks = Blocks();
  return std::upper_bound(blocks.begin(), blocks.end(), address,
                          [](uintptr_t value, const RANGE& range) { return value < range.first; });
}
}  // namespace InterpreterState

namespace InterpreterState {
bool ContainsForEngineText(const uint8_t* buffer, int32_t capacity) {
  return SCRIPT_MEMORY::Contains(buffer, capacity);
}
}  // namespace InterpreterState

bool SCRIPT_MEMORY::ContainsListed(uintptr_t first, uintptr_t end) {
  for (const InterpreterState::WINDOW& window : InterpreterState::s_windows) {
    const uintptr_t from = reinterpret_cast<uintptr_t>(window.base);
    if (window.base && first >= from && end <= from + static_cast<uintptr_t>(window.size)) return true;
  }
  const auto above = InterpreterState::BlockAbove(first);
  if (above == InterpreterState::Blocks().begin()) return false;
  InterpreterState::RANGE& block = *(above - 1);
  if (end > block.end) return false;
  // A code block is never the one found last: every lookup in one comes
  // here and tells the interpreter that code may change.
  if (block.code) {
    ++s_codeGeneration;
    block.touched = true;
    if (s_sweepOpen) [[unlikely]]
      SweepBlockRead(block, first, end);
    return true;
  }
  // While a sweep is spread over passes, a block it has not scanned whole
  // is read through here, and is never the one found last.
  if (s_sweepOpen && block.swept != s_sweepNumber) [[unlikely]] {
    SweepBlockRead(block, first, end);
    // Nor does what the interpreter proved of it hold.
    if (block.swept != s_sweepNumber) {
      ++s_codeGeneration;
      return true;
    }
  }
  s_lastFirst = block.first;
  s_lastEnd = block.end;
  return true;
}

namespace InterpreterState {
std::vector<uint8_t*>& GivenBack() {
  static std::vector<uint8_t*>* blocks = new std::vector<uint8_t*>();
  return *blocks;
}
}  // namespace InterpreterState

void SCRIPT_MEMORY::AddBlock(const void* base, int64_t size, bool code) {
  const uintptr_t first = reinterpret_cast<uintptr_t>(base);
  if (!first || size <= 0 || first + static_cast<uintptr_t>(size) > uintptr_t(UINT32_MAX) + 1) return;
  const uintptr_t end = first + static_cast<uintptr_t>(size);
  ++s_codeGeneration;
  const auto above = InterpreterState::BlockAbove(first);
  if (above != InterpreterState::Blocks().begin() && (above - 1)->first == first) {
    // Grown, it is scanned again.
    if (end > (above - 1)->end) (above - 1)->swept = 0;
    (above - 1)->end = std::max((above - 1)->end, end);
    (above - 1)->code = (above - 1)->code || code;
    if ((above - 1)->code) s_lastFirst = s_lastEnd = 0;
    return;
  }
  // Any listed block may be given back inside a run: the list that takes
  // it has the room beforehand, so that giving back never asks the heap
  // (a refusal there would lose the block).
  std::vector<uint8_t*>& givenBack = InterpreterState::GivenBack();
  const size_t room = givenBack.size() + InterpreterState::Blocks().size() + 1;
  if (givenBack.capacity() < room) givenBack.reserve(std::max(room, 2 * givenBack.capacity()));
  InterpreterState::Blocks().insert(above, {first, end, code});
}

void SCRIPT_MEMORY::RemoveBlock(const void* base) {
  const uintptr_t first = reinterpret_cast<uintptr_t>(base);
  const auto above = InterpreterState::BlockAbove(first);
  if (above != InterpreterState::Blocks().begin() && (above - 1)->first == first) {
    InterpreterState::Blocks().erase(above - 1);
    s_lastFirst = s_lastEnd = 0;
    ++s_codeGeneration;
  }
}

int32_t SCRIPT_MEMORY::GetBlockCount() { return static_cast<int32_t>(InterpreterState::Blocks().size()); }

bool SCRIPT_MEMORY::ContainsString(const void* address) { return ContainsSoundString(address); }

bool SCRIPT_MEMORY::IsSoundString(const void* words) { return SoundString(words, nullptr); }

namespace InterpreterState {
bool ContainsForEngine(const void* address, int64_t size) { return SCRIPT_MEMORY::Contains(address, size); }
// The engine's test of text words (SCRIPT_WORDS): words a script holds name
// a text of the scripts; words the engine made (its own argument blocks,
// outside script memory) any live string buffer.
bool IsSoundTextForEngine(const void* words) {
  if (SCRIPT_MEMORY::Contains(words, sizeof(VYN_STRING))) return SoundString(words, nullptr);
  uint32_t word[3];
  std::memcpy(word, words, sizeof(word));
  return IsSoundTextWords(word, nullptr, &ContainsForEngineText);
}
// The engine's libraries below the machine check the words scripts hand
// them (SCRIPT_WORDS) against script memory as the machine knows it: the
// hooks are filled as the program starts, before anything runs a script.
const bool s_scriptMemoryHooksFilled = [] {
  SCRIPT_MEMORY_HOOKS hooks;
  hooks.contains = &ContainsForEngine;
  hooks.isSoundString = &IsSoundTextForEngine;
  hooks.describeCall = &ENGINE_CALL::Describe;
  SetScriptMemoryHooks(hooks);
  return true;
}();
}  // namespace InterpreterState

void SCRIPT_MEMORY::OpenWindow(const void* base, int32_t size) {
  InterpreterState::s_windows.push_back({static_cast<const uint8_t*>(base), size});
  ++s_codeGeneration;
}
void SCRIPT_MEMORY::CloseWindow() {
  if (!InterpreterState::s_windows.empty()) InterpreterState::s_windows.pop_back();
  ++s_codeGeneration;
}
int32_t SCRIPT_MEMORY::GetWindowCount() { return static_cast<int32_t>(InterpreterState::s_windows.size()); }

void SCRIPT_MEMORY::GiveBack(uint8_t* block, int32_t dynamicBytes) {
  if (!block) return;
  if (s_runDepth > 0) {
    // The room was taken when the block was listed (AddBlock). Without it
    // (a block never listed, the heap refusing), the block stays where it
    // is for good: a block lost rather than memory an instruction on its way
    // back may still write.
    try {
      InterpreterState::GivenBack().push_back(block);
      ++s_givenBack;
      s_dynamicBytesGivenBack += std::max(dynamicBytes, 0);
    } catch (const std::bad_alloc&) {
    }
    return;
  }
  delete[] block;
}

void SCRIPT_MEMORY::FreeGivenBack() {
  // The list keeps its room for the next ones.
  std::vector<uint8_t*>& blocks = InterpreterState::GivenBack();
  for (uint8_t* block : blocks) delete[] block;
  blocks.clear();
  s_givenBack = 0;
  s_dynamicBytesGivenBack = 0;
}

// ---- record ----

namespace InterpreterState {
// Set once the counter may reach ids that listed threads hold: it went
// round, or was set.
bool s_idsMayRepeat = false;
// The next thread's id. Past the largest int the ids go on from the
// smallest; -1 names no thread, and after it they start again from 0. Ids
// are counted by what scripts do (a raise makes a thread), so going round
// is no fault, but an id a listed thread holds is passed over: a thread is
// found, killed and ended by its id.
int32_t TakeId() {
  if (s_idsMayRepeat && SCHEDULER::GetThreadCount() == 0) s_idsMayRepeat = false;
  // Every step passes over -1 or a listed thread's id: there are fewer of
  // those than ids.
  for (;;) {
    const int32_t id = s_nextId;
    s_nextId = static_cast<int32_t>(static_cast<uint32_t>(id) + 1u);
    if (id == -1) {
      s_idsMayRepeat = true;
      continue;
    }
    if (!s_idsMayRepeat || !SCHEDULER::ThreadExists(id)) return id;
  }
}
}  // namespace InterpreterState

INTERPRETER::INTERPRETER(int32_t stackSize) : m_stackSize(stackSize > 0 ? stackSize : 4) {
  m_stackBase = new uint8_t[static_cast<size_t>(m_stackSize)];
  std::memset(m_stackBase, 0, static_cast<size_t>(m_stackSize));
  m_id = InterpreterState::TakeId();
  m_serial = InterpreterState::s_nextSerial++;
  // A record the heap cannot complete lists nothing: no block of script
  // memory outlives it.
  try {
    SCRIPT_MEMORY::AddBlock(m_stackBase, m_stackSize);
    // The registers a script may address: its object register and the
    // command id of a link call (the auxiliary register points there).
    SCRIPT_MEMORY::AddBlock(&m_object, sizeof(m_object));
    SCRIPT_MEMORY::AddBlock(&m_commandId, sizeof(m_commandId));
    SetName("THREAD");
  } catch (...) {
    SCRIPT_MEMORY::RemoveBlock(m_stackBase);
    SCRIPT_MEMORY::RemoveBlock(&m_object);
    SCRIPT_MEMORY::RemoveBlock(&m_commandId);
    delete[] m_stackBase;
    throw;
  }
  m_sp = m_fp = m_stackBase;
  m_wakeTime = SCHEDULER::Now();
}

INTERPRETER::~INTERPRETER() {
  if (SCRIPT_MEMORY::s_running == this) SCRIPT_MEMORY::s_running = nullptr;
  SCRIPT_MEMORY::RemoveBlock(m_stackBase);
  SCRIPT_MEMORY::RemoveBlock(&m_object);
  SCRIPT_MEMORY::RemoveBlock(&m_commandId);
  SCRIPT_MEMORY::RemoveBlock(m_ownObject);
  ReleaseEventStrings();
  // Read in the event's block, which is script memory until here.
  ReleaseEventReferences();
  SCRIPT_MEMORY::RemoveBlock(m_eventBuffer);
  LetGo(m_stackBase);
  LetGo(m_ownObject);
  delete m_commandParameters;
  LetGo(m_eventBuffer);
  if (m_eventThread && m_class) CLASS_VM::Release(m_class);
}

void INTERPRETER::LetGo(uint8_t* block) const {
  if (m_freeAtOnce)
    delete[] block;
  else
    SCRIPT_MEMORY::GiveBack(block);
}

uint8_t* INTERPRETER::EventBuffer(int32_t n) {
  if (n > m_eventCapacity) {
    uint8_t* grown = new uint8_t[static_cast<size_t>(n)];
    std::memset(grown, 0, static_cast<size_t>(n));
    if (m_eventBuffer) std::memcpy(grown, m_eventBuffer, static_cast<size_t>(m_eventCapacity));
    SCRIPT_MEMORY::RemoveBlock(m_eventBuffer);
    SCRIPT_MEMORY::GiveBack(m_eventBuffer);
    m_eventBuffer = grown;
    m_eventCapacity = n;
    SCRIPT_MEMORY::AddBlock(m_eventBuffer, m_eventCapacity);
  }
  return m_eventBuffer;
}

const char* INTERPRETER::GetStateName() const {
  static const char* const names[] = {"START", "RUN", "SLEEP", "BREAKED", "END", "DEAD"};
  return m_state >= 0 && m_state <= DEAD ? names[m_state] : "unknown";
}

void INTERPRETER::SetName(const char* text) { m_name.Format("%s_ID%i", text ? text : "", m_id); }

void INTERPRETER::Sleep(int32_t ms) {
  m_state = SLEEP;
  m_wakeTime = static_cast<uint32_t>(static_cast<int64_t>(SCHEDULER::Now()) + ms);
}

void INTERPRETER::ForgetPoppedStrings() {
  const int32_t use = GetStackUse();
  std::erase_if(m_pushedStrings,
                [use](int32_t offset) { return offset < 0 || offset > use - static_cast<int32_t>(sizeof(VYN_STRING)); });
}

void INTERPRETER::End() {
  // The texts pushed that are still on the stack stay recorded, for the
  // release of the thread's strings once its run is over. A thread ended
  // before (killed, then ended again by the clean-up) kept them then: its
  // stack reads as empty now.
  if (m_state != END && m_state != DEAD) {
    ForgetPoppedStrings();
    // Ended while an exit method runs, by whatever code under it.
    if (SCHEDULER::IsExitMethodOpen()) m_exitCounted = true;
  }
  m_state = END;
  m_ip = nullptr;
  m_codeStart = m_codeEnd = nullptr;
  m_block = nullptr;
  m_sp = m_fp = m_stackBase;
  m_args = m_result = m_aux = nullptr;
  m_shadow.clear();
  m_loops.clear();
  ReleaseEventReferences();
  ReleaseEventStrings();
  // By position, the list's end read again: what ending a child runs (a
  // release, the event it raises) may remove a thread, which leaves this
  // list (LeaveFamily).
  for (size_t i = 0; i < m_children.size(); ++i) {
    INTERPRETER* child = SCHEDULER::FindThread(m_children[i]);
    if (child && child != this && child->m_state != END && child->m_state != DEAD) child->End();
  }
}

void INTERPRETER::AddChild(INTERPRETER* child) {
  if (!child) return;
  if (child->m_father != -1) {
    LogWarning("Script thread %s already has a father", child->m_name.GetBuffer());
    return;
  }
  m_children.push_back(child->m_id);
  child->m_father = m_id;
}

void INTERPRETER::LeaveFamily() {
  if (INTERPRETER* father = m_father != -1 ? SCHEDULER::FindThread(m_father) : nullptr)
    std::erase(father->m_children, m_id);
  for (const int32_t id : m_children)
    if (INTERPRETER* child = SCHEDULER::FindThread(id); child && child->m_father == m_id) child->m_father = -1;
  m_father = -1;
  m_children.clear();
}

bool INTERPRETER::HasAncestor(int32_t id) const {
  int32_t steps = 0;
  for (const INTERPRETER* at = this; at && at->m_father != -1 && steps < 100000; ++steps) {
    if (at->m_father == id) return true;
    at = SCHEDULER::FindThread(at->m_father);
  }
  return false;
}

bool INTERPRETER::RunsCodeOf(const CLASS_VM* record) const {
  if (CLASS_VM::HoldsBlock(record, m_block)) return true;
  for (const SHADOW_FRAME& frame : m_shadow)
    if (CLASS_VM::HoldsBlock(record, frame.block)) return true;
  return false;
}

uint8_t* INTERPRETER::ReplaceStack() {
  uint8_t* old = m_stackBase;
  SCRIPT_MEMORY::RemoveBlock(old);
  m_stackBase = new uint8_t[static_cast<size_t>(m_stackSize)];
  std::memset(m_stackBase, 0, static_cast<size_t>(m_stackSize));
  SCRIPT_MEMORY::AddBlock(m_stackBase, m_stackSize);
  m_sp = m_fp = m_stackBase;
  m_args = m_result = m_aux = nullptr;
  m_shadow.clear();
  m_loops.clear();
  return old;
}

void INTERPRETER::DropStack(bool madeByThisCall) {
  if (m_stackBase == nullptr || m_runs > 0 || m_inExitMethod || m_state != END) return;
  if (IsDynamicTracking()) {
    ReleaseLocalRefs();
    ReleaseLocalStrings();
  }
  // Without tracking, no text the stack holds is destroyed at the end: the
  // records of them go with the stack.
  m_pushedStrings.clear();
  uint8_t* stack = m_stackBase;
  SCRIPT_MEMORY::RemoveBlock(stack);
  m_stackBase = m_sp = m_fp = nullptr;
  m_args = m_result = m_aux = nullptr;
  if (madeByThisCall)
    delete[] stack;
  else
    LetGo(stack);
}

void INTERPRETER::EnterBlock(const BYTE_CODE* block) {
  m_block = block;
  m_codeStart = block ? block->GetData() : nullptr;
  m_codeEnd = block ? block->GetData() + block->GetSize() : nullptr;
  m_ip = m_codeStart;
}

void INTERPRETER::CheckBoundObject() {
  if (m_boundObject.GetClassId() == 0 || m_boundObject.GetObjectId() == 0) return;
  if (!COM_SERVICE::FindHandle(m_boundObject.GetClassId(), m_boundObject.GetObjectId())) End();
}

void INTERPRETER::ScriptError(const char* message) {
  m_error = message ? message : "";
  m_state = BREAKED;
}

void INTERPRETER::ScriptError(const VYN_STRING& message) {
  m_errorText = message;
  ScriptError(m_errorText.GetBuffer());
}

// ---- stack ----

int32_t INTERPRETER::GetMaxStackUse() { return s_maxStackUse; }

bool INTERPRETER::Overflow() {
  ScriptError("stack overflow");
  return false;
}

bool INTERPRETER::Underflow() {
  ScriptError("stack underflow");
  return false;
}

bool INTERPRETER::Reserve(int32_t n, uint8_t fill) {
  if (n < 0 || n > m_stackBase + m_stackSize - m_sp) {
    ScriptError("stack overflow");
    return false;
  }
  std::memset(m_sp, fill, static_cast<size_t>(n));
  m_sp += n;
  NoteStackUse();
  return true;
}

bool INTERPRETER::Release(int32_t n, uint8_t fill) {
  if (n < 0 || n > m_sp - m_stackBase) {
    ScriptError("stack underflow");
    return false;
  }
  m_sp -= n;
  std::memset(m_sp, fill, static_cast<size_t>(n));
  return true;
}

// ---- calls ----

bool INTERPRETER::EnterCall(const BYTE_CODE* block, uint8_t* object, uint8_t* result, int32_t argumentSize) {
  if (!block || !block->GetData()) {
    ScriptError("called method has no code");
    return false;
  }
  uint8_t* top = m_sp;
  const uint32_t header[5] = {OPERAND::WordOf(m_ip), OPERAND::WordOf(m_fp), OPERAND::WordOf(m_object),
                              OPERAND::WordOf(m_args), OPERAND::WordOf(m_result)};
  if (!Push(header, FRAME_HEADER_SIZE)) return false;
  PushShadow(m_ip, m_sp);
  m_args = top - argumentSize;
  m_object = object;
  m_result = result;
  m_fp = m_sp;
  EnterBlock(block);
  return true;
}

void INTERPRETER::RedirectResult(uint8_t* from, uint8_t* to) {
  if (m_result == from) m_result = to;
  for (const SHADOW_FRAME& frame : m_shadow) {
    uint8_t* saved = frame.frame - FRAME_HEADER_SIZE + 16;
    if (OPERAND::Address(OPERAND::Word(saved)) == from) OPERAND::SetWord(saved, OPERAND::WordOf(to));
  }
}

void INTERPRETER::Return(int32_t n) {
  if (m_sp == m_stackBase) {
    ForgetPoppedStrings();
    m_state = END;
    return;
  }
  if (m_shadow.empty() || m_sp - m_stackBase < FRAME_HEADER_SIZE) {
    ScriptError("return without a call");
    return;
  }
  const SHADOW_FRAME& frame = m_shadow.back();
  uint8_t* header = m_sp - FRAME_HEADER_SIZE;
  if (m_sp != frame.frame || OPERAND::Address(OPERAND::Word(header)) != frame.returnAddress) {
    ScriptError("return address differs from the one its call pushed");
    return;
  }
  if (n < 0 || n > header - m_stackBase) {
    ScriptError("return releases more than the stack holds");
    return;
  }
  m_result = OPERAND::Address(OPERAND::Word(header + 16));
  m_args = OPERAND::Address(OPERAND::Word(header + 12));
  m_object = OPERAND::Address(OPERAND::Word(header + 8));
  m_fp = OPERAND::Address(OPERAND::Word(header + 4));
  if (m_fp < m_stackBase || m_fp > header) m_fp = m_stackBase;
  m_ip = frame.returnAddress;
  m_codeStart = frame.codeStart;
  m_codeEnd = frame.codeEnd;
  m_block = frame.block;
  m_sp = header - n;
  m_shadow.pop_back();
}

// ---- execution ----

namespace InterpreterState {
// What both loops check first: false when the thread does not run now.
bool StartSlice(INTERPRETER& thread) {
  thread.CheckBoundObject();
  if (thread.GetState() == INTERPRETER::END || thread.GetState() == INTERPRETER::DEAD) return false;
  return !thread.IsSuspended();
}

// The thread in state RUN as the one being executed, for the scope, and
// counted as running (its stack and record stay while it is).
class RUNNING {
 public:
  explicit RUNNING(INTERPRETER& thread)
      : m_thread(thread), m_previous(SCRIPT_MEMORY::s_running), m_outerRun(SCRIPT_MEMORY::s_innermostRun) {
    // What the thread reads of its own without an address has been shown
    // to a sweep spread over passes.
    if (SCRIPT_MEMORY::s_sweepOpen) [[unlikely]]
      SCRIPT_MEMORY::SweepBeforeRun(thread);
    SCRIPT_MEMORY::s_running = &thread;
    thread.SetState(INTERPRETER::RUN);
    ++thread.m_runs;
    ++SCRIPT_MEMORY::s_runDepth;
    SCRIPT_MEMORY::s_innermostRun = ++SCRIPT_MEMORY::s_runsStarted;
  }
  ~RUNNING() {
    --m_thread.m_runs;
    SCRIPT_MEMORY::s_running = m_previous;
    SCRIPT_MEMORY::s_innermostRun = m_outerRun;
    if (--SCRIPT_MEMORY::s_runDepth == 0 && SCRIPT_MEMORY::s_givenBack != 0) SCRIPT_MEMORY::FreeGivenBack();
  }
  RUNNING(const RUNNING&) = delete;
  RUNNING& operator=(const RUNNING&) = delete;

 private:
  INTERPRETER& m_thread;
  const INTERPRETER* m_previous;
  uint64_t m_outerRun;
};

[[gnu::noinline, gnu::cold]] void RanOffItsBlock(INTERPRETER& thread) {
  thread.ScriptError("the code ran off its block");
}

// The dispatch record of the instruction at `at` (at least four bytes before
// its block's end), which becomes the running one, the instruction pointer
// set past it. Null (a script error) for opcode bytes without handler or an
// instruction that does not lie whole in its block: verified code never
// fails here, code that a script wrote over can.
const INSTRUCTION_DISPATCH* DecodeChecked(INTERPRETER& thread, uint8_t* at) {
  thread.m_instruction = at;
  const int64_t left = thread.m_codeEnd - at;
  const INSTRUCTION_DISPATCH* record =
      at[0] < INSTRUCTION_TABLE::GROUP_COUNT ? &INSTRUCTION_TABLE::GetDispatch()[(static_cast<size_t>(at[0]) << 8) | at[1]]
                                             : nullptr;
  if (!record || !record->handler) [[unlikely]] {
    thread.ScriptError("unknown instruction");
    return nullptr;
  }
  const int32_t length = record->length > 0 ? record->length
                                            : INSTRUCTION_TABLE::GetInstructionLength(at, static_cast<int32_t>(left));
  if (length < 4 || length > left) [[unlikely]] {
    RanOffItsBlock(thread);
    return nullptr;
  }
  thread.m_ip = at + length;
  return record;
}

// Runs the instruction at the thread's pointer. Null (a script error) when
// the pointer left its block or the instruction is not one the table knows
// whole in its block; else the instruction's dispatch record.
inline const INSTRUCTION_DISPATCH* RunInstruction(INTERPRETER& thread) {
  uint8_t* at = thread.m_ip;
  if (!at || at < thread.m_codeStart || thread.m_codeEnd - at < 4) [[unlikely]] {
    RanOffItsBlock(thread);
    return nullptr;
  }
  const INSTRUCTION_DISPATCH* record = DecodeChecked(thread, at);
  if (record) record->handler(thread);
  return record;
}

// A one-shot break point at the current frame's return address.
void PlantReturnBreakPoint(const INTERPRETER& thread) {
  const uint8_t* address = thread.GetReturnAddress();
  VYN_STRING file;
  int32_t line = -1;
  INTERPRETER::GetSourceLocation(address, file, line);
  BREAK_POINT_MANAGER::Add(file.GetBuffer(), &line, 1, 0, address);
}

// The run mode's decision after the instruction at `at` ran: true when the
// thread stops its turn here (BREAKED, or RUN to resume at the next turn).
bool SteppingStops(INTERPRETER& thread, const uint8_t* at) {
  const int32_t mode = thread.m_debugRunMode;
  if (mode == 0) return false;
  if (mode == 7) {
    thread.SetState(INTERPRETER::BREAKED);
    return true;
  }
  const int32_t breakPoint = BREAK_POINT_MANAGER::FindByAddress(thread.m_ip);
  if (breakPoint >= 0) {
    if (!BREAK_POINT_MANAGER::Hit(breakPoint)) return true;
    if (thread.m_stepOver) {
      thread.m_stepOver = false;
      VYN_STRING file;
      int32_t line = -1;
      INTERPRETER::GetSourceLocation(thread.m_ip, file, line);
      if (line == thread.m_stepLine && file == thread.m_stepFile) return false;
    }
    thread.SetState(INTERPRETER::BREAKED);
    return true;
  }
  switch (mode) {
    case 4: {
      if (thread.m_stepOver) return false;
      const bool call = at[0] == 4 && (at[1] == 3 || at[1] == 4);
      if (call && thread.GetReturnAddress() != nullptr) {
        PlantReturnBreakPoint(thread);
        INTERPRETER::GetSourceLocation(at, thread.m_stepFile, thread.m_stepLine);
        thread.m_stepOver = true;
        return false;
      }
      if (!INTERPRETER::IsAtLineStart(thread, thread.m_ip)) return false;
      thread.SetState(INTERPRETER::BREAKED);
      return true;
    }
    case 6:
      if (thread.GetReturnAddress() != nullptr) {
        PlantReturnBreakPoint(thread);
        thread.m_debugRunMode = 3;
      }
      return false;
    case 5:
      if (!INTERPRETER::IsAtLineStart(thread, thread.m_ip)) return false;
      thread.SetState(INTERPRETER::BREAKED);
      return true;
    default:
      return false;
  }
}
}  // namespace InterpreterState

namespace InterpreterState {
inline int16_t FastS16(const uint8_t* at) {
  int16_t value;
  std::memcpy(&value, at, 2);
  return value;
}
inline int32_t FastS32(const uint8_t* at) {
  int32_t value;
  std::memcpy(&value, at, 4);
  return value;
}
inline uint32_t FastU(int32_t value) { return static_cast<uint32_t>(value); }
// The method the last call in line entered: its class and method numbers
// (the call's operand word), its block and argument size. Only a handler
// can load, unload or change a class's methods: the loop forgets it when it
// starts and after every handler. A forgotten memo holds the word of class
// -1, which no call enters in line (no class has that number), so one
// comparison tests it.
constexpr uint32_t NO_CALL = UINT32_MAX;
struct LAST_CALL {
  uint32_t key;
  const BYTE_CODE* block;
  int32_t argumentSize;
};
LAST_CALL s_lastCall = {NO_CALL, nullptr, 0};
// The dispatch loop's memo of the static data word of a class (kept here,
// not in the loop's registers).
constexpr int32_t NO_CLASS = INT32_MIN;
int32_t s_cachedClass = NO_CLASS;
uint32_t s_cachedStatics = 0;
[[gnu::noinline]] bool ContainsOutOfLine(uint32_t word, uint32_t size) {
  return SCRIPT_MEMORY::Contains(OPERAND::Address(word), size);
}
}  // namespace InterpreterState
namespace InterpreterState {
using D = INSTRUCTION_DISPATCH;
constexpr uint32_t ADD_TOP_KEY = 59u | 9u << 8;
// The longest joined run: three addresses with their adds and an operation.
constexpr int64_t JOINED_ROOM = 3 * 14 + 4;
// A variable's address as the compiler writes it: the static data (59.47),
// the frame (59.24), the object (59.20, 59.22) or the arguments (59.32)
// with a 16-bit operand (the class, or an offset), and a following 59.9 that
// adds to it. kind is FAST_NONE for anything else.
struct ADDRESS_EXPRESSION {
  uint8_t kind;
  uint8_t bytes;  // 6, or 14 with the add
  uint8_t count;  // its instructions
  int16_t operand;
  uint32_t add;
};
// What the dispatch loop joins to a variable's address: the first address,
// the in-line kind of the instruction after it and, when that is neither a
// load nor a store, a second address (after a pushed zero, for a compound
// operation) with the kind after it and, unless that is a step, a third
// address with the kind after it. After a load, the add to or multiply of
// the top that follows it (after[1]) with its operand.
struct JOINED_RUN {
  ADDRESS_EXPRESSION address[3];
  uint8_t after[3];
  int32_t constant;
};
// The in-line kind of the 4-byte instruction at p; FAST_NONE when checked
// and it does not lie whole before end.
inline uint8_t KindAt(const uint8_t* p, const uint8_t* end, bool checked) {
  if (checked && end - p < 4) return D::FAST_NONE;
  return INSTRUCTION_TABLE::s_fastKinds[INSTRUCTION_TABLE::OpcodeKey(p)];
}
inline bool IsAddressKind(uint8_t kind) {
  return kind == D::FAST_STATIC_DATA || kind == D::FAST_FRAME_OFFSET16 || kind == D::FAST_OBJECT_OFFSET16 ||
         kind == D::FAST_ARGS_OFFSET16;
}
// The address expression at p (its add only when that lies whole before
// end, or unchecked).
inline ADDRESS_EXPRESSION ExpressionAt(const uint8_t* p, const uint8_t* end, bool checked) {
  ADDRESS_EXPRESSION expression{D::FAST_NONE, 0, 0, 0, 0};
  if (checked && end - p < 6) return expression;
  const uint8_t kind = INSTRUCTION_TABLE::s_fastKinds[INSTRUCTION_TABLE::OpcodeKey(p)];
  if (!IsAddressKind(kind)) return expression;
  expression = {kind, 6, 1, FastS16(p + 4), 0};
  if (!checked || end - p >= 14) {
    if (INSTRUCTION_TABLE::OpcodeKey(p + 6) == ADD_TOP_KEY) {
      expression.add = FastU(FastS32(p + 10));
      expression.bytes = 14;
      expression.count = 2;
    }
  }
  return expression;
}
// The run that begins with the address instruction at `at` (unchecked: its
// block holds at least JOINED_ROOM bytes from there).
void DecodeRun(const uint8_t* at, const uint8_t* end, bool checked, JOINED_RUN& run) {
  run = {};
  run.address[0] = ExpressionAt(at, end, checked);
  if (run.address[0].kind != D::FAST_NONE) {
    const uint8_t* p = at + run.address[0].bytes;
    run.after[0] = KindAt(p, end, checked);
    if (run.after[0] == D::FAST_LOAD_WORD) {
      const uint8_t* o = p + 4;
      const uint8_t next = KindAt(o, end, checked);
      if ((next == D::FAST_ADD_TOP || next == D::FAST_MULTIPLY_TOP) && (!checked || end - o >= 8)) {
        run.after[1] = next;
        run.constant = FastS32(o + 4);
      }
    } else if (run.after[0] == D::FAST_PUSH_ZERO) {
      run.address[1] = ExpressionAt(p + 4, end, checked);
      if (run.address[1].kind != D::FAST_NONE) run.after[1] = KindAt(p + 4 + run.address[1].bytes, end, checked);
    } else if (run.after[0] != D::FAST_LOAD_WORD && run.after[0] != D::FAST_STORE_WORD) {
      run.address[1] = ExpressionAt(p, end, checked);
      if (run.address[1].kind != D::FAST_NONE) {
        const uint8_t* q = p + run.address[1].bytes;
        run.after[1] = KindAt(q, end, checked);
        if (run.after[1] < D::FAST_INT_DECREMENT || run.after[1] > D::FAST_INT_POST_INCREMENT) {
          run.address[2] = ExpressionAt(q, end, checked);
          if (run.address[2].kind != D::FAST_NONE)
            run.after[2] = KindAt(q + run.address[2].bytes, end, checked);
        }
      }
    }
  }
}
// The joined runs whose addresses are all static data words, proved to lie
// in script memory: each form runs from its words without looking at its
// bytes or its class again. F_GENERIC: a run of any other kind, or one
// whose words did not resolve or are not script memory.
enum FORM : uint8_t {
  F_GENERIC,
  F_LOAD,
  F_STORE,
  F_PUSH1,
  F_PUSH2,
  F_PUSH3,
  F_PUSH_ZERO3,
  F_LOAD_ADD,  // a load and an add to or a multiply of the top
  F_LOAD_MULTIPLY,
  F_OR,  // the compound operations, in the order of their in-line kinds
  F_XOR,
  F_AND,
  F_SUB,
  F_ADD,
  F_MUL,
  F_NOT_EQUAL,  // the comparisons and operations into a variable
  F_EQUAL,
  F_GREATER_EQUAL,
  F_LESS_EQUAL,
  F_LESS,
  F_SUB_TO,
  F_ADD_TO,
  F_MUL_TO,
  F_DECREMENT,  // the steps
  F_INCREMENT,
  F_POST_DECREMENT,
  F_POST_INCREMENT,
  F_COUNT
};
// Moves on whenever the dispatch loop starts and after every handler that
// might (INSTRUCTION_DISPATCH::FLAG_KEEPS_STATICS): only a handler (or what
// runs between the loop's turns) can load, unload or move a class's static
// data.
uint64_t s_epoch = 0;
// Runs decoded once, found again by the address of their first byte and
// their block's end. A script may write over its code: a run is used only
// while no lookup of script memory has found a code block since it was
// decoded (SCRIPT_MEMORY::s_codeGeneration). Its form and words hold for
// the epoch they were proved in.
struct RUN_MEMO {
  const uint8_t* at;
  const uint8_t* end;
  uint32_t generation;
  JOINED_RUN run;
  uint64_t epoch;
  // False when the run's form reaches an address other than static data (no
  // epoch can prove it).
  bool provable;
  uint8_t used;  // the words of the form
  uint8_t form;
  uint8_t length;  // the form's bytes
  uint8_t count;   // and instructions
  uint32_t word[3];
  // The memo where the run right after the form is kept when it is (checked
  // against the place and the code before it is used); s_noRun when no run
  // follows.
  RUN_MEMO* next;
};
constexpr size_t MEMO_SIZE = 1024;
RUN_MEMO s_runMemo[MEMO_SIZE];
// The next run of a form that no run follows: it is at no address, so the
// place test alone turns the chain away.
RUN_MEMO s_noRun{};
inline RUN_MEMO& MemoOf(const uint8_t* at) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(at);
  return s_runMemo[(address ^ address >> 10) & (MEMO_SIZE - 1)];
}
// The form of the run when every address it joins resolves, and its words
// when they are all static data words that lie in script memory.
[[gnu::noinline]] void Prove(RUN_MEMO& memo) {
  memo.epoch = s_epoch;
  memo.form = F_GENERIC;
  memo.provable = false;
  const JOINED_RUN& run = memo.run;
  const ADDRESS_EXPRESSION* a = run.address;
  if (a[0].kind == D::FAST_NONE) return;
  uint8_t form = F_PUSH1;
  int32_t used = 1;
  uint32_t sizes[3] = {0, 0, 0};  // the bytes read or written through each, 0 for none
  int32_t length = a[0].bytes;
  int32_t count = a[0].count;
  switch (run.after[0]) {
    case D::FAST_LOAD_WORD:
    case D::FAST_STORE_WORD:
      form = run.after[0] == D::FAST_LOAD_WORD ? F_LOAD : F_STORE;
      sizes[0] = 4;
      length += 4;
      count += 1;
      if (run.after[0] == D::FAST_LOAD_WORD && run.after[1] != D::FAST_NONE) {
        form = run.after[1] == D::FAST_ADD_TOP ? F_LOAD_ADD : F_LOAD_MULTIPLY;
        length += 8;
        count += 1;
      }
      break;
    case D::FAST_PUSH_ZERO:
      if (a[1].kind == D::FAST_NONE) break;
      used = 2;
      length += 4 + a[1].bytes;
      count += a[1].count + 1;
      if (run.after[1] >= D::FAST_INT_OR && run.after[1] <= D::FAST_INT_MUL) {
        form = static_cast<uint8_t>(F_OR + (run.after[1] - D::FAST_INT_OR));
        sizes[0] = sizes[1] = 4;
        length += 4;
        count += 1;
      } else {
        form = F_PUSH_ZERO3;
      }
      break;
    default:
      if (a[1].kind == D::FAST_NONE) break;
      used = 2;
      length += a[1].bytes;
      count += a[1].count;
      if (run.after[1] >= D::FAST_INT_DECREMENT && run.after[1] <= D::FAST_INT_POST_INCREMENT) {
        form = static_cast<uint8_t>(F_DECREMENT + (run.after[1] - D::FAST_INT_DECREMENT));
        sizes[0] = sizes[1] = 4;
        length += 4;
        count += 1;
        break;
      }
      if (a[2].kind == D::FAST_NONE) {
        form = F_PUSH2;
        break;
      }
      used = 3;
      length += a[2].bytes;
      count += a[2].count;
      if (run.after[2] >= D::FAST_INT_NOT_EQUAL && run.after[2] <= D::FAST_INT_MUL_TO) {
        form = static_cast<uint8_t>(F_NOT_EQUAL + (run.after[2] - D::FAST_INT_NOT_EQUAL));
        sizes[0] = sizes[2] = 4;
        sizes[1] = run.after[2] >= D::FAST_INT_SUB_TO ? 4 : 1;
        length += 4;
        count += 1;
      } else {
        form = F_PUSH3;
      }
      break;
  }
  for (int32_t i = 0; i < used; ++i)
    if (a[i].kind != D::FAST_STATIC_DATA) return;
  memo.provable = true;
  for (int32_t i = 0; i < used; ++i) {
    const CLASS_VM* owner = CLASS_VM::GetClass(a[i].operand);
    if (!owner || !owner->GetStatics()) return;
    const uint32_t word = OPERAND::WordOf(owner->GetStatics()->m_staticData) + a[i].add;
    if (sizes[i] != 0 && !SCRIPT_MEMORY::Contains(OPERAND::Address(word), sizes[i])) return;
    memo.word[i] = word;
  }
  memo.form = form;
  memo.used = static_cast<uint8_t>(used);
  // Only an address begins a run (the chain goes on into nothing else).
  const uint8_t* after = memo.at + length;
  memo.next = memo.end - after >= 6 && IsAddressKind(INSTRUCTION_TABLE::s_fastKinds[INSTRUCTION_TABLE::OpcodeKey(after)])
                  ? &MemoOf(after)
                  : &s_noRun;
  memo.length = static_cast<uint8_t>(length);
  memo.count = static_cast<uint8_t>(count);
}
[[gnu::noinline]] void Remember(RUN_MEMO& memo, const uint8_t* at, const uint8_t* end) {
  DecodeRun(at, end, end - at < JOINED_ROOM, memo.run);
  memo.at = at;
  memo.end = end;
  memo.generation = SCRIPT_MEMORY::s_codeGeneration;
  Prove(memo);
}
// A run proved in an earlier epoch holds in this one when its classes'
// static data words are where they were: the block table has not changed
// since (the memo's generation), so the words are still script memory.
[[gnu::noinline]] void Renew(RUN_MEMO& memo) {
  if (!memo.provable) {
    memo.epoch = s_epoch;
    return;
  }
  if (memo.form != F_GENERIC) {
    int32_t i = 0;
    for (; i < memo.used; ++i) {
      const ADDRESS_EXPRESSION& expression = memo.run.address[i];
      const CLASS_VM* owner = CLASS_VM::GetClass(expression.operand);
      if (!owner || !owner->GetStatics() ||
          OPERAND::WordOf(owner->GetStatics()->m_staticData) + expression.add != memo.word[i])
        break;
    }
    if (i == memo.used) {
      memo.epoch = s_epoch;
      return;
    }
  }
  Prove(memo);
}
// The memo of the run at `at`, decoded and proved now.
inline RUN_MEMO& RunAt(const uint8_t* at, const uint8_t* end) {
  RUN_MEMO& memo = MemoOf(at);
  if (memo.at != at || memo.end != end || memo.generation != SCRIPT_MEMORY::s_codeGeneration) [[unlikely]]
    Remember(memo, at, end);
  else if (memo.epoch != s_epoch) [[unlikely]]
    Renew(memo);
  return memo;
}
// A counted loop whose body, from the step's target to the step, is made
// of proved operations that leave the stack as they found it (the compound
// operations, the comparisons and operations into a variable, the steps),
// after the loop's index stored into a variable or not: its rounds run one
// after the other without dispatch, the count and the index in registers.
// Nothing those operations do can change what proved them: their words are
// static data outside every code block (a word in one never keeps its memo
// current), no handler runs and no lookup of script memory is made, so the
// plan holds for the whole loop once it holds at the step.
// A link of the plan: its form's place in RunPlan (filled there) and its
// words.
struct LOOP_LINK {
  void* target;
  uint8_t form;
  uint32_t word[3];
};
// The index stored into a variable, as the first link's form.
constexpr uint8_t F_STORE_INDEX = F_COUNT;
struct LOOP_PLAN {
  const uint8_t* at;  // the loop's step
  const uint8_t* end;
  uint32_t generation;
  uint64_t epoch;
  // False when the body is not one a plan runs: for the code as it is
  // (hopeless) or for this epoch.
  bool runs;
  bool hopeless;
  uint8_t links;
  // The stack bytes above the pointer the body writes.
  uint8_t reach;
  // The links and the round's end.
  static constexpr int32_t MAX_LINKS = 8;
  LOOP_LINK link[MAX_LINKS + 1];
};
constexpr size_t PLAN_SIZE = 64;
LOOP_PLAN s_loopPlans[PLAN_SIZE];
inline LOOP_PLAN& PlanOf(const uint8_t* step) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(step);
  return s_loopPlans[(address ^ address >> 6) & (PLAN_SIZE - 1)];
}
// The plan of the loop whose step (at least its 12 bytes before end) is at
// `step`, made now; its runs flag tells whether it may run.
[[gnu::noinline]] void MakePlan(LOOP_PLAN& plan, const uint8_t* step, const uint8_t* start, const uint8_t* end) {
  const uint32_t generation = SCRIPT_MEMORY::s_codeGeneration;
  plan.at = step;
  plan.end = end;
  plan.generation = generation;
  plan.epoch = s_epoch;
  plan.runs = false;
  plan.hopeless = true;
  plan.links = 0;
  plan.reach = 0;
  const uint8_t* p = step + FastS32(step + 4);
  if (p < start || p > step) return;
  // The run at p as the next link when it is one a plan runs: the store of
  // the index (index) or an operation.
  const auto add = [&](bool index) {
    // Only a static data word's address begins a run a plan holds (and no
    // other instruction is decoded as a run).
    if (INSTRUCTION_TABLE::s_fastKinds[INSTRUCTION_TABLE::OpcodeKey(p)] != D::FAST_STATIC_DATA) return false;
    const RUN_MEMO& memo = RunAt(p, end);
    // Not proved in this epoch: another may.
    if (memo.form == F_GENERIC && memo.provable) plan.hopeless = false;
    const bool kept = index ? memo.form == F_STORE : memo.form >= F_OR && memo.form <= F_POST_INCREMENT;
    if (plan.links == LOOP_PLAN::MAX_LINKS || !kept) return false;
    LOOP_LINK& link = plan.link[plan.links++];
    link.form = index ? F_STORE_INDEX : memo.form;
    std::memcpy(link.word, memo.word, sizeof(link.word));
    plan.reach = std::max<uint8_t>(plan.reach, index || memo.form >= F_DECREMENT ? 8 : 12);
    p += memo.length;
    return true;
  };
  if (p < step && INSTRUCTION_TABLE::s_fastKinds[INSTRUCTION_TABLE::OpcodeKey(p)] == D::FAST_LOOP_GET0) {
    p += 4;
    if (!add(true)) return;
  }
  while (p < step)
    if (!add(false)) return;
  if (p != step) return;
  plan.hopeless = false;
  // A proof that looked at a code block moved the generation: what it
  // proved does not hold.
  plan.runs = SCRIPT_MEMORY::s_codeGeneration == generation;
}
}  // namespace InterpreterState
// The loop's small helpers are always part of the loop (its registers stay
// registers).
#define VYN_IN_LINE __attribute__((always_inline))

// The proved operations that leave the stack as they found it: each one's
// name, the stack bytes it writes above the pointer and its work on its
// words (the stack words its instructions push, then what they do through
// them), shared by its proved form in the dispatch loop and its link in a
// counted loop's plan (RunPlan).
#define VYN_COMPOUND(WORDS, EXPRESSION)                         \
  {                                                             \
    const uint32_t first = (WORDS)[0];                          \
    const uint32_t second = (WORDS)[1];                         \
    OPERAND::SetWord(sp, first);                                \
    OPERAND::SetWord(sp + 4, 0);                                \
    OPERAND::SetWord(sp + 8, second);                           \
    const uint32_t a = OPERAND::Word(OPERAND::Address(first));  \
    const uint32_t b = OPERAND::Word(OPERAND::Address(second)); \
    OPERAND::SetWord(OPERAND::Address(first), (EXPRESSION));    \
  }
#define VYN_BINARY(WORDS, SIZE, EXPRESSION)                                          \
  {                                                                                  \
    const uint32_t first = (WORDS)[0];                                               \
    const uint32_t second = (WORDS)[1];                                              \
    const uint32_t third = (WORDS)[2];                                               \
    OPERAND::SetWord(sp, first);                                                     \
    OPERAND::SetWord(sp + 4, second);                                                \
    OPERAND::SetWord(sp + 8, third);                                                 \
    const int32_t a = FastS32(OPERAND::Address(first));                              \
    const int32_t b = FastS32(OPERAND::Address(third));                              \
    if constexpr ((SIZE) == 1)                                                       \
      *OPERAND::Address(second) = static_cast<uint8_t>(EXPRESSION);                  \
    else                                                                             \
      OPERAND::SetWord(OPERAND::Address(second), static_cast<uint32_t>(EXPRESSION)); \
  }
#define VYN_STEP(WORDS, STEP, PRE)                                      \
  {                                                                     \
    const uint32_t first = (WORDS)[0];                                  \
    const uint32_t second = (WORDS)[1];                                 \
    OPERAND::SetWord(sp, first);                                        \
    OPERAND::SetWord(sp + 4, second);                                   \
    const uint32_t before = OPERAND::Word(OPERAND::Address(first));     \
    const uint32_t after = before + FastU(STEP);                        \
    OPERAND::SetWord(OPERAND::Address(first), after);                   \
    OPERAND::SetWord(OPERAND::Address(second), (PRE) ? after : before); \
  }
#define VYN_OPERATIONS(X)                                    \
  X(F_OR, 12, VYN_COMPOUND, a | b)                           \
  X(F_XOR, 12, VYN_COMPOUND, a ^ b)                          \
  X(F_AND, 12, VYN_COMPOUND, a & b)                          \
  X(F_SUB, 12, VYN_COMPOUND, a - b)                          \
  X(F_ADD, 12, VYN_COMPOUND, a + b)                          \
  X(F_MUL, 12, VYN_COMPOUND, a * b)                          \
  X(F_NOT_EQUAL, 12, VYN_BINARY, 1, a != b)                  \
  X(F_EQUAL, 12, VYN_BINARY, 1, a == b)                      \
  X(F_GREATER_EQUAL, 12, VYN_BINARY, 1, a >= b)              \
  X(F_LESS_EQUAL, 12, VYN_BINARY, 1, a <= b)                 \
  X(F_LESS, 12, VYN_BINARY, 1, a < b)                        \
  X(F_SUB_TO, 12, VYN_BINARY, 4, FastU(a) - FastU(b))        \
  X(F_ADD_TO, 12, VYN_BINARY, 4, FastU(a) + FastU(b))        \
  X(F_MUL_TO, 12, VYN_BINARY, 4, FastU(a) * FastU(b))        \
  X(F_DECREMENT, 8, VYN_STEP, -1, true)                      \
  X(F_INCREMENT, 8, VYN_STEP, 1, true)                       \
  X(F_POST_DECREMENT, 8, VYN_STEP, -1, false)                \
  X(F_POST_INCREMENT, 8, VYN_STEP, 1, false)

namespace InterpreterState {
// The rounds of a counted loop by its plan, from the first round after the
// step at which the plan was found (count as the record holds it then, the
// index as stepped); room for the plan's reach was checked and its use
// noted. Out of the dispatch loop, so that its registers cost that loop
// nothing. The caller pops the record when it returns.
[[gnu::noinline]] void RunPlan(LOOP_PLAN& plan, uint8_t* sp, uint32_t index, int32_t count, uint32_t step) {
#define VYN_LINK_TARGET(NAME, ...) &&T_##NAME,
  static void* const LINKS[] = {&&T_NONE, &&T_NONE, &&T_NONE, &&T_NONE, &&T_NONE, &&T_NONE, &&T_NONE, &&T_NONE,
                                &&T_NONE, VYN_OPERATIONS(VYN_LINK_TARGET) &&T_STORE_INDEX};
#undef VYN_LINK_TARGET
  static_assert(sizeof(LINKS) / sizeof(LINKS[0]) == F_STORE_INDEX + 1 && F_OR == 9 && F_POST_INCREMENT == F_COUNT - 1);
  for (int32_t i = 0; i < plan.links; ++i) plan.link[i].target = LINKS[plan.link[i].form];
  plan.link[plan.links].target = &&T_ROUND_END;
  const LOOP_LINK* link = plan.link;
  goto* link->target;
#define VYN_LINK(NAME, REACH, WORK, ...) \
  T_##NAME:                              \
  WORK(link->word, __VA_ARGS__)          \
  ++link;                                \
  goto* link->target;
  VYN_OPERATIONS(VYN_LINK)
#undef VYN_LINK
T_STORE_INDEX:
  OPERAND::SetWord(sp, index);
  OPERAND::SetWord(sp + 4, link->word[0]);
  OPERAND::SetWord(OPERAND::Address(link->word[0]), index);
  ++link;
  goto* link->target;
T_ROUND_END:
  index += step;
  if (count > 1) {
    --count;
    link = plan.link;
    goto* link->target;
  }
  return;
T_NONE:
  // Never a link.
  return;
}
}  // namespace InterpreterState

// ---- calls and returns of the dispatch loop ----

// A call of a loaded class's method with code, room for its frame header
// and the whole call block on the stack (the object not null): what the call
// handler and EnterCall do, from the loop's stack pointer. The new stack
// pointer, the registers entered; null, nothing changed, for every other
// case, which the handler reports.
// Both are part of the dispatch loop (its registers stay registers).
[[gnu::always_inline]] inline uint8_t* INTERPRETER::CallInLine(uint8_t* at, uint8_t* sp, uint8_t* base, bool isStatic) {
  using InterpreterState::s_lastCall;
  const uint32_t key = OPERAND::Word(at + 4);
  if (s_lastCall.key != key) {
    CLASS_VM* record = CLASS_VM::GetClass(InterpreterState::FastS16(at + 4));
    if (!record || !record->IsLoaded() || !record->GetInfo()) return nullptr;
    METHOD_VM* method =
        record->GetInfo()->GetMethod(InterpreterState::FastS16(at + 6), false, record->GetClassIndex());
    if (!method || !method->GetBlock() || !method->GetBlock()->GetData() || method->GetArgumentSize() < 0)
      return nullptr;
    s_lastCall = {key, method->GetBlock(), method->GetArgumentSize()};
  }
  const int32_t d = s_lastCall.argumentSize;
  if (sp - base < d + (isStatic ? 4 : 8) || base + m_stackSize - sp < FRAME_HEADER_SIZE) return nullptr;
  // A full shadow stack grows in the handler's call.
  if (m_shadow.size() == m_shadow.capacity()) return nullptr;
  uint8_t* result = OPERAND::Address(OPERAND::Word(sp - d - 4));
  uint8_t* object = isStatic ? nullptr : OPERAND::Address(OPERAND::Word(sp - d - 8));
  if (!isStatic && !object) return nullptr;
  uint8_t* returnAddress = at + INSTRUCTION_DISPATCH::FAST_LENGTH[INSTRUCTION_DISPATCH::FAST_CALL_STATIC];
  uint8_t* top = sp;
  sp += FRAME_HEADER_SIZE;
  PushShadow(returnAddress, sp);
  const uint32_t header[5] = {OPERAND::WordOf(returnAddress), OPERAND::WordOf(m_fp), OPERAND::WordOf(m_object),
                              OPERAND::WordOf(m_args), OPERAND::WordOf(m_result)};
  std::memcpy(top, header, FRAME_HEADER_SIZE);
  m_args = top - d;
  m_object = object;
  m_result = result;
  m_fp = sp;
  const BYTE_CODE* block = s_lastCall.block;
  m_block = block;
  m_codeStart = block->GetData();
  m_codeEnd = m_codeStart + block->GetSize();
  m_ip = m_codeStart;
  return sp;
}

// A return to the call its frame header and shadow record agree on,
// releasing n bytes the stack holds: what Return does, from the loop's stack
// pointer and base. The new stack pointer, the registers restored; null,
// nothing changed, for every other case (the end of the thread at the stack
// base included), which the handler reports.
[[gnu::always_inline]] inline uint8_t* INTERPRETER::ReturnInLine(uint8_t* sp, uint8_t* base, int32_t n) {
  if (sp == base || m_shadow.empty() || sp - base < FRAME_HEADER_SIZE) return nullptr;
  const SHADOW_FRAME& frame = m_shadow.back();
  uint8_t* header = sp - FRAME_HEADER_SIZE;
  if (sp != frame.frame || OPERAND::Address(OPERAND::Word(header)) != frame.returnAddress) return nullptr;
  // A negative n is out of range as an unsigned size (the header lies at or
  // above the base).
  if (static_cast<uintptr_t>(static_cast<intptr_t>(n)) > static_cast<uintptr_t>(header - base)) return nullptr;
  m_result = OPERAND::Address(OPERAND::Word(header + 16));
  m_args = OPERAND::Address(OPERAND::Word(header + 12));
  m_object = OPERAND::Address(OPERAND::Word(header + 8));
  uint8_t* fp = OPERAND::Address(OPERAND::Word(header + 4));
  m_fp = fp < base || fp > header ? base : fp;
  m_ip = frame.returnAddress;
  m_codeStart = frame.codeStart;
  m_codeEnd = frame.codeEnd;
  m_block = frame.block;
  m_shadow.pop_back();
  return header - n;
}

// LIMITED: the instructions are counted against the harness's limit (the
// game's loop counts nothing).
template <bool LIMITED>
#if defined(__GNUC__) && !defined(__clang__)
// Each in-line form keeps its own dispatch jump: without these, the compiler
// folds them back into one shared indirect jump.
__attribute__((optimize("no-crossjumping", "no-gcse")))
#endif
void INTERPRETER::RunLoop(INTERPRETER& thread) {
  using namespace InterpreterState;
  using D = INSTRUCTION_DISPATCH;
  int64_t budget = s_instructionLimit;
  // The code was verified when it was loaded: the instruction pointer is at
  // the start of a known instruction that lies whole in its block, unless
  // it ran off the block's end. Only an instruction that reaches the engine
  // can change what suspends the thread (the application's activity, the
  // pause flags): after one of those the test is made again.
  //
  // The instruction and stack pointers and the code and stack bounds live in
  // locals. The hot instructions run in line on them when their operands are
  // sound (room on the stack, addresses in script memory, a loop record);
  // any other case, every error among them, is left to the instruction's
  // handler, which sees the registers written back and reports what it
  // always did. Registers are read again after every handler.
  //
  // An in-line form knows its own length, so the next instruction's address
  // never waits for a table load; it dispatches the next instruction itself
  // when that one has room for the longest in-line form before the block's
  // end, and goes round the loop's head otherwise, where the instruction is
  // decoded and checked against its block in full.
  (void)INSTRUCTION_TABLE::GetFastKinds();
  const auto& fastKinds = INSTRUCTION_TABLE::s_fastKinds;
  uint8_t* ip = thread.m_ip;
  uint8_t* sp = thread.m_sp;
  uint8_t* at = thread.m_instruction;
  uintptr_t codeStart = 0;
  uintptr_t fastSpan = 0;
  const uint8_t* codeEnd = nullptr;
  uint8_t* base = nullptr;
  uint8_t* limit = nullptr;
  uintptr_t stackEnd = 0;
  // The static data word of the class named last by an address expression
  // (59.47). Only a handler can load, unload or re-allocate a class's static
  // data: the memo is forgotten after every handler that might.
  int32_t& cachedClass = s_cachedClass;
  uint32_t& cachedStatics = s_cachedStatics;
  cachedClass = NO_CLASS;
  ++s_epoch;
  // The code bounds alone (a call or return in line changes no stack).
  const auto reloadCode = [&]() VYN_IN_LINE {
    codeStart = reinterpret_cast<uintptr_t>(thread.m_codeStart);
    codeEnd = thread.m_codeEnd;
    const uintptr_t size = reinterpret_cast<uintptr_t>(codeEnd) - codeStart;
    fastSpan = size >= D::LONGEST_FAST ? size - D::LONGEST_FAST + 1 : 0;
  };
  const auto reload = [&]() VYN_IN_LINE {
    reloadCode();
    base = thread.m_stackBase;
    limit = base + thread.m_stackSize;
    stackEnd = std::min(reinterpret_cast<uintptr_t>(limit), uintptr_t(UINT32_MAX) + 1);
  };
  reload();
  s_lastCall.key = NO_CALL;
  const auto push = [&](uint32_t word) VYN_IN_LINE {
    OPERAND::SetWord(sp, word);
    sp += 4;
    const int32_t use = static_cast<int32_t>(sp - base);
    if (use > s_maxStackUse) [[unlikely]]
      s_maxStackUse = use;
  };
  // The running stack and the block found last first, without leaving the
  // loop's registers.
  const auto fits = [&](uint32_t word, uint32_t size) VYN_IN_LINE {
    const uintptr_t first = word;
    const uintptr_t end = first + size;
    if (first >= reinterpret_cast<uintptr_t>(base) && end <= stackEnd) return true;
    if (first >= SCRIPT_MEMORY::s_lastFirst && end <= SCRIPT_MEMORY::s_lastEnd) return true;
    return ContainsOutOfLine(word, size);
  };
  const auto noteUse = [&](const uint8_t* top) VYN_IN_LINE {
    const int32_t use = static_cast<int32_t>(top - base);
    if (use > s_maxStackUse) [[unlikely]]
      s_maxStackUse = use;
  };
  // Whether the limit lets count instructions run from here (this one was
  // counted already); they are counted when it does.
  const auto take = [&](int32_t count) VYN_IN_LINE {
    if constexpr (LIMITED) {
      if (budget < count - 1) return false;
      budget -= count - 1;
    }
    (void)count;
    return true;
  };
  // A decoded address's word; false for none and for a class without
  // static data (its handler reports it).
  const auto resolve = [&](const ADDRESS_EXPRESSION& expression, uint32_t& word) VYN_IN_LINE -> bool {
    switch (expression.kind) {
      case D::FAST_STATIC_DATA: {
        const int32_t index = expression.operand;
        if (index != cachedClass) {
          const CLASS_VM* owner = CLASS_VM::GetClass(index);
          if (!owner || !owner->GetStatics()) return false;
          cachedClass = index;
          cachedStatics = OPERAND::WordOf(owner->GetStatics()->m_staticData);
        }
        word = cachedStatics;
        break;
      }
      case D::FAST_FRAME_OFFSET16:
        word = OPERAND::WordOf(thread.m_fp) + FastU(expression.operand);
        break;
      case D::FAST_OBJECT_OFFSET16:
        word = OPERAND::WordOf(thread.m_object) + FastU(expression.operand);
        break;
      case D::FAST_ARGS_OFFSET16:
        word = OPERAND::WordOf(thread.m_args) + FastU(expression.operand);
        break;
      default:
        return false;
    }
    word += expression.add;
    return true;
  };
  RUN_MEMO* memo = nullptr;
  static void* const FORMS[] = {&&F_GENERIC_, &&F_LOAD_, &&F_STORE_, &&F_PUSH1_, &&F_PUSH2_, &&F_PUSH3_, &&F_PUSH_ZERO3_, &&F_LOAD_ADD_, &&F_LOAD_MULTIPLY_, &&F_OR_, &&F_XOR_, &&F_AND_, &&F_SUB_, &&F_ADD_, &&F_MUL_, &&F_NOT_EQUAL_, &&F_EQUAL_, &&F_GREATER_EQUAL_, &&F_LESS_EQUAL_, &&F_LESS_, &&F_SUB_TO_, &&F_ADD_TO_, &&F_MUL_TO_, &&F_DECREMENT_, &&F_INCREMENT_, &&F_POST_DECREMENT_, &&F_POST_INCREMENT_};
  static_assert(sizeof(FORMS) / sizeof(FORMS[0]) == F_COUNT);
  static void* const TARGETS[] = {&&SLOW, &&L_FAST_JUMP, &&L_FAST_JUMP_IF_FALSE, &&L_FAST_JUMP_IF_TRUE, &&L_FAST_DUP, &&L_FAST_ADD_TOP, &&L_FAST_LOAD_WORD, &&L_FAST_PUSH_ZERO, &&L_FAST_PUSH_OBJECT, &&L_ADDRESS, &&L_ADDRESS, &&L_ADDRESS, &&L_FAST_PUSH_VALUE, &&L_FAST_STORE_WORD, &&L_ADDRESS, &&L_FAST_DROP_WORD, &&L_FAST_ADD_POPPED, &&L_FAST_MULTIPLY_TOP, &&L_FAST_LOOP_GET0, &&L_FAST_LOOP_NEXT, &&L_FAST_INT_OR, &&L_FAST_INT_XOR, &&L_FAST_INT_AND, &&L_FAST_INT_SUB, &&L_FAST_INT_ADD, &&L_FAST_INT_MUL, &&L_FAST_INT_NOT_EQUAL, &&L_FAST_INT_EQUAL, &&L_FAST_INT_GREATER_EQUAL, &&L_FAST_INT_LESS_EQUAL, &&L_FAST_INT_LESS, &&L_FAST_INT_SUB_TO, &&L_FAST_INT_ADD_TO, &&L_FAST_INT_MUL_TO, &&L_FAST_INT_DECREMENT, &&L_FAST_INT_INCREMENT, &&L_FAST_INT_POST_DECREMENT, &&L_FAST_INT_POST_INCREMENT, &&L_FAST_CALL_INSTANCE, &&L_FAST_CALL_STATIC, &&L_FAST_RETURN_N, &&L_FAST_RETURN16, &&L_FAST_RETURN12};
  static_assert(sizeof(TARGETS) / sizeof(TARGETS[0]) == D::FAST_COUNT);
#define VYN_DISPATCH()                                                                               \
  {                                                                                                  \
    if ((LIMITED && budget == 0) || reinterpret_cast<uintptr_t>(ip) - codeStart >= fastSpan) continue; \
    if constexpr (LIMITED) --budget;                                                                 \
    at = ip;                                                                                         \
    goto* TARGETS[fastKinds[INSTRUCTION_TABLE::OpcodeKey(at)]];                                      \
  }
// The same where the next instruction may lie within the longest in-line
// form of the block's end (a method's closing return after its last store
// or operation): one that lies whole in its block is dispatched from here,
// not through the loop's head.
#define VYN_DISPATCH_TO_END()                                                                               \
  {                                                                                                       \
    if ((LIMITED && budget == 0)) continue;                                                               \
    if (reinterpret_cast<uintptr_t>(ip) - codeStart >= fastSpan) [[unlikely]] {                          \
      if (reinterpret_cast<uintptr_t>(ip) < codeStart || codeEnd - ip < 4) continue;                      \
      const uint8_t kind = fastKinds[INSTRUCTION_TABLE::OpcodeKey(ip)];                                   \
      if (D::FAST_LENGTH[kind] > codeEnd - ip) continue;                                                  \
      if constexpr (LIMITED) --budget;                                                                    \
      at = ip;                                                                                            \
      goto* TARGETS[kind];                                                                                \
    }                                                                                                     \
    if constexpr (LIMITED) --budget;                                                                      \
    at = ip;                                                                                              \
    goto* TARGETS[fastKinds[INSTRUCTION_TABLE::OpcodeKey(at)]];                                           \
  }
// After a proved operation: the run that follows it, when it is the one its
// memo saw there last and still holds, goes on without the dispatch (with no
// instruction limit only). The loads, stores and pushes dispatch as usual.
#define VYN_CHAIN()                                                                                      \
  {                                                                                                      \
    ip = at + memo->length;                                                                              \
    if constexpr (!LIMITED) {                                                                            \
      RUN_MEMO* next = memo->next;                                                                       \
      if (next->at == ip && next->end == codeEnd &&                                                      \
          next->generation == SCRIPT_MEMORY::s_codeGeneration && next->epoch == s_epoch) {               \
        at = ip;                                                                                         \
        memo = next;                                                                                     \
        goto* FORMS[next->form];                                                                         \
      }                                                                                                  \
    }                                                                                                    \
    VYN_DISPATCH_TO_END();                                                                               \
  }
#define VYN_NEXT(NAME)                      \
  {                                         \
    ip = at + D::FAST_LENGTH[D::NAME];      \
    VYN_DISPATCH();                         \
  }
  while (!LIMITED || budget-- != 0) {
    if (!ip || reinterpret_cast<uintptr_t>(ip) < codeStart || codeEnd - ip < 4) [[unlikely]] {
      thread.m_instruction = at;
      thread.m_ip = ip;
      thread.m_sp = sp;
      RanOffItsBlock(thread);
      break;
    }
    at = ip;
    {
      const uint8_t kind = fastKinds[INSTRUCTION_TABLE::OpcodeKey(at)];
      if (kind != D::FAST_NONE && D::FAST_LENGTH[kind] <= codeEnd - at) goto* TARGETS[kind];
      goto SLOW;
    }
  L_FAST_JUMP:
    ip = at + FastS32(at + 4);
    VYN_DISPATCH();
  L_FAST_JUMP_IF_FALSE:
    if ((sp - base) >= 4) {
      const uint32_t word = OPERAND::Word(sp - 4);
      if (fits(word, 1)) {
        sp -= 4;
        ip = *OPERAND::Address(word) == 0 ? at + FastS32(at + 4) : at + D::FAST_LENGTH[D::FAST_JUMP_IF_FALSE];
        VYN_DISPATCH();
      }
    }
    goto SLOW;
  L_FAST_JUMP_IF_TRUE:
    if ((sp - base) >= 4) {
      const uint32_t word = OPERAND::Word(sp - 4);
      if (fits(word, 1)) {
        sp -= 4;
        ip = *OPERAND::Address(word) != 0 ? at + FastS32(at + 4) : at + D::FAST_LENGTH[D::FAST_JUMP_IF_TRUE];
        VYN_DISPATCH();
      }
    }
    goto SLOW;
  L_FAST_DUP:
    if ((sp - base) >= 4 && (limit - sp) >= 4) {
      push(OPERAND::Word(sp - 4));
      VYN_NEXT(FAST_DUP);
    }
    goto SLOW;
  L_FAST_ADD_TOP:
    if ((sp - base) >= 4) {
      OPERAND::SetWord(sp - 4, OPERAND::Word(sp - 4) + FastU(FastS32(at + 4)));
      VYN_NEXT(FAST_ADD_TOP);
    }
    goto SLOW;
  L_FAST_MULTIPLY_TOP:
    if ((sp - base) >= 4) {
      OPERAND::SetWord(sp - 4, OPERAND::Word(sp - 4) * FastU(FastS32(at + 4)));
      VYN_NEXT(FAST_MULTIPLY_TOP);
    }
    goto SLOW;
  L_FAST_ADD_POPPED:
    if ((sp - base) >= 8) {
      sp -= 4;
      OPERAND::SetWord(sp - 4, OPERAND::Word(sp - 4) + OPERAND::Word(sp));
      VYN_NEXT(FAST_ADD_POPPED);
    }
    goto SLOW;
  L_FAST_LOAD_WORD:
    if ((sp - base) >= 4) {
      const uint32_t word = OPERAND::Word(sp - 4);
      if (fits(word, 4)) {
        OPERAND::SetWord(sp - 4, OPERAND::Word(OPERAND::Address(word)));
        VYN_NEXT(FAST_LOAD_WORD);
      }
    }
    goto SLOW;
  L_FAST_STORE_WORD:
    if ((sp - base) >= 8) {
      const uint32_t to = OPERAND::Word(sp - 4);
      if (fits(to, 4)) {
        const uint32_t value = OPERAND::Word(sp - 8);
        sp -= 8;
        OPERAND::SetWord(OPERAND::Address(to), value);
        VYN_NEXT(FAST_STORE_WORD);
      }
    }
    goto SLOW;
  L_FAST_DROP_WORD:
    if ((sp - base) >= 4) {
      sp -= 4;
      VYN_NEXT(FAST_DROP_WORD);
    }
    goto SLOW;
  L_FAST_PUSH_ZERO:
    if ((limit - sp) >= 4) {
      push(0);
      VYN_NEXT(FAST_PUSH_ZERO);
    }
    goto SLOW;
  L_FAST_PUSH_VALUE:
    if ((limit - sp) >= 4) {
      push(FastU(FastS32(at + 4)));
      VYN_NEXT(FAST_PUSH_VALUE);
    }
    goto SLOW;
  L_FAST_PUSH_OBJECT:
    if ((limit - sp) >= 4) {
      push(OPERAND::WordOf(thread.m_object));
      VYN_NEXT(FAST_PUSH_OBJECT);
    }
    goto SLOW;
  L_FAST_OBJECT_OFFSET16:
    if ((limit - sp) >= 4) {
      push(OPERAND::WordOf(thread.m_object) + FastU(FastS16(at + 4)));
      VYN_NEXT(FAST_OBJECT_OFFSET16);
    }
    goto SLOW;
  L_FAST_FRAME_OFFSET16:
    if ((limit - sp) >= 4) {
      push(OPERAND::WordOf(thread.m_fp) + FastU(FastS16(at + 4)));
      VYN_NEXT(FAST_FRAME_OFFSET16);
    }
    goto SLOW;
  L_FAST_ARGS_OFFSET16:
    if ((limit - sp) >= 4) {
      push(OPERAND::WordOf(thread.m_args) + FastU(FastS16(at + 4)));
      VYN_NEXT(FAST_ARGS_OFFSET16);
    }
    goto SLOW;
  L_FAST_STATIC_DATA:
    if ((limit - sp) >= 4) {
      const CLASS_VM* owner = CLASS_VM::GetClass(FastS16(at + 4));
      if (owner && owner->GetStatics()) {
        push(OPERAND::WordOf(owner->GetStatics()->m_staticData));
        VYN_NEXT(FAST_STATIC_DATA);
      }
    }
    goto SLOW;
  // A variable's address and what the compiler writes after it, run as one:
  // a load (59.10), a store of the word below it (59.46), a compound int
  // operation on a second variable (59.11, address, 11.3 to 11.12), a step
  // of the variable into a second one (address, 11.45 to 11.52) or an int
  // comparison or operation into a second variable of a third one (address,
  // address, 11.20 to 11.32). Each goes in line only when every one of its
  // instructions would: room on the stack, every address it reads or writes
  // in script memory, the instruction limit; it writes the stack words the
  // instructions push, in their order, before it reads through the
  // addresses, as they do. Addresses that no such operation follows are
  // pushed together; when an operation's operand is unsound the address is
  // pushed alone, and when even that cannot run in line the first
  // instruction goes the usual way.
  // The run is decoded once (RunAt) and then runs from its decoded form.
  L_ADDRESS:
    memo = &RunAt(at, codeEnd);
    goto* FORMS[memo->form];
  // The proved forms. Room on the stack or the instruction limit lacking,
  // the run goes the general way, which decides again.
  F_LOAD_:
    if ((limit - sp) < 4 || !take(memo->count)) goto L_JOINED;
    {
      const uint32_t first = memo->word[0];
      OPERAND::SetWord(sp, first);
      OPERAND::SetWord(sp, OPERAND::Word(OPERAND::Address(first)));
      sp += 4;
      noteUse(sp);
      ip = at + memo->length;
      VYN_DISPATCH();
    }
  F_STORE_:
    if ((limit - sp) < 4 || (sp - base) < 4 || !take(memo->count)) goto L_JOINED;
    {
      const uint32_t first = memo->word[0];
      OPERAND::SetWord(sp, first);
      noteUse(sp + 4);
      sp -= 4;
      OPERAND::SetWord(OPERAND::Address(first), OPERAND::Word(sp));
      ip = at + memo->length;
      VYN_DISPATCH_TO_END();
    }
  F_PUSH1_:
    if ((limit - sp) < 4 || !take(memo->count)) goto L_JOINED;
    push(memo->word[0]);
    ip = at + memo->length;
    VYN_DISPATCH();
  F_PUSH2_:
    if ((limit - sp) < 8 || !take(memo->count)) goto L_JOINED;
    OPERAND::SetWord(sp, memo->word[0]);
    OPERAND::SetWord(sp + 4, memo->word[1]);
    sp += 8;
    noteUse(sp);
    ip = at + memo->length;
    VYN_DISPATCH();
  F_PUSH3_:
    if ((limit - sp) < 12 || !take(memo->count)) goto L_JOINED;
    OPERAND::SetWord(sp, memo->word[0]);
    OPERAND::SetWord(sp + 4, memo->word[1]);
    OPERAND::SetWord(sp + 8, memo->word[2]);
    sp += 12;
    noteUse(sp);
    ip = at + memo->length;
    VYN_DISPATCH();
  F_PUSH_ZERO3_:
    if ((limit - sp) < 12 || !take(memo->count)) goto L_JOINED;
    OPERAND::SetWord(sp, memo->word[0]);
    OPERAND::SetWord(sp + 4, 0);
    OPERAND::SetWord(sp + 8, memo->word[1]);
    sp += 12;
    noteUse(sp);
    ip = at + memo->length;
    VYN_DISPATCH();
#define VYN_PROVED_LOAD(NAME, EXPRESSION)                      \
  NAME##_:                                                     \
    if ((limit - sp) < 4 || !take(memo->count)) goto L_JOINED; \
    {                                                          \
      const uint32_t first = memo->word[0];                    \
      const uint32_t k = FastU(memo->run.constant);            \
      OPERAND::SetWord(sp, first);                             \
      const uint32_t a = OPERAND::Word(OPERAND::Address(first)); \
      OPERAND::SetWord(sp, (EXPRESSION));                      \
      sp += 4;                                                 \
      noteUse(sp);                                             \
      VYN_CHAIN();                                             \
    }
    VYN_PROVED_LOAD(F_LOAD_ADD, a + k)
    VYN_PROVED_LOAD(F_LOAD_MULTIPLY, a * k)
#undef VYN_PROVED_LOAD
// An operation's proved form: room and the limit checked, the stack's use
// noted, it goes on into the next run.
#define VYN_FORM(NAME, REACH, WORK, ...)                             \
  NAME##_:                                                           \
    if ((limit - sp) < (REACH) || !take(memo->count)) goto L_JOINED; \
    noteUse(sp + (REACH));                                           \
    WORK(memo->word, __VA_ARGS__)                                    \
    VYN_CHAIN();
    VYN_OPERATIONS(VYN_FORM)
#undef VYN_FORM
  L_JOINED:
  F_GENERIC_: {
    const JOINED_RUN* run = &memo->run;
    uint32_t first;
    if (!resolve(run->address[0], first) || (limit - sp) < 4) goto SINGLE_ADDRESS;
    const int32_t count = run->address[0].count;
    uint8_t* p = at + run->address[0].bytes;
    switch (run->after[0]) {
      case D::FAST_LOAD_WORD:
        if (fits(first, 4) && take(count + 1)) {
          OPERAND::SetWord(sp, first);
          OPERAND::SetWord(sp, OPERAND::Word(OPERAND::Address(first)));
          sp += 4;
          noteUse(sp);
          ip = p + 4;
          VYN_DISPATCH();
        }
        break;
      case D::FAST_STORE_WORD:
        if ((sp - base) >= 4 && fits(first, 4) && take(count + 1)) {
          OPERAND::SetWord(sp, first);
          noteUse(sp + 4);
          sp -= 4;
          OPERAND::SetWord(OPERAND::Address(first), OPERAND::Word(sp));
          ip = p + 4;
          VYN_DISPATCH();
        }
        break;
      case D::FAST_PUSH_ZERO: {
        uint32_t second;
        if (!resolve(run->address[1], second)) break;
        const int32_t secondCount = run->address[1].count;
        uint8_t* q = p + 4 + run->address[1].bytes;
        const uint8_t op = run->after[1];
        if (op < D::FAST_INT_OR || op > D::FAST_INT_MUL) {
          // The three pushes alone.
          if ((limit - sp) < 12 || !take(count + secondCount + 1)) break;
          OPERAND::SetWord(sp, first);
          OPERAND::SetWord(sp + 4, 0);
          OPERAND::SetWord(sp + 8, second);
          sp += 12;
          noteUse(sp);
          ip = q;
          VYN_DISPATCH();
        }
        if ((limit - sp) < 12 || !fits(first, 4) || !fits(second, 4) || !take(count + secondCount + 2)) break;
        OPERAND::SetWord(sp, first);
        OPERAND::SetWord(sp + 4, 0);
        OPERAND::SetWord(sp + 8, second);
        noteUse(sp + 12);
        const uint32_t a = OPERAND::Word(OPERAND::Address(first));
        const uint32_t b = OPERAND::Word(OPERAND::Address(second));
        uint32_t value;
        switch (op) {
          case D::FAST_INT_OR: value = a | b; break;
          case D::FAST_INT_XOR: value = a ^ b; break;
          case D::FAST_INT_AND: value = a & b; break;
          case D::FAST_INT_SUB: value = a - b; break;
          case D::FAST_INT_ADD: value = a + b; break;
          default: value = a * b; break;
        }
        OPERAND::SetWord(OPERAND::Address(first), value);
        ip = q + 4;
        VYN_DISPATCH();
      }
      default: {
        uint32_t second;
        if (!resolve(run->address[1], second)) break;
        const int32_t secondCount = run->address[1].count;
        uint8_t* q = p + run->address[1].bytes;
        const uint8_t op = run->after[1];
        if (op >= D::FAST_INT_DECREMENT && op <= D::FAST_INT_POST_INCREMENT) {
          if ((limit - sp) < 8 || !fits(first, 4) || !fits(second, 4) || !take(count + secondCount + 1)) break;
          OPERAND::SetWord(sp, first);
          OPERAND::SetWord(sp + 4, second);
          noteUse(sp + 8);
          const uint32_t before = OPERAND::Word(OPERAND::Address(first));
          const bool down = op == D::FAST_INT_DECREMENT || op == D::FAST_INT_POST_DECREMENT;
          const uint32_t after = down ? before - 1u : before + 1u;
          OPERAND::SetWord(OPERAND::Address(first), after);
          const bool pre = op == D::FAST_INT_DECREMENT || op == D::FAST_INT_INCREMENT;
          OPERAND::SetWord(OPERAND::Address(second), pre ? after : before);
          ip = q + 4;
          VYN_DISPATCH();
        }
        uint32_t third;
        if (!resolve(run->address[2], third)) {
          // The two addresses alone.
          if ((limit - sp) < 8 || !take(count + secondCount)) break;
          OPERAND::SetWord(sp, first);
          OPERAND::SetWord(sp + 4, second);
          sp += 8;
          noteUse(sp);
          ip = q;
          VYN_DISPATCH();
        }
        const int32_t thirdCount = run->address[2].count;
        uint8_t* o = q + run->address[2].bytes;
        const uint8_t binary = run->after[2];
        if (binary < D::FAST_INT_NOT_EQUAL || binary > D::FAST_INT_MUL_TO) {
          // The three addresses alone (a call's or a string operation's
          // operands).
          if ((limit - sp) < 12 || !take(count + secondCount + thirdCount)) break;
          OPERAND::SetWord(sp, first);
          OPERAND::SetWord(sp + 4, second);
          OPERAND::SetWord(sp + 8, third);
          sp += 12;
          noteUse(sp);
          ip = o;
          VYN_DISPATCH();
        }
        const uint32_t resultSize = binary >= D::FAST_INT_SUB_TO ? 4 : 1;
        if ((limit - sp) < 12 || !fits(first, 4) || !fits(second, resultSize) || !fits(third, 4) ||
            !take(count + secondCount + thirdCount + 1))
          break;
        OPERAND::SetWord(sp, first);
        OPERAND::SetWord(sp + 4, second);
        OPERAND::SetWord(sp + 8, third);
        noteUse(sp + 12);
        const int32_t a = FastS32(OPERAND::Address(first));
        const int32_t b = FastS32(OPERAND::Address(third));
        switch (binary) {
          case D::FAST_INT_NOT_EQUAL: *OPERAND::Address(second) = static_cast<uint8_t>(a != b); break;
          case D::FAST_INT_EQUAL: *OPERAND::Address(second) = static_cast<uint8_t>(a == b); break;
          case D::FAST_INT_GREATER_EQUAL: *OPERAND::Address(second) = static_cast<uint8_t>(a >= b); break;
          case D::FAST_INT_LESS_EQUAL: *OPERAND::Address(second) = static_cast<uint8_t>(a <= b); break;
          case D::FAST_INT_LESS: *OPERAND::Address(second) = static_cast<uint8_t>(a < b); break;
          case D::FAST_INT_SUB_TO: OPERAND::SetWord(OPERAND::Address(second), FastU(a) - FastU(b)); break;
          case D::FAST_INT_ADD_TO: OPERAND::SetWord(OPERAND::Address(second), FastU(a) + FastU(b)); break;
          default: OPERAND::SetWord(OPERAND::Address(second), FastU(a) * FastU(b)); break;
        }
        ip = o + 4;
        VYN_DISPATCH();
      }
    }
    if (take(count)) {
      push(first);
      ip = p;
      VYN_DISPATCH();
    }
  }
    goto SINGLE_ADDRESS;
  SINGLE_ADDRESS:
    switch (fastKinds[INSTRUCTION_TABLE::OpcodeKey(at)]) {
      case D::FAST_STATIC_DATA: goto L_FAST_STATIC_DATA;
      case D::FAST_FRAME_OFFSET16: goto L_FAST_FRAME_OFFSET16;
      case D::FAST_OBJECT_OFFSET16: goto L_FAST_OBJECT_OFFSET16;
      case D::FAST_ARGS_OFFSET16: goto L_FAST_ARGS_OFFSET16;
      default: goto SLOW;
    }
  L_FAST_LOOP_GET0:
    if ((limit - sp) >= 4 && !thread.m_loops.empty()) {
      const uint32_t index = FastU(thread.m_loops.back().index[0]);
      const uint8_t next =
          codeEnd - at >= 8 ? fastKinds[INSTRUCTION_TABLE::OpcodeKey(at + 4)] : static_cast<uint8_t>(D::FAST_NONE);
      if (next == D::FAST_ADD_POPPED) {
        // The index added to the word below it (59.49 right after), as one.
        if ((sp - base) >= 4 && take(2)) {
          OPERAND::SetWord(sp, index);
          noteUse(sp + 4);
          OPERAND::SetWord(sp - 4, OPERAND::Word(sp - 4) + index);
          ip = at + 8;
          VYN_DISPATCH();
        }
      } else {
        // The index stored into a variable (a counted loop's own variable),
        // as one when every instruction would run in line.
        memo = &RunAt(at + 4, codeEnd);
        const JOINED_RUN* run = &memo->run;
        uint32_t variable;
        if (memo->form == F_STORE ? (limit - sp) >= 8 && take(memo->count + 1) && ((variable = memo->word[0]), true)
                                  : resolve(run->address[0], variable) && run->after[0] == D::FAST_STORE_WORD &&
                                        (limit - sp) >= 8 && fits(variable, 4) && take(run->address[0].count + 2)) {
          OPERAND::SetWord(sp, index);
          OPERAND::SetWord(sp + 4, variable);
          noteUse(sp + 8);
          OPERAND::SetWord(OPERAND::Address(variable), index);
          if (memo->form == F_STORE) {
            at += 4;
            VYN_CHAIN();
          }
          ip = at + 4 + run->address[0].bytes + 4;
          VYN_DISPATCH();
        }
      }
      push(index);
      VYN_NEXT(FAST_LOOP_GET0);
    }
    goto SLOW;
  L_FAST_LOOP_NEXT:
    if (!thread.m_loops.empty()) {
      LOOP_RECORD& loop = thread.m_loops.back();
      const uint32_t step = FastU(FastS32(at + 8));
      for (int32_t& index : loop.index) index = static_cast<int32_t>(FastU(index) + step);
      // A count of 1 or less (the lowest one included) ends the loop here.
      if (loop.count > 1) {
        --loop.count;
        ip = at + FastS32(at + 4);
        // The rest of the loop by its plan, when its body is one a plan
        // runs: the record stays as it is until the last round's step pops
        // it (only the plan's rounds could read it meanwhile). A body that
        // starts with a run no plan holds goes straight on into that run.
        if constexpr (!LIMITED) {
          if (reinterpret_cast<uintptr_t>(ip) - codeStart < fastSpan) {
            const uint8_t kind = fastKinds[INSTRUCTION_TABLE::OpcodeKey(ip)];
            if (kind == D::FAST_STATIC_DATA) {
              memo = &RunAt(ip, codeEnd);
              if (memo->form < F_OR || memo->form > F_POST_INCREMENT) {
                at = ip;
                goto* FORMS[memo->form];
              }
            }
            if ((kind == D::FAST_STATIC_DATA || kind == D::FAST_LOOP_GET0) &&
                (loop.unplannedStep != at || loop.unplannedGeneration != SCRIPT_MEMORY::s_codeGeneration)) {
              LOOP_PLAN* plan = &PlanOf(at);
              if (plan->at != at || plan->end != codeEnd || plan->generation != SCRIPT_MEMORY::s_codeGeneration ||
                  (plan->epoch != s_epoch && !plan->hopeless)) [[unlikely]]
                MakePlan(*plan, at, thread.m_codeStart, codeEnd);
              if (plan->hopeless) {
                loop.unplannedStep = at;
                loop.unplannedGeneration = plan->generation;
              }
              if (plan->runs && (limit - sp) >= plan->reach) {
                noteUse(sp + plan->reach);
                RunPlan(*plan, sp, FastU(loop.index[0]), loop.count, step);
                thread.m_loops.pop_back();
                ip = at + D::FAST_LENGTH[D::FAST_LOOP_NEXT];
                VYN_DISPATCH();
              }
            }
            at = ip;
            goto* TARGETS[kind];
          }
        }
      } else {
        thread.m_loops.pop_back();
        ip = at + D::FAST_LENGTH[D::FAST_LOOP_NEXT];
      }
      VYN_DISPATCH();
    }
    goto SLOW;
#define VYN_FAST_INT_COMPOUND(NAME, EXPRESSION)                                   \
  L_##NAME:                                                                       \
    if ((sp - base) >= 12) {                                                      \
      const uint32_t left = OPERAND::Word(sp - 12), right = OPERAND::Word(sp - 4); \
      if (fits(left, 4) && fits(right, 4)) {                                      \
        sp -= 12;                                                                 \
        const uint32_t a = OPERAND::Word(OPERAND::Address(left));                 \
        const uint32_t b = OPERAND::Word(OPERAND::Address(right));                \
        OPERAND::SetWord(OPERAND::Address(left), (EXPRESSION));                   \
        VYN_NEXT(NAME);                                                           \
      }                                                                           \
    }                                                                             \
    goto SLOW;
    VYN_FAST_INT_COMPOUND(FAST_INT_OR, a | b)
    VYN_FAST_INT_COMPOUND(FAST_INT_XOR, a ^ b)
    VYN_FAST_INT_COMPOUND(FAST_INT_AND, a & b)
    VYN_FAST_INT_COMPOUND(FAST_INT_SUB, a - b)
    VYN_FAST_INT_COMPOUND(FAST_INT_ADD, a + b)
    VYN_FAST_INT_COMPOUND(FAST_INT_MUL, a * b)
#undef VYN_FAST_INT_COMPOUND
#define VYN_FAST_INT_BINARY(NAME, SIZE, EXPRESSION)                                      \
  L_##NAME:                                                                              \
    if ((sp - base) >= 12) {                                                             \
      const uint32_t left = OPERAND::Word(sp - 12), result = OPERAND::Word(sp - 8);      \
      const uint32_t right = OPERAND::Word(sp - 4);                                      \
      if (fits(left, 4) && fits(result, SIZE) && fits(right, 4)) {                       \
        sp -= 12;                                                                        \
        const int32_t a = FastS32(OPERAND::Address(left));                               \
        const int32_t b = FastS32(OPERAND::Address(right));                              \
        if constexpr ((SIZE) == 1)                                                       \
          *OPERAND::Address(result) = static_cast<uint8_t>(EXPRESSION);                  \
        else                                                                             \
          OPERAND::SetWord(OPERAND::Address(result), static_cast<uint32_t>(EXPRESSION)); \
        VYN_NEXT(NAME);                                                                  \
      }                                                                                  \
    }                                                                                    \
    goto SLOW;
    VYN_FAST_INT_BINARY(FAST_INT_NOT_EQUAL, 1, a != b)
    VYN_FAST_INT_BINARY(FAST_INT_EQUAL, 1, a == b)
    VYN_FAST_INT_BINARY(FAST_INT_GREATER_EQUAL, 1, a >= b)
    VYN_FAST_INT_BINARY(FAST_INT_LESS_EQUAL, 1, a <= b)
    VYN_FAST_INT_BINARY(FAST_INT_LESS, 1, a < b)
    VYN_FAST_INT_BINARY(FAST_INT_SUB_TO, 4, FastU(a) - FastU(b))
    VYN_FAST_INT_BINARY(FAST_INT_ADD_TO, 4, FastU(a) + FastU(b))
    VYN_FAST_INT_BINARY(FAST_INT_MUL_TO, 4, FastU(a) * FastU(b))
#undef VYN_FAST_INT_BINARY
#define VYN_FAST_INT_STEP(NAME, STEP, PRE)                                             \
  L_##NAME:                                                                           \
    if ((sp - base) >= 8) {                                                           \
      const uint32_t variable = OPERAND::Word(sp - 8), result = OPERAND::Word(sp - 4); \
      if (fits(variable, 4) && fits(result, 4)) {                                     \
        sp -= 8;                                                                      \
        const uint32_t before = OPERAND::Word(OPERAND::Address(variable));            \
        const uint32_t after = before + FastU(STEP);                                  \
        OPERAND::SetWord(OPERAND::Address(variable), after);                          \
        OPERAND::SetWord(OPERAND::Address(result), (PRE) ? after : before);           \
        VYN_NEXT(NAME);                                                               \
      }                                                                               \
    }                                                                                 \
    goto SLOW;
    VYN_FAST_INT_STEP(FAST_INT_DECREMENT, -1, true)
    VYN_FAST_INT_STEP(FAST_INT_INCREMENT, 1, true)
    VYN_FAST_INT_STEP(FAST_INT_POST_DECREMENT, -1, false)
    VYN_FAST_INT_STEP(FAST_INT_POST_INCREMENT, 1, false)
#undef VYN_FAST_INT_STEP
#define VYN_FAST_FLOW(NAME, CALL, NOTE) \
  L_##NAME:                              \
    if (uint8_t* moved = (CALL)) {       \
      sp = moved;                        \
      if (NOTE) noteUse(sp);             \
      ip = thread.m_ip;                  \
      reloadCode();                      \
      VYN_DISPATCH();                    \
    }                                    \
    goto SLOW;
    VYN_FAST_FLOW(FAST_CALL_INSTANCE, thread.CallInLine(at, sp, base, false), true)
    VYN_FAST_FLOW(FAST_CALL_STATIC, thread.CallInLine(at, sp, base, true), true)
    VYN_FAST_FLOW(FAST_RETURN_N, thread.ReturnInLine(sp, base, FastS16(at + 4)), false)
    VYN_FAST_FLOW(FAST_RETURN16, thread.ReturnInLine(sp, base, 16), false)
    VYN_FAST_FLOW(FAST_RETURN12, thread.ReturnInLine(sp, base, 12), false)
#undef VYN_FAST_FLOW
  SLOW : {
    thread.m_instruction = at;
    thread.m_ip = ip;
    thread.m_sp = sp;
    const INSTRUCTION_DISPATCH* record = DecodeChecked(thread, at);
    if (!record) break;
    // The epoch moves after the handler, unless it keeps every class's
    // static data where it is: then it is taken back first (nothing that
    // such a handler does looks at a proof).
    s_epoch -= (record->flags & INSTRUCTION_DISPATCH::FLAG_KEEPS_STATICS) >> 1;
    record->handler(thread);
    // What the instruction gave back goes once it is over, in the outermost
    // run: a loop of them keeps no more than one instruction's blocks.
    if (SCRIPT_MEMORY::s_givenBack != 0 && SCRIPT_MEMORY::s_runDepth == 1) [[unlikely]]
      SCRIPT_MEMORY::FreeGivenBack();
    // So do the records of the objects it let go, past their bound.
    if (IsRetiredHandleSweepDue() && SCRIPT_MEMORY::s_runDepth == 1) [[unlikely]]
      SCRIPT_MEMORY::StepRetiredHandleSweep(false);
    at = thread.m_instruction;
    ip = thread.m_ip;
    sp = thread.m_sp;
    reload();
    cachedClass = NO_CLASS;
    ++s_epoch;
    s_lastCall.key = NO_CALL;
    if (thread.m_state != RUN) break;
    if (!(record->flags & INSTRUCTION_DISPATCH::FLAG_INSIDE) && thread.IsSuspended()) break;
  }
  }
#undef VYN_NEXT
#undef VYN_CHAIN
#undef VYN_DISPATCH_TO_END
#undef VYN_DISPATCH
#undef VYN_IN_LINE
#undef VYN_OPERATIONS
#undef VYN_STEP
#undef VYN_BINARY
#undef VYN_COMPOUND
  thread.m_instruction = at;
  thread.m_ip = ip;
  thread.m_sp = sp;
}

namespace InterpreterState {
// Memory an instruction asked for that the heap refused (a text, a thread,
// a block or an engine object the script asked for): the thread breaks,
// the program goes on.
[[gnu::noinline, gnu::cold]] void MemoryRefused(INTERPRETER& thread) {
  thread.ScriptError("the instruction asked for more memory than there is; its work is not done");
}
}  // namespace InterpreterState

void INTERPRETER::Execute(INTERPRETER& thread) {
  if (!InterpreterState::StartSlice(thread)) return;
  const InterpreterState::RUNNING running(thread);
  // What the heap refuses while a script runs is the script's request: a
  // warning, then the script error below.
  const ENGINE_HEAP_REFUSALS_WARNED refusalsWarned;
  try {
    if (InterpreterState::s_instructionLimit < 0)
      RunLoop<false>(thread);
    else
      RunLoop<true>(thread);
  } catch (const std::bad_alloc&) {
    InterpreterState::MemoryRefused(thread);
  } catch (const std::length_error&) {
    InterpreterState::MemoryRefused(thread);
  }
}

void INTERPRETER::SetInstructionLimit(int64_t n) { InterpreterState::s_instructionLimit = n; }
void INTERPRETER::SetIgnoreSuspension(bool on) { InterpreterState::s_ignoreSuspension = on; }

void INTERPRETER::ExecuteStepping(INTERPRETER& thread) {
  if (!InterpreterState::StartSlice(thread)) return;
  if (thread.m_debugRunMode != 4) thread.m_stepOver = false;
  const InterpreterState::RUNNING running(thread);
  const ENGINE_HEAP_REFUSALS_WARNED refusalsWarned;
  int64_t budget = InterpreterState::s_instructionLimit;
  while (budget-- != 0) {
    const uint8_t* at = thread.m_ip;
    try {
      const bool ran = InterpreterState::RunInstruction(thread) != nullptr;
      if (SCRIPT_MEMORY::s_givenBack != 0 && SCRIPT_MEMORY::s_runDepth == 1) SCRIPT_MEMORY::FreeGivenBack();
      if (IsRetiredHandleSweepDue() && SCRIPT_MEMORY::s_runDepth == 1) SCRIPT_MEMORY::StepRetiredHandleSweep(false);
      if (!ran) break;
    } catch (const std::bad_alloc&) {
      InterpreterState::MemoryRefused(thread);
    } catch (const std::length_error&) {
      InterpreterState::MemoryRefused(thread);
    } catch (...) {
      ReportFailure("Script thread %s: an instruction raised an exception", thread.m_name.GetBuffer());
    }
    if (thread.m_state != RUN || thread.IsSuspended()) break;
    if (InterpreterState::SteppingStops(thread, at)) break;
  }
}

// ---- places ----

VYN_STRING INTERPRETER::DescribeCodeAddress(const void* address, int32_t* offset, VYN_STRING* file) {
  VYN_STRING text;
  int32_t unused = -1;
  int32_t& at = offset != nullptr ? *offset : unused;
  at = -1;
  // The file of the block found, when asked for.
  auto found = [file](const CLASS_VM* record, bool staticCode) {
    if (file != nullptr) *file = CLASS_VM::GetCodeFileName(record, staticCode);
  };
  if (file != nullptr) *file = "";
  for (int32_t i = 0; i < CLASS_VM::GetClassCount(); ++i) {
    CLASS_VM* record = CLASS_VM::GetClass(i);
    METHOD_VM* method = CLASS_VM::FindMethodOfAddress(record, address);
    if (method) {
      at = method->GetOffset(address);
      text.Format("%s::%s()", CLASS_VM::GetName(record).GetBuffer(), method->GetName().GetBuffer());
      found(record, false);
      return text;
    }
    if (CLASS_VM_STATICS* statics = record->GetStatics()) {
      for (BYTE_CODE* block : statics->m_constructors)
        if ((at = BYTE_CODE::Contains(block, address)) >= 0) {
          found(record, true);
          return text.Format("%s:: - Static constructor", CLASS_VM::GetName(record).GetBuffer());
        }
      for (BYTE_CODE* block : statics->m_destructors)
        if ((at = BYTE_CODE::Contains(block, address)) >= 0) {
          found(record, true);
          return text.Format("%s:: - Static destructor", CLASS_VM::GetName(record).GetBuffer());
        }
    }
    if (record->GetInfo() && (at = BYTE_CODE::Contains(record->GetInfo()->GetClassBlock(), address)) >= 0) {
      found(record, false);
      return text.Format("%s::OsToScript()", CLASS_VM::GetName(record).GetBuffer());
    }
  }
  at = -1;
  return text;
}

VYN_STRING INTERPRETER::GetErrorPlace() const {
  const uint8_t* address = m_instruction ? m_instruction : m_ip;
  int32_t offset = -1;
  VYN_STRING codeFile;
  VYN_STRING place = DescribeCodeAddress(address, &offset, &codeFile);
  if (place.IsEmpty()) return VYN_STRING("code of no loaded class");
  if (offset >= 0) place += VYN_STRING().Format(" at byte %d of its code", offset);
  if (!codeFile.IsEmpty()) place += VYN_STRING().Format(" in %s", codeFile.GetBuffer());
  VYN_STRING file;
  int32_t line = -1;
  GetSourceLocation(address, file, line);
  if (!file.IsEmpty() && line >= 0) place += VYN_STRING().Format(" (%s, line %d)", file.GetBuffer(), line);
  return place;
}

void INTERPRETER::GetSourceLocation(const INFO_DEBUG* record, int32_t offset, VYN_STRING& file, int32_t& line) {
  file = "";
  line = -1;
  const int32_t index = INFO_DEBUG::FindLineIndex(record, offset);
  if (index < 0) return;
  file = record->sourceName.c_str();
  line = record->lines[static_cast<size_t>(index)].line;
}

void INTERPRETER::GetSourceLocation(const void* address, VYN_STRING& file, int32_t& line) {
  for (int32_t i = 0; i < CLASS_VM::GetClassCount(); ++i) {
    METHOD_VM* method = CLASS_VM::FindMethodOfAddress(CLASS_VM::GetClass(i), address);
    if (!method) continue;
    const INFO_DEBUG* record = method->GetBlock() ? static_cast<const INFO_DEBUG*>(method->GetBlock()->GetDebugInfo()) : nullptr;
    GetSourceLocation(record, method->GetOffset(address), file, line);
    return;
  }
  file = "";
  line = -1;
}

bool INTERPRETER::IsAtLineStart(INTERPRETER& thread, const void* address) {
  for (int32_t i = 0; i < CLASS_VM::GetClassCount(); ++i) {
    METHOD_VM* method = CLASS_VM::FindMethodOfAddress(CLASS_VM::GetClass(i), address);
    if (!method) continue;
    const INFO_DEBUG* debug = method->GetBlock() ? static_cast<const INFO_DEBUG*>(method->GetBlock()->GetDebugInfo()) : nullptr;
    if (!debug) {
      thread.m_debugRunMode = 7;
      return false;
    }
    return INFO_DEBUG::IsLineStart(debug, method->GetOffset(address));
  }
  return false;
}

VYN_STRING INTERPRETER::GetCurrentPlace() const {
  return DescribeCodeAddress(m_instruction ? m_instruction : m_ip);
}

VYN_STRING INTERPRETER::GetCallStack() const {
  VYN_STRING text = GetCurrentPlace();
  for (size_t i = m_shadow.size(); i-- > 0;) {
    text += "\n\t";
    text += DescribeCodeAddress(m_shadow[i].returnAddress);
  }
  return text;
}

const uint8_t* INTERPRETER::SavedFrameHeader(int32_t n) const {
  if (n < 1 || n > static_cast<int32_t>(m_shadow.size())) return nullptr;
  // The header of the call n levels out lies just below the frame it began.
  return m_shadow[m_shadow.size() - static_cast<size_t>(n)].frame - FRAME_HEADER_SIZE;
}

uint8_t* INTERPRETER::GetFrameIP(int32_t n) const {
  if (n <= 0) return m_ip;
  const uint8_t* header = SavedFrameHeader(n);
  return header ? OPERAND::Address(OPERAND::Word(header)) : nullptr;
}

uint8_t* INTERPRETER::GetFrameFP(int32_t n) const {
  if (n <= 0) return m_fp;
  const uint8_t* header = SavedFrameHeader(n);
  return header ? OPERAND::Address(OPERAND::Word(header + 4)) : nullptr;
}

uint8_t* INTERPRETER::GetFrameThis(int32_t n) const {
  if (n <= 0) return m_object;
  const uint8_t* header = SavedFrameHeader(n);
  return header ? OPERAND::Address(OPERAND::Word(header + 8)) : nullptr;
}

uint8_t* INTERPRETER::GetFrameArgs(int32_t n) const {
  if (n <= 0) return m_args;
  const uint8_t* header = SavedFrameHeader(n);
  return header ? OPERAND::Address(OPERAND::Word(header + 12)) : nullptr;
}

METHOD_VM* INTERPRETER::GetOffsetInMethod(int32_t classIndex, int32_t methodPosition, const void* address,
                                          bool anyMethod, int32_t& offset) {
  offset = -1;
  CLASS_VM* record = CLASS_VM::GetClass(classIndex);
  if (!record || !record->GetInfo()) return nullptr;
  CLASS_VM_INFO* info = record->GetInfo();
  if (anyMethod) {
    METHOD_VM* method = CLASS_VM::FindMethodOfAddress(record, address);
    if (method) offset = method->GetOffset(address);
    return method;
  }
  if (methodPosition < 0 || methodPosition >= info->GetMethodCount()) return nullptr;
  METHOD_VM* method = info->GetMethodAt(methodPosition);
  offset = method->GetOffset(address);
  return offset >= 0 ? method : nullptr;
}

// ---- loops ----

void INTERPRETER::ShowKeptWords(RETIRED_HANDLE_SWEEP& sweep) const {
  sweep.Scan(m_loops.data(), static_cast<int64_t>(m_loops.size() * sizeof(LOOP_RECORD)));
  // Each register holds a word the script gave (below 4 GB): its low 4
  // bytes.
  for (uint8_t* const* reg : {&m_aux, &m_result, &m_args}) sweep.Scan(reg, sizeof(*reg));
}

void INTERPRETER::PushLoop(int32_t count) { m_loops.push_back({count, {0, 0, 0}}); }

void INTERPRETER::PopLoop() {
  if (!m_loops.empty()) m_loops.pop_back();
}

// ---- references and strings ----

namespace InterpreterState {
bool Sentinel(const void* slot) {
  uint32_t word;
  std::memcpy(&word, slot, 4);
  return word == INTERPRETER::WORD_RESERVED || word == INTERPRETER::WORD_RELEASED;
}
void MarkReleased(void* slot) {
  const uint32_t word = INTERPRETER::WORD_RELEASED;
  std::memcpy(slot, &word, 4);
}
template <typename T>
bool RemoveFirst(std::vector<T>& list, T value) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == value) {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  return false;
}
// The same from the newest entry, for a list that holds each value at most
// once.
template <typename T>
bool RemoveNewest(std::vector<T>& list, T value) {
  for (size_t i = list.size(); i-- > 0;)
    if (list[i] == value) {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  return false;
}
// A string recorded by a thread, destroyed in place.
// Script slots are not aligned: the value is moved to an aligned place to
// be destroyed there.
// Only a buffer the machine made for a script's text is freed: a string
// whose words no longer describe one (the script overwrote them, or kept
// the words of a text whose buffer another owner holds now) is marked
// released without freeing anything, and so is one whose buffer lies in
// script memory (the byte code's own data).
[[gnu::always_inline]] inline void DestroyStringInLine(VYN_STRING* text) {
  if (!SCRIPT_MEMORY::Contains(text, sizeof(VYN_STRING)) || Sentinel(text)) return;
  // A buffer of the string pools, found by the soundness test, goes back
  // through what the test found.
  SIZE_CLASS_POOLS::POOLED_BUFFER pooled;
  if (!SoundString<true>(text, &pooled)) {
    if (!SoundString(text, nullptr))
      LogWarning("INTERPRETER: string at 0x%08X is damaged or not a text of the scripts; its buffer is left alone",
                 OPERAND::WordOf(text));
    MarkReleased(text);
    return;
  }
  if (pooled.pool != nullptr) {
    uint32_t word;
    std::memcpy(&word, static_cast<const void*>(text), sizeof(word));
    SIZE_CLASS_POOLS::ReleasePooled(OPERAND::Address(word), pooled);
  } else {
    alignas(VYN_STRING) unsigned char storage[sizeof(VYN_STRING)];
    std::memcpy(storage, static_cast<void*>(text), sizeof(VYN_STRING));
    std::launder(reinterpret_cast<VYN_STRING*>(storage))->~VYN_STRING();
  }
  MarkReleased(text);
}
void DestroyString(VYN_STRING* text) { DestroyStringInLine(text); }
}  // namespace InterpreterState

void INTERPRETER::DestroyString(VYN_STRING* text) { InterpreterState::DestroyString(text); }

void INTERPRETER::ReleaseEventStrings() {
  std::vector<int32_t> offsets;
  offsets.swap(m_eventStrings);
  for (int32_t offset : offsets)
    if (offset >= 0 && offset <= m_eventCapacity - static_cast<int32_t>(sizeof(VYN_STRING)))
      InterpreterState::DestroyString(reinterpret_cast<VYN_STRING*>(m_eventBuffer + offset));
}

// A slot listed again (a loop that makes an object into one local each
// round, deleting it by another kind) moves to the newest place: the list
// stays as long as the thread's slots, not its rounds.
void INTERPRETER::AddLocalRef(void* slot) {
  InterpreterState::RemoveNewest(m_localRefs, slot);
  m_localRefs.push_back(slot);
}
void INTERPRETER::AddAttribRef(void* slot) {
  InterpreterState::RemoveNewest(m_attribRefs, slot);
  m_attribRefs.push_back(slot);
}

bool INTERPRETER::RemoveLocalRef(void* slot) { return InterpreterState::RemoveFirst(m_localRefs, slot); }
bool INTERPRETER::RemoveAttribRef(void* slot) { return InterpreterState::RemoveFirst(m_attribRefs, slot); }

// A slot is listed at most once: AddLocalString, the only writer, takes an
// earlier entry of the slot away first. So the list is searched from its
// newest entry, where a slot written again and again (a loop's variable) or
// a local about to go out of scope is mostly found.
void INTERPRETER::AddLocalString(VYN_STRING* text) {
  if (InterpreterState::RemoveNewest(m_localStrings, text)) InterpreterState::DestroyStringInLine(text);
  m_localStrings.push_back(text);
}

// An attribute text constructed again over its slot (an object's member
// made anew) gives back the text the slot held, as a local's slot written
// again does.
void INTERPRETER::AddAttribString(VYN_STRING* text) {
  if (InterpreterState::RemoveNewest(m_attribStrings, text)) InterpreterState::DestroyStringInLine(text);
  m_attribStrings.push_back(text);
}

bool INTERPRETER::RemoveLocalString(VYN_STRING* text) {
  if (InterpreterState::RemoveNewest(m_localStrings, text)) return true;
  if (SCRIPT_MEMORY::Contains(text, 4) && InterpreterState::Sentinel(text)) return false;
  LogWarning("INTERPRETER::RemoveLocalString() string address 0x%08X not found. \n Script Callstack:\n %s",
             OPERAND::WordOf(text), GetCallStack().GetBuffer());
  return false;
}

bool INTERPRETER::RemoveLocalStringIfHeld(VYN_STRING* text) {
  return InterpreterState::RemoveNewest(m_localStrings, text);
}

bool INTERPRETER::RemoveAttribString(VYN_STRING* text) {
  if (InterpreterState::RemoveFirst(m_attribStrings, text)) return true;
  LogWarning("INTERPRETER::RemoveAttribString() string address 0x%08X not found. \n Script Callstack:\n %s",
             OPERAND::WordOf(text), GetCallStack().GetBuffer());
  return false;
}

namespace InterpreterState {
// A reference slot the thread recorded (at any alignment) set to none: the
// object its word names is released; a word that names none (a script wrote
// over the slot) is only overwritten. False for a slot that is no longer
// script memory or holds a fill pattern (nothing done).
bool ReleaseReferenceSlot(void* slot) {
  if (!SCRIPT_MEMORY::Contains(slot, 4) || Sentinel(slot)) return false;
  auto* at = static_cast<uint8_t*>(slot);
  const uint32_t word = OPERAND::Word(at);
  if (word != 0 && COM_HANDLE::IsHandleAddress(OPERAND::Address(word)))
    BindReference(at, word, 0);
  else
    OPERAND::SetWord(at, 0);
  return true;
}
}  // namespace InterpreterState

void INTERPRETER::ReleaseLocalRefs() {
  for (void* slot : m_localRefs)
    if (InterpreterState::ReleaseReferenceSlot(slot)) InterpreterState::MarkReleased(slot);
  m_localRefs.clear();
}

void INTERPRETER::ReleaseAttribRefs() {
  for (void* slot : m_attribRefs) InterpreterState::ReleaseReferenceSlot(slot);
  m_attribRefs.clear();
}

void INTERPRETER::ReleaseEventReferences() {
  // Swapped out first: a release may unload an object whose unloading ends
  // threads. Each slot gives back what it holds now: the script may have
  // let go of the argument through it (its count went then) or bound
  // another object there (whose count goes now).
  std::vector<int32_t> offsets;
  offsets.swap(m_eventReferences);
  for (const int32_t offset : offsets)
    if (m_eventBuffer && offset >= 0 && offset <= m_eventCapacity - 4)
      InterpreterState::ReleaseReferenceSlot(m_eventBuffer + offset);
}

void INTERPRETER::AddPushedString(uint8_t* at) {
  // Space the stack gives again holds no text of the thread: what was
  // recorded there was popped.
  const int32_t offset = static_cast<int32_t>(at - m_stackBase);
  InterpreterState::RemoveNewest(m_pushedStrings, offset);
  m_pushedStrings.push_back(offset);
}

void INTERPRETER::ReleaseLocalStrings() {
  for (VYN_STRING* text : m_localStrings) InterpreterState::DestroyString(text);
  m_localStrings.clear();
  // A pushed text still on the stack (for an ended thread, when it ended);
  // one popped is left to its new holder.
  const int32_t use = m_state == END || m_state == DEAD ? m_stackSize : GetStackUse();
  for (int32_t offset : m_pushedStrings)
    if (offset >= 0 && offset <= use - static_cast<int32_t>(sizeof(VYN_STRING)))
      InterpreterState::DestroyString(reinterpret_cast<VYN_STRING*>(m_stackBase + offset));
  m_pushedStrings.clear();
}

void INTERPRETER::ReleaseAttribStrings() {
  for (VYN_STRING* text : m_attribStrings) InterpreterState::DestroyString(text);
  m_attribStrings.clear();
}

// ---- settings ----

void INTERPRETER::SetDefaultStackSize(int32_t size) { CLASS_VM::SetDefaultStackSize(size); }
int32_t INTERPRETER::GetDefaultStackSize() { return CLASS_VM::GetDefaultStackSize() + STACK_MARGIN; }
void INTERPRETER::SetDynamicTracking(bool on) { InterpreterState::s_dynamicTracking = on; }
bool INTERPRETER::IsDynamicTracking() { return InterpreterState::s_dynamicTracking; }
uint64_t INTERPRETER::GetNextSerial() { return InterpreterState::s_nextSerial; }

void INTERPRETER::ResetIds(int32_t first) {
  InterpreterState::s_nextId = first;
  InterpreterState::s_idsMayRepeat = true;
}

}  // namespace VYN::VM
