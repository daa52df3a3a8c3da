// The program and the project's commands as a newcomer first meets them:
// the commands' --help and unknown options, tools/run.sh's build lines as
// they come, the program started where there is no game data, the Escape
// key, and surroundings that are not what they seem (the log file, the
// display).
//
// The commands run from a scratch copy of the tree's scripts, with the
// package installer and the build tools replaced by stand-ins that record
// their calls (nothing is installed or built). The program runs headless in
// child processes (a start changes process-wide state for good), each
// re-started from this test program as its death tests are: the child
// checks what its run printed and ends with 0 when every check held.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KernelCore/Sources/Tools/TerminalText.h"
#include "KernelServ/Sources/GenericDisplay/DisplayContext.h"
#include "Platform/Sources/App/Window.h"
#include "Runtime/Sources/Application/RuntimeApp.h"
#include "Runtime/Sources/Application/RuntimeMain.h"
#include "TestKit/Sources/CommandRun.h"
#include "TestKit/Sources/ScriptedInput.h"
#include "TestKit/Sources/SourceTree.h"
#include "TestKit/Sources/TerminalLines.h"

namespace VYN::TEST {
namespace {

namespace fs = std::filesystem;

std::string ReadWholeFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const fs::path& file, const std::string& text, bool executable = false) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
  if (executable) fs::permissions(file, fs::perms::owner_all, fs::perm_options::add);
}

// The program's own lines (not the sound library's) wider than the
// terminal: a message's first line, "Runtime: " or a warning, and the
// indented lines after it.
std::vector<std::string> OwnWideLines(const std::string& output) {
  std::vector<std::string> wide;
  std::istringstream lines(output);
  bool own = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("  ", 0) != 0) own = line.rfind("Runtime: ", 0) == 0 || line.rfind("[WARNING]", 0) == 0;
    if (own && line.size() > TERMINAL_COLUMNS) wide.push_back(line);
  }
  return wide;
}

// A folder of the test's own, removed at its end.
class SCRATCH {
 public:
  explicit SCRATCH(const std::string& stem) {
    m_path = fs::temp_directory_path() / (stem + "-" + std::to_string(::getpid()));
    fs::remove_all(m_path);
    fs::create_directories(m_path);
  }
  ~SCRATCH() {
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
  }
  const fs::path& Path() const { return m_path; }

 private:
  fs::path m_path;
};

// ---------------------------------------------------------------- the commands

// The build tool as the scripts call it: configuring makes the build
// folder; a build checks its globbed folders, then lists its two steps and
// makes stand-ins of the program and the sample's maker (each prints its
// command line) when they are missing or build/stale exists (a source
// changed), and says there is no work to do otherwise. A dry run stops at
// the globbed folders' check, as ninja's does (its rebuild of the build
// files is taken as done, and a dry run stops there). With VYN_BUILD_GATE
// naming a pipe, the build waits between its steps until the test, having
// read the first step's line, writes to it (or gives up after two minutes,
// saying so in the calls).
constexpr const char* kFakeCmake = R"SH(#!/usr/bin/env bash
echo "cmake $*" >>"$VYN_TOOL_CALLS"
case " $* " in
  *" --build "*" -n "*)
    echo "[0/2] Re-checking globbed directories..."
    echo "[1/2] Re-running CMake..."
    ;;
  *" --build "*)
    echo "[0/2] Re-checking globbed directories..."
    if [ -x build/Runtime ] && [ ! -e build/stale ]; then
      echo "ninja: no work to do."
      exit 0
    fi
    rm -f build/stale
    echo "[1/2] Building CXX object step-one.o"
    if [ -n "${VYN_BUILD_GATE:-}" ] && ! read -r -t 120 _ <>"$VYN_BUILD_GATE"; then
      echo "the build's first line was not read while the build ran" >>"$VYN_TOOL_CALLS"
    fi
    echo "[2/2] Linking CXX executable Runtime"
    mkdir -p build
    for program in Runtime make-sample; do
      printf '#!/bin/sh\necho "%s $*"\n' "$program" >"build/$program"
      chmod +x "build/$program"
    done
    ;;
  *) mkdir -p build && touch build/CMakeCache.txt ;;
esac
)SH";

constexpr const char* kFakeCtest = R"SH(#!/usr/bin/env bash
echo "ctest $*" >>"$VYN_TOOL_CALLS"
)SH";

constexpr const char* kFakeDeps = R"SH(#!/usr/bin/env bash
echo "deps.sh $*" >>"$VYN_TOOL_CALLS"
)SH";

// A copy of the tree's scripts with the stand-ins, and the settings that
// put them in place.
class SCRIPT_TREE {
 public:
  SCRIPT_TREE() : m_scratch("vyn-script-tree") {
    for (const char* script : {"run.sh", "test.sh", "command-line.sh"})
      fs::copy_file(SourceTreePath(std::string("tools/") + script), Root() / "tools" / script,
                    fs::copy_options::overwrite_existing);
    WriteWholeFile(Root() / "tools/deps.sh", kFakeDeps, true);
    WriteWholeFile(m_scratch.Path() / "bin/cmake", kFakeCmake, true);
    WriteWholeFile(m_scratch.Path() / "bin/ctest", kFakeCtest, true);
    WriteWholeFile(Root() / "game/Game.ini", "[INI]\r\n");
  }
  fs::path Root() const {
    fs::create_directories(m_scratch.Path() / "tree/tools");
    return m_scratch.Path() / "tree";
  }
  fs::path Calls() const { return m_scratch.Path() / "calls.txt"; }
  std::vector<std::string> Settings(const std::vector<std::string>& more = {}) const {
    const char* path = std::getenv("PATH");
    std::vector<std::string> settings = {"PATH=" + (m_scratch.Path() / "bin").string() + ":" +
                                             (path != nullptr ? path : "/usr/bin:/bin"),
                                         "VYN_TOOL_CALLS=" + Calls().string()};
    settings.insert(settings.end(), more.begin(), more.end());
    return settings;
  }
  // The script run with bash from the tree's root, as the README says.
  COMMAND_RESULT Run(const std::string& script, const std::vector<std::string>& arguments,
                     const std::vector<std::string>& settings = {},
                     const std::function<void(const std::string&)>& onLine = nullptr) const {
    std::vector<std::string> command = {"/bin/bash", "tools/" + script};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return RunCommand(command, Root().string(), Settings(settings), onLine);
  }

 private:
  SCRATCH m_scratch;
};

struct OPTION_ROW {
  const char* script;
  std::vector<std::string> arguments;
  int status;
  // What the output says (its first line for --help, the refusal and the
  // usage line for a mistake).
  std::vector<std::string> says;
  // The calls made to the installer and the build tools, in order.
  std::string calls;
};

