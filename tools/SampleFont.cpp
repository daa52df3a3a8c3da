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
  const char* rows[7];
};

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

// Two texels a dot; cells of 12 x 16 texels (a glyph and its margin), 21 to
// a row of the texture.
constexpr int32_t kDot = 2;
constexpr int32_t kCellWidth = 12;
constexpr int32_t kCellHeight = 16;
constexpr int32_t kCellsPerRow = SAMPLE_FONT_TEXTURE_SIZE / kCellWidth;
// The font's metrics, texels of the interface's reference screen.
constexpr int32_t kSpaceWidth = 8;
constexpr int32_t kLineHeight = 18;
constexpr float kSpacing = 2.0f;
// The texture format of 4 bytes a pixel, and the material's alpha blend.
constexpr int32_t kTextureFormat = 3;
constexpr int32_t kAlphaBlend = 1;

int32_t GlyphIndex(char character) {
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
  for (int32_t i = 0; i < kGlyphCount; ++i)
    if (kGlyphs[i].character == upper) return i;
  return -1;
}

void CellOrigin(int32_t index, int32_t& x, int32_t& y) {
  x = (index % kCellsPerRow) * kCellWidth + 1;
  y = (index / kCellsPerRow) * kCellHeight + 1;
}

}  // namespace

std::vector<uint8_t> SampleFontPixels() {
  const size_t size = static_cast<size_t>(SAMPLE_FONT_TEXTURE_SIZE);
  std::vector<uint8_t> pixels(size * size * 4, 0);
  for (int32_t i = 0; i < kGlyphCount; ++i) {
    int32_t x0 = 0, y0 = 0;
    CellOrigin(i, x0, y0);
    for (int32_t row = 0; row < 7; ++row)
      for (int32_t column = 0; column < 5; ++column) {
        if (kGlyphs[i].rows[row][column] != '#') continue;
        for (int32_t dy = 0; dy < kDot; ++dy)
          for (int32_t dx = 0; dx < kDot; ++dx) {
            const size_t x = static_cast<size_t>(x0 + column * kDot + dx);
            const size_t y = static_cast<size_t>(y0 + row * kDot + dy);
            std::memset(&pixels[(y * size + x) * 4], 0xFF, 4);
          }
      }
  }
  return pixels;
}

bool SampleFontGlyph(char character, int32_t& left, int32_t& right, int32_t& top, int32_t& bottom) {
  const int32_t index = GlyphIndex(character);
  if (index < 0) return false;
  CellOrigin(index, left, top);
  right = left + 5 * kDot - 1;
  bottom = top + 7 * kDot - 1;
  return true;
}

bool AddSampleFont(SAMPLE_CONTENT& content, std::string* why) {
  // The references between the objects are stored as their ids: the
  // handles they are made from come from a database of their own.
  TEST::FAKE_DATABASE ids("SampleFont", false);
  ids.AddObject(KSERV::TEXTURE_NEW::CLASS_ID, SAMPLE_FONT_TEXTURE_ID, {});
  ids.AddObject(M3D::COLOR_PER_VERTEX_MATERIAL::CLASS_ID, SAMPLE_FONT_MATERIAL_ID, {});
  const COM_INSTANCE texture(KSERV::TEXTURE_NEW::CLASS_ID, SAMPLE_FONT_TEXTURE_ID);
  const COM_INSTANCE material(M3D::COLOR_PER_VERTEX_MATERIAL::CLASS_ID, SAMPLE_FONT_MATERIAL_ID);
  if (texture.IsNull() || material.IsNull()) return Fail(why, "the font's handles were not made");
  {
    ZEROED<KSERV::TEXTURE_NEW> zeroed;
    KSERV::TEXTURE_NEW& live = *zeroed;
    const std::vector<uint8_t> pixels = SampleFontPixels();
    std::vector<const uint8_t*> rows;
    for (int32_t y = 0; y < SAMPLE_FONT_TEXTURE_SIZE; ++y)
      rows.push_back(pixels.data() + static_cast<size_t>(y) * SAMPLE_FONT_TEXTURE_SIZE * 4);
    if (!live.SetFromRows(rows.data(), SAMPLE_FONT_TEXTURE_SIZE, SAMPLE_FONT_TEXTURE_SIZE, kTextureFormat, false))
      return Fail(why, "the font's texture was not made");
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
  content.boot.Constructor() += B::JumpUnless(content.databankLoaded, "no_font") +
                                B::Call("", SINT::GAME_CONFIG::CLASS_ID, kSetFontA, font, 4) +
                                B::Call("", SINT::GAME_CONFIG::CLASS_ID, kSetFontB, font, 4) + "  no_font:\n";
  return true;
}

}  // namespace VYN::SAMPLE
