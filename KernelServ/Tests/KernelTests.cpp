/*
 * Checks the kernel object through its whole life: the services it starts, the work of a frame,
 * quitting, its script methods, the log file, command files and the frame-rate limiter. In the
 * Kernel fixture the fakes and the time source write named events into SHELL_RECORDER, so one list
 * comparison proves an order of calls. Command lines reach a small singleton registered here,
 * whose method 7 stores its number in Commands(). The FrameLimiter fixture works without a kernel
 * instance, on the static frame methods alone. Settings such as the target rate belong to the
 * class and outlast an instance, so the fixtures set them back after each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/ExecStack.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCom/Sources/ComBasis/ModuleAbc.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCom/Sources/Database/BigFile.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Math/CpuFeatures.h"
#include "KernelCore/Sources/Memory/MemPoolHeader.h"
#include "KernelCore/Sources/Time/Time.h"
#include "KernelCore/Sources/Timer/TimerManager.h"
#include "KernelCore/Sources/Tools/Random.h"
#include "KernelServ/Sources/CommandParser/CommandParser.h"
#include "KernelServ/Sources/GenericDisplay/DisplayContext.h"
#include "KernelServ/Sources/Hardware/HardwareConfig.h"
#include "KernelServ/Sources/Input/InputObservers.h"
#include "KernelServ/Sources/KernelModule/KernelModule.h"
#include "KernelServ/Sources/SpeechRecognition/SpeechData.h"
#include "KernelServ/Sources/SpeechRecognition/SpeechEngine.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/Kernel.h"
#include "KernelServ/Sources/Localization/LocalizationContainer.h"
#include "KernelServ/Sources/SaveGame/SaveGame.h"
#include "KernelServ/Sources/SaveGame/SaveGameManager.h"
#include "KernelServ/Tests/ServTestSupport.h"
#include "Platform/Sources/App/Messages.h"
#include "TestKit/Sources/ShellFakes.h"
#include "TestKit/Sources/SteppingTime.h"
#include "TestKit/Sources/ScriptMemoryBlock.h"

namespace VYN {
namespace {

using TEST::SHELL_RECORDER;

// A time source that records its frame steps among the other events.
class RECORDING_TIME : public KCORE::TIME {
 public:
  float GetTime() const override { return m_now; }
  // Recording under a name puts the frame step in the same list as the services' events, which is
  // how its place between input and sound is checked.
  void UpdateCurrentTime() override {
    SHELL_RECORDER::Record("time.Update");
    SetCurrentTime(m_now);
  }
  // Stands still until a test changes it; reading it does not move it on.
  float m_now = 100.0f;
};

// A singleton whose method 7 the command file calls.
std::vector<int32_t>& Commands() {
  static std::vector<int32_t> values;
  return values;
}

// Takes its int from the raw argument block through the reader; appending keeps the order in which
// the commands ran.
int32_t StoreCommand(void*, void*, void* arguments) {
  KSERV::ARGUMENT_READER reader(arguments);
  Commands().push_back(reader.Int());
  return 0;
}

// Serves as both constructor and destructor of the target, which has no state of its own to set up
// or release.
int32_t KernelNothing(void*, void*, void*) { return 0; }

// The number 7 has to match the one given to DeclareMethod below, which ties the name Store to it.
void InitCommandTarget(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(KernelNothing, KernelNothing);
  descriptor->AddMethod(7, new METHOD_DESCRIPTOR(), StoreCommand);
}

// The static is initialised by the first call only, so class id 3921 is registered once per
// process however many tests ask for it.
void DeclareCommandTarget() {
  static KCOM::SINGLETON_DESCRIPTOR* target = [] {
    auto* d = new KCOM::SINGLETON_DESCRIPTOR(VYN_STRING("KERNEL_TEST_TARGET"), 3921, nullptr, 4, InitCommandTarget,
                                             VYN_STRING(), nullptr);
    d->Init();
    COMMAND_PARSER::DeclareMethod(d, "Store", 7, {KCOM::CLASS_ID_INT_TYPE});
    return d;
  }();
  (void)target;
}

// The kernel over recording fakes, a recording time source, a timer without
// thread and a command-file folder of its own.
class Kernel : public ::testing::Test {
 protected:
  // All that the kernel picks up while it starts has to be in place before Start: the fakes, the
  // time source, the timer without a thread and the folder in which it looks for config.txt.
  void SetUp() override {
    TEST::InitClassesOnce();
    DeclareCommandTarget();
    Commands().clear();
    TEST::InstallShellFakes();
    m_time = new RECORDING_TIME();
    KCORE::TIME::SetInstance(m_time);
    KCORE::TIMER_MANAGER::Instance()->InitManual();
    KERNEL::SetCommandFileDirectory(m_dir.Path().c_str());
  }

  // Some tests never make a kernel, hence the check before the deletion. The folder, the target
  // rate and the context flag are static and would otherwise carry over into the next test.
  void TearDown() override {
    if (KERNEL::GetInstancePointer() != nullptr) KERNEL::DeleteInstance();
    KERNEL::Shutdown();
    KERNEL::SetCommandFileDirectory(nullptr);
    KERNEL::SetTargetFrameRate(0.0f);
    KERNEL::SetCreateContext(true);
    // Quit messages that a test posted would otherwise be the first thing the next test finds in
    // the queue.
    PLATFORM::DiscardMessages();
    TEST::UninstallShellFakes();
  }

  // Making the instance is what starts the services, so a test writes its files and sets its flags
  // before this call.
  KERNEL* Start() {
    KERNEL* kernel = KERNEL::Instance();
    // Fetches the time source in force after start-up, so that m_time is the object the kernel
    // really reads.
    m_time = static_cast<RECORDING_TIME*>(KCORE::TIME::Instance());
    return kernel;
  }

  // Calls a method the way a script does, through the descriptor. T must be trivially copyable and
  // at most 16 bytes long, the size of the result buffer. The buffer starts zeroed, so a method
  // that writes no answer reads back as 0.
  template <typename T>
  T Call(int32_t method, EXEC_STACK* arguments = nullptr) {
    alignas(16) uint8_t result[16] = {};
    KERNEL::GetDescriptor()->CallMethod(method, KERNEL::GetInstancePointer(), result,
                                        arguments != nullptr ? arguments->GetData() : nullptr);
    T value;
    std::memcpy(&value, result, sizeof(T));
    return value;
  }

  // For methods that answer with a text only. The method constructs a VYN_STRING in the raw
  // buffer, so the string has to be destroyed by hand here, after its characters have been copied
  // out. With a method that returns no string the destructor would run on unset memory.
  std::string CallText(int32_t method, EXEC_STACK* arguments = nullptr) {
    alignas(VYN_STRING) uint8_t result[sizeof(VYN_STRING)];
    KERNEL::GetDescriptor()->CallMethod(method, KERNEL::GetInstancePointer(), result,
                                        arguments != nullptr ? arguments->GetData() : nullptr);
    auto* text = reinterpret_cast<VYN_STRING*>(result);
    std::string copy = text->GetBuffer();
    text->~VYN_STRING();
    return copy;
  }

  TEST::TEMP_DIR m_dir;
  TEST::LOG_CAPTURE m_log;
  RECORDING_TIME* m_time = nullptr;
};

TEST_F(Kernel, InitStartsTheServicesInOrder) {
  // The kernel runs config.txt while it starts, so the file must exist before Start; the 77 in
  // Commands() shows that the line was carried out.
  m_dir.Write("config.txt", "KERNEL_TEST_TARGET:k.Store(77)\r\n");
  Start();
  EXPECT_EQ(SHELL_RECORDER::Events(),
            (std::vector<std::string>{"save.CreateManager", "display.Open 0", "input.Start"}));
  EXPECT_EQ(Commands(), (std::vector<int32_t>{77}));
  // The display window at (20, 20) with a 640 x 480 client area.
  KSERV::DISPLAY_CONTEXT* context = KSERV::GetDisplayContext();
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->GetClientLeft(), 20);
  EXPECT_EQ(context->GetClientTop(), 20);
  EXPECT_EQ(context->GetClientWidth(), 640);
  EXPECT_EQ(context->GetClientHeight(), 480);
  // The first module of every frame.
  ASSERT_GE(GetUpdateModuleCount(), 1);
  EXPECT_EQ(GetUpdateModule(0)->descriptor, KERNEL::GetDescriptor());
  EXPECT_EQ(GetUpdateModulePriority(0), 1000);
}

// Start-up seeds the engine's generator from the time source once and logs
// the processor's features once.
TEST_F(Kernel, InitLogsTheProcessorOnceAndSeedsFromTheTime) {
  // The fraction is cut off, which makes the seed 1234.
  m_time->m_now = 1234.75f;
  Start();
  // These match the start of a freshly seeded sequence only if nothing else drew a number between
  // the seeding and this line.
  const int32_t drawn[] = {VYN::rand(), VYN::rand()};
  VYN::srand(1234);
  EXPECT_EQ(VYN::rand(), drawn[0]);
  EXPECT_EQ(VYN::rand(), drawn[1]);
  // What is expected depends on the processor running the test: one line for a feature it has,
  // none for one it lacks.
  const uint32_t features = QueryCpuFeatures();
  auto lines = [&](const std::string& text) {
    // Counts the matching lines instead of looking for one, so that a feature logged twice fails
    // the test.
    return std::count_if(m_log.Texts().begin(), m_log.Texts().end(),
                         [&](const std::string& line) { return line.find(text) != std::string::npos; });
  };
  EXPECT_EQ(lines("MMX detected!"), (features & CPU_FEATURE_MMX) != 0 ? 1 : 0);
  EXPECT_EQ(lines("SSE detected!"), (features & CPU_FEATURE_SSE) != 0 ? 1 : 0);
}

TEST_F(Kernel, ADisplayThatDoesNotOpenStopsInitBeforeInputAndSound) {
  // The switch is static on the fake, so it is set back right after the one start that should
  // fail.
  TEST::FAKE_DISPLAY_CONTEXT::SetOpenFails(true);
  Start();
  TEST::FAKE_DISPLAY_CONTEXT::SetOpenFails(false);
  EXPECT_EQ(KSERV::GetDisplayContext(), nullptr);
  // The display opens before input and sound are started, so its failure leaves both of them
  // unmade.
  EXPECT_FALSE(SHELL_RECORDER::Contains("input.Start"));
  EXPECT_EQ(KSERV::INPUT::GetInstancePointer(), nullptr);
  EXPECT_EQ(SOUND_SERVICE::GetInstancePointer(), nullptr);
}

TEST_F(Kernel, LoopRunsTheFrameWorkInOrder) {
  Start();
  // Drops the start-up events, so that the list holds exactly one frame.
  SHELL_RECORDER::Clear();
  KERNEL::GetInstancePointer()->Loop();
  EXPECT_EQ(SHELL_RECORDER::Events(),
            (std::vector<std::string>{"input.Poll", "time.Update", "sound.Update", "save.Step"}));
  // Through the frame list as well.
  SHELL_RECORDER::Clear();
  UpdateModules();
  EXPECT_EQ(SHELL_RECORDER::Events().front(), "input.Poll");
}

TEST_F(Kernel, AClosedDisplayWindowQuitsAndTheFrameStillRuns) {
  Start();
  KSERV::DISPLAY_CONTEXT* context = KSERV::GetDisplayContext();
  ASSERT_NE(context, nullptr);
  // Clears what start-up left in the queue, so that the message peeked below can only come from
  // the closing.
  PLATFORM::DiscardMessages();
  // The close button: the window procedure sees WM_CLOSE.
  context->GetDisplayWindow()->SendMessage(PLATFORM::WM_CLOSE);
  // WM_CLOSE leaves its mark in a flag of the class; the test then runs one frame before it looks
  // for the quit message.
  ASSERT_TRUE(KERNEL::IsDisplayWindowClosed());
  SHELL_RECORDER::Clear();
  KERNEL::GetInstancePointer()->Loop();
  PLATFORM::MESSAGE message;
  ASSERT_TRUE(PLATFORM::PeekMessage(&message, false));
  EXPECT_EQ(message.message, PLATFORM::WM_QUIT);
  EXPECT_EQ(message.wParam, 1u);
  // All four steps are still there: quitting does not cut the frame short.
  EXPECT_EQ(SHELL_RECORDER::Events(),
            (std::vector<std::string>{"input.Poll", "time.Update", "sound.Update", "save.Step"}));
}

TEST_F(Kernel, TheQuitMethodPostsTheQuitMessageWithCodeOne) {
  Start();
  PLATFORM::DiscardMessages();
  // The answer is ignored; what counts is the message left in the queue.
  Call<int32_t>(KERNEL::METHOD_QUIT);
  PLATFORM::MESSAGE message;
  ASSERT_TRUE(PLATFORM::PeekMessage(&message, false));
  EXPECT_EQ(message.message, PLATFORM::WM_QUIT);
  EXPECT_EQ(message.wParam, 1u);
}

// The memory pools' report is written once in a kernel's life, whatever
// quits and however often: the script's quit method, Quit, the window
// closed after them; a kernel made again reports again.
TEST_F(Kernel, TheMemoryPoolsAreReportedOnceWhateverQuits) {
  // rfind with position 0 can match only at the start of a line, so a line that merely mentions
  // the prefix is not counted.
  auto poolLines = [this] {
    return std::count_if(m_log.Texts().begin(), m_log.Texts().end(),
                         [](const std::string& text) { return text.rfind("MEM_POOL_HEADER File : ", 0) == 0; });
  };
  Start();
  // Taken after start-up, so that only lines written from here on are compared.
  const auto before = poolLines();
  Call<int32_t>(KERNEL::METHOD_QUIT);
  KERNEL::Quit();
  KSERV::DISPLAY_CONTEXT* context = KSERV::GetDisplayContext();
  ASSERT_NE(context, nullptr);
  context->GetDisplayWindow()->SendMessage(PLATFORM::WM_CLOSE);
  KERNEL::GetInstancePointer()->Loop();
  // The fourth request for a report, after the script's method, Quit and the closed window.
  KERNEL::ReportPoolsAtQuit();
  const auto quits = poolLines() - before;
  // One report, as long as the report itself.
  MEM_POOL_HEADER::DumpAll();
  // A report has as many lines as the pools need, so its length is measured and not assumed. If
  // one report takes 5 lines, the four requests together must have written 5 and not 20.
  const auto report = poolLines() - before - quits;
  EXPECT_GT(report, 0);
  EXPECT_EQ(quits, report);
  // A new instance may report again, and its two Quits must again add the lines of a single
  // report.
  KERNEL::DeleteInstance();
  Start();
  const auto again = poolLines();
  KERNEL::Quit();
  KERNEL::Quit();
  EXPECT_EQ(poolLines() - again, report);
  PLATFORM::DiscardMessages();
}

TEST_F(Kernel, DestructionReleasesTheServices) {
  Start();
  // The kernel does not start this engine itself, yet it has to delete one that was made in the
  // meantime.
  ASSERT_NE(KSERV::SPEECH_ENGINE::Instance(), nullptr);  // as a script makes it
  SHELL_RECORDER::Clear();
  KERNEL::DeleteInstance();
  // This is not simply the start order reversed: the save manager is made before the display opens
  // and still goes before it, so the display is released last.
  EXPECT_EQ(SHELL_RECORDER::Events(),
            (std::vector<std::string>{"input.Delete", "sound.Destroy", "save.DeleteManager", "display.Release"}));
  EXPECT_FALSE(RENDER_MANAGER::IsCreated());
  EXPECT_EQ(KSERV::SPEECH_ENGINE::GetInstancePointer(), nullptr);
  // The kernel takes itself off the frame list, so a later pass over the modules cannot reach the
  // deleted object.
  EXPECT_EQ(GetUpdateModuleCount(), 0);
}

TEST_F(Kernel, ScriptMethodsAnswerTheirValues) {
  Start();
  EXPECT_EQ(Call<int32_t>(KERNEL::METHOD_GET_LANGUAGE_CODE_COUNT), 7);
  EXPECT_EQ(Call<float>(KERNEL::METHOD_GET_LOW_FRAME_RATE), 15.0f);
  EXPECT_EQ(Call<float>(KERNEL::METHOD_GET_HIGH_FRAME_RATE), 240.0f);
  EXPECT_EQ(Call<uint8_t>(KERNEL::METHOD_36), 0);
  EXPECT_EQ(Call<int32_t>(KERNEL::METHOD_GET_FURTHER_VALUE), 0);
  EXPECT_EQ(CallText(KERNEL::METHOD_GET_PLATFORM), "PC");
  // Indexes 0 to 6 name the seven languages. 7 is one past the end and -1 lies below the start,
  // and both give an empty text.
  const char* codes[] = {"FRA", "ENG", "GER", "ITA", "SPA", "JAP", "UK", "", ""};
  const int32_t indexes[] = {0, 1, 2, 3, 4, 5, 6, 7, -1};
  for (int i = 0; i < 9; ++i) {
    // Made anew for each call, so that the method finds just this one index among its arguments.
    EXEC_STACK arguments;
    arguments.PushInt(indexes[i]);
    EXPECT_EQ(CallText(KERNEL::METHOD_GET_LANGUAGE_CODE, &arguments), codes[i]);
  }
  EXEC_STACK rate;
  rate.PushFloat(25.0f);
  Call<int32_t>(KERNEL::METHOD_SET_TARGET_FRAME_RATE, &rate);
  EXPECT_EQ(Call<float>(KERNEL::METHOD_GET_TARGET_FRAME_RATE), 25.0f);
  KERNEL::SetUSMode(false);
  // Yes-or-no answers are read as the first byte of the result buffer.
  EXPECT_EQ(Call<uint8_t>(KERNEL::METHOD_IS_US_MODE), 0);
  KERNEL::SetUSMode(true);
  EXPECT_EQ(Call<uint8_t>(KERNEL::METHOD_IS_US_MODE), 1);
  EXEC_STACK mode;
  mode.PushInt(3);
  Call<int32_t>(KERNEL::METHOD_SET_DISPLAY_MODE, &mode);
  EXPECT_EQ(KERNEL::GetInstancePointer()->GetDisplayMode(), 3);
  EXEC_STACK hide;
  hide.PushBool(false);
  Call<int32_t>(KERNEL::METHOD_SHOW_CURSOR, &hide);
  EXPECT_EQ(Call<uint8_t>(KERNEL::METHOD_IS_CURSOR_VISIBLE), 0);
}

// A main database whose big file was built for some languages.
class LANGUAGE_DATABASE : public DATABASE {
 public:
  // Languages is a set of bits in which bit n stands for language code n. The object makes itself
  // the main database here and withdraws in its destructor, so its scope decides how long the
  // kernel sees it.
  explicit LANGUAGE_DATABASE(int32_t languages) : DATABASE(VYN_STRING("LangBank"), KIND_FILE), m_bigFile("LangBank") {
    m_bigFile.SetLanguages(languages);
    SetMainDatabase(this);
  }
  ~LANGUAGE_DATABASE() override { SetMainDatabase(nullptr); }
  // Points into this object, so the handler is valid only as long as the database lives.
  BIG_FILE* GetHandler() override { return &m_bigFile; }

 private:
  BIG_FILE m_bigFile;
};

TEST_F(Kernel, LanguagesOfTheMainBigFile) {
  Start();
  EXEC_STACK first;
  first.PushInt(0);
  // With no main database the methods answer 0 and an empty text instead of failing.
  EXPECT_EQ(Call<int32_t>(KERNEL::METHOD_GET_BIGFILE_LANGUAGE_COUNT), 0);
  EXPECT_EQ(CallText(KERNEL::METHOD_GET_BIGFILE_LANGUAGE, &first), "");
  {
    // The value is 1 + 4 = 5, two bits set, hence a count of two. The index counts only the
    // languages present: index 1 gives GER although its own code number is 2.
    LANGUAGE_DATABASE database((1 << 0) | (1 << 2));  // FRA and GER
    EXPECT_EQ(Call<int32_t>(KERNEL::METHOD_GET_BIGFILE_LANGUAGE_COUNT), 2);
    const char* expected[] = {"FRA", "GER", "", ""};
    const int32_t indexes[] = {0, 1, 2, -1};
    for (int i = 0; i < 4; ++i) {
      EXEC_STACK arguments;
      arguments.PushInt(indexes[i]);
      EXPECT_EQ(CallText(KERNEL::METHOD_GET_BIGFILE_LANGUAGE, &arguments), expected[i]) << indexes[i];
    }
  }
}

TEST_F(Kernel, CursorThroughTwoReferences) {
  Start();
  EXEC_STACK place;
  place.PushInt(33);
  place.PushInt(44);
  Call<int32_t>(KERNEL::METHOD_SET_MOUSE, &place);
  // Script references are 4-byte addresses of engine memory.
  auto* x = new int32_t(-1);
  auto* y = new int32_t(-1);
  const TEST::SCRIPT_MEMORY_BLOCK scriptX(*x), scriptY(*y);
  EXEC_STACK read;
  read.PushIntPointer(x);
  read.PushIntPointer(y);
  RENDER_CONTEXT::SetApplicationActiveFlag(true);
  Call<int32_t>(KERNEL::METHOD_GET_MOUSE, &read);
  // The expected place is asked of the OS layer and not taken from 33 and 44, so the test compares
  // two readings of the same cursor.
  int32_t expectedX = 0, expectedY = 0;
  OS::GetMousePosition(&expectedX, &expectedY);
  EXPECT_EQ(*x, expectedX);
  EXPECT_EQ(*y, expectedY);
  // The ints started at -1, so another value proves that the method wrote through the reference.
  EXPECT_NE(*x, -1);
  delete x;
  delete y;
}

TEST_F(Kernel, ExecuteCommandRunsAFormattedLineWithinItsBuffer) {
  Start();
  EXPECT_TRUE(KERNEL::ExecuteCommand("KERNEL_TEST_TARGET:k.Store(%d)", 5));
  EXPECT_EQ(Commands(), (std::vector<int32_t>{5}));
  // 3000 characters do not fit the line buffer. The call then answers false, leaves a log line
  // with its name and runs nothing, so the count of commands stays at 1.
  const std::string huge(3000, 'x');
  EXPECT_FALSE(KERNEL::ExecuteCommand("KERNEL_TEST_TARGET:k.Store(%s)", huge.c_str()));
  EXPECT_EQ(Commands().size(), 1u);
  EXPECT_TRUE(m_log.Contains("KERNEL::ExecuteCommand"));
  // Method 10 takes its text literally.
  VYN_STRING line("KERNEL_TEST_TARGET:k.Store(6)");
  EXEC_STACK arguments;
  arguments.PushString(line);
  EXPECT_EQ(Call<uint8_t>(KERNEL::METHOD_EXECUTE_COMMAND, &arguments), 1);
  EXPECT_EQ(Commands().back(), 6);
}

TEST_F(Kernel, ValueSlotsFillAndFreeAgain) {
  KERNEL* kernel = Start();
  // Values start at 1 because 0 is refused, as the last check shows. Value i lands in slot i - 1,
  // and with all slots filled a further value is turned away.
  for (int32_t i = 1; i <= KERNEL::VALUE_SLOTS; ++i) ASSERT_TRUE(kernel->AddValue(i));
  EXPECT_FALSE(kernel->AddValue(999));
  // Value 128 sits in slot 127. Removing it opens a gap there, and the next value added fills that
  // gap, so slot 127 then holds 999.
  EXPECT_TRUE(kernel->RemoveValue(128));
  EXPECT_EQ(kernel->GetValueCount(), KERNEL::VALUE_SLOTS - 1);
  EXPECT_TRUE(kernel->AddValue(999));
  EXPECT_EQ(kernel->GetValue(127), 999);
  EXPECT_FALSE(kernel->RemoveValue(12345));
  EXPECT_FALSE(kernel->AddValue(0));
}

TEST_F(Kernel, WithoutTheContextFlagNoDisplayIsMade) {
  KERNEL::SetCreateContext(false);
  Start();
  EXPECT_EQ(KSERV::GetDisplayContext(), nullptr);
  // A window that was never made does not count as closed, so a kernel without a display does not
  // quit for that reason.
  EXPECT_FALSE(KERNEL::IsDisplayWindowClosed());
  // A display left out on purpose does not stop the start-up, unlike one that fails to open.
  EXPECT_TRUE(SHELL_RECORDER::Contains("input.Start"));
}

TEST_F(Kernel, LogFileReceivesEveryLogLine) {
  Start();
  const std::string path = m_dir.File("game.log");
  KERNEL::OpenLogFile(path.c_str());
  ASSERT_TRUE(KERNEL::IsLogFileOpen());
  // An open log file counts as an active log output.
  EXPECT_TRUE(OS::IsLogOutputActive());
  LogMessage("first %d", 1);
  LogWarning("second");
  KERNEL::CloseLogFile();
  EXPECT_FALSE(KERNEL::IsLogFileOpen());
  // In the file each line ends in CR LF, and a warning carries its prefix.
  EXPECT_EQ(m_dir.Read("game.log"), "first 1\r\n[WARNING] : second\r\n");
  // After the closing a message no longer reaches the file, so its content stays as it was.
  LogMessage("after");
  EXPECT_EQ(m_dir.Read("game.log"), "first 1\r\n[WARNING] : second\r\n");
}

TEST_F(Kernel, ALogFileInAMissingFolderIsReportedAndLoggingGoesOn) {
  Start();
  const std::string path = m_dir.File("no/such/folder/game.log");
  // Taken before the attempt, because an open that fails must not leave an output behind.
  const int32_t sinks = GetOutputCount();
  KERNEL::OpenLogFile(path.c_str());
  EXPECT_EQ(m_log.Failures(), 1);
  EXPECT_EQ(GetOutputCount(), sinks);
  LogMessage("still logged");
  EXPECT_TRUE(m_log.Contains("still logged"));
  // No file is open at this point, so closing has to cope with having nothing to close.
  KERNEL::CloseLogFile();
}

TEST_F(Kernel, VersionText) {
  VYN_STRING text;
  // The text is made without a kernel instance, so the test does without Start.
  KERNEL::GetVersionText(text);
  EXPECT_STREQ(text.GetBuffer(), "KernelServTests 4.3.15 SP115");
}

TEST_F(Kernel, ClassIdsOfTheKernelServicesResolveDirectly) {
  static KSERV::KERNEL_MODULE module;
  TEST::InitClassesOnce();
  InitAllClassDescriptors();
  EXPECT_EQ(KCOM::GetClassIdTableEntry(1000), KERNEL::GetDescriptor());
  EXPECT_NE(KCOM::GetClassIdTableEntry(1001), nullptr);
  EXPECT_NE(KCOM::GetClassIdTableEntry(1004), nullptr);
  EXPECT_EQ(KCOM::GetClassIdTableEntry(1008), SAVE_GAME_MANAGER::GetDescriptor());
  EXPECT_EQ(KCOM::GetClassIdTableEntry(1019),
            static_cast<KCOM::CLASS_DESCRIPTOR*>(KSERV::HARDWARE_CONFIG::GetDescriptor()));
  EXPECT_EQ(KCOM::GetClassIdTableEntry(1006), static_cast<KCOM::CLASS_DESCRIPTOR*>(KSERV::DEVICE_OBSERVER::GetDescriptor()));
  EXPECT_EQ(KCOM::GetClassIdTableEntry(1013), KSERV::SPEECH_ENGINE::GetDescriptor());
  EXPECT_EQ(KCOM::GetClassIdTableEntry(1015), static_cast<KCOM::CLASS_DESCRIPTOR*>(KSERV::SPEECH_DATA::GetDescriptor()));
  EXPECT_EQ(KCOM::GetClassIdTableEntry(1016),
            static_cast<KCOM::CLASS_DESCRIPTOR*>(KSERV::LOCALIZATION_CONTAINER::GetDescriptor()));
  EXPECT_EQ(KCOM::GetClassIdTableEntry(1018), static_cast<KCOM::CLASS_DESCRIPTOR*>(KSERV::SAVE_GAME::GetDescriptor()));
  // No class holds id 1003, so the table and the general search both have to answer null.
  EXPECT_EQ(KCOM::GetClassIdTableEntry(1003), nullptr);
  EXPECT_EQ(FindClassDescriptor(1003), nullptr);
}

// ---- the frame-rate limiter, over a time source that moves on by itself ----

class FrameLimiter : public ::testing::Test {
 protected:
  // The clock moves on by itself, so a wait on it ends without another thread to drive it.
  void SetUp() override { m_time = TEST::STEPPING_TIME::Install(0.25f, 1000.0f); }
  void TearDown() override {
    KERNEL::SetTargetFrameRate(0.0f);
    KCORE::TIME::Release();
  }
  TEST::STEPPING_TIME* m_time = nullptr;
};

TEST_F(FrameLimiter, NoTargetReadsNoTimeAndWaitsNot) {
  KERNEL::SetTargetFrameRate(0.0f);
  // Set to zero after the preparations, so that only reads made by the two frame methods count.
  m_time->ResetReadCount();
  KERNEL::BeginFrame();
  KERNEL::LimitFrameRate();
  EXPECT_EQ(m_time->GetReadCount(), 0);
  // A negative, infinite or undefined rate gives no usable period and is treated like no target.
  // The count is reset after BeginFrame here, so only the limiter is held to reading no time.
  for (float rate : {-30.0f, INFINITY, NAN}) {
    KERNEL::SetTargetFrameRate(rate);
    KERNEL::BeginFrame();
    m_time->ResetReadCount();
    KERNEL::LimitFrameRate();
    EXPECT_EQ(m_time->GetReadCount(), 0) << rate;
  }
}

TEST_F(FrameLimiter, HoldsTheTargetRateOverFrames) {
  KERNEL::SetTargetFrameRate(30.0f);
  // The times are in milliseconds, so 30 frames a second make a period of about 33.3.
  const float period = 1000.0f / 30.0f;
  std::vector<float> starts;
  for (int frame = 0; frame < 20; ++frame) {
    KERNEL::BeginFrame();
    starts.push_back(KERNEL::GetFrameStartTime());
    // Work of 12 or 4 is well below the period, so the limiter has about 21.3 or 29.3 left to
    // wait.
    m_time->Advance(frame % 3 == 0 ? 12.0f : 4.0f);  // the frame's work
    KERNEL::LimitFrameRate();
    const float end = m_time->Peek();
    // A frame may never end before its period is over, and it may overshoot by less than half a
    // millisecond.
    EXPECT_GE(end - starts.back(), period) << frame;
    EXPECT_LT(end - starts.back(), period + 0.5f) << frame;
  }
  // Twenty starts enclose nineteen periods, hence the size less one.
  const float average = (starts.back() - starts.front()) / static_cast<float>(starts.size() - 1);
  EXPECT_NEAR(average, period, 0.5f);
}

// The wait gives the processor up for what is left of the period instead of
// reading the clock in a busy loop.
TEST_F(FrameLimiter, TheWaitSleepsForWhatIsLeftOfThePeriod) {
  KERNEL::SetTargetFrameRate(25.0f);
  KERNEL::BeginFrame();
  const float start = KERNEL::GetFrameStartTime();
  m_time->Advance(10.0f);
  m_time->ClearSleeps();
  // The time that the limiter's first read is going to get; Peek itself does not move the clock
  // on.
  const float firstRead = m_time->Peek();
  KERNEL::LimitFrameRate();
  const std::vector<float>& sleeps = m_time->GetSleeps();
  ASSERT_FALSE(sleeps.empty());
  // 25 frames a second make a period of 40. About 10 are used up by the work, so the first sleep
  // asks for roughly 30.
  EXPECT_FLOAT_EQ(sleeps.front(), 40.0f - (firstRead - start));
  // Each further sleep covers only what the one before left over, so the lengths shrink but never
  // reach zero.
  for (size_t i = 1; i < sleeps.size(); ++i) EXPECT_LT(sleeps[i], sleeps[i - 1]);
  EXPECT_GT(sleeps.back(), 0.0f);
}

TEST_F(FrameLimiter, AFrameLongerThanThePeriodIsNotHeldBack) {
  KERNEL::SetTargetFrameRate(30.0f);
  KERNEL::BeginFrame();
  const float start = KERNEL::GetFrameStartTime();
  // 50 is already more than the period of about 33.3, so nothing is left to wait for.
  m_time->Advance(50.0f);
  m_time->ResetReadCount();
  KERNEL::LimitFrameRate();
  // One look at the clock is enough to see that the period is over.
  EXPECT_EQ(m_time->GetReadCount(), 1);
  EXPECT_LT(m_time->Peek() - start, 51.0f);
}

// Files that scripts name lie in the game's folder: relative paths in either
// separator and any case run; absolute paths and climbs out are refused with
// a warning.
TEST_F(Kernel, PathsFromScriptsStayInTheGamesFolder) {
  m_dir.Write("outside.txt", "KERNEL_TEST_TARGET:k.Store(6)\r\n");
  // The working directory belongs to the whole process, so it is kept here and put back at the end
  // for the tests that follow.
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::create_directories(m_dir.File("game/Scripts"));
  m_dir.Write("game/Scripts/Run.txt", "KERNEL_TEST_TARGET:k.Store(5)\r\n");
  // Makes the folder "game" the one from which the scripts' relative paths are resolved;
  // outside.txt and elsewhere lie next to it, out of reach.
  std::filesystem::current_path(m_dir.File("game"));
  // A folder of the game's that is a link to a folder outside it.
  std::filesystem::create_directories(m_dir.File("elsewhere"));
  m_dir.Write("elsewhere/Run.txt", "KERNEL_TEST_TARGET:k.Store(7)\r\n");
  std::filesystem::create_symlink(m_dir.File("elsewhere"), m_dir.File("game/linked"));
  Start();
  Commands().clear();
  // The first two entries name game/Scripts/Run.txt in another case and with either separator. The
  // third is that same file by its absolute path, refused for its form alone. The linked folder
  // has no climb in its path but leads outside. In "scripts/../../outside.txt" the first ".." only
  // returns to the game's folder and the second one leaves it.
  struct CASE {
    std::string path;
    bool runs;
  } cases[] = {
      {"scripts\\RUN.TXT", true},
      {"scripts/run.txt", true},
      {m_dir.File("game/Scripts/Run.txt"), false},
      {"linked\\Run.txt", false},
      {"..\\outside.txt", false},
      {"scripts/../../outside.txt", false},
      {"C:\\outside.txt", false},
  };
  for (const CASE& c : cases) {
    Commands().clear();
    // Cleared for each case, so that a warning from an earlier path cannot satisfy this one.
    m_log.Clear();
    const VYN_STRING path(c.path.c_str());
    EXEC_STACK arguments;
    arguments.PushString(path);
    Call<int32_t>(KERNEL::METHOD_RUN_COMMAND_FILE, &arguments);
    EXPECT_EQ(Commands().size(), c.runs ? 1u : 0u) << c.path;
    // The warning has to appear exactly when the file does not run, and it quotes the path as the
    // script wrote it, separators included.
    EXPECT_EQ(m_log.Contains("KERNEL::RunCommandFile : the path \"" + c.path + "\" leaves the game's folder; refused"),
              !c.runs)
        << c.path;
  }
  m_log.Clear();
  const VYN_STRING absolute("/etc/passwd.dat");
  EXEC_STACK database;
  database.PushString(absolute);
  // Adding a database follows the same rule as running a command file and puts its own name in the
  // warning.
  Call<int32_t>(KERNEL::METHOD_ADD_DATABASE, &database);
  EXPECT_TRUE(m_log.Contains("KERNEL::AddDatabase : the path \"/etc/passwd.dat\" leaves the game's folder; refused"));
  // A refusal is logged as a warning and does not count as a failure.
  EXPECT_EQ(m_log.Failures(), 0);
  std::filesystem::current_path(previous);
}

}  // namespace
}  // namespace VYN