// Both commands answer --help with their usage and refuse an unknown option
// or a stray argument with status 2, before anything is installed or built,
// as the program does; CI's plain call of the test command goes on to
// install, build and test.
TEST(StartedProgram, TheCommandsAnswerHelpAndRefuseWhatTheyDoNotKnow) {
  const std::string runUsage = "Usage: bash tools/run.sh [DATA] [OPTION...]";
  const std::string testUsage = "Usage: bash tools/test.sh";
  const OPTION_ROW rows[] = {
      {"run.sh", {"--help"}, 0, {runUsage + "\n"}, ""},
      {"run.sh", {"-h"}, 0, {runUsage + "\n"}, ""},
      {"run.sh", {"--bogus"}, 2, {"run.sh: unknown option --bogus\n", runUsage, "--help tells more"}, ""},
      {"test.sh", {"--help"}, 0, {testUsage + "\n", "Exit status:"}, ""},
      {"test.sh", {"-h"}, 0, {testUsage + "\n"}, ""},
      {"test.sh", {"--bogus"}, 2, {"test.sh: unknown option --bogus\n", testUsage, "--help tells more"}, ""},
      {"test.sh", {"everything"}, 2, {"test.sh: an argument everything: the command takes none\n", testUsage}, ""},
      {"test.sh", {"--bogus", "--help"}, 0, {testUsage + "\n"}, ""},
      {"test.sh", {}, 0, {}, "deps.sh test\ncmake -S . -B build-asan"},
  };
  for (const OPTION_ROW& row : rows) {
    const SCRIPT_TREE tree;
    const std::string what = std::string(row.script) + " " + testing::PrintToString(row.arguments);
    const COMMAND_RESULT run = tree.Run(row.script, row.arguments);
    EXPECT_EQ(run.status, row.status) << what << "\n" << run.output;
    for (const std::string& text : row.says)
      EXPECT_TRUE(run.Says(text)) << what << ": no \"" << text << "\" in\n" << run.output;
    const std::string calls = ReadWholeFile(tree.Calls());
    if (row.calls.empty()) {
      EXPECT_EQ(calls, "") << what << ": installed or built";
    } else {
      EXPECT_EQ(calls.rfind(row.calls, 0), 0u) << what << ": the calls were\n" << calls;
      EXPECT_NE(calls.find("ctest --test-dir build-asan"), std::string::npos) << what << ": the calls were\n" << calls;
    }
  }
}

struct COMMAND_ROW {
  std::string what;
  // How it is started (a script through bash, as the README gives them).
  std::vector<std::string> command;
};

// Every command of the project: each script of tools/ and .ci/, each
// program the build makes for people to run.
std::vector<COMMAND_ROW> EveryCommand() {
  std::vector<COMMAND_ROW> rows;
  std::vector<fs::path> scripts;
  for (const fs::directory_entry& entry : fs::directory_iterator(SourceTreePath("tools")))
    if (entry.path().extension() == ".sh") scripts.push_back(entry.path());
  std::sort(scripts.begin(), scripts.end());
  scripts.push_back(SourceTreePath(".ci/run"));
  for (const fs::path& script : scripts)
    rows.push_back({script.parent_path().filename().string() + "/" + script.filename().string(),
                    {"/bin/bash", script.string()}});
  for (const char* program : {VYN_RUNTIME, VYN_MAKE_SAMPLE, VYN_FRAME_COMPARE})
    rows.push_back({fs::path(program).filename().string(), {program}});
  return rows;
}

// A folder that is the commands' home, documents and temporary folder, and
// their current folder; the build, test and install tools are stand-ins
// that record their calls and fail: a command that went on would stop at its
// first step. Run checks that the folder stays empty and no tool is called;
// more settings of the environment may be given.
class EMPTY_HOME {
 public:
  EMPTY_HOME() : m_scratch("vyn-every-command") {
    for (const char* tool : {"cmake", "ctest", "ninja", "apt-get", "sudo", "runuser", "localedef"})
      WriteWholeFile(m_scratch.Path() / "bin" / tool,
                     std::string("#!/bin/sh\necho \"") + tool + " $*\" >>\"" + Calls().string() + "\"\nexit 1\n", true);
  }
  fs::path Outside() const { return m_scratch.Path(); }
  COMMAND_RESULT Run(const std::vector<std::string>& command, const std::string& what,
                     const std::vector<std::string>& more = {}) const {
    const fs::path empty = m_scratch.Path() / "empty";
    fs::create_directories(empty);
    const char* path = std::getenv("PATH");
    std::vector<std::string> settings = {
        "HOME=" + empty.string(), "XDG_DOCUMENTS_DIR=" + empty.string(), "TMPDIR=" + empty.string(), "DISPLAY",
        "WAYLAND_DISPLAY",
        "PATH=" + (m_scratch.Path() / "bin").string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")};
    settings.insert(settings.end(), more.begin(), more.end());
    const COMMAND_RESULT run = RunCommand(command, empty.string(), settings);
    std::vector<std::string> left;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(empty, error))
      left.push_back(fs::relative(entry.path(), empty).string());
    EXPECT_TRUE(left.empty()) << what << " left " << testing::PrintToString(left);
    EXPECT_EQ(ReadWholeFile(Calls()), "") << what << " went on to build, test or install";
    fs::remove_all(empty);
    fs::remove(Calls());
    return run;
  }

 private:
  fs::path Calls() const { return m_scratch.Path() / "calls.txt"; }
  SCRATCH m_scratch;
};

// The lines of a usage's "Options:" list whose continuation does not begin
// under the first line's description (the column after the option's name
// and the blanks that follow it).
std::vector<std::string> MisalignedOptionLines(const std::string& usage) {
  std::vector<std::string> misaligned;
  std::istringstream lines(usage);
  bool inOptions = false;
  size_t column = 0;
  static const std::regex option(R"(^  -\S.*?\S  +(\S))");
  for (std::string line; std::getline(lines, line);) {
    if (line == "Options:") {
      inOptions = true;
      continue;
    }
    if (!inOptions) continue;
    if (line.empty()) break;
    std::smatch match;
    if (std::regex_search(line, match, option)) {
      column = static_cast<size_t>(match.position(1));
    } else if (line.find_first_not_of(' ') != column) {
      misaligned.push_back(line);
    }
  }
  return misaligned;
}

// Every command answers --help and -h with its usage (a first line
// "Usage: ") and status 0 wherever they stand on the line (after an unknown
// option, after "--"), and refuses an unknown option with status 2, naming
// itself as it was called and the option: before it makes, starts or writes
// anything. What it prints holds within 80 columns, the continuation lines
// of its options under their descriptions. Each runs in an empty folder
// that is also its home, documents and temporary folder, which stays empty,
// and calls no build, test or install tool.
TEST(StartedProgram, EveryCommandAnswersHelpAndRefusesAnUnknownOptionWithoutAnEffect) {
  const EMPTY_HOME home;
  struct OPTION_CASE {
    std::vector<std::string> arguments;
    int status;
  };
  const OPTION_CASE options[] = {{{"--help"}, 0},
                                 {{"-h"}, 0},
                                 {{"--no-such-option", "-h"}, 0},
                                 {{"--", "--help"}, 0},
                                 {{"--no-such-option"}, 2}};
  const std::vector<COMMAND_ROW> commands = EveryCommand();
  ASSERT_GE(commands.size(), 12u);
  for (const COMMAND_ROW& row : commands) {
    for (const OPTION_CASE& option : options) {
      const std::string what = row.what + " " + testing::PrintToString(option.arguments);
      std::vector<std::string> command = row.command;
      command.insert(command.end(), option.arguments.begin(), option.arguments.end());
      const COMMAND_RESULT run = home.Run(command, what);
      EXPECT_EQ(run.status, option.status) << what << "\n" << run.output;
      if (option.status == 0) {
        EXPECT_EQ(run.output.rfind("Usage: ", 0), 0u) << what << "\n" << run.output;
        EXPECT_EQ(MisalignedOptionLines(run.output), std::vector<std::string>()) << what << "\n" << run.output;
      } else {
        // A script of tools/ by its file name, the others by their path.
        const std::string name = row.what.rfind("tools/", 0) == 0 ? row.what.substr(6) : row.what;
        EXPECT_TRUE(run.Says(name + ": unknown option --no-such-option")) << what << "\n" << run.output;
        EXPECT_TRUE(run.Says("Usage: ")) << what << "\n" << run.output;
      }
      EXPECT_EQ(WideTerminalLines(run.output), std::vector<std::string>()) << what << "\n" << run.output;
    }
  }
}

