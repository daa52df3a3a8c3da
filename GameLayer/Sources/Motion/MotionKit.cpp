/*
 * Chooses and starts animations for a script entity from its kit data, and keeps track of the one
 * now playing. The steps build on each other: SetData, an update that finds the current index and
 * phase, SelectAnimations for the candidates, CollectBlendWindows for the transitions open at this
 * phase, then StartBlend, or PlayRandomCandidate straight from the candidates. They hand over
 * their results in members, so the order matters and a new selection replaces the old one. Scripts
 * reach a few of the operations through CallMethod.
 */
#include "GameLayer/Sources/Motion/MotionKit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "3DEngine/Sources/Behavior/AnimNode/AnimNode.h"
#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeKinds.h"
#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeStruct.h"
#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"
#include "3DEngine/Sources/Behavior/HipsAnim/HipsAnim.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Motion/Anim.h"
#include "GameLayer/Sources/Motion/MotionKitData.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Time/Time.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/Random.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

void InitMotionKitClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_motionKitDescriptor(VYN_STRING(""), MOTION_KIT::CLASS_ID, nullptr,
                                                    static_cast<int32_t>(sizeof(MOTION_KIT)), &InitMotionKitClass,
                                                    VYN_STRING(""), KCOM::COMMUNICATOR::GetClassDescriptor());

constexpr KSERV::SCRIPT_METHOD_SIGNATURE KIT_METHODS[] = {
    {16, "i", '-'}, {17, "r", '-'}, {18, "", 'r'}, {19, "", 'f'}, {20, "f", '-'},
};

// One instance per method number: the registered callback has no argument for the number, so the
// template carries it. A self that is no kit leaves the result unwritten.
template <int32_t N>
int32_t MotionKitMethod(void* self, void* result, void* arguments) {
  if (self == nullptr) return 0;
  if (MOTION_KIT* kit = MOTION_KIT::From(*static_cast<COM_INSTANCE*>(self))) kit->CallMethod(N, arguments, result);
  return 0;
}

void InitMotionKitClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<MOTION_KIT, &s_motionKitDescriptor>(descriptor);
  MOTION_KIT::AddMethods(descriptor);
}

// The animation data a handle plays, when it is loaded animation data.
const M3D::ANIM_PC* KitClipOf(const ANIM* anim) {
  if (anim == nullptr || anim->GetAnimation().IsNull()) return nullptr;
  return KCOM::OfClass<M3D::ANIM_PC>(anim->GetAnimation().GetCommunicator(0));
}

// Adds or takes off one turn at most, which is enough for input from -540 to 540: 190 gives -170,
// and 180 stays 180.
float WrapKitDegrees(float degrees) {
  if (degrees < -180.0f) return degrees + 360.0f;
  if (degrees > 180.0f) return degrees - 360.0f;
  return degrees;
}

}  // namespace

MOTION_KIT::MOTION_KIT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : COMMUNICATOR(descriptor, handle) {
  // The list starts with one name, so FindAttitude("NONE") gives 0 before data is set; SetData
  // replaces the whole list.
  m_attitudeNames.emplace_back("NONE");
}

MOTION_KIT::~MOTION_KIT() { m_data.Clear(); }

KCOM::COMMUNICATOR_DESCRIPTOR* MOTION_KIT::GetClassDescriptor() { return &s_motionKitDescriptor; }

const KSERV::SCRIPT_METHOD_SIGNATURE* MOTION_KIT::GetMethodSignatures(int32_t& count) {
  count = static_cast<int32_t>(sizeof(KIT_METHODS) / sizeof(KIT_METHODS[0]));
  return KIT_METHODS;
}

void MOTION_KIT::AddMethods(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KSERV::AddScriptMethod(descriptor, METHOD_LOAD_ANIMATIONS, &MotionKitMethod<METHOD_LOAD_ANIMATIONS>);
  KSERV::AddScriptMethod(descriptor, METHOD_SET_DATA, &MotionKitMethod<METHOD_SET_DATA>);
  KSERV::AddScriptMethod(descriptor, METHOD_GET_DATA, &MotionKitMethod<METHOD_GET_DATA>,
                         MOTION_KIT_DATA::GetClassDescriptor());
  KSERV::AddScriptMethod(descriptor, METHOD_GET_FORWARD_SPEED, &MotionKitMethod<METHOD_GET_FORWARD_SPEED>);
  KSERV::AddScriptMethod(descriptor, METHOD_SET_SPEED_SCALE, &MotionKitMethod<METHOD_SET_SPEED_SCALE>);
}

