// Engine objects from assembled programs: group 60's engine methods of
// TEST_1 and of a probe class by class id and method number, engine objects
// created into and deleted from references, the references and texts a
// thread keeps until it ends; reference operations on real objects; script
// classes over TEST_1 and the machine's old-model types.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <new>
#include <set>
#include <string>

#include "KernelCom/Sources/BaseType/BaseTypes.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/ExecStack.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCom/Sources/ComBasis/ScriptWords.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Memory/MemPoolHeader.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCom/Sources/ComplexType/ComplexTypes.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCom/Sources/Database/LoadingsRecorder.h"
#include "KernelCom/Sources/NonRegression/Test1.h"
#include "KernelCom/Sources/OldCom/CommandDesc.h"
#include "KernelCom/Sources/OldCom/KrnTypeIds.h"
#include "KernelCom/Sources/OldCom/ParameterArray.h"
#include "KernelCom/Sources/OldCom/TypeManager.h"
#include "KernelCom/Sources/Services/VmService.h"
#include "VM/Sources/ByteCode/ByteCode.h"
#include "VM/Sources/Class/EventRaise.h"
#include "VM/Sources/Class/MethodVm.h"
#include "VM/Sources/Class/VmDescriptor.h"
#include "VM/Sources/Interpreter/EngineCall.h"
#include "VM/Sources/Module/ComObjectVm.h"
#include "VM/Sources/Module/TypeRegistryVm.h"
#include "VM/Sources/Module/VmObject.h"
#include "TestKit/Sources/ByteCodeAssembler.h"
#include "TestKit/Sources/FakeDatabase.h"
#include "TestKit/Sources/FakeSaveSections.h"
#include "TestKit/Sources/Test1Data.h"
#include "VM/Tests/EngineCallTestSupport.h"

namespace VYN::VM {
namespace {

using KCOM::TEST_1;

TEST_F(EngineCall, MethodsOfAnEngineObjectTakeTheScriptArgumentsInPlace) {
  const std::string values = "    59.38 i32 7\n    59.38 i32 -8\n    59.38 i32 9\n";
  RunCode({RESERVED}, Create(0, 0) + Call(9, TEST_1::METHOD_SET_VALUES, values, 12) +
                          Call(PROBE_CLASS_ID, PROBE_ARGUMENTS, "    59.38 i32 4242\n", 4, "    59.11\n"),
          SleepAndEnd());
  ASSERT_FALSE(SCHEDULER::IsBreaked());
  TEST_1* object = Object(0);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->GetValueAt(0), 7);
  EXPECT_EQ(object->GetValueAt(1), -8);
  EXPECT_EQ(object->GetValueAt(2), 9);
  // The argument block is the thread's own stack, not a copy.
  INTERPRETER* thread = SCHEDULER::GetThreadAt(0);
  ASSERT_NE(thread, nullptr);
  const auto* at = static_cast<const uint8_t*>(PROBE::s_arguments);
  EXPECT_TRUE(at >= thread->m_stackBase && at + 4 <= thread->m_stackBase + thread->m_stackSize);
  EXPECT_EQ(PROBE::s_firstWord, 4242);
}

TEST_F(EngineCall, TextArgumentsAndTextResults) {
  RunCode({RESERVED}, Create(0, 0) + Call(9, TEST_1::METHOD_SET_TEXT, TEST::TerminatedTextValueCode("twelve chars"), 12) +
                          Call(9, TEST_1::METHOD_GET_TEXT, "", 0, Address(0), Address(4)),
          SleepAndEnd());
  ASSERT_FALSE(SCHEDULER::IsBreaked());
  ASSERT_NE(Object(0), nullptr);
  EXPECT_STREQ(Object(0)->GetText(), "twelve chars");
  EXPECT_EQ(TextAt(16), "twelve chars");
  // The result is a local text of the thread: gone when the thread ends.
  SCHEDULER::KillAllThreads();
  EXPECT_EQ(Static(0, 4), RELEASED);
}

// Engine calls whose reference, destination or result lies in memory the
// machine never gave a script: script errors, the call not made, nothing
// there read as a reference or written.
TEST_F(EngineCall, OperandsOutsideScriptMemoryMakeNoCall) {
  uint32_t* foreign = new uint32_t[4]{};
  ASSERT_LT(reinterpret_cast<uintptr_t>(foreign), uintptr_t(1) << 32);
  COM_HANDLE* handle = TEST_1::GetDescriptor()->CreateInstance();
  ASSERT_NE(handle, nullptr);
  foreign[0] = OPERAND::WordOf(handle);
  const auto at = [foreign](int32_t word) {
    return "    59.38 i32 " + std::to_string(static_cast<int32_t>(OPERAND::WordOf(foreign + word))) + "\n";
  };
  const std::string values = "    59.38 i32 7\n    59.38 i32 -8\n    59.38 i32 9\n";
  struct CASE {
    const char* name;
    std::string code;
  };
  const CASE cases[] = {
      {"a call through a reference there", Call(9, TEST_1::METHOD_SET_VALUES, values, 12, at(0))},
      {"a create into it", at(1) + "    59.11\n    60.1 i32 9 i32 0\n"},
      {"a delete of a reference there", at(0) + "    59.11\n    60.2 i32 9 i32 0\n"},
      {"a text result into it", Create(0, 0) + Call(9, TEST_1::METHOD_GET_TEXT, "", 0, Address(0), at(1))},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    RunCode({RESERVED}, c.code);
    EXPECT_TRUE(SCHEDULER::IsBreaked());
    SCHEDULER::KillAllThreads();
    SCHEDULER::CleanUpEndedThreads();
    EXPECT_EQ(foreign[0], OPERAND::WordOf(handle));
    EXPECT_EQ(foreign[1], 0u);
    EXPECT_EQ(foreign[2], 0u);
    EXPECT_EQ(static_cast<TEST_1*>(handle->GetCommunicator(0))->GetValueAt(0), 0);
    TEST::FreeMachineStores();
  }
  delete[] foreign;
}

struct LIFE_CASE {
  const char* name;
  std::vector<int32_t> words;
  std::string code;
  bool error;
  int32_t live;   // TEST_1 objects after the thread ended
  int32_t word0;  // static word 0 afterwards (0x5EED: a reference)
  std::string classes = {};
};

TEST_F(EngineCall, CreateDeleteAndTheirErrors) {
  const int32_t test1 = 9;
  const LIFE_CASE cases[] = {
      {"create and delete", {RESERVED}, Create(0, 0) + Delete(0, 0), false, 0, RELEASED},
      {"an untracked reference outlives the thread", {RESERVED}, Create(0, 0), false, 1, MARK},
      {"a local reference goes with the thread", {RESERVED}, Create(0, 1), false, 0, RELEASED},
      {"an attribute reference goes with the thread", {RESERVED}, Create(0, 2), false, 0, 0},
      {"a deleted local reference is forgotten", {RESERVED}, Create(0, 1) + Delete(0, 1), false, 0, RELEASED},
      {"delete of null releases nothing", {0}, Delete(0, 0), false, 0, RELEASED},
      {"delete twice", {RESERVED}, Create(0, 0) + Delete(0, 0) + Delete(0, 0), true, 0, RELEASED},
      {"delete of a reference never made", {RESERVED}, Delete(0, 0), true, 0, RESERVED},
      {"delete of a forged word", {16}, Delete(0, 0), true, 0, 16},
      {"call on null", {0}, Call(test1, TEST_1::METHOD_SET_VALUES, "    59.11\n    59.11\n    59.11\n", 12), true, 0, 0},
      {"call on a reference never made", {RESERVED}, Call(test1, TEST_1::METHOD_FIRST, "", 0), true, 0, RESERVED},
      {"call on a forged word", {16}, Call(test1, TEST_1::METHOD_FIRST, "", 0), true, 0, 16},
      {"call without a reference", {0}, Call(test1, TEST_1::METHOD_FIRST, "", 0, "    59.11\n"), true, 0, 0},
      {"unknown class id", {0}, Call(123456, 0, "", 0), true, 0, 0},
      {"method beyond the class", {RESERVED}, Create(0, 0) + Call(test1, TEST_1::METHOD_LAST + 1, "", 0), true, 1, MARK},
      {"negative method number", {RESERVED}, Create(0, 0) + Call(test1, -1, "", 0), true, 1, MARK},
      {"create of an unknown class", {RESERVED}, Address(0) + "    59.11\n    60.1 i32 123456 i32 0\n", true, 0, RESERVED},
      {"result address outside script memory", {RESERVED},
       Create(0, 0) + Call(test1, TEST_1::METHOD_GET_TEXT, "", 0, Address(0), "    59.38 i32 16\n"), true, 1, MARK},
      // A reference made again lets go of the object it named.
      {"a create over a reference", {RESERVED}, Create(0, 0) + Create(0, 0), false, 1, MARK},
      {"a create over a local reference", {RESERVED}, Create(0, 1) + Create(0, 1), false, 0, RELEASED},
      {"a create over an attribute reference", {RESERVED}, Create(0, 2) + Create(0, 2), false, 0, 0},
      {"a script-class object over a reference", {RESERVED}, Create(0, 0) + Address(0) + "    60.3 i32 1 i32 0\n",
       false, 1, MARK, "class 1 Over\n  statics 16\n  engine 9\n  event 16 16\n  method 16\n    4.7\n"},
  };
  for (const LIFE_CASE& c : cases) {
    RunCode(c.words, c.code, "    4.7\n", c.classes);
    EXPECT_EQ(SCHEDULER::IsBreaked(), c.error) << c.name;
    SCHEDULER::KillAllThreads();
    SCHEDULER::CleanUpEndedThreads();
    const uint32_t word = static_cast<uint32_t>(Static(0, 0));
    if (c.word0 == MARK)
      EXPECT_TRUE(COM_HANDLE::IsHandleAddress(OPERAND::Address(word))) << c.name;
    else
      EXPECT_EQ(static_cast<int32_t>(word), c.word0) << c.name;
    EXPECT_EQ(Live(), c.live) << c.name;
    if (c.word0 == MARK) {
      uint8_t* slot = CLASS_VM::GetClass(0)->GetStatics()->m_staticData;
      BindReference(slot, word, 0);
    }
    SCHEDULER::SetRunFlag(false);
    TEST::FreeMachineStores();
  }
}

// Objects that byte code makes (60.1) draw run-time ids from one counter,
// which goes round after 2^31 of them. Objects made before it went round
// live on: each case keeps such objects at ids near the top, sets the
// counter two ids above its smallest value, and lets byte code make four
// more, kept. None takes an id a live object of its class holds, none
// takes -1 (which names no object), and each object is still found by its
// id. (The counter went from the smallest int to -1, then to the ids the
// live objects held.)
TEST_F(EngineCall, ObjectIdsPastTheCountersTurnPassOverLiveObjects) {
  struct CASE {
    const char* name;
    std::vector<int32_t> held;  // ids of objects made first and kept
    std::vector<int32_t> made;  // the ids the script's objects take
  };
  const CASE cases[] = {
      {"no object kept", {}, {INT32_MIN + 1, INT32_MIN, -2, -3}},
      {"one object kept", {-2}, {INT32_MIN + 1, INT32_MIN, -3, -4}},
      {"objects kept in a row and apart", {-2, -3, -5}, {INT32_MIN + 1, INT32_MIN, -4, -6}},
  };
  constexpr int32_t MADE = 4;
  std::string code;
  for (int32_t w = 0; w < MADE; ++w) code += Create(w, 0);
  KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = TEST_1::GetDescriptor();
  const int32_t next = NextDynamicObjectId();
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<COM_INSTANCE> held;
    for (const int32_t id : c.held) {
      SetNextDynamicObjectId(id);
      held.emplace_back(descriptor->CreateInstance());
      ASSERT_EQ(held.back().GetHandle()->GetObjectId(), id);
    }
    SetNextDynamicObjectId(INT32_MIN + 1);
    RunCode({RESERVED, RESERVED, RESERVED, RESERVED}, code);
    ASSERT_FALSE(SCHEDULER::IsBreaked());
    std::vector<int32_t> made;
    for (int32_t w = 0; w < MADE; ++w) {
      COM_HANDLE* handle = StaticHandle(0, w);
      ASSERT_NE(handle, nullptr) << w;
      made.push_back(handle->GetObjectId());
      EXPECT_EQ(descriptor->FindHandle(handle->GetObjectId()), handle) << w;
    }
    EXPECT_EQ(made, c.made);
    for (const COM_INSTANCE& object : held)
      EXPECT_EQ(descriptor->FindHandle(object.GetHandle()->GetObjectId()), object.GetHandle());
    EXPECT_EQ(Live(), static_cast<int32_t>(c.held.size()) + MADE);
    ReleaseStaticReferences(0, MADE - 1);
    held.clear();
    EXPECT_EQ(Live(), 0);
    TEST::FreeMachineStores();
  }
  SetNextDynamicObjectId(next);
}

TEST_F(EngineCall, AReferenceResultIsReleasedWithTheThreadWhileTracking) {
  for (const bool tracking : {true, false}) {
    INTERPRETER::SetDynamicTracking(tracking);
    RunCode({RESERVED}, Call(PROBE_CLASS_ID, PROBE_NEW_OBJECT, "", 0, "    59.11\n", Address(0)));
    EXPECT_FALSE(SCHEDULER::IsBreaked());
    SCHEDULER::KillAllThreads();
    EXPECT_EQ(Live(), tracking ? 0 : 1) << tracking;
    if (!tracking) BindReference(CLASS_VM::GetClass(0)->GetStatics()->m_staticData, Static(0, 0), 0);
    EXPECT_EQ(Live(), 0);
    TEST::FreeMachineStores();
  }
  INTERPRETER::SetDynamicTracking(true);
}

// A reference result assigned over a slot that holds a reference lets go
// of that reference, as an assignment does: byte code that stores a
// method's new object into one slot round after round, never releasing it,
// keeps the last object alone, and an object a method answers every round
// keeps the one count of the slot. The count the slot held before a call
// stays until the call returns.
TEST_F(EngineCall, AReferenceResultLetsGoOfTheReferenceItsSlotHeld) {
  constexpr int32_t ROUNDS = 1000;
  struct CASE {
    const char* name;
    int32_t method;
    bool tracking;
  };
  const CASE cases[] = {
      {"a new object each round", PROBE_NEW_OBJECT, true},
      {"a new object each round, untracked", PROBE_NEW_OBJECT, false},
      {"one object answered each round", PROBE_HELD_OBJECT, true},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    INTERPRETER::SetDynamicTracking(c.tracking);
    TEST::VM_LOG_CAPTURE log;
    COM_INSTANCE held(KCOM::TEST_1::GetDescriptor()->CreateInstance());
    PROBE::s_held = held;
    RunCode({RESERVED},
            "    59.58 i32 " + std::to_string(ROUNDS) + "\nround:\n" +
                Call(PROBE_CLASS_ID, c.method, "", 0, "    59.11\n", Address(0)) + "    59.59 rel round i32 0\n",
            SleepAndEnd());
    EXPECT_FALSE(SCHEDULER::IsBreaked());
    // The object the test holds, and the slot's.
    EXPECT_EQ(Live(), c.method == PROBE_HELD_OBJECT ? 1 : 2);
    COM_HANDLE* slot = StaticHandle(0, 0);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->GetScriptHoldCount(), 1u);
    // Held by the slot, and by the test and the probe when it is theirs.
    EXPECT_EQ(slot->GetReferenceCount(), c.method == PROBE_HELD_OBJECT ? 3u : 1u);
    EXPECT_EQ(log.Warnings(), 0);
    SCHEDULER::KillAllThreads();
    if (!c.tracking) BindReference(CLASS_VM::GetClass(0)->GetStatics()->m_staticData, Static(0, 0), 0);
    PROBE::s_held.Clear();
    held.Clear();
    EXPECT_EQ(Live(), 0);
    TEST::FreeMachineStores();
  }
  INTERPRETER::SetDynamicTracking(true);
}

// A loop that makes an object into one reference each round, of the local
// and of the attribute kind, and deletes it by the plain kind: the thread's
// lists of references to release keep each slot once, so that 4000 rounds
// hold barely more of the engine's heap than 20 (its layout varies by a few
// hundred bytes), and the thread's end releases the last objects.
TEST_F(EngineCall, AReferenceMadeAgainInItsSlotIsListedOnce) {
  INTERPRETER::SetDynamicTracking(true);
  int32_t used[2] = {0, 0};
  for (int32_t pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "20 rounds" : "4000 rounds");
    m_log.Clear();
    RunCode({RESERVED, RESERVED, RESERVED},
            "    59.58 i32 " + std::string(pass == 0 ? "20" : "4000") + "\nloop:\n" + Create(0, 1) + Delete(0, 0) +
                Create(1, 2) + Delete(1, 0) + "    59.59 rel loop i32 0\n" + Create(0, 1) + Create(1, 2),
            SleepAndEnd());
    ASSERT_FALSE(SCHEDULER::IsBreaked());
    EXPECT_EQ(Live(), 2);
    // The sweep of the records let go, which a pass's budget may leave to
    // the next passes, ended first.
    SCRIPT_MEMORY::SweepRetiredHandles();
    EngineHeapValidateAll();
    ENGINE_HEAP_STATISTICS heap;
    EngineHeapGetStatistics(&heap);
    used[pass] = heap.usedBytes;
    SCHEDULER::KillAllThreads();
    EXPECT_EQ(Live(), 0);
    EXPECT_EQ(m_log.Failures(), 0);
    TEST::FreeMachineStores();
  }
  // Listed each round, the two lists would hold some 64 KB more.
  EXPECT_LT(used[1] - used[0], 1000 * static_cast<int32_t>(sizeof(void*)));
}

// A value result aimed at the last bytes of script memory (static data of
// 64 bytes here): taken where the whole value fits, a script error with
// nothing written where any byte of it would lie past the end.
TEST_F(EngineCall, AValueResultMustFitWhollyInScriptMemory) {
  constexpr int32_t STATICS = 64;
  int32_t number = PROBE_FIRST_RESULT;
  for (const PROBE_RESULT& row : PROBE_RESULTS) {
    const int32_t method = number++;
    for (const int32_t over : {0, 1, row.width - 1}) {
      if (over >= row.width) continue;
      const int32_t at = STATICS - row.width + over;
      SCOPED_TRACE("width " + std::to_string(row.width) + ", method " + std::to_string(method) + ", " +
                   std::to_string(over) + " bytes past the end");
      const std::string result = "    59.47 i16 0\n    59.9 i32 " + std::to_string(at) + "\n";
      RunCode({}, Call(PROBE_CLASS_ID, method, "", 0, "    59.11\n", result));
      EXPECT_EQ(SCHEDULER::IsBreaked(), over > 0);
      const uint8_t* statics = CLASS_VM::GetClass(0)->GetStatics()->m_staticData;
      const int32_t written = static_cast<int32_t>(std::count(statics + at, statics + STATICS, PROBE_RESULT_BYTE));
      EXPECT_EQ(written, over > 0 ? 0 : row.width);
      SCHEDULER::KillAllThreads();
      SCHEDULER::CleanUpEndedThreads();
      SCHEDULER::SetRunFlag(false);
      TEST::FreeMachineStores();
    }
  }
}

// ---- the system methods ----

// Three classes, one of each kind a call treats apart (an object reached
// through a reference, a singleton, a value), whose system methods note the
// self they are given. A construct or destruct given no object of its own
// does nothing else, so that a call the machine should have refused is
// seen in the notes instead of wrecking the test.
constexpr int32_t SYSTEM_OBJECT_CLASS_ID = 777062;
constexpr int32_t SYSTEM_SINGLETON_CLASS_ID = 777063;
constexpr int32_t SYSTEM_VALUE_CLASS_ID = 777064;

struct SYSTEM_NOTES {
  static inline std::vector<std::pair<int32_t, const void*>> s_calls;
  // The first word self held at each call.
  static inline std::vector<uint32_t> s_words;
  template <int32_t N>
  static int32_t Note(void* self, void*, void*) {
    s_calls.emplace_back(N, self);
    uint32_t word = 0;
    if (self) std::memcpy(&word, self, sizeof(word));
    s_words.push_back(word);
    return 0;
  }
  static void SetNotes(KCOM::CLASS_DESCRIPTOR* descriptor) {
    descriptor->SetToFromString(&Note<2>, &Note<3>);
    descriptor->SetUpdateCallback(&Note<4>);
    descriptor->SetUpdate2Callback(&Note<5>);
    descriptor->SetRestoreVTable(&Note<6>);
    // The class's last method has no callback.
    descriptor->AddMethod(descriptor->GetMethodCount(), new METHOD_DESCRIPTOR(), nullptr);
  }
};

