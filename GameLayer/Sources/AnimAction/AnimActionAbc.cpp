/*
 * Implements what the anim actions share: a gesture drives an unroller of animations, camera shots
 * and sounds, and a script thread runs beside it. FeedTrack turns stick samples into progress and
 * Advance passes that to the unroller; a finished gesture goes on to UpdateCompletion, which
 * drives progress to 100, and a failed one to UpdateRollBack, which drives it to 0. All of them
 * steer by m_sequenceState. Events and script calls can change the action in mid-method, so
 * methods hold the action and look the unroller up again afterwards. The remaining methods mostly
 * forward authoring calls to the unroller, or load, copy and lay out the state.
 */
#include "GameLayer/Sources/AnimAction/AnimActionAbc.h"

#include <cmath>
#include <new>
#include <utility>
#include <vector>

#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshServices.h"
#include "GameLayer/Sources/AnimAction/AnimActionUnroller.h"
#include "GameLayer/Sources/Event/EventProcessor.h"
#include "GameLayer/Sources/Motion/Anim.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/Sequence/AnimActionInputTrack.h"
#include "GameLayer/Sources/Sequence/EntityAnim.h"
#include "GameLayer/Sources/Sequence/JoypadSequenceChunks.h"
#include "GameLayer/Sources/UserAction/RunningUserActions.h"
#include "KernelCom/Sources/ComBasis/CallHold.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

void InitAnimActionAbcClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_animActionAbcDescriptor(
    VYN_STRING(""), ANIM_ACTION_ABC::CLASS_ID, nullptr, static_cast<int32_t>(sizeof(ANIM_ACTION_ABC)),
    &InitAnimActionAbcClass, VYN_STRING(""), JOYPAD_SEQUENCE_ACTION_ABC::GetClassDescriptor());

// Eleven entries, 34 to 44 without a gap. InitAnimActionAbcClass installs the same range from a
// count of its own, so the two must be changed together.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE ANIM_ACTION_ABC_METHODS[] = {
    {34, "", '-'}, {35, "", '-'},    {36, "", '-'},  {37, "", '-'}, {38, "r", '-'}, {39, "", 'f'},
    {40, "iff", '-'}, {41, "si", '-'}, {42, "ri", '-'}, {43, "b", '-'}, {44, "", 'b'},
};

// Abstract: method 0 makes nothing.
int32_t ConstructAnimActionAbc(void*, void*, void*) { return 0; }

int32_t DestructAnimActionAbc(void* self, void*, void*) {
  static_cast<ANIM_ACTION_ABC*>(static_cast<KCOM::COMMUNICATOR*>(self))->~ANIM_ACTION_ABC();
  return 0;
}

template <int32_t V>
void ReadAnimActionAbcChunk(KCORE::IO_STREAM* stream, void* instance) {
  if (stream == nullptr || instance == nullptr) return;
  if (auto* action = KCOM::OfClass<ANIM_ACTION_ABC>(static_cast<KCOM::COMMUNICATOR*>(instance)))
    action->ReadChunk(*stream, V);
}

// 43 and 44 concern every running action: they need no object.
template <int32_t N>
int32_t AnimActionAbcMethod(void* self, void* result, void* arguments) {
  // The number is known at compile time, so for these two methods the code that reads self is not
  // even generated and a null self is accepted.
  if constexpr (N == ANIM_ACTION_ABC::METHOD_SET_MOUSE_INPUT_MODE) {
    SetMouseInputMode(KSERV::ARGUMENT_READER(arguments).Bool());
    return 0;
  } else if constexpr (N == ANIM_ACTION_ABC::METHOD_IS_MOUSE_INPUT_MODE) {
    KSERV::StoreBoolResult(result, IsMouseInputMode());
    return 0;
  } else {
    auto* reference = static_cast<COM_INSTANCE*>(self);
    if (reference == nullptr) return 0;
    if (ANIM_ACTION_ABC* action = ANIM_ACTION_ABC::From(*reference)) action->CallMethod(N, arguments, result);
    return 0;
  }
}

// These four are registered as events and the other seven as plain methods. Three of them are
// raised here through CallOwnMethod; the script-top text belongs to the entries AddScriptTop gives
// the unroller.
bool IsNotificationMethod(int32_t number) {
  return number == ANIM_ACTION_ABC::METHOD_ON_INPUT_BEGUN || number == ANIM_ACTION_ABC::METHOD_ON_COMPLETED ||
         number == ANIM_ACTION_ABC::METHOD_ON_FAILED || number == ANIM_ACTION_ABC::METHOD_ON_SCRIPT_TOP;
}

template <int32_t... N>
void AddAnimActionAbcMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  // The notifications are events: a script class derived from an anim
  // action gives them bodies (41 carries a text, no reference).
  ((IsNotificationMethod(N + 34) ? KSERV::AddScriptEventMethod(descriptor, N + 34, &AnimActionAbcMethod<N + 34>, {})
                                 : KSERV::AddScriptMethod(descriptor, N + 34, &AnimActionAbcMethod<N + 34>)),
   ...);
}

void InitAnimActionAbcClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructAnimActionAbc, &DestructAnimActionAbc);
  descriptor->SetAbstract();
  AddAnimActionAbcMethods(descriptor, std::make_integer_sequence<int32_t, 11>());
  // All four versions go to the same ReadChunk, which decides by version which fields are present.
  descriptor->AddChunkReader("JP_AA_ABC", 1, &ReadAnimActionAbcChunk<1>);
  descriptor->AddChunkReader("JP_AA_ABC", 2, &ReadAnimActionAbcChunk<2>);
  descriptor->AddChunkReader("JP_AA_ABC", 3, &ReadAnimActionAbcChunk<3>);
  descriptor->AddChunkReader("JP_AA_ABC", 4, &ReadAnimActionAbcChunk<4>);
}

COM_INSTANCE NewUnroller() { return ANIM_ACTION_UNROLLER::Create(); }

// The comparison is strict and works on both sides of b. A NaN progress is within nothing, so it
// counts as not yet arrived.
bool IsWithin(float a, float b) { return std::fabs(a - b) < ANIM_ACTION_ABC::PROGRESS_EPSILON; }

}  // namespace

ANIM_ACTION_ABC::ANIM_ACTION_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : JOYPAD_SEQUENCE_ACTION_ABC(descriptor, handle) {
  // Every new action gets a script GUID of its own, which StartScriptThread uses to find the
  // script. Loading a version 4 chunk replaces it.
  m_scriptGuid.Clear();
  m_scriptGuid.Generate();
  m_unroller = NewUnroller();
}

ANIM_ACTION_ABC::~ANIM_ACTION_ABC() {
  // The derived actions end the thread first, while they are whole.
  KillScriptThread();
  m_unroller.Clear();
}

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* ANIM_ACTION_ABC::GetClassDescriptor() { return &s_animActionAbcDescriptor; }

ANIM_ACTION_ABC* ANIM_ACTION_ABC::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<ANIM_ACTION_ABC>(reference.GetCommunicator(0));
}

const KSERV::SCRIPT_METHOD_SIGNATURE* ANIM_ACTION_ABC::GetMethodSignatures(int32_t& count) {
  count = static_cast<int32_t>(sizeof(ANIM_ACTION_ABC_METHODS) / sizeof(ANIM_ACTION_ABC_METHODS[0]));
  return ANIM_ACTION_ABC_METHODS;
}

// An object without a handle, such as one on the stack, gives a null reference instead of one to
// itself.
COM_INSTANCE ANIM_ACTION_ABC::SelfReference() const {
  COM_HANDLE* handle = GetHandle();
  return handle != nullptr ? COM_INSTANCE(handle) : COM_INSTANCE();
}

// Looked up from the reference on each call and possibly null, so callers test the result. A
// pointer kept across an event or script call may no longer be the action's unroller.
ANIM_ACTION_UNROLLER* ANIM_ACTION_ABC::GetUnroller() const { return ANIM_ACTION_UNROLLER::From(m_unroller); }

// An index out of range gives null, and the loops over the tracks skip a null entry instead of
// ending at it.
ANIM_ACTION_INPUT_TRACK* ANIM_ACTION_ABC::GetGestureTrack(int32_t index) const {
  if (index < 0 || index >= GetTrackCount()) return nullptr;
  return ANIM_ACTION_INPUT_TRACK::From(GetTrackReference(index));
}

// ---------------------------------------------------------------- communicator

void ANIM_ACTION_ABC::InstanciateReferences(int32_t value) {
  // A thread id stored in an image names no thread of this run.
  m_scriptThread.SetId(-1);
  m_unroller.InstanciateFromPackedID();
  JOYPAD_SEQUENCE_ACTION_ABC::InstanciateReferences(value);
}

void ANIM_ACTION_ABC::ReleaseReferences() {
  m_unroller.Clear();
  JOYPAD_SEQUENCE_ACTION_ABC::ReleaseReferences();
}

// ---------------------------------------------------------------- user action

bool ANIM_ACTION_ABC::UpdateEnding(float dtMs) {
  // Success is tested first, then failure. False means there is nothing left to wind down, which
  // is also the answer in a state that is neither.
  if ((m_sequenceState & SEQUENCE_SUCCEEDING) != 0) return UpdateCompletion(dtMs);
  if ((m_sequenceState & SEQUENCE_FAILING) != 0) return UpdateRollBack(dtMs);
  return false;
}

void ANIM_ACTION_ABC::Start() { StartWithScript(); }

// The base is started before the script thread, whose first run may already stop or restart the
// action. False tells the caller to leave the action as the script put it.
bool ANIM_ACTION_ABC::StartWithScript() {
  JOYPAD_SEQUENCE_ACTION_ABC::Start();
  return StartScriptThread();
}

// The thread is ended last, so its exit method finds the unroller and the tracks already stopped.
void ANIM_ACTION_ABC::Stop() {
  JOYPAD_SEQUENCE_ACTION_ABC::Stop();
  if (ANIM_ACTION_UNROLLER* unroller = GetUnroller()) unroller->Stop();
  for (int32_t i = 0; i < GetTrackCount(); ++i)
    if (ANIM_ACTION_INPUT_TRACK* track = GetGestureTrack(i)) track->StopMatching();
  KillScriptThread();
}

void ANIM_ACTION_ABC::PrepareDisplays() {
  JOYPAD_SEQUENCE_ACTION_ABC::PrepareDisplays();
  if (ANIM_ACTION_UNROLLER* unroller = GetUnroller()) unroller->CollectChildren(*this);
}

