/*
 * Carries out what a movie event does to its entity: play an animation, change a skin, speak a
 * dialogue line, run a camera shot or play a blend-shape animation. Each action is filled from
 * versioned chunks, or from a stored image whose packed references must then go through
 * InstanciateReferences. A movie then asks Prepare and IsReady, calls Start with the entity, and
 * polls IsFinished. The entity is narrowed to the class the action can work on, and an unsuitable
 * entity or an empty reference makes a step do nothing. The helpers at the top share the reference
 * checks, chunk reading and script calls.
 */
#include "GameLayer/Sources/Movie/MoviePlayActions.h"

#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "3DEngine/Sources/Behavior/AnimNode/AnimNode.h"
#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeStruct.h"
#include "3DEngine/Sources/Behavior/Datas/BlendShapeAnim/BlendShapePc.h"
#include "3DEngine/Sources/Behavior/Datas/StreamableBlendShapeAnim/StreamableBlendShapeAnim.h"
#include "3DEngine/Sources/Behavior/Skinning/Skin.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Address/Address.h"
#include "GameLayer/Sources/Character/Character.h"
#include "GameLayer/Sources/Dialog/ScriptDialog.h"
#include "GameLayer/Sources/Motion/Anim.h"
#include "GameLayer/Sources/Motion/AnimAbc.h"
#include "GameLayer/Sources/Motion/MotionKit.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/ScriptObject/ScriptObject.h"
#include "GameLayer/Sources/Shot/Shot.h"
#include "GameLayer/Sources/Viewport/ScriptViewport.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/PackedReference.h"
#include "KernelCom/Sources/ComBasis/ScriptWords.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"
#include "KernelServ/Sources/Localization/LanguageCodes.h"
#include "VM/Sources/Interpreter/Interpreter.h"

namespace VYN::SINT {

namespace {

// ---------------------------------------------------------------- shared helpers

bool PlayActionIsHandle(const COM_INSTANCE& reference) {
  // A reference that is not null may still hold a packed id from an image, and that word must not
  // be followed as a pointer. Code here asks this before it uses the handle's members.
  return !reference.IsNull() && COM_HANDLE::IsHandleAddress(reference.GetHandle());
}

// The class of a bound reference (null for an empty or still packed one).
const KCOM::CLASS_DESCRIPTOR* PlayActionClassOf(const COM_INSTANCE& reference) {
  return PlayActionIsHandle(reference) ? reference.GetHandle()->GetClassDescriptor() : nullptr;
}

// The class is read from the handle, so the object need not be loaded for the test. Derived
// classes pass too, while an empty or still packed reference answers false.
bool PlayActionIsOfClass(const COM_INSTANCE& reference, int32_t classId) {
  const KCOM::CLASS_DESCRIPTOR* descriptor = PlayActionClassOf(reference);
  return descriptor != nullptr && descriptor->IsKindOf(classId);
}

// Asks the handle only and requests no load, so it can be polled.
bool PlayActionIsLoaded(const COM_INSTANCE& reference) {
  return PlayActionIsHandle(reference) && reference.GetHandle()->IsLoaded();
}

// After an image's raw load: the packed id becomes a reference; one that
// names another class than classId is dropped (warned).
void PlayActionBind(COM_INSTANCE& reference, int32_t classId, const char* className, const char* field,
                    int32_t logId) {
  // This must come first: the class test below works on a handle, and a packed id has none.
  InstanciateIfPacked(reference);
  // An empty reference, or one that is still packed, is left as it is without a warning; only a
  // bound reference of the wrong class goes on to be dropped.
  if (!PlayActionIsHandle(reference) || PlayActionIsOfClass(reference, classId)) return;
  LogWarning("%s %d : the %s %d_%d is not of class %d; the action holds none", className, logId, field,
             reference.GetHandle()->GetClassId(), reference.GetHandle()->GetObjectId(), classId);
  reference.Clear();
}

// The entity as a script entity, null for anything else.
SCRIPT_ENTITY_ABC* PlayActionEntity(MOVIE_PLAYABLE_ABC* entity) {
  // The entity's own answer is asked first and the class test second; both must agree before the
  // pointer is used as a script entity. The character and shot helpers below follow the same
  // pattern.
  if (entity == nullptr || !entity->IsScriptEntity()) return nullptr;
  return KCOM::OfClass<SCRIPT_ENTITY_ABC>(entity);
}

CHARACTER* PlayActionCharacter(MOVIE_PLAYABLE_ABC* entity) {
  if (entity == nullptr || !entity->IsCharacter()) return nullptr;
  return KCOM::OfClass<CHARACTER>(entity);
}

SHOT* PlayActionShot(MOVIE_PLAYABLE_ABC* entity) {
  if (entity == nullptr || !entity->IsShot()) return nullptr;
  return KCOM::OfClass<SHOT>(entity);
}

void PlayActionAddDependency(KCOM::COMMUNICATOR_CONTAINER* container, const COM_INSTANCE& reference) {
  // Without a container or a bound handle there is nothing to add, so callers may pass an empty
  // reference.
  if (container != nullptr && PlayActionIsHandle(reference)) container->AddChild(reference.GetHandle(), true);
}

// Reads a chunk's fields with the chunk's end as the limit: a read past it
// marks the reader short and yields zeros.
class PLAY_ACTION_CHUNK_READER {
 public:
  explicit PLAY_ACTION_CHUNK_READER(KCORE::IO_STREAM& stream) : m_stream(stream) {}

  int32_t Left() const {
    // The difference is taken in 64 bits, so a position beyond the end gives a negative number,
    // which the next line turns into 0.
    const int64_t left = int64_t(m_stream.GetSize()) - m_stream.GetPos();
    return left > 0 ? static_cast<int32_t>(left) : 0;
  }
  // Stays set after the first refused read, so a chunk reader can take all its fields in a row and
  // ask once at the end, before it changes the object.
  bool IsShort() const { return m_short; }

  int32_t Int() {
    int32_t value = 0;
    if (Take(4)) m_stream.GetInt(value);
    return value;
  }
  float Float() {
    float value = 0.0f;
    if (Take(4)) m_stream.GetFloat(value);
    return value;
  }
  // One byte, true when it is 1.
  bool Bool() {
    bool value = false;
    if (Take(1)) m_stream.GetBool(value);
    return value;
  }
  uint8_t Byte() {
    uint8_t value = 0;
    if (Take(1)) m_stream.GetUChar(value);
    return value;
  }
  // An int32 byte count n and n bytes. A negative count or one that passes
  // the chunk marks the reader short.
  std::vector<uint8_t> Block() {
    // The count itself uses 4 bytes. With 24 bytes left before it, a count of 20 is accepted,
    // while 21 is refused and kept as the bad block.
    const int32_t size = Int();
    // Here the count itself could not be read; the bad block stays 0, and the warning then speaks
    // of a chunk cut short.
    if (m_short) return {};
    if (size < 0 || size > Left()) {
      m_short = true;
      m_badBlock = size;
      return {};
    }
    // The size has already been held against the bytes left, so a damaged count cannot ask for
    // more memory than the chunk has data.
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (size > 0) m_stream.GetBytes(bytes.data(), size);
    return bytes;
  }
  // The count of the last block refused, for the warning.
  int32_t BadBlock() const { return m_badBlock; }

 private:
  bool Take(int32_t bytes) {
    // One refusal refuses all later reads, even those that would fit. With 3 bytes left, Int marks
    // the reader short, and a Bool after it yields false without taking a byte. This keeps later
    // fields from being read at shifted places.
    if (m_short || Left() < bytes) {
      m_short = true;
      return false;
    }
    return true;
  }

