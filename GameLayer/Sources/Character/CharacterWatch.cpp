// CHARACTER's watch animation, mixing, blend shapes, vapour, marker and
// dynamic lighting. The watch, mix and vapour objects are character
// motion's, reached through CHARACTER_MOTION_LINK.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "3DEngine/Sources/Behavior/AnimNode/AnimNode.h"
#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeStruct.h"
#include "3DEngine/Sources/Behavior/AnimTimer/AnimTimer.h"
#include "3DEngine/Sources/Behavior/Behaviors/EntityBehaviors/EntityBehaviorFactory.h"
#include "3DEngine/Sources/Behavior/Skeleton.h"
#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "3DEngine/Sources/SceneGraph/Entities/Zone/Zone.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Character/Character.h"
#include "GameLayer/Sources/Character/CharacterMotionLink.h"
#include "GameLayer/Sources/Display/Display.h"
#include "GameLayer/Sources/Motion/AnimAbc.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityBehaviorAbc.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"

namespace VYN::SINT {

namespace {

CHARACTER_MOTION_LINK& CharacterMotion() { return CHARACTER_MOTION_LINK::Get(); }

// A reference counts as loaded when it is not null, its value is a handle address and it has a
// communicator at index 0. The tests run in that order, so GetCommunicator is never called on a
// value that is not a handle.
bool CharacterIsLoaded(const COM_INSTANCE& reference) {
  return !reference.IsNull() && COM_HANDLE::IsHandleAddress(reference.GetHandle()) &&
         reference.GetCommunicator(0) != nullptr;
}

// The run-time anim node of an animation node reference, or null.
M3D::ANIM_NODE_STRUCT* CharacterRunTimeNode(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return M3D::ANIM_NODE::GetAnimNodeStruct(&reference);
}

ANIM_ABC* CharacterAnimation(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return dynamic_cast<ANIM_ABC*>(reference.GetCommunicator(0));
}

// The node a marker model designates: a script entity's node, or a node.
M3D::NODE* CharacterMarkerModel(const COM_INSTANCE& model) {
  if (!CharacterIsLoaded(model)) return nullptr;
  if (SCRIPT_ENTITY_ABC* entity = SCRIPT_ENTITY_ABC::From(model)) return entity->GetNode();
  return M3D::NODE::From(model);
}

// The zone entity of the node's zone father, or null.
M3D::ZONE* CharacterZoneAbove(M3D::NODE& node) {
  M3D::NODE* zoneNode = node.FindZoneFatherNode();
  return zoneNode != nullptr ? dynamic_cast<M3D::ZONE*>(zoneNode->GetEntity()) : nullptr;
}

// The behaviour's own reference among the entity's behaviour slots.
COM_INSTANCE CharacterBehaviourReference(SCRIPT_ENTITY_ABC& entity, const SCRIPT_ENTITY_BEHAVIOR_ABC* behaviour) {
  // The motion link takes references while GetBehaviour gives a pointer, so the slots are searched
  // for that pointer. An empty result tells the vapour methods to do nothing.
  for (int32_t i = 0; i < entity.GetBehaviourCount(); ++i)
    if (entity.GetBehaviourAt(i) == behaviour) return entity.GetBehaviourSlot(i);
  return COM_INSTANCE();
}

}  // namespace

// ---------------------------------------------------------------------------
// Watch

void CHARACTER::PrepareWatch() {
  m_watchPrepared = 1;
  m_watchAnimation = CharacterMotion().CreateWatch();
  if (m_watchAnimation.IsNull()) return;
  // The watch is started on the character's node before its state is touched. The state goes on
  // and straight off again, so the last state a new watch receives here is off, until
  // SetWatchState turns it on.
  CharacterMotion().StartWatch(m_watchAnimation, GetNodeHandle());
  CharacterMotion().SetWatchState(m_watchAnimation, true, false);
  CharacterMotion().SetWatchState(m_watchAnimation, false, false);
}

COM_INSTANCE CHARACTER::GetWatchAnimation() {
  // A stopped watch is let go and made again, once: a watch that answers
  // stopped as soon as it is made does not send the access round for ever.
  if (!m_watchAnimation.IsNull() && CharacterMotion().IsWatchStopped(m_watchAnimation)) m_watchAnimation.Clear();
  if (m_watchAnimation.IsNull()) PrepareWatch();
  return m_watchAnimation;
}

void CHARACTER::SetWatchTarget(const COM_INSTANCE& target, int32_t parameter) {
  // Giving a target makes a watch when there is none; the state, angle and rotation setters below
  // leave a character without a watch alone.
  const COM_INSTANCE watch = GetWatchAnimation();
  if (!watch.IsNull()) CharacterMotion().SetWatchTarget(watch, target, parameter);
}

void CHARACTER::SetWatchTargetPosition(const POINT3D& point) {
  const COM_INSTANCE watch = GetWatchAnimation();
  if (!watch.IsNull()) CharacterMotion().SetWatchTargetPosition(watch, point);
}

void CHARACTER::SetWatchState(bool state, bool parameter) {
  if (m_watchAnimation.IsNull()) return;
  if (m_watchPrepared == 0) PrepareWatch();
  if (!m_watchAnimation.IsNull()) CharacterMotion().SetWatchState(m_watchAnimation, state, parameter);
}

void CHARACTER::SetWatchAngles(int32_t channel, const VECTOR& angles) {
  if (!m_watchAnimation.IsNull()) CharacterMotion().SetWatchAngles(m_watchAnimation, channel, angles);
}

void CHARACTER::SetWatchRotation(int32_t channel, const VECTOR& rotation) {
  if (!m_watchAnimation.IsNull()) CharacterMotion().SetWatchRotation(m_watchAnimation, channel, rotation);
}

void CHARACTER::ResetWatchAnimation() {
  if (!m_watchAnimation.IsNull()) CharacterMotion().ClearWatchTarget(m_watchAnimation);
}

void CHARACTER::StopWatch() {
  // The flag is lowered even when there is no watch, which also undoes a PrepareWatch that got
  // none. The link is told to stop before Clear, as it needs the reference; the next
  // SetWatchTarget then makes a new watch.
  m_watchPrepared = 0;
  if (m_watchAnimation.IsNull()) return;
  CharacterMotion().StopWatch(m_watchAnimation);
  m_watchAnimation.Clear();
}

// ---------------------------------------------------------------------------
// Mixing

void CHARACTER::SetAnimationMixing(bool enable, bool second) {
  M3D::NODE* node = GetNode();
  if (node == nullptr) return;
  node->ForwardToAnimationContainer(enable ? 1 : 0, second ? 1 : 0);
  m_mixingEnabled = enable ? 1 : 0;
  // Enabling keeps the current mix node. Disabling stops its run-time node and only then clears
  // the reference, since the run-time node is found through it.
  if (enable) return;
  if (M3D::ANIM_NODE_STRUCT* run = CharacterRunTimeNode(m_mixAnimationNode)) run->Stop();
  m_mixAnimationNode.Clear();
}

void CHARACTER::StopMixing() {
  // SetAnimationMixing clears the mix node itself when it can, but it is skipped while mixing is
  // off and returns early without a node, so the reference is cleared here in every case.
  if (m_mixingEnabled == 1) SetAnimationMixing(false, false);
  m_mixAnimationNode.Clear();
}

// Starts the animation and each one linked after it on the character's
// node between the bone limits; wholeBody marks each run-time node as the
// whole body's.
static void CharacterPlayMixChain(CHARACTER& character, ANIM_ABC* animation, int32_t boneA, int32_t boneB, bool scriptTimed,
                         bool wholeBody, COM_INSTANCE& mixNode) {
  M3D::NODE* node = character.GetNode();
  if (node == nullptr) return;
  const COM_INSTANCE& nodeReference = character.GetNodeHandle();
  // A chain that loops back on itself is walked once.
  std::vector<const ANIM_ABC*> seen;
  // A chain A, B, A plays A and B and ends at the second A, which is already in the list.
  for (ANIM_ABC* link = animation; link != nullptr; link = link->GetAnimObject()) {
    if (std::find(seen.begin(), seen.end(), link) != seen.end()) break;
    seen.push_back(link);
    COM_INSTANCE player;
    link->Start(player);
    if (M3D::ANIM_NODE_STRUCT* run = CharacterRunTimeNode(player)) {
      run->GetStatus().Set(M3D::ANIM_STATUS::SCRIPT_400, scriptTimed);
      if (wholeBody) run->GetStatus().Set(M3D::ANIM_STATUS::INTERRUPT, true);
    }
    node->AddToAnimationContainer(player);
    const COM_INSTANCE self(link->GetHandle());
    // The limits go on the animation's own reference, not on the player, and are in place before
    // ApplyMixToPlayer is called with that same reference.
    CharacterMotion().SetMixBoneLimits(self, boneA, boneB);
    CharacterMotion().ApplyMixToPlayer(self, nodeReference);
    // Each pass overwrites the reference: after a chain of three animations it names the third
    // player, and that is the one SetMixAnimationTime, IsMixAnimationActive and SetAnimationMixing
    // act on.
    mixNode = player;
  }
}

void CHARACTER::PlayMixAnimationOnSlots(const COM_INSTANCE& animation, int32_t slotA, int32_t slotB,
                                        bool scriptTimed) {
  // Both partial variants leave a mix that is already playing alone: the new players are added to
  // the node's container, and m_mixAnimationNode moves on to the last of them. Slots are turned
  // into bones here, so the chain code knows bones only.
  ANIM_ABC* head = CharacterAnimation(animation);
  if (head == nullptr || GetNode() == nullptr) return;
  CharacterPlayMixChain(*this, head, GetSlotBone(slotA), GetSlotBone(slotB), scriptTimed, false, m_mixAnimationNode);
}

void CHARACTER::PlayMixAnimationOnBones(const COM_INSTANCE& animation, int32_t boneA, int32_t boneB,
                                        bool scriptTimed) {
  ANIM_ABC* head = CharacterAnimation(animation);
  if (head == nullptr || GetNode() == nullptr) return;
  CharacterPlayMixChain(*this, head, boneA, boneB, scriptTimed, false, m_mixAnimationNode);
}

void CHARACTER::PlayFullMixAnimation(const COM_INSTANCE& animation, bool scriptTimed) {
  ANIM_ABC* head = CharacterAnimation(animation);
  if (head == nullptr || GetNode() == nullptr) return;
  // Stopping comes after the checks, so a reference that is no animation leaves the current mix
  // untouched. If mixing was enabled this also switches it off, so a full mix starts with
  // m_mixingEnabled at 0; -1 is given for both bone limits.
  StopMixing();
  CharacterPlayMixChain(*this, head, -1, -1, scriptTimed, true, m_mixAnimationNode);
}

void CHARACTER::SetMixAnimationTime(float time) {
  if (GetCurrentAnimNode().IsNull()) return;
  if (M3D::ANIM_NODE_STRUCT* run = CharacterRunTimeNode(m_mixAnimationNode)) run->GetTime().SetCurrent(time);
}

bool CHARACTER::IsMixAnimationActive() {
  // A mix counts as active only beside a current anim node: without one the answer is false even
  // if the mix's run-time node has not ended.
  if (GetCurrentAnimNode().IsNull()) return false;
  const M3D::ANIM_NODE_STRUCT* run = CharacterRunTimeNode(m_mixAnimationNode);
  return run != nullptr && !run->IsEnded();
}

// ---------------------------------------------------------------------------
// Blend shapes (in world only)

void CHARACTER::SetBlendShapeWeight(int32_t channel, float weight, float time, int32_t key) {
  // Outside the world the request is lost rather than stored, and the same goes for the script
  // variants, which end here.
  if (!IsInWorld()) return;
  M3D::ENTITY_BEHAVIOR_FACTORY::GetInstance()->SetBlendShapeWeight(GetNodeHandle(), channel, weight, time, key);
}

void CHARACTER::ScriptSetBlendShapeWeight(int32_t channel, float weight, float frames) {
  ScriptSetBlendShapeWeightForKey(channel, weight, frames, 0);
}

void CHARACTER::ScriptSetBlendShapeWeightForKey(int32_t channel, float weight, float frames, int32_t key) {
  // Scripts count in frames and the factory gets seconds: with frames equal to twice
  // FRAMES_PER_SECOND the time passed is 2.
  SetBlendShapeWeight(channel, weight, frames / FRAMES_PER_SECOND, key);
}

void CHARACTER::SetBlendShapeBlink(int32_t channel, float a, float b) {
  if (!IsInWorld()) return;
  M3D::ENTITY_BEHAVIOR_FACTORY::GetInstance()->SetBlendShapeBlink(GetNodeHandle(), channel, a, b, 0);
}

void CHARACTER::SetBlendShapePeriodicBlink(int32_t channel, float a, float b, float c, float d) {
  if (!IsInWorld()) return;
  M3D::ENTITY_BEHAVIOR_FACTORY::GetInstance()->SetBlendShapePeriodicBlink(GetNodeHandle(), channel, a, b, c, d, 0);
}

void CHARACTER::ResetBlendShapes(int32_t key) {
  if (!IsInWorld()) return;
  M3D::SKELETON* skeleton = GetSkeleton();
  // The skeleton is asked first because the factory sets one channel at a time and the shape's
  // target count says how many there are. A count of 3 sends weight 0 over time 0 to channels 0, 1
  // and 2, under the same key.
  M3D::BLEND_SHAPE_ENTITY* shape = skeleton != nullptr ? skeleton->FindBlendShapeWithKey(key) : nullptr;
  if (shape == nullptr) return;
  M3D::ENTITY_BEHAVIOR_FACTORY* factory = M3D::ENTITY_BEHAVIOR_FACTORY::GetInstance();
  const int32_t count = shape->GetTargetCount();
  for (int32_t i = 0; i < count; ++i) factory->SetBlendShapeWeight(GetNodeHandle(), i, 0.0f, 0.0f, key);
}

// ---------------------------------------------------------------------------
// Vapour

void CHARACTER::EnableVapour(bool on) {
  const COM_INSTANCE vapour = CharacterBehaviourReference(*this, GetBehaviour(VAPOUR_BEHAVIOUR_KIND));
  if (vapour.IsNull()) return;
  const COM_INSTANCE self(GetHandle());
  if (on) {
    // The offset is sent before each activation, so the vapour is activated with the current
    // m_vapourOffset.
    CharacterMotion().SetVapourOffset(vapour, m_vapourOffset);
    CharacterMotion().ActivateVapour(vapour, self);
  } else {
    CharacterMotion().DeactivateVapour(vapour, self);
  }
}

void CHARACTER::SetVapourEmitter(const COM_INSTANCE& emitter) {
  const COM_INSTANCE vapour = CharacterBehaviourReference(*this, GetBehaviour(VAPOUR_BEHAVIOUR_KIND));
  if (!vapour.IsNull()) CharacterMotion().SetVapourEmitter(vapour, emitter);
}

void CHARACTER::SetVapourParameters(float a, float b) {
  const COM_INSTANCE vapour = CharacterBehaviourReference(*this, GetBehaviour(VAPOUR_BEHAVIOUR_KIND));
  if (!vapour.IsNull()) CharacterMotion().SetVapourParameters(vapour, a, b);
}

// ---------------------------------------------------------------------------
// Dynamic lighting and the marker

// The skeleton's dynamic-light switch and the zone's dynamic nodes follow
// the value; the flag and the saved state are the callers'.
static void CharacterApplyDynamicLighting(CHARACTER& character, bool on) {
  if (M3D::SKELETON* skeleton = character.GetSkeleton()) skeleton->SetDynamicLightSwitch(on);
  M3D::NODE* node = character.GetLoadedNode();
  if (node == nullptr) return;
  if (M3D::ZONE* zone = CharacterZoneAbove(*node)) {
    if (on)
      zone->AddDynamicNode(node);
    else
      zone->RemoveDynamicNode(node);
  }
}

void CHARACTER::SetDynamicLit(bool on) {
  SetFlag(SEF_DYNAMIC_LIT, on);
  // Saving the value as well lets a change made while the marker is shown last: ShowMarker(false)
  // restores the lighting from m_savedDynamicLit.
  m_savedDynamicLit = on ? 1 : 0;
  CharacterApplyDynamicLighting(*this, on);
}

void CHARACTER::EnsureMarkerNode() {
  // A character with a loaded marker entity has its own model, cloned by SetMarkerEntity, which
  // the display's template must not overwrite.
  if (CharacterIsLoaded(m_markerEntity)) return;
  DISPLAY* display = DISPLAY::GetInstancePointer();
  M3D::NODE* model = display != nullptr ? CharacterMarkerModel(display->GetCharacterTemplate()) : nullptr;
  if (model == nullptr) return;
  if (m_markerNode.IsNull()) m_markerNode = COM_INSTANCE(M3D::NODE::GetClassDescriptor()->CreateInstance());
  if (M3D::NODE* marker = M3D::NODE::From(m_markerNode)) model->CloneInto(*marker);
}

void CHARACTER::ShowMarker(bool on) {
  M3D::NODE* node = GetNode();
  M3D::NODE* marker = m_markerNode.IsNull() ? nullptr : M3D::NODE::From(m_markerNode);
  if (!on) {
    SetFlag(SEF_MARKER_SHOWN, false);
    SetFlag(SEF_DYNAMIC_LIT, m_savedDynamicLit != 0);
    CharacterApplyDynamicLighting(*this, m_savedDynamicLit != 0);
    if (marker != nullptr && node != nullptr) marker->DetachFromFather();
    return;
  }
  // Only the first showing saves the lighting. A lit character saves 1 and then has its flag
  // cleared; a second showing that saved again would store 0, and hiding the marker would leave
  // the character unlit.
  if (!HasFlag(SEF_MARKER_SHOWN)) m_savedDynamicLit = HasFlag(SEF_DYNAMIC_LIT) ? 1 : 0;
  SetFlag(SEF_MARKER_SHOWN, true);
  SetFlag(SEF_DYNAMIC_LIT, false);
  CharacterApplyDynamicLighting(*this, false);
  EnsureMarkerNode();
  // Looked up again, because EnsureMarkerNode may have made the node since the first look. The
  // lighting is already changed when a missing marker or node ends the method here.
  marker = m_markerNode.IsNull() ? nullptr : M3D::NODE::From(m_markerNode);
  if (marker == nullptr || node == nullptr) return;

  // Placed from its model at every showing: the model's own place raised by
  // the height and pushed forward, relative to the character's node (a
  // re-show never adds to an earlier offset).
  const bool ownModel = CharacterIsLoaded(m_markerEntity);
  DISPLAY* display = DISPLAY::GetInstancePointer();
  M3D::NODE* model = CharacterMarkerModel(ownModel ? m_markerEntity : (display != nullptr ? display->GetCharacterTemplate()
                                                                                      : COM_INSTANCE()));
  // The height follows the same choice as the model: the character's own m_markerHeight for its
  // own marker, the display's offset for the template, 0 without a display.
  const float height = ownModel ? m_markerHeight : (display != nullptr ? display->GetCharacterOffset() : 0.0f);
  VECTOR place(0.0f, 0.0f, 0.0f);
  if (model != nullptr)
    place = model->GetGlobalPosition();
  else
    marker->GetLocalMatrix().GetTranslation(place);
  place.y += height;
  place.z += MARKER_DEPTH;
  if (marker->GetFatherNode() != nullptr) marker->DetachFromFather();
  marker->SetLocalPosition(place);
  node->AttachChild(m_markerNode, false);
}

void CHARACTER::SetMarkerEntity(const COM_INSTANCE& entity) {
  m_markerEntity = entity;
  if (M3D::NODE* model = CharacterMarkerModel(entity)) {
    if (m_markerNode.IsNull()) m_markerNode = COM_INSTANCE(M3D::NODE::GetClassDescriptor()->CreateInstance());
    M3D::NODE* marker = M3D::NODE::From(m_markerNode);
    if (marker != nullptr) {
      // Cloning copies matrices: the node comes off the character first.
      if (marker->GetFatherNode() != nullptr) marker->DetachFromFather();
      model->CloneInto(*marker);
    }
    // Passing the flag's present value keeps the marker shown or hidden as it was, while a shown
    // one is placed again from the new model.
    ShowMarker(HasFlag(SEF_MARKER_SHOWN));
    return;
  }
  ShowMarker(HasFlag(SEF_MARKER_SHOWN));
  // The character lets its marker node go: one still attached is taken off
  // first, so that no node is left on the character that nothing refers to.
  if (M3D::NODE* marker = m_markerNode.IsNull() ? nullptr : M3D::NODE::From(m_markerNode))
    if (marker->GetFatherNode() != nullptr) marker->DetachFromFather();
  m_markerNode.Clear();
}

void CHARACTER::SetMarkerHeight(float height) {
  m_markerHeight = height;
  // A shown marker is placed again at once. The new height counts only with a loaded marker
  // entity, as the template uses the display's offset; a hidden marker stays hidden.
  ShowMarker(HasFlag(SEF_MARKER_SHOWN));
}

}  // namespace VYN::SINT
