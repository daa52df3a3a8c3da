/*
 * Implements ten timeline actions that each drive one script effect, with the shared work in a
 * common base and the differences kept in constant traits tables. A registered descriptor
 * constructs an action, whose constructor makes the effect; the chunk reader then fills that
 * effect or replaces it, depending on the form in the traits. Binding the references checks the
 * effect's class, and Start hands over the camera or viewport before the effect itself starts.
 * Playback calls go through GetEffect to the held effect, which keeps the running state, so an
 * action whose reference is empty has nothing to play.
 */
#include "GameLayer/Sources/ScriptFx/FxActions.h"

#include <algorithm>
#include <new>
#include <vector>

#include "GameLayer/Sources/ScriptFx/CameraQuakeFx.h"
#include "GameLayer/Sources/ScriptFx/FacialExpressionFx.h"
#include "GameLayer/Sources/ScriptFx/MotionBlurFx.h"
#include "GameLayer/Sources/ScriptFx/PadVibrationFx.h"
#include "GameLayer/Sources/ScriptFx/ScriptFxAbc.h"
#include "GameLayer/Sources/ScriptFx/StickInputBackgrndFx.h"
#include "GameLayer/Sources/ScriptFx/StickInputFx.h"
#include "GameLayer/Sources/ScriptFx/ViewportBlurFx.h"
#include "GameLayer/Sources/ScriptFx/ViewportFilterFx.h"
#include "GameLayer/Sources/ScriptFx/ViewportFx.h"
#include "GameLayer/Sources/ScriptFx/WatchFx.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/PackedReference.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::SINT {

namespace {

// Subtracts in 64 bits and turns a position at or past the end into 0, so callers can compare the
// result with a byte count without meeting a negative number. With size 20 and position 16 it
// gives 4; with position 24 it gives 0, not -4.
int32_t FxActionBytesLeft(KCORE::IO_STREAM& stream) {
  const int64_t left = int64_t(stream.GetSize()) - stream.GetPos();
  return left > 0 ? static_cast<int32_t>(left) : 0;
}

// What every action class registers: construction, destruction and its own
// chunk ("FX_CHK" comes from FX_ABC's descriptor). Construction takes the
// class's descriptor through its accessor, defined below.
template <typename ACTION>
int32_t ConstructFxAction(void* self, void*, void* arguments) {
  // Placement new: the object is built in storage the caller supplies, which must hold at least
  // sizeof(ACTION) bytes. That is the size each descriptor below registers, so a descriptor has to
  // pair the size and the init function of the same class.
  new (self) ACTION(ACTION::GetClassDescriptor(), static_cast<COM_HANDLE*>(arguments));
  return 0;
}

// Each descriptor below receives an instantiation of this function as its init callback. A new
// action class needs its own traits, a descriptor naming this template, and an entry in the image
// table.
template <typename ACTION>
void InitFxActionClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructFxAction<ACTION>, &KCOM::CLASS_REGISTRATION::Destruct<ACTION>);
  // The same static reader serves each action class; just the tag differs. The reader finds the
  // form again through the instance's traits, so the tag registered here and the form used there
  // come from one table. The traits are defined ahead of the descriptors in this file, so they are
  // initialised first.
  descriptor->AddChunkReader(ACTION::CLASS_TRAITS.tag, 1, &FX_ACTION_ABC::ReadEffectChunk);
}

}  // namespace

// ---------------------------------------------------------------- traits

const FX_ACTION_ABC::TRAITS CAMERA_QUAKE_FX_ACTION::CLASS_TRAITS = {
    "CAMERA_QUAKE_FX_ACTION", CLASS_ID, KIND_CAMERA_QUAKE, CAMERA_QUAKE_FX::CLASS_ID,
    &CAMERA_QUAKE_FX::GetClassDescriptor, "CQFX_CHK", FORM_BLOCK};
// The name and tag in a traits table also appear in the warnings, while the effect class id limits
// what the action accepts when references are bound or an embedded chunk is read. The descriptor
// accessor and the effect class id must name the same effect class, or the effect made by the
// constructor would fail the later class check.
const FX_ACTION_ABC::TRAITS VIEWPORT_FADE_FX_ACTION::CLASS_TRAITS = {
    "VIEWPORT_FADE_FX_ACTION", CLASS_ID, KIND_VIEWPORT_FADE, VIEWPORT_FX::CLASS_ID, &VIEWPORT_FX::GetClassDescriptor,
    "VPFX_CHK", FORM_BLOCK};
