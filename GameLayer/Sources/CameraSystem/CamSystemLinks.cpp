/*
 * Answers calls made through three abstract links by passing them on to CAM_SYSTEM_ABC, so that a
 * caller holding only a link needs none of the camera system classes. The list link works on all
 * systems at once, the world link finds one by index and the shell link finds one by reference. No
 * pointer to a system is kept between calls: each call looks its system up again and copes with
 * finding none.
 */
#include "GameLayer/Sources/CameraSystem/CamSystemLinks.h"

#include "GameLayer/Sources/CameraSystem/CamSystemAbc.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"

namespace VYN::SINT {

void CAM_SYSTEM_LIST::UpdateCameraSystems() { CAM_SYSTEM_ABC::UpdateCameraSystems(); }
void CAM_SYSTEM_LIST::ClearCameraSystems() { CAM_SYSTEM_ABC::ClearCameraSystemList(); }
// Built on the first call and kept until the program ends, so the address handed to Install stays
// valid.
CAM_SYSTEM_LIST& CAM_SYSTEM_LIST::Instance() {
  static CAM_SYSTEM_LIST list;
  return list;
}

int32_t CAM_SYSTEM_WORLD_LINK::GetCameraSystemCount() { return CAM_SYSTEM_ABC::GetCameraSystemCount(); }

// An index without a system gives a default-constructed reference instead of an error.
COM_INSTANCE CAM_SYSTEM_WORLD_LINK::GetCameraSystemTarget(int32_t index) {
  CAM_SYSTEM_ABC* system = CAM_SYSTEM_ABC::GetCameraSystem(index);
  return system != nullptr ? system->GetTargetHandle() : COM_INSTANCE();
}

COM_INSTANCE CAM_SYSTEM_WORLD_LINK::GetCameraSystemCamera(int32_t index) {
  CAM_SYSTEM_ABC* system = CAM_SYSTEM_ABC::GetCameraSystem(index);
  return system != nullptr ? system->GetCameraHandle() : COM_INSTANCE();
}

void CAM_SYSTEM_WORLD_LINK::SetCameraSystemTarget(int32_t index, const COM_INSTANCE& entity) {
  CAM_SYSTEM_ABC* system = CAM_SYSTEM_ABC::GetCameraSystem(index);
  if (system == nullptr) return;
  if (entity.IsNull())
    system->SetTargetHandle(entity);
  else
    system->SetTarget(entity);
}

void CAM_SYSTEM_WORLD_LINK::SetCameraSystemCamera(int32_t index, const COM_INSTANCE& camera) {
  if (CAM_SYSTEM_ABC* system = CAM_SYSTEM_ABC::GetCameraSystem(index)) system->SetCamera(camera);
}

// Only sets the changed flag; no camera is moved or recomputed within this call.
void CAM_SYSTEM_WORLD_LINK::RequestCameraSystemReset(int32_t index) {
  if (CAM_SYSTEM_ABC* system = CAM_SYSTEM_ABC::GetCameraSystem(index)) system->SetChanged(true);
}

CAM_SYSTEM_WORLD_LINK& CAM_SYSTEM_WORLD_LINK::Instance() {
  static CAM_SYSTEM_WORLD_LINK link;
  return link;
}

bool CAM_SYSTEM_SHELL_LINK::HasCamera(const COM_INSTANCE& system) {
  CAM_SYSTEM_ABC* s = CAM_SYSTEM_ABC::From(system);
  return s != nullptr && s->HasCamera();
}

COM_INSTANCE CAM_SYSTEM_SHELL_LINK::GetCameraHandle(const COM_INSTANCE& system) {
  CAM_SYSTEM_ABC* s = CAM_SYSTEM_ABC::From(system);
  return s != nullptr ? s->GetCameraHandle() : COM_INSTANCE();
}

void CAM_SYSTEM_SHELL_LINK::SetCamera(const COM_INSTANCE& system, const COM_INSTANCE& camera) {
  if (CAM_SYSTEM_ABC* s = CAM_SYSTEM_ABC::From(system)) s->SetCamera(camera);
}

void CAM_SYSTEM_SHELL_LINK::SetBank(const COM_INSTANCE& system, const COM_INSTANCE& bank) {
  if (CAM_SYSTEM_ABC* s = CAM_SYSTEM_ABC::From(system)) s->SetCamBank(bank);
}

CAM_SYSTEM_SHELL_LINK& CAM_SYSTEM_SHELL_LINK::Instance() {
  static CAM_SYSTEM_SHELL_LINK link;
  return link;
}

// Calling this again passes the same three addresses, since each Instance returns one static
// object.
void InstallCameraSystemHooks() {
  CAMERA_SYSTEMS::Install(&CAM_SYSTEM_LIST::Instance());
  WORLD_PLAYER_LINK::Install(&CAM_SYSTEM_WORLD_LINK::Instance());
  SHELL_CAMERA_LINK::Install(&CAM_SYSTEM_SHELL_LINK::Instance());
}

}  // namespace VYN::SINT
