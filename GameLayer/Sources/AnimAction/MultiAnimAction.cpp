/*
 * Offers several anim actions at once, each through a gesture track of its own, and lets the stick
 * input decide which one is played. AddAnimAction builds the track and ties it to its action
 * through a track data object; Start begins the matching and the actions' scripts. Update looks
 * for the track the input fits; SelectAnimAction then ends the other scripts and copies the chosen
 * action's unroller and limits into this action, and from there only that track is fed.
 * UpdateDisplays drives the prompts separately, including those of removed tracks until they
 * finish. Starting or ending a script can change the track list, so code around such calls holds
 * references and looks indices up again.
 */
#include "GameLayer/Sources/AnimAction/MultiAnimAction.h"

#include <cmath>
#include <utility>
#include <vector>

#include "GameLayer/Sources/AnimAction/AnimAction.h"
#include "GameLayer/Sources/AnimAction/AnimActionUnroller.h"
#include "GameLayer/Sources/Sequence/AnimActionInputTrack.h"
#include "GameLayer/Sources/UserAction/StickPosDisplay.h"
#include "KernelCom/Sources/ComBasis/CallHold.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

// ---------------------------------------------------------------- track data class

void InitTrackDataClass(KCOM::CLASS_DESCRIPTOR* descriptor);

// The init function is declared ahead of this because the two refer to each other: the descriptor
// takes the function's address, and the function's body names the descriptor as a template
// argument.
KCOM::COMMUNICATOR_DESCRIPTOR s_trackDataDescriptor(VYN_STRING(""), MULTI_ANIM_ACTION_TRACK_DATA::CLASS_ID, nullptr,
                                                    static_cast<int32_t>(sizeof(MULTI_ANIM_ACTION_TRACK_DATA)),
                                                    &InitTrackDataClass, VYN_STRING(""));

void InitTrackDataClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<MULTI_ANIM_ACTION_TRACK_DATA, &s_trackDataDescriptor>(descriptor);
}

// The image is registered with its own IMAGE_SIZE, while the descriptor above takes the sizeof of
// the live object; the two sizes serve different layouts and need not agree.
const KCORE::REGISTERED_IMAGE_LAYOUT s_trackDataImage(KCORE::IMAGE_FAMILY_CLASS, MULTI_ANIM_ACTION_TRACK_DATA::CLASS_ID,
                                                      MULTI_ANIM_ACTION_TRACK_DATA::IMAGE_SIZE,
                                                      "MULTI_ANIM_ACTION_TRACK_DATA",
                                                      &MULTI_ANIM_ACTION_TRACK_DATA::BuildImageLayout);

// ---------------------------------------------------------------- multi anim action class

void InitMultiAnimActionClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_multiAnimActionDescriptor(
    VYN_STRING(""), MULTI_ANIM_ACTION::CLASS_ID, nullptr, static_cast<int32_t>(sizeof(MULTI_ANIM_ACTION)),
    &InitMultiAnimActionClass, VYN_STRING(""), ANIM_ACTION_ABC::GetClassDescriptor());

const KCORE::REGISTERED_IMAGE_LAYOUT s_multiAnimActionImage(KCORE::IMAGE_FAMILY_CLASS, MULTI_ANIM_ACTION::CLASS_ID,
                                                            MULTI_ANIM_ACTION::IMAGE_SIZE, "MULTI_ANIM_ACTION",
                                                            &MULTI_ANIM_ACTION::BuildImageLayout);

// Each row is a method number, its argument codes and its result code. The numbers 45 to 50 are
// the ones AddMultiAnimActionMethods registers, so a new method needs a row here, a longer
// sequence there and a case in CallMethod.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE MULTI_ANIM_ACTION_METHODS[] = {
    {45, "", '-'}, {46, "r", 'i'}, {47, "i", '-'}, {48, "", 'i'}, {49, "", 'i'}, {50, "", '-'},
};

