// The pad buffer: pushing up to and past the capacity with the full and
// overflow events reaching a derived class (and the native overflow
// rewinding), reads and searches with their bounds, the expansion's
// interpolated events, Resize's refusals, and script methods 16 to 29 by
// number with by-reference outputs at script addresses.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <tuple>
#include <vector>

#include "GameLayer/Sources/Pad/PadBuffer.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "TestKit/Sources/ScriptMemoryBlock.h"

namespace VYN::TEST {
namespace {

using SINT::PAD_BUFFER;
using SINT::PAD_BUFFER_EVENT;
using EVENTS = std::vector<PAD_BUFFER_EVENT>;

// A script class derived from the buffer: it notes its events 28 and 29
// (with the position at the time) and, for 28, then runs the native one as
// a script calling its base would.
constexpr int32_t kRecordingBufferClass = 6490;
// The constructor callback below captures nothing, so it takes the descriptor from here. SetUp
// sets it before any instance is made.
KCOM::COMMUNICATOR_DESCRIPTOR* s_recordingBufferDescriptor = nullptr;
// Points at the running fixture's m_events; while it is null, events go unrecorded.
std::vector<std::string>* s_bufferEvents = nullptr;

// The position is read at the moment of the call, so the text shows the buffer's state before any
// native handling that follows.
void NoteBufferEvent(void* self, const char* name) {
  PAD_BUFFER* buffer = PAD_BUFFER::From(*static_cast<COM_INSTANCE*>(self));
  if (s_bufferEvents != nullptr && buffer != nullptr)
    s_bufferEvents->push_back(std::string(name) + " at " + std::to_string(buffer->GetPosition()));
}

void InitRecordingBufferClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(
      [](void* self, void*, void* arguments) -> int32_t {
        // Builds the object in storage the caller supplies; the descriptor announces
        // sizeof(PAD_BUFFER) as the instance size, so this class can't add fields without changing
        // that.
        new (self) PAD_BUFFER(s_recordingBufferDescriptor, static_cast<COM_HANDLE*>(arguments));
        return 0;
      },
      [](void* self, void*, void*) -> int32_t {
        // Runs the destructor only, leaving the storage alone. The cast goes through COMMUNICATOR
        // first, so the untyped pointer is taken as that base before the step down to PAD_BUFFER.
        static_cast<PAD_BUFFER*>(static_cast<KCOM::COMMUNICATOR*>(self))->~PAD_BUFFER();
        return 0;
      });
  descriptor->OverrideMethod(PAD_BUFFER::METHOD_ON_OVERFLOW, [](void* self, void*, void*) -> int32_t {
    // Noted before the native handler runs, because that one rewinds: the other way round every
    // overflow would read "at 0".
    NoteBufferEvent(self, "overflow");
    if (PAD_BUFFER* buffer = PAD_BUFFER::From(*static_cast<COM_INSTANCE*>(self))) buffer->OnOverflow();
    return 0;
  });
  descriptor->OverrideMethod(PAD_BUFFER::METHOD_ON_FULL, [](void* self, void*, void*) -> int32_t {
    NoteBufferEvent(self, "full");
    return 0;
  });
}

class PadBufferTest : public DATABANK_TEST {
 protected:
  // The parent class is initialised before the derived one that names it as its parent, and both
  // static pointers are in place before a test creates a buffer.
  void SetUp() override {
    DATABANK_TEST::SetUp();
    PAD_BUFFER::GetClassDescriptor()->Init();
    m_descriptor = std::make_unique<KCOM::COMMUNICATOR_DESCRIPTOR>(
        VYN_STRING("RECORDING_PAD_BUFFER"), kRecordingBufferClass, nullptr, static_cast<int32_t>(sizeof(PAD_BUFFER)),
        &InitRecordingBufferClass, VYN_STRING(), PAD_BUFFER::GetClassDescriptor());
    s_recordingBufferDescriptor = m_descriptor.get();
    m_descriptor->Init();
    s_bufferEvents = &m_events;
  }
  void TearDown() override {
    // The instance goes first, while its descriptor and the static pointers its callbacks use
    // still exist. Only then are the class handles dropped and the descriptor freed.
    m_buffer = COM_INSTANCE();
    s_bufferEvents = nullptr;
    DropClassHandles(m_descriptor.get());
    DropClassHandles(PAD_BUFFER::GetClassDescriptor());
    s_recordingBufferDescriptor = nullptr;
    m_descriptor.reset();
    DATABANK_TEST::TearDown();
  }

