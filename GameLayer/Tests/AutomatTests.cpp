// The state automaton, its states and events: finding states and events by
// name, the next state and the flag bits, the methods by number, the
// notifications raised through the descriptor (a stand-in script class
// derived from the automaton records them and answers or stays silent), the
// "AUTOMAT", "AUT_STA" and "AUT_EVENT" chunks with nested states and events
// (strings over 255 bytes, counts beyond the chunk, objects outside their
// field's family), and the stored images through a databank.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "GameLayer/Sources/Automat/Automat.h"
#include "GameLayer/Sources/Automat/AutomatData.h"
#include "GameLayer/Sources/Automat/AutomatEvent.h"
#include "GameLayer/Sources/Automat/AutomatState.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/ScriptTimer/ScriptTimer.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/ObjectData.h"

namespace VYN::TEST {
namespace AUTOMAT_TESTS {

using SINT::AUTOMAT;
using SINT::AUTOMAT_EVENT_ABC;
using SINT::AUTOMAT_STATE;

// ---------------------------------------------------------------- test classes

// A concrete event (the event base is abstract).
class TEST_AUTOMAT_EVENT : public AUTOMAT_EVENT_ABC {
 public:
  static constexpr int32_t CLASS_ID = 7091;
  TEST_AUTOMAT_EVENT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : AUTOMAT_EVENT_ABC(descriptor, handle) {}
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
};

// Declared ahead of its definition because the descriptor below takes this function's address,
// while the function body uses the descriptor's address as a template argument.
void InitTestAutomatEvent(KCOM::CLASS_DESCRIPTOR* descriptor);
// The last argument names the event base's descriptor as parent. That parentage makes this class
// count as an event wherever a chunk or list asks for class 4050.
KCOM::COMMUNICATOR_DESCRIPTOR s_testEventDescriptor(VYN_STRING("TEST_AUTOMAT_EVENT"), TEST_AUTOMAT_EVENT::CLASS_ID,
                                                    nullptr, static_cast<int32_t>(sizeof(TEST_AUTOMAT_EVENT)),
                                                    &InitTestAutomatEvent, VYN_STRING(""),
                                                    AUTOMAT_EVENT_ABC::GetClassDescriptor());
void InitTestAutomatEvent(KCOM::CLASS_DESCRIPTOR* descriptor) {
  // The template argument is the descriptor's address, so the descriptor has to be a variable with
  // static storage and cannot be a local.
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<TEST_AUTOMAT_EVENT, &s_testEventDescriptor>(descriptor);
}
KCOM::COMMUNICATOR_DESCRIPTOR* TEST_AUTOMAT_EVENT::GetClassDescriptor() { return &s_testEventDescriptor; }
// The class adds no fields to the event base, so it reuses the base's image size and layout
// builder under its own class id. A field added here that must be stored would need a layout of
// its own.
const KCORE::REGISTERED_IMAGE_LAYOUT s_testEventImage(KCORE::IMAGE_FAMILY_CLASS, TEST_AUTOMAT_EVENT::CLASS_ID,
                                                      AUTOMAT_EVENT_ABC::IMAGE_SIZE, "TEST_AUTOMAT_EVENT",
                                                      &AUTOMAT_EVENT_ABC::BuildImageLayout);

// A state whose chunk "T_NEST" version 1 embeds one more state (of the
// state family), as derived classes embed their own objects.
class TEST_NESTING_STATE : public AUTOMAT_STATE {
 public:
  static constexpr int32_t CLASS_ID = 7093;
  TEST_NESTING_STATE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : AUTOMAT_STATE(descriptor, handle) {}
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  // Reads one embedded object into `inner`, accepting the state family. As this class itself
  // derives from the state, `inner` may be another nesting state whose own "T_NEST" chunk calls
  // back into this method, one level deeper each time.
  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
    SINT::ReadAutomatEmbedded(stream, AUTOMAT_STATE::CLASS_ID, inner, {"TEST_NESTING_STATE", 0, "T_NEST", version});
  }
  // Stays null when the chunk is absent or the embedded object is not made. The depth test relies
  // on that null to find the end of the nesting.
  COM_INSTANCE inner;
};

void InitTestNestingState(KCOM::CLASS_DESCRIPTOR* descriptor);
// The state's descriptor is the parent, so these objects are accepted both in an automaton's state
// list and in another nesting state's `inner`.
KCOM::COMMUNICATOR_DESCRIPTOR s_testNestingDescriptor(VYN_STRING("TEST_NESTING_STATE"), TEST_NESTING_STATE::CLASS_ID,
                                                      nullptr, static_cast<int32_t>(sizeof(TEST_NESTING_STATE)),
                                                      &InitTestNestingState, VYN_STRING(""),
                                                      AUTOMAT_STATE::GetClassDescriptor());
void InitTestNestingState(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<TEST_NESTING_STATE, &s_testNestingDescriptor>(descriptor);
  // The integer sequence lists the chunk versions that get a reader: here just version 1, which
  // reaches ReadChunk as its `version` argument.
  KCOM::CLASS_REGISTRATION::AddChunkReaders<TEST_NESTING_STATE>(descriptor, "T_NEST",
                                                                std::integer_sequence<int32_t, 1>());
}
KCOM::COMMUNICATOR_DESCRIPTOR* TEST_NESTING_STATE::GetClassDescriptor() { return &s_testNestingDescriptor; }

// A stand-in for a script class derived from the automaton: methods 20 to
// 23 record what they are told; method 20 answers as the test says.
constexpr int32_t kScriptAutomatClass = 7090;

// SILENT differs from NO: NO stores false in the result, while SILENT leaves the result memory
// untouched, so the caller sees whatever it put there before the call.
enum class ANSWER { YES, NO, SILENT };

// What the four script methods share with the running test: `calls` grows in call order, `answer`
// steers the enabled question, and `onEntered`, if set, runs inside the entered notification.
struct HOOK_RECORD {
  std::vector<std::string> calls;
  ANSWER answer = ANSWER::YES;
  std::function<void()> onEntered;
};
// The script methods are registered as plain function addresses and cannot capture a test's
// variables, so they reach the record through this one static object. It outlives a single test,
// which is why the fixture resets it.
HOOK_RECORD& Hooks() {
  static HOOK_RECORD record;
  return record;
}

// Reads `count` strings from the argument block in order and joins them with a slash, so "Meeting"
// and "Yes" give "Meeting/Yes". The count must match what the method was called with: two for the
// event methods, one for the state methods.
std::string NamesOf(void* arguments, int count) {
  KSERV::ARGUMENT_READER in(arguments);
  std::string names;
  for (int i = 0; i < count; ++i) {
    if (i > 0) names += "/";
    // The text is held in a local, and its bytes are appended by length, so the recorded name no
    // longer depends on the caller's string once this function returns.
    const VYN_STRING text = in.Text();
    names.append(text.GetBuffer(), static_cast<size_t>(text.GetSize()));
  }
  return names;
}

int32_t ScriptIsEventEnabled(void*, void* result, void* arguments) {
  Hooks().calls.push_back("enabled? " + NamesOf(arguments, 2));
  // The result is written through StoreBoolResult for YES and NO alone. The question is recorded
  // before this line, so a silent handler still shows up in `calls`.
  if (Hooks().answer != ANSWER::SILENT) KSERV::StoreBoolResult(result, Hooks().answer == ANSWER::YES);
  return 0;
}
int32_t ScriptOnEventTriggered(void*, void*, void* arguments) {
  Hooks().calls.push_back("triggered " + NamesOf(arguments, 2));
  return 0;
}
int32_t ScriptOnStateEntered(void*, void*, void* arguments) {
  // Recorded before `onEntered` runs, because that function may rename or release the very state
  // whose name is in the arguments.
  Hooks().calls.push_back("entered " + NamesOf(arguments, 1));
  // The test for an empty function is needed: calling an empty std::function throws
  // std::bad_function_call.
  if (Hooks().onEntered) Hooks().onEntered();
  return 0;
}
int32_t ScriptOnStateLeft(void*, void*, void* arguments) {
  Hooks().calls.push_back("left " + NamesOf(arguments, 1));
  return 0;
}

void InitScriptAutomat(KCOM::CLASS_DESCRIPTOR* descriptor);
// A class id of its own, but the C++ object is a plain AUTOMAT, hence its size here. With the
// automaton as parent, the methods not overridden below are those of the automaton.
KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_scriptAutomatDescriptor(VYN_STRING("TEST_SCRIPT_AUTOMAT"),
                                                                  kScriptAutomatClass, nullptr,
                                                                  static_cast<int32_t>(sizeof(AUTOMAT)),
                                                                  &InitScriptAutomat, VYN_STRING(""),
                                                                  AUTOMAT::GetClassDescriptor());
void InitScriptAutomat(KCOM::CLASS_DESCRIPTOR* descriptor) {
  // Constructs AUTOMAT with this descriptor instead of the automaton's own, so that a raise looks
  // its method up here and finds the overrides.
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<AUTOMAT, &s_scriptAutomatDescriptor>(descriptor);
  descriptor->OverrideMethod(AUTOMAT::METHOD_IS_EVENT_ENABLED, &ScriptIsEventEnabled);
  descriptor->OverrideMethod(AUTOMAT::METHOD_ON_EVENT_TRIGGERED, &ScriptOnEventTriggered);
  descriptor->OverrideMethod(AUTOMAT::METHOD_ON_STATE_ENTERED, &ScriptOnStateEntered);
  descriptor->OverrideMethod(AUTOMAT::METHOD_ON_STATE_LEFT, &ScriptOnStateLeft);
}

// ---------------------------------------------------------------- data builders

std::vector<uint8_t> Text(const std::string& text) {
  // A length of four bytes and then the characters, with no terminating zero: "Go" takes six
  // bytes.
  return BYTES().Int(static_cast<int32_t>(text.size())).Raw(std::vector<uint8_t>(text.begin(), text.end()));
}
// int class id, int byte count, the object's chunks.
std::vector<uint8_t> Embedded(int32_t classId, const std::vector<uint8_t>& chunks) {
  // The byte count covers the chunks alone, not the eight bytes of class id and count in front of
  // them. An object without chunks therefore has a count of 0.
  return BYTES().Int(classId).Int(static_cast<int32_t>(chunks.size())).Raw(chunks);
}
// The class id is a parameter so that a test can put a well-formed event body under a class that
// does not belong in the event list.
std::vector<uint8_t> Event(const std::string& name, const std::string& target,
                           int32_t classId = TEST_AUTOMAT_EVENT::CLASS_ID) {
  // The target is written before the name, the reverse of the parameter order. The reader takes
  // them in this order, so swapping them would turn Go>End into End>Go.
  return Embedded(classId, OBJECT_DATA().Chunk("AUT_EVENT", 1, BYTES().Raw(Text(target)).Raw(Text(name))));
}
std::vector<uint8_t> StateBody(const std::string& name, const std::vector<std::vector<uint8_t>>& events) {
  BYTES body;
  // The event count follows the name directly and is taken from the list, so it is right by
  // construction. Tests that need a wrong count build the body by hand.
  body.Raw(Text(name)).Int(static_cast<int32_t>(events.size()));
  for (const std::vector<uint8_t>& event : events) body.Raw(event);
  return body;
}
std::vector<uint8_t> State(const std::string& name, const std::vector<std::vector<uint8_t>>& events = {}) {
  return Embedded(AUTOMAT_STATE::CLASS_ID, OBJECT_DATA().Chunk("AUT_STA", 1, StateBody(name, events)));
}
// The count is passed separately from the states so that it can disagree with them: 100 with one
// state, or -1.
std::vector<uint8_t> AutomatChunk(int32_t count, const std::vector<std::vector<uint8_t>>& states) {
  BYTES body;
  body.Int(count);
  for (const std::vector<uint8_t>& state : states) body.Raw(state);
  return OBJECT_DATA().Chunk("AUTOMAT", 1, body);
}
// The form for well-formed chunks, with the count taken from the list.
std::vector<uint8_t> AutomatChunk(const std::vector<std::vector<uint8_t>>& states) {
  return AutomatChunk(static_cast<int32_t>(states.size()), states);
}

// "Start[Go>End,Stay>]|End[]": the states in order, each with its events
// (name > target).
std::string Describe(const AUTOMAT& automat) {
  // The text for comparing a whole automaton at once. A null state or event appears as "?", so a
  // lost object is told apart from a missing entry, and an unnamed state without events appears as
  // "[]".
  std::string text;
  for (int32_t i = 0; i < automat.GetStateCount(); ++i) {
    if (i > 0) text += "|";
    const AUTOMAT_STATE* state = automat.GetStateObject(i);
    if (state == nullptr) {
      text += "?";
      continue;
    }
    text += std::string(state->GetName().GetBuffer(), static_cast<size_t>(state->GetName().GetSize())) + "[";
    for (int32_t e = 0; e < state->GetEventCount(); ++e) {
      if (e > 0) text += ",";
      const AUTOMAT_EVENT_ABC* event = state->GetEventObject(e);
      if (event == nullptr) {
        text += "?";
        continue;
      }
      text += std::string(event->GetName().GetBuffer(), static_cast<size_t>(event->GetName().GetSize())) + ">" +
              std::string(event->GetTargetState().GetBuffer(), static_cast<size_t>(event->GetTargetState().GetSize()));
    }
    text += "]";
  }
  return text;
}

// Copies by length, so the comparison covers the exact byte count, which matters for the 255-byte
// names.
std::string Str(const VYN_STRING& text) { return std::string(text.GetBuffer(), static_cast<size_t>(text.GetSize())); }

// ---------------------------------------------------------------- fixture

class AutomatTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    // A static initialiser, so the types are set up once per process, however many tests run. The
    // script types are fetched before the descriptors are initialised.
    static const bool ready = [] {
      SINT::MODULE_SCRIPT_TYPES::Get();
      InitAllClassDescriptors();
      return true;
    }();
    (void)ready;
    // Clears what an earlier test recorded and puts the answer back to YES, which tests that never
    // set it depend on.
    Hooks() = HOOK_RECORD();
  }
  void TearDown() override {
    // Goes first because `onEntered` may hold a lambda that captured locals of the finished test
    // by reference; no later step of the teardown can then reach it.
    Hooks() = HOOK_RECORD();
    // The held references go before the class handles they refer to are dropped, and the databank
    // part of the fixture is taken down last.
    m_held.clear();
    DropClassHandles(AUTOMAT::GetClassDescriptor());
    DropClassHandles(&s_scriptAutomatDescriptor);
    DropClassHandles(AUTOMAT_STATE::GetClassDescriptor());
    DropClassHandles(TEST_AUTOMAT_EVENT::GetClassDescriptor());
    DropClassHandles(TEST_NESTING_STATE::GetClassDescriptor());
    DATABANK_TEST::TearDown();
  }

  COM_INSTANCE New(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    COM_INSTANCE reference;
    // EXPECT and not ASSERT, because an ASSERT returns without a value and does not compile in a
    // function that returns one.
    EXPECT_TRUE(reference.CreateNewFromDescriptor(descriptor, VYN_STRING("")));
    // The extra reference keeps the object alive until teardown, so a test may go on using a raw
    // pointer after its own reference is gone.
    m_held.push_back(reference);
    return reference;
  }
  COM_INSTANCE NewState(const char* name) {
    COM_INSTANCE state = New(AUTOMAT_STATE::GetClassDescriptor());
    // From gives the C++ object behind the reference. The name is set on the object itself, so the
    // returned reference sees it.
    AUTOMAT_STATE::From(state)->SetName(VYN_STRING(name));
    return state;
  }
  COM_INSTANCE NewEvent(const char* name, const char* target) {
    COM_INSTANCE event = New(TEST_AUTOMAT_EVENT::GetClassDescriptor());
    AUTOMAT_EVENT_ABC::From(event)->SetName(VYN_STRING(name));
    AUTOMAT_EVENT_ABC::From(event)->SetTargetState(VYN_STRING(target));
    return event;
  }
  // A new automaton of the class that reads the chunks.
  AUTOMAT* Read(const std::vector<uint8_t>& chunks, KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = nullptr) {
    // New keeps the reference in `m_held`, which is what makes the raw pointer returned below
    // usable after this local is destroyed.
    COM_INSTANCE reference = New(descriptor != nullptr ? descriptor : AUTOMAT::GetClassDescriptor());
    reference.GetHandle()->ReadChunksReportMissing(chunks.data(), static_cast<int32_t>(chunks.size()));
    return AUTOMAT::From(reference);
  }

  std::vector<COM_INSTANCE> m_held;
};

