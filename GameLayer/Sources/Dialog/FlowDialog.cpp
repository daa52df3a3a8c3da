/*
 * Plays one voice and ties a speaker's lip and body animation to it. Play starts the voice first,
 * then hangs the stream cursors of the lip behaviour and of the body mix under the voice's stream
 * handle, so the sound drives both. The play id is the key for later questions to the voice, and
 * Stop takes the parts down again through the speaker. Slaves can be used only once the references
 * are resolved, which waits until the dialogue's language is the text language; m_unresolved
 * guards this in loading, searching, playing and release. The rest registers the class, its script
 * methods and its stored form.
 */
#include "GameLayer/Sources/Dialog/FlowDialog.h"

#include <new>
#include <utility>
#include <vector>

#include "3DEngine/Sources/Behavior/Behaviors/EntityBehaviors/BlendShapeBehaviors.h"
#include "3DEngine/Sources/Behavior/Behaviors/EntityBehaviors/EntityBehaviorFactory.h"
#include "3DEngine/Sources/Behavior/Datas/StreamableBlendShapeAnim/StreamableBlendShapeAnim.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Character/Character.h"
#include "GameLayer/Sources/Motion/AnimMix.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/ModuleAbc.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Streaming/StreamHandle.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"
#include "KernelServ/Sources/Localization/LanguageCodes.h"
#include "KernelServ/Sources/Sound/SoundData.h"

