// Dialogue automata built from their chunks (states whose movies play
// recording actions, events of a test kind whose trigger time comes from
// data) and run by a headless frame loop (100 ms frames: the running
// automata, then the movies): the preload wait, entering and looping the
// state movie, the event scan and the transition one frame later, the
// notifications reaching a derived class (vetoes, silent handlers,
// handlers that stop, start or unload automata while the list is walked),
// pause, StopPlayback, the script thread, the chunks, the script methods,
// the script manager's hook and the stored images.
#include <algorithm>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "GameLayer/Sources/Automat/DialogAutomat.h"
#include "GameLayer/Sources/Automat/DialogAutomatEvent.h"
#include "GameLayer/Sources/Automat/DialogAutomatEventEndTimer.h"
#include "GameLayer/Sources/Automat/DialogAutomatEventKinds.h"
#include "GameLayer/Sources/Automat/DialogAutomatMovie.h"
#include "GameLayer/Sources/Automat/RunningDialogAutomats.h"
#include "GameLayer/Sources/Movie/MoviePlayActions.h"
#include "GameLayer/Sources/ScriptManager/GameLayerLists.h"
#include "GameLayer/Sources/UserAction/RunningUserActions.h"
#include "GameLayer/Tests/DialogAutomatData.h"
#include "GameLayer/Tests/MoviePlaybackSupport.h"
#include "KernelCom/Sources/BaseType/Guid.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCom/Sources/Database/LoadingsRecorder.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCom/Sources/Services/VmService.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/Localization/LanguageCodes.h"
#include "KernelServ/Sources/Localization/LocalizationContainer.h"
#include "TestKit/Sources/ScriptEventRecorder.h"

namespace VYN::TEST {
namespace DIALOG_AUTOMAT_TESTS {

using SINT::DIALOG_AUTOMAT;
using SINT::DIALOG_AUTOMAT_MOVIE;
using SINT::MOVIE;
using NOTES = std::vector<std::string>;

using namespace DIALOG_AUTOMAT_DATA;

// Class number the derived script class is registered under. It is passed to the descriptor
// together with the base descriptor of DIALOG_AUTOMAT, so it stands for a class of its own beside
// the engine's.
constexpr int32_t kTestAutomatClass = 7100;

// ---------------------------------------------------------------- what the hooks see

// The notifications and event calls, as "<automaton> entered S0",
// "<automaton> enabled? S0.E1", "E1 activated S0 fr", ...; the answers of
// IsEventEnabled (1 true, 0 false, -1 the handler writes nothing; true when
// not listed) and what a handler does when a note is made.
struct HOOKS {
  // Lines in the order they were made. TakeNotes empties the list, so each expectation sees what
  // happened since the one before it.
  NOTES notes;
  // Keyed by the whole note line, such as "A enabled? S0.No", so one event of one automaton can be
  // answered differently from its neighbours.
  std::map<std::string, int> answers;
  // Keyed by an exact note line as well. The function runs inside the handler that made the note,
  // which puts it in the middle of the engine's walk or scan.
  std::map<std::string, std::function<void()>> reactions;
  // Filled by Build. The key is the handle's address and holds no reference, so an entry does not
  // keep its automaton loaded.
  std::map<const COM_HANDLE*, std::string> names;
};
// The handlers below are plain function pointers without a context argument, so what they record
// and answer has to live in one static object. SetUp replaces its contents before each test.
HOOKS& Hooks() {
  static HOOKS hooks;
  return hooks;
}

// The line is stored before its reaction runs, so notes made by the reaction (an automaton it
// starts, for example) follow the line that caused them.
void Note(const std::string& line) {
  Hooks().notes.push_back(line);
  auto found = Hooks().reactions.find(line);
  if (found == Hooks().reactions.end()) return;
  // A copy: the reaction may change the table.
  const std::function<void()> reaction = found->second;
  // Runs last, after the table has been left alone: a reaction may clear the table it was found
  // in, which would destroy the function being executed if it were called through the iterator.
  reaction();
}

// A handler's self points to a COM_INSTANCE, a reference to the automaton, and not to the
// DIALOG_AUTOMAT itself; the name is therefore looked up by the reference's handle. An automaton
// that Build did not make shows as "?".
std::string NameOf(void* self) {
  const COM_HANDLE* handle = static_cast<COM_INSTANCE*>(self)->GetHandle();
  auto found = Hooks().names.find(handle);
  return found != Hooks().names.end() ? found->second : "?";
}

// Arguments come as two texts, state then event. The note line doubles as the key into the table
// of answers, so what a test lists there must match the line's spelling, including the question
// mark.
int32_t OnEnabled(void* self, void* result, void* arguments) {
  KSERV::ARGUMENT_READER in(arguments);
  // Read in a statement of its own: each Text() call moves on to the next argument, and two calls
  // within one expression could be evaluated in either order, swapping state and event.
  const std::string state = in.Text().GetBuffer();
  const std::string line = NameOf(self) + " enabled? " + state + "." + in.Text().GetBuffer();
  auto found = Hooks().answers.find(line);
  // Taken before Note, because a reaction may change the tables and leave the iterator pointing at
  // nothing.
  const int answer = found != Hooks().answers.end() ? found->second : 1;
  Note(line);
  // With -1 the result is not touched, so the caller is left with the value it put there before
  // the call. This is what the test of the silent handler relies on.
  if (answer >= 0) KSERV::StoreBoolResult(result, answer != 0);
  return 0;
}
// Unlike OnEnabled, this and the next two handlers have no answer to give, so their result pointer
// is ignored and a note is all they leave.
int32_t OnTriggered(void* self, void*, void* arguments) {
  KSERV::ARGUMENT_READER in(arguments);
  const std::string state = in.Text().GetBuffer();
  Note(NameOf(self) + " triggered " + state + "." + in.Text().GetBuffer());
  return 0;
}
int32_t OnEntered(void* self, void*, void* arguments) {
  KSERV::ARGUMENT_READER in(arguments);
  Note(NameOf(self) + " entered " + in.Text().GetBuffer());
  return 0;
}
int32_t OnLeft(void* self, void*, void* arguments) {
  KSERV::ARGUMENT_READER in(arguments);
  Note(NameOf(self) + " left " + in.Text().GetBuffer());
  return 0;
}

// A script class derived from the dialogue automaton, answering 20 to 23.
KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* TestAutomatDescriptor() {
  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* descriptor = [] {
    auto* made = new KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR(
        VYN_STRING("TEST_DIALOG_AUTOMAT"), kTestAutomatClass, nullptr, static_cast<int32_t>(sizeof(DIALOG_AUTOMAT)),
        [](KCOM::CLASS_DESCRIPTOR* d) {
          d->SetConstructDestruct(
              [](void* self, void*, void* arguments) -> int32_t {
                // Constructs in memory the object system has already provided, of the size given
                // to the descriptor. The derived class adds no fields, so sizeof(DIALOG_AUTOMAT)
                // is enough. Passing this descriptor and not the base one is what makes the object
                // one of the test class.
                new (self) DIALOG_AUTOMAT(TestAutomatDescriptor(), static_cast<COM_HANDLE*>(arguments));
                return 0;
              },
              [](void* self, void*, void*) -> int32_t {
                // The pointer goes through COMMUNICATOR first since the void pointer is taken as
                // the address of that base; a direct cast to the derived type would be wrong if
                // the base did not lie at its start. Only the destructor runs here, the memory is
                // not freed.
                static_cast<DIALOG_AUTOMAT*>(static_cast<KCOM::COMMUNICATOR*>(self))->~DIALOG_AUTOMAT();
                return 0;
              });
          d->OverrideMethod(SINT::AUTOMAT::METHOD_IS_EVENT_ENABLED, &OnEnabled);
          d->OverrideMethod(SINT::AUTOMAT::METHOD_ON_EVENT_TRIGGERED, &OnTriggered);
          d->OverrideMethod(SINT::AUTOMAT::METHOD_ON_STATE_ENTERED, &OnEntered);
          d->OverrideMethod(SINT::AUTOMAT::METHOD_ON_STATE_LEFT, &OnLeft);
        },
        VYN_STRING(""), DIALOG_AUTOMAT::GetClassDescriptor());
    // Init comes after construction and before the descriptor is handed out, so no caller can get
    // one that is not initialised.
    made->Init();
    return made;
  }();
  return descriptor;
}

// ---------------------------------------------------------------- a test event kind

// Fires once active and the movie time has reached its trigger time (from
// its "TST_DEV" chunk; never by default). Its calls are noted.
class TEST_DIALOG_EVENT : public SINT::DIALOG_AUTOMAT_EVENT {
 public:
  TEST_DIALOG_EVENT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : DIALOG_AUTOMAT_EVENT(descriptor, handle) {}

  uint32_t triggerAt = kNever;

