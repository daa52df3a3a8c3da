// SCRIPT_ENTITY_ABC's animation, blend-shape, motion-kit, locomotion and
// attitude operations, and placement by address.
//
// The run-time anim node as these operations see it: its pause is the time
// line's frozen flag (Freeze, Unfreeze), its speed the time line's speed,
// its blend length the duration of its blend-in timer, its script-visible
// byte status bit 0x400 (which nothing in the animation subsystem reads),
// and a node "continues" into its next node once its own play has ended
// (IsEnded) while a next node is queued behind it.
#include <vector>

#include "3DEngine/Sources/Behavior/AnimNode/AnimNode.h"
#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeStruct.h"
#include "3DEngine/Sources/Behavior/Behaviors/EntityBehaviors/EntityBehaviorAbc.h"
#include "3DEngine/Sources/Behavior/Behaviors/EntityBehaviors/BlendShapeBehaviors.h"
#include "3DEngine/Sources/Behavior/Behaviors/EntityBehaviors/EntityBehaviorFactory.h"
#include "3DEngine/Sources/Behavior/HipsAnim/HipsAnim.h"
#include "3DEngine/Sources/Collision/CollisionManager.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshServices.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Motion/AnimAbc.h"
#include "GameLayer/Sources/ScriptEntity/EntityMotionLink.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::SINT {

namespace {

// Motion attitude codes.
constexpr int32_t ENTITY_ATTITUDE_STAND = 1;
constexpr int32_t ENTITY_ATTITUDE_START_WALK = 2;
constexpr int32_t ENTITY_ATTITUDE_WALK = 3;
constexpr int32_t ENTITY_ATTITUDE_STOP_WALK = 4;
constexpr int32_t ENTITY_ATTITUDE_START_RUN = 5;
constexpr int32_t ENTITY_ATTITUDE_RUN = 6;
constexpr int32_t ENTITY_ATTITUDE_STOP_RUN = 7;
constexpr int32_t ENTITY_ATTITUDE_WALK_TURN = 10;
constexpr int32_t ENTITY_ATTITUDE_ORIENT = 11;
constexpr int32_t ENTITY_ATTITUDE_RUN_TURN = 13;
constexpr int32_t ENTITY_ATTITUDE_STAND_ATTITUDE = 14;
constexpr int32_t ENTITY_ATTITUDE_WALK_BACKWARD = 15;
constexpr int32_t ENTITY_ATTITUDE_FIRST_STAIRS = 16;
constexpr int32_t ENTITY_ATTITUDE_ORIENT_STAIRS = 22;

constexpr int32_t ENTITY_MOTION_KIT_CLASS_ID = 4059;
constexpr int32_t ENTITY_ADDRESS_CLASS_ID = 4072;

// The script-visible byte of a run-time anim node.
constexpr uint32_t ENTITY_SCRIPT_VISIBLE_BIT = M3D::ANIM_STATUS::SCRIPT_400;

// Gives null for an empty reference, for a handle value that is not a handle address and for an
// object of another class, so callers need a single test. The two handle tests come before
// GetCommunicator, which must not be asked for anything else.
ANIM_ABC* EntityAnimationOf(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<ANIM_ABC>(reference.GetCommunicator(0));
}

M3D::ANIM_NODE_STRUCT* EntityRunTimeNodeOf(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return M3D::ANIM_NODE::GetAnimNodeStruct(&reference);
}

ENTITY_MOTION_LINK& EntityMotion() { return ENTITY_MOTION_LINK::Get(); }

}  // namespace

// ---------------------------------------------------------------- the link's classes

bool ENTITY_MOTION_LINK::IsMotionKit(const COM_INSTANCE& object) {
  // Two classes count as a motion kit here, while IsHumanMotionKit accepts just the second. The
  // locomotion and attitude calls below use that narrower test, so a kit of class 4059 passes here
  // and is still refused there.
  return IsReferenceOfClass(object, ENTITY_MOTION_KIT_CLASS_ID) ||
         IsReferenceOfClass(object, SCRIPT_ENTITY_ABC::HUMAN_MOTION_KIT_CLASS_ID);
}
bool ENTITY_MOTION_LINK::IsHumanMotionKit(const COM_INSTANCE& object) {
  return IsReferenceOfClass(object, SCRIPT_ENTITY_ABC::HUMAN_MOTION_KIT_CLASS_ID);
}
bool ENTITY_MOTION_LINK::IsMotionKitData(const COM_INSTANCE& object) {
  return IsReferenceOfClass(object, SCRIPT_ENTITY_ABC::MOTION_KIT_DATA_CLASS_ID);
}
bool ENTITY_MOTION_LINK::IsAddress(const COM_INSTANCE& object) {
  return IsReferenceOfClass(object, ENTITY_ADDRESS_CLASS_ID);
}

