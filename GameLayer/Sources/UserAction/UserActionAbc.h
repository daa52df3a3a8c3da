#pragma once
// SINT::USER_ACTION_ABC (class id 4042, a container): the base of what the
// player is asked to do while the game runs (joypad sequences, timed
// choices, anim-driven input sequences). Once started an action sits in the
// running user-action list (RunningUserActions.h), which calls it every
// frame with the game time step and the three input snapshots:
//   Update         while it answers true; false ends the running phase,
//   UpdateEnding   from the next frame on, until it answers false,
//   UpdateDisplays beside both (and after them) while it answers true, so
//                  that prompts fade out after the action has finished.
// The action itself knows only whether it is paused (bit 0 of its state); a
// paused action is skipped by the list, neither updated nor removed. The
// container's children are the pictures its displays attach to it, so that
// they load with the action.
//
// The event processor receives the action's events (EVENT_PROCESSOR).
// Releasing or destroying an action removes its list entry, so the list never
// names an unloaded action.
//
// Script methods 16 to 20 (METHOD). The class is abstract: method 0 makes
// nothing. No chunk of its own. Main thread only.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"

namespace VYN {
namespace KCOM {
class COMMUNICATOR_CONTAINER_DESCRIPTOR;
}
namespace KCORE {
class IMAGE_LAYOUT;
}
namespace KSERV {
struct SCRIPT_METHOD_SIGNATURE;
}
namespace SINT {

class JOYPAD_STATE;
class KEYBOARD_STATE;
class MOUSE_STATE;

class USER_ACTION_ABC : public KCOM::COMMUNICATOR_CONTAINER {
 public:
  static constexpr int32_t CLASS_ID = 4042;
  static constexpr uint32_t STATE_PAUSED = 1;
  // Stored image (32-bit layout): the container's 52 bytes, then these.
  static constexpr uint32_t STATE_OFFSET = 52;
  static constexpr uint32_t EVENT_PROCESSOR_OFFSET = 56;
  static constexpr uint32_t IMAGE_SIZE = 60;

  // What GetKind answers.
  enum KIND : int32_t {
    KIND_CHOOSE = 0,
    KIND_MULTI_CHOOSE = 1,
    KIND_ANIM = 2,
    KIND_MULTI_ANIM = 3,
  };

  enum METHOD : int32_t {
    METHOD_START = 16,
    METHOD_SET_EVENT_PROCESSOR,         // object
    METHOD_HAS_EVENT_PROCESSOR,         // -> bool
    METHOD_STOP_USER_ACTIONS_OF_KIND,   // int kind (static)
    METHOD_STOP_ALL_USER_ACTIONS,       // (static)
  };

  USER_ACTION_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Leaves the running list, releases the event processor.
  ~USER_ACTION_ABC() override;

  // ---- communicator operations ----
  // The children's and the event processor's stored ids become references;
  // the paused bit is cleared.
  void InstanciateReferences(int32_t value) override;
  // Leaves the running list and releases the event processor (the children
  // stay).
  void ReleaseReferences() override;

  // ---- virtual operations, in slot order ----
  virtual bool Update(float dtMs, JOYPAD_STATE* joypad, MOUSE_STATE* mouse, KEYBOARD_STATE* keyboard);
  virtual bool UpdateEnding(float dtMs);
  virtual bool UpdateDisplays(float dtMs, JOYPAD_STATE* joypad, MOUSE_STATE* mouse, KEYBOARD_STATE* keyboard);
  // Enters the running list (or re-arms the running and display phases of
  // the listed entry).
  virtual void Start();
  virtual void Stop() = 0;
  virtual int32_t GetKind() = 0;
  // Erases every child (releasing it); derived classes then attach their
  // displays' pictures.
  virtual void PrepareDisplays();
  virtual void UnusedHook() {}
  virtual void Pause();
  virtual void Resume();

  // ---- state ----
  bool IsPaused() const { return (m_state & STATE_PAUSED) != 0; }
  void SetPaused(bool paused);
  uint32_t GetState() const { return m_state; }
  void SetState(uint32_t state) { m_state = state; }

  void SetEventProcessor(const COM_INSTANCE& processor) { m_eventProcessor = processor; }
  // The reference itself, so that callers can post events through it.
  COM_INSTANCE& GetEventProcessor() { return m_eventProcessor; }
  const COM_INSTANCE& GetEventProcessor() const { return m_eventProcessor; }
  bool HasEventProcessor() const { return !m_eventProcessor.IsNull(); }

  // The action behind a reference (loaded on demand); null when none or of
  // another class.
  static USER_ACTION_ABC* From(const COM_INSTANCE& reference);
  static USER_ACTION_ABC* FromHandle(COM_HANDLE* handle);

  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);

 protected:
  // The object id for warnings (0 without a handle).

  uint32_t m_state = 0;
  COM_INSTANCE m_eventProcessor;
};

}  // namespace SINT
}  // namespace VYN
