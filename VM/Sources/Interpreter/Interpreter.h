#pragma once
// A script thread and the interpreter that runs it.
//
// INTERPRETER is one thread record: its state, its own byte stack (engine
// heap, below 4 GB: every word a script sees is 4 bytes) and registers, its
// loop records, its family, its own object and the book-keeping of the
// references and strings it creates. Execute runs the thread's byte code
// through the instruction table until the thread sleeps, ends, breaks or
// must wait for the application.
//
// Byte code is file data. Every block was verified when it was loaded
// (InstructionTable.h); the interpreter keeps the instruction pointer in
// verified code: running off the end of a block, or a return whose saved
// address is not the one its call pushed (a shadow copy of every call is
// kept beside the script stack), is a script error. Pushes, reservations
// and releases stay inside the stack block; every address a handler reads
// or writes through lies whole in script memory (SCRIPT_MEMORY). A script
// error only breaks the thread (state BREAKED); the scheduler then stops
// every script thread. Main thread only.

#include <cstdint>
#include <cstring>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Display/ScriptHold.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {
class COMMAND_DESC;
class PARAMETER_ARRAY;
class RETIRED_HANDLE_SWEEP;
}  // namespace VYN

namespace VYN::VM {

class BYTE_CODE;
class CLASS_VM;
class INFO_DEBUG;
class INTERPRETER;
class METHOD_VM;

namespace InterpreterState {
struct RANGE;
// SetIgnoreSuspension's switch.
extern bool s_ignoreSuspension;
}  // namespace InterpreterState

// The memory a script may reach through an address: the blocks the machine
// gave the scripts (thread stacks and registers, attribute blocks, event
// argument buffers, the static and byte-code allocators' buffers, code
// blocks with their constants and literals, the blocks scripts allocate,
// engine globals handed out), the result storage of calls into scripts
// while they last, and, for strings, the live string buffers. Nothing else
// of the engine's memory is script memory: an operand anywhere else is a
// script error and nothing is read or written there. The blocks are kept in
// a table sorted by address; lookups cost a binary search.
class SCRIPT_MEMORY {
 public:
  // In line: the running thread's stack and the block found last; the
  // table and the windows otherwise.
  static bool Contains(const void* address, int64_t size);
  // A constructed string whose words are sound: no fill pattern, either no
  // buffer (length and capacity 0) or a buffer holding its capacity (script
  // memory or a live string buffer), a terminator inside it and a length
  // below the capacity.
  static bool ContainsString(const void* address);
  // The same test of three string words wherever they lie (a string passed
  // by value).
  static bool IsSoundString(const void* words);
  // A block given to the scripts, until RemoveBlock of its base. Blocks do
  // not overlap; adding a base again keeps the larger size. Blocks above
  // 4 GB (no script word can address them) and empty ones are not listed.
  // code: a block of byte code (see s_codeGeneration).
  static void AddBlock(const void* base, int64_t size, bool code = false);
  static void RemoveBlock(const void* base);
  static int32_t GetBlockCount();
  // The engine's result storage of a call into a script, script memory
  // until the matching CloseWindow (calls nest).
  static void OpenWindow(const void* base, int32_t size);
  static void CloseWindow();
  static int32_t GetWindowCount();
  // Gives back a block of script memory made by new[], already removed from
  // the list (RemoveBlock): at once while no script runs; while one runs,
  // once the instruction of the outermost run is over. That instruction, or
  // the engine method it called, may still hold an address in the block (the
  // stack of a thread that a call finished, a dynamic block that an event of
  // the call freed) and write there on its way back. dynamicBytes: the bytes
  // of a scripts' dynamic block, which count against the dynamic blocks'
  // bound (DYNAMIC_ALLOCATOR) until the block is freed.
  static void GiveBack(uint8_t* block, int32_t dynamicBytes = 0);
  // The blocks given back since, freed (the outermost run does it).
  static void FreeGivenBack();
  // The bytes of dynamic blocks given back and not yet freed.
  static int64_t GetDynamicBytesGivenBack() { return s_dynamicBytesGivenBack; }
  // The retired handle records that no 4 bytes of script memory (every
  // listed block and open window, at every byte offset), nor a word the
  // listed threads keep (INTERPRETER::ShowKeptWords), nor what the engine
  // keeps for scripts to read back (the save sections' entries, the script
  // integer, what engine objects list as KEPT_SCRIPT_WORDS) name go back to
  // the handle pool (RETIRED_HANDLE_SWEEP), at once: a sweep spread over
  // passes that was begun is let go first. Run where no word a script holds
  // lies anywhere else: between the instructions of the outermost run, with
  // no run, or in a restart once the stores are freed. Answers how many
  // went back.
  static int32_t SweepRetiredHandles();
  // The same sweep spread over the machine's passes, so that none stops it
  // for long: a step begins one once the retired records pass their bound
  // (taking them as its candidates), builds their table (the end of the
  // build then scans what the engine keeps, the windows, the running
  // thread's stack and registers and the code blocks a script reached by
  // address, and the scan begins), scans the listed blocks in address
  // order, and gives the records back, going from one stage to the next
  // while what is left of the pass's budget lets it. Between the outermost
  // run's instructions a step comes each STEP_RETIRED records retired (pass
  // false); at the scheduler's pass, one at its start whenever a sweep is
  // open (pass true), which begins the pass's budget, and one at its end
  // (pass false). The steps of a pass share that budget: PASS_BYTES bytes scanned, and
  // PASS_RECORDS records of work (a record given back or kept costs one; a
  // record costs the build one and an eighth, four more when it was linked;
  // a word the scan finds within the candidates' extent, a stale word a
  // script keeps, costs one, and the scan stops where they spend the
  // budget, to go on from there at the next pass),
  // plus, once the records retired since the open sweep began pass half its
  // candidates (counted at the pass's start: the sweeps are falling behind),
  // a BACKLOG_PASSES-th of those past that half, so that records retired
  // faster than the budget gives back still come back: the records waiting
  // then stay within about 17 x BACKLOG_PASSES passes' worth of what is
  // retired in a pass, besides the passes of the scan (whose bytes the
  // budget does not grow), and the sweep's work in a pass grows with what
  // the passes retire. A step may go past the budget by
  // what cannot be split: a linked record, the engine's places scanned at
  // the beginning and at the end of the scan. A small sweep goes through
  // the same stages, within one pass where the budget holds it.
  // While one is open, scripts run between its steps: a word a script reads
  // from a block the sweep has not scanned whole is scanned first (the
  // lookup of its address, SweepBlockRead), and a thread's stack and
  // registers before it runs (SweepBeforeRun), so that a word moved from
  // where the sweep had not looked to where it had was seen on its way
  // (counted in the pass's bytes); what is retired after the sweep began
  // waits for the next. The engine's places are scanned at the beginning
  // and again at the end of the scan.
  static constexpr int64_t STEP_BYTES = 512 << 10;
  static constexpr int32_t STEP_RECORDS = 4096;
  static constexpr int32_t STEP_RETIRED = 4096;
  static constexpr int64_t PASS_BYTES = 512 << 10;
  static constexpr int64_t PASS_RECORDS = 32768;
  static constexpr int64_t BACKLOG_PASSES = 2;
  static void StepRetiredHandleSweep(bool pass);
  // The sweep's work since the pass began (bytes scanned, records), and the
  // pass's budget of records.
  static int64_t GetPassSweepBytes() { return s_passBytes; }
  static int64_t GetPassSweepRecords() { return s_passRecords; }
  static int64_t GetPassRecordBudget() { return s_passRecordBudget; }
  // The time the pass's steps took, by a clock a measuring program sets
  // (seconds; none by default: nothing is timed).
  inline static double (*s_sweepClock)() = nullptr;
  static double GetPassSweepSeconds() { return s_passSweepSeconds; }
  static void SweepBeforeRun(const INTERPRETER& thread);
  // A spread sweep was begun and is not done; whether it scanned the byte
  // at address (its block whole, or up to past it).
  static bool IsSpreadSweepBegun();
  static bool HasSpreadSweepScanned(const void* address);
  static void SweepBlockRead(InterpreterState::RANGE& block, uintptr_t first, uintptr_t end);
  // A sweep spread over passes is open, and its number (the blocks it
  // scanned whole carry it).
  inline static bool s_sweepOpen = false;
  inline static uint32_t s_sweepNumber = 0;
  inline static int64_t s_passBytes = 0;
  inline static int64_t s_passRecords = 0;
  inline static int64_t s_passRecordBudget = PASS_RECORDS;
  inline static double s_passSweepSeconds = 0;