const FX_ACTION_ABC::TRAITS MOTION_BLUR_FX_ACTION::CLASS_TRAITS = {
    "MOTION_BLUR_FX_ACTION", CLASS_ID, KIND_MOTION_BLUR, MOTION_BLUR_FX::CLASS_ID, &MOTION_BLUR_FX::GetClassDescriptor,
    "MBFX_CHK", FORM_BLOCK};
const FX_ACTION_ABC::TRAITS PAD_VIBRATION_FX_ACTION::CLASS_TRAITS = {
    "PAD_VIBRATION_FX_ACTION", CLASS_ID, KIND_PAD_VIBRATION, PAD_VIBRATION_FX::CLASS_ID,
    &PAD_VIBRATION_FX::GetClassDescriptor, "PADVIB", FORM_BLOCK};
const FX_ACTION_ABC::TRAITS WATCH_FX_ACTION::CLASS_TRAITS = {
    "WATCH_FX_ACTION", CLASS_ID, KIND_WATCH, WATCH_FX::CLASS_ID, &WATCH_FX::GetClassDescriptor, "WATCH_AC", FORM_BLOCK};
// From this form on, the chunk carries the effect's class id itself, so loading puts another
// effect in place of the one the constructor made. Changing the form of an action changes how its
// stored data is parsed.
const FX_ACTION_ABC::TRAITS VIEWPORT_FILTER_FX_ACTION::CLASS_TRAITS = {
    "VIEWPORT_FILTER_FX_ACTION", CLASS_ID, KIND_VIEWPORT_FILTER, VIEWPORT_FILTER_FX::CLASS_ID,
    &VIEWPORT_FILTER_FX::GetClassDescriptor, "VWPFLTFX", FORM_EMBEDDED_WITH_CLASS};
const FX_ACTION_ABC::TRAITS VIEWPORT_BLUR_FX_ACTION::CLASS_TRAITS = {
    "VIEWPORT_BLUR_FX_ACTION", CLASS_ID, KIND_VIEWPORT_BLUR, VIEWPORT_BLUR_FX::CLASS_ID,
    &VIEWPORT_BLUR_FX::GetClassDescriptor, "VWPBLRFX", FORM_EMBEDDED_WITH_CLASS};
const FX_ACTION_ABC::TRAITS FACIAL_EXPRESSION_FXACTION::CLASS_TRAITS = {
    "FACIAL_EXPRESSION_FXACTION", CLASS_ID, KIND_FACIAL_EXPRESSION, FACIAL_EXPRESSION_FX::CLASS_ID,
    &FACIAL_EXPRESSION_FX::GetClassDescriptor, "FACEX_AC", FORM_EMBEDDED_WITH_CLASS};
const FX_ACTION_ABC::TRAITS STICK_INPUT_FX_ACTION::CLASS_TRAITS = {
    "STICK_INPUT_FX_ACTION", CLASS_ID, KIND_STICK_INPUT, STICK_INPUT_FX::CLASS_ID,
    &STICK_INPUT_FX::GetClassDescriptor, "STIPTAC", FORM_EMBEDDED_WITH_CLASS};
// Shares KIND_STICK_INPUT with STICK_INPUT_FX_ACTION, so the kind alone does not tell the two
// apart. Code that needs the difference has to use the class id.
const FX_ACTION_ABC::TRAITS STICK_INPUT_BACKGRND_FX_ACTION::CLASS_TRAITS = {
    "STICK_INPUT_BACKGRND_FX_ACTION", CLASS_ID, KIND_STICK_INPUT, STICK_INPUT_BACKGRND_FX::CLASS_ID,
    &STICK_INPUT_BACKGRND_FX::GetClassDescriptor, "STIBKAC", FORM_EMBEDDED_WITH_CLASS};

// ---------------------------------------------------------------- registrations