  KCORE::IO_STREAM& m_stream;
  bool m_short = false;
  int32_t m_badBlock = 0;
};

void PlayActionWarnCut(const char* className, int32_t logId, const char* tag, int32_t version,
                       const PLAY_ACTION_CHUNK_READER& in) {
  // A bad block other than 0 means an object's byte count was refused; the bytes left are then
  // those after that count. Otherwise a plain field ran past the end.
  if (in.BadBlock() != 0)
    LogWarning("%s %d : \"%s\" version %d holds an object of %d bytes with %d left; the chunk is refused", className,
               logId, tag, version, in.BadBlock(), in.Left());
  else
    LogWarning("%s %d : \"%s\" version %d chunk cut short; the chunk is refused", className, logId, tag, version);
}

// A new dynamic object of the class in the database (none for null), its
// chunks read from the stored-form bytes. A chunk without a reader stops the
// read (warned by the handle); the object is kept with what was read.
COM_INSTANCE PlayActionMakeEmbedded(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor, DATABASE* database,
                                    const std::vector<uint8_t>& bytes) {
  COM_HANDLE* handle = descriptor != nullptr ? descriptor->CreateInstance(database) : nullptr;
  // The reference is taken before the chunks are read, so the new object is held while its readers
  // run. With no handle the result is an empty reference.
  COM_INSTANCE made(handle);
  if (handle != nullptr)
    handle->ReadChunksReportMissing(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
  return made;
}

DATABASE* PlayActionDatabase(const KCOM::COMMUNICATOR& action) {
  // An embedded object is created in the same database as the action that holds it; an action
  // without a handle gives null.
  const COM_HANDLE* handle = action.GetHandle();
  return handle != nullptr ? handle->GetDatabase() : nullptr;
}

// A pointer into the engine heap as a 4-byte argument word.
template <typename T>
int32_t PlayActionWord(T* pointer) {
  return static_cast<int32_t>(P32<T>(pointer).Raw());
}

template <typename ACTION>
ACTION* PlayActionFrom(const COM_INSTANCE& reference) {
  // A null result covers an empty reference, a packed one and an object of another class. Callers
  // need no test of their own before calling.
  if (!PlayActionIsHandle(reference)) return nullptr;
  return KCOM::OfClass<ACTION>(reference.GetCommunicator(0));
}

template <typename ACTION>
ACTION* PlayActionOfInstance(void* instance) {
  // The untyped pointer must point at the object's COMMUNICATOR part, since it is cast to that
  // type before its class is tested.
  return instance != nullptr ? KCOM::OfClass<ACTION>(static_cast<KCOM::COMMUNICATOR*>(instance)) : nullptr;
}

template <typename ACTION>
int32_t ConstructPlayAction(void* self, void*, void* arguments) {
  // The object is built in the storage passed as self, whose size comes from the class descriptors
  // below.
  new (self) ACTION(ACTION::GetClassDescriptor(), static_cast<COM_HANDLE*>(arguments));
  return 0;
}

template <typename ACTION, int32_t N>
int32_t PlayActionMethod(void* self, void* result, void* arguments) {
  // For a script method self is a reference to the object, not the object's storage as in
  // ConstructPlayAction. If it does not resolve to this action class, the call returns 0 and the
  // result is not written.
  auto* reference = static_cast<COM_INSTANCE*>(self);
  if (reference == nullptr) return 0;
  if (ACTION* action = PlayActionFrom<ACTION>(*reference)) action->CallMethod(N, arguments, result);
  return 0;
}

// Methods 16 (set, one reference) and 17 (get, a reference of resultClass).
constexpr KSERV::SCRIPT_METHOD_SIGNATURE PLAY_ACTION_SET_GET_METHODS[] = {{16, "r", '-'}, {17, "", 'r'}};

// The numbers 16 and 17 are fixed here and in the table above, so a class using this helper must
// give its set and get cases those numbers. The result class applies to the getter alone.
template <typename ACTION>
void AddPlayActionSetGet(KCOM::CLASS_DESCRIPTOR* descriptor, KCOM::CLASS_DESCRIPTOR* resultClass) {
  KSERV::AddScriptMethod(descriptor, 16, &PlayActionMethod<ACTION, 16>);
  KSERV::AddScriptMethod(descriptor, 17, &PlayActionMethod<ACTION, 17>, resultClass);
}

// ---------------------------------------------------------------- registrations

void InitPlayAnimActionClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructPlayAction<PLAY_ANIM_ACTION>,
                                   &KCOM::CLASS_REGISTRATION::Destruct<PLAY_ANIM_ACTION>);
  AddPlayActionSetGet<PLAY_ANIM_ACTION>(descriptor, ANIM_ABC::GetClassDescriptor());
  // Both versions share one tag and end in the same ReadChunk, which is told the version and
  // decides which fields to expect.
  descriptor->AddChunkReader("MPAA_CHK", 1, &PLAY_ANIM_ACTION::ReadChunkV1);
  descriptor->AddChunkReader("MPAA_CHK", 2, &PLAY_ANIM_ACTION::ReadChunkV2);
}

void InitChangeSkinActionClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructPlayAction<CHANGE_SKIN_ACTION>,
                                   &KCOM::CLASS_REGISTRATION::Destruct<CHANGE_SKIN_ACTION>);
  AddPlayActionSetGet<CHANGE_SKIN_ACTION>(descriptor, M3D::SKIN::GetDescriptor());
  descriptor->AddChunkReader("MCSA_CHK", 1, &CHANGE_SKIN_ACTION::ReadChunkV1);
}

void InitPlayDialogActionClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructPlayAction<PLAY_DIALOG_ACTION>,
                                   &KCOM::CLASS_REGISTRATION::Destruct<PLAY_DIALOG_ACTION>);
  AddPlayActionSetGet<PLAY_DIALOG_ACTION>(descriptor, SCRIPT_DIALOG::GetClassDescriptor());
  descriptor->AddChunkReader("MPDA_CHK", 1, &PLAY_DIALOG_ACTION::ReadChunkV1);
  descriptor->AddChunkReader("MPDA_CHK", 2, &PLAY_DIALOG_ACTION::ReadChunkV2);
  descriptor->AddChunkReader("MPDA_CHK", 3, &PLAY_DIALOG_ACTION::ReadChunkV3);
}

// A shot action offers scripts no set and get methods; only its construction and its chunk readers
// are registered.
void InitPlayShotActionClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructPlayAction<PLAY_SHOT_ACTION>,
                                   &KCOM::CLASS_REGISTRATION::Destruct<PLAY_SHOT_ACTION>);
  descriptor->AddChunkReader("MSHA_CHK", 1, &PLAY_SHOT_ACTION::ReadChunkV1);
  descriptor->AddChunkReader("MSHA_CHK", 2, &PLAY_SHOT_ACTION::ReadChunkV2);
  descriptor->AddChunkReader("MSHA_CHK", 3, &PLAY_SHOT_ACTION::ReadChunkV3);
}

// As with the shot action, the data comes from chunks or an image and no script method is added.
void InitPlayBlendShapeActionClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructPlayAction<PLAY_BLEND_SHAPE_ACTION>,
                                   &KCOM::CLASS_REGISTRATION::Destruct<PLAY_BLEND_SHAPE_ACTION>);
  descriptor->AddChunkReader("PBS_ACTN", 1, &PLAY_BLEND_SHAPE_ACTION::ReadChunkV1);
  descriptor->AddChunkReader("PBS_ACTN", 2, &PLAY_BLEND_SHAPE_ACTION::ReadChunkV2);
}

// Each descriptor ties a class id to its init function and to its parent ACTION_ABC, which is what
// lets the class tests accept the action as an ACTION_ABC. The size is the sizeof of the run-time
// object, because ConstructPlayAction builds into storage of that size.
KCOM::COMMUNICATOR_DESCRIPTOR s_playAnimActionDescriptor(VYN_STRING(""), PLAY_ANIM_ACTION::CLASS_ID, nullptr,
                                                         static_cast<int32_t>(sizeof(PLAY_ANIM_ACTION)),
                                                         &InitPlayAnimActionClass, VYN_STRING(""),
                                                         ACTION_ABC::GetClassDescriptor());
KCOM::COMMUNICATOR_DESCRIPTOR s_changeSkinActionDescriptor(VYN_STRING(""), CHANGE_SKIN_ACTION::CLASS_ID, nullptr,
                                                           static_cast<int32_t>(sizeof(CHANGE_SKIN_ACTION)),
                                                           &InitChangeSkinActionClass, VYN_STRING(""),
                                                           ACTION_ABC::GetClassDescriptor());
KCOM::COMMUNICATOR_DESCRIPTOR s_playDialogActionDescriptor(VYN_STRING(""), PLAY_DIALOG_ACTION::CLASS_ID, nullptr,
                                                           static_cast<int32_t>(sizeof(PLAY_DIALOG_ACTION)),
                                                           &InitPlayDialogActionClass, VYN_STRING(""),
                                                           ACTION_ABC::GetClassDescriptor());
