/*
 * Runs the kernel singleton: it answers the methods scripts call by number, brings the engine's
 * services up and down, and drives them once per frame. GetDescriptor ties the class together; its
 * init function registers the callbacks, and Construct builds the object and calls Init, which
 * starts the services and runs the command file. Each Loop then updates input, time, files, sound,
 * save games and script timers, while BeginFrame and LimitFrameRate bracket a frame to hold it to
 * a target rate. Flags, target rate, log output and command file directory are process-wide
 * statics, so they can be set before a kernel exists. Flags and directory must be set by then,
 * because Init reads them once.
 */
#include "KernelServ/Sources/KernelObject/Kernel.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "KernelCom/Sources/BaseType/BaseTypes.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/GlobalVariable.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCom/Sources/ComBasis/ModuleAbc.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCom/Sources/Database/BigFile.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCom/Sources/OldCom/TypeManager.h"
#include "KernelCore/Sources/File/PathMapping.h"
#include "KernelCore/Sources/Memory/MemPoolHeader.h"
#include "KernelCore/Sources/Profiler/Profiler.h"
#include "KernelCore/Sources/Time/Time.h"
#include "KernelCore/Sources/Timer/TimerManager.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/Os.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelCore/Sources/Tools/VynStringUnicode.h"
#include "KernelServ/Sources/CommandParser/CommandParser.h"
#include "KernelServ/Sources/FileParser/FileParser.h"
#include "KernelServ/Sources/GenericDisplay/DisplayContext.h"
#include "KernelServ/Sources/Input/Input.h"
#include "KernelServ/Sources/KernelModule/KernelTypeRegistry.h"
#include "KernelServ/Sources/KernelModule/LogOutput.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/ServiceLinks.h"
#include "KernelServ/Sources/Localization/LanguageCodes.h"
#include "KernelServ/Sources/Math/Math.h"
#include "KernelServ/Sources/Sound/SoundService.h"
#include "KernelServ/Sources/SpeechRecognition/SpeechEngine.h"
#include "KernelServ/Sources/Timer/Timer.h"
#include "Platform/Sources/App/Messages.h"

