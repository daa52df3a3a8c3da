// The figure's shadow as the ini asks for it: the sample played twice with
// the same input on a fixed step, once as made (Shadows=1) and once from a
// copy whose ini says Shadows=0, and the frames compared pixel by pixel.
// With shadows the floor beside the figure's feet is darker, on a patch
// the size of a shadow; nothing else of the frame changes: not the figure's
// colours, not the walls, the ceiling or the rest of the floor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/SampleGameRun.h"

namespace VYN::SAMPLE {
namespace {

// The moments compared: standing where the figure starts, and walking
// towards the doorway.
constexpr int32_t STANDING_FRAME = 10;
constexpr int32_t WALK_FROM = 12;
constexpr int32_t WALKING_FRAME = 20;

// A copy of the sample whose ini asks for no shadows.
std::string SampleWithoutShadows() {
  const std::string copy = CopySample("no-shadows");
  if (copy.empty()) return "";
  std::ifstream in(copy + "/Sample.ini", std::ios::binary);
  std::string ini((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const size_t at = ini.find("Shadows=1");
  if (at == std::string::npos) return "";
  ini.replace(at, 9, "Shadows=0");
  std::ofstream(copy + "/Sample.ini", std::ios::binary) << ini;
  return copy;
}

SAMPLE_GAME_PLAY WalkPlay(const std::string& sample) {
  SAMPLE_GAME_PLAY play;
  play.sample = sample;
  play.frames = WALKING_FRAME;
  play.captures = {STANDING_FRAME, WALKING_FRAME};
  play.beforeFrame = [](SAMPLE_GAME_FRAME& f) { f.Hold(KEY_UP, f.frame >= WALK_FROM); };
  return play;
}

struct PIXEL {
  int r, g, b;
};

PIXEL At(const FRAME_IMAGE& image, int x, int y) {
  const uint8_t* p = image.rgb.data() + (static_cast<size_t>(y) * static_cast<size_t>(image.width) + x) * 3;
  return PIXEL{p[0], p[1], p[2]};
}

// The figure is light blue; the room's stone is warm.
bool IsFigure(const PIXEL& p) { return p.b > p.r + 40; }

// What changes from the frame without shadows to the frame with them.
struct SHADOW_DIFFERENCE {
  int darkened = 0;         // pixels darker by at least 16 in every channel
  int brightened = 0;       // pixels brighter by more than 4 in a channel
  int figureChanged = 0;    // figure pixels changed by more than 4 in a channel
  int darkenedFigure = 0;   // darkened pixels that are the figure's
  // The figure's box: its head's and feet's rows, its columns.
  int headRow = -1, feetRow = -1, left = 0, right = 0;
  int darkenedNearFeet = 0; // darkened pixels from 30 rows above the feet to
                            // 10 below, within 60 columns of the figure
  int darkenedAbove = 0;    // darkened pixels above the figure's head
};

SHADOW_DIFFERENCE Compare(const FRAME_IMAGE& without, const FRAME_IMAGE& with) {
  SHADOW_DIFFERENCE d;
  d.left = without.width;
  for (int y = 0; y < without.height; ++y)
    for (int x = 0; x < without.width; ++x) {
      if (!IsFigure(At(without, x, y))) continue;
      if (d.headRow < 0) d.headRow = y;
      d.feetRow = y;
      d.left = std::min(d.left, x);
      d.right = std::max(d.right, x);
    }
  for (int y = 0; y < without.height; ++y)
    for (int x = 0; x < without.width; ++x) {
      const PIXEL a = At(without, x, y), b = At(with, x, y);
      const bool darker = a.r - b.r >= 16 && a.g - b.g >= 16 && a.b - b.b >= 16;
      const bool brighter = b.r - a.r > 4 || b.g - a.g > 4 || b.b - a.b > 4;
      const bool changed = std::abs(a.r - b.r) > 4 || std::abs(a.g - b.g) > 4 || std::abs(a.b - b.b) > 4;
      if (darker) ++d.darkened;
      if (brighter) ++d.brightened;
      if (IsFigure(a) && changed) ++d.figureChanged;
      if (IsFigure(a) && darker) ++d.darkenedFigure;
      if (darker && y >= d.feetRow - 30 && y <= d.feetRow + 10 && x >= d.left - 60 && x <= d.right + 60)
        ++d.darkenedNearFeet;
      if (darker && y < d.headRow) ++d.darkenedAbove;
    }
  return d;
}

TEST(SampleGameShadow, TheFigureCastsTheShadowTheIniAsksForOnTheFloorAtItsFeet) {
  const std::string without = SampleWithoutShadows();
  ASSERT_FALSE(without.empty()) << "no copy of the sample with Shadows=0";
  const SAMPLE_GAME_RESULT shadowed = PlaySampleGame(WalkPlay(""));
  ASSERT_TRUE(shadowed.Finished()) << shadowed.Summary();
  EXPECT_TRUE(shadowed.Messages().empty()) << shadowed.Summary();
  const SAMPLE_GAME_RESULT plain = PlaySampleGame(WalkPlay(without));
  ASSERT_TRUE(plain.Finished()) << plain.Summary();
  EXPECT_TRUE(plain.Messages().empty()) << plain.Summary();

  for (int32_t frame : {STANDING_FRAME, WALKING_FRAME}) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    const FRAME_IMAGE* a = plain.Frame(frame);
    const FRAME_IMAGE* b = shadowed.Frame(frame);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    ASSERT_TRUE(a->width == b->width && a->height == b->height);
    const SHADOW_DIFFERENCE d = Compare(*a, *b);
    ASSERT_GT(d.feetRow, 0) << "the figure is not in the frame";
    // A shadow: a patch of floor, hundreds of pixels at this size, some of
    // it at the figure's feet.
    EXPECT_GT(d.darkened, 300) << "no shadow";
    EXPECT_GT(d.darkenedNearFeet, 150) << "the shadow is not at the figure's feet (row " << d.feetRow
                                       << ", columns " << d.left << " to " << d.right << ")";
    // Only the floor darkens: nothing above the figure's head (the walls
    // and the ceiling), nothing of the figure, nothing brighter.
    EXPECT_EQ(d.darkenedAbove, 0) << "a shadow above the figure's head";
    EXPECT_EQ(d.darkenedFigure, 0);
    EXPECT_EQ(d.figureChanged, 0) << "the figure's colours changed";
    EXPECT_EQ(d.brightened, 0);
  }
}

}  // namespace
}  // namespace VYN::SAMPLE
