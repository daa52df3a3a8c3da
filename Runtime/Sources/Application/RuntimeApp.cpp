#include "Runtime/Sources/Application/RuntimeApp.h"
#include "Runtime/Sources/Application/RuntimeTextures.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/ModuleAbc.h"
#include "KernelCom/Sources/Database/BigFile.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCom/Sources/Database/LoadingsRecorder.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCom/Sources/SqlDb/SqlDatabaseInterface.h"
#include "KernelCore/Sources/File/FilesManagerAbc.h"
#include "KernelCore/Sources/File/HostFiles.h"
#include "KernelCore/Sources/File/PathMapping.h"
#include "KernelCore/Sources/Time/FixedStepTime.h"
#include "KernelCore/Sources/Timer/TimerManager.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/LogPrefix.h"
#include "KernelCore/Sources/Tools/Os.h"
#include "KernelServ/Sources/GenericDisplay/DisplayContext.h"
#include "KernelServ/Sources/Input/Input.h"
#include "KernelServ/Sources/KernelModule/KernelModule.h"
#include "KernelServ/Sources/KernelObject/Kernel.h"
#include "KernelServ/Sources/KernelObject/ServiceLinks.h"
#include "KernelServ/Sources/Localization/LanguageCodes.h"
#include "KernelServ/Sources/Sound/SoundService.h"
#include "MFC_Wrapper/Sources/Wnd/FrameWindow.h"
#include "Platform/Sources/App/Controls.h"
#include "Platform/Sources/App/FileBrowser.h"
#include "Platform/Sources/App/Messages.h"
#include "Platform/Sources/Desktop.h"
#include "Platform/Sources/Render/GraphicsDevice.h"
#include "Platform/Sources/Symbols.h"
#include "KernelServ/Sources/SaveGame/SaveGameManager.h"
#include "Platform/Sources/UserProfile.h"
#include "Platform/Sources/Video.h"
#include "Runtime/Sources/Application/ProcessList.h"
#include "Runtime/Sources/Application/RuntimeLog.h"

namespace VYN::RUN {

namespace {

using KSERV::DATABASE_MANAGER_LINK;
using KSERV::ENGINE_3D_LINK;
using KSERV::GAME_LAYER_LINK;
using KSERV::SCRIPT_MACHINE_LINK;
using KSERV::VIEWER_LINK;

// The engine's type modules, constructed before start-up so that
// InitAllClassDescriptors finds their classes. The game layer, the 3D engine
// and the script machine add theirs beside this one.
KSERV::KERNEL_MODULE s_kernelModule;

// Image names of this program and its launcher: two processes of the game
// (counted), or one launcher, stop the start-up. The running executable's
// own name counts as the game's.
constexpr const char* kGameNames[] = {"Sombrevale.exe", "Tessok Omenwake.exe"};
constexpr const char* kLauncherNames[] = {"SombrevaleAutoRun.exe", "TessokAutoRun.exe", "SombrevaleAutoR",
                                          "TessokAutoRun.e"};

bool FileExists(const VYN_STRING& path) { return FILES_MANAGER_ABC::IsFileExist(path.GetBuffer()); }

// The script byte code the script machine boots from, in the current folder.
constexpr const char* kBootByteCode = "Obj/BOOT.BTC";
constexpr const char* kByteCode = "Obj/BYTECODE.BTC";
bool HasScriptByteCode() { return FileExists(VYN_STRING(kBootByteCode)) || FileExists(VYN_STRING(kByteCode)); }

// The keyboard's Escape key (its key number) and the down bit of its data.
constexpr int32_t kEscapeKey = 1;
constexpr int32_t kKeyDown = 0x80;

// Watches one key object: its going down asks the application for a quit
// at the end of the frame. The key object owns it.
class ESCAPE_QUIT_PARAM : public KCORE::IOBJECT_PARAM {
 public:
  explicit ESCAPE_QUIT_PARAM(RUNTIME_APP* application) : m_application(application) {}
  void OnValue(int32_t value) override {
    if ((value & kKeyDown) != 0) m_application->RequestQuit();
  }
  bool IsActive() override { return true; }

 private:
  RUNTIME_APP* m_application;
};

// A command-line number: decimal digits only (no sign, no blank), above 0
// and within 32 bits; else 0.
int32_t PositiveNumber(const char* text) {
  if (text == nullptr || *text < '0' || *text > '9') return 0;
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  return errno == 0 && *end == '\0' && value > 0 && value <= INT32_MAX ? static_cast<int32_t>(value) : 0;
}

// A command-line decimal: digits with at most one '.', one digit at least
// (no sign, no exponent, no blank); else NaN.
double DecimalNumber(const char* text) {
  if (text == nullptr) return std::nan("");
  int32_t digits = 0, points = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c >= '0' && *c <= '9') {
      ++digits;
    } else if (*c != '.' || ++points > 1) {
      return std::nan("");
    }
  }
  return digits > 0 ? std::strtod(text, nullptr) : std::nan("");
}

