#pragma once
// SINT::MOVIE (class id 4031, a communicator container): the timeline behind
// every cut-scene and dialogue scene. It lists the objects it drives (entity
// tracks, each under a key), the actions it plays on them at given times
// (events, MOVIE_EVENT), the effects it starts (effect tracks, MOVIE_FX) and
// named markers that call its script method 32 (tops, MOVIE_TOP). The
// container's child list is used only for what must load with the movie
// (CollectChildren).
//
// Playing: Play(viewport, loop) gives the movie a camera in the viewport and
// puts it in the running-movie list (RunningMovies.h); UpdateMovies advances
// every running movie once a frame by the game time step; Update starts the
// events and effects whose start the time has reached (with the offset
// max(0, start position - start)) and fires the tops; the end (duration
// reached and every action finished) calls the end callback, stops, and
// restarts a looping movie. A movie holds what it drives through counted
// references (the records' COM_INSTANCEs); the running list holds plain
// pointers: a movie leaves it when it stops, is played again, unloaded or
// destroyed.
//
// The end callback takes a pointer-sized argument (the dialogue automaton
// passes its state); in a stored image both words read as empty.
//
// Chunks: "MOV_ENT" 1 to 4, "MOV_EVT" 1 and 2, "MOV_TOP" 1, "MOV_FX" 1,
// "MOV_GUID" 1, "MOV_MISC" 1 and 2. Counts, sizes and texts are bounded by
// the chunk (texts also by 255 bytes); an embedded object outside its family
// (MOVIE_PLAYABLE_ABC, ACTION_ABC, FX_ABC) or an event whose key names no
// track is passed over with a warning.
//
// Stored image (32-bit layout): the container (52 bytes), current time 52,
// played time 56, start position 60, stop time 64, entity tracks 68, events
// 80, key map 92, tops 104, effect tracks 116 (vectors, the records owned
// through 4-byte pointers), duration 128, viewport 132, camera 136, time-code
// element 140, saved viewport camera 144, script GUID 148, script thread 164,
// dialogue context 168, end callback 172 and its argument 176 (both read as
// empty), preload window 180, flags 184; 188 bytes. Main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "GameLayer/Sources/Movie/MovieEvent.h"
#include "GameLayer/Sources/Movie/MovieFx.h"
#include "KernelCom/Sources/BaseType/Guid.h"
#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"
#include "KernelCom/Sources/Services/ScriptThreadSlot.h"

namespace VYN {
class VYN_STRING;
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE
namespace KCOM {
class COMMUNICATOR_CONTAINER_DESCRIPTOR;
}
namespace KSERV {
struct SCRIPT_METHOD_SIGNATURE;
}

namespace SINT {

class MOVIE;
class MOVIE_EVENT;
class MOVIE_FX;
class MOVIE_TOP;
class MOVIE_PLAYABLE_ABC;

// One object the movie drives, under the key by which events name it.
struct MOVIE_ENTITY_TRACK {
  static constexpr uint32_t ENTITY_OFFSET = 0;
  static constexpr uint32_t KEY_OFFSET = 4;
  static constexpr uint32_t SAVED_COLLISION_OFFSET = 12;
  static constexpr uint32_t IMAGE_SIZE = 16;

  COM_INSTANCE entity;
  COM_ID key;
  // Written and read only by Suspend/RestoreCharacterCollisions.
  uint8_t savedCollision = 0;

  static const KCORE::IMAGE_LAYOUT& GetImageLayout();
};

// Redirects an entity key to the key of the movie's private copy.
struct MOVIE_KEY_PAIR {
  static constexpr uint32_t FROM_OFFSET = 0;
  static constexpr uint32_t TO_OFFSET = 8;
  static constexpr uint32_t IMAGE_SIZE = 16;

  COM_ID from;
  COM_ID to;

  static const KCORE::IMAGE_LAYOUT& GetImageLayout();
};

// Called with its argument when the end of a movie is reached (before the
// movie stops).
using MOVIE_END_CALLBACK = void (*)(uintptr_t argument);

class MOVIE : public KCOM::COMMUNICATOR_CONTAINER {
 public:
  static constexpr int32_t CLASS_ID = 4031;

