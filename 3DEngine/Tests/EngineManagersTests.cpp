// The engine's manager link reaches the behaviour manager: created and
// deleted with the engine, advanced, prepared for display and purged.
#include <gtest/gtest.h>

#include "3DEngine/Sources/Behavior/BehaviorManager.h"
#include "3DEngine/Sources/M3D/EngineManagers3D.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"

namespace VYN::TEST {
namespace {

using M3D::BEHAVIOR_MANAGER;
using M3D::ENGINE_MANAGERS;
using M3D::ENGINE_MANAGERS_3D;

TEST(EngineManagersTest, TheBehaviourManagerLivesAndRunsThroughTheEngineLink) {
  BEHAVIOR_MANAGER::GetDescriptor()->Init();
  ENGINE_MANAGERS_3D link;
  ENGINE_MANAGERS::Install(&link);
  ENGINE_MANAGERS& managers = ENGINE_MANAGERS::Get();

  managers.CreateBehaviorManager();
  BEHAVIOR_MANAGER* manager = BEHAVIOR_MANAGER::GetInstancePointer();
  ASSERT_NE(manager, nullptr);
  managers.CreateBehaviorManager();
  EXPECT_EQ(BEHAVIOR_MANAGER::GetInstancePointer(), manager) << "one manager";

  managers.UpdateBehaviors(1.0f);
  managers.PrepareBehaviorDisplay();
  managers.RefreshAnimatedNodes();
  managers.PurgeBehaviors();
  EXPECT_EQ(manager->GetAnimatedNodeCount(), 0);

  managers.DeleteBehaviorManager();
  EXPECT_EQ(BEHAVIOR_MANAGER::GetInstancePointer(), nullptr);
  // Without a manager every entry does nothing.
  managers.UpdateBehaviors(1.0f);
  managers.PrepareBehaviorDisplay();
  managers.PurgeBehaviors();
  managers.DeleteBehaviorManager();
  EXPECT_EQ(BEHAVIOR_MANAGER::GetInstancePointer(), nullptr);
  ENGINE_MANAGERS::Install(nullptr);
}

}  // namespace
}  // namespace VYN::TEST
