#pragma once
// SINT::SCRIPT_TIMER (class id 4077, a communicator): the game layer's
// one-shot timer for scripts. Start puts it at the end of the running-timer
// list with its elapsed time at 0; every frame UpdateScriptTimers advances
// each running timer that is not paused by the game time step (nothing
// advances while the global pause switch is set); the first update whose
// elapsed time is strictly past the delay takes the timer out of the list
// and then raises its time-out (method 24, OnTimeOut) through the class
// descriptor of the timer's own class with the timer's own reference, so a
// script class derived from the timer answers it. A delay below 0 times out
// at the first update after Start; the delay may change while it runs.
//
// The running list holds plain pointers in start order and owns nothing: a
// timer lives by its references and leaves the list when it stops, times
// out or is destroyed. The walk calls the timers present when it starts, in
// order; a timer taken out during the walk (by a handler's Stop, Kill,
// StopAll or ClearScriptTimers, or destroyed) is not called after that and
// costs no other timer its turn (its place is emptied and the list closes
// up when the outermost walk ends); a timer started during the walk (a
// restart from its own handler included) waits for the next frame.
// ClearScriptTimers empties the list without touching the timers, which
// keep reporting running until they are started or stopped again.
//
// Script methods 16 Start, 17 Stop, 18 Pause, 19 IsPaused, 20 IsRunning, 21
// Resume, 22 GetDelay, 23 SetDelay, 24 OnTimeOut (flag 0x800; nothing in
// the engine), 25 StopAll (static: last to first), 26 GetElapsed, 27
// PauseAll, 28 ResumeAll (static), 29 Kill (stops, then asks the script
// machine to end the threads bound to the timer, whether it ran or not).
//
// Saved state (SaveState / LoadState with a section name and a key):
// float32 elapsed, then one byte (bit 0 running, bit 1 paused); the delay is
// not saved. A record is applied only when whole (5 bytes or more, the
// elapsed time a number); otherwise it is warned and nothing changes. A
// restored timer is not put into the running list. No chunks.
//
// Stored image (32-bit layout): the communicator's 20 bytes, delay 20,
// elapsed 24, paused 28, running 29 (bytes); 32 bytes. Main thread only.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/Communicator.h"

namespace VYN {
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE
namespace KSERV {
struct SCRIPT_METHOD_SIGNATURE;
}
namespace SINT {

class SCRIPT_TIMER : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 4077;
  static constexpr uint32_t DELAY_OFFSET = 20;
  static constexpr uint32_t ELAPSED_OFFSET = 24;
  static constexpr uint32_t PAUSED_OFFSET = 28;
  static constexpr uint32_t RUNNING_OFFSET = 29;
  static constexpr uint32_t IMAGE_SIZE = 32;
  static constexpr int32_t RECORD_BYTES = 5;

  enum METHOD : int32_t {
    METHOD_START = 16,
    METHOD_STOP,
    METHOD_PAUSE,
    METHOD_IS_PAUSED,
    METHOD_IS_RUNNING,
    METHOD_RESUME,
    METHOD_GET_DELAY,
    METHOD_SET_DELAY,
    METHOD_ON_TIME_OUT,
    METHOD_STOP_ALL,
    METHOD_GET_ELAPSED,
    METHOD_PAUSE_ALL,
    METHOD_RESUME_ALL,
    METHOD_KILL,
  };

  // Delay -1, elapsed 0, neither paused nor running.
  SCRIPT_TIMER(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Leaves the running list first.
  ~SCRIPT_TIMER() override;
  // Copies the four fields (the copy is not listed).
  SCRIPT_TIMER& operator=(const SCRIPT_TIMER& other);

  void SaveState(const VYN_STRING& section, int32_t key) override;
  void LoadState(const VYN_STRING& section, int32_t key) override;

  // When running, stopped first; then running from 0 at the end of the list.
  void Start();
  // When running: neither running nor paused, out of the list.
  void Stop();
  // When running.
  void Pause();
  void Resume();
  // Stop, then the script threads bound to this timer are ended.
  void Kill();
  bool IsPaused() const { return m_paused; }
  bool IsRunning() const { return m_running; }
  int32_t GetDelay() const { return m_delay; }
  void SetDelay(int32_t ms) { m_delay = ms; }
  float GetElapsed() const { return m_elapsed; }
  // Whether the timer is in the running list.
  bool IsListed() const;

  // Every running timer stopped, from the last in the list to the first.
  static void StopAll();
  static void PauseAll();
  static void ResumeAll();
  static bool IsAllPaused();

  // The record SaveState writes; ReadRecord answers whether it was whole
  // (and applied).
  void WriteRecord(KCORE::IO_STREAM& stream) const;
  bool ReadRecord(KCORE::IO_STREAM& stream);

  static SCRIPT_TIMER* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);

 private:
  friend bool UpdateScriptTimer(SCRIPT_TIMER& timer, float dt);

  int32_t m_delay = -1;
  float m_elapsed = 0.0f;
  bool m_paused = false;
  bool m_running = false;
};

// ---- the running list ----
// One frame of every running timer (the script manager's frame step).
void UpdateScriptTimers();
// Empties the running list without touching the timers (the script
// manager's clear-all step).
void ClearScriptTimers();
// Entries (a timer taken out during a walk leaves an empty place, null,
// until the walk ends).
int32_t GetRunningScriptTimerCount();
SCRIPT_TIMER* GetRunningScriptTimer(int32_t index);

// The script manager's SCRIPT_TIMERS hook (update and clear-all). Called at
// start-up from GameLayerRegistration.cpp.
void InstallScriptTimers();

}  // namespace SINT
}  // namespace VYN