  enum FLAG : uint32_t {
    FLAG_RUNNING = 0x1,
    FLAG_PRELOAD_ON_LOAD = 0x2,
    FLAG_STARTED = 0x4,
    FLAG_KEEP_DURATION = 0x8,
    FLAG_VIEWPORT_CAMERA = 0x10,
    FLAG_RESET_CAMERA_BEHAVIOUR = 0x40,
    FLAG_HAD_FREE_CAMERA = 0x80,
    FLAG_SHOW_TIMECODE = 0x100,
    FLAG_LOOP = 0x200,
    FLAG_PAUSED = 0x400,
    FLAG_DIALOG_AUTOMAT = 0x800,
    FLAG_MOVIE_WORLD = 0x2000,
  };
  static constexpr uint32_t DEFAULT_FLAGS = FLAG_PRELOAD_ON_LOAD | FLAG_KEEP_DURATION | FLAG_VIEWPORT_CAMERA;
  static constexpr float DEFAULT_PRELOAD_WINDOW = 3000.0f;

  enum METHOD : int32_t {
    METHOD_PLAY = 16,
    METHOD_STOP = 17,
    METHOD_PAUSE = 18,
    METHOD_RESUME = 19,
    METHOD_REWIND = 20,
    METHOD_ADD_EVENT = 21,
    METHOD_PRELOAD_WITH_LANGUAGES = 22,
    METHOD_IS_PRELOADED = 23,
    METHOD_RELEASE_SOUND_PRELOADS = 24,
    METHOD_SET_SHOW_TIMECODE = 25,
    METHOD_IS_TIMECODE_SHOWN = 26,
    METHOD_IS_PLAYING = 27,
    METHOD_GET_DURATION = 28,
    METHOD_GET_DURATION_TEXT = 29,
    METHOD_SET_RESET_CAMERA_BEHAVIOUR = 30,
    METHOD_SET_CAMERA_FREE_BEHAVIOUR = 31,
    METHOD_ON_TOP = 32,
    METHOD_EVENT_33 = 33,
    METHOD_STOP_ALL_MOVIES = 34,
    METHOD_EVENT_35 = 35,
    METHOD_PRELOAD = 36,
    METHOD_IS_PAUSED = 37,
    METHOD_HAS_SHOT_TRACK = 38,
    METHOD_SET_START_POSITION = 39,
    METHOD_SET_STOP_TIME = 40,
    METHOD_GET_SHOT = 41,
    METHOD_GET_SHOT_COUNT = 42,
    METHOD_SET_PRELOAD_WINDOW = 43,
    METHOD_GET_PRELOAD_WINDOW = 44,
    METHOD_FINISH = 45,
    METHOD_FINISH_ALL_MOVIES = 46,
    METHOD_GET_UNANSWERED_STICK_PROMPT_COUNT = 47,
    METHOD_RESET_STICK_PROMPT_COUNTERS = 48,
    METHOD_GET_PLAYING_MOVIE_COUNT = 49,
  };

  // Image offsets.
  static constexpr uint32_t CURRENT_TIME_OFFSET = 52;
  static constexpr uint32_t PLAYED_TIME_OFFSET = 56;
  static constexpr uint32_t START_POSITION_OFFSET = 60;
  static constexpr uint32_t STOP_TIME_OFFSET = 64;
  static constexpr uint32_t TRACKS_OFFSET = 68;
  static constexpr uint32_t EVENTS_OFFSET = 80;
  static constexpr uint32_t KEY_MAP_OFFSET = 92;
  static constexpr uint32_t TOPS_OFFSET = 104;
  static constexpr uint32_t EFFECTS_OFFSET = 116;
  static constexpr uint32_t DURATION_OFFSET = 128;
  static constexpr uint32_t VIEWPORT_OFFSET = 132;
  static constexpr uint32_t CAMERA_OFFSET = 136;
  static constexpr uint32_t TIMECODE_OFFSET = 140;
  static constexpr uint32_t SAVED_CAMERA_OFFSET = 144;
  static constexpr uint32_t GUID_OFFSET = 148;
  static constexpr uint32_t SCRIPT_THREAD_OFFSET = 164;
  static constexpr uint32_t DIALOG_CONTEXT_OFFSET = 168;
  static constexpr uint32_t END_CALLBACK_OFFSET = 172;
  static constexpr uint32_t END_ARGUMENT_OFFSET = 176;
  static constexpr uint32_t PRELOAD_WINDOW_OFFSET = 180;
  static constexpr uint32_t FLAGS_OFFSET = 184;
  static constexpr uint32_t IMAGE_SIZE = 188;

