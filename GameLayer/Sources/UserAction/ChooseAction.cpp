/*
 * Runs a timed choice: the keys of the first track each ask for a stick slot and a direction, and
 * an answer counts only while its key's window is open. Update drives the answer side, where
 * Evaluate turns joypad, mouse or keyboard events into TakeChoice calls and FinishChoice judges
 * the misses after the last window. UpdateDisplays drives the prompt side on its own clock; it
 * sets m_shownKey, which limits what TakeChoice may accept, and moves a judged choice to its final
 * state. Start must come before either does useful work. The taken answers, stick boxes, armed
 * flags and answer sound are shared by all choose actions, so starting or stopping one clears the
 * answers of another.
 */
#include "GameLayer/Sources/UserAction/ChooseAction.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <vector>

#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/Input/InputSnapshots.h"
#include "GameLayer/Sources/Input/JoypadState.h"
#include "GameLayer/Sources/Pad/StickGestures.h"
#include "GameLayer/Sources/Sound/ScriptSound.h"
#include "GameLayer/Sources/UserAction/ButtonDisplay.h"
#include "GameLayer/Sources/UserAction/ChooseActionTrack.h"
#include "GameLayer/Sources/UserAction/RunningUserActions.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

void InitChooseActionClass(KCOM::CLASS_DESCRIPTOR* descriptor);

// The size given here is that of the object in memory. The stored image has its own size,
// IMAGE_SIZE, registered just below with the layout builder.
KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_chooseActionDescriptor(VYN_STRING(""), CHOOSE_ACTION::CLASS_ID, nullptr,
                                                                 static_cast<int32_t>(sizeof(CHOOSE_ACTION)),
                                                                 &InitChooseActionClass, VYN_STRING(""),
                                                                 JOYPAD_SEQUENCE_ACTION_ABC::GetClassDescriptor());

const KCORE::REGISTERED_IMAGE_LAYOUT s_chooseActionImage(KCORE::IMAGE_FAMILY_CLASS, CHOOSE_ACTION::CLASS_ID,
                                                         CHOOSE_ACTION::IMAGE_SIZE, "CHOOSE_ACTION",
                                                         &CHOOSE_ACTION::BuildImageLayout);

// Number, argument letters, result letter. The rows must stay in step with the nine methods, 34 to
// 42, that InitChooseActionClass registers.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE CHOOSE_ACTION_METHODS[] = {
    {34, "", 'i'},  {35, "", 'i'},   {36, "r", '-'},  {37, "b", '-'}, {38, "", '-'},
    {39, "ffffff", '-'}, {40, "ff", '-'}, {41, "ii", '-'}, {42, "", 'f'},
};

// The module state shared by every choose action.
struct CHOICE_MODULE_STATE {
  // Key indices in the order they were answered. TakeChoice checks before adding, so an index
  // appears once and the size is the number of answered keys.
  std::vector<int32_t> takenAnswers;
  // Slot -1, then slot -2.
  std::array<COM_INSTANCE, 2> stickBoxes;
  // When on, the stick boxes are hidden as soon as a choice stops or its prompts run out; when off
  // they stay until hidden explicitly.
  bool autoHide = true;
  // Left, right.
  std::array<bool, 2> stickArmed{};
  // Set by a left button press and cleared by the release or by an answer, so one press gives at
  // most one answer.
  bool mouseArmed = false;
  // Movement added up since the last left press; MousePass treats the sum as a stick position.
  float mouseSumX = 0.0f;
  float mouseSumY = 0.0f;
  // One player, created at the first answer that needs a sound and reused with new sound data
  // afterwards.
  COM_INSTANCE answerSound;
};

// Created at first use and never deleted, so no destructor releases its references at program
// exit. ClearChooseActionState is what lets go of them.
CHOICE_MODULE_STATE& ChoiceModule() {
  static CHOICE_MODULE_STATE* state = new CHOICE_MODULE_STATE();
  return *state;
}