  // The noted language tells which of the two the automaton passes: SetUp makes the text language
  // "en" and the voice language "fr", and the tests expect "fr". The suffix " with texts" appears
  // when a context comes along, so its absence in the expected notes checks that none did.
  void Activate(SINT::AUTOMAT_STATE* state, const VYN_STRING& language,
                KSERV::LOCALIZATION_CONTAINER* context) override {
    Note(std::string(GetName().GetBuffer()) + " activated " + state->GetName().GetBuffer() + " " +
         language.GetBuffer() + (context != nullptr ? " with texts" : ""));
    SetActive(true);
  }
  // Noted just for an event that was active. An event that was vetoed or whose start time was not
  // reached leaves no line, even if the automaton deactivates its whole list.
  void Deactivate() override {
    if (IsActive()) Note(std::string(GetName().GetBuffer()) + " deactivated");
    SetActive(false);
  }
  // Being active is asked first, so a trigger time of 0 means "at once when activated". A row with
  // start 200 and trigger 0 is activated and fires in the same step, the one that reads 200 ms.
  bool IsTriggered(uint32_t t) override { return IsActive() && t >= triggerAt; }
  // Pause and Resume leave the active flag alone: they record that the call arrived, and the event
  // goes on as it was.
  void Pause() override { Note(std::string(GetName().GetBuffer()) + " paused"); }
  void Resume() override { Note(std::string(GetName().GetBuffer()) + " resumed"); }

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor() {
    static auto* descriptor = [] {
      auto* d = new KCOM::COMMUNICATOR_DESCRIPTOR(
          VYN_STRING("TEST_DIALOG_EVENT"), kTestEventClass, nullptr, static_cast<int32_t>(sizeof(TEST_DIALOG_EVENT)),
          [](KCOM::CLASS_DESCRIPTOR* c) {
            c->SetConstructDestruct(
                [](void* self, void*, void* arguments) -> int32_t {
                  new (self) TEST_DIALOG_EVENT(GetClassDescriptor(), static_cast<COM_HANDLE*>(arguments));
                  return 0;
                },
                [](void* self, void*, void*) -> int32_t {
                  static_cast<TEST_DIALOG_EVENT*>(static_cast<KCOM::COMMUNICATOR*>(self))->~TEST_DIALOG_EVENT();
                  return 0;
                });
            // Called when the event's data holds this chunk in version 1. An instance of another
            // class or a missing stream leaves triggerAt at its default, so such an event stays
            // active without firing.
            c->AddChunkReader("TST_DEV", 1, [](KCORE::IO_STREAM* stream, void* instance) {
              auto* self = dynamic_cast<TEST_DIALOG_EVENT*>(static_cast<KCOM::COMMUNICATOR*>(instance));
              if (self != nullptr && stream != nullptr) stream->GetUInt(self->triggerAt);
            });
          },
          VYN_STRING(""), SINT::DIALOG_AUTOMAT_EVENT::GetClassDescriptor());
      d->Init();
      return d;
    }();
    return descriptor;
  }
};

// ---------------------------------------------------------------- fixture

class DialogAutomatTest : public MOVIE_TEST {
 protected:
  // The base fixture comes first since the languages, the viewport and the tests build on what it
  // sets up.
  void SetUp() override {
    MOVIE_TEST::SetUp();
    // The descriptors are made once per process and before any automaton is read, because the data
    // names the event and action classes by number and they must be known by then.
    static const bool ready = [] {
      TestAutomatDescriptor();
      TEST_DIALOG_EVENT::GetClassDescriptor();
      DialogLineDescriptor();
      return true;
    }();
    (void)ready;
    // Clears what an earlier test left, including names stored under handle addresses that may be
    // used again by new objects.
    Hooks() = HOOKS();
    // Two different languages, so that a note with "fr" shows the voice language reaching the
    // events and not the text language.
    SetTextLanguage(VYN_STRING("en"));
    SetVoiceLanguage(VYN_STRING("fr"));
    // Any object serves as the viewport: the movies find no camera in it.
    TEST_PLAYABLE::Make(m_viewport, COM_ID(-1, 900));
  }
  // The order matters. Reactions go first, since they may hold references to locals of a test that
  // has ended and stopping automata can make notes. The automata are stopped while their
  // references still exist, then released, and the base fixture is taken down last.
  void TearDown() override {
    Hooks().reactions.clear();
    SINT::StopAllDialogAutomats();
    EXPECT_EQ(SINT::GetDialogAutomatCount(), 0);
    m_automats.clear();
    m_viewport.Clear();
    MOVIE_TEST::TearDown();
  }

  // A new automaton of the test class read from the data, named for the
  // notes.
  DIALOG_AUTOMAT* Build(const std::string& name, const std::vector<STATE_ROW>& states, const GUID* key = nullptr) {
    COM_INSTANCE reference;
    EXPECT_TRUE(reference.CreateNewFromDescriptor(TestAutomatDescriptor(), VYN_STRING("")));
    const std::vector<uint8_t> data = AutomatData(states, key);
    reference.GetHandle()->ReadChunksReportMissing(data.data(), static_cast<int32_t>(data.size()));
    // Entered after the chunks are read and before anyone can start the automaton, so all notes of
    // its run carry the name.
    Hooks().names[reference.GetHandle()] = name;
    m_automats[name] = reference;
    return DIALOG_AUTOMAT::From(reference);
  }
  DIALOG_AUTOMAT_MOVIE* State(DIALOG_AUTOMAT& automat, int32_t i) {
    return DIALOG_AUTOMAT_MOVIE::From(automat.GetState(i));
  }
  // Passes a null state on as a null movie, so the helpers built on it can be used without
  // checking each level.
  MOVIE* MovieOf(DIALOG_AUTOMAT& automat, int32_t i) {
    DIALOG_AUTOMAT_MOVIE* state = State(automat, i);
    return state != nullptr ? state->GetMovieObject() : nullptr;
  }
  // The action of a state's movie.
  RECORDING_MOVIE_ACTION* ActionOf(DIALOG_AUTOMAT& automat, int32_t i) {
    MOVIE* movie = MovieOf(automat, i);
    if (movie == nullptr || movie->GetEventCount() == 0) return nullptr;
    return dynamic_cast<RECORDING_MOVIE_ACTION*>(movie->GetEvent(0)->GetActionObject());
  }
  std::string CurrentStateName(DIALOG_AUTOMAT& automat) {
    auto* state = SINT::AUTOMAT_STATE::From(automat.GetCurrentState());
    return state != nullptr ? state->GetName().GetBuffer() : "(none)";
  }
  // One frame as the script manager runs it: the automata, then the movies.
  void Step() {
    m_time->Advance(100.0f);
    m_time->Update();
    SINT::UpdateDialogAutomats();
    SINT::UpdateMovies();
  }
  // The clock is updated without being advanced, then Start performs a first step itself. Notes
  // such as "A entered S0" can therefore appear before the first call of Step, with the movie time
  // at 0.
  void Start(DIALOG_AUTOMAT& automat) {
    m_time->Update();
    automat.Start(m_viewport);
  }
  // Swaps the list out, so the notes are handed over and cleared in one go and the next call
  // starts from nothing.
  NOTES TakeNotes() {
    NOTES taken;
    taken.swap(Hooks().notes);
    return taken;
  }

