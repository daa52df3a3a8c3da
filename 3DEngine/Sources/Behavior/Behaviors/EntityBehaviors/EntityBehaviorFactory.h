#pragma once
// ENTITY_BEHAVIOR_FACTORY: the one entry point through which the game layer
// starts, retargets, reads and stops the blend-shape behaviours of a node.
// Every operation first locates the blend shape with the key: on the node
// itself (its own blend-shape entity whatever the key, or its skeleton's
// skin shape with that key), else on the first of its own children that has
// one, which then stands for the node. It makes sure that node has a
// blend-shape controller for the key, then creates or updates the behaviour.
// When no blend shape is found, an operation does nothing (null, or 0).
//
// The factory keeps the set of the behaviours it handed out that are still
// alive: a behaviour's destruction (by its controller going, or by
// RemoveBehavior) takes it out. RemoveBehavior ignores a behaviour that is
// not in the set, so a pointer kept by the game layer after its controller
// went is harmless. Main thread only.

#include <cstdint>
#include <unordered_set>

namespace VYN {
class COM_INSTANCE;
namespace M3D {

class BLEND_SHAPE_ANIMATION;
class BLEND_SHAPE_BLINK;
class BLEND_SHAPE_CONTROLLER;
class BLEND_SHAPE_ENTITY;
class BLEND_SHAPE_INTERPOLATION;
class BLEND_SHAPE_PERIODIC_BLINK;
class ENTITY_BEHAVIOR_ABC;
class NODE;

class ENTITY_BEHAVIOR_FACTORY {
 public:
  // Created on first use.
  static ENTITY_BEHAVIOR_FACTORY* GetInstance();

  // The node's blend shape for the key: its skeleton's skin shape with that
  // key, or its own blend-shape entity; null otherwise.
  static BLEND_SHAPE_ENTITY* FindBlendShapeOfNode(NODE* node, int32_t key);

  // An animation over anim (class 2031 or 2099) for the blend shape's
  // targets: fade from the controller's current weights, speed, start and
  // end frames, played repeat times (0: for ever). The caller keeps the
  // pointer to poll IsFinished and to end it through RemoveBehavior.
  BLEND_SHAPE_ANIMATION* StartBlendShapeBehavior(const COM_INSTANCE& node, const COM_INSTANCE& anim, bool fade,
                                                 float fadeDuration, float speed, float start, float end,
                                                 int32_t repeat, int32_t key);
  // Retargets and restarts the node's blink (periodic blink) on target, or
  // adds a new one.
  void SetBlendShapeBlink(const COM_INSTANCE& node, int32_t target, float peak, float duration, int32_t key);
  void SetBlendShapePeriodicBlink(const COM_INSTANCE& node, int32_t target, float peak, float duration,
                                  float minInterval, float randomInterval, int32_t key);
  // Moves target's weight to weight by duration, on from its current value
  // when an interpolation of target runs already.
  void SetBlendShapeWeight(const COM_INSTANCE& node, int32_t target, float weight, float duration, int32_t key);
  // The controller's weight of target; 0 outside its targets or when nothing
  // is found.
  float GetBlendShapeWeight(const COM_INSTANCE& node, int32_t target, int32_t key);
  // Ends a behaviour handed out here: marks it finished, lets it apply itself
  // once more to the node's controller for the key (so that an animation
  // starts the controller's fade), unlinks it from the controller that lists
  // it and destroys it. Nothing for null or for a behaviour no longer alive.
  void RemoveBehavior(const COM_INSTANCE& node, ENTITY_BEHAVIOR_ABC* behaviour, int32_t key);

  BLEND_SHAPE_ANIMATION* CreateAnimation(int32_t targetCount, const COM_INSTANCE& anim);
  BLEND_SHAPE_BLINK* CreateBlink(int32_t target, float peak, float duration);
  BLEND_SHAPE_PERIODIC_BLINK* CreatePeriodicBlink(int32_t target, float peak, float duration, float minInterval,
                                                  float randomInterval);
  BLEND_SHAPE_INTERPOLATION* CreateInterpolation(int32_t target, float weight, float duration);

  // Whether the behaviour was handed out here and is not destroyed yet.
  bool IsAlive(const ENTITY_BEHAVIOR_ABC* behaviour) const;
  // Called by every behaviour as it is destroyed.
  static void ForgetBehavior(const ENTITY_BEHAVIOR_ABC* behaviour);

 private:
  ENTITY_BEHAVIOR_FACTORY() = default;
  ~ENTITY_BEHAVIOR_FACTORY();
  ENTITY_BEHAVIOR_FACTORY(const ENTITY_BEHAVIOR_FACTORY&) = delete;
  ENTITY_BEHAVIOR_FACTORY& operator=(const ENTITY_BEHAVIOR_FACTORY&) = delete;

  // The node (or child) carrying the blend shape for the key, with its
  // controller made when needed; null when none is found.
  BLEND_SHAPE_CONTROLLER* Locate(const COM_INSTANCE& node, int32_t key, BLEND_SHAPE_ENTITY** shape = nullptr);
  template <typename T>
  T* Track(T* behaviour);

  std::unordered_set<const ENTITY_BEHAVIOR_ABC*> m_alive;
};

}  // namespace M3D
}  // namespace VYN
