#pragma once
// SINT::AUTOMAT_STATE (class id 4049, a communicator): one state of an
// automaton: a name and an ordered list of counted references to its events
// (SINT::AUTOMAT_EVENT_ABC or derived). The list's order is the data's and
// the order in which a running automaton tests the events. The state owns
// its references; an event lives as long as something refers to it.
//
// Chunk "AUT_STA" version 1: string name, int32 event count, then that many
// embedded objects (AutomatData.h), each appended to the event list in
// order. A name or count that cannot be read refuses the chunk (nothing
// changes); an event of a class outside the event family is passed over,
// warned; a byte count beyond the chunk stops it there (the events read
// before stay).
//
// Script method 16 GetName () -> string (a copy of the name). Main thread
// only.
//
// Stored image (32-bit layout): the communicator's 20 bytes, name 20 (an
// engine string), events 32 (a vector of packed ids); 44 bytes. Derived
// classes add their fields after it.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCore/Sources/Tools/VynString.h"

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

class AUTOMAT_EVENT_ABC;

class AUTOMAT_STATE : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 4049;
  static constexpr uint32_t NAME_OFFSET = 20;
  static constexpr uint32_t EVENTS_OFFSET = 32;
  static constexpr uint32_t IMAGE_SIZE = 44;

  enum METHOD : int32_t {
    METHOD_GET_NAME = 16,  // -> string
  };

  // Empty name, no events.
  AUTOMAT_STATE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~AUTOMAT_STATE() override;
  // Copies the name and the event references.
  AUTOMAT_STATE& operator=(const AUTOMAT_STATE& other);

  // ---- communicator operations ----
  // Every event's stored packed id becomes a reference.
  void InstanciateReferences(int32_t value) override;
  // Every event reference becomes null (the entries stay).
  void ReleaseReferences() override;

  // ---- virtual operations, in slot order ----
  // Does nothing in every state class.
  virtual void ReservedStateHook() {}
  // Nothing here; the dialogue state pauses and resumes its movie and its
  // events.
  virtual void PauseState() {}
  virtual void ResumeState() {}

  // ---- name ----
  VYN_STRING& GetName() { return m_name; }
  const VYN_STRING& GetName() const { return m_name; }
  void SetName(const VYN_STRING& name) { m_name = name; }
  // The name becomes the empty text.
  void ClearName();

  // ---- events ----
  // The first event in list order whose name equals the name (case and
  // length count); null when none does. Each event is loaded on demand.
  COM_INSTANCE FindEvent(const VYN_STRING& name) const;
  // Appends the reference (no test for duplicates).
  void AddEvent(const COM_INSTANCE& event);
  int32_t GetEventCount() const { return static_cast<int32_t>(m_events.size()); }
  // Entry i; a null reference for an index outside the list.
  const COM_INSTANCE& GetEvent(int32_t i) const;
  // The event object of entry i (loaded on demand); null when the index is
  // outside the list, the entry is null or names another class.
  AUTOMAT_EVENT_ABC* GetEventObject(int32_t i) const;

  // "AUT_STA" (version 1).
  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);

  // Script methods by number (16).
  void CallMethod(int32_t number, const void* arguments, void* result);

  // The state behind a reference (loaded on demand); null when none or of
  // another class.
  static AUTOMAT_STATE* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  // Derived classes' layouts start with these fields.
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);

 protected:
  // The object id for warnings (0 without a handle).

 private:
  VYN_STRING m_name;
  std::vector<COM_INSTANCE> m_events;
};

}  // namespace SINT
}  // namespace VYN
