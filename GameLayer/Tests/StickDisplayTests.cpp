// Stick displays: the cursor placed on the segment inside the area, the
// fading trail (its phases, alphas, wrap after the progress went back, fade
// after Hide), cursor-size checks, clones, script methods, the "BSD_CHK"
// and "FAD_ST_D" readers and both stored images through a databank.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Interface2D3D/IhmRectangles.h"
#include "3DEngine/Sources/SceneGraph/Material/ColorPerVertexMaterial.h"
#include "3DEngine/Sources/SceneGraph/Material/Material.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/UserAction/BackgroundPictureDisplay.h"
#include "GameLayer/Sources/UserAction/StickDisplay.h"
#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"
#include "TestKit/Sources/ObjectData.h"

namespace VYN::TEST {
namespace STICK_DISPLAY_TESTS {

using SINT::BASIC_STICK_DISPLAY;
using SINT::FADING_STICK_DISPLAY;

// Exercises the basic and the fading stick display through their calls and compares the resulting
// rectangles, colours, flags and display-manager lists with values worked out by hand. The fixture
// makes objects from class descriptors and holds a reference to each, so tests can work with plain
// pointers. Most tests set area, cursor size and duration first, then Show, then feed a progress
// and a segment number, since a display that is not shown draws nothing. The chunk and databank
// tests build or pack bytes, load them into a new display and read back the same getters.
class StickDisplayTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    // The initialiser of a function-local static runs once per process, so the registration is
    // done for the first test only, although SetUp runs before each one. The cast to void keeps
    // the otherwise unread variable from raising a warning.
    static const bool ready = [] {
      SINT::MODULE_SCRIPT_TYPES::Get();
      InitAllClassDescriptors();
      return true;
    }();
    (void)ready;
    m_material = New(M3D::MATERIAL::GetClassDescriptor());
  }
  void TearDown() override {
    // The fixture's members are destroyed only after TearDown has returned. Without these two
    // clears the references would still be held while the base class tears its state down. The
    // material needs both, being held by m_held and by its own member.
    m_held.clear();
    m_material.Clear();
    DATABANK_TEST::TearDown();
  }

  // Uses EXPECT, not ASSERT, because ASSERT can only return from a void function. The copy put
  // into m_held is what keeps a pointer from From(New(...)) valid once the temporary reference is
  // gone.
  COM_INSTANCE New(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    COM_INSTANCE reference;
    EXPECT_TRUE(reference.CreateNewFromDescriptor(descriptor, VYN_STRING("")));
    m_held.push_back(reference);
    return reference;
  }
  // The area is given as left, right, top, bottom, so its centre is (30, 70) and it measures 20 by
  // 20. With a duration of 1000, each 10 ms is one percent of progress. The caller gets a borrowed
  // pointer; the reference stays in m_held.
  BASIC_STICK_DISPLAY* NewBasic() {
    BASIC_STICK_DISPLAY* display = BASIC_STICK_DISPLAY::From(New(BASIC_STICK_DISPLAY::GetClassDescriptor()));
    display->SetArea(20.0f, 40.0f, 60.0f, 80.0f);
    display->SetCursorSize(4.0f, 6.0f);
    display->SetDuration(1000.0f);
    return display;
  }
  // Uses the same area, size and duration as NewBasic, so one set of expected numbers serves both
  // kinds of display.
  FADING_STICK_DISPLAY* NewFading() {
    FADING_STICK_DISPLAY* display = FADING_STICK_DISPLAY::From(New(FADING_STICK_DISPLAY::GetClassDescriptor()));
    display->SetArea(20.0f, 40.0f, 60.0f, 80.0f);
    display->SetCursorSize(4.0f, 6.0f);
    display->SetDuration(1000.0f);
    return display;
  }
  // Searches both manager lists, so the tests need not know which one a display uses. The count
  // must be exactly 1: an element entered twice in a list is not accepted there, which makes a
  // double insertion fail the tests that expect it listed.
  static bool Listed(const COM_INSTANCE& element) {
    DISPLAY_MANAGER* manager = DISPLAY_MANAGER::GetInstance();
    for (const std::vector<COM_INSTANCE>* list : {&manager->GetUnderInterfaces(), &manager->GetOverInterfaces()})
      if (std::count(list->begin(), list->end(), element) == 1) return true;
    return false;
  }
  // Edges come in the order of SetArea: left, right, top, bottom. A null image ends only this
  // helper, not the calling test. The tolerance absorbs the float rounding of the percentages and
  // of the arc's square root.
  static void ExpectRect(const M3D::IHM_ELEMENT_BITMAP* image, float left, float right, float top, float bottom,
                         const char* what) {
    ASSERT_NE(image, nullptr) << what;
    EXPECT_NEAR(image->GetLeft(), left, 1e-4f) << what;
    EXPECT_NEAR(image->GetRight(), right, 1e-4f) << what;
    EXPECT_NEAR(image->GetTop(), top, 1e-4f) << what;
    EXPECT_NEAR(image->GetBottom(), bottom, 1e-4f) << what;
  }
  // The display read from its embedded form with one chunk.
  static COM_INSTANCE Read(int32_t classId, const char* tag, int32_t version, const std::vector<uint8_t>& data) {
    // The stream is built on this vector's memory, so the vector is a named local that lives until
    // ReadEmbedded is done. The class asked for is the common base of both displays, which lets
    // one helper read either.
    std::vector<uint8_t> bytes = EMBEDDED_DATA(classId).Chunk(tag, version, data).Get();
    KCORE::MEM_STREAM stream(bytes.data(), static_cast<int32_t>(bytes.size()));
    COM_INSTANCE display;
    display.ReadEmbedded(stream, SINT::JOYPAD_DISPLAY_ABC::CLASS_ID);
    return display;
  }
  // The argument block is the address of the local copy, so the struct's fields must lie in the
  // order and size the script method expects. A plain integer works as a block of one word. No
  // result is asked for.
  template <typename ARGS>
  static void Call(SINT::JOYPAD_DISPLAY_ABC* display, int32_t number, ARGS arguments) {
    COM_INSTANCE self(display->GetHandle());
    self.CallMethod(number, &arguments, nullptr);
  }

