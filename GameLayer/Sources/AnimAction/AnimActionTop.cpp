/*
 * Registers four communicator classes and implements them: an abstract point on a progress scale
 * and three kinds that act when progress crosses it, by playing a sound, calling a script method
 * of an owner, or starting an effect. An update hands the previous and current progress to Pass,
 * which tests the crossing with the static rules of the base class and then calls Fire. Fire
 * resolves its target at that moment, so a reference that is null or of another class costs
 * nothing but the action. Objects get their values from Create, from chunk readers or from a
 * stored image; references from an image pass through InstanciateReferences before they can be
 * used.
 */
#include "GameLayer/Sources/AnimAction/AnimActionTop.h"

#include <cstring>
#include <string>

#include "GameLayer/Sources/Movie/MovieSoundLists.h"
#include "GameLayer/Sources/ScriptFx/ScriptFxAbc.h"
#include "GameLayer/Sources/Sequence/JoypadSequenceChunks.h"
#include "GameLayer/Sources/Sound/ScriptSound.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/Sound/SoundData.h"

namespace VYN::SINT {

// ANIM_ACTION_SCRIPT_TOP::Fire copies the text object byte by byte into its argument block and
// puts the direction right behind it, at byte 12. A string of another size would shift the
// direction, so the build stops instead.
static_assert(sizeof(VYN_STRING) == 12, "a text is three 4-byte words in an argument block");

namespace {

// Declared ahead because the descriptors below take these addresses, while the function bodies in
// turn name the descriptors as template arguments.
void InitAnimActionTopClass(KCOM::CLASS_DESCRIPTOR* descriptor);
void InitAnimActionSoundClass(KCOM::CLASS_DESCRIPTOR* descriptor);
void InitAnimActionScriptTopClass(KCOM::CLASS_DESCRIPTOR* descriptor);
void InitAnimActionScriptFxClass(KCOM::CLASS_DESCRIPTOR* descriptor);

// Defined before the other three, which hand its address over as their last argument; statics of
// one source file are constructed in the order of their definition.
KCOM::COMMUNICATOR_DESCRIPTOR s_animActionTopDescriptor(VYN_STRING(""), ANIM_ACTION_TOP::CLASS_ID, nullptr,
                                                        static_cast<int32_t>(sizeof(ANIM_ACTION_TOP)),
                                                        &InitAnimActionTopClass, VYN_STRING(""), nullptr);
KCOM::COMMUNICATOR_DESCRIPTOR s_animActionSoundDescriptor(VYN_STRING(""), ANIM_ACTION_SOUND::CLASS_ID, nullptr,
                                                          static_cast<int32_t>(sizeof(ANIM_ACTION_SOUND)),
                                                          &InitAnimActionSoundClass, VYN_STRING(""),
                                                          &s_animActionTopDescriptor);
KCOM::COMMUNICATOR_DESCRIPTOR s_animActionScriptTopDescriptor(VYN_STRING(""), ANIM_ACTION_SCRIPT_TOP::CLASS_ID,
                                                              nullptr,
                                                              static_cast<int32_t>(sizeof(ANIM_ACTION_SCRIPT_TOP)),
                                                              &InitAnimActionScriptTopClass, VYN_STRING(""),
                                                              &s_animActionTopDescriptor);
KCOM::COMMUNICATOR_DESCRIPTOR s_animActionScriptFxDescriptor(VYN_STRING(""), ANIM_ACTION_SCRIPT_FX::CLASS_ID,
                                                             nullptr,
                                                             static_cast<int32_t>(sizeof(ANIM_ACTION_SCRIPT_FX)),
                                                             &InitAnimActionScriptFxClass, VYN_STRING(""),
                                                             &s_animActionTopDescriptor);

// Abstract: method 0 makes nothing.
int32_t ConstructAnimActionTop(void*, void*, void*) { return 0; }

// The void pointer stands for a COMMUNICATOR, so it is cast to that type first and only then down
// to the top; a direct cast would skip any base adjustment. The destructor is virtual, so a
// derived top is destroyed completely, and no memory is freed here.
int32_t DestructAnimActionTop(void* self, void*, void*) {
  static_cast<ANIM_ACTION_TOP*>(static_cast<KCOM::COMMUNICATOR*>(self))->~ANIM_ACTION_TOP();
  return 0;
}

// A chunk reader forwarding one version to a reader of the class.
template <typename T, void (T::*READ)(KCORE::IO_STREAM&, int32_t), int32_t V>
void ReadVersion(KCORE::IO_STREAM* stream, void* instance) {
  // A registered reader receives only the stream and the instance, so the version is baked in as
  // V: the instance made with V = 3 calls READ(*stream, 3).
  if (stream == nullptr || instance == nullptr) return;
  // The instance is tested against T before the member call; one of another class is passed over
  // and the stream is left unread.
  if (auto* object = KCOM::OfClass<T>(static_cast<KCOM::COMMUNICATOR*>(instance))) (object->*READ)(*stream, V);
}

void InitAnimActionTopClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructAnimActionTop, &DestructAnimActionTop);
  descriptor->SetAbstract();
  // The position has its own chunk, registered on the base class. "AA_SND" versions 2 and 3,
  // "AASCPTTP" and "AASCPTFX" therefore carry none.
  descriptor->AddChunkReader("AACT_TOP", 1, &ReadVersion<ANIM_ACTION_TOP, &ANIM_ACTION_TOP::ReadChunk, 1>);
}

void InitAnimActionSoundClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<ANIM_ACTION_SOUND, &s_animActionSoundDescriptor>(descriptor);
  // The three versions share ReadSoundChunk, which branches on the number. A new version needs its
  // own registration here as well as a branch there.
  descriptor->AddChunkReader("AA_SND", 1, &ReadVersion<ANIM_ACTION_SOUND, &ANIM_ACTION_SOUND::ReadSoundChunk, 1>);
  descriptor->AddChunkReader("AA_SND", 2, &ReadVersion<ANIM_ACTION_SOUND, &ANIM_ACTION_SOUND::ReadSoundChunk, 2>);
  descriptor->AddChunkReader("AA_SND", 3, &ReadVersion<ANIM_ACTION_SOUND, &ANIM_ACTION_SOUND::ReadSoundChunk, 3>);
}

void InitAnimActionScriptTopClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<ANIM_ACTION_SCRIPT_TOP, &s_animActionScriptTopDescriptor>(
      descriptor);
  descriptor->AddChunkReader(
      "AASCPTTP", 1, &ReadVersion<ANIM_ACTION_SCRIPT_TOP, &ANIM_ACTION_SCRIPT_TOP::ReadScriptTopChunk, 1>);
}

void InitAnimActionScriptFxClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<ANIM_ACTION_SCRIPT_FX, &s_animActionScriptFxDescriptor>(descriptor);
  descriptor->AddChunkReader("AASCPTFX", 1,
                             &ReadVersion<ANIM_ACTION_SCRIPT_FX, &ANIM_ACTION_SCRIPT_FX::ReadScriptFxChunk, 1>);
}

// Only the three concrete classes register a stored image. The abstract top contributes its fields
// through the BuildImageLayout call that each of them makes first.
const KCORE::REGISTERED_IMAGE_LAYOUT s_animActionSoundImage(KCORE::IMAGE_FAMILY_CLASS, ANIM_ACTION_SOUND::CLASS_ID,
                                                            ANIM_ACTION_SOUND::IMAGE_SIZE, "ANIM_ACTION_SOUND",
                                                            &ANIM_ACTION_SOUND::BuildImageLayout);
const KCORE::REGISTERED_IMAGE_LAYOUT s_animActionScriptTopImage(KCORE::IMAGE_FAMILY_CLASS,
                                                                ANIM_ACTION_SCRIPT_TOP::CLASS_ID,
                                                                ANIM_ACTION_SCRIPT_TOP::IMAGE_SIZE,
                                                                "ANIM_ACTION_SCRIPT_TOP",
                                                                &ANIM_ACTION_SCRIPT_TOP::BuildImageLayout);
