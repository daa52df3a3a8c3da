#include "VM/Sources/Scheduler/Scheduler.h"

#include <cstring>
#include <new>

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ScriptWords.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/ModuleAbc.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCore/Sources/Time/Time.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "VM/Sources/ByteCode/ByteCode.h"
#include "VM/Sources/Class/ClassVm.h"
#include "VM/Sources/Class/EventRaise.h"
#include "VM/Sources/Class/MethodVm.h"
#include "VM/Sources/Class/VmDescriptor.h"
#include "VM/Sources/Interpreter/Interpreter.h"
#include "VM/Sources/Module/VmObject.h"

namespace VYN::VM {

namespace SchedulerState {
std::vector<INTERPRETER*>& Threads() {
  static std::vector<INTERPRETER*>* threads = new std::vector<INTERPRETER*>();
  return *threads;
}
INTERPRETER* s_current = nullptr;
bool s_runFlag = false;
bool s_breaked = false;
int32_t s_breakedId = -1;
VYN_STRING s_breakFile;
int32_t s_breakLine = -1;
int32_t s_debugMode = 0;
bool s_restartRequest = false;
uint32_t s_pauseTime = 0;
bool s_paused = false;
int32_t s_bootTime = 0;
int32_t s_bootClass = -1;
int32_t s_bootThreadId = -1;
bool s_eventsSingleRun = false;
bool s_firstBoot = true;
RESTART_HOOKS s_defaultHooks;
RESTART_HOOKS* s_hooks = &s_defaultHooks;
// The threads whose exit method waits, first asked first: linked through
// the threads, so that a kill (inside a destructor too) queues one without
// allocating.
INTERPRETER* s_firstExit = nullptr;
INTERPRETER* s_lastExit = nullptr;
int32_t s_waitingExits = 0;
// The exit methods of threads that exit methods started or ended which the
// clean-up under way may still run (-1: no bound).
int32_t s_exitsLeft = -1;
// The exit methods running on the native stack (they nest: a kill inside
// one runs the next at once).
int32_t s_openExits = 0;
}  // namespace SchedulerState

using namespace SchedulerState;

RESTART_HOOKS& RESTART_HOOKS::Get() { return *s_hooks; }
void RESTART_HOOKS::Install(RESTART_HOOKS* hooks) { s_hooks = hooks ? hooks : &s_defaultHooks; }

uint32_t SCHEDULER::Now() {
  KCORE::TIME* time = KCORE::TIME::Instance();
  if (!time) return 0;
  const float ms = time->GetTime();
  return ms > 0.0f ? static_cast<uint32_t>(static_cast<int64_t>(ms)) : 0u;
}

INTERPRETER* SCHEDULER::GetCurrentThread() { return s_current; }
bool SCHEDULER::GetRunFlag() { return s_runFlag; }
void SCHEDULER::SetRunFlag(bool on) { s_runFlag = on; }
int32_t SCHEDULER::GetBootThreadId() { return s_bootThreadId; }
int32_t SCHEDULER::GetBootClass() { return s_bootClass; }
int32_t SCHEDULER::GetBootTime() { return s_bootTime; }
void SCHEDULER::SetDebugMode(int32_t mode) { s_debugMode = mode; }
int32_t SCHEDULER::GetDebugMode() { return s_debugMode; }
bool SCHEDULER::IsBreaked() { return s_breaked; }
VYN_STRING SCHEDULER::GetBreakFile() { return s_breakFile; }
int32_t SCHEDULER::GetBreakLine() { return s_breakLine; }
int32_t SCHEDULER::GetBreakedThreadId() { return s_breakedId; }
void SCHEDULER::RequestRestart() { s_restartRequest = true; }
bool SCHEDULER::IsRestartRequested() { return s_restartRequest; }
void SCHEDULER::DropRestartRequest() { s_restartRequest = false; }
bool SCHEDULER::IsPaused() { return s_paused; }
bool SCHEDULER::IsFirstBoot() { return s_firstBoot; }
void SCHEDULER::ForgetRestarts() { s_firstBoot = true; }
void SCHEDULER::SetEventsSingleRun(bool on) { s_eventsSingleRun = on; }
bool SCHEDULER::GetEventsSingleRun() { return s_eventsSingleRun; }

int32_t SCHEDULER::GetThreadCount() { return static_cast<int32_t>(Threads().size()); }
int32_t SCHEDULER::GetWaitingExitCount() { return s_waitingExits; }

INTERPRETER* SCHEDULER::GetThreadAt(int32_t position) {
  if (position < 0 || position >= GetThreadCount()) return nullptr;
  return Threads()[static_cast<size_t>(position)];
}

INTERPRETER* SCHEDULER::FindThread(int32_t id) {
  for (INTERPRETER* thread : Threads())
    if (thread->GetId() == id) return thread;
  return nullptr;
}

int32_t SCHEDULER::FindThreadIndex(int32_t id) {
  for (size_t i = 0; i < Threads().size(); ++i)
    if (Threads()[i]->GetId() == id) return static_cast<int32_t>(i);
  return -1;
}

bool SCHEDULER::ThreadExists(int32_t id) { return FindThread(id) != nullptr; }

bool SCHEDULER::IsThreadRunning(int32_t id) {
  INTERPRETER* thread = FindThread(id);
  return thread && thread->GetState() == INTERPRETER::RUN;
}

bool SCHEDULER::IsThreadSleeping(int32_t id) {
  INTERPRETER* thread = FindThread(id);
  return thread && thread->GetState() == INTERPRETER::SLEEP;
}

INTERPRETER* SCHEDULER::GetActiveThread() { return s_current ? s_current : GetBreakedThread(); }
INTERPRETER* SCHEDULER::GetBreakedThread() { return s_breakedId != -1 ? FindThread(s_breakedId) : nullptr; }

VYN_STRING SCHEDULER::GetCallStackText() {
  if (!s_current) return VYN_STRING("In C++ Call");
  return s_current->GetCallStack();
}

INTERPRETER* SCHEDULER::CreateThread(int32_t classIndex, int32_t methodNumber) {
  CLASS_VM* record = CLASS_VM::GetClass(classIndex);
  if (!record) {
    LogWarning("Script thread: no script class %d", classIndex);
    return nullptr;
  }
  if (!record->IsLoaded() && !CLASS_VM::Load(classIndex)) return nullptr;
  METHOD_VM* method = record->GetInfo()->GetMethod(methodNumber, false, classIndex);
  if (!method || !method->GetBlock()) {
    LogWarning("Script thread: script class %s has no method %d", CLASS_VM::GetName(record).GetBuffer(),
               methodNumber);
    return nullptr;
  }
  INTERPRETER* thread = new INTERPRETER(INTERPRETER::GetDefaultStackSize());
  thread->EnterBlock(method->GetBlock());
  thread->SetName(CLASS_VM::GetName(record).GetBuffer());
  return thread;
}

INTERPRETER* SCHEDULER::StartMethodThread(int32_t classIndex, int32_t methodNumber) {
  INTERPRETER* thread = CreateThread(classIndex, methodNumber);
  if (!thread) return nullptr;
  CLASS_VM* record = CLASS_VM::GetClass(classIndex);
  const int32_t size = record->GetInstanceDataSize() > 4 ? record->GetInstanceDataSize() : 4;
  // The size comes from the class file: a damaged one may ask for more than
  // a class's object may take, or than the engine heap holds, which refuses
  // this thread and nothing else.
  if (size <= CLASS_VM::MAX_INSTANCE_DATA_SIZE)
    thread->m_ownObject = new (std::nothrow) uint8_t[static_cast<size_t>(size)];
  if (thread->m_ownObject == nullptr) {
    LogWarning("Script thread: script class %s asks for %d bytes of instance data; the thread is not started",
               CLASS_VM::GetName(record).GetBuffer(), size);
    delete thread;
    return nullptr;
  }
  std::memset(thread->m_ownObject, 0xCD, static_cast<size_t>(size));
  SCRIPT_MEMORY::AddBlock(thread->m_ownObject, size);
  thread->m_object = thread->m_ownObject;
  thread->m_class = record;
  CLASS_VM::AddUse(record);
  AddThread(thread);
  return thread;
}

INTERPRETER* SCHEDULER::StartMainThread(const VYN_STRING& classGuid) {
  CLASS_VM* record = CLASS_VM::FindByGuid(classGuid);
  if (!record || (!record->IsLoaded() && !CLASS_VM::Load(record->GetClassIndex()))) return nullptr;
  return StartMethodThread(record->GetClassIndex(), CLASS_VM::GetEntryMethodNumber(record));
}

INTERPRETER* SCHEDULER::StartEventThread(const VYN_STRING& classGuid, const COM_INSTANCE& source, int32_t delay) {
  INTERPRETER* thread = StartMainThread(classGuid);
  if (!thread) return nullptr;
  thread->m_objectFromSource = true;
  if (COM_HANDLE* handle = source.GetHandle()) thread->m_eventSource = handle->GetComId();
  if (delay != -1) thread->Sleep(delay);
  return thread;
}

bool SCHEDULER::IsExitMethodOpen() { return s_openExits > 0; }

void SCHEDULER::AddThread(INTERPRETER* thread) {
  if (!thread) return;
  if (IsExitMethodOpen()) thread->m_exitCounted = true;
  Threads().push_back(thread);
}

void SCHEDULER::AddChildThread(INTERPRETER* father, INTERPRETER* child) {
  if (father) father->AddChild(child);
  AddThread(child);
}

namespace SchedulerState {
// The thread being run for the scope: the one before it is current again on
// every exit, exceptions included.
class CURRENT_THREAD {
 public:
  explicit CURRENT_THREAD(INTERPRETER* thread) : m_previous(s_current) { s_current = thread; }
  ~CURRENT_THREAD() { s_current = m_previous; }
  CURRENT_THREAD(const CURRENT_THREAD&) = delete;
  CURRENT_THREAD& operator=(const CURRENT_THREAD&) = delete;