// Builds the object in storage the caller provides; the argument pointer is the handle the new
// object belongs to.
int32_t ConstructMultiAnimAction(void* self, void*, void* arguments) {
  new (self) MULTI_ANIM_ACTION(&s_multiAnimActionDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

// Runs the destructor only and frees nothing, since the storage came from outside. The pointer
// goes through COMMUNICATOR first, because self is the address of that base.
int32_t DestructMultiAnimAction(void* self, void*, void*) {
  static_cast<MULTI_ANIM_ACTION*>(static_cast<KCOM::COMMUNICATOR*>(self))->~MULTI_ANIM_ACTION();
  return 0;
}

// The reader callback receives no version, so each version gets its own instantiation that passes
// it on as a constant. An instance of another class is ignored.
template <int32_t V>
void ReadMultiAnimActionChunk(KCORE::IO_STREAM* stream, void* instance) {
  if (stream == nullptr || instance == nullptr) return;
  if (auto* action = KCOM::OfClass<MULTI_ANIM_ACTION>(static_cast<KCOM::COMMUNICATOR*>(instance)))
    action->ReadActionChunk(*stream, V);
}

// Here self points to a reference to the action, not to the action itself. When the reference is
// null or leads to another class, nothing is called and the result stays unwritten.
template <int32_t N>
int32_t MultiAnimActionMethod(void* self, void* result, void* arguments) {
  auto* reference = static_cast<COM_INSTANCE*>(self);
  if (reference == nullptr) return 0;
  if (MULTI_ANIM_ACTION* action = MULTI_ANIM_ACTION::From(*reference)) action->CallMethod(N, arguments, result);
  return 0;
}

// The sequence counts from 0, so 45 is added to each entry: 0 to 5 become the methods 45 to 50.
template <int32_t... N>
void AddMultiAnimActionMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  (KSERV::AddScriptMethod(descriptor, N + 45, &MultiAnimActionMethod<N + 45>), ...);
}

void InitMultiAnimActionClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructMultiAnimAction, &DestructMultiAnimAction);
  AddMultiAnimActionMethods(descriptor, std::make_integer_sequence<int32_t, 6>());
  // Version 1 is registered although its content is not used, so that ReadActionChunk gets to
  // report it.
  descriptor->AddChunkReader("MAAC_CHK", 1, &ReadMultiAnimActionChunk<1>);
  descriptor->AddChunkReader("MAAC_CHK", 2, &ReadMultiAnimActionChunk<2>);
}

// The first gesture segment type of a track; 0 without keys.
int32_t FirstSegmentOf(const JOYPAD_TRACK* track) {
  // A missing track and one without keys both give 0, so AddAnimAction treats two gestures without
  // keys as starting alike and refuses the second.
  return track != nullptr && track->GetKeyCount() > 0 ? track->GetKeyValue(0) : 0;
}

}  // namespace

// ---------------------------------------------------------------- track data

MULTI_ANIM_ACTION_TRACK_DATA::MULTI_ANIM_ACTION_TRACK_DATA(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR(descriptor, handle) {}

MULTI_ANIM_ACTION_TRACK_DATA::~MULTI_ANIM_ACTION_TRACK_DATA() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* MULTI_ANIM_ACTION_TRACK_DATA::GetClassDescriptor() { return &s_trackDataDescriptor; }

MULTI_ANIM_ACTION_TRACK_DATA* MULTI_ANIM_ACTION_TRACK_DATA::From(const COM_INSTANCE& reference) {
  // The handle address is tested before the reference is followed, so a reference that holds some
  // other value gives null instead of being dereferenced.
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<MULTI_ANIM_ACTION_TRACK_DATA>(reference.GetCommunicator(0));
}

void MULTI_ANIM_ACTION_TRACK_DATA::InstanciateReferences(int32_t) { m_action.InstanciateFromPackedID(); }

void MULTI_ANIM_ACTION_TRACK_DATA::ReleaseReferences() { m_action.Clear(); }

ANIM_ACTION* MULTI_ANIM_ACTION_TRACK_DATA::GetAnimAction() const { return ANIM_ACTION::From(m_action); }

void MULTI_ANIM_ACTION_TRACK_DATA::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  layout.AddField(KCORE::IMAGE_FIELDS<MULTI_ANIM_ACTION_TRACK_DATA>::VTable(0));
  layout.AddField(
      KCOM::DATA_BANK_IMAGE::ReferenceField<MULTI_ANIM_ACTION_TRACK_DATA, &MULTI_ANIM_ACTION_TRACK_DATA::m_action>(
          ACTION_OFFSET));
}

// ---------------------------------------------------------------- multi anim action

