// The engine's manager link reaches the behaviour manager (created and
// deleted with the engine, advanced, prepared for display and purged), the
// collision manager (created, its switch read by the statistics), the physic
// manager (created, stepped, deleted), the 2D interface manager and the
// loading screen's service; the element link reaches the 2D elements.
#include <gtest/gtest.h>

#include "3DEngine/Sources/Behavior/BehaviorManager.h"
#include "3DEngine/Sources/Behavior/Controllers/Container/AnimationContainer.h"
#include "3DEngine/Sources/Collision/CollisionManager.h"
#include "3DEngine/Sources/Interface2D3D/IhmPolygons.h"
#include "3DEngine/Sources/Interface2D3D/InterfaceLinks.h"
#include "3DEngine/Sources/Interface2D3D/InterfaceManager.h"
#include "3DEngine/Sources/Interface2D3D/TextParser.h"
#include "3DEngine/Sources/M3D/EngineManagers3D.h"
#include "3DEngine/Sources/Physic/PhysicManager.h"
#include "3DEngine/Tests/SceneTestSupport.h"
#include "KernelCom/Sources/ComBasis/ModuleAbc.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::TEST {
namespace {

using M3D::BEHAVIOR_MANAGER;
using M3D::ENGINE_MANAGERS;
using M3D::ENGINE_MANAGERS_3D;

TEST(EngineManagersTest, TheBehaviourManagerLivesAndRunsThroughTheEngineLink) {
  BEHAVIOR_MANAGER::GetDescriptor()->Init();
  ENGINE_MANAGERS_3D link;
  // The link is a local object held through a global pointer, so each of these tests ends by
  // installing null.
  ENGINE_MANAGERS::Install(&link);
  ENGINE_MANAGERS& managers = ENGINE_MANAGERS::Get();

  managers.CreateBehaviorManager();
  BEHAVIOR_MANAGER* manager = BEHAVIOR_MANAGER::GetInstancePointer();
  ASSERT_NE(manager, nullptr);
  // A second creation must keep the existing manager rather than replace it, or pointers already
  // handed out would go stale.
  managers.CreateBehaviorManager();
  EXPECT_EQ(BEHAVIOR_MANAGER::GetInstancePointer(), manager) << "one manager";

  managers.UpdateBehaviors(1.0f);
  managers.PrepareBehaviorDisplay();
  managers.RefreshAnimatedNodes();
  managers.PurgeBehaviors();
  // Nothing was registered, so the update, the display preparation and the purge must all cope
  // with an empty manager.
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

// The loading screen's display callback runs through the link (the engine
// calls it once a frame), and the link answers whether a screen is up as the
// loading-screen service does; without hooks, nothing and false.
int32_t g_loadingDisplays = 0;
uint8_t g_loadingShown = 0;
// Stands in for the loading screen's drawing and only counts how often it is called.
int32_t CountDisplay(void*, void*, void*) {
  ++g_loadingDisplays;
  return 0;
}
// The answer travels through the result pointer as one byte; the returned 0 is not the answer.
int32_t AnswerShown(void*, void* result, void*) {
  *static_cast<uint8_t*>(result) = g_loadingShown;
  return 0;
}

TEST(EngineManagersTest, TheLoadingScreenIsDrawnAndAskedThroughTheEngineLink) {
  ENGINE_MANAGERS_3D link;
  ENGINE_MANAGERS::Install(&link);
  ENGINE_MANAGERS& managers = ENGINE_MANAGERS::Get();
  g_loadingDisplays = 0;
  // The fourth slot takes the display callback and the sixth the shown query. The others stay
  // null, as these two calls do not need them.
  LOADING_SCREEN_SERVICE::SetHooks(nullptr, nullptr, nullptr, &CountDisplay, nullptr, &AnswerShown);
  managers.RunLoadingScreenDisplay();
  EXPECT_EQ(g_loadingDisplays, 1);
  // The hook is asked afresh on each call, so a change of the global shows at once.
  for (uint8_t shown : {uint8_t{1}, uint8_t{0}}) {
    g_loadingShown = shown;
    EXPECT_EQ(managers.IsLoadingScreenShown(), shown != 0);
  }
  LOADING_SCREEN_SERVICE::SetHooks(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  managers.RunLoadingScreenDisplay();
  // Still 1: with the hooks removed the call runs nothing.
  EXPECT_EQ(g_loadingDisplays, 1);
  EXPECT_FALSE(managers.IsLoadingScreenShown());
  ENGINE_MANAGERS::Install(nullptr);
}

TEST(EngineManagersTest, ThePhysicManagerLivesAndStepsThroughTheEngineLink) {
  ENGINE_MANAGERS_3D link;
  ENGINE_MANAGERS::Install(&link);
  ENGINE_MANAGERS& managers = ENGINE_MANAGERS::Get();
  // Stepping before any manager exists must do nothing.
  managers.UpdatePhysics();
  managers.CreatePhysicManager();
  M3D::PHYSIC_MANAGER* manager = M3D::PHYSIC_MANAGER::GetInstancePointer();
  ASSERT_NE(manager, nullptr);
  managers.CreatePhysicManager();
  EXPECT_EQ(M3D::PHYSIC_MANAGER::GetInstancePointer(), manager) << "one manager";
  EXPECT_EQ(M3D::PHYSIC_MANAGER::GetDescriptor()->GetClassId(), M3D::PHYSIC_MANAGER::CLASS_ID);
  managers.UpdatePhysics();
  managers.DeletePhysicManager();
  EXPECT_EQ(M3D::PHYSIC_MANAGER::GetInstancePointer(), nullptr);
  // Deleting a second time must be harmless, as there is no manager left.
  managers.DeletePhysicManager();
  ENGINE_MANAGERS::Install(nullptr);
}

// Follows the collision manager from creation to destruction. Creating it has two effects outside
// the object, the animation container's snap hook and an entry in the update module list, and
// destroying it must undo both.
TEST(EngineManagersTest, TheCollisionManagerIsMadeByTheEngineLinkAndRunsAsItsModule) {
  ENGINE_MANAGERS_3D link;
  ENGINE_MANAGERS::Install(&link);
  ENGINE_MANAGERS& managers = ENGINE_MANAGERS::Get();
  EXPECT_FALSE(managers.IsCollisionOn()) << "no manager yet";
  managers.CreateCollisionManager();
  M3D::COLLISION_MANAGER* manager = M3D::COLLISION_MANAGER::GetInstancePointer();
  ASSERT_NE(manager, nullptr);
  EXPECT_TRUE(managers.IsCollisionOn());
  // The switch is read from the manager on each query, so the link answers false although the
  // manager still exists.
  manager->SetEnabled(false);
  EXPECT_FALSE(managers.IsCollisionOn());
  manager->SetEnabled(true);
  EXPECT_NE(M3D::ANIMATION_CONTAINER::GetSnapHook(), nullptr) << "the collision manager fills the snap hook";
  bool listed = false;
  // The entry must match in both object and priority; another module at 2001 would not count.
  for (int32_t i = 0; i < GetUpdateModuleCount(); ++i)
    if (GetUpdateModule(i)->object == manager && GetUpdateModule(i)->priority == 2001) listed = true;
  EXPECT_TRUE(listed) << "its module runs at priority 2001";
  // Destroyed directly through its class, not through the link as the other managers are.
  M3D::COLLISION_MANAGER::DestroyInstance();
  EXPECT_EQ(M3D::COLLISION_MANAGER::GetInstancePointer(), nullptr);
  EXPECT_EQ(M3D::ANIMATION_CONTAINER::GetSnapHook(), nullptr);
  // The old pointer is only compared here, never followed, as its object is gone.
  for (int32_t i = 0; i < GetUpdateModuleCount(); ++i) EXPECT_NE(GetUpdateModule(i)->object, manager);
  ENGINE_MANAGERS::Install(nullptr);
}

// The 2D interface's entries: the interface manager is created, advanced
// (its flags live one frame), drawn and deleted; symbols reach the parser.
TEST(EngineManagersTest, TheInterfaceManagerAndSymbolsRunThroughTheEngineLink) {
  M3D::INTERFACE_MANAGER::GetDescriptor()->Init();
  ENGINE_MANAGERS_3D link;
  ENGINE_MANAGERS::Install(&link);
  ENGINE_MANAGERS& managers = ENGINE_MANAGERS::Get();
  managers.CreateInterfaceManager();
  M3D::INTERFACE_MANAGER* manager = M3D::INTERFACE_MANAGER::GetInstancePointer();
  ASSERT_NE(manager, nullptr);
  // A single update clears the flag, so input flags have to be added again for every frame.
  manager->AddInputFlags(0x10);
  managers.UpdateInterfaces(0.1f);
  EXPECT_EQ(manager->GetInputFlags(), 0u);
  managers.CloseAllInterfaces();
  managers.RefreshScreenSize();
  managers.DeleteInterfaceManager();
  EXPECT_EQ(M3D::INTERFACE_MANAGER::GetInstancePointer(), nullptr);
  // With the manager deleted, these entries must return without doing anything.
  managers.UpdateInterfaces(0.1f);
  managers.CloseAllInterfaces();

  // The symbol table is static and may hold entries from elsewhere, so it is emptied before the
  // test counts on its contents.
  M3D::TEXT_PARSER::ClearSymbols();
  managers.RegisterTextSymbol(VYN_STRING("@A"), VYN_STRING("(1)"));
  std::string text = "@A";
  M3D::TEXT_PARSER::SubstituteSymbols(text);
  EXPECT_EQ(text, "(A)");
  managers.ClearTextSymbols();
  EXPECT_EQ(M3D::TEXT_PARSER::GetSymbolCount(), 0);
  ENGINE_MANAGERS::Install(nullptr);
}

// The display lists reach the elements through the element link.
class ElementLinkTest : public SceneTest {};

// Sets properties directly on a real quad and reads them back through the link, which is given
// only the instance handle and must find the element behind it. It then writes through the link
// and reads from the quad.
TEST_F(ElementLinkTest, TheElementLinkAnswersForRealElements) {
  M3D::IHM_ELEMENT_QUAD::GetClassDescriptor()->Init();
  M3D::IHM_ELEMENTS& elements = M3D::IHM_ELEMENTS_2D::Instance();
  COM_INSTANCE quad = New(M3D::IHM_ELEMENT_QUAD::GetClassDescriptor());
  auto* q = dynamic_cast<M3D::IHM_ELEMENT_QUAD*>(quad.GetCommunicatorConst());
  q->SetPriority(3.0f);
  q->SetPersistent(true);
  q->SetBelowInterfaces(false);
  // Starts clean, so that the 1 read below can only come from the link's call.
  q->SetDirty(0);
  EXPECT_EQ(elements.GetPriority(quad), 3.0f);
  EXPECT_TRUE(elements.IsPersistent(quad));
  EXPECT_FALSE(elements.CanGoUnderInterfaces(quad));
  elements.SetDirty(quad, true);
  EXPECT_EQ(q->IsDirty(), 1);
  // An invented address that is stored and compared but never followed. It is cleared again below,
  // before the quad is let go.
  elements.SetOwner3D(quad, reinterpret_cast<M3D::INTERFACE_3D*>(0x10));
  EXPECT_EQ(elements.GetOwner3D(quad), reinterpret_cast<M3D::INTERFACE_3D*>(0x10));
  elements.SetOwner3D(quad, nullptr);
  // Anything else answers as no element.
  EXPECT_EQ(elements.GetPriority(COM_INSTANCE()), 0.0f);
  EXPECT_TRUE(elements.CanGoUnderInterfaces(COM_INSTANCE()));
  // Instance release is held off while the kept handles and the class's own handles are dropped,
  // then turned back on so that later tests release as usual.
  SetComInstanceReleaseDisabled(true);
  m_held.clear();
  DropClassHandles(M3D::IHM_ELEMENT_QUAD::GetClassDescriptor());
  SetComInstanceReleaseDisabled(false);
}

}  // namespace
}  // namespace VYN::TEST
