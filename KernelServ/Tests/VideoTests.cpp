/*
 * Plays a small generated video through the render manager's video player and compares the texture
 * with the pixels the writer is known to produce. Time stands still unless a test moves
 * g_videoTestNow, so a test sets the clock, calls Update and then looks at the frame number and
 * the picture. The fixture installs the clock, the loopback sound and the video root, which are
 * process-wide settings, and puts them back afterwards. Tests begin with REQUIRE_VIDEO, which
 * skips them where the video could not be written.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/TextureDx.h"
#include "KernelCore/Sources/Display/VideoManagerPc.h"
#include "KernelServ/Tests/ServTestSupport.h"
#include "Platform/Sources/Audio.h"
#include "Platform/Sources/Render/GraphicsDevice.h"
#include "Platform/Sources/Video.h"
#include "TestKit/Sources/RenderTestContext.h"
#include "TestKit/Sources/VideoFileWriter.h"

namespace VYN::KCORE {
namespace {

// Milliseconds. The clock is handed over as a plain function, which can carry no state, so its
// time is a global.
double g_videoTestNow = 0.0;
double VideoTestNow() { return g_videoTestNow; }

// A 16-frame FFV1 video with PCM sound at 25 frames a second, written first,
// played by the render manager's video player on the recording device, on a
// clock the test moves.
class VideoPlayer : public ::testing::Test {
 protected:
  // Milliseconds per frame: 1000 / 25.
  static constexpr double PERIOD = 40.0;

  void SetUp() override {
    PLATFORM::AUDIO_DEVICE::SetLoopbackMode(true, 8000);
    PLATFORM::VIDEO_FILE::SetClock(&VideoTestNow);
    g_videoTestNow = 1000.0;
    std::string error;
    // The outcome is kept, not asserted, so that REQUIRE_VIDEO can skip the test with the reason.
    m_written = TEST::WriteTestVideo(m_dir.File("videos/FRA/PC/intro.bik"), m_shape, &error);
    m_error = error;
    VIDEO_MANAGER_PC::SetVideoRoot(m_dir.Path().c_str());
    m_context = std::make_unique<TEST::RENDER_TEST_CONTEXT>();
  }
  void TearDown() override {
    // The context closes first, while the clock and the video root it was used with are still
    // installed.
    m_context.reset();
    VIDEO_MANAGER_PC::SetVideoRoot(nullptr);
    PLATFORM::VIDEO_FILE::SetClock(nullptr);
    PLATFORM::AUDIO_DEVICE::SetLoopbackMode(false);
  }

  // Null when the render manager's video manager is of another kind; REQUIRE_VIDEO checks this
  // before a test uses it.
  VIDEO_MANAGER_PC* Player() {
    return dynamic_cast<VIDEO_MANAGER_PC*>(RENDER_MANAGER::Instance()->GetVideoManager());
  }
  // The texture's pixels in the video's area, as BGRA words.
  std::vector<uint32_t> Shown() {
    // Stays empty when there is no texture or the lock gives no bits, so a comparison with
    // Expected fails instead of reading through null.
    std::vector<uint32_t> pixels;
    TEXTURE_DX* texture = Player()->GetTexture();
    if (texture == nullptr || texture->GetDeviceTexture() == nullptr) return pixels;
    uint32_t pitch = 0;
    auto* bits = static_cast<const uint8_t*>(texture->Lock(&pitch));
    for (int32_t y = 0; bits != nullptr && y < m_shape.height; ++y)
      for (int32_t x = 0; x < m_shape.width; ++x) {
        uint32_t word = 0;
        // Rows are stepped by the pitch, which may be more than width * 4 bytes; copying the four
        // bytes avoids any demand on alignment.
        std::memcpy(&word, bits + size_t(y) * pitch + size_t(x) * 4, 4);
        pixels.push_back(word);
      }
    texture->Unlock();
    return pixels;
  }
  // Goes row by row from the top like Shown, so that the two vectors can be compared directly.
  std::vector<uint32_t> Expected(int32_t frame) const {
    std::vector<uint32_t> pixels;
    for (int32_t y = 0; y < m_shape.height; ++y)
      for (int32_t x = 0; x < m_shape.width; ++x) pixels.push_back(TEST::VideoTestPixel(frame, x, y));
    return pixels;
  }
  // Moves the clock to frame f's time (from the open at 1000 ms) and updates.
  void ShowFrameTime(int32_t f) {
    g_videoTestNow = 1000.0 + f * PERIOD;
    Player()->Update();
  }

  TEST::TEMP_DIR m_dir;
  TEST::TEST_VIDEO_SHAPE m_shape;
  bool m_written = false;
  std::string m_error;
  std::unique_ptr<TEST::RENDER_TEST_CONTEXT> m_context;
};

// A macro and not a function, because GTEST_SKIP and the ASSERT checks return from the function
// they stand in, which has to be the test itself.
#define REQUIRE_VIDEO()                                   \
  do {                                                    \
    if (!m_written) GTEST_SKIP() << "cannot write the test video: " << m_error; \
    ASSERT_TRUE(m_context->IsOpen());                     \
    ASSERT_NE(Player(), nullptr);                         \
  } while (0)

TEST_F(VideoPlayer, TexturePixelsEqualTheFramesAndTheEndCloses) {
  REQUIRE_VIDEO();
  ASSERT_EQ(Player()->Open("FRA", "intro.bik", false), 0);
  int32_t width = 0, height = 0;
  Player()->GetSize(&width, &height);
  EXPECT_EQ(std::make_pair(width, height), std::make_pair(32, 16));
  ASSERT_NE(Player()->GetTexture(), nullptr);
  EXPECT_EQ(Player()->GetFile()->GetFrameCount(), 16);
  // The file's frame number counts from 1 and is already one past the picture shown: at f = 0
  // picture 0 is on the texture and the number is 2. Frame 15 is left out, since showing it closes
  // the video.
  for (int32_t f = 0; f < 15; ++f) {
    SCOPED_TRACE(f);
    ShowFrameTime(f);
    EXPECT_EQ(Shown(), Expected(f));
    EXPECT_EQ(Player()->GetFile()->GetFrameNumber(), f + 2);
    // Not due yet: nothing moves.
    g_videoTestNow += PERIOD / 2;
    Player()->Update();
    EXPECT_EQ(Player()->GetFile()->GetFrameNumber(), f + 2);
  }
  ShowFrameTime(15);  // the last frame closes a video that does not loop
  EXPECT_FALSE(Player()->IsOpen());
  EXPECT_EQ(Player()->GetTexture(), nullptr);
  Player()->GetSize(&width, &height);
  EXPECT_EQ(std::make_pair(width, height), std::make_pair(0, 0));
}

TEST_F(VideoPlayer, ALoopingVideoWrapsToItsFirstFrame) {
  REQUIRE_VIDEO();
  ASSERT_EQ(Player()->Open("FRA", "intro.bik", true), 0);
  for (int32_t f = 0; f < 16; ++f) ShowFrameTime(f);
  EXPECT_TRUE(Player()->IsOpen());
  // After the sixteenth frame the number is back at 1 and the video stays open.
  EXPECT_EQ(Player()->GetFile()->GetFrameNumber(), 1);
  // The clock is not set back at the wrap: picture 0 comes again at 1000 + 16 * 40 = 1640 ms.
  ShowFrameTime(16);
  EXPECT_EQ(Shown(), Expected(0));
  ShowFrameTime(17);
  EXPECT_EQ(Shown(), Expected(1));
}

TEST_F(VideoPlayer, PauseHoldsThePictureAndTheClock) {
  REQUIRE_VIDEO();
  ASSERT_EQ(Player()->Open("FRA", "intro.bik", false), 0);
  ShowFrameTime(0);
  g_videoTestNow += PERIOD;  // frame 2 is due, but the video pauses first
  Player()->Pause();
  EXPECT_TRUE(Player()->IsPaused());
  // Ten more periods pass during the pause. If they counted, the video would be far behind its
  // clock after Resume and would run on past picture 1.
  g_videoTestNow += 10 * PERIOD;
  Player()->Update();
  EXPECT_EQ(Player()->GetFile()->GetFrameNumber(), 2);
  EXPECT_EQ(Shown(), Expected(0));
  Player()->Resume();
  Player()->Update();
  // The frame that was already due when the pause began is shown at the first update after it.
  EXPECT_EQ(Shown(), Expected(1));
  Player()->Update();  // frame 3 is a period away on the resumed clock
  EXPECT_EQ(Player()->GetFile()->GetFrameNumber(), 3);
  g_videoTestNow += PERIOD;
  Player()->Update();
  EXPECT_EQ(Player()->GetFile()->GetFrameNumber(), 4);
  EXPECT_EQ(Shown(), Expected(2));
}

TEST_F(VideoPlayer, VolumeIsClampedAndCallsWithoutAVideoDoNothing) {
  REQUIRE_VIDEO();
  // No video is open yet, so these calls have nothing to act on and must leave no paused state
  // behind.
  Player()->Pause();
  Player()->Resume();
  Player()->SetVolume(100);
  Player()->Update();
  EXPECT_FALSE(Player()->IsPaused());
  ASSERT_EQ(Player()->Open("FRA", "intro.bik", false), 0);
  EXPECT_TRUE(Player()->GetFile()->HasSound());
  // Pairs of the volume given and the one kept: the range is 0 to 32768, so 40000 becomes 32768
  // and -3 becomes 0.
  const std::vector<std::pair<int32_t, int32_t>> volumes = {{40000, 32768}, {16384, 16384}, {-3, 0}, {70000, 32768}};
  for (const auto& [given, kept] : volumes) {
    Player()->SetVolume(given);
    EXPECT_EQ(Player()->GetFile()->GetVolume(), kept) << given;
  }
  // The sound plays on the loopback device of its own.
  Player()->SetVolume(32768);
  PLATFORM::AUDIO_DEVICE* device = PLATFORM::AUDIO_DEVICE::GetLastOpened();
  ASSERT_NE(device, nullptr);
  // Two values for each of the 400 sample frames rendered below.
  std::vector<float> samples(2 * 400);
  ASSERT_TRUE(device->Render(samples.data(), 400));
  float loudest = 0.0f;
  for (float s : samples) loudest = std::max(loudest, std::abs(s));
  EXPECT_GT(loudest, 0.1f);
  Player()->Close();
  // Set to 1 so that the zeros expected below show that GetSize writes both even with no video
  // open.
  int32_t width = 1, height = 1;
  Player()->GetSize(&width, &height);
  EXPECT_EQ(std::make_pair(width, height), std::make_pair(0, 0));
}

TEST_F(VideoPlayer, MissingOrEscapingVideosAreRefusedWithTheirWarning) {
  REQUIRE_VIDEO();
  TEST::LOG_CAPTURE log;
  EXPECT_EQ(Player()->Open("FRA", "missing.bik", false), -1);
  EXPECT_TRUE(log.Contains("[WARNING] : BinkOpen videos\\FRA\\PC\\missing.bik failed"));
  EXPECT_FALSE(Player()->IsOpen());
  EXPECT_EQ(Player()->Open("..", "intro.bik", false), -1);
  EXPECT_EQ(Player()->Open("FRA", "../../../intro.bik", false), -1);
  EXPECT_EQ(Player()->Open("FRA", std::string(2000, 'a').c_str(), false), -1);
  // One warning for each refusal: the missing file, the parent folder as language, the name that
  // climbs out, and the name of 2000 characters.
  EXPECT_EQ(log.Warnings(), 4);
  // The name as the path, with the videos folder off.
  Player()->SetUseVideosFolder(false);
  // The language may be null here because the name alone makes up the path.
  EXPECT_EQ(Player()->Open(nullptr, "videos/FRA/PC/intro.bik", false), 0);
  Player()->SetUseVideosFolder(true);
  EXPECT_EQ(Player()->Open("fra", "INTRO.BIK", false), 0);  // found without regard to case
  // The path is 23 characters and a terminator, so 16 bytes are too few and 64 are enough.
  char path[16];
  EXPECT_FALSE(VIDEO_MANAGER_PC::FormatVideoPath("FRA", "intro.bik", path, sizeof(path)));
  char fits[64];
  EXPECT_TRUE(VIDEO_MANAGER_PC::FormatVideoPath("FRA", "intro.bik", fits, sizeof(fits)));
  EXPECT_STREQ(fits, "videos\\FRA\\PC\\intro.bik");
}

}  // namespace
}  // namespace VYN::KCORE