MULTI_ANIM_ACTION::MULTI_ANIM_ACTION(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : ANIM_ACTION_ABC(descriptor, handle) {
  // Sets the selection to -1, which means no choice yet; index 0 would already name the first
  // track.
  MULTI_ANIM_ACTION::Reset();
}

MULTI_ANIM_ACTION::~MULTI_ANIM_ACTION() {
  // The script's thread ends while the action is still whole; its exit
  // method waits for the scheduler's pass.
  KillScriptThread();
  m_fadingTracks.clear();
}

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* MULTI_ANIM_ACTION::GetClassDescriptor() {
  return &s_multiAnimActionDescriptor;
}

MULTI_ANIM_ACTION* MULTI_ANIM_ACTION::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<MULTI_ANIM_ACTION>(reference.GetCommunicator(0));
}

// The count is derived from the table's size, so it follows when rows are added.
const KSERV::SCRIPT_METHOD_SIGNATURE* MULTI_ANIM_ACTION::GetMethodSignatures(int32_t& count) {
  count = static_cast<int32_t>(sizeof(MULTI_ANIM_ACTION_METHODS) / sizeof(MULTI_ANIM_ACTION_METHODS[0]));
  return MULTI_ANIM_ACTION_METHODS;
}

void MULTI_ANIM_ACTION::InstanciateReferences(int32_t value) {
  ANIM_ACTION_ABC::InstanciateReferences(value);
  // The base class handles its own references; the fading tracks belong to this class alone and
  // have to be resolved here.
  for (COM_INSTANCE& track : m_fadingTracks) track.InstanciateFromPackedID();
}

void MULTI_ANIM_ACTION::ReleaseReferences() {
  m_fadingTracks.clear();
  ANIM_ACTION_ABC::ReleaseReferences();
}

MULTI_ANIM_ACTION_TRACK_DATA* MULTI_ANIM_ACTION::GetTrackData(int32_t index) const {
  // The track's entity animation slot holds the track data here, put there by AddAnimAction. A
  // track carrying anything else in that slot gives null.
  const ANIM_ACTION_INPUT_TRACK* track = GetGestureTrack(index);
  return track != nullptr ? MULTI_ANIM_ACTION_TRACK_DATA::From(track->GetEntityAnimation()) : nullptr;
}

// Follows track, track data and action in turn and gives null as soon as one of them is missing,
// so callers need a single test.
ANIM_ACTION* MULTI_ANIM_ACTION::GetOfferedAction(int32_t index) const {
  const MULTI_ANIM_ACTION_TRACK_DATA* data = GetTrackData(index);
  return data != nullptr ? data->GetAnimAction() : nullptr;
}

ANIM_ACTION_INPUT_TRACK* MULTI_ANIM_ACTION::GetSelectedTrack() const { return GetGestureTrack(m_selectedIndex); }

// Compares references, not contents: two separate actions with the same gesture are different
// here, and AddAnimAction tells those apart by their first segment.
int32_t MULTI_ANIM_ACTION::FindAnimAction(const COM_INSTANCE& action) const {
  for (int32_t i = 0; i < GetTrackCount(); ++i) {
    const MULTI_ANIM_ACTION_TRACK_DATA* data = GetTrackData(i);
    if (data != nullptr && data->GetAction() == action) return i;
  }
  return -1;
}

// ---------------------------------------------------------------- per frame

