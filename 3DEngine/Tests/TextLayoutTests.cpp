// The display font's chunk and the text parser: words, lines, tags,
// alignment, indents, sizes, symbols, full lines, scrolling, extents and
// malformed mark-up, laid out with a tiny font whose glyphs all advance 8
// texels (a space 4) on a 512 x 448 screen, where a texel is a pixel.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "3DEngine/Tests/Interface2DTestSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"

namespace VYN::TEST {
namespace {

using M3D::DISPLAY_FONT;
using M3D::TEXT_LAYOUT_INPUT;
using M3D::TEXT_PARSER;
using M3D::TEXT_WORD;

struct PLACED {
  float x;
  float y;
  int32_t count;
};

struct LAYOUT_CASE {
  const char* name;
  const char* text;
  float screenWidth;
  float right;
  float frame;  // width percentage, negative for none
  std::vector<PLACED> words;
};

class TextLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TEXT_PARSER::ClearSymbols();
    m_owner.font = &m_font.font;
    m_owner.base.left = 0.0f;
    m_owner.base.right = 100.0f;
    m_owner.base.top = 0.0f;
    m_owner.base.bottom = 100.0f;
    m_owner.base.screenWidth = 512.0f;
    m_owner.base.screenHeight = 448.0f;
  }
  void TearDown() override {
    TEXT_PARSER::ClearSymbols();
    TEXT_PARSER::ClearLayout();
  }
  std::vector<TEXT_WORD> Words() {
    std::vector<TEXT_WORD> out;
    for (int32_t i = 0; i < TEXT_PARSER::GetWorkspaceWordCount(); ++i) out.push_back(TEXT_PARSER::GetWorkspaceWord(i));
    return out;
  }
  std::string TextOf(const TEXT_WORD& word) {
    return TEXT_PARSER::GetWorkspaceText().substr(static_cast<size_t>(word.text), static_cast<size_t>(word.count));
  }
  TINY_FONT m_font;
  TEXT_OWNER_STUB m_owner;
};

// Anchored at the top, so that each first baseline lies at the ascent (9).
TEST_F(TextLayoutTest, LayoutCases) {
  const std::vector<LAYOUT_CASE> cases = {
      {"left words with one space", "AB CD", 512, 100, -1, {{0, 9, 2}, {20, 9, 2}}},
      {"two spaces widen the gap", "AB  CD", 512, 100, -1, {{0, 9, 2}, {24, 9, 2}}},
      {"centred word", "{P:C}AB", 512, 100, -1, {{42, 9, 2}}},
      {"right word", "{P:R}AB", 512, 100, -1, {{84, 9, 2}}},
      {"two paragraph tags leave a blank line", "A{P}{P}B", 512, 100, -1, {{0, 9, 1}, {0, 33, 1}}},
      {"a paragraph tag first leaves no blank line", "{P}A", 512, 100, -1, {{0, 9, 1}}},
      {"wrapped lines", "AAAA BBBB CCCC", 512, 100, -1, {{0, 9, 4}, {36, 9, 4}, {0, 21, 4}}},
      {"justified: wrapped lines spread, the last left",
       "{P:J}AAAA BBBB CCCC DDDD EEEE",
       512,
       100,
       -1,
       {{0, 9, 4}, {68, 9, 4}, {0, 21, 4}, {68, 21, 4}, {0, 33, 4}}},
      {"justified: a line ended by a paragraph tag stays left",
       "{P:J}AAAA BBBB CCCC DDDD{P}Z",
       512,
       100,
       -1,
       {{0, 9, 4}, {68, 9, 4}, {0, 21, 4}, {36, 21, 4}, {0, 33, 1}}},
      {"justified: a one-word line does not move", "{P:J}AAAAAAAAAAAA B", 512, 100, -1, {{0, 9, 12}, {0, 21, 1}}},
      {"a tag inside a word joins its halves", "AB{C:000255000}CD", 512, 100, -1, {{0, 9, 2}, {16, 9, 2}}},
      {"size in a half-width frame", "{S:50}AB", 512, 100, 50, {{0, 2.25f, 2}}},
      {"a frame scales the text", "AB", 512, 100, 50, {{0, 4.5f, 2}}},
      {"size without digits", "{S:}AB CD", 512, 100, -1, {{0, 0, 2}, {0, 0, 2}}},
      {"first-line indent", "{P:L:100}AAAA BBBB CCCC", 1024, 300, -1, {{102, 9, 4}, {174, 9, 4}, {0, 21, 4}}},
      {"no wrap keeps one line", "{P:LO}AAAA BBBB CCCC DDDD", 512, 100, -1,
       {{0, 9, 4}, {36, 9, 4}, {72, 9, 4}, {108, 9, 4}}},
      {"a word wider than the line is placed whole", "AAAAAAAAAAAAAAAA", 512, 100, -1, {{0, 9, 16}}},
      {"section sign is a space inside a word", "A\xA7" "B", 512, 100, -1, {{0, 9, 3}}},
  };
  for (const LAYOUT_CASE& c : cases) {
    SCOPED_TRACE(c.name);
    TEXT_PARSER parser(&m_owner);
    parser.SetAlignment(1);
    m_owner.text = c.text;
    m_owner.base.screenWidth = c.screenWidth;
    m_owner.base.right = c.right;
    m_owner.base.frameWidthPercent = c.frame;
    parser.Layout(nullptr);
    const std::vector<TEXT_WORD> words = Words();
    ASSERT_EQ(words.size(), c.words.size());
    for (size_t i = 0; i < words.size(); ++i) {
      EXPECT_NEAR(words[i].x, c.words[i].x, 1e-3f) << "word " << i;
      EXPECT_NEAR(words[i].y, c.words[i].y, 1e-3f) << "word " << i;
      EXPECT_EQ(words[i].count, c.words[i].count) << "word " << i;
    }
  }
}