// A message for the terminal, as the programs (TERMINAL_TEXT) and the
// scripts (terminal_lines of tools/command-line.sh) lay it out alike: lines
// of at most 80 columns broken at blanks, the first after the columns
// already taken, the others indented by two; a name (a path, a value given)
// whole, with the text glued to it, on the next line where it does not fit
// after the words before it, cut only when longer than a line.
TEST(StartedProgram, TheProgramsAndTheScriptsLayAMessageOutAlike) {
  struct LAYOUT_ROW {
    const char* what;
    size_t column;
    // Text, then a name and text after it, as often as wanted.
    std::vector<std::string> pieces;
    std::string lines;
  };
  const LAYOUT_ROW rows[] = {
      {"one line", 0, {"run.sh: unknown option ", "--x", ""}, "run.sh: unknown option --x"},
      {"a path on a line of its own",
       0,
       {"Runtime: the log is written to ", "/home/someone/Documents/Trelk/Tessok Omenwake Profile/Runtime.log", ""},
       "Runtime: the log is written to\n  /home/someone/Documents/Trelk/Tessok Omenwake Profile/Runtime.log"},
      {"a path's blanks break no line",
       0,
       {"make-sample: FOLDER ", "/tmp/a folder with blanks in its name/and more of them",
        " holds other files, not a sample"},
       "make-sample: FOLDER /tmp/a folder with blanks in its name/and more of them holds\n"
       "  other files, not a sample"},
      {"text glued to a path goes with it",
       0,
       {"run.sh: a second DATA argument ", "/srv/games/first release of the game/data/Sombrevale.ini",
        " (the first is ", "/srv/games/second/data", ")"},
       "run.sh: a second DATA argument\n  /srv/games/first release of the game/data/Sombrevale.ini (the first is\n"
       "  /srv/games/second/data)"},
      {"a path longer than a line is cut",
       0,
       {"Runtime: ", "/" + std::string(159, 'x'), " is a named pipe, not an ini file"},
       "Runtime:\n  /" + std::string(77, 'x') + "\n  " + std::string(78, 'x') +
           "\n  xxxx is a named pipe, not an ini file"},
      {"after a warning's prefix",
       12,
       {"Runtime: no game data in ", "/home/someone/games",
        " (neither Sombrevale.ini nor script byte code Obj/BOOT.BTC); name a game folder or its ini file"},
       "Runtime: no game data in /home/someone/games (neither Sombrevale.ini\n"
       "  nor script byte code Obj/BOOT.BTC); name a game folder or its ini file"},
  };
  for (const LAYOUT_ROW& row : rows) {
    SCOPED_TRACE(row.what);
    TERMINAL_TEXT text;
    for (size_t i = 0; i < row.pieces.size(); ++i) {
      if (i % 2 == 0) {
        text.Words(row.pieces[i]);
      } else {
        text.Name(row.pieces[i]);
      }
    }
    EXPECT_EQ(text.Lines(row.column), row.lines);
    // Read by a shell as the scripts read it (a shell named otherwise).
    std::vector<std::string> command = {"/bin/bash",
                                        "-c",
                                        "script=$1 && shift && . \"$script\" && terminal_lines \"$@\"",
                                        "layout",
                                        SourceTreePath("tools/command-line.sh"),
                                        std::to_string(row.column)};
    command.insert(command.end(), row.pieces.begin(), row.pieces.end());
    const COMMAND_RESULT script = RunCommand(command, fs::temp_directory_path().string());
    EXPECT_EQ(script.status, 0) << script.output;
    EXPECT_EQ(script.output, row.lines + "\n");
  }
}