class SYSTEM_OBJECT final : public KCOM::COMMUNICATOR {
 public:
  using COMMUNICATOR::COMMUNICATOR;
  static KCOM::COMMUNICATOR_DESCRIPTOR* Descriptor() {
    static KCOM::COMMUNICATOR_DESCRIPTOR descriptor(VYN_STRING("SYSTEM_OBJECT"), SYSTEM_OBJECT_CLASS_ID, nullptr,
                                                    static_cast<int32_t>(sizeof(SYSTEM_OBJECT)), &Init,
                                                    VYN_STRING(""));
    return &descriptor;
  }

 private:
  // Made by the descriptor with the object's handle (not noted); a script's
  // slot comes with none.
  static int32_t Construct(void* self, void* result, void* arguments) {
    if (arguments != nullptr && COM_HANDLE::IsHandleAddress(static_cast<COM_HANDLE*>(arguments)))
      new (self) SYSTEM_OBJECT(Descriptor(), static_cast<COM_HANDLE*>(arguments));
    else
      SYSTEM_NOTES::Note<KCOM::METHOD_CONSTRUCT>(self, result, arguments);
    return 0;
  }
  static int32_t Destruct(void* self, void* result, void* arguments) {
    SYSTEM_NOTES::Note<KCOM::METHOD_DESTRUCT>(self, result, arguments);
    if (!SCRIPT_MEMORY::Contains(self, 4)) static_cast<SYSTEM_OBJECT*>(self)->~SYSTEM_OBJECT();
    return 0;
  }
  static void Init(KCOM::CLASS_DESCRIPTOR* descriptor) {
    descriptor->SetConstructDestruct(&Construct, &Destruct);
    SYSTEM_NOTES::SetNotes(descriptor);
  }
};

void InitSystemNotes(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&SYSTEM_NOTES::Note<0>, &SYSTEM_NOTES::Note<1>);
  SYSTEM_NOTES::SetNotes(descriptor);
}

class SystemMethods : public EngineCall {
 protected:
  void SetUp() override {
    EngineCall::SetUp();
    SYSTEM_OBJECT::Descriptor()->Init();
    m_singleton = std::make_unique<KCOM::SINGLETON_DESCRIPTOR>(
        VYN_STRING("SYSTEM_SINGLETON"), SYSTEM_SINGLETON_CLASS_ID, nullptr, 16, &InitSystemNotes, VYN_STRING(""),
        nullptr);
    m_singleton->Init();
    m_value = std::make_unique<KCOM::CLASS_DESCRIPTOR>(VYN_STRING("SYSTEM_VALUE"), SYSTEM_VALUE_CLASS_ID, nullptr, 4,
                                                        &InitSystemNotes, VYN_STRING(""), nullptr);
    m_value->Init();
  }
  void TearDown() override {
    m_singleton->DeleteInstance();
    m_singleton.reset();
    m_value.reset();
    SYSTEM_NOTES::s_calls.clear();
    SYSTEM_NOTES::s_words.clear();
    EngineCall::TearDown();
  }
  std::unique_ptr<KCOM::SINGLETON_DESCRIPTOR> m_singleton;
  std::unique_ptr<KCOM::CLASS_DESCRIPTOR> m_value;
};

// A script reaches a system method by its number like any other, but the
// callbacks of 0, 1, 4, 5 and 6 take the object itself where the call has a
// reference slot, the live singleton or a script value: constructing over
// the slot, destroying the singleton, writing a virtual table into 4
// bytes. Those calls, and one of a method without a callback, are script
// errors naming the class and the method, and nothing is called; 2 and 3
// (to and from text) take what a script has and are called.
TEST_F(SystemMethods, OnlyThoseTakingAReferenceOrValueAreCalled) {
  struct CASE {
    int32_t classId;
    int32_t method;
    bool called;
  };
  std::vector<CASE> cases;
  for (const int32_t classId : {SYSTEM_OBJECT_CLASS_ID, SYSTEM_SINGLETON_CLASS_ID, SYSTEM_VALUE_CLASS_ID}) {
    for (int32_t method = 0; method < KCOM::SYSTEM_METHOD_COUNT; ++method)
      cases.push_back({classId, method, method == KCOM::METHOD_TO_STRING || method == KCOM::METHOD_FROM_STRING});
    cases.push_back({classId, FindClassDescriptor(classId)->GetMethodCount() - 1, false});
  }
  TEST::VM_LOG_CAPTURE log;
  for (const CASE& c : cases) {
    SCOPED_TRACE("class " + std::to_string(c.classId) + ", method " + std::to_string(c.method));
    void* singleton = m_singleton->GetInstance();
    // Word 0: the object's reference (or the value); the call goes to it.
    const std::string create =
        c.classId == SYSTEM_OBJECT_CLASS_ID
            ? Address(0) + "    59.11\n    60.1 i32 " + std::to_string(SYSTEM_OBJECT_CLASS_ID) + " i32 0\n"
            : "";
    SYSTEM_NOTES::s_calls.clear();
    SYSTEM_NOTES::s_words.clear();
    log.Clear();
    RunCode({RESERVED}, create + Call(c.classId, c.method, "", 0));
    const uint8_t* slot = CLASS_VM::GetClass(0)->GetStatics()->m_staticData;
    // An object's method gets a reference to it (an aligned stand-in of the
    // script's slot, which the method may re-point); a singleton's its
    // instance; a value's the script's value itself.
    ASSERT_EQ(SYSTEM_NOTES::s_calls.size(), c.called ? 1u : 0u);
    if (c.called) {
      EXPECT_EQ(SYSTEM_NOTES::s_calls[0].first, c.method);
      if (c.classId == SYSTEM_OBJECT_CLASS_ID)
        EXPECT_EQ(SYSTEM_NOTES::s_words[0], static_cast<uint32_t>(Static(0, 0)));
      else
        EXPECT_EQ(SYSTEM_NOTES::s_calls[0].second, c.classId == SYSTEM_SINGLETON_CLASS_ID ? singleton : slot);
    }
    EXPECT_EQ(SCHEDULER::IsBreaked(), !c.called);
    if (!c.called) {
      EXPECT_TRUE(log.Contains("method " + std::to_string(c.method) + " of class " + std::to_string(c.classId)));
    }
    EXPECT_EQ(log.Failures(), 0);
    EXPECT_EQ(m_singleton->GetInstancePointer(), singleton);
    const uint32_t word = static_cast<uint32_t>(Static(0, 0));
    if (c.classId == SYSTEM_OBJECT_CLASS_ID) {
      EXPECT_TRUE(COM_HANDLE::IsHandleAddress(OPERAND::Address(word)));
      SCHEDULER::KillAllThreads();
      if (COM_HANDLE::IsHandleAddress(OPERAND::Address(word)))
        BindReference(CLASS_VM::GetClass(0)->GetStatics()->m_staticData, word, 0);
    } else {
      EXPECT_EQ(word, INTERPRETER::WORD_RESERVED);
    }
    SCHEDULER::KillAllThreads();
    SCHEDULER::CleanUpEndedThreads();
    SCHEDULER::SetRunFlag(false);
    TEST::FreeMachineStores();
  }
  EXPECT_EQ(SYSTEM_OBJECT::Descriptor()->GetHandleCount(), 0);
}

// A reference slot names its class by the call, but the object it holds
// may be of another class with fewer methods (a wrong cast in the script,
// damaged byte code): a method that object's class lacks is a script error
// naming both classes, never a call nor a failure report.
TEST_F(SystemMethods, AMethodTheHeldObjectsClassLacksIsAScriptError) {
  KCOM::CLASS_DESCRIPTOR* named = TEST_1::GetDescriptor();
  const int32_t held = SYSTEM_OBJECT::Descriptor()->GetMethodCount();
  int32_t method = held;
  while (method < named->GetMethodCount() && !IsScriptCallable(*named, method)) ++method;
  ASSERT_LT(method, named->GetMethodCount()) << "the named class needs a callable method the held one lacks";
  TEST::VM_LOG_CAPTURE log;
  const std::string create =
      Address(0) + "    59.11\n    60.1 i32 " + std::to_string(SYSTEM_OBJECT_CLASS_ID) + " i32 0\n";
  RunCode({RESERVED}, create + Call(named->GetClassId(), method, "", 0));
  EXPECT_TRUE(SCHEDULER::IsBreaked());
  EXPECT_TRUE(log.Contains("method " + std::to_string(method) + " of class " +
                           std::to_string(named->GetClassId())));
  EXPECT_TRUE(log.Contains("SYSTEM_OBJECT"));
  EXPECT_EQ(log.Failures(), 0);
  const uint32_t word = static_cast<uint32_t>(Static(0, 0));
  SCHEDULER::KillAllThreads();
  if (COM_HANDLE::IsHandleAddress(OPERAND::Address(word)))
    BindReference(CLASS_VM::GetClass(0)->GetStatics()->m_staticData, word, 0);
  SCHEDULER::KillAllThreads();
  SCHEDULER::CleanUpEndedThreads();
  SCHEDULER::SetRunFlag(false);
  TEST::FreeMachineStores();
  EXPECT_EQ(SYSTEM_OBJECT::Descriptor()->GetHandleCount(), 0);
}

// A script class over a singleton engine class answers as a singleton
// class but is no singleton descriptor itself: its calls reach the engine
// class's one instance, never an address read from the script class's own
// descriptor.
TEST_F(SystemMethods, AScriptClassOverASingletonCallsTheEngineClasssInstance) {
  VM_DESCRIPTOR script(m_singleton.get(), 0);
  script.Init();
  ASSERT_EQ(FindClassDescriptor(script.GetClassId()), &script);
  EXPECT_TRUE(script.IsSingletonClass());
  EXPECT_EQ(script.AsSingleton(), m_singleton.get());
  void* singleton = m_singleton->GetInstance();
  SYSTEM_NOTES::s_calls.clear();
  TEST::VM_LOG_CAPTURE log;
  RunCode({RESERVED}, Call(script.GetClassId(), KCOM::METHOD_TO_STRING, "", 0));
  const std::vector<std::pair<int32_t, const void*>> expected{{KCOM::METHOD_TO_STRING, singleton}};
  EXPECT_EQ(SYSTEM_NOTES::s_calls, expected);
  EXPECT_FALSE(SCHEDULER::IsBreaked());
  EXPECT_EQ(log.Failures(), 0);
  SCHEDULER::KillAllThreads();
  SCHEDULER::CleanUpEndedThreads();
  SCHEDULER::SetRunFlag(false);
  TEST::FreeMachineStores();
}

// Creation and deletion in place (60.1, 60.2) are for values: a singleton
// class, or a script class over one, has its one instance, whose
// construction and destruction take the engine's own memory. Naming one is
// a script error; neither callback runs over the script's bytes.
TEST_F(SystemMethods, ASingletonIsNeitherMadeNorDeletedInAScriptsMemory) {
  VM_DESCRIPTOR script(m_singleton.get(), 0);
  script.Init();
  const int32_t over = script.GetClassId();
  struct CASE {
    const char* name;
    int32_t classId;
    int32_t index;
  };
  const CASE cases[] = {
      {"create of the singleton class", SYSTEM_SINGLETON_CLASS_ID, 1},
      {"delete of the singleton class", SYSTEM_SINGLETON_CLASS_ID, 2},
      {"create of a script class over it", over, 1},
      {"delete of a script class over it", over, 2},
  };
  TEST::VM_LOG_CAPTURE log;
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    SYSTEM_NOTES::s_calls.clear();
    log.Clear();
    RunCode({RESERVED, RESERVED, RESERVED, RESERVED}, Address(0) + "    59.11\n    60." + std::to_string(c.index) +
                                                          " i32 " + std::to_string(c.classId) + " i32 0\n");
    EXPECT_TRUE(SYSTEM_NOTES::s_calls.empty());
    EXPECT_TRUE(SCHEDULER::IsBreaked());
    EXPECT_TRUE(log.Contains("singleton"));
    EXPECT_EQ(log.Failures(), 0);
    for (int32_t word = 0; word < 4; ++word) EXPECT_EQ(Static(0, word), RESERVED) << word;
    SCHEDULER::KillAllThreads();
    SCHEDULER::CleanUpEndedThreads();
    SCHEDULER::SetRunFlag(false);
    TEST::FreeMachineStores();
  }
}

// ---- reference operations on real objects ----

constexpr int32_t SAVER_CLASS_ID = 777061;

// A communicator class that notes its save and load requests and its end;
// with an event class, each runs it first (as a state that raises a script
// event does) and goes on with the object after it.
class SAVER final : public KCOM::COMMUNICATOR {
 public:
  using COMMUNICATOR::COMMUNICATOR;
  ~SAVER() override { s_log += "destroyed;"; }
  void SaveState(const VYN_STRING& section, int32_t key) override { Note("save ", section, key); }
  void LoadState(const VYN_STRING& section, int32_t key) override { Note("load ", section, key); }
  void Note(const char* what, const VYN_STRING& section, int32_t key) {
    if (!s_eventClass.IsEmpty()) VM_SERVICE::CallScriptMethod(s_eventClass, BORROWED_INSTANCE(GetHandle()), -1);
    s_log += what + std::string(section.GetBuffer()) + " " + std::to_string(key) + ";";
    ++m_requests;
  }
  static KCOM::COMMUNICATOR_DESCRIPTOR* Descriptor() {
    static KCOM::COMMUNICATOR_DESCRIPTOR descriptor(VYN_STRING("SAVER"), SAVER_CLASS_ID, nullptr,
                                                    static_cast<int32_t>(sizeof(SAVER)), &Init, VYN_STRING(""));
    return &descriptor;
  }
  static inline std::string s_log;
  static inline VYN_STRING s_eventClass;

 private:
  int32_t m_requests = 0;
  static int32_t Construct(void* self, void*, void* arguments) {
    new (self) SAVER(Descriptor(), static_cast<COM_HANDLE*>(arguments));
    return 0;
  }
  static int32_t Destruct(void* self, void*, void*) {
    static_cast<SAVER*>(self)->~SAVER();
    return 0;
  }
  static void Init(KCOM::CLASS_DESCRIPTOR* descriptor) { descriptor->SetConstructDestruct(&Construct, &Destruct); }
};

class ReferenceOperations : public EngineCall {
 protected:
  void SetUp() override {
    EngineCall::SetUp();
    SAVER::Descriptor()->Init();
    m_database = std::make_unique<TEST::FAKE_DATABASE>();
    m_database->AddObject(9, 5, TEST::TEST1_DATA().Values(1, 2, 3).Get());
    m_database->AddObject(9, 6, TEST::TEST1_DATA().Values(4, 5, 6).Get());
    LOADINGS_RECORDER::Instance()->Clear();
    LOADINGS_RECORDER::SetRecording(true);
  }
  void TearDown() override {
    LOADINGS_RECORDER::SetRecording(false);
    LOADINGS_RECORDER::Release();
    EngineCall::TearDown();
    m_database.reset();
  }
  // A counted reference to the object, handed over to a static word as the
  // engine hands a script a reference: the count is one of the scripts'.
  static int32_t Donate(COM_HANDLE* handle) {
    SCRIPT_WORDS::TakeScriptCount(handle);
    return static_cast<int32_t>(OPERAND::WordOf(handle));
  }
  static int32_t Donate(int32_t classId, int32_t objectId) { return Donate(COM_INSTANCE(classId, objectId).GetHandle()); }
  // Runs code on static words (a sleep keeps the thread's texts), then
  // clears the recorder's earlier events first.
  void Run(const std::vector<int32_t>& words, const std::string& code, const std::string& classes = std::string()) {
    LOADINGS_RECORDER::Instance()->Clear();
    RunCode(words, code, SleepAndEnd(), classes);
  }
  // Releases what the static words still reference.
  void Done(int32_t words) {
    SCHEDULER::KillAllThreads();
    for (int32_t w = 0; w < words; ++w) {
      const uint32_t word = static_cast<uint32_t>(Static(0, w));
      if (COM_HANDLE::IsHandleAddress(OPERAND::Address(word)))
        BindReference(CLASS_VM::GetClass(0)->GetStatics()->m_staticData + 4 * w, word, 0);
    }
    TEST::FreeMachineStores();
  }
  static std::vector<std::pair<int32_t, int32_t>> Events() {
    std::vector<std::pair<int32_t, int32_t>> events;
    for (const LOADING_EVENT& event : LOADINGS_RECORDER::Instance()->GetEvents())
      events.emplace_back(event._nType, event._Id.GetObjectId());
    return events;
  }

  std::unique_ptr<TEST::FAKE_DATABASE> m_database;
};

using EVENTS = std::vector<std::pair<int32_t, int32_t>>;

TEST_F(ReferenceOperations, UsesAndTheirLoadingEvents) {
  // Use: the object is asked for, its read queued (priority 1 returns at once).
  Run({Donate(9, 5)}, Address(0) + "    59.11\n    59.38 i32 1\n    54.3\n");
  EXPECT_FALSE(SCHEDULER::IsBreaked());
  EXPECT_EQ(Events(), (EVENTS{{LOADINGS_RECORDER::SCRIPT_USE, 5}}));
  Done(1);
  // Is valid records a use; release a stop of use.
  Run({Donate(9, 5)}, Address(0) + Address(1) + "    54.5\n" + Address(0) + "    59.11\n    54.4\n");
  EXPECT_EQ(Events(), (EVENTS{{LOADINGS_RECORDER::SCRIPT_USE, 5}, {LOADINGS_RECORDER::STOP_USE, 5}}));
  EXPECT_EQ(Static(0, 0), 0);
  EXPECT_EQ(Static(0, 1) & FLAG_MASK, 1);
  Done(1);
  // Re-pointing by object id: stop of use of the old, use of the new.
  Run({Donate(9, 5)}, Address(0) + "    59.11\n    59.38 i32 6\n    54.14\n");
  ASSERT_FALSE(Events().empty());
  EXPECT_EQ(Events().front(), std::make_pair(static_cast<int32_t>(LOADINGS_RECORDER::STOP_USE), 5));
  EXPECT_EQ(Events().back(), std::make_pair(static_cast<int32_t>(LOADINGS_RECORDER::SCRIPT_USE), 6));
  ASSERT_TRUE(COM_HANDLE::IsHandleAddress(OPERAND::Address(static_cast<uint32_t>(Static(0, 0)))));
  EXPECT_EQ(reinterpret_cast<COM_HANDLE*>(OPERAND::Address(static_cast<uint32_t>(Static(0, 0))))->GetObjectId(), 6);
  Done(1);
}

TEST_F(ReferenceOperations, UnloadTakesOnlyDatabankObjectsOutOfMemory) {
  COM_INSTANCE stored(9, 5);
  ASSERT_NE(stored.GetCommunicator(0), nullptr);
  ASSERT_TRUE(stored.GetHandle()->IsLoaded());
  Run({Donate(stored.GetHandle())}, Address(0) + "    59.11\n    54.6\n");
  EXPECT_FALSE(stored.GetHandle()->IsLoaded());
  EXPECT_FALSE(Events().empty());
  EXPECT_EQ(Events().front(), std::make_pair(static_cast<int32_t>(LOADINGS_RECORDER::UNLOADING), 5));
  Done(1);
  // A dynamic object would lose its state: it stays.
  COM_INSTANCE dynamic(TEST_1::GetDescriptor()->CreateInstance());
  static_cast<TEST_1*>(dynamic.GetCommunicator(0))->SetValues(7, 7, 7);
  for (const char* op : {"54.6", "54.7", "55.8"}) {
    Run({Donate(dynamic.GetHandle())}, Address(0) + "    59.11\n    " + op + "\n");
    EXPECT_TRUE(dynamic.GetHandle()->IsLoaded()) << op;
    EXPECT_EQ(static_cast<TEST_1*>(dynamic.GetCommunicator(0))->GetValueAt(0), 7) << op;
    Done(1);
  }
}

TEST_F(ReferenceOperations, TextSaveAndLoadOfTheObject) {
  COM_INSTANCE saver(SAVER::Descriptor()->CreateInstance());
  SAVER::s_log.clear();
  const std::string name = TEST::Literal(0, "Room");
  Run({Donate(saver.GetHandle()), 0, 0, 0},
      Address(0) + Address(1) + "    54.0\n" + Address(0) + "    59.11\n" + name + "    59.38 i32 12\n    54.9\n" +
          Address(0) + "    59.11\n" + name + "    59.38 i32 13\n    55.10\n");
  EXPECT_FALSE(SCHEDULER::IsBreaked());
  EXPECT_EQ(TextAt(4), "COMMUNICATOR[SAVER / ]");
  EXPECT_EQ(SAVER::s_log, "save Room 12;load Room 13;");
  Done(1);
}