// ---------------------------------------------------------------- animation

void SCRIPT_ENTITY_ABC::SetAnimation(const COM_INSTANCE& animation) {
  // Stored before it is resolved: a reference that gives no animation still replaces
  // m_scriptAnimation, while m_animNode keeps the node of the earlier animation.
  m_scriptAnimation = animation;
  ANIM_ABC* handle = EntityAnimationOf(m_scriptAnimation);
  if (handle == nullptr) return;
  COM_INSTANCE player;
  // Keeps what Start returns and drops the player it fills in; PlayAnimation does the reverse.
  // Nothing plays yet: StartAnimation later hands m_animNode to the scene node.
  m_animNode = handle->Start(player);
}

void SCRIPT_ENTITY_ABC::StartAnimation() {
  M3D::NODE* node = GetNode();
  if (node == nullptr || m_animNode.IsNull()) {
    LogWarning("SCRIPT_ENTITY_ABC::StartAnimation : entity %d has no node or no prepared animation",
               LogId());
    return;
  }
  node->StartBehavior(m_animNode);
}

void SCRIPT_ENTITY_ABC::PrepareAnimation() {
  // Called only so that the container exists afterwards; the result is not needed.
  if (M3D::NODE* node = GetNode()) node->GetOrCreateAnimationContainer();
}

void SCRIPT_ENTITY_ABC::PlayAnimation(const COM_INSTANCE& animation, int32_t blendLength) {
  m_scriptAnimation = animation;
  ANIM_ABC* handle = EntityAnimationOf(m_scriptAnimation);
  if (handle == nullptr) return;
  const float blend = static_cast<float>(blendLength);
  // The chain in order; a handle met before ends it (a chain closed into a
  // loop is played once).
  std::vector<const ANIM_ABC*> played;
  // Each link is started in turn through GetAnimObject. For a chain A, B, C that leads back to B,
  // the loop plays A, B and C, then meets B in the list and stops.
  for (ANIM_ABC* current = handle; current != nullptr; current = current->GetAnimObject()) {
    bool seen = false;
    for (const ANIM_ABC* before : played) seen = seen || before == current;
    if (seen) break;
    played.push_back(current);
    COM_INSTANCE player;
    current->Start(player);
    M3D::ANIM_NODE_STRUCT* run = EntityRunTimeNodeOf(player);
    // The blend length goes to every link of the chain that has a run-time node, not just to the
    // first.
    if (run != nullptr) run->GetTime().SetDuration(blend);
    M3D::NODE* node = GetNode();
    // Overwritten on each pass, so after a chain of three the pause, resume and value calls act on
    // the third link's node. A link that yields no player leaves it null.
    m_animNode = player;
    // The node's bit copies the entity's flag as it stands now, and is set before the node is
    // started. ClearMotionRequestFlag takes both back together.
    if (run != nullptr) run->GetStatus().Set(ENTITY_SCRIPT_VISIBLE_BIT, HasFlag(SEF_SCRIPT_TIMED_ANIM));
    if (node != nullptr && !player.IsNull()) node->StartBehavior(player);
  }
}

void SCRIPT_ENTITY_ABC::StopAnimation() {
  // Pauses the whole container, where StopAllAnimations stops it. Both ask for the loaded node
  // only, so an entity without one is left alone.
  if (M3D::NODE* node = GetLoadedNode()) node->PauseAnimationContainer();
}

void SCRIPT_ENTITY_ABC::PauseAnimation() {
  // Freezes the one node held in m_animNode, not the container, so ResumeAnimation has to find the
  // same node there to undo it.
  if (M3D::ANIM_NODE_STRUCT* run = EntityRunTimeNodeOf(m_animNode)) run->Freeze();
}

void SCRIPT_ENTITY_ABC::ResumeAnimation() {
  if (M3D::ANIM_NODE_STRUCT* run = EntityRunTimeNodeOf(m_animNode)) run->Unfreeze();
}