// ---------------------------------------------------------------- states and events

TEST_F(AutomatTest, FindStateAnswersTheFirstWholeCaseSensitiveMatch) {
  COM_INSTANCE reference = New(AUTOMAT::GetClassDescriptor());
  AUTOMAT* automat = AUTOMAT::From(reference);
  ASSERT_NE(automat, nullptr);
  EXPECT_TRUE(automat->FindState(VYN_STRING("Start")).IsNull()) << "no states";
  const COM_INSTANCE start = NewState("Start");
  const COM_INSTANCE twin = NewState("Start");
  const COM_INSTANCE lower = NewState("start");
  const COM_INSTANCE longer = NewState("Started");
  // "Started" and "start" go in ahead of "Start". A search that compared prefixes or ignored case
  // would stop at one of them instead of reaching index 2, and the twin at index 3 shows that the
  // earlier match wins.
  automat->AddState(longer);
  automat->AddState(lower);
  automat->AddState(start);
  automat->AddState(twin);
  struct ROW {
    const char* name;
    COM_HANDLE* found;
  };
  // "Star" is a prefix of two listed names and "START" differs in case alone. Both must give null,
  // as must the empty name, since no state in the list is unnamed.
  for (const ROW& row : {ROW{"Start", start.GetHandle()}, ROW{"start", lower.GetHandle()},
                         ROW{"Started", longer.GetHandle()}, ROW{"Star", nullptr}, ROW{"START", nullptr},
                         ROW{"", nullptr}}) {
    EXPECT_EQ(automat->FindState(VYN_STRING(row.name)).GetHandle(), row.found) << row.name;
  }
  // The list does not filter duplicates. `start` is now at index 2 and at index 4, so 4 is the
  // last valid index, and 5 and -1 answer null.
  automat->AddState(start);
  EXPECT_EQ(automat->GetStateCount(), 5) << "a state added twice is listed twice";
  EXPECT_EQ(automat->GetState(4).GetHandle(), start.GetHandle());
  EXPECT_TRUE(automat->GetState(5).IsNull());
  EXPECT_TRUE(automat->GetState(-1).IsNull());
}

