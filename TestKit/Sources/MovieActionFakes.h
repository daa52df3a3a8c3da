#pragma once
// Recording fakes of what a movie plays, for tests, fuzz targets and
// benchmarks of movies: RECORDING_MOVIE_ACTION (an ACTION_ABC, class 7030)
// and RECORDING_MOVIE_FX (an FX_ABC, class 7031). Both are registered
// classes (made on first use once the game layer's classes are set up), so
// that movie chunk streams can embed them by class id; each reads its
// duration from one chunk ("REC_ACT" / "REC_FX" version 1: a float, ms) on
// top of its base's chunk.
//
// Every call the movie makes is appended to the MOVIE_CALL_LOG set with
// SetLog (none by default: nothing is recorded, so a benchmark measures the
// movie and not the fake). The answers (duration, finished, ready, prepare)
// are plain fields a test sets. Header only: its users link the game layer.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "GameLayer/Sources/Movie/ActionAbc.h"
#include "GameLayer/Sources/Movie/FxAbc.h"
#include "GameLayer/Sources/Movie/MoviePlayableAbc.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "TestKit/Sources/ObjectData.h"
#include "TestKit/Sources/TestClass.h"

namespace VYN::TEST {

// One call of the movie into a fake.
struct MOVIE_CALL {
  // "Start", "Stop", "Pause", "Resume", "Revert", "Prepare",
  // "ReleasePrepared", "OnMovieUnload", "AddDependencies".
  std::string operation;
  // The fake's own object id (0 without a handle) and its tag (a test's
  // label, set freely).
  int32_t objectId = 0;
  int32_t tag = 0;
  // The entity passed to an action (null for effects and for calls without
  // one).
  const SINT::MOVIE_PLAYABLE_ABC* entity = nullptr;
  // Start: the offset; Prepare: the read priority.
  float value = 0.0f;
  COM_INSTANCE camera;
  COM_INSTANCE viewport;
  COM_INSTANCE context;
};

class MOVIE_CALL_LOG {
 public:
  std::vector<MOVIE_CALL> calls;

  // The calls of one operation, in order.
  std::vector<MOVIE_CALL> Of(const std::string& operation) const {
    std::vector<MOVIE_CALL> out;
    for (const MOVIE_CALL& call : calls)
      if (call.operation == operation) out.push_back(call);
    return out;
  }
  // "Start 3, Stop 3, ..." : operation and tag of every call.
  std::string Summary() const {
    std::string text;
    for (const MOVIE_CALL& call : calls) {
      if (!text.empty()) text += ", ";
      text += call.operation + " " + std::to_string(call.tag);
    }
    return text;
  }
  void Clear() { calls.clear(); }
};

inline MOVIE_CALL_LOG*& CurrentMovieCallLog() {
  static MOVIE_CALL_LOG* log = nullptr;
  return log;
}

// Sets the log the fakes record into for its lifetime (the previous one
// afterwards).
class SCOPED_MOVIE_CALL_LOG : public MOVIE_CALL_LOG {
 public:
  SCOPED_MOVIE_CALL_LOG() : m_previous(CurrentMovieCallLog()) { CurrentMovieCallLog() = this; }
  ~SCOPED_MOVIE_CALL_LOG() { CurrentMovieCallLog() = m_previous; }
  SCOPED_MOVIE_CALL_LOG(const SCOPED_MOVIE_CALL_LOG&) = delete;
  SCOPED_MOVIE_CALL_LOG& operator=(const SCOPED_MOVIE_CALL_LOG&) = delete;

 private:
  MOVIE_CALL_LOG* m_previous;
};

namespace MOVIE_FAKE_DETAIL {

inline int32_t ObjectIdOf(const KCOM::COMMUNICATOR& object) {
  const COM_HANDLE* handle = object.GetHandle();
  return handle != nullptr ? handle->GetObjectId() : 0;
}

inline void Record(MOVIE_CALL&& call) {
  if (MOVIE_CALL_LOG* log = CurrentMovieCallLog()) log->calls.push_back(std::move(call));
}

// The call made by `make` recorded, while a log is set (without one, no
// call is even made: the fakes take no time).
template <typename MAKE>
void RecordMade(const MAKE& make) {
  if (CurrentMovieCallLog() != nullptr) Record(make());
}

inline bool ReadDuration(KCORE::IO_STREAM* stream, float& duration) {
  if (stream == nullptr || int64_t(stream->GetSize()) - stream->GetPos() < 4) return false;
  stream->GetFloat(duration);
  return true;
}

}  // namespace MOVIE_FAKE_DETAIL

// ---------------------------------------------------------------- action

class RECORDING_MOVIE_ACTION : public SINT::ACTION_ABC {
 public:
  static constexpr int32_t CLASS_ID = 7030;

