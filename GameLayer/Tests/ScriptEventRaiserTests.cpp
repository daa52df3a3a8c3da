// Every place where engine code runs script code at once: it raises a
// script event through an object's own class (a script class over that
// engine class answers; a getter called by number is such a place too), or
// it runs a script thread, or ends one whose exit method then runs (the
// scheduler's runs, kills and ends, the machine's CallScript and Kill, the
// old model's commands to a link). The functions found in the sources must
// each have a row here, which names the tests where the script code frees,
// changes or raises again what the calling code goes on with. A function
// added without a row fails the check, and so does a row whose function is
// gone.
//
// What every raise shares is held in one place: the machine's raise
// (VM_DESCRIPTOR, EVENT_RAISE) holds the raiser past the raise and bounds
// the nesting (MenuEventsTest, ExitMethodRaise). Every function of the
// machine that runs a thread opens that raise itself, but the scheduler's
// pass, which no engine code calls. What a raising function uses besides
// itself (its list, page, owner, world) is its own to hold: the rows say
// where that is shown. The raise also bounds what a script's body reads of
// the block it is handed, to the size the raise states: every raise that
// hands a block of the engine's own states it (ScriptEventBlockTests). The
// event's thread holds the reference words its method declares: the raise
// checks each block the engine hands against that declaration and warns of
// a reference word the method does not declare
// (EventReferences.AnEngineBlockWithAReferenceItsMethodDoesNotDeclareIsWarned),
// which the tests' log capture counts as a failure (VM_LOG_CAPTURE), so
// every row's tests that count failures check their raisers' blocks
// (MenuEventsTest.AClickBodyThatSleepsStillHoldsTheInterfaceItWasHanded for
// the click's three words).
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "TestKit/Sources/SourceTree.h"