TEST_F(AutomatTest, SetNextStateFindsTheStateOrNullAndClearsTheStartedBit) {
  COM_INSTANCE reference = New(AUTOMAT::GetClassDescriptor());
  AUTOMAT* automat = AUTOMAT::From(reference);
  const COM_INSTANCE end = NewState("End");
  automat->AddState(NewState("Start"));
  automat->AddState(end);
  // The extra bits 0x30 are there to show that the call below clears one bit and does not
  // overwrite the whole word.
  automat->SetFlags(AUTOMAT::FLAG_STATE_STARTED | AUTOMAT::FLAG_PAUSED | 0x30);
  automat->SetNextState(VYN_STRING("End"));
  EXPECT_EQ(automat->GetNextState().GetHandle(), end.GetHandle());
  EXPECT_EQ(automat->GetFlags(), AUTOMAT::FLAG_PAUSED | 0x30u) << "only bit 0 is cleared";
  // The started bit is set again because the first call cleared it. Otherwise the last check would
  // pass even if an unknown name left the bit alone.
  automat->SetFlags(AUTOMAT::FLAG_STATE_STARTED);
  automat->SetNextState(VYN_STRING("Nowhere"));
  EXPECT_TRUE(automat->GetNextState().IsNull()) << "an unknown name ends the run";
  EXPECT_FALSE(automat->IsStateStarted());
}

