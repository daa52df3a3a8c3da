/*
 * Keeps two lists of playing script sounds and steps both in one update. A running record moves a
 * sound's level along a fade or volume curve and its pan along a pan curve; a mapped record
 * derives both from where an entity or point lies relative to the listener's camera. Updates drop
 * records of stopped sounds, while paused ones keep theirs. A group 2 sound entering the running
 * list lowers those already there, and its removal can raise the newest one left. Calls on sounds
 * may reach the lists again, so the update walks run backwards and check the index before use.
 */
#include "GameLayer/Sources/Movie/MovieSounds.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "3DEngine/Sources/Display/Viewport.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Address/Address.h"
#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/Movie/MovieSoundLists.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "GameLayer/Sources/Sound/ScriptSound.h"
#include "GameLayer/Sources/Viewport/ScriptViewport.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComIterator.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/Sound/SoundData.h"
#include "KernelServ/Sources/Sound/SoundService.h"

namespace VYN::SINT {

namespace {

// GUID (16), level, loop count, class id, object id, fade start, target,
// time (int32 each), elapsed (float).
constexpr int32_t kSavedSoundBytes = 16 + 7 * 4 + 4;

// Truncated toward zero; a value that is not a number gives 0, one out of
// range the nearest int32.
int32_t TruncSound(double value) {
  // Not-a-number is caught first: clamp would hand it through, and converting it to an integer is
  // undefined.
  if (std::isnan(value)) return 0;
  return static_cast<int32_t>(std::clamp(value, -2147483648.0, 2147483647.0));
}

struct MOVIE_SOUND_STATE {
  std::vector<std::unique_ptr<RUNNING_SOUND>> running;
  std::vector<std::unique_ptr<MAPPED_SOUND>> mapped;
  COM_INSTANCE listener;
};

// Lives as long as the program: the lists' references are released by
// ClearMovieSoundLists, never by the exit's destructors.
MOVIE_SOUND_STATE& SoundState() {
  static auto* state = new MOVIE_SOUND_STATE;
  return *state;
}

// The sound data of a record's sound when it is loaded (nothing is bound).
KSERV::SOUND_DATA* LoadedDataOf(const SCRIPT_SOUND* sound) {
  return sound != nullptr ? sound->GetLoadedSoundData() : nullptr;
}

bool IsGroup2(const SCRIPT_SOUND* sound) {
  KSERV::SOUND_DATA* data = LoadedDataOf(sound);
  return data != nullptr && data->IsGroup2();
}

// The loaded object of a reference, without loading it.
KCOM::COMMUNICATOR* LoadedObject(const COM_INSTANCE& reference) {
  if (reference.IsNull()) return nullptr;
  COM_HANDLE* handle = reference.GetHandle();
  if (!COM_HANDLE::IsHandleAddress(handle) || !handle->IsLoaded()) return nullptr;
  return handle->GetInstance();
}

SCRIPT_SOUND* LoadedSound(const COM_INSTANCE& reference) {
  return KCOM::OfClass<SCRIPT_SOUND>(LoadedObject(reference));
}

void DuckGroup2() {
  // Called before the new sound's record joins the list, which is why the newcomer keeps its
  // level. With a duck time of 1 ms or more, StartFade notes the level of the moment in fadeStart,
  // which RestoreGroup2 takes as its target.
  const DUCKING ducking = GetDucking();
  for (const auto& record : SoundState().running)
    if (IsGroup2(record->sound)) StartFade(*record, ducking.duckTime, ducking.level, true);
}

void RestoreGroup2() {
  const DUCKING ducking = GetDucking();
  auto& running = SoundState().running;
  // Walks from the end and stops at the first hit, so just the newest group 2 sound comes back up.
  // fadeStart is passed by value: StartFade can overwrite the field with the current level while
  // the old value becomes the target.
  for (size_t i = running.size(); i-- > 0;) {
    RUNNING_SOUND& record = *running[i];
    if (!IsGroup2(record.sound)) continue;
    StartFade(record, ducking.restoreTime, record.fadeStart, true);
    return;
  }
}

std::unique_ptr<RUNNING_SOUND> NewRecordFor(SCRIPT_SOUND* sound) {
  // A sound must already play and have loaded data of at least 1 ms, so a caller adds it after
  // starting it. UpdateRunningSounds divides by that length and drops a record whose sound has
  // none.
  if (sound == nullptr || !sound->IsPlaying()) return nullptr;
  KSERV::SOUND_DATA* data = LoadedDataOf(sound);
  if (data == nullptr || data->GetDurationMs() < 1) return nullptr;
  auto record = std::make_unique<RUNNING_SOUND>();
  record->fadeStart = sound->GetLevel();
  record->fadeTarget = sound->GetLevel();
  record->sound = sound;
  return record;
}

void AppendDumpLine(const char* prefix, VYN_STRING& text, const SCRIPT_SOUND* sound) {
  VYN_STRING line;
  const bool playing = sound != nullptr && sound->IsPlaying();
  const bool paused = sound != nullptr && sound->IsPaused();
  const bool streamed = sound != nullptr && sound->IsStreamed();
  VYN_STRING level, loops;
  level.Format("%d", sound != nullptr ? sound->GetLevel() : 0);
  loops.Format("%d", sound != nullptr ? sound->GetLoopCount() : 0);
  // Sounds keep no names.
  line.Format("%s (%s) (%s) (%s) (%s) (%s)\n", "", playing ? "Playing" : "Stopped", paused ? "Paused" : "Not paused",
              streamed ? "Stream" : "FX", level.GetBuffer(), loops.GetBuffer());
  text += prefix;
  text += line;
}

// The script sound whose identifier is the one given, loading each script
// sound it looks at; null when none has it.
SCRIPT_SOUND* FindSoundWithGuid(const GUID& identifier) {
  KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = SCRIPT_SOUND::GetClassDescriptor();
  // The references are gathered before the first sound is loaded, so that the iterator is done
  // with the handle list before loading could alter it.
  std::vector<COM_INSTANCE> known;
  known.reserve(static_cast<size_t>(std::max(descriptor->GetHandleCount(), 0)));
  KCOM::COM_ITERATOR iterator;
  descriptor->GetHandleIterator(iterator);
  for (COM_HANDLE* handle = iterator.GetCurrentHandle(); handle != nullptr;
       handle = iterator.Next() ? iterator.GetCurrentHandle() : nullptr)
    known.emplace_back(handle);
  for (const COM_INSTANCE& reference : known)
    if (auto* sound = KCOM::OfClass<SCRIPT_SOUND>(reference.GetCommunicator(0)))
      if (sound->GetGuid() == identifier) return sound;
  return nullptr;
}

// What the script sounds and the script entities reach through
// MOVIE_SOUND_LISTS.
class MOVIE_SOUND_LIST_LINK : public MOVIE_SOUND_LISTS {
 public:
  void AddRunningSound(SCRIPT_SOUND* sound) override { SINT::AddRunningSound(sound); }
  void AddRunningSoundWithCurves(SCRIPT_SOUND* sound, const MAPPING* volume, const MAPPING* pan) override {
    SINT::AddRunningSoundWithCurves(sound, volume, pan);
  }
  void RemoveRunningSound(SCRIPT_SOUND* sound) override { SINT::RemoveRunningSound(sound); }
  void StartSoundFade(SCRIPT_SOUND* sound, int32_t from, int32_t to, int32_t milliseconds) override {
    // The link takes a start level where this function takes a flag. Negative means from the
    // current level; otherwise StartFade begins at 0 and a positive start is written into the
    // record afterwards. With from 40, to 100 and 500 ms, fadeStart is first 0, then 40. Under 1
    // ms no fade runs, so there is nothing to correct.
    SINT::StartSoundFade(sound, milliseconds, to, from < 0);
    const int32_t index = FindRunningSound(sound);
    if (from > 0 && index >= 0 && milliseconds >= 1) GetRunningSound(index)->fadeStart = from;
  }
  void RemoveMappedSoundOf(SCRIPT_SOUND* sound) override { SINT::RemoveMappedSoundOf(sound); }
  void PlaySoundAtPoint(float x, float y, float z, float attenuation, SCRIPT_SOUND* sound) override {
    if (sound != nullptr && sound->GetHandle() != nullptr)
      SINT::PlaySoundAtPoint(x, y, z, attenuation, COM_INSTANCE(sound->GetHandle()));
  }
  void PlayMappedSound(SCRIPT_SOUND* sound, const COM_INSTANCE& entity, float attenuation) override {
    if (sound != nullptr && sound->GetHandle() != nullptr)
      SINT::PlayMappedSound(entity, attenuation, COM_INSTANCE(sound->GetHandle()));
  }
  void SetSoundListener(const COM_INSTANCE& object) override { SINT::SetSoundListener(object); }
  void UpdateMovieSounds() override { SINT::UpdateMovieSounds(); }
  void ClearMovieSoundLists() override { SINT::ClearMovieSoundLists(); }
  void SaveMovieSounds(KCORE::IO_STREAM& stream) override { SINT::SaveMovieSounds(stream); }
  void RestoreMovieSounds(KCORE::IO_STREAM& stream) override { SINT::RestoreMovieSounds(stream); }
};

MOVIE_SOUND_LIST_LINK s_movieSoundListLink;

}  // namespace

DUCKING GetDucking() {
  DUCKING ducking;
  // Without a configuration the default values of the struct stand.
  if (GAME_CONFIG* config = GAME_CONFIG::GetInstancePointer()) {
    // The configuration's percentage, its duration B and its duration A.
    ducking.level = TruncSound(config->GetPercentage());
    ducking.duckTime = TruncSound(config->GetDurationB());
    ducking.restoreTime = TruncSound(config->GetDurationA());
  }
  return ducking;
}

// ---------------------------------------------------------------- running sounds

void AddRunningSound(SCRIPT_SOUND* sound) {
  if (auto record = NewRecordFor(sound)) AddRunningSoundRecord(std::move(record));
}

void AddRunningSoundWithCurves(SCRIPT_SOUND* sound, const MAPPING* volumeCurve, const MAPPING* panCurve) {
  auto record = NewRecordFor(sound);
  if (record == nullptr) return;
  // Copied, so the caller's curves may go away while the sound plays.
  if (volumeCurve != nullptr) record->volumeCurve = std::make_unique<MAPPING>(*volumeCurve);
  if (panCurve != nullptr) record->panCurve = std::make_unique<MAPPING>(*panCurve);
  AddRunningSoundRecord(std::move(record));
}

void AddRunningSoundRecord(std::unique_ptr<RUNNING_SOUND> record) {
  if (record == nullptr) return;
  // One record per sound: an older one is removed first, or FindRunningSound would keep returning
  // it instead of the new one.
  RemoveRunningSound(record->sound);
  if (IsGroup2(record->sound)) DuckGroup2();
  SoundState().running.push_back(std::move(record));
}

void StartSoundFade(SCRIPT_SOUND* sound, int32_t timeMs, int32_t target, bool fromCurrent) {
  const int32_t index = FindRunningSound(sound);
  if (index >= 0) StartFade(*SoundState().running[static_cast<size_t>(index)], timeMs, target, fromCurrent);
}

void StartFade(RUNNING_SOUND& record, int32_t timeMs, int32_t target, bool fromCurrent) {
  // fadeElapsed tells whether a fade runs: negative for none, otherwise the milliseconds done. A
  // time under 1 ms sets the level at once and leaves no fade, which also keeps a zero fadeTime
  // out of the division in UpdateRunningSounds. fadeStart stays as it was in that case.
  if (timeMs < 1) {
    if (record.sound != nullptr) record.sound->SetLevel(target);
    record.fadeTarget = target;
    record.fadeElapsed = -1.0f;
    return;
  }
  record.fadeElapsed = 0.0f;
  record.fadeStart = fromCurrent && record.sound != nullptr ? record.sound->GetLevel() : 0;
  record.fadeTarget = target;
  record.fadeTime = timeMs;
}

void RemoveRunningSound(SCRIPT_SOUND* sound) {
  const int32_t index = FindRunningSound(sound);
  if (index >= 0) RemoveRunningSoundAt(index);
}

void RemoveRunningSoundAt(int32_t index) {
  auto& running = SoundState().running;
  if (index < 0 || static_cast<size_t>(index) >= running.size()) return;
  // Asked before the erase, while the index still holds. The removed sound must be in group 2 with
  // no group 2 sound after it: with such sounds at 1 and 3, removing 1 raises nothing, removing 3
  // brings 1 back up.
  bool lastGroup2 = IsGroup2(running[static_cast<size_t>(index)]->sound);
  for (size_t i = running.size(); lastGroup2 && i-- > static_cast<size_t>(index) + 1;)
    if (IsGroup2(running[i]->sound)) lastGroup2 = false;
  running.erase(running.begin() + index);
  if (lastGroup2) RestoreGroup2();
}

int32_t FindRunningSound(const SCRIPT_SOUND* sound) {
  const auto& running = SoundState().running;
  for (size_t i = 0; sound != nullptr && i < running.size(); ++i)
    if (running[i]->sound == sound) return static_cast<int32_t>(i);
  return -1;
}

bool HasRunningSound(const SCRIPT_SOUND* sound) { return FindRunningSound(sound) >= 0; }

// The pointer refers to the record itself, not to a place in the vector, so additions do not
// disturb it. It ends with the removal of the record.
RUNNING_SOUND* GetRunningSound(int32_t index) {
  auto& running = SoundState().running;
  return index >= 0 && static_cast<size_t>(index) < running.size() ? running[static_cast<size_t>(index)].get()
                                                                   : nullptr;
}

int32_t GetRunningSoundCount() { return static_cast<int32_t>(SoundState().running.size()); }

void UpdateRunningSounds(float dtMs) {
  auto& running = SoundState().running;
  // From the end, so that removing the current record does not shift those still to come. The
  // index is checked again because a call on a sound may have removed more than one.
  for (size_t i = running.size(); i-- > 0;) {
    if (i >= running.size()) continue;
    RUNNING_SOUND& record = *running[i];
    SCRIPT_SOUND* sound = record.sound;
    KSERV::SOUND_DATA* data = LoadedDataOf(sound);
    const int32_t length = data != nullptr ? data->GetDurationMs() : 0;
    // Covers a null sound and data that is no longer loaded, both of which give length 0. Past
    // this point sound is not null and the division by length is defined.
    if (length < 1) {
      RemoveRunningSoundAt(static_cast<int32_t>(i));
      continue;
    }
    if (!sound->IsPlaying()) {
      // A paused sound keeps its record as it is.
      if (!sound->IsPaused()) RemoveRunningSoundAt(static_cast<int32_t>(i));
      continue;
    }
    // The share of the sound already played, from 0 to 1, at which both curves are read. The
    // position is counted here in steps of dtMs, not asked from the sound, and moves on after it
    // is used.
    const float p = static_cast<float>(std::clamp(record.position / length, 0.0, 1.0));
    // A volume curve takes precedence: while there is one, a fade neither advances nor sets the
    // level.
    if (record.volumeCurve != nullptr) {
      sound->SetLevel(TruncSound(record.volumeCurve->Evaluate(p) * 127.0f));
    } else if (record.fadeElapsed >= 0.0f) {
      record.fadeElapsed += dtMs;
      int32_t level;
      if (static_cast<float>(record.fadeTime) <= record.fadeElapsed) {
        record.fadeElapsed = -1.0f;
        level = record.fadeTarget;
      } else {
        // Linear between start and target: from 127 to 27 over 1000 ms, after 250 ms, 0.25 * (27 -
        // 127) + 127 gives 102.
        level = TruncSound(record.fadeElapsed / static_cast<float>(record.fadeTime) *
                          static_cast<float>(record.fadeTarget - record.fadeStart) +
                      static_cast<float>(record.fadeStart));
      }
      sound->SetLevel(level);
    }
    if (record.panCurve != nullptr) sound->SetPan(TruncSound(record.panCurve->Evaluate(p) * 100.0f));
    record.position += dtMs;
    // Past the end the position starts over at 0, so the curves are read from their beginning
    // again; the excess is dropped.
    if (record.position > length) record.position = 0.0;
  }
}

// ---------------------------------------------------------------- mapped sounds

void PlayMappedSound(const COM_INSTANCE& entity, float attenuation, const COM_INSTANCE& sound) {
  SCRIPT_SOUND* object = LoadedSound(sound);
  // The negated comparison refuses an attenuation that is not a number along with 0 and negatives.
  if (LoadedObject(entity) == nullptr || object == nullptr || !(attenuation > 0.0f)) return;
  if (!object->IsSoundDataLoaded()) return;
  auto record = std::make_unique<MAPPED_SOUND>();
  record->entity = entity;
  record->sound = sound;
  record->attenuation = attenuation;
  SoundState().mapped.push_back(std::move(record));
  // A sound that plays already is not started again, it gains the mapping. Its level and pan
  // follow with the next UpdateSoundListener.
  if (!object->IsPlaying()) object->Play();
}

void PlaySoundAtPoint(float x, float y, float z, float attenuation, const COM_INSTANCE& sound) {
  SCRIPT_SOUND* object = LoadedSound(sound);
  if (object == nullptr || !(attenuation > 0.0f) || !object->IsSoundDataLoaded()) return;
  // The point is kept as an address object made for this record. The record's entity is not set,
  // so UpdateSoundListener takes the address instead.
  COM_INSTANCE address(ADDRESS::GetClassDescriptor()->CreateInstance());
  ADDRESS* place = ADDRESS::From(address);
  if (place == nullptr) return;
  place->SetPosition(POINT3D(x, y, z));
  auto record = std::make_unique<MAPPED_SOUND>();
  record->address = address;
  record->sound = sound;
  record->attenuation = attenuation;
  SoundState().mapped.push_back(std::move(record));
  if (!object->IsPlaying()) object->Play();
}

void RemoveMappedSounds(const COM_INSTANCE& entity) {
  auto& mapped = SoundState().mapped;
  // Each removal stops a sound, which may take further records out, hence the second check of the
  // index.
  for (size_t i = mapped.size(); i-- > 0;)
    if (i < mapped.size() && mapped[i]->entity == entity) RemoveMappedSoundAt(static_cast<int32_t>(i));
}

void RemoveMappedSoundOf(const SCRIPT_SOUND* sound) {
  auto& mapped = SoundState().mapped;
  // Compares loaded objects, so a record whose sound has been unloaded is not found here;
  // UpdateSoundListener drops it. The first match ends the search.
  for (size_t i = 0; sound != nullptr && i < mapped.size(); ++i)
    if (LoadedObject(mapped[i]->sound) == sound) {
      RemoveMappedSoundAt(static_cast<int32_t>(i));
      return;
    }
}

void RemoveMappedSoundAt(int32_t index) {
  auto& mapped = SoundState().mapped;
  if (index < 0 || static_cast<size_t>(index) >= mapped.size()) return;
  // Out of the list first: the stop may reach the lists again.
  std::unique_ptr<MAPPED_SOUND> record = std::move(mapped[static_cast<size_t>(index)]);
  mapped.erase(mapped.begin() + index);
  // Removing a mapping also stops the sound, unlike RemoveRunningSoundAt, which does not.
  if (SCRIPT_SOUND* sound = LoadedSound(record->sound)) sound->Stop();
}

void SetSoundListener(const COM_INSTANCE& object) {
  if (object.IsNull() || !COM_HANDLE::IsHandleAddress(object.GetHandle())) return;
  if (object.GetHandle()->GetClassId() == SCRIPT_VIEWPORT::CLASS_ID) SoundState().listener = object;
}

const COM_INSTANCE& GetSoundListener() { return SoundState().listener; }

bool HasMappedSound(const SCRIPT_SOUND* sound) {
  for (const auto& record : SoundState().mapped)
    if (sound != nullptr && LoadedObject(record->sound) == sound) return true;
  return false;
}

MAPPED_SOUND* GetMappedSound(int32_t index) {
  auto& mapped = SoundState().mapped;
  return index >= 0 && static_cast<size_t>(index) < mapped.size() ? mapped[static_cast<size_t>(index)].get()
                                                                  : nullptr;
}

int32_t GetMappedSoundCount() { return static_cast<int32_t>(SoundState().mapped.size()); }

void UpdateSoundListener() {
  MOVIE_SOUND_STATE& state = SoundState();
  SCRIPT_VIEWPORT* listener = state.listener.IsNull() ? nullptr : SCRIPT_VIEWPORT::From(state.listener);
  M3D::VIEWPORT* viewport = listener != nullptr ? listener->GetViewport() : nullptr;
  M3D::NODE* camera = viewport != nullptr ? M3D::NODE::From(viewport->GetCameraNode()) : nullptr;
  // Without a listener, viewport or camera the mapped sounds keep their last level and pan, and
  // stopped ones stay listed until a camera is there again.
  if (camera == nullptr) return;
  const VECTOR l = camera->GetGlobalPosition();
  VECTOR forward(0.0f, 0.0f, 1.0f);
  VECTOR right(1.0f, 0.0f, 0.0f);
  camera->RotateVectorToGlobal(forward);
  camera->RotateVectorToGlobal(right);
  auto& mapped = state.mapped;
  for (size_t i = mapped.size(); i-- > 0;) {
    if (i >= mapped.size()) continue;
    MAPPED_SOUND& record = *mapped[i];
    SCRIPT_SOUND* sound = LoadedSound(record.sound);
    if (sound == nullptr || !sound->IsPlaying()) {
      if (sound == nullptr || !sound->IsPaused()) RemoveMappedSoundAt(static_cast<int32_t>(i));
      continue;
    }
    VECTOR s;
    // The entity's place is read anew in each step, so the sound follows it. A record with neither
    // a loaded entity nor an address has no place left and is removed, which stops its sound.
    if (auto* entity = KCOM::OfClass<SCRIPT_ENTITY_ABC>(LoadedObject(record.entity))) {
      const POINT3D p = entity->GetGlobalPosition();
      s = VECTOR(p.x, p.y, p.z);
    } else if (ADDRESS* address = ADDRESS::From(record.address)) {
      const POINT3D& p = address->GetPosition();
      s = VECTOR(p.x, p.y, p.z);
    } else {
      RemoveMappedSoundAt(static_cast<int32_t>(i));
      continue;
    }
    // The difference points from the sound to the listener, hence the sign change in the pan. A
    // sound straight to the right has alongRight below 0 and alongForward 0, so an angle of -90
    // degrees and a pan of sin(90) * 20 = 20. Straight ahead or behind gives 0; the pan stays
    // within -20 and 20.
    const float dx = l.x - s.x, dy = l.y - s.y, dz = l.z - s.z;
    const float alongRight = dx * right.x + dy * right.y + dz * right.z;
    const float alongForward = dx * forward.x + dy * forward.y + dz * forward.z;
    const float angle = std::atan2(alongRight, alongForward);
    const float squared = dx * dx + dy * dy + dz * dz;
    const int32_t pan = TruncSound(std::sin(-angle) * 20.0f);
    // Falls with the square of the distance: with an attenuation of 1, distance 0 gives 127,
    // distance 100 gives 127 / 2 = 63.5, cut to 63, and 300 gives 127 / 10, cut to 12. The 1 keeps
    // the divisor from reaching 0.
    const int32_t level = TruncSound(127.0f / (squared / 10000.0f * record.attenuation + 1.0f));
    sound->SetLevel(level);
    sound->SetPan(pan);
  }
}

// ---------------------------------------------------------------- frame, lifetime

void UpdateMovieSounds() {
  if (RENDER_MANAGER::IsCreated()) {
    RENDER_CONTEXT* context = RENDER_MANAGER::Instance()->GetRenderContext();
    if (context != nullptr && !context->IsApplicationActive()) return;
  }
  // The running step comes first, so for a sound in both lists the level and pan derived from the
  // listener are the ones left standing.
  UpdateRunningSounds(GetGameTimeStepMs());
  UpdateSoundListener();
}

void ClearMovieSoundLists() {
  MOVIE_SOUND_STATE& state = SoundState();
  // Moved into locals, so the lists are already empty when the records are destroyed at the end of
  // the function. The sounds themselves are not stopped here.
  auto running = std::move(state.running);
  auto mapped = std::move(state.mapped);
  state.running.clear();
  state.mapped.clear();
  // The clear-all comes before the objects are unloaded: no reference is
  // kept past it.
  state.listener.Clear();
}

void StopAllSounds() {
  if (SOUND_SERVICE* service = SOUND_SERVICE::Instance()) service->StopAll();
}

// ---------------------------------------------------------------- state

void SaveMovieSounds(KCORE::IO_STREAM& stream) {
  // Chosen before writing because the count stands in front of the records. A sound that does not
  // play, or has no identifier to be found by on restore, is left out.
  std::vector<const RUNNING_SOUND*> saved;
  for (const auto& record : SoundState().running)
    if (record->sound->IsPlaying() && record->sound->GetGuid().IsSet()) saved.push_back(record.get());
  stream.PutInt(static_cast<int32_t>(saved.size()));
  for (const RUNNING_SOUND* record : saved) {
    SCRIPT_SOUND* sound = record->sound;
    const COM_HANDLE* data = sound->GetSoundDataReference().IsNull() ? nullptr : sound->GetSoundDataReference().GetHandle();
    // A bound reference names the data in use; without one the id stored with the sound is
    // written.
    const bool bound = COM_HANDLE::IsHandleAddress(data);
    sound->GetGuid().Write(stream);
    stream.PutInt(sound->GetLevel());
    stream.PutInt(sound->GetLoopCount());
    stream.PutInt(bound ? data->GetClassId() : sound->GetSoundDataId().GetClassId());
    stream.PutInt(bound ? data->GetObjectId() : sound->GetSoundDataId().GetObjectId());
    stream.PutInt(record->fadeStart);
    stream.PutInt(record->fadeTarget);
    stream.PutInt(record->fadeTime);
    stream.PutFloat(record->fadeElapsed);
  }
}

void RestoreMovieSounds(KCORE::IO_STREAM& stream) {
  if (int64_t(stream.GetSize()) - stream.GetPos() < 4) return;
  int32_t count = 0;
  stream.GetInt(count);
  for (int32_t n = 0; n < count; ++n) {
    // A record has 16 + 28 + 4 = 48 bytes. The room is checked before the first read, so a cut
    // record restores nothing, while those before it stay restored.
    if (int64_t(stream.GetSize()) - stream.GetPos() < kSavedSoundBytes) {
      LogWarning("RestoreMovieSounds : the saved sounds end after %d of %d records", n, count);
      return;
    }
    GUID identifier;
    identifier.Clear();
    identifier.Read(stream);
    int32_t level = 0, loops = 0, classId = 0, objectId = 0, fadeStart = 0, fadeTarget = 0, fadeTime = 0;
    float fadeElapsed = -1.0f;
    stream.GetInt(level);
    stream.GetInt(loops);
    stream.GetInt(classId);
    stream.GetInt(objectId);
    stream.GetInt(fadeStart);
    stream.GetInt(fadeTarget);
    stream.GetInt(fadeTime);
    stream.GetFloat(fadeElapsed);
    (void)fadeStart;
    SCRIPT_SOUND* sound = FindSoundWithGuid(identifier);
    // The record's fields have been read by now, so skipping it leaves the stream at the next one.
    if (sound == nullptr) continue;
    if (classId != KSERV::SOUND_DATA::CLASS_ID || objectId == 0) {
      LogWarning("RestoreMovieSounds : saved sound %s names %d_%d, which is no sound data; it is not restarted",
                 identifier.ToString().GetBuffer(), classId, objectId);
      continue;
    }
    COM_INSTANCE data;
    if (!data.SetFromID(classId, objectId)) continue;
    if (auto* loaded = KCOM::OfClass<KSERV::SOUND_DATA>(data.GetCommunicator(0))) loaded->Preload(0, 1, 1);
    sound->SetSoundDataId(classId, objectId);
    sound->SetSoundData(data);
    sound->SetLoopCount(loops);
    sound->SetLevel(level);
    // Negative, or not a number: no fade was running when the state was saved.
    if (!(fadeElapsed >= 0.0f)) {
      sound->Play();
      continue;
    }
    // The fade goes on from the saved level over the time that was left.
    const int32_t leftMs = TruncSound(static_cast<double>(fadeTime) - fadeElapsed);
    sound->PlayWithFade(sound->GetFlag(), loops, leftMs, level, fadeTarget, 0);
    StartSoundFade(sound, leftMs, fadeTarget, true);
  }
}

void DumpMovieSounds(const char* prefix, VYN_STRING& text) {
  if (prefix == nullptr) prefix = "";
  MOVIE_SOUND_STATE& state = SoundState();
  VYN_STRING heading;
  heading.Format(" -> Mapped sounds (%i) :\n", static_cast<int32_t>(state.running.size()));
  text += prefix;
  text += heading;
  for (const auto& record : state.running) AppendDumpLine(prefix, text, record->sound);
  heading.Format(" -> 3D sounds (%i) :\n", static_cast<int32_t>(state.mapped.size()));
  text += prefix;
  text += heading;
  // A mapped sound that is no longer loaded comes as null, and its line then reads as stopped with
  // level 0 and loop count 0.
  for (const auto& record : state.mapped) AppendDumpLine(prefix, text, LoadedSound(record->sound));
}

void InstallMovieSounds() { MOVIE_SOUND_LISTS::Install(&s_movieSoundListLink); }

}  // namespace VYN::SINT
