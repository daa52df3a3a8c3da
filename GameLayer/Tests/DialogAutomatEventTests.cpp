// Dialogue events: the timer's bar (full at its start, half way, gone when
// it fires, with no element made meanwhile; hidden bars and a missing bar
// texture), the end-of-movie mark and its clearing at activation, the jump,
// the choice that completes or starts again when it failed, the choice
// texts (keyed and own), the chunks "D_AUT_EV", "DAE_ENDT", "DAE_PARS" and
// the four stored images through a databank.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Interface2D3D/DisplayFont.h"
#include "3DEngine/Sources/Interface2D3D/IhmPolygons.h"
#include "3DEngine/Sources/Interface2D3D/IhmRectangles.h"
#include "3DEngine/Sources/Interface2D3D/InterfaceLinks.h"
#include "3DEngine/Sources/Interface2D3D/InterfaceManager.h"
#include "3DEngine/Sources/SceneGraph/Material/ColorPerVertexMaterial.h"
#include "3DEngine/Sources/SceneGraph/Material/Material.h"
#include "GameLayer/Sources/Automat/DialogAutomatEventKinds.h"
#include "GameLayer/Tests/DialogEventTestSupport.h"
#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Tests/FileTestSupport.h"
#include "KernelServ/Sources/Texture/TextureNew.h"
#include "TestKit/Sources/ObjectData.h"
#include "TestKit/Sources/RenderTestContext.h"