 private:
  INTERPRETER* m_previous;
};
}  // namespace SchedulerState

void SCHEDULER::RunThread(INTERPRETER* thread, int32_t debugMode) {
  if (!thread) return;
  {
    const CURRENT_THREAD current(thread);
    if (debugMode != 0) {
      thread->m_debugRunMode = debugMode;
      INTERPRETER::ExecuteStepping(*thread);
    } else {
      INTERPRETER::Execute(*thread);
    }
  }
  // The thread was finished while it ran (it killed itself, or a thread its
  // engine call ran killed it): its end, kept until its run returned, now.
  if (thread->m_runs == 0 && thread->m_finishWaits) {
    thread->m_finishWaits = false;
    EndOfThread(thread);
  }
}

void SCHEDULER::AfterRun(INTERPRETER* thread) {
  if (thread->GetState() == INTERPRETER::BREAKED) {
    s_breaked = true;
    s_breakedId = thread->GetId();
    s_runFlag = false;
    INTERPRETER::GetSourceLocation(thread->m_ip, s_breakFile, s_breakLine);
    // The warning names the script class and method (and the byte of its
    // code) where the thread failed, then the thread and the calls that led
    // there.
    LogWarning("Script error in %s: %s; every script thread stops (thread %s)\n%s",
               thread->GetErrorPlace().GetBuffer(), *thread->GetLastError() ? thread->GetLastError() : "break",
               thread->GetName().GetBuffer(), thread->GetCallStack().GetBuffer());
    return;
  }
  s_breaked = false;
  s_breakedId = -1;
  s_breakFile = "";
  s_breakLine = -1;
  if (s_debugMode == 1 || s_debugMode == 2) s_breakedId = thread->GetId();
}

void SCHEDULER::KillThread(int32_t id) {
  INTERPRETER* thread = FindThread(id);
  if (thread && thread->GetState() != INTERPRETER::DEAD) thread->End();
}

void SCHEDULER::FinishThread(int32_t id) {
  INTERPRETER* thread = FindThread(id);
  if (thread) EndOfThread(thread);
}

namespace SchedulerState {
// The engine object a thread was started for (CallScript's source), found
// without loading it; null for none.
COM_HANDLE* ThreadSourceHandle(const INTERPRETER& thread) {
  if (thread.m_eventSource.GetClassId() == 0 || thread.m_eventSource.GetObjectId() == 0) return nullptr;
  return COM_SERVICE::FindHandle(thread.m_eventSource.GetClassId(), thread.m_eventSource.GetObjectId());
}

BYTE_CODE* ExitBlock(const INTERPRETER& thread) {
  METHOD_VM* exit = CLASS_VM::GetExitMethod(thread.m_class);
  return exit != nullptr ? exit->GetBlock() : nullptr;
}

void QueueExit(INTERPRETER* thread) {
  thread->m_exitWaits = true;
  thread->m_exitBefore = s_lastExit;
  thread->m_exitAfter = nullptr;
  (s_lastExit != nullptr ? s_lastExit->m_exitAfter : s_firstExit) = thread;
  s_lastExit = thread;
  ++s_waitingExits;
}

void UnqueueExit(INTERPRETER* thread) {
  if (!thread->m_exitWaits) return;
  (thread->m_exitBefore != nullptr ? thread->m_exitBefore->m_exitAfter : s_firstExit) = thread->m_exitAfter;
  (thread->m_exitAfter != nullptr ? thread->m_exitAfter->m_exitBefore : s_lastExit) = thread->m_exitBefore;
  thread->m_exitWaits = false;
  thread->m_exitBefore = thread->m_exitAfter = nullptr;
  --s_waitingExits;
}

// An exit method running, for the life of the scope: what starts or ends a
// thread meanwhile, at any depth under it, is the exit method's doing.
class OPEN_EXIT {
 public:
  OPEN_EXIT() { ++s_openExits; }
  ~OPEN_EXIT() { --s_openExits; }
  OPEN_EXIT(const OPEN_EXIT&) = delete;
  OPEN_EXIT& operator=(const OPEN_EXIT&) = delete;
};

// The bound on the exit methods a clean-up runs, for the life of the scope.
class EXIT_BOUND {
 public:
  explicit EXIT_BOUND(int32_t bound) : m_previous(s_exitsLeft) { s_exitsLeft = bound; }
  ~EXIT_BOUND() { s_exitsLeft = m_previous; }
  EXIT_BOUND(const EXIT_BOUND&) = delete;
  EXIT_BOUND& operator=(const EXIT_BOUND&) = delete;

