// The movie as data: registration, records, key map, durations, copies,
// hand-over, chunks, load and unload, stored image.
#include "GameLayer/Sources/Movie/Movie.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "GameLayer/Sources/Motion/MotionBlendImage.h"
#include "GameLayer/Sources/Movie/ActionAbc.h"
#include "GameLayer/Sources/Movie/FxAbc.h"
#include "GameLayer/Sources/Movie/MovieEvent.h"
#include "GameLayer/Sources/Movie/MovieFx.h"
#include "GameLayer/Sources/Movie/MoviePlayableAbc.h"
#include "GameLayer/Sources/Movie/MovieTop.h"
#include "GameLayer/Sources/Movie/RunningMovies.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/ScriptObject/ScriptObject.h"
#include "GameLayer/Sources/Character/Character.h"
#include "3DEngine/Sources/Display/Viewport.h"
#include "GameLayer/Sources/Viewport/ScriptViewport.h"
#include "KernelCom/Sources/ComBasis/CallHold.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/PackedReference.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBank.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/Localization/LanguageCodes.h"

namespace VYN::SINT {

void InitMovieClass(KCOM::CLASS_DESCRIPTOR* descriptor);

namespace {

// Built on the container descriptor, since a movie is a COMMUNICATOR_CONTAINER. Its address also
// marks a plain movie: TransferStateTo compares against it to see whether a script class is bound.
KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_movieDescriptor(VYN_STRING(""), MOVIE::CLASS_ID, nullptr,
                                                          static_cast<int32_t>(sizeof(MOVIE)), &InitMovieClass,
                                                          VYN_STRING(""), KCOM::GetCommunicatorContainerDescriptor());

const KCORE::REGISTERED_IMAGE_LAYOUT s_movieImage(KCORE::IMAGE_FAMILY_CLASS, MOVIE::CLASS_ID, MOVIE::IMAGE_SIZE,
                                                  "MOVIE", &MOVIE::BuildImageLayout);

// How deep embedded objects of movie chunks nest (an embedded entity may hold
// a movie of its own); deeper data is passed over.
constexpr int32_t MAX_MOVIE_EMBED_DEPTH = 8;
// One counter for all movies rather than one per movie, because nested data belongs to a different
// MOVIE object at each level. ReadMovieEmbedded raises it only while an embedded object reads its
// chunks.
int32_t s_movieEmbedDepth = 0;

// The readers get an untyped pointer that stands for the COMMUNICATOR base, hence the two casts.
// Null is not tested, so callers must pass a live movie.
MOVIE* MovieOf(void* instance) {
  return static_cast<MOVIE*>(static_cast<KCOM::COMMUNICATOR*>(instance));
}

int32_t MovieBytesLeft(KCORE::IO_STREAM& stream) { return int32_t(stream.GetSize()) - stream.GetPos(); }




MOVIE_PLAYABLE_ABC* MoviePlayableOf(const COM_INSTANCE& reference) {
  // Gives null for an empty reference, for one whose handle address is not a handle, and for an
  // object of another class, so callers need a single test.
  COM_HANDLE* handle = reference.GetHandle();
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  return KCOM::OfClass<MOVIE_PLAYABLE_ABC>(handle->GetCommunicator(0));
}

// An embedded object: int class id, int size, size bytes of its chunks. A
// class outside the family, or one that makes no object, is passed over
// (warned); a size beyond the chunk stops the reading (false).
bool ReadMovieEmbedded(KCORE::IO_STREAM& stream, int32_t family, const char* what, const char* tag, int32_t movieId,
                       COM_INSTANCE& made) {
  // Cleared first because the result has two parts: true with an empty reference means this item
  // was passed over and the next can be read, while false means the stream position can no longer
  // be relied on.
  made.Clear();
  if (MovieBytesLeft(stream) < 8) {
    LogWarning("MOVIE %d : \"%s\" %s cut short; the rest of the chunk is not read", movieId, tag, what);
    return false;
  }
  int32_t classId = 0;
  int32_t size = 0;
  stream.GetInt(classId);
  stream.GetInt(size);
  // Checked before the size is used for the buffer or for seeking: a negative size would turn into
  // a huge allocation, and one past the end would leave no known start for the next item.
  if (size < 0 || size > MovieBytesLeft(stream)) {
    LogWarning("MOVIE %d : \"%s\" %s of class %d claims %d bytes where %d are left; the rest of the chunk is not "
               "read",
               movieId, tag, what, classId, size, MovieBytesLeft(stream));
    return false;
  }
  KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = KCOM::FindCommunicatorDescriptor(classId);
  // The family test keeps an action out of an entity slot and the like. An abstract class is
  // refused too, as its descriptor constructs nothing.
  if (descriptor == nullptr || !descriptor->IsKindOf(family) || descriptor->IsAbstract()) {
    LogWarning("MOVIE %d : \"%s\" %s names class %d, which is no class of family %d; its %d bytes are passed over",
               movieId, tag, what, classId, family, size);
    stream.SeekForward(size);
    return true;
  }
  // The outermost embedded object is read at depth 0 and raises the counter to 1 for its contents.
  // Objects at depths 0 to 7 are made; one met at depth 8 is skipped by its size, which bounds the
  // recursion.
  if (s_movieEmbedDepth >= MAX_MOVIE_EMBED_DEPTH) {
    LogWarning("MOVIE %d : \"%s\" %s lies %d objects deep; its %d bytes are passed over", movieId, tag, what,
               s_movieEmbedDepth, size);
    stream.SeekForward(size);
    return true;
  }
  COM_HANDLE* handle = descriptor->CreateInstance();
  if (handle == nullptr) {
    LogWarning("MOVIE %d : \"%s\" %s of class %d could not be made; its %d bytes are passed over", movieId, tag,
               what, classId, size);
    stream.SeekForward(size);
    return true;
  }
  // The reference takes the new object before its chunks are read, so it is held while its readers
  // run.
  made.SetHandle(handle);
  // The item's bytes are copied out first. The outer stream thereby moves by exactly the stated
  // size, however much the object's own readers consume, and those readers cannot run into the
  // next item.
  std::vector<uint8_t> data(static_cast<size_t>(size));
  if (size > 0) stream.GetBytes(data.data(), size);
  ++s_movieEmbedDepth;
  handle->ReadChunksReportMissing(data.empty() ? nullptr : data.data(), size);
  --s_movieEmbedDepth;
  return true;
}

// Restores flag bit 3 when a reader leaves, however it leaves.
class MOVIE_DURATION_PAUSE {
 public:
  // Appending with the flag on asks each action for its length, which loads it. With the flag off,
  // a chunk of events can be read without that. The destructor turns the flag on whatever it was
  // before.
  explicit MOVIE_DURATION_PAUSE(MOVIE& movie) : m_movie(movie) { m_movie.SetKeepDuration(false); }
  ~MOVIE_DURATION_PAUSE() { m_movie.SetKeepDuration(true); }
  // Not copyable, because a copy's destructor would turn the flag on while the reader is still
  // appending.
  MOVIE_DURATION_PAUSE(const MOVIE_DURATION_PAUSE&) = delete;
  MOVIE_DURATION_PAUSE& operator=(const MOVIE_DURATION_PAUSE&) = delete;

