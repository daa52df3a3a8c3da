#include "GameLayer/Sources/Area/Area.h"

namespace VYN::SINT {

// ---------------------------------------------------------------- preparation

void AREA::Prepare() {}

void AREA::ClassifyCatalogNodes() {}

void AREA::ComputeZoneBounds() {}

// ---------------------------------------------------------------- activation

void AREA::Activate(int32_t addMode, bool linkPortals) {}

void AREA::Deactivate(int32_t a, bool b) {}

void AREA::Unload() {}

void AREA::ClearLists() {}

// ---------------------------------------------------------------- zone nodes

void AREA::AttachZoneNodes() {}

void AREA::DetachZoneNodes() {}

void AREA::AttachEntityNode(const COM_INSTANCE& entity) {}

// ---------------------------------------------------------------- collision

void AREA::RegisterMeshCollisions() {}

void AREA::UnregisterMeshCollisions() {}

void AREA::AddCollisionMeshes() {}

void AREA::RemoveCollisionMeshes() {}

// ---------------------------------------------------------------- environment

void AREA::SetAmbientColor(COLOR colour) {}

void AREA::SetFogEnabled(bool on) {}

void AREA::SetFogColor(COLOR colour) {}

void AREA::SetFogNear(float value) {}

void AREA::SetFogFar(float value) {}

void AREA::SetStaticAmbientColor(int32_t red, int32_t green, int32_t blue) {}

void AREA::ApplyEnvironment() {}

// ---------------------------------------------------------------- world

void AREA::SetWorld(WORLD* world, bool runEvent) {}

void AREA::AddToWorldAndActivate(WORLD* world, bool runEvent, bool linkPortals) {}

void AREA::RemoveFromWorld(int32_t mode) {}

void AREA::LinkZonesToWorld(WORLD* world) {}

void AREA::UnlinkZonesFromWorld(WORLD* world) {}

// ---------------------------------------------------------------- current scene, script

void AREA::SetCurrentScene(const COM_INSTANCE& scene, bool flag) {}

void AREA::StartScript() {}

}  // namespace VYN::SINT