bool ANIM_ACTION_ABC::IsValid(VYN_STRING& error) {
  if (!JOYPAD_SEQUENCE_ACTION_ABC::IsValid(error)) return false;
  // The animations are judged only after the input has begun; before that an action without usable
  // animations still passes.
  if (m_inputBegun == 0) return true;
  ANIM_ACTION_UNROLLER* unroller = GetUnroller();
  if (unroller != nullptr && unroller->AreAnimationsValid()) return true;
  error = VYN_STRING("invalid animations");
  return false;
}

// Clears the counters of a run but keeps the limits they are measured against, and stops the
// unroller without emptying it. Derived constructors call this too, so it has to work with no
// tracks and no thread started.
void ANIM_ACTION_ABC::Reset() {
  JOYPAD_SEQUENCE_ACTION_ABC::Reset();
  m_noMovementTime = 0.0f;
  m_totalTime = 0.0f;
  m_inputBegun = 0;
  m_sequenceState = SEQUENCE_IDLE;
  if (ANIM_ACTION_UNROLLER* unroller = GetUnroller()) unroller->Stop();
  for (int32_t i = 0; i < GetTrackCount(); ++i)
    if (ANIM_ACTION_INPUT_TRACK* track = GetGestureTrack(i)) track->ResetSegment();
  KillScriptThread();
}

// Goes further than Reset: the unroller loses its content here, where Reset only stops it.
void ANIM_ACTION_ABC::ResetAll() {
  if (ANIM_ACTION_UNROLLER* unroller = GetUnroller()) unroller->Clear();
  JOYPAD_SEQUENCE_ACTION_ABC::ResetAll();
}

bool ANIM_ACTION_ABC::CanAcceptTrack(const COM_INSTANCE* track) {
  if (!JOYPAD_SEQUENCE_ACTION_ABC::CanAcceptTrack(track)) return false;
  if (!IsReferenceOfClass(*track, ANIM_ACTION_INPUT_TRACK::CLASS_ID)) return false;
  const ANIM_ACTION_INPUT_TRACK* gesture = ANIM_ACTION_INPUT_TRACK::From(*track);
  if (gesture == nullptr) return false;
  const float total = gesture->GetTotalWeight();
  // A NaN weight fails both comparisons, so such a track is refused along with negative and too
  // heavy ones.
  return total >= 0.0f && total <= ANIM_ACTION_INPUT_TRACK::MAX_TOTAL_WEIGHT;
}

// ---------------------------------------------------------------- the gesture

// The notifications below reach scripts (the action's own events, its event
// processor's), which may stop the action, let it go or change its tracks:
// each method that goes on after one holds the action, and what it uses of
// it is found again.
void ANIM_ACTION_ABC::Advance(float progress, float dtMs) {
  const COM_INSTANCE hold = KCOM::HoldAcrossEvents(this);
  // The input begins at the first progress above zero, and just once until Reset. While progress
  // stays at 0 neither block runs; a first value of 3 begins the unroller and updates it with 3 in
  // the same call.
  if (m_inputBegun == 0 && progress > 0.0f) {
    SendEvent(SEQUENCE_EVENT_INPUT_BEGUN);
    m_inputBegun = 1;
    if (ANIM_ACTION_UNROLLER* unroller = GetUnroller()) unroller->Begin();
    CallOwnMethod(METHOD_ON_INPUT_BEGUN);
  }
  // The calls above can reach scripts, so both the flag and the unroller are read afresh.
  if (m_inputBegun != 0)
    if (ANIM_ACTION_UNROLLER* unroller = GetUnroller()) unroller->Update(progress, dtMs);
}

bool ANIM_ACTION_ABC::FeedTrack(ANIM_ACTION_INPUT_TRACK* track, float dtMs, float tolerance, JOYPAD_STATE*,
                                MOUSE_STATE*) {
  if (track == nullptr) return false;
  const COM_INSTANCE holds[] = {KCOM::HoldAcrossEvents(this), KCOM::HoldAcrossEvents(track)};
  // A copy: the events sent below may reach scripts, not this list.
  const std::vector<STICK_SAMPLE> samples = GetSamples();
  // Each pass matches the stretch between two neighbouring samples, so four samples give three
  // segments. With none or one the loop is skipped and the state stays as it was.
  for (size_t i = 1; i < samples.size(); ++i) {
    track->MatchSegment(samples[i - 1], samples[i], tolerance);
    // Set before the result is known, so a finished gesture sends its event with the state already
    // at succeeding. A segment that neither fails nor finishes puts the running state back at the
    // end of the pass.
    m_sequenceState = SEQUENCE_SUCCEEDING;
    const int32_t match = track->GetMatchState();
    if (match == GESTURE_MATCH_FAILED) {
      m_sequenceState = SEQUENCE_FAILING;
      SendEvent(SEQUENCE_EVENT_WRONG_MOVE);
      break;
    }
    if (match == GESTURE_MATCH_DONE) {
      SendEvent(SEQUENCE_EVENT_GESTURE_MATCHED);
      break;
    }
    m_sequenceState = SEQUENCE_RUNNING;
  }
  // A wrong move ends the input for all tracks and applies the end modes, after which
  // UpdateRollBack has the action.
  if (m_sequenceState == SEQUENCE_FAILING) {
    EndInput();
    return false;
  }
  // Here only the track is stopped. The unroller keeps its place, and UpdateCompletion carries it
  // on to 100.
  if (m_sequenceState == SEQUENCE_SUCCEEDING) {
    track->StopMatching();
    return false;
  }
  // A frame without samples keeps the gesture going, and neither time limit counts it.
  if (samples.empty()) return true;
  const STICK_SAMPLE& last = samples.back();
  const float progress = track->GetProgress(last);
  Advance(progress, dtMs);
  // The total limit is asked first; once it has run out the no-movement time is no longer counted.
  // Both come after Advance, so the frame that begins the input already counts towards the total.
  if (CheckTotalTimeLimit(dtMs) && CheckNoMovementLimit(progress, dtMs, last)) return true;
  EndInput();
  return false;
}