  // The interpreter's own state of the lookups.
  static bool ContainsListed(uintptr_t first, uintptr_t end);
  // The thread being executed (its stack is script memory).
  inline static const INTERPRETER* s_running = nullptr;
  // Runs on the native stack (a run inside an instruction of another makes
  // 2), and blocks given back while one was (see GiveBack).
  inline static int32_t s_runDepth = 0;
  // Runs started so far, and the number of the innermost run now (its
  // count when it started; 0 with no run): what was made after the
  // innermost run started is known to no run outside it.
  inline static uint64_t s_runsStarted = 0;
  inline static uint64_t s_innermostRun = 0;
  inline static int32_t s_givenBack = 0;
  inline static int64_t s_dynamicBytesGivenBack = 0;
  // The block the last listed lookup found, [first, end); empty when none.
  inline static uintptr_t s_lastFirst = 0;
  inline static uintptr_t s_lastEnd = 0;
  // Moves on whenever a lookup finds a code block (a script may be about to
  // write over code, or read its literals) and whenever a block or a window
  // is added or removed: what the interpreter decoded from code, and what it
  // proved to be script memory, stays valid while it does not move.
  inline static uint32_t s_codeGeneration = 0;
};

// A window of script memory (OpenWindow) for the scope: closed on every
// exit, exceptions included. A null base opens none.
class SCRIPT_MEMORY_WINDOW {
 public:
  SCRIPT_MEMORY_WINDOW(const void* base, int32_t size) : m_open(base != nullptr) {
    if (m_open) SCRIPT_MEMORY::OpenWindow(base, size);
  }
  ~SCRIPT_MEMORY_WINDOW() {
    if (m_open) SCRIPT_MEMORY::CloseWindow();
  }
  SCRIPT_MEMORY_WINDOW(const SCRIPT_MEMORY_WINDOW&) = delete;
  SCRIPT_MEMORY_WINDOW& operator=(const SCRIPT_MEMORY_WINDOW&) = delete;

