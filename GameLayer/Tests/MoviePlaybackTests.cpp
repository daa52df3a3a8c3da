// Movies played by a headless frame loop (stepping time source, 100 ms
// frames) over recording actions and effects: offsets at a start position,
// tops reaching a derived class's method 32, the end and its callback
// (looping, duration 0), a stop time, Finish on dialogue-automaton and other
// movies, pause, StopAllMovies sparing run-time movies, end callbacks that
// play, stop and unload movies while the running list is walked, the
// script methods by number and the script manager's hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GameLayer/Sources/Dialog/ScriptDialog.h"
#include "GameLayer/Sources/Movie/MoviePlayActions.h"
#include "GameLayer/Sources/Movie/Timecode.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCom/Sources/BaseType/Guid.h"
#include "KernelCom/Sources/Services/VmService.h"
#include "GameLayer/Sources/ScriptManager/GameLayerLists.h"
#include "GameLayer/Tests/MoviePlaybackSupport.h"

namespace VYN::TEST {
namespace MOVIE_PLAYBACK_TESTS {

using SINT::MOVIE;
using CALLS = std::vector<std::string>;

// End callbacks receive a pointer-sized argument: these tests pass the
// address of a std::function to run.
void RunEndAction(uintptr_t argument) { (*reinterpret_cast<std::function<void()>*>(argument))(); }

class MoviePlaybackTest : public MOVIE_TEST {
 public:
  // A change made to a movie's records before its play (after frame 0) or
  // after a frame; the movie to play (the one given, or a copy), and the
  // calls expected, each with its frame.
  struct CHANGE_CASE {
    const char* what;
    int changeAfterFrame;
    std::function<MOVIE*(MOVIE&)> change;
    CALLS expected;
  };
  // Plays the movie with the case's change for six frames of 100 ms and
  // compares the calls; the movie is stopped after.
  void PlayWithChange(MOVIE& movie, const CHANGE_CASE& c) {
    MOVIE* played = c.changeAfterFrame == 0 ? c.change(movie) : &movie;
    PlayNow(*played, false);
    CALLS calls;
    for (int frame = 1; frame <= 6; ++frame) {
      Frame();
      for (const std::string& call : TakeCalls()) calls.push_back(std::to_string(frame) + " " + call);
      if (frame == c.changeAfterFrame) c.change(movie);
    }
    EXPECT_EQ(calls, c.expected);
    played->Stop();
    TakeCalls();
  }
};

// What the script machine was asked: the classes whose method started a
// thread (with the object they were called on) and the threads killed.
struct SCRIPT_CALLS {
  std::vector<std::string> started;
  std::vector<const COM_HANDLE*> sources;
  std::vector<int32_t> killed;
};
SCRIPT_CALLS& ScriptCalls() {
  static SCRIPT_CALLS calls;
  return calls;
}
int32_t RecordScriptStart(void*, void* result, void* arguments) {
  const auto* call = static_cast<const SCRIPT_CALL_ARGS*>(arguments);
  ScriptCalls().started.push_back(call->_sEventClass.GetBuffer());
  ScriptCalls().sources.push_back(call->_EventSource.GetHandle());
  *static_cast<int32_t*>(result) = 42;
  return 0;
}
int32_t RecordScriptKill(void*, void*, void* arguments) {
  ScriptCalls().killed.push_back(*static_cast<const int32_t*>(arguments));
  return 0;
}

TEST_F(MoviePlaybackTest, TheGameStepIsAHundredMillisecondsPerFrame) {
  Frame();
  EXPECT_FLOAT_EQ(SINT::GetGameTimeStepMs(), 100.0f);
}

TEST_F(MoviePlaybackTest, ItemsUnderWayAtTheStartPositionStartPartWayOthersFromTheirBeginning) {
  MOVIE* movie = NewMovie();
  AddRecordedEvent(*movie, "over", 0.0f, 1000.0f);
  AddRecordedEvent(*movie, "partway", 2000.0f, 4000.0f);
  AddRecordedEvent(*movie, "later", 6000.0f, 500.0f);
  AddRecordedFx(*movie, "fx", 4500.0f, 1000.0f);
  movie->SetStartPosition(5000.0f);
  PlayNow(*movie, false);
  // Play's own update at the start position starts what lies before it.
  EXPECT_EQ(TakeCalls(), (CALLS{"partway.Start 3000", "fx.Start 500"}));
  EXPECT_TRUE(movie->GetEvent(0)->IsStarted()) << "an event already over counts as started";
  for (int i = 0; i < 10; ++i) Frame();
  EXPECT_EQ(TakeCalls(), (CALLS{"later.Start 0"}));
  EXPECT_TRUE(movie->IsRunning());
}

TEST_F(MoviePlaybackTest, EventsAtTimeZeroStartInTheFrameOfPlayAndNothingStartsTwice) {
  MOVIE* movie = NewMovie();
  AddRecordedEvent(*movie, "first", 0.0f, 300.0f);
  AddRecordedEvent(*movie, "second", 250.0f, 100.0f);
  PlayNow(*movie, false);
  EXPECT_EQ(TakeCalls(), (CALLS{"first.Start 0"}));
  EXPECT_EQ(SINT::GetRunningMovieCount(), 1);
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(TakeCalls(), (CALLS{"second.Start 0"}));
  Frame();
  // The end: every action is finished at once, so the movie stops (each
  // event stopped, then reverted by the rewind) and leaves the list.
  EXPECT_EQ(TakeCalls(), (CALLS{"first.Stop", "second.Stop", "first.Revert", "second.Revert"}));
  EXPECT_FALSE(movie->IsRunning());
  EXPECT_EQ(SINT::GetRunningMovieCount(), 0);
}

// A movie's events or its effect tracks, as the change cases reach them.
struct MOVIE_EVENTS {
  static SINT::MOVIE_EVENT* At(MOVIE& m, int index) { return m.GetEvent(index); }
  static void RemoveFirst(MOVIE& m) { m.RemoveEvent(m.GetEvent(0)); }
};
struct MOVIE_EFFECT_TRACKS {
  static SINT::MOVIE_FX* At(MOVIE& m, int index) { return m.GetFx(index); }
  static void RemoveFirst(MOVIE& m) { m.RemoveFx(m.GetFx(0)); }
};

// The changes made to records "a" at 200 ms and "b" at 400 ms, with the
// calls they lead to; copies keeps the copied movies.
template <typename RECORDS>
std::vector<MoviePlaybackTest::CHANGE_CASE> RecordChangeCases(std::vector<std::unique_ptr<MOVIE>>& copies) {
  return {
      {"nothing changed", 0, [](MOVIE& m) { return &m; }, {"2 a.Start 0", "4 b.Start 0"}},
      {"a start moved later",
       0,
       [](MOVIE& m) {
         RECORDS::At(m, 0)->SetStart(500.0f);
         return &m;
       },
       {"4 b.Start 0", "5 a.Start 0"}},
      {"b start moved earlier while playing",
       1,
       [](MOVIE& m) {
         RECORDS::At(m, 1)->SetStart(150.0f);
         return &m;
       },
       {"2 a.Start 0", "2 b.Start 0"}},
      {"a marked started",
       0,
       [](MOVIE& m) {
         RECORDS::At(m, 0)->SetStarted(true);
         return &m;
       },
       {"4 b.Start 0"}},
      {"a marked not started after it started",
       2,
       [](MOVIE& m) {
         RECORDS::At(m, 0)->SetStarted(false);
         return &m;
       },
       {"2 a.Start 0", "3 a.Start 0", "4 b.Start 0"}},
      {"a removed before b",
       0,
       [](MOVIE& m) {
         RECORDS::RemoveFirst(m);
         return &m;
       },
       {"4 b.Start 0"}},
      {"a removed while playing, b moved earlier",
       1,
       [](MOVIE& m) {
         RECORDS::RemoveFirst(m);
         RECORDS::At(m, 0)->SetStart(300.0f);
         return &m;
       },
       {"3 b.Start 0"}},
      {"a assigned from b",
       0,
       [](MOVIE& m) {
         *RECORDS::At(m, 0) = *RECORDS::At(m, 1);
         return &m;
       },
       {"4 b.Start 0", "4 b.Start 0"}},
      {"a copy of the movie with a moved",
       0,
       [&copies](MOVIE& m) {
         RECORDS::At(m, 0)->SetStart(300.0f);
         copies.push_back(std::make_unique<MOVIE>(m));
         RECORDS::At(*copies.back(), 1)->SetStart(100.0f);
         return copies.back().get();
       },
       {"1 b.Start 0", "3 a.Start 0"}},
  };
}

// The frame pass reads what it tests of each event (its start, whether it
// started) from the movie's own array: every change made to the events
// reaches it, whether made before the play or between frames. Events "a" at
// 200 ms and "b" at 400 ms; the change, then frames of 100 ms, each call
// noted with its frame.
TEST_F(MoviePlaybackTest, TheFramePassFollowsEveryChangeMadeToTheEvents) {
  std::vector<std::unique_ptr<SINT::MOVIE_EVENT>> removed;
  std::vector<std::unique_ptr<MOVIE>> copies;
  std::vector<CHANGE_CASE> cases = RecordChangeCases<MOVIE_EVENTS>(copies);
  cases.push_back({"a removed, then moved",
                   0,
                   [&](MOVIE& m) {
                     removed.push_back(m.RemoveEvent(m.GetEvent(0)));
                     removed.back()->SetStart(300.0f);
                     return &m;
                   },
                   {"4 b.Start 0"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MOVIE* movie = NewMovie();
    AddRecordedEvent(*movie, "a", 200.0f, 1000.0f);
    AddRecordedEvent(*movie, "b", 400.0f, 1000.0f);
    PlayWithChange(*movie, c);
  }
  SINT::ClearRunningMovies();
}

// The same for the effect tracks.
TEST_F(MoviePlaybackTest, TheFramePassFollowsEveryChangeMadeToTheEffectTracks) {
  std::vector<std::unique_ptr<MOVIE>> copies;
  for (const auto& c : RecordChangeCases<MOVIE_EFFECT_TRACKS>(copies)) {
    SCOPED_TRACE(c.what);
    MOVIE* movie = NewMovie();
    AddRecordedFx(*movie, "a", 200.0f, 1000.0f);
    AddRecordedFx(*movie, "b", 400.0f, 1000.0f);
    PlayWithChange(*movie, c);
  }
  SINT::ClearRunningMovies();
}

// Many events and effect tracks, several due in each frame and spread over
// the list: each starts in the frame its start reaches, in the list's
// order within the frame (events first), the last of the list included,
// and one marked started beforehand never.
TEST_F(MoviePlaybackTest, EachOfManyEventsAndTracksStartsInItsFrameInListOrder) {
  constexpr int kEvents = 19;
  constexpr int kEffects = 11;
  constexpr int kMarked = 10;
  // Frames 1 to 5, list neighbours in different frames.
  const auto frameOf = [](int i) { return (i * 7) % 5 + 1; };
  MOVIE* movie = NewMovie();
  for (int i = 0; i < kEvents; ++i)
    AddRecordedEvent(*movie, "e" + std::to_string(i), 100.0f * float(frameOf(i)), 1000.0f, i + 1);
  for (int i = 0; i < kEffects; ++i)
    AddRecordedFx(*movie, "f" + std::to_string(i), 100.0f * float(frameOf(i + 3)), 1000.0f);
  movie->GetEvent(kMarked)->SetStarted(true);
  PlayNow(*movie, false);
  EXPECT_TRUE(TakeCalls().empty());
  for (int frame = 1; frame <= 6; ++frame) {
    SCOPED_TRACE(frame);
    Frame();
    CALLS expected;
    for (int i = 0; i < kEvents; ++i)
      if (frameOf(i) == frame && i != kMarked) expected.push_back("e" + std::to_string(i) + ".Start 0");
    for (int i = 0; i < kEffects; ++i)
      if (frameOf(i + 3) == frame) expected.push_back("f" + std::to_string(i) + ".Start 0");
    EXPECT_EQ(TakeCalls(), expected);
  }
  movie->Stop();
  TakeCalls();
}

// An event ahead of the time within the preload window is asked about its
// preload until it is known to ask none; once its action changes to one
// that preloads (a dialogue line), the frame pass asks it again.
TEST_F(MoviePlaybackTest, AnEventWhoseActionChangesIsAskedAboutItsPreloadAgain) {
  const struct {
    const char* what;
    // Gives event 1 of the movie the line action (event 2 holds it, far
    // outside the window).
    void (*change)(MOVIE& movie, const COM_INSTANCE& line);
  } cases[] = {
      {"its action set", [](MOVIE& m, const COM_INSTANCE& line) { m.GetEvent(1)->SetAction(line); }},
      {"assigned from an event of the line", [](MOVIE& m, const COM_INSTANCE&) {
         const float start = m.GetEvent(1)->GetStart();
         *m.GetEvent(1) = *m.GetEvent(2);
         m.GetEvent(1)->SetStart(start);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MOVIE* movie = NewMovie();
    AddRecordedEvent(*movie, "now", 0.0f, 9000.0f);
    AddRecordedEvent(*movie, "ahead", 2000.0f, 100.0f);
    COM_INSTANCE line;
    ASSERT_TRUE(line.CreateNewFromDescriptor(DialogLineDescriptor(), VYN_STRING("")));
    m_held.push_back(line);
    RECORDING_MOVIE_ACTION::From(line)->tag = Tag("line");
    const COM_INSTANCE entity = movie->GetEvent(1)->GetEntity();
    movie->AddEvent(entity, COM_ID(-1, 1), 8000.0f, line);
    movie->SetPreloadWindow(3000.0f);
    PlayNow(*movie, false);
    EXPECT_EQ(TakeCalls(), (CALLS{"now.Start 0"}));
    Frame();
    Frame();
    EXPECT_TRUE(TakeCalls().empty()) << "a recording action asks no preload";
    c.change(*movie, line);
    Frame();
    EXPECT_EQ(TakeCalls(), (CALLS{"line.Prepare"}));
    movie->Stop();
    TakeCalls();
  }
  SINT::ClearRunningMovies();
}

// A movie played by a script or an automaton in a frame whose step is 100 ms,
// before the frame's movie step: its items due at the start position start
// at once, and the frame moves it by its one step.
TEST_F(MoviePlaybackTest, AMoviePlayedInAFrameMovesByOneStepInThatFrame) {
  for (const float startPosition : {0.0f, 500.0f}) {
    SCOPED_TRACE(startPosition);
    MOVIE* movie = NewMovie();
    AddRecordedEvent(*movie, "due", startPosition, 1000.0f);
    AddRecordedEvent(*movie, "next", startPosition + 150.0f, 100.0f);
    movie->SetStartPosition(startPosition);
    m_time->Advance(100.0f);
    m_time->Update();
    movie->Play(COM_INSTANCE(), false);
    EXPECT_EQ(TakeCalls(), (CALLS{"due.Start 0"}));
    SINT::UpdateMovies();
    EXPECT_FLOAT_EQ(movie->GetCurrentTime(), startPosition + 100.0f);
    EXPECT_FLOAT_EQ(movie->GetPlayedTime(), 100.0f);
    EXPECT_TRUE(TakeCalls().empty()) << "the item 150 ms on waits for the next frame";
    Frame();
    EXPECT_EQ(TakeCalls(), (CALLS{"next.Start 0"}));
    movie->Stop();
    TakeCalls();
    Frame();
  }
}

TEST_F(MoviePlaybackTest, TopsReachTheDerivedClassAndTheLastUnfiredTopHoldsTheEnd) {
  MOVIE* movie = NewMovie(true);
  AddRecordedEvent(*movie, "event", 0.0f, 100.0f);
  movie->AddTop(VYN_STRING("early"), 150.0f);
  movie->AddTop(VYN_STRING("late"), 250.0f);
  EXPECT_FLOAT_EQ(movie->ComputeDuration(), 250.0f);
  PlayNow(*movie, false);
  Frame();
  EXPECT_TRUE(ReceivedTops().empty());
  Frame();
  EXPECT_EQ(ReceivedTops(), (CALLS{"early"}));
  EXPECT_TRUE(movie->IsRunning());
  Frame();
  EXPECT_EQ(ReceivedTops(), (CALLS{"early", "late"}));
  EXPECT_FALSE(movie->IsRunning()) << "the last top fired: the end";
  // A replay fires them again.
  ReceivedTops().clear();
  PlayNow(*movie, false);
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(ReceivedTops(), (CALLS{"early", "late"}));
}

TEST_F(MoviePlaybackTest, AMovieOfDurationZeroEndsInItsFirstUpdateAndALoopingOneEveryFrame) {
  int ends = 0;
  std::function<void()> count = [&ends] { ++ends; };
  for (bool loop : {false, true}) {
    SCOPED_TRACE(loop ? "looping" : "once");
    ends = 0;
    MOVIE* movie = NewMovie();
    movie->SetEndCallback(&RunEndAction, reinterpret_cast<uintptr_t>(&count));
    PlayNow(*movie, loop);
    EXPECT_EQ(ends, 0) << "duration 0: Play does not update";
    EXPECT_TRUE(movie->IsRunning());
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(ends, loop ? 3 : 1);
    EXPECT_EQ(movie->IsRunning(), loop);
    EXPECT_EQ(SINT::GetRunningMovieCount(), loop ? 1 : 0);
    movie->Stop();
    Frame();
  }
}

TEST_F(MoviePlaybackTest, AStopTimeStopsWithoutTheEndCallbackAndZeroNeverStops) {
  const struct {
    float stopTime;
    bool stopsEarly;
  } cases[] = {{250.0f, true}, {0.0f, false}, {-1.0f, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stopTime);
    int ends = 0;
    std::function<void()> count = [&ends] { ++ends; };
    MOVIE* movie = NewMovie();
    AddRecordedEvent(*movie, "long", 0.0f, 500.0f);
    movie->SetStopTime(c.stopTime);
    movie->SetEndCallback(&RunEndAction, reinterpret_cast<uintptr_t>(&count));
    PlayNow(*movie, false);
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(movie->IsRunning(), !c.stopsEarly);
    EXPECT_EQ(ends, 0);
    for (int i = 0; i < 4; ++i) Frame();
    EXPECT_FALSE(movie->IsRunning());
    EXPECT_EQ(ends, c.stopsEarly ? 0 : 1);
    TakeCalls();
  }
}

TEST_F(MoviePlaybackTest, FinishFiresEveryTopAndRestartsOnlyALoopingMovieNotOfADialogueAutomaton) {
  for (bool automaton : {true, false}) {
    SCOPED_TRACE(automaton ? "dialogue automaton" : "other");
    ReceivedTops().clear();
    int ends = 0;
    std::function<void()> count = [&ends] { ++ends; };
    MOVIE* movie = NewMovie(true);
    movie->SetDialogAutomatMovie(automaton);
    AddRecordedEvent(*movie, "event", 0.0f, 1000.0f);
    movie->AddTop(VYN_STRING("a"), 400.0f);
    movie->AddTop(VYN_STRING("b"), 800.0f);
    movie->SetEndCallback(&RunEndAction, reinterpret_cast<uintptr_t>(&count));
    PlayNow(*movie, true);
    Frame();
    movie->Finish();
    EXPECT_EQ(ReceivedTops(), (CALLS{"a", "b"}));
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(movie->IsRunning(), !automaton);
    EXPECT_FLOAT_EQ(movie->GetPlayedTime(), 1000.0f) << "the played time counts what Finish skipped";
    if (!automaton) {
      EXPECT_FLOAT_EQ(movie->GetCurrentTime(), 0.0f);
      EXPECT_TRUE(movie->IsLooping());
      movie->Stop();
    }
    Frame();
    EXPECT_EQ(SINT::GetRunningMovieCount(), 0);
    TakeCalls();
  }
}

TEST_F(MoviePlaybackTest, PauseHoldsTheTimeAndTheItemsAndOneResumeUndoesTwoPauses) {
  MOVIE* movie = NewMovie();
  AddRecordedEvent(*movie, "event", 0.0f, 1000.0f);
  AddRecordedFx(*movie, "fx", 0.0f, 1000.0f);
  PlayNow(*movie, false);
  TakeCalls();
  const float time = movie->GetCurrentTime();
  movie->Pause();
  movie->Pause();
  Frame();
  EXPECT_FLOAT_EQ(movie->GetCurrentTime(), time);
  EXPECT_TRUE(movie->IsPaused());
  movie->Resume();
  EXPECT_FALSE(movie->IsPaused());
  Frame();
  EXPECT_FLOAT_EQ(movie->GetCurrentTime(), time + 100.0f);
  EXPECT_EQ(TakeCalls(), (CALLS{"event.Pause", "fx.Pause", "event.Pause", "fx.Pause", "event.Resume", "fx.Resume"}));
  movie->Stop();
}

TEST_F(MoviePlaybackTest, StopAllMoviesSparesMoviesMadeAtRunTime) {
  MOVIE* fromDatabank = NewMovie();
  fromDatabank->GetHandle()->SetDatabankObject(true);
  AddRecordedEvent(*fromDatabank, "bank", 0.0f, 1000.0f, 1);
  MOVIE* runTime = NewMovie();
  AddRecordedEvent(*runTime, "made", 0.0f, 1000.0f, 2);
  PlayNow(*fromDatabank, false);
  PlayNow(*runTime, false);
  EXPECT_EQ(SINT::GetPlayingMovieCount(), 2);
  SINT::StopAllMovies();
  EXPECT_FALSE(fromDatabank->IsRunning());
  EXPECT_TRUE(runTime->IsRunning());
  EXPECT_EQ(SINT::GetPlayingMovieCount(), 1);
  Frame();
  EXPECT_EQ(SINT::GetRunningMovieCount(), 1);
  EXPECT_EQ(SINT::GetRunningMovie(0), runTime);
  runTime->Stop();
  fromDatabank->GetHandle()->SetDynamicObject(true);
}

// Three movies of one frame each, walked last to first: the end callback of
// the one walked first plays, stops or unloads the others; every movie
// present at the start is updated once unless stopped or unloaded first,
// none twice, and a movie played during the walk waits for the next frame.
TEST_F(MoviePlaybackTest, EndCallbacksThatPlayStopAndUnloadMoviesMidWalkSkipAndRepeatNothing) {
  enum WHAT { PLAY, STOP, UNLOAD };
  for (WHAT what : {PLAY, STOP, UNLOAD}) {
    SCOPED_TRACE(what);
    COM_INSTANCE references[3];
    MOVIE* movies[3];
    for (int i = 0; i < 3; ++i) {
      movies[i] = NewMovie(references[i]);
      AddRecordedEvent(*movies[i], "m" + std::to_string(i), 0.0f, 150.0f, 10 + i);
    }
    COM_INSTANCE extraReference;
    MOVIE* extra = NewMovie(extraReference);
    AddRecordedEvent(*extra, "extra", 0.0f, 150.0f, 20);
    std::function<void()> action = [&] {
      if (what == PLAY) {
        extra->Play(COM_INSTANCE(), false);
        movies[0]->Play(COM_INSTANCE(), false);
      } else if (what == STOP) {
        movies[1]->Stop();
      } else {
        // A run-time movie goes as the dialogue automaton lets it go: its
        // unload step, then its last reference.
        movies[1]->PrepareUnload();
        const COM_HANDLE* handle = references[1].GetHandle();
        m_held.erase(std::remove_if(m_held.begin(), m_held.end(),
                                    [handle](const COM_INSTANCE& held) { return held.GetHandle() == handle; }),
                     m_held.end());
        references[1].Clear();
        movies[1] = nullptr;
      }
    };
    // The last one ends first: 50 ms, so its first frame reaches its end.
    movies[2]->RemoveEvent(movies[2]->GetEvent(0));
    AddRecordedEvent(*movies[2], "short", 0.0f, 50.0f, 12);
    movies[2]->SetEndCallback(&RunEndAction, reinterpret_cast<uintptr_t>(&action));
    for (MOVIE* movie : movies) PlayNow(*movie, false);
    TakeCalls();
    Frame();
    CALLS calls = TakeCalls();
    // m2 reaches its end first: its callback runs, then it stops (stop,
    // revert). m1 and m0 have only their second frame ahead (no calls)
    // unless the callback acted on them. A movie played mid-frame is
    // advanced once by Play's own update (a step of 100) and then waits.
    if (what == PLAY) {
      EXPECT_EQ(calls, (CALLS{"extra.Start 0", "m0.Stop", "m0.Revert", "m0.Start 0", "short.Stop", "short.Revert"}));
      EXPECT_EQ(SINT::GetRunningMovieCount(), 3) << "m1, extra and m0 again";
      EXPECT_FLOAT_EQ(movies[0]->GetCurrentTime(), 100.0f);
      EXPECT_FLOAT_EQ(extra->GetCurrentTime(), 100.0f);
      EXPECT_FLOAT_EQ(movies[1]->GetCurrentTime(), 100.0f);
    } else if (what == STOP) {
      EXPECT_EQ(calls, (CALLS{"m1.Stop", "m1.Revert", "short.Stop", "short.Revert"}));
      EXPECT_EQ(SINT::GetRunningMovieCount(), 1);
      EXPECT_EQ(SINT::GetRunningMovie(0), movies[0]);
      EXPECT_FLOAT_EQ(movies[0]->GetCurrentTime(), 100.0f);
    } else {
      ASSERT_FALSE(calls.empty());
      EXPECT_EQ(calls.front(), "m1.Stop");
      EXPECT_EQ(calls.back(), "short.Revert");
      EXPECT_EQ(SINT::GetRunningMovieCount(), 1);
      EXPECT_EQ(SINT::GetRunningMovie(0), movies[0]);
      EXPECT_FLOAT_EQ(movies[0]->GetCurrentTime(), 100.0f);
    }
    for (MOVIE* movie : {movies[0], movies[1], extra})
      if (movie != nullptr) movie->Stop();
    Frame();
    EXPECT_EQ(SINT::GetRunningMovieCount(), 0);
    TakeCalls();
  }
}

TEST_F(MoviePlaybackTest, ScriptMethodsActOnTheMovieAndTheStaticOnesOnTheList) {
  COM_INSTANCE reference;
  MOVIE* movie = NewMovie(reference);
  AddRecordedEvent(*movie, "event", 0.0f, 1500.0f);
  const auto call = [&reference](int32_t number, const std::vector<uint8_t>& arguments, void* result) {
    reference.CallMethod(number, arguments.empty() ? nullptr : const_cast<uint8_t*>(arguments.data()), result);
  };
  float duration = 0.0f;
  call(MOVIE::METHOD_GET_DURATION, {}, &duration);
  EXPECT_FLOAT_EQ(duration, 1500.0f);
  std::vector<uint8_t> play(5, 0);
  play[4] = 1;
  call(MOVIE::METHOD_PLAY, play, nullptr);
  uint8_t playing = 0;
  call(MOVIE::METHOD_IS_PLAYING, {}, &playing);
  EXPECT_EQ(playing, 1);
  EXPECT_TRUE(movie->IsLooping());
  int32_t count = 0;
  call(MOVIE::METHOD_GET_PLAYING_MOVIE_COUNT, {}, &count);
  EXPECT_EQ(count, 1);
  alignas(VYN_STRING) uint8_t text[sizeof(VYN_STRING)];
  call(MOVIE::METHOD_GET_DURATION_TEXT, {}, text);
  auto* durationText = reinterpret_cast<VYN_STRING*>(text);
  EXPECT_STREQ(durationText->GetBuffer(), SINT::FormatTimecode(1500.0f).GetBuffer());
  durationText->~VYN_STRING();
  call(MOVIE::METHOD_PAUSE, {}, nullptr);
  uint8_t paused = 0;
  call(MOVIE::METHOD_IS_PAUSED, {}, &paused);
  EXPECT_EQ(paused, 1);
  call(MOVIE::METHOD_FINISH_ALL_MOVIES, {}, nullptr);
  EXPECT_TRUE(movie->IsRunning()) << "a looping movie restarts after Finish";
  call(MOVIE::METHOD_STOP, {}, nullptr);
  call(MOVIE::METHOD_IS_PLAYING, {}, &playing);
  EXPECT_EQ(playing, 0);
  m_failures.Clear();
  call(MOVIE::METHOD_ON_TOP, std::vector<uint8_t>(12, 0), nullptr);
  EXPECT_EQ(m_failures.Warnings(), 1) << "the class's own top handler only warns";
}

TEST_F(MoviePlaybackTest, AMovieWithTopsRunsTheScriptMethodItsGuidNamesOnceAndItsEndKillsIt) {
  VM_SERVICE::ENTRY saved[VM_SERVICE::SLOT_COUNT];
  for (int32_t slot = 1; slot <= VM_SERVICE::SLOT_COUNT; ++slot) saved[slot - 1] = VM_SERVICE::GetCallback(slot);
  VM_SERVICE::RegisterCallbacks(&RecordScriptStart, &RecordScriptKill, saved[2], saved[3], saved[4], saved[5],
                                saved[6]);
  ScriptCalls() = SCRIPT_CALLS();
  {
    COM_INSTANCE reference;
    MOVIE* movie = NewMovie(reference);
    GUID guid;
    guid.Set(0x0A0B0C0D, 0x11223344, 0x55667788, 0x99AABBCC);
    movie->SetScriptGuid(guid);
    AddRecordedEvent(*movie, "event", 0.0f, 300.0f);
    PlayNow(*movie);
    EXPECT_TRUE(ScriptCalls().started.empty()) << "no tops: no script";
    movie->Stop();
    movie->AddTop(VYN_STRING("cue"), 100.0f);
    PlayNow(*movie);
    PlayNow(*movie);
    ASSERT_EQ(ScriptCalls().started.size(), 1u) << "one thread while it runs";
    EXPECT_EQ(ScriptCalls().started[0], "0A0B0C0D-1122-3344-5566-778899AABBCC");
    EXPECT_EQ(ScriptCalls().sources[0], reference.GetHandle());
    EXPECT_EQ(movie->GetScriptThread(), 42);
    movie->Stop();
    EXPECT_TRUE(ScriptCalls().killed.empty()) << "the thread runs on after the movie stops";
    m_held.clear();
  }
  EXPECT_EQ(ScriptCalls().killed, (std::vector<int32_t>{42})) << "the movie's destruction kills it";
  VM_SERVICE::RegisterCallbacks(saved[0], saved[1], saved[2], saved[3], saved[4], saved[5], saved[6], saved[7],
                                saved[8]);
  TakeCalls();
}

// A dialogue line ends where the next one starts: A (0 to 1000) and B (600
// to 1400) overlap by 400; C starts where B ends and D with B.
TEST_F(MoviePlaybackTest, ADialogueLineOverlappedByALaterOneIsShortenedOnce) {
  MOVIE* movie = NewMovie();
  const auto dialogue = [this, movie](float start, float lineMs, int32_t key) {
    COM_INSTANCE line;
    EXPECT_TRUE(line.CreateNewFromDescriptor(SINT::SCRIPT_DIALOG::GetClassDescriptor(), VYN_STRING("")));
    std::vector<uint8_t> noTexts(4, 0);
    KCORE::MEM_STREAM stream(noTexts.data(), static_cast<int32_t>(noTexts.size()));
    SINT::SCRIPT_DIALOG::From(line)->ReadChunk(stream, 1);
    SINT::SCRIPT_DIALOG::From(line)->SetSubtitleDuration(lineMs);
    COM_INSTANCE action;
    EXPECT_TRUE(action.CreateNewFromDescriptor(SINT::PLAY_DIALOG_ACTION::GetClassDescriptor(), VYN_STRING("")));
    SINT::PLAY_DIALOG_ACTION::From(action)->SetDialog(line);
    COM_INSTANCE entity;
    TEST_PLAYABLE::Make(entity, COM_ID(-1, key));
    m_held.insert(m_held.end(), {line, action, entity});
    movie->AddEvent(entity, COM_ID(-1, key), start, action);
    return SINT::SCRIPT_DIALOG::From(line);
  };
  SINT::SCRIPT_DIALOG* a = dialogue(0.0f, 1000.0f, 1);
  SINT::SCRIPT_DIALOG* b = dialogue(600.0f, 800.0f, 2);
  SINT::SCRIPT_DIALOG* c = dialogue(1400.0f, 300.0f, 3);
  SINT::SCRIPT_DIALOG* d = dialogue(600.0f, 100.0f, 4);
  AddRecordedEvent(*movie, "other", 100.0f, 5000.0f, 5);
  movie->TrimOverlappingDialogs();
  EXPECT_FLOAT_EQ(a->GetSubtitleDuration(), 600.0f);
  EXPECT_FLOAT_EQ(b->GetSubtitleDuration(), 800.0f) << "C starts where B ends; D starts with B";
  EXPECT_FLOAT_EQ(c->GetSubtitleDuration(), 300.0f);
  EXPECT_FLOAT_EQ(d->GetSubtitleDuration(), 100.0f);
  movie->TrimOverlappingDialogs();
  EXPECT_FLOAT_EQ(a->GetSubtitleDuration(), 600.0f) << "no overlap is left";
}

TEST_F(MoviePlaybackTest, TheScriptManagersHookUpdatesAndClearsTheList) {
  SINT::InstallRunningMovies();
  ASSERT_NE(SINT::RUNNING_MOVIES::Get(), nullptr);
  MOVIE* movie = NewMovie();
  AddRecordedEvent(*movie, "event", 0.0f, 1000.0f);
  PlayNow(*movie, false);
  m_time->Advance(100.0f);
  m_time->Update();
  SINT::RUNNING_MOVIES::Get()->UpdateMovies();
  EXPECT_GT(movie->GetCurrentTime(), 0.0f);
  SINT::RUNNING_MOVIES::Get()->ClearRunningMovies();
  EXPECT_EQ(SINT::GetRunningMovieCount(), 0);
  EXPECT_TRUE(movie->IsRunning()) << "clearing the list stops nothing";
  movie->Stop();
}

// A movie's stop stops each event's action, where a script event may run (a
// line's dialogue answering its stop): one that lets the movie go, here when
// a frame reaches the stop time, leaves the stop to stop every event with the
// movie it holds; the movie goes once the frame is done with it.
TEST_F(MoviePlaybackTest, AStopWhoseEventLetsTheMovieGoStopsEveryEventFirst) {
  COM_INSTANCE movie;
  ASSERT_TRUE(movie.CreateNewFromDescriptor(MOVIE::GetClassDescriptor(), VYN_STRING("")));
  MOVIE* played = MOVIE::From(movie);
  const int32_t id = movie.GetHandle()->GetObjectId();
  RECORDING_MOVIE_ACTION* first = AddRecordedEvent(*played, "first", 0.0f, 1000.0f, 1);
  AddRecordedEvent(*played, "second", 0.0f, 1000.0f, 2);
  played->SetStopTime(250.0f);
  PlayNow(*played);
  Frame();
  TakeCalls();
  first->onStop = [&movie] { movie.Clear(); };
  Frame();
  Frame();
  EXPECT_TRUE(movie.IsNull()) << "the stop ran";
  const CALLS calls = TakeCalls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "second.Stop"), calls.end()) << "every event stopped";
  EXPECT_EQ(MOVIE::GetClassDescriptor()->FindHandle(id), nullptr) << "gone after the frame";
  EXPECT_EQ(SINT::GetRunningMovieCount(), 0);
}

}  // namespace MOVIE_PLAYBACK_TESTS
}  // namespace VYN::TEST