KCOM::COMMUNICATOR_DESCRIPTOR s_playShotActionDescriptor(VYN_STRING(""), PLAY_SHOT_ACTION::CLASS_ID, nullptr,
                                                         static_cast<int32_t>(sizeof(PLAY_SHOT_ACTION)),
                                                         &InitPlayShotActionClass, VYN_STRING(""),
                                                         ACTION_ABC::GetClassDescriptor());
KCOM::COMMUNICATOR_DESCRIPTOR s_playBlendShapeActionDescriptor(VYN_STRING(""), PLAY_BLEND_SHAPE_ACTION::CLASS_ID,
                                                               nullptr,
                                                               static_cast<int32_t>(sizeof(PLAY_BLEND_SHAPE_ACTION)),
                                                               &InitPlayBlendShapeActionClass, VYN_STRING(""),
                                                               ACTION_ABC::GetClassDescriptor());

// These sizes are those of the stored images and are independent of the sizeof values given to the
// descriptors. A field added to an image must be reflected in its IMAGE_SIZE and in its
// BuildImageLayout together.
const KCORE::REGISTERED_IMAGE_LAYOUT s_playActionImages[] = {
    {KCORE::IMAGE_FAMILY_CLASS, PLAY_ANIM_ACTION::CLASS_ID, PLAY_ANIM_ACTION::IMAGE_SIZE, "PLAY_ANIM_ACTION",
     &PLAY_ANIM_ACTION::BuildImageLayout},
    {KCORE::IMAGE_FAMILY_CLASS, CHANGE_SKIN_ACTION::CLASS_ID, CHANGE_SKIN_ACTION::IMAGE_SIZE, "CHANGE_SKIN_ACTION",
     &CHANGE_SKIN_ACTION::BuildImageLayout},
    {KCORE::IMAGE_FAMILY_CLASS, PLAY_DIALOG_ACTION::CLASS_ID, PLAY_DIALOG_ACTION::IMAGE_SIZE, "PLAY_DIALOG_ACTION",
     &PLAY_DIALOG_ACTION::BuildImageLayout},
    {KCORE::IMAGE_FAMILY_CLASS, PLAY_SHOT_ACTION::CLASS_ID, PLAY_SHOT_ACTION::IMAGE_SIZE, "PLAY_SHOT_ACTION",
     &PLAY_SHOT_ACTION::BuildImageLayout},
    {KCORE::IMAGE_FAMILY_CLASS, PLAY_BLEND_SHAPE_ACTION::CLASS_ID, PLAY_BLEND_SHAPE_ACTION::IMAGE_SIZE,
     "PLAY_BLEND_SHAPE_ACTION", &PLAY_BLEND_SHAPE_ACTION::BuildImageLayout},
};

}  // namespace

// ================================================================ PLAY_ANIM_ACTION