  COM_INSTANCE m_material;
  // Owns what New creates, along with the clones and the displays read from chunks. Raw pointers
  // in the tests stay valid until TearDown empties it.
  std::vector<COM_INSTANCE> m_held;
};

// ---------------------------------------------------------------- basic

TEST_F(StickDisplayTest, TheCursorRunsAlongTheSegmentInsideTheArea) {
  BASIC_STICK_DISPLAY* display = BASIC_STICK_DISPLAY::From(New(BASIC_STICK_DISPLAY::GetClassDescriptor()));
  ASSERT_NE(display, nullptr);
  // Nothing set yet: a zero area and cursor.
  EXPECT_EQ(display->GetArea().right, 0.0f);
  EXPECT_EQ(display->GetArea().cursorWidth, 0.0f);
  // The pointer now names a second display; the first one, checked for its defaults, stays alive
  // in m_held.
  display = NewBasic();
  M3D::IHM_ELEMENT_BITMAP* cursor = display->GetCursor();
  ASSERT_NE(cursor, nullptr);
  // Not shown: nothing drawn.
  EXPECT_FALSE(display->OnUpdate(50.0f, 2, 10.0f));
  EXPECT_FALSE(Listed(display->GetCursorReference()));
  display->Show();
  EXPECT_TRUE(Listed(display->GetCursorReference()));
  // Positions run from -100 to 100 with y growing downwards. Left is (20 x / 100 + 60 - 4) / 2 and
  // top is (20 y / 100 + 140 - 6) / 2, where 60 and 140 are the sums of opposite edges. Half way
  // down segment 3, y is 50, so top is (10 + 134) / 2 = 72. Half way along arc 9 the point is
  // about (70.7, -70.7), which moves the cursor 7.07 right and 7.07 up from the centre.
  struct CASE {
    const char* what;
    int32_t segment;
    float progress;
    float left, right, top, bottom;
  };
  // Area (20, 40, 60, 80), cursor 4 x 6: the centre (0, 0) gives
  // (28, 32, 67, 73); the screen point (100, -100) gives (38, 42, 57, 63).
  const CASE cases[] = {
      {"centre, start of 1", 1, 0.0f, 28.0f, 32.0f, 67.0f, 73.0f},
      {"up, end of 1", 1, 100.0f, 28.0f, 32.0f, 57.0f, 63.0f},
      {"right, end of 2", 2, 100.0f, 38.0f, 42.0f, 67.0f, 73.0f},
      {"half way down 3", 3, 50.0f, 28.0f, 32.0f, 72.0f, 78.0f},
      {"arc 9 half way", 9, 50.0f, 28.0f + 10.0f * std::sqrt(0.5f), 32.0f + 10.0f * std::sqrt(0.5f),
       67.0f - 10.0f * std::sqrt(0.5f), 73.0f - 10.0f * std::sqrt(0.5f)},
  };
  for (const CASE& c : cases) {
    EXPECT_TRUE(display->OnUpdate(c.progress, c.segment, 10.0f)) << c.what;
    ExpectRect(cursor, c.left, c.right, c.top, c.bottom, c.what);
  }
  float left = 0, right = 0, top = 0, bottom = 0;
  // Calls the placing on its own, without a segment. Exact comparison is possible because the
  // numbers stay whole: (20 + 60 - 4) / 2 = 38 and (-20 + 140 - 6) / 2 = 57.
  display->GetArea().Place(100.0f, -100.0f, left, right, top, bottom);
  EXPECT_EQ(left, 38.0f);
  EXPECT_EQ(top, 57.0f);
  // Segment 0 unlists the cursor and still answers true.
  EXPECT_TRUE(display->OnUpdate(50.0f, 0, 10.0f));
  // Only the listing ended here; the display is still shown, which is why the next update on
  // segment 2 can list the cursor again without another Show.
  EXPECT_FALSE(Listed(display->GetCursorReference()));
  // Through Update: 250 of 1000 ms is a quarter of the way.
  EXPECT_TRUE(display->Update(250.0f, 2, nullptr, nullptr, nullptr));
  EXPECT_TRUE(Listed(display->GetCursorReference()));
  // At x = 25 the left edge is (5 + 60 - 4) / 2 = 30.5 and the right edge (5 + 60 + 4) / 2 = 34.5.
  // Segment 2 is level, so top and bottom keep the centre's values.
  ExpectRect(cursor, 30.5f, 34.5f, 67.0f, 73.0f, "a quarter of 2");
  display->Hide();
  EXPECT_FALSE(display->IsShown());
  EXPECT_FALSE(Listed(display->GetCursorReference()));
  EXPECT_FALSE(display->Update(10.0f, 2, nullptr, nullptr, nullptr));
}

