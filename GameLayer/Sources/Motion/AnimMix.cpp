/*
 * Restricts an ANIM to a range of bones. The class adds two bone indices to ANIM, and
 * ApplyToPlayer hands them to the current player, so the limits must be set and the player must
 * exist before that call.
 */
#include "GameLayer/Sources/Motion/AnimMix.h"

#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeStruct.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"

namespace VYN::SINT {

namespace {

void InitAnimMixClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_animMixDescriptor(VYN_STRING(""), ANIM_MIX::CLASS_ID, nullptr,
                                                  static_cast<int32_t>(sizeof(ANIM_MIX)), &InitAnimMixClass,
                                                  VYN_STRING(""), ANIM::GetClassDescriptor());

const KCORE::REGISTERED_IMAGE_LAYOUT s_animMixImage(KCORE::IMAGE_FAMILY_CLASS, ANIM_MIX::CLASS_ID,
                                                    ANIM_MIX::IMAGE_SIZE, "ANIM_MIX", &ANIM_MIX::BuildImageLayout);

// Methods and chunk readers come from ANIM's descriptor.
void InitAnimMixClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<ANIM_MIX, &s_animMixDescriptor>(descriptor);
}

}  // namespace

// The flags are inherited members, so they are set in the body, after ANIM's constructor has given
// them its own values.
ANIM_MIX::ANIM_MIX(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : ANIM(descriptor, handle) {
  m_flagA = 0;
  m_flagB = 0;
}

ANIM_MIX::~ANIM_MIX() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* ANIM_MIX::GetClassDescriptor() { return &s_animMixDescriptor; }

ANIM_MIX* ANIM_MIX::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<ANIM_MIX>(reference.GetCommunicator(0));
}

void ANIM_MIX::ApplyToPlayer(const COM_INSTANCE& node) {
  M3D::ANIM_NODE_STRUCT* player = GetPlayerNode();
  if (player == nullptr) return;
  // The range goes in before SetChannelRange receives the node whose skeleton it is resolved
  // against.
  player->SetFadeRange(m_firstBone, m_lastBone, 0);
  player->SetChannelRange(&node);
}

void ANIM_MIX::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<ANIM_MIX>;
  // ANIM's fields come first. The two indices fill bytes 112 to 119 of the 128, and this method
  // describes no field in the last 8.
  ANIM::BuildImageLayout(layout);
  layout.AddField(FIELDS::Value<&ANIM_MIX::m_firstBone>(FIRST_BONE_OFFSET));
  layout.AddField(FIELDS::Value<&ANIM_MIX::m_lastBone>(LAST_BONE_OFFSET));
}

}  // namespace VYN::SINT
