// Dialogue choices on screen: the choice display's set-up (cursor picture,
// key duration, background and arrow pictures), the pending list (opened
// in order, one entry taken out without moving the others), the column and
// the row layouts as tables of places, the row texts shrinking while
// neighbours overlap (at most 11 times), layout modes that change nothing,
// and a choice whose sequence has no stick display: warned once, shown as
// its text alone, its sequence running.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "3DEngine/Sources/Interface2D3D/DisplayFont.h"
#include "3DEngine/Sources/Interface2D3D/InterfaceManager.h"
#include "3DEngine/Sources/SceneGraph/Material/ColorPerVertexMaterial.h"
#include "3DEngine/Sources/SceneGraph/Material/Material.h"
#include "3DEngine/Tests/Interface2DTestSupport.h"
#include "GameLayer/Sources/Pad/StickGestures.h"
#include "GameLayer/Sources/UserAction/BackgroundPictureDisplay.h"
#include "GameLayer/Tests/DialogEventTestSupport.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Tests/FileTestSupport.h"

namespace VYN::TEST {
namespace DIALOG_CHOICE_LAYOUT_TESTS {

using namespace DIALOG_EVENT_SUPPORT;
using SINT::BACKGRND_PICTURE_DISPLAY;
using SINT::BASIC_STICK_DISPLAY;
using SINT::DIALOG_AUTOMAT_EVENT_PAR_SUCCESS;
using SINT::GAME_CONFIG;
using SINT::SCRIPT_TEXT;

// Fixture that gives the layout a fixed 640 by 480 screen to work on. Open makes choices the way
// the game does, by activating them, and ExpectPlace compares one choice's prompt, two pictures
// and text with a row of expected numbers.
class DialogChoiceLayoutTest : public DIALOG_EVENT_TEST {
 protected:
  // The base set-up comes first because it readies the databank and class descriptors. The render
  // manager has to exist before ScreenWidth, which writes into its current context.
  void SetUp() override {
    DIALOG_EVENT_TEST::SetUp();
    RENDER_MANAGER::Create();
    ScreenWidth(640);
    M3D::INTERFACE_MANAGER::Instance()->SetScreenSize(640, 480);
  }
  // Undoes SetUp in reverse: the interface manager goes before the render manager, and the base
  // fixture, which tears down the databank, goes last.
  void TearDown() override {
    M3D::INTERFACE_MANAGER::DeleteInstance();
    RENDER_MANAGER::Release();
    DIALOG_EVENT_TEST::TearDown();
  }
  // Only the width varies, the height stays 480. The column layout's text size follows the width,
  // so a test can change it and lay out again.
  static void ScreenWidth(int32_t width) { RENDER_MANAGER::CurrentContext()->SetClientRect(0, 0, width, 480); }

  // n choices opened one after the other in the layout mode.
  std::vector<DIALOG_AUTOMAT_EVENT_PAR_SUCCESS*> Open(int32_t n, int32_t mode) {
    // The mode is set before the first choice opens, because each activation lays out the open
    // choices and reads the mode then. The tests check places straight after Open without calling
    // LayoutChoices themselves.
    GAME_CONFIG::Instance()->SetChoiceLayoutMode(mode);
    std::vector<DIALOG_AUTOMAT_EVENT_PAR_SUCCESS*> choices;
    for (int32_t i = 0; i < n; ++i) {
      DIALOG_AUTOMAT_EVENT_PAR_SUCCESS* choice = Choice();
      EXPECT_NE(choice, nullptr);
      // Open returns a value, so it can't use ASSERT. It stops early instead, and callers find out
      // by comparing the size of the returned vector with n.
      if (choice == nullptr) break;
      choice->Activate(State("Meeting"), VYN_STRING("ENG"), nullptr);
      choices.push_back(choice);
    }
    return choices;
  }
  // Gives the background for index 0 and the arrow for index 1, or null when the choice has no
  // display or fewer pictures than asked for. The index must not be negative, since only the upper
  // end is checked.
  static BACKGRND_PICTURE_DISPLAY* Picture(DIALOG_AUTOMAT_EVENT_PAR_SUCCESS* choice, int32_t index) {
    BASIC_STICK_DISPLAY* display = choice->GetChoiceDisplay();
    if (display == nullptr || index >= display->GetExtraDisplayCount()) return nullptr;
    return BACKGRND_PICTURE_DISPLAY::From(display->GetExtraDisplayReference(index));
  }

