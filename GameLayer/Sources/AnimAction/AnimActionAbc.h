#pragma once
// SINT::ANIM_ACTION_ABC (class id 4108, an abstract JOYPAD_SEQUENCE_ACTION_ABC):
// the common base of the anim actions. The player draws a stick (or mouse)
// gesture along an ANIM_ACTION_INPUT_TRACK; the track's progress in percent
// drives the action's ANIM_ACTION_UNROLLER, which plays the entities'
// animations, the camera and the tops along. The action owns its unroller
// (made new by the constructor) and a script GUID naming the script method
// that runs as its script thread while it runs.
//
// State (SEQUENCE_STATE): 1 idle, 2 running, 4 gesture matched (the
// completion phase plays the animations out to 100), 8 wrong move or limit
// exceeded (the roll-back phase plays them back to 0), 0x10 completed, 0x20
// failed; the latches 0x100 and 0x200 keep events 1 and 4 from being sent
// twice in one roll-back.
//
// Events to the event processor (SEQUENCE_EVENT), with the action as
// sender: 0 input begun, 1 animations back at their start, 2 completed, 3
// failed, 4 camera back at 0, 5 gesture matched, 6 wrong move. Script
// methods 34 (input begun), 35 (completed: OnCompleted) and 36 (failed:
// OnFailed) are called on the action itself, so that a script class derived
// from it gives them bodies.
//
// Limits, each off at 0 or less and counting only while input has begun
// and the unroller holds at least one entity animation: the total time
// since input began, and the time the stick stays still (no coordinate
// moving more than the tolerance) while the animations have caught up with
// the gesture. Exceeding one ends the input and rolls back.
//
// Script methods 34 to 44 after the sequence's 21 to 33 (see METHOD).
// Chunk "JP_AA_ABC" (little-endian floats and int32): v1 float (dropped),
// embedded unroller (the limit -1, tolerance 10); v2 float (dropped), limit,
// tolerance, embedded unroller; v3 total-time limit, limit, tolerance,
// embedded unroller (its script tops then belong to this action); v4 as v3,
// then the 16-byte script GUID. A chunk is read whole before anything is
// set: cut short, or embedding an object of another class than the
// unroller's (checked on the class id before it is made), it is warned
// about and the action keeps what it had.
//
// Stored image (32-bit layout): the sequence's 104 bytes, unroller 104
// (packed id), input begun 108, no-movement limit 112, no-movement time
// 116, tolerance 120, last stick point 124, total-time limit 132, total time
// 136, script GUID 140, script thread 156; 160 bytes.
//
// CopyFrom gives the copy its own unroller holding a copy of the other's
// content: two actions never share one. Main thread only.

#include <cstdint>

#include "GameLayer/Sources/Sequence/JoypadSequence.h"
#include "KernelCom/Sources/BaseType/Guid.h"
#include "KernelCom/Sources/Services/ScriptThreadSlot.h"

namespace VYN {
namespace SINT {

class ANIM_ACTION_INPUT_TRACK;
class ANIM_ACTION_UNROLLER;
class SHOT;

class ANIM_ACTION_ABC : public JOYPAD_SEQUENCE_ACTION_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4108;
  static constexpr float DEFAULT_NO_MOVEMENT_TOLERANCE = 10.0f;
  static constexpr float PROGRESS_EPSILON = 0.001f;

  static constexpr uint32_t UNROLLER_OFFSET = 104;
  static constexpr uint32_t INPUT_BEGUN_OFFSET = 108;
  static constexpr uint32_t NO_MOVEMENT_LIMIT_OFFSET = 112;
  static constexpr uint32_t NO_MOVEMENT_TIME_OFFSET = 116;
  static constexpr uint32_t NO_MOVEMENT_TOLERANCE_OFFSET = 120;
  static constexpr uint32_t LAST_STICK_OFFSET = 124;
  static constexpr uint32_t TOTAL_TIME_LIMIT_OFFSET = 132;
  static constexpr uint32_t TOTAL_TIME_OFFSET = 136;
  static constexpr uint32_t SCRIPT_GUID_OFFSET = 140;
  static constexpr uint32_t SCRIPT_THREAD_OFFSET = 156;
  static constexpr uint32_t IMAGE_SIZE = 160;

