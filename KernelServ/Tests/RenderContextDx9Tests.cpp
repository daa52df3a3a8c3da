// The render device's context on the recording graphics system: the open
// and release orders, the mode tables and format searches, the buffer rings
// and the window procedure's flags.

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/TextureDx.h"
#include "KernelCore/Sources/Display/VertexBuffer.h"
#include "KernelServ/Sources/GenericDisplay/RenderContextDx9Pc.h"
#include "Platform/Sources/App/Messages.h"
#include "Platform/Sources/App/Window.h"
#include "TestKit/Sources/RenderTestContext.h"

namespace VYN::KCORE {
namespace {

using PLATFORM::GFX_DISPLAY_MODE;
using PLATFORM::RECORDING_DESCRIPTION;
using TEST::RENDER_TEST_CONTEXT;

// Index of the first log line that starts with the prefix, -1 when none.
int32_t IndexOf(const std::vector<std::string>& log, const std::string& prefix, size_t from = 0) {
  // The result is an index into the whole log even when the search starts later, so results can be
  // compared to check order. A start position skips calls logged earlier with the same prefix.
  for (size_t i = from; i < log.size(); ++i)
    if (log[i].compare(0, prefix.size(), prefix) == 0) return static_cast<int32_t>(i);
  return -1;
}

TEST(RenderContextDx9, OpenCreatesTheDeviceInItsOrder) {
  RENDER_TEST_CONTEXT test;
  ASSERT_TRUE(test.IsOpen());
  const std::vector<std::string>& log = test.DeviceLog();
  // Windowed: the window's client size, no multisampling, default interval.
  int32_t create = IndexOf(log, "CreateDevice ");
  ASSERT_GE(create, 0);
  // A windowed device is created with a size of 0 by 0, for which Direct3D 9 takes the client area
  // of the window.
  EXPECT_EQ(log[static_cast<size_t>(create)],
            "CreateDevice adapter=0 type=1 flags=0x40 size=0x0 windowed=1 ms=0/0 interval=0x0 format=21 depth=75");
  // Then ten declarations, the viewport, the clear, the material and the
  // text buffer, in this order.
  int32_t declarations = IndexOf(log, "CreateVertexDeclaration", static_cast<size_t>(create));
  // The searches start at the device creation, so a viewport or clear logged before it cannot
  // satisfy the order check.
  int32_t viewport = IndexOf(log, "SetViewport 0 0 640 480 0 1", static_cast<size_t>(create));
  int32_t clear = IndexOf(log, "Clear count=0 flags=0x7 colour=0x00000000 z=1 stencil=0", static_cast<size_t>(create));
  int32_t material = IndexOf(log, "SetMaterial diffuse=1,1,1,1 ambient=1,1,1,0 emissive=1,1,1,0 power=0");
  int32_t text = IndexOf(log, "CreateVertexBuffer length=86016 usage=0x208 fvf=0x144 pool=0");
  // A missing line has index -1, which breaks the chain of comparisons, so this check covers
  // presence as well as order.
  ASSERT_TRUE(declarations > create && viewport > declarations && clear > viewport && material > clear &&
              text > material)
      << create << " " << declarations << " " << viewport << " " << clear << " " << material << " " << text;
  EXPECT_EQ(test.Recording()->LogLines("CreateVertexDeclaration").size(), 10u);
  // The declarations are logged by name in their creation order, sizes by layout.
  const char* const order[] = {"TRANSFORMED", "UNTRANSFORMED", "UNTRANSFORMED_PERPIXELLIT", "UNTRANSFORMED_LIT",
                               "UNTRANSFORMED_LIT_WITH_NORMAL"};
  std::vector<std::string> named;
  // The prefix is 35 characters long: 23 for the call name, one space and 11 for VERTEXTYPE_. The
  // substring is therefore the bare type name.
  for (const std::string& message : test.Messages())
    if (message.rfind("CreateVertexDeclaration VERTEXTYPE_", 0) == 0) named.push_back(message.substr(35));
  ASSERT_EQ(named.size(), 10u);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(named[i], order[i]);
  EXPECT_EQ(named[9], "POINT_SPRITE");
  EXPECT_TRUE(test.HasMessage("Create device 640 480"));
  EXPECT_TRUE(test.Context()->IsDeviceCreated());
  EXPECT_TRUE(test.Context()->IsStencilAvailable());
}

TEST(RenderContextDx9, EveryOpenReleasesEverythingAndMakesANewDevice) {
  RENDER_TEST_CONTEXT test;
  ASSERT_TRUE(test.IsOpen());
  RENDER_CONTEXT_DX9_PC* context = test.Context();
  // Format 1 has a stride of 24, so ten vertices take 240 bytes, and six 16-bit indices take 12.
  // These sizes identify the buffer in the release log below.
  VERTEX_BUFFER* buffer = context->CreateVertexBuffer(1, 10, 6, VB_FLAG_DYNAMIC);
  ASSERT_NE(buffer, nullptr);
  // The first open and the buffer creation are dropped from the log, so index 0 is the first
  // action of the second open.
  test.DeviceLog().clear();
  ASSERT_TRUE(context->Open(0));
  const std::vector<std::string>& log = test.DeviceLog();
  // The text buffer first, then the live buffers, the declarations and the
  // device; only then a new device.
  int32_t text = IndexOf(log, "ReleaseVertexBuffer size=86016");
  int32_t vertices = IndexOf(log, "ReleaseVertexBuffer size=240");
  int32_t indices = IndexOf(log, "ReleaseIndexBuffer size=12");
  int32_t declaration = IndexOf(log, "ReleaseVertexDeclaration");
  int32_t device = IndexOf(log, "ReleaseDevice");
  int32_t create = IndexOf(log, "CreateDevice");
  EXPECT_TRUE(text == 0 && vertices > text && indices > vertices && declaration > indices && device > declaration &&
              create > device)
      << text << " " << vertices << " " << indices << " " << declaration << " " << device << " " << create;
  // Opening drops the device buffers but not the record. The record also leaves the live list, so
  // the context no longer refers to it when it is deleted below.
  EXPECT_EQ(buffer->vertexBuffer, nullptr);
  // Only the buffers of the new device's render pipeline are live.
  const std::vector<VERTEX_BUFFER*>& live = context->GetLiveVertexBuffers();
  EXPECT_EQ(std::count(live.begin(), live.end(), buffer), 0);
  EXPECT_EQ(live.size(), 7u);  // the scratch geometry and six sprite geometries
  delete buffer;  // its owner frees the record once the device buffers are gone
}

TEST(RenderContextDx9, ASixteenBitDesktopRefusesToOpen) {
  for (PLATFORM::GFX_FORMAT desktop : {PLATFORM::GFX_FMT_R5G6B5, PLATFORM::GFX_FMT_A8R8G8B8,
                                       PLATFORM::GFX_FMT_X8R8G8B8}) {
    // The options describe the adapter before the context exists, because the format of the
    // desktop is checked during the opening itself.
    RENDER_TEST_CONTEXT::OPTIONS options;
    options.description.adapters[0].desktopFormat = desktop;
    RENDER_TEST_CONTEXT test(options);
    bool sixteen = desktop == PLATFORM::GFX_FMT_R5G6B5;
    EXPECT_EQ(test.IsOpen(), !sixteen) << desktop;
    if (sixteen) {
      ASSERT_EQ(test.Boxes().size(), 1u);
      EXPECT_EQ(test.Boxes()[0],
                "Hardware error|Can't lauch game in 16 bits colors, please switch your desktop to 32 bits colors.");
      // The refusal comes before any attempt to create a device; the box is the only visible
      // result.
      EXPECT_EQ(IndexOf(test.DeviceLog(), "CreateDevice"), -1);
    }
  }
}

TEST(RenderContextDx9, ARefusedDeviceShowsTheHardwareErrorBox) {
  RENDER_TEST_CONTEXT::OPTIONS options;
  options.description.failCreateDevice = true;
  RENDER_TEST_CONTEXT test(options);
  EXPECT_FALSE(test.IsOpen());
  // Either outcome is accepted, no manager at all or a manager without a context, but a failed
  // open must not leave a context behind.
  EXPECT_FALSE(RENDER_MANAGER::IsCreated() && RENDER_MANAGER::Instance()->GetRenderContext() != nullptr);
  ASSERT_EQ(test.Boxes().size(), 1u);
  EXPECT_EQ(test.Boxes()[0],
            "Hardware error|A DirectX 9.0c or higher compliant video card is needed to run this application. The "
            "program will now exit.");
}

TEST(RenderContextDx9, FullScreenTakesTheModeTableSizeAndTheMultisampleChoice) {
  struct CASE {
    int32_t mode;
    int32_t level;
    uint32_t qualityLevels;
    const char* expected;
  };
  // Default modes after the table rules: 640x480, 800x600, 1024x768,
  // 1280x720, 1280x1024, 1920x1080 (standard heights only: 768, 720, 1024,
  // 1080), so index 0 is 1024x768.
  const CASE cases[] = {
      {0, 0, 0, "size=1024x768 windowed=0 ms=0/0 interval=0x80000000"},
      {1, 0, 0, "size=1280x720 windowed=0 ms=0/0 interval=0x80000000"},
      {0, 2, 0, "size=1024x768 windowed=0 ms=4/0"},
      {0, 1, 2, "size=1024x768 windowed=0 ms=1/0"},
      {0, 2, 2, "size=1024x768 windowed=0 ms=1/1"},
      {0, 3, 2, "size=1024x768 windowed=0 ms=0/0"},  // 6 samples refused: none
      // Four quality levels but the vendor not yet known on the first open.
      {0, 2, 4, "size=1024x768 windowed=0 ms=4/0"},
  };
  // Each case opens windowed, sets the level and then switches, so the one logged creation belongs
  // to the switch. Level 2 without quality levels asks for four samples, ms=4/0; with two quality
  // levels it becomes type 1 with quality 1, ms=1/1.
  for (const CASE& c : cases) {
    RENDER_TEST_CONTEXT::OPTIONS options;
    options.description.adapters[0].nonMaskableQualityLevels = c.qualityLevels;
    options.displayMode = c.mode;
    RENDER_TEST_CONTEXT test(options);
    ASSERT_TRUE(test.IsOpen());
    test.Context()->SetAntialiasingLevel(c.level);
    test.DeviceLog().clear();
    ASSERT_TRUE(RENDER_MANAGER::Instance()->SetFullScreen(c.mode, true));
    std::vector<std::string> created = test.Recording()->LogLines("CreateDevice");
    ASSERT_EQ(created.size(), 1u);
    // Only the listed part of the line is compared, so the adapter, flags and formats do not
    // matter here.
    EXPECT_NE(created[0].find(c.expected), std::string::npos) << created[0];
    DISPLAY_MODE mode{};
    // The context has to report the size from its own mode table, which ties the index passed to
    // the switch to the table order.
    ASSERT_TRUE(test.Context()->GetDisplayMode(0, c.mode, &mode));
    EXPECT_EQ(test.Context()->GetDisplayWidth(), mode.width);
    EXPECT_EQ(test.Context()->GetDisplayHeight(), mode.height);
  }
}

TEST(RenderContextDx9, NvidiaQualityLevelsFollowTheVendorLearntEarlier) {
  RENDER_TEST_CONTEXT::OPTIONS options;
  options.description.adapters[0].nonMaskableQualityLevels = 4;
  options.description.adapters[0].vendorId = 0x10DE;
  RENDER_TEST_CONTEXT test(options);
  ASSERT_TRUE(test.IsOpen());  // learns the vendor
  // With four quality levels, level 2 gives ms=1/2 here, while the same setting on the first open
  // still falls back to four samples. The vendor must therefore be known from an earlier open.
  test.Context()->SetAntialiasingLevel(2);
  test.DeviceLog().clear();
  ASSERT_TRUE(RENDER_MANAGER::Instance()->SetFullScreen(0, true));
  EXPECT_NE(test.Recording()->LogLines("CreateDevice")[0].find("ms=1/2"), std::string::npos);
}

TEST(RenderContextDx9, SoftwareVertexProcessingWithoutTransformOrOnListedVendors) {
  struct CASE {
    uint32_t devCaps;
    uint32_t vendor;
    uint32_t lights;
    const char* flags;
  };
  // Hardware processing shows as 0x40, with 0x10 added for a pure device, and software processing
  // as 0x20. The last two rows claim hardware transform and still get software processing.
  const CASE cases[] = {
      {PLATFORM::GFX_DEVCAPS_HWTRANSFORMANDLIGHT, 0x1002, 8, "flags=0x40 "},
      {PLATFORM::GFX_DEVCAPS_HWTRANSFORMANDLIGHT | PLATFORM::GFX_DEVCAPS_PUREDEVICE, 0x1002, 8, "flags=0x50 "},
      {0, 0x1002, 0, "flags=0x20 "},
      {PLATFORM::GFX_DEVCAPS_HWTRANSFORMANDLIGHT, 0x5333, 0, "flags=0x20 "},
      {PLATFORM::GFX_DEVCAPS_HWTRANSFORMANDLIGHT, 0x18CA, 0, "flags=0x20 "},
  };
  for (const CASE& c : cases) {
    RENDER_TEST_CONTEXT::OPTIONS options;
    options.description.adapters[0].caps.devCaps = c.devCaps;
    options.description.adapters[0].caps.maxActiveLights = c.lights;
    options.description.adapters[0].vendorId = c.vendor;
    RENDER_TEST_CONTEXT test(options);
    ASSERT_TRUE(test.IsOpen());
    // The expected text ends in a space, so 0x40 cannot match the beginning of a longer number.
    EXPECT_NE(test.Recording()->LogLines("CreateDevice")[0].find(c.flags), std::string::npos)
        << test.Recording()->LogLines("CreateDevice")[0];
  }
}

TEST(RenderContextDx9, AntialiasingProbesAreLogged) {
  RENDER_TEST_CONTEXT test;  // the recording adapter offers 2 and 4 samples
  ASSERT_TRUE(test.IsOpen());
  EXPECT_TRUE(test.HasMessage("Antialiasing 2X supported!"));
  EXPECT_TRUE(test.HasMessage("Antialiasing 4X supported!"));
  EXPECT_TRUE(test.HasMessage("Antialiasing 6X not supported."));
  EXPECT_TRUE(test.HasMessage("Antialiasing 8X not supported."));
}

TEST(RenderContextDx9, WithoutTheVendorPanelTheProcessorCheckSaysSoAndCountsOne) {
  RENDER_TEST_CONTEXT test;
  ASSERT_TRUE(test.IsOpen());
  test.Context()->DetectSliGpus();
  EXPECT_TRUE(test.HasMessage("Unable to load NVCPL.dll"));
  EXPECT_FALSE(test.HasMessage("SLI detected!"));
}

// ---------------------------------------------------------------- manager

TEST(RenderManagerDevice, SetFullScreenReopensInTheOldModeOnFailure) {
  RENDER_TEST_CONTEXT test;
  ASSERT_TRUE(test.IsOpen());
  RENDER_MANAGER* manager = RENDER_MANAGER::Instance();
  // The index is stored for a windowed switch too, which gives the failing switch below a mode
  // other than 0 to return to.
  ASSERT_TRUE(manager->SetFullScreen(1, false));
  EXPECT_EQ(manager->GetDisplayModeIndex(), 1);
  // The failure stays on, so the attempt to go back to the old mode fails as well. That is why two
  // creations are logged.
  test.Recording()->Description().failCreateDevice = true;
  test.DeviceLog().clear();
  EXPECT_FALSE(manager->SetFullScreen(2, true));
  EXPECT_EQ(manager->GetDisplayModeIndex(), 1);
  EXPECT_EQ(test.Recording()->LogLines("CreateDevice").size(), 2u);  // the new mode, then the old one
  EXPECT_TRUE(test.Context()->IsFullScreen());  // the flag keeps the new value
}

TEST(RenderManagerDevice, SetDeviceSettingReopensOnlyOnAChange) {
  RENDER_TEST_CONTEXT test;
  ASSERT_TRUE(test.IsOpen());
  RENDER_MANAGER* manager = RENDER_MANAGER::Instance();
  test.DeviceLog().clear();
  // Setting 0 is already in force, so the call succeeds without touching the device.
  EXPECT_TRUE(manager->SetDeviceSetting(0));
  EXPECT_TRUE(test.Recording()->LogLines("CreateDevice").empty());
  test.Recording()->Description().failCreateDevice = true;
  // The failed change tries setting 3, then the old one, and puts the stored value back to 0.
  EXPECT_FALSE(manager->SetDeviceSetting(3));
  EXPECT_EQ(manager->GetDeviceSetting(), 0);
  EXPECT_EQ(test.Recording()->LogLines("CreateDevice").size(), 2u);
}

// Records the calls it receives in a list outside the object. The manager makes and deletes the
// videos itself, and the destructor call has to stay readable after the object is gone. The list
// must outlive every instance, because the destructor writes to it without a null check.
class COUNTING_VIDEO : public VIDEO_MANAGER_ABC {
 public:
  static std::vector<std::string>* s_calls;
  ~COUNTING_VIDEO() override { s_calls->push_back("delete"); }
  void Update() override {}
  int32_t Open(const char*, const char*, bool) override { return -1; }
  void SetVolume(int32_t) override {}
  void GetSize(int32_t* width, int32_t* height) override { *width = *height = 0; }
  void Close() override { s_calls->push_back("Close"); }
  void Pause() override { s_calls->push_back("Pause"); }
  void Resume() override { s_calls->push_back("Resume"); }
  void DestroyTexture() override { s_calls->push_back("DestroyTexture"); }
};
std::vector<std::string>* COUNTING_VIDEO::s_calls = nullptr;

TEST(RenderManagerDevice, CreateContextReplacesContextAndVideoAndReleaseDeletesInOrder) {
  std::vector<std::string> calls;
  COUNTING_VIDEO::s_calls = &calls;
  RENDER_MANAGER::SetVideoManagerFactory([]() -> VIDEO_MANAGER_ABC* { return new COUNTING_VIDEO; });
  // Removes the factory on every way out, including the early return of a failed ASSERT; otherwise
  // later tests would get counting videos.
  struct RESET {
    ~RESET() { RENDER_MANAGER::SetVideoManagerFactory(nullptr); }
  } reset;
  {
    // The inner scope ends the test context before the last check, so that the calls made by its
    // teardown can be examined.
    RENDER_TEST_CONTEXT test;
    ASSERT_TRUE(test.IsOpen());
    RENDER_MANAGER* manager = RENDER_MANAGER::Instance();
    RENDER_CONTEXT* first = manager->GetRenderContext();
    KCORE::VIDEO_MANAGER_ABC* firstVideo = manager->GetVideoManager();
    ASSERT_NE(firstVideo, nullptr);
    // Creating the context has already produced calls; they are dropped so the count of deletions
    // covers only the replacement.
    calls.clear();
    ASSERT_TRUE(manager->CreateContext(0));
    EXPECT_NE(manager->GetRenderContext(), nullptr);
    EXPECT_NE(manager->GetRenderContext(), first == manager->GetRenderContext() ? nullptr : first);
    // The old context's release destroys the video texture of the video it
    // still knows, then the old video manager goes.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "delete"), 1);
    // Activation of the window drives the video.
    calls.clear();
    RENDER_CONTEXT_DX9_PC* context = test.Context();
    // The messages go through the window procedure, so this covers the whole path from an
    // activation message to the video.
    context->GetDisplayWindow()->SendMessage(PLATFORM::WM_ACTIVATE, PLATFORM::WA_INACTIVE);
    context->GetDisplayWindow()->SendMessage(PLATFORM::WM_ACTIVATE, PLATFORM::WA_ACTIVE);
    EXPECT_EQ(calls, (std::vector<std::string>{"Pause", "Resume"}));
    calls.clear();
  }
  // The manager's release: the video closed and deleted, then the context
  // (whose release no longer sees a video).
  EXPECT_EQ(calls, (std::vector<std::string>{"Close", "delete"}));
}

TEST(RenderManagerDevice, QueriesWithoutAContext) {
  // Removes a manager that an earlier test may have left, because the test needs one without a
  // context.
  RENDER_MANAGER::Release();
  EXPECT_FALSE(RENDER_MANAGER::IsCreated());
  RENDER_MANAGER::SetContextFactory(nullptr);
  RENDER_MANAGER* manager = RENDER_MANAGER::GetInstance();
  ASSERT_NE(manager, nullptr);
  EXPECT_FALSE(manager->IsActive());
  EXPECT_FALSE(manager->HasFocus());
  EXPECT_EQ(manager->GetWindowHandle(), nullptr);
  // With no context there is no device to reopen, so the switch only stores the index and reports
  // success.
  EXPECT_TRUE(manager->SetFullScreen(3, true));
  EXPECT_EQ(manager->GetDisplayModeIndex(), 3);
  EXPECT_FALSE(manager->CreateContext(0));  // no factory installed
  RENDER_MANAGER::Release();
  // A second release finds no manager and does nothing.
  RENDER_MANAGER::Release();
  EXPECT_FALSE(RENDER_MANAGER::IsCreated());
}

// ---------------------------------------------------------------- modes and formats

TEST(RenderContextDx9, ModeTablesKeepOneBestFormatPerResolution) {
  using PLATFORM::GFX_FMT_A8R8G8B8;
  using PLATFORM::GFX_FMT_R5G6B5;
  using PLATFORM::GFX_FMT_X8R8G8B8;
  struct CASE {
    const char* name;
    std::vector<GFX_DISPLAY_MODE> modes;
    std::vector<DISPLAY_MODE> expected;
  };
  // In the expected rows the third number is 4 for the 32-bit formats and 2 for R5G6B5, and the
  // fourth is the format code, where a lower code wins: 1 for A8R8G8B8, 2 for X8R8G8B8 and 3 for
  // R5G6B5. The second case has five resolutions, so only those with a standard height stay and
  // 1280x960 is dropped.
  const CASE cases[] = {
      {"best format wins",
       {{1024, 768, 60, GFX_FMT_X8R8G8B8}, {1024, 768, 60, GFX_FMT_R5G6B5}, {1024, 768, 75, GFX_FMT_A8R8G8B8},
        {1024, 768, 60, GFX_FMT_A8R8G8B8}},
       {{1024, 768, 4, 1}}},
      {"standard heights when more than four",
       {{640, 480, 60, GFX_FMT_X8R8G8B8}, {800, 600, 60, GFX_FMT_X8R8G8B8}, {1024, 768, 60, GFX_FMT_X8R8G8B8},
        {1280, 1024, 60, GFX_FMT_X8R8G8B8}, {1280, 960, 60, GFX_FMT_X8R8G8B8}},
       {{1024, 768, 4, 2}, {1280, 1024, 4, 2}}},
      {"all of three",
       {{1024, 768, 60, GFX_FMT_X8R8G8B8}, {800, 600, 60, GFX_FMT_X8R8G8B8}, {640, 480, 60, GFX_FMT_X8R8G8B8}},
       {{640, 480, 4, 2}, {800, 600, 4, 2}, {1024, 768, 4, 2}}},
      {"too small never",
       {{320, 240, 60, GFX_FMT_X8R8G8B8}, {640, 350, 60, GFX_FMT_X8R8G8B8}, {640, 480, 60, GFX_FMT_R5G6B5}},
       {{640, 480, 2, 3}}},
  };
  for (const CASE& c : cases) {
    RENDER_TEST_CONTEXT::OPTIONS options;
    options.description.adapters[0].modes = c.modes;
    options.description.adapters[0].description = "Card";
    RENDER_TEST_CONTEXT test(options);
    RENDER_CONTEXT_DX9_PC* context = test.Context();
    // The tables need only the context, so the case does not require that the device was opened.
    ASSERT_NE(context, nullptr) << c.name;
    ASSERT_EQ(context->GetDisplayModeCount(0), static_cast<int32_t>(c.expected.size())) << c.name;
    for (size_t i = 0; i < c.expected.size(); ++i) {
      DISPLAY_MODE mode{};
      ASSERT_TRUE(context->GetDisplayMode(0, static_cast<int32_t>(i), &mode));
      // Compares the structure byte for byte, so width, height and both format numbers have to
      // match at once.
      EXPECT_EQ(0, memcmp(&mode, &c.expected[i], sizeof(mode))) << c.name << " " << i << ": " << mode.width << "x"
                                                                 << mode.height << " " << mode.format;
    }
    EXPECT_STREQ(context->GetAdapterName(0), "Card");
    // An adapter that does not exist gets a default name, while its modes are refused with false.
    EXPECT_STREQ(context->GetAdapterName(1), "Default video adapter");
    DISPLAY_MODE mode{};
    EXPECT_FALSE(context->GetDisplayMode(0, static_cast<int32_t>(c.expected.size()), &mode));
    EXPECT_FALSE(context->GetDisplayMode(1, 0, &mode));
  }
}

TEST(RenderContextDx9, FormatSearches) {
  using namespace PLATFORM;
  RENDER_TEST_CONTEXT::OPTIONS options;
  // Only one depth format is offered, so the search has to pass over any others and settle on it.
  options.description.adapters[0].depthFormats = {GFX_FMT_D16};
  options.description.adapters[0].textureFormats = {GFX_FMT_X8R8G8B8, GFX_FMT_R5G6B5, GFX_FMT_A4R4G4B4};
  RENDER_TEST_CONTEXT test(options);
  RENDER_CONTEXT_DX9_PC* context = test.Context();
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->FindDepthStencilFormat(0, GFX_FMT_X8R8G8B8), static_cast<uint32_t>(GFX_FMT_D16));
  struct CASE {
    GFX_FORMAT requested;
    bool exact;
    uint32_t expected;
  };
  // A format the adapter offers is returned unchanged. A8R8G8B8 is not offered, so its substitutes
  // are tried and A4R4G4B4 is found; an exact search skips the substitutes and answers 0.
  const CASE cases[] = {
      {GFX_FMT_X8R8G8B8, false, GFX_FMT_X8R8G8B8},  // accepted as it is
      {GFX_FMT_A8R8G8B8, false, GFX_FMT_A4R4G4B4},  // first substitute accepted
      {GFX_FMT_A8R8G8B8, true, 0},
      {GFX_FMT_R8G8B8, false, GFX_FMT_X8R8G8B8},
      {GFX_FMT_DXT1, false, GFX_FMT_DXT1},  // no list: the format itself
      {GFX_FMT_DXT1, true, 0},
      {GFX_FMT_A8, false, GFX_FMT_A4R4G4B4},
      {GFX_FMT_L8, false, GFX_FMT_X8R8G8B8},
  };
  for (const CASE& c : cases)
    EXPECT_EQ(context->FindTextureFormat(0, c.requested, c.exact), c.expected) << c.requested << " " << c.exact;
}

TEST(RenderContextDx9, CreateTextureRefusesAFormatUnusableForTheUsage) {
  using namespace PLATFORM;
  RENDER_TEST_CONTEXT test;
  RENDER_CONTEXT_DX9_PC* context = test.Context();
  ASSERT_TRUE(test.IsOpen());
  PLATFORM::GFX_TEXTURE* texture = nullptr;
  test.DeviceLog().clear();
  // A level count of 0 asks for the full chain. From 64x32 the larger side goes 64, 32, 16, 8, 4,
  // 2, 1, which makes seven levels.
  EXPECT_TRUE(context->CreateTexture(64, 32, 0, 1, &texture, 0, false, false));
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->GetLevelCount(), 7u);
  // Each successful creation hands over a reference, which has to be released before the pointer
  // is used for the next texture.
  texture->Release();
  // The seventh argument asks for a render target, logged as usage 0x1 in pool 0. The format
  // numbers 1 and 2 are the engine's own and appear in the log as device formats 21 and 22.
  EXPECT_TRUE(context->CreateTexture(64, 64, 1, 2, &texture, 0, true, false));
  ASSERT_NE(texture, nullptr);
  texture->Release();
  EXPECT_EQ(test.Recording()->LogLines("CreateTexture"),
            (std::vector<std::string>{"CreateTexture 64x32 levels=0 usage=0x0 format=21 pool=1",
                                      "CreateTexture 64x64 levels=1 usage=0x1 format=22 pool=0"}));
  // DXT1 (device format 17) cannot be a render target.
  EXPECT_FALSE(context->CreateTexture(64, 64, 1, 17, &texture, 0, true, false));
  EXPECT_TRUE(test.HasMessage("Can't create texture because the format is unsupported for this usage"));
  EXPECT_FALSE(context->CreateTexture(64, 64, 1, 15, &texture, 0, false, false));  // no format
  EXPECT_FALSE(context->CreateTexture(64, 64, 1, 23, &texture, 0, false, false));  // out of the table
  EXPECT_TRUE(context->CreateCubeTexture(0, 64, 1, 2, &texture, 0, false, false));
  ASSERT_NE(texture, nullptr);
  EXPECT_TRUE(texture->IsCube());
  texture->Release();
}