// Builds the object in memory the caller already owns; the destruct function below likewise ends
// the object without freeing that memory.
int32_t ConstructChooseAction(void* self, void*, void* arguments) {
  new (self) CHOOSE_ACTION(&s_chooseActionDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructChooseAction(void* self, void*, void*) {
  static_cast<CHOOSE_ACTION*>(static_cast<KCOM::COMMUNICATOR*>(self))->~CHOOSE_ACTION();
  return 0;
}

// The reader callback receives no version number, so the version is baked in as a template
// argument, one instance for each registered version.
template <int32_t V>
void ReadChooseActionChunk(KCORE::IO_STREAM* stream, void* instance) {
  if (stream == nullptr || instance == nullptr) return;
  if (auto* action = KCOM::OfClass<CHOOSE_ACTION>(static_cast<KCOM::COMMUNICATOR*>(instance)))
    action->ReadChoiceChunk(*stream, V);
}

// This range must match the loop in InitChooseActionClass that marks methods static: these numbers
// run without looking at self, the others need it to be a reference to a choose action.
bool IsStaticChoiceMethod(int32_t number) { return number >= 36 && number <= 41; }

template <int32_t N>
int32_t ChooseActionMethod(void* self, void* result, void* arguments) {
  if (IsStaticChoiceMethod(N)) {
    KSERV::ARGUMENT_READER in(arguments);
    if constexpr (N == CHOOSE_ACTION::METHOD_SET_AUTO_HIDE_STICK_BOXES) {
      CHOOSE_ACTION::SetAutoHideStickBoxes(in.Bool());
    } else if constexpr (N == CHOOSE_ACTION::METHOD_HIDE_STICK_BOXES) {
      CHOOSE_ACTION::ShowStickBoxes(false);
    } else if constexpr (N == CHOOSE_ACTION::METHOD_SET_FADE_TIMES) {
      // Read into locals first because the order in which C++ evaluates call arguments is not
      // fixed, and the reader hands out values in sequence.
      const float fadeIn = in.Float();
      const float fadeOut = in.Float();
      FADING_BUTTON_DISPLAY::SetFadeTimes(fadeIn, fadeOut);
    }
    return 0;
  }
  auto* reference = static_cast<COM_INSTANCE*>(self);
  if (reference == nullptr) return 0;
  // A reference to another class yields null here, and the call then returns without writing a
  // result.
  if (CHOOSE_ACTION* action = CHOOSE_ACTION::From(*reference)) action->CallMethod(N, arguments, result);
  return 0;
}

template <int32_t... N>
void AddChooseActionMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  (KSERV::AddScriptMethod(descriptor, N + 34, &ChooseActionMethod<N + 34>), ...);
}

void InitChooseActionClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructChooseAction, &DestructChooseAction);
  AddChooseActionMethods(descriptor, std::make_integer_sequence<int32_t, 9>());
  // Must follow the registration above, since it looks up the descriptors that registration adds.
  for (int32_t number = 36; number <= 41; ++number)
    if (METHOD_DESCRIPTOR* method = descriptor->GetOwnMethodDescriptor(number)) method->SetStatic(true);
  descriptor->AddChunkReader("CA_PAR", 1, &ReadChooseActionChunk<1>);
  descriptor->AddChunkReader("CA_PAR", 2, &ReadChooseActionChunk<2>);
}

// Maps slot -1 to 0 and slot -2 to 1. Any other slot gives -1, which must be checked before it is
// used as an index.
int32_t StickBoxIndex(int32_t slot) { return slot == -1 ? 0 : (slot == -2 ? 1 : -1); }

// The first direction 1 to 4 whose rim point the stick is at; 0 for none.
int32_t ChoiceDirectionAt(float x, float y, float radius) {
  for (int32_t d = 1; d <= 4; ++d)
    if (IsAtGestureSegmentEnd(d, x, y, radius)) return d;
  return 0;
}

// Compares squares, which avoids a square root. With radius 0.5 the limit is 0.25: (0.3, 0.3)
// gives 0.18 and is centred, (0.4, 0.4) gives 0.32 and is not.
bool IsChoiceStickCentred(float x, float y, float radius) { return x * x + y * y < radius * radius; }

float ChoiceRadius() { return GAME_CONFIG::Instance()->GetChoiceValue(); }

bool ChoiceFeedbackOn() { return GAME_CONFIG::Instance()->GetInputFeedbackFlag(); }

}  // namespace