TEST_F(StickDisplayTest, CursorSizesThatAreNotPositiveAreRefused) {
  BASIC_STICK_DISPLAY* basic = NewBasic();
  FADING_STICK_DISPLAY* fading = NewFading();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Each pair has one bad component, on either side. The good one is 5, which differs from the 4
  // and 6 already set, so storing just the valid half of a refused pair would show in the checks
  // below.
  const float sizes[][2] = {{0.0f, 5.0f}, {5.0f, -1.0f}, {nan, 5.0f}, {5.0f, inf}};
  for (const auto& size : sizes) {
    // Read again for each pair: one refusal from each display makes two new warnings per round.
    const int32_t warnings = m_failures.Warnings();
    basic->SetCursorSize(size[0], size[1]);
    fading->SetCursorSize(size[0], size[1]);
    EXPECT_EQ(m_failures.Warnings(), warnings + 2) << size[0] << " x " << size[1];
    EXPECT_EQ(basic->GetArea().cursorWidth, 4.0f);
    EXPECT_EQ(basic->GetArea().cursorHeight, 6.0f);
    EXPECT_EQ(fading->GetArea().cursorWidth, 4.0f);
    EXPECT_EQ(fading->GetArea().cursorHeight, 6.0f);
  }
  EXPECT_EQ(m_failures.Failures(), 0);
  // A basic display is valid with a cursor and a size of 0 or more.
  EXPECT_TRUE(basic->IsValid());
}

TEST_F(StickDisplayTest, PositionAndMovesShiftTheAreaAndTheFadingExtras) {
  BASIC_STICK_DISPLAY* basic = NewBasic();
  FADING_STICK_DISPLAY* fading = NewFading();
  COM_INSTANCE picture = New(SINT::BACKGRND_PICTURE_DISPLAY::GetClassDescriptor());
  SINT::BACKGRND_PICTURE_DISPLAY::From(picture)->SetRect(0.0f, 10.0f, 0.0f, 10.0f);
  fading->AddExtraDisplay(picture);
  // The position is the centre of the area: (20 + 40) / 2 = 30 and (60 + 80) / 2 = 70. Setting it
  // to (50, 50) therefore shifts the area by (20, -20) and leaves its size alone, so left becomes
  // 40 and bottom 60.
  EXPECT_EQ(basic->GetPosition().x, 30.0f);
  EXPECT_EQ(basic->GetPosition().y, 70.0f);
  basic->SetPosition(POINT2D(50.0f, 50.0f));
  EXPECT_EQ(basic->GetArea().left, 40.0f);
  EXPECT_EQ(basic->GetArea().bottom, 60.0f);
  basic->Move(1.0f, 2.0f);
  EXPECT_EQ(basic->GetArea().left, 41.0f);
  EXPECT_EQ(basic->GetArea().top, 42.0f);
  fading->Move(1.0f, 2.0f);
  EXPECT_EQ(fading->GetArea().left, 21.0f);
  EXPECT_EQ(fading->GetArea().top, 62.0f);
  EXPECT_EQ(SINT::BACKGRND_PICTURE_DISPLAY::From(picture)->GetLeft(), 1.0f);
  EXPECT_EQ(SINT::BACKGRND_PICTURE_DISPLAY::From(picture)->GetTop(), 2.0f);
  // Centred on (0, 0): the extras move by the same step.
  fading->SetPosition(POINT2D(0.0f, 0.0f));
  // After the move the centre was (31, 72), so the step is (-31, -72). Left goes from 21 to -10,
  // bottom from 82 to 10, and the extra picture's left from 1 to -30.
  EXPECT_EQ(fading->GetArea().left, -10.0f);
  EXPECT_EQ(fading->GetArea().bottom, 10.0f);
  EXPECT_EQ(SINT::BACKGRND_PICTURE_DISPLAY::From(picture)->GetLeft(), -30.0f);
}

// ---------------------------------------------------------------- trail

