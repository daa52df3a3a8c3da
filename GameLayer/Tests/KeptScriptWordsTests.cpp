// The places the engine keeps a script's value for the script to read back
// (an engine object's list or tag of the script's values, the script
// integer and the save entries, which a restart of the script machine
// keeps), in one table. A script parks its object's word there, lets the
// object go, and a sweep of the retired handle records runs (the restart's
// own, for the places a restart keeps); the engine then takes every free
// record for objects of its own, and the script reads the word back and
// makes a new object. The word read back names no live object, neither
// the engine's nor the script's new one, and the script goes on.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "3DEngine/Sources/Behavior/Skeleton.h"
#include "3DEngine/Sources/Display/Viewport.h"
#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/Pad/Pad.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCom/Sources/NonRegression/Test1.h"
#include "KernelCore/Sources/Memory/MemPoolHeader.h"
#include "KernelCore/Sources/Tools/VynTypes.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "TestKit/Sources/FakeSaveSections.h"
#include "VM/Sources/Class/ClassVm.h"
#include "VM/Sources/Interpreter/InstructionFamilies.h"
#include "VM/Sources/Interpreter/Interpreter.h"
#include "VM/Sources/Module/SaveSectionAccess.h"
#include "VM/Sources/Scheduler/Scheduler.h"
#include "VM/Tests/MachineTestSupport.h"

namespace VYN::TEST {
namespace KEPT_SCRIPT_WORDS_TESTS {

// Class 0's static words.
enum WORD : int32_t {
  OBJECT,  // the script's object, whose word is parked
  READ,    // the word read back
  LATER,   // the object the script makes after
  KEEPER,  // the engine object that keeps the value (none for some rows)
  PARK,    // set by the test before the first boot's entry runs: it parks
  WORD_COUNT
};

constexpr auto At = &VM_MACHINE_TEST::StaticWordAddress;
std::string Int(int32_t value) { return "    59.38 i32 " + std::to_string(value) + "\n"; }
std::string Make(int32_t word, int32_t classId) {
  return At(word) + "    59.11\n    60.1 i32 " + std::to_string(classId) + " i32 0\n";
}
std::string Delete(int32_t word, int32_t classId) {
  return At(word) + "    59.11\n    60.2 i32 " + std::to_string(classId) + " i32 0\n";
}
// Method m of the object at the keeper's word (of a singleton class
// without one), with the pushed arguments of n bytes and the result into
// the static word (none for -1).
std::string Call(int32_t classId, bool singleton, int32_t method, const std::string& arguments, int32_t n,
                 int32_t resultWord = -1) {
  return (singleton ? "    59.11\n" : At(KEEPER)) + (resultWord < 0 ? "    59.11\n" : At(resultWord)) + arguments +
         "    60.0 i32 " + std::to_string(classId) + " i32 " + std::to_string(method) + " i32 " + std::to_string(n) +
         "\n";
}
// The object's word as a 4-byte argument.
std::string ObjectWord() { return At(OBJECT) + "    59.10\n"; }
// A save section's entry 1 of section "Kept": the value at the address.
std::string Section(const std::string& address, const char* op) {
  return address + "    59.11\n" + Literal(0, "Kept") + Int(1) + "    " + op + "\n";
}

int32_t TestClassId() { return KCOM::TEST_1::GetDescriptor()->GetClassId(); }

struct ROW {
  const char* name;
  // The engine class whose object keeps the value (made into KEEPER), or a
  // singleton class; 0 for the script machine's own places.
  int32_t keeperClass;
  bool singleton;
  std::string park;  // parks the object's word
  std::string read;  // reads it back into READ
  bool restart;      // the word is parked before a restart and read after it
};

class KeptScriptWords : public VM_MACHINE_TEST {
 protected:
  void SetUp() override {
    VM_MACHINE_TEST::SetUp();
    InitAllClassDescriptorsOnce();
    KCOM::TEST_1::GetDescriptor()->Init();
    // The game layer's start-up makes the configuration.
    SINT::GAME_CONFIG::Instance();
    m_installedSections = VM::SAVE_SECTION_ACCESS::Get();
    VM::SAVE_SECTION_ACCESS::Install(&m_sections);
  }
  void TearDown() override {
    ReleaseStaticObjects();
    VM::SAVE_SECTION_ACCESS::Install(m_installedSections);
    SINT::GAME_CONFIG::DeleteInstance();
    VM_MACHINE_TEST::TearDown();
    DATABASE::DeleteDynamicDatabase();
  }