CHOOSE_ACTION::CHOOSE_ACTION(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : JOYPAD_SEQUENCE_ACTION_ABC(descriptor, handle) {}

CHOOSE_ACTION::~CHOOSE_ACTION() { m_shownDisplay.Clear(); }

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* CHOOSE_ACTION::GetClassDescriptor() { return &s_chooseActionDescriptor; }

// The handle address is tested before the communicator is fetched from it; a null reference or an
// object of another class gives null.
CHOOSE_ACTION* CHOOSE_ACTION::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<CHOOSE_ACTION>(reference.GetCommunicator(0));
}

const KSERV::SCRIPT_METHOD_SIGNATURE* CHOOSE_ACTION::GetMethodSignatures(int32_t& count) {
  count = static_cast<int32_t>(sizeof(CHOOSE_ACTION_METHODS) / sizeof(CHOOSE_ACTION_METHODS[0]));
  return CHOOSE_ACTION_METHODS;
}

void CHOOSE_ACTION::InstanciateReferences(int32_t value) {
  JOYPAD_SEQUENCE_ACTION_ABC::InstanciateReferences(value);
  m_shownDisplay.InstanciateFromPackedID();
}

// Undoes InstanciateReferences in reverse order: the own reference first, then those of the base.
void CHOOSE_ACTION::ReleaseReferences() {
  m_shownDisplay.Clear();
  JOYPAD_SEQUENCE_ACTION_ABC::ReleaseReferences();
}

// ---------------------------------------------------------------- tracks and windows

CHOOSE_ACTION_TRACK* CHOOSE_ACTION::GetChoiceTrack() const {
  if (m_tracks.empty()) return nullptr;
  return CHOOSE_ACTION_TRACK::From(m_tracks[0]);
}

// The base test runs first, and the track is dereferenced only once the base has accepted it.
bool CHOOSE_ACTION::CanAcceptTrack(const COM_INSTANCE* track) {
  return JOYPAD_SEQUENCE_ACTION_ABC::CanAcceptTrack(track) && CHOOSE_ACTION_TRACK::From(*track) != nullptr;
}

int32_t CHOOSE_ACTION::GetChoiceWindow(int32_t key) {
  CHOOSE_ACTION_TRACK* track = GetChoiceTrack();
  return track != nullptr ? track->GetChoiceWindow(key) : 0;
}

void CHOOSE_ACTION::SetChoiceWindow(int32_t key, int32_t windowMs) {
  if (CHOOSE_ACTION_TRACK* track = GetChoiceTrack()) track->SetChoiceWindow(key, windowMs);
}

float CHOOSE_ACTION::GetKeyStart(int32_t key) const {
  CHOOSE_ACTION_TRACK* track = GetChoiceTrack();
  return track != nullptr && track->IsKeyIndex(key) ? track->GetKeyStartTime(key) : 0.0f;
}

// Both ends are inclusive. A key starting at 1000 with a window of 600 can still be answered at
// 1600 but not after. A window shorter than WINDOW_OPENING_MS never opens.
bool CHOOSE_ACTION::IsWindowOpen(int32_t key, float start) {
  const float window = static_cast<float>(GetChoiceWindow(key));
  return start + WINDOW_OPENING_MS <= m_elapsed && m_elapsed <= start + window;
}

// Looks at the last key alone: its start plus its own window. Without a track or keys the result
// is 0, so Evaluate reports the end as soon as any time has passed.
float CHOOSE_ACTION::GetLastWindowEnd() {
  CHOOSE_ACTION_TRACK* track = GetChoiceTrack();
  if (track == nullptr || track->GetKeyCount() == 0) return 0.0f;
  const int32_t last = track->GetKeyCount() - 1;
  return track->GetKeyStartTime(last) + static_cast<float>(track->GetChoiceWindow(last));
}

// Gives -1 unless the action has exactly one track and it is a choice track.
float CHOOSE_ACTION::GetChoiceTrackDuration() {
  if (GetTrackCount() != 1) return -1.0f;
  CHOOSE_ACTION_TRACK* track = GetChoiceTrack();
  return track != nullptr ? track->GetTotalDuration() : -1.0f;
}

// ---------------------------------------------------------------- answers

