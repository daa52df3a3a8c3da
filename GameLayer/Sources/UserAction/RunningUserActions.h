#pragma once
// The running user-action list: every started USER_ACTION_ABC, in start
// order, with its phases, and the per-frame walk that advances them; with
// it the three input snapshots handed to the actions and the input flags
// that the interactive sequences share.
//
// An entry names its action by handle, not by a counted reference: the
// action removes its own entry when it is released or destroyed. The walk
// (UpdateRunningUserActions) visits the entries present when it starts,
// newest first, and takes no counted reference to make its calls: an entry
// removed during the walk (an action releasing itself or another) is not
// called after its removal and costs no other entry its turn (its place is
// emptied and the list closes up when the outermost walk ends); an action
// started during the walk is appended and first runs on the next frame. The
// stopping walks (StopUserActionsOfKind, StopAllUserActions) follow the same
// rules.
//
// The list is frozen while the script manager is paused
// (SetUserActionsPaused, ScriptManager.h): no phase changes, but the
// snapshots' per-frame events are still cleared after every walk.
//
// The script manager reaches the list through RUNNING_USER_ACTIONS
// (GameLayerLists.h), installed at start-up by InstallRunningUserActions.
// Main thread only.

#include <cstdint>

namespace VYN {
class COM_HANDLE;
class COM_INSTANCE;
namespace SINT {

class USER_ACTION_ABC;

struct RUNNING_USER_ACTION {
  enum PHASE : uint32_t {
    PHASE_RUNNING = 1,   // Update is called
    PHASE_ENDING = 2,    // UpdateEnding is called
    PHASE_ENDED = 4,
    PHASE_DISPLAYS = 8,  // UpdateDisplays is called
  };
  // Null for a place emptied during a walk.
  COM_HANDLE* handle;
  uint32_t phases;
};

// With an entry for the handle: sets its running and display bits, keeping
// the others; otherwise appends {handle, running | displays}. Nothing for a
// null handle.
void AddRunningUserAction(COM_HANDLE* action);
// Erases the entry of the handle (during a walk: empties its place).
void RemoveRunningUserAction(COM_HANDLE* action);
// The per-frame walk, then the snapshots' events cleared and the mouse
// steering flag with them.
void UpdateRunningUserActions();
// Every entry erased, the snapshot references released.
void ClearRunningUserActions();
// Room for 32 entries.
void ReserveRunningUserActions();

// Places, emptied ones included while a walk runs.
int32_t GetRunningUserActionCount();
// The place of the handle's entry, -1 when none.
int32_t FindRunningUserAction(const COM_HANDLE* action);
// The entry's action (loaded on demand); null for an emptied place or an
// index outside the list.
USER_ACTION_ABC* GetRunningUserAction(int32_t index);
// The entry's phase bits; 0 outside the list.
uint32_t GetRunningUserActionPhases(int32_t index);

// Stop on every listed action whose GetKind is kind, first to last.
void StopUserActionsOfKind(int32_t kind);
// Stop on every listed action, first to last.
void StopAllUserActions();

// The snapshots (null references until the first walk creates them).
COM_INSTANCE* GetJoypadSnapshot();
COM_INSTANCE* GetMouseSnapshot();
COM_INSTANCE* GetKeyboardSnapshot();

// Frozen = the script manager's user-action pause flag.
void SetUserActionsFrozen(bool frozen);
bool AreUserActionsFrozen();
// While off, the running phase of multi choose actions (kind 1) is skipped.
void SetMultiChoiceUpdates(bool on);
bool AreMultiChoiceUpdatesOn();
// Sequences and choices read the mouse and keyboard instead of the pads.
void SetMouseInputMode(bool on);
bool IsMouseInputMode();
// Set by the gameplays while both mouse buttons steer; cleared after every
// walk.
void SetMouseSteering(bool on);
bool IsMouseSteering();

// Installs the list as the script manager's RUNNING_USER_ACTIONS (start-up).
void InstallRunningUserActions();

}  // namespace SINT
}  // namespace VYN