namespace VYN {

namespace {

using KSERV::ARGUMENT_READER;
using KSERV::StoreBoolResult;
using KSERV::StoreResult;
using KSERV::StoreTextResult;

// ---- process-wide state ----
float s_targetFrameRate = 0.0f;
// In milliseconds, since LimitFrameRate compares differences from it with 1000 / rate. It is not
// refreshed while the target rate is 0.
float s_frameStartTime = 0.0f;
bool s_usMode = true;
// All three bits start set, so a kernel made without further settings opens a display context and
// initialises the input devices.
KERNEL_FLAG_WORD s_flags(KERNEL::FLAG_CREATE_CONTEXT | KERNEL::FLAG_SECOND | KERNEL::FLAG_INIT_INPUT_DEVICES);
KSERV::LOG_OUTPUT* s_logOutput = nullptr;
bool s_windowsNT = true;
// The memory pools' report was written at a quit of this kernel.
bool s_poolsReported = false;

// Made on first use and never destroyed, so it can be used from static initialisers and late in
// the shutdown, whatever the order of the program's other statics.
VYN_STRING& CommandFileDirectory() {
  static auto* directory = new VYN_STRING();
  return *directory;
}

float Now() {
  KCORE::TIME* time = KCORE::TIME::Instance();
  return time != nullptr ? time->GetTime() : 0.0f;
}

KERNEL* Self(void* self) {
  // Calls come on the instance; the module callback comes without one.
  return self != nullptr ? static_cast<KERNEL*>(self) : KERNEL::GetInstancePointer();
}

// ---- the class's callbacks ----

int32_t Construct(void* self, void*, void*) {
  // Placement new: the storage is the descriptor's, sized by the sizeof(KERNEL) given in
  // GetDescriptor. Destruct therefore calls the destructor by hand and frees nothing.
  auto* kernel = new (self) KERNEL();
  RegisterModule(KERNEL::MODULE_PRIORITY, KERNEL::GetDescriptor(), nullptr);
  RegisterPausableClass(KERNEL::GetDescriptor());
  kernel->Init();
  return 0;
}

// Takes the kernel out of the module list before deleting the services its loop updates. The log
// file is closed after the services, so that the log output still exists while they go down.
int32_t Destruct(void* self, void*, void*) {
  UnregisterModule(self);
  KSERV::INPUT::DeleteInstance();
  // The speech module, made by the first script that reaches it, goes with
  // the kernel's other services.
  KSERV::SPEECH_ENGINE::DeleteInstance();
  SOUND_SERVICE::Destroy();
  KCORE::TIME::Release();
  KSERV::SAVE_GAME_LINK::Get().DeleteManager();
  RENDER_MANAGER::Release();
  KERNEL::CloseLogFile();
  static_cast<KERNEL*>(self)->~KERNEL();
  return 0;
}

int32_t LoopCallback(void* self, void*, void*) {
  if (KERNEL* kernel = Self(self)) kernel->Loop();
  return 0;
}

// Serves method numbers that are accepted but have no effect. It leaves the caller's result
// storage untouched, so it suits only methods that declare no result.
int32_t Nothing(void*, void*, void*) { return 0; }

// A file a script names lies in the game's folder (the current directory):
// an absolute path or one that climbs out of it is refused with a warning.
bool ScriptPath(const char* method, const VYN_STRING& given, std::string& path) {
  // The resolved path is meaningful only when this answers true; the callers use it in that case
  // alone.
  if (KCORE::ResolveConfinedPath("", given.GetBuffer(), path)) return true;
  LogWarning("KERNEL::%s : the path \"%s\" leaves the game's folder; refused", method, given.GetBuffer());
  return false;
}

int32_t RunCommandFile(void*, void*, void* arguments) {
  ARGUMENT_READER reader(arguments);
  std::string path;
  if (ScriptPath("RunCommandFile", reader.Text(), path)) FILE_PARSER::Instance()->Run(path.c_str());
  return 0;
}

int32_t QuitMethod(void*, void*, void*) {
  // The pools are reported before the quit is posted. A later quit by another way, such as a
  // closed window, does not report them again.
  KERNEL::ReportPoolsAtQuit();
  PLATFORM::PostQuitMessage(1);
  return 0;
}

int32_t AddDatabase(void*, void*, void* arguments) {
  ARGUMENT_READER reader(arguments);
  std::string path;
  if (ScriptPath("AddDatabase", reader.Text(), path)) KSERV::DATABASE_MANAGER_LINK::Get().AddDatabase(path.c_str());
  return 0;
}

int32_t ExecuteCommandMethod(void*, void* result, void* arguments) {
  ARGUMENT_READER reader(arguments);
  const VYN_STRING line = reader.Text();
  COMMAND_PARSER* parser = COMMAND_PARSER::CreateInstance();
  // The line runs even when the caller wants no result: it is executed to make the argument, and
  // only the storing is skipped for null storage.
  StoreBoolResult(result, parser->ExecuteLine(line.GetBuffer()));
  return 0;
}

int32_t SetDisplayModeMethod(void* self, void*, void* arguments) {
  ARGUMENT_READER reader(arguments);
  const int32_t mode = reader.Int();
  if (KERNEL* kernel = Self(self)) kernel->SetDisplayMode(mode);
  return 0;
}

int32_t GetFrameDelta(void*, void* result, void*) {
  KCORE::TIME* time = KCORE::TIME::Instance();
  StoreResult<float>(result, time != nullptr ? time->GetMainClock().GetDeltaMs() : 0.0f);
  return 0;
}

// The block holds two 4-byte addresses, x at offset 0 and y at offset 4. Either may come back null
// (absent, or not in script memory) and is then skipped while the other is still written. The
// assignments go through SCRIPT_VALUE, which copies bytes, because script numbers may lie
// unaligned.
int32_t GetMouse(void*, void*, void* arguments) {
  ARGUMENT_READER reader(arguments);
  auto* x = reader.Pointer<int32_t>();
  auto* y = reader.Pointer<int32_t>();
  int32_t atX = 0, atY = 0;
  OS::GetMousePosition(&atX, &atY);
  if (x != nullptr) *x = atX;
  if (y != nullptr) *y = atY;
  return 0;
}

int32_t SetMouse(void*, void*, void* arguments) {
  ARGUMENT_READER reader(arguments);
  const int32_t x = reader.Int();
  const int32_t y = reader.Int();
  OS::SetMousePosition(x, y);
  return 0;
}

int32_t ShowCursor(void*, void*, void* arguments) {
  ARGUMENT_READER reader(arguments);
  const bool visible = reader.Bool();
  // Without a display context the call is ignored; IsCursorVisible then answers false.
  if (KSERV::DISPLAY_CONTEXT* context = KSERV::GetDisplayContext()) context->SetCursorVisible(visible);
  return 0;
}

int32_t GetPlatform(void*, void* result, void*) {
  StoreTextResult(result, DATABASE_SERVICE::GetPlatformName(0));
  return 0;
}

// Null when there is no main database; callers test the answer before using it.
BIG_FILE* MainBigFile() {
  DATABASE* database = DATABASE::GetMainDatabase();
  return database != nullptr ? database->GetHandler() : nullptr;
}

int32_t GetBigFileLanguageCount(void*, void* result, void*) {
  BIG_FILE* bigFile = MainBigFile();
  StoreResult<int32_t>(result, bigFile != nullptr ? bigFile->GetLanguageCount() : 0);
  return 0;
}

int32_t GetBigFileLanguage(void*, void* result, void* arguments) {
  ARGUMENT_READER reader(arguments);
  const int32_t i = reader.Int();
  VYN_STRING code;
  BIG_FILE* bigFile = MainBigFile();
  // The index comes from a script, so it is checked here: with 3 languages, 0 to 2 are read, while
  // -1 or 3 leaves the code empty. The text result is constructed in either case, because the
  // caller destroys it afterwards.
  if (bigFile != nullptr && i >= 0 && i < bigFile->GetLanguageCount()) bigFile->GetLanguageAt(i, code);
  StoreTextResult(result, code);
  return 0;
}

int32_t GetLanguageCodeCount(void*, void* result, void*) {
  StoreResult<int32_t>(result, LANGUAGE_COUNT);
  return 0;
}

int32_t GetLanguageCodeMethod(void*, void* result, void* arguments) {
  ARGUMENT_READER reader(arguments);
  StoreTextResult(result, GetLanguageCode(reader.Int()));
  return 0;
}

int32_t IsCursorVisible(void*, void* result, void*) {
  KSERV::DISPLAY_CONTEXT* context = KSERV::GetDisplayContext();
  StoreBoolResult(result, context != nullptr && context->IsCursorVisible());
  return 0;
}

int32_t AreReadTasksQueued(void*, void* result, void*) {
  // The question is the reverse of the one FILES_MANAGER answers, hence the negation.
  StoreBoolResult(result, !FILES_MANAGER::AreReadTasksDone());
  return 0;
}

int32_t GetLanguageMethod(void* self, void* result, void*) {
  KERNEL* kernel = Self(self);
  StoreResult<int32_t>(result, kernel != nullptr ? kernel->GetLanguage() : 0);
  return 0;
}

int32_t GetFurtherValue(void*, void* result, void*) {
  StoreResult<int32_t>(result, 0);
  return 0;
}

// This and the high rate below are fixed answers for scripts; SetTargetFrameRate does not clamp to
// them.
int32_t GetLowFrameRate(void*, void* result, void*) {
  StoreResult<float>(result, 15.0f);
  return 0;
}

int32_t GetHighFrameRate(void*, void* result, void*) {
  StoreResult<float>(result, 240.0f);
  return 0;
}

int32_t SetTargetFrameRateMethod(void*, void*, void* arguments) {
  ARGUMENT_READER reader(arguments);
  KERNEL::SetTargetFrameRate(reader.Float());
  return 0;
}

int32_t GetTargetFrameRateMethod(void*, void* result, void*) {
  StoreResult<float>(result, KERNEL::GetTargetFrameRate());
  return 0;
}

int32_t IsUSModeMethod(void*, void* result, void*) {
  StoreBoolResult(result, KERNEL::IsUSMode());
  return 0;
}

// Unlike Nothing, this writes a result, so a caller that reads a bool gets a defined value.
int32_t False(void*, void* result, void*) {
  StoreBoolResult(result, false);
  return 0;
}

// Pass textResult for each callback that ends in StoreTextResult: it records the string type as
// the method's result, which marks the constructed string as one the caller has to release.
void AddMethod(KCOM::CLASS_DESCRIPTOR* descriptor, int32_t number, METHOD_CALLBACK callback,
               bool textResult = false) {
  auto* method = new METHOD_DESCRIPTOR();
  if (textResult) method->SetReturnType(nullptr, nullptr, GetStringType());
  descriptor->AddMethod(number, method, callback);
}

void InitKernelClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(Construct, Destruct);
  descriptor->SetUpdateCallback(LoopCallback);
  AddMethod(descriptor, KERNEL::METHOD_RUN_COMMAND_FILE, RunCommandFile);
  AddMethod(descriptor, KERNEL::METHOD_QUIT, QuitMethod);
  AddMethod(descriptor, KERNEL::METHOD_ADD_DATABASE, AddDatabase);
  AddMethod(descriptor, KERNEL::METHOD_EXECUTE_COMMAND, ExecuteCommandMethod);
  AddMethod(descriptor, KERNEL::METHOD_11, Nothing);
  AddMethod(descriptor, KERNEL::METHOD_SET_DISPLAY_MODE, SetDisplayModeMethod);
  AddMethod(descriptor, KERNEL::METHOD_13, Nothing);
  AddMethod(descriptor, KERNEL::METHOD_14, Nothing);
  AddMethod(descriptor, KERNEL::METHOD_GET_FRAME_DELTA, GetFrameDelta);
  AddMethod(descriptor, KERNEL::METHOD_GET_MOUSE, GetMouse);
  AddMethod(descriptor, KERNEL::METHOD_SET_MOUSE, SetMouse);
  AddMethod(descriptor, KERNEL::METHOD_SHOW_CURSOR, ShowCursor);
  AddMethod(descriptor, KERNEL::METHOD_PAUSE, Nothing);
  AddMethod(descriptor, KERNEL::METHOD_RESUME, Nothing);
  AddMethod(descriptor, KERNEL::METHOD_GET_PLATFORM, GetPlatform, true);
  AddMethod(descriptor, KERNEL::METHOD_GET_BIGFILE_LANGUAGE_COUNT, GetBigFileLanguageCount);
  AddMethod(descriptor, KERNEL::METHOD_GET_BIGFILE_LANGUAGE, GetBigFileLanguage, true);
  AddMethod(descriptor, KERNEL::METHOD_GET_LANGUAGE_CODE_COUNT, GetLanguageCodeCount);
  AddMethod(descriptor, KERNEL::METHOD_GET_LANGUAGE_CODE, GetLanguageCodeMethod, true);
  AddMethod(descriptor, KERNEL::METHOD_IS_CURSOR_VISIBLE, IsCursorVisible);
  AddMethod(descriptor, KERNEL::METHOD_ARE_READ_TASKS_QUEUED, AreReadTasksQueued);
  AddMethod(descriptor, KERNEL::METHOD_GET_LANGUAGE, GetLanguageMethod);
  AddMethod(descriptor, KERNEL::METHOD_GET_FURTHER_VALUE, GetFurtherValue);
  AddMethod(descriptor, KERNEL::METHOD_GET_LOW_FRAME_RATE, GetLowFrameRate);
  AddMethod(descriptor, KERNEL::METHOD_GET_HIGH_FRAME_RATE, GetHighFrameRate);
  AddMethod(descriptor, KERNEL::METHOD_32, Nothing);
  AddMethod(descriptor, KERNEL::METHOD_SET_TARGET_FRAME_RATE, SetTargetFrameRateMethod);
  AddMethod(descriptor, KERNEL::METHOD_GET_TARGET_FRAME_RATE, GetTargetFrameRateMethod);
  AddMethod(descriptor, KERNEL::METHOD_IS_US_MODE, IsUSModeMethod);
  AddMethod(descriptor, KERNEL::METHOD_36, False);
  // Pause and resume are the two numbers added above with Nothing, so pausing the kernel class
  // runs no code of its own here.
  descriptor->SetPauseMethods(KERNEL::METHOD_PAUSE, KERNEL::METHOD_RESUME, -1);
  RegisterGlobalVariable(KERNEL::CLASS_ID, VYN_STRING("KERNEL"), descriptor, nullptr);
}

// Initialising this constant creates the descriptor during static initialisation, without waiting
// for a first call to GetDescriptor.
KCOM::SINGLETON_DESCRIPTOR* const s_registered = KERNEL::GetDescriptor();

// The folder of the executable, with its final separator.
void ExecutableDirectory(VYN_STRING& directory) {
  char path[4096];
  OS::GetModuleFileName(path, sizeof(path));
  char* cut = nullptr;
  // Both separators count, and cut ends up just past the last one: "C:\game\run.exe" becomes
  // "C:\game\". A path without a separator gives an empty directory, which makes file names
  // relative to the current one.
  for (char* c = path; *c != '\0'; ++c)
    if (*c == '/' || *c == '\\') cut = c + 1;
  if (cut != nullptr) *cut = '\0';
  else path[0] = '\0';
  directory = path;
}

}  // namespace

