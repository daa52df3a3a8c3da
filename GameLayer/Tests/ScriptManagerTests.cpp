// The script manager: its creation and the game layer it brings up, the 18
// steps of one frame run by the real module loop, the game time step, the
// game clock, pause and resume, the clear-all, and the game layer's type
// module with its slice of the class-id table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/Input/InputManager.h"
#include "GameLayer/Sources/Motion/AnimAbc.h"
#include "GameLayer/Sources/Movie/MoviePlayableAbc.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "GameLayer/Sources/Sound/ScriptSound.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/GlobalVariable.h"
#include "KernelCom/Sources/ComBasis/ModuleAbc.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "TestKit/Sources/FakeTime.h"
#include "TestKit/Sources/GameLayerListFakes.h"

namespace VYN::TEST {
namespace {

using SINT::GAME_CONFIG;
using SINT::SCRIPT_MANAGER;
using STEPS = std::vector<std::string>;

// What one frame runs, in order, while the game runs (the worlds and the
// DISPLAY singleton have no lists here; the clock is looked at apart).
const STEPS kFrame = {"UpdateDialogAutomats",   "UpdateMovies",         "UpdateShots",
                      "UpdateMovieSounds",      "UpdateEntityBehaviours", "UpdateRunningUserActions",
                      "UpdateScriptTexts",      "UpdateScriptTimers",   "UpdateTargetFollowingCameras",
                      "UpdateMouseManipulators", "UpdatePolyNodes",     "UpdateScriptFx",
                      "UpdateCameraSystems",    "UpdateGameplays",      "UpdateCameraIcons"};

class ScriptManagerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SINT::MODULE_SCRIPT_TYPES::Get();
    InitAllClassDescriptors();
  }
  void SetUp() override {
    m_time = FAKE_TIME::Install(1000.0f);
    m_time->UpdateAt(1000.0f);
  }
  void TearDown() override {
    SCRIPT_MANAGER::DeleteInstance();
    GAME_CONFIG::DeleteInstance();
    SCRIPT_MANAGER::Resume();
    KCORE::TIME::Release();
  }

  // The entries of the first per-frame list of that priority.
  static int32_t ModuleEntries(int32_t priority) {
    int32_t n = 0;
    for (int32_t i = 0; i < GetUpdateModuleCount(); ++i) n += GetUpdateModulePriority(i) == priority ? 1 : 0;
    return n;
  }
  // One frame of the application: the time source's step, then the module
  // loop.
  void Frame(float ms) {
    m_time->UpdateAt(ms);
    UpdateModules();
  }

  FAKE_TIME* m_time = nullptr;
  INSTALLED_GAME_LAYER_LISTS m_fakes;
};

TEST_F(ScriptManagerTest, CreationBuildsTheGameLayerInOrderAndRegistersTheModule) {
  ASSERT_EQ(GAME_CONFIG::GetInstancePointer(), nullptr);
  ASSERT_NE(SCRIPT_MANAGER::Instance(), nullptr);
  EXPECT_NE(GAME_CONFIG::GetInstancePointer(), nullptr) << "the configuration comes first";
  EXPECT_EQ(m_fakes.lists.calls, (STEPS{"CreateTargetCameraList", "CreateInputManager", "CreatePathWorkPool",
                                        "ReserveRunningUserActions"}));
  EXPECT_EQ(ModuleEntries(SCRIPT_MANAGER::MODULE_PRIORITY), 1);
  bool pausable = false;
  for (int32_t i = 0; i < GetPausableClassCount(); ++i) pausable |= GetPausableClass(i) == SCRIPT_MANAGER::GetDescriptor();
  EXPECT_TRUE(pausable);
  GLOBAL_VARIABLE* global = FindGlobalVariable(SCRIPT_MANAGER::CLASS_ID);
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(global->GetName(), VYN_STRING("SCRIPT_MANAGER"));
  EXPECT_EQ(global->GetObjectPointer(), SCRIPT_MANAGER::GetInstancePointer());
}

