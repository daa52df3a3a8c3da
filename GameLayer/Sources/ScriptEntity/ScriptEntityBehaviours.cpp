// SCRIPT_ENTITY_ABC's behaviours, the behaviour base and the default of the
// character-motion link.
#include <cmath>

#include "GameLayer/Sources/ScriptEntity/BehaviourUpdateList.h"
#include "GameLayer/Sources/ScriptEntity/EntityMotionLink.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityBehaviorAbc.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::SINT {

namespace {

// Abstract: no construct or destruct callback, no method, no chunk.
KCOM::COMMUNICATOR_DESCRIPTOR s_behaviourDescriptor(VYN_STRING(""), SCRIPT_ENTITY_BEHAVIOR_ABC::CLASS_ID, nullptr,
                                                    static_cast<int32_t>(sizeof(SCRIPT_ENTITY_BEHAVIOR_ABC)), nullptr,
                                                    VYN_STRING(""));

ENTITY_MOTION_LINK s_defaultMotionLink;
// Points at the default from the start, so Get has a link to return before anything is installed.
ENTITY_MOTION_LINK* s_motionLink = &s_defaultMotionLink;

// A run-time object of the communicator class registered under the id.
COM_INSTANCE CreateRegisteredMotionObject(int32_t classId) {
  KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = KCOM::AsCommunicatorDescriptor(KCOM::GetClassIdTableEntry(classId));
  // Three cases give an empty reference: no communicator class under the id, an abstract class,
  // and a class without a construct callback. The behaviour base's own descriptor is of the
  // abstract sort.
  if (descriptor == nullptr || descriptor->IsAbstract() ||
      descriptor->GetMethodCallback(KCOM::METHOD_CONSTRUCT) == nullptr)
    return COM_INSTANCE();
  return COM_INSTANCE(descriptor->CreateInstance());
}

// A behaviour is of this class or of one of the four kinds' classes, whose
// descriptors do not name this class as their parent: each is told by its
// class id.
SCRIPT_ENTITY_BEHAVIOR_ABC* ResolvedBehaviour(const COM_INSTANCE& reference) {
  if (reference.IsNull()) return nullptr;
  KCOM::COMMUNICATOR* object = reference.GetCommunicator(0);
  if (KCOM::IsOfClass(object, SCRIPT_ENTITY_BEHAVIOR_ABC::CLASS_ID))
    return static_cast<SCRIPT_ENTITY_BEHAVIOR_ABC*>(object);
  // Kind 3, for example, is looked up as 4182 + 3 - 1 = 4184. A new kind must extend KIND_VAPOUR
  // as the upper bound and take the next class id, or it will not resolve here.
  for (int32_t kind = SCRIPT_ENTITY_BEHAVIOR_ABC::KIND_COMPUTE_SPEED; kind <= SCRIPT_ENTITY_BEHAVIOR_ABC::KIND_VAPOUR;
       ++kind)
    if (KCOM::IsOfClass(object, SCRIPT_ENTITY_BEHAVIOR_ABC::FIRST_KIND_CLASS_ID + kind - 1))
      return static_cast<SCRIPT_ENTITY_BEHAVIOR_ABC*>(object);
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// ENTITY_MOTION_LINK defaults

ENTITY_MOTION_LINK& ENTITY_MOTION_LINK::Get() { return *s_motionLink; }
void ENTITY_MOTION_LINK::Install(ENTITY_MOTION_LINK* link) {
  // The link is not owned: nothing here deletes it, so it must outlive its installation. Passing
  // null goes back to the default.
  s_motionLink = link != nullptr ? link : &s_defaultMotionLink;
}
COM_INSTANCE ENTITY_MOTION_LINK::CreateHumanMotionKit() {
  return CreateRegisteredMotionObject(SCRIPT_ENTITY_ABC::HUMAN_MOTION_KIT_CLASS_ID);
}
COM_INSTANCE ENTITY_MOTION_LINK::CreateBehaviour(int32_t kind) {
  // The range test matters at the lower end too: kind 0 would give 4181, the id of the abstract
  // base.
  if (kind < SCRIPT_ENTITY_BEHAVIOR_ABC::KIND_COMPUTE_SPEED || kind > SCRIPT_ENTITY_BEHAVIOR_ABC::KIND_VAPOUR)
    return COM_INSTANCE();
  return CreateRegisteredMotionObject(SCRIPT_ENTITY_BEHAVIOR_ABC::FIRST_KIND_CLASS_ID + kind - 1);
}

// ---------------------------------------------------------------------------
// SCRIPT_ENTITY_BEHAVIOR_ABC

SCRIPT_ENTITY_BEHAVIOR_ABC::SCRIPT_ENTITY_BEHAVIOR_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR(descriptor, handle) {}

SCRIPT_ENTITY_BEHAVIOR_ABC::~SCRIPT_ENTITY_BEHAVIOR_ABC() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* SCRIPT_ENTITY_BEHAVIOR_ABC::GetClassDescriptor() { return &s_behaviourDescriptor; }

void SCRIPT_ENTITY_BEHAVIOR_ABC::SetEnabled(bool enabled, SCRIPT_ENTITY_ABC* entity) {
  // OnEnabled runs while the flag is still 0, so IsEnabled answers false inside it. Enabling an
  // enabled behaviour skips this but still goes through the list call below.
  if (enabled && m_enabled == 0) OnEnabled(entity);
  // Stored before the list call: removal depends on whether the entity still has an enabled
  // behaviour, and with the old flag this one would keep the entity on the list.
  m_enabled = enabled ? 1 : 0;
  if (enabled)
    AddToBehaviourUpdateList(entity);
  else
    RemoveFromBehaviourUpdateList(entity, true);
}

void SCRIPT_ENTITY_BEHAVIOR_ABC::WarnOfEntity(const char* operation, const SCRIPT_ENTITY_ABC* entity,
                                              const char* text) {
  // A null entity or one without a handle is logged as 0_0.
  const COM_HANDLE* handle = entity != nullptr ? entity->GetHandle() : nullptr;
  LogWarning("%s : entity %d_%d : %s", operation, handle != nullptr ? handle->GetClassId() : 0,
             handle != nullptr ? handle->GetObjectId() : 0, text);
}

bool SCRIPT_ENTITY_BEHAVIOR_ABC::EnsureHumanMotionKit(SCRIPT_ENTITY_ABC* entity) {
  if (entity == nullptr) return false;
  entity->SetTurnToOrienting(false);
  // Only a missing kit is created. A kit of another class stays in place and the answer is then
  // false, as it is when creation fails.
  if (entity->GetMotionKit().IsNull()) entity->CreateMotionKit();
  return entity->HasHumanMotionKit();
}

// ---------------------------------------------------------------------------
// The entity's behaviours

SCRIPT_ENTITY_BEHAVIOR_ABC* SCRIPT_ENTITY_ABC::GetBehaviour(int32_t kind) {
  // Indexed: resolving a behaviour may load it, which changes nothing here,
  // but the walk stays sound if it does.
  for (size_t i = 0; i < m_behaviours.size(); ++i) {
    // An existing behaviour of the kind is returned first, which keeps the list at one of each.
    // References that do not resolve are passed over but stay in the list.
    SCRIPT_ENTITY_BEHAVIOR_ABC* behaviour = ResolvedBehaviour(m_behaviours[i]);
    if (behaviour != nullptr && behaviour->GetKind() == kind) return behaviour;
  }
  if (kind < SCRIPT_ENTITY_BEHAVIOR_ABC::KIND_COMPUTE_SPEED || kind > SCRIPT_ENTITY_BEHAVIOR_ABC::KIND_VAPOUR)
    return nullptr;
  const COM_INSTANCE created = ENTITY_MOTION_LINK::Get().CreateBehaviour(kind);
  SCRIPT_ENTITY_BEHAVIOR_ABC* behaviour = ResolvedBehaviour(created);
  if (behaviour == nullptr) return nullptr;
  // Added only once it has resolved, and still disabled. The list keeps the reference, and the
  // caller gets a plain pointer. Even queries such as IsTurningTo come through here and so may
  // create the behaviour.
  m_behaviours.push_back(created);
  return behaviour;
}

SCRIPT_ENTITY_BEHAVIOR_ABC* SCRIPT_ENTITY_ABC::GetBehaviourAt(int32_t index) {
  if (index < 0 || index >= GetBehaviourCount()) return nullptr;
  return ResolvedBehaviour(m_behaviours[static_cast<size_t>(index)]);
}

void SCRIPT_ENTITY_ABC::UpdateBehaviours() {
  // Last to first, reading the list again at each step: a behaviour added
  // meanwhile waits for the next frame, and an emptied list ends the walk.
  // The walk lives on this stack: the behaviours let go meanwhile, which it
  // holds, go when it ends (the outermost one), and it reads nothing of the
  // entity once the entity is destroyed.
  BEHAVIOUR_WALK walk;
  // Walks nest when an Update runs this method again: each remembers the one outside it, and the
  // entity points at the innermost.
  walk.outer = m_behaviourWalk;
  m_behaviourWalk = &walk;
  // Three behaviours are visited as 2, 1, 0, and an empty list not at all. The index is local, so
  // the loop test itself does not touch the entity.
  for (size_t i = m_behaviours.size(); i-- > 0;) {
    // Must precede the size test, which reads a member of the entity; the flag lives in the walk
    // on the stack and can still be read.
    if (walk.entityGone) return;
    // If the update at index 2 shrinks the list from three to one, index 1 is skipped and index 0
    // still runs.
    if (i >= m_behaviours.size()) continue;
    SCRIPT_ENTITY_BEHAVIOR_ABC* behaviour = ResolvedBehaviour(m_behaviours[i]);
    if (behaviour != nullptr && behaviour->IsEnabled()) behaviour->Update(this);
  }
  // The last Update may have destroyed the entity with no further pass to notice it, so the flag
  // is tested again before the member is written.
  if (!walk.entityGone) m_behaviourWalk = walk.outer;
}

bool SCRIPT_ENTITY_ABC::HasEnabledBehaviour() {
  for (size_t i = 0; i < m_behaviours.size(); ++i) {
    SCRIPT_ENTITY_BEHAVIOR_ABC* behaviour = ResolvedBehaviour(m_behaviours[i]);
    if (behaviour != nullptr && behaviour->IsEnabled()) return true;
  }
  return false;
}

void SCRIPT_ENTITY_ABC::TurnToEntity(const COM_INSTANCE& entity) {
  SCRIPT_ENTITY_BEHAVIOR_ABC* behaviour = GetBehaviour(SCRIPT_ENTITY_BEHAVIOR_ABC::KIND_TURN_TO);
  if (behaviour == nullptr) return;
  if (!SCRIPT_ENTITY_BEHAVIOR_ABC::EnsureHumanMotionKit(this)) {
    // A turn still running from an earlier request is switched off too, since without a human
    // motion kit it cannot be carried on.
    behaviour->SetEnabled(false, this);
    return;
  }
  // The target is set before enabling, so OnEnabled starts with the new one. If the behaviour is
  // already enabled, only its target changes and OnEnabled is not called again.
  ENTITY_MOTION_LINK::Get().SetTurnToTargetFromEntity(COM_INSTANCE(behaviour), entity);
  behaviour->SetEnabled(true, this);
}

void SCRIPT_ENTITY_ABC::TurnToAddress(const COM_INSTANCE& address) {
  SCRIPT_ENTITY_BEHAVIOR_ABC* behaviour = GetBehaviour(SCRIPT_ENTITY_BEHAVIOR_ABC::KIND_TURN_TO);
  if (behaviour == nullptr) return;
  if (!SCRIPT_ENTITY_BEHAVIOR_ABC::EnsureHumanMotionKit(this)) {
    behaviour->SetEnabled(false, this);
    return;
  }
  ENTITY_MOTION_LINK::Get().SetTurnToTarget(COM_INSTANCE(behaviour), address);
  behaviour->SetEnabled(true, this);
}

void SCRIPT_ENTITY_ABC::GoToAddress(const COM_INSTANCE& address, float speedFactor) {
  SCRIPT_ENTITY_BEHAVIOR_ABC* behaviour = GetBehaviour(SCRIPT_ENTITY_BEHAVIOR_ABC::KIND_GO_TO_ADDRESS);
  if (behaviour == nullptr) return;
  ENTITY_MOTION_LINK& link = ENTITY_MOTION_LINK::Get();
  const COM_INSTANCE reference(behaviour);
  // PrepareGoTo takes the place that EnsureHumanMotionKit has in the turn requests. When it
  // refuses, the address is not stored and any go-to under way is disabled.
  if (!link.PrepareGoTo(reference, COM_INSTANCE(this))) {
    behaviour->SetEnabled(false, this);
    return;
  }
  link.SetGoToTarget(reference, address, speedFactor);
  behaviour->SetEnabled(true, this);
}

void SCRIPT_ENTITY_ABC::StopGoTo() {
  if (HasHumanMotionKit()) {
    SetFlag(SEF_SCRIPT_TIMED_ANIM, false);
    ENTITY_MOTION_LINK::Get().ResetToStand(m_motionKit);
  }
  // Done with or without a human motion kit, so the go-to ends even when there is no kit to bring
  // to a stand.
  if (SCRIPT_ENTITY_BEHAVIOR_ABC* behaviour = GetBehaviour(SCRIPT_ENTITY_BEHAVIOR_ABC::KIND_GO_TO_ADDRESS))
    behaviour->SetEnabled(false, this);
}

void SCRIPT_ENTITY_ABC::StopTurnTo() {
  if (SCRIPT_ENTITY_BEHAVIOR_ABC* behaviour = GetBehaviour(SCRIPT_ENTITY_BEHAVIOR_ABC::KIND_TURN_TO))
    behaviour->SetEnabled(false, this);
  if (HasHumanMotionKit()) {
    SetFlag(SEF_SCRIPT_TIMED_ANIM, false);
    ENTITY_MOTION_LINK::Get().ResetToStand(m_motionKit);
  }
}

bool SCRIPT_ENTITY_ABC::IsTurningTo() {
  SCRIPT_ENTITY_BEHAVIOR_ABC* behaviour = GetBehaviour(SCRIPT_ENTITY_BEHAVIOR_ABC::KIND_TURN_TO);
  return behaviour != nullptr && behaviour->IsEnabled();
}

bool SCRIPT_ENTITY_ABC::IsGoingTo() {
  SCRIPT_ENTITY_BEHAVIOR_ABC* behaviour = GetBehaviour(SCRIPT_ENTITY_BEHAVIOR_ABC::KIND_GO_TO_ADDRESS);
  return behaviour != nullptr && behaviour->IsEnabled();
}

void SCRIPT_ENTITY_ABC::SetComputeSpeed(bool on) {
  if (SCRIPT_ENTITY_BEHAVIOR_ABC* behaviour = GetBehaviour(SCRIPT_ENTITY_BEHAVIOR_ABC::KIND_COMPUTE_SPEED))
    behaviour->SetEnabled(on, this);
}

bool SCRIPT_ENTITY_ABC::IsComputingSpeed() {
  SCRIPT_ENTITY_BEHAVIOR_ABC* behaviour = GetBehaviour(SCRIPT_ENTITY_BEHAVIOR_ABC::KIND_COMPUTE_SPEED);
  return behaviour != nullptr && behaviour->IsEnabled();
}

float SCRIPT_ENTITY_ABC::GetComputedSpeed() {
  const VECTOR v = GetComputedVelocity();
  // The length of the velocity: (3, 4, 0) gives 5. With speed computing off the velocity is zero
  // and so is this.
  return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

VECTOR SCRIPT_ENTITY_ABC::GetComputedVelocity() {
  SCRIPT_ENTITY_BEHAVIOR_ABC* behaviour = GetBehaviour(SCRIPT_ENTITY_BEHAVIOR_ABC::KIND_COMPUTE_SPEED);
  // Zero therefore means either no movement or that computing is off; IsComputingSpeed tells
  // which. Call SetComputeSpeed(true) before relying on the value.
  if (behaviour == nullptr || !behaviour->IsEnabled()) return VECTOR(0.0f, 0.0f, 0.0f);
  return ENTITY_MOTION_LINK::Get().GetVelocity(COM_INSTANCE(behaviour));
}

}  // namespace VYN::SINT
