/*
 * Gives a node the blend-shape controller that suits its entity and finds it again by key. The
 * ensure step picks a branch by the node's entity type, creates a controller sized by the shape's
 * target count only where the key has none, and ends in the same lookup that callers can use
 * directly.
 */
#include "3DEngine/Sources/Behavior/Controllers/EntityControllers/EntityControllerFactory.h"

#include "3DEngine/Sources/Behavior/Controllers/EntityControllers/BlendShapeController.h"
#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "3DEngine/Sources/SceneGraph/Node/SklNode.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

ENTITY_CONTROLLER_FACTORY* ENTITY_CONTROLLER_FACTORY::GetInstance() {
  static ENTITY_CONTROLLER_FACTORY instance;
  return &instance;
}

BLEND_SHAPE_CONTROLLER* ENTITY_CONTROLLER_FACTORY::CreateBlendShapeController(int32_t targetCount) {
  return new BLEND_SHAPE_CONTROLLER(targetCount);
}

BLEND_SHAPE_CONTROLLER* ENTITY_CONTROLLER_FACTORY::FindBlendShapeController(NODE* node, int32_t key) {
  if (node == nullptr) return nullptr;
  ENTITY_CONTROLLER* controller = node->GetEntityController(key);
  // The kind is tested first because the static_cast below checks nothing itself.
  if (controller == nullptr || !controller->IsBlendShapeController()) return nullptr;
  return static_cast<BLEND_SHAPE_CONTROLLER*>(controller);
}

BLEND_SHAPE_CONTROLLER* ENTITY_CONTROLLER_FACTORY::EnsureBlendShapeController(int32_t key, NODE* node) {
  if (node == nullptr) return nullptr;
  ENTITY_ABC* entity = node->GetEntity();
  if (entity == nullptr) return nullptr;
  const int32_t kind = node->GetEntityType();
  if (kind == KIND_BLEND_SHAPE) {
    // A node whose type says blend shape but whose entity fails this cast gets no new controller;
    // the lookup at the end still runs.
    auto* shape = dynamic_cast<BLEND_SHAPE_ENTITY*>(entity);
    if (shape != nullptr && node->GetEntityController(key) == nullptr)
      node->SetEntityController(CreateBlendShapeController(shape->GetTargetCount()));
  } else if (kind == KIND_SKELETON) {
    auto* skeleton = dynamic_cast<SKELETON_ENTITY*>(entity);
    BLEND_SHAPE_ENTITY* shape = skeleton != nullptr ? skeleton->FindBlendShapeWithKey(key) : nullptr;
    if (shape != nullptr && node->GetEntityController(key) == nullptr) {
      // A skeleton built on a plain node has no keyed controllers: the node
      // carries the one.
      if (auto* skeletonNode = dynamic_cast<SKL_NODE*>(node))
        skeletonNode->AddBoneController(key, CreateBlendShapeController(shape->GetTargetCount()));
      else
        node->SetEntityController(CreateBlendShapeController(shape->GetTargetCount()));
    }
  }
  // Looked up again rather than returned from the branches, so a controller that was already there
  // is answered too, and one of another kind is left in place and gives null.
  return FindBlendShapeController(node, key);
}

}  // namespace VYN::M3D
