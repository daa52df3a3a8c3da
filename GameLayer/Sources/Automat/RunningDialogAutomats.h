#pragma once
// The running dialogue automata: one process-wide list of the automata
// (DIALOG_AUTOMAT) that run, each at most once, as plain pointers (not
// counted: an automaton leaves the list when it stops, ends, releases its
// references or is destroyed).
//
// The script manager steps the list once a frame (UpdateDialogAutomats,
// before the movies), pauses and resumes it with the game and empties it
// when it clears the game (StopAllDialogAutomats). Every walk goes from the
// last entry to the first over the automata present when it starts; the
// notifications an automaton raises run script code that may start, stop or
// unload automata: an entry removed during the walk is not reached after its
// removal and costs no other entry its turn, an entry added during the walk
// waits for the next one (KCORE::WALKED_LIST).
//
// InstallRunningDialogAutomats installs the list behind
// RUNNING_DIALOG_AUTOMATS (GameLayerLists.h) at start-up. Main thread only.

#include <cstdint>

namespace VYN::SINT {

class DIALOG_AUTOMAT;

// Already listed: DIALOG_AUTOMAT::StopPlayback on it and nothing more (it
// stays listed). Otherwise appended, and its Update runs at once.
void StartDialogAutomat(DIALOG_AUTOMAT* automat);
// Appended without a step (nothing when listed): the automaton's start
// lists it before its script's first run and steps it after.
void ListDialogAutomat(DIALOG_AUTOMAT* automat);
// The automaton's entry (searched from the last to the first): StopPlayback
// on it, then it leaves the list. Nothing when it is not listed.
void RemoveDialogAutomat(DIALOG_AUTOMAT* automat);
// The same for the entry at an index (GetDialogAutomat's numbering).
void RemoveDialogAutomatAt(int32_t index);
// Every entry, last to first: StopPlayback, then it leaves the list.
void StopAllDialogAutomats();
// DIALOG_AUTOMAT::Update, Pause or Resume on every entry, last to first.
void UpdateDialogAutomats();
void PauseDialogAutomats();
void ResumeDialogAutomats();

bool IsDialogAutomatRunning(const DIALOG_AUTOMAT* automat);
// The listed automata (during a walk, those removed meanwhile not counted),
// and the n-th of them in list order (null outside).
int32_t GetDialogAutomatCount();
DIALOG_AUTOMAT* GetDialogAutomat(int32_t index);

// The script manager's RUNNING_DIALOG_AUTOMATS hook. Called at start-up
// from GameLayerRegistration.cpp.
void InstallRunningDialogAutomats();

}  // namespace VYN::SINT