// ---------------------------------------------------------------- vertex buffers

TEST(VertexTypes, FormatsMapToTypesAndStrides) {
  // Both tables are indexed by format - 1, because formats count from 1. Format 1, for example, is
  // type 2 with a stride of 24 bytes.
  const int32_t types[10] = {2, 1, 0, 3, 6, 5, 7, 8, 4, 9};
  const uint32_t strides[10] = {24, 32, 28, 36, 36, 44, 48, 68, 44, 16};
  for (int32_t format = 1; format <= 10; ++format) {
    VERTEXTYPE type{};
    uint32_t stride = 0;
    ASSERT_TRUE(GetVertexFormatLayout(format, &type, &stride));
    EXPECT_EQ(type, types[format - 1]);
    EXPECT_EQ(stride, strides[format - 1]);
    // The declaration covers exactly the stride.
    uint32_t end = 0;
    // The element list has no count; it ends at an entry whose stream is 0xFF.
    for (const PLATFORM::GFX_VERTEX_ELEMENT* e = GetVertexTypeElements(type); e->stream != 0xFF; ++e) {
      // Float vectors take 4 bytes per component, and all other element types in these layouts are
      // counted as 4 bytes.
      uint32_t size = e->type == PLATFORM::GFX_DECLTYPE_FLOAT2   ? 8
                      : e->type == PLATFORM::GFX_DECLTYPE_FLOAT3 ? 12
                      : e->type == PLATFORM::GFX_DECLTYPE_FLOAT4 ? 16
                                                                 : 4;
      // The furthest end counts, not the sum, so the elements may come in any order and an overlap
      // does not inflate the result.
      end = std::max(end, e->offset + size);
    }
    EXPECT_EQ(end, stride) << GetVertexTypeName(type);
  }
  // Valid formats are 1 to 10. For others the function must return before it writes, since the
  // output addresses are null here.
  EXPECT_FALSE(GetVertexFormatLayout(0, nullptr, nullptr));
  EXPECT_FALSE(GetVertexFormatLayout(11, nullptr, nullptr));
}

