/*
 * Implements the movie action that plays a sound on a script sound. The class descriptor
 * constructs the action, routes script calls to CallMethod and routes each chunk version to
 * ReadChunkBody. Curves come either stored in the chunk or as settings that wait in
 * m_pendingCurves until the length of the sound data is known. Start, GetDuration, Prepare and
 * IsReady all try BuildPendingCurves, so whichever first finds the data loaded builds them. A
 * movie normally goes through Prepare, IsReady, Start and Stop, with m_prepared remembering that
 * the preload was already asked for.
 */
#include "GameLayer/Sources/Movie/PlaySoundAction.h"

#include <cmath>
#include <new>
#include <utility>

#include "GameLayer/Sources/Movie/MoviePlayableAbc.h"
#include "GameLayer/Sources/Sound/ScriptSound.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBank.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"
#include "KernelServ/Sources/Sound/SoundData.h"

namespace VYN::SINT {

namespace {

void InitPlaySoundActionClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_playSoundActionDescriptor(VYN_STRING(""), PLAY_SOUND_ACTION::CLASS_ID, nullptr,
                                                          static_cast<int32_t>(sizeof(PLAY_SOUND_ACTION)),
                                                          &InitPlaySoundActionClass, VYN_STRING(""),
                                                          ACTION_ABC::GetClassDescriptor());

const KCORE::REGISTERED_IMAGE_LAYOUT s_playSoundActionImage(KCORE::IMAGE_FAMILY_CLASS, PLAY_SOUND_ACTION::CLASS_ID,
                                                            PLAY_SOUND_ACTION::IMAGE_SIZE, "PLAY_SOUND_ACTION",
                                                            &PLAY_SOUND_ACTION::BuildImageLayout);

// Setters take one integer and return nothing, getters the reverse. The numbers must stay in step
// with the METHOD enum and with the eight handlers that AddPlaySoundActionMethods registers.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE PLAY_SOUND_ACTION_METHODS[] = {
    {16, "i", '-'}, {17, "", 'i'}, {18, "i", '-'}, {19, "", 'i'},
    {20, "i", '-'}, {21, "", 'i'}, {22, "i", '-'}, {23, "", 'i'},
};

// Bytes of the fixed fields of each "MSA_CHK" version (version 5: before
// its two curves).
constexpr int32_t kSoundActionChunkBytes[] = {0, 20, 29, 33, 45, 29};

// Builds the action by placement new in memory that the caller supplies; DestructPlaySoundAction
// accordingly runs the destructor without freeing anything.
int32_t ConstructPlaySoundAction(void* self, void*, void* arguments) {
  new (self) PLAY_SOUND_ACTION(&s_playSoundActionDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructPlaySoundAction(void* self, void*, void*) {
  static_cast<PLAY_SOUND_ACTION*>(static_cast<KCOM::COMMUNICATOR*>(self))->~PLAY_SOUND_ACTION();
  return 0;
}

// The handler signature carries no method number, so the number is baked in as the template
// argument and each script method gets its own instance. A null reference, or one that names
// another class, leaves the result unwritten and still returns 0.
template <int32_t N>
int32_t PlaySoundActionMethod(void* self, void* result, void* arguments) {
  auto* reference = static_cast<COM_INSTANCE*>(self);
  if (reference == nullptr) return 0;
  if (PLAY_SOUND_ACTION* action = PLAY_SOUND_ACTION::From(*reference)) action->CallMethod(N, arguments, result);
  return 0;
}

// The fold expands the sequence 0 to 7 into registrations for methods 16 to 23; N = 6, for
// instance, registers PlaySoundActionMethod<22>, which sets the loop count.
template <int32_t... N>
void AddPlaySoundActionMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  (KSERV::AddScriptMethod(descriptor, N + 16, &PlaySoundActionMethod<N + 16>), ...);
}

void InitPlaySoundActionClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructPlaySoundAction, &DestructPlaySoundAction);
  AddPlaySoundActionMethods(descriptor, std::make_integer_sequence<int32_t, 8>());
  descriptor->AddChunkReader("MSA_CHK", 1, &PLAY_SOUND_ACTION::ReadChunkV1);
  descriptor->AddChunkReader("MSA_CHK", 2, &PLAY_SOUND_ACTION::ReadChunkV2);
  descriptor->AddChunkReader("MSA_CHK", 3, &PLAY_SOUND_ACTION::ReadChunkV3);
  descriptor->AddChunkReader("MSA_CHK", 4, &PLAY_SOUND_ACTION::ReadChunkV4);
  descriptor->AddChunkReader("MSA_CHK", 5, &PLAY_SOUND_ACTION::ReadChunkV5);
  // A databank releases its sound actions with the second group, ahead of
  // the classes released last.
  KCOM::DATA_BANK::SetReleaseOrderFlags(descriptor, KCOM::DATA_BANK::RELEASE_SECOND_TOO);
}