// An argument that is empty or blank, or names a file or a program that is
// not there, or a name a file could not take, is refused with status 2, the
// mistake and the usage line, before the command makes, starts or writes
// anything (as the unknown options above): never taken for the default,
// never found out at the end. A named pipe or a device is no ini file: it
// is never opened, so that nothing waits on it. CI's fuzz budget is checked
// before anything is built. The refusal's lines hold within 80 columns, a
// path or a value given whole on one line where it fits.
TEST(StartedProgram, EveryCommandRefusesAnEmptyOrWrongArgumentWithoutAnEffect) {
  const EMPTY_HOME home;
  const fs::path list = home.Outside() / "list.txt";
  WriteWholeFile(list, "Suite.Test\n");
  const fs::path pipe = home.Outside() / "pipe.ini";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // A folder with no ini file, whose path takes most of a line.
  const fs::path deep = home.Outside() / "a game folder of a long name" / "data";
  WriteWholeFile(deep / "readme.txt", "");
  ASSERT_LE(deep.string().size(), TERMINAL_COLUMNS - 2) << "the scratch folder's path is too long for the rows";
  const std::string script = SourceTreePath("tools") + "/";
  struct ARGUMENT_ROW {
    std::vector<std::string> command;
    std::string says;
    // Settings of the environment besides the empty home's.
    std::vector<std::string> settings = {};
  };
  const std::string fixedStep = "--fixed-step wants a step in milliseconds (above 0, at most 1000), not \"1e2\"";
  const ARGUMENT_ROW rows[] = {
      {{VYN_MAKE_SAMPLE, ""}, "make-sample: FOLDER is empty"},
      {{VYN_MAKE_SAMPLE, " "}, "make-sample: FOLDER is blank"},
      {{VYN_MAKE_SAMPLE, deep.string()}, "make-sample: FOLDER " + deep.string() + " holds other files, not a sample"},
      // The sample's files would land among a folder's own (the commands
      // run in an empty folder within the one holding the list).
      {{VYN_MAKE_SAMPLE, ".."}, "make-sample: FOLDER .. holds other files, not a sample"},
      {{VYN_MAKE_SAMPLE, "../list.txt"}, "make-sample: FOLDER ../list.txt is no folder"},
      {{"/bin/bash", script + "test-shard.sh", "/bin/true", "no-such-list", "results", "5"},
       "test-shard.sh: LIST no-such-list is no file that can be read"},
      {{"/bin/bash", script + "test-shard.sh", "/bin/true", "", "results", "5"}, "test-shard.sh: LIST is empty"},
      {{"/bin/bash", script + "test-shard.sh", "", list.string(), "results", "5"}, "test-shard.sh: PROGRAM is empty"},
      {{"/bin/bash", script + "test-shard.sh", "no-such-program", list.string(), "results", "5"},
       "test-shard.sh: PROGRAM no-such-program is no program that can be run"},
      {{"/bin/bash", script + "test-shard.sh", "/bin/true", list.string(), "", "5"}, "test-shard.sh: RESULTS is empty"},
      {{"/bin/bash", script + "test-shard.sh", "/bin/true", list.string(), "results", ""},
       "test-shard.sh: LIMIT is empty"},
      {{"/bin/bash", script + "test-shard.sh", "/bin/true", list.string(), " ", "5"},
       "test-shard.sh: RESULTS is blank"},
      {{"/bin/bash", script + "fuzz.sh", ""}, "fuzz.sh: SECONDS is empty"},
      {{"/bin/bash", script + "fuzz.sh", " \t"}, "fuzz.sh: SECONDS is blank"},
      {{"/bin/bash", script + "fuzz.sh", "0"}, "fuzz.sh: SECONDS is a positive whole number, not 0"},
      {{"/bin/bash", script + "pg-tests.sh", ""}, "pg-tests.sh: TEST-PROGRAM is empty"},
      {{"/bin/bash", script + "pg-tests.sh", "/bin/true", "no-such-program"},
       "pg-tests.sh: TEST-PROGRAM no-such-program is no program that can be run"},
      {{"/bin/bash", script + "authoring-db.sh", ""}, "authoring-db.sh: FILE is empty"},
      {{"/bin/bash", script + "authoring-db.sh", "made.db", ""}, "authoring-db.sh: DSN-NAME is empty"},
      {{"/bin/bash", script + "authoring-db.sh", " "}, "authoring-db.sh: FILE is blank"},
      {{"/bin/bash", script + "authoring-db.sh", "-"}, "authoring-db.sh: FILE is -, not a file name"},
      {{"/bin/bash", script + "authoring-db.sh", "made\n.db"}, "authoring-db.sh: FILE may not hold a line end"},
      {{"/bin/bash", script + "authoring-db.sh", "made.db", " "}, "authoring-db.sh: DSN-NAME is blank"},
      {{"/bin/bash", script + "authoring-db.sh", "made.db", "Vyn", ""}, "authoring-db.sh: TRIGRAM is empty"},
      {{"/bin/bash", script + "authoring-db.sh", "made.db", "Vyn", " "}, "authoring-db.sh: TRIGRAM is blank"},
      {{"/bin/bash", script + "authoring-db.sh", "made.db", "-"}, "authoring-db.sh: DSN-NAME is -, not a name"},
      {{"/bin/bash", script + "authoring-db.sh", "made.db", "Vyn]Other"},
       "authoring-db.sh: the data source name may not hold ; { } = [ ] or a line end"},
      {{"/bin/bash", script + "authoring-db.sh", "made.db", "Vyn\nDriver=Other"},
       "authoring-db.sh: the data source name may not hold ; { } = [ ] or a line end"},
      {{"/bin/bash", script + "sample-check.sh", VYN_MAKE_SAMPLE, "", VYN_FRAME_COMPARE},
       "sample-check.sh: RUNTIME is empty"},
      {{"/bin/bash", script + "deps.sh", ""}, "deps.sh: a command is wanted: run or test"},
      {{"/bin/bash", script + "command-line.sh", "x"},
       "command-line.sh: the scripts read it (. tools/command-line.sh); it is not run"},
      {{"/bin/bash", script + "test.sh", ""}, "test.sh: an argument : the command takes none"},
      {{"/bin/bash", script + "run.sh", ""}, "run.sh: DATA is empty"},
      {{VYN_RUNTIME, ""}, "Runtime: DATA is empty"},
      {{"/bin/bash", script + "run.sh", " \t"}, "run.sh: DATA is blank"},
      {{VYN_RUNTIME, " \t", "--frames", "1"}, "Runtime: DATA is blank"},
      {{"/bin/bash", script + "run.sh", pipe.string()},
       "run.sh: " + pipe.string() + " is a named pipe, not an ini file"},
      {{VYN_RUNTIME, pipe.string(), "--frames", "1"},
       "Runtime: " + pipe.string() + " is a named pipe, not an ini file"},
      {{"/bin/bash", script + "run.sh", "/dev/null"}, "run.sh: /dev/null is a character device, not an ini file"},
      {{VYN_RUNTIME, "/dev/null", "--frames", "1"}, "Runtime: /dev/null is a character device, not an ini file"},
      {{"/bin/bash", script + "run.sh", deep.string()},
       "run.sh: " + deep.string() + " holds no Sombrevale.ini and not exactly one .ini file"},
      {{VYN_RUNTIME, deep.string()},
       "Runtime: " + deep.string() + " holds no Sombrevale.ini and not exactly one .ini file"},
      {{"/bin/bash", script + "run.sh", "--fixed-step", "1e2"}, "run.sh: " + fixedStep},
      {{VYN_RUNTIME, "--fixed-step", "1e2"}, "Runtime: " + fixedStep},
      {{"/bin/bash", SourceTreePath(".ci/run")},
       ".ci/run: VYN_FUZZ_SECONDS is a positive whole number, not abc",
       {"VYN_FUZZ_SECONDS=abc"}},
      {{"/bin/bash", SourceTreePath(".ci/run")}, ".ci/run: VYN_FUZZ_SECONDS is empty", {"VYN_FUZZ_SECONDS="}},
      {{VYN_FRAME_COMPARE, "reduce", "", "out.ppm"}, "frame-compare: argument 2 is empty"},
      {{VYN_FRAME_COMPARE, "compare", "a.ppm", "b.ppm", "", "0.2"}, "frame-compare: argument 4 is empty"},
      {{VYN_FRAME_COMPARE, "compare", "a.ppm", "b.ppm", " ", "0.2"}, "frame-compare: argument 4 is blank"},
      {{VYN_FRAME_COMPARE, "compare", "a.ppm", "b.ppm", "a channel given in words, far longer than a number", "0.2"},
       "frame-compare: CHANNEL is a whole number from 0 to 255, not a channel given in words, far longer than a "
       "number"},
      {{VYN_FRAME_COMPARE, "compare", "a.ppm", "b.ppm", "256", "0.2"},
       "frame-compare: CHANNEL is a whole number from 0 to 255, not 256"},
      {{VYN_FRAME_COMPARE, "compare", "a.ppm", "b.ppm", "8", "2"},
       "frame-compare: FRACTION is a number from 0 to 1, not 2"},
      {{VYN_FRAME_COMPARE, "compare", "a.ppm"},
       "frame-compare: a command is wanted: reduce or compare, with its arguments"},
  };
  for (const ARGUMENT_ROW& row : rows) {
    const std::string what = testing::PrintToString(row.command);
    const COMMAND_RESULT run = home.Run(row.command, what, row.settings);
    EXPECT_EQ(run.status, 2) << what << "\n" << run.output;
    EXPECT_TRUE(run.Says(row.says + "\n")) << what << ": no \"" << row.says << "\" in\n" << run.output;
    EXPECT_TRUE(run.Says("Usage: ")) << what << "\n" << run.output;
    EXPECT_EQ(WideTerminalLines(run.output), std::vector<std::string>()) << what << "\n" << run.output;
  }
}

// The programs the README names in build/ are the ones tools/run.sh builds
// there.
TEST(StartedProgram, TheReadmeNamesInBuildOnlyWhatRunBuilds) {
  const std::string readme = ReadWholeFile(SourceTreePath("README.md"));
  const std::string run = ReadWholeFile(SourceTreePath("tools/run.sh"));
  std::smatch targets;
  ASSERT_TRUE(std::regex_search(run, targets, std::regex(R"(--target ([^|\n]*))"))) << "no build line in run.sh";
  const std::string built = " " + targets[1].str() + " ";
  const std::regex named(R"(`build/([A-Za-z-]+)[` ])");
  int found = 0;
  for (std::sregex_iterator it(readme.begin(), readme.end(), named), end; it != end; ++it) {
    const std::string program = (*it)[1].str();
    if (program == "sample") continue;  // the sample's folder, which run.sh makes
    ++found;
    EXPECT_NE(built.find(" " + program + " "), std::string::npos)
        << "the README names build/" << program << ", which tools/run.sh does not build (it builds" << built << ")";
  }
  EXPECT_GT(found, 0);
}

