// SCRIPT_ENTITY_ABC's animation, blend-shape, motion-kit, locomotion and
// attitude operations, and placement by address.
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"

namespace VYN::SINT {

void SCRIPT_ENTITY_ABC::SetAnimation(const COM_INSTANCE& animation) {}
void SCRIPT_ENTITY_ABC::StartAnimation() {}
void SCRIPT_ENTITY_ABC::PlayAnimation(const COM_INSTANCE& animation, int32_t blendLength) {}
void SCRIPT_ENTITY_ABC::StopAnimation() {}
void SCRIPT_ENTITY_ABC::PauseAnimation() {}
void SCRIPT_ENTITY_ABC::ResumeAnimation() {}
void SCRIPT_ENTITY_ABC::SetAnimationSpeedFactor(float factor) {}
void SCRIPT_ENTITY_ABC::SetAnimationTime(float time) {}
COM_INSTANCE SCRIPT_ENTITY_ABC::GetCurrentAnimNode() { return COM_INSTANCE(); }
COM_INSTANCE SCRIPT_ENTITY_ABC::GetCurrentAnim() { return COM_INSTANCE(); }
float SCRIPT_ENTITY_ABC::GetAnimationTime() { return -1.0f; }
void SCRIPT_ENTITY_ABC::StopAllAnimations() {}
void SCRIPT_ENTITY_ABC::ClearMotionRequestFlag() { SetFlag(SEF_SCRIPT_TIMED_ANIM, false); }
void SCRIPT_ENTITY_ABC::ForceAnimUpdate() {}
void SCRIPT_ENTITY_ABC::SetAnimationNodeValue(float value) {}

void SCRIPT_ENTITY_ABC::PlayBlendShapeAnim(const COM_INSTANCE& data, uint8_t kind, float p1, float p2, float p3,
                                           float p4, int32_t p5, int32_t p6) {}
void SCRIPT_ENTITY_ABC::StopBlendShapeAnim(int32_t key) {}
bool SCRIPT_ENTITY_ABC::IsBlendShapeAnimFinished() { return true; }

void SCRIPT_ENTITY_ABC::CreateMotionKit() {}
void SCRIPT_ENTITY_ABC::SetMotionKit(const COM_INSTANCE& kit) { m_motionKit = kit; }
void SCRIPT_ENTITY_ABC::SetSecondMotionKit(const COM_INSTANCE& kit) { m_secondMotionKit = kit; }
COM_INSTANCE SCRIPT_ENTITY_ABC::GetSecondMotionKit() { return m_secondMotionKit; }
void SCRIPT_ENTITY_ABC::ReleaseMotionKit() { m_motionKit.Clear(); }
void SCRIPT_ENTITY_ABC::ClearMotionKit() { m_motionKit.Clear(); }
void SCRIPT_ENTITY_ABC::RestoreMotionKitTransform() {}
void SCRIPT_ENTITY_ABC::AllowMotionAttitudes(bool allowed) {}
bool SCRIPT_ENTITY_ABC::IsMotionAttitudesAllowed() { return false; }
bool SCRIPT_ENTITY_ABC::HasHumanMotionKit() const {
  return !m_motionKit.IsNull() && m_motionKit.GetHandle()->GetClassId() == HUMAN_MOTION_KIT_CLASS_ID;
}

void SCRIPT_ENTITY_ABC::ResetToStand() {}
bool SCRIPT_ENTITY_ABC::StopMoving(float value) { return false; }
bool SCRIPT_ENTITY_ABC::Walk(float direction) { return false; }
bool SCRIPT_ENTITY_ABC::Run(float direction) { return false; }
bool SCRIPT_ENTITY_ABC::Orient(float angle) { return false; }
bool SCRIPT_ENTITY_ABC::OrientOnStairs(float angle) { return false; }
bool SCRIPT_ENTITY_ABC::Step(float value) { return false; }
bool SCRIPT_ENTITY_ABC::WalkUpstairs(float value) { return false; }
bool SCRIPT_ENTITY_ABC::WalkDownstairs(float value) { return false; }

bool SCRIPT_ENTITY_ABC::IsInAttitude(int32_t code) { return false; }
bool SCRIPT_ENTITY_ABC::IsStanding() { return false; }
bool SCRIPT_ENTITY_ABC::IsWalking() { return false; }
bool SCRIPT_ENTITY_ABC::IsRunning() { return false; }
bool SCRIPT_ENTITY_ABC::IsOnStairs() { return false; }
bool SCRIPT_ENTITY_ABC::IsTurning() { return false; }
bool SCRIPT_ENTITY_ABC::IsOrienting() { return false; }
bool SCRIPT_ENTITY_ABC::IsOrientingOnStairs() { return false; }
bool SCRIPT_ENTITY_ABC::IsWalkingBackward() { return false; }
bool SCRIPT_ENTITY_ABC::IsInStandAttitude() { return false; }

void SCRIPT_ENTITY_ABC::MoveToAddress(const COM_INSTANCE& address) {}

}  // namespace VYN::SINT
