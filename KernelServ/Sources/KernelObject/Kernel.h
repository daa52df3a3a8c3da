#pragma once
// The kernel-services object: the singleton KERNEL (class id 1000, global
// variable "KERNEL") whose creation starts the kernel services, whose
// per-frame callback drives them (module priority 1000, the first module of
// every frame), and whose numbered methods give scripts the kernel's
// facilities. It also owns the frame-rate limiter the application calls
// around each frame and the optional log file.
//
// Life: StartServices -> creation (Init) -> Loop every frame -> deletion ->
// Shutdown. Main thread only.
//
// Script methods (after the seven system methods):
//   7 run a command file (text path)         8 list the pools twice and quit
//   9 add a databank index file (text)       10 run one command line -> bool
//   11, 13, 14, 19, 20, 32 nothing           12 display mode of the next Init
//   15 main clock's frame delta (ms)         16 cursor into two int references
//   17 move the cursor (x, y)                18 show or hide the cursor
//   21 platform name                          22 languages of the main big file
//   23 code of the i-th of them              24 7, the number of language codes
//   25 code of language i                    26 cursor visible
//   27 read tasks queued                      28 language at creation
//   29 0                                       30 15.0   31 240.0
//   33 set the target frame rate            34 the target frame rate
//   35 US mode                                36 false

#include <cstdint>

namespace VYN {

class COMMAND_PARSER;
class FILE_PARSER;
class VYN_STRING;

namespace KCOM {
class SINGLETON_DESCRIPTOR;
}
namespace KSERV {
class LOG_OUTPUT;
}

// A word of flag bits.
class KERNEL_FLAG_WORD {
 public:
  explicit KERNEL_FLAG_WORD(int32_t bits = 0) : m_bits(bits) {}
  void SetAll(int32_t bits) { m_bits = bits; }
  int32_t Get() const { return m_bits; }
  // True when every bit of the mask is set.
  bool TestMask(int32_t mask) const { return (m_bits & mask) == mask; }
  bool TestAny(int32_t mask) const { return (m_bits & mask) != 0; }
  void SetBits(int32_t bits) { m_bits |= bits; }
  void ClearBits(int32_t bits) { m_bits &= ~bits; }
  // The new bits inside the mask, the old ones outside it.
  void ReplaceBits(int32_t bits, int32_t mask) { m_bits = (bits & mask) | (m_bits & ~mask); }

 private:
  int32_t m_bits;
};

class KERNEL {
 public:
  static constexpr int32_t CLASS_ID = 1000;
  static constexpr int32_t MODULE_PRIORITY = 1000;
  static constexpr int32_t VALUE_SLOTS = 256;
  static constexpr int32_t COMMAND_BUFFER_SIZE = 2048;
  static constexpr int32_t ELF_ARGS_MAX = 128;
  static constexpr const char* VERSION = "4.3.15";
  static constexpr const char* BUILD_TAG = "SP115";
  static constexpr const char* COMMAND_FILE_NAME = "config.txt";

  // Kernel flag bits.
  static constexpr int32_t FLAG_CREATE_CONTEXT = 0x1;
  static constexpr int32_t FLAG_SECOND = 0x2;
  static constexpr int32_t FLAG_INIT_INPUT_DEVICES = 0x4;

  enum METHOD : int32_t {
    METHOD_RUN_COMMAND_FILE = 7,
    METHOD_QUIT,
    METHOD_ADD_DATABASE,
    METHOD_EXECUTE_COMMAND,
    METHOD_11,
    METHOD_SET_DISPLAY_MODE,
    METHOD_13,
    METHOD_14,
    METHOD_GET_FRAME_DELTA,
    METHOD_GET_MOUSE,
    METHOD_SET_MOUSE,
    METHOD_SHOW_CURSOR,
    METHOD_PAUSE,
    METHOD_RESUME,
    METHOD_GET_PLATFORM,
    METHOD_GET_BIGFILE_LANGUAGE_COUNT,
    METHOD_GET_BIGFILE_LANGUAGE,
    METHOD_GET_LANGUAGE_CODE_COUNT,
    METHOD_GET_LANGUAGE_CODE,
    METHOD_IS_CURSOR_VISIBLE,
    METHOD_ARE_READ_TASKS_QUEUED,
    METHOD_GET_LANGUAGE,
    METHOD_GET_FURTHER_VALUE,
    METHOD_GET_LOW_FRAME_RATE,
    METHOD_GET_HIGH_FRAME_RATE,
    METHOD_32,
    METHOD_SET_TARGET_FRAME_RATE,
    METHOD_GET_TARGET_FRAME_RATE,
    METHOD_IS_US_MODE,
    METHOD_36,
  };

