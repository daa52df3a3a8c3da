#pragma once
// M3D::TEXT_PARSER: lays out the mark-up text of one text element into
// positioned words for the render context's text batch.
//
// The text is 8-bit. Registered symbols are replaced first (a symbol's text
// that names a pad button becomes the button's glyph tag), then the text is
// cut into words at spaces (code 32) and at tags, measured with the
// element's DISPLAY_FONT (metrics in texels of a 512 x 448 screen, scaled by
// W / 512 across and H / 448 down, times the size in percent), filled into
// lines inside the element's rectangle, aligned, and placed vertically by
// the vertical anchor (0 top, 50 middle, 100 bottom). Tags (upper case, no
// escape):
//   {C:RRRGGGBBB} or {C:RRRGGGBBB:AAA}  colour (three-digit groups <= 255);
//   {P}, {P:X}, {P:XO}, {P:X:n}, {P:XO:n}  new paragraph; X = L, R, C or J
//       (left, right, centre, justify), O keeps the paragraph on one line,
//       n indents its first line by n x W / 1000 pixels;
//   {S:n}  size n percent (times the frame's width percentage with a frame).
// A malformed tag ends the pass where it stands: the lines completed before
// it keep their places and nothing is placed vertically. Digit runs
// saturate. A line holds at most 63 words: a further word is refused (two
// warnings) but still moves the pen. Alignment, no-wrap and colour carry
// over from one pass to the next; anchor and scroll speed change only
// through their setters and the scroll operations.
//
// The workspace (the substituted text, its words and lines) and the symbol
// table are shared by every parser of the process: a pass replaces what the
// previous one left. Words and lines live in arrays that keep their size
// between passes, so that once grown a pass allocates nothing but its copy
// of the text. A substituted text is limited to MAX_TEXT bytes (a warning;
// the substitution stops there). Main thread only; a pass must not run
// inside another.

#include <cstdint>
#include <string>

#include "KernelCore/Sources/Math/Color.h"

namespace VYN {
class VYN_STRING;
namespace M3D {

class DISPLAY_FONT;
class VIEWPORT;

// A pixel value truncated towards zero into the 32-bit range (NaN gives 0):
// sizes and edges come from data and scripts.
int32_t TruncatePixels(float value);

// One run of characters drawn in one colour and size.
struct TEXT_WORD {
  int32_t text;  // first character, in the workspace text
  float width;   // pixels
  int32_t count;
  float x;  // left edge, pixels
  float y;  // baseline, pixels
  float size;
  COLOR colour;
};

// The words of one line: [first, first + count) of the workspace's words.
struct TEXT_LINE {
  int32_t first;
  int32_t count;
};

// What one pass needs: the text, the font, the rectangle in pixels, the
// screen size and the frame's width percentage (negative: no frame).
struct TEXT_LAYOUT_INPUT {
  const char* text = nullptr;
  int32_t length = 0;
  const DISPLAY_FONT* font = nullptr;
  float left = 0.0f, right = 0.0f, top = 0.0f, bottom = 0.0f;
  float screenWidth = 0.0f, screenHeight = 0.0f;
  float frameWidthPercent = -1.0f;
};

class TEXT_PARSER {
 public:
  static constexpr int32_t MAX_LINE_WORDS = 63;
  static constexpr int32_t MAX_TEXT = 1 << 20;
  // Symbols the table holds at most (a further name is refused, warned).
  static constexpr int32_t MAX_SYMBOLS = 1024;
  enum ALIGN : int32_t { ALIGN_NONE = 0, ALIGN_LEFT = 1, ALIGN_RIGHT = 2, ALIGN_CENTRE = 4, ALIGN_JUSTIFY = 8 };

  // What the parser lays out: the owner fills the input for a frame (the
  // viewport the element is drawn in, or null); false when it has nothing
  // to measure with (no font).
  class OWNER {
   public:
    virtual bool GetLayoutInput(const VIEWPORT* frame, TEXT_LAYOUT_INPUT* input) = 0;

   protected:
    ~OWNER() = default;
  };

  explicit TEXT_PARSER(OWNER* owner) : m_owner(owner) {}
  TEXT_PARSER(const TEXT_PARSER&) = delete;
  TEXT_PARSER& operator=(const TEXT_PARSER&) = delete;