  // Chunk items are bounded by this many bytes of text.
  static constexpr int32_t MAX_TEXT_LENGTH = 255;

  explicit MOVIE(COM_HANDLE* handle = nullptr);
  // For classes derived from the movie (their own descriptor).
  MOVIE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // As Assign; the copy has no handle.
  MOVIE(const MOVIE& other);
  // The source's tracks (under their entities' own keys), copies of its
  // events, effect tracks and tops (references shared), its script GUID,
  // duration, flags, end callback, dialogue context and preload window.
  // Self-assignment does nothing.
  MOVIE& operator=(const MOVIE& other);
  void Assign(const MOVIE& other) { *this = other; }
  ~MOVIE() override;

  // ---- virtual operations ----
  void PrepareUnload() override;
  void InstanciateReferences(int32_t value) override;
  void ReleaseReferences() override;
  // Loading with a databank: requests every track's entity, prepares every
  // event and effect at the read priority being served.
  void QueueChildrenReadTasks(KCOM::READ_TASK* parent) override;
  // Script methods 16 to 49 on this movie (the static ones too).
  void CallMethod(int32_t number, const void* arguments, void* result);

  // ---- tracks ----
  // Index of the first track under key, or -1.
  int32_t FindEntityTrack(const COM_ID& key) const;
  // Under the entity's own movie key; nothing when a track has that key.
  void AddEntityTrack(const COM_INSTANCE& entity);
  void AddEntityTrackWithKey(const COM_INSTANCE& entity, const COM_ID& key);
  // Removes the first track holding that same object.
  bool RemoveEntityTrack(const COM_INSTANCE& entity);
  int32_t GetEntityTrackCount() const { return static_cast<int32_t>(m_tracks.size()); }
  // Null outside the range.
  MOVIE_ENTITY_TRACK* GetEntityTrack(int32_t index) const;
  const COM_INSTANCE& GetTrackEntity(int32_t index) const;
  bool GetTrackSavedFlag(int32_t index) const;
  void SetTrackSavedFlag(int32_t index, bool on);

  // ---- events, tops, effect tracks, key map ----
  // Resolves the entity the event drives (key map, private copy of a
  // run-time entity, or the entity itself under key) and appends the event.
  // Nothing without an action.
  void AddEvent(const COM_INSTANCE& entity, const COM_ID& key, float startMs, const COM_INSTANCE& action);
  // Takes the record out (the caller gets it) and recomputes the duration;
  // null when it is not the movie's.
  std::unique_ptr<MOVIE_EVENT> RemoveEvent(const MOVIE_EVENT* event);
  int32_t GetEventCount() const { return static_cast<int32_t>(m_events.size()); }
  MOVIE_EVENT* GetEvent(int32_t index) const;

  void AddTop(const VYN_STRING& name, float timeMs);
  bool RemoveTop(const MOVIE_TOP* top);
  int32_t GetTopCount() const { return static_cast<int32_t>(m_tops.size()); }
  MOVIE_TOP* GetTop(int32_t index) const;

  void AddFx(float startMs, const COM_INSTANCE& effect);
  bool RemoveFx(const MOVIE_FX* effect);
  int32_t GetFxCount() const { return static_cast<int32_t>(m_effects.size()); }
  MOVIE_FX* GetFx(int32_t index) const;

