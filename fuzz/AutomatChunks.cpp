// Fuzzes what the automaton family reads: the first byte picks a root class
// (a row of kRoots); the rest is that object's whole chunk stream, in which
// states, events and whatever else the classes embed are nested as the
// chunk streams of their own objects. Whatever the bytes, nothing is read
// outside them, every listed state and event is of its field's family with
// names of at most 255 bytes, FindState answers the first state of each
// name, and the root then goes through its checks (a row's own) and lets go
// of everything it made.
//
// Later classes of the family add a row (their class id, and a check that
// steps them when they run). A dialogue automaton also reads the same bytes
// as a save-game record, and its own record back: a current state it had
// comes back as one of its states.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzClasses.h"
#include "GameLayer/Sources/Automat/Automat.h"
#include "GameLayer/Sources/Automat/AutomatData.h"
#include "GameLayer/Sources/Automat/AutomatEvent.h"
#include "GameLayer/Sources/Automat/AutomatState.h"
#include "GameLayer/Sources/Automat/DialogAutomat.h"
#include "GameLayer/Sources/Automat/DialogAutomatMovie.h"
#include "GameLayer/Sources/Automat/RunningDialogAutomats.h"
#include "GameLayer/Sources/Movie/Movie.h"
#include "GameLayer/Sources/Movie/RunningMovies.h"
#include "GameLayer/Sources/Automat/DialogAutomatEventEndTimer.h"
#include "GameLayer/Sources/Automat/DialogAutomatEventKinds.h"
#include "GameLayer/Sources/Automat/DialogAutomatEventParSuccess.h"
#include "GameLayer/Sources/Automat/DialogChoices.h"
#include "GameLayer/Sources/UserAction/RunningUserActions.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Stream/MemStream.h"

