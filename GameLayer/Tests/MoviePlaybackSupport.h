#pragma once
// The movie tests' fixture: the type module, the recording fakes (TestKit
// MovieActionFakes.h, a playable of MovieFakes.h), a movie class of the tests' own (7013) whose method 32
// records the tops it receives, the stepping time source moved on by hand,
// and a frame that runs the script manager's movie step.

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "GameLayer/Sources/Movie/Movie.h"
#include "GameLayer/Sources/Movie/MovieEvent.h"
#include "GameLayer/Sources/Movie/MovieFx.h"
#include "GameLayer/Sources/Movie/MoviePlayActions.h"
#include "GameLayer/Sources/Movie/MovieTop.h"
#include "GameLayer/Sources/Movie/RunningMovies.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "TestKit/Sources/MovieActionFakes.h"
#include "TestKit/Sources/MovieFakes.h"
#include "TestKit/Sources/SteppingTime.h"

namespace VYN::TEST {

constexpr int32_t kTopMovieClass = 7013;

// The tops that reached method 32 of a movie of class 7013, by name.
inline std::vector<std::string>& ReceivedTops() {
  static std::vector<std::string> tops;
  return tops;
}

inline KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* TopMovieDescriptor() {
  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* descriptor = [] {
    auto* made = new KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR(
        VYN_STRING("TOP_MOVIE"), kTopMovieClass, nullptr, static_cast<int32_t>(sizeof(SINT::MOVIE)),
        [](KCOM::CLASS_DESCRIPTOR* d) {
          d->SetConstructDestruct(
              [](void* self, void*, void* arguments) -> int32_t {
                new (self) SINT::MOVIE(TopMovieDescriptor(), static_cast<COM_HANDLE*>(arguments));
                return 0;
              },
              [](void* self, void*, void*) -> int32_t {
                static_cast<SINT::MOVIE*>(static_cast<KCOM::COMMUNICATOR*>(self))->~MOVIE();
                return 0;
              });
          d->OverrideMethod(SINT::MOVIE::METHOD_ON_TOP, [](void*, void*, void* arguments) -> int32_t {
            KSERV::ARGUMENT_READER in(arguments);
            ReceivedTops().push_back(in.Text().GetBuffer());
            return 0;
          });
        },
        VYN_STRING(""), SINT::MOVIE::GetClassDescriptor());
    made->Init();
    return made;
  }();
  return descriptor;
}

constexpr int32_t kDialogLineClass = 7102;

// A recording action that the movie takes for a dialogue line (a class
// derived from the line action's): the movie waits for it to be ready.
inline KCOM::COMMUNICATOR_DESCRIPTOR* DialogLineDescriptor() {
  static KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = [] {
    auto* d = new KCOM::COMMUNICATOR_DESCRIPTOR(
        VYN_STRING("TEST_DIALOG_LINE"), kDialogLineClass, nullptr,
        static_cast<int32_t>(sizeof(RECORDING_MOVIE_ACTION)),
        [](KCOM::CLASS_DESCRIPTOR* c) {
          c->SetConstructDestruct(
              [](void* self, void*, void* arguments) -> int32_t {
                new (self) RECORDING_MOVIE_ACTION(DialogLineDescriptor(), static_cast<COM_HANDLE*>(arguments));
                return 0;
              },
              [](void* self, void*, void*) -> int32_t {
                static_cast<RECORDING_MOVIE_ACTION*>(static_cast<KCOM::COMMUNICATOR*>(self))->~RECORDING_MOVIE_ACTION();
                return 0;
              });
        },
        VYN_STRING(""), SINT::PLAY_DIALOG_ACTION::GetClassDescriptor());
    d->Init();
    return d;
  }();
  return descriptor;
}

class MOVIE_TEST : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    static const bool ready = [] {
      SINT::MODULE_SCRIPT_TYPES::Get();
      InitAllClassDescriptors();
      RECORDING_MOVIE_ACTION::GetClassDescriptor();
      RECORDING_MOVIE_FX::GetClassDescriptor();
      TEST_PLAYABLE::GetClassDescriptor();
      TopMovieDescriptor();
      return true;
    }();
    (void)ready;
    m_log = std::make_unique<SCOPED_MOVIE_CALL_LOG>();
    m_names.clear();
    ReceivedTops().clear();
    m_time = STEPPING_TIME::Install(0.0f, 1000.0f);
    m_time->Update();
  }
  void TearDown() override {
    SINT::ClearRunningMovies();
    m_held.clear();
    m_log.reset();
    KCORE::TIME::Release();
    DATABANK_TEST::TearDown();
  }

  // A run-time movie (of the tests' class when tops must be received).
  SINT::MOVIE* NewMovie(COM_INSTANCE& reference, bool receivesTops = false) {
    KCOM::COMMUNICATOR_DESCRIPTOR* descriptor =
        receivesTops ? TopMovieDescriptor() : SINT::MOVIE::GetClassDescriptor();
    EXPECT_TRUE(reference.CreateNewFromDescriptor(descriptor, VYN_STRING("")));
    m_held.push_back(reference);
    return SINT::MOVIE::From(reference);
  }
  SINT::MOVIE* NewMovie(bool receivesTops = false) {
    COM_INSTANCE reference;
    return NewMovie(reference, receivesTops);
  }
  // An event of a recording action on a fresh run-time playable under key
  // (-1, n) (the movie drives its private copy; one copy per key). The
  // action's calls are logged under the name.
  RECORDING_MOVIE_ACTION* AddRecordedEvent(SINT::MOVIE& movie, const std::string& name, float start, float duration,
                                           int32_t key = 1) {
    COM_INSTANCE entity;
    TEST_PLAYABLE::Make(entity, COM_ID(-1, key));
    m_held.push_back(entity);
    const COM_INSTANCE action = RECORDING_MOVIE_ACTION::Create(duration, Tag(name));
    m_held.push_back(action);
    movie.AddEvent(entity, COM_ID(-1, key), start, action);
    return RECORDING_MOVIE_ACTION::From(action);
  }
  RECORDING_MOVIE_FX* AddRecordedFx(SINT::MOVIE& movie, const std::string& name, float start, float duration) {
    const COM_INSTANCE effect = RECORDING_MOVIE_FX::Create(duration, Tag(name));
    m_held.push_back(effect);
    movie.AddFx(start, effect);
    return RECORDING_MOVIE_FX::From(effect);
  }
  // One frame of 100 ms of game time, then the script manager's movie step.
  void Frame(float ms = 100.0f) {
    m_time->Advance(ms);
    m_time->Update();
    SINT::UpdateMovies();
  }
  // Plays the movie between frames: the clock read again first, so that
  // Play's own update moves the movie by a step of 0.
  void PlayNow(SINT::MOVIE& movie, bool loop = false) {
    m_time->Update();
    movie.Play(COM_INSTANCE(), loop);
  }
  // The calls since the last take, as "<name>.<operation>" (with the offset
  // after Start).
  std::vector<std::string> TakeCalls() {
    std::vector<std::string> calls;
    for (const MOVIE_CALL& call : m_log->calls) {
      const size_t index = static_cast<size_t>(call.tag - 1);
      std::string line = (index < m_names.size() ? m_names[index] : "?") + "." + call.operation;
      if (call.operation == "Start") line += " " + std::to_string(static_cast<int>(call.value));
      calls.push_back(line);
    }
    m_log->Clear();
    return calls;
  }
  int32_t Tag(const std::string& name) {
    m_names.push_back(name);
    return static_cast<int32_t>(m_names.size());
  }

  STEPPING_TIME* m_time = nullptr;
  std::vector<COM_INSTANCE> m_held;
  std::unique_ptr<SCOPED_MOVIE_CALL_LOG> m_log;
  std::vector<std::string> m_names;
};

}  // namespace VYN::TEST