 private:
  bool m_open;
};

struct LOOP_RECORD {
  int32_t count;
  int32_t index[3];
  // The interpreter's note that the loop's step at this address has no plan
  // while the code generation is this one (see the dispatch loop).
  const uint8_t* unplannedStep = nullptr;
  uint32_t unplannedGeneration = 0;
};

class INTERPRETER {
 public:
  enum STATE : int32_t { START = 0, RUN = 1, SLEEP = 2, BREAKED = 3, END = 4, DEAD = 5 };
  static constexpr uint8_t FILL_RESERVED = 0xDA;
  static constexpr uint8_t FILL_RELEASED = 0xCB;
  static constexpr uint32_t WORD_RESERVED = 0xDADADADA;
  static constexpr uint32_t WORD_RELEASED = 0xCBCBCBCB;
  static constexpr int32_t STACK_MARGIN = 1000;
  static constexpr int32_t FRAME_HEADER_SIZE = 20;

  // A record with a stack of stackSize bytes (the configured size + 1000
  // when taken from GetDefaultStackSize).
  explicit INTERPRETER(int32_t stackSize);
  ~INTERPRETER();
  INTERPRETER(const INTERPRETER&) = delete;
  INTERPRETER& operator=(const INTERPRETER&) = delete;

  // ---- thread ----
  int32_t GetId() const { return m_id; }
  // The order the threads were made in: a later thread's is larger, never
  // repeated in a run (ids go round, these do not).
  uint64_t GetSerial() const { return m_serial; }
  // The serial the next thread made gets.
  static uint64_t GetNextSerial();
  int32_t GetState() const { return m_state; }
  void SetState(int32_t state) { m_state = state; }
  const char* GetStateName() const;
  const VYN_STRING& GetName() const { return m_name; }
  void SetName(const char* text);
  void Sleep(int32_t ms);
  // END, registers back to the stack base, listed children ended too.
  void End();
  void AddChild(INTERPRETER* child);
  bool HasAncestor(int32_t id) const;
  // Whether the thread runs, or will return into, code of the class.
  bool RunsCodeOf(const CLASS_VM* record) const;
  int32_t GetFather() const { return m_father; }
  const std::vector<int32_t>& GetChildren() const { return m_children; }
  // The thread leaves the scheduler's list: its father no longer lists it
  // among its children, nor do its children name it their father. So the
  // ids a thread keeps of others name listed threads only: an id no listed
  // thread holds may be taken again once the ids went round.
  void LeaveFamily();
  // A fresh stack block; the old one is returned (the caller frees it).
  uint8_t* ReplaceStack();
  // The stack of a thread whose end is asked and whose run is over, while
  // its exit method waits (for its turn in the queue, for the clean-up):
  // nothing runs on it or reads it again (the exit method runs on a fresh
  // one), so it goes now, with what it holds for the thread (its local
  // references and texts, with dynamic tracking). At once for a thread the
  // engine call under way made and ran (a raise's, CallScript's: no
  // instruction on the way read an address in it, as for m_freeAtOnce),
  // else given back as any block is.
  void DropStack(bool madeByThisCall);
  // A block of the thread's (a stack, its object, its event buffer) that is
  // no longer listed as script memory goes: at once for a thread whose
  // blocks are freed at once (m_freeAtOnce), else given back
  // (SCRIPT_MEMORY::GiveBack).
  void LetGo(uint8_t* block) const;
  // Starts the code of a block at its first byte (the code end follows it).
  void EnterBlock(const BYTE_CODE* block);
  // False while suspension is ignored; else true while the scripts hold
  // (the application is not active) or the scheduler paused the thread.
  bool IsSuspended() const {
    if (InterpreterState::s_ignoreSuspension) return false;
    return SCRIPT_HOLD::IsOn() || m_paused;
  }
  // A thread bound to an engine object ends when the object is no longer
  // known (looked up without loading it).
  void CheckBoundObject();
  void ScriptError(const char* message);
  // The same with a text made for this error (kept by the thread).
  void ScriptError(const VYN_STRING& message);
  const char* GetLastError() const { return m_error; }

