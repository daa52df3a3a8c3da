/*
 * Builds, checks, plays out and loads the pairing of an entity with the animation it plays. The
 * data arrives either through ReadChunk, which parses into locals and commits at the end, or as a
 * stored image, whose packed ids InstanciateReferences must resolve before the getters are of use.
 * GetAnimation, GetEndAnimation and GetEntity check the class of a reference before handing out a
 * pointer, and the operations build on them and give up quietly on null. Both animation references
 * hold script animations created here around the animation data, so the data object itself is
 * reached through ANIM::GetAnimation.
 */
#include "GameLayer/Sources/Sequence/EntityAnim.h"

#include "3DEngine/Sources/Behavior/AnimNode/AnimNode.h"
#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeStruct.h"
#include "GameLayer/Sources/Character/Character.h"
#include "GameLayer/Sources/Motion/Anim.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/ScriptObject/ScriptObject.h"
#include "GameLayer/Sources/Sequence/JoypadSequenceChunks.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::SINT {

namespace {

// Declared ahead because the descriptor below takes its address, while its body in turn names the
// descriptor as a template argument.
void InitEntityAnimClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_entityAnimDescriptor(VYN_STRING(""), ENTITY_ANIM::CLASS_ID, nullptr,
                                                     static_cast<int32_t>(sizeof(ENTITY_ANIM)), &InitEntityAnimClass,
                                                     VYN_STRING(""), nullptr);

void InitEntityAnimClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<ENTITY_ANIM, &s_entityAnimDescriptor>(descriptor);
  // The sequence lists the chunk versions that get a reader, 1 to 5; a new version needs an entry
  // here as well as a branch in ReadChunk.
  KCOM::CLASS_REGISTRATION::AddChunkReaders<ENTITY_ANIM>(descriptor, "JP_ENT_AN",
                                                         std::integer_sequence<int32_t, 1, 2, 3, 4, 5>());
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_entityAnimImage(KCORE::IMAGE_FAMILY_CLASS, ENTITY_ANIM::CLASS_ID,
                                                       ENTITY_ANIM::IMAGE_SIZE, "ENTITY_ANIM",
                                                       &ENTITY_ANIM::BuildImageLayout);

// A new dynamic script animation playing that data.
COM_INSTANCE NewScriptAnimation(const COM_INSTANCE& data) {
  // The result is a null reference when the object cannot be created, so callers test it before
  // use.
  COM_INSTANCE animation;
  if (!animation.CreateNewFromDescriptor(ANIM::GetClassDescriptor(), VYN_STRING(""))) return COM_INSTANCE();
  if (auto* anim = KCOM::OfClass<ANIM>(animation.GetCommunicator(0))) anim->SetAnimation(data);
  return animation;
}

// Decides from the class id stored in the handle, without asking for the communicator. Derived
// classes pass too, because IsKindOf is asked rather than equality. The handle address is tested
// before the handle is read.
bool IsEntityAnimReferenceOf(const COM_INSTANCE& reference, int32_t classId) {
  const COM_HANDLE* handle = reference.GetHandle();
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return false;
  const KCOM::CLASS_DESCRIPTOR* descriptor = KCOM::FindCommunicatorDescriptor(handle->GetClassId());
  return descriptor != nullptr && descriptor->IsKindOf(classId);
}

}  // namespace

ENTITY_ANIM::ENTITY_ANIM(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : COMMUNICATOR(descriptor, handle) {}

ENTITY_ANIM::~ENTITY_ANIM() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* ENTITY_ANIM::GetClassDescriptor() { return &s_entityAnimDescriptor; }

ENTITY_ANIM* ENTITY_ANIM::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<ENTITY_ANIM>(reference.GetCommunicator(0));
}

void ENTITY_ANIM::InstanciateReferences(int32_t) {
  m_animation.InstanciateFromPackedID();
  m_entity.InstanciateFromPackedID();
  m_endAnimation.InstanciateFromPackedID();
  m_address.InstanciateFromPackedID();
}

void ENTITY_ANIM::ReleaseReferences() {
  m_animation.Clear();
  m_entity.Clear();
  m_endAnimation.Clear();
  m_address.Clear();
}

// The class test comes first, so a reference to another class is turned down before its
// communicator is requested.
ANIM* ENTITY_ANIM::GetAnimation() const {
  return IsEntityAnimReferenceOf(m_animation, ANIM::CLASS_ID) ? KCOM::OfClass<ANIM>(m_animation.GetCommunicator(0)) : nullptr;
}

ANIM* ENTITY_ANIM::GetEndAnimation() const {
  return IsEntityAnimReferenceOf(m_endAnimation, ANIM::CLASS_ID) ? KCOM::OfClass<ANIM>(m_endAnimation.GetCommunicator(0)) : nullptr;
}