namespace VYN::TEST {
namespace DIALOG_AUTOMAT_EVENT_TESTS {

using namespace DIALOG_EVENT_SUPPORT;
using SINT::DIALOG_AUTOMAT_EVENT;
using SINT::DIALOG_AUTOMAT_EVENT_END_MOVIE;
using SINT::DIALOG_AUTOMAT_EVENT_END_TIMER;
using SINT::DIALOG_AUTOMAT_EVENT_GOTO;
using SINT::DIALOG_AUTOMAT_EVENT_PAR_SUCCESS;
using SINT::GAME_CONFIG;

// An embedded object: class id, byte count, the object's stored chunks.
std::vector<uint8_t> Embedded(int32_t classId, const std::vector<uint8_t>& chunks) {
  // The count covers the chunk bytes alone, not the class id or the count itself. A reader can
  // therefore step over an object it does not want by moving on by that many bytes.
  return BYTES().Int(classId).Int(static_cast<int32_t>(chunks.size())).Raw(chunks);
}

// Writes a string as the chunk readers take it: its length first, then the characters with no
// terminator. "Yes" gives the integer 3 followed by three bytes.
std::vector<uint8_t> String(const std::string& text) {
  BYTES bytes;
  bytes.Int(static_cast<int32_t>(text.size()));
  for (char c : text) bytes.Byte(static_cast<uint8_t>(c));
  return bytes;
}

// Fixture for the timer, jump, end-of-movie, choice, chunk and image tests. Its helpers set up the
// configuration and an inactive event. The test then calls Activate itself, because activation is
// the point at which the event reads the configuration and builds its elements.
class DialogAutomatEventTest : public DIALOG_EVENT_TEST {
 protected:
  // The displayables on screen, in order.
  static std::vector<COM_INSTANCE> OnDisplay() {
    // Elements under the interface come first, those over it after them. The tests compare whole
    // lists from this function, so the order has to be the same on every call.
    DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
    std::vector<COM_INSTANCE> all = display->GetUnderInterfaces();
    for (const COM_INSTANCE& over : display->GetOverInterfaces()) all.push_back(over);
    return all;
  }
  static bool IsOnDisplay(const COM_INSTANCE& element) {
    // A timer that has built no bar, frame or icon gives a null reference. That counts as not
    // shown, before any comparison with the list.
    if (element.IsNull()) return false;
    for (const COM_INSTANCE& shown : OnDisplay())
      if (shown == element) return true;
    return false;
  }
  // A texture for the bar (the configuration's gauge texture).
  COM_INSTANCE BarTexture() {
    // Must run before the timer is activated. The texture is picked up while the bar is being
    // built, and a timer activated without one has no bar for the whole of that activation.
    COM_INSTANCE texture = New(KSERV::TEXTURE_NEW::GetDescriptor());
    GAME_CONFIG::Instance()->SetGaugeTexture(texture);
    return texture;
  }
  // Gives a timer that is set up but not yet active. Times are in milliseconds of movie time, so
  // Timer(2000, 3000) fires at 5000.
  DIALOG_AUTOMAT_EVENT_END_TIMER* Timer(uint32_t start, uint32_t duration, int32_t style = 0) {
    auto* timer = NewObject<DIALOG_AUTOMAT_EVENT_END_TIMER>();
    if (timer == nullptr) return nullptr;
    timer->SetStartTime(start);
    timer->SetDuration(duration);
    timer->SetStyle(style);
    return timer;
  }
  // Calls through the base type, so the same helper serves the four kinds. Timers, jumps and
  // end-of-movie events run here with no state and no texts; the choice tests pass a state because
  // its name is part of the text key.
  static void Activate(DIALOG_AUTOMAT_EVENT* event, SINT::AUTOMAT_STATE* state = nullptr,
                       const char* language = "ENG", KSERV::LOCALIZATION_CONTAINER* context = nullptr) {
    event->Activate(state, VYN_STRING(language), context);
  }
};

// ---------------------------------------------------------------- timer

TEST_F(DialogAutomatEventTest, TheTimerBarShrinksFromFullToNothingAndFiresWithoutMakingElements) {
  // The right edge follows 95 - 83 * elapsed / duration, in percent of the screen width, with the
  // left edge fixed at 12. The frames further down are worked out from that formula.
  BarTexture();
  DIALOG_AUTOMAT_EVENT_END_TIMER* timer = Timer(2000, 3000);
  ASSERT_NE(timer, nullptr);
  Activate(timer);
  EXPECT_TRUE(timer->IsActive());
  EXPECT_TRUE(timer->IsBarShown());
  // Equals the timer's duration because a bar was built. The same getter gives 0 for a timer that
  // has no bar, even though that timer still has its duration and fires.
  EXPECT_EQ(timer->GetBarDuration(), 3000);
  for (const COM_INSTANCE* element : {&timer->GetFrame(), &timer->GetBar(), &timer->GetIcon()})
    EXPECT_TRUE(IsOnDisplay(*element));
  M3D::IHM_ELEMENT_QUAD* bar = M3D::IHM_ELEMENT_QUAD::From(timer->GetBar());
  ASSERT_NE(bar, nullptr);
  auto* material = dynamic_cast<M3D::COLOR_PER_VERTEX_MATERIAL*>(bar->GetMaterialSlot().GetCommunicator(0));
  ASSERT_NE(material, nullptr);
  EXPECT_EQ(material->GetReference(M3D::COLOR_PER_VERTEX_MATERIAL::REF_FIRST),
            GAME_CONFIG::Instance()->GetGaugeTexture());
  // Alpha comes first in COLOR: opaque, with a half-strength grey that darkens the gauge texture.
  EXPECT_EQ(bar->GetVertexColor(0).value, COLOR(255, 127, 127, 127).value);
  auto* frame = dynamic_cast<M3D::IHM_ELEMENT_BITMAP*>(timer->GetFrame().GetCommunicator(0));
  ASSERT_NE(frame, nullptr);
  EXPECT_FLOAT_EQ(frame->GetLeft(), 5.3f);
  EXPECT_FLOAT_EQ(frame->GetBottom(), 16.6f);

  // Taken once before the frames run. Comparing the later lists and the bar's handle with these
  // shows that the delay moves the corners of one lasting element instead of building a new one
  // per frame.
  const std::vector<COM_INSTANCE> shown = OnDisplay();
  const COM_HANDLE* barHandle = timer->GetBar().GetHandle();
  struct FRAME {
    uint32_t movieTime;
    float right;
    bool fired;
  };
  // With start 2000 and duration 3000, time 2750 is 750 ms in, a quarter of the delay: 95 - 83 *
  // 0.25 = 74.25. At 3500 half is gone, giving 53.5. At 4999 one millisecond remains, so a sliver
  // of 83 / 3000 is left above 12, and 5000 reaches 12 exactly and fires.
  const FRAME frames[] = {
      {2000, 95.0f, false}, {2750, 74.25f, false}, {3500, 53.5f, false}, {4999, 12.0f + 83.0f / 3000.0f, false},
      {5000, 12.0f, true},
  };
  for (const FRAME& f : frames) {
    SCOPED_TRACE(f.movieTime);
    // This call does two jobs: it answers whether the delay is over and it moves the bar's right
    // edge to the given time. The position checks below depend on it having run first.
    EXPECT_EQ(timer->IsTriggered(f.movieTime), f.fired);
    EXPECT_NEAR(timer->GetBarRightNow(), f.right, 1e-3f);
    // The two left corners stay; the right ones move together.
    EXPECT_FLOAT_EQ(bar->GetPointAddress(0)[0], 12.0f);
    // Points 1 and 3 are the right-hand corners. If just one of them moved, the bar would turn
    // into a slanted shape while GetBarRightNow still gave the right number.
    EXPECT_FLOAT_EQ(bar->GetPointAddress(3)[0], bar->GetPointAddress(1)[0]);
    EXPECT_FLOAT_EQ(bar->GetPointAddress(2)[1], 14.5f);
    EXPECT_EQ(timer->GetBar().GetHandle(), barHandle);
    EXPECT_EQ(OnDisplay(), shown) << "no element made or dropped while the delay runs";
  }
  // Past its duration the bar stays empty.
  EXPECT_TRUE(timer->IsTriggered(9000));
  // At 9000 the elapsed time is 7000 of 3000 ms. Without a lower limit the formula would give
  // about -98.7, a right edge far to the left of the bar's start; it is held at 12 instead.
  EXPECT_FLOAT_EQ(timer->GetBarRightNow(), 12.0f);

  // Copied before Deactivate, which empties the timer's own references. Without the copy there
  // would be nothing left to look up on the display, and IsOnDisplay would answer false for a null
  // reference whatever the display held.
  const COM_INSTANCE frameReference = timer->GetFrame();
  timer->Deactivate();
  EXPECT_FALSE(timer->IsActive());
  EXPECT_TRUE(timer->GetBar().IsNull());
  EXPECT_TRUE(timer->GetFrame().IsNull());
  EXPECT_TRUE(timer->GetIcon().IsNull());
  EXPECT_FALSE(IsOnDisplay(frameReference));
  EXPECT_TRUE(OnDisplay().empty());
  // The same time fired a moment ago while the timer was active, so the refusal here comes from
  // its being inactive and not from the clock.
  EXPECT_FALSE(timer->IsTriggered(9000)) << "an inactive timer never fires";
}

// The bar is decoration: the firing time comes from the start time and the duration, whichever
// elements exist. Hiding the bars suppresses the frame too, while a missing texture suppresses the
// bar and the icon and leaves the frame.
TEST_F(DialogAutomatEventTest, ATimerWithoutBarOrWithHiddenBarsStillFiresOnTime) {
  struct CASE {
    const char* what;
    bool hidden;
    bool texture;
    bool frame;
    bool bar;
  };
  const CASE cases[] = {
      {"bars hidden", true, true, false, false},
      {"no bar texture: the frame alone", false, false, true, false},
      {"hidden and no texture", true, false, false, false},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    // Set in each round, with an empty reference where the case wants no texture, so that a
    // texture from the round before cannot remain in the shared configuration.
    GAME_CONFIG::Instance()->SetGaugeTexture(c.texture ? New(KSERV::TEXTURE_NEW::GetDescriptor()) : COM_INSTANCE());
    // This switch belongs to the class, not to one timer, so it reaches every timer activated
    // afterwards. It has to be set before Activate, and the round switches it back before it ends.
    DIALOG_AUTOMAT_EVENT_END_TIMER::SetTimerBarsHidden(c.hidden);
    DIALOG_AUTOMAT_EVENT_END_TIMER* timer = Timer(2000, 3000);
    ASSERT_NE(timer, nullptr);
    Activate(timer);
    EXPECT_EQ(!timer->GetFrame().IsNull(), c.frame);
    EXPECT_EQ(!timer->GetBar().IsNull(), c.bar);
    EXPECT_TRUE(timer->GetIcon().IsNull());
    // A duration of 0 here marks that no bar is running. The timer's real duration is untouched,
    // as the checks at 4999 and 5000 show.
    EXPECT_EQ(timer->GetBarDuration(), 0);
    EXPECT_EQ(OnDisplay().size(), c.frame ? 1u : 0u);
    // Showing the bars again does not build them for an active timer.
    DIALOG_AUTOMAT_EVENT_END_TIMER::SetTimerBarsHidden(false);
    // 4999 is one millisecond short of 2000 + 3000. The bars are allowed again by now, so this
    // call would also be the moment for a late bar to appear, which the next check rules out.
    EXPECT_FALSE(timer->IsTriggered(4999));
    EXPECT_TRUE(timer->GetBar().IsNull());
    EXPECT_TRUE(timer->IsTriggered(5000));
    timer->Deactivate();
    EXPECT_TRUE(OnDisplay().empty());
  }
}

// The rule under test is elapsed >= duration, with elapsed = movie time - start in unsigned
// arithmetic. 1500 - 1500 = 0 meets a duration of 0, 249 misses 250, and 999 - 1000 wraps to
// 4294967295, which is past any duration a caller would set.
TEST_F(DialogAutomatEventTest, TheTimersStartTimeAndDurationDecideTheFiringFrame) {
  BarTexture();
  struct CASE {
    const char* what;
    uint32_t start;
    uint32_t duration;
    uint32_t movieTime;
    bool fired;
  };
  const CASE cases[] = {
      {"a duration of 0 fires at once", 1500, 0, 1500, true},
      {"one millisecond short", 0, 250, 249, false},
      {"exactly its duration", 0, 250, 250, true},
      // The elapsed time wraps round: a time before the start is far past.
      {"a time before the start", 1000, 250, 999, true},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    DIALOG_AUTOMAT_EVENT_END_TIMER* timer = Timer(c.start, c.duration);
    ASSERT_NE(timer, nullptr);
    Activate(timer);
    EXPECT_EQ(timer->IsTriggered(c.movieTime), c.fired);
    timer->Deactivate();
  }
}

TEST_F(DialogAutomatEventTest, TheTimersIconFollowsStyleBitZeroAndReactivationBuildsAnew) {
  BarTexture();
  // The three materials are distinct objects, so the checks below can tell which configuration
  // slot reached which element. They are set before the first activation for the same reason as
  // the texture.
  GAME_CONFIG* config = GAME_CONFIG::Instance();
  const COM_INSTANCE first = New(M3D::MATERIAL::GetClassDescriptor());
  const COM_INSTANCE second = New(M3D::MATERIAL::GetClassDescriptor());
  const COM_INSTANCE frameMaterial = New(M3D::MATERIAL::GetClassDescriptor());
  config->SetMaterialC(first);
  config->SetMaterialD(second);
  config->SetMaterialE(frameMaterial);
  // Styles 2 and 3 show that bit 1 does not matter to the icon: 0 and 2 give the second material,
  // 1 and 3 the first. Testing 0 and 1 alone would also pass for a reader that compared the whole
  // value with 1.
  for (int32_t style : {0, 1, 2, 3}) {
    SCOPED_TRACE(style);
    DIALOG_AUTOMAT_EVENT_END_TIMER* timer = Timer(0, 100, style);
    ASSERT_NE(timer, nullptr);
    Activate(timer);
    auto* icon = dynamic_cast<M3D::IHM_ELEMENT_BITMAP*>(timer->GetIcon().GetCommunicator(0));
    auto* frame = dynamic_cast<M3D::IHM_ELEMENT_BITMAP*>(timer->GetFrame().GetCommunicator(0));
    ASSERT_NE(icon, nullptr);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(icon->GetMaterialSlot(), (style & 1) != 0 ? first : second);
    EXPECT_EQ(frame->GetMaterialSlot(), frameMaterial);
    EXPECT_FLOAT_EQ(icon->GetLeft(), 8.0f);
    EXPECT_FLOAT_EQ(icon->GetRight(), 10.25f);
    // A state entered again measures and builds from scratch.
    EXPECT_TRUE(timer->IsTriggered(100));
    // Deactivating first takes the old elements off the display. The new activation then starts
    // with a full bar although the timer had just run out.
    timer->Deactivate();
    Activate(timer);
    EXPECT_FALSE(timer->IsTriggered(99));
    // 99 of 100 ms gives 95 - 82.17 = 12.83. A bar left over from the first run would still stand
    // at 12.
    EXPECT_FLOAT_EQ(timer->GetBarRightNow(), 95.0f - 83.0f * 0.99f);
    // Frame, bar and icon, three in all. Six would mean that the elements of the first activation
    // had stayed on the display.
    EXPECT_EQ(OnDisplay().size(), 3u);
    timer->Deactivate();
  }
}

// ---------------------------------------------------------------- end of movie, jump

TEST_F(DialogAutomatEventTest, TheEndOfMovieCountsOnlyAfterActivationAndTheJumpFiresWhenActive) {
  auto* ending = NewObject<DIALOG_AUTOMAT_EVENT_END_MOVIE>();
  ASSERT_NE(ending, nullptr);
  // An end before the activation does not count.
  ending->MarkEnded();
  // Activation clears the mark set just before, so an end reported while the state was not running
  // cannot make the state leave at once.
  Activate(ending);
  EXPECT_TRUE(ending->IsActive());
  EXPECT_FALSE(ending->IsTriggered(0));
  ending->MarkEnded();
  // The mark stays set after it has been read. The event goes on answering true until the next
  // activation clears it, so a caller may ask more than once in a frame.
  EXPECT_TRUE(ending->IsTriggered(0));
  EXPECT_TRUE(ending->IsTriggered(0)) << "a looping movie's later ends change nothing";
  ending->Deactivate();
  EXPECT_FALSE(ending->IsActive());
  Activate(ending);
  EXPECT_FALSE(ending->IsTriggered(0)) << "a state entered again forgets the earlier end";

  // The jump has no condition of its own to wait for: once active it fires at movie time 0, with
  // its start time still at the initial 0.
  auto* jump = NewObject<DIALOG_AUTOMAT_EVENT_GOTO>();
  ASSERT_NE(jump, nullptr);
  EXPECT_EQ(jump->GetStartTime(), 0u);
  Activate(jump);
  EXPECT_TRUE(jump->IsActive());
  EXPECT_TRUE(jump->IsTriggered(0));
  jump->Deactivate();
  EXPECT_FALSE(jump->IsActive());
}

// ---------------------------------------------------------------- choice

TEST_F(DialogAutomatEventTest, AFailedChoiceStartsAgainInTheSameFrameAndACompletedOneFires) {
  const COM_INSTANCE font = New(M3D::DISPLAY_FONT::GetClassDescriptor());
  // The font has to be in the configuration before Activate; the text object's font is compared
  // with this one below.
  GAME_CONFIG::Instance()->SetFontB(font);
  DIALOG_AUTOMAT_EVENT_PAR_SUCCESS* choice = Choice();
  ASSERT_NE(choice, nullptr);
  Activate(choice, State("Meeting"));
  EXPECT_TRUE(choice->IsActive());
  // Shown in the choice font, without time limit.
  EXPECT_EQ(choice->GetTextObject()->GetFont(), font);
  EXPECT_TRUE(choice->GetTextObject()->IsShown());
  SINT::SCRIPT_TEXT::UpdateScriptTexts(60000.0f);
  EXPECT_TRUE(choice->GetTextObject()->IsShown());
  CHOICE_SEQUENCE* sequence = Sequence(choice->GetSequence());
  ASSERT_NE(sequence, nullptr);
  // The choice does not wait for somebody else to start its sequence. Activating it both sets the
  // sequence running and enters the choice in the pending list, and Deactivate undoes both.
  EXPECT_EQ(sequence->GetSequenceState(), SINT::SEQUENCE_RUNNING) << "activation starts the sequence";
  ASSERT_EQ(SINT::DIALOG_CHOICES::GetPendingChoices().size(), 1u);
  // A paused state pauses its choice's sequence, so the running user
  // actions skip it.
  choice->Pause();
  EXPECT_TRUE(sequence->IsPaused());
  choice->Resume();
  EXPECT_FALSE(sequence->IsPaused());

  struct CASE {
    int32_t state;
    bool fired;
    int32_t stateAfter;
  };
  // Each row forces a sequence state and then asks the event once. Idle, running and succeeding
  // are left alone and do not fire, so a sequence that is merely about to succeed does not end the
  // state early. Failure answers false but restarts the sequence inside the same call, and
  // completion fires without changing it.
  const CASE cases[] = {
      {SINT::SEQUENCE_IDLE, false, SINT::SEQUENCE_IDLE},
      {SINT::SEQUENCE_RUNNING, false, SINT::SEQUENCE_RUNNING},
      {SINT::SEQUENCE_SUCCEEDING, false, SINT::SEQUENCE_SUCCEEDING},
      // Failed for good: running again, from its start, at once.
      {SINT::SEQUENCE_FAILED, false, SINT::SEQUENCE_RUNNING},
      {SINT::SEQUENCE_COMPLETED, true, SINT::SEQUENCE_COMPLETED},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.state);
    sequence->SetSequenceState(c.state);
    // Read after the state has been forced, so that the difference below counts the resets made by
    // IsTriggered and nothing from earlier rows.
    const int32_t resets = sequence->resets;
    EXPECT_EQ(choice->IsTriggered(0), c.fired);
    EXPECT_EQ(sequence->GetSequenceState(), c.stateAfter);
    EXPECT_EQ(sequence->resets - resets, c.state == SINT::SEQUENCE_FAILED ? 1 : 0);
  }
  // The table ends with the sequence completed, and Deactivate still stops it once. The count is
  // kept so that the second Deactivate can be shown to do nothing.
  const int32_t stops = sequence->stops;
  choice->Deactivate();
  EXPECT_FALSE(choice->IsActive());
  EXPECT_EQ(sequence->stops, stops + 1);
  EXPECT_TRUE(SINT::DIALOG_CHOICES::GetPendingChoices().empty());
  EXPECT_FALSE(choice->GetTextObject()->IsShown());
  choice->Deactivate();
  EXPECT_EQ(sequence->stops, stops + 1) << "only an active choice deactivates";
}

TEST_F(DialogAutomatEventTest, TheChoiceTextComesFromTheKeyedOrTheOwnTexts) {
  // The keyed lookup joins a fixed prefix, the state's name and the event's suffix: state
  // "Meeting" with suffix "Yes" asks for "EVENTKEY_Meeting_Yes". Renaming a state or changing a
  // suffix therefore loses the text unless the container's keys change with it.
  KSERV::LOCALIZATION_CONTAINER* automatonTexts =
      Texts({{"EVENTKEY_Meeting_Yes", {{"ENG", "Say yes"}, {"FRA", "Dire oui"}}},
             {"EVENTKEY_Meeting_No", {{"ENG", "Say no"}}}});
  // A choice's own container holds one text under a fixed key, so neither the state's name nor the
  // suffix plays a part in this lookup.
  KSERV::LOCALIZATION_CONTAINER* ownTexts = Texts({{"EventDisplayedTextKey", {{"ENG", "Leave"}, {"FRA", "Partir"}}}});
  KSERV::LOCALIZATION_CONTAINER* ownWithoutFrench = Texts({{"EventDisplayedTextKey", {{"ENG", "Leave"}}}});
  ASSERT_NE(automatonTexts, nullptr);
  struct CASE {
    const char* what;
    bool keyed;
    const char* suffix;
    KSERV::LOCALIZATION_CONTAINER* own;
    KSERV::LOCALIZATION_CONTAINER* context;
    const char* language;
    const char* expected;
  };
  const CASE cases[] = {
      {"keyed, English", true, "Yes", nullptr, automatonTexts, "ENG", "Say yes"},
      {"keyed, French", true, "Yes", nullptr, automatonTexts, "FRA", "Dire oui"},
      {"keyed, missing in one language", true, "No", nullptr, automatonTexts, "ENG", ""},
      {"keyed, no automaton texts", true, "Yes", ownTexts, nullptr, "ENG", ""},
      {"own texts", false, "Yes", ownTexts, automatonTexts, "FRA", "Partir"},
      {"own texts missing in one language", false, "", ownWithoutFrench, nullptr, "ENG", ""},
      {"no own texts", false, "", nullptr, automatonTexts, "ENG", ""},
      {"no language: nothing looked up", true, "Yes", nullptr, automatonTexts, "", ""},
  };
  SINT::AUTOMAT_STATE* meeting = State("Meeting");
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    DIALOG_AUTOMAT_EVENT_PAR_SUCCESS* choice = Choice();
    ASSERT_NE(choice, nullptr);
    // A new choice is keyed by default. The image test relies on this too: it never sets the flag
    // and still expects it in the stored bytes.
    EXPECT_TRUE(choice->IsKeyedText()) << "keyed after construction";
    choice->SetKeyedText(c.keyed);
    choice->SetKeySuffix(VYN_STRING(c.suffix));
    if (c.own != nullptr) choice->SetOwnTexts(COM_INSTANCE(c.own->GetHandle()));
    // Filled beforehand so that the two kinds of miss can be told apart. An empty start would look
    // the same whether the lookup left the text alone or cleared it.
    VYN_STRING_UNICODE text = Wide("left over");
    choice->GetChoiceText(VYN_STRING(c.language[0] != 0 ? c.language : "ENG"), c.context, meeting->GetName(), text);
    // For the case without a language the direct lookup above was given English instead, so its
    // result says nothing about that case and is not compared. The empty language is tested
    // through Activate below.
    if (c.language[0] != 0) {
      const std::string expected = std::string(c.expected).empty() && c.keyed ? "left over" : c.expected;
      EXPECT_EQ(Narrow(text), expected) << "a keyed miss leaves the text as it was, an own miss empties it";
    }
    Activate(choice, meeting, c.language, c.context);
    SINT::SCRIPT_TEXT* shown = choice->GetTextObject();
    ASSERT_NE(shown, nullptr);
    // Compared with the plain expectation and not with "left over": the text object starts out
    // empty, so a keyed miss, which leaves its target alone, shows nothing on screen.
    EXPECT_EQ(Narrow(shown->GetText()), c.expected);
    EXPECT_EQ(shown->GetAlignment(), SINT::SCRIPT_TEXT::ALIGN_CENTRE);
    EXPECT_TRUE(shown->IsFullWidth());
    choice->Deactivate();
  }
}