// ---------------------------------------------------------------- life

bool KERNEL::StartServices() {
  LogMessage("%s", "");
  KCORE::TIME::Instance();
  TYPE_MANAGER::Instance();
  KSERV::KERNEL_TYPE_REGISTRY::Instance();
  CreateComHandlePool();
  // Warm the size-class pools of the strings.
  for (int32_t capacity = 8; capacity <= 512; capacity *= 2) {
    // Capacities 8, 16, 32 and so on to 512, seven in all. Each string is destroyed at the end of
    // its turn, before the next size is asked for.
    VYN_STRING warm(VYN_STRING::Reserved, capacity);
  }
  for (int32_t capacity = 4; capacity <= 256; capacity *= 2) {
    VYN_STRING_UNICODE warm(VYN_STRING_UNICODE::Reserved, capacity);
  }
  return true;
}

// The descriptor is made once and never deleted, so its address stays valid for static
// initialisers and for calls late in the shutdown.
KCOM::SINGLETON_DESCRIPTOR* KERNEL::GetDescriptor() {
  static auto* descriptor = new KCOM::SINGLETON_DESCRIPTOR(VYN_STRING("KERNEL"), CLASS_ID, nullptr,
                                                          static_cast<int32_t>(sizeof(KERNEL)), InitKernelClass,
                                                          VYN_STRING(), nullptr);
  return descriptor;
}