void SCRIPT_ENTITY_ABC::SetAnimationSpeedFactor(float factor) {
  const COM_INSTANCE current = GetCurrentAnimNode();
  M3D::ANIM_NODE_STRUCT* run = EntityRunTimeNodeOf(current);
  if (run == nullptr) return;
  // Scaled from the speed the animation had when it became current, not
  // from the last scaled speed.
  if (!(current == m_speedAnimNode)) {
    m_baseAnimationSpeed = run->GetTime().GetSpeed();
    m_speedAnimNode = current;
  }
  run->SetSpeed(m_baseAnimationSpeed * factor);
}

void SCRIPT_ENTITY_ABC::SetAnimationTime(float time) {
  M3D::ANIM_NODE_STRUCT* run = EntityRunTimeNodeOf(GetCurrentAnimNode());
  if (run == nullptr) return;
  // Past the nodes that have ended and continue into their next one; a node
  // met before ends the walk.
  std::vector<const M3D::ANIM_NODE_STRUCT*> passed;
  // If A has ended and B is queued behind it, the time goes to B. The walk stops at the first node
  // still playing, or at an ended one with nothing behind it, which then receives the time itself.
  while (run->IsEnded()) {
    M3D::ANIM_NODE_STRUCT* next = EntityRunTimeNodeOf(run->GetLink().next);
    if (next == nullptr) break;
    // Added before the test below, so that a node queued behind itself is also recognised and
    // cannot loop for ever.
    passed.push_back(run);
    bool seen = false;
    for (const M3D::ANIM_NODE_STRUCT* before : passed) seen = seen || before == next;
    if (seen) break;
    run = next;
  }
  M3D::TIME_ATTR_EX timer = run->GetTime();
  timer.SetCurrent(time);
  run->GetTime() = timer;
}

COM_INSTANCE SCRIPT_ENTITY_ABC::GetCurrentAnimNode() {
  M3D::NODE* node = GetNode();
  return node != nullptr ? node->GetCurrentAnimation() : COM_INSTANCE();
}

COM_INSTANCE SCRIPT_ENTITY_ABC::GetCurrentAnim() {
  // Works on the scene node's current animation, not on m_animNode. A current node that
  // AnimNodeAsHips does not give back as a hips node yields an empty reference.
  auto* run = M3D::AnimNodeAsHips(EntityRunTimeNodeOf(GetCurrentAnimNode()));
  return run != nullptr ? run->GetAnimation() : COM_INSTANCE();
}

float SCRIPT_ENTITY_ABC::GetAnimationTime() {
  M3D::ANIM_NODE_STRUCT* run = EntityRunTimeNodeOf(GetCurrentAnimNode());
  // The value -1 means that there is no current run-time node. Unlike SetAnimationTime, this does
  // not step past ended nodes, so with A ended and B queued it reads A while the setter writes to
  // B.
  return run != nullptr ? run->GetTime().GetCurrent() : -1.0f;
}

void SCRIPT_ENTITY_ABC::StopAllAnimations() {
  if (M3D::NODE* node = GetLoadedNode()) node->StopAnimationContainer();
}

void SCRIPT_ENTITY_ABC::ClearMotionRequestFlag() {
  // The entity's flag and the node's bit are cleared together, because PlayAnimation set the bit
  // from the flag. The locomotion requests below make only the SetFlag call.
  SetFlag(SEF_SCRIPT_TIMED_ANIM, false);
  if (M3D::ANIM_NODE_STRUCT* run = EntityRunTimeNodeOf(m_animNode)) run->GetStatus().Set(ENTITY_SCRIPT_VISIBLE_BIT, false);
}

void SCRIPT_ENTITY_ABC::ForceAnimUpdate() {
  if (M3D::NODE* node = GetNode()) node->UpdateHierarchy(0.0f);
}

void SCRIPT_ENTITY_ABC::SetAnimationNodeValue(float value) {
  if (M3D::ANIM_NODE_STRUCT* run = EntityRunTimeNodeOf(m_animNode)) run->scriptValue = value;
}

// ---------------------------------------------------------------- blend shapes

