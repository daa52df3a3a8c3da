#pragma once
// MOVIE_EVENT: one timed record of a movie: an action (SINT::ACTION_ABC)
// played on an entity (SINT::MOVIE_PLAYABLE_ABC) from a start time in
// milliseconds. The movie owns its events and calls them in insertion order;
// the event resolves its entity and action through their counted references
// (loaded on demand) and forwards each movie step to the action with the
// entity.
//
// Start marks the event started, attaches the entity under the father of the
// movie camera's node (or through the current movie world, below) and starts
// the action with the offset max(0, position - start) while the position is
// before start + duration; an action already over is not started, but the
// event still counts as started. Stop, Revert and detaching act only on a
// loaded entity; Start, Pause and Resume only on one that resolves. An event
// whose action does not resolve (or is of another class) lasts 0 ms, starts
// nothing, is ready and finished.
//
// Scene attach: the entity is attached only when asked, when it can be
// (MOVIE_PLAYABLE_ABC::HasNode) and when it was not in the scene before the
// movie (its in-scene byte). With a current movie world (CurrentMovieWorld.h)
// the entity goes in and out of that world (WORLD::AddEntity / RemoveEntity); without one its
// node is attached under the father, keeping its global position, or
// detached from its father, and a warning says so.
//
// A movie keeps what its per-frame pass tests of each event (MOVIE_CUES)
// beside its events; an event bound to a slot writes the slot whenever its
// start or its started byte changes, and has the slot watched ahead again
// when its action changes, so that the pass reads the cues and touches an
// event only when it must act on it.
//
// Stored image (32-bit layout, inside a movie's image): entity reference 0,
// action reference 4, start 8 (float), started 12 (byte); 16 bytes. Main
// thread only.

#include <cstdint>

#include "GameLayer/Sources/Movie/MovieCues.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"

namespace VYN {
class VYN_STRING;
namespace KCORE {
class IMAGE_LAYOUT;
}
namespace KCOM {
class COMMUNICATOR_CONTAINER;
}
namespace M3D {
class NODE;
}

namespace SINT {

class ACTION_ABC;
class MOVIE_PLAYABLE_ABC;

class MOVIE_EVENT {
 public:
  static constexpr uint32_t ENTITY_OFFSET = 0;
  static constexpr uint32_t ACTION_OFFSET = 4;
  static constexpr uint32_t START_OFFSET = 8;
  static constexpr uint32_t STARTED_OFFSET = 12;
  static constexpr uint32_t IMAGE_SIZE = 16;

  // What a preload of the event asks: nothing, the sound action's or the
  // dialogue action's.
  enum PRELOAD_KIND : uint8_t { PRELOAD_NONE, PRELOAD_SOUND, PRELOAD_DIALOG };

  MOVIE_EVENT();
  MOVIE_EVENT(const COM_INSTANCE& entity, const COM_INSTANCE& action, float startMs);
  // Entity, action, start and started.
  MOVIE_EVENT(const MOVIE_EVENT& other);
  MOVIE_EVENT& operator=(const MOVIE_EVENT& other);
  ~MOVIE_EVENT();

  const COM_INSTANCE& GetEntity() const { return m_entity; }
  void SetEntity(const COM_INSTANCE& entity) {
    m_entity = entity;
    m_entityHandle = nullptr;
    m_entityIsPlayable = -1;
    m_playableEpoch = 0;
  }
  const COM_INSTANCE& GetAction() const { return m_action; }
  void SetAction(const COM_INSTANCE& action) {
    m_action = action;
    m_actionHandle = nullptr;
    m_preloadHandle = nullptr;
    m_actionIsAction = -1;
    m_actionEpoch = 0;
    ForgetCuePreload();
  }
  float GetStart() const { return m_start; }
  void SetStart(float startMs) {
    m_start = startMs;
    WriteCue();
  }
  bool IsStarted() const { return m_started != 0; }
  void SetStarted(bool on) {
    m_started = on ? 1 : 0;
    WriteCue();
  }

  // The event writes slot index of cues from now on (null: none), starting
  // with its present start and started byte, watched ahead until the movie
  // learns that it asks no preload. A copy of the event is bound to
  // nothing; an assignment keeps the binding.
  void BindCue(MOVIE_CUES* cues, uint32_t index) { m_cue.Bind(cues, index, m_start, m_started, true); }

  // The entity and the action behind the references (loaded on demand);
  // null when none or of another class.
  MOVIE_PLAYABLE_ABC* GetPlayable() const;
  ACTION_ABC* GetActionObject() const;
  // The entity handle is set and loaded.
  bool IsEntityLoaded() const;

  // The action's duration on the entity (0 without an action).
  float GetDuration() const;
  // start + GetDuration().
  float GetEndTime() const;

