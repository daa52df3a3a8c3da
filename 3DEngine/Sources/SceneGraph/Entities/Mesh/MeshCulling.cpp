// The culling test shared by the entities that draw a world box (meshes,
// skeletons), and their fog decision.
#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshHooks.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Math/Frustrum.h"
#include "KernelCore/Sources/Math/Obb.h"
#include "KernelCore/Sources/Math/Plane.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"

// Decides whether an entity's world box passes the culling of the current view, and whether its
// node is fogged. Both functions ask the getView hook afresh on each call and work with a default
// MESH_VIEW when none is installed. The caller must bring the box into world space first.
VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

bool TestBoxCulling(const KCORE::OBB& worldBox, const FRUSTRUM& viewFrustum, bool& crosses) {
  const MESH_DISPLAY_HOOKS& hooks = GetMeshDisplayHooks();
  MESH_VIEW view;
  if (hooks.getView != nullptr) hooks.getView(view);
  // A portal's frustum replaces the caller's for modes 0 and 1 only; the last return goes back to
  // viewFrustum.
  const FRUSTRUM& frustum = view.portalFrustum != nullptr ? *view.portalFrustum : viewFrustum;
  bool inside = false;
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstancePointer();
  // The lambdas below use display and the hook without a test, so stack must stay the first
  // operand before them.
  const bool stack = display != nullptr && hooks.testCullingVolume != nullptr &&
                     display->GetFirstActiveCullingList() < display->GetCullingListCount();
  if (view.cullingMode == 0) {
    if (stack && !display->EveryCullingListPasses([&](const void* volume) {
          return hooks.testCullingVolume(volume, worldBox, false, crosses);
        }))
      return false;
    return worldBox.TestHexahedron(frustum.hexahedron, inside, crosses);
  }
  if (view.cullingMode == 1) {
    const int32_t first = display != nullptr ? display->GetFirstActiveCullingList() : 0;
    // Here one passing volume is enough, where mode 0 needs every list to pass. A negative start
    // index is raised to 0.
    if (stack && !display->AnyCullingVolumePasses(first > 0 ? first : 0, [&](const void* volume) {
          return hooks.testCullingVolume(volume, worldBox, true, crosses);
        }))
      return false;
    return worldBox.TestHexahedron(frustum.hexahedron, inside, crosses);
  }
  return worldBox.TestHexahedron(viewFrustum.hexahedron, inside, crosses);
}

void DecideNodeFog(NODE& node, const KCORE::OBB& worldBox) {
  const MESH_DISPLAY_HOOKS& hooks = GetMeshDisplayHooks();
  MESH_VIEW view;
  if (hooks.getView != nullptr) hooks.getView(view);
  if (view.fogPlaneOn) {
    const PLANE plane(view.fogPlane[0], view.fogPlane[1], view.fogPlane[2], view.fogPlane[3]);
    // A box that is not reported in front of the plane gets the flag.
    node.SetFlag(NODE::FLAG_FOG, !worldBox.IsInFrontOfPlane(plane));
  } else {
    RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
    node.SetFlag(NODE::FLAG_FOG, context != nullptr && context->GetStateCache().IsFogEnabled());
  }
}

}  // namespace VYN::M3D
