/*
 * Holds the started user actions in one shared state object and moves every entry on by at most
 * one phase per frame: running, then ending, then ended, with a display phase beside them.
 * UpdateRunningUserActions prepares the input snapshots, walks the list, then clears the
 * snapshots' events. The calls made on actions may add, remove, stop or clear entries, so a walk
 * counter defers the closing up of the list, and places stay valid until the outermost walk ends.
 * The code after such a call looks its entry up again by place and handle instead of keeping a
 * reference into the vector.
 */
#include "GameLayer/Sources/UserAction/RunningUserActions.h"

#include <vector>

#include "GameLayer/Sources/Input/InputSnapshots.h"
#include "GameLayer/Sources/Input/JoypadState.h"
#include "GameLayer/Sources/ScriptManager/GameLayerLists.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "GameLayer/Sources/UserAction/UserActionAbc.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::SINT {

namespace {

// 1 | 8 = 9: a started action gets its logic and its displays updated from the same frame on.
constexpr uint32_t RUNNING_LIST_STARTED_PHASES = RUNNING_USER_ACTION::PHASE_RUNNING | RUNNING_USER_ACTION::PHASE_DISPLAYS;

struct RUNNING_LIST_STATE {
  // While a walk runs this only grows or has places emptied, so an index below the size taken at
  // the start of the walk stays in range.
  std::vector<RUNNING_USER_ACTION> entries;
  // Walks in progress: while one runs, removals empty places and the list
  // closes up when the outermost ends.
  int32_t walkDepth = 0;
  bool holes = false;
  COM_INSTANCE joypad;
  COM_INSTANCE mouse;
  COM_INSTANCE keyboard;
  bool multiChoiceUpdates = true;
  bool mouseInputMode = false;
  bool mouseSteering = false;
};

// Allocated on first use and never deleted, so calls made from static constructors or destructors
// still find a live list.
RUNNING_LIST_STATE& RunningListState() {
  static RUNNING_LIST_STATE* state = new RUNNING_LIST_STATE();
  return *state;
}

// Does nothing inside a walk, where shifting entries would give the loop's index another action.
// The remaining entries keep their order.
void RunningListCloseUp() {
  RUNNING_LIST_STATE& state = RunningListState();
  if (state.walkDepth > 0 || !state.holes) return;
  std::erase_if(state.entries, [](const RUNNING_USER_ACTION& entry) { return entry.handle == nullptr; });
  state.holes = false;
}

// Marks a walk for its length.
class RUNNING_LIST_WALK {
 public:
  // Walks nest, for example when an action's Update calls StopAllUserActions: the depth goes 1, 2,
  // 1, and the list closes up only on the step to 0.
  RUNNING_LIST_WALK() { ++RunningListState().walkDepth; }
  ~RUNNING_LIST_WALK() {
    // The count has to drop first, because RunningListCloseUp returns at once while it is above 0.
    --RunningListState().walkDepth;
    RunningListCloseUp();
  }
  RUNNING_LIST_WALK(const RUNNING_LIST_WALK&) = delete;
  RUNNING_LIST_WALK& operator=(const RUNNING_LIST_WALK&) = delete;
};

void RunningListErase(size_t place) {
  RUNNING_LIST_STATE& state = RunningListState();
  if (state.walkDepth > 0) {
    // The null handle marks the place as empty for the walks and for RunningListCloseUp. The
    // phases go to 0 so that GetRunningUserActionPhases reports nothing for it.
    state.entries[place].handle = nullptr;
    state.entries[place].phases = 0;
    state.holes = true;
    return;
  }
  state.entries.erase(state.entries.begin() + static_cast<std::ptrdiff_t>(place));
}

USER_ACTION_ABC* RunningListActionAt(size_t place) {
  const std::vector<RUNNING_USER_ACTION>& entries = RunningListState().entries;
  if (place >= entries.size()) return nullptr;
  return USER_ACTION_ABC::FromHandle(entries[place].handle);
}

// Whether the entry at place still names the action it named (it may have
// been removed, or the place emptied, by the last call).
bool RunningListStillNames(size_t place, const COM_HANDLE* handle) {
  // An action removed and added again during its own call also fails this test: its old place is
  // null and its new entry stands at the end, to run on the next frame.
  const std::vector<RUNNING_USER_ACTION>& entries = RunningListState().entries;
  return place < entries.size() && entries[place].handle == handle;
}

// The reference is good only until the next call on an action, since an action started there may
// make the vector reallocate. That is why callers ask again each time.
uint32_t& RunningListPhasesAt(size_t place) { return RunningListState().entries[place].phases; }

void RunningListMakeSnapshot(COM_INSTANCE& snapshot, int32_t classId) {
  // An existing snapshot is reused from frame to frame. After a failed creation the reference is
  // still null, so the next update tries again.
  if (!snapshot.IsNull()) return;
  if (!snapshot.CreateNew(classId, VYN_STRING()))
    LogWarning("UpdateRunningUserActions : the input snapshot of class %d cannot be made", classId);
}

template <typename SNAPSHOT>
SNAPSHOT* RunningListSnapshotOf(const COM_INSTANCE& reference) {
  // A snapshot that could not be made reaches the actions as a null pointer.
  return reference.IsNull() ? nullptr : SNAPSHOT::From(reference);
}

// One entry's turn of the walk.
void RunningListUpdateEntry(size_t place, float dtMs, JOYPAD_STATE* joypad, MOUSE_STATE* mouse, KEYBOARD_STATE* keyboard) {
  RUNNING_LIST_STATE& state = RunningListState();
  // Copied out before any call, to compare with the entry afterwards.
  COM_HANDLE* const handle = state.entries[place].handle;
  if (handle == nullptr) return;
  USER_ACTION_ABC* action = RunningListActionAt(place);
  if (action == nullptr) {
    LogWarning("UpdateRunningUserActions : a listed object (class %d, object %d) is no user action; it leaves the "
               "list",
               handle->GetClassId(), handle->GetObjectId());
    RunningListErase(place);
    return;
  }
  // A paused action keeps its place and its phases, and its displays stand still too.
  if (action->IsPaused()) return;
  bool keep = true;
  bool displaysBusy = false;
  // One branch per frame, tested in this order. A started entry has phases 9; when Update returns
  // false they become 10, when UpdateEnding returns false 12, and only the frame after that can
  // drop the entry.
  if ((RunningListPhasesAt(place) & RUNNING_USER_ACTION::PHASE_RUNNING) != 0) {
    // A skipped action keeps its running bit, so it resumes when the flag is set again; its
    // displays are still updated below.
    const bool skipped = !state.multiChoiceUpdates && action->GetKind() == USER_ACTION_ABC::KIND_MULTI_CHOOSE;
    if (!skipped) {
      const bool running = action->Update(dtMs, joypad, mouse, keyboard);
      if (!RunningListStillNames(place, handle)) return;
      if (!running) {
        RunningListPhasesAt(place) &= ~uint32_t(RUNNING_USER_ACTION::PHASE_RUNNING);
        RunningListPhasesAt(place) |= RUNNING_USER_ACTION::PHASE_ENDING;
      }
    }
  } else if ((RunningListPhasesAt(place) & RUNNING_USER_ACTION::PHASE_ENDING) != 0) {
    const bool ending = action->UpdateEnding(dtMs);
    if (!RunningListStillNames(place, handle)) return;
    // Unless the action was started again during the call.
    if (!ending && (RunningListPhasesAt(place) & RUNNING_USER_ACTION::PHASE_RUNNING) == 0) {
      RunningListPhasesAt(place) &= ~uint32_t(RUNNING_USER_ACTION::PHASE_ENDING);
      RunningListPhasesAt(place) |= RUNNING_USER_ACTION::PHASE_ENDED;
    }
  } else if ((RunningListPhasesAt(place) & RUNNING_USER_ACTION::PHASE_ENDED) != 0) {
    keep = false;
  }
  // Independent of the branch above: an ended action whose displays still report true stays listed
  // until they finish.
  if ((RunningListPhasesAt(place) & RUNNING_USER_ACTION::PHASE_DISPLAYS) != 0) {
    displaysBusy = action->UpdateDisplays(dtMs, joypad, mouse, keyboard);
    if (!RunningListStillNames(place, handle)) return;
    if (!displaysBusy) RunningListPhasesAt(place) &= ~uint32_t(RUNNING_USER_ACTION::PHASE_DISPLAYS);
  }
  if (!keep && !displaysBusy) RunningListErase(place);
}

// Stop on the listed actions that pass, first to last, among those listed
// when the walk starts.
template <typename PASSES>
void RunningListStop(PASSES passes) {
  RUNNING_LIST_WALK walk;
  // Taken once, so actions started by a Stop call are left alone.
  const size_t count = RunningListState().entries.size();
  for (size_t place = 0; place < count; ++place) {
    // An earlier Stop in this loop may have emptied this place.
    if (RunningListState().entries[place].handle == nullptr) continue;
    USER_ACTION_ABC* action = RunningListActionAt(place);
    if (action != nullptr && passes(*action)) action->Stop();
  }
}

// The script manager's view of the list.
class RUNNING_USER_ACTION_LIST : public RUNNING_USER_ACTIONS {
 public:
  // The SINT:: prefix is needed: inside the class the bare name finds this member, which would
  // call itself without end.
  void ReserveRunningUserActions() override { SINT::ReserveRunningUserActions(); }
  void UpdateRunningUserActions() override { SINT::UpdateRunningUserActions(); }
  void ClearRunningUserActions() override { SINT::ClearRunningUserActions(); }
};

RUNNING_USER_ACTION_LIST s_runningUserActionList;

}  // namespace

