#pragma once
// SINT::SCRIPT_FX_ABC (class id 4142, a communicator): the base of the timed
// effects that scripts start and stop (camera quakes, viewport fades and
// filters, motion blur, pad vibrations, stick-input prompts). It keeps the
// effect's duration (ms), its elapsed time (advanced and reset by the
// effects, never by the base), its paused and stopped flags, and its place
// in the global list of running effects.
//
// The running list holds plain pointers in start order and owns nothing: an
// effect lives by its references and leaves the list when it stops or is
// destroyed. The script manager walks it once per frame (UpdateScriptFx):
// the effects present when the walk starts, in order, the paused ones
// skipped; an effect removed during the walk (by itself or by another) is
// not called after its removal and costs no other effect its turn (its place
// is emptied and the list closes up when the outermost walk ends); an effect
// started during the walk waits for the next frame.
//
// Abstract: method 0 makes nothing. Script methods 16 (Start), 17 (Stop), 18
// (SetDuration); derived descriptors inherit them. Chunk "SCPT_FX" version 1
// (the duration, int32). Stored image (32-bit layout): the communicator's 20
// bytes, duration 20, elapsed 24, paused 28, stopped 29 (bytes); 32 bytes.
// Main thread only.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"

namespace VYN {
namespace KCOM {
class COMMUNICATOR_CONTAINER;
class COMMUNICATOR_DESCRIPTOR;
}  // namespace KCOM
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE
namespace KSERV {
struct SCRIPT_METHOD_SIGNATURE;
}
namespace SINT {

class SCRIPT_FX_ABC : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 4142;
  static constexpr uint32_t DURATION_OFFSET = 20;
  static constexpr uint32_t ELAPSED_OFFSET = 24;
  static constexpr uint32_t PAUSED_OFFSET = 28;
  static constexpr uint32_t STOPPED_OFFSET = 29;
  static constexpr uint32_t IMAGE_SIZE = 32;

  enum METHOD : int32_t {
    METHOD_START = 16,
    METHOD_STOP,
    METHOD_SET_DURATION,
  };

  // Duration 0, elapsed 0, neither paused nor stopped.
  SCRIPT_FX_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Leaves the running list; stopped.
  ~SCRIPT_FX_ABC() override;

  // ---- virtual operations, in slot order ----
  // Joins the end of the running list unless it is listed (a restarted
  // effect keeps its place); clears paused and stopped.
  virtual void Start();
  // Leaves the running list (first entry); stopped.
  virtual void Stop();
  virtual void Pause() { m_paused = true; }
  virtual void Resume() { m_paused = false; }
  // One frame of the effect (each effect takes its own time step).
  virtual void Update() = 0;
  virtual int32_t GetDuration() const { return m_duration; }
  // Adds a databank object the effect holds to the container (kind 1);
  // nothing in the base.
  virtual void CollectChildren(KCOM::COMMUNICATOR_CONTAINER* container) {}

  void SetDuration(int32_t ms) { m_duration = ms; }
  float GetElapsed() const { return m_elapsed; }
  void SetElapsed(float ms) { m_elapsed = ms; }
  bool IsPaused() const { return m_paused; }
  bool IsStopped() const { return m_stopped; }
  // Whether the effect is in the running list.
  bool IsRunning() const;

  // The effect behind a reference (loaded on demand); null when none or of
  // another class.
  static SCRIPT_FX_ABC* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);
  // "SCPT_FX" version 1.
  static void ReadChunkV1(KCORE::IO_STREAM* stream, void* instance);

 protected:
  // An effect that cannot start may mark itself stopped.
  void SetStopped(bool stopped) { m_stopped = stopped; }

  int32_t m_duration = 0;
  float m_elapsed = 0.0f;
  bool m_paused = false;
  bool m_stopped = false;
};

// ---- the running list ----
// The walk of the running effects (without the stick-input pass).
void UpdateRunningScriptFx();
// The walk, then the stick input effects' pass (the script manager's frame
// step).
void UpdateScriptFx();
// Entries (an effect removed during a walk leaves an empty place, null,
// until the walk ends).
int32_t GetRunningScriptFxCount();
SCRIPT_FX_ABC* GetRunningScriptFx(int32_t index);

// The script manager's SCRIPT_FXS hook: UpdateScriptFx, the stick input
// effects' resources, the choose actions' shared state. Called at start-up
// from GameLayerRegistration.cpp.
void InstallScriptFxHooks();

}  // namespace SINT
}  // namespace VYN
