/*
 * Plays a piece of sound data on behalf of scripts and movies. Script calls enter by number
 * through ScriptSoundMethod, which tries the static methods before the object's own. The play
 * methods go through PrepareForPlay, start the data, keep the play id it returns and pass the
 * sound to the installed MOVIE_SOUND_LISTS, which take over fades, curves and positions. Pausing,
 * volume and pan work through that id, which is -1 when nothing was started. The data is held as a
 * reference and also as an id, from which the reference can be bound later.
 */
#include "GameLayer/Sources/Sound/ScriptSound.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "GameLayer/Sources/Movie/MovieSoundLists.h"
#include "GameLayer/Sources/Viewport/ScriptViewport.h"
#include "KernelCom/Sources/BaseType/BaseTypes.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/ModuleAbc.h"
#include "KernelCom/Sources/ComBasis/ScriptWords.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Math/Mapping.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/SaveGame/SaveGameManager.h"
#include "KernelServ/Sources/SaveGame/SaveSection.h"
#include "KernelServ/Sources/Sound/SoundData.h"
#include "KernelServ/Sources/Sound/SoundService.h"

namespace VYN::SINT {

namespace {

// Set through Install and not owned here. It may be null, so each use tests it first.
MOVIE_SOUND_LISTS* s_movieSoundLists = nullptr;

// Declared ahead because the descriptor below needs its address, while its body needs functions
// that use the descriptor.
void InitScriptSoundClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_scriptSoundDescriptor(VYN_STRING(""), SCRIPT_SOUND::CLASS_ID, nullptr,
                                                      static_cast<int32_t>(sizeof(SCRIPT_SOUND)),
                                                      &InitScriptSoundClass, VYN_STRING(""),
                                                      MOVIE_PLAYABLE_ABC::GetClassDescriptor());

int32_t ConstructScriptSound(void* self, void*, void* arguments) {
  // The caller provides the memory, so DestructScriptSound runs the destructor and frees nothing.
  new (self) SCRIPT_SOUND(&s_scriptSoundDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructScriptSound(void* self, void*, void*) {
  // The untyped pointer is that of the COMMUNICATOR base; going through that type lets the
  // compiler adjust the address to the full object.
  static_cast<SCRIPT_SOUND*>(static_cast<KCOM::COMMUNICATOR*>(self))->~SCRIPT_SOUND();
  return 0;
}

// Static methods answer without an object; the others act on the object
// the reference names (nothing when it names none).
template <int32_t N>
int32_t ScriptSoundMethod(void* self, void* result, void* arguments) {
  // Tried before the test of self, since a static method may be called with no object at all.
  if (SCRIPT_SOUND::CallStaticMethod(N, arguments, result)) return 0;
  if (self == nullptr) return 0;
  // Here self is a reference to the object, not the object itself as in the construct and destruct
  // functions. An object of another class gives null, and the call leaves the result untouched.
  auto* sound = KCOM::OfClass<SCRIPT_SOUND>(static_cast<COM_INSTANCE*>(self)->GetCommunicator(0));
  if (sound != nullptr) sound->CallMethod(N, arguments, result);
  return 0;
}

// The class of a result the caller releases: the sound data reference of
// GetSoundData, the text of GetGuidText.
KCOM::CLASS_DESCRIPTOR* ScriptSoundResultClass(int32_t number) {
  if (number == SCRIPT_SOUND::METHOD_GET_SOUND_DATA) return KSERV::SOUND_DATA::GetClassDescriptor();
  if (number == SCRIPT_SOUND::METHOD_GET_GUID_TEXT) return GetStringType();
  return nullptr;
}

// Each number gets its own instance of ScriptSoundMethod, so the number is fixed at compile time:
// N = 0 registers method 16 and N = 35 method 51.
template <int32_t... N>
void AddScriptSoundMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  (KSERV::AddScriptMethod(descriptor, 16 + N, &ScriptSoundMethod<16 + N>, ScriptSoundResultClass(16 + N)), ...);
}

void InitScriptSoundClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructScriptSound, &DestructScriptSound);
  descriptor->AddChunkReader("SND_CHK", 1, &SCRIPT_SOUND::ReadChunk);
  // The count must grow with the highest method number, or a new case in CallMethod would have no
  // entry that leads to it.
  AddScriptSoundMethods(descriptor, std::make_integer_sequence<int32_t, 36>());  // 16 to 51
  descriptor->SetPauseMethods(SCRIPT_SOUND::METHOD_PAUSE, SCRIPT_SOUND::METHOD_RESUME, KCOM::CLASS_DESCRIPTOR::NO_METHOD);
  RegisterPausableClass(descriptor);
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_scriptSoundImage(KCORE::IMAGE_FAMILY_CLASS, SCRIPT_SOUND::CLASS_ID,
                                                        SCRIPT_SOUND::IMAGE_SIZE, "SCRIPT_SOUND",
                                                        &SCRIPT_SOUND::BuildImageLayout);

SOUND_SERVICE* ScriptSoundService() { return SOUND_SERVICE::Instance(); }

void DecodeScriptSoundGuid(void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT*) {
  // The parts are copied one by one, 4 + 2 + 2 + 8 = 16 bytes, so neither padding nor the
  // alignment of the source matters. EncodeScriptSoundGuid must keep the same offsets.
  GUID identifier;
  std::memcpy(&identifier.data1, source, 4);
  std::memcpy(&identifier.data2, source + 4, 2);
  std::memcpy(&identifier.data3, source + 6, 2);
  std::memcpy(identifier.data4, source + 8, 8);
  static_cast<SCRIPT_SOUND*>(live)->SetGuid(identifier);
}

void EncodeScriptSoundGuid(const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT*) {
  const GUID& identifier = static_cast<const SCRIPT_SOUND*>(live)->GetGuid();
  std::memcpy(destination, &identifier.data1, 4);
  std::memcpy(destination + 4, &identifier.data2, 2);
  std::memcpy(destination + 6, &identifier.data3, 2);
  std::memcpy(destination + 8, identifier.data4, 8);
}

}  // namespace

MOVIE_SOUND_LISTS* MOVIE_SOUND_LISTS::Get() { return s_movieSoundLists; }
// Only the pointer is kept: the lists must outlive their installation, and the former ones are not
// freed.
void MOVIE_SOUND_LISTS::Install(MOVIE_SOUND_LISTS* lists) { s_movieSoundLists = lists; }

KCOM::COMMUNICATOR_DESCRIPTOR* SCRIPT_SOUND::GetClassDescriptor() { return &s_scriptSoundDescriptor; }

void SCRIPT_SOUND::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<SCRIPT_SOUND>;
  // The base class adds its own fields first; those below belong to this class alone.
  MOVIE_PLAYABLE_ABC::BuildImageLayout(layout);
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<SCRIPT_SOUND, &SCRIPT_SOUND::m_soundData>(SOUND_DATA_OFFSET));
  layout.AddField(FIELDS::Value<&SCRIPT_SOUND::m_soundDataId>(SOUND_DATA_ID_OFFSET));
  layout.AddField(FIELDS::Value<&SCRIPT_SOUND::m_playId>(PLAY_ID_OFFSET));
  layout.AddField(FIELDS::Value<&SCRIPT_SOUND::m_flag>(FLAG_OFFSET));
  layout.AddField(FIELDS::Value<&SCRIPT_SOUND::m_loopCount>(LOOP_COUNT_OFFSET));
  layout.AddField(FIELDS::Value<&SCRIPT_SOUND::m_fadeIn>(FADE_IN_OFFSET));
  layout.AddField(FIELDS::Value<&SCRIPT_SOUND::m_level>(LEVEL_OFFSET));
  layout.AddField(KCORE::IMAGE_FIELD{IDENTIFIER_OFFSET, 16, KCORE::IMAGE_FIELD_KIND::VALUE, &DecodeScriptSoundGuid,
                                     &EncodeScriptSoundGuid});
}