void AddRunningUserAction(COM_HANDLE* action) {
  if (action == nullptr) return;
  // Searching first keeps one entry per handle. Restarting an ending action gives 2 | 9 = 11, and
  // since the running bit is tested first, it runs again before it ends.
  const int32_t place = FindRunningUserAction(action);
  if (place >= 0) {
    RunningListState().entries[static_cast<size_t>(place)].phases |= RUNNING_LIST_STARTED_PHASES;
    return;
  }
  RunningListState().entries.push_back(RUNNING_USER_ACTION{action, RUNNING_LIST_STARTED_PHASES});
}

void RemoveRunningUserAction(COM_HANDLE* action) {
  if (action == nullptr) return;
  const int32_t place = FindRunningUserAction(action);
  if (place >= 0) RunningListErase(static_cast<size_t>(place));
}

void UpdateRunningUserActions() {
  RUNNING_LIST_STATE& state = RunningListState();
  // 1.
  RunningListMakeSnapshot(state.joypad, JOYPAD_STATE::CLASS_ID);
  RunningListMakeSnapshot(state.mouse, MOUSE_STATE::CLASS_ID);
  RunningListMakeSnapshot(state.keyboard, KEYBOARD_STATE::CLASS_ID);
  // 2.
  const float dtMs = GetGameTimeStepMs();
  // 3. The list's own references keep the snapshots for the walk.
  JOYPAD_STATE* joypad = RunningListSnapshotOf<JOYPAD_STATE>(state.joypad);
  MOUSE_STATE* mouse = RunningListSnapshotOf<MOUSE_STATE>(state.mouse);
  KEYBOARD_STATE* keyboard = RunningListSnapshotOf<KEYBOARD_STATE>(state.keyboard);
  // 4. Newest first, among the entries present now.
  if (!AreUserActionsFrozen()) {
    RUNNING_LIST_WALK walk;
    // With three entries this visits places 2, 1, 0, and with none it does not start. Entries
    // appended meanwhile get place 3 or higher and are not reached.
    for (size_t place = state.entries.size(); place-- > 0;) RunningListUpdateEntry(place, dtMs, joypad, mouse, keyboard);
  }
  // 5. The snapshots may have gone with a cleared game during the walk.
  if (JOYPAD_STATE* j = RunningListSnapshotOf<JOYPAD_STATE>(state.joypad)) j->ClearEvents();
  if (MOUSE_STATE* m = RunningListSnapshotOf<MOUSE_STATE>(state.mouse)) m->ClearEvents();
  if (KEYBOARD_STATE* k = RunningListSnapshotOf<KEYBOARD_STATE>(state.keyboard)) k->ClearEvents();
  // Also reset on a frozen frame, when no walk took place.
  state.mouseSteering = false;
}

