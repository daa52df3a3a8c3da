#pragma once
// The read-task scheduler: process-wide state and static functions.
//
// Three priority lists (0 most urgent, 1, 2) and two background queues, A and
// B. Each priority list is a stack of queue heads: only the top head receives
// and runs tasks; a head pushed under the priority lock covers the heads
// below until it is empty. New background tasks go to the background queue
// that is not current; the queues switch when the budget (3000 ms of time
// since the last switch) is spent, when a switch is forced, or on every
// update while a loading screen is shown.
//
// Update is called once per frame by the kernel's frame callback and in a
// loop by every blocking wait; it never waits itself: a step that finds its
// transfer pending returns at once. Everything runs on the main thread.

#include <cstdint>

namespace VYN {

class VYN_STRING;

namespace KCOM {
class READ_TASK;
}

class FILES_MANAGER {
 public:
  static constexpr int32_t PRIORITY_COUNT = 3;
  static constexpr float BACKGROUND_BUDGET = 3000.0f;
  // Length of the buffer GetCurrentDirectory fills, terminator included.
  static constexpr int32_t DIRECTORY_BUFFER_SIZE = 255;

  // Queues a task on list priority (0, 1 or 2; anything else is warned and
  // taken as the nearest list). Under the priority lock the task goes, on a fresh head of
  // its own, on top of the list being stepped. A task that may jump goes
  // ahead of the list's ordinary tasks, or to the background queue when it
  // is not urgent and the list's first task is interruptible; an urgent one
  // pauses an interruptible first task and goes to the front.
  static void AddReadTask(int32_t priority, KCOM::READ_TASK* task, bool urgent);
  // One scheduling pass.
  static void Update();
  // Pumps Update until every queue is empty, background queues and covered
  // heads included (background switches are forced while needed).
  static void FlushReadTasks();
  // True before any task was queued, and when the top heads of the three
  // priority lists are empty (background queues and covered heads are not
  // consulted).
  static bool AreReadTasksDone();
  // True when no task is queued anywhere.
  static bool AreAllQueuesEmpty();

  static void SetPriorityLock(bool on);
  static bool IsPriorityLocked();
  // The list being stepped (-1 before the first step).
  static int32_t GetCurrentPriority();
  static void ForceBackgroundSwitch(bool on);
  // The task is the first task of priority list 1.
  static bool IsCurrentTask(const KCOM::READ_TASK* task);
  // Makes the task the first task of priority list 1, pausing an
  // interruptible first task that is reading.
  static void CancelReadTask(KCOM::READ_TASK* task);

  // The name of what a blocking wait waits for.
  static void SetLoadingName(const VYN_STRING& name);
  // The same name, written only when it is asked for: maker(a, b, c) gives
  // it (waits that are set up many times a frame skip the formatting).
  using LOADING_NAME_MAKER = VYN_STRING (*)(int32_t a, int32_t b, int32_t c);
  static void SetLoadingName(LOADING_NAME_MAKER maker, int32_t a, int32_t b, int32_t c);
  static const VYN_STRING& GetLoadingName();
  // While false, object reads read only the object itself.
  static void SetLoadChildren(bool on);
  static bool IsLoadChildren();
  static void SetNoPreload(bool on);
  static bool IsNoPreload();
  // While true (the default), object reads report chunks without a reader.
  static void SetFullRead(bool on);
  static bool IsFullRead();

  // The process's current directory. The getter fills at most
  // DIRECTORY_BUFFER_SIZE bytes, terminator included ("" on failure).
  static bool SetCurrentDirectory(const char* path);
  static void GetCurrentDirectory(char* buffer);

  // ---- inspection (tools and tests) ----
  static float GetBudget();
  static void SetBudget(float ms);
  static bool IsBackgroundPassRunning();
  // 1 when background queue A is current, 0 when B is.
  static int32_t GetCurrentBackgroundIndex();
  // The top head of a priority list, or of background queue 0 (A) / 1 (B);
  // null before the first task was queued.
  static KCOM::READ_TASK* GetTopHead(int32_t priority);
  static KCOM::READ_TASK* GetBackgroundQueue(int32_t which);
  // Number of heads stacked on a priority list (1 without lock heads).
  static int32_t GetHeadCount(int32_t priority);
  static int32_t GetResumeIndex();

  // Deletes every queued task (through READ_TASK::Delete, without running
  // them) and the queue heads, and returns every setting to its start value.
  // For shutdown after FlushReadTasks and for tests.
  static void Release();
};

// The six hooks of the game layer's loading screen. Each has the shape of an
// object-model method callback and is called with a null self and a null
// argument block. The two queries pass a byte preset to 0 as the result and
// answer it; without a hook they answer false and the other four do nothing.
class LOADING_SCREEN_SERVICE {
 public:
  using HOOK = int32_t (*)(void* self, void* result, void* arguments);

  // Stores all six at once: begin wait, end wait, update, display, enabled,
  // shown.
  static void SetHooks(HOOK beginWait, HOOK endWait, HOOK update, HOOK display, HOOK isEnabled, HOOK isShown);
  static void BeginWait();
  static void EndWait();
  static void Update();
  static void Display();
  // True: a databank step may take unlimited time.
  static bool IsEnabled();
  // True while a loading screen is up.
  static bool IsShown();
};

}  // namespace VYN
