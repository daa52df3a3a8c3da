// Script texts: composition with the mark-up, placement by a point and by a
// rectangle, subtitle pages, the shown-text list's frame pass, exclusive
// texts, "SCR_TEXT", the script methods and the stored image.
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Display/Viewport.h"
#include "3DEngine/Sources/Interface2D3D/DisplayFont.h"
#include "3DEngine/Sources/Interface2D3D/IhmText.h"
#include "3DEngine/Sources/M3D/Moteur3D.h"
#include "GameLayer/Sources/ScriptManager/GameLayerLists.h"
#include "GameLayer/Sources/Text/ScriptText.h"
#include "KernelCom/Sources/ComBasis/ExecStack.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "TestKit/Sources/ObjectData.h"

namespace VYN::TEST {
namespace {

using SINT::SCRIPT_TEXT;
using SINT::SCRIPT_TEXT_PAGE;

// Copies one byte to one 16-bit character, so the words must be ASCII: where char is signed, a
// byte above 0x7F would widen to 0xFFxx. An empty string skips Assign and returns the default-made
// text, so no pointer from an empty vector is handed over.
VYN_STRING_UNICODE Wide(const std::string& text) {
  std::vector<char16_t> characters(text.begin(), text.end());
  VYN_STRING_UNICODE out;
  if (!characters.empty()) out.Assign(characters.data(), static_cast<int32_t>(characters.size()));
  return out;
}

// The byte count is passed explicitly, so a zero character inside the text would show up in a
// comparison instead of cutting it short.
std::string Narrow(const VYN_STRING_UNICODE& text) {
  const VYN_STRING bytes = text.ToString();
  return std::string(bytes.GetBuffer(), static_cast<size_t>(bytes.GetSize()));
}

std::string ElementText(const SCRIPT_TEXT& text, int32_t i) {
  M3D::IHM_ELEMENT_TEXT* element = text.GetElement(i);
  if (element == nullptr) return "<none>";
  return std::string(element->GetText().GetBuffer(), static_cast<size_t>(element->GetText().GetSize()));
}

// Fixture that holds one font and the texts each test makes. The shown-text list, the display
// manager and the engine outlive a single object, so they are reset around each test; otherwise a
// text left shown by one test would change the counts in the next.
class ScriptTextTest : public DATABANK_TEST {
 protected:
  // The databank fixture comes up first and the class descriptors next, because the font is then
  // created by its class id. The shown-text list is emptied as well, so the counts in the tests
  // start from zero.
  void SetUp() override {
    DATABANK_TEST::SetUp();
    InitAllClassDescriptorsOnce();
    SCRIPT_TEXT::ClearShownTexts();
    ASSERT_TRUE(m_font.CreateNew(M3D::DISPLAY_FONT::CLASS_ID, VYN_STRING("")));
  }
  // Undoes the set-up from the users down to what they use: the shown list drops its references,
  // then the fixture drops its own, and only then do the engine, the display manager and the
  // databank fixture go.
  void TearDown() override {
    SCRIPT_TEXT::ClearShownTexts();
    m_texts.clear();
    m_font.Clear();
    // A shown text makes the engine: it goes with the test, so that the
    // next tests do not draw frames through it.
    M3D::MOTEUR_3D::DeleteInstance();
    DISPLAY_MANAGER::Destroy();
    DATABANK_TEST::TearDown();
  }

  // The returned pointer is borrowed: the reference in m_texts keeps the object alive. Tests hold
  // such pointers while more texts are added, which works because growing the vector moves the
  // references and not the objects. EXPECT is used since a fatal assertion cannot leave a function
  // that returns a value.
  SCRIPT_TEXT* NewText() {
    m_texts.emplace_back();
    EXPECT_TRUE(m_texts.back().CreateNew(SCRIPT_TEXT::CLASS_ID, VYN_STRING("")));
    return SCRIPT_TEXT::From(m_texts.back());
  }
  // Makes a text that Show accepts. Without the font, Show only reports a warning and leaves the
  // text hidden.
  SCRIPT_TEXT* NewTextWithFont(const std::string& words) {
    SCRIPT_TEXT* text = NewText();
    text->SetFont(m_font);
    text->SetText(Wide(words));
    return text;
  }
  // Calls a script method by its number through the class descriptor, as opposed to the C++
  // member. The target is the text created last, so a test that uses this must not create another
  // text in between. The method's result is dropped.
  void Call(int32_t method, EXEC_STACK* arguments = nullptr) {
    int32_t result = 0;
    SCRIPT_TEXT::GetClassDescriptor()->CallMethod(method, &m_texts.back(), &result,
                                                  arguments != nullptr ? arguments->GetData() : nullptr);
  }
  // Searches the display manager's overlay list for the very reference the text holds for element
  // i. An element shown through a viewport is in that viewport's list and gives false here.
  static bool IsDisplayed(const SCRIPT_TEXT& text, int32_t i) {
    const std::vector<COM_INSTANCE>& over = DISPLAY_MANAGER::GetInstance()->GetOverInterfaces();
    for (const COM_INSTANCE& entry : over)
      if (entry == text.GetElementReference(i)) return true;
    return false;
  }

