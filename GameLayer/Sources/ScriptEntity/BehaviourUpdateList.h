#pragma once
// The behaviour-update list: every script entity that has at least one
// enabled behaviour, once each, as plain pointers (the entity's own holders
// keep it alive; an entity leaves the list when it unloads).
//
// UpdateEntityBehaviours walks the entities present when it starts, from the
// last to the first, and runs each one's enabled behaviours. An entity
// removed during the walk is not visited after its removal and costs no
// other entity its turn (its place is emptied, and the list closes up when
// the outermost walk ends); an entity added during the walk waits for the
// next walk. The script manager runs the walk once per frame, after the
// movie sounds and before the worlds, through ENTITY_BEHAVIOUR_UPDATES,
// which InstallBehaviourUpdateList fills. Main thread only.

#include <cstdint>

namespace VYN::SINT {

class SCRIPT_ENTITY_ABC;

// Appends the entity unless it is already listed.
void AddToBehaviourUpdateList(SCRIPT_ENTITY_ABC* entity);
// Removes the entity; with onlyWhenIdle, nothing while one of its
// behaviours is still enabled.
void RemoveFromBehaviourUpdateList(SCRIPT_ENTITY_ABC* entity, bool onlyWhenIdle);
void UpdateEntityBehaviours();
void ClearBehaviourUpdateList();
// The listed entities (emptied places of a running walk not counted).
int32_t GetBehaviourUpdateListCount();
bool IsInBehaviourUpdateList(const SCRIPT_ENTITY_ABC* entity);

// The script manager's hook onto this list (ENTITY_BEHAVIOUR_UPDATES).
void InstallBehaviourUpdateList();
void UninstallBehaviourUpdateList();

}  // namespace VYN::SINT
