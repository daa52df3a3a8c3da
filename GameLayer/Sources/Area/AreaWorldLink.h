#pragma once
// The areas' answer to the world (WORLD_AREA_LINK, World/WorldLinks.h): each
// call reaches the SINT::AREA (or an object of a class derived from it) the
// reference names (loaded when it joins a world; an area that is not loaded
// is in no world and answers neutral values); a reference to anything else is
// not an area and gets the link's neutral answers. The game layer installs it
// at start-up (GameLayerRegistration.cpp). Main thread only.

#include "GameLayer/Sources/World/WorldLinks.h"

namespace VYN::SINT {

class AREA;

class AREA_WORLD_LINK : public WORLD_AREA_LINK {
 public:
  int32_t GetCatalogObjectId(const COM_INSTANCE& area) override;
  void AddToWorldAndActivate(const COM_INSTANCE& area, WORLD* world, bool runEvent, bool linkPortals) override;
  void SetWorld(const COM_INSTANCE& area, WORLD* world, bool runEvent) override;
  void RemoveFromWorld(const COM_INSTANCE& area, int32_t mode) override;
  bool IsActivated(const COM_INSTANCE& area) override;
  void Activate(const COM_INSTANCE& area, int32_t addMode, bool linkPortals) override;
  void RunActivatedEvent(const COM_INSTANCE& area) override;
  void RefreshScenes(const COM_INSTANCE& area) override;

  // The one the program installs.
  static AREA_WORLD_LINK& Instance();
};

}  // namespace VYN::SINT