TEST_F(AutomatTest, StateNamesAndFindEvent) {
  COM_INSTANCE reference = NewState("Start");
  AUTOMAT_STATE* state = AUTOMAT_STATE::From(reference);
  const COM_INSTANCE go = NewEvent("Go", "End");
  const COM_INSTANCE again = NewEvent("Go", "Start");
  // Both events are called "Go" and differ in their target, so the handle returned tells which of
  // them the search found.
  state->AddEvent(go);
  state->AddEvent(again);
  EXPECT_EQ(state->FindEvent(VYN_STRING("Go")).GetHandle(), go.GetHandle()) << "the first in list order";
  EXPECT_TRUE(state->FindEvent(VYN_STRING("go")).IsNull());
  EXPECT_TRUE(state->GetEvent(2).IsNull());
  EXPECT_EQ(state->GetEventObject(-1), nullptr);
  // Method 16 answers a copy of the name.
  alignas(VYN_STRING) unsigned char storage[sizeof(VYN_STRING)];
  // The method constructs its string in the result memory, so the caller passes raw storage of the
  // right size and alignment. A string already built there would be overwritten without its
  // destructor running.
  reference.CallMethod(AUTOMAT_STATE::METHOD_GET_NAME, nullptr, storage);
  VYN_STRING* name = std::launder(reinterpret_cast<VYN_STRING*>(storage));
  EXPECT_EQ(Str(*name), "Start");
  // The string was constructed by hand in raw storage, so no scope ends its life; without this
  // call its memory would leak.
  name->~VYN_STRING();
  state->GetName() += "ed";
  EXPECT_EQ(Str(state->GetName()), "Started") << "GetName gives the name itself";
  state->ClearName();
  EXPECT_TRUE(state->GetName().IsEmpty());
  state->SetName(VYN_STRING("End"));
  EXPECT_EQ(Str(state->GetName()), "End");
}

// ---------------------------------------------------------------- methods