void SCRIPT_ENTITY_ABC::PlayBlendShapeAnim(const COM_INSTANCE& data, uint8_t kind, float p1, float p2, float p3,
                                           float p4, int32_t p5, int32_t p6) {
  // The entity keeps a single blend-shape pointer, so the running one is removed before the field
  // is overwritten. The new request's p6 serves as the key for that removal as well as for the
  // start.
  StopBlendShapeAnim(p6);
  const COM_INSTANCE& node = GetNodeHandle();
  m_blendShapeAnim =
      M3D::ENTITY_BEHAVIOR_FACTORY::GetInstance()->StartBlendShapeBehavior(node, data, kind != 0, p1, p2, p3, p4, p5, p6);
}

void SCRIPT_ENTITY_ABC::StopBlendShapeAnim(int32_t key) {
  if (m_blendShapeAnim == nullptr) return;
  M3D::ENTITY_BEHAVIOR_ABC* behaviour = m_blendShapeAnim;
  // Cleared before the factory is called, so the field no longer points at the behaviour while it
  // is being removed.
  m_blendShapeAnim = nullptr;
  // A behaviour whose controller went is gone already: the factory ignores it.
  M3D::ENTITY_BEHAVIOR_FACTORY::GetInstance()->RemoveBehavior(GetNodeHandle(), behaviour, key);
}

bool SCRIPT_ENTITY_ABC::IsBlendShapeAnimFinished() {
  // An entity that never played a blend shape, or whose blend shape was stopped, also counts as
  // finished, so a script waiting on this does not hang.
  if (m_blendShapeAnim == nullptr) return true;
  // One that its controller destroyed meanwhile has finished too.
  if (!M3D::ENTITY_BEHAVIOR_FACTORY::GetInstance()->IsAlive(m_blendShapeAnim)) {
    m_blendShapeAnim = nullptr;
    return true;
  }
  return m_blendShapeAnim->IsFinished();
}

// ---------------------------------------------------------------- motion kit

void SCRIPT_ENTITY_ABC::CreateMotionKit() {
  // An existing kit is never replaced, and an entity without kit data gets none. Callers must
  // therefore test for a kit afterwards instead of counting on one.
  if (!m_motionKit.IsNull() || !HasMotionKitData()) return;
  ENTITY_MOTION_LINK& motion = EntityMotion();
  const COM_INSTANCE kit = motion.CreateHumanMotionKit();
  // Creation can fail; m_motionKit then stays null and a later call tries again.
  if (kit.IsNull()) return;
  m_motionKit = kit;
  // The kit learns its entity first and receives its data second; keep this order, since the data
  // call then reaches a kit that already has its entity.
  motion.SetEntity(m_motionKit, COM_INSTANCE(GetHandle()));
  motion.OnDataChanged(m_motionKit, GetMotionKitDataHandle());
}

void SCRIPT_ENTITY_ABC::SetMotionKit(const COM_INSTANCE& kit) {
  // The earlier kit is simply let go: its data is not unloaded here. Call ReleaseMotionKit first
  // where that is wanted. The class of the new kit is not checked either; HasHumanMotionKit tests
  // it at each use.
  m_motionKit = kit;
  if (!m_motionKit.IsNull()) EntityMotion().SetEntity(m_motionKit, COM_INSTANCE(GetHandle()));
}

void SCRIPT_ENTITY_ABC::SetSecondMotionKit(const COM_INSTANCE& kit) {
  m_secondMotionKit = kit;
  if (!m_secondMotionKit.IsNull()) EntityMotion().SetEntity(m_secondMotionKit, COM_INSTANCE(GetHandle()));
}

COM_INSTANCE SCRIPT_ENTITY_ABC::GetSecondMotionKit() {
  // A reference that no longer resolves to an object is answered as empty, so callers need only
  // the null test.
  if (m_secondMotionKit.IsNull() || m_secondMotionKit.GetCommunicator(0) == nullptr) return COM_INSTANCE();
  return m_secondMotionKit;
}

void SCRIPT_ENTITY_ABC::ReleaseMotionKit() {
  if (m_motionKit.IsNull()) return;
  // Unloading needs the reference, so it comes before Clear. ClearMotionKit drops the reference
  // alone and leaves the kit's data as it is.
  EntityMotion().UnloadData(m_motionKit);
  m_motionKit.Clear();
}

void SCRIPT_ENTITY_ABC::ClearMotionKit() { m_motionKit.Clear(); }

void SCRIPT_ENTITY_ABC::RestoreMotionKitTransform() {
  if (HasHumanMotionKit()) EntityMotion().RestoreEntityTransform(m_motionKit);
}

