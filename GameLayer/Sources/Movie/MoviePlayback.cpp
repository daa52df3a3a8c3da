// The movie playing: play, frames, end, stop, pause, camera, time code,
// script thread, preloads, children, shots and characters.
#include <algorithm>
#include <memory>

#include "3DEngine/Sources/Display/Viewport.h"
#include "3DEngine/Sources/Interface2D3D/IhmText.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/Character/Character.h"
#include "GameLayer/Sources/Movie/ActionAbc.h"
#include "GameLayer/Sources/Movie/CurrentMovieWorld.h"
#include "GameLayer/Sources/Movie/FxAbc.h"
#include "GameLayer/Sources/Movie/Movie.h"
#include "GameLayer/Sources/Movie/MovieEvent.h"
#include "GameLayer/Sources/Movie/MovieFx.h"
#include "GameLayer/Sources/Movie/MoviePlayableAbc.h"
#include "GameLayer/Sources/Movie/MovieTop.h"
#include "GameLayer/Sources/Movie/RunningMovies.h"
#include "GameLayer/Sources/Movie/Timecode.h"
#include "GameLayer/Sources/ScriptFx/FacialExpressionFx.h"
#include "GameLayer/Sources/ScriptFx/FxActions.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "GameLayer/Sources/Viewport/ScriptViewport.h"
#include "GameLayer/Sources/World/World.h"
#include "KernelCom/Sources/ComBasis/CallHold.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCore/Sources/Time/Time.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/Localization/LanguageCodes.h"