  // Where a choice's prompt and text were put.
  struct PLACE {
    // The fields are in the order in which the tests fill them by brace initialisation, so moving
    // one silently changes the meaning of the expected rows. Horizontally, 50 is the middle of the
    // row layout.
    float areaLeft, areaRight, areaTop, areaBottom;
    float cursorWidth, cursorHeight;
    float pictureLeft, pictureRight, pictureTop, pictureBottom;
    float textX, textY;
  };
  // An ASSERT in here leaves only this helper, not the test that called it, so the test goes on
  // with its next choice.
  static void ExpectPlace(DIALOG_AUTOMAT_EVENT_PAR_SUCCESS* choice, const PLACE& place) {
    BASIC_STICK_DISPLAY* display = choice->GetChoiceDisplay();
    ASSERT_NE(display, nullptr);
    const SINT::STICK_DISPLAY_AREA& area = display->GetArea();
    EXPECT_FLOAT_EQ(area.left, place.areaLeft);
    EXPECT_FLOAT_EQ(area.right, place.areaRight);
    EXPECT_FLOAT_EQ(area.top, place.areaTop);
    EXPECT_FLOAT_EQ(area.bottom, place.areaBottom);
    EXPECT_FLOAT_EQ(area.cursorWidth, place.cursorWidth);
    EXPECT_FLOAT_EQ(area.cursorHeight, place.cursorHeight);
    // Background and arrow are expected in exactly the same rectangle, which is why PLACE holds
    // only one set of picture edges.
    for (int32_t index : {0, 1}) {
      BACKGRND_PICTURE_DISPLAY* picture = Picture(choice, index);
      ASSERT_NE(picture, nullptr);
      EXPECT_FLOAT_EQ(picture->GetLeft(), place.pictureLeft);
      EXPECT_FLOAT_EQ(picture->GetRight(), place.pictureRight);
      EXPECT_FLOAT_EQ(picture->GetTop(), place.pictureTop);
      EXPECT_FLOAT_EQ(picture->GetBottom(), place.pictureBottom);
    }
    SCRIPT_TEXT* text = choice->GetTextObject();
    ASSERT_NE(text, nullptr);
    EXPECT_FLOAT_EQ(text->GetX(), place.textX);
    EXPECT_FLOAT_EQ(text->GetY(), place.textY);
  }