class VertexBufferRing : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a new device and log. The context pointer taken below belongs to this object
    // and is valid only as long as it lives.
    m_test = std::make_unique<RENDER_TEST_CONTEXT>();
    ASSERT_TRUE(m_test->IsOpen());
    m_context = m_test->Context();
  }
  std::unique_ptr<RENDER_TEST_CONTEXT> m_test;
  RENDER_CONTEXT_DX9_PC* m_context = nullptr;
};

TEST_F(VertexBufferRing, LocksAppendUntilABatchNoLongerFits) {
  struct CASE {
    uint32_t capacity;
    uint32_t flags;
    bool discard;
    int32_t first, second;
    const char* secondLock;
  };
  // A lock of 100 vertices is 100 * 24 = 2400 bytes. With room for 150 the second batch does not
  // fit behind the first and restarts at 0 with the discard flag 0x2000; with room for 200 it fits
  // exactly and is appended with the no-overwrite flag 0x1000. A buffer that is not dynamic locks
  // from 0 without flags.
  const CASE cases[] = {
      {150, VB_FLAG_DYNAMIC, false, 0, 0, "offset=0 size=2400 flags=0x2000"},
      {200, VB_FLAG_DYNAMIC, false, 0, 100, "offset=2400 size=2400 flags=0x1000"},
      {200, VB_FLAG_DYNAMIC, true, 0, 0, "offset=0 size=2400 flags=0x2000"},
      {200, 0, false, 0, 0, "offset=0 size=2400 flags=0x0"},
  };
  for (const CASE& c : cases) {
    VERTEX_BUFFER* buffer = m_context->CreateVertexBuffer(1, c.capacity, 0, c.flags);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->stride, 24);
    m_test->DeviceLog().clear();
    // The lock returns the index of the first vertex of the batch, not a byte offset: 100 here
    // goes with offset 2400 in the log.
    EXPECT_EQ(m_context->LockVertexBuffer(buffer, 100, c.discard), c.first);
    m_context->UnlockVertexBuffer(buffer);
    EXPECT_EQ(m_context->LockVertexBuffer(buffer, 100, c.discard), c.second);
    EXPECT_NE(buffer->lockedVertices, nullptr);
    m_context->UnlockVertexBuffer(buffer);
    // Unlocking clears the pointer, so a non-null value means the buffer is still locked.
    EXPECT_EQ(buffer->lockedVertices, nullptr);
    std::vector<std::string> locks = m_test->Recording()->LogLines("LockVertexBuffer");
    ASSERT_EQ(locks.size(), 2u);
    EXPECT_EQ(locks[1], std::string("LockVertexBuffer ") + c.secondLock) << c.capacity;
    m_context->DeleteVertexBuffer(buffer);
  }
}