 private:
  MOVIE& m_movie;
};

// A count read from the chunk, checked against the bytes left for items of
// at least minItem bytes; -1 (warned) when it cannot be.
int32_t ReadMovieCount(KCORE::IO_STREAM* stream, int32_t minItem, const char* tag, int32_t version, int32_t movieId) {
  if (stream == nullptr) return -1;
  if (MovieBytesLeft(*stream) < 4) {
    LogWarning("MOVIE %d : \"%s\" version %d chunk cut short; nothing read", movieId, tag, version);
    return -1;
  }
  int32_t count = 0;
  stream->GetInt(count);
  // Dividing the bytes left avoids the overflow that count times minItem could give. With 40 bytes
  // left and items of at least 12, a count of 3 passes and 4 is refused. A count of 0 is valid
  // even with nothing left.
  if (count < 0 || (count > 0 && count > MovieBytesLeft(*stream) / minItem)) {
    LogWarning("MOVIE %d : \"%s\" version %d count %d does not fit the chunk; nothing read", movieId, tag, version,
               count);
    return -1;
  }
  return count;
}

// Each record bound to the cue of its place, the cues as many as the
// records.
template <typename RECORD>
void BindCues(const std::vector<std::unique_ptr<RECORD>>& records, MOVIE_CUES& cues) {
  // The slots are made before any record is bound, as each binding names a slot by index. Called
  // again after a removal, it closes the gap the removed record left.
  cues.Resize(records.size());
  for (size_t i = 0; i < records.size(); ++i) records[i]->BindCue(&cues, static_cast<uint32_t>(i));
}

// The record owned at an index, null outside the list.
template <typename RECORD>
RECORD* OwnedAt(const std::vector<std::unique_ptr<RECORD>>& records, int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < records.size() ? records[static_cast<size_t>(index)].get()
                                                                     : nullptr;
}

// Takes the record out of the list and hands it back; null when the list
// does not hold it.
template <typename RECORD>
std::unique_ptr<RECORD> TakeOwned(std::vector<std::unique_ptr<RECORD>>& records, const RECORD* record) {
  // Compares addresses, not contents, so a copy of a record is not found in the list.
  auto found = std::find_if(records.begin(), records.end(),
                            [record](const std::unique_ptr<RECORD>& owned) { return owned.get() == record; });
  if (found == records.end()) return nullptr;
  // Ownership moves out before the erase; erasing first would destroy the record the caller is to
  // receive.
  std::unique_ptr<RECORD> taken = std::move(*found);
  records.erase(found);
  return taken;
}

}  // namespace

// ---------------------------------------------------------------- records' layouts

const KCORE::IMAGE_LAYOUT& MOVIE_ENTITY_TRACK::GetImageLayout() {
  // Built once, on the first call, and shared afterwards; the offsets are those of the stored
  // 32-bit record, not of the live struct.
  static const KCORE::IMAGE_LAYOUT layout = [] {
    KCORE::IMAGE_LAYOUT built(0, IMAGE_SIZE, "MOVIE_ENTITY_TRACK");
    using FIELDS = KCORE::IMAGE_FIELDS<MOVIE_ENTITY_TRACK>;
    built.AddField(
        KCOM::DATA_BANK_IMAGE::ReferenceField<MOVIE_ENTITY_TRACK, &MOVIE_ENTITY_TRACK::entity>(ENTITY_OFFSET));
    built.AddField(FIELDS::Value<&MOVIE_ENTITY_TRACK::key>(KEY_OFFSET));
    built.AddField(FIELDS::Value<&MOVIE_ENTITY_TRACK::savedCollision>(SAVED_COLLISION_OFFSET));
    return built;
  }();
  return layout;
}

const KCORE::IMAGE_LAYOUT& MOVIE_KEY_PAIR::GetImageLayout() {
  static const KCORE::IMAGE_LAYOUT layout = [] {
    KCORE::IMAGE_LAYOUT built(0, IMAGE_SIZE, "MOVIE_KEY_PAIR");
    using FIELDS = KCORE::IMAGE_FIELDS<MOVIE_KEY_PAIR>;
    built.AddField(FIELDS::Value<&MOVIE_KEY_PAIR::from>(FROM_OFFSET));
    built.AddField(FIELDS::Value<&MOVIE_KEY_PAIR::to>(TO_OFFSET));
    return built;
  }();
  return layout;
}

// ---------------------------------------------------------------- construction

MOVIE::MOVIE(COM_HANDLE* handle) : MOVIE(&s_movieDescriptor, handle) {}

// The other constructors end up here. The shared flag m_alive lets a method that holds a copy of
// it learn, after calling out, that the movie was destroyed meanwhile.
MOVIE::MOVIE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR_CONTAINER(descriptor, handle), m_alive(std::make_shared<bool>(true)) {
  m_scriptGuid.Clear();
}

// Builds an empty movie of the same class, without a handle, then fills it by assignment. The copy
// has an m_alive of its own.
MOVIE::MOVIE(const MOVIE& other) : MOVIE(other.GetDescriptor(), nullptr) { *this = other; }

MOVIE& MOVIE::operator=(const MOVIE& other) {
  // Without this test the loops below would append to the very lists they walk.
  if (&other == this) return *this;
  // Tracks, events, effects and tops are added to those already here; nothing is cleared first.
  // Tracks come before events, and a key that already has a track is not added twice.
  for (const auto& track : other.m_tracks) {
    const MOVIE_PLAYABLE_ABC* entity = MoviePlayableOf(track->entity);
    // A playable entity is asked for its present identity; the stored key serves only when the
    // reference leads to no playable object.
    AddEntityTrackWithKey(track->entity, entity != nullptr ? entity->GetMovieIdentity() : track->key);
  }
  // Each record is copied and then appended, so that it is bound to a cue of this movie and not to
  // one of the source.
  for (const auto& event : other.m_events) AppendEvent(std::make_unique<MOVIE_EVENT>(*event));
  for (const auto& effect : other.m_effects) {
    AppendFx(std::make_unique<MOVIE_FX>(*effect));
    if (IsKeepingDuration() && effect->GetEndTime() > m_duration) ComputeDuration();
  }
  for (const auto& top : other.m_tops) {
    m_tops.push_back(std::make_unique<MOVIE_TOP>(*top));
    if (IsKeepingDuration() && top->GetTime() > m_duration) ComputeDuration();
  }
  m_scriptGuid.Assign(other.m_scriptGuid);
  // Set after the appends, which may have recomputed the duration under this movie's own flag; the
  // source's value is the one that stays. The flags follow for the same reason, since the appends
  // consult them.
  m_duration = other.m_duration;
  m_flags = other.m_flags;
  m_endCallback = other.m_endCallback;
  m_endArgument = other.m_endArgument;
  m_dialogContext = other.m_dialogContext;
  m_preloadWindow = other.m_preloadWindow;
  return *this;
}

MOVIE::~MOVIE() {
  // Out of the running list first (nothing reaches it there while it goes).
  // Its script's thread ends; the exit method waits for the scheduler's
  // pass, as no script code runs inside a destructor.
  RemoveRunningMovie(this);
  KillScript();
  Stop();
  // Done while the events still exist, because each one detaches its own entity; ClearRecords
  // below destroys them.
  for (const auto& event : m_events) event->DetachEntityFromSG(UsesMovieWorld());
  ClearRecords();
  m_camera.Clear();
  HideTimecode();
  *m_alive = false;
}

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* MOVIE::GetClassDescriptor() { return &s_movieDescriptor; }

MOVIE* MOVIE::From(const COM_INSTANCE& reference) {
  COM_HANDLE* handle = reference.GetHandle();
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  return KCOM::OfClass<MOVIE>(handle->GetCommunicator(0));
}

void MOVIE::ClearRecords() {
  ClearEvents();
  m_tops.clear();
  ClearEffects();
  m_keyMap.clear();
  m_tracks.clear();
}

// ---------------------------------------------------------------- tracks

int32_t MOVIE::FindEntityTrack(const COM_ID& key) const {
  // A linear search that gives the first match. Keys are unique here as long as tracks are added
  // through AddEntityTrackWithKey.
  for (size_t i = 0; i < m_tracks.size(); ++i)
    if (m_tracks[i]->key == key) return static_cast<int32_t>(i);
  return -1;
}

void MOVIE::AddEntityTrack(const COM_INSTANCE& entity) {
  const MOVIE_PLAYABLE_ABC* playable = MoviePlayableOf(entity);
  if (playable == nullptr) {
    LogWarning("MOVIE %d : a track needs a playable object; none added", LogId());
    return;
  }
  AddEntityTrackWithKey(entity, playable->GetMovieIdentity());
}

void MOVIE::AddEntityTrackWithKey(const COM_INSTANCE& entity, const COM_ID& key) {
  // The key decides, not the entity: a second entity under a key already present is dropped
  // silently, and the first track stays.
  if (FindEntityTrack(key) >= 0) return;
  auto track = std::make_unique<MOVIE_ENTITY_TRACK>();
  track->entity = entity;
  track->key = key;
  m_tracks.push_back(std::move(track));
}

bool MOVIE::RemoveEntityTrack(const COM_INSTANCE& entity) {
  for (auto it = m_tracks.begin(); it != m_tracks.end(); ++it) {
    // Matches by handle, unlike the key search above, and removes one track only. Events that
    // drive the entity keep their own reference and are not touched.
    if ((*it)->entity.GetHandle() == entity.GetHandle()) {
      m_tracks.erase(it);
      return true;
    }
  }
  return false;
}

MOVIE_ENTITY_TRACK* MOVIE::GetEntityTrack(int32_t index) const {
  if (index < 0 || index >= GetEntityTrackCount()) return nullptr;
  return m_tracks[static_cast<size_t>(index)].get();
}

const COM_INSTANCE& MOVIE::GetTrackEntity(int32_t index) const {
  // Gives callers an empty reference to bind to when the index is out of range. A reference to a
  // real track's entity is good only until that track is removed.
  static const COM_INSTANCE s_none;
  const MOVIE_ENTITY_TRACK* track = GetEntityTrack(index);
  return track != nullptr ? track->entity : s_none;
}

bool MOVIE::GetTrackSavedFlag(int32_t index) const {
  const MOVIE_ENTITY_TRACK* track = GetEntityTrack(index);
  return track != nullptr && track->savedCollision != 0;
}

void MOVIE::SetTrackSavedFlag(int32_t index, bool on) {
  if (MOVIE_ENTITY_TRACK* track = GetEntityTrack(index)) track->savedCollision = on ? 1 : 0;
}

// ---------------------------------------------------------------- events, tops, effects

void MOVIE::AddEvent(const COM_INSTANCE& entity, const COM_ID& key, float startMs, const COM_INSTANCE& action) {
  const COM_HANDLE* actionHandle = action.GetHandle();
  // The class is read from the handle, and the address is tested first, so an empty or foreign
  // reference is refused before anything is added.
  const KCOM::CLASS_DESCRIPTOR* actionClass =
      actionHandle != nullptr && COM_HANDLE::IsHandleAddress(actionHandle) ? actionHandle->GetClassDescriptor()
                                                                           : nullptr;
  if (actionClass == nullptr || !actionClass->IsKindOf(ACTION_ABC::CLASS_ID)) {
    LogWarning("MOVIE %d : an event needs an action (class %d); none added", LogId(), ACTION_ABC::CLASS_ID);
    return;
  }
  // Three cases follow: a mapped key drives the mapped track's entity, an unmapped run-time object
  // is copied, and another non-null entity gets a track under the given key. A null entity gets no
  // track, but its event is still appended.
  COM_INSTANCE driven = entity;
  const COM_ID mapped = FindKeyMapping(key);
  const COM_HANDLE* handle = entity.GetHandle();
  // FindKeyMapping answers with an empty id when there is no pair, so a zero class or object id
  // counts as unmapped.
  if (mapped.GetClassId() != 0 && mapped.GetObjectId() != 0) {
    const int32_t index = FindEntityTrack(mapped);
    // If the mapped key has no track, the entity passed in is driven after all.
    if (index >= 0) driven = m_tracks[static_cast<size_t>(index)]->entity;
  } else if (handle != nullptr && COM_HANDLE::IsHandleAddress(handle) && handle->IsDynamicObject()) {
    // A run-time object: the movie drives a private copy of it.
    MOVIE_PLAYABLE_ABC* source = MoviePlayableOf(entity);
    COM_INSTANCE copy;
    MOVIE_PLAYABLE_ABC* made = nullptr;
    // Stays null when the source is not playable, when no object of its class can be made, or when
    // the new object is not playable; in each case nothing has been added to the movie yet.
    if (source != nullptr && copy.CreateNew(handle->GetClassId(), VYN_STRING(""))) made = MoviePlayableOf(copy);
    if (made == nullptr) {
      LogWarning("MOVIE %d : no private copy of object %d of class %d could be made; the event is not added",
                 LogId(), handle->GetObjectId(), handle->GetClassId());
      return;
    }
    // A script entity whose node was made at run time: the copy gets a node
    // of its own, cloned from that one, for the copy to take the source's
    // place in (a copy without a node would play on nothing).
    auto* sourceEntity = KCOM::OfClass<SCRIPT_ENTITY_ABC>(source);
    auto* madeEntity = KCOM::OfClass<SCRIPT_ENTITY_ABC>(made);
    // Only script entities reach the cloning, and only when the copy has no node and the source's
    // node is itself a run-time object.
    if (sourceEntity != nullptr && madeEntity != nullptr && !madeEntity->HasNodeReference()) {
      const COM_HANDLE* node = sourceEntity->GetNodeHandle().GetHandle();
      if (node != nullptr && COM_HANDLE::IsHandleAddress(node) && node->IsDynamicObject())
        madeEntity->CloneNodeOfEntity(entity);
    }
    made->CopyFrom(source);
    // The copy answers under its own key, so that the key map leads to it
    // and not back to the object it was copied from.
    made->ResetMovieIdentity();
    // Comes after the identity reset, because the new identity is both the target of the pair and
    // the key AddEntityTrack stores. A later event with the source's identity as key finds the
    // pair, then the track, and drives the same copy instead of making a second one.
    AddKeyMapping(source->GetMovieIdentity(), made->GetMovieIdentity());
    AddEntityTrack(copy);
    driven = copy;
  } else if (!entity.IsNull()) {
    AddEntityTrackWithKey(entity, key);
  }
  AppendEvent(std::make_unique<MOVIE_EVENT>(driven, action, startMs));
}

void MOVIE::AppendEvent(std::unique_ptr<MOVIE_EVENT> event) {
  // The end asks the action for its length (loading it): only when the
  // duration is kept current.
  const bool later = IsKeepingDuration() && event->GetEndTime() > m_duration;
  // The slot is added first and the event bound to it before it enters the list, while size()
  // still equals its index. With three events present, the new one gets slot 3 and becomes event
  // 3.
  m_eventCues.Append();
  event->BindCue(&m_eventCues, static_cast<uint32_t>(m_events.size()));
  m_events.push_back(std::move(event));
  // The comparison was made earlier, while the pointer still owned the event; the recount waits
  // until now because ComputeDuration walks the list.
  if (later) ComputeDuration();
}

std::unique_ptr<MOVIE_EVENT> MOVIE::RemoveEvent(const MOVIE_EVENT* event) {
  std::unique_ptr<MOVIE_EVENT> removed = TakeOwned(m_events, event);
  if (removed == nullptr) return nullptr;
  // The caller may keep the event longer than the movie, so its link to this movie's cues is cut
  // before it is handed back.
  removed->BindCue(nullptr, 0);
  // Events behind the removed one moved down. Taking event 1 out of four turns 2 and 3 into 1 and
  // 2, and each must name the slot of its new place.
  RebindEventCues();
  // Runs whatever the keep-duration flag says, because the removed event may have been the one
  // that set the end.
  ComputeDuration();
  return removed;
}

void MOVIE::RebindEventCues() { BindCues(m_events, m_eventCues); }

void MOVIE::ClearEvents() {
  // The records go before the cues they are bound to, so no event is left pointing at a slot that
  // is gone.
  m_events.clear();
  m_eventCues.Clear();
}

MOVIE_EVENT* MOVIE::GetEvent(int32_t index) const { return OwnedAt(m_events, index); }

void MOVIE::AddTop(const VYN_STRING& name, float timeMs) {
  const COM_HANDLE* handle = GetHandle();
  // The top records the id of the movie it belongs to; a movie without a handle, such as a fresh
  // copy, gives an empty id.
  m_tops.push_back(std::make_unique<MOVIE_TOP>(name, timeMs, handle != nullptr ? handle->GetComId() : COM_ID()));
  if (IsKeepingDuration() && timeMs > m_duration) ComputeDuration();
}

bool MOVIE::RemoveTop(const MOVIE_TOP* top) {
  // The record taken out is a temporary, so the top is destroyed by this test and the caller's
  // pointer is dead once true is returned.
  if (TakeOwned(m_tops, top) == nullptr) return false;
  ComputeDuration();
  return true;
}

MOVIE_TOP* MOVIE::GetTop(int32_t index) const { return OwnedAt(m_tops, index); }

void MOVIE::AddFx(float startMs, const COM_INSTANCE& effect) {
  if (effect.IsNull()) {
    LogWarning("MOVIE %d : an effect track without effect is not added", LogId());
    return;
  }
  AppendFx(std::make_unique<MOVIE_FX>(effect, startMs));
  if (IsKeepingDuration() && startMs > m_duration) ComputeDuration();
}

void MOVIE::AppendFx(std::unique_ptr<MOVIE_FX> effect) {
  m_effectCues.Append();
  // Same order as for events: slot, binding, list. The duration is not touched here; callers look
  // after it.
  effect->BindCue(&m_effectCues, static_cast<uint32_t>(m_effects.size()));
  m_effects.push_back(std::move(effect));
}

bool MOVIE::RemoveFx(const MOVIE_FX* effect) {
  std::unique_ptr<MOVIE_FX> removed = TakeOwned(m_effects, effect);
  if (removed == nullptr) return false;
  // The link to the cues is cut although the effect track is destroyed on return, so that it does
  // not go while bound to a slot about to be renumbered.
  removed->BindCue(nullptr, 0);
  RebindEffectCues();
  ComputeDuration();
  return true;
}

void MOVIE::RebindEffectCues() { BindCues(m_effects, m_effectCues); }

void MOVIE::ClearEffects() {
  m_effects.clear();
  m_effectCues.Clear();
}

MOVIE_FX* MOVIE::GetFx(int32_t index) const { return OwnedAt(m_effects, index); }

// Duplicates are not looked for. As FindKeyMapping takes the first match, an older pair for the
// same key wins over a later one.
void MOVIE::AddKeyMapping(const COM_ID& from, const COM_ID& to) { m_keyMap.push_back(MOVIE_KEY_PAIR{from, to}); }

COM_ID MOVIE::FindKeyMapping(const COM_ID& key) const {
  for (const MOVIE_KEY_PAIR& pair : m_keyMap)
    if (pair.from == key) return pair.to;
  return COM_ID();
}

bool MOVIE::RemoveKeyMapping(const COM_ID& from, const COM_ID& to) {
  for (auto it = m_keyMap.begin(); it != m_keyMap.end(); ++it) {
    // Both ids must match, so one of several pairs with the same source key can be picked out.
    if (it->from == from && it->to == to) {
      m_keyMap.erase(it);
      return true;
    }
  }
  return false;
}

COM_ID MOVIE::GetKeyMappingFrom(int32_t index) const {
  if (index < 0 || index >= GetKeyMappingCount()) return COM_ID();
  return m_keyMap[static_cast<size_t>(index)].from;
}

COM_ID MOVIE::GetKeyMappingTo(int32_t index) const {
  if (index < 0 || index >= GetKeyMappingCount()) return COM_ID();
  return m_keyMap[static_cast<size_t>(index)].to;
}

float MOVIE::ComputeDuration() {
  // The duration is the latest end of all records, and 0 for an empty movie. Events ending at
  // 4000, an effect at 5500 and a top at 3000 give 5500. A time that is not a number is ignored,
  // since std::max keeps its first argument when the comparison fails.
  float duration = 0.0f;
  for (const auto& event : m_events) duration = std::max(duration, event->GetEndTime());
  for (const auto& effect : m_effects) duration = std::max(duration, effect->GetEndTime());
  for (const auto& top : m_tops) duration = std::max(duration, top->GetTime());
  m_duration = duration;
  return duration;
}

// ---------------------------------------------------------------- hand-over

void MOVIE::TransferStateTo(MOVIE& other) {
  // Hands the playing state to another instance of the same movie so that it can go on from there.
  // The records themselves stay; only their started and fired marks are carried over.
  if (&other == this) return;
  other.m_currentTime = m_currentTime;
  other.m_playedTime = m_playedTime;
  other.m_startPosition = m_startPosition;
  other.m_stopTime = m_stopTime;
  other.m_duration = m_duration;
  other.m_viewport = m_viewport;
  other.m_camera = m_camera;
  other.m_timecodeElement = m_timecodeElement;
  other.m_savedViewportCamera = m_savedViewportCamera;
  other.m_scriptGuid.Assign(m_scriptGuid);
  other.m_scriptThread = m_scriptThread;
  other.m_endCallback = m_endCallback;
  other.m_endArgument = m_endArgument;
  other.m_preloadWindow = m_preloadWindow;
  other.m_flags = m_flags;
  other.m_playStepFrame = m_playStepFrame;
  // Marks are matched by position, so both instances should hold their records in the same order.
  // If the lists differ in length, the surplus records keep the marks they had.
  const size_t events = std::min(m_events.size(), other.m_events.size());
  for (size_t i = 0; i < events; ++i) other.m_events[i]->SetStarted(m_events[i]->IsStarted());
  const size_t tops = std::min(m_tops.size(), other.m_tops.size());
  for (size_t i = 0; i < tops; ++i) other.m_tops[i]->SetFired(m_tops[i]->IsFired());
  const size_t effects = std::min(m_effects.size(), other.m_effects.size());
  for (size_t i = 0; i < effects; ++i) other.m_effects[i]->SetStarted(m_effects[i]->IsStarted());
  // A script class bound to this instance moves to the other one.
  KCOM::CLASS_DESCRIPTOR* descriptor = GetDescriptor();
  // The plain descriptor means no script class is bound. Otherwise the other instance takes the
  // bound one and this movie falls back to the plain one, so that the binding has one holder.
  if (descriptor != nullptr && descriptor != &s_movieDescriptor) {
    other.SetDescriptor(descriptor);
    SetDescriptor(&s_movieDescriptor);
  }
}

// ---------------------------------------------------------------- load and unload

void MOVIE::InstanciateReferences(int32_t value) {
  // The base comes first, then the records, then the movie's own references; the preload at the
  // end uses the events and so needs them resolved.
  COMMUNICATOR_CONTAINER::InstanciateReferences(value);
  for (const auto& track : m_tracks) InstanciateIfPacked(track->entity);
  for (const auto& event : m_events) event->InstanciateReferences();
  for (const auto& effect : m_effects) effect->InstanciateReferences();
  for (const auto& top : m_tops) top->InstanciateReferences();
  InstanciateIfPacked(m_viewport);
  InstanciateIfPacked(m_camera);
  InstanciateIfPacked(m_timecodeElement);
  InstanciateIfPacked(m_savedViewportCamera);
  InstanciateIfPacked(m_dialogContext);
  // A dialogue context that came with the stored data is dropped, so a movie starts without one
  // after loading.
  m_dialogContext.Clear();
  if (!IsPreloadOnLoad()) return;
  KCOM::DATA_BANK* databank = KCOM::DATA_BANK::GetCurrent();
  // Preloading is tied to the current databank's load flag; without a databank, or with the flag
  // off, the references are resolved and nothing more happens.
  if (databank == nullptr || !KCOM::DATA_BANK::GetCurrentLoadFlag(databank)) return;
  // A dialogue automat movie preloads only through the sound-event call; others preload their
  // events in general.
  if (IsDialogAutomatMovie())
    PreloadSoundEvents(1, 0);
  else
    PreloadEvents(1, 0);
}

void MOVIE::PrepareUnload() {
  // Copied to a local because Stop may end in the movie's destruction, and the member would go
  // with it. The local keeps the flag readable, and nothing of the object is touched once it says
  // false.
  const std::shared_ptr<bool> alive = m_alive;
  Stop();
  if (!*alive) return;
  for (const auto& track : m_tracks) {
    COM_HANDLE* handle = track->entity.GetHandle();
    // Only databank objects that are loaded now are unloaded; run-time objects and private copies
    // are left alone.
    if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle) || !handle->IsDatabankObject() ||
        !handle->IsLoaded())
      continue;
    const KCOM::CLASS_DESCRIPTOR* descriptor = handle->GetClassDescriptor();
    // Characters and script objects stay loaded, as do classes derived from them if their
    // descriptors answer to these ids.
    if (descriptor != nullptr &&
        (descriptor->HasClassId(CHARACTER::CLASS_ID) || descriptor->HasClassId(SCRIPT_OBJECT::CLASS_ID)))
      continue;
    handle->Unload();
  }
  // The actions and effects are told while all records still exist; detaching follows, and only
  // then are the lists emptied.
  for (const auto& event : m_events) event->OnMovieUnload();
  for (const auto& effect : m_effects) effect->OnMovieUnload();
  const bool attach = UsesMovieWorld();
  for (const auto& event : m_events) event->DetachEntityFromSG(attach);
  ClearEvents();
  m_tops.clear();
  ClearEffects();
  m_camera.Clear();
  HideTimecode();
  m_keyMap.clear();
  m_tracks.clear();
}

