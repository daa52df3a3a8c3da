/*
 * Follows a stick gesture along the keys of a track, where each key is one segment with a type and
 * a weight, and shows the prompts for it. StartMatching sets the first segment waiting,
 * MatchSegment then moves m_segment and m_matchState on with each pair of stick samples, and
 * GetProgress turns the two into a weighted sum. UpdateTrackDisplays reads the same state to
 * choose the prompt to show, and StopMatching hides everything and goes idle. The layout and build
 * methods prepare the pictures and stick prompts from the game configuration or from another
 * track.
 */
#include "GameLayer/Sources/Sequence/AnimActionInputTrack.h"

#include <cmath>
#include <utility>
#include <vector>

#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/Pad/StickGestures.h"
#include "GameLayer/Sources/Sequence/JoypadSequence.h"
#include "GameLayer/Sources/Sequence/MovementData.h"
#include "GameLayer/Sources/UserAction/BackgroundPictureDisplay.h"
#include "GameLayer/Sources/UserAction/ExtraDisplayAbc.h"
#include "GameLayer/Sources/UserAction/JoypadDisplayAbc.h"
#include "GameLayer/Sources/UserAction/RunningUserActions.h"
#include "GameLayer/Sources/UserAction/StickDisplay.h"
#include "GameLayer/Sources/UserAction/StickPosDisplay.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::SINT {

namespace {

// Declared ahead because the descriptor and this function need each other: the descriptor takes
// its address, and its body names the descriptor as a template argument.
void InitGestureTrackClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_gestureTrackDescriptor(VYN_STRING(""), ANIM_ACTION_INPUT_TRACK::CLASS_ID,
                                                                 nullptr,
                                                                 static_cast<int32_t>(sizeof(ANIM_ACTION_INPUT_TRACK)),
                                                                 &InitGestureTrackClass, VYN_STRING(""),
                                                                 JOYPAD_TRACK::GetClassDescriptor());

void InitGestureTrackClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<ANIM_ACTION_INPUT_TRACK, &s_gestureTrackDescriptor>(descriptor);
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_gestureTrackImage(KCORE::IMAGE_FAMILY_CLASS, ANIM_ACTION_INPUT_TRACK::CLASS_ID,
                                                         ANIM_ACTION_INPUT_TRACK::IMAGE_SIZE,
                                                         "ANIM_ACTION_INPUT_TRACK",
                                                         &ANIM_ACTION_INPUT_TRACK::BuildImageLayout);

// Where the gesture prompts go, screen percent.
constexpr float kArrowRect[4] = {50.0f, 55.0f, 5.0f, 11.0f};
constexpr float kLastPictureRect[4] = {45.0f, 50.0f, 5.0f, 11.0f};
constexpr float kStickArea[4] = {50.0f, 55.0f, 6.5f, 9.5f};
// The cursor size is given to the track's own overlay and to prompts built from another track;
// LayFadingStick does not set it.
constexpr float kCursorWidth = 1.5f;
constexpr float kCursorHeight = 2.0f;
// Used only for the prompts BuildGestureDisplaysFrom creates; laying out existing ones leaves
// their duration alone.
constexpr float kBuiltPromptMs = 500.0f;

// The segment type is first mapped to a display direction, which picks the picture. Without a game
// configuration the answer is an empty reference.
COM_INSTANCE GestureArrowPicture(int32_t segment) {
  GAME_CONFIG* config = GAME_CONFIG::GetInstancePointer();
  return config != nullptr ? config->GetDefaultHandle(GetGestureDisplayDirection(segment)) : COM_INSTANCE();
}

COM_INSTANCE GestureEndPicture() {
  GAME_CONFIG* config = GAME_CONFIG::GetInstancePointer();
  return config != nullptr ? config->GetGestureLastPicture() : COM_INSTANCE();
}

COM_INSTANCE GestureStickPicture() {
  GAME_CONFIG* config = GAME_CONFIG::GetInstancePointer();
  return config != nullptr ? config->GetGestureMarkerPicture() : COM_INSTANCE();
}

// Shared by the layout of existing prompts and the building of new ones, so both get the same area
// and cursor picture.
void LayFadingStick(FADING_STICK_DISPLAY& display) {
  display.SetArea(kStickArea[0], kStickArea[1], kStickArea[2], kStickArea[3]);
  display.SetCursorPicture(GestureStickPicture());
}

// Gives an empty reference when the display cannot be created; the picture itself may be empty
// too.
COM_INSTANCE NewGesturePicture(const float rect[4], const COM_INSTANCE& picture) {
  COM_INSTANCE display;
  if (!display.CreateNewFromDescriptor(BACKGRND_PICTURE_DISPLAY::GetClassDescriptor(), VYN_STRING("")))
    return COM_INSTANCE();
  if (BACKGRND_PICTURE_DISPLAY* object = BACKGRND_PICTURE_DISPLAY::From(display))
    object->SetPictureAndRect(picture, rect[0], rect[1], rect[2], rect[3]);
  return display;
}

}  // namespace