// A position past the end counts as 0 bytes left, so that the size check in ReadChunkBody sees no
// negative amount.
int64_t SoundActionBytesLeft(KCORE::IO_STREAM& stream) {
  const int64_t left = int64_t(stream.GetSize()) - stream.GetPos();
  return left > 0 ? left : 0;
}

// The address test has to come first, since GetClassId reads through the handle.
bool IsSoundDataHandle(const COM_HANDLE* handle) {
  return COM_HANDLE::IsHandleAddress(handle) && handle->GetClassId() == KSERV::SOUND_DATA::CLASS_ID;
}

}  // namespace

PLAY_SOUND_ACTION::PLAY_SOUND_ACTION(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : ACTION_ABC(KIND_SOUND, descriptor, handle) {
  // Gives both curves their clamp ranges and flat values, so a new action has usable curves before
  // any chunk or SetCurves call.
  InitCurves(m_volumeCurve, m_panCurve);
}

PLAY_SOUND_ACTION::~PLAY_SOUND_ACTION() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* PLAY_SOUND_ACTION::GetClassDescriptor() { return &s_playSoundActionDescriptor; }

// The class is judged from the handle's class id alone, and GetCommunicator is reached only once
// the descriptor is known to be of this class or derived from it.
PLAY_SOUND_ACTION* PLAY_SOUND_ACTION::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  // Another action is not loaded to learn that it plays no sound.
  const KCOM::CLASS_DESCRIPTOR* descriptor = FindClassDescriptor(reference.GetHandle()->GetClassId());
  if (descriptor == nullptr || !descriptor->IsKindOf(CLASS_ID)) return nullptr;
  return KCOM::OfClass<PLAY_SOUND_ACTION>(reference.GetCommunicator(0));
}

PLAY_SOUND_ACTION* PLAY_SOUND_ACTION::From(ACTION_ABC* action) { return KCOM::OfClass<PLAY_SOUND_ACTION>(action); }

const KSERV::SCRIPT_METHOD_SIGNATURE* PLAY_SOUND_ACTION::GetMethodSignatures(int32_t& count) {
  count = static_cast<int32_t>(sizeof(PLAY_SOUND_ACTION_METHODS) / sizeof(PLAY_SOUND_ACTION_METHODS[0]));
  return PLAY_SOUND_ACTION_METHODS;
}

// Flat defaults: volume 0.5 from start to end, pan 0 in the centre of its range of -1 to 1.
void PLAY_SOUND_ACTION::InitCurves(MAPPING& volume, MAPPING& pan) {
  volume.SetClamp(true, true, 0.0f, 1.0f);
  volume.Reset(0.5f, 0.5f);
  pan.SetClamp(true, true, -1.0f, 1.0f);
  pan.Reset(0.0f, 0.0f);
}

// ---------------------------------------------------------------- communicator