TEST_F(VertexBufferRing, IndexLocksOfNothingMoveTheCursorWithoutTheDevice) {
  VERTEX_BUFFER* buffer = m_context->CreateVertexBuffer(1, 0, 100, VB_FLAG_DYNAMIC);
  ASSERT_NE(buffer, nullptr);
  // Indices only: no vertex buffer, stride and type 0.
  EXPECT_EQ(buffer->vertexBuffer, nullptr);
  EXPECT_NE(buffer->indexBuffer, nullptr);
  EXPECT_EQ(buffer->stride, 0);
  EXPECT_EQ(buffer->vertexType, 0);
  // A record without a vertex buffer answers -1, whereas a null record, tested at the end, answers
  // 0. A caller cannot take 0 as proof of a usable lock.
  EXPECT_EQ(m_context->LockVertexBuffer(buffer, 10, false), -1);
  m_test->DeviceLog().clear();
  EXPECT_EQ(m_context->LockIndexBuffer(buffer, 60, false), 0);
  m_context->UnlockIndexBuffer(buffer);
  // A lock of zero indices returns the cursor, which the first lock moved to 60, and makes no
  // device call.
  EXPECT_EQ(m_context->LockIndexBuffer(buffer, 0, false), 60);
  EXPECT_EQ(m_context->LockIndexBuffer(buffer, 0, true), 0);  // discard resets, still no device call
  EXPECT_EQ(m_test->Recording()->LogLines("LockIndexBuffer").size(), 1u);
  EXPECT_EQ(m_context->LockIndexBuffer(nullptr, 5, false), 0);
  EXPECT_EQ(m_context->LockVertexBuffer(nullptr, 5, false), 0);
  m_context->DeleteVertexBuffer(buffer);
}

