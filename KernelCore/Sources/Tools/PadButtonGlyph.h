#pragma once
// The pad button glyphs: the texts "BTN 1" to "BTN 16" and "(1)" to "(16)"
// name the buttons of the game pad (there is no button 12); texts show them
// as glyph tags.

namespace VYN {

// The glyph tag of an exact button text ("BTN 1" or "(1)" gives "(A)");
// null for any other text.
const char* PadButtonGlyph(const char* text);

}  // namespace VYN
