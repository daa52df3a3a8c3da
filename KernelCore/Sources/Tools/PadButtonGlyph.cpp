/*
 * Finds a button text in a fixed table by comparing whole strings, so "BTN 1" does not match "BTN
 * 10", and case and blanks count.
 */
#include "KernelCore/Sources/Tools/PadButtonGlyph.h"

#include <cstring>

namespace VYN {

namespace PadButtonGlyphData {
struct GLYPH {
  const char* name;
  const char* number;
  const char* glyph;
};
constexpr GLYPH GLYPHS[] = {
    {"BTN 1", "(1)", "(A)"},         {"BTN 2", "(2)", "(B)"},       {"BTN 3", "(3)", "(X)"},
    {"BTN 4", "(4)", "(Y)"},         {"BTN 5", "(5)", "(L)"},       {"BTN 6", "(6)", "(R)"},
    {"BTN 7", "(7)", "(BACK)"},      {"BTN 8", "(8)", "(START)"},   {"BTN 9", "(9)", "(LS)"},
    {"BTN 10", "(10)", "(RS)"},      {"BTN 11", "(11)", "(HOME)"},  {"BTN 13", "(13)", "(UP)"},
    {"BTN 14", "(14)", "(RIGHT)"},   {"BTN 15", "(15)", "(DOWN)"},  {"BTN 16", "(16)", "(LEFT)"},
};
}  // namespace PadButtonGlyphData

// The result points to a string literal of the table: it stays valid for the whole run and must
// not be freed.
const char* PadButtonGlyph(const char* text) {
  if (!text) return nullptr;
  for (const PadButtonGlyphData::GLYPH& entry : PadButtonGlyphData::GLYPHS)
    if (std::strcmp(text, entry.name) == 0 || std::strcmp(text, entry.number) == 0) return entry.glyph;
  return nullptr;
}

}  // namespace VYN