namespace {

using namespace VYN;
using SINT::AUTOMAT;
using SINT::AUTOMAT_EVENT_ABC;
using SINT::AUTOMAT_STATE;

// A concrete event for the "AUT_EVENT" reader (the event base is abstract).
class FUZZ_AUTOMAT_EVENT : public AUTOMAT_EVENT_ABC {
 public:
  static constexpr int32_t CLASS_ID = 7092;
  FUZZ_AUTOMAT_EVENT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : AUTOMAT_EVENT_ABC(descriptor, handle) {}
};

void InitFuzzAutomatEvent(KCOM::CLASS_DESCRIPTOR* descriptor);
KCOM::COMMUNICATOR_DESCRIPTOR s_fuzzEventDescriptor(VYN_STRING("FUZZ_AUTOMAT_EVENT"), FUZZ_AUTOMAT_EVENT::CLASS_ID,
                                                    nullptr, static_cast<int32_t>(sizeof(FUZZ_AUTOMAT_EVENT)),
                                                    &InitFuzzAutomatEvent, VYN_STRING(""),
                                                    AUTOMAT_EVENT_ABC::GetClassDescriptor());
void InitFuzzAutomatEvent(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<FUZZ_AUTOMAT_EVENT, &s_fuzzEventDescriptor>(descriptor);
}

void CheckName(const VYN_STRING& name) {
  if (name.GetSize() < 0 || name.GetSize() > SINT::MAX_AUTOMAT_STRING) __builtin_trap();
}

void CheckState(const AUTOMAT_STATE& state) {
  CheckName(state.GetName());
  for (int32_t e = 0; e < state.GetEventCount(); ++e) {
    const AUTOMAT_EVENT_ABC* event = state.GetEventObject(e);
    if (event == nullptr) __builtin_trap();
    CheckName(event->GetName());
    CheckName(event->GetTargetState());
    if (state.FindEvent(event->GetName()).IsNull()) __builtin_trap();
  }
  if (!state.GetEvent(state.GetEventCount()).IsNull()) __builtin_trap();
}

void CheckAutomat(AUTOMAT& automat) {
  for (int32_t i = 0; i < automat.GetStateCount(); ++i) {
    const AUTOMAT_STATE* state = automat.GetStateObject(i);
    if (state == nullptr) __builtin_trap();
    CheckState(*state);
    // The first state of that name.
    const COM_INSTANCE found = automat.FindState(state->GetName());
    int32_t first = 0;
    while (first < i && AUTOMAT_STATE::From(automat.GetState(first))->GetName() != state->GetName()) ++first;
    if (found.GetHandle() != automat.GetState(first).GetHandle()) __builtin_trap();
  }
  if (!automat.GetState(automat.GetStateCount()).IsNull()) __builtin_trap();
  // The notifications of a native automaton land in its own methods.
  const VYN_STRING none("");
  if (automat.GetStateCount() > 0) {
    const AUTOMAT_STATE* first = automat.GetStateObject(0);
    automat.SetNextState(first->GetName());
    if (automat.GetNextState().GetHandle() != automat.GetState(0).GetHandle()) __builtin_trap();
    automat.RaiseOnStateEntered(first->GetName());
    for (int32_t e = 0; e < first->GetEventCount(); ++e) {
      const AUTOMAT_EVENT_ABC* event = first->GetEventObject(e);
      if (!automat.RaiseIsEventEnabled(first->GetName(), event->GetName())) __builtin_trap();
      automat.RaiseOnEventTriggered(first->GetName(), event->GetName());
    }
    automat.RaiseOnStateLeft(first->GetName());
  }
  automat.Pause();
  automat.Pause();
  automat.Resume();
  if (automat.IsPaused()) __builtin_trap();
  automat.SetNextState(none);
}

// A dialogue event read from the bytes runs one activation: it is active
// until it is deactivated, a timer fires once its duration has passed (the
// elapsed time wraps round like the movie time) and leaves no element
// behind, a choice leaves the pending choices as it found them.
void StepDialogEvent(KCOM::COMMUNICATOR* object) {
  auto* event = dynamic_cast<SINT::DIALOG_AUTOMAT_EVENT*>(object);
  if (event == nullptr) __builtin_trap();
  CheckName(event->GetName());
  CheckName(event->GetTargetState());
  const size_t pending = SINT::DIALOG_CHOICES::GetPendingChoices().size();
  event->Activate(nullptr, VYN_STRING("ENG"), nullptr);
  if (!event->IsActive()) __builtin_trap();
  event->Pause();
  event->Resume();
  event->IsTriggered(event->GetStartTime());
  if (auto* timer = dynamic_cast<SINT::DIALOG_AUTOMAT_EVENT_END_TIMER*>(event)) {
    if (!timer->IsTriggered(timer->GetStartTime() + timer->GetDuration())) __builtin_trap();
  }
  event->Deactivate();
  if (event->IsActive()) __builtin_trap();
  if (auto* timer = dynamic_cast<SINT::DIALOG_AUTOMAT_EVENT_END_TIMER*>(event)) {
    if (!timer->GetBar().IsNull() || !timer->GetIcon().IsNull() || !timer->GetFrame().IsNull()) __builtin_trap();
  }
  if (SINT::DIALOG_CHOICES::GetPendingChoices().size() != pending) __builtin_trap();
  SINT::ClearRunningUserActions();
}

// A dialogue state read from the bytes: its movie is a dialogue-automaton
// movie; pausing, resuming and stopping it leave its movie neither paused
// nor running and every event inactive; the movie's end marks at most its
// first end-of-movie event.
void StepDialogState(KCOM::COMMUNICATOR* object) {
  auto* state = dynamic_cast<SINT::DIALOG_AUTOMAT_MOVIE*>(object);
  if (state == nullptr) __builtin_trap();
  CheckState(*state);
  SINT::MOVIE* movie = state->GetMovieObject();
  if (movie != nullptr && !movie->IsDialogAutomatMovie()) __builtin_trap();
  const size_t pending = SINT::DIALOG_CHOICES::GetPendingChoices().size();
  state->PauseState();
  state->ResumeState();
  SINT::DIALOG_AUTOMAT_MOVIE::OnMovieEnded(reinterpret_cast<uintptr_t>(state));
  state->StopMovieAndEvents();
  if (movie != nullptr && (movie->IsRunning() || movie->IsPaused())) __builtin_trap();
  for (int32_t e = 0; e < state->GetEventCount(); ++e) {
    const SINT::DIALOG_AUTOMAT_EVENT* event = state->GetDialogEvent(e);
    if (event != nullptr && event->IsActive()) __builtin_trap();
  }
  if (SINT::DIALOG_CHOICES::GetPendingChoices().size() != pending) __builtin_trap();
  SINT::ClearRunningUserActions();
}

// A dialogue automaton read from the bytes runs: started (itself as the
// viewport), paused and resumed, stepped for a few frames with its movies,
// then stopped with the others: it leaves the running list, no state's
// movie runs, no event is active, no thread is left and the pending
// choices are as they were.
void StepDialogAutomat(KCOM::COMMUNICATOR* object) {
  auto* automat = dynamic_cast<SINT::DIALOG_AUTOMAT*>(object);
  if (automat == nullptr) __builtin_trap();
  CheckName(automat->GetLabel());
  CheckAutomat(*automat);
  const size_t pending = SINT::DIALOG_CHOICES::GetPendingChoices().size();
  COM_INSTANCE self(automat->GetHandle());
  automat->Start(self);
  if (automat->GetStateCount() > 0 && automat->GetCurrentState() != automat->GetState(0)) __builtin_trap();
  SINT::PauseDialogAutomats();
  SINT::ResumeDialogAutomats();
  for (int frame = 0; frame < 12; ++frame) {
    SINT::UpdateDialogAutomats();
    SINT::UpdateMoviesBy(250.0f);
  }
  SINT::StopAllDialogAutomats();
  if (SINT::IsDialogAutomatRunning(automat) || SINT::GetDialogAutomatCount() != 0) __builtin_trap();
  if (automat->GetScriptThread() != -1 || automat->IsPaused() || automat->IsStateStarted()) __builtin_trap();
  for (int32_t i = 0; i < automat->GetStateCount(); ++i) {
    const SINT::DIALOG_AUTOMAT_MOVIE* state = SINT::DIALOG_AUTOMAT_MOVIE::FromLoaded(automat->GetState(i));
    if (state == nullptr) continue;
    if (state->IsMoviePlaying()) __builtin_trap();
    for (int32_t e = 0; e < state->GetEventCount(); ++e) {
      const SINT::DIALOG_AUTOMAT_EVENT* event = state->GetDialogEvent(e);
      if (event != nullptr && event->IsActive()) __builtin_trap();
    }
  }
  if (SINT::DIALOG_CHOICES::GetPendingChoices().size() != pending) __builtin_trap();
  SINT::ClearRunningMovies();
  SINT::ClearRunningUserActions();
}

struct ROOT {
  int32_t classId;
  // Checks and steps the object read.
  void (*check)(KCOM::COMMUNICATOR* object);
};

const ROOT kRoots[] = {
    {AUTOMAT::CLASS_ID,
     [](KCOM::COMMUNICATOR* object) {
       auto* automat = dynamic_cast<AUTOMAT*>(object);
       if (automat == nullptr) __builtin_trap();
       CheckAutomat(*automat);
     }},
    {AUTOMAT_STATE::CLASS_ID,
     [](KCOM::COMMUNICATOR* object) {
       auto* state = dynamic_cast<AUTOMAT_STATE*>(object);
       if (state == nullptr) __builtin_trap();
       CheckState(*state);
     }},
    {FUZZ_AUTOMAT_EVENT::CLASS_ID,
     [](KCOM::COMMUNICATOR* object) {
       auto* event = dynamic_cast<AUTOMAT_EVENT_ABC*>(object);
       if (event == nullptr) __builtin_trap();
       CheckName(event->GetName());
       CheckName(event->GetTargetState());
     }},
    {SINT::DIALOG_AUTOMAT_EVENT_END_MOVIE::CLASS_ID, &StepDialogEvent},
    {SINT::DIALOG_AUTOMAT_EVENT_END_TIMER::CLASS_ID, &StepDialogEvent},
    {SINT::DIALOG_AUTOMAT_EVENT_PAR_SUCCESS::CLASS_ID, &StepDialogEvent},
    {SINT::DIALOG_AUTOMAT_EVENT_GOTO::CLASS_ID, &StepDialogEvent},
    {SINT::DIALOG_AUTOMAT::CLASS_ID, &StepDialogAutomat},
    {SINT::DIALOG_AUTOMAT_MOVIE::CLASS_ID, &StepDialogState},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool module = [] {
    SINT::MODULE_SCRIPT_TYPES::Get();
    return true;
  }();
  (void)module;
  VYN::FUZZ::SilenceWithClasses();
  if (size < 1 || size > (1u << 14)) return 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  constexpr size_t kRows = sizeof(kRoots) / sizeof(kRoots[0]);
  const ROOT& row = kRoots[data[0] % kRows];
  {
    KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = KCOM::FindCommunicatorDescriptor(row.classId);
    if (descriptor == nullptr) __builtin_trap();
    COM_INSTANCE reference;
    if (!reference.CreateNewFromDescriptor(descriptor, VYN_STRING(""))) __builtin_trap();
    reference.GetHandle()->ReadChunksReportMissing(bytes.empty() ? nullptr : bytes.data(),
                                                   static_cast<int32_t>(bytes.size()));
    KCOM::COMMUNICATOR* object = reference.GetCommunicator(0);
    if (object == nullptr) __builtin_trap();
    row.check(object);
    if (auto* automat = dynamic_cast<SINT::DIALOG_AUTOMAT*>(object)) {
      KCORE::MEM_STREAM record(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
      record.SetModeRead();
      automat->ReadState(record);
      const bool hadState = AUTOMAT_STATE::From(automat->GetCurrentState()) != nullptr;
      KCORE::MEM_STREAM own;
      automat->WriteState(own);
      own.SetModeRead();
      own.Rewind();
      automat->ReadState(own);
      if (hadState && AUTOMAT_STATE::From(automat->GetCurrentState()) == nullptr) __builtin_trap();
    }
    object->ReleaseReferences();
  }
  return 0;
}
