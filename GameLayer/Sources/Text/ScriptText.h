#pragma once
// SINT::SCRIPT_TEXT (class id 4008): a text that scripts and the dialogue
// code put on the screen for a time (a subtitle, a choice caption, a title).
// It owns one 2D text element (M3D::IHM_ELEMENT_TEXT), two in subtitle mode,
// and writes their text with the interface's mark-up: the paragraph tag of
// the alignment ("{P:L}", "{P:R}", "{P:C}", "{P:J}"), the size tag
// ("{S:100}") and the text, each character kept as its low byte.
//
// Placement: by a point (mode 0; the elements' rectangle chosen by the
// alignment when the point is set) or by a rectangle (mode 1; the elements
// split its height). A shown text sits in the process-wide list of shown
// texts, in order of showing; UpdateScriptTexts advances them every frame by
// the game time step, turns the pages of subtitles and hides the texts whose
// time is over. In subtitle mode a showing with a duration above 0 cuts the
// text into pages of two lines (Paginate), each shown for a share of the
// duration proportional to its characters; a page is composed when it
// becomes the current one, never per frame.
//
// A word longer than a line is cut at the cut index without losing a
// character. A text shown without a font is a warning: it stays hidden.
//
// Script methods 16 to 25 (0 to 15 are every communicator's). Chunk
// "SCR_TEXT" versions 1 and 2 (font id, text of at most 4,094 bytes of
// 16-bit characters, alignment, [placement mode], point, [rectangle],
// colour, size): a chunk cut short, a font id of another class than a
// font or a longer text changes nothing (warned).
//
// Stored image (32-bit layout): the communicator (20 bytes), elements 20,
// font 32, alignment 36, text 40 (a 16-bit string: buffer, length in
// characters, capacity in bytes), pages 52, placement mode 64, x 68, y 72,
// left 76, right 80, top 84, bottom 88, colour 92, size 96, in viewport 100,
// viewport 104, elapsed 108, duration 112, paused 116, subtitle mode 117,
// exclusive 118, full width 119; 120 bytes. The elements, the pages and the
// viewport are run-time state: not read, written as 0; a loaded text makes
// its element and applies its placement, colour, font and subtitle mode to
// it. Main thread only.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCore/Sources/Math/Color.h"
#include "KernelCore/Sources/Tools/VynStringUnicode.h"

namespace VYN {
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}
namespace KSERV {
struct SCRIPT_METHOD_SIGNATURE;
}
namespace M3D {
class IHM_ELEMENT_TEXT;
}

namespace SINT {

// One subtitle page: two lines, shown from start to end (milliseconds from
// the showing).
struct SCRIPT_TEXT_PAGE {
  std::vector<VYN_STRING_UNICODE> lines;
  float start = 0.0f;
  float end = 0.0f;
};

class SCRIPT_TEXT : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 4008;
  static constexpr int32_t FONT_CLASS_ID = 2094;
  // Characters per line and the longest chunk text in bytes.
  static constexpr int32_t LINE_LIMIT = 40;
  static constexpr int32_t MAX_CHUNK_TEXT_BYTES = 4094;

  static constexpr uint32_t ELEMENTS_OFFSET = 20;
  static constexpr uint32_t FONT_OFFSET = 32;
  static constexpr uint32_t ALIGNMENT_OFFSET = 36;
  static constexpr uint32_t TEXT_OFFSET = 40;
  static constexpr uint32_t PAGES_OFFSET = 52;
  static constexpr uint32_t PLACEMENT_MODE_OFFSET = 64;
  static constexpr uint32_t X_OFFSET = 68;
  static constexpr uint32_t Y_OFFSET = 72;
  static constexpr uint32_t LEFT_OFFSET = 76;
  static constexpr uint32_t RIGHT_OFFSET = 80;
  static constexpr uint32_t TOP_OFFSET = 84;
  static constexpr uint32_t BOTTOM_OFFSET = 88;
  static constexpr uint32_t COLOUR_OFFSET = 92;
  static constexpr uint32_t SIZE_OFFSET = 96;
  static constexpr uint32_t IN_VIEWPORT_OFFSET = 100;
  static constexpr uint32_t VIEWPORT_OFFSET = 104;
  static constexpr uint32_t ELAPSED_OFFSET = 108;
  static constexpr uint32_t DURATION_OFFSET = 112;
  static constexpr uint32_t PAUSED_OFFSET = 116;
  static constexpr uint32_t SUBTITLE_OFFSET = 117;
  static constexpr uint32_t EXCLUSIVE_OFFSET = 118;
  static constexpr uint32_t FULL_WIDTH_OFFSET = 119;
  static constexpr uint32_t IMAGE_SIZE = 120;