void MOVIE::ReleaseReferences() {
  // The script's end runs its exit method, which may let the movie go.
  const COM_INSTANCE hold = KCOM::HoldAcrossEvents(this);
  bool handedOver = false;
  COM_HANDLE* handle = GetHandle();
  // Only the instance the handle names as its own carries the running state. Any other copy skips
  // this block and just drops its references.
  if (handle != nullptr && handle->GetInstance() == this) {
    // Asked before the removal, which would make the answer false. The successor is listed only if
    // this movie was.
    const bool wasListed = IsRunningMovie(this);
    RemoveRunningMovie(this);
    MOVIE* other = nullptr;
    // Walks the handle's instances and stops at the first other one that is a MOVIE.
    for (KCOM::COMMUNICATOR* copy = handle->GetFirstCopy(); copy != nullptr && other == nullptr;
         copy = copy->GetNextInstance()) {
      if (copy != this) other = KCOM::OfClass<MOVIE>(copy);
    }
    if (other != nullptr) {
      TransferStateTo(*other);
      // Listed after the transfer, so that IsRunning answers for the state just handed over.
      if (wasListed && other->IsRunning()) AddRunningMovie(other);
      handedOver = true;
    } else {
      // With no other copy to go on, the script thread and the timecode end here; after a
      // hand-over both belong to the successor.
      KillScript();
      HideTimecode();
    }
  }
  m_viewport.Clear();
  m_timecodeElement.Clear();
  m_camera.Clear();
  m_savedViewportCamera.Clear();
  m_dialogContext.Clear();
  // The tracks themselves stay with their keys, so copying this movie can still use the stored key
  // although the entity is gone.
  for (const auto& track : m_tracks) track->entity.Clear();
  // After a hand-over the sound preloads are kept, because the other instance still plays from the
  // same movie.
  if (!handedOver) ReleaseSoundPreloads();
  for (const auto& event : m_events) event->ReleaseReferences();
  for (const auto& effect : m_effects) effect->ReleaseReferences();
  COMMUNICATOR_CONTAINER::ReleaseReferences();
}