TEST_F(ScriptManagerTest, OneFrameRunsTheStepsInOrderAndTheClockLast) {
  SCRIPT_MANAGER::Instance();
  m_fakes.lists.calls.clear();
  GAME_CONFIG* config = GAME_CONFIG::GetInstancePointer();
  EXPECT_EQ(config->GetLastClockReading(), 1000);
  Frame(1040.7f);
  EXPECT_EQ(m_fakes.lists.calls, kFrame);
  EXPECT_EQ(config->GetGameClock(), 40) << "1040.7 truncated, less the reading at creation";
  EXPECT_EQ(config->GetLastClockReading(), 1040);
  Frame(1100.0f);
  EXPECT_EQ(config->GetGameClock(), 100);
  // Past 2^31 ms the readings wrap like the 32-bit clock; the clock still
  // adds the difference.
  m_time->UpdateAt(4294967296.0f + 1024.0f);
  UpdateModules();
  m_time->UpdateAt(4294967296.0f + 2048.0f);
  config->SetGameClock(0);
  UpdateModules();
  EXPECT_EQ(config->GetGameClock(), 1024);
}

TEST_F(ScriptManagerTest, GameTimeStepIsTheClampedScaledDelta) {
  EXPECT_EQ(SINT::GameTimeStepOf(-1.0f), 0.0f);
  EXPECT_EQ(SINT::GameTimeStepOf(4.0f), 100.0f);
  EXPECT_EQ(SINT::GameTimeStepOf(3.0f), 100.0f);
  EXPECT_FLOAT_EQ(SINT::GameTimeStepOf(1.5f), 50.0f);
  EXPECT_EQ(SINT::ClampedFrameTimeOf(-1.0f), 0.0f);
  EXPECT_EQ(SINT::ClampedFrameTimeOf(4.0f), 99.999985f);
  EXPECT_LT(SINT::ClampedFrameTimeOf(4.0f), 100.0f);
  // Through the main clock: a frame of 200 ms counts six reference frames,
  // clamped to three.
  m_time->UpdateAt(1200.0f);
  EXPECT_EQ(SINT::GetGameTimeStepMs(), 100.0f);
  EXPECT_EQ(SINT::GetClampedFrameTimeMs(), 99.999985f);
  m_time->UpdateAt(1220.0f);
  EXPECT_FLOAT_EQ(SINT::GetGameTimeStepMs(), 20.0f);
}

TEST_F(ScriptManagerTest, PausedOnlyAutomataUserActionsCameraSystemsAndChoiceInputStandStill) {
  SCRIPT_MANAGER::Instance();
  KCOM::SINGLETON_DESCRIPTOR* descriptor = SCRIPT_MANAGER::GetDescriptor();
  // Twice through the object model's pause of every pausable class, once
  // by script method 7 itself.
  PauseAllClasses();
  descriptor->CallMethod(SCRIPT_MANAGER::METHOD_PAUSE, descriptor->GetInstancePointer(), nullptr, nullptr);
  EXPECT_TRUE(SINT::AreUserActionsPaused());
  EXPECT_TRUE(SINT::AreCameraSystemsFrozen());
  EXPECT_TRUE(SINT::IsChoiceInputPaused());
  m_fakes.lists.calls.clear();
  Frame(1100.0f);
  STEPS paused = kFrame;
  for (std::string& step : paused)
    if (step == "UpdateDialogAutomats" || step == "UpdateRunningUserActions" || step == "UpdateScriptFx" ||
        step == "UpdateCameraSystems")
      step += " paused";
  EXPECT_EQ(m_fakes.lists.calls, paused);
  EXPECT_EQ(GAME_CONFIG::GetInstancePointer()->GetGameClock(), 100) << "the clock goes on";
  // One resume undoes both pauses.
  descriptor->CallMethod(SCRIPT_MANAGER::METHOD_RESUME, descriptor->GetInstancePointer(), nullptr, nullptr);
  EXPECT_FALSE(SINT::AreUserActionsPaused());
  EXPECT_FALSE(SINT::AreCameraSystemsFrozen());
  EXPECT_FALSE(SINT::IsChoiceInputPaused());
  m_fakes.lists.calls.clear();
  Frame(1140.0f);
  EXPECT_EQ(m_fakes.lists.calls, kFrame);
}