  enum ALIGNMENT : int32_t { ALIGN_LEFT = 0, ALIGN_RIGHT = 1, ALIGN_CENTRE = 2, ALIGN_JUSTIFIED = 3 };
  enum PLACEMENT : int32_t { PLACED_BY_POINT = 0, PLACED_BY_RECT = 1 };

  enum METHOD : int32_t {
    METHOD_SHOW = 16,
    METHOD_SHOW_IN_VIEWPORT,
    METHOD_HIDE,
    METHOD_SET_FONT,
    METHOD_SET_TEXT,
    METHOD_SET_POSITION,
    METHOD_SET_RECT,
    METHOD_SET_SIZE,
    METHOD_SET_COLOR,
    METHOD_SET_FULL_WIDTH,
  };

  // One new element in the database of the handle (alignment 0), then
  // alignment 0, point (50, 50), opaque white, size 100, composed.
  SCRIPT_TEXT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~SCRIPT_TEXT() override;

  // ---- communicator ----
  // One fresh element; the font from its stored id; placement, colour, font
  // and subtitle mode applied to the element(s), composed.
  void InstanciateReferences(int32_t value) override;
  // Viewport and font dropped, elements released, pages emptied.
  void ReleaseReferences() override;

  // ---- settings ----
  void SetFont(const COM_INSTANCE& font);
  const COM_INSTANCE& GetFont() const { return m_font; }
  void SetPackedColor(COLOR colour);
  // The low byte of each.
  void SetColor(int32_t alpha, int32_t red, int32_t green, int32_t blue);
  COLOR GetColor() const { return m_colour; }
  void SetPosition(float x, float y);
  void SetRect(float left, float right, float top, float bottom);
  // The typography simplified, then composed.
  void SetText(const VYN_STRING_UNICODE& text);
  // Each byte widened to a character.
  void SetText(const VYN_STRING& text);
  const VYN_STRING_UNICODE& GetText() const { return m_text; }
  // The text as a stored image holds it: nothing simplified or composed.
  void SetStoredText(const VYN_STRING_UNICODE& text) { m_text = text; }
  // 0 to 3; another value is ignored.
  void SetAlignment(int32_t alignment);
  int32_t GetAlignment() const { return m_alignment; }
  void SetSize(float size);
  float GetSize() const { return m_size; }
  void SetSubtitleMode(bool on);
  bool IsSubtitleMode() const { return m_subtitleMode; }
  void SetExclusive(bool on) { m_exclusive = on; }
  bool IsExclusive() const { return m_exclusive; }
  void SetFullWidth(bool on) { m_fullWidth = on; }
  bool IsFullWidth() const { return m_fullWidth; }
  void SetPaused(bool on) { m_paused = on; }
  bool IsPaused() const { return m_paused; }
  int32_t GetPlacementMode() const { return m_placementMode; }
  float GetX() const { return m_x; }
  float GetY() const { return m_y; }
  float GetLeft() const { return m_left; }
  float GetRight() const { return m_right; }
  float GetTop() const { return m_top; }
  float GetBottom() const { return m_bottom; }
  float GetElapsed() const { return m_elapsed; }
  float GetDuration() const { return m_duration; }
  bool IsInViewport() const { return m_inViewport; }
  const COM_INSTANCE& GetViewport() const { return m_viewport; }