// ---------------------------------------------------------------- chunks

void MOVIE::ReadEntities(KCORE::IO_STREAM* stream, int32_t version) {
  // Smallest item: a referenced object (byte + class id + object id).
  const int32_t count = ReadMovieCount(stream, version == 1 ? 8 : 9, "MOV_ENT", version, LogId());
  // A refused chunk gives -1, so the loop does not run and a null stream is not used.
  for (int32_t i = 0; i < count; ++i) {
    bool embedded = true;
    if (version > 1) {
      if (MovieBytesLeft(*stream) < 1) break;
      char flag = 0;
      stream->GetChar(flag);
      embedded = flag == 1;
    }
    if (embedded) {
      COM_INSTANCE entity;
      if (!ReadMovieEmbedded(*stream, MOVIE_PLAYABLE_ABC::CLASS_ID, "entity", "MOV_ENT", LogId(), entity)) return;
      if (!entity.IsNull()) AddEntityTrack(entity);
      continue;
    }
    // A referenced entity takes 9 bytes with its flag in version 2, 13 in version 3 with a
    // one-number key, and 17 in version 4 with class and object id.
    const int32_t keyBytes = version == 3 ? 4 : version == 4 ? 8 : 0;
    if (MovieBytesLeft(*stream) < 8 + keyBytes) {
      LogWarning("MOVIE %d : \"MOV_ENT\" version %d entity %d cut short; the rest is not read", LogId(), version, i);
      return;
    }
    int32_t classId = 0;
    int32_t objectId = 0;
    stream->GetInt(classId);
    stream->GetInt(objectId);
    COM_INSTANCE entity;
    entity.SetFromID(classId, objectId);
    // Version 2 stores no key, so the entity must be at hand to supply its identity. Versions 3
    // and 4 add the track under the stored key even when the reference is empty.
    if (version == 2) {
      if (!entity.IsNull()) AddEntityTrack(entity);
      continue;
    }
    COM_ID key;
    if (version == 3) {
      int32_t number = 0;
      stream->GetInt(number);
      // A one-number key gets class -1. ReadEvents builds version 1 keys the same way, which is
      // what makes the two match.
      key = COM_ID(-1, number);
    } else {
      int32_t keyClass = 0;
      int32_t keyObject = 0;
      stream->GetInt(keyClass);
      stream->GetInt(keyObject);
      key = COM_ID(keyClass, keyObject);
    }
    AddEntityTrackWithKey(entity, key);
  }
}

