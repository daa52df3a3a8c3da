#pragma once
// Dialog templates: what a numbered dialog resource holds (caption, font,
// size in dialog units, and its controls with their ids, kinds, texts and
// places). A dialog made from a number finds its template here; each module
// registers the templates of its own dialogs before it creates them.
// Registering a number again replaces its template. Main thread only.

#include <cstdint>
#include <string>
#include <vector>

namespace VYN::PLATFORM {

enum class CONTROL_KIND : uint8_t {
  STATIC_TEXT,
  GROUP_BOX,
  PUSH_BUTTON,
  CHECK_BOX,       // ticks and unticks itself when clicked
  DROP_DOWN_LIST,  // a combo box whose edit part is a list
  LIST_BOX,
  PROGRESS_BAR,
};

struct DIALOG_ITEM_TEMPLATE {
  int32_t id = -1;  // -1 for controls the dialog never addresses
  CONTROL_KIND kind = CONTROL_KIND::STATIC_TEXT;
  std::string text;
  int16_t x = 0;
  int16_t y = 0;
  int16_t width = 0;
  int16_t height = 0;
};

struct DIALOG_TEMPLATE {
  uint32_t id = 0;
  std::string caption;
  std::string fontName;
  int32_t fontSize = 8;
  int16_t width = 0;
  int16_t height = 0;
  std::vector<DIALOG_ITEM_TEMPLATE> items;

  // Keeps a copy under its number (0 is refused).
  static bool Register(const DIALOG_TEMPLATE& dialogTemplate);
  // Null when no template has that number.
  static const DIALOG_TEMPLATE* Find(uint32_t id);
};

}  // namespace VYN::PLATFORM
