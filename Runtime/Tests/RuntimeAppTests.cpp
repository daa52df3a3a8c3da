#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCom/Sources/Database/LoadingsRecorder.h"
#include "KernelCore/Sources/Time/Time.h"
#include "KernelCore/Sources/Tools/Os.h"
#include "KernelServ/Sources/CommandParser/CommandParser.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "Platform/Sources/Desktop.h"
#include "Platform/Sources/MessageBox.h"
#include "Platform/Sources/Video.h"
#include "Runtime/Sources/Application/RuntimeLog.h"
#include "Runtime/Sources/Application/RuntimeMain.h"
#include "Runtime/Tests/AppTestSupport.h"
#include "KernelServ/Sources/Input/Input.h"
#include "TestKit/Sources/OdbcTestSource.h"
#include "TestKit/Sources/ScriptedInput.h"
#include "TestKit/Sources/SteppingTime.h"
#include "TestKit/Sources/TerminalLines.h"

namespace VYN {
namespace {

using TEST::APP_RUN;
using TEST::CHILD_CHECKS;
using TEST::CountOf;
using TEST::EventsBetween;
using TEST::SHELL_RECORDER;
using Events = std::vector<std::string>;

// What the shell does at start-up with no ini file, over the fakes (frames
// begin with the database manager's hook).
const Events kStartup = {
    "vm.SetScriptOutput 1", "game.SetCheat 1", "db.SetDatabankName BigFile_PC", "save.CreateManager",
    "display.Open 0", "input.Start", "db.Create", "3d.SelectResolution 0", "3d.Create", "input.SetVibration 1",
    "3d.SetShadows 1", "game.CreateScriptManager", "vm.SetRuntimeOptions", "vm.SetForcePackedMode 0",
    "vm.CreateInstance", "vm.Boot", "vm.BootScheduler", "vm.SetRunning 1", "vm.RunStaticConstructors",
};

// One frame: the database manager's hook, the modules by priority, then the
// second pass.
const Events kFrame = {
    "db.Update",   "input.Poll",  "sound.Update",  "save.Step",     "3d.update",
    "vm.update",   "game.update", "script.update", "3d.display",
};

// A run that quits exits with the framework's answer: the code of the quit
// message, 1 from the kernel.
constexpr int QUIT_CODE = 1;

// The kernel's services go with releases off: the objects their references
// name were unloaded with the dynamic objects before.
const Events kShutdown = {
    "vm.KillAllThreads", "vm.RunStaticDestructors", "vm.SetRunFlag 0", "db.UnloadDatabanks", "vm.Shutdown",
    "game.DeleteScriptManager", "3d.Delete", "3d.ShutdownHook", "db.PushReleaseFlag 0", "db.UnloadFileObjects",
    "db.CloseDatabankDatabases", "db.UnloadDynamicObjects", "db.PopReleaseFlag", "vm.DestroyTypeRegistry",
    "db.Delete", "input.Delete", "sound.Destroy", "save.DeleteManager (releases off)", "display.Release",
};

Events Concatenate(std::initializer_list<Events> parts) {
  Events all;
  for (const Events& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// ---------------------------------------------------------------- order

void RunsInOrderAndQuitsWhenTheWindowCloses() {
  CHILD_CHECKS checks;
  APP_RUN run;
  run.CloseAtFrame(2);
  const int code = run.Run();
  checks.Equal(code, QUIT_CODE, "exit code");
  checks.Equal(RUN::ProcessExitStatus(run.App(), code), 0, "process status after a quit");
  // Frame 3 sees the closed window, posts the quit message and still ends.
  checks.Equal(SHELL_RECORDER::Events(), Concatenate({kStartup, kFrame, kFrame, kFrame, kShutdown}), "events");
  checks.Expect(SHELL_RECORDER::Contains("vm.RunStaticConstructors"), "static constructors");
  checks.Finish();
}

TEST(RuntimeApp, StartupFramesAndShutdownRunInTheirOrder) { EXPECT_APP(RunsInOrderAndQuitsWhenTheWindowCloses()); }

void ModulesRunByPriorityAcrossBothPasses() {
  CHILD_CHECKS checks;
  APP_RUN run;
  // Registered before start-up: an equal priority runs after what was
  // registered before it, so "early" precedes the 3D engine at 2000.
  TEST::RECORDING_MODULE::Register(2000, "early", true);
  TEST::RECORDING_MODULE::Register(1001, "speech");
  TEST::RECORDING_MODULE::Register(2001, "collision");
  TEST::RECORDING_MODULE::Register(3500, "late", true);
  run.CloseAtFrame(1);
  checks.Equal(run.Run(), QUIT_CODE, "exit code");
  const Events frame = EventsBetween("db.Update", "vm.KillAllThreads");
  const Events expected = {
      "db.Update",     "input.Poll",  "sound.Update",  "save.Step",   "speech.update", "early.update",
      "3d.update",     "collision.update", "vm.update", "late.update", "game.update",  "script.update",
      "early.display", "3d.display",  "late.display",
  };
  // Two frames: the one that closed the window and the one that quit.
  checks.Equal(frame, Concatenate({expected, expected}), "frames");
  checks.Finish();
}

TEST(RuntimeApp, ModulesRunByPriorityAcrossBothPasses) { EXPECT_APP(ModulesRunByPriorityAcrossBothPasses()); }

void AQuitRequestEndsTheRunAfterTheFrame() {
  CHILD_CHECKS checks;
  APP_RUN run;
  TEST::RECORDING_MODULE::Register(5000, "script", false, [&](int32_t frame) {
    if (frame == 2) run.App().RequestQuit();
  });
  checks.Equal(run.Run(), QUIT_CODE, "exit code");
  checks.Equal(CountOf("script.update"), 2, "frames");
  checks.Equal(CountOf("3d.display"), 2, "the second pass of the last frame ran");
  checks.Finish();
}

TEST(RuntimeApp, AQuitRequestEndsTheRunAfterTheCurrentFrame) { EXPECT_APP(AQuitRequestEndsTheRunAfterTheFrame()); }

// A bad line of the settings file is the user's text: a warning naming the
// file, the line and its text, the line skipped, every other setting read.
void ABadIniLineIsAWarning(const std::string& line, const std::string& warning) {
  CHILD_CHECKS checks;
  APP_RUN run;
  // A failure report would end the start as it does without a test log.
  OS::SetLogOutputActive(false);
  run.Dir().Write("Sombrevale.ini", line + "\r\n[INI]\r\nNoSound=1\r\n");
  run.CloseAtFrame(1);
  checks.Equal(run.Run(), QUIT_CODE, "exit code");
  checks.Expect(run.Log().Contains("[WARNING] : Sombrevale.ini, line 1 " + warning), "warning: " + warning);
  checks.Equal(run.Log().Failures(), 0, "failure reports");
  checks.Expect(run.App().GetHeader().GetNoSound(), "the good line is read");
  checks.Equal(std::string(run.App().GetHeader().GetBigfile().GetBuffer()), std::string("BigFile_PC"),
               "defaults kept");
  checks.Finish();
}

TEST(RuntimeApp, ABadIniLineIsAWarningAndTheStartGoesOn) {
  const std::pair<std::string, std::string> cases[] = {
      {"Fullscreen=1", "comes before any section; the line is skipped: \"Fullscreen=1\""},
      {"[", "has an empty section name; the line is skipped: \"[\""},
      {"[]", "has an empty section name; the line is skipped: \"[]\""},
      {"=1", "has an empty key; the line is skipped: \"=1\""},
      {"no equals sign", "has no '='; the line is skipped: \"no equals sign\""},
      {"\x01\x9c=\xfe\x07", "comes before any section"},
      {"[Video", "has no ']' at the end of its section header; the section is read as \"Video\""},
  };
  TEST::EachCaseApart(
      cases, [](const auto& c) { ABadIniLineIsAWarning(c.first, c.second); },
      [](const auto& c) { return "\"" + c.first + "\""; });
}

// "--frames N" ends the run with 0 after frame N, wherever it stands among
// the arguments (a count that is not a positive number is a row of the
// option table below).
void AFrameLimitEndsTheRun(const std::vector<std::string>& arguments, int32_t frames) {
  CHILD_CHECKS checks;
  APP_RUN run;
  run.Dir().Write("Limited.ini", "[INI]\r\nNoSound=1\r\n");
  run.CloseAtFrame(5);  // after the sixth update, the first being frame 0
  const int code = run.Run(arguments);
  checks.Equal(code, 0, "exit code");
  checks.Equal(CountOf("script.update"), frames, "frames");
  checks.Equal(run.App().GetFrameCount(), frames, "frames counted");
  checks.Expect(run.App().GetHeader().GetNoSound(), "the ini named beside the option is read");
  checks.Finish();
}

TEST(RuntimeApp, AFrameLimitEndsTheRunWithZero) {
  TEST::EachCaseApart({
      CASE_APART(AFrameLimitEndsTheRun({"Limited.ini", "--frames", "3"}, 3)),
      CASE_APART(AFrameLimitEndsTheRun({"--frames", "2", "Limited.ini"}, 2)),
  });
}

// The Escape key pressed on the keyboard (the platform input layer's
// scripted device, read by the real input back end) ends the run after that
// frame, and the process exits with 0, with "--escape-quits", or without
// it where there is no game data (no ini file, no byte code). Where there
// is data, without the option, the key is the game's: the run goes on.
// Another key does nothing.
struct ESCAPE_CASE {
  bool option;
  int32_t key;
  bool data;
  bool quits;
};

void EscapeQuits(const ESCAPE_CASE& c) {
  CHILD_CHECKS checks;
  APP_RUN run;
  KSERV::INPUT::SetDeviceListFactory(nullptr);
  TEST::SCRIPTED_INPUT_DEVICE keyboard;
  keyboard.SetPresence(1, 1);
  run.CloseAtFrame(6, [&](int32_t frame) {
    if (frame == 2) keyboard.Tap(c.key);
  });
  std::vector<std::string> arguments;
  if (c.data) {
    run.Dir().Write("Keys.ini", "[INI]\r\nNoSound=1\r\n");
    arguments.push_back("Keys.ini");
  }
  if (c.option) arguments.push_back("--escape-quits");
  const int code = run.Run(arguments);
  const bool quits = c.quits;
  checks.Equal(run.App().GetEscapeQuits(), c.option, "option read");
  checks.Equal(run.App().IsWithoutData(), !c.data, "no data found");
  // The key tapped in frame 2 is read by the input update of frame 3, which
  // quits; the window closed in frame 6 ends the run in frame 7.
  checks.Equal(CountOf("script.update"), quits ? 3 : 7, "frames");
  checks.Equal(RUN::ProcessExitStatus(run.App(), code), 0, "process status");
  checks.Finish();
}

TEST(RuntimeApp, TheEscapeKeyQuitsWithZeroWithTheOptionOrWithoutData) {
  const ESCAPE_CASE cases[] = {
      {true, 1, true, true},    {true, 2, true, false},  {false, 1, true, false},
      {false, 2, true, false},  {false, 1, false, true}, {false, 2, false, false},
  };
  TEST::EachCaseApart(cases, EscapeQuits, [](const ESCAPE_CASE& c) {
    return std::string(c.option ? "--escape-quits" : "no option") + ", key " + std::to_string(c.key) +
           (c.data ? ", data" : ", no data");
  });
}

// "--fixed-step MS": the frames' times, which the clocks take, lie MS apart
// however long the frames take (a step that is not a number above 0 and up
// to a second is a row of the option table below).
void AFixedStepSpacesTheFrames(const std::vector<std::string>& arguments, float step) {
  CHILD_CHECKS checks;
  APP_RUN run;
  run.Dir().Write("Limited.ini", "[INI]\r\nNoSound=1\r\n");
  std::vector<float> times;
  // How far the videos' clock lies from the program's time.
  double videoLag = 0.0;
  run.CloseAtFrame(4, [&times, &videoLag](int32_t) {
    times.push_back(KCORE::TIME::Instance()->GetCurrentTime());
    videoLag = std::max(videoLag, std::abs(PLATFORM::VIDEO_FILE::Now() - KCORE::TIME::Instance()->GetTime()));
    usleep(2000);
  });
  run.Run(arguments);
  checks.Equal(run.App().GetFixedStep(), step, "step read");
  checks.Expect(times.size() >= 4, "frames");
  for (size_t i = 1; i < times.size(); ++i) checks.Equal(times[i] - times[i - 1], step, "frame spacing");
  // With a fixed step, videos are paced on the frames' times as well.
  checks.Expect(videoLag < 0.01, "videos on the program's time");
  checks.Expect(run.App().GetHeader().GetNoSound(), "the ini named beside the option is read");
  checks.Finish();
}

TEST(RuntimeApp, AFixedStepSpacesTheFrames) {
  TEST::EachCaseApart({
      CASE_APART(AFixedStepSpacesTheFrames({"Limited.ini", "--fixed-step", "40"}, 40.0f)),
      CASE_APART(AFixedStepSpacesTheFrames({"--fixed-step", "12.5", "Limited.ini"}, 12.5f)),
  });
}

// "--capture N FILE" asks for frame N to be written to FILE, repeatable. A
// relative FILE is named from the caller's folder, where the program
// started, not from the ini file's, which becomes the current folder; an
// absolute one stays as it is.
void CapturesAreNamedFromTheCallersFolder(const std::vector<std::string>& arguments,
                                          const std::vector<std::string>& files) {
  CHILD_CHECKS checks;
  APP_RUN run;
  run.Dir().Write("game/Limited.ini", "[INI]\r\nNoSound=1\r\n");
  std::filesystem::create_directories(run.Dir().File("shots"));
  run.CloseAtFrame(2);
  run.Run(arguments);
  checks.Equal(static_cast<int32_t>(run.App().GetFrameCaptures().size()), static_cast<int32_t>(files.size()),
               "captures");
  const std::string caller = std::filesystem::canonical(run.Dir().Path()).string();
  for (size_t i = 0; i < files.size() && i < run.App().GetFrameCaptures().size(); ++i)
    checks.Equal(run.App().GetFrameCaptures()[i].file, files[i][0] == '/' ? files[i] : caller + "/" + files[i],
                 "file");
  checks.Expect(run.App().GetHeader().GetNoSound(), "the ini named beside the option is read");
  checks.Finish();
}

TEST(RuntimeApp, CapturesAreNamedFromTheCallersFolder) {
  TEST::EachCaseApart({
      CASE_APART(CapturesAreNamedFromTheCallersFolder(
          {"--capture", "1", "first.bmp", "game/Limited.ini", "--capture", "2", "shots/b.bmp"},
          {"first.bmp", "shots/b.bmp"})),
      CASE_APART(CapturesAreNamedFromTheCallersFolder({"game", "--capture", "1", "/tmp/vyn-absolute.bmp"},
                                                      {"/tmp/vyn-absolute.bmp"})),
  });
}

// The option table: every option with its values; DATA as an ini file or as
// a folder holding one; "--help" (status 0, nothing started). Then the
// command lines refused with status 2 before anything starts, said on the
// terminal with the usage line: an unknown option, a second DATA, an
// option's value missing (the next option is never taken for it) or wrong,
// a DATA that is neither an ini file nor a folder holding Sombrevale.ini or
// exactly one .ini file, or is a named pipe or a device (never opened, so
// that nothing waits on it), a capture's file in a folder that cannot be
// written. The terminal's lines hold within 80 columns, a
// path or a value given whole on one line where it fits.
// A folder named at length, whose refusals do not fit one line.
constexpr const char* kLongFolder = "a folder whose name takes most of a line, as a deep path does";

struct OPTION_CASE {
  std::vector<std::string> arguments;
  int status;               // the process's exit status
  const char* error;        // the command line's error, "" when none
  int32_t frameLimit;
  int32_t captures;
  const char* ini;          // the ini file read, "" when none is
};

void TheOptionTableIsRead(const OPTION_CASE& c) {
  CHILD_CHECKS checks;
  APP_RUN run;
  const char* kIni = "[INI]\r\nNoSound=1\r\n";
  for (const char* file : {"Limited.ini", "game/Sombrevale.ini", "game/Another.ini", "game/notes.txt", "solo/Solo.INI",
                           "solo/readme.txt", "two/A.ini", "two/B.ini", "none/readme.txt"})
    run.Dir().Write(file, kIni);
  std::filesystem::create_directories(run.Dir().File("empty"));
  std::filesystem::create_directories(run.Dir().File("folder-named-ini/Inner.ini"));
  run.Dir().Write("folder-named-ini/Outer.ini", kIni);
  run.Dir().Write(std::string(kLongFolder) + "/readme.txt", kIni);
  run.Dir().Write("piped/Game.ini", kIni);
  checks.Equal(::mkfifo(run.Dir().File("pipe.ini").c_str(), 0600), 0, "the named pipe");
  checks.Equal(::mkfifo(run.Dir().File("piped/Sombrevale.ini").c_str(), 0600), 0, "the named pipe in a folder");
  run.CloseAtFrame(1);
  ::testing::internal::CaptureStderr();
  const int code = run.Run(c.arguments);
  const std::string terminal = ::testing::internal::GetCapturedStderr();
  // --help or -h anywhere stops the start, as a mistake does.
  const bool stopped = c.status != 0 || std::any_of(c.arguments.begin(), c.arguments.end(), [](const std::string& a) {
                         return a == "--help" || a == "-h";
                       });
  checks.Equal(RUN::ProcessExitStatus(run.App(), code), c.status, "status");
  checks.Equal(run.App().GetCommandLineError(), std::string(c.error), "error");
  checks.Equal(run.App().IsStartupAborted(), stopped, "the start stops");
  if (stopped) checks.Equal(SHELL_RECORDER::Events(), Events{}, "nothing started");
  if (c.status == 2) {
    checks.Equal(TEST::JoinedTerminalLines(terminal),
                 "Runtime: " + std::string(c.error) +
                     "\nUsage: Runtime [DATA] [OPTION...]   (Runtime --help tells more)\n",
                 "the terminal");
    checks.Equal(TEST::WideTerminalLines(terminal), std::vector<std::string>(), "the terminal's lines past 80 columns");
  }
  checks.Equal(run.App().GetFrameLimit(), c.frameLimit, "frame limit");
  checks.Equal(static_cast<int32_t>(run.App().GetFrameCaptures().size()), c.captures, "captures");
  if (*c.ini != '\0') {
    checks.Equal(std::string(run.App().GetIniPath().GetBuffer()), std::string(c.ini), "ini file");
    checks.Expect(run.App().GetHeader().GetNoSound(), "the ini named beside the options is read");
  }
  checks.Finish();
}

TEST(RuntimeApp, TheOptionTableIsRead) {
  const OPTION_CASE cases[] = {
      {{"Limited.ini", "--frames", "4", "--capture", "2", "a.bmp", "--fixed-step", "40", "--window", "640", "480",
        "--escape-quits", "--verbose"},
       0, "", 4, 1, "Limited.ini"},
      {{"Limited.ini", "--frames", "0004", "--fixed-step", "2.5"}, 0, "", 4, 0, "Limited.ini"},
      {{"Limited.ini", "--frames", "2147483647", "--fixed-step", "1000."}, 0, "", 2147483647, 0, "Limited.ini"},
      {{"game", "--frames", "2"}, 0, "", 2, 0, "game/Sombrevale.ini"},
      {{"solo/", "--frames", "2"}, 0, "", 2, 0, "solo/Solo.INI"},
      {{"folder-named-ini", "--frames", "2"}, 0, "", 2, 0, "folder-named-ini/Outer.ini"},
      {{"--help"}, 0, "", 0, 0, ""},
      {{"-h"}, 0, "", 0, 0, ""},
      {{"Limited.ini", "--frames", "3", "--help"}, 0, "", 3, 0, ""},
      {{"Limited.ini", "-h", "--frames", "3"}, 0, "", 3, 0, ""},
      // Help anywhere: after a mistake, where an option's value would be.
      {{"--bogus", "-h"}, 0, "unknown option --bogus", 0, 0, ""},
      {{"Limited.ini", "--frames", "-h"}, 0, "--frames wants a positive frame count, not \"-h\"", 0, 0, ""},
      {{"Limited.ini", "--capture", "5", "-h"}, 0, "", 0, 1, ""},
      {{"Limited.ini", "--bogus"}, 2, "unknown option --bogus", 0, 0, ""},
      {{"-x", "Limited.ini"}, 2, "unknown option -x", 0, 0, ""},
      {{"Limited.ini", "Other.ini"}, 2, "a second DATA argument Other.ini (the first is Limited.ini)", 0, 0, ""},
      {{"Limited.ini", "--frames"}, 2, "--frames wants a positive frame count; none is given", 0, 0, ""},
      {{"Limited.ini", "--frames", "abc"}, 2, "--frames wants a positive frame count, not \"abc\"", 0, 0, ""},
      {{"Limited.ini", "--frames", "0"}, 2, "--frames wants a positive frame count, not \"0\"", 0, 0, ""},
      {{"Limited.ini", "--frames", "3x"}, 2, "--frames wants a positive frame count, not \"3x\"", 0, 0, ""},
      {{"Limited.ini", "--frames", "-4"}, 2, "--frames wants a positive frame count, not \"-4\"", 0, 0, ""},
      {{"Limited.ini", "--frames", "99999999999"}, 2,
       "--frames wants a positive frame count, not \"99999999999\"", 0, 0, ""},
      {{"Limited.ini", "--frames", "--escape-quits"}, 2, "--frames wants a positive frame count; none is given", 0, 0,
       ""},
      {{"Limited.ini", "--fixed-step", "--frames", "3"}, 2,
       "--fixed-step wants a step in milliseconds (above 0, at most 1000); none is given", 3, 0, ""},
      {{"Limited.ini", "--fixed-step", "0"}, 2,
       "--fixed-step wants a step in milliseconds (above 0, at most 1000), not \"0\"", 0, 0, ""},
      {{"Limited.ini", "--fixed-step", "5ms"}, 2,
       "--fixed-step wants a step in milliseconds (above 0, at most 1000), not \"5ms\"", 0, 0, ""},
      {{"Limited.ini", "--fixed-step", "1000.5"}, 2,
       "--fixed-step wants a step in milliseconds (above 0, at most 1000), not \"1000.5\"", 0, 0, ""},
      {{"Limited.ini", "--fixed-step", "nan"}, 2,
       "--fixed-step wants a step in milliseconds (above 0, at most 1000), not \"nan\"", 0, 0, ""},
      {{"Limited.ini", "--fixed-step", "1e2"}, 2,
       "--fixed-step wants a step in milliseconds (above 0, at most 1000), not \"1e2\"", 0, 0, ""},
      {{"Limited.ini", "--fixed-step", "1.2.5"}, 2,
       "--fixed-step wants a step in milliseconds (above 0, at most 1000), not \"1.2.5\"", 0, 0, ""},
      {{"Limited.ini", "--fixed-step", "."}, 2,
       "--fixed-step wants a step in milliseconds (above 0, at most 1000), not \".\"", 0, 0, ""},
      {{"Limited.ini", "--frames", "+4"}, 2, "--frames wants a positive frame count, not \"+4\"", 0, 0, ""},
      {{"Limited.ini", "--frames", " 4"}, 2, "--frames wants a positive frame count, not \" 4\"", 0, 0, ""},
      {{"Limited.ini", "--capture", "5", "--frames", "20"}, 2,
       "--capture wants a positive frame number and a file name, not \"5\"", 20, 0, ""},
      {{"--capture", "--frames", "20", "Limited.ini"}, 2,
       "--capture wants a positive frame number and a file name; none is given", 20, 0, ""},
      {{"Limited.ini", "--capture", "0", "first.bmp"}, 2,
       "--capture wants a positive frame number and a file name, not \"0 first.bmp\"", 0, 0, ""},
      {{"Limited.ini", "--capture", "x", "first.bmp"}, 2,
       "--capture wants a positive frame number and a file name, not \"x first.bmp\"", 0, 0, ""},
      {{"Limited.ini", "--capture", "1", ""}, 2,
       "--capture wants a positive frame number and a file name, not \"1 \"", 0, 0, ""},
      // A file that could never be written is refused before any frame
      // plays up to it.
      {{"Limited.ini", "--capture", "1", "/missing/dir/x.bmp", "--frames", "2"}, 2,
       "--capture cannot write into the folder /missing/dir (No such file or directory)", 2, 0, ""},
      {{"Limited.ini", "--capture", "1", "/dev/null/x.bmp"}, 2,
       "--capture cannot write into the folder /dev/null (Not a directory)", 0, 0, ""},
      {{"Limited.ini", "--window", "800", "--frames", "2"}, 2,
       "--window wants a width and a height above 0, not \"800\"", 2, 0, ""},
      {{"Limited.ini", "--window", "0", "768"}, 2, "--window wants a width and a height above 0, not \"0 768\"", 0,
       0, ""},
      {{"Limited.ini", "--window", "1024", "x"}, 2, "--window wants a width and a height above 0, not \"1024 x\"",
       0, 0, ""},
      {{"--window"}, 2, "--window wants a width and a height above 0; none is given", 0, 0, ""},
      {{"Other.ini"}, 2, "Other.ini is neither a data folder nor an ini file", 0, 0, ""},
      {{"missing/", "--frames", "2"}, 2, "missing/ is neither a data folder nor an ini file", 2, 0, ""},
      {{""}, 2, "DATA is empty", 0, 0, ""},
      {{" "}, 2, "DATA is blank", 0, 0, ""},
      {{"two"}, 2, "two holds no Sombrevale.ini and not exactly one .ini file", 0, 0, ""},
      {{"none"}, 2, "none holds no Sombrevale.ini and not exactly one .ini file", 0, 0, ""},
      {{"empty"}, 2, "empty holds no Sombrevale.ini and not exactly one .ini file", 0, 0, ""},
      {{kLongFolder}, 2,
       "a folder whose name takes most of a line, as a deep path does holds no Sombrevale.ini and not exactly one "
       ".ini file",
       0, 0, ""},
      {{"Limited.ini", kLongFolder}, 2,
       "a second DATA argument a folder whose name takes most of a line, as a deep path does (the first is "
       "Limited.ini)",
       0, 0, ""},
      // Nothing that is not a regular file is read as the ini file.
      {{"pipe.ini", "--frames", "2"}, 2, "pipe.ini is a named pipe, not an ini file", 2, 0, ""},
      {{"/dev/null", "--frames", "2"}, 2, "/dev/null is a character device, not an ini file", 2, 0, ""},
      {{"piped", "--frames", "2"}, 0, "", 2, 0, "piped/Game.ini"},
      // The first mistake is the one said.
      {{"--frames", "x", "--bogus", "Other.ini"}, 2, "--frames wants a positive frame count, not \"x\"", 0, 0, ""},
      {{"Other.ini", "--bogus"}, 2, "unknown option --bogus", 0, 0, ""},
  };
  TEST::EachCaseApart(cases, TheOptionTableIsRead, [](const OPTION_CASE& c) {
    std::string line = "Runtime";
    for (const std::string& argument : c.arguments) line += " '" + argument + "'";
    return line;
  });
}

// The help text fits a terminal of 80 columns, and names its short form.
TEST(RuntimeApp, TheHelpTextFitsEightyColumns) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  RUN::RUNTIME_APP::PrintUsage(out);
  std::rewind(out);
  std::string text;
  for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) text += static_cast<char>(c);
  std::fclose(out);
  size_t start = 0;
  for (size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start))
    EXPECT_LE(end - start, 80u) << text.substr(start, end - start);
  EXPECT_EQ(start, text.size()) << "the text ends with a line's end";
  EXPECT_NE(text.find("  -h, --help "), std::string::npos);
}

// Every message reaches the log file in the profile folder, from the first
// (logged before the file's place is known) to those of the shutdown; the
// terminal shows warnings only, everything with --verbose.
void TheLogFileHoldsEveryMessage(bool verbose) {
  CHILD_CHECKS checks;
  APP_RUN run;
  run.Dir().Write("Logged.ini", "[INI]\r\nNoSound=1\r\nUSMode=0\r\nno equals sign\r\n");
  run.CloseAtFrame(1, [](int32_t frame) { LogMessage("frame %d logged", frame); });
  std::vector<std::string> arguments = {"Logged.ini"};
  if (verbose) arguments.push_back("--verbose");
  run.Run(arguments);
  LogMessage("after the run");
  checks.Equal(GetTerminalLevel(), verbose ? 0 : 1, "terminal level");
  const std::string path = run.Dir().File("Documents/Trelk/Sombrevale Profile/Runtime.log");
  checks.Equal(RUN::RUNTIME_LOG::GetInstance()->GetPath(), path, "path");
  std::string text;
  if (FILE* file = std::fopen(path.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, n);
    std::fclose(file);
  }
  checks.Expect(text.find("[WARNING] : Logged.ini, line 4 has no '='") != std::string::npos,
                "a warning logged before the file was opened: " + text);
  checks.Expect(text.find("\nframe 1 logged\n") != std::string::npos, "a message of a frame");
  checks.Expect(text.find("\nafter the run\n") != std::string::npos, "a message after the shutdown");
  checks.Finish();
}

TEST(RuntimeApp, TheLogFileHoldsEveryMessage) {
  TEST::EachCaseApart({CASE_APART(TheLogFileHoldsEveryMessage(false)), CASE_APART(TheLogFileHoldsEveryMessage(true))});
}

// ---------------------------------------------------------------- aborted start-up

void AbortsWhenAnotherCopyRuns(int variant) {
  CHILD_CHECKS checks;
  APP_RUN run;
  run.Dir().Write("Sombrevale.ini", "[INI]\r\nBigfile=ShouldNotBeRead\r\n");
  if (variant == 0) {
    run.AddProcess(100, "Sombrevale.exe");
    run.AddProcess(101, "sombrevale.EXE");
  } else if (variant == 1) {
    run.AddProcess(200, "TessokAutoRun.e");  // the launcher's truncated name
  } else {
    run.AddProcessCommandLine(300, "C:\\Games\\Tessok\\TessokAutoRun.exe");
  }
  const int code = run.Run();
  checks.Equal(code, 1, "exit code");
  checks.Expect(run.App().IsStartupAborted(), "aborted flag");
  checks.Equal(RUN::ProcessExitStatus(run.App(), code), 1, "process status");
  checks.Equal(SHELL_RECORDER::Events(), Events{}, "nothing started");
  checks.Expect(run.Log().Contains(variant == 0 ? "[WARNING] : Runtime: another copy of the game (Sombrevale.exe) is "
                                                  "running (process 100); this one stops"
                                                : "[WARNING] : Runtime: the game's launcher"),
                "the reason is logged");
  checks.Finish();
}

TEST(RuntimeApp, AnotherCopyOrTheLauncherStopsStartupWithCodeOne) {
  TEST::EachCaseApart({CASE_APART(AbortsWhenAnotherCopyRuns(0)), CASE_APART(AbortsWhenAnotherCopyRuns(1)),
                       CASE_APART(AbortsWhenAnotherCopyRuns(2))});
}

void OneCopyOfTheGameIsThisOne() {
  CHILD_CHECKS checks;
  APP_RUN run;
  run.AddProcess(100, "Sombrevale.exe");
  run.CloseAtFrame(1);
  checks.Equal(run.Run(), QUIT_CODE, "exit code");
  checks.Finish();
}

TEST(RuntimeApp, ASingleProcessOfTheGameNameIsTheRunningCopy) { EXPECT_APP(OneCopyOfTheGameIsThisOne()); }

// The copy check keeps to this user's processes of this executable: the
// same program run by another user, or another program of the same name,
// lets the start go on; this user's second copy stops it, saying why. An
// application object that is not the program's (a benchmark's, a test's)
// makes no copy check: copies of such a program run side by side.
struct COPY_CASE {
  const char* what;
  bool sameExecutable;
  bool sameUser;
  bool program;
  bool stops;
};

void TheCopyCheckKeepsToThisUserAndExecutable(const COPY_CASE& c) {
  CHILD_CHECKS checks;
  APP_RUN run;
  char self[4096];
  OS::GetModuleFileName(self, sizeof(self));
  run.Dir().Write("bin/" + std::filesystem::path(self).filename().string(), "another program of the same name");
  const std::string executable =
      c.sameExecutable ? std::string(self) : run.Dir().File("bin/" + std::filesystem::path(self).filename().string());
  run.AddProcessRunning(4242, executable, c.sameUser ? ::getuid() : ::getuid() + 1);
  run.SetSingleInstance(c.program);
  run.CloseAtFrame(1);
  const int code = run.Run();
  checks.Equal(run.App().IsStartupAborted(), c.stops, std::string(c.what) + ": stopped");
  checks.Equal(RUN::ProcessExitStatus(run.App(), code), c.stops ? 1 : 0, std::string(c.what) + ": status");
  checks.Equal(run.Log().Contains("[WARNING] : Runtime: another copy of this program is running (process 4242); "
                                  "this one stops"),
               c.stops, std::string(c.what) + ": message");
  checks.Finish();
}

TEST(RuntimeApp, TheCopyCheckKeepsToThisUserAndThisExecutable) {
  const COPY_CASE cases[] = {
      {"this user's copy", true, true, true, true},
      {"another user's copy", true, false, true, false},
      {"this user's other program of the same name", false, true, true, false},
      {"a benchmark's or test's copy of itself", true, true, false, false},
  };
  TEST::EachCaseApart(cases, TheCopyCheckKeepsToThisUserAndExecutable,
                      [](const COPY_CASE& c) { return std::string(c.what); });
}

void AbortsWhenTheDisplayDoesNotOpen() {
  CHILD_CHECKS checks;
  APP_RUN run;
  TEST::FAKE_DISPLAY_CONTEXT::SetOpenFails(true);
  checks.Equal(run.Run(), 1, "exit code");
  checks.Expect(SHELL_RECORDER::Contains("display.Open 0"), "display tried");
  checks.Expect(!SHELL_RECORDER::Contains("vm.SetRuntimeOptions"), "no script machine");
  checks.Expect(!SHELL_RECORDER::Contains("vm.KillAllThreads"), "no shutdown");
  checks.Finish();
}

TEST(RuntimeApp, ADisplayThatDoesNotOpenStopsStartupWithCodeOne) { EXPECT_APP(AbortsWhenTheDisplayDoesNotOpen()); }

// ---------------------------------------------------------------- ini settings

void OnlyFullscreenInTheIniFile() {
  CHILD_CHECKS checks;
  APP_RUN run;
  run.Dir().Write("Sombrevale.ini", "[INI]\r\nFullscreen=1\r\n[OTHER]\r\nNoSound=1\r\n");
  bool fullScreen = false;
  std::string title;
  run.CloseAtFrame(1, [&](int32_t) {
    KSERV::DISPLAY_CONTEXT* context = KSERV::GetDisplayContext();
    fullScreen = context->IsFullScreen();
    title = context->GetDisplayWindow()->GetTitle();
  });
  checks.Equal(run.Run(), QUIT_CODE, "exit code");
  RUNTIME_HEADER& header = run.App().GetHeader();
  checks.Expect(header.GetFullscreen(), "Fullscreen");
  // The defaults of every other key.
  checks.Expect(!header.GetDatabaseConnect(), "DatabaseConnect defaults to false");
  checks.Expect(header.GetEnableDatabank() && header.GetEnableVibration() && header.GetCheat() &&
                    header.GetVynErrorOnForceLoad() && header.GetScriptOutput() && header.GetShadows() &&
                    header.GetUSMode(),
                "the keys that default to true");
  checks.Expect(!header.GetNoSound() && !header.GetNoMessageBox() && !header.GetLoadingMsg() &&
                    !header.GetRetrieveLog() && !header.GetDebugMenu() && !header.GetPS2Emulation() &&
                    !header.GetForcePackedMode() && !header.GetWindowOnTop() && !header.GetViewerMode() &&
                    !header.GetPS2StreamOverflowDetection() && !header.GetRecordObjectLoadings(),
                "the keys that default to false (NoSound of another section is not seen)");
  checks.Equal(std::string(header.GetBigfile().GetBuffer()), std::string("BigFile_PC"), "Bigfile");
  checks.Equal(std::string(header.GetDatabaseName().GetBuffer()), std::string("Base Sombrevale"), "DatabaseName");
  checks.Equal(std::string(header.GetDataVersion().GetBuffer()), std::string("PC"), "DataVersion");
  checks.Equal(std::string(header.GetForceLanguage().GetBuffer()), std::string(""), "ForceLanguage");
  checks.Equal(header.GetKeyCount(), 26, "keys");
  // What the values did.
  checks.Expect(!DATABASE_SERVICE::IsDatabaseConnect(), "no connection to the studio database");
  checks.Expect(fullScreen, "full screen");
  checks.Equal(title, std::string("Tessok Omenwake"), "title in US mode");
  const Events display = EventsBetween("3d.SelectResolution 0", "3d.Create");
  checks.Equal(display,
               Events{"3d.SelectResolution 0", "3d.CreateInterfaceManager", "3d.DisplayStep", "3d.DisplayFrame"},
               "full screen applied at once");
  checks.Expect(!SHELL_RECORDER::Contains("sound.SetMute 1"), "sound not muted");
  checks.Finish();
}

TEST(RuntimeApp, AnIniFileWithOnlyFullscreenKeepsEveryOtherDefault) { EXPECT_APP(OnlyFullscreenInTheIniFile()); }

void IniValuesReachTheirSubsystems() {
  CHILD_CHECKS checks;
  APP_RUN run;
  run.Dir().Write("Sombrevale.ini",
                  "[INI]\r\nNoSound=1\r\nWindowOnTop=1\r\nUSMode=0\r\nCheat=0\r\n"
                  "ScriptOutput=0\r\nShadows=0\r\nEnableVibration=0\r\nForcePackedMode=1\r\n"
                  "RecordObjectLoadings=1\r\nLoadingMsg=1\r\nPS2Emulation=1\r\n");
  bool onTop = false, recording = false, loadingMessage = false, emulation = false;
  std::string title;
  run.CloseAtFrame(1, [&](int32_t) {
    KSERV::DISPLAY_CONTEXT* context = KSERV::GetDisplayContext();
    onTop = context->IsOnTop();
    title = context->GetDisplayWindow()->GetTitle();
    recording = LOADINGS_RECORDER::IsRecording();
    loadingMessage = OS::IsLoadingMessage();
    emulation = DATABASE_SERVICE::IsPS2Emulation();
  });
  checks.Equal(run.Run(), QUIT_CODE, "exit code");
  for (const char* event : {"sound.SetMute 1", "game.SetCheat 0", "vm.SetScriptOutput 0", "3d.SetShadows 0",
                            "input.SetVibration 0", "vm.SetForcePackedMode 1"})
    checks.Expect(SHELL_RECORDER::Contains(event), event);
  checks.Expect(onTop, "on top");
  checks.Equal(title, std::string("Sombrevale: Tessok Omenwake"), "title");
  checks.Expect(recording, "RecordObjectLoadings turns recording on");
  checks.Expect(loadingMessage, "loading message");
  checks.Expect(emulation, "console timing");
  checks.Finish();
}

TEST(RuntimeApp, IniValuesReachTheirSubsystems) { EXPECT_APP(IniValuesReachTheirSubsystems()); }

void IniPathFolderBecomesTheCurrentDirectory(int variant) {
  CHILD_CHECKS checks;
  APP_RUN run;
  run.Dir().Write("cfg/game.ini", "[INI]\r\nBigfile=FromCfg\r\n");
  const std::string absolute = run.Dir().File("cfg/game.ini");
  const std::string argument = variant == 0 ? "cfg/game.ini" : variant == 1 ? "cfg\\game.ini" : absolute;
  run.CloseAtFrame(1);
  checks.Equal(run.Run({argument}), QUIT_CODE, "exit code");
  char cwd[4096] = {};
  checks.Expect(::getcwd(cwd, sizeof(cwd)) != nullptr, "current directory");
  checks.Equal(std::string(cwd), std::filesystem::canonical(run.Dir().File("cfg")).string(), "current directory");
  // The file is found by its name in the new current directory.
  checks.Expect(SHELL_RECORDER::Contains("db.SetDatabankName FromCfg"), "ini file loaded from " + argument);
  checks.Finish();
}

TEST(RuntimeApp, TheIniFolderBecomesTheCurrentDirectoryAndTheFileIsLoaded) {
  TEST::EachCaseApart({CASE_APART(IniPathFolderBecomesTheCurrentDirectory(0)),
                       CASE_APART(IniPathFolderBecomesTheCurrentDirectory(1)),
                       CASE_APART(IniPathFolderBecomesTheCurrentDirectory(2))});
}

void ForceLanguage(const char* code, uint32_t expectedLocale, bool warns) {
  CHILD_CHECKS checks;
  APP_RUN run;
  run.Dir().Write("Sombrevale.ini", std::string("[INI]\r\nForceLanguage=") + code + "\r\n");
  const uint32_t before = PLATFORM::GetThreadLocale();
  const std::string numeric = std::setlocale(LC_NUMERIC, nullptr);
  run.CloseAtFrame(1);
  checks.Equal(run.Run(), QUIT_CODE, "exit code");
  checks.Equal(PLATFORM::GetThreadLocale(), expectedLocale != 0 ? expectedLocale : before, "thread locale");
  checks.Equal(std::string(std::setlocale(LC_NUMERIC, nullptr)), numeric, "numbers' locale unchanged");
  const std::string warning = std::string("[WARNING] : Force languange unsupported ") + code +
                              ", leaving windows default";
  checks.Equal(run.Log().Contains(warning), warns, "warning");
  checks.Finish();
}

TEST(RuntimeApp, ForceLanguageSelectsTheThreadLanguageOnly) {
  TEST::EachCaseApart({CASE_APART(ForceLanguage("GER", 1031, false)), CASE_APART(ForceLanguage("UK", 2057, false)),
                       CASE_APART(ForceLanguage("fra", 0, true))});
}

void AnEmptyBigfileFallsBackToTheDefault() {
  CHILD_CHECKS checks;
  APP_RUN run;
  run.Dir().Write("Sombrevale.ini", "[INI]\r\nBigfile=\r\n");
  run.Dir().Write("BigFile_PC1.idx", "");
  run.CloseAtFrame(1);
  checks.Equal(run.Run(), QUIT_CODE, "exit code");
  checks.Expect(run.Log().Contains("[WARNING] : Runtime: empty bigfile name in the ini file; the default BigFile_PC "
                                   "is used"),
                "warned");
  checks.Equal(run.Log().Failures(), 0, "failure reports");
  checks.Equal(SHELL_RECORDER::WithPrefix("db.SetDatabankName"), Events{"db.SetDatabankName BigFile_PC"},
               "the default databank");
  checks.Equal(SHELL_RECORDER::WithPrefix("db.AddDatabase"), Events{"db.AddDatabase BigFile_PC1.idx"},
               "its index");
  checks.Finish();
}

TEST(RuntimeApp, AnEmptyBigfileFallsBackToTheDefaultWithAWarning) { EXPECT_APP(AnEmptyBigfileFallsBackToTheDefault()); }

// Without an ini file and byte code, the message that no game data is
// found says it all, once; an ini file read without byte code is said as
// the byte code missing.
void MissingDataIsReported(bool ini) {
  CHILD_CHECKS checks;
  APP_RUN run;
  std::vector<std::string> arguments;
  if (ini) {
    run.Dir().Write("Game.ini", "[INI]\r\nNoSound=1\r\n");
    arguments.push_back("Game.ini");
  }
  run.CloseAtFrame(1);
  checks.Equal(run.Run(arguments), QUIT_CODE, "exit code");
  checks.Equal(run.Log().Contains("Runtime: no game data in"), !ini, "no game data");
  checks.Equal(run.Log().Contains("Runtime: no script byte code"), ini, "byte code");
  checks.Finish();
}

TEST(RuntimeApp, WithoutDataWhatIsMissingIsReportedOnce) {
  TEST::EachCaseApart({CASE_APART(MissingDataIsReported(false)), CASE_APART(MissingDataIsReported(true))});
}

void DatabaseConnectionFailure() {
  CHILD_CHECKS checks;
  APP_RUN run;
  static std::vector<std::string> boxes;
  PLATFORM::SetMessageBoxHandler([](void*, const char* text, const char* caption, uint32_t) -> int32_t {
    boxes.push_back(std::string(caption) + "|" + text);
    return PLATFORM::IDOK;
  });
  run.Dir().Write("Sombrevale.ini", "[INI]\r\nDatabaseConnect=1\r\nUserDBLogin=abc\r\n");
  run.CloseAtFrame(1);
  checks.Equal(run.Run(), QUIT_CODE, "exit code");
  checks.Equal(boxes,
               Events{"Database connect Error!|Connection to the data source failed for user abc: Base Sombrevale"},
               "one box");
  checks.Expect(!SHELL_RECORDER::Contains("db.SetDatabankShared 1"), "not shared");
  checks.Finish();
}

TEST(RuntimeApp, AFailedDatabaseConnectionShowsOneBoxAndStartupGoesOn) { EXPECT_APP(DatabaseConnectionFailure()); }

// An SQLite data source whose file is missing: the start goes on, one box,
// and the log says why.
void MissingDatabaseFile() {
  CHILD_CHECKS checks;
  std::string reason;
  if (!TEST::ODBC_TEST_SOURCE::Prepare(&reason)) {
    checks.Finish();  // no SQLite driver here: nothing to show
    return;
  }
  APP_RUN run;
  static std::vector<std::string> boxes;
  PLATFORM::SetMessageBoxHandler([](void*, const char* text, const char* caption, uint32_t) -> int32_t {
    boxes.push_back(std::string(caption) + "|" + text);
    return PLATFORM::IDOK;
  });
  run.Dir().Write("Sombrevale.ini", std::string("[INI]\r\nDatabaseConnect=1\r\nDatabaseName=") +
                                        TEST::ODBC_TEST_SOURCE::MISSING_FILE_SOURCE + "\r\nUserDBLogin=abc\r\n");
  run.CloseAtFrame(1);
  checks.Equal(run.Run(), QUIT_CODE, "exit code");
  checks.Expect(boxes.size() == 1 && boxes[0].rfind("Database connect Error!|", 0) == 0, "one box");
  checks.Expect(run.Log().Contains("Runtime: the authoring database VynTestMissingFile is not reached: "),
                "the reason logged");
  checks.Finish();
}

TEST(RuntimeApp, AMissingDatabaseFileShowsOneBoxLogsTheReasonAndStartupGoesOn) { EXPECT_APP(MissingDatabaseFile()); }

// ---------------------------------------------------------------- databanks, display, viewer

void DatabankIndexesUpToTheFirstGap() {
  CHILD_CHECKS checks;
  APP_RUN run;
  for (const char* name : {"BigFile_PC1.idx", "BigFile_PC2.idx", "BigFile_PC4.idx"}) run.Dir().Write(name, "");
  run.CloseAtFrame(1);
  checks.Equal(run.Run(), QUIT_CODE, "exit code");
  checks.Equal(SHELL_RECORDER::WithPrefix("db.AddDatabase"),
               Events{"db.AddDatabase BigFile_PC1.idx", "db.AddDatabase BigFile_PC2.idx"}, "registered");
  checks.Finish();
}

TEST(RuntimeApp, DatabankIndexesAreRegisteredUpToTheFirstGap) { EXPECT_APP(DatabankIndexesUpToTheFirstGap()); }

void DisplayModeChoice(int variant) {
  CHILD_CHECKS checks;
  APP_RUN run;
  if (variant == 0) {
    TEST::FAKE_DISPLAY_CONTEXT::SetModes({{800, 600, 4, KSERV::DISPLAY_FORMAT_X8R8G8B8},
                                          {1024, 768, 2, KSERV::DISPLAY_FORMAT_R5G6B5},
                                          {1024, 768, 4, KSERV::DISPLAY_FORMAT_A8R8G8B8}});
  } else {
    TEST::FAKE_DISPLAY_CONTEXT::SetModes({{640, 480, 2, KSERV::DISPLAY_FORMAT_R5G6B5},
                                          {1024, 768, 2, KSERV::DISPLAY_FORMAT_X1R5G5B5}});
    run.Dir().Write("Sombrevale.ini", "[INI]\r\nFullscreen=1\r\n");
  }
  bool fullScreen = false;
  run.CloseAtFrame(1, [&](int32_t) { fullScreen = KSERV::GetDisplayContext()->IsFullScreen(); });
  checks.Equal(run.Run(), QUIT_CODE, "exit code");
  if (variant == 0) {
    checks.Equal(SHELL_RECORDER::WithPrefix("3d.SelectResolution"), Events{"3d.SelectResolution 2"}, "mode");
  } else {
    checks.Equal(SHELL_RECORDER::WithPrefix("3d.SelectResolution"), Events{}, "no mode");
    checks.Expect(!SHELL_RECORDER::Contains("3d.CreateInterfaceManager"), "nothing applied");
    checks.Expect(fullScreen, "only the full-screen flag");
  }
  checks.Finish();
}

TEST(RuntimeApp, TheFirst32BitModeOf640Or1024IsChosen) {
  TEST::EachCaseApart({CASE_APART(DisplayModeChoice(0)), CASE_APART(DisplayModeChoice(1))});
}

// Where the display window stands in frame 1: the context's rectangle and
// the window's own place.
struct WINDOW_PLACE {
  int32_t left = -1, top = -1, windowLeft = -1, windowTop = -1;
  static std::function<void(int32_t)> Recorder(WINDOW_PLACE& place) {
    return [&place](int32_t frame) {
      KSERV::DISPLAY_CONTEXT* context = KSERV::GetDisplayContext();
      if (frame != 1 || context == nullptr) return;
      place.left = context->GetClientLeft();
      place.top = context->GetClientTop();
      if (PLATFORM::WINDOW* window = context->GetDisplayWindow()) window->GetPosition(&place.windowLeft, &place.windowTop);
    };
  }
};

// "--window WIDTH HEIGHT" asks the engine, once created, for a window of
// that size (a size that is not two numbers above 0 is a row of the option
// table). The window keeps its place unless it would then pass the
// display's right or bottom edge (the display is 1024 x 768 here): it is
// moved in so that it lies inside.
void AWindowSizeIsAsked(const std::vector<std::string>& arguments, const Events& asked, int32_t left, int32_t top) {
  CHILD_CHECKS checks;
  APP_RUN run;
  run.Dir().Write("Sized.ini", "[INI]\r\nNoSound=1\r\n");
  WINDOW_PLACE place;
  run.CloseAtFrame(1, WINDOW_PLACE::Recorder(place));
  checks.Equal(run.Run(arguments), QUIT_CODE, "exit code");
  checks.Equal(SHELL_RECORDER::WithPrefix("3d.RequestWindowSize"), asked, "asked");
  if (!asked.empty()) {
    const Events& events = SHELL_RECORDER::Events();
    const auto created = std::find(events.begin(), events.end(), "3d.Create");
    checks.Expect(created != events.end() && created + 1 != events.end() && created[1] == asked[0],
                  "asked once the engine exists");
  }
  checks.Equal(place.left, left, "left");
  checks.Equal(place.top, top, "top");
  checks.Equal(place.windowLeft, left, "the window's left");
  checks.Equal(place.windowTop, top, "the window's top");
  checks.Expect(run.App().GetHeader().GetNoSound(), "the ini named beside the option is read");
  checks.Finish();
}

TEST(RuntimeApp, AWindowSizeIsAskedOfTheEngine) {
  TEST::EachCaseApart({
      CASE_APART(AWindowSizeIsAsked({"Sized.ini", "--window", "640", "480"}, {"3d.RequestWindowSize 640 480"}, 20, 20)),
      CASE_APART(AWindowSizeIsAsked({"--window", "800", "600", "Sized.ini"}, {"3d.RequestWindowSize 800 600"}, 20, 20)),
      CASE_APART(
          AWindowSizeIsAsked({"Sized.ini", "--window", "1004", "748"}, {"3d.RequestWindowSize 1004 748"}, 20, 20)),
      CASE_APART(AWindowSizeIsAsked({"Sized.ini", "--window", "1024", "768"}, {"3d.RequestWindowSize 1024 768"}, 0, 0)),
      CASE_APART(
          AWindowSizeIsAsked({"Sized.ini", "--window", "1010", "500"}, {"3d.RequestWindowSize 1010 500"}, 14, 20)),
      CASE_APART(AWindowSizeIsAsked({"Sized.ini", "--window", "300", "760"}, {"3d.RequestWindowSize 300 760"}, 20, 8)),
      CASE_APART(AWindowSizeIsAsked({"Sized.ini"}, {}, 20, 20)),
  });
}

// A size beyond the display (its largest mode, 1024 x 768 here) is warned
// and cut to it, side by side, and the window moved inside the display.
void AWindowBeyondTheDisplayIsClamped(const std::vector<std::string>& arguments, const std::string& asked,
                                      int32_t left, int32_t top) {
  CHILD_CHECKS checks;
  APP_RUN run;
  WINDOW_PLACE place;
  run.CloseAtFrame(1, WINDOW_PLACE::Recorder(place));
  checks.Equal(run.Run(arguments), QUIT_CODE, "exit code");
  checks.Equal(SHELL_RECORDER::WithPrefix("3d.RequestWindowSize"), Events{asked}, "asked");
  checks.Expect(run.Log().Contains("[WARNING] : Runtime: --window " + arguments[1] + " " + arguments[2] +
                                   " is larger than the display (1024 x 768)"),
                "warning");
  checks.Equal(run.Log().Failures(), 0, "failure reports");
  checks.Equal(place.left, left, "left");
  checks.Equal(place.top, top, "top");
  checks.Equal(place.windowLeft, left, "the window's left");
  checks.Equal(place.windowTop, top, "the window's top");
  checks.Finish();
}

TEST(RuntimeApp, AWindowBeyondTheDisplayIsClamped) {
  TEST::EachCaseApart({
      CASE_APART(
          AWindowBeyondTheDisplayIsClamped({"--window", "100000", "100000"}, "3d.RequestWindowSize 1024 768", 0, 0)),
      CASE_APART(AWindowBeyondTheDisplayIsClamped({"--window", "2000", "600"}, "3d.RequestWindowSize 1024 600", 0, 20)),
  });
}

void ViewerReplacesTheScripts() {
  CHILD_CHECKS checks;
  APP_RUN run;
  run.Dir().Write("Sombrevale.ini", "[INI]\r\nViewerMode=1\r\n");
  run.CloseAtFrame(1);
  checks.Equal(run.Run(), QUIT_CODE, "exit code");
  checks.Equal(SHELL_RECORDER::WithPrefix("viewer."), Events{"viewer.Create", "viewer.Show", "viewer.Destroy"},
               "viewer");
  checks.Expect(!SHELL_RECORDER::Contains("vm.Boot"), "script machine not booted");
  checks.Expect(!SHELL_RECORDER::Contains("vm.RunStaticConstructors"), "no static constructor");
  checks.Finish();
}

TEST(RuntimeApp, ViewerModeShowsTheViewerInsteadOfBootingTheScripts) { EXPECT_APP(ViewerReplacesTheScripts()); }

// ---------------------------------------------------------------- frame rate

void HoldsTheTargetFrameRate() {
  CHILD_CHECKS checks;
  APP_RUN run;
  TEST::STEPPING_TIME* time = TEST::STEPPING_TIME::Install(0.25f, 500.0f);
  KERNEL::SetTargetFrameRate(30.0f);
  std::vector<float> starts;
  run.CloseAtFrame(12, [&](int32_t frame) {
    starts.push_back(KERNEL::GetFrameStartTime());
    time->Advance(frame % 2 == 0 ? 20.0f : 3.0f);  // the frame's own work
  });
  checks.Equal(run.Run(), QUIT_CODE, "exit code");
  checks.Expect(starts.size() >= 12, "frames");
  const float period = 1000.0f / 30.0f;
  for (size_t i = 1; i < starts.size(); ++i) {
    const float length = starts[i] - starts[i - 1];
    checks.Expect(length >= period && length < period + 1.0f, "frame " + std::to_string(i) + " lasted " +
                                                                  std::to_string(length) + " ms");
  }
  checks.Finish();
}

TEST(RuntimeApp, TheFrameLimiterHoldsTheTargetRate) { EXPECT_APP(HoldsTheTargetFrameRate()); }

// ---------------------------------------------------------------- config.txt and the log

std::vector<std::string>& Commands() {
  static std::vector<std::string> commands;
  return commands;
}

int32_t ObjectConstruct(void* self, void*, void* arguments);
int32_t ObjectDestruct(void* self, void*, void*) {
  static_cast<KCOM::COMMUNICATOR*>(self)->~COMMUNICATOR();
  return 0;
}
int32_t Poke(void*, void*, void* arguments) {
  KSERV::ARGUMENT_READER reader(arguments);
  const int32_t value = reader.Int();
  Commands().push_back("Poke " + std::to_string(value) + " " + reader.Text().GetBuffer());
  return 0;
}
void InitObjectClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(ObjectConstruct, ObjectDestruct);
  descriptor->AddMethod(0, new METHOD_DESCRIPTOR(), Poke);
}
KCOM::COMMUNICATOR_DESCRIPTOR* ObjectClass() {
  static KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = new KCOM::COMMUNICATOR_DESCRIPTOR(
      VYN_STRING("SHELL_OBJECT"), 3941, nullptr, static_cast<int32_t>(sizeof(KCOM::COMMUNICATOR)), InitObjectClass,
      VYN_STRING());
  return descriptor;
}
int32_t ObjectConstruct(void* self, void*, void* arguments) {
  new (self) KCOM::COMMUNICATOR(ObjectClass(), static_cast<COM_HANDLE*>(arguments));
  return 0;
}