ANIM_ACTION_INPUT_TRACK::ANIM_ACTION_INPUT_TRACK(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : JOYPAD_TRACK(descriptor, handle) {
  // Each track makes its own overlay. If that fails, the track still works, because the overlay is
  // reached through GetStickPositionDisplay and skipped when that is null.
  if (m_stickPosition.CreateNewFromDescriptor(STICK_POS_DISPLAY::GetClassDescriptor(), VYN_STRING(""))) {
    if (STICK_POS_DISPLAY* overlay = GetStickPositionDisplay()) {
      overlay->SetArea(kStickArea[0], kStickArea[1], kStickArea[2], kStickArea[3]);
      overlay->SetCursorSize(kCursorWidth, kCursorHeight);
    }
  }
}

ANIM_ACTION_INPUT_TRACK::~ANIM_ACTION_INPUT_TRACK() {
  m_stickPosition.Clear();
  m_currentDisplay.Clear();
}

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* ANIM_ACTION_INPUT_TRACK::GetClassDescriptor() {
  return &s_gestureTrackDescriptor;
}

ANIM_ACTION_INPUT_TRACK* ANIM_ACTION_INPUT_TRACK::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<ANIM_ACTION_INPUT_TRACK>(reference.GetCommunicator(0));
}

// Null when the constructor could not make the overlay, and again after ReleaseReferences, so
// callers test it each time.
STICK_POS_DISPLAY* ANIM_ACTION_INPUT_TRACK::GetStickPositionDisplay() const {
  return STICK_POS_DISPLAY::From(m_stickPosition);
}

// ---------------------------------------------------------------- communicator

void ANIM_ACTION_INPUT_TRACK::InstanciateReferences(int32_t value) {
  JOYPAD_TRACK::InstanciateReferences(value);
  // Only the current prompt is resolved here; the overlay is not read from the image and needs no
  // resolving.
  m_currentDisplay.InstanciateFromPackedID();
}

void ANIM_ACTION_INPUT_TRACK::ReleaseReferences() {
  // The track's own references are dropped before the base class releases its part. The overlay is
  // not made again afterwards, since only the constructor creates one.
  m_currentDisplay.Clear();
  m_stickPosition.Clear();
  JOYPAD_TRACK::ReleaseReferences();
}

// The overlay sits in a member of its own, so it has to be moved here beside what the base class
// moves.
void ANIM_ACTION_INPUT_TRACK::MoveDisplays(float dx, float dy) {
  JOYPAD_TRACK::MoveDisplays(dx, dy);
  if (STICK_POS_DISPLAY* overlay = GetStickPositionDisplay()) overlay->Move(dx, dy);
}

