// The skeleton's visibility: its bone box culled against the view of the
// zone being rendered, for display and for shadow casting, and its fog.
#include "3DEngine/Sources/Behavior/Skeleton.h"
#include "3DEngine/Sources/Display/DisplayParameters.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshHooks.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Obb.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

bool SKELETON::TestCulling(void* context, bool forShadow) {
  auto* parameters = static_cast<VYN::DISPLAY_PARAMETERS*>(context);
  NODE* node = parameters != nullptr ? parameters->GetPointer<NODE>(0) : nullptr;
  if (node == nullptr || GetSkinObject() == nullptr) return false;
  if (!forShadow && m_refreshCylinder) GetBoundingCylinder(node);
  UpdateBoundingVolume(node);
  KCORE::OBB box;
  box.SetFromAABB(m_box);
  bool crosses = false;
  if (!TestBoxCulling(box, parameters->GetFrustum(), crosses)) return false;
  if (forShadow) {
    m_shadowClipping = crosses;
  } else {
    DecideNodeFog(*node, box);
    m_clipping = crosses;
  }
  return true;
}

bool SKELETON::TestVisibility(void* context) { return TestCulling(context, false); }
bool SKELETON::TestShadowVisibility(void* context) { return TestCulling(context, true); }

}  // namespace VYN::M3D
