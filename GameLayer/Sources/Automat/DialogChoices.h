#pragma once
// The open dialogue choices and their layout on screen.
//
// The pending choices: one process-wide list of {sequence, text} in the
// order the choices opened (DIALOG_AUTOMAT_EVENT_PAR_SUCCESS::RegisterChoice
// appends, UnregisterChoice takes out the first entry of the pair). The list
// holds counted references.
//
// LayoutChoices lays out every entry i of n, in the game configuration's
// layout mode (screen percent; H = 10 the text height, G = 5 the gap,
// C = 7.5 the column width, D = 70 the column start):
//   0, a column at the right: row a = 15 i; the stick display's cursor
//      3 x 4, its area 71.5 to 76 by a + 2 to a + 8; its two pictures 70 to
//      100 by a to a + 10; the text at (88.75, a + 5), opaque black, size
//      screen width in pixels x 80 / 512 (100 at 640 pixels);
//   1, a row at the top: centre x = (i + 1) x 100 / (n + 1); the cursor
//      1.5 x 2, the area x - 2.5 to x + 2.5 by 7.5 to 10.5, the pictures
//      the same width by 6 to 12; the text at (x, 12), opaque white, size
//      90. While neighbouring texts overlap (left(i) - 2 < right(i - 1),
//      among texts that report their bounds), every text shrinks by 0.95,
//      at most 11 times (down to about 51.2).
// Another mode leaves everything where it is. An entry whose sequence has
// no stick display at key 0 of track 0 places its text alone. Main thread
// only.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"

namespace VYN::SINT {

struct PENDING_CHOICE {
  COM_INSTANCE sequence;
  COM_INSTANCE text;
};

namespace DIALOG_CHOICES {

constexpr float TEXT_HEIGHT = 10.0f;
constexpr float GAP = 5.0f;
constexpr float COLUMN_WIDTH = TEXT_HEIGHT * 3.0f * 0.25f;
constexpr float COLUMN_START = 100.0f - 4.0f * COLUMN_WIDTH;
constexpr float ROW_PROMPT_WIDTH = 55.0f - 50.0f;
constexpr float ROW_TEXT_LINE = (13.0f + 11.0f) * 0.5f;
constexpr float ROW_TEXT_SIZE = 90.0f;
constexpr float SHRINK_FACTOR = 0.95f;
constexpr int32_t MAX_SHRINKS = 11;
constexpr float OVERLAP_MARGIN = 2.0f;
constexpr int32_t LAYOUT_COLUMN = 0;
constexpr int32_t LAYOUT_ROW = 1;
constexpr float KEY_DURATION_MS = 1000.0f;

const std::vector<PENDING_CHOICE>& GetPendingChoices();
void AddPendingChoice(const COM_INSTANCE& sequence, const COM_INSTANCE& text);
// The first entry of the pair leaves the list; false when there is none.
bool RemovePendingChoice(const COM_INSTANCE& sequence, const COM_INSTANCE& text);
// Empties the list (the choices' sequences and texts are left alone).
void ClearPendingChoices();

// The text size of the column layout for a screen width in pixels.
float ColumnTextSize(int32_t screenWidth);
// Whether two neighbouring texts of the list overlap (see the header).
bool DoNeighbouringTextsOverlap();

}  // namespace DIALOG_CHOICES
}  // namespace VYN::SINT