// An object's load or save may run a script (a stored event class, a state
// that raises an event) that lets go of the reference the instruction runs
// on, the object's only count: the object lives until the instruction is
// over, and goes then, or at the machine's next pass when the script it ran
// holds it until then.
TEST_F(ReferenceOperations, AnObjectLivesUntilTheInstructionThatLoadsItIsOver) {
  // Class 1's entry lets go of class 0's word 0.
  const std::string letGo = "class 1 LetGo\n  method 0 entry\n" + Address(0) + "    59.11\n    54.4\n    4.7\n";
  const VYN_STRING eventClass(TEST::BYTE_CODE_ASSEMBLER::DefaultGuid(1).c_str());
  // The machine answers the engine's calls of script events.
  ASSERT_NE(VM_OBJECT::CreateInstance(), nullptr);
  m_database->AddObject(9, 7, TEST::TEST1_DATA().Values(7, 8, 9).Event(eventClass.GetBuffer()).Get());
  const std::string name = TEST::Literal(0, "Room");
  struct CASE {
    const char* name;
    std::string code;
    const char* log;  // SAVER's notes, or null for the stored object
  };
  const CASE cases[] = {
      {"54.3 reads the stored object", Address(0) + "    59.11\n    59.38 i32 0\n    54.3\n", nullptr},
      {"54.22 reads the stored object", Address(0) + "    59.11\n    59.38 i32 0\n    54.22\n", nullptr},
      {"54.10 loads the state", Address(0) + "    59.11\n" + name + "    59.38 i32 13\n    54.10\n",
       "load Room 13;destroyed;"},
      {"54.9 saves the state", Address(0) + "    59.11\n" + name + "    59.38 i32 12\n    54.9\n",
       "save Room 12;destroyed;"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    SAVER::s_log.clear();
    SAVER::s_eventClass = c.log ? eventClass : VYN_STRING();
    const int32_t word = c.log ? Donate(SAVER::Descriptor()->CreateInstance()) : Donate(9, 7);
    Run({word}, c.code, letGo);
    EXPECT_FALSE(SCHEDULER::IsBreaked());
    EXPECT_EQ(Static(0, 0), 0) << "the script did not let go of the object";
    if (c.log) {
      SCHEDULER::Update();
      EXPECT_EQ(SAVER::s_log, c.log);
    }
    Done(1);
  }
  SAVER::s_eventClass = VYN_STRING();
  VM_OBJECT::DeleteInstance();
}

// An engine method that re-points self (find by id) reads the object it
// found, whose stored script event lets go of the very slot the call runs
// on (word 0). The slot's count of its former object went with that
// release, so the count the method gives back for self is another
// holder's: a second slot (word 1, a counted copy) still gives its own
// back soundly afterwards, and the slot holds the object found.
TEST_F(ReferenceOperations, AnEventThatLetsGoOfSelfDuringARePointLeavesOtherSlotsTheirCounts) {
  const std::string letGo = "class 1 LetGo\n  method 0 entry\n" + Address(0) + "    59.11\n    54.4\n    4.7\n";
  const VYN_STRING eventClass(TEST::BYTE_CODE_ASSEMBLER::DefaultGuid(1).c_str());
  ASSERT_NE(VM_OBJECT::CreateInstance(), nullptr);
  m_database->AddObject(9, 7, TEST::TEST1_DATA().Values(7, 8, 9).Event(eventClass.GetBuffer()).Get());
  const int32_t former = Donate(9, 5);
  Run({former, 0},
      Address(0) + Address(1) + "    54.2\n" +
          Call(9, KCOM::COMMUNICATOR::METHOD_FIND_BY_ID, "    59.38 i32 7\n", 4, Address(0)) + Address(1) +
          "    59.11\n    54.4\n",
      letGo);
  EXPECT_FALSE(SCHEDULER::IsBreaked());
  EXPECT_EQ(Static(0, 1), 0) << "the copy's release was refused";
  const uint32_t word = static_cast<uint32_t>(Static(0, 0));
  ASSERT_TRUE(COM_HANDLE::IsHandleAddress(OPERAND::Address(word)));
  EXPECT_EQ(reinterpret_cast<COM_HANDLE*>(OPERAND::Address(word))->GetObjectId(), 7);
  EXPECT_FALSE(COM_HANDLE::IsHandleAddress(OPERAND::Address(static_cast<uint32_t>(former))))
      << "the former object outlived every holder";
  EXPECT_EQ(m_log.Failures(), 0);
  Done(1);
  VM_OBJECT::DeleteInstance();
}

// ---- script classes over TEST_1 ----

// The address of static word w of class c.
std::string At(int32_t c, int32_t w) {
  return "    59.47 i16 " + std::to_string(c) + "\n    59.9 i32 " + std::to_string(4 * w) + "\n";
}
std::string Put(int32_t value, int32_t c, int32_t w) {
  return "    59.38 i32 " + std::to_string(value) + "\n" + At(c, w) + "    59.46\n";
}
const std::string SLEEP = "    59.11\n    59.12\n    59.38 i32 100\n    57.0\n";

// Class c moves the script class of class 0's reference at word w onto the
// object that class 0's word 1 refers to.
std::string Transfer(int32_t c, int32_t w) {
  return "class " + std::to_string(c) + " Mover" + std::to_string(c) + "\n  method 0 entry\n" + At(0, w) +
         "    59.11\n" + At(0, 1) + "    59.10\n    54.1\n    4.7\n";
}

// Class 0 boots and makes the engine object of a class-1 instance into its
// static word 0. Class 1 extends TEST_1 (class id 9) with events 16 (marks
// word 0, sleeps, marks word 1), 17 (result 42, sleeps, result 99) and 18
// (keeps its first argument and its object pointer); its class block keeps
// the command id and the parameter of a link call. Class 2 asks twice for
// the engine object of a class-1 instance; classes 3 and 4 move the script
// class; class 5 calls method 18 of the object from byte code.
std::string ScriptClassProgram() {
  return "boot 0\nclass 0 Boot\n  statics 64\n  method 0 entry\n" + At(0, 0) + "    60.3 i32 1 i32 0\n    4.7\n" +
         "class 1 Over\n  statics 64\n  engine 9\n  event 16 16\n  event 17 17\n  event 18 18\n" +
         "  method 16\n" + Put(1, 1, 0) + SLEEP + Put(1, 1, 1) + "    4.7\n" +
         "  method 17\n    59.38 i32 42\n    59.17\n    59.46\n" + SLEEP +
         "    59.38 i32 99\n    59.17\n    59.46\n    4.7\n" +
         "  method 18 args 12\n    59.33\n    59.10\n" + At(1, 2) + "    59.46\n    59.13\n" + At(1, 3) +
         "    59.46\n    4.7\n" +
         "  block\n    59.18\n    59.10\n" + At(1, 4) + "    59.46\n    56.5\n    56.6 i16 4\n" + At(1, 5) +
         "    59.46\n    4.7\n" +
         "class 2 Sourced\n  statics 16\n  method 0 entry\n" + At(2, 0) + "    60.3 i32 1 i32 0\n" + At(2, 1) +
         "    60.3 i32 1 i32 0\n    4.7\n" + Transfer(3, 0) + Transfer(4, 2) +
         "class 5 Caller\n  method 0 entry\n" + At(0, 0) +
         "    59.11\n    59.38 i32 77\n    59.38 i32 8\n    59.38 i32 9\n    60.0 i32 9 i32 18 i32 12\n" +
         Put(1, 1, 6) + "    4.7\n";
}

class ScriptClass : public EngineCall {
 protected:
  void SetUp() override {
    EngineCall::SetUp();
    Boot(Program());
    Passes(1);
    ASSERT_FALSE(SCHEDULER::IsBreaked());
    m_object.SetHandle(reinterpret_cast<COM_HANDLE*>(OPERAND::Address(static_cast<uint32_t>(Static(0, 0)))));
  }
  void TearDown() override {
    SCHEDULER::SetEventsSingleRun(false);
    SCHEDULER::KillAllThreads();
    m_object.Clear();
    for (int32_t w : {0}) BindReference(CLASS_VM::GetClass(0)->GetStatics()->m_staticData + 4 * w, Static(0, w), 0);
    EngineCall::TearDown();
  }
  virtual std::string Program() const { return ScriptClassProgram(); }
  static VM_DESCRIPTOR* Descriptor() { return CLASS_VM::GetClass(1)->GetInfo()->GetDescriptor(); }
  TEST_1* Object() { return static_cast<TEST_1*>(m_object.GetCommunicator(0)); }
  // The object's descriptor (native: the engine class under a script class).
  static const void* DescriptorOf(const COM_INSTANCE& reference, bool native = false) {
    return reference.GetCommunicator(0)->KCOM::COMMUNICATOR::GetDescriptor(native);
  }
  static const void* Test1() { return TEST_1::GetDescriptor(); }

  COM_INSTANCE m_object;
};

TEST_F(ScriptClass, TheEngineObjectAnswersToTheScriptClass) {
  ASSERT_NE(Descriptor(), nullptr);
  EXPECT_EQ(DescriptorOf(m_object), Descriptor());
  EXPECT_EQ(DescriptorOf(m_object, true), Test1());
  EXPECT_EQ(reinterpret_cast<uint8_t*>(Object()->GetScriptLink()), CLASS_VM::GetClass(0)->GetStatics()->m_staticData);
  EXPECT_GE(Descriptor()->GetClassId(), VM_DESCRIPTOR::FIRST_CLASS_ID);
  EXPECT_TRUE(Descriptor()->IsScriptClass());
  EXPECT_TRUE(Descriptor()->IsCommunicatorClass());
  EXPECT_EQ(Descriptor()->GetHandlerCount(), 3);
  // Found as a class, never as a communicator class, and not counted as one.
  EXPECT_EQ(FindClassDescriptor(Descriptor()->GetClassId()), Descriptor());
  EXPECT_EQ(KCOM::FindCommunicatorDescriptor(Descriptor()->GetClassId()), nullptr);
  for (int32_t i = 0; i < KCOM::GetCommunicatorClassCount(); ++i)
    ASSERT_NE(KCOM::GetCommunicatorClassAt(i), nullptr) << i;
}

TEST_F(ScriptClass, AnEventRunsAsAThreadInsideTheCall) {
  for (const bool singleRun : {false, true}) {
    SCHEDULER::SetEventsSingleRun(singleRun);
    uint8_t* statics = CLASS_VM::GetClass(1)->GetStatics()->m_staticData;
    std::memset(statics, 0, 8);
    const int32_t threads = SCHEDULER::GetThreadCount();
    m_object.CallMethod(16, nullptr, nullptr);
    EXPECT_EQ(Static(1, 0), 1) << singleRun;  // ran up to its sleep inside the call
    EXPECT_EQ(Static(1, 1), 0) << singleRun;
    EXPECT_EQ(SCHEDULER::GetThreadCount(), threads + (singleRun ? 0 : 1)) << singleRun;
    m_time->Advance(200.0f);
    Passes(2);
    EXPECT_EQ(Static(1, 1), singleRun ? 0 : 1) << singleRun;
    EXPECT_FALSE(SCHEDULER::IsBreaked());
  }
}

TEST_F(ScriptClass, EventArgumentsAndObjectAndOtherNumbersReachTheEngineClass) {
  EXEC_STACK values;
  values.PushInt(7).PushInt(8).PushInt(9);
  m_object.CallMethodWithStack(TEST_1::METHOD_SET_VALUES, &values, nullptr);
  EXPECT_EQ(Static(1, 2), 7);  // the event took the arguments...
  EXPECT_EQ(Object()->GetValueAt(0), 0);  // ...instead of the engine class
  EXPECT_EQ(static_cast<uint32_t>(Static(1, 3)), OPERAND::WordOf(CLASS_VM::GetClass(0)->GetStatics()->m_staticData));
  EXEC_STACK text;
  VYN_STRING hello("hello");
  text.PushString(hello);
  m_object.CallMethodWithStack(TEST_1::METHOD_SET_TEXT, &text, nullptr);
  EXPECT_STREQ(Object()->GetText(), "hello");
  // With the run flag clear every number reaches the engine class.
  SCHEDULER::SetRunFlag(false);
  m_object.CallMethodWithStack(TEST_1::METHOD_SET_VALUES, &values, nullptr);
  EXPECT_EQ(Object()->GetValueAt(0), 7);
  SCHEDULER::SetRunFlag(true);
}

TEST_F(ScriptClass, AnEngineCallFromAScriptRunsTheEventNestedAndTheCallerGoesOn) {
  SCHEDULER::StartMethodThread(5, 0);
  Passes(1);
  EXPECT_FALSE(SCHEDULER::IsBreaked());
  EXPECT_EQ(Static(1, 2), 77);
  EXPECT_EQ(Static(1, 6), 1);
  EXPECT_EQ(Object()->GetValueAt(0), 0);
}

TEST_F(ScriptClass, ASleepingEventNoLongerWritesTheCallersResult) {
  // A result on the native stack and one a script word can address.
  int32_t native = 0;
  auto* low = reinterpret_cast<int32_t*>(CLASS_VM::GetClass(1)->GetStatics()->m_staticData + 20);
  for (int32_t* result : {&native, low}) {
    *result = 0;
    m_object.CallMethod(17, nullptr, result);
    EXPECT_EQ(*result, 42);
    *result = -1;
    m_time->Advance(200.0f);
    Passes(2);
    EXPECT_EQ(*result, -1);
    EXPECT_FALSE(SCHEDULER::IsBreaked());
  }
}

TEST_F(ScriptClass, UnloadingTheClassTurnsItsObjectsBackIntoEngineObjects) {
  SCHEDULER::KillAllThreads();
  const int32_t descriptors = VM_DESCRIPTOR::GetCount();
  CLASS_VM::Unload(1);
  EXPECT_EQ(VM_DESCRIPTOR::GetCount(), descriptors - 1);
  EXPECT_EQ(DescriptorOf(m_object), Test1());
  EXPECT_EQ(Object()->GetScriptLink(), nullptr);
  EXEC_STACK values;
  values.PushInt(5).PushInt(6).PushInt(7);
  m_object.CallMethodWithStack(TEST_1::METHOD_SET_VALUES, &values, nullptr);
  EXPECT_EQ(Object()->GetValueAt(0), 5);
  // Loaded again, the class has a new descriptor with the next id; the old
  // object stays a plain engine object.
  const int32_t next = VM_DESCRIPTOR::GetNextClassId();
  ASSERT_TRUE(CLASS_VM::Load(1));
  EXPECT_EQ(Descriptor()->GetClassId(), next);
  EXPECT_EQ(DescriptorOf(m_object), Test1());
}

TEST_F(ScriptClass, AThreadStartedForAnObjectTakesItOnceThenMakesNewOnes) {
  COM_INSTANCE source(TEST_1::GetDescriptor()->CreateInstance());
  const int32_t id = VM_OBJECT::CallScriptMethod(VYN_STRING(TEST::BYTE_CODE_ASSEMBLER::DefaultGuid(2).c_str()), source, -1);
  ASSERT_GE(id, 0);
  EXPECT_FALSE(SCHEDULER::IsBreaked());
  EXPECT_EQ(static_cast<uint32_t>(Static(2, 0)), source.GetWord());
  EXPECT_NE(static_cast<uint32_t>(Static(2, 1)), source.GetWord());
  EXPECT_TRUE(COM_HANDLE::IsHandleAddress(OPERAND::Address(static_cast<uint32_t>(Static(2, 1)))));
  EXPECT_EQ(DescriptorOf(source), Descriptor());
  for (int32_t w : {0, 1}) BindReference(CLASS_VM::GetClass(2)->GetStatics()->m_staticData + 4 * w, Static(2, w), 0);
}

TEST_F(ScriptClass, TheScriptClassMovesOntoAnotherObject) {
  uint8_t* statics = CLASS_VM::GetClass(0)->GetStatics()->m_staticData;
  COM_INSTANCE first = m_object;
  COM_INSTANCE other(TEST_1::GetDescriptor()->CreateInstance());
  BindReference(statics + 4, 0, other.GetWord());
  SCHEDULER::StartMethodThread(3, 0);
  Passes(1);
  EXPECT_FALSE(SCHEDULER::IsBreaked());
  EXPECT_EQ(static_cast<uint32_t>(Static(0, 0)), other.GetWord());
  EXPECT_EQ(DescriptorOf(other), Descriptor());
  EXPECT_EQ(reinterpret_cast<uint8_t*>(other.GetCommunicator(0)->GetScriptLink()), statics);
  EXPECT_EQ(DescriptorOf(first), Test1());
  EXPECT_EQ(first.GetCommunicator(0)->GetScriptLink(), nullptr);
  // From a plain engine object: warned, nothing changes (a script's doing,
  // no failure of the program).
  BindReference(statics + 8, 0, first.GetWord());
  m_log.Clear();
  SCHEDULER::StartMethodThread(4, 0);
  Passes(1);
  EXPECT_EQ(m_log.Failures(), 0);
  EXPECT_TRUE(m_log.Contains("which has none: nothing is moved"));
  EXPECT_EQ(static_cast<uint32_t>(Static(0, 2)), first.GetWord());
  EXPECT_EQ(DescriptorOf(other), Descriptor());
  EXPECT_EQ(DescriptorOf(first), Test1());
  for (int32_t w : {1, 2}) BindReference(statics + 4 * w, Static(0, w), 0);
}

// A script class answers for objects of its engine class only: neither the
// object a thread was started for (VM method 7 names any object) nor the
// object a script moves the class onto (54.1) takes it when it is of
// another class, whose memory the engine class's methods and events would
// then run on. The thread's instance gets an object of its own; the move is
// a script error, both objects left as they were.
TEST_F(ScriptClass, OnlyAnObjectOfItsEngineClassTakesTheScriptClass) {
  SYSTEM_OBJECT::Descriptor()->Init();
  uint8_t* statics = CLASS_VM::GetClass(0)->GetStatics()->m_staticData;
  const void* otherClass = SYSTEM_OBJECT::Descriptor();
  {
    SCOPED_TRACE("a thread started for an object of another class");
    COM_INSTANCE source(SYSTEM_OBJECT::Descriptor()->CreateInstance());
    const int32_t id = VM_OBJECT::CallScriptMethod(VYN_STRING(TEST::BYTE_CODE_ASSEMBLER::DefaultGuid(2).c_str()),
                                                   source, -1);
    ASSERT_GE(id, 0);
    EXPECT_FALSE(SCHEDULER::IsBreaked());
    EXPECT_EQ(DescriptorOf(source), otherClass);
    EXPECT_EQ(source.GetCommunicator(0)->GetScriptLink(), nullptr);
    for (int32_t w : {0, 1}) {
      const uint32_t word = static_cast<uint32_t>(Static(2, w));
      EXPECT_NE(word, source.GetWord()) << w;
      ASSERT_TRUE(COM_HANDLE::IsHandleAddress(OPERAND::Address(word))) << w;
      EXPECT_EQ(DescriptorOf(COM_INSTANCE(reinterpret_cast<COM_HANDLE*>(OPERAND::Address(word)))), Descriptor()) << w;
      BindReference(CLASS_VM::GetClass(2)->GetStatics()->m_staticData + 4 * w, word, 0);
    }
  }
  {
    SCOPED_TRACE("the class moved onto an object of another class");
    COM_INSTANCE other(SYSTEM_OBJECT::Descriptor()->CreateInstance());
    BindReference(statics + 4, 0, other.GetWord());
    m_log.Clear();
    SCHEDULER::StartMethodThread(3, 0);
    Passes(1);
    EXPECT_TRUE(SCHEDULER::IsBreaked());
    EXPECT_EQ(m_log.Failures(), 0);
    EXPECT_EQ(static_cast<uint32_t>(Static(0, 0)), m_object.GetWord());
    EXPECT_EQ(DescriptorOf(m_object), Descriptor());
    EXPECT_EQ(DescriptorOf(other), otherClass);
    EXPECT_EQ(other.GetCommunicator(0)->GetScriptLink(), nullptr);
    BindReference(statics + 4, Static(0, 1), 0);
  }
}

// Class 6 lets go of class 0's word 0.
class ScriptClassLetGo : public ScriptClass {
 protected:
  std::string Program() const override {
    return ScriptClassProgram() + "class 6 LetGo\n  method 0 entry\n" + At(0, 0) + "    59.11\n    54.4\n    4.7\n";
  }
};

// A move reads the object the script class moves onto: a stored object's
// read runs its event class, which here lets go of the reference whose
// script class moves, its object's only count. Both objects live until the
// instruction is over, and the reference designates the other object.
TEST_F(ScriptClassLetGo, TheObjectsOfAMoveLiveUntilItIsOver) {
  TEST::FAKE_DATABASE database;
  ASSERT_NE(VM_OBJECT::CreateInstance(), nullptr);
  database.AddObject(9, 7, TEST::TEST1_DATA().Values(7, 8, 9).Event(TEST::BYTE_CODE_ASSEMBLER::DefaultGuid(6)).Get());
  uint8_t* statics = CLASS_VM::GetClass(0)->GetStatics()->m_staticData;
  m_object.Clear();
  COM_INSTANCE stored(9, 7);
  ASSERT_FALSE(stored.GetHandle()->IsLoaded());
  BindReference(statics + 4, 0, stored.GetWord());
  m_log.Clear();
  SCHEDULER::StartMethodThread(3, 0);
  Passes(1);
  EXPECT_FALSE(SCHEDULER::IsBreaked());
  EXPECT_EQ(m_log.Failures(), 0) << "a count was released twice";
  EXPECT_EQ(static_cast<uint32_t>(Static(0, 0)), stored.GetWord());
  EXPECT_EQ(DescriptorOf(stored), Descriptor());
  BindReference(statics + 4, Static(0, 1), 0);
  VM_OBJECT::DeleteInstance();
}

TEST_F(ScriptClass, TwoScriptClassesOverOneEngineClassTakeConsecutiveIds) {
  VM_DESCRIPTOR a(TEST_1::GetDescriptor(), 1);
  VM_DESCRIPTOR b(TEST_1::GetDescriptor(), 1);
  EXPECT_EQ(b.GetClassId(), a.GetClassId() + 1);
  EXPECT_GT(a.GetClassId(), VM_DESCRIPTOR::FIRST_CLASS_ID);
}

TEST_F(ScriptClass, ALinkObjectRunsTheEngineToScriptEntry) {
  TYPE_REGISTRY_VM::Instance();
  KCOM::DESC* type = TYPE_MANAGER::Instance()->FindTypeById(DESC_LINK_VM::TYPE_ID);
  ASSERT_EQ(type, DESC_LINK_VM::Instance());
  EXPECT_STREQ(TYPE_MANAGER::Instance()->GetTypeName(DESC_VM::TYPE_ID), "VM");
  auto* link = static_cast<COM_OBJECT_LINK_VM*>(type->CreateObject());
  link->SetClassIndex(1);
  link->SetObjectPointer(CLASS_VM::GetClass(0)->GetStatics()->m_staticData);
  PARAMETER_DESC declaration(KRN::TYPE_INT, 1, PARAMETER_DESC::DIRECTION_IN);
  PARAMETER_ARRAY parameters(1);
  parameters.SetEntry(0, &declaration, PARAMETER::OWNED, nullptr);
  parameters.SetInt(0, 4242);
  const int32_t threads = SCHEDULER::GetThreadCount();
  EXPECT_TRUE(type->ExecuteCommand(link, 31, parameters));
  EXPECT_FALSE(SCHEDULER::IsBreaked());
  EXPECT_EQ(Static(1, 4), 31);    // the command id, read through the auxiliary pointer
  EXPECT_EQ(Static(1, 5), 4242);  // the parameter
  EXPECT_EQ(SCHEDULER::GetThreadCount(), threads);  // ended and cleaned up
  type->ReleaseObject(link);
  TYPE_REGISTRY_VM::Destroy();
  EXPECT_EQ(TYPE_MANAGER::Instance()->FindTypeById(DESC_LINK_VM::TYPE_ID), nullptr);
}

// ---- texts in an event's argument block ----

// The address of byte b of class c's static data.
std::string ByteAt(int32_t c, int32_t b) {
  return "    59.47 i16 " + std::to_string(c) + "\n    59.9 i32 " + std::to_string(b) + "\n";
}
// The address of byte b of the thread's arguments.
std::string ArgumentAt(int32_t b) { return "    59.33\n    59.9 i32 " + std::to_string(b) + "\n"; }

// Class 1 over TEST_1 has two events whose argument blocks hold a string
// at byte 1, after a flag. Event 22 sleeps, then assigns the argument to
// its static string at byte 0 and marks word 10. Event 23 sleeps, assigns
// its string at byte 12 (a local made from "changed") to the argument, then
// the argument to its static string at byte 24.
std::string EventTextProgram() {
  const std::string copyTo = "    59.11\n" + ArgumentAt(1) + "    17.13\n";
  return "boot 0\nclass 0 Boot\n  statics 64\n  method 0 entry\n" + At(0, 0) + "    60.3 i32 1 i32 0\n    4.7\n" +
         "class 1 Texts\n  statics 64\n  engine 9\n  event 22 22\n  event 23 23\n" +
         "  method 22 args 17\n" + SLEEP + ByteAt(1, 0) + copyTo + Put(1, 1, 10) + "    4.7\n" +
         "  method 23 args 13\n" + ByteAt(1, 12) + "    59.11\n" + TEST::Literal(2, "changed") + "    17.58\n" + SLEEP +
         ArgumentAt(1) + "    59.11\n" + ByteAt(1, 12) + "    17.13\n" + ByteAt(1, 24) + copyTo + "    4.7\n";
}

class EventTexts : public ScriptClass {
 protected:
  std::string Program() const override { return EventTextProgram(); }
  void TearDown() override {
    for (int32_t b : {0, 12, 24}) Clear(b);
    ScriptClass::TearDown();
  }
  static void Clear(int32_t b) {
    INTERPRETER::DestroyString(Text(b));
    std::memset(static_cast<void*>(Text(b)), 0, sizeof(VYN_STRING));
  }
  static uint8_t* Mark() { return CLASS_VM::GetClass(1)->GetStatics()->m_staticData + 40; }
  static VYN_STRING* Text(int32_t b) {
    return reinterpret_cast<VYN_STRING*>(CLASS_VM::GetClass(1)->GetStatics()->m_staticData + b);
  }
  // Raises event n with a block of a flag, the three words of text and
  // (event 22) an int.
  void Raise(int32_t n, const VYN_STRING& text) {
    uint8_t block[17] = {1};
    std::memcpy(block + 1, &text, sizeof(VYN_STRING));
    const int32_t tail = 0x1234;
    std::memcpy(block + 13, &tail, sizeof(tail));
    m_object.CallWithBlock(n, block, sizeof block, nullptr);
  }
  // Lets a sleeping event go on.
  void Wake() {
    m_time->Advance(200.0f);
    Passes(2);
  }
};

// The handler reads the text after the raise returned and the caller freed
// its string; a string of the same size made meanwhile takes the freed
// buffer, which the handler must not see.
TEST_F(EventTexts, AWaitingHandlerReadsTheTextAfterTheCallerFreedIt) {
  const std::string pooled = "kitchen door";
  const std::string large(700, 'k');  // beyond the pooled sizes
  for (const std::string& text : {pooled, large, std::string()}) {
    SCOPED_TRACE(text.size());
    Clear(0);
    std::memset(Mark(), 0, 4);
    auto* caller = new VYN_STRING(text.c_str());
    const int32_t capacity = caller->GetCapacity();
    Raise(22, *caller);
    EXPECT_EQ(Static(1, 10), 0);  // asleep, nothing read yet
    delete caller;
    const VYN_STRING other(std::string(static_cast<size_t>(std::max(capacity - 1, 0)), 'X').c_str());
    Wake();
    EXPECT_EQ(Static(1, 10), 1);
    EXPECT_FALSE(SCHEDULER::IsBreaked());
    EXPECT_EQ(m_log.Failures(), 0);
    EXPECT_STREQ(Text(0)->GetBuffer(), text.c_str());
  }
}

// A handler that assigns to its string argument changes its own copy: the
// caller's string is left as it was, and the thread's copy goes with it.
TEST_F(EventTexts, AssigningToTheArgumentLeavesTheCallersString) {
  const VYN_STRING caller("front hall");
  const auto cycle = [&] {
    Raise(23, caller);
    Wake();
    EXPECT_FALSE(SCHEDULER::IsBreaked());
    EXPECT_STREQ(Text(24)->GetBuffer(), "changed");
    EXPECT_STREQ(caller.GetBuffer(), "front hall");
    for (int32_t b : {12, 24}) Clear(b);
  };
  cycle();  // interns the literal
  const int32_t freeBefore = VYN_STRING::GetPoolFreeMemory();
  cycle();
  EXPECT_EQ(VYN_STRING::GetPoolFreeMemory(), freeBefore);  // the thread's copy went with the thread
}

// ---- texts an event returns ----

// Class 1 over TEST_1 answers the text method (20) with a view of a literal
// (18.1 writes the literal's words into the result); class 2 with the words
// of a text of its own (a local copy of a literal in its static data, which
// its thread frees when it ends); class 4 with a text it makes in the
// result (17.58); class 5 makes one there too, keeps a copy of its words,
// sleeps, then makes the text they name upper case and marks its word 3.
// Class 0 makes an object of classes 1, 2, 4 and 5 into its words 0 to 3;
// class 3 calls the text method of object 0 from byte code,
// its result in its static bytes 0 to 11, then that of object 1 into bytes
// 12 to 23, marks its word 6, sleeps twice (the events' threads are gone
// by then), makes both texts upper case and sleeps.
std::string EventResultProgram() {
  return "boot 0\nclass 0 Boot\n  statics 64\n  method 0 entry\n" + At(0, 0) + "    60.3 i32 1 i32 0\n" + At(0, 1) +
         "    60.3 i32 2 i32 0\n" + At(0, 2) + "    60.3 i32 4 i32 0\n" + At(0, 3) + "    60.3 i32 5 i32 0\n    4.7\n" +
         "class 1 Viewer\n  statics 16\n  engine 9\n  event 20 20\n  method 20\n" +
         TEST::Literal(1, "keep") + "    4.7\n" +
         "class 2 Owner\n  statics 16\n  engine 9\n  event 20 20\n  method 20\n" + ByteAt(2, 0) + "    59.11\n" +
         TEST::Literal(2, "mine") + "    17.58\n" + ByteAt(2, 0) + "    59.17\n    59.44 i16 12\n    4.7\n" +
         "class 3 Caller\n  statics 32\n  method 0 entry\n" + At(0, 0) + ByteAt(3, 0) +
         "    60.0 i32 9 i32 20 i32 0\n" + At(0, 1) + ByteAt(3, 12) + "    60.0 i32 9 i32 20 i32 0\n" + Put(1, 3, 6) +
         SLEEP + SLEEP + ByteAt(3, 0) + "    59.11\n    18.16\n" + ByteAt(3, 12) + "    59.11\n    18.16\n" + SLEEP +
         "    4.7\n" + "class 4 Maker\n  statics 16\n  engine 9\n  event 20 20\n  method 20\n    59.17\n    59.11\n" +
         TEST::Literal(2, "made") + "    17.58\n    4.7\n" +
         "class 5 Keeper\n  statics 16\n  engine 9\n  event 20 20\n  method 20\n    59.17\n    59.11\n" +
         TEST::Literal(2, "kept") + "    17.58\n    59.17\n" + ByteAt(5, 0) + "    59.44 i16 12\n" + SLEEP +
         ByteAt(5, 0) + "    59.11\n    18.16\n" + Put(1, 5, 3) + "    4.7\n";
}

// Storage for a text in the engine's heap (below 4 GB: a script word can
// address it).
struct VYN_STRING_STORAGE {
  alignas(VYN_STRING) unsigned char bytes[sizeof(VYN_STRING)];
};

class EventResults : public ScriptClass {
 protected:
  std::string Program() const override { return EventResultProgram(); }
  void TearDown() override {
    SCHEDULER::KillAllThreads();
    for (int32_t w : {1, 2, 3})
      BindReference(CLASS_VM::GetClass(0)->GetStatics()->m_staticData + 4 * w, Static(0, w), 0);
    ScriptClass::TearDown();
  }
  // Whether class 0's entry block still holds the literal text.
  static bool LiteralHeld(const char* text) {
    BYTE_CODE* block = CLASS_VM::GetClass(0)->GetInfo()->GetMethod(0, false, -1)->GetBlock();
    for (int32_t i = 0; i < block->GetStringCount(); ++i)
      if (std::strcmp(block->GetString(i)->GetBuffer(), text) == 0) return true;
    return false;
  }
};

// An engine caller owns the text a script event returns: it frees it when
// done. The text must then be the caller's own, never the byte code's
// literal nor a text the event's thread frees itself; a text the event made
// in the result is the caller's, and is not lost (after the first round,
// which interns the literals, each round holds no more pool memory). The
// caller's storage lies on its stack (the event writes a slot of its own,
// copied out) or in the engine's heap (the event writes it in place).
TEST_F(EventResults, AnEngineCallerOwnsTheTextAnEventReturns) {
  COM_INSTANCE owner, maker;
  owner.SetHandle(reinterpret_cast<COM_HANDLE*>(OPERAND::Address(static_cast<uint32_t>(Static(0, 1)))));
  maker.SetHandle(reinterpret_cast<COM_HANDLE*>(OPERAND::Address(static_cast<uint32_t>(Static(0, 2)))));
  const struct {
    const char* name;
    COM_INSTANCE* object;
    const char* text;
  } cases[] = {
      {"a literal", &m_object, "keep"}, {"the event's own text", &owner, "mine"}, {"a text made", &maker, "made"}};
  alignas(VYN_STRING) unsigned char onStack[sizeof(VYN_STRING)];
  auto* inHeap = new VYN_STRING_STORAGE();
  for (unsigned char* storage : {onStack, inHeap->bytes}) {
    int32_t inUse[3] = {};
    for (int32_t round = 0; round < 3; ++round) {
      for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round) +
                     (storage == onStack ? ", on the stack" : ", in the heap"));
        m_log.Clear();
        std::memset(storage, 0, sizeof(VYN_STRING));
        c.object->CallMethod(TEST_1::METHOD_GET_TEXT, nullptr, storage);
        Passes(1);
        VYN_STRING* text = std::launder(reinterpret_cast<VYN_STRING*>(storage));
        // Another text of the same size made meanwhile must not take its
        // buffer.
        const VYN_STRING other("XXXX");
        EXPECT_STREQ(text->GetBuffer(), c.text);
        text->~VYN_STRING();
        EXPECT_TRUE(LiteralHeld("keep"));
        EXPECT_FALSE(SCHEDULER::IsBreaked());
        EXPECT_EQ(m_log.Failures(), 0);
      }
      inUse[round] = VYN_STRING::GetPoolMemory() - VYN_STRING::GetPoolFreeMemory();
    }
    EXPECT_EQ(inUse[2], inUse[1]);
  }
  delete inHeap;
  owner.Clear();
  maker.Clear();
}