TEST_F(TextLayoutTest, ColoursAndTheirCarryOver) {
  TEXT_PARSER parser(&m_owner);
  m_owner.text = "AB{C:000255000}CD{C:255000000:128}E";
  parser.Layout(nullptr);
  std::vector<TEXT_WORD> words = Words();
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[0].colour.value, 0xFFFFFFFFu);
  EXPECT_EQ(words[1].colour.value, 0xFF00FF00u);
  EXPECT_EQ(words[2].colour.value, 0x80FF0000u);
  EXPECT_EQ(TextOf(words[1]), "CD");
  // The colour set part-way carries over into the next pass.
  parser.Layout(nullptr);
  EXPECT_EQ(Words()[0].colour.value, 0x80FF0000u);
  // Alignment carries over too: a text without paragraph tags keeps it.
  m_owner.text = "{P:R}A";
  parser.Layout(nullptr);
  m_owner.text = "A";
  parser.Layout(nullptr);
  EXPECT_EQ(parser.GetAlignmentFlags(), TEXT_PARSER::ALIGN_RIGHT);
  EXPECT_NEAR(Words()[0].x, 92.0f, 1e-3f);
}

// A malformed tag ends the pass: lines completed before it stay, the line
// in progress gets no baseline, nothing is placed vertically, and a colour
// only changes when its whole value is valid.
TEST_F(TextLayoutTest, MalformedTagsEndThePass) {
  struct BAD {
    const char* text;
    size_t words;
  };
  const BAD cases[] = {{"{C:256000000}A", 0},    {"{C:25500000}A", 0},   {"{c:255000000}A", 0}, {"{X}A", 0},
                       {"A{P:Q}B", 1},           {"A{S:1x}B", 1},        {"A{S:12", 1},         {"A{P:L:1a}B", 1},
                       {"A{P}B{C:255000", 2}, {"{C:255000000:9}A", 0}, {"A{", 1},            {"{P:LO:5:}A", 0}};
  for (const BAD& c : cases) {
    SCOPED_TRACE(c.text);
    TEXT_PARSER parser(&m_owner);
    m_owner.text = c.text;
    parser.Layout(nullptr);
    EXPECT_EQ(Words().size(), c.words);
    EXPECT_EQ(parser.GetColor().value, 0xFFFFFFFFu);
  }
  // Completed lines keep their places.
  TEXT_PARSER parser(&m_owner);
  parser.SetAlignment(1);
  m_owner.text = "A{P}B{Q}";
  parser.Layout(nullptr);
  ASSERT_EQ(Words().size(), 2u);
  EXPECT_EQ(Words()[0].y, 9.0f);
  EXPECT_EQ(Words()[1].y, 0.0f);
}