SCRIPT_ENTITY_ABC* ENTITY_ANIM::GetEntity() const {
  return IsEntityAnimReferenceOf(m_entity, SCRIPT_ENTITY_ABC::CLASS_ID) ? SCRIPT_ENTITY_ABC::From(m_entity) : nullptr;
}

// The member is assigned first because GetEndAnimation reads it back to reach the new object. If
// creation failed, the end animation is now null and the flags are skipped. ReadChunk sets the
// same four flags on its own copy, so the two places must stay in step.
bool ENTITY_ANIM::SetEndAnimation(const COM_INSTANCE& animationData) {
  m_endAnimation = NewScriptAnimation(animationData);
  if (ANIM* anim = GetEndAnimation()) {
    anim->SetFlagA(false);
    anim->SetFlagB(true);
    anim->SetFlagC(true);
    anim->SetFlagD(true);
  }
  return true;
}

// Also false when the node has no run structure. The node reference is kept in a local because
// GetAnimNodeStruct takes its address.
bool ENTITY_ANIM::IsCurrentAnimFinished() const {
  SCRIPT_ENTITY_ABC* entity = GetEntity();
  if (entity == nullptr) return false;
  const COM_INSTANCE node = entity->GetCurrentAnimNode();
  if (node.IsNull() || !COM_HANDLE::IsHandleAddress(node.GetHandle())) return false;
  const M3D::ANIM_NODE_STRUCT* run = M3D::ANIM_NODE::GetAnimNodeStruct(&node);
  return run != nullptr && run->IsEnded();
}

void ENTITY_ANIM::ApplyEndMode() {
  // Other modes leave before GetEntity, which may load the entity.
  if (m_endMode != END_MODE_PLAY_END_ANIMATION && m_endMode != END_MODE_RELEASE) return;
  SCRIPT_ENTITY_ABC* entity = GetEntity();
  if (entity == nullptr) return;
  entity->ClearMotionRequestFlag();
  if (m_endMode == END_MODE_PLAY_END_ANIMATION) entity->PlayAnimation(m_endAnimation, END_ANIMATION_BLEND);
}

// A script object is also a valid entity but is no CHARACTER, so the class test lets it pass
// untouched.
void ENTITY_ANIM::ResetCharacterBlendShapes() {
  if (!IsEntityAnimReferenceOf(m_entity, CHARACTER::CLASS_ID)) return;
  if (CHARACTER* character = CHARACTER::From(m_entity)) character->ResetBlendShapes(0);
}

bool ENTITY_ANIM::IsValid() const {
  if (m_animation.IsNull() || m_entity.IsNull()) return false;
  if (!IsEntityAnimReferenceOf(m_animation, ANIM::CLASS_ID)) return false;
  // Narrower than GetEntity, which accepts any kind of SCRIPT_ENTITY_ABC.
  if (!IsEntityAnimReferenceOf(m_entity, CHARACTER::CLASS_ID) && !IsEntityAnimReferenceOf(m_entity, SCRIPT_OBJECT::CLASS_ID)) return false;
  SCRIPT_ENTITY_ABC* entity = GetEntity();
  if (entity == nullptr || entity->GetNode() == nullptr) return false;
  if (m_endMode < END_MODE_NONE || m_endMode > END_MODE_RELEASE) return false;
  // A negative frame switches the order test off: 10 to 5 and 10 to 10 are invalid, while 10 to -1
  // and -1 to 5 are valid.
  return !(m_startFrame >= 0.0f && m_endFrame >= 0.0f && m_startFrame >= m_endFrame);
}

void ENTITY_ANIM::CollectChildren(KCOM::COMMUNICATOR_CONTAINER& owner) const {
  for (const ANIM* anim : {GetAnimation(), GetEndAnimation()}) {
    if (anim == nullptr) continue;
    // The data object is added, not the script animation wrapped around it.
    COM_HANDLE* data = anim->GetAnimation().GetHandle();
    if (data != nullptr && COM_HANDLE::IsHandleAddress(data)) owner.AddChild(data, true);
  }
  if (m_entity.IsDatabankObject()) owner.AddChild(m_entity.GetHandle(), true);
}

// The address and the portal setting are not copied; the target keeps its own.
void ENTITY_ANIM::CopyFrom(const ENTITY_ANIM& other) {
  if (&other == this) return;
  m_animation = other.m_animation;
  m_entity = other.m_entity;
  m_endMode = other.m_endMode;
  m_endAnimation = other.m_endAnimation;
  m_startFrame = other.m_startFrame;
  m_endFrame = other.m_endFrame;
}

// ---------------------------------------------------------------- chunk

