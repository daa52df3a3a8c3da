/*
 * Keeps the one list of entities whose behaviours run each frame and gives the script manager a
 * small adapter object through which it walks and clears that list.
 */
#include "GameLayer/Sources/ScriptEntity/BehaviourUpdateList.h"

#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/ScriptManager/GameLayerLists.h"
#include "KernelCore/Sources/Tools/WalkedList.h"

namespace VYN::SINT {

namespace {

// Each entity at most once: it is appended only when not already listed.
KCORE::WALKED_LIST<SCRIPT_ENTITY_ABC>& UpdateList() {
  // Built at first use, so it is ready even for a caller that runs during static initialisation.
  static KCORE::WALKED_LIST<SCRIPT_ENTITY_ABC> list;
  return list;
}

class ENTITY_BEHAVIOUR_UPDATE_LIST final : public ENTITY_BEHAVIOUR_UPDATES {
 public:
  // The SINT:: qualifier picks the free function; the bare name would find this method and call
  // itself without end.
  void UpdateEntityBehaviours() override { SINT::UpdateEntityBehaviours(); }
  void ClearBehaviourUpdateList() override { SINT::ClearBehaviourUpdateList(); }
};

ENTITY_BEHAVIOUR_UPDATE_LIST s_behaviourUpdates;

}  // namespace

void AddToBehaviourUpdateList(SCRIPT_ENTITY_ABC* entity) {
  KCORE::WALKED_LIST<SCRIPT_ENTITY_ABC>& list = UpdateList();
  if (entity != nullptr && !list.Contains(entity)) list.Append(entity);
}

void RemoveFromBehaviourUpdateList(SCRIPT_ENTITY_ABC* entity, bool onlyWhenIdle) {
  if (entity == nullptr) return;
  // An entity with several behaviours stays listed until the last enabled one stops.
  if (onlyWhenIdle && entity->HasEnabledBehaviour()) return;
  UpdateList().RemoveFirst(entity);
}

void UpdateEntityBehaviours() {
  UpdateList().ForEachReverse([](SCRIPT_ENTITY_ABC& entity) { entity.UpdateBehaviours(); });
}

void ClearBehaviourUpdateList() { UpdateList().Clear(); }

int32_t GetBehaviourUpdateListCount() { return UpdateList().GetEntryCount(); }

bool IsInBehaviourUpdateList(const SCRIPT_ENTITY_ABC* entity) { return UpdateList().Contains(entity); }

void InstallBehaviourUpdateList() { ENTITY_BEHAVIOUR_UPDATES::Install(&s_behaviourUpdates); }

void UninstallBehaviourUpdateList() {
  // Only this list's own hook is withdrawn; another one installed since then stays.
  if (ENTITY_BEHAVIOUR_UPDATES::Get() == &s_behaviourUpdates) ENTITY_BEHAVIOUR_UPDATES::Install(nullptr);
}

}  // namespace VYN::SINT
