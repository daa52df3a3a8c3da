// The display singleton's viewport-list animation on the stepping time
// source: the phase table, the slide (the main viewport at 250 ms of 1000,
// margins and border colour from the captured source side), the fade of the
// main viewport alone, fade and slide in thirds, secondaries that appear and
// vanish, a duration of 0 or below, cut transitions, Stop, a refused Play,
// and the fade covers taken off the viewports that hold them when an earlier
// viewport leaves the working list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Display/Viewport.h"
#include "GameLayer/Sources/Display/Display.h"
#include "GameLayer/Sources/Display/ViewportListAnimation.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/Viewport/ScriptViewport.h"
#include "GameLayer/Sources/Viewport/ScriptViewportList.h"
#include "GameLayer/Sources/Viewport/ViewportLayout.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Tests/ComTestSupport.h"
#include "KernelCore/Sources/Time/Time.h"
#include "TestKit/Sources/SteppingTime.h"

namespace VYN::TEST {
namespace VIEWPORT_LIST_ANIM_TESTS {

using SINT::DISPLAY;
using SINT::SCRIPT_VIEWPORT;
using SINT::SCRIPT_VIEWPORT_LIST;
using SINT::VIEWPORT_INFO;
using SINT::VIEWPORT_LIST_ANIMATION;

constexpr int32_t CUT = VIEWPORT_LIST_ANIMATION::TRANSITION_CUT;
constexpr int32_t FADE = VIEWPORT_LIST_ANIMATION::TRANSITION_FADE;
constexpr int32_t SLIDE = VIEWPORT_LIST_ANIMATION::TRANSITION_SLIDE;

struct RECT {
  float left, top, width, height;
};

class ViewportListAnimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool ready = [] {
      SINT::MODULE_SCRIPT_TYPES::Get();
      InitAllClassDescriptors();
      return true;
    }();
    (void)ready;
    m_time = STEPPING_TIME::Install(0.0f, 1000.0f);
    // The first frame of a clock has no delta: the animation starts at 0.
    m_time->Update();
    SINT::InstallViewportListAnimation();
    m_display = DISPLAY::Instance();
  }
  void TearDown() override {
    DISPLAY::DeleteInstance();
    SINT::VIEWPORT_LIST_ANIM::SetFactory(nullptr);
    if (DISPLAY_MANAGER* manager = DISPLAY_MANAGER::GetInstancePointer()) manager->SetViewportList(COM_INSTANCE());
    m_lists.clear();
    KCORE::TIME::Release();
  }

  // A list laid out from records in screen fractions; the main record's
  // index, -1 for none.
  SCRIPT_VIEWPORT_LIST* List(const std::vector<VIEWPORT_INFO>& records, int32_t main) {
    COM_INSTANCE layout = SINT::VIEWPORT_LAYOUT::Create();
    SINT::VIEWPORT_LAYOUT* l = SINT::VIEWPORT_LAYOUT::From(layout);
    for (const VIEWPORT_INFO& record : records) l->AddViewport(record);
    l->SetMainViewportIndex(main);
    m_lists.push_back(SCRIPT_VIEWPORT_LIST::Create());
    SCRIPT_VIEWPORT_LIST* list = SCRIPT_VIEWPORT_LIST::From(m_lists.back());
    list->SetLayout(layout, true);
    return list;
  }
  static COM_INSTANCE ReferenceOf(const SCRIPT_VIEWPORT_LIST* list) {
    return COM_INSTANCE(list != nullptr ? list->GetHandle() : nullptr);
  }
  bool Play(SCRIPT_VIEWPORT_LIST* from, SCRIPT_VIEWPORT_LIST* to, int32_t main, int32_t secondary, int32_t ms) {
    return m_display->PlayViewportListAnim(ReferenceOf(from), ReferenceOf(to), main, secondary, ms);
  }
  VIEWPORT_LIST_ANIMATION* Anim() const {
    return dynamic_cast<VIEWPORT_LIST_ANIMATION*>(m_display->GetRunningAnim());
  }
  // Frames of the given length on the time source, each followed by the
  // display singleton's update, until ms have passed.
  void Run(float ms, float frame = 50.0f) {
    for (float done = 0.0f; done + 0.5f < ms; done += frame) {
      m_time->Advance(frame);
      m_time->Update();
      m_display->Update();
    }
  }
  static void ExpectRect(const SCRIPT_VIEWPORT* viewport, RECT r, const char* what) {
    ASSERT_NE(viewport, nullptr) << what;
    EXPECT_NEAR(viewport->GetLeft(), r.left, 0.01f) << what;
    EXPECT_NEAR(viewport->GetTop(), r.top, 0.01f) << what;
    EXPECT_NEAR(viewport->GetWidth(), r.width, 0.01f) << what;
    EXPECT_NEAR(viewport->GetHeight(), r.height, 0.01f) << what;
  }
  static std::vector<COM_INSTANCE> Items(const SCRIPT_VIEWPORT* viewport) {
    std::vector<COM_INSTANCE> items;
    const M3D::VIEWPORT* engine = viewport->GetViewport();
    for (int32_t i = 0; i < engine->GetInterfaceElementCount(); ++i) items.push_back(engine->GetInterfaceElement(i));
    return items;
  }
  static bool Holds(const SCRIPT_VIEWPORT* viewport, const COM_INSTANCE& item) {
    for (const COM_INSTANCE& held : Items(viewport))
      if (held == item) return true;
    return false;
  }
  SCRIPT_VIEWPORT_LIST* Working() const { return SCRIPT_VIEWPORT_LIST::From(m_display->GetViewportList()); }

