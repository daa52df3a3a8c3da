// One frame of the script manager with every step observable: the recording
// lists, a world whose zone is entered (its handlers run in the worlds'
// step) and a running viewport-list animation (advanced by the DISPLAY
// step). Each list step notes how many world and animation events there
// were when it ran, so the two steps without lists of their own are placed
// among the others; the game clock comes last.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GameLayer/Sources/Display/Display.h"
#include "GameLayer/Sources/Display/ViewportListAnim.h"
#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "GameLayer/Sources/World/World.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ModuleAbc.h"
#include "TestKit/Sources/FakeTime.h"
#include "TestKit/Sources/GameLayerListFakes.h"
#include "TestKit/Sources/ViewportListAnimFake.h"
#include "TestKit/Sources/WorldFakes.h"

namespace VYN::TEST {
namespace {

using SINT::GAME_CONFIG;
using SINT::SCRIPT_MANAGER;

// The lists, each step tagged with the world events, the animation events
// and the game clock seen when it ran.
class TAGGING_LISTS : public RECORDING_GAME_LAYER_LISTS {
 public:
  void UpdateDialogAutomats() override { Tag("1"); }
  void UpdateMovies() override { Tag("2"); }
  void UpdateShots() override { Tag("3"); }
  void UpdateMovieSounds() override { Tag("4"); }
  void UpdateEntityBehaviours() override { Tag("5"); }
  void UpdateRunningUserActions() override { Tag("7"); }
  void UpdateScriptTexts() override { Tag("8"); }
  void UpdateScriptTimers() override { Tag("9"); }
  void UpdateTargetFollowingCameras() override { Tag("10"); }
  void UpdateMouseManipulators() override { Tag("11"); }
  void UpdatePolyNodes() override { Tag("12"); }
  void UpdateScriptFx() override { Tag("13"); }
  void UpdateCameraSystems() override { Tag("15"); }
  void UpdateGameplays() override { Tag("16"); }
  void UpdateCameraIcons() override { Tag("17"); }

  struct TAG {
    std::string step;
    size_t worldEvents, animEvents;
    int32_t clock;
  };
  std::vector<TAG> tags;

 private:
  void Tag(const char* step) {
    const GAME_CONFIG* config = GAME_CONFIG::GetInstancePointer();
    tags.push_back({step, WorldEvents().size(), RECORDING_VIEWPORT_LIST_ANIM::Events().size(),
                    config != nullptr ? config->GetGameClock() : -1});
  }
};

void InstallTagging(TAGGING_LISTS* l) { INSTALLED_GAME_LAYER_LISTS::Install(l); }

TEST(ScriptManagerFrame, TheEighteenStepsRunInOrder) {
  static const bool initialised = [] {
    SINT::MODULE_SCRIPT_TYPES::Get();
    InitAllClassDescriptors();
    return true;
  }();
  (void)initialised;
  FAKE_TIME* time = FAKE_TIME::Install(1000.0f);
  time->UpdateAt(1000.0f);
  const RESTORED_GAME_LAYER_LISTS programLists;
  TAGGING_LISTS lists;
  InstallTagging(&lists);
  RECORDING_VIEWPORT_LIST_ANIM::Reset();
  SINT::VIEWPORT_LIST_ANIM::SetFactory(&RECORDING_VIEWPORT_LIST_ANIM::Create);
  {
    INSTALLED_WORLD_FAKES worldFakes;
    SCRIPT_MANAGER::Instance();
    ASSERT_NE(SINT::DISPLAY::GetInstancePointer(), nullptr);
    ASSERT_TRUE(SINT::DISPLAY::GetInstancePointer()->PlayViewportListAnim(COM_INSTANCE(), COM_INSTANCE(), 0, 0, 500));

    COM_INSTANCE world;
    ASSERT_TRUE(world.CreateNewFromDescriptor(SINT::WORLD::GetClassDescriptor(), VYN_STRING("")));
    const COM_INSTANCE zone = TEST_SCRIPT_ENTITY::Create();
    TEST_SCRIPT_ENTITY::Of(zone)->zone = true;
    TEST_SCRIPT_ENTITY::Of(zone)->active = true;
    TEST_SCRIPT_ENTITY::Of(zone)->minX = 0.0f;
    TEST_SCRIPT_ENTITY::Of(zone)->maxX = 10.0f;
    const COM_INSTANCE entity = TEST_SCRIPT_ENTITY::Create();
    TEST_SCRIPT_ENTITY::Of(entity)->flags = SINT::WORLD::ENTITY_TRIGGERS_ZONES;
    TEST_SCRIPT_ENTITY::Of(entity)->MakeNode(-5.0f, 0.0f);
    SINT::WORLD::From(world)->AddEntity(zone);
    SINT::WORLD::From(world)->AddEntity(entity);
    TEST_SCRIPT_ENTITY::Of(entity)->Place(5.0f, 0.0f);
    WorldEvents().clear();
    RECORDING_VIEWPORT_LIST_ANIM::Events().clear();
    lists.tags.clear();

    time->UpdateAt(1040.0f);
    UpdateModules();
    const GAME_CONFIG* config = GAME_CONFIG::GetInstancePointer();
    EXPECT_EQ(config->GetGameClock(), 40);

    std::vector<std::string> steps;
    for (const auto& tag : lists.tags) steps.push_back(tag.step);
    EXPECT_EQ(steps, (std::vector<std::string>{"1", "2", "3", "4", "5", "7", "8", "9", "10", "11", "12", "13", "15",
                                               "16", "17"}));
    ASSERT_EQ(lists.tags.size(), 15u);
    // The worlds' step (6) between 5 and 7: the zone's handlers ran there.
    const auto& before6 = lists.tags[4];
    const auto& after6 = lists.tags[5];
    EXPECT_EQ(before6.worldEvents, 0u);
    EXPECT_GT(after6.worldEvents, 0u);
    EXPECT_EQ(lists.tags.back().worldEvents, after6.worldEvents);
    bool entered = false;
    for (const std::string& event : WorldEvents()) entered |= event.rfind("OnEntityEnter", 0) == 0;
    EXPECT_TRUE(entered);
    // The DISPLAY step (14) between 13 and 15: the animation advanced there.
    const auto& before14 = lists.tags[11];
    const auto& after14 = lists.tags[12];
    EXPECT_EQ(before14.animEvents, 0u);
    EXPECT_EQ(after14.animEvents, 1u);
    EXPECT_EQ(RECORDING_VIEWPORT_LIST_ANIM::Events(), (std::vector<std::string>{"update 1"}));
    // The clock (18) after every other step.
    for (const auto& tag : lists.tags) EXPECT_EQ(tag.clock, 0) << tag.step;

    SCRIPT_MANAGER::DeleteInstance();
    GAME_CONFIG::DeleteInstance();
    SINT::WORLD::ClearZoneEvents();
  }
  SINT::VIEWPORT_LIST_ANIM::SetFactory(nullptr);
  RECORDING_VIEWPORT_LIST_ANIM::Reset();
  KCORE::TIME::Release();
}

}  // namespace
}  // namespace VYN::TEST