  void AddKeyMapping(const COM_ID& from, const COM_ID& to);
  // The to-key of the first pair from key, else {0, 0}.
  COM_ID FindKeyMapping(const COM_ID& key) const;
  bool RemoveKeyMapping(const COM_ID& from, const COM_ID& to);
  int32_t GetKeyMappingCount() const { return static_cast<int32_t>(m_keyMap.size()); }
  // {0, 0} outside the range.
  COM_ID GetKeyMappingFrom(int32_t index) const;
  COM_ID GetKeyMappingTo(int32_t index) const;

  // The largest of 0 and every event's, effect's end and top's time; stored.
  float ComputeDuration();
  float GetDuration() const { return m_duration; }

  // Hands the playing state to another instance of the same object.
  void TransferStateTo(MOVIE& other);

  // ---- playback ----
  void Play(const COM_INSTANCE& viewport, bool loop);
  void Stop();
  void Pause();
  void Resume();
  void Rewind();
  void Finish();
  // One frame of a running movie, by the game time step.
  void Update(bool forced);
  // The same with a given step (milliseconds).
  void UpdateBy(float dtMs, bool forced);
  // Play's own update took the step of the time source's current frame:
  // the running movies' walk of that frame leaves the movie alone.
  bool WasSteppedByPlayThisFrame() const;
  void StartPlayback(bool loop);
  void TrimOverlappingDialogs();
  void UpdateTracks(float t, bool forced);
  bool IsFinished();
  void OnEndReached();

  // ---- preloading ----
  // Stores the context and preloads (the languages are not used).
  void Preload(int32_t priority, const VYN_STRING& textLanguage, const VYN_STRING& voiceLanguage,
               const COM_INSTANCE& dialogContext, int32_t flag);
  void PreloadEvents(int32_t priority, int32_t flag);
  void PreloadSoundEvents(int32_t priority, int32_t flag);
  bool IsPreloaded(const VYN_STRING& textLanguage, const VYN_STRING& voiceLanguage);
  void ReleaseSoundPreloads();
  void ReleaseDialogPreloads();
  // Rebuilds the container's child list from what the movie needs.
  void CollectChildren();

  // ---- camera, time code, script ----
  void SetupViewportCamera();
  void RestoreViewportCamera();
  void SetCameraFreeBehaviour(bool on);
  void ShowTimecode();
  void UpdateTimecode(float t);
  void HideTimecode();
  void StartScript();
  void KillScript();

  // ---- shots and characters ----
  COM_INSTANCE GetShot(int32_t index) const;
  int32_t GetShotCount() const;
  bool HasShotTrack() const;
  void SuspendCharacterCollisions();
  void RestoreCharacterCollisions();

  // ---- fields ----
  float GetCurrentTime() const { return m_currentTime; }
  void SetCurrentTime(float ms) { m_currentTime = ms; }
  float GetPlayedTime() const { return m_playedTime; }
  void SetPlayedTime(float ms) { m_playedTime = ms; }
  float GetStartPosition() const { return m_startPosition; }
  void SetStartPosition(float ms) { m_startPosition = ms; }
  float GetStopTime() const { return m_stopTime; }
  void SetStopTime(float ms) { m_stopTime = ms; }
  const COM_INSTANCE& GetViewport() const { return m_viewport; }
  void SetViewport(const COM_INSTANCE& viewport) { m_viewport = viewport; }
  const COM_INSTANCE& GetCamera() const { return m_camera; }
  void SetCamera(const COM_INSTANCE& camera) { m_camera = camera; }
  const COM_INSTANCE& GetTimecodeElement() const { return m_timecodeElement; }
  void SetTimecodeElement(const COM_INSTANCE& element) { m_timecodeElement = element; }
  const COM_INSTANCE& GetSavedViewportCamera() const { return m_savedViewportCamera; }
  void SetSavedViewportCamera(const COM_INSTANCE& node) { m_savedViewportCamera = node; }
  const GUID& GetScriptGuid() const { return m_scriptGuid; }
  void SetScriptGuid(const GUID& guid) { m_scriptGuid.Assign(guid); }
  int32_t GetScriptThread() const { return m_scriptThread.GetId(); }
  void SetScriptThread(int32_t id) { m_scriptThread.SetId(id); }
  const COM_INSTANCE& GetDialogContext() const { return m_dialogContext; }
  void SetDialogContext(const COM_INSTANCE& context) { m_dialogContext = context; }
  float GetPreloadWindow() const { return m_preloadWindow; }
  void SetPreloadWindow(float ms) { m_preloadWindow = ms; }
  void SetEndCallback(MOVIE_END_CALLBACK callback, uintptr_t argument) {
    m_endCallback = callback;
    m_endArgument = argument;
  }
  MOVIE_END_CALLBACK GetEndCallback() const { return m_endCallback; }
  uintptr_t GetEndArgument() const { return m_endArgument; }