KERNEL* KERNEL::Instance() { return static_cast<KERNEL*>(GetDescriptor()->GetInstance()); }

KERNEL* KERNEL::GetInstancePointer() { return static_cast<KERNEL*>(GetDescriptor()->GetInstancePointer()); }

void KERNEL::DeleteInstance() { GetDescriptor()->DeleteInstance(); }

// Undoes StartServices and also releases the parsers and the timer manager that Init made, which
// Destruct leaves alone. The type manager goes last, after the registry that StartServices created
// on top of it.
bool KERNEL::Shutdown() {
  KCORE::TIME::Release();
  COMMAND_PARSER::DeleteInstance();
  FILE_PARSER::DeleteInstance();
  KSERV::KERNEL_TYPE_REGISTRY::Release();
  KCORE::TIMER_MANAGER::Release();
  DeleteTypeManager();
  return true;
}

// A kernel made again (a program's start, a test's) reports its pools again
// at its quit.
KERNEL::KERNEL() { s_poolsReported = false; }
KERNEL::~KERNEL() = default;

// Answers 1 when everything started and 0 when the display context or the timer failed. An early
// return undoes nothing: services made up to that point stay until Destruct or Shutdown removes
// them.
int32_t KERNEL::Init() {
  KCORE::TIME::Instance();
  KCORE::TIMER_MANAGER::Instance();
  COMMAND_PARSER::CreateInstance();
  FILE_PARSER::Instance();
  MATH::Instance();
  PROFILER::Init();
  MATH::InitRandomSeed();
  KSERV::SAVE_GAME_LINK::Get().CreateManager();

  // The command file runs before the flags are tested and before the context is created, so
  // settings its commands change still count for the steps below. For the same reason, its
  // commands cannot count on a display, input or sound made here.
  VYN_STRING commandFile;
  GetCommandFilePath(commandFile);
  FILE_PARSER::Instance()->Run(commandFile.GetBuffer());

  if (s_flags.TestMask(FLAG_CREATE_CONTEXT)) {
    KSERV::InstallDeviceContextFactory();
    if (!KSERV::CreateDisplayContext(m_displayMode)) return 0;
    // Used without a null test because CreateDisplayContext has just answered true; keep the two
    // together.
    KSERV::DISPLAY_CONTEXT* context = KSERV::GetDisplayContext();
    context->SetWindowPosition(KSERV::DISPLAY_CONTEXT::WINDOW_X, KSERV::DISPLAY_CONTEXT::WINDOW_Y);
    context->SetWindowSize(KSERV::DISPLAY_CONTEXT::WINDOW_WIDTH, KSERV::DISPLAY_CONTEXT::WINDOW_HEIGHT);
  }

  KSERV::INPUT::Instance();
  SOUND_SERVICE::Instance();

  if (!KCORE::TIMER_MANAGER::Instance()->Init()) {
    ReportFailure("KERNEL::Init : the multimedia timer did not start");
    return 0;
  }
  // The flag governs only the devices. The INPUT object itself is made above in any case, and the
  // devices stay uninitialised when the timer failed.
  if (s_flags.TestMask(FLAG_INIT_INPUT_DEVICES)) KSERV::INPUT::Instance()->Init();
  return 1;
}

