// The engine's manager link reaches the behaviour manager (created and
// deleted with the engine, advanced, prepared for display and purged) and
// the collision manager (created, its switch read by the statistics).
#include <gtest/gtest.h>

#include "3DEngine/Sources/Behavior/BehaviorManager.h"
#include "3DEngine/Sources/Behavior/Controllers/Container/AnimationContainer.h"
#include "3DEngine/Sources/Collision/CollisionManager.h"
#include "3DEngine/Sources/M3D/EngineManagers3D.h"
#include "KernelCom/Sources/ComBasis/ModuleAbc.h"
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

TEST(EngineManagersTest, TheCollisionManagerIsMadeByTheEngineLinkAndRunsAsItsModule) {
  ENGINE_MANAGERS_3D link;
  ENGINE_MANAGERS::Install(&link);
  ENGINE_MANAGERS& managers = ENGINE_MANAGERS::Get();
  EXPECT_FALSE(managers.IsCollisionOn()) << "no manager yet";
  managers.CreateCollisionManager();
  M3D::COLLISION_MANAGER* manager = M3D::COLLISION_MANAGER::GetInstancePointer();
  ASSERT_NE(manager, nullptr);
  EXPECT_TRUE(managers.IsCollisionOn());
  manager->SetEnabled(false);
  EXPECT_FALSE(managers.IsCollisionOn());
  manager->SetEnabled(true);
  EXPECT_NE(M3D::ANIMATION_CONTAINER::GetSnapHook(), nullptr) << "the collision manager fills the snap hook";
  bool listed = false;
  for (int32_t i = 0; i < GetUpdateModuleCount(); ++i)
    if (GetUpdateModule(i)->object == manager && GetUpdateModule(i)->priority == 2001) listed = true;
  EXPECT_TRUE(listed) << "its module runs at priority 2001";
  M3D::COLLISION_MANAGER::DestroyInstance();
  EXPECT_EQ(M3D::COLLISION_MANAGER::GetInstancePointer(), nullptr);
  EXPECT_EQ(M3D::ANIMATION_CONTAINER::GetSnapHook(), nullptr);
  for (int32_t i = 0; i < GetUpdateModuleCount(); ++i) EXPECT_NE(GetUpdateModule(i)->object, manager);
  ENGINE_MANAGERS::Install(nullptr);
}

}  // namespace
}  // namespace VYN::TEST