PLAY_ANIM_ACTION::PLAY_ANIM_ACTION(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : ACTION_ABC(KIND_ANIMATION, descriptor, handle) {}

PLAY_ANIM_ACTION::~PLAY_ANIM_ACTION() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* PLAY_ANIM_ACTION::GetClassDescriptor() { return &s_playAnimActionDescriptor; }

PLAY_ANIM_ACTION* PLAY_ANIM_ACTION::From(const COM_INSTANCE& reference) {
  return PlayActionFrom<PLAY_ANIM_ACTION>(reference);
}

// Turns the ids left by an image load into references; until then GetAnim answers null. Each field
// is checked on its own, so a wrong address does not cost the action its animation.
void PLAY_ANIM_ACTION::InstanciateReferences(int32_t) {
  PlayActionBind(m_animation, ANIM_ABC::CLASS_ID, "PLAY_ANIM_ACTION", "animation", LogId());
  PlayActionBind(m_address, ADDRESS::CLASS_ID, "PLAY_ANIM_ACTION", "address", LogId());
}

void PLAY_ANIM_ACTION::ReleaseReferences() {
  m_animation.Clear();
  m_address.Clear();
}

ANIM_ABC* PLAY_ANIM_ACTION::GetAnim() const {
  // The class is tested on the handle first, so an object of another class is not fetched only to
  // be turned away.
  if (!PlayActionIsOfClass(m_animation, ANIM_ABC::CLASS_ID)) return nullptr;
  return KCOM::OfClass<ANIM_ABC>(m_animation.GetCommunicator(0));
}

void PLAY_ANIM_ACTION::SetAnim(const COM_INSTANCE& animation) {
  // An empty reference is a valid value and takes the animation away. A wrong object takes it away
  // too, with a warning, so the old animation does not stay in place after a failed call.
  if (animation.IsNull() || PlayActionIsOfClass(animation, ANIM_ABC::CLASS_ID)) {
    m_animation = animation;
    return;
  }
  LogWarning("PLAY_ANIM_ACTION %d : SetAnim with an object of class %d, which is no animation; the action holds none",
             LogId(), PlayActionIsHandle(animation) ? animation.GetHandle()->GetClassId() : 0);
  m_animation.Clear();
}

void PLAY_ANIM_ACTION::SetAddress(const COM_INSTANCE& address) {
  // A wrong class is replaced by an empty reference without a warning, and Start then leaves the
  // entity where it is.
  m_address = (address.IsNull() || PlayActionIsOfClass(address, ADDRESS::CLASS_ID)) ? address : COM_INSTANCE();
}

// Needs both a script entity and an animation. What the entity was playing is stopped first, then
// it is moved if an address is set, and only then does the new animation begin, so it starts from
// the new place.
void PLAY_ANIM_ACTION::Start(MOVIE_PLAYABLE_ABC* entity, const COM_INSTANCE&, const COM_INSTANCE&, float offsetMs,
                             const COM_INSTANCE&) {
  SCRIPT_ENTITY_ABC* target = PlayActionEntity(entity);
  ANIM_ABC* animation = GetAnim();
  if (target == nullptr || animation == nullptr) return;
  target->StopAllAnimations();
  if (!m_address.IsNull()) target->MoveToAddress(m_address);
  // The player starts offsetMs into the animation; the animation's own
  // start frame is put back afterwards, so that a movie started late again
  // does not add the offset twice and the play time stays the authored one.
  const float authoredStart = animation->GetStartFrame();
  // The offset is turned from milliseconds into frames: 500 ms adds half of FRAMES_PER_SECOND to
  // the authored start frame. The shift must be in place when PlayAnimation is called and is
  // undone right after it.
  if (offsetMs > 0.0f) animation->SetStartFrame(authoredStart + offsetMs * ANIM_ABC::FRAMES_PER_SECOND / 1000.0f);
  animation->SetFlagG(false);
  const float step = MOTION_KIT::GetFrameStep();
  target->ClearMotionRequestFlag();
  target->PlayAnimation(m_animation, BLEND_LENGTH);
  animation->SetStartFrame(authoredStart);
  if (M3D::NODE* node = target->GetNode()) node->UpdateHierarchy(step);
}

// The animation is stopped whatever the entity is. The rest serves only a script object that is a
// portal object and plays a single ANIM with data; any other case returns early.
void PLAY_ANIM_ACTION::Stop(MOVIE_PLAYABLE_ABC* entity) {
  ANIM_ABC* animation = GetAnim();
  if (animation == nullptr) return;
  animation->Stop();
  // A portal object's partner plays a copy of the same animation data: its
  // player is stopped as well.
  SCRIPT_ENTITY_ABC* target = PlayActionEntity(entity);
  if (target == nullptr || target->GetScriptEntityKind() != SEK_SCRIPT_OBJECT || !target->IsPortalObject()) return;
  auto* object = KCOM::OfClass<SCRIPT_OBJECT>(target);
  auto* single = KCOM::OfClass<ANIM>(animation);
  if (object == nullptr || single == nullptr || single->GetAnimation().IsNull()) return;
  const COM_INSTANCE& partnerReference = object->GetPartner();
  // Only a partner already in memory is looked at, so stopping a movie does not load one.
  if (!PlayActionIsLoaded(partnerReference)) return;
  auto* partner = KCOM::OfClass<SCRIPT_ENTITY_ABC>(partnerReference.GetCommunicator(0));
  if (partner == nullptr || partner->GetLoadedNode() == nullptr) return;
  // The partner is stopped only while it plays the very data of this action; if it has gone on to
  // another animation, that one keeps running.
  if (!(partner->GetCurrentAnim() == single->GetAnimation())) return;
  // The node reference is copied into a local because its address is passed on the next line.
  const COM_INSTANCE node = partner->GetCurrentAnimNode();
  if (M3D::ANIM_NODE_STRUCT* run = M3D::ANIM_NODE::GetAnimNodeStruct(&node)) run->Stop();
}

void PLAY_ANIM_ACTION::Pause(MOVIE_PLAYABLE_ABC* entity) {
  if (SCRIPT_ENTITY_ABC* target = PlayActionEntity(entity)) target->PauseAnimation();
}

void PLAY_ANIM_ACTION::Resume(MOVIE_PLAYABLE_ABC* entity) {
  if (SCRIPT_ENTITY_ABC* target = PlayActionEntity(entity)) target->ResumeAnimation();
}

float PLAY_ANIM_ACTION::GetDuration(MOVIE_PLAYABLE_ABC*) {
  ANIM_ABC* animation = GetAnim();
  if (animation == nullptr) return 0.0f;
  if (animation->GetHoldFlag())
    LogWarning("PLAY_ANIM_ACTION %d : the animation holds its last frame; its play time is taken as the duration",
               LogId());
  // The sign is dropped, so a play time of -400 ms counts as a duration of 400 ms. A holding
  // animation is warned about, but its value is used in the same way.
  return std::fabs(animation->GetPlayTimeMs());
}

bool PLAY_ANIM_ACTION::Prepare(int32_t readPriority, const VYN_STRING&, const VYN_STRING&, const COM_INSTANCE&,
                               int32_t) {
  // Only asks for the data at the given priority. The true answer does not mean that it has
  // arrived; IsReady tells that.
  if (ANIM_ABC* animation = GetAnim()) animation->LoadData(readPriority);
  return true;
}

bool PLAY_ANIM_ACTION::IsReady(const VYN_STRING&, const VYN_STRING&, const COM_INSTANCE&) {
  ANIM_ABC* animation = GetAnim();
  return animation == nullptr || animation->IsDataLoaded();
}

// This query can change the entity. While the animation runs and the entity's node has a father in
// the scene graph, the answer is false. Without an entity, a node or a father the action counts as
// finished, and a script entity has all its animations stopped, so an entity out of the scene does
// not hold the movie back.
bool PLAY_ANIM_ACTION::IsFinished(MOVIE_PLAYABLE_ABC* entity) {
  ANIM_ABC* animation = GetAnim();
  if (animation == nullptr || animation->IsFinished()) return true;
  SCRIPT_ENTITY_ABC* target = PlayActionEntity(entity);
  M3D::NODE* node = target != nullptr ? target->GetNode() : nullptr;
  if (node != nullptr && !node->FindSceneGraphFather().IsNull()) return false;
  if (target != nullptr) target->StopAllAnimations();
  return true;
}

void PLAY_ANIM_ACTION::OnMovieUnload() {
  // Only the single-animation class ANIM exposes the data handled here; other kinds of animation
  // are left alone. The data is unloaded only if it is loaded and belongs to a databank.
  auto* single = KCOM::OfClass<ANIM>(GetAnim());
  if (single == nullptr) return;
  const COM_INSTANCE& data = single->GetAnimation();
  if (PlayActionIsLoaded(data) && data.GetHandle()->IsDatabankObject()) data.GetHandle()->Unload();
}

void PLAY_ANIM_ACTION::AddDependencies(KCOM::COMMUNICATOR_CONTAINER* container) {
  // The child added is the animation data behind the ANIM, not the ANIM object that the action
  // refers to.
  if (auto* single = KCOM::OfClass<ANIM>(GetAnim())) PlayActionAddDependency(container, single->GetAnimation());
}

void PLAY_ANIM_ACTION::ReadChunkV1(KCORE::IO_STREAM* stream, void* instance) {
  PLAY_ANIM_ACTION* self = PlayActionOfInstance<PLAY_ANIM_ACTION>(instance);
  if (self != nullptr && stream != nullptr) self->ReadChunk(*stream, 1);
}

void PLAY_ANIM_ACTION::ReadChunkV2(KCORE::IO_STREAM* stream, void* instance) {
  PLAY_ANIM_ACTION* self = PlayActionOfInstance<PLAY_ANIM_ACTION>(instance);
  if (self != nullptr && stream != nullptr) self->ReadChunk(*stream, 2);
}

// All fields are read into locals and checked before the action is touched, so a short chunk
// leaves it as it was. Version 1 holds a class id and an animation block; version 2 adds an
// address flag and, when it is set, an address block. A version 2 chunk with 10 animation bytes
// and no address takes 4 + 4 + 10 + 1 = 19 bytes.
void PLAY_ANIM_ACTION::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  PLAY_ACTION_CHUNK_READER in(stream);
  const int32_t classId = in.Int();
  const std::vector<uint8_t> animationBytes = in.Block();
  bool hasAddress = false;
  std::vector<uint8_t> addressBytes;
  if (version >= 2) {
    hasAddress = in.Bool();
    if (hasAddress) addressBytes = in.Block();
  }
  if (in.IsShort()) {
    PlayActionWarnCut("PLAY_ANIM_ACTION", LogId(), "MPAA_CHK", version, in);
    return;
  }
  KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = KCOM::FindCommunicatorDescriptor(classId);
  // The class id comes from the data, so it must name a known animation class that can be
  // instantiated; an abstract one is refused. The present animation then stays, and reading goes
  // on to the address.
  if (descriptor == nullptr || descriptor->IsAbstract() || !descriptor->IsKindOf(ANIM_ABC::CLASS_ID)) {
    LogWarning("PLAY_ANIM_ACTION %d : \"MPAA_CHK\" version %d names class %d, which is no animation class; the "
               "animation is passed over",
               LogId(), version, classId);
  } else {
    m_animation = PlayActionMakeEmbedded(descriptor, PlayActionDatabase(*this), animationBytes);
  }
  // The address is created with no database, unlike the animation. A version 1 chunk, or one whose
  // flag is off, keeps the address already held.
  if (hasAddress) m_address = PlayActionMakeEmbedded(ADDRESS::GetClassDescriptor(), nullptr, addressBytes);
}

const KSERV::SCRIPT_METHOD_SIGNATURE* PLAY_ANIM_ACTION::GetMethodSignatures(int32_t& count) {
  count = 2;
  return PLAY_ACTION_SET_GET_METHODS;
}

void PLAY_ANIM_ACTION::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER in(arguments);
  switch (number) {
    case METHOD_SET_ANIM:
      // Without an argument block the setter does nothing, so the animation is not cleared by a
      // call that passes no arguments.
      if (arguments != nullptr) SetAnim(in.Object());
      return;
    case METHOD_GET_ANIM: KSERV::StoreReferenceResult(result, m_animation); return;
    default: return;
  }
}

void PLAY_ANIM_ACTION::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  // The base class describes its fields first. The two references added here are stored in packed
  // form and need InstanciateReferences after a load.
  ACTION_ABC::BuildImageLayout(layout);
  layout.AddField(
      KCOM::DATA_BANK_IMAGE::ReferenceField<PLAY_ANIM_ACTION, &PLAY_ANIM_ACTION::m_animation>(ANIMATION_OFFSET));
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<PLAY_ANIM_ACTION, &PLAY_ANIM_ACTION::m_address>(ADDRESS_OFFSET));
}

// ================================================================ CHANGE_SKIN_ACTION