  // Shared by all the texts of a test; it also serves as an object of the wrong class where a
  // viewport is expected.
  COM_INSTANCE m_font;
  // Owning references in order of creation. The last one is the target of Call.
  std::vector<COM_INSTANCE> m_texts;
};

// Checks the defaults first: one element, opaque white, alignment 0 and size 100. Then it checks
// that each setter recomposes the element at once, without a Show.
TEST_F(ScriptTextTest, ANewTextComposesItsMarkUp) {
  SCRIPT_TEXT* text = NewText();
  ASSERT_NE(text, nullptr);
  ASSERT_EQ(text->GetElementCount(), 1);
  EXPECT_EQ(text->GetColor().value, 0xFFFFFFFFu);
  text->SetText(Wide("Hello"));
  EXPECT_EQ(ElementText(*text, 0), "{P:L}{S:100}Hello");

  struct CASE {
    int32_t alignment;
    float size;
    const char* expected;
  };
  // The rows run in order on one text, so a row can rely on the one before: alignment 7 is refused
  // and the 3 of the previous row remains. Sizes drop their fraction toward zero, 150.9 to 150 and
  // -20.5 to -20; 1e30 stops at the largest int and a NaN gives 0. The last row restores -20,
  // which the check after the loop expects.
  const CASE cases[] = {
      {1, 100.0f, "{P:R}{S:100}Hello"},
      {2, 150.9f, "{P:C}{S:150}Hello"},
      {3, 80.0f, "{P:J}{S:80}Hello"},
      {7, 80.0f, "{P:J}{S:80}Hello"},  // ignored: the alignment stays
      {0, -20.5f, "{P:L}{S:-20}Hello"},
      // A size from data beyond the int range, or not a number.
      {0, 1e30f, "{P:L}{S:2147483647}Hello"},
      {0, std::numeric_limits<float>::quiet_NaN(), "{P:L}{S:0}Hello"},
      {0, -20.5f, "{P:L}{S:-20}Hello"},
  };
  for (const CASE& c : cases) {
    text->SetAlignment(c.alignment);
    text->SetSize(c.size);
    EXPECT_EQ(ElementText(*text, 0), c.expected) << c.alignment << " " << c.size;
  }
  // Typography is simplified; each character keeps its low byte.
  const char16_t quoted[] = {u'\u201C', u'A', u'\u2019', u'\u2026', u'\u00E9', 0};
  text->SetText(VYN_STRING_UNICODE(quoted));
  // Five characters become seven bytes: the curly quotes turn into plain ones, the ellipsis into
  // three dots, and U+00E9 stays as the single byte E9.
  EXPECT_EQ(ElementText(*text, 0), "{P:L}{S:-20}\"A'...\xE9");
}

// The point sets a different edge for each alignment: 0 and 3 start at x, 1 ends at x, and 2 is
// centred on it, 50 - 100 to 50 + 100. The height does not depend on the alignment and reaches 50
// to each side of y, so 80 gives 30 to 130.
TEST_F(ScriptTextTest, PlacementByAPointFollowsTheAlignment) {
  struct CASE {
    int32_t alignment;
    float left, right, top, bottom;
  };
  // x = 50, y = 80.
  const CASE cases[] = {
      {0, 50.0f, 100.0f, 30.0f, 130.0f},
      {3, 50.0f, 100.0f, 30.0f, 130.0f},
      {1, -100.0f, 50.0f, 30.0f, 130.0f},
      {2, -50.0f, 150.0f, 30.0f, 130.0f},
  };
  for (const CASE& c : cases) {
    SCRIPT_TEXT* text = NewText();
    // The alignment has to be set before the position, because the rectangle is worked out when
    // the point is given.
    text->SetAlignment(c.alignment);
    text->SetPosition(50.0f, 80.0f);
    M3D::IHM_ELEMENT_TEXT* element = text->GetElement(0);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->GetLeft(), c.left) << c.alignment;
    EXPECT_EQ(element->GetRight(), c.right) << c.alignment;
    EXPECT_EQ(element->GetTop(), c.top) << c.alignment;
    EXPECT_EQ(element->GetBottom(), c.bottom) << c.alignment;
    EXPECT_EQ(text->GetPlacementMode(), SCRIPT_TEXT::PLACED_BY_POINT);
    // Changing the alignment later does not move the rectangle.
    text->SetAlignment(c.alignment == 2 ? 1 : 2);
    EXPECT_EQ(element->GetLeft(), c.left) << c.alignment;
  }
}

TEST_F(ScriptTextTest, PlacementByARectangleSplitsItsHeightAmongTheElements) {
  SCRIPT_TEXT* text = NewText();
  // The arguments are left, right, top, bottom, not the more usual left, top, right, bottom.
  text->SetRect(10.0f, 90.0f, 60.0f, 80.0f);
  EXPECT_EQ(text->GetElement(0)->GetTop(), 60.0f);
  EXPECT_EQ(text->GetElement(0)->GetBottom(), 80.0f);
  text->SetFont(m_font);
  text->SetColor(0x180, 1, 2, 3);  // the low byte of each
  // Subtitle mode adds the second element after the font and the colour were set, so the new
  // element must be given both. The height of 20 is shared equally: 60 to 70 for the first and 70
  // to 80 for the second.
  text->SetSubtitleMode(true);
  ASSERT_EQ(text->GetElementCount(), 2);
  const float expected[2][2] = {{60.0f, 70.0f}, {70.0f, 80.0f}};
  for (int32_t i = 0; i < 2; ++i) {
    M3D::IHM_ELEMENT_TEXT* element = text->GetElement(i);
    EXPECT_EQ(element->GetLeft(), 10.0f);
    EXPECT_EQ(element->GetRight(), 90.0f);
    EXPECT_EQ(element->GetTop(), expected[i][0]);
    EXPECT_EQ(element->GetBottom(), expected[i][1]);
    EXPECT_EQ(element->GetFontReference(), m_font) << "the second element gets the font too";
    EXPECT_EQ(element->GetParser().GetColor().value, COLOR(0x80, 1, 2, 3).value);
  }
  text->SetSubtitleMode(false);
  EXPECT_EQ(text->GetElementCount(), 1);
}

// Each page lasts for its share of the characters: with 83 characters and a duration of 8300, each
// counts for 100, so a first page of 34 + 30 characters ends at 6400 and the second, with 19 more,
// at 8300.
TEST_F(ScriptTextTest, PaginationCutsSegmentsPiecesLinesAndPages) {
  // One row: the text and its duration, then for each expected page its two lines and the time at
  // which it ends.
  struct CASE {
    const char* name;
    std::string text;
    float duration;
    std::vector<std::vector<std::string>> pages;
    std::vector<float> ends;
  };
  // Blanks at 30 and 45 of a 60-character sentence.
  std::string sixty(60, 'a');
  // Two blanks show which one is chosen: 45 lies past the limit, so the cut falls at 30. That
  // blank is dropped, leaving 59 of 60 characters on the page, hence an end at 5900 and not 6000.
  sixty[30] = ' ';
  sixty[45] = ' ';
  const CASE cases[] = {
      {"two segments on one line", "Yes. No!", 8000.0f, {{"Yes. No!", ""}}, {8000.0f}},
      {"a long sentence cut at the blank left of index 39",
       sixty,
       6000.0f,
       {{sixty.substr(0, 30), sixty.substr(31)}},
       {5900.0f}},
      {"three lines make two pages",
       "One two three four five six seven. Eight nine ten eleven twelve. Thirteen fourteen.",
       8300.0f,
       {{"One two three four five six seven.", " Eight nine ten eleven twelve."}, {" Thirteen fourteen.", ""}},
       {6400.0f, 8300.0f}},
      {"a run of punctuation ends one segment", "Wait...?! What", 1400.0f, {{"Wait...?! What", ""}}, {1400.0f}},
  };
  for (const CASE& c : cases) {
    const std::vector<SCRIPT_TEXT_PAGE> pages = SCRIPT_TEXT::PaginateText(Wide(c.text), c.duration);
    ASSERT_EQ(pages.size(), c.pages.size()) << c.name;
    float start = 0.0f;
    for (size_t p = 0; p < pages.size(); ++p) {
      // A page has two lines even when the second is empty, so one line can go to each of the two
      // subtitle elements.
      ASSERT_EQ(pages[p].lines.size(), 2u) << c.name;
      EXPECT_EQ(Narrow(pages[p].lines[0]), c.pages[p][0]) << c.name;
      EXPECT_EQ(Narrow(pages[p].lines[1]), c.pages[p][1]) << c.name;
      // Pages follow each other without a gap: each starts exactly where the one before ended, and
      // the first at 0. The end comes from a division, so it is compared with a tolerance.
      EXPECT_EQ(pages[p].start, start) << c.name;
      EXPECT_FLOAT_EQ(pages[p].end, c.ends[p]) << c.name;
      start = pages[p].end;
    }
  }
}

// With no blank to cut at, the word has to be broken inside. Joining all the lines again must give
// the word back, which shows that a forced cut drops nothing, unlike a cut at a blank.
TEST_F(ScriptTextTest, AWordLongerThanALineIsCutWithoutLosingACharacter) {
  std::string word;
  // The letters run through the alphabet, so a lost, doubled or swapped character changes the
  // joined string; a run of one letter would hide a swap.
  for (int32_t i = 0; i < 100; ++i) word += static_cast<char>('a' + i % 26);
  const std::vector<SCRIPT_TEXT_PAGE> pages = SCRIPT_TEXT::PaginateText(Wide(word), 1000.0f);
  std::string joined;
  for (const SCRIPT_TEXT_PAGE& page : pages)
    for (const VYN_STRING_UNICODE& line : page.lines) {
      // The limit itself is excluded: a line holds at most LINE_LIMIT - 1 characters.
      EXPECT_LT(line.GetSize(), SCRIPT_TEXT::LINE_LIMIT);
      joined += Narrow(line);
    }
  EXPECT_EQ(joined, word);
  ASSERT_FALSE(pages.empty());
  EXPECT_FLOAT_EQ(pages.back().end, 1000.0f) << "every character is on a page";
}

TEST_F(ScriptTextTest, ATextWithoutAFontIsAWarningAndStaysHidden) {
  SCRIPT_TEXT* text = NewText();
  text->SetText(Wide("No font"));
  text->Show(1000.0f);
  EXPECT_FALSE(text->IsShown());
  EXPECT_EQ(SCRIPT_TEXT::GetShownTextCount(), 0);
  // The message is logged but not counted as a failure: a missing font must not stop a script.
  EXPECT_TRUE(m_failures.Contains("without a font"));
  EXPECT_EQ(m_failures.Failures(), 0);
}

// Covers the three kinds of duration: 0 ends at the next pass, a negative one lasts until Hide,
// and a positive one ends once the elapsed time reaches it. The timed text counts 33, nothing
// while paused, then 67, and ends at exactly 100.
TEST_F(ScriptTextTest, TheFramePassEndsTextsByTheirDuration) {
  SCRIPT_TEXT* once = NewTextWithFont("zero");
  SCRIPT_TEXT* forever = NewTextWithFont("for ever");
  SCRIPT_TEXT* timed = NewTextWithFont("timed");
  once->Show(0.0f);
  forever->Show(-1.0f);
  timed->Show(100.0f);
  EXPECT_TRUE(IsDisplayed(*once, 0));
  EXPECT_EQ(ElementText(*forever, 0), "{P:L}{S:100}for ever");
  ASSERT_EQ(SCRIPT_TEXT::GetShownTextCount(), 3);
  SCRIPT_TEXT::UpdateScriptTexts(33.0f);
  EXPECT_FALSE(once->IsShown()) << "a duration of 0 ends at the first frame";
  EXPECT_FALSE(IsDisplayed(*once, 0));
  EXPECT_TRUE(forever->IsShown());
  EXPECT_TRUE(timed->IsShown());
  timed->SetPaused(true);
  SCRIPT_TEXT::UpdateScriptTexts(100.0f);
  EXPECT_TRUE(timed->IsShown()) << "a paused text does not advance";
  EXPECT_EQ(timed->GetElapsed(), 33.0f);
  timed->SetPaused(false);
  SCRIPT_TEXT::UpdateScriptTexts(67.0f);
  EXPECT_FALSE(timed->IsShown());
  // Far more time than any duration used here, 10,000 in all, so an endless text that was merely
  // given a long duration would be noticed.
  for (int32_t frame = 0; frame < 100; ++frame) SCRIPT_TEXT::UpdateScriptTexts(100.0f);
  EXPECT_TRUE(forever->IsShown());
  EXPECT_EQ(SCRIPT_TEXT::GetShownTextCount(), 1);
  forever->Hide();
  EXPECT_EQ(SCRIPT_TEXT::GetShownTextCount(), 0);
  EXPECT_FALSE(IsDisplayed(*forever, 0));
}

TEST_F(ScriptTextTest, TextsEndingInOneFrameAllLeaveTheListAndKeepTheirTurns) {
  // Hidden in one walk, from the last to the first: none skips another.
  std::vector<SCRIPT_TEXT*> texts;
  for (int32_t i = 0; i < 4; ++i) texts.push_back(NewTextWithFont("t" + std::to_string(i)));
  // Durations alternate 50, 200, 50, 200, so the texts that end lie between texts that stay.
  for (int32_t i = 0; i < 4; ++i) texts[static_cast<size_t>(i)]->Show(i % 2 == 0 ? 50.0f : 200.0f);
  // The list alone keeps the texts alive.
  m_texts.clear();
  // From here the pointers in texts must not be used: the texts that end lose their last reference
  // in this pass. The checks go through the shown list instead.
  SCRIPT_TEXT::UpdateScriptTexts(60.0f);
  ASSERT_EQ(SCRIPT_TEXT::GetShownTextCount(), 2);
  // An elapsed time of exactly 60 for both survivors shows that removing their neighbours made the
  // walk neither skip them nor advance them twice.
  EXPECT_EQ(SCRIPT_TEXT::GetShownText(0)->GetElapsed(), 60.0f);
  EXPECT_EQ(SCRIPT_TEXT::GetShownText(1)->GetElapsed(), 60.0f);
  SCRIPT_TEXT::UpdateScriptTexts(200.0f);
  EXPECT_EQ(SCRIPT_TEXT::GetShownTextCount(), 0);
}

// The text has 74 characters, 64 of them on the first page, so with a duration of 7500 that page
// ends near 6486. The passes bring the elapsed time to 100, 200, 7200 and 7600: twice on page one,
// once on page two, then past the end.
TEST_F(ScriptTextTest, AShownSubtitleComposesOnlyWhenItsPageChanges) {
  SCRIPT_TEXT* text = NewTextWithFont("One two three four five six seven. Eight nine ten eleven twelve. Thirteen.");
  text->SetSubtitleMode(true);
  text->Show(7500.0f);
  ASSERT_EQ(text->GetPages().size(), 2u);
  EXPECT_TRUE(IsDisplayed(*text, 0));
  EXPECT_TRUE(IsDisplayed(*text, 1));
  SCRIPT_TEXT::UpdateScriptTexts(100.0f);
  EXPECT_EQ(ElementText(*text, 0), "{P:L}{S:100}One two three four five six seven.");
  EXPECT_EQ(ElementText(*text, 1), "{P:L}{S:100} Eight nine ten eleven twelve.");
  // Within the same page nothing is written again.
  text->GetElement(0)->SetText(VYN_STRING("mark"));
  // The mark was written straight into the element, so any new composition would replace it;
  // finding it again proves that this pass left the element alone.
  SCRIPT_TEXT::UpdateScriptTexts(100.0f);
  EXPECT_EQ(ElementText(*text, 0), "mark");
  // Paused: neither the time nor the page moves.
  text->SetPaused(true);
  SCRIPT_TEXT::UpdateScriptTexts(7000.0f);
  EXPECT_EQ(ElementText(*text, 0), "mark");
  text->SetPaused(false);
  // The same 7000 that had no effect while paused now moves the time from 200 to 7200, which is on
  // the second page but still before 7500.
  SCRIPT_TEXT::UpdateScriptTexts(7000.0f);
  EXPECT_EQ(ElementText(*text, 0), "{P:L}{S:100} Thirteen.");
  // The unused second line is composed as bare mark-up, which clears the line left over from the
  // page before.
  EXPECT_EQ(ElementText(*text, 1), "{P:L}{S:100}");
  SCRIPT_TEXT::UpdateScriptTexts(400.0f);
  EXPECT_FALSE(text->IsShown());
  // The pages are dropped with the hiding, so they do not outlast the showing they were cut for.
  EXPECT_TRUE(text->GetPages().empty());
}

// Exclusiveness works only between exclusive texts: showing the second hides the first, while the
// plain one stays.
TEST_F(ScriptTextTest, ShowingAnExclusiveTextHidesTheOtherExclusiveOnes) {
  SCRIPT_TEXT* first = NewTextWithFont("first");
  SCRIPT_TEXT* plain = NewTextWithFont("plain");
  SCRIPT_TEXT* second = NewTextWithFont("second");
  SCRIPT_TEXT* empty = NewTextWithFont("");
  first->SetExclusive(true);
  second->SetExclusive(true);
  empty->SetExclusive(true);
  first->Show(-1.0f);
  plain->Show(-1.0f);
  second->Show(-1.0f);
  EXPECT_FALSE(first->IsShown());
  EXPECT_TRUE(plain->IsShown());
  EXPECT_TRUE(second->IsShown());
  empty->Show(-1.0f);
  EXPECT_TRUE(second->IsShown()) << "an empty text hides nothing";
  // The three are the plain text, the second one and the empty one: an empty text still enters the
  // list, although it hides nothing.
  EXPECT_EQ(SCRIPT_TEXT::GetShownTextCount(), 3);
}

TEST_F(ScriptTextTest, AViewportShowingUsesTheViewportsElementList) {
  COM_INSTANCE viewport;
  ASSERT_TRUE(viewport.CreateNew(M3D::VIEWPORT::CLASS_ID, VYN_STRING("")));
  auto* target = dynamic_cast<M3D::VIEWPORT*>(viewport.GetCommunicatorNoArgs());
  ASSERT_NE(target, nullptr);
  SCRIPT_TEXT* text = NewTextWithFont("In a viewport");
  EXEC_STACK arguments;
  // Arguments are pushed in the order the method reads them: the duration first, then the
  // viewport.
  arguments.PushFloat(-1.0f).PushComInstance(viewport);
  Call(SCRIPT_TEXT::METHOD_SHOW_IN_VIEWPORT, &arguments);
  EXPECT_TRUE(text->IsShown());
  EXPECT_TRUE(text->IsInViewport());
  EXPECT_EQ(target->GetInterfaceElementCount(), 1);
  EXPECT_FALSE(IsDisplayed(*text, 0));
  // Hide has to remember where the text was shown, since the element must leave the viewport's own
  // list and not the display manager's.
  Call(SCRIPT_TEXT::METHOD_HIDE);
  EXPECT_FALSE(text->IsShown());
  EXPECT_EQ(target->GetInterfaceElementCount(), 0);
  // Another class is refused.
  EXEC_STACK wrong;
  // A font stands in for the viewport. The class is checked before anything is shown, so the text
  // stays hidden and the message names the expected class id.
  wrong.PushFloat(-1.0f).PushComInstance(m_font);
  Call(SCRIPT_TEXT::METHOD_SHOW_IN_VIEWPORT, &wrong);
  EXPECT_FALSE(text->IsShown());
  EXPECT_TRUE(m_failures.Contains("is not of class " + std::to_string(M3D::VIEWPORT::CLASS_ID)));
}

// Drives the setters the way a script does, with a fresh argument stack for each call. The calls
// build on each other: the final Show needs the font set earlier, and its composed text needs the
// words and the size.
TEST_F(ScriptTextTest, ScriptMethodsSetTheText) {
  SCRIPT_TEXT* text = NewText();
  // The stack holds the string's words: the string outlives the call.
  const VYN_STRING cafe("Caf\xE9");
  EXEC_STACK words;
  words.PushString(cafe);
  Call(SCRIPT_TEXT::METHOD_SET_TEXT, &words);
  ASSERT_EQ(text->GetText().GetSize(), 4);
  EXPECT_EQ(text->GetText()[3], u'\u00E9') << "each byte widened to a character";
  EXEC_STACK font;
  font.PushComInstance(m_font);
  Call(SCRIPT_TEXT::METHOD_SET_FONT, &font);
  EXPECT_EQ(text->GetFont(), m_font);
  EXEC_STACK notFont;
  // The text itself is passed as a font. The refusal must keep the font already set, not clear it.
  notFont.PushComInstance(m_texts.back());
  Call(SCRIPT_TEXT::METHOD_SET_FONT, &notFont);
  EXPECT_EQ(text->GetFont(), m_font) << "another class is refused";
  EXEC_STACK colour;
  // Four ints in the order of the COLOR constructor. Only the low byte of each counts, so 0x130
  // becomes 0x30.
  colour.PushInt(0x7F).PushInt(10).PushInt(20).PushInt(0x130);
  Call(SCRIPT_TEXT::METHOD_SET_COLOR, &colour);
  EXPECT_EQ(text->GetColor().value, COLOR(0x7F, 10, 20, 0x30).value);
  EXEC_STACK rect;
  rect.PushFloat(1.0f).PushFloat(2.0f).PushFloat(3.0f).PushFloat(4.0f);
  Call(SCRIPT_TEXT::METHOD_SET_RECT, &rect);
  EXPECT_EQ(text->GetPlacementMode(), SCRIPT_TEXT::PLACED_BY_RECT);
  EXPECT_EQ(text->GetBottom(), 4.0f);
  EXEC_STACK size;
  size.PushFloat(120.0f);
  Call(SCRIPT_TEXT::METHOD_SET_SIZE, &size);
  EXEC_STACK show;
  show.PushFloat(10.0f);
  Call(SCRIPT_TEXT::METHOD_SHOW, &show);
  EXPECT_TRUE(text->IsShown());
  // The wide U+00E9 is composed back to the single byte E9, so a string from a script reaches the
  // element with its bytes unchanged.
  EXPECT_EQ(ElementText(*text, 0), "{P:L}{S:120}Caf\xE9");
}

// "SCR_TEXT": font ids, the text in 16-bit characters, then the settings.
std::vector<uint8_t> TextChunk(int32_t version, int32_t fontClass, int32_t fontObject, const std::vector<uint8_t>& text,
                               int32_t mode = 0) {
  // The text length is written in bytes, not characters, and the alignment is fixed at 2. Version
  // 2 puts the placement mode before the point and the rectangle after it; the colour and the size
  // close both versions. The fixed values are the ones the tests compare with.
  BYTES bytes;
  bytes.Int(fontClass).Int(fontObject).Int(static_cast<int32_t>(text.size())).Raw(text).Int(2);
  if (version >= 2) bytes.Int(mode);
  bytes.Float(30.0f).Float(40.0f);
  if (version >= 2) bytes.Float(5.0f).Float(95.0f).Float(70.0f).Float(90.0f);
  bytes.Int(static_cast<int32_t>(0x80102030u)).Float(75.0f);
  return bytes.Get();
}

// Writes the low byte first and a zero high byte, so only ASCII words come out right.
std::vector<uint8_t> Utf16(const std::string& text) {
  std::vector<uint8_t> out;
  for (char c : text) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(0);
  }
  return out;
}

