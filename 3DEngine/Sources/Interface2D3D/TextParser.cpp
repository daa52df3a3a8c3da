/*
 * Turns marked-up text into positioned words through a single cursor that moves once over a shared
 * copy of the text. A pass copies the owner's text, substitutes symbols, then alternates between
 * measuring words and applying tags; each finished line gets its baseline and horizontal
 * alignment, and the whole block is shifted vertically at the end. The queries, scrolling and word
 * iteration read the words and lines that the last pass left. Because that storage is common to
 * the parsers while the rectangle, scales and font are kept per parser, results must be read
 * before another parser runs its pass.
 */
#include "3DEngine/Sources/Interface2D3D/TextParser.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "3DEngine/Sources/Interface2D3D/DisplayFont.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/PadButtonGlyph.h"
#include "KernelCore/Sources/Tools/VynString.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

// The three parts belong together: words hold offsets into the text and lines hold index ranges
// into the words. Indices stay right when a vector grows and moves its elements, where pointers
// would not.
struct TEXT_WORKSPACE {
  std::string text;
  std::vector<TEXT_WORD> words;
  std::vector<TEXT_LINE> lines;
};

// Built on first use and not deleted, so references to it stay good until the process ends. The
// reserved sizes are only a starting capacity; longer texts grow the arrays.
TEXT_WORKSPACE& Workspace() {
  static auto* workspace = [] {
    auto* w = new TEXT_WORKSPACE();
    w->words.reserve(370);
    w->lines.reserve(150);
    return w;
  }();
  return *workspace;
}

// Parallel arrays: names[j] is replaced by texts[j], so both must grow and empty together.
struct TEXT_SYMBOLS {
  std::vector<std::string> names;
  std::vector<std::string> texts;
};

TEXT_SYMBOLS& Symbols() {
  static auto* symbols = new TEXT_SYMBOLS();
  return *symbols;
}

// Marks the place of a found name, with the symbol's index written after it, until the second loop
// of SubstituteSymbols puts the text in.
const char kSymbolPlaceholder[] = "Tontontontontontondusera";

// Every occurrence of what in text replaced by with, scanning left to right
// and going on after each insertion; false when the result would pass the
// size limit (the text is then left as it stood before this replacement).
bool ReplaceEvery(std::string& text, const std::string& what, const std::string& with) {
  // An empty name would be found at every position without moving forward, so it is treated as
  // nothing to do.
  if (what.empty()) return true;
  size_t at = text.find(what);
  if (at == std::string::npos) return true;
  std::string out;
  size_t from = 0;
  while (at != std::string::npos) {
    out.append(text, from, at - from);
    out.append(with);
    // Tested after each insertion, so a short name with a long text cannot build a huge string
    // before the limit is noticed.
    if (out.size() > static_cast<size_t>(TEXT_PARSER::MAX_TEXT)) return false;
    // Going on behind the match keeps matches from overlapping: "aa" replaced by "b" in "aaa"
    // gives "ba".
    from = at + what.size();
    at = text.find(what, from);
  }
  out.append(text, from, std::string::npos);
  if (out.size() > static_cast<size_t>(TEXT_PARSER::MAX_TEXT)) return false;
  text.swap(out);
  return true;
}

}  // namespace