void ENTITY_ANIM::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  using namespace SEQUENCE_CHUNKS;
  // Versions 1 and 2 carry two extra ints after each plain reference; reading with the wrong width
  // would shift everything that follows.
  const bool wide = version <= 2;
  // Everything is read into these first; the pair changes only when the
  // whole chunk was there.
  COM_INSTANCE animation;
  COM_INSTANCE entity;
  // Fields a version does not carry start from the current values and so survive the load: a
  // version 3 chunk keeps the end mode, end animation and portal setting. The frames differ,
  // falling back to -1 in version 1.
  COM_INSTANCE address = m_address;
  COM_INSTANCE endAnimation = m_endAnimation;
  float startFrame = -1.0f;
  float endFrame = -1.0f;
  int32_t endMode = m_endMode;
  uint8_t disconnect = m_disconnectPortals;
  bool complete = false;
  // Runs once; each break jumps to the test of complete, which only a full read sets.
  do {
    COM_INSTANCE data;
    if (!ReadReference(stream, data, wide)) break;
    // The settings that follow are read by the animation itself, so it must exist before the
    // stream can go on.
    animation = NewScriptAnimation(data);
    auto* anim = KCOM::OfClass<ANIM>(animation.IsNull() ? nullptr : animation.GetCommunicator(0));
    if (anim == nullptr || !anim->ReadSettings(stream)) break;
    if (BytesLeft(stream) < 1) break;
    uint8_t embedded = 0;
    stream.GetUChar(embedded);
    if (embedded == 1) {
      if (!entity.ReadEmbedded(stream, SCRIPT_ENTITY_ABC::CLASS_ID)) break;
    } else if (!ReadReference(stream, entity, wide)) {
      break;
    }
    if (version >= 2) {
      // Two floats of 4 bytes each.
      if (BytesLeft(stream) < 8) break;
      stream.GetFloat(startFrame);
      stream.GetFloat(endFrame);
      if (!address.ReadEmbedded(stream, ADDRESS_CLASS_ID)) break;
    }
    if (version >= 4) {
      if (BytesLeft(stream) < 4) break;
      stream.GetInt(endMode);
      // With any other mode no reference follows in the stream, and the previous end animation is
      // kept.
      if (endMode == END_MODE_PLAY_END_ANIMATION) {
        COM_INSTANCE endData;
        if (!ReadReference(stream, endData, false)) break;
        // SetEndAnimation is not used here because it writes the member at once, and the chunk can
        // still fail at the portal byte.
        endAnimation = NewScriptAnimation(endData);
        if (auto* end = KCOM::OfClass<ANIM>(endAnimation.IsNull() ? nullptr : endAnimation.GetCommunicator(0))) {
          end->SetFlagA(false);
          end->SetFlagB(true);
          end->SetFlagC(true);
          end->SetFlagD(true);
        }
      }
    }
    if (version >= 5) {
      if (BytesLeft(stream) < 1) break;
      uint8_t byte = 0;
      stream.GetUChar(byte);
      // Stored as strictly 0 or 1; a byte of 2 gives 0.
      disconnect = byte == 1 ? 1 : 0;
    }
    complete = true;
  } while (false);
  if (!complete) {
    LogWarning("ENTITY_ANIM %d : \"JP_ENT_AN\" version %d chunk cut short or damaged; the pair is left as it was",
               LogId(), version);
    return;
  }
  // From here on there are only assignments, so the pair changes as a whole.
  m_animation = animation;
  m_entity = entity;
  m_address = address;
  m_endAnimation = endAnimation;
  m_startFrame = startFrame;
  m_endFrame = endFrame;
  m_endMode = endMode;
  m_disconnectPortals = disconnect;
}

// ---------------------------------------------------------------- image

void ENTITY_ANIM::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<ENTITY_ANIM>;
  // Describes the vtable slot and this class's own fields, which start at 20 after the
  // communicator's bytes. The offsets are those of the 32-bit image, not of the running build, so
  // a new member needs its own offset constant and entry here.
  layout.AddField(FIELDS::VTable(0));
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<ENTITY_ANIM, &ENTITY_ANIM::m_animation>(ANIMATION_OFFSET));
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<ENTITY_ANIM, &ENTITY_ANIM::m_entity>(ENTITY_OFFSET));
  layout.AddField(FIELDS::Value<&ENTITY_ANIM::m_endMode>(END_MODE_OFFSET));
  layout.AddField(
      KCOM::DATA_BANK_IMAGE::ReferenceField<ENTITY_ANIM, &ENTITY_ANIM::m_endAnimation>(END_ANIMATION_OFFSET));
  layout.AddField(FIELDS::Value<&ENTITY_ANIM::m_startFrame>(START_FRAME_OFFSET));
  layout.AddField(FIELDS::Value<&ENTITY_ANIM::m_endFrame>(END_FRAME_OFFSET));
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<ENTITY_ANIM, &ENTITY_ANIM::m_address>(ADDRESS_OFFSET));
  layout.AddField(FIELDS::Value<&ENTITY_ANIM::m_disconnectPortals>(DISCONNECT_PORTALS_OFFSET));
}

}  // namespace VYN::SINT
