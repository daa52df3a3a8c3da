/*
 * Specialises the anim action for a single gesture track and registers it with its script methods
 * and chunk readers. Start runs the base's start and script thread, then sets the tracks matching;
 * each Update samples the input and passes it to the base's FeedTrack, which moves the unroller.
 * Once the gesture succeeds or fails, the shared m_sequenceState leaves the running phase and the
 * base's UpdateEnding takes over. UpdateDisplays runs apart from this, on a display clock of its
 * own. Script calls below 45 fall through to the base.
 */
#include "GameLayer/Sources/AnimAction/AnimAction.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "GameLayer/Sources/AnimAction/AnimActionUnroller.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/Sequence/AnimActionInputTrack.h"
#include "GameLayer/Sources/Sequence/EntityAnim.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

void InitAnimActionClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_animActionDescriptor(VYN_STRING(""), ANIM_ACTION::CLASS_ID, nullptr,
                                                               static_cast<int32_t>(sizeof(ANIM_ACTION)),
                                                               &InitAnimActionClass, VYN_STRING(""),
                                                               ANIM_ACTION_ABC::GetClassDescriptor());

const KCORE::REGISTERED_IMAGE_LAYOUT s_animActionImage(KCORE::IMAGE_FAMILY_CLASS, ANIM_ACTION::CLASS_ID,
                                                       ANIM_ACTION::IMAGE_SIZE, "ANIM_ACTION",
                                                       &ANIM_ACTION::BuildImageLayout);

// The numbers follow on from the base's last, 44. InitAnimActionClass installs five methods by a
// count of its own, so a new entry here needs that count raised too.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE ANIM_ACTION_METHODS[] = {
    {45, "rrbb", 'i'}, {46, "", '-'}, {47, "ff", '-'}, {48, "ri", '-'}, {49, "r", '-'},
};

// Builds the object in memory the caller supplies; the arguments pointer is taken as the new
// object's handle.
int32_t ConstructAnimAction(void* self, void*, void* arguments) {
  new (self) ANIM_ACTION(&s_animActionDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

// Self is read as a COMMUNICATOR pointer first and only then cast down, as void* carries no type
// to adjust from. The destructor runs but the memory is not freed here.
int32_t DestructAnimAction(void* self, void*, void*) {
  static_cast<ANIM_ACTION*>(static_cast<KCOM::COMMUNICATOR*>(self))->~ANIM_ACTION();
  return 0;
}

// A reader receives just a stream and an instance, so the version is carried as a template
// argument.
template <int32_t V>
void ReadAnimActionChunk(KCORE::IO_STREAM* stream, void* instance) {
  if (stream == nullptr || instance == nullptr) return;
  if (auto* action = KCOM::OfClass<ANIM_ACTION>(static_cast<KCOM::COMMUNICATOR*>(instance)))
    action->ReadActionChunk(*stream, V);
}

// A missing reference, or one to an object of another class, does nothing and leaves the result
// unwritten; the return value is 0 all the same.
template <int32_t N>
int32_t AnimActionMethod(void* self, void* result, void* arguments) {
  auto* reference = static_cast<COM_INSTANCE*>(self);
  if (reference == nullptr) return 0;
  if (ANIM_ACTION* action = ANIM_ACTION::From(*reference)) action->CallMethod(N, arguments, result);
  return 0;
}

template <int32_t... N>
void AddAnimActionMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  (KSERV::AddScriptMethod(descriptor, N + 45, &AnimActionMethod<N + 45>), ...);
}

void InitAnimActionClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructAnimAction, &DestructAnimAction);
  AddAnimActionMethods(descriptor, std::make_integer_sequence<int32_t, 5>());
  // Version 1 is registered although its content is refused, so that old data reaches the warning
  // in ReadActionChunk.
  descriptor->AddChunkReader("AAC_CHK", 1, &ReadAnimActionChunk<1>);
  descriptor->AddChunkReader("AAC_CHK", 2, &ReadAnimActionChunk<2>);
}

}  // namespace

ANIM_ACTION::ANIM_ACTION(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : ANIM_ACTION_ABC(descriptor, handle) {
  // The base constructor has already made the unroller that Reset stops. Naming the class makes
  // plain that this Reset runs, not one of a further derived class.
  ANIM_ACTION::Reset();
}

// The script's exit method runs while the action is still whole.
ANIM_ACTION::~ANIM_ACTION() { KillScriptThread(); }

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* ANIM_ACTION::GetClassDescriptor() { return &s_animActionDescriptor; }

ANIM_ACTION* ANIM_ACTION::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<ANIM_ACTION>(reference.GetCommunicator(0));
}

const KSERV::SCRIPT_METHOD_SIGNATURE* ANIM_ACTION::GetMethodSignatures(int32_t& count) {
  count = static_cast<int32_t>(sizeof(ANIM_ACTION_METHODS) / sizeof(ANIM_ACTION_METHODS[0]));
  return ANIM_ACTION_METHODS;
}

void ANIM_ACTION::InstanciateReferences(int32_t version) {
  ANIM_ACTION_ABC::InstanciateReferences(version);
  // Done after the base so that it replaces any stored radius: data of version 83 gets the
  // default, data of version 84 keeps its own.
  if (version <= LAST_VERSION_WITH_FIXED_DEAD_ZONE) SetDeadZoneRadius(DEFAULT_DEAD_ZONE_RADIUS);
}