namespace VYN::SINT {

namespace {

// Declared ahead because the descriptors take these addresses, while the functions lead to
// constructors that need the descriptors.
void InitFlowDialogClass(KCOM::CLASS_DESCRIPTOR* descriptor);
void InitFlowDialogOffsetClass(KCOM::CLASS_DESCRIPTOR* descriptor);

// The size given here is that of the object in memory; the stored image has its own fixed
// IMAGE_SIZE, so the two need not agree.
KCOM::COMMUNICATOR_PARTITION_DESCRIPTOR s_flowDialogDescriptor(VYN_STRING(""), FLOW_DIALOG::CLASS_ID, nullptr,
                                                               static_cast<int32_t>(sizeof(FLOW_DIALOG)),
                                                               &InitFlowDialogClass, VYN_STRING(""),
                                                               KCOM::STREAMABLE::GetClassDescriptor());

KCOM::COMMUNICATOR_DESCRIPTOR s_flowDialogOffsetDescriptor(VYN_STRING(""), FLOW_DIALOG_OFFSET::CLASS_ID, nullptr,
                                                           static_cast<int32_t>(sizeof(FLOW_DIALOG_OFFSET)),
                                                           &InitFlowDialogOffsetClass, VYN_STRING(""),
                                                           KCOM::OFFSET_PARTITION::GetClassDescriptor());

const KCORE::REGISTERED_IMAGE_LAYOUT s_flowDialogImage(KCORE::IMAGE_FAMILY_CLASS, FLOW_DIALOG::CLASS_ID,
                                                       FLOW_DIALOG::IMAGE_SIZE, "FLOW_DIALOG",
                                                       &FLOW_DIALOG::BuildImageLayout);
// The offset class adds no fields, so it is stored with its base class's size and layout.
const KCORE::REGISTERED_IMAGE_LAYOUT s_flowDialogOffsetImage(KCORE::IMAGE_FAMILY_CLASS, FLOW_DIALOG_OFFSET::CLASS_ID,
                                                             KCOM::OFFSET_PARTITION::IMAGE_SIZE, "FLOW_DIALOG_OFFSET",
                                                             &KCOM::OFFSET_PARTITION::BuildImageLayout);

// Builds the object in memory the caller provides; the matching destruct function runs the
// destructor only and frees nothing.
int32_t ConstructFlowDialog(void* self, void*, void* arguments) {
  new (self) FLOW_DIALOG(&s_flowDialogDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructFlowDialog(void* self, void*, void*) {
  // The untyped pointer is read as the COMMUNICATOR base first and then cast down, so that the
  // compiler makes the step from base to derived class.
  static_cast<FLOW_DIALOG*>(static_cast<KCOM::COMMUNICATOR*>(self))->~FLOW_DIALOG();
  return 0;
}

int32_t ConstructFlowDialogOffset(void* self, void*, void* arguments) {
  new (self) FLOW_DIALOG_OFFSET(&s_flowDialogOffsetDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructFlowDialogOffset(void* self, void*, void*) {
  static_cast<FLOW_DIALOG_OFFSET*>(static_cast<KCOM::COMMUNICATOR*>(self))->~FLOW_DIALOG_OFFSET();
  return 0;
}

// The callback is not told which method was called, so each number gets its own instance of this
// template. Here self points to a COM_INSTANCE, not to the object's memory as in the construct and
// destruct functions.
template <int32_t N>
int32_t FlowDialogMethod(void* self, void* result, void* arguments) {
  if (self == nullptr) return 0;
  if (FLOW_DIALOG* dialog = FLOW_DIALOG::From(*static_cast<COM_INSTANCE*>(self)))
    dialog->CallMethod(N, arguments, result);
  return 0;
}

// A new script method needs an entry here, a line in FLOW_DIALOG_METHODS and a case in CallMethod;
// the three must agree on number and arguments.
void InitFlowDialogClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructFlowDialog, &DestructFlowDialog);
  descriptor->AddChunkReader("HEADER", 1, &FLOW_DIALOG::ReadHeaderChunk);
  KSERV::AddScriptMethod(descriptor, FLOW_DIALOG::METHOD_PLAY_ON, &FlowDialogMethod<FLOW_DIALOG::METHOD_PLAY_ON>,
                         nullptr);
  KSERV::AddScriptMethod(descriptor, FLOW_DIALOG::METHOD_STOP_SCRIPT,
                         &FlowDialogMethod<FLOW_DIALOG::METHOD_STOP_SCRIPT>, nullptr);
  KSERV::AddScriptMethod(descriptor, FLOW_DIALOG::METHOD_PAUSE, &FlowDialogMethod<FLOW_DIALOG::METHOD_PAUSE>, nullptr);
  KSERV::AddScriptMethod(descriptor, FLOW_DIALOG::METHOD_RESUME, &FlowDialogMethod<FLOW_DIALOG::METHOD_RESUME>,
                         nullptr);
  descriptor->SetPauseMethods(FLOW_DIALOG::METHOD_PAUSE, FLOW_DIALOG::METHOD_RESUME,
                              KCOM::CLASS_DESCRIPTOR::NO_METHOD);
  RegisterPausableClass(descriptor);
}

void InitFlowDialogOffsetClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructFlowDialogOffset, &DestructFlowDialogOffset);
}

// Judges by the class id in the handle, so a slave can be tested without being loaded.
bool IsKindOfClass(const COM_INSTANCE& reference, int32_t classId) {
  if (reference.IsNull()) return false;
  const COM_HANDLE* handle = reference.GetHandle();
  if (!COM_HANDLE::IsHandleAddress(handle)) return false;
  const KCOM::CLASS_DESCRIPTOR* type = FindClassDescriptor(handle->GetClassId());
  return type != nullptr && type->IsKindOf(classId);
}

// Goes through the communicator, which may load the entity; Play uses this, while Stop uses
// LoadedEntityOf.
SCRIPT_ENTITY_ABC* EntityOf(const COM_INSTANCE& reference) {
  if (reference.IsNull()) return nullptr;
  return KCOM::OfClass<SCRIPT_ENTITY_ABC>(reference.GetCommunicatorNoArgs());
}

// The speaker when it is loaded, never loading it (stops run while objects
// go, at unload and at shutdown).
SCRIPT_ENTITY_ABC* LoadedEntityOf(const COM_INSTANCE& reference) {
  COM_HANDLE* handle = reference.IsNull() ? nullptr : reference.GetHandle();
  if (!COM_HANDLE::IsHandleAddress(handle) || !handle->IsLoaded()) return nullptr;
  return KCOM::OfClass<SCRIPT_ENTITY_ABC>(handle->GetInstance());
}

}  // namespace

KCOM::COMMUNICATOR_PARTITION_DESCRIPTOR* FLOW_DIALOG::GetClassDescriptor() { return &s_flowDialogDescriptor; }
KCOM::COMMUNICATOR_DESCRIPTOR* FLOW_DIALOG_OFFSET::GetClassDescriptor() { return &s_flowDialogOffsetDescriptor; }

FLOW_DIALOG* FLOW_DIALOG::From(const COM_INSTANCE& reference) {
  if (reference.IsNull()) return nullptr;
  return KCOM::OfClass<FLOW_DIALOG>(reference.GetCommunicatorNoArgs());
}

// The base fields come first, then the language at 116 and the play id at 128; the play id's 4
// bytes end at 132, which is IMAGE_SIZE. A new stored field would move that end and break existing
// images.
void FLOW_DIALOG::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<FLOW_DIALOG>;
  STREAMABLE::BuildImageLayout(layout);
  layout.AddField(FIELDS::String<&FLOW_DIALOG::m_language>(LANGUAGE_OFFSET));
  layout.AddField(FIELDS::Value<&FLOW_DIALOG::m_playId>(PLAY_ID_OFFSET));
}

