// The ray caster as a script holds it: a value of its class in the script's
// own memory, built and taken apart by the machine, its results read by
// method number.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "3DEngine/Sources/SceneGraph/RayCaster/RayCaster.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/RayCastParameters.h"
#include "KernelCom/Sources/Database/Database.h"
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
  caster->GetQuery().hitObject = node;
  caster->GetQuery().bestDistance = 12.5f;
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

}  // namespace
}  // namespace VYN::TEST