TEST_F(StickDisplayTest, TheTrailLagsFivePercentPerImageAndWrapsAfterGoingBack) {
  FADING_STICK_DISPLAY* display = NewFading();
  ASSERT_EQ(display->GetTrailCount(), 10);
  // Before the first draw the images already have their priorities, from 0.5 for the head to 0.95
  // for the tail, and a left edge of -1. They also count as visible, a flag separate from being
  // listed in the display manager.
  for (int32_t i = 0; i < 10; ++i) {
    const M3D::IHM_ELEMENT_BITMAP* image = display->GetTrailImage(i);
    ASSERT_NE(image, nullptr);
    EXPECT_FLOAT_EQ(const_cast<M3D::IHM_ELEMENT_BITMAP*>(image)->GetPriority(), 0.5f + 0.05f * i) << i;
    EXPECT_EQ(image->GetLeft(), -1.0f);
    EXPECT_TRUE(image->IsVisible());
  }
  display->Show();
  EXPECT_TRUE(display->OnUpdate(12.0f, 2, 10.0f));
  // Phases 12, 7 and 2 drawn; 3 to 9 not reached.
  const int32_t alphas[] = {230, 204, 179};
  // The alpha of entry i is (0.9 - 0.1 i) x 255, rounded: 229.5 gives 230, 204 stays, 178.5 gives
  // 179. An entry whose phase is still below 0 is neither listed nor marked as drawn.
  for (int32_t i = 0; i < 10; ++i) {
    const COM_INSTANCE& image = display->GetTrailEntry(i).image;
    EXPECT_EQ(Listed(image), i < 3) << i;
    EXPECT_EQ(display->GetTrailEntry(i).drawn != 0, i < 3) << i;
    if (i < 3) {
      EXPECT_EQ(display->GetTrailImage(i)->GetColor().GetA(), alphas[i]) << i;
      // On segment 2 the phase is the x position itself. Entry 1 at 7 has its left edge at (1.4 +
      // 60 - 4) / 2 = 28.7, while y stays on the centre line.
      const float x = 12.0f - 5.0f * i;
      ExpectRect(display->GetTrailImage(i), (20.0f * x / 100.0f + 60.0f - 4.0f) / 2.0f,
                 (20.0f * x / 100.0f + 60.0f + 4.0f) / 2.0f, 67.0f, 73.0f, "phase");
    }
  }
  // The head at 100: the tail's alpha is 0 and entry 8 has 26.
  display->OnUpdate(100.0f, 2, 10.0f);
  // With the head at 100 the tail is at 100 - 45 = 55, so all ten entries have now been reached.
  // Entry 8 has 0.1 x 255 = 25.5, rounded up. These draws set the marks that the wrap below
  // depends on.
  EXPECT_EQ(display->GetTrailImage(8)->GetColor().GetA(), 26);
  EXPECT_EQ(display->GetTrailImage(9)->GetColor().GetA(), 0);
  // A new key starts at 3: entry 0 at phase 3, entry 1 (-2, reached
  // before) at 98 of the new segment.
  display->OnUpdate(3.0f, 1, 10.0f);
  // Segment 1 runs upwards, so phase 3 is y = -3 and the top edge is (-0.6 + 140 - 6) / 2 = 66.7.
  ExpectRect(display->GetTrailImage(0), 28.0f, 32.0f, (-20.0f * 0.03f + 140.0f - 6.0f) / 2.0f,
             (-20.0f * 0.03f + 140.0f + 6.0f) / 2.0f, "entry 0 at 3");
  // The phase is 3 - 5 = -2, and since this entry was drawn before, 100 is added: 98 gives a top
  // edge of (-19.6 + 134) / 2 = 57.2. An entry never drawn would have been left out, as entries 3
  // to 9 were on the first update. The wrapped entry follows the new segment, not the one it was
  // drawn on.
  ExpectRect(display->GetTrailImage(1), 28.0f, 32.0f, (-20.0f * 0.98f + 140.0f - 6.0f) / 2.0f,
             (-20.0f * 0.98f + 140.0f + 6.0f) / 2.0f, "entry 1 at 98");
}

