#include "GameLayer/Sources/Area/Area.h"

#include "GameLayer/Sources/Area/AreaLinks.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::SINT {

// ---------------------------------------------------------------- life

AREA::AREA(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : SCRIPT_ENTITY_CONTAINER(descriptor, handle) {
  m_scriptGuid.Clear();
  m_ownScene = AREA_SCENE_LINK::Get().CreateScene();
}

AREA::~AREA() { Unload(); }

AREA* AREA::From(const COM_INSTANCE& reference) {
  if (reference.IsNull()) return nullptr;
  const COM_HANDLE* handle = reference.GetHandle();
  if (!handle->IsLoaded()) return nullptr;
  return dynamic_cast<AREA*>(handle->GetInstance());
}

// ---------------------------------------------------------------- virtual operations

void AREA::PrepareUnload() { Unload(); }

void AREA::InstanciateReferences(int32_t value) { SCRIPT_ENTITY_CONTAINER::InstanciateReferences(value); }

void AREA::ReleaseReferences() { SCRIPT_ENTITY_CONTAINER::ReleaseReferences(); }

void AREA::SaveState(const VYN_STRING& section, int32_t key) {}

void AREA::WriteState(KCORE::IO_STREAM& stream) {}

void AREA::LoadState(const VYN_STRING& section, int32_t key) {}

void AREA::ReadState(KCORE::IO_STREAM& stream) {}

void AREA::QueueChildrenReadTasks(KCOM::READ_TASK* parent) { SCRIPT_ENTITY_CONTAINER::QueueChildrenReadTasks(parent); }

void AREA::CollectChildren() { SCRIPT_ENTITY_CONTAINER::CollectChildren(); }

int32_t AREA::GetEntityCount() { return SCRIPT_ENTITY_CONTAINER::GetEntityCount(); }

COM_INSTANCE AREA::GetEntityAt(int32_t index) { return SCRIPT_ENTITY_CONTAINER::GetEntityAt(index); }

void AREA::CopyTo(SCRIPT_ENTITY_CONTAINER& other) { SCRIPT_ENTITY_CONTAINER::CopyTo(other); }

// ---------------------------------------------------------------- catalogue

void AREA::SetCatalog(const COM_INSTANCE& catalog) {}

const COM_INSTANCE& AREA::GetCatalog() { return m_catalog; }

void AREA::RequestLoad(int32_t mode) {}

bool AREA::IsCatalogLoaded() { return false; }

void AREA::CopyFromArea(const VYN_STRING& areaName) {}

// ---------------------------------------------------------------- scenes

void AREA::AddScene(const COM_INSTANCE& scene) {}

void AREA::RemoveScene(const COM_INSTANCE& scene) {}

bool AREA::HasScene(const COM_INSTANCE& scene) const { return false; }

void AREA::RefreshScenes() {}

// ---------------------------------------------------------------- entities

void AREA::AddEntity(const COM_INSTANCE& entity, int32_t flagA, int32_t flagB) {}

void AREA::RemoveEntity(const COM_INSTANCE& entity) {}

bool AREA::ContainsEntity(const COM_INSTANCE& entity) { return false; }

void AREA::RemoveSubEntitiesFromScene() {}

// ---------------------------------------------------------------- camera bank

void AREA::SetCameraBank(const COM_INSTANCE& bank) {}

bool AREA::IsCameraBankSet() const { return false; }

COM_INSTANCE AREA::GetCameraBank() const { return COM_INSTANCE(); }

COM_INSTANCE AREA::GetCameraBankOfClass(int32_t classId) const { return COM_INSTANCE(); }

bool AREA::IsCameraBankOfClass(int32_t classId) const { return false; }

// ---------------------------------------------------------------- activation by script

void AREA::ScriptActivate() {}

void AREA::ScriptDeactivate() {}

bool AREA::RemoveCollidableMesh(const COM_INSTANCE& node) { return false; }

// ---------------------------------------------------------------- script

void AREA::StopScript() {}

void AREA::RunActivatedEvent() {}

void AREA::RunEvent(int32_t method) {}

// ---------------------------------------------------------------- portals

COM_INSTANCE AREA::FindPortalNodeNear(const COM_INSTANCE& node) { return COM_INSTANCE(); }

void AREA::ConnectPortalObjects() {}

void AREA::DisconnectPortalObjects() {}

}  // namespace VYN::SINT