// The estimate of the first build that the README's table gives for
// tools/run.sh ("about N minutes").
std::string ReadmeFirstRunEstimate() {
  const std::string readme = ReadWholeFile(SourceTreePath("README.md"));
  const std::regex row(R"(\n\| `bash tools/run\.sh` \|[^\n]*\| (about [0-9]+ minutes))");
  std::smatch match;
  return std::regex_search(readme, match, row) ? match[1].str() : std::string();
}

// tools/run.sh passes each line of the build to the terminal as soon as it
// is written: the build's first step is read while the build still runs
// (the build waits for it), after the script's own "building" line, whose
// estimate of the first build is the README's. A build with nothing to do
// says nothing; a later build that has work says "building" (without the
// estimate) before its first step.
TEST(StartedProgram, RunShowsTheBuildsLinesAsTheyAreWritten) {
  const std::string estimate = ReadmeFirstRunEstimate();
  ASSERT_NE(estimate, "") << "no estimate for tools/run.sh in the README's table";
  const SCRIPT_TREE tree;
  const fs::path gate = tree.Root().parent_path() / "gate";
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  // Held open for both ends, so that the test's write never waits and stays
  // there until the build reads it.
  const int gateEnd = ::open(gate.c_str(), O_RDWR);
  ASSERT_GE(gateEnd, 0);
  std::vector<std::string> lines;
  const COMMAND_RESULT first = tree.Run("run.sh", {"game/Game.ini"}, {"VYN_BUILD_GATE=" + gate.string()},
                                        [&](const std::string& line) {
                                          lines.push_back(line);
                                          if (line == "[1/2] Building CXX object step-one.o")
                                            EXPECT_EQ(::write(gateEnd, "read\n", 5), 5);
                                        });
  ::close(gateEnd);
  EXPECT_EQ(first.status, 0) << first.output;
  const std::string calls = ReadWholeFile(tree.Calls());
  EXPECT_EQ(calls.find("was not read"), std::string::npos) << "the first step's line came after the build\n"
                                                           << first.output;
  ASSERT_GE(lines.size(), 4u) << first.output;
  EXPECT_EQ(lines[0].rfind("run.sh: building the program in build/", 0), 0u) << first.output;
  EXPECT_NE(lines[0].find("the first build takes " + estimate), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], "[1/2] Building CXX object step-one.o");
  EXPECT_EQ(lines[2], "[2/2] Linking CXX executable Runtime");
  EXPECT_EQ(lines.back(), "Runtime " + (tree.Root() / "game/Game.ini").string());

  const COMMAND_RESULT again = tree.Run("run.sh", {"game/Game.ini"});
  EXPECT_EQ(again.status, 0) << again.output;
  EXPECT_EQ(again.output, "Runtime " + (tree.Root() / "game/Game.ini").string() + "\n");

  WriteWholeFile(tree.Root() / "build/stale", "");
  const COMMAND_RESULT changed = tree.Run("run.sh", {"game/Game.ini"});
  EXPECT_EQ(changed.status, 0) << changed.output;
  EXPECT_EQ(changed.output,
            "run.sh: building the program in build/; each step is listed as it ends, [steps done/all steps]\n"
            "[1/2] Building CXX object step-one.o\n[2/2] Linking CXX executable Runtime\nRuntime " +
                (tree.Root() / "game/Game.ini").string() + "\n");
}

// ---------------------------------------------------------------- the program

constexpr int32_t kEscapeKey = 1;

// The application as the program makes it, Escape pressed before a frame and
// held, or the window closed before a frame (as its close button does).
class ESCAPE_APP : public RUN::RUNTIME_APP {
 public:
  ESCAPE_APP(int32_t escapeFrame, int32_t closeFrame, SCRIPTED_INPUT_DEVICE& input)
      : m_escapeFrame(escapeFrame), m_closeFrame(closeFrame), m_input(input) {}
  bool OnIdle(int32_t count) override {
    if (GetFrameCount() + 1 == m_escapeFrame) m_input.Key(kEscapeKey, true);
    if (GetFrameCount() + 1 == m_closeFrame) {
      if (KSERV::DISPLAY_CONTEXT* context = KSERV::GetDisplayContext()) context->GetDisplayWindow()->Close();
    }
    return RUNTIME_APP::OnIdle(count);
  }

 private:
  int32_t m_escapeFrame;
  int32_t m_closeFrame;
  SCRIPTED_INPUT_DEVICE& m_input;
};

struct START_ROW {
  const char* what;
  // The data: none (an empty folder) or the sample.
  bool sample;
  std::vector<std::string> arguments;
  // The frame before which Escape goes down (and stays down); 0 for none.
  int32_t escapeFrame;
  // The frames the run plays (Escape, where it quits, ends it within two
  // more frames).
  int32_t frames;
  // The terminal's no-data message.
  bool saysNoData;
  // The frame before which the window is closed; 0 for none.
  int32_t closeFrame = 0;
};

// The runs of consecutive lines of the log that begin with the text.
int32_t BlocksOfLines(const std::string& log, const std::string& start) {
  int32_t blocks = 0;
  bool inBlock = false;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const bool starts = line.rfind(start, 0) == 0;
    if (starts && !inBlock) ++blocks;
    inBlock = starts;
  }
  return blocks;
}

