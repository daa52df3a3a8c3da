#pragma once
// SINT::PLAY_SOUND_ACTION (class id 4029, kind 3): the movie action whose
// target is a script sound (SCRIPT_SOUND). It carries the sound data to
// play, a loop count, a volume curve (clamped to [0, 1], 1.0 = level 127)
// and a pan curve (clamped to [-1, 1]) over the normalised play time, a
// release delay (seconds, -1: none) and, optionally, an object the sound is
// mapped onto instead of following the curves.
//
// Preloading: the prepared byte says the sound data was asked to preload for
// the movie, the preload-released byte that this preload was handed back.
// The movie marks every sound action on one sound data when one of them is
// prepared or released (SetPrepared, SetPreloadReleased), so that one sound
// data is asked once. IsReady loads a sound data that nothing preloaded and
// logs "Forceload a non preloading Sound (%i::%i)" (format code, object id).
//
// Chunk "MSA_CHK" versions 1 to 5. Versions 1 to 4 give a level, fade-in,
// fade-out and pan from which the curves are built; the curves need the
// sound data's length, so they are built when the sound data is loaded
// (when the action starts, is asked its duration or readiness, or when the
// data is found loaded), never by loading it while the chunk is read.
// Version 5 stores the curves. The sound data is the object (class id,
// object id); another class than KSERV::SOUND_DATA (1010) is refused
// (warned, no sound data, no curves). A chunk cut short changes nothing and
// is warned.
//
// Without a script sound as target, Start, Stop, Pause and Resume do nothing
// to a sound and the action is finished. Without sound data the action does
// nothing: Start plays nothing, Prepare answers false, it is ready and
// finished and lasts 0 ms.
//
// Script methods 16 to 23 (0 to 15 are every communicator's): 16/17 obsolete
// id (nothing), 18 to 21 obsolete (a warning "Obsolote"), 22/23 loop count.
//
// Stored image (32-bit layout): the action (24 bytes), loop count at 24,
// volume curve at 28 and pan curve at 60 (32 bytes each, MAPPING's layout),
// release delay 92, flag 96, prepared 97, preload released 98, sound data
// 100, map target 104, attenuation 108; 112 bytes. A raw load clears the
// prepared and preload-released bytes. Main thread only.

#include <cstdint>

#include "GameLayer/Sources/Movie/ActionAbc.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/Mapping.h"

namespace VYN {
namespace KSERV {
class SOUND_DATA;
struct SCRIPT_METHOD_SIGNATURE;
}  // namespace KSERV

namespace SINT {

class SCRIPT_SOUND;

class PLAY_SOUND_ACTION : public ACTION_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4029;
  static constexpr uint32_t LOOP_COUNT_OFFSET = 24;
  static constexpr uint32_t VOLUME_CURVE_OFFSET = 28;
  static constexpr uint32_t PAN_CURVE_OFFSET = 60;
  static constexpr uint32_t RELEASE_DELAY_OFFSET = 92;
  static constexpr uint32_t FLAG_OFFSET = 96;
  static constexpr uint32_t PREPARED_OFFSET = 97;
  static constexpr uint32_t PRELOAD_RELEASED_OFFSET = 98;
  static constexpr uint32_t SOUND_DATA_OFFSET = 100;
  static constexpr uint32_t MAP_TARGET_OFFSET = 104;
  static constexpr uint32_t ATTENUATION_OFFSET = 108;
  static constexpr uint32_t IMAGE_SIZE = 112;

  enum METHOD : int32_t {
    METHOD_SET_OBSOLETE_ID = 16,
    METHOD_GET_OBSOLETE_ID,
    METHOD_SET_OBSOLETE1,
    METHOD_GET_OBSOLETE1,
    METHOD_SET_OBSOLETE2,
    METHOD_GET_OBSOLETE2,
    METHOD_SET_LOOP_COUNT,
    METHOD_GET_LOOP_COUNT,
  };

  // What versions 1 to 4 of "MSA_CHK" give for the curves.
  struct CURVE_SETTINGS {
    int32_t level = 0;
    int32_t fadeIn = 0;
    int32_t fadeOut = 0;
    int32_t pan = 0;
    // The chunk's loop count.
    int32_t loops = 1;
  };

