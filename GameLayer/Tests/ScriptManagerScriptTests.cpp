// Assembled byte code reaching the game layer's singletons by class id and
// method number: the script manager's pause (method 7) and the game
// configuration's methods, in one frame of the real module loop, where the
// script machine's module (3000) runs before the script manager's (4000).
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ModuleAbc.h"
#include "TestKit/Sources/GameLayerListFakes.h"
#include "VM/Tests/MachineTestSupport.h"

namespace VYN::TEST {
namespace {

using SINT::GAME_CONFIG;
using SINT::SCRIPT_MANAGER;

class ScriptManagerFromScripts : public VM_MACHINE_TEST {
 protected:
  static void SetUpTestSuite() {
    SINT::MODULE_SCRIPT_TYPES::Get();
    InitAllClassDescriptors();
  }
  void TearDown() override {
    SCRIPT_MANAGER::DeleteInstance();
    GAME_CONFIG::DeleteInstance();
    SCRIPT_MANAGER::Resume();
    VM::VM_OBJECT::DeleteInstance();
    VM_MACHINE_TEST::TearDown();
  }

  static std::string Address(int32_t word) {
    return "    59.47 i16 0\n    59.9 i32 " + std::to_string(4 * word) + "\n";
  }
  // A call of a singleton's method: no reference, the result at the static
  // word (none when negative), the pushed arguments of n bytes.
  static std::string Call(int32_t classId, int32_t method, const std::string& arguments, int32_t n,
                          int32_t resultWord = -1) {
    return "    59.11\n" + (resultWord >= 0 ? Address(resultWord) : std::string("    59.11\n")) + arguments +
           "    60.0 i32 " + std::to_string(classId) + " i32 " + std::to_string(method) + " i32 " +
           std::to_string(n) + "\n";
  }
  static std::string Int(int32_t value) { return "    59.38 i32 " + std::to_string(value) + "\n"; }
  static std::string Float(float value) { return Int(std::bit_cast<int32_t>(value)); }

  INSTALLED_GAME_LAYER_LISTS m_fakes;
};

TEST_F(ScriptManagerFromScripts, AScriptPausesTheGameAndSetsTheConfigurationWithinOneFrame) {
  const std::string code =
      Call(SCRIPT_MANAGER::CLASS_ID, SCRIPT_MANAGER::METHOD_PAUSE, "", 0) +
      Call(GAME_CONFIG::CLASS_ID, 72, Int(5000), 4) +         // the game clock
      Call(GAME_CONFIG::CLASS_ID, 27, Int(300), 4) +          // the threshold, clamped
      Call(GAME_CONFIG::CLASS_ID, 99, Float(150.0f), 4) +     // the percentage, clamped
      Call(GAME_CONFIG::CLASS_ID, 76, Int(-2) + Int(3) + Int(99), 12) +
      Call(GAME_CONFIG::CLASS_ID, 73, "", 0, 1) +             // the game clock into word 1
      Call(GAME_CONFIG::CLASS_ID, 28, "", 0, 2);              // the threshold into word 2
  Boot("boot 0\nclass 0 Game\n  statics 64\n  method 0 entry\n" + code + "    4.7\n");
  ASSERT_NE(VM::VM_OBJECT::CreateInstance(), nullptr);
  VM::SCHEDULER::SetRunFlag(true);
  ASSERT_NE(SCRIPT_MANAGER::Instance(), nullptr);
  // The machine's module comes first in the frame.
  int32_t machine = -1, manager = -1;
  for (int32_t i = 0; i < GetUpdateModuleCount(); ++i) {
    if (GetUpdateModulePriority(i) == VM::VM_OBJECT::MODULE_PRIORITY) machine = i;
    if (GetUpdateModulePriority(i) == SCRIPT_MANAGER::MODULE_PRIORITY) manager = i;
  }
  ASSERT_GE(machine, 0);
  ASSERT_GT(manager, machine);
  m_fakes.lists.calls.clear();

  UpdateModules();
  ASSERT_FALSE(VM::SCHEDULER::IsBreaked());
  // The script ran first: the script manager's steps of the same frame
  // already saw the pause.
  EXPECT_TRUE(SINT::AreUserActionsPaused());
  const std::vector<std::string> frame = {
      "PauseDialogAutomats",         "UpdateDialogAutomats paused", "UpdateMovies",
      "UpdateShots",                 "UpdateMovieSounds",           "UpdateEntityBehaviours",
      "UpdateRunningUserActions paused", "UpdateScriptTexts",     "UpdateScriptTimers",
      "UpdateTargetFollowingCameras", "UpdateMouseManipulators",  "UpdatePolyNodes",
      "UpdateScriptFx paused",       "UpdateCameraSystems paused", "UpdateGameplays",
      "UpdateCameraIcons"};
  EXPECT_EQ(m_fakes.lists.calls, frame);
  GAME_CONFIG* config = GAME_CONFIG::GetInstancePointer();
  EXPECT_EQ(Static(0, 1), 5000);
  EXPECT_EQ(config->GetThreshold(), 255);
  EXPECT_EQ(Static(0, 2), 255);
  EXPECT_EQ(config->GetPercentage(), 100.0f);
  EXPECT_EQ(config->GetStickKeyCode(-2, 3), 99);
}

}  // namespace
}  // namespace VYN::TEST