  STEPPING_TIME* m_time = nullptr;
  DISPLAY* m_display = nullptr;
  std::vector<COM_INSTANCE> m_lists;
};

TEST_F(ViewportListAnimTest, PhasesShareTheDurationByWhatIsUsed) {
  struct CASE {
    bool fadeOut, slide, fadeIn;
    float fadeOutEnd, slideStart, slideEnd, fadeInStart, rate;
  };
  const CASE cases[] = {
      {false, false, false, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f},
      {false, true, false, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f},
      {false, true, true, 0.0f, 0.0f, 0.5f, 0.5f, 2.0f},
      {true, true, true, 0.33333334f, 0.33333334f, 0.6666667f, 0.6666667f, 3.0f},
      {true, true, false, 0.5f, 0.5f, 1.0f, 1.0f, 2.0f},
      {true, false, false, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f},
      {true, false, true, 0.5f, 1.0f, 0.0f, 0.5f, 2.0f},
  };
  VIEWPORT_LIST_ANIMATION anim(COM_INSTANCE(), COM_INSTANCE(), CUT, CUT, 1000.0f);
  for (const CASE& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fadeOut << c.slide << c.fadeIn);
    anim.ComputePhases(c.fadeIn, c.slide, c.fadeOut);
    EXPECT_EQ(anim.GetFadeOutEnd(), c.fadeOutEnd);
    EXPECT_EQ(anim.GetSlideStart(), c.slideStart);
    EXPECT_EQ(anim.GetSlideEnd(), c.slideEnd);
    EXPECT_EQ(anim.GetFadeInStart(), c.fadeInStart);
    EXPECT_EQ(anim.GetFadeRate(), c.rate);
  }
}

// Slide only over 1000 ms: at 250 ms the main viewport going from the whole
// screen to (50, 0, 50, 50) is at (12.5, 0, 87.5, 87.5); margins and border
// colour mix the captured source side with the target's; at the end the
// working list stays displayed with the target's layout.
TEST_F(ViewportListAnimTest, SlideTakesAQuarterOfTheWayIn250Ms) {
  SCRIPT_VIEWPORT_LIST* from = List({{0.0f, 0.0f, 1.0f, 1.0f, false}}, 0);
  SCRIPT_VIEWPORT_LIST* to = List({{0.5f, 0.0f, 0.5f, 0.5f, false}}, 0);
  SCRIPT_VIEWPORT* main = from->GetMainViewportObject();
  main->SetBorderColor(COLOR(0xFF000000u));
  to->GetMainViewportObject()->SetBorderColor(COLOR(0xFFFFFFFFu));
  to->GetMainViewportObject()->SetMargins(10.0f, 20.0f, 30.0f, 40.0f);
  ASSERT_TRUE(Play(from, to, SLIDE, SLIDE, 1000));
  ASSERT_NE(Anim(), nullptr);
  EXPECT_EQ(m_display->GetViewportList(), Anim()->GetWorkingList());
  Run(250.0f);
  ExpectRect(main, {12.5f, 0.0f, 87.5f, 87.5f}, "at 250 ms");
  EXPECT_NEAR(main->GetLeftMargin(), 2.5f, 0.01f);
  EXPECT_NEAR(main->GetBottomMargin(), 10.0f, 0.01f);
  // Scale(white, 0.25) + Scale(opaque black, 0.75): 62 per colour channel,
  // alpha 62 + 190.
  EXPECT_EQ(main->GetBorderColor().value, COLOR(252, 62, 62, 62).value);
  Run(700.0f);
  ASSERT_NE(Anim(), nullptr) << "running until 1000 ms";
  Run(50.0f);
  EXPECT_EQ(Anim(), nullptr) << "finished and deleted";
  ExpectRect(main, {50.0f, 0.0f, 50.0f, 50.0f}, "at the end");
  SCRIPT_VIEWPORT_LIST* working = Working();
  ASSERT_NE(working, nullptr);
  EXPECT_EQ(working->GetViewportCount(), 1);
  EXPECT_EQ(working->GetMainViewportObject(), main);
  EXPECT_EQ(working->GetLayout(), to->GetLayout());
  EXPECT_TRUE(main->IsVisible());
}

