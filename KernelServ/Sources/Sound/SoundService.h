#pragma once
// The sound service as the kernel drives it: created once at start-up,
// updated every frame, muted by the ini key NoSound, destroyed at exit.
//
// The sound layer installs a factory of its own service (SetFactory) at
// start-up; without one the service is silent and its updates do nothing.

#include <cstdint>

namespace VYN {

class SOUND_SERVICE {
 public:
  using FACTORY = SOUND_SERVICE* (*)();

  // The service, created on first request.
  static SOUND_SERVICE* Instance();
  // The service or null.
  static SOUND_SERVICE* GetInstancePointer();
  static void Destroy();
  // What the next Instance creates (null: the silent service).
  static void SetFactory(FACTORY factory);

  SOUND_SERVICE() = default;
  virtual ~SOUND_SERVICE() = default;
  SOUND_SERVICE(const SOUND_SERVICE&) = delete;
  SOUND_SERVICE& operator=(const SOUND_SERVICE&) = delete;

  // Per frame.
  virtual void Update() {}
  virtual void SetMute(bool on) { m_muted = on; }
  bool IsMuted() const { return m_muted; }

 private:
  bool m_muted = false;
};

}  // namespace VYN
