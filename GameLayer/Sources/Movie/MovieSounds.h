#pragma once
// The movie sounds: the running-sound list and the mapped-sound list that
// script sounds (SCRIPT_SOUND) enter when they play, and the listener.
//
// Running sounds: one record per script sound, made when it starts. Each
// frame (UpdateMovieSounds) a record follows the sound's volume and pan
// curves over its play position (looping sounds restart them), or else
// advances its level fade. Group-2 sounds duck: a new one fades every
// group-2 record already listed to the game configuration's duck level, and
// when the newest one goes the one before it fades back to the level it had.
//
// Mapped sounds: sounds attached to an entity or to a point (a run-time
// ADDRESS). Each frame their level and pan come from where the source lies
// from the listener's camera: level 127 / (distance^2 / 10000 x attenuation
// + 1), pan sin of the angle off the camera's forward axis x 20. Removing a
// record stops its sound.
//
// The running sounds that play and carry an identifier are saved with a
// world's state (SaveMovieSounds) and started again, from their beginning,
// when it is restored (RestoreMovieSounds): a sound saved during a fade
// fades on from its saved level over the time that was left.
//
// Both frame passes walk their lists last to first and remove at the
// current index only. MovieSoundLists.h is the interface through which
// script sounds and entities reach these lists; InstallMovieSounds installs
// it (at start-up). Main thread only.

#include <cstdint>
#include <memory>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/Mapping.h"

namespace VYN {
class VYN_STRING;
namespace KCORE {
class IO_STREAM;
}
namespace SINT {

class SCRIPT_SOUND;

struct RUNNING_SOUND {
  // Level over the play position (1.0 = 127) and pan (1.0 = 100); owned
  // copies, or none.
  std::unique_ptr<MAPPING> volumeCurve;
  std::unique_ptr<MAPPING> panCurve;
  // Milliseconds from the start; back to 0 after the sound's length.
  double position = 0.0;
  // The fade's first level; after a duck, the level to come back to.
  int32_t fadeStart = 0;
  int32_t fadeTarget = 0;
  // -1: none asked for.
  int32_t fadeTime = -1;
  // -1: no fade runs.
  float fadeElapsed = -1.0f;
  // Not counted: the sound leaves the list before it goes.
  SCRIPT_SOUND* sound = nullptr;
};

struct MAPPED_SOUND {
  // A run-time ADDRESS for a sound placed at a point.
  COM_INSTANCE address;
  // The object the sound follows.
  COM_INSTANCE entity;
  COM_INSTANCE sound;
  float attenuation = 1.0f;
};

// The game configuration's ducking values as used: truncated.
struct DUCKING {
  int32_t level = 10;
  int32_t duckTime = 2000;
  int32_t restoreTime = 2000;
};
DUCKING GetDucking();

// ---- running sounds ----
// A record {position 0, fade start = target = the current level, no fade}
// when the sound plays and its data lasts at least 1 ms.
void AddRunningSound(SCRIPT_SOUND* sound);
// The same with copies of the curves (either may be null).
void AddRunningSoundWithCurves(SCRIPT_SOUND* sound, const MAPPING* volumeCurve, const MAPPING* panCurve);
// Replaces the sound's record; a group-2 sound ducks the others first.
void AddRunningSoundRecord(std::unique_ptr<RUNNING_SOUND> record);
// A fade of the sound's record to the target over the time (from the
// current level, or from 0); nothing without a record.
void StartSoundFade(SCRIPT_SOUND* sound, int32_t timeMs, int32_t target, bool fromCurrent);
// Under 1 ms: the target at once.
void StartFade(RUNNING_SOUND& record, int32_t timeMs, int32_t target, bool fromCurrent);
void RemoveRunningSound(SCRIPT_SOUND* sound);
// The last group-2 record leaving restores the group-2 record before it.
void RemoveRunningSoundAt(int32_t index);
int32_t FindRunningSound(const SCRIPT_SOUND* sound);
bool HasRunningSound(const SCRIPT_SOUND* sound);
// Null outside the list.
RUNNING_SOUND* GetRunningSound(int32_t index);
int32_t GetRunningSoundCount();

// ---- mapped sounds ----
// Maps the sound onto the entity (both set and loaded, the sound's data
// loaded, attenuation above 0), started unless it plays.
void PlayMappedSound(const COM_INSTANCE& entity, float attenuation, const COM_INSTANCE& sound);
// Maps the sound onto a new ADDRESS at the point (same conditions).
void PlaySoundAtPoint(float x, float y, float z, float attenuation, const COM_INSTANCE& sound);
// Every record of the entity, last to first.
void RemoveMappedSounds(const COM_INSTANCE& entity);
// The first record of the sound.
void RemoveMappedSoundOf(const SCRIPT_SOUND* sound);
// Stops the record's sound and drops the record.
void RemoveMappedSoundAt(int32_t index);
// A script viewport becomes the listener; anything else changes nothing.
void SetSoundListener(const COM_INSTANCE& object);
const COM_INSTANCE& GetSoundListener();
bool HasMappedSound(const SCRIPT_SOUND* sound);
// Null outside the list.
MAPPED_SOUND* GetMappedSound(int32_t index);
int32_t GetMappedSoundCount();

// ---- frame, lifetime, state ----
// Nothing while the render window exists and is inactive; otherwise the
// running sounds, then the mapped sounds against the listener.
void UpdateMovieSounds();
void UpdateRunningSounds(float dtMs);
void UpdateSoundListener();
// Both lists emptied, the sounds left playing, the listener released (the
// script manager's clear-all, before the objects are unloaded).
void ClearMovieSoundLists();
// The sound service stops and drops every sound and stream.
void StopAllSounds();
// The running sounds that play and carry an identifier: count, then per
// record the identifier, level, loop count, sound data class and object id,
// fade start, target, time (int32 each) and elapsed (float).
void SaveMovieSounds(KCORE::IO_STREAM& stream);
// Reads what SaveMovieSounds wrote; a record whose identifier names no
// script sound, or whose id does not name sound data, is passed over
// (warned); a block cut short ends the restore there.
void RestoreMovieSounds(KCORE::IO_STREAM& stream);
// Appends a description of both lists.
void DumpMovieSounds(const char* prefix, VYN_STRING& text);

// Installs the lists behind MOVIE_SOUND_LISTS (at start-up).
void InstallMovieSounds();

}  // namespace SINT
}  // namespace VYN