  // A font whose every glyph is 8 texels wide, for texts that report their
  // bounds.
  COM_INSTANCE TinyFont() {
    // New keeps a reference in m_held, so the font outlives the texts that use it until TearDown.
    COM_INSTANCE font = New(M3D::DISPLAY_FONT::GetClassDescriptor());
    if (auto* display = dynamic_cast<M3D::DISPLAY_FONT*>(font.GetCommunicator(0))) FillTinyFont(*display);
    return font;
  }
};

// ---------------------------------------------------------------- set-up

TEST_F(DialogChoiceLayoutTest, TheChoiceDisplayGetsItsCursorDurationAndTwoPictures) {
  GAME_CONFIG* config = GAME_CONFIG::Instance();
  const COM_INSTANCE background = New(M3D::MATERIAL::GetClassDescriptor());
  const COM_INSTANCE cursor = New(M3D::COLOR_PER_VERTEX_MATERIAL::GetClassDescriptor());
  const COM_INSTANCE arrow = New(M3D::COLOR_PER_VERTEX_MATERIAL::GetClassDescriptor());
  // The three pictures are distinct objects, so that the comparisons below can tell which one
  // ended up in which place. They are set before SetupChoiceDisplay, which takes them from the
  // configuration.
  config->SetMaterialA(background);
  config->SetMaterialB(cursor);
  // Gesture 3 (centre to down) shows direction picture 2.
  ASSERT_EQ(SINT::GetGestureDisplayDirection(3), 2);
  // Slot 2 is the direction that gesture 3 maps to, as asserted just above. The choices below are
  // made with gesture 3, so this is the arrow they must show.
  config->SetDefaultHandle(2, arrow);
  struct CASE {
    const char* what;
    int32_t picturesBefore;
  };
  // Setup has to top the list up to two pictures: it adds two, one or none, and keeps those
  // already there.
  const CASE cases[] = {{"no pictures yet", 0}, {"one picture already", 1}, {"both already", 2}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    DIALOG_AUTOMAT_EVENT_PAR_SUCCESS* choice = Choice(3);
    ASSERT_NE(choice, nullptr);
    BASIC_STICK_DISPLAY* display = choice->GetChoiceDisplay();
    ASSERT_NE(display, nullptr);
    std::vector<COM_INSTANCE> before;
    for (int32_t i = 0; i < c.picturesBefore; ++i) {
      before.push_back(New(BACKGRND_PICTURE_DISPLAY::GetClassDescriptor()));
      // None of the four edges is zero, so the zero edges expected after the setup prove that an
      // existing picture's rectangle is reset and not just left alone.
      BACKGRND_PICTURE_DISPLAY::From(before.back())->SetRect(1.0f, 2.0f, 3.0f, 4.0f);
      // Index -1 appends, so before[i] stands at position i, which the comparison after the setup
      // relies on.
      display->InsertExtraDisplay(before.back(), -1);
    }
    choice->SetupChoiceDisplay();
    EXPECT_EQ(display->GetCursorPicture(), cursor);
    EXPECT_EQ(display->GetDuration(), 1000.0f);
    ASSERT_EQ(display->GetExtraDisplayCount(), 2);
    // Reference equality shows that pictures already there are reused in place and not swapped for
    // new ones.
    for (int32_t i = 0; i < c.picturesBefore; ++i) EXPECT_EQ(display->GetExtraDisplayReference(i), before[i]);
    EXPECT_EQ(Picture(choice, 0)->GetPicture(), background);
    EXPECT_EQ(Picture(choice, 1)->GetPicture(), arrow);
    for (int32_t index : {0, 1}) {
      EXPECT_EQ(Picture(choice, index)->GetLeft(), 0.0f);
      EXPECT_EQ(Picture(choice, index)->GetBottom(), 0.0f);
    }
  }
}

// ---------------------------------------------------------------- column

TEST_F(DialogChoiceLayoutTest, TheColumnLayoutPutsEachChoiceFifteenBelowThePrevious) {
  const std::vector<DIALOG_AUTOMAT_EVENT_PAR_SUCCESS*> choices = Open(3, 0);
  ASSERT_EQ(choices.size(), 3u);
  ASSERT_EQ(SINT::DIALOG_CHOICES::GetPendingChoices().size(), 3u);
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // Each choice's block starts 15 below the one before. For i = 2 this gives a = 30: the prompt
    // runs from 32 to 38, the pictures from 30 to 40, and the text sits at 35.
    const float a = 15.0f * static_cast<float>(i);
    ExpectPlace(choices[i], {71.5f, 76.0f, a + 2.0f, a + 8.0f, 3.0f, 4.0f, 70.0f, 100.0f, a, a + 10.0f, 88.75f,
                             a + 5.0f});
    SCRIPT_TEXT* text = choices[i]->GetTextObject();
    EXPECT_EQ(text->GetColor().value, 0xFF000000u);
    EXPECT_FLOAT_EQ(text->GetSize(), 100.0f);
  }
  // Repeats the third choice's height as a plain number, so a mistake in the formula above can't
  // hide behind itself: 2 x 15 + 5 = 35.
  EXPECT_FLOAT_EQ(choices[2]->GetTextObject()->GetY(), 35.0f);