  RECORDING_MOVIE_ACTION(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
      : ACTION_ABC(KIND_ANIMATION, descriptor, handle) {}

  // The answers.
  float duration = 1000.0f;
  bool finished = true;
  bool ready = true;
  bool prepareAnswer = true;
  int32_t tag = 0;
  // Run by the next stop, after its record (a stand-in for a script event
  // the stop raises, such as a line's dialogue answering its stop).
  std::function<void()> onStop;

  void Start(SINT::MOVIE_PLAYABLE_ABC* entity, const COM_INSTANCE& camera, const COM_INSTANCE& viewport,
             float offsetMs, const COM_INSTANCE& dialogContext) override {
    if (CurrentMovieCallLog() == nullptr) return;
    MOVIE_CALL call = Call("Start", entity, offsetMs);
    call.camera = camera;
    call.viewport = viewport;
    call.context = dialogContext;
    MOVIE_FAKE_DETAIL::Record(std::move(call));
  }
  void Stop(SINT::MOVIE_PLAYABLE_ABC* entity) override {
    MOVIE_FAKE_DETAIL::RecordMade([&] { return Call("Stop", entity); });
    if (onStop) std::exchange(onStop, nullptr)();
  }
  void Pause(SINT::MOVIE_PLAYABLE_ABC* entity) override {
    MOVIE_FAKE_DETAIL::RecordMade([&] { return Call("Pause", entity); });
  }
  void Resume(SINT::MOVIE_PLAYABLE_ABC* entity) override {
    MOVIE_FAKE_DETAIL::RecordMade([&] { return Call("Resume", entity); });
  }
  void Revert(SINT::MOVIE_PLAYABLE_ABC* entity) override {
    MOVIE_FAKE_DETAIL::RecordMade([&] { return Call("Revert", entity); });
  }
  float GetDuration(SINT::MOVIE_PLAYABLE_ABC*) override { return duration; }
  bool Prepare(int32_t readPriority, const VYN_STRING&, const VYN_STRING&, const COM_INSTANCE& dialogContext,
               int32_t) override {
    MOVIE_CALL call = Call("Prepare", nullptr, static_cast<float>(readPriority));
    call.context = dialogContext;
    MOVIE_FAKE_DETAIL::Record(std::move(call));
    return prepareAnswer;
  }
  void ReleasePrepared(const VYN_STRING&, const VYN_STRING&, const COM_INSTANCE& dialogContext) override {
    MOVIE_CALL call = Call("ReleasePrepared", nullptr);
    call.context = dialogContext;
    MOVIE_FAKE_DETAIL::Record(std::move(call));
  }
  void OnMovieUnload() override {
    MOVIE_FAKE_DETAIL::RecordMade([&] { return Call("OnMovieUnload", nullptr); });
  }
  bool IsReady(const VYN_STRING&, const VYN_STRING&, const COM_INSTANCE&) override { return ready; }
  bool IsFinished(SINT::MOVIE_PLAYABLE_ABC*) override { return finished; }
  void AddDependencies(KCOM::COMMUNICATOR_CONTAINER*) override {
    MOVIE_FAKE_DETAIL::RecordMade([&] { return Call("AddDependencies", nullptr); });
  }

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor() {
    ACTION_ABC::GetClassDescriptor()->Init();
    return TEST_CLASS<RECORDING_MOVIE_ACTION>::Descriptor(CLASS_ID, &InitClass, ACTION_ABC::GetClassDescriptor(),
                                                          "RECORDING_MOVIE_ACTION");
  }
  // A new run-time action lasting durationMs.
  static COM_INSTANCE Create(float durationMs, int32_t tag = 0) {
    COM_INSTANCE reference;
    reference.CreateNewFromDescriptor(GetClassDescriptor(), VYN_STRING(""));
    if (RECORDING_MOVIE_ACTION* action = From(reference)) {
      action->duration = durationMs;
      action->tag = tag;
    }
    return reference;
  }
  static RECORDING_MOVIE_ACTION* From(const COM_INSTANCE& reference) {
    if (reference.IsNull()) return nullptr;
    return dynamic_cast<RECORDING_MOVIE_ACTION*>(reference.GetCommunicator(0));
  }
  // The action's stored data (the stored chunk form) lasting durationMs.
  static std::vector<uint8_t> Data(float durationMs) {
    return OBJECT_DATA().Chunk("REC_ACT", 1, BYTES().Float(durationMs)).Get();
  }

 private:
  MOVIE_CALL Call(const char* operation, const SINT::MOVIE_PLAYABLE_ABC* entity, float value = 0.0f) const {
    MOVIE_CALL call;
    if (CurrentMovieCallLog() == nullptr) return call;
    call.operation = operation;
    call.objectId = MOVIE_FAKE_DETAIL::ObjectIdOf(*this);
    call.tag = tag;
    call.entity = entity;
    call.value = value;
    return call;
  }
  static void ReadChunk(KCORE::IO_STREAM* stream, void* instance) {
    auto* self = dynamic_cast<RECORDING_MOVIE_ACTION*>(static_cast<KCOM::COMMUNICATOR*>(instance));
    if (self != nullptr) MOVIE_FAKE_DETAIL::ReadDuration(stream, self->duration);
  }
  static void InitClass(KCOM::CLASS_DESCRIPTOR* descriptor) { descriptor->AddChunkReader("REC_ACT", 1, &ReadChunk); }
};

// ---------------------------------------------------------------- effect

class RECORDING_MOVIE_FX : public SINT::FX_ABC {
 public:
  static constexpr int32_t CLASS_ID = 7031;