void ConfigCommandsReachCommunicatorMethods() {
  CHILD_CHECKS checks;
  APP_RUN run;
  KCOM::COMMUNICATOR_DESCRIPTOR* objectClass = ObjectClass();
  objectClass->Init();
  COMMAND_PARSER::DeclareMethod(objectClass, "Poke", KCOM::COMMUNICATOR::METHOD_FIND_BY_ID + 1,
                                {KCOM::CLASS_ID_INT_TYPE, KCOM::CLASS_ID_STRING_TYPE});
  COM_INSTANCE object(objectClass->CreateInstance());
  run.Dir().Write("config.txt",
                  "; set-up of the test\r\nSHELL_OBJECT:.Poke(7,seven)\nSHELL_OBJECT:.Poke(8,eight)\r\n"
                  "SHELL_OBJECT:.Missing(1)\r\n");
  run.CloseAtFrame(1);
  checks.Equal(run.Run(), QUIT_CODE, "exit code");
  checks.Equal(Commands(), Events{"Poke 7 seven", "Poke 8 eight"}, "commands");
  checks.Finish();
}

TEST(RuntimeApp, ConfigCommandsReachCommunicatorMethods) { EXPECT_APP(ConfigCommandsReachCommunicatorMethods()); }

void LogSinksReceiveTheKernelsLog() {
  CHILD_CHECKS checks;
  APP_RUN run;
  const std::string path = run.Dir().File("run.log");
  run.CloseAtFrame(3, [&](int32_t frame) {
    if (frame == 1) KERNEL::OpenLogFile(path.c_str());
    if (frame == 2) KERNEL::ExecuteCommand("NO_SUCH_CLASS:x.Nothing()");
  });
  checks.Equal(run.Run(), QUIT_CODE, "exit code");
  // The test's own sink got the start-up's lines, the log file the
  // command's warnings; the kernel closed the file on its way out.
  checks.Expect(run.Log().Contains("Runtime: no game data in"), "start-up line in the sink");
  // The closed window's quit then logs the memory pools there.
  const std::string file = run.Dir().Read("run.log");
  const std::string warnings = "[WARNING] : NO_SUCH_CLASS:x.Nothing()\r\n[WARNING] : \r\n[WARNING] : \r\n";
  checks.Equal(file.substr(0, warnings.size()), warnings, "log file");
  checks.Expect(file.size() == warnings.size() ||
                    file.compare(warnings.size(), 23, "MEM_POOL_HEADER File : ") == 0,
                "then the pools: " + file);
  checks.Expect(!KERNEL::IsLogFileOpen(), "log file closed");
  checks.Finish();
}

TEST(RuntimeApp, LogSinksReceiveTheKernelsLog) { EXPECT_APP(LogSinksReceiveTheKernelsLog()); }

}  // namespace
}  // namespace VYN
