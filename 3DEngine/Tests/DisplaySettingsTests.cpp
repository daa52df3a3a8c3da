// The display manager's settings and their application, its screen
// resources, cursor, banner and texture cache, its script methods, and the
// statistics pages, on a device-less context whose capabilities the test sets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Display/DisplayStatistics.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCore/Sources/File/FilesManagerAbc.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "Platform/Sources/Render/GraphicsDevice.h"
#include "TestKit/Sources/EngineLinkFakes.h"
#include "TestKit/Sources/FakeTime.h"
#include "TestKit/Sources/ScriptMemoryBlock.h"

namespace VYN::TEST {
namespace {

// A render context whose capabilities and display modes are plain members, so a test can change
// them between calls. Scene and open calls are recorded in order in calls, which lets a test check
// how a display brackets the re-opening of the device.
class CAPS_CONTEXT : public RENDER_CONTEXT {
 public:
  CAPS_CONTEXT() {
    caps.textureFilterCaps = PLATFORM::GFX_PTFILTERCAPS_MINFPOINT | PLATFORM::GFX_PTFILTERCAPS_MINFLINEAR |
                             PLATFORM::GFX_PTFILTERCAPS_MINFANISOTROPIC;
    caps.maxAnisotropy = 16;
    caps.primitiveMiscCaps = PLATFORM::GFX_PMISCCAPS_BLENDOP;
    SetClientRect(0, 0, 1024, 768);
  }
  const PLATFORM::GFX_CAPS* GetCapabilities() const override { return &caps; }
  bool BeginScene() override {
    calls.push_back("BeginScene");
    // The base method is not called here, so the in-scene flag has to be kept by hand; EndScene
    // lowers it again.
    SetInSceneFlag(true);
    return true;
  }
  void EndScene() override {
    calls.push_back("EndScene");
    SetInSceneFlag(false);
  }
  bool Open(int32_t setting) override {
    calls.push_back("Open");
    // Only recorded on the way: the base class still does the opening.
    return RENDER_CONTEXT::Open(setting);
  }
  std::vector<std::string> calls;
  int32_t GetDisplayModeCount(int32_t adapter) const override { return static_cast<int32_t>(modes.size()); }
  bool GetDisplayMode(int32_t adapter, int32_t mode, DISPLAY_MODE* out) const override {
    // An index outside the list fails and leaves the out structure as it was.
    if (mode < 0 || mode >= static_cast<int32_t>(modes.size())) return false;
    *out = modes[static_cast<size_t>(mode)];
    return true;
  }
  PLATFORM::GFX_CAPS caps{};
  std::vector<DISPLAY_MODE> modes;
};

// Collects log lines for as long as it lives. It registers its own address, so the destructor must
// take it out again before the object goes.
class LOG_CAPTURE : public KRN::I_OUTPUT {
 public:
  LOG_CAPTURE() { RegisterOutput(this); }
  ~LOG_CAPTURE() { UnregisterOutput(this); }
  void Output(const char* text, int32_t) override { lines.emplace_back(text); }
  // Counts the lines that contain the part; a line holding it twice counts once.
  int32_t Count(const std::string& part) const {
    int32_t n = 0;
    for (const std::string& line : lines) n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
  }
  std::vector<std::string> lines;
};

class DisplaySettingsTest : public ::testing::Test {
 protected:
  // The clock and the render context are in place before a test first asks for the manager. The
  // request flags, texture cache and banner are reached through static methods and are not tied to
  // one manager instance, so they are reset here to keep one test from leaking into the next.
  void SetUp() override {
    m_time = FAKE_TIME::Install(5000.0f);
    m_context = new CAPS_CONTEXT;
    // The order matters, as tests use indices: 2 is the expected default, and 3 is the last entry,
    // on which a too large index lands.
    m_context->modes = {{640, 480, 4, 2}, {1024, 768, 2, 3}, {1024, 768, 4, 2}, {1280, 720, 4, 1}};
    RENDER_MANAGER::Create(m_context);
    FILES_MANAGER_ABC::SetWindowsNT(true);
    DISPLAY_MANAGER::ResetRequestFlags();
    DISPLAY_MANAGER::ClearTextureCache();
    DISPLAY_MANAGER::Banner() = {};
  }
  // Takes things down in the reverse order of SetUp: the manager goes first, while the context and
  // the clock still exist.
  void TearDown() override {
    DISPLAY_MANAGER::Destroy();
    RENDER_MANAGER::Release();
    KCORE::TIME::Release();
  }
  DISPLAY_MANAGER* Manager() { return DISPLAY_MANAGER::GetInstance(); }
  // Calls script method n with a packed argument block.
  template <typename RESULT = int32_t>
  RESULT Call(int32_t method, const std::vector<uint8_t>& arguments = {}) {
    // Value-initialised, so a method that writes no result answers zero.
    RESULT result{};
    // Methods are called by number through the descriptor, as a script would, with a null argument
    // pointer when there is nothing to pass.
    DISPLAY_MANAGER::GetDescriptor()->CallMethod(method, Manager(), &result,
                                                 arguments.empty() ? nullptr : const_cast<uint8_t*>(arguments.data()));
    return result;
  }
  template <typename T>
  static void Pack(std::vector<uint8_t>& block, T value) {
    // Values are appended with no padding. A uint8_t followed by a uint32_t puts the latter at
    // offset 1, hence the memcpy rather than a typed store.
    const size_t at = block.size();
    block.resize(at + sizeof(T));
    std::memcpy(block.data() + at, &value, sizeof(T));
  }

