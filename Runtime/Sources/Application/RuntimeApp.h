#pragma once
// The application object: the program's start-up, frame loop and shutdown,
// whose orders are the program's contract with every subsystem.
//
// Start-up (InitInstance): the command line (the options of PrintUsage;
// "--help" or "-h" prints the usage, in lines of at most 80 columns, and
// ends with 0; an unknown option, a value
// missing or wrong, a second DATA argument or a DATA that names no ini file
// ends with 2, said in lines of at most 80 columns with the usage line); the
// single-instance test, in the
// program only (this user's other processes of this executable, the game's
// names, its launcher: the reason said on the terminal, the end with 1); the file back end and
// every class descriptor; the ini file (the one the first argument that is
// not an option or an option's value names, whose folder becomes the current
// directory, else "Sombrevale.ini"); ForceLanguage; the ini values handed
// over; the log file, and the warning that no game data is found when there
// is neither an ini file nor byte code; the data sources, the kernel and its
// display window, the display mode; the numbered databank index files; vibration,
// loadings recording and shadows; the game layer's script manager and the
// database manager; the frame window object; the debug viewer or the script
// machine; then the framework's own start-up, the static constructors of
// the scripts, the display window shown and focused, and the Escape key
// watched where no game data is found or with "--escape-quits" (elsewhere
// it is the game's key).
//
// Frame (OnIdle, one call per frame, always asking for more): the frame
// start when a target frame rate is set, the framework's idle work, the
// database manager's hook, the modules by ascending priority (method 4),
// the second pass (method 5), a pending quit, the frame-rate limiter.
//
// Shutdown (ExitInstance) runs only after a complete start-up; an aborted
// start-up exits with code 1 and does nothing else. A normal quit exits
// with the framework's answer: the code its quit message carried (1 from
// the kernel's quit and from the closed display window).

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "KernelCore/Sources/Tools/TerminalText.h"
#include "MFC_Wrapper/Sources/Various/WindowApplication.h"
#include "Runtime/Sources/Application/RuntimeHeader.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::WMFC {
class FRAME_WINDOW;
}

namespace VYN::RUN {

class RUNTIME_APP : public WMFC::WINDOW_APPLICATION {
 public:
  static constexpr const char* DEFAULT_INI = "Sombrevale.ini";
  static constexpr const char* TITLE_US = "Tessok Omenwake";
  static constexpr const char* TITLE = "Sombrevale: Tessok Omenwake";
  static constexpr int32_t EXIT_ABORTED = 1;
  static constexpr int32_t EXIT_USAGE = 2;
  static constexpr int32_t MAX_DATABANK_INDEXES = 9999;

  RUNTIME_APP();
  ~RUNTIME_APP() override;

  bool InitInstance() override;
  int32_t Run() override;
  bool OnIdle(int32_t count) override;
  int32_t ExitInstance() override;

  // ---- start-up steps ----
  // Reads the options and the ini path. A missing or bad value is a mistake
  // of the command line, as an unknown option is; an option name is never
  // taken as a value. DATA names an ini file (a regular file), or a folder
  // holding Sombrevale.ini or exactly one .ini file (that file is then the
  // ini path); anything else is a mistake, a named pipe or a device named
  // without being opened. A capture file is made absolute from
  // the current folder, the caller's.
  void ReadCommandLine();
  // The usage: DATA, each option, the exit statuses.
  static void PrintUsage(std::FILE* out);
  // Its first line, printed after a mistake of the command line.
  static void PrintUsageLine(std::FILE* out);
  // "--help" was given.
  bool IsHelpAsked() const { return m_helpAsked; }
  // "--verbose": every message reaches the terminal.
  bool IsVerbose() const { return m_verbose; }
  // What is wrong with the command line ("" when nothing is), on one line;
  // the terminal gets it in lines of at most 80 columns.
  const std::string& GetCommandLineError() const { return m_commandLineError.Text(); }
  void LoadIniFile();
  // The log file in the user's profile folder (RUNTIME_LOG), its path
  // printed once on the terminal.
  void OpenLogFile();
  // When no ini file was read and the current folder holds no script byte
  // code, says so as a warning (on the terminal): the folder looked in, how
  // to name data and how to play the sample game. True when it said so; the
  // warnings of the steps that then look for the data's pieces (the big
  // file, the byte code) reach the log file only, not the terminal.
  bool SayWhenNoDataIsFound() const;
  void ApplyForceLanguage();
  void HandOverIniValues();
  bool InitKernelAndWindow();
  // A display named in the environment (DISPLAY, WAYLAND_DISPLAY) must open:
  // when it does not, the terminal is told which and the driver's error, and
  // the start stops (status 1) rather than play with no window. Without a
  // display named the program runs headless (SDL's dummy driver, off-screen
  // EGL) as before. The video subsystem opened here is held until the
  // display window has its own hold (ReleaseDisplay).
  bool OpenDisplay();
  void ReleaseDisplay();
  void OpenDataSources();
  const char* GetWindowTitle() const;
  // The display-mode index chosen on adapter 0: the first 32-bit mode of
  // 640 x 480 or 1024 x 768; -1 when none is.
  static int32_t ChooseDisplayMode();
  void RegisterDatabankIndexes();
  // A "--window" size beyond the display's largest mode is warned and cut
  // to it, side by side; a window that the size would take past the
  // display's right or bottom edge is moved in, so that it lies inside.
  void ClampWindowSize();
  bool StartScriptVM();

