#pragma once
// What a movie drives, for tests, fuzz targets and benchmarks of the movie:
// an action and an effect of the tests' own classes that record every call
// the movie makes (or do nothing, for benchmarks), and a plain playable
// entity. Each has its own class (ids 7010 to 7012, registered on first
// use under the real bases), so that movie chunks can embed them and the
// movie's family checks accept them. Header only; main thread.
//
// The calls go to one shared log as "<name>.<operation> <number>" lines (the
// number is the offset for Start, absent otherwise).

#include <cstdint>
#include <cstdio>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "GameLayer/Sources/Movie/ActionAbc.h"
#include "GameLayer/Sources/Movie/FxAbc.h"
#include "GameLayer/Sources/Movie/MoviePlayableAbc.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"

namespace VYN::TEST {

inline std::vector<std::string>& MovieCallLog() {
  static std::vector<std::string> log;
  return log;
}

inline std::string MovieCallNumber(float value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", static_cast<double>(value));
  return text;
}

// What a recording action or effect answers and does.
struct MOVIE_FAKE_SETTINGS {
  std::string name;
  float duration = 0.0f;
  bool finished = true;
  bool record = true;
  // Run after a Start is recorded.
  std::function<void()> onStart;
};

class RECORDING_ACTION : public SINT::ACTION_ABC {
 public:
  static constexpr int32_t CLASS_ID = 7010;

  RECORDING_ACTION(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
      : ACTION_ABC(KIND_ANIMATION, descriptor, handle) {}

  void Start(SINT::MOVIE_PLAYABLE_ABC*, const COM_INSTANCE&, const COM_INSTANCE&, float offsetMs,
             const COM_INSTANCE&) override {
    Log("Start " + MovieCallNumber(offsetMs));
    if (settings.onStart) settings.onStart();
  }
  void Stop(SINT::MOVIE_PLAYABLE_ABC*) override { Log("Stop"); }
  void Pause(SINT::MOVIE_PLAYABLE_ABC*) override { Log("Pause"); }
  void Resume(SINT::MOVIE_PLAYABLE_ABC*) override { Log("Resume"); }
  void Revert(SINT::MOVIE_PLAYABLE_ABC*) override { Log("Revert"); }
  float GetDuration(SINT::MOVIE_PLAYABLE_ABC*) override { return settings.duration; }
  bool Prepare(int32_t, const VYN_STRING&, const VYN_STRING&, const COM_INSTANCE&, int32_t) override { return false; }
  bool IsReady(const VYN_STRING&, const VYN_STRING&, const COM_INSTANCE&) override { return true; }
  bool IsFinished(SINT::MOVIE_PLAYABLE_ABC*) override { return settings.finished; }

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor() {
    static KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = [] {
      auto* made = new KCOM::COMMUNICATOR_DESCRIPTOR(
          VYN_STRING("RECORDING_ACTION"), CLASS_ID, nullptr, static_cast<int32_t>(sizeof(RECORDING_ACTION)),
          [](KCOM::CLASS_DESCRIPTOR* d) {
            d->SetConstructDestruct(
                [](void* self, void*, void* arguments) -> int32_t {
                  new (self) RECORDING_ACTION(GetClassDescriptor(), static_cast<COM_HANDLE*>(arguments));
                  return 0;
                },
                [](void* self, void*, void*) -> int32_t {
                  static_cast<RECORDING_ACTION*>(static_cast<KCOM::COMMUNICATOR*>(self))->~RECORDING_ACTION();
                  return 0;
                });
          },
          VYN_STRING(""), SINT::ACTION_ABC::GetClassDescriptor());
      made->Init();
      return made;
    }();
    return descriptor;
  }
  // A new run-time action; null when none could be made.
  static RECORDING_ACTION* Make(COM_INSTANCE& reference, const MOVIE_FAKE_SETTINGS& settings) {
    if (!reference.CreateNewFromDescriptor(GetClassDescriptor(), VYN_STRING(""))) return nullptr;
    auto* action = dynamic_cast<RECORDING_ACTION*>(reference.GetCommunicator(0));
    if (action != nullptr) action->settings = settings;
    return action;
  }

  MOVIE_FAKE_SETTINGS settings;

 private:
  void Log(const std::string& what) const {
    if (settings.record) MovieCallLog().push_back(settings.name + "." + what);
  }
};

class RECORDING_FX : public SINT::FX_ABC {
 public:
  static constexpr int32_t CLASS_ID = 7011;