  // Members are built before SetUp and destroyed after TearDown, so the fakes and the log capture
  // cover the manager's whole life.
  INSTALLED_ENGINE_FAKES m_fakes;
  FAKE_TIME* m_time = nullptr;
  CAPS_CONTEXT* m_context = nullptr;
  LOG_CAPTURE m_log;
};

TEST_F(DisplaySettingsTest, ModesAreListedAnd1024By768In32BitsIsTheDefault) {
  DISPLAY_MANAGER* dm = Manager();
  ASSERT_EQ(dm->GetModeCount(), 4);
  EXPECT_EQ(dm->GetSelectedMode(), 2);
  EXPECT_EQ(Call(56), 4);
}

TEST_F(DisplaySettingsTest, TwoRequestsInOneFrameAreEachAppliedAndASecondCommitAppliesNothing) {
  DISPLAY_MANAGER* dm = Manager();
  // Two separate requests are raised before one display: the context's texture reload, and a
  // resolution change that passes through the commit.
  m_context->RequestTextureReload();
  dm->SelectResolution(0);
  dm->CommitChanges();
  // The commit turns the pending change into an apply request, which the display then consumes.
  EXPECT_FALSE(DISPLAY_MANAGER::IsChangePending());
  dm->Display();
  EXPECT_EQ(m_log.Count("DISPLAY_MANAGER : GlobalReinitRequested!"), 1);
  EXPECT_EQ(m_log.Count("DISPLAY_MANAGER : ApplyChanges!"), 1);
  EXPECT_FALSE(DISPLAY_MANAGER::IsApplyRequested());
  // Nothing is pending now, so this commit must not raise a new apply request; both log counts
  // stay at 1.
  dm->CommitChanges();
  dm->Display();
  EXPECT_EQ(m_log.Count("DISPLAY_MANAGER : ApplyChanges!"), 1);
  EXPECT_EQ(m_log.Count("DISPLAY_MANAGER : GlobalReinitRequested!"), 1);
  // The common tail ran after each re-initialisation.
  int32_t refreshes = 0;
  for (const std::string& call : m_fakes.managers.calls) refreshes += call == "RefreshScreenSize" ? 1 : 0;
  EXPECT_EQ(refreshes, 2);
}

// The program's shadows setting (its ini's) holds from the first frame: the
// context, which starts with shadow maps, takes it at once. A script's
// change waits for its commit and the next display.
TEST_F(DisplaySettingsTest, TheProgramsShadowsSettingHoldsFromTheFirstFrame) {
  DISPLAY_MANAGER* dm = Manager();
  ASSERT_EQ(m_context->GetShadowMode(), 2);
  // Unlike SetDynamicShadows below, this setter reaches the context at once, without a commit or a
  // display: the mode goes from 2 to 0, and back to 2 when switched on.
  dm->SetShadowsSetting(false);
  EXPECT_FALSE(dm->GetDynamicShadows());
  EXPECT_EQ(m_context->GetShadowMode(), 0);
  dm->Display();
  EXPECT_EQ(m_context->GetShadowMode(), 0);
  dm->SetShadowsSetting(true);
  EXPECT_EQ(m_context->GetShadowMode(), 2);

  dm->SetDynamicShadows(false);
  EXPECT_EQ(m_context->GetShadowMode(), 2) << "a script's change waits for its commit";
  dm->CommitChanges();
  dm->Display();
  EXPECT_EQ(m_context->GetShadowMode(), 0);
}

TEST_F(DisplaySettingsTest, AWindowSizeRequestWaitsWhileInFullScreenAndEndsTheOpenScene) {
  DISPLAY_MANAGER* dm = Manager();
  dm->SetFullScreenState(true);
  dm->RequestWindowSize(800, 600);
  dm->Display();
  EXPECT_EQ(m_log.Count("ChangeWindowSizeRequested!"), 0);
  // The request is kept rather than dropped, so the first display after leaving full screen
  // carries it out.
  EXPECT_TRUE(dm->IsWindowSizeChangeRequested());
  dm->SetFullScreenState(false);
  m_context->BeginScene();
  // Forgets the BeginScene made by the test itself, so that the list holds only what Display
  // calls.
  m_context->calls.clear();
  dm->Display();
  EXPECT_EQ(m_log.Count("ChangeWindowSizeRequested!"), 1);
  EXPECT_FALSE(dm->IsWindowSizeChangeRequested());
  // The scene is ended before the device is re-opened, and begun again.
  EXPECT_EQ(m_context->calls, (std::vector<std::string>{"EndScene", "Open", "BeginScene"}));
}

TEST_F(DisplaySettingsTest, TextureFiltersAreCheckedAgainstTheDevice) {
  // With this limit filter 5 is still accepted and filter 6 refused; 7 and -1 lie outside the
  // range altogether.
  m_context->caps.maxAnisotropy = 8;
  struct CASE {
    int32_t filter;
    bool accepted;
  };
  for (const CASE& c : {CASE{7, false}, CASE{-1, false}, CASE{6, false}, CASE{5, true}, CASE{0, true}, CASE{2, true}}) {
    // Accepted filters persist from one case to the next, so the value to compare with after a
    // refusal is read afresh each time.
    const int32_t before = Manager()->GetTextureFilter();
    std::vector<uint8_t> block;
    Pack<int32_t>(block, c.filter);
    EXPECT_EQ(Call<uint8_t>(59, block), c.accepted ? 1 : 0) << c.filter;
    EXPECT_EQ(Manager()->GetTextureFilter(), c.accepted ? c.filter : before) << c.filter;
  }
  // With no filter capabilities at all, even filter 1 is refused.
  m_context->caps.textureFilterCaps = 0;
  EXPECT_FALSE(Manager()->SetTextureFilter(1));
  // Environment maps and bump maps likewise.
  EXPECT_FALSE(Manager()->SetEnvironmentMapMode(2));
  // Switching a feature off is accepted even where the device cannot do it; only switching it on
  // is checked.
  EXPECT_TRUE(Manager()->SetEnvironmentMapMode(0));
  EXPECT_FALSE(Manager()->SetBumpEnvironmentMap(true));
  EXPECT_TRUE(Manager()->SetBumpEnvironmentMap(false));
}

TEST_F(DisplaySettingsTest, TheAntialiasingSetterRaisesFlagsOnAChangeAndNeverLowersThem) {
  DISPLAY_MANAGER* dm = Manager();
  // Raises a pending change first, so that the call with an unchanged level can be seen not to
  // clear it.
  dm->SetDetailMap(false);
  ASSERT_TRUE(DISPLAY_MANAGER::IsChangePending());
  std::vector<uint8_t> same;
  // Packs the level the context already has, which must count as no change and ask for no device
  // reset.
  Pack<int32_t>(same, m_context->GetAntialiasingLevel());
  Call(61, same);
  EXPECT_TRUE(DISPLAY_MANAGER::IsChangePending()) << "the earlier change stays pending";
  EXPECT_FALSE(DISPLAY_MANAGER::IsDeviceResetNeeded());
  std::vector<uint8_t> other;
  Pack<int32_t>(other, 2);
  Call(61, other);
  EXPECT_TRUE(DISPLAY_MANAGER::IsDeviceResetNeeded());
  EXPECT_EQ(Call(60), 2);
}

TEST_F(DisplaySettingsTest, ModeMethodsClampTheIndexAndAreRefusedWithoutModes) {
  // Out arguments are 4-byte addresses: static data lies below 4 GB.
  static int32_t w, h, depth;
  const TEST::SCRIPT_MEMORY_BLOCK scriptW(w), scriptH(h), scriptDepth(depth);
  w = h = depth = 0;
  std::vector<uint8_t> block;
  // Far beyond the four modes, so the index is clamped to 3 and the answers come from the entry
  // {1280, 720, 4, 1}.
  Pack<int32_t>(block, 99);
  Pack<uint32_t>(block, P32<int32_t>(&w).Raw());
  Pack<uint32_t>(block, P32<int32_t>(&h).Raw());
  Pack<uint32_t>(block, P32<int32_t>(&depth).Raw());
  Call(57, block);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 720);
  EXPECT_EQ(depth, 1);