  // ---- execution ----
  static void Execute(INTERPRETER& thread);
  // The stepping loop of the debug run modes (m_debugRunMode: 3 break at
  // break points, 4 step over, 5 step into, 6 step out, 7 break now): after
  // each instruction it consults the break-point table and the run mode;
  // a handler's exception is reported and the loop goes on.
  static void ExecuteStepping(INTERPRETER& thread);
  // For harnesses: at most n instructions per Execute call (-1: no limit,
  // the game's setting); a thread that reaches the limit stops as if the
  // application were inactive.
  static void SetInstructionLimit(int64_t n);
  // While set, threads run whether or not the application is active (the
  // static constructors run at once during start-up, before the window is
  // activated).
  static void SetIgnoreSuspension(bool on);

  // ---- stack (every operation bounded by the stack block) ----
  bool Push(const void* bytes, int32_t n) {
    if (n < 0 || n > m_stackBase + m_stackSize - m_sp) return Overflow();
    if (n > 0) std::memmove(m_sp, bytes, static_cast<size_t>(n));
    m_sp += n;
    NoteStackUse();
    return true;
  }
  bool PushWord(uint32_t word) {
    if (m_stackBase + m_stackSize - m_sp < 4) return Overflow();
    std::memcpy(m_sp, &word, 4);
    m_sp += 4;
    NoteStackUse();
    return true;
  }
  bool PushAddress(const void* address) {
    return PushWord(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address)));
  }
  bool Pop(void* bytes, int32_t n) {
    if (n < 0 || n > m_sp - m_stackBase) return Underflow();
    m_sp -= n;
    if (n > 0 && bytes) std::memcpy(bytes, m_sp, static_cast<size_t>(n));
    return true;
  }
  bool PopWord(uint32_t& word) {
    if (m_sp - m_stackBase < 4) {
      word = 0;
      return Underflow();
    }
    m_sp -= 4;
    std::memcpy(&word, m_sp, 4);
    return true;
  }
  bool PopAddress(uint8_t*& address) {
    uint32_t word;
    const bool ok = PopWord(word);
    address = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(word));
    return ok;
  }
  // The top word in place; null (script error) when the stack holds none.
  uint8_t* TopWord() {
    if (m_sp - m_stackBase < 4) {
      Underflow();
      return nullptr;
    }
    return m_sp - 4;
  }
  // n bytes pushed and filled.
  bool Reserve(int32_t n, uint8_t fill);
  // n bytes released and filled.
  bool Release(int32_t n, uint8_t fill);
  bool Release(int32_t n) {
    if (n < 0 || n > m_sp - m_stackBase) return Underflow();
    m_sp -= n;
    return true;
  }
  int32_t GetStackUse() const { return static_cast<int32_t>(m_sp - m_stackBase); }
  static int32_t GetMaxStackUse();

  // ---- calls ----
  // Pushes the frame header and enters the method; the caller checked the
  // call block. False (script error) without room.
  bool EnterCall(const BYTE_CODE* block, uint8_t* object, uint8_t* result, int32_t argumentSize);
  // A return releasing n bytes; ends the thread at the stack base.
  void Return(int32_t n);
  int32_t GetCallDepth() const { return static_cast<int32_t>(m_shadow.size()); }
  // Every result pointer of the thread (the register and the ones its frames
  // saved) that equals from becomes to.
  void RedirectResult(uint8_t* from, uint8_t* to);
  // The thread's event buffer with room for at least n bytes (kept with the
  // thread, grown as needed; engine heap).
  uint8_t* EventBuffer(int32_t n);
  // The string at byte offset of the event buffer is the thread's own: it is
  // destroyed in place when the thread ends (whatever string the slot holds
  // by then).
  void OwnEventString(int32_t offset) { m_eventStrings.push_back(offset); }

  // ---- places ----
  VYN_STRING GetCallStack() const;
  VYN_STRING GetCurrentPlace() const;
  // "Class::Method()" (or the class's static constructor, destructor or
  // class block) of a code address, "" outside every loaded class; offset,
  // when given, receives the address's offset in that block (-1 outside),
  // and file the byte-code file that block was read from ("" outside).
  static VYN_STRING DescribeCodeAddress(const void* address, int32_t* offset = nullptr,
                                        VYN_STRING* file = nullptr);
  // Where the thread's failing (or current) instruction lies, for a script
  // error's warning: "Class::Method() at byte N of its code in FILE" (the
  // byte-code file, as the file layer finds it), with the source file and
  // line when the method keeps them; "code of no loaded class" for code
  // that belongs to none.
  VYN_STRING GetErrorPlace() const;
  // The source file and line of a code address from the debug record of the
  // method that holds it ("" and -1 without one; blocks keep none here).
  static void GetSourceLocation(const void* address, VYN_STRING& file, int32_t& line);
  // The same from a record and an offset in its block.
  static void GetSourceLocation(const INFO_DEBUG* record, int32_t offset, VYN_STRING& file, int32_t& line);
  // Whether the address begins a source line of the first loaded class's
  // method holding it; a method without debug record sets the thread's run
  // mode to 7 (break now) and answers false.
  static bool IsAtLineStart(INTERPRETER& thread, const void* address);
  // The return address of the current frame; null at the stack base.
  const uint8_t* GetReturnAddress() const { return m_shadow.empty() ? nullptr : m_shadow.back().returnAddress; }
  // The instruction, frame, argument and object pointers of the frame n
  // levels out from the current one, as its caller's call saved them in the
  // frame headers (n <= 0: the current registers); null beyond the
  // outermost frame.
  uint8_t* GetFrameIP(int32_t n) const;
  uint8_t* GetFrameFP(int32_t n) const;
  uint8_t* GetFrameArgs(int32_t n) const;
  uint8_t* GetFrameThis(int32_t n) const;
  // The method at position methodPosition of the class (any method with
  // anyMethod) whose block holds address, and the offset; null when none.
  static METHOD_VM* GetOffsetInMethod(int32_t classIndex, int32_t methodPosition, const void* address,
                                      bool anyMethod, int32_t& offset);

  // ---- loops ----
  void PushLoop(int32_t count);
  void PopLoop();
  LOOP_RECORD* GetLoop() { return m_loops.empty() ? nullptr : &m_loops.back(); }

  // The words a script keeps in the thread outside script memory, shown to
  // a sweep of the retired handle records: the loop records (a loop index
  // takes any word) and the registers a script may set to any word (the
  // auxiliary register; the result and argument registers, which a return
  // takes from a frame's header).
  void ShowKeptWords(RETIRED_HANDLE_SWEEP& sweep) const;

  // ---- references and strings created by the thread ----
  // A slot is listed at most once, however often a reference is made or
  // bound into it: what the thread releases at its end is the slot's word.
  void AddLocalRef(void* slot);
  void AddAttribRef(void* slot);
  bool RemoveLocalRef(void* slot);
  bool RemoveAttribRef(void* slot);
  void AddLocalString(VYN_STRING* text);
  // A slot listed already is listed once: the text it held goes first.
  void AddAttribString(VYN_STRING* text);
  bool RemoveLocalString(VYN_STRING* text);
  // Removes the record of a local string, silently; whether there was one.
  bool RemoveLocalStringIfHeld(VYN_STRING* text);
  bool RemoveAttribString(VYN_STRING* text);
  // A text the thread made at the top of its stack (a link parameter's):
  // the thread's while it lies on the stack, destroyed with its local
  // strings; once popped, its words belong to whatever took them.
  void AddPushedString(uint8_t* at);
  // The records of pushed texts above the stack's use now (popped) go.
  void ForgetPoppedStrings();
  void ReleaseLocalRefs();
  // The slots of m_eventReferences let go of, as the thread's listed slots are.
  void ReleaseEventReferences();
  void ReleaseAttribRefs();
  void ReleaseLocalStrings();
  void ReleaseAttribStrings();
  // Destroys the string in place and marks its first word released, unless
  // it carries a fill pattern (a damaged one is only marked).
  static void DestroyString(VYN_STRING* text);

  // ---- settings ----
  static void SetDefaultStackSize(int32_t size);
  static int32_t GetDefaultStackSize();
  static void SetDynamicTracking(bool on);
  static bool IsDynamicTracking();
  // The next thread's id becomes first (0 when the machine starts); an id
  // a listed thread holds is passed over.
  static void ResetIds(int32_t first = 0);

  // ---- registers (the instruction handlers work on them directly) ----
  uint8_t* m_instruction = nullptr;  // first byte of the running instruction
  uint8_t* m_ip = nullptr;
  uint8_t* m_codeStart = nullptr;
  uint8_t* m_codeEnd = nullptr;
  uint8_t* m_sp = nullptr;
  uint8_t* m_fp = nullptr;
  uint8_t* m_object = nullptr;
  uint8_t* m_args = nullptr;
  uint8_t* m_result = nullptr;
  uint8_t* m_aux = nullptr;
  uint8_t* m_stackBase = nullptr;
  int32_t m_stackSize = 0;
  const BYTE_CODE* m_block = nullptr;

  // ---- thread fields ----
  uint8_t* m_ownObject = nullptr;
  CLASS_VM* m_class = nullptr;
  uint32_t m_wakeTime = 0;
  bool m_waitFlag = true;
  bool m_inExitMethod = false;
  bool m_paused = false;
  bool m_eventThread = false;
  bool m_commandOpen = false;
  bool m_objectFromSource = false;
  int32_t m_parameterIndex = -1;
  int32_t m_commandId = -1;
  // The old-model command begun by the thread: its parameters (owned,
  // created by the first begin), the address of its object's OBJECT_ID and
  // its type's declaration of the command (null when unknown).
  PARAMETER_ARRAY* m_commandParameters = nullptr;
  uint8_t* m_commandObject = nullptr;
  const COMMAND_DESC* m_commandDesc = nullptr;
  // The parameters a link call passed to the thread (not owned; null
  // without a link call).
  PARAMETER_ARRAY* m_linkParameters = nullptr;
  int32_t m_debugRunMode = 0;
  // Executions of the thread in progress (Execute and ExecuteStepping;
  // they nest: an engine method the thread calls may run other threads,
  // which may end it). While one lasts its stack and its record stay; the
  // end asked meanwhile (exit method, stack freed) waits until the run
  // returns (m_finishWaits); its removal comes after.
  int32_t m_runs = 0;
  bool m_finishWaits = false;
  // The thread's exit method waits in the scheduler's queue, for its turn
  // at a pass (SCHEDULER::EndOfThread): the queue is linked through the
  // threads, the one asked before and the one asked after.
  bool m_exitWaits = false;
  INTERPRETER* m_exitBefore = nullptr;
  INTERPRETER* m_exitAfter = nullptr;
  // The thread was started or its end asked while an exit method ran (its
  // own code, or any code its raise reached: a thread CallScript ran, an
  // event, an engine call): its own exit method counts toward the bound on
  // those a pass runs, so that exit methods that end threads whose exit
  // methods end more never run without end. A thread so started that still
  // runs once the pass's clean-up is over loses the mark: its later end is
  // the game's as any other's.
  bool m_exitCounted = false;
  // Set for a thread that goes with the raise or the call (CallScript) that
  // made it, its run over: its blocks are freed at once, not kept until the
  // instruction of the outermost run is over (SCRIPT_MEMORY::GiveBack). They
  // were made inside that instruction's call, after every instruction on the
  // way read its operands, and what engine code reads from a script's words
  // after the raise is checked against the blocks listed then: nothing holds
  // an address in them.
  bool m_freeAtOnce = false;
  bool m_stepOver = false;  // stepping over a call
  VYN_STRING m_stepFile;    // the place where the step over began
  int32_t m_stepLine = -1;
  COM_ID m_eventSource;
  COM_ID m_boundObject;
  // The engine object an event thread runs for, held while the thread lives.
  COM_INSTANCE m_eventObject;
  // The reference slots its event method declares in the argument block
  // the thread received (offsets in the event buffer): each took a count of
  // the scripts' for the object it named, and gives back what it holds when
  // the thread ends (the script may let go of it, or re-point it, first).
  std::vector<int32_t> m_eventReferences;

 private:
  struct SHADOW_FRAME {
    SHADOW_FRAME(uint8_t* returnAddress_, uint8_t* codeStart_, uint8_t* codeEnd_, const BYTE_CODE* block_,
                 uint8_t* frame_)
        : returnAddress(returnAddress_), codeStart(codeStart_), codeEnd(codeEnd_), block(block_), frame(frame_) {}
    uint8_t* returnAddress;
    uint8_t* codeStart;
    uint8_t* codeEnd;
    const BYTE_CODE* block;
    uint8_t* frame;
  };
  // The call's shadow record, its fields stored in place (a record built
  // aside and copied in is read back across the stores that made it, which
  // stalls).
  [[gnu::always_inline]] void PushShadow(uint8_t* returnAddress, uint8_t* frame) {
    m_shadow.emplace_back(returnAddress, m_codeStart, m_codeEnd, m_block, frame);
  }
  void NoteStackUse() {
    const int32_t use = static_cast<int32_t>(m_sp - m_stackBase);
    if (use > s_maxStackUse) s_maxStackUse = use;
  }
  // The dispatch loop of Execute.
  template <bool LIMITED>
  static void RunLoop(INTERPRETER& thread);
  // The dispatch loop's own calls and returns from its stack pointer and
  // base (null when the handler must run instead); the loop keeps the stack
  // pointer and notes the stack's use.
  uint8_t* CallInLine(uint8_t* at, uint8_t* sp, uint8_t* base, bool isStatic);
  uint8_t* ReturnInLine(uint8_t* sp, uint8_t* base, int32_t n);
  // The script errors of the stack operations; false.
  bool Overflow();
  bool Underflow();

  inline static int32_t s_maxStackUse = 0;
  // The saved header of the call n levels out (n >= 1); null beyond the
  // outermost one.
  const uint8_t* SavedFrameHeader(int32_t n) const;
  // Destroys the strings of the event buffer the thread owns.
  void ReleaseEventStrings();

  int32_t m_state = START;
  int32_t m_id;
  uint64_t m_serial;
  VYN_STRING m_name;
  int32_t m_father = -1;
  std::vector<int32_t> m_children;
  std::vector<LOOP_RECORD> m_loops;
  std::vector<SHADOW_FRAME> m_shadow;
  std::vector<void*> m_localRefs;
  std::vector<void*> m_attribRefs;
  std::vector<VYN_STRING*> m_localStrings;
  std::vector<VYN_STRING*> m_attribStrings;
  const char* m_error = "";
  VYN_STRING m_errorText;
  uint8_t* m_eventBuffer = nullptr;
  int32_t m_eventCapacity = 0;
  std::vector<int32_t> m_eventStrings;  // offsets in the event buffer
  std::vector<int32_t> m_pushedStrings;  // offsets in the stack
};

inline bool SCRIPT_MEMORY::Contains(const void* address, int64_t size) {
  const uintptr_t first = reinterpret_cast<uintptr_t>(address);
  const uintptr_t end = first + static_cast<uintptr_t>(size);
  if (!first || size < 0 || end < first || end > uintptr_t(UINT32_MAX) + 1) return false;
  if (const INTERPRETER* running = s_running) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(running->m_stackBase);
    if (first >= base && end <= base + static_cast<uintptr_t>(running->m_stackSize)) return true;
  }
  if (first >= s_lastFirst && end <= s_lastEnd) return true;
  return ContainsListed(first, end);
}

}  // namespace VYN::VM