// ---------------------------------------------------------------- chunks

TEST_F(DialogAutomatEventTest, TheEventAndTimerChunksReadTheirVersions) {
  struct CASE {
    const char* what;
    int32_t version;
    std::vector<uint8_t> data;
    uint32_t startTime;
    int32_t warnings;
  };
  // A chunk is taken whole or not at all. In the two label cases the start time 1200 can be read,
  // yet the event keeps its 7 because the label behind it is refused. The value -1 in version 2
  // shows that the time is taken as unsigned without a range check.
  const CASE eventCases[] = {
      {"version 1: the start time and a dropped label", 1, BYTES().Int(1200).Raw(String("label")), 1200, 0},
      {"version 2: the start time", 2, BYTES().Int(-1), 0xFFFFFFFFu, 0},
      {"cut short", 2, BYTES().Byte(1).Byte(2), 7, 1},
      {"a label over 255 bytes refuses the chunk", 1, BYTES().Int(1200).Raw(String(std::string(256, 'x'))), 7, 1},
      {"a label longer than the chunk", 1, BYTES().Int(1200).Int(40).Int(0), 7, 1},
  };
  for (const CASE& c : eventCases) {
    SCOPED_TRACE(c.what);
    auto* jump = NewObject<DIALOG_AUTOMAT_EVENT_GOTO>();
    ASSERT_NE(jump, nullptr);
    // 7 occurs in none of the data, so finding it afterwards proves that the reader did not store
    // anything.
    jump->SetStartTime(7);
    // A fresh capture for each case, so that the warning count belongs to this chunk alone.
    LOG_CAPTURE log;
    KCORE::MEM_STREAM stream(const_cast<uint8_t*>(c.data.data()), static_cast<int32_t>(c.data.size()));
    static_cast<DIALOG_AUTOMAT_EVENT*>(jump)->ReadChunk(stream, c.version);
    EXPECT_EQ(jump->GetStartTime(), c.startTime);
    EXPECT_EQ(log.Warnings(), c.warnings);
  }
  struct TIMER_CASE {
    const char* what;
    int32_t version;
    std::vector<uint8_t> data;
    uint32_t duration;
    int32_t style;
  };
  // Version 1 has no style and leaves the one already set. A version 2 chunk that ends after the
  // duration changes neither value: 2500 could be read, but the timer keeps its 40.
  const TIMER_CASE timerCases[] = {
      {"version 1: the duration", 1, BYTES().Int(3000), 3000, 5},
      {"version 2: the duration and the style", 2, BYTES().Int(2500).Int(1), 2500, 1},
      {"version 2 cut short", 2, BYTES().Int(2500), 40, 5},
  };
  for (const TIMER_CASE& c : timerCases) {
    SCOPED_TRACE(c.what);
    DIALOG_AUTOMAT_EVENT_END_TIMER* timer = Timer(0, 40, 5);
    ASSERT_NE(timer, nullptr);
    KCORE::MEM_STREAM stream(const_cast<uint8_t*>(c.data.data()), static_cast<int32_t>(c.data.size()));
    timer->ReadChunk(stream, c.version);
    EXPECT_EQ(timer->GetDuration(), c.duration);
    EXPECT_EQ(timer->GetStyle(), c.style);
  }
}