TEST_F(StickDisplayTest, ImagesBelowTheHighlightThresholdAreRed) {
  FADING_STICK_DISPLAY* display = NewFading();
  // The threshold is held within 0 to 100: 150 becomes 100 and -5 becomes 0. NaN cannot be
  // clamped, as comparisons with it are false, so it leaves the previous 100 in place.
  display->SetHighlightThreshold(150.0f);
  EXPECT_EQ(display->GetHighlightThreshold(), 100.0f);
  display->SetHighlightThreshold(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(display->GetHighlightThreshold(), 100.0f);
  display->SetHighlightThreshold(-5.0f);
  EXPECT_EQ(display->GetHighlightThreshold(), 0.0f);
  // 8 lies between the phases 12 and 7 of the update below, so the head falls on one side and the
  // two entries behind it on the other.
  display->SetHighlightThreshold(8.0f);
  display->Show();
  display->OnUpdate(12.0f, 2, 10.0f);
  // Phase 12 white, 7 and 2 red.
  EXPECT_EQ(display->GetTrailImage(0)->GetColor().value, COLOR(230, 255, 255, 255).value);
  // COLOR takes alpha first. The alphas are the ones of a white trail; the highlight changes only
  // green and blue.
  EXPECT_EQ(display->GetTrailImage(1)->GetColor().value, COLOR(204, 255, 0, 0).value);
  EXPECT_EQ(display->GetTrailImage(2)->GetColor().value, COLOR(179, 255, 0, 0).value);
  // Mode 2 keeps the colour, an index outside the trail changes nothing.
  display->SetTrailColour(1, 17, FADING_STICK_DISPLAY::COLOUR_KEEP);
  EXPECT_EQ(display->GetTrailImage(1)->GetColor().value, COLOR(17, 255, 0, 0).value);
  // 10 and -1 are the nearest indices on either side of the valid range 0 to 9.
  display->SetTrailColour(10, 17, FADING_STICK_DISPLAY::COLOUR_WHITE);
  display->SetTrailColour(-1, 17, FADING_STICK_DISPLAY::COLOUR_WHITE);
}

TEST_F(StickDisplayTest, AfterHideTheTrailFadesForAboutHalfTheDuration) {
  FADING_STICK_DISPLAY* display = NewFading();
  display->Show();
  // 1000 of 1000 ms puts the head at 100 and the tail at 55, so the fade starts with all ten
  // entries drawn. The later check that each mark is still 1 relies on this.
  EXPECT_TRUE(display->Update(1000.0f, 2, nullptr, nullptr, nullptr));
  display->Hide();
  EXPECT_FALSE(display->IsShown());
  EXPECT_EQ(display->GetFadeElapsed(), 0.0f);
  // Segment 0 neither draws nor fades.
  EXPECT_FALSE(display->Update(100.0f, 0, nullptr, nullptr, nullptr));
  EXPECT_EQ(display->GetFadeElapsed(), 0.0f);
  // The fade runs over half the duration, 500 ms here, so every 100 ms takes 0.2 off each alpha
  // factor. The head goes from 0.9 to 0.7, 0.5, 0.3 and 0.1 and is still listed after the fourth
  // step.
  for (int32_t step = 1; step <= 4; ++step) {
    EXPECT_TRUE(display->Update(100.0f, 2, nullptr, nullptr, nullptr)) << step * 100 << " ms";
    EXPECT_TRUE(Listed(display->GetTrailEntry(0).image));
  }
  // At 400 ms the head has (0.9 - 0.8) x 255, truncated.
  EXPECT_EQ(display->GetTrailImage(0)->GetColor().GetA(), 25);
  // At 500 ms the fade has taken 1.0, more than the head's 0.9, so nothing is left to draw. The
  // update answers false and takes the images off the lists; it also clears their visible flags,
  // which the next draw after Show has to set again.
  EXPECT_FALSE(display->Update(100.0f, 2, nullptr, nullptr, nullptr));
  for (int32_t i = 0; i < 10; ++i) {
    EXPECT_FALSE(Listed(display->GetTrailEntry(i).image)) << i;
    EXPECT_FALSE(display->GetTrailImage(i)->IsVisible()) << i;
    EXPECT_EQ(display->GetTrailEntry(i).drawn, 1) << i;  // marks kept
  }
  // Shown again, the trail is drawn again.
  display->Show();
  EXPECT_TRUE(display->Update(10.0f, 2, nullptr, nullptr, nullptr));
  EXPECT_TRUE(Listed(display->GetTrailEntry(0).image));
  EXPECT_TRUE(display->GetTrailImage(0)->IsVisible());
  // A fade over no length ends at once, without dividing by zero.
  display->Hide();
  display->SetDuration(0.0f);
  // FadeOut is called directly so that only the fade meets the zero duration, half of which would
  // be its divisor.
  EXPECT_FALSE(display->FadeOut(10.0f));
  EXPECT_FALSE(Listed(display->GetTrailEntry(0).image));
}

// ---------------------------------------------------------------- copies

TEST_F(StickDisplayTest, ClonesKeepPictureAreaSizeAndLength) {
  BASIC_STICK_DISPLAY* basic = NewBasic();
  basic->SetCursorPicture(m_material);
  basic->AddExtraDisplay(New(SINT::BACKGRND_PICTURE_DISPLAY::GetClassDescriptor()));
  COM_INSTANCE basicClone = basic->Clone();
  m_held.push_back(basicClone);
  FADING_STICK_DISPLAY* fading = NewFading();
  fading->SetCursorPicture(m_material);
  fading->SetDuration(500.0f);
  COM_INSTANCE fadingClone = fading->Clone();
  m_held.push_back(fadingClone);

  BASIC_STICK_DISPLAY* basicCopy = BASIC_STICK_DISPLAY::From(basicClone);
  ASSERT_NE(basicCopy, nullptr);
  EXPECT_NE(basicCopy, basic);
  // The material is shared between original and clone, so the handles are equal. The cursor bitmap
  // must be the clone's own: with a shared one, placing either display's cursor would move the
  // other's. The extra display is copied too, not shared.
  EXPECT_EQ(basicCopy->GetCursorPicture().GetHandle(), m_material.GetHandle());
  EXPECT_NE(basicCopy->GetCursorReference().GetHandle(), basic->GetCursorReference().GetHandle());
  EXPECT_EQ(basicCopy->GetArea().left, 20.0f);
  EXPECT_EQ(basicCopy->GetArea().bottom, 80.0f);
  EXPECT_EQ(basicCopy->GetArea().cursorHeight, 6.0f);
  EXPECT_EQ(basicCopy->GetDuration(), 1000.0f);
  ASSERT_EQ(basicCopy->GetExtraDisplayCount(), 1);
  EXPECT_NE(basicCopy->GetExtraDisplayReference(0).GetHandle(), basic->GetExtraDisplayReference(0).GetHandle());

  FADING_STICK_DISPLAY* fadingCopy = FADING_STICK_DISPLAY::From(fadingClone);
  ASSERT_NE(fadingCopy, nullptr);
  EXPECT_EQ(fadingCopy->GetDuration(), 500.0f);
  EXPECT_EQ(fadingCopy->GetArea().right, 40.0f);
  EXPECT_EQ(fadingCopy->GetArea().cursorWidth, 4.0f);
  for (int32_t i = 0; i < 10; ++i)
    EXPECT_EQ(fadingCopy->GetTrailImage(i)->GetMaterialSlot().GetHandle(), m_material.GetHandle()) << i;
  // Copying from itself changes nothing.
  fading->CopyFrom(fading);
  EXPECT_EQ(fading->GetDuration(), 500.0f);
  // Both add their picture to an owner.
  for (SINT::JOYPAD_DISPLAY_ABC* display : std::initializer_list<SINT::JOYPAD_DISPLAY_ABC*>{basic, fading}) {
    // A new container for each display keeps the child counts apart. New also holds it in m_held,
    // so the plain pointer stays valid after this statement.
    auto* owner = dynamic_cast<KCOM::COMMUNICATOR_CONTAINER*>(
        New(KCOM::GetCommunicatorContainerDescriptor()).GetCommunicator(0));
    ASSERT_NE(owner, nullptr);
    display->AttachDisplays(owner);
    // The only child is the cursor's material. The basic display also carries an extra display,
    // but no picture was set on that one and it adds nothing to the count.
    ASSERT_EQ(owner->GetChildCount(), 1);
    EXPECT_EQ(owner->GetChild(0).GetHandle(), m_material.GetHandle());
  }
}

// ---------------------------------------------------------------- script

TEST_F(StickDisplayTest, ScriptMethodsSetTheAreaSizeAndPicture) {
  BASIC_STICK_DISPLAY* basic = NewBasic();
  FADING_STICK_DISPLAY* fading = NewFading();
  // Serves as the argument block of method 21, so the order of the fields matters: left, right,
  // top, bottom.
  struct AREA_ARGS {
    float left, right, top, bottom;
  };
  struct SIZE_ARGS {
    float width, height;
  };
  const AREA_ARGS area{1.0f, 2.0f, 3.0f, 4.0f};
  const SIZE_ARGS size{7.0f, 8.0f};
  const SIZE_ARGS badSize{-7.0f, 8.0f};
  // Methods 21 and 22 take the same arguments on both classes. The bad size goes last, so finding
  // 7 x 8 afterwards shows that the refused call left the earlier size in place.
  for (SINT::JOYPAD_DISPLAY_ABC* display : std::initializer_list<SINT::JOYPAD_DISPLAY_ABC*>{basic, fading}) {
    Call(display, 21, area);
    Call(display, 22, size);
    Call(display, 22, badSize);
  }
  // A single zero word is the argument block for both calls. The method numbers differ between the
  // classes, and the checks below show that neither call disturbs the area or the size.
  const int32_t none = 0;
  Call(basic, 20, none);
  Call(fading, 23, none);
  for (const SINT::STICK_DISPLAY_AREA* a : {&basic->GetArea(), &fading->GetArea()}) {
    EXPECT_EQ(a->left, 1.0f);
    EXPECT_EQ(a->bottom, 4.0f);
    EXPECT_EQ(a->cursorWidth, 7.0f);
    EXPECT_EQ(a->cursorHeight, 8.0f);
  }
  // Fading 20: a material becomes the trail's picture; another object is
  // refused.
  const uint32_t material = m_material.GetWord();
  Call(fading, 20, material);
  EXPECT_EQ(fading->GetCursorPicture().GetHandle(), m_material.GetHandle());
  COM_INSTANCE other = New(SINT::BACKGRND_PICTURE_DISPLAY::GetClassDescriptor());
  const uint32_t notMaterial = other.GetWord();
  // Read only now, so the warnings from the two refused sizes above are not counted with this one.
  const int32_t warnings = m_failures.Warnings();
  Call(fading, 20, notMaterial);
  EXPECT_EQ(m_failures.Warnings(), warnings + 1);
  EXPECT_EQ(fading->GetCursorPicture().GetHandle(), m_material.GetHandle());
  int32_t count = 0;
  EXPECT_NE(BASIC_STICK_DISPLAY::GetMethodSignatures(count), nullptr);
  // Agrees with the numbers called above: 20 to 22 on the basic display, 20 to 23 on the fading
  // one.
  EXPECT_EQ(count, 3);
  EXPECT_NE(FADING_STICK_DISPLAY::GetMethodSignatures(count), nullptr);
  EXPECT_EQ(count, 4);
}

// ---------------------------------------------------------------- chunks

TEST_F(StickDisplayTest, ChunksSetAreaSizeAndPicture) {
  // Builds the six floats that open every complete chunk: the four area edges, the cursor width
  // under test and a height of 6. The lambda returns by value, so the bytes are moved out before
  // the temporary builder dies.
  const auto head = [](float width) {
    return std::move(BYTES().Float(20.0f).Float(40.0f).Float(60.0f).Float(80.0f).Float(width).Float(6.0f));
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // What follows the six floats depends on class and version. Basic 1 has a byte: 0 means a class
  // id and object id follow, 1 means the display keeps its picture and nothing follows. Basic 2
  // and fading 2 go straight to the two ids. Fading 1 puts another integer before them, whose
  // value makes no difference here. Version 1 takes only the plain material, version 2 the
  // per-vertex one as well. A class id that is not accepted leaves the picture null without a
  // warning, even with no object id behind it.
  struct CASE {
    const char* what;
    int32_t classId;
    const char* tag;
    int32_t version;
    std::vector<uint8_t> data;
    bool pictureSet;   // the picture is the object named
    float width;       // the cursor width read (0: refused)
    // The area is taken whole or not at all. One NaN edge, or data ending after two floats, leaves
    // all the checked edges at 0, yet after a NaN the size and picture are still read.
    bool areaSet;
    int warnings;
  };
  const int32_t material = M3D::MATERIAL::CLASS_ID;
  const int32_t perVertex = M3D::COLOR_PER_VERTEX_MATERIAL::CLASS_ID;
  const COM_INSTANCE perVertexMaterial = New(M3D::COLOR_PER_VERTEX_MATERIAL::GetClassDescriptor());
  // The chunks name the materials by class id and object id, so both objects are created first and
  // stay held while the cases are read.
  const int32_t materialId = m_material.GetHandle()->GetObjectId();
  const int32_t perVertexId = perVertexMaterial.GetHandle()->GetObjectId();
  const int32_t basic = BASIC_STICK_DISPLAY::CLASS_ID;
  const int32_t fading = FADING_STICK_DISPLAY::CLASS_ID;
  const CASE cases[] = {
      {"basic 1 material", basic, "BSD_CHK", 1, BYTES(head(4.0f)).Byte(0).Int(material).Int(materialId), true, 4.0f, true, 0},
      {"basic 1 keeps its picture", basic, "BSD_CHK", 1, BYTES(head(4.0f)).Byte(1), false, 4.0f, true, 0},
      {"basic 1 per-vertex is no picture", basic, "BSD_CHK", 1, BYTES(head(4.0f)).Byte(0).Int(perVertex).Int(perVertexId),
       false, 4.0f, true, 0},
      {"basic 2 per-vertex", basic, "BSD_CHK", 2, BYTES(head(4.0f)).Int(perVertex).Int(perVertexId), true, 4.0f, true, 0},
      {"basic 2 other class", basic, "BSD_CHK", 2, BYTES(head(4.0f)).Int(4000), false, 4.0f, true, 0},
      {"basic 2 size refused", basic, "BSD_CHK", 2, BYTES(head(0.0f)).Int(material).Int(materialId), true, 0.0f, true, 1},
      {"basic 2 area not a number", basic, "BSD_CHK", 2,
       BYTES().Float(nan).Float(40.0f).Float(60.0f).Float(80.0f).Float(4.0f).Float(6.0f).Int(material).Int(materialId), true,
       4.0f, false, 1},
      {"basic 2 cut in its picture", basic, "BSD_CHK", 2, BYTES(head(4.0f)).Int(material), false, 4.0f, true, 1},
      {"basic 1 cut before its area ends", basic, "BSD_CHK", 1, BYTES().Float(1.0f).Float(2.0f), false, 0.0f, false,
       1},
      {"fading 1 material", fading, "FAD_ST_D", 1, BYTES(head(4.0f)).Int(12345).Int(material).Int(materialId), true, 4.0f,
       true, 0},
      {"fading 1 per-vertex is no picture", fading, "FAD_ST_D", 1, BYTES(head(4.0f)).Int(0).Int(perVertex).Int(perVertexId),
       false, 4.0f, true, 0},
      {"fading 2 per-vertex", fading, "FAD_ST_D", 2, BYTES(head(4.0f)).Int(perVertex).Int(perVertexId), true, 4.0f, true, 0},
      {"fading 1 cut before its picture", fading, "FAD_ST_D", 1, BYTES(head(4.0f)), false, 4.0f, true, 1},
  };
  for (const CASE& c : cases) {
    const int32_t warnings = m_failures.Warnings();
    COM_INSTANCE reference = Read(c.classId, c.tag, c.version, c.data);
    m_held.push_back(reference);
    // Even a cut chunk must yield a display: what could be read is kept, and the problem shows
    // only as a warning.
    ASSERT_FALSE(reference.IsNull()) << c.what;
    EXPECT_EQ(m_failures.Warnings(), warnings + c.warnings) << c.what;
    const SINT::STICK_DISPLAY_AREA* area = nullptr;
    COM_INSTANCE picture;
    // From answers null for a display of the other class, so the two calls also tell the classes
    // apart. The area pointer refers into the display, which m_held keeps alive.
    if (BASIC_STICK_DISPLAY* display = BASIC_STICK_DISPLAY::From(reference)) {
      area = &display->GetArea();
      picture = display->GetCursorPicture();
    } else if (FADING_STICK_DISPLAY* display = FADING_STICK_DISPLAY::From(reference)) {
      area = &display->GetArea();
      picture = display->GetCursorPicture();
      // All ten images share the picture.
      for (int32_t i = 1; i < 10; ++i)
        EXPECT_EQ(display->GetTrailImage(i)->GetMaterialSlot().GetHandle(), picture.GetHandle()) << c.what;
    }
    ASSERT_NE(area, nullptr) << c.what;
    EXPECT_EQ(area->cursorWidth, c.width) << c.what;
    EXPECT_EQ(area->left, c.areaSet ? 20.0f : 0.0f) << c.what;
    EXPECT_EQ(area->bottom, c.areaSet ? 80.0f : 0.0f) << c.what;
    if (c.pictureSet) {
      ASSERT_NE(picture.GetHandle(), nullptr) << c.what;
      EXPECT_TRUE(picture.GetHandle() == m_material.GetHandle() || picture.GetHandle() == perVertexMaterial.GetHandle())
          << c.what;
      // For version 1 the class must be the plain material. For version 2 the expected value is
      // the picture's own class, so this line restricts version 1 only.
      EXPECT_EQ(picture.GetHandle()->GetClassId(), c.version == 1 ? material : picture.GetHandle()->GetClassId())
          << c.what;
    } else {
      EXPECT_TRUE(picture.IsNull()) << c.what;
    }
  }
  EXPECT_EQ(m_failures.Failures(), 0);
}

// ---------------------------------------------------------------- images

TEST_F(StickDisplayTest, TheBasicDisplaysImageRoundTripsThroughADatabank) {
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, BASIC_STICK_DISPLAY::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), BASIC_STICK_DISPLAY::IMAGE_SIZE);
  constexpr int32_t kDisplayId = 61;
  constexpr int32_t kBitmapId = 62;
  // The bitmap is registered and given a handle before the display is loaded, so the cursor
  // reference in the image has an existing object to resolve to.
  m_database->AddObject(M3D::IHM_ELEMENT_BITMAP::CLASS_ID, kBitmapId, std::vector<uint8_t>(16, 0));
  const COM_INSTANCE bitmap(m_database->CreateObjectHandle(M3D::IHM_ELEMENT_BITMAP::CLASS_ID, kBitmapId,
                                                           VYN_STRING(""),
                                                           M3D::IHM_ELEMENT_BITMAP::GetClassDescriptor()));
  // Declared outside the block because the display and its first writer end with it. The display
  // found later is then certain to come from the stored bytes.
  std::vector<uint8_t> image;
  {
    DATABANK_WRITER imageWriter;
    BASIC_STICK_DISPLAY display(BASIC_STICK_DISPLAY::GetClassDescriptor(), nullptr);
    display.SetArea(20.0f, 40.0f, 60.0f, 80.0f);
    display.SetCursorSize(4.0f, 6.0f);
    display.SetDuration(750.0f);
    // The references are dropped before packing, so the image carries no link to the cursor made
    // by this local display. The link to the registered bitmap is written into the bytes
    // afterwards.
    display.ReleaseReferences();
    const int32_t object = imageWriter.AddObject(BASIC_STICK_DISPLAY::CLASS_ID, kDisplayId, &display);
    ASSERT_GE(object, 0);
    image = imageWriter.Image(object);
    ASSERT_EQ(image.size(), BASIC_STICK_DISPLAY::IMAGE_SIZE);
    float value = 0.0f;
    // The area is stored as four floats, left, right, top, bottom, so the last one starts 12 bytes
    // in. Copying the bytes avoids reading a float through a pointer into a byte array.
    std::memcpy(&value, &image[BASIC_STICK_DISPLAY::AREA_OFFSET + 12], 4);
    EXPECT_EQ(value, 80.0f);
    std::memcpy(&value, &image[BASIC_STICK_DISPLAY::CURSOR_SIZE_OFFSET], 4);
    EXPECT_EQ(value, 4.0f);
    // A stored reference is one word that packs class id and object id. Patching it in gives the
    // loaded display a cursor that the test can recognise.
    const uint32_t packed = PACKED_COM_ID::Pack(M3D::IHM_ELEMENT_BITMAP::CLASS_ID, kBitmapId).GetValue();
    std::memcpy(&image[BASIC_STICK_DISPLAY::CURSOR_OFFSET], &packed, 4);
  }
  DATABANK_WRITER writer;
  // The changed bytes go into a second writer as a ready image, under the same class and id that
  // the object is registered with below.
  ASSERT_GE(writer.AddImage(BASIC_STICK_DISPLAY::CLASS_ID, kDisplayId, image), 0);
  m_database->AddObject(BASIC_STICK_DISPLAY::CLASS_ID, kDisplayId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
  COM_HANDLE* handle = FindHandle(kDisplayId, BASIC_STICK_DISPLAY::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* display = dynamic_cast<BASIC_STICK_DISPLAY*>(handle->GetInstance());
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(display->GetArea().left, 20.0f);
  EXPECT_EQ(display->GetArea().bottom, 80.0f);
  EXPECT_EQ(display->GetArea().cursorWidth, 4.0f);
  EXPECT_EQ(display->GetArea().cursorHeight, 6.0f);
  EXPECT_EQ(display->GetDuration(), 750.0f);
  EXPECT_FALSE(display->IsShown());
  // Equal handles show that the patched word was resolved to the registered bitmap and that the
  // loaded display did not keep a cursor of its own.
  EXPECT_EQ(display->GetCursorReference().GetHandle(), bitmap.GetHandle());
}

TEST_F(StickDisplayTest, TheFadingDisplaysImageRoundTripsThroughADatabank) {
  const KCORE::IMAGE_LAYOUT* layout =
      KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, FADING_STICK_DISPLAY::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), FADING_STICK_DISPLAY::IMAGE_SIZE);
  constexpr int32_t kDisplayId = 63;
  DATABANK_WRITER writer;
  {
    FADING_STICK_DISPLAY display(FADING_STICK_DISPLAY::GetClassDescriptor(), nullptr);
    display.SetArea(50.0f, 55.0f, 6.5f, 9.5f);
    display.SetCursorSize(1.5f, 2.0f);
    display.SetDuration(500.0f);
    display.SetHighlightThreshold(30.0f);
    display.Show();
    // With the head at 7 the phases are 7, 2 and -3, so the third entry is not reached. HideTrail
    // then takes the images away but keeps the two marks and the shown flag, both of which are
    // checked after loading.
    display.DrawTrail(7.0f, 1);  // entries 0 and 1 drawn
    display.HideTrail();
    display.ReleaseReferences();
    // The trail's images are made anew by each display: the image holds
    // none.
    const int32_t object = writer.AddObject(FADING_STICK_DISPLAY::CLASS_ID, kDisplayId, &display);
    ASSERT_GE(object, 0);
    const std::vector<uint8_t>& image = writer.Image(object);
    // The fixed part is followed by the ten trail entries, so the image is larger than IMAGE_SIZE.
    // The test sets only a lower limit on the total.
    ASSERT_GE(image.size(), FADING_STICK_DISPLAY::IMAGE_SIZE + 10 * FADING_STICK_DISPLAY::TRAIL_ENTRY_IMAGE_SIZE);
    float value = 0.0f;
    std::memcpy(&value, &image[FADING_STICK_DISPLAY::HIGHLIGHT_OFFSET], 4);
    EXPECT_EQ(value, 30.0f);
    EXPECT_EQ(image[FADING_STICK_DISPLAY::SHOWN_OFFSET], 1);
  }
  m_database->AddObject(FADING_STICK_DISPLAY::CLASS_ID, kDisplayId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
  COM_HANDLE* handle = FindHandle(kDisplayId, FADING_STICK_DISPLAY::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* display = dynamic_cast<FADING_STICK_DISPLAY*>(handle->GetInstance());
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(display->GetArea().left, 50.0f);
  EXPECT_EQ(display->GetArea().bottom, 9.5f);
  EXPECT_EQ(display->GetArea().cursorWidth, 1.5f);
  EXPECT_EQ(display->GetDuration(), 500.0f);
  EXPECT_EQ(display->GetHighlightThreshold(), 30.0f);
  // The display was packed without a call to Hide, so it comes back shown, unlike the basic
  // display above.
  EXPECT_TRUE(display->IsShown());
  ASSERT_EQ(display->GetTrailCount(), 10);
  // The images are new, but the marks come from the stored entries, so the loaded trail still
  // knows that just entries 0 and 1 had been drawn.
  for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(display->GetTrailEntry(i).drawn, i < 2 ? 1 : 0) << i;
}

}  // namespace STICK_DISPLAY_TESTS
}  // namespace VYN::TEST
