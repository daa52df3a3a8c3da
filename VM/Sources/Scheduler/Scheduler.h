#pragma once
// The scheduler of script threads: the ordered list of every thread, the
// per-frame pass that runs each due thread until it sleeps, ends or breaks,
// thread creation for methods, static constructors and destructors, the end
// of threads (the exit method on their own object), pause and resume, the
// stop of every script after a script error, and the restart of the whole
// machine. Main thread only; runs nest (a thread being run may start and
// run another).
//
// Threads removed while a pass runs (a nested clean-up) do not disturb it:
// the pass re-checks the list's end and finds its place again by id.

#include <cstdint>
#include <vector>

#include "KernelCore/Sources/Tools/VynString.h"
#include "VM/Sources/Class/EventRaise.h"

namespace VYN {
class COM_ID;
class COM_INSTANCE;
}  // namespace VYN

namespace VYN::VM {

class INTERPRETER;

// What the restart asks of the 3D engine (its behaviour manager and display
// manager); the engine installs it at start-up, tests a recording fake.
class RESTART_HOOKS {
 public:
  virtual ~RESTART_HOOKS() = default;
  // The behaviour manager drops everything pending.
  virtual void PurgeBehaviors() {}
  // The display manager deletes every object queued for deferred deletion.
  virtual void FlushDeferredDeletions() {}
  static RESTART_HOOKS& Get();
  static void Install(RESTART_HOOKS* hooks);
};

class SCHEDULER {
 public:
  // The time source's milliseconds, truncated.
  static uint32_t Now();

  static INTERPRETER* GetCurrentThread();
  static bool GetRunFlag();
  static void SetRunFlag(bool on);
  static int32_t GetBootThreadId();
  static int32_t GetBootClass();
  static int32_t GetBootTime();
  static void SetDebugMode(int32_t mode);
  static int32_t GetDebugMode();
  static bool IsBreaked();
  static int32_t GetBreakedThreadId();
  // The source place of the broken thread's instruction ("" and -1 when
  // none is known).
  static VYN_STRING GetBreakFile();
  static int32_t GetBreakLine();
  static void RequestRestart();
  static bool IsRestartRequested();
  // A pending restart forgotten: the program that asked for it is gone.
  static void DropRestartRequest();
  static bool IsPaused();
  static bool IsFirstBoot();
  // The machine shut down: the next boot is a first boot again.
  static void ForgetRestarts();
  static void SetEventsSingleRun(bool on);
  static bool GetEventsSingleRun();

  // Exit methods of threads that exit methods started or ended (at any depth
  // under the exit method's raise: through CallScript, an event, any engine
  // call): a pass's clean-up runs this many at most (a chain of them to the
  // nesting bound); the rest wait for the next pass, in the order asked.
  static constexpr int32_t EXIT_METHODS_PER_PASS = EVENT_RAISE::MAX_NESTING;
  // The machine's stop runs the exit methods to the queue's end: those of
  // the threads listed, and of at most this many that exit methods started
  // or ended.
  static constexpr int32_t EXIT_METHODS_STARTED_AT_STOP = 1024;

  // Whether an exit method runs now, at any depth on the native stack: a
  // thread started or ended meanwhile, whichever thread's code or engine
  // code starts or ends it, counts toward the bounds above.
  static bool IsExitMethodOpen();

  static int32_t GetThreadCount();
  // The threads whose exit method waits for its turn.
  static int32_t GetWaitingExitCount();
  static INTERPRETER* GetThreadAt(int32_t position);
  static INTERPRETER* FindThread(int32_t id);
  static int32_t FindThreadIndex(int32_t id);
  static bool ThreadExists(int32_t id);
  static bool IsThreadRunning(int32_t id);
  static bool IsThreadSleeping(int32_t id);
  static INTERPRETER* GetActiveThread();
  static INTERPRETER* GetBreakedThread();
  static VYN_STRING GetCallStackText();

  // A new record at the method (by number) of the class, not listed; null
  // (with a warning) for an unknown class or method.
  static INTERPRETER* CreateThread(int32_t classIndex, int32_t methodNumber);
  static INTERPRETER* StartMethodThread(int32_t classIndex, int32_t methodNumber);
  static INTERPRETER* StartMainThread(const VYN_STRING& classGuid);
  static INTERPRETER* StartEventThread(const VYN_STRING& classGuid, const COM_INSTANCE& source, int32_t delay);
  static void AddThread(INTERPRETER* thread);
  static void AddChildThread(INTERPRETER* father, INTERPRETER* child);
  // Runs the thread until it sleeps, ends or breaks; a thread finished
  // while it ran is finished (exit method, stack freed) when it returns.
  static void RunThread(INTERPRETER* thread, int32_t debugMode);
  static void AfterRun(INTERPRETER* thread);
  static void KillThread(int32_t id);
  static void FinishThread(int32_t id);
  // Ends the event threads bound to the object; with madeFrom, only those
  // made since (INTERPRETER::GetSerial at least madeFrom); with madeBefore,
  // only those made before (a serial below it).
  static int32_t EndThreadsOfObject(const COM_ID& object, uint64_t madeFrom = 0, uint64_t madeBefore = UINT64_MAX);
  static void ReleaseWaitingThread(int32_t id);
  static void EndEventThreadsForPause();
  static void CleanUpEndedThreads();
  static void KillAllThreads();
  static void RunStaticConstructors();
  static void RunStaticDestructors();
  static void Boot(int32_t bootClassIndex);
  static void Pause();
  static void Resume();
  static void Restart();
  // One pass; true when any thread is listed.
  static bool Update();
  // Unlists and deletes the thread; a thread still running (its run is on
  // the native stack, see INTERPRETER::m_runs) is left for a later clean-up.
  static void RemoveThread(INTERPRETER* thread);
  // A thread that an engine call made and ran at once (a raise's, the
  // machine's CallScript's), its run over, goes with the call: ended (its
  // exit method runs now, inside the call), removed, and its blocks freed
  // at once (INTERPRETER::m_freeAtOnce). A thread still running, or whose
  // exit method waits, is left.
  static void EndWithItsCall(INTERPRETER* thread);
  static int32_t GetStackTotal();

 private:
  static void EndOfThread(INTERPRETER* thread);
};

}  // namespace VYN::VM