  void Start(const COM_INSTANCE& camera, const COM_INSTANCE& viewport, float startPosition,
             const COM_INSTANCE& dialogContext, bool attach);
  void Stop(bool detach);
  void Revert();
  void Pause();
  void Resume();
  // Requests the entity at the read priority, lets a loaded entity load
  // what it needs, then the action's Prepare; the action's answer (false
  // without an action).
  bool Prepare(int32_t priority, const VYN_STRING& textLanguage, const VYN_STRING& voiceLanguage,
               const COM_INSTANCE& dialogContext, int32_t flag);
  void ReleasePrepared(const VYN_STRING& textLanguage, const VYN_STRING& voiceLanguage,
                       const COM_INSTANCE& dialogContext);
  // Loaded entity, its resources loaded and the action ready.
  // Told by the class of the action's handle, without loading the action;
  // the answer is kept while the event holds that handle (its counted
  // reference keeps the handle, and so its class, as it was).
  PRELOAD_KIND GetPreloadKind() const {
    const COM_HANDLE* handle = m_action.GetHandle();
    return handle != nullptr && handle == m_preloadHandle ? m_preloadKind : TellPreloadKind();
  }
  // GetPreloadKind is known to answer PRELOAD_NONE without telling it again
  // (no action handle, or the kind kept for the present one). Read without
  // branches: a movie asks it of every event in its preload window.
  bool IsKnownWithoutPreload() const {
    const COM_HANDLE* handle = m_action.GetHandle();
    return (handle == nullptr) | ((handle == m_preloadHandle) & (m_preloadKind == PRELOAD_NONE));
  }
  bool IsReady(const VYN_STRING& textLanguage, const VYN_STRING& voiceLanguage) const;
  bool IsFinished() const;
  void OnMovieUnload();
  // MovieActivate on the entity; with the flag, its in-scene byte becomes
  // ((a databank object, or a databank node) and the node has a father).
  void PrepareEntity(bool flag);
  void AttachEntityToSG(M3D::NODE* father, bool attach);
  void DetachEntityFromSG(bool detach);
  // A databank entity becomes a child of the movie (kind 1); then the
  // action's dependencies.
  void AddDependencies(KCOM::COMMUNICATOR_CONTAINER* movie);

  // Both references become live (a stored image left packed ids).
  void InstanciateReferences();
  // Both references become null.
  void ReleaseReferences();

  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static const KCORE::IMAGE_LAYOUT& ImageLayout();

 private:
  // The reference's handle, null when the reference holds none (a packed
  // id, a stale word). A handle found live is known while the event holds
  // it: its counted reference keeps it.
  static COM_HANDLE* LiveHandle(const COM_INSTANCE& reference, const COM_HANDLE*& known);
  // Whether the object of a known handle is of the class: told once for
  // the handle (its objects are all of its class). -1 while not told.
  static bool IsKnownOfClass(KCOM::COMMUNICATOR* object, int32_t classId, int8_t& known);
  PRELOAD_KIND TellPreloadKind() const;
  // The references changed: nothing of them is known.
  void ForgetHandles() {
    m_entityHandle = nullptr;
    m_actionHandle = nullptr;
    m_preloadHandle = nullptr;
    m_entityIsPlayable = -1;
    m_actionIsAction = -1;
    m_playableEpoch = 0;
    m_actionEpoch = 0;
    ForgetCuePreload();
  }
  void WriteCue() const { m_cue.Write(m_start, m_started); }
  // The action changed: the movie asks the event about its preload again.
  void ForgetCuePreload() const { m_cue.Watch(); }

  // What the movie's track pass reads of an event it acts on comes first.
  COM_INSTANCE m_entity;
  COM_INSTANCE m_action;
  float m_start = 0.0f;
  uint8_t m_started = 0;
  // Run-time only: the action's handle the preload kind was told for, the
  // entity's and the action's handles known live, and the objects found
  // for them while loaded (kept while the instance epoch stays).
  mutable PRELOAD_KIND m_preloadKind = PRELOAD_NONE;
  mutable int8_t m_entityIsPlayable = -1;
  mutable int8_t m_actionIsAction = -1;
  mutable const COM_HANDLE* m_preloadHandle = nullptr;
  mutable const COM_HANDLE* m_entityHandle = nullptr;
  mutable const COM_HANDLE* m_actionHandle = nullptr;
  mutable MOVIE_PLAYABLE_ABC* m_playable = nullptr;
  mutable ACTION_ABC* m_actionObject = nullptr;
  mutable uint64_t m_playableEpoch = 0;
  mutable uint64_t m_actionEpoch = 0;
  // The slot of the owning movie's event cues.
  MOVIE_CUE_BINDING m_cue;
};

}  // namespace SINT
}  // namespace VYN