void CHOOSE_ACTION::TakeChoice(int32_t slot, int32_t direction) {
  CHOOSE_ACTION_TRACK* track = GetChoiceTrack();
  if (track == nullptr) return;
  GAME_CONFIG* config = GAME_CONFIG::Instance();
  CHOICE_MODULE_STATE& module = ChoiceModule();
  COM_INSTANCE sound;
  bool chosen = false;
  bool wrong = false;
  float start = 0.0f;
  // Walks the keys while adding up their durations, so keyStart is the sum of the durations before
  // the key. Keys below m_nextAnswer are passed over but still add their duration.
  for (int32_t key = 0; key < track->GetKeyCount(); ++key) {
    const float keyStart = start;
    start += track->GetKeyDuration(key);
    if (key < m_nextAnswer || !IsWindowOpen(key, keyStart)) continue;
    // A key whose prompt has not come up yet cannot be answered, even if its window is open. With
    // m_shownKey negative the prompts are over and this limit is lifted.
    if (m_shownKey >= 0 && key > m_shownKey) continue;
    if (track->GetKeyCode(key) == slot && track->GetKeyValue(key) == direction) {
      if (!IsAnswerTaken(key)) module.takenAnswers.push_back(key);
      // Answers only move forward. If keys 0 and 1 are both open and the input matches key 1,
      // m_nextAnswer becomes 2; key 0 can no longer be taken and will count as missed.
      m_nextAnswer = key + 1;
      sound = !config->GetSoundA().IsNull() ? config->GetSoundA() : config->GetSoundB();
      chosen = true;
      break;
    }
    // Only remembered here, because a later open key may still match. A wrong answer leaves
    // m_nextAnswer alone, so the player can try again while the window lasts.
    wrong = true;
  }
  // Here chosen means only that there is a sound to play; nothing is recorded as taken. If no
  // window was open, both flags are false and the input passes silently.
  if (wrong && !chosen) {
    sound = config->GetSoundB();
    chosen = true;
  }
  // The answer is already recorded at this point, so a missing sound or feedback being off affects
  // what is heard and not the outcome.
  if (!chosen || sound.IsNull() || !config->GetInputFeedbackFlag()) return;
  if (module.answerSound.IsNull() &&
      !module.answerSound.CreateNewFromDescriptor(SCRIPT_SOUND::GetClassDescriptor(), VYN_STRING("")))
    return;
  if (auto* player = KCOM::OfClass<SCRIPT_SOUND>(module.answerSound.GetCommunicator(0))) {
    player->SetSoundData(sound);
    player->Play();
  }
}

int32_t CHOOSE_ACTION::CountMissedChoices() {
  CHOOSE_ACTION_TRACK* track = GetChoiceTrack();
  if (track == nullptr) return 0;
  int32_t missed = 0;
  float start = 0.0f;
  for (int32_t key = 0; key < track->GetKeyCount(); ++key) {
    const float window = static_cast<float>(track->GetChoiceWindow(key));
    // Strictly later than the end, matching the inclusive end in IsWindowOpen: a key is never open
    // and missed at once. With starts 0 and 1000 and windows of 800, two untaken keys give 1 at
    // time 1800 and 2 at 1801.
    if (m_elapsed > start + window && !IsAnswerTaken(key)) ++missed;
    start += track->GetKeyDuration(key);
  }
  return missed;
}

void CHOOSE_ACTION::FinishChoice() {
  CHOOSE_ACTION_TRACK* track = GetChoiceTrack();
  const int32_t allowed = track != nullptr ? track->GetAllowedMisses() : 0;
  // Misses up to the allowed number still succeed: with 1 allowed, 1 miss passes and 2 fail.
  const bool failed = CountMissedChoices() > allowed;
  // If the prompts have already run out, the final state is set at once, since UpdateDisplays has
  // nothing left to wait for. Otherwise an intermediate state lets the remaining prompts play, and
  // UpdateDisplays completes the change.
  if (m_shownKey < 0) {
    if (ChoiceModule().autoHide) ShowStickBoxes(false);
    m_sequenceState = failed ? SEQUENCE_FAILED : SEQUENCE_COMPLETED;
  } else {
    m_sequenceState = failed ? SEQUENCE_FAILING : SEQUENCE_SUCCEEDING;
  }
}