MOTION_KIT* MOTION_KIT::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<MOTION_KIT>(reference.GetCommunicator(0));
}

// ---------------------------------------------------------------- owner and data

SCRIPT_ENTITY_ABC* MOTION_KIT::GetEntity() const {
  if (m_owner == COM_ID()) return nullptr;
  return SCRIPT_ENTITY_ABC::From(COM_INSTANCE(m_owner));
}

MOTION_KIT_DATA* MOTION_KIT::GetDataObject() const { return MOTION_KIT_DATA::From(m_data); }

bool MOTION_KIT::IsDataLoaded() const {
  const COM_HANDLE* handle = m_data.IsNull() ? nullptr : m_data.GetHandle();
  return handle != nullptr && handle->IsLoaded();
}

void MOTION_KIT::SetData(const COM_INSTANCE& data) {
  // An object of another class is stored as a null reference. In that case the attitude names and
  // the speed scale of the earlier data stay, as they are copied only from a valid object.
  m_data = MOTION_KIT_DATA::From(data) != nullptr ? data : COM_INSTANCE();
  if (const MOTION_KIT_DATA* object = GetDataObject()) {
    m_attitudeNames = object->GetAttitudeNames();
    m_speedScale = object->GetSpeedScale();
  }
}

void MOTION_KIT::UnloadData() {
  if (m_data.IsNull()) return;
  COM_HANDLE* handle = m_data.GetHandle();
  // Data made at run time has nothing to be loaded back from.
  if (handle != nullptr && handle->IsDatabankObject()) handle->Unload();
}

void MOTION_KIT::LoadAnimations(int32_t mode) {
  const MOTION_KIT_DATA* data = GetDataObject();
  if (data == nullptr) return;
  for (int32_t i = 0; i < data->GetAnimationCount(); ++i)
    if (ANIM* anim = AnimAt(i)) anim->LoadData(mode);
}

void MOTION_KIT::ResetRequest() {
  m_requestedAttitude = 0;
  m_chosenHeadingChange = 0.0f;
  m_stairsCapable = 0;
  m_speedScale = 1.0f;
}

ANIM* MOTION_KIT::AnimAt(int32_t index) const {
  const MOTION_KIT_DATA* data = GetDataObject();
  const MOTION_KIT_ANIM* record = data != nullptr ? data->GetRecord(index) : nullptr;
  return record != nullptr ? record->GetAnim() : nullptr;
}

float MOTION_KIT::GetFrameStep() {
  KCORE::TIME* time = KCORE::TIME::Instance();
  const float dt = time != nullptr ? time->GetMainClock().GetDeltaFrames() : 0.0f;
  // A step of 10 frames counts as 3. Without a clock the step is 0, which makes UpdateBlendInfosBy
  // leave the forward speed alone.
  return std::clamp(dt, 0.0f, 3.0f);
}

// ---------------------------------------------------------------- blend state

void MOTION_KIT::UpdateBlendInfos() { UpdateBlendInfosBy(GetFrameStep()); }

