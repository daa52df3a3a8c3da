#pragma once
// A dialog of the application framework, made from a numbered dialog
// template. Modeless dialogs are created with Create and recorded by the
// framework until they are destroyed; they are drawn by the interface layer
// over their parent window. A dialog is destroyed with its parent window.
//
// Creating the dialog makes its controls from its template (DialogTemplate.h;
// a number without template gives a dialog without controls) and takes the
// template's caption as the window text. The dialog reads and sets them by id
// (GetDlgItem, SendDlgItemMessage...). The user's actions reach the dialog as
// notifications (OnCommand): a button click (a check box ticks or unticks
// itself first), a changed selection of a list, Escape and Enter (the cancel
// and OK commands). The interface layer turns what is drawn into those
// actions; without one, tests call them directly. Disabled or hidden
// controls take no action.
//
// Dialogs are made and used on the main thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Sources/App/RuntimeClass.h"

namespace VYN::PLATFORM {

class DIALOG_CONTROL;
class WINDOW;

// The commands of the OK and cancel keys.
constexpr int32_t IDC_OK = 1;
constexpr int32_t IDC_CANCEL = 2;

class DIALOG_BASE : public OBJECT {
 public:
  DIALOG_BASE();
  // Remembers the template and parent for a later Create.
  DIALOG_BASE(uint32_t templateId, WINDOW* parent);
  ~DIALOG_BASE() override;
  DIALOG_BASE(const DIALOG_BASE&) = delete;
  DIALOG_BASE& operator=(const DIALOG_BASE&) = delete;

  static const RUNTIME_CLASS s_runtimeClass;  // "DIALOG_BASE"
  const RUNTIME_CLASS* GetRuntimeClass() const override;

  // Creates the dialog as a modeless window of the parent (null: no parent)
  // and runs OnInitDialog. The dialog starts hidden. False when it exists
  // already, the template number is 0, or the parent has no system window.
  bool Create(uint32_t templateId, WINDOW* parent = nullptr);
  // Creates it from the template and parent given to the constructor.
  bool Create();
  // Called once the dialog exists; answers whether the framework should give
  // the dialog the focus.
  virtual bool OnInitDialog();
  // Destroys the dialog (nothing when it does not exist).
  void DestroyWindow();
  bool ShowWindow(bool show);

  // ---- controls ----
  // The control with that id (the first for a repeated id); null when none
  // or when the dialog does not exist.
  DIALOG_CONTROL* GetDlgItem(int32_t id) const;
  int32_t GetControlCount() const { return static_cast<int32_t>(m_controls.size()); }
  DIALOG_CONTROL* GetControlAt(int32_t index) const;
  // The control's answer; 0 when there is no such control.
  int64_t SendDlgItemMessage(int32_t id, uint32_t message, uint64_t wParam = 0, int64_t lParam = 0);
  bool SetDlgItemText(int32_t id, const char* text);
  // "" when there is no such control.
  std::string GetDlgItemText(int32_t id) const;
  bool EnableDlgItem(int32_t id, bool enable);
  void SetWindowText(const char* text) { m_windowText = text != nullptr ? text : ""; }
  const std::string& GetWindowText() const { return m_windowText; }
  // The dialog's own messages: WM_SETREDRAW (wParam: on or off) and
  // WM_COMMAND (to OnCommand); others answer 0.
  int64_t SendMessage(uint32_t message, uint64_t wParam = 0, int64_t lParam = 0);
  bool IsRedrawOn() const { return m_redrawOn; }
  // Asks the interface layer to draw the dialog and its controls again.
  void RedrawWindow() { ++m_redrawCount; }
  int32_t GetRedrawCount() const { return m_redrawCount; }

  // ---- notifications ----
  // A command from a control (its id and notification code); the default
  // sends IDC_OK to OnOK and IDC_CANCEL to OnCancel. Answers whether it was
  // handled.
  virtual bool OnCommand(int32_t id, int32_t notification);
  // Both end the modeless dialog by default (DestroyWindow).
  virtual void OnOK();
  virtual void OnCancel();

  // ---- the user's actions ----
  // Clicks an enabled, visible push button or check box; false otherwise.
  bool ClickControl(int32_t id);
  // Selects an item of an enabled, visible list and notifies the change;
  // false for another control or an index outside the list.
  bool SelectItem(int32_t id, int32_t index);
  void PressEscape();
  void PressEnter();

  bool IsCreated() const { return m_created; }
  bool IsVisible() const { return m_created && m_visible; }
  uint32_t GetTemplateId() const { return m_templateId; }
  WINDOW* GetParent() const { return m_parent; }

  // The modeless dialogs that exist, in creation order.
  static int32_t GetOpenDialogCount();
  static DIALOG_BASE* GetOpenDialog(int32_t index);
  // Destroys every dialog whose parent is the window (the window is being
  // destroyed).
  static void DestroyDialogsOwnedBy(const WINDOW* parent);

 private:
  std::vector<std::unique_ptr<DIALOG_CONTROL>> m_controls;
  std::string m_windowText;
  int32_t m_redrawCount = 0;
  bool m_redrawOn = true;
  uint32_t m_templateId = 0;
  WINDOW* m_parent = nullptr;
  bool m_created = false;
  bool m_visible = false;
};

}  // namespace VYN::PLATFORM