// ---------------------------------------------------------------- passes

void CHOOSE_ACTION::JoypadPass(JOYPAD_STATE* joypad) {
  if (joypad == nullptr) return;
  CHOICE_MODULE_STATE& module = ChoiceModule();
  const float radius = ChoiceRadius();
  std::array<bool, 2> moved{};
  for (int32_t e = 0; e < joypad->GetEventCount(); ++e) {
    const uint8_t kind = joypad->GetEventKind(e);
    // Relies on the stick axis kinds being the lowest event values, up to RIGHT_Y. What passes and
    // is not a right axis is read as the left stick.
    if (kind > JOYPAD_EVENT::RIGHT_Y) continue;
    const bool right = kind == JOYPAD_EVENT::RIGHT_X || kind == JOYPAD_EVENT::RIGHT_Y;
    const size_t stick = right ? 1 : 0;
    const float x = right ? joypad->GetEventRightX(e) : joypad->GetEventLeftX(e);
    const float y = right ? joypad->GetEventRightY(e) : joypad->GetEventLeftY(e);
    moved[stick] = true;
    // A stick must return to the centre before it can answer again, so holding it in a direction
    // counts once. The flag outlives a single action: a stick still held over when the next choice
    // starts gives nothing until it is centred.
    if (!module.stickArmed[stick]) {
      if (!IsChoiceStickCentred(x, y, radius)) continue;
      module.stickArmed[stick] = true;
    }
    const int32_t direction = ChoiceDirectionAt(x, y, radius);
    if (direction == 0) continue;
    module.stickArmed[stick] = false;
    TakeChoice(right ? -2 : -1, direction);
  }
  // A stick without events in this pass is judged by its current position, so one already resting
  // at the centre is armed too.
  if (!moved[0] && IsChoiceStickCentred(joypad->GetLeftX(), joypad->GetLeftY(), radius)) module.stickArmed[0] = true;
  if (!moved[1] && IsChoiceStickCentred(joypad->GetRightX(), joypad->GetRightY(), radius))
    module.stickArmed[1] = true;
}

void CHOOSE_ACTION::KeyboardPass(KEYBOARD_STATE* keyboard) {
  if (keyboard == nullptr) return;
  // Slot and direction, the same pairs TakeChoice receives. The loop does not stop at the first
  // match, so a key bound to several pairs answers for each of them.
  static constexpr int32_t PAIRS[8][2] = {{-1, 1}, {-1, 3}, {-1, 4}, {-1, 2}, {-2, 1}, {-2, 3}, {-2, 4}, {-2, 2}};
  GAME_CONFIG* config = GAME_CONFIG::Instance();
  for (int32_t e = 0; e < keyboard->GetEventCount(); ++e) {
    if (!keyboard->IsEventPress(e)) continue;
    const int32_t key = keyboard->GetEventKey(e);
    for (const auto& pair : PAIRS)
      if (config->GetStickKeyCode(pair[0], pair[1]) == key) TakeChoice(pair[0], pair[1]);
  }
}

void CHOOSE_ACTION::MousePass(MOUSE_STATE* mouse) {
  if (mouse == nullptr) return;
  CHOICE_MODULE_STATE& module = ChoiceModule();
  const float radius = ChoiceRadius();
  for (int32_t e = 0; e < mouse->GetEventCount(); ++e) {
    switch (mouse->GetEventKind(e)) {
      case MOUSE_EVENT::LEFT_DOWN:
        module.mouseArmed = true;
        module.mouseSumX = 0.0f;
        module.mouseSumY = 0.0f;
        break;
      case MOUSE_EVENT::LEFT_UP: module.mouseArmed = false; break;
      case MOUSE_EVENT::MOVEMENT: {
        // Movement outside a press is ignored and not added to the sums.
        if (!module.mouseArmed) break;
        module.mouseSumX += static_cast<float>(mouse->GetEventDeltaX(e));
        module.mouseSumY += static_cast<float>(mouse->GetEventDeltaY(e));
        const int32_t direction =
            ChoiceDirectionAt(MouseToStickX(module.mouseSumX), MouseToStickY(module.mouseSumY), radius);
        if (direction == 0) break;
        module.mouseArmed = false;
        // The mouse stands in for slot -2, the one JoypadPass uses for the right stick; slot -1 is
        // reached by the keyboard in this mode.
        TakeChoice(-2, direction);
        break;
      }
      default: break;
    }
  }
}