  struct SIZE_CASE {
    int32_t width;
    float size;
  };
  // The size is 100 at a width of 640 and grows in proportion: 1024 / 640 x 100 = 160 and 800 /
  // 640 x 100 = 125.
  const SIZE_CASE sizes[] = {{640, 100.0f}, {1024, 160.0f}, {800, 125.0f}};
  for (const SIZE_CASE& s : sizes) {
    SCOPED_TRACE(s.width);
    ScreenWidth(s.width);
    // No choice opens in this loop, so the layout is run by hand to pick up the new width.
    DIALOG_AUTOMAT_EVENT_PAR_SUCCESS::LayoutChoices();
    for (DIALOG_AUTOMAT_EVENT_PAR_SUCCESS* choice : choices) EXPECT_FLOAT_EQ(choice->GetTextObject()->GetSize(), s.size);
  }
}

// ---------------------------------------------------------------- row

TEST_F(DialogChoiceLayoutTest, TheRowLayoutCentresTheChoicesAcrossTheTop) {
  struct CASE {
    int32_t n;
    std::vector<float> centres;
  };
  // With n choices, the centre of choice i is 100 x (i + 1) / (n + 1). For n = 4 that is 20, 40,
  // 60 and 80, so the gaps at both ends equal those between choices.
  const CASE cases[] = {{1, {50.0f}}, {3, {25.0f, 50.0f, 75.0f}}, {4, {20.0f, 40.0f, 60.0f, 80.0f}}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.n);
    // The centres depend on how many choices are pending, so each case has to begin with an empty
    // list.
    SINT::DIALOG_CHOICES::ClearPendingChoices();
    const std::vector<DIALOG_AUTOMAT_EVENT_PAR_SUCCESS*> choices = Open(c.n, 1);
    ASSERT_EQ(choices.size(), c.centres.size());
    for (size_t i = 0; i < choices.size(); ++i) {
      SCOPED_TRACE(i);
      const float x = c.centres[i];
      // For three choices the first has x = 25: prompt and pictures run from 22.5 to 27.5, and the
      // text is put at 25, level with the pictures' bottom edge at 12. Only x changes along the
      // row.
      ExpectPlace(choices[i], {x - 2.5f, x + 2.5f, 7.5f, 10.5f, 1.5f, 2.0f, x - 2.5f, x + 2.5f, 6.0f, 12.0f, x, 12.0f});
      EXPECT_EQ(choices[i]->GetTextObject()->GetColor().value, 0xFFFFFFFFu);
      // Texts without a font report no bounds: nothing overlaps.
      EXPECT_FLOAT_EQ(choices[i]->GetTextObject()->GetSize(), 90.0f);
    }
    for (DIALOG_AUTOMAT_EVENT_PAR_SUCCESS* choice : choices) choice->Deactivate();
  }
}