bool ANIM_ACTION_ABC::CheckNoMovementLimit(float progress, float dtMs, const STICK_SAMPLE& last) {
  ANIM_ACTION_UNROLLER* unroller = GetUnroller();
  // The limit is off while the input has not begun, when it is zero, negative or NaN, and when
  // there is no entity animation to hold up.
  if (m_inputBegun == 0 || !(m_noMovementLimit > 0.0f) || unroller == nullptr || unroller->GetEntityAnimCount() == 0)
    return true;
  // A gap between the two values means the unroller is not where the stick asks it to be, so the
  // player is not held to be idle and the time starts again.
  if (std::fabs(unroller->GetProgress() - progress) > PROGRESS_EPSILON) {
    m_noMovementTime = 0.0f;
    return true;
  }
  // Each axis is compared with the last stored point, not with the previous frame, so a slow drift
  // still adds up. With a tolerance of 10 and a stored x of 50, samples at 55 and 59 count as
  // still; 61 resets the time and becomes the new point.
  if (std::fabs(m_lastStickX - last.x) > m_noMovementTolerance ||
      std::fabs(m_lastStickY - last.y) > m_noMovementTolerance) {
    m_noMovementTime = 0.0f;
    m_lastStickX = last.x;
    m_lastStickY = last.y;
    return true;
  }
  m_noMovementTime += dtMs;
  return !(m_noMovementLimit < m_noMovementTime);
}

// Movement never restarts this time. With a limit of 1000 and frames of 250 the fourth reaches
// exactly 1000 and still passes; the fifth makes 1250 and ends the input.
bool ANIM_ACTION_ABC::CheckTotalTimeLimit(float dtMs) {
  ANIM_ACTION_UNROLLER* unroller = GetUnroller();
  if (m_inputBegun == 0 || !(m_totalTimeLimit > 0.0f) || unroller == nullptr || unroller->GetEntityAnimCount() == 0)
    return true;
  m_totalTime += dtMs;
  return !(m_totalTimeLimit < m_totalTime);
}

void ANIM_ACTION_ABC::EndInput() {
  for (int32_t i = 0; i < GetTrackCount(); ++i)
    if (ANIM_ACTION_INPUT_TRACK* track = GetGestureTrack(i)) track->StopMatching();
  if (ANIM_ACTION_UNROLLER* unroller = GetUnroller()) {
    for (int32_t i = 0; i < unroller->GetEntityAnimCount(); ++i)
      if (ENTITY_ANIM* entityAnim = unroller->GetEntityAnim(i)) entityAnim->ApplyEndMode();
  }
  // A plain assignment, so the latch bits of an earlier roll-back are dropped and UpdateRollBack
  // can send its two one-time events again.
  m_sequenceState = SEQUENCE_FAILING;
}

bool ANIM_ACTION_ABC::UpdateCompletion(float dtMs) {
  const COM_INSTANCE hold = KCOM::HoldAcrossEvents(this);
  ANIM_ACTION_UNROLLER* unroller = GetUnroller();
  // A missing unroller counts as finished, and so does a camera without shots; otherwise the
  // action could never complete.
  const bool animations = unroller == nullptr || IsWithin(unroller->GetProgress(), 100.0f);
  const bool camera = unroller == nullptr || unroller->GetShotCount() == 0 ||
                      IsWithin(unroller->GetCameraProgress(), 100.0f);
  if (animations && camera) {
    // The thread's exit method may have changed the unroller.
    KillScriptThread();
    unroller = GetUnroller();
    if (unroller != nullptr) {
      unroller->Stop();
      unroller->Clear();
    }
    // The state is set before the script method and the event, so whoever is told already sees a
    // completed action. It also ends the succeeding phase, so UpdateEnding does not come back
    // here.
    m_sequenceState = SEQUENCE_COMPLETED;
    CallOwnMethod(METHOD_ON_COMPLETED);
    SendEvent(SEQUENCE_EVENT_COMPLETED);
    return false;
  }
  // Asked for on each call until both progress values have arrived. A gesture matched in its first
  // samples left FeedTrack before Advance, so in that case the input-begun notices are sent from
  // here.
  Advance(100.0f, dtMs);
  return true;
}

