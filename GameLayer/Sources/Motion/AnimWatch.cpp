/*
 * Makes a character look at a point or an object by driving a target-animation player on its node.
 * Start builds and configures the player and gives it to the node's animation container; the other
 * operations reach it through GetPlayerNode and do nothing to it when there is none. Script calls
 * arrive in CallMethod and are passed to SetAngles or SetRotation. Values set before Start are not
 * sent to the new player, so a target has to be given after it.
 */
#include "GameLayer/Sources/Motion/AnimWatch.h"

#include <numbers>

#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeKinds.h"
#include "3DEngine/Sources/Behavior/TargetAnim/TargetAnim.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

void InitAnimWatchClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_animWatchDescriptor(VYN_STRING(""), ANIM_WATCH::CLASS_ID, nullptr,
                                                    static_cast<int32_t>(sizeof(ANIM_WATCH)), &InitAnimWatchClass,
                                                    VYN_STRING(""));

void InitAnimWatchClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<ANIM_WATCH, &s_animWatchDescriptor>(descriptor);
  // The number appears both as the registered method and as the template argument. The two must
  // agree, or a script call would reach CallMethod under another number.
  KSERV::AddScriptMethod(descriptor, ANIM_WATCH::METHOD_SET_ANGLES,
                         &KCOM::CLASS_REGISTRATION::Method<ANIM_WATCH, ANIM_WATCH::METHOD_SET_ANGLES>);
  KSERV::AddScriptMethod(descriptor, ANIM_WATCH::METHOD_SET_ROTATION,
                         &KCOM::CLASS_REGISTRATION::Method<ANIM_WATCH, ANIM_WATCH::METHOD_SET_ROTATION>);
}

// Arguments of methods 16 and 17 (MethodSignature.h).
constexpr KSERV::SCRIPT_METHOD_SIGNATURE WATCH_METHODS[] = {{16, "vi", '-'}, {17, "vi", '-'}};

// The look-at's start set-up: 3 degrees a frame, 0.3 degrees of rotation;
// limits of the first channel (18, 36 degrees) and of the other two (5.625,
// 15 degrees), in radians.
const VECTOR kWatchSpeed(0.05235988f, 0.05235988f, 0.0f);
const VECTOR kWatchRotation(0.005235988f, 0.005235988f, 0.0f);
const VECTOR kWatchFirstLimits(0.31415927f, 0.62831855f, 0.0f);
const VECTOR kWatchOtherLimits(0.09817477f, 0.2617994f, 0.0f);

constexpr float kDegreesToRadians = 0.01745329f;

}  // namespace

ANIM_WATCH::ANIM_WATCH(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : COMMUNICATOR(descriptor, handle) {}

ANIM_WATCH::~ANIM_WATCH() {
  // The player was also handed to the node's animation container, so it is stopped explicitly and
  // not merely let go.
  if (M3D::TARGET_ANIM_STRUCT* player = GetPlayerNode()) player->Stop();
  m_player.Clear();
}

KCOM::COMMUNICATOR_DESCRIPTOR* ANIM_WATCH::GetClassDescriptor() { return &s_animWatchDescriptor; }

const KSERV::SCRIPT_METHOD_SIGNATURE* ANIM_WATCH::GetMethodSignatures(int32_t& count) {
  count = static_cast<int32_t>(sizeof(WATCH_METHODS) / sizeof(WATCH_METHODS[0]));
  return WATCH_METHODS;
}

ANIM_WATCH* ANIM_WATCH::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<ANIM_WATCH>(reference.GetCommunicator(0));
}

// Resolved anew on each call, never cached. Null means no player, a reference to something other
// than a TARGET_ANIM, or one without a target structure.
M3D::TARGET_ANIM_STRUCT* ANIM_WATCH::GetPlayerNode() const {
  if (m_player.IsNull()) return nullptr;
  auto* player = KCOM::OfClass<M3D::TARGET_ANIM>(m_player.GetCommunicator(0));
  return player != nullptr ? player->GetTarget() : nullptr;
}