  RECORDING_MOVIE_FX(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
      : FX_ABC(KIND_CAMERA_QUAKE, descriptor, handle) {}

  float duration = 1000.0f;
  bool finished = true;
  int32_t tag = 0;

  void Start(const COM_INSTANCE& camera, const COM_INSTANCE& viewport, float offsetMs) override {
    if (CurrentMovieCallLog() == nullptr) return;
    MOVIE_CALL call = Call("Start", offsetMs);
    call.camera = camera;
    call.viewport = viewport;
    MOVIE_FAKE_DETAIL::Record(std::move(call));
  }
  void Stop() override {
    MOVIE_FAKE_DETAIL::RecordMade([&] { return Call("Stop"); });
  }
  void Pause() override {
    MOVIE_FAKE_DETAIL::RecordMade([&] { return Call("Pause"); });
  }
  void Resume() override {
    MOVIE_FAKE_DETAIL::RecordMade([&] { return Call("Resume"); });
  }
  void Revert() override {
    MOVIE_FAKE_DETAIL::RecordMade([&] { return Call("Revert"); });
  }
  float GetDuration() override { return duration; }
  bool IsFinished() override { return finished; }
  void Prepare(int32_t readPriority) override {
    MOVIE_FAKE_DETAIL::RecordMade([&] { return Call("Prepare", static_cast<float>(readPriority)); });
  }
  void OnMovieUnload() override {
    MOVIE_FAKE_DETAIL::RecordMade([&] { return Call("OnMovieUnload"); });
  }
  void AddDependencies(KCOM::COMMUNICATOR_CONTAINER*) override {
    MOVIE_FAKE_DETAIL::RecordMade([&] { return Call("AddDependencies"); });
  }

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor() {
    FX_ABC::GetClassDescriptor()->Init();
    return TEST_CLASS<RECORDING_MOVIE_FX>::Descriptor(CLASS_ID, &InitClass, FX_ABC::GetClassDescriptor(),
                                                      "RECORDING_MOVIE_FX");
  }
  // A new run-time effect lasting durationMs, of the kind.
  static COM_INSTANCE Create(float durationMs, int32_t tag = 0, int32_t kind = KIND_CAMERA_QUAKE) {
    COM_INSTANCE reference;
    reference.CreateNewFromDescriptor(GetClassDescriptor(), VYN_STRING(""));
    if (RECORDING_MOVIE_FX* effect = From(reference)) {
      effect->duration = durationMs;
      effect->tag = tag;
      effect->SetKind(kind);
    }
    return reference;
  }
  static RECORDING_MOVIE_FX* From(const COM_INSTANCE& reference) {
    if (reference.IsNull()) return nullptr;
    return dynamic_cast<RECORDING_MOVIE_FX*>(reference.GetCommunicator(0));
  }
  // The effect's stored data (the stored chunk form) lasting durationMs,
  // of the kind.
  static std::vector<uint8_t> Data(float durationMs, int32_t kind = KIND_CAMERA_QUAKE) {
    return OBJECT_DATA().Chunk("FX_CHK", 1, BYTES().Int(kind)).Chunk("REC_FX", 1, BYTES().Float(durationMs)).Get();
  }

 private:
  MOVIE_CALL Call(const char* operation, float value = 0.0f) const {
    MOVIE_CALL call;
    if (CurrentMovieCallLog() == nullptr) return call;
    call.operation = operation;
    call.objectId = MOVIE_FAKE_DETAIL::ObjectIdOf(*this);
    call.tag = tag;
    call.value = value;
    return call;
  }
  static void ReadChunk(KCORE::IO_STREAM* stream, void* instance) {
    auto* self = dynamic_cast<RECORDING_MOVIE_FX*>(static_cast<KCOM::COMMUNICATOR*>(instance));
    if (self != nullptr) MOVIE_FAKE_DETAIL::ReadDuration(stream, self->duration);
  }
  static void InitClass(KCOM::CLASS_DESCRIPTOR* descriptor) { descriptor->AddChunkReader("REC_FX", 1, &ReadChunk); }
};

}  // namespace VYN::TEST
