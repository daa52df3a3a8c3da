#pragma once
// SINT::AUTOMAT (class id 4048, a container): a state automaton. It holds an
// ordered list of counted references to its states (SINT::AUTOMAT_STATE or
// derived; the first is the start state), the current and the next state,
// and a flag word (bit 0 the current state has been entered and started,
// bit 1 paused; bits 2 to 5 belong to the dialogue automaton). It finds
// states by name and exposes itself to scripts; it does not run itself: the
// dialogue automaton does (its Update).
//
// Notifications. A running automaton never calls its hook operations
// directly: it raises them through the class descriptor of its own class by
// method number, with its own reference as the call's self (Raise...), so
// that a script class derived from an automaton class answers them with its
// own methods 20 to 23. A native class lands in the methods' engine bodies,
// which call the virtual operations. The answer of IsEventEnabled starts
// false at every raise: a handler that writes no answer vetoes the event.
// A handler may stop, start or unload automata; the raise holds no
// reference of its own (what keeps the automaton alive is whoever runs it).
//
// Chunk "AUTOMAT" version 1: int32 state count, then that many embedded
// objects (AutomatData.h), each appended to the state list in order. A
// count that cannot fit the chunk refuses it; a state of a class outside
// the state family is passed over, warned; a byte count beyond the chunk
// stops it there (the states read before stay).
//
// Script methods 16 FindState (string -> AUTOMAT_STATE), 17 AddState
// (object; a null or non-state argument is refused, warned), 18
// SetNextState (string), 19 IsStateStarted, 20 IsEventEnabled, 21
// OnEventTriggered, 22 OnStateEntered, 23 OnStateLeft (20 to 23 are events,
// flag 0x800), 24 Pause, 25 Resume, 26 IsPaused. Main thread only.
//
// Stored image (32-bit layout): the container's 52 bytes, flags 52, states
// 56 (a vector of packed ids), current state 68, next state 72 (packed
// ids); 76 bytes. Derived classes add their fields after it.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"

namespace VYN {
class VYN_STRING;
namespace KCOM {
class COMMUNICATOR_CONTAINER_DESCRIPTOR;
}
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE
namespace KSERV {
struct SCRIPT_METHOD_SIGNATURE;
}
namespace SINT {

class AUTOMAT_STATE;

class AUTOMAT : public KCOM::COMMUNICATOR_CONTAINER {
 public:
  static constexpr int32_t CLASS_ID = 4048;
  static constexpr uint32_t FLAG_STATE_STARTED = 0x1;
  static constexpr uint32_t FLAG_PAUSED = 0x2;
  static constexpr uint32_t FLAGS_OFFSET = 52;
  static constexpr uint32_t STATES_OFFSET = 56;
  static constexpr uint32_t CURRENT_STATE_OFFSET = 68;
  static constexpr uint32_t NEXT_STATE_OFFSET = 72;
  static constexpr uint32_t IMAGE_SIZE = 76;

  enum METHOD : int32_t {
    METHOD_FIND_STATE = 16,      // string -> AUTOMAT_STATE
    METHOD_ADD_STATE,            // object
    METHOD_SET_NEXT_STATE,       // string
    METHOD_IS_STATE_STARTED,     // -> bool
    METHOD_IS_EVENT_ENABLED,     // string state, string event -> bool (event)
    METHOD_ON_EVENT_TRIGGERED,   // string state, string event (event)
    METHOD_ON_STATE_ENTERED,     // string state (event)
    METHOD_ON_STATE_LEFT,        // string state (event)
    METHOD_PAUSE,
    METHOD_RESUME,
    METHOD_IS_PAUSED,            // -> bool
  };

  // Flags 0, no states, current and next state null.
  AUTOMAT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Nulls the current and next state, erases the state list.
  ~AUTOMAT() override;
  // Copies the flags, the state list and the current and next state.
  AUTOMAT& operator=(const AUTOMAT& other);

  // ---- communicator operations ----
  // The children's, the states' and the current and next state's stored
  // packed ids become references.
  void InstanciateReferences(int32_t value) override;
  // Every state reference becomes null (the entries stay), then the current
  // and the next state.
  void ReleaseReferences() override;

  // ---- virtual operations, in slot order (after the container's) ----
  // The per-frame step: nothing here.
  virtual void Update() {}
  // True here.
  virtual bool IsEventEnabled(const VYN_STRING& state, const VYN_STRING& event);
  // Nothing here.
  virtual void OnEventTriggered(const VYN_STRING& state, const VYN_STRING& event) {}
  virtual void OnStateEntered(const VYN_STRING& state) {}
  virtual void OnStateLeft(const VYN_STRING& state) {}
  // Set and clear flag bit 1.
  virtual void Pause();
  virtual void Resume();

  // ---- raising the notifications (methods 20 to 23 by number) ----
  // False when the handler writes no answer, and for an automaton without
  // handle.
  bool RaiseIsEventEnabled(const VYN_STRING& state, const VYN_STRING& event);
  void RaiseOnEventTriggered(const VYN_STRING& state, const VYN_STRING& event);
  void RaiseOnStateEntered(const VYN_STRING& state);
  void RaiseOnStateLeft(const VYN_STRING& state);

  // ---- states ----
  // The first state in list order whose name equals the name (case and
  // length count); null when none does. Each state is loaded on demand as
  // it is looked at.
  COM_INSTANCE FindState(const VYN_STRING& name) const;
  // Next state = FindState(name) (null for an unknown name); clears bit 0.
  void SetNextState(const VYN_STRING& name);
  // Appends the reference (no test for duplicates).
  void AddState(const COM_INSTANCE& state);
  int32_t GetStateCount() const { return static_cast<int32_t>(m_states.size()); }
  // Entry i; a null reference for an index outside the list.
  const COM_INSTANCE& GetState(int32_t i) const;
  // The state object of entry i (loaded on demand); null when the index is
  // outside the list, the entry is null or names another class.
  AUTOMAT_STATE* GetStateObject(int32_t i) const;

  const COM_INSTANCE& GetCurrentState() const { return m_currentState; }
  void SetCurrentState(const COM_INSTANCE& state) { m_currentState = state; }
  const COM_INSTANCE& GetNextState() const { return m_nextState; }
  void SetNextStateReference(const COM_INSTANCE& state) { m_nextState = state; }

  // ---- flags ----
  uint32_t GetFlags() const { return m_flags; }
  void SetFlags(uint32_t flags) { m_flags = flags; }
  bool HasFlag(uint32_t flag) const { return (m_flags & flag) != 0; }
  void SetFlag(uint32_t flag, bool on);
  bool IsStateStarted() const { return HasFlag(FLAG_STATE_STARTED); }
  bool IsPaused() const { return HasFlag(FLAG_PAUSED); }

  // "AUTOMAT" (version 1).
  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);

  // Script methods by number (16 to 26).
  void CallMethod(int32_t number, const void* arguments, void* result);

  // The automaton behind a reference (loaded on demand); null when none or
  // of another class.
  static AUTOMAT* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetClassDescriptor();
  // Derived classes' layouts start with these fields.
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);

 protected:
  // The object id for warnings (0 without a handle).

 private:
  uint32_t m_flags = 0;
  std::vector<COM_INSTANCE> m_states;
  COM_INSTANCE m_currentState;
  COM_INSTANCE m_nextState;
};

}  // namespace SINT
}  // namespace VYN