// The child's part: the program started in the folder (the current one for
// the no-data rows, as `build/Runtime` typed in the project folder), its
// terminal kept in a file and checked. Ends the process.
[[noreturn]] void StartInChild(const START_ROW& row, const fs::path& folder, const fs::path& sample) {
  int failures = 0;
  auto check = [&failures](bool held, const std::string& what) {
    if (held) return;
    ++failures;
    std::fprintf(stderr, "CHECK FAILED: %s\n", what.c_str());
  };
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  ::setenv("VYN_MESSAGEBOX_ANSWER", "ignore", 1);
  ::setenv("XDG_DOCUMENTS_DIR", (folder / "Documents").c_str(), 1);
  const fs::path data = folder / "data";
  fs::create_directories(data);
  const fs::path terminal = folder / "terminal.txt";
  const int saved = ::dup(2);
  const int file = ::open(terminal.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(file, 1);
  ::dup2(file, 2);
  fs::current_path(data);

  static SCRIPTED_INPUT_DEVICE* input = new SCRIPTED_INPUT_DEVICE();
  static ESCAPE_APP* application = new ESCAPE_APP(row.escapeFrame, row.closeFrame, *input);
  // No other process counts as a copy of this one.
  fs::create_directories(folder / "no-processes");
  application->SetProcessRoot((folder / "no-processes").c_str());
  std::vector<std::string> arguments = {"Runtime"};
  if (row.sample) arguments.push_back((sample / "Sample.ini").string());
  arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  const int32_t answer = application->Start(static_cast<int>(argv.size()), argv.data());
  const int status = RUN::ProcessExitStatus(*application, answer);
  std::fflush(stdout);
  std::fflush(stderr);
  ::dup2(saved, 1);
  ::dup2(saved, 2);

  const std::string said = ReadWholeFile(terminal);
  const std::string joined = JoinedTerminalLines(said);
  const std::string name = row.what;
  check(status == 0, name + ": the exit status is " + std::to_string(status));
  const int32_t played = application->GetFrameCount();
  check(played >= row.frames && played <= row.frames + 2,
        name + ": " + std::to_string(played) + " frames played, " + std::to_string(row.frames) + " expected");
  char programs[4096];
  RUN::RUNTIME_APP::GetExecutableDirectory(programs, sizeof(programs));
  const std::vector<std::string> noData = {"no game data in " + data.string() + " (neither Sombrevale.ini",
                                           "bash tools/run.sh", std::string(programs) + "make-sample",
                                           "Escape closes the window"};
  for (const std::string& text : noData)
    check((joined.find(text) != std::string::npos) == row.saysNoData,
          name + (row.saysNoData ? ": the terminal does not say \"" : ": the terminal says \"") + text + "\"");
  // The program's own lines, the hint and the log file's path among them,
  // hold within 80 columns however long their paths.
  for (const std::string& line : OwnWideLines(said)) check(false, name + ": a line past 80 columns: " + line);
  // The log holds what a reader can act on, once: the memory pools' report
  // at the end, whatever ended the run, and no line for each of the
  // kernel's value types.
  const std::string log = ReadWholeFile(folder / "Documents/Trelk/Tessok Omenwake Profile/Runtime.log");
  check(!log.empty(), name + ": no log file");
  const int32_t reports = BlocksOfLines(log, "MEM_POOL_HEADER File : ");
  check(reports == 1,
        name + ": the memory pools' report is written " + std::to_string(reports) + " times, once expected");
  check(log.find("has no description") == std::string::npos, name + ": the log names types with no description");
  // Said once: no other warning repeats that the data's pieces are missing.
  int32_t warnings = 0;
  for (size_t at = said.find("[WARNING]"); at != std::string::npos; at = said.find("[WARNING]", at + 1)) ++warnings;
  if (row.saysNoData) check(warnings == 1, name + ": " + std::to_string(warnings) + " warnings on the terminal, 1 expected");
  if (failures > 0) std::fprintf(stderr, "--- the terminal ---\n%s\n", said.c_str());
  std::fflush(stderr);
  // The child's own scratch folder (the sample is the parent's).
  std::error_code ignored;
  if (sample.parent_path() != folder.parent_path()) fs::remove_all(folder.parent_path(), ignored);
  std::_Exit(failures == 0 ? 0 : 1);
}

// The sample made once for the test and its children (a child finds it
// through the environment it inherits); "" when make-sample failed.
fs::path SampleForStarts(const fs::path& folder) {
  if (const char* made = std::getenv("VYN_STARTED_SAMPLE"); made != nullptr) return made;
  const fs::path sample = folder / "sample";
  const std::string make = std::string(VYN_MAKE_SAMPLE) + " '" + sample.string() + "' >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) return {};
  ::setenv("VYN_STARTED_SAMPLE", sample.c_str(), 1);
  return sample;
}

// Started where there is no game data (no DATA, no Sombrevale.ini and no
// byte code in the current folder), the program says so on the terminal,
// once: the folder it looked in, how to name data and how to play the
// sample; the data found, it says nothing of the kind. The Escape key
// closes the window where there is no data, and with "--escape-quits";
// held while the sample plays without the option, it is the game's key and
// the sample plays on.
TEST(StartedProgram, ANewcomersFirstStartSaysWhatIsMissingAndEscapeCloses) {
  const SCRATCH scratch("vyn-first-start");
  const fs::path sample = SampleForStarts(scratch.Path());
  ASSERT_FALSE(sample.empty()) << "make-sample failed";
  const START_ROW rows[] = {
      {"no data", false, {"--frames", "3"}, 0, 3, true},
      {"no data, Escape", false, {"--frames", "400"}, 3, 3, true},
      {"the sample, Escape held", true, {"--frames", "30", "--fixed-step", "40"}, 5, 30, false},
      {"the sample, Escape held with --escape-quits", true,
       {"--frames", "400", "--fixed-step", "40", "--escape-quits"}, 5, 5, false},
      {"no data, the window closed", false, {"--frames", "400"}, 0, 3, true, 3},
      {"the sample, the window closed", true, {"--frames", "400", "--fixed-step", "40"}, 0, 5, false, 5},
      // Warned, within the terminal's columns.
      {"the sample, a window larger than the display", true,
       {"--frames", "3", "--fixed-step", "40", "--window", "100000", "100000"}, 0, 3, false},
  };
  int index = 0;
  for (const START_ROW& row : rows) {
    const fs::path folder = scratch.Path() / ("start-" + std::to_string(index++));
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(StartInChild(row, folder, sample), ::testing::ExitedWithCode(0), "") << row.what;
  }
}

// The settings of a headless start whose profile folder lies in the
// documents folder given.
std::vector<std::string> HeadlessSettings(const fs::path& documents) {
  return {"DISPLAY", "WAYLAND_DISPLAY", "VYN_MESSAGEBOX_ANSWER=ignore", "XDG_DOCUMENTS_DIR=" + documents.string()};
}

// The terminal's hint where there is no data gives two ways to the sample:
// the second, the sample's maker then the program on it, played as the hint
// gives it (the programs copied to a folder of their own, so that the
// sample is written there), and closed as its last words say: Escape.
TEST(StartedProgram, TheFirstStartsHintPlaysTheSampleAndEscapeClosesIt) {
  const SCRATCH scratch("vyn-hint");
  const fs::path programs = scratch.Path() / "programs";
  fs::create_directories(programs);
  fs::copy_file(VYN_RUNTIME, programs / "Runtime");
  fs::copy_file(VYN_MAKE_SAMPLE, programs / "make-sample");
  fs::create_directories(scratch.Path() / "data");
  const COMMAND_RESULT first =
      RunCommand({(programs / "Runtime").string(), "--frames", "1"}, (scratch.Path() / "data").string(),
                 HeadlessSettings(scratch.Path() / "Documents"));
  ASSERT_EQ(first.status, 0) << first.output;
  std::smatch hint;
  const std::string said = JoinedTerminalLines(first.output);
  ASSERT_TRUE(std::regex_search(said, hint,
                                std::regex(R"(To play the sample game: bash tools/run\.sh in the project folder, or )"
                                           R"((\S+) (\S+) then ([^\n]*)\. Escape closes the window)")))
      << first.output;
  EXPECT_EQ(hint[1].str(), (programs / "make-sample").string());
  const COMMAND_RESULT made = RunCommand({hint[1].str(), hint[2].str()}, (scratch.Path() / "data").string());
  ASSERT_EQ(made.status, 0) << made.output;
  std::istringstream words(hint[3].str());
  std::vector<std::string> second;
  for (std::string word; words >> word;) second.push_back(word);
  ASSERT_GE(second.size(), 2u) << hint[3].str();
  EXPECT_EQ(second[0], (programs / "Runtime").string());
  // Played here as the program plays it, Escape held from frame 5; a few
  // frames on the fixed step bound it had Escape no effect.
  START_ROW row{"the hint's second way, Escape held", false, {second.begin() + 1, second.end()}, 5, 5, false};
  row.arguments.insert(row.arguments.end(), {"--frames", "60", "--fixed-step", "40"});
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(StartInChild(row, scratch.Path() / "start/child", {}), ::testing::ExitedWithCode(0), "") << row.what;
}

// The program, started while this user's copy of it runs, stops with 1 and
// says why on the terminal (the log file is not open yet at that point).
// The first copy runs where there is no data until it is stopped.
TEST(StartedProgram, ASecondCopyOfTheProgramStopsSayingSo) {
  const SCRATCH scratch("vyn-second-copy");
  fs::create_directories(scratch.Path() / "data");
  const std::vector<std::string> settings = {"DISPLAY", "WAYLAND_DISPLAY", "VYN_MESSAGEBOX_ANSWER=ignore",
                                             "XDG_DOCUMENTS_DIR=" + (scratch.Path() / "Documents").string()};
  // A copy of the program of its own: the other tests that run the program
  // beside this one run the build's, which is another executable.
  const fs::path program = scratch.Path() / "Runtime";
  fs::copy_file(VYN_RUNTIME, program);
  const std::vector<std::string> command = {program.string(), "--frames", "2000000000"};
  std::promise<int> running;
  std::future<int> firstId = running.get_future();
  std::atomic<int> started{0};
  std::once_flag said;
  COMMAND_RESULT first;
  std::thread firstCopy([&] {
    first = RunCommand(
        command, (scratch.Path() / "data").string(), settings,
        [&](const std::string& line) {
          if (line.find("the log is written to") != std::string::npos)
            std::call_once(said, [&] { running.set_value(started.load()); });
        },
        [&](int id) { started = id; });
    std::call_once(said, [&] { running.set_value(0); });
  });
  const int id = firstId.get();
  if (id == 0) {
    firstCopy.join();
    FAIL() << "the first copy ended before its start-up: " << first.status << "\n" << first.output;
  }
  // Not stopped, it would end after three frames with 0.
  const COMMAND_RESULT second =
      RunCommand({program.string(), "--frames", "3"}, (scratch.Path() / "data").string(), settings);
  ::kill(id, SIGKILL);
  firstCopy.join();
  EXPECT_EQ(second.status, 1) << second.output;
  EXPECT_TRUE(second.Says("Runtime: another copy of this program is running (process " + std::to_string(id) +
                          "); this one stops"))
      << second.output;
}

struct SURROUNDING_ROW {
  const char* what;
  // The settings of the environment besides the profile folder's.
  std::vector<std::string> settings;
  // A named pipe in the place of the log file.
  bool logIsAPipe;
  int status;
  std::vector<std::string> says;
};

// The program's surroundings as they may be found: a named pipe where the
// log file goes (opened, it would hold the start for ever with nothing on
// the terminal) is refused and the game plays on without a log file; a
// DISPLAY that names no display the program can open stops the start with
// 1, naming the display and the driver's error (it would play with no
// window, for ever without --frames); without a documents folder the start
// says that there is no log file and that no game is saved. Each run is of
// a copy of the program of its own, in a folder without data.
TEST(StartedProgram, ALogFileThatIsNoFileOrADisplayThatDoesNotOpenIsSaid) {
  // A short name: the log file's path fits a terminal line whole.
  const SCRATCH scratch("vyn-around");
  const fs::path program = scratch.Path() / "Runtime";
  fs::copy_file(VYN_RUNTIME, program);
  const fs::path profile = scratch.Path() / "Documents/Trelk/Tessok Omenwake Profile";
  const SURROUNDING_ROW rows[] = {
      {"the log file is a named pipe",
       {"DISPLAY", "WAYLAND_DISPLAY"},
       true,
       0,
       {(profile / "Runtime.log").string() + " is a named pipe, not a regular file",
        "Runtime: no log file is written; messages go to the terminal only"}},
      {"DISPLAY names no display",
       {"DISPLAY=:9876", "WAYLAND_DISPLAY"},
       false,
       1,
       {"Runtime: the display :9876 (DISPLAY) does not open: ", "the program stops"}},
      // Taken as given, it would put the log and the saves in the data's
      // folder.
      {"the documents folder is a relative one",
       {"DISPLAY", "WAYLAND_DISPLAY", "XDG_DOCUMENTS_DIR=Documents", "HOME=" + scratch.Path().string()},
       false,
       0,
       {"Runtime: XDG_DOCUMENTS_DIR=Documents names a relative folder, which would put the saves and the log "
        "wherever the program is started; it is passed over for " +
            (scratch.Path() / "Documents").string(),
        "Runtime: the log is written to " + (profile / "Runtime.log").string()}},
      // Made from nothing, the profile folder would lie at the file
      // system's root.
      {"there is no documents folder",
       {"DISPLAY", "WAYLAND_DISPLAY", "XDG_DOCUMENTS_DIR", "HOME"},
       false,
       0,
       {"Runtime: no documents folder (neither XDG_DOCUMENTS_DIR nor HOME names an absolute folder); there is no "
        "log file, and no game is saved"}},
  };
  for (const SURROUNDING_ROW& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove_all(scratch.Path() / "Documents");
    fs::create_directories(profile);
    if (row.logIsAPipe) ASSERT_EQ(::mkfifo((profile / "Runtime.log").c_str(), 0600), 0);
    fs::create_directories(scratch.Path() / "data");
    std::vector<std::string> settings = row.settings;
    // The profile folder's, unless the row gives its own.
    settings.push_back("VYN_MESSAGEBOX_ANSWER=ignore");
    if (std::none_of(settings.begin(), settings.end(), [](const std::string& setting) {
          return setting.rfind("XDG_DOCUMENTS_DIR", 0) == 0;
        }))
      settings.push_back("XDG_DOCUMENTS_DIR=" + (scratch.Path() / "Documents").string());
    const COMMAND_RESULT run =
        RunCommand({program.string(), "--frames", "3"}, (scratch.Path() / "data").string(), settings);
    EXPECT_EQ(run.status, row.status) << run.output;
    for (const std::string& text : row.says) EXPECT_TRUE(run.Says(text)) << "no \"" << text << "\" in\n" << run.output;
    EXPECT_EQ(OwnWideLines(run.output), std::vector<std::string>()) << run.output;
  }
}

// Two programs of the game on one profile folder (two builds, or a copy of
// the program: only the same executable counts as another copy): the
// second finds the log file held by the first and writes one of its own
// beside it, saying so; the first's log is neither emptied nor written
// into by it.
TEST(StartedProgram, ASecondProgramOnTheProfileWritesALogOfItsOwn) {
  const SCRATCH scratch("vyn-two-logs");
  const fs::path profile = scratch.Path() / "Documents/Trelk/Tessok Omenwake Profile";
  const std::vector<std::string> settings = HeadlessSettings(scratch.Path() / "Documents");
  for (const char* name : {"a", "b"}) {
    fs::create_directories(scratch.Path() / name / "data");
    fs::copy_file(VYN_RUNTIME, scratch.Path() / name / "Runtime");
  }
  // The first runs until it is stopped; it has written its no-data warning
  // into its log once a line after it reaches the terminal (--verbose shows
  // every message, each before the log file gets it).
  std::promise<int> running;
  std::future<int> firstId = running.get_future();
  std::atomic<int> started{0};
  std::once_flag said;
  bool noData = false;
  COMMAND_RESULT first;
  std::thread firstProgram([&] {
    first = RunCommand(
        {(scratch.Path() / "a/Runtime").string(), "--frames", "2000000000", "--verbose"},
        (scratch.Path() / "a/data").string(), settings,
        [&](const std::string& line) {
          if (noData) std::call_once(said, [&] { running.set_value(started.load()); });
          // The no-data warning's last words, on its last line.
          if (line.find("Escape closes the window") != std::string::npos) noData = true;
        },
        [&](int id) { started = id; });
    std::call_once(said, [&] { running.set_value(0); });
  });
  const int id = firstId.get();
  if (id == 0) {
    firstProgram.join();
    FAIL() << "the first program ended before its start-up: " << first.status << "\n" << first.output;
  }
  const std::string before = ReadWholeFile(profile / "Runtime.log");
  const COMMAND_RESULT second =
      RunCommand({(scratch.Path() / "b/Runtime").string(), "--frames", "3"}, (scratch.Path() / "b/data").string(),
                 settings);
  const std::string after = ReadWholeFile(profile / "Runtime.log");
  ::kill(id, SIGKILL);
  firstProgram.join();
  ASSERT_NE(before.find("a/data"), std::string::npos) << before;
  EXPECT_EQ(second.status, 0) << second.output;
  EXPECT_TRUE(second.Says("Runtime: the log is written to " + (profile / "Runtime-2.log").string() +
                          " (another program of the game writes " + (profile / "Runtime.log").string()))
      << second.output;
  EXPECT_EQ(after.rfind(before, 0), 0u) << "the first program's log was emptied or written over:\n" << after;
  EXPECT_EQ(after.find("b/data"), std::string::npos) << "the second program wrote into the first's log:\n" << after;
  EXPECT_NE(ReadWholeFile(profile / "Runtime-2.log").find("b/data"), std::string::npos);
}

// A log file that cannot grow (a full disk; here the process's limit on
// the size of a file, which refuses a write past it as a full disk does)
// ends with the last whole line written, and the terminal says so once,
// naming the file and the reason; the program plays on. The limit's signal
// ends no program: started from a shell that ignores it or from one that
// leaves it as it is (the usual case), the write fails (EFBIG).
TEST(StartedProgram, ALogFileThatCannotGrowIsSaidOnce) {
  struct CASE {
    const char* name;
    const char* signal;  // what the shell does with the limit's signal first
  };
  static const CASE cases[] = {{"the signal ignored", "trap '' XFSZ; "}, {"the signal left as it is", ""}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    const SCRATCH scratch("vyn-cut-log");
    const fs::path profile = scratch.Path() / "Documents/Trelk/Tessok Omenwake Profile";
    fs::create_directories(scratch.Path() / "data");
    constexpr int kLimitKiB = 2;
    const COMMAND_RESULT run = RunCommand(
        {"/bin/bash", "-c",
         std::string(c.signal) + "ulimit -f " + std::to_string(kLimitKiB) + "; exec \"$0\" --frames 3", VYN_RUNTIME},
        (scratch.Path() / "data").string(), HeadlessSettings(scratch.Path() / "Documents"));
    EXPECT_EQ(run.status, 0) << run.output;
    const std::string said = "Runtime: the log file " + (profile / "Runtime.log").string() +
                             " could not be written further (" + std::strerror(EFBIG) + ")";
    // Within the terminal's columns, the path whole on a line.
    const std::string joined = JoinedTerminalLines(run.output);
    const size_t at = joined.find(said);
    EXPECT_NE(at, std::string::npos) << run.output;
    if (at != std::string::npos) EXPECT_EQ(joined.find(said, at + 1), std::string::npos) << run.output;
    EXPECT_EQ(OwnWideLines(run.output), std::vector<std::string>()) << run.output;
    const std::string log = ReadWholeFile(profile / "Runtime.log");
    EXPECT_GT(log.size(), 0u);
    EXPECT_LE(log.size(), kLimitKiB * 1024u);
    EXPECT_EQ(log.back(), '\n') << "the log ends inside a line";
  }
}

// A documents folder that cannot be written: the terminal names the folder
// that could not be made there and the system's reason, for the log file
// and for the save files, never a bare "No such file or directory". No
// documents folder at all: the start says there is no log file and that no
// game is saved, and the sample's user is refused naming why (a profile
// folder made from nothing would lie at the file system's root). The
// superuser writes any folder: it runs the program as nobody.
TEST(StartedProgram, AProfileFolderThatCannotBeMadeIsNamedWithItsReason) {
  // A short name: the log file's path fits a terminal line whole.
  const SCRATCH scratch("vyn-read-only");
  // A sample of its own, under this folder: the one the tests before made
  // may lie where nobody cannot read, or be gone with its test's folder.
  const fs::path sample = scratch.Path() / "sample";
  ASSERT_EQ(std::system((std::string(VYN_MAKE_SAMPLE) + " '" + sample.string() + "' >/dev/null 2>&1").c_str()), 0)
      << "make-sample failed";
  const fs::path program = scratch.Path() / "Runtime";
  fs::copy_file(VYN_RUNTIME, program);
  const fs::path documents = scratch.Path() / "Documents";
  fs::create_directories(documents);
  fs::create_directories(scratch.Path() / "data");
  const std::string folder = "the folder '" + (documents / "Trelk").string() +
                             "' does not exist and could not be made in '" + documents.string() + "' (" +
                             std::strerror(EACCES) + ")";
  const fs::path profile = documents / "Trelk/Tessok Omenwake Profile";
  const struct {
    const char* what;
    std::vector<std::string> settings;
    // The message held within the terminal's columns, its path whole on a
    // line, then what else the terminal says.
    std::string first;
    std::vector<std::string> says;
  } rows[] = {
      {"a read-only documents folder",
       HeadlessSettings(documents),
       "Runtime: cannot create the log file " + (profile / "Runtime.log").string() + ": " + folder,
       {"file '" + (profile / "Sample.idx").string() + "': " + folder}},
      {"no documents folder",
       {"DISPLAY", "WAYLAND_DISPLAY", "VYN_MESSAGEBOX_ANSWER=ignore", "XDG_DOCUMENTS_DIR", "HOME"},
       "Runtime: no documents folder (neither XDG_DOCUMENTS_DIR nor HOME names an absolute folder); there is no "
       "log file, and no game is saved",
       {"Save storage refused (-3) for user 'Sample': there is no profile folder, as there is no documents folder "
        "(neither XDG_DOCUMENTS_DIR nor HOME names an absolute folder); this session is not saved, and the next "
        "start tries again"}},
  };
  fs::permissions(documents, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<std::string> command;
    if (::geteuid() == 0) command = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    command.insert(command.end(), {program.string(), (sample / "Sample.ini").string(), "--frames", "3"});
    const COMMAND_RESULT run = RunCommand(command, (scratch.Path() / "data").string(), row.settings);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(run.Says(row.first)) << run.output;
    for (const std::string& text : row.says) EXPECT_TRUE(run.Says(text)) << "no \"" << text << "\" in\n" << run.output;
    // The first message within the terminal's columns, its path whole on a
    // line.
    const size_t said = run.output.find(row.first.substr(0, row.first.find(' ', 20)));
    ASSERT_NE(said, std::string::npos) << run.output;
    const size_t line = run.output.rfind('\n', said) + 1;  // 0 when it is the first
    EXPECT_EQ(OwnWideLines(run.output.substr(line, run.output.find("\n[", said) - line)), std::vector<std::string>())
        << run.output;
    // The program's own warnings (the sound library's complaints about the
    // machine's sound set-up are not its).
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("[WARNING]", 0) == 0) EXPECT_EQ(line.find(std::strerror(ENOENT)), std::string::npos) << line;
  }
  fs::permissions(documents, fs::perms::owner_write, fs::perm_options::add);
}

}  // namespace
}  // namespace VYN::TEST