 private:
  int32_t m_previous;
};

// The first part of an ended thread's end: what it made goes (with
// dynamic tracking) and it gets a fresh stack; the old one is returned.
uint8_t* BeginEnd(INTERPRETER* thread) {
  if (INTERPRETER::IsDynamicTracking()) {
    thread->ReleaseLocalRefs();
    thread->ReleaseLocalStrings();
  }
  return thread->ReplaceStack();
}

// The last part: the thread is dead, what it made goes (with dynamic
// tracking), and its old stack.
void CompleteEnd(INTERPRETER* thread, uint8_t* oldStack) {
  thread->End();
  thread->SetState(INTERPRETER::DEAD);
  thread->m_inExitMethod = false;
  if (INTERPRETER::IsDynamicTracking()) {
    thread->ReleaseLocalRefs();
    thread->ReleaseAttribRefs();
    thread->ReleaseLocalStrings();
    thread->ReleaseAttribStrings();
  }
  thread->LetGo(oldStack);
}

// Whether the clean-up under way lets the thread's exit method run: one
// that an exit method started or ended counts toward its bound.
bool ExitMayRun(const INTERPRETER& thread) { return !thread.m_exitCounted || s_exitsLeft != 0; }

// A pass's clean-up is over: a thread an exit method started that still
// runs is the game's as any other from now on, and its end, whenever it
// comes and whoever asks it, counts toward a bound only when an exit method
// asks it. The mark stays on the threads whose end is under way (their exit
// method waits, or is still to be asked): that end was an exit method's.
void ForgetExitMarksOfRunningThreads() {
  for (INTERPRETER* thread : Threads())
    if (thread->GetState() != INTERPRETER::END && thread->GetState() != INTERPRETER::DEAD)
      thread->m_exitCounted = false;
}

// The stop's bound is spent: the waiting exit methods it holds back (of
// threads that exit methods started or ended) go unrun, their threads ended
// without them, so that those behind them in the queue, of threads the stop
// itself ended, still run. What those ends end (the threads' children) is
// the exit methods' doing as the threads were, and goes unrun too. How many
// went unrun.
int32_t EndWaitingThreadsPastTheBound() {
  int32_t unrun = 0;
  const OPEN_EXIT open;
  for (INTERPRETER* thread = s_firstExit; thread != nullptr;) {
    INTERPRETER* next = thread->m_exitAfter;
    if (!ExitMayRun(*thread)) {
      UnqueueExit(thread);
      CompleteEnd(thread, BeginEnd(thread));
      ++unrun;
    }
    thread = next;
  }
  return unrun;
}

// Runs the thread's exit method now, on a fresh stack, through the raise:
// it holds the engine object the thread was started for until the next
// pass and counts toward the nesting bound. False, nothing done, when the
// raise refuses it (past the bound, or inside a destructor or a release).
bool RunExitMethod(INTERPRETER* thread) {
  VYN_STRING name;
  name.Format("exit method of thread %s", thread->GetName().GetBuffer());
  const EVENT_RAISE_SCOPE raise(ThreadSourceHandle(*thread), name.GetBuffer(), EVENT_RAISE::LATER);
  if (!raise.IsOpen()) return false;
  const OPEN_EXIT open;
  UnqueueExit(thread);
  if (thread->m_exitCounted && s_exitsLeft > 0) --s_exitsLeft;
  uint8_t* oldStack = BeginEnd(thread);
  thread->EnterBlock(ExitBlock(*thread));
  thread->m_object = thread->m_ownObject;
  thread->SetState(INTERPRETER::RUN);
  thread->m_inExitMethod = true;
  thread->m_paused = false;
  const uint64_t firstMade = INTERPRETER::GetNextSerial();
  SCHEDULER::RunThread(thread, 0);
  // A script error in the exit method stops the scripts as one anywhere.
  if (thread->GetState() == INTERPRETER::BREAKED) SCHEDULER::AfterRun(thread);
  // The events of the object the thread was started for that the exit
  // method raised end with it, as those raised before its kill ended at the
  // kill, wherever and whenever the exit method runs.
  if (thread->m_eventSource.GetClassId() != 0 && thread->m_eventSource.GetObjectId() != 0)
    SCHEDULER::EndThreadsOfObject(thread->m_eventSource, firstMade);
  CompleteEnd(thread, oldStack);
  return true;
}

// Runs the waiting exit methods, first asked first, while the clean-up's
// bound lets them; at the pass each runs at the bottom of the native stack
// (no raise, no thread run under it). Whether one ran.
bool RunWaitingExits(bool atBottom) {
  bool ran = false;
  while (s_firstExit != nullptr && ExitMayRun(*s_firstExit)) {
    if (atBottom && (EVENT_RAISE::GetDepth() > 0 || s_current != nullptr)) break;
    if (!RunExitMethod(s_firstExit)) break;
    ran = true;
  }
  return ran;
}

// The serial of the first thread started for the same object after the
// thread (by CallScript, with the object as its source) that still runs;
// past every serial when there is none.
uint64_t FirstNewerThreadFor(const INTERPRETER& thread) {
  uint64_t first = UINT64_MAX;
  for (const INTERPRETER* other : Threads())
    if (!other->m_eventThread && other->m_eventSource == thread.m_eventSource &&
        other->GetSerial() > thread.GetSerial() && other->GetSerial() < first &&
        other->GetState() != INTERPRETER::END && other->GetState() != INTERPRETER::DEAD)
      first = other->GetSerial();
  return first;
}

// A listed thread whose end was asked and is still to be done (its exit
// method neither run nor waiting): ended after its turn in a clean-up.
bool EndIsToDo(const INTERPRETER& thread) {
  return thread.GetState() == INTERPRETER::END && thread.m_ownObject && thread.m_class && !thread.m_inExitMethod &&
         !thread.m_exitWaits;
}
}  // namespace SchedulerState

void SCHEDULER::EndOfThread(INTERPRETER* thread) {
  if (thread->GetState() != INTERPRETER::END || !thread->m_ownObject || !thread->m_class || thread->m_inExitMethod)
    return;
  // Its exit method waits in the queue already, for its turn.
  if (thread->m_exitWaits) return;
  // A thread still running (its instruction, an engine call, is on the way
  // back) keeps its stack until the run returns.
  if (thread->m_runs > 0) {
    thread->m_finishWaits = true;
    return;
  }
  thread->m_finishWaits = false;
  // What the end does besides the exit method is done now, wherever and
  // whenever the exit method runs: the event threads of the object the
  // thread was started for that run now end; those raised after are left,
  // and so are those raised since a newer thread was started for the object
  // (its start, made in this one's first run, raised them: they are the
  // newer thread's).
  if (thread->m_eventSource.GetClassId() != 0 && thread->m_eventSource.GetObjectId() != 0)
    EndThreadsOfObject(thread->m_eventSource, 0, FirstNewerThreadFor(*thread));
  BYTE_CODE* exitBlock = ExitBlock(*thread);
  if (!exitBlock) {
    CompleteEnd(thread, BeginEnd(thread));
    return;
  }
  // The exit method is script code run at once inside the engine code that
  // ended the thread (a kill, a clean-up), unless it cannot run there: exit
  // methods asked before it wait (they run first), the clean-up's bound on
  // the ends exit methods ask is spent, or the raise refuses it (past the
  // nesting bound, inside a destructor or a release). It then waits in the
  // queue, which the scheduler's pass runs in the order asked; the thread
  // stays listed.
  if (s_firstExit == nullptr && ExitMayRun(*thread) && RunExitMethod(thread)) return;
  QueueExit(thread);
  // Nothing runs on its stack until then: a chain of ends that wait keeps
  // no stacks.
  thread->DropStack(false);
}

int32_t SCHEDULER::EndThreadsOfObject(const COM_ID& object, uint64_t madeFrom, uint64_t madeBefore) {
  int32_t ended = 0;
  for (int32_t i = GetThreadCount(); i-- > 0;) {
    INTERPRETER* thread = GetThreadAt(i);
    if (thread && thread->m_eventThread && thread->m_boundObject == object && thread->GetSerial() >= madeFrom &&
        thread->GetSerial() < madeBefore && thread->GetState() != INTERPRETER::END &&
        thread->GetState() != INTERPRETER::DEAD) {
      thread->End();
      ++ended;
    }
  }
  return ended;
}

void SCHEDULER::ReleaseWaitingThread(int32_t id) {
  if (INTERPRETER* thread = FindThread(id)) thread->m_waitFlag = false;
}

void SCHEDULER::EndEventThreadsForPause() {
  for (int32_t i = GetThreadCount(); i-- > 0;) {
    INTERPRETER* thread = GetThreadAt(i);
    if (thread && thread->m_eventThread && !std::strstr(thread->GetName().GetBuffer(), "OnPauseGame"))
      KillThread(thread->GetId());
  }
}

void SCHEDULER::CleanUpEndedThreads() {
  const int32_t n = GetThreadCount();
  for (int32_t i = n; i-- > 0;) {
    INTERPRETER* thread = GetThreadAt(i);
    if (thread && thread->GetState() == INTERPRETER::END && thread->m_ownObject && thread->m_class)
      EndOfThread(thread);
  }
  for (int32_t i = 0; i < n && i < GetThreadCount(); ++i) {
    INTERPRETER* thread = GetThreadAt(i);
    if (thread->GetState() == INTERPRETER::END) thread->End();
  }
  // A thread whose exit method waits stays listed for its turn, as does one
  // ended after its turn here, whose end a later clean-up does.
  for (int32_t i = (n < GetThreadCount() ? n : GetThreadCount()); i-- > 0;) {
    INTERPRETER* thread = GetThreadAt(i);
    if ((thread->GetState() == INTERPRETER::END || thread->GetState() == INTERPRETER::DEAD) &&
        !thread->m_finishWaits && !thread->m_exitWaits && !EndIsToDo(*thread))
      RemoveThread(thread);
  }
}

namespace SchedulerState {
// A class is not unloaded under a thread that runs its code: a method of it
// called without holding the class (a plain call) may sleep there.
bool AnyThreadRunsCodeOf(const CLASS_VM* record) {
  for (const INTERPRETER* thread : Threads())
    if (thread->GetState() != INTERPRETER::DEAD && thread->RunsCodeOf(record)) return true;
  return false;
}
}  // namespace SchedulerState

void SCHEDULER::RemoveThread(INTERPRETER* thread) {
  // A thread still running stays listed until a clean-up after its run.
  if (!thread || thread->m_runs > 0) return;
  if (INTERPRETER::IsDynamicTracking()) {
    thread->ReleaseLocalRefs();
    thread->ReleaseAttribRefs();
    thread->ReleaseLocalStrings();
    thread->ReleaseAttribStrings();
  }
  UnqueueExit(thread);
  std::vector<INTERPRETER*>& threads = Threads();
  for (size_t i = 0; i < threads.size(); ++i)
    if (threads[i] == thread) {
      threads.erase(threads.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  if (s_current == thread) s_current = nullptr;
  thread->LeaveFamily();
  delete thread;
}

void SCHEDULER::EndWithItsCall(INTERPRETER* thread) {
  if (!thread || thread->m_runs > 0) return;
  thread->m_freeAtOnce = true;
  // As a clean-up ends it: a thread with an object of its own that ran to
  // its end runs its exit method; any other is ended.
  if (thread->GetState() == INTERPRETER::END) EndOfThread(thread);
  // An exit method that waits in the queue keeps the thread listed.
  if (thread->m_exitWaits) {
    thread->m_freeAtOnce = false;
    return;
  }
  if (thread->GetState() != INTERPRETER::DEAD) thread->End();
  RemoveThread(thread);
}

namespace SchedulerState {
bool AnyEndToDo() {
  for (const INTERPRETER* thread : Threads())
    if (EndIsToDo(*thread) && thread->m_runs == 0) return true;
  return false;
}

// Every listed thread, killed before, ends and goes: the exit methods run,
// at once or from the queue, to the queue's end, those that waited before
// first. Threads that the exit methods start go unrun; those they end run
// their exit methods too, to a bound (EXIT_METHODS_STARTED_AT_STOP) that
// ends exit methods which end threads they start without end.
void RemoveAllKilledThreads() {
  int32_t unrun = 0;
  {
    const EXIT_BOUND bound(SCHEDULER::EXIT_METHODS_STARTED_AT_STOP);
    // Each round runs at least one exit method, ends unrun those past the
    // bound, or does every end left.
    for (;;) {
      SCHEDULER::CleanUpEndedThreads();
      if (RunWaitingExits(false)) continue;
      if (const int32_t past = EndWaitingThreadsPastTheBound(); past > 0) {
        unrun += past;
        continue;
      }
      if (!AnyEndToDo()) break;
    }
  }
  unrun += s_waitingExits;
  if (unrun > 0)
    LogWarning("The script machine stops with exit methods unrun (%d): exit methods end threads they start without end",
               unrun);
  for (int32_t i = SCHEDULER::GetThreadCount(); i-- > 0;)
    if (INTERPRETER* thread = SCHEDULER::GetThreadAt(i)) SCHEDULER::RemoveThread(thread);
  EVENT_RAISE::ReleaseHeld();
}
}  // namespace SchedulerState

void SCHEDULER::KillAllThreads() {
  for (int32_t i = GetThreadCount(); i-- > 0;) KillThread(GetThreadAt(i)->GetId());
  s_current = nullptr;
  s_breakedId = -1;
  s_breaked = false;
  // The ids go on from where they are: engine objects the program before
  // a restart left keep their threads' ids, which name no thread of the
  // next program.
  RemoveAllKilledThreads();
}

namespace SchedulerState {
void RunStaticBlock(BYTE_CODE* block, const char* format, CLASS_VM* record) {
  VYN_STRING name;
  name.Format(format, CLASS_VM::GetName(record).GetBuffer());
  // Script code run at once, like an event: counted toward the nesting
  // bound, past which the block does not run.
  const EVENT_RAISE_SCOPE raise(static_cast<const COM_INSTANCE*>(nullptr), name.GetBuffer());
  if (!raise.IsOpen()) return;
  INTERPRETER* thread = new INTERPRETER(INTERPRETER::GetDefaultStackSize());
  thread->EnterBlock(block);
  SCHEDULER::AddThread(thread);
  thread->SetName(name.GetBuffer());
  INTERPRETER::SetIgnoreSuspension(true);
  SCHEDULER::RunThread(thread, s_debugMode);
  INTERPRETER::SetIgnoreSuspension(false);
  SCHEDULER::AfterRun(thread);
  SCHEDULER::CleanUpEndedThreads();
}
}  // namespace SchedulerState

void SCHEDULER::RunStaticConstructors() {
  for (int32_t i = 0; i < CLASS_VM::GetClassCount(); ++i) {
    CLASS_VM* record = CLASS_VM::GetClass(i);
    CLASS_VM_STATICS* statics = record->GetStatics();
    if (!statics) continue;
    if (statics->m_staticDataSize > 0) CLASS_VM::AllocateStaticData(record, statics->m_staticDataSize);
    for (size_t b = 0; b < statics->m_constructors.size(); ++b)
      RunStaticBlock(statics->m_constructors[b], "STATIC_CONSTRUCT_%s", record);
  }
}

void SCHEDULER::RunStaticDestructors() {
  for (int32_t i = 0; i < CLASS_VM::GetClassCount(); ++i) {
    CLASS_VM* record = CLASS_VM::GetClass(i);
    CLASS_VM_STATICS* statics = record->GetStatics();
    if (!statics) continue;
    for (size_t b = statics->m_destructors.size(); b-- > 0;)
      RunStaticBlock(statics->m_destructors[b], "STATIC_DESTRUCT_%s", record);
    // The destructors run at the program's end (a restart, the machine's
    // stop), after every thread ended: a thread one started (or left
    // stopped by its script error) ends here, its exit method run while the
    // class's statics are there, and never runs code of freed classes.
    if (GetThreadCount() > 0) {
      for (int32_t t = GetThreadCount(); t-- > 0;) KillThread(GetThreadAt(t)->GetId());
      RemoveAllKilledThreads();
    }
    CLASS_VM::FreeStaticData(record);
  }
}

void SCHEDULER::Boot(int32_t bootClassIndex) {
  s_bootTime = static_cast<int32_t>(Now());
  s_bootClass = bootClassIndex;
  CLASS_VM* record = CLASS_VM::GetClass(bootClassIndex);
  if (record && !record->IsLoaded()) CLASS_VM::Load(bootClassIndex);
  const int32_t entry = record && record->IsLoaded() ? CLASS_VM::GetEntryMethodNumber(record) : -1;
  if (entry < 0) {
    LogWarning("SCHEDULER::Boot(): either boot Class or Method is invalid, can't boot VM");
    return;
  }
  INTERPRETER* thread = StartMethodThread(bootClassIndex, entry);
  if (thread) s_bootThreadId = thread->GetId();
}

void SCHEDULER::Pause() {
  if (s_paused) return;
  s_paused = true;
  s_pauseTime = Now();
  for (int32_t i = GetThreadCount(); i-- > 0;) GetThreadAt(i)->m_paused = true;
}

void SCHEDULER::Resume() {
  if (!s_paused) return;
  const uint32_t d = Now() - s_pauseTime;
  for (INTERPRETER* thread : Threads()) {
    thread->m_wakeTime += d;
    thread->m_paused = false;
  }
  s_paused = false;
  s_pauseTime = 0;
}

void SCHEDULER::Restart() {
  KillAllThreads();
  RunStaticDestructors();
  s_runFlag = false;
  VM_DESCRIPTOR::DetachAll();
  VM_OBJECT::FreeStores();
  // The counts the freed stores still held go with them: an object only a
  // lost or overwritten word of the program before held would outlive
  // every restart.
  SCRIPT_WORDS::GiveBackEveryScriptCount();
  // No script memory remains, but what a restart keeps may hold words of
  // the program before (the script integer, the save entries, what engine
  // objects keep for scripts, saved games): the records they name stay
  // retired, the others go back.
  SCRIPT_MEMORY::SweepRetiredHandles();
  ResumeAllClasses();
  VM_OBJECT::Boot();
  s_firstBoot = false;
  RESTART_HOOKS::Get().PurgeBehaviors();
  RESTART_HOOKS::Get().FlushDeferredDeletions();
  VM_OBJECT::RunStaticConstructors();
  Boot(s_bootClass);
}

namespace SchedulerState {
// Records of objects let go while no script ran (the engine's release of
// what scripts were handed, the pass's ended threads) are swept here, past
// their bound, and a sweep begun goes on a step; those let go in a run,
// between its instructions. The step at the pass's start begins its budget,
// which the steps in its runs and the one at its end share.
void SweepRetiredHandlesIfDue(bool passBegins) {
  if (SCRIPT_MEMORY::s_runDepth == 0) SCRIPT_MEMORY::StepRetiredHandleSweep(passBegins);
}
}  // namespace SchedulerState

bool SCHEDULER::Update() {
  // What the engine's raises held past their return goes first: the engine
  // code that raised the events has returned since.
  EVENT_RAISE::ReleaseHeld();
  SchedulerState::SweepRetiredHandlesIfDue(true);
  // After a script error nothing runs until the run flag is set again.
  if (!s_runFlag) return GetThreadCount() > 0;
  // A restart asked outside the last pass's runs (an exit method of its
  // clean-up, script code the engine ran since): no listed thread need wake
  // for it.
  if (s_restartRequest) {
    Restart();
    s_restartRequest = false;
    return GetThreadCount() > 0;
  }
  // The ids of the threads listed now: threads appended during the pass
  // wait for the next one, threads removed during it are skipped.
  std::vector<int32_t> ids;
  try {
    ids.reserve(Threads().size());
  } catch (const std::bad_alloc&) {
    // The heap refused the list: this pass runs no thread, and the next
    // frame's tries again.
    LogWarning("The scheduler's pass found no memory for its list of %d threads: no script thread runs in this frame",
               GetThreadCount());
    return GetThreadCount() > 0;
  }
  size_t start = 0;
  if (s_breakedId != -1) {
    const int32_t at = FindThreadIndex(s_breakedId);
    start = at >= 0 ? static_cast<size_t>(at) : 0;
  }
  for (size_t i = start; i < Threads().size(); ++i) ids.push_back(Threads()[i]->GetId());
  for (int32_t id : ids) {
    INTERPRETER* thread = FindThread(id);
    if (!thread) continue;
    const uint32_t now = Now();
    if (thread->GetState() == INTERPRETER::END || thread->GetState() == INTERPRETER::DEAD) continue;
    if (thread->IsSuspended() || now < thread->m_wakeTime) continue;
    RunThread(thread, s_debugMode);
    if (s_restartRequest) {
      Restart();
      s_restartRequest = false;
      return GetThreadCount() > 0;
    }
    if (FindThread(id) == thread) AfterRun(thread);
    if (!s_runFlag) break;
  }
  {
    // The ended threads' exit methods, then those that wait, in the order
    // asked, to the pass's bound; then the ends those did.
    const SchedulerState::EXIT_BOUND bound(EXIT_METHODS_PER_PASS);
    CleanUpEndedThreads();
    if (SchedulerState::RunWaitingExits(true)) CleanUpEndedThreads();
  }
  SchedulerState::ForgetExitMarksOfRunningThreads();
  CLASS_VM::UnloadPass(&SchedulerState::AnyThreadRunsCodeOf);
  SchedulerState::SweepRetiredHandlesIfDue(false);
  return GetThreadCount() > 0;
}

int32_t SCHEDULER::GetStackTotal() {
  int32_t total = 0;
  for (INTERPRETER* thread : Threads())
    if (thread->m_stackBase != nullptr) total += thread->m_stackSize;
  return total;
}

}  // namespace VYN::VM
