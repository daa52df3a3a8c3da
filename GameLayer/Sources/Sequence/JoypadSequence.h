#pragma once
// SINT::JOYPAD_SEQUENCE_ACTION_ABC (class id 4055, a user action): the
// abstract interactive sequence. It owns input tracks (JOYPAD_TRACK) and
// judges the player's buttons and stick or mouse gestures against them; its
// derived classes (choose actions, multi choose actions, anim actions)
// decide how. It keeps the sequence state, the result that scripts and
// dialogue automata poll, the track list and its validity, and samples the
// stick or mouse path once per frame.
//
// State (SEQUENCE_STATE): one main value, 0x1 idle, 0x2 running, 0x4
// succeeded and 0x8 failed (the ending still plays), 0x10 completed, 0x20
// failed for good, plus the latches 0x100 and 0x200 of the anim actions.
// Result (SEQUENCE_RESULT), tested in this order: 0x1 -> 0 idle; 0x2 -> 2
// once IsInputStarted, else 1 waiting; 0x4 or 0x8 -> 2; 0x10 -> 4
// completed; 0x20 -> 3 failed; else 0.
//
// Sampling (SampleStick): the samples start with the stored stick
// position. In mouse input mode the mouse snapshot's events are walked: a
// left press (unless a gameplay steers with the mouse) starts a gesture
// from (0, 0) with the shared accumulators at 0; a left release ends it
// (empty samples, false); movements while the button is held add to the
// accumulators, whose stick units (clamped to the disc) are appended.
// Otherwise the joypad snapshot's right-stick events are walked: a right x
// event followed by a right y event count as one move; each move appends
// the midpoint from the stored position and the new position.
//
// Script methods 21 to 33 after the user action's 16 to 20: 21
// SetDeadZoneRadius (0 < r < 50), 22 AddTrack, 23 GetResult, 24 IsIdle, 25
// IsWaitingForInput, 26 IsReceivingInput, 27 Stop, 28 GetTrackKeyDisplay,
// 29 and 32 nothing, 30 GetTrackCount, 31 GetTrackKeyCount (-1 for a null
// track or an index outside the tracks), 33 SetMouseSensitivity (static:
// half of each value becomes the game configuration's mouse sensitivity;
// values of 0 or less are refused).
//
// Chunk "JP_SQ_ACT" (little-endian): version 1 float dead-zone radius (read,
// then 45.0 taken), int32 track count n, n embedded tracks (int32 class id,
// 0 for a null track, then the new track's chunks); version 2 the same,
// keeping the radius. Reading first empties the track list. The count is
// bounded by the bytes left; a track of another class than the track family
// (checked on its class id before it is made) stops the chunk with a
// warning.
//
// Refused arguments (a value out of range, a duplicate or unacceptable
// track, a bad index) are warned about and change nothing. Main thread
// only.

#include <cstdint>
#include <vector>

#include "GameLayer/Sources/UserAction/UserActionAbc.h"

namespace VYN {
class VYN_STRING;
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}
namespace KCOM {
class COMMUNICATOR_CONTAINER_DESCRIPTOR;
}
namespace KSERV {
struct SCRIPT_METHOD_SIGNATURE;
}

namespace SINT {

class JOYPAD_STATE;
class JOYPAD_TRACK;
class MOUSE_STATE;

enum SEQUENCE_STATE : int32_t {
  SEQUENCE_IDLE = 0x1,
  SEQUENCE_RUNNING = 0x2,
  SEQUENCE_SUCCEEDING = 0x4,
  SEQUENCE_FAILING = 0x8,
  SEQUENCE_COMPLETED = 0x10,
  SEQUENCE_FAILED = 0x20,
  SEQUENCE_LATCH_1 = 0x100,
  SEQUENCE_LATCH_2 = 0x200,
};

enum SEQUENCE_RESULT : int32_t {
  SEQUENCE_RESULT_IDLE = 0,
  SEQUENCE_RESULT_WAITING = 1,
  SEQUENCE_RESULT_RECEIVING = 2,
  SEQUENCE_RESULT_FAILED = 3,
  SEQUENCE_RESULT_COMPLETED = 4,
};

// The events a sequence posts to its event processor.
enum SEQUENCE_EVENT : int32_t {
  SEQUENCE_EVENT_INPUT_BEGUN = 0,
  SEQUENCE_EVENT_AT_REST = 1,
  SEQUENCE_EVENT_COMPLETED = 2,
  SEQUENCE_EVENT_FAILED = 3,
  SEQUENCE_EVENT_CAMERA_BACK = 4,
  SEQUENCE_EVENT_GESTURE_MATCHED = 5,
  SEQUENCE_EVENT_WRONG_MOVE = 6,
};

struct STICK_SAMPLE {
  float x;
  float y;
};

class JOYPAD_SEQUENCE_ACTION_ABC : public USER_ACTION_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4055;
  static constexpr float DEFAULT_DEAD_ZONE_RADIUS = 45.0f;
  // Stored image (32-bit layout): the user action's 60 bytes, then these.
  static constexpr uint32_t SEQUENCE_STATE_OFFSET = 60;
  static constexpr uint32_t SAMPLES_OFFSET = 64;
  static constexpr uint32_t TRACKS_OFFSET = 76;
  static constexpr uint32_t DEAD_ZONE_OFFSET = 88;
  static constexpr uint32_t STICK_OFFSET = 92;
  static constexpr uint32_t MOUSE_BUTTON_HELD_OFFSET = 100;
  static constexpr uint32_t IMAGE_SIZE = 104;

