/*
 * Keeps modeless dialogs as plain objects: a list of controls built from a template, a few state
 * flags and an entry in a shared list of open dialogs. Create fills the controls and registers the
 * dialog, and DestroyWindow undoes both, so a dialog is listed exactly while m_created is true.
 * User actions such as ClickControl, SelectItem, PressEnter and PressEscape update the control
 * where there is one and then go through OnCommand, where OK and Cancel end in DestroyWindow.
 */
#include "Platform/Sources/App/DialogBase.h"

#include <algorithm>
#include <vector>

#include "Platform/Sources/App/DialogControl.h"
#include "Platform/Sources/App/DialogTemplate.h"
#include "Platform/Sources/App/Window.h"

namespace VYN::PLATFORM {

namespace {

// The modeless dialogs that exist. Never destroyed: a dialog may outlive
// static destruction.
std::vector<DIALOG_BASE*>& OpenDialogs() {
  static std::vector<DIALOG_BASE*>* dialogs = new std::vector<DIALOG_BASE*>;
  return *dialogs;
}

}  // namespace

constinit const RUNTIME_CLASS DIALOG_BASE::s_runtimeClass = {"DIALOG_BASE", sizeof(DIALOG_BASE), nullptr,
                                                             &OBJECT::s_runtimeClass};

const RUNTIME_CLASS* DIALOG_BASE::GetRuntimeClass() const { return &s_runtimeClass; }

DIALOG_BASE::DIALOG_BASE() = default;

DIALOG_BASE::DIALOG_BASE(uint32_t templateId, WINDOW* parent) : m_templateId(templateId), m_parent(parent) {}

// Leaves no pointer to a dead dialog in the shared list.
DIALOG_BASE::~DIALOG_BASE() { DestroyWindow(); }

bool DIALOG_BASE::Create(uint32_t templateId, WINDOW* parent) {
  // An open dialog cannot be created again without DestroyWindow first, which also keeps it from
  // being listed twice. Id 0 stands for no template, as a default-constructed dialog has none to
  // offer.
  if (m_created || templateId == 0) return false;
  if (parent != nullptr && !parent->IsCreated()) return false;
  m_templateId = templateId;
  m_parent = parent;
  m_created = true;
  m_visible = false;
  m_controls.clear();
  m_windowText.clear();
  m_redrawOn = true;
  // An id without a template still gives an open dialog, with an empty caption and no controls.
  if (const DIALOG_TEMPLATE* found = DIALOG_TEMPLATE::Find(templateId)) {
    m_windowText = found->caption;
    for (const DIALOG_ITEM_TEMPLATE& item : found->items) m_controls.push_back(std::make_unique<DIALOG_CONTROL>(item));
  }
  // Registration and controls come before OnInitDialog so that it can already use GetDlgItem. Its
  // answer is not used: Create succeeds either way.
  OpenDialogs().push_back(this);
  OnInitDialog();
  return true;
}

bool DIALOG_BASE::Create() { return Create(m_templateId, m_parent); }

bool DIALOG_BASE::OnInitDialog() { return true; }

// Calling this twice is harmless, as the second call returns at once. The template id and parent
// are kept, so Create() without arguments can open the dialog again, but control pointers obtained
// earlier are dangling after this.
void DIALOG_BASE::DestroyWindow() {
  if (!m_created) return;
  std::vector<DIALOG_BASE*>& dialogs = OpenDialogs();
  dialogs.erase(std::remove(dialogs.begin(), dialogs.end(), this), dialogs.end());
  m_created = false;
  m_visible = false;
  m_controls.clear();
}

bool DIALOG_BASE::ShowWindow(bool show) {
  if (!m_created) return false;
  m_visible = show;
  return true;
}

DIALOG_CONTROL* DIALOG_BASE::GetDlgItem(int32_t id) const {
  // With duplicate ids, the first control in template order wins.
  for (const std::unique_ptr<DIALOG_CONTROL>& control : m_controls)
    if (control->GetId() == id) return control.get();
  return nullptr;
}

DIALOG_CONTROL* DIALOG_BASE::GetControlAt(int32_t index) const {
  return index >= 0 && index < GetControlCount() ? m_controls[static_cast<size_t>(index)].get() : nullptr;
}

int64_t DIALOG_BASE::SendDlgItemMessage(int32_t id, uint32_t message, uint64_t wParam, int64_t lParam) {
  DIALOG_CONTROL* control = GetDlgItem(id);
  // A missing control answers 0, which a caller cannot tell from a control that answered 0.
  return control != nullptr ? control->SendMessage(message, wParam, lParam) : 0;
}

bool DIALOG_BASE::SetDlgItemText(int32_t id, const char* text) {
  DIALOG_CONTROL* control = GetDlgItem(id);
  if (control == nullptr) return false;
  control->SetText(text);
  return true;
}

std::string DIALOG_BASE::GetDlgItemText(int32_t id) const {
  const DIALOG_CONTROL* control = GetDlgItem(id);
  return control != nullptr ? control->GetText() : std::string();
}

bool DIALOG_BASE::EnableDlgItem(int32_t id, bool enable) {
  DIALOG_CONTROL* control = GetDlgItem(id);
  if (control == nullptr) return false;
  control->Enable(enable);
  return true;
}

int64_t DIALOG_BASE::SendMessage(uint32_t message, uint64_t wParam, int64_t lParam) {
  (void)lParam;
  if (message == WM_SETREDRAW) {
    m_redrawOn = wParam != 0;
    return 0;
  }
  // The answer is inverted: 0 means the command was handled, 1 that it was not.
  if (message == WM_COMMAND) return OnCommand(CommandId(wParam), CommandNotification(wParam)) ? 0 : 1;
  return 0;
}

bool DIALOG_BASE::OnCommand(int32_t id, int32_t notification) {
  if (notification != BN_CLICKED) return false;
  if (id == IDC_OK) {
    OnOK();
    return true;
  }
  if (id == IDC_CANCEL) {
    OnCancel();
    return true;
  }
  return false;
}

void DIALOG_BASE::OnOK() { DestroyWindow(); }
void DIALOG_BASE::OnCancel() { DestroyWindow(); }

bool DIALOG_BASE::ClickControl(int32_t id) {
  DIALOG_CONTROL* control = GetDlgItem(id);
  // Only an enabled, visible button can be clicked, as with a real mouse. The true answer below
  // means the click took place, not that OnCommand handled it.
  if (control == nullptr || !control->IsButton() || !control->IsEnabled() || !control->IsVisible()) return false;
  // State 0 becomes 1 and 1 becomes 0, while indeterminate 2 becomes 1. The change precedes
  // OnCommand so that a handler reads the new state.
  if (control->GetKind() == CONTROL_KIND::CHECK_BOX) control->SetCheck(control->GetCheck() == 1 ? 0 : 1);
  // The command may destroy the dialog and its controls, as OK and Cancel do, so control must not
  // be used after this call.
  OnCommand(id, BN_CLICKED);
  return true;
}

bool DIALOG_BASE::SelectItem(int32_t id, int32_t index) {
  DIALOG_CONTROL* control = GetDlgItem(id);
  if (control == nullptr || !control->IsList() || !control->IsEnabled() || !control->IsVisible()) return false;
  if (index < 0 || index >= control->GetCount()) return false;
  // Selected before the notification, so the handler finds the new index. The notification is sent
  // even when that index was already selected.
  control->SetSelection(index);
  OnCommand(id, control->GetKind() == CONTROL_KIND::LIST_BOX ? LBN_SELCHANGE : CBN_SELCHANGE);
  return true;
}

void DIALOG_BASE::PressEscape() {
  // Escape and Enter need no matching button in the template, and they do nothing once the dialog
  // is closed.
  if (m_created) OnCommand(IDC_CANCEL, BN_CLICKED);
}

void DIALOG_BASE::PressEnter() {
  if (m_created) OnCommand(IDC_OK, BN_CLICKED);
}

int32_t DIALOG_BASE::GetOpenDialogCount() { return static_cast<int32_t>(OpenDialogs().size()); }

DIALOG_BASE* DIALOG_BASE::GetOpenDialog(int32_t index) {
  const std::vector<DIALOG_BASE*>& dialogs = OpenDialogs();
  if (index < 0 || static_cast<size_t>(index) >= dialogs.size()) return nullptr;
  return dialogs[static_cast<size_t>(index)];
}

void DIALOG_BASE::DestroyDialogsOwnedBy(const WINDOW* parent) {
  // Dialogs without a parent hold null, so a null argument would otherwise match and close all of
  // them.
  if (parent == nullptr) return;
  // Collected first: destroying a dialog changes the list.
  std::vector<DIALOG_BASE*> owned;
  for (DIALOG_BASE* dialog : OpenDialogs()) {
    if (dialog->m_parent == parent) owned.push_back(dialog);
  }
  for (DIALOG_BASE* dialog : owned) {
    dialog->DestroyWindow();
    // Forgetting the parent keeps a later Create() from asking a window that may no longer exist
    // whether it is created; the dialog would then open without a parent.
    dialog->m_parent = nullptr;
  }
}

}  // namespace VYN::PLATFORM