// The weight is tested again because keys can also arrive without the check in AddGestureKey, as
// BuildGestureDisplaysFrom adds them.
bool ANIM_ACTION_INPUT_TRACK::IsReady() { return JOYPAD_TRACK::IsReady() && GetTotalWeight() <= MAX_TOTAL_WEIGHT; }

// ---------------------------------------------------------------- keys

int32_t ANIM_ACTION_INPUT_TRACK::AddGestureKey(int32_t code, int32_t type, float weight,
                                               const COM_INSTANCE& display) {
  // The finite test has to stand beside the limit: a NaN weight compares false with it, would be
  // let in and would turn each later total into NaN. A total exactly at the limit is accepted.
  if (!std::isfinite(weight) || GetTotalWeight() + weight > MAX_TOTAL_WEIGHT) {
    LogWarning("ANIM_ACTION_INPUT_TRACK %d : AddGestureKey refuses a weight of %g (the track holds %g of %g)",
               LogId(), static_cast<double>(weight), static_cast<double>(GetTotalWeight()),
               static_cast<double>(MAX_TOTAL_WEIGHT));
    return -1;
  }
  // The weight lives in a data object attached to the key. It is attached only when AddKey gives a
  // valid index; otherwise the local reference lets it go and the negative index goes back to the
  // caller.
  const COM_INSTANCE data = MOVEMENT_DATA::Create(weight);
  const int32_t key = AddKey(code, type, display);
  if (key >= 0) SetKeyData(key, data);
  return key;
}

// An index out of range and a key whose data is no MOVEMENT_DATA both count as 0, so the sums
// below need no checks of their own.
float ANIM_ACTION_INPUT_TRACK::GetKeyWeight(int32_t key) const {
  if (!IsKeyIndex(key)) return 0.0f;
  const MOVEMENT_DATA* data = MOVEMENT_DATA::From(GetKey(key).data);
  return data != nullptr ? data->GetWeight() : 0.0f;
}

// Summed afresh at each call, so it follows changes to the keys without a stored total to keep up
// to date.
float ANIM_ACTION_INPUT_TRACK::GetTotalWeight() const {
  float total = 0.0f;
  for (int32_t i = 0; i < GetKeyCount(); ++i) total += GetKeyWeight(i);
  return total;
}

int32_t ANIM_ACTION_INPUT_TRACK::SegmentType(int32_t key) const {
  return IsKeyIndex(key) ? GetKey(key).value : GESTURE_NONE;
}

// Checks the current key only: it must exist and carry the gesture code. Its segment type is not
// looked at.
bool ANIM_ACTION_INPUT_TRACK::CheckGestureKey(const char* operation) const {
  if (IsKeyIndex(m_segment) && GetKey(m_segment).code == GESTURE_CODE) return true;
  LogWarning("ANIM_ACTION_INPUT_TRACK %d : %s on key %d of %d, which is no right-stick gesture key", LogId(),
             operation, m_segment, GetKeyCount());
  return false;
}

// ---------------------------------------------------------------- matching

void ANIM_ACTION_INPUT_TRACK::StartMatching() {
  // With the time at 0 and no current prompt, the next UpdateTrackDisplays sees a change and shows
  // the prompt for its time. That is why only the extra displays and the overlay are shown here.
  m_lastDisplayTime = 0.0f;
  m_segment = 0;
  m_matchState = GESTURE_MATCH_WAITING;
  m_currentDisplay.Clear();
  for (int32_t i = 0; i < GetExtraDisplayCount(); ++i)
    if (EXTRA_DISPLAY_ABC* display = EXTRA_DISPLAY_ABC::From(GetExtraDisplayReference(i))) display->Show();
  if (STICK_POS_DISPLAY* overlay = GetStickPositionDisplay()) overlay->Show();
}

