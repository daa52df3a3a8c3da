#pragma once
// SINT::STICK_INPUT_FX (class id 4190, a SCRIPT_FX_ABC): a timed prompt
// asking the player to push one stick in one direction. While it runs, a
// grey box with the direction's arrow (a 2D bitmap made at the first start,
// placed at the stick's box of the game configuration, in the centred 4:3
// area) fades in and out over the display time; the effect stops once its
// time passes the larger of the display and run times.
//
// Direction: 1 up, 2 right, 3 down, 4 left. Stick slot: -1 the first stick,
// -2 the second; a started effect waits in its slot's pending list until a
// push of that stick in its direction is recognised (then it and every
// older prompt of the slot leave the list; the effect runs on until its time
// is over) or it stops.
//
// The stick-input pass (StickInputPass, once per frame after the running
// effects) reads three private input snapshots of its own: the joypad (a
// stick must come back inside the neutral radius 50 before it reports
// again), or, in the game configuration's mouse mode, the keyboard's stick
// keys and the mouse (left button held, motion in stick units; it stands in
// for the second stick). A recognised push plays the success sound (the
// configuration's sound A) when it matches a pending prompt of its slot, the
// error sound (sound B) when it matches none while a prompt waits on either
// slot. Counters of prompts started and matched serve the scripts. While
// the choice input is paused (the script manager's pause) nothing is
// recognised, and the snapshots still drop their events every frame.
//
// Alpha of the box (A = 255, T the display time, t the time since start):
// for T <= 255, p = t x 100 / T in [0, 100] gives p x A / 50 below 50 and
// A x (2 - p / 50) above; for T > 255, A x t / 80 over the first 80 ms,
// (T - t) x A / 175 over the last 175, A between; a display time of 0 or
// less gives 0.
//
// No script methods of its own (the base's 16 to 18). Chunk "STINPFX"
// version 1 (display time, run time: floats; direction, stick slot: int32;
// non-finite times refused). Stored image (32-bit layout): the effect's 32
// bytes, feedback 32 (not read: the box is made at run time), display time
// 36, run time 40, direction 44, stick 48, time 52; 56 bytes. Main thread
// only.

#include <cstdint>

#include "GameLayer/Sources/ScriptFx/ScriptFxAbc.h"

namespace VYN {
namespace M3D {
class IHM_ELEMENT_BITMAP;
}
namespace SINT {

class STICK_INPUT_FX : public SCRIPT_FX_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4190;
  static constexpr uint32_t FEEDBACK_OFFSET = 32;
  static constexpr uint32_t DISPLAY_TIME_OFFSET = 36;
  static constexpr uint32_t RUN_TIME_OFFSET = 40;
  static constexpr uint32_t DIRECTION_OFFSET = 44;
  static constexpr uint32_t STICK_OFFSET = 48;
  static constexpr uint32_t TIME_OFFSET = 52;
  static constexpr uint32_t IMAGE_SIZE = 56;
  static constexpr int32_t FIRST_STICK = -1;
  static constexpr int32_t SECOND_STICK = -2;
  static constexpr float MAX_ALPHA = 255.0f;
  // Squared neutral radius (50) of a stick position in percent.
  static constexpr float NEUTRAL_RADIUS_SQUARED = 2500.0f;

  enum DIRECTION : int32_t {
    DIRECTION_NONE = 0,
    DIRECTION_UP,
    DIRECTION_RIGHT,
    DIRECTION_DOWN,
    DIRECTION_LEFT,
  };

  STICK_INPUT_FX(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Stop, then the box is released.
  ~STICK_INPUT_FX() override;

  void InstanciateReferences(int32_t value) override {}
  // The box is released.
  void ReleaseReferences() override;

  // The base's Start, the box (made the first time) shown from alpha 0, the
  // time at 0, the started counter up one, then the effect joins the end of
  // its slot's pending list (leaving any earlier place there).
  void Start() override;
  // The base's Stop, time -1, the box unlisted, the effect out of the
  // pending lists.
  void Stop() override;
  // Stops once the time is negative or past both times; otherwise the box
  // is refreshed and the time advances by the frame's clamped step.
  void Update() override;

  float GetDisplayTime() const { return m_displayTime; }
  float GetRunTime() const { return m_runTime; }
  int32_t GetDirection() const { return m_direction; }
  int32_t GetStick() const { return m_stick; }
  float GetTime() const { return m_time; }
  void SetTimes(float displayMs, float runMs) {
    m_displayTime = displayMs;
    m_runTime = runMs;
  }
  void SetDirection(int32_t direction) { m_direction = direction; }
  void SetStick(int32_t slot) { m_stick = slot; }
  // Sets the time since start (the next Update reads it).
  void SetTime(float ms) { m_time = ms; }
  const COM_INSTANCE& GetFeedbackReference() const { return m_feedback; }
  M3D::IHM_ELEMENT_BITMAP* GetFeedback() const;

  // The box's alpha at time t for the display time T.
  static float ComputeAlpha(float displayTime, float time);
  // The direction of a stick position (percent, y up): 0 inside the neutral
  // radius; else the first of up, right, down, left that holds.
  static int32_t GetStickDirection(float x, float y);

  static STICK_INPUT_FX* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  // "STINPFX" version 1.
  static void ReadChunkV1(KCORE::IO_STREAM* stream, void* instance);

 private:
  void RefreshBox();

  COM_INSTANCE m_feedback;
  float m_displayTime = -1.0f;
  float m_runTime = -1.0f;
  int32_t m_direction = DIRECTION_NONE;
  int32_t m_stick = 0;
  float m_time = -1.0f;
};

// ---- the stick-input pass and its state ----
void StickInputPass();
// The choice input's pause (the script manager's pause sets it).
void SetStickInputSuppressed(bool on);
bool IsStickInputSuppressed();
int32_t GetStickInputStarted();
int32_t GetStickInputMatched();
int32_t GetStickInputMissed();
// Both counters back to 0 (the movie's script method 48).
void ResetStickInputCounters();
// The three private snapshots and every feedback sound are released; the
// pending lists stay.
void ReleaseStickInputResources();
// The pending list of slot -1 or -2 (oldest first); 0 / null for other
// slots or indexes.
int32_t GetPendingStickInputCount(int32_t slot);
STICK_INPUT_FX* GetPendingStickInput(int32_t slot, int32_t index);
// The script sounds still playing that the pass started.
int32_t GetStickInputFeedbackSoundCount();
// The private snapshots (empty until the first pass).
const COM_INSTANCE& GetStickInputJoypadSnapshot();
const COM_INSTANCE& GetStickInputKeyboardSnapshot();
const COM_INSTANCE& GetStickInputMouseSnapshot();

}  // namespace SINT
}  // namespace VYN
