/*
 * Turns the areas' calls on a scene reference into calls on the scene object itself. Each
 * forwarding method first resolves its reference through LinkedScene; when that gives null, the
 * call does nothing or returns a default id or false. Integer switches of the link's interface
 * become bools on the way, any non-zero value counting as true. The link keeps no data of its own,
 * so one shared instance serves all areas, and it has to be installed with InstallSceneHooks
 * before they can reach it.
 */
#include "GameLayer/Sources/Scene/SceneAreaLink.h"

#include "GameLayer/Sources/Scene/Scene.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"

namespace VYN::SINT {

namespace {

// The scene a reference names, loaded when needed; null for anything else.
SCENE* LinkedScene(const COM_INSTANCE& reference) {
  if (reference.IsNull()) return nullptr;
  // The class test can fail on a loaded object, so callers must check the result for null even
  // when the reference itself is not null.
  return KCOM::OfClass<SCENE>(reference.GetCommunicator(0));
}

}  // namespace

SCENE_AREA_LINK& SCENE_AREA_LINK::Instance() {
  // Built at the first call and kept until the program ends, so the pointer handed to Install
  // stays valid.
  static SCENE_AREA_LINK link;
  return link;
}

COM_ID SCENE_AREA_LINK::GetAreaId(const COM_INSTANCE& scene) {
  SCENE* s = LinkedScene(scene);
  return s != nullptr ? s->GetAreaId() : COM_ID();
}
void SCENE_AREA_LINK::SetAreaId(const COM_INSTANCE& scene, const COM_ID& area) {
  if (SCENE* s = LinkedScene(scene)) s->SetAreaId(area);
}
void SCENE_AREA_LINK::Activate(const COM_INSTANCE& scene) {
  if (SCENE* s = LinkedScene(scene)) s->Activate();
}
void SCENE_AREA_LINK::Deactivate(const COM_INSTANCE& scene, int32_t stopAnimation, bool notify) {
  if (SCENE* s = LinkedScene(scene)) s->Deactivate(stopAnimation != 0, notify);
}
void SCENE_AREA_LINK::AddEntity(const COM_INSTANCE& scene, const COM_INSTANCE& entity, int32_t markInWorld,
                                int32_t notify) {
  if (SCENE* s = LinkedScene(scene)) s->AddEntity(entity, markInWorld != 0, notify != 0);
}
void SCENE_AREA_LINK::RemoveEntity(const COM_INSTANCE& scene, const COM_INSTANCE& entity, bool notify) {
  if (SCENE* s = LinkedScene(scene)) s->RemoveEntity(entity, notify);
}
bool SCENE_AREA_LINK::ContainsEntity(const COM_INSTANCE& scene, const COM_INSTANCE& entity) {
  SCENE* s = LinkedScene(scene);
  return s != nullptr && s->ContainsEntity(entity);
}
void SCENE_AREA_LINK::Attach(const COM_INSTANCE& scene, int32_t fireStartEvent, bool areaActive) {
  if (SCENE* s = LinkedScene(scene)) s->AttachToArea(fireStartEvent != 0, areaActive);
}
void SCENE_AREA_LINK::Detach(const COM_INSTANCE& scene) {
  if (SCENE* s = LinkedScene(scene)) s->DetachFromArea();
}
void SCENE_AREA_LINK::KillScript(const COM_INSTANCE& scene) {
  if (SCENE* s = LinkedScene(scene)) s->KillScriptThread();
}
void SCENE_AREA_LINK::LinkZonesToWorld(const COM_INSTANCE& scene, WORLD* world) {
  if (SCENE* s = LinkedScene(scene)) s->RegisterZones(world);
}
void SCENE_AREA_LINK::UnlinkZonesFromWorld(const COM_INSTANCE& scene, WORLD* world) {
  if (SCENE* s = LinkedScene(scene)) s->UnregisterZones(world);
}
void SCENE_AREA_LINK::RefreshEntities(const COM_INSTANCE& scene) {
  if (SCENE* s = LinkedScene(scene)) s->ReattachEntities();
}
void SCENE_AREA_LINK::RequestEntityLoads(const COM_INSTANCE& scene, int32_t mode) {
  // The mode arrives as the scene's readContext argument, the same entry that script method 22
  // uses.
  if (SCENE* s = LinkedScene(scene)) s->LoadEntityResources(mode);
}
void SCENE_AREA_LINK::Reset(const COM_INSTANCE& scene) {
  if (SCENE* s = LinkedScene(scene)) s->Reset();
}
void SCENE_AREA_LINK::RunActivatedEvent(const COM_INSTANCE& scene) {
  if (SCENE* s = LinkedScene(scene)) s->FireStartEvent();
}
void SCENE_AREA_LINK::UnloadEntities(const COM_INSTANCE& scene) {
  if (SCENE* s = LinkedScene(scene)) s->ReleaseEntities();
}

void InstallSceneHooks() { AREA_SCENE_LINK::Install(&SCENE_AREA_LINK::Instance()); }

void UninstallSceneHooks() {
  // Addresses are compared, so a link that other code installed later survives this call.
  if (&AREA_SCENE_LINK::Get() == &SCENE_AREA_LINK::Instance()) AREA_SCENE_LINK::Install(nullptr);
}

}  // namespace VYN::SINT