// Runs a start-up step that looks for the data's pieces (the big file, the
// script byte code). Where no game data is found the terminal has said so
// once: the step's warnings, which would only repeat it, go to the log file
// alone (everything still reaches the terminal with --verbose).
template <typename STEP>
void LookForData(bool noData, STEP step) {
  const int32_t level = GetTerminalLevel();
  const bool quiet = noData && level == 1;
  if (quiet) SetTerminalLevel(2);
  step();
  if (quiet) SetTerminalLevel(level);
}

// The program's time in milliseconds, for the videos' pace.
double ProgramTimeMs() {
  const KCORE::TIME* time = KCORE::TIME::Instance();
  return time != nullptr ? time->GetTime() : 0.0;
}

}  // namespace

RUNTIME_APP::RUNTIME_APP() = default;

RUNTIME_APP::~RUNTIME_APP() { delete m_frame; }

void RUNTIME_APP::GetExecutableDirectory(char* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return;
  OS::GetModuleFileName(buffer, size);
  char* cut = nullptr;
  for (char* c = buffer; *c != '\0'; ++c)
    if (*c == '/' || *c == '\\') cut = c + 1;
  if (cut != nullptr) {
    *cut = '\0';
  } else {
    buffer[0] = '\0';
  }
}

bool RUNTIME_APP::IsAnotherCopyRunning() {
  // One reading of the process list serves every check. Only this user's
  // processes count: other people's copies on a shared machine are theirs.
  PROCESS_LIST list(m_processRoot.c_str());
  const uint32_t user = static_cast<uint32_t>(::getuid());
  const int32_t ownId = static_cast<int32_t>(::getpid());
  std::vector<PROCESS_LIST::PROCESS> processes = list.List();
  std::erase_if(processes, [user](const PROCESS_LIST::PROCESS& p) { return p.user != user; });

  char executable[4096];
  OS::GetModuleFileName(executable, sizeof(executable));
  if (const PROCESS_LIST::PROCESS* copy = PROCESS_LIST::FindCopy(processes, executable, user, ownId)) {
    LogWarningLines(TERMINAL_TEXT("Runtime: another copy of this program is running (process " +
                                  std::to_string(copy->id) + "); this one stops"));
    return true;
  }
  // The first other process of the name, when at least `needed` carry it.
  auto find = [&processes, ownId](const char* name, int32_t needed) -> const PROCESS_LIST::PROCESS* {
    int32_t count = 0;
    const PROCESS_LIST::PROCESS* other = nullptr;
    for (const PROCESS_LIST::PROCESS& process : processes) {
      if (!PROCESS_LIST::HasName(process, name)) continue;
      ++count;
      if (other == nullptr && process.id != ownId) other = &process;
    }
    return count >= needed ? other : nullptr;
  };
  // Two processes of the game's names (this one counting as one), or one of
  // its launcher.
  for (const char* name : kGameNames) {
    if (const PROCESS_LIST::PROCESS* copy = find(name, 2)) {
      LogWarningLines(TERMINAL_TEXT("Runtime: another copy of the game (")
                          .Name(name)
                          .Words(") is running (process " + std::to_string(copy->id) + "); this one stops"));
      return true;
    }
  }
  for (const char* name : kLauncherNames) {
    if (const PROCESS_LIST::PROCESS* launcher = find(name, 1)) {
      LogWarningLines(TERMINAL_TEXT("Runtime: the game's launcher (")
                          .Name(name)
                          .Words(") is running (process " + std::to_string(launcher->id) + "); this one stops"));
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------- start-up

bool RUNTIME_APP::InitInstance() {
  // Every message goes to the log file; the terminal shows warnings and
  // failures, and everything with --verbose (set once the command line is
  // read).
  RUNTIME_LOG::Start();
  // The command line first: its usage and its mistakes end the run before
  // anything starts, and it says how much the terminal shows.
  ReadCommandLine();
  if (m_helpAsked || !m_commandLineError.IsEmpty()) {
    if (m_helpAsked) {
      PrintUsage(stdout);
      m_abortStatus = 0;
    } else {
      // In lines of at most 80 columns, a path or a value given whole on one.
      std::fprintf(stderr, "%s\n", TERMINAL_TEXT("Runtime: ").Append(m_commandLineError).Lines().c_str());
      PrintUsageLine(stderr);
      m_abortStatus = EXIT_USAGE;
    }
    m_startupAborted = true;
    return false;
  }
  SetTerminalLevel(m_verbose ? 0 : 1);
  // Off screen, the graphics driver loads while the steps up to the display
  // window's device run, the look for another copy first (a start stopped
  // by it waits for the driver at its exit).
  PLATFORM::PrepareOffscreenGraphics();
  // 1, 2. Another copy of the game or its launcher: stop, saying why (the
  // program only).
  if (m_singleInstance && IsAnotherCopyRunning()) {
    m_startupAborted = true;
    return false;
  }
  // 3.
  FILES_MANAGER_ABC::Init();
  InitAllClassDescriptors();
  // File dialogs are drawn over the image like the other dialogs.
  PLATFORM::FILE_DIALOG_BASE::SetHandler(&PLATFORM::RunFileDialogOverlay);
  InstallRuntimeTextureHooks();
  // 4 (read above) to 7.
  if (m_fixedStep > 0.0f) {
    KCORE::TIME::SetInstance(new KCORE::FIXED_STEP_TIME(m_fixedStep));
    // Videos keep to the frames' times too, so that a run repeats.
    PLATFORM::VIDEO_FILE::SetClock(&ProgramTimeMs);
  }
  LoadIniFile();
  ApplyForceLanguage();
  HandOverIniValues();
  OpenLogFile();
  m_noData = SayWhenNoDataIsFound();
  // 8.
  if (!InitKernelAndWindow()) {
    m_startupAborted = true;
    return false;
  }
  // 9.
  RegisterDatabankIndexes();
  // 10.
  KSERV::INPUT::Instance()->EnableVibration(m_header.GetEnableVibration());
  LOADINGS_RECORDER::SetRecording(m_header.GetRecordObjectLoadings());
  ENGINE_3D_LINK::Get().SetShadows(m_header.GetShadows());
  // 11.
  GAME_LAYER_LINK::Get().CreateScriptManager();
  if (!DATABASE_MANAGER_LINK::Get().Exists()) DATABASE_MANAGER_LINK::Get().Create();
  // 12. The frame window object has no window of its own: the display
  // window is the render context's.
  m_frame = new WMFC::FRAME_WINDOW();
  SetMainWindow(m_frame);
  // 13.
  if (m_header.GetViewerMode()) {
    m_viewer = VIEWER_LINK::Get().CreateViewer();
    if (!m_viewer) LogWarning("Runtime: ViewerMode is set but this program has no debug viewer");
  } else {
    m_scriptMachineStarted = StartScriptVM();
  }
  // 14.
  if (!WINDOW_APPLICATION::InitInstance()) return false;
  if (!m_header.GetViewerMode() && m_scriptMachineStarted) {
    SCRIPT_MACHINE_LINK::Get().SetRunning(true);
    SCRIPT_MACHINE_LINK::Get().RunStaticConstructors();
  }
  KSERV::DISPLAY_CONTEXT* context = KSERV::GetDisplayContext();
  if (context != nullptr) context->Activate();
  // Escape closes the window when there is no game to play, or when asked;
  // otherwise it is the game's key, for its scripts.
  if (m_noData || m_escapeQuits) WatchEscapeKey();
  if (m_viewer) VIEWER_LINK::Get().ShowViewer(context != nullptr ? context->GetDisplayWindow() : nullptr);
  return true;
}

bool RUNTIME_APP::WatchEscapeKey() {
  KSERV::INPUT* input = KSERV::INPUT::GetInstancePointer();
  if (input == nullptr) return false;
  for (int32_t n = 0; n < input->GetDeviceCount(); ++n) {
    KCORE::INPUT_DEVICE_ABC* device = input->GetDevice(n);
    if (device == nullptr || device->GetInfo().GetKeyCount() <= kEscapeKey) continue;
    auto* param = new ESCAPE_QUIT_PARAM(this);
    if (device->SetObjectParam(KCORE::OBJ_KEY, kEscapeKey, param)) return true;
    delete param;
  }
  return false;
}

namespace {

// The program's options: each with the values it takes after it.
struct COMMAND_OPTION {
  const char* name;
  int32_t values;
  const char* usage;
};
constexpr COMMAND_OPTION kOptions[] = {
    {"--frames", 1, "--frames N         quit with status 0 after frame N"},
    {"--capture", 2, "--capture N FILE   write frame N to FILE (a 32-bit bitmap); may be repeated"},
    {"--fixed-step", 1,
     "--fixed-step MS    space the frames' times MS milliseconds apart (above 0,\n"
     "                   at most 1000), whatever they take, so that a run plays the\n"
     "                   same frames every time"},
    {"--window", 2,
     "--window W H       give the display window W x H pixels (at most the\n"
     "                   display's size)"},
    {"--escape-quits", 0,
     "--escape-quits     the Escape key closes the window (status 0) instead of\n"
     "                   reaching the game's scripts"},
    {"--verbose", 0,
     "--verbose          show every logged message on the terminal, not only\n"
     "                   warnings"},
    {"--help", 0, "-h, --help         print this text and exit with status 0"},
};

// The short name of "--help".
constexpr const char* kShortHelp = "-h";

const COMMAND_OPTION* FindOption(const char* argument) {
  if (std::strcmp(argument, kShortHelp) == 0) argument = "--help";
  for (const COMMAND_OPTION& option : kOptions)
    if (std::strcmp(argument, option.name) == 0) return &option;
  return nullptr;
}

// An argument that starts an option, so that it is never taken as the value
// of the one before ("--capture 5 --frames 20" misses the file name).
bool IsOptionName(const char* argument) { return argument[0] == '-' && argument[1] == '-'; }

// A file named on the command line, made absolute from the caller's folder:
// the current folder becomes the ini file's before the file is written.
std::string FromCallersFolder(const char* file) {
  if (file[0] == '/') return file;
  char folder[4096];
  if (::getcwd(folder, sizeof(folder)) == nullptr) return file;
  return std::string(folder) + "/" + file;
}

// A name that ends in ".ini", whatever its case.
bool IsIniName(const std::string& name) {
  return name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".ini") == 0;
}

// The ini file that DATA names: DATA itself when it is a regular file; in a
// folder, its Sombrevale.ini, else its only .ini file (a folder, a named
// pipe or a device of such a name is none). "" with the reason when there
// is none: a named pipe or a device is never opened, so that nothing waits
// on it.
std::string FindIniFile(const std::string& data, TERMINAL_TEXT& error) {
  if (KCORE::HostIsDirectory(data.c_str())) {
    const std::string folder = data.back() == '/' ? data : data + "/";
    std::vector<std::string> names;
    KCORE::HostListFolder(data.c_str(), names);
    std::vector<std::string> inis;
    for (const std::string& name : names) {
      const std::string path = folder + name;
      if (!IsIniName(name) || KCORE::HostIsDirectory(path.c_str()) || KCORE::HostOddFileKind(path.c_str()) != nullptr)
        continue;
      if (strcasecmp(name.c_str(), RUNTIME_APP::DEFAULT_INI) == 0) return path;
      inis.push_back(name);
    }
    if (inis.size() == 1) return folder + inis[0];
    error.Name(data).Words(std::string(" holds no ") + RUNTIME_APP::DEFAULT_INI + " and not exactly one .ini file");
    return "";
  }
  if (const char* kind = KCORE::HostOddFileKind(data.c_str())) {
    error.Name(data).Words(std::string(" is ") + kind + ", not an ini file");
    return "";
  }
  if (KCORE::HostExists(data.c_str())) return data;
  error.Name(data).Words(" is neither a data folder nor an ini file");
  return "";
}

}  // namespace

void RUNTIME_APP::PrintUsageLine(std::FILE* out) {
  std::fprintf(out, "Usage: Runtime [DATA] [OPTION...]   (Runtime --help tells more)\n");
}

void RUNTIME_APP::PrintUsage(std::FILE* out) {
  std::fprintf(out,
               "Usage: Runtime [DATA] [OPTION...]\n"
               "Plays the game whose settings DATA names: an ini file, or a folder holding\n"
               "%s or exactly one .ini file. The ini file's folder becomes the\n"
               "current folder (the data's files are found from there). Without DATA the ini\n"
               "file is %s in the current folder; without that file every setting\n"
               "keeps its default. Where there is no game data (no ini file and no script\n"
               "byte code) the Escape key closes the window; otherwise it is the game's key,\n"
               "unless --escape-quits is given.\n\nOptions:\n",
               DEFAULT_INI, DEFAULT_INI);
  // Each line of an option's text indented as the first: its continuation
  // lines begin under the first line's description.
  for (const COMMAND_OPTION& option : kOptions) {
    std::string text = "  ";
    for (const char* c = option.usage; *c != '\0'; ++c) text += *c == '\n' ? std::string("\n  ") : std::string(1, *c);
    std::fprintf(out, "%s\n", text.c_str());
  }
  std::fprintf(out,
               "\nEvery message goes to the log file, whose path is printed at the start; the\n"
               "terminal shows warnings and failures only, unless --verbose is given.\n"
               "\nExit status:\n"
               "  0  the game quit (its own quit, the window closed, --frames, the Escape key)\n"
               "  1  the start stopped: another copy runs, or the display that DISPLAY (or\n"
               "     WAYLAND_DISPLAY) names cannot be opened (without either the program\n"
               "     plays off-screen)\n"
               "  2  the command line is wrong (an unknown option, a value missing or wrong, a\n"
               "     second DATA, a DATA that is neither an ini file nor a folder holding one)\n"
               "  3  a failure report ended the program\n");
}

void RUNTIME_APP::ReadCommandLine() {
  m_iniPath = "";
  bool named = false;
  // The first mistake is the one said.
  auto refuse = [this](const TERMINAL_TEXT& error) {
    if (m_commandLineError.IsEmpty()) m_commandLineError = error;
  };
  const int32_t count = GetArgumentCount();
  // --help or -h anywhere answers the usage, whatever else the line holds
  // (a mistake before it, an option's value it would otherwise be taken for).
  for (int32_t i = 1; i < count; ++i) {
    const char* argument = GetArgument(i);
    if (argument != nullptr && (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, kShortHelp) == 0))
      m_helpAsked = true;
  }
  for (int32_t i = 1; i < count; ++i) {
    const char* argument = GetArgument(i);
    if (argument == nullptr) continue;
    const COMMAND_OPTION* option = FindOption(argument);
    if (option == nullptr) {
      if (argument[0] == '-' && argument[1] != '\0') {
        refuse(TERMINAL_TEXT("unknown option ").Name(argument));
      } else if (named) {
        refuse(TERMINAL_TEXT("a second DATA argument ")
                   .Name(argument)
                   .Words(" (the first is ")
                   .Name(m_iniPath.GetBuffer())
                   .Words(")"));
      } else {
        m_iniPath = argument;
        named = true;
      }
      continue;
    }
    // The values that follow, up to the option's count, none of them an
    // option name.
    const char* values[2] = {nullptr, nullptr};
    int32_t taken = 0;
    while (taken < option->values && i + 1 < count && GetArgument(i + 1) != nullptr &&
           !IsOptionName(GetArgument(i + 1)))
      values[taken++] = GetArgument(++i);
    // A value that is missing or wrong refuses the command line as an
    // unknown option does: the option's name, what it wants, what was given.
    auto refuseValues = [&refuse, option, &values, taken](const std::string& wants) {
      TERMINAL_TEXT error(std::string(option->name) + " wants " + wants);
      if (taken == 0) {
        error.Words("; none is given");
      } else {
        std::string given;
        for (int32_t v = 0; v < taken; ++v) given += (v > 0 ? " " : "") + std::string(values[v]);
        error.Words(", not ").Name("\"" + given + "\"");
      }
      refuse(error);
    };
    const std::string name = option->name;
    if (name == "--verbose") {
      m_verbose = true;
    } else if (name == "--escape-quits") {
      m_escapeQuits = true;
    } else if (name == "--frames") {
      const int32_t frames = PositiveNumber(values[0]);
      if (frames <= 0) {
        refuseValues("a positive frame count");
      } else {
        m_frameLimit = frames;
      }
    } else if (name == "--fixed-step") {
      const double value = DecimalNumber(values[0]);
      if (!(value > 0.0 && value <= MAX_FIXED_STEP_MS)) {
        refuseValues("a step in milliseconds (above 0, at most " +
                     std::to_string(static_cast<int>(MAX_FIXED_STEP_MS)) + ")");
      } else {
        m_fixedStep = static_cast<float>(value);
      }
    } else if (name == "--capture") {
      const int32_t frame = PositiveNumber(values[0]);
      if (frame <= 0 || values[1] == nullptr || *values[1] == '\0') {
        refuseValues("a positive frame number and a file name");
      } else {
        // A folder the file cannot be written into is said now, not after
        // the frames played up to it.
        const std::string file = FromCallersFolder(values[1]);
        std::string folder = std::filesystem::path(file).parent_path().string();
        if (folder.empty()) folder = ".";
        struct stat info;
        const int error = ::stat(folder.c_str(), &info) != 0 ? errno
                          : !S_ISDIR(info.st_mode)            ? ENOTDIR
                          : ::access(folder.c_str(), W_OK) != 0 ? errno
                                                                : 0;
        if (error != 0) {
          refuse(TERMINAL_TEXT("--capture cannot write into the folder ")
                     .Name(folder)
                     .Words(std::string(" (") + std::strerror(error) + ")"));
        } else {
          m_captures.push_back({frame, file});
        }
      }
    } else if (name == "--window") {
      const int32_t w = PositiveNumber(values[0]), h = PositiveNumber(values[1]);
      if (w <= 0 || h <= 0) {
        refuseValues("a width and a height above 0");
      } else {
        m_windowWidth = w;
        m_windowHeight = h;
      }
    }
  }
  if (named && m_commandLineError.IsEmpty()) {
    TERMINAL_TEXT error;
    // Refused as the commands refuse a blank argument, before it is looked
    // for as a file.
    const char* lacks = ArgumentLacks(m_iniPath.GetBuffer());
    const std::string ini = lacks != nullptr ? std::string() : FindIniFile(m_iniPath.GetBuffer(), error);
    if (lacks != nullptr) error.Words(std::string("DATA is ") + lacks);
    if (ini.empty()) {
      refuse(error);
    } else {
      m_iniPath = ini.c_str();
    }
  }
}

void RUNTIME_APP::LoadIniFile() {
  VYN_STRING file;
  const bool named = !m_iniPath.IsEmpty();
  if (!named) {
    m_iniPath = DEFAULT_INI;
    file = m_iniPath;
  } else {
    // The folder of the path becomes the current directory; the file is
    // then looked up by its name in it, whether the path was absolute or
    // relative.
    const char* text = m_iniPath.GetBuffer();
    const char* name = KCORE::PathFileName(text);
    file = name;
    if (name != text) {
      const size_t length = static_cast<size_t>(name - text - 1);
      const std::string folder = length > 0 ? std::string(text, length) : std::string(1, '/');
      const std::string host = KCORE::MapHostPath(folder.c_str());
      if (!FILES_MANAGER::SetCurrentDirectory(host.c_str()))
        LogWarningLines(TERMINAL_TEXT("Runtime: cannot change the current directory to ").Name(folder));
    }
  }
  if (!file.IsEmpty() && FileExists(file)) {
    m_header.Load(file.GetBuffer());
    m_iniRead = true;
  } else if (named) {
    LogWarningLines(TERMINAL_TEXT("Runtime: the ini file ")
                        .Name(m_iniPath.GetBuffer())
                        .Words(" named on the command line does not exist; the defaults are used"));
  }
}

bool RUNTIME_APP::SayWhenNoDataIsFound() const {
  if (m_iniRead || HasScriptByteCode()) return false;
  char folder[4096];
  if (::getcwd(folder, sizeof(folder)) == nullptr) std::snprintf(folder, sizeof(folder), ".");
  // The sample's maker is built beside the program.
  char programs[4096];
  GetExecutableDirectory(programs, sizeof(programs));
  // On the terminal in lines of at most 80 columns, each path whole on a
  // line.
  TERMINAL_TEXT hint("Runtime: no game data in ");
  hint.Name(folder)
      .Words(std::string(" (neither ") + DEFAULT_INI + " nor script byte code " + kBootByteCode +
             "); name a game folder or its ini file (Runtime --help tells more). To play the sample game: bash "
             "tools/run.sh in the project folder");
  const std::string maker = std::string(programs) + "make-sample";
  if (::access(maker.c_str(), X_OK) == 0) {
    char self[4096];
    OS::GetModuleFileName(self, sizeof(self));
    const std::string data = std::string(programs) + "sample";
    // The sample's scripts leave Escape alone: the option makes it close
    // the window, as the hint's last words say.
    hint.Words(", or ").Name(maker).Words(" ").Name(data).Words(" then ").Name(self).Words(" ").Name(data).Words(
        " --escape-quits");
  }
  hint.Words(". Escape closes the window");
  LogWarningLines(hint);
  return true;
}

void RUNTIME_APP::OpenLogFile() {
  std::string documents;
  std::string passedOver;
  const bool found = PLATFORM::GetDocumentsFolder(documents, &passedOver);
  if (!passedOver.empty()) {
    TERMINAL_TEXT said("Runtime: ");
    said.Name(passedOver).Words(
        " names a relative folder, which would put the saves and the log wherever the program is started; it is "
        "passed over");
    if (found) said.Words(" for ").Name(documents);
    LogWarningLines(said);
  }
  if (!found) {
    // Said at the start: the profile folder lies there too, and no game the
    // player plays is kept.
    LogWarningLines(TERMINAL_TEXT(std::string("Runtime: no documents folder (") + PLATFORM::NO_DOCUMENTS_FOLDER_REASON +
                                  "); there is no log file, and no game is saved"));
    return;
  }
  VYN_STRING folder;
  SAVE_GAME_MANAGER::GetDocumentsProfileFolder(folder);
  const std::string path = KCORE::MapHostPath(folder.GetBuffer()) + RUNTIME_LOG::FILE_NAME;
  RUNTIME_LOG* log = RUNTIME_LOG::Start();
  if (!log->Open(path)) return;
  TERMINAL_TEXT said("Runtime: the log is written to ");
  said.Name(log->GetPath());
  if (!log->GetHeldByOther().empty())
    said.Words(" (another program of the game writes ")
        .Name(log->GetHeldByOther())
        .Words(", in the same profile folder)");
  std::fprintf(stderr, "%s\n", said.Lines().c_str());
}

void RUNTIME_APP::ApplyForceLanguage() {
  const VYN_STRING code = m_header.GetForceLanguage();
  if (code.IsEmpty()) return;
  const int32_t index = GetLanguageIndex(code);
  if (index < 0) {
    LogWarning("Force languange unsupported %s, leaving windows default", code.GetBuffer());
    return;
  }
  // Only the thread's language changes: numbers are read and printed as
  // before, whatever the language.
  PLATFORM::SetThreadLocale(GetLanguageLocaleId(index));
}

void RUNTIME_APP::HandOverIniValues() {
  SetErrorOnForceLoad(m_header.GetVynErrorOnForceLoad());
  DATABASE_SERVICE::SetPS2Emulation(m_header.GetPS2Emulation());
  SCRIPT_MACHINE_LINK::Get().SetScriptOutput(m_header.GetScriptOutput());
  BIG_FILE::SetRetrieveLog(m_header.GetRetrieveLog());
  OS::SetLoadingMessage(m_header.GetLoadingMsg());
  OS::SetNoMessageBox(m_header.GetNoMessageBox());
  GAME_LAYER_LINK::Get().SetCheat(m_header.GetCheat());
  DATABASE_SERVICE::SetDatabankEnabled(m_header.GetEnableDatabank());
  KERNEL::SetUSMode(m_header.GetUSMode());
}

void RUNTIME_APP::OpenDataSources() {
  VYN_STRING bigFile = m_header.GetBigfile();
  if (bigFile.IsEmpty()) {
    // A setting the user left empty: the default's data is what the game
    // needs, so it is played rather than nothing.
    LogWarning("Runtime: empty bigfile name in the ini file; the default %s is used", RUNTIME_HEADER::DEFAULT_BIGFILE);
    bigFile = RUNTIME_HEADER::DEFAULT_BIGFILE;
  }
  // A missing or damaged big file is said once, by the database layer that
  // opens it, and the start goes on.
  DATABASE_MANAGER_LINK::Get().SetDatabankName(bigFile);

  // The SQL form of the authoring interface, unless one is installed; it
  // is asked for only when the ini connects.
  KCOM::SQL_DATABASE_INTERFACE::InstallFactory();
  const bool connect = m_header.GetDatabaseConnect();
  DATABASE_SERVICE::SetDatabaseConnect(connect);
  if (!connect) return;
  const VYN_STRING name = m_header.GetDatabaseName();
  const VYN_STRING login = m_header.GetUserDBLogin();
  DATABASE_SERVICE::SetUserLogin(login);
  bool connected;
  if (DATABASE_SERVICE::GetSqlDatabase() != nullptr) {
    connected = DATABASE_SERVICE::Reconnect(name);
  } else {
    connected = DATABASE_SERVICE::Connect(name);
    if (!connected) DATABASE_SERVICE::Disconnect();
  }
  if (!connected) {
    LogWarningLines(TERMINAL_TEXT("Runtime: the authoring database ")
                        .Name(name.GetBuffer())
                        .Words(std::string(" is not reached: ") + DATABASE_SERVICE::GetLastError().GetBuffer()));
    char text[1024];
    std::snprintf(text, sizeof(text), "Connection to the data source failed for user %s: %s", login.GetBuffer(),
                  name.GetBuffer());
    EngineMessageBox(nullptr, text, "Database connect Error!", EMBF_OK);
    return;
  }
  DATABASE_MANAGER_LINK::Get().SetDatabankShared(true);
}

const char* RUNTIME_APP::GetWindowTitle() const { return KERNEL::IsUSMode() ? TITLE_US : TITLE; }

int32_t RUNTIME_APP::ChooseDisplayMode() {
  KSERV::DISPLAY_CONTEXT* context = KSERV::GetDisplayContext();
  if (context == nullptr) return -1;
  const int32_t count = context->GetDisplayModeCount(0);
  for (int32_t i = 0; i < count; ++i) {
    KSERV::DISPLAY_MODE mode{};
    if (!context->GetDisplayMode(0, i, &mode) || mode.bytesPerPixel != 4) continue;
    if ((mode.width == 640 && mode.height == 480) || (mode.width == 1024 && mode.height == 768)) return i;
  }
  return -1;
}

bool RUNTIME_APP::OpenDisplay() {
  if (!PLATFORM::IsDisplayNamed()) return true;
  if (PLATFORM::InitVideo()) {
    m_displayHeld = true;
    return true;
  }
  LogWarningLines(TERMINAL_TEXT(std::string("Runtime: ") + PLATFORM::GetVideoInitError() +
                                "; the program stops (without DISPLAY and WAYLAND_DISPLAY it plays off-screen, with "
                                "no window)"));
  return false;
}

void RUNTIME_APP::ReleaseDisplay() {
  if (!m_displayHeld) return;
  m_displayHeld = false;
  PLATFORM::ShutdownVideo();
}

bool RUNTIME_APP::InitKernelAndWindow() {
  if (!OpenDisplay()) return false;
  OpenDataSources();
  (void)m_header.GetDataVersion();  // read, and not used

  KERNEL::StartServices();
  OS::SetInstanceHandle(this);
  KERNEL::Instance();
  // The display window holds the video subsystem now (when it opened).
  ReleaseDisplay();

  KSERV::DISPLAY_CONTEXT* context = KSERV::GetDisplayContext();
  if (context == nullptr) return false;

  // The database manager loads the big file's catalogue.
  LookForData(m_noData, [] {
    if (!DATABASE_MANAGER_LINK::Get().Exists()) DATABASE_MANAGER_LINK::Get().Create();
  });
  context->SetWindowTitle(GetWindowTitle());

  const bool fullScreen = m_header.GetFullscreen();
  const int32_t mode = ChooseDisplayMode();
  if (mode >= 0) {
    ENGINE_3D_LINK::Get().SelectResolution(mode);
    if (fullScreen) {
      context->SetFullScreenFlag(true);
      ENGINE_3D_LINK::Get().CreateInterfaceManager();
      ENGINE_3D_LINK::Get().DisplayStep();
      ENGINE_3D_LINK::Get().DisplayFrame();
      PLATFORM::Sleep(1000);
    }
  } else if (fullScreen) {
    context->SetFullScreenFlag(true);
  }

  ENGINE_3D_LINK::Get().Create();
  if (m_windowWidth > 0) {
    ClampWindowSize();
    ENGINE_3D_LINK::Get().RequestWindowSize(m_windowWidth, m_windowHeight);
  }
  if (m_header.GetNoSound()) SOUND_SERVICE::Instance()->SetMute(true);
  if (m_header.GetWindowOnTop()) context->SetOnTop(true);
  return true;
}

void RUNTIME_APP::ClampWindowSize() {
  KSERV::DISPLAY_CONTEXT* context = KSERV::GetDisplayContext();
  if (context == nullptr) return;
  // The display's size: the largest of its modes, side by side.
  int32_t width = 0, height = 0;
  for (int32_t i = 0; i < context->GetDisplayModeCount(0); ++i) {
    KSERV::DISPLAY_MODE mode{};
    if (!context->GetDisplayMode(0, i, &mode)) continue;
    width = std::max(width, mode.width);
    height = std::max(height, mode.height);
  }
  if (width <= 0 || height <= 0) return;
  if (m_windowWidth > width || m_windowHeight > height) {
    const int32_t w = std::min(m_windowWidth, width), h = std::min(m_windowHeight, height);
    const auto size = [](int32_t a, int32_t b) { return std::to_string(a) + " x " + std::to_string(b); };
    LogWarningLines(TERMINAL_TEXT("Runtime: --window " + std::to_string(m_windowWidth) + " " +
                                  std::to_string(m_windowHeight) + " is larger than the display (" +
                                  size(width, height) + "); the window gets " + size(w, h)));
    m_windowWidth = w;
    m_windowHeight = h;
  }
  // The window keeps its place unless the size would take it past the
  // display's right or bottom edge: then it is moved in.
  const int32_t left = std::max(0, std::min(context->GetClientLeft(), width - m_windowWidth));
  const int32_t top = std::max(0, std::min(context->GetClientTop(), height - m_windowHeight));
  if (left != context->GetClientLeft() || top != context->GetClientTop()) context->SetWindowPosition(left, top);
}

void RUNTIME_APP::RegisterDatabankIndexes() {
  const VYN_STRING name = DATABASE_MANAGER_LINK::Get().GetDatabankName();
  if (name.IsEmpty()) return;
  for (int32_t i = 1; i <= MAX_DATABANK_INDEXES; ++i) {
    VYN_STRING file;
    file.Format("%s%i.idx", name.GetBuffer(), static_cast<int>(i));
    if (!FileExists(file)) break;
    DATABASE_MANAGER_LINK::Get().AddDatabase(file.GetBuffer());
  }
}

bool RUNTIME_APP::StartScriptVM() {
  SCRIPT_MACHINE_LINK& machine = SCRIPT_MACHINE_LINK::Get();
  machine.SetRuntimeOptions();
  machine.SetForcePackedMode(m_header.GetForcePackedMode());
  // Said once: the message that no game data is found names it already.
  if (!m_noData && !HasScriptByteCode())
    LogWarning("Runtime: no script byte code (neither %s nor %s exists)", kBootByteCode, kByteCode);
  machine.CreateInstance();
  LookForData(m_noData, [&machine] {
    machine.Boot();
    machine.BootScheduler();
  });
  return true;
}

// ---------------------------------------------------------------- frames

int32_t RUNTIME_APP::Run() { return WINDOW_APPLICATION::Run(); }

bool RUNTIME_APP::OnIdle(int32_t count) {
  // The first frame is shown: the symbol table that names the functions of
  // a fault report is read now, on its own thread, so that it takes nothing
  // from the start (a fault report before lets the reading through itself).
  if (m_shownFrames == 1) PLATFORM::StartLoadingNativeSymbols();
  KERNEL::BeginFrame();
  WINDOW_APPLICATION::OnIdle(count);
  DATABASE_MANAGER_LINK& databases = DATABASE_MANAGER_LINK::Get();
  if (!databases.Exists()) databases.Create();
  databases.Update();
  UpdateModules();
  UpdateModules2();
  if (m_quitPending) {
    m_quitPending = false;
    KERNEL::Quit();
  }
  if (m_frameLimit > 0 || !m_captures.empty()) {
    ++m_frameCount;
    for (const FRAME_CAPTURE& capture : m_captures) {
      if (capture.frame != m_frameCount) continue;
      if (KSERV::DISPLAY_CONTEXT* context = KSERV::GetDisplayContext()) context->CaptureFrontBuffer(capture.file.c_str());
    }
    if (m_frameCount == m_frameLimit) PLATFORM::PostQuitMessage(0);
  }
  KERNEL::LimitFrameRate();
  if (m_shownFrames < 2) ++m_shownFrames;
  return true;
}

// ---------------------------------------------------------------- shutdown

int32_t RUNTIME_APP::ExitInstance() {
  if (m_startupAborted) return m_abortStatus;
  // Once, however the run ended (--frames and the viewer's exit post their
  // quit without the kernel).
  KERNEL::ReportPoolsAtQuit();

  SCRIPT_MACHINE_LINK& machine = SCRIPT_MACHINE_LINK::Get();
  DATABASE_MANAGER_LINK& databases = DATABASE_MANAGER_LINK::Get();
  // 1.
  machine.KillAllThreads();
  machine.RunStaticDestructors();
  machine.SetRunFlag(false);
  // 2.
  databases.UnloadDatabanks();
  FILES_MANAGER::FlushReadTasks();
  machine.Shutdown();
  // 3.
  GAME_LAYER_LINK::Get().DeleteScriptManager();
  if (KCORE::TIMER_MANAGER::Exists()) KCORE::TIMER_MANAGER::Instance()->PauseAll();
  ENGINE_3D_LINK::Get().Delete();
  ENGINE_3D_LINK::Get().ShutdownHook();
  // 4.
  databases.PushReleaseFlag(false);
  databases.UnloadFileObjects();
  databases.CloseDatabankDatabases();
  databases.UnloadDynamicObjects();
  databases.PopReleaseFlag();
  // 5, 6.
  machine.DestroyTypeRegistry();
  databases.Delete();
  // 7. References released from here on unload nothing: the objects they
  // named went with the databases (the save storage's current game, the
  // sounds' data), and their handle records with them. The kernel goes
  // before the class descriptors are released: releasing a descriptor drops
  // its method table, the destruction callback included.
  SetComInstanceReleaseDisabled(true);
  KERNEL::DeleteInstance();
  // 8.
  ReleaseAllClassDescriptors();
  KERNEL::Shutdown();
  VYN_STRING::ReleasePools();
  // 9.
  if (m_viewer) {
    VIEWER_LINK::Get().DestroyViewer();
    m_viewer = false;
  }
  // 10. The framework's own exit answers the code the quit message carried.
  return WINDOW_APPLICATION::ExitInstance();
}

}  // namespace VYN::RUN

VYN_COMPILATION_INFO("Runtime");