namespace {

// The size given here is that of the object in memory, not the 28 bytes of the stored image, which
// is registered separately below. The parent is FX_ABC's descriptor: FX_ACTION_ABC is a C++ base
// shared by the actions and is not named as a parent in these registrations.
KCOM::COMMUNICATOR_DESCRIPTOR s_cameraQuakeFxActionDescriptor(VYN_STRING(""), CAMERA_QUAKE_FX_ACTION::CLASS_ID, nullptr,
                                                              static_cast<int32_t>(sizeof(CAMERA_QUAKE_FX_ACTION)),
                                                              &InitFxActionClass<CAMERA_QUAKE_FX_ACTION>,
                                                              VYN_STRING(""), FX_ABC::GetClassDescriptor());
KCOM::COMMUNICATOR_DESCRIPTOR s_padVibrationFxActionDescriptor(VYN_STRING(""), PAD_VIBRATION_FX_ACTION::CLASS_ID,
                                                               nullptr,
                                                               static_cast<int32_t>(sizeof(PAD_VIBRATION_FX_ACTION)),
                                                               &InitFxActionClass<PAD_VIBRATION_FX_ACTION>,
                                                               VYN_STRING(""), FX_ABC::GetClassDescriptor());
KCOM::COMMUNICATOR_DESCRIPTOR s_viewportFadeFxActionDescriptor(
    VYN_STRING(""), VIEWPORT_FADE_FX_ACTION::CLASS_ID, nullptr, static_cast<int32_t>(sizeof(VIEWPORT_FADE_FX_ACTION)),
    &InitFxActionClass<VIEWPORT_FADE_FX_ACTION>, VYN_STRING(""), FX_ABC::GetClassDescriptor());
KCOM::COMMUNICATOR_DESCRIPTOR s_motionBlurFxActionDescriptor(VYN_STRING(""), MOTION_BLUR_FX_ACTION::CLASS_ID, nullptr,
                                                             static_cast<int32_t>(sizeof(MOTION_BLUR_FX_ACTION)),
                                                             &InitFxActionClass<MOTION_BLUR_FX_ACTION>,
                                                             VYN_STRING(""), FX_ABC::GetClassDescriptor());
KCOM::COMMUNICATOR_DESCRIPTOR s_viewportFilterFxActionDescriptor(
    VYN_STRING(""), VIEWPORT_FILTER_FX_ACTION::CLASS_ID, nullptr, static_cast<int32_t>(sizeof(VIEWPORT_FILTER_FX_ACTION)),
    &InitFxActionClass<VIEWPORT_FILTER_FX_ACTION>, VYN_STRING(""), FX_ABC::GetClassDescriptor());
KCOM::COMMUNICATOR_DESCRIPTOR s_viewportBlurFxActionDescriptor(
    VYN_STRING(""), VIEWPORT_BLUR_FX_ACTION::CLASS_ID, nullptr, static_cast<int32_t>(sizeof(VIEWPORT_BLUR_FX_ACTION)),
    &InitFxActionClass<VIEWPORT_BLUR_FX_ACTION>, VYN_STRING(""), FX_ABC::GetClassDescriptor());
KCOM::COMMUNICATOR_DESCRIPTOR s_watchFxActionDescriptor(VYN_STRING(""), WATCH_FX_ACTION::CLASS_ID, nullptr,
                                                        static_cast<int32_t>(sizeof(WATCH_FX_ACTION)),
                                                        &InitFxActionClass<WATCH_FX_ACTION>, VYN_STRING(""),
                                                        FX_ABC::GetClassDescriptor());
KCOM::COMMUNICATOR_DESCRIPTOR s_facialExpressionFxActionDescriptor(
    VYN_STRING(""), FACIAL_EXPRESSION_FXACTION::CLASS_ID, nullptr, static_cast<int32_t>(sizeof(FACIAL_EXPRESSION_FXACTION)),
    &InitFxActionClass<FACIAL_EXPRESSION_FXACTION>, VYN_STRING(""), FX_ABC::GetClassDescriptor());
KCOM::COMMUNICATOR_DESCRIPTOR s_stickInputFxActionDescriptor(VYN_STRING(""), STICK_INPUT_FX_ACTION::CLASS_ID, nullptr,
                                                             static_cast<int32_t>(sizeof(STICK_INPUT_FX_ACTION)),
                                                             &InitFxActionClass<STICK_INPUT_FX_ACTION>,
                                                             VYN_STRING(""), FX_ABC::GetClassDescriptor());
KCOM::COMMUNICATOR_DESCRIPTOR s_stickInputBackgrndFxActionDescriptor(
    VYN_STRING(""), STICK_INPUT_BACKGRND_FX_ACTION::CLASS_ID, nullptr,
    static_cast<int32_t>(sizeof(STICK_INPUT_BACKGRND_FX_ACTION)), &InitFxActionClass<STICK_INPUT_BACKGRND_FX_ACTION>,
    VYN_STRING(""), FX_ABC::GetClassDescriptor());

// Every action has the same image: FX_ABC's, then the effect reference.
const KCORE::REGISTERED_IMAGE_LAYOUT s_fxActionImages[] = {
    {KCORE::IMAGE_FAMILY_CLASS, CAMERA_QUAKE_FX_ACTION::CLASS_ID, FX_ACTION_ABC::IMAGE_SIZE, "CAMERA_QUAKE_FX_ACTION",
     &FX_ACTION_ABC::BuildImageLayout},
    {KCORE::IMAGE_FAMILY_CLASS, PAD_VIBRATION_FX_ACTION::CLASS_ID, FX_ACTION_ABC::IMAGE_SIZE,
     "PAD_VIBRATION_FX_ACTION", &FX_ACTION_ABC::BuildImageLayout},
    {KCORE::IMAGE_FAMILY_CLASS, VIEWPORT_FADE_FX_ACTION::CLASS_ID, FX_ACTION_ABC::IMAGE_SIZE,
     "VIEWPORT_FADE_FX_ACTION", &FX_ACTION_ABC::BuildImageLayout},
    {KCORE::IMAGE_FAMILY_CLASS, MOTION_BLUR_FX_ACTION::CLASS_ID, FX_ACTION_ABC::IMAGE_SIZE, "MOTION_BLUR_FX_ACTION",
     &FX_ACTION_ABC::BuildImageLayout},
    {KCORE::IMAGE_FAMILY_CLASS, VIEWPORT_FILTER_FX_ACTION::CLASS_ID, FX_ACTION_ABC::IMAGE_SIZE,
     "VIEWPORT_FILTER_FX_ACTION", &FX_ACTION_ABC::BuildImageLayout},
    {KCORE::IMAGE_FAMILY_CLASS, VIEWPORT_BLUR_FX_ACTION::CLASS_ID, FX_ACTION_ABC::IMAGE_SIZE,
     "VIEWPORT_BLUR_FX_ACTION", &FX_ACTION_ABC::BuildImageLayout},
    {KCORE::IMAGE_FAMILY_CLASS, WATCH_FX_ACTION::CLASS_ID, FX_ACTION_ABC::IMAGE_SIZE, "WATCH_FX_ACTION",
     &FX_ACTION_ABC::BuildImageLayout},
    {KCORE::IMAGE_FAMILY_CLASS, FACIAL_EXPRESSION_FXACTION::CLASS_ID, FX_ACTION_ABC::IMAGE_SIZE,
     "FACIAL_EXPRESSION_FXACTION", &FX_ACTION_ABC::BuildImageLayout},
    {KCORE::IMAGE_FAMILY_CLASS, STICK_INPUT_FX_ACTION::CLASS_ID, FX_ACTION_ABC::IMAGE_SIZE, "STICK_INPUT_FX_ACTION",
     &FX_ACTION_ABC::BuildImageLayout},
    {KCORE::IMAGE_FAMILY_CLASS, STICK_INPUT_BACKGRND_FX_ACTION::CLASS_ID, FX_ACTION_ABC::IMAGE_SIZE,
     "STICK_INPUT_BACKGRND_FX_ACTION", &FX_ACTION_ABC::BuildImageLayout},
};

}  // namespace