bool MULTI_ANIM_ACTION::Update(float dtMs, JOYPAD_STATE* joypad, MOUSE_STATE* mouse, KEYBOARD_STATE*) {
  // Returns false when the action is not running or its input has just ended, true while no track
  // has been chosen yet, and otherwise what FeedTrack returns for the chosen track.
  if ((m_sequenceState & SEQUENCE_RUNNING) == 0) return false;
  const bool sampled = SampleStick(joypad, mouse);
  // Losing the stick ends the input only once a track is chosen. Before that the action goes on
  // waiting, and the search below still runs.
  if (!sampled && m_selectedIndex >= 0) {
    EndInput();
    return false;
  }
  // Every track's overlay gets the newest stick position, not only the chosen one's, so all
  // prompts follow the stick while the choice is open. The sample is copied before the loop.
  if (!GetSamples().empty()) {
    const STICK_SAMPLE last = GetSamples().back();
    for (int32_t i = 0; i < GetTrackCount(); ++i)
      if (const ANIM_ACTION_INPUT_TRACK* track = GetGestureTrack(i))
        if (STICK_POS_DISPLAY* overlay = track->GetStickPositionDisplay()) overlay->SetStickPosition(last.x, last.y);
  }
  // Selecting ends the other actions' script threads, whose exit methods
  // may let this action go or change what it offers.
  const COM_INSTANCE hold = KCOM::HoldAcrossEvents(this);
  // The search runs only while nothing is chosen. A choice stands until Reset or RemoveAnimAction
  // sets the index back to -1.
  if (m_selectedIndex < 0) {
    // The index is stored before SelectAnimAction is called, because that method detects an undone
    // choice by comparing this member before and after the scripts end.
    m_selectedIndex = FindTrackForInput(joypad);
    if (m_selectedIndex < 0) return true;
    SelectAnimAction(m_selectedIndex);
    // An exit method that ended the action, or undid the choice.
    if ((m_sequenceState & SEQUENCE_RUNNING) == 0) return false;
    // The action is still running, so the next frame may choose again.
    if (m_selectedIndex < 0) return true;
  }
  // Looked up only now, since the exit methods may have changed the tracks. The chosen action's
  // dead zone applies, and this action's own only when no action is found.
  const ANIM_ACTION* chosen = GetOfferedAction(m_selectedIndex);
  const float radius = chosen != nullptr ? chosen->GetDeadZoneRadius() : GetDeadZoneRadius();
  return FeedTrack(GetSelectedTrack(), dtMs, radius, joypad, mouse);
}

// The offered actions' script threads end: their exit methods may take
// actions out, add others or let this action go. The actions are taken
// before the first ends (each held through its end), and the caller finds
// again what it uses after.
void MULTI_ANIM_ACTION::KillOfferedScriptThreads(int32_t except) {
  const COM_INSTANCE hold = KCOM::HoldAcrossEvents(this);
  std::vector<COM_INSTANCE> actions;
  // Only the matching stops in this loop; the threads end in the second one. Ending them here
  // could remove tracks and shift the indices still to be visited. An except of -1 equals no
  // index, so all of them end.
  for (int32_t i = 0; i < GetTrackCount(); ++i) {
    if (i == except) continue;
    if (ANIM_ACTION_INPUT_TRACK* track = GetGestureTrack(i)) track->StopMatching();
    if (const MULTI_ANIM_ACTION_TRACK_DATA* data = GetTrackData(i)) actions.push_back(data->GetAction());
  }
  for (const COM_INSTANCE& action : actions)
    if (ANIM_ACTION* offered = ANIM_ACTION::From(action)) offered->KillScriptThread();
}

void MULTI_ANIM_ACTION::SelectAnimAction(int32_t index) {
  const COM_INSTANCE hold = KCOM::HoldAcrossEvents(this);
  // Remembers the choice as it stands before any script ends. Suppose track 2 is chosen and an
  // exit method removes track 0: RemoveAnimAction sets the index to -1, which differs from 2, and
  // the method returns without copying anything.
  const int32_t selected = m_selectedIndex;
  KillOfferedScriptThreads(index);
  // An exit method that took a track out or reset the action undid the
  // choice: that stands.
  if (m_selectedIndex != selected) return;
  ANIM_ACTION* chosen = GetOfferedAction(index);
  if (chosen == nullptr) return;
  ANIM_ACTION_UNROLLER* unroller = GetUnroller();
  const ANIM_ACTION_UNROLLER* source = chosen->GetUnroller();
  // The chosen action's lists are copied so that this action plays them with its own unroller and
  // leaves the source as it was. The comparison of the two pointers avoids copying an unroller
  // onto itself.
  if (unroller != nullptr && source != nullptr && unroller != source) unroller->CopyFrom(*source);
  SetNoMovementLimit(chosen->GetNoMovementLimit(), chosen->GetNoMovementTolerance());
  SetTotalTimeLimit(chosen->GetTotalTimeLimit());
}