void PLAY_SOUND_ACTION::InstanciateReferences(int32_t value) {
  ACTION_ABC::InstanciateReferences(value);
  m_prepared = 0;
  m_preloadReleased = 0;
  // Pending settings are not part of the stored image, so after a raw load there are none to wait
  // for and the curves from the image stand.
  m_curvesPending = false;
  // The references must be bound from their packed ids before the class check below can look at
  // the handle.
  m_soundData.InstanciateFromPackedID();
  m_mapTarget.InstanciateFromPackedID();
  if (!m_soundData.IsNull() && !IsSoundDataHandle(m_soundData.GetHandle())) {
    LogWarning("PLAY_SOUND_ACTION %d : the stored sound data is of class %d, not sound data; no sound data", LogId(),
               COM_HANDLE::IsHandleAddress(m_soundData.GetHandle()) ? m_soundData.GetHandle()->GetClassId() : 0);
    m_soundData.Clear();
  }
}

// Drops the action's own references first, then lets the base class release its share.
void PLAY_SOUND_ACTION::ReleaseReferences() {
  m_soundData.Clear();
  m_mapTarget.Clear();
  ACTION_ABC::ReleaseReferences();
}

// ---------------------------------------------------------------- sound data

KSERV::SOUND_DATA* PLAY_SOUND_ACTION::LoadedSoundData() const {
  COM_HANDLE* handle = m_soundData.GetHandle();
  // IsLoaded is asked only of a valid handle address. Callers such as Prepare and
  // BuildPendingCurves rely on getting null here instead of causing a load.
  if (!COM_HANDLE::IsHandleAddress(handle) || !handle->IsLoaded()) return nullptr;
  return KCOM::OfClass<KSERV::SOUND_DATA>(handle->GetInstance());
}

// Unlike LoadedSoundData this may bring the data in through GetCommunicator, so it belongs where
// the data is really needed: Start, GetDuration and IsReady.
KSERV::SOUND_DATA* PLAY_SOUND_ACTION::LoadSoundData() const {
  if (m_soundData.IsNull() || !COM_HANDLE::IsHandleAddress(m_soundData.GetHandle())) return nullptr;
  return KCOM::OfClass<KSERV::SOUND_DATA>(m_soundData.GetCommunicator(0));
}

// A null reference passes the check and so clears the data, while a refused object leaves the
// former data in place. Pending curves keep waiting and will use the length of whatever data is
// set when they are built.
void PLAY_SOUND_ACTION::SetSoundData(const COM_INSTANCE& data) {
  if (!data.IsNull() && !IsSoundDataHandle(data.GetHandle())) {
    LogWarning("PLAY_SOUND_ACTION %d : refused as sound data: an object of class %d", LogId(),
               COM_HANDLE::IsHandleAddress(data.GetHandle()) ? data.GetHandle()->GetClassId() : 0);
    return;
  }
  m_soundData = data;
}

void PLAY_SOUND_ACTION::SetMapTarget(const COM_INSTANCE& target, float attenuation) {
  m_mapTarget = target;
  m_attenuation = attenuation;
}

// The test is written as >= so that a value that is not a number fails it and becomes -1 like a
// negative one.
void PLAY_SOUND_ACTION::SetReleaseDelay(float seconds) { m_releaseDelay = seconds >= 0.0f ? seconds : -1.0f; }

void PLAY_SOUND_ACTION::SetCurves(const MAPPING& volume, const MAPPING& pan) {
  m_volumeCurve = volume;
  m_panCurve = pan;
  // Without this, a later BuildPendingCurves would overwrite the curves just given with ones made
  // from the old chunk settings.
  m_curvesPending = false;
}

// ---------------------------------------------------------------- curves

int64_t PLAY_SOUND_ACTION::ComputePlayTime(float lengthSeconds, int32_t loops) {
  // A length of 2.5 s gives 2500 ms, which with 3 loops makes a play time of 7500 ms.
  const double ms = static_cast<double>(lengthSeconds) * 1000.0;
  // Truncated; a length beyond the int32 range of milliseconds (or not a
  // number) makes no sense for sound data and counts as 0.
  const int64_t whole = (ms > -2147483648.0 && ms < 2147483648.0) ? static_cast<int64_t>(ms) : 0;
  // Multiplied in 64 bits because the product can leave the int32 range: 2,000,000 ms times 2000
  // loops is 4,000,000,000. A loop count of 0 or less gives a result below 1, which BuildCurves
  // treats as having no usable play time.
  return whole * static_cast<int64_t>(loops);
}