  uint32_t GetFlags() const { return m_flags; }
  void SetFlags(uint32_t flags) { m_flags = flags; }
  bool HasFlag(uint32_t flag) const { return (m_flags & flag) != 0; }
  void SetFlag(uint32_t flag, bool on) { m_flags = on ? (m_flags | flag) : (m_flags & ~flag); }
  bool IsRunning() const { return HasFlag(FLAG_RUNNING); }
  bool IsPlaying() const { return HasFlag(FLAG_RUNNING); }
  bool IsPreloadOnLoad() const { return HasFlag(FLAG_PRELOAD_ON_LOAD); }
  void SetPreloadOnLoad(bool on) { SetFlag(FLAG_PRELOAD_ON_LOAD, on); }
  bool IsStarted() const { return HasFlag(FLAG_STARTED); }
  bool IsKeepingDuration() const { return HasFlag(FLAG_KEEP_DURATION); }
  void SetKeepDuration(bool on) { SetFlag(FLAG_KEEP_DURATION, on); }
  bool UsesViewportCamera() const { return HasFlag(FLAG_VIEWPORT_CAMERA); }
  void SetUseViewportCamera(bool on) { SetFlag(FLAG_VIEWPORT_CAMERA, on); }
  bool IsResettingCameraBehaviour() const { return HasFlag(FLAG_RESET_CAMERA_BEHAVIOUR); }
  void SetResetCameraBehaviour(bool on) { SetFlag(FLAG_RESET_CAMERA_BEHAVIOUR, on); }
  bool IsTimecodeShown() const { return HasFlag(FLAG_SHOW_TIMECODE); }
  void SetShowTimecode(bool on) { SetFlag(FLAG_SHOW_TIMECODE, on); }
  bool IsLooping() const { return HasFlag(FLAG_LOOP); }
  void SetLoop(bool on) { SetFlag(FLAG_LOOP, on); }
  bool IsPaused() const { return HasFlag(FLAG_PAUSED); }
  bool IsDialogAutomatMovie() const { return HasFlag(FLAG_DIALOG_AUTOMAT); }
  void SetDialogAutomatMovie(bool on) { SetFlag(FLAG_DIALOG_AUTOMAT, on); }
  bool UsesMovieWorld() const { return HasFlag(FLAG_MOVIE_WORLD); }
  void SetUseMovieWorld(bool on) { SetFlag(FLAG_MOVIE_WORLD, on); }

  // ---- chunks ----
  static void ReadEntitiesV1(KCORE::IO_STREAM* stream, void* instance);
  static void ReadEntitiesV2(KCORE::IO_STREAM* stream, void* instance);
  static void ReadEntitiesV3(KCORE::IO_STREAM* stream, void* instance);
  static void ReadEntitiesV4(KCORE::IO_STREAM* stream, void* instance);
  static void ReadEventsV1(KCORE::IO_STREAM* stream, void* instance);
  static void ReadEventsV2(KCORE::IO_STREAM* stream, void* instance);
  static void ReadTopsV1(KCORE::IO_STREAM* stream, void* instance);
  static void ReadEffectsV1(KCORE::IO_STREAM* stream, void* instance);
  static void ReadGuidV1(KCORE::IO_STREAM* stream, void* instance);
  static void ReadMiscV1(KCORE::IO_STREAM* stream, void* instance);
  static void ReadMiscV2(KCORE::IO_STREAM* stream, void* instance);