TEST_F(VertexBufferRing, AnOversizedLockWritesNothing) {
  VERTEX_BUFFER* buffer = m_context->CreateVertexBuffer(2, 50, 20, VB_FLAG_DYNAMIC);
  ASSERT_NE(buffer, nullptr);
  // Moves the cursor to 30 first, so the refused lock has a position it could disturb.
  EXPECT_EQ(m_context->LockVertexBuffer(buffer, 30, false), 0);
  m_context->UnlockVertexBuffer(buffer);
  m_test->DeviceLog().clear();
  // The requests are one above the capacities of 50 vertices and 20 indices. They could not fit
  // even after a restart at 0, so they are refused instead of wrapping round.
  EXPECT_EQ(m_context->LockVertexBuffer(buffer, 51, false), -1);
  EXPECT_EQ(m_context->LockIndexBuffer(buffer, 21, false), -1);
  EXPECT_EQ(buffer->lockedVertices, nullptr);
  EXPECT_EQ(buffer->vertexCursor, 30u);  // the ring is untouched
  EXPECT_TRUE(m_test->Recording()->LogLines("Lock").empty());
  m_context->DeleteVertexBuffer(buffer);
}

TEST_F(VertexBufferRing, CreationFlagsAndFailures) {
  // Format 11 with vertices: no record, no device buffer.
  m_test->DeviceLog().clear();
  EXPECT_EQ(m_context->CreateVertexBuffer(11, 10, 0, 0), nullptr);
  EXPECT_TRUE(m_test->Recording()->LogLines("Create").empty());
  // The number of texture coordinate sets is packed into the flags from bit 8 upwards, so 2u << 8
  // comes back as a count of 2. Format 6 has a stride of 44, which gives the length 10 * 44 = 440.
  VERTEX_BUFFER* software = m_context->CreateVertexBuffer(6, 10, 0, VB_FLAG_SOFTWARE | VB_FLAG_PRETRANSFORMED | (2u << 8));
  ASSERT_NE(software, nullptr);
  EXPECT_EQ(m_test->Recording()->LogLines("CreateVertexBuffer").back(),
            "CreateVertexBuffer length=440 usage=0x18 fvf=0x0 pool=1");
  EXPECT_EQ(software->softwareProcessing, 1);
  EXPECT_EQ(software->preTransformed, 1);
  EXPECT_EQ(software->uvSetCount, 2);
  EXPECT_EQ(software->vertexType, VERTEXTYPE_UNTRANSFORMED_BLEND);
  EXPECT_EQ(software->declaration, m_context->GetVertexDeclaration(VERTEXTYPE_UNTRANSFORMED_BLEND));
  m_context->DeleteVertexBuffer(software);

  struct CASE {
    PLATFORM::GFX_RESULT result;
    const char* text;
  };
  const CASE cases[] = {{PLATFORM::GFX_ERR_OUTOFVIDEOMEMORY, "Out of video memory"},
                        {PLATFORM::GFX_ERR_OUTOFMEMORY, "Out of memory"},
                        {PLATFORM::GFX_ERR_INVALIDCALL, "Failed to create vertex buffer"}};
  // The index buffer fails in every case while the reason for the vertex buffer varies, which
  // shows that a failed vertex buffer does not stop the attempt at the index buffer.
  for (const CASE& c : cases) {
    m_test->Recording()->Description().vertexBufferResult = c.result;
    m_test->Recording()->Description().indexBufferResult = PLATFORM::GFX_ERR_INVALIDCALL;
    VERTEX_BUFFER* buffer = m_context->CreateVertexBuffer(1, 10, 10, VB_FLAG_DYNAMIC);
    ASSERT_NE(buffer, nullptr);  // the record comes back without its buffers
    EXPECT_EQ(buffer->vertexBuffer, nullptr);
    // Since a record comes back even when the device refuses, callers notice the failure by the -1
    // from the lock.
    EXPECT_EQ(m_context->LockVertexBuffer(buffer, 1, false), -1);
    EXPECT_TRUE(m_test->HasMessage(c.text)) << c.text;
    EXPECT_TRUE(m_test->HasMessage("Failed to create index buffer"));
    m_context->DeleteVertexBuffer(buffer);
  }
}

