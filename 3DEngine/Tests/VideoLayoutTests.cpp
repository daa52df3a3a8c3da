// The display manager's video start on the render manager's player: a small
// video the test encodes is found in the fallback language folder and laid
// out from its size and the size of the player's texture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "KernelCore/Sources/Display/TextureDx.h"
#include "KernelCore/Sources/Display/VideoManagerPc.h"
#include "KernelServ/Sources/KernelObject/Kernel.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/Localization/LanguageCodes.h"
#include "Platform/Sources/Audio.h"
#include "TestKit/Sources/EngineLinkFakes.h"
#include "TestKit/Sources/RenderTestContext.h"
#include "TestKit/Sources/VideoFileWriter.h"

namespace VYN::TEST {
namespace {

TEST(VideoLayoutTest, AnEncodedVideoIsFoundInTheFallbackFolderAndLaidOut) {
  char pattern[] = "/tmp/vyn-video-layout-XXXXXX";
  const char* made = ::mkdtemp(pattern);
  ASSERT_NE(made, nullptr);
  const std::string root = made;
  std::filesystem::create_directories(root + "/videos/UK/PC");
  TEST_VIDEO_SHAPE shape;
  shape.width = 40;
  shape.height = 30;
  shape.frames = 4;
  shape.sound = false;
  std::string error;
  if (!WriteTestVideo(root + "/videos/UK/PC/clip.mkv", shape, &error)) {
    std::filesystem::remove_all(root);
    GTEST_SKIP() << "cannot encode a test video: " << error;
  }
  PLATFORM::AUDIO_DEVICE::SetLoopbackMode(true, 8000);
  KCORE::VIDEO_MANAGER_PC::SetVideoRoot(root.c_str());
  const bool usMode = KERNEL::IsUSMode();
  KERNEL::SetUSMode(false);
  const VYN_STRING language = GetTextLanguage();
  GetTextLanguage() = VYN_STRING("ITA");
  {
    INSTALLED_ENGINE_FAKES fakes;
    RENDER_TEST_CONTEXT context;
    ASSERT_TRUE(context.IsOpen());
    DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
    EXPECT_EQ(display->PlayVideo(false, "clip.mkv"), 0);
    KCORE::VIDEO_MANAGER_ABC* player = RENDER_MANAGER::Instance()->GetVideoManager();
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(player->IsOpen());
    ASSERT_NE(player->GetTexture(), nullptr);
    const float u = 40.0f / static_cast<float>(player->GetTexture()->GetWidth());
    const float v = 30.0f / static_cast<float>(player->GetTexture()->GetHeight());
    const DISPLAY_MANAGER::VIDEO_LAYOUT& layout = display->GetVideoLayout();
    // A 640 x 480 window: the whole screen, texture coordinates over the
    // video's part of the texture.
    EXPECT_FLOAT_EQ(layout.uv[3][0], u);
    EXPECT_FLOAT_EQ(layout.uv[3][1], v);
    EXPECT_FLOAT_EQ(layout.uv[0][1], 0.003f);
    EXPECT_FLOAT_EQ(layout.points[3][0], 100.0f);
    EXPECT_FLOAT_EQ(layout.points[3][1], 100.0f);
    EXPECT_EQ(display->PlayVideo(false, "absent.mkv"), -1);
    player->Close();
    DISPLAY_MANAGER::Destroy();
  }
  GetTextLanguage() = language;
  KERNEL::SetUSMode(usMode);
  KCORE::VIDEO_MANAGER_PC::SetVideoRoot(nullptr);
  PLATFORM::AUDIO_DEVICE::SetLoopbackMode(false);
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace VYN::TEST