bool CHOOSE_ACTION::Evaluate(float dtMs, JOYPAD_STATE* joypad, MOUSE_STATE* mouse, KEYBOARD_STATE* keyboard) {
  if (IsMouseInputMode()) {
    KeyboardPass(keyboard);
    MousePass(mouse);
  } else {
    JoypadPass(joypad);
  }
  // Time advances after the inputs are handled, so answers are judged against the time reached by
  // the previous update. The result turns false once that time is past the last window.
  m_elapsed += dtMs;
  return m_elapsed <= GetLastWindowEnd();
}

// ---------------------------------------------------------------- user action

bool CHOOSE_ACTION::Update(float dtMs, JOYPAD_STATE* joypad, MOUSE_STATE* mouse, KEYBOARD_STATE* keyboard) {
  // Stop sets both values this tests, so a stopped action goes to the lines at the bottom. A
  // judged one returns false without being evaluated a second time.
  if (m_nextAnswer >= 0 && m_sequenceState != SEQUENCE_IDLE) {
    if (m_sequenceState != SEQUENCE_RUNNING) return false;
    if (Evaluate(dtMs, joypad, mouse, keyboard)) return true;
    FinishChoice();
    return false;
  }
  if (ChoiceModule().autoHide) ShowStickBoxes(false);
  return false;
}

bool CHOOSE_ACTION::UpdateDisplays(float dtMs, JOYPAD_STATE* joypad, MOUSE_STATE* mouse, KEYBOARD_STATE* keyboard) {
  // With the input-feedback flag off nothing is drawn, but the prompt
  // timeline still runs: it says which answers may be given and when a
  // finished choice reaches its final state.
  const bool feedback = ChoiceFeedbackOn();
  CHOOSE_ACTION_TRACK* track = GetChoiceTrack();
  if (feedback) {
    if (track != nullptr) track->SetupDisplays();
    PlaceStickBoxes();
  }
  // Comes after the setup above, so the stick boxes keep following the configured rectangles even
  // when no choice is in progress.
  if (m_sequenceState == SEQUENCE_IDLE || m_sequenceState == SEQUENCE_COMPLETED ||
      m_sequenceState == SEQUENCE_FAILED)
    return false;
  // Separate from m_elapsed, which stops once the choice is judged; this clock runs on while the
  // state is succeeding or failing, so the last prompts can finish.
  m_displayTime += dtMs;
  JOYPAD_TRACK_KEY found;
  m_shownKey = track != nullptr ? track->FindKeyAtTime(m_displayTime, found) : -1;
  // An empty display makes the comparison below differ from the one still shown, which gets it
  // hidden when the track has run out.
  if (m_shownKey < 0) found.display.Clear();
  // Compares displays, not keys: two consecutive keys sharing one display cause no hide and show
  // between them.
  if (feedback && found.display != m_shownDisplay) {
    const COM_INSTANCE old = m_shownDisplay;
    if (JOYPAD_DISPLAY_ABC* display = JOYPAD_DISPLAY_ABC::From(old)) display->Hide();
    if (JOYPAD_DISPLAY_ABC* display = JOYPAD_DISPLAY_ABC::From(found.display)) display->Show();
  }
  if (feedback) m_shownDisplay = found.display;
  if (m_shownKey >= 0) {
    if (feedback && track != nullptr) {
      for (int32_t key = 0; key < track->GetKeyCount(); ++key) {
        const COM_INSTANCE display = track->GetKeyDisplay(key);
        if (JOYPAD_DISPLAY_ABC* object = JOYPAD_DISPLAY_ABC::From(display))
          object->Update(dtMs, track->GetKeyValue(key), joypad, mouse, keyboard);
      }
    }
    return true;
  }
  if (ChoiceModule().autoHide) ShowStickBoxes(false);
  // A choice that is still running is left alone here. FinishChoice will see the negative
  // m_shownKey and set the final state itself.
  if (m_sequenceState == SEQUENCE_SUCCEEDING) m_sequenceState = SEQUENCE_COMPLETED;
  if (m_sequenceState == SEQUENCE_FAILING) m_sequenceState = SEQUENCE_FAILED;
  return false;
}

