#pragma once
// What a script zone tells the zone camera banks that use it (the camera
// part's ZONE_BANK, class 4073): an entity occupied or emptied the zone.
// The zone keeps the banks' ids, resolves each (loading it on demand) and
// calls the link with the bank and a reference to itself, before its own
// script handler runs. The zone camera banks install their link at
// start-up (InstallZoneBankHooks, CameraBank/ZoneBank.h); the default does
// nothing. Install(null) restores the default. Not owned. Main thread only.

namespace VYN {
class COM_INSTANCE;
namespace SINT {

class ZONE_BANK_LINK {
 public:
  virtual ~ZONE_BANK_LINK() = default;
  virtual void OnZoneOccupied(const COM_INSTANCE& bank, const COM_INSTANCE& zone) {}
  virtual void OnZoneEmptied(const COM_INSTANCE& bank, const COM_INSTANCE& zone) {}

  static ZONE_BANK_LINK& Get();
  static void Install(ZONE_BANK_LINK* link);
};

}  // namespace SINT
}  // namespace VYN
