// The ray caster as a script holds it: a value of its class in the script's
// own memory, built and taken apart by the machine, its results read by
// method number.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "3DEngine/Sources/SceneGraph/RayCaster/RayCaster.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/RayCastParameters.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCore/Tests/FileTestSupport.h"
#include "VM/Sources/Class/ClassVm.h"
#include "VM/Sources/Interpreter/InstructionFamilies.h"
#include "VM/Tests/MachineTestSupport.h"

namespace VYN::TEST {
namespace {

using M3D::NODE;
using M3D::RAY_CASTER;

class RayCasterScript : public VM_MACHINE_TEST {
 protected:
  void SetUp() override {
    VM_MACHINE_TEST::SetUp();
    NODE::GetClassDescriptor()->Init();
    RAY_CASTER::GetClassDescriptor()->Init();
  }
  void TearDown() override {
    VM_MACHINE_TEST::TearDown();
    DATABASE::DeleteDynamicDatabase();
  }

  static std::string At(int32_t word) {
    return "    59.47 i16 0\n    59.9 i32 " + std::to_string(4 * word) + "\n";
  }
  // Method n of the caster at word `self`, its result at word `result`.
  static std::string Call(int32_t self, int32_t method, int32_t result) {
    return At(self) + At(result) + "    60.0 i32 " + std::to_string(RAY_CASTER::CLASS_ID) + " i32 " +
           std::to_string(method) + " i32 0\n";
  }
  static std::string Value(int32_t word, const char* operation) {
    return At(word) + "    59.11\n    " + operation + " i32 " + std::to_string(RAY_CASTER::CLASS_ID) + " i32 0\n";
  }
  static constexpr const char* PAUSE = "    59.11\n    59.12\n    59.38 i32 0\n    57.0\n";
  static uint8_t* Statics() { return VM::CLASS_VM::GetClass(0)->GetStatics()->m_staticData; }
};

// The script's caster takes one word, as the script's layout gives it: word
// 1 here, with the hit node's reference in word 2 and the hit flag in word
// 3. The node comes back as a counted reference that the machine lets go of
// with the thread, and writing it leaves the caster beside it whole.
TEST_F(RayCasterScript, TheHitNodeReachesTheScriptAndIsLetGoWithTheThread) {
  Boot("boot 0\nclass 0 Picker\n  statics 16\n  method 0 entry\n" + Value(1, "60.1") + PAUSE + Call(1, 10, 2) +
       Call(1, 8, 3) + PAUSE + Value(1, "60.2") + "    4.7\n");
  COM_INSTANCE node(NODE::GetClassDescriptor()->CreateInstance());
  COM_HANDLE* handle = node.GetHandle();
  ASSERT_NE(handle, nullptr);
  const uint32_t held = handle->GetReferenceCount();

  VM::SCHEDULER::SetRunFlag(true);
  Passes(1);
  ASSERT_FALSE(VM::SCHEDULER::IsBreaked());
  auto* caster = reinterpret_cast<RAY_CASTER*>(Statics() + 4);
  caster->GetQuery()->hitObject = node;
  caster->GetQuery()->bestDistance = 12.5f;
  EXPECT_EQ(handle->GetReferenceCount(), held + 1);

  Passes(1);
  ASSERT_FALSE(VM::SCHEDULER::IsBreaked());
  uint32_t word = 0;
  std::memcpy(&word, Statics() + 8, 4);
  EXPECT_EQ(VM::OPERAND::Address(word), reinterpret_cast<uint8_t*>(handle));
  EXPECT_EQ(Statics()[12], 1) << "method 8: a hit";
  EXPECT_EQ(caster->GetHitNode().GetHandle(), handle) << "the caster is whole";
  EXPECT_EQ(caster->GetDistance(), 12.5f);
  EXPECT_EQ(handle->GetReferenceCount(), held + 2);

  Passes(1);
  EXPECT_FALSE(VM::SCHEDULER::IsBreaked());
  EXPECT_EQ(VM::SCHEDULER::GetThreadCount(), 0);
  // The caster let go of its query's hit, the thread of the script's copy.
  EXPECT_EQ(handle->GetReferenceCount(), held);
}

// The script's word is all a caster is in script memory, and the script may
// write any word there. A word that names no live caster reaches no engine
// memory: each method on it is warned and answers as a reset query (no hit,
// the greatest distance, a null node), a cast does nothing, and the thread
// goes on.
TEST_F(RayCasterScript, AWordNamingNoLiveCasterAnswersAsAResetQueryAndReachesNoMemory) {
  constexpr int32_t kBlockBytes = 96;
  constexpr uint8_t kPattern = 0xA5;
  std::unique_ptr<uint8_t[]> block(new uint8_t[kBlockBytes]);
  uint32_t freedHandle = 0;
  {
    RAY_CASTER gone;
    freedHandle = gone.GetHandle();
  }
  struct ROW {
    const char* name;
    uint32_t word;
  };
  const ROW rows[] = {
      {"a value never made", 0},
      {"an engine heap block's address", VM::OPERAND::WordOf(block.get())},
      {"the handle of a deleted caster", freedHandle},
      {"a word the script made up", 0x7FFF0003u},
  };
  for (const ROW& row : rows) {
    SCOPED_TRACE(row.name);
    std::memset(block.get(), kPattern, kBlockBytes);
    Boot("boot 0\nclass 0 Picker\n  statics 40\n  method 0 entry\n" + Call(1, 7, 2) + Call(1, 8, 2) +
         Call(1, 11, 3) + Call(1, 10, 4) + Call(1, 9, 5) + "    4.7\n");
    uint8_t* statics = Statics();
    std::memset(statics, 0x5A, 40);
    std::memcpy(statics + 4, &row.word, 4);
    std::memset(statics + 16, 0, 4);
    const int32_t live = RAY_CASTER::GetLiveCount();
    TEST::LOG_CAPTURE log;
    VM::SCHEDULER::SetRunFlag(true);
    Passes(1);
    EXPECT_FALSE(VM::SCHEDULER::IsBreaked());
    EXPECT_EQ(VM::SCHEDULER::GetThreadCount(), 0);
    for (int32_t i = 0; i < kBlockBytes; ++i) ASSERT_EQ(block[static_cast<size_t>(i)], kPattern) << "byte " << i;
    EXPECT_EQ(statics[8], 0) << "method 8: no hit";
    float distance = 0.0f;
    std::memcpy(&distance, statics + 12, 4);
    EXPECT_EQ(distance, RAY_CAST_PARAMETERS::NO_HIT);
    uint32_t node = 1;
    std::memcpy(&node, statics + 16, 4);
    EXPECT_EQ(node, 0u) << "method 10: no node";
    float point[3] = {1, 1, 1};
    std::memcpy(point, statics + 20, sizeof(point));
    EXPECT_EQ(point[0] + point[1] + point[2], 0.0f) << "method 9: the origin";
    EXPECT_EQ(log.Count("names no live caster"), 5) << "one warning a call";
    EXPECT_EQ(log.Count("engine class 2030, method 7"), 1);
    EXPECT_EQ(log.Failures(), 0);
    EXPECT_EQ(RAY_CASTER::GetLiveCount(), live);
    VM::SCHEDULER::KillAllThreads();
    VM::SCHEDULER::CleanUpEndedThreads();
    VM::SCHEDULER::SetRunFlag(false);
    FreeMachineStores();
  }
}

// Scripts copy values byte by byte: a caster copied and both copies
// deleted frees its query once; the second deletion is warned and frees
// nothing, and the copy's word names nothing after the first.
TEST_F(RayCasterScript, ACasterCopiedAsBytesAndBothDeletedFreesItsQueryOnce) {
  Boot("boot 0\nclass 0 Picker\n  statics 16\n  method 0 entry\n" + Value(1, "60.1") + PAUSE + Value(1, "60.2") +
       PAUSE + Call(2, 8, 3) + Value(2, "60.2") + "    4.7\n");
  const int32_t live = RAY_CASTER::GetLiveCount();
  TEST::LOG_CAPTURE log;
  VM::SCHEDULER::SetRunFlag(true);
  Passes(1);
  ASSERT_FALSE(VM::SCHEDULER::IsBreaked());
  EXPECT_EQ(RAY_CASTER::GetLiveCount(), live + 1);
  uint8_t* statics = Statics();
  std::memcpy(statics + 8, statics + 4, 4);
  uint32_t handle = 0;
  std::memcpy(&handle, statics + 8, 4);
  EXPECT_NE(RAY_CASTER::QueryOfHandle(handle), nullptr) << "the copy names the same query";

  Passes(1);
  EXPECT_EQ(RAY_CASTER::GetLiveCount(), live);
  EXPECT_EQ(RAY_CASTER::QueryOfHandle(handle), nullptr) << "nothing after the first deletion";
  Passes(1);
  EXPECT_FALSE(VM::SCHEDULER::IsBreaked());
  EXPECT_EQ(VM::SCHEDULER::GetThreadCount(), 0);
  EXPECT_EQ(RAY_CASTER::GetLiveCount(), live);
  EXPECT_EQ(statics[12], 0) << "the copy answers no hit";
  EXPECT_EQ(log.Count("the ray caster being deleted holds"), 1);
  EXPECT_EQ(log.Failures(), 0);
}

// A script makes and deletes a caster over and over, reusing one slot of
// the table: the handle it copied at the start never names a later query,
// however many generations the slot goes through (a slot is retired before
// its generation comes round).
TEST_F(RayCasterScript, AHandleKeptFromTheStartNamesNoLaterCaster) {
  Boot("boot 0\nclass 0 Picker\n  statics 16\n  method 0 entry\n" + Value(1, "60.1") + PAUSE + Value(1, "60.2") +
       "    59.58 i32 65534\n  again:\n" + Value(1, "60.1") + Value(1, "60.2") + "    59.59 rel again i32 0\n" +
       Value(1, "60.1") + PAUSE + Value(1, "60.2") + "    4.7\n");
  const int32_t live = RAY_CASTER::GetLiveCount();
  VM::SCHEDULER::SetRunFlag(true);
  Passes(1);
  ASSERT_FALSE(VM::SCHEDULER::IsBreaked());
  uint32_t first = 0;
  std::memcpy(&first, Statics() + 4, 4);
  ASSERT_NE(RAY_CASTER::QueryOfHandle(first), nullptr);
  Passes(1);
  ASSERT_FALSE(VM::SCHEDULER::IsBreaked());
  EXPECT_EQ(RAY_CASTER::GetLiveCount(), live + 1);
  uint32_t last = 0;
  std::memcpy(&last, Statics() + 4, 4);
  EXPECT_NE(RAY_CASTER::QueryOfHandle(last), nullptr);
  EXPECT_NE(last, first);
  EXPECT_EQ(RAY_CASTER::QueryOfHandle(first), nullptr) << "the first handle names the last caster's query";
  Passes(1);
  EXPECT_EQ(RAY_CASTER::GetLiveCount(), live);
  EXPECT_EQ(VM::SCHEDULER::GetThreadCount(), 0);
}

}  // namespace
}  // namespace VYN::TEST
