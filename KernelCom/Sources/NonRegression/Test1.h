#pragma once
// The non-regression test class (class id 9, "NON_REGRESSION"): a small
// communicator that exercises the object model from data and scripts. It
// registers an int attribute, methods 16 to 26 of several signatures and
// flags, a per-frame callback, and three chunks:
//
//   "CHUNKONE" v1  three int32 (the three values)
//   "CHUNKTWO" v1  the text, then CR LF (a line; at most 15 characters kept)
//   "CHUNK3"   v1  an engine string (int32 length, bytes): the GUID text of a
//                  script class, whose event is started on the object when
//                  the chunk is read (the thread id is kept)
//
// Each object registers itself for the per-frame pass (priority 1000),
// whose callback calls method 21 on it. Destroying an object kills the
// script thread it started, if any.
//
// Stored image: the communicator header (20 bytes), value 20, the three
// values 24, the text 36 (16 bytes; the last is always the terminator), the
// event class (engine string) 52, the thread id 64; 68 bytes. A thread id
// means nothing outside the run that started the thread: it is not read
// (the object starts with none) and is written as -1.
//
// Method self arguments are the address of a reference to the object (the
// per-frame callback gets the object itself); argument blocks are packed
// (int 4 bytes, string 12).

#include <cstdint>

#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCom/Sources/Services/ScriptThreadSlot.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::KCORE {
class IMAGE_LAYOUT;
}

namespace VYN::KCOM {

class COMMUNICATOR_DESCRIPTOR;

class TEST_1 : public COMMUNICATOR {
 public:
  static constexpr int32_t TEXT_SIZE = 16;
  static constexpr int32_t UPDATE_PRIORITY = 1000;
  static constexpr int32_t METHOD_FIRST = 16;
  static constexpr int32_t METHOD_SET_VALUES = 18;
  static constexpr int32_t METHOD_SET_TEXT = 19;
  static constexpr int32_t METHOD_GET_TEXT = 20;
  static constexpr int32_t METHOD_FRAME = 21;
  static constexpr int32_t METHOD_LAST = 26;
  static constexpr uint32_t VALUE_OFFSET = 20;
  static constexpr uint32_t VALUES_OFFSET = 24;
  static constexpr uint32_t TEXT_OFFSET = 36;
  static constexpr uint32_t EVENT_CLASS_OFFSET = 52;
  static constexpr uint32_t THREAD_ID_OFFSET = 64;
  static constexpr uint32_t IMAGE_SIZE = 68;

  TEST_1(CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~TEST_1() override;

  static COMMUNICATOR_DESCRIPTOR* GetDescriptor();
  // The registration (the class's init function).
  static void RegisterClass(CLASS_DESCRIPTOR* descriptor);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

  int32_t GetValue() const { return m_value; }
  void SetValue(int32_t value) { m_value = value; }
  int32_t GetValueAt(int32_t i) const { return i >= 0 && i < 3 ? m_values[i] : 0; }
  void SetValues(int32_t a, int32_t b, int32_t c);
  // At most 15 characters are kept.
  void SetText(const char* text);
  const char* GetText() const { return m_text; }
  const VYN_STRING& GetEventClass() const { return m_eventClass; }
  void SetEventClass(const VYN_STRING& eventClass) { m_eventClass = eventClass; }
  int32_t GetThreadId() const { return m_thread.GetId(); }
  // Calls of method 21 on the object (frames it was updated in).
  int32_t GetFrameCount() const { return m_frames; }

  // Chunk readers and writers.
  static void ReadChunkOne(KCORE::IO_STREAM* stream, void* instance);
  static void ReadChunkTwo(KCORE::IO_STREAM* stream, void* instance);
  static void ReadChunk3(KCORE::IO_STREAM* stream, void* instance);
  static void WriteChunkOne(KCORE::IO_STREAM* stream, void* instance);
  static void WriteChunkTwo(KCORE::IO_STREAM* stream, void* instance);
  static void WriteChunk3(KCORE::IO_STREAM* stream, void* instance);

  // Method 4: method 21 through a reference to the object.
  static int32_t Update(void* self, void* result, void* arguments);

 private:
  friend int32_t CountFrame(void* self, void* result, void* arguments);

  int32_t m_value = 0;
  int32_t m_values[3] = {};
  char m_text[TEXT_SIZE] = {};
  VYN_STRING m_eventClass;
  SCRIPT_THREAD_SLOT m_thread;
  int32_t m_frames = 0;
};

}  // namespace VYN::KCOM
