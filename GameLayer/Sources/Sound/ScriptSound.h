#pragma once
// SINT::SCRIPT_SOUND (class id 4019): the game's placed sound. It names one
// sound data (KSERV::SOUND_DATA) by reference or by id and plays it with
// its own settings (level 0 to 127, loop count: 0 endless, fade-in in
// milliseconds); it keeps the play id the sound data answered (-1: none).
// Mixing is the sound data's and the sound service's; fades, curves and
// mapping are the running-sound and mapped-sound lists'
// (MovieSoundLists.h).
//
// Binding: when the reference is set and its object loaded, that object;
// otherwise, when both numbers of the id are non-zero, the reference is
// pointed at that id and its object loaded; otherwise no sound data. Plays
// bind; queries, pauses, pan and level act only on loaded sound data.
//
// Script methods 16 to 51 (0 to 15 are every communicator's). 23 to 25,
// 29, 41 to 48 and 51 need no object; 30 and 31 are the class's pause and
// resume methods.
//
// Chunk "SND_CHK" version 1: class id, object id, loop count, fade-in,
// level (int32 each); an object id of 1 or more makes the reference, when
// the class is the sound data's (another class is refused, warned). The
// state record's id likewise binds only sound data.
//
// Stored image (32-bit layout): the movie playable (64 bytes), the sound
// data reference at 64, its id at 68, play id 76, flag 80, loop count 84,
// fade-in 88, level 92, identifier 96 (16 bytes); 112 bytes.
// Main thread only.

#include <cstdint>

#include "GameLayer/Sources/Movie/MoviePlayableAbc.h"
#include "KernelCom/Sources/BaseType/Guid.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"

namespace VYN {
class MAPPING;
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}
namespace KSERV {
class SOUND_DATA;
}

namespace SINT {

class SCRIPT_SOUND : public MOVIE_PLAYABLE_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4019;
  static constexpr int32_t DEFAULT_LEVEL = 64;
  static constexpr uint32_t SOUND_DATA_OFFSET = 64;
  static constexpr uint32_t SOUND_DATA_ID_OFFSET = 68;
  static constexpr uint32_t PLAY_ID_OFFSET = 76;
  static constexpr uint32_t FLAG_OFFSET = 80;
  static constexpr uint32_t LOOP_COUNT_OFFSET = 84;
  static constexpr uint32_t FADE_IN_OFFSET = 88;
  static constexpr uint32_t LEVEL_OFFSET = 92;
  static constexpr uint32_t IDENTIFIER_OFFSET = 96;
  static constexpr uint32_t IMAGE_SIZE = 112;

  enum METHOD : int32_t {
    METHOD_SET_SOUND_DATA = 16,
    METHOD_PLAY,
    METHOD_PLAY_WITH_SETTINGS,
    METHOD_IS_PLAYING,
    METHOD_GET_TOTAL_DURATION,
    METHOD_STOP,
    METHOD_FADE_TO,
    METHOD_STOP_ALL_SOUNDS,
    METHOD_STOP_ALL_SOUNDS2,
    METHOD_STOP_ALL_SOUNDS3,
    METHOD_SET_PAN,
    METHOD_PRELOAD,
    METHOD_MUTE,
    METHOD_MUTE_ALL,
    METHOD_PAUSE,
    METHOD_RESUME,
    METHOD_SET_RELEASE_DELAY,
    METHOD_SET_LISTENER,
    METHOD_SET_PRELOAD_COUNT,
    METHOD_SET_SOUND_DATA_ID,
    METHOD_IS_READY,
    METHOD_HAS_SOUND_DATA,
    METHOD_GET_SOUND_DATA,
    METHOD_GET_GUID_TEXT,
    METHOD_SET_GUID_TEXT,
    METHOD_SET_MASTER_VOLUME,
    METHOD_SET_GROUP1_VOLUME,
    METHOD_SET_GROUP2_VOLUME,
    METHOD_SET_GROUP3_VOLUME,
    METHOD_GET_MASTER_VOLUME,
    METHOD_GET_GROUP1_VOLUME,
    METHOD_GET_GROUP2_VOLUME,
    METHOD_GET_GROUP3_VOLUME,
    METHOD_PLAY_AT_POINT,
    METHOD_SET_GUID,
    METHOD_MUTE_SOUND_EFFECTS,
  };

