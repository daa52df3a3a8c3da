#pragma once
// The sample's bitmap font for the 2D interface: upper-case letters (the
// lower-case codes show the same glyphs), digits and the usual punctuation,
// each a 5 x 7 dot pattern drawn two texels a dot, white, ringed by an
// opaque black outline one dot wide (every dot beside or across the corner
// of a set one), transparent elsewhere, in a 256 x 256 texture. The outline
// keeps every text in this font readable over any picture: a light one
// (the figure, the lit alcove) as well as a dark one. Each glyph's
// rectangle takes in its outline, and the font's negative spacing takes
// the outline back out of the pen's advance, so that letters stand as far
// apart as their dots would without it (a letter's outline lies in the
// gap before the next letter's dots, never over them). AddSampleFont puts the texture, its vertex-colour
// material and the font (M3D::DISPLAY_FONT) into the sample databank, and
// adds to the boot program the code that makes it the game configuration's
// fonts A (subtitles) and B (choice texts).
//
// Catalogue ids: the font 5900, its material 5901, its texture 5902.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/SampleContent.h"

namespace VYN::SAMPLE {

constexpr int32_t SAMPLE_FONT_ID = 5900;
constexpr int32_t SAMPLE_FONT_MATERIAL_ID = 5901;
constexpr int32_t SAMPLE_FONT_TEXTURE_ID = 5902;
constexpr int32_t SAMPLE_FONT_TEXTURE_SIZE = 256;

// The texture's pixels, top row first, 4 bytes each (blue, green, red,
// alpha).
std::vector<uint8_t> SampleFontPixels();
// The texel rectangle of a character's glyph, its outline included (right
// and bottom included); false for a character without one (the space among
// them).
bool SampleFontGlyph(char character, int32_t& left, int32_t& right, int32_t& top, int32_t& bottom);

// The objects, and the boot code (run only when the databank loaded).
bool AddSampleFont(SAMPLE_CONTENT& content, std::string* why);

}  // namespace VYN::SAMPLE