  // ---- life ----
  // Before the singleton: the time source, the type manager and the
  // kernel's type registry, the handle pool, the string pools warmed.
  // Answers true.
  static bool StartServices();
  static KCOM::SINGLETON_DESCRIPTOR* GetDescriptor();
  // The instance, created (and Init run) on first request.
  static KERNEL* Instance();
  static KERNEL* GetInstancePointer();
  static void DeleteInstance();
  // After the singleton: time, parsers, the kernel's type registry, timer
  // manager, type manager. Answers true.
  static bool Shutdown();

  // ---- frame ----
  static void BeginFrame();
  // Busy-waits until 1000 / rate ms have passed since BeginFrame; nothing
  // when the rate is 0 or 1000 / rate is not positive.
  static void LimitFrameRate();
  static void SetTargetFrameRate(float rate);
  static float GetTargetFrameRate();
  static float GetFrameStartTime();
  // Lists the memory pools (ReportPoolsAtQuit) and posts the quit message
  // (code 1).
  static void Quit();
  // The memory pools' report (MEM_POOL_HEADER::DumpAll), written once in a
  // kernel's life, at its first quit (the script's quit method, Quit, the
  // display window closed): the quits that follow it and the program's exit,
  // which calls it for the quits that come from elsewhere, write none.
  static void ReportPoolsAtQuit();

  // ---- commands and logs ----
  // Formats into COMMAND_BUFFER_SIZE bytes and runs the line; a line that
  // does not fit is refused with a warning (false).
  static bool ExecuteCommand(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static void OpenLogFile(const char* path);
  static void CloseLogFile();
  static bool IsLogFileOpen();
  // Where config.txt is looked for: the executable's folder unless set.
  static void SetCommandFileDirectory(const char* directory);
  static void GetCommandFilePath(VYN_STRING& path);

  // ---- versions and the system ----
  // "%s %s %s": the executable's name, the version, the build tag.
  static void GetVersionText(VYN_STRING& text);
  static const char* GetVersion() { return VERSION; }
  static const char* GetBuildTag() { return BUILD_TAG; }
  static void CheckOsVersion();
  static bool IsWindowsNT();
  // Writes the text into the ".args" section of a 32-bit little-endian ELF
  // file, in place: 1, or -1 with a failure report (text over 128
  // characters, a file that does not open, a malformed file, no ".args"
  // section, or a section too small for the text and its terminator).
  static int32_t WriteElfArgs(const char* path, const char* text);

  // ---- switches ----
  static void SetUSMode(bool on);
  static bool IsUSMode();
  static KERNEL_FLAG_WORD& GetFlags();
  static void SetCreateContext(bool on);
  static bool IsCreateContext();
  static void SetSecondFlag(bool on);
  static bool IsSecondFlag();
  static void SetInitInputDevices(bool on);
  static bool IsInitInputDevices();

  // ---- accessors ----
  static COMMAND_PARSER* GetCommandParser();
  static FILE_PARSER* GetFileParser();
  // The display window was closed by the user.
  static bool IsDisplayWindowClosed();

  // ---- the instance ----
  // Starts the kernel services: 1, or 0 at the first failure.
  int32_t Init();
  // The per-frame work: quit when the display window was closed (the rest of
  // the frame still runs), input, time, one step of the read tasks, sound,
  // one step of the save-game writes, then the events of the script timers
  // that expired since the last frame.
  void Loop();
  // The value slots: a value goes into the first free (zero) slot; a value
  // of 0 cannot be stored. Removal frees the first slot holding the value.
  bool AddValue(int32_t value);
  bool RemoveValue(int32_t value);
  int32_t GetValueCount() const { return m_valueCount; }
  int32_t GetValue(int32_t i) const { return i >= 0 && i < VALUE_SLOTS ? m_values[i] : 0; }
  void SetDisplayMode(int32_t mode) { m_displayMode = mode; }
  int32_t GetDisplayMode() const { return m_displayMode; }
  int32_t GetLanguage() const { return m_language; }

  KERNEL();
  ~KERNEL();
  KERNEL(const KERNEL&) = delete;
  KERNEL& operator=(const KERNEL&) = delete;

 private:
  int32_t m_valueCount = 0;
  int32_t m_values[VALUE_SLOTS] = {};
  int32_t m_displayMode = 0;
  int32_t m_language = 0;
  // Kept in the object; nothing reads them.
  [[maybe_unused]] int32_t m_furtherValue = 0;
  [[maybe_unused]] float m_lowFrameRate = 15.0f;
  [[maybe_unused]] float m_highFrameRate = 240.0f;
};

}  // namespace VYN
