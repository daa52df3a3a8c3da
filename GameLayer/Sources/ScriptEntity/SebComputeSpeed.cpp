// SEB_COMPUTE_SPEED: the entity's displacement per update.
#include "GameLayer/Sources/ScriptEntity/SebComputeSpeed.h"

#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::SINT {

namespace {

// Measures how far an entity's node moves from one update to the next. OnEnabled records the
// starting position, and each Update stores the difference from the last position before making
// the current one the new baseline. No elapsed time enters the result, so it is a distance per
// update.
void InitComputeSpeedClass(KCOM::CLASS_DESCRIPTOR* descriptor);

// The descriptor needs the init function's address and that function names the descriptor, hence
// the declaration ahead of both.
KCOM::COMMUNICATOR_DESCRIPTOR s_computeSpeedDescriptor(VYN_STRING(""), SEB_COMPUTE_SPEED::CLASS_ID, nullptr,
                                                       static_cast<int32_t>(sizeof(SEB_COMPUTE_SPEED)),
                                                       &InitComputeSpeedClass, VYN_STRING(""));

void InitComputeSpeedClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<SEB_COMPUTE_SPEED, &s_computeSpeedDescriptor>(descriptor);
}

}  // namespace

SEB_COMPUTE_SPEED::SEB_COMPUTE_SPEED(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : SCRIPT_ENTITY_BEHAVIOR_ABC(descriptor, handle) {}

SEB_COMPUTE_SPEED::~SEB_COMPUTE_SPEED() = default;

void SEB_COMPUTE_SPEED::OnEnabled(SCRIPT_ENTITY_ABC* entity) {
  M3D::NODE* node = entity != nullptr ? entity->GetNode() : nullptr;
  if (node == nullptr) return;
  const VECTOR p = node->GetGlobalPosition();
  m_previousPosition = POINT3D(p.x, p.y, p.z);
  // Starting from the current position keeps the first Update from reporting a jump: with a stale
  // x of 0, an entity at x 100 would show 100.
  m_velocity = VECTOR(0.0f, 0.0f, 0.0f);
}

void SEB_COMPUTE_SPEED::Update(SCRIPT_ENTITY_ABC* entity) {
  M3D::NODE* node = entity != nullptr ? entity->GetNode() : nullptr;
  // Without a node both fields keep their values, so the next Update that finds one covers the
  // whole gap.
  if (node == nullptr) return;
  const VECTOR p = node->GetGlobalPosition();
  // Moving from (10, 0, 0) to (10.5, 0, 2) gives (0.5, 0, 2). The baseline must be overwritten
  // only afterwards, or the result would be zero.
  m_velocity = VECTOR(p.x - m_previousPosition.x, p.y - m_previousPosition.y, p.z - m_previousPosition.z);
  m_previousPosition = POINT3D(p.x, p.y, p.z);
}

SEB_COMPUTE_SPEED* SEB_COMPUTE_SPEED::From(const COM_INSTANCE& reference) {
  // The handle's address is checked before the communicator is fetched through the reference.
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<SEB_COMPUTE_SPEED>(reference.GetCommunicator(0));
}

KCOM::COMMUNICATOR_DESCRIPTOR* SEB_COMPUTE_SPEED::GetClassDescriptor() { return &s_computeSpeedDescriptor; }

}  // namespace VYN::SINT