TEST_F(DialogChoiceLayoutTest, RowTextsShrinkWhileNeighboursOverlapAtMostElevenTimes) {
  const COM_INSTANCE font = TinyFont();
  struct CASE {
    const char* what;
    const char* words;
    float size;
  };
  // The size also tells whether overlap is expected at the end: 90 means the texts fitted at once,
  // anything smaller means the shrinking ran into its limit.
  const CASE cases[] = {
      {"short texts stay at 90", "A", 90.0f},
      // 90 x 0.95^11: eleven shrinks, not ten, and the texts still overlap.
      {"texts too wide for any size", "An answer far too long to share the top of the screen with others", 90.0f *
                                                                                                          std::pow(
                                                                                                              0.95f,
                                                                                                              11.0f)},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    SINT::DIALOG_CHOICES::ClearPendingChoices();
    GAME_CONFIG::Instance()->SetChoiceLayoutMode(1);
    std::vector<DIALOG_AUTOMAT_EVENT_PAR_SUCCESS*> choices;
    for (int32_t i = 0; i < 3; ++i) {
      DIALOG_AUTOMAT_EVENT_PAR_SUCCESS* choice = Choice();
      ASSERT_NE(choice, nullptr);
      // Font and words are set before the layout runs, because without a font the texts report no
      // bounds and nothing would shrink.
      choice->GetTextObject()->SetFont(font);
      choice->GetTextObject()->SetText(Wide(c.words));
      choices.push_back(choice);
      // The choices are listed by hand instead of being activated, so the single LayoutChoices
      // call below is the only one and the shrinks of one pass are what gets measured.
      SINT::DIALOG_CHOICES::AddPendingChoice(choice->GetSequence(), choice->GetText());
    }
    DIALOG_AUTOMAT_EVENT_PAR_SUCCESS::LayoutChoices();
    // The tolerance allows for rounding: multiplying by 0.95 again and again need not give the
    // same last digits as one power.
    for (DIALOG_AUTOMAT_EVENT_PAR_SUCCESS* choice : choices) EXPECT_NEAR(choice->GetTextObject()->GetSize(), c.size, 1e-3f);
    // In the wide case the overlap is still there after the last shrink, which shows that the
    // limit ended the loop and not a fit.
    EXPECT_EQ(SINT::DIALOG_CHOICES::DoNeighbouringTextsOverlap(), c.size < 90.0f);
  }
  // Ties the expected size to a plain number. Ten shrinks would give about 53.9, well outside the
  // tolerance, so an off-by-one in the limit is noticed.
  EXPECT_NEAR(90.0f * std::pow(0.95f, 11.0f), 51.2f, 0.05f);
}

// ---------------------------------------------------------------- list, modes

TEST_F(DialogChoiceLayoutTest, ClosingAChoiceLeavesTheOthersInPlaceAndOtherModesChangeNothing) {
  std::vector<DIALOG_AUTOMAT_EVENT_PAR_SUCCESS*> choices = Open(3, 1);
  ASSERT_EQ(choices.size(), 3u);
  choices[1]->Deactivate();
  // This is a reference to the list as it stands after the middle choice closed. The two entries
  // left must keep their opening order.
  const std::vector<SINT::PENDING_CHOICE>& pending = SINT::DIALOG_CHOICES::GetPendingChoices();
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].text, choices[0]->GetText());
  EXPECT_EQ(pending[1].text, choices[2]->GetText());
  // A new layout for two choices would have moved this text to about 66.7, so 75 proves that
  // closing did not trigger one.
  EXPECT_FLOAT_EQ(choices[2]->GetTextObject()->GetX(), 75.0f) << "no new layout when a choice closes";

  // The tested layouts are 0 and 1. One value above and one below them must leave place, prompt
  // and colour as the row layout set them: 72.5 is still 75 - 2.5.
  for (int32_t mode : {2, -1}) {
    SCOPED_TRACE(mode);
    GAME_CONFIG::Instance()->SetChoiceLayoutMode(mode);
    DIALOG_AUTOMAT_EVENT_PAR_SUCCESS::LayoutChoices();
    EXPECT_FLOAT_EQ(choices[2]->GetTextObject()->GetX(), 75.0f);
    EXPECT_FLOAT_EQ(choices[2]->GetChoiceDisplay()->GetArea().left, 72.5f);
    EXPECT_EQ(choices[2]->GetTextObject()->GetColor().value, 0xFFFFFFFFu);
  }
  // The next choice that opens lays out every open one again.
  GAME_CONFIG::Instance()->SetChoiceLayoutMode(1);
  DIALOG_AUTOMAT_EVENT_PAR_SUCCESS* late = Choice();
  ASSERT_NE(late, nullptr);
  late->Activate(State("Meeting"), VYN_STRING("ENG"), nullptr);
  // Three choices are open again, so the centres are 25, 50 and 75 in list order. The former third
  // choice moves from 75 to 50 and the late one takes the last place.
  EXPECT_FLOAT_EQ(choices[0]->GetTextObject()->GetX(), 25.0f);
  EXPECT_FLOAT_EQ(choices[2]->GetTextObject()->GetX(), 50.0f);
  EXPECT_FLOAT_EQ(late->GetTextObject()->GetX(), 75.0f);
}