// Converting a float outside the 32-bit range to an integer is undefined in C++, so NaN and both
// ends are handled before the cast. 2147483520 is the largest float below 2^31; from there on the
// result is INT32_MAX.
int32_t TruncatePixels(float value) {
  if (!(value == value)) return 0;
  if (value >= 2147483520.0f) return INT32_MAX;
  if (value <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// ---------------------------------------------------------------- symbols

void TEXT_PARSER::RegisterSymbol(const char* name, const char* text) {
  if (name == nullptr) name = "";
  TEXT_SYMBOLS& symbols = Symbols();
  // The first text a name was given is the one substituted: the name given
  // again changes nothing, and takes no room (a script may give it every
  // frame).
  if (std::find(symbols.names.begin(), symbols.names.end(), name) != symbols.names.end()) return;
  // Tested after the search for a known name, so giving a registered name again to a full table
  // stays silent.
  if (symbols.names.size() >= static_cast<size_t>(MAX_SYMBOLS)) {
    LogWarning("TEXT_PARSER : %d symbols already; \"%s\" is not registered", MAX_SYMBOLS, name);
    return;
  }
  const char* glyph = PadButtonGlyph(text != nullptr ? text : "");
  symbols.names.emplace_back(name);
  symbols.texts.emplace_back(glyph != nullptr ? glyph : (text != nullptr ? text : ""));
}

void TEXT_PARSER::RegisterSymbol(const VYN_STRING& name, const VYN_STRING& text) {
  RegisterSymbol(name.GetBuffer() != nullptr ? name.GetBuffer() : "",
                 text.GetBuffer() != nullptr ? text.GetBuffer() : "");
}

void TEXT_PARSER::ClearSymbols() {
  Symbols().names.clear();
  Symbols().texts.clear();
}

int32_t TEXT_PARSER::GetSymbolCount() { return static_cast<int32_t>(Symbols().names.size()); }

// Works in two rounds so that a text put in for one symbol is not searched for the names of
// others. Names go in registration order, so an earlier name wins: with "AB" registered before
// "ABC", the text "ABC" becomes the first symbol's text followed by "C".
void TEXT_PARSER::SubstituteSymbols(std::string& text) {
  const TEXT_SYMBOLS& symbols = Symbols();
  const size_t n = symbols.names.size();
  if (n == 0) return;
  for (size_t j = 0; j < n; ++j) {
    if (!ReplaceEvery(text, symbols.names[j], kSymbolPlaceholder + std::to_string(j))) {
      LogWarning("TEXT_PARSER : text longer than %d bytes after its symbols; substitution stopped", MAX_TEXT);
      return;
    }
  }
  // Runs from the highest index down because the marker for 1 is also the beginning of the marker
  // for 12. Going upwards, symbol 1 would take the front of it and leave a stray "2".
  for (size_t j = n; j-- > 0;) {
    if (!ReplaceEvery(text, kSymbolPlaceholder + std::to_string(j), symbols.texts[j])) {
      LogWarning("TEXT_PARSER : text longer than %d bytes after its symbols; substitution stopped", MAX_TEXT);
      return;
    }
  }
}

// ---------------------------------------------------------------- workspace

void TEXT_PARSER::ClearLayout() {
  TEXT_WORKSPACE& w = Workspace();
  w.words.clear();
  w.lines.clear();
}

const std::string& TEXT_PARSER::GetWorkspaceText() { return Workspace().text; }
int32_t TEXT_PARSER::GetWorkspaceLineCount() { return static_cast<int32_t>(Workspace().lines.size()); }
// The index is not checked here or in the word accessor below; it must lie in [0, count).
const TEXT_LINE& TEXT_PARSER::GetWorkspaceLine(int32_t i) { return Workspace().lines[static_cast<size_t>(i)]; }
const TEXT_WORD& TEXT_PARSER::GetWorkspaceWord(int32_t i) { return Workspace().words[static_cast<size_t>(i)]; }
int32_t TEXT_PARSER::GetWorkspaceWordCount() { return static_cast<int32_t>(Workspace().words.size()); }

// The new line starts at the current end of the words with none of its own. Words are only
// appended at the end, so the range of a line stays contiguous while it fills.
void TEXT_PARSER::AppendLine() {
  TEXT_WORKSPACE& w = Workspace();
  w.lines.push_back(TEXT_LINE{static_cast<int32_t>(w.words.size()), 0});
}

// ---------------------------------------------------------------- settings

void TEXT_PARSER::SetAlignment(int32_t type) {
  if (type == 0) m_anchor = 50.0f;
  if (type == 1) m_anchor = 0.0f;
  if (type == 2) m_anchor = 100.0f;
}

// ---------------------------------------------------------------- the pass

float TEXT_PARSER::Advance(uint8_t code) const { return m_advances[code] * m_size * m_sx * 0.01f; }

// The advances are kept in texels, without size or screen scale, so a change of either needs no
// new table. Only another font or a new change stamp rebuilds it.
void TEXT_PARSER::TakeFontMetrics(const DISPLAY_FONT& font) {
  if (&font == m_metricsFont && font.GetChangeStamp() == m_metricsStamp) return;
  m_metricsFont = &font;
  m_metricsStamp = font.GetChangeStamp();
  m_spacing = font.GetSpacing();
  m_spaceAdvance = static_cast<float>(font.GetSpaceWidth()) / 3.0f;
  // Characters without a glyph (1 to 32 and 0xA7) advance by a space.
  for (int32_t c = 0; c < 256; ++c) {
    if (c >= KCORE::DISPLAY_FONT_DATA::FIRST_CODE && c != 0xA7) {
      const KCORE::FONT_GLYPH& g = font.GetGlyph(c - KCORE::DISPLAY_FONT_DATA::FIRST_CODE);
      // Both edges belong to the glyph, hence the + 1: edges 10 and 19 make 10 texels, plus the
      // spacing. The subtraction is done in 64 bits so that extreme edges cannot overflow.
      m_advances[c] = static_cast<float>(int64_t{g.right} - g.left + 1) + m_spacing;
    } else {
      m_advances[c] = m_spaceAdvance;
    }
  }
  m_ascent = font.GetAscent();
}

void TEXT_PARSER::Layout(const VIEWPORT* frame) {
  TEXT_LAYOUT_INPUT input;
  if (m_owner == nullptr || !m_owner->GetLayoutInput(frame, &input)) {
    ClearLayout();
    Workspace().text.clear();
    m_lastPlaced = -1;
    // Without a font in the input, ComputeExtent reports failure, so the queries do not measure
    // against the rectangle of an earlier pass.
    m_input = TEXT_LAYOUT_INPUT();
    return;
  }
  LayoutInput(input);
}

void TEXT_PARSER::LayoutInput(const TEXT_LAYOUT_INPUT& input) {
  TEXT_WORKSPACE& w = Workspace();
  // 1. A fresh workspace with the substituted copy of the text.
  ClearLayout();
  m_lastPlaced = -1;
  m_input = input;
  if (input.text != nullptr && input.length > 0)
    w.text.assign(input.text, static_cast<size_t>(input.length));
  else
    w.text.clear();
  if (input.font == nullptr) return;
  SubstituteSymbols(w.text);
  // The text now lives in the workspace; the caller's pointer is dropped so that it is not kept
  // beyond the pass.
  m_input.text = nullptr;

  m_sx = input.screenWidth / 512.0f;
  m_sy = input.screenHeight / 448.0f;
  TakeFontMetrics(*input.font);

  // 2. Reset.
  m_size = input.frameWidthPercent >= 0.0f ? input.frameWidthPercent : 100.0f;
  m_indent = 0;
  m_cursor = 0;
  m_firstLinePending = true;
  m_newLinePending = true;
  m_lineEmpty = true;
  m_lastLine = false;
  m_baseline = input.top;

  const char* text = w.text.c_str();
  const int32_t length = static_cast<int32_t>(w.text.size());
  float pen = input.left;
  for (;;) {
    // 3. The spaces before the word.
    int32_t spaces = 0;
    while (m_cursor < length && text[m_cursor] == ' ') {
      ++m_cursor;
      ++spaces;
    }
    // 4. End of the text.
    if (m_cursor >= length) break;
    // 5, 6. The word up to a space, a tag or the end.
    TEXT_WORD word{m_cursor, 0.0f, 0, 0.0f, 0.0f, m_size, m_colour};
    while (m_cursor < length && text[m_cursor] != ' ' && text[m_cursor] != '{') {
      word.width += Advance(static_cast<uint8_t>(text[m_cursor]));
      ++word.count;
      ++m_cursor;
    }
    // 7. Placed unless empty.
    if (word.count > 0) {
      // The first word of a paragraph is placed without a width test, and the spaces before it are
      // dropped. A word wider than the rectangle therefore sticks out instead of wrapping without
      // end.
      if (m_newLinePending) {
        AppendLine();
        word.x = input.left + static_cast<float>(m_indent);
        m_newLinePending = false;
      } else {
        word.x = pen + static_cast<float>(spaces) * m_spaceAdvance * m_size * m_sx / 100.0f;
        // FinishLine works on the last line in the list, so it must run before AppendLine. The
        // wrapped word starts at the left edge, without the paragraph's indent or the spaces
        // before it.
        if (word.x + word.width > input.right && !m_noWrap) {
          FinishLine();
          AppendLine();
          word.x = input.left;
        }
      }
      pen = word.x + word.width;
      TEXT_LINE& line = w.lines.back();
      if (line.count >= MAX_LINE_WORDS) {
        LogBareWarning();
        LogBareWarning();
      } else {
        w.words.push_back(word);
        ++line.count;
        m_lastPlaced = static_cast<int32_t>(w.words.size()) - 1;
      }
      m_lineEmpty = false;
    }
    // 8. Tags.
    while (m_cursor < length && text[m_cursor] == '{') {
      if (!ParseTag()) return;
    }
  }
  // 10. End of the text.
  m_lastLine = true;
  FinishLine();
  PlaceVertically();
}

// Reads up to one of the stop characters and leaves the cursor on it; reaching the end of the text
// first is a failure. An empty run counts as 0. The value saturates, so 99999999999 reads as
// 2147483647, and the 64-bit product cannot overflow on the way.
bool TEXT_PARSER::ReadDigits(const char* stops, int32_t& value) {
  const std::string& text = Workspace().text;
  const int32_t length = static_cast<int32_t>(text.size());
  int64_t n = 0;
  while (m_cursor < length && std::strchr(stops, text[m_cursor]) == nullptr) {
    const char c = text[m_cursor];
    if (c < '0' || c > '9') return false;
    n = std::min<int64_t>(n * 10 + (c - '0'), INT32_MAX);
    ++m_cursor;
  }
  if (m_cursor >= length) return false;
  value = static_cast<int32_t>(n);
  return true;
}

bool TEXT_PARSER::ParseColor() {
  const std::string& text = Workspace().text;
  const int32_t length = static_cast<int32_t>(text.size());
  // Exactly three digits, so leading zeros are required: "255128000" is red 255, green 128, blue
  // 0. The cursor moves only past an accepted group.
  auto group = [&](int32_t& out) {
    if (m_cursor + 3 > length) return false;
    int32_t v = 0;
    for (int32_t i = 0; i < 3; ++i) {
      const char c = text[static_cast<size_t>(m_cursor + i)];
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    if (v > 255) return false;
    m_cursor += 3;
    out = v;
    return true;
  };
  if (m_cursor >= length || text[m_cursor] != ':') return false;
  ++m_cursor;
  // Alpha starts at 255 for each tag, so a colour without an alpha group is opaque whatever the
  // previous one was.
  int32_t r = 0, g = 0, b = 0, a = 255;
  if (!group(r) || !group(g) || !group(b)) return false;
  if (m_cursor < length && text[m_cursor] == ':') {
    ++m_cursor;
    if (!group(a)) return false;
  }
  m_colour = COLOR(static_cast<uint8_t>(a), static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b));
  return true;
}

// Entered with the cursor on the opening brace; on success it stands just behind the closing one.
// On false the caller abandons the pass, so the cursor is not put back.
bool TEXT_PARSER::ParseTag() {
  const std::string& text = Workspace().text;
  const int32_t length = static_cast<int32_t>(text.size());
  ++m_cursor;  // the brace
  if (m_cursor >= length) return false;
  const char letter = text[m_cursor++];
  switch (letter) {
    case 'C':
      if (!ParseColor()) return false;
      break;
    case 'P': {
      // The line that ends a paragraph is not stretched. This and FinishLine must come before the
      // resets below, since the closing line still needs the old alignment and its not-empty
      // state.
      if (m_alignment == ALIGN_JUSTIFY) m_alignment = ALIGN_LEFT;
      FinishLine();
      m_newLinePending = true;
      m_noWrap = false;
      m_lineEmpty = true;
      m_alignment = ALIGN_NONE;
      if (m_cursor < length && text[m_cursor] == ':') {
        ++m_cursor;
        if (m_cursor >= length) return false;
        switch (text[m_cursor++]) {
          case 'L': m_alignment = ALIGN_LEFT; break;
          case 'R': m_alignment = ALIGN_RIGHT; break;
          case 'C': m_alignment = ALIGN_CENTRE; break;
          case 'J': m_alignment = ALIGN_JUSTIFY; break;
          default: return false;
        }
        if (m_cursor < length && text[m_cursor] == 'O') {
          m_noWrap = true;
          ++m_cursor;
        }
        m_indent = 0;
        if (m_cursor < length && text[m_cursor] == ':') {
          ++m_cursor;
          int32_t n = 0;
          if (!ReadDigits(":}", n)) return false;
          // Thousandths of the screen width: n = 100 on a screen 640 wide indents by 64 pixels.
          // The 64-bit product and the clamp keep a saturated n in range.
          const int64_t indent = int64_t{n} * static_cast<int64_t>(m_input.screenWidth) / 1000;
          m_indent = static_cast<int32_t>(std::min<int64_t>(indent, INT32_MAX));
        }
      }
      break;
    }
    case 'S': {
      if (m_cursor >= length || text[m_cursor] != ':') return false;
      ++m_cursor;
      int32_t n = 0;
      if (!ReadDigits("}", n)) return false;
      m_size = static_cast<float>(n);
      // With a frame the two percentages multiply: {S:80} in a frame at 50 gives size 40.
      if (m_input.frameWidthPercent >= 0.0f) m_size = static_cast<float>(n) * m_input.frameWidthPercent / 100.0f;
      break;
    }
    default: return false;
  }
  if (m_cursor >= length || text[m_cursor] != '}') return false;
  ++m_cursor;
  return true;
}

// Closes the line being filled: moves the baseline, gives it to the line's words and shifts them
// sideways. Called on a wrap, at a new paragraph and at the end of the text.
void TEXT_PARSER::FinishLine() {
  const DISPLAY_FONT* font = m_input.font;
  if (font == nullptr) return;
  // 1, 2. The baseline.
  if (m_firstLinePending) {
    // New paragraphs before the first word take no height.
    if (m_lineEmpty) return;
    m_baseline = m_input.top + m_size * m_sy * static_cast<float>(m_ascent) / 100.0f;
    m_firstLinePending = false;
  } else {
    // Also reached with an empty line, so {P}{P} between words leaves one blank line of height,
    // although no TEXT_LINE is made for it. The height uses the size in force at the time of the
    // call.
    m_baseline += static_cast<float>(font->GetLineHeight()) * m_size * m_sy / 100.0f;
  }
  // 3. The words of the last line.
  TEXT_WORKSPACE& w = Workspace();
  if (m_lineEmpty || w.lines.empty()) return;
  const TEXT_LINE& line = w.lines.back();
  if (line.count == 0) return;
  TEXT_WORD* words = w.words.data() + line.first;
  for (int32_t i = 0; i < line.count; ++i) words[i].y = m_baseline;
  // 4. Horizontal alignment.
  if (m_alignment == ALIGN_LEFT || m_alignment == ALIGN_NONE) return;
  if (m_lastLine && (m_alignment & ALIGN_JUSTIFY) != 0) return;
  const TEXT_WORD& last = words[line.count - 1];
  // Room left of the right edge: edge 500 and a last word at 380 with width 70 leave 50. It is
  // negative for a line that is too wide, which then shifts to the left.
  float free = m_input.right - (last.x + last.width);
  // With negative spacing a glyph is wider than its advance, so the last one reaches beyond the
  // measured width and the room shrinks by that much.
  if (m_spacing < 0.0f) free += m_spacing * m_sx;
  if ((m_alignment & ALIGN_RIGHT) != 0) {
    for (int32_t i = 0; i < line.count; ++i) words[i].x += free;
  } else if ((m_alignment & ALIGN_JUSTIFY) != 0) {
    // The room is shared between the gaps: 50 pixels over three words move them by 0, 25 and 50. A
    // single word has no gap, and the division would be by zero.
    if (line.count >= 2)
      for (int32_t i = 0; i < line.count; ++i)
        words[i].x += free * static_cast<float>(i) / static_cast<float>(line.count - 1);
  } else if ((m_alignment & ALIGN_CENTRE) != 0) {
    for (int32_t i = 0; i < line.count; ++i) words[i].x += free * 0.5f;
  }
}

// Each word counts as a box from its baseline up by one line height at the word's own size. The
// outputs are written only when the result is true.
bool TEXT_PARSER::ComputeExtent(float& left, float& right, float& top, float& bottom) const {
  const TEXT_WORKSPACE& w = Workspace();
  if (w.lines.empty() || w.words.empty() || m_input.font == nullptr) return false;
  const float lineHeight = static_cast<float>(m_input.font->GetLineHeight());
  bool first = true;
  for (const TEXT_WORD& word : w.words) {
    const float l = word.x, r = word.x + word.width;
    const float t = word.y - lineHeight * word.size / 100.0f * m_sy, b = word.y;
    if (first) {
      left = l, right = r, top = t, bottom = b;
      first = false;
    } else {
      left = std::min(left, l), right = std::max(right, r), top = std::min(top, t), bottom = std::max(bottom, b);
    }
  }
  // Negative spacing lets glyphs reach past their measured boxes, so the extent grows on all four
  // sides.
  if (m_spacing < 0.0f) {
    left += m_spacing * m_sx;
    right -= m_spacing * m_sx;
    top += m_spacing * m_sy;
    bottom -= m_spacing * m_sy;
  }
  return true;
}

// Shifts the block by the anchor's share of the free height: 200 pixels for a text of 120 at
// anchor 50 moves it down by 40. For a text of 300 the free height is -100 and it moves up by 50,
// which is how the anchor scrolls a text that is too tall.
void TEXT_PARSER::PlaceVertically() {
  TEXT_WORKSPACE& w = Workspace();
  float left = 0, right = 0, top = 0, bottom = 0;
  if (!ComputeExtent(left, right, top, bottom)) return;
  const float offset = ((m_input.bottom - m_input.top) - (bottom - top)) * m_anchor * 0.01f;
  for (TEXT_WORD& word : w.words) word.y += offset;
}

// ---------------------------------------------------------------- queries

int32_t TEXT_PARSER::GetCharCount() const {
  int32_t count = 0;
  for (const TEXT_WORD& word : Workspace().words) count += word.count;
  return count;
}

void TEXT_PARSER::BeginWords() {
  if (Workspace().lines.empty()) return;
  m_iterLine = 0;
  m_iterWord = 0;
}

// Null outside the words. The pointer leads into the shared array, so it must not be kept across
// another pass or ClearLayout.
const TEXT_WORD* TEXT_PARSER::GetCurrentWord() const {
  const TEXT_WORKSPACE& w = Workspace();
  if (w.lines.empty() || m_iterLine < 0 || m_iterLine >= static_cast<int32_t>(w.lines.size())) return nullptr;
  const TEXT_LINE& line = w.lines[static_cast<size_t>(m_iterLine)];
  if (m_iterWord < 0 || m_iterWord >= line.count) return nullptr;
  return &w.words[static_cast<size_t>(line.first + m_iterWord)];
}

bool TEXT_PARSER::NextWord() {
  const TEXT_WORKSPACE& w = Workspace();
  if (w.lines.empty() || m_iterLine < 0 || m_iterLine >= static_cast<int32_t>(w.lines.size())) return false;
  const TEXT_LINE* line = &w.lines[static_cast<size_t>(m_iterLine)];
  // On the last placed word the position stays, so GetCurrentWord still returns that word after a
  // false.
  if (line->first + m_iterWord == m_lastPlaced) return false;
  if (++m_iterWord < line->count) return true;
  // The next line that holds a word.
  while (++m_iterLine < static_cast<int32_t>(w.lines.size())) {
    m_iterWord = 0;
    if (w.lines[static_cast<size_t>(m_iterLine)].count > 0) return true;
  }
  return false;
}

// Replaces the shared workspace like any pass, so words being iterated are lost.
int32_t TEXT_PARSER::GetLineCount() {
  Layout(nullptr);
  return GetWorkspaceLineCount();
}

void TEXT_PARSER::Scroll(const VIEWPORT* frame, float direction) {
  Layout(frame);
  float left = 0, right = 0, top = 0, bottom = 0;
  if (!ComputeExtent(left, right, top, bottom)) return;
  const int64_t extentTop = TruncatePixels(top), extentBottom = TruncatePixels(bottom);
  const int64_t rectTop = TruncatePixels(m_input.top), rectBottom = TruncatePixels(m_input.bottom);
  if (extentTop >= rectTop && extentBottom <= rectBottom) return;
  const int64_t overflow = (extentBottom - extentTop) - (rectBottom - rectTop);
  // A text displaced without being taller than its rectangle has nothing
  // to scroll through.
  if (overflow <= 0) return;
  // The anchor is a percentage of the overflow, so dividing by the overflow makes a step equally
  // long for every text: at speed 1 an overflow of 300 gives 10 percent, which is 30 pixels. The
  // words already placed do not move; the next pass applies the new anchor.
  const float step = m_scrollSpeed * 3000.0f / static_cast<float>(overflow);
  m_anchor = std::clamp(m_anchor + direction * step, 0.0f, 100.0f);
}

void TEXT_PARSER::ScrollUp(const VIEWPORT* frame) { Scroll(frame, -1.0f); }
void TEXT_PARSER::ScrollDown(const VIEWPORT* frame) { Scroll(frame, 1.0f); }

void TEXT_PARSER::SetAnchorIfOverflowing(const VIEWPORT* frame, float anchor) {
  Layout(frame);
  float left = 0, right = 0, top = 0, bottom = 0;
  if (!ComputeExtent(left, right, top, bottom)) return;
  // Changes only the anchor; the workspace keeps the placement made with the old one until the
  // next pass.
  if (top < m_input.top || bottom > m_input.bottom) m_anchor = anchor;
}

bool TEXT_PARSER::IsOverflowing(const VIEWPORT* frame) {
  Layout(frame);
  float left = 0, right = 0, top = 0, bottom = 0;
  if (!ComputeExtent(left, right, top, bottom)) return false;
  // The tenth of a pixel of tolerance keeps rounding in the float sums from counting as overflow.
  return left < m_input.left - 0.1f || right > m_input.right + 0.1f || top < m_input.top - 0.1f ||
         bottom > m_input.bottom + 0.1f;
}

bool TEXT_PARSER::GetBounds(const VIEWPORT* frame, float& left, float& right, float& top, float& bottom,
                            bool inPercent, bool relayout) {
  // Without a new pass the words in the workspace are measured against this parser's last
  // rectangle, so the last pass must have been its own.
  if (relayout) Layout(frame);
  float l = 0, r = 0, t = 0, b = 0;
  if (!ComputeExtent(l, r, t, b)) return false;
  // Clipped to the rectangle. A text lying wholly outside it gives crossed edges, such as a left
  // greater than the right.
  l = std::max(l, m_input.left);
  r = std::min(r, m_input.right);
  t = std::max(t, m_input.top);
  b = std::min(b, m_input.bottom);
  // Percent of the screen, not of the rectangle: 256 on a screen 512 wide gives 50. An axis with
  // no positive screen size stays in pixels.
  if (inPercent) {
    const float w = m_input.screenWidth, h = m_input.screenHeight;
    if (w > 0.0f) {
      l *= 100.0f / w;
      r *= 100.0f / w;
    }
    if (h > 0.0f) {
      t *= 100.0f / h;
      b *= 100.0f / h;
    }
  }
  left = l, right = r, top = t, bottom = b;
  return true;
}

}  // namespace VYN::M3D