// A fade on the main viewport alone: the cover darkens the source view over
// the first 500 ms (alpha 2 x 255 x x), the viewport jumps to its target
// under an opaque cover at 500 ms, which clears over the last 500 ms; both
// covers are gone at the end.
TEST_F(ViewportListAnimTest, FadeOnlyDarkensJumpsAndClears) {
  SCRIPT_VIEWPORT_LIST* from = List({{0.0f, 0.0f, 1.0f, 1.0f, false}}, 0);
  SCRIPT_VIEWPORT_LIST* to = List({{0.25f, 0.25f, 0.5f, 0.5f, false}}, 0);
  SCRIPT_VIEWPORT* main = from->GetMainViewportObject();
  ASSERT_TRUE(Play(from, to, FADE, CUT, 1000));
  const COM_INSTANCE fadeOut = Anim()->GetEntry(0).fadeOutQuad;
  const COM_INSTANCE fadeIn = Anim()->GetEntry(0).fadeInQuad;
  EXPECT_TRUE(Holds(main, fadeOut));
  EXPECT_EQ(VIEWPORT_LIST_ANIMATION::GetQuadAlpha(fadeOut), 0);
  EXPECT_EQ(VIEWPORT_LIST_ANIMATION::GetQuadAlpha(fadeIn), 255);
  Run(250.0f);
  EXPECT_EQ(VIEWPORT_LIST_ANIMATION::GetQuadAlpha(fadeOut), 127);
  ExpectRect(main, {0.0f, 0.0f, 100.0f, 100.0f}, "at 250 ms");
  Run(300.0f);  // 550 ms
  EXPECT_FALSE(Holds(main, fadeOut));
  EXPECT_TRUE(Holds(main, fadeIn));
  ExpectRect(main, {25.0f, 25.0f, 50.0f, 50.0f}, "at 550 ms");
  EXPECT_TRUE(main->IsVisible());
  EXPECT_EQ(VIEWPORT_LIST_ANIMATION::GetQuadAlpha(fadeIn), 229);  // trunc(0.45 x 2 x 255)
  Run(200.0f);  // 750 ms
  EXPECT_EQ(VIEWPORT_LIST_ANIMATION::GetQuadAlpha(fadeIn), 127);
  Run(250.0f);
  EXPECT_EQ(Anim(), nullptr);
  EXPECT_TRUE(Items(main).empty());
  EXPECT_TRUE(main->IsVisible());
}