// Compares the playing animation with what the last call stored, so the old values are taken
// first. The new ones start as "nothing plays" (index -1, time -1, phase 0) and are filled only if
// entity, node, animation and data all lead on; they are stored either way. A second call at the
// same animation time finds no change and sets m_yawDelta to 0.
void MOTION_KIT::UpdateBlendInfosBy(float dt) {
  const int32_t previousIndex = m_currentIndex;
  const float previousTime = m_currentTime;
  const float previousYaw = m_currentRootYaw;
  int32_t index = -1;
  float time = -1.0f;
  float phase = 0.0f;
  float yaw = 0.0f;
  uint8_t finished = 0;
  const M3D::ANIM_PC* clip = nullptr;
  SCRIPT_ENTITY_ABC* entity = GetEntity();
  const MOTION_KIT_DATA* data = GetDataObject();
  if (entity != nullptr && data != nullptr) {
    const COM_INSTANCE node = entity->GetCurrentAnimNode();
    M3D::ANIM_NODE_STRUCT* run = M3D::ANIM_NODE::GetAnimNodeStruct(&node);
    if (run != nullptr) {
      const M3D::HIPS_ANIM* hipsNode = KCOM::ReferencedOfClass<M3D::HIPS_ANIM>(node);
      const M3D::HIPS_ANIM_STRUCT* hips = hipsNode != nullptr ? hipsNode->GetHips() : nullptr;
      const COM_INSTANCE animation = hips != nullptr ? hips->GetAnimation() : COM_INSTANCE();
      if (animation.IsNull()) {
        LogWarning("MOTION_KIT::UpdateBlendInfos(): pHipsAnimStruct has no ANIM_PC o_O !");
      } else {
        index = data->FindAnimation(animation);
        if (index >= 0) {
          time = run->GetTime().GetCurrent();
          const int32_t frames = data->GetFrameCount(index);
          // Frame 15 of 60 gives phase 0.25; a frame count of 0 gives phase 0 instead of a
          // division by zero.
          phase = frames > 0 ? time / static_cast<float>(frames) : 0.0f;
          clip = KitClipOf(AnimAt(index));
          yaw = clip != nullptr ? clip->GetRootHeadingAt(false, time) : 0.0f;
          finished = run->IsEnded() ? 1 : 0;
        }
      }
    }
  }
  m_currentIndex = index;
  m_currentTime = time;
  m_currentPhase = phase;
  m_currentFinished = finished;
  m_currentRootYaw = yaw;
  // The headings of two different animations do not make a turn, so no difference is taken across
  // a change. m_forwardSpeed keeps its last value here.
  if (index != previousIndex || index == -1) {
    m_yawDelta = 0.0f;
    return;
  }
  const float frameMs = dt * 1000.0f / 30.0f;
  // The step is in frames at 30 a second, so 1.5 frames are 50 ms. When the time jumps back, as at
  // a loop, the last speed stays instead of one measured backwards across the clip. A step of 0
  // would divide by zero.
  if (previousTime < time && frameMs > 0.0f && clip != nullptr) {
    VECTOR now;
    VECTOR before;
    clip->GetRootTranslationAt(now, false, time);
    clip->GetRootTranslationAt(before, false, previousTime);
    m_forwardSpeed = (now.z - before.z) / frameMs;
  }
  // The headings are in radians, the delta in degrees. Crossing the half turn from 179 to -179
  // degrees gives -358, which wraps to 2.
  m_yawDelta = WrapKitDegrees((yaw - previousYaw) * DEGREES_PER_RADIAN);
}

bool MOTION_KIT::IsAnimationFinished(bool update) {
  if (update) UpdateBlendInfos();
  return m_currentFinished != 0;
}

// Updates first, so the call also renews the yaw delta and, where time has moved on, the forward
// speed.
int32_t MOTION_KIT::GetCurrentAttitude(int32_t* index) {
  UpdateBlendInfos();
  if (index != nullptr) *index = m_currentIndex;
  const MOTION_KIT_DATA* data = GetDataObject();
  return m_currentIndex >= 0 && data != nullptr ? data->GetAttitudeCode(m_currentIndex) : 0;
}

// ---------------------------------------------------------------- selection

int32_t MOTION_KIT::FindAttitude(const char* name) const {
  // Exact, case-sensitive match; the first of equal names wins. The index found serves as the
  // attitude code in SelectAnimations.
  for (size_t i = 0; i < m_attitudeNames.size(); ++i)
    if (std::strcmp(m_attitudeNames[i].GetBuffer(), name) == 0) return static_cast<int32_t>(i);
  return -1;
}

int32_t MOTION_KIT::SelectAnimations(int32_t attitude, float angle) {
  if (std::fabs(angle) >= 360.0f) LogWarning(" ");
  const float a = WrapKitDegrees(angle);
  m_candidates.clear();
  const MOTION_KIT_DATA* data = GetDataObject();
  if (data == nullptr) return 0;
  for (int32_t i = 0; i < data->GetAnimationCount(); ++i) {
    const MOTION_KIT_ANIM* record = data->GetRecord(i);
    if (record->attitudeCode != attitude) continue;
    // A record may cover the same direction one turn away, so a heading of -170 is also tried as
    // -530 and 190.
    if (record->CoversHeading(a) || record->CoversHeading(a - 360.0f) || record->CoversHeading(a + 360.0f))
      m_candidates.push_back(i);
  }
  return static_cast<int32_t>(m_candidates.size());
}

