/*
 * Exercises the logging functions, from the table of output sinks through failure reports to the
 * message box and its flag tables. A recording sink and a recording box handler capture what would
 * reach the user, and the fixture isolates each test from sinks registered at start-up. A failure
 * report takes one of three routes, chosen by the OS switches: to the sinks, to the message box,
 * or straight to the fatal exit. Routes that end the process run in a child through exit tests, so
 * their environment and callback changes stay there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "KernelCore/Sources/Tools/CallStack.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/Os.h"
#include "Platform/Sources/MessageBox.h"

namespace VYN {
namespace {

struct LOGGED {
  std::string text;
  int32_t level;
};

class RECORDING_SINK final : public KRN::I_OUTPUT {
 public:
  // Copies the text into a string, so a line can still be inspected after the call that delivered
  // it has returned.
  void Output(const char* text, int32_t level) override { lines.push_back({text, level}); }
  std::vector<LOGGED> lines;
};

// Empties the output table and the switches for the test, and puts them back
// afterwards.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Slot 0 is taken each time because removal closes the gap. The loop therefore ends with an
    // empty table and with the sinks saved in their registration order.
    while (GetOutputCount() > 0) {
      saved.push_back(GetOutputAt(0));
      UnregisterOutput(GetOutputAt(0));
    }
    OS::SetLogOutputActive(false);
    OS::SetNoMessageBox(false);
    OS::ClearFatalErrorCallbacks();
    previousHandler = PLATFORM::SetMessageBoxHandler(nullptr);
  }
  // The sinks a test leaves registered are locals of its body and are already destroyed here. They
  // must leave the table before anything is logged again.
  void TearDown() override {
    while (GetOutputCount() > 0) UnregisterOutput(GetOutputAt(0));
    // Registering in saved order gives the sinks back the slots they had before the test.
    for (KRN::I_OUTPUT* sink : saved) RegisterOutput(sink);
    OS::SetLogOutputActive(false);
    OS::SetNoMessageBox(false);
    OS::ClearFatalErrorCallbacks();
    PLATFORM::SetMessageBoxHandler(previousHandler);
  }
  std::vector<KRN::I_OUTPUT*> saved;
  PLATFORM::MESSAGE_BOX_HANDLER previousHandler = nullptr;
};

bool EndsWith(const std::string& text, const std::string& tail) {
  // The size test has to come first. With a text shorter than the tail the unsigned subtraction
  // would wrap, and compare would throw for a start beyond the end.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

const char kClickLines[] =
    "\n\nClick ABORT if you want to quit this application.\nClick RETRY if you want to debug.\n"
    "Click IGNORE if you want to continue.";

TEST_F(LogTest, MessagesAndWarningsReachEverySinkWithTheirLevel) {
  RECORDING_SINK first, second;
  RegisterOutput(&first);
  RegisterOutput(&second);
  // A null format drops a message altogether but still yields a warning made of the bare prefix.
  // Four calls therefore leave three lines.
  LogMessage(nullptr);
  LogMessage("%d items in %s", 3, "bag");
  LogWarning(nullptr);
  LogWarning("low %s", "fuel");
  for (RECORDING_SINK* sink : {&first, &second}) {
    ASSERT_EQ(sink->lines.size(), 3u);
    EXPECT_EQ(sink->lines[0].text, "3 items in bag");
    EXPECT_EQ(sink->lines[0].level, 0);
    EXPECT_EQ(sink->lines[1].text, "[WARNING] : ");
    EXPECT_EQ(sink->lines[1].level, 1);
    EXPECT_EQ(sink->lines[2].text, "[WARNING] : low fuel");
    EXPECT_EQ(sink->lines[2].level, 1);
  }
}

TEST_F(LogTest, LongMessagesAreCutToTheBuffer) {
  RECORDING_SINK sink;
  RegisterOutput(&sink);
  std::string longText(LOG_BUFFER_SIZE * 2, 'x');
  LogMessage("%s", longText.c_str());
  LogWarning("%s", longText.c_str());
  ASSERT_EQ(sink.lines.size(), 2u);
  EXPECT_EQ(sink.lines[0].text.size(), static_cast<size_t>(LOG_BUFFER_SIZE - 1));
  // The prefix counts against the same limit, so a warning is no longer than a message:
  // LOG_BUFFER_SIZE - 1 characters and the terminating zero.
  EXPECT_EQ(sink.lines[1].text.size(), static_cast<size_t>(LOG_BUFFER_SIZE - 1));
  EXPECT_EQ(sink.lines[1].text.rfind("[WARNING] : x", 0), 0u);
}

// A source of stored data, named by the warnings raised while it is read.
class NAMED_SOURCE final : public LOG_SOURCE {
 public:
  explicit NAMED_SOURCE(std::string name) : m_name(std::move(name)) {}
  // The text goes into the caller's buffer, and snprintf cuts it to size and terminates it.
  void DescribeLogSource(char* out, size_t size) const override { std::snprintf(out, size, "in %s", m_name.c_str()); }

 private:
  std::string m_name;
};

// The source that a scope sets is named once, at the end of every warning
// with a text raised on its thread while it lives (the innermost one of
// nested scopes; a null one keeps the outer), and by nothing else.
TEST_F(LogTest, WarningsRaisedWhileASourceIsReadNameIt) {
  RECORDING_SINK sink;
  RegisterOutput(&sink);
  const NAMED_SOURCE outer("the chunks of A(1)::2 (from Big)");
  const NAMED_SOURCE inner("the image of B(3)::4 (from Big)");
  LogWarning("before");
  {
    const LOG_SOURCE_SCOPE first(&outer);
    EXPECT_EQ(GetLogSource(), &outer);
    LogWarning("cut %d", 1);
    LogMessage("read");
    // A warning without text gets no source name either, only the prefix, although a scope is open
    // here.
    LogBareWarning();
    {
      const LOG_SOURCE_SCOPE second(&inner);
      LogWarning("bad kind");
      // A null source does not clear the current one, so the next warning still names the inner
      // source.
      const LOG_SOURCE_SCOPE none(nullptr);
      LogWarning("still inner");
    }
    LogWarning("outer again");
    std::string text;
    // The source belongs to a thread, so this one starts with none although the scope is open on
    // the thread that created it. Joining before the next use of the sink keeps the two threads
    // from touching its lines at once.
    std::thread([&] {
      LogWarning("elsewhere");
      text = sink.lines.back().text;
    }).join();
    EXPECT_EQ(text, "[WARNING] : elsewhere");
  }
  LogWarning("after");
  EXPECT_EQ(GetLogSource(), nullptr);
  std::vector<std::string> texts;
  for (const LOGGED& line : sink.lines) texts.push_back(line.text);
  const std::vector<std::string> expected = {
      "[WARNING] : before",
      "[WARNING] : cut 1, in the chunks of A(1)::2 (from Big)",
      "read",
      "[WARNING] : ",
      "[WARNING] : bad kind, in the image of B(3)::4 (from Big)",
      "[WARNING] : still inner, in the image of B(3)::4 (from Big)",
      "[WARNING] : outer again, in the chunks of A(1)::2 (from Big)",
      "[WARNING] : elsewhere",
      "[WARNING] : after",
  };
  EXPECT_EQ(texts, expected);
}

TEST_F(LogTest, UnregisterKeepsTheOrderAndIgnoresUnknownSinks) {
  RECORDING_SINK a, b, c, stranger;
  RegisterOutput(&a);
  RegisterOutput(&b);
  RegisterOutput(&c);
  UnregisterOutput(&stranger);
  EXPECT_EQ(GetOutputCount(), 3);
  UnregisterOutput(&b);
  ASSERT_EQ(GetOutputCount(), 2);
  EXPECT_EQ(GetOutputAt(0), &a);
  EXPECT_EQ(GetOutputAt(1), &c);
  // An index just past the last sink gives null and not a stale entry.
  EXPECT_EQ(GetOutputAt(2), nullptr);
  LogMessage("after");
  EXPECT_EQ(a.lines.size(), 1u);
  EXPECT_TRUE(b.lines.empty());
  EXPECT_EQ(c.lines.size(), 1u);
}

TEST_F(LogTest, TheTwentyFirstSinkIsRefusedWithAWarning) {
  // The vector gets its full size up front. The table holds element addresses, and growing the
  // vector later would move them.
  std::vector<RECORDING_SINK> sinks(MAX_OUTPUTS + 1);
  for (int32_t i = 0; i < MAX_OUTPUTS; ++i) EXPECT_TRUE(RegisterOutput(&sinks[i]));
  EXPECT_FALSE(RegisterOutput(&sinks[MAX_OUTPUTS]));
  EXPECT_EQ(GetOutputCount(), MAX_OUTPUTS);
  // The warning went to the registered sinks, not to the refused one.
  ASSERT_EQ(sinks[0].lines.size(), 1u);
  EXPECT_EQ(sinks[0].lines[0].level, 1);
  EXPECT_NE(sinks[0].lines[0].text.find("[WARNING] : RegisterOutput"), std::string::npos);
  EXPECT_TRUE(sinks[MAX_OUTPUTS].lines.empty());
  EXPECT_FALSE(RegisterOutput(nullptr));
}

TEST_F(LogTest, WithoutSinksMessagesGoToTheDebuggerOutput) {
  // Registering and removing a sink brings the table back to empty, and also shows that a removed
  // sink gets nothing.
  RECORDING_SINK only;
  RegisterOutput(&only);
  UnregisterOutput(&only);
  ::testing::internal::CaptureStderr();
  LogMessage("straight %d", 1);
  // A null message prints nothing on this path either, not even a line end.
  LogMessage(nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "straight 1\n");
  EXPECT_TRUE(only.lines.empty());
}

TEST_F(LogTest, TheStaticDebuggerSinkWritesEachMessageOnce) {
  ASSERT_NE(GetDebuggerSink(), nullptr);
  // SetUp has already moved the start-up sinks into the saved list, so that is where the
  // registration has to be looked for.
  ASSERT_TRUE(std::find(saved.begin(), saved.end(), GetDebuggerSink()) != saved.end())
      << "the debugger sink registers itself at start-up";
  // With this sink alone in the table, output sent both through it and straight to the terminal
  // would show the line twice.
  RegisterOutput(GetDebuggerSink());
  ::testing::internal::CaptureStderr();
  LogMessage("value %d", 42);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "value 42\n");
}

// The terminal shows what its level lets through, whether through the
// debugger sink or without sinks; failure reports always. The other sinks
// still receive everything.
TEST_F(LogTest, TheTerminalLevelKeepsMessagesToTheOtherSinks) {
  struct LEVEL_CASE {
    int32_t level;
    bool withSinks;
    const char* shown;
  };
  // Messages carry level 0 and warnings level 1. At terminal level 1 the message is held back and
  // the warning still shows, with the same result on both routes.
  const LEVEL_CASE cases[] = {
      {0, true, "quiet 1\n[WARNING] : loud 2\n"},
      {1, true, "[WARNING] : loud 2\n"},
      {0, false, "quiet 1\n[WARNING] : loud 2\n"},
      {1, false, "[WARNING] : loud 2\n"},
  };
  for (const LEVEL_CASE& c : cases) {
    RECORDING_SINK sink;
    if (c.withSinks) {
      RegisterOutput(GetDebuggerSink());
      RegisterOutput(&sink);
    }
    SetTerminalLevel(c.level);
    ::testing::internal::CaptureStderr();
    LogMessage("quiet %d", 1);
    LogWarning("loud %d", 2);
    const std::string shown = ::testing::internal::GetCapturedStderr();
    // The fixture does not restore the terminal level, so the pass puts it back to 0 itself.
    SetTerminalLevel(0);
    EXPECT_EQ(shown, c.shown) << "level " << c.level;
    if (c.withSinks) {
      EXPECT_EQ(sink.lines.size(), 2u);
      // The sink dies at the end of this pass, so it must be out of the table before then.
      UnregisterOutput(&sink);
      UnregisterOutput(GetDebuggerSink());
    }
  }
}

std::string g_recordedFailure;
// Appends instead of assigning, so that text recorded in log mode could not go unnoticed; the test
// clears the string before each phase.
void RecordFailureForLogTest(const char* text) { g_recordedFailure += text; }

// A failure report that goes to the box (log output inactive) reaches the
// failure recorder and the terminal whatever the terminal level; in log
// mode the sinks have it and the recorder is not called.
TEST_F(LogTest, FailureReportsReachTheRecorderAndTheTerminal) {
  // The handler answers "ignore" at once, which lets ReportFailure return to the test.
  PLATFORM::SetMessageBoxHandler([](void*, const char*, const char*, uint32_t) { return PLATFORM::IDIGNORE; });
  SetFailureRecorder(RecordFailureForLogTest);
  SetTerminalLevel(1);
  g_recordedFailure.clear();
  ::testing::internal::CaptureStderr();
  ReportFailure("boxed %d", 3);
  const std::string shown = ::testing::internal::GetCapturedStderr();
  // Searching backwards from position 0 can only match at the start, so a result of 0 means the
  // text begins with these words.
  EXPECT_EQ(g_recordedFailure.rfind("boxed 3\nCall-stack :\n", 0), 0u) << g_recordedFailure;
  EXPECT_EQ(shown.rfind("boxed 3\nCall-stack :\n", 0), 0u) << shown;
  g_recordedFailure.clear();
  // From here on the report goes to the sinks, and the recorder must stay silent.
  OS::SetLogOutputActive(true);
  RECORDING_SINK sink;
  RegisterOutput(&sink);
  ::testing::internal::CaptureStderr();
  ReportFailure("logged");
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(sink.lines.size(), 1u);
  EXPECT_TRUE(g_recordedFailure.empty());
  // TearDown resets neither the recorder nor the terminal level, so both are put back here for the
  // tests that follow.
  SetFailureRecorder(nullptr);
  SetTerminalLevel(0);
}

// Kept out of line so that it shows in the call stack.
__attribute__((noinline)) void ReportFromHelperForLogTest(int32_t value) {
  ReportFailure("disk %d failed", value);
  // The empty statement after the call keeps it from becoming a tail call, which would take this
  // function's frame off the stack before the report walks it.
  asm volatile("");
}

TEST_F(LogTest, FailureReportInLogModeCarriesTheResolvedCallStackAndReturns) {
  RECORDING_SINK sink;
  RegisterOutput(&sink);
  OS::SetLogOutputActive(true);
  ::testing::internal::CaptureStderr();
  ReportFromHelperForLogTest(7);
  std::string debuggerText = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(sink.lines.size(), 1u);
  const std::string& text = sink.lines[0].text;
  EXPECT_EQ(sink.lines[0].level, 0);
  EXPECT_EQ(text.rfind("disk 7 failed\nCall-stack :\n\n\t", 0), 0u) << text;
  EXPECT_TRUE(EndsWith(text, kClickLines)) << text;
  // Frames name their functions: the report itself, the helper and the test.
  EXPECT_NE(text.find(" : VYN::ReportFailure("), std::string::npos) << text;
  EXPECT_NE(text.find("ReportFromHelperForLogTest"), std::string::npos) << text;
  EXPECT_NE(text.find("FailureReportInLogModeCarriesTheResolvedCallStackAndReturns"), std::string::npos)
      << text;
  // The stack lists the innermost frame first, so the helper has to appear before the test that
  // called it.
  EXPECT_LT(text.find("ReportFromHelperForLogTest"),
            text.find("FailureReportInLogModeCarriesTheResolvedCallStackAndReturns"));
  // The debugger output got the report without the click lines.
  EXPECT_EQ(debuggerText.rfind("disk 7 failed\nCall-stack :\n", 0), 0u);
  // The click lines make sense only where there are buttons or a sink to show them, so the
  // terminal text ends after the stack, with a line end.
  EXPECT_EQ(debuggerText.find("Click ABORT"), std::string::npos);
  EXPECT_EQ(debuggerText.back(), '\n');
}

TEST_F(LogTest, FailureReportsWithoutMessageStartWithTheCallStack) {
  RECORDING_SINK sink;
  RegisterOutput(&sink);
  OS::SetLogOutputActive(true);
  ::testing::internal::CaptureStderr();
  // Without a message the text starts at the line break that normally separates it from the stack.
  ReportFailure(nullptr);
  ReportFailureRetryCancel(nullptr);
  // In log mode the report returns, so the call comes back with 0 and adds the third line.
  EXPECT_EQ(PureVirtualCall(), 0);
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(sink.lines.size(), 3u);
  EXPECT_EQ(sink.lines[0].text.rfind("\nCall-stack :\n", 0), 0u);
  EXPECT_TRUE(EndsWith(sink.lines[0].text, kClickLines));
  EXPECT_TRUE(EndsWith(sink.lines[1].text,
                       "\n\nClick CANCEL if you want to quit this application.\n"
                       "Click RETRY if you want to debug."));
  EXPECT_EQ(sink.lines[2].text.rfind("PURE_VIRTUAL_FUNCTION_CALL\nCall-stack :\n", 0), 0u);
}

// ---- the message box ----

struct BOX_CALL {
  std::string text;
  std::string caption;
  uint32_t flags;
};
std::vector<BOX_CALL> g_boxCalls;
// The answer RecordingBox gives. A test sets it before the call that opens the box, because its
// value is left over from earlier tests.
int32_t g_boxAnswer = PLATFORM::IDIGNORE;

int32_t RecordingBox(void*, const char* text, const char* caption, uint32_t flags) {
  g_boxCalls.push_back({text, caption, flags});
  return g_boxAnswer;
}

TEST_F(LogTest, FailureReportAsksAbortRetryIgnoreAndGoesOnWhenIgnored) {
  // The list is global and outlives each test, so calls recorded earlier have to be dropped before
  // counting.
  g_boxCalls.clear();
  PLATFORM::SetMessageBoxHandler(&RecordingBox);
  ::testing::internal::CaptureStderr();
  g_boxAnswer = PLATFORM::IDIGNORE;
  ReportFailure("first");
  g_boxAnswer = PLATFORM::IDRETRY;  // no debugger attached: the break is skipped
  ReportFailureRetryCancel("second");
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(g_boxCalls.size(), 2u);
  EXPECT_EQ(g_boxCalls[0].caption, "Zorvale Vantu Tools");
  // The default button is the third, Ignore, while the retry/cancel box below defaults to its
  // first, Retry.
  EXPECT_EQ(g_boxCalls[0].flags, PLATFORM::MB_ABORTRETRYIGNORE | PLATFORM::MB_DEFBUTTON3);
  EXPECT_EQ(g_boxCalls[0].text.rfind("first\nCall-stack :\n", 0), 0u);
  EXPECT_TRUE(EndsWith(g_boxCalls[0].text, kClickLines));
  EXPECT_EQ(g_boxCalls[1].flags, PLATFORM::MB_RETRYCANCEL | PLATFORM::MB_DEFBUTTON1);
}

TEST_F(LogTest, AbortingAFailureReportExitsWithCodeThree) {
  // The threadsafe style runs the test program again for each exit statement, so the child passes
  // through SetUp itself instead of continuing a forked copy of this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The two lines after the report are reached only if it returns. The child would then leave with
  // code 0 and the expectation would fail.
  EXPECT_EXIT(
      {
        PLATFORM::SetMessageBoxHandler(nullptr);
        setenv("VYN_MESSAGEBOX_ANSWER", "abort", 1);
        ReportFailure("fatal %d", 1);
        std::fprintf(stderr, "returned\n");
        std::exit(0);
      },
      ::testing::ExitedWithCode(OS::FATAL_EXIT_CODE), "fatal 1\nCall-stack :");
  EXPECT_EXIT(
      {
        PLATFORM::SetMessageBoxHandler(nullptr);
        setenv("VYN_MESSAGEBOX_ANSWER", "cancel", 1);
        ReportFailureRetryCancel("fatal %d", 2);
        std::exit(0);
      },
      ::testing::ExitedWithCode(OS::FATAL_EXIT_CODE), "fatal 2");
}

TEST_F(LogTest, HeadlessBoxAnswersFromTheSetting) {
  ::testing::internal::CaptureStderr();
  // With no handler set, the box takes its answer from this variable and writes both box and
  // answer to stderr. The variable is removed afterwards so that later boxes do not inherit it.
  setenv("VYN_MESSAGEBOX_ANSWER", "ignore", 1);
  ReportFailure("headless");
  unsetenv("VYN_MESSAGEBOX_ANSWER");
  std::string text = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(text.find("[message box] Zorvale Vantu Tools"), std::string::npos) << text;
  EXPECT_NE(text.find("[message box answer] ignore"), std::string::npos) << text;
}

// Callbacks of the no-box exit: counted, then printed by an exit handler so
// that the output shows how often each ran.
int32_t g_firstCalls = 0, g_secondCalls = 0;
int32_t g_lastCode = 0;
// Once false it stays false, so a single bad argument in any call shows in the printed summary.
bool g_allContextsNull = true;
void FirstCallback(int32_t code, void* context) {
  ++g_firstCalls;
  g_lastCode = code;
  g_allContextsNull = g_allContextsNull && context == nullptr;
}
// Counts itself only when the first callback is exactly one call ahead. Run in order the two end
// at 1 and 1; had this one run first, 0 == 0 + 1 would fail and its count would stay 0.
void SecondCallback(int32_t code, void* context) {
  // Runs after the first.
  if (g_firstCalls == g_secondCalls + 1) ++g_secondCalls;
  g_allContextsNull = g_allContextsNull && context == nullptr && code == -1;
}
void PrintCallbackCounts() {
  std::fprintf(stderr, "callbacks first=%d second=%d code=%d null=%d\n", g_firstCalls, g_secondCalls,
               g_lastCode, g_allContextsNull ? 1 : 0);
}

TEST_F(LogTest, NoBoxModeRunsEachCallbackOnceAndExitsWithCodeThree) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The report must leave through a normal exit, since only that runs the handler that prints the
  // counts; the _Exit after it would skip the handler. The pattern ends with the summary line, so
  // nothing may be printed after it.
  EXPECT_EXIT(
      {
        OS::SetNoMessageBox(true);
        OS::ClearFatalErrorCallbacks();
        OS::AddFatalErrorCallback(&FirstCallback);
        OS::AddFatalErrorCallback(&SecondCallback);
        std::atexit(&PrintCallbackCounts);
        ReportFailure("no box");
        std::fprintf(stderr, "returned\n");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(OS::FATAL_EXIT_CODE),
      "no box\nCall-stack :.*callbacks first=1 second=1 code=-1 null=1\n$");
}

// Without boxes a box's text is a warning (logged verbatim, never read as a
// format) and the box takes the answer that lets the program go on without
// repeating its step; the fatal-error callbacks are left to failure reports.
TEST_F(LogTest, EngineMessageBoxInNoBoxModeWarnsTheTextVerbatimAndGoesOn) {
  struct CASE {
    uint32_t flags;
    int32_t answer;
  };
  // The answer depends on the button set and, for the yes/no sets, on the default button: YESNO
  // gives YES, or NO when button 2 is the default. ABORTRETRYIGNORE gives IGNORE even with button
  // 1 as default, because aborting would end the program and retrying would repeat the step.
  const CASE cases[] = {
      {EMBF_OK, EMB_OK},
      {EMBF_OK | EMBF_ICONERROR, EMB_OK},
      {EMBF_OKCANCEL, EMB_OK},
      {EMBF_ABORTRETRYIGNORE | EMBF_DEFBUTTON1, EMB_IGNORE},
      {EMBF_RETRYCANCEL, EMB_CANCEL},
      {EMBF_YESNO, EMB_YES},
      {EMBF_YESNO | EMBF_DEFBUTTON2, EMB_NO},
      {EMBF_YESNOCANCEL | EMBF_DEFBUTTON3, EMB_CANCEL},
      {0, EMB_OK},
  };
  RECORDING_SINK sink;
  RegisterOutput(&sink);
  g_firstCalls = 0;
  // Registered only to show that it is not called: the count must still be 0 after all rows.
  OS::AddFatalErrorCallback(&FirstCallback);
  OS::SetNoMessageBox(true);
  g_boxCalls.clear();
  PLATFORM::SetMessageBoxHandler(&RecordingBox);
  for (const CASE& c : cases) {
    sink.lines.clear();
    // The text holds conversions without arguments. Read as a format, %s and %n would fetch
    // pointers that were never passed.
    EXPECT_EQ(EngineMessageBox(nullptr, "100% sure %s %n %d", "Caption", c.flags), c.answer) << c.flags;
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_EQ(sink.lines[0].text, "[WARNING] : 100% sure %s %n %d");
    EXPECT_EQ(sink.lines[0].level, 1);
  }
  EXPECT_EQ(g_firstCalls, 0);
  EXPECT_TRUE(g_boxCalls.empty());
}

TEST_F(LogTest, EngineMessageBoxTranslatesFlagsAndAnswer) {
  g_boxCalls.clear();
  PLATFORM::SetMessageBoxHandler(&RecordingBox);
  // The system answer has to come back as the engine's own code, EMB_YES, and the flags must reach
  // the handler in system form.
  g_boxAnswer = PLATFORM::IDYES;
  EXPECT_EQ(EngineMessageBox(nullptr, "Save?", "Game", EMBF_YESNO | EMBF_ICONQUESTION | EMBF_DEFBUTTON2),
            EMB_YES);
  ASSERT_EQ(g_boxCalls.size(), 1u);
  EXPECT_EQ(g_boxCalls[0].flags, PLATFORM::MB_YESNO | PLATFORM::MB_ICONQUESTION | PLATFORM::MB_DEFBUTTON2);
  EXPECT_EQ(g_boxCalls[0].text, "Save?");
  EXPECT_EQ(g_boxCalls[0].caption, "Game");
}

TEST(LogTables, EngineFlagsStandForSystemFlags) {
  struct CASE {
    uint32_t engine;
    uint32_t system;
  };
  // The system side is spelled out in numbers, so the table is checked against fixed values and
  // not against constants it may share. The first row combines one flag from each group into
  // 0x232.
  const CASE cases[] = {
      {EMBF_ABORTRETRYIGNORE | EMBF_ICONEXCLAMATION | EMBF_DEFBUTTON3, 0x2 | 0x30 | 0x200},
      {EMBF_OK, 0x0},
      {EMBF_OKCANCEL, 0x1},
      {EMBF_RETRYCANCEL, 0x5},
      {EMBF_YESNO, 0x4},
      {EMBF_YESNOCANCEL, 0x3},
      {EMBF_ICONWARNING, 0x30},
      {EMBF_ICONINFORMATION, 0x40},
      {EMBF_ICONASTERISK, 0x40},
      {EMBF_ICONQUESTION, 0x20},
      {EMBF_ICONSTOP, 0x10},
      {EMBF_ICONERROR, 0x10},
      {EMBF_ICONHAND, 0x10},
      {EMBF_DEFBUTTON1, 0x0},
      {EMBF_DEFBUTTON2, 0x100},
      {EMBF_DEFBUTTON4, 0x300},
      {1u << 18, 0x0},
      {EMBF_SETFOREGROUND, 0x10000},
      {EMBF_TOPMOST, 0x40000},
      {EMBF_OKCANCEL | EMBF_ICONINFORMATION | EMBF_TOPMOST, 0x1 | 0x40 | 0x40000},
      {0xFFE00000u, 0x0},  // bits beyond the table stand for nothing
  };
  for (const CASE& c : cases) {
    EXPECT_EQ(MessageBoxFlagsToWin32(c.engine), c.system) << std::hex << c.engine;
  }
}

TEST(LogTables, SystemResultsBecomeEngineCodes) {
  // Pairs of system result and engine code. The values 1 to 7 each have a code of their own; 0, 8
  // and -1 lie outside that range and become EMB_OTHER.
  const int32_t expected[][2] = {{3, EMB_ABORT}, {2, EMB_CANCEL}, {5, EMB_IGNORE}, {7, EMB_NO},
                                 {1, EMB_OK},    {4, EMB_RETRY},  {6, EMB_YES},    {0, EMB_OTHER},
                                 {8, EMB_OTHER}, {-1, EMB_OTHER}};
  for (const auto& pair : expected) EXPECT_EQ(MessageBoxResultToEngine(pair[0]), pair[1]) << pair[0];
}

}  // namespace
}  // namespace VYN
