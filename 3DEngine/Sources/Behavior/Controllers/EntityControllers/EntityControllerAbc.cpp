/*
 * Keeps the ordered list of behaviours that a controller runs and owns while they are listed.
 * Adding links a behaviour to its controller, removing unlinks it without deleting it, and
 * destroying the controller deletes those still listed.
 */
#include "3DEngine/Sources/Behavior/Controllers/EntityControllers/EntityControllerAbc.h"

#include <algorithm>

#include "3DEngine/Sources/Behavior/Behaviors/EntityBehaviors/EntityBehaviorAbc.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/Log.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

ENTITY_CONTROLLER_ABC::~ENTITY_CONTROLLER_ABC() {
  BEHAVIOR_LIST behaviours;
  // Emptied first, so a behaviour's destructor that reaches this controller finds nothing left to
  // unlink.
  behaviours.swap(m_behaviours);
  for (ENTITY_BEHAVIOR_ABC* behaviour : behaviours) {
    if (behaviour == nullptr) continue;
    behaviour->SetController(nullptr);
    delete behaviour;
  }
}

bool ENTITY_CONTROLLER_ABC::AddBehaviour(ENTITY_BEHAVIOR_ABC* behaviour) {
  if (behaviour == nullptr) return false;
  if (std::find(m_behaviours.begin(), m_behaviours.end(), behaviour) != m_behaviours.end()) {
    LogWarning("ENTITY_CONTROLLER : a behaviour already listed is not added again");
    return false;
  }
  // Two owners would each delete it.
  if (behaviour->GetController() != nullptr) {
    LogWarning("ENTITY_CONTROLLER : a behaviour listed by another controller is not added");
    return false;
  }
  // Animations go last because they overwrite weights: adding blink A, animation B, then blink C
  // gives C, A, B.
  if (behaviour->IsAnimation())
    m_behaviours.push_back(behaviour);
  else
    m_behaviours.push_front(behaviour);
  behaviour->SetController(this);
  return true;
}

bool ENTITY_CONTROLLER_ABC::RemoveBehaviour(ENTITY_BEHAVIOR_ABC* behaviour) {
  const auto it = std::find(m_behaviours.begin(), m_behaviours.end(), behaviour);
  if (it == m_behaviours.end()) return false;
  m_behaviours.erase(it);
  behaviour->SetController(nullptr);
  return true;
}

// Finished behaviours are unlinked but not deleted, so pointers held elsewhere stay valid.
void ENTITY_CONTROLLER_ABC::RemoveFinishedBehaviours() {
  m_behaviours.remove_if([](ENTITY_BEHAVIOR_ABC* b) {
    if (b == nullptr) return true;
    if (!b->IsFinished()) return false;
    b->SetController(nullptr);
    return true;
  });
}

}  // namespace VYN::M3D