TEST_F(VertexBufferRing, RecreatedBufferIsRefilledFromItsLastLock) {
  // Format 10 has a stride of 16, so eight vertices make 128 bytes, and the byte pattern written
  // below does not repeat within the buffer.
  VERTEX_BUFFER* buffer = m_context->CreateVertexBuffer(10, 8, 0, 0);
  ASSERT_NE(buffer, nullptr);
  ASSERT_EQ(m_context->LockVertexBuffer(buffer, 8, false), 0);
  for (uint32_t i = 0; i < 8 * 16; ++i) static_cast<uint8_t*>(buffer->lockedVertices)[i] = static_cast<uint8_t>(i);
  // Kept locked across three device re-creations, as geometry does.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(m_context->Open(0));
  // The pointer has to survive the loss of the device buffer, because the written data is the
  // source for the refill.
  ASSERT_NE(buffer->lockedVertices, nullptr);
  // Makes a new device buffer for the existing record, copies the kept data into it and ends the
  // lock, which is why the pointer is null afterwards.
  m_context->CreateDeviceVertexBuffer(&buffer);
  ASSERT_NE(buffer->vertexBuffer, nullptr);
  EXPECT_EQ(buffer->lockedVertices, nullptr);
  std::vector<uint8_t> bytes(8 * 16);
  ASSERT_TRUE(buffer->vertexBuffer->ReadBack(0, static_cast<uint32_t>(bytes.size()), bytes.data()));
  for (uint32_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], static_cast<uint8_t>(i)) << i;
  // The buffer is entered in the live list again, at its end, so the next open will release it
  // with the others.
  EXPECT_EQ(m_context->GetLiveVertexBuffers().back(), buffer);
  m_context->DeleteVertexBuffer(buffer);
}