CHANGE_SKIN_ACTION::CHANGE_SKIN_ACTION(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : ACTION_ABC(KIND_SKIN_CHANGE, descriptor, handle) {}

CHANGE_SKIN_ACTION::~CHANGE_SKIN_ACTION() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* CHANGE_SKIN_ACTION::GetClassDescriptor() { return &s_changeSkinActionDescriptor; }

CHANGE_SKIN_ACTION* CHANGE_SKIN_ACTION::From(const COM_INSTANCE& reference) {
  return PlayActionFrom<CHANGE_SKIN_ACTION>(reference);
}

void CHANGE_SKIN_ACTION::InstanciateReferences(int32_t) {
  PlayActionBind(m_skin, SKIN_CLASS_ID, "CHANGE_SKIN_ACTION", "skin", LogId());
  PlayActionBind(m_previousSkin, SKIN_CLASS_ID, "CHANGE_SKIN_ACTION", "previous skin", LogId());
}

void CHANGE_SKIN_ACTION::ReleaseReferences() {
  m_skin.Clear();
  m_previousSkin.Clear();
}

void CHANGE_SKIN_ACTION::Start(MOVIE_PLAYABLE_ABC* entity, const COM_INSTANCE&, const COM_INSTANCE&, float,
                               const COM_INSTANCE&) {
  CHARACTER* character = PlayActionCharacter(entity);
  if (character == nullptr || m_skin.IsNull()) return;
  // The present skin must be saved before SetSkin; taken afterwards, it would be the new skin and
  // Revert would change nothing.
  m_previousSkin = character->GetSkinHandle();
  character->SetSkin(m_skin);
  m_applied = 1;
}

void CHANGE_SKIN_ACTION::Revert(MOVIE_PLAYABLE_ABC* entity) {
  CHARACTER* character = PlayActionCharacter(entity);
  // Without a saved skin there is nothing to go back to. The saved reference is kept after the
  // revert, while the applied byte is cleared so that IsFinished answers false again.
  if (character == nullptr || m_previousSkin.IsNull()) return;
  character->SetSkin(m_previousSkin);
  m_applied = 0;
}

bool CHANGE_SKIN_ACTION::Prepare(int32_t readPriority, const VYN_STRING&, const VYN_STRING&, const COM_INSTANCE&,
                                 int32_t) {
  // The object returned is ignored: the call is made for the load it asks for at this priority,
  // and IsReady later checks the result.
  if (PlayActionIsHandle(m_skin)) m_skin.GetCommunicator(readPriority);
  return true;
}

bool CHANGE_SKIN_ACTION::IsReady(const VYN_STRING&, const VYN_STRING&, const COM_INSTANCE&) {
  // An empty reference is ready at once. One still packed is neither null nor loaded, so it is not
  // ready until its id has been made a reference.
  return m_skin.IsNull() || PlayActionIsLoaded(m_skin);
}

bool CHANGE_SKIN_ACTION::IsFinished(MOVIE_PLAYABLE_ABC* entity) {
  // Nothing to apply (no skin, or an entity that is no character) holds no
  // movie back.
  if (m_skin.IsNull() || PlayActionCharacter(entity) == nullptr) return true;
  // The change takes no time: the action is finished as soon as Start has applied the skin, and
  // not before.
  return m_applied != 0;
}

void CHANGE_SKIN_ACTION::AddDependencies(KCOM::COMMUNICATOR_CONTAINER* container) {
  // Only a databank skin becomes a child of the container; a skin created elsewhere is not tied to
  // the movie.
  if (PlayActionIsHandle(m_skin) && m_skin.GetHandle()->IsDatabankObject()) PlayActionAddDependency(container, m_skin);
}

void CHANGE_SKIN_ACTION::ReadChunkV1(KCORE::IO_STREAM* stream, void* instance) {
  CHANGE_SKIN_ACTION* self = PlayActionOfInstance<CHANGE_SKIN_ACTION>(instance);
  if (self == nullptr || stream == nullptr) return;
  PLAY_ACTION_CHUNK_READER in(*stream);
  const int32_t classId = in.Int();
  const int32_t objectId = in.Int();
  if (in.IsShort()) {
    PlayActionWarnCut("CHANGE_SKIN_ACTION", self->LogId(), "MCSA_CHK", 1, in);
    return;
  }
  // A negative id in either place means no skin and clears the field. This differs from an unknown
  // class below, which is warned about and leaves the present skin.
  if (classId < 0 || objectId < 0) {
    self->m_skin.Clear();
    return;
  }
  // The class is checked before a reference is made from the ids, so a wrong id pair creates
  // nothing.
  const KCOM::CLASS_DESCRIPTOR* descriptor = FindClassDescriptor(classId);
  if (descriptor == nullptr || !descriptor->IsKindOf(SKIN_CLASS_ID)) {
    LogWarning("CHANGE_SKIN_ACTION %d : \"MCSA_CHK\" version 1 names %d_%d, which is no skin; the skin is left as "
               "it was",
               self->LogId(), classId, objectId);
    return;
  }
  COM_INSTANCE skin;
  skin.SetFromID(classId, objectId);
  self->m_skin = skin;
}

const KSERV::SCRIPT_METHOD_SIGNATURE* CHANGE_SKIN_ACTION::GetMethodSignatures(int32_t& count) {
  count = 2;
  return PLAY_ACTION_SET_GET_METHODS;
}

void CHANGE_SKIN_ACTION::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER in(arguments);
  switch (number) {
    case METHOD_SET_SKIN: {
      if (arguments == nullptr) return;
      const COM_INSTANCE skin = in.Object();
      // A wrong object is refused and the present skin stays, unlike SetAnim and SetDialog, which
      // empty their reference. An empty skin is accepted and removes the present one.
      if (!skin.IsNull() && !PlayActionIsOfClass(skin, SKIN_CLASS_ID)) {
        LogWarning("CHANGE_SKIN_ACTION %d : SetSkin with an object of class %d, which is no skin; ignored",
                   LogId(), skin.GetHandle()->GetClassId());
        return;
      }
      m_skin = skin;
      return;
    }
    case METHOD_GET_SKIN: KSERV::StoreReferenceResult(result, m_skin); return;
    default: return;
  }
}

void CHANGE_SKIN_ACTION::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<CHANGE_SKIN_ACTION>;
  ACTION_ABC::BuildImageLayout(layout);
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<CHANGE_SKIN_ACTION, &CHANGE_SKIN_ACTION::m_skin>(SKIN_OFFSET));
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<CHANGE_SKIN_ACTION, &CHANGE_SKIN_ACTION::m_previousSkin>(
      PREVIOUS_SKIN_OFFSET));
  // The applied byte and the previous skin are both part of the image, so the state that Revert
  // and IsFinished rely on is stored along with the skin.
  layout.AddField(FIELDS::Value<&CHANGE_SKIN_ACTION::m_applied>(APPLIED_OFFSET));
}

// ================================================================ PLAY_DIALOG_ACTION

