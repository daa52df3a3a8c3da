#pragma once
// ENTITY_CONTROLLER_FACTORY: the stateless singleton that makes entity
// controllers and gives a node the blend-shape controller it needs. A plain
// node carries one controller (whatever the key); a skeleton node one per
// blend-shape key, found among its skin by key. Main thread only.

#include <cstdint>

namespace VYN::M3D {

class BLEND_SHAPE_CONTROLLER;
class NODE;

class ENTITY_CONTROLLER_FACTORY {
 public:
  // Created on first use.
  static ENTITY_CONTROLLER_FACTORY* GetInstance();

  BLEND_SHAPE_CONTROLLER* CreateBlendShapeController(int32_t targetCount);
  // When the node's entity is a blend shape, or a skeleton whose skin has a
  // blend shape with that key, and the node has no controller for the key,
  // gives it one for the blend shape's target count. Answers the node's
  // blend-shape controller for the key afterwards (null when none: no node,
  // no entity, no blend shape, or a controller of another kind).
  BLEND_SHAPE_CONTROLLER* EnsureBlendShapeController(int32_t key, NODE* node);
  // The node's controller for the key when it is a blend-shape controller.
  static BLEND_SHAPE_CONTROLLER* FindBlendShapeController(NODE* node, int32_t key);

 private:
  ENTITY_CONTROLLER_FACTORY() = default;
};

}  // namespace VYN::M3D
