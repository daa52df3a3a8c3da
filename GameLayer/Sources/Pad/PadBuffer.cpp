/*
 * Keeps a bounded recording of three-number events, lets callers read and search it, and builds a
 * second, interpolated list from it on request. Push writes at m_position and then sets m_length,
 * the limit under which GetEvent, FindFirst and FindNext read through ReadableEvent, which picks
 * the list by m_useExpanded. When the recording fills or overflows, Push raises a script method
 * through the handle; the native route back is PadBufferMethod, From, CallMethod, then OnFull or
 * OnOverflow. The expanded list is a snapshot, so Expand has to run again before later pushes show
 * up in it.
 */
#include "GameLayer/Sources/Pad/PadBuffer.h"

#include <algorithm>
#include <new>
#include <utility>

#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

// Each row is a method number, its argument letters and its result letter. The letters must match
// what CallMethod reads: "iooo" for 25 is one Int and three Pointers, and '-' means no result is
// stored. Rows must run without a gap from 16, because registration derives the numbers from the
// row count alone.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE PAD_BUFFER_METHODS[] = {
    {16, "", '-'},   {17, "", '-'},   {18, "b", '-'},    {19, "", 'i'},    {20, "i", '-'},
    {21, "i", '-'},  {22, "", 'i'},   {23, "", 'i'},     {24, "", 'i'},    {25, "iooo", '-'},
    {26, "ioo", 'i'}, {27, "ioo", 'i'}, {28, "", '-'},   {29, "", '-'},
};
constexpr int32_t PAD_BUFFER_METHOD_COUNT =
    static_cast<int32_t>(sizeof(PAD_BUFFER_METHODS) / sizeof(PAD_BUFFER_METHODS[0]));

// Declared ahead because the descriptor below takes its address, while its body needs functions
// defined after the descriptor.
void InitPadBufferClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_padBufferDescriptor(VYN_STRING(""), PAD_BUFFER::CLASS_ID, nullptr,
                                                    static_cast<int32_t>(sizeof(PAD_BUFFER)), &InitPadBufferClass,
                                                    VYN_STRING(""), nullptr);

int32_t ConstructPadBuffer(void* self, void*, void* arguments) {
  new (self) PAD_BUFFER(&s_padBufferDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

// Counterpart of the placement new above: it runs the destructor by hand and leaves the storage to
// the caller.
int32_t DestructPadBuffer(void* self, void*, void*) {
  static_cast<PAD_BUFFER*>(static_cast<KCOM::COMMUNICATOR*>(self))->~PAD_BUFFER();
  return 0;
}

// The registered function is not told which method was called, so each number gets its own
// instantiation that carries it as N. Here self points to a reference, not to the buffer; a
// reference that is null or names another class is ignored, and the return value is 0 either way.
template <int32_t N>
int32_t PadBufferMethod(void* self, void* result, void* arguments) {
  if (self == nullptr) return 0;
  if (PAD_BUFFER* buffer = PAD_BUFFER::From(*static_cast<COM_INSTANCE*>(self)))
    buffer->CallMethod(N, arguments, result);
  return 0;
}

template <int32_t... N>
void AddPadBufferMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  (KSERV::AddScriptMethod(descriptor, 16 + N, &PadBufferMethod<16 + N>), ...);
}

void InitPadBufferClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructPadBuffer, &DestructPadBuffer);
  AddPadBufferMethods(descriptor, std::make_integer_sequence<int32_t, PAD_BUFFER_METHOD_COUNT>());  // 16 to 29
}

}  // namespace

KCOM::COMMUNICATOR_DESCRIPTOR* PAD_BUFFER::GetClassDescriptor() { return &s_padBufferDescriptor; }

PAD_BUFFER::PAD_BUFFER(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : COMMUNICATOR(descriptor, handle) {}

PAD_BUFFER::~PAD_BUFFER() = default;

// The tests run in this order so that GetCommunicator is reached only with a non-null reference
// whose handle address has been accepted.
PAD_BUFFER* PAD_BUFFER::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<PAD_BUFFER>(reference.GetCommunicator(0));
}

// ---------------------------------------------------------------- recording

void PAD_BUFFER::RaiseEvent(int32_t method) {
  COM_HANDLE* handle = GetHandle();
  if (handle == nullptr) {
    if (method == METHOD_ON_OVERFLOW) OnOverflow();
    else OnFull();
    return;
  }
  // Neither event has arguments or a result, and the native cases 28 and 29 in CallMethod touch
  // neither, so null is passed for both.
  BORROWED_INSTANCE self(handle);
  self.CallMethod(method, nullptr, nullptr);
}