// Digit runs saturate instead of overflowing.
TEST_F(TextLayoutTest, LongDigitRunsSaturate) {
  TEXT_PARSER parser(&m_owner);
  m_owner.text = "{S:99999999999999999999}A";
  parser.Layout(nullptr);
  ASSERT_EQ(Words().size(), 1u);
  EXPECT_EQ(Words()[0].size, 2147483647.0f);
  m_owner.text = "{P:L:99999999999999999999}A";
  parser.Layout(nullptr);
  ASSERT_EQ(Words().size(), 1u);
  EXPECT_GT(Words()[0].x, 0.0f);
}

TEST_F(TextLayoutTest, VerticalAnchorPlacesTheBlock) {
  TEXT_PARSER parser(&m_owner);
  m_owner.text = "A";
  // Extent: baseline 9, one line height (12) up: 12 pixels high.
  parser.Layout(nullptr);
  EXPECT_NEAR(Words()[0].y, 9.0f + 88.0f * 0.5f, 1e-3f);
  parser.SetAlignment(2);
  parser.Layout(nullptr);
  EXPECT_NEAR(Words()[0].y, 97.0f, 1e-3f);
  parser.SetAlignment(7);
  EXPECT_EQ(parser.GetAnchor(), 100.0f);
}

TEST_F(TextLayoutTest, SymbolsAreReplacedByTheirTextsOrPadGlyphs) {
  TEXT_PARSER::RegisterSymbol("@OK", "BTN 1");
  TEXT_PARSER::RegisterSymbol("@OK", "other");
  TEXT_PARSER::RegisterSymbol("", "never");
  TEXT_PARSER::RegisterSymbol("@RED", "{C:255000000}R");
  std::string text = "press @OK or @OK @RED";
  TEXT_PARSER::SubstituteSymbols(text);
  EXPECT_EQ(text, "press (A) or (A) {C:255000000}R");
  // Symbol texts are parsed like the rest.
  TEXT_PARSER parser(&m_owner);
  m_owner.text = "@RED";
  parser.Layout(nullptr);
  ASSERT_EQ(Words().size(), 1u);
  EXPECT_EQ(Words()[0].colour.value, 0xFFFF0000u);

  // With eleven symbols, symbol 1's text never lands in symbol 10's place.
  TEXT_PARSER::ClearSymbols();
  const char* names[] = {"#a", "#b", "#c", "#d", "#e", "#f", "#g", "#h", "#i", "#j", "#k"};
  for (int i = 0; i < 11; ++i) TEXT_PARSER::RegisterSymbol(names[i], ("T" + std::to_string(i)).c_str());
  text = "#k #b";
  TEXT_PARSER::SubstituteSymbols(text);
  EXPECT_EQ(text, "T10 T1");
}

// A script may give its symbols every frame: a name given again keeps its
// first text and takes no room, and the table holds MAX_SYMBOLS names at
// most (each further one warned), so that a game of any length keeps it
// bounded.
TEST_F(TextLayoutTest, TheSymbolTableStaysBounded) {
  WARNING_CAPTURE log;
  for (int i = 0; i < 5000; ++i) TEXT_PARSER::RegisterSymbol("@OK", ("BTN " + std::to_string(1 + i % 3)).c_str());
  EXPECT_EQ(TEXT_PARSER::GetSymbolCount(), 1);
  for (int i = 1; i < TEXT_PARSER::MAX_SYMBOLS + 10; ++i)
    TEXT_PARSER::RegisterSymbol(("<" + std::to_string(i) + ">").c_str(), "x");
  EXPECT_EQ(TEXT_PARSER::GetSymbolCount(), TEXT_PARSER::MAX_SYMBOLS);
  EXPECT_EQ(log.warnings.size(), 10u);
  std::string text = "@OK <1> <1023> <1024>";
  TEXT_PARSER::SubstituteSymbols(text);
  EXPECT_EQ(text, "(A) x x <1024>");
}

