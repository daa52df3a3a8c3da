// The dialogue automaton: registration, construction, references, the
// running operations and the frame step. Chunks and script methods are in
// DialogAutomatMethods.cpp.
#include "GameLayer/Sources/Automat/DialogAutomat.h"

#include <memory>

#include "GameLayer/Sources/Automat/AutomatData.h"
#include "GameLayer/Sources/Automat/DialogAutomatEvent.h"
#include "GameLayer/Sources/Automat/DialogAutomatEventKinds.h"
#include "GameLayer/Sources/Automat/DialogAutomatMovie.h"
#include "GameLayer/Sources/Automat/RunningDialogAutomats.h"
#include "GameLayer/Sources/Movie/Movie.h"
#include "KernelCom/Sources/ComBasis/CallHold.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/PackedReference.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCom/Sources/Database/LoadingsRecorder.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/Localization/LanguageCodes.h"
#include "KernelServ/Sources/Localization/LocalizationContainer.h"
#include "KernelServ/Sources/SaveGame/SaveGameManager.h"

namespace VYN::SINT {

void InitDialogAutomatClass(KCOM::CLASS_DESCRIPTOR* descriptor);

namespace {

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_dialogAutomatDescriptor(VYN_STRING(""), DIALOG_AUTOMAT::CLASS_ID, nullptr,
                                                                  static_cast<int32_t>(sizeof(DIALOG_AUTOMAT)),
                                                                  &InitDialogAutomatClass, VYN_STRING(""),
                                                                  AUTOMAT::GetClassDescriptor());

const KCORE::REGISTERED_IMAGE_LAYOUT s_dialogAutomatImage(KCORE::IMAGE_FAMILY_CLASS, DIALOG_AUTOMAT::CLASS_ID,
                                                          DIALOG_AUTOMAT::IMAGE_SIZE, "DIALOG_AUTOMAT",
                                                          &DIALOG_AUTOMAT::BuildImageLayout);

// Null when the reference is empty, still packed or names another class; ScanEvents hands that
// null on to Activate.
KSERV::LOCALIZATION_CONTAINER* DialogAutomatTextsOf(const COM_INSTANCE& reference) {
  COM_HANDLE* handle = reference.GetHandle();
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  return KCOM::OfClass<KSERV::LOCALIZATION_CONTAINER>(handle->GetCommunicator(0));
}

}  // namespace

// What one frame step reads once and checks after every notification.
struct DIALOG_AUTOMAT::STEP {
  // A shared copy of the automaton's m_alive. It can still be read after the automaton is
  // destroyed, when the destructor has set it to false and no member may be touched.
  std::shared_ptr<bool> alive;
  // Whether the automaton was in the running list when the step began. Only then does dropping out
  // of the list end the step.
  bool listed = false;
  // Both languages are read once, so the preload tests and the event activation of one step agree
  // even if a handler changes the language.
  VYN_STRING textLanguage;
  VYN_STRING voiceLanguage;
  // Plain pointers that hold nothing alive. FindStateMovie must renew them whenever a handler may
  // have changed the current state.
  DIALOG_AUTOMAT_MOVIE* state = nullptr;
  MOVIE* movie = nullptr;
};

// ---------------------------------------------------------------- construction

DIALOG_AUTOMAT::DIALOG_AUTOMAT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : AUTOMAT(descriptor, handle), m_alive(std::make_shared<bool>(true)) {
  // Reset leaves the script key alone, so the constructor clears it here.
  m_scriptKey.Clear();
  Reset();
}

DIALOG_AUTOMAT::~DIALOG_AUTOMAT() {
  // The automaton leaves the running list before its data is torn down, so the list no longer
  // leads to a half-destroyed object. The movies are told to unload next, while the base still has
  // the states through which they are found.
  RemoveDialogAutomat(this);
  PrepareUnloadMovies();
  m_texts.Clear();
  m_viewport.Clear();
  m_label = VYN_STRING();
  m_scriptKey.Clear();
  *m_alive = false;
}

DIALOG_AUTOMAT& DIALOG_AUTOMAT::operator=(const DIALOG_AUTOMAT& other) {
  // The script thread, the start counter and m_alive are not copied, because they belong to one
  // object's run. With a shared m_alive, destroying one automaton would end the steps of the
  // other.
  if (this == &other) return *this;
  AUTOMAT::operator=(other);
  m_scriptKey.Assign(other.m_scriptKey);
  m_label = other.m_label;
  m_movieTime = other.m_movieTime;
  m_viewport = other.m_viewport;
  m_texts = other.m_texts;
  return *this;
}

// Restores default flags and clears the label, time, viewport and thread id. The script key, the
// texts and the states stay as they are.
void DIALOG_AUTOMAT::Reset() {
  SetFlag(FLAG_SHOW_TIMECODE | FLAG_MOVIE_WORLD, false);
  SetFlag(FLAG_VIEWPORT_CAMERA | FLAG_OWN_TEXTS, true);
  m_label = VYN_STRING();
  m_movieTime = 0;
  m_viewport.Clear();
  m_scriptThread.SetId(-1);
}

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* DIALOG_AUTOMAT::GetClassDescriptor() { return &s_dialogAutomatDescriptor; }

DIALOG_AUTOMAT* DIALOG_AUTOMAT::From(const COM_INSTANCE& reference) {
  COM_HANDLE* handle = reference.GetHandle();
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  return KCOM::OfClass<DIALOG_AUTOMAT>(handle->GetCommunicator(0));
}

DIALOG_AUTOMAT_MOVIE* DIALOG_AUTOMAT::GetCurrentDialogState() const {
  return DIALOG_AUTOMAT_MOVIE::From(GetCurrentState());
}

// ---------------------------------------------------------------- references

void DIALOG_AUTOMAT::InstanciateReferences(int32_t value) {
  // The texts are bound first because the first state's movie receives them below.
  InstanciateIfPacked(m_texts);
  AUTOMAT::InstanciateReferences(value);
  // Nothing is loaded from here: the objects of a databank being bound may
  // not be ready yet. A movie not loaded now gets the texts when it is
  // preloaded or played.
  if (GetStateCount() == 0) return;
  DIALOG_AUTOMAT_MOVIE* first = DIALOG_AUTOMAT_MOVIE::FromLoaded(GetState(0));
  if (MOVIE* movie = first != nullptr ? first->GetLoadedMovie() : nullptr) movie->SetDialogContext(m_texts);
}

void DIALOG_AUTOMAT::ReleaseReferences() {
  m_viewport.Clear();
  m_texts.Clear();
  // Done before the base releases the states, so that no automaton stays listed after its state
  // references are gone.
  if (IsDialogAutomatRunning(this)) RemoveDialogAutomat(this);
  AUTOMAT::ReleaseReferences();
}

// The given task is not used; the children to read come down to the first state's movie, preloaded
// at the current file priority.
void DIALOG_AUTOMAT::QueueChildrenReadTasks(KCOM::READ_TASK*) { Preload(FILES_MANAGER::GetCurrentPriority()); }

void DIALOG_AUTOMAT::PrepareUnloadMovies() {
  for (int32_t i = 0; i < GetStateCount(); ++i) {
    // FromLoaded and GetLoadedMovie keep unloading from causing a load: a state or movie not in
    // memory has nothing to prepare.
    auto* state = DIALOG_AUTOMAT_MOVIE::FromLoaded(GetState(i));
    if (state == nullptr) continue;
    if (MOVIE* movie = state->GetLoadedMovie()) movie->PrepareUnload();
  }
}

// ---------------------------------------------------------------- running

void DIALOG_AUTOMAT::Start(const COM_INSTANCE& viewport) {
  // Tested before anything changes: a refused start leaves a running automaton running.
  if (viewport.IsNull() || GetStateCount() == 0) return;
  // A running automaton's playback stops (its script's exit method runs),
  // and the first step raises events: either may let the automaton go.
  const COM_INSTANCE hold = KCOM::HoldAcrossEvents(this);
  // Without this, a restart on the state already playing would skip EnterState, and its movie
  // would not be played again.
  SetFlag(FLAG_STATE_STARTED, false);
  m_viewport = viewport;
  SetCurrentState(GetState(0));
  // A next state equal to the current one means that no transition is pending. Null would mean the
  // end of the run, and Update would remove the automaton.
  SetNextStateReference(GetState(0));
  Preload(1);
  // A running automaton's start stops it (StartDialogAutomat); a stopped
  // one is listed before its script's first run, and takes its first step
  // after it unless the run stopped it or started it again.
  const std::shared_ptr<bool> alive = m_alive;
  // Tells a nested start from this one. If this call takes number 5 and the script's first run
  // calls Start, the counter becomes 6; the outer call then sees 6 instead of 5 and leaves the run
  // to the inner one.
  const uint32_t start = ++m_starts;
  const bool running = IsDialogAutomatRunning(this);
  if (!running) ListDialogAutomat(this);
  StartScriptThread();
  // The alive flag must be tested first, since the other two tests use the automaton itself.
  if (!*alive || m_starts != start || !IsDialogAutomatRunning(this)) return;
  if (running)
    StartDialogAutomat(this);
  else
    Update();
  Resume();
}

void DIALOG_AUTOMAT::StartScriptThread() {
  // An automaton without a script key runs without a script thread.
  if (m_scriptKey.IsSet()) m_scriptThread.Start(m_scriptKey.ToString(), GetHandle(), -1);
}

void DIALOG_AUTOMAT::StopPlayback() {
  // The kill runs the script's exit method, which may let the automaton go.
  const COM_INSTANCE hold = KCOM::HoldAcrossEvents(this);
  // Lifts the pause while the current state is still in place, so the state gets its ResumeState
  // before it is stopped and the paused flag does not outlast the playback.
  Resume();
  // Goes over all loaded states, not just the current one; states not in memory are passed over
  // instead of being loaded to be stopped.
  for (int32_t i = 0; i < GetStateCount(); ++i)
    if (auto* state = DIALOG_AUTOMAT_MOVIE::FromLoaded(GetState(i))) state->StopMovieAndEvents();
  // Comes after the movies and events, so the script's exit method finds them already stopped.
  m_scriptThread.Stop(GetHandle());
  SetFlag(FLAG_STATE_STARTED, false);
  COM_HANDLE* handle = GetHandle();
  if (handle != nullptr && handle->IsDatabankObject() && LOADINGS_RECORDER::IsRecording())
    LOADINGS_RECORDER::Instance()->AddEvent(LOADINGS_RECORDER::STOP_USE, &handle->GetComId());
}

void DIALOG_AUTOMAT::Pause() {
  // Pauses are not counted: after two calls of Pause, one Resume lets the automaton run again.
  if (IsPaused()) return;
  if (AUTOMAT_STATE* state = AUTOMAT_STATE::From(GetCurrentState())) state->PauseState();
  SetFlag(FLAG_PAUSED, true);
}

void DIALOG_AUTOMAT::Resume() {
  if (!IsPaused()) return;
  if (AUTOMAT_STATE* state = AUTOMAT_STATE::From(GetCurrentState())) state->ResumeState();
  SetFlag(FLAG_PAUSED, false);
}

void DIALOG_AUTOMAT::Preload(int32_t priority) {
  if (GetStateCount() == 0) return;
  // Only state 0 is preloaded, loading the state and its movie if needed. Later movies are
  // preloaded by ScanEvents when an event chooses them.
  auto* first = KCOM::OfClass<DIALOG_AUTOMAT_MOVIE>(GetStateObject(0));
  MOVIE* movie = first != nullptr ? first->GetMovieObject() : nullptr;
  if (movie != nullptr) movie->Preload(priority, GetTextLanguage(), GetVoiceLanguage(), m_texts, 1);
}

void DIALOG_AUTOMAT::CollectChildren() {
  for (int32_t i = 0; i < GetStateCount(); ++i) {
    // Unlike PrepareUnloadMovies, this loads each state and its movie, because the children of a
    // movie not in memory cannot be listed.
    auto* state = KCOM::OfClass<DIALOG_AUTOMAT_MOVIE>(GetStateObject(i));
    MOVIE* movie = state != nullptr ? state->GetMovieObject() : nullptr;
    if (movie == nullptr) continue;
    // The movie gathers its own children first; they are then added directly to the automaton.
    // References without a real handle address are left out.
    movie->CollectChildren();
    for (int32_t c = 0; c < movie->GetChildCount(); ++c) {
      COM_HANDLE* child = movie->GetChild(c).GetHandle();
      if (child != nullptr && COM_HANDLE::IsHandleAddress(child)) AddChild(child, true);
    }
  }
  COM_HANDLE* texts = m_texts.GetHandle();
  if (texts != nullptr && COM_HANDLE::IsHandleAddress(texts)) AddChild(texts, true);
}

// ---------------------------------------------------------------- the frame step

bool DIALOG_AUTOMAT::StepGoesOn(const STEP& step) const {
  // Has to come first: when a handler has let the automaton go, the two tests below would read a
  // destroyed object.
  if (!*step.alive) return false;
  // A step that began outside the list is not ended by being outside it; one that began listed
  // ends as soon as a handler stops the automaton.
  if (step.listed && !IsDialogAutomatRunning(this)) return false;
  return !IsPaused();
}

namespace {

// The current state and its movie (loaded when needed); false when either
// is missing.
bool FindStateMovie(const COM_INSTANCE& current, DIALOG_AUTOMAT_MOVIE*& state, MOVIE*& movie, int32_t automatId) {
  state = DIALOG_AUTOMAT_MOVIE::From(current);
  movie = state != nullptr ? state->GetMovieObject() : nullptr;
  // A null current state ends the run without a warning; only a reference that leads to no
  // dialogue state is reported. Both outputs are written in either case.
  if (state == nullptr && !current.IsNull())
    LogWarning("DIALOG_AUTOMAT %d : the current state is no dialogue state; the run ends", automatId);
  return movie != nullptr;
}

}  // namespace

// One step takes a pending transition, enters the state or reads its movie's time, then tests the
// events. Each stage can run handlers and returns false when the step must not go on. A paused
// automaton keeps its movie time.
void DIALOG_AUTOMAT::Update() {
  if (IsPaused()) return;
  STEP step;
  step.alive = m_alive;
  step.listed = IsDialogAutomatRunning(this);
  step.textLanguage = GetTextLanguage();
  step.voiceLanguage = GetVoiceLanguage();
  if (!FindStateMovie(GetCurrentState(), step.state, step.movie, LogId())) {
    RemoveDialogAutomat(this);
    return;
  }
  // On success the step holds the new state and the started flag is clear, so the same call can go
  // on to enter that state and test its events.
  if (GetNextState() != GetCurrentState() && !TakePendingTransition(step)) return;
  if (!IsStateStarted()) {
    // While the movie is still loading the started flag stays clear, so the next Update tries
    // again.
    if (!EnterState(step)) return;
  } else {
    // Only for a state entered in an earlier step; EnterState sets the time to 0 itself.
    m_movieTime = static_cast<int32_t>(step.movie->GetPlayedTime());
  }
  ScanEvents(step);
}

bool DIALOG_AUTOMAT::TakePendingTransition(STEP& step) {
  // A copy, because the handler that receives the name may rename or release the state.
  const VYN_STRING leaving = step.state->GetName();
  if (GetNextState().IsNull()) {
    RaiseOnStateLeft(leaving);
    // A handler that chose a next state meanwhile keeps the run going.
    if (*step.alive && GetNextState().IsNull()) RemoveDialogAutomat(this);
    return false;
  }
  // A next state without a movie is taken at once: the run then ends.
  DIALOG_AUTOMAT_MOVIE* next = DIALOG_AUTOMAT_MOVIE::From(GetNextState());
  MOVIE* nextMovie = next != nullptr ? next->GetMovieObject() : nullptr;
  // The old state stays current until the next movie is ready. Waiting before the notification
  // matters: after it, OnStateLeft would be raised again in every waiting frame.
  if (nextMovie != nullptr && !nextMovie->IsPreloaded(step.textLanguage, step.voiceLanguage)) return false;
  RaiseOnStateLeft(leaving);
  if (!StepGoesOn(step)) return false;
  // The next state is read again because the handler may have chosen another. That one may not be
  // preloaded yet; EnterState then waits for it. If the handler set it to null, the test below
  // fails and the run ends.
  SetCurrentState(GetNextState());
  SetFlag(FLAG_STATE_STARTED, false);
  if (FindStateMovie(GetCurrentState(), step.state, step.movie, LogId())) return true;
  RemoveDialogAutomat(this);
  return false;
}

bool DIALOG_AUTOMAT::EnterState(STEP& step) {
  // Tested before the notification, so OnStateEntered is not repeated for each frame of loading.
  if (!step.movie->IsPreloaded(step.textLanguage, step.voiceLanguage)) return false;
  RaiseOnStateEntered(step.state->GetName());
  if (!StepGoesOn(step)) return false;
  // The handler may have moved the automaton (Start, SetNextState): the
  // state entered is the current one.
  if (!FindStateMovie(GetCurrentState(), step.state, step.movie, LogId())) {
    RemoveDialogAutomat(this);
    return false;
  }
  // Set before Play, which may reach script code: a Start called from there clears the flag, and
  // setting it afterwards would undo that.
  SetFlag(FLAG_STATE_STARTED, true);
  m_movieTime = 0;
  MOVIE& movie = *step.movie;
  movie.SetShowTimecode(HasFlag(FLAG_SHOW_TIMECODE));
  movie.SetUseViewportCamera(HasFlag(FLAG_VIEWPORT_CAMERA));
  movie.SetUseMovieWorld(HasFlag(FLAG_MOVIE_WORLD));
  // The state's address travels as the callback's integer argument; uintptr_t is wide enough to
  // hold it.
  movie.SetEndCallback(&DIALOG_AUTOMAT_MOVIE::OnMovieEnded, reinterpret_cast<uintptr_t>(step.state));
  // The texts and the settings above are in place before Play, because Play already runs a first
  // update.
  movie.SetDialogContext(m_texts);
  movie.Play(m_viewport, true);
  // Play's first update may reach script code (tops).
  return StepGoesOn(step);
}

void DIALOG_AUTOMAT::ScanEvents(STEP& step) {
  const uint32_t t = static_cast<uint32_t>(m_movieTime);
  // Without a voice language the events use the text language. The reference points into the step,
  // which outlives the loop.
  const VYN_STRING& language = step.voiceLanguage.IsEmpty() ? step.textLanguage : step.voiceLanguage;
  KSERV::LOCALIZATION_CONTAINER* context = HasFlag(FLAG_OWN_TEXTS) ? DialogAutomatTextsOf(m_texts) : nullptr;
  DIALOG_AUTOMAT_MOVIE* state = step.state;
  const VYN_STRING stateName = state->GetName();
  // List order decides between events that fire in the same frame: the first one triggered ends
  // the scan. The count is read anew each round because handlers run inside the loop.
  for (int32_t i = 0; i < state->GetEventCount(); ++i) {
    DIALOG_AUTOMAT_EVENT* event = state->GetDialogEvent(i);
    // With t at 1500, an event starting at 1500 is tested and one starting at 2000 is passed over
    // without asking the handler.
    if (event == nullptr || event->GetStartTime() > t) continue;
    const VYN_STRING eventName = event->GetName();
    // Asked in each step for every event reached whose start time has come, also for active ones.
    // A disabled event is neither activated nor tested now, but is asked about again in the next
    // step.
    const bool enabled = RaiseIsEventEnabled(stateName, eventName);
    if (!StepGoesOn(step)) return;
    if (!enabled) continue;
    // An event already active is not activated again, though the test below is made in each step.
    if (!event->IsActive()) event->Activate(state, language, context);
    if (!event->IsTriggered(t)) continue;
    // A jump waits while the movie's current time is past its played time.
    if (KCOM::OfClass<DIALOG_AUTOMAT_EVENT_GOTO>(event) != nullptr &&
        step.movie->GetCurrentTime() > step.movie->GetPlayedTime())
      continue;
    // Raised while the movie and events still run, so a handler that pauses or stops the automaton
    // here ends the step before anything is stopped or the next state is chosen.
    RaiseOnEventTriggered(stateName, eventName);
    if (!StepGoesOn(step)) return;
    state->StopMovieAndEvents();
    const VYN_STRING target = event->GetTargetState();
    if (target.IsEmpty()) {
      // The run does not end here: the next Update finds a null next state that differs from the
      // current one, and TakePendingTransition raises OnStateLeft and then removes the automaton.
      SetNextStateReference(COM_INSTANCE());
      SetFlag(FLAG_STATE_STARTED, false);
      return;
    }
    SetNextState(target);
    // Loading starts now because TakePendingTransition keeps waiting until this movie is
    // preloaded.
    DIALOG_AUTOMAT_MOVIE* next = DIALOG_AUTOMAT_MOVIE::From(GetNextState());
    if (MOVIE* movie = next != nullptr ? next->GetMovieObject() : nullptr)
      movie->Preload(1, step.textLanguage, step.voiceLanguage, m_texts, 1);
    return;
  }
}

// ---------------------------------------------------------------- stored image

void DIALOG_AUTOMAT::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<DIALOG_AUTOMAT>;
  using KCOM::DATA_BANK_IMAGE::ReferenceField;
  // The base fields come first; those below are placed after them by their fixed offsets.
  AUTOMAT::BuildImageLayout(layout);
  layout.AddField(FIELDS::Value<&DIALOG_AUTOMAT::m_scriptKey>(SCRIPT_KEY_OFFSET));
  layout.AddField(FIELDS::String<&DIALOG_AUTOMAT::m_label>(LABEL_OFFSET));
  layout.AddField(FIELDS::Value<&DIALOG_AUTOMAT::m_movieTime>(MOVIE_TIME_OFFSET));
  layout.AddField(ReferenceField<DIALOG_AUTOMAT, &DIALOG_AUTOMAT::m_viewport>(VIEWPORT_OFFSET));
  layout.AddField(KCORE::RunIdField(SCRIPT_THREAD_OFFSET));
  layout.AddField(ReferenceField<DIALOG_AUTOMAT, &DIALOG_AUTOMAT::m_texts>(TEXTS_OFFSET));
}

