#include <gtest/gtest.h>

#include <string>

#include "Platform/Sources/Debugger.h"
#include "Platform/Sources/MessageBox.h"

namespace VYN::PLATFORM {
namespace {

TEST(HeadlessMessageBox, AnswerComesFromTheSettingWhenTheBoxHasThatButton) {
  struct CASE {
    uint32_t flags;
    const char* answer;
    int32_t result;
  };
  const CASE cases[] = {
      {MB_ABORTRETRYIGNORE, nullptr, IDABORT},      {MB_ABORTRETRYIGNORE, "retry", IDRETRY},
      {MB_ABORTRETRYIGNORE, "IGNORE", IDIGNORE},    {MB_ABORTRETRYIGNORE, "yes", IDABORT},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, "", IDABORT},
      {MB_RETRYCANCEL, nullptr, IDCANCEL},          {MB_RETRYCANCEL, "retry", IDRETRY},
      {MB_OK, "cancel", IDOK},                      {MB_OKCANCEL, nullptr, IDCANCEL},
      {MB_OKCANCEL, "ok", IDOK},                    {MB_YESNO, nullptr, IDNO},
      {MB_YESNO, "yes", IDYES},                     {MB_YESNOCANCEL, "no", IDNO},
      {MB_YESNOCANCEL, "abort", IDCANCEL},          {MB_YESNO | MB_ICONQUESTION, "Yes", IDYES},
  };
  for (const CASE& c : cases) {
    EXPECT_EQ(HeadlessAnswer(c.flags, c.answer), c.result)
        << std::hex << c.flags << " " << (c.answer != nullptr ? c.answer : "(none)");
  }
}

TEST(HeadlessMessageBox, ShowsTheTextOnTheDebuggerOutput) {
  ASSERT_EQ(SetMessageBoxHandler(nullptr), nullptr);
  setenv("VYN_MESSAGEBOX_ANSWER", "yes", 1);
  ::testing::internal::CaptureStderr();
  int32_t result = ShowMessageBox(nullptr, "Overwrite the save?", "Game", MB_YESNO);
  std::string text = ::testing::internal::GetCapturedStderr();
  unsetenv("VYN_MESSAGEBOX_ANSWER");
  EXPECT_EQ(result, IDYES);
  EXPECT_EQ(text, "[message box] Game\nOverwrite the save?\n[message box answer] yes\n");
}

int32_t AlwaysRetry(void*, const char*, const char*, uint32_t) { return IDRETRY; }

TEST(HeadlessMessageBox, AHandlerReplacesTheBox) {
  EXPECT_EQ(SetMessageBoxHandler(&AlwaysRetry), nullptr);
  EXPECT_EQ(ShowMessageBox(nullptr, "t", "c", MB_OK), IDRETRY);
  EXPECT_EQ(SetMessageBoxHandler(nullptr), &AlwaysRetry);
}

TEST(Debugger, OutputGoesToStandardErrorAndNoDebuggerIsAttached) {
  ::testing::internal::CaptureStderr();
  DebuggerOutput("one ");
  DebuggerOutput(nullptr);
  DebuggerOutputLine("two");
  DebuggerOutputLine(nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "one two\n\n");
  EXPECT_FALSE(IsDebuggerPresent());
  DebugBreak();  // without a debugger this does nothing
}

}  // namespace
}  // namespace VYN::PLATFORM