// Texts that name each other twice over grow without end; the substitution
// stops at the limit with a warning.
TEST_F(TextLayoutTest, SelfFeedingSymbolsStopAtTheLimit) {
  WARNING_CAPTURE log;
  TEXT_PARSER::RegisterSymbol("a", "x");
  for (int i = 1; i < 40; ++i) {
    const std::string name = "<" + std::to_string(i) + ">";
    const std::string inner = "Tontontontontontondusera" + std::to_string(i - 1);
    TEXT_PARSER::RegisterSymbol(name.c_str(), (inner + inner).c_str());
  }
  std::string text = "<39>";
  TEXT_PARSER::SubstituteSymbols(text);
  EXPECT_LE(text.size(), static_cast<size_t>(TEXT_PARSER::MAX_TEXT));
  EXPECT_EQ(log.warnings.size(), 1u);
}

// With no-wrap on, a line keeps 63 words; each further word is refused with
// two warnings, yet moves the pen; drawing stops after the 63rd.
TEST_F(TextLayoutTest, SixtyThreeWordsALine) {
  WARNING_CAPTURE log;
  std::string text = "{P:LO}";
  for (int i = 0; i < 70; ++i) text += "a ";
  text += "{P}b";
  m_owner.text = text;
  TEXT_PARSER parser(&m_owner);
  parser.Layout(nullptr);
  ASSERT_EQ(TEXT_PARSER::GetWorkspaceLineCount(), 2);
  EXPECT_EQ(TEXT_PARSER::GetWorkspaceLine(0).count, 63);
  EXPECT_EQ(log.warnings.size(), 14u);
  EXPECT_EQ(parser.GetCharCount(), 64);
  int32_t visited = 0;
  parser.BeginWords();
  do {
    ASSERT_NE(parser.GetCurrentWord(), nullptr);
    ++visited;
  } while (parser.NextWord());
  EXPECT_EQ(visited, 64);

  // A refused word still moves the pen: the next line's neighbour shows it.
  log.warnings.clear();
  text = "{P:LO}";
  for (int i = 0; i < 64; ++i) text += "a ";
  text += "{P:LO}";
  m_owner.text = text + "b";
  parser.Layout(nullptr);
  EXPECT_EQ(log.warnings.size(), 2u);
}

TEST_F(TextLayoutTest, EmptyTextsAndMissingFontGiveNothing) {
  TEXT_PARSER parser(&m_owner);
  for (const char* text : {"", "    ", "{P}{S:50}"}) {
    SCOPED_TRACE(text);
    m_owner.text = text;
    float l = -1, r = -1, t = -1, b = -1;
    EXPECT_FALSE(parser.GetBounds(nullptr, l, r, t, b, false, true));
    EXPECT_EQ(l, -1.0f);
    EXPECT_FALSE(parser.IsOverflowing(nullptr));
    EXPECT_EQ(parser.GetCharCount(), 0);
    parser.BeginWords();
    EXPECT_EQ(parser.GetCurrentWord(), nullptr);
    EXPECT_FALSE(parser.NextWord());
  }
  m_owner.text = "AB";
  m_owner.font = nullptr;
  EXPECT_EQ(parser.GetLineCount(), 0);
  EXPECT_EQ(parser.GetCharCount(), 0);
}