// ---------------------------------------------------------------- FX_ACTION_ABC

FX_ACTION_ABC::FX_ACTION_ABC(const TRAITS& traits, KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : FX_ABC(traits.kind, descriptor, handle), m_traits(&traits) {
  // A failure here is just logged and the action is still constructed, so the other methods have
  // to cope with a missing effect. The object made here is the one ReadBlock later reads into. The
  // base keeps a pointer to the traits, not a copy, so they must outlive the action; the static
  // tables do.
  if (!m_effect.CreateNewFromDescriptor(traits.effectDescriptor(), VYN_STRING("")))
    LogWarning("%s %d : no effect could be made", traits.name, LogId());
}

FX_ACTION_ABC::~FX_ACTION_ABC() = default;

// Looks the effect up through the reference on each call instead of caching a raw pointer, so a
// reference that was replaced by a chunk or emptied by ReleaseReferences takes effect at once.
// Callers must test the result for null.
SCRIPT_FX_ABC* FX_ACTION_ABC::GetEffect() const { return SCRIPT_FX_ABC::From(m_effect); }

// Binds the stored reference first and checks its class afterwards, because the class can be asked
// only through a real handle.
void FX_ACTION_ABC::InstanciateReferences(int32_t) {
  InstanciateIfPacked(m_effect);
  COM_HANDLE* handle = m_effect.GetHandle();
  // Without a usable handle there is no descriptor to ask, so the reference is left as it is and
  // its class stays unchecked.
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return;
  const KCOM::CLASS_DESCRIPTOR* descriptor = handle->GetClassDescriptor();
  // IsKindOf also accepts classes derived from the effect class. A handle without a class
  // descriptor counts as a mismatch, since its kind cannot be confirmed.
  if (descriptor == nullptr || !descriptor->IsKindOf(m_traits->effectClassId)) {
    // The ids for the warning are read from the handle before Clear, which gives up the reference
    // that led to it.
    LogWarning("%s %d : the effect %d_%d is not a class %d effect; the action plays none", m_traits->name, LogId(),
               handle->GetClassId(), handle->GetObjectId(), m_traits->effectClassId);
    m_effect.Clear();
  }
}

// Does not call the effect's Stop; it just gives up the reference. From here on the action reports
// a duration of 0 and counts as finished, and a block chunk read later would find no effect to
// fill.
void FX_ACTION_ABC::ReleaseReferences() { m_effect.Clear(); }

// PrepareStart has to come first, so that the effect already has its camera or viewport when its
// own Start runs. The derived actions override that step and leave this order alone.
void FX_ACTION_ABC::Start(const COM_INSTANCE& camera, const COM_INSTANCE& viewport, float) {
  SCRIPT_FX_ABC* effect = GetEffect();
  if (effect == nullptr) return;
  PrepareStart(*effect, camera, viewport);
  effect->Start();
}

// The action keeps no playing or paused flag of its own. Stop, Pause and Resume are passed on
// unconditionally when there is an effect, so repeated calls reach it each time unless a derived
// action filters them, as the viewport fade does for Stop.
void FX_ACTION_ABC::Stop() {
  if (SCRIPT_FX_ABC* effect = GetEffect()) effect->Stop();
}

void FX_ACTION_ABC::Pause() {
  if (SCRIPT_FX_ABC* effect = GetEffect()) effect->Pause();
}

void FX_ACTION_ABC::Resume() {
  if (SCRIPT_FX_ABC* effect = GetEffect()) effect->Resume();
}

float FX_ACTION_ABC::GetDuration() {
  SCRIPT_FX_ABC* effect = GetEffect();
  return effect != nullptr ? static_cast<float>(effect->GetDuration()) : 0.0f;
}

// A missing effect counts as finished, so that whoever waits for the action is not held up by one
// that can never stop. Otherwise the answer follows the effect's own stopped flag and not a
// comparison with GetDuration.
bool FX_ACTION_ABC::IsFinished() {
  SCRIPT_FX_ABC* effect = GetEffect();
  return effect == nullptr || effect->IsStopped();
}

void FX_ACTION_ABC::ReadEffectChunk(KCORE::IO_STREAM* stream, void* instance) {
  // The void pointer must have been made from a COMMUNICATOR pointer, since the static_cast trusts
  // that. The dynamic_cast then finds the action part and gives null for an object that is not an
  // action, which is ignored silently because there are no traits to name in a warning.
  auto* self = dynamic_cast<FX_ACTION_ABC*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (self == nullptr) return;
  // Both forms open with an int32, a byte count or a class id, so fewer than 4 bytes cannot hold
  // either one. Testing here lets both readers take that first value without a check of their own.
  if (stream == nullptr || FxActionBytesLeft(*stream) < 4) {
    LogWarning("%s %d : \"%s\" version 1 chunk cut short; the effect is unchanged", self->m_traits->name,
               self->LogId(), self->m_traits->tag);
    return;
  }
  if (self->m_traits->form == FORM_BLOCK)
    self->ReadBlock(*stream);
  else
    self->ReadEmbeddedWithClass(*stream);
}

void FX_ACTION_ABC::ReadBlock(KCORE::IO_STREAM& stream) {
  int32_t size = 0;
  stream.GetInt(size);
  // Measured after the count has been read, so it covers the payload alone. With 20 bytes left on
  // entry, 16 remain here: a count of 16 is accepted, 17 is refused, and 0 is a valid empty block.
  const int32_t left = FxActionBytesLeft(stream);
  if (size < 0 || size > left) {
    LogWarning("%s %d : \"%s\" block of %d bytes with %d left; the effect is unchanged", m_traits->name, LogId(),
               m_traits->tag, size, left);
    return;
  }
  // The check above must stay ahead of this line: a negative count cast to size_t would become a
  // huge allocation. The local copy also confines the chunk reading to the bytes of this block.
  std::vector<uint8_t> block(static_cast<size_t>(size));
  if (size > 0) stream.GetBytes(block.data(), size);
  COM_HANDLE* handle = m_effect.GetHandle();
  // Tested after the bytes were taken, so the stream stands past the block even when there is no
  // effect to receive it.
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) {
    LogWarning("%s %d : \"%s\" block without an effect to read it", m_traits->name, LogId(), m_traits->tag);
    return;
  }
  // An empty block is passed as a null pointer with size 0, because data() of an empty vector need
  // not be null. The effect is changed in place, so the reference and the object's identity stay
  // the same.
  handle->ReadChunksReportMissing(block.empty() ? nullptr : block.data(), size);
}