TEST_F(AutomatTest, MethodsByNumber) {
  COM_INSTANCE reference = New(AUTOMAT::GetClassDescriptor());
  AUTOMAT* automat = AUTOMAT::From(reference);
  const COM_INSTANCE start = NewState("Start");
  const auto flagOf = [&](int32_t number) {
    // Starts as neither 0 nor 1, so a method that writes no answer fails both comparisons instead
    // of passing by chance.
    uint8_t answer = 0xEE;
    reference.CallMethod(number, nullptr, &answer);
    return answer;
  };
  // 17 adds states; objects that are no states are refused.
  uint32_t word = start.GetWord();
  // A reference travels as one 32-bit word in the argument block. The method has to judge the word
  // itself, which the next three calls test with a timer, with zero and with a number that belongs
  // to no object.
  reference.CallMethod(AUTOMAT::METHOD_ADD_STATE, &word, nullptr);
  const COM_INSTANCE timer = New(SINT::SCRIPT_TIMER::GetClassDescriptor());
  word = timer.GetWord();
  reference.CallMethod(AUTOMAT::METHOD_ADD_STATE, &word, nullptr);
  word = 0;
  reference.CallMethod(AUTOMAT::METHOD_ADD_STATE, &word, nullptr);
  word = 0x12345678;
  reference.CallMethod(AUTOMAT::METHOD_ADD_STATE, &word, nullptr);
  // One valid word and three refused ones leave one state. An ASSERT, because the rest of the test
  // looks that state up.
  ASSERT_EQ(automat->GetStateCount(), 1);
  EXPECT_GE(m_failures.Warnings(), 3);
  // 16 and 18 take a name.
  VYN_STRING name("Start");
  alignas(COM_INSTANCE) unsigned char storage[sizeof(COM_INSTANCE)];
  // As with a string result, the reference is constructed in raw storage. It has to be destroyed
  // by hand below, or the state would keep one reference too many.
  reference.CallMethod(AUTOMAT::METHOD_FIND_STATE, &name, storage);
  COM_INSTANCE* found = std::launder(reinterpret_cast<COM_INSTANCE*>(storage));
  EXPECT_EQ(found->GetHandle(), start.GetHandle());
  found->~COM_INSTANCE();
  automat->SetFlags(AUTOMAT::FLAG_STATE_STARTED);
  EXPECT_EQ(flagOf(AUTOMAT::METHOD_IS_STATE_STARTED), 1);
  // The started bit was just set and read back as 1, so the 0 read afterwards comes from this
  // call.
  reference.CallMethod(AUTOMAT::METHOD_SET_NEXT_STATE, &name, nullptr);
  EXPECT_EQ(automat->GetNextState().GetHandle(), start.GetHandle());
  EXPECT_EQ(flagOf(AUTOMAT::METHOD_IS_STATE_STARTED), 0);
  // 24 twice, 25 once: not paused.
  reference.CallMethod(AUTOMAT::METHOD_PAUSE, nullptr, nullptr);
  // Pausing sets a flag and keeps no count, so the second pause changes nothing and a single
  // resume is enough.
  reference.CallMethod(AUTOMAT::METHOD_PAUSE, nullptr, nullptr);
  EXPECT_EQ(flagOf(AUTOMAT::METHOD_IS_PAUSED), 1);
  reference.CallMethod(AUTOMAT::METHOD_RESUME, nullptr, nullptr);
  EXPECT_EQ(flagOf(AUTOMAT::METHOD_IS_PAUSED), 0);
  // 20 natively: every event is enabled.
  VYN_STRING names[2] = {VYN_STRING("Start"), VYN_STRING("Go")};
  uint8_t enabled = 0;
  // The two strings lie side by side in an array, which is the argument block the method reads:
  // state name first, then event name. `enabled` starts at 0, so the 1 must have been written by
  // the method.
  reference.CallMethod(AUTOMAT::METHOD_IS_EVENT_ENABLED, names, &enabled);
  EXPECT_EQ(enabled, 1);
}

TEST_F(AutomatTest, OnlyTheFourNotificationsAreRaisedEvents) {
  KCOM::CLASS_DESCRIPTOR* descriptor = AUTOMAT::GetClassDescriptor();
  // Walks every number from 16 up to IS_PAUSED, so the flag is checked to be absent on the
  // ordinary methods as well as present on 20 to 23. A gap in the numbering stops the test at the
  // ASSERT.
  for (int32_t number = AUTOMAT::METHOD_FIND_STATE; number <= AUTOMAT::METHOD_IS_PAUSED; ++number) {
    const METHOD_DESCRIPTOR* method = descriptor->GetMethodDescriptor(number);
    ASSERT_NE(method, nullptr) << number;
    EXPECT_EQ(method->HasFlag800(), number >= AUTOMAT::METHOD_IS_EVENT_ENABLED &&
                                        number <= AUTOMAT::METHOD_ON_STATE_LEFT)
        << number;
  }
}

// ---------------------------------------------------------------- notifications

TEST_F(AutomatTest, NotificationsReachADerivedScriptClassWithTheNames) {
  COM_INSTANCE reference = New(&s_scriptAutomatDescriptor);
  AUTOMAT* automat = AUTOMAT::From(reference);
  ASSERT_NE(automat, nullptr);
  const VYN_STRING state("Meeting");
  const VYN_STRING event("Yes");
  // The raises go through the descriptor, so the overrides of the script class run although the
  // C++ type is AUTOMAT. The list compared below checks the names, their order and that each raise
  // makes exactly one call.
  automat->RaiseOnStateEntered(state);
  EXPECT_TRUE(automat->RaiseIsEventEnabled(state, event));
  automat->RaiseOnEventTriggered(state, event);
  automat->RaiseOnStateLeft(state);
  EXPECT_EQ(Hooks().calls, (std::vector<std::string>{"entered Meeting", "enabled? Meeting/Yes",
                                                     "triggered Meeting/Yes", "left Meeting"}));
  // A native automaton answers through its own methods: enabled.
  COM_INSTANCE native = New(AUTOMAT::GetClassDescriptor());
  // No entry is added to the record here: the native descriptor has no overrides, so the answer is
  // the automaton's own true.
  EXPECT_TRUE(AUTOMAT::From(native)->RaiseIsEventEnabled(state, event));
}

TEST_F(AutomatTest, AHandlerThatWritesNoAnswerVetoesEveryRaise) {
  COM_INSTANCE reference = New(&s_scriptAutomatDescriptor);
  AUTOMAT* automat = AUTOMAT::From(reference);
  const VYN_STRING state("Start");
  struct ROW {
    ANSWER answer;
    bool enabled;
  };
  // Each raise starts from false, whatever the one before answered.
  for (const ROW& row : {ROW{ANSWER::YES, true}, ROW{ANSWER::SILENT, false}, ROW{ANSWER::YES, true},
                         ROW{ANSWER::NO, false}, ROW{ANSWER::SILENT, false}}) {
    // SILENT comes straight after YES in the second row. If a raise reused the previous result,
    // that row would answer true instead of false. The last row does the same after NO.
    Hooks().answer = row.answer;
    EXPECT_EQ(automat->RaiseIsEventEnabled(state, VYN_STRING("Go")), row.enabled) << static_cast<int>(row.answer);
  }
}