  enum METHOD : int32_t {
    METHOD_ON_INPUT_BEGUN = 34,   // start notification: nothing here
    METHOD_ON_COMPLETED,          // OnCompleted
    METHOD_ON_FAILED,             // OnFailed
    METHOD_NOT_AVAILABLE,         // a failure report
    METHOD_SET_VIEWPORT,          // viewport reference
    METHOD_GET_PROGRESS,          // -> float, the unroller's progress
    METHOD_SET_TRACK_DISPLAY_PLACEMENT,  // int track, float x, float y
    METHOD_ON_SCRIPT_TOP,         // text, int direction: nothing here
    METHOD_SET_ENTITY_ANIM_ENTITY,  // entity, int index
    METHOD_SET_MOUSE_INPUT_MODE,  // bool (every running action)
    METHOD_IS_MOUSE_INPUT_MODE,   // -> bool
  };
  static_assert(METHOD_IS_MOUSE_INPUT_MODE == 44);

  // The unroller made new; the script GUID fresh; the limits off.
  ANIM_ACTION_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // The unroller released, the script thread killed.
  ~ANIM_ACTION_ABC() override;

  // The descriptor, parent of the two concrete actions' descriptors.
  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetClassDescriptor();
  static ANIM_ACTION_ABC* From(const COM_INSTANCE& reference);
  // Methods 34 to 44.
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);
  // For the images of the concrete actions.
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

  // ---- communicator ----
  void InstanciateReferences(int32_t value) override;
  void ReleaseReferences() override;

  // ---- user action ----
  // With flag 4 the completion phase, with flag 8 the roll-back; else false.
  bool UpdateEnding(float dtMs) override;
  // The sequence's start, then the script thread (StartWithScript).
  void Start() override;
  // The sequence's stop, the unroller stopped, every track's matching
  // stopped, the script thread killed.
  void Stop() override;
  // The tracks' displays, then the unroller's animations, entities, sounds
  // and effects, as children.
  void PrepareDisplays() override;
  bool IsInputStarted() override { return m_inputBegun != 0; }
  // The sequence's test; once input has begun, the unroller's animations
  // too ("invalid animations").
  bool IsValid(VYN_STRING& error) override;
  // Idle, input not begun, both times 0, the unroller stopped, every
  // track's segment 0, the script thread killed.
  void Reset() override;
  // The unroller cleared, then the sequence's (Reset).
  void ResetAll() override;
  // The sequence's test, and a gesture track whose weights sum to 0 to 100.
  bool CanAcceptTrack(const COM_INSTANCE* track) override;
  virtual void OnCompleted() {}
  virtual void OnFailed() {}

  // ---- the gesture ----
  // Input begins on the first positive progress (event 0, the unroller's
  // Begin, method 34); afterwards the unroller is updated to the progress.
  void Advance(float progress, float dtMs);
  // The frame's samples matched pair by pair; see the class comment. True
  // while the gesture goes on.
  bool FeedTrack(ANIM_ACTION_INPUT_TRACK* track, float dtMs, float tolerance, JOYPAD_STATE* joypad,
                 MOUSE_STATE* mouse);
  // True while the limit holds.
  bool CheckNoMovementLimit(float progress, float dtMs, const STICK_SAMPLE& last);
  bool CheckTotalTimeLimit(float dtMs);
  // Every track's matching stopped, every entity animation's end mode
  // applied, state 8 (roll-back).
  void EndInput();
  // Ending phases: false once the action completed or failed.
  bool UpdateCompletion(float dtMs);
  bool UpdateRollBack(float dtMs);

  // ---- script thread ----
  // With a script GUID and no thread running: the script method named by
  // the GUID's text starts on this action (-1 kept when it cannot). Whether
  // the start holds, as SCRIPT_THREAD_SLOT::Start answers it (true without
  // a script).
  bool StartScriptThread();
  void KillScriptThread();
  int32_t GetScriptThread() const { return m_scriptThread.GetId(); }
  void SetScriptThread(int32_t id) { m_scriptThread.SetId(id); }
  const GUID& GetScriptGuid() const { return m_scriptGuid; }
  void SetScriptGuid(const GUID& guid) { m_scriptGuid.Assign(guid); }