void MOVIE::ReadEvents(KCORE::IO_STREAM* stream, int32_t version) {
  // The head is the start time plus the key: 4 + 4 bytes in version 1, 4 + 8 in version 2. The
  // embedded action adds at least 8 more to the smallest item.
  const int32_t headBytes = version == 1 ? 8 : 12;
  const int32_t count = ReadMovieCount(stream, headBytes + 8, "MOV_EVT", version, LogId());
  {
    // The inner scope ends the pause before the sound delays are assigned below, so that step runs
    // with the duration kept again.
    MOVIE_DURATION_PAUSE pause(*this);
    for (int32_t i = 0; i < count; ++i) {
      if (MovieBytesLeft(*stream) < headBytes) {
        LogWarning("MOVIE %d : \"MOV_EVT\" version %d event %d cut short; the rest is not read", LogId(), version, i);
        break;
      }
      float start = 0.0f;
      stream->GetFloat(start);
      COM_ID key;
      if (version == 1) {
        int32_t number = 0;
        stream->GetInt(number);
        key = COM_ID(-1, number);
      } else {
        int32_t keyClass = 0;
        int32_t keyObject = 0;
        stream->GetInt(keyClass);
        stream->GetInt(keyObject);
        key = COM_ID(keyClass, keyObject);
      }
      COM_INSTANCE action;
      if (!ReadMovieEmbedded(*stream, ACTION_ABC::CLASS_ID, "action", "MOV_EVT", LogId(), action)) break;
      // The action was passed over and its bytes consumed; only this event is lost and the next
      // can be read.
      if (action.IsNull()) continue;
      // An infinite start would give an endless duration, and a start that is not a number would
      // fail every comparison with the movie time.
      if (!std::isfinite(start)) {
        LogWarning("MOVIE %d : \"MOV_EVT\" event %d starts at no number; it is passed over", LogId(), i);
        continue;
      }
      // Keys are looked up among the tracks present now, so the entities must be read before the
      // events.
      const int32_t track = FindEntityTrack(key);
      if (track < 0) {
        LogWarning("MOVIE %d : \"MOV_EVT\" event %d names key (%d, %d), which no entity track has; it is passed "
                   "over",
                   LogId(), i, key.GetClassId(), key.GetObjectId());
        continue;
      }
      AddEvent(m_tracks[static_cast<size_t>(track)]->entity, key, start, action);
    }
  }
  if (version == 2) AssignSoundReleaseDelays();
}

