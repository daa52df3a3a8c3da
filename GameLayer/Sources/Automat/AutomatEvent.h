#pragma once
// SINT::AUTOMAT_EVENT_ABC (class id 4050, a communicator, abstract): the
// base of the events of an automaton state. An event has a name (by which
// the automaton's notifications report it) and the name of the state the
// automaton goes to when the event fires; an empty target means that there
// is no next state (the automaton ends). The condition that makes an event
// fire belongs to the derived classes (the dialogue events).
//
// Chunk "AUT_EVENT" version 1: string target state, then string event name
// (AutomatData.h); a string that cannot be read refuses the chunk and
// neither name changes. No script methods. Main thread only.
//
// Stored image (32-bit layout): the communicator's 20 bytes, name 20 and
// target state 32 (engine strings); 44 bytes. Derived classes add their
// fields after it.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {
class COM_INSTANCE;
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE
namespace SINT {

class AUTOMAT_EVENT_ABC : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 4050;
  static constexpr uint32_t NAME_OFFSET = 20;
  static constexpr uint32_t TARGET_STATE_OFFSET = 32;
  static constexpr uint32_t IMAGE_SIZE = 44;

  // Both names empty.
  AUTOMAT_EVENT_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~AUTOMAT_EVENT_ABC() override;
  // Copies the two names.
  AUTOMAT_EVENT_ABC& operator=(const AUTOMAT_EVENT_ABC& other);

  // ---- communicator operations ----
  // An event holds no references of its own.
  void InstanciateReferences(int32_t value) override {}

  // ---- virtual operations, in slot order ----
  // Nothing here; the dialogue events add Activate, Deactivate and
  // IsTriggered after these.
  virtual void Pause() {}
  virtual void Resume() {}

  const VYN_STRING& GetName() const { return m_name; }
  void SetName(const VYN_STRING& name) { m_name = name; }
  const VYN_STRING& GetTargetState() const { return m_targetState; }
  void SetTargetState(const VYN_STRING& name) { m_targetState = name; }

  // "AUT_EVENT" (version 1).
  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);

  // The event behind a reference (loaded on demand); null when none or of
  // another class.
  static AUTOMAT_EVENT_ABC* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  // Derived classes' layouts start with these fields.
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 protected:
  // The object id for warnings (0 without a handle).

 private:
  VYN_STRING m_name;
  VYN_STRING m_targetState;
};

}  // namespace SINT
}  // namespace VYN
