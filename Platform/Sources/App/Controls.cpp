/*
 * Holds the state behind a check box and a file dialog without drawing either. A check box changes
 * only through SendMessage. A file dialog passes itself to the one installed handler, shared by
 * all file dialogs, and turns the handler's answer into a result code and a path list.
 */
#include "Platform/Sources/App/Controls.h"

namespace VYN::PLATFORM {

constinit const RUNTIME_CLASS BUTTON_BASE::s_runtimeClass = {"BUTTON_BASE", sizeof(BUTTON_BASE), nullptr,
                                                             &OBJECT::s_runtimeClass};
const RUNTIME_CLASS* BUTTON_BASE::GetRuntimeClass() const { return &s_runtimeClass; }

int64_t BUTTON_BASE::SendMessage(uint32_t message, uint64_t wParam, int64_t lParam) {
  (void)lParam;
  if (message == BM_GETCHECK) return static_cast<int64_t>(m_state);
  // The state is unsigned, so one comparison covers the range: 2 is stored, while 3 leaves the old
  // state.
  if (message == BM_SETCHECK && wParam <= BST_INDETERMINATE) m_state = wParam;
  return 0;
}

constinit const RUNTIME_CLASS FILE_DIALOG_BASE::s_runtimeClass = {"FILE_DIALOG_BASE", sizeof(FILE_DIALOG_BASE),
                                                                  nullptr, &OBJECT::s_runtimeClass};
const RUNTIME_CLASS* FILE_DIALOG_BASE::GetRuntimeClass() const { return &s_runtimeClass; }

// Null texts become empty strings, since a std::string must not be built from a null pointer.
FILE_DIALOG_BASE::FILE_DIALOG_BASE(bool open, const char* defaultExtension, const char* fileName, uint32_t flags,
                                   const char* filter, WINDOW* parent)
    : m_open(open),
      m_defaultExtension(defaultExtension ? defaultExtension : ""),
      m_fileName(fileName ? fileName : ""),
      m_flags(flags),
      m_filter(filter ? filter : ""),
      m_parent(parent) {}

namespace {
FILE_DIALOG_BASE::HANDLER s_fileDialogHandler = nullptr;
}  // namespace

int32_t FILE_DIALOG_BASE::DoModal() {
  // Paths from an earlier run must not show up in this one.
  m_paths.clear();
  // Choosing without giving a path counts as cancel. The list is cleared again because a handler
  // may have added paths before it cancelled, and past this point at least one path exists, so the
  // resize below can only shorten the list.
  if (s_fileDialogHandler == nullptr || !s_fileDialogHandler(*this, &m_paths) || m_paths.empty()) {
    m_paths.clear();
    return 2;
  }
  // A single-choice dialog keeps the first file only.
  if ((m_flags & OFN_ALLOWMULTISELECT) == 0) m_paths.resize(1);
  return 1;
}

FILE_DIALOG_BASE::HANDLER FILE_DIALOG_BASE::SetHandler(HANDLER handler) {
  const HANDLER previous = s_fileDialogHandler;
  s_fileDialogHandler = handler;
  return previous;
}

}  // namespace VYN::PLATFORM
