/*
 * Holds the state of one dialog control and changes it, either through typed operations or through
 * classic window messages that SendMessage maps onto those operations. Texts, items, selection,
 * check state and the progress range all live in the control whatever its kind, and the kind only
 * decides which messages are answered. The selection stays -1 or a valid item index, so code that
 * removes items has to adjust it.
 */
#include "Platform/Sources/App/DialogControl.h"

#include <strings.h>

#include "Platform/Sources/App/Controls.h"

namespace VYN::PLATFORM {

namespace {

const char* TextOf(int64_t lParam) {
  const char* text = reinterpret_cast<const char*>(static_cast<intptr_t>(lParam));
  return text != nullptr ? text : "";
}

}  // namespace

DIALOG_CONTROL::DIALOG_CONTROL(const DIALOG_ITEM_TEMPLATE& item)
    : m_template(item), m_id(item.id), m_kind(item.kind), m_text(item.text) {}

void DIALOG_CONTROL::SetCheck(int32_t state) {
  if (state >= 0 && state <= 2) m_check = state;
}

const std::string& DIALOG_CONTROL::GetItem(int32_t index) const {
  static const std::string none;
  return index >= 0 && index < GetCount() ? m_items[static_cast<size_t>(index)] : none;
}

int32_t DIALOG_CONTROL::AddItem(const char* text) {
  m_items.emplace_back(text != nullptr ? text : "");
  return GetCount() - 1;
}

void DIALOG_CONTROL::ResetContent() {
  m_items.clear();
  m_selection = -1;
}

// Starts at the item after `after` and wraps, so that item itself is looked at last: with 3 items
// and `after` 1 the order is 2, 0, 1. An `after` outside the list starts at item 0.
int32_t DIALOG_CONTROL::FindExact(const char* text, int32_t after) const {
  const char* wanted = text != nullptr ? text : "";
  const int32_t count = GetCount();
  if (count == 0) return -1;
  const int32_t first = after >= -1 && after < count ? after + 1 : 0;
  // The search goes round to the start, as the framework's does.
  for (int32_t n = 0; n < count; ++n) {
    const int32_t i = (first + n) % count;
    if (::strcasecmp(m_items[static_cast<size_t>(i)].c_str(), wanted) == 0) return i;
  }
  return -1;
}

bool DIALOG_CONTROL::SetSelection(int32_t index) {
  if (index >= 0 && index < GetCount()) {
    m_selection = index;
    return true;
  }
  m_selection = -1;
  return index == -1;
}

// The default range 0 to 100 packs to 100 << 16 = 6553600. Bounds beyond 16 bits lose their upper
// bits here, though m_low and m_high keep them.
int64_t DIALOG_CONTROL::PackedRange() const {
  return static_cast<int32_t>((static_cast<uint32_t>(m_high) << 16) | (static_cast<uint32_t>(m_low) & 0xFFFF));
}

void DIALOG_CONTROL::SetRange(int32_t low, int32_t high) {
  m_low = low;
  m_high = high;
  // Clamps the old position into the new range: position 80 becomes 50 when the range shrinks to 0
  // to 50.
  SetPosition(m_position);
}

int32_t DIALOG_CONTROL::SetPosition(int32_t position) {
  const int32_t previous = m_position;
  m_position = position < m_low ? m_low : (position > m_high ? m_high : position);
  return previous;
}

int32_t DIALOG_CONTROL::StepIt() {
  const int32_t previous = m_position;
  const int64_t span = static_cast<int64_t>(m_high) - m_low;
  int64_t next = static_cast<int64_t>(m_position) + m_step;
  // Keeps the overshoot when wrapping: in 0 to 100 with step 10, 95 goes to 105 and then to 5.
  // Exactly 100 stays, and the next step gives 10. An empty range goes to the low bound, which
  // also avoids a remainder by zero.
  if (next > m_high) next = span > 0 ? m_low + (next - m_low) % span : m_low;
  if (next < m_low) next = m_low;
  m_position = static_cast<int32_t>(next);
  return previous;
}

int64_t DIALOG_CONTROL::SendMessage(uint32_t message, uint64_t wParam, int64_t lParam) {
  // Keeps the low 32 bits, so a -1 widened to 64 bits by the sender arrives as -1 again.
  const int32_t word = static_cast<int32_t>(wParam);
  switch (message) {
    case WM_SETTEXT:
      SetText(TextOf(lParam));
      return 1;
    case WM_GETTEXTLENGTH:
      return static_cast<int64_t>(m_text.size());
    case BM_GETCHECK:
      return IsButton() ? m_check : 0;
    case BM_SETCHECK:
      if (IsButton()) SetCheck(word);
      return 0;
    case PBM_SETRANGE: {
      const int64_t previous = PackedRange();
      SetRange(static_cast<int32_t>(lParam & 0xFFFF), static_cast<int32_t>((lParam >> 16) & 0xFFFF));
      return previous;
    }
    case PBM_SETRANGE32: {
      const int64_t previous = PackedRange();
      SetRange(word, static_cast<int32_t>(lParam));
      return previous;
    }
    case PBM_GETRANGE:
      return wParam != 0 ? m_low : m_high;
    case PBM_SETPOS:
      return SetPosition(word);
    case PBM_DELTAPOS:
      return SetPosition(m_position + word);
    case PBM_GETPOS:
      return m_position;
    case PBM_SETSTEP: {
      const int32_t previous = m_step;
      m_step = word;
      return previous;
    }
    case PBM_STEPIT:
      return StepIt();
    default:
      break;
  }
  // From here on only lists answer. Either kind of list takes both the LB_ and the CB_ form of a
  // message.
  if (!IsList()) return 0;
  const bool box = m_kind == CONTROL_KIND::LIST_BOX;
  const int64_t error = box ? LB_ERR : CB_ERR;
  switch (message) {
    case LB_ADDSTRING:
    case CB_ADDSTRING:
      return AddItem(TextOf(lParam));
    case LB_DELETESTRING:
    case CB_DELETESTRING:
      if (word < 0 || word >= GetCount()) return error;
      m_items.erase(m_items.begin() + word);
      // The selection follows its item: with item 3 selected, deleting item 1 makes it 2, and
      // deleting item 3 itself clears it.
      if (m_selection == word) m_selection = -1;
      else if (m_selection > word) --m_selection;
      return GetCount();
    case LB_RESETCONTENT:
    case CB_RESETCONTENT:
      ResetContent();
      return 0;
    case LB_SETCURSEL:
    case CB_SETCURSEL:
      // SetSelection runs first, so the selection changes even when the answer is the error value:
      // -1 clears it and still answers the error.
      return SetSelection(word) && word >= 0 ? word : error;
    case LB_GETCURSEL:
    case CB_GETCURSEL:
      return m_selection >= 0 ? m_selection : error;
    case LB_GETTEXTLEN:
    case CB_GETLBTEXTLEN:
      return word >= 0 && word < GetCount() ? static_cast<int64_t>(GetItem(word).size()) : error;
    case LB_GETCOUNT:
    case CB_GETCOUNT:
      return GetCount();
    case LB_FINDSTRINGEXACT:
    case CB_FINDSTRINGEXACT: {
      const int32_t found = FindExact(TextOf(lParam), word);
      return found >= 0 ? found : error;
    }
    default:
      return 0;
  }
}

}  // namespace VYN::PLATFORM