bool ANIM_ACTION::Update(float dtMs, JOYPAD_STATE* joypad, MOUSE_STATE* mouse, KEYBOARD_STATE*) {
  if ((m_sequenceState & SEQUENCE_RUNNING) == 0 || (m_sequenceState & SEQUENCE_IDLE) != 0) return false;
  // No sample means the input was let go. EndInput leaves the state at SEQUENCE_FAILING, which
  // UpdateEnding answers with the roll-back.
  if (!SampleStick(joypad, mouse)) {
    EndInput();
    return false;
  }
  return FeedTrack(GetGestureTrack(0), dtMs, GetDeadZoneRadius(), joypad, mouse);
}

bool ANIM_ACTION::UpdateDisplays(float dtMs, JOYPAD_STATE* joypad, MOUSE_STATE* mouse, KEYBOARD_STATE* keyboard) {
  float longest = 0.0f;
  for (int32_t i = 0; i < GetTrackCount(); ++i) {
    const ANIM_ACTION_INPUT_TRACK* track = GetGestureTrack(i);
    if (track != nullptr && track->GetMatchState() != GESTURE_MATCH_IDLE)
      longest = std::max(longest, track->GetTotalDuration());
  }
  m_displayClock += dtMs;
  // The clock restarts at zero and drops the overshoot: with a longest track of 2000 and a clock
  // of 1990, a frame of 16 gives 2006 and so 0. When no track is matching, longest is 0 and the
  // clock is held at 0.
  if (longest < m_displayClock) m_displayClock = 0.0f;
  bool busy = false;
  // The call stands left of the "or" on purpose: with busy first, a busy track would keep the
  // later ones from being updated at all.
  for (int32_t i = 0; i < GetTrackCount(); ++i)
    if (ANIM_ACTION_INPUT_TRACK* track = GetGestureTrack(i))
      busy = track->UpdateTrackDisplays(m_displayClock, dtMs, joypad, mouse, keyboard) || busy;
  return busy;
}

void ANIM_ACTION::Start() {
  if (GetTrackCount() == 0) return;
  // A first run that stopped the action, or started it again, did the rest.
  if (!StartWithScript()) return;
  for (int32_t i = 0; i < GetTrackCount(); ++i)
    if (ANIM_ACTION_INPUT_TRACK* track = GetGestureTrack(i)) track->StartMatching();
}

void ANIM_ACTION::Stop() {
  ANIM_ACTION_ABC::Stop();
  // Looked up after the base's Stop, which ends the script thread; the thread's exit method may
  // have changed the unroller.
  ANIM_ACTION_UNROLLER* unroller = GetUnroller();
  if (unroller == nullptr) return;
  for (int32_t i = 0; i < unroller->GetEntityAnimCount(); ++i)
    if (const ENTITY_ANIM* entityAnim = unroller->GetEntityAnim(i))
      if (SCRIPT_ENTITY_ABC* entity = entityAnim->GetEntity()) entity->ClearMotionRequestFlag();
}

// Update feeds track 0 and no other, so a second track would never be matched.
bool ANIM_ACTION::IsValid(VYN_STRING& error) { return ANIM_ACTION_ABC::IsValid(error) && GetTrackCount() == 1; }

void ANIM_ACTION::Reset() {
  ANIM_ACTION_ABC::Reset();
  m_displayClock = 0.0f;
}

void ANIM_ACTION::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER in(arguments);
  switch (number) {
    case METHOD_ADD_ENGINE_ANIMATION: {
      // An entity and an address of their classes: any other object is
      // warned and taken as none.
      const COM_INSTANCE entity = in.ObjectOfClass(SCRIPT_ENTITY_ABC::CLASS_ID);
      // Taken without a class test because AddEngineAnimation tests for ANIM_PC itself, warns and
      // returns -1.
      const COM_INSTANCE animation = in.Object();
      // The two flags go into named values so that they are read in signature order before the
      // call.
      const bool a = in.Bool();
      const bool b = in.Bool();
      KSERV::StoreResult<int32_t>(result, AddEngineAnimation(entity, animation, a, b));
      return;
    }
    case METHOD_STOP: Stop(); return;
    case METHOD_SET_NO_MOVEMENT_LIMIT: {
      const float limit = in.Float();
      const float tolerance = in.Float();
      SetNoMovementLimit(limit, tolerance);
      return;
    }
    case METHOD_SET_ENTITY_ANIM_ADDRESS: {
      const COM_INSTANCE address = in.ObjectOfClass(ENTITY_ANIM::ADDRESS_CLASS_ID);
      SetEntityAnimAddress(address, in.Int());
      return;
    }
    case METHOD_SET_ALL_ENTITY_ANIM_ADDRESSES:
      SetAllEntityAnimAddresses(in.ObjectOfClass(ENTITY_ANIM::ADDRESS_CLASS_ID));
      return;
    // The base gets the untouched argument pointer and makes its own reader, so it starts again at
    // the first argument.
    default: ANIM_ACTION_ABC::CallMethod(number, arguments, result); return;
  }
}

void ANIM_ACTION::ReadActionChunk(KCORE::IO_STREAM&, int32_t version) {
  if (version == 1) {
    LogWarning("ANIM_ACTION %d : \"AAC_CHK\" version 1 is no longer read; re-export the action", LogId());
    return;
  }
  // The chunk holds nothing to read; it serves as the signal to lay out the prompts, so the track
  // must already be in the action when it arrives.
  if (GetTrackCount() != 1) return;
  if (ANIM_ACTION_INPUT_TRACK* track = GetGestureTrack(0)) track->LayoutGestureDisplays();
}

void ANIM_ACTION::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  ANIM_ACTION_ABC::BuildImageLayout(layout);
  // The base's fields fill the first 160 bytes; this float takes the last 4 of the 164.
  layout.AddField(KCORE::IMAGE_FIELDS<ANIM_ACTION>::Value<&ANIM_ACTION::m_displayClock>(DISPLAY_CLOCK_OFFSET));
}

}  // namespace VYN::SINT
