#pragma once
// SINT::SEB_VAPOUR (class id 4185, behaviour kind 4): puffs a particle
// emitter carried on a character's bone 4, emitting for the emit duration,
// then pausing for the pause duration, in turn.
//
// The behaviour owns a run-time vapour node (made at construction and made
// again when its references are instanciated); SetEmitter makes a particle
// emitter (M3D::PARTICLE_EMITTER, class 2019) the node's entity and sets
// NODE_FLAG_VAPOUR on it, and ignores any other handle. Activate, for a
// character only, switches the emitter on, enables the behaviour, places
// the node at the offset in bone 4's frame, hangs it on that bone and
// starts the timer at 0; without an emitter it is refused with a warning
// naming the character. Deactivate switches the emitter off, takes the
// node off the character's node and disables the behaviour.
//
// Each update adds the frame step (MOTION_KIT::GetFrameStep, in thirtieths
// of a second) to the timer in milliseconds, even without a loaded
// emitter; with one, an emitting emitter whose timer exceeds the emit
// duration stops and a stopped one whose timer exceeds the pause duration
// starts again, the timer going back to 0 at each switch. Run-time only.
// Main thread only.

#include <cstdint>

#include "GameLayer/Sources/ScriptEntity/ScriptEntityBehaviorAbc.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {
namespace M3D {
class NODE;
class PARTICLE_EMITTER;
}  // namespace M3D

namespace SINT {

class SEB_VAPOUR : public SCRIPT_ENTITY_BEHAVIOR_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4185;
  static constexpr int32_t BONE = 4;
  static constexpr uint32_t NODE_FLAG_VAPOUR = 0x100000;
  static constexpr float DEFAULT_EMIT_DURATION = 1000.0f;
  static constexpr float DEFAULT_PAUSE_DURATION = 2000.0f;

  SEB_VAPOUR(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~SEB_VAPOUR() override;

  // A new run-time vapour node replaces the node.
  void InstanciateReferences(int32_t value) override;
  void ReleaseReferences() override { m_vapourNode = COM_INSTANCE(); }
  // The entity is not used.
  void Update(SCRIPT_ENTITY_ABC* entity) override;
  int32_t GetKind() override { return KIND_VAPOUR; }

  // Milliseconds.
  void SetParameters(float emitDuration, float pauseDuration) {
    m_emitDuration = emitDuration;
    m_pauseDuration = pauseDuration;
  }
  float GetEmitDuration() const { return m_emitDuration; }
  float GetPauseDuration() const { return m_pauseDuration; }
  // The emitter's place in the frame of the character's bone 4.
  void SetOffset(float x, float y, float z) { m_offset = VECTOR(x, y, z); }
  const VECTOR& GetOffset() const { return m_offset; }
  void SetEmitter(const COM_INSTANCE& emitter);
  void Activate(SCRIPT_ENTITY_ABC* entity);
  void Deactivate(SCRIPT_ENTITY_ABC* entity);
  float GetTimer() const { return m_timer; }

  const COM_INSTANCE& GetVapourNode() const { return m_vapourNode; }
  // The vapour node's entity reference (empty without a node).
  COM_INSTANCE GetEmitterReference() const;
  // The emitter, loaded on demand; null without one.
  M3D::PARTICLE_EMITTER* GetEmitter() const;

  static SEB_VAPOUR* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  M3D::NODE* VapourNode() const;

  COM_INSTANCE m_vapourNode;
  float m_timer = 0.0f;
  float m_emitDuration = DEFAULT_EMIT_DURATION;
  float m_pauseDuration = DEFAULT_PAUSE_DURATION;
  VECTOR m_offset{0.0f, -5.0f, 15.0f};
};

}  // namespace SINT
}  // namespace VYN