bool MULTI_ANIM_ACTION::UpdateDisplays(float dtMs, JOYPAD_STATE* joypad, MOUSE_STATE* mouse,
                                       KEYBOARD_STATE* keyboard) {
  bool busy = false;
  if (GetTrackCount() > 0) {
    // Tracks of no duration stay out of the product (their prompts show at
    // time 0); the product is kept where the clock still counts
    // milliseconds.
    double period = 1.0;
    bool any = false;
    for (int32_t i = 0; i < GetTrackCount(); ++i) {
      const ANIM_ACTION_INPUT_TRACK* track = GetGestureTrack(i);
      const float duration = track != nullptr ? track->GetTotalDuration() : 0.0f;
      // Written as a negated comparison so that a duration that is not a number is skipped as well
      // as one of 0 or less.
      if (!(duration > 0.0f)) continue;
      any = true;
      // The product is a common period of whole-millisecond durations, so a restart of the clock
      // falls on a loop start of each prompt. Tracks of 400 and 600 ms give 240000 ms, unless the
      // cap is lower.
      period = std::fmin(period * static_cast<double>(duration), static_cast<double>(MAX_DISPLAY_PERIOD_MS));
    }
    const float limit = any ? static_cast<float>(period) : 0.0f;
    m_displayClock += dtMs;
    // The clock restarts at 0 and drops the part beyond the limit. With no track of any duration
    // the limit is 0, so a positive frame time sets it back at once.
    if (m_displayClock > limit) m_displayClock = 0.0f;
    for (int32_t i = 0; i < GetTrackCount(); ++i) {
      ANIM_ACTION_INPUT_TRACK* track = GetGestureTrack(i);
      if (track == nullptr) continue;
      const float duration = track->GetTotalDuration();
      // Each track loops over its own duration on the shared clock: at 1000 ms a 400 ms track
      // shows time 200 and a 600 ms track time 400.
      const float time = duration > 0.0f ? std::fmod(m_displayClock, duration) : 0.0f;
      // The call stands to the left of the "or" on purpose: with busy first, the tracks after the
      // first busy one would not be updated.
      busy = track->UpdateTrackDisplays(time, dtMs, joypad, mouse, keyboard) || busy;
    }
  }
  // Runs from the end so that erasing an entry does not shift those still to be visited. The
  // reference is copied, which keeps the track held during its update.
  for (size_t i = m_fadingTracks.size(); i-- > 0;) {
    const COM_INSTANCE fading = m_fadingTracks[i];
    ANIM_ACTION_INPUT_TRACK* track = ANIM_ACTION_INPUT_TRACK::From(fading);
    if (track != nullptr && track->UpdateTrackDisplays(0.0f, dtMs, joypad, mouse, keyboard)) {
      busy = true;
      continue;
    }
    // Reached when the track is finished or is no gesture track. The entry is compared again
    // before it is erased, in case the update changed the list and another track now stands at
    // this index.
    if (i < m_fadingTracks.size() && m_fadingTracks[i] == fading) m_fadingTracks.erase(m_fadingTracks.begin() + static_cast<std::ptrdiff_t>(i));
  }
  return busy;
}

// ---------------------------------------------------------------- user action

void MULTI_ANIM_ACTION::Start() {
  Reset();
  // Without tracks there is nothing to match, so the action stays as Reset left it and the base
  // class is not started.
  if (GetTrackCount() == 0) return;
  const COM_INSTANCE hold = KCOM::HoldAcrossEvents(this);
  ANIM_ACTION_ABC::Start();
  // The offered actions' scripts run their first runs inside their starts,
  // where they may take tracks out or offer others: each track present now
  // starts while it is still offered, and one offered meanwhile was started
  // by its offer.
  const std::vector<COM_INSTANCE> tracks = m_tracks;
  for (const COM_INSTANCE& track : tracks) StartOffered(track);
}

// Used by Start for the tracks present at that moment and by AddAnimAction for a new one. While
// the result is idle it does nothing, so a track added before Start waits for Start.
void MULTI_ANIM_ACTION::StartOffered(const COM_INSTANCE& track) {
  if (GetResult() == SEQUENCE_RESULT_IDLE) return;
  // The track is searched by reference because a script started earlier may have removed it or
  // moved it to another index.
  const int32_t index = IndexOfTrack(track);
  if (index < 0) return;
  // Matching begins before the script does, so the script's first run finds its track already
  // active. The index is not used after that run, as it may be out of date.
  if (ANIM_ACTION_INPUT_TRACK* gesture = ANIM_ACTION_INPUT_TRACK::From(track)) gesture->StartMatching();
  if (ANIM_ACTION* offered = GetOfferedAction(index)) offered->StartScriptThread();
}

