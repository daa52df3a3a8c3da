// SEB_VAPOUR: a particle emitter puffing on a character's bone.
#include "GameLayer/Sources/ScriptEntity/SebVapour.h"

#include "3DEngine/Sources/SceneGraph/Entities/Particles/ParticleEmitter.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "3DEngine/Sources/SceneGraph/Node/SklNode.h"
#include "GameLayer/Sources/Character/Character.h"
#include "GameLayer/Sources/Motion/MotionKit.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Point3D.h"
#include "KernelCore/Sources/Math/Quaternion.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::SINT {

namespace {

// Declared ahead because the descriptor and this function refer to each other.
void InitVapourClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_vapourDescriptor(VYN_STRING(""), SEB_VAPOUR::CLASS_ID, nullptr,
                                                 static_cast<int32_t>(sizeof(SEB_VAPOUR)), &InitVapourClass,
                                                 VYN_STRING(""));

void InitVapourClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<SEB_VAPOUR, &s_vapourDescriptor>(descriptor);
}

// Each call makes a separate node, so behaviours do not share one.
COM_INSTANCE NewVapourNode() { return COM_INSTANCE(M3D::NODE::GetClassDescriptor()->CreateInstance()); }

}  // namespace

SEB_VAPOUR::SEB_VAPOUR(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : SCRIPT_ENTITY_BEHAVIOR_ABC(descriptor, handle), m_vapourNode(NewVapourNode()) {}

SEB_VAPOUR::~SEB_VAPOUR() = default;

// The emitter and the vapour flag were set on the old node and are not carried over here, so
// SetEmitter has to be called again afterwards. The value is not used.
void SEB_VAPOUR::InstanciateReferences(int32_t value) { m_vapourNode = NewVapourNode(); }

M3D::NODE* SEB_VAPOUR::VapourNode() const {
  // Null after ReleaseReferences, which is why callers test the result before using the node.
  if (m_vapourNode.IsNull() || !COM_HANDLE::IsHandleAddress(m_vapourNode.GetHandle())) return nullptr;
  return KCOM::OfClass<M3D::NODE>(m_vapourNode.GetCommunicator(0));
}

COM_INSTANCE SEB_VAPOUR::GetEmitterReference() const {
  const M3D::NODE* node = VapourNode();
  return node != nullptr ? node->GetEntityReference() : COM_INSTANCE();
}

M3D::PARTICLE_EMITTER* SEB_VAPOUR::GetEmitter() const {
  // Goes through the node because the behaviour keeps no emitter reference of its own; without a
  // node the reference is empty and the result is null.
  const COM_INSTANCE emitter = GetEmitterReference();
  if (emitter.IsNull()) return nullptr;
  return KCOM::OfClass<M3D::PARTICLE_EMITTER>(emitter.GetCommunicator(0));
}

void SEB_VAPOUR::SetEmitter(const COM_INSTANCE& emitter) {
  // The class id is compared exactly, so an emitter of a derived class with its own id is ignored
  // as well.
  if (emitter.IsNull() || !COM_HANDLE::IsHandleAddress(emitter.GetHandle()) ||
      emitter.GetHandle()->GetClassId() != M3D::PARTICLE_EMITTER::CLASS_ID)
    return;
  M3D::NODE* node = VapourNode();
  if (node == nullptr) return;
  node->SetEntityReference(emitter);
  // The flag is added to those already set, leaving the node's other flags alone.
  node->SetFlags(node->GetFlags() | NODE_FLAG_VAPOUR);
}

void SEB_VAPOUR::Update(SCRIPT_ENTITY_ABC* entity) {
  // A frame step of 1 adds about 33.3 ms and a step of 3 adds 100 ms.
  m_timer += MOTION_KIT::GetFrameStep() * 1000.0f / 30.0f;
  const COM_INSTANCE emitter = GetEmitterReference();
  // The loaded state is tested on the handle first, so an update does not itself load the emitter
  // as GetEmitter may.
  if (emitter.IsNull() || !COM_HANDLE::IsHandleAddress(emitter.GetHandle()) || !emitter.GetHandle()->IsLoaded())
    return;
  auto* object = KCOM::OfClass<M3D::PARTICLE_EMITTER>(emitter.GetHandle()->GetInstance());
  if (object == nullptr) return;
  if (object->IsActive()) {
    // The comparison is strict and the excess is dropped. With a duration of 1000 and 100 ms per
    // update, the tenth update reaches 1000 and keeps emitting; the eleventh switches off and
    // restarts from 0, not from 100.
    if (m_timer > m_emitDuration) {
      object->SetActive(false);
      m_timer = 0.0f;
    }
  } else if (m_timer > m_pauseDuration) {
    object->SetActive(true);
    m_timer = 0.0f;
  }
}

void SEB_VAPOUR::Activate(SCRIPT_ENTITY_ABC* entity) {
  // The entity is checked before the emitter is looked up, so a refused call changes neither the
  // emitter nor the enabled state.
  if (entity == nullptr || !entity->IsCharacter()) return;
  CHARACTER* character = KCOM::OfClass<CHARACTER>(entity);
  if (character == nullptr) return;
  M3D::PARTICLE_EMITTER* emitter = GetEmitter();
  if (emitter == nullptr) {
    const COM_HANDLE* handle = entity->GetHandle();
    LogWarning("CHARACTER %d : Trying to activate vapour on character '%s' but the vapour particle emitter hasn't "
               "been set up.",
               handle != nullptr ? handle->GetObjectId() : 0, "");
    return;
  }
  emitter->SetActive(true);
  SetEnabled(true, entity);

  MATRIX bone = MATRIX::IDENTITY;
  bone.SetRotation(character->GetNodeBoneRotation(BONE));
  bone.SetTranslation(character->GetNodeBonePosition(BONE));
  MATRIX offset = MATRIX::IDENTITY;
  offset.SetTranslation(m_offset);
  MATRIX placement;
  // The offset is applied first and the bone second, which places it in the bone's frame. For an
  // unrotated bone at (100, 50, 0), the default offset (0, -5, 15) gives (100, 45, 15).
  placement.SetMulAffine(offset, bone);
  if (M3D::NODE* node = VapourNode()) node->SetGlobalMatrix(placement);
  if (M3D::SKL_NODE* skeleton = character->GetSkeletonNode()) skeleton->AttachChildToBone(m_vapourNode, BONE);
  // The emitter is already active, so a timer of 0 gives it a full emit phase before the first
  // pause.
  m_timer = 0.0f;
}

void SEB_VAPOUR::Deactivate(SCRIPT_ENTITY_ABC* entity) {
  // Each step checks only what it needs, so the behaviour is disabled even when the emitter, the
  // entity or its node is absent.
  if (M3D::PARTICLE_EMITTER* emitter = GetEmitter()) emitter->SetActive(false);
  if (entity != nullptr)
    if (M3D::NODE* node = entity->GetNode()) node->RemoveChild(m_vapourNode);
  SetEnabled(false, entity);
}

SEB_VAPOUR* SEB_VAPOUR::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<SEB_VAPOUR>(reference.GetCommunicator(0));
}

KCOM::COMMUNICATOR_DESCRIPTOR* SEB_VAPOUR::GetClassDescriptor() { return &s_vapourDescriptor; }

}  // namespace VYN::SINT