FLOW_DIALOG::FLOW_DIALOG(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : STREAMABLE(descriptor, handle), m_language("ENG") {
  // Starting in the current text language means that references resolve at once, unless "HEADER"
  // or SetLanguage gives another code or the text language changes first.
  m_language = ::VYN::GetTextLanguage();
}

FLOW_DIALOG::~FLOW_DIALOG() {
  // While unresolved, LoadedVoice gives null, so there is no voice to stop.
  if (!m_unresolved) Stop(true);
  m_lipBehaviour = nullptr;
  m_bodyAnimation.Clear();
  m_speaker.Clear();
  if (m_unresolved) {
    // The stored ids become references so that the streamable can release
    // them.
    m_unresolved = false;
    // Named with its class on purpose: the override would compare languages again and could leave
    // the ids unresolved.
    STREAMABLE::InstanciateReferences(0);
  }
}

// ---------------------------------------------------------------- references

void FLOW_DIALOG::InstanciateReferences(int32_t value) {
  // Only a direct match passes value on. A dialogue that waits is resolved later with 0, by
  // ResolveWhenLanguageMatches or on release.
  if (m_language == ::VYN::GetTextLanguage()) {
    m_unresolved = false;
    STREAMABLE::InstanciateReferences(value);
    return;
  }
  m_unresolved = true;
}

// Costs one test once the references are resolved, so Preload and Play call it each time. It works
// in one direction only: a later change of the text language does not undo resolved references.
void FLOW_DIALOG::ResolveWhenLanguageMatches() {
  if (!m_unresolved || m_language != ::VYN::GetTextLanguage()) return;
  m_unresolved = false;
  STREAMABLE::InstanciateReferences(0);
}

void FLOW_DIALOG::ReleaseReferences() {
  if (m_unresolved) {
    m_unresolved = false;
    STREAMABLE::InstanciateReferences(0);
  } else {
    // Must come before the base releases its references, since Stop finds the voice in slave 0.
    Stop(true);
  }
  m_lipBehaviour = nullptr;
  // Stop returns early when nothing plays or is paused, without clearing this pointer or the body
  // animation, so both are cleared here as well.
  m_voiceStream = nullptr;
  STREAMABLE::ReleaseReferences();
  ClearStreamData();
  m_bodyAnimation.Clear();
}

void FLOW_DIALOG::ResetStreaming() {
  // The voice keeps sounding, and m_voiceStream and m_playId stay valid for it.
  Stop(false);
  STREAMABLE::ResetStreaming();
}

void FLOW_DIALOG::Preload(int32_t priority, bool urgent) {
  ResolveWhenLanguageMatches();
  // Still another language: the slaves are stored ids only, and there is nothing to preload.
  if (m_unresolved) return;
  STREAMABLE::Preload(priority, urgent);
}

// ---------------------------------------------------------------- parts

KSERV::SOUND_DATA* FLOW_DIALOG::LoadedVoice() const {
  return m_unresolved ? nullptr : KCOM::OfClass<KSERV::SOUND_DATA>(GetLoadedSlave(0));
}

KSERV::SOUND_DATA* FLOW_DIALOG::GetVoice() const {
  // The unresolved test comes first because a slave slot then holds an id and no reference.
  const COM_INSTANCE* voice = m_unresolved ? nullptr : GetSlaveHandle(0);
  if (voice == nullptr || voice->IsNull() || !COM_HANDLE::IsHandleAddress(voice->GetHandle())) return nullptr;
  return KCOM::OfClass<KSERV::SOUND_DATA>(voice->GetCommunicatorNoArgs());
}

// Walks back from the end and stops before slave 0, the voice. With voice, lips A, body, lips B
// the count is 4: a search for 2099 ends at i = 3 with lips B, a search for 2098 goes on to i = 2.
// With no slave or just the voice the loop does not run and the result is a null reference.
COM_INSTANCE FLOW_DIALOG::FindLastSlaveOfClass(int32_t classId) const {
  if (m_unresolved) return COM_INSTANCE();
  for (int32_t i = GetSlaveCount() - 1; i >= 1; --i) {
    const COM_INSTANCE* slave = GetSlaveHandle(i);
    if (slave != nullptr && IsKindOfClass(*slave, classId)) return *slave;
  }
  return COM_INSTANCE();
}

COM_INSTANCE FLOW_DIALOG::FindLipAnimation() const { return FindLastSlaveOfClass(LIP_ANIMATION_CLASS_ID); }
COM_INSTANCE FLOW_DIALOG::FindBodyAnimation() const { return FindLastSlaveOfClass(BODY_ANIMATION_CLASS_ID); }

// The behaviour belongs to the engine, which may end it by itself, so the kept pointer may be
// stale. The factory is asked before the pointer is used; other methods should come through here
// and not read m_lipBehaviour directly.
M3D::BLEND_SHAPE_ANIMATION* FLOW_DIALOG::GetLipBehaviour() const {
  if (m_lipBehaviour == nullptr || !M3D::ENTITY_BEHAVIOR_FACTORY::GetInstance()->IsAlive(m_lipBehaviour))
    return nullptr;
  return m_lipBehaviour;
}

// ---------------------------------------------------------------- playing

int32_t FLOW_DIALOG::Play(bool a, bool b, bool c, int32_t level) {
  ResolveWhenLanguageMatches();
  float weight = 1.0f;
  // Nothing has been changed yet at this point, so a refused play leaves the play id and the parts
  // of an earlier one as they were.
  if (m_unresolved || GetSlaveCount() == 0) return 0;
  KSERV::SOUND_DATA* voice = GetVoice();
  if (voice == nullptr) {
    LogWarning("FLOW_DIALOG %d : slave 0 is no sound data; nothing plays", LogId());
    return 0;
  }
  voice->SetGroup1();
  // Strictly shorter: a voice of 0.4 s gives weight 0 and no blend-in, one of exactly 0.5 s keeps
  // 1 and blends over 10 frames.
  if (voice->GetTotalDuration() < BLEND_IN_MIN_SECONDS) weight = 0.0f;
  const COM_INSTANCE lips = FindLipAnimation();
  const COM_INSTANCE body = FindBodyAnimation();
  m_playId = voice->Play(1, 0, level, 0);
  m_voiceStream = voice->FindStreamedBuffer(m_playId);
  // The result 1 says that the line had a voice, not that it sounds. When the voice did not start,
  // lips and body are not started either, as nothing would drive them.
  if (!voice->IsPlaying(m_playId)) return 1;
  // Lips need a node to run on, so without a speaker the line is heard but no lip behaviour
  // starts.
  SCRIPT_ENTITY_ABC* speaker = EntityOf(m_speaker);
  if (!lips.IsNull() && speaker != nullptr) {
    m_lipBlendIn = weight != 0.0f;
    M3D::BLEND_SHAPE_ANIMATION* behaviour = M3D::ENTITY_BEHAVIOR_FACTORY::GetInstance()->StartBlendShapeBehavior(
        speaker->GetNodeHandle(), lips, weight != 0.0f, LIP_BLEND_IN_FRAMES, 1.0f, 0.0f, 0.0f, 0, 0);
    if (behaviour != nullptr) {
      // The behaviour takes its time from the streamed animation.
      behaviour->SetUnbounded(true);
      behaviour->SetInterpolate(true);
      if (KCORE::STREAM_HANDLE* cursor = behaviour->GetStreamHandle()) {
        cursor->SetSlaved(true);
        // As a child of the voice's stream the cursor moves with the sound instead of its own
        // clock.
        if (m_voiceStream != nullptr) m_voiceStream->AddChild(cursor);
      }
    }
    // A failed start stores null here, so GetLipBehaviour does not report the behaviour of an
    // earlier play.
    m_lipBehaviour = behaviour;
  }
  if (!body.IsNull()) PlayBody(body, a, b, c);
  return 1;
}

void FLOW_DIALOG::PlayBody(const COM_INSTANCE& body, bool a, bool b, bool c) {
  COM_INSTANCE mixReference(ANIM_MIX::GetClassDescriptor()->CreateInstance());
  ANIM_MIX* mix = ANIM_MIX::From(mixReference);
  // Held in the field so that IsPlaying can ask the mix whether it has finished and Stop can end
  // it.
  m_bodyAnimation = mixReference;
  if (mix == nullptr) return;
  mix->SetAnimation(body);
  mix->SetFlagA(a);
  mix->SetFlagB(b);
  mix->SetFlagD(false);
  mix->SetHoldFlag(false);
  SCRIPT_ENTITY_ABC* speaker = EntityOf(m_speaker);
  // A character plays the mix over its whole body in its node's animation
  // container, its container's mixing switched on with c; another speaker
  // plays it as its own animation.
  if (CHARACTER* character = speaker != nullptr && speaker->IsCharacter() ? CHARACTER::From(m_speaker) : nullptr) {
    character->PlayFullMixAnimation(mixReference, false);
    character->SetAnimationMixing(true, c);
    } else if (speaker != nullptr) {
    speaker->PlayAnimation(mixReference, 0);
  }
  if (KCORE::STREAM_HANDLE* cursor = mix->GetStreamCursor()) {
    cursor->SetSlaved(true);
    if (m_voiceStream != nullptr) m_voiceStream->AddChild(cursor);
  }
  if (speaker != nullptr) {
    if (M3D::NODE* node = speaker->GetNode()) node->UpdateHierarchy(0.0f);
  }
}

// True while voice, body or lips still run, so a line can outlast its voice: a 2 s voice with a 3
// s body mix that is not finished counts as playing until the mix ends. A play id below 0 means
// that no play has been made yet, and the voice is not asked.
bool FLOW_DIALOG::IsPlaying() {
  // A voice played from one resident buffer has no stream handle: its play
  // id tells.
  KSERV::SOUND_DATA* voice = m_playId >= 0 ? LoadedVoice() : nullptr;
  if (voice != nullptr && voice->IsPlaying(m_playId)) return true;
  if (ANIM_MIX* mix = m_bodyAnimation.IsNull() ? nullptr : ANIM_MIX::From(m_bodyAnimation)) {
    if (!mix->IsFinished()) return true;
  }
  M3D::BLEND_SHAPE_ANIMATION* lips = GetLipBehaviour();
  return lips != nullptr && !lips->IsFinished();
}

// Only the voice has a paused state; lips and body follow it through their cursors.
bool FLOW_DIALOG::IsPaused() {
  KSERV::SOUND_DATA* voice = m_playId >= 0 ? LoadedVoice() : nullptr;
  return voice != nullptr && voice->IsPaused(m_playId);
}

void FLOW_DIALOG::Stop(bool withVoice) {
  // The paused test is needed beside the first one, so that a paused line can be stopped too.
  if (!IsPlaying() && !IsPaused()) return;
  // Lips and body are taken down only through a loaded speaker; the voice below does not depend on
  // it.
  if (SCRIPT_ENTITY_ABC* speaker = LoadedEntityOf(m_speaker)) {
    if (M3D::BLEND_SHAPE_ANIMATION* lips = GetLipBehaviour())
      M3D::ENTITY_BEHAVIOR_FACTORY::GetInstance()->RemoveBehavior(speaker->GetNodeHandle(), lips, 0);
    // Dropped at once, because the pointer must not outlive the behaviour just removed.
    m_lipBehaviour = nullptr;
    // The body animation held for the dialogue goes: a character's mixing
    // ends with it.
    CHARACTER* character = speaker->IsCharacter() ? CHARACTER::From(m_speaker) : nullptr;
    if (character != nullptr) character->StopMixing();
    if (ANIM_MIX* mix = m_bodyAnimation.IsNull() ? nullptr : ANIM_MIX::From(m_bodyAnimation)) mix->Stop();
    m_bodyAnimation.Clear();
  }
  // Stop(false) ends here and keeps the stream handle, since the voice still uses it.
  if (!withVoice) return;
  // LoadedVoice and not GetVoice: stopping must not load a voice just to silence it.
  KSERV::SOUND_DATA* voice = m_playId >= 0 ? LoadedVoice() : nullptr;
  if (voice != nullptr && (voice->IsPlaying(m_playId) || voice->IsPaused(m_playId))) voice->Stop(m_playId);
  m_voiceStream = nullptr;
}

// Before the first play, or while the voice is not loaded, this does nothing; Resume works the
// same way.
void FLOW_DIALOG::Pause() {
  if (KSERV::SOUND_DATA* voice = m_playId >= 0 ? LoadedVoice() : nullptr) voice->Pause(m_playId);
}

void FLOW_DIALOG::Resume() {
  if (KSERV::SOUND_DATA* voice = m_playId >= 0 ? LoadedVoice() : nullptr) voice->Resume(m_playId);
}

// SCRIPT_DIALOG::Unpreload uses this to undo a preload. One slave is enough, as its UnloadAll
// covers the shared partitions, so the loop ends with the first match.
void FLOW_DIALOG::UnloadSharedSlave() {
  for (int32_t i = 0; i < GetSlaveCount(); ++i) {
    STREAMABLE* slave = GetLoadedSlave(i);
    if (slave != nullptr && slave->GetLoadedMaster() == this) {
      slave->UnloadAll();
      return;
    }
  }
}

// ---------------------------------------------------------------- script methods

namespace {
// One row per script method: number, argument letters, result. The "r" is the speaker handle that
// CallMethod reads; '-' stands for no result.
const KSERV::SCRIPT_METHOD_SIGNATURE FLOW_DIALOG_METHODS[] = {
    {FLOW_DIALOG::METHOD_PLAY_ON, "r", '-'},
    {FLOW_DIALOG::METHOD_STOP_SCRIPT, "", '-'},
    {FLOW_DIALOG::METHOD_PAUSE, "", '-'},
    {FLOW_DIALOG::METHOD_RESUME, "", '-'},
};
}  // namespace

const KSERV::SCRIPT_METHOD_SIGNATURE* FLOW_DIALOG::GetMethodSignatures(int32_t& count) {
  count = static_cast<int32_t>(sizeof(FLOW_DIALOG_METHODS) / sizeof(FLOW_DIALOG_METHODS[0]));
  return FLOW_DIALOG_METHODS;
}

void FLOW_DIALOG::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER reader(arguments);
  switch (number) {
    case METHOD_PLAY_ON: {
      COM_HANDLE* handle = reader.Handle();
      const KCOM::CLASS_DESCRIPTOR* type = handle != nullptr ? handle->GetClassDescriptor() : nullptr;
      // A null handle passes without a warning: a line without a speaker is allowed. An object of
      // another class is turned into null, so the voice still plays.
      if (handle != nullptr && (type == nullptr || !type->IsKindOf(SCRIPT_ENTITY_ABC::CLASS_ID))) {
        LogWarning("FLOW_DIALOG %d, method 16 : the speaker is no script entity; the line plays without one",
                   LogId());
        handle = nullptr;
      }
      // Set before Play, which takes the speaker from this field.
      m_speaker = COM_INSTANCE(handle);
      Play(false, false, true, 127);
      return;
    }
    case METHOD_STOP_SCRIPT: Stop(true); return;
    case METHOD_PAUSE: Pause(); return;
    case METHOD_RESUME: Resume(); return;
    default: (void)result; return;
  }
}

