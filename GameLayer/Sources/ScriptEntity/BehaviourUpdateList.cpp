#include "GameLayer/Sources/ScriptEntity/BehaviourUpdateList.h"

#include <algorithm>
#include <vector>

#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/ScriptManager/GameLayerLists.h"

namespace VYN::SINT {

namespace {

struct BEHAVIOUR_UPDATE_LIST {
  std::vector<SCRIPT_ENTITY_ABC*> entities;
  // Walks in progress; while above 0, removals empty their place.
  int32_t walking = 0;
  bool holes = false;
};

BEHAVIOUR_UPDATE_LIST& UpdateList() {
  static BEHAVIOUR_UPDATE_LIST list;
  return list;
}

void CloseUpUpdateList(BEHAVIOUR_UPDATE_LIST& list) {
  if (list.walking > 0 || !list.holes) return;
  list.entities.erase(std::remove(list.entities.begin(), list.entities.end(), nullptr), list.entities.end());
  list.holes = false;
}

class ENTITY_BEHAVIOUR_UPDATE_LIST final : public ENTITY_BEHAVIOUR_UPDATES {
 public:
  void UpdateEntityBehaviours() override { SINT::UpdateEntityBehaviours(); }
  void ClearBehaviourUpdateList() override { SINT::ClearBehaviourUpdateList(); }
};

ENTITY_BEHAVIOUR_UPDATE_LIST s_behaviourUpdates;

}  // namespace

void AddToBehaviourUpdateList(SCRIPT_ENTITY_ABC* entity) {
  if (entity == nullptr) return;
  BEHAVIOUR_UPDATE_LIST& list = UpdateList();
  if (std::find(list.entities.begin(), list.entities.end(), entity) != list.entities.end()) return;
  list.entities.push_back(entity);
}

void RemoveFromBehaviourUpdateList(SCRIPT_ENTITY_ABC* entity, bool onlyWhenIdle) {
  if (entity == nullptr) return;
  if (onlyWhenIdle && entity->HasEnabledBehaviour()) return;
  BEHAVIOUR_UPDATE_LIST& list = UpdateList();
  if (list.walking > 0) {
    for (SCRIPT_ENTITY_ABC*& slot : list.entities)
      if (slot == entity) {
        slot = nullptr;
        list.holes = true;
      }
    return;
  }
  list.entities.erase(std::remove(list.entities.begin(), list.entities.end(), entity), list.entities.end());
}

void UpdateEntityBehaviours() {
  BEHAVIOUR_UPDATE_LIST& list = UpdateList();
  ++list.walking;
  // Entities appended meanwhile lie past the starting count and wait.
  for (size_t i = list.entities.size(); i-- > 0;) {
    if (i >= list.entities.size()) continue;
    if (SCRIPT_ENTITY_ABC* entity = list.entities[i]) entity->UpdateBehaviours();
  }
  --list.walking;
  CloseUpUpdateList(list);
}

void ClearBehaviourUpdateList() {
  BEHAVIOUR_UPDATE_LIST& list = UpdateList();
  if (list.walking > 0) {
    std::fill(list.entities.begin(), list.entities.end(), nullptr);
    list.holes = !list.entities.empty();
    return;
  }
  list.entities.clear();
  list.holes = false;
}

int32_t GetBehaviourUpdateListCount() {
  const BEHAVIOUR_UPDATE_LIST& list = UpdateList();
  return static_cast<int32_t>(list.entities.size() -
                              static_cast<size_t>(std::count(list.entities.begin(), list.entities.end(), nullptr)));
}

bool IsInBehaviourUpdateList(const SCRIPT_ENTITY_ABC* entity) {
  const BEHAVIOUR_UPDATE_LIST& list = UpdateList();
  return entity != nullptr && std::find(list.entities.begin(), list.entities.end(), entity) != list.entities.end();
}

void InstallBehaviourUpdateList() { ENTITY_BEHAVIOUR_UPDATES::Install(&s_behaviourUpdates); }

void UninstallBehaviourUpdateList() {
  if (ENTITY_BEHAVIOUR_UPDATES::Get() == &s_behaviourUpdates) ENTITY_BEHAVIOUR_UPDATES::Install(nullptr);
}

}  // namespace VYN::SINT