void KERNEL::Loop() {
  if (IsDisplayWindowClosed()) {
    // The rest of the frame still runs; the quit message ends the loop.
    ReportPoolsAtQuit();
    // Posted again on each further frame while the window stays closed; ReportPoolsAtQuit writes
    // its report only the first time.
    PLATFORM::PostQuitMessage(1);
  }
  if (KSERV::INPUT* input = KSERV::INPUT::GetInstancePointer()) input->Update();
  if (KCORE::TIME* time = KCORE::TIME::Instance()) time->Update();
  FILES_MANAGER::Update();
  if (SOUND_SERVICE* sound = SOUND_SERVICE::GetInstancePointer()) sound->Update();
  KSERV::SAVE_GAME_LINK::Get().Step();
  // Script timers that expired on the timer thread run their events here.
  KSERV::TIMER::DispatchDueTimers();
}

// Puts the value into the first free slot of a table that does not grow. 0 marks a free slot and
// so cannot be stored. With slots 5, 0, 7, adding 9 gives 5, 9, 7. A full table answers false, and
// a value already present takes a second slot.
bool KERNEL::AddValue(int32_t value) {
  if (value == 0) return false;
  for (int32_t& slot : m_values) {
    if (slot == 0) {
      slot = value;
      ++m_valueCount;
      return true;
    }
  }
  return false;
}