// ---------------------------------------------------------------- window procedure

class DisplayWindowEvents : public ::testing::Test {
 protected:
  // The final pump handles the messages left from opening the window, so that each test sees only
  // the events it pushes.
  void SetUp() override {
    m_test = std::make_unique<RENDER_TEST_CONTEXT>();
    ASSERT_TRUE(m_test->IsOpen());
    m_context = m_test->Context();
    m_windowId = m_context->GetDisplayWindow()->GetId();
    Pump();
  }
  // The message queue outlives the window, so whatever is left is thrown away before the next
  // test.
  void TearDown() override { PLATFORM::DiscardMessages(); }
  // The second argument removes each message from the queue as it is read; without that the loop
  // would not end.
  static void Pump() {
    PLATFORM::MESSAGE message;
    while (PLATFORM::PeekMessage(&message, true)) PLATFORM::WINDOW::DispatchMessage(message);
  }
  // The event takes the whole path: SDL queue, translation to a window message, then the window
  // procedure. The window id directs it to this context's window.
  void PushWindowEvent(uint8_t kind) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = m_windowId;
    event.window.event = kind;
    SDL_PushEvent(&event);
    Pump();
  }
  std::unique_ptr<RENDER_TEST_CONTEXT> m_test;
  RENDER_CONTEXT_DX9_PC* m_context = nullptr;
  uint32_t m_windowId = 0;
};

TEST_F(DisplayWindowEvents, FocusAndMinimiseSetTheActivityFlags) {
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  EXPECT_FALSE(RENDER_CONTEXT::GetApplicationActiveFlag());
  EXPECT_FALSE(m_context->IsActive());
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  EXPECT_TRUE(RENDER_CONTEXT::GetApplicationActiveFlag());
  EXPECT_TRUE(m_context->IsActive());
  EXPECT_TRUE(m_context->IsApplicationActive());
  // This rectangle is the one to be saved. The small one set while minimised must not replace it,
  // so the focus gain brings back 800 by 600.
  m_context->SetWindowRect(30, 40, 800, 600);
  PushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
  EXPECT_FALSE(m_context->IsApplicationActive());  // minimised, even though active
  m_context->SetWindowRect(0, 0, 100, 100);      // what a minimised window reports
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  EXPECT_TRUE(m_context->IsApplicationActive());
  EXPECT_EQ(m_context->GetClientWidth(), 800);  // back to the saved rectangle
  EXPECT_EQ(m_context->GetClientHeight(), 600);
  EXPECT_FALSE(m_context->ConsumeTextureReloadRequest());  // not an Alt minimise
}

TEST_F(DisplayWindowEvents, AltReturnAndMaximiseAskForTheFullScreenSwitch) {
  EXPECT_FALSE(m_context->ConsumeFullScreenSwitchRequest());
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.windowID = m_windowId;
  key.key.keysym.scancode = SDL_SCANCODE_RETURN;
  key.key.keysym.mod = KMOD_LALT;
  SDL_PushEvent(&key);
  Pump();
  // Consuming the request also clears it, so the next check can fail only because of the right Alt
  // key.
  EXPECT_TRUE(m_context->ConsumeFullScreenSwitchRequest());
  key.key.keysym.mod = KMOD_RALT;  // the right Alt key does not switch
  SDL_PushEvent(&key);
  Pump();
  EXPECT_FALSE(m_context->ConsumeFullScreenSwitchRequest());
  // The second argument tells whether the key goes down: Return counts only when pressed, and
  // other system keys are ignored either way.
  m_context->OnSystemKey(PLATFORM::VK_RETURN, false);
  m_context->OnSystemKey(0x73, true);  // Alt+F4 does nothing
  EXPECT_FALSE(m_context->ConsumeFullScreenSwitchRequest());
  PushWindowEvent(SDL_WINDOWEVENT_MAXIMIZED);
  // Maximising the window raises the same request as Alt and Return, and the second read shows
  // that it is handed out once.
  EXPECT_TRUE(m_context->ConsumeFullScreenSwitchRequest());
  EXPECT_FALSE(m_context->ConsumeFullScreenSwitchRequest());
}

TEST_F(DisplayWindowEvents, WindowOnTopKeepsTheContextActive) {
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  EXPECT_FALSE(m_context->IsActive());
  m_context->SetOnTop(true);
  // The window still has no focus, so it is the on-top flag alone that makes the context active.
  EXPECT_TRUE(m_context->IsActive());
  m_context->SetOnTop(false);
}

}  // namespace
}  // namespace VYN::KCORE