const KCORE::REGISTERED_IMAGE_LAYOUT s_animActionScriptFxImage(KCORE::IMAGE_FAMILY_CLASS,
                                                               ANIM_ACTION_SCRIPT_FX::CLASS_ID,
                                                               ANIM_ACTION_SCRIPT_FX::IMAGE_SIZE,
                                                               "ANIM_ACTION_SCRIPT_FX",
                                                               &ANIM_ACTION_SCRIPT_FX::BuildImageLayout);

// Judges a reference by the class id in its handle, without asking for the object, so a target of
// the wrong class is refused before GetCommunicator could load it. IsKindOf also accepts classes
// derived from the wanted one.
bool IsTopReferenceOf(const COM_INSTANCE& reference, int32_t classId) {
  const COM_HANDLE* handle = reference.GetHandle();
  // The address is checked before the handle is read, since a non-null value in a reference need
  // not be a handle's address.
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return false;
  const KCOM::CLASS_DESCRIPTOR* descriptor = KCOM::FindCommunicatorDescriptor(handle->GetClassId());
  return descriptor != nullptr && descriptor->IsKindOf(classId);
}

template <typename T>
T* TopFrom(const COM_INSTANCE& reference) {
  // The same address check guards GetCommunicator; OfClass then turns an object of another class
  // into null, which the From methods pass on.
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<T>(reference.GetCommunicator(0));
}

template <typename T>
COM_INSTANCE NewTop(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
  COM_INSTANCE top;
  if (!top.CreateNewFromDescriptor(descriptor, VYN_STRING(""))) return COM_INSTANCE();
  // The new object is looked up once more as a T, so a caller gets either a usable top or a null
  // reference, nothing in between.
  return TopFrom<T>(top) != nullptr ? top : COM_INSTANCE();
}

// The sound data of a sound top's sound, when the sound names one.
KSERV::SOUND_DATA* SoundDataOf(SCRIPT_SOUND* sound) {
  // Covers both a missing sound and a sound that names no data, so callers need to test only the
  // result.
  if (sound == nullptr || sound->GetSoundDataReference().IsNull()) return nullptr;
  return sound->GetSoundData();
}

}  // namespace

// ---------------------------------------------------------------- ANIM_ACTION_TOP

ANIM_ACTION_TOP::ANIM_ACTION_TOP(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR(descriptor, handle) {}

ANIM_ACTION_TOP::~ANIM_ACTION_TOP() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* ANIM_ACTION_TOP::GetClassDescriptor() { return &s_animActionTopDescriptor; }

// Both ends count, and standing still does not. For a position of 50 the step 40 to 50 passes, 50
// to 60 passes too, and 50 to 50 does not. The default position of -1 is not reached while
// progress stays within 0 to 100. A value that is no number fails the comparisons and gives false.
bool ANIM_ACTION_TOP::PassedForward(float position, float previous, float current) {
  return previous != current && previous <= position && position <= current;
}

// Mirror of PassedForward: 60 to 40 passes 50. The two cannot hold for the same step, because that
// would need previous and current to be equal, which both exclude.
bool ANIM_ACTION_TOP::PassedBackward(float position, float previous, float current) {
  return previous != current && current <= position && position <= previous;
}

bool ANIM_ACTION_TOP::FiresInMode(int32_t mode, float position, float previous, float current) {
  switch (mode) {
    case MODE_FORWARD:
      return PassedForward(position, previous, current);
    case MODE_BACKWARD:
      return PassedBackward(position, previous, current);
    case MODE_BOTH:
      return PassedForward(position, previous, current) || PassedBackward(position, previous, current);
    // Modes are stored as set or read, without a range check, so any other number can arrive here;
    // such a top stays silent.
    default:
      return false;
  }
}

void ANIM_ACTION_TOP::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  // Measured before reading, so that a short chunk leaves the former position in place. The value
  // itself is stored without a range check.
  if (SEQUENCE_CHUNKS::BytesLeft(stream) < 4) {
    LogWarning("ANIM_ACTION_TOP %d : \"AACT_TOP\" version %d chunk cut short", LogId(), version);
    return;
  }
  stream.GetFloat(m_position);
}