  enum METHOD : int32_t {
    METHOD_SET_DEAD_ZONE_RADIUS = 21,
    METHOD_ADD_TRACK,
    METHOD_GET_RESULT,
    METHOD_IS_IDLE,
    METHOD_IS_WAITING_FOR_INPUT,
    METHOD_IS_RECEIVING_INPUT,
    METHOD_STOP,
    METHOD_GET_TRACK_KEY_DISPLAY,
    METHOD_NOTHING_29,
    METHOD_GET_TRACK_COUNT,
    METHOD_GET_TRACK_KEY_COUNT,
    METHOD_NOTHING_32,
    METHOD_SET_MOUSE_SENSITIVITY,
  };
  static_assert(METHOD_SET_MOUSE_SENSITIVITY == 33);

  JOYPAD_SEQUENCE_ACTION_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~JOYPAD_SEQUENCE_ACTION_ABC() override;

  // The descriptor, parent of the derived sequences' descriptors (which
  // inherit its methods and chunk readers).
  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetClassDescriptor();
  // The sequence a reference names (loaded on demand); null otherwise.
  static JOYPAD_SEQUENCE_ACTION_ABC* From(const COM_INSTANCE& reference);
  // Methods 21 to 33.
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);
  // For the images of the derived classes (which begin with this one; the
  // class is abstract and registers none of its own).
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

  // ---- communicator ----
  // The children's, the event processor's and the tracks' stored ids
  // become references; the paused bit is left as it is.
  void InstanciateReferences(int32_t value) override;
  // Every track reference becomes null, then the user action's release.
  void ReleaseReferences() override;

  // ---- user action ----
  // Reset; running; no mouse gesture; the stick position taken from the
  // running list's joypad snapshot when there is one; then listed.
  void Start() override;
  // Reset; a databank object records a "Stop use" loading event while
  // loadings are recorded.
  void Stop() override;
  // The children erased, then every track's displays attached.
  void PrepareDisplays() override;

  // ---- virtual operations added, in slot order ----
  virtual bool IsInputStarted() = 0;
  // See the validity rules above; this class writes no text.
  virtual bool IsValid(VYN_STRING& error);
  virtual void Reset() {}
  virtual void ResetAll() { Reset(); }
  // The track has a key and is ready.
  virtual bool CanAcceptTrack(const COM_INSTANCE* track);

  // ---- state and result ----
  int32_t GetSequenceState() const { return m_sequenceState; }
  void SetSequenceState(int32_t state) { m_sequenceState = state; }
  int32_t GetResult();
  bool IsIdle() { return GetResult() == SEQUENCE_RESULT_IDLE; }
  bool IsWaitingForInput() { return GetResult() == SEQUENCE_RESULT_WAITING; }
  bool IsReceivingInput() { return GetResult() == SEQUENCE_RESULT_RECEIVING; }

  // ---- tracks ----
  int32_t GetTrackCount() const { return static_cast<int32_t>(m_tracks.size()); }
  const COM_INSTANCE& GetTrackReference(int32_t index) const { return m_tracks[static_cast<size_t>(index)]; }
  // The track's object; null for a null reference or an index outside the
  // tracks (warned).
  JOYPAD_TRACK* GetTrack(int32_t index) const;
  // The track's key display; null (warned) for a track index outside the
  // tracks.
  COM_INSTANCE GetTrackKeyDisplay(int32_t track, int32_t key) const;
  // Its index, or -1 (warned) for a track already listed, without a key,
  // not ready or refused by CanAcceptTrack.
  int32_t AddTrack(const COM_INSTANCE& track);
  void RemoveTrack(int32_t index);
  int32_t IndexOfTrack(const COM_INSTANCE& track) const;
  void ClearTracks() { m_tracks.clear(); }
  // The track list and the dead-zone radius.
  void CopyFrom(const JOYPAD_SEQUENCE_ACTION_ABC& other);
  float GetDeadZoneRadius() const { return m_deadZoneRadius; }
  void SetDeadZoneRadius(float radius) { m_deadZoneRadius = radius; }

  // ---- input ----
  // The frame's button releases in order: the first whose button is the
  // code of the key in the given track (track < 0: in each track in order)
  // gives that track's index; -2 when releases came but none matched, -1
  // without releases.
  int32_t FindTrackForButton(const JOYPAD_STATE* joypad, int32_t track, int32_t key) const;
  // A button release (as FindTrackForButton with key 0), else the first
  // pair of samples that makes a segment whose type is some track's first
  // key value: that track; -1 when nothing matches.
  int32_t FindTrackForInput(const JOYPAD_STATE* joypad) const;
  // See the header. False when the mouse button was released.
  bool SampleStick(const JOYPAD_STATE* joypad, const MOUSE_STATE* mouse);
  const std::vector<STICK_SAMPLE>& GetSamples() const { return m_samples; }
  float GetStickX() const { return m_stickX; }
  float GetStickY() const { return m_stickY; }
  bool IsMouseButtonHeld() const { return m_mouseButtonHeld != 0; }
  // The mouse accumulators, shared by every sequence.
  static void GetMouseAccumulators(float& dx, float& dy);

  // ---- script, chunks ----
  // Methods 21 to 33 (16 to 20 go to the user action).
  void CallMethod(int32_t number, const void* arguments, void* result);
  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);

 protected:
  int32_t m_sequenceState = SEQUENCE_IDLE;
  std::vector<STICK_SAMPLE> m_samples;
  std::vector<COM_INSTANCE> m_tracks;
  float m_deadZoneRadius = DEFAULT_DEAD_ZONE_RADIUS;
  float m_stickX = 0.0f;
  float m_stickY = 0.0f;
  uint8_t m_mouseButtonHeld = 0;
};

}  // namespace SINT
}  // namespace VYN