void FX_ACTION_ABC::ReadEmbeddedWithClass(KCORE::IO_STREAM& stream) {
  // Reads into a local reference and assigns it to m_effect only after success, which is what
  // keeps the earlier effect when the chunk is refused. On success the effect made by the
  // constructor is replaced, so pointers taken from GetEffect before loading should not be kept.
  COM_INSTANCE effect;
  if (!effect.ReadEmbedded(stream, m_traits->effectClassId)) {
    LogWarning("%s %d : \"%s\" chunk refused; the effect is unchanged", m_traits->name, LogId(), m_traits->tag);
    return;
  }
  // Class 0 leaves none.
  m_effect = effect;
}

// The base fields go in first, then the reference at offset 24; its 4 bytes bring the image to the
// 28 of IMAGE_SIZE. These are offsets in the stored 32-bit form, not in the C++ object. The traits
// pointer is left out because the constructor sets it from the class.
void FX_ACTION_ABC::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  FX_ABC::BuildImageLayout(layout);
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<FX_ACTION_ABC, &FX_ACTION_ABC::m_effect>(EFFECT_OFFSET));
}

// ---------------------------------------------------------------- the actions

CAMERA_QUAKE_FX_ACTION::CAMERA_QUAKE_FX_ACTION(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : FX_ACTION_ABC(CLASS_TRAITS, descriptor, handle) {}

// The descriptors have internal linkage in this file, so these accessors are how other code
// reaches them. ConstructFxAction uses the same accessor, which ties each new object to the
// descriptor of its own class.
KCOM::COMMUNICATOR_DESCRIPTOR* CAMERA_QUAKE_FX_ACTION::GetClassDescriptor() { return &s_cameraQuakeFxActionDescriptor; }

CAMERA_QUAKE_FX* CAMERA_QUAKE_FX_ACTION::GetQuake() const { return KCOM::OfClass<CAMERA_QUAKE_FX>(GetEffect()); }

// The camera is assigned again on each Start, replacing one the effect had from its chunk or from
// an earlier run. If the effect is not a quake the step is skipped, yet the base still starts the
// effect.
void CAMERA_QUAKE_FX_ACTION::PrepareStart(SCRIPT_FX_ABC& effect, const COM_INSTANCE& camera, const COM_INSTANCE&) {
  if (auto* quake = KCOM::OfClass<CAMERA_QUAKE_FX>(&effect)) quake->SetCamera(camera);
}

// The effect itself decides what goes into the container; the action does not add its effect
// reference here. Without an effect the container is left as it was.
void CAMERA_QUAKE_FX_ACTION::AddDependencies(KCOM::COMMUNICATOR_CONTAINER* container) {
  if (SCRIPT_FX_ABC* effect = GetEffect()) effect->CollectChildren(container);
}

VIEWPORT_FADE_FX_ACTION::VIEWPORT_FADE_FX_ACTION(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : FX_ACTION_ABC(CLASS_TRAITS, descriptor, handle) {}

KCOM::COMMUNICATOR_DESCRIPTOR* VIEWPORT_FADE_FX_ACTION::GetClassDescriptor() {
  return &s_viewportFadeFxActionDescriptor;
}

VIEWPORT_FX* VIEWPORT_FADE_FX_ACTION::GetFade() const { return KCOM::OfClass<VIEWPORT_FX>(GetEffect()); }

// Takes the viewport and ignores the camera, the reverse of the quake action. The arguments have
// the same type, so swapping them would compile without complaint.
void VIEWPORT_FADE_FX_ACTION::PrepareStart(SCRIPT_FX_ABC& effect, const COM_INSTANCE&, const COM_INSTANCE& viewport) {
  if (auto* fade = KCOM::OfClass<VIEWPORT_FX>(&effect)) fade->SetViewport(viewport);
}

// Differs from the base by asking IsStopped first, so stopping an action whose fade has already
// ended does not run the fade's Stop again.
void VIEWPORT_FADE_FX_ACTION::Stop() {
  SCRIPT_FX_ABC* effect = GetEffect();
  if (effect != nullptr && !effect->IsStopped()) effect->Stop();
}

void VIEWPORT_FADE_FX_ACTION::AddDependencies(KCOM::COMMUNICATOR_CONTAINER* container) {
  if (SCRIPT_FX_ABC* effect = GetEffect()) effect->CollectChildren(container);
}

MOTION_BLUR_FX_ACTION::MOTION_BLUR_FX_ACTION(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : FX_ACTION_ABC(CLASS_TRAITS, descriptor, handle) {}

KCOM::COMMUNICATOR_DESCRIPTOR* MOTION_BLUR_FX_ACTION::GetClassDescriptor() { return &s_motionBlurFxActionDescriptor; }

// Overwrites a viewport the blur held before, so an action that is started again follows the
// viewport of the latest Start.
void MOTION_BLUR_FX_ACTION::PrepareStart(SCRIPT_FX_ABC& effect, const COM_INSTANCE&, const COM_INSTANCE& viewport) {
  if (auto* blur = KCOM::OfClass<MOTION_BLUR_FX>(&effect)) blur->SetViewport(viewport);
}

// Has no PrepareStart of its own, so the base's empty step runs and the movie's camera and
// viewport go unused. The watch action below works the same way.
PAD_VIBRATION_FX_ACTION::PAD_VIBRATION_FX_ACTION(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : FX_ACTION_ABC(CLASS_TRAITS, descriptor, handle) {}

KCOM::COMMUNICATOR_DESCRIPTOR* PAD_VIBRATION_FX_ACTION::GetClassDescriptor() {
  return &s_padVibrationFxActionDescriptor;
}

WATCH_FX_ACTION::WATCH_FX_ACTION(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : FX_ACTION_ABC(CLASS_TRAITS, descriptor, handle) {}

KCOM::COMMUNICATOR_DESCRIPTOR* WATCH_FX_ACTION::GetClassDescriptor() { return &s_watchFxActionDescriptor; }

VIEWPORT_FILTER_FX_ACTION::VIEWPORT_FILTER_FX_ACTION(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : FX_ACTION_ABC(CLASS_TRAITS, descriptor, handle) {}

KCOM::COMMUNICATOR_DESCRIPTOR* VIEWPORT_FILTER_FX_ACTION::GetClassDescriptor() {
  return &s_viewportFilterFxActionDescriptor;
}

VIEWPORT_FILTER_FX* VIEWPORT_FILTER_FX_ACTION::GetFilterEffect() const {
  return KCOM::OfClass<VIEWPORT_FILTER_FX>(GetEffect());
}

void VIEWPORT_FILTER_FX_ACTION::PrepareStart(SCRIPT_FX_ABC& effect, const COM_INSTANCE&, const COM_INSTANCE& viewport) {
  if (auto* filter = KCOM::OfClass<VIEWPORT_FILTER_FX>(&effect)) filter->SetViewport(viewport);
}

// Goes from the action to its effect and on to the effect's filter, and is meant to be called
// before Start so that the filter is asked for ahead of time. It does nothing when a link in that
// chain is missing.
void VIEWPORT_FILTER_FX_ACTION::Prepare(int32_t readPriority) {
  VIEWPORT_FILTER_FX* effect = GetFilterEffect();
  if (effect == nullptr) return;
  const COM_INSTANCE& filter = effect->GetFilter();
  // A reference can be non-null and still not hold a handle address, as with a stored id that has
  // not been bound yet. Both tests are needed before the communicator is requested.
  if (filter.IsNull() || !COM_HANDLE::IsHandleAddress(filter.GetHandle())) return;
  // The returned object is not used; the call is made for the loading it triggers at the given
  // priority.
  filter.GetCommunicator(readPriority);
}

VIEWPORT_BLUR_FX_ACTION::VIEWPORT_BLUR_FX_ACTION(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : FX_ACTION_ABC(CLASS_TRAITS, descriptor, handle) {}

KCOM::COMMUNICATOR_DESCRIPTOR* VIEWPORT_BLUR_FX_ACTION::GetClassDescriptor() {
  return &s_viewportBlurFxActionDescriptor;
}

// Sets the viewport on the effect object itself, so the value remains there after the action stops
// and until the next Start replaces it.
void VIEWPORT_BLUR_FX_ACTION::PrepareStart(SCRIPT_FX_ABC& effect, const COM_INSTANCE&, const COM_INSTANCE& viewport) {
  if (auto* blur = KCOM::OfClass<VIEWPORT_BLUR_FX>(&effect)) blur->SetViewport(viewport);
}

FACIAL_EXPRESSION_FXACTION::FACIAL_EXPRESSION_FXACTION(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : FX_ACTION_ABC(CLASS_TRAITS, descriptor, handle) {}

KCOM::COMMUNICATOR_DESCRIPTOR* FACIAL_EXPRESSION_FXACTION::GetClassDescriptor() {
  return &s_facialExpressionFxActionDescriptor;
}

// This action does not override PrepareStart: the character comes from the effect's own data and
// not from the movie. Callers must handle both a missing effect and an effect that has no
// character.
FACIAL_EXPRESSION_FX* FACIAL_EXPRESSION_FXACTION::GetFacialExpression() const {
  return KCOM::OfClass<FACIAL_EXPRESSION_FX>(GetEffect());
}

STICK_INPUT_FX_ACTION::STICK_INPUT_FX_ACTION(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : FX_ACTION_ABC(CLASS_TRAITS, descriptor, handle) {}

KCOM::COMMUNICATOR_DESCRIPTOR* STICK_INPUT_FX_ACTION::GetClassDescriptor() { return &s_stickInputFxActionDescriptor; }

// Replaces the base's answer, so the effect's own GetDuration is not consulted. With a display
// time of 3000 and a run time of 4500 the result is 4500; without a prompt it is 0. IsFinished is
// not overridden and still follows the stopped flag, so the two can disagree about when the action
// ends.
float STICK_INPUT_FX_ACTION::GetDuration() {
  auto* prompt = KCOM::OfClass<STICK_INPUT_FX>(GetEffect());
  return prompt != nullptr ? std::max(prompt->GetDisplayTime(), prompt->GetRunTime()) : 0.0f;
}

STICK_INPUT_BACKGRND_FX_ACTION::STICK_INPUT_BACKGRND_FX_ACTION(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : FX_ACTION_ABC(CLASS_TRAITS, descriptor, handle) {}

// Unlike the stick input action, this class keeps the base's GetDuration, so its length is the
// effect's plain duration even though both actions share a kind.
KCOM::COMMUNICATOR_DESCRIPTOR* STICK_INPUT_BACKGRND_FX_ACTION::GetClassDescriptor() {
  return &s_stickInputBackgrndFxActionDescriptor;
}

}  // namespace VYN::SINT