void ClearRunningUserActions() {
  RUNNING_LIST_STATE& state = RunningListState();
  if (state.walkDepth > 0) {
    // The vector keeps its size here, because a walk further up the call stack is still indexing
    // it.
    for (RUNNING_USER_ACTION& entry : state.entries) entry = RUNNING_USER_ACTION{nullptr, 0};
    state.holes = !state.entries.empty();
  } else {
    state.entries.clear();
  }
  // The next update makes new snapshots.
  state.joypad.Clear();
  state.mouse.Clear();
  state.keyboard.Clear();
}

void ReserveRunningUserActions() { RunningListState().entries.reserve(32); }

int32_t GetRunningUserActionCount() { return static_cast<int32_t>(RunningListState().entries.size()); }

int32_t FindRunningUserAction(const COM_HANDLE* action) {
  // Needed because emptied places hold null: a search for null during a walk would otherwise find
  // one of them.
  if (action == nullptr) return -1;
  const std::vector<RUNNING_USER_ACTION>& entries = RunningListState().entries;
  for (size_t place = 0; place < entries.size(); ++place)
    if (entries[place].handle == action) return static_cast<int32_t>(place);
  return -1;
}

USER_ACTION_ABC* GetRunningUserAction(int32_t index) {
  if (index < 0) return nullptr;
  return RunningListActionAt(static_cast<size_t>(index));
}