void PAD_BUFFER::Push(int32_t type, int32_t number, int32_t value) {
  // The buffer stays alive until the push is over, whatever the events do.
  COM_INSTANCE keep;
  if (GetHandle() != nullptr) keep = COM_INSTANCE(GetHandle());
  if (m_position < m_capacity) {
    const size_t place = static_cast<size_t>(m_position);
    // The storage grows by one place at a time and is not shrunk by Rewind, so after a rewind the
    // old places are simply overwritten.
    if (place >= m_records.size()) m_records.resize(place + 1);
    m_records[place] = PAD_BUFFER_EVENT{type, number, value};
    ++m_position;
    // Only the push that reaches the capacity exactly raises this. With capacity 2, the second
    // push raises 29; a third raises 28 and is dropped, the native handler rewinds, and a fourth
    // overwrites the first place, taking the length from 2 to 1.
    if (m_position == m_capacity) RaiseEvent(METHOD_ON_FULL);
    // Runs after the event, so a handler that moved the position is reflected in the length; this
    // access is also why the buffer must outlive the handler. With the expanded list in use, the
    // length describes that list and a push leaves it alone.
    if (!m_useExpanded) m_length = m_position;
    return;
  }
  RaiseEvent(METHOD_ON_OVERFLOW);
}

void PAD_BUFFER::OnOverflow() {
  LogBareWarning();
  Rewind();
}

// Checks both the length and the size of the chosen list, since the two can differ: after Expand
// turns 2 events into 6, switching to the recording leaves the length at 6 while only places 0 and
// 1 exist. The pointer goes into the list itself, so a push that grows the recording, or another
// Expand, can invalidate it.
const PAD_BUFFER_EVENT* PAD_BUFFER::ReadableEvent(int32_t i) const {
  if (i < 0 || i >= m_length) return nullptr;
  const size_t place = static_cast<size_t>(i);
  if (m_useExpanded) return place < m_expanded.size() ? m_expanded[place].get() : nullptr;
  return place < m_records.size() ? &m_records[place] : nullptr;
}

bool PAD_BUFFER::GetEvent(int32_t i, int32_t& type, int32_t& number, int32_t& value) const {
  const PAD_BUFFER_EVENT* event = ReadableEvent(i);
  if (event == nullptr) {
    LogWarning("PAD_BUFFER %d : GetEvent (%d) is outside its %d readable events; nothing is read", LogId(), i,
               m_length);
    return false;
  }
  type = event->type;
  number = event->number;
  value = event->value;
  return true;
}

int32_t PAD_BUFFER::FindFirst(int32_t type, int32_t& number, int32_t& value) const {
  for (int32_t i = 0; i < m_length; ++i) {
    const PAD_BUFFER_EVENT* event = ReadableEvent(i);
    // Once a place is missing, all later ones are missing too, so the search can stop.
    if (event == nullptr) break;
    if (event->type != type) continue;
    number = event->number;
    value = event->value;
    return i;
  }
  return -1;
}

// Feeding each result back in as i walks through the events of one type. With types 3, 5, 3,
// FindFirst(3) gives 0, FindNext(0) gives 2 and FindNext(2) gives -1. The number is an output and
// takes no part in the match.
int32_t PAD_BUFFER::FindNext(int32_t i, int32_t& number, int32_t& value) const {
  const PAD_BUFFER_EVENT* from = ReadableEvent(i);
  if (from == nullptr) return -1;
  const int32_t type = from->type;
  for (int32_t j = i + 1; j < m_length; ++j) {
    const PAD_BUFFER_EVENT* event = ReadableEvent(j);
    if (event == nullptr) break;
    if (event->type != type) continue;
    number = event->number;
    value = event->value;
    return j;
  }
  return -1;
}