  COM_INSTANCE m_viewport;
  // The references that keep the automata loaded. Erasing an entry unloads its automaton, which
  // one test does from inside a handler.
  std::map<std::string, COM_INSTANCE> m_automats;
};

// ---------------------------------------------------------------- running

TEST_F(DialogAutomatTest, ItWaitsForItsFirstMoviesPreloadThenEntersAndLoopsTheMovie) {
  // The event targets its own state and has kNever as trigger time: it becomes active at 0 and
  // never fires, so the state stays entered for as long as the test steps. The last field gives
  // the movie a recording line.
  DIALOG_AUTOMAT* automat = Build("A", {{"S0", {{"E", "S0", 0, kNever}}, true}});
  ASSERT_NE(automat, nullptr);
  ASSERT_EQ(automat->GetStateCount(), 1);
  RECORDING_MOVIE_ACTION* line = ActionOf(*automat, 0);
  ASSERT_NE(line, nullptr);
  MOVIE* movie = MovieOf(*automat, 0);
  EXPECT_TRUE(movie->IsDialogAutomatMovie()) << "the state's reader marks its movie";
  // Set before Start, because Start already makes a step: with the line ready, the state would be
  // entered there and no wait could be seen.
  line->ready = false;
  TakeCalls();
  Start(*automat);
  const std::vector<MOVIE_CALL> prepared = m_log->Of("Prepare");
  ASSERT_EQ(prepared.size(), 1u) << "Start preloads the first movie";
  EXPECT_EQ(prepared[0].value, 1.0f);
  EXPECT_TRUE(SINT::IsDialogAutomatRunning(automat));
  for (int i = 0; i < 3; ++i) Step();
  EXPECT_TRUE(TakeNotes().empty()) << "not entered while the line is not preloaded";
  EXPECT_FALSE(movie->IsRunning());
  EXPECT_FALSE(automat->IsStateStarted());
  // Drops the calls made while waiting, so that the single "Start" counted below belongs to the
  // frame that enters the state.
  TakeCalls();

  line->ready = true;
  Step();
  EXPECT_EQ(TakeNotes(), (NOTES{"A entered S0", "A enabled? S0.E", "E activated S0 fr"}));
  EXPECT_TRUE(automat->IsStateStarted());
  EXPECT_TRUE(movie->IsRunning());
  EXPECT_TRUE(movie->IsLooping());
  EXPECT_EQ(movie->GetViewport(), m_viewport);
  EXPECT_EQ(movie->GetEndCallback(), &DIALOG_AUTOMAT_MOVIE::OnMovieEnded);
  // The callback gets the state back through this integer, so it is the state's address. That is
  // also why a state must take its callback off the movie before it goes away.
  EXPECT_EQ(movie->GetEndArgument(), reinterpret_cast<uintptr_t>(State(*automat, 0)));
  EXPECT_EQ(automat->GetMovieTime(), 0);
  EXPECT_EQ(m_log->Of("Start").size(), 1u);
  // The line lasts 1,000 ms: the movie starts it again after its end.
  for (int i = 0; i < 11; ++i) Step();
  EXPECT_EQ(m_log->Of("Start").size(), 2u) << "the state's movie loops";
  EXPECT_EQ(automat->GetMovieTime(), static_cast<int32_t>(movie->GetPlayedTime() - 100.0f))
      << "the step reads the movie's time before the movie advances";
  // Eleven steps give eleven lines: the question is put again each frame, also for an event that
  // is already active, while Activate is called just the once and adds nothing here.
  const NOTES notes = TakeNotes();
  EXPECT_EQ(notes.size(), 11u) << "one enabled? a frame, no second entering";
}

TEST_F(DialogAutomatTest, AFiredEventStopsTheStateAndTheTransitionWaitsAFrameAndTheNextPreload) {
  // Go starts at 200 ms with trigger 0. Start and the first step read 0, the second reads 100 and
  // the third reads 200, where the event is asked, activated and fired. The recording line belongs
  // to S1, so S0 is entered without a wait.
  DIALOG_AUTOMAT* automat = Build("A", {{"S0", {{"Go", "S1", 200, 0}}}, {"S1", {}, true}});
  ASSERT_NE(automat, nullptr);
  RECORDING_MOVIE_ACTION* line = ActionOf(*automat, 1);
  ASSERT_NE(line, nullptr);
  line->ready = false;
  Start(*automat);
  EXPECT_EQ(TakeNotes(), (NOTES{"A entered S0"})) << "the start time lies ahead";
  Step();
  EXPECT_EQ(automat->GetMovieTime(), 0) << "the step reads the movie's time before the movie advances";
  Step();
  EXPECT_EQ(automat->GetMovieTime(), 100);
  EXPECT_TRUE(TakeNotes().empty());
  // Clears the log before the firing step, so the one "Prepare" found after it is the preload of
  // S1.
  TakeCalls();
  Step();
  EXPECT_EQ(TakeNotes(), (NOTES{"A enabled? S0.Go", "Go activated S0 fr", "A triggered S0.Go", "Go deactivated"}));
  EXPECT_FALSE(MovieOf(*automat, 0)->IsRunning()) << "the fired event stops the state's movie";
  EXPECT_EQ(m_log->Of("Prepare").size(), 1u) << "the next state's movie preloads";
  EXPECT_EQ(CurrentStateName(*automat), "S0");
  // Between the firing and the transition the automaton holds both states: S0 is still the current
  // one, although its movie has stopped, and S1 is the next. This lasts as long as the preload
  // does.
  EXPECT_EQ(automat->GetNextState(), automat->GetState(1));
  for (int i = 0; i < 3; ++i) Step();
  EXPECT_TRUE(TakeNotes().empty()) << "the transition waits for the next movie";
  line->ready = true;
  Step();
  EXPECT_EQ(TakeNotes(), (NOTES{"A left S0", "A entered S1"})) << "left and entered in one step";
  EXPECT_EQ(CurrentStateName(*automat), "S1");
  EXPECT_TRUE(MovieOf(*automat, 1)->IsRunning());
}

TEST_F(DialogAutomatTest, ATargetThatNamesNoStateEndsTheRunAtTheNextStepAfterOnStateLeft) {
  // A name no state bears and an empty name must behave alike: both leave the next state null,
  // which the following step takes as the end of the run. The second round builds a new automaton
  // under the same name, replacing the first.
  for (const char* target : {"Nowhere", ""}) {
    SCOPED_TRACE(std::string("target \"") + target + "\"");
    DIALOG_AUTOMAT* automat = Build("A", {{"S0", {{"E", target, 0, 0}}}});
    ASSERT_NE(automat, nullptr);
    Start(*automat);
    EXPECT_EQ(TakeNotes(), (NOTES{"A entered S0", "A enabled? S0.E", "E activated S0 fr", "A triggered S0.E",
                                  "E deactivated"}))
        << "an event at 0 fires in the frame its state is entered";
    EXPECT_TRUE(SINT::IsDialogAutomatRunning(automat));
    EXPECT_TRUE(automat->GetNextState().IsNull());
    Step();
    EXPECT_EQ(TakeNotes(), (NOTES{"A left S0"}));
    EXPECT_FALSE(SINT::IsDialogAutomatRunning(automat));
    // One more frame shows that the ended run is really out of the list and that OnStateLeft is
    // not raised again.
    Step();
    EXPECT_TRUE(TakeNotes().empty());
  }
}

TEST_F(DialogAutomatTest, OfEventsTriggeredTogetherTheFirstInListOrderFiresAndTheScanEnds) {
  // Late stands first in the list but starts at 500 ms, so at 0 it is not even asked. Second would
  // fire too, yet gets no "enabled?" line because the scan stops at First. The other two target
  // S2, so a wrong winner would show in the state reached.
  DIALOG_AUTOMAT* automat =
      Build("A", {{"S0", {{"Late", "S2", 500, 0}, {"First", "S1", 0, 0}, {"Second", "S2", 0, 0}}}, {"S1", {}},
                  {"S2", {}}});
  ASSERT_NE(automat, nullptr);
  Start(*automat);
  EXPECT_EQ(TakeNotes(), (NOTES{"A entered S0", "A enabled? S0.First", "First activated S0 fr",
                                "A triggered S0.First", "First deactivated"}));
  Step();
  EXPECT_EQ(CurrentStateName(*automat), "S1");
}

TEST_F(DialogAutomatTest, AnEventStartingAtTheLastMillisecondOfTheClockNeverFires) {
  // The trigger time is 0 here, so it is the start time alone that holds the event back. Thirty
  // frames cover 3,000 ms, and the handler is not asked once.
  DIALOG_AUTOMAT* automat = Build("A", {{"S0", {{"E", "S0", kNever, 0}}}});
  ASSERT_NE(automat, nullptr);
  Start(*automat);
  for (int i = 0; i < 30; ++i) Step();
  EXPECT_EQ(TakeNotes(), (NOTES{"A entered S0"}));
}

// The answer starts false at every raise: a handler that writes nothing
// vetoes, whatever the handler before it answered.
TEST_F(DialogAutomatTest, HooksReachTheDerivedClassAndAHandlerThatAnswersNothingVetoes) {
  DIALOG_AUTOMAT* automat = Build(
      "A", {{"S0", {{"Yes", "S1", 0, kNever}, {"Silent", "S1", 0, 0}, {"No", "S1", 0, 0}, {"Go", "S1", 0, 0}}},
            {"S1", {}}});
  ASSERT_NE(automat, nullptr);
  // Silent follows Yes, which was answered true. If the answer were carried over from one event to
  // the next, Silent would be activated and fire at once, since its trigger time is 0.
  Hooks().answers["A enabled? S0.Silent"] = -1;
  Hooks().answers["A enabled? S0.No"] = 0;
  Start(*automat);
  // A veto ends nothing but its own event: the scan goes on to the next one. Yes is active but not
  // triggered, so it is passed over too. When Go fires, both active events are deactivated in list
  // order, and the two vetoed ones leave no line.
  EXPECT_EQ(TakeNotes(), (NOTES{"A entered S0", "A enabled? S0.Yes", "Yes activated S0 fr", "A enabled? S0.Silent",
                                "A enabled? S0.No", "A enabled? S0.Go", "Go activated S0 fr", "A triggered S0.Go",
                                "Yes deactivated", "Go deactivated"}));
}

TEST_F(DialogAutomatTest, PauseHoldsTheStepAndStopPlaybackResumesThePausedMovieFirst) {
  DIALOG_AUTOMAT* automat = Build("A", {{"S0", {{"E", "S0", 0, kNever}}}});
  ASSERT_NE(automat, nullptr);
  Start(*automat);
  MOVIE* movie = MovieOf(*automat, 0);
  // Discards the notes of entering the state, so that what follows shows the pause alone.
  TakeNotes();
  automat->Pause();
  automat->Pause();
  EXPECT_EQ(TakeNotes(), (NOTES{"E paused"})) << "a second pause does nothing";
  EXPECT_TRUE(movie->IsPaused());
  for (int i = 0; i < 3; ++i) Step();
  EXPECT_TRUE(TakeNotes().empty()) << "a paused automaton does not step";
  automat->Resume();
  EXPECT_FALSE(automat->IsPaused());
  EXPECT_FALSE(movie->IsPaused());
  Step();
  EXPECT_EQ(TakeNotes(), (NOTES{"E resumed", "A enabled? S0.E"}));

  automat->Pause();
  TakeNotes();
  // Called while paused. The events are resumed before they are deactivated, so the order of these
  // two notes is part of the check; a movie stopped while paused would stay paused at its next
  // start.
  automat->StopPlayback();
  EXPECT_EQ(TakeNotes(), (NOTES{"E resumed", "E deactivated"}));
  EXPECT_FALSE(automat->IsPaused());
  EXPECT_FALSE(movie->IsPaused()) << "no movie stays paused";
  EXPECT_FALSE(movie->IsRunning());
  EXPECT_FALSE(automat->IsStateStarted());
  EXPECT_TRUE(SINT::IsDialogAutomatRunning(automat)) << "the list membership stays";
  // StopPlayback cleared the started mark but left the automaton in the list and its current state
  // set, so the frame loop enters S0 anew, with a fresh activation of E.
  Step();
  EXPECT_EQ(TakeNotes(), (NOTES{"A entered S0", "A enabled? S0.E", "E activated S0 fr"}))
      << "the next step enters the state again";
}

// Each automaton's handler acts while the list is walked (last to first:
// C, B, A); the others are stepped once each, none twice.
TEST_F(DialogAutomatTest, AHandlerThatStopsStartsOrUnloadsAutomataCostsNoOtherItsTurn) {
  // What C's handler does in the middle of the walk. Each case lists the automata expected to be
  // stepped in that frame, by first letter and in order.
  enum ACTION { STOP_OTHER, UNLOAD_OTHER, START_NEW, STOP_ALL };
  const struct {
    const char* name;
    ACTION action;
    NOTES steps;
  } cases[] = {
      {"C stops B", STOP_OTHER, {"C", "A"}},
      {"C unloads B", UNLOAD_OTHER, {"C", "A"}},
      // D's start steps it at once (entered, enabled?); the walk does not
      // reach it again.
      {"C starts D", START_NEW, {"C", "D", "D", "B", "A"}},
      {"C stops them all", STOP_ALL, {"C"}},
  };
  // An event that becomes active and does not fire keeps each automaton in S0, so one step yields
  // one "enabled?" line and the letters can be counted.
  const STATE_ROW waiting{"S0", {{"E", "S0", 0, kNever}}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    std::map<std::string, DIALOG_AUTOMAT*> automata;
    // D is built in all cases but not started here; it joins the list only in the case whose
    // handler starts it.
    for (const char* name : {"A", "B", "C", "D"}) automata[name] = Build(name, {waiting});
    for (const char* name : {"A", "B", "C"}) Start(*automata[name]);
    TakeNotes();
    // The action is captured by value while the automata are reached by reference. It is hooked to
    // C's question, and C was started last, so it acts before B and A have had their turn.
    Hooks().reactions["C enabled? S0.E"] = [&, action = row.action] {
      // Makes the reaction a single shot: the same line comes up again in the next frame, and in
      // the case of D the walk is still going. Clearing is possible because Note runs a copy.
      Hooks().reactions.clear();
      switch (action) {
        case STOP_OTHER: SINT::RemoveDialogAutomat(automata["B"]); break;
        // Drops the fixture's reference, which unloads B while the walk is under way. The pointer
        // left in automata is not used after this.
        case UNLOAD_OTHER: m_automats.erase("B"); break;
        case START_NEW: automata["D"]->Start(m_viewport); break;
        case STOP_ALL: SINT::StopAllDialogAutomats(); break;
      }
    };
    Step();
    NOTES stepped;
    // Counts the lines that show a step took place, reduced to the automaton's one-letter name.
    // Triggered, left or deactivated lines do not count as turns.
    for (const std::string& line : TakeNotes())
      if (line.find(" enabled? ") != std::string::npos || line.find(" entered ") != std::string::npos)
        stepped.push_back(line.substr(0, 1));
    EXPECT_EQ(stepped, row.steps);
    Step();
    NOTES next;
    for (const std::string& line : TakeNotes())
      if (line.find(" enabled? ") != std::string::npos) next.push_back(line.substr(0, 1));
    // After C stopped or unloaded B, two automata are listed and two lines are expected; after D
    // joined, four of each; after all were stopped, none.
    const int32_t listed = SINT::GetDialogAutomatCount();
    EXPECT_EQ(static_cast<size_t>(listed), next.size()) << "the next frame steps every listed automaton once";
    // Empties the list and releases the automata, so the next case starts with a walk over its own
    // three.
    SINT::StopAllDialogAutomats();
    m_automats.clear();
  }
}

TEST_F(DialogAutomatTest, StartingARunningAutomatonStopsItInPlaceAndTheFirstStateStartsAgainWithoutAThread) {
  // Static, because the callbacks below must be lambdas without captures to serve as function
  // pointers. It is reset right after, as it outlives the test.
  struct SCRIPT_CALLS {
    std::vector<std::string> started;
    std::vector<const COM_HANDLE*> sources;
    std::vector<int32_t> delays;
    std::vector<int32_t> killed;
  };
  static SCRIPT_CALLS calls;
  calls = SCRIPT_CALLS();
  VM_SERVICE::ENTRY saved[VM_SERVICE::SLOT_COUNT];
  // Slots are numbered from 1, the array from 0. All of them are kept so the test can put the real
  // callbacks back at its end.
  for (int32_t slot = 1; slot <= VM_SERVICE::SLOT_COUNT; ++slot) saved[slot - 1] = VM_SERVICE::GetCallback(slot);
  // The first callback stands in for starting a thread and the second for ending one; slots 3 to 7
  // keep what they had. The number 42 written as the result is the thread id the automaton should
  // remember.
  VM_SERVICE::RegisterCallbacks(
      [](void*, void* result, void* arguments) -> int32_t {
        const auto* call = static_cast<const SCRIPT_CALL_ARGS*>(arguments);
        calls.started.push_back(call->_sEventClass.GetBuffer());
        calls.sources.push_back(call->_EventSource.GetHandle());
        calls.delays.push_back(call->_nDelay);
        *static_cast<int32_t*>(result) = 42;
        return 0;
      },
      [](void*, void*, void* arguments) -> int32_t {
        calls.killed.push_back(*static_cast<const int32_t*>(arguments));
        return 0;
      },
      saved[2], saved[3], saved[4], saved[5], saved[6]);

  GUID key;
  key.Set(0x0A1B2C3D, 0x4E5F6071, 0x8293A4B5, 0xC6D7E8F9);
  // The key makes the automaton start a script. Go starts and triggers at 0, so it fires during
  // Start and the next step enters S1, which then waits.
  DIALOG_AUTOMAT* automat = Build("A", {{"S0", {{"Go", "S1", 0, 0}}}, {"S1", {{"E", "S1", 0, kNever}}}}, &key);
  ASSERT_NE(automat, nullptr);
  Start(*automat);
  // The script event is named by the key's text form, and its source is the automaton's own
  // handle.
  ASSERT_EQ(calls.started.size(), 1u);
  EXPECT_EQ(calls.started[0], std::string(key.ToString().GetBuffer()));
  EXPECT_EQ(calls.sources[0], automat->GetHandle());
  EXPECT_EQ(calls.delays[0], -1);
  EXPECT_EQ(automat->GetScriptThread(), 42);
  Step();
  EXPECT_EQ(CurrentStateName(*automat), "S1");
  TakeNotes();

  // A second Start on a running automaton ends thread 42 and starts none in its place, so the
  // thread id falls back to -1. It stays in the list, and its current state is S0 again at once,
  // before S0 is entered.
  Start(*automat);
  EXPECT_EQ(calls.started.size(), 1u) << "no second thread while the first runs";
  EXPECT_EQ(calls.killed, (std::vector<int32_t>{42}));
  EXPECT_EQ(automat->GetScriptThread(), -1);
  EXPECT_TRUE(SINT::IsDialogAutomatRunning(automat));
  EXPECT_EQ(CurrentStateName(*automat), "S0");
  EXPECT_FALSE(MovieOf(*automat, 1)->IsRunning());
  EXPECT_EQ(TakeNotes(), (NOTES{"E deactivated"})) << "the running state's events stop";
  // This step enters S0 in the usual way. Since Go fires at 0, the notes match those of a first
  // start, and the number of started scripts is still 1.
  Step();
  EXPECT_EQ(TakeNotes(), (NOTES{"A entered S0", "A enabled? S0.Go", "Go activated S0 fr", "A triggered S0.Go",
                                "Go deactivated"}))
      << "no OnStateLeft for the state the restart left";
  EXPECT_EQ(calls.started.size(), 1u);
  VM_SERVICE::RegisterCallbacks(saved[0], saved[1], saved[2], saved[3], saved[4], saved[5], saved[6], saved[7],
                                saved[8]);
}

TEST_F(DialogAutomatTest, TheScriptManagersStepsReachTheRunningList) {
  // Makes the object that Get() returns. The test then drives the automata through that interface
  // and not through the free functions the other tests call.
  SINT::InstallRunningDialogAutomats();
  SINT::RUNNING_DIALOG_AUTOMATS* list = SINT::RUNNING_DIALOG_AUTOMATS::Get();
  ASSERT_NE(list, nullptr);
  DIALOG_AUTOMAT* a = Build("A", {{"S0", {{"E", "S0", 0, kNever}}}});
  DIALOG_AUTOMAT* b = Build("B", {{"S0", {{"E", "S0", 0, kNever}}}});
  Start(*a);
  Start(*b);
  TakeNotes();
  list->PauseDialogAutomats();
  EXPECT_TRUE(a->IsPaused());
  EXPECT_TRUE(b->IsPaused());
  // An update between pause and resume: it adds no line to the notes expected below, so the pause
  // holds on this path as well.
  list->UpdateDialogAutomats();
  list->ResumeDialogAutomats();
  EXPECT_EQ(TakeNotes(), (NOTES{"E paused", "E paused", "E resumed", "E resumed"}));
  list->UpdateDialogAutomats();
  EXPECT_EQ(TakeNotes(), (NOTES{"B enabled? S0.E", "A enabled? S0.E"})) << "last to first";
  ASSERT_EQ(SINT::GetDialogAutomatCount(), 2);
  EXPECT_EQ(SINT::GetDialogAutomat(0), a) << "numbered in start order";
  // With two automata listed, the valid numbers are 0 and 1; one past the end gives null.
  EXPECT_EQ(SINT::GetDialogAutomat(2), nullptr);
  SINT::RemoveDialogAutomatAt(0);
  EXPECT_FALSE(SINT::IsDialogAutomatRunning(a));
  EXPECT_FALSE(MovieOf(*a, 0)->IsRunning()) << "stopped as it leaves";
  EXPECT_EQ(TakeNotes(), (NOTES{"E deactivated"}));
  // A number outside the list is ignored, and B, which moved down to 0 when A left, stays where it
  // is.
  SINT::RemoveDialogAutomatAt(5);
  EXPECT_EQ(SINT::GetDialogAutomat(0), b);
  // A joins again behind B, so StopAllDialogAutomats has two running movies to stop.
  Start(*a);
  list->StopAllDialogAutomats();
  EXPECT_EQ(SINT::GetDialogAutomatCount(), 0);
  EXPECT_FALSE(MovieOf(*a, 0)->IsRunning());
  EXPECT_FALSE(MovieOf(*b, 0)->IsRunning());
}

// The save state holds the current and the next state (index and name) and
// whether the automaton ran; loading stops a running automaton and takes
// the states back, a state without a name or with a twin included; a record
// of another version or cut short changes nothing.
TEST_F(DialogAutomatTest, TheSaveStateTakesTheStatesBackAndStopsTheRun) {
  const std::vector<STATE_ROW> states = {{"S0", {{"Go", "S1", 200, 0}}}, {"S1", {}}};
  DIALOG_AUTOMAT* saved = Build("A", states);
  DIALOG_AUTOMAT* loaded = Build("B", states);
  ASSERT_TRUE(saved != nullptr && loaded != nullptr);
  // Start enters S0, and Go at 200 ms has not come up yet. Setting the next state by hand then
  // gives a record with two different states in it.
  Start(*saved);
  saved->SetNextState(VYN_STRING("S1"));
  KCORE::MEM_STREAM record;
  saved->WriteState(record);
  const std::vector<uint8_t> written(record.GetBuffer(), record.GetBuffer() + record.GetSize());
  // The layout, field by field: version 1, the current state as index 0 and its name, the next
  // state as index 1 and its name, and a final byte of 1 because the automaton was running.
  EXPECT_EQ(written, BYTES().Int(1).Int(0).Raw(Text("S0")).Int(1).Raw(Text("S1")).Byte(1).Get());

  // Takes the bytes by value, so the stream works on a copy and each record can be used again. The
  // stream is switched to reading before the automaton gets it.
  const auto read = [](DIALOG_AUTOMAT& automat, std::vector<uint8_t> bytes) {
    KCORE::MEM_STREAM stream(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.SetModeRead();
    automat.ReadState(stream);
  };
  // The record's last byte says the automaton was running, yet the load takes back just the two
  // states.
  read(*loaded, written);
  EXPECT_EQ(loaded->GetCurrentState(), loaded->GetState(0));
  EXPECT_EQ(loaded->GetNextState(), loaded->GetState(1));
  EXPECT_FALSE(loaded->IsStateStarted());
  EXPECT_FALSE(SINT::IsDialogAutomatRunning(loaded)) << "a load starts nothing";
  // Index -1 with an empty name stands for no state, so the next state comes out null and is not
  // searched for by name.
  read(*saved, BYTES().Int(1).Int(1).Raw(Text("S1")).Int(-1).Raw(Text("")).Byte(0).Get());
  EXPECT_FALSE(SINT::IsDialogAutomatRunning(saved)) << "a load stops a running automaton";
  EXPECT_FALSE(saved->IsStateStarted());
  EXPECT_EQ(saved->GetCurrentState(), saved->GetState(1));
  EXPECT_TRUE(saved->GetNextState().IsNull());

  m_failures.Clear();
  // In turn: another version, an end after the current state, a name that announces 300 bytes and
  // has none, and a missing last byte. Each gives one warning, four in all. The states stay at 0
  // and 1, so nothing may be applied until the whole record has been read.
  for (const std::vector<uint8_t>& damaged :
       {BYTES().Int(2).Int(1).Raw(Text("S1")).Int(1).Raw(Text("S1")).Byte(0).Get(),
        BYTES().Int(1).Int(1).Raw(Text("S1")).Get(), BYTES().Int(1).Int(1).Int(300).Get(),
        BYTES().Int(1).Int(1).Raw(Text("S1")).Int(1).Raw(Text("S1")).Get()}) {
    read(*loaded, damaged);
    EXPECT_EQ(loaded->GetCurrentState(), loaded->GetState(0));
    EXPECT_EQ(loaded->GetNextState(), loaded->GetState(1));
  }
  EXPECT_EQ(m_failures.Warnings(), 4);
  EXPECT_EQ(m_failures.Failures(), 0);
  // A state found at its index when it bears the name there, else by
  // name; an unknown name gives none.
  read(*loaded, BYTES().Int(1).Int(0).Raw(Text("Elsewhere")).Int(7).Raw(Text("S0")).Byte(0).Get());
  EXPECT_TRUE(loaded->GetCurrentState().IsNull());
  EXPECT_EQ(loaded->GetNextState(), loaded->GetState(0));
  // The second of two states of one name, and a state without a name.
  DIALOG_AUTOMAT* twins = Build("T", {{"S", {}}, {"S", {}}, {"", {}}});
  ASSERT_NE(twins, nullptr);
  // For state 1 the name "S" alone would lead to state 0; the index decides because the state
  // there bears the name. State 2 shows the same for an empty name, which with index 2 still means
  // a state and not "none".
  for (int32_t i : {1, 2}) {
    twins->SetCurrentState(twins->GetState(i));
    twins->SetNextStateReference(twins->GetState(i));
    KCORE::MEM_STREAM own;
    twins->WriteState(own);
    // Clears the current state, so the read has to put it back for the check below to hold.
    twins->SetCurrentState(COM_INSTANCE());
    read(*twins, std::vector<uint8_t>(own.GetBuffer(), own.GetBuffer() + own.GetSize()));
    EXPECT_EQ(twins->GetCurrentState(), twins->GetState(i));
    EXPECT_EQ(twins->GetNextState(), twins->GetState(i));
  }
  // Without a current game nothing is saved or loaded.
  saved->SaveState(VYN_STRING("dialogues"), 1);
  loaded->LoadState(VYN_STRING("dialogues"), 1);
  EXPECT_TRUE(loaded->GetCurrentState().IsNull());
}

// A copy takes the data (the states shared), not the run.
TEST_F(DialogAutomatTest, ACopyTakesTheDataAndKeepsItsOwnRun) {
  GUID key;
  key.Set(1, 2, 3, 4);
  // The empty target ends the run, and the start at 100 ms gives the copy one step without an
  // event before it fires.
  DIALOG_AUTOMAT* original = Build("A", {{"S0", {{"E", "", 100, 0}}}}, &key);
  DIALOG_AUTOMAT* copy = Build("B", {});
  ASSERT_NE(original, nullptr);
  ASSERT_NE(copy, nullptr);
  *copy = *original;
  EXPECT_EQ(copy->GetScriptKey(), key);
  EXPECT_STREQ(copy->GetLabel().GetBuffer(), "label");
  ASSERT_EQ(copy->GetStateCount(), 1);
  // The same reference and not an equal state: a change to the state through one automaton is seen
  // by the other.
  EXPECT_EQ(copy->GetState(0), original->GetState(0));
  // The notes carry "B" although the data came from A, because assignment leaves the copy's
  // handle, and with it its name and its place in the list, alone. The first step reads 0 and the
  // second 100, where E fires.
  Start(*copy);
  EXPECT_TRUE(SINT::IsDialogAutomatRunning(copy));
  EXPECT_FALSE(SINT::IsDialogAutomatRunning(original));
  EXPECT_EQ(TakeNotes(), (NOTES{"B entered S0"}));
  Step();
  Step();
  EXPECT_EQ(TakeNotes(), (NOTES{"B enabled? S0.E", "E activated S0 fr", "B triggered S0.E", "E deactivated"}));
}

TEST_F(DialogAutomatTest, TheRunEndsWithoutAStateOrAMovieAndStartNeedsAViewportAndStates) {
  DIALOG_AUTOMAT* empty = Build("A", {});
  ASSERT_NE(empty, nullptr);
  Start(*empty);
  EXPECT_FALSE(SINT::IsDialogAutomatRunning(empty)) << "no states: Start does nothing";
  DIALOG_AUTOMAT* automat = Build("B", {{"S0", {}}});
  automat->Start(COM_INSTANCE());
  EXPECT_FALSE(SINT::IsDialogAutomatRunning(automat)) << "no viewport: Start does nothing";
  // A state without a movie ends the run in the step that finds it.
  State(*automat, 0)->SetMovie(COM_INSTANCE());
  Start(*automat);
  EXPECT_FALSE(SINT::IsDialogAutomatRunning(automat));
  EXPECT_TRUE(TakeNotes().empty());
}

// ---------------------------------------------------------------- the engine's event kinds

TEST_F(DialogAutomatTest, AnEndOfMovieEventFiresAtTheFirstEndOfTheLoopingMovie) {
  constexpr int32_t kEndMovie = SINT::DIALOG_AUTOMAT_EVENT_END_MOVIE::CLASS_ID;
  // The fifth field of an event row picks its class, and the last field of a state row is the
  // movie's length, here 300 ms.
  DIALOG_AUTOMAT* automat = Build("A", {{"S0", {{"End", "S1", 0, 0, kEndMovie}}, false, 300.0f}, {"S1", {}}});
  ASSERT_NE(automat, nullptr);
  Start(*automat);
  // The 300 ms movie reaches its end in the third frame's movie step.
  for (int i = 0; i < 3; ++i) Step();
  EXPECT_EQ(TakeNotes(), (NOTES{"A entered S0", "A enabled? S0.End", "A enabled? S0.End", "A enabled? S0.End",
                                "A enabled? S0.End"}));
  EXPECT_TRUE(MovieOf(*automat, 0)->IsRunning()) << "looping";
  Step();
  EXPECT_EQ(TakeNotes(), (NOTES{"A enabled? S0.End", "A triggered S0.End"}));
  Step();
  EXPECT_EQ(CurrentStateName(*automat), "S1");
}

// A jump fires as soon as its start time is reached, held back while the
// movie's current time is past its played time.
TEST_F(DialogAutomatTest, AJumpFiresAtItsStartUnlessTheMoviesCurrentTimeIsAhead) {
  constexpr int32_t kGoto = SINT::DIALOG_AUTOMAT_EVENT_GOTO::CLASS_ID;
  // The movie lasts 5,000 ms, far more than the test plays, so no loop disturbs the comparison of
  // the two times.
  DIALOG_AUTOMAT* automat = Build("A", {{"S0", {{"Jump", "S1", 100, 0, kGoto}}, false, 5000.0f}, {"S1", {}}});
  ASSERT_NE(automat, nullptr);
  Start(*automat);
  MOVIE* movie = MovieOf(*automat, 0);
  // Puts the current time 1,000 ms ahead of the played time. Steps two to four read 100, 200 and
  // 300 ms and ask the handler each time, which gives the three lines expected.
  movie->SetCurrentTime(movie->GetPlayedTime() + 1000.0f);
  for (int i = 0; i < 4; ++i) Step();
  EXPECT_EQ(TakeNotes(), (NOTES{"A entered S0", "A enabled? S0.Jump", "A enabled? S0.Jump", "A enabled? S0.Jump"}))
      << "held back every frame from 100 ms on";
  EXPECT_EQ(CurrentStateName(*automat), "S0");
  // Brings the two times together again. The jump has long passed its start, so the very next step
  // fires it.
  movie->SetCurrentTime(movie->GetPlayedTime());
  Step();
  EXPECT_EQ(TakeNotes(), (NOTES{"A enabled? S0.Jump", "A triggered S0.Jump"}));
  Step();
  EXPECT_EQ(CurrentStateName(*automat), "S1");
}

TEST_F(DialogAutomatTest, AJumpAtZeroFiresInTheFrameThatEntersTheState) {
  constexpr int32_t kGoto = SINT::DIALOG_AUTOMAT_EVENT_GOTO::CLASS_ID;
  DIALOG_AUTOMAT* automat = Build("A", {{"S0", {{"Jump", "S1", 0, 0, kGoto}}}, {"S1", {}}});
  ASSERT_NE(automat, nullptr);
  Start(*automat);
  Step();
  // Holds the notes of Start's own step and of the frame after it. The first must be the entering,
  // as an event can fire in a state only once the state has been entered.
  const NOTES notes = TakeNotes();
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes.front(), "A entered S0");
  EXPECT_NE(std::find(notes.begin(), notes.end(), "A triggered S0.Jump"), notes.end())
      << "entered and fired in one step: " << testing::PrintToString(notes);
  Step();
  EXPECT_EQ(CurrentStateName(*automat), "S1");
}

TEST_F(DialogAutomatTest, AHiddenTimerFiresWhenItsDurationHasRunFromItsStart) {
  constexpr int32_t kTimer = SINT::DIALOG_AUTOMAT_EVENT_END_TIMER::CLASS_ID;
  // A setting shared by all timers and not a property of this one, so it has to be put back before
  // the test ends.
  SINT::DIALOG_AUTOMAT_EVENT_END_TIMER::SetTimerBarsHidden(true);
  // For a timer the fourth field is its duration: 2,000 ms start plus 3,000 ms gives 5,000. The
  // movie lasts 10,000 ms, so it does not loop before that.
  DIALOG_AUTOMAT* automat = Build("A", {{"S0", {{"Timer", "S1", 2000, 3000, kTimer}}, false, 10000.0f}, {"S1", {}}});
  ASSERT_NE(automat, nullptr);
  Start(*automat);
  int32_t firedAt = -1;
  // Step n reads (n - 1) * 100 ms, so 5,000 ms is reached in step 51. Sixty frames leave some room
  // and still bound the loop if the timer does not fire.
  for (int frame = 0; frame < 60 && firedAt < 0; ++frame) {
    Step();
    for (const std::string& line : TakeNotes())
      if (line == "A triggered S0.Timer") firedAt = automat->GetMovieTime();
  }
  // Put back before the expectation is checked, so that the setting does not depend on how the
  // test turns out.
  SINT::DIALOG_AUTOMAT_EVENT_END_TIMER::SetTimerBarsHidden(false);
  EXPECT_EQ(firedAt, 5000);
}

// ---------------------------------------------------------------- the state

TEST_F(DialogAutomatTest, TheMoviesEndMarksOnlyTheFirstEndOfMovieEventOfTheState) {
  COM_INSTANCE state;
  ASSERT_TRUE(state.CreateNewFromDescriptor(DIALOG_AUTOMAT_MOVIE::GetClassDescriptor(), VYN_STRING("")));
  DIALOG_AUTOMAT_MOVIE* self = DIALOG_AUTOMAT_MOVIE::From(state);
  std::vector<COM_INSTANCE> events(3);
  ASSERT_TRUE(events[0].CreateNewFromDescriptor(TEST_DIALOG_EVENT::GetClassDescriptor(), VYN_STRING("")));
  for (int i = 1; i < 3; ++i)
    ASSERT_TRUE(events[i].CreateNewFromDescriptor(SINT::DIALOG_AUTOMAT_EVENT_END_MOVIE::GetClassDescriptor(),
                                                  VYN_STRING("")));
  for (const COM_INSTANCE& event : events) self->AddEvent(event);
  // Called directly with the state's address, the way a movie would at its end, so no movie has to
  // be played. The event of the test kind at the front is skipped, and of the two end-of-movie
  // events the first alone is marked.
  DIALOG_AUTOMAT_MOVIE::OnMovieEnded(reinterpret_cast<uintptr_t>(self));
  EXPECT_TRUE(SINT::DIALOG_AUTOMAT_EVENT_END_MOVIE::From(events[1])->HasEnded());
  EXPECT_FALSE(SINT::DIALOG_AUTOMAT_EVENT_END_MOVIE::From(events[2])->HasEnded());

  // A movie still holding the state's callback forgets it with the state.
  COM_INSTANCE movie;
  MOVIE* played = NewMovie(movie);
  self->SetMovie(movie);
  EXPECT_TRUE(played->IsDialogAutomatMovie());
  // Sets by hand what entering the state sets in a run. Once the state is released, the argument
  // would be the address of a destroyed object, so the state has to clear the callback while it
  // goes.
  played->SetEndCallback(&DIALOG_AUTOMAT_MOVIE::OnMovieEnded, reinterpret_cast<uintptr_t>(self));
  state.Clear();
  EXPECT_EQ(played->GetEndCallback(), nullptr);
}

// The three cases are a movie without data, an object of a class that is no movie, and a header
// that announces 40 bytes with none behind it. The last two give a warning naming the chunk and no
// movie, and none counts as a failure.
TEST_F(DialogAutomatTest, TheStateChunkTakesAMovieAndPassesOverAnotherClass) {
  const struct {
    const char* name;
    std::vector<uint8_t> embedded;
    bool movie;
    const char* warning;
  } cases[] = {
      {"a movie", Embedded(MOVIE::CLASS_ID, {}), true, nullptr},
      {"an action", Embedded(RECORDING_MOVIE_ACTION::CLASS_ID, RECORDING_MOVIE_ACTION::Data(5.0f)), false,
       "DAM"},
      {"cut short", BYTES().Int(MOVIE::CLASS_ID).Int(40), false, "DAM"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    m_failures.Clear();
    COM_INSTANCE state;
    ASSERT_TRUE(state.CreateNewFromDescriptor(DIALOG_AUTOMAT_MOVIE::GetClassDescriptor(), VYN_STRING("")));
    const std::vector<uint8_t> data = OBJECT_DATA().Chunk("DAM", 1, row.embedded);
    state.GetHandle()->ReadChunksReportMissing(data.data(), static_cast<int32_t>(data.size()));
    MOVIE* movie = DIALOG_AUTOMAT_MOVIE::From(state)->GetMovieObject();
    EXPECT_EQ(movie != nullptr, row.movie);
    if (movie != nullptr) EXPECT_TRUE(movie->IsDialogAutomatMovie());
    if (row.warning != nullptr) EXPECT_TRUE(m_failures.Contains(row.warning));
    EXPECT_EQ(m_failures.Failures(), 0);
  }
}

// ---------------------------------------------------------------- the automaton's chunk

TEST_F(DialogAutomatTest, EveryVersionOfTheAutomatonChunkStartsWithTheLabel) {
  GUID key;
  key.Set(0x11111111, 0x22223333, 0x44445555, 0x66667777);
  const std::vector<uint8_t> keyBytes = GuidBytes(key);
  // Texts the catalogue knows (data names databank objects).
  constexpr int32_t textsId = 77;
  // Sixteen zero bytes are enough, as the object is not read here: the reference taken from the
  // chunk is checked by its id alone.
  m_database->AddObject(KSERV::LOCALIZATION_CONTAINER::CLASS_ID, textsId, std::vector<uint8_t>(16, 0));
  const std::vector<uint8_t> longText(300, 'x');
  // What follows the label differs by version: two numbers in 1, two texts in 2, two texts and the
  // key in 3, the key in 4, and the key with the class and id of the texts in 5.
  const struct {
    const char* name;
    int32_t version;
    std::vector<uint8_t> data;
    // Empty for the refused chunks, also where the label itself could be read: version 3 cut short
    // in the key holds "three", and the automaton does not keep it.
    const char* label;
    bool key;
    // True for version 5 and for the refused chunks, false for versions 1 to 4. So a new automaton
    // has the flag set, and reading one of the older versions to its end clears it.
    bool ownTexts;
    // Whether the reference to the texts is kept. Class 0 gives none without a warning, and an
    // object of another class is turned down with one.
    bool texts;
    const char* warning;
  } cases[] = {
      {"1", 1, BYTES().Raw(Text("one")).Int(7).Int(8), "one", false, false, false, nullptr},
      {"2", 2, BYTES().Raw(Text("two")).Raw(Text("x")).Raw(Text("yz")), "two", false, false, false, nullptr},
      {"3", 3, BYTES().Raw(Text("three")).Raw(Text("x")).Raw(Text("")).Raw(keyBytes), "three", true, false, false,
       nullptr},
      {"4", 4, BYTES().Raw(Text("four")).Raw(keyBytes), "four", true, false, false, nullptr},
      {"5 with texts", 5,
       BYTES().Raw(Text("five")).Raw(keyBytes).Int(KSERV::LOCALIZATION_CONTAINER::CLASS_ID).Int(textsId), "five",
       true, true, true, nullptr},
      {"5 without texts", 5, BYTES().Raw(Text("five")).Raw(keyBytes).Int(0).Int(textsId), "five", true, true, false,
       nullptr},
      {"5 naming texts of another class", 5,
       BYTES().Raw(Text("five")).Raw(keyBytes).Int(MOVIE::CLASS_ID).Int(textsId), "five", true, true, false,
       "holds no localised texts"},
      {"a label of 300 bytes", 4, BYTES().Int(300).Raw(longText).Raw(keyBytes), "", false, true, false, "300"},
      {"3 cut short in the key", 3, BYTES().Raw(Text("three")).Raw(Text("")).Raw(Text("")).Int(5), "", false,
       true, false, "DIAL_AUT"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    m_failures.Clear();
    COM_INSTANCE reference;
    // Uses the engine's own descriptor and not the derived one, since nothing is run here and no
    // handler is needed.
    ASSERT_TRUE(reference.CreateNewFromDescriptor(DIALOG_AUTOMAT::GetClassDescriptor(), VYN_STRING("")));
    const std::vector<uint8_t> data = OBJECT_DATA().Chunk("DIAL_AUT", row.version, row.data);
    reference.GetHandle()->ReadChunksReportMissing(data.data(), static_cast<int32_t>(data.size()));
    DIALOG_AUTOMAT* automat = DIALOG_AUTOMAT::From(reference);
    EXPECT_STREQ(automat->GetLabel().GetBuffer(), row.label);
    EXPECT_EQ(automat->GetScriptKey().IsSet(), row.key);
    if (row.key) EXPECT_EQ(automat->GetScriptKey(), key);
    EXPECT_EQ(automat->HasFlag(DIALOG_AUTOMAT::FLAG_OWN_TEXTS), row.ownTexts) << "a refused chunk leaves bit 5 set";
    const COM_HANDLE* texts = automat->GetTexts().GetHandle();
    EXPECT_EQ(texts != nullptr && texts->GetComId() == COM_ID(KSERV::LOCALIZATION_CONTAINER::CLASS_ID, textsId),
              row.texts);
    if (row.warning != nullptr) EXPECT_TRUE(m_failures.Contains(row.warning));
    EXPECT_EQ(m_failures.Failures(), 0);
  }
}

// ---------------------------------------------------------------- script methods

TEST_F(DialogAutomatTest, ScriptMethodsByNumber) {
  DIALOG_AUTOMAT* automat = Build("A", {{"S0", {{"E", "S0", 0, kNever}}, true}});
  ASSERT_NE(automat, nullptr);
  // Script calls take a pointer to a reference as their object, the same form the handlers receive
  // and NameOf unpacks.
  COM_INSTANCE self = m_automats["A"];
  KCOM::CLASS_DESCRIPTOR* descriptor = DIALOG_AUTOMAT::GetClassDescriptor();
  auto call = [&](int32_t number, void* result = nullptr, void* arguments = nullptr) {
    descriptor->CallMethod(number, &self, result, arguments);
  };
  // Raw storage of the right size and alignment: the method constructs its result string in place,
  // so a string already living there would be overwritten. For the same reason the result is
  // destroyed by hand below.
  alignas(VYN_STRING) unsigned char text[sizeof(VYN_STRING)];
  call(DIALOG_AUTOMAT::METHOD_GET_LABEL, text);
  auto* label = std::launder(reinterpret_cast<VYN_STRING*>(text));
  EXPECT_STREQ(label->GetBuffer(), "label");
  label->~VYN_STRING();

  call(DIALOG_AUTOMAT::METHOD_SHOW_TIMECODE);
  EXPECT_TRUE(automat->HasFlag(DIALOG_AUTOMAT::FLAG_SHOW_TIMECODE));
  // The script side passes an object as a 32-bit word for its handle, so the viewport is converted
  // to that form before its address is given as the argument.
  uint32_t viewport = P32<COM_HANDLE>(m_viewport.GetHandle()).Raw();
  m_time->Update();
  call(DIALOG_AUTOMAT::METHOD_START, nullptr, &viewport);
  EXPECT_EQ(automat->GetViewport(), m_viewport);
  EXPECT_TRUE(MovieOf(*automat, 0)->IsTimecodeShown()) << "bit 2 reaches the movie";
  call(DIALOG_AUTOMAT::METHOD_HIDE_TIMECODE);
  EXPECT_FALSE(automat->HasFlag(DIALOG_AUTOMAT::FLAG_SHOW_TIMECODE));
  uint8_t running = 0;
  call(DIALOG_AUTOMAT::METHOD_IS_RUNNING, &running);
  EXPECT_EQ(running, 1);
  int32_t count = 0;
  descriptor->CallMethod(DIALOG_AUTOMAT::METHOD_GET_RUNNING_COUNT, nullptr, &count, nullptr);
  EXPECT_EQ(count, 1) << "a static method needs no object";
  // Start's step and the first frame read 0, the second 100 and the third 200, which is the time
  // the method must return.
  for (int i = 0; i < 3; ++i) Step();
  int32_t time = 0;
  call(DIALOG_AUTOMAT::METHOD_GET_MOVIE_TIME, &time);
  EXPECT_EQ(time, 200);
  call(DIALOG_AUTOMAT::METHOD_STOP);
  call(DIALOG_AUTOMAT::METHOD_IS_RUNNING, &running);
  EXPECT_EQ(running, 0);
  EXPECT_FALSE(MovieOf(*automat, 0)->IsRunning());

  Start(*automat);
  descriptor->CallMethod(DIALOG_AUTOMAT::METHOD_STOP_ALL, nullptr, nullptr, nullptr);
  EXPECT_EQ(SINT::GetDialogAutomatCount(), 0);

  descriptor->CallMethod(DIALOG_AUTOMAT::METHOD_HIDE_TIMER_BARS, nullptr, nullptr, nullptr);
  EXPECT_TRUE(SINT::DIALOG_AUTOMAT_EVENT_END_TIMER::AreTimerBarsHidden());
  descriptor->CallMethod(DIALOG_AUTOMAT::METHOD_SHOW_TIMER_BARS, nullptr, nullptr, nullptr);
  EXPECT_FALSE(SINT::DIALOG_AUTOMAT_EVENT_END_TIMER::AreTimerBarsHidden());
  uint8_t off = 0;
  descriptor->CallMethod(DIALOG_AUTOMAT::METHOD_ENABLE_MULTI_CHOICE_UPDATE, nullptr, nullptr, &off);
  EXPECT_FALSE(SINT::AreMultiChoiceUpdatesOn());
  uint8_t on = 1;
  descriptor->CallMethod(DIALOG_AUTOMAT::METHOD_ENABLE_MULTI_CHOICE_UPDATE, nullptr, nullptr, &on);
  EXPECT_TRUE(SINT::AreMultiChoiceUpdatesOn());

  // Clears the log, which still holds the preloads of the two starts above, before counting the
  // one that METHOD_PRELOAD makes. The priority of 4 reaches the action as 4.0.
  TakeCalls();
  int32_t priority = 4;
  call(DIALOG_AUTOMAT::METHOD_PRELOAD, nullptr, &priority);
  ASSERT_EQ(m_log->Of("Prepare").size(), 1u);
  EXPECT_EQ(m_log->Of("Prepare")[0].value, 4.0f);

  for (int32_t number = DIALOG_AUTOMAT::METHOD_GET_LABEL; number <= DIALOG_AUTOMAT::METHOD_GET_RUNNING_COUNT;
       ++number) {
    const METHOD_DESCRIPTOR* method = descriptor->GetMethodDescriptor(number);
    ASSERT_NE(method, nullptr) << number;
    // Numbers written out and not taken from the constants, so that a method that is moved or
    // registered the wrong way fails here with its number.
    const bool isStatic = number == 40 || (number >= 43 && number <= 46);
    EXPECT_EQ(method->IsStatic(), isStatic) << number;
    EXPECT_EQ(method->HasRight(0x8), number >= 32 && number <= 38) << number;
  }
  // The state's own method.
  COM_INSTANCE movie;
  State(*automat, 0)->CallMethod(DIALOG_AUTOMAT_MOVIE::METHOD_GET_MOVIE, nullptr, &movie);
  EXPECT_EQ(movie, State(*automat, 0)->GetMovie());
}

// ---------------------------------------------------------------- references and children

// A read of the automaton preloads its first movie instead of its
// children, with the texts as dialogue context; its destruction lets the
// loaded movies prepare their unload.
TEST_F(DialogAutomatTest, LoadingPreloadsTheFirstMovieAndDestructionPreparesTheMoviesUnload) {
  DIALOG_AUTOMAT* automat = Build("A", {{"S0", {}, true}, {"S1", {}, true}});
  ASSERT_NE(automat, nullptr);
  COM_INSTANCE texts;
  ASSERT_TRUE(texts.CreateNewFromDescriptor(KSERV::LOCALIZATION_CONTAINER::GetClassDescriptor(), VYN_STRING("")));
  automat->SetTexts(texts);
  TakeCalls();
  // Stands for what happens when the automaton is read with its children. The line of S1 is
  // recording too, so a second preload would appear in the log.
  automat->QueueChildrenReadTasks(nullptr);
  const std::vector<MOVIE_CALL> prepared = m_log->Of("Prepare");
  ASSERT_EQ(prepared.size(), 1u) << "the first state's movie only";
  EXPECT_EQ(prepared[0].value, static_cast<float>(FILES_MANAGER::GetCurrentPriority()));
  EXPECT_EQ(prepared[0].context, texts);
  EXPECT_EQ(MovieOf(*automat, 0)->GetDialogContext(), texts);
  EXPECT_EQ(automat->GetChildCount(), 0) << "no child is queued";
  TakeCalls();
  // Releases the one reference to the automaton. The movie of S1 was not preloaded above but is
  // loaded, so it is told as well and the count is 2.
  m_automats.clear();
  EXPECT_EQ(m_log->Of("OnMovieUnload").size(), 2u) << "both states' movies";
}

TEST_F(DialogAutomatTest, ChildrenAreTheStatesMoviesChildrenThenTheTexts) {
  DIALOG_AUTOMAT* automat = Build("A", {{"S0", {}}, {"S1", {}}});
  ASSERT_NE(automat, nullptr);
  COM_INSTANCE texts;
  ASSERT_TRUE(texts.CreateNewFromDescriptor(KSERV::LOCALIZATION_CONTAINER::GetClassDescriptor(), VYN_STRING("")));
  automat->SetTexts(texts);
  // A databank entity on each movie's track makes a child of it.
  std::vector<COM_INSTANCE> entities(2);
  for (int i = 0; i < 2; ++i) {
    TEST_PLAYABLE::Make(entities[i], COM_ID(-1, 40 + i));
    // The mark is what counts: the entity has to be a databank object for its movie to report it
    // as a child.
    entities[i].GetHandle()->SetDatabankObject(true);
    MovieOf(*automat, i)->AddEntityTrack(entities[i]);
  }
  // Collecting twice checks that children already listed are not added again. The order is that of
  // the states, with the texts at the end.
  automat->CollectChildren();
  automat->CollectChildren();
  ASSERT_EQ(automat->GetChildCount(), 3) << "no duplicates";
  EXPECT_EQ(automat->GetChild(0), entities[0]);
  EXPECT_EQ(automat->GetChild(1), entities[1]);
  EXPECT_EQ(automat->GetChild(2), texts);
  for (COM_INSTANCE& entity : entities) entity.GetHandle()->SetDynamicObject(true);
  automat->ClearChildren();

  Start(*automat);
  ASSERT_TRUE(SINT::IsDialogAutomatRunning(automat));
  automat->ReleaseReferences();
  EXPECT_FALSE(SINT::IsDialogAutomatRunning(automat)) << "releasing its references takes it out of the list";
  EXPECT_TRUE(automat->GetViewport().IsNull());
  EXPECT_TRUE(automat->GetTexts().IsNull());
}

// ---------------------------------------------------------------- stored images

TEST_F(DialogAutomatTest, TheStoredImagesRoundTripThroughADatabank) {
  // Layouts are found by family and class id, which is how an image's size and fields are known
  // when an object is written to or read from a databank.
  const KCORE::IMAGE_LAYOUT* automatLayout =
      KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, DIALOG_AUTOMAT::CLASS_ID);
  const KCORE::IMAGE_LAYOUT* stateLayout =
      KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, DIALOG_AUTOMAT_MOVIE::CLASS_ID);
  ASSERT_NE(automatLayout, nullptr);
  ASSERT_NE(stateLayout, nullptr);
  EXPECT_EQ(automatLayout->GetImageSize(), 120u);
  EXPECT_EQ(stateLayout->GetImageSize(), 48u);

  constexpr int32_t kAutomatId = 81;
  constexpr int32_t kStateId = 82;
  constexpr int32_t kMovieId = 83;
  GUID key;
  key.Set(0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10);
  DATABANK_WRITER writer;
  {
    // A temporary object with no handle of its own, used just to be written. Each stored object
    // lives in its own scope, so what is compared later has come out of the databank.
    DIALOG_AUTOMAT stored(DIALOG_AUTOMAT::GetClassDescriptor(), nullptr);
    stored.SetLabel(VYN_STRING("stored label"));
    stored.SetScriptKey(key);
    stored.SetFlags(DIALOG_AUTOMAT::FLAG_SHOW_TIMECODE | DIALOG_AUTOMAT::FLAG_OWN_TEXTS);
    // The state is referred to by its id alone; its contents are written as a separate object
    // further down. The same goes for the state's movie, so loading has to follow automaton, state
    // and movie.
    COM_INSTANCE state(m_database->CreateObjectHandle(DIALOG_AUTOMAT_MOVIE::CLASS_ID, kStateId, VYN_STRING(""),
                                                      DIALOG_AUTOMAT_MOVIE::GetClassDescriptor()));
    stored.AddState(state);
    stored.SetCurrentState(state);
    ASSERT_GE(writer.AddObject(DIALOG_AUTOMAT::CLASS_ID, kAutomatId, &stored), 0);
  }
  {
    DIALOG_AUTOMAT_MOVIE stored(DIALOG_AUTOMAT_MOVIE::GetClassDescriptor(), nullptr);
    stored.SetName(VYN_STRING("Greeting"));
    COM_INSTANCE movie(
        m_database->CreateObjectHandle(MOVIE::CLASS_ID, kMovieId, VYN_STRING(""), MOVIE::GetClassDescriptor()));
    stored.SetMovie(movie);
    ASSERT_GE(writer.AddObject(DIALOG_AUTOMAT_MOVIE::CLASS_ID, kStateId, &stored), 0);
  }
  {
    MOVIE stored;
    ASSERT_GE(writer.AddObject(MOVIE::CLASS_ID, kMovieId, &stored), 0);
  }
  // Makes the automaton known to the database under its id, so that it can be found by handle once
  // the databank is in place.
  m_database->AddObject(DIALOG_AUTOMAT::CLASS_ID, kAutomatId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  COM_HANDLE* handle = FindHandle(kAutomatId, DIALOG_AUTOMAT::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  // Asking the handle for its object is what loads it from the stored image.
  auto* loaded = dynamic_cast<DIALOG_AUTOMAT*>(handle->GetCommunicator(0));
  ASSERT_NE(loaded, nullptr);
  EXPECT_STREQ(loaded->GetLabel().GetBuffer(), "stored label");
  EXPECT_EQ(loaded->GetScriptKey(), key);
  EXPECT_EQ(loaded->GetFlags(), DIALOG_AUTOMAT::FLAG_SHOW_TIMECODE | DIALOG_AUTOMAT::FLAG_OWN_TEXTS);
  // The thread id is not carried over from the stored object: a loaded automaton has no thread
  // yet.
  EXPECT_EQ(loaded->GetScriptThread(), -1);
  ASSERT_EQ(loaded->GetStateCount(), 1);
  DIALOG_AUTOMAT_MOVIE* state = DIALOG_AUTOMAT_MOVIE::From(loaded->GetState(0));
  ASSERT_NE(state, nullptr);
  // Both references were written for the same state, so they must come back as one object and not
  // as two.
  EXPECT_EQ(loaded->GetCurrentState(), loaded->GetState(0));
  EXPECT_STREQ(state->GetName().GetBuffer(), "Greeting");
  MOVIE* movie = state->GetMovieObject();
  ASSERT_NE(movie, nullptr);
  EXPECT_EQ(movie->GetHandle()->GetObjectId(), kMovieId);

  // Stopping a databank automaton is a loading event when loadings are
  // recorded.
  LOADINGS_RECORDER::SetRecording(true);
  // Removes events recorded earlier, so the single one found afterwards comes from StopPlayback.
  // It is recorded although this automaton was not running.
  LOADINGS_RECORDER::Instance()->Clear();
  loaded->StopPlayback();
  LOADINGS_RECORDER::SetRecording(false);
  const std::vector<LOADING_EVENT>& events = LOADINGS_RECORDER::Instance()->GetEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]._nType, LOADINGS_RECORDER::STOP_USE);
  EXPECT_EQ(events[0]._Id, COM_ID(DIALOG_AUTOMAT::CLASS_ID, kAutomatId));
  // Comes last because events is a reference into the recorder, which must still exist while the
  // list is checked.
  LOADINGS_RECORDER::Release();
}

// A damaged image whose viewport word (which the automaton never resolves:
// its viewport comes from Start) holds a word: one that is no reference
// (0x00000020, class 0) is warned as the image is read, a packed id of a
// class once the automaton has resolved its references; each names the
// automaton, and the viewport stays null, so that the release at the
// databank's unload meets no word it cannot release (a failure report
// before).
TEST_F(DialogAutomatTest, AViewportWordItNeverResolvesIsWarnedWithTheAutomatonAndLeftNull) {
  struct CASE {
    // A reference word holds the class above bit 19 and the object number below it. 0x20 thus
    // reads as class 0, object 32, and the second word as class 4051, object 7. The 108 in its
    // warning is the place of the viewport in the image.
    uint32_t word;
    const char* warning;
  };
  const CASE cases[] = {
      {0x20, "the reference word 0x00000020 (class 0, object 32) names no class of object"},
      {(static_cast<uint32_t>(DIALOG_AUTOMAT::CLASS_ID) << 19) | 7,
       "(class 4051, object 7) at 108 is never resolved by its object"},
  };
  // Each case gets a new number, used for the automaton and its databank alike, so the second case
  // cannot meet the object of the first.
  int32_t automatId = 84;
  for (const CASE& c : cases) {
    std::vector<uint8_t> image(DIALOG_AUTOMAT::IMAGE_SIZE, 0);
    // The rest of the image is zero, so the viewport word is the one reference in it that could
    // cause a warning.
    std::memcpy(image.data() + DIALOG_AUTOMAT::VIEWPORT_OFFSET, &c.word, 4);
    DATABANK_WRITER writer;
    ASSERT_GE(writer.AddImage(DIALOG_AUTOMAT::CLASS_ID, automatId, image), 0);
    m_failures.Clear();
    {
      COM_INSTANCE bank = Store(writer, automatId);
      ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
      COM_HANDLE* handle = FindHandle(automatId, DIALOG_AUTOMAT::CLASS_ID);
      ASSERT_NE(handle, nullptr);
      auto* loaded = dynamic_cast<DIALOG_AUTOMAT*>(handle->GetCommunicator(0));
      ASSERT_NE(loaded, nullptr);
      EXPECT_TRUE(loaded->GetViewport().IsNull()) << c.warning;
      EXPECT_TRUE(m_failures.Contains(c.warning)) << c.warning;
      EXPECT_TRUE(m_failures.Contains("(4051)::" + std::to_string(automatId) + " of databank " +
                                      std::to_string(automatId)))
          << c.warning;
      // Unloads inside the scope, while the failures of this case are still being counted; the
      // release of the viewport happens here and must not report any.
      bank.GetHandle()->Unload();
    }
    EXPECT_EQ(m_failures.Failures(), 0) << c.warning;
    ++automatId;
  }
}

// A stored image's thread word (an id of the run that wrote it, or the
// bytes of a damaged file) names no thread of the run that reads it: the
// automaton or the movie loads without a thread, so that its play starts
// its script and its stop or unload ends no thread (with 0, the id of the
// first thread a run makes: the boot thread).
TEST_F(DialogAutomatTest, AThreadWordInAStoredImageNamesNoThread) {
  struct CASE {
    const char* name;
    int32_t classId;
    uint32_t imageSize;
    uint32_t threadOffset;
    // Tried with 0 and with 7, as both are numbers a thread could have. The value for "no thread"
    // is -1, so zeroed bytes do not mean that by themselves.
    int32_t word;
  };
  const CASE cases[] = {
      {"an automaton, 0", DIALOG_AUTOMAT::CLASS_ID, DIALOG_AUTOMAT::IMAGE_SIZE, DIALOG_AUTOMAT::SCRIPT_THREAD_OFFSET,
       0},
      {"an automaton, 7", DIALOG_AUTOMAT::CLASS_ID, DIALOG_AUTOMAT::IMAGE_SIZE, DIALOG_AUTOMAT::SCRIPT_THREAD_OFFSET,
       7},
      {"a movie, 0", MOVIE::CLASS_ID, MOVIE::IMAGE_SIZE, MOVIE::SCRIPT_THREAD_OFFSET, 0},
      {"a movie, 7", MOVIE::CLASS_ID, MOVIE::IMAGE_SIZE, MOVIE::SCRIPT_THREAD_OFFSET, 7},
  };
  int32_t objectId = 90;
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    // One recorder per case, made before the object is loaded, so it sees each thread ended while
    // the object is loaded, stopped or unloaded.
    SCRIPT_EVENT_RECORDER machine;
    std::vector<uint8_t> image(c.imageSize, 0);
    std::memcpy(image.data() + c.threadOffset, &c.word, 4);
    DATABANK_WRITER writer;
    ASSERT_GE(writer.AddImage(c.classId, objectId, image), 0);
    {
      COM_INSTANCE bank = Store(writer, objectId);
      ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
      COM_HANDLE* handle = FindHandle(objectId, c.classId);
      ASSERT_NE(handle, nullptr);
      KCOM::COMMUNICATOR* loaded = handle->GetCommunicator(0);
      ASSERT_NE(loaded, nullptr);
      if (c.classId == MOVIE::CLASS_ID) {
        EXPECT_EQ(dynamic_cast<MOVIE*>(loaded)->GetScriptThread(), -1);
      } else {
        EXPECT_EQ(dynamic_cast<DIALOG_AUTOMAT*>(loaded)->GetScriptThread(), -1);
        // Stopping ends the automaton's thread if it has one, so a word taken over from the image
        // would show up in the recorder. The movie gets there by its unload alone.
        dynamic_cast<DIALOG_AUTOMAT*>(loaded)->StopPlayback();
      }
      bank.GetHandle()->Unload();
    }
    // The message reads the first ended thread; it is evaluated only when the check fails, and the
    // list then has at least one entry.
    EXPECT_TRUE(machine.killed.empty()) << "thread " << machine.killed.front();
    ++objectId;
  }
}

}  // namespace DIALOG_AUTOMAT_TESTS
}  // namespace VYN::TEST