// Key positions are fractions of the play time. With level 127, fade-in 1000, fade-out 2000 and a
// play time of 10000 ms, the volume starts at 0, reaches 1 at 0.1, holds until 0.8 and ends at 0.
void PLAY_SOUND_ACTION::BuildCurves(const CURVE_SETTINGS& settings, int64_t playTimeMs, MAPPING& volume,
                                    MAPPING& pan) {
  volume.SetClamp(true, true, 0.0f, 1.0f);
  pan.SetClamp(true, true, -1.0f, 1.0f);
  const float v = static_cast<float>(settings.level) / 127.0f;
  const int64_t fadeIn = settings.fadeIn;
  const int64_t fadeOut = settings.fadeOut;
  // Fades that meet or overlap, such as 400 and 600 ms in 1000 ms, leave no stretch at full level,
  // so the volume stays constant. The check on playTimeMs also keeps the divisions below away from
  // zero.
  if (playTimeMs < 1 || fadeIn < 0 || fadeOut < 0 || fadeIn + fadeOut >= playTimeMs) {
    volume.Reset(v, v);
  } else {
    const double t = static_cast<double>(playTimeMs);
    // Only an end that has a fade starts from 0; the other end keeps the level, so a lone fade-in
    // needs just one extra key.
    volume.Reset(fadeIn >= 1 ? 0.0f : v, fadeOut >= 1 ? 0.0f : v);
    if (fadeOut >= 1) volume.AddKey(static_cast<float>(static_cast<double>(playTimeMs - fadeOut) / t), v);
    if (fadeIn >= 1) volume.AddKey(static_cast<float>(static_cast<double>(fadeIn) / t), v);
  }
  // A pan setting of -50 becomes -0.5 along the whole curve.
  const float p = static_cast<float>(settings.pan) / 100.0f;
  pan.Reset(p, p);
}

// The play time uses the loop count saved with the chunk settings, not m_loopCount, so a later
// SetLoopCount does not shift the fades. When the data is not loaded the settings stay pending and
// a later call can try again.
bool PLAY_SOUND_ACTION::BuildPendingCurves() {
  if (!m_curvesPending) return true;
  KSERV::SOUND_DATA* data = LoadedSoundData();
  if (data == nullptr) return false;
  BuildCurves(m_pendingCurves, ComputePlayTime(data->GetTotalDuration(), m_pendingCurves.loops), m_volumeCurve,
              m_panCurve);
  m_curvesPending = false;
  return true;
}

// ---------------------------------------------------------------- action

SCRIPT_SOUND* PLAY_SOUND_ACTION::SoundOf(MOVIE_PLAYABLE_ABC* entity) {
  // Yields null for a missing entity as well as for one of another class, so callers need a single
  // test.
  return entity != nullptr ? KCOM::OfClass<SCRIPT_SOUND>(entity) : nullptr;
}

// The sound receives its data and release delay before it is told to play. Nothing happens when
// the entity is no script sound or no sound data is set.
void PLAY_SOUND_ACTION::Start(MOVIE_PLAYABLE_ABC* entity, const COM_INSTANCE&, const COM_INSTANCE&, float offsetMs,
                              const COM_INSTANCE&) {
  SCRIPT_SOUND* sound = SoundOf(entity);
  if (sound == nullptr || m_soundData.IsNull()) return;
  // The play loads the sound data: the curves it waited for are built now.
  LoadSoundData();
  BuildPendingCurves();
  sound->SetSoundData(m_soundData);
  sound->SetReleaseDelay(m_releaseDelay);
  // A negative offset, or one that is not a number, starts at 0. The upper limit 2147483520 is the
  // largest float below 2^31; converting anything greater to int32_t would be undefined.
  const int32_t startMs =
      offsetMs > 0.0f ? (offsetMs < 2147483520.0f ? static_cast<int32_t>(offsetMs) : 2147483520) : 0;
  // The stored flag is handed on inverted: the default m_flag of 1 plays with false.
  const bool playFlag = m_flag == 0;
  // A map target takes precedence: the curves are then not passed at all, and the attenuation is
  // used in their place.
  if (!m_mapTarget.IsNull()) {
    sound->PlayMapped(playFlag, m_loopCount, m_mapTarget, m_attenuation, startMs);
  } else {
    sound->PlayWithCurves(playFlag, m_loopCount, &m_volumeCurve, &m_panCurve, startMs);
  }
}

