#pragma once
// SINT::MULTI_CHOOSE_ACTION (class id 4126, a JOYPAD_SEQUENCE_ACTION_ABC): a
// choice answered by a gesture. It owns one CHOOSE_ACTION_TRACK per answer,
// each a chain of stick segments. The player's first input picks the
// answer: a button release that matches a track's first key, or a stick
// move whose segment is a track's first. From then on the player draws the
// rest of that track's gesture: drawing it to its end completes the action
// (0x10), leaving it fails it (0x20). No answer window and no ending phase:
// the prompts loop until the answer is given, and a cursor shows the stick
// (or the held mouse) on the prompt picture of a one-track, one-key choice.
// The running list updates it only while multi-choice updates are on.
//
// Stop makes the action idle (0x1), so that a stopped choice leaves the
// running list instead of answering "running" for ever. A track chosen by
// a button release goes on from its second key (its first was answered);
// a track of that one key is completed at once.
//
// The keyboard stands in for the sticks as it does for the choose action:
// a press of the game configuration's stick key of a stick key's slot and
// direction (GAME_CONFIG::GetStickKeyCode) answers that key whole. The
// first such press picks the track whose first key it answers; later ones
// answer the chosen track's current key, and answering its last key
// completes the action. Keys of gesture segments other than the four
// directions have no stand-in.
//
// Stick cursors: one record per started action (its shown flag and a 2D
// bitmap with the game configuration's stick-position picture), kept in a
// module list; the mouse motion accumulated by the mouse cursor pass is
// shared by all.
//
// Chunk "MCA_PAR" version 1 reads nothing (the tracks come with
// "JP_SQ_ACT"); no script methods of its own. Stored image (32-bit layout):
// the sequence's 104 bytes, chosen track 104, match state 108, display time
// 112; 116 bytes. Main thread only.

#include <cstdint>

#include "GameLayer/Sources/Sequence/JoypadSequence.h"

namespace VYN {
namespace SINT {

class CHOOSE_ACTION_TRACK;

class MULTI_CHOOSE_ACTION : public JOYPAD_SEQUENCE_ACTION_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4126;
  static constexpr int32_t CHOICE_TRACK_CLASS_ID = 4118;
  static constexpr uint32_t CHOSEN_TRACK_OFFSET = 104;
  static constexpr uint32_t MATCH_STATE_OFFSET = 108;
  static constexpr uint32_t DISPLAY_TIME_OFFSET = 112;
  static constexpr uint32_t IMAGE_SIZE = 116;
  static constexpr float MOUSE_CURSOR_DEAD_ZONE = 10.0f;

  MULTI_CHOOSE_ACTION(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Removes the stick cursor.
  ~MULTI_CHOOSE_ACTION() override;

  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetClassDescriptor();
  static MULTI_CHOOSE_ACTION* From(const COM_INSTANCE& reference);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

  // The sequence's, then the stick cursor removed.
  void ReleaseReferences() override;

  bool Update(float dtMs, JOYPAD_STATE* joypad, MOUSE_STATE* mouse, KEYBOARD_STATE* keyboard) override;
  bool UpdateDisplays(float dtMs, JOYPAD_STATE* joypad, MOUSE_STATE* mouse, KEYBOARD_STATE* keyboard) override;
  // The sequence's start, display time 0, waiting, every track's displays
  // started, the stick cursor made.
  void Start() override;
  // The sequence's stop, idle (0x1), match state 0, every track's displays
  // stopped, the stick cursor removed.
  void Stop() override;
  int32_t GetKind() override { return KIND_MULTI_CHOOSE; }
  bool IsInputStarted() override { return m_chosenTrack >= 0; }
  void Reset() override { m_chosenTrack = -1; }
  // The sequence's test, and a CHOOSE_ACTION_TRACK.
  bool CanAcceptTrack(const COM_INSTANCE* track) override;

  // The chosen track's gesture followed over the frame's samples; false
  // once it is done or failed (or cannot be followed).
  bool FollowChosenGesture(JOYPAD_STATE* joypad, float r);
  // The frame's key presses that stand in for the sticks (see the header).
  void TakeKeyboardStandIns(KEYBOARD_STATE* keyboard);
  // The largest total key duration among the tracks whose displays run.
  float GetLongestActiveTrackDuration() const;
  void CreateStickCursor();
  void RemoveStickCursor();
  void UpdateJoypadCursor(JOYPAD_STATE* joypad);
  void UpdateMouseCursor(MOUSE_STATE* mouse);
  // Stick units; only for one track with one key whose display's first
  // extra display is a background picture.
  void PlaceStickCursor(float x, float y);

  int32_t GetChosenTrack() const { return m_chosenTrack; }
  int32_t GetMatchState() const { return m_matchState; }
  float GetDisplayTime() const { return m_displayTime; }
  CHOOSE_ACTION_TRACK* GetChoiceTrack(int32_t index) const;
  // The action's cursor bitmap reference (null without a record) and
  // whether it is shown.
  COM_INSTANCE GetStickCursor() const;
  bool IsStickCursorShown() const;
  static int32_t GetStickCursorCount();

  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);

 private:
  // The track becomes the chosen one; the others' prompts stop.
  void ChooseTrack(int32_t chosen);

  int32_t m_chosenTrack = -1;
  int32_t m_matchState = 0;
  float m_displayTime = 0.0f;
};

}  // namespace SINT
}  // namespace VYN
