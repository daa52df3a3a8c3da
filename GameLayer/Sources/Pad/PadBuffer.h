#pragma once
// SINT::PAD_BUFFER (class id 4034): a recording of raw joypad events. A pad
// that records (Pad.h) pushes every remapped event {type, number, value}
// here instead of dispatching it; scripts read the events back by position,
// search them by input object type, and may expand the recording into a
// denser one whose axis values are interpolated.
//
// The recording holds capacity events (256 after construction). Push stores
// at position and moves on; the event that fills the buffer raises script
// method 29 ("just became full"), an event arriving while it is full raises
// script method 28 and is lost. The native 28 logs an empty warning and
// rewinds, so that recording starts over at the first place; the native 29
// does nothing. A script class derived from the buffer may override both.
// Both are called through the object model on the buffer itself, holding a
// counted reference to it during the call (a buffer without a handle calls
// the native ones directly).
//
// Reads go to the expanded list while "use expanded" is set, to the
// recording otherwise; length is the readable size. Expand rebuilds the
// expanded list: each recorded event, followed, when a later event of the
// same type differs from it by more than steps in value, by steps events
// running from its value towards (never reaching) the later one.
//
// Refused with a warning (the object unchanged, the outputs untouched): a
// read outside the readable list, Resize to a negative size or to a size
// whose sum with the capacity does not fit an int32. Resize to 0 is taken:
// every later push finds the buffer full.
//
// Script methods 16 to 29 (see METHOD). Main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "KernelCom/Sources/ComBasis/Communicator.h"

namespace VYN {
class COM_INSTANCE;
namespace KSERV {
struct SCRIPT_METHOD_SIGNATURE;
}
}  // namespace VYN

namespace VYN::SINT {

struct PAD_BUFFER_EVENT {
  int32_t type = 0;
  int32_t number = 0;
  int32_t value = 0;
  bool operator==(const PAD_BUFFER_EVENT&) const = default;
};

class PAD_BUFFER : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 4034;
  static constexpr int32_t DEFAULT_CAPACITY = 256;

  enum METHOD : int32_t {
    METHOD_REWIND = 16,
    METHOD_EXPAND,
    METHOD_SET_USE_EXPANDED,
    METHOD_GET_USE_EXPANDED,
    METHOD_RESIZE,
    METHOD_SET_STEPS,
    METHOD_GET_CAPACITY,
    METHOD_GET_STEPS,
    METHOD_GET_LENGTH,
    METHOD_GET_EVENT,
    METHOD_FIND_FIRST,
    METHOD_FIND_NEXT,
    METHOD_ON_OVERFLOW,  // 28: an event arrived while full
    METHOD_ON_FULL,      // 29: the buffer has just become full
  };

  PAD_BUFFER(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~PAD_BUFFER() override;

  // The buffer a reference names, or null (none, or another class).
  static PAD_BUFFER* From(const COM_INSTANCE& reference);

  void Push(int32_t type, int32_t number, int32_t value);
  // False (warned, outputs untouched) for i outside the readable list.
  bool GetEvent(int32_t i, int32_t& type, int32_t& number, int32_t& value) const;
  // The position of the first readable event of that type, its number and
  // value written; -1 when there is none.
  int32_t FindFirst(int32_t type, int32_t& number, int32_t& value) const;
  // The position of the first readable event after i whose type is event
  // i's; -1 when there is none or i is outside the readable list.
  int32_t FindNext(int32_t i, int32_t& number, int32_t& value) const;
  // Rebuilds the expanded list; its size, which becomes the length.
  int32_t Expand();
  // A new capacity; the recorded events, position and length are kept (a
  // position at or past a smaller capacity makes the next Push an
  // overflow).
  void Resize(int32_t n);
  void Rewind() { m_position = 0; }
  void Clear() {
    m_position = 0;
    m_length = 0;
  }

  int32_t GetCapacity() const { return m_capacity; }
  int32_t GetPosition() const { return m_position; }
  int32_t GetLength() const { return m_length; }
  int32_t GetSteps() const { return m_steps; }
  void SetSteps(int32_t steps) { m_steps = steps; }
  bool GetUseExpanded() const { return m_useExpanded; }
  void SetUseExpanded(bool on) { m_useExpanded = on; }
  int32_t GetExpandedCount() const { return static_cast<int32_t>(m_expanded.size()); }

  // The native script events (methods 28 and 29).
  void OnOverflow();
  void OnFull() {}

  // Script methods 16 to 29.
  void CallMethod(int32_t number, const void* arguments, void* result);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  // Calls method n on the buffer through the object model.
  void RaiseEvent(int32_t method);
  const PAD_BUFFER_EVENT* ReadableEvent(int32_t i) const;

  int32_t m_capacity = DEFAULT_CAPACITY;
  // The recording grows with the events pushed, up to the capacity: a large
  // capacity costs nothing until it is used.
  std::vector<PAD_BUFFER_EVENT> m_records;
  std::vector<std::unique_ptr<PAD_BUFFER_EVENT>> m_expanded;
  int32_t m_position = 0;
  int32_t m_length = 0;
  bool m_useExpanded = false;
  int32_t m_steps = 1;
};

}  // namespace VYN::SINT