void ANIM_ACTION_TOP::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<ANIM_ACTION_TOP>;
  // The offsets are those of the 32-bit stored image, not of the object in memory, which may be
  // laid out differently.
  layout.AddField(FIELDS::VTable(0));
  layout.AddField(FIELDS::Value<&ANIM_ACTION_TOP::m_position>(POSITION_OFFSET));
}

// ---------------------------------------------------------------- ANIM_ACTION_SOUND

ANIM_ACTION_SOUND::ANIM_ACTION_SOUND(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : ANIM_ACTION_TOP(descriptor, handle) {}

ANIM_ACTION_SOUND::~ANIM_ACTION_SOUND() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* ANIM_ACTION_SOUND::GetClassDescriptor() { return &s_animActionSoundDescriptor; }

ANIM_ACTION_SOUND* ANIM_ACTION_SOUND::From(const COM_INSTANCE& reference) {
  return TopFrom<ANIM_ACTION_SOUND>(reference);
}

COM_INSTANCE ANIM_ACTION_SOUND::Create(const COM_INSTANCE& sound, float position, int32_t mode) {
  COM_INSTANCE top = NewTop<ANIM_ACTION_SOUND>(&s_animActionSoundDescriptor);
  // When creation failed, From gives null for the null reference and that reference is returned as
  // it is. The mapped entity is not a parameter: a new top plays unmapped until SetMapping names
  // one.
  if (ANIM_ACTION_SOUND* created = From(top)) {
    created->SetSound(sound);
    created->SetPosition(position);
    created->SetMode(mode);
  }
  return top;
}

// Turns the packed ids of a stored image into usable references. A reference member added to the
// class must be handled here, in ReleaseReferences, in CopyFrom and in BuildImageLayout.
void ANIM_ACTION_SOUND::InstanciateReferences(int32_t) {
  m_sound.InstanciateFromPackedID();
  m_mappedEntity.InstanciateFromPackedID();
}

// Only the references are dropped; position, mode and mapping value stay.
void ANIM_ACTION_SOUND::ReleaseReferences() {
  m_sound.Clear();
  m_mappedEntity.Clear();
}

SCRIPT_SOUND* ANIM_ACTION_SOUND::GetSound() const {
  // The class test comes first because GetCommunicator may load the object; a reference to
  // something else ends in null without that load.
  return IsTopReferenceOf(m_sound, SCRIPT_SOUND::CLASS_ID) ? KCOM::OfClass<SCRIPT_SOUND>(m_sound.GetCommunicator(0))
                                                          : nullptr;
}

// The result tells that the position was crossed in a fitting direction. It is true even when Fire
// finds no sound to play.
bool ANIM_ACTION_SOUND::Pass(float previous, float current) {
  if (!FiresInMode(m_mode, GetPosition(), previous, current)) return false;
  Fire();
  return true;
}

void ANIM_ACTION_SOUND::Fire() {
  SCRIPT_SOUND* sound = GetSound();
  if (sound == nullptr) return;
  sound->Play();
  // Written as a negated comparison so that a mapping value that is no number is skipped together
  // with 0 and below. The sound has already been started and simply plays unmapped.
  if (m_mappedEntity.IsNull() || !(m_mappingValue > 0.0f)) return;
  if (MOVIE_SOUND_LISTS* lists = MOVIE_SOUND_LISTS::Get()) lists->PlayMappedSound(sound, m_mappedEntity, m_mappingValue);
}

void ANIM_ACTION_SOUND::StopSound() {
  if (SCRIPT_SOUND* sound = GetSound()) sound->Stop();
}

void ANIM_ACTION_SOUND::UnloadSound() {
  SCRIPT_SOUND* sound = GetSound();
  if (sound == nullptr || sound->GetSoundDataReference().IsNull()) return;
  // Stopping comes first, so that the data is not unloaded under a playing sound.
  sound->Stop();
  COM_HANDLE* data = sound->GetSoundDataReference().GetHandle();
  // Unload goes to the handle, so the data object itself is not requested here just to be dropped.
  if (COM_HANDLE::IsHandleAddress(data)) data->Unload();
}

void ANIM_ACTION_SOUND::PreloadSound() {
  SCRIPT_SOUND* sound = GetSound();
  KSERV::SOUND_DATA* data = SoundDataOf(sound);
  if (data == nullptr) return;
  data->Preload(1, 1, 0);
  // The sound cannot be null at this point: SoundDataOf yields no data for a null sound, and that
  // case has already returned.
  sound->SetReleaseDelay(-1.0f);
}

// Counterpart of the Preload call in PreloadSound. It does not stop the sound; StopSound and
// UnloadSound do that.
void ANIM_ACTION_SOUND::ReleaseSound() {
  if (KSERV::SOUND_DATA* data = SoundDataOf(GetSound())) data->ReleasePreload(false);
}

void ANIM_ACTION_SOUND::CollectChildren(KCOM::COMMUNICATOR_CONTAINER& container) const {
  SCRIPT_SOUND* sound = GetSound();
  if (sound == nullptr || sound->GetSoundDataReference().IsNull()) return;
  COM_HANDLE* data = sound->GetSoundDataReference().GetHandle();
  if (!COM_HANDLE::IsHandleAddress(data)) return;
  // The handle is enough for the container, so the sound data is not requested as an object.
  container.AddChild(data, true);
  // The object of that name in the sound data's own partition.
  const VYN_STRING& name = data->GetName();
  // Without a name there is nothing to look up, and the sound data remains the only child added.
  if (name.GetSize() <= 0) return;
  COM_INSTANCE named;
  // A lookup can fail or leave the reference null; either way no second child is added and the
  // first one stays.
  if (named.SetFromDatabaseName(KSERV::SOUND_DATA::GetClassDescriptor(), name) && !named.IsNull())
    container.AddChild(named.GetHandle(), true);
}

void ANIM_ACTION_SOUND::CopyFrom(const ANIM_ACTION_SOUND& other) {
  // Copying onto itself changes nothing. Otherwise the references are assigned, so both tops name
  // the same sound and entity and no new object is made here.
  if (&other == this) return;
  SetPosition(other.GetPosition());
  m_sound = other.m_sound;
  m_mode = other.m_mode;
  m_mappedEntity = other.m_mappedEntity;
  m_mappingValue = other.m_mappingValue;
}

void ANIM_ACTION_SOUND::ReadSoundChunk(KCORE::IO_STREAM& stream, int32_t version) {
  // Everything is read into locals and stored only at the end. Position, entity and mapping value
  // start from the current members, so a version that lacks them writes the old values back
  // unchanged.
  COM_INSTANCE sound;
  int32_t mode = 0;
  float position = GetPosition();
  COM_INSTANCE entity = m_mappedEntity;
  float value = m_mappingValue;
  bool complete = false;
  // Runs once; the loop exists so that each failed step can break straight to the completeness
  // test below.
  do {
    if (!sound.ReadEmbedded(stream, SCRIPT_SOUND::CLASS_ID)) break;
    if (SEQUENCE_CHUNKS::BytesLeft(stream) < 4) break;
    stream.GetInt(mode);
    // Only version 1 holds the position in this chunk, right after the mode. For later versions a
    // position already read from "AACT_TOP" survives.
    if (version == 1) {
      if (SEQUENCE_CHUNKS::BytesLeft(stream) < 4) break;
      stream.GetFloat(position);
    }
    if (version >= 3) {
      // Two ids and a float, 4 bytes each, are tested together so that none of them is read from a
      // partial record.
      if (SEQUENCE_CHUNKS::BytesLeft(stream) < 12) break;
      int32_t classId = 0;
      int32_t objectId = 0;
      stream.GetInt(classId);
      stream.GetInt(objectId);
      stream.GetFloat(value);
      // Reset first, so that ids naming nothing clear the former entity instead of keeping it. An
      // object id of 0 is valid, while a class id of 0 or an object id of -1 leaves the reference
      // null. The result of SetFromID does not decide whether the chunk is accepted.
      entity = COM_INSTANCE();
      if (classId > 0 && objectId >= 0) entity.SetFromID(classId, objectId);
    }
    complete = true;
  } while (false);
  if (!complete) {
    LogWarning("ANIM_ACTION_SOUND %d : \"AA_SND\" version %d chunk cut short or damaged; the top is left as it was",
               LogId(), version);
    return;
  }
  // From here on nothing can fail, so the members change together. A chunk without a sound
  // replaces the former one with a null reference.
  m_sound = sound;
  m_mode = mode;
  SetPosition(position);
  m_mappedEntity = entity;
  m_mappingValue = value;
}

void ANIM_ACTION_SOUND::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<ANIM_ACTION_SOUND>;
  // The base fields go in first, then this class's own from offset 24 on. References use
  // ReferenceField because the image holds them as packed ids, which InstanciateReferences later
  // resolves.
  ANIM_ACTION_TOP::BuildImageLayout(layout);
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<ANIM_ACTION_SOUND, &ANIM_ACTION_SOUND::m_sound>(SOUND_OFFSET));
  layout.AddField(FIELDS::Value<&ANIM_ACTION_SOUND::m_mode>(MODE_OFFSET));
  layout.AddField(
      KCOM::DATA_BANK_IMAGE::ReferenceField<ANIM_ACTION_SOUND, &ANIM_ACTION_SOUND::m_mappedEntity>(MAPPED_ENTITY_OFFSET));
  layout.AddField(FIELDS::Value<&ANIM_ACTION_SOUND::m_mappingValue>(MAPPING_VALUE_OFFSET));
}

