// Assembled byte code reaching a world by class id and method number: the
// script creates a world into a reference, asks for its root node (method
// 22) and adds an area of its own creation (method 18) in one frame of the
// real module loop, whose worlds' step then publishes the area.
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "3DEngine/Sources/M3D/EngineLinks.h"
#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "GameLayer/Sources/World/World.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ModuleAbc.h"
#include "TestKit/Sources/GameLayerListFakes.h"
#include "VM/Sources/Class/ClassVm.h"
#include "VM/Sources/Interpreter/InstructionFamilies.h"
#include "VM/Sources/Interpreter/Interpreter.h"
#include "VM/Tests/MachineTestSupport.h"

namespace VYN::TEST {
namespace {

using SINT::WORLD;

class WorldFromScripts : public VM_MACHINE_TEST {
 protected:
  static void SetUpTestSuite() {
    SINT::MODULE_SCRIPT_TYPES::Get();
    InitAllClassDescriptors();
  }
  void TearDown() override {
    SINT::SCRIPT_MANAGER::DeleteInstance();
    SINT::GAME_CONFIG::DeleteInstance();
    VM::VM_OBJECT::DeleteInstance();
    VM_MACHINE_TEST::TearDown();
  }

  static std::string Address(int32_t word) {
    return "    59.47 i16 0\n    59.9 i32 " + std::to_string(4 * word) + "\n";
  }
  static std::string Reserve(int32_t word) {
    return "    59.38 i32 " + std::to_string(static_cast<int32_t>(VM::INTERPRETER::WORD_RESERVED)) + "\n" +
           Address(word) + "    59.46\n";
  }
  // An engine object of the class created into the reference at the word.
  static std::string Create(int32_t word, int32_t classId) {
    return Address(word) + "    59.11\n    60.1 i32 " + std::to_string(classId) + " i32 0\n";
  }
  // Method n of the object at the reference word, its result at the result
  // word (none when negative), with the pushed arguments of n bytes.
  static std::string Call(int32_t word, int32_t classId, int32_t method, const std::string& arguments, int32_t n,
                          int32_t resultWord = -1) {
    return Address(word) + (resultWord >= 0 ? Address(resultWord) : std::string("    59.11\n")) + arguments +
           "    60.0 i32 " + std::to_string(classId) + " i32 " + std::to_string(method) + " i32 " +
           std::to_string(n) + "\n";
  }
  static COM_HANDLE* HandleAt(int32_t word) {
    auto* handle = reinterpret_cast<COM_HANDLE*>(VM::OPERAND::Address(static_cast<uint32_t>(Static(0, word))));
    return COM_HANDLE::IsHandleAddress(handle) ? handle : nullptr;
  }

  INSTALLED_GAME_LAYER_LISTS m_fakes;
};

TEST_F(WorldFromScripts, AScriptMakesAWorldAndAsksForItsRootNode) {
  const std::string code = Reserve(0) + Reserve(1) + Create(0, WORLD::CLASS_ID) +
                           Call(0, WORLD::CLASS_ID, WORLD::METHOD_GET_ROOT_NODE, "", 0, 1);
  // The thread sleeps after the calls: the answer it holds is looked at
  // before the thread ends and lets it go.
  Boot("boot 0\nclass 0 Game\n  statics 64\n  method 0 entry\n" + code +
       "    59.11\n    59.12\n    59.38 i32 100\n    57.0\n    4.7\n");
  ASSERT_NE(VM::VM_OBJECT::CreateInstance(), nullptr);
  VM::SCHEDULER::SetRunFlag(true);
  ASSERT_NE(SINT::SCRIPT_MANAGER::Instance(), nullptr);

  UpdateModules();
  ASSERT_FALSE(VM::SCHEDULER::IsBreaked());
  COM_HANDLE* world = HandleAt(0);
  ASSERT_NE(world, nullptr);
  WORLD* made = WORLD::From(COM_INSTANCE(world));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(WORLD::GetWorlds().size(), 1u);
  COM_HANDLE* root = HandleAt(1);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root, made->GetRootNode().GetHandle());
  // The thread's answer goes with it; the world goes with the script's
  // reference to it.
  VM::SCHEDULER::KillAllThreads();
  std::launder(reinterpret_cast<COM_INSTANCE*>(VM::CLASS_VM::GetClass(0)->GetStatics()->m_staticData))->Clear();
  EXPECT_TRUE(WORLD::GetWorlds().empty());
}

}  // namespace
}  // namespace VYN::TEST
