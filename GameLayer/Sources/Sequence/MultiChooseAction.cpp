/*
 * Runs a choice between several gesture tracks: the first track whose current key the player
 * answers is chosen, the others stop their displays, and the rest of the chosen gesture is
 * followed to success or failure. Start must come first, since it sets the match state and makes
 * the cursor; Update then handles input and UpdateDisplays the prompts and cursor. Progress is
 * split between m_chosenTrack (negative while nothing is chosen), m_matchState and each track's
 * own segment. Cursors live outside the actions in one list keyed by action address, so an action
 * must take its record out before it goes.
 */
#include "GameLayer/Sources/Sequence/MultiChooseAction.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "3DEngine/Sources/Interface2D3D/IhmRectangles.h"
#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/Input/InputSnapshots.h"
#include "GameLayer/Sources/Input/JoypadState.h"
#include "GameLayer/Sources/Pad/StickGestures.h"
#include "GameLayer/Sources/UserAction/BackgroundPictureDisplay.h"
#include "GameLayer/Sources/UserAction/ChooseActionTrack.h"
#include "GameLayer/Sources/UserAction/ExtraDisplayAbc.h"
#include "GameLayer/Sources/UserAction/JoypadDisplayAbc.h"
#include "GameLayer/Sources/UserAction/RunningUserActions.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"