// 30 one-letter paragraphs in a rectangle 60 high: the extent is 360 high,
// 300 more than the rectangle, so each scroll moves the anchor by 10.
TEST_F(TextLayoutTest, ScrollingMovesTheAnchorByOverflow) {
  std::string text = "A";
  for (int i = 1; i < 30; ++i) text += "{P}A";
  m_owner.text = text;
  m_owner.base.bottom = 60.0f;
  TEXT_PARSER parser(&m_owner);
  parser.SetAlignment(1);
  EXPECT_TRUE(parser.IsOverflowing(nullptr));
  EXPECT_EQ(parser.GetLineCount(), 30);
  parser.ScrollDown(nullptr);
  EXPECT_FLOAT_EQ(parser.GetAnchor(), 10.0f);
  for (int i = 0; i < 12; ++i) parser.ScrollDown(nullptr);
  EXPECT_FLOAT_EQ(parser.GetAnchor(), 100.0f);
  parser.SetScrollSpeed(2.0f);
  parser.ScrollUp(nullptr);
  EXPECT_FLOAT_EQ(parser.GetAnchor(), 80.0f);
  // Bounds are clipped to the rectangle.
  float l, r, t, b;
  ASSERT_TRUE(parser.GetBounds(nullptr, l, r, t, b, true, true));
  EXPECT_FLOAT_EQ(t, 0.0f);
  EXPECT_NEAR(b, 60.0f * 100.0f / 448.0f, 1e-4f);
  EXPECT_NEAR(r, 8.0f * 100.0f / 512.0f, 1e-4f);
  // A text that fits does not scroll.
  m_owner.text = "A";
  parser.SetAnchor(50.0f);
  parser.ScrollDown(nullptr);
  EXPECT_EQ(parser.GetAnchor(), 50.0f);
  parser.SetAnchorIfOverflowing(nullptr, 0.0f);
  EXPECT_EQ(parser.GetAnchor(), 50.0f);
  m_owner.text = text;
  parser.SetAnchorIfOverflowing(nullptr, 0.0f);
  EXPECT_EQ(parser.GetAnchor(), 0.0f);
}

// Negative spacing tightens every advance and widens the extent.
TEST_F(TextLayoutTest, NegativeSpacingTightensAndWidens) {
  m_font.font.SetSpacing(-1.0f);
  TEXT_PARSER parser(&m_owner);
  parser.SetAlignment(1);
  m_owner.text = "AB";
  parser.Layout(nullptr);
  ASSERT_EQ(Words().size(), 1u);
  EXPECT_FLOAT_EQ(Words()[0].width, 14.0f);
  float l, r, t, b;
  ASSERT_TRUE(parser.ComputeExtent(l, r, t, b));
  EXPECT_FLOAT_EQ(l, -1.0f);
  EXPECT_FLOAT_EQ(r, 15.0f);
  EXPECT_FLOAT_EQ(t, -4.0f);
  EXPECT_FLOAT_EQ(b, 10.0f);
}

// A parser laid out once with the font measures again with what the font
// says after a change of a glyph, the space width, the spacing or the
// ascent, and with another font.
TEST_F(TextLayoutTest, FontChangesReachTheNextPass) {
  TINY_FONT narrow;
  for (int32_t i = 0; i < KCORE::DISPLAY_FONT_DATA::GLYPH_COUNT; ++i) narrow.font.SetGlyph(i, 0, 4, 0, 9, 0);
  struct CASE {
    const char* name;
    std::function<void()> change;
    float widthAB, xC, baseline;
  };
  const std::vector<CASE> cases = {
      {"a wider glyph", [&] { m_font.font.SetGlyph('A' - 33, 0, 10, 0, 9, 0); }, 19.0f, 23.0f, 9.0f},
      {"a wider space", [&] { m_font.font.SetSpaceWidth(24); }, 16.0f, 24.0f, 9.0f},
      {"spacing", [&] { m_font.font.SetSpacing(1.0f); }, 18.0f, 22.0f, 9.0f},
      {"a taller glyph", [&] { m_font.font.SetGlyph('Z' - 33, 0, 7, 0, 14, 0); }, 16.0f, 20.0f, 14.0f},
      {"another font", [&] { m_owner.font = &narrow.font; }, 10.0f, 14.0f, 9.0f},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    FillTinyFont(m_font.font);
    m_owner.font = &m_font.font;
    TEXT_PARSER parser(&m_owner);
    parser.SetAlignment(1);
    m_owner.text = "AB C";
    parser.Layout(nullptr);
    ASSERT_EQ(Words().size(), 2u);
    EXPECT_FLOAT_EQ(Words()[0].width, 16.0f);
    EXPECT_FLOAT_EQ(Words()[1].x, 20.0f);
    c.change();
    parser.Layout(nullptr);
    ASSERT_EQ(Words().size(), 2u);
    EXPECT_FLOAT_EQ(Words()[0].width, c.widthAB);
    EXPECT_FLOAT_EQ(Words()[1].x, c.xC);
    EXPECT_FLOAT_EQ(Words()[0].y, c.baseline);
  }
}