// Fade on the main viewport, slide on the secondaries, 900 ms: the main view
// darkens in the first third, the secondary slides in the second while the
// main viewport is hidden, and the main view clears in the last.
TEST_F(ViewportListAnimTest, FadeAndSlideShareTheDurationInThirds) {
  SCRIPT_VIEWPORT_LIST* from = List({{0.0f, 0.0f, 1.0f, 1.0f, false}, {0.0f, 0.0f, 0.25f, 0.25f, false}}, 0);
  SCRIPT_VIEWPORT_LIST* to = List({{0.0f, 0.0f, 1.0f, 1.0f, false}, {0.5f, 0.5f, 0.25f, 0.25f, false}}, 0);
  SCRIPT_VIEWPORT* main = from->GetMainViewportObject();
  SCRIPT_VIEWPORT* secondary = from->GetSecondaryViewportObject(0);
  ASSERT_TRUE(Play(from, to, FADE, SLIDE, 900));
  const COM_INSTANCE fadeOut = Anim()->GetEntry(0).fadeOutQuad;
  const COM_INSTANCE fadeIn = Anim()->GetEntry(0).fadeInQuad;
  Run(150.0f);  // x = 1/6
  EXPECT_EQ(VIEWPORT_LIST_ANIMATION::GetQuadAlpha(fadeOut), 127);
  ExpectRect(secondary, {0.0f, 0.0f, 25.0f, 25.0f}, "before the slide");
  Run(300.0f);  // x = 1/2
  EXPECT_FALSE(main->IsVisible());
  EXPECT_FALSE(Holds(main, fadeOut));
  ExpectRect(secondary, {25.0f, 25.0f, 25.0f, 25.0f}, "half way through the slide");
  Run(300.0f);  // x = 5/6
  EXPECT_TRUE(main->IsVisible());
  EXPECT_TRUE(Holds(main, fadeIn));
  EXPECT_EQ(VIEWPORT_LIST_ANIMATION::GetQuadAlpha(fadeIn), 127);
  ExpectRect(secondary, {50.0f, 50.0f, 25.0f, 25.0f}, "after the slide");
  Run(150.0f);
  EXPECT_EQ(Anim(), nullptr);
  EXPECT_TRUE(Items(main).empty());
  EXPECT_EQ(Working()->GetViewportCount(), 2);
}

// A secondary only in the target list grows from a 1 by 1 point at its
// centre, shown from the start of its slide.
TEST_F(ViewportListAnimTest, ASecondaryAppearsFromItsCentre) {
  const VIEWPORT_INFO full{0.0f, 0.0f, 1.0f, 1.0f, false};
  SCRIPT_VIEWPORT_LIST* from = List({full}, 0);
  SCRIPT_VIEWPORT_LIST* to = List({full, {0.4f, 0.4f, 0.2f, 0.2f, false}}, 0);
  SCRIPT_VIEWPORT* appearing = to->GetSecondaryViewportObject(0);
  ASSERT_TRUE(Play(from, to, SLIDE, SLIDE, 1000));
  ASSERT_EQ(Anim()->GetEntryCount(), 2);
  EXPECT_EQ(Anim()->GetEntry(1).source, COM_INSTANCE());
  EXPECT_TRUE(appearing->IsVisible());
  ExpectRect(appearing, {50.0f, 50.0f, 1.0f, 1.0f}, "at the start");
  Run(250.0f);
  ExpectRect(appearing, {47.5f, 47.5f, 5.75f, 5.75f}, "at 250 ms");
  Run(750.0f);
  EXPECT_EQ(Anim(), nullptr);
  ExpectRect(appearing, {40.0f, 40.0f, 20.0f, 20.0f}, "at the end");
  EXPECT_TRUE(appearing->IsVisible());
  EXPECT_TRUE(Working()->ContainsViewport(COM_INSTANCE(appearing->GetHandle())));
}

// With a fade, an appearing secondary stays hidden until the fade-in phase,
// then clears from black.
TEST_F(ViewportListAnimTest, AFadingSecondaryAppearsInTheFadeIn) {
  const VIEWPORT_INFO full{0.0f, 0.0f, 1.0f, 1.0f, false};
  SCRIPT_VIEWPORT_LIST* from = List({full}, 0);
  SCRIPT_VIEWPORT_LIST* to = List({full, {0.4f, 0.4f, 0.2f, 0.2f, false}}, 0);
  SCRIPT_VIEWPORT* appearing = to->GetSecondaryViewportObject(0);
  ASSERT_TRUE(Play(from, to, CUT, FADE, 1000));
  const COM_INSTANCE cover = Anim()->GetEntry(1).fadeInQuad;
  Run(450.0f);
  EXPECT_FALSE(appearing->IsVisible());
  Run(100.0f);  // 550 ms
  EXPECT_TRUE(appearing->IsVisible());
  EXPECT_TRUE(Holds(appearing, cover));
  EXPECT_EQ(VIEWPORT_LIST_ANIMATION::GetQuadAlpha(cover), 229);
  Run(450.0f);
  EXPECT_EQ(Anim(), nullptr);
  EXPECT_TRUE(Items(appearing).empty());
  EXPECT_TRUE(appearing->IsVisible());
}

