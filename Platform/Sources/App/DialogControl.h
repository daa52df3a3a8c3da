#pragma once
// One control of a dialog, made from its template item: its text, enabled
// and visible states, check state (check boxes), items and selection (list
// boxes and drop-down lists), range, step and position (progress bars).
//
// The control answers the classic control messages (SendMessage) with their
// classic results, and offers the same through typed operations. Messages
// that pass a text take it as a `const char*` in lParam; texts are read
// through the typed operations only. Messages that set a state never notify
// the dialog: only the user's actions
// (DIALOG_BASE::ClickControl, SelectItem) do. Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Sources/App/DialogTemplate.h"

namespace VYN::PLATFORM {

// Window messages.
constexpr uint32_t WM_SETREDRAW = 0x000B;
constexpr uint32_t WM_SETTEXT = 0x000C;           // lParam: const char*
constexpr uint32_t WM_GETTEXTLENGTH = 0x000E;
constexpr uint32_t WM_COMMAND = 0x0111;           // wParam: MakeCommand(id, notification)
// Button messages (BM_GETCHECK and BM_SETCHECK are in Controls.h).
constexpr uint32_t BM_CLICK = 0x00F5;
// Progress-bar messages.
constexpr uint32_t PBM_SETRANGE = 0x0401;         // lParam: low word low, high word high
constexpr uint32_t PBM_SETPOS = 0x0402;           // answers the previous position
constexpr uint32_t PBM_DELTAPOS = 0x0403;
constexpr uint32_t PBM_SETSTEP = 0x0404;          // answers the previous step
constexpr uint32_t PBM_STEPIT = 0x0405;           // wraps to the low bound past the high one
constexpr uint32_t PBM_SETRANGE32 = 0x0406;       // wParam low, lParam high
constexpr uint32_t PBM_GETRANGE = 0x0407;         // wParam: true for the low bound
constexpr uint32_t PBM_GETPOS = 0x0408;
// List-box messages.
constexpr uint32_t LB_ADDSTRING = 0x0180;         // answers the new index
constexpr uint32_t LB_DELETESTRING = 0x0182;
constexpr uint32_t LB_RESETCONTENT = 0x0184;
constexpr uint32_t LB_SETCURSEL = 0x0186;
constexpr uint32_t LB_GETCURSEL = 0x0188;
constexpr uint32_t LB_GETTEXTLEN = 0x018A;
constexpr uint32_t LB_GETCOUNT = 0x018B;
constexpr uint32_t LB_FINDSTRINGEXACT = 0x01A2;   // wParam: index to search after (-1: from the start)
// Combo-box (drop-down list) messages.
constexpr uint32_t CB_ADDSTRING = 0x0143;
constexpr uint32_t CB_DELETESTRING = 0x0144;
constexpr uint32_t CB_GETCOUNT = 0x0146;
constexpr uint32_t CB_GETCURSEL = 0x0147;
constexpr uint32_t CB_GETLBTEXTLEN = 0x0149;
constexpr uint32_t CB_RESETCONTENT = 0x014B;
constexpr uint32_t CB_SETCURSEL = 0x014E;
constexpr uint32_t CB_FINDSTRINGEXACT = 0x0158;
constexpr int64_t LB_ERR = -1;
constexpr int64_t CB_ERR = -1;

// Notifications in WM_COMMAND.
constexpr int32_t BN_CLICKED = 0;
constexpr int32_t LBN_SELCHANGE = 1;
constexpr int32_t CBN_SELCHANGE = 1;
constexpr uint64_t MakeCommand(int32_t id, int32_t notification) {
  return (static_cast<uint64_t>(static_cast<uint16_t>(notification)) << 16) | static_cast<uint16_t>(id);
}
constexpr int32_t CommandId(uint64_t wParam) { return static_cast<int16_t>(wParam & 0xFFFF); }
constexpr int32_t CommandNotification(uint64_t wParam) { return static_cast<int32_t>((wParam >> 16) & 0xFFFF); }

class DIALOG_CONTROL {
 public:
  explicit DIALOG_CONTROL(const DIALOG_ITEM_TEMPLATE& item);

  int32_t GetId() const { return m_id; }
  CONTROL_KIND GetKind() const { return m_kind; }
  const DIALOG_ITEM_TEMPLATE& GetTemplate() const { return m_template; }
  bool IsList() const { return m_kind == CONTROL_KIND::LIST_BOX || m_kind == CONTROL_KIND::DROP_DOWN_LIST; }
  bool IsButton() const { return m_kind == CONTROL_KIND::PUSH_BUTTON || m_kind == CONTROL_KIND::CHECK_BOX; }

  int64_t SendMessage(uint32_t message, uint64_t wParam = 0, int64_t lParam = 0);

  const std::string& GetText() const { return m_text; }
  void SetText(const char* text) { m_text = text != nullptr ? text : ""; }
  bool IsEnabled() const { return m_enabled; }
  void Enable(bool enabled) { m_enabled = enabled; }
  bool IsVisible() const { return m_visible; }
  void Show(bool visible) { m_visible = visible; }
  // 0 unchecked, 1 checked, 2 indeterminate.
  int32_t GetCheck() const { return m_check; }
  void SetCheck(int32_t state);

  // ---- lists ----
  int32_t GetCount() const { return static_cast<int32_t>(m_items.size()); }
  // "" for an index outside the list.
  const std::string& GetItem(int32_t index) const;
  const std::vector<std::string>& GetItems() const { return m_items; }
  int32_t AddItem(const char* text);
  void ResetContent();
  // The first item equal to text (exactly, as the framework compares:
  // without regard to case) after index `after` (-1: from the start); -1
  // when none.
  int32_t FindExact(const char* text, int32_t after = -1) const;
  int32_t GetSelection() const { return m_selection; }
  // -1 clears; an index outside the list clears and answers false.
  bool SetSelection(int32_t index);

  // ---- progress bars ----
  int32_t GetLow() const { return m_low; }
  int32_t GetHigh() const { return m_high; }
  int32_t GetPosition() const { return m_position; }
  int32_t GetStep() const { return m_step; }
  void SetRange(int32_t low, int32_t high);
  // Clamped to the range.
  int32_t SetPosition(int32_t position);
  // Advances by the step; past the high bound the position starts again
  // from the low bound.
  int32_t StepIt();

 private:
  // The previous range as PBM_SETRANGE answers it (low word low).
  int64_t PackedRange() const;

  DIALOG_ITEM_TEMPLATE m_template;
  int32_t m_id;
  CONTROL_KIND m_kind;
  std::string m_text;
  bool m_enabled = true;
  bool m_visible = true;
  int32_t m_check = 0;
  std::vector<std::string> m_items;
  int32_t m_selection = -1;
  int32_t m_low = 0;
  int32_t m_high = 100;
  int32_t m_position = 0;
  int32_t m_step = 10;
};

}  // namespace VYN::PLATFORM
