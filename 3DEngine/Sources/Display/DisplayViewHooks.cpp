/*
 * Answers the meshes' questions about the current view by asking the display manager at the moment
 * of the call; nothing is kept here, so an answer holds only for the record being drawn then.
 */
#include "3DEngine/Sources/Display/DisplayViewHooks.h"

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Display/SortedPortalZone.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshHooks.h"
#include "KernelCore/Sources/Math/Hexahedron.h"
#include "KernelCore/Sources/Math/Obb.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

bool GetDisplayView(MESH_VIEW& view) {
  view = MESH_VIEW{};
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstancePointer();
  // The view was reset before this test, so a caller that ignores the false still reads the
  // defaults and no leftovers of an earlier zone.
  if (display == nullptr) return false;
  if (const SORTED_PORTAL_ZONE* record = display->GetCurrentRecord()) view.cullingMode = record->GetKind();
  view.portalFrustum = display->GetTopPortalFrustum();
  view.fogPlaneOn = display->IsFogStartPlaneActive();
  if (view.fogPlaneOn)
    for (int i = 0; i < 4; ++i) view.fogPlane[i] = display->GetFogStartPlane()[i];
  return true;
}

bool TestDisplayCullingVolume(const void* volume, const KCORE::OBB& box, bool portalTest, bool& crossesFirstPlane) {
  if (volume == nullptr) return false;
  // The cast is unchecked: the caller must pass a pointer to a HEXAHEDRON, since the void pointer
  // carries no type.
  const auto& hexahedron = *static_cast<const HEXAHEDRON*>(volume);
  bool inside = false;
  return portalTest ? box.TestHexahedronFacing(hexahedron, inside, crossesFirstPlane)
                    : box.TestHexahedron(hexahedron, inside, crossesFirstPlane);
}

void InstallDisplayViewHooks() {
  MESH_DISPLAY_HOOKS hooks = GetMeshDisplayHooks();
  hooks.getView = &GetDisplayView;
  hooks.testCullingVolume = &TestDisplayCullingVolume;
  InstallMeshDisplayHooks(hooks);
}

}  // namespace VYN::M3D