void MOVIE::ReadEntitiesV1(KCORE::IO_STREAM* stream, void* instance) { MovieOf(instance)->ReadEntities(stream, 1); }
void MOVIE::ReadEntitiesV2(KCORE::IO_STREAM* stream, void* instance) { MovieOf(instance)->ReadEntities(stream, 2); }
void MOVIE::ReadEntitiesV3(KCORE::IO_STREAM* stream, void* instance) { MovieOf(instance)->ReadEntities(stream, 3); }
void MOVIE::ReadEntitiesV4(KCORE::IO_STREAM* stream, void* instance) { MovieOf(instance)->ReadEntities(stream, 4); }
void MOVIE::ReadEventsV1(KCORE::IO_STREAM* stream, void* instance) { MovieOf(instance)->ReadEvents(stream, 1); }
void MOVIE::ReadEventsV2(KCORE::IO_STREAM* stream, void* instance) { MovieOf(instance)->ReadEvents(stream, 2); }

void MOVIE::ReadTopsV1(KCORE::IO_STREAM* stream, void* instance) {
  MOVIE* self = MovieOf(instance);
  // The smallest top is an empty name: 4 bytes of length and 4 of time. A name of 5 letters takes
  // 13 bytes.
  const int32_t count = ReadMovieCount(stream, 8, "MOV_TOP", 1, self->LogId());
  MOVIE_DURATION_PAUSE pause(*self);
  for (int32_t i = 0; i < count; ++i) {
    if (MovieBytesLeft(*stream) < 8) break;
    int32_t length = 0;
    stream->GetInt(length);
    // The 4 bytes added are the time behind the name. The length limit is tested first, so the
    // addition cannot overflow.
    if (length < 0 || length > MAX_TEXT_LENGTH || length + 4 > MovieBytesLeft(*stream)) {
      LogWarning("MOVIE %d : \"MOV_TOP\" top %d has a name of %d bytes (at most %d, and within the chunk); the "
                 "rest is not read",
                 self->LogId(), i, length, MAX_TEXT_LENGTH);
      break;
    }
    // One byte more than the name, left zero, because the stored text has no terminator.
    std::vector<char> text(static_cast<size_t>(length) + 1, '\0');
    if (length > 0) stream->GetBytes(text.data(), length);
    float time = 0.0f;
    stream->GetFloat(time);
    self->AddTop(VYN_STRING(text.data()), time);
  }
}