  void SetOwner(OWNER* owner) { m_owner = owner; }
  void SetColor(COLOR colour) { m_colour = colour; }
  COLOR GetColor() const { return m_colour; }
  // Vertical anchor 50 for 0, 0 for 1, 100 for 2; other values change
  // nothing.
  void SetAlignment(int32_t type);
  void SetScrollSpeed(float speed) { m_scrollSpeed = speed; }
  float GetAnchor() const { return m_anchor; }
  void SetAnchor(float anchor) { m_anchor = anchor; }
  int32_t GetAlignmentFlags() const { return m_alignment; }
  bool IsNoWrap() const { return m_noWrap; }

  // One pass with the owner's input for the frame (an empty workspace when
  // the owner has none).
  void Layout(const VIEWPORT* frame);
  // One pass on the given input.
  void LayoutInput(const TEXT_LAYOUT_INPUT& input);

  int32_t GetCharCount() const;
  void BeginWords();
  const TEXT_WORD* GetCurrentWord() const;
  bool NextWord();
  // Lays the text out without a frame; the number of lines.
  int32_t GetLineCount();
  void ScrollUp(const VIEWPORT* frame);
  void ScrollDown(const VIEWPORT* frame);
  void SetAnchorIfOverflowing(const VIEWPORT* frame, float anchor);
  bool IsOverflowing(const VIEWPORT* frame);
  bool GetBounds(const VIEWPORT* frame, float& left, float& right, float& top, float& bottom, bool inPercent,
                 bool relayout);
  // The extent of the workspace's words (left, right, top, bottom); false
  // when it holds no line.
  bool ComputeExtent(float& left, float& right, float& top, float& bottom) const;

  // ---- the shared workspace ----
  static void ClearLayout();
  static const std::string& GetWorkspaceText();
  static int32_t GetWorkspaceLineCount();
  static const TEXT_LINE& GetWorkspaceLine(int32_t i);
  static const TEXT_WORD& GetWorkspaceWord(int32_t i);
  static int32_t GetWorkspaceWordCount();

  // ---- the shared symbol table ----
  static void RegisterSymbol(const VYN_STRING& name, const VYN_STRING& text);
  static void RegisterSymbol(const char* name, const char* text);
  static void ClearSymbols();
  static int32_t GetSymbolCount();
  // The text with every registered symbol replaced.
  static void SubstituteSymbols(std::string& text);

 private:
  void Scroll(const VIEWPORT* frame, float direction);
  bool ParseTag();
  bool ParseColor();
  bool ReadDigits(const char* stops, int32_t& value);
  void FinishLine();
  void PlaceVertically();
  float Advance(uint8_t code) const;
  void TakeFontMetrics(const DISPLAY_FONT& font);
  void AppendLine();

  OWNER* m_owner;
  int32_t m_alignment = ALIGN_NONE;
  int32_t m_iterLine = 0;
  int32_t m_iterWord = 0;
  int32_t m_lastPlaced = -1;
  int32_t m_cursor = 0;
  bool m_newLinePending = true;
  bool m_noWrap = false;
  int32_t m_indent = 0;
  float m_size = 100.0f;
  float m_baseline = 0.0f;
  bool m_firstLinePending = true;
  bool m_lastLine = false;
  bool m_lineEmpty = true;
  COLOR m_colour{0xFFFFFFFFu};
  float m_scrollSpeed = 1.0f;
  float m_anchor = 50.0f;

  // The pass in progress and the rectangle of the last pass.
  TEXT_LAYOUT_INPUT m_input;
  float m_sx = 0.0f, m_sy = 0.0f;
  float m_spaceAdvance = 0.0f;
  float m_spacing = 0.0f;
  float m_advances[256] = {};
  int32_t m_ascent = 0;
  // The font and its change stamp that the advances, spacing and ascent
  // were taken from: a pass with the same font unchanged takes them as
  // they are.
  const DISPLAY_FONT* m_metricsFont = nullptr;
  uint64_t m_metricsStamp = 0;
};

}  // namespace M3D
}  // namespace VYN