uint32_t GetRunningUserActionPhases(int32_t index) {
  const std::vector<RUNNING_USER_ACTION>& entries = RunningListState().entries;
  if (index < 0 || static_cast<size_t>(index) >= entries.size()) return 0;
  return entries[static_cast<size_t>(index)].phases;
}

void StopUserActionsOfKind(int32_t kind) {
  RunningListStop([kind](USER_ACTION_ABC& action) { return action.GetKind() == kind; });
}

void StopAllUserActions() {
  RunningListStop([](USER_ACTION_ABC&) { return true; });
}

// The address lies in the state object that is never destroyed, so it stays valid; the reference
// behind it can become null after a clear.
COM_INSTANCE* GetJoypadSnapshot() { return &RunningListState().joypad; }
COM_INSTANCE* GetMouseSnapshot() { return &RunningListState().mouse; }
COM_INSTANCE* GetKeyboardSnapshot() { return &RunningListState().keyboard; }

// The flag lives in the script manager; no copy is kept here that could disagree with it.
void SetUserActionsFrozen(bool frozen) { SetUserActionsPaused(frozen ? 1 : 0); }
bool AreUserActionsFrozen() { return AreUserActionsPaused(); }
void SetMultiChoiceUpdates(bool on) { RunningListState().multiChoiceUpdates = on; }
bool AreMultiChoiceUpdatesOn() { return RunningListState().multiChoiceUpdates; }
void SetMouseInputMode(bool on) { RunningListState().mouseInputMode = on; }
bool IsMouseInputMode() { return RunningListState().mouseInputMode; }
void SetMouseSteering(bool on) { RunningListState().mouseSteering = on; }
bool IsMouseSteering() { return RunningListState().mouseSteering; }

void InstallRunningUserActions() { RUNNING_USER_ACTIONS::Install(&s_runningUserActionList); }

}  // namespace VYN::SINT
