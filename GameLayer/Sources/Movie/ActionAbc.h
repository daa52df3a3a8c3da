#pragma once
// SINT::ACTION_ABC (class id 4025, a communicator): the base of what a movie
// event does to its entity (play an animation or blend shape, a dialogue
// line, a shot, a sound; change a skin). An event pairs an entity (a
// MOVIE_PLAYABLE_ABC) with an action and a start time; the movie calls the
// action's operations with that entity, in the order of the slots below.
// The base holds the action's kind (KIND_*): given by the subclass's
// constructor, replaced by chunk "ACT_CHK" version 1 (one int32). A chunk
// cut short changes nothing and is warned once, naming tag and version. The
// class is abstract: its descriptor constructs nothing.
//
// Stored image (32-bit layout): the communicator (20 bytes), the kind at
// 20; 24 bytes. The subclasses' images begin with it. Main thread only.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"

namespace VYN {
class VYN_STRING;
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE
namespace KCOM {
class COMMUNICATOR_CONTAINER;
class COMMUNICATOR_DESCRIPTOR;
}  // namespace KCOM

namespace SINT {

class MOVIE_PLAYABLE_ABC;

class ACTION_ABC : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 4025;
  static constexpr uint32_t KIND_OFFSET = 20;
  static constexpr uint32_t IMAGE_SIZE = 24;
  static constexpr int32_t CHUNK_SIZE = 4;

  enum KIND : int32_t {
    // Also the blend-shape action's.
    KIND_ANIMATION = 0,
    KIND_DIALOGUE = 1,
    KIND_SHOT = 2,
    KIND_SOUND = 3,
    KIND_SKIN_CHANGE = 4,
  };

  ACTION_ABC(int32_t kind, KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle = nullptr);
  ~ACTION_ABC() override;

  // ---- virtual operations, in slot order ----
  // When the movie time passes the event's start (and stays below its start
  // plus GetDuration): the entity, the movie's camera (a SCRIPT_CAMERA) and
  // viewport (a SCRIPT_VIEWPORT), offsetMs since the event's start (0 or
  // more) and the movie's dialogue context.
  virtual void Start(MOVIE_PLAYABLE_ABC* entity, const COM_INSTANCE& camera, const COM_INSTANCE& viewport,
                     float offsetMs, const COM_INSTANCE& dialogueContext) = 0;
  virtual void Stop(MOVIE_PLAYABLE_ABC* entity) = 0;
  virtual void Pause(MOVIE_PLAYABLE_ABC* entity) = 0;
  virtual void Resume(MOVIE_PLAYABLE_ABC* entity) = 0;
  // When the movie rewinds (also as part of its stop), for events whose
  // entity is loaded: undoes what the action left on its entity.
  virtual void Revert(MOVIE_PLAYABLE_ABC* entity) = 0;
  // Milliseconds.
  virtual float GetDuration(MOVIE_PLAYABLE_ABC* entity) = 0;
  // Ahead of time: loads what the action will need at the read priority.
  // The languages are the game's current text and voice languages.
  virtual bool Prepare(int32_t readPriority, const VYN_STRING& textLanguage, const VYN_STRING& voiceLanguage,
                       const COM_INSTANCE& dialogueContext, int32_t flag) = 0;
  // When the movie releases its dialogue preloads.
  virtual void ReleasePrepared(const VYN_STRING& textLanguage, const VYN_STRING& voiceLanguage,
                               const COM_INSTANCE& dialogueContext) {}
  // Before the movie is unloaded.
  virtual void OnMovieUnload() {}
  // In the movie's preload check, for dialogue and sound events starting
  // within its preload window.
  virtual bool IsReady(const VYN_STRING& textLanguage, const VYN_STRING& voiceLanguage,
                       const COM_INSTANCE& dialogueContext) = 0;
  // The movie ends once every event's action answers true.
  virtual bool IsFinished(MOVIE_PLAYABLE_ABC* entity) = 0;
  // Adds the databank objects the action needs as children of container.
  virtual void AddDependencies(KCOM::COMMUNICATOR_CONTAINER* container) {}

  int32_t GetKind() const { return m_kind; }
  void SetKind(int32_t kind) { m_kind = kind; }

  // "ACT_CHK" version 1.
  static void ReadChunk(KCORE::IO_STREAM* stream, void* instance);
  void WriteChunk(KCORE::IO_STREAM& stream) const;

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  int32_t m_kind;
};

}  // namespace SINT
}  // namespace VYN