  // The threads killed and the objects class 0's words name let go.
  static void ReleaseStaticObjects() {
    VM::SCHEDULER::KillAllThreads();
    if (VM::CLASS_VM* script = VM::CLASS_VM::GetClass(0); script != nullptr && script->GetStatics() != nullptr)
      for (int32_t w = OBJECT; w < WORD_COUNT; ++w)
        if (COM_HANDLE* handle = StaticHandle(0, w))
          VM::BindReference(script->GetStatics()->m_staticData + 4 * w, P32<COM_HANDLE>(handle).Raw(), 0);
  }
  static void SetWord(int32_t word, int32_t value) {
    std::memcpy(VM::CLASS_VM::GetClass(0)->GetStatics()->m_staticData + 4 * word, &value, 4);
  }
  // What a row left goes, the machine's stores with it.
  static void EndRow() {
    ReleaseStaticObjects();
    VM::DYNAMIC_ALLOCATOR::FreeAll();
    FreeMachineStores();
  }

  // The word the row's place holds.
  uint32_t Kept(const ROW& row) {
    switch (row.keeperClass) {
      case SINT::PAD::CLASS_ID: {
        COM_HANDLE* keeper = StaticHandle(0, KEEPER);
        const SINT::PAD* pad = keeper != nullptr ? SINT::PAD::From(COM_INSTANCE(keeper)) : nullptr;
        return pad != nullptr && !pad->GetUserValues().empty() ? static_cast<uint32_t>(pad->GetUserValues()[0]) : 0;
      }
      case M3D::VIEWPORT::CLASS_ID: {
        COM_HANDLE* keeper = StaticHandle(0, KEEPER);
        const auto* viewport = keeper != nullptr ? KCOM::OfClass<M3D::VIEWPORT>(keeper->GetCommunicator(0)) : nullptr;
        return viewport != nullptr ? static_cast<uint32_t>(viewport->GetGameTag()) : 0;
      }
      case M3D::SKELETON::CLASS_ID: {
        COM_HANDLE* keeper = StaticHandle(0, KEEPER);
        const auto* skeleton = keeper != nullptr ? KCOM::OfClass<M3D::SKELETON>(keeper->GetCommunicator(0)) : nullptr;
        return skeleton != nullptr ? static_cast<uint32_t>(skeleton->GetScriptValue()) : 0;
      }
      case SINT::GAME_CONFIG::CLASS_ID: {
        if (row.read.find(" i32 43 ") == std::string::npos)
          return static_cast<uint32_t>(SINT::GAME_CONFIG::Instance()->GetCounter());
        float values[4];
        SINT::GAME_CONFIG::Instance()->GetSecondValues(values);
        uint32_t word;
        std::memcpy(&word, &values[0], sizeof(word));
        return word;
      }
      default: break;
    }
    if (row.read.find("57.20") != std::string::npos) return static_cast<uint32_t>(VM::ScriptIntegerSlot());
    return static_cast<uint32_t>(m_sections.m_sections["Kept"][1].i);
  }