TEST_F(DialogAutomatEventTest, TheChoiceChunkReadsItsFiveVersionsAndPassesOverAForeignObject) {
  // The sequence and the texts are stored with no chunks of their own, which makes each a class id
  // and a count of 0. That is enough for the reader to create the objects.
  const std::vector<uint8_t> sequence = Embedded(CHOICE_SEQUENCE::CLASS_ID, {});
  const std::vector<uint8_t> texts = Embedded(KSERV::LOCALIZATION_CONTAINER::CLASS_ID, {});
  // A stick display where a sequence belongs.
  const std::vector<uint8_t> foreign = Embedded(SINT::BASIC_STICK_DISPLAY::CLASS_ID, std::vector<uint8_t>(12, 0));
  struct CASE {
    const char* what;
    int32_t version;
    std::vector<uint8_t> data;
    bool sequence;
    bool ownTexts;
    bool keyed;
    const char* suffix;
  };
  // Versions 1 to 4 switch the choice to unkeyed text and leave the suffix alone; from version 2
  // on they also carry the choice's own texts. Version 5 drops those texts for a suffix and
  // switches keying on. Version 3 has one more integer, and when it is missing even the sequence
  // already read is not kept. A count of 99 with nothing behind it is refused in the same way.
  const CASE cases[] = {
      {"version 1", 1, sequence, true, false, false, "Old"},
      {"version 2", 2, BYTES().Raw(sequence).Raw(texts), true, true, false, "Old"},
      {"version 3", 3, BYTES().Raw(sequence).Raw(texts).Int(9), true, true, false, "Old"},
      {"version 4", 4, BYTES().Raw(sequence).Raw(texts), true, true, false, "Old"},
      {"version 5", 5, BYTES().Raw(sequence).Raw(String("Yes")), true, false, true, "Yes"},
      {"a foreign sequence is passed over", 5, BYTES().Raw(foreign).Raw(String("Yes")), false, false, true, "Yes"},
      {"version 3 cut short changes nothing", 3, BYTES().Raw(sequence).Raw(texts), false, false, true, "Old"},
      {"a byte count beyond the chunk", 1, BYTES().Int(CHOICE_SEQUENCE::CLASS_ID).Int(99), false, false, true, "Old"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    auto* choice = NewObject<DIALOG_AUTOMAT_EVENT_PAR_SUCCESS>();
    ASSERT_NE(choice, nullptr);
    // A suffix that no chunk contains, so "Old" afterwards means the reader left it as it was.
    choice->SetKeySuffix(VYN_STRING("Old"));
    KCORE::MEM_STREAM stream(const_cast<uint8_t*>(c.data.data()), static_cast<int32_t>(c.data.size()));
    choice->ReadChunk(stream, c.version);
    // For the foreign case this is false although an object was present. The suffix check below
    // then shows that its 12 bytes were skipped exactly, since one byte too few or too many would
    // spoil the string that follows.
    EXPECT_EQ(Sequence(choice->GetSequence()) != nullptr, c.sequence);
    EXPECT_EQ(!choice->GetOwnTexts().IsNull(), c.ownTexts);
    EXPECT_EQ(choice->IsKeyedText(), c.keyed);
    EXPECT_EQ(choice->GetKeySuffix(), VYN_STRING(c.suffix));
    EXPECT_NE(choice->GetTextObject(), nullptr);
  }
  // Checked once for the whole table: refused and foreign data are ordinary input here and must
  // not be recorded as failures.
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(DialogAutomatEventTest, AnEventsWholeChunkStreamReachesTheReadersOfItsBases) {
  // The chunks as a state's "AUT_STA" embeds them: the automaton event's,
  // the dialogue event's and the kind's own.
  const std::vector<uint8_t> stream = OBJECT_DATA()
                                          .Chunk("AUT_EVENT", 1, BYTES().Raw(String("Farewell")).Raw(String("Late")))
                                          .Chunk("D_AUT_EV", 2, BYTES().Int(2000))
                                          .Chunk("DAE_ENDT", 2, BYTES().Int(3000).Int(1));
  auto* timer = NewObject<DIALOG_AUTOMAT_EVENT_END_TIMER>();
  ASSERT_NE(timer, nullptr);
  LOG_CAPTURE log;
  // One call takes the whole stream and hands each chunk to the class level that knows its tag. A
  // level that failed to pass an unknown tag on to its base would lose the target, the name or the
  // start time, which the checks below read one by one.
  EXPECT_TRUE(timer->GetHandle()->ReadChunksReportMissing(stream.data(), static_cast<int32_t>(stream.size())));
  EXPECT_EQ(log.Warnings(), 0);
  // In "AUT_EVENT" the target state comes first and the event's own name second. Swapping the two
  // would still read without a warning, so both are checked.
  EXPECT_EQ(timer->GetTargetState(), VYN_STRING("Farewell"));
  EXPECT_EQ(timer->GetName(), VYN_STRING("Late"));
  EXPECT_EQ(timer->GetStartTime(), 2000u);
  EXPECT_EQ(timer->GetDuration(), 3000u);
  EXPECT_EQ(timer->GetStyle(), 1);

  struct CASE {
    int32_t classId;
    const char* tag;
  };
  for (const CASE& c : {CASE{DIALOG_AUTOMAT_EVENT_END_MOVIE::CLASS_ID, "DAE_ENDM"},
                        CASE{DIALOG_AUTOMAT_EVENT_GOTO::CLASS_ID, "DAE_GOTO"}}) {
    SCOPED_TRACE(c.tag);
    const std::vector<uint8_t> plain =
        OBJECT_DATA().Chunk("D_AUT_EV", 1, BYTES().Int(40).Raw(String("dropped"))).Chunk(c.tag, 1);
    // Made from the numeric class id, the way stored data names its objects, so this also requires
    // both kinds to be registered under their ids.
    auto* event = DIALOG_AUTOMAT_EVENT::From(New(KCOM::FindCommunicatorDescriptor(c.classId)));
    ASSERT_NE(event, nullptr);
    EXPECT_TRUE(event->GetHandle()->ReadChunksReportMissing(plain.data(), static_cast<int32_t>(plain.size())));
    EXPECT_EQ(event->GetStartTime(), 40u);
  }
  EXPECT_EQ(log.Warnings(), 0);
}

// ---------------------------------------------------------------- images

TEST_F(DialogAutomatEventTest, TheFourEventImagesRoundTripThroughADatabank) {
  for (int32_t classId : {DIALOG_AUTOMAT_EVENT_END_MOVIE::CLASS_ID, DIALOG_AUTOMAT_EVENT_GOTO::CLASS_ID,
                          DIALOG_AUTOMAT_EVENT_END_TIMER::CLASS_ID, DIALOG_AUTOMAT_EVENT_PAR_SUCCESS::CLASS_ID})
    EXPECT_NE(KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, classId), nullptr) << classId;
  // The image sizes are fixed because databanks store these bytes as they are. A member added,
  // removed or resized in either class changes the number and would no longer match the layout of
  // stored data.
  EXPECT_EQ(KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, DIALOG_AUTOMAT_EVENT_END_TIMER::CLASS_ID)
                ->GetImageSize(),
            108u);
  EXPECT_EQ(KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, DIALOG_AUTOMAT_EVENT_PAR_SUCCESS::CLASS_ID)
                ->GetImageSize(),
            80u);
  constexpr int32_t kMovieEndId = 71, kJumpId = 72, kTimerId = 73, kChoiceId = 74, kSequenceId = 75, kTextId = 76;
  // The record has to be in the database before CreateObjectHandle can be asked for it by id two
  // lines below.
  m_database->AddObject(CHOICE_SEQUENCE::CLASS_ID, kSequenceId, std::vector<uint8_t>(16, 0));
  m_database->AddObject(SINT::SCRIPT_TEXT::CLASS_ID, kTextId, std::vector<uint8_t>(16, 0));
  const COM_INSTANCE sequence(m_database->CreateObjectHandle(CHOICE_SEQUENCE::CLASS_ID, kSequenceId, VYN_STRING(""),
                                                             &s_choiceSequence));
  DATABANK_WRITER writer;
  {
    DIALOG_AUTOMAT_EVENT_END_MOVIE ending(DIALOG_AUTOMAT_EVENT_END_MOVIE::GetClassDescriptor(), nullptr);
    ending.SetName(VYN_STRING("MovieOver"));
    ending.SetTargetState(VYN_STRING("Farewell"));
    ending.SetStartTime(1500);
    ASSERT_GE(writer.AddObject(DIALOG_AUTOMAT_EVENT_END_MOVIE::CLASS_ID, kMovieEndId, &ending), 0);
    DIALOG_AUTOMAT_EVENT_GOTO jump(DIALOG_AUTOMAT_EVENT_GOTO::GetClassDescriptor(), nullptr);
    jump.SetStartTime(40);
    ASSERT_GE(writer.AddObject(DIALOG_AUTOMAT_EVENT_GOTO::CLASS_ID, kJumpId, &jump), 0);
    DIALOG_AUTOMAT_EVENT_END_TIMER timer(DIALOG_AUTOMAT_EVENT_END_TIMER::GetClassDescriptor(), nullptr);
    timer.SetStartTime(2000);
    timer.SetDuration(3000);
    timer.SetStyle(1);
    const int32_t timerObject = writer.AddObject(DIALOG_AUTOMAT_EVENT_END_TIMER::CLASS_ID, kTimerId, &timer);
    ASSERT_GE(timerObject, 0);
    uint32_t word = 0;
    // Reads the duration straight from the stored bytes at its declared offset, not through the
    // class. A copy is used because the image is a byte array and need not be aligned for a 32-bit
    // read.
    std::memcpy(&word, &writer.Image(timerObject)[DIALOG_AUTOMAT_EVENT_END_TIMER::DURATION_OFFSET], 4);
    EXPECT_EQ(word, 3000u);
    DIALOG_AUTOMAT_EVENT_PAR_SUCCESS choice(DIALOG_AUTOMAT_EVENT_PAR_SUCCESS::GetClassDescriptor(), nullptr);
    // Lets go of what construction gave the choice, its text object included, so that the image is
    // stored without a text. The last check of the test depends on this: loading must supply a new
    // one.
    choice.ReleaseReferences();
    choice.SetSequence(sequence);
    choice.SetKeySuffix(VYN_STRING("Yes"));
    choice.SetStartTime(250);
    const int32_t choiceObject = writer.AddObject(DIALOG_AUTOMAT_EVENT_PAR_SUCCESS::CLASS_ID, kChoiceId, &choice);
    ASSERT_GE(choiceObject, 0);
    // The flag was never set in this test; the stored 1 comes from the default of a new choice.
    EXPECT_EQ(writer.Image(choiceObject)[DIALOG_AUTOMAT_EVENT_PAR_SUCCESS::KEYED_TEXT_OFFSET], 1);
    // Takes the reference back from the stack object before it goes out of scope. The outer
    // variable still names the sequence, and the loaded choice is later compared with that handle.
    choice.SetSequence(COM_INSTANCE());
  }
  for (int32_t id : {kMovieEndId, kJumpId, kTimerId, kChoiceId}) {
    const int32_t classId = id == kMovieEndId ? DIALOG_AUTOMAT_EVENT_END_MOVIE::CLASS_ID
                            : id == kJumpId   ? DIALOG_AUTOMAT_EVENT_GOTO::CLASS_ID
                            : id == kTimerId  ? DIALOG_AUTOMAT_EVENT_END_TIMER::CLASS_ID
                                              : DIALOG_AUTOMAT_EVENT_PAR_SUCCESS::CLASS_ID;
    // Each event needs a record under the same class and id as its image. They are added before
    // the bank is stored and loaded.
    m_database->AddObject(classId, id, std::vector<uint8_t>(16, 0));
  }
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
  // Finds an object that the bank has already created, and gives null both for an unknown id and
  // for an object that is not a dialogue event. The callers narrow the result to the exact kind
  // and assert on it.
  auto loaded = [](int32_t id, int32_t classId) {
    COM_HANDLE* handle = FindHandle(id, classId);
    return handle != nullptr ? dynamic_cast<DIALOG_AUTOMAT_EVENT*>(handle->GetInstance()) : nullptr;
  };
  // The class number is written out here and in the three lookups below, not taken from CLASS_ID.
  // If the constant changed, the objects would be written under the new number and this lookup
  // would find nothing, which protects the ids used in stored data.
  auto* ending = dynamic_cast<DIALOG_AUTOMAT_EVENT_END_MOVIE*>(loaded(kMovieEndId, 4111));
  ASSERT_NE(ending, nullptr);
  EXPECT_EQ(ending->GetName(), VYN_STRING("MovieOver"));
  EXPECT_EQ(ending->GetTargetState(), VYN_STRING("Farewell"));
  EXPECT_EQ(ending->GetStartTime(), 1500u);
  EXPECT_FALSE(ending->IsActive());
  auto* jump = dynamic_cast<DIALOG_AUTOMAT_EVENT_GOTO*>(loaded(kJumpId, 4119));
  ASSERT_NE(jump, nullptr);
  EXPECT_EQ(jump->GetStartTime(), 40u);
  auto* timer = dynamic_cast<DIALOG_AUTOMAT_EVENT_END_TIMER*>(loaded(kTimerId, 4113));
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(timer->GetStartTime(), 2000u);
  EXPECT_EQ(timer->GetDuration(), 3000u);
  EXPECT_EQ(timer->GetStyle(), 1);
  // Elements on the display belong to an activation, not to the stored state, so a loaded timer
  // starts without a bar.
  EXPECT_TRUE(timer->GetBar().IsNull());
  auto* choice = dynamic_cast<DIALOG_AUTOMAT_EVENT_PAR_SUCCESS*>(loaded(kChoiceId, 4112));
  ASSERT_NE(choice, nullptr);
  EXPECT_EQ(choice->GetStartTime(), 250u);
  EXPECT_TRUE(choice->IsKeyedText());
  EXPECT_EQ(choice->GetKeySuffix(), VYN_STRING("Yes"));
  // Compares handles: the loaded choice must refer to the very sequence it was stored with, not to
  // a second object of the same class.
  EXPECT_EQ(choice->GetSequence().GetHandle(), sequence.GetHandle());
  EXPECT_NE(choice->GetTextObject(), nullptr) << "an image without a text gets one";
}


