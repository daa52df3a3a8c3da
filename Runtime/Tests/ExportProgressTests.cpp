// The databank export's progress dialog, its log sink, the progress report
// and the export log with its crash record, headless in a scratch folder.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>

#include "KernelServ/Tests/ServTestSupport.h"
#include "Platform/Sources/App/DialogControl.h"
#include "Runtime/Sources/Application/ExportProgressBarDlg.h"
#include "Runtime/Sources/Application/RuntimeApp.h"
#include "TestKit/Sources/TerminalLines.h"

namespace VYN::RUN {
namespace {

using DLG = EXPORT_PROGRESS_BAR_DLG;

class ExportProgress : public ::testing::Test {
 protected:
  void SetUp() override {
    m_previous = std::filesystem::current_path();
    std::filesystem::current_path(m_dir.Path());
  }
  void TearDown() override {
    DLG::Release();
    std::filesystem::current_path(m_previous);
  }
  static std::string ExportLog() {
    std::ifstream file(RUNTIME_APP::EXPORT_LOG, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  static const PLATFORM::DIALOG_CONTROL& Control(int32_t id) { return *DLG::PeekInstance()->GetDlgItem(id); }
  static bool IsLogLine(const std::string& line, const std::string& text) {
    return line.size() == 10 + text.size() && std::regex_match(line.substr(0, 10), std::regex("\\[[0-9]{2}:[0-9]{2}\\] : ")) &&
           line.substr(10) == text;
  }

  TEST::TEMP_DIR m_dir;
  std::filesystem::path m_previous;
};

TEST_F(ExportProgress, TheDialogComesFromItsTemplateOnFirstUse) {
  EXPECT_EQ(DLG::PeekInstance(), nullptr);
  DLG* dialog = DLG::GetInstance();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(DLG::GetInstance(), dialog);
  EXPECT_TRUE(dialog->IsVisible());
  EXPECT_EQ(dialog->GetParent(), nullptr);
  EXPECT_EQ(dialog->GetWindowText(), "EXPORTING DATABANK");
  EXPECT_EQ(dialog->GetControlCount(), 6);
  EXPECT_EQ(dialog->GetDlgItemText(DLG::ID_STATUS), "Static");
  EXPECT_EQ(Control(DLG::ID_LOG).GetKind(), PLATFORM::CONTROL_KIND::LIST_BOX);
  DLG::Release();
  EXPECT_EQ(DLG::PeekInstance(), nullptr);

  // A caption set before creation becomes the window text.
  DLG own;
  own.SetCaptionText("Export of BANK_1");
  ASSERT_TRUE(own.Create());
  EXPECT_EQ(own.GetWindowText(), "Export of BANK_1");
}

TEST_F(ExportProgress, PassesShowInTheStatusLineAndBarsWrap) {
  RUNTIME_APP::ReportExportProgress(1, "Level", 3);
  EXPECT_EQ(Control(DLG::ID_STATUS).GetText(), "STATUS: Level Pass 1");
  EXPECT_EQ(Control(DLG::ID_BAR_BUILDING).GetHigh(), 3);
  RUNTIME_APP::ReportExportProgress(2, "a", 0);
  RUNTIME_APP::ReportExportProgress(2, "b", 0);
  EXPECT_EQ(Control(DLG::ID_BAR_BUILDING).GetPosition(), 2);
  RUNTIME_APP::ReportExportProgress(1, "Level", 3);
  EXPECT_EQ(Control(DLG::ID_STATUS).GetText(), "STATUS: Level Pass 2");
  EXPECT_EQ(Control(DLG::ID_BAR_BUILDING).GetPosition(), 0);
  RUNTIME_APP::ReportExportProgress(3, "100% done", 0);
  EXPECT_EQ(Control(DLG::ID_STATUS).GetText(), "STATUS: 100% done");

  // Bar 0 keeps its range (0 to 100, step 10): the eleventh step starts
  // again from 0.
  std::vector<int32_t> positions;
  for (int32_t i = 0; i < 12; ++i) {
    RUNTIME_APP::ReportExportProgress(0, "obj", 0);
    positions.push_back(Control(DLG::ID_BAR_UPDATING).GetPosition());
  }
  EXPECT_EQ(positions, (std::vector<int32_t>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 10, 20}));
  // Every step left a line in the log, the last one selected.
  const PLATFORM::DIALOG_CONTROL& log = Control(DLG::ID_LOG);
  ASSERT_EQ(log.GetCount(), 14);
  EXPECT_TRUE(IsLogLine(log.GetItem(0), "INFO: Building data a...."));
  EXPECT_TRUE(IsLogLine(log.GetItem(13), "INFO: Updating data obj...."));
  EXPECT_EQ(log.GetSelection(), 13);
  EXPECT_TRUE(DLG::PeekInstance()->IsRedrawOn());
  EXPECT_EQ(DLG::PeekInstance()->GetRedrawCount(), 14);
  // Other kinds do nothing.
  RUNTIME_APP::ReportExportProgress(6, "x", 0);
  RUNTIME_APP::ReportExportProgress(-1, "x", 0);
  EXPECT_EQ(log.GetCount(), 14);
  EXPECT_FALSE(std::filesystem::exists(RUNTIME_APP::EXPORT_LOG));
}

TEST_F(ExportProgress, TheLogSinkAddsLines) {
  DLG* dialog = DLG::GetInstance();
  dialog->GetOutput()->Output("%s %n text", 1);
  ASSERT_EQ(Control(DLG::ID_LOG).GetCount(), 1);
  EXPECT_TRUE(IsLogLine(Control(DLG::ID_LOG).GetItem(0), "%s %n text"));
}

TEST_F(ExportProgress, TextsReachTheExportLogUnchanged) {
  RUNTIME_APP::ReportExportProgress(4, "BANK %s 100%", 0);
  RUNTIME_APP::ReportExportProgress(5, "%n%n", 0);
  RUNTIME_APP::AppendExportLog("raw %d\n");
  EXPECT_EQ(ExportLog(), "\t=> Exporting databank 'BANK %s 100%'.\r\n\t=> Error occurred '%n%n'.\r\nraw %d\n");
  // The log file alone: no dialog was needed.
  EXPECT_EQ(DLG::PeekInstance(), nullptr);
}

TEST_F(ExportProgress, ACrashingBuildLeavesItsRecord) {
  bool succeeds = true;
  EXPECT_TRUE(RUNTIME_APP::BuildDatabank([](void* flag) { return *static_cast<bool*>(flag); }, &succeeds));
  EXPECT_FALSE(std::filesystem::exists(RUNTIME_APP::EXPORT_LOG));
  EXPECT_FALSE(RUNTIME_APP::BuildDatabank([](void*) -> bool { throw std::runtime_error("bad"); }, nullptr));
  const std::string log = ExportLog();
  EXPECT_TRUE(std::regex_search(log, std::regex("^\\*\\*\\* [0-9]{2}/[0-9]{2}/[0-9]{4} at [0-9]{2}:[0-9]{2}:[0-9]{2} : "
                                                "CRASH ! \\*\\*\\*\r\nCallstack:\r\n\n\t[0-9A-F]{8,} : ")))
      << log;
  EXPECT_EQ(log.substr(log.size() - 4), "\r\n\r\n");

  // A log file that cannot be opened: a warning naming it.
  std::filesystem::remove(RUNTIME_APP::EXPORT_LOG);
  std::filesystem::create_directory(RUNTIME_APP::EXPORT_LOG);
  TEST::LOG_CAPTURE capture;
  RUNTIME_APP::WriteExportCrashRecord();
  EXPECT_TRUE(capture.Contains("RUNTIME_APP::BuildDatabank : can't create log file 'DatabankExport.log'."));
  RUNTIME_APP::AppendExportLog("nothing");
}

// A named pipe (with a reader, so that a blocking open would not hang the
// test but write into it) or a device under the log's name: the export log
// is opened as the file layer opens files, so neither is written, and each
// is named in a warning; the crash record's warning follows.
TEST_F(ExportProgress, TheExportLogRefusesPipesAndDevices) {
  struct CASE {
    const char* name;
    bool pipe;
    const char* kind;
  } cases[] = {
      {"a named pipe that has a reader", true, "a named pipe"},
      {"a link to a character device", false, "a character device"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(RUNTIME_APP::EXPORT_LOG);
    int reader = -1;
    if (c.pipe) {
      ASSERT_EQ(::mkfifo(RUNTIME_APP::EXPORT_LOG, 0600), 0);
      reader = ::open(RUNTIME_APP::EXPORT_LOG, O_RDONLY | O_NONBLOCK);
      ASSERT_GE(reader, 0);
    } else {
      ASSERT_EQ(::symlink("/dev/null", RUNTIME_APP::EXPORT_LOG), 0);
    }
    TEST::LOG_CAPTURE capture;
    RUNTIME_APP::ReportExportProgress(4, "BANK", 0);
    RUNTIME_APP::AppendExportLog("raw\n");
    RUNTIME_APP::WriteExportCrashRecord();
    // Laid out for the terminal: read with its lines joined again.
    const std::string refused = std::string(" is ") + c.kind + ", not a regular file; it is not opened";
    EXPECT_EQ(std::count_if(capture.Texts().begin(), capture.Texts().end(),
                            [&](const std::string& text) {
                              return TEST::JoinedTerminalLines(text).find(refused) != std::string::npos;
                            }),
              3);
    EXPECT_TRUE(capture.Contains("RUNTIME_APP::BuildDatabank : can't create log file 'DatabankExport.log'."));
    if (reader >= 0) {
      char byte = 0;
      EXPECT_LE(::read(reader, &byte, 1), 0) << "nothing was written into the pipe";
      ::close(reader);
    }
  }
  std::filesystem::remove(RUNTIME_APP::EXPORT_LOG);
}

}  // namespace
}  // namespace VYN::RUN
