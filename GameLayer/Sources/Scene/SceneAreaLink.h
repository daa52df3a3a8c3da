#pragma once
// The areas' link to their scenes (AREA_SCENE_LINK, Area/AreaLinks.h),
// answering for every object of SINT::SCENE or a class derived from it; a
// reference to anything else gets the link's defaults. The areas' names map
// to the scene's: Attach is AttachToArea (fire start event, area active),
// Detach is DetachFromArea, KillScript is KillScriptThread,
// LinkZonesToWorld and UnlinkZonesFromWorld are RegisterZones and
// UnregisterZones, RefreshEntities is ReattachEntities, RequestEntityLoads
// is LoadEntityResources, RunActivatedEvent is FireStartEvent and
// UnloadEntities is ReleaseEntities. Installed at start-up with
// InstallSceneHooks. Main thread only.

#include "GameLayer/Sources/Area/AreaLinks.h"

namespace VYN::SINT {

class SCENE_AREA_LINK : public AREA_SCENE_LINK {
 public:
  COM_ID GetAreaId(const COM_INSTANCE& scene) override;
  void SetAreaId(const COM_INSTANCE& scene, const COM_ID& area) override;
  void Activate(const COM_INSTANCE& scene) override;
  void Deactivate(const COM_INSTANCE& scene, int32_t stopAnimation, bool notify) override;
  void AddEntity(const COM_INSTANCE& scene, const COM_INSTANCE& entity, int32_t markInWorld, int32_t notify) override;
  void RemoveEntity(const COM_INSTANCE& scene, const COM_INSTANCE& entity, bool notify) override;
  bool ContainsEntity(const COM_INSTANCE& scene, const COM_INSTANCE& entity) override;
  void Attach(const COM_INSTANCE& scene, int32_t fireStartEvent, bool areaActive) override;
  void Detach(const COM_INSTANCE& scene) override;
  void KillScript(const COM_INSTANCE& scene) override;
  void LinkZonesToWorld(const COM_INSTANCE& scene, WORLD* world) override;
  void UnlinkZonesFromWorld(const COM_INSTANCE& scene, WORLD* world) override;
  void RefreshEntities(const COM_INSTANCE& scene) override;
  void RequestEntityLoads(const COM_INSTANCE& scene, int32_t mode) override;
  void Reset(const COM_INSTANCE& scene) override;
  void RunActivatedEvent(const COM_INSTANCE& scene) override;
  void UnloadEntities(const COM_INSTANCE& scene) override;

  static SCENE_AREA_LINK& Instance();
};

// Installs the areas' scene link (the running program does at start-up);
// Uninstall restores the default when this link is still installed.
void InstallSceneHooks();
void UninstallSceneHooks();

}  // namespace VYN::SINT