// An event keeps the words of the text it made in an engine caller's
// result and works on them after the raise: the caller's text is out of
// their reach, wherever the caller's storage lies.
TEST_F(EventResults, WordsAnEventKeptDoNotReachTheCallersText) {
  COM_INSTANCE keeper;
  keeper.SetHandle(reinterpret_cast<COM_HANDLE*>(OPERAND::Address(static_cast<uint32_t>(Static(0, 3)))));
  alignas(VYN_STRING) unsigned char onStack[sizeof(VYN_STRING)];
  auto* inHeap = new VYN_STRING_STORAGE();
  for (unsigned char* storage : {onStack, inHeap->bytes}) {
    SCOPED_TRACE(storage == onStack ? "on the stack" : "in the heap");
    m_log.Clear();
    std::memset(CLASS_VM::GetClass(5)->GetStatics()->m_staticData, 0, 16);
    std::memset(storage, 0, sizeof(VYN_STRING));
    keeper.CallMethod(TEST_1::METHOD_GET_TEXT, nullptr, storage);
    VYN_STRING* text = std::launder(reinterpret_cast<VYN_STRING*>(storage));
    EXPECT_STREQ(text->GetBuffer(), "kept");
    m_time->Advance(200.0f);
    Passes(2);
    EXPECT_TRUE(Static(5, 3) == 1 || SCHEDULER::IsBreaked());
    EXPECT_STREQ(text->GetBuffer(), "kept");
    text->~VYN_STRING();
    EXPECT_EQ(m_log.Failures(), 0);
    SCHEDULER::SetRunFlag(true);
  }
  delete inHeap;
  keeper.Clear();
}

// A script's engine call keeps the text the method returns as a text of
// its own, whoever answered it: an event's view of a literal or a text
// the event's thread frees when it ends. The caller changes its texts
// after the events' threads are gone; the literal stays as it was.
TEST_F(EventResults, AScriptCallerKeepsTheTextsEventsReturn) {
  SCHEDULER::StartMethodThread(3, 0);
  Passes(1);
  EXPECT_EQ(Static(3, 6), 1);
  for (int32_t i = 0; i < 2; ++i) {
    m_time->Advance(200.0f);
    Passes(1);
  }
  EXPECT_FALSE(SCHEDULER::IsBreaked());
  EXPECT_EQ(m_log.Failures(), 0);
  EXPECT_TRUE(LiteralHeld("keep"));
  const auto* texts = reinterpret_cast<const VYN_STRING*>(CLASS_VM::GetClass(3)->GetStatics()->m_staticData);
  ASSERT_TRUE(SCRIPT_MEMORY::IsSoundString(&texts[0]));
  ASSERT_TRUE(SCRIPT_MEMORY::IsSoundString(&texts[1]));
  EXPECT_STREQ(texts[0].GetBuffer(), "KEEP");
  EXPECT_STREQ(texts[1].GetBuffer(), "MINE");
}

// The object the engine holds (held) lives after a script let go through a
// word whose count the scripts did not hold: the one count left on it is
// the engine's, which goes now, and nothing was reported.
void ExpectTheEnginesObjectLives(COM_INSTANCE& held, const TEST::VM_LOG_CAPTURE& log) {
  ASSERT_TRUE(COM_HANDLE::IsHandleAddress(held.GetHandle()));
  EXPECT_EQ(held.GetHandle()->GetReferenceCount(), 1u);
  EXPECT_NE(held.GetCommunicator(0), nullptr);
  held.Clear();
  EXPECT_EQ(log.Failures(), 0);
}

// Words a script keeps of its references by byte copies.
class KeptWords : public EngineCall {
 protected:
  // A byte copy (59.44) of the reference word in static word 0 into word 1.
  static std::string KeepAByteCopy() { return Address(0) + Address(1) + "    59.44 i16 4\n"; }
  // A release (54.4) through the word whose address lies on the stack.
  static constexpr const char* RELEASE = "    59.11\n    54.4\n";
  // Method 1: makes and lets go count objects through static word 0.
  static std::string MakeAndLetGo(int32_t count) {
    return "  method 1\n    59.58 i32 " + std::to_string(count) + "\n  round:\n" + Create(0, 0) + Delete(0, 0) +
           "    59.59 rel round i32 1\n    4.7\n";
  }
  // After the frame in which the script releases through its kept word: the
  // release was a script error, and the object the engine holds (held)
  // lives.
  void ExpectTheEnginesObjectOutlivesTheKeptWord(COM_INSTANCE& held) {
    EXPECT_TRUE(SCHEDULER::IsBreaked());
    ExpectTheEnginesObjectLives(held, m_log);
  }
  // Of count objects made now, those whose words are among words: a record
  // given back while a word named it is taken again by one of them.
  static int64_t LaterObjectsNamedBy(const std::set<uint32_t>& words, int32_t count) {
    std::vector<COM_INSTANCE> later;
    later.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) later.emplace_back(TEST_1::GetDescriptor()->CreateInstance());
    return std::count_if(later.begin(), later.end(),
                         [&](const COM_INSTANCE& object) { return words.count(object.GetWord()) != 0; });
  }
  // Objects made, their words handed to scripts, and let go: their records
  // retired. Answers their words.
  static std::vector<uint32_t> RetireHandedObjects(int32_t count) {
    std::vector<uint32_t> words;
    words.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      COM_INSTANCE object(TEST_1::GetDescriptor()->CreateInstance());
      object.GetHandle()->MarkScriptWord();
      words.push_back(object.GetWord());
    }
    return words;
  }
};