void SCRIPT_ENTITY_ABC::AllowMotionAttitudes(bool allowed) {
  if (!HasHumanMotionKit()) {
    LogWarning("%s",
               "SCRIPT_ENTITY_ABC::AllowMotionAttitudes(): Trying to active/deactivate attitudes but the entity has no "
               "motion kit");
    return;
  }
  EntityMotion().SetAttitudesAllowed(m_motionKit, allowed);
}

bool SCRIPT_ENTITY_ABC::IsMotionAttitudesAllowed() {
  // False can mean either that attitudes are off or that there is no human motion kit; only the
  // warning tells the two apart.
  if (!HasHumanMotionKit()) {
    LogWarning("%s",
               "SCRIPT_ENTITY_ABC::IsMotionAttitudesAllowed(): Trying to know attitudes status but the entity has no "
               "motion kit");
    return false;
  }
  return EntityMotion().GetAttitudesAllowed(m_motionKit);
}

bool SCRIPT_ENTITY_ABC::HasHumanMotionKit() const { return EntityMotion().IsHumanMotionKit(m_motionKit); }

// ---------------------------------------------------------------- locomotion

// Each request needs a human motion kit; it first hands the animation back
// from the script to the kit.
void SCRIPT_ENTITY_ABC::ResetToStand() {
  // The kit is tested before the flag is touched, here and in the requests below, so an entity
  // without a human motion kit keeps its script-timed animation.
  if (!HasHumanMotionKit()) return;
  SetFlag(SEF_SCRIPT_TIMED_ANIM, false);
  EntityMotion().ResetToStand(m_motionKit);
}

bool SCRIPT_ENTITY_ABC::StopMoving(float value) {
  // The one request that also wants the kit loaded. GetHandle is dereferenced only after the kit
  // test has passed, so the order of the two conditions matters.
  if (!HasHumanMotionKit() || !m_motionKit.GetHandle()->IsLoaded()) return false;
  SetFlag(SEF_SCRIPT_TIMED_ANIM, false);
  return EntityMotion().StopMoving(m_motionKit, value);
}

bool SCRIPT_ENTITY_ABC::Walk(float direction) {
  if (!HasHumanMotionKit()) return false;
  SetFlag(SEF_SCRIPT_TIMED_ANIM, false);
  // False comes from a missing kit or from the link itself. In the second case the script flag has
  // already been cleared and is not put back.
  return EntityMotion().Walk(m_motionKit, direction);
}

bool SCRIPT_ENTITY_ABC::Run(float direction) {
  if (!HasHumanMotionKit()) return false;
  SetFlag(SEF_SCRIPT_TIMED_ANIM, false);
  return EntityMotion().Run(m_motionKit, direction);
}

bool SCRIPT_ENTITY_ABC::Orient(float angle) {
  if (!HasHumanMotionKit()) return false;
  SetFlag(SEF_SCRIPT_TIMED_ANIM, false);
  return EntityMotion().Orient(m_motionKit, angle);
}

bool SCRIPT_ENTITY_ABC::OrientOnStairs(float angle) {
  if (!HasHumanMotionKit()) return false;
  SetFlag(SEF_SCRIPT_TIMED_ANIM, false);
  return EntityMotion().OrientOnStairs(m_motionKit, angle);
}

bool SCRIPT_ENTITY_ABC::Step(float value) {
  if (!HasHumanMotionKit()) return false;
  SetFlag(SEF_SCRIPT_TIMED_ANIM, false);
  return EntityMotion().Step(m_motionKit, value);
}

bool SCRIPT_ENTITY_ABC::WalkUpstairs(float value) {
  if (!HasHumanMotionKit()) return false;
  SetFlag(SEF_SCRIPT_TIMED_ANIM, false);
  return EntityMotion().WalkUpstairs(m_motionKit, value);
}

bool SCRIPT_ENTITY_ABC::WalkDownstairs(float value) {
  if (!HasHumanMotionKit()) return false;
  SetFlag(SEF_SCRIPT_TIMED_ANIM, false);
  return EntityMotion().WalkDownstairs(m_motionKit, value);
}

// ---------------------------------------------------------------- attitudes