PLAY_DIALOG_ACTION::PLAY_DIALOG_ACTION(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : ACTION_ABC(KIND_DIALOGUE, descriptor, handle) {}

PLAY_DIALOG_ACTION::~PLAY_DIALOG_ACTION() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* PLAY_DIALOG_ACTION::GetClassDescriptor() { return &s_playDialogActionDescriptor; }

PLAY_DIALOG_ACTION* PLAY_DIALOG_ACTION::From(const COM_INSTANCE& reference) {
  return PlayActionFrom<PLAY_DIALOG_ACTION>(reference);
}

void PLAY_DIALOG_ACTION::InstanciateReferences(int32_t) {
  PlayActionBind(m_line, SCRIPT_DIALOG::CLASS_ID, "PLAY_DIALOG_ACTION", "dialogue line", LogId());
}

void PLAY_DIALOG_ACTION::ReleaseReferences() { m_line.Clear(); }

SCRIPT_DIALOG* PLAY_DIALOG_ACTION::GetDialog() const {
  // As in GetAnim, the handle's class is tested before the object is fetched; an empty or packed
  // line gives null, which the methods below treat as nothing to say.
  if (!PlayActionIsOfClass(m_line, SCRIPT_DIALOG::CLASS_ID)) return nullptr;
  return SCRIPT_DIALOG::From(m_line);
}

void PLAY_DIALOG_ACTION::SetDialog(const COM_INSTANCE& line) {
  // An empty line is accepted and removes the present one. An object of another class has the same
  // end result but is warned about.
  if (line.IsNull() || PlayActionIsOfClass(line, SCRIPT_DIALOG::CLASS_ID)) {
    m_line = line;
    return;
  }
  LogWarning("PLAY_DIALOG_ACTION %d : SetDialog with an object of class %d, which is no dialogue line; the action "
             "holds none",
             LogId(), PlayActionIsHandle(line) ? line.GetHandle()->GetClassId() : 0);
  m_line.Clear();
}

void PLAY_DIALOG_ACTION::SetOptions(bool option1, bool option2, bool option3) {
  // Options set here are 0 or 1, whereas ReadChunk stores the byte as it finds it, so code that
  // reads an option should test for zero and not for 1.
  m_option1 = option1 ? 1 : 0;
  m_option2 = option2 ? 1 : 0;
  m_option3 = option3 ? 1 : 0;
}

// The index counts from 1 to 3; any other value answers 0, the same as an option that is off.
uint8_t PLAY_DIALOG_ACTION::GetOption(int32_t index) const {
  switch (index) {
    case 1: return m_option1;
    case 2: return m_option2;
    case 3: return m_option3;
    default: return 0;
  }
}

void PLAY_DIALOG_ACTION::Start(MOVIE_PLAYABLE_ABC* entity, const COM_INSTANCE&, const COM_INSTANCE& viewport,
                               float offsetMs, const COM_INSTANCE& dialogueContext) {
  // A line the movie joins late stays silent.
  if (offsetMs != 0.0f) return;
  CHARACTER* character = PlayActionCharacter(entity);
  if (character == nullptr || GetDialog() == nullptr) return;
  // The line being spoken is ended before the new one is set, since StopCurrentDialog acts on
  // whatever the character holds at that moment.
  character->StopCurrentDialog();
  character->SetDialog(m_line);
  // The character hands its eight argument words to the line: the engine
  // viewport's handle, the text and voice languages by address (copies in
  // the engine heap, which 4-byte words can address), the dialogue
  // context's handle, the three options and the voice level. The texts are
  // handed to the line as script memory for the call's length, so that the
  // line reads them through the argument reader's check as any text passed
  // by address.
  COM_HANDLE* engineViewport = nullptr;
  // If the viewport reference is no script viewport, the word passed on is made from a null handle
  // and the line is still played.
  if (SCRIPT_VIEWPORT* script = SCRIPT_VIEWPORT::From(viewport))
    engineViewport = script->GetViewportReference().GetHandle();
  const std::unique_ptr<VYN_STRING> textLanguage(new VYN_STRING(GetTextLanguage()));
  const std::unique_ptr<VYN_STRING> voiceLanguage(new VYN_STRING(GetVoiceLanguage()));
  VM::SCRIPT_MEMORY::AddBlock(textLanguage.get(), sizeof(VYN_STRING));
  VM::SCRIPT_MEMORY::AddBlock(voiceLanguage.get(), sizeof(VYN_STRING));
  // Texts of script memory must have buffers made for the scripts' texts.
  ClaimScriptText(textLanguage.get());
  ClaimScriptText(voiceLanguage.get());
  character->PlayDialog(PlayActionWord(engineViewport), PlayActionWord(textLanguage.get()),
                        PlayActionWord(voiceLanguage.get()), PlayActionWord(dialogueContext.GetHandle()), m_option1,
                        m_option2, m_option3, m_voiceLevel);
  // The blocks are taken out of script memory while the texts still exist; the unique pointers
  // free them only when the function ends. The addresses given to PlayDialog are therefore good
  // only during that call.
  VM::SCRIPT_MEMORY::RemoveBlock(voiceLanguage.get());
  VM::SCRIPT_MEMORY::RemoveBlock(textLanguage.get());
}

void PLAY_DIALOG_ACTION::Stop(MOVIE_PLAYABLE_ABC* entity) {
  CHARACTER* character = PlayActionCharacter(entity);
  // The character is silenced only if it still holds this action's line. If another line has
  // replaced it since Start, that one is left to play on.
  if (character == nullptr || GetDialog() == nullptr || !(character->GetDialog() == m_line)) return;
  character->StopCurrentDialog();
  character->SetDialog(COM_INSTANCE());
}

void PLAY_DIALOG_ACTION::Pause(MOVIE_PLAYABLE_ABC*) {
  // The line is paused directly and the entity is not used, so this works on the line whoever
  // speaks it.
  if (SCRIPT_DIALOG* line = GetDialog()) line->Pause();
}

void PLAY_DIALOG_ACTION::Resume(MOVIE_PLAYABLE_ABC*) {
  if (SCRIPT_DIALOG* line = GetDialog()) line->Resume();
}

float PLAY_DIALOG_ACTION::GetDuration(MOVIE_PLAYABLE_ABC*) {
  SCRIPT_DIALOG* line = GetDialog();
  // The length is the line's subtitle duration; the playing voice is not asked here, while
  // IsFinished looks at both.
  return line != nullptr ? line->GetSubtitleDuration() : 0.0f;
}

bool PLAY_DIALOG_ACTION::Prepare(int32_t readPriority, const VYN_STRING& textLanguage, const VYN_STRING&,
                                 const COM_INSTANCE& dialogueContext, int32_t flag) {
  // Only the text language is passed on, and IsReady and ReleasePrepared also ask by text language
  // and context. Calls that belong together should use the same pair. The true answer says nothing
  // about the preload being done.
  if (SCRIPT_DIALOG* line = GetDialog()) line->Preload(readPriority, textLanguage, dialogueContext, flag != 0);
  return true;
}

void PLAY_DIALOG_ACTION::ReleasePrepared(const VYN_STRING& textLanguage, const VYN_STRING&,
                                         const COM_INSTANCE& dialogueContext) {
  if (SCRIPT_DIALOG* line = GetDialog()) line->Unpreload(textLanguage, dialogueContext);
}

bool PLAY_DIALOG_ACTION::IsReady(const VYN_STRING& textLanguage, const VYN_STRING&,
                                 const COM_INSTANCE& dialogueContext) {
  SCRIPT_DIALOG* line = GetDialog();
  return line == nullptr || line->IsPreloaded(textLanguage, dialogueContext);
}

bool PLAY_DIALOG_ACTION::IsFinished(MOVIE_PLAYABLE_ABC*) {
  SCRIPT_DIALOG* line = GetDialog();
  // Voice and subtitle can end at different times, and the action is finished only when both are
  // over.
  return line == nullptr || !(line->IsDialoguePlaying() || line->IsSubtitleShown());
}

void PLAY_DIALOG_ACTION::ReadChunkV1(KCORE::IO_STREAM* stream, void* instance) {
  PLAY_DIALOG_ACTION* self = PlayActionOfInstance<PLAY_DIALOG_ACTION>(instance);
  if (self != nullptr && stream != nullptr) self->ReadChunk(*stream, 1);
}

void PLAY_DIALOG_ACTION::ReadChunkV2(KCORE::IO_STREAM* stream, void* instance) {
  PLAY_DIALOG_ACTION* self = PlayActionOfInstance<PLAY_DIALOG_ACTION>(instance);
  if (self != nullptr && stream != nullptr) self->ReadChunk(*stream, 2);
}

void PLAY_DIALOG_ACTION::ReadChunkV3(KCORE::IO_STREAM* stream, void* instance) {
  PLAY_DIALOG_ACTION* self = PlayActionOfInstance<PLAY_DIALOG_ACTION>(instance);
  if (self != nullptr && stream != nullptr) self->ReadChunk(*stream, 3);
}

// The line block comes last in each version: version 1 holds only that, version 2 puts three
// option bytes before it, and version 3 a voice level between the two. Up to the end of the
// block's count this makes 4, 7 and 11 bytes.
void PLAY_DIALOG_ACTION::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  PLAY_ACTION_CHUNK_READER in(stream);
  // The locals begin with the present values, so an older chunk, which lacks these fields, writes
  // back what the action already had.
  uint8_t options[3] = {m_option1, m_option2, m_option3};
  int32_t level = m_voiceLevel;
  if (version >= 2)
    for (uint8_t& option : options) option = in.Byte();
  if (version >= 3) level = in.Int();
  const std::vector<uint8_t> lineBytes = in.Block();
  if (in.IsShort()) {
    PlayActionWarnCut("PLAY_DIALOG_ACTION", LogId(), "MPDA_CHK", version, in);
    return;
  }
  m_option1 = options[0];
  m_option2 = options[1];
  m_option3 = options[2];
  m_voiceLevel = level;
  // The line is replaced even when its block is empty: a new dialogue object is then made without
  // chunks.
  m_line = PlayActionMakeEmbedded(SCRIPT_DIALOG::GetClassDescriptor(), PlayActionDatabase(*this), lineBytes);
}

const KSERV::SCRIPT_METHOD_SIGNATURE* PLAY_DIALOG_ACTION::GetMethodSignatures(int32_t& count) {
  count = 2;
  return PLAY_ACTION_SET_GET_METHODS;
}

void PLAY_DIALOG_ACTION::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER in(arguments);
  switch (number) {
    case METHOD_SET_DIALOG:
      if (arguments != nullptr) SetDialog(in.Object());
      return;
    case METHOD_GET_DIALOG: KSERV::StoreReferenceResult(result, m_line); return;
    default: return;
  }
}