// ---------------------------------------------------------------- "HEADER"

void FLOW_DIALOG::ReadStreamHeader(KCORE::IO_STREAM& stream) {
  // Counted in 64 bits so that the subtraction below cannot wrap. With fewer than 4 bytes left,
  // length keeps -1 and the header is refused. With 7 bytes left, 7 - 4 = 3, so a length of 3 is
  // taken and 4 is refused before any text byte is read.
  const int64_t left = int64_t(stream.GetSize()) - stream.GetPos();
  int32_t length = -1;
  if (left >= 4) stream.GetInt(length);
  if (length < 0 || length > MAX_LANGUAGE_BYTES || left - 4 < length) {
    LogWarning("FLOW_DIALOG %d : \"HEADER\" holds no language of at most %d bytes; the language stays", LogId(),
               MAX_LANGUAGE_BYTES);
    return;
  }
  char text[MAX_LANGUAGE_BYTES + 1] = {};
  if (length > 0) stream.GetBytes(text, length);
  // Only stores the code. Whether the references resolve is decided later, by
  // InstanciateReferences or ResolveWhenLanguageMatches.
  m_language = VYN_STRING(text, length);
}

void FLOW_DIALOG::ReadHeaderChunk(KCORE::IO_STREAM* stream, void* instance) {
  auto* dialog = KCOM::OfClass<FLOW_DIALOG>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream != nullptr && dialog != nullptr) dialog->ReadStreamHeader(*stream);
}

// Writes the form ReadStreamHeader reads, a 4-byte length and the bytes without an end mark: "ENG"
// takes 4 + 3 = 7 bytes. A code must stay within MAX_LANGUAGE_BYTES to be read back.
void FLOW_DIALOG::WriteHeader(KCORE::IO_STREAM& stream) const {
  stream.PutInt(m_language.GetSize());
  if (m_language.GetSize() > 0) stream.PutBytes(m_language.GetBuffer(), m_language.GetSize());
}

}  // namespace VYN::SINT