void MOVIE::ReadEffectsV1(KCORE::IO_STREAM* stream, void* instance) {
  MOVIE* self = MovieOf(instance);
  // At least 12 bytes each: the start time, then class id and size of the embedded effect.
  const int32_t count = ReadMovieCount(stream, 12, "MOV_FX", 1, self->LogId());
  MOVIE_DURATION_PAUSE pause(*self);
  for (int32_t i = 0; i < count; ++i) {
    if (MovieBytesLeft(*stream) < 4) break;
    float start = 0.0f;
    stream->GetFloat(start);
    COM_INSTANCE effect;
    if (!ReadMovieEmbedded(*stream, FX_ABC::CLASS_ID, "effect", "MOV_FX", self->LogId(), effect)) break;
    if (!effect.IsNull()) self->AddFx(start, effect);
  }
}

void MOVIE::ReadGuidV1(KCORE::IO_STREAM* stream, void* instance) {
  MOVIE* self = MovieOf(instance);
  if (stream == nullptr) return;
  // Read into a local, so that a short chunk leaves the movie's script GUID as it was.
  GUID guid;
  guid.Clear();
  if (!guid.Read(*stream)) {
    LogWarning("MOVIE %d : \"MOV_GUID\" version 1 chunk cut short; the script GUID is kept", self->LogId());
    return;
  }
  self->m_scriptGuid.Assign(guid);
}

