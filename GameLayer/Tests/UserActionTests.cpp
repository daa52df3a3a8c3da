// User actions and their running list: the walk newest first with the game
// time step, the phases from start to erasure, restarts in place, pausing,
// freezing (the snapshots still cleared), the multi-choice switch, actions
// starting, stopping and releasing themselves and others during the walk,
// stopping by kind, script methods 16 to 20, and the list installed for the
// script manager.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Material/Material.h"
#include "GameLayer/Sources/Event/EventProcessor.h"
#include "GameLayer/Sources/Input/InputSnapshots.h"
#include "GameLayer/Sources/Input/JoypadState.h"
#include "GameLayer/Sources/ScriptManager/GameLayerLists.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "GameLayer/Sources/UserAction/BackgroundPictureDisplay.h"
#include "GameLayer/Sources/UserAction/RunningUserActions.h"
#include "GameLayer/Sources/UserAction/UserActionAbc.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Tests/ComTestSupport.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "TestKit/Sources/FakeTime.h"
#include "TestKit/Sources/TestClass.h"

namespace VYN::TEST {
namespace USER_ACTION_TESTS {

using SINT::RUNNING_USER_ACTION;
using SINT::USER_ACTION_ABC;
using SINT::SCRIPT_MANAGER;

// The phases are bits and may be set together. The displays bit is independent of the other three,
// and a restart can set the running bit beside the ending or ended one.
constexpr uint32_t RUNNING = RUNNING_USER_ACTION::PHASE_RUNNING;
constexpr uint32_t ENDING = RUNNING_USER_ACTION::PHASE_ENDING;
constexpr uint32_t ENDED = RUNNING_USER_ACTION::PHASE_ENDED;
constexpr uint32_t DISPLAYS = RUNNING_USER_ACTION::PHASE_DISPLAYS;

// What the recording actions did, in order: "<name> <call>".
std::vector<std::string> g_calls;

// A user action that records its calls and answers as told; a hook may run
// inside any of its per-frame calls.
class RECORDING_ACTION : public USER_ACTION_ABC {
 public:
  // Descriptor() registers the class under this id, with the user action class as its parent.
  static constexpr int32_t CLASS_ID = 6540;
  using USER_ACTION_ABC::USER_ACTION_ABC;
  // Recorded like a call, so the tests can tell at which point of a walk the last reference went.
  ~RECORDING_ACTION() override { g_calls.push_back(name + " destroyed"); }

  // True keeps the action running; false moves it to its ending from the next walk.
  bool Update(float dtMs, SINT::JOYPAD_STATE* joypad, SINT::MOUSE_STATE* mouse,
              SINT::KEYBOARD_STATE* keyboard) override {
    Record("update");
    lastDt = dtMs;
    sawSnapshots = joypad != nullptr && mouse != nullptr && keyboard != nullptr;
    return Answer(updates, "update");
  }
  // True keeps the action in its ending; false marks it as ended, unless it was restarted during
  // this very call.
  bool UpdateEnding(float) override {
    Record("ending");
    return Answer(endings, "ending");
  }
  // Called in each walk while the displays bit is set, whatever the other phase; false clears the
  // bit.
  bool UpdateDisplays(float, SINT::JOYPAD_STATE*, SINT::MOUSE_STATE*, SINT::KEYBOARD_STATE*) override {
    Record("displays");
    return Answer(displays, "displays");
  }
  // Leaves the phases alone, so a stopped action keeps its entry in the list.
  void Stop() override {
    Record("stop");
    RunHook("stop");
  }
  int32_t GetKind() override { return kind; }

  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* Descriptor() {
    return TEST_CLASS<RECORDING_ACTION, KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR>::Descriptor(
        CLASS_ID, nullptr, USER_ACTION_ABC::GetClassDescriptor(), "RECORDING_ACTION");
  }

  std::string name;
  int32_t kind = USER_ACTION_ABC::KIND_ANIM;
  // Answers of the successive calls; the last one repeats.
  std::vector<bool> updates{true};
  // By default the ending lasts one frame.
  std::vector<bool> endings{false};
  // By default the displays are done in the first frame, so "displays" shows up once after each
  // start.
  std::vector<bool> displays{false};
  // Runs inside the named call ("update", "ending", "displays", "stop")
  // once.
  std::map<std::string, std::function<void()>> hooks;
  // The time step is held at 0 or above, so -1 means that no update has run yet.
  float lastDt = -1.0f;
  bool sawSnapshots = false;

