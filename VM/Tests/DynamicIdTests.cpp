// Run-time object ids and the ids databanks store: the objects byte code
// makes never take an id that a databank's stored run-time objects have or
// may have, and a databank never builds its objects onto a script's.

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBank.h"
#include "KernelCom/Sources/DataBank/DataBankIdx.h"
#include "KernelCom/Sources/DataBank/DataBankRaw.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/FakeDatabase.h"
#include "VM/Tests/EngineCallTestSupport.h"

namespace VYN::VM {
namespace {

using TEST::SAMPLE_IMAGE_OBJECT;

constexpr int32_t SAMPLE_CLASS = 5101;
// A static class whose method 7 runs what the test set, from byte code.
constexpr int32_t STEP_CLASS_ID = 777150;
constexpr int32_t STEP_METHOD = 7;
struct STEP {
  static inline std::function<void()> s_action;
  static int32_t Run(void*, void*, void*) {
    if (s_action) s_action();
    return 0;
  }
  static void Init(KCOM::CLASS_DESCRIPTOR* descriptor) {
    descriptor->AddMethod(STEP_METHOD, new METHOD_DESCRIPTOR(), &Run);
  }
};

uint32_t StoredReference(int32_t classId, int32_t objectId) { return PACKED_COM_ID::Pack(classId, objectId).GetValue(); }

class DynamicIds : public EngineCall {
 protected:
  void SetUp() override {
    EngineCall::SetUp();
    KCOM::DATA_BANK::GetClassDescriptor()->Init();
    KCOM::DATA_BANK_RAW::GetClassDescriptor()->Init();
    KCOM::DATA_BANK_IDX::GetClassDescriptor()->Init();
    m_wasConnected = DATABASE_SERVICE::IsDatabaseConnect();
    DATABASE_SERVICE::SetDatabaseConnect(false);
    SAMPLE_IMAGE_OBJECT::Events().clear();
    m_samples = std::make_unique<TEST::SAMPLE_IMAGE_CLASS>(SAMPLE_CLASS);
    m_database = std::make_unique<TEST::FAKE_DATABASE>();
    m_step = std::make_unique<KCOM::CLASS_DESCRIPTOR>(VYN_STRING("STEP"), STEP_CLASS_ID, nullptr, 0, &STEP::Init,
                                                       VYN_STRING(""), nullptr);
    m_step->Init();
    m_next = NextDynamicObjectId();
  }
  void TearDown() override {
    STEP::s_action = nullptr;
    for (COM_INSTANCE& bank : m_banks) bank.GetHandle()->Unload();
    m_banks.clear();
    FILES_MANAGER::Release();
    EndCopyMode();
    KCOM::DATA_BANK::ClearCurrent();
    TEST::DropClassHandles(KCOM::DATA_BANK_IDX::GetClassDescriptor());
    TEST::DropClassHandles(KCOM::DATA_BANK::GetClassDescriptor());
    TEST::DropClassHandles(KCOM::DATA_BANK_RAW::GetClassDescriptor());
    m_samples.reset();
    m_database.reset();
    m_step.reset();
    DATABASE_SERVICE::SetDatabaseConnect(m_wasConnected);
    SetNextDynamicObjectId(m_next);
    EngineCall::TearDown();
  }
  // Byte code that makes a sample object into static word w.
  static std::string Make(int32_t word) {
    return Address(word) + "    59.11\n    60.1 i32 " + std::to_string(SAMPLE_CLASS) + " i32 0\n";
  }
  COM_HANDLE* SampleHandle(int32_t objectId) const { return m_samples->GetDescriptor()->FindHandle(objectId); }

