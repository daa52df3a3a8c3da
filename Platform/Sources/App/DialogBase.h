#pragma once
// A dialog of the application framework, made from a numbered dialog
// template. Modeless dialogs are created with Create and recorded by the
// framework until they are destroyed; they are drawn by the interface layer
// over their parent window. A dialog is destroyed with its parent window.
//
// Dialogs are made and used on the main thread.

#include <cstdint>

#include "Platform/Sources/App/RuntimeClass.h"

namespace VYN::PLATFORM {

class WINDOW;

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
  uint32_t m_templateId = 0;
  WINDOW* m_parent = nullptr;
  bool m_created = false;
  bool m_visible = false;
};

}  // namespace VYN::PLATFORM