TEST_F(AutomatTest, AHandlerMayChangeTheStatesWhoseNamesItWasGiven) {
  COM_INSTANCE reference = New(&s_scriptAutomatDescriptor);
  AUTOMAT* automat = AUTOMAT::From(reference);
  COM_INSTANCE start = NewState("Start");
  automat->AddState(start);
  // The handler renames the state and lets go of every reference to it.
  Hooks().onEntered = [&] {
    AUTOMAT_STATE::From(start)->SetName(VYN_STRING("Renamed somewhere much longer than before"));
    // Together with the next two lines this drops the references held by the automaton, by the
    // test and by the fixture. The state may then be gone while its name is still an argument of
    // the running call.
    automat->ReleaseReferences();
    start.Clear();
    m_held.clear();
    // Puts the automaton back into the list just emptied, so the fixture goes on holding it until
    // teardown.
    m_held.push_back(reference);
  };
  const AUTOMAT_STATE* state = AUTOMAT_STATE::From(automat->GetState(0));
  // Passes the state's own name by reference, not a copy, so the handler changes the string it was
  // called with. `state` must not be used after this line.
  automat->RaiseOnStateEntered(state->GetName());
  // A fresh string, since the state's name can no longer be read. The raise shows that the
  // automaton still works after losing its states.
  automat->RaiseOnStateLeft(VYN_STRING("Start"));
  EXPECT_EQ(Hooks().calls, (std::vector<std::string>{"entered Start", "left Start"}));
}

// ---------------------------------------------------------------- chunks