void PLAY_SOUND_ACTION::Stop(MOVIE_PLAYABLE_ABC* entity) {
  SCRIPT_SOUND* sound = SoundOf(entity);
  if (sound != nullptr && !m_soundData.IsNull()) sound->Stop();
  // Cleared even when there was no sound to stop, so that Prepare can ask for a preload again
  // before the next start.
  m_prepared = 0;
}

void PLAY_SOUND_ACTION::Pause(MOVIE_PLAYABLE_ABC* entity) {
  SCRIPT_SOUND* sound = SoundOf(entity);
  if (sound != nullptr && !m_soundData.IsNull()) sound->Pause();
}

void PLAY_SOUND_ACTION::Resume(MOVIE_PLAYABLE_ABC* entity) {
  SCRIPT_SOUND* sound = SoundOf(entity);
  if (sound != nullptr && !m_soundData.IsNull()) sound->Resume();
}

// Works in float from the current m_loopCount, without the millisecond truncation of
// ComputePlayTime: 2.5 s with 3 loops lasts 7500 ms.
float PLAY_SOUND_ACTION::GetDuration(MOVIE_PLAYABLE_ABC*) {
  KSERV::SOUND_DATA* data = LoadSoundData();
  if (data == nullptr) return 0.0f;
  BuildPendingCurves();
  return data->GetTotalDuration() * static_cast<float>(m_loopCount) * 1000.0f;
}

bool PLAY_SOUND_ACTION::Prepare(int32_t readPriority, const VYN_STRING&, const VYN_STRING&, const COM_INSTANCE&,
                                int32_t flag) {
  if (m_prepared != 0 || m_soundData.IsNull()) return false;
  // Data that is not loaded is not fetched here. The action still counts as prepared, and IsReady
  // does the loading and the preload later.
  if (KSERV::SOUND_DATA* data = LoadedSoundData()) {
    BuildPendingCurves();
    // The read priority goes first, as the sound data hands it to the
    // streamable's preload.
    data->Preload(readPriority, flag, 0);
  }
  m_prepared = 1;
  return true;
}

void PLAY_SOUND_ACTION::ReleasePrepared(const VYN_STRING&, const VYN_STRING&, const COM_INSTANCE&) {
  // Only loaded data has anything to unload; loading it just to release it would be wasted work.
  if (KSERV::SOUND_DATA* data = LoadedSoundData()) data->UnloadAll();
}

bool PLAY_SOUND_ACTION::IsReady(const VYN_STRING&, const VYN_STRING&, const COM_INSTANCE&) {
  if (m_soundData.IsNull()) return true;
  KSERV::SOUND_DATA* data = LoadSoundData();
  // Sound data that cannot be loaded (warned by the load) leaves nothing to
  // wait for.
  if (data == nullptr) return true;
  BuildPendingCurves();
  if (data->IsReady()) return true;
  // Data with several records only reports that it is not ready; the forced preload below is kept
  // for the other kind.
  if (data->HasSeveralRecords()) return false;
  // Asked again, and logged again, on every call that still finds the data unready, so polling
  // IsReady repeats both.
  data->Preload(1, 1, 0);
  LogMessage("Forceload a non preloading Sound (%i::%i)", data->GetKind(), data->GetId());
  return false;
}