// ---------------------------------------------------------------- save state

void DIALOG_AUTOMAT::SaveState(const VYN_STRING& section, int32_t key) { SaveObjectState(*this, section, key); }

void DIALOG_AUTOMAT::LoadState(const VYN_STRING& section, int32_t key) { LoadObjectState(*this, section, key); }

void DIALOG_AUTOMAT::WriteState(KCORE::IO_STREAM& stream) {
  // The version leads the data so that ReadState can refuse it before reading any more.
  stream.PutInt(STATE_VERSION);
  // The order is current state, then next state, each as index, name size and name bytes.
  // ReadState must read them in this order.
  for (const COM_INSTANCE* reference : {&GetCurrentState(), &GetNextState()}) {
    int32_t index = -1;
    // Stops at the first match. A null reference, or one not in the list, keeps -1 and is written
    // with an empty name.
    for (int32_t i = 0; i < GetStateCount() && index < 0 && !reference->IsNull(); ++i)
      if (GetState(i) == *reference) index = i;
    const AUTOMAT_STATE* state = index >= 0 ? AUTOMAT_STATE::From(*reference) : nullptr;
    const VYN_STRING name = state != nullptr ? state->GetName() : VYN_STRING();
    stream.PutInt(index);
    stream.PutInt(name.GetSize());
    if (name.GetSize() > 0) stream.PutBytes(name.GetBuffer(), name.GetSize());
  }
  stream.PutUChar(IsDialogAutomatRunning(this) ? 1 : 0);
}