void MOVIE::ReadMiscV1(KCORE::IO_STREAM* stream, void* instance) {
  MOVIE* self = MovieOf(instance);
  if (stream == nullptr || MovieBytesLeft(*stream) < 4) {
    LogWarning("MOVIE %d : \"MOV_MISC\" version 1 chunk cut short; nothing read", self->LogId());
    return;
  }
  // Version 1 holds the window alone; the preload-on-load flag keeps its value. Version 2 adds one
  // byte for it.
  stream->GetFloat(self->m_preloadWindow);
}

void MOVIE::ReadMiscV2(KCORE::IO_STREAM* stream, void* instance) {
  MOVIE* self = MovieOf(instance);
  if (stream == nullptr || MovieBytesLeft(*stream) < 5) {
    LogWarning("MOVIE %d : \"MOV_MISC\" version 2 chunk cut short; nothing read", self->LogId());
    return;
  }
  char preload = 0;
  stream->GetFloat(self->m_preloadWindow);
  stream->GetChar(preload);
  self->SetPreloadOnLoad(preload != 0);
}

// ---------------------------------------------------------------- stored image

namespace {

// Records owned through 4-byte pointers (events, effect tracks), decoded,
// then each bound to a cue of its own.
template <typename RECORD, std::vector<std::unique_ptr<RECORD>> MOVIE::*RECORDS,
          const KCORE::IMAGE_LAYOUT& (*LAYOUT)(), uint32_t OFFSET, void (MOVIE::*REBIND)()>
KCORE::IMAGE_FIELD MovieCuedRecordsField() {
  KCORE::IMAGE_FIELD field = OwnedRecordsField<MOVIE, RECORD, RECORDS, LAYOUT>(OFFSET);
  // The lambda captures nothing, so it builds the plain field again from the template arguments
  // and decodes through that. The rebinding that follows is what gives decoded records their cues,
  // as they do not pass through AppendEvent or AppendFx.
  field.decode = [](void* live, const uint8_t* source, uint32_t width, KCORE::IMAGE_DECODE_CONTEXT* context) {
    OwnedRecordsField<MOVIE, RECORD, RECORDS, LAYOUT>(OFFSET).decode(live, source, width, context);
    (static_cast<MOVIE*>(live)->*REBIND)();
  };
  return field;
}

}  // namespace

void MOVIE::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<MOVIE>;
  using KCOM::DATA_BANK_IMAGE::ReferenceField;
  // The container's fields lie in front of the movie's own, so the base adds them first.
  COMMUNICATOR_CONTAINER::BuildImageLayout(layout);
  layout.AddField(FIELDS::Value<&MOVIE::m_currentTime>(CURRENT_TIME_OFFSET));
  layout.AddField(FIELDS::Value<&MOVIE::m_playedTime>(PLAYED_TIME_OFFSET));
  layout.AddField(FIELDS::Value<&MOVIE::m_startPosition>(START_POSITION_OFFSET));
  layout.AddField(FIELDS::Value<&MOVIE::m_stopTime>(STOP_TIME_OFFSET));
  layout.AddField(OwnedRecordsField<MOVIE, MOVIE_ENTITY_TRACK, &MOVIE::m_tracks, &MOVIE_ENTITY_TRACK::GetImageLayout>(
      TRACKS_OFFSET));
  // Events and effects go through the cue-binding field; tracks and tops have no cues and use the
  // plain one.
  layout.AddField(MovieCuedRecordsField<MOVIE_EVENT, &MOVIE::m_events, &MOVIE_EVENT::ImageLayout, EVENTS_OFFSET,
                                        &MOVIE::RebindEventCues>());
  layout.AddField(FIELDS::Vector<&MOVIE::m_keyMap, &MOVIE_KEY_PAIR::GetImageLayout>(KEY_MAP_OFFSET));
  layout.AddField(OwnedRecordsField<MOVIE, MOVIE_TOP, &MOVIE::m_tops, &MOVIE_TOP::ImageLayout>(TOPS_OFFSET));
  layout.AddField(MovieCuedRecordsField<MOVIE_FX, &MOVIE::m_effects, &MOVIE_FX::ImageLayout, EFFECTS_OFFSET,
                                        &MOVIE::RebindEffectCues>());
  layout.AddField(FIELDS::Value<&MOVIE::m_duration>(DURATION_OFFSET));
  layout.AddField(ReferenceField<MOVIE, &MOVIE::m_viewport>(VIEWPORT_OFFSET));
  layout.AddField(ReferenceField<MOVIE, &MOVIE::m_camera>(CAMERA_OFFSET));
  layout.AddField(ReferenceField<MOVIE, &MOVIE::m_timecodeElement>(TIMECODE_OFFSET));
  layout.AddField(ReferenceField<MOVIE, &MOVIE::m_savedViewportCamera>(SAVED_CAMERA_OFFSET));
  layout.AddField(FIELDS::Value<&MOVIE::m_scriptGuid>(GUID_OFFSET));
  // Only an offset is given here, no member, so m_scriptThread is not tied to the stored value.
  layout.AddField(KCORE::RunIdField(SCRIPT_THREAD_OFFSET));
  layout.AddField(ReferenceField<MOVIE, &MOVIE::m_dialogContext>(DIALOG_CONTEXT_OFFSET));
  // The end callback and its argument (172, 176) are no data: an image
  // leaves them empty.
  layout.AddField(FIELDS::Value<&MOVIE::m_preloadWindow>(PRELOAD_WINDOW_OFFSET));
  layout.AddField(FIELDS::Value<&MOVIE::m_flags>(FLAGS_OFFSET));
}

}  // namespace VYN::SINT