// A secondary only in the source list shrinks to its centre and leaves the
// working list at the end.
TEST_F(ViewportListAnimTest, ASecondaryVanishesIntoItsCentre) {
  const VIEWPORT_INFO full{0.0f, 0.0f, 1.0f, 1.0f, false};
  SCRIPT_VIEWPORT_LIST* from = List({full, {0.1f, 0.1f, 0.2f, 0.2f, false}, {0.6f, 0.6f, 0.2f, 0.2f, false}}, 0);
  SCRIPT_VIEWPORT_LIST* to = List({full, {0.5f, 0.1f, 0.2f, 0.2f, false}}, 0);
  SCRIPT_VIEWPORT* staying = from->GetSecondaryViewportObject(0);
  SCRIPT_VIEWPORT* vanishing = from->GetSecondaryViewportObject(1);
  ASSERT_TRUE(Play(from, to, SLIDE, SLIDE, 1000));
  Run(500.0f);
  ExpectRect(vanishing, {65.0f, 65.0f, 10.5f, 10.5f}, "half way");
  ExpectRect(staying, {30.0f, 10.0f, 20.0f, 20.0f}, "half way");
  Run(500.0f);
  EXPECT_EQ(Anim(), nullptr);
  EXPECT_FALSE(vanishing->IsVisible());
  ASSERT_EQ(Working()->GetViewportCount(), 2);
  EXPECT_FALSE(Working()->ContainsViewport(COM_INSTANCE(vanishing->GetHandle())));
  ExpectRect(staying, {50.0f, 10.0f, 20.0f, 20.0f}, "at the end");
}

// Play takes the time step of the frame it is called in.
TEST_F(ViewportListAnimTest, PlayCountsTheFrameItIsCalledIn) {
  SCRIPT_VIEWPORT_LIST* from = List({{0.0f, 0.0f, 1.0f, 1.0f, false}}, 0);
  SCRIPT_VIEWPORT_LIST* to = List({{0.5f, 0.0f, 0.5f, 0.5f, false}}, 0);
  Run(50.0f);
  ASSERT_TRUE(Play(from, to, SLIDE, SLIDE, 1000));
  EXPECT_NEAR(Anim()->GetElapsed(), 50.0f, 0.01f);
  ExpectRect(from->GetMainViewportObject(), {2.5f, 0.0f, 97.5f, 97.5f}, "after Play");
}

// A script plays the animation before the display singleton's update of the
// same frame: the two take that frame's step once, and the next frame its
// own.
TEST_F(ViewportListAnimTest, PlayAndTheDisplayUpdateOfItsFrameTakeOneStep) {
  SCRIPT_VIEWPORT_LIST* from = List({{0.0f, 0.0f, 1.0f, 1.0f, false}}, 0);
  SCRIPT_VIEWPORT_LIST* to = List({{0.5f, 0.0f, 0.5f, 0.5f, false}}, 0);
  SCRIPT_VIEWPORT* main = from->GetMainViewportObject();
  m_time->Advance(50.0f);
  m_time->Update();
  ASSERT_TRUE(Play(from, to, SLIDE, SLIDE, 1000));
  m_display->Update();
  EXPECT_NEAR(Anim()->GetElapsed(), 50.0f, 0.01f);
  ExpectRect(main, {2.5f, 0.0f, 97.5f, 97.5f}, "after the frame of Play");
  Run(50.0f);
  EXPECT_NEAR(Anim()->GetElapsed(), 100.0f, 0.01f);
  ExpectRect(main, {5.0f, 0.0f, 95.0f, 95.0f}, "a frame later");
}