bool ANIM_ACTION_ABC::UpdateRollBack(float dtMs) {
  const COM_INSTANCE hold = KCOM::HoldAcrossEvents(this);
  ANIM_ACTION_UNROLLER* unroller = GetUnroller();
  bool busy = false;
  if (unroller != nullptr) {
    for (int32_t i = 0; i < unroller->GetEntityAnimCount(); ++i) {
      const ENTITY_ANIM* entityAnim = unroller->GetEntityAnim(i);
      if (entityAnim == nullptr) continue;
      // Without an end mode the animation is wound back, so it holds the action until the progress
      // is near 0.
      if (entityAnim->GetEndMode() == ENTITY_ANIM::END_MODE_NONE) {
        if (!IsWithin(unroller->GetProgress(), 0.0f)) busy = true;
      } else if (entityAnim->GetEndMode() == ENTITY_ANIM::END_MODE_PLAY_END_ANIMATION) {
        SCRIPT_ENTITY_ABC* entity = entityAnim->GetEntity();
        if (entity != nullptr && (entity->GetFlags() & SEF_SCRIPT_TIMED_ANIM) == 0 && entity->IsAnimationPlaying() &&
            entityAnim->IsCurrentAnimFinished())
          busy = true;
      }
    }
  }
  // The first latch makes this event go out once per roll-back although the method runs every
  // frame. The unroller is fetched again because the event may reach a script.
  if (!busy && (m_sequenceState & SEQUENCE_LATCH_1) == 0) {
    m_sequenceState |= SEQUENCE_LATCH_1;
    SendEvent(SEQUENCE_EVENT_AT_REST);
    unroller = GetUnroller();
  }
  // While the camera is away from 0 this returns early, so the second latch and its event wait for
  // the camera. The two events have no fixed order: animations that rest first send theirs first,
  // and a camera that is home first does the same.
  if (unroller != nullptr && !IsWithin(unroller->GetCameraProgress(), 0.0f)) {
    Advance(0.0f, dtMs);
    return true;
  }
  if ((m_sequenceState & SEQUENCE_LATCH_2) == 0) {
    m_sequenceState |= SEQUENCE_LATCH_2;
    SendEvent(SEQUENCE_EVENT_CAMERA_BACK);
    unroller = GetUnroller();
  }
  // The camera is back but an animation is not, so the unroller is still driven towards 0.
  if (busy) {
    Advance(0.0f, dtMs);
    return true;
  }
  // A receiver of the events above may have stopped or restarted the action. The failing bit is
  // then gone, and neither the unroller nor the new state may be touched.
  if ((m_sequenceState & SEQUENCE_FAILING) == 0) return false;
  KillScriptThread();
  unroller = GetUnroller();
  if (unroller != nullptr) {
    unroller->Stop();
    unroller->Clear();
  }
  // As in UpdateCompletion the final state is set first, then the script method runs, then the
  // event is sent.
  m_sequenceState = SEQUENCE_FAILED;
  CallOwnMethod(METHOD_ON_FAILED);
  SendEvent(SEQUENCE_EVENT_FAILED);
  return false;
}

// ---------------------------------------------------------------- script thread

bool ANIM_ACTION_ABC::StartScriptThread() {
  // An action without a script GUID has no thread to start and counts as started, so the caller
  // goes on with its tracks.
  return !m_scriptGuid.IsSet() || m_scriptThread.Start(m_scriptGuid.ToString(), GetHandle(), 0);
}

// Reached from Stop, Reset, both endings and the destructors, so it is often called when no thread
// is running.
void ANIM_ACTION_ABC::KillScriptThread() { m_scriptThread.Stop(GetHandle()); }

// ---------------------------------------------------------------- limits, events

void ANIM_ACTION_ABC::SetNoMovementLimit(float limit, float tolerance) {
  // Written as a negated range so that NaN is refused too. The limit itself is not tested: zero or
  // less simply switches the check off. A refused tolerance leaves both values as they were.
  if (!(tolerance >= 0.0f && tolerance <= 100.0f)) {
    LogWarning("ANIM_ACTION_ABC %d : SetNoMovementLimit refuses the tolerance %f (0 to 100)", LogId(),
               static_cast<double>(tolerance));
    return;
  }
  m_noMovementLimit = limit;
  m_noMovementTolerance = tolerance;
}

void ANIM_ACTION_ABC::SendEvent(int32_t event) {
  if (!HasEventProcessor()) return;
  EVENT_PROCESSOR::SendEvent(GetEventProcessor(), event, this);
}

void ANIM_ACTION_ABC::CallOwnMethod(int32_t number) {
  COM_HANDLE* handle = GetHandle();
  if (handle == nullptr) {
    // An action without a handle (a stack object) runs the engine's body.
    CallMethod(number, nullptr, nullptr);
    return;
  }
  // Called through the handle, so that a script class derived from the action gets to run its own
  // body for the event.
  BORROWED_INSTANCE self(handle);
  self.CallMethod(number, nullptr, nullptr);
}

// The mode belongs to the unroller class, not to one unroller, so setting it through one action
// changes it for all.
void ANIM_ACTION_ABC::SetAddressPlacementMode(int32_t mode) { ANIM_ACTION_UNROLLER::SetAddressPlacementMode(mode); }

// ---------------------------------------------------------------- the unroller

