#pragma once
// SINT::CHOOSE_ACTION (class id 4043, a JOYPAD_SEQUENCE_ACTION_ABC): the
// timed choice of the dialogues. Track 0 (a CHOOSE_ACTION_TRACK; no other
// track class is accepted) holds one key per answer: before the start the
// key's code is the answer's place 0 to 3; Start (AssignButtons) turns it
// into the stick slot (-1 left, -2 right) and the value into the direction
// (1 up, 2 right, 3 down, 4 left). Each key's display (a fading button) is
// the prompt, its duration the key's length on the prompt timeline; its
// data (CHOOSE_ACTION_DATA) the answer window.
//
// Timing of key i: start(i) = sum of the durations of keys 0 to i-1; the
// answer window is open while start(i) + 100 <= elapsed <= start(i) +
// window(i). The player answers by flicking the shown stick from the centre
// (within the game configuration's choice radius R) to the rim in the shown
// direction, or in mouse input mode by the configured keys or by a drag
// with the left mouse button (the right stick). Answers are judged from the
// snapshots' events in arrival order (TakeChoice): the first open key, not
// yet passed and not after the shown one, whose stick and direction match
// is taken (success sound); a mismatch plays the error sound.
//
// When the last window has closed the choice finishes: missed answers
// (closed windows not taken) beyond the track's allowed misses fail it.
// State 0x2 while running; 0x4 / 0x8 while the last prompt still shows;
// 0x10 completed, 0x20 failed. A choice whose prompts end finishes even
// with the game configuration's input-feedback flag off.
//
// Module state (shared by every choose action): the taken answers, the two
// stick boxes (BASIC_BUTTON_DISPLAY, one per stick slot), the auto-hide
// flag, the passes' arming and the answer sound (a SCRIPT_SOUND), released
// by ClearChooseActionState.
//
// Script methods 34 to 42 after the sequence's 21 to 33 (see METHOD).
// Chunk "CA_PAR": version 1 one byte (not used), version 2 nothing.
// Stored image (32-bit layout): the sequence's 104 bytes, next answer 104,
// shown key 108, elapsed 112, display time 116, shown display 120; 124
// bytes. Main thread only.

#include <cstdint>
#include <vector>

#include "GameLayer/Sources/Sequence/JoypadSequence.h"

namespace VYN {
namespace SINT {

class CHOOSE_ACTION_TRACK;
class KEYBOARD_STATE;

class CHOOSE_ACTION : public JOYPAD_SEQUENCE_ACTION_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4043;
  static constexpr uint32_t NEXT_ANSWER_OFFSET = 104;
  static constexpr uint32_t SHOWN_KEY_OFFSET = 108;
  static constexpr uint32_t ELAPSED_OFFSET = 112;
  static constexpr uint32_t DISPLAY_TIME_OFFSET = 116;
  static constexpr uint32_t SHOWN_DISPLAY_OFFSET = 120;
  static constexpr uint32_t IMAGE_SIZE = 124;
  // The window of a key opens this long after its start.
  static constexpr float WINDOW_OPENING_MS = 100.0f;

  enum METHOD : int32_t {
    METHOD_GET_TAKEN_ANSWER_COUNT = 34,  // -> int
    METHOD_COUNT_MISSED_CHOICES,         // -> int
    METHOD_NOTHING_36,                   // object (static)
    METHOD_SET_AUTO_HIDE_STICK_BOXES,    // bool (static)
    METHOD_HIDE_STICK_BOXES,             // (static)
    METHOD_NOTHING_39,                   // six floats (static)
    METHOD_SET_FADE_TIMES,               // float in, float out (static)
    METHOD_NOTHING_41,                   // int, int (static)
    METHOD_GET_CHOICE_TRACK_DURATION,    // -> float
  };
  static_assert(METHOD_GET_CHOICE_TRACK_DURATION == 42);