// Always starts from the recording, never from an earlier expansion, so repeated calls do not
// compound. Only places below the position count: after a rewind the result is empty even though
// old records are still stored.
int32_t PAD_BUFFER::Expand() {
  m_expanded.clear();
  const int32_t recorded = std::min(m_position, static_cast<int32_t>(m_records.size()));
  for (int32_t a = 0; a < recorded; ++a) {
    const PAD_BUFFER_EVENT& event = m_records[static_cast<size_t>(a)];
    m_expanded.push_back(std::make_unique<PAD_BUFFER_EVENT>(event));
    int32_t j = a + 1;
    while (j < recorded && m_records[static_cast<size_t>(j)].type != event.type) ++j;
    // The last event of a type has nothing to run towards and stands alone. Testing the steps here
    // also keeps the division below away from zero.
    if (j >= recorded || m_steps <= 0) continue;
    // In 64 bits: two values of opposite ends do not overflow.
    const int64_t d = int64_t(m_records[static_cast<size_t>(j)].value) - event.value;
    // Past this test each step moves the value by more than 1 in size; smaller differences are not
    // filled in.
    if ((d < 0 ? -d : d) <= m_steps) continue;
    const float step = static_cast<float>(d) / static_cast<float>(m_steps);
    float x = static_cast<float>(event.value);
    // The first added event repeats the recorded value, and fractions are cut off. Values 0 then
    // 10 with 4 steps give a step of 2.5, so the list holds 0, then 0, 2, 5, 7, then the recorded
    // 10.
    for (int32_t s = 0; s < m_steps; ++s) {
      m_expanded.push_back(std::make_unique<PAD_BUFFER_EVENT>(PAD_BUFFER_EVENT{event.type, event.number,
                                                                               static_cast<int32_t>(x)}));
      x += step;
    }
  }
  // The length is replaced even while the recording is the list being read.
  m_length = static_cast<int32_t>(m_expanded.size());
  return m_length;
}

void PAD_BUFFER::Resize(int32_t n) {
  if (n == m_capacity) return;
  // A capacity of 0 is taken: every push then finds the buffer full.
  if (n < 0 || int64_t(n) + m_capacity > INT32_MAX) {
    LogWarning("PAD_BUFFER %d : Resize (%d) refused (capacity %d); the buffer is unchanged", LogId(), n, m_capacity);
    return;
  }
  m_capacity = n;
}

// ---------------------------------------------------------------- script methods

const KSERV::SCRIPT_METHOD_SIGNATURE* PAD_BUFFER::GetMethodSignatures(int32_t& count) {
  count = PAD_BUFFER_METHOD_COUNT;
  return PAD_BUFFER_METHODS;
}

// Arguments are read one after another, so the reads in each case must follow the letters in the
// signature table. An unknown number does nothing and leaves the result unwritten.
void PAD_BUFFER::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER reader(arguments);
  switch (number) {
    case METHOD_REWIND: Rewind(); return;
    case METHOD_EXPAND: Expand(); return;
    case METHOD_SET_USE_EXPANDED: m_useExpanded = reader.Bool(); return;
    case METHOD_GET_USE_EXPANDED: KSERV::StoreResult<int32_t>(result, m_useExpanded ? 1 : 0); return;
    case METHOD_RESIZE: Resize(reader.Int()); return;
    case METHOD_SET_STEPS: m_steps = reader.Int(); return;
    case METHOD_GET_CAPACITY: KSERV::StoreResult(result, m_capacity); return;
    case METHOD_GET_STEPS: KSERV::StoreResult(result, m_steps); return;
    case METHOD_GET_LENGTH: KSERV::StoreResult(result, m_length); return;
    case METHOD_GET_EVENT: {
      const int32_t i = reader.Int();
      auto* type = reader.Pointer<int32_t>();
      auto* eventNumber = reader.Pointer<int32_t>();
      auto* value = reader.Pointer<int32_t>();
      // GetEvent needs real references while a script may pass null pointers, so the values land
      // in locals first and are copied only where a pointer was given.
      int32_t t = 0, n = 0, v = 0;
      if (!GetEvent(i, t, n, v)) return;
      if (type != nullptr) *type = t;
      if (eventNumber != nullptr) *eventNumber = n;
      if (value != nullptr) *value = v;
      return;
    }
    case METHOD_FIND_FIRST:
    case METHOD_FIND_NEXT: {
      // The same argument is an event type for FindFirst but a position for FindNext. When nothing
      // is found, -1 is stored and the two outputs keep their old contents.
      const int32_t key = reader.Int();
      auto* eventNumber = reader.Pointer<int32_t>();
      auto* value = reader.Pointer<int32_t>();
      int32_t n = 0, v = 0;
      const int32_t found = number == METHOD_FIND_FIRST ? FindFirst(key, n, v) : FindNext(key, n, v);
      if (found >= 0) {
        if (eventNumber != nullptr) *eventNumber = n;
        if (value != nullptr) *value = v;
      }
      KSERV::StoreResult(result, found);
      return;
    }
    case METHOD_ON_OVERFLOW: OnOverflow(); return;
    case METHOD_ON_FULL: OnFull(); return;
    default: return;
  }
}

}  // namespace VYN::SINT