namespace VYN::SINT {

namespace {

void InitMultiChooseClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_multiChooseDescriptor(VYN_STRING(""), MULTI_CHOOSE_ACTION::CLASS_ID, nullptr,
                                                                static_cast<int32_t>(sizeof(MULTI_CHOOSE_ACTION)),
                                                                &InitMultiChooseClass, VYN_STRING(""),
                                                                JOYPAD_SEQUENCE_ACTION_ABC::GetClassDescriptor());

void InitMultiChooseClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<MULTI_CHOOSE_ACTION, &s_multiChooseDescriptor>(descriptor);
  // Version 1 is registered although ReadChunk takes nothing from it: the action has no parameters
  // of its own to load.
  KCOM::CLASS_REGISTRATION::AddChunkReaders<MULTI_CHOOSE_ACTION>(descriptor, "MCA_PAR",
                                                                 std::integer_sequence<int32_t, 1>());
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_multiChooseImage(KCORE::IMAGE_FAMILY_CLASS, MULTI_CHOOSE_ACTION::CLASS_ID,
                                                        MULTI_CHOOSE_ACTION::IMAGE_SIZE, "MULTI_CHOOSE_ACTION",
                                                        &MULTI_CHOOSE_ACTION::BuildImageLayout);

// One started action's stick cursor.
struct STICK_CURSOR_RECORD {
  // Used only as a key to compare with, never followed.
  const MULTI_CHOOSE_ACTION* action = nullptr;
  // Whether the bitmap is listed for drawing. In mouse mode it also carries the held state of the
  // left button from one update to the next.
  bool shown = false;
  COM_INSTANCE bitmap;
};

// Adding or erasing a record can move the others, so a pointer from FindStickCursor must not be
// kept across CreateStickCursor or RemoveStickCursor.
std::vector<STICK_CURSOR_RECORD>& StickCursors() {
  static std::vector<STICK_CURSOR_RECORD> records;
  return records;
}

// The mouse motion of the mouse cursor pass, shared by every action.
float s_cursorMouseX = 0.0f;
float s_cursorMouseY = 0.0f;

STICK_CURSOR_RECORD* FindStickCursor(const MULTI_CHOOSE_ACTION* action) {
  for (STICK_CURSOR_RECORD& record : StickCursors())
    if (record.action == action) return &record;
  return nullptr;
}

// Null when the bitmap could not be created or is gone; callers then skip the drawing step.
M3D::IHM_ELEMENT_BITMAP* CursorBitmap(const COM_INSTANCE& reference) {
  COM_HANDLE* handle = reference.GetHandle();
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  return KCOM::OfClass<M3D::IHM_ELEMENT_BITMAP>(handle->GetCommunicator(0));
}

// Listed in the centred 4:3 area, in front (priority 1).
void ShowStickCursor(STICK_CURSOR_RECORD& record) {
  if (M3D::IHM_ELEMENT_BITMAP* bitmap = CursorBitmap(record.bitmap)) {
    bitmap->SetStretchToScreen(false, true);
    bitmap->SetPriority(1.0f);
  }
  // Callers test shown before coming here, so a cursor is listed once per showing; UnlistElement
  // is the counterpart.
  EXTRA_DISPLAY_ABC::ListElement(record.bitmap);
  record.shown = true;
}

}  // namespace

MULTI_CHOOSE_ACTION::MULTI_CHOOSE_ACTION(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : JOYPAD_SEQUENCE_ACTION_ABC(descriptor, handle) {}

// The list would otherwise keep a record with the address of a destroyed action, which a later
// action at the same address would take for its own.
MULTI_CHOOSE_ACTION::~MULTI_CHOOSE_ACTION() { RemoveStickCursor(); }

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* MULTI_CHOOSE_ACTION::GetClassDescriptor() { return &s_multiChooseDescriptor; }

MULTI_CHOOSE_ACTION* MULTI_CHOOSE_ACTION::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<MULTI_CHOOSE_ACTION>(reference.GetCommunicator(0));
}

// Answers null for a negative index too, the value m_chosenTrack has while nothing is chosen.
CHOOSE_ACTION_TRACK* MULTI_CHOOSE_ACTION::GetChoiceTrack(int32_t index) const {
  if (index < 0 || index >= GetTrackCount()) return nullptr;
  return CHOOSE_ACTION_TRACK::From(GetTrackReference(index));
}

void MULTI_CHOOSE_ACTION::ReleaseReferences() {
  JOYPAD_SEQUENCE_ACTION_ABC::ReleaseReferences();
  // May run again in Stop or the destructor; with the record gone, RemoveStickCursor does nothing.
  RemoveStickCursor();
}

bool MULTI_CHOOSE_ACTION::CanAcceptTrack(const COM_INSTANCE* track) {
  // The base decides first, and the track pointer is read only after it has accepted the track.
  if (!JOYPAD_SEQUENCE_ACTION_ABC::CanAcceptTrack(track)) return false;
  const COM_HANDLE* handle = track->GetHandle();
  const KCOM::CLASS_DESCRIPTOR* descriptor = handle != nullptr ? handle->GetClassDescriptor() : nullptr;
  return descriptor != nullptr && descriptor->IsKindOf(CHOICE_TRACK_CLASS_ID);
}

// ---------------------------------------------------------------- running

void MULTI_CHOOSE_ACTION::Start() {
  JOYPAD_SEQUENCE_ACTION_ABC::Start();
  m_displayTime = 0.0f;
  // State 1 waits for a movement that begins the current segment, 2 follows the gesture, 3 is
  // completed and 4 failed; Stop puts it to 0, in which FollowChosenGesture does nothing.
  m_matchState = 1;
  for (int32_t i = 0; i < GetTrackCount(); ++i)
    if (CHOOSE_ACTION_TRACK* track = GetChoiceTrack(i)) track->StartDisplays();
  CreateStickCursor();
}

void MULTI_CHOOSE_ACTION::Stop() {
  JOYPAD_SEQUENCE_ACTION_ABC::Stop();
  // Set after the base's Stop, so idle is the state that remains, even when the sequence had
  // failed or completed.
  SetSequenceState(SEQUENCE_IDLE);
  m_matchState = 0;
  for (int32_t i = 0; i < GetTrackCount(); ++i)
    if (CHOOSE_ACTION_TRACK* track = GetChoiceTrack(i)) track->StopDisplays();
  RemoveStickCursor();
}

// The chosen track keeps its displays; they are stopped when the gesture ends or in Stop.
void MULTI_CHOOSE_ACTION::ChooseTrack(int32_t chosen) {
  m_chosenTrack = chosen;
  for (int32_t i = 0; i < GetTrackCount(); ++i)
    if (i != chosen)
      if (CHOOSE_ACTION_TRACK* track = GetChoiceTrack(i)) track->StopDisplays();
}

// Lets key presses answer stick keys. Each press moves the gesture on by at most one segment, and
// a press that matches nothing is ignored, not counted as a failure.
void MULTI_CHOOSE_ACTION::TakeKeyboardStandIns(KEYBOARD_STATE* keyboard) {
  const GAME_CONFIG* config = GAME_CONFIG::GetInstancePointer();
  if (keyboard == nullptr || config == nullptr) return;
  // Whether the key press stands in for the track's current key.
  const auto answers = [config](const CHOOSE_ACTION_TRACK* track, int32_t pressed) {
    if (track == nullptr || !track->IsKeyIndex(track->GetSegment())) return false;
    const JOYPAD_TRACK_KEY& key = track->GetKey(track->GetSegment());
    return IsStickSlot(key.code) && config->GetStickKeyCode(key.code, key.value) == pressed;
  };
  for (int32_t e = 0; e < keyboard->GetEventCount() && m_matchState != GESTURE_MATCH_DONE; ++e) {
    if (!keyboard->IsEventPress(e)) continue;
    const int32_t pressed = keyboard->GetEventKey(e);
    if (m_chosenTrack < 0) {
      // Tracks are tried in index order, so the lowest index wins when two await the same key.
      for (int32_t t = 0; t < GetTrackCount() && m_chosenTrack < 0; ++t)
        if (answers(GetChoiceTrack(t), pressed)) ChooseTrack(t);
      if (m_chosenTrack < 0) continue;
    } else if (!answers(GetChoiceTrack(m_chosenTrack), pressed)) {
      continue;
    }
    // The press that chose the track arrives here as well and so also answers its first segment.
    // The track cannot be null, because answers has just accepted it.
    if (!GetChoiceTrack(m_chosenTrack)->AdvanceSegment()) m_matchState = GESTURE_MATCH_DONE;
  }
}

// Answers true while the sequence should go on and false once it is over or was not running. The
// order matters: sample the stick, take the keyboard, choose a track, follow it, then report the
// end.
bool MULTI_CHOOSE_ACTION::Update(float, JOYPAD_STATE* joypad, MOUSE_STATE* mouse, KEYBOARD_STATE* keyboard) {
  if (GetSequenceState() != SEQUENCE_RUNNING) return false;
  // SampleStick stands first in the condition so that it runs on every update. Its false answer
  // fails the sequence only after a track has been chosen; before that the player has not begun
  // anything.
  if (!SampleStick(joypad, mouse) && m_chosenTrack >= 0) {
    SetSequenceState(SEQUENCE_FAILED);
    return false;
  }
  TakeKeyboardStandIns(keyboard);
  if (m_chosenTrack < 0) {
    const int32_t chosen = FindTrackForInput(joypad);
    // Nothing answered yet: the sequence stays running and waits, without a time limit here.
    if (chosen < 0) return true;
    ChooseTrack(chosen);
    // A button release answered the track's first key: the gesture goes on
    // from the next one (a button key cannot be followed with the stick,
    // and the choice would wait on it for ever).
    CHOOSE_ACTION_TRACK* track = GetChoiceTrack(chosen);
    if (track != nullptr && track->IsKeyIndex(track->GetSegment()) &&
        IsButtonCode(track->GetKey(track->GetSegment()).code) && !track->AdvanceSegment())
      m_matchState = 3;
  }
  // The samples that led to the choice are used again in this same call, so a quick movement can
  // choose a track and already advance it. The result is read from m_matchState, not from the
  // return value.
  if (m_matchState != 3) FollowChosenGesture(joypad, GetDeadZoneRadius());
  if (m_matchState == 4 || m_matchState == 3) {
    if (CHOOSE_ACTION_TRACK* track = GetChoiceTrack(m_chosenTrack)) track->StopDisplays();
    SetSequenceState(m_matchState == 4 ? SEQUENCE_FAILED : SEQUENCE_COMPLETED);
    return false;
  }
  return true;
}

// Goes through the sampled stick path pair by pair; n samples give n - 1 movements, so fewer than
// two change nothing. r is the dead zone radius handed on to the gesture tests.
bool MULTI_CHOOSE_ACTION::FollowChosenGesture(JOYPAD_STATE*, float r) {
  if (m_matchState != 1 && m_matchState != 2) return false;
  CHOOSE_ACTION_TRACK* track = GetChoiceTrack(m_chosenTrack);
  if (track == nullptr) return false;
  // Also covers a track without keys, which counts as completed at once.
  if (track->GetSegment() >= track->GetKeyCount()) {
    m_matchState = 3;
    return false;
  }
  // Button keys have no stick movement to compare, so the state is left as it is.
  if (!IsStickSlot(track->GetKey(track->GetSegment()).code)) return false;
  const std::vector<STICK_SAMPLE>& samples = GetSamples();
  for (size_t i = 1; i < samples.size(); ++i) {
    if (track->GetSegment() >= track->GetKeyCount()) {
      m_matchState = 3;
      return false;
    }
    const STICK_SAMPLE& from = samples[i - 1];
    const STICK_SAMPLE& to = samples[i];
    // Read again for each pair, since AdvanceSegment may have moved the track to its next key.
    const GESTURE_SEGMENT t = track->GetKey(track->GetSegment()).value;
    if (m_matchState == 1) {
      // Before the gesture has begun, a movement in another direction is passed over; only state 2
      // can fail.
      if (ClassifyStickSegment(from.x, from.y, to.x, to.y, r) != t) continue;
      if (IsAtGestureSegmentEnd(t, to.x, to.y, r) && !track->AdvanceSegment()) {
        m_matchState = 3;
        return false;
      }
      m_matchState = 2;
    } else {
      // The end is tested before the direction, so a movement that finishes the last segment
      // completes the gesture even if its direction would be refused. If segments remain, the
      // direction is still judged against t, the segment just finished, and the next pair against
      // the new one.
      if (IsAtGestureSegmentEnd(t, to.x, to.y, r) && !track->AdvanceSegment()) {
        m_matchState = 3;
        return false;
      }
      if (!IsGestureDirectionValid(t, from.x, from.y, to.x, to.y, r)) {
        m_matchState = 4;
        return false;
      }
    }
  }
  return true;
}

// ---------------------------------------------------------------- displays

float MULTI_CHOOSE_ACTION::GetLongestActiveTrackDuration() const {
  // Stays 0 when no track is active, which makes UpdateDisplays start its time over.
  float longest = 0.0f;
  for (int32_t i = 0; i < GetTrackCount(); ++i)
    if (const CHOOSE_ACTION_TRACK* track = GetChoiceTrack(i); track != nullptr && track->IsActive() != 0)
      longest = std::max(longest, track->GetTotalDuration());
  return longest;
}

bool MULTI_CHOOSE_ACTION::UpdateDisplays(float dtMs, JOYPAD_STATE* joypad, MOUSE_STATE* mouse,
                                         KEYBOARD_STATE* keyboard) {
  m_displayTime += dtMs;
  // Restarts the prompts together once the longest has ended. The excess is dropped: with a
  // longest track of 2000, 1990 + 16 = 2006 becomes 0, not 6.
  if (m_displayTime > GetLongestActiveTrackDuration()) m_displayTime = 0.0f;
  bool busy = false;
  // The track's update stands left of the || so that it is called for every track; the other way
  // round, the first busy one would keep the rest from being updated.
  for (int32_t i = 0; i < GetTrackCount(); ++i)
    if (CHOOSE_ACTION_TRACK* track = GetChoiceTrack(i))
      busy = track->UpdateTrackDisplays(m_displayTime, dtMs, joypad, mouse, keyboard) || busy;
  if (IsMouseInputMode()) UpdateMouseCursor(mouse);
  else UpdateJoypadCursor(joypad);
  return busy;
}

// ---------------------------------------------------------------- stick cursor

void MULTI_CHOOSE_ACTION::CreateStickCursor() {
  // A second Start without a Stop keeps the existing cursor, so an action has at most one record.
  if (FindStickCursor(this) != nullptr) return;
  STICK_CURSOR_RECORD record;
  record.action = this;
  if (record.bitmap.CreateNewFromDescriptor(M3D::IHM_ELEMENT_BITMAP::GetClassDescriptor(), VYN_STRING(""))) {
    if (GAME_CONFIG* config = GAME_CONFIG::GetInstancePointer())
      if (M3D::IHM_ELEMENT_BITMAP* bitmap = CursorBitmap(record.bitmap))
        bitmap->SetMaterial(config->GetGestureMarkerPicture());
  }
  // Added even when the bitmap could not be made; the record then holds a null reference and
  // PlaceStickCursor leaves early.
  StickCursors().push_back(std::move(record));
}

void MULTI_CHOOSE_ACTION::RemoveStickCursor() {
  std::vector<STICK_CURSOR_RECORD>& records = StickCursors();
  for (auto it = records.begin(); it != records.end(); ++it) {
    if (it->action != this) continue;
    // Taken out of the list first: releasing the bitmap runs no code of
    // this list, but the record must not be reached half gone.
    COM_INSTANCE bitmap = std::move(it->bitmap);
    // Erasing makes the iterator invalid, which is why the bitmap was moved out before and the
    // loop is left by the return below.
    records.erase(it);
    EXTRA_DISPLAY_ABC::UnlistElement(bitmap);
    bitmap.Clear();
    return;
  }
}

COM_INSTANCE MULTI_CHOOSE_ACTION::GetStickCursor() const {
  const STICK_CURSOR_RECORD* record = FindStickCursor(this);
  return record != nullptr ? record->bitmap : COM_INSTANCE();
}

bool MULTI_CHOOSE_ACTION::IsStickCursorShown() const {
  const STICK_CURSOR_RECORD* record = FindStickCursor(this);
  return record != nullptr && record->shown;
}

int32_t MULTI_CHOOSE_ACTION::GetStickCursorCount() { return static_cast<int32_t>(StickCursors().size()); }

// The cursor is shown from the first update on and follows the right stick. Without a joypad state
// it stays visible where it was last placed.
void MULTI_CHOOSE_ACTION::UpdateJoypadCursor(JOYPAD_STATE* joypad) {
  STICK_CURSOR_RECORD* record = FindStickCursor(this);
  if (record == nullptr) return;
  if (!record->shown) ShowStickCursor(*record);
  if (joypad != nullptr) PlaceStickCursor(joypad->GetRightX(), joypad->GetRightY());
}

// The cursor is visible only while the left button is held. A press sets the summed motion back to
// 0, so the cursor starts from the centre wherever the mouse is.
void MULTI_CHOOSE_ACTION::UpdateMouseCursor(MOUSE_STATE* mouse) {
  STICK_CURSOR_RECORD* record = FindStickCursor(this);
  if (record == nullptr) return;
  // Starts from the last update's state, so a button held over several updates needs no new press
  // event.
  bool held = record->shown;
  if (mouse != nullptr) {
    // Events are taken in order: motion before a press or after a release is not added, and a
    // press and release within one update leave the cursor hidden.
    for (int32_t e = 0; e < mouse->GetEventCount(); ++e) {
      const int32_t kind = mouse->GetEventKind(e);
      if (kind == MOUSE_EVENT::LEFT_DOWN) {
        s_cursorMouseX = 0.0f;
        s_cursorMouseY = 0.0f;
        held = true;
      } else if (kind == MOUSE_EVENT::LEFT_UP) {
        held = false;
      } else if (kind == MOUSE_EVENT::MOVEMENT && held) {
        s_cursorMouseX += static_cast<float>(mouse->GetEventDeltaX(e));
        s_cursorMouseY += static_cast<float>(mouse->GetEventDeltaY(e));
      }
    }
  }
  if (held) {
    float x = MouseToStickX(s_cursorMouseX);
    float y = MouseToStickY(s_cursorMouseY);
    ClampToStickDisc(x, y);
    ApplyStickDeadZone(x, y, MOUSE_CURSOR_DEAD_ZONE);
    // Placed before it is listed, so it does not first appear at its old position.
    PlaceStickCursor(x, y);
    if (!record->shown) ShowStickCursor(*record);
  } else if (record->shown) {
    EXTRA_DISPLAY_ABC::UnlistElement(record->bitmap);
    record->shown = false;
  }
}

// Moves the cursor only for an action with exactly one track of exactly one key, whose display has
// a background picture as its first extra display. In any other case the edges stay as they were.
void MULTI_CHOOSE_ACTION::PlaceStickCursor(float x, float y) {
  STICK_CURSOR_RECORD* record = FindStickCursor(this);
  M3D::IHM_ELEMENT_BITMAP* bitmap = record != nullptr ? CursorBitmap(record->bitmap) : nullptr;
  if (bitmap == nullptr || GetTrackCount() != 1) return;
  const JOYPAD_TRACK* track = GetTrack(0);
  if (track == nullptr || track->GetKeyCount() != 1) return;
  const JOYPAD_DISPLAY_ABC* display = JOYPAD_DISPLAY_ABC::From(track->GetKey(0).display);
  if (display == nullptr || display->GetExtraDisplayCount() < 1) return;
  const BACKGRND_PICTURE_DISPLAY* picture = BACKGRND_PICTURE_DISPLAY::From(display->GetExtraDisplayReference(0));
  if (picture == nullptr) return;
  const float left = picture->GetLeft();
  const float right = picture->GetRight();
  const float top = picture->GetTop();
  const float bottom = picture->GetBottom();
  // Maps x from -100 to 100 onto the picture's full width: with left 40 and right 60, x = 100
  // gives 20 * 100 * 0.005 + 50 = 60, the right edge.
  const float cx = (right - left) * x * 0.005f + (right + left) * 0.5f;
  // Up on the stick lowers cy, and the factor is half that of x: with top 20 and bottom 60, y =
  // 100 gives 40 - 40 * 100 * 0.0025 = 30, halfway from the centre to the top.
  const float cy = (top + bottom) * 0.5f - (bottom - top) * y * 0.0025f;
  // The box is 1.5 wide and 2 high, centred on the point; on a 4:3 area measured in percent that
  // is square, as 1.5 * 4 = 2 * 3.
  bitmap->SetEdges(cx - 0.75f, cx + 0.75f, cy - 1.0f, cy + 1.0f);
}

// ---------------------------------------------------------------- chunk, image

void MULTI_CHOOSE_ACTION::ReadChunk(KCORE::IO_STREAM&, int32_t) {}

// The base adds its fields first; the three added here are the choice, the match state and the
// display time. The cursor is not among them, as it is made anew by Start.
void MULTI_CHOOSE_ACTION::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<MULTI_CHOOSE_ACTION>;
  JOYPAD_SEQUENCE_ACTION_ABC::BuildImageLayout(layout);
  layout.AddField(FIELDS::Value<&MULTI_CHOOSE_ACTION::m_chosenTrack>(CHOSEN_TRACK_OFFSET));
  layout.AddField(FIELDS::Value<&MULTI_CHOOSE_ACTION::m_matchState>(MATCH_STATE_OFFSET));
  layout.AddField(FIELDS::Value<&MULTI_CHOOSE_ACTION::m_displayTime>(DISPLAY_TIME_OFFSET));
}

}  // namespace VYN::SINT
