/*
 * Holds a script handle that names an animation, plain or streamed, with the settings to play it
 * by, and starts players from it. Start takes an animation node from the behavior manager, binds
 * the animation, copies the settings onto the node and keeps the player reference in the handle.
 * The animation arrives by script method, by copy from another handle or from a stored chunk.
 * After loading, InstanciateReferences must run so that the stored ids become a live reference of
 * a checked class. File-level objects register the class, its script methods, its chunk readers
 * and its image layout.
 */
#include "GameLayer/Sources/Motion/Anim.h"

#include <new>

#include "3DEngine/Sources/Behavior/AnimNode/AnimNode.h"
#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeStruct.h"
#include "3DEngine/Sources/Behavior/BehaviorManager.h"
#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"
#include "3DEngine/Sources/Behavior/Datas/StreamedAnimation/StreamAnimation.h"
#include "3DEngine/Sources/Behavior/HipsAnim/HipsAnim.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

namespace VYN::SINT {

namespace {

// Declared ahead because the descriptor below takes its address, while the functions it installs
// need that descriptor in turn.
void InitAnimClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_animDescriptor(VYN_STRING(""), ANIM::CLASS_ID, nullptr,
                                               static_cast<int32_t>(sizeof(ANIM)), &InitAnimClass, VYN_STRING(""),
                                               ANIM_ABC::GetClassDescriptor());

const KCORE::REGISTERED_IMAGE_LAYOUT s_animImage(KCORE::IMAGE_FAMILY_CLASS, ANIM::CLASS_ID, ANIM::IMAGE_SIZE, "ANIM",
                                                 &ANIM::BuildImageLayout);

// Builds the object in memory the caller already holds; the arguments pointer is the object's own
// handle, not a script argument block.
int32_t ConstructAnim(void* self, void*, void* arguments) {
  new (self) ANIM(&s_animDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

// Runs the destructor without freeing the memory. The cast goes through COMMUNICATOR because that
// is the base the untyped pointer stands for; a direct cast to ANIM would skip any pointer
// adjustment between the two.
int32_t DestructAnim(void* self, void*, void*) {
  static_cast<ANIM*>(static_cast<KCOM::COMMUNICATOR*>(self))->~ANIM();
  return 0;
}

// One function is generated per method number, since the registered callback is not told which
// method was called. Here self is a script reference, not the object: a null reference, or one to
// an object of another class, returns 0 and leaves the result untouched.
template <int32_t N>
int32_t AnimMethod(void* self, void* result, void* arguments) {
  auto* reference = static_cast<COM_INSTANCE*>(self);
  if (reference == nullptr || reference->IsNull()) return 0;
  if (auto* anim = KCOM::OfClass<ANIM>(reference->GetCommunicator(0))) anim->CallMethod(N, arguments, result);
  return 0;
}

void InitAnimClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructAnim, &DestructAnim);
  KSERV::AddScriptMethod(descriptor, ANIM::METHOD_SET_ANIMATION, &AnimMethod<ANIM::METHOD_SET_ANIMATION>);
  KSERV::AddScriptMethod(descriptor, ANIM::METHOD_GET_ANIMATION, &AnimMethod<ANIM::METHOD_GET_ANIMATION>,
                         M3D::ANIM_PC::GetClassDescriptor());
  KSERV::AddScriptMethod(descriptor, ANIM::METHOD_SET_STREAM_ANIMATION,
                         &AnimMethod<ANIM::METHOD_SET_STREAM_ANIMATION>);
  // One reader per stored version, so that older chunks still load; WriteChunk produces the layout
  // of version 3.
  descriptor->AddChunkReader("ANIM_CHK", 1, &ANIM::ReadChunkV1);
  descriptor->AddChunkReader("ANIM_CHK", 2, &ANIM::ReadChunkV2);
  descriptor->AddChunkReader("ANIM_CHK", 3, &ANIM::ReadChunkV3);
}

bool IsAnimationClass(int32_t classId) {
  return classId == M3D::ANIM_PC::CLASS_ID || classId == M3D::STREAM_ANIMATION::CLASS_ID;
}

// The class of the object a reference names, told by its handle (-1 for
// null).
int32_t ReferenceClassId(const COM_INSTANCE& reference) {
  const COM_HANDLE* handle = reference.GetHandle();
  return reference.IsNull() || handle == nullptr ? -1 : handle->GetClassId();
}

// Widened to 64 bits before subtracting, so a position beyond the size gives a negative count,
// which fails the size tests, instead of wrapping to a huge one.
int64_t AnimBytesLeft(KCORE::IO_STREAM& stream) { return int64_t(stream.GetSize()) - stream.GetPos(); }

}  // namespace

// The stored settings, decoded whole before any of them is set.
struct ANIM::STORED_SETTINGS {
  uint8_t flags[5] = {};
  int32_t repeatCount = 0;
  float speed = 0.0f;
  float startFrame = 0.0f;
  float endFrame = 0.0f;
  float factors[3] = {};