  m_context->modes.clear();
  // Destroying the manager makes the next call build a new one, which finds an empty mode list.
  DISPLAY_MANAGER::Destroy();
  // A marker no mode contains: if it is still there after the call, nothing was written.
  w = h = depth = -7;
  Call(57, block);
  EXPECT_EQ(w, -7);
  std::vector<uint8_t> select;
  Pack<int32_t>(select, 0);
  Call(58, select);
  // With no modes the selection stays at -1, and a refused selection must not leave a change
  // pending.
  EXPECT_EQ(Manager()->GetSelectedMode(), -1);
  EXPECT_FALSE(DISPLAY_MANAGER::IsChangePending());
}

TEST_F(DisplaySettingsTest, MethodTableAnswersAsData) {
  // Script floats: two pairs and two singles, independent of each other.
  std::vector<uint8_t> pair;
  Pack<float>(pair, 3.5f);
  Pack<float>(pair, -2.0f);
  Call(31, pair);
  static float a, b;
  const TEST::SCRIPT_MEMORY_BLOCK scriptA(a), scriptB(b);
  a = b = 0.0f;
  std::vector<uint8_t> out;
  Pack<uint32_t>(out, P32<float>(&a).Raw());
  Pack<uint32_t>(out, P32<float>(&b).Raw());
  Call(32, out);
  EXPECT_EQ(a, 3.5f);
  EXPECT_EQ(b, -2.0f);
  // Reads a different pair into the same two addresses. Its values 10 and 1 differ from the 3.5
  // and -2 just stored, which shows the pairs do not share storage.
  Call(28, out);
  EXPECT_EQ(a, 10.0f);
  EXPECT_EQ(b, 1.0f);
  EXPECT_EQ(Call<float>(34), 0.0f);
  struct CONSTANT {
    int32_t method;
    int32_t answer;
  };
  for (const CONSTANT& c : {CONSTANT{48, 2}, CONSTANT{51, 0}, CONSTANT{53, 0}, CONSTANT{66, 2}, CONSTANT{69, 2},
                            CONSTANT{75, 0}, CONSTANT{77, 0}})
    EXPECT_EQ(Call(c.method), c.answer) << c.method;
  for (int32_t method : {46, 84, 88, 101, 106}) EXPECT_EQ(Call<uint8_t>(method), 0) << method;
  for (int32_t method : {21, 22, 23, 24, 41, 44, 63, 64}) EXPECT_EQ(Call(method), 0) << method;
  EXPECT_EQ(Call<uint8_t>(107), 1);
  EXPECT_EQ(Call<uint8_t>(108), 1);
  // No video player here.
  std::vector<uint8_t> video;
  // The block is packed as 1 + 4 + 4 + 4 = 13 bytes, with the second argument at offset 1.
  Pack<uint8_t>(video, 0);
  Pack<uint32_t>(video, 0);
  Pack<int32_t>(video, 0);
  Pack<int32_t>(video, 0);
  EXPECT_EQ(Call(89, video), -3);
  EXPECT_EQ(DISPLAY_MANAGER::GetDescriptor()->GetMethodCount(), 111);
}

TEST_F(DisplaySettingsTest, GlowTargetsAre512BelowAThousandAndTwentyFourPixelsWide) {
  struct CASE {
    int32_t width, height;
    const char* square;
  };
  // Creates the manager up front, so targets made during its creation are not counted in the first
  // case.
  Manager();
  for (const CASE& c : {CASE{800, 600, "512x512"}, CASE{1024, 768, "1024x1024"}}) {
    m_fakes.device.created.clear();
    m_context->SetClientRect(0, 0, c.width, c.height);
    Manager()->ReleaseScreenResources();
    Manager()->InitScreenResources();
    const std::string full = std::to_string(c.width) + "x" + std::to_string(c.height);
    // The order of creation is part of the check: a target of screen size, three squares, then
    // another of screen size. At 800 wide the squares are 512; at exactly 1024 they are already
    // 1024.
    EXPECT_EQ(m_fakes.device.created, (std::vector<std::string>{full, c.square, c.square, c.square, full}));
  }
  // The off-screen frame is copied at the end of every display, list or not.
  Manager()->Display();
  EXPECT_EQ(m_fakes.device.stretches, 1);
}

// A 1024 by 768 screen is 4:3 and maps one to one. On the 1280 by 720 screen the 4:3 area is 720 x
// 4/3 = 960 wide and centred, which leaves 160 on the left and scales x by 0.75.
TEST_F(DisplaySettingsTest, TheSoftwareCursorIsCorrectedOutsideFourThirds) {
  EXPECT_EQ(DISPLAY_MANAGER::MapCursorX(100, 1024, 768), 100);
  // (1280 - 960) / 2 + (4/3) / (16/9) x 100 = 160 + 75.
  EXPECT_EQ(DISPLAY_MANAGER::MapCursorX(100, 1280, 720), 235);
}

TEST_F(DisplaySettingsTest, TheBannerFadesInOverAboutTwentyFrames) {
  m_fakes.game.keyboardMouse = true;
  DISPLAY_MANAGER* dm = Manager();
  dm->UpdateBanner(16.0f, 1024, 768);
  // Keyboard and mouse alone do not bring the banner up; it starts to show once area0 is set to 5.
  EXPECT_EQ(DISPLAY_MANAGER::Banner().alpha, 0);
  m_fakes.game.area0 = 5;
  std::vector<int32_t> alphas;
  for (int i = 0; i < 3; ++i) {
    dm->UpdateBanner(16.0f, 1024, 768);
    alphas.push_back(DISPLAY_MANAGER::Banner().alpha);
  }
  // The steps of 25, 23 and 20 fit a tenth of what is left to 255, cut to a whole number: 25.5
  // gives 25, 230 gives 23, and 207 gives 20.
  EXPECT_EQ(alphas, (std::vector<int32_t>{25, 48, 68}));
  EXPECT_STREQ(dm->GetHolder(1).imageName, "ui_graphics_switch_desktop_sd");
  // After its 2000 ms it fades out.
  dm->UpdateBanner(2000.0f, 1024, 768);
  // One 2000 ms step uses up the display time, so the alpha is read here and the next short step
  // must already lower it.
  const int32_t peak = DISPLAY_MANAGER::Banner().alpha;
  dm->UpdateBanner(16.0f, 1024, 768);
  EXPECT_LT(DISPLAY_MANAGER::Banner().alpha, peak);
}

TEST_F(DisplaySettingsTest, AMissingTextureIsSearchedOnceAndNamesLeavingTheFolderAreRefused) {
  DISPLAY_MANAGER* dm = Manager();
  m_fakes.device.loads.clear();
  EXPECT_EQ(dm->FindOrLoadTexture("missing"), nullptr);
  EXPECT_EQ(dm->FindOrLoadTexture("missing"), nullptr);
  // Only the first lookup reaches the device, trying both forms. The failure is remembered, so the
  // second lookup adds no load.
  EXPECT_EQ(m_fakes.device.loads, (std::vector<std::string>{"textures/missing.tga", "textures/missing (dds)"}));
  m_fakes.device.loads.clear();
  EXPECT_EQ(dm->FindOrLoadTexture("../../etc/passwd"), nullptr);
  EXPECT_EQ(dm->FindOrLoadTexture(std::string(600, 'a').c_str()), nullptr);
  EXPECT_EQ(dm->FindOrLoadTexture(nullptr), nullptr);
  // The relative path, the 600-character name and the null name are all turned down before the
  // device is asked.
  EXPECT_TRUE(m_fakes.device.loads.empty());
}

TEST_F(DisplaySettingsTest, VideoLayoutFollowsTheScreenAspectAndTheCropFlag) {
  DISPLAY_MANAGER::VIDEO_LAYOUT layout{};
  ASSERT_TRUE(DISPLAY_MANAGER::ComputeVideoLayout(1024, 512, 640, 480, 16.0f / 9.0f, false, &layout));
  // The picture fills only part of its texture: 640 / 1024 = 0.625 across and 480 / 512 = 0.9375
  // down.
  EXPECT_FLOAT_EQ(layout.uv[3][0], 0.625f);
  EXPECT_FLOAT_EQ(layout.uv[3][1], 0.9375f);
  EXPECT_FLOAT_EQ(layout.uv[0][1], 0.003f);
  // A 4:3 picture on a 16:9 screen takes (4/3) / (16/9) = 75 percent of the width, leaving 12.5 on
  // each side.
  EXPECT_FLOAT_EQ(layout.points[0][0], 12.5f);
  EXPECT_FLOAT_EQ(layout.points[1][0], 87.5f);
  ASSERT_TRUE(DISPLAY_MANAGER::ComputeVideoLayout(1024, 512, 640, 480, 16.0f / 9.0f, true, &layout));
  // With cropping the picture spans the full width and loses height instead: half of the missing
  // quarter, 0.125, comes off the top and the bottom texture coordinates.
  EXPECT_FLOAT_EQ(layout.uv[0][1], 0.125f);
  EXPECT_FLOAT_EQ(layout.uv[3][1], 0.9375f - 0.125f);
  EXPECT_FLOAT_EQ(layout.points[1][0], 100.0f);
  ASSERT_TRUE(DISPLAY_MANAGER::ComputeVideoLayout(1024, 512, 640, 480, 4.0f / 3.0f, true, &layout));
  // On a 4:3 screen there is nothing to cut, so the crop flag changes nothing and the small inset
  // is back.
  EXPECT_FLOAT_EQ(layout.uv[0][1], 0.003f);
  // A texture without size is refused, as the coordinates are fractions of it.
  EXPECT_FALSE(DISPLAY_MANAGER::ComputeVideoLayout(0, 0, 640, 480, 4.0f / 3.0f, false, &layout));
}

// Feeds the sounds page from two lists the test fills, in place of real sound buffers.
class COUNTING_SOURCES : public STATISTICS_SOURCES {
 public:
  std::vector<SOUND_BUFFER> GetStreamBuffers() override { return streams; }
  std::vector<SOUND_BUFFER> GetEffectBuffers() override { return effects; }
  std::vector<SOUND_BUFFER> streams, effects;
};

TEST_F(DisplaySettingsTest, StatisticsPagesExcludeEachOtherAndCountInHexadecimal) {
  DISPLAY_STATISTICS& stats = Manager()->GetStatistics();
  stats.ShowFps(true);
  stats.ShowScriptMachine(true);
  stats.ShowDisplaySettings(true);
  stats.ShowMemory(true);
  // The page shown first has been hidden by the later switches, while the other three can be up
  // together.
  EXPECT_FALSE(stats.IsShown(DISPLAY_STATISTICS::FPS));
  EXPECT_TRUE(stats.IsShown(DISPLAY_STATISTICS::MEMORY));
  EXPECT_TRUE(stats.IsShown(DISPLAY_STATISTICS::SCRIPT_MACHINE));
  EXPECT_TRUE(stats.IsShown(DISPLAY_STATISTICS::DISPLAY_SETTINGS));
  stats.ShowSounds(true);
  EXPECT_FALSE(stats.IsShown(DISPLAY_STATISTICS::SCRIPT_MACHINE));
  // Showing the sounds hides the script machine and memory pages but leaves the display settings.
  EXPECT_TRUE(stats.IsShown(DISPLAY_STATISTICS::DISPLAY_SETTINGS));
  EXPECT_FALSE(stats.IsShown(DISPLAY_STATISTICS::MEMORY));

  COUNTING_SOURCES sources;
  STATISTICS_SOURCES::Install(&sources);
  // 26 buffers, because 26 is 1a in hexadecimal; a count below ten would look the same in decimal.
  for (int i = 0; i < 26; ++i) sources.streams.push_back({"music", 7, 44100, true, 100, false});
  stats.ShowDatabanks(true);
  stats.Display(*Manager());
  EXPECT_EQ(stats.GetText(DISPLAY_STATISTICS::DATABANKS), "{S:100}0 DataBanks loaded (0 Kb):{P}");
  stats.ShowSounds(true);
  EXPECT_FALSE(stats.IsShown(DISPLAY_STATISTICS::DATABANKS));
  stats.Display(*Manager());
  EXPECT_NE(stats.GetText(DISPLAY_STATISTICS::SOUNDS).find("{S:100}1a Streamed Sound(s){P}"), std::string::npos);
  EXPECT_NE(stats.GetText(DISPLAY_STATISTICS::SOUNDS).find("{S:100}music(7) [44S] Volume=100{P}"),
            std::string::npos);
  EXPECT_NE(stats.GetText(DISPLAY_STATISTICS::DISPLAY_SETTINGS).find("Texture Filter: Trilinear"), std::string::npos);
  // The installed source is a local object, so it is taken out before the test ends.
  STATISTICS_SOURCES::Install(nullptr);

  // Rebuilt at most once per 800 ms unless a switch asks.
  const int32_t rebuilds = stats.GetRebuildCount();
  m_time->Advance(500.0f);
  stats.Display(*Manager());
  EXPECT_EQ(stats.GetRebuildCount(), rebuilds);
  // 500 + 400 = 900 ms since the last rebuild, which is past the 800 ms limit.
  m_time->Advance(400.0f);
  stats.Display(*Manager());
  EXPECT_EQ(stats.GetRebuildCount(), rebuilds + 1);
  // A switch forces a rebuild on the next display, although no time has passed.
  stats.ShowFps(true);
  stats.Display(*Manager());
  EXPECT_EQ(stats.GetRebuildCount(), rebuilds + 2);
}

}  // namespace
}  // namespace VYN::TEST