TEST_F(DialogChoiceLayoutTest, AChoiceWithoutStickDisplayIsWarnedOnceAndShowsItsTextAlone) {
  GAME_CONFIG::Instance()->SetChoiceLayoutMode(0);
  DIALOG_AUTOMAT_EVENT_PAR_SUCCESS* plain = Choice(2, false);
  DIALOG_AUTOMAT_EVENT_PAR_SUCCESS* prompted = Choice();
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(prompted, nullptr);
  EXPECT_EQ(plain->GetChoiceDisplay(), nullptr);
  // Capturing begins before the first activation, since the warning comes when a choice opens and
  // not when it is made.
  LOG_CAPTURE log;
  // The second round opens the same two choices again, to show that the warning is not repeated
  // for a choice that already gave it.
  for (int32_t round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    plain->Activate(State("Meeting"), VYN_STRING("ENG"), nullptr);
    prompted->Activate(State("Meeting"), VYN_STRING("ENG"), nullptr);
    EXPECT_EQ(Sequence(plain->GetSequence())->GetSequenceState(), SINT::SEQUENCE_RUNNING) << "its sequence runs";
    // The choice without a prompt still takes the first place in the column, with its text at 0 +
    // 5. The prompted one therefore starts at 15, with its text at 20.
    EXPECT_FLOAT_EQ(plain->GetTextObject()->GetY(), 5.0f);
    ExpectPlace(prompted, {71.5f, 76.0f, 17.0f, 23.0f, 3.0f, 4.0f, 70.0f, 100.0f, 15.0f, 25.0f, 88.75f, 20.0f});
    // It fires like any other choice.
    Sequence(plain->GetSequence())->SetSequenceState(SINT::SEQUENCE_COMPLETED);
    EXPECT_TRUE(plain->IsTriggered(0));
    // Both are closed so that the next round starts with an empty list and finds the same places
    // again.
    plain->Deactivate();
    prompted->Deactivate();
  }
  EXPECT_EQ(log.Count("has no stick display at key 0 of track 0"), 1);
  // A sequence without any track, and no sequence at all, are the same case.
  DIALOG_AUTOMAT_EVENT_PAR_SUCCESS* empty = Choice();
  ASSERT_NE(empty, nullptr);
  // Replaces the sequence that Choice made with one that has no tracks, so there is no key 0 of
  // track 0 to look at.
  empty->SetSequence(New(&s_choiceSequence));
  DIALOG_AUTOMAT_EVENT_PAR_SUCCESS* none = Choice();
  ASSERT_NE(none, nullptr);
  none->SetSequence(COM_INSTANCE());
  for (DIALOG_AUTOMAT_EVENT_PAR_SUCCESS* choice : {empty, none}) {
    choice->Activate(State("Meeting"), VYN_STRING("ENG"), nullptr);
    EXPECT_TRUE(choice->IsActive());
    // Neither can fire: one has a sequence nobody completed, the other has no sequence. Activating
    // and closing them must still work.
    EXPECT_FALSE(choice->IsTriggered(0));
    choice->Deactivate();
  }
  // One warning from the first choice plus one each from these two makes 3, so the warning is
  // limited per choice and not for the whole program.
  EXPECT_EQ(log.Count("has no stick display at key 0 of track 0"), 3);
}

}  // namespace DIALOG_CHOICE_LAYOUT_TESTS
}  // namespace VYN::TEST