  FAKE_SAVE_SECTIONS m_sections;
  VM::SAVE_SECTION_ACCESS* m_installedSections = nullptr;
};

const std::vector<ROW>& Rows() {
  static const std::vector<ROW> rows = {
      {"a pad's user list (36, 38)", SINT::PAD::CLASS_ID, false,
       Call(SINT::PAD::CLASS_ID, false, SINT::PAD::METHOD_ADD_USER_VALUE, ObjectWord(), 4),
       Call(SINT::PAD::CLASS_ID, false, SINT::PAD::METHOD_GET_USER_VALUE, Int(0), 4, READ), false},
      {"a viewport's game tag (92, 93)", M3D::VIEWPORT::CLASS_ID, false,
       Call(M3D::VIEWPORT::CLASS_ID, false, 92, ObjectWord(), 4), Call(M3D::VIEWPORT::CLASS_ID, false, 93, "", 0, READ),
       false},
      {"a skeleton's script value (30, 31)", M3D::SKELETON::CLASS_ID, false,
       Call(M3D::SKELETON::CLASS_ID, false, 30, ObjectWord(), 4), Call(M3D::SKELETON::CLASS_ID, false, 31, "", 0, READ),
       false},
      {"the game configuration's counter (85, 86)", SINT::GAME_CONFIG::CLASS_ID, true,
       Call(SINT::GAME_CONFIG::CLASS_ID, true, 85, ObjectWord(), 4),
       Call(SINT::GAME_CONFIG::CLASS_ID, true, 86, "", 0, READ), false},
      {"the game configuration's second values (42, 43)", SINT::GAME_CONFIG::CLASS_ID, true,
       Call(SINT::GAME_CONFIG::CLASS_ID, true, 42, ObjectWord() + Int(0) + Int(0) + Int(0), 16),
       Call(SINT::GAME_CONFIG::CLASS_ID, true, 43, At(READ) + Int(0) + Int(0) + Int(0), 16), false},
      {"the script integer across a restart (57.19, 57.20)", 0, false,
       "    59.11\n    59.12\n" + ObjectWord() + "    57.19\n", "    59.11\n" + At(READ) + "    57.20\n", true},
      {"a save entry across a restart (12.13, 12.14)", 0, false, Section(At(OBJECT), "12.13"),
       Section(At(READ), "12.14"), true},
  };
  return rows;
}

// Method 0 (the entry) parks the word and lets the object go; with a
// restart, only when the test asked (the statics a restart makes anew ask
// nothing), then it restarts the machine. Method 1 reads the word back and
// makes a new object.
std::string Program(const ROW& row) {
  const std::string keeper = row.keeperClass != 0 && !row.singleton ? Make(KEEPER, row.keeperClass) : "";
  const std::string park = keeper + Make(OBJECT, TestClassId()) + row.park + Delete(OBJECT, TestClassId());
  std::string entry;
  if (row.restart)
    entry = At(PARK) + "    4.1 rel again\n" + park +
            "    59.11\n    59.12\n    57.5\n  again:\n";
  else
    entry = park;
  return "boot 0\nclass 0 Keeper\n  statics " + std::to_string(4 * WORD_COUNT) + "\n  method 0 entry\n" + entry +
         "    4.7\n  method 1\n" + row.read + Make(LATER, TestClassId()) + "    4.7\n";
}

TEST_F(KeptScriptWords, AWordParkedWhereTheEngineKeepsItNamesNoLaterObject) {
  MEM_POOL_HEADER* pool = GetComHandlePool();
  for (const ROW& row : Rows()) {
    SCOPED_TRACE(row.name);
    ReturnRetiredComHandles();
    VM::ScriptIntegerSlot() = -1;
    m_sections.m_sections.clear();
    // A configuration of its own: what a row before parked there (a record
    // the pool handed this row's object again) names nothing of this one.
    SINT::GAME_CONFIG::DeleteInstance();
    SINT::GAME_CONFIG::Instance();
    VM_LOG_CAPTURE log;
    Boot(Program(row));
    SetWord(PARK, 1);
    VM::SCHEDULER::SetRunFlag(true);
    const int32_t objects = KCOM::TEST_1::GetDescriptor()->GetHandleCount();
    Passes(1);
    ASSERT_FALSE(VM::SCHEDULER::IsBreaked());
    const uint32_t word = Kept(row);
    ASSERT_TRUE(pool->Contains(VM::OPERAND::Address(word))) << "no word parked";
    if (row.restart) {
      EXPECT_EQ(Static(0, PARK), 0) << "no restart";
      Passes(1);  // the second boot's entry, which parks nothing
    } else {
      VM::SCRIPT_MEMORY::SweepRetiredHandles();
    }
    ASSERT_FALSE(VM::SCHEDULER::IsBreaked());
    EXPECT_EQ(KCOM::TEST_1::GetDescriptor()->GetHandleCount(), objects);
    EXPECT_EQ(Kept(row), word);
    // The engine takes every free record.
    std::vector<COM_INSTANCE> engines;
    for (int32_t free = pool->GetFreeCount(); free > 0; --free)
      engines.push_back(COM_INSTANCE(KCOM::TEST_1::GetDescriptor()->CreateInstance()));
    VM::INTERPRETER* thread = VM::SCHEDULER::StartMethodThread(0, 1);
    ASSERT_NE(thread, nullptr);
    VM::SCHEDULER::RunThread(thread, 0);
    EXPECT_EQ(thread->GetState(), VM::INTERPRETER::END) << "the script stopped";
    EXPECT_FALSE(VM::SCHEDULER::IsBreaked());
    EXPECT_EQ(static_cast<uint32_t>(Static(0, READ)), word);
    EXPECT_NE(static_cast<uint32_t>(Static(0, LATER)), word) << "the script's new object took the parked record";
    const bool taken = std::any_of(engines.begin(), engines.end(), [&](const COM_INSTANCE& engine) {
      return VM::OPERAND::WordOf(engine.GetHandle()) == word;
    });
    EXPECT_FALSE(taken) << "an object of the engine took the parked record";
    EXPECT_FALSE(COM_HANDLE::IsHandleAddress(VM::OPERAND::Address(word))) << "the word names a live object";
    EXPECT_EQ(log.Failures(), 0);
    engines.clear();
    EndRow();
  }
}

}  // namespace KEPT_SCRIPT_WORDS_TESTS
}  // namespace VYN::TEST