// ---------------------------------------------------------------- the font

std::vector<uint8_t> FontChunk(int32_t version, float spacing) {
  KCORE::MEM_STREAM out(0);
  out.PutInt(30);
  out.PutInt(14);
  for (int32_t i = 0; i < 223; ++i) {
    out.PutInt(i);
    out.PutInt(i + 5);
    out.PutInt(i == 100 ? 10 : 0);
    out.PutInt(i == 100 ? 25 : 3);
    out.PutInt(i == 100 ? 2 : -1);
  }
  out.PutInt(2001);
  out.PutInt(-1);
  if (version == 4) out.PutFloat(spacing);
  return std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetSize());
}

TEST(DisplayFontTest, ChunkVersionsAndShortChunks) {
  for (int32_t version : {3, 4}) {
    SCOPED_TRACE(version);
    std::vector<uint8_t> bytes = FontChunk(version, -1.0f);
    ASSERT_EQ(bytes.size(), static_cast<size_t>(version == 3 ? DISPLAY_FONT::CHUNK_BYTES_V3
                                                              : DISPLAY_FONT::CHUNK_BYTES_V4));
    DISPLAY_FONT font(DISPLAY_FONT::GetClassDescriptor(), nullptr);
    font.SetSpacing(5.0f);
    KCORE::MEM_STREAM in(bytes.data(), static_cast<int32_t>(bytes.size()));
    ASSERT_TRUE(font.ReadBody(in, version));
    EXPECT_EQ(font.GetSpaceWidth(), 30);
    EXPECT_EQ(font.GetLineHeight(), 14);
    EXPECT_EQ(font.GetGlyph(7).right, 12);
    EXPECT_EQ(font.GetSpacing(), version == 3 ? 0.0f : -1.0f);
    // The tallest glyph: rows 10 to 25, lift 2.
    EXPECT_EQ(font.GetAscent(), 17);
    // A negative object id: no material.
    EXPECT_TRUE(font.GetMaterial().IsNull());
    KCORE::MEM_STREAM written(0);
    font.WriteBody(written, version);
    EXPECT_EQ(std::vector<uint8_t>(written.GetBuffer(), written.GetBuffer() + written.GetSize()), bytes);

    // One byte short: refused, warned, nothing changed.
    WARNING_CAPTURE log;
    DISPLAY_FONT other(DISPLAY_FONT::GetClassDescriptor(), nullptr);
    KCORE::MEM_STREAM cut(bytes.data(), static_cast<int32_t>(bytes.size()) - 1);
    EXPECT_FALSE(other.ReadBody(cut, version));
    EXPECT_EQ(other.GetSpaceWidth(), 0);
    EXPECT_EQ(log.warnings.size(), 1u);
  }
}

TEST(DisplayFontTest, ScriptMethods) {
  DISPLAY_FONT font(DISPLAY_FONT::GetClassDescriptor(), nullptr);
  font.SetLineHeight(20);
  font.SetSpaceWidth(9);
  int32_t value = 0;
  font.CallMethod(16, nullptr, &value);
  EXPECT_EQ(value, 20);
  font.CallMethod(17, nullptr, &value);
  EXPECT_EQ(value, 9);
  const float spacing = 2.5f;
  font.CallMethod(18, &spacing, nullptr);
  EXPECT_EQ(font.GetSpacing(), 2.5f);
  const int32_t height = 33;
  font.CallMethod(19, &height, nullptr);
  EXPECT_EQ(font.GetLineHeight(), 33);
}

}  // namespace
}  // namespace VYN::TEST