  // ---- state ----
  bool IsStartupAborted() const { return m_startupAborted; }
  // A quit requested for the end of the current frame.
  void RequestQuit() { m_quitPending = true; }
  RUNTIME_HEADER& GetHeader() { return m_header; }
  // The frame after which the program quits with 0 ("--frames N" on the
  // command line, for tests and benchmarks); 0 runs until the game quits.
  int32_t GetFrameLimit() const { return m_frameLimit; }
  int32_t GetFrameCount() const { return m_frameCount; }
  // "--escape-quits" was given: the Escape key closes the window.
  bool GetEscapeQuits() const { return m_escapeQuits; }
  // No game data was found at the start (SayWhenNoDataIsFound said so).
  bool IsWithoutData() const { return m_noData; }
  // Watches the Escape key of the first keyboard: its going down asks for a
  // quit (RequestQuit). The start-up calls it only where no game data is
  // found or with "--escape-quits": elsewhere the key is the game's, which
  // its scripts read. False when no keyboard is attached.
  bool WatchEscapeKey();
  // "--fixed-step MS": the frames' times lie MS milliseconds apart whatever
  // the wall time (KCORE::FIXED_STEP_TIME), so that a run plays the same
  // frames every time; 0 when not given. A step that is not a number above
  // 0 and up to MAX_FIXED_STEP_MS is a mistake of the command line.
  static constexpr double MAX_FIXED_STEP_MS = 1000.0;
  float GetFixedStep() const { return m_fixedStep; }
  // "--capture N FILE": the front buffer is written to FILE (a bitmap)
  // after frame N is shown; repeatable. A relative FILE is the caller's:
  // it is kept made absolute from the folder the program started in.
  struct FRAME_CAPTURE {
    int32_t frame;
    std::string file;
  };
  const std::vector<FRAME_CAPTURE>& GetFrameCaptures() const { return m_captures; }
  // "--window WIDTH HEIGHT": the display window is given that size once the
  // 3D engine exists (for tests and benchmarks); 0 x 0 when not asked.
  int32_t GetAskedWindowWidth() const { return m_windowWidth; }
  int32_t GetAskedWindowHeight() const { return m_windowHeight; }
  const VYN_STRING& GetIniPath() const { return m_iniPath; }
  // The folder the single-instance test reads the running processes from.
  void SetProcessRoot(const char* root) { m_processRoot = root != nullptr ? root : "/proc"; }
  // Whether the start-up makes the single-instance test: only the program
  // itself does (RuntimeMain turns it on). An application object that a
  // benchmark or test program makes is never refused as a second copy, so
  // that copies of such a program run side by side. Off by default.
  void SetSingleInstance(bool on) { m_singleInstance = on; }
  bool IsSingleInstance() const { return m_singleInstance; }

  // The running executable's folder with its final separator.
  static void GetExecutableDirectory(char* buffer, int32_t size);

  // ---- databank export (RuntimeAppExport.cpp) ----
  static constexpr const char* EXPORT_LOG = "DatabankExport.log";
  // The export's progress, shown in the progress dialog (kinds 0 to 3) or
  // appended to the export log (4, 5); other kinds do nothing.
  static void ReportExportProgress(int32_t kind, const char* text, int32_t count);
  // Appends the text unchanged to "DatabankExport.log" in the current
  // folder; nothing when the file cannot be opened. Opened as the file layer
  // opens files: a named pipe or a device under the name is refused (warned)
  // and never waited on.
  static void AppendExportLog(const char* text);
  // Runs a databank build; an exception it raises is caught, the crash
  // record (time and call stack) appended to the export log, and the answer
  // is false.
  static bool BuildDatabank(bool (*build)(void* context), void* context);
  static void WriteExportCrashRecord();

 private:
  bool IsAnotherCopyRunning();

  bool m_quitPending = false;
  bool m_escapeQuits = false;
  bool m_helpAsked = false;
  bool m_iniRead = false;
  bool m_noData = false;
  bool m_verbose = false;
  TERMINAL_TEXT m_commandLineError;
  int32_t m_abortStatus = EXIT_ABORTED;
  float m_fixedStep = 0.0f;
  int32_t m_frameLimit = 0;
  int32_t m_frameCount = 0;
  // Frames shown so far, counted up to 2.
  int32_t m_shownFrames = 0;
  std::vector<FRAME_CAPTURE> m_captures;
  int32_t m_windowWidth = 0;
  int32_t m_windowHeight = 0;
  bool m_startupAborted = false;
  RUNTIME_HEADER m_header;
  VYN_STRING m_iniPath;
  bool m_viewer = false;
  bool m_displayHeld = false;
  bool m_scriptMachineStarted = false;
  WMFC::FRAME_WINDOW* m_frame = nullptr;
  std::string m_processRoot = "/proc";
  bool m_singleInstance = false;
};

}  // namespace VYN::RUN