// Needs m_candidates from SelectAnimations and m_currentPhase from an update. Entries come in the
// order of the source's infos, not of the candidates. They hold plain pointers to infos owned by
// the kit data, so they must be used before that data changes or goes.
int32_t MOTION_KIT::CollectBlendWindows(int32_t source) {
  m_windows.clear();
  const MOTION_KIT_DATA* data = GetDataObject();
  if (data == nullptr) return 0;
  for (int32_t b = 0; b < data->GetBlenderInfoCount(source); ++b) {
    MOTION_BLENDER_INFO* info = data->GetBlenderInfo(source, b);
    for (int32_t candidate : m_candidates) {
      if (candidate != info->GetTargetIndex()) continue;
      for (int32_t w = 0; w < info->GetWindowCount(); ++w)
        if (info->GetSourceStart(w) <= m_currentPhase && m_currentPhase <= info->GetSourceEnd(w))
          m_windows.push_back({info, w});
    }
  }
  return static_cast<int32_t>(m_windows.size());
}

// The difference is turned from radians to degrees but not wrapped, so it can lie outside -180 to
// 180.
float MOTION_KIT::HeadingChangeFrom(int32_t index, float frame) const {
  const M3D::ANIM_PC* clip = KitClipOf(AnimAt(index));
  if (clip == nullptr) return 0.0f;
  return (clip->GetRootHeadingAt(false, -1.0f) - clip->GetRootHeadingAt(false, frame)) * DEGREES_PER_RADIAN;
}

void MOTION_KIT::PlayOnOwner(ANIM* anim, int32_t blendLength) {
  SCRIPT_ENTITY_ABC* entity = GetEntity();
  if (entity != nullptr && anim != nullptr) entity->PlayAnimation(COM_INSTANCE(anim), blendLength);
}

// k indexes m_windows as CollectBlendWindows left it. The answer is 0 both when nothing starts and
// when the target's heading does not change.
float MOTION_KIT::StartBlend(int32_t k) {
  if (k < 0 || k >= static_cast<int32_t>(m_windows.size())) return 0.0f;
  const OPEN_WINDOW entry = m_windows[static_cast<size_t>(k)];
  const MOTION_BLENDER_INFO& info = *entry.info;
  const int32_t w = entry.window;
  const int32_t target = info.GetTargetIndex();
  ANIM* source = AnimAt(info.GetSourceIndex());
  ANIM* anim = AnimAt(target);
  if (anim == nullptr) return 0.0f;
  const float width = info.GetSourceLength(w);
  // The place within the source window is carried over to the target window: phase 0.625 in 0.5 to
  // 0.75 gives r = 0.5, which in a target of 0.25 to 0.75 is phase 0.5, or frame 40 of 80. A
  // window without width starts at the target's first phase.
  const float r = width != 0.0f ? (m_currentPhase - info.GetSourceStart(w)) / width : 0.0f;
  const float targetPhase = info.GetTargetStart(w) + info.GetTargetLength(w) * r;
  const MOTION_KIT_DATA* data = GetDataObject();
  const float startFrame = static_cast<float>(data->GetFrameCount(target)) * targetPhase;
  // The four settings the blend changes, given back after it.
  const float savedStart = anim->GetStartFrame();
  const bool savedHold = anim->GetHoldFlag();
  const int32_t savedRepeat = anim->GetRepeatCount();
  const bool savedC = anim->GetFlagC();
  // Set on the kit data's own ANIM, as PlayOnOwner passes on only the object and a length. The
  // settings must be in place before that call and put back after it, or later plays would start
  // with them.
  anim->SetStartFrame(startFrame);
  anim->SetHoldFlag(false);
  anim->SetRepeatCount(1);
  // A window flag of 0 does not clear C; the animation's own setting then holds.
  if (info.GetWindowFlag(w) != 0) anim->SetFlagC(true);
  const float speed = source != nullptr ? source->GetSpeed() : 0.0f;
  const int32_t length = info.GetBlendLength(w);
  // Length 10 at speed 4 gives 2.5, cut to 2. Without a source, or with speed 0, the length goes
  // unscaled.
  PlayOnOwner(anim, speed != 0.0f ? static_cast<int32_t>(static_cast<float>(length) / speed) : length);
  anim->SetStartFrame(savedStart);
  anim->SetHoldFlag(savedHold);
  anim->SetRepeatCount(savedRepeat);
  anim->SetFlagC(savedC);
  // An animation that holds is played a second time with its own start, hold and repeat settings
  // back, because the first play had the hold switched off. C and D are off for this second play
  // alone.
  if (savedHold) {
    const bool d = anim->GetFlagD();
    const bool c = anim->GetFlagC();
    anim->SetFlagD(false);
    anim->SetFlagC(false);
    PlayOnOwner(anim, PLAY_BLEND_FRAMES);
    anim->SetFlagD(d);
    anim->SetFlagC(c);
  }
  return HeadingChangeFrom(target, startFrame);
}

