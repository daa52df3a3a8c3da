#include "GameLayer/Sources/Automat/RunningDialogAutomats.h"

#include "GameLayer/Sources/Automat/DialogAutomat.h"
#include "GameLayer/Sources/ScriptManager/GameLayerLists.h"
#include "KernelCom/Sources/ComBasis/CallHold.h"
#include "KernelCore/Sources/Tools/WalkedList.h"

namespace VYN::SINT {

namespace {

using DIALOG_AUTOMAT_LIST = KCORE::WALKED_LIST<DIALOG_AUTOMAT>;

DIALOG_AUTOMAT_LIST& RunningDialogAutomats() {
  static DIALOG_AUTOMAT_LIST list;
  return list;
}

// StopPlayback may run what removes or adds entries: the entry is looked
// for again afterwards. It may also run the exit method of the automaton's
// script, which may let the automaton's last reference go: the automaton
// lives until it has left the list, and goes (when nothing else holds it)
// once it is out.
void StopAndRemove(DIALOG_AUTOMAT& automat) {
  const COM_INSTANCE hold = KCOM::HoldAcrossEvents(&automat);
  automat.StopPlayback();
  RunningDialogAutomats().RemoveLast(&automat);
}

class RUNNING_DIALOG_AUTOMAT_HOOK final : public RUNNING_DIALOG_AUTOMATS {
 public:
  void UpdateDialogAutomats() override { SINT::UpdateDialogAutomats(); }
  void PauseDialogAutomats() override { SINT::PauseDialogAutomats(); }
  void ResumeDialogAutomats() override { SINT::ResumeDialogAutomats(); }
  void StopAllDialogAutomats() override { SINT::StopAllDialogAutomats(); }
};

RUNNING_DIALOG_AUTOMAT_HOOK s_runningDialogAutomatHook;

}  // namespace

void StartDialogAutomat(DIALOG_AUTOMAT* automat) {
  if (automat == nullptr) return;
  DIALOG_AUTOMAT_LIST& list = RunningDialogAutomats();
  if (list.Contains(automat)) {
    automat->StopPlayback();
    return;
  }
  list.Append(automat);
  automat->Update();
}

void ListDialogAutomat(DIALOG_AUTOMAT* automat) {
  if (automat != nullptr && !RunningDialogAutomats().Contains(automat)) RunningDialogAutomats().Append(automat);
}

void RemoveDialogAutomat(DIALOG_AUTOMAT* automat) {
  if (automat != nullptr && RunningDialogAutomats().FindLast(automat) >= 0) StopAndRemove(*automat);
}

void RemoveDialogAutomatAt(int32_t index) {
  if (DIALOG_AUTOMAT* automat = RunningDialogAutomats().GetEntry(index)) StopAndRemove(*automat);
}

void StopAllDialogAutomats() { RunningDialogAutomats().ForEachReverse(&StopAndRemove); }

void UpdateDialogAutomats() {
  RunningDialogAutomats().ForEachReverse([](DIALOG_AUTOMAT& automat) { automat.Update(); });
}

void PauseDialogAutomats() {
  RunningDialogAutomats().ForEachReverse([](DIALOG_AUTOMAT& automat) { automat.Pause(); });
}

void ResumeDialogAutomats() {
  RunningDialogAutomats().ForEachReverse([](DIALOG_AUTOMAT& automat) { automat.Resume(); });
}

bool IsDialogAutomatRunning(const DIALOG_AUTOMAT* automat) { return RunningDialogAutomats().Contains(automat); }

int32_t GetDialogAutomatCount() { return RunningDialogAutomats().GetEntryCount(); }

DIALOG_AUTOMAT* GetDialogAutomat(int32_t index) { return RunningDialogAutomats().GetEntry(index); }

void InstallRunningDialogAutomats() { RUNNING_DIALOG_AUTOMATS::Install(&s_runningDialogAutomatHook); }

}  // namespace VYN::SINT
