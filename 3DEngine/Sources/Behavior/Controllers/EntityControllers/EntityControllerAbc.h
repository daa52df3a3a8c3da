#pragma once
// M3D::ENTITY_CONTROLLER_ABC: the entity controller a node carries, with the
// list of behaviours it owns. Animations go to the back of the list, every
// other behaviour to the front, so that in one update the additive
// behaviours come before the animations that overwrite them. The node's
// step after the update unlinks the finished behaviours (not destroyed:
// they return to the code that started them); what is still listed dies
// with the controller. A behaviour is listed at most once, by one
// controller, and knows which one lists it. Main thread only.

#include <cstdint>
#include <list>

#include "3DEngine/Sources/SceneGraph/Node/NodeAnimation.h"

namespace VYN::M3D {

class ENTITY_BEHAVIOR_ABC;

class ENTITY_CONTROLLER_ABC : public ENTITY_CONTROLLER {
 public:
  using BEHAVIOR_LIST = std::list<ENTITY_BEHAVIOR_ABC*>;

  ENTITY_CONTROLLER_ABC() = default;
  ~ENTITY_CONTROLLER_ABC() override;
  ENTITY_CONTROLLER_ABC(const ENTITY_CONTROLLER_ABC&) = delete;
  ENTITY_CONTROLLER_ABC& operator=(const ENTITY_CONTROLLER_ABC&) = delete;

  void Update(float dt) override = 0;
  // Unlinks the finished behaviours.
  void AfterUpdate() override { RemoveFinishedBehaviours(); }

  // Takes ownership. A null behaviour, or one already listed (here or by
  // another controller), is ignored (false).
  bool AddBehaviour(ENTITY_BEHAVIOR_ABC* behaviour);
  // Unlinks the behaviour (not destroyed); false when it is not listed.
  bool RemoveBehaviour(ENTITY_BEHAVIOR_ABC* behaviour);
  void RemoveFinishedBehaviours();
  bool HasNoBehaviours() const { return m_behaviours.empty(); }
  int32_t GetBehaviourCount() const { return static_cast<int32_t>(m_behaviours.size()); }
  const BEHAVIOR_LIST& GetBehaviours() const { return m_behaviours; }

 protected:
  BEHAVIOR_LIST m_behaviours;
};

}  // namespace VYN::M3D