void ANIM_WATCH::Start(const COM_INSTANCE& node) {
  M3D::NODE* target = node.IsNull() ? nullptr : M3D::NODE::From(node);
  if (target == nullptr) return;
  m_player = COM_INSTANCE(M3D::TARGET_ANIM::GetClassDescriptor()->CreateInstance());
  M3D::TARGET_ANIM_STRUCT* player = GetPlayerNode();
  if (player == nullptr) return;
  // Channels 0, 1 and 2 take skeleton slots 1, 2 and 3, even when only the first channel is used
  // in the end.
  for (int32_t channel = 0; channel < 3; ++channel) player->SetChannelSlot(channel, channel + 1);
  // An index of -1 means that the slot has no bone. The character then turns with channel 0 alone,
  // and the loop further down does not run.
  const int32_t channels = target->GetSkeletonSlotBoneIndex(2) != -1 ? 3 : 1;
  player->SetTrackCount(channels);
  player->BindChannels(node);
  player->SetLoopForever(true);
  player->SetChannelAngularSpeed(0, kWatchSpeed);
  player->SetChannelLimits(0, kWatchFirstLimits);
  player->SetChannelRotation(0, kWatchRotation);
  player->SetChannelParentShare(0, 1.0f);
  player->SetChannelRestFirst(0, channels == 3);
  for (int32_t channel = 1; channel < channels; ++channel) {
    player->SetChannelAngularSpeed(channel, kWatchSpeed);
    player->SetChannelRotation(channel, kWatchRotation);
    player->SetChannelLimits(channel, kWatchOtherLimits);
    player->SetChannelParentShare(channel, 0.5f);
    player->SetChannelRestFirst(channel, false);
  }
  // Handed over last, once the channels are fully set up.
  target->AddToAnimationContainerAlt(m_player);
}

void ANIM_WATCH::SetAngles(int32_t channel, const VECTOR& degreesPerSecond) {
  M3D::TARGET_ANIM_STRUCT* player = GetPlayerNode();
  if (player == nullptr) return;
  m_angularSpeeds = degreesPerSecond;
  const float scale = std::numbers::pi_v<float> / 180.0f;
  player->SetChannelAngularSpeed(channel, VECTOR(degreesPerSecond.x / FRAMES_PER_SECOND * scale,
                                                 degreesPerSecond.y / FRAMES_PER_SECOND * scale,
                                                 degreesPerSecond.z / FRAMES_PER_SECOND * scale));
}

void ANIM_WATCH::SetRotation(int32_t channel, const VECTOR& degrees) {
  if (M3D::TARGET_ANIM_STRUCT* player = GetPlayerNode())
    player->SetChannelRotation(channel, VECTOR(degrees.x * kDegreesToRadians, degrees.y * kDegreesToRadians,
                                               degrees.z * kDegreesToRadians));
}

void ANIM_WATCH::SetTargetPosition(const VECTOR& point) {
  m_targetPoint = point;
  if (M3D::TARGET_ANIM_STRUCT* player = GetPlayerNode()) player->SetTargetPosition(point);
}

void ANIM_WATCH::SetTarget(const COM_INSTANCE& object, int32_t element) {
  if (M3D::TARGET_ANIM_STRUCT* player = GetPlayerNode()) player->SetTarget(object, element);
}

void ANIM_WATCH::ClearTarget() {
  if (M3D::TARGET_ANIM_STRUCT* player = GetPlayerNode()) player->ClearTarget();
}

// The stored state keeps the integer as given, while the player sees only zero or non-zero.
void ANIM_WATCH::SetState(int32_t on, int32_t blend) {
  m_state = on;
  if (M3D::TARGET_ANIM_STRUCT* player = GetPlayerNode()) player->SetState(on != 0, blend != 0);
}

void ANIM_WATCH::Stop() {
  // Stopped before the reference is cleared, since afterwards the player can no longer be reached
  // from here. A second call finds no player and does nothing.
  if (M3D::TARGET_ANIM_STRUCT* player = GetPlayerNode()) player->Stop();
  m_player.Clear();
}

bool ANIM_WATCH::IsPlaying() const {
  const M3D::TARGET_ANIM_STRUCT* player = GetPlayerNode();
  return player != nullptr && player->IsEnded();
}

void ANIM_WATCH::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER in(arguments);
  // Both methods share the "vi" signature, so the vector and then the channel are read before the
  // number is looked at. The arguments must therefore be there even for a number that is then
  // ignored.
  const VECTOR v = in.Vector();
  const int32_t channel = in.Int();
  if (number == METHOD_SET_ANGLES) SetAngles(channel, v);
  if (number == METHOD_SET_ROTATION) SetRotation(channel, v);
}

}  // namespace VYN::SINT