namespace VYN::TEST {
namespace {

TEST_F(DisplaySettingsTest, TextureQualityDrivesTheStreamingModeAndRaisesAChange) {
  struct CASE {
    int32_t quality;
    bool hd;
    std::vector<int32_t> modes;
  };
  // Each case must differ from the quality before it, since an unchanged value is ignored. A fresh
  // manager answers 0, so the 0 case cannot come first. Quality 5 is stored and raises a change,
  // but selects no streaming mode.
  for (const CASE& c : {CASE{2, false, {0}}, CASE{1, false, {1}}, CASE{0, true, {2}}, CASE{5, false, {}}}) {
    m_fakes.device.streamingModes.clear();
    m_fakes.device.hd = c.hd;
    DISPLAY_MANAGER::ResetRequestFlags();
    std::vector<uint8_t> block;
    Pack<int32_t>(block, c.quality);
    Call(76, block);
    EXPECT_EQ(Call(75), c.quality);
    EXPECT_EQ(m_fakes.device.streamingModes, c.modes) << c.quality;
    EXPECT_TRUE(DISPLAY_MANAGER::IsChangePending()) << c.quality;
    // The same value again does nothing.
    DISPLAY_MANAGER::ResetRequestFlags();
    Call(76, block);
    EXPECT_FALSE(DISPLAY_MANAGER::IsChangePending());
  }
}

}  // namespace
}  // namespace VYN::TEST
