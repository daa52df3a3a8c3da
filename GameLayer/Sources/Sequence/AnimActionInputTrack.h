#pragma once
// SINT::ANIM_ACTION_INPUT_TRACK (class id 4107, a JOYPAD_TRACK): the track
// of a stick gesture. Its keys are the segments the player draws one after
// another with the right stick (or the mouse): code -2, value the
// GESTURE_SEGMENT type, display the segment's prompt (a fading stick
// display once laid out), data a MOVEMENT_DATA holding the segment's weight
// in percent of the gesture (the weights add up to at most 100).
//
// Matching (GESTURE_MATCH_STATE): 0 idle, 1 waiting for the stick to enter
// the current segment, 2 following it, 3 done, 4 failed. The owning anim
// action starts and stops it and feeds MatchSegment the frame's stick
// samples two by two; GetProgress weighs the segments drawn so far.
//
// The track also keeps its prompts up to date (UpdateTrackDisplays) and owns
// a stick-position overlay (a STICK_POS_DISPLAY made by the constructor,
// area 50, 55, 6.5, 9.5, cursor 1.5 x 2). The overlay is not stored: an
// object read from a databank keeps the one its constructor made.
//
// Data comes with the "JP_TRCK" chunks of the track; no script method.
// Stored image (32-bit layout): the track's 80 bytes, current display 80,
// match state 84, segment 88, displays busy 92, last display time 96, the
// overlay's slot 100 (not read); 104 bytes. Main thread only.

#include <cstdint>

#include "GameLayer/Sources/Sequence/JoypadTrack.h"

namespace VYN {
namespace SINT {

class JOYPAD_STATE;
class KEYBOARD_STATE;
class MOUSE_STATE;
class STICK_POS_DISPLAY;
struct STICK_SAMPLE;

enum GESTURE_MATCH_STATE : int32_t {
  GESTURE_MATCH_IDLE = 0,
  GESTURE_MATCH_WAITING = 1,
  GESTURE_MATCH_FOLLOWING = 2,
  GESTURE_MATCH_DONE = 3,
  GESTURE_MATCH_FAILED = 4,
};

class ANIM_ACTION_INPUT_TRACK : public JOYPAD_TRACK {
 public:
  static constexpr int32_t CLASS_ID = 4107;
  static constexpr int32_t GESTURE_CODE = -2;
  static constexpr float MAX_TOTAL_WEIGHT = 100.0f;
  static constexpr uint32_t CURRENT_DISPLAY_OFFSET = 80;
  static constexpr uint32_t MATCH_STATE_OFFSET = 84;
  static constexpr uint32_t SEGMENT_OFFSET = 88;
  static constexpr uint32_t DISPLAYS_BUSY_OFFSET = 92;
  static constexpr uint32_t LAST_DISPLAY_TIME_OFFSET = 96;
  static constexpr uint32_t STICK_POSITION_OFFSET = 100;
  static constexpr uint32_t IMAGE_SIZE = 104;

  // With its stick-position overlay.
  ANIM_ACTION_INPUT_TRACK(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~ANIM_ACTION_INPUT_TRACK() override;

  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetClassDescriptor();
  static ANIM_ACTION_INPUT_TRACK* From(const COM_INSTANCE& reference);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

  void InstanciateReferences(int32_t value) override;
  // The current display and the overlay released, then the track's.
  void ReleaseReferences() override;
  // The track's, then the overlay.
  void MoveDisplays(float dx, float dy) override;
  // The track's test, and the total weight at most 100.
  bool IsReady() override;

  // A new MOVEMENT_DATA with the weight on a new key: its index, or -1
  // (warned) when the total would exceed 100, the weight is not a number or
  // the key is refused.
  int32_t AddGestureKey(int32_t code, int32_t type, float weight, const COM_INSTANCE& display);
  // The key data's weight; 0 without data.
  float GetKeyWeight(int32_t key) const;
  float GetTotalWeight() const;

  // Last display time 0, segment 0, waiting, no current display; the extra
  // displays and the overlay shown.
  void StartMatching();
  // Every key display, extra display and the overlay hidden; idle.
  void StopMatching();
  // One pair of stick samples (previous, new) with the tolerance r; false
  // while idle, done or failed, and when this move completed or failed the
  // gesture.
  bool MatchSegment(const STICK_SAMPLE& previous, const STICK_SAMPLE& sample, float r);
  // On to the next key: false (done) after the last; a key whose type is no
  // segment is reported and the state stays.
  bool AdvanceSegment();
  // Percent of the gesture drawn with the stick at the sample.
  float GetProgress(const STICK_SAMPLE& sample) const;
  // Shows the key display at the time (ms since the sequence started)
  // while matching, updates every display; true when any is busy.
  bool UpdateTrackDisplays(float time, float dtMs, JOYPAD_STATE* joypad, MOUSE_STATE* mouse,
                           KEYBOARD_STATE* keyboard);

  int32_t GetMatchState() const { return m_matchState; }
  void SetMatchState(int32_t state) { m_matchState = state; }
  int32_t GetSegment() const { return m_segment; }
  // Back to the first segment (the owning action's reset).
  void ResetSegment() { m_segment = 0; }
  bool AreDisplaysBusy() const { return m_displaysBusy != 0; }
  const COM_INSTANCE& GetCurrentDisplay() const { return m_currentDisplay; }
  const COM_INSTANCE& GetStickPositionReference() const { return m_stickPosition; }
  STICK_POS_DISPLAY* GetStickPositionDisplay() const;

  // At least three extra displays, all but the last background pictures:
  // the arrows row (50, 55, 5, 11) with the gesture end picture second to
  // last; a last background picture at (45, 50, 5, 11) with every key's
  // fading stick display on (50, 55, 6.5, 9.5) and the stick picture. True
  // when all of it was laid out.
  bool LayoutGestureDisplays();
  // This track's keys and extra displays rebuilt from another gesture
  // track's (new pictures and fading stick displays, same codes, types and
  // data), and its entity animation. False, with this track emptied, when
  // the other is no gesture track with at least three background pictures
  // and fading stick displays on every key.
  bool BuildGestureDisplaysFrom(JOYPAD_TRACK* other);

 private:
  bool CheckGestureKey(const char* operation) const;
  int32_t SegmentType(int32_t key) const;
  bool IsLastSegment() const { return m_segment >= GetKeyCount() - 1; }

  COM_INSTANCE m_currentDisplay;
  int32_t m_matchState = GESTURE_MATCH_IDLE;
  int32_t m_segment = 0;
  uint8_t m_displaysBusy = 0;
  float m_lastDisplayTime = 0.0f;
  COM_INSTANCE m_stickPosition;
};

}  // namespace SINT
}  // namespace VYN
