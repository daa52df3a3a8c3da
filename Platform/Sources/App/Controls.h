#pragma once
// Dialog controls of the application framework that hold state the engine
// reads: the check box (button messages BM_GETCHECK and BM_SETCHECK, with the
// states unchecked 0, checked 1 and indeterminate 2) and the file-open or
// save dialog with its six creation arguments. The dialogs are drawn by the
// interface layer: the program installs the file dialog's handler that
// draws it (FileBrowser.h); without a handler, a file dialog answers cancel.
// Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Sources/App/RuntimeClass.h"

namespace VYN::PLATFORM {

class WINDOW;

constexpr uint32_t BM_GETCHECK = 0x00F0;
constexpr uint32_t BM_SETCHECK = 0x00F1;
constexpr uint64_t BST_UNCHECKED = 0;
constexpr uint64_t BST_CHECKED = 1;
constexpr uint64_t BST_INDETERMINATE = 2;

// File-dialog flags.
constexpr uint32_t OFN_HIDEREADONLY = 0x00000004;
constexpr uint32_t OFN_ALLOWMULTISELECT = 0x00000200;

class BUTTON_BASE : public OBJECT {
 public:
  BUTTON_BASE() = default;
  ~BUTTON_BASE() override = default;
  BUTTON_BASE(const BUTTON_BASE&) = delete;
  BUTTON_BASE& operator=(const BUTTON_BASE&) = delete;

  static const RUNTIME_CLASS s_runtimeClass;  // "BUTTON_BASE"
  const RUNTIME_CLASS* GetRuntimeClass() const override;

  // The control's procedure: BM_SETCHECK stores wParam (0, 1 or 2; other
  // values are ignored) and answers 0; BM_GETCHECK answers the state; other
  // messages answer 0.
  int64_t SendMessage(uint32_t message, uint64_t wParam = 0, int64_t lParam = 0);

 private:
  uint64_t m_state = BST_UNCHECKED;
};

class FILE_DIALOG_BASE : public OBJECT {
 public:
  // Open (true) or save dialog, default extension, initial file name, flags,
  // filter ("Text|*.txt||"), parent window; texts may be null.
  FILE_DIALOG_BASE(bool open, const char* defaultExtension, const char* fileName, uint32_t flags, const char* filter,
                   WINDOW* parent);
  ~FILE_DIALOG_BASE() override = default;
  FILE_DIALOG_BASE(const FILE_DIALOG_BASE&) = delete;
  FILE_DIALOG_BASE& operator=(const FILE_DIALOG_BASE&) = delete;

  static const RUNTIME_CLASS s_runtimeClass;  // "FILE_DIALOG_BASE"
  const RUNTIME_CLASS* GetRuntimeClass() const override;

  bool IsOpenDialog() const { return m_open; }
  const std::string& GetDefaultExtension() const { return m_defaultExtension; }
  const std::string& GetFileName() const { return m_fileName; }
  uint32_t GetFlags() const { return m_flags; }
  const std::string& GetFilter() const { return m_filter; }
  WINDOW* GetParent() const { return m_parent; }
  // The size of the dialog's structure: 0, the framework's default.
  uint32_t GetStructureSize() const { return 0; }

  // Asks the user: IDOK (1) with the chosen files in GetPathNames, or
  // IDCANCEL (2). The choice comes from the handler (the interface layer's
  // dialog, or a test's); without one the answer is cancel.
  int32_t DoModal();
  // Full paths of the chosen files, in the order chosen.
  const std::vector<std::string>& GetPathNames() const { return m_paths; }
  // The handler fills the paths and answers whether the user chose (true)
  // or cancelled. Answers the previous handler; null removes it.
  using HANDLER = bool (*)(const FILE_DIALOG_BASE& dialog, std::vector<std::string>* paths);
  static HANDLER SetHandler(HANDLER handler);

 private:
  std::vector<std::string> m_paths;
  bool m_open;
  std::string m_defaultExtension;
  std::string m_fileName;
  uint32_t m_flags;
  std::string m_filter;
  WINDOW* m_parent;
};

}  // namespace VYN::PLATFORM