// A duration of 0 leaves every viewport at its end on Play, and the next
// frame ends the animation; a negative one acts the same (it never ended).
TEST_F(ViewportListAnimTest, NoDurationEndsOnTheNextFrame) {
  for (int32_t duration : {0, -250}) {
    SCOPED_TRACE(duration);
    SCRIPT_VIEWPORT_LIST* from = List({{0.0f, 0.0f, 1.0f, 1.0f, false}, {0.1f, 0.1f, 0.2f, 0.2f, false}}, 0);
    SCRIPT_VIEWPORT_LIST* to = List({{0.0f, 0.5f, 1.0f, 0.5f, false}, {0.7f, 0.1f, 0.2f, 0.2f, false}}, 0);
    SCRIPT_VIEWPORT* main = from->GetMainViewportObject();
    SCRIPT_VIEWPORT* secondary = from->GetSecondaryViewportObject(0);
    ASSERT_TRUE(Play(from, to, SLIDE, FADE, duration));
    ASSERT_NE(Anim(), nullptr) << "the first update never ends it";
    ExpectRect(main, {0.0f, 50.0f, 100.0f, 50.0f}, "after Play");
    ExpectRect(secondary, {70.0f, 10.0f, 20.0f, 20.0f}, "after Play");
    EXPECT_EQ(VIEWPORT_LIST_ANIMATION::GetQuadAlpha(Anim()->GetEntry(1).fadeInQuad), 0);
    Run(50.0f);
    EXPECT_EQ(Anim(), nullptr);
    EXPECT_TRUE(Items(secondary).empty());
    EXPECT_TRUE(secondary->IsVisible());
  }
}

// Cut transitions hide the source viewports for the whole duration and show
// them at their target rectangles at the end.
TEST_F(ViewportListAnimTest, CutHidesUntilTheEnd) {
  SCRIPT_VIEWPORT_LIST* from = List({{0.0f, 0.0f, 1.0f, 1.0f, false}, {0.1f, 0.1f, 0.2f, 0.2f, false}}, 0);
  SCRIPT_VIEWPORT_LIST* to = List({{0.0f, 0.0f, 0.5f, 1.0f, false}, {0.6f, 0.1f, 0.2f, 0.2f, false}}, 0);
  SCRIPT_VIEWPORT* main = from->GetMainViewportObject();
  SCRIPT_VIEWPORT* secondary = from->GetSecondaryViewportObject(0);
  ASSERT_TRUE(Play(from, to, CUT, CUT, 400));
  for (int32_t frame = 0; frame < 7; ++frame) {
    Run(50.0f);
    EXPECT_FALSE(main->IsVisible()) << frame;
    EXPECT_FALSE(secondary->IsVisible()) << frame;
    ExpectRect(main, {0.0f, 0.0f, 100.0f, 100.0f}, "while running");
  }
  Run(50.0f);
  EXPECT_EQ(Anim(), nullptr);
  EXPECT_TRUE(main->IsVisible());
  EXPECT_TRUE(secondary->IsVisible());
  ExpectRect(main, {0.0f, 0.0f, 50.0f, 100.0f}, "at the end");
  ExpectRect(secondary, {60.0f, 10.0f, 20.0f, 20.0f}, "at the end");
}

// The main viewport, cut with no main viewport in the target, leaves the
// working list at the end; the secondaries after it move up, and each one
// still loses its own fade cover.
TEST_F(ViewportListAnimTest, FinishTakesEachCoverOffTheViewportHoldingIt) {
  SCRIPT_VIEWPORT_LIST* from = List({{0.0f, 0.0f, 1.0f, 1.0f, false},
                                     {0.1f, 0.1f, 0.2f, 0.2f, false},
                                     {0.6f, 0.1f, 0.2f, 0.2f, false}},
                                    0);
  SCRIPT_VIEWPORT_LIST* to =
      List({{0.1f, 0.5f, 0.2f, 0.2f, false}, {0.6f, 0.5f, 0.2f, 0.2f, false}}, SCRIPT_VIEWPORT_LIST::NO_MAIN_VIEWPORT);
  ASSERT_EQ(to->GetMainViewportIndex(), SCRIPT_VIEWPORT_LIST::NO_MAIN_VIEWPORT);
  SCRIPT_VIEWPORT* first = from->GetSecondaryViewportObject(0);
  SCRIPT_VIEWPORT* second = from->GetSecondaryViewportObject(1);
  ASSERT_TRUE(Play(from, to, CUT, FADE, 1000));
  Run(750.0f);
  EXPECT_TRUE(Holds(first, Anim()->GetEntry(1).fadeInQuad));
  EXPECT_TRUE(Holds(second, Anim()->GetEntry(2).fadeInQuad));
  Run(250.0f);
  EXPECT_EQ(Anim(), nullptr);
  ASSERT_EQ(Working()->GetViewportCount(), 2);
  EXPECT_EQ(Working()->GetViewportObject(0), first);
  EXPECT_TRUE(Items(first).empty());
  EXPECT_TRUE(Items(second).empty());
  ExpectRect(first, {10.0f, 50.0f, 20.0f, 20.0f}, "first");
  ExpectRect(second, {60.0f, 50.0f, 20.0f, 20.0f}, "second");
}