  PLAY_SOUND_ACTION(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~PLAY_SOUND_ACTION() override;

  // The action when the reference or action names one, else null.
  static PLAY_SOUND_ACTION* From(const COM_INSTANCE& reference);
  static PLAY_SOUND_ACTION* From(ACTION_ABC* action);

  // ---- communicator ----
  // Clears the prepared and preload-released bytes and binds the stored
  // ids of the sound data and the map target.
  void InstanciateReferences(int32_t value) override;
  void ReleaseReferences() override;

  // ---- action ----
  void Start(MOVIE_PLAYABLE_ABC* entity, const COM_INSTANCE& camera, const COM_INSTANCE& viewport, float offsetMs,
             const COM_INSTANCE& dialogueContext) override;
  // The script sound stops; the prepared byte is cleared.
  void Stop(MOVIE_PLAYABLE_ABC* entity) override;
  void Pause(MOVIE_PLAYABLE_ABC* entity) override;
  void Resume(MOVIE_PLAYABLE_ABC* entity) override;
  void Revert(MOVIE_PLAYABLE_ABC* entity) override {}
  // The sound data's length x loop count, in milliseconds (the data is
  // loaded); 0 without sound data.
  float GetDuration(MOVIE_PLAYABLE_ABC* entity) override;
  // False when already prepared or without sound data; otherwise a loaded
  // sound data is asked to preload, the prepared byte is set, true.
  bool Prepare(int32_t readPriority, const VYN_STRING& textLanguage, const VYN_STRING& voiceLanguage,
               const COM_INSTANCE& dialogueContext, int32_t flag) override;
  // Every loaded partition and stream block of a loaded sound data goes;
  // the prepared byte stays.
  void ReleasePrepared(const VYN_STRING& textLanguage, const VYN_STRING& voiceLanguage,
                       const COM_INSTANCE& dialogueContext) override;
  bool IsReady(const VYN_STRING& textLanguage, const VYN_STRING& voiceLanguage,
               const COM_INSTANCE& dialogueContext) override;
  // True unless the target is a script sound that plays.
  bool IsFinished(MOVIE_PLAYABLE_ABC* entity) override;
  // A databank sound data and its offset table (when one of that name
  // exists) become children of kind 1.
  void AddDependencies(KCOM::COMMUNICATOR_CONTAINER* container) override;

  // ---- the movie's preload bookkeeping ----
  // Prepared and not yet released: the sound data's preload is handed back,
  // the released byte set, true. Otherwise false.
  bool ReleasePreparedSound();
  bool IsPrepared() const { return m_prepared != 0; }
  void SetPrepared(bool on) { m_prepared = on ? 1 : 0; }
  bool IsPreloadReleased() const { return m_preloadReleased != 0; }
  void SetPreloadReleased(bool on) { m_preloadReleased = on ? 1 : 0; }

  // ---- settings ----
  // Below 0 (or not a number): -1.
  void SetReleaseDelay(float seconds);
  float GetReleaseDelay() const { return m_releaseDelay; }
  const COM_INSTANCE& GetSoundData() const { return m_soundData; }
  // Refuses (warned) an object that is not sound data; null clears it.
  void SetSoundData(const COM_INSTANCE& data);
  int32_t GetLoopCount() const { return m_loopCount; }
  void SetLoopCount(int32_t loops) { m_loopCount = loops; }
  const COM_INSTANCE& GetMapTarget() const { return m_mapTarget; }
  void SetMapTarget(const COM_INSTANCE& target, float attenuation);
  float GetAttenuation() const { return m_attenuation; }
  bool GetFlag() const { return m_flag != 0; }
  // The curves as they stand (curves still waiting for the sound data's
  // length are not built by asking).
  const MAPPING& GetVolumeCurve() const { return m_volumeCurve; }
  const MAPPING& GetPanCurve() const { return m_panCurve; }
  void SetCurves(const MAPPING& volume, const MAPPING& pan);
  // Whether curves from a version 1 to 4 chunk wait for the sound data.
  bool AreCurvesPending() const { return m_curvesPending; }
  // Builds pending curves when the sound data is loaded (nothing is
  // loaded); true when none wait any more.
  bool BuildPendingCurves();

  // Builds the curves from the settings over a play time of playTimeMs
  // (volume: constant level / 127, or 0 to the level over the fade-in and
  // back to 0 over the fade-out; pan: pan / 100).
  static void BuildCurves(const CURVE_SETTINGS& settings, int64_t playTimeMs, MAPPING& volume, MAPPING& pan);
  // The sound data's length in ms, truncated, times the loop count, in 64
  // bits (a length that is not a number counts as 0).
  static int64_t ComputePlayTime(float lengthSeconds, int32_t loops);

  // Script methods 16 to 23.
  void CallMethod(int32_t number, const void* arguments, void* result);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);

  // "MSA_CHK" version 1 to 5 bodies; writing gives version 5 (the curves as
  // they stand).
  void ReadChunkBody(KCORE::IO_STREAM& stream, int32_t version);
  // The readers of the class's descriptor, one per version.
  static void ReadChunkV1(KCORE::IO_STREAM* stream, void* instance);
  static void ReadChunkV2(KCORE::IO_STREAM* stream, void* instance);
  static void ReadChunkV3(KCORE::IO_STREAM* stream, void* instance);
  static void ReadChunkV4(KCORE::IO_STREAM* stream, void* instance);
  static void ReadChunkV5(KCORE::IO_STREAM* stream, void* instance);
  void WriteChunk(KCORE::IO_STREAM& stream) const;

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  // The script sound the target is, or null.
  static SCRIPT_SOUND* SoundOf(MOVIE_PLAYABLE_ABC* entity);
  // The sound data when it is loaded (nothing is loaded), else null.
  KSERV::SOUND_DATA* LoadedSoundData() const;
  // The sound data, loaded on demand; null without one.
  KSERV::SOUND_DATA* LoadSoundData() const;
  static void InitCurves(MAPPING& volume, MAPPING& pan);

  int32_t m_loopCount = 1;
  MAPPING m_volumeCurve;
  MAPPING m_panCurve;
  float m_releaseDelay = -1.0f;
  uint8_t m_flag = 1;
  uint8_t m_prepared = 0;
  uint8_t m_preloadReleased = 0;
  COM_INSTANCE m_soundData;
  COM_INSTANCE m_mapTarget;
  float m_attenuation = 0.0f;
  // Not in the image: settings of a version 1 to 4 chunk whose curves wait
  // for the sound data to be loaded.
  CURVE_SETTINGS m_pendingCurves;
  bool m_curvesPending = false;
};

}  // namespace SINT
}  // namespace VYN