// A script copies the word of its counted reference byte by byte (59.44),
// lets go of the reference (the one count the scripts held), then lets go
// through its copy, by each instruction that gives back what a slot held:
// a count the engine holds must not go with it. Each is a script error, and
// the engine's object lives. (Before, the copy gave back the engine's
// count: the object went while the engine held it, and the engine's
// release was a failure report.)
TEST_F(KeptWords, AScriptGivesBackNoMoreCountsThanItHolds) {
  struct CASE {
    const char* name;
    std::string code;  // through word 1, the copy; word 2 is null
  };
  const CASE cases[] = {
      {"a release (54.4)", Address(1) + RELEASE},
      {"an assignment over the copy (53.13)", Address(1) + "    59.11\n" + Address(2) + "    53.13\n"},
      {"a delete (60.2)", Delete(1, 0)},
      {"a re-point by object id (54.14)", Address(1) + "    59.11\n    59.38 i32 1\n    54.14\n"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    m_log.Clear();
    RunCode({RESERVED, 0, 0}, Create(0, 0) + KeepAByteCopy() + SLEEP + Address(0) + RELEASE + c.code,
            SleepAndEnd());
    COM_HANDLE* handle = reinterpret_cast<COM_HANDLE*>(OPERAND::Address(static_cast<uint32_t>(Static(0, 0))));
    ASSERT_TRUE(COM_HANDLE::IsHandleAddress(handle));
    COM_INSTANCE held;
    held.SetHandle(handle);
    ASSERT_EQ(handle->GetReferenceCount(), 2u);
    m_time->Advance(200.0f);
    Passes(1);
    EXPECT_EQ(Static(0, 1), static_cast<int32_t>(OPERAND::WordOf(handle))) << "the copy changed";
    EXPECT_EQ(handle->GetReferenceCount(), 1u);
    ExpectTheEnginesObjectOutlivesTheKeptWord(held);
    SCHEDULER::KillAllThreads();
    TEST::FreeMachineStores();
  }
}

// An engine method that re-points self (the communicator's assignment) gives
// back the count self held: called through a copy of a reference's word,
// made without its count, after the reference let go of the scripts' one
// count, the count it gives back is the engine's. It is made again: the
// engine's object lives, and the copy now names the object assigned (none).
TEST_F(KeptWords, AMethodThatRePointsSelfThroughACopyLeavesTheEnginesCount) {
  RunCode({RESERVED, 0, 0},
          Create(0, 0) + KeepAByteCopy() + SLEEP + Address(0) + RELEASE +
              Call(TEST_1::GetDescriptor()->GetClassId(), KCOM::COMMUNICATOR::METHOD_ASSIGN, Address(2), 4, Address(1)),
          SleepAndEnd());
  COM_HANDLE* handle = reinterpret_cast<COM_HANDLE*>(OPERAND::Address(static_cast<uint32_t>(Static(0, 0))));
  ASSERT_TRUE(COM_HANDLE::IsHandleAddress(handle));
  COM_INSTANCE held;
  held.SetHandle(handle);
  m_time->Advance(200.0f);
  Passes(1);
  EXPECT_FALSE(SCHEDULER::IsBreaked());
  EXPECT_EQ(Static(0, 1), 0);
  ExpectTheEnginesObjectLives(held, m_log);
}

// A script writes another object's word over the bytes of an object
// constant of its code (a byte copy): when the code goes it gives back the
// count it took of its own constant, never one of the object named there.
TEST_F(KeptWords, AnObjectConstantGivesBackItsOwnCountWhateverAScriptWroteOverIt) {
  COM_INSTANCE constant(TEST_1::GetDescriptor()->CreateInstance());
  COM_INSTANCE other(TEST_1::GetDescriptor()->CreateInstance());
  const std::string id = std::to_string(TEST_1::GetDescriptor()->GetClassId()) + " i32 " +
                         std::to_string(constant.GetHandle()->GetObjectId());
  RunCode({static_cast<int32_t>(OPERAND::WordOf(other.GetHandle()))},
          Address(0) + "    59.39 i32 -1 i32 " + id + " i16 0 i16 0\n    59.44 i16 4\n");
  ASSERT_FALSE(SCHEDULER::IsBreaked());
  EXPECT_EQ(constant.GetHandle()->GetReferenceCount(), 2u) << "the test's and the code's";
  SCHEDULER::KillAllThreads();
  TEST::FreeMachineStores();
  ASSERT_TRUE(COM_HANDLE::IsHandleAddress(other.GetHandle())) << "the code gave back a count of the object named";
  EXPECT_EQ(other.GetHandle()->GetReferenceCount(), 1u);
  EXPECT_EQ(constant.GetHandle()->GetReferenceCount(), 1u);
  EXPECT_EQ(m_log.Failures(), 0);
}

// The machine's own release of a slot a script made an object into (the
// thread's end, for a slot it listed) gives back only a count the scripts
// hold: byte code that copies another reference's word over that slot
// leaves the count of that object to its holders (warned). The object made
// into the slot keeps its count: a script's own loss.
TEST_F(KeptWords, AThreadsEndGivesBackNoMoreCountsThanTheScriptsHold) {
  INTERPRETER::SetDynamicTracking(true);
  COM_INSTANCE held(TEST_1::GetDescriptor()->CreateInstance());
  RunCode({static_cast<int32_t>(OPERAND::WordOf(held.GetHandle())), RESERVED}, Create(1, 1) + KeepAByteCopy());
  ASSERT_FALSE(SCHEDULER::IsBreaked());
  SCHEDULER::CleanUpEndedThreads();
  ASSERT_TRUE(COM_HANDLE::IsHandleAddress(held.GetHandle()));
  EXPECT_EQ(held.GetHandle()->GetReferenceCount(), 1u);
  EXPECT_NE(held.GetCommunicator(0), nullptr);
  EXPECT_TRUE(m_log.Contains("whose count no script holds"));
  held.Clear();
  EXPECT_EQ(m_log.Failures(), 0);
}

// Whether the pool hands out the element among all its free ones (each
// taken, then freed again).
bool HandsOut(MEM_POOL_HEADER* pool, const void* element) {
  std::vector<void*> taken;
  const int32_t free = pool->GetFreeCount();
  for (int32_t i = 0; i < free; ++i) taken.push_back(pool->Allocate());
  const bool found = std::find(taken.begin(), taken.end(), element) != taken.end();
  for (void* e : taken) pool->Free(e);
  return found;
}

// The heap's used bytes now (after a validation, so that the figures are
// current).
int32_t HeapUsedBytes() {
  EngineHeapValidateAll();
  ENGINE_HEAP_STATISTICS heap{};
  EngineHeapGetStatistics(&heap);
  return heap.usedBytes;
}

// Byte code makes and lets go objects, round after round, each one's word
// handed to the script: by 60.1 and 60.2, and as the reference result of an
// engine method let go by 54.4. Past the first rounds the records held
// back, the handle pool's chunks and the engine heap's used bytes stay
// where they were: a record no word of script memory names comes back.
// (Each such record was held until the machine's stop: 64 bytes an object
// for the whole run, 24,000 records here, the pool growing past its first
// chunk.)
TEST_F(KeptWords, ObjectsAScriptMakesAndLetsGoComeBackWithinABound) {
  INTERPRETER::SetDynamicTracking(true);
  constexpr int32_t ROUNDS = 8;
  constexpr int32_t OBJECTS = 3000;
  struct CASE {
    const char* name;
    std::string body;
  };
  const CASE cases[] = {
      {"made and deleted (60.1, 60.2)", Create(0, 0) + Delete(0, 0)},
      {"a reference result let go (54.4)",
       Call(PROBE_CLASS_ID, PROBE_NEW_OBJECT, "", 0, "    59.11\n", Address(0)) + Address(0) + RELEASE},
  };
  MEM_POOL_HEADER* pool = GetComHandlePool();
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(GetRetiredComHandleCount(), 0);
    RunCode({0}, "", "    4.7\n",
            "  method 1\n    59.58 i32 " + std::to_string(OBJECTS) + "\n  round:\n" + c.body +
                "    59.59 rel round i32 1\n    4.7\n");
    int32_t chunks = 0;
    int32_t used = 0;
    for (int32_t round = 0; round < ROUNDS; ++round) {
      SCOPED_TRACE(round);
      INTERPRETER* thread = SCHEDULER::StartMethodThread(0, 1);
      ASSERT_NE(thread, nullptr);
      SCHEDULER::RunThread(thread, 0);
      ASSERT_EQ(thread->GetState(), INTERPRETER::END);
      Passes(1);
      ASSERT_FALSE(SCHEDULER::IsBreaked());
      EXPECT_EQ(Live(), 0);
      EXPECT_LE(GetRetiredComHandleCount(), 2 * RetiredHandles::MIN_RECORDS);
      if (round == 1) {
        chunks = pool->GetChunkCount();
        used = HeapUsedBytes();
      } else if (round > 1) {
        EXPECT_LE(pool->GetChunkCount(), chunks);
        EXPECT_LE(HeapUsedBytes() - used, 64 * 1024);
      }
    }
    EXPECT_EQ(m_log.Failures(), 0);
    SCHEDULER::KillAllThreads();
    TEST::FreeMachineStores();
  }
}

// A script keeps a byte copy of an object's word in its memory, aligned or
// not, then lets the object go and makes and lets go many more, past
// several sweeps: the kept record stays retired and names no later object.
// Once nothing holds its word any more, the next sweep gives it back.
TEST_F(KeptWords, AWordKeptAtAnyByteOffsetHoldsItsRecordThroughTheSweeps) {
  INTERPRETER::SetDynamicTracking(true);
  constexpr int32_t OBJECTS = 6 * RetiredHandles::MIN_RECORDS;
  const int32_t offsets[] = {4, 5, 7, 10};
  MEM_POOL_HEADER* pool = GetComHandlePool();
  for (const int32_t offset : offsets) {
    SCOPED_TRACE(offset);
    ASSERT_EQ(GetRetiredComHandleCount(), 0);
    const std::string copy =
        Address(0) + "    59.47 i16 0\n    59.9 i32 " + std::to_string(offset) + "\n    59.44 i16 4\n";
    RunCode({RESERVED, 0, 0, 0},
            Create(0, 0) + copy + Delete(0, 0) + "    59.58 i32 " + std::to_string(OBJECTS) + "\n  round:\n" +
                Create(0, 0) + Delete(0, 0) + "    59.59 rel round i32 1\n");
    ASSERT_FALSE(SCHEDULER::IsBreaked());
    EXPECT_EQ(Live(), 0);
    uint8_t* statics = CLASS_VM::GetClass(0)->GetStatics()->m_staticData;
    uint32_t word = 0;
    std::memcpy(&word, statics + offset, 4);
    const void* kept = OPERAND::Address(word);
    EXPECT_LT(GetRetiredComHandleCount(), OBJECTS / 2) << "no sweep ran";
    EXPECT_TRUE(pool->Contains(kept) && !pool->IsHandedOut(kept)) << "the kept record went to another object";
    SCRIPT_MEMORY::SweepRetiredHandles();
    EXPECT_FALSE(HandsOut(pool, kept)) << "the kept record is free";
    // The word overwritten, nothing names the record.
    std::memset(statics + offset, 0, 4);
    SCRIPT_MEMORY::SweepRetiredHandles();
    EXPECT_TRUE(HandsOut(pool, kept));
    EXPECT_EQ(m_log.Failures(), 0);
    SCHEDULER::KillAllThreads();
    TEST::FreeMachineStores();
  }
}

// A script keeps a byte copy of an object's word where the engine holds it
// for the script to read back (a save section's int entry, byte 2 of a
// vector's data entry, the script integer), wipes the copy from its memory,
// lets the object go and makes and lets go many more, past several sweeps:
// the record stays retired. The engine then takes every free record; the
// word read back names none of its objects, and a release through it is a
// script error (no engine object). Once the engine's place no longer holds
// the word, the next sweep gives the record back. (The sweeps read script
// memory only: the record went back to the pool while the section held its
// word, and the engine's object took it.)
TEST_F(KeptWords, AWordTheEngineKeepsForAScriptHoldsItsRecordThroughTheSweeps) {
  INTERPRETER::SetDynamicTracking(true);
  constexpr int32_t OBJECTS = 6 * RetiredHandles::MIN_RECORDS;
  TEST::FAKE_SAVE_SECTIONS sections;
  TEST::FAKE_SAVE_SECTIONS::ENTRY& entry = sections.m_sections["Kept"][1];
  const auto at = [](int32_t byte) { return "    59.47 i16 0\n    59.9 i32 " + std::to_string(byte) + "\n"; };
  const auto section = [](const std::string& value, const char* op) {
    return value + "    59.11\n" + TEST::Literal(0, "Kept") + "    59.38 i32 1\n    " + op + "\n";
  };
  const auto zero = [](int32_t word) { return "    59.38 i32 0\n" + Address(word) + "    59.46\n"; };
  struct CASE {
    const char* name;
    std::string keep;                   // keeps word 0's copy and wipes it
    std::string readTo1;                // reads it back into word 1
    std::function<uint32_t()> kept;     // the word the engine holds
    std::function<void()> forget;       // the engine's place wiped
  };
  const CASE cases[] = {
      {"an int entry (12.13, 12.14)", KeepAByteCopy() + section(Address(1), "12.13") + zero(1),
       section(Address(1), "12.14"), [&] { return static_cast<uint32_t>(entry.i); }, [&] { entry.i = 0; }},
      {"a vector's data entry (48.16, 49.17)",
       Address(0) + at(18) + "    59.44 i16 4\n" + section(at(16), "48.16") + zero(4) + zero(5) + zero(6),
       section(at(16), "49.17") + at(18) + Address(1) + "    59.44 i16 4\n",
       [&] {
         uint32_t word = 0;
         if (entry.data.size() >= 6) std::memcpy(&word, entry.data.data() + 2, 4);
         return word;
       },
       [&] { entry.data.clear(); }},
      {"the script integer (57.19, 57.20)",
       KeepAByteCopy() + "    59.11\n    59.12\n" + Address(1) + "    59.10\n    57.19\n" + zero(1),
       "    59.11\n" + Address(1) + "    57.20\n", [] { return static_cast<uint32_t>(ScriptIntegerSlot()); },
       [] { ScriptIntegerSlot() = -1; }},
  };
  MEM_POOL_HEADER* pool = GetComHandlePool();
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(GetRetiredComHandleCount(), 0);
    m_log.Clear();
    RunCode({RESERVED, 0, 0, 0, 0, 0, 0},
            Create(0, 0) + c.keep + Delete(0, 0) + "    59.58 i32 " + std::to_string(OBJECTS) + "\n  round:\n" +
                Create(0, 0) + Delete(0, 0) + "    59.59 rel round i32 1\n",
            "    4.7\n", "  method 1\n" + c.readTo1 + Address(1) + RELEASE + "    4.7\n");
    ASSERT_FALSE(SCHEDULER::IsBreaked());
    EXPECT_EQ(Live(), 0);
    const uint32_t word = c.kept();
    const void* kept = OPERAND::Address(word);
    ASSERT_TRUE(pool->Contains(kept)) << "no word kept";
    EXPECT_LT(GetRetiredComHandleCount(), OBJECTS / 2) << "no sweep ran";
    EXPECT_FALSE(pool->IsHandedOut(kept)) << "the kept record went to another object";
    SCRIPT_MEMORY::SweepRetiredHandles();
    EXPECT_FALSE(HandsOut(pool, kept)) << "the record the engine's place names is free";
    {
      std::vector<COM_INSTANCE> engines;
      for (int32_t free = pool->GetFreeCount(); free > 0; --free)
        engines.push_back(COM_INSTANCE(TEST_1::GetDescriptor()->CreateInstance()));
      INTERPRETER* thread = SCHEDULER::StartMethodThread(0, 1);
      ASSERT_NE(thread, nullptr);
      SCHEDULER::RunThread(thread, 0);
      EXPECT_EQ(static_cast<uint32_t>(Static(0, 1)), word);
      EXPECT_EQ(thread->GetState(), INTERPRETER::BREAKED);
      EXPECT_STREQ(thread->GetLastError(), "reference to no engine object") << "the word read back named an object";
      const bool taken = std::any_of(engines.begin(), engines.end(), [&](const COM_INSTANCE& engine) {
        return static_cast<const void*>(engine.GetHandle()) == kept;
      });
      EXPECT_FALSE(taken) << "an object of the engine took the kept record";
      for (COM_INSTANCE& engine : engines) EXPECT_EQ(engine.GetHandle()->GetReferenceCount(), 1u);
    }
    SCHEDULER::KillAllThreads();
    SCHEDULER::CleanUpEndedThreads();
    // Neither the script's memory nor the engine's place holds the word
    // any more.
    std::memset(CLASS_VM::GetClass(0)->GetStatics()->m_staticData, 0, 7 * 4);
    SCRIPT_MEMORY::SweepRetiredHandles();
    EXPECT_FALSE(HandsOut(pool, kept)) << "the engine's place still names it";
    c.forget();
    SCRIPT_MEMORY::SweepRetiredHandles();
    EXPECT_TRUE(HandsOut(pool, kept));
    EXPECT_EQ(m_log.Failures(), 0);
    TEST::FreeMachineStores();
  }
}

// A script moves an object's word out of its memory into one of its
// thread's registers (a loop index, the auxiliary register), lets the
// object go and sleeps. A sweep meanwhile must keep the record: the thread
// reads the word back when it wakes, and it must name that object or none.
TEST_F(KeptWords, AWordKeptInAThreadsRegisterHoldsItsRecordThroughASweep) {
  INTERPRETER::SetDynamicTracking(true);
  struct CASE {
    const char* name;
    std::string open;   // before the word is kept
    std::string keep;   // pops the word into the register
    std::string fetch;  // pushes it back
    std::string close;  // after it was stored in word 1
    uint32_t (*kept)(INTERPRETER& thread);
  };
  const CASE cases[] = {
      {"loop index 0", "    59.58 i32 1\n  outer:\n", "    59.52\n", "    59.53\n", "    59.59 rel outer i32 0\n",
       [](INTERPRETER& t) { return t.GetLoop() ? static_cast<uint32_t>(t.GetLoop()->index[0]) : 0u; }},
      {"loop index 2 of an inner loop", "    59.58 i32 1\n  outer:\n    59.58 i32 1\n  inner:\n", "    59.56\n",
       "    59.57\n", "    59.59 rel inner i32 0\n    59.59 rel outer i32 0\n",
       [](INTERPRETER& t) { return t.GetLoop() ? static_cast<uint32_t>(t.GetLoop()->index[2]) : 0u; }},
      {"auxiliary register", "", "    59.19\n", "    59.18\n", "",
       [](INTERPRETER& t) { return OPERAND::WordOf(t.m_aux); }},
      // Called with the word as its result slot, a method clears the slot's
      // word on the stack and keeps the one in its result register.
      {"result register", "",
       "    4.5 i16 0 i16 2\n    4.7\n  method 2\n    59.38 i32 0\n    59.33\n    59.9 i32 -4\n    59.46\n",
       "    59.17\n", "    4.6 i16 4\n", [](INTERPRETER& t) { return OPERAND::WordOf(t.m_result); }},
  };
  MEM_POOL_HEADER* pool = GetComHandlePool();
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(GetRetiredComHandleCount(), 0);
    RunCode({RESERVED, 0},
            Create(0, 0) + c.open + Address(0) + "    59.10\n" + c.keep + Delete(0, 0) + "    59.38 i32 0\n" +
                Address(0) + "    59.46\n" + SLEEP + c.fetch + Address(1) + "    59.46\n" + c.close);
    ASSERT_FALSE(SCHEDULER::IsBreaked());
    ASSERT_EQ(SCHEDULER::GetThreadCount(), 1);
    INTERPRETER* thread = SCHEDULER::GetThreadAt(0);
    ASSERT_EQ(thread->GetState(), INTERPRETER::SLEEP);
    const uint32_t kept = c.kept(*thread);
    EXPECT_EQ(Live(), 0);
    ASSERT_EQ(GetRetiredComHandleCount(), 1);
    ASSERT_TRUE(pool->Contains(OPERAND::Address(kept)) && !pool->IsHandedOut(OPERAND::Address(kept)));
    SCRIPT_MEMORY::SweepRetiredHandles();
    EXPECT_FALSE(HandsOut(pool, OPERAND::Address(kept))) << "the record of the word the thread keeps is free";
    m_time->Advance(200.0f);
    Passes(1);
    EXPECT_FALSE(SCHEDULER::IsBreaked());
    EXPECT_EQ(static_cast<uint32_t>(Static(0, 1)), kept);
    EXPECT_EQ(m_log.Failures(), 0);
    SCHEDULER::KillAllThreads();
    TEST::FreeMachineStores();
  }
}