void ANIM_ACTION_ABC::CopyFrom(const ANIM_ACTION_ABC& other) {
  // Copying onto itself would have the unroller copy from itself, so it ends here. The script GUID
  // is not copied: this action goes on with its own script.
  if (&other == this) return;
  JOYPAD_SEQUENCE_ACTION_ABC::CopyFrom(other);
  // This action keeps an unroller of its own: sharing the other's would
  // let either action's Clear empty both.
  if (m_unroller.IsNull() || m_unroller == other.m_unroller) m_unroller = NewUnroller();
  ANIM_ACTION_UNROLLER* unroller = GetUnroller();
  const ANIM_ACTION_UNROLLER* source = other.GetUnroller();
  if (unroller != nullptr && source != nullptr) unroller->CopyFrom(*source);
  m_noMovementLimit = other.m_noMovementLimit;
  m_totalTimeLimit = other.m_totalTimeLimit;
  m_noMovementTolerance = other.m_noMovementTolerance;
  m_noMovementTime = other.m_noMovementTime;
  m_totalTime = other.m_totalTime;
  m_lastStickX = other.m_lastStickX;
  m_lastStickY = other.m_lastStickY;
  // Set after the unroller's content was copied, so that the owner is this action and not the
  // source. PrepareDisplays then collects the children from the tracks now in place.
  if (unroller != nullptr) unroller->SetOwner(SelfReference());
  PrepareDisplays();
}

void ANIM_ACTION_ABC::ClearAll() {
  ClearTracks();
  if (ANIM_ACTION_UNROLLER* unroller = GetUnroller()) unroller->Clear();
}

// ---------------------------------------------------------------- authoring forwarders

void ANIM_ACTION_ABC::SetSpeed(float speed) {
  if (ANIM_ACTION_UNROLLER* unroller = GetUnroller()) unroller->SetSpeed(speed);
}

float ANIM_ACTION_ABC::GetSpeed() const {
  const ANIM_ACTION_UNROLLER* unroller = GetUnroller();
  return unroller != nullptr ? unroller->GetSpeed() : 0.0f;
}

int32_t ANIM_ACTION_ABC::AddEntityAnim(const COM_INSTANCE& entityAnim) {
  ANIM_ACTION_UNROLLER* unroller = GetUnroller();
  return unroller != nullptr ? unroller->AddEntityAnim(entityAnim) : -1;
}

// Wraps the two objects in a new ENTITY_ANIM and passes on what the unroller answers. The result
// is -1 when the pair cannot be made or there is no unroller.
int32_t ANIM_ACTION_ABC::AddEntityAnimation(const COM_INSTANCE& entity, const COM_INSTANCE& animation) {
  COM_INSTANCE pair;
  if (!pair.CreateNewFromDescriptor(ENTITY_ANIM::GetClassDescriptor(), VYN_STRING(""))) return -1;
  ENTITY_ANIM* object = ENTITY_ANIM::From(pair);
  if (object == nullptr) return -1;
  object->SetAnimation(animation);
  object->SetEntity(entity);
  return AddEntityAnim(pair);
}

// Builds two layers: the engine animation goes into a new ANIM, and that ANIM is paired with the
// entity by AddEntityAnimation. The entity is not tested here. Each failure returns -1 before
// anything is added to the unroller.
int32_t ANIM_ACTION_ABC::AddEngineAnimation(const COM_INSTANCE& entity, const COM_INSTANCE& engineAnimation,
                                            bool flagA, bool flagB) {
  if (engineAnimation.IsNull() || !IsReferenceOfClass(engineAnimation, M3D::ANIM_PC::CLASS_ID)) {
    LogWarning("ANIM_ACTION_ABC %d : AddEngineAnimation refuses an engine animation that is missing or no ANIM_PC",
               LogId());
    return -1;
  }
  COM_INSTANCE animation;
  if (!animation.CreateNewFromDescriptor(ANIM::GetClassDescriptor(), VYN_STRING(""))) return -1;
  ANIM* anim = KCOM::OfClass<ANIM>(animation.GetCommunicator(0));
  if (anim == nullptr) return -1;
  anim->SetFlagA(flagA);
  anim->SetFlagB(flagB);
  anim->SetFlagC(true);
  anim->SetAnimation(engineAnimation);
  return AddEntityAnimation(entity, animation);
}

void ANIM_ACTION_ABC::AddShot(const COM_INSTANCE& shot, float length, float forwardRate, float backwardRate) {
  if (ANIM_ACTION_UNROLLER* unroller = GetUnroller()) unroller->AddShot(shot, length, forwardRate, backwardRate);
}

void ANIM_ACTION_ABC::SetViewport(const COM_INSTANCE& viewport) {
  if (ANIM_ACTION_UNROLLER* unroller = GetUnroller()) unroller->SetViewport(viewport);
}

COM_INSTANCE ANIM_ACTION_ABC::GetViewport() const {
  const ANIM_ACTION_UNROLLER* unroller = GetUnroller();
  return unroller != nullptr ? unroller->GetViewport() : COM_INSTANCE();
}

SHOT* ANIM_ACTION_ABC::GetShot(int32_t index) const {
  const ANIM_ACTION_UNROLLER* unroller = GetUnroller();
  return unroller != nullptr ? unroller->GetShot(index) : nullptr;
}

void ANIM_ACTION_ABC::AddSound(const COM_INSTANCE& sound, float position, int32_t mode) {
  if (ANIM_ACTION_UNROLLER* unroller = GetUnroller()) unroller->AddSound(sound, position, mode);
}

