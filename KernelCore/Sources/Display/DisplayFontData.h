#pragma once
// DISPLAY_FONT_DATA: the glyph table of a bitmap font. One record per
// character code 33 to 255 (223 records) gives the glyph's rectangle in the
// font's 256 x 256 texture (left, right, top, bottom in texels) and its
// vertical offset; the font also has a space width (the advance of the
// characters without a glyph), a line height and a letter spacing. The 2D
// interface's font objects fill one from their data; the render context's
// text batch reads it.
//
// Index and code outside the table: reads give an empty record (all zero),
// writes do nothing. The texture is not owned. Main thread only.
//
// Every write gives the table a new change stamp, a number no table had
// before: what a reader derives from the glyphs and metrics (advances, the
// ascent) stays valid while the table it came from keeps its stamp.

#include <cstdint>

namespace VYN::KCORE {

class TEXTURE_DX;

struct FONT_GLYPH {
  int32_t left;
  int32_t right;
  int32_t top;
  int32_t bottom;
  int32_t offset;
};
static_assert(sizeof(FONT_GLYPH) == 20);

class DISPLAY_FONT_DATA {
 public:
  static constexpr int32_t FIRST_CODE = 33;
  static constexpr int32_t GLYPH_COUNT = 223;

  DISPLAY_FONT_DATA();
  ~DISPLAY_FONT_DATA() = default;

  // The record of character code index + 33.
  const FONT_GLYPH& GetGlyph(int32_t index) const;
  void SetGlyph(int32_t index, int32_t x0, int32_t x1, int32_t y0, int32_t y1, int32_t offset);
  // The same, addressed by the character code (33 and up).
  void SetGlyphAt(int32_t code, int32_t x0, int32_t x1, int32_t y0, int32_t y1, int32_t offset) {
    SetGlyph(code - FIRST_CODE, x0, x1, y0, y1, offset);
  }

  int32_t GetSpaceWidth() const { return m_spaceWidth; }
  void SetSpaceWidth(int32_t width) {
    m_spaceWidth = width;
    Touch();
  }
  // The line height.
  int32_t GetIntMetric() const { return m_lineHeight; }
  void SetIntMetric(int32_t height) {
    m_lineHeight = height;
    Touch();
  }
  // The letter spacing, in texels.
  float GetFloatMetric() const { return m_spacing; }
  void SetFloatMetric(float spacing) {
    m_spacing = spacing;
    Touch();
  }
  TEXTURE_DX* GetTexture() const { return m_texture; }
  void SetTexture(TEXTURE_DX* texture) { m_texture = texture; }
  // The stamp of the table's last write (a copy takes its source's, with
  // its contents).
  uint64_t GetChangeStamp() const { return m_stamp; }

 private:
  void Touch() { m_stamp = NextChangeStamp(); }
  static uint64_t NextChangeStamp();

  uint64_t m_stamp = NextChangeStamp();
  TEXTURE_DX* m_texture = nullptr;
  FONT_GLYPH m_glyphs[GLYPH_COUNT];
  int32_t m_spaceWidth = 0;
  int32_t m_lineHeight = 0;
  float m_spacing = 0.0f;
};

}  // namespace VYN::KCORE