void MULTI_ANIM_ACTION::Reset() {
  ANIM_ACTION_ABC::Reset();
  m_displayClock = 0.0f;
  m_selectedIndex = -1;
}

void MULTI_ANIM_ACTION::ResetAll() {
  Reset();
  ANIM_ACTION_ABC::ResetAll();
}

void MULTI_ANIM_ACTION::FailAll() {
  const COM_INSTANCE hold = KCOM::HoldAcrossEvents(this);
  // The -1 spares no track, so all offered scripts end.
  KillOfferedScriptThreads(-1);
  // Set after the scripts have ended, so that a state change made by an exit method does not
  // outlast the failure.
  m_sequenceState = SEQUENCE_FAILED;
}

// ---------------------------------------------------------------- offered actions

int32_t MULTI_ANIM_ACTION::AddAnimAction(const COM_INSTANCE& action) {
  // Returns the index of the new track, or -1 when the action is refused or its track is gone
  // again by the end. All checks come before anything is created, so a refusal leaves this action
  // as it was.
  ANIM_ACTION* offered = ANIM_ACTION::From(action);
  ANIM_ACTION_INPUT_TRACK* source = offered != nullptr && offered->GetTrackCount() == 1
                                        ? ANIM_ACTION_INPUT_TRACK::From(offered->GetTrackReference(0))
                                        : nullptr;
  // A null source also covers a null action, which is why offered can be used in the second half
  // of the condition.
  if (source == nullptr || offered->GetEntityAnimCount() < 1) {
    LogWarning("MULTI_ANIM_ACTION %d : AddAnimAction refuses anything but an anim action with one gesture track and "
               "an entity animation",
               LogId());
    return -1;
  }
  if (FindAnimAction(action) >= 0) {
    LogWarning("MULTI_ANIM_ACTION %d : AddAnimAction refuses an action it offers already", LogId());
    return -1;
  }
  // Gestures are kept apart by their first segment alone. If the tracks present start with 1 and
  // 3, a new one starting with 3 is refused because of track 1, even if the rest of the gesture
  // differs.
  const int32_t first = FirstSegmentOf(source);
  for (int32_t i = 0; i < GetTrackCount(); ++i) {
    if (FirstSegmentOf(JOYPAD_TRACK::From(GetTrackReference(i))) == first) {
      LogWarning("MULTI_ANIM_ACTION %d : AddAnimAction refuses a gesture that starts like track %d", LogId(), i);
      return -1;
    }
  }
  COM_INSTANCE track;
  if (!track.CreateNewFromDescriptor(ANIM_ACTION_INPUT_TRACK::GetClassDescriptor(), VYN_STRING(""))) return -1;
  ANIM_ACTION_INPUT_TRACK* copy = ANIM_ACTION_INPUT_TRACK::From(track);
  COM_INSTANCE data;
  if (copy == nullptr || !data.CreateNewFromDescriptor(MULTI_ANIM_ACTION_TRACK_DATA::GetClassDescriptor(),
                                                       VYN_STRING("")))
    return -1;
  // The new track is built from the source instead of sharing it, so the offered action keeps its
  // own track.
  copy->BuildGestureDisplaysFrom(source);
  if (MULTI_ANIM_ACTION_TRACK_DATA* trackData = MULTI_ANIM_ACTION_TRACK_DATA::From(data)) trackData->SetAction(action);
  copy->SetEntityAnimation(data);
  // The track joins the list only after its track data is attached; otherwise GetOfferedAction
  // could meet a listed track without an action.
  if (AddTrack(track) < 0) return -1;
  // Preloading waits until the track is accepted, so a failed add leaves no sounds loaded.
  // RemoveAnimAction releases them.
  if (ANIM_ACTION_UNROLLER* unroller = offered->GetUnroller()) unroller->PreloadSounds();
  // Offered whole before its script's first run, which happens inside the
  // start and may ask about the tracks, take this one out or let this
  // action go.
  const COM_INSTANCE hold = KCOM::HoldAcrossEvents(this);
  StartOffered(track);
  // Searched again because the script's first run may have moved the track or taken it out, in
  // which case this gives -1.
  return IndexOfTrack(track);
}