SCRIPT_SOUND::SCRIPT_SOUND(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : MOVIE_PLAYABLE_ABC(descriptor, handle) {
  m_identifier.Clear();
}

SCRIPT_SOUND::~SCRIPT_SOUND() {
  // Stopping has to come before the reference is cleared, because the data is reached through it.
  // LoadedSoundData is used so that destroying a sound never loads its data.
  if (KSERV::SOUND_DATA* data = LoadedSoundData()) data->Stop(m_playId);
  LeaveLists();
  m_soundData.Clear();
}

// ---------------------------------------------------------------- references

void SCRIPT_SOUND::InstanciateReferences(int32_t value) {
  MOVIE_PLAYABLE_ABC::InstanciateReferences(value);
  // Turns the stored packed id into a real handle. Until this has run, IsSoundDataLoaded answers
  // false for such a word.
  m_soundData.InstanciateFromPackedID();
}

void SCRIPT_SOUND::ReleaseReferences() {
  // Undoes InstanciateReferences in reverse, base class last, after the lists have let go of this
  // sound.
  LeaveLists();
  m_soundData.Clear();
  MOVIE_PLAYABLE_ABC::ReleaseReferences();
}

void SCRIPT_SOUND::LeaveLists() {
  if (MOVIE_SOUND_LISTS* lists = MOVIE_SOUND_LISTS::Get()) {
    // The lists are told by address, so a sound that goes away must be taken out of both the
    // mapped and the running ones.
    lists->RemoveMappedSoundOf(this);
    lists->RemoveRunningSound(this);
  }
}

KSERV::SOUND_DATA* SCRIPT_SOUND::LoadedSoundData() const {
  // Never starts a load; callers that only stop, query or adjust a sound use this instead of
  // GetSoundData.
  if (!IsSoundDataLoaded()) return nullptr;
  return KCOM::OfClass<KSERV::SOUND_DATA>(m_soundData.GetHandle()->GetInstance());
}

bool SCRIPT_SOUND::IsSoundDataLoaded() const {
  // A word still holding a stored packed id is no handle.
  const COM_HANDLE* handle = m_soundData.IsNull() ? nullptr : m_soundData.GetHandle();
  // The address test must come first, as the two calls after it go through the handle.
  return COM_HANDLE::IsHandleAddress(handle) && handle->IsLoaded() && handle->GetInstance() != nullptr;
}

KSERV::SOUND_DATA* SCRIPT_SOUND::GetSoundData() {
  // Data already in memory is returned at once. Otherwise the reference is bound anew from
  // m_soundDataId, and the data is fetched through it. An id with a zero class or object counts as
  // none.
  if (KSERV::SOUND_DATA* data = LoadedSoundData()) return data;
  if (m_soundDataId.GetClassId() == 0 || m_soundDataId.GetObjectId() == 0) return nullptr;
  if (!m_soundData.SetFromID(m_soundDataId.GetClassId(), m_soundDataId.GetObjectId())) return nullptr;
  return KCOM::OfClass<KSERV::SOUND_DATA>(m_soundData.GetCommunicatorNoArgs());
}

void SCRIPT_SOUND::SetSoundData(const COM_INSTANCE& data) {
  KSERV::SOUND_DATA* loaded = LoadedSoundData();
  // The play id belongs to the old data, so that playback is stopped through the old data before
  // the reference changes.
  if (loaded != nullptr && m_playId >= 0 && loaded->IsPlaying(m_playId)) loaded->Stop(m_playId);
  m_soundData = data;
}

// ---------------------------------------------------------------- playing

KSERV::SOUND_DATA* SCRIPT_SOUND::PrepareForPlay() {
  if (m_soundData.IsNull() && (m_soundDataId.GetClassId() == 0 || m_soundDataId.GetObjectId() == 0)) return nullptr;
  KSERV::SOUND_DATA* data = GetSoundData();
  if (data == nullptr) return nullptr;
  // A sound object has at most one playback of its own: starting again ends the previous one. Null
  // tells the play methods to give up.
  if (m_playId != -1) {
    data->Stop(m_playId);
    m_playId = -1;
  }
  return data;
}

// Replays with the stored settings. The level goes by value, so the target survives when
// PlayWithFade overwrites m_level with the start level.
void SCRIPT_SOUND::Play() { PlayWithFade(m_flag != 0, m_loopCount, m_fadeIn, 0, m_level, 0); }

void SCRIPT_SOUND::PlayWithFade(bool flag, int32_t loops, int32_t fadeIn, int32_t startLevel, int32_t level,
                                int32_t startMs) {
  // The settings are stored before the data is looked for, so they are kept even when nothing can
  // be played.
  m_flag = flag ? 1 : 0;
  m_loopCount = loops;
  m_fadeIn = fadeIn;
  KSERV::SOUND_DATA* data = PrepareForPlay();
  if (data == nullptr) return;
  MOVIE_SOUND_LISTS* lists = MOVIE_SOUND_LISTS::Get();
  // With a fade of 500 from 0 to 100 the data starts at 0 and the lists are asked to bring it to
  // 100. Without installed lists it stays at the start level.
  if (fadeIn >= 1) {
    m_level = startLevel;
    m_playId = data->Play(loops, m_flag, startLevel, startMs);
    if (lists != nullptr) {
      lists->AddRunningSound(this);
      lists->StartSoundFade(this, 0, level, fadeIn);
    }
    return;
  }
  m_level = level;
  m_playId = data->Play(loops, m_flag, level, startMs);
  if (lists != nullptr) lists->AddRunningSound(this);
}

void SCRIPT_SOUND::PlayWithCurves(bool flag, int32_t loops, const MAPPING* volumeCurve, const MAPPING* panCurve,
                                  int32_t startMs) {
  m_flag = flag ? 1 : 0;
  m_loopCount = loops;
  m_level = 0;
  KSERV::SOUND_DATA* data = PrepareForPlay();
  if (data == nullptr) return;
  int32_t level = 0;
  if (volumeCurve != nullptr) {
    // The curve's value at 0 is scaled by 127 and cut to a whole number: 0.5 gives 63.5 and so 63.
    // The clamp comes before the cast because converting a float outside the range of int is
    // undefined; a value that is not finite gives 0.
    const float start = volumeCurve->Evaluate(0.0f) * 127.0f;
    level = std::isfinite(start) ? static_cast<int32_t>(std::clamp(start, -1.0e6f, 1.0e6f)) : 0;
  }
  m_playId = data->Play(loops, m_flag, level, startMs);
  if (MOVIE_SOUND_LISTS* lists = MOVIE_SOUND_LISTS::Get()) lists->AddRunningSoundWithCurves(this, volumeCurve, panCurve);
}

void SCRIPT_SOUND::PlayMapped(bool flag, int32_t loops, const COM_INSTANCE& target, float attenuation,
                              int32_t startMs) {
  m_flag = flag ? 1 : 0;
  m_loopCount = loops;
  KSERV::SOUND_DATA* data = PrepareForPlay();
  if (data == nullptr) return;
  // Starts at level 0 and leaves m_level alone. The target and the attenuation go only to the
  // lists, so without them the level stays 0.
  m_playId = data->Play(loops, m_flag, 0, startMs);
  if (MOVIE_SOUND_LISTS* lists = MOVIE_SOUND_LISTS::Get()) lists->PlayMappedSound(this, target, attenuation);
}

void SCRIPT_SOUND::PlayAtPoint(bool flag, int32_t loops, float x, float y, float z, float attenuation) {
  m_flag = flag ? 1 : 0;
  m_loopCount = loops;
  KSERV::SOUND_DATA* data = PrepareForPlay();
  if (data == nullptr) return;
  // As in PlayMapped, playback starts at level 0 and the lists receive the position.
  m_playId = data->Play(loops, m_flag, 0, 0);
  if (MOVIE_SOUND_LISTS* lists = MOVIE_SOUND_LISTS::Get()) lists->PlaySoundAtPoint(x, y, z, attenuation, this);
}

void SCRIPT_SOUND::Stop() {
  // The id is forgotten even when the data is no longer loaded, and the sound leaves the running
  // list whether or not it had an id.
  if (m_playId >= 0) {
    if (KSERV::SOUND_DATA* data = LoadedSoundData()) data->Stop(m_playId);
    m_playId = -1;
  }
  if (MOVIE_SOUND_LISTS* lists = MOVIE_SOUND_LISTS::Get()) lists->RemoveRunningSound(this);
}

void SCRIPT_SOUND::Pause() {
  KSERV::SOUND_DATA* data = LoadedSoundData();
  // The play id is kept, so Resume can carry on with the same playback.
  if (data != nullptr && m_playId >= 0) data->Pause(m_playId);
}

void SCRIPT_SOUND::Resume() {
  KSERV::SOUND_DATA* data = LoadedSoundData();
  if (data != nullptr && m_playId >= 0) data->Resume(m_playId);
}

bool SCRIPT_SOUND::IsPlaying() const {
  KSERV::SOUND_DATA* data = LoadedSoundData();
  // Data that is not loaded counts as not playing; asking does not load it.
  return data != nullptr && data->IsPlaying(m_playId);
}

bool SCRIPT_SOUND::IsPaused() const {
  KSERV::SOUND_DATA* data = LoadedSoundData();
  return data != nullptr && data->IsPaused(m_playId);
}

bool SCRIPT_SOUND::IsStreamed() const {
  KSERV::SOUND_DATA* data = LoadedSoundData();
  // False also when no data is loaded, so false does not prove that the data has a single
  // partition.
  return data != nullptr && !data->IsSinglePartition();
}

// Goes to the sound service by play id and so does not need the data to be loaded.
void SCRIPT_SOUND::Mute(bool on) { ScriptSoundService()->MuteStatic(m_playId, on); }

void SCRIPT_SOUND::SetLevel(int32_t level) {
  // Stored even without loaded data, so the next Play uses it. SetPan stores nothing and affects
  // only the present playback.
  m_level = level;
  if (KSERV::SOUND_DATA* data = LoadedSoundData()) data->SetVolume(m_playId, level);
}

void SCRIPT_SOUND::SetPan(int32_t pan) {
  if (KSERV::SOUND_DATA* data = LoadedSoundData()) data->SetPan(m_playId, pan);
}

int32_t SCRIPT_SOUND::GetTotalDuration() {
  KSERV::SOUND_DATA* data = GetSoundData();
  // A duration of 2000 ms with a loop count of 3 gives 6000; a count of 0 gives 0. This may load
  // the data in order to ask it.
  return data != nullptr ? data->GetDurationMs() * m_loopCount : 0;
}

void SCRIPT_SOUND::SetReleaseDelay(float seconds) {
  // The delay is kept by the sound data rather than by this object, so the data is loaded if need
  // be.
  if (KSERV::SOUND_DATA* data = GetSoundData()) data->SetKeepTime(seconds);
}

void SCRIPT_SOUND::CopyFrom(MOVIE_PLAYABLE_ABC* other) {
  auto* source = KCOM::OfClass<SCRIPT_SOUND>(other);
  if (source == nullptr || source == this) return;
  // Must come before the reference is replaced, since Stop reaches the playback through the old
  // data.
  if (IsPlaying()) Stop();
  m_soundData = source->m_soundData;
  // The play id is copied along with the data, so both objects then name the same playback and
  // stopping either one ends it.
  m_playId = source->m_playId;
  m_loopCount = source->m_loopCount;
  m_fadeIn = source->m_fadeIn;
  m_level = source->m_level;
}

// ---------------------------------------------------------------- state

void SCRIPT_SOUND::WriteState(KCORE::IO_STREAM& stream) {
  const COM_HANDLE* handle = m_soundData.IsNull() ? nullptr : m_soundData.GetHandle();
  // Fills in a missing id from the handle, which works without the data being loaded. This is why
  // writing the state can change the object.
  if ((m_soundDataId.GetClassId() == 0 || m_soundDataId.GetObjectId() == 0) && COM_HANDLE::IsHandleAddress(handle))
    m_soundDataId = COM_ID(handle->GetClassId(), handle->GetObjectId());
  // The record is 1 + 4 x 4 + 16 = 33 bytes, and ReadState takes the fields in this same order.
  stream.PutUChar(IsPlaying() ? 1 : 0);
  stream.PutInt(m_level);
  stream.PutInt(m_loopCount);
  stream.PutInt(m_soundDataId.GetClassId());
  stream.PutInt(m_soundDataId.GetObjectId());
  m_identifier.Write(stream);
}

void SCRIPT_SOUND::ReadState(KCORE::IO_STREAM& stream) {
  // The whole record first: a record cut short changes nothing.
  if (int64_t(stream.GetSize()) - stream.GetPos() < 1 + 4 * 4 + 16) return;
  uint8_t playing = 0;
  int32_t level = 0, loops = 0, classId = 0, objectId = 0;
  stream.GetUChar(playing);
  stream.GetInt(level);
  stream.GetInt(loops);
  stream.GetInt(classId);
  stream.GetInt(objectId);
  GUID identifier;
  identifier.Clear();
  identifier.Read(stream);
  m_level = level;
  // Applies to the data bound so far, before the saved id can replace it below.
  if (KSERV::SOUND_DATA* data = LoadedSoundData()) data->SetVolume(m_playId, level);
  m_loopCount = loops;
  m_identifier.Assign(identifier);
  if (classId != 0 && objectId != 0 && classId != KSERV::SOUND_DATA::CLASS_ID) {
    LogWarning("SCRIPT_SOUND %d : the saved state names %d_%d, which is no sound data; it is not bound",
               LogId(), classId, objectId);
  } else if (classId != 0 && objectId != 0) {
    // The id is kept even if binding fails here, so GetSoundData can try again later. A saved id
    // of zero leaves the present data in place.
    m_soundDataId = COM_ID(classId, objectId);
    COM_INSTANCE data;
    if (data.SetFromID(classId, objectId)) SetSoundData(data);
  }
}

void SCRIPT_SOUND::SaveState(const VYN_STRING& section, int32_t key) {
  SAVE_GAME_MANAGER* manager = SAVE_GAME_MANAGER::GetInstancePointer();
  SAVE_SECTION* target = manager != nullptr ? manager->GetSection(section, true) : nullptr;
  if (target == nullptr) return;
  KCORE::MEM_STREAM record;
  WriteState(record);
  target->SetData(key, record);
}

void SCRIPT_SOUND::LoadState(const VYN_STRING& section, int32_t key) {
  SAVE_GAME_MANAGER* manager = SAVE_GAME_MANAGER::GetInstancePointer();
  SAVE_SECTION* source = manager != nullptr ? manager->GetSection(section, true) : nullptr;
  if (source == nullptr) return;
  // An absent entry is the section's shared empty stream: left as it is.
  KCORE::MEM_STREAM& record = source->GetData(key);
  if (record.GetSize() == 0) return;
  record.SetModeRead();
  // The stored stream may stand anywhere after writing or an earlier load, so it is set to reading
  // and taken back to its start first.
  record.Rewind();
  ReadState(record);
}

void SCRIPT_SOUND::ReadChunk(KCORE::IO_STREAM* stream, void* instance) {
  auto* self = static_cast<SCRIPT_SOUND*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  // The chunk is five integers, 20 bytes; a shorter one changes nothing.
  if (stream == nullptr || self == nullptr || int64_t(stream->GetSize()) - stream->GetPos() < 20) return;
  int32_t classId = 0, objectId = 0, loops = 0, fadeIn = 0, level = 0;
  stream->GetInt(classId);
  stream->GetInt(objectId);
  stream->GetInt(loops);
  stream->GetInt(fadeIn);
  stream->GetInt(level);
  self->m_loopCount = loops;
  self->m_fadeIn = fadeIn;
  self->m_level = level;
  // An object number below 1 means that no data was stored and passes without a warning. The three
  // play settings above are taken in either case.
  if (objectId >= 1 && classId != KSERV::SOUND_DATA::CLASS_ID) {
    LogWarning("SCRIPT_SOUND %d : SND_CHK names %d_%d, which is no sound data; the sound has no data",
               self->LogId(), classId, objectId);
  } else if (objectId >= 1) {
    COM_HANDLE* handle = COM_SERVICE::GetHandle(classId, objectId);
    if (handle != nullptr) self->SetSoundData(COM_INSTANCE(handle));
  }
}

void SCRIPT_SOUND::WriteChunk(KCORE::IO_STREAM& stream) const {
  const COM_HANDLE* handle = m_soundData.IsNull() ? nullptr : m_soundData.GetHandle();
  // A word still holding a packed id cannot be asked for its class and object, so it is written as
  // 0, 0, which ReadChunk takes as no data.
  if (!COM_HANDLE::IsHandleAddress(handle)) handle = nullptr;
  stream.PutInt(handle != nullptr ? handle->GetClassId() : 0);
  stream.PutInt(handle != nullptr ? handle->GetObjectId() : 0);
  stream.PutInt(m_loopCount);
  stream.PutInt(m_fadeIn);
  stream.PutInt(m_level);
}

// ---------------------------------------------------------------- script methods

bool SCRIPT_SOUND::CallStaticMethod(int32_t number, const void* arguments, void* result) {
  // False means only that the number is not a static method, which tells the caller to try the
  // object's own methods. A handled call returns true even if it had no effect.
  KSERV::ARGUMENT_READER reader(arguments);
  SOUND_SERVICE* service = ScriptSoundService();
  switch (number) {
    case METHOD_STOP_ALL_SOUNDS:
    case METHOD_STOP_ALL_SOUNDS2:
    case METHOD_STOP_ALL_SOUNDS3: service->StopAll(); return true;
    case METHOD_MUTE_ALL: service->SetMute(reader.Bool()); return true;
    case METHOD_SET_MASTER_VOLUME: service->SetMasterVolume(reader.Float()); return true;
    case METHOD_SET_GROUP1_VOLUME: service->SetGroup1Volume(reader.Float()); return true;
    case METHOD_SET_GROUP2_VOLUME: service->SetGroup2Volume(reader.Float()); return true;
    case METHOD_SET_GROUP3_VOLUME: service->SetGroup3Volume(reader.Float()); return true;
    case METHOD_GET_MASTER_VOLUME: KSERV::StoreResult(result, service->GetMasterVolume()); return true;
    case METHOD_GET_GROUP1_VOLUME: KSERV::StoreResult(result, service->GetGroup1Volume()); return true;
    case METHOD_GET_GROUP2_VOLUME: KSERV::StoreResult(result, service->GetGroup2Volume()); return true;
    case METHOD_GET_GROUP3_VOLUME: KSERV::StoreResult(result, service->GetGroup3Volume()); return true;
    // Without installed lists the call still counts as handled, and its argument is not read.
    case METHOD_SET_LISTENER:
      if (MOVIE_SOUND_LISTS* lists = MOVIE_SOUND_LISTS::Get())
        lists->SetSoundListener(reader.ObjectOfClass(SCRIPT_VIEWPORT::CLASS_ID));
      return true;
    case METHOD_MUTE_SOUND_EFFECTS: service->SetStaticMute(reader.Bool()); return true;
    default: return false;
  }
}

void SCRIPT_SOUND::CallMethod(int32_t number, const void* arguments, void* result) {
  // ScriptSoundMethod has already tried this, but a direct caller may pass a static number too.
  if (CallStaticMethod(number, arguments, result)) return;
  KSERV::ARGUMENT_READER reader(arguments);
  switch (number) {
    case METHOD_SET_SOUND_DATA: {
      // Only sound data: any other object (the sound itself, an entity that
      // holds it) is refused, warned, and the sound keeps its data.
      bool refused = false;
      const COM_INSTANCE data = reader.ObjectOfClass(KSERV::SOUND_DATA::CLASS_ID, &refused);
      if (!refused) SetSoundData(data);
      return;
    }
    case METHOD_PLAY: Play(); return;
    case METHOD_PLAY_WITH_SETTINGS: {
      // Each read moves on to the next argument. They are separate statements because C++ leaves
      // the order of evaluation within one call open. The script gives the level second, whereas
      // PlayWithFade takes it fifth.
      const bool flag = reader.Bool();
      const int32_t level = reader.Int();
      const int32_t loops = reader.Int();
      const int32_t fadeIn = reader.Int();
      PlayWithFade(flag, loops, fadeIn, 0, level, 0);
      return;
    }
    case METHOD_IS_PLAYING: KSERV::StoreBoolResult(result, IsPlaying()); return;
    case METHOD_GET_TOTAL_DURATION: KSERV::StoreResult(result, GetTotalDuration()); return;
    case METHOD_STOP: Stop(); return;
    case METHOD_FADE_TO: {
      const int32_t level = reader.Int();
      const int32_t time = reader.Int();
      MOVIE_SOUND_LISTS* lists = MOVIE_SOUND_LISTS::Get();
      // Only a sound that has been started can fade; otherwise the call does nothing.
      if (m_playId >= 0 && lists != nullptr) lists->StartSoundFade(this, -1, level, time);
      return;
    }
    case METHOD_SET_PAN: SetPan(reader.Int()); return;
    case METHOD_PRELOAD: {
      // The read priority goes first, as the sound data hands it to the
      // streamable's preload.
      const int32_t priority = reader.Int();
      if (KSERV::SOUND_DATA* data = GetSoundData()) data->Preload(priority, 1, 1);
      return;
    }
    case METHOD_SET_PRELOAD_COUNT: {
      // The count is the script's, the partitions the sound data's: a
      // sound without partitions has nothing to preload ahead, and a count
      // below 1 is taken as 1.
      const int32_t count = reader.Int();
      KSERV::SOUND_DATA* data = GetSoundData();
      if (data == nullptr) return;
      const int32_t partitions = data->GetPartitionCount();
      if (partitions < 1) {
        LogWarning("%s : sound data %d has no partitions; its preload count stays %d",
                   SCRIPT_WORDS::DescribeCall().GetBuffer(), data->GetId(), data->GetPreloadCount());
        return;
      }
      if (count < 1)
        LogWarning("%s : a preload count of %d is refused; 1 is taken", SCRIPT_WORDS::DescribeCall().GetBuffer(),
                   count);
      // With 3 partitions a count of 5 becomes 3 and a count of 0 becomes 1. The early return
      // above guarantees at least one partition, which std::clamp needs, as its upper bound must
      // not lie below the lower.
      data->SetLookAhead(std::clamp(count, 1, partitions));
      return;
    }
    case METHOD_MUTE: Mute(reader.Bool()); return;
    case METHOD_PAUSE: Pause(); return;
    case METHOD_RESUME: Resume(); return;
    case METHOD_SET_RELEASE_DELAY: SetReleaseDelay(reader.Float()); return;
    case METHOD_SET_SOUND_DATA_ID: {
      const int32_t classId = reader.Int();
      // Only one read is left inside the call, so its order is certain.
      SetSoundDataId(classId, reader.Int());
      return;
    }
    case METHOD_IS_READY: {
      // Asking may itself load the data, unlike METHOD_IS_PLAYING.
      KSERV::SOUND_DATA* data = GetSoundData();
      KSERV::StoreBoolResult(result, data != nullptr && data->IsReady());
      return;
    }
    // Tells whether a reference is bound, loaded or not; an id that has not been bound yet does
    // not count.
    case METHOD_HAS_SOUND_DATA: KSERV::StoreBoolResult(result, !m_soundData.IsNull()); return;
    case METHOD_GET_SOUND_DATA: {
      // Binds a pending id first, so the script gets a reference to the data even if only its id
      // was set.
      if (m_soundData.IsNull() && m_soundDataId.GetClassId() != 0 && m_soundDataId.GetObjectId() != 0)
        m_soundData.SetFromID(m_soundDataId.GetClassId(), m_soundDataId.GetObjectId());
      KSERV::StoreReferenceResult(result, m_soundData);
      return;
    }
    case METHOD_GET_GUID_TEXT: KSERV::StoreTextResult(result, m_identifier.ToString()); return;
    case METHOD_SET_GUID_TEXT: m_identifier.FromString(reader.Text()); return;
    case METHOD_PLAY_AT_POINT: {
      const bool flag = reader.Bool();
      const int32_t loops = reader.Int();
      const float x = reader.Float();
      const float y = reader.Float();
      const float z = reader.Float();
      PlayAtPoint(flag, loops, x, y, z, reader.Float());
      return;
    }
    case METHOD_SET_GUID: {
      // The identifier arrives as four 32-bit words; the casts keep the bits of words that read as
      // negative integers.
      const auto w0 = static_cast<uint32_t>(reader.Int());
      const auto w1 = static_cast<uint32_t>(reader.Int());
      const auto w2 = static_cast<uint32_t>(reader.Int());
      m_identifier.Set(w0, w1, w2, static_cast<uint32_t>(reader.Int()));
      return;
    }
    // An unknown number is ignored and the result is left as it was.
    default: return;
  }
}

}  // namespace VYN::SINT