// Hides the prompts of all keys, not just the current one. Idle makes MatchSegment refuse further
// samples and keeps UpdateTrackDisplays from showing a prompt again.
void ANIM_ACTION_INPUT_TRACK::StopMatching() {
  for (int32_t i = 0; i < GetKeyCount(); ++i)
    if (JOYPAD_DISPLAY_ABC* display = JOYPAD_DISPLAY_ABC::From(GetKey(i).display)) display->Hide();
  for (int32_t i = 0; i < GetExtraDisplayCount(); ++i)
    if (EXTRA_DISPLAY_ABC* display = EXTRA_DISPLAY_ABC::From(GetExtraDisplayReference(i))) display->Hide();
  if (STICK_POS_DISPLAY* overlay = GetStickPositionDisplay()) overlay->Hide();
  m_matchState = GESTURE_MATCH_IDLE;
}

// Judges the move from previous to sample. True means the gesture goes on; false means it is done,
// has failed or was not being matched, and m_matchState tells which. Waiting looks for the move
// that begins the current segment, following checks that the stick stays on it.
bool ANIM_ACTION_INPUT_TRACK::MatchSegment(const STICK_SAMPLE& previous, const STICK_SAMPLE& sample, float r) {
  if (m_matchState != GESTURE_MATCH_WAITING && m_matchState != GESTURE_MATCH_FOLLOWING) return false;
  if (!CheckGestureKey("MatchSegment")) return false;
  const bool mouse = IsMouseInputMode();
  if (m_matchState == GESTURE_MATCH_WAITING) {
    const GESTURE_SEGMENT g = ClassifyStickSegment(previous.x, previous.y, sample.x, sample.y, r);
    // The segment's end is not tested for this sample; that begins with the next call.
    if (g == SegmentType(m_segment)) {
      m_matchState = GESTURE_MATCH_FOLLOWING;
      return true;
    }
    // Back along the previous segment: follow it again.
    if (m_segment > 0 && ReverseGestureSegment(SegmentType(m_segment - 1)) == g) {
      // Waiting on segment 2, a move that reverses segment 1 sets m_segment back to 1, and its end
      // must be reached again.
      --m_segment;
      m_matchState = GESTURE_MATCH_FOLLOWING;
    }
    // Reads m_segment after a possible step back, so a return to segment 0 never fails here. A
    // clear move that fits nothing fails only where the two segments run on into each other; no
    // clear move just keeps waiting. With the mouse this holds only up to segment 1, and later
    // segments go on waiting.
    if (m_segment > 0 && g != GESTURE_NONE &&
        IsGestureContinuation(SegmentType(m_segment - 1), SegmentType(m_segment)) && (!mouse || m_segment <= 1)) {
      m_matchState = GESTURE_MATCH_FAILED;
      return false;
    }
    return true;
  }
  const GESTURE_SEGMENT t = SegmentType(m_segment);
  // The end is tested before start and direction, so a sample that reaches it counts even if the
  // last move was crooked.
  if (IsAtGestureSegmentEnd(t, sample.x, sample.y, r)) {
    if (IsLastSegment()) {
      m_matchState = GESTURE_MATCH_DONE;
      return false;
    }
    // The next segment starts out waiting even when it continues this one; the next sample has to
    // confirm it.
    ++m_segment;
    m_matchState = GESTURE_MATCH_WAITING;
    return true;
  }
  if (IsAtGestureSegmentStart(t, sample.x, sample.y, r)) {
    // Back at the start: with the joypad on the first segment the gesture
    // fails, otherwise it waits to be drawn again.
    if (!mouse && m_segment == 0) {
      m_matchState = GESTURE_MATCH_FAILED;
      return false;
    }
    m_matchState = GESTURE_MATCH_WAITING;
    return true;
  }
  // Between start and end only the direction counts. A wrong move fails the gesture, except with
  // the mouse after the first segment, where it is overlooked.
  if (IsGestureDirectionValid(t, previous.x, previous.y, sample.x, sample.y, r)) return true;
  if (mouse && m_segment > 0) return true;
  m_matchState = GESTURE_MATCH_FAILED;
  return false;
}