  // The movie behind a reference (loaded on demand); null when none or of
  // another class.
  static MOVIE* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);

  // The stick-prompt count switch (two game-configuration script methods):
  // while set, script method 47 answers 0.
  static void SetStickPromptCountSwitch(bool on);
  static bool GetStickPromptCountSwitch();

 private:
  // Adds time (clamped to the game step's range by the caller).
  void AdvanceTime(float dtMs);
  // UpdateTracks with the caller's hold on m_alive: alive reads false
  // once a call made by the pass destroyed the movie.
  void UpdateTracks(float t, bool forced, const bool& alive);
  void ReadEntities(KCORE::IO_STREAM* stream, int32_t version);
  void ReadEvents(KCORE::IO_STREAM* stream, int32_t version);
  // Every class-4029 event's sound data: its events' release delays.
  void AssignSoundReleaseDelays();
  // prepared / released bytes of every sound action on the action's data.
  void MarkSoundActions(const COM_INSTANCE& action, bool prepared);
  void ClearRecords();
  // The end callback, the stop, then a restart or the camera given back.
  void EndFromCallback(bool restart);
  // The dialogue line of a dialogue event ends overlapMs earlier.
  void ShortenDialogLine(MOVIE_EVENT& event, float overlapMs);
  // Appends and raises the duration when flag bit 3 asks for it.
  void AppendEvent(std::unique_ptr<MOVIE_EVENT> event);
  // One cue per event, in their order, each event bound to its own.
  void RebindEventCues();
  void ClearEvents();
  // The same for the effect tracks.
  void AppendFx(std::unique_ptr<MOVIE_FX> effect);
  void RebindEffectCues();
  void ClearEffects();

  // What a frame of a playing movie reads lies together first.
  uint32_t m_flags = DEFAULT_FLAGS;
  // The time source's frame (counted from 1) in which Play's own update
  // moved the movie; 0 for none. Run-time state only.
  uint32_t m_playStepFrame = 0;
  // The plays begun: a play that finds more once a call it made returns
  // (the script's first run played the movie again) leaves the rest to the
  // newer one. Run-time state only.
  uint32_t m_plays = 0;
  float m_currentTime = 0.0f;
  float m_playedTime = 0.0f;
  float m_startPosition = 0.0f;
  float m_stopTime = -1.0f;
  float m_duration = 0.0f;
  float m_preloadWindow = DEFAULT_PRELOAD_WINDOW;
  COM_INSTANCE m_camera;
  COM_INSTANCE m_viewport;
  COM_INSTANCE m_dialogContext;
  // False once the movie is destroyed: a call into a script or an end
  // callback may unload the movie that made it.
  std::shared_ptr<bool> m_alive;
  std::vector<std::unique_ptr<MOVIE_EVENT>> m_events;
  // What UpdateTracks tests of each event, kept in step with m_events.
  MOVIE_CUES m_eventCues;
  std::vector<std::unique_ptr<MOVIE_FX>> m_effects;
  // What UpdateTracks tests of each effect track, kept in step with
  // m_effects.
  MOVIE_CUES m_effectCues;
  std::vector<std::unique_ptr<MOVIE_TOP>> m_tops;
  std::vector<std::unique_ptr<MOVIE_ENTITY_TRACK>> m_tracks;
  std::vector<MOVIE_KEY_PAIR> m_keyMap;
  COM_INSTANCE m_timecodeElement;
  COM_INSTANCE m_savedViewportCamera;
  GUID m_scriptGuid{};
  SCRIPT_THREAD_SLOT m_scriptThread;
  MOVIE_END_CALLBACK m_endCallback = nullptr;
  uintptr_t m_endArgument = 0;
};

}  // namespace SINT
}  // namespace VYN