void ANIM_ACTION_ABC::AddMappedSound(const COM_INSTANCE& sound, float position, int32_t mode,
                                     const COM_INSTANCE& entity, float value) {
  if (ANIM_ACTION_UNROLLER* unroller = GetUnroller()) unroller->AddMappedSound(sound, position, mode, entity, value);
}

void ANIM_ACTION_ABC::AddScriptTop(const VYN_STRING& text, float position) {
  // The unroller is given a reference to this action along with the text; for an action without a
  // handle that reference is null.
  if (ANIM_ACTION_UNROLLER* unroller = GetUnroller()) unroller->AddScriptTop(text, position, SelfReference());
}

void ANIM_ACTION_ABC::AddScriptFx(const COM_INSTANCE& effect, float position, int32_t mode) {
  if (ANIM_ACTION_UNROLLER* unroller = GetUnroller()) unroller->AddScriptFx(effect, position, mode);
}

void ANIM_ACTION_ABC::ResetCharacterBlendShapes() {
  ANIM_ACTION_UNROLLER* unroller = GetUnroller();
  if (unroller == nullptr) return;
  for (int32_t i = 0; i < unroller->GetEntityAnimCount(); ++i)
    if (ENTITY_ANIM* entityAnim = unroller->GetEntityAnim(i)) entityAnim->ResetCharacterBlendShapes();
}

int32_t ANIM_ACTION_ABC::GetEntityAnimCount() const {
  const ANIM_ACTION_UNROLLER* unroller = GetUnroller();
  return unroller != nullptr ? unroller->GetEntityAnimCount() : 0;
}

int32_t ANIM_ACTION_ABC::GetShotCount() const {
  const ANIM_ACTION_UNROLLER* unroller = GetUnroller();
  return unroller != nullptr ? unroller->GetShotCount() : 0;
}

void ANIM_ACTION_ABC::SetEntityAnimAddress(const COM_INSTANCE& address, int32_t index) {
  ANIM_ACTION_UNROLLER* unroller = GetUnroller();
  // A missing unroller is reported like a bad index, with a count of 0 in the message, since
  // GetEntityAnimCount gives 0 without one.
  if (unroller == nullptr || index < 0 || index >= unroller->GetEntityAnimCount()) {
    LogWarning("ANIM_ACTION_ABC %d : SetEntityAnimAddress (%d) is outside its %d entity animations", LogId(), index,
               GetEntityAnimCount());
    return;
  }
  if (ENTITY_ANIM* entityAnim = unroller->GetEntityAnim(index)) entityAnim->SetAddress(address);
}

void ANIM_ACTION_ABC::SetAllEntityAnimAddresses(const COM_INSTANCE& address) {
  ANIM_ACTION_UNROLLER* unroller = GetUnroller();
  if (unroller == nullptr) return;
  for (int32_t i = 0; i < unroller->GetEntityAnimCount(); ++i)
    if (ENTITY_ANIM* entityAnim = unroller->GetEntityAnim(i)) entityAnim->SetAddress(address);
}

void ANIM_ACTION_ABC::SetTrackDisplayPlacement(int32_t index, float x, float y) {
  if (index < 0 || index >= GetTrackCount()) return;
  // Looked up as a JOYPAD_TRACK and not through GetGestureTrack, as moving the displays needs
  // nothing of the gesture class.
  if (JOYPAD_TRACK* track = JOYPAD_TRACK::From(GetTrackReference(index))) track->MoveDisplays(x, y);
}

// ---------------------------------------------------------------- script

void ANIM_ACTION_ABC::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER in(arguments);
  switch (number) {
    // These are the engine's own bodies for the events, run when no script class has replaced them
    // or when the action has no handle.
    case METHOD_ON_COMPLETED: OnCompleted(); return;
    case METHOD_ON_FAILED: OnFailed(); return;
    case METHOD_NOT_AVAILABLE:
      LogWarning("ANIM_ACTION_ABC %d, method 37 : not available", LogId());
      return;
    case METHOD_SET_VIEWPORT: SetViewport(in.Object()); return;
    case METHOD_GET_PROGRESS: {
      const ANIM_ACTION_UNROLLER* unroller = GetUnroller();
      KSERV::StoreResult<float>(result, unroller != nullptr ? unroller->GetProgress() : 0.0f);
      return;
    }
    case METHOD_SET_TRACK_DISPLAY_PLACEMENT: {
      // Each argument is read in its own statement to keep the order track, x, y.
      const int32_t track = in.Int();
      const float x = in.Float();
      const float y = in.Float();
      SetTrackDisplayPlacement(track, x, y);
      return;
    }
    case METHOD_SET_ENTITY_ANIM_ENTITY: {
      // An entity: any other object (the action itself) is refused, warned,
      // and the entity animation keeps its entity.
      bool refused = false;
      // A refused object comes back as none. Without the flag it would look like a request to take
      // the entity away.
      const COM_INSTANCE entity = in.ObjectOfClass(SCRIPT_ENTITY_ABC::CLASS_ID, &refused);
      const int32_t index = in.Int();
      if (ANIM_ACTION_UNROLLER* unroller = GetUnroller(); unroller != nullptr && !refused)
        unroller->SetEntityAnimEntity(entity, index);
      return;
    }
    // Script calls to these two are answered before they get here, in AnimActionAbcMethod; these
    // cases serve direct callers.
    case METHOD_SET_MOUSE_INPUT_MODE: SetMouseInputMode(in.Bool()); return;
    case METHOD_IS_MOUSE_INPUT_MODE: KSERV::StoreBoolResult(result, IsMouseInputMode()); return;
    default: return;
  }
}

