/*
 * Stores the glyph records behind a range check and draws the change stamps from one counter that
 * all tables share.
 */
#include "KernelCore/Sources/Display/DisplayFontData.h"

#include <atomic>

namespace VYN::KCORE {

namespace {
const FONT_GLYPH kEmptyGlyph = {0, 0, 0, 0, 0};
}

DISPLAY_FONT_DATA::DISPLAY_FONT_DATA() : m_glyphs{} {}

const FONT_GLYPH& DISPLAY_FONT_DATA::GetGlyph(int32_t index) const {
  return index >= 0 && index < GLYPH_COUNT ? m_glyphs[index] : kEmptyGlyph;
}

void DISPLAY_FONT_DATA::SetGlyph(int32_t index, int32_t x0, int32_t x1, int32_t y0, int32_t y1, int32_t offset) {
  if (index < 0 || index >= GLYPH_COUNT) return;
  m_glyphs[index] = FONT_GLYPH{x0, x1, y0, y1, offset};
  Touch();
}

uint64_t DISPLAY_FONT_DATA::NextChangeStamp() {
  // The first stamp given is 1; relaxed order is enough because only uniqueness counts.
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace VYN::KCORE
