// CHARACTER's watch animation, mixing, blend shapes, vapour, marker and
// dynamic lighting.
#include "GameLayer/Sources/Character/Character.h"

namespace VYN::SINT {

void CHARACTER::PrepareWatch() {}
COM_INSTANCE CHARACTER::GetWatchAnimation() { return COM_INSTANCE(); }
void CHARACTER::SetWatchTarget(const COM_INSTANCE& target, int32_t parameter) {}
void CHARACTER::SetWatchTargetPosition(const POINT3D& point) {}
void CHARACTER::SetWatchState(bool state, bool parameter) {}
void CHARACTER::SetWatchAngles(int32_t channel, const VECTOR& angles) {}
void CHARACTER::SetWatchRotation(int32_t channel, const VECTOR& rotation) {}
void CHARACTER::ResetWatchAnimation() {}
void CHARACTER::StopWatch() {}

void CHARACTER::SetAnimationMixing(bool enable, bool second) {}
void CHARACTER::StopMixing() {}
void CHARACTER::PlayMixAnimationOnSlots(const COM_INSTANCE& animation, int32_t slotA, int32_t slotB,
                                        bool scriptTimed) {}
void CHARACTER::PlayMixAnimationOnBones(const COM_INSTANCE& animation, int32_t boneA, int32_t boneB,
                                        bool scriptTimed) {}
void CHARACTER::PlayFullMixAnimation(const COM_INSTANCE& animation, bool scriptTimed) {}
void CHARACTER::SetMixAnimationTime(float time) {}
bool CHARACTER::IsMixAnimationActive() { return false; }

void CHARACTER::SetBlendShapeWeight(int32_t channel, float weight, float time, int32_t key) {}
void CHARACTER::ScriptSetBlendShapeWeight(int32_t channel, float weight, float frames) {
  ScriptSetBlendShapeWeightForKey(channel, weight, frames, 0);
}
void CHARACTER::ScriptSetBlendShapeWeightForKey(int32_t channel, float weight, float frames, int32_t key) {
  SetBlendShapeWeight(channel, weight, frames / FRAMES_PER_SECOND, key);
}
void CHARACTER::SetBlendShapeBlink(int32_t channel, float a, float b) {}
void CHARACTER::SetBlendShapePeriodicBlink(int32_t channel, float a, float b, float c, float d) {}
void CHARACTER::ResetBlendShapes(int32_t key) {}

void CHARACTER::EnableVapour(bool on) {}
void CHARACTER::SetVapourEmitter(const COM_INSTANCE& emitter) {}
void CHARACTER::SetVapourParameters(float a, float b) {}

void CHARACTER::SetDynamicLit(bool on) {
  SetFlag(SEF_DYNAMIC_LIT, on);
  m_savedDynamicLit = on ? 1 : 0;
}
void CHARACTER::ShowMarker(bool on) { SetFlag(SEF_MARKER_SHOWN, on); }
void CHARACTER::SetMarkerEntity(const COM_INSTANCE& entity) { m_markerEntity = entity; }
void CHARACTER::EnsureMarkerNode() {}
void CHARACTER::SetMarkerHeight(float height) { m_markerHeight = height; }

}  // namespace VYN::SINT