// ---------------------------------------------------------------- ANIM_ACTION_SCRIPT_TOP

ANIM_ACTION_SCRIPT_TOP::ANIM_ACTION_SCRIPT_TOP(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : ANIM_ACTION_TOP(descriptor, handle) {}

ANIM_ACTION_SCRIPT_TOP::~ANIM_ACTION_SCRIPT_TOP() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* ANIM_ACTION_SCRIPT_TOP::GetClassDescriptor() {
  return &s_animActionScriptTopDescriptor;
}

ANIM_ACTION_SCRIPT_TOP* ANIM_ACTION_SCRIPT_TOP::From(const COM_INSTANCE& reference) {
  return TopFrom<ANIM_ACTION_SCRIPT_TOP>(reference);
}

COM_INSTANCE ANIM_ACTION_SCRIPT_TOP::Create(const VYN_STRING& text, float position, const COM_INSTANCE& owner) {
  COM_INSTANCE top = NewTop<ANIM_ACTION_SCRIPT_TOP>(&s_animActionScriptTopDescriptor);
  // A null owner is ignored by SetOwner, so such a top exists but its Fire does nothing until an
  // owner is set.
  if (ANIM_ACTION_SCRIPT_TOP* created = From(top)) {
    created->SetText(text);
    created->SetPosition(position);
    created->SetOwner(owner);
  }
  return top;
}

// The owner is the only reference here; the text is held by value and needs no such step.
void ANIM_ACTION_SCRIPT_TOP::InstanciateReferences(int32_t) { m_owner.InstanciateFromPackedID(); }

void ANIM_ACTION_SCRIPT_TOP::ReleaseReferences() { m_owner.Clear(); }

void ANIM_ACTION_SCRIPT_TOP::SetOwner(const COM_INSTANCE& owner) {
  // The owner can be exchanged through this setter but not removed; ReleaseReferences and CopyFrom
  // can leave it null.
  if (!owner.IsNull()) m_owner = owner;
}

// There is no mode: both directions fire and the owner is told which one it was. For a position of
// 50, going from 40 to 60 sends 1 and going from 60 to 40 sends 0. True is returned even when no
// owner could be called.
bool ANIM_ACTION_SCRIPT_TOP::Pass(float previous, float current) {
  if (PassedForward(GetPosition(), previous, current)) {
    Fire(DIRECTION_FORWARD);
    return true;
  }
  if (PassedBackward(GetPosition(), previous, current)) {
    Fire(DIRECTION_BACKWARD);
    return true;
  }
  return false;
}

void ANIM_ACTION_SCRIPT_TOP::Fire(int32_t direction) {
  if (m_owner.IsNull() || !COM_HANDLE::IsHandleAddress(m_owner.GetHandle())) return;
  // The argument block: a view of the text (three words), then the
  // direction.
  uint8_t arguments[sizeof(VYN_STRING) + sizeof(int32_t)];
  // The block is 16 bytes: text in bytes 0 to 11, direction in 12 to 15. Copying the raw words
  // runs no string constructor or destructor, so the block borrows the buffer of m_text, which
  // must stay alive and unchanged until the call returns.
  std::memcpy(arguments, static_cast<const void*>(&m_text), sizeof(VYN_STRING));
  std::memcpy(arguments + sizeof(VYN_STRING), &direction, sizeof(int32_t));
  // Method 41 is an anim action's: an owner a stored image named may be
  // of any class, and is then passed over.
  const char* text = m_text.GetBuffer() != nullptr ? m_text.GetBuffer() : "";
  // This label is held in a local so that its buffer lasts through the call below. The text's null
  // buffer was replaced above because %s needs a real string.
  const VYN_STRING caller = VYN_STRING().Format("ANIM_ACTION_SCRIPT_TOP \"%s\", its owner", text);
  KCOM::CallMethodOfClass(m_owner, ANIM_ACTION_ABC::CLASS_ID, OWNER_METHOD, arguments, sizeof arguments, nullptr,
                          caller.GetBuffer());
}

void ANIM_ACTION_SCRIPT_TOP::CopyFrom(const ANIM_ACTION_SCRIPT_TOP& other) {
  if (&other == this) return;
  SetPosition(other.GetPosition());
  m_text = other.m_text;
  // Assigned directly and not through SetOwner, so a null owner in the source clears this one too.
  m_owner = other.m_owner;
}

void ANIM_ACTION_SCRIPT_TOP::ReadScriptTopChunk(KCORE::IO_STREAM& stream, int32_t version) {
  // Starting at -1 sends a chunk too short for its length field into the same refusal as a
  // negative length.
  int32_t length = -1;
  if (SEQUENCE_CHUNKS::BytesLeft(stream) >= 4) stream.GetInt(length);
  // The bytes left are counted after the length field: a length of 5 with 3 bytes remaining is
  // refused and the old text stays. The test also bounds the allocation below by what the stream
  // really holds.
  if (length < 0 || length > SEQUENCE_CHUNKS::BytesLeft(stream)) {
    LogWarning("ANIM_ACTION_SCRIPT_TOP %d : \"AASCPTTP\" version %d chunk cut short or damaged (text of %d bytes)",
               LogId(), version, length);
    return;
  }
  std::string characters(static_cast<size_t>(length), '\0');
  // A length of 0 is valid and gives an empty text, with no read needed.
  if (length > 0) stream.GetBytes(characters.data(), length);
  m_text = VYN_STRING(characters.c_str(), length);
}

void ANIM_ACTION_SCRIPT_TOP::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<ANIM_ACTION_SCRIPT_TOP>;
  ANIM_ACTION_TOP::BuildImageLayout(layout);
  // The text takes 12 bytes from offset 24, which puts the owner at 36.
  layout.AddField(FIELDS::String<&ANIM_ACTION_SCRIPT_TOP::m_text>(TEXT_OFFSET));
  layout.AddField(
      KCOM::DATA_BANK_IMAGE::ReferenceField<ANIM_ACTION_SCRIPT_TOP, &ANIM_ACTION_SCRIPT_TOP::m_owner>(OWNER_OFFSET));
}

