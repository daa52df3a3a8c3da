#include "Platform/Sources/App/DialogBase.h"

#include <algorithm>
#include <vector>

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

DIALOG_BASE::~DIALOG_BASE() { DestroyWindow(); }

bool DIALOG_BASE::Create(uint32_t templateId, WINDOW* parent) {
  if (m_created || templateId == 0) return false;
  if (parent != nullptr && !parent->IsCreated()) return false;
  m_templateId = templateId;
  m_parent = parent;
  m_created = true;
  m_visible = false;
  OpenDialogs().push_back(this);
  OnInitDialog();
  return true;
}

bool DIALOG_BASE::Create() { return Create(m_templateId, m_parent); }

bool DIALOG_BASE::OnInitDialog() { return true; }

void DIALOG_BASE::DestroyWindow() {
  if (!m_created) return;
  std::vector<DIALOG_BASE*>& dialogs = OpenDialogs();
  dialogs.erase(std::remove(dialogs.begin(), dialogs.end(), this), dialogs.end());
  m_created = false;
  m_visible = false;
}

bool DIALOG_BASE::ShowWindow(bool show) {
  if (!m_created) return false;
  m_visible = show;
  return true;
}

int32_t DIALOG_BASE::GetOpenDialogCount() { return static_cast<int32_t>(OpenDialogs().size()); }

DIALOG_BASE* DIALOG_BASE::GetOpenDialog(int32_t index) {
  const std::vector<DIALOG_BASE*>& dialogs = OpenDialogs();
  if (index < 0 || static_cast<size_t>(index) >= dialogs.size()) return nullptr;
  return dialogs[static_cast<size_t>(index)];
}

void DIALOG_BASE::DestroyDialogsOwnedBy(const WINDOW* parent) {
  if (parent == nullptr) return;
  // Collected first: destroying a dialog changes the list.
  std::vector<DIALOG_BASE*> owned;
  for (DIALOG_BASE* dialog : OpenDialogs()) {
    if (dialog->m_parent == parent) owned.push_back(dialog);
  }
  for (DIALOG_BASE* dialog : owned) {
    dialog->DestroyWindow();
    dialog->m_parent = nullptr;
  }
}

}  // namespace VYN::PLATFORM