TEST_F(ScriptTextTest, TheChunkSetsEveryValueInItsOrder) {
  constexpr int32_t kFontId = 601;
  // The font is registered before any chunk is read, so that its class and object ids name
  // something in the database.
  m_database->AddObject(M3D::DISPLAY_FONT::CLASS_ID, kFontId, std::vector<uint8_t>(16, 0));
  struct CASE {
    const char* name;
    int32_t version;
    int32_t mode;
    int32_t placement;
    float top;
  };
  // Centred alignment: the point places at (30 - 100, 30 + 100).
  const CASE cases[] = {
      {"version 1 places by the point", 1, 0, SCRIPT_TEXT::PLACED_BY_POINT, -10.0f},
      {"version 2 mode 0: rectangle then point", 2, 0, SCRIPT_TEXT::PLACED_BY_POINT, -10.0f},
      {"version 2 mode 1: point then rectangle", 2, 1, SCRIPT_TEXT::PLACED_BY_RECT, 70.0f},
  };
  for (const CASE& c : cases) {
    SCRIPT_TEXT* text = NewText();
    std::vector<uint8_t> characters = Utf16("Hi there");
    characters.push_back('!');  // an odd count loses its last byte
    std::vector<uint8_t> chunk = TextChunk(c.version, M3D::DISPLAY_FONT::CLASS_ID, kFontId, characters, c.mode);
    KCORE::MEM_STREAM stream(chunk.data(), static_cast<int32_t>(chunk.size()));
    ASSERT_TRUE(text->ReadChunk(stream, c.version)) << c.name;
    EXPECT_EQ(Narrow(text->GetText()), "Hi there") << c.name;
    EXPECT_EQ(text->GetAlignment(), 2) << c.name;
    EXPECT_EQ(text->GetPlacementMode(), c.placement) << c.name;
    EXPECT_EQ(text->GetElement(0)->GetTop(), c.top) << c.name;
    EXPECT_EQ(text->GetColor().value, 0x80102030u) << c.name;
    EXPECT_EQ(ElementText(*text, 0), "{P:C}{S:75}Hi there") << c.name;
    ASSERT_NE(text->GetFont().GetHandle(), nullptr) << c.name;
    EXPECT_EQ(text->GetFont().GetHandle()->GetObjectId(), kFontId) << c.name;
  }
  // A zero character ends the text; another mode places by neither.
  SCRIPT_TEXT* text = NewText();
  std::vector<uint8_t> characters = Utf16("Hi");
  characters.push_back(0);
  characters.push_back(0);
  const std::vector<uint8_t> more = Utf16("gone");
  characters.insert(characters.end(), more.begin(), more.end());
  std::vector<uint8_t> chunk = TextChunk(2, 0, 0, characters, 5);
  KCORE::MEM_STREAM stream(chunk.data(), static_cast<int32_t>(chunk.size()));
  ASSERT_TRUE(text->ReadChunk(stream, 2));
  EXPECT_EQ(Narrow(text->GetText()), "Hi");
  // Mode 5 leaves the position at its default of 50, although the chunk carries a point with x =
  // 30. The font ids 0 and 0 mean no font and are not an error.
  EXPECT_EQ(text->GetX(), 50.0f);
  EXPECT_TRUE(text->GetFont().IsNull());
}