  // The fixture holds one instance at a time, so a reference from an earlier call must not be used
  // after the next one.
  PAD_BUFFER& New(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    EXPECT_TRUE(m_buffer.CreateNewFromDescriptor(descriptor, VYN_STRING("")));
    return *PAD_BUFFER::From(m_buffer);
  }
  // Walks up to GetLength, not GetPosition. It therefore follows whichever list reads come from,
  // and still sees recorded events after a rewind.
  static EVENTS Readable(const PAD_BUFFER& buffer) {
    EVENTS events;
    for (int32_t i = 0; i < buffer.GetLength(); ++i) {
      PAD_BUFFER_EVENT e;
      buffer.GetEvent(i, e.type, e.number, e.value);
      events.push_back(e);
    }
    return events;
  }
  // A script method by number on the buffer.
  template <typename RESULT = int32_t>
  RESULT Call(int32_t method, void* arguments = nullptr) {
    // Starts at zero, so a method that writes no result yields 0. RESULT has to match the type the
    // method writes.
    RESULT result{};
    m_buffer.CallMethod(method, arguments, &result);
    return result;
  }

  std::unique_ptr<KCOM::COMMUNICATOR_DESCRIPTOR> m_descriptor;
  COM_INSTANCE m_buffer;
  std::vector<std::string> m_events;
};

TEST_F(PadBufferTest, TheFillingEventRaisesFullOnceTheNextOverflowsAndTheNativeOverflowRewinds) {
  PAD_BUFFER& buffer = New(m_descriptor.get());
  // Fills 255 of the 256 places; with one still free, neither event is raised.
  for (int32_t i = 0; i < 255; ++i) buffer.Push(9, i, 1);
  EXPECT_TRUE(m_events.empty());
  // Full is raised after the event is stored, hence position 256 and not 255.
  buffer.Push(9, 255, 1);  // the 256th
  EXPECT_EQ(m_events, (std::vector<std::string>{"full at 256"}));
  EXPECT_EQ(buffer.GetLength(), 256);
  buffer.Push(9, 256, 1);  // the 257th is lost
  EXPECT_EQ(m_events, (std::vector<std::string>{"full at 256", "overflow at 256"}));
  EXPECT_EQ(buffer.GetPosition(), 0);
  // The recording override reports nothing itself, so this warning shows that the native overflow
  // ran.
  EXPECT_EQ(m_failures.Texts().back(), "[WARNING] : ");
  buffer.Push(3, 0, 500);  // the 258th goes to the first place
  EXPECT_EQ(buffer.GetPosition(), 1);
  // The length drops from 256 to 1 only with this push; the overflow alone moved the position.
  EXPECT_EQ(buffer.GetLength(), 1);
  EXPECT_EQ(Readable(buffer), (EVENTS{{3, 0, 500}}));
  EXPECT_EQ(m_events.size(), 2u);

  // On the plain class the events do nothing but the native ones.
  PAD_BUFFER& plain = New(PAD_BUFFER::GetClassDescriptor());
  plain.Resize(2);
  plain.Push(9, 0, 1);
  plain.Push(9, 1, 1);
  plain.Push(9, 2, 1);
  // Position 0 with two events still readable: a rewind by itself discards nothing, and only the
  // third event is lost.
  EXPECT_EQ(plain.GetPosition(), 0);
  EXPECT_EQ(Readable(plain), (EVENTS{{9, 0, 1}, {9, 1, 1}}));
}

TEST_F(PadBufferTest, ReadsAndSearchesStayInsideTheReadableEvents) {
  PAD_BUFFER& buffer = New(PAD_BUFFER::GetClassDescriptor());
  int32_t number = -7, value = -7;
  EXPECT_EQ(buffer.FindFirst(9, number, value), -1);
  buffer.Push(9, 3, 128);
  buffer.Push(3, 0, -1000);
  buffer.Push(9, 5, 0);
  buffer.Push(4, 0, 20);
  EXPECT_EQ(buffer.FindFirst(3, number, value), 1);
  EXPECT_EQ(std::tie(number, value), std::make_tuple(0, -1000));
  // The first argument is an index, not a type: event 0 has type 9, and the next 9 after it stands
  // at 2.
  EXPECT_EQ(buffer.FindNext(0, number, value), 2);
  EXPECT_EQ(std::tie(number, value), std::make_tuple(5, 0));
  EXPECT_EQ(buffer.FindNext(2, number, value), -1);
  EXPECT_EQ(buffer.FindNext(3, number, value), -1);  // from the last
  // Indexes -1 and 4 lie outside 0 to 3. Searches answer -1 for them without a warning, unlike
  // GetEvent below.
  EXPECT_EQ(buffer.FindNext(-1, number, value), -1);
  EXPECT_EQ(buffer.FindNext(4, number, value), -1);
  EXPECT_EQ(m_failures.Warnings(), 0);

  int32_t type = -7;
  // Set again because the searches have written to both; a refused GetEvent must leave its outputs
  // as they were.
  number = value = -7;
  EXPECT_FALSE(buffer.GetEvent(4, type, number, value));
  EXPECT_FALSE(buffer.GetEvent(-1, type, number, value));
  EXPECT_EQ(std::tie(type, number, value), std::make_tuple(-7, -7, -7));
  EXPECT_EQ(m_failures.Warnings(), 2);
  EXPECT_EQ(m_failures.Failures(), 0);

  buffer.Clear();
  EXPECT_EQ(buffer.GetLength(), 0);
  EXPECT_EQ(buffer.FindFirst(9, number, value), -1);
}

TEST_F(PadBufferTest, ExpansionInsertsStepsEventsTowardsTheNextEventOfTheSameType) {
  // An expanded event is kept, then followed by one copy per step with value first + difference *
  // i / steps, i from 0, which is why its own value appears twice. From 10 to -10 in 3 steps this
  // gives 10, 3.33 and -3.33, cut to 10, 3 and -3: the final value is truncated, since cutting
  // -6.67 first would give 4. Inserted events take the number of the earlier one.
  const struct {
    const char* name;
    EVENTS records;
    int32_t steps;
    EVENTS expanded;
  } cases[] = {
      {"0 to 300 in 3 steps", {{3, 0, 0}, {3, 0, 300}}, 3, {{3, 0, 0}, {3, 0, 0}, {3, 0, 100}, {3, 0, 200}, {3, 0, 300}}},
      {"a difference of 2 is not above 3 steps", {{3, 0, 0}, {3, 0, 2}}, 3, {{3, 0, 0}, {3, 0, 2}}},
      {"buttons share one type whatever their number", {{9, 1, 128}, {3, 0, 7}, {9, 4, 0}}, 1,
       {{9, 1, 128}, {9, 1, 128}, {3, 0, 7}, {9, 4, 0}}},
      {"downwards, truncated toward zero", {{4, 0, 10}, {4, 0, -10}}, 3,
       {{4, 0, 10}, {4, 0, 10}, {4, 0, 3}, {4, 0, -3}, {4, 0, -10}}},
      {"no steps, no interpolation", {{3, 0, 0}, {3, 0, 300}}, 0, {{3, 0, 0}, {3, 0, 300}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new buffer for each case, so no events, steps or read mode carry over.
    PAD_BUFFER& buffer = New(PAD_BUFFER::GetClassDescriptor());
    for (const PAD_BUFFER_EVENT& e : c.records) buffer.Push(e.type, e.number, e.value);
    // Steps must be set before Expand, and reads switch to the result only with SetUseExpanded.
    buffer.SetSteps(c.steps);
    EXPECT_EQ(buffer.Expand(), static_cast<int32_t>(c.expanded.size()));
    buffer.SetUseExpanded(true);
    EXPECT_EQ(Readable(buffer), c.expanded);
    // While reads come from the expanded list, pushing leaves the length.
    buffer.Push(9, 0, 1);
    EXPECT_EQ(buffer.GetLength(), static_cast<int32_t>(c.expanded.size()));
  }
}

TEST_F(PadBufferTest, ResizeRefusesNegativeAndOverflowingSizesAndKeepsTheRecording) {
  PAD_BUFFER& buffer = New(PAD_BUFFER::GetClassDescriptor());
  for (int32_t i = 0; i < 5; ++i) buffer.Push(9, i, 1);
  // Adding 256 to INT32_MAX - 255 passes INT32_MAX by one, so it is refused like the negative
  // sizes.
  for (int32_t n : {-1, -4, INT32_MAX, INT32_MAX - 255}) {
    SCOPED_TRACE(n);
    m_failures.Clear();
    buffer.Resize(n);
    EXPECT_EQ(buffer.GetCapacity(), 256);
    EXPECT_EQ(m_failures.Warnings(), 1);
  }
  buffer.Resize(INT32_MAX - 256);  // the largest whose sum with 256 fits
  EXPECT_EQ(buffer.GetCapacity(), INT32_MAX - 256);
  buffer.Resize(3);
  EXPECT_EQ(buffer.GetCapacity(), 3);
  // Shrinking to 3 limits later pushes only; all five recorded events stay readable.
  EXPECT_EQ(buffer.GetLength(), 5);
  EXPECT_EQ(Readable(buffer).back(), (PAD_BUFFER_EVENT{9, 4, 1}));
  // A position past the new capacity: the next push overflows and rewinds.
  buffer.Push(9, 9, 1);
  EXPECT_EQ(buffer.GetPosition(), 0);
  EXPECT_EQ(Readable(buffer).size(), 5u);
}

// A capacity of 0 holds nothing: every push is an overflow, and the events
// already recorded stay readable.
TEST_F(PadBufferTest, ResizeToZeroMakesEveryPushAnOverflow) {
  PAD_BUFFER& buffer = New(m_descriptor.get());
  buffer.Push(9, 0, 1);
  buffer.Push(9, 1, 1);
  m_failures.Clear();
  const int32_t size = 0;
  Call(PAD_BUFFER::METHOD_RESIZE, const_cast<int32_t*>(&size));
  // Zero is an accepted size, so there is no warning as there is for negative ones.
  EXPECT_EQ(m_failures.Warnings(), 0);
  EXPECT_EQ(Call(PAD_BUFFER::METHOD_GET_CAPACITY), 0);
  EXPECT_EQ(buffer.GetLength(), 2);
  buffer.Push(9, 2, 1);
  buffer.Push(9, 3, 1);
  // The first push finds position 2 and rewinds, so the second finds 0. Full never fires, as
  // nothing is stored.
  EXPECT_EQ(m_events, (std::vector<std::string>{"overflow at 2", "overflow at 0"}));
  EXPECT_EQ(buffer.GetPosition(), 0);
  EXPECT_EQ(Readable(buffer), (EVENTS{{9, 0, 1}, {9, 1, 1}}));
}

TEST_F(PadBufferTest, ScriptMethodsByNumberWithOutputsAtScriptAddresses) {
  PAD_BUFFER& buffer = New(PAD_BUFFER::GetClassDescriptor());
  buffer.Push(3, 0, 0);
  buffer.Push(9, 2, 128);
  buffer.Push(3, 0, 300);
  EXPECT_EQ(Call(PAD_BUFFER::METHOD_GET_CAPACITY), 256);
  EXPECT_EQ(Call(PAD_BUFFER::METHOD_GET_LENGTH), 3);
  EXPECT_EQ(Call(PAD_BUFFER::METHOD_GET_STEPS), 1);
  int32_t steps = 3;
  Call(PAD_BUFFER::METHOD_SET_STEPS, &steps);
  EXPECT_EQ(Call(PAD_BUFFER::METHOD_GET_STEPS), 3);
  Call(PAD_BUFFER::METHOD_EXPAND);
  // The first event differs by 300 from the next of type 3, so 3 steps add three events to the
  // original three; the others have no later match.
  EXPECT_EQ(buffer.GetExpandedCount(), 6);
  uint8_t on = 1;
  Call(PAD_BUFFER::METHOD_SET_USE_EXPANDED, &on);
  EXPECT_EQ(Call(PAD_BUFFER::METHOD_GET_USE_EXPANDED), 1);
  on = 7;  // any other byte than 0 sets it; the answer is 1 or 0
  Call(PAD_BUFFER::METHOD_SET_USE_EXPANDED, &on);
  EXPECT_EQ(Call(PAD_BUFFER::METHOD_GET_USE_EXPANDED), 1);
  // Reads return to the recorded list. In the expanded one, index 2 would hold {3, 0, 100} and the
  // GetEvent check below would fail.
  on = 0;
  Call(PAD_BUFFER::METHOD_SET_USE_EXPANDED, &on);
  EXPECT_EQ(Call(PAD_BUFFER::METHOD_GET_USE_EXPANDED), 0);

  // By-reference outputs are 4-byte script addresses (static data lies low).
  static int32_t out[3];
  const TEST::SCRIPT_MEMORY_BLOCK script(out);
  // Packed to match the argument block: the index, then three 4-byte addresses, with no padding
  // between them.
  struct __attribute__((packed)) {
    int32_t i;
    uint32_t type, number, value;
  } get = {2, P32<int32_t>(&out[0]).Raw(), P32<int32_t>(&out[1]).Raw(), P32<int32_t>(&out[2]).Raw()};
  Call(PAD_BUFFER::METHOD_GET_EVENT, &get);
  EXPECT_EQ(std::make_tuple(out[0], out[1], out[2]), std::make_tuple(3, 0, 300));
  struct __attribute__((packed)) {
    int32_t key;
    uint32_t number, value;
  } find = {9, P32<int32_t>(&out[0]).Raw(), P32<int32_t>(&out[1]).Raw()};
  EXPECT_EQ(Call(PAD_BUFFER::METHOD_FIND_FIRST, &find), 1);
  EXPECT_EQ(std::make_tuple(out[0], out[1]), std::make_tuple(2, 128));
  // The same field is a type for FindFirst and a start index for FindNext. Event 0 has type 3, so
  // the search passes the 9 and stops at index 2.
  find.key = 0;
  EXPECT_EQ(Call(PAD_BUFFER::METHOD_FIND_NEXT, &find), 2);
  EXPECT_EQ(std::make_tuple(out[0], out[1]), std::make_tuple(0, 300));
  int32_t n = 8;
  Call(PAD_BUFFER::METHOD_RESIZE, &n);
  EXPECT_EQ(Call(PAD_BUFFER::METHOD_GET_CAPACITY), 8);
  Call(PAD_BUFFER::METHOD_REWIND);
  EXPECT_EQ(buffer.GetPosition(), 0);
  EXPECT_EQ(m_failures.Failures(), 0);
}

}  // namespace
}  // namespace VYN::TEST