// Moves on without looking at the stick. Unlike MatchSegment it goes straight to following when
// the next segment continues the one just left, since then no new starting move is needed.
bool ANIM_ACTION_INPUT_TRACK::AdvanceSegment() {
  if (IsLastSegment()) {
    m_matchState = GESTURE_MATCH_DONE;
    return false;
  }
  const GESTURE_SEGMENT previous = SegmentType(m_segment);
  ++m_segment;
  const GESTURE_SEGMENT next = SegmentType(m_segment);
  // Segment types run from 1 to GESTURE_LAST. For any other the index has already moved but the
  // match state stays as it was, and the gesture still goes on.
  if (next < 1 || next > GESTURE_LAST) {
    LogWarning("ANIM_ACTION_INPUT_TRACK %d : key %d has type %d, which is no gesture segment", LogId(), m_segment,
               next);
    return true;
  }
  m_matchState = IsGestureContinuation(previous, next) ? GESTURE_MATCH_FOLLOWING : GESTURE_MATCH_WAITING;
  return true;
}

// Weights of finished segments count in full, the current one by the share the stick has covered.
// Waiting on the first segment, idle and failed all give 0.
float ANIM_ACTION_INPUT_TRACK::GetProgress(const STICK_SAMPLE& sample) const {
  const int32_t s = m_segment;
  if (m_matchState == GESTURE_MATCH_FOLLOWING || m_matchState == GESTURE_MATCH_DONE) {
    if (!CheckGestureKey("GetProgress")) return 0.0f;
    float progress = 0.0f;
    for (int32_t i = 0; i < s; ++i) progress += GetKeyWeight(i);
    // The segment progress is taken as percent, hence 0.01. With weights 10, 20, 30 and the stick
    // 40 percent along segment 1 this gives 10 + 20 * 0.4 = 18. When done, m_segment still points
    // at the last key, so the same sum holds.
    return progress + GetKeyWeight(s) * 0.01f * GetGestureSegmentProgress(SegmentType(s), sample.x, sample.y);
  }
  if (m_matchState == GESTURE_MATCH_WAITING && s > 0) {
    if (!CheckGestureKey("GetProgress")) return 0.0f;
    float progress = 0.0f;
    // Stops one short, because the previous segment is measured again instead of counted in full:
    // moving back along it lowers the value. With weights 10, 20, 30, waiting on segment 2 with
    // the previous one at 90 percent and the current at 0, the sum is 10 + 18 + 0 = 28.
    for (int32_t i = 0; i < s - 1; ++i) progress += GetKeyWeight(i);
    progress += GetKeyWeight(s - 1) * 0.01f * GetGestureSegmentProgress(SegmentType(s - 1), sample.x, sample.y);
    return progress + GetKeyWeight(s) * 0.01f * GetGestureSegmentProgress(SegmentType(s), sample.x, sample.y);
  }
  return 0.0f;
}

// ---------------------------------------------------------------- displays

