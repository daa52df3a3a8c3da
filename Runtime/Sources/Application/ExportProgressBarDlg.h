#pragma once
// The databank export's progress dialog (template 102, "EXPORTING DATABANK"):
// a status line, two progress bars (0: updating the data, 1: building the
// databank) and a log list of time-stamped lines. One process-wide instance,
// made on first use without a parent window and deleted by Release. Its log
// sink (RT_OUTPUT) adds each text it receives as a log line; it is not
// registered with the log sinks by the dialog. Main thread only.

#include <cstdint>

#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "MFC_Wrapper/Sources/Wnd/Dialog.h"

namespace VYN::RUN {

class EXPORT_PROGRESS_BAR_DLG;

class RT_OUTPUT final : public KRN::I_OUTPUT {
 public:
  explicit RT_OUTPUT(EXPORT_PROGRESS_BAR_DLG* dialog) : m_dialog(dialog) {}
  virtual ~RT_OUTPUT() = default;
  // Adds the text as a log line (the level is not shown); any exception on
  // the way is swallowed.
  void Output(const char* text, int32_t level) override;

 private:
  EXPORT_PROGRESS_BAR_DLG* m_dialog;
};

class EXPORT_PROGRESS_BAR_DLG : public WMFC::DIALOG {
 public:
  static constexpr uint32_t TEMPLATE_ID = 102;
  static constexpr int32_t ID_STATUS = 1003;
  static constexpr int32_t ID_BAR_UPDATING = 1002;
  static constexpr int32_t ID_BAR_BUILDING = 1005;
  static constexpr int32_t ID_LOG = 1004;

  EXPORT_PROGRESS_BAR_DLG();
  ~EXPORT_PROGRESS_BAR_DLG() override;

  // The instance, made (and its dialog created and shown) on first use.
  static EXPORT_PROGRESS_BAR_DLG* GetInstance();
  static EXPORT_PROGRESS_BAR_DLG* PeekInstance();
  static void Release();
  // Registers template 102 (done by the constructor).
  static void RegisterTemplate();

  bool OnInitDialog() override;
  void SetCaptionText(const char* text);
  void SetStatusText(const char* text);
  // Bar 0 is control 1002, bar 1 control 1005; any other index does nothing.
  void SetRange(int32_t bar, int32_t low, int32_t high, int32_t step);
  void SetPosition(int32_t bar, int32_t position);
  void Reset(int32_t bar) { SetPosition(bar, 0); }
  // Steps the bar (back to 0 first when it is full) and logs the text.
  void Step(int32_t bar, const char* text);
  // Appends "[%H:%M] : text" (local time) to the log list and selects it.
  void AddLogLine(const char* text);
  RT_OUTPUT* GetOutput() const { return m_output; }

 private:
  static int32_t BarId(int32_t bar);

  VYN_STRING m_caption;
  RT_OUTPUT* m_output;
};

}  // namespace VYN::RUN
