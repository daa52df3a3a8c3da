// The databank export's entries of the application: the progress report,
// the export log and the crash record of a databank build.

#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <string>

#include "KernelCore/Sources/Tools/CallStack.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "Runtime/Sources/Application/ExportProgressBarDlg.h"
#include "Runtime/Sources/Application/RuntimeApp.h"

namespace VYN::RUN {

namespace {

int32_t s_exportPass = 0;

// printf-style into a string, for texts that carry data as arguments only.
std::string ExportText(const char* format, const char* text, int32_t number = 0) {
  const char* value = text != nullptr ? text : "";
  const int length = std::snprintf(nullptr, 0, format, value, number);
  std::string out(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::snprintf(out.data(), out.size() + 1, format, value, number);
  return out;
}

std::string LocalTime(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  return std::strftime(text, sizeof(text), format, &local) > 0 ? text : "";
}

}  // namespace

void RUNTIME_APP::ReportExportProgress(int32_t kind, const char* text, int32_t count) {
  switch (kind) {
    case 0:
      EXPORT_PROGRESS_BAR_DLG::GetInstance()->Step(0, ExportText("INFO: Updating data %s....", text).c_str());
      break;
    case 1: {
      EXPORT_PROGRESS_BAR_DLG* dialog = EXPORT_PROGRESS_BAR_DLG::GetInstance();
      ++s_exportPass;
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
  std::FILE* file = std::fopen(EXPORT_LOG, "a");
  if (file == nullptr) return;
  std::fputs(text != nullptr ? text : "", file);
  std::fclose(file);
}

void RUNTIME_APP::WriteExportCrashRecord() {
  std::FILE* file = std::fopen(EXPORT_LOG, "a");
  if (file == nullptr) {
    LogWarning("RUNTIME_APP::BuildDatabank : can't create log file '%s'.", EXPORT_LOG);
    return;
  }
  std::fputs(LocalTime("*** %d/%m/%Y at %H:%M:%S : CRASH ! ***\r\n").c_str(), file);
  std::fputs("Callstack:\r\n", file);
  for (int32_t n = 0; n < OS::MAX_REPORTED_FRAMES; ++n) {
    const uintptr_t address = OS::GetCallStackEntry(n);
    if (address == 0) break;
    char symbol[512] = "";
    OS::GetSymbolName(address, symbol, static_cast<int32_t>(sizeof(symbol)));
    std::fprintf(file, "\n\t%08" PRIXPTR " : %s", address, symbol);
  }
  std::fputs("\r\n\r\n", file);
  std::fclose(file);
}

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
