// The script loading screen: nesting, mute, the interface shown once, the
// 50 ms redraw limit, the enabled switch, the unmatched end, its script
// methods by number and the object database's hooks.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "GameLayer/Sources/LoadingScreen/ScriptLoadingScreen.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/GlobalVariable.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCore/Sources/Time/FixedStepTime.h"
#include "KernelCore/Sources/Time/Time.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "TestKit/Sources/FakeTime.h"
#include "TestKit/Sources/LoadingScreenFakes.h"
#include "TestKit/Sources/ShellFakes.h"

namespace VYN::TEST {
namespace {

using SINT::SCRIPT_LOADING_SCREEN;

SOUND_SERVICE* CreateRecordingSound() { return new RECORDING_SOUND_SERVICE(); }

class ScriptLoadingScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitAllClassDescriptorsOnce();
    m_time = FAKE_TIME::Install(0.0f);
    SOUND_SERVICE::Destroy();
    SOUND_SERVICE::SetFactory(&CreateRecordingSound);
    SOUND_SERVICE::Instance();
    SHELL_RECORDER::Clear();
    RECORDING_LOADING_SCREEN_UI::Events().clear();
    SCRIPT_LOADING_SCREEN::ResetRedrawClock();
    SINT::InstallLoadingScreen();
    m_screen = SCRIPT_LOADING_SCREEN::GetInstancePointer();
    ASSERT_NE(m_screen, nullptr);
    m_screen->SetInterface(RECORDING_LOADING_SCREEN_UI::Create());
  }
  void TearDown() override {
    SINT::DeleteLoadingScreen();
    LOADING_SCREEN_SERVICE::SetHooks(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    SOUND_SERVICE::Destroy();
    SOUND_SERVICE::SetFactory(nullptr);
    KCORE::TIME::Release();
  }

  static std::vector<std::string>& Ui() { return RECORDING_LOADING_SCREEN_UI::Events(); }
  // The mutes, "mute" or "unmute".
  static std::vector<std::string> Sound() {
    std::vector<std::string> mutes;
    for (const std::string& event : SHELL_RECORDER::WithPrefix("sound.SetMute"))
      mutes.push_back(event == "sound.SetMute 1" ? "mute" : "unmute");
    return mutes;
  }
  static int32_t Call(int32_t method, void* result = nullptr, void* arguments = nullptr) {
    return CallSingletonMethod(VYN_STRING("SCRIPT_LOADING_SCREEN"), method, result, arguments);
  }

  FAKE_TIME* m_time = nullptr;
  SCRIPT_LOADING_SCREEN* m_screen = nullptr;
};

TEST_F(ScriptLoadingScreenTest, NestedPhasesShowAndMuteOnce) {
  m_screen->BeginLoading();
  m_screen->BeginLoading();
  EXPECT_EQ(Ui(), (std::vector<std::string>{"open"}));
  EXPECT_EQ(Sound(), (std::vector<std::string>{"mute"}));
  EXPECT_EQ(m_screen->GetDepth(), 2);
  m_screen->EndLoading();
  EXPECT_EQ(Ui(), (std::vector<std::string>{"open"}));
  EXPECT_EQ(Sound(), (std::vector<std::string>{"mute"}));
  m_screen->EndLoading();
  EXPECT_EQ(Ui(), (std::vector<std::string>{"open", "close"}));
  EXPECT_EQ(Sound(), (std::vector<std::string>{"mute", "unmute"}));
  EXPECT_FALSE(m_screen->IsLoading());
}

// An end without a begin is warned and ignored: the next begin shows and
// mutes as usual.
TEST_F(ScriptLoadingScreenTest, UnmatchedEndLeavesDepthAtZero) {
  m_screen->EndLoading();
  EXPECT_EQ(m_screen->GetDepth(), 0);
  EXPECT_TRUE(Ui().empty());
  EXPECT_TRUE(Sound().empty());
  m_screen->BeginLoading();
  EXPECT_EQ(Ui(), (std::vector<std::string>{"open"}));
  EXPECT_EQ(Sound(), (std::vector<std::string>{"mute"}));
  EXPECT_EQ(m_screen->GetDepth(), 1);
}

// Refreshes 20 ms apart: the first one whose distance to the last redraw
// reaches 50 ms redraws (at 60 and 120).
TEST_F(ScriptLoadingScreenTest, RefreshRedrawsAtMostEvery50Ms) {
  m_screen->BeginLoading();
  Ui().clear();
  std::vector<int32_t> redrawn;
  for (int32_t t = 0; t <= 140; t += 20) {
    m_time->SetTime(static_cast<float>(t) + 0.75f);
    const size_t before = Ui().size();
    m_screen->Refresh();
    if (Ui().size() != before) redrawn.push_back(t);
    EXPECT_EQ(SCRIPT_LOADING_SCREEN::GetLastRefreshMs(), t);
  }
  EXPECT_EQ(redrawn, (std::vector<int32_t>{60, 120}));
  EXPECT_EQ(SCRIPT_LOADING_SCREEN::GetLastRedrawMs(), 120);
  // Nothing outside a phase.
  m_screen->EndLoading();
  Ui().clear();
  m_time->SetTime(1000.0f);
  m_screen->Refresh();
  EXPECT_TRUE(Ui().empty());
  EXPECT_EQ(SCRIPT_LOADING_SCREEN::GetLastRefreshMs(), 140);
}

// On a fixed step (40 ms) the redraws of a phase that a static constructor
// opens before the first frame, refreshed then and in every frame as the
// streaming's reads refresh it, fall on the same frames however long the
// start-up took on the wall: a redraw before the first frame would set
// the redraw clock on the wall, and whether the next one came in frame 1,
// 2 or 3 would then hang on where the start-up ended on the steps' grid.
TEST_F(ScriptLoadingScreenTest, AFixedStepPlayRedrawsOnTheSameFramesWhateverTheStartUpTook) {
  for (int32_t startUpMs : {0, 60}) {
    SCOPED_TRACE("a start-up of " + std::to_string(startUpMs) + " ms");
    SCRIPT_LOADING_SCREEN::ResetRedrawClock();
    auto* time = new KCORE::FIXED_STEP_TIME(40.0f);
    KCORE::TIME::SetInstance(time);
    std::this_thread::sleep_for(std::chrono::milliseconds(startUpMs));
    m_screen->BeginLoading();
    Ui().clear();
    // Frame 0: before the first frame.
    std::vector<uint32_t> redrawn;
    for (int32_t frame = 0; frame <= 6; ++frame) {
      if (frame > 0) time->Update();
      for (int32_t refresh = 0; refresh < 3; ++refresh) {
        const size_t before = Ui().size();
        m_screen->Refresh();
        if (Ui().size() != before) redrawn.push_back(time->GetFrameNumber());
      }
    }
    EXPECT_EQ(redrawn, (std::vector<uint32_t>{2, 4, 6}));
    m_screen->EndLoading();
  }
}

// A sound muted before loading (NoSound) stays muted after it.
TEST_F(ScriptLoadingScreenTest, SoundMutedBeforeStaysMuted) {
  SOUND_SERVICE::GetInstancePointer()->SetMute(true);
  SHELL_RECORDER::Clear();
  m_screen->BeginLoading();
  m_screen->EndLoading();
  EXPECT_EQ(Sound(), (std::vector<std::string>{"mute", "mute"}));
  EXPECT_TRUE(SOUND_SERVICE::GetInstancePointer()->IsMuted());
}

TEST_F(ScriptLoadingScreenTest, InterfaceUpdateOnlyWhileLoading) {
  m_screen->UpdateInterface();
  EXPECT_TRUE(Ui().empty());
  m_screen->BeginLoading();
  m_screen->UpdateInterface();
  EXPECT_EQ(Ui(), (std::vector<std::string>{"open", "update"}));
  m_screen->Reset();
  EXPECT_EQ(m_screen->GetDepth(), 0);
  EXPECT_EQ(Ui(), (std::vector<std::string>{"open", "update", "close"}));
  EXPECT_EQ(Sound(), (std::vector<std::string>{"mute", "unmute"}));
}

// The object database's hooks reach the singleton; while it is disabled they
// have no effect.
TEST_F(ScriptLoadingScreenTest, HooksFollowTheEnabledSwitch) {
  EXPECT_TRUE(LOADING_SCREEN_SERVICE::IsEnabled());
  LOADING_SCREEN_SERVICE::BeginWait();
  EXPECT_TRUE(LOADING_SCREEN_SERVICE::IsShown());
  m_time->SetTime(80.0f);
  LOADING_SCREEN_SERVICE::Update();
  LOADING_SCREEN_SERVICE::Display();
  LOADING_SCREEN_SERVICE::EndWait();
  EXPECT_FALSE(LOADING_SCREEN_SERVICE::IsShown());
  EXPECT_EQ(Ui(), (std::vector<std::string>{"open", "update", "update", "close"}));

  Ui().clear();
  SHELL_RECORDER::Clear();
  uint8_t off = 0;
  Call(SCRIPT_LOADING_SCREEN::METHOD_SET_ENABLED, nullptr, &off);
  EXPECT_FALSE(LOADING_SCREEN_SERVICE::IsEnabled());
  LOADING_SCREEN_SERVICE::BeginWait();
  m_time->SetTime(500.0f);
  LOADING_SCREEN_SERVICE::Update();
  LOADING_SCREEN_SERVICE::Display();
  EXPECT_FALSE(LOADING_SCREEN_SERVICE::IsShown());
  LOADING_SCREEN_SERVICE::EndWait();
  EXPECT_TRUE(Ui().empty());
  EXPECT_TRUE(Sound().empty());
  EXPECT_EQ(m_screen->GetDepth(), 0);

  // Without an instance the hooks do nothing.
  SINT::DeleteLoadingScreen();
  m_screen = nullptr;
  LOADING_SCREEN_SERVICE::BeginWait();
  EXPECT_FALSE(LOADING_SCREEN_SERVICE::IsShown());
}

TEST_F(ScriptLoadingScreenTest, ScriptMethodsByNumber) {
  uint8_t loading = 7;
  Call(SCRIPT_LOADING_SCREEN::METHOD_IS_LOADING, &loading);
  EXPECT_EQ(loading, 0);
  Call(SCRIPT_LOADING_SCREEN::METHOD_BEGIN_LOADING);
  Call(SCRIPT_LOADING_SCREEN::METHOD_IS_LOADING, &loading);
  EXPECT_EQ(loading, 1);
  Call(SCRIPT_LOADING_SCREEN::METHOD_END_LOADING);
  EXPECT_EQ(Ui(), (std::vector<std::string>{"open", "close"}));
  uint8_t enabled = 0;
  Call(SCRIPT_LOADING_SCREEN::METHOD_IS_ENABLED, &enabled);
  EXPECT_EQ(enabled, 1);
  // Method 11 replaces the interface; an unset one shows nothing.
  uint32_t none = 0;
  Call(SCRIPT_LOADING_SCREEN::METHOD_SET_INTERFACE, nullptr, &none);
  EXPECT_TRUE(m_screen->GetInterface().IsNull());
  Call(SCRIPT_LOADING_SCREEN::METHOD_BEGIN_LOADING);
  Call(SCRIPT_LOADING_SCREEN::METHOD_END_LOADING);
  EXPECT_EQ(Ui().size(), 2u);
  EXPECT_EQ(Sound(), (std::vector<std::string>{"mute", "unmute", "mute", "unmute"}));
  // 18 and 19 do nothing; the global variable names the singleton.
  EXPECT_EQ(Call(SCRIPT_LOADING_SCREEN::METHOD_RESERVED_19), 0);
  GLOBAL_VARIABLE* global = FindGlobalVariableByName(VYN_STRING("SCRIPT_LOADING_SCREEN"));
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(global->GetKey(), SCRIPT_LOADING_SCREEN::CLASS_ID);
}

}  // namespace
}  // namespace VYN::TEST
