#pragma once
// What a scene-graph node sees of the animation subsystem: the animation
// container it may own, the entity controller it may carry and the
// behaviour manager that drives both each frame. The animation subsystem
// implements them and installs its factory and manager at start-up; until
// it has, a node creates no container and registers with no manager (every
// call that needs one does nothing). Main thread only.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/ComInstance.h"

namespace VYN {
struct MATRIX;
namespace M3D {

class ANIMATION_CONTAINER;
class NODE;
struct BONE_POSE;

// The animation container a node creates on first use and owns. Its
// root-motion matrix C enters the node's chain G = C x L x A. The operations
// past the first four answer neutral values here, so that a container that
// only moves a node need not define them.
class CONTAINER {
 public:
  virtual ~CONTAINER() = default;
  // The container as the behaviours' animation container; null for any
  // other kind. Asked where animations are played, each frame.
  virtual ANIMATION_CONTAINER* AsAnimationContainer() { return nullptr; }
  // Refreshes C from the current animation and answers it.
  virtual const MATRIX& RefreshRootMotion() = 0;
  virtual const MATRIX& GetRootMotion() const = 0;
  // C becomes the identity.
  virtual void ResetRootMotion() = 0;
  virtual void SetOwner(NODE* node) = 0;

  // The animation becomes the root animation, or goes under the existing one.
  virtual void AddAnimation(const COM_INSTANCE& animation) {}
  virtual void SetSecondaryAnimation(const COM_INSTANCE& animation) {}
  // Passed to the root animation.
  virtual void ForwardToRoot(int32_t flag, int32_t value) {}
  virtual bool IsPlaying() const { return false; }
  virtual COM_INSTANCE GetCurrentAnimation() const { return COM_INSTANCE(); }
  // Removes every animation, controller and behaviour.
  virtual void RemoveAll() {}
  virtual void StopOverride() {}
  virtual void StopSecondary() {}
  virtual void StopRoot() {}
  virtual void ResetRootMotionState() {}
  // The three offset floats become 0.
  virtual void ClearOffset() {}
  virtual bool HasRootOrOverride() const { return false; }
  virtual void Update(float seconds) {}
  // Set by an animation that moved the node by a jump, not a walk.
  virtual bool HasJumped() const { return false; }
  virtual bool IsPlayingInOverride(const COM_INSTANCE& animation) const { return false; }
  // The current pose, one entry per bone in bone order, with its length;
  // null when there is none.
  virtual const BONE_POSE* GetPose(int32_t& count) const {
    count = 0;
    return nullptr;
  }
  virtual void SetBoneCount(int32_t count) {}

  // The animation subsystem's factory (null: containers are not made).
  static void SetFactory(CONTAINER* (*factory)());
  static CONTAINER* Create();
};

// The animation container a node's container is, null for null and for
// any other kind.
inline ANIMATION_CONTAINER* AnimationContainerIn(CONTAINER* container) {
  return container != nullptr ? container->AsAnimationContainer() : nullptr;
}

// An entity controller (owned by the node that carries it); the animation
// subsystem's controllers derive from ENTITY_CONTROLLER_ABC.
class ENTITY_CONTROLLER {
 public:
  virtual ~ENTITY_CONTROLLER() = default;
  virtual void Update(float seconds) {}
  // The step after the update: finished behaviours are purged.
  virtual void AfterUpdate() {}
  // True for a BLEND_SHAPE_CONTROLLER.
  virtual bool IsBlendShapeController() const { return false; }
};

// The behaviour manager as the nodes reach it.
class BEHAVIOR_MANAGER_HOOKS {
 public:
  // The set of nodes whose UpdateEntityController runs every frame.
  virtual void AddControllerNode(NODE& node) = 0;
  virtual void RemoveControllerNode(NODE& node) = 0;
  // The list of nodes whose container is updated every frame.
  virtual void RemoveAnimatedNode(NODE& node) = 0;
  // Starts a behaviour on the node (alternate: the second entry).
  virtual void StartBehavior(const COM_INSTANCE& behavior, const COM_INSTANCE& node, bool alternate) = 0;

  static void Install(BEHAVIOR_MANAGER_HOOKS* manager);
  // Null while the manager does not exist.
  static BEHAVIOR_MANAGER_HOOKS* Get();

 protected:
  ~BEHAVIOR_MANAGER_HOOKS() = default;
};

}  // namespace M3D
}  // namespace VYN
