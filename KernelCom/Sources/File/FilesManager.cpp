/*
 * Decides which queued read task runs next and steps it a little at a time. AddReadTask places a
 * task in a priority list or a background queue; Update, called again and again, either carries on
 * a background pass or walks the priority lists from the most urgent down, returning when a step
 * must wait. Both work on one static SCHEDULER, whose queue heads appear with the first task and
 * go with Release. The loading screen service forwards to six hooks, some of which Update calls on
 * its way.
 */
#include "KernelCom/Sources/File/FilesManager.h"

#include <unistd.h>

#include <cstring>

#include "KernelCom/Sources/File/ReadTask.h"
#include "KernelCore/Sources/Time/Time.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {

using KCOM::READ_TASK;

namespace {

struct SCHEDULER {
  // Top head of each priority list; each head's next is the head below.
  READ_TASK* lists[FILES_MANAGER::PRIORITY_COUNT] = {};
  // Background queues A (0) and B (1).
  READ_TASK* background[2] = {};
  // 1: queue A is current, 0: queue B is.
  uint8_t currentBackground = 1;
  float budget = FILES_MANAGER::BACKGROUND_BUDGET;
  float previousTime = 0.0f;
  bool backgroundRunning = false;
  bool switchForced = false;
  bool priorityLock = false;
  int32_t currentPriority = -1;
  int32_t resumeIndex = -1;
  int32_t loadChildren = 1;
  bool noPreload = false;
  bool fullRead = true;
};

SCHEDULER& State() {
  static SCHEDULER state;
  return state;
}

// The loading name as set, or the maker that writes it when first asked for.
struct LOADING_NAME {
  VYN_STRING text;
  FILES_MANAGER::LOADING_NAME_MAKER maker = nullptr;
  int32_t a = 0, b = 0, c = 0;
};

LOADING_NAME& LoadingName() {
  static LOADING_NAME name;
  return name;
}

constexpr float LOADING_SCREEN_BUDGET = 1.0f;

// The heads are made together and removed together, so the first list speaks for the others and
// the background queues.
bool IsCreated() { return State().lists[0] != nullptr; }

float Now() {
  KCORE::TIME* time = KCORE::TIME::Instance();
  return time ? time->GetTime() : 0.0f;
}

// Background queue index (0 A, 1 B) of the current queue and of the other.
int32_t CurrentQueueIndex() { return State().currentBackground == 1 ? 0 : 1; }
int32_t OtherQueueIndex() { return State().currentBackground == 1 ? 1 : 0; }

// The first task is reading and may be interrupted.
bool IsPausable(READ_TASK* task) {
  return task && task->IsInterruptible() && task->IsStarted() && !task->IsDataRead() && !task->IsReadComplete();
}

// Deletes every task queued under queue, depth first, without running them.
void DeleteChildren(READ_TASK* queue) {
  while (READ_TASK* task = queue->RemoveFirst()) {
    DeleteChildren(task);
    task->Delete();
  }
}

// A priority comes from data or a script as often as from the engine (a
// script's USE, a stored read request): one outside the lists is warned and
// the nearest list is taken.
int32_t ClampPriority(int32_t priority) {
  if (priority >= 0 && priority < FILES_MANAGER::PRIORITY_COUNT) return priority;
  const int32_t nearest = priority < 0 ? 0 : FILES_MANAGER::PRIORITY_COUNT - 1;
  LogWarning("FILES_MANAGER::AddReadTask() : priority %d out of range; %d is taken", priority, nearest);
  return nearest;
}

// One step of the current background queue; false when it is empty.
bool StepBackground() {
  READ_TASK* queue = State().background[CurrentQueueIndex()];
  if (!queue || queue->IsEmpty()) return false;
  queue->Step(nullptr);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------

void FILES_MANAGER::AddReadTask(int32_t priority, READ_TASK* task, bool urgent) {
  if (!task) return;
  SCHEDULER& s = State();
  priority = ClampPriority(priority);
  if (!IsCreated()) {
    for (READ_TASK*& head : s.lists) head = new READ_TASK();
    for (READ_TASK*& head : s.background) head = new READ_TASK();
    s.budget = BACKGROUND_BUDGET;
  }
  // Each task added under the lock gets its own head on top, so the latest runs first: after T1
  // and T2 the stack is T2's head, T1's head, the old head. The caller's priority counts only
  // while no list has been walked yet (currentPriority is -1).
  if (s.priorityLock) {
    if (s.currentPriority >= 0 && s.currentPriority < PRIORITY_COUNT) priority = s.currentPriority;
    READ_TASK* head = new READ_TASK();
    head->SetNext(s.lists[priority]);
    s.lists[priority]->SetPrevious(head);
    s.lists[priority] = head;
  }
  task->SetPriority(priority);

  // Under the lock this is the fresh head, which has no first task, so the task is simply
  // appended.
  READ_TASK* list = s.lists[priority];
  READ_TASK* first = list->GetFirst();
  if (!task->IsMayJump() || !first) {
    list->Append(task);
  } else if (urgent) {
    if (!first->IsInterruptible()) {
      list->InsertJumper(task);
    } else {
      // A first task that has not begun reading needs no pause; it just moves to second place.
      if (IsPausable(first)) first->Pause();
      list->PushFront(task);
    }
  } else if (first->IsInterruptible()) {
    // The queue that is not current gets the task, so it waits for a switch and does not lengthen
    // a pass already running.
    s.background[OtherQueueIndex()]->Append(task);
  } else {
    list->InsertJumper(task);
  }
}

void FILES_MANAGER::Update() {
  SCHEDULER& s = State();
  LOADING_SCREEN_SERVICE::Update();
  // The time since the last call is taken off: a 16 ms frame turns 3000 into 2984. With a loading
  // screen up, that 2984 is cut to 1 below, and the next 16 ms frame brings it to -15, which
  // allows the switch.
  s.budget -= Now() - s.previousTime;
  s.previousTime = Now();
  // While a loading screen is up the budget is cut to 1 ms, so that the
  // background queue gets its pass on the next frame.
  if (LOADING_SCREEN_SERVICE::IsShown() && s.budget > LOADING_SCREEN_BUDGET) s.budget = LOADING_SCREEN_BUDGET;

  // A running pass takes the whole update, one step per call, and the priority lists wait until
  // its queue is empty. The call that finds it empty goes straight on to the lists.
  if (s.backgroundRunning) {
    if (StepBackground()) return;
    s.backgroundRunning = false;
  } else if ((s.switchForced || s.budget <= 0.0f) && s.background[0] && s.background[1]) {
    // The switch happens even when the queue it turns to is empty; the budget then starts over and
    // this update goes on with the priority lists.
    s.currentBackground = s.currentBackground ? 0 : 1;
    s.budget = BACKGROUND_BUDGET;
    s.switchForced = false;
    READ_TASK* queue = s.background[CurrentQueueIndex()];
    if (!queue->IsEmpty()) {
      s.backgroundRunning = true;
      for (int32_t i = 0; i < PRIORITY_COUNT; ++i) {
        LOADING_SCREEN_SERVICE::Update();
        READ_TASK* first = s.lists[i]->GetFirst();
        if (IsPausable(first)) {
          first->Pause();
          break;
        }
      }
      StepBackground();
      return;
    }
  }

  if (!IsCreated()) return;
  int32_t i = s.resumeIndex == -1 ? 0 : s.resumeIndex;
  while (i < PRIORITY_COUNT) {
    LOADING_SCREEN_SERVICE::Update();
    if (s.priorityLock) {
      if (i != s.currentPriority) {
        ++i;
        continue;
      }
    } else {
      // Remembered so that a task added under the lock lands on the list being stepped.
      s.currentPriority = i;
    }
    READ_TASK* head = s.lists[i];
    if (!head->IsEmpty()) {
      // 0 means the step has to wait: the update ends and the next walk starts at this list. Any
      // other result restarts the walk at 0, so that more urgent lists are looked at again before
      // this one goes on.
      if (head->Step(nullptr) == 0) {
        s.resumeIndex = i;
        return;
      }
      i = 0;
      continue;
    }
    // The bottom head stays, so a created list is never without one. The links are cut before the
    // delete so that the head below does not point to a deleted one.
    if (READ_TASK* below = head->GetNext()) {
      s.lists[i] = below;
      below->SetPrevious(nullptr);
      head->SetNext(nullptr);
      delete head;
    }
    ++i;
  }
  s.resumeIndex = -1;
}

void FILES_MANAGER::FlushReadTasks() {
  SCHEDULER& s = State();
  while (!AreAllQueuesEmpty()) {
    // Only background queues (or covered heads, which the walk uncovers)
    // are left: switch to the background work now rather than after the
    // budget.
    if (AreReadTasksDone() && !s.backgroundRunning) {
      // A switch may have to be forced twice: when only the current queue A holds tasks, the first
      // Update turns to the empty B and clears the flag, and the next turns back to A and starts
      // the pass.
      for (READ_TASK* queue : s.background)
        if (queue && !queue->IsEmpty()) s.switchForced = true;
    }
    Update();
  }
}

bool FILES_MANAGER::AreReadTasksDone() {
  if (!IsCreated()) return true;
  for (READ_TASK* head : State().lists)
    if (!head->IsEmpty()) return false;
  return true;
}

bool FILES_MANAGER::AreAllQueuesEmpty() {
  if (!IsCreated()) return true;
  SCHEDULER& s = State();
  for (READ_TASK* head : s.lists)
    for (READ_TASK* at = head; at; at = at->GetNext())
      if (!at->IsEmpty()) return false;
  for (READ_TASK* queue : s.background)
    if (!queue->IsEmpty()) return false;
  return true;
}

// Turning the lock off leaves the extra heads stacked; Update removes each one when it finds it
// empty.
void FILES_MANAGER::SetPriorityLock(bool on) { State().priorityLock = on; }
bool FILES_MANAGER::IsPriorityLocked() { return State().priorityLock; }
int32_t FILES_MANAGER::GetCurrentPriority() { return State().currentPriority; }
void FILES_MANAGER::ForceBackgroundSwitch(bool on) { State().switchForced = on; }

bool FILES_MANAGER::IsCurrentTask(const READ_TASK* task) {
  return IsCreated() && task && State().lists[1]->GetFirst() == task;
}

// Nothing is deleted here: the task moves to the front of list 1, and is put there even when no
// queue held it.
void FILES_MANAGER::CancelReadTask(READ_TASK* task) {
  if (!task) return;
  if (!IsCreated()) {
    AddReadTask(1, task, false);
    return;
  }
  SCHEDULER& s = State();
  READ_TASK* first = s.lists[1]->GetFirst();
  if (first != task && IsPausable(first)) first->Pause();
  // The task may wait in any queue: take it out of the one that holds it.
  bool found = false;
  for (READ_TASK* head : s.lists)
    for (READ_TASK* at = head; at && !found; at = at->GetNext()) found = at->Remove(task);
  for (READ_TASK* queue : s.background)
    if (!found) found = queue->Remove(task);
  s.lists[1]->PushFront(task);
}

void FILES_MANAGER::SetLoadingName(const VYN_STRING& name) {
  LOADING_NAME& loading = LoadingName();
  loading.text = name;
  loading.maker = nullptr;
}

void FILES_MANAGER::SetLoadingName(LOADING_NAME_MAKER maker, int32_t a, int32_t b, int32_t c) {
  LOADING_NAME& loading = LoadingName();
  loading.maker = maker;
  loading.a = a;
  loading.b = b;
  loading.c = c;
  if (maker == nullptr) loading.text.Clear();
}

const VYN_STRING& FILES_MANAGER::GetLoadingName() {
  LOADING_NAME& loading = LoadingName();
  // The maker runs once: its result is stored and the maker dropped, so later calls return the
  // stored text.
  if (loading.maker != nullptr) {
    loading.text = loading.maker(loading.a, loading.b, loading.c);
    loading.maker = nullptr;
  }
  return loading.text;
}
void FILES_MANAGER::SetLoadChildren(bool on) { State().loadChildren = on ? 1 : 0; }
bool FILES_MANAGER::IsLoadChildren() { return State().loadChildren != 0; }
void FILES_MANAGER::SetNoPreload(bool on) { State().noPreload = on; }
bool FILES_MANAGER::IsNoPreload() { return State().noPreload; }
void FILES_MANAGER::SetFullRead(bool on) { State().fullRead = on; }
bool FILES_MANAGER::IsFullRead() { return State().fullRead; }

bool FILES_MANAGER::SetCurrentDirectory(const char* path) { return path && ::chdir(path) == 0; }

void FILES_MANAGER::GetCurrentDirectory(char* buffer) {
  if (!buffer) return;
  // The buffer must hold 255 bytes. getcwd fails when the path and its terminator need more: 254
  // characters fit, 255 give an empty string.
  if (!::getcwd(buffer, DIRECTORY_BUFFER_SIZE)) buffer[0] = '\0';
}

float FILES_MANAGER::GetBudget() { return State().budget; }
void FILES_MANAGER::SetBudget(float ms) { State().budget = ms; }
bool FILES_MANAGER::IsBackgroundPassRunning() { return State().backgroundRunning; }
// This is the flag, not an index for GetBackgroundQueue: when it answers 1, the current queue is
// GetBackgroundQueue(0).
int32_t FILES_MANAGER::GetCurrentBackgroundIndex() { return State().currentBackground; }

READ_TASK* FILES_MANAGER::GetTopHead(int32_t priority) {
  if (priority < 0 || priority >= PRIORITY_COUNT) return nullptr;
  return State().lists[priority];
}

READ_TASK* FILES_MANAGER::GetBackgroundQueue(int32_t which) {
  if (which < 0 || which > 1) return nullptr;
  return State().background[which];
}

int32_t FILES_MANAGER::GetHeadCount(int32_t priority) {
  int32_t n = 0;
  for (READ_TASK* at = GetTopHead(priority); at; at = at->GetNext()) ++n;
  return n;
}

int32_t FILES_MANAGER::GetResumeIndex() { return State().resumeIndex; }

void FILES_MANAGER::Release() {
  SCHEDULER& s = State();
  // Tasks go before the head that holds them, and the next head is read before the delete. Each
  // list ends up null, so the next AddReadTask builds the heads again. The loading screen hooks
  // stay set.
  for (READ_TASK*& head : s.lists) {
    while (head) {
      READ_TASK* below = head->GetNext();
      DeleteChildren(head);
      delete head;
      head = below;
    }
  }
  for (READ_TASK*& queue : s.background) {
    if (!queue) continue;
    DeleteChildren(queue);
    delete queue;
    queue = nullptr;
  }
  s = SCHEDULER();
  LoadingName() = LOADING_NAME();
}

// ---------------------------------------------------------------------------

namespace {
// SetHooks and the wrappers below agree on these positions by number: 0 to 3 are plain calls, 4
// and 5 are queries.
LOADING_SCREEN_SERVICE::HOOK g_hooks[6] = {};

void CallHook(int32_t n) {
  if (g_hooks[n]) g_hooks[n](nullptr, nullptr, nullptr);
}

bool AskHook(int32_t n) {
  if (!g_hooks[n]) return false;
  // A hook that writes nothing leaves the answer false; its return value is ignored.
  uint8_t result = 0;
  g_hooks[n](nullptr, &result, nullptr);
  return result != 0;
}
}  // namespace

void LOADING_SCREEN_SERVICE::SetHooks(HOOK beginWait, HOOK endWait, HOOK update, HOOK display, HOOK isEnabled,
                                      HOOK isShown) {
  g_hooks[0] = beginWait;
  g_hooks[1] = endWait;
  g_hooks[2] = update;
  g_hooks[3] = display;
  g_hooks[4] = isEnabled;
  g_hooks[5] = isShown;
}

void LOADING_SCREEN_SERVICE::BeginWait() { CallHook(0); }
void LOADING_SCREEN_SERVICE::EndWait() { CallHook(1); }
void LOADING_SCREEN_SERVICE::Update() { CallHook(2); }
void LOADING_SCREEN_SERVICE::Display() { CallHook(3); }
bool LOADING_SCREEN_SERVICE::IsEnabled() { return AskHook(4); }
bool LOADING_SCREEN_SERVICE::IsShown() { return AskHook(5); }

}  // namespace VYN