// Stop jumps to the end state (covers off, target rectangles), logged; a new
// play stops the running one first.
TEST_F(ViewportListAnimTest, StopJumpsToTheEnd) {
  FAILURE_CAPTURE log;
  SCRIPT_VIEWPORT_LIST* from = List({{0.0f, 0.0f, 1.0f, 1.0f, false}}, 0);
  SCRIPT_VIEWPORT_LIST* to = List({{0.0f, 0.0f, 0.5f, 0.5f, false}}, 0);
  SCRIPT_VIEWPORT* main = from->GetMainViewportObject();
  ASSERT_TRUE(Play(from, to, FADE, FADE, 1000));
  Run(100.0f);
  EXPECT_FALSE(Items(main).empty());
  m_display->StopViewportListAnim();
  EXPECT_EQ(Anim(), nullptr);
  EXPECT_TRUE(Items(main).empty());
  ExpectRect(main, {0.0f, 0.0f, 50.0f, 50.0f}, "after Stop");
  EXPECT_TRUE(log.Contains("Stop Viewport List Animation"));
  // Played again from the new layout and replaced by a third play.
  SCRIPT_VIEWPORT_LIST* back = List({{0.0f, 0.0f, 1.0f, 1.0f, false}}, 0);
  ASSERT_TRUE(Play(Working(), back, SLIDE, SLIDE, 1000));
  log.Clear();
  ASSERT_TRUE(Play(from, to, SLIDE, SLIDE, 1000));
  EXPECT_TRUE(log.Contains("Stop Viewport List Animation"));
}

// The full clear deletes the display singleton: a running animation is
// stopped first, so that no cover stays on a viewport the scripts keep.
TEST_F(ViewportListAnimTest, TheFullClearTakesTheCoversOffARunningAnimationsViewports) {
  SCRIPT_VIEWPORT_LIST* from = List({{0.0f, 0.0f, 1.0f, 1.0f, false}}, 0);
  SCRIPT_VIEWPORT_LIST* to = List({{0.0f, 0.0f, 0.5f, 0.5f, false}}, 0);
  SCRIPT_VIEWPORT* main = from->GetMainViewportObject();
  ASSERT_TRUE(Play(from, to, FADE, FADE, 1000));
  Run(100.0f);
  EXPECT_FALSE(Items(main).empty());
  DISPLAY::DeleteInstance();
  m_display = nullptr;
  EXPECT_TRUE(Items(main).empty());
  ExpectRect(main, {0.0f, 0.0f, 50.0f, 50.0f}, "after the clear");
  EXPECT_TRUE(main->IsVisible());
}

// A list without a viewport layout: warned, false, nothing runs and the
// displayed list stays.
TEST_F(ViewportListAnimTest, PlayWithoutLayoutIsRefused) {
  FAILURE_CAPTURE log;
  SCRIPT_VIEWPORT_LIST* from = List({{0.0f, 0.0f, 1.0f, 1.0f, false}}, 0);
  m_lists.push_back(SCRIPT_VIEWPORT_LIST::Create());
  SCRIPT_VIEWPORT_LIST* bare = SCRIPT_VIEWPORT_LIST::From(m_lists.back());
  const COM_INSTANCE shown = m_display->GetViewportList();
  EXPECT_FALSE(Play(from, bare, SLIDE, SLIDE, 1000));
  EXPECT_FALSE(Play(bare, from, SLIDE, SLIDE, 1000));
  EXPECT_EQ(Anim(), nullptr);
  EXPECT_EQ(m_display->GetViewportList(), shown);
  EXPECT_TRUE(log.Contains("You try to play a Viewport List Animation but one of the Viewport Listes has no Viewport "
                           "layout specified"));
}

}  // namespace VIEWPORT_LIST_ANIM_TESTS
}  // namespace VYN::TEST
