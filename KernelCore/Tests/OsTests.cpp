/*
 * Exercises the OS helpers for process names, error text, language, bit counts, switches and the
 * mouse, on a system that offers /proc/self/exe. The mouse tests place the system cursor through
 * PLATFORM and read it back through OS, so they show how a position changes between screen, client
 * area and virtual coordinates. Those results depend on state shared by the whole process: the
 * capture flag, the render manager and the application-active flags. The fixture therefore puts
 * that state into a known form before a test and puts it back afterwards.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Tools/Os.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "Platform/Sources/Desktop.h"

namespace VYN {
namespace {

TEST(OsProcess, ModuleFileNameIsTheRunningExecutable) {
  char expected[4096];
  // readlink writes no terminator, so one byte is held back for it. On failure it returns -1, and
  // the assertion ends the test before that value is used as an index.
  ssize_t length = readlink("/proc/self/exe", expected, sizeof(expected) - 1);
  ASSERT_GT(length, 0);
  expected[length] = '\0';
  char path[4096];
  OS::GetModuleFileName(path, sizeof(path));
  EXPECT_STREQ(path, expected);
  char name[64];
  OS::GetExecutableName(name, sizeof(name));
  // Ties the test to the name of its own binary: renaming the test target makes this line fail.
  EXPECT_STREQ(name, "KernelCoreTests");
  char small[4];
  // A path that does not fit is cut, not refused: four bytes hold three characters and the
  // terminator.
  OS::GetModuleFileName(small, sizeof(small));
  EXPECT_EQ(std::strlen(small), 3u);
}

TEST(OsProcess, ExecutableNameIsTheFileNameCutAtItsFirstDot) {
  struct CASE {
    const char* path;
    int32_t size;
    const char* name;
  };
  // Both slash and backslash separate folders, and the dot is searched for only after the last
  // separator, so the dot in "my.games" cuts nothing. A path ending in a separator gives an empty
  // name. Size 5 leaves room for the four letters "Long" and the terminator.
  const CASE cases[] = {
      {"C:\\Games\\Game.exe", 64, "Game"},
      {"C:\\Games\\Game.v2.exe", 64, "Game"},
      {"/opt/my.games/Runtime", 64, "Runtime"},
      {"Runtime", 64, "Runtime"},
      {"/opt/games/", 64, ""},
      {"C:\\Games\\LongName.exe", 5, "Long"},
      {"", 64, ""},
  };
  for (const CASE& c : cases) {
    char name[64];
    OS::GetExecutableNameOfPath(c.path, name, c.size);
    EXPECT_STREQ(name, c.name) << c.path;
  }
}

TEST(OsProcess, LastErrorTextDescribesTheThreadsLastError) {
  // errno belongs to the thread and is easily overwritten, so nothing that could fail should come
  // between this line and the call.
  errno = ENOENT;
  VYN_STRING text;
  OS::GetLastErrorText(text);
  EXPECT_STREQ(text.GetBuffer(), "No such file or directory");
}

TEST(OsLanguage, LocaleIdentifiersGiveLanguageCodes) {
  // The low ten bits of an identifier are the primary language and the bits above are the regional
  // variant. An unlisted variant falls back to language 1 even when its primary language is known:
  // 0x1407 is variant 5 of 0x07 and gives 3, while 0x1807 is variant 6 and gives 1.
  const uint32_t table[][2] = {
      {0x0409, 1}, {0x0809, 1}, {0x0411, 2}, {0x0407, 3}, {0x0807, 3}, {0x1407, 3}, {0x1807, 1},
      {0x040C, 4}, {0x180C, 4}, {0x1C0C, 1}, {0x040A, 5}, {0x0C0A, 5}, {0x500A, 5}, {0x540A, 1},
      {0x000A, 1}, {0x0410, 6}, {0x0810, 6}, {0x0416, 9}, {0x0816, 9}, {0x0000, 1}, {0xFFFF, 1},
  };
  for (const auto& entry : table) {
    EXPECT_EQ(OS::GetLanguageOfLocale(entry[0]), static_cast<int32_t>(entry[1])) << std::hex << entry[0];
  }
}

TEST(OsLanguage, EachThreadHasItsOwnLanguage) {
  // The locale outlives the test on this thread, so it is put back at the end for the tests that
  // follow.
  uint32_t saved = PLATFORM::GetThreadLocale();
  PLATFORM::SetThreadLocale(0x0C0A);
  EXPECT_EQ(OS::GetLanguage(), OS::LANGUAGE_SPANISH);
  int32_t otherThread = 0;
  // The join comes before otherThread is read, so the write is finished and visible. The main
  // thread must still answer Spanish afterwards.
  std::thread([&] {
    PLATFORM::SetThreadLocale(0x0411);
    otherThread = OS::GetLanguage();
  }).join();
  EXPECT_EQ(otherThread, OS::LANGUAGE_JAPANESE);
  EXPECT_EQ(OS::GetLanguage(), OS::LANGUAGE_SPANISH);
  PLATFORM::SetThreadLocale(saved);
}

TEST(OsBits, HighestBitAndCount) {
  // Zero has no set bit yet answers 0, the same as the value 1, so a caller that must tell them
  // apart has to test for zero first.
  const uint32_t highest[][2] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {0x80000000u, 31}, {0xFFFFFFFFu, 31}, {0x400, 10}};
  for (const auto& entry : highest) {
    EXPECT_EQ(OS::GetHighestBitIndex(entry[0]), static_cast<int32_t>(entry[1])) << entry[0];
  }
  EXPECT_EQ(OS::CountBits(0), 0);
  EXPECT_EQ(OS::CountBits(0xFFFFFFFFu), 32);
  EXPECT_EQ(OS::CountBits(0x80000001u), 2);
}

TEST(OsSwitches, DefaultsAndHooks) {
  EXPECT_TRUE(OS::IsLoadingMessage());
  EXPECT_STREQ(OS::GetPlatformName(), "PC");
  EXPECT_EQ(OS::ReturnZeroHook(), 0);
  int handle = 0;
  OS::SetWindowHandle(&handle);
  EXPECT_EQ(OS::GetWindowHandle(), &handle);
  // The stored pointer leads to a local variable, so it must be cleared before the test returns.
  OS::SetWindowHandle(nullptr);
}

// A full-screen or windowed display through a fake render manager.
class OsMouseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // WithoutRenderManagerTheSystemCursorIsUsed relies on there being no manager, so one left
    // behind by another test is caught here.
    ASSERT_FALSE(RENDER_MANAGER::IsCreated());
    OS::SetMouseCaptured(false);
    savedAlwaysActive = RENDER_CONTEXT::IsAlwaysActive();
    savedActive = RENDER_CONTEXT::GetApplicationActiveFlag();
    // With this override off, the active flag alone decides whether the application counts as
    // active, which the inactive test relies on.
    RENDER_CONTEXT::SetAlwaysActive(false);
    RENDER_CONTEXT::SetApplicationActiveFlag(true);
  }
  void TearDown() override {
    OS::SetMouseCaptured(false);
    RENDER_MANAGER::Release();
    RENDER_CONTEXT::SetAlwaysActive(savedAlwaysActive);
    RENDER_CONTEXT::SetApplicationActiveFlag(savedActive);
  }
  // Creates the manager if needed and gives the client area an origin of (100, 50), so that screen
  // and client coordinates differ and a missing offset shows up in a test.
  RENDER_CONTEXT& Display(bool fullScreen, int32_t width, int32_t height) {
    RENDER_CONTEXT* context = RENDER_MANAGER::Create()->GetRenderContext();
    context->SetFullScreenFlag(fullScreen);
    context->SetFullScreenSize(width, height);
    context->SetClientRect(100, 50, width, height);
    return *context;
  }
  static std::pair<int32_t, int32_t> Mouse() {
    int32_t x = -1, y = -1;
    OS::GetMousePosition(&x, &y);
    return {x, y};
  }
  bool savedAlwaysActive = false;
  bool savedActive = false;
};

TEST_F(OsMouseTest, WideFullScreenMapsTheCentred43AreaOntoTheWholeWidth) {
  Display(true, 1920, 1080);
  // The 4:3 area of a 1080-line display is 1440 wide and starts at column 240. A column x becomes
  // (x - 240) x 4/3, so 960 gives 720 x 4/3 = 960 again. Rows are not changed.
  PLATFORM::SetCursorPosition(960, 400);
  EXPECT_EQ(Mouse(), std::make_pair(960, 400));
  PLATFORM::SetCursorPosition(240, 10);  // left edge of the 4:3 area
  EXPECT_EQ(Mouse(), std::make_pair(0, 10));
  PLATFORM::SetCursorPosition(1680, 10);  // its right edge
  EXPECT_EQ(Mouse(), std::make_pair(1920, 10));
}

TEST_F(OsMouseTest, FourThirdsDisplaysAreNotCorrected) {
  Display(true, 1024, 768);
  PLATFORM::SetCursorPosition(17, 33);
  EXPECT_EQ(Mouse(), std::make_pair(17, 33));
}

TEST_F(OsMouseTest, InactiveApplicationAnswersFarAway) {
  RENDER_CONTEXT& context = Display(false, 640, 480);
  RENDER_CONTEXT::SetApplicationActiveFlag(false);
  EXPECT_EQ(Mouse(), std::make_pair(100000, 100000));
  // Always active outweighs the cleared flag, but being minimized outweighs both.
  RENDER_CONTEXT::SetAlwaysActive(true);
  EXPECT_NE(Mouse(), std::make_pair(100000, 100000));
  context.SetMinimized(true);
  EXPECT_EQ(Mouse(), std::make_pair(100000, 100000));
}

TEST_F(OsMouseTest, SetMousePositionPlacesTheCursorInTheClientArea) {
  Display(false, 640, 480);
  // In a window the client origin is added: 10 + 100 and 20 + 50. In full screen, further down,
  // the position is used as it is.
  OS::SetMousePosition(10, 20);
  int32_t x, y;
  PLATFORM::GetCursorPosition(&x, &y);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(110, 70));
  OS::GetVirtualMousePosition(&x, &y);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(10, 20));
  RENDER_MANAGER::Instance()->GetRenderContext()->SetFullScreenFlag(true);
  OS::SetMousePosition(10, 20);
  PLATFORM::GetCursorPosition(&x, &y);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(10, 20));
}

TEST_F(OsMouseTest, CaptureSavesTheCursorOnceAndReleaseRestoresIt) {
  Display(false, 640, 480);
  // Capture takes this cursor position over as the virtual one without subtracting the client
  // origin, so (30, 40) stays (30, 40).
  PLATFORM::SetCursorPosition(30, 40);
  OS::SetMouseCaptured(true);
  PLATFORM::SetCursorPosition(300, 400);
  OS::SetMouseCaptured(true);  // no change: nothing saved again
  EXPECT_EQ(Mouse(), std::make_pair(30, 40));
  OS::MoveMouse(5, -5);
  EXPECT_EQ(Mouse(), std::make_pair(35, 35));
  // Release moves the cursor to the virtual position, so movement during the capture counts: (35,
  // 35), not the (300, 400) set meanwhile.
  OS::SetMouseCaptured(false);
  int32_t x, y;
  PLATFORM::GetCursorPosition(&x, &y);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(35, 35));
  // A cursor outside the display starts the capture at its centre.
  PLATFORM::SetCursorPosition(640, 10);
  // Column 640 is the first one outside a width of 640, hence the centre, 640 / 2 and 480 / 2.
  OS::SetMouseCaptured(true);
  EXPECT_EQ(Mouse(), std::make_pair(320, 240));
}

TEST_F(OsMouseTest, MoveMouseKeepsTheVirtualPositionOnTheDisplay) {
  Display(true, 1920, 1080);  // margin (1920 - 1440) / 2 x 4/3 = 320
  OS::SetMouseCaptured(true);
  // The limits are the screen edges in corrected coordinates: column 0 gives (0 - 240) x 4/3 =
  // -320 and column 1920 gives 1680 x 4/3 = 2240.
  OS::MoveMouse(-100000, -100000);
  EXPECT_EQ(Mouse(), std::make_pair(-320, 0));
  OS::MoveMouse(200000, 200000);
  EXPECT_EQ(Mouse(), std::make_pair(2240, 1080));
  // The capture has to end first, because asking for it again while it is on changes nothing and
  // would keep the old position.
  OS::SetMouseCaptured(false);
  RENDER_MANAGER::Release();
  Display(false, 800, 600);  // 4:3: no margin
  OS::SetMouseCaptured(true);
  OS::MoveMouse(-5000, 5000);
  EXPECT_EQ(Mouse(), std::make_pair(0, 600));
}

TEST_F(OsMouseTest, WithoutRenderManagerTheSystemCursorIsUsed) {
  PLATFORM::SetCursorPosition(1234, 567);
  EXPECT_EQ(Mouse(), std::make_pair(1234, 567));
  EXPECT_EQ(OS::GetDisplayWindow(), nullptr);
  // A display of 0 x 0: every saved position lies outside it.
  OS::SetMouseCaptured(true);
  EXPECT_EQ(Mouse(), std::make_pair(0, 0));
  OS::MoveMouse(-7, 9);  // no limits without a display
  EXPECT_EQ(Mouse(), std::make_pair(-7, 9));
}

TEST_F(OsMouseTest, DisplayWindowIsTheRenderContextWindow) {
  RENDER_CONTEXT& context = Display(false, 640, 480);
  int window = 0;
  context.SetWindowHandleField(&window);
  EXPECT_EQ(OS::GetDisplayWindow(), &window);
  OS::DrawLoadingMessage();  // headless: nothing to draw, nothing fails
}

}  // namespace
}  // namespace VYN