namespace VYN::SINT {

namespace {

constexpr int32_t kPlaySoundActionClass = 4029;
constexpr int32_t kPlayDialogActionClass = 4027;
constexpr int32_t kShotClass = 4018;
constexpr int32_t kDisplayFontClass = 2094;

bool s_stickPromptCountSwitch = false;

// Whether the event's action is of the sound action's class or the
// dialogue action's (classes that derive from neither other).
bool MovieActionIsOf(const MOVIE_EVENT& event, int32_t classId) {
  // The answer comes from the event's preload kind, not from a class test on the action. A class
  // id other than the two constants gives false.
  const MOVIE_EVENT::PRELOAD_KIND kind = event.GetPreloadKind();
  return classId == kPlaySoundActionClass ? kind == MOVIE_EVENT::PRELOAD_SOUND
                                          : classId == kPlayDialogActionClass && kind == MOVIE_EVENT::PRELOAD_DIALOG;
}

bool MovieEventPreloads(const MOVIE_EVENT& event) { return event.GetPreloadKind() != MOVIE_EVENT::PRELOAD_NONE; }

// Reads the state from the handle and does not ask for the object. A missing or invalid handle
// counts as not loaded.
bool MovieReferenceLoaded(const COM_INSTANCE& reference) {
  const COM_HANDLE* handle = reference.GetHandle();
  return handle != nullptr && COM_HANDLE::IsHandleAddress(handle) && handle->IsLoaded();
}

M3D::VIEWPORT* MovieEngineViewport(const COM_INSTANCE& viewport) {
  SCRIPT_VIEWPORT* script = SCRIPT_VIEWPORT::From(viewport);
  return script != nullptr ? script->GetViewport() : nullptr;
}

M3D::NODE* MovieNodeOf(const COM_INSTANCE& reference) {
  COM_HANDLE* handle = reference.GetHandle();
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  return KCOM::OfClass<M3D::NODE>(handle->GetCommunicator(0));
}

}  // namespace

void MOVIE::SetStickPromptCountSwitch(bool on) { s_stickPromptCountSwitch = on; }
bool MOVIE::GetStickPromptCountSwitch() { return s_stickPromptCountSwitch; }

// ---------------------------------------------------------------- play

void MOVIE::Play(const COM_INSTANCE& viewport, bool loop) {
  // The script's first run (inside StartPlayback) may play the movie again,
  // stop it or let it go: what this play does after it is left to that.
  const std::shared_ptr<bool> alive = m_alive;
  // Numbers this play. If a script calls Play again from inside this one, the inner call raises
  // the number, say from 5 to 6, and the outer one, still holding 5, returns without touching what
  // the inner one set up.
  const uint32_t play = ++m_plays;
  if (IsRunning()) {
    Stop();
    if (!*alive || m_plays != play) return;
  }
  RemoveRunningMovie(this);
  if (UsesViewportCamera()) {
    SCRIPT_VIEWPORT* script = SCRIPT_VIEWPORT::From(viewport);
    m_camera = script != nullptr ? script->GetCamera() : COM_INSTANCE();
  } else {
    m_camera = SCRIPT_CAMERA::Create();
  }
  if (IsResettingCameraBehaviour()) {
    SCRIPT_CAMERA* camera = SCRIPT_CAMERA::From(m_camera);
    // Taken before the attach below, so that the flag tells how the camera was found. Stop reads
    // it to decide whether to attach the behaviour again.
    SetFlag(FLAG_HAD_FREE_CAMERA, camera != nullptr && camera->HasFreeCamBehaviour());
    if (camera != nullptr && MovieReferenceLoaded(m_camera)) camera->AttachFreeCamBehaviour();
  }
  // m_viewport still names the viewport of the previous play here, so a camera left in
  // m_savedViewportCamera goes back to the viewport it was taken from. After the assignment below
  // it would go to the new one.
  RestoreViewportCamera();
  m_viewport = viewport;
  SetupViewportCamera();
  if (IsTimecodeShown()) ShowTimecode();
  if (!DATABASE_SERVICE::IsDatabankEnabled()) PreloadEvents(0, 0);
  const bool attach = UsesMovieWorld();
  for (size_t i = 0; i < m_events.size(); ++i) m_events[i]->PrepareEntity(attach);
  // Cleared here and not in StartPlayback: a looping restart goes through StartPlayback alone, so
  // the played time adds up over the loops while m_currentTime starts over.
  m_playedTime = 0.0f;
  StartPlayback(loop);
  if (!*alive || m_plays != play) return;
  // StartPlayback has computed the duration by now. The step is forced because UpdateTracks
  // otherwise does nothing while the time is 0, and events starting at 0 could be left waiting.
  if (m_duration > 0.0f) {
    Update(true);
    // This frame's step is taken: the running movies' walk of this frame
    // passes the movie by (it would move it a second step).
    m_playStepFrame = GetGameFrameNumber();
  }
}

// Shared by Play and the looping restart. The script is started last, since it may stop, replay or
// release the movie; no member is touched after it.
void MOVIE::StartPlayback(bool loop) {
  SetFlag(FLAG_RUNNING | FLAG_STARTED, true);
  TrimOverlappingDialogs();
  SetLoop(loop);
  SetupViewportCamera();
  AddRunningMovie(this);
  m_currentTime = m_startPosition;
  if (!m_tops.empty()) StartScript();
}

// Compares the dialogue events in pairs and cuts a line that still runs when a later one starts.
// With a line from 0 to 3000 and another starting at 2500, the first is shortened by 3000 - 2500 =
// 500. Lines with equal starts are left alone, as the comparison of the starts is strict.
void MOVIE::TrimOverlappingDialogs() {
  ComputeDuration();
  for (size_t a = 0; a < m_events.size(); ++a) {
    MOVIE_EVENT& first = *m_events[a];
    if (!MovieActionIsOf(first, kPlayDialogActionClass)) continue;
    for (size_t b = 0; b < m_events.size(); ++b) {
      const MOVIE_EVENT& second = *m_events[b];
      if (!MovieActionIsOf(second, kPlayDialogActionClass)) continue;
      const float end = first.GetEndTime();
      if (first.GetStart() < second.GetStart() && second.GetStart() < end)
        ShortenDialogLine(first, end - second.GetStart());
    }
  }
}

// ---------------------------------------------------------------- frames

void MOVIE::Update(bool forced) { UpdateBy(GetGameTimeStepMs(), forced); }

// m_currentTime is the place in the movie and is set back by Rewind; m_playedTime is the running
// total, which Rewind leaves.
void MOVIE::AdvanceTime(float dtMs) {
  m_currentTime += dtMs;
  m_playedTime += dtMs;
}

bool MOVIE::WasSteppedByPlayThisFrame() const {
  return m_playStepFrame != 0 && m_playStepFrame == GetGameFrameNumber();
}

void MOVIE::UpdateBy(float dtMs, bool forced) {
  if (!IsRunning() || IsPaused()) return;
  // A copy of the pointer keeps the flag readable after the movie is gone: the calls below may
  // destroy the object, and its members must not be read then.
  const std::shared_ptr<bool> alive = m_alive;
  AdvanceTime(dtMs);
  const float t = m_currentTime;
  if (IsTimecodeShown()) UpdateTimecode(t);
  UpdateTracks(t, forced, *alive);
  if (!*alive || !IsRunning()) return;
  if (m_stopTime > 0.0f && m_stopTime <= t) {
    // Stopped at the stop time: the end is not reached.
    Stop();
    if (!*alive) return;
    // Stop returns at once when the movie is not marked as started, so the flag and the camera are
    // dealt with here whatever it did.
    SetFlag(FLAG_RUNNING, false);
    RestoreViewportCamera();
    return;
  }
  // Reaching the duration is not enough: while an event, an effect or the last top is unfinished,
  // the movie keeps running past it and asks again on the next step.
  if (m_duration <= t && IsFinished()) OnEndReached();
}

void MOVIE::UpdateTracks(float t, bool forced) {
  const std::shared_ptr<bool> alive = m_alive;
  UpdateTracks(t, forced, *alive);
}

void MOVIE::UpdateTracks(float t, bool forced, const bool& alive) {
  if (!forced && t == 0.0f) return;
  const bool attach = UsesMovieWorld();
  // The events present now; what a call may change (the list, the preload
  // window) is read again after each call. The pass reads the events' cues
  // and touches an event only to start it or to ask about its preload.
  if (m_eventCues.size() != m_events.size()) RebindEventCues();
  const size_t events = m_events.size();
  size_t count = events;
  float preloadEnd = t + m_preloadWindow;
  for (size_t i = 0;; ++i) {
    i = m_eventCues.NextAskingForCall(i, count, t, preloadEnd);
    if (i >= count) break;
    MOVIE_EVENT* event = m_events[i].get();
    const float start = event->GetStart();
    if (m_eventCues.IsDue(i, t)) {
      event->Start(m_camera, m_viewport, m_startPosition, m_dialogContext, attach);
      if (!alive) return;
      // The start may have changed the list. Events added meanwhile wait for the next pass, a
      // shorter list lowers the bound, and an entry that now holds another event is passed over.
      count = std::min(events, m_events.size());
      preloadEnd = t + m_preloadWindow;
      if (i >= count || m_events[i].get() != event) continue;
    }
    // Ahead of time by less than the window: at 1000 with a window of 2000, starts between 1000
    // and 3000 qualify, both ends excluded. The single & evaluates the three tests without
    // short-circuit.
    if ((t < start) & (start < preloadEnd) & m_eventCues.IsWatched(i)) {
      const MOVIE_EVENT::PRELOAD_KIND kind = event->GetPreloadKind();
      if (kind == MOVIE_EVENT::PRELOAD_NONE) {
        // Told for this action: the event's cue is no longer watched ahead
        // until the action changes.
        if (event->IsKnownWithoutPreload()) m_eventCues.SetWatched(i, false);
        continue;
      }
      const bool started = event->Prepare(1, GetTextLanguage(), GetVoiceLanguage(), m_dialogContext, 1);
      if (started && kind == MOVIE_EVENT::PRELOAD_SOUND) MarkSoundActions(event->GetAction(), true);
      if (!alive) return;
      count = std::min(events, m_events.size());
      preloadEnd = t + m_preloadWindow;
    }
  }
  // The effect tracks present now whose start the time reached, through
  // their cues (watched for no preload: the window is not asked).
  if (m_effectCues.size() != m_effects.size()) RebindEffectCues();
  const size_t effects = m_effects.size();
  for (size_t i = 0;; ++i) {
    // The size is asked anew in each round because Start may change the list. The size at entry
    // stays the upper bound, so effects added meanwhile wait for the next pass.
    i = m_effectCues.NextAskingForCall(i, std::min(effects, m_effects.size()), t, t);
    if (i >= std::min(effects, m_effects.size())) break;
    m_effects[i]->Start(m_camera, m_viewport, m_startPosition);
    if (!alive) return;
  }
  for (size_t i = 0; i < m_tops.size(); ++i) {
    MOVIE_TOP* top = m_tops[i].get();
    if (t >= top->GetTime() && !top->IsFired()) {
      top->Fire();
      if (!alive) return;
    }
  }
}

// Asks just the last top, which speaks for the others as long as the tops are in time order. A
// movie without tops, events and effects is finished at once.
bool MOVIE::IsFinished() {
  if (!m_tops.empty() && !m_tops.back()->IsFired()) return false;
  for (size_t i = m_events.size(); i > 0; --i)
    if (!m_events[i - 1]->IsFinished()) return false;
  for (size_t i = m_effects.size(); i > 0; --i)
    if (!m_effects[i - 1]->IsFinished()) return false;
  return true;
}

// Order of the end: the callback runs before the movie is stopped, then comes the stop, then
// either a fresh start or the camera's return. Callback and stop may each release the movie, hence
// the flag test after both.
void MOVIE::EndFromCallback(bool restart) {
  const std::shared_ptr<bool> alive = m_alive;
  if (m_endCallback != nullptr) m_endCallback(m_endArgument);
  if (!*alive) return;
  Stop();
  if (!*alive) return;
  if (restart) {
    RemoveRunningMovie(this);
    StartPlayback(true);
  } else {
    RestoreViewportCamera();
  }
}

void MOVIE::OnEndReached() { EndFromCallback(IsLooping()); }

// Jumps to the end: the tops not yet fired go off in list order, and the played time takes the
// part that was skipped. At 4000 of 10000 it grows by 6000. A movie for which IsDialogAutomatMovie
// holds is not restarted here even when it loops.
void MOVIE::Finish() {
  const std::shared_ptr<bool> alive = m_alive;
  for (size_t i = 0; i < m_tops.size(); ++i) {
    MOVIE_TOP* top = m_tops[i].get();
    if (top->IsFired()) continue;
    top->Fire();
    if (!*alive) return;
  }
  m_playedTime += m_duration - m_currentTime;
  EndFromCallback(IsLooping() && !IsDialogAutomatMovie());
}

void MOVIE::Stop() {
  if (!IsStarted()) return;
  // An action's stop may run a script event (a line's dialogue answering its
  // stop) that lets the movie go: the movie lives until its stop is over,
  // and a caller that goes on after it asks its alive flag.
  const COM_INSTANCE hold = KCOM::HoldAcrossEvents(this);
  // Cleared before the actions are stopped, so that a script event they run finds the movie no
  // longer running.
  SetFlag(FLAG_RUNNING | FLAG_PAUSED, false);
  const bool detach = UsesMovieWorld();
  for (size_t i = 0; i < m_events.size(); ++i) m_events[i]->Stop(detach);
  for (size_t i = 0; i < m_effects.size(); ++i) m_effects[i]->Stop();
  Rewind();
  if (!m_timecodeElement.IsNull()) {
    // The element leaves the viewport but the reference stays, so that the next ShowTimecode can
    // use it again. HideTimecode drops the reference as well.
    if (M3D::VIEWPORT* viewport = MovieEngineViewport(m_viewport)) viewport->RemoveInterfaceElement(m_timecodeElement);
  }
  if (HasFlag(FLAG_HAD_FREE_CAMERA) && MovieReferenceLoaded(m_camera)) {
    if (SCRIPT_CAMERA* camera = SCRIPT_CAMERA::From(m_camera)) camera->AttachFreeCamBehaviour();
  }
  RestoreViewportCamera();
  // Facial expressions are undone on the character itself. The way there leads from the effect to
  // its action, the expression and the character; a missing link passes the effect by.
  for (size_t i = 0; i < m_effects.size(); ++i) {
    if (m_effects[i]->GetKind() != FX_ABC::KIND_FACIAL_EXPRESSION) continue;
    auto* action = KCOM::OfClass<FACIAL_EXPRESSION_FXACTION>(m_effects[i]->GetEffectObject());
    FACIAL_EXPRESSION_FX* face = action != nullptr ? action->GetFacialExpression() : nullptr;
    if (face == nullptr) continue;
    if (CHARACTER* character = CHARACTER::From(face->GetCharacter())) character->ResetBlendShapes(0);
  }
}

// Back to 0, not to m_startPosition, which StartPlayback sets. Clearing the fired marks lets the
// tops go off again in the next run.
void MOVIE::Rewind() {
  m_currentTime = 0.0f;
  for (size_t i = 0; i < m_events.size(); ++i) m_events[i]->Revert();
  for (size_t i = 0; i < m_effects.size(); ++i) m_effects[i]->Revert();
  for (size_t i = 0; i < m_tops.size(); ++i) m_tops[i]->SetFired(false);
}

// The running flag is left alone; the paused flag makes UpdateBy return before the time moves, so
// Resume goes on from the same place.
void MOVIE::Pause() {
  SetFlag(FLAG_PAUSED, true);
  for (size_t i = 0; i < m_events.size(); ++i) m_events[i]->Pause();
  for (size_t i = 0; i < m_effects.size(); ++i) m_effects[i]->Pause();
}

void MOVIE::Resume() {
  SetFlag(FLAG_PAUSED, false);
  for (size_t i = 0; i < m_events.size(); ++i) m_events[i]->Resume();
  for (size_t i = 0; i < m_effects.size(); ++i) m_effects[i]->Resume();
}

// ---------------------------------------------------------------- camera

void MOVIE::SetupViewportCamera() {
  // Puts the movie's own camera into the viewport and keeps the one it replaces. A camera still
  // saved is given back first; otherwise the second of two setups would save the movie's camera as
  // the one to restore.
  if (!UsesViewportCamera()) {
    if (!m_savedViewportCamera.IsNull()) RestoreViewportCamera();
    M3D::VIEWPORT* viewport = MovieEngineViewport(m_viewport);
    SCRIPT_CAMERA* camera = SCRIPT_CAMERA::From(m_camera);
    if (viewport != nullptr && camera != nullptr) {
      m_savedViewportCamera = viewport->GetCameraNode();
      const COM_INSTANCE& cameraNode = camera->GetNodeHandle();
      // The movie camera is hung under the father of the replaced camera, which places it in the
      // same scene graph. The search for the world below depends on that.
      if (M3D::NODE* saved = MovieNodeOf(m_savedViewportCamera)) {
        if (M3D::NODE* father = saved->GetFatherNode()) father->AttachChild(cameraNode, true);
      }
      viewport->SetCameraNode(cameraNode);
    }
  }
  if (!UsesMovieWorld()) return;
  // The world whose scene graph holds the camera.
  SCRIPT_CAMERA* camera = SCRIPT_CAMERA::From(m_camera);
  M3D::NODE* node = camera != nullptr ? camera->GetNode() : nullptr;
  if (node == nullptr) return;
  const COM_HANDLE* root = node->FindSceneGraphFather().GetHandle();
  if (root == nullptr) return;
  // Worlds are told apart by their root node's handle. Without a match the current movie world
  // stays as it was.
  for (WORLD* world : WORLD::GetWorlds()) {
    if (world == nullptr || world->GetRootNode().GetHandle() != root) continue;
    if (COM_HANDLE* handle = world->GetHandle()) SetCurrentMovieWorld(COM_INSTANCE(handle));
    return;
  }
}

// May run twice in a row: clearing the saved reference keeps the second call from setting the
// viewport's camera again. The movie world is cleared even when the movie plays through the
// viewport's own camera.
void MOVIE::RestoreViewportCamera() {
  if (!UsesViewportCamera()) {
    M3D::VIEWPORT* viewport = MovieEngineViewport(m_viewport);
    SCRIPT_CAMERA* camera = SCRIPT_CAMERA::From(m_camera);
    if (viewport != nullptr && camera != nullptr) {
      if (M3D::NODE* node = camera->GetNode()) node->DetachFromFather();
      if (!m_savedViewportCamera.IsNull()) {
        viewport->SetCameraNode(m_savedViewportCamera);
        m_savedViewportCamera.Clear();
      }
    }
  }
  if (UsesMovieWorld()) ClearCurrentMovieWorld();
}

void MOVIE::SetCameraFreeBehaviour(bool on) {
  SCRIPT_CAMERA* camera = SCRIPT_CAMERA::From(m_camera);
  if (camera == nullptr) return;
  if (on)
    camera->AttachFreeCamBehaviour();
  else
    camera->DetachFreeCamBehaviour();
}

// ---------------------------------------------------------------- time code

void MOVIE::ShowTimecode() {
  M3D::VIEWPORT* viewport = MovieEngineViewport(m_viewport);
  if (viewport == nullptr) return;
  // A loaded element from an earlier play is used again, with its edges and alignment as they
  // were.
  if (!MovieReferenceLoaded(m_timecodeElement)) {
    m_timecodeElement.CreateNewFromDescriptor(M3D::IHM_ELEMENT_TEXT::GetClassDescriptor(), VYN_STRING(""));
    M3D::IHM_ELEMENT_TEXT* element = M3D::IHM_ELEMENT_TEXT::From(m_timecodeElement);
    if (element == nullptr) return;
    element->SetEdges(0.0f, 100.0f, 0.0f, 100.0f);
    element->GetParser().SetAlignment(2);
  }
  viewport->AddInterfaceElement(m_timecodeElement);
  if (M3D::IHM_ELEMENT_TEXT* element = M3D::IHM_ELEMENT_TEXT::From(m_timecodeElement)) {
    if (COM_HANDLE* font = COM_SERVICE::GetHandleByName(kDisplayFontClass, VYN_STRING("FONT_ARIAL")))
      element->SetFont(COM_INSTANCE(font));
  }
}

void MOVIE::UpdateTimecode(float t) {
  M3D::IHM_ELEMENT_TEXT* element = M3D::IHM_ELEMENT_TEXT::From(m_timecodeElement);
  if (element == nullptr) return;
  element->SetText(FormatTimecode(t));
  if (M3D::VIEWPORT* viewport = MovieEngineViewport(m_viewport)) element->Display(viewport);
}

void MOVIE::HideTimecode() {
  if (m_timecodeElement.IsNull()) return;
  if (M3D::VIEWPORT* viewport = MovieEngineViewport(m_viewport)) viewport->RemoveInterfaceElement(m_timecodeElement);
  m_timecodeElement.Clear();
}

// ---------------------------------------------------------------- script

void MOVIE::StartScript() {
  // A movie without a script identifier has no thread to start. The handle given here is the one
  // KillScript passes to stop it.
  if (m_scriptGuid.IsSet()) m_scriptThread.Start(m_scriptGuid.ToString(), GetHandle(), 0);
}

void MOVIE::KillScript() { m_scriptThread.Stop(GetHandle()); }

// ---------------------------------------------------------------- preloads

void MOVIE::Preload(int32_t priority, const VYN_STRING&, const VYN_STRING&, const COM_INSTANCE& dialogContext,
                    int32_t flag) {
  // Kept for later: UpdateTracks hands the same context to the events it prepares or starts. The
  // two language arguments are not used; preparation takes the languages from the getters.
  m_dialogContext = dialogContext;
  PreloadEvents(priority, flag);
}

void MOVIE::PreloadEvents(int32_t priority, int32_t flag) {
  for (size_t i = 0; i < m_events.size(); ++i) {
    MOVIE_EVENT* event = m_events[i].get();
    // Events starting later than the window, counted from the movie's time 0, are left to
    // UpdateTracks, which prepares them as their start comes near.
    if (!(event->GetStart() < m_preloadWindow)) continue;
    const MOVIE_EVENT::PRELOAD_KIND kind = event->GetPreloadKind();
    if (kind == MOVIE_EVENT::PRELOAD_NONE) continue;
    const bool started = event->Prepare(priority, GetTextLanguage(), GetVoiceLanguage(), m_dialogContext, flag);
    if (started && kind == MOVIE_EVENT::PRELOAD_SOUND) MarkSoundActions(event->GetAction(), true);
  }
}

void MOVIE::PreloadSoundEvents(int32_t priority, int32_t flag) {
  for (size_t i = 0; i < m_events.size(); ++i) {
    MOVIE_EVENT* event = m_events[i].get();
    if (!MovieActionIsOf(*event, kPlaySoundActionClass) || !(event->GetStart() < m_preloadWindow)) continue;
    if (event->Prepare(priority, GetTextLanguage(), GetVoiceLanguage(), m_dialogContext, flag))
      MarkSoundActions(event->GetAction(), true);
  }
}

// Looks at the events PreloadEvents would prepare: one outside the window or without a preload
// does not count, nor does one without an action object. With no such event the answer is true.
bool MOVIE::IsPreloaded(const VYN_STRING& textLanguage, const VYN_STRING& voiceLanguage) {
  for (size_t i = 0; i < m_events.size(); ++i) {
    MOVIE_EVENT* event = m_events[i].get();
    if (!MovieEventPreloads(*event) || !(event->GetStart() < m_preloadWindow)) continue;
    ACTION_ABC* action = event->GetActionObject();
    if (action != nullptr && !action->IsReady(textLanguage, voiceLanguage, m_dialogContext)) {
      LogMessage("Some data are not preloaded in Movie %s", "");
      return false;
    }
  }
  return true;
}

void MOVIE::ReleaseDialogPreloads() {
  for (size_t i = 0; i < m_events.size(); ++i) {
    if (!MovieActionIsOf(*m_events[i], kPlayDialogActionClass)) continue;
    if (ACTION_ABC* action = m_events[i]->GetActionObject())
      action->ReleasePrepared(GetTextLanguage(), GetVoiceLanguage(), m_dialogContext);
  }
}

// Runs under the current file priority. The object GetCommunicator returns is not used here, just
// the request. Unlike PreloadEvents, this prepares events without regard to the window and with no
// dialogue context.
void MOVIE::QueueChildrenReadTasks(KCOM::READ_TASK*) {
  const int32_t priority = FILES_MANAGER::GetCurrentPriority();
  for (size_t i = 0; i < m_tracks.size(); ++i) {
    COM_HANDLE* handle = m_tracks[i]->entity.GetHandle();
    if (handle != nullptr && COM_HANDLE::IsHandleAddress(handle)) handle->GetCommunicator(priority);
  }
  for (size_t i = 0; i < m_events.size(); ++i)
    m_events[i]->Prepare(priority, GetTextLanguage(), GetVoiceLanguage(), COM_INSTANCE(), 0);
  for (size_t i = 0; i < m_effects.size(); ++i) m_effects[i]->Prepare(priority);
}

void MOVIE::CollectChildren() {
  // Emptied first, so that collecting again does not add to the children of the last time.
  ClearChildren();
  for (size_t i = 0; i < m_events.size(); ++i) m_events[i]->AddDependencies(this);
  for (size_t i = 0; i < m_effects.size(); ++i) m_effects[i]->AddDependencies(this);
  for (size_t i = 0; i < m_tracks.size(); ++i) {
    COM_HANDLE* handle = m_tracks[i]->entity.GetHandle();
    if (handle != nullptr && COM_HANDLE::IsHandleAddress(handle) && handle->IsDatabankObject()) AddChild(handle, true);
  }
}

// ---------------------------------------------------------------- shots and characters

COM_INSTANCE MOVIE::GetShot(int32_t index) const {
  // The index counts shots, not events: with a shot, a sound and a shot, index 1 gives the third
  // event's entity. A negative index or one past the last shot gives a null reference.
  int32_t seen = 0;
  for (size_t i = 0; i < m_events.size(); ++i) {
    MOVIE_PLAYABLE_ABC* entity = m_events[i]->GetPlayable();
    if (entity == nullptr || !entity->IsShot()) continue;
    if (seen++ == index) return m_events[i]->GetEntity();
  }
  return COM_INSTANCE();
}

int32_t MOVIE::GetShotCount() const {
  int32_t count = 0;
  for (size_t i = 0; i < m_events.size(); ++i) {
    MOVIE_PLAYABLE_ABC* entity = m_events[i]->GetPlayable();
    if (entity != nullptr && entity->IsShot()) ++count;
  }
  return count;
}

bool MOVIE::HasShotTrack() const {
  for (size_t i = 0; i < m_tracks.size(); ++i) {
    const COM_HANDLE* handle = m_tracks[i]->entity.GetHandle();
    // Compares the handle's class id, so the entity is not asked for; the match is on this exact
    // class.
    if (handle != nullptr && COM_HANDLE::IsHandleAddress(handle) && handle->GetClassId() == kShotClass) return true;
  }
  return false;
}

void MOVIE::SuspendCharacterCollisions() {
  for (size_t i = 0; i < m_tracks.size(); ++i) {
    CHARACTER* character = CHARACTER::From(m_tracks[i]->entity);
    if (character == nullptr) continue;
    // Saved in the track for RestoreCharacterCollisions. The two calls have to alternate: a second
    // suspend would overwrite the saved state with the one the first suspend left.
    m_tracks[i]->savedCollision = character->IsRegisteredForCollision() ? 1 : 0;
    character->SetCollisionFlag(false);
  }
}

void MOVIE::RestoreCharacterCollisions() {
  for (size_t i = 0; i < m_tracks.size(); ++i) {
    if (CHARACTER* character = CHARACTER::From(m_tracks[i]->entity))
      character->SetCollisionFlag(m_tracks[i]->savedCollision != 0);
  }
}

}  // namespace VYN::SINT
