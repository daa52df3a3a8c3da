// The engine classes whose script events run in a script class over them,
// in one table: a script (byte code) makes the raiser (an object of its
// class over the engine class), a second one and what the raising code
// works with (its owner, its list), the engine is wired as the program
// wires them and the frame is driven as the program drives it. The event,
// in turn, lets go of the raiser, lets go of everything the raising code
// uses after the raise (the engine's own holds included), changes the list
// being walked, and raises the same event again (through a probe that runs
// the frame's step again from inside the event, to the nesting bound).
// Under the sanitizers nothing the engine reads after an event is freed;
// a second frame after the machine's pass finds no stale pointer either.
// The rows whose objects run script threads of their own have a second
// column: the thread's exit method does the same when the engine ends the
// thread, reached through the frame and through the script's own stop; and,
// where the script lets the object go while it plays, its destructor ends
// the thread, whose exit method finds its thread's object again by id and
// uses it (it runs at the machine's pass: no script code runs inside a
// destructor). A third column starts or stops the object's script from
// inside the first run of its thread: the object keeps every thread
// started for it or none. A fourth lets the thread end by itself (its
// script returns): the object's next start runs the script again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "3DEngine/Sources/Behavior/BehaviorManager.h"
#include "3DEngine/Sources/Collision/CollisionManager.h"
#include "3DEngine/Sources/SceneGraph/Material/ColorPerVertexMaterial.h"
#include "3DEngine/Sources/SceneGraph/Entities/Zone/Zone.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "3DEngine/Tests/Interface2DTestSupport.h"
#include "GameLayer/Sources/AnimAction/AnimAction.h"
#include "GameLayer/Sources/AnimAction/MultiAnimAction.h"
#include "GameLayer/Sources/Area/Area.h"
#include "GameLayer/Sources/Area/AreaWorldLink.h"
#include "GameLayer/Sources/Automat/DialogAutomat.h"
#include "GameLayer/Sources/Automat/DialogAutomatEventKinds.h"
#include "GameLayer/Sources/Automat/RunningDialogAutomats.h"
#include "GameLayer/Sources/CameraBank/RepulsorBank.h"
#include "GameLayer/Sources/CameraBank/RepulsorBankElm.h"
#include "GameLayer/Sources/CameraSystem/CamSystemAbc.h"
#include "GameLayer/Sources/CameraSystem/PlaneSystem.h"
#include "GameLayer/Sources/Collision/ScriptCollisionNotifier.h"
#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/Gameplay/GameplayAbc.h"
#include "GameLayer/Sources/Gameplay/PadBasedGameplay.h"
#include "GameLayer/Sources/Input/JoypadState.h"
#include "GameLayer/Sources/LoadingScreen/ScriptLoadingScreen.h"
#include "GameLayer/Sources/LoadingScreen/ScriptableLoadingScreenUi.h"
#include "GameLayer/Sources/Motion/Anim.h"
#include "GameLayer/Sources/Movie/Movie.h"
#include "GameLayer/Sources/Movie/RunningMovies.h"
#include "GameLayer/Sources/Pad/Pad.h"
#include "GameLayer/Sources/Pad/PadBuffer.h"
#include "GameLayer/Sources/Scene/Scene.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "GameLayer/Sources/Scene/SceneAreaLink.h"
#include "GameLayer/Sources/Sequence/AnimActionInputTrack.h"
#include "GameLayer/Sources/Sequence/EntityAnim.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "GameLayer/Sources/ScriptObject/ScriptObject.h"
#include "GameLayer/Sources/UserAction/BackgroundPictureDisplay.h"
#include "GameLayer/Sources/UserAction/RunningUserActions.h"
#include "GameLayer/Sources/UserAction/StickDisplay.h"
#include "GameLayer/Sources/Viewport/ScriptViewport.h"
#include "GameLayer/Sources/World/World.h"
#include "GameLayer/Tests/DialogAutomatData.h"
#include "KernelCom/Sources/BaseType/Guid.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCore/Sources/Input/InputDeviceAbc.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Cylinder.h"
#include "KernelCore/Sources/SpeechRecognition/SpeechEngineAbc.h"
#include "KernelCore/Sources/Timer/TimerManager.h"
#include "KernelServ/Sources/Input/Input.h"
#include "KernelServ/Sources/Input/InputObservers.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/SaveGame/SaveGameManager.h"
#include "KernelServ/Sources/SpeechRecognition/SpeechEngine.h"
#include "KernelServ/Sources/Timer/Timer.h"
#include "TestKit/Sources/BodyEntityFake.h"
#include "TestKit/Sources/ByteCodeAssembler.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "TestKit/Sources/TestClass.h"
#include "VM/Sources/Class/ClassVm.h"
#include "VM/Sources/Class/EventRaise.h"
#include "VM/Sources/Interpreter/InstructionFamilies.h"
#include "VM/Sources/Interpreter/Interpreter.h"
#include "VM/Sources/Module/VmObject.h"
#include "VM/Sources/Scheduler/Scheduler.h"
#include "VM/Tests/MachineTestSupport.h"

namespace VYN::TEST {
namespace SCRIPT_EVENT_REENTRY_TESTS {

// The script's static words (class 0): the references first.
enum WORD : int32_t {
  RAISER,  // an object of the script class over the engine class
  OTHER,   // another one, beside it in the engine's list
  OWNER,   // what the raising code works with (none for some rows)
  MADE,    // made by an event
  PROBE,   // runs the frame's step again
  RAN,     // set by the first event
  DEVICE,  // the input device the row works with (set by the test)
  STARTS,  // the objects' own script threads started (their first runs)
  EXITS,   // the exit methods of the objects' own script threads that ran
  WORD_COUNT
};
constexpr int32_t LAST_REFERENCE = PROBE;

constexpr auto At = &VM_MACHINE_TEST::StaticWordAddress;
std::string Int(int32_t value) { return "    59.38 i32 " + std::to_string(value) + "\n"; }
// The reference held at the word, as an argument.
std::string Word(int32_t word) { return At(word) + "    59.10\n"; }
constexpr auto Create = &VM_MACHINE_TEST::CreateInStaticWord;
// Method n of the object at the word, no result, with the pushed arguments
// of n bytes.
std::string Call(int32_t word, int32_t classId, int32_t method, const std::string& arguments = "", int32_t n = 0) {
  return At(word) + "    59.11\n" + arguments + "    60.0 i32 " + std::to_string(classId) + " i32 " +
         std::to_string(method) + " i32 " + std::to_string(n) + "\n";
}
// The same on a singleton.
std::string CallSingleton(int32_t classId, int32_t method, const std::string& arguments = "", int32_t n = 0) {
  return "    59.11\n    59.11\n" + arguments + "    60.0 i32 " + std::to_string(classId) + " i32 " +
         std::to_string(method) + " i32 " + std::to_string(n) + "\n";
}
std::string Release(int32_t word) { return At(word) + "    59.11\n    54.4\n"; }
std::string Sleep(int32_t ms) { return "    59.11\n    59.12\n" + Int(ms) + "    57.0\n"; }
std::string ReleaseAll() {
  std::string code;
  for (int32_t w = RAISER; w <= MADE; ++w) code += Release(w);
  return code;
}

// ---------------------------------------------------------------- the probe

// Runs the step of the frame the case drives (method 16), from inside an
// event: the same raise again, on the same native stack.
class REENTRY_PROBE : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 9493;
  static constexpr int32_t METHOD_AGAIN = 16;
  using COMMUNICATOR::COMMUNICATOR;

  static KCOM::COMMUNICATOR_DESCRIPTOR* Descriptor() {
    return TEST_CLASS<REENTRY_PROBE>::Descriptor(CLASS_ID, &Init, nullptr, "REENTRY_PROBE");
  }
  static std::function<void()>& Step() {
    static std::function<void()> step;
    return step;
  }