// Reading has to check the whole chunk before it sets anything. Each text starts with known words,
// font and colour, so a value applied too early would show.
TEST_F(ScriptTextTest, ABadChunkChangesNothing) {
  struct CASE {
    const char* name;
    std::vector<uint8_t> chunk;
    const char* warning;
  };
  std::vector<uint8_t> cut = TextChunk(2, 0, 0, Utf16("cut"));
  // Losing one byte damages only the size, the last value. Everything before it can be read, which
  // makes this the hardest case for leaving the text unchanged.
  cut.resize(cut.size() - 1);
  const CASE cases[] = {
      {"a text over 4,094 bytes", TextChunk(2, 0, 0, std::vector<uint8_t>(4096, 'a')), "at most 4094"},
      {"a negative text length", BYTES().Int(0).Int(0).Int(-2).Int(0).Get(), "bytes"},
      {"a font id of another class", TextChunk(2, SCRIPT_TEXT::CLASS_ID, 5, Utf16("x")), "no font"},
      {"a chunk cut short", cut, "cut short"},
      {"no room for the ids", BYTES().Int(0).Get(), "cut short"},
  };
  for (const CASE& c : cases) {
    SCRIPT_TEXT* text = NewTextWithFont("kept");
    // Cleared for each row, since two rows expect the same words and an earlier warning would
    // satisfy the later check.
    m_failures.Clear();
    KCORE::MEM_STREAM stream(const_cast<uint8_t*>(c.chunk.data()), static_cast<int32_t>(c.chunk.size()));
    EXPECT_FALSE(text->ReadChunk(stream, 2)) << c.name;
    EXPECT_EQ(Narrow(text->GetText()), "kept") << c.name;
    EXPECT_EQ(text->GetFont(), m_font) << c.name;
    EXPECT_EQ(text->GetColor().value, 0xFFFFFFFFu) << c.name;
    EXPECT_TRUE(m_failures.Contains(c.warning)) << c.name;
  }
  // 4,094 bytes are read.
  SCRIPT_TEXT* text = NewText();
  // The largest length accepted: 4094 bytes are 2047 characters of two bytes each.
  std::vector<uint8_t> chunk = TextChunk(1, 0, 0, std::vector<uint8_t>(4094, 'a'));
  KCORE::MEM_STREAM stream(chunk.data(), static_cast<int32_t>(chunk.size()));
  EXPECT_TRUE(text->ReadChunk(stream, 1));
  EXPECT_EQ(text->GetText().GetSize(), 2047);
}

