/*
 * Runs the prompts that ask for a push of one stick in one direction, and judges the player's
 * input against them. Start shows the arrow box and queues the prompt in its slot's pending list;
 * Update fades the box and stops the prompt when its time is over. StickInputPass turns the input
 * events into directions, and ReportStickInput takes answered prompts off the list and plays a
 * success or error sound. All prompts share one STICK_INPUT_STATE, whose pending lists hold plain
 * pointers, so a prompt has to leave them before it is destroyed.
 */
#include "GameLayer/Sources/ScriptFx/StickInputFx.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Interface2D3D/IhmRectangles.h"
#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/Input/InputSnapshots.h"
#include "GameLayer/Sources/Input/JoypadState.h"
#include "GameLayer/Sources/Pad/StickGestures.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "GameLayer/Sources/Sound/ScriptSound.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::SINT {

namespace {

void InitStickInputFxClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_stickInputFxDescriptor(VYN_STRING(""), STICK_INPUT_FX::CLASS_ID, nullptr,
                                                       static_cast<int32_t>(sizeof(STICK_INPUT_FX)),
                                                       &InitStickInputFxClass, VYN_STRING(""),
                                                       SCRIPT_FX_ABC::GetClassDescriptor());

const KCORE::REGISTERED_IMAGE_LAYOUT s_stickInputFxImage(KCORE::IMAGE_FAMILY_CLASS, STICK_INPUT_FX::CLASS_ID,
                                                         STICK_INPUT_FX::IMAGE_SIZE, "STICK_INPUT_FX",
                                                         &STICK_INPUT_FX::BuildImageLayout);

int32_t ConstructStickInputFx(void* self, void*, void* arguments) {
  new (self) STICK_INPUT_FX(&s_stickInputFxDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructStickInputFx(void* self, void*, void*) {
  static_cast<STICK_INPUT_FX*>(static_cast<KCOM::COMMUNICATOR*>(self))->~STICK_INPUT_FX();
  return 0;
}

void InitStickInputFxClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructStickInputFx, &DestructStickInputFx);
  // The chunk holds the prompt's two times, its direction and its stick slot.
  descriptor->AddChunkReader("STINPFX", 1, &STICK_INPUT_FX::ReadChunkV1);
}

// The state every stick input effect shares.
struct STICK_INPUT_STATE {
  // Slot -1 at 0, slot -2 at 1; oldest first.
  std::vector<STICK_INPUT_FX*> pending[2];
  // Holds a reference to each feedback sound while it plays; StickInputPass drops those that have
  // ended.
  std::vector<COM_INSTANCE> sounds;
  // The three input snapshots are made by StickInputPass whenever they are null, and cleared by
  // ReleaseStickInputResources.
  COM_INSTANCE joypad;
  COM_INSTANCE keyboard;
  COM_INSTANCE mouse;
  // A stick counts as armed once it was seen inside the neutral radius; a push disarms it, so
  // holding the stick over gives one report, not one per event.
  bool stickArmed[2] = {false, false};
  // Set while the left button is down and its drag has not yet given a direction.
  bool mouseArmed = false;
  // The mouse movement summed since the left button went down.
  float mouseX = 0.0f;
  float mouseY = 0.0f;
  // Counts every Start, restarts included; matched counts the pushes that answered a prompt. The
  // difference is reported as missed.
  int32_t started = 0;
  int32_t matched = 0;
};

STICK_INPUT_STATE& StickInput() {
  static STICK_INPUT_STATE state;
  return state;
}

// The pending list of slot -1 or -2; null for other slots.
std::vector<STICK_INPUT_FX*>* PendingList(int32_t slot) {
  if (slot == STICK_INPUT_FX::FIRST_STICK) return &StickInput().pending[0];
  if (slot == STICK_INPUT_FX::SECOND_STICK) return &StickInput().pending[1];
  return nullptr;
}

// Searches both lists rather than the one for the current slot, because m_stick can change after
// Start, for instance when a chunk is read. An effect that is in neither list changes nothing.
void LeavePendingLists(STICK_INPUT_FX* effect) {
  for (std::vector<STICK_INPUT_FX*>& list : StickInput().pending)
    list.erase(std::remove(list.begin(), list.end(), effect), list.end());
}

// The peak MAX_ALPHA maps to a full 255; lower values lose their fraction.
uint8_t StickInputAlphaByte(float alpha) {
  if (!(alpha > 0.0f)) return 0;
  if (alpha >= STICK_INPUT_FX::MAX_ALPHA) return 255;
  return static_cast<uint8_t>(alpha);
}

// Compares squares to spare the root. A point exactly on the radius is outside and counts as a
// push.
bool InsideNeutralRadius(float x, float y) { return x * x + y * y < STICK_INPUT_FX::NEUTRAL_RADIUS_SQUARED; }

template <typename SNAPSHOT>
SNAPSHOT* StickInputSnapshotOf(const COM_INSTANCE& reference) {
  COM_HANDLE* handle = reference.GetHandle();
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  return KCOM::OfClass<SNAPSHOT>(handle->GetCommunicator(0));
}

// An existing snapshot is kept. After a failure the reference is tried again at the next pass as
// long as it is null.
void MakeStickInputSnapshot(COM_INSTANCE& snapshot, int32_t classId) {
  if (!snapshot.IsNull()) return;
  if (!snapshot.CreateNew(classId, VYN_STRING()))
    LogWarning("StickInputPass : the input snapshot of class %d cannot be made", classId);
}

// A push of the slot's stick in direction d.
void ReportStickInput(int32_t slot, int32_t direction) {
  // The sound depends on what is waiting. A prompt of this slot with the same direction gives
  // success; prompts of this slot without a match give the error sound, and so does an empty slot
  // while the other one has prompts. With both lists empty the push is silent.
  STICK_INPUT_STATE& state = StickInput();
  GAME_CONFIG* config = GAME_CONFIG::GetInstancePointer();
  // Takes the place of both sounds when there is no configuration; being null, it ends the method
  // before anything is played.
  const COM_INSTANCE none;
  const COM_INSTANCE* sound = nullptr;
  std::vector<STICK_INPUT_FX*>* own = PendingList(slot);
  std::vector<STICK_INPUT_FX*>* other = PendingList(slot == STICK_INPUT_FX::FIRST_STICK ? STICK_INPUT_FX::SECOND_STICK
                                                                                         : STICK_INPUT_FX::FIRST_STICK);
  const COM_INSTANCE& success = config != nullptr ? config->GetSoundA() : none;
  const COM_INSTANCE& error = config != nullptr ? config->GetSoundB() : none;
  if (own != nullptr && !own->empty()) {
    sound = &error;
    // The oldest matching prompt wins. With up, left and right pending, a push to the left raises
    // matched by one, removes up and left and keeps right; up is never matched and stays in the
    // missed count.
    for (size_t i = 0; i < own->size(); ++i) {
      if ((*own)[i]->GetDirection() != direction) continue;
      ++state.matched;
      sound = &success;
      // This one and every older prompt of the slot are answered.
      own->erase(own->begin(), own->begin() + static_cast<std::ptrdiff_t>(i) + 1);
      break;
    }
  }
  if (sound == nullptr && other != nullptr && !other->empty()) sound = &error;
  // The match is already counted and the list shortened at this point, so switching the feedback
  // off silences the sound without changing the result.
  const bool feedback = config == nullptr || config->GetInputFeedbackFlag();
  // A configuration without that sound has nothing to play.
  if (!feedback || sound == nullptr || sound->IsNull()) return;
  COM_INSTANCE played;
  if (!played.CreateNewFromDescriptor(SCRIPT_SOUND::GetClassDescriptor(), VYN_STRING(""))) return;
  SCRIPT_SOUND* script = KCOM::OfClass<SCRIPT_SOUND>(played.GetCommunicator(0));
  if (script == nullptr) return;
  script->SetSoundData(*sound);
  script->Play();
  // The local reference ends with this method; the copy in the shared list keeps hold of the sound
  // while it plays.
  state.sounds.push_back(played);
}

// Reports a push once, at the first event that leaves the neutral radius after the stick was
// armed. The stick has to come back to the neutral zone before its next push counts.
void JoypadStickInputPass(JOYPAD_STATE& joypad) {
  STICK_INPUT_STATE& state = StickInput();
  bool seen[2] = {false, false};
  for (int32_t i = 0; i < joypad.GetEventCount(); ++i) {
    const uint8_t kind = joypad.GetEventKind(i);
    // Relies on the order of the event kinds: up to LEFT_Y they belong to the left stick, from
    // there up to RIGHT_Y to the right one, and higher kinds are skipped.
    if (kind > JOYPAD_EVENT::RIGHT_Y) continue;
    const int32_t stick = kind <= JOYPAD_EVENT::LEFT_Y ? 0 : 1;
    seen[stick] = true;
    const float x = stick == 0 ? joypad.GetEventLeftX(i) : joypad.GetEventRightX(i);
    const float y = stick == 0 ? joypad.GetEventLeftY(i) : joypad.GetEventRightY(i);
    // An event that finds the stick disarmed can only arm it; it is not judged as a push as well.
    if (!state.stickArmed[stick]) {
      if (InsideNeutralRadius(x, y)) state.stickArmed[stick] = true;
      continue;
    }
    const int32_t direction = STICK_INPUT_FX::GetStickDirection(x, y);
    if (direction == STICK_INPUT_FX::DIRECTION_NONE) continue;
    // A push in the wrong direction uses up the arming too, so the player must let go before
    // trying again.
    state.stickArmed[stick] = false;
    ReportStickInput(stick == 0 ? STICK_INPUT_FX::FIRST_STICK : STICK_INPUT_FX::SECOND_STICK, direction);
  }
  // A stick at rest may send no events, so its current position is used to arm it. This never
  // reports a push.
  if (!seen[0] && InsideNeutralRadius(joypad.GetLeftX(), joypad.GetLeftY())) state.stickArmed[0] = true;
  if (!seen[1] && InsideNeutralRadius(joypad.GetRightX(), joypad.GetRightY())) state.stickArmed[1] = true;
}

// Key presses need no arming: each press event is one push, and other key events are passed over.
// The key codes come from the configuration, so without one there is nothing to compare.
void KeyboardStickInputPass(KEYBOARD_STATE& keyboard) {
  GAME_CONFIG* config = GAME_CONFIG::GetInstancePointer();
  if (config == nullptr) return;
  constexpr int32_t kDirections[] = {STICK_INPUT_FX::DIRECTION_UP, STICK_INPUT_FX::DIRECTION_DOWN,
                                     STICK_INPUT_FX::DIRECTION_LEFT, STICK_INPUT_FX::DIRECTION_RIGHT};
  for (int32_t i = 0; i < keyboard.GetEventCount(); ++i) {
    if (!keyboard.IsEventPress(i)) continue;
    const int32_t key = keyboard.GetEventKey(i);
    // The search does not stop at the first hit; a key assigned to several slots or directions is
    // reported for each of them.
    for (int32_t slot : {STICK_INPUT_FX::FIRST_STICK, STICK_INPUT_FX::SECOND_STICK})
      for (int32_t direction : kDirections)
        if (key == config->GetStickKeyCode(slot, direction)) ReportStickInput(slot, direction);
  }
}

// Treats a drag with the left button held as a push of the second stick.
void MouseStickInputPass(MOUSE_STATE& mouse) {
  STICK_INPUT_STATE& state = StickInput();
  for (int32_t i = 0; i < mouse.GetEventCount(); ++i) {
    switch (mouse.GetEventKind(i)) {
      case MOUSE_EVENT::LEFT_DOWN:
        // Each press starts a new drag from zero, so movement from an earlier one does not count.
        state.mouseArmed = true;
        state.mouseX = 0.0f;
        state.mouseY = 0.0f;
        break;
      case MOUSE_EVENT::LEFT_UP: state.mouseArmed = false; break;
      case MOUSE_EVENT::MOVEMENT: {
        if (!state.mouseArmed) break;
        // Small movements add up until their sum leaves the neutral radius: deltas of 3 and 4 are
        // judged as 7, converted to stick units.
        state.mouseX += static_cast<float>(mouse.GetEventDeltaX(i));
        state.mouseY += static_cast<float>(mouse.GetEventDeltaY(i));
        const int32_t direction =
            STICK_INPUT_FX::GetStickDirection(MouseToStickX(state.mouseX), MouseToStickY(state.mouseY));
        if (direction == STICK_INPUT_FX::DIRECTION_NONE) break;
        // One drag gives one push at most; the button must be pressed again for the next.
        state.mouseArmed = false;
        ReportStickInput(STICK_INPUT_FX::SECOND_STICK, direction);
        break;
      }
      default: break;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- effect

STICK_INPUT_FX::STICK_INPUT_FX(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : SCRIPT_FX_ABC(descriptor, handle) {}

// Stop takes the box off the display and the effect out of both shared lists, and it needs the
// reference for that, so the reference is cleared last.
STICK_INPUT_FX::~STICK_INPUT_FX() {
  Stop();
  m_feedback.Clear();
}

KCOM::COMMUNICATOR_DESCRIPTOR* STICK_INPUT_FX::GetClassDescriptor() { return &s_stickInputFxDescriptor; }

STICK_INPUT_FX* STICK_INPUT_FX::From(const COM_INSTANCE& reference) {
  COM_HANDLE* handle = reference.GetHandle();
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  return KCOM::OfClass<STICK_INPUT_FX>(handle->GetCommunicator(0));
}

M3D::IHM_ELEMENT_BITMAP* STICK_INPUT_FX::GetFeedback() const {
  COM_HANDLE* handle = m_feedback.GetHandle();
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  return KCOM::OfClass<M3D::IHM_ELEMENT_BITMAP>(handle->GetCommunicator(0));
}

// Drops only the box. A waiting prompt stays in its pending list and can still be answered, and
// the next Start makes a new box.
void STICK_INPUT_FX::ReleaseReferences() {
  if (DISPLAY_MANAGER* manager = DISPLAY_MANAGER::GetInstancePointer())
    if (!m_feedback.IsNull()) manager->RemoveDisplayable(m_feedback);
  m_feedback.Clear();
}

void STICK_INPUT_FX::Start() {
  SCRIPT_FX_ABC::Start();
  GAME_CONFIG* config = GAME_CONFIG::GetInstancePointer();
  // Material and arrow are set only when the box is made. A direction changed later shows once the
  // box has been released and made again.
  if (m_feedback.IsNull() &&
      m_feedback.CreateNewFromDescriptor(M3D::IHM_ELEMENT_BITMAP::GetClassDescriptor(), VYN_STRING(""))) {
    if (M3D::IHM_ELEMENT_BITMAP* box = GetFeedback()) {
      if (config != nullptr) {
        box->SetMaterial(config->GetDirectionArrow(m_direction));
        float left = 0.0f, right = 0.0f, top = 0.0f, bottom = 0.0f;
        config->GetStickFeedbackRect(m_stick, left, right, top, bottom);
        box->SetEdges(left, right, top, bottom);
      }
      box->SetColor(COLOR(0, 127, 127, 127));
    }
  }
  m_time = 0.0f;
  ++StickInput().started;
  M3D::IHM_ELEMENT_BITMAP* box = GetFeedback();
  if (box != nullptr) box->SetStretchToScreen(false, true);
  // Only the picture depends on the feedback switch; the prompt is queued below in either case.
  if (box != nullptr && (config == nullptr || config->GetInputFeedbackFlag())) {
    DISPLAY_MANAGER* manager = DISPLAY_MANAGER::GetInstance();
    // Removing first keeps a restarted prompt from being on the display twice.
    manager->RemoveDisplayable(m_feedback);
    manager->AddDisplayable(m_feedback, true);
  }
  // A restarted prompt rejoins the end of its list, once.
  LeavePendingLists(this);
  if (std::vector<STICK_INPUT_FX*>* pending = PendingList(m_stick)) pending->push_back(this);
}

// A prompt stopped before it was answered leaves its list and stays counted as missed. An answered
// prompt is not stopped by ReportStickInput: it has left the list but stays shown until its time
// is over.
void STICK_INPUT_FX::Stop() {
  SCRIPT_FX_ABC::Stop();
  m_time = -1.0f;
  if (DISPLAY_MANAGER* manager = DISPLAY_MANAGER::GetInstancePointer())
    if (!m_feedback.IsNull()) manager->RemoveDisplayable(m_feedback);
  LeavePendingLists(this);
}

void STICK_INPUT_FX::Update() {
  // The longer of the two times decides. With a display time of 500 and a run time of 800 the box
  // has faded out at 500, but the prompt can be answered until the time passes 800. The base's
  // duration plays no part.
  if (m_time < 0.0f || m_time > std::max(m_displayTime, m_runTime)) {
    Stop();
    return;
  }
  RefreshBox();
  // Advanced after drawing, so the first frame is drawn for time 0.
  m_time += GetClampedFrameTimeMs();
}

// Display times up to MAX_ALPHA give a triangle with its peak at half the time. Longer ones rise
// over 80 ms, hold, and fall over the last 175: for 1000 ms, time 40 and time 912.5 both give half
// of MAX_ALPHA.
float STICK_INPUT_FX::ComputeAlpha(float displayTime, float time) {
  const float a = MAX_ALPHA;
  // A box without display time is never seen.
  if (!(displayTime > 0.0f)) return 0.0f;
  float alpha = 0.0f;
  if (displayTime <= a) {
    const float p = std::clamp(time * 100.0f / displayTime, 0.0f, 100.0f);
    alpha = p < 50.0f ? p * a / 50.0f : a * (2.0f - p / 50.0f);
  } else if (time < 80.0f) {
    alpha = a * time / 80.0f;
  } else if (time > displayTime - 175.0f) {
    alpha = (displayTime - time) * a / 175.0f;
  } else {
    alpha = a;
  }
  // After the display time the fall turns negative; the clamp keeps the box at 0 while the run
  // time goes on.
  return std::clamp(alpha, 0.0f, a);
}

void STICK_INPUT_FX::RefreshBox() {
  M3D::IHM_ELEMENT_BITMAP* box = GetFeedback();
  if (box == nullptr) return;
  if (GAME_CONFIG* config = GAME_CONFIG::GetInstancePointer()) {
    // The current edges are passed in, so any side left unwritten keeps its value.
    float left = box->GetLeft(), right = box->GetRight(), top = box->GetTop(), bottom = box->GetBottom();
    config->GetStickFeedbackRect(m_stick, left, right, top, bottom);
    box->SetEdges(left, right, top, bottom);
  }
  box->SetColor(COLOR(StickInputAlphaByte(ComputeAlpha(m_displayTime, m_time)), 127, 127, 127));
}

// Positive y is up. On a diagonal the order of the tests decides: outside the neutral radius (1,
// 1) is up, (1, -1) is right and (-1, -1) is down. The last return is reached only when a
// coordinate is not a number.
int32_t STICK_INPUT_FX::GetStickDirection(float x, float y) {
  if (InsideNeutralRadius(x, y)) return DIRECTION_NONE;
  if (y >= std::fabs(x)) return DIRECTION_UP;
  if (x >= std::fabs(y)) return DIRECTION_RIGHT;
  if (-y >= std::fabs(x)) return DIRECTION_DOWN;
  if (-x >= std::fabs(y)) return DIRECTION_LEFT;
  return DIRECTION_NONE;
}

void STICK_INPUT_FX::ReadChunkV1(KCORE::IO_STREAM* stream, void* instance) {
  auto* self = static_cast<STICK_INPUT_FX*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream == nullptr || self == nullptr) return;
  // Two floats and two integers of four bytes each, read in the order they are stored.
  if (stream->GetSize() - stream->GetPos() < 16) {
    LogWarning("STICK_INPUT_FX %d : \"STINPFX\" chunk cut short; nothing changes", self->LogId());
    return;
  }
  // Everything is read into locals first, so a rejected chunk leaves the effect as it was.
  float displayTime = 0.0f, runTime = 0.0f;
  int32_t direction = 0, stick = 0;
  stream->GetFloat(displayTime);
  stream->GetFloat(runTime);
  stream->GetInt(direction);
  stream->GetInt(stick);
  if (!std::isfinite(displayTime) || !std::isfinite(runTime)) {
    LogWarning("STICK_INPUT_FX %d : \"STINPFX\" holds a time that is no number; nothing changes", self->LogId());
    return;
  }
  self->m_displayTime = displayTime;
  self->m_runTime = runTime;
  self->m_direction = direction;
  // Stored without a range check. A slot that is neither stick has no pending list, so such a
  // prompt runs its time but cannot be answered.
  self->m_stick = stick;
}

void STICK_INPUT_FX::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<STICK_INPUT_FX>;
  // The base's fields come first. The feedback box has no entry, as Start makes it.
  SCRIPT_FX_ABC::BuildImageLayout(layout);
  layout.AddField(FIELDS::Value<&STICK_INPUT_FX::m_displayTime>(DISPLAY_TIME_OFFSET));
  layout.AddField(FIELDS::Value<&STICK_INPUT_FX::m_runTime>(RUN_TIME_OFFSET));
  layout.AddField(FIELDS::Value<&STICK_INPUT_FX::m_direction>(DIRECTION_OFFSET));
  layout.AddField(FIELDS::Value<&STICK_INPUT_FX::m_stick>(STICK_OFFSET));
  layout.AddField(FIELDS::Value<&STICK_INPUT_FX::m_time>(TIME_OFFSET));
}

// ---------------------------------------------------------------- pass

void StickInputPass() {
  // Works in four steps: make the snapshots that are missing, judge their events, empty them, and
  // let go of the sounds that have ended.
  STICK_INPUT_STATE& state = StickInput();
  // 1.
  MakeStickInputSnapshot(state.joypad, JOYPAD_STATE::CLASS_ID);
  MakeStickInputSnapshot(state.keyboard, KEYBOARD_STATE::CLASS_ID);
  MakeStickInputSnapshot(state.mouse, MOUSE_STATE::CLASS_ID);
  // 2.
  if (!IsStickInputSuppressed() && (!state.pending[0].empty() || !state.pending[1].empty())) {
    GAME_CONFIG* config = GAME_CONFIG::GetInstancePointer();
    // Mouse mode reads keyboard and mouse and ignores the joypad; otherwise, also without a
    // configuration, only the joypad is read. The arming flags move only in these passes, so they
    // stand still while no prompt is waiting.
    if (config != nullptr && config->GetMouseMode()) {
      if (KEYBOARD_STATE* keyboard = StickInputSnapshotOf<KEYBOARD_STATE>(state.keyboard))
        KeyboardStickInputPass(*keyboard);
      if (MOUSE_STATE* mouse = StickInputSnapshotOf<MOUSE_STATE>(state.mouse)) MouseStickInputPass(*mouse);
    } else if (JOYPAD_STATE* joypad = StickInputSnapshotOf<JOYPAD_STATE>(state.joypad)) {
      JoypadStickInputPass(*joypad);
    }
  }
  // 3. A sound played above may have run a script that cleared the game.
  if (JOYPAD_STATE* joypad = StickInputSnapshotOf<JOYPAD_STATE>(state.joypad)) joypad->ClearEvents();
  // The events are emptied even when the judging was skipped, so that old input cannot answer a
  // prompt started later. Each snapshot is looked up again because it may have been released
  // meanwhile.
  if (KEYBOARD_STATE* keyboard = StickInputSnapshotOf<KEYBOARD_STATE>(state.keyboard)) keyboard->ClearEvents();
  if (MOUSE_STATE* mouse = StickInputSnapshotOf<MOUSE_STATE>(state.mouse)) mouse->ClearEvents();
  // 4.
  std::vector<COM_INSTANCE>& sounds = state.sounds;
  sounds.erase(std::remove_if(sounds.begin(), sounds.end(),
                              [](const COM_INSTANCE& sound) {
                                // A reference that no longer leads to a SCRIPT_SOUND is dropped
                                // like a finished one.
                                auto* script = KCOM::OfClass<SCRIPT_SOUND>(sound.GetCommunicatorNoArgs());
                                return script == nullptr || !script->IsPlaying();
                              }),
               sounds.end());
}

// Uses the same switch as the choice input, so pausing either one pauses both.
void SetStickInputSuppressed(bool on) { SetChoiceInputPaused(on ? 1 : 0); }

bool IsStickInputSuppressed() { return IsChoiceInputPaused(); }

int32_t GetStickInputStarted() { return StickInput().started; }

int32_t GetStickInputMatched() { return StickInput().matched; }

// A prompt still waiting counts as missed until it is answered.
int32_t GetStickInputMissed() { return StickInput().started - StickInput().matched; }

void ResetStickInputCounters() {
  StickInput().started = 0;
  StickInput().matched = 0;
}

// Drops the snapshots and the sounds; pending prompts, arming flags and counters stay. The next
// StickInputPass makes new snapshots.
void ReleaseStickInputResources() {
  STICK_INPUT_STATE& state = StickInput();
  state.joypad.Clear();
  state.keyboard.Clear();
  state.mouse.Clear();
  std::vector<COM_INSTANCE> sounds;
  // The shared list is emptied by the swap before any sound is released, so code that runs during
  // a release finds it empty rather than half cleared.
  sounds.swap(state.sounds);
  sounds.clear();
}

int32_t GetPendingStickInputCount(int32_t slot) {
  const std::vector<STICK_INPUT_FX*>* list = PendingList(slot);
  return list != nullptr ? static_cast<int32_t>(list->size()) : 0;
}

// Index 0 is the oldest prompt. The pointer is borrowed and gives the caller no hold on the
// effect; an unknown slot or an index out of range gives null.
STICK_INPUT_FX* GetPendingStickInput(int32_t slot, int32_t index) {
  const std::vector<STICK_INPUT_FX*>* list = PendingList(slot);
  if (list == nullptr || index < 0 || static_cast<size_t>(index) >= list->size()) return nullptr;
  return (*list)[static_cast<size_t>(index)];
}

// Sounds that have ended are still counted until the next StickInputPass.
int32_t GetStickInputFeedbackSoundCount() { return static_cast<int32_t>(StickInput().sounds.size()); }

// This and the next two return null references before the first StickInputPass and after a
// release.
const COM_INSTANCE& GetStickInputJoypadSnapshot() { return StickInput().joypad; }
const COM_INSTANCE& GetStickInputKeyboardSnapshot() { return StickInput().keyboard; }
const COM_INSTANCE& GetStickInputMouseSnapshot() { return StickInput().mouse; }

}  // namespace VYN::SINT
