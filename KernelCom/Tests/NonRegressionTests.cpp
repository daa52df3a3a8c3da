/*
 * Runs TEST_1 through registration, chunk writing and loading, text trimming, script events, calls
 * through references and per-frame updates. The fixture initialises the class descriptor and sets
 * up a fake database before each test, then destroys whatever handles the descriptor still holds.
 * Load stores bytes under an object id and requests the communicator, and Object casts that
 * communicator so the checks can read its state. Lifetimes follow the references: assigning an
 * empty COM_INSTANCE is how the tests end an object and observe what it releases.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/ExecStack.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCom/Sources/ComBasis/ModuleAbc.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCom/Sources/NonRegression/ModuleNonRegression.h"
#include "KernelCom/Sources/NonRegression/Test1.h"
#include "KernelCom/Tests/ComTestSupport.h"
#include "TestKit/Sources/ScriptEventRecorder.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "TestKit/Sources/FakeDatabase.h"
#include "TestKit/Sources/ObjectData.h"
#include "TestKit/Sources/Test1Data.h"

namespace VYN {
namespace {

using KCOM::TEST_1;
using TEST::TEST1_CLASS_ID;
using TEST::TEST1_DATA;

class NonRegression : public ::testing::Test {
 protected:
  void SetUp() override {
    TEST_1::GetDescriptor()->Init();
    m_database = std::make_unique<TEST::FAKE_DATABASE>();
  }
  // The database goes last, after the final handle has been destroyed.
  void TearDown() override {
    FILES_MANAGER::Release();
    KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = TEST_1::GetDescriptor();
    // Each pass takes a fresh iterator because the pass removes the handle the last one pointed
    // at. The null check ends the loop if the count and the iterator disagree, which would
    // otherwise spin forever.
    while (descriptor->GetHandleCount() > 0) {
      KCOM::COM_ITERATOR iterator;
      descriptor->GetHandleIterator(iterator);
      COM_HANDLE* handle = iterator.GetCurrentHandle();
      if (handle == nullptr) break;
      // The instance goes first, then the descriptor's entry, and the handle itself last, since
      // both earlier steps still use the pointer.
      handle->DestroyInstance();
      descriptor->RemoveHandle(handle);
      COM_HANDLE::Destroy(handle);
    }
    m_database.reset();
    DATABASE::DeleteDynamicDatabase();
  }

  // The cast is unchecked, so the reference must be to a TEST_1; a null communicator comes back as
  // null.
  static TEST_1* Object(const COM_INSTANCE& reference) {
    return static_cast<TEST_1*>(reference.GetCommunicator(0));
  }
  // The stored object, referenced and loaded.
  COM_INSTANCE Load(int32_t objectId, const std::vector<uint8_t>& data) {
    m_database->AddObject(TEST1_CLASS_ID, objectId, data);
    COM_INSTANCE reference(TEST1_CLASS_ID, objectId);
    // Called for its effect, the load; the result is dropped.
    reference.GetCommunicator(0);
    return reference;
  }

  // Exists from before SetUp until after TearDown.
  TEST::FAILURE_CAPTURE m_failures;
  std::unique_ptr<TEST::FAKE_DATABASE> m_database;
};

TEST_F(NonRegression, TheModuleRegistersTheClass) {
  KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = TEST_1::GetDescriptor();
  EXPECT_EQ(KCOM::MODULE_NON_REGRESSION::Instance().GetDescriptorCount(), 1);
  EXPECT_EQ(KCOM::MODULE_NON_REGRESSION::Instance().GetDescriptor(0), descriptor);
  EXPECT_EQ(KCOM::FindCommunicatorDescriptor(KCOM::CLASS_ID_NON_REGRESSION), descriptor);
  EXPECT_EQ(descriptor->GetName(), "NON_REGRESSION");
  EXPECT_EQ(descriptor->GetDescription(), "NonRegression TEST_1");
  EXPECT_STREQ(descriptor->GetClassGuid(), "632D5A23-87DC-36DE-3153-1B7F0058D7B9");
  EXPECT_EQ(descriptor->GetParent(), KCOM::COMMUNICATOR::GetClassDescriptor());

  // Methods 16 to 26 follow the communicator's, with their flags.
  ASSERT_EQ(descriptor->GetMethodCount(), TEST_1::METHOD_LAST + 1);
  // Flags are compared whole, not masked, so an extra bit fails too: 22 must be exactly 0x8 | 0x1.
  // Methods 17 to 20 are not in the table and go unchecked.
  const struct {
    int32_t method;
    uint32_t flags;
  } flags[] = {{16, 0x1}, {21, 0x1}, {22, 0x9}, {23, 0x11}, {24, 0x4}, {25, 0x2}, {26, 0x1}};
  for (const auto& expected : flags)
    EXPECT_EQ(descriptor->GetMethodDescriptor(expected.method)->GetFlags(), expected.flags) << expected.method;
  ASSERT_NE(descriptor->GetMethodDescriptor(TEST_1::METHOD_GET_TEXT)->GetReturnType(), nullptr);
}

TEST_F(NonRegression, ChunksWrittenFromAnObjectReadBackIntoAnother) {
  // Has to exist before Load, since an event chunk read without a script machine starts no thread.
  TEST::SCRIPT_EVENT_RECORDER vm;
  COM_INSTANCE made(TEST_1::GetDescriptor()->CreateInstance());
  TEST_1* source = Object(made);
  source->SetValues(7, -8, 9);
  source->SetText("lantern");
  source->SetEventClass(VYN_STRING("11111111-2222-3333-4444-555555555555"));

  KCORE::MEM_STREAM stream;
  made.GetHandle()->WriteChunks(stream);
  // Copied out of the stream because the same bytes serve twice: for the comparison and as the
  // stored object 5.
  const std::vector<uint8_t> written(stream.GetBuffer(), stream.GetBuffer() + stream.GetSize());
  // Built independently of WriteChunks, so equality fixes the byte layout and the chunk order:
  // values, text, event.
  const std::vector<uint8_t> expected =
      TEST1_DATA().Values(7, -8, 9).Text("lantern").Event("11111111-2222-3333-4444-555555555555").Get();
  EXPECT_EQ(written, expected);

  COM_INSTANCE loaded = Load(5, written);
  TEST_1* copy = Object(loaded);
  EXPECT_EQ(copy->GetValueAt(0), 7);
  EXPECT_EQ(copy->GetValueAt(1), -8);
  EXPECT_EQ(copy->GetValueAt(2), 9);
  EXPECT_STREQ(copy->GetText(), "lantern");
  // The event started on the loaded object, at once (delay -1).
  ASSERT_EQ(vm.events.size(), 1u);
  EXPECT_EQ(vm.events[0].eventClass, "11111111-2222-3333-4444-555555555555");
  EXPECT_EQ(vm.events[0].objectId, 5);
  EXPECT_EQ(vm.events[0].delay, -1);
  EXPECT_EQ(copy->GetThreadId(), vm.events[0].threadId);

  // Saved now, because the next line ends the object that copy points to.
  const int32_t thread = copy->GetThreadId();
  // This was the reference keeping object 5 alive; made holds a different object. Dropping it must
  // kill the script thread, once.
  loaded = COM_INSTANCE();
  EXPECT_EQ(vm.killed, std::vector<int32_t>{thread});
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(NonRegression, TextLinesKeepFifteenCharacters) {
  // A line ends at the carriage return or at a zero byte, so the 'c' after the zero is lost.
  // Twenty 'x' without any ending are cut to 15, and a bare line ending gives an empty text.
  const struct {
    std::vector<uint8_t> line;
    const char* kept;
  } cases[] = {
      {{'s', 'h', 'o', 'r', 't', '\r', '\n'}, "short"},
      {std::vector<uint8_t>(20, 'x'), "xxxxxxxxxxxxxxx"},
      {{'a', 'b', 0, 'c', '\r', '\n'}, "ab"},
      {{'\r', '\n'}, ""},
  };
  int32_t id = 1;
  for (const auto& c : cases) {
    TEST::OBJECT_DATA data;
    data.Chunk("CHUNKTWO", 1, c.line);
    // Each case takes a new id, 1 to 4, so no load can meet the object of an earlier case.
    COM_INSTANCE reference = Load(id++, data);
    EXPECT_STREQ(Object(reference)->GetText(), c.kept);
  }
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(NonRegression, ScriptEventsOnlyFromTheEventChunkAndTheMachine) {
  {
    // No script machine: the event chunk is read, no thread is started.
    COM_INSTANCE reference = Load(1, TEST1_DATA().Values(1, 2, 3).Event("ABC").Get());
    // The class name is kept even though nothing runs; a thread id of -1 means no thread.
    EXPECT_EQ(Object(reference)->GetEventClass(), "ABC");
    EXPECT_EQ(Object(reference)->GetThreadId(), -1);
  }
  // Created only after the first block, which needs to run with no machine present.
  TEST::SCRIPT_EVENT_RECORDER vm;
  {
    COM_INSTANCE reference = Load(2, TEST1_DATA().Values(1, 2, 3).Text("none").Get());
    EXPECT_EQ(Object(reference)->GetThreadId(), -1);
  }
  EXPECT_TRUE(vm.events.empty());
  EXPECT_TRUE(vm.killed.empty());
}

TEST_F(NonRegression, MethodsAndTheAttributeWorkThroughReferences) {
  COM_INSTANCE reference(TEST_1::GetDescriptor()->CreateInstance());
  EXEC_STACK values;
  // Push order is argument order: the third push, 6, becomes value 2.
  values.PushInt(4).PushInt(5).PushInt(6);
  reference.CallMethodWithStack(TEST_1::METHOD_SET_VALUES, &values, nullptr);
  EXPECT_EQ(Object(reference)->GetValueAt(2), 6);

  const VYN_STRING text("a text longer than fifteen");
  EXEC_STACK argument;
  argument.PushString(text);
  reference.CallMethodWithStack(TEST_1::METHOD_SET_TEXT, &argument, nullptr);
  // Raw memory, because the call constructs the returned string in place. A string already living
  // here would be overwritten without being destroyed.
  alignas(VYN_STRING) unsigned char storage[sizeof(VYN_STRING)];
  reference.CallMethod(TEST_1::METHOD_GET_TEXT, nullptr, storage);
  auto* result = reinterpret_cast<VYN_STRING*>(storage);
  EXPECT_EQ(*result, "a text longer t");
  // The byte array has no destructor to do this, so the string must be ended by hand.
  result->~VYN_STRING();

  KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = TEST_1::GetDescriptor();
  const int32_t attribute = descriptor->FindAttributeIndex(VYN_STRING("_nValue"));
  // A negative index means the name was not found, and the calls below would use it as an index.
  ASSERT_GE(attribute, 0);
  int32_t value = 42;
  descriptor->CallAttributeAccessor(attribute, &reference, nullptr, &value);
  EXPECT_EQ(Object(reference)->GetValue(), 42);
  int32_t read = 0;
  descriptor->CallAttributeGetter(attribute, &reference, &read, nullptr);
  EXPECT_EQ(read, 42);
}

TEST_F(NonRegression, AnObjectIsUpdatedEachFrameWhileItLives) {
  const int32_t entries = GetUpdateModuleCount();
  COM_INSTANCE object(TEST_1::GetDescriptor()->CreateInstance());
  ASSERT_EQ(GetUpdateModuleCount(), entries + 1);
  // The count before creation is the index of the new entry: with 2 entries before, it sits at
  // index 2.
  const KCOM::MODULE_ENTRY* entry = GetUpdateModule(entries);
  EXPECT_EQ(entry->priority, TEST_1::UPDATE_PRIORITY);
  EXPECT_EQ(entry->object, Object(object));
  UpdateModules();
  UpdateModules();
  EXPECT_EQ(Object(object)->GetFrameCount(), 2);
  object = COM_INSTANCE();
  EXPECT_EQ(GetUpdateModuleCount(), entries);
  // Nothing is checked after this pass; an entry that outlived its object would be called here on
  // a destroyed one.
  UpdateModules();
}

}  // namespace
}  // namespace VYN