// ---------------------------------------------------------------- ANIM_ACTION_SCRIPT_FX

ANIM_ACTION_SCRIPT_FX::ANIM_ACTION_SCRIPT_FX(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : ANIM_ACTION_TOP(descriptor, handle) {}

ANIM_ACTION_SCRIPT_FX::~ANIM_ACTION_SCRIPT_FX() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* ANIM_ACTION_SCRIPT_FX::GetClassDescriptor() { return &s_animActionScriptFxDescriptor; }

ANIM_ACTION_SCRIPT_FX* ANIM_ACTION_SCRIPT_FX::From(const COM_INSTANCE& reference) {
  return TopFrom<ANIM_ACTION_SCRIPT_FX>(reference);
}

COM_INSTANCE ANIM_ACTION_SCRIPT_FX::Create(const COM_INSTANCE& effect, float position, int32_t mode) {
  COM_INSTANCE top = NewTop<ANIM_ACTION_SCRIPT_FX>(&s_animActionScriptFxDescriptor);
  // As with the other tops, the setters run only on a top that was really created; a failed
  // creation returns the null reference.
  if (ANIM_ACTION_SCRIPT_FX* created = From(top)) {
    created->SetEffect(effect);
    created->SetPosition(position);
    created->SetMode(mode);
  }
  return top;
}

void ANIM_ACTION_SCRIPT_FX::InstanciateReferences(int32_t) { m_effect.InstanciateFromPackedID(); }

void ANIM_ACTION_SCRIPT_FX::ReleaseReferences() { m_effect.Clear(); }

SCRIPT_FX_ABC* ANIM_ACTION_SCRIPT_FX::GetEffect() const {
  // Classes derived from SCRIPT_FX_ABC pass this test too, and another class is refused before
  // From is asked for the object.
  return IsTopReferenceOf(m_effect, SCRIPT_FX_ABC::CLASS_ID) ? SCRIPT_FX_ABC::From(m_effect) : nullptr;
}

// Follows the same mode rule as the sound top, and likewise returns true when the position was
// crossed but no effect was there to start.
bool ANIM_ACTION_SCRIPT_FX::Pass(float previous, float current) {
  if (!FiresInMode(m_mode, GetPosition(), previous, current)) return false;
  Fire();
  return true;
}

void ANIM_ACTION_SCRIPT_FX::Fire() {
  if (SCRIPT_FX_ABC* effect = GetEffect()) effect->Start();
}

void ANIM_ACTION_SCRIPT_FX::StopEffect() {
  if (SCRIPT_FX_ABC* effect = GetEffect()) effect->Stop();
}

void ANIM_ACTION_SCRIPT_FX::CollectChildren(KCOM::COMMUNICATOR_CONTAINER& container) const {
  // The effect adds its own children and is not added itself at this point. Without an effect the
  // container stays as it was.
  if (SCRIPT_FX_ABC* effect = GetEffect()) effect->CollectChildren(&container);
}

void ANIM_ACTION_SCRIPT_FX::CopyFrom(const ANIM_ACTION_SCRIPT_FX& other) {
  if (&other == this) return;
  SetPosition(other.GetPosition());
  m_effect = other.m_effect;
  m_mode = other.m_mode;
}

void ANIM_ACTION_SCRIPT_FX::ReadScriptFxChunk(KCORE::IO_STREAM& stream, int32_t version) {
  COM_INSTANCE effect;
  // The order matters: the embedded effect is read first, and only then do the bytes left tell
  // whether the mode still fits. If either step fails, the effect exists only in the local and the
  // top is unchanged.
  if (!effect.ReadEmbedded(stream, SCRIPT_FX_ABC::CLASS_ID) || SEQUENCE_CHUNKS::BytesLeft(stream) < 4) {
    LogWarning("ANIM_ACTION_SCRIPT_FX %d : \"AASCPTFX\" version %d chunk cut short or damaged; the top is left as it was",
               LogId(), version);
    return;
  }
  // Can go straight into the member because no later step can fail. The mode is not checked; a
  // value outside 0 to 2 keeps the effect from firing in Pass.
  stream.GetInt(m_mode);
  m_effect = effect;
}

void ANIM_ACTION_SCRIPT_FX::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<ANIM_ACTION_SCRIPT_FX>;
  ANIM_ACTION_TOP::BuildImageLayout(layout);
  layout.AddField(
      KCOM::DATA_BANK_IMAGE::ReferenceField<ANIM_ACTION_SCRIPT_FX, &ANIM_ACTION_SCRIPT_FX::m_effect>(EFFECT_OFFSET));
  layout.AddField(FIELDS::Value<&ANIM_ACTION_SCRIPT_FX::m_mode>(MODE_OFFSET));
}

}  // namespace VYN::SINT