  std::unique_ptr<TEST::SAMPLE_IMAGE_CLASS> m_samples;
  std::unique_ptr<TEST::FAKE_DATABASE> m_database;
  std::unique_ptr<KCOM::CLASS_DESCRIPTOR> m_step;
  std::vector<COM_INSTANCE> m_banks;
  int32_t m_next = -1;
  bool m_wasConnected = true;
};

// Byte code makes sample objects with the counter at a case's place, then
// an engine call loads databank b (stored in the catalogue before the
// script runs, or only then), then the script makes one more object. The
// databank stores run-time object -5, whose reference names its object b,
// and object b, whose reference names -5: databank b's -5 is -5 - b x
// 1,000,000 in the run. The script's objects never take a band a known
// databank's objects have (a band of 1,000,000 ids); a databank bound
// after the script took an id of its band, or whose ids pass the smallest
// int, does not build its object onto the script's (a warning names the
// databank and the object; no failure report), and its reference to it
// stays empty.
TEST_F(DynamicIds, ScriptObjectsAndStoredRunTimeObjectsNeverShareAnId) {
  struct CASE {
    const char* name;
    int32_t bank;
    bool catalogued;              // stored before the script runs
    int32_t counter;              // the counter's next id when the script starts
    std::vector<int32_t> before;  // ids of the objects made before the load
    int32_t after;                // id of the object made after it
    int32_t stored;               // the stored object's id in the run, 0: not built
  };
  const CASE cases[] = {
      {"the counter reaches a catalogued databank's band", 11, true, -10999998,
       {-10999998, -10999999, -11000000, -12000001}, -12000002, -11000005},
      {"a script's object holds the id before its databank is known", 13, false, -13000005, {-13000005}, -14000001,
       0},
      {"a databank of a high id", 2148, true, -5, {-5}, -6, 0},
      {"a databank of id 0, whose ids are the run's own", 0, true, -5, {-5}, -6, 0},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    m_log.Clear();
    SAMPLE_IMAGE_OBJECT::Events().clear();
    TEST::DATABANK_WRITER writer;
    writer.AddImage(SAMPLE_CLASS, -5, SAMPLE_IMAGE_OBJECT::MakeImage(1, StoredReference(SAMPLE_CLASS, c.bank)));
    writer.AddImage(SAMPLE_CLASS, c.bank, SAMPLE_IMAGE_OBJECT::MakeImage(2, StoredReference(SAMPLE_CLASS, -5)));
    if (c.catalogued) writer.StoreIn(*m_database, c.bank);
    bool loaded = false;
    STEP::s_action = [&] {
      if (!c.catalogued) writer.StoreIn(*m_database, c.bank);
      m_banks.emplace_back(COM_ID(TEST::DATABANK_WRITER::DATA_BANK_CLASS, c.bank));
      loaded = m_banks.back().GetCommunicatorNoArgs() != nullptr;
    };
    SetNextDynamicObjectId(c.counter);
    const int32_t made = static_cast<int32_t>(c.before.size());
    std::string code;
    for (int32_t w = 0; w < made; ++w) code += Make(w);
    code += Call(STEP_CLASS_ID, STEP_METHOD, "", 0, "    59.11\n") + Make(made);
    RunCode({}, code);
    ASSERT_FALSE(SCHEDULER::IsBreaked());
    ASSERT_TRUE(loaded);

    std::vector<int32_t> ids;
    for (int32_t w = 0; w <= made; ++w) {
      COM_HANDLE* handle = StaticHandle(0, w);
      ASSERT_NE(handle, nullptr) << w;
      ids.push_back(handle->GetObjectId());
      // The script's object is its handle's only one: the databank built
      // nothing onto it.
      EXPECT_FALSE(handle->HasFlag(COM_HANDLE::FLAG_IN_DATABANK_IMAGE)) << w;
      EXPECT_EQ(static_cast<SAMPLE_IMAGE_OBJECT*>(handle->GetInstance())->value, 0) << w;
      for (const SAMPLE_IMAGE_OBJECT::EVENT& event : SAMPLE_IMAGE_OBJECT::Events())
        EXPECT_NE(event.objectId, handle->GetObjectId()) << "the databank bound an object onto the script's " << w;
    }
    std::vector<int32_t> expected = c.before;
    expected.push_back(c.after);
    EXPECT_EQ(ids, expected);

    // The databank's objects: b always, -5 at its id in the run or not at
    // all; b's reference names -5's object or nothing.
    COM_HANDLE* own = SampleHandle(c.bank);
    ASSERT_NE(own, nullptr);
    ASSERT_NE(own->GetInstance(), nullptr);
    const auto* object = static_cast<SAMPLE_IMAGE_OBJECT*>(own->GetInstance());
    EXPECT_EQ(object->value, 2);
    if (c.stored != 0) {
      COM_HANDLE* stored = SampleHandle(c.stored);
      ASSERT_NE(stored, nullptr);
      EXPECT_TRUE(stored->HasFlag(COM_HANDLE::FLAG_IN_DATABANK_IMAGE));
      EXPECT_EQ(static_cast<SAMPLE_IMAGE_OBJECT*>(stored->GetInstance())->value, 1);
      EXPECT_EQ(object->reference.GetHandle(), stored);
      EXPECT_EQ(static_cast<SAMPLE_IMAGE_OBJECT*>(stored->GetInstance())->reference.GetHandle(), own);
      EXPECT_EQ(m_log.Warnings(), 0);
    } else {
      EXPECT_TRUE(object->reference.IsNull());
      EXPECT_TRUE(m_log.Contains("databank " + std::to_string(c.bank)));
      EXPECT_TRUE(m_log.Contains(std::to_string(SAMPLE_CLASS) + "_-5"));
    }
    EXPECT_EQ(m_log.Failures(), 0);
    ReleaseStaticReferences(0, made);
  }
}

// The counter asks about each band it enters, once it leaves the run's own,
// which happens in a long game and a long fuzzing run alike: what it asks
// keeps nothing, so that the object whose id enters a band leaves the heap
// as it found it. In a process of its own, where no band was entered
// before.
TEST_F(DynamicIds, EnteringABandOfIdsKeepsNoMemory) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto used = [] {
          EngineHeapValidateAll();
          ENGINE_HEAP_STATISTICS statistics{};
          EngineHeapGetStatistics(&statistics);
          return statistics.usedBytes;
        };
        SetNextDynamicObjectId(-(DYNAMIC_ID_BAND_SIZE + 1));
        const int32_t before = used();
        const int32_t id = NextDynamicObjectId();
        const int32_t after = used();
        std::fprintf(stderr, "id %d, %d bytes kept\n", id, after - before);
        std::exit(id == -(DYNAMIC_ID_BAND_SIZE + 1) && after == before ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace VYN::VM