// A sweep spread over passes, a script running between its steps: the
// script moves an object's word (at an odd byte) from where the sweep has
// not looked yet to where it has (or the other way), wiping its first
// place, after the object went. The record stays retired through the
// sweep's end, and goes back once the word is wiped. (Without the scan of
// a block a script reads before the sweep reached it, the word moved
// behind the sweep's place was never seen, and the record went back.)
TEST_F(KeptWords, AWordMovedDuringASpreadSweepHoldsItsRecord) {
  INTERPRETER::SetDynamicTracking(true);
  constexpr int64_t BLOCK = 2 * SCRIPT_MEMORY::STEP_BYTES;
  // Method 1 copies 4 bytes from the address in word 2 to the address in
  // word 3, then stores 0 at the first.
  const std::string mover = "  method 1\n" + Address(2) + "    59.10\n" + Address(3) + "    59.10\n    59.44 i16 4\n" +
                            "    59.38 i32 0\n" + Address(2) + "    59.10\n    59.46\n    4.7\n";
  struct CASE {
    const char* name;
    int32_t fromBlock;  // 0 the block at the lower address, 1 the other
    int64_t from;
    int32_t toBlock;
    int64_t to;
  };
  const CASE cases[] = {
      {"from a block the sweep has not reached to one it scanned", 1, BLOCK - 9, 0, 5},
      {"from a block's part not scanned yet to its part scanned", 1, BLOCK - 7, 1, 3},
      {"from a block scanned to one not reached", 0, 5, 1, BLOCK - 9},
  };
  MEM_POOL_HEADER* pool = GetComHandlePool();
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    RunCode({0, 0, 0, 0}, "", "    4.7\n", mover);
    uint8_t* blocks[2] = {new uint8_t[BLOCK](), new uint8_t[BLOCK]()};
    if (blocks[1] < blocks[0]) std::swap(blocks[0], blocks[1]);
    for (uint8_t* block : blocks) SCRIPT_MEMORY::AddBlock(block, BLOCK);
    uint8_t* const from = blocks[c.fromBlock] + c.from;
    uint8_t* const to = blocks[c.toBlock] + c.to;
    uint32_t word = 0;
    {
      COM_INSTANCE object(TEST_1::GetDescriptor()->CreateInstance());
      object.GetHandle()->MarkScriptWord();
      word = object.GetWord();
    }
    std::memcpy(from, &word, 4);
    uint8_t* statics = CLASS_VM::GetClass(0)->GetStatics()->m_staticData;
    const uint32_t addresses[2] = {OPERAND::WordOf(from), OPERAND::WordOf(to)};
    std::memcpy(statics + 8, addresses, sizeof(addresses));
    // A spread sweep due, begun, and stepped until it scanned the place the
    // word goes to and not yet the place it comes from (or the other way).
    SCRIPT_MEMORY::SweepRetiredHandles();
    while (!IsRetiredHandleSweepDue()) {
      COM_INSTANCE other(TEST_1::GetDescriptor()->CreateInstance());
      other.GetHandle()->MarkScriptWord();
    }
    SCRIPT_MEMORY::StepRetiredHandleSweep(true);
    ASSERT_TRUE(SCRIPT_MEMORY::IsSpreadSweepBegun());
    uint8_t* const first = c.toBlock < c.fromBlock || c.to < c.from ? to : from;
    uint8_t* const second = first == to ? from : to;
    for (int32_t step = 0; step < 1000 && !SCRIPT_MEMORY::HasSpreadSweepScanned(first + 3); ++step)
      SCRIPT_MEMORY::StepRetiredHandleSweep(true);
    ASSERT_TRUE(SCRIPT_MEMORY::HasSpreadSweepScanned(first + 3));
    ASSERT_FALSE(SCRIPT_MEMORY::HasSpreadSweepScanned(second));
    INTERPRETER* thread = SCHEDULER::StartMethodThread(0, 1);
    ASSERT_NE(thread, nullptr);
    SCHEDULER::RunThread(thread, 0);
    ASSERT_EQ(thread->GetState(), INTERPRETER::END);
    uint32_t moved = 0;
    std::memcpy(&moved, to, 4);
    ASSERT_EQ(moved, word);
    for (int32_t step = 0; step < 1000 && SCRIPT_MEMORY::IsSpreadSweepBegun(); ++step)
      SCRIPT_MEMORY::StepRetiredHandleSweep(true);
    ASSERT_FALSE(SCRIPT_MEMORY::IsSpreadSweepBegun());
    EXPECT_FALSE(HandsOut(pool, OPERAND::Address(word))) << "the moved word's record is free";
    std::memset(to, 0, 4);
    SCRIPT_MEMORY::SweepRetiredHandles();
    EXPECT_TRUE(HandsOut(pool, OPERAND::Address(word)));
    EXPECT_EQ(m_log.Failures(), 0);
    SCHEDULER::KillAllThreads();
    for (uint8_t* block : blocks) {
      SCRIPT_MEMORY::RemoveBlock(block);
      delete[] block;
    }
    TEST::FreeMachineStores();
  }
}

// A script puts an object's word into its object register (59.14) and lets
// the object go; in the same run, objects made and let go begin a spread
// sweep between its instructions, and the sweep's scan begins there. The
// script then calls a method, which keeps the register's word in its frame
// (on the stack, scanned as the scan began) and clears the register, and
// sleeps in it: the record stays retired through the sweep's end, the word
// read back from the frame names no later object, and the register holds
// it again after the return. (The scan began with the running thread's
// stack only: its object register, read without a lookup, was scanned
// when the sweep reached it, after the call had cleared it, and the record
// went back.)
TEST_F(KeptWords, AWordInTheRunningThreadsObjectRegisterHoldsItsRecordThroughASpreadSweep) {
  INTERPRETER::SetDynamicTracking(true);
  // Memory enough that the sweep is spread over passes.
  std::vector<uint8_t> memory(2 * SCRIPT_MEMORY::PASS_BYTES);
  SCRIPT_MEMORY::AddBlock(memory.data(), static_cast<int64_t>(memory.size()));
  // Past the first step's bound (its table is built at once), short of
  // the next step's.
  const int32_t objects = RetiredHandles::MIN_RECORDS + SCRIPT_MEMORY::STEP_RETIRED / 2;
  // Method 2 reads the object register's word its frame keeps.
  const std::string frameWord = "    59.25\n    59.9 i32 -12\n    59.10\n";
  RunCode({RESERVED, 0, 0},
          Create(0, 0) + Address(0) + "    59.10\n    59.14\n    59.46\n" + Delete(0, 0) + "    59.38 i32 0\n" +
              Address(0) + "    59.46\n    59.58 i32 " + std::to_string(objects) + "\n  round:\n" + Create(1, 0) +
              Delete(1, 0) + "    59.59 rel round i32 1\n    59.38 i32 0\n" + Address(1) +
              "    59.46\n    59.11\n    4.5 i16 0 i16 2\n    59.14\n    59.10\n" + Address(2) + "    59.46\n" + SLEEP,
          "    4.7\n", "  method 2\n" + SLEEP + frameWord + Address(1) + "    59.46\n    4.6 i16 4\n");
  ASSERT_FALSE(SCHEDULER::IsBreaked());
  ASSERT_EQ(SCHEDULER::GetThreadCount(), 1);
  ASSERT_TRUE(SCRIPT_MEMORY::IsSpreadSweepBegun()) << "no spread sweep began in the run";
  EXPECT_EQ(Live(), 0);
  INTERPRETER* thread = SCHEDULER::GetThreadAt(0);
  ASSERT_EQ(thread->GetState(), INTERPRETER::SLEEP);
  const uint32_t word = OPERAND::Word(thread->m_fp - 12);
  MEM_POOL_HEADER* pool = GetComHandlePool();
  ASSERT_TRUE(pool->Contains(OPERAND::Address(word)) && !pool->IsHandedOut(OPERAND::Address(word)));
  for (int32_t step = 0; step < 1000 && SCRIPT_MEMORY::IsSpreadSweepBegun(); ++step)
    SCRIPT_MEMORY::StepRetiredHandleSweep(true);
  ASSERT_FALSE(SCRIPT_MEMORY::IsSpreadSweepBegun());
  EXPECT_FALSE(HandsOut(pool, OPERAND::Address(word))) << "the record of the word the frame keeps is free";
  m_time->Advance(200.0f);
  Passes(1);
  EXPECT_FALSE(SCHEDULER::IsBreaked());
  EXPECT_EQ(static_cast<uint32_t>(Static(0, 1)), word);
  EXPECT_EQ(static_cast<uint32_t>(Static(0, 2)), word) << "the return gave the register another word";
  SCHEDULER::KillAllThreads();
  SCHEDULER::CleanUpEndedThreads();
  std::memset(CLASS_VM::GetClass(0)->GetStatics()->m_staticData, 0, 3 * 4);
  SCRIPT_MEMORY::SweepRetiredHandles();
  EXPECT_TRUE(HandsOut(pool, OPERAND::Address(word)));
  EXPECT_EQ(m_log.Failures(), 0);
  SCRIPT_MEMORY::RemoveBlock(memory.data());
  TEST::FreeMachineStores();
}

// A spread sweep let go while it gives records back (a restart's sweep at
// once, or the machine's stop, lets it go) retires again only the
// candidates it had not handled: a record it gave back, which a later
// object may hold now, is neither retired again nor given back a second
// time. (Every candidate was retired again: the later objects' records
// were given back under them, and free ones went onto the pool's free
// stack twice, to be handed to two objects.)
TEST_F(KeptWords, ASpreadSweepLetGoWhileItGivesBackRetiresOnlyWhatItHadNotHandled) {
  struct CASE {
    const char* name;
    std::function<void()> letGo;
  };
  const CASE cases[] = {
      {"a restart's sweep", [] { SCRIPT_MEMORY::SweepRetiredHandles(); }},
      {"the machine's stop", [] { ReturnRetiredComHandles(); }},
  };
  constexpr int32_t RETIRED = 2 * SCRIPT_MEMORY::PASS_RECORDS;
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    m_log.Clear();
    SCRIPT_MEMORY::SweepRetiredHandles();
    for (int32_t i = 0; i < RETIRED; ++i) {
      COM_INSTANCE object(TEST_1::GetDescriptor()->CreateInstance());
      object.GetHandle()->MarkScriptWord();
    }
    // Begun, its table built, scanned, and a first step of records given
    // back.
    SCRIPT_MEMORY::StepRetiredHandleSweep(true);
    ASSERT_TRUE(SCRIPT_MEMORY::IsSpreadSweepBegun());
    const auto scanned = [] {
      const RETIRED_HANDLE_SWEEP* open = RETIRED_HANDLE_SWEEP::GetOpen();
      return open != nullptr && open->IsBuilt() && !SCRIPT_MEMORY::s_sweepOpen;
    };
    for (int32_t step = 0; step < 1000 && !scanned(); ++step) SCRIPT_MEMORY::StepRetiredHandleSweep(true);
    ASSERT_TRUE(scanned());
    const int32_t retired = GetRetiredComHandleCount();
    SCRIPT_MEMORY::StepRetiredHandleSweep(true);
    ASSERT_LT(GetRetiredComHandleCount(), retired);
    ASSERT_TRUE(SCRIPT_MEMORY::IsSpreadSweepBegun());
    // Later objects take records it gave back.
    std::vector<COM_INSTANCE> later;
    std::set<const COM_HANDLE*> records;
    for (int32_t i = 0; i < 64; ++i) {
      later.emplace_back(TEST_1::GetDescriptor()->CreateInstance());
      records.insert(later.back().GetHandle());
    }
    c.letGo();
    EXPECT_GE(GetRetiredComHandleCount(), 0);
    for (const COM_INSTANCE& object : later) {
      EXPECT_TRUE(COM_HANDLE::IsHandleAddress(object.GetHandle())) << "a later object's record was given back";
      EXPECT_EQ(object.GetHandle()->GetClassId(), TEST_1::GetDescriptor()->GetClassId());
    }
    // No record is handed to two objects.
    std::vector<COM_INSTANCE> more;
    for (int32_t i = 0; i < RETIRED; ++i) {
      more.emplace_back(TEST_1::GetDescriptor()->CreateInstance());
      EXPECT_TRUE(records.insert(more.back().GetHandle()).second) << "a record handed out twice";
      if (HasFailure()) break;
    }
    EXPECT_EQ(m_log.Warnings(), 0);
    EXPECT_EQ(m_log.Failures(), 0);
    more.clear();
    later.clear();
    SCRIPT_MEMORY::SweepRetiredHandles();
  }
}

// A sweep let go while its table of candidates is still being built (a
// restart's sweep at once, the machine's stop, or its end) retires again
// every candidate it took, whichever stage of the build it reached: none is
// lost for the rest of the run, and the next sweep gives them all back.
// (Only the candidates already marked in the table were retired again: the
// others were held back for good, counted as retired.)
TEST_F(KeptWords, ASweepLetGoWhileItsTableIsBuiltRetiresEveryCandidate) {
  constexpr int32_t RETIRED = 3 * SCRIPT_MEMORY::STEP_RECORDS;
  // A build costs 4 a linked record (to list it), an eighth a listed one
  // (to find the extent) and one a record (to mark it): budgets below the
  // whole whether the records were linked or listed.
  struct STAGE {
    const char* name;
    int64_t budget;
  };
  const STAGE stages[] = {
      {"at its first record", 1},
      {"halfway", RETIRED / 8 + RETIRED / 2},
      {"short of its last records", RETIRED / 8 + RETIRED - 100},
  };
  enum LET_GO { ABANDONED, STOPPED, ENDED };
  const char* const letGoNames[] = {"abandoned", "the machine's stop", "its end"};
  for (const STAGE& stage : stages) {
    for (const LET_GO letGo : {ABANDONED, STOPPED, ENDED}) {
      SCOPED_TRACE(std::string(letGoNames[letGo]) + ", " + stage.name);
      m_log.Clear();
      SCRIPT_MEMORY::SweepRetiredHandles();
      ASSERT_EQ(GetRetiredComHandleCount(), 0);
      const int32_t inUse = GetComHandlePool()->GetAllocatedCount();
      for (int32_t i = 0; i < RETIRED; ++i) {
        COM_INSTANCE object(TEST_1::GetDescriptor()->CreateInstance());
        object.GetHandle()->MarkScriptWord();
      }
      ASSERT_EQ(GetRetiredComHandleCount(), RETIRED);
      {
        RETIRED_HANDLE_SWEEP sweep{RETIRED_HANDLE_SWEEP::SPREAD{}};
        ASSERT_FALSE(sweep.Build(stage.budget));
        if (letGo == ABANDONED) sweep.Abandon();
        if (letGo == STOPPED) ReturnRetiredComHandles();
      }
      if (letGo != STOPPED) {
        EXPECT_EQ(GetRetiredComHandleCount(), RETIRED);
        SCRIPT_MEMORY::SweepRetiredHandles();
      }
      EXPECT_EQ(GetRetiredComHandleCount(), 0);
      EXPECT_EQ(GetComHandlePool()->GetAllocatedCount(), inUse) << "records held back for the rest of the run";
      EXPECT_EQ(m_log.Warnings(), 0);
      EXPECT_EQ(m_log.Failures(), 0);
    }
  }
}

// A table built over steps whose budget a step's records do not divide:
// listing the linked candidates (4 a record) may take a step past its
// budget, and what is left of it, below nothing, must find no extent past
// the candidates listed. The table is built, a scanned word keeps its
// record and the others go back. (The extent was looked for over as many
// records as a size wrapped from below zero says: a read past the list's
// end.)
TEST_F(KeptWords, ATableBuiltOverStepsOfAnyBudgetReadsNoMoreThanItsCandidates) {
  struct CASE {
    int32_t records;  // linked
    int64_t budget;   // a step's
  };
  const CASE cases[] = {{1, 3}, {2, 5}, {2, 6}, {3, 7}, {3, 11}, {5, 9}};
  MEM_POOL_HEADER* pool = GetComHandlePool();
  for (const CASE& c : cases) {
    SCOPED_TRACE(std::to_string(c.records) + " records, a budget of " + std::to_string(c.budget));
    // No room listed: the records retired next are linked.
    ReturnRetiredComHandles();
    std::vector<uint32_t> words;
    for (int32_t i = 0; i < c.records; ++i) {
      COM_INSTANCE object(TEST_1::GetDescriptor()->CreateInstance());
      object.GetHandle()->MarkScriptWord();
      words.push_back(object.GetWord());
    }
    ASSERT_EQ(GetRetiredComHandleCount(), c.records);
    int32_t returned = 0;
    {
      RETIRED_HANDLE_SWEEP sweep{RETIRED_HANDLE_SWEEP::SPREAD{}};
      for (int32_t step = 0; step < 100 && !sweep.Build(c.budget); ++step) {
      }
      ASSERT_TRUE(sweep.IsBuilt());
      sweep.Scan(&words[0], 4);
      returned = sweep.Finish();
    }
    EXPECT_EQ(returned, c.records - 1);
    EXPECT_EQ(GetRetiredComHandleCount(), 1);
    EXPECT_FALSE(HandsOut(pool, OPERAND::Address(words[0]))) << "the scanned word's record is free";
  }
  ReturnRetiredComHandles();
  EXPECT_EQ(m_log.Failures(), 0);
}

// A script makes and lets go many objects in each pass, beside script
// memory a sweep takes passes to scan: steps come in its run (one each
// STEP_RETIRED records retired) and at the pass's start, and together they
// stay within the pass's budget: PASS_BYTES scanned (and what the program's
// blocks and the engine's places add) and PASS_RECORDS records handled,
// with the share of those retired since the sweep began. (Each step had a
// budget of its own: a pass of 16,384 objects took five steps, which
// scanned 2.5 MiB or gave back some 20,000 records.)
TEST_F(KeptWords, APassesSweepStepsStayWithinItsBudgetWhateverItsRunRetires) {
  INTERPRETER::SetDynamicTracking(true);
  constexpr int32_t OBJECTS = 4 * SCRIPT_MEMORY::STEP_RETIRED;
  constexpr int32_t PASSES = 12;
  // The program's blocks and the engine's places, scanned whole.
  constexpr int64_t BESIDES = 64 << 10;
  std::vector<uint8_t> memory(5 * SCRIPT_MEMORY::PASS_BYTES / 2);
  SCRIPT_MEMORY::AddBlock(memory.data(), static_cast<int64_t>(memory.size()));
  RunCode({0}, "", "    4.7\n", MakeAndLetGo(OBJECTS));
  SCRIPT_MEMORY::SweepRetiredHandles();
  int64_t madeSinceBegun = 0, mostReturned = 0, mostScanned = 0;
  for (int32_t pass = 0; pass < PASSES; ++pass) {
    SCOPED_TRACE(pass);
    if (!SCRIPT_MEMORY::IsSpreadSweepBegun()) madeSinceBegun = 0;
    // A sweep that ends in the pass and one that begins after it count
    // from the first's bytes: less than the pass scanned, never more.
    const RETIRED_HANDLE_SWEEP* open = RETIRED_HANDLE_SWEEP::GetOpen();
    const int64_t scanned = open != nullptr ? open->GetScannedBytes() : 0;
    const int32_t retired = GetRetiredComHandleCount();
    ASSERT_NE(SCHEDULER::StartMethodThread(0, 1), nullptr);
    Passes(1);
    ASSERT_FALSE(SCHEDULER::IsBreaked());
    ASSERT_EQ(SCHEDULER::GetThreadCount(), 0);
    madeSinceBegun += OBJECTS;
    const int64_t returned = static_cast<int64_t>(retired) + OBJECTS - GetRetiredComHandleCount();
    EXPECT_LE(returned, SCRIPT_MEMORY::PASS_RECORDS + madeSinceBegun / SCRIPT_MEMORY::BACKLOG_PASSES);
    mostReturned = std::max(mostReturned, returned);
    if (const RETIRED_HANDLE_SWEEP* now = RETIRED_HANDLE_SWEEP::GetOpen()) {
      EXPECT_LE(now->GetScannedBytes() - scanned, SCRIPT_MEMORY::PASS_BYTES + BESIDES);
      mostScanned = std::max(mostScanned, now->GetScannedBytes() - scanned);
    }
  }
  // The passes scanned and gave back.
  EXPECT_GT(mostScanned, SCRIPT_MEMORY::PASS_BYTES / 2);
  EXPECT_GT(mostReturned, SCRIPT_MEMORY::PASS_RECORDS / 2);
  EXPECT_EQ(m_log.Failures(), 0);
  SCHEDULER::KillAllThreads();
  SCRIPT_MEMORY::SweepRetiredHandles();
  SCRIPT_MEMORY::RemoveBlock(memory.data());
  TEST::FreeMachineStores();
}

