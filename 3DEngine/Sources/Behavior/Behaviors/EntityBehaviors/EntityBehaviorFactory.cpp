/*
 * Finds the blend-shape controller behind a node reference and starts, retargets or removes
 * behaviours on it. Requests to set something go through Locate, then either reuse the behaviour
 * already driving that target or create one and hand it to the controller. Created behaviours are
 * entered in a set of live addresses, and their base destructor takes them out again through a
 * file-level pointer to the factory. RemoveBehavior consults that set before it touches the
 * pointer it is given.
 */
#include "3DEngine/Sources/Behavior/Behaviors/EntityBehaviors/EntityBehaviorFactory.h"

#include "3DEngine/Sources/Behavior/Behaviors/EntityBehaviors/BlendShapeBehaviors.h"
#include "3DEngine/Sources/Behavior/Controllers/EntityControllers/BlendShapeController.h"
#include "3DEngine/Sources/Behavior/Controllers/EntityControllers/EntityControllerFactory.h"
#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

// The live factory; null before its creation and after its destruction at
// exit (behaviours destroyed later have nobody to tell).
ENTITY_BEHAVIOR_FACTORY* s_behaviorFactory = nullptr;

}  // namespace

ENTITY_BEHAVIOR_FACTORY* ENTITY_BEHAVIOR_FACTORY::GetInstance() {
  static ENTITY_BEHAVIOR_FACTORY instance;
  s_behaviorFactory = &instance;
  return &instance;
}

ENTITY_BEHAVIOR_FACTORY::~ENTITY_BEHAVIOR_FACTORY() { s_behaviorFactory = nullptr; }

// Reached from the base destructor, when the derived part is already gone, so the address serves
// as a key and is not dereferenced.
void ENTITY_BEHAVIOR_FACTORY::ForgetBehavior(const ENTITY_BEHAVIOR_ABC* behaviour) {
  if (s_behaviorFactory != nullptr) s_behaviorFactory->m_alive.erase(behaviour);
}

// Compares the address without reading the object, so it can be asked about a behaviour that has
// already been deleted.
bool ENTITY_BEHAVIOR_FACTORY::IsAlive(const ENTITY_BEHAVIOR_ABC* behaviour) const {
  return behaviour != nullptr && m_alive.count(behaviour) != 0;
}

template <typename T>
T* ENTITY_BEHAVIOR_FACTORY::Track(T* behaviour) {
  m_alive.insert(behaviour);
  return behaviour;
}

BLEND_SHAPE_ANIMATION* ENTITY_BEHAVIOR_FACTORY::CreateAnimation(int32_t targetCount, const COM_INSTANCE& anim) {
  return Track(new BLEND_SHAPE_ANIMATION(targetCount, anim));
}

BLEND_SHAPE_BLINK* ENTITY_BEHAVIOR_FACTORY::CreateBlink(int32_t target, float peak, float duration) {
  return Track(new BLEND_SHAPE_BLINK(target, peak, duration));
}

BLEND_SHAPE_PERIODIC_BLINK* ENTITY_BEHAVIOR_FACTORY::CreatePeriodicBlink(int32_t target, float peak, float duration,
                                                                         float minInterval, float randomInterval) {
  return Track(new BLEND_SHAPE_PERIODIC_BLINK(target, peak, duration, minInterval, randomInterval));
}

BLEND_SHAPE_INTERPOLATION* ENTITY_BEHAVIOR_FACTORY::CreateInterpolation(int32_t target, float weight,
                                                                        float duration) {
  return Track(new BLEND_SHAPE_INTERPOLATION(target, weight, duration));
}

// The key picks one of a skeleton's blend shapes; for a node that carries a blend shape directly
// it is ignored.
BLEND_SHAPE_ENTITY* ENTITY_BEHAVIOR_FACTORY::FindBlendShapeOfNode(NODE* node, int32_t key) {
  if (node == nullptr) return nullptr;
  ENTITY_ABC* entity = node->GetEntity();
  if (entity == nullptr) return nullptr;
  const int32_t kind = node->GetEntityType();
  if (kind == KIND_SKELETON) {
    auto* skeleton = dynamic_cast<SKELETON_ENTITY*>(entity);
    return skeleton != nullptr ? skeleton->FindBlendShapeWithKey(key) : nullptr;
  }
  if (kind == KIND_BLEND_SHAPE) return dynamic_cast<BLEND_SHAPE_ENTITY*>(entity);
  return nullptr;
}

BLEND_SHAPE_CONTROLLER* ENTITY_BEHAVIOR_FACTORY::Locate(const COM_INSTANCE& reference, int32_t key,
                                                        BLEND_SHAPE_ENTITY** shapeOut) {
  NODE* node = NODE::From(reference);
  if (node == nullptr) return nullptr;
  BLEND_SHAPE_ENTITY* shape = FindBlendShapeOfNode(node, key);
  // The node itself wins over its children, and the first matching child ends the search;
  // grandchildren are not looked at. node moves to that child so that the controller is requested
  // for the node that carries the shape.
  for (int32_t i = 0; shape == nullptr && i < node->GetChildCount(); ++i) {
    NODE* child = node->GetChild(i);
    shape = FindBlendShapeOfNode(child, key);
    if (shape != nullptr) node = child;
  }
  if (shape == nullptr) return nullptr;
  if (shapeOut != nullptr) *shapeOut = shape;
  return ENTITY_CONTROLLER_FACTORY::GetInstance()->EnsureBlendShapeController(key, node);
}

