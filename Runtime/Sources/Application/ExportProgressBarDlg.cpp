/*
 * Shows the progress of a databank export in a dialog built from a template in code rather than
 * from a resource. The first GetInstance call constructs the dialog, which registers its template
 * and makes its log sink, then creates and shows the window. Progress calls turn a bar index into
 * a control id and send that control progress-bar messages. Text from Step and from the sink both
 * ends in AddLogLine. The sink points back to the dialog without owning it and is deleted with it,
 * so a pointer from GetOutput must not be used after Release.
 */
#include "Runtime/Sources/Application/ExportProgressBarDlg.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "Platform/Sources/App/DialogControl.h"
#include "Platform/Sources/App/DialogTemplate.h"

namespace VYN::RUN {

namespace {
EXPORT_PROGRESS_BAR_DLG* s_exportDialog = nullptr;
}  // namespace

void RT_OUTPUT::Output(const char* text, int32_t level) {
  (void)level;
  try {
    if (m_dialog != nullptr) m_dialog->AddLogLine(text);
  } catch (...) {
  }
}

void EXPORT_PROGRESS_BAR_DLG::RegisterTemplate() {
  using PLATFORM::CONTROL_KIND;
  PLATFORM::DIALOG_TEMPLATE dialog;
  dialog.id = TEMPLATE_ID;
  dialog.caption = "EXPORTING DATABANK";
  dialog.fontName = "MS Sans Serif";
  dialog.fontSize = 8;
  dialog.width = 344;
  dialog.height = 234;
  // The group boxes carry id -1 because no code addresses them; the other ids are the ones the
  // setters send to.
  dialog.items = {
      {ID_STATUS, CONTROL_KIND::STATIC_TEXT, "Static", 5, 7, 330, 10},
      {-1, CONTROL_KIND::GROUP_BOX, "Updating datas:", 4, 23, 333, 32},
      {ID_BAR_UPDATING, CONTROL_KIND::PROGRESS_BAR, "Progress1", 12, 35, 319, 14},
      {-1, CONTROL_KIND::GROUP_BOX, "Building databank:", 4, 59, 334, 32},
      {ID_BAR_BUILDING, CONTROL_KIND::PROGRESS_BAR, "Progress1", 11, 71, 321, 14},
      {ID_LOG, CONTROL_KIND::LIST_BOX, "", 3, 99, 336, 133},
  };
  PLATFORM::DIALOG_TEMPLATE::Register(dialog);
}

// The base class gets only the template's id, so the template must be registered before Create
// runs; GetInstance calls Create after this constructor.
EXPORT_PROGRESS_BAR_DLG::EXPORT_PROGRESS_BAR_DLG() : WMFC::DIALOG(TEMPLATE_ID, nullptr), m_output(nullptr) {
  RegisterTemplate();
  m_output = new RT_OUTPUT(this);
}

EXPORT_PROGRESS_BAR_DLG::~EXPORT_PROGRESS_BAR_DLG() {
  delete m_output;
  // Release relies on this reset: without it the next GetInstance would return a deleted dialog.
  if (s_exportDialog == this) s_exportDialog = nullptr;
}

EXPORT_PROGRESS_BAR_DLG* EXPORT_PROGRESS_BAR_DLG::GetInstance() {
  if (s_exportDialog == nullptr) {
    s_exportDialog = new EXPORT_PROGRESS_BAR_DLG();
    s_exportDialog->Create();
    s_exportDialog->ShowWindow(true);
  }
  return s_exportDialog;
}

EXPORT_PROGRESS_BAR_DLG* EXPORT_PROGRESS_BAR_DLG::PeekInstance() { return s_exportDialog; }

// With no instance this deletes a null pointer, which does nothing.
void EXPORT_PROGRESS_BAR_DLG::Release() { delete s_exportDialog; }

bool EXPORT_PROGRESS_BAR_DLG::OnInitDialog() {
  WMFC::DIALOG::OnInitDialog();
  if (!m_caption.IsEmpty()) SetWindowText(m_caption.GetBuffer());
  return true;
}

void EXPORT_PROGRESS_BAR_DLG::SetCaptionText(const char* text) { m_caption = text != nullptr ? text : ""; }

void EXPORT_PROGRESS_BAR_DLG::SetStatusText(const char* text) { SetDlgItemText(ID_STATUS, text); }

int32_t EXPORT_PROGRESS_BAR_DLG::BarId(int32_t bar) {
  return bar == 0 ? ID_BAR_UPDATING : (bar == 1 ? ID_BAR_BUILDING : 0);
}

void EXPORT_PROGRESS_BAR_DLG::SetRange(int32_t bar, int32_t low, int32_t high, int32_t step) {
  SendDlgItemMessage(BarId(bar), PLATFORM::PBM_SETRANGE32, static_cast<uint64_t>(low), high);
  SendDlgItemMessage(BarId(bar), PLATFORM::PBM_SETSTEP, static_cast<uint64_t>(step));
}

void EXPORT_PROGRESS_BAR_DLG::SetPosition(int32_t bar, int32_t position) {
  SendDlgItemMessage(BarId(bar), PLATFORM::PBM_SETPOS, static_cast<uint64_t>(position));
}

// A bar with range 0 to 10 and step 1 that stands at 10 is set to 0, then stepped to 1.
void EXPORT_PROGRESS_BAR_DLG::Step(int32_t bar, const char* text) {
  const int64_t position = SendDlgItemMessage(BarId(bar), PLATFORM::PBM_GETPOS);
  const int64_t high = SendDlgItemMessage(BarId(bar), PLATFORM::PBM_GETRANGE, 0);
  if (position >= high) SetPosition(bar, 0);
  SendDlgItemMessage(BarId(bar), PLATFORM::PBM_STEPIT);
  AddLogLine(text);
}

void EXPORT_PROGRESS_BAR_DLG::AddLogLine(const char* text) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[16];
  std::strftime(stamp, sizeof(stamp), "[%H:%M]", &local);
  const std::string line = std::string(stamp) + " : " + (text != nullptr ? text : "");
  // Redrawing is off while the line is added and selected, so that both changes show in the single
  // RedrawWindow below.
  SendMessage(PLATFORM::WM_SETREDRAW, 0);
  const int64_t count =
      SendDlgItemMessage(ID_LOG, PLATFORM::LB_ADDSTRING, 0, reinterpret_cast<int64_t>(line.c_str())) + 1;
  SendDlgItemMessage(ID_LOG, PLATFORM::LB_SETCURSEL, static_cast<uint64_t>(count - 1));
  SendMessage(PLATFORM::WM_SETREDRAW, 1);
  RedrawWindow();
}

}  // namespace VYN::RUN