  // ---- limits ----
  // A tolerance outside [0, 100] is refused with a failure report.
  void SetNoMovementLimit(float limit, float tolerance);
  float GetNoMovementLimit() const { return m_noMovementLimit; }
  float GetNoMovementTolerance() const { return m_noMovementTolerance; }
  float GetNoMovementTime() const { return m_noMovementTime; }
  void SetTotalTimeLimit(float limitMs) { m_totalTimeLimit = limitMs; }
  float GetTotalTimeLimit() const { return m_totalTimeLimit; }
  float GetTotalTime() const { return m_totalTime; }

  // ---- events, methods ----
  // To the event processor, when there is one.
  void SendEvent(int32_t event);
  // Calls script method number on this action (no arguments).
  void CallOwnMethod(int32_t number);
  static void SetAddressPlacementMode(int32_t mode);

  // ---- the unroller ----
  const COM_INSTANCE& GetUnrollerReference() const { return m_unroller; }
  // Loaded on demand; null when the reference holds none.
  ANIM_ACTION_UNROLLER* GetUnroller() const;
  // The base copy (tracks, dead zone), a copy of the other's unroller's
  // content in this action's own unroller, the limits, the tolerance, the
  // times and the last stick point; then the script tops belong to this
  // action and the displays are prepared.
  void CopyFrom(const ANIM_ACTION_ABC& other);
  // The tracks and the unroller emptied.
  void ClearAll();

  // ---- authoring forwarders to the unroller ----
  void SetSpeed(float speed);
  float GetSpeed() const;
  int32_t AddEntityAnim(const COM_INSTANCE& entityAnim);
  int32_t AddEntityAnimation(const COM_INSTANCE& entity, const COM_INSTANCE& animation);
  // A new script animation (flags a, b, 1) of the engine animation, which
  // must be an M3D::ANIM_PC; -1 with a failure report otherwise.
  int32_t AddEngineAnimation(const COM_INSTANCE& entity, const COM_INSTANCE& engineAnimation, bool flagA, bool flagB);
  void AddShot(const COM_INSTANCE& shot, float length, float forwardRate, float backwardRate);
  void SetViewport(const COM_INSTANCE& viewport);
  COM_INSTANCE GetViewport() const;
  // The SINT::SHOT of the shot entry; null out of range.
  SHOT* GetShot(int32_t index) const;
  void AddSound(const COM_INSTANCE& sound, float position, int32_t mode);
  void AddMappedSound(const COM_INSTANCE& sound, float position, int32_t mode, const COM_INSTANCE& entity,
                      float value);
  void AddScriptTop(const VYN_STRING& text, float position);
  void AddScriptFx(const COM_INSTANCE& effect, float position, int32_t mode);
  void ResetCharacterBlendShapes();
  int32_t GetEntityAnimCount() const;
  int32_t GetShotCount() const;
  // A failure report for an index outside the entity animations.
  void SetEntityAnimAddress(const COM_INSTANCE& address, int32_t index);
  void SetAllEntityAnimAddresses(const COM_INSTANCE& address);
  // The track's displays moved; ignored for an index outside the tracks.
  void SetTrackDisplayPlacement(int32_t index, float x, float y);

  // ---- script, chunk ----
  // Methods 34 to 44 (21 to 33 go to the sequence).
  void CallMethod(int32_t number, const void* arguments, void* result);
  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);

 protected:
  // The sequence's start, then the script thread, whose first run happens
  // inside it. Whether the start holds: false when the first run stopped
  // the action or started it again (that start did the rest), so that what
  // a derived start does after it is done only where it holds.
  bool StartWithScript();
  ANIM_ACTION_INPUT_TRACK* GetGestureTrack(int32_t index) const;
  // A reference to this action (null without a handle).
  COM_INSTANCE SelfReference() const;

  COM_INSTANCE m_unroller;
  uint8_t m_inputBegun = 0;
  float m_noMovementLimit = -1.0f;
  float m_noMovementTime = 0.0f;
  float m_noMovementTolerance = DEFAULT_NO_MOVEMENT_TOLERANCE;
  float m_lastStickX = 0.0f;
  float m_lastStickY = 0.0f;
  float m_totalTimeLimit = -1.0f;
  float m_totalTime = -1.0f;
  GUID m_scriptGuid;
  SCRIPT_THREAD_SLOT m_scriptThread;
};

}  // namespace SINT
}  // namespace VYN