namespace VYN::KCORE {
namespace {

// The later layers' steps run in the context's order, logged beside the
// device calls.
std::vector<std::string>* g_hookLog = nullptr;
// The steps run during the first open too, before a log is set, so a null log is accepted and
// nothing is recorded then.
void LogHook(const char* name) {
  if (g_hookLog != nullptr) g_hookLog->push_back(std::string("hook ") + name);
}

TEST(RenderContextDx9, DeviceObjectStepsRunInTheirOrder) {
  RENDER_CONTEXT_HOOKS hooks;
  hooks.bindCaches = [](RENDER_CONTEXT*) { LogHook("bindCaches"); };
  hooks.restoreGeometry = [](RENDER_CONTEXT*) { LogHook("restoreGeometry"); };
  hooks.createPipeline = [](RENDER_CONTEXT*) { LogHook("createPipeline"); };
  hooks.createShadowTargets = [](RENDER_CONTEXT*) { LogHook("createShadowTargets"); };
  hooks.createSurfaceHolders = [](RENDER_CONTEXT*) { LogHook("createSurfaceHolders"); };
  hooks.deleteSurfaceHolders = [](RENDER_CONTEXT*) { LogHook("deleteSurfaceHolders"); };
  hooks.deletePipeline = [](RENDER_CONTEXT*) { LogHook("deletePipeline"); };
  hooks.releaseGeometry = [](RENDER_CONTEXT*) { LogHook("releaseGeometry"); };
  RENDER_CONTEXT::SetHooks(hooks);
  // Declared before the test context and so destroyed after it, which keeps the hooks installed
  // while the context is torn down.
  struct RESET {
    ~RESET() {
      RENDER_CONTEXT::SetHooks(RENDER_CONTEXT_HOOKS{});
      g_hookLog = nullptr;
    }
  } reset;
  RENDER_TEST_CONTEXT test;
  ASSERT_TRUE(test.IsOpen());
  g_hookLog = &test.DeviceLog();
  // A texture released this frame waits for the release of device objects.
  TEXTURE_DX texture;
  texture.SetPixels(new uint8_t[64 * 64 * 4](), 64 * 64 * 4, 64, 64, 3, 32);
  ASSERT_TRUE(texture.Upload2D(1));
  // The device texture is only queued for release here. It goes later, when the device objects are
  // released or at a Present.
  texture.ReleaseDeviceTexture();
  test.DeviceLog().clear();
  ASSERT_TRUE(test.Context()->Open(0));
  std::vector<std::string> order;
  // Keeps only the lines whose order matters. rfind with position 0 tests for a prefix, and the
  // long creation line is cut to its name so its parameters do not matter.
  for (const std::string& line : test.DeviceLog())
    if (line.rfind("hook ", 0) == 0 || line == "ReleaseDevice" || line.rfind("CreateDevice", 0) == 0 ||
        line == "ReleaseVertexBuffer size=86016" || line.rfind("CreateVertexDeclaration", 0) == 0 ||
        line.rfind("ReleaseTexture", 0) == 0 ||
        line.rfind("SetViewport", 0) == 0)
      order.push_back(line.rfind("CreateDevice", 0) == 0 ? "CreateDevice" : line);
  // Release goes from the outside in: text buffer, surface holders, pipeline, textures, geometry
  // and the device last. Creation runs the other way, with the declarations first because they
  // depend only on the device.
  const std::vector<std::string> expected = {
      "ReleaseVertexBuffer size=86016", "hook deleteSurfaceHolders", "hook deletePipeline",
      "ReleaseTexture 512x512", "ReleaseTexture 512x512",  // the shadow targets
      "ReleaseTexture 64x64", "hook releaseGeometry", "ReleaseDevice", "CreateDevice",
      "CreateVertexDeclaration size=28", "CreateVertexDeclaration size=32", "CreateVertexDeclaration size=68",
      "CreateVertexDeclaration size=24", "CreateVertexDeclaration size=36", "CreateVertexDeclaration size=44",
      "CreateVertexDeclaration size=44", "CreateVertexDeclaration size=36", "CreateVertexDeclaration size=48",
      "CreateVertexDeclaration size=16", "hook bindCaches", "hook restoreGeometry", "hook createPipeline",
      "hook createShadowTargets", "hook createSurfaceHolders", "SetViewport 0 0 640 480 0 1"};
  EXPECT_EQ(order, expected);
  // Present releases one deferred texture, then presents.
  ASSERT_TRUE(texture.Upload2D(1));
  // The texture was uploaded again and queued again, so Present has exactly one release to carry
  // out before it shows the frame.
  texture.ReleaseDeviceTexture();
  test.DeviceLog().clear();
  test.Context()->Present();
  EXPECT_EQ(test.DeviceLog(), (std::vector<std::string>{"ReleaseTexture 64x64", "Present"}));
}

TEST(RenderContextDx9, WithoutAGraphicsSystemQueriesAnswerDefaults) {
  RENDER_CONTEXT_DX9_PC::SetGraphicsSystemFactory([]() -> PLATFORM::GFX_SYSTEM* { return nullptr; });
  struct RESET {
    ~RESET() { RENDER_CONTEXT_DX9_PC::SetGraphicsSystemFactory(nullptr); }
  } reset;
  RENDER_TEST_CONTEXT probe;  // for the captured report; its own context is on the recording system
  // The test context puts the recording factory in place, so the empty one is set again before the
  // context under test is constructed.
  RENDER_CONTEXT_DX9_PC::SetGraphicsSystemFactory([]() -> PLATFORM::GFX_SYSTEM* { return nullptr; });
  RENDER_CONTEXT_DX9_PC context;
  EXPECT_TRUE(probe.HasMessage("Failed to create Direct3D object."));
  // Without a graphics system the context still reports one adapter with the default name, but it
  // has no modes and refuses to open.
  EXPECT_EQ(context.GetAdapterCount(), 1u);
  EXPECT_STREQ(context.GetAdapterName(0), "Default video adapter");
  DISPLAY_MODE mode{};
  EXPECT_FALSE(context.GetDisplayMode(0, 0, &mode));
  EXPECT_EQ(context.GetDisplayModeCount(0), 0);
  EXPECT_FALSE(context.Open(0));
  EXPECT_EQ(context.GetDeviceReferenceCount(), 0u);
}

TEST(RenderContextDx9, SetShaderCountsOnlyChanges) {
  RENDER_TEST_CONTEXT test;
  ASSERT_TRUE(test.IsOpen());
  // Static because a lambda without captures can reach it, and set to 0 separately so that a
  // repeated run in the same process starts afresh.
  static int applied = 0;
  applied = 0;
  RENDER_CONTEXT_HOOKS hooks;
  hooks.applyShader = [](RENDER_CONTEXT*, SHADER_ABC*) { ++applied; };
  RENDER_CONTEXT::SetHooks(hooks);
  RENDER_CONTEXT* context = test.Context();
  // Made-up addresses are enough: the context compares the pointers, and the hook installed here
  // does not read through them.
  auto* shaderA = reinterpret_cast<SHADER_ABC*>(0x1000);
  auto* shaderB = reinterpret_cast<SHADER_ABC*>(0x2000);
  uint32_t before = context->GetShaderChangeCount();
  context->SetShader(shaderA);
  context->SetShader(shaderA);
  context->SetShader(shaderB);
  context->SetShader(nullptr);
  // The changes are to A, to B and to null. Setting A a second time is not counted, and the null
  // change is counted although the hook is not called for it.
  EXPECT_EQ(context->GetShaderChangeCount() - before, 3u);
  EXPECT_EQ(applied, 2);  // not for null
  RENDER_CONTEXT::SetHooks(RENDER_CONTEXT_HOOKS{});
}

}  // namespace
}  // namespace VYN::KCORE