bool SCRIPT_ENTITY_ABC::IsInAttitude(int32_t code) {
  if (!HasHumanMotionKit()) return false;
  ENTITY_MOTION_LINK& motion = EntityMotion();
  // Data must be loaded and the blend information brought up to date before the index is read.
  // This runs on each call, so a query that tries several codes repeats it for each code that
  // fails.
  if (!motion.IsDataLoaded(m_motionKit)) return false;
  motion.UpdateBlendInfos(m_motionKit);
  const int32_t index = motion.GetCurrentAnimIndex(m_motionKit);
  // An index of -1 means no current animation, which matches no code; it must be excluded before
  // it is used to look up an attitude.
  return index != -1 && motion.GetAttitudeCode(m_motionKit, index) == code;
}

bool SCRIPT_ENTITY_ABC::IsStanding() { return IsInAttitude(ENTITY_ATTITUDE_STAND) || IsInAttitude(ENTITY_ATTITUDE_STAND_ATTITUDE); }

bool SCRIPT_ENTITY_ABC::IsWalking() {
  // Starting, turning and stopping count as walking, but walking backward (15) and the stairs
  // codes do not: at code 15 IsWalking is false and IsWalkingBackward is true.
  return IsInAttitude(ENTITY_ATTITUDE_WALK) || IsInAttitude(ENTITY_ATTITUDE_WALK_TURN) || IsInAttitude(ENTITY_ATTITUDE_START_WALK) ||
         IsInAttitude(ENTITY_ATTITUDE_STOP_WALK);
}

bool SCRIPT_ENTITY_ABC::IsRunning() {
  return IsInAttitude(ENTITY_ATTITUDE_RUN) || IsInAttitude(ENTITY_ATTITUDE_RUN_TURN) || IsInAttitude(ENTITY_ATTITUDE_START_RUN) ||
         IsInAttitude(ENTITY_ATTITUDE_STOP_RUN);
}

bool SCRIPT_ENTITY_ABC::IsOnStairs() {
  // Tries codes 16 to 22, both ends included, which relies on the stairs codes staying contiguous.
  // Code 22 is also the one IsOrientingOnStairs tests, so both are true for it.
  for (int32_t code = ENTITY_ATTITUDE_FIRST_STAIRS; code <= ENTITY_ATTITUDE_ORIENT_STAIRS; ++code)
    if (IsInAttitude(code)) return true;
  return false;
}

// These codes overlap with the wider queries: at 10 the entity is both turning and walking, at 13
// both turning and running. Orienting (11) is not turning.
bool SCRIPT_ENTITY_ABC::IsTurning() { return IsInAttitude(ENTITY_ATTITUDE_WALK_TURN) || IsInAttitude(ENTITY_ATTITUDE_RUN_TURN); }
bool SCRIPT_ENTITY_ABC::IsOrienting() { return IsInAttitude(ENTITY_ATTITUDE_ORIENT); }
bool SCRIPT_ENTITY_ABC::IsOrientingOnStairs() { return IsInAttitude(ENTITY_ATTITUDE_ORIENT_STAIRS); }
bool SCRIPT_ENTITY_ABC::IsWalkingBackward() { return IsInAttitude(ENTITY_ATTITUDE_WALK_BACKWARD); }
bool SCRIPT_ENTITY_ABC::IsInStandAttitude() { return IsInAttitude(ENTITY_ATTITUDE_STAND_ATTITUDE); }

// ---------------------------------------------------------------- addresses

void SCRIPT_ENTITY_ABC::MoveToAddress(const COM_INSTANCE& address) {
  POINT3D position;
  QUATERNION rotation;
  // Without a placement for the address the entity is left exactly where it was.
  if (!EntityMotion().GetAddressPlacement(address, position, rotation)) return;
  // The returned handle is not used; the call is made for its effect, ahead of GetLoadedNode.
  GetNodeHandle();
  M3D::NODE* node = GetLoadedNode();
  if (node == nullptr) return;
  // The container's matrix is reset before the new placement is written, so the position and
  // rotation set next are not followed by a reset.
  node->ResetAnimationContainerMatrix();
  SetGlobalPosition(position);
  SetGlobalRotation(rotation);
  // Comes last because the snap works on the node as just placed. With no collision manager the
  // entity simply keeps the address's exact placement.
  if (M3D::COLLISION_MANAGER* collisions = M3D::COLLISION_MANAGER::GetInstancePointer())
    collisions->SnapEntityToNode(node);
}

}  // namespace VYN::SINT
