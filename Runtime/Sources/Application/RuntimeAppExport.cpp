// The databank export's entries of the application: the progress report,
// the export log and the crash record of a databank build. The log is
// appended to as the file layer opens files: never waiting on a named pipe
// or a device under its name, which is refused.

#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <string>

#include "KernelCore/Sources/File/HostFiles.h"
#include "KernelCore/Sources/Tools/CallStack.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "Runtime/Sources/Application/ExportProgressBarDlg.h"
#include "Runtime/Sources/Application/RuntimeApp.h"

namespace VYN::RUN {

namespace {

// Counts the kind 1 reports of the whole process. It is never set back, so a second build goes on
// from the first one's last number.
int32_t s_exportPass = 0;

// printf-style into a string, for texts that carry data as arguments only.
std::string ExportText(const char* format, const char* text, int32_t number = 0) {
  // A null text prints as an empty one. The number is passed even to a format with no %i, as
  // printf ignores surplus arguments.
  const char* value = text != nullptr ? text : "";
  // The first call only measures. "STATUS: %s Pass %i" with "Meshes" and 2 gives 21, so the string
  // gets exactly 21 characters and no text is cut.
  const int length = std::snprintf(nullptr, 0, format, value, number);
  std::string out(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::snprintf(out.data(), out.size() + 1, format, value, number);
  return out;
}

// strftime returns 0 when the result does not fit in the 64 bytes, and the text is then empty. The
// crash heading takes 42 characters.
std::string LocalTime(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  return std::strftime(text, sizeof(text), format, &local) > 0 ? text : "";
}

}  // namespace

// Kinds 0 and 2 step the bars 0 and 1, kinds 1 and 3 set the status text, and kinds 4 and 5 go to
// the log without touching the dialog. Another kind does nothing.
void RUNTIME_APP::ReportExportProgress(int32_t kind, const char* text, int32_t count) {
  switch (kind) {
    case 0:
      EXPORT_PROGRESS_BAR_DLG::GetInstance()->Step(0, ExportText("INFO: Updating data %s....", text).c_str());
      break;
    case 1: {
      EXPORT_PROGRESS_BAR_DLG* dialog = EXPORT_PROGRESS_BAR_DLG::GetInstance();
      ++s_exportPass;
      // Bar 1 starts again from 0 for the count items of this pass. The kind 2 reports then step
      // it, so a pass must be announced before its items.
      dialog->SetRange(1, 0, count, 1);
      dialog->SetPosition(1, 0);
      dialog->SetStatusText(ExportText("STATUS: %s Pass %i", text, s_exportPass).c_str());
      break;
    }
    case 2:
      EXPORT_PROGRESS_BAR_DLG::GetInstance()->Step(1, ExportText("INFO: Building data %s....", text).c_str());
      break;
    case 3:
      EXPORT_PROGRESS_BAR_DLG::GetInstance()->SetStatusText(ExportText("STATUS: %s", text).c_str());
      break;
    case 4:
      AppendExportLog(ExportText("\t=> Exporting databank '%s'.\r\n", text).c_str());
      break;
    case 5:
      AppendExportLog(ExportText("\t=> Error occurred '%s'.\r\n", text).c_str());
      break;
    default:
      break;
  }
}

void RUNTIME_APP::AppendExportLog(const char* text) {
  const std::string line = text != nullptr ? text : "";
  KCORE::HostAppendFile(EXPORT_LOG, line.data(), line.size());
}

void RUNTIME_APP::WriteExportCrashRecord() {
  std::string record = LocalTime("*** %d/%m/%Y at %H:%M:%S : CRASH ! ***\r\n") + "Callstack:\r\n";
  for (int32_t n = 0; n < OS::MAX_REPORTED_FRAMES; ++n) {
    const uintptr_t address = OS::GetCallStackEntry(n);
    // A zero address ends the stack before the frame limit.
    if (address == 0) break;
    char symbol[512] = "";
    OS::GetSymbolName(address, symbol, static_cast<int32_t>(sizeof(symbol)));
    char entry[600];
    // Short addresses are padded to eight digits: 0x401000 prints as 00401000. A full symbol of
    // 511 characters still fits in the entry.
    std::snprintf(entry, sizeof(entry), "\n\t%08" PRIXPTR " : %s", address, symbol);
    record += entry;
  }
  record += "\r\n\r\n";
  if (!KCORE::HostAppendFile(EXPORT_LOG, record.data(), record.size()))
    LogWarning("RUNTIME_APP::BuildDatabank : can't create log file '%s'.", EXPORT_LOG);
}

// False means a null build, a build that returned false or one that threw; only the last writes a
// crash record. No exception leaves this function.
bool RUNTIME_APP::BuildDatabank(bool (*build)(void* context), void* context) {
  if (build == nullptr) return false;
  try {
    return build(context);
  } catch (...) {
    WriteExportCrashRecord();
    return false;
  }
}

}  // namespace VYN::RUN