TEST_F(ScriptManagerTest, DeletingClearsTheGameLayerAndStopsTheFrameAtOnce) {
  SCRIPT_MANAGER::Instance();
  m_fakes.lists.calls.clear();
  SCRIPT_MANAGER::DeleteInstance();
  EXPECT_EQ(m_fakes.lists.calls,
            (STEPS{"DeleteTargetCameraList", "DeleteInputManager", "ClearRunningMovies", "ClearRunningShots",
                   "ClearMovieSoundLists", "ClearRunningUserActions", "StopAllDialogAutomats", "ClearCameraSystems",
                   "ClearCameraIcons", "ClearScriptTimers", "ClearMouseManipulators", "ClearPolyNodes",
                   "ClearBehaviourUpdateList", "ClearStickInputState", "ClearChooseActionState"}));
  EXPECT_EQ(ModuleEntries(SCRIPT_MANAGER::MODULE_PRIORITY), 0);
  m_fakes.lists.calls.clear();
  Frame(1100.0f);
  EXPECT_TRUE(m_fakes.lists.calls.empty());
  // Created again, it registers again.
  SCRIPT_MANAGER::Instance();
  EXPECT_EQ(ModuleEntries(SCRIPT_MANAGER::MODULE_PRIORITY), 1);
  m_fakes.lists.calls.clear();
  Frame(1140.0f);
  EXPECT_EQ(m_fakes.lists.calls, kFrame);
}

TEST_F(ScriptManagerTest, WithoutListsAFrameRunsOnlyTheClock) {
  SCRIPT_MANAGER::Instance();
  INSTALLED_GAME_LAYER_LISTS::Install(nullptr);  // the fixture's fakes put back the program's lists
  Frame(1100.0f);
  EXPECT_EQ(GAME_CONFIG::GetInstancePointer()->GetGameClock(), 100);
  SCRIPT_MANAGER::DeleteInstance();
}

// ---------------------------------------------------------------- type module

TEST_F(ScriptManagerTest, TheTypeModuleListsTheBuiltClassesInRegistrationOrder) {
  SINT::MODULE_SCRIPT_TYPES& module = SINT::MODULE_SCRIPT_TYPES::Get();
  EXPECT_EQ(module.GetDescriptorCapacity(), SINT::MODULE_SCRIPT_TYPES::DESCRIPTOR_ROOM);
  ASSERT_GT(module.GetDescriptorCount(), 0);
  // Each built class's place in the full order, rising.
  int32_t previous = -1;
  for (int32_t i = 0; i < module.GetDescriptorCount(); ++i) {
    const int32_t id = module.GetDescriptor(i)->GetClassId();
    int32_t place = -1;
    for (int32_t j = 0; j < SINT::MODULE_SCRIPT_TYPES::CLASS_COUNT; ++j)
      if (SINT::MODULE_SCRIPT_TYPES::REGISTRATION_ORDER[j].classId == id) place = j;
    EXPECT_GT(place, previous) << "class " << id;
    previous = place;
  }
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < module.GetDescriptorCount(); ++i) ids.push_back(module.GetDescriptor(i)->GetClassId());
  for (int32_t id : {4019, 4024, 4040, 4096})
    EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << "class " << id;
  // Every class of the order that is built (its descriptor is among the
  // program's communicator classes) is in the module: a class left out is
  // one that scripts cannot name.
  for (int32_t i = 0; i < KCOM::GetCommunicatorClassCount(); ++i) {
    const int32_t id = KCOM::GetCommunicatorClassAt(i)->GetClassId();
    for (const SINT::MODULE_SCRIPT_TYPES::REGISTRATION& row : SINT::MODULE_SCRIPT_TYPES::REGISTRATION_ORDER)
      if (row.classId == id)
        EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << row.name << " (" << id << ") is built";
  }
  EXPECT_EQ(SINT::MODULE_SCRIPT_TYPES::REGISTRATION_ORDER[SINT::MODULE_SCRIPT_TYPES::CLASS_COUNT - 1].classId, 4193);
}

