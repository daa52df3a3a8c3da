/*
 * Draws a small dot-pattern font into one square texture and stores it, with a material and a font
 * object, in the sample databank. The order of the pattern table fixes each glyph's cell, and the
 * same cell arithmetic serves both the painting of the pixels and the rectangles given to the
 * font, so the two agree. The objects are written texture first, then the material that refers to
 * it, then the font that refers to the material. Only when all three are stored is code added to
 * the boot program to hand the font to the game configuration.
 */
#include "tools/SampleFont.h"

#include <cctype>
#include <cstring>

#include "3DEngine/Sources/Interface2D3D/DisplayFont.h"
#include "3DEngine/Sources/SceneGraph/Material/ColorPerVertexMaterial.h"
#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Display/TextureDx.h"
#include "KernelServ/Sources/Texture/TextureNew.h"
#include "TestKit/Sources/FakeDatabase.h"
#include "tools/SampleBoot.h"
#include "tools/SampleObjects.h"

namespace VYN::SAMPLE {

namespace {

// One glyph: its character and seven rows of five dots ('#' set).
struct GLYPH_PATTERN {
  char character;
  // Each row must hold at least five characters, since DotSet reads columns 0 to 4 without looking
  // at the string's length. Anything but '#' counts as clear.
  const char* rows[7];
};

// An entry's position decides its cell in the texture, so inserting one moves the later glyphs, in
// the pixels and the rectangles alike. Letters are entered in upper case only: GlyphIndex folds
// the character before it searches, so a lower-case entry would never be found.
const GLYPH_PATTERN kGlyphs[] = {
    {'A', {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'B', {"#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "}},
    {'C', {" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "}},
    {'D', {"#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "}},
    {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {'F', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "}},
    {'G', {" ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ####"}},
    {'H', {"#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'I', {" ### ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'J', {"  ###", "   # ", "   # ", "   # ", "   # ", "#  # ", " ##  "}},
    {'K', {"#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
    {'M', {"#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"}},
    {'N', {"#   #", "#   #", "##  #", "# # #", "#  ##", "#   #", "#   #"}},
    {'O', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'P', {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "}},
    {'Q', {" ### ", "#   #", "#   #", "#   #", "# # #", "#  # ", " ## #"}},
    {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
    {'S', {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "}},
    {'T', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'U', {"#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'V', {"#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  "}},
    {'W', {"#   #", "#   #", "#   #", "# # #", "# # #", "# # #", " # # "}},
    {'X', {"#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"}},
    {'Y', {"#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'Z', {"#####", "    #", "   # ", "  #  ", " #   ", "#    ", "#####"}},
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'3', {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "}},
    {'4', {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "}},
    {'5', {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}},
    {'6', {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "}},
    {'7', {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "}},
    {'8', {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
    {'9', {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "}},
    {'.', {"     ", "     ", "     ", "     ", "     ", " ##  ", " ##  "}},
    {',', {"     ", "     ", "     ", "     ", " ##  ", "  #  ", " #   "}},
    {'\'', {"  #  ", "  #  ", " #   ", "     ", "     ", "     ", "     "}},
    {'?', {" ### ", "#   #", "    #", "   # ", "  #  ", "     ", "  #  "}},
    {'!', {"  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "     ", "  #  "}},
    {'-', {"     ", "     ", "     ", "#####", "     ", "     ", "     "}},
    {':', {"     ", " ##  ", " ##  ", "     ", " ##  ", " ##  ", "     "}},
};
constexpr int32_t kGlyphCount = static_cast<int32_t>(sizeof(kGlyphs) / sizeof(kGlyphs[0]));

// Two texels a dot, and an outline of one dot about the pattern: a glyph of
// 7 x 9 dots. Cells of 16 x 20 texels (a glyph and a clear margin, so that
// filtering takes nothing of a neighbour), 16 to a row of the texture.
constexpr int32_t kDot = 2;
constexpr int32_t kOutline = kDot;
// Five dots of 2 texels and an outline of 2 on both sides: 10 + 4 = 14 texels. The height is
// likewise 14 + 4 = 18.
constexpr int32_t kGlyphWidth = 5 * kDot + 2 * kOutline;
constexpr int32_t kGlyphHeight = 7 * kDot + 2 * kOutline;
constexpr int32_t kCellWidth = 16;
constexpr int32_t kCellHeight = 20;
constexpr int32_t kCellsPerRow = SAMPLE_FONT_TEXTURE_SIZE / kCellWidth;
// The font's metrics, texels of the interface's reference screen: two
// texels between the dots of neighbouring letters, which the outlines of
// both fill; a space advances a third of its width, and leaves 4 2/3
// texels of the picture between the outlines of two words.
constexpr int32_t kSpaceWidth = 20;
constexpr int32_t kLineHeight = 18;
// Negative because the glyph's width already counts both outlines: 2 - 4 = -2, so a letter 14
// texels wide advances the pen by 12, its 10 texels of dots and a gap of 2.
constexpr float kSpacing = 2.0f - 2.0f * kOutline;
static_assert(kGlyphWidth < kCellWidth && kGlyphHeight < kCellHeight, "a glyph and its outline fit their cell");
// The texture format of 4 bytes a pixel, and the material's alpha blend.
constexpr int32_t kTextureFormat = 3;
constexpr int32_t kAlphaBlend = 1;

// Gives the character's place in kGlyphs, or -1 when it has no pattern. Digits and punctuation
// pass through the upper-casing unchanged.
int32_t GlyphIndex(char character) {
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF, which a signed char can hold.
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
  for (int32_t i = 0; i < kGlyphCount; ++i)
    if (kGlyphs[i].character == upper) return i;
  return -1;
}

// Gives the top left texel of the outlined glyph, one texel inside its cell, so that column 0 and
// row 0 of the cell stay clear. For 'R', index 17, that is x = 1 * 16 + 1 = 17 and y = 1 * 20 + 1
// = 21.
void CellOrigin(int32_t index, int32_t& x, int32_t& y) {
  x = (index % kCellsPerRow) * kCellWidth + 1;
  y = (index / kCellsPerRow) * kCellHeight + 1;
}

}  // namespace

// Whether the dot of the glyph's pattern is set (false outside it).
bool DotSet(const GLYPH_PATTERN& glyph, int32_t row, int32_t column) {
  // The range tests come before the array access, so callers may ask for dots beyond the pattern,
  // as the outline search does.
  return row >= 0 && row < 7 && column >= 0 && column < 5 && glyph.rows[row][column] == '#';
}

std::vector<uint8_t> SampleFontPixels() {
  const size_t size = static_cast<size_t>(SAMPLE_FONT_TEXTURE_SIZE);
  // Filled with zeros, so every texel not painted below stays fully transparent.
  std::vector<uint8_t> pixels(size * size * 4, 0);
  constexpr uint8_t kWhite[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  constexpr uint8_t kBlack[4] = {0x00, 0x00, 0x00, 0xFF};
  for (int32_t i = 0; i < kGlyphCount; ++i) {
    int32_t x0 = 0, y0 = 0;
    CellOrigin(i, x0, y0);
    // Dots of the outlined glyph: the pattern's, one more all round.
    for (int32_t row = -1; row <= 7; ++row)
      for (int32_t column = -1; column <= 5; ++column) {
        // A dot is painted if it or one of its eight neighbours is set. For '-', whose row 3 is
        // all set, this covers rows 2 to 4 and columns -1 to 5: five white dots with a black ring
        // around them.
        bool near = false;
        for (int32_t r = row - 1; r <= row + 1; ++r)
          for (int32_t c = column - 1; c <= column + 1; ++c) near = near || DotSet(kGlyphs[i], r, c);
        if (!near) continue;
        const uint8_t* colour = DotSet(kGlyphs[i], row, column) ? kWhite : kBlack;
        for (int32_t dy = 0; dy < kDot; ++dy)
          for (int32_t dx = 0; dx < kDot; ++dx) {
            // Column -1 lands on the glyph's left edge and column 5 on its right. With x0 = 1 the
            // texels run from 1 + 2 - 2 = 1 to 1 + 2 + 10 + 1 = 14, leaving columns 0 and 15 of
            // the cell clear.
            const size_t x = static_cast<size_t>(x0 + kOutline + column * kDot + dx);
            const size_t y = static_cast<size_t>(y0 + kOutline + row * kDot + dy);
            std::memcpy(&pixels[(y * size + x) * 4], colour, 4);
          }
      }
  }
  return pixels;
}

// On false the four outputs are left as they were. The edges are inclusive, hence the - 1: 'R'
// gives left 17, right 30, top 21, bottom 38.
bool SampleFontGlyph(char character, int32_t& left, int32_t& right, int32_t& top, int32_t& bottom) {
  const int32_t index = GlyphIndex(character);
  if (index < 0) return false;
  CellOrigin(index, left, top);
  right = left + kGlyphWidth - 1;
  bottom = top + kGlyphHeight - 1;
  return true;
}

bool AddSampleFont(SAMPLE_CONTENT& content, std::string* why) {
  // The references between the objects are stored as their ids: the
  // handles they are made from come from a database of their own.
  TEST::FAKE_DATABASE ids("SampleFont", false);
  // Both ids have to be registered before the handles below are made from them.
  ids.AddObject(KSERV::TEXTURE_NEW::CLASS_ID, SAMPLE_FONT_TEXTURE_ID, {});
  ids.AddObject(M3D::COLOR_PER_VERTEX_MATERIAL::CLASS_ID, SAMPLE_FONT_MATERIAL_ID, {});
  const COM_INSTANCE texture(KSERV::TEXTURE_NEW::CLASS_ID, SAMPLE_FONT_TEXTURE_ID);
  const COM_INSTANCE material(M3D::COLOR_PER_VERTEX_MATERIAL::CLASS_ID, SAMPLE_FONT_MATERIAL_ID);
  if (texture.IsNull() || material.IsNull()) return Fail(why, "the font's handles were not made");
  {
    ZEROED<KSERV::TEXTURE_NEW> zeroed;
    KSERV::TEXTURE_NEW& live = *zeroed;
    const std::vector<uint8_t> pixels = SampleFontPixels();
    // Pointers into pixels, one for each row of 256 * 4 = 1024 bytes, so pixels must stay alive
    // and unresized until SetFromRows returns.
    std::vector<const uint8_t*> rows;
    for (int32_t y = 0; y < SAMPLE_FONT_TEXTURE_SIZE; ++y)
      rows.push_back(pixels.data() + static_cast<size_t>(y) * SAMPLE_FONT_TEXTURE_SIZE * 4);
    if (!live.SetFromRows(rows.data(), SAMPLE_FONT_TEXTURE_SIZE, SAMPLE_FONT_TEXTURE_SIZE, kTextureFormat, false))
      return Fail(why, "the font's texture was not made");
    // The result is kept rather than returned at once, so that the main texture taken from the
    // live object is deleted whether or not the storing succeeded.
    const bool added = AddLive(content.databank, KSERV::TEXTURE_NEW::CLASS_ID, SAMPLE_FONT_TEXTURE_ID, &live, why);
    delete live.TakeMainTexture();
    if (!added) return false;
  }
  {
    ZEROED<M3D::COLOR_PER_VERTEX_MATERIAL> zeroed(M3D::COLOR_PER_VERTEX_MATERIAL::GetClassDescriptor(), nullptr);
    M3D::COLOR_PER_VERTEX_MATERIAL& live = *zeroed;
    live.SetBlendMode(kAlphaBlend);
    live.SetReference(M3D::COLOR_PER_VERTEX_MATERIAL::REF_FIRST, texture);
    if (!AddLive(content.databank, M3D::COLOR_PER_VERTEX_MATERIAL::CLASS_ID, SAMPLE_FONT_MATERIAL_ID, &live, why))
      return false;
  }
  {
    ZEROED<M3D::DISPLAY_FONT> zeroed(M3D::DISPLAY_FONT::GetClassDescriptor(), nullptr);
    M3D::DISPLAY_FONT& live = *zeroed;
    // Lower-case codes receive the rectangle of their capital, and codes without a pattern are
    // skipped. The font's glyph slots count from FIRST_CODE, hence the subtraction. Stopping at
    // 128 keeps the cast to char from going negative.
    for (int32_t code = KCORE::DISPLAY_FONT_DATA::FIRST_CODE; code < 128; ++code) {
      int32_t left = 0, right = 0, top = 0, bottom = 0;
      if (SampleFontGlyph(static_cast<char>(code), left, right, top, bottom))
        live.SetGlyph(code - KCORE::DISPLAY_FONT_DATA::FIRST_CODE, left, right, top, bottom, 0);
    }
    live.SetSpaceWidth(kSpaceWidth);
    live.SetLineHeight(kLineHeight);
    live.SetSpacing(kSpacing);
    live.SetMaterial(material);
    if (!AddLive(content.databank, M3D::DISPLAY_FONT::CLASS_ID, SAMPLE_FONT_ID, &live, why)) return false;
  }

  using B = SAMPLE_BOOT;
  constexpr int32_t kSetFontA = 19;
  constexpr int32_t kSetFontB = 21;
  const std::string font = B::ObjectValue(M3D::DISPLAY_FONT::CLASS_ID, SAMPLE_FONT_ID);
  // Without a loaded databank the jump passes over both calls, as the font object would not be
  // there to hand over. The label's name has to match the jump's target. This is the last step, so
  // a failure above leaves the boot program untouched, though objects already stored are not taken
  // out again.
  content.boot.Constructor() += B::JumpUnless(content.databankLoaded, "no_font") +
                                B::Call("", SINT::GAME_CONFIG::CLASS_ID, kSetFontA, font, 4) +
                                B::Call("", SINT::GAME_CONFIG::CLASS_ID, kSetFontB, font, 4) + "  no_font:\n";
  return true;
}

}  // namespace VYN::SAMPLE