  RECORDING_FX(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
      : FX_ABC(KIND_CAMERA_QUAKE, descriptor, handle) {}

  void Start(const COM_INSTANCE&, const COM_INSTANCE&, float offsetMs) override {
    Log("Start " + MovieCallNumber(offsetMs));
    if (settings.onStart) settings.onStart();
  }
  void Stop() override { Log("Stop"); }
  void Pause() override { Log("Pause"); }
  void Resume() override { Log("Resume"); }
  void Revert() override { Log("Revert"); }
  float GetDuration() override { return settings.duration; }
  bool IsFinished() override { return settings.finished; }

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor() {
    static KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = [] {
      auto* made = new KCOM::COMMUNICATOR_DESCRIPTOR(
          VYN_STRING("RECORDING_FX"), CLASS_ID, nullptr, static_cast<int32_t>(sizeof(RECORDING_FX)),
          [](KCOM::CLASS_DESCRIPTOR* d) {
            d->SetConstructDestruct(
                [](void* self, void*, void* arguments) -> int32_t {
                  new (self) RECORDING_FX(GetClassDescriptor(), static_cast<COM_HANDLE*>(arguments));
                  return 0;
                },
                [](void* self, void*, void*) -> int32_t {
                  static_cast<RECORDING_FX*>(static_cast<KCOM::COMMUNICATOR*>(self))->~RECORDING_FX();
                  return 0;
                });
          },
          VYN_STRING(""), SINT::FX_ABC::GetClassDescriptor());
      made->Init();
      return made;
    }();
    return descriptor;
  }
  static RECORDING_FX* Make(COM_INSTANCE& reference, const MOVIE_FAKE_SETTINGS& settings) {
    if (!reference.CreateNewFromDescriptor(GetClassDescriptor(), VYN_STRING(""))) return nullptr;
    auto* effect = dynamic_cast<RECORDING_FX*>(reference.GetCommunicator(0));
    if (effect != nullptr) effect->settings = settings;
    return effect;
  }

  MOVIE_FAKE_SETTINGS settings;

 private:
  void Log(const std::string& what) const {
    if (settings.record) MovieCallLog().push_back(settings.name + "." + what);
  }
};

// A playable with no node: what an event's entity needs to be.
class TEST_PLAYABLE : public SINT::MOVIE_PLAYABLE_ABC {
 public:
  static constexpr int32_t CLASS_ID = 7012;

  TEST_PLAYABLE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : MOVIE_PLAYABLE_ABC(descriptor, handle) {}
  void CopyFrom(SINT::MOVIE_PLAYABLE_ABC* source) override { MOVIE_PLAYABLE_ABC::CopyFrom(source); }

  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetClassDescriptor() {
    static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* descriptor = [] {
      auto* made = new KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR(
          VYN_STRING("TEST_PLAYABLE"), CLASS_ID, nullptr, static_cast<int32_t>(sizeof(TEST_PLAYABLE)),
          [](KCOM::CLASS_DESCRIPTOR* d) {
            d->SetConstructDestruct(
                [](void* self, void*, void* arguments) -> int32_t {
                  new (self) TEST_PLAYABLE(GetClassDescriptor(), static_cast<COM_HANDLE*>(arguments));
                  return 0;
                },
                [](void* self, void*, void*) -> int32_t {
                  static_cast<TEST_PLAYABLE*>(static_cast<KCOM::COMMUNICATOR*>(self))->~TEST_PLAYABLE();
                  return 0;
                });
          },
          VYN_STRING(""), SINT::MOVIE_PLAYABLE_ABC::GetClassDescriptor());
      made->Init();
      return made;
    }();
    return descriptor;
  }
  // A new run-time playable under the movie key.
  static TEST_PLAYABLE* Make(COM_INSTANCE& reference, const COM_ID& key) {
    if (!reference.CreateNewFromDescriptor(GetClassDescriptor(), VYN_STRING(""))) return nullptr;
    auto* playable = dynamic_cast<TEST_PLAYABLE*>(reference.GetCommunicator(0));
    if (playable != nullptr) playable->SetMovieIdentity(key);
    return playable;
  }
};

}  // namespace VYN::TEST