  // ---- elements and pages ----
  int32_t GetElementCount() const { return static_cast<int32_t>(m_elements.size()); }
  // Element i, null outside or when it is no text element.
  M3D::IHM_ELEMENT_TEXT* GetElement(int32_t i) const;
  const COM_INSTANCE& GetElementReference(int32_t i) const { return m_elements[static_cast<size_t>(i)]; }
  const std::vector<SCRIPT_TEXT_PAGE>& GetPages() const { return m_pages; }
  void ClearPages() { m_pages.clear(); }
  // Writes every element's text: line i of the page in subtitle mode when a
  // page is given, otherwise the whole text.
  void Compose(const SCRIPT_TEXT_PAGE* page = nullptr);
  // The page list of a showing of that many milliseconds.
  void Paginate(float duration);
  // The pages of a text (see the header).
  static std::vector<SCRIPT_TEXT_PAGE> PaginateText(const VYN_STRING_UNICODE& text, float duration);

  // ---- showing ----
  void Show(float duration);
  // Nothing (warned) without a viewport.
  void ShowInViewport(float duration, const COM_INSTANCE& viewport);
  // -1: the text's last entry in the shown list; another index: that entry.
  void Hide(int32_t index = -1);
  bool IsShown() const;
  // Only with exactly one element: its laid-out extents in screen percent.
  bool GetBounds(float& left, float& right, float& top, float& bottom) const;

  // ---- the list of shown texts ----
  // Every shown exclusive text, last to first, is hidden.
  static void HideExclusiveTexts();
  // The frame pass with the game time step in milliseconds.
  static void UpdateScriptTexts(float dtMs);
  // Entries of the list (an entry hidden during a walk is null until the
  // walk ends).
  static int32_t GetShownTextCount();
  static SCRIPT_TEXT* GetShownText(int32_t i);
  // Empties the list (the texts' elements stay where they are).
  static void ClearShownTexts();

  // Script methods 16 to 25.
  void CallMethod(int32_t number, const void* arguments, void* result);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);

  // "SCR_TEXT" versions 1 and 2.
  static void ReadChunkV1(KCORE::IO_STREAM* stream, void* instance);
  static void ReadChunkV2(KCORE::IO_STREAM* stream, void* instance);
  bool ReadChunk(KCORE::IO_STREAM& stream, int32_t version);
  // Version 2.
  void WriteChunk(KCORE::IO_STREAM& stream) const;

  static SCRIPT_TEXT* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  COM_INSTANCE NewElement() const;
  void ApplyPlacement();
  void ApplyPointRect();
  void ApplyRect();
  void ApplyColourAndFont();
  void ReleaseElements();
  // Appends to the shown list and resets the showing state; false without
  // a font.
  bool BeginShowing(float duration);

  std::vector<COM_INSTANCE> m_elements;
  COM_INSTANCE m_font;
  int32_t m_alignment = ALIGN_LEFT;
  VYN_STRING_UNICODE m_text;
  std::vector<SCRIPT_TEXT_PAGE> m_pages;
  int32_t m_placementMode = PLACED_BY_POINT;
  float m_x = 50.0f;
  float m_y = 50.0f;
  float m_left = 0.0f;
  float m_right = 100.0f;
  float m_top = 0.0f;
  float m_bottom = 100.0f;
  COLOR m_colour{0xFFFFFFFFu};
  float m_size = 100.0f;
  bool m_inViewport = false;
  COM_INSTANCE m_viewport;
  float m_elapsed = 0.0f;
  float m_duration = 0.0f;
  bool m_paused = false;
  bool m_subtitleMode = false;
  bool m_exclusive = false;
  bool m_fullWidth = false;
  // The page composed last in this showing (-1: the whole text).
  int32_t m_currentPage = -1;
};

// The shown texts' frame pass, installed as the game layer's SCRIPT_TEXTS
// list at start-up.
void InstallScriptTextHooks();

}  // namespace SINT
}  // namespace VYN