void MULTI_ANIM_ACTION::RemoveAnimAction(int32_t index) {
  if (index < 0 || index >= GetTrackCount()) return;
  const COM_INSTANCE hold = KCOM::HoldAcrossEvents(this);
  // This unroller is emptied whichever track is removed, since the choice it was filled for is
  // dropped below as well.
  if (ANIM_ACTION_UNROLLER* unroller = GetUnroller()) unroller->Clear();
  const COM_INSTANCE track = GetTrackReference(index);
  if (ANIM_ACTION_INPUT_TRACK* gesture = ANIM_ACTION_INPUT_TRACK::From(track)) gesture->StopMatching();
  if (const MULTI_ANIM_ACTION_TRACK_DATA* data = GetTrackData(index)) {
    // The end of the action's script thread runs its exit method, which may
    // take tracks out or let the action go: both are held, and the track is
    // found again.
    const COM_INSTANCE action = data->GetAction();
    // The unroller is fetched after the script has ended, so that the sounds are released on the
    // one the action has then.
    if (ANIM_ACTION* offered = ANIM_ACTION::From(action)) {
      offered->KillScriptThread();
      if (ANIM_ACTION_UNROLLER* unroller = offered->GetUnroller()) unroller->ReleaseSounds();
    }
    // The parameter is reused for the new position. If the track is no longer listed, an exit
    // method has already removed it and the rest must not run a second time.
    index = -1;
    for (int32_t i = 0; i < GetTrackCount() && index < 0; ++i)
      if (GetTrackReference(i) == track) index = i;
    if (index < 0) return;
  }
  bool fading = false;
  // A track listed twice would have its displays advanced twice in a frame.
  for (const COM_INSTANCE& entry : m_fadingTracks) fading = fading || entry == track;
  if (!fading) m_fadingTracks.push_back(track);
  // The track enters the fading list before it leaves the track list, so its prompts can finish in
  // UpdateDisplays.
  RemoveTrack(index);
  // Dropped even when another track was the chosen one, because the indices have shifted: with 2
  // chosen and 0 removed, the chosen track now stands at 1. The next Update chooses afresh.
  m_selectedIndex = -1;
}

// ---------------------------------------------------------------- script, chunk

void MULTI_ANIM_ACTION::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER in(arguments);
  switch (number) {
    case METHOD_NOTHING_45: return;
    case METHOD_ADD_ANIM_ACTION: {
      const COM_INSTANCE action = in.Object();
      KSERV::StoreResult<int32_t>(result, AddAnimAction(action));
      return;
    }
    case METHOD_REMOVE_ANIM_ACTION: RemoveAnimAction(in.Int()); return;
    // Gives the script -1 as long as nothing is chosen.
    case METHOD_GET_SELECTED_INDEX: KSERV::StoreResult<int32_t>(result, m_selectedIndex); return;
    case METHOD_GET_TRACK_COUNT: KSERV::StoreResult<int32_t>(result, GetTrackCount()); return;
    case METHOD_RESET_ALL: ResetAll(); return;
    // Numbers this class does not know go to the base class with the untouched argument pointer,
    // which reads them from the start.
    default: ANIM_ACTION_ABC::CallMethod(number, arguments, result); return;
  }
}

// Reads nothing from the stream in either version: version 1 is reported, and version 2 passes
// silently.
void MULTI_ANIM_ACTION::ReadActionChunk(KCORE::IO_STREAM&, int32_t version) {
  if (version == 1)
    LogWarning("MULTI_ANIM_ACTION %d : \"MAAC_CHK\" version 1 is no longer read; re-export the action", LogId());
}

void MULTI_ANIM_ACTION::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<MULTI_ANIM_ACTION>;
  using KCOM::DATA_BANK_IMAGE::ReferenceElementLayout;
  // The base class describes its fields first; only the three fields this class adds follow, each
  // at its fixed offset.
  ANIM_ACTION_ABC::BuildImageLayout(layout);
  layout.AddField(FIELDS::Vector<&MULTI_ANIM_ACTION::m_fadingTracks, &ReferenceElementLayout>(FADING_TRACKS_OFFSET));
  layout.AddField(FIELDS::Value<&MULTI_ANIM_ACTION::m_selectedIndex>(SELECTED_INDEX_OFFSET));
  layout.AddField(FIELDS::Value<&MULTI_ANIM_ACTION::m_displayClock>(DISPLAY_CLOCK_OFFSET));
}

}  // namespace VYN::SINT