  SCRIPT_SOUND(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Stops its instance when the sound data is loaded, leaves both lists,
  // releases the reference.
  ~SCRIPT_SOUND() override;

  // ---- communicator ----
  void InstanciateReferences(int32_t value) override;
  void ReleaseReferences() override;
  // The state record: playing byte, level, loop count, the sound data's id
  // (two int32), the identifier. A read sound is not restarted.
  void WriteState(KCORE::IO_STREAM& stream) override;
  void ReadState(KCORE::IO_STREAM& stream) override;
  // The record as a data entry under the key in the current save game's
  // section of that name (made when missing); nothing without a current
  // save game. Loading an absent entry reads an empty record: nothing
  // changes.
  void SaveState(const VYN_STRING& section, int32_t key) override;
  void LoadState(const VYN_STRING& section, int32_t key) override;

  // ---- movie playable ----
  void CopyFrom(MOVIE_PLAYABLE_ABC* other) override;
  bool IsSound() override { return true; }

  // ---- playing ----
  void Play();
  void PlayWithFade(bool flag, int32_t loops, int32_t fadeIn, int32_t startLevel, int32_t level, int32_t startMs);
  // Plays at the level the volume curve gives at 0 (the stored level
  // becomes 0 until the running-sound list sets it); the running-sound list
  // then follows both curves (either may be null) over the play position.
  void PlayWithCurves(bool flag, int32_t loops, const MAPPING* volumeCurve, const MAPPING* panCurve,
                      int32_t startMs);
  // Plays at level 0, mapped onto the target object: its level and pan then
  // follow the target's place from the listener.
  void PlayMapped(bool flag, int32_t loops, const COM_INSTANCE& target, float attenuation, int32_t startMs);
  // Plays at level 0, mapped onto a point of the world.
  void PlayAtPoint(bool flag, int32_t loops, float x, float y, float z, float attenuation);
  void Stop();
  void Pause();
  void Resume();
  bool IsPlaying() const;
  bool IsPaused() const;
  bool IsStreamed() const;
  void Mute(bool on);

  // ---- settings ----
  void SetSoundData(const COM_INSTANCE& data);
  // Binds (see above); null without sound data.
  KSERV::SOUND_DATA* GetSoundData();
  const COM_INSTANCE& GetSoundDataReference() const { return m_soundData; }
  bool IsSoundDataLoaded() const;
  // The sound data when it is loaded (nothing is bound), else null.
  KSERV::SOUND_DATA* GetLoadedSoundData() const { return LoadedSoundData(); }
  void SetSoundDataId(int32_t classId, int32_t objectId) { m_soundDataId = COM_ID(classId, objectId); }
  const COM_ID& GetSoundDataId() const { return m_soundDataId; }
  void SetLevel(int32_t level);
  int32_t GetLevel() const { return m_level; }
  void SetPan(int32_t pan);
  int32_t GetLoopCount() const { return m_loopCount; }
  void SetLoopCount(int32_t loops) { m_loopCount = loops; }
  int32_t GetFadeIn() const { return m_fadeIn; }
  int32_t GetPlayId() const { return m_playId; }
  bool GetFlag() const { return m_flag != 0; }
  // The sound data's length in milliseconds times the loop count; binds.
  int32_t GetTotalDuration();
  // The sound data's keep time (-1: none); binds.
  void SetReleaseDelay(float seconds);
  const GUID& GetGuid() const { return m_identifier; }
  void SetGuid(const GUID& identifier) { m_identifier.Assign(identifier); }

  // Script methods 16 to 51 on the object (the static ones too).
  void CallMethod(int32_t number, const void* arguments, void* result);
  // The static methods, which need no object.
  static bool CallStaticMethod(int32_t number, const void* arguments, void* result);

  // "SND_CHK" version 1; a chunk cut short changes nothing.
  static void ReadChunk(KCORE::IO_STREAM* stream, void* instance);
  void WriteChunk(KCORE::IO_STREAM& stream) const;

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  // The loaded sound data, without binding; null when it is not loaded.
  KSERV::SOUND_DATA* LoadedSoundData() const;
  // Steps 2 to 4 of every play: false when there is nothing to play; the
  // previous instance stopped.
  KSERV::SOUND_DATA* PrepareForPlay();
  void LeaveLists();

  COM_INSTANCE m_soundData;
  COM_ID m_soundDataId;
  int32_t m_playId = -1;
  uint8_t m_flag = 0;
  int32_t m_loopCount = 1;
  int32_t m_fadeIn = 0;
  int32_t m_level = DEFAULT_LEVEL;
  GUID m_identifier;
};

}  // namespace SINT
}  // namespace VYN