// Frees the first slot holding the value and moves no others, so positions stay stable. A value
// added twice has to be removed twice. The count changes only together with a slot, in step with
// AddValue.
bool KERNEL::RemoveValue(int32_t value) {
  if (value == 0) return false;
  for (int32_t& slot : m_values) {
    if (slot == value) {
      slot = 0;
      --m_valueCount;
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------- frame

void KERNEL::BeginFrame() {
  // Skipped without a target rate. If a rate is set after this point in a frame, LimitFrameRate
  // measures from an older start, finds more time elapsed and waits less or not at all until the
  // next BeginFrame.
  if (s_targetFrameRate != 0.0f) s_frameStartTime = Now();
}

void KERNEL::LimitFrameRate() {
  if (s_targetFrameRate == 0.0f) return;
  // Milliseconds per frame: a rate of 60 gives about 16.67, a rate of 240 about 4.17.
  const float period = 1000.0f / s_targetFrameRate;
  // SetTargetFrameRate takes any number, including one from a script. A negative rate gives a
  // negative period and an infinite one gives 0; written as a negated comparison, the test also
  // catches NaN.
  if (!(period > 0.0f)) return;
  // The time is read again after each sleep, because a sleep may end early. At 60 per second, a
  // frame that took 10 ms asks for about 6.67 ms; if it wakes at 15 ms, it asks for another 1.67.
  for (float elapsed = Now() - s_frameStartTime; elapsed < period; elapsed = Now() - s_frameStartTime) {
    if (KCORE::TIME* time = KCORE::TIME::Instance()) time->SleepFor(period - elapsed);
  }
}

// 0, the starting value, turns the limiter off. Nothing is checked here; LimitFrameRate ignores
// values that give no positive period.
void KERNEL::SetTargetFrameRate(float rate) { s_targetFrameRate = rate; }
float KERNEL::GetTargetFrameRate() { return s_targetFrameRate; }
float KERNEL::GetFrameStartTime() { return s_frameStartTime; }

void KERNEL::Quit() {
  ReportPoolsAtQuit();
  PLATFORM::PostQuitMessage(1);
}

// Each way of quitting comes through here, and the flag lets only the first one write the report
// until a new kernel is constructed.
void KERNEL::ReportPoolsAtQuit() {
  if (s_poolsReported) return;
  s_poolsReported = true;
  MEM_POOL_HEADER::DumpAll();
}

// ---------------------------------------------------------------- commands and logs

bool KERNEL::ExecuteCommand(const char* format, ...) {
  // The text is a printf format, so a literal percent sign in a command must be doubled.
  if (format == nullptr) return false;
  char line[COMMAND_BUFFER_SIZE];
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(line, sizeof(line), format, arguments);
  va_end(arguments);
  // vsnprintf returns the length the whole text needs, without its terminator, so a value equal to
  // the buffer size already means that one character was cut. Such a command is refused rather
  // than run shortened; a negative length is a formatting error.
  if (length < 0 || length >= COMMAND_BUFFER_SIZE) {
    LogWarning("KERNEL::ExecuteCommand : a command of %d characters or more is refused", COMMAND_BUFFER_SIZE);
    return false;
  }
  return COMMAND_PARSER::CreateInstance()->ExecuteLine(line);
}

void KERNEL::OpenLogFile(const char* path) {
  // The former output is deleted before the new one is made, so the same path can be opened again.
  // Deleting null on the first call does nothing.
  delete s_logOutput;
  s_logOutput = new KSERV::LOG_OUTPUT(path);
  OS::SetLogOutputActive(true);
}

// May be called when no log is open, as Destruct does. The pointer is cleared so that
// IsLogFileOpen and a later OpenLogFile see no stale output.
void KERNEL::CloseLogFile() {
  if (s_logOutput == nullptr) return;
  delete s_logOutput;
  s_logOutput = nullptr;
  OS::SetLogOutputActive(false);
}

bool KERNEL::IsLogFileOpen() { return s_logOutput != nullptr; }

void KERNEL::SetCommandFileDirectory(const char* directory) {
  // Null is stored as the empty text, which GetCommandFilePath takes to mean the executable's
  // folder.
  CommandFileDirectory() = directory != nullptr ? directory : "";
}

void KERNEL::GetCommandFilePath(VYN_STRING& path) {
  // A copy, so that the separator added below does not change the stored directory.
  VYN_STRING directory = CommandFileDirectory();
  if (directory.IsEmpty()) {
    ExecutableDirectory(directory);
  } else {
    // The index is valid because the empty directory was handled above. "data" becomes "data/",
    // while "data/" and "data\" stay as they are; ExecutableDirectory needs no such step, as it
    // keeps its final separator.
    const char last = directory[directory.GetSize() - 1];
    if (last != '/' && last != '\\') directory += "/";
  }
  path = directory;
  path += COMMAND_FILE_NAME;
}

// ---------------------------------------------------------------- versions and the system

void KERNEL::GetVersionText(VYN_STRING& text) {
  char name[256];
  OS::GetExecutableName(name, sizeof(name));
  char buffer[512];
  // The three parts are joined by single spaces; a text longer than 511 characters is cut to fit
  // and still terminated.
  std::snprintf(buffer, sizeof(buffer), "%s %s %s", name, VERSION, BUILD_TAG);
  text = buffer;
}

// Asks nothing of the system: the value is already true from the start, so IsWindowsNT answers the
// same before and after this call.
void KERNEL::CheckOsVersion() { s_windowsNT = true; }
bool KERNEL::IsWindowsNT() { return s_windowsNT; }

// ---------------------------------------------------------------- switches

void KERNEL::SetUSMode(bool on) { s_usMode = on; }
bool KERNEL::IsUSMode() { return s_usMode; }
// Hands out the flags themselves, not a copy: a change through the reference takes effect at once,
// for Init as well if it has not tested them yet.
KERNEL_FLAG_WORD& KERNEL::GetFlags() { return s_flags; }

void KERNEL::SetCreateContext(bool on) {
  // Only Init acts on this bit, so a change after the kernel is made neither opens nor closes a
  // display context.
  on ? s_flags.SetBits(FLAG_CREATE_CONTEXT) : s_flags.ClearBits(FLAG_CREATE_CONTEXT);
}
bool KERNEL::IsCreateContext() { return s_flags.TestMask(FLAG_CREATE_CONTEXT); }
void KERNEL::SetSecondFlag(bool on) { on ? s_flags.SetBits(FLAG_SECOND) : s_flags.ClearBits(FLAG_SECOND); }
bool KERNEL::IsSecondFlag() { return s_flags.TestMask(FLAG_SECOND); }
void KERNEL::SetInitInputDevices(bool on) {
  // As with the context flag, this counts only until Init has tested it; clearing it later does
  // not shut the devices down.
  on ? s_flags.SetBits(FLAG_INIT_INPUT_DEVICES) : s_flags.ClearBits(FLAG_INIT_INPUT_DEVICES);
}
bool KERNEL::IsInitInputDevices() { return s_flags.TestMask(FLAG_INIT_INPUT_DEVICES); }

// ---------------------------------------------------------------- accessors

COMMAND_PARSER* KERNEL::GetCommandParser() { return COMMAND_PARSER::Instance(); }
FILE_PARSER* KERNEL::GetFileParser() { return FILE_PARSER::Instance(); }

bool KERNEL::IsDisplayWindowClosed() {
  KSERV::DISPLAY_CONTEXT* context = KSERV::GetDisplayContext();
  // Without a display context the answer is false, so a kernel running without a window does not
  // quit by this way.
  return context != nullptr && context->IsWindowClosed();
}

}  // namespace VYN

VYN_COMPILATION_INFO("KernelServ");