void PLAY_DIALOG_ACTION::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<PLAY_DIALOG_ACTION>;
  ACTION_ABC::BuildImageLayout(layout);
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<PLAY_DIALOG_ACTION, &PLAY_DIALOG_ACTION::m_line>(LINE_OFFSET));
  layout.AddField(FIELDS::Value<&PLAY_DIALOG_ACTION::m_option1>(OPTION_1_OFFSET));
  layout.AddField(FIELDS::Value<&PLAY_DIALOG_ACTION::m_option2>(OPTION_2_OFFSET));
  layout.AddField(FIELDS::Value<&PLAY_DIALOG_ACTION::m_option3>(OPTION_3_OFFSET));
  layout.AddField(FIELDS::Value<&PLAY_DIALOG_ACTION::m_voiceLevel>(VOICE_LEVEL_OFFSET));
}

// ================================================================ PLAY_SHOT_ACTION

PLAY_SHOT_ACTION::PLAY_SHOT_ACTION(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : ACTION_ABC(KIND_SHOT, descriptor, handle) {}

PLAY_SHOT_ACTION::~PLAY_SHOT_ACTION() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* PLAY_SHOT_ACTION::GetClassDescriptor() { return &s_playShotActionDescriptor; }

PLAY_SHOT_ACTION* PLAY_SHOT_ACTION::From(const COM_INSTANCE& reference) {
  return PlayActionFrom<PLAY_SHOT_ACTION>(reference);
}

// No class is demanded of the target, unlike the other references here, so any object whose id can
// be resolved is kept.
void PLAY_SHOT_ACTION::InstanciateReferences(int32_t) { InstanciateIfPacked(m_target); }

void PLAY_SHOT_ACTION::ReleaseReferences() { m_target.Clear(); }

void PLAY_SHOT_ACTION::Start(MOVIE_PLAYABLE_ABC* entity, const COM_INSTANCE& camera, const COM_INSTANCE&,
                             float offsetMs, const COM_INSTANCE&) {
  SHOT* shot = PlayActionShot(entity);
  if (shot == nullptr) return;
  // Target and snap setting are handed over only to a shot that follows a target, and before Start
  // so that they hold from its first moment. An empty target is passed as well and replaces one
  // left from an earlier use of the shot.
  if (shot->IsTargetFollowing()) {
    shot->SetTarget(m_target);
    shot->SetSnapOnStart(m_targetByte != 0);
  }
  // The shot's own Hermite answer is passed back to it, and the offset lets a movie that joins
  // late begin inside the shot.
  shot->Start(camera, shot->IsHermite(), offsetMs);
}

void PLAY_SHOT_ACTION::Stop(MOVIE_PLAYABLE_ABC* entity) {
  if (SHOT* shot = PlayActionShot(entity)) shot->Stop();
}

void PLAY_SHOT_ACTION::Pause(MOVIE_PLAYABLE_ABC* entity) {
  if (SHOT* shot = PlayActionShot(entity)) shot->Pause();
}

void PLAY_SHOT_ACTION::Resume(MOVIE_PLAYABLE_ABC* entity) {
  if (SHOT* shot = PlayActionShot(entity)) shot->Resume();
}

float PLAY_SHOT_ACTION::GetDuration(MOVIE_PLAYABLE_ABC* entity) {
  SHOT* shot = PlayActionShot(entity);
  // The length belongs to the shot entity and not to the action, so the same action can last
  // differently on another shot, and 0 ms on an entity that is none.
  return shot != nullptr ? shot->GetDuration() : 0.0f;
}

bool PLAY_SHOT_ACTION::IsFinished(MOVIE_PLAYABLE_ABC* entity) {
  SHOT* shot = PlayActionShot(entity);
  return shot == nullptr || shot->IsFinished();
}

void PLAY_SHOT_ACTION::ReadChunkV1(KCORE::IO_STREAM* stream, void* instance) {
  PLAY_SHOT_ACTION* self = PlayActionOfInstance<PLAY_SHOT_ACTION>(instance);
  if (self != nullptr && stream != nullptr) self->ReadChunk(*stream, 1);
}

void PLAY_SHOT_ACTION::ReadChunkV2(KCORE::IO_STREAM* stream, void* instance) {
  PLAY_SHOT_ACTION* self = PlayActionOfInstance<PLAY_SHOT_ACTION>(instance);
  if (self != nullptr && stream != nullptr) self->ReadChunk(*stream, 2);
}

void PLAY_SHOT_ACTION::ReadChunkV3(KCORE::IO_STREAM* stream, void* instance) {
  PLAY_SHOT_ACTION* self = PlayActionOfInstance<PLAY_SHOT_ACTION>(instance);
  if (self != nullptr && stream != nullptr) self->ReadChunk(*stream, 3);
}

// Version 1 holds a byte and two floats, 9 bytes. Version 2 adds the two target ids and comes to
// 17, and version 3 adds the target byte and comes to 18. Nothing is stored until the whole chunk
// has been read.
void PLAY_SHOT_ACTION::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  PLAY_ACTION_CHUNK_READER in(stream);
  const bool settingByte = in.Bool();
  const float setting1 = in.Float();
  const float setting2 = in.Float();
  int32_t classId = 0;
  int32_t objectId = 0;
  if (version >= 2) {
    classId = in.Int();
    objectId = in.Int();
  }
  // Before version 3 the byte is not in the chunk, so the present value is carried through.
  const bool targetByte = version >= 3 ? in.Bool() : m_targetByte != 0;
  if (in.IsShort()) {
    PlayActionWarnCut("PLAY_SHOT_ACTION", LogId(), "MSHA_CHK", version, in);
    return;
  }
  m_settingByte = settingByte ? 1 : 0;
  m_setting1 = setting1;
  m_setting2 = setting2;
  m_targetByte = targetByte ? 1 : 0;
  // A version 1 chunk knows no target, so the one already held is kept. From version 2 on the
  // target is always replaced, by an empty reference if need be.
  if (version < 2) return;
  COM_INSTANCE target;
  // A zero in either id means no target and gives no warning; an unknown class also ends without a
  // target, but is warned about.
  if (classId != 0 && objectId != 0) {
    if (KCOM::FindCommunicatorDescriptor(classId) == nullptr)
      LogWarning("PLAY_SHOT_ACTION %d : \"MSHA_CHK\" version %d names %d_%d, of no communicator class; no target",
                 LogId(), version, classId, objectId);
    else
      target.SetFromID(classId, objectId);
  }
  m_target = target;
}

void PLAY_SHOT_ACTION::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<PLAY_SHOT_ACTION>;
  ACTION_ABC::BuildImageLayout(layout);
  layout.AddField(FIELDS::Value<&PLAY_SHOT_ACTION::m_settingByte>(SETTING_BYTE_OFFSET));
  layout.AddField(FIELDS::Value<&PLAY_SHOT_ACTION::m_setting1>(SETTING_1_OFFSET));
  layout.AddField(FIELDS::Value<&PLAY_SHOT_ACTION::m_setting2>(SETTING_2_OFFSET));
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<PLAY_SHOT_ACTION, &PLAY_SHOT_ACTION::m_target>(TARGET_OFFSET));
  layout.AddField(FIELDS::Value<&PLAY_SHOT_ACTION::m_targetByte>(TARGET_BYTE_OFFSET));
}

// ================================================================ PLAY_BLEND_SHAPE_ACTION