// Without a script sound or sound data nothing can be playing, and answering true keeps a caller
// from waiting for an end that would not come.
bool PLAY_SOUND_ACTION::IsFinished(MOVIE_PLAYABLE_ABC* entity) {
  SCRIPT_SOUND* sound = SoundOf(entity);
  if (sound == nullptr || m_soundData.IsNull()) return true;
  return !sound->IsPlaying();
}

void PLAY_SOUND_ACTION::AddDependencies(KCOM::COMMUNICATOR_CONTAINER* container) {
  if (container == nullptr) return;
  COM_HANDLE* data = m_soundData.GetHandle();
  // Sound data that is not a databank object adds no dependency, and its offset table is not
  // looked for either.
  if (!COM_HANDLE::IsHandleAddress(data) || !data->IsDatabankObject()) return;
  container->AddChild(data, true);
  // The offset table of its partitions bears its name; when there is none,
  // nothing more is added (and nothing reported).
  const VYN_STRING name = COM_SERVICE::GetObjectName(data->GetClassId(), data->GetObjectId());
  if (name.GetSize() <= 0) return;
  const int32_t tableId = COM_SERVICE::GetIdByName(KSERV::SOUND_OFFSET::CLASS_ID, name);
  if (tableId == 0) return;
  if (COM_HANDLE* table = COM_SERVICE::GetHandle(KSERV::SOUND_OFFSET::CLASS_ID, tableId))
    container->AddChild(table, true);
}

// Works once per preparation: the released byte blocks a second call until SetPreloadReleased or
// InstanciateReferences resets it. The byte is set even when the data is not loaded and there was
// no preload to hand back.
bool PLAY_SOUND_ACTION::ReleasePreparedSound() {
  if (m_prepared != 1 || m_preloadReleased != 0) return false;
  if (KSERV::SOUND_DATA* data = LoadedSoundData()) data->ReleasePreload(false);
  m_preloadReleased = 1;
  return true;
}

// ---------------------------------------------------------------- script methods

void PLAY_SOUND_ACTION::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER reader(arguments);
  switch (number) {
    // These two are accepted silently, whereas the four obsolete methods after them log a warning;
    // none of the six writes a result.
    case METHOD_SET_OBSOLETE_ID:
    case METHOD_GET_OBSOLETE_ID: return;
    case METHOD_SET_OBSOLETE1:
    case METHOD_GET_OBSOLETE1:
    case METHOD_SET_OBSOLETE2:
    case METHOD_GET_OBSOLETE2:
      LogWarning("PLAY_SOUND_ACTION %d, method %d : Obsolote", LogId(), number);
      return;
    // The count is stored as given, without a range check, and curves already built are not
    // recomputed for it.
    case METHOD_SET_LOOP_COUNT: SetLoopCount(reader.Int()); return;
    case METHOD_GET_LOOP_COUNT: KSERV::StoreResult(result, m_loopCount); return;
    default: return;
  }
}

// ---------------------------------------------------------------- chunk

namespace {

// Shared by the five static readers, which differ only in the version they pass; an instance of
// another class is ignored.
void ReadSoundActionChunk(KCORE::IO_STREAM* stream, void* instance, int32_t version) {
  if (stream == nullptr || instance == nullptr) return;
  if (auto* action = KCOM::OfClass<PLAY_SOUND_ACTION>(static_cast<KCOM::COMMUNICATOR*>(instance)))
    action->ReadChunkBody(*stream, version);
}

}  // namespace

void PLAY_SOUND_ACTION::ReadChunkV1(KCORE::IO_STREAM* stream, void* instance) {
  ReadSoundActionChunk(stream, instance, 1);
}
void PLAY_SOUND_ACTION::ReadChunkV2(KCORE::IO_STREAM* stream, void* instance) {
  ReadSoundActionChunk(stream, instance, 2);
}
void PLAY_SOUND_ACTION::ReadChunkV3(KCORE::IO_STREAM* stream, void* instance) {
  ReadSoundActionChunk(stream, instance, 3);
}
void PLAY_SOUND_ACTION::ReadChunkV4(KCORE::IO_STREAM* stream, void* instance) {
  ReadSoundActionChunk(stream, instance, 4);
}
void PLAY_SOUND_ACTION::ReadChunkV5(KCORE::IO_STREAM* stream, void* instance) {
  ReadSoundActionChunk(stream, instance, 5);
}