  CHOOSE_ACTION(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Releases the shown display, then the sequence's.
  ~CHOOSE_ACTION() override;

  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetClassDescriptor();
  static CHOOSE_ACTION* From(const COM_INSTANCE& reference);
  // Methods 34 to 42.
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

  // ---- communicator ----
  // The sequence's, then the shown display's stored id.
  void InstanciateReferences(int32_t value) override;
  void ReleaseReferences() override;

  // ---- user action ----
  bool Update(float dtMs, JOYPAD_STATE* joypad, MOUSE_STATE* mouse, KEYBOARD_STATE* keyboard) override;
  bool UpdateDisplays(float dtMs, JOYPAD_STATE* joypad, MOUSE_STATE* mouse, KEYBOARD_STATE* keyboard) override;
  void Start() override;
  void Stop() override;
  int32_t GetKind() override { return KIND_CHOOSE; }

  // ---- sequence ----
  bool IsInputStarted() override { return m_sequenceState == SEQUENCE_RUNNING; }
  bool CanAcceptTrack(const COM_INSTANCE* track) override;

  // ---- choice ----
  int32_t GetChoiceWindow(int32_t key);
  void SetChoiceWindow(int32_t key, int32_t windowMs);
  // Track 0; null without one.
  CHOOSE_ACTION_TRACK* GetChoiceTrack() const;
  // An answer on the stick slot in the direction (see the header).
  void TakeChoice(int32_t slot, int32_t direction);
  int32_t CountMissedChoices();
  // Sets the final (or the prompts' closing) state from the misses.
  void FinishChoice();
  // The sum of track 0's key durations; -1 unless there is exactly one
  // track.
  float GetChoiceTrackDuration();
  float GetKeyStart(int32_t key) const;

  int32_t GetNextAnswer() const { return m_nextAnswer; }
  int32_t GetShownKey() const { return m_shownKey; }
  float GetElapsed() const { return m_elapsed; }
  float GetDisplayTime() const { return m_displayTime; }
  const COM_INSTANCE& GetShownDisplay() const { return m_shownDisplay; }

  // ---- module state ----
  static int32_t GetTakenAnswerCount();
  static bool IsAnswerTaken(int32_t key);
  static bool GetAutoHideStickBoxes();
  static void SetAutoHideStickBoxes(bool on);
  // Only with the input-feedback flag on: the boxes made on first use, then
  // shown or hidden.
  static void ShowStickBoxes(bool show);
  // The boxes' rectangles from the game configuration.
  static void PlaceStickBoxes();
  // The stick box of slot -1 or -2 (a BASIC_BUTTON_DISPLAY); null before
  // first use or for another slot.
  static COM_INSTANCE GetStickBox(int32_t slot);
  // The answer sound object (null before the first sound).
  static COM_INSTANCE GetAnswerSound();

  // ---- script, chunks ----
  void CallMethod(int32_t number, void* arguments, void* result);
  void ReadChoiceChunk(KCORE::IO_STREAM& stream, int32_t version);

 private:
  bool Evaluate(float dtMs, JOYPAD_STATE* joypad, MOUSE_STATE* mouse, KEYBOARD_STATE* keyboard);
  void JoypadPass(JOYPAD_STATE* joypad);
  void KeyboardPass(KEYBOARD_STATE* keyboard);
  void MousePass(MOUSE_STATE* mouse);
  bool IsWindowOpen(int32_t key, float start);
  // The window's end of the last key (start + window).
  float GetLastWindowEnd();

  int32_t m_nextAnswer = 0;
  int32_t m_shownKey = 0;
  float m_elapsed = 0.0f;
  float m_displayTime = 0.0f;
  COM_INSTANCE m_shownDisplay;
};

// The module state released: the stick boxes, the answer sound, the passes'
// arming and the taken answers (the script manager's clear-all, through
// SCRIPT_FXS::ClearChooseActionState).
void ClearChooseActionState();

}  // namespace SINT
}  // namespace VYN