bool ANIM_ACTION_INPUT_TRACK::UpdateTrackDisplays(float time, float dtMs, JOYPAD_STATE* joypad, MOUSE_STATE* mouse,
                                                  KEYBOARD_STATE* keyboard) {
  bool busy = false;
  // Prompts are switched only while a gesture is being matched; the updates further down run in
  // every state.
  if (m_matchState == GESTURE_MATCH_WAITING || m_matchState == GESTURE_MATCH_FOLLOWING) {
    JOYPAD_TRACK_KEY key;
    FindKeyAtTime(time, key);
    // A time before the last one means the track was rewound. The prompt is then hidden and shown
    // afresh even if it is the same: last time 900, now 20, one single prompt.
    if (key.display != m_currentDisplay || time < m_lastDisplayTime) {
      if (JOYPAD_DISPLAY_ABC* old = JOYPAD_DISPLAY_ABC::From(m_currentDisplay)) old->Hide();
      if (JOYPAD_DISPLAY_ABC* shown = JOYPAD_DISPLAY_ABC::From(key.display)) shown->Show();
    }
    m_currentDisplay = key.display;
  }
  // Copies: a display's update may not change the lists, but the
  // references stay counted for the calls.
  std::vector<std::pair<COM_INSTANCE, int32_t>> prompts;
  for (int32_t i = 0; i < GetKeyCount(); ++i) prompts.emplace_back(GetKey(i).display, GetKey(i).value);
  // Update stands on the left of the or, so it runs for each display; with busy first, the
  // displays after the first busy one would miss their frame.
  for (const auto& [display, type] : prompts)
    if (JOYPAD_DISPLAY_ABC* object = JOYPAD_DISPLAY_ABC::From(display))
      busy = object->Update(dtMs, type, joypad, mouse, keyboard) || busy;
  std::vector<COM_INSTANCE> extras;
  for (int32_t i = 0; i < GetExtraDisplayCount(); ++i) extras.push_back(GetExtraDisplayReference(i));
  for (const COM_INSTANCE& extra : extras)
    if (EXTRA_DISPLAY_ABC* object = EXTRA_DISPLAY_ABC::From(extra))
      busy = object->Update(dtMs, joypad, mouse, keyboard) || busy;
  if (STICK_POS_DISPLAY* overlay = GetStickPositionDisplay())
    busy = overlay->Update(dtMs, joypad, mouse, keyboard) || busy;
  m_displaysBusy = busy ? 1 : 0;
  m_lastDisplayTime = time;
  return busy;
}

// Expects the extra displays in a fixed order: arrows, then the end picture, then one last
// picture. With 4 of them, 0 and 1 are arrows for keys 0 and 1, 2 is the end picture and 3 the
// last.
bool ANIM_ACTION_INPUT_TRACK::LayoutGestureDisplays() {
  const int32_t count = GetExtraDisplayCount();
  if (count < 3) return false;
  // All but the last are checked before anything is changed, so a wrong display among them leaves
  // the layout as it was.
  for (int32_t i = 0; i < count - 1; ++i)
    if (BACKGRND_PICTURE_DISPLAY::From(GetExtraDisplayReference(i)) == nullptr) return false;
  for (int32_t i = 0; i < count - 1; ++i) {
    BACKGRND_PICTURE_DISPLAY* picture = BACKGRND_PICTURE_DISPLAY::From(GetExtraDisplayReference(i));
    const COM_INSTANCE material = i == count - 2 ? GestureEndPicture() : GestureArrowPicture(SegmentType(i));
    picture->SetPictureAndRect(material, kArrowRect[0], kArrowRect[1], kArrowRect[2], kArrowRect[3]);
  }
  BACKGRND_PICTURE_DISPLAY* last = BACKGRND_PICTURE_DISPLAY::From(GetExtraDisplayReference(count - 1));
  if (last == nullptr) return false;
  // The last display gets a new place only and keeps the picture it has.
  last->SetRect(kLastPictureRect[0], kLastPictureRect[1], kLastPictureRect[2], kLastPictureRect[3]);
  bool allKeys = true;
  for (int32_t i = 0; i < GetKeyCount(); ++i) {
    FADING_STICK_DISPLAY* stick = FADING_STICK_DISPLAY::From(GetKey(i).display);
    // A key without a fading stick is passed over and the rest are still laid out; the false at
    // the end reports it.
    if (stick == nullptr) {
      allKeys = false;
      continue;
    }
    LayFadingStick(*stick);
  }
  return allKeys;
}