 private:
  static int32_t Again(void*, void*, void*) {
    if (Step()) Step()();
    return 0;
  }
  static void Init(KCOM::CLASS_DESCRIPTOR* descriptor) { KSERV::AddScriptMethod(descriptor, METHOD_AGAIN, &Again); }
};

// ---------------------------------------------------------------- the table

// What the event does, the first time it runs (raising again: every time).
enum CASE_KIND {
  LETS_ITSELF_GO,
  LETS_EVERYTHING_GO,  // the engine's holds too, then every reference
  CHANGES_THE_LIST,
  RAISES_AGAIN,
  CASE_COUNT,
  // The exit method only, of a thread the object's destructor ends: binds
  // the object its thread was started for (found by id) and uses it.
  BINDS_ITS_SOURCE = CASE_COUNT,
};
const char* const kCaseNames[CASE_COUNT + 1] = {"LetsItselfGo", "LetsEverythingGo", "ChangesTheList", "RaisesAgain",
                                                "BindsItsSource"};

class REENTRY;

// Who does it: the script event, or the exit method of the object's own
// script thread, ended by the frame, by the script's stop of the object, or
// by its destructor when the script lets the object go.
enum WAY {
  BY_EVENT,
  BY_EXIT_AT_FRAME,
  BY_EXIT_AT_STOP,
  BY_EXIT_AT_RELEASE,
  // The third column: the first run of the object's own script thread
  // starts the object's script again, or stops it, or lets the object go
  // (the engine's holds and the script's).
  AT_FIRST_RUN_START,
  AT_FIRST_RUN_STOP,
  AT_FIRST_RUN_LETS_GO,
  // The fourth column: the object's script returns at once, its thread ends
  // by itself, and the object's script is started again.
  ENDS_BY_ITSELF,
  WAY_COUNT
};
const char* const kWayNames[WAY_COUNT] = {"",          "ExitAtFrame", "ExitAtStop", "ExitAtRelease", "FirstRunStarts",
                                          "FirstRunStops", "FirstRunLetsGo", "EndsByItself"};

// The script classes of the program (class 0 boots it, class 1 is over the
// engine class).
constexpr int32_t kScriptClass = 2;   // the objects' own script threads
constexpr int32_t kStopperClass = 3;  // the script's stop of the raiser
// An event key of the script class that no engine class raises.
constexpr int32_t kNoEvent = 999;

struct EVENT {
  int32_t method;
  int32_t argumentBytes;
  // Code run first every time (a result the event answers).
  std::string answer = "";
};

struct RAISER_ROW {
  const char* name;
  int32_t engineClass;
  std::vector<EVENT> events;  // none: the row has only the exit column
  // Made by the script into OWNER with 60.1 (0: none).
  int32_t ownerClass;
  // Wires the script's objects into the engine as the program does.
  std::function<void(REENTRY&)> wire;
  // One frame's step that raises the events, as the program drives it.
  std::function<void(REENTRY&)> frame;
  // Byte code: the engine calls that drop what the raising code uses.
  std::string dropEngineHolds;
  // Byte code: adds to and removes from the list the engine walks.
  std::string change;
  // Takes down what wire made (the machine's objects are let go before).
  std::function<void(REENTRY&)> unwire;
  // Whether the step run again from the event raises it again (until the
  // nesting bound refuses it): a step may have nothing left to raise.
  bool nests = true;
  // For objects that run a script thread of their own: gives the object at
  // the word the script class (after wire), then the threads start.
  std::function<void(REENTRY&, int32_t word, const GUID& script)> giveScript = nullptr;
  std::function<void(REENTRY&)> startScripts = nullptr;
  // One frame's step that ends the objects' script threads, as the program
  // drives it (none: only the object's end ends its thread).
  std::function<void(REENTRY&)> endScripts = nullptr;
  // Byte code: the script's own stop of the raiser, which ends its thread
  // (none: the script lets the raiser go, whose end ends it).
  std::string stopScript = "";
  // Byte code: what an exit method does with the object its thread was
  // started for, bound into MADE; the row's release column when set (the
  // script's release of the raiser destroys it, and its thread ends).
  std::string useSource = "";
  // The event the object's start raises once its thread started (0: none):
  // raised once for a start that holds, none for one its first run undid.
  int32_t startEvent = 0;
  // What the object's start does after its thread's (its own first steps),
  // checked once the first run is over: done once, by the start the first
  // run made, or not at all after a stop the first run made (stopped).
  std::function<void(REENTRY&, bool stopped)> checkStart = nullptr;
};

const std::vector<RAISER_ROW>& Rows();

struct CASE {
  int32_t row;
  CASE_KIND kind;
  WAY way = BY_EVENT;
};

// What the event (or the exit method) does, after the method's header.
std::string CaseBody(const RAISER_ROW& row, CASE_KIND kind) {
  std::string body;
  if (kind == RAISES_AGAIN)
    return body + Int(1) + At(RAN) + "    59.46\n" + Call(PROBE, REENTRY_PROBE::CLASS_ID, REENTRY_PROBE::METHOD_AGAIN) +
           "    4.7\n";
  // Once: a later event (the other object's, or a later step's) finds the
  // mark and does nothing.
  body += At(RAN) + "    4.2 rel done\n" + Int(1) + At(RAN) + "    59.46\n";
  switch (kind) {
    case LETS_ITSELF_GO: body += Release(RAISER); break;
    case LETS_EVERYTHING_GO: body += row.dropEngineHolds + ReleaseAll(); break;
    case CHANGES_THE_LIST: body += row.change; break;
    case BINDS_ITS_SOURCE: body += At(MADE) + "    60.3 i32 1 i32 0\n" + row.useSource; break;
    default: break;
  }
  return body + "done:\n    4.7\n";
}

std::string EventBody(const RAISER_ROW& row, CASE_KIND kind, const EVENT& event) {
  const std::string header =
      "  method " + std::to_string(event.method) + " args " + std::to_string(event.argumentBytes) + "\n";
  return header + event.answer + CaseBody(row, kind);
}

std::string Program(const RAISER_ROW& row, CASE_KIND kind, WAY way = BY_EVENT) {
  std::string boot = "boot 0\nclass 0 Reentry\n  statics " + std::to_string(4 * WORD_COUNT) + "\n  method 0 entry\n";
  boot += At(RAISER) + "    60.3 i32 1 i32 0\n" + At(OTHER) + "    60.3 i32 1 i32 0\n" +
          Create(PROBE, REENTRY_PROBE::CLASS_ID);
  if (row.ownerClass != 0) boot += Create(OWNER, row.ownerClass);
  boot += Sleep(1000000) + "    4.7\n";
  std::string raiser = "class 1 EVENT_Raiser\n  statics 4\n  engine " + std::to_string(row.engineClass) + "\n";
  if (way == BY_EVENT) {
    for (const EVENT& event : row.events)
      raiser += "  event " + std::to_string(event.method) + " " + std::to_string(event.method) + "\n";
    for (const EVENT& event : row.events) raiser += EventBody(row, kind, event);
    return boot + raiser;
  }
  // No event the engine raises (no raise holds the objects): the objects'
  // own script threads sleep, and their exit method does the case.
  raiser += "  event " + std::to_string(kNoEvent) + " " + std::to_string(kNoEvent) + "\n  method " +
            std::to_string(kNoEvent) + "\n    4.7\n";
  const std::string script = "class " + std::to_string(kScriptClass) + " Script\n  method 0 entry\n" +
                             Sleep(1000000) + "    4.7\n  method 1 exit\n" + CaseBody(row, kind);
  const std::string stopper = "class " + std::to_string(kStopperClass) + " Stopper\n  method 0 entry\n" +
                              (way == BY_EXIT_AT_RELEASE ? Release(RAISER) : row.stopScript) + "    4.7\n";
  return boot + raiser + script + stopper;
}

// The third column: the objects' script threads sleep; the first run of
// each (the first thread's only) starts its object's script again (through
// the probe, as the program starts it), stops it (the row's byte code) or
// lets the object go (the engine's holds, then the script's word);
// the entry and the exit method count their runs. The start's own event,
// where the row has one, sleeps.
std::string Counted(int32_t word) { return At(word) + "    59.10\n    59.9 i32 1\n" + At(word) + "    59.46\n"; }
std::string FirstRunProgram(const RAISER_ROW& row, WAY way) {
  std::string program = "boot 0\nclass 0 Reentry\n  statics " + std::to_string(4 * WORD_COUNT) +
                        "\n  method 0 entry\n" + At(RAISER) + "    60.3 i32 1 i32 0\n" + At(OTHER) +
                        "    60.3 i32 1 i32 0\n" + Create(PROBE, REENTRY_PROBE::CLASS_ID);
  if (row.ownerClass != 0) program += Create(OWNER, row.ownerClass);
  const std::string startEvent = std::to_string(row.startEvent);
  program += Sleep(1000000) + "    4.7\nclass 1 EVENT_Raiser\n  statics 4\n  engine " +
             std::to_string(row.engineClass) + "\n  event " + std::to_string(kNoEvent) + " " +
             std::to_string(kNoEvent) + "\n" +
             (row.startEvent != 0 ? "  event " + startEvent + " " + startEvent + "\n" : "") + "  method " +
             std::to_string(kNoEvent) + "\n    4.7\n" +
             (row.startEvent != 0 ? "  method " + startEvent + "\n" + Sleep(1000000) + "    4.7\n" : "");
  const std::string again = way == AT_FIRST_RUN_START ? Call(PROBE, REENTRY_PROBE::CLASS_ID, REENTRY_PROBE::METHOD_AGAIN)
                            : way == AT_FIRST_RUN_LETS_GO ? row.dropEngineHolds + Release(RAISER)
                                                          : row.stopScript;
  program += "class " + std::to_string(kScriptClass) + " Script\n  method 0 entry\n" + Counted(STARTS) + At(RAN) +
             "    4.2 rel asleep\n" + Int(1) + At(RAN) + "    59.46\n" + again + "asleep:\n" + Sleep(1000000) +
             "    4.7\n  method 1 exit\n" + Counted(EXITS) + "    4.7\n";
  const std::string stop = row.stopScript.empty() ? Release(RAISER) : row.stopScript;
  return program + "class " + std::to_string(kStopperClass) + " Stopper\n  method 0 entry\n" + stop + "    4.7\n";
}

// The fourth column: the object's script counts its runs and returns.
std::string EndsByItselfProgram(const RAISER_ROW& row) {
  std::string program = "boot 0\nclass 0 Reentry\n  statics " + std::to_string(4 * WORD_COUNT) +
                        "\n  method 0 entry\n" + At(RAISER) + "    60.3 i32 1 i32 0\n" + At(OTHER) +
                        "    60.3 i32 1 i32 0\n" + Create(PROBE, REENTRY_PROBE::CLASS_ID);
  if (row.ownerClass != 0) program += Create(OWNER, row.ownerClass);
  program += Sleep(1000000) + "    4.7\nclass 1 EVENT_Raiser\n  statics 4\n  engine " +
             std::to_string(row.engineClass) + "\n  event " + std::to_string(kNoEvent) + " " +
             std::to_string(kNoEvent) + "\n  method " + std::to_string(kNoEvent) + "\n    4.7\n";
  return program + "class " + std::to_string(kScriptClass) + " Script\n  method 0 entry\n" + Counted(STARTS) +
         "    4.7\n  method 1 exit\n" + Counted(EXITS) + "    4.7\n";
}

class REENTRY : public VM_MACHINE_TEST, public ::testing::WithParamInterface<CASE> {
 public:
  static COM_HANDLE* HandleAt(int32_t word) { return StaticHandle(0, word); }
  static COM_INSTANCE ReferenceAt(int32_t word) {
    COM_HANDLE* handle = HandleAt(word);
    return handle != nullptr ? COM_INSTANCE(handle) : COM_INSTANCE();
  }
  template <class T>
  static T* Object(int32_t word) {
    COM_HANDLE* handle = HandleAt(word);
    return handle != nullptr ? dynamic_cast<T*>(handle->GetCommunicator(0)) : nullptr;
  }

  static void SetWord(int32_t word, int32_t value) {
    std::memcpy(VM::CLASS_VM::GetClass(0)->GetStatics()->m_staticData + 4 * word, &value, 4);
  }
  // Starts the input service with the scripted keyboard and mouse (and a
  // game controller when asked), and finds the keyboard (its index in
  // DEVICE too).
  void StartInput(bool withController = false) {
    if (withController) {
      std::string error;
      controller = player.script.AttachPad("Pad under test", 0x0707, false, &error);
      if (controller < 0) GTEST_SKIP() << "no virtual game controller: " << error;
    }
    if (const std::string why = player.Start(); !why.empty()) GTEST_SKIP() << why;
    KCORE::INPUT_DEVICE_INFO wanted;
    wanted.SetKeyCount(102);
    device = player.input->FindDevice(wanted, 0);
    ASSERT_NE(device, -1);
    SetWord(DEVICE, device);
  }

  FAKE_TIME* Time() { return m_time; }
  // The word becomes a reference of the script's to the object.
  static void SetReference(int32_t word, const COM_INSTANCE& object) {
    uint8_t* slot = VM::CLASS_VM::GetClass(0)->GetStatics()->m_staticData + 4 * word;
    VM::BindReference(slot, static_cast<uint32_t>(Static(0, word)), P32<COM_HANDLE>(object.GetHandle()).Raw());
  }
  // A new object of the class, held by the test.
  COM_INSTANCE Held(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    COM_INSTANCE reference;
    EXPECT_TRUE(reference.CreateNewFromDescriptor(descriptor, VYN_STRING("")));
    held.push_back(reference);
    return reference;
  }

  // The row's program booted and its object made, the machine run a pass.
  void BootRow(const RAISER_ROW& row, const std::string& program) {
    m_row = &row;
    Boot(program);
    ASSERT_NE(VM::VM_OBJECT::CreateInstance(), nullptr);
    VM::SCHEDULER::SetRunFlag(true);
    Passes(1);
  }
  // The script the rows give their objects.
  static void ScriptGuid(GUID& script) {
    ASSERT_TRUE(script.FromString(BYTE_CODE_ASSEMBLER::DefaultGuid(kScriptClass).c_str()));
  }

  std::vector<COM_INSTANCE> held;
  KCORE::CYLINDER cylinder{VECTOR(0, 0, 0), VECTOR(0, 1, 0), 20.0f, 100.0f};

  MENU_PLAYER player;
  std::unique_ptr<KCORE::SPEECH_ENGINE_ABC> recognizer;
  int32_t device = -1;
  int32_t controller = -1;
  int32_t joypad = -1;