// ---------------------------------------------------------------- pixels

// The bar drawn by the real OpenGL device (EGL surfaceless, llvmpipe) on a
// 640 x 480 screen and read back: on its middle row it spans from 12 % of
// the width to its right edge, which moves left as the delay runs.
class DialogTimerBarPixelTest : public DIALOG_EVENT_TEST {
 protected:
  static constexpr int32_t kWidth = 640, kHeight = 480;
  void SetUp() override {
    std::string reason;
    // Skipping happens before anything is set up. GoogleTest still calls TearDown after a skip,
    // and m_screen being null is how TearDown knows that there is nothing to undo.
    if (!RENDER_TEST_CONTEXT::IsOpenGlAvailable(&reason)) GTEST_SKIP() << reason;
    DIALOG_EVENT_TEST::SetUp();
    RENDER_TEST_CONTEXT::OPTIONS options;
    options.device = RENDER_TEST_CONTEXT::DEVICE::OPENGL;
    options.windowWidth = kWidth;
    options.windowHeight = kHeight;
    m_screen = std::make_unique<RENDER_TEST_CONTEXT>(options);
    ASSERT_TRUE(m_screen->IsOpen());
    // The same size as the window, so that percentages of the interface turn directly into columns
    // and rows of the image read back: 1 % is 6.4 columns and 4.8 rows.
    M3D::INTERFACE_MANAGER::Instance()->SetScreenSize(kWidth, kHeight);
    M3D::IHM_ELEMENTS::Install(&M3D::IHM_ELEMENTS_2D::Instance());
  }
  void TearDown() override {
    if (m_screen == nullptr) return;
    // Objects held by the test go first and the render context last, so that textures and elements
    // are released while the device still exists.
    m_held.clear();
    DIALOG_EVENT_TEST::TearDown();
    M3D::IHM_ELEMENTS::Install(nullptr);
    M3D::INTERFACE_MANAGER::DeleteInstance();
    m_screen.reset();
  }
  // A 2 x 2 texture of one colour (0xRRGGBB), opaque.
  COM_INSTANCE Texture(uint32_t rgb) {
    COM_INSTANCE texture = New(KSERV::TEXTURE_NEW::GetDescriptor());
    static uint8_t s_row[2 * 4];
    for (int i = 0; i < 2; ++i) {
      // The lowest byte of the colour goes first, so the order in memory is blue, green, red,
      // alpha: 0x112233 becomes 33 22 11 FF. Both row pointers below lead to this one row, which
      // gives the 2 x 2 square.
      s_row[4 * i] = static_cast<uint8_t>(rgb & 0xFF);
      s_row[4 * i + 1] = static_cast<uint8_t>((rgb >> 8) & 0xFF);
      s_row[4 * i + 2] = static_cast<uint8_t>((rgb >> 16) & 0xFF);
      s_row[4 * i + 3] = 0xFF;
    }
    const uint8_t* rows[2] = {s_row, s_row};
    EXPECT_TRUE(dynamic_cast<KSERV::TEXTURE_NEW*>(texture.GetCommunicator(0))->SetFromRows(rows, 2, 2, 3, false));
    return texture;
  }
  // The bar alone on black, read back; the first and last columns of the
  // bar's middle row that are lit.
  void DrawBar(M3D::IHM_ELEMENT_QUAD* bar, int32_t* first, int32_t* last, uint32_t* colour) {
    RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
    const COLOR black(0xFF000000u);
    VIEWPORT_SETUP setup{0, 0, kWidth, kHeight, 1.0f, true, true, &black, 1.0f};
    context->BeginViewport(setup);
    // The depth test is off so that the bar's pixels depend on its corners and colour alone.
    context->GetStateCache().SetZEnable(false);
    EXPECT_TRUE(context->BeginScene());
    bar->Display(nullptr);
    context->EndScene();
    context->EndViewport();
    const std::vector<uint32_t> pixels = m_screen->ReadBackBuffer();
    *first = -1;
    *last = -1;
    *colour = 0;
    // This assertion leaves the helper only, not the test that called it. The three results were
    // given their values above, so the caller never reads unset ones.
    ASSERT_EQ(pixels.size(), static_cast<size_t>(kWidth) * kHeight);
    // 13.4 % to 14.5 % of 480 rows: rows 65 to 69.
    const int32_t y = 67;
    for (int32_t x = 0; x < kWidth; ++x) {
      // The mask removes alpha. The background is opaque black, 0xFF000000, and would otherwise
      // count as lit.
      const uint32_t c = pixels[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)] & 0xFFFFFFu;
      if (c == 0) continue;
      // The colour is taken from the leftmost lit pixel, while the last column is overwritten as
      // the scan moves right. A gap inside the bar would not show in these results.
      if (*first < 0) *first = x, *colour = c;
      *last = x;
    }
  }
  std::unique_ptr<RENDER_TEST_CONTEXT> m_screen;
};