TEST_F(AutomatTest, ChunksNestStatesAndEventsInOrder) {
  struct CASE {
    const char* what;
    std::vector<uint8_t> chunks;
    const char* expected;
    const char* warned;
  };
  // 255 bytes is the longest string accepted and 256 the first one refused, so the two names sit
  // on either side of the limit.
  const std::string name255(255, 'n');
  const std::string name256(256, 'n');
  // The second state claims 1000 bytes, far more than the chunk has left. Reading stops there, and
  // the first state stays.
  const std::vector<uint8_t> cut = AutomatChunk(
      {State("Start"), BYTES().Int(AUTOMAT_STATE::CLASS_ID).Int(1000).Raw(OBJECT_DATA().Chunk("AUT_STA", 1))});
  // A null `expected` skips the text comparison and a null `warned` demands no warning. Refusal
  // works at the level of the chunk concerned: a bad state name leaves that state as "[]" while
  // the next one is still read. A count of 100 is refused before any state is read, yet a count of
  // 3 with one state passes that check and stops at the second object, keeping "Start[]".
  const CASE cases[] = {
      {"whole", AutomatChunk({State("Start", {Event("Go", "End"), Event("Stay", "")}), State("End")}),
       "Start[Go>End,Stay>]|End[]", nullptr},
      {"a name of 255 bytes", AutomatChunk({State(name255, {Event(name255, name255)})}),
       nullptr, nullptr},
      {"a state name over 255 bytes refuses its state's chunk",
       AutomatChunk({State(name256, {Event("Go", "End")}), State("End")}), "[]|End[]", "string of 256 bytes"},
      {"an event name over 255 bytes refuses the event's chunk: neither name is set",
       AutomatChunk({State("Start", {Event(name256, "End"), Event("Go", "End")})}), "Start[>,Go>End]",
       "string of 256 bytes"},
      {"a string longer than its chunk",
       AutomatChunk({Embedded(AUTOMAT_STATE::CLASS_ID, OBJECT_DATA().Chunk("AUT_STA", 1, BYTES().Int(40).Int(0)))}),
       "[]", "string of 40 bytes"},
      {"a negative string length",
       AutomatChunk({Embedded(AUTOMAT_STATE::CLASS_ID, OBJECT_DATA().Chunk("AUT_STA", 1, BYTES().Int(-1).Int(0)))}),
       "[]", "string of -1 bytes"},
      {"a state count beyond the chunk refuses it", AutomatChunk(100, {State("Start")}), "",
       "count 100 does not fit"},
      {"a count that leaves the last states missing keeps those read", AutomatChunk(3, {State("Start")}), "Start[]",
       "embedded object cut short"},
      {"a negative state count", AutomatChunk(-1, {State("Start")}), "", "count -1 does not fit"},
      {"an event count beyond the state's chunk",
       AutomatChunk({Embedded(AUTOMAT_STATE::CLASS_ID,
                              OBJECT_DATA().Chunk("AUT_STA", 1, BYTES().Raw(Text("Start")).Int(50).Raw(Event("Go", ""))))}),
       "[]", "count 50 does not fit"},
      {"an event in the state list is passed over", AutomatChunk({Event("Go", "End"), State("End")}), "End[]",
       "is no object of class 4049"},
      {"a timer in the event list is passed over",
       AutomatChunk({State("Start", {Event("Go", "End", SINT::SCRIPT_TIMER::CLASS_ID), Event("Stay", "")})}),
       "Start[Stay>]", "is no object of class 4050"},
      {"the abstract event class is passed over",
       AutomatChunk({State("Start", {Event("Go", "End", AUTOMAT_EVENT_ABC::CLASS_ID), Event("Stay", "")})}),
       "Start[Stay>]", "is no object of class 4050"},
      {"a class id that names no class is passed over", AutomatChunk({Embedded(987654, BYTES().Int(1)), State("End")}),
       "End[]", "is no object of class 4049"},
      {"a byte count beyond the chunk stops it; the states before stay", cut, "Start[]",
       "claims 1000 bytes"},
      {"an embedded object cut short", AutomatChunk(1, {BYTES().Int(AUTOMAT_STATE::CLASS_ID)}), "",
       "count 1 does not fit"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    // Warnings pile up across reads, so without this a case could pass on the text of an earlier
    // one, and a case that expects none would fail.
    m_failures.Clear();
    AUTOMAT* automat = Read(c.chunks);
    ASSERT_NE(automat, nullptr);
    if (c.expected != nullptr) EXPECT_EQ(Describe(*automat), c.expected);
    if (c.warned != nullptr) EXPECT_TRUE(m_failures.Contains(c.warned));
    else EXPECT_EQ(m_failures.Warnings(), 0);
    // Malformed chunks have to be reported as warnings; a failure is wrong in every case of the
    // table, including the refused ones.
    EXPECT_EQ(m_failures.Failures(), 0);
  }
  // The 255-byte names in full.
  AUTOMAT* automat = Read(cases[1].chunks);
  // The row is picked by its index, 1, so a case inserted before it in the table would break these
  // checks.
  ASSERT_EQ(automat->GetStateCount(), 1);
  EXPECT_EQ(Str(automat->GetStateObject(0)->GetName()), name255);
  EXPECT_EQ(Str(automat->GetStateObject(0)->GetEventObject(0)->GetTargetState()), name255);
}

TEST_F(AutomatTest, ADerivedAutomatonReadsTheAutomatonChunk) {
  AUTOMAT* automat = Read(AutomatChunk({State("Meeting", {Event("Yes", "Accepted")})}), &s_scriptAutomatDescriptor);
  ASSERT_NE(automat, nullptr);
  EXPECT_EQ(Describe(*automat), "Meeting[Yes>Accepted]");
  // The C++ type is the same for the native and the script automaton, so the class id is what
  // proves which of the two was made.
  EXPECT_EQ(automat->GetHandle()->GetClassId(), kScriptAutomatClass);
}

TEST_F(AutomatTest, ObjectsNestedTooDeepArePassedOver) {
  // 20 states, each inside the one before.
  std::vector<uint8_t> nested = Embedded(TEST_NESTING_STATE::CLASS_ID, {});
  // Built from the inside out: the innermost state has no chunks, and 19 wrappings around it make
  // 20 levels.
  for (int level = 0; level < 19; ++level)
    nested = Embedded(TEST_NESTING_STATE::CLASS_ID, OBJECT_DATA().Chunk("T_NEST", 1, nested));
  AUTOMAT* automat = Read(AutomatChunk({nested, State("End")}));
  ASSERT_NE(automat, nullptr);
  // The byte count of the outer object tells the reader where the next state starts, so "End" is
  // found although part of the first state was not made.
  ASSERT_EQ(automat->GetStateCount(), 2) << "the automaton's chunk goes on after the deep state";
  int32_t depth = 0;
  // Follows `inner` from level to level and counts the objects until one has a null `inner`, which
  // is where the reader stopped making them.
  for (COM_INSTANCE level = automat->GetState(0); !level.IsNull();) {
    ++depth;
    auto* state = dynamic_cast<TEST_NESTING_STATE*>(level.GetCommunicator(0));
    ASSERT_NE(state, nullptr);
    level = state->inner;
  }
  // The test needs the limit to stay below the 20 levels built above. With a higher limit nothing
  // would be passed over and the warning checked next would not appear.
  EXPECT_EQ(depth, SINT::MAX_AUTOMAT_EMBED_DEPTH);
  EXPECT_TRUE(m_failures.Contains("objects deep"));
  EXPECT_EQ(Str(automat->GetStateObject(1)->GetName()), "End");
}

TEST_F(AutomatTest, TheSharedReadersStayInsideTheChunk) {
  const SINT::AUTOMAT_CHUNK_PLACE place{"AUTOMAT", 5, "AUTOMAT", 1};
  struct CASE {
    const char* what;
    std::vector<uint8_t> bytes;
    SINT::EMBEDDED_READ read;
    // Where the stream must stand after the call. A caller reading a list goes on from there after
    // MADE or PASSED_OVER, so the position has to be the exact end of the object.
    int32_t position;
  };
  const std::vector<uint8_t> state = State("Start");
  // Five bytes are too few for class id and count, so nothing is consumed and the position stays
  // 0. With a negative count the eight header bytes have been read, so it is 8. The empty state
  // also ends at 8, leaving the 99 unread. The timer's four bytes are skipped without being
  // interpreted, giving 8 + 4 = 12.
  const CASE cases[] = {
      {"a state", state, SINT::EMBEDDED_READ::MADE, static_cast<int32_t>(state.size())},
      {"fewer than eight bytes", BYTES().Int(AUTOMAT_STATE::CLASS_ID).Byte(0), SINT::EMBEDDED_READ::STOPPED, 0},
      {"a negative byte count", BYTES().Int(AUTOMAT_STATE::CLASS_ID).Int(-4).Int(0), SINT::EMBEDDED_READ::STOPPED, 8},
      {"an empty state", BYTES().Int(AUTOMAT_STATE::CLASS_ID).Int(0).Int(99), SINT::EMBEDDED_READ::MADE, 8},
      {"another class, passed over", BYTES().Int(SINT::SCRIPT_TIMER::CLASS_ID).Int(4).Int(7).Int(99),
       SINT::EMBEDDED_READ::PASSED_OVER, 12},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    // The stream is given a pointer to writable bytes and the cases are const, so each one is
    // copied first. The copy has to outlive the stream.
    std::vector<uint8_t> bytes = c.bytes;
    KCORE::MEM_STREAM stream(bytes.data(), static_cast<int32_t>(bytes.size()));
    COM_INSTANCE made;
    EXPECT_EQ(SINT::ReadAutomatEmbedded(stream, AUTOMAT_STATE::CLASS_ID, made, place), c.read);
    // The reference is set for MADE and for no other result, so a caller may test either.
    EXPECT_EQ(made.IsNull(), c.read != SINT::EMBEDDED_READ::MADE);
    EXPECT_EQ(stream.GetPos(), c.position);
  }
}

// ---------------------------------------------------------------- stored images

TEST_F(AutomatTest, TheStoredImagesRoundTripThroughADatabank) {
  struct LAYOUT_ROW {
    int32_t classId;
    uint32_t size;
  };
  for (const LAYOUT_ROW& row : {LAYOUT_ROW{AUTOMAT::CLASS_ID, AUTOMAT::IMAGE_SIZE},
                                LAYOUT_ROW{AUTOMAT_STATE::CLASS_ID, AUTOMAT_STATE::IMAGE_SIZE},
                                LAYOUT_ROW{TEST_AUTOMAT_EVENT::CLASS_ID, AUTOMAT_EVENT_ABC::IMAGE_SIZE}}) {
    // The test event must be found under its own id with the size of the event base, which checks
    // the registration at the top.
    const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, row.classId);
    ASSERT_NE(layout, nullptr) << row.classId;
    EXPECT_EQ(layout->GetImageSize(), row.size) << row.classId;
  }
  constexpr int32_t kAutomatId = 20;
  constexpr int32_t kStateId = 21;
  constexpr int32_t kEndId = 22;
  constexpr int32_t kEventId = 23;
  // Adds an object of 16 zero bytes to the database under the id and creates a handle for it. The
  // handles exist before anything is stored, so the references read back later can be compared
  // with them by identity.
  const auto stored = [&](KCOM::COMMUNICATOR_DESCRIPTOR* descriptor, int32_t id) {
    m_database->AddObject(descriptor->GetClassId(), id, std::vector<uint8_t>(16, 0));
    return COM_INSTANCE(m_database->CreateObjectHandle(descriptor->GetClassId(), id, VYN_STRING(""), descriptor));
  };
  const COM_INSTANCE start = stored(AUTOMAT_STATE::GetClassDescriptor(), kStateId);
  const COM_INSTANCE end = stored(AUTOMAT_STATE::GetClassDescriptor(), kEndId);
  const COM_INSTANCE go = stored(TEST_AUTOMAT_EVENT::GetClassDescriptor(), kEventId);
  DATABANK_WRITER writer;
  {
    AUTOMAT automat(AUTOMAT::GetClassDescriptor(), nullptr);
    // `start` is listed first and third, to check that a stored list keeps its order and its
    // duplicates.
    automat.AddState(start);
    automat.AddState(end);
    automat.AddState(start);
    // The next state is left unset on purpose, so that a null reference is stored beside a set one
    // and must come back null.
    automat.SetCurrentState(end);
    automat.SetFlags(AUTOMAT::FLAG_PAUSED | 0x30);
    // The object is written under the same class id and number as its database entry; that pair is
    // how the references between the stored objects find their targets.
    ASSERT_GE(writer.AddObject(AUTOMAT::CLASS_ID, kAutomatId, &automat), 0);
    AUTOMAT_STATE state(AUTOMAT_STATE::GetClassDescriptor(), nullptr);
    state.SetName(VYN_STRING("Start"));
    state.AddEvent(go);
    // A null event in the list has to survive storing as an entry of its own. It is the "?" in the
    // text compared at the end.
    state.AddEvent(COM_INSTANCE());
    ASSERT_GE(writer.AddObject(AUTOMAT_STATE::CLASS_ID, kStateId, &state), 0);
    AUTOMAT_STATE other(AUTOMAT_STATE::GetClassDescriptor(), nullptr);
    other.SetName(VYN_STRING("End"));
    ASSERT_GE(writer.AddObject(AUTOMAT_STATE::CLASS_ID, kEndId, &other), 0);
    TEST_AUTOMAT_EVENT event(TEST_AUTOMAT_EVENT::GetClassDescriptor(), nullptr);
    event.SetName(VYN_STRING("Go"));
    event.SetTargetState(VYN_STRING("End"));
    ASSERT_GE(writer.AddObject(TEST_AUTOMAT_EVENT::CLASS_ID, kEventId, &event), 0);
    // Done while both objects still exist, at the end of their scope. The other two need no such
    // call: `other` has no events, and the event holds strings alone.
    automat.ReleaseReferences();
    state.ReleaseReferences();
  }
  m_database->AddObject(AUTOMAT::CLASS_ID, kAutomatId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
  COM_HANDLE* handle = FindHandle(kAutomatId, AUTOMAT::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  // The object obtained from the handle is cast to the C++ class, so a handle that yields nothing,
  // or another class, gives null and stops the test at the next line.
  auto* automat = dynamic_cast<AUTOMAT*>(handle->GetInstance());
  ASSERT_NE(automat, nullptr);
  EXPECT_EQ(automat->GetFlags(), AUTOMAT::FLAG_PAUSED | 0x30u);
  ASSERT_EQ(automat->GetStateCount(), 3);
  EXPECT_EQ(automat->GetState(0).GetHandle(), start.GetHandle());
  EXPECT_EQ(automat->GetState(1).GetHandle(), end.GetHandle());
  // The first and third entries lead to the same handle, so the list holds references to one state
  // and not two copies of it.
  EXPECT_EQ(automat->GetState(2).GetHandle(), start.GetHandle());
  EXPECT_EQ(automat->GetCurrentState().GetHandle(), end.GetHandle());
  EXPECT_TRUE(automat->GetNextState().IsNull());
  // Reads through the whole chain: automaton to states, and state to event. "Start" shows the same
  // events at both of its places, because both entries are the same object.
  EXPECT_EQ(Describe(*automat), "Start[Go>End,?]|End[]|Start[Go>End,?]");
  EXPECT_EQ(automat->FindState(VYN_STRING("End")).GetHandle(), end.GetHandle());
}

}  // namespace AUTOMAT_TESTS
}  // namespace VYN::TEST