void CHOOSE_ACTION::Start() {
  // Must come first: Stop hides the prompt held in m_shownDisplay, which is cleared a few lines
  // below, and it resets the fields that are set next.
  Stop();
  m_nextAnswer = 0;
  // Until the first UpdateDisplays finds the real key, only key 0 can be answered.
  m_shownKey = 0;
  m_elapsed = 0.0f;
  m_displayTime = 0.0f;
  m_sequenceState = SEQUENCE_RUNNING;
  ChoiceModule().takenAnswers.clear();
  m_shownDisplay.Clear();
  if (m_tracks.empty()) return;
  ShowStickBoxes(true);
  if (CHOOSE_ACTION_TRACK* track = GetChoiceTrack()) {
    track->AssignButtons();
    track->SetupDisplays();
  }
  USER_ACTION_ABC::Start();
}

// Leaves m_shownDisplay set, so a later Start hides it once more before clearing it. The -1 in
// m_nextAnswer is what tells Update that nothing is in progress.
void CHOOSE_ACTION::Stop() {
  const COM_INSTANCE shown = m_shownDisplay;
  if (JOYPAD_DISPLAY_ABC* display = JOYPAD_DISPLAY_ABC::From(shown)) display->Hide();
  if (ChoiceModule().autoHide) ShowStickBoxes(false);
  m_shownKey = -1;
  m_nextAnswer = -1;
  m_sequenceState = SEQUENCE_IDLE;
  ChoiceModule().takenAnswers.clear();
}

// ---------------------------------------------------------------- module state

int32_t CHOOSE_ACTION::GetTakenAnswerCount() { return static_cast<int32_t>(ChoiceModule().takenAnswers.size()); }

bool CHOOSE_ACTION::IsAnswerTaken(int32_t key) {
  const std::vector<int32_t>& taken = ChoiceModule().takenAnswers;
  return std::find(taken.begin(), taken.end(), key) != taken.end();
}

bool CHOOSE_ACTION::GetAutoHideStickBoxes() { return ChoiceModule().autoHide; }

void CHOOSE_ACTION::SetAutoHideStickBoxes(bool on) { ChoiceModule().autoHide = on; }

void CHOOSE_ACTION::ShowStickBoxes(bool show) {
  // Applies to hiding as well: with feedback off, boxes that are already shown stay as they are.
  if (!ChoiceFeedbackOn()) return;
  CHOICE_MODULE_STATE& module = ChoiceModule();
  GAME_CONFIG* config = GAME_CONFIG::Instance();
  for (int32_t slot = -1; slot >= -2; --slot) {
    COM_INSTANCE& box = module.stickBoxes[static_cast<size_t>(StickBoxIndex(slot))];
    // The boxes are made on the first call, even one that hides, and are then kept for all choose
    // actions. If creation fails the reference stays null and the next call tries again.
    if (box.IsNull()) {
      box = BASIC_BUTTON_DISPLAY::Create();
      if (BASIC_BUTTON_DISPLAY* button = BASIC_BUTTON_DISPLAY::From(box)) {
        float left = 0.0f, right = 0.0f, top = 0.0f, bottom = 0.0f;
        config->GetStickFeedbackRect(slot, left, right, top, bottom);
        button->SetRect(left, right, top, bottom);
        button->SetDuration(1.0f);
        button->SetPicture(config->GetDirectionArrowBase());
      }
    }
  }
  for (const COM_INSTANCE& box : module.stickBoxes) {
    // The copy holds a reference of its own while the button is being called.
    const COM_INSTANCE held = box;
    if (BASIC_BUTTON_DISPLAY* button = BASIC_BUTTON_DISPLAY::From(held)) {
      if (show)
        button->Show();
      else
        button->Hide();
    }
  }
}