BLEND_SHAPE_ANIMATION* ENTITY_BEHAVIOR_FACTORY::StartBlendShapeBehavior(const COM_INSTANCE& node,
                                                                        const COM_INSTANCE& anim, bool fade,
                                                                        float fadeDuration, float speed, float start,
                                                                        float end, int32_t repeat, int32_t key) {
  BLEND_SHAPE_ENTITY* shape = nullptr;
  BLEND_SHAPE_CONTROLLER* controller = Locate(node, key, &shape);
  if (controller == nullptr) return nullptr;
  BLEND_SHAPE_ANIMATION* animation = CreateAnimation(shape->GetTargetCount(), anim);
  // The fade copies the controller's current weights, one per target of the shape, so that array
  // must hold at least that many values.
  animation->SetFade(fade, fadeDuration, controller->GetWeights());
  animation->SetSpeed(speed);
  animation->SetStartTime(start);
  // An end outside the clip means its last frame: with 30 frames, 0 and 45 both become 30.
  animation->SetEndTime(end);
  // The behaviour counts the plays left after the first. A repeat of 3 stores 2, so it restarts
  // twice and then finishes; 1 stores 0 and plays once; 0 stores -1, which loops until removed.
  animation->SetRepeat(repeat - 1);
  controller->AddBehaviour(animation);
  return animation;
}

void ENTITY_BEHAVIOR_FACTORY::SetBlendShapeBlink(const COM_INSTANCE& node, int32_t target, float peak, float duration,
                                                 int32_t key) {
  BLEND_SHAPE_CONTROLLER* controller = Locate(node, key);
  if (controller == nullptr) return;
  // Blinks add their value to the weight, so a second one on the same target would stack on the
  // first; the existing one is retargeted instead.
  if (auto* blink = dynamic_cast<BLEND_SHAPE_BLINK*>(controller->FindBlink(target))) {
    blink->Set(target, peak, duration);
    blink->Restart();
    return;
  }
  controller->AddBehaviour(CreateBlink(target, peak, duration));
}

void ENTITY_BEHAVIOR_FACTORY::SetBlendShapePeriodicBlink(const COM_INSTANCE& node, int32_t target, float peak,
                                                         float duration, float minInterval, float randomInterval,
                                                         int32_t key) {
  BLEND_SHAPE_CONTROLLER* controller = Locate(node, key);
  if (controller == nullptr) return;
  if (auto* blink = dynamic_cast<BLEND_SHAPE_PERIODIC_BLINK*>(controller->FindPeriodicBlink(target))) {
    blink->Set(target, peak, duration, minInterval, randomInterval);
    blink->Restart();
    return;
  }
  controller->AddBehaviour(CreatePeriodicBlink(target, peak, duration, minInterval, randomInterval));
}

void ENTITY_BEHAVIOR_FACTORY::SetBlendShapeWeight(const COM_INSTANCE& node, int32_t target, float weight,
                                                  float duration, int32_t key) {
  BLEND_SHAPE_CONTROLLER* controller = Locate(node, key);
  if (controller == nullptr) return;
  // The existing interpolation keeps its value and heads for the new weight from there: at 0.4
  // with goal 1 and duration 2, a step of 0.5 at speed 1 gives 0.4 + 0.6 * 0.5 / 2 = 0.55. Without
  // the restart, a clock already at 5 would be past the new end time and the value would jump to
  // the goal.
  if (auto* interpolation = dynamic_cast<BLEND_SHAPE_INTERPOLATION*>(controller->FindInterpolation(target))) {
    interpolation->SetTargetValue(weight);
    interpolation->SetEndTime(duration);
    interpolation->Restart();
    return;
  }
  controller->AddBehaviour(CreateInterpolation(target, weight, duration));
}

// Answers 0 when no blend shape is found, which a caller can't tell from a weight of 0. Reading
// goes through Locate too, and so through EnsureBlendShapeController.
float ENTITY_BEHAVIOR_FACTORY::GetBlendShapeWeight(const COM_INSTANCE& node, int32_t target, int32_t key) {
  const BLEND_SHAPE_CONTROLLER* controller = Locate(node, key);
  return controller != nullptr ? controller->GetWeight(target) : 0.0f;
}

void ENTITY_BEHAVIOR_FACTORY::RemoveBehavior(const COM_INSTANCE& reference, ENTITY_BEHAVIOR_ABC* behaviour,
                                             int32_t key) {
  if (!IsAlive(behaviour)) return;
  // Must come before Apply: a finished animation hands its last weights to the controller's
  // StartFade instead of writing them as target weights.
  behaviour->SetFinished(true);
  NODE* node = NODE::From(reference);
  // Looks controllers up without Locate, so removal does not go through
  // EnsureBlendShapeController. A child whose shape yields no controller is passed over and the
  // search goes on.
  BLEND_SHAPE_CONTROLLER* controller = ENTITY_CONTROLLER_FACTORY::FindBlendShapeController(node, key);
  for (int32_t i = 0; controller == nullptr && node != nullptr && i < node->GetChildCount(); ++i) {
    NODE* child = node->GetChild(i);
    if (FindBlendShapeOfNode(child, key) != nullptr)
      controller = ENTITY_CONTROLLER_FACTORY::FindBlendShapeController(child, key);
  }
  if (controller != nullptr) behaviour->Apply(controller);
  // Whatever controller lists it (the one found, or another when the key
  // given was not the behaviour's) lets it go before it dies.
  if (ENTITY_CONTROLLER_ABC* owner = behaviour->GetController()) owner->RemoveBehaviour(behaviour);
  // The base destructor also drops the address from the live set, so a second removal with the
  // same pointer returns at the IsAlive test.
  delete behaviour;
}

}  // namespace VYN::M3D