// The engine lets go, each pass, more objects whose words scripts were
// handed than a pass's own budget sees back (the build and the give-back
// cost a record one each, and more): the budget grows with the records
// retired since the sweep began, so that the records waiting stop growing,
// within 17 x BACKLOG_PASSES passes' worth besides the scan's passes. (With
// the pass's own budget they grew by thousands a pass, for the rest of the
// game.)
TEST_F(KeptWords, RecordsRetiredFasterThanAPassesBudgetStillComeBack) {
  constexpr int32_t OBJECTS = 20000;
  constexpr int32_t PASSES = 96;
  static_assert(2 * OBJECTS > SCRIPT_MEMORY::PASS_RECORDS);
  // Memory enough that the sweeps list their records (scanned in a pass).
  std::vector<uint8_t> memory(SCRIPT_MEMORY::PASS_BYTES / 2);
  SCRIPT_MEMORY::AddBlock(memory.data(), static_cast<int64_t>(memory.size()));
  RunCode({0}, "");
  SCRIPT_MEMORY::SweepRetiredHandles();
  int32_t early = 0, late = 0;
  for (int32_t pass = 0; pass < PASSES; ++pass) {
    for (int32_t i = 0; i < OBJECTS; ++i) {
      COM_INSTANCE object(TEST_1::GetDescriptor()->CreateInstance());
      object.GetHandle()->MarkScriptWord();
    }
    Passes(1);
    // Settled after some sweeps: the most waiting over the next passes,
    // and over those after.
    int32_t& most = pass < 3 * PASSES / 4 ? early : late;
    if (pass >= PASSES / 2) most = std::max(most, GetRetiredComHandleCount());
  }
  EXPECT_LE(late, early + OBJECTS) << "the records waiting grow pass by pass";
  EXPECT_LE(late, (17 * SCRIPT_MEMORY::BACKLOG_PASSES + 2) * OBJECTS);
  EXPECT_EQ(m_log.Failures(), 0);
  SCRIPT_MEMORY::SweepRetiredHandles();
  EXPECT_EQ(GetRetiredComHandleCount(), 0);
  SCRIPT_MEMORY::RemoveBlock(memory.data());
  TEST::FreeMachineStores();
}

// Objects whose words scripts were handed go, in passes, beside script
// memory whose sweeps list their records: the room of the retired records'
// lists grows a chunk at a time, at most one a creation or a pass's steps,
// nothing listed copied, whatever the sweeps ask for. (The room a sweep
// expected was asked at once, in one creation or step, and the words
// listed copied into it: at 64 MiB of script memory a pause of tens of
// milliseconds.)
TEST_F(KeptWords, TheRetiredRecordsListsGrowAChunkAtATime) {
  constexpr int32_t OBJECTS = 8192;
  constexpr int32_t PASSES = 16;
  constexpr int64_t CHUNK = RETIRED_WORDS::CHUNK_WORDS;
  std::vector<uint8_t> memory(4 * SCRIPT_MEMORY::PASS_BYTES);
  SCRIPT_MEMORY::AddBlock(memory.data(), static_cast<int64_t>(memory.size()));
  RunCode({0}, "");
  ReturnRetiredComHandles();
  SCRIPT_MEMORY::SweepRetiredHandles();
  ASSERT_GT(RetiredHandles::s_sweepAbove, RetiredHandles::LISTED_ABOVE);
  int64_t grownByCreation = 0, grownBySteps = 0;
  for (int32_t pass = 0; pass < PASSES; ++pass) {
    SCOPED_TRACE(pass);
    for (int32_t i = 0; i < OBJECTS; ++i) {
      const int64_t room = RETIRED_HANDLE_SWEEP::GetListedRoom();
      COM_INSTANCE object(TEST_1::GetDescriptor()->CreateInstance());
      const int64_t grown = RETIRED_HANDLE_SWEEP::GetListedRoom() - room;
      grownByCreation = std::max(grownByCreation, grown);
      object.GetHandle()->MarkScriptWord();
    }
    const int64_t room = RETIRED_HANDLE_SWEEP::GetListedRoom();
    Passes(1);
    grownBySteps = std::max(grownBySteps, RETIRED_HANDLE_SWEEP::GetListedRoom() - room);
  }
  EXPECT_LE(grownByCreation, CHUNK);
  EXPECT_LE(grownBySteps, CHUNK);
  // The lists grew, and hold more than a chunk.
  EXPECT_GT(RETIRED_HANDLE_SWEEP::GetListedRoom(), 2 * CHUNK);
  EXPECT_EQ(m_log.Failures(), 0);
  SCRIPT_MEMORY::SweepRetiredHandles();
  EXPECT_EQ(GetRetiredComHandleCount(), 0);
  SCRIPT_MEMORY::RemoveBlock(memory.data());
  TEST::FreeMachineStores();
}

// Many objects whose words scripts were handed go at once, their records
// over many pages of addresses: the sweep's table of them grows over the
// passes, a few chunks of room at most a pass, no page stored copied. (The table
// grew by doubling, the pages stored copied into the new room: at 64 MiB of
// script memory a pass of over ten milliseconds.)
TEST_F(KeptWords, TheSweepsTableGrowsAFewChunksAPass) {
  // One record in 8 retired: the records lie over 8 times the pages.
  constexpr int32_t OBJECTS = 640 * 1024;
  constexpr int32_t APART = 8;
  constexpr int64_t CHUNK = RETIRED_HANDLE_SWEEP::CHUNK_PAGES;
  constexpr int64_t MOST = RETIRED_HANDLE_SWEEP::PASS_CHUNKS * CHUNK;
  std::vector<uint8_t> memory(4 * SCRIPT_MEMORY::PASS_BYTES);
  SCRIPT_MEMORY::AddBlock(memory.data(), static_cast<int64_t>(memory.size()));
  RunCode({0}, "");
  // No table left by a sweep before.
  ReturnRetiredComHandles();
  ASSERT_EQ(RETIRED_HANDLE_SWEEP::GetTableRoom(), 0);
  std::vector<COM_INSTANCE> objects;
  objects.reserve(OBJECTS);
  for (int32_t i = 0; i < OBJECTS; ++i) {
    objects.emplace_back(TEST_1::GetDescriptor()->CreateInstance());
    objects.back().GetHandle()->MarkScriptWord();
  }
  for (int32_t i = 0; i < OBJECTS; i += APART) objects[static_cast<size_t>(i)].Clear();
  ASSERT_GE(GetRetiredComHandleCount(), OBJECTS / APART);
  int64_t grown = 0;
  int32_t passes = 0;
  do {
    const int64_t room = RETIRED_HANDLE_SWEEP::GetTableRoom();
    Passes(1);
    grown = std::max(grown, RETIRED_HANDLE_SWEEP::GetTableRoom() - room);
  } while (SCRIPT_MEMORY::IsSpreadSweepBegun() && ++passes < 100000);
  EXPECT_FALSE(SCRIPT_MEMORY::IsSpreadSweepBegun());
  EXPECT_LE(grown, MOST);
  // The table grew past several passes' room, and its room stays for the
  // next.
  EXPECT_GT(RETIRED_HANDLE_SWEEP::GetTableRoom(), 2 * MOST);
  EXPECT_EQ(GetRetiredComHandleCount(), 0);
  EXPECT_EQ(m_log.Failures(), 0);
  objects.clear();
  SCRIPT_MEMORY::SweepRetiredHandles();
  SCRIPT_MEMORY::RemoveBlock(memory.data());
  TEST::FreeMachineStores();
}

// Script memory packed with stale words (the words of objects that went,
// kept by a script: each names a retired record): each word the sweep
// finds costs a record of the pass's budget, its page looked up, so that a
// pass's scan stops where the words it found spent the budget and the next
// pass goes on from the first word not looked at; every record a word names
// stays retired. (The scan counted only bytes: a pass's half megabyte of
// stale words was four passes' worth of look-ups, some 8 ms at 64 MiB.)
TEST_F(KeptWords, TheStaleWordsASweepFindsCountInThePassesBudget) {
  constexpr int32_t STALE = 3 * SCRIPT_MEMORY::PASS_RECORDS;
  // Their words, one each 4 bytes, within a pass's bytes.
  static_assert(4 * int64_t{STALE} < SCRIPT_MEMORY::PASS_BYTES);
  // A round of offsets the scan finishes, and the program's blocks and the
  // engine's places, scanned whole.
  constexpr int64_t BESIDES = 1024;
  std::vector<uint8_t> memory(2 * SCRIPT_MEMORY::PASS_BYTES);
  RunCode({0}, "");
  SCRIPT_MEMORY::SweepRetiredHandles();
  for (int32_t i = 0; i < STALE; ++i) {
    COM_INSTANCE object(TEST_1::GetDescriptor()->CreateInstance());
    object.GetHandle()->MarkScriptWord();
    const uint32_t word = object.GetWord();
    std::memcpy(memory.data() + 4 * static_cast<size_t>(i), &word, sizeof(word));
  }
  ASSERT_GE(GetRetiredComHandleCount(), STALE);
  SCRIPT_MEMORY::AddBlock(memory.data(), static_cast<int64_t>(memory.size()));
  // The stale words the open sweep looked at: those below its place.
  const auto lookedAt = [&] {
    int32_t low = 0, high = STALE;
    while (low < high) {
      const int32_t middle = (low + high) / 2;
      if (SCRIPT_MEMORY::HasSpreadSweepScanned(memory.data() + 4 * static_cast<size_t>(middle)))
        low = middle + 1;
      else
        high = middle;
    }
    return low;
  };
  int32_t passes = 0, scanPasses = 0;
  int64_t mostFound = 0;
  do {
    SCOPED_TRACE(passes);
    const int32_t before = lookedAt();
    Passes(1);
    ASSERT_FALSE(SCHEDULER::IsBreaked());
    if (!SCRIPT_MEMORY::IsSpreadSweepBegun()) break;
    const int32_t found = lookedAt() - before;
    if (found > 0) ++scanPasses;
    mostFound = std::max<int64_t>(mostFound, found);
    EXPECT_LE(found, SCRIPT_MEMORY::GetPassRecordBudget() + BESIDES);
  } while (++passes < 1000);
  EXPECT_FALSE(SCRIPT_MEMORY::IsSpreadSweepBegun());
  // The scan took several passes, each finding most of a budget's words.
  EXPECT_GE(scanPasses, 3);
  EXPECT_GT(mostFound, SCRIPT_MEMORY::PASS_RECORDS / 2);
  EXPECT_GE(GetRetiredComHandleCount(), STALE) << "a record a stale word names went back";
  // As many objects made after take none of them.
  std::set<uint32_t> stale;
  for (int32_t i = 0; i < STALE; ++i) {
    uint32_t word = 0;
    std::memcpy(&word, memory.data() + 4 * static_cast<size_t>(i), sizeof(word));
    stale.insert(word);
  }
  EXPECT_EQ(LaterObjectsNamedBy(stale, STALE), 0);
  EXPECT_EQ(m_log.Failures(), 0);
  SCRIPT_MEMORY::RemoveBlock(memory.data());
  SCRIPT_MEMORY::SweepRetiredHandles();
  TEST::FreeMachineStores();
}

// A small sweep (script memory within a pass's bytes, a few thousand
// records) whose memory is packed with stale words: it goes through the
// stages as a large one does, so that each word its scan finds counts in
// the pass's budget, and every record a word names stays retired. (A sweep
// that small was made at once, in one step: every word it found was looked
// up in that pass, twice the pass's budget here.)
TEST_F(KeptWords, ASmallSweepsStaleWordsCountInThePassesBudget) {
  constexpr int32_t RETIRED = 2 * RetiredHandles::MIN_RECORDS;
  // Twice a pass's records of stale words, within half its bytes.
  constexpr int64_t BYTES = SCRIPT_MEMORY::PASS_BYTES / 2;
  static_assert(BYTES / 4 >= 2 * SCRIPT_MEMORY::PASS_RECORDS);
  // A round of offsets the scan finishes, and the engine's places.
  constexpr int64_t BESIDES = 1024;
  RunCode({0}, "");
  SCRIPT_MEMORY::SweepRetiredHandles();
  const std::vector<uint32_t> words = RetireHandedObjects(RETIRED);
  ASSERT_TRUE(IsRetiredHandleSweepDue());
  std::vector<uint8_t> memory(BYTES);
  for (size_t i = 0; i < memory.size() / 4; ++i) std::memcpy(memory.data() + 4 * i, &words[i % words.size()], 4);
  SCRIPT_MEMORY::AddBlock(memory.data(), static_cast<int64_t>(memory.size()));
  int32_t passes = 0;
  do {
    SCOPED_TRACE(passes);
    Passes(1);
    ASSERT_FALSE(SCHEDULER::IsBreaked());
    EXPECT_LE(SCRIPT_MEMORY::GetPassSweepRecords(), SCRIPT_MEMORY::GetPassRecordBudget() + BESIDES);
  } while (SCRIPT_MEMORY::IsSpreadSweepBegun() && ++passes < 1000);
  EXPECT_FALSE(SCRIPT_MEMORY::IsSpreadSweepBegun());
  EXPECT_GE(GetRetiredComHandleCount(), RETIRED) << "a record a stale word names went back";
  EXPECT_EQ(LaterObjectsNamedBy(std::set<uint32_t>(words.begin(), words.end()), RETIRED), 0);
  EXPECT_EQ(m_log.Failures(), 0);
  SCRIPT_MEMORY::RemoveBlock(memory.data());
  SCRIPT_MEMORY::SweepRetiredHandles();
  TEST::FreeMachineStores();
}

// Saved games name many live objects (a save keeps every record its bytes
// name, to be read back later in the run) and a few retired ones, and a
// sweep of a few thousand records begins: marking what the saves name is
// the last phase of the table's build, a word a record of the pass's
// budget, spread over passes where the words are many, from key to key.
// Every retired record a save names stays retired; the others go back.
// (The saves' words were marked in one go when the table was built,
// outside the budget: three passes' worth of work in one pass here.)
TEST_F(KeptWords, TheSavedGamesWordsAreMarkedWithinTheBuildsBudget) {
  struct CASE {
    const char* name;
    int32_t saves;
    int32_t liveWords;
  };
  const CASE cases[] = {
      {"a few words in one save", 1, SCRIPT_MEMORY::PASS_RECORDS / 4},
      {"three passes' words in one save", 1, 3 * SCRIPT_MEMORY::PASS_RECORDS},
      {"three passes' words over many saves", 64, 3 * SCRIPT_MEMORY::PASS_RECORDS},
  };
  constexpr int32_t RETIRED = 2 * RetiredHandles::MIN_RECORDS;
  // Retired records a save names: spread over the saves.
  constexpr int32_t SAVED = 64;
  constexpr int64_t BESIDES = 1024;
  std::vector<uint8_t> memory(SCRIPT_MEMORY::PASS_BYTES / 4);
  RunCode({0}, "");
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    SCRIPT_MEMORY::SweepRetiredHandles();
    std::vector<COM_INSTANCE> live;
    live.reserve(static_cast<size_t>(c.liveWords));
    std::vector<std::vector<uint32_t>> saves(static_cast<size_t>(c.saves));
    for (int32_t i = 0; i < c.liveWords; ++i) {
      live.emplace_back(TEST_1::GetDescriptor()->CreateInstance());
      live.back().GetHandle()->MarkScriptWord();
      saves[static_cast<size_t>(i % c.saves)].push_back(live.back().GetWord());
    }
    const std::vector<uint32_t> retired = RetireHandedObjects(RETIRED);
    std::set<uint32_t> saved;
    for (int32_t i = 0; i < SAVED; ++i) {
      const uint32_t word = retired[static_cast<size_t>(i * (RETIRED / SAVED))];
      saved.insert(word);
      saves[static_cast<size_t>(i % c.saves)].push_back(word);
    }
    for (size_t k = 0; k < saves.size(); ++k)
      KeepHandleRecordsNamedIn(("save" + std::to_string(k)).c_str(), saves[k].data(),
                               static_cast<int64_t>(4 * saves[k].size()));
    ASSERT_TRUE(IsRetiredHandleSweepDue());
    SCRIPT_MEMORY::AddBlock(memory.data(), static_cast<int64_t>(memory.size()));
    int32_t passes = 0;
    int64_t work = 0;
    do {
      SCOPED_TRACE(passes);
      Passes(1);
      ASSERT_FALSE(SCHEDULER::IsBreaked());
      EXPECT_LE(SCRIPT_MEMORY::GetPassSweepRecords(), SCRIPT_MEMORY::GetPassRecordBudget() + BESIDES);
      work += SCRIPT_MEMORY::GetPassSweepRecords();
    } while (SCRIPT_MEMORY::IsSpreadSweepBegun() && ++passes < 1000);
    EXPECT_FALSE(SCRIPT_MEMORY::IsSpreadSweepBegun());
    // Each saved word was a record of work.
    EXPECT_GE(work, c.liveWords + SAVED);
    EXPECT_EQ(LaterObjectsNamedBy(saved, RETIRED), 0) << "a record a save names went back";
    EXPECT_GE(GetRetiredComHandleCount(), SAVED);
    EXPECT_LT(GetRetiredComHandleCount(), RETIRED) << "the records no save names stayed";
    ForgetHandleRecordsKeptUnder("save");
    live.clear();
    SCRIPT_MEMORY::RemoveBlock(memory.data());
  }
  EXPECT_EQ(m_log.Failures(), 0);
  SCRIPT_MEMORY::SweepRetiredHandles();
  TEST::FreeMachineStores();
}

// A game is saved while a sweep is open, naming a retired record whose word
// the script then overwrites where the scan has not looked yet: the record
// stays retired while the save exists, whatever stage the sweep was at.
// (What the saves name was marked only as the table was built: a save kept
// during the scan left its records to be given back, and a later object
// took one while the save still named it.)
TEST_F(KeptWords, ASavedGameKeptWhileASweepIsOpenKeepsTheRecordsItNames) {
  enum class STAGE { BUILDING, SCANNING, GIVING_BACK };
  struct CASE {
    const char* name;
    STAGE stage;
  };
  const CASE cases[] = {
      {"while its table is built", STAGE::BUILDING},
      {"while it scans", STAGE::SCANNING},
      {"while it gives back", STAGE::GIVING_BACK},
  };
  // Several passes' build and give-back, and several passes' scan.
  constexpr int32_t RETIRED = 3 * SCRIPT_MEMORY::PASS_RECORDS;
  std::vector<uint8_t> memory(4 * SCRIPT_MEMORY::PASS_BYTES);
  uint8_t* const kept = memory.data() + memory.size() - 8;
  const auto stage = [] {
    const RETIRED_HANDLE_SWEEP* open = RETIRED_HANDLE_SWEEP::GetOpen();
    if (open == nullptr || !open->IsBuilt()) return STAGE::BUILDING;
    return SCRIPT_MEMORY::s_sweepOpen ? STAGE::SCANNING : STAGE::GIVING_BACK;
  };
  RunCode({0}, "");
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    SCRIPT_MEMORY::SweepRetiredHandles();
    std::fill(memory.begin(), memory.end(), uint8_t{0});
    const std::vector<uint32_t> words = RetireHandedObjects(RETIRED);
    const uint32_t word = words[RETIRED / 2];
    std::memcpy(kept, &word, sizeof(word));
    SCRIPT_MEMORY::AddBlock(memory.data(), static_cast<int64_t>(memory.size()));
    int32_t passes = 0;
    do Passes(1);
    while ((!SCRIPT_MEMORY::IsSpreadSweepBegun() || stage() != c.stage) && ++passes < 1000);
    ASSERT_TRUE(SCRIPT_MEMORY::IsSpreadSweepBegun());
    ASSERT_EQ(stage(), c.stage);
    if (c.stage != STAGE::GIVING_BACK) ASSERT_FALSE(SCRIPT_MEMORY::HasSpreadSweepScanned(kept));
    KeepHandleRecordsNamedIn("save", &word, sizeof(word));
    std::memset(kept, 0, sizeof(word));
    while (SCRIPT_MEMORY::IsSpreadSweepBegun() && ++passes < 1000) Passes(1);
    EXPECT_FALSE(SCRIPT_MEMORY::IsSpreadSweepBegun());
    EXPECT_EQ(LaterObjectsNamedBy({word}, RETIRED), 0) << "a record the save names went back";
    ForgetHandleRecordsKeptFor("save");
    SCRIPT_MEMORY::RemoveBlock(memory.data());
  }
  EXPECT_EQ(m_log.Failures(), 0);
  SCRIPT_MEMORY::SweepRetiredHandles();
  TEST::FreeMachineStores();
}