 private:
  void Record(const char* call) { g_calls.push_back(name + " " + call); }
  // The answers are used up in order until one is left: {true, false} gives true, then false for
  // good. The vector must not be empty. The answer is copied before the hook runs, because a hook
  // may release this very action; after RunHook no member may be touched.
  bool Answer(std::vector<bool>& answers, const std::string& call) {
    const bool answer = answers.front();
    if (answers.size() > 1) answers.erase(answers.begin());
    RunHook(call);
    return answer;
  }
  void RunHook(const std::string& call) {
    auto hook = hooks.find(call);
    if (hook == hooks.end()) return;
    // The function is moved out and its entry erased before the call. That makes it run once, even
    // if the hook leads back here, and keeps it alive on the stack if the hook destroys this
    // action and its map.
    std::function<void()> run = std::move(hook->second);
    hooks.erase(hook);
    run();
  }
};

class UserActionTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite; New() needs the class descriptors to create its
  // actions.
  static void SetUpTestSuite() {
    SINT::MODULE_SCRIPT_TYPES::Get();
    InitAllClassDescriptors();
  }
  void SetUp() override {
    g_calls.clear();
    // The walk takes its time step from this clock, which moves only when told. m_now has to start
    // at the same value, as Walk() advances it from there.
    m_time = FAKE_TIME::Install(1000.0f);
    m_time->UpdateAt(1000.0f);
    m_now = 1000.0f;
  }
  void TearDown() override {
    // The list is emptied before the references are dropped, so no entry is left when the actions
    // are destroyed. The three switches below are global and would otherwise carry over into the
    // next test.
    SINT::ClearRunningUserActions();
    m_actions.clear();
    SINT::SetUserActionsFrozen(false);
    SINT::SetMultiChoiceUpdates(true);
    SINT::SetMouseInputMode(false);
    KCORE::TIME::Release();
    // Catches failures that were reported during the test without stopping it.
    EXPECT_EQ(m_failures.Failures(), 0);
  }

  // A new recording action, held by the test.
  RECORDING_ACTION* New(const std::string& name) {
    COM_INSTANCE reference;
    EXPECT_TRUE(reference.CreateNewFromDescriptor(RECORDING_ACTION::Descriptor(), VYN_STRING("")));
    auto* action = static_cast<RECORDING_ACTION*>(reference.GetCommunicatorNoArgs());
    action->name = name;
    // The local reference ends with this function, so the map entry is what keeps the action
    // alive: erasing a name destroys its action unless a test holds another reference. Names must
    // differ within a test, since a second use would replace the first holder.
    m_actions[name] = reference;
    return action;
  }
  // One frame of 1/30 s, then the walk.
  void Walk(float frames = 1.0f) {
    // A frame count that is fractional or negative moves the clock by that much, which lets a test
    // try steps outside the usual range.
    m_now += frames * 1000.0f / 30.0f;
    m_time->UpdateAt(m_now);
    // Cleared just before the walk, so g_calls holds this walk's calls alone and nothing from the
    // setup or an earlier frame.
    g_calls.clear();
    SINT::UpdateRunningUserActions();
  }
  // Goes through the index, which is negative for an action that is not listed, so ask only for a
  // listed one; Listed() tells.
  static uint32_t Phases(const USER_ACTION_ABC* action) {
    return SINT::GetRunningUserActionPhases(SINT::FindRunningUserAction(action->GetHandle()));
  }
  static bool Listed(const USER_ACTION_ABC* action) {
    return SINT::FindRunningUserAction(action->GetHandle()) >= 0;
  }