// Writes a text with no setting left at its default into a databank, loads it back and compares. A
// field missing from the image layout would come back with its default value and fail here.
TEST_F(ScriptTextTest, TheStoredImageRoundTripsThroughADatabank) {
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, SCRIPT_TEXT::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), SCRIPT_TEXT::IMAGE_SIZE);
  constexpr int32_t kTextId = 88;
  constexpr int32_t kFontId = 602;
  m_database->AddObject(M3D::DISPLAY_FONT::CLASS_ID, kFontId, std::vector<uint8_t>(16, 0));
  DATABANK_WRITER writer;
  {
    // Built directly, without a handle, and kept in its own block, so this object is gone before
    // the stored one is loaded and cannot be mistaken for it.
    SCRIPT_TEXT text(SCRIPT_TEXT::GetClassDescriptor(), nullptr);
    text.SetFont(COM_INSTANCE(m_database->CreateObjectHandle(M3D::DISPLAY_FONT::CLASS_ID, kFontId, EmptyVynString(),
                                                              M3D::DISPLAY_FONT::GetClassDescriptor())));
    text.SetText(Wide("Stored subtitle"));
    text.SetAlignment(2);
    text.SetRect(10.0f, 90.0f, 60.0f, 80.0f);
    text.SetPackedColor(COLOR(0x11223344u));
    text.SetSize(90.0f);
    text.SetSubtitleMode(true);
    text.SetExclusive(true);
    const int32_t object = writer.AddObject(SCRIPT_TEXT::CLASS_ID, kTextId, &text);
    ASSERT_GE(object, 0);
    const std::vector<uint8_t>& image = writer.Image(object);
    ASSERT_GE(image.size(), SCRIPT_TEXT::IMAGE_SIZE);
    int32_t word = 0;
    // The words are copied out with memcpy because the image is a plain byte array. The length
    // sits four bytes into the text field and counts characters, not bytes: "Stored subtitle" has
    // 15.
    std::memcpy(&word, &image[SCRIPT_TEXT::TEXT_OFFSET + 4], 4);
    EXPECT_EQ(word, 15) << "the length in characters";
    std::memcpy(&word, &image[SCRIPT_TEXT::ELEMENTS_OFFSET], 4);
    EXPECT_EQ(word, 0) << "the elements are run-time state";
    EXPECT_EQ(image[SCRIPT_TEXT::EXCLUSIVE_OFFSET], 1);
    text.SetFont(COM_INSTANCE());
  }
  // The record under this id holds only zeros, so the values compared below must come from the
  // databank's image.
  m_database->AddObject(SCRIPT_TEXT::CLASS_ID, kTextId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
  COM_HANDLE* handle = FindHandle(kTextId, SCRIPT_TEXT::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* text = dynamic_cast<SCRIPT_TEXT*>(handle->GetInstance());
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(Narrow(text->GetText()), "Stored subtitle");
  EXPECT_EQ(text->GetAlignment(), 2);
  EXPECT_EQ(text->GetPlacementMode(), SCRIPT_TEXT::PLACED_BY_RECT);
  EXPECT_EQ(text->GetColor().value, 0x11223344u);
  EXPECT_EQ(text->GetSize(), 90.0f);
  EXPECT_TRUE(text->IsSubtitleMode());
  EXPECT_TRUE(text->IsExclusive());
  ASSERT_NE(text->GetFont().GetHandle(), nullptr);
  EXPECT_EQ(text->GetFont().GetHandle()->GetObjectId(), kFontId);
  // The loaded text made its elements and set them up.
  ASSERT_EQ(text->GetElementCount(), 2);
  // Made at run time in the databank's database: nothing is read for them.
  EXPECT_TRUE(text->GetElementReference(0).GetHandle()->IsDynamicObject());
  EXPECT_EQ(m_failures.Warnings(), 0);
  // The rectangle 60 to 80 is split again on loading, so the second element starts at 70. Only the
  // rectangle and the subtitle mode were stored, not the elements' own edges.
  EXPECT_EQ(text->GetElement(1)->GetTop(), 70.0f);
  EXPECT_EQ(text->GetElement(1)->GetFontReference(), text->GetFont());
  EXPECT_EQ(ElementText(*text, 0), "{P:C}{S:90}Stored subtitle");
}

// Checks the path the frame loop takes, through the installed hook and not by a direct call of the
// static pass.
TEST_F(ScriptTextTest, TheInstalledFramePassAdvancesTheShownTexts) {
  // Installed at start-up (checked on the started program); other tests
  // install fakes in its place, so it is installed again here.
  SINT::InstallScriptTextHooks();
  ASSERT_NE(SINT::SCRIPT_TEXTS::Get(), nullptr);
  SCRIPT_TEXT* text = NewTextWithFont("framed");
  // The hook takes no time argument, so a duration of 0 is used: the text ends at the first pass
  // whatever time the hook supplies.
  text->Show(0.0f);
  SINT::SCRIPT_TEXTS::Get()->UpdateScriptTexts();
  EXPECT_FALSE(text->IsShown());
}

}  // namespace
}  // namespace VYN::TEST