namespace VYN::TEST {
namespace SCRIPT_EVENT_RAISER_TESTS {

struct RAISER_ROW {
  const char* file;      // under the source tree
  const char* function;  // the function that raises
  const char* covered;   // the tests of its re-entry
};

const RAISER_ROW kRaisers[] = {
    {"3DEngine/Sources/Interface2D3D/IhmElement.cpp", "IHM_ELEMENT_ABC::RaiseEvent",
     "MenuClosedByItsButton.* (events 25, 33, 34 close, clear and let go of the menu by mouse and keys), "
     "MenuEventsTest.EventsThatRaiseEachOtherStopAtTheBoundWithAScriptError (25 re-raised), "
     "MenuEventsTest.AButtonLetGoByItsOwnEventLivesUntilTheRaiserIsDone (34 lets the raiser go, single run), "
     "MenuEventsTest.AClickBodyThatSleepsStillHoldsTheInterfaceItWasHanded (33 closes and lets go of the menu, "
     "then calls the interface it was handed)"},
    {"GameLayer/Sources/AnimAction/AnimActionAbc.cpp", "ANIM_ACTION_ABC::CallOwnMethod",
     "the raise holds the action; Advance, FeedTrack, UpdateCompletion and UpdateRollBack hold it and its track"},
    {"GameLayer/Sources/Area/Area.cpp", "AREA::RunEvent",
     "AreaScript.AnAreasSavedEventChangesTheWorldBeingSaved (51 attaches, takes out, lets the world go; 52 lets "
     "the world go while it loads, saves the world over the record being read), "
     "AreaScript.AnAreaMovedToAnotherWorldByItsActivatedEventLinksItsZonesThereOnce (36 joins another world), "
     "AreaZonesScript.AnAreaThatLeavesAndRejoinsInItsActivatedEventLeavesItsZoneListedOnce (36 takes the area out "
     "and attaches it again, or to a second world and back)"},
    {"GameLayer/Sources/Automat/Automat.cpp", "AUTOMAT::RaiseIsEventEnabled",
     "Raisers/REENTRY.*/DialogAutomaton* (the event lets itself and everything go, changes the list, raises again; "
     "answers true)"},
    {"GameLayer/Sources/Automat/Automat.cpp", "AUTOMAT::RaiseOnEventTriggered",
     "Raisers/REENTRY.*/DialogAutomaton* (the event lets itself and everything go, changes the list, raises again)"},
    {"GameLayer/Sources/Automat/Automat.cpp", "AUTOMAT::RaiseOnStateEntered",
     "Raisers/REENTRY.*/DialogAutomaton* (the event lets itself and everything go, changes the list, raises again)"},
    {"GameLayer/Sources/Automat/Automat.cpp", "AUTOMAT::RaiseOnStateLeft",
     "Raisers/REENTRY.*/DialogAutomaton* (the event lets itself and everything go, changes the list, raises again)"},
    {"GameLayer/Sources/Collision/ScriptCollisionNotifier.cpp", "SCRIPT_COLLISION_NOTIFIER::RaiseEvent",
     "Raisers/REENTRY.*/CollisionNotifier* (the event lets itself and everything go, changes the list, raises again; "
     "the manager deletes every entity)"},
    {"GameLayer/Sources/Gameplay/GameplayInput.cpp", "CallGameplayMethod",
     "Raisers/REENTRY.*/Gameplay* (the event lets itself and everything go, changes the list, raises again; the "
     "gameplays' pads leave the device)"},
    {"GameLayer/Sources/Input/ScriptInputDevice.cpp", "SCRIPT_INPUT_DEVICE_ABC::PostEventBlock",
     "the device holds itself across the call when counted"},
    {"GameLayer/Sources/LoadingScreen/ScriptableLoadingScreenUi.cpp", "SCRIPTABLE_LOADING_SCREEN_UI::CallOwnMethod",
     "Raisers/REENTRY.*/LoadingScreen* (the event lets itself and everything go, changes the list, raises again)"},
    {"GameLayer/Sources/Pad/PadBuffer.cpp", "PAD_BUFFER::RaiseEvent",
     "Raisers/REENTRY.*/PadBuffer* (the event lets itself and everything go, changes the list, raises again)"},
    {"GameLayer/Sources/Scene/Scene.cpp", "SCENE::CallOwnMethod",
     "Raisers/REENTRY.*/Scene* (the event lets itself and everything go, changes the list, raises again), "
     "AreaScript.ASceneWhoseStartEventMakesAnotherCurrentLeavesOnlyThatOnesZonesInTheWorld (the start event makes "
     "another scene current)"},
    {"GameLayer/Sources/ScriptTimer/ScriptTimer.cpp", "UpdateScriptTimer",
     "ScriptTimerTest.HandlersThatStopStartOrRestartMakeNoTimerSkipOrRepeat (a time-out stops, starts, restarts, "
     "lets the next and itself go, clears the list)"},
    {"GameLayer/Sources/Zone/ScriptZone.cpp", "SCRIPT_ZONE::RaiseEvent",
     "ScriptZoneEventTests, "
     "ZoneSystemTest.AZoneEventOfTheRetriggerThatLetsTheSystemItsBankOrCameraGoLeavesNothingFreedToRead (the zone "
     "system's retrigger: an event lets the system, its bank or its camera go)"},
    {"GameLayer/Sources/Event/EventProcessor.cpp", "EVENT_PROCESSOR::SendEvent",
     "EventProcessorTests, AnimActionAbcTest.AnActionLetGoByItsProcessorsHandlerEndsItsFrameFirst (the processor lets "
     "the sending action go)"},
    {"KernelServ/Sources/SpeechRecognition/SpeechEngine.cpp", "SPEECH_ELEMENT::OnEngineEvent1",
     "Raisers/REENTRY.*/SpeechElement* (the event lets itself and everything go, changes the list, raises again)"},
    {"KernelServ/Sources/SpeechRecognition/SpeechEngine.cpp", "SPEECH_ELEMENT::OnEngineEvent2",
     "Raisers/REENTRY.*/SpeechElement* (the event lets itself and everything go, changes the list, raises again)"},
    {"KernelServ/Sources/Input/Input.cpp", "DEVICE_PARAM::OnInput",
     "Raisers/REENTRY.*/DeviceObserver* (the event lets itself and everything go, changes the list, raises again)"},
    {"KernelServ/Sources/Input/Input.cpp", "OBJECT_PARAM::OnValue",
     "Raisers/REENTRY.*/ObjectObserver* (the event lets itself and everything go, changes the list, raises again)"},
    {"KernelServ/Sources/Timer/Timer.cpp", "TIMER::DispatchDueTimers",
     "Raisers/REENTRY.*/KernelTimer* (the event lets itself and everything go, changes the list, raises again)"},
    {"GameLayer/Sources/AnimAction/AnimActionTop.cpp", "ANIM_ACTION_SCRIPT_TOP::Fire",
     "the call goes through a copy of the owner's reference and nothing is used after it (by reading)"},
    {"GameLayer/Sources/CameraBank/CamBankRecords.cpp", "BankEngineViewport",
     "PlaneSystemTest.TheDebugDisplayHoldsTheViewportAScriptViewportAnswersWith (the answer is a viewport nothing "
     "else holds; the callers keep the answer while they use it), Raisers/REENTRY.*/CameraBankViewport* (the event "
     "lets itself and everything go, changes the list, raises again; the answer lets the system's repulsor bank go "
     "while the bank draws)"},
    {"GameLayer/Sources/Dialog/ScriptDialog.cpp", "SCRIPT_DIALOG::Stop",
     "DialogTest.AStopWhoseDialogueLetsTheLineGoEndsFirst (the dialogue's stop lets the line go)"},
    {"GameLayer/Sources/Display/Display.cpp", "EngineViewportListOf",
     "a getter answered by the script list; the answer is returned counted (by reading)"},
    {"GameLayer/Sources/Movie/MovieTop.cpp", "MOVIE_TOP::Fire",
     "MovieTopTests (a top's target bound into a reference of its own for the call), Raisers/REENTRY.*/MovieTop* "
     "(the event lets itself and everything go, changes the list, raises again)"},
    {"GameLayer/Sources/World/WorldViewerLink.cpp", "WORLD_VIEWER_LINK::AskShell",
     "ShellTest.TheViewerHoldsTheWorldItsShellAnswersWith (the answer is a world nothing else holds)"},
    {"KernelCom/Sources/ComBasis/CommunicatorDescriptor.cpp", "COMMUNICATOR_DESCRIPTOR::CallOnLoadedObjects",
     "CommunicatorTest.ACallThatLetsTheNextObjectGoOrMakesOneWalksOn"},
    {"KernelCom/Sources/ComBasis/ClassTest.cpp", "CallMethodOfClass",
     "ObjectsOfTheClassMeant.* (the call holds the object it runs on; each caller is a row of its own)"},
    {"VM/Sources/Interpreter/EngineCall.cpp", "CallEngineMethod",
     "ScriptSelfSlot.AnElementAnswersItsPageOverItsOwnOnlyReference, EngineCallSlots.* (the door holds the object "
     "for the call; a result over the reference slot runs through that hold)"},
    {"KernelCom/Sources/NonRegression/Test1.cpp", "TEST_1::Update",
     "NonRegressionTests (the frame call of the check class; nothing is used after it)"},
    {"KernelServ/Sources/CommandParser/CommandParser.cpp", "COMMAND_PARSER::Call",
     "CommandParserTests (the command is the caller's own record, its target held by it)"},
    {"KernelServ/Sources/Input/Input.cpp", "DEVICE_PARAM::OnSignal1",
     "Raisers/REENTRY.*/DeviceObserver* (the event lets itself and everything go, changes the list, raises again)"},
    {"KernelServ/Sources/Input/Input.cpp", "DEVICE_PARAM::OnSignal2",
     "Raisers/REENTRY.*/DeviceObserver* (the event lets itself and everything go, changes the list, raises again)"},
    // Script threads run at once, and exit methods run at a thread's end.
    {"VM/Sources/Class/VmDescriptor.cpp", "VM_DESCRIPTOR::RunEvent",
     "the raise of every event by number: MenuEventsTest, Raisers/REENTRY.*"},
    {"VM/Sources/Scheduler/Scheduler.cpp", "SCHEDULER::RunThread",
     "a thread finished while it ran ends when its run returns, its exit method through EndOfThread's raise "
     "(EngineCallEnd.AThreadEndedInsideItsEngineCallKeepsItsStackUntilTheCallReturns)"},
    {"VM/Sources/Scheduler/Scheduler.cpp", "SCHEDULER::FinishThread", "EndOfThread's raise (ExitMethodRaise.*)"},
    {"VM/Sources/Scheduler/Scheduler.cpp", "RunExitMethod",
     "the exit method's raise holds the thread's source and counts toward the bound; past it, inside a destructor "
     "or a release, or while others wait, the exit method waits in the queue the pass runs in order "
     "(ExitMethodRaise.*, Raisers/REENTRY_EXIT.*/DialogAutomatonExitAtRelease*)"},
    {"VM/Sources/Scheduler/Scheduler.cpp", "SCHEDULER::EndEventThreadsForPause",
     "ends event threads, which have no exit method (by reading)"},
    {"VM/Sources/Scheduler/Scheduler.cpp", "SCHEDULER::CleanUpEndedThreads",
     "EndOfThread's raise; a thread whose end waits stays listed "
     "(ExitMethodRaise.ScriptCodeRunAtOnceCountsTowardTheBound)"},
    {"VM/Sources/Scheduler/Scheduler.cpp", "SCHEDULER::KillAllThreads", "EndOfThread's raise, through the clean-up"},
    {"VM/Sources/Scheduler/Scheduler.cpp", "SCHEDULER::EndWithItsCall",
     "EndOfThread's raise, for a thread CallScript ran whose run is over (ExitMethodRaise.*)"},
    {"VM/Sources/Scheduler/Scheduler.cpp", "SCHEDULER::RunStaticDestructors",
     "EndOfThread's raise, through the clean-up of the threads the destructors left "
     "(ExitMethodRaise.ThreadsAStaticDestructorStartsEndBeforeTheClassesGo)"},
    {"VM/Sources/Scheduler/Scheduler.cpp", "RunStaticBlock",
     "the static block's raise (no engine object; run from the machine's start and restart)"},
    {"VM/Sources/Scheduler/Scheduler.cpp", "SCHEDULER::Update",
     "the scheduler's pass, where no script code nor raise is on the native stack"},
    {"VM/Sources/Module/VmModule.cpp", "CallScript",
     "VM_OBJECT::CallScriptMethod's raise (MODULE_TEST.AScriptMethodRunAtOnceThatRunsItselfAgainStopsAtTheBound)"},
    {"VM/Sources/Module/VmModule.cpp", "Kill", "EndOfThread's raise (ExitMethodRaise.*)"},
    {"VM/Sources/Module/VmModule.cpp", "VM_OBJECT::CallScriptMethod",
     "the raise holds the source (MODULE_TEST.AScriptMethodRunAtOnceThatRunsItselfAgainStopsAtTheBound, "
     "ExitMethodRaise.ScriptCodeRunAtOnceCountsTowardTheBound)"},
    {"VM/Sources/Module/VmModule.cpp", "VM_OBJECT::KillAndFinishThread",
     "EndOfThread's raise (ExitMethodRaise.ExitMethodsThatEndThreadsOfTheirOwnClassNestToTheBound)"},
    {"VM/Sources/Module/VmModule.cpp", "KillOf",
     "an engine object's kill of its own thread: EndOfThread's raise "
     "(ExitMethodRaise.AnObjectsStopEndsOnlyTheThreadStartedForIt)"},
    {"VM/Sources/Module/VmModule.cpp", "VM_OBJECT::KillAndFinishThreadOf",
     "EndOfThread's raise (ExitMethodRaise.AnObjectsStopEndsOnlyTheThreadStartedForIt)"},
    {"KernelCom/Sources/Services/VmService.cpp", "VM_SERVICE::KillThreadOf",
     "the machine's kill of the object's own thread (ExitMethodRaise.AnObjectsStopEndsOnlyTheThreadStartedForIt)"},
    {"VM/Sources/Module/ComObjectVm.cpp", "COM_OBJECT_VM::ExecuteCommand", "the machine's type, which runs no script"},
    {"VM/Sources/Module/ComObjectVm.cpp", "COM_OBJECT_LINK_VM::ExecuteCommand",
     "the link's raise (ExitMethodRaise.ScriptCodeRunAtOnceCountsTowardTheBound); the link uses nothing of its own "
     "after the run"},
    {"VM/Sources/Module/TypeRegistryVm.cpp", "DESC_LINK_VM::ExecuteCommand",
     "COM_OBJECT_LINK_VM::ExecuteCommand's raise"},
    {"KernelCom/Sources/OldCom/ComObject.cpp", "COM_OBJECT::ExecuteLinkedCommand",
     "the object's own command (a link's raises)"},
    {"KernelCom/Sources/OldCom/ComObject.cpp", "COM_OBJECT::ForwardCommand",
     "a link's command raises; the walk reads each slot again (OldComObject.ForwardCommand)"},
    {"KernelCom/Sources/Services/ScriptThreadSlot.cpp", "SCRIPT_THREAD_SLOT::Start",
     "the script thread an engine object starts for itself (the area, scene, movie, anim action, dialogue "
     "automaton, TEST_1): CallScript's raise holds the object, the start holds it until the slot is written; a "
     "start or a stop inside the first run is kept (Raisers/REENTRY_FIRST_RUN.*)"},
    {"KernelCom/Sources/Services/ScriptThreadSlot.cpp", "SCRIPT_THREAD_SLOT::Stop",
     "the kill's raise holds the object (the thread's source) until the machine's next pass; the id is forgotten "
     "first (ExitMethodRaise.AnObjectsStopEndsOnlyTheThreadStartedForIt, Raisers/REENTRY_EXIT.*)"},
};

// The name of the function a definition line at column 0 starts (the
// identifier, with its class, before the first parenthesis); empty for any
// other line.
std::string DefinedFunction(const std::string& line) {
  if (line.empty() || !(std::isalpha(static_cast<unsigned char>(line[0])) || line[0] == '_')) return "";
  for (const char* skip : {"namespace", "using", "template", "struct", "class", "enum", "static_assert", "constexpr",
                           "extern", "typedef"})
    if (line.rfind(skip, 0) == 0) return "";
  const size_t open = line.find('(');
  if (open == std::string::npos || line.find(';') < open || line.back() == ';') return "";
  size_t begin = open;
  while (begin > 0 && (std::isalnum(static_cast<unsigned char>(line[begin - 1])) || line[begin - 1] == '_' ||
                       line[begin - 1] == ':' || line[begin - 1] == '~'))
    --begin;
  return line.substr(begin, open - begin);
}

// The calls that run script code at once: by method number through a
// reference (a script class over the engine class answers it with its own
// method, whatever the number names; CallMethodOfClass makes one once the
// object's class is checked), or through the object's descriptor (a call
// through a pointer reaches the engine class's own method only); a script
// thread run, or ended with its exit method (a kill, a finish, a thread's
// end, the machine's CallScript and Kill); an old-model command, which a
// link answers with its script class's engine-to-script entry.
const char* const kRaisingCalls[] = {
    ".CallMethod(", ".CallWithBlock(", "GetDescriptor()->CallMethod(", "GetDescriptor()->CallWithBlock(",
    "CallMethodOfClass(", "RunThread(", "CallScriptMethod(", "KillThread(", "KillThreadOf(", "FinishThread(",
    "FinishThreadOf(", "EndOfThread(", "ExecuteCommand(", "ExecuteLinkedCommand("};

// Whether the line makes such a call (in a definition line, after its
// opening brace).
bool Raises(const std::string& line) {
  const size_t text = line.find_first_not_of(' ');
  if (text != std::string::npos && line.compare(text, 2, "//") == 0) return false;
  size_t from = 0;
  if (!DefinedFunction(line).empty()) {
    from = line.find('{');
    if (from == std::string::npos) return false;
  }
  for (const char* call : kRaisingCalls)
    if (line.find(call, from) != std::string::npos) return true;
  return false;
}

// A raising line, with the text from it on (a call may go on over the
// next lines).
struct RAISE_LINE {
  std::string file;
  std::string function;
  std::string text;
  std::string line;  // the raising line alone
};

// The functions whose bodies open the machine's raise.
std::set<std::pair<std::string, std::string>>& FunctionsOpeningARaise() {
  static std::set<std::pair<std::string, std::string>> found;
  return found;
}

std::vector<RAISE_LINE> RaiseLinesInSources() {
  namespace fs = std::filesystem;
  std::vector<RAISE_LINE> found;
  FunctionsOpeningARaise().clear();
  const fs::path root = SourceTreePath("");
  for (const char* project : {"KernelCom", "KernelServ", "VM", "3DEngine", "GameLayer", "DebugViewer", "Runtime"}) {
    const fs::path sources = root / project / "Sources";
    if (!fs::exists(sources)) continue;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(sources)) {
      if (entry.path().extension() != ".cpp") continue;
      std::ifstream in(entry.path());
      std::vector<std::string> lines;
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      std::string function;
      for (size_t i = 0; i < lines.size(); ++i) {
        if (std::string defined = DefinedFunction(lines[i]); !defined.empty()) function = defined;
        if (lines[i].find("EVENT_RAISE_SCOPE") != std::string::npos ||
            lines[i].find("EVENT_RAISE::Open(") != std::string::npos)
          FunctionsOpeningARaise().emplace(fs::relative(entry.path(), root).generic_string(), function);
        if (!Raises(lines[i])) continue;
        std::string text;
        for (size_t j = i; j < lines.size() && j < i + 4; ++j) text += lines[j] + " ";
        found.push_back({fs::relative(entry.path(), root).generic_string(), function, text, lines[i]});
      }
    }
  }
  return found;
}

std::set<std::pair<std::string, std::string>> RaisersInSources() {
  std::set<std::pair<std::string, std::string>> found;
  for (const RAISE_LINE& line : RaiseLinesInSources()) found.emplace(line.file, line.function);
  return found;
}

// Argument `index` of the call whose argument list opens at `open` in the
// text (split at the commas outside brackets), trimmed; empty when the call
// has fewer.
std::string CallArgument(const std::string& text, size_t open, int32_t index) {
  int32_t depth = 0;
  int32_t argument = 0;
  std::string current;
  for (size_t i = open + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (depth == 0 && (c == ',' || c == ')')) {
      if (argument == index) {
        const size_t first = current.find_first_not_of(' ');
        return first == std::string::npos ? "" : current.substr(first, current.find_last_not_of(' ') - first + 1);
      }
      if (c == ')') return "";
      ++argument;
      current.clear();
      continue;
    }
    if (c == '(' || c == '[' || c == '{') ++depth;
    if (c == ')' || c == ']' || c == '}') --depth;
    current += c;
  }
  return "";
}

TEST(ScriptEventRaisers, EveryRaiseFunctionHasARowAndEveryRowARaiser) {
  const std::set<std::pair<std::string, std::string>> found = RaisersInSources();
  ASSERT_FALSE(found.empty()) << "no source tree at " << SourceTreePath("");
  std::set<std::pair<std::string, std::string>> rows;
  for (const RAISER_ROW& row : kRaisers) rows.emplace(row.file, row.function);
  for (const auto& [file, function] : found)
    EXPECT_TRUE(rows.count({file, function}) != 0) << file << ": " << function << " raises a script event; give it "
                                                   << "a row and a test of its re-entry";
  for (const RAISER_ROW& row : kRaisers)
    EXPECT_TRUE(found.count({row.file, row.function}) != 0) << row.file << ": " << row.function << " raises no more";
}

// Script code that the machine runs at once inside engine code passes the
// raise, whichever way it runs: every function that runs a thread opens it
// (the thread of an event, of CallScript, an exit method at a thread's end,
// a static block, a link's entry), but the scheduler's pass.
TEST(ScriptEventRaisers, EveryFunctionThatRunsAThreadOpensTheRaise) {
  const std::vector<RAISE_LINE> lines = RaiseLinesInSources();
  ASSERT_FALSE(lines.empty()) << "no source tree at " << SourceTreePath("");
  int32_t runs = 0;
  for (const RAISE_LINE& line : lines) {
    const size_t body = DefinedFunction(line.line).empty() ? 0 : line.line.find('{');
    if (line.line.find("RunThread(", body) == std::string::npos) continue;
    if (line.file == "VM/Sources/Scheduler/Scheduler.cpp" && line.function == "SCHEDULER::Update") continue;
    ++runs;
    EXPECT_TRUE(FunctionsOpeningARaise().count({line.file, line.function}) != 0)
        << line.file << ": " << line.function << " runs a script thread without the raise";
  }
  EXPECT_GT(runs, 0) << "no function runs a thread";
}

// A script class's body of a raised method reads no more of the block than
// the raise says it hands: every raise that hands a block of the engine's
// own states its size (CallWithBlock, CallMethodOfClass); a raise through
// CallMethod hands none. The door's calls hand the script's own block,
// which lies in script memory.
TEST(ScriptEventRaisers, EveryRaiseThatHandsABlockStatesItsSize) {
  const std::vector<RAISE_LINE> lines = RaiseLinesInSources();
  ASSERT_FALSE(lines.empty()) << "no source tree at " << SourceTreePath("");
  for (const RAISE_LINE& line : lines) {
    if (line.file == "VM/Sources/Interpreter/EngineCall.cpp") continue;
    // The block is the second argument through a reference, the fourth
    // through a descriptor.
    for (const auto& [call, block] : {std::pair<const char*, int32_t>{"GetDescriptor()->CallMethod(", 3},
                                      std::pair<const char*, int32_t>{".CallMethod(", 1}}) {
      const size_t at = line.text.find(call);
      if (at == std::string::npos) continue;
      EXPECT_EQ(CallArgument(line.text, at + std::strlen(call) - 1, block), "nullptr")
          << line.file << ": " << line.function << " hands a block without its size; raise with CallWithBlock";
      break;
    }
  }
}

}  // namespace SCRIPT_EVENT_RAISER_TESTS
}  // namespace VYN::TEST