  FAILURE_CAPTURE m_failures;
  FAKE_TIME* m_time = nullptr;
  float m_now = 0.0f;
  // The tests' references to their actions, by name; they decide how long each action lives.
  std::map<std::string, COM_INSTANCE> m_actions;
};

using CALLS = std::vector<std::string>;

TEST_F(UserActionTest, TheWalkVisitsTheNewestFirstWithTheSnapshotsAndTheTimeStep) {
  RECORDING_ACTION* a = New("a");
  RECORDING_ACTION* b = New("b");
  RECORDING_ACTION* c = New("c");
  a->Start();
  b->Start();
  c->Start();
  EXPECT_EQ(SINT::GetRunningUserActionCount(), 3);
  EXPECT_EQ(Phases(a), RUNNING | DISPLAYS);
  Walk();
  EXPECT_EQ(g_calls, (CALLS{"c update", "c displays", "b update", "b displays", "a update", "a displays"}));
  EXPECT_TRUE(a->sawSnapshots);
  EXPECT_NEAR(a->lastDt, 1000.0f / 30.0f, 1e-3);
  // Displays done: only the bit goes.
  EXPECT_EQ(Phases(a), RUNNING);
  // The time step is clamped before it is scaled.
  Walk(5.0f);
  // Five frames are 166.7 ms, held to 100.
  EXPECT_EQ(a->lastDt, 100.0f);
  // The clock goes back by a frame; the step becomes 0 and not -33.3.
  Walk(-1.0f);
  EXPECT_EQ(a->lastDt, 0.0f);
  // One and a half frames are 50 ms, inside the bounds, so the step passes unchanged.
  Walk(1.5f);
  EXPECT_NEAR(a->lastDt, 50.0f, 1e-3);
}

TEST_F(UserActionTest, AnActionGoesFromRunningThroughEndingAndIsErasedOnceItsDisplaysAreDone) {
  RECORDING_ACTION* a = New("a");
  a->updates = {false};
  a->endings = {true, false};
  // Five answers for five walks: the update ends in the first and the ending in the third, so the
  // displays outlast the ending by two walks. The last one answers false, and the entry goes in
  // that same walk.
  a->displays = {true, true, true, true, false};
  a->Start();
  Walk();  // the update answers false: ending from the next frame
  EXPECT_EQ(g_calls, (CALLS{"a update", "a displays"}));
  EXPECT_EQ(Phases(a), ENDING | DISPLAYS);
  Walk();
  EXPECT_EQ(g_calls, (CALLS{"a ending", "a displays"}));
  EXPECT_EQ(Phases(a), ENDING | DISPLAYS);
  Walk();  // the ending answers false
  EXPECT_EQ(Phases(a), ENDED | DISPLAYS);
  Walk();  // ended, but the displays are busy
  EXPECT_EQ(g_calls, (CALLS{"a displays"}));
  EXPECT_TRUE(Listed(a));
  Walk();  // displays done: erased
  EXPECT_EQ(g_calls, (CALLS{"a displays"}));
  EXPECT_FALSE(Listed(a));
  EXPECT_EQ(SINT::GetRunningUserActionCount(), 0);
}

// The displays are over after the first walk, so nothing holds the entry when the ending answers
// false in the second. It still stays until the third walk finds it ended, and that walk calls
// nothing.
TEST_F(UserActionTest, AnEndedActionIsErasedAFrameAfterItsEnding) {
  RECORDING_ACTION* a = New("a");
  a->updates = {false};
  a->Start();
  Walk();
  Walk();  // ending answers false: ended
  EXPECT_EQ(Phases(a), ENDED);
  EXPECT_TRUE(Listed(a));
  Walk();
  EXPECT_TRUE(g_calls.empty());
  EXPECT_FALSE(Listed(a));
}

TEST_F(UserActionTest, StartingAListedActionRestartsItInPlace) {
  RECORDING_ACTION* a = New("a");
  RECORDING_ACTION* b = New("b");
  // False takes the action to its ending; true, from the second update on, keeps it running after
  // the restart.
  a->updates = {false, true};
  a->Start();
  b->Start();
  Walk();
  Walk();
  EXPECT_EQ(Phases(a), ENDED);
  a->Start();
  // The entry keeps index 0 below b, so the restart changes neither the order of the walk nor the
  // count.
  EXPECT_EQ(SINT::FindRunningUserAction(a->GetHandle()), 0);
  EXPECT_EQ(SINT::GetRunningUserActionCount(), 2);
  // Start adds the running and displays bits without clearing the ended one. The next walk must
  // therefore test the running bit first, or it would erase the action just restarted.
  EXPECT_EQ(Phases(a), RUNNING | ENDED | DISPLAYS);
  Walk();  // the running branch wins
  EXPECT_EQ(g_calls, (CALLS{"b update", "a update", "a displays"}));
  EXPECT_TRUE(Listed(a));
  // Restarted inside its own ending: the ending does not end it.
  RECORDING_ACTION* c = New("c");
  c->updates = {false, true};
  c->endings = {false};
  c->hooks["ending"] = [c] { c->Start(); };
  c->Start();
  Walk();
  Walk();
  // The hook's Start set the running and displays bits before the ending answered false. The
  // displays ran later in the same walk and cleared their bit, and the ended bit was not set
  // because the action was running again.
  EXPECT_EQ(Phases(c), RUNNING | ENDING);
  Walk();
  EXPECT_EQ(g_calls, (CALLS{"c update", "b update", "a update"}));
}

TEST_F(UserActionTest, AnActionStartedDuringTheWalkRunsFromTheNextFrame) {
  RECORDING_ACTION* a = New("a");
  RECORDING_ACTION* late = New("late");
  a->hooks["update"] = [late] { late->Start(); };
  a->Start();
  Walk();
  EXPECT_EQ(g_calls, (CALLS{"a update", "a displays"}));
  // The new entry goes at the end, above the position the walk has reached. As the walk goes down
  // from the newest, it meets the entry only in the next frame.
  EXPECT_EQ(SINT::FindRunningUserAction(late->GetHandle()), 1);
  Walk();
  EXPECT_EQ(g_calls, (CALLS{"late update", "late displays", "a update"}));
}

TEST_F(UserActionTest, AnActionReleasingAnotherDuringTheWalkCostsNoOneTheirTurn) {
  RECORDING_ACTION* a = New("a");
  RECORDING_ACTION* b = New("b");
  RECORDING_ACTION* c = New("c");
  RECORDING_ACTION* d = New("d");
  a->Start();
  b->Start();
  c->Start();
  d->Start();
  // d (newest) releases b, the only holder of b's object; c releases itself.
  d->hooks["update"] = [this] { m_actions.erase("b"); };
  // The action dies in its own update, so its "displays" call must be missing below. The entries
  // of b and c may not be closed up during the walk: shifted indices could skip a or visit another
  // action twice.
  c->hooks["update"] = [this] { m_actions.erase("c"); };
  Walk();
  EXPECT_EQ(g_calls, (CALLS{"d update", "b destroyed", "d displays", "c update", "c destroyed", "a update",
                            "a displays"}));
  // The list closed up after the walk.
  EXPECT_EQ(SINT::GetRunningUserActionCount(), 2);
  EXPECT_EQ(SINT::FindRunningUserAction(a->GetHandle()), 0);
  EXPECT_EQ(SINT::FindRunningUserAction(d->GetHandle()), 1);
  Walk();
  EXPECT_EQ(g_calls, (CALLS{"d update", "a update"}));
}

TEST_F(UserActionTest, APausedActionKeepsItsEntryAndPhases) {
  RECORDING_ACTION* a = New("a");
  a->updates = {false};
  a->Start();
  a->Pause();
  EXPECT_TRUE(a->IsPaused());
  // More walks than the action would need to be erased, had the pause not kept them from touching
  // it.
  for (int frame = 0; frame < 3; ++frame) Walk();
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(Phases(a), RUNNING | DISPLAYS);
  a->Resume();
  Walk();
  // One walk after the resume does both steps: the update answers false and the displays finish.
  EXPECT_EQ(Phases(a), ENDING);
  // Reading the object's references clears the paused bit.
  a->SetPaused(true);
  a->InstanciateReferences(0);
  EXPECT_FALSE(a->IsPaused());
}

TEST_F(UserActionTest, AFrozenListKeepsItsPhasesButClearsTheSnapshots) {
  RECORDING_ACTION* a = New("a");
  a->updates = {false};
  a->Start();
  Walk();  // makes the snapshots
  ASSERT_FALSE(SINT::GetMouseSnapshot()->IsNull());
  // These pointers are kept across the walks below, which clear the snapshots in place.
  SINT::MOUSE_STATE* mouse = SINT::MOUSE_STATE::From(*SINT::GetMouseSnapshot());
  SINT::KEYBOARD_STATE* keyboard = SINT::KEYBOARD_STATE::From(*SINT::GetKeyboardSnapshot());
  SINT::JOYPAD_STATE* joypad = SINT::JOYPAD_STATE::From(*SINT::GetJoypadSnapshot());
  ASSERT_NE(mouse, nullptr);
  ASSERT_NE(keyboard, nullptr);
  ASSERT_NE(joypad, nullptr);
  // The script manager's pause freezes the list.
  SINT::SCRIPT_MANAGER::Pause();
  EXPECT_TRUE(SINT::AreUserActionsFrozen());
  mouse->OnPress(0);
  keyboard->OnPress(30);
  joypad->OnPress(1);
  SINT::SetMouseSteering(true);
  // Each snapshot must hold an event before the frozen walk, or the zero counts after it would
  // prove nothing.
  ASSERT_EQ(mouse->GetEventCount(), 1);
  ASSERT_EQ(keyboard->GetEventCount(), 1);
  ASSERT_EQ(joypad->GetEventCount(), 1);
  Walk();
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(Phases(a), ENDING);
  EXPECT_EQ(mouse->GetEventCount(), 0);
  EXPECT_EQ(keyboard->GetEventCount(), 0);
  EXPECT_EQ(joypad->GetEventCount(), 0);
  // The frozen walk resets the steering flag along with the events.
  EXPECT_FALSE(SINT::IsMouseSteering());
  SINT::SCRIPT_MANAGER::Resume();
  Walk();
  // The walk goes on with the ending, the phase in which the pause found the action.
  EXPECT_EQ(g_calls, (CALLS{"a ending"}));
}

TEST_F(UserActionTest, WithMultiChoiceUpdatesOffAMultiChoiceActionKeepsItsPhasesAndItsDisplays) {
  RECORDING_ACTION* choice = New("choice");
  RECORDING_ACTION* anim = New("anim");
  choice->kind = USER_ACTION_ABC::KIND_MULTI_CHOOSE;
  // An update asked while the switch is off would move the action to its ending at once, so the
  // unchanged phases show that none was asked.
  choice->updates = {false};
  // Displays that never finish keep their bit, so they can be seen running in both walks.
  choice->displays = {true};
  anim->Start();
  choice->Start();
  SINT::SetMultiChoiceUpdates(false);
  Walk();
  EXPECT_EQ(g_calls, (CALLS{"choice displays", "anim update", "anim displays"}));
  EXPECT_EQ(Phases(choice), RUNNING | DISPLAYS);
  SINT::SetMultiChoiceUpdates(true);
  Walk();
  EXPECT_EQ(g_calls, (CALLS{"choice update", "choice displays", "anim update"}));
  EXPECT_EQ(Phases(choice), ENDING | DISPLAYS);
}

TEST_F(UserActionTest, StoppingByKindReachesThatKindOnlyAndStopLeavesTheEntries) {
  RECORDING_ACTION* anim = New("anim");
  RECORDING_ACTION* multi = New("multi");
  RECORDING_ACTION* choose = New("choose");
  RECORDING_ACTION* unlisted = New("unlisted");
  multi->kind = USER_ACTION_ABC::KIND_MULTI_ANIM;
  choose->kind = USER_ACTION_ABC::KIND_CHOOSE;
  anim->Start();
  multi->Start();
  choose->Start();
  unlisted->Start();
  m_actions.erase("unlisted");  // released: its entry goes
  // Drops the "unlisted destroyed" entry from the record.
  g_calls.clear();
  // Kinds are compared for equality, so the multi-anim action is not reached by the anim kind.
  SINT::StopUserActionsOfKind(USER_ACTION_ABC::KIND_ANIM);
  EXPECT_EQ(g_calls, (CALLS{"anim stop"}));
  EXPECT_EQ(SINT::GetRunningUserActionCount(), 3);
  g_calls.clear();
  SINT::StopAllUserActions();
  // Stopping goes from the oldest entry to the newest, the opposite of the walk. The anim action
  // is stopped again because its entry was kept.
  EXPECT_EQ(g_calls, (CALLS{"anim stop", "multi stop", "choose stop"}));
  // The first stop releases the second action: it is not stopped after.
  anim->hooks["stop"] = [this] { m_actions.erase("multi"); };
  g_calls.clear();
  SINT::StopAllUserActions();
  // The entry of the released action is passed over and the newest one still gets its stop. The
  // list has closed up by the time it is counted.
  EXPECT_EQ(g_calls, (CALLS{"anim stop", "multi destroyed", "choose stop"}));
  EXPECT_EQ(SINT::GetRunningUserActionCount(), 2);
}

TEST_F(UserActionTest, ScriptMethodsStartSetTheEventProcessorAndStop) {
  RECORDING_ACTION* a = New("a");
  RECORDING_ACTION* b = New("b");
  b->kind = USER_ACTION_ABC::KIND_CHOOSE;
  COM_INSTANCE self = m_actions["a"];
  self.CallMethod(USER_ACTION_ABC::METHOD_START, nullptr, nullptr);
  EXPECT_TRUE(Listed(a));
  m_actions["b"].CallMethod(USER_ACTION_ABC::METHOD_START, nullptr, nullptr);

  // Neither 0 nor 1, so the check shows that the method wrote its result.
  uint8_t has = 2;
  self.CallMethod(USER_ACTION_ABC::METHOD_HAS_EVENT_PROCESSOR, nullptr, &has);
  EXPECT_EQ(has, 0);
  COM_INSTANCE processor;
  ASSERT_TRUE(processor.CreateNewFromDescriptor(SINT::EVENT_PROCESSOR::GetClassDescriptor(), VYN_STRING("")));
  // Script methods take their arguments by address. A reference travels as its word, and the
  // method makes an equal reference from it; the cast is there because the argument pointer is not
  // const.
  const uint32_t word = processor.GetWord();
  self.CallMethod(USER_ACTION_ABC::METHOD_SET_EVENT_PROCESSOR, const_cast<uint32_t*>(&word), nullptr);
  EXPECT_EQ(a->GetEventProcessor(), processor);
  self.CallMethod(USER_ACTION_ABC::METHOD_HAS_EVENT_PROCESSOR, nullptr, &has);
  EXPECT_EQ(has, 1);

  g_calls.clear();
  int32_t kind = USER_ACTION_ABC::KIND_CHOOSE;
  self.CallMethod(USER_ACTION_ABC::METHOD_STOP_USER_ACTIONS_OF_KIND, &kind, nullptr);
  EXPECT_EQ(g_calls, (CALLS{"b stop"}));
  g_calls.clear();
  self.CallMethod(USER_ACTION_ABC::METHOD_STOP_ALL_USER_ACTIONS, nullptr, nullptr);
  // Both actions are still listed after the stop by kind, so both are stopped, the oldest first.
  EXPECT_EQ(g_calls, (CALLS{"a stop", "b stop"}));
  // Releasing the action's references takes it off the list and drops the
  // processor.
  a->ReleaseReferences();
  EXPECT_FALSE(Listed(a));
  EXPECT_FALSE(a->HasEventProcessor());
}

TEST_F(UserActionTest, TheScriptManagerDrivesTheInstalledList) {
  // The installed list is global; it is put back at the end so that later tests find the one they
  // had.
  SINT::RUNNING_USER_ACTIONS* before = SINT::RUNNING_USER_ACTIONS::Get();
  SINT::InstallRunningUserActions();
  SINT::RUNNING_USER_ACTIONS* list = SINT::RUNNING_USER_ACTIONS::Get();
  ASSERT_NE(list, nullptr);
  RECORDING_ACTION* a = New("a");
  a->Start();
  g_calls.clear();
  // Called through the installed object and not through Walk(), as the clock does not matter here.
  list->UpdateRunningUserActions();
  EXPECT_EQ(g_calls, (CALLS{"a update", "a displays"}));
  list->ClearRunningUserActions();
  EXPECT_EQ(SINT::GetRunningUserActionCount(), 0);
  // Clearing the list also drops the input snapshots, which the walk above had made.
  EXPECT_TRUE(SINT::GetJoypadSnapshot()->IsNull());
  SINT::RUNNING_USER_ACTIONS::Install(before);
}

TEST_F(UserActionTest, PreparingDisplaysErasesTheChildrenBeforeThePicturesJoin) {
  RECORDING_ACTION* a = New("a");
  COM_INSTANCE material;
  ASSERT_TRUE(material.CreateNewFromDescriptor(M3D::MATERIAL::GetClassDescriptor(), VYN_STRING("")));
  COM_INSTANCE old;
  ASSERT_TRUE(old.CreateNewFromDescriptor(M3D::MATERIAL::GetClassDescriptor(), VYN_STRING("")));
  a->AddChild(old.GetHandle(), true);
  COM_INSTANCE picture;
  ASSERT_TRUE(picture.CreateNewFromDescriptor(SINT::BACKGRND_PICTURE_DISPLAY::GetClassDescriptor(), VYN_STRING("")));
  SINT::BACKGRND_PICTURE_DISPLAY::From(picture)->SetPicture(material);
  a->PrepareDisplays();
  // The old material has to be gone before the picture attaches its own, or it would stay among
  // the children.
  EXPECT_EQ(a->GetChildCount(), 0);
  SINT::BACKGRND_PICTURE_DISPLAY::From(picture)->AttachDisplays(a);
  SINT::BACKGRND_PICTURE_DISPLAY::From(picture)->AttachDisplays(a);
  // Attaching the same picture twice leaves one child, so repeating the call does no harm to the
  // list.
  ASSERT_EQ(a->GetChildCount(), 1);
  EXPECT_EQ(a->GetChild(0).GetHandle(), material.GetHandle());
}

}  // namespace USER_ACTION_TESTS
}  // namespace VYN::TEST
