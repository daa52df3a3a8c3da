#pragma once
// The running-sound and mapped-sound lists that script sounds enter and
// leave: the running-sound list applies level fades, volume and pan curves
// each frame; the mapped-sound list sets level and pan of sounds attached
// to an entity or a point from the listener's place. Script sounds and
// script entities reach them through this interface; the movie sounds
// (MovieSounds.h) install it at start-up. While none is installed (tests
// that do without) a sound has no running or mapped record: fades, mapping
// and listener changes have no effect, and plays, stops and queries work
// through the sound data alone.

#include <cstdint>

namespace VYN {
class COM_INSTANCE;
class MAPPING;
namespace KCORE {
class IO_STREAM;
}
namespace SINT {

class SCRIPT_SOUND;

// Installed at start-up by the movie sounds (InstallMovieSounds).
class MOVIE_SOUND_LISTS {
 public:
  // The installed lists, or null.
  static MOVIE_SOUND_LISTS* Get();
  static void Install(MOVIE_SOUND_LISTS* lists);

  virtual ~MOVIE_SOUND_LISTS() = default;
  virtual void AddRunningSound(SCRIPT_SOUND* sound) = 0;
  // The same record following copies of the curves (either may be null).
  virtual void AddRunningSoundWithCurves(SCRIPT_SOUND* sound, const MAPPING* volumeCurve, const MAPPING* panCurve) {}
  virtual void RemoveRunningSound(SCRIPT_SOUND* sound) = 0;
  // A fade of the sound's running record from a level to another over the
  // milliseconds (from the current level when from is negative); under
  // 1 ms the level is set at once; nothing without a record.
  virtual void StartSoundFade(SCRIPT_SOUND* sound, int32_t from, int32_t to, int32_t milliseconds) = 0;
  virtual void RemoveMappedSoundOf(SCRIPT_SOUND* sound) = 0;
  virtual void PlaySoundAtPoint(float x, float y, float z, float attenuation, SCRIPT_SOUND* sound) = 0;
  // Maps the sound onto the entity (a script entity): started unless it
  // plays already, its level then follows the distance to the listener
  // scaled by the attenuation factor.
  virtual void PlayMappedSound(SCRIPT_SOUND* sound, const COM_INSTANCE& entity, float attenuation) {}
  // The object becomes the listener when it is a script viewport.
  virtual void SetSoundListener(const COM_INSTANCE& object) = 0;
  // The script manager's frame step: nothing while the render window exists
  // and is inactive; otherwise the running sounds, then the mapped sounds
  // against the listener.
  virtual void UpdateMovieSounds() {}
  // Empties both lists (the game layer's clear-all).
  virtual void ClearMovieSoundLists() {}
  // The running sounds' state at the end of a world's save record (written,
  // and read back from where the world's own fields end).
  virtual void SaveMovieSounds(KCORE::IO_STREAM& stream) {}
  virtual void RestoreMovieSounds(KCORE::IO_STREAM& stream) {}
};

}  // namespace SINT
}  // namespace VYN