TEST_F(ScriptManagerTest, TheClassIdSliceResolvesTheBuiltClassesOnly) {
  EXPECT_EQ(KCOM::GetClassIdTableBucketSize(KCOM::CLASS_ID_BUCKET_GAME), 194);
  EXPECT_EQ(KCOM::GetClassIdTableEntry(4040), SCRIPT_MANAGER::GetDescriptor());
  EXPECT_EQ(FindClassDescriptor(4040), SCRIPT_MANAGER::GetDescriptor());
  EXPECT_EQ(FindClassDescriptor(4096), GAME_CONFIG::GetDescriptor());
  EXPECT_EQ(FindClassDescriptor(4024), SINT::MOVIE_PLAYABLE_ABC::GetClassDescriptor());
  EXPECT_EQ(FindClassDescriptor(4019), SINT::SCRIPT_SOUND::GetClassDescriptor());
  EXPECT_EQ(SINT::MODULE_SCRIPT_TYPES::GetClassIdSlice()[40], SCRIPT_MANAGER::GetDescriptor());
  // An id of the range that names no script class, and the id past the slice.
  EXPECT_EQ(FindClassDescriptor(4141), nullptr);
  EXPECT_EQ(FindClassDescriptor(4194), nullptr);
  EXPECT_EQ(KCOM::GetClassIdTableEntry(4194), nullptr);
}

// Classes that only stand as parents or have accessors of their own are
// not in the module's list, yet their ids resolve through the slice.
TEST_F(ScriptManagerTest, ClassesOutsideTheModuleListResolveByTheirIds) {
  SINT::MODULE_SCRIPT_TYPES& module = SINT::MODULE_SCRIPT_TYPES::Get();
  const struct {
    int32_t classId;
    KCOM::CLASS_DESCRIPTOR* descriptor;
  } rows[] = {{SINT::INPUT_MANAGER::CLASS_ID, SINT::INPUT_MANAGER::GetDescriptor()},
              {SINT::ANIM_ABC::CLASS_ID, SINT::ANIM_ABC::GetClassDescriptor()}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.classId);
    for (int32_t i = 0; i < module.GetDescriptorCount(); ++i) EXPECT_NE(module.GetDescriptor(i)->GetClassId(), row.classId);
    EXPECT_EQ(FindClassDescriptor(row.classId), row.descriptor);
  }
}

// The descriptors as the program constructs them: kind, parent (a singleton
// has none), instances from the engine heap, and the singletons' lookup
// names.
TEST_F(ScriptManagerTest, TheDescriptorRowsOfTheBuiltClasses) {
  enum KIND { SINGLETON, CONTAINER };
  const struct {
    KCOM::CLASS_DESCRIPTOR* descriptor;
    int32_t classId;
    KIND kind;
    KCOM::CLASS_DESCRIPTOR* parent;
    const char* name;
  } rows[] = {
      {SCRIPT_MANAGER::GetDescriptor(), 4040, SINGLETON, nullptr, "SCRIPT_MANAGER"},
      {GAME_CONFIG::GetDescriptor(), 4096, SINGLETON, nullptr, "GAME_CONFIG"},
      {SINT::MOVIE_PLAYABLE_ABC::GetClassDescriptor(), 4024, CONTAINER, KCOM::GetCommunicatorContainerDescriptor(),
       ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.classId);
    EXPECT_EQ(row.descriptor->GetClassId(), row.classId);
    EXPECT_EQ(row.descriptor->IsSingletonClass(), row.kind == SINGLETON);
    EXPECT_EQ(row.descriptor->IsContainerClass(), row.kind == CONTAINER);
    EXPECT_EQ(row.descriptor->GetParent(), row.parent);
    EXPECT_EQ(row.descriptor->GetPoolSetting(), KCOM::CLASS_DESCRIPTOR::POOL_FROM_HEAP);
    EXPECT_EQ(row.descriptor->GetName(), VYN_STRING(row.name));
  }
  // The script manager's methods: 7 and 8, also its pause and resume.
  KCOM::CLASS_DESCRIPTOR* manager = SCRIPT_MANAGER::GetDescriptor();
  EXPECT_EQ(manager->GetPauseMethod(), SCRIPT_MANAGER::METHOD_PAUSE);
  EXPECT_EQ(manager->GetResumeMethod(), SCRIPT_MANAGER::METHOD_RESUME);
  EXPECT_NE(manager->GetMethodCallback(SCRIPT_MANAGER::METHOD_PAUSE), nullptr);
  EXPECT_NE(manager->GetMethodCallback(SCRIPT_MANAGER::METHOD_RESUME), nullptr);
  EXPECT_NE(GAME_CONFIG::GetDescriptor()->GetMethodCallback(GAME_CONFIG::LAST_METHOD), nullptr);
}

}  // namespace
}  // namespace VYN::TEST