void PLAY_SOUND_ACTION::ReadChunkBody(KCORE::IO_STREAM& stream, int32_t version) {
  // The version indexes kSoundActionChunkBytes below, so it must be within 1 to 5 before that
  // lookup.
  if (version < 1 || version > 5) return;
  // Checking the fixed part up front lets the reads below go unchecked. Version 2, for example,
  // needs the 20 bytes of version 1 plus two integers and a one-byte bool, 29 in all.
  if (SoundActionBytesLeft(stream) < kSoundActionChunkBytes[version]) {
    LogWarning("PLAY_SOUND_ACTION %d : \"MSA_CHK\" version %d chunk cut short; the action is left as it was",
               LogId(), version);
    return;
  }
  // Everything is read into locals first, so that a chunk found too short in its curves can still
  // be dropped without a half-changed action.
  int32_t loops = 0;
  int32_t classId = 0;
  int32_t objectId = 0;
  CURVE_SETTINGS settings;
  // Starts from the current value because version 1 has no flag; the unconditional assignment
  // further down then changes nothing.
  uint8_t flag = m_flag;
  float releaseDelay = m_releaseDelay;
  int32_t targetClass = -1;
  int32_t targetObject = -1;
  float attenuation = m_attenuation;
  MAPPING volume;
  MAPPING pan;
  stream.GetInt(loops);
  if (version <= 4) {
    stream.GetInt(settings.level);
    stream.GetInt(settings.fadeIn);
    stream.GetInt(classId);
    stream.GetInt(objectId);
    // Each later version appends its fields after those of the one before, so these blocks must
    // stay in ascending order.
    if (version >= 2) {
      stream.GetInt(settings.pan);
      bool on = false;
      stream.GetBool(on);
      flag = on ? 1 : 0;
      stream.GetInt(settings.fadeOut);
    }
    if (version >= 3) stream.GetFloat(releaseDelay);
    if (version >= 4) {
      stream.GetInt(targetClass);
      stream.GetInt(targetObject);
      stream.GetFloat(attenuation);
    }
  } else {
    // Version 5 has the data ids straight after the loop count, and no level, pan or fades, since
    // finished curves follow.
    stream.GetInt(classId);
    stream.GetInt(objectId);
    bool on = false;
    stream.GetBool(on);
    flag = on ? 1 : 0;
    stream.GetFloat(releaseDelay);
    stream.GetInt(targetClass);
    stream.GetInt(targetObject);
    stream.GetFloat(attenuation);
    // The length of the curves is not covered by the size table, so their own Read calls have to
    // report a short chunk.
    if (!volume.Read(stream) || !pan.Read(stream)) {
      LogWarning("PLAY_SOUND_ACTION %d : \"MSA_CHK\" version 5 chunk cut short in its curves; the action is left "
                 "as it was",
                 LogId());
      return;
    }
  }
  settings.loops = loops;

  // The whole chunk is read: it is applied.
  m_loopCount = loops;
  m_flag = flag;
  // Versions 1 and 2 carry no release delay and leave the present one alone; the setter also turns
  // negative stored values into -1.
  if (version >= 3) SetReleaseDelay(releaseDelay);
  if (version >= 4) {
    // Cleared first, so that a chunk with -1 for its ids removes an earlier target.
    m_mapTarget.Clear();
    if (targetClass >= 0 && targetObject >= 0) m_mapTarget.SetFromID(targetClass, targetObject);
    m_attenuation = attenuation;
  }
  // The old data goes before the checks, so a wrong class or an unknown object leaves the action
  // with no sound data, not with the former one.
  m_soundData.Clear();
  m_curvesPending = false;
  if (classId != KSERV::SOUND_DATA::CLASS_ID) {
    LogWarning("PLAY_SOUND_ACTION %d : \"MSA_CHK\" version %d names %d::%d, which is not sound data; no sound data",
               LogId(), version, classId, objectId);
  } else if (COM_HANDLE* handle = COM_SERVICE::GetHandle(classId, objectId)) {
    m_soundData.SetHandle(handle);
  }
  // Stored curves need no sound length, so they are taken whether or not the sound data was found.
  if (version == 5) {
    m_volumeCurve = std::move(volume);
    m_panCurve = std::move(pan);
    return;
  }
  // Without sound data there is no length to build from, so the settings are dropped and the
  // existing curves stay.
  if (m_soundData.IsNull()) return;
  m_pendingCurves = settings;
  m_curvesPending = true;
  // Builds at once if the data happens to be loaded; otherwise the settings wait.
  BuildPendingCurves();
}

