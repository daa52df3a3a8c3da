// The timeline action base: its kind from the constructor and from
// "ACT_CHK" (a cut chunk refused), its registration, and its part of a
// subclass's stored image through a databank.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "GameLayer/Sources/Movie/ActionAbc.h"
#include "KernelCom/Sources/Chunk/Chunk.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/ActionFakes.h"

namespace VYN::TEST {
namespace {

using SINT::ACTION_ABC;

constexpr int32_t kTestActionClass = 5311;

// A sound-like action of the test's own class: the base and one int.
class TEST_ACTION : public IDLE_ACTION {
 public:
  // An int32 at 24 ends at 28, the image size, so a field added after it moves IMAGE_SIZE too.
  static constexpr uint32_t LEVEL_OFFSET = 24;
  static constexpr uint32_t IMAGE_SIZE = 28;

  // Starting as KIND_SOUND lets the tests tell a kind set by a chunk from one left alone.
  TEST_ACTION(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : IDLE_ACTION(KIND_SOUND, descriptor, handle) {}

  int32_t level = 0;
};

int32_t ConstructTestAction(void* self, void*, void* arguments);

void InitTestActionClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  // Ends the object without freeing its storage, the counterpart of the placement new in
  // ConstructTestAction. The cast goes through COMMUNICATOR, so self has to point at that base.
  descriptor->SetConstructDestruct(&ConstructTestAction, [](void* self, void*, void*) -> int32_t {
    static_cast<TEST_ACTION*>(static_cast<KCOM::COMMUNICATOR*>(self))->~TEST_ACTION();
    return 0;
  });
}

// The construct callback is a plain function and gets no descriptor, so it reads this one. SetUp
// fills it before any object is made.
KCOM::COMMUNICATOR_DESCRIPTOR* s_testActionDescriptor = nullptr;

int32_t ConstructTestAction(void* self, void*, void* arguments) {
  new (self) TEST_ACTION(s_testActionDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

class ActionAbcTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    ACTION_ABC::GetClassDescriptor()->Init();
    m_descriptor = std::make_unique<KCOM::COMMUNICATOR_DESCRIPTOR>(
        VYN_STRING("TEST_ACTION"), kTestActionClass, nullptr, static_cast<int32_t>(sizeof(TEST_ACTION)),
        &InitTestActionClass, VYN_STRING(), ACTION_ABC::GetClassDescriptor());
    s_testActionDescriptor = m_descriptor.get();
    m_descriptor->Init();
    // The base adds its own fields first and the subclass appends its level; the layout is
    // registered once both are in.
    ACTION_ABC::BuildImageLayout(m_layout);
    m_layout.AddField(KCORE::IMAGE_FIELDS<TEST_ACTION>::Value<&TEST_ACTION::level>(TEST_ACTION::LEVEL_OFFSET));
    KCORE::IMAGE_LAYOUT::Register(&m_layout, KCORE::IMAGE_FAMILY_CLASS);
  }
  void TearDown() override {
    // Objects and handles go first, while the descriptor that destroys them still exists. The
    // layout is registered by address, so it is unregistered before the fixture that holds it goes
    // away.
    UnloadEverything();
    DropClassHandles(m_descriptor.get());
    KCORE::IMAGE_LAYOUT::Unregister(&m_layout);
    s_testActionDescriptor = nullptr;
    m_descriptor.reset();
    DATABANK_TEST::TearDown();
  }

  std::unique_ptr<KCOM::COMMUNICATOR_DESCRIPTOR> m_descriptor;
  KCORE::IMAGE_LAYOUT m_layout{kTestActionClass, TEST_ACTION::IMAGE_SIZE, "TEST_ACTION"};
};

TEST_F(ActionAbcTest, TheKindComesFromTheConstructorThenFromTheChunk) {
  const struct {
    std::vector<uint8_t> bytes;
    int32_t kind;
    int warnings;
  } cases[] = {
      {{1, 0, 0, 0}, ACTION_ABC::KIND_DIALOGUE, 0},
      {{4, 0, 0, 0, 9}, ACTION_ABC::KIND_SKIN_CHANGE, 0},
      {{2, 0, 0}, ACTION_ABC::KIND_SOUND, 1},
      {{}, ACTION_ABC::KIND_SOUND, 1},
  };
  // Four bytes make the kind, low byte first, and a fifth is ignored without a warning. With three
  // bytes or none the constructor's kind stays and one warning is reported.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    m_failures.Clear();
    TEST_ACTION action(m_descriptor.get(), nullptr);
    EXPECT_EQ(action.GetKind(), ACTION_ABC::KIND_SOUND);
    std::vector<uint8_t> bytes = c.bytes;
    // data() of an empty vector may or may not be null, so the empty case passes null explicitly.
    KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
    ACTION_ABC::ReadChunk(&stream, static_cast<KCOM::COMMUNICATOR*>(&action));
    EXPECT_EQ(action.GetKind(), c.kind);
    EXPECT_EQ(m_failures.Warnings(), c.warnings);
    if (c.warnings > 0) EXPECT_TRUE(m_failures.Contains("\"ACT_CHK\" version 1"));
  }
  // The reader comes with the class and with its subclasses; the base
  // itself makes no object.
  EXPECT_NE(m_descriptor->FindChunkReader(KCOM::CHUNK("ACT_CHK", 1)), nullptr);
  EXPECT_TRUE(ACTION_ABC::GetClassDescriptor()->IsAbstract());
}

TEST_F(ActionAbcTest, TheBaseIsPartOfASubclasssStoredImage) {
  constexpr int32_t kActionId = 12;
  DATABANK_WRITER writer;
  {
    // The action lives only in this block, so what is checked after loading can come from the
    // stored image alone.
    TEST_ACTION action(m_descriptor.get(), nullptr);
    action.SetKind(ACTION_ABC::KIND_SHOT);
    action.level = 77;
    const int32_t object = writer.AddObject(kTestActionClass, kActionId, &action);
    ASSERT_GE(object, 0);
    int32_t word = 0;
    std::memcpy(&word, &writer.Image(object)[ACTION_ABC::KIND_OFFSET], 4);
    EXPECT_EQ(word, ACTION_ABC::KIND_SHOT);
  }
  // The database entry of the same id holds only zeros, so the level of 77 found below has to come
  // from the databank.
  m_database->AddObject(kTestActionClass, kActionId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
  COM_HANDLE* handle = FindHandle(kActionId, kTestActionClass);
  ASSERT_NE(handle, nullptr);
  auto* action = dynamic_cast<TEST_ACTION*>(handle->GetInstance());
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->GetKind(), ACTION_ABC::KIND_SHOT);
  EXPECT_EQ(action->level, 77);
}

}  // namespace
}  // namespace VYN::TEST