float MOTION_KIT::PlayRandomCandidate(bool setFlagC, bool clearFlagD) {
  if (m_candidates.empty()) return 0.0f;
  const int32_t index = m_candidates[static_cast<size_t>(VYN::rand()) % m_candidates.size()];
  ANIM* anim = AnimAt(index);
  if (anim == nullptr) return 0.0f;
  const bool c = anim->GetFlagC();
  const bool d = anim->GetFlagD();
  if (setFlagC) anim->SetFlagC(true);
  if (clearFlagD) anim->SetFlagD(false);
  PlayOnOwner(anim, PLAY_BLEND_FRAMES);
  anim->SetFlagC(c);
  anim->SetFlagD(d);
  return HeadingChangeFrom(index, 0.0f);
}

ANIM* MOTION_KIT::GetStandAnimation() {
  const int32_t stand = FindAttitude("STAND");
  // SelectAnimations overwrites m_candidates, so asking for this animation loses an earlier
  // selection. The first candidate is taken, not a random one.
  if (stand < 0 || SelectAnimations(stand, 0.0f) == 0) return nullptr;
  return AnimAt(m_candidates.front());
}

// Replaces m_candidates as well. When no "STAND" animation is found nothing is played, yet the
// node's hierarchy is still updated.
void MOTION_KIT::ResetToStand() {
  const int32_t stand = FindAttitude("STAND");
  if (stand >= 0 && SelectAnimations(stand, 0.0f) > 0) {
    PlayRandomCandidate(true, false);
    m_requestedAttitude = 1;
  }
  if (SCRIPT_ENTITY_ABC* entity = GetEntity())
    if (M3D::NODE* node = entity->GetNode()) node->UpdateHierarchy(0.0f);
}

// The position and rotation are not captured here, so the members must have been filled before the
// call.
void MOTION_KIT::RestoreEntityTransform() {
  SCRIPT_ENTITY_ABC* entity = GetEntity();
  if (entity == nullptr) return;
  entity->SetGlobalPosition(m_storedPosition);
  entity->SetGlobalRotation(m_storedRotation);
}

// ---------------------------------------------------------------- script

void MOTION_KIT::CallMethod(int32_t number, const void* arguments, void* result) {
  // Only the two getters write to result; an unknown number does nothing.
  KSERV::ARGUMENT_READER in(arguments);
  switch (number) {
    case METHOD_LOAD_ANIMATIONS: LoadAnimations(in.Int()); return;
    case METHOD_SET_DATA: {
      SetData(in.Object());
      return;
    }
    case METHOD_GET_DATA:
      KSERV::StoreReferenceResult(result, m_data);
      return;
    case METHOD_GET_FORWARD_SPEED: KSERV::StoreResult<float>(result, m_forwardSpeed); return;
    // Lasts until SetData copies the scale of valid data over it or ResetRequest sets it to 1.
    case METHOD_SET_SPEED_SCALE: m_speedScale = in.Float(); return;
    default: return;
  }
}

}  // namespace VYN::SINT