// The order must match the version 5 branch of ReadChunkBody field by field. An action without
// sound data writes class 0 and object 0, which reads back as no sound data, with a warning.
void PLAY_SOUND_ACTION::WriteChunk(KCORE::IO_STREAM& stream) const {
  const COM_HANDLE* handle = m_soundData.GetHandle();
  const bool hasData = COM_HANDLE::IsHandleAddress(handle);
  stream.PutInt(m_loopCount);
  stream.PutInt(hasData ? handle->GetClassId() : 0);
  stream.PutInt(hasData ? handle->GetObjectId() : 0);
  stream.PutBool(m_flag != 0);
  stream.PutFloat(m_releaseDelay);
  const COM_HANDLE* target = m_mapTarget.GetHandle();
  const bool hasTarget = COM_HANDLE::IsHandleAddress(target);
  // Here -1 stands for no target, because the reader accepts ids from 0 upwards.
  stream.PutInt(hasTarget ? target->GetClassId() : -1);
  stream.PutInt(hasTarget ? target->GetObjectId() : -1);
  stream.PutFloat(m_attenuation);
  m_volumeCurve.Write(stream);
  m_panCurve.Write(stream);
}

// ---------------------------------------------------------------- image

void PLAY_SOUND_ACTION::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<PLAY_SOUND_ACTION>;
  // The base class adds its own fields first; those below follow at the offsets fixed in the
  // header.
  ACTION_ABC::BuildImageLayout(layout);
  layout.AddField(FIELDS::Value<&PLAY_SOUND_ACTION::m_loopCount>(LOOP_COUNT_OFFSET));
  layout.AddField(FIELDS::Embedded<&PLAY_SOUND_ACTION::m_volumeCurve, &MAPPING::GetImageLayout>(VOLUME_CURVE_OFFSET));
  layout.AddField(FIELDS::Embedded<&PLAY_SOUND_ACTION::m_panCurve, &MAPPING::GetImageLayout>(PAN_CURVE_OFFSET));
  layout.AddField(FIELDS::Value<&PLAY_SOUND_ACTION::m_releaseDelay>(RELEASE_DELAY_OFFSET));
  layout.AddField(FIELDS::Value<&PLAY_SOUND_ACTION::m_flag>(FLAG_OFFSET));
  layout.AddField(FIELDS::Value<&PLAY_SOUND_ACTION::m_prepared>(PREPARED_OFFSET));
  layout.AddField(FIELDS::Value<&PLAY_SOUND_ACTION::m_preloadReleased>(PRELOAD_RELEASED_OFFSET));
  // The two references go through ReferenceField because the image holds packed ids, which
  // InstanciateReferences later binds.
  layout.AddField(
      KCOM::DATA_BANK_IMAGE::ReferenceField<PLAY_SOUND_ACTION, &PLAY_SOUND_ACTION::m_soundData>(SOUND_DATA_OFFSET));
  layout.AddField(
      KCOM::DATA_BANK_IMAGE::ReferenceField<PLAY_SOUND_ACTION, &PLAY_SOUND_ACTION::m_mapTarget>(MAP_TARGET_OFFSET));
  layout.AddField(FIELDS::Value<&PLAY_SOUND_ACTION::m_attenuation>(ATTENUATION_OFFSET));
}

}  // namespace VYN::SINT