// ---------------------------------------------------------------- chunk

void ANIM_ACTION_ABC::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  // Read whole first: the action changes only when everything was there.
  const int32_t head = version == 1 ? 4 : 12;
  // The head is one float in version 1 and three later, and 4 more bytes must be there for the
  // embedded unroller: 8 bytes in all for version 1, 16 for the others.
  if (SEQUENCE_CHUNKS::BytesLeft(stream) < head + 4) {
    LogWarning("ANIM_ACTION_ABC %d : \"JP_AA_ABC\" version %d chunk cut short; the action keeps what it had", LogId(),
               version);
    return;
  }
  float first = 0.0f;
  float limit = -1.0f;
  float tolerance = DEFAULT_NO_MOVEMENT_TOLERANCE;
  // Read in every version to keep the stream in step, but used only from version 3, as the total
  // time limit.
  stream.GetFloat(first);
  if (version >= 2) {
    stream.GetFloat(limit);
    stream.GetFloat(tolerance);
  }
  COM_INSTANCE unroller;
  if (!unroller.ReadEmbedded(stream, ANIM_ACTION_UNROLLER::CLASS_ID)) {
    LogWarning("ANIM_ACTION_ABC %d : \"JP_AA_ABC\" version %d holds no readable unroller; the action keeps what it had",
               LogId(), version);
    return;
  }
  GUID guid;
  guid.Assign(m_scriptGuid);
  if (version >= 4 && !guid.Read(stream)) {
    LogWarning("ANIM_ACTION_ABC %d : \"JP_AA_ABC\" version %d chunk cut short before its script GUID; the action keeps "
               "what it had",
               LogId(), version);
    return;
  }
  // A bad tolerance does not cost the whole chunk, unlike missing bytes: the default replaces it
  // and loading goes on. The negated range catches NaN as well.
  if (!(tolerance >= 0.0f && tolerance <= 100.0f)) {
    LogWarning("ANIM_ACTION_ABC %d : \"JP_AA_ABC\" version %d tolerance %f is outside 0 to 100; 10 is taken", LogId(),
               version, static_cast<double>(tolerance));
    tolerance = DEFAULT_NO_MOVEMENT_TOLERANCE;
  }
  // NaN becomes -1, and as the checks want a limit above zero that means no limit. A version 1
  // chunk has no no-movement limit, so -1 is stored for it, while the total limit of versions 1
  // and 2 keeps its present value.
  if (version >= 3) m_totalTimeLimit = std::isnan(first) ? -1.0f : first;
  m_noMovementLimit = std::isnan(limit) ? -1.0f : limit;
  m_noMovementTolerance = tolerance;
  // A null entry (class id 0) keeps an empty unroller of the action's own.
  m_unroller = unroller.IsNull() ? NewUnroller() : unroller;
  if (version >= 3)
    if (ANIM_ACTION_UNROLLER* object = GetUnroller()) object->SetOwner(SelfReference());
  // Older chunks carry no script GUID, so the action keeps the one it has.
  if (version >= 4) m_scriptGuid.Assign(guid);
}

// ---------------------------------------------------------------- image

void ANIM_ACTION_ABC::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<ANIM_ACTION_ABC>;
  // The base's fields come first; the offsets below follow them.
  JOYPAD_SEQUENCE_ACTION_ABC::BuildImageLayout(layout);
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<ANIM_ACTION_ABC, &ANIM_ACTION_ABC::m_unroller>(UNROLLER_OFFSET));
  layout.AddField(FIELDS::Value<&ANIM_ACTION_ABC::m_inputBegun>(INPUT_BEGUN_OFFSET));
  layout.AddField(FIELDS::Value<&ANIM_ACTION_ABC::m_noMovementLimit>(NO_MOVEMENT_LIMIT_OFFSET));
  layout.AddField(FIELDS::Value<&ANIM_ACTION_ABC::m_noMovementTime>(NO_MOVEMENT_TIME_OFFSET));
  layout.AddField(FIELDS::Value<&ANIM_ACTION_ABC::m_noMovementTolerance>(NO_MOVEMENT_TOLERANCE_OFFSET));
  layout.AddField(FIELDS::Value<&ANIM_ACTION_ABC::m_lastStickX>(LAST_STICK_OFFSET));
  layout.AddField(FIELDS::Value<&ANIM_ACTION_ABC::m_lastStickY>(LAST_STICK_OFFSET + 4));
  layout.AddField(FIELDS::Value<&ANIM_ACTION_ABC::m_totalTimeLimit>(TOTAL_TIME_LIMIT_OFFSET));
  layout.AddField(FIELDS::Value<&ANIM_ACTION_ABC::m_totalTime>(TOTAL_TIME_OFFSET));
  layout.AddField(FIELDS::Value<&ANIM_ACTION_ABC::m_scriptGuid>(SCRIPT_GUID_OFFSET));
  // The thread id has a place in the image but its stored value is not used: InstanciateReferences
  // sets it to -1 after loading.
  layout.AddField(KCORE::RunIdField(SCRIPT_THREAD_OFFSET));
}

}  // namespace VYN::SINT