TEST_F(DialogTimerBarPixelTest, TheBarsRightEdgeMovesLeftAsTheDelayRuns) {
  // White leaves the vertex colour unchanged when the two are multiplied, so the pixels should
  // come out near 127, above the lower limit of 0x70 (112) tested below.
  GAME_CONFIG::Instance()->SetGaugeTexture(Texture(0xFFFFFF));
  auto* timer = NewObject<DIALOG_AUTOMAT_EVENT_END_TIMER>();
  ASSERT_NE(timer, nullptr);
  timer->SetStartTime(2000);
  timer->SetDuration(3000);
  timer->Activate(nullptr, VYN_STRING("ENG"), nullptr);
  M3D::IHM_ELEMENT_QUAD* bar = M3D::IHM_ELEMENT_QUAD::From(timer->GetBar());
  ASSERT_NE(bar, nullptr);
  struct FRAME {
    uint32_t movieTime;
    int32_t last;  // -1: nothing lit
  };
  // 12 % of 640 is column 76.8; 95 % column 608; 53.5 % column 342.4.
  const FRAME frames[] = {{2000, 607}, {3500, 342}, {5000, -1}};
  for (const FRAME& f : frames) {
    SCOPED_TRACE(f.movieTime);
    // Called for its effect, not its answer: this moves the bar's right edge to the frame's time.
    // Without it each picture would show the bar still full.
    timer->IsTriggered(f.movieTime);
    int32_t first = 0, last = 0;
    uint32_t colour = 0;
    DrawBar(bar, &first, &last, &colour);
    // At 5000 the right edge has met the left one at 12 %, so the quad has no width. There is then
    // no first column or colour to check, and the rest of the round is skipped.
    if (f.last < 0) {
      EXPECT_EQ(first, -1) << "an empty bar lights nothing";
      continue;
    }
    // The edge at 76.8 lies to the right of the centre of column 76 and to the left of that of
    // column 77, so 77 is the first to be filled. One column of tolerance allows for rounding.
    EXPECT_NEAR(first, 77, 1);
    // The right edge at 608 leaves 607 as the last lit column. The edge at 342.4 falls just short
    // of the centre of column 342, so 341 is a possible result as well, and the tolerance covers
    // it.
    EXPECT_NEAR(last, f.last, 1);
    // The white texture under the grey vertex colour: one grey on the
    // whole bar.
    for (int shift : {0, 8, 16}) EXPECT_GE((colour >> shift) & 0xFF, 0x70u) << std::hex << colour;
  }
  // Takes the elements off the display while the screen and the 2D element support are still
  // installed; TearDown removes both.
  timer->Deactivate();
}

}  // namespace DIALOG_AUTOMAT_EVENT_TESTS
}  // namespace VYN::TEST