// A link call hands a script an object the engine holds, as a parameter;
// the script keeps its word (word 1), and the engine lets the object go
// after the call. The object the engine makes next must not take the
// record the kept word names.
TEST_F(KeptWords, AWordALinkParameterHandedNamesNoLaterObject) {
  PARAMETER_DESC declaration(KRN::TYPE_COM_INSTANCE, 1, PARAMETER_DESC::DIRECTION_IN);
  PARAMETER_ARRAY link(1);
  link.SetEntry(0, &declaration, PARAMETER::OWNED, nullptr);
  COM_INSTANCE handed(TEST_1::GetDescriptor()->CreateInstance());
  link.SetComInstance(0, handed);
  Boot("boot 0\nclass 0 Calls\n  statics 64\n  method 0 entry\n    56.5\n    56.6 i16 4\n" + Address(1) +
       "    59.46\n    4.7\n");
  INTERPRETER* thread = SCHEDULER::FindThread(SCHEDULER::GetBootThreadId());
  ASSERT_NE(thread, nullptr);
  thread->m_linkParameters = &link;
  Passes(1);
  ASSERT_FALSE(SCHEDULER::IsBreaked());
  ASSERT_EQ(static_cast<uint32_t>(Static(0, 1)), handed.GetWord());
  link.SetComInstance(0, COM_INSTANCE());
  handed.Clear();
  EXPECT_EQ(Live(), 0);
  COM_INSTANCE later(TEST_1::GetDescriptor()->CreateInstance());
  EXPECT_NE(later.GetWord(), static_cast<uint32_t>(Static(0, 1))) << "the kept word names the engine's later object";
  EXPECT_FALSE(COM_HANDLE::IsHandleAddress(OPERAND::Address(static_cast<uint32_t>(Static(0, 1)))));
  later.Clear();
  EXPECT_EQ(m_log.Failures(), 0);
}

// A script keeps a byte copy of a reference word (word 1) and lets its
// object go through the reference (word 0); the engine then makes an object
// of its own, which it holds. The script's kept word must name no object
// any more: used, it is a script error, and the engine's object lives.
// (When a freed handle record went straight back to the handle pool, the
// engine's object took it, and the script's release took the engine's
// count.)
TEST_F(KeptWords, AWordOfAnObjectGoneNamesNoLaterObject) {
  RunCode({RESERVED, 0}, Create(0, 0) + KeepAByteCopy() + Address(0) + RELEASE + SLEEP + Address(1) + RELEASE,
          SleepAndEnd());
  ASSERT_FALSE(SCHEDULER::IsBreaked());
  COM_INSTANCE held(TEST_1::GetDescriptor()->CreateInstance());
  EXPECT_NE(OPERAND::WordOf(held.GetHandle()), static_cast<uint32_t>(Static(0, 1)));
  m_time->Advance(200.0f);
  Passes(1);
  ExpectTheEnginesObjectOutlivesTheKeptWord(held);
}

// The record of an object whose word a script was handed (a reference it
// made, a reference an engine method answered) stays freed while the
// machine runs: a word the script kept names no later object, the engine's
// own or another script's. An object no script saw gives its record back at
// once, and the machine's stop gives back the records it kept.
TEST_F(KeptWords, ARecordAScriptWasHandedComesBackOnlyAtTheMachinesStop) {
  INTERPRETER::SetDynamicTracking(true);
  const std::string keep = KeepAByteCopy();
  struct CASE {
    const char* name;
    std::string code;
  };
  const CASE cases[] = {
      {"a reference the script made", Create(0, 0) + keep + Delete(0, 0)},
      {"a reference result", Call(PROBE_CLASS_ID, PROBE_NEW_OBJECT, "", 0, "    59.11\n", Address(0)) + keep},
  };
  MEM_POOL_HEADER* pool = GetComHandlePool();
  const auto make = [] { return COM_INSTANCE(TEST_1::GetDescriptor()->CreateInstance()); };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(GetRetiredComHandleCount(), 0);
    RunCode({RESERVED, 0}, c.code);
    ASSERT_FALSE(SCHEDULER::IsBreaked());
    SCHEDULER::KillAllThreads();
    SCHEDULER::CleanUpEndedThreads();
    EXPECT_EQ(Live(), 0);
    const void* kept = OPERAND::Address(static_cast<uint32_t>(Static(0, 1)));
    EXPECT_FALSE(COM_HANDLE::IsHandleAddress(kept));
    EXPECT_TRUE(pool->Contains(kept) && !pool->IsHandedOut(kept));
    EXPECT_EQ(GetRetiredComHandleCount(), 1);
    {
      // Objects the engine makes and lets go meanwhile: none takes the kept
      // record, and one that no script saw leaves its own to the next.
      COM_INSTANCE engineOwn = make();
      COM_HANDLE* own = engineOwn.GetHandle();
      EXPECT_NE(static_cast<const void*>(own), kept);
      engineOwn.Clear();
      EXPECT_EQ(make().GetHandle(), own);
      EXPECT_EQ(GetRetiredComHandleCount(), 1);
    }
    VM_OBJECT::Shutdown();
    EXPECT_EQ(GetRetiredComHandleCount(), 0);
    EXPECT_EQ(static_cast<const void*>(make().GetHandle()), kept);
    TEST::FreeMachineStores();
  }
  EXPECT_EQ(m_log.Failures(), 0);
}

// ---- reference arguments of an event ----

// A communicator class with two events: the first takes a reference at the
// start of its argument block (the machine holds it, a count of the
// scripts', for the event's thread); the second answers a TEST_1. A third
// method, the engine's own, declares a TEST_1 result but only raises the
// first event (with null) and writes none.
constexpr int32_t REFERRER_CLASS_ID = 777065;
class REFERRER final : public KCOM::COMMUNICATOR {
 public:
  using COMMUNICATOR::COMMUNICATOR;
  static KCOM::COMMUNICATOR_DESCRIPTOR* Descriptor() {
    static KCOM::COMMUNICATOR_DESCRIPTOR descriptor(VYN_STRING("REFERRER"), REFERRER_CLASS_ID, nullptr,
                                                    static_cast<int32_t>(sizeof(REFERRER)), &Init, VYN_STRING(""),
                                                    nullptr);
    return &descriptor;
  }
  static int32_t Event() { return Descriptor()->GetMethodCount() - 3; }
  static int32_t Answer() { return Descriptor()->GetMethodCount() - 2; }
  static int32_t Raiser() { return Descriptor()->GetMethodCount() - 1; }

 private:
  static int32_t Construct(void* self, void*, void* arguments) {
    new (self) REFERRER(Descriptor(), static_cast<COM_HANDLE*>(arguments));
    return 0;
  }
  static int32_t Destruct(void* self, void*, void*) {
    static_cast<REFERRER*>(self)->~REFERRER();
    return 0;
  }
  static void Init(KCOM::CLASS_DESCRIPTOR* descriptor) {
    descriptor->SetConstructDestruct(&Construct, &Destruct);
    auto* event = new METHOD_DESCRIPTOR();
    event->AddReferenceArgument(0);
    descriptor->AddMethod(descriptor->GetMethodCount(), event, &KCOM::CLASS_DESCRIPTOR::Nop);
    auto* answer = new METHOD_DESCRIPTOR();
    answer->SetReturnType(nullptr, nullptr, TEST_1::GetDescriptor());
    descriptor->AddMethod(descriptor->GetMethodCount(), answer, &KCOM::CLASS_DESCRIPTOR::Nop);
    auto* raiser = new METHOD_DESCRIPTOR();
    raiser->SetReturnType(nullptr, nullptr, TEST_1::GetDescriptor());
    descriptor->AddMethod(descriptor->GetMethodCount(), raiser, &Raise);
  }
  static int32_t Raise(void* self, void*, void*) {
    uint8_t block[4] = {};
    static_cast<COM_INSTANCE*>(self)->CallWithBlock(Event(), block, sizeof(block), nullptr);
    return 0;
  }
};

// Class 0 makes the engine object of a class-1 instance into its word 0 and
// TEST_1 objects into words 1 and 2. Class 1, over the referrer, answers
// the first event with code on its reference argument, the second with
// code that copies class 0's word 1 into its result.
class EventReferences : public EngineCall {
 protected:
  void SetUp() override {
    EngineCall::SetUp();
    REFERRER::Descriptor()->Init();
  }
  void TearDown() override {
    EndCase();
    EngineCall::TearDown();
  }
  // The threads and class 0's references go.
  static void EndCase() {
    SCHEDULER::KillAllThreads();
    if (!CLASS_VM::GetClass(0)) return;
    for (int32_t w : {0, 1, 2}) {
      const uint32_t word = static_cast<uint32_t>(Static(0, w));
      if (word != 0 && COM_HANDLE::IsHandleAddress(OPERAND::Address(word)))
        BindReference(CLASS_VM::GetClass(0)->GetStatics()->m_staticData + 4 * w, word, 0);
    }
    TEST::FreeMachineStores();
  }
  void Run(const std::string& handler, const std::string& answer = std::string()) {
    const std::string event = std::to_string(REFERRER::Event());
    const std::string answers = std::to_string(REFERRER::Answer());
    Boot("boot 0\nclass 0 Boot\n  statics 64\n  method 0 entry\n" + Address(0) + "    60.3 i32 1 i32 0\n" +
         Create(1, 0) + Create(2, 0) + "    4.7\n" + "class 1 Taker\n  statics 16\n  engine " +
         std::to_string(REFERRER_CLASS_ID) + "\n  event " + event + " " + event + "\n  event " + answers + " " +
         answers + "\n  method " + event + " args 4\n" + handler + "    4.7\n  method " + answers + "\n" +
         answer + "    4.7\n");
    Passes(1);
  }
  // The answer's code: its result = class 0's word 1 (53.58).
  static std::string AnswerWord1() { return "    59.17\n    59.11\n" + At(0, 1) + "    53.58\n"; }
  static COM_HANDLE* HandleAt(int32_t word) {
    return reinterpret_cast<COM_HANDLE*>(OPERAND::Address(static_cast<uint32_t>(Static(0, word))));
  }
};

// The event's script may let go of its reference argument through its slot
// (a release, an assignment over it): the count it gives back is the one
// the thread took for it, and the thread's end gives back none again. What
// the slot holds then (an object assigned) goes with the thread. The
// caller's reference keeps its count.
TEST_F(EventReferences, TheThreadsEndGivesBackWhatTheArgumentSlotHolds) {
  const std::string argument = "    59.33\n    59.9 i32 0\n";
  struct CASE {
    const char* name;
    std::string handler;
  };
  const CASE cases[] = {
      {"kept", ""},
      {"released (54.4)", argument + "    59.11\n    54.4\n"},
      {"assigned null (53.13)", argument + "    59.11\n" + At(1, 0) + "    53.13\n"},
      {"assigned another object (53.13)", argument + "    59.11\n" + At(0, 2) + "    53.13\n"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    m_log.Clear();
    Run(c.handler);
    ASSERT_FALSE(SCHEDULER::IsBreaked());
    COM_INSTANCE object(HandleAt(0));
    COM_HANDLE* passed = HandleAt(1);
    COM_HANDLE* other = HandleAt(2);
    ASSERT_TRUE(COM_HANDLE::IsHandleAddress(passed) && COM_HANDLE::IsHandleAddress(other));
    const uint32_t word = OPERAND::WordOf(passed);
    uint8_t block[4];
    std::memcpy(block, &word, sizeof(word));
    object.CallWithBlock(REFERRER::Event(), block, sizeof(block), nullptr);
    SCHEDULER::CleanUpEndedThreads();
    EXPECT_FALSE(SCHEDULER::IsBreaked());
    object.Clear();
    for (COM_HANDLE* handle : {passed, other}) {
      const char* which = handle == passed ? "the object passed" : "the other object";
      if (!COM_HANDLE::IsHandleAddress(handle)) {
        ADD_FAILURE() << which << " went while class 0 holds it";
        continue;
      }
      EXPECT_EQ(handle->GetReferenceCount(), 1u) << which;
      EXPECT_EQ(handle->GetScriptHoldCount(), 1u) << which;
    }
    EXPECT_FALSE(m_log.Contains("whose count no script holds"));
    EXPECT_EQ(m_log.Failures(), 0);
    EndCase();
  }
}

// An event answers a reference to an engine caller. Written while the
// raise lasts, its count is the caller's; written after the event slept (the
// raise has returned, and the caller's storage no longer receives it), no
// caller takes it, and it goes with the thread. The caller's storage lies
// on its stack or in the engine's heap.
TEST_F(EventReferences, AReferenceAnEventAnswersAfterItsRaiseGoesWithTheThread) {
  struct CASE {
    const char* name;
    std::string answer;
    bool received;  // by the caller
  };
  const CASE cases[] = {
      {"before it sleeps", AnswerWord1() + SLEEP, true},
      {"after it slept", SLEEP + AnswerWord1(), false},
  };
  alignas(COM_INSTANCE) unsigned char onStack[sizeof(COM_INSTANCE)];
  auto* inHeap = new uint32_t(0);
  for (unsigned char* storage : {onStack, reinterpret_cast<unsigned char*>(inHeap)}) {
    for (const CASE& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (storage == onStack ? ", on the stack" : ", in the heap"));
      m_log.Clear();
      Run("", c.answer);
      ASSERT_FALSE(SCHEDULER::IsBreaked());
      COM_INSTANCE object(HandleAt(0));
      COM_HANDLE* answered = HandleAt(1);
      std::memset(storage, 0, sizeof(COM_INSTANCE));
      object.CallMethod(REFERRER::Answer(), nullptr, storage);
      uint32_t word;
      std::memcpy(&word, storage, sizeof(word));
      EXPECT_EQ(word, c.received ? OPERAND::WordOf(answered) : 0u);
      m_time->Advance(200.0f);
      Passes(2);
      SCHEDULER::CleanUpEndedThreads();
      EXPECT_FALSE(SCHEDULER::IsBreaked());
      object.Clear();
      std::memcpy(&word, storage, sizeof(word));
      EXPECT_EQ(word, c.received ? OPERAND::WordOf(answered) : 0u) << "the caller's storage changed";
      ASSERT_TRUE(COM_HANDLE::IsHandleAddress(answered));
      EXPECT_EQ(answered->GetReferenceCount(), c.received ? 2u : 1u);
      EXPECT_EQ(answered->GetScriptHoldCount(), 1u);
      if (c.received) std::launder(reinterpret_cast<COM_INSTANCE*>(storage))->~COM_INSTANCE();
      EXPECT_EQ(m_log.Failures(), 0);
      EndCase();
    }
  }
  delete inHeap;
}

// A method whose declared reference result the script's slot (word 5)
// receives runs an event that binds that slot to the object of word 1, and
// writes no result itself. The result (none) is assigned over the event's
// reference, which gives its count back; the scripts then hold the one
// count of word 1, not a second one for the slot besides: after the script
// let go of words 5 and 1, a release through its byte copy of word 1 (word
// 6) is a script error, and the count the engine holds stays. (Before, the
// slot's one count was taken for two of the scripts', and the copy's
// release gave back the engine's.)
TEST_F(EventReferences, AResultIsAssignedOverWhatAnEventBoundInItsSlot) {
  const std::string release = "    59.11\n    54.4\n";
  const std::string raiser = Call(REFERRER_CLASS_ID, REFERRER::Raiser(), "", 0, Address(0), Address(5));
  const std::string event = std::to_string(REFERRER::Event());
  Boot("boot 0\nclass 0 Boot\n  statics 64\n  method 0 entry\n" + Address(0) + "    60.3 i32 1 i32 0\n" +
       Create(1, 0) + Address(1) + Address(6) + "    59.44 i16 4\n" + raiser + SLEEP + Address(5) + release +
       Address(1) + release + Address(6) + release + SleepAndEnd() + "class 1 Taker\n  statics 16\n  engine " +
       std::to_string(REFERRER_CLASS_ID) + "\n  event " + event + " " + event + "\n  method " + event +
       " args 4\n" + At(0, 5) + "    59.11\n" + At(0, 1) + "    53.13\n    4.7\n");
  Passes(1);
  ASSERT_FALSE(SCHEDULER::IsBreaked());
  COM_HANDLE* handle = HandleAt(1);
  ASSERT_TRUE(COM_HANDLE::IsHandleAddress(handle));
  EXPECT_EQ(Static(0, 5), 0);
  COM_INSTANCE held(handle);
  EXPECT_EQ(handle->GetReferenceCount(), 2u);
  EXPECT_EQ(handle->GetScriptHoldCount(), 1u);
  m_time->Advance(200.0f);
  Passes(1);
  EXPECT_TRUE(SCHEDULER::IsBreaked());
  ExpectTheEnginesObjectLives(held, m_log);
}

// An engine's block carries object references only where the raised
// method declares them, for the event's thread holds those alone: the
// raise checks each word of a block the engine hands against the method's
// declaration, in every build, and warns of a word naming a live object at
// a slot the method does not declare, naming the byte: never a failure
// report, in any build, for it may as well be a number of the block (from
// data) that equals a handle's address (a float of 2 to 4 over the
// engine's arena). The game goes on, and the object's record is marked as
// one a script was handed, so that a word the thread keeps never names
// another object. The
// declared slot and a number that names no object pass; the check does not
// depend on what the script's body reads. The objects are the engine's
// own, no script handed their words before.
TEST_F(EventReferences, AnEngineBlockWithAReferenceItsMethodDoesNotDeclareIsWarned) {
  Run("");
  ASSERT_FALSE(SCHEDULER::IsBreaked());
  COM_INSTANCE object(HandleAt(0));
  struct CASE {
    const char* name;
    int32_t method;
    int32_t slot;        // the byte of the engine object's word
    const char* reported;  // null: nothing
  };
  const CASE cases[] = {
      {"in the declared slot, a number after it", REFERRER::Event(), 0, nullptr},
      {"after the declared slot", REFERRER::Event(), 4, "at byte 4"},
      {"to a method that declares none", REFERRER::Answer(), 0, "at byte 0"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    m_log.Clear();
    COM_INSTANCE engines;
    ASSERT_TRUE(engines.CreateNewFromDescriptor(REFERRER::Descriptor(), VYN_STRING("")));
    ASSERT_FALSE(engines.GetHandle()->IsScriptWord());
    // The declared slot holds no object, the other a number.
    uint32_t block[2] = {0u, 12345u};
    block[c.slot / 4] = engines.GetWord();
    object.CallWithBlock(c.method, block, sizeof(block), nullptr);
    SCHEDULER::CleanUpEndedThreads();
    EXPECT_FALSE(SCHEDULER::IsBreaked());
    EXPECT_TRUE(engines.GetHandle()->IsScriptWord()) << "declared and held, or reported and marked";
    if (c.reported != nullptr) {
      EXPECT_FALSE(m_log.Contains("Call-stack")) << "no failure report";
      EXPECT_EQ(m_log.Warnings(), 1);
      EXPECT_TRUE(m_log.Contains(c.reported)) << "the byte named";
      EXPECT_TRUE(m_log.Contains("does not declare")) << "the report";
    } else {
      EXPECT_EQ(m_log.Failures(), 0);
      EXPECT_EQ(m_log.Warnings(), 0);
    }
  }
}

TEST(VmTypes, TheMachinesObjectIsSharedAndGoesWithItsLastHolder) {
  DESC_VM* type = TYPE_REGISTRY_VM::Instance() ? DESC_VM::Instance() : nullptr;
  ASSERT_NE(type, nullptr);
  KCOM::COM_OBJECT* first = type->CreateObject();
  EXPECT_EQ(type->CreateObject(), first);
  EXPECT_EQ(COM_OBJECT_VM::Instance(), first);
  EXPECT_EQ(first->GetDesc(), type);
  type->ReleaseObject(first);
  EXPECT_EQ(COM_OBJECT_VM::Instance(), first);
  type->ReleaseObject(first);
  EXPECT_EQ(COM_OBJECT_VM::Instance(), nullptr);
  TYPE_REGISTRY_VM::Destroy();
}

}  // namespace
}  // namespace VYN::VM