 protected:
  void SetUp() override {
    VM_MACHINE_TEST::SetUp();
    InitAllClassDescriptorsOnce();
    REENTRY_PROBE::Descriptor();
  }
  void TearDown() override {
    REENTRY_PROBE::Step() = nullptr;
    VM::SCHEDULER::KillAllThreads();
    if (VM::CLASS_VM* script = VM::CLASS_VM::GetClass(0); script != nullptr && script->GetStatics() != nullptr)
      for (int32_t w = RAISER; w <= LAST_REFERENCE; ++w) {
        const uint32_t word = static_cast<uint32_t>(Static(0, w));
        if (COM_HANDLE::IsHandleAddress(reinterpret_cast<COM_HANDLE*>(VM::OPERAND::Address(word))))
          VM::BindReference(script->GetStatics()->m_staticData + 4 * w, word, 0);
      }
    VM::EVENT_RAISE::ReleaseHeld();
    if (m_row != nullptr && m_row->unwire) m_row->unwire(*this);
    held.clear();
    VM::VM_OBJECT::DeleteInstance();
    VM_MACHINE_TEST::TearDown();
    DATABASE::DeleteDynamicDatabase();
  }

  const RAISER_ROW* m_row = nullptr;
};

TEST_P(REENTRY, TheRaisingCodeSurvivesWhatItsEventDoes) {
  const RAISER_ROW& row = Rows()[static_cast<size_t>(GetParam().row)];
  VM_LOG_CAPTURE log;
  ASSERT_NO_FATAL_FAILURE(BootRow(row, Program(row, GetParam().kind)));
  ASSERT_FALSE(VM::SCHEDULER::IsBreaked());
  for (int32_t w : {RAISER, OTHER, OWNER, PROBE})
    if (w != OWNER || row.ownerClass != 0) ASSERT_NE(HandleAt(w), nullptr) << "word " << w;
  ASSERT_NO_FATAL_FAILURE(row.wire(*this));
  if (IsSkipped()) return;
  REENTRY_PROBE::Step() = [this, &row] { row.frame(*this); };

  row.frame(*this);
  EXPECT_EQ(Static(0, RAN), 1) << "the event ran";
  // Only the nesting bound stops the scripts: every engine call the events
  // make is taken.
  if (GetParam().kind != RAISES_AGAIN) EXPECT_TRUE(VM::SCHEDULER::GetRunFlag()) << "no script error";
  if (GetParam().kind == RAISES_AGAIN && row.nests) EXPECT_TRUE(log.Contains("refused: events nest")) << "the bound";
  EXPECT_EQ(VM::EVENT_RAISE::GetDepth(), 0);
  // The machine's pass lets go of what the raises held; the next frames
  // find what is left.
  Passes(1);
  EXPECT_EQ(VM::EVENT_RAISE::GetHeldCount(), 0);
  row.frame(*this);
  Passes(1);
  row.frame(*this);
  EXPECT_EQ(VM::EVENT_RAISE::GetDepth(), 0);
  EXPECT_EQ(log.Failures(), 0);
}

// The second column: the exit method of the object's own script thread
// does the case when the engine ends the thread, from the frame's walk or
// from the script's stop of the object.
class REENTRY_EXIT : public REENTRY {
 protected:
  // The step that ends the raiser's script thread.
  void EndScripts(const RAISER_ROW& row) {
    if (GetParam().way == BY_EXIT_AT_FRAME) {
      row.endScripts(*this);
      return;
    }
    const std::string stopper = BYTE_CODE_ASSEMBLER::DefaultGuid(kStopperClass);
    VM::VM_OBJECT::CallScriptMethod(VYN_STRING(stopper.c_str()), COM_INSTANCE(), -1);
  }
};

TEST_P(REENTRY_EXIT, TheKillingCodeSurvivesWhatTheExitMethodDoes) {
  const RAISER_ROW& row = Rows()[static_cast<size_t>(GetParam().row)];
  VM_LOG_CAPTURE log;
  ASSERT_NO_FATAL_FAILURE(BootRow(row, Program(row, GetParam().kind, GetParam().way)));
  ASSERT_FALSE(VM::SCHEDULER::IsBreaked());
  for (int32_t w : {RAISER, OTHER, OWNER, PROBE})
    if (w != OWNER || row.ownerClass != 0) ASSERT_NE(HandleAt(w), nullptr) << "word " << w;
  GUID script;
  ASSERT_NO_FATAL_FAILURE(ScriptGuid(script));
  ASSERT_NO_FATAL_FAILURE(row.wire(*this));
  if (IsSkipped()) return;
  for (int32_t w : {RAISER, OTHER}) row.giveScript(*this, w, script);
  Passes(1);
  const int32_t threads = VM::SCHEDULER::GetThreadCount();
  row.startScripts(*this);
  // The machine's pass lets go of what the starts' raises held: the script
  // alone holds the objects.
  Passes(1);
  ASSERT_EQ(VM::EVENT_RAISE::GetHeldCount(), 0);
  ASSERT_EQ(Static(0, RAN), 0);
  ASSERT_GT(VM::SCHEDULER::GetThreadCount(), threads) << "the objects' script threads run";
  REENTRY_PROBE::Step() = [this, &row] { EndScripts(row); };

  const COM_ID raiser = HandleAt(RAISER)->GetComId();
  EndScripts(row);
  if (GetParam().way == BY_EXIT_AT_RELEASE) {
    ASSERT_EQ(COM_SERVICE::FindHandle(raiser.GetClassId(), raiser.GetObjectId()), nullptr)
        << "the release destroyed the object";
    // No script code runs inside the destructor: the exit method waits for
    // the machine's pass.
    EXPECT_EQ(Static(0, RAN), 0) << "ran inside the destructor";
    Passes(1);
  }
  EXPECT_EQ(Static(0, RAN), 1) << "the exit method ran";
  EXPECT_TRUE(VM::SCHEDULER::GetRunFlag()) << "no script error";
  EXPECT_EQ(VM::EVENT_RAISE::GetDepth(), 0);
  Passes(1);
  EXPECT_EQ(VM::EVENT_RAISE::GetHeldCount(), 0);
  row.frame(*this);
  Passes(1);
  // The script let the raiser go: there is none to stop again.
  if (GetParam().way != BY_EXIT_AT_RELEASE) EndScripts(row);
  row.frame(*this);
  EXPECT_EQ(VM::EVENT_RAISE::GetDepth(), 0);
  EXPECT_EQ(log.Failures(), 0);
}

// The third column: the object's script is started again or stopped from
// inside the first run of its thread, which happens inside the start, or
// the first run lets the object go. The object keeps one thread, and ends
// at once a thread it cannot keep: the object's stop then ends every thread
// started for it, and a start after it runs one; a stop made in the first
// run holds; an object let go there goes once its start returns, its
// thread ended with it.
class REENTRY_FIRST_RUN : public REENTRY {
 protected:
  void CheckFirstRun(const RAISER_ROW& row, WAY way);
  // The threads started for the object that still run.
  static int32_t RunningThreadsOf(const COM_ID& object) {
    int32_t running = 0;
    for (int32_t i = 0; i < VM::SCHEDULER::GetThreadCount(); ++i) {
      const VM::INTERPRETER* thread = VM::SCHEDULER::GetThreadAt(i);
      if (thread->m_eventSource == object && thread->GetState() != VM::INTERPRETER::END &&
          thread->GetState() != VM::INTERPRETER::DEAD)
        ++running;
    }
    return running;
  }
  // The object's event threads listed (raised, their end maybe under way),
  // or those of them that still run.
  static int32_t EventThreadsOf(const COM_ID& object, bool running) {
    int32_t count = 0;
    for (int32_t i = 0; i < VM::SCHEDULER::GetThreadCount(); ++i) {
      const VM::INTERPRETER* thread = VM::SCHEDULER::GetThreadAt(i);
      if (thread->m_eventThread && thread->m_boundObject == object &&
          (!running || (thread->GetState() != VM::INTERPRETER::END && thread->GetState() != VM::INTERPRETER::DEAD)))
        ++count;
    }
    return count;
  }
};

void REENTRY_FIRST_RUN::CheckFirstRun(const RAISER_ROW& row, WAY way) {
  m_row = &row;
  const bool stops = way == AT_FIRST_RUN_STOP;
  VM_LOG_CAPTURE log;
  Boot(FirstRunProgram(row, way));
  ASSERT_NE(VM::VM_OBJECT::CreateInstance(), nullptr);
  VM::SCHEDULER::SetRunFlag(true);
  Passes(1);
  ASSERT_FALSE(VM::SCHEDULER::IsBreaked());
  ASSERT_NE(HandleAt(RAISER), nullptr);
  GUID script;
  ASSERT_NO_FATAL_FAILURE(ScriptGuid(script));
  ASSERT_NO_FATAL_FAILURE(row.wire(*this));
  if (IsSkipped()) return;
  row.giveScript(*this, RAISER, script);
  Passes(1);
  REENTRY_PROBE::Step() = [this, &row] { row.startScripts(*this); };
  const COM_ID raiser = HandleAt(RAISER)->GetComId();

  row.startScripts(*this);
  REENTRY_PROBE::Step() = nullptr;
  ASSERT_EQ(Static(0, RAN), 1) << "the first run ran";
  EXPECT_TRUE(VM::SCHEDULER::GetRunFlag()) << "no script error";
  if (way == AT_FIRST_RUN_LETS_GO) {
    // An object that went took its thread with it (the thread's exit method
    // waits for the machine's pass: no script code runs inside a
    // destructor), and no event of its runs; one that stays (a stored
    // object, one a list of the engine's still holds) keeps one thread.
    Passes(1);
    const bool went = COM_SERVICE::FindHandle(raiser.GetClassId(), raiser.GetObjectId()) == nullptr;
    EXPECT_LE(RunningThreadsOf(raiser), went ? 0 : 1) << (went ? "a thread runs for an object that went" : "");
    if (went && row.startEvent != 0)
      EXPECT_EQ(EventThreadsOf(raiser, true), 0) << "an event runs for an object that went";
    EXPECT_EQ(Static(0, STARTS), Static(0, EXITS) + RunningThreadsOf(raiser)) << "a thread forgotten";
    Passes(1);
    EXPECT_EQ(VM::EVENT_RAISE::GetDepth(), 0);
    EXPECT_FALSE(VM::SCHEDULER::IsBreaked());
    EXPECT_EQ(log.Failures(), 0);
    return;
  }
  // Every thread started for the object runs, or ended with its exit method.
  EXPECT_EQ(Static(0, STARTS), Static(0, EXITS) + RunningThreadsOf(raiser)) << "a thread forgotten";
  // The start's event is raised once, for the start that holds (the one
  // made in the first run), and its thread is not ended with the thread the
  // object could not keep; none is raised for a start the first run
  // stopped. (The event sleeps: its thread stays listed.)
  if (row.startEvent != 0) {
    EXPECT_EQ(EventThreadsOf(raiser, false), stops ? 0 : 1) << "the start's event raised";
    EXPECT_EQ(EventThreadsOf(raiser, true), stops ? 0 : 1) << "the start's event runs on";
  }
  if (row.checkStart) row.checkStart(*this, stops);
  if (stops) {
    EXPECT_EQ(RunningThreadsOf(raiser), 0) << "the stop made in the first run holds";
  } else {
    EXPECT_EQ(RunningThreadsOf(raiser), 1) << "one thread runs for the object";
    // The script stops the object, or lets it go: its end, at the machine's
    // pass, is its stop.
    const std::string stopper = BYTE_CODE_ASSEMBLER::DefaultGuid(kStopperClass);
    VM::VM_OBJECT::CallScriptMethod(VYN_STRING(stopper.c_str()), COM_INSTANCE(), -1);
    if (row.stopScript.empty()) Passes(1);
    EXPECT_EQ(RunningThreadsOf(raiser), 0) << "the stop ends every thread started for the object";
    EXPECT_EQ(Static(0, STARTS), Static(0, EXITS)) << "each thread's exit method ran";
  }
  Passes(1);
  // Started again where the stop left it (the first run only sleeps now):
  // one thread at most, never two side by side.
  if (HandleAt(RAISER) != nullptr) row.startScripts(*this);
  EXPECT_LE(RunningThreadsOf(raiser), 1);
  EXPECT_EQ(Static(0, STARTS), Static(0, EXITS) + RunningThreadsOf(raiser)) << "a thread forgotten";
  Passes(1);
  EXPECT_EQ(VM::EVENT_RAISE::GetDepth(), 0);
  EXPECT_FALSE(VM::SCHEDULER::IsBreaked());
  EXPECT_EQ(log.Failures(), 0);
}

TEST_P(REENTRY_FIRST_RUN, TheObjectKeepsEveryThreadStartedForItOrNone) {
  CheckFirstRun(Rows()[static_cast<size_t>(GetParam().row)], GetParam().way);
}

// The fourth column: a thread that ended by itself (its script returned)
// leaves its object without a thread; the object's next start runs the
// script again, at once or after the machine's pass has taken the ended
// thread away.
class REENTRY_ENDS_BY_ITSELF : public REENTRY_FIRST_RUN {};

TEST_P(REENTRY_ENDS_BY_ITSELF, AThreadThatEndedByItselfLeavesTheObjectFreeToStartAgain) {
  const RAISER_ROW& row = Rows()[static_cast<size_t>(GetParam().row)];
  VM_LOG_CAPTURE log;
  ASSERT_NO_FATAL_FAILURE(BootRow(row, EndsByItselfProgram(row)));
  ASSERT_FALSE(VM::SCHEDULER::IsBreaked());
  ASSERT_NE(HandleAt(RAISER), nullptr);
  GUID script;
  ASSERT_NO_FATAL_FAILURE(ScriptGuid(script));
  ASSERT_NO_FATAL_FAILURE(row.wire(*this));
  if (IsSkipped()) return;
  row.giveScript(*this, RAISER, script);
  Passes(1);
  const COM_ID raiser = HandleAt(RAISER)->GetComId();

  row.startScripts(*this);
  ASSERT_EQ(Static(0, STARTS), 1) << "the first run ran";
  EXPECT_EQ(RunningThreadsOf(raiser), 0) << "the script returned";
  row.startScripts(*this);
  EXPECT_EQ(Static(0, STARTS), 2) << "a start after the thread ended by itself runs the script";
  Passes(1);
  row.startScripts(*this);
  EXPECT_EQ(Static(0, STARTS), 3) << "once the machine's pass took the ended thread away too";
  Passes(1);
  EXPECT_EQ(RunningThreadsOf(raiser), 0);
  EXPECT_EQ(Static(0, STARTS), Static(0, EXITS)) << "each thread's exit method ran";
  EXPECT_TRUE(VM::SCHEDULER::GetRunFlag()) << "no script error";
  EXPECT_EQ(log.Failures(), 0);
}

// The dialogue automaton as the program starts it from rest: its start
// (method 31) runs its script's first run before its first step, and a
// start of a running automaton stops it, so that the script's start from
// its first run is a stop and a start. The stop made there holds for the
// automaton too: it does not play.
class DIALOG_AUTOMAT_FROM_REST : public REENTRY_FIRST_RUN {
 protected:
  static const RAISER_ROW& Row() {
    static const RAISER_ROW row = [] {
      RAISER_ROW copy = *std::find_if(Rows().begin(), Rows().end(),
                                      [](const RAISER_ROW& r) { return std::string(r.name) == "DialogAutomaton"; });
      const auto wire = copy.wire;
      copy.wire = [wire](REENTRY& t) {
        wire(t);
        SINT::StopAllDialogAutomats();
      };
      copy.startScripts = [](REENTRY&) {
        if (SINT::DIALOG_AUTOMAT* automat = REENTRY::Object<SINT::DIALOG_AUTOMAT>(RAISER)) {
          SINT::RemoveDialogAutomat(automat);
          automat->Start(REENTRY::ReferenceAt(PROBE));
        }
      };
      return copy;
    }();
    return row;
  }
};

TEST_P(DIALOG_AUTOMAT_FROM_REST, TheAutomatonKeepsEveryThreadStartedForItOrNone) {
  CheckFirstRun(Row(), GetParam().way);
}

// The stop made in the first run holds for the automaton: it is not left
// playing without its script.
TEST_F(DIALOG_AUTOMAT_FROM_REST, AStopInTheFirstRunStopsTheAutomaton) {
  const RAISER_ROW& row = Row();
  VM_LOG_CAPTURE log;
  ASSERT_NO_FATAL_FAILURE(BootRow(row, FirstRunProgram(row, AT_FIRST_RUN_STOP)));
  ASSERT_NO_FATAL_FAILURE(row.wire(*this));
  GUID script;
  ASSERT_NO_FATAL_FAILURE(ScriptGuid(script));
  row.giveScript(*this, RAISER, script);
  Passes(1);
  SINT::DIALOG_AUTOMAT* automat = Object<SINT::DIALOG_AUTOMAT>(RAISER);
  ASSERT_NE(automat, nullptr);
  ASSERT_FALSE(SINT::IsDialogAutomatRunning(automat));
  row.startScripts(*this);
  ASSERT_EQ(Static(0, RAN), 1) << "the first run ran";
  EXPECT_EQ(automat->GetScriptThread(), -1);
  EXPECT_FALSE(SINT::IsDialogAutomatRunning(automat)) << "the automaton plays on without its script";
  EXPECT_EQ(Static(0, STARTS), Static(0, EXITS));
  Passes(1);
  EXPECT_EQ(log.Failures(), 0);
}

// ---------------------------------------------------------------- the rows

using KSERV::DEVICE_OBSERVER;
using KSERV::INPUT;
using KSERV::OBJECT_OBSERVER;
using KSERV::SPEECH_ELEMENT;
using KSERV::SPEECH_ENGINE;
using KSERV::TIMER;
using M3D::COLLISION_MANAGER;
using M3D::NODE;
using SINT::ANIM_ACTION;
using SINT::AREA;
using SINT::JOYPAD_SEQUENCE_ACTION_ABC;
using SINT::MULTI_ANIM_ACTION;
using SINT::USER_ACTION_ABC;
using SINT::WORLD;
using SINT::SCRIPT_COLLISION_NOTIFIER;
using SINT::CAM_SYSTEM_ABC;
using SINT::PLANE_SYSTEM;
using SINT::SCRIPT_VIEWPORT;
using SINT::ZONE_BANK_REPULSOR;
using SINT::AUTOMAT;
using SINT::DIALOG_AUTOMAT;
using SINT::GAMEPLAY_ABC;
using SINT::MOVIE;
using PAD_GAMEPLAY = SINT::COMMON_PAD_BASED_ARCADE_GAMEPLAY;
using SINT::PAD;
using SINT::PAD_BUFFER;
using SINT::SCENE;
using SINT::SCRIPT_LOADING_SCREEN;
using SINT::SCRIPTABLE_LOADING_SCREEN_UI;

// The platform's recognition engine, as a stand-in: each update reports a
// word and a section to the element it was given.
class REENTRY_RECOGNIZER : public KCORE::SPEECH_ENGINE_ABC {
 public:
  void Update() override {
    if (m_element != nullptr) m_element->OnEngineEvent1(1, 2, 0.5f);
    if (m_element != nullptr) m_element->OnEngineEvent2(3, 4);
  }
  void ActivateSection(int32_t, int32_t) override {}
  void Command(int32_t, int32_t) override {}
  void SetElement(KCORE::SPEECH_ELEMENT_ABC* element) override { m_element = element; }
};

// An answer of true to an event that asks (the result word's first byte).
const std::string kAnswerTrue = Int(1) + "    59.17\n    59.46\n";

// The script viewport's method answering its engine viewport.
constexpr int32_t kGetEngineViewport = 50;

// The collision manager's script methods.
constexpr int32_t kRegisterNode = 7;
constexpr int32_t kDeleteEntity = 8;
constexpr int32_t kDeleteAllEntities = 17;

constexpr int32_t KEY_RETURN = 28;
constexpr int32_t KEY_SPACE = 57;

// The first segments of gestures: up from the centre, right from it.
constexpr int32_t kGestureUp = 1;
constexpr int32_t kGestureRight = 2;

// An anim action's gesture of one segment, prompted by a fading stick;
// laid out, with the pictures a multi anim action's copy of it needs.
COM_INSTANCE Gesture(REENTRY& t, int32_t segment, bool laidOut = false) {
  const COM_INSTANCE track = t.Held(SINT::ANIM_ACTION_INPUT_TRACK::GetClassDescriptor());
  SINT::ANIM_ACTION_INPUT_TRACK* gesture = SINT::ANIM_ACTION_INPUT_TRACK::From(track);
  if (gesture == nullptr) return track;
  EXPECT_GE(gesture->AddGestureKey(-2, segment, 100.0f, t.Held(SINT::FADING_STICK_DISPLAY::GetClassDescriptor())), 0);
  if (!laidOut) return track;
  for (int32_t i = 0; i < 4; ++i)
    gesture->InsertExtraDisplay(t.Held(SINT::BACKGRND_PICTURE_DISPLAY::GetClassDescriptor()), -1);
  SINT::BACKGRND_PICTURE_DISPLAY::From(gesture->GetExtraDisplayReference(3))
      ->SetPicture(t.Held(M3D::COLOR_PER_VERTEX_MATERIAL::GetClassDescriptor()));
  return track;
}

// What an action a multi anim action offers plays: a placed object's
// animation.
COM_INSTANCE EntityAnimation(REENTRY& t) {
  const COM_INSTANCE object = t.Held(SINT::SCRIPT_OBJECT::GetClassDescriptor());
  if (SINT::SCRIPT_OBJECT* placed = SINT::SCRIPT_OBJECT::From(object)) placed->CreateNode();
  const COM_INSTANCE pair = t.Held(SINT::ENTITY_ANIM::GetClassDescriptor());
  if (SINT::ENTITY_ANIM* entityAnim = SINT::ENTITY_ANIM::From(pair)) {
    entityAnim->SetEntity(object);
    entityAnim->SetAnimation(t.Held(SINT::ANIM::GetClassDescriptor()));
  }
  return pair;
}

// The running user actions' frame, the right stick at (x, y) in stick
// units, y up.
void UserActionFrame(float x, float y) {
  const COM_INSTANCE* snapshot = SINT::GetJoypadSnapshot();
  if (SINT::JOYPAD_STATE* joypad = snapshot->IsNull() ? nullptr : SINT::JOYPAD_STATE::From(*snapshot)) {
    joypad->OnAxisRz(static_cast<int32_t>(x * KCORE::INPUT_DEVICE_ABC::GetAxisMax() / 100.0f));
    joypad->OnAxisRy(static_cast<int32_t>(-y * KCORE::INPUT_DEVICE_ABC::GetAxisMax() / 100.0f), 0);
  }
  SINT::UpdateRunningUserActions();
}

const std::vector<RAISER_ROW>& Rows() {
  static const std::vector<RAISER_ROW> rows = {
      {"KernelTimer",
       TIMER::CLASS_ID,
       {{TIMER::METHOD_ON_TICK, 0}},
       0,
       [](REENTRY& t) {
         ASSERT_TRUE(KCORE::TIMER_MANAGER::Instance()->InitManual());
         for (int32_t w : {RAISER, OTHER}) t.Object<TIMER>(w)->Start(0, -1);
       },
       // Two expiries, then the kernel's frame dispatch.
       [](REENTRY&) {
         KCORE::TIMER_MANAGER::Instance()->Tick();
         KCORE::TIMER_MANAGER::Instance()->Tick();
         TIMER::DispatchDueTimers();
       },
       Call(RAISER, TIMER::CLASS_ID, TIMER::METHOD_STOP) + Call(OTHER, TIMER::CLASS_ID, TIMER::METHOD_STOP),
       Call(OTHER, TIMER::CLASS_ID, TIMER::METHOD_STOP) + Create(MADE, TIMER::CLASS_ID) +
           Call(MADE, TIMER::CLASS_ID, TIMER::METHOD_START, Int(0) + Int(-1), 8) +
           Call(RAISER, TIMER::CLASS_ID, TIMER::METHOD_START, Int(0) + Int(-1), 8),
       [](REENTRY&) { KCORE::TIMER_MANAGER::Release(); }},

      {"SpeechElement",
       SPEECH_ELEMENT::CLASS_ID,
       {{SPEECH_ELEMENT::METHOD_EVENT1, 12}, {SPEECH_ELEMENT::METHOD_EVENT2, 8}},
       0,
       [](REENTRY& t) {
         t.recognizer = std::make_unique<REENTRY_RECOGNIZER>();
         SPEECH_ENGINE::Instance()->SetEngine(t.recognizer.get());
         SPEECH_ENGINE::Instance()->SetElement(REENTRY::ReferenceAt(RAISER));
       },
       [](REENTRY&) { SPEECH_ENGINE::Instance()->Update(); },
       CallSingleton(SPEECH_ENGINE::CLASS_ID, SPEECH_ENGINE::METHOD_SET_ELEMENT, Int(0), 4),
       CallSingleton(SPEECH_ENGINE::CLASS_ID, SPEECH_ENGINE::METHOD_SET_ELEMENT, Word(OTHER), 4),
       [](REENTRY& t) {
         SPEECH_ENGINE::DeleteInstance();
         t.recognizer.reset();
       }},

      {"PadBuffer",
       PAD_BUFFER::CLASS_ID,
       {{PAD_BUFFER::METHOD_ON_OVERFLOW, 0}, {PAD_BUFFER::METHOD_ON_FULL, 0}},
       PAD::CLASS_ID,
       // The pad on a game controller, recording into a buffer of one event.
       [](REENTRY& t) {
         ASSERT_NO_FATAL_FAILURE(t.StartInput(true));
         if (t.IsSkipped()) return;
         PAD* pad = t.Object<PAD>(OWNER);
         ASSERT_NE(pad, nullptr);
         pad->OpenJoypad(0);
         ASSERT_TRUE(pad->IsBound());
         t.joypad = pad->GetDevice();
         for (int32_t w : {RAISER, OTHER}) t.Object<PAD_BUFFER>(w)->Resize(1);
         pad->SetBuffer(REENTRY::ReferenceAt(RAISER));
         pad->SetRecording(true);
       },
       // The controller reports a button pressed and released, as its update
       // does for each event it reads: the first fills the buffer, the second
       // overflows it.
       [](REENTRY& t) {
         if (KCORE::INPUT_DEVICE_ABC* joypad = t.player.input->GetDevice(t.joypad)) {
           joypad->NotifyInput(KCORE::OBJ_BUTTON, 0, 1);
           joypad->NotifyInput(KCORE::OBJ_BUTTON, 0, 0);
         }
       },
       Call(OWNER, PAD::CLASS_ID, PAD::METHOD_SET_RECORDING, Int(0), 4) +
           Call(OWNER, PAD::CLASS_ID, PAD::METHOD_SET_BUFFER, Int(0), 4),
       Call(OWNER, PAD::CLASS_ID, PAD::METHOD_SET_BUFFER, Word(OTHER), 4) +
           Call(RAISER, PAD_BUFFER::CLASS_ID, PAD_BUFFER::METHOD_RESIZE, Int(0), 4) +
           Call(RAISER, PAD_BUFFER::CLASS_ID, PAD_BUFFER::METHOD_SET_USE_EXPANDED, Int(1), 4) +
           Call(RAISER, PAD_BUFFER::CLASS_ID, PAD_BUFFER::METHOD_EXPAND),
       [](REENTRY& t) { t.player.Stop(); }},

      {"LoadingScreen",
       SCRIPTABLE_LOADING_SCREEN_UI::CLASS_ID,
       {{SCRIPTABLE_LOADING_SCREEN_UI::METHOD_ON_OPEN, 0},
        {SCRIPTABLE_LOADING_SCREEN_UI::METHOD_ON_CLOSE, 0},
        {SCRIPTABLE_LOADING_SCREEN_UI::METHOD_ON_UPDATE, 0}},
       0,
       [](REENTRY&) {
         SINT::InstallLoadingScreen();
         SCRIPT_LOADING_SCREEN::Instance()->SetEnabled(true);
         SCRIPT_LOADING_SCREEN::Instance()->SetInterface(REENTRY::ReferenceAt(RAISER));
       },
       // A loading phase: opened, drawn, closed.
       [](REENTRY&) {
         SCRIPT_LOADING_SCREEN* screen = SCRIPT_LOADING_SCREEN::Instance();
         screen->BeginLoading();
         screen->UpdateInterface();
         screen->EndLoading();
       },
       CallSingleton(SCRIPT_LOADING_SCREEN::CLASS_ID, SCRIPT_LOADING_SCREEN::METHOD_SET_INTERFACE, Int(0), 4) +
           CallSingleton(SCRIPT_LOADING_SCREEN::CLASS_ID, SCRIPT_LOADING_SCREEN::METHOD_RESET),
       CallSingleton(SCRIPT_LOADING_SCREEN::CLASS_ID, SCRIPT_LOADING_SCREEN::METHOD_SET_INTERFACE, Word(OTHER), 4) +
           CallSingleton(SCRIPT_LOADING_SCREEN::CLASS_ID, SCRIPT_LOADING_SCREEN::METHOD_END_LOADING) +
           CallSingleton(SCRIPT_LOADING_SCREEN::CLASS_ID, SCRIPT_LOADING_SCREEN::METHOD_BEGIN_LOADING),
       [](REENTRY&) { SINT::DeleteLoadingScreen(); }},

      {"Scene",
       SCENE::CLASS_ID,
       {{SCENE::METHOD_ON_START, 0}, {SCENE::METHOD_ON_SAVE, 0}, {SCENE::METHOD_ON_LOAD, 0}},
       AREA::CLASS_ID,
       [](REENTRY& t) {
         SINT::InstallScriptEntityHooks();
         SINT::InstallSceneHooks();
         AREA* area = t.Object<AREA>(OWNER);
         ASSERT_NE(area, nullptr);
         for (int32_t w : {RAISER, OTHER}) area->AddScene(REENTRY::ReferenceAt(w));
         SAVE_GAME_MANAGER::Instance();
       },
       // The area makes the scene current (its start event), is saved and
       // loaded back (the scene's own events follow the area's).
       [](REENTRY&) {
         const COM_INSTANCE area = REENTRY::ReferenceAt(OWNER);
         if (AREA* a = AREA::From(area)) a->SetCurrentScene(REENTRY::ReferenceAt(RAISER), true);
         if (AREA* a = AREA::From(area)) a->SaveState(VYN_STRING("reentry"), 1);
         if (AREA* a = AREA::From(area)) a->LoadState(VYN_STRING("reentry"), 1);
       },
       Call(OWNER, AREA::CLASS_ID, AREA::METHOD_REMOVE_SCENE, Word(RAISER), 4) +
           Call(OWNER, AREA::CLASS_ID, AREA::METHOD_REMOVE_SCENE, Word(OTHER), 4),
       Call(OWNER, AREA::CLASS_ID, AREA::METHOD_SET_CURRENT_SCENE, Word(OTHER) + Int(1), 8) +
           Call(OWNER, AREA::CLASS_ID, AREA::METHOD_REMOVE_SCENE, Word(RAISER), 4),
       [](REENTRY&) {
         SAVE_GAME_MANAGER::DeleteInstance();
         SINT::UninstallSceneHooks();
         SINT::UninstallScriptEntityHooks();
       },
       true,
       // A scene's script (a stored scene's) runs while the scene is current.
       [](REENTRY&, int32_t w, const GUID& script) {
         if (SCENE* scene = REENTRY::Object<SCENE>(w)) scene->SetScriptGuid(script);
         REENTRY::HandleAt(w)->SetDatabankObject(true);
       },
       [](REENTRY&) {
         if (AREA* area = REENTRY::Object<AREA>(OWNER)) area->SetCurrentScene(REENTRY::ReferenceAt(RAISER), true);
       },
       // The area makes the other scene current: the raiser's is detached.
       [](REENTRY&) {
         const COM_INSTANCE area = REENTRY::ReferenceAt(OWNER);
         if (AREA* a = AREA::From(area)) a->SetCurrentScene(REENTRY::ReferenceAt(OTHER), true);
       },
       Call(OWNER, AREA::CLASS_ID, AREA::METHOD_SET_CURRENT_SCENE, Word(OTHER) + Int(1), 8),
       "",
       SCENE::METHOD_ON_START},

      {"DeviceObserver",
       DEVICE_OBSERVER::CLASS_ID,
       {{DEVICE_OBSERVER::METHOD_ON_INPUT, 12},
        {DEVICE_OBSERVER::METHOD_SIGNAL1, 0},
        {DEVICE_OBSERVER::METHOD_SIGNAL2, 0}},
       0,
       [](REENTRY& t) {
         ASSERT_NO_FATAL_FAILURE(t.StartInput());
         if (t.IsSkipped()) return;
         for (int32_t w : {RAISER, OTHER})
           ASSERT_TRUE(t.player.input->SetDeviceParam(t.device, REENTRY::ReferenceAt(w)));
       },
       // The player presses and releases two keys; the input service's
       // update hands them to the keyboard's observers; the device's
       // signals follow.
       [](REENTRY& t) {
         t.player.script.Tap(KEY_RETURN);
         t.player.script.Tap(KEY_SPACE);
         t.player.input->Update();
         if (KCORE::INPUT_DEVICE_ABC* keyboard = t.player.input->GetDevice(t.device)) {
           keyboard->NotifySignal1();
           keyboard->NotifySignal2();
         }
       },
       CallSingleton(INPUT::CLASS_ID, INPUT::METHOD_REMOVE_DEVICE_OBSERVER, Word(RAISER), 4) +
           CallSingleton(INPUT::CLASS_ID, INPUT::METHOD_REMOVE_DEVICE_OBSERVER, Word(OTHER), 4),
       CallSingleton(INPUT::CLASS_ID, INPUT::METHOD_REMOVE_DEVICE_OBSERVER, Word(OTHER), 4) +
           Create(MADE, DEVICE_OBSERVER::CLASS_ID) +
           CallSingleton(INPUT::CLASS_ID, INPUT::METHOD_SET_DEVICE_PARAM, Word(MADE) + Word(DEVICE), 8) +
           CallSingleton(INPUT::CLASS_ID, INPUT::METHOD_FLUSH_DEVICES),
       [](REENTRY& t) { t.player.Stop(); }},

      {"ObjectObserver",
       OBJECT_OBSERVER::CLASS_ID,
       {{OBJECT_OBSERVER::METHOD_ON_VALUE, 4}},
       0,
       [](REENTRY& t) {
         ASSERT_NO_FATAL_FAILURE(t.StartInput());
         if (t.IsSkipped()) return;
         for (int32_t w : {RAISER, OTHER})
           ASSERT_TRUE(t.player.input->SetObjectParam(t.device, KCORE::OBJ_KEY, KEY_RETURN, REENTRY::ReferenceAt(w)));
       },
       [](REENTRY& t) {
         t.player.script.Tap(KEY_RETURN);
         t.player.input->Update();
       },
       CallSingleton(INPUT::CLASS_ID, INPUT::METHOD_REMOVE_OBJECT_OBSERVER, Word(RAISER), 4) +
           CallSingleton(INPUT::CLASS_ID, INPUT::METHOD_REMOVE_OBJECT_OBSERVER, Word(OTHER), 4),
       CallSingleton(INPUT::CLASS_ID, INPUT::METHOD_REMOVE_OBJECT_OBSERVER, Word(OTHER), 4) +
           Create(MADE, OBJECT_OBSERVER::CLASS_ID) +
           CallSingleton(INPUT::CLASS_ID, INPUT::METHOD_SET_OBJECT_PARAM,
                         Word(MADE) + Word(DEVICE) + Int(KCORE::OBJ_KEY) + Int(KEY_RETURN), 16),
       [](REENTRY& t) { t.player.Stop(); }},
      {"MovieTop",
       MOVIE::CLASS_ID,
       {{MOVIE::METHOD_ON_TOP, 12}},
       0,
       [](REENTRY& t) {
         SINT::InstallRunningMovies();
         // The program's frames: the clock's first, then one 10 ms on (the
         // game's step).
         t.Time()->Update();
         t.Time()->Advance(10.0f);
         t.Time()->Update();
         for (int32_t w : {RAISER, OTHER}) {
           MOVIE* movie = t.Object<MOVIE>(w);
           ASSERT_NE(movie, nullptr);
           movie->AddTop(VYN_STRING("first"), 0.0f);
           movie->AddTop(VYN_STRING("second"), 50.0f);
         }
       },
       // Each movie plays (its tops fire on its way), the frame's movie
       // step advances the running ones, then every movie is finished.
       [](REENTRY&) {
         for (int32_t w : {RAISER, OTHER})
           if (MOVIE* movie = REENTRY::Object<MOVIE>(w); movie != nullptr && !movie->IsRunning())
             movie->Play(COM_INSTANCE(), true);
         SINT::UpdateMoviesBy(100.0f);
         SINT::FinishAllMovies();
       },
       Call(RAISER, MOVIE::CLASS_ID, MOVIE::METHOD_STOP) + Call(OTHER, MOVIE::CLASS_ID, MOVIE::METHOD_STOP),
       Call(OTHER, MOVIE::CLASS_ID, MOVIE::METHOD_STOP) + Create(MADE, MOVIE::CLASS_ID) +
           Call(MADE, MOVIE::CLASS_ID, MOVIE::METHOD_PLAY, Int(0) + Int(1), 8) +
           Call(RAISER, MOVIE::CLASS_ID, MOVIE::METHOD_PLAY, Int(0) + Int(0), 8),
       [](REENTRY&) { SINT::ClearRunningMovies(); },
       true,
       // A movie with tops runs its script from its play; the thread runs on
       // after the movie stops, and ends with the movie (no step of the
       // frame, no stop of the script's ends it before).
       [](REENTRY&, int32_t w, const GUID& script) {
         if (MOVIE* movie = REENTRY::Object<MOVIE>(w)) movie->SetScriptGuid(script);
       },
       [](REENTRY&) {
         if (MOVIE* movie = REENTRY::Object<MOVIE>(RAISER)) movie->Play(COM_INSTANCE(), true);
       },
       nullptr,
       "",
       "",
       0,
       // The play's own step of the frame is taken once, by the play the
       // first run made, not again by the play under way.
       [](REENTRY&, bool) {
         const MOVIE* movie = REENTRY::Object<MOVIE>(RAISER);
         ASSERT_NE(movie, nullptr);
         ASSERT_NEAR(SINT::GetGameTimeStepMs(), 10.0f, 1e-3f);
         EXPECT_FLOAT_EQ(movie->GetCurrentTime(), SINT::GetGameTimeStepMs()) << "the frame's step taken twice";
         EXPECT_FLOAT_EQ(movie->GetPlayedTime(), SINT::GetGameTimeStepMs());
       }},

      {"Gameplay",
       PAD_GAMEPLAY::CLASS_ID,
       {{GAMEPLAY_ABC::METHOD_SET_RUN_BUTTON, 4}, {GAMEPLAY_ABC::METHOD_SET_YAW_INPUT, 4}},
       0,
       [](REENTRY& t) {
         ASSERT_NO_FATAL_FAILURE(t.StartInput());
         if (t.IsSkipped()) return;
         for (int32_t w : {RAISER, OTHER}) {
           PAD_GAMEPLAY* gameplay = t.Object<PAD_GAMEPLAY>(w);
           ASSERT_NE(gameplay, nullptr);
           ASSERT_NE(gameplay->GetPadObject(), nullptr);
           // The pad's observer on the keyboard, with the gameplay's call.
           ASSERT_TRUE(t.player.input->SetDeviceParam(t.device, gameplay->GetPadObject()->GetObserverReference()));
         }
       },
       // The device the gameplays' pads observe reports a button and the
       // right stick, as its update does for each event it reads.
       [](REENTRY& t) {
         if (KCORE::INPUT_DEVICE_ABC* device = t.player.input->GetDevice(t.device)) {
           device->NotifyInput(KCORE::OBJ_BUTTON, 0, 1);
           device->NotifyInput(GAMEPLAY_ABC::EVENT_AXIS_RZ, 0, 100);
         }
       },
       Call(RAISER, PAD_GAMEPLAY::CLASS_ID, GAMEPLAY_ABC::METHOD_OPEN_JOYPAD, Int(7), 4) +
           Call(OTHER, PAD_GAMEPLAY::CLASS_ID, GAMEPLAY_ABC::METHOD_OPEN_JOYPAD, Int(7), 4),
       Call(OTHER, PAD_GAMEPLAY::CLASS_ID, GAMEPLAY_ABC::METHOD_OPEN_JOYPAD, Int(7), 4) +
           Create(MADE, PAD_GAMEPLAY::CLASS_ID) +
           Call(RAISER, PAD_GAMEPLAY::CLASS_ID, GAMEPLAY_ABC::METHOD_SET_ACTIVE, Int(1), 4),
       [](REENTRY& t) { t.player.Stop(); }},
      {"DialogAutomaton",
       DIALOG_AUTOMAT::CLASS_ID,
       {{AUTOMAT::METHOD_IS_EVENT_ENABLED, 24, kAnswerTrue},
        {AUTOMAT::METHOD_ON_EVENT_TRIGGERED, 24},
        {AUTOMAT::METHOD_ON_STATE_ENTERED, 12},
        {AUTOMAT::METHOD_ON_STATE_LEFT, 12}},
       0,
       [](REENTRY&) {
         RECORDING_MOVIE_ACTION::GetClassDescriptor();
         TEST_PLAYABLE::GetClassDescriptor();
         // Two states whose jumps, at their starts, lead to each other.
         namespace DATA = DIALOG_AUTOMAT_DATA;
         const std::vector<uint8_t> data = DATA::AutomatData(
             {{"S0", {{"J0", "S1", 0, DATA::kNever, SINT::DIALOG_AUTOMAT_EVENT_GOTO::CLASS_ID}}},
              {"S1", {{"J1", "S0", 0, DATA::kNever, SINT::DIALOG_AUTOMAT_EVENT_GOTO::CLASS_ID}}}});
         for (int32_t w : {RAISER, OTHER}) {
           REENTRY::HandleAt(w)->ReadChunksReportMissing(data.data(), static_cast<int32_t>(data.size()));
           ASSERT_EQ(REENTRY::Object<DIALOG_AUTOMAT>(w)->GetStateCount(), 2);
         }
         // A start steps the automaton at once: its events may already run.
         for (int32_t w : {RAISER, OTHER})
           if (DIALOG_AUTOMAT* automat = REENTRY::Object<DIALOG_AUTOMAT>(w))
             automat->Start(REENTRY::ReferenceAt(PROBE));
       },
       // The script manager's frame: the running automata, then the movies.
       [](REENTRY& t) {
         t.Time()->Advance(100.0f);
         t.Time()->Update();
         SINT::UpdateDialogAutomats();
         SINT::UpdateMovies();
       },
       Call(RAISER, DIALOG_AUTOMAT::CLASS_ID, DIALOG_AUTOMAT::METHOD_STOP) +
           Call(OTHER, DIALOG_AUTOMAT::CLASS_ID, DIALOG_AUTOMAT::METHOD_STOP),
       Call(OTHER, DIALOG_AUTOMAT::CLASS_ID, DIALOG_AUTOMAT::METHOD_STOP) +
           Call(RAISER, DIALOG_AUTOMAT::CLASS_ID, DIALOG_AUTOMAT::METHOD_START, Word(PROBE), 4),
       [](REENTRY&) {
         SINT::StopAllDialogAutomats();
         SINT::ClearRunningMovies();
       },
       true,
       // The automaton's script, named by its key, runs from its start.
       [](REENTRY&, int32_t w, const GUID& script) {
         if (DIALOG_AUTOMAT* automat = REENTRY::Object<DIALOG_AUTOMAT>(w)) automat->SetScriptKey(script);
       },
       // The automata run already: their threads start as a start starts them.
       [](REENTRY&) {
         for (int32_t w : {RAISER, OTHER})
           if (DIALOG_AUTOMAT* automat = REENTRY::Object<DIALOG_AUTOMAT>(w)) automat->StartScriptThread();
       },
       // The runs end (no next state): the frame's walk stops them.
       [](REENTRY& t) {
         for (int32_t w : {RAISER, OTHER})
           if (DIALOG_AUTOMAT* automat = REENTRY::Object<DIALOG_AUTOMAT>(w))
             automat->SetNextStateReference(COM_INSTANCE());
         t.Time()->Advance(100.0f);
         t.Time()->Update();
         SINT::UpdateDialogAutomats();
       },
       Call(RAISER, DIALOG_AUTOMAT::CLASS_ID, DIALOG_AUTOMAT::METHOD_STOP),
       // The automaton it finds is the other's viewport.
       Call(OTHER, DIALOG_AUTOMAT::CLASS_ID, DIALOG_AUTOMAT::METHOD_START, Word(MADE), 4)},
      {"CameraBankViewport",
       SCRIPT_VIEWPORT::CLASS_ID,
       {{kGetEngineViewport, 0}},
       PLANE_SYSTEM::CLASS_ID,
       // The system's repulsor bank (one wall), held by the system alone.
       [](REENTRY&) {
         COM_INSTANCE bank;
         ASSERT_TRUE(bank.CreateNewFromDescriptor(ZONE_BANK_REPULSOR::GetClassDescriptor(), VYN_STRING("")));
         COM_INSTANCE wall;
         ZONE_BANK_REPULSOR::From(bank)->CreateElement(wall);
         SINT::ZONE_BANK_REPULSOR_ELM::From(wall)->BuildFromCorners(VECTOR(190, 0, -300), VECTOR(210, 0, -300),
                                                                      VECTOR(210, 0, 300), VECTOR(190, 0, 300));
         ZONE_BANK_REPULSOR::From(bank)->AddElement(wall);
         PLANE_SYSTEM* system = REENTRY::Object<PLANE_SYSTEM>(OWNER);
         ASSERT_NE(system, nullptr);
         system->SetRepulsorBank(bank);
       },
       // The system's debug display over each script viewport, held as a
       // script's call holds it; the first taken down again.
       [](REENTRY&) {
         const COM_INSTANCE hold = REENTRY::ReferenceAt(OWNER);
         PLANE_SYSTEM* system = PLANE_SYSTEM::From(hold);
         if (system == nullptr) return;
         system->ShowDebug(REENTRY::ReferenceAt(RAISER));
         system->ShowDebug(REENTRY::ReferenceAt(OTHER));
         system->HideDebug(REENTRY::ReferenceAt(RAISER));
       },
       Call(OWNER, PLANE_SYSTEM::CLASS_ID, CAM_SYSTEM_ABC::METHOD_SET_REPULSOR_BANK, Int(0), 4),
       Create(MADE, ZONE_BANK_REPULSOR::CLASS_ID) +
           Call(OWNER, PLANE_SYSTEM::CLASS_ID, CAM_SYSTEM_ABC::METHOD_SET_REPULSOR_BANK, Word(MADE), 4),
       nullptr},
      {"CollisionNotifier",
       SCRIPT_COLLISION_NOTIFIER::CLASS_ID,
       {{SCRIPT_COLLISION_NOTIFIER::METHOD_ON_ENTITY_COLLISION, 8},
        {SCRIPT_COLLISION_NOTIFIER::METHOD_ON_POINT_CONTACT, 4},
        {SCRIPT_COLLISION_NOTIFIER::METHOD_ON_GEOMETRY_CONTACT, 8}},
       0,
       // Two bodies of radius 20, 30 apart in a zone, each with the
       // manager and one notifier; the script holds the first body's node.
       [](REENTRY& t) {
         COLLISION_MANAGER* manager = COLLISION_MANAGER::Instance();
         const COM_INSTANCE zone = t.Held(NODE::GetClassDescriptor());
         const COM_INSTANCE box = t.Held(M3D::ZONE::GetClassDescriptor());
         dynamic_cast<M3D::ZONE*>(box.GetCommunicator(0))->SetBox(KCORE::AABB(-5000, -5000, -5000, 5000, 5000, 5000));
         NODE::From(zone)->SetEntityReference(box);
         for (int32_t w : {RAISER, OTHER}) {
           const COM_INSTANCE node = t.Held(NODE::GetClassDescriptor());
           const COM_INSTANCE body = t.Held(BODY_ENTITY_FAKE::GetClassDescriptor());
           dynamic_cast<BODY_ENTITY_FAKE*>(body.GetCommunicator(0))->volume = &t.cylinder;
           NODE::From(node)->SetEntityReference(body);
           ASSERT_TRUE(NODE::From(zone)->AttachChild(node, false));
           NODE::From(node)->SetGlobalPosition(VECTOR(w == RAISER ? 0.0f : 30.0f, 0, 0), false);
           ASSERT_EQ(manager->RegisterNode(node), 0);
           manager->SetEntityNotifier(NODE::From(node), REENTRY::Object<SCRIPT_COLLISION_NOTIFIER>(w));
           if (w == RAISER) t.SetReference(OWNER, node);
         }
       },
       [](REENTRY&) {
         if (COLLISION_MANAGER* manager = COLLISION_MANAGER::GetInstancePointer()) manager->Update();
       },
       CallSingleton(COLLISION_MANAGER::CLASS_ID, kDeleteAllEntities),
       CallSingleton(COLLISION_MANAGER::CLASS_ID, kDeleteEntity, Word(OWNER), 4) +
           CallSingleton(COLLISION_MANAGER::CLASS_ID, kRegisterNode, Word(OWNER), 4),
       [](REENTRY& t) {
         COLLISION_MANAGER::DestroyInstance();
         t.held.clear();
       },
       // The collision has pushed the bodies apart: the step run again from
       // the contact finds none.
       false},
      // An anim action's script runs from its start. Its thread ends when a
      // wrong move fails the gesture (the frame's walk rolls the action
      // back), or when the script stops the action.
      {"AnimAction",
       ANIM_ACTION::CLASS_ID,
       {},
       0,
       [](REENTRY& t) {
         SINT::UpdateRunningUserActions();  // makes the input snapshots
         for (int32_t w : {RAISER, OTHER}) {
           ANIM_ACTION* action = t.Object<ANIM_ACTION>(w);
           ASSERT_NE(action, nullptr);
           ASSERT_EQ(action->AddTrack(Gesture(t, kGestureUp)), 0);
         }
       },
       [](REENTRY&) { UserActionFrame(0.0f, 0.0f); },
       Call(RAISER, ANIM_ACTION::CLASS_ID, USER_ACTION_ABC::METHOD_STOP_ALL_USER_ACTIONS),
       Call(OTHER, ANIM_ACTION::CLASS_ID, JOYPAD_SEQUENCE_ACTION_ABC::METHOD_STOP) +
           Call(RAISER, ANIM_ACTION::CLASS_ID, USER_ACTION_ABC::METHOD_START),
       [](REENTRY&) { SINT::ClearRunningUserActions(); },
       true,
       [](REENTRY&, int32_t w, const GUID& script) {
         if (ANIM_ACTION* action = REENTRY::Object<ANIM_ACTION>(w)) action->SetScriptGuid(script);
       },
       [](REENTRY&) {
         for (int32_t w : {RAISER, OTHER})
           if (ANIM_ACTION* action = REENTRY::Object<ANIM_ACTION>(w)) action->Start();
       },
       // Up from the centre (the input begins), back to it: a wrong move,
       // and the action rolls back.
       [](REENTRY&) {
         UserActionFrame(0.0f, 70.0f);
         // The roll back takes a frame for each of its events.
         for (int32_t frame = 0; frame < 4; ++frame) UserActionFrame(0.0f, 0.0f);
       },
       Call(RAISER, ANIM_ACTION::CLASS_ID, JOYPAD_SEQUENCE_ACTION_ABC::METHOD_STOP),
       "",
       0,
       // The action's gesture tracks match while it runs, and only then: a
       // stop made in the first run leaves them idle.
       [](REENTRY&, bool stopped) {
         const ANIM_ACTION* action = REENTRY::Object<ANIM_ACTION>(RAISER);
         ASSERT_NE(action, nullptr);
         const SINT::ANIM_ACTION_INPUT_TRACK* track = SINT::ANIM_ACTION_INPUT_TRACK::From(action->GetTrackReference(0));
         ASSERT_NE(track, nullptr);
         EXPECT_EQ(track->GetMatchState(), stopped ? SINT::GESTURE_MATCH_IDLE : SINT::GESTURE_MATCH_WAITING)
             << "the tracks of a stopped action match";
       }},
      // A stored area's script runs while the area is in a world. Its thread
      // ends when the world is cleared (the engine's end of a level) or when
      // the script takes the area out of its world.
      {"Area",
       AREA::CLASS_ID,
       {},
       WORLD::CLASS_ID,
       [](REENTRY&) {
         SINT::InstallScriptEntityHooks();
         SINT::InstallSceneHooks();
         SINT::WORLD_AREA_LINK::Install(&SINT::AREA_WORLD_LINK::Instance());
       },
       [](REENTRY&) {
         if (WORLD* world = REENTRY::Object<WORLD>(OWNER)) world->Clear();
       },
       Call(OWNER, WORLD::CLASS_ID, WORLD::METHOD_CLEAR),
       Call(OWNER, WORLD::CLASS_ID, WORLD::METHOD_REMOVE_AREA, Word(OTHER), 4) + Create(MADE, AREA::CLASS_ID) +
           Call(OWNER, WORLD::CLASS_ID, WORLD::METHOD_ATTACH_AREA, Word(MADE), 4) +
           Call(OWNER, WORLD::CLASS_ID, WORLD::METHOD_ATTACH_AREA, Word(RAISER), 4),
       [](REENTRY&) {
         SINT::UninstallSceneHooks();
         SINT::UninstallScriptEntityHooks();
       },
       true,
       [](REENTRY&, int32_t w, const GUID& script) {
         if (AREA* area = REENTRY::Object<AREA>(w)) area->SetScriptGuid(script);
         REENTRY::HandleAt(w)->SetDatabankObject(true);
       },
       [](REENTRY&) {
         if (WORLD* world = REENTRY::Object<WORLD>(OWNER))
           for (int32_t w : {RAISER, OTHER}) world->AttachArea(REENTRY::ReferenceAt(w), false);
       },
       [](REENTRY&) {
         if (WORLD* world = REENTRY::Object<WORLD>(OWNER)) world->Clear();
       },
       Call(OWNER, WORLD::CLASS_ID, WORLD::METHOD_REMOVE_AREA, Word(RAISER), 4)},
      // The actions a multi anim action offers run their scripts from its
      // start. The first move chooses one: the frame's walk ends the other's
      // thread; the script's taking an action out ends its thread too.
      {"MultiAnimAction",
       ANIM_ACTION::CLASS_ID,
       {},
       MULTI_ANIM_ACTION::CLASS_ID,
       [](REENTRY& t) {
         SINT::UpdateRunningUserActions();  // makes the input snapshots
         // The pictures of the copies' gesture layouts.
         SINT::GAME_CONFIG* config = SINT::GAME_CONFIG::Instance();
         for (int32_t direction = 1; direction <= 8; ++direction)
           config->SetDefaultHandle(direction, t.Held(M3D::COLOR_PER_VERTEX_MATERIAL::GetClassDescriptor()));
         config->SetGestureLastPicture(t.Held(M3D::COLOR_PER_VERTEX_MATERIAL::GetClassDescriptor()));
         config->SetGestureMarkerPicture(t.Held(M3D::COLOR_PER_VERTEX_MATERIAL::GetClassDescriptor()));
         MULTI_ANIM_ACTION* multi = t.Object<MULTI_ANIM_ACTION>(OWNER);
         ASSERT_NE(multi, nullptr);
         for (const auto& [w, segment] : {std::pair{RAISER, kGestureUp}, std::pair{OTHER, kGestureRight}}) {
           ANIM_ACTION* action = t.Object<ANIM_ACTION>(w);
           ASSERT_NE(action, nullptr);
           ASSERT_EQ(action->AddTrack(Gesture(t, segment, true)), 0);
           ASSERT_EQ(action->AddEntityAnim(EntityAnimation(t)), 0);
           ASSERT_EQ(multi->AddAnimAction(REENTRY::ReferenceAt(w)), w == RAISER ? 0 : 1);
         }
       },
       [](REENTRY&) { UserActionFrame(0.0f, 0.0f); },
       Call(OWNER, MULTI_ANIM_ACTION::CLASS_ID, MULTI_ANIM_ACTION::METHOD_RESET_ALL),
       Call(OWNER, MULTI_ANIM_ACTION::CLASS_ID, MULTI_ANIM_ACTION::METHOD_REMOVE_ANIM_ACTION, Int(1), 4) +
           Call(OWNER, MULTI_ANIM_ACTION::CLASS_ID, MULTI_ANIM_ACTION::METHOD_REMOVE_ANIM_ACTION, Int(0), 4),
       [](REENTRY& t) {
         SINT::ClearRunningUserActions();
         SINT::GAME_CONFIG::DeleteInstance();
         // Newest first: the animations go before the objects that play them.
         while (!t.held.empty()) t.held.pop_back();
         M3D::BEHAVIOR_MANAGER::DeleteInstance();
       },
       true,
       [](REENTRY&, int32_t w, const GUID& script) {
         if (ANIM_ACTION* action = REENTRY::Object<ANIM_ACTION>(w)) action->SetScriptGuid(script);
       },
       [](REENTRY&) {
         if (MULTI_ANIM_ACTION* multi = REENTRY::Object<MULTI_ANIM_ACTION>(OWNER)) multi->Start();
       },
       // The stick goes right: the other action is chosen.
       [](REENTRY&) { UserActionFrame(70.0f, 0.0f); },
       Call(OWNER, MULTI_ANIM_ACTION::CLASS_ID, MULTI_ANIM_ACTION::METHOD_REMOVE_ANIM_ACTION, Int(0), 4)},
  };
  return rows;
}

std::vector<CASE> AllCases() {
  std::vector<CASE> cases;
  for (size_t r = 0; r < Rows().size(); ++r)
    if (!Rows()[r].events.empty())
      for (int32_t k = 0; k < CASE_COUNT; ++k) cases.push_back({static_cast<int32_t>(r), static_cast<CASE_KIND>(k)});
  return cases;
}

std::vector<CASE> ExitCases() {
  std::vector<CASE> cases;
  for (size_t r = 0; r < Rows().size(); ++r) {
    if (!Rows()[r].giveScript || !Rows()[r].endScripts) continue;
    for (WAY way : {BY_EXIT_AT_FRAME, BY_EXIT_AT_STOP})
      for (int32_t k = 0; k < CASE_COUNT; ++k)
        cases.push_back({static_cast<int32_t>(r), static_cast<CASE_KIND>(k), way});
    if (!Rows()[r].useSource.empty()) cases.push_back({static_cast<int32_t>(r), BINDS_ITS_SOURCE, BY_EXIT_AT_RELEASE});
  }
  return cases;
}

std::vector<CASE> FirstRunCases() {
  std::vector<CASE> cases;
  for (size_t r = 0; r < Rows().size(); ++r)
    if (Rows()[r].giveScript)
      for (WAY way : {AT_FIRST_RUN_START, AT_FIRST_RUN_STOP, AT_FIRST_RUN_LETS_GO})  // (no event kind: the column's own)
        if (way != AT_FIRST_RUN_STOP || !Rows()[r].stopScript.empty())
          cases.push_back({static_cast<int32_t>(r), LETS_ITSELF_GO, way});
  return cases;
}

// (An area starts its script when it joins a world, and leaves one only
// through its script's stop: joining the world it is in starts nothing.)
std::vector<CASE> EndsByItselfCases() {
  std::vector<CASE> cases;
  for (size_t r = 0; r < Rows().size(); ++r)
    if (Rows()[r].giveScript && std::string(Rows()[r].name) != "Area") cases.push_back({static_cast<int32_t>(r), LETS_ITSELF_GO, ENDS_BY_ITSELF});
  return cases;
}

std::string CaseName(const ::testing::TestParamInfo<CASE>& info) {
  const bool firstRun = info.param.way == AT_FIRST_RUN_START || info.param.way == AT_FIRST_RUN_STOP ||
                        info.param.way == AT_FIRST_RUN_LETS_GO || info.param.way == ENDS_BY_ITSELF;
  return std::string(Rows()[static_cast<size_t>(info.param.row)].name) + kWayNames[info.param.way] +
         (firstRun ? "" : kCaseNames[info.param.kind]);
}

// The choice of a multi anim action ends the script threads of the actions
// it did not choose, inside the frame's walk: an exit method that takes its
// own action out undoes the choice (the tracks moved), and the multi action
// goes on waiting for a gesture rather than playing a track that moved.
class MULTI_ANIM_ACTION_CHOICE : public REENTRY {
 protected:
  static const RAISER_ROW& Row() {
    static const RAISER_ROW row = [] {
      RAISER_ROW copy = *std::find_if(Rows().begin(), Rows().end(),
                                      [](const RAISER_ROW& r) { return std::string(r.name) == "MultiAnimAction"; });
      copy.change = Call(OWNER, MULTI_ANIM_ACTION::CLASS_ID, MULTI_ANIM_ACTION::METHOD_REMOVE_ANIM_ACTION, Int(0), 4);
      return copy;
    }();
    return row;
  }
};

TEST_F(MULTI_ANIM_ACTION_CHOICE, AnExitMethodThatTakesItsActionOutUndoesTheChoice) {
  const RAISER_ROW& row = Row();
  VM_LOG_CAPTURE log;
  ASSERT_NO_FATAL_FAILURE(BootRow(row, Program(row, CHANGES_THE_LIST, BY_EXIT_AT_FRAME)));
  ASSERT_NO_FATAL_FAILURE(row.wire(*this));
  GUID script;
  ASSERT_NO_FATAL_FAILURE(ScriptGuid(script));
  for (int32_t w : {RAISER, OTHER}) row.giveScript(*this, w, script);
  row.startScripts(*this);
  Passes(1);
  MULTI_ANIM_ACTION* multi = Object<MULTI_ANIM_ACTION>(OWNER);
  ASSERT_NE(multi, nullptr);
  ASSERT_EQ(multi->GetTrackCount(), 2);

  // The stick goes right: the second action (the other) is chosen, the
  // first one's thread ends and its exit method takes it out.
  UserActionFrame(70.0f, 0.0f);
  EXPECT_EQ(Static(0, RAN), 1) << "the exit method ran";
  EXPECT_EQ(multi->GetTrackCount(), 1);
  EXPECT_EQ(multi->GetSelectedIndex(), -1);
  EXPECT_EQ(multi->GetResult(), SINT::SEQUENCE_RESULT_WAITING);
  EXPECT_TRUE(VM::SCHEDULER::GetRunFlag());
  // Back to the centre, then right again: the remaining action is chosen.
  UserActionFrame(0.0f, 0.0f);
  UserActionFrame(70.0f, 0.0f);
  EXPECT_EQ(multi->GetSelectedIndex(), 0);
  EXPECT_EQ(log.Failures(), 0);
}

// The actions a multi anim action offers run their scripts' first runs
// inside their starts, and a first run may take a track out: the multi
// action's start goes on with every other track present when it began, and
// an action offered while the multi action runs is offered whole before its
// first run, so that the script finds it there and its removal holds.
struct OFFER_ROW {
  const char* name;
  // The first action is offered again once the multi action runs (else
  // both are offered before its start, and both run the script).
  bool offeredWhileRunning;
  // The track the first run takes out: the first action's own.
  int32_t removed;
};
const OFFER_ROW kOfferRows[] = {
    {"StartGoesOnPastATrackTakenOut", false, 0},
    {"OfferWhileRunningIsWholeAtItsFirstRun", true, 1},
};

class MULTI_ANIM_ACTION_FIRST_RUN : public REENTRY_FIRST_RUN {
 protected:
  static const RAISER_ROW& MultiRow() {
    return *std::find_if(Rows().begin(), Rows().end(),
                         [](const RAISER_ROW& r) { return std::string(r.name) == "MultiAnimAction"; });
  }
};

TEST_P(MULTI_ANIM_ACTION_FIRST_RUN, EveryOfferedTrackStartsOnceWhateverAFirstRunTakesOut) {
  const OFFER_ROW& offer = kOfferRows[GetParam().row];
  m_row = &MultiRow();
  RAISER_ROW row = MultiRow();
  row.stopScript =
      Call(OWNER, MULTI_ANIM_ACTION::CLASS_ID, MULTI_ANIM_ACTION::METHOD_REMOVE_ANIM_ACTION, Int(offer.removed), 4);
  VM_LOG_CAPTURE log;
  Boot(FirstRunProgram(row, AT_FIRST_RUN_STOP));
  ASSERT_NE(VM::VM_OBJECT::CreateInstance(), nullptr);
  VM::SCHEDULER::SetRunFlag(true);
  Passes(1);
  ASSERT_NO_FATAL_FAILURE(row.wire(*this));
  GUID script;
  ASSERT_NO_FATAL_FAILURE(ScriptGuid(script));
  MULTI_ANIM_ACTION* multi = Object<MULTI_ANIM_ACTION>(OWNER);
  ASSERT_NE(multi, nullptr);
  ASSERT_EQ(multi->GetTrackCount(), 2);
  const COM_INSTANCE first = ReferenceAt(RAISER);
  const COM_INSTANCE second = ReferenceAt(OTHER);

  int32_t offered = 0;
  if (offer.offeredWhileRunning) {
    multi->RemoveAnimAction(0);
    multi->Start();
    row.giveScript(*this, RAISER, script);
    offered = multi->AddAnimAction(first);
  } else {
    for (int32_t w : {RAISER, OTHER}) row.giveScript(*this, w, script);
    multi->Start();
  }
  ASSERT_EQ(Static(0, RAN), 1) << "the first run ran";
  Passes(1);
  EXPECT_TRUE(VM::SCHEDULER::GetRunFlag()) << "no script error";
  EXPECT_EQ(offered, offer.offeredWhileRunning ? -1 : 0) << "an offer its first run took out";
  // The first action's track is out, its thread ended; the second's track
  // is matching, and its thread runs when it has a script.
  ASSERT_EQ(multi->GetTrackCount(), 1);
  EXPECT_EQ(multi->FindAnimAction(first), -1);
  EXPECT_EQ(multi->FindAnimAction(second), 0);
  EXPECT_NE(SINT::ANIM_ACTION_INPUT_TRACK::From(multi->GetTrackReference(0))->GetMatchState(),
            SINT::GESTURE_MATCH_IDLE);
  EXPECT_EQ(RunningThreadsOf(first.GetHandle()->GetComId()), 0);
  EXPECT_EQ(RunningThreadsOf(second.GetHandle()->GetComId()), offer.offeredWhileRunning ? 0 : 1);
  EXPECT_EQ(Static(0, STARTS), offer.offeredWhileRunning ? 1 : 2) << "every offered action with a script started";
  EXPECT_EQ(Static(0, STARTS), Static(0, EXITS) + RunningThreadsOf(second.GetHandle()->GetComId()))
      << "a thread forgotten";
  EXPECT_EQ(log.Failures(), 0);
}

INSTANTIATE_TEST_SUITE_P(Raisers, REENTRY, ::testing::ValuesIn(AllCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Raisers, REENTRY_EXIT, ::testing::ValuesIn(ExitCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Raisers, REENTRY_FIRST_RUN, ::testing::ValuesIn(FirstRunCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Raisers, REENTRY_ENDS_BY_ITSELF, ::testing::ValuesIn(EndsByItselfCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(MultiAnimAction, MULTI_ANIM_ACTION_FIRST_RUN,
                         ::testing::Values(CASE{0, LETS_ITSELF_GO, AT_FIRST_RUN_STOP},
                                           CASE{1, LETS_ITSELF_GO, AT_FIRST_RUN_STOP}),
                         [](const ::testing::TestParamInfo<CASE>& info) {
                           return std::string(kOfferRows[info.param.row].name);
                         });
INSTANTIATE_TEST_SUITE_P(Raisers, DIALOG_AUTOMAT_FROM_REST,
                         ::testing::Values(CASE{0, LETS_ITSELF_GO, AT_FIRST_RUN_START},
                                           CASE{0, LETS_ITSELF_GO, AT_FIRST_RUN_STOP}),
                         [](const ::testing::TestParamInfo<CASE>& info) {
                           return std::string(kWayNames[info.param.way]);
                         });

}  // namespace SCRIPT_EVENT_REENTRY_TESTS
}  // namespace VYN::TEST