void DIALOG_AUTOMAT::ReadState(KCORE::IO_STREAM& stream) {
  const AUTOMAT_CHUNK_PLACE place{"DIALOG_AUTOMAT", LogId(), "save state", STATE_VERSION};
  int32_t version = 0;
  // Each read is preceded by a check of the bytes left. Everything goes into locals first, so data
  // cut short anywhere leaves the automaton as it was.
  if (!HasAutomatBytes(stream, 4, place)) return;
  stream.GetInt(version);
  if (version != STATE_VERSION) {
    LogWarning("DIALOG_AUTOMAT %d : save state of version %d (this program reads %d); nothing changes", place.objectId,
               version, STATE_VERSION);
    return;
  }
  int32_t indexes[2] = {-1, -1};
  VYN_STRING names[2];
  for (int32_t i = 0; i < 2; ++i) {
    if (!HasAutomatBytes(stream, 4, place)) return;
    stream.GetInt(indexes[i]);
    if (!ReadAutomatString(stream, names[i], place)) return;
  }
  if (!HasAutomatBytes(stream, 1, place)) return;
  uint8_t running = 0;
  stream.GetUChar(running);
  // The state at the index when it still has the name; else the first of
  // that name; none for -1.
  const auto state = [this](int32_t index, const VYN_STRING& name) {
    if (index < 0) return COM_INSTANCE();
    // If a state saved at index 2 now sits at 3, the name at 2 no longer matches and FindState
    // finds it by name.
    if (index < GetStateCount()) {
      const AUTOMAT_STATE* at = AUTOMAT_STATE::From(GetState(index));
      if (at != nullptr && at->GetName() == name) return GetState(index);
    }
    return FindState(name);
  };
  // Leaving the list ends the script thread, whose exit method may let the
  // automaton go.
  const COM_INSTANCE hold = KCOM::HoldAcrossEvents(this);
  // The old run ends while its own states are still set; the restored ones replace them
  // afterwards.
  RemoveDialogAutomat(this);
  SetCurrentState(state(indexes[0], names[0]));
  SetNextStateReference(state(indexes[1], names[1]));
  // The restored current state counts as not entered, so a later Update enters it anew, with
  // OnStateEntered and a movie time of 0, unless a different next state is pending.
  SetFlag(FLAG_STATE_STARTED, false);
}

}  // namespace VYN::SINT