void CHOOSE_ACTION::PlaceStickBoxes() {
  GAME_CONFIG* config = GAME_CONFIG::Instance();
  for (int32_t slot = -1; slot >= -2; --slot) {
    BASIC_BUTTON_DISPLAY* button =
        BASIC_BUTTON_DISPLAY::From(ChoiceModule().stickBoxes[static_cast<size_t>(StickBoxIndex(slot))]);
    if (button == nullptr) continue;
    // The current rectangle is the starting value, so a side that GetStickFeedbackRect does not
    // write keeps its place.
    float left = button->GetLeft(), right = button->GetRight(), top = button->GetTop(), bottom = button->GetBottom();
    config->GetStickFeedbackRect(slot, left, right, top, bottom);
    button->SetRect(left, right, top, bottom);
  }
}

// For a slot other than -1 or -2 the result is a null reference, as it is while the box has not
// been created.
COM_INSTANCE CHOOSE_ACTION::GetStickBox(int32_t slot) {
  const int32_t index = StickBoxIndex(slot);
  return index >= 0 ? ChoiceModule().stickBoxes[static_cast<size_t>(index)] : COM_INSTANCE();
}

COM_INSTANCE CHOOSE_ACTION::GetAnswerSound() { return ChoiceModule().answerSound; }

// Returns the shared state to its starting values except for the auto-hide setting, which is kept.
// The boxes and the sound player are created again when next needed.
void ClearChooseActionState() {
  CHOICE_MODULE_STATE& module = ChoiceModule();
  // Hidden first: a box outliving its reference must not stay listed.
  for (COM_INSTANCE& box : module.stickBoxes) {
    const COM_INSTANCE held = box;
    if (BASIC_BUTTON_DISPLAY* button = BASIC_BUTTON_DISPLAY::From(held)) button->Hide();
    box.Clear();
  }
  module.answerSound.Clear();
  module.takenAnswers.clear();
  module.stickArmed = {};
  module.mouseArmed = false;
  module.mouseSumX = 0.0f;
  module.mouseSumY = 0.0f;
}

// ---------------------------------------------------------------- script, chunks

void CHOOSE_ACTION::CallMethod(int32_t number, void*, void* result) {
  switch (number) {
    case METHOD_GET_TAKEN_ANSWER_COUNT: KSERV::StoreResult<int32_t>(result, GetTakenAnswerCount()); return;
    case METHOD_COUNT_MISSED_CHOICES: KSERV::StoreResult<int32_t>(result, CountMissedChoices()); return;
    case METHOD_GET_CHOICE_TRACK_DURATION: KSERV::StoreResult<float>(result, GetChoiceTrackDuration()); return;
    default: return;
  }
}

void CHOOSE_ACTION::ReadChoiceChunk(KCORE::IO_STREAM& stream, int32_t version) {
  // Version 1 holds a single byte, which is read to move the stream on and then dropped. Nothing
  // is read for version 2.
  if (version != 1) return;
  if (int64_t(stream.GetSize()) - stream.GetPos() < 1) {
    LogWarning("CHOOSE_ACTION %d : \"CA_PAR\" version 1 chunk cut short", LogId());
    return;
  }
  char unused = 0;
  stream.GetChar(unused);
}

void CHOOSE_ACTION::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<CHOOSE_ACTION>;
  // The base fields come first, then the own ones at their fixed offsets. A field added to the
  // class is not part of the stored image until it is listed here.
  JOYPAD_SEQUENCE_ACTION_ABC::BuildImageLayout(layout);
  layout.AddField(FIELDS::Value<&CHOOSE_ACTION::m_nextAnswer>(NEXT_ANSWER_OFFSET));
  layout.AddField(FIELDS::Value<&CHOOSE_ACTION::m_shownKey>(SHOWN_KEY_OFFSET));
  layout.AddField(FIELDS::Value<&CHOOSE_ACTION::m_elapsed>(ELAPSED_OFFSET));
  layout.AddField(FIELDS::Value<&CHOOSE_ACTION::m_displayTime>(DISPLAY_TIME_OFFSET));
  layout.AddField(
      KCOM::DATA_BANK_IMAGE::ReferenceField<CHOOSE_ACTION, &CHOOSE_ACTION::m_shownDisplay>(SHOWN_DISPLAY_OFFSET));
}

}  // namespace VYN::SINT