PLAY_BLEND_SHAPE_ACTION::PLAY_BLEND_SHAPE_ACTION(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : ACTION_ABC(KIND_ANIMATION, descriptor, handle) {}

PLAY_BLEND_SHAPE_ACTION::~PLAY_BLEND_SHAPE_ACTION() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* PLAY_BLEND_SHAPE_ACTION::GetClassDescriptor() {
  return &s_playBlendShapeActionDescriptor;
}

PLAY_BLEND_SHAPE_ACTION* PLAY_BLEND_SHAPE_ACTION::From(const COM_INSTANCE& reference) {
  return PlayActionFrom<PLAY_BLEND_SHAPE_ACTION>(reference);
}

void PLAY_BLEND_SHAPE_ACTION::InstanciateReferences(int32_t) { InstanciateIfPacked(m_animation); }

void PLAY_BLEND_SHAPE_ACTION::ReleaseReferences() { m_animation.Clear(); }

// Answers the class id if it is one of the two supported blend-shape classes, otherwise 0. The ids
// are compared exactly, so a derived class does not pass, and the handle alone is asked, so
// nothing is loaded. Start, GetDuration and IsFinished rely on it.
int32_t PLAY_BLEND_SHAPE_ACTION::PlayableClass() const {
  if (!PlayActionIsHandle(m_animation)) return 0;
  const int32_t classId = m_animation.GetHandle()->GetClassId();
  return classId == BLEND_SHAPE_CLASS_ID || classId == STREAMED_BLEND_SHAPE_CLASS_ID ? classId : 0;
}

void PLAY_BLEND_SHAPE_ACTION::Start(MOVIE_PLAYABLE_ABC* entity, const COM_INSTANCE&, const COM_INSTANCE&, float,
                                    const COM_INSTANCE&) {
  SCRIPT_ENTITY_ABC* target = PlayActionEntity(entity);
  if (target == nullptr || PlayableClass() == 0) return;
  // The start and end frames come from the action, and the movie's offset is not used, so a late
  // start also begins at m_startFrame. The key given here is the one Stop uses later to name the
  // same animation.
  target->PlayBlendShapeAnim(m_animation, m_blendIn, static_cast<float>(m_blendInLength), m_speed, m_startFrame,
                             m_endFrame, m_playCount, m_key);
}

void PLAY_BLEND_SHAPE_ACTION::Stop(MOVIE_PLAYABLE_ABC* entity) {
  if (SCRIPT_ENTITY_ABC* target = PlayActionEntity(entity)) target->StopBlendShapeAnim(m_key);
}

// The two classes share no common type here, so each is read in its own case. A reference that is
// no blend-shape animation answers -1, which callers can tell from the 0 of an animation without a
// usable rate.
float PLAY_BLEND_SHAPE_ACTION::GetDuration(MOVIE_PLAYABLE_ABC*) {
  int32_t frames = 0;
  float rate = 0.0f;
  switch (PlayableClass()) {
    case BLEND_SHAPE_CLASS_ID:
      if (auto* data = KCOM::OfClass<M3D::BLEND_SHAPE_PC>(m_animation.GetCommunicator(0))) {
        frames = data->GetNbFrames();
        rate = data->GetFrameRate();
      }
      break;
    case STREAMED_BLEND_SHAPE_CLASS_ID:
      if (auto* data = KCOM::OfClass<M3D::STREAMABLE_BLEND_SHAPE_ANIM>(m_animation.GetCommunicator(0))) {
        frames = data->GetNbFrames();
        rate = data->GetFrameRate();
      }
      break;
    default: return -1.0f;
  }
  // Written as a negated comparison so that a rate that is not a number is caught along with zero
  // and negative ones. It also catches an object that could not be fetched, whose rate is still 0.
  if (!(rate > 0.0f)) {
    LogWarning("PLAY_BLEND_SHAPE_ACTION %d : the blend-shape animation's frame rate is %g; its duration is 0",
               LogId(), static_cast<double>(rate));
    return 0.0f;
  }
  // 60 frames at 30 frames per second give 60 * 1000 / 30 = 2000 ms.
  return static_cast<float>(frames) * 1000.0f / rate;
}

bool PLAY_BLEND_SHAPE_ACTION::Prepare(int32_t readPriority, const VYN_STRING&, const VYN_STRING&,
                                      const COM_INSTANCE&, int32_t) {
  // Called for the load it requests; whether the data has arrived is left to IsReady.
  if (PlayActionIsHandle(m_animation)) m_animation.GetCommunicator(readPriority);
  return true;
}

bool PLAY_BLEND_SHAPE_ACTION::IsReady(const VYN_STRING&, const VYN_STRING&, const COM_INSTANCE&) {
  return m_animation.IsNull() || PlayActionIsLoaded(m_animation);
}

bool PLAY_BLEND_SHAPE_ACTION::IsFinished(MOVIE_PLAYABLE_ABC* entity) {
  SCRIPT_ENTITY_ABC* target = PlayActionEntity(entity);
  // An action that Start would pass over is finished at once, so it cannot keep a movie waiting.
  if (target == nullptr || PlayableClass() == 0) return true;
  return target->IsBlendShapeAnimFinished();
}

void PLAY_BLEND_SHAPE_ACTION::AddDependencies(KCOM::COMMUNICATOR_CONTAINER* container) {
  // The animation is added whether or not it is a databank object, unlike the skin of
  // CHANGE_SKIN_ACTION.
  PlayActionAddDependency(container, m_animation);
}

void PLAY_BLEND_SHAPE_ACTION::ReadChunkV1(KCORE::IO_STREAM* stream, void* instance) {
  PLAY_BLEND_SHAPE_ACTION* self = PlayActionOfInstance<PLAY_BLEND_SHAPE_ACTION>(instance);
  if (self != nullptr && stream != nullptr) self->ReadChunk(*stream, 1);
}

void PLAY_BLEND_SHAPE_ACTION::ReadChunkV2(KCORE::IO_STREAM* stream, void* instance) {
  PLAY_BLEND_SHAPE_ACTION* self = PlayActionOfInstance<PLAY_BLEND_SHAPE_ACTION>(instance);
  if (self != nullptr && stream != nullptr) self->ReadChunk(*stream, 2);
}

// Version 1 holds two ids, the blend-in byte and its length, 13 bytes. Version 2 adds start, end,
// speed and play count, 16 bytes more, for 29 in all. A short chunk changes nothing.
void PLAY_BLEND_SHAPE_ACTION::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  PLAY_ACTION_CHUNK_READER in(stream);
  const int32_t classId = in.Int();
  const int32_t objectId = in.Int();
  const bool blendIn = in.Bool();
  const int32_t blendInLength = in.Int();
  // The present values stand in for the four fields that version 1 lacks.
  float start = m_startFrame;
  float end = m_endFrame;
  float speed = m_speed;
  int32_t playCount = m_playCount;
  if (version >= 2) {
    start = in.Float();
    end = in.Float();
    speed = in.Float();
    playCount = in.Int();
  }
  if (in.IsShort()) {
    PlayActionWarnCut("PLAY_BLEND_SHAPE_ACTION", LogId(), "PBS_ACTN", version, in);
    return;
  }
  m_blendIn = blendIn ? 1 : 0;
  m_blendInLength = blendInLength;
  m_startFrame = start;
  m_endFrame = end;
  m_speed = speed;
  m_playCount = playCount;
  COM_INSTANCE animation;
  // Both ids must be above zero, otherwise the action has no animation and no warning is given.
  // The class must be one that PlayableClass accepts; a new kind of blend-shape animation has to
  // be added in both places and in GetDuration.
  if (classId > 0 && objectId > 0) {
    if (classId != BLEND_SHAPE_CLASS_ID && classId != STREAMED_BLEND_SHAPE_CLASS_ID)
      LogWarning("PLAY_BLEND_SHAPE_ACTION %d : \"PBS_ACTN\" version %d names %d_%d, which is no blend-shape "
                 "animation; no animation",
                 LogId(), version, classId, objectId);
    else
      animation.SetFromID(classId, objectId);
  }
  // Assigned in all cases, so a chunk that names no usable animation also removes the one held
  // before.
  m_animation = animation;
}

void PLAY_BLEND_SHAPE_ACTION::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<PLAY_BLEND_SHAPE_ACTION>;
  ACTION_ABC::BuildImageLayout(layout);
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<PLAY_BLEND_SHAPE_ACTION, &PLAY_BLEND_SHAPE_ACTION::m_animation>(
      ANIMATION_OFFSET));
  layout.AddField(FIELDS::Value<&PLAY_BLEND_SHAPE_ACTION::m_blendIn>(BLEND_IN_OFFSET));
  layout.AddField(FIELDS::Value<&PLAY_BLEND_SHAPE_ACTION::m_blendInLength>(BLEND_IN_LENGTH_OFFSET));
  layout.AddField(FIELDS::Value<&PLAY_BLEND_SHAPE_ACTION::m_startFrame>(START_FRAME_OFFSET));
  layout.AddField(FIELDS::Value<&PLAY_BLEND_SHAPE_ACTION::m_endFrame>(END_FRAME_OFFSET));
  layout.AddField(FIELDS::Value<&PLAY_BLEND_SHAPE_ACTION::m_playCount>(PLAY_COUNT_OFFSET));
  layout.AddField(FIELDS::Value<&PLAY_BLEND_SHAPE_ACTION::m_speed>(SPEED_OFFSET));
  // The key is kept in the image but is not part of the chunk, so reading a chunk leaves it
  // unchanged.
  layout.AddField(FIELDS::Value<&PLAY_BLEND_SHAPE_ACTION::m_key>(KEY_OFFSET));
}

}  // namespace VYN::SINT