  // The order is the stored format: five flag bytes (A, B, C, D, hold), the repeat count, speed,
  // start, end, then three factors. It must stay the same as in WriteSettings.
  void Read(KCORE::IO_STREAM& stream) {
    for (uint8_t& flag : flags) stream.GetUChar(flag);
    stream.GetInt(repeatCount);
    stream.GetFloat(speed);
    stream.GetFloat(startFrame);
    stream.GetFloat(endFrame);
    for (float& factor : factors) stream.GetFloat(factor);
  }
};

KCOM::COMMUNICATOR_DESCRIPTOR* ANIM::GetClassDescriptor() { return &s_animDescriptor; }

ANIM::ANIM(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : ANIM_ABC(descriptor, handle) {}

ANIM::~ANIM() { m_animation.Clear(); }

// ---------------------------------------------------------------- references

void ANIM::InstanciateReferences(int32_t value) {
  ANIM_ABC::InstanciateReferences(value);
  m_animation.InstanciateFromPackedID();
  if (!m_animation.IsNull() && !IsAnimationClass(ReferenceClassId(m_animation))) {
    LogWarning("ANIM %d : its animation is of class %d, neither an animation nor a streamed one; it is ignored",
               LogId(), ReferenceClassId(m_animation));
    m_animation.Clear();
  }
  // Flag E is not part of the chunk; it starts again from 0 here, and Start passes it to the node
  // as its run-time flag.
  m_flagE = 0;
}

void ANIM::ReleaseReferences() {
  m_animation.Clear();
  ReleaseHandles();
}

// An object of another class empties the handle without a warning instead of leaving the previous
// animation in place; a null reference empties it too, through the plain assignment.
void ANIM::SetAnimation(const COM_INSTANCE& animation) {
  if (!animation.IsNull() && !IsAnimationClass(ReferenceClassId(animation))) {
    m_animation.Clear();
    return;
  }
  m_animation = animation;
}

// ---------------------------------------------------------------- handle

void ANIM::CopySettings(const ANIM_ABC& other) {
  // The other handle may be of a different class derived from ANIM_ABC; then the common settings
  // are copied and this handle keeps its own animation.
  ANIM_ABC::CopySettings(other);
  if (const auto* anim = KCOM::OfClass<ANIM>(&other)) m_animation = anim->m_animation;
}

// Unlike CopySettings, this also takes over the player, so both handles then refer to the same
// running node.
void ANIM::Assign(const ANIM& other) {
  if (&other == this) return;
  CopyFrom(other);
  m_player = other.m_player;
  m_animation = other.m_animation;
}

// The caller's reference is both filled and returned. Without a behavior manager it is cleared, so
// that a player from an earlier start is not mistaken for a new one, and the handle's own player
// becomes empty as well.
COM_INSTANCE& ANIM::Start(COM_INSTANCE& player) {
  if (M3D::BEHAVIOR_MANAGER* manager = M3D::BEHAVIOR_MANAGER::Instance()) {
    manager->TakeAnimNode(player);
  } else {
    player.Clear();
  }
  if (M3D::ANIM_NODE_STRUCT* node = M3D::ANIM_NODE::GetAnimNodeStruct(&player)) {
    // Binding resets the node: the settings come after it.
    if (auto* hips = M3D::AnimNodeAsHips(node)) hips->BindAnimation(m_animation);
    node->SetAbsoluteRoot(m_flagA != 0);
    node->SetExtractRootMotion(m_flagB != 0);
    node->SetInterrupt(m_flagC != 0);
    node->SetCrossFade(m_flagD != 0);
    node->SetLoopForever(m_hold != 0);
    node->SetLoopCount(m_repeatCount);
    node->SetSpeed(m_speed);
    node->SetStartTime(m_startFrame);
    node->SetFirstWeight(m_weight);
    node->SetScale(m_factors.x, m_factors.y, m_factors.z);
    node->savePoseOnEnd = m_flagF != 0;
    node->SetPooled(m_flagG != 0);
    node->runTimeFlag = m_flagE != 0;
    // An end frame of 0 with forward speed means no end was chosen, and the node's own end stays.
    // With negative speed 0 is a real value: at speed -1 and end frame 0 the end is set to 0, at
    // speed 1 it is not touched.
    if (m_endFrame > 0.0f || m_speed < 0.0f) node->GetTime().SetEnd(m_endFrame);
  }
  m_player = player;
  return player;
}

// The local reference goes away on return; the copy Start stored in the handle remains.
void ANIM::StartAndKeep() {
  COM_INSTANCE player;
  Start(player);
}

// The returned object is ignored; the call is made for its loading effect, with the mode passed on
// unchanged.
void ANIM::LoadData(int32_t mode) {
  if (!m_animation.IsNull()) m_animation.GetCommunicator(mode);
}

// Unloads the object but keeps the reference, so LoadData can ask for it again later.
void ANIM::UnloadData() {
  if (m_animation.IsNull()) return;
  COM_HANDLE* handle = m_animation.GetHandle();
  if (handle == nullptr) return;
  // One made at run time has nothing to be loaded back from: unloading it
  // would destroy it under the references that hold it. It stays, said.
  if (!handle->IsDatabankObject()) {
    LogWarning("ANIM %d : its animation %d_%d was made at run time and is not unloaded", LogId(),
               handle->GetClassId(), handle->GetObjectId());
    return;
  }
  handle->Unload();
}

bool ANIM::IsDataLoaded() {
  const COM_HANDLE* handle = m_animation.GetHandle();
  return !m_animation.IsNull() && handle != nullptr && handle->IsLoaded();
}

// Computed from the handle's settings, not from a running player, so it can be asked before Start;
// without an animation it is 0.
float ANIM::GetPlayTimeMs() {
  if (m_animation.IsNull()) return 0.0f;
  return ComputeAnimPlayTimeMs(GetFrameCount(), m_repeatCount, m_speed, m_startFrame, m_endFrame);
}

// ---------------------------------------------------------------- chunk

bool ANIM::ReadSettings(KCORE::IO_STREAM& stream) {
  // Tested before reading, so a short stream changes nothing. The animation and flags E, F and G
  // are not part of this block and keep their values.
  if (AnimBytesLeft(stream) < SETTINGS_SIZE) return false;
  STORED_SETTINGS settings;
  settings.Read(stream);
  ApplySettings(settings);
  return true;
}

// Only a stored byte of exactly 1 sets a flag: 2 or 255 reads as 0. WriteSettings turns any
// nonzero flag into 1, so what it writes reads back as set.
void ANIM::ApplySettings(const STORED_SETTINGS& s) {
  m_flagA = s.flags[0] == 1 ? 1 : 0;
  m_flagB = s.flags[1] == 1 ? 1 : 0;
  m_flagC = s.flags[2] == 1 ? 1 : 0;
  m_flagD = s.flags[3] == 1 ? 1 : 0;
  m_hold = s.flags[4] == 1 ? 1 : 0;
  m_repeatCount = s.repeatCount;
  m_speed = s.speed;
  m_startFrame = s.startFrame;
  m_endFrame = s.endFrame;
  m_factors.Set(s.factors[0], s.factors[1], s.factors[2]);
}

void ANIM::WriteSettings(KCORE::IO_STREAM& stream) const {
  for (uint8_t flag : {m_flagA, m_flagB, m_flagC, m_flagD, m_hold}) stream.PutUChar(flag != 0 ? 1 : 0);
  stream.PutInt(m_repeatCount);
  stream.PutFloat(m_speed);
  stream.PutFloat(m_startFrame);
  stream.PutFloat(m_endFrame);
  stream.PutFloat(m_factors.x);
  stream.PutFloat(m_factors.y);
  stream.PutFloat(m_factors.z);
}

// Version 3 layout: class id, object id, the settings, then flag G before flag F. A handle without
// animation writes -1 for both ids, which ReadChunk takes as none.
void ANIM::WriteChunk(KCORE::IO_STREAM& stream) const {
  const COM_HANDLE* handle = m_animation.IsNull() ? nullptr : m_animation.GetHandle();
  stream.PutInt(handle != nullptr ? handle->GetClassId() : -1);
  stream.PutInt(handle != nullptr ? handle->GetObjectId() : -1);
  WriteSettings(stream);
  stream.PutUChar(m_flagG != 0 ? 1 : 0);
  stream.PutUChar(m_flagF != 0 ? 1 : 0);
}

// The size for the version is checked first and all values go to locals, so a chunk cut short
// leaves the handle unchanged. Flags a version lacks keep their present value: version 2 sets G
// but not F, version 1 neither.
void ANIM::ReadChunk(KCORE::IO_STREAM* stream, int32_t version) {
  if (stream == nullptr) return;
  const int32_t size = version >= 3 ? CHUNK_V3_SIZE : version == 2 ? CHUNK_V2_SIZE : CHUNK_V1_SIZE;
  if (AnimBytesLeft(*stream) < size) {
    LogWarning("ANIM %d : \"ANIM_CHK\" version %d chunk cut short; the handle is left as it was", LogId(), version);
    return;
  }
  int32_t classId = -1;
  int32_t objectId = -1;
  stream->GetInt(classId);
  stream->GetInt(objectId);
  STORED_SETTINGS settings;
  settings.Read(*stream);
  uint8_t flagG = m_flagG;
  uint8_t flagF = m_flagF;
  if (version >= 2) stream->GetUChar(flagG);
  if (version >= 3) stream->GetUChar(flagF);
  // Everything is there: now it is set.
  COM_INSTANCE animation;
  if (classId >= 0 && objectId >= 0) {
    if (IsAnimationClass(classId)) {
      animation.SetFromID(classId, objectId);
    } else {
      LogWarning("ANIM %d : \"ANIM_CHK\" version %d names an object of class %d as its animation; it is ignored",
                 LogId(), version, classId);
    }
  }
  // Assigned even when empty: negative ids or a wrong class remove the previous animation, while
  // the settings that follow are still applied.
  m_animation = animation;
  ApplySettings(settings);
  if (version >= 2) m_flagG = flagG == 1 ? 1 : 0;
  if (version >= 3) m_flagF = flagF == 1 ? 1 : 0;
}

// The instance arrives as an untyped COMMUNICATOR pointer, so it is cast back in two steps, as in
// DestructAnim.
void ANIM::ReadChunkV1(KCORE::IO_STREAM* stream, void* instance) {
  if (instance != nullptr) static_cast<ANIM*>(static_cast<KCOM::COMMUNICATOR*>(instance))->ReadChunk(stream, 1);
}

void ANIM::ReadChunkV2(KCORE::IO_STREAM* stream, void* instance) {
  if (instance != nullptr) static_cast<ANIM*>(static_cast<KCOM::COMMUNICATOR*>(instance))->ReadChunk(stream, 2);
}

void ANIM::ReadChunkV3(KCORE::IO_STREAM* stream, void* instance) {
  if (instance != nullptr) static_cast<ANIM*>(static_cast<KCOM::COMMUNICATOR*>(instance))->ReadChunk(stream, 3);
}

// ---------------------------------------------------------------- script

void ANIM::CallMethod(int32_t number, const void* arguments, void* result) {
  if (number < METHOD_SET_ANIMATION) {
    ANIM_ABC::CallMethod(number, arguments, result);
    return;
  }
  KSERV::ARGUMENT_READER in(arguments);
  switch (number) {
    case METHOD_SET_ANIMATION:
      m_animation = in.ObjectOfClass(M3D::ANIM_PC::CLASS_ID);
      return;
    // A streamed animation is returned as an empty reference, because this method is registered as
    // giving an ANIM_PC. Both setters share one member, so setting either kind replaces the other.
    case METHOD_GET_ANIMATION:
      KSERV::StoreReferenceResult(
          result, ReferenceClassId(m_animation) == M3D::ANIM_PC::CLASS_ID ? m_animation : COM_INSTANCE());
      return;
    case METHOD_SET_STREAM_ANIMATION:
      m_animation = in.ObjectOfClass(M3D::STREAM_ANIMATION::CLASS_ID);
      return;
    default:
      return;
  }
}

// ---------------------------------------------------------------- image

void ANIM::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  ANIM_ABC::BuildImageLayout(layout);
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<ANIM, &ANIM::m_animation>(ANIMATION_OFFSET));
}

}  // namespace VYN::SINT