bool ANIM_ACTION_INPUT_TRACK::BuildGestureDisplaysFrom(JOYPAD_TRACK* other) {
  // Must come before ClearKeys, which would otherwise empty the very track that is to be copied.
  // Any refusal after that point leaves this track without keys.
  if (other == this) return false;
  ClearKeys();
  if (other == nullptr || !other->GetDescriptor()->IsKindOf(CLASS_ID)) return false;
  const int32_t count = other->GetExtraDisplayCount();
  if (count < 3) return false;
  // The whole source is checked, pictures here and key prompts next, before the first display is
  // inserted, so a refused source adds nothing.
  for (int32_t i = 0; i < count; ++i)
    if (BACKGRND_PICTURE_DISPLAY::From(other->GetExtraDisplayReference(i)) == nullptr) return false;
  for (int32_t i = 0; i < other->GetKeyCount(); ++i)
    if (FADING_STICK_DISPLAY::From(other->GetKey(i).display) == nullptr) return false;
  for (int32_t i = 0; i < count - 1; ++i) {
    if (i == count - 2) {
      InsertExtraDisplay(NewGesturePicture(kArrowRect, GestureEndPicture()), -2);
    } else {
      // The source can have more arrow displays than keys; the surplus gets the picture for
      // GESTURE_NONE.
      const int32_t type = other->IsKeyIndex(i) ? other->GetKey(i).value : GESTURE_NONE;
      InsertExtraDisplay(NewGesturePicture(kArrowRect, GestureArrowPicture(type)), -1);
    }
  }
  // Taken from the source, not from the configuration like the others. It cannot be null here, as
  // the loop above has tested each of the source's extra displays.
  const BACKGRND_PICTURE_DISPLAY* otherLast = BACKGRND_PICTURE_DISPLAY::From(other->GetExtraDisplayReference(count - 1));
  InsertExtraDisplay(NewGesturePicture(kLastPictureRect, otherLast->GetPicture()), -1);
  for (int32_t i = 0; i < other->GetKeyCount(); ++i) {
    const JOYPAD_TRACK_KEY source = other->GetKey(i);
    // If the prompt cannot be created, the key is still added with an empty display, so the
    // gesture keeps its segments.
    COM_INSTANCE display;
    if (display.CreateNewFromDescriptor(FADING_STICK_DISPLAY::GetClassDescriptor(), VYN_STRING(""))) {
      if (FADING_STICK_DISPLAY* stick = FADING_STICK_DISPLAY::From(display)) {
        LayFadingStick(*stick);
        stick->SetCursorSize(kCursorWidth, kCursorHeight);
        stick->SetDuration(kBuiltPromptMs);
      }
    }
    // Each key gets a prompt of its own but is given the source key's data reference; no new
    // MOVEMENT_DATA is made here.
    const int32_t key = AddKey(source.code, source.value, display);
    if (key >= 0) SetKeyData(key, source.data);
  }
  SetEntityAnimation(other->GetEntityAnimation());
  return true;
}

// ---------------------------------------------------------------- image

void ANIM_ACTION_INPUT_TRACK::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<ANIM_ACTION_INPUT_TRACK>;
  // The base class describes its part of the image first; the fields below add only what this
  // class has on top.
  JOYPAD_TRACK::BuildImageLayout(layout);
  // Stored as a reference, which InstanciateReferences resolves from its packed id after loading.
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<ANIM_ACTION_INPUT_TRACK,
                                                        &ANIM_ACTION_INPUT_TRACK::m_currentDisplay>(
      CURRENT_DISPLAY_OFFSET));
  layout.AddField(FIELDS::Value<&ANIM_ACTION_INPUT_TRACK::m_matchState>(MATCH_STATE_OFFSET));
  layout.AddField(FIELDS::Value<&ANIM_ACTION_INPUT_TRACK::m_segment>(SEGMENT_OFFSET));
  layout.AddField(FIELDS::Value<&ANIM_ACTION_INPUT_TRACK::m_displaysBusy>(DISPLAYS_BUSY_OFFSET));
  layout.AddField(FIELDS::Value<&ANIM_ACTION_INPUT_TRACK::m_lastDisplayTime>(LAST_DISPLAY_TIME_OFFSET));
  // The overlay's slot (STICK_POSITION_OFFSET) is not read: the live object
  // keeps the overlay its constructor made.
}

}  // namespace VYN::SINT
