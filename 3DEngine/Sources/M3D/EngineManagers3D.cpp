/*
 * Forwards each engine request to the singleton that does the work, and keeps no state of its own.
 * The per-frame calls look the manager up by pointer and do nothing when it is absent, so they may
 * run before creation or after deletion. Physics is the one step with logic here: it updates the
 * listed meshes before stepping the solvers.
 */
#include "3DEngine/Sources/M3D/EngineManagers3D.h"

#include "3DEngine/Sources/Behavior/BehaviorManager.h"
#include "3DEngine/Sources/Collision/CollisionManager.h"
#include "3DEngine/Sources/Interface2D3D/InterfaceManager.h"
#include "3DEngine/Sources/Interface2D3D/TextParser.h"
#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Physic/PhysicManager.h"
#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/File/FilesManager.h"

#include <vector>

namespace VYN::M3D {

void ENGINE_MANAGERS_3D::CreateBehaviorManager() { BEHAVIOR_MANAGER::Instance(); }

void ENGINE_MANAGERS_3D::DeleteBehaviorManager() {
  // The pointer test keeps a delete without a prior create from reaching DeleteInstance.
  if (BEHAVIOR_MANAGER::GetInstancePointer() != nullptr) BEHAVIOR_MANAGER::DeleteInstance();
}

// The engine time step: the main clock's scaled frame delta, clamped by the
// engine's update.
void ENGINE_MANAGERS_3D::UpdateBehaviors(float seconds) {
  if (BEHAVIOR_MANAGER* manager = BEHAVIOR_MANAGER::GetInstancePointer()) manager->Update(seconds);
}

void ENGINE_MANAGERS_3D::PrepareBehaviorDisplay() {
  // Called from the engine's Display before it checks the render context, so it runs even in
  // frames that are not drawn.
  if (BEHAVIOR_MANAGER* manager = BEHAVIOR_MANAGER::GetInstancePointer()) manager->ResetSkinnedSkeletons();
}

void ENGINE_MANAGERS_3D::PurgeBehaviors() {
  if (BEHAVIOR_MANAGER* manager = BEHAVIOR_MANAGER::GetInstancePointer()) manager->PurgeAll();
}

void ENGINE_MANAGERS_3D::RefreshAnimatedNodes() {
  if (BEHAVIOR_MANAGER* manager = BEHAVIOR_MANAGER::GetInstancePointer()) manager->UpdateAnimatedNodeMatrices();
}

// The collision manager runs as its own module (priority 2001).
void ENGINE_MANAGERS_3D::CreatePhysicManager() { PHYSIC_MANAGER::Instance(); }

void ENGINE_MANAGERS_3D::DeletePhysicManager() { PHYSIC_MANAGER::DestroyInstance(); }

// The driving animations of the listed soft meshes advance (their entity
// update), then the solvers step, so that they see this frame's drivers.
void ENGINE_MANAGERS_3D::UpdatePhysics() {
  if (DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstancePointer()) {
    // A copy, so the loop stays valid if an entity update adds or removes meshes in the display
    // manager's own list.
    const std::vector<COM_INSTANCE> meshes = display->GetPhysicalEntities();
    for (const COM_INSTANCE& mesh : meshes) {
      const COM_HANDLE* handle = mesh.GetHandle();
      // A listed mesh may be null or not loaded at this moment; it is skipped for this frame and
      // tried again on the next.
      if (mesh.IsNull() || handle == nullptr || !handle->IsLoaded()) continue;
      KCOM::COMMUNICATOR* object = handle->GetInstance();
      // The list holds untyped references, so the class is tested before the static cast.
      if (KCOM::IsOfClass(object, CLASS_ID_ENTITY_ABC)) static_cast<ENTITY_ABC*>(object)->Update();
    }
  }
  // Outside the display manager's block: the solvers step even when there is no display manager
  // and so no mesh to advance.
  if (PHYSIC_MANAGER* manager = PHYSIC_MANAGER::GetInstancePointer()) manager->Update();
}

void ENGINE_MANAGERS_3D::CreateCollisionManager() { COLLISION_MANAGER::Instance(); }

bool ENGINE_MANAGERS_3D::IsCollisionOn() {
  // Without a collision manager the answer is false, the same as the link's default.
  const COLLISION_MANAGER* manager = COLLISION_MANAGER::GetInstancePointer();
  return manager != nullptr && manager->IsEnabled();
}

void ENGINE_MANAGERS_3D::CreateInterfaceManager() { INTERFACE_MANAGER::Instance(); }

void ENGINE_MANAGERS_3D::DeleteInterfaceManager() {
  if (INTERFACE_MANAGER::GetInstancePointer() != nullptr) INTERFACE_MANAGER::DeleteInstance();
}

void ENGINE_MANAGERS_3D::UpdateInterfaces(float seconds) {
  if (INTERFACE_MANAGER* manager = INTERFACE_MANAGER::GetInstancePointer()) manager->Update(seconds);
}

void ENGINE_MANAGERS_3D::CloseAllInterfaces() {
  // Runs one displayed frame of the interface manager; the manager itself stays in existence
  // afterwards.
  if (INTERFACE_MANAGER* manager = INTERFACE_MANAGER::GetInstancePointer()) manager->DisplayFrame();
}

void ENGINE_MANAGERS_3D::RefreshScreenSize() {
  if (INTERFACE_MANAGER* manager = INTERFACE_MANAGER::GetInstancePointer()) manager->RefreshScreenSize();
}

void ENGINE_MANAGERS_3D::RegisterTextSymbol(const VYN_STRING& name, const VYN_STRING& text) {
  TEXT_PARSER::RegisterSymbol(name, text);
}

void ENGINE_MANAGERS_3D::ClearTextSymbols() { TEXT_PARSER::ClearSymbols(); }

void ENGINE_MANAGERS_3D::RunLoadingScreenDisplay() { LOADING_SCREEN_SERVICE::Display(); }

bool ENGINE_MANAGERS_3D::IsLoadingScreenShown() { return LOADING_SCREEN_SERVICE::IsShown(); }

}  // namespace VYN::M3D
