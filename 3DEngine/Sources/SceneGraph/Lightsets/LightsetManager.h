#pragma once
// LIGHTSET_MANAGER: the process-wide list of running light tracks, advanced
// every frame by the main clock's unscaled delta and dropped when they
// report themselves finished. Lives as long as the 3D engine. Main thread
// only.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"

namespace VYN::KCOM {
class COMMUNICATOR;
}

namespace VYN::M3D {

// What the manager asks of a light track (the lighting subsystem's class).
class LIGHT_TRACK_UPDATE {
 public:
  // Advances by dt milliseconds; sets finished when the track has ended.
  virtual void Update(float dt, bool& finished) = 0;

 protected:
  ~LIGHT_TRACK_UPDATE() = default;
};

class LIGHTSET_MANAGER {
 public:
  static LIGHTSET_MANAGER* Create();
  static LIGHTSET_MANAGER* GetInstancePointer();
  static void Destroy();

  // No duplicate test: a track added twice is updated twice.
  void AddTrack(const COM_INSTANCE& track);
  int32_t GetCount() const { return static_cast<int32_t>(m_tracks.size()); }
  // Every track in order with dt milliseconds of the main clock.
  void Update();
  void Update(float dt);

 private:
  // A track with the object its reference named when it was last asked and
  // that object's update interface, asked again only when the reference
  // names another object (one handle's objects are all of its class).
  struct TRACK {
    COM_INSTANCE reference;
    const KCOM::COMMUNICATOR* object = nullptr;
    LIGHT_TRACK_UPDATE* update = nullptr;
  };
  std::vector<TRACK> m_tracks;
};

}  // namespace VYN::M3D
