/*
 * Runs one timed step of a movie, which pairs an entity with an action and keeps a start time and
 * a started byte. Calls resolve the two references through GetPlayable and GetActionObject, then
 * hand the entity to the action's own methods. Both resolvers keep what they found until the
 * instance epoch moves, so code that changes a reference also calls ForgetHandles, and code that
 * changes the start or the started byte calls WriteCue. Start and Stop also put the entity into
 * the scene and take it out, guided by the mark PrepareEntity sets before playback.
 */
#include "GameLayer/Sources/Movie/MovieEvent.h"

#include <algorithm>

#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Movie/ActionAbc.h"
#include "GameLayer/Sources/Movie/CurrentMovieWorld.h"
#include "GameLayer/Sources/Movie/MoviePlayActions.h"
#include "GameLayer/Sources/Movie/MoviePlayableAbc.h"
#include "GameLayer/Sources/Movie/PlaySoundAction.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/World/World.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"
#include "KernelCom/Sources/ComBasis/PackedReference.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::SINT {

namespace {

// The father of the camera's scene-graph node (the camera loaded on
// demand); null without one.
M3D::NODE* CameraFather(const COM_INSTANCE& camera) {
  COM_HANDLE* handle = camera.GetHandle();
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  auto* playable = KCOM::OfClass<MOVIE_PLAYABLE_ABC>(handle->GetCommunicator(0));
  M3D::NODE* node = playable != nullptr ? playable->GetNode() : nullptr;
  return node != nullptr ? node->GetFatherNode() : nullptr;
}

// The object an event found for a known handle, while no handle's instance
// or loaded flag changed since it was found (the instance epoch then, plus
// one: 0 is none); null otherwise.
template <typename T>
T* KeptEventObject(const COM_HANDLE* handle, const COM_HANDLE* known, T* object, uint64_t epoch) {
  // Found at epoch 41, an object is stored with 42 and matches while the epoch stays 41; once it
  // moves to 42 the test asks for 43 and misses. A stored 0 thus means nothing is kept.
  return handle != nullptr && handle == known && epoch == COM_HANDLE::GetInstanceEpoch() + 1 ? object : nullptr;
}

}  // namespace

MOVIE_EVENT::MOVIE_EVENT() = default;

MOVIE_EVENT::MOVIE_EVENT(const COM_INSTANCE& entity, const COM_INSTANCE& action, float startMs)
    : m_entity(entity), m_action(action), m_start(startMs) {}

// Memberwise, so the found handles come along with the references they belong to; assignment drops
// them instead.
MOVIE_EVENT::MOVIE_EVENT(const MOVIE_EVENT& other) = default;

MOVIE_EVENT& MOVIE_EVENT::operator=(const MOVIE_EVENT& other) {
  if (this == &other) return *this;
  m_entity = other.m_entity;
  m_action = other.m_action;
  // What was found so far belongs to the references just replaced.
  ForgetHandles();
  m_start = other.m_start;
  m_started = other.m_started;
  WriteCue();
  return *this;
}

MOVIE_EVENT::~MOVIE_EVENT() = default;

// Gives the reference's handle, or null when it holds none. The address test is skipped for a
// handle that passed it before, and known changes only when a different handle passes, so a caller
// can compare known before and after to notice the change.
COM_HANDLE* MOVIE_EVENT::LiveHandle(const COM_INSTANCE& reference, const COM_HANDLE*& known) {
  COM_HANDLE* handle = reference.GetHandle();
  if (handle == nullptr || handle == known) return handle;
  if (!COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  known = handle;
  return handle;
}

// known has three states: negative for not asked yet, 0 for no, 1 for yes. The class is tested
// once, and the answer stands until the caller sets known back to -1 for another handle.
bool MOVIE_EVENT::IsKnownOfClass(KCOM::COMMUNICATOR* object, int32_t classId, int8_t& known) {
  if (known < 0) known = KCOM::IsOfClass(object, classId) ? 1 : 0;
  return known != 0;
}

MOVIE_PLAYABLE_ABC* MOVIE_EVENT::GetPlayable() const {
  if (MOVIE_PLAYABLE_ABC* kept = KeptEventObject(m_entity.GetHandle(), m_entityHandle, m_playable, m_playableEpoch))
    return kept;
  // LiveHandle overwrites m_entityHandle, so the old value is needed to see whether the handle
  // changed.
  const COM_HANDLE* before = m_entityHandle;
  COM_HANDLE* handle = LiveHandle(m_entity, m_entityHandle);
  // Cleared before the early returns, so that a failed lookup leaves no stale object to be kept.
  m_playableEpoch = 0;
  if (handle == nullptr) return nullptr;
  if (handle != before) m_entityIsPlayable = -1;
  KCOM::COMMUNICATOR* object = handle->GetCommunicator(0);
  if (object == nullptr || !IsKnownOfClass(object, MOVIE_PLAYABLE_ABC::CLASS_ID, m_entityIsPlayable)) return nullptr;
  m_playable = static_cast<MOVIE_PLAYABLE_ABC*>(object);
  // The epoch is read after GetCommunicator, since a load there moves it. An object whose handle
  // is not flagged loaded is still returned, but looked up again next time.
  if (handle->IsLoaded()) m_playableEpoch = COM_HANDLE::GetInstanceEpoch() + 1;
  return m_playable;
}

// Follows the same steps as GetPlayable, with the action's own handle, class answer and epoch.
ACTION_ABC* MOVIE_EVENT::GetActionObject() const {
  if (ACTION_ABC* kept = KeptEventObject(m_action.GetHandle(), m_actionHandle, m_actionObject, m_actionEpoch))
    return kept;
  const COM_HANDLE* before = m_actionHandle;
  COM_HANDLE* handle = LiveHandle(m_action, m_actionHandle);
  m_actionEpoch = 0;
  if (handle == nullptr) return nullptr;
  if (handle != before) m_actionIsAction = -1;
  KCOM::COMMUNICATOR* object = handle->GetCommunicator(0);
  if (object == nullptr || !IsKnownOfClass(object, ACTION_ABC::CLASS_ID, m_actionIsAction)) return nullptr;
  m_actionObject = static_cast<ACTION_ABC*>(object);
  if (handle->IsLoaded()) m_actionEpoch = COM_HANDLE::GetInstanceEpoch() + 1;
  return m_actionObject;
}

// Judges by the class descriptor and requests no instance, unlike GetActionObject. Without a
// handle or descriptor the answer is PRELOAD_NONE and the stored kind and handle stay as they
// were.
MOVIE_EVENT::PRELOAD_KIND MOVIE_EVENT::TellPreloadKind() const {
  const COM_HANDLE* handle = LiveHandle(m_action, m_actionHandle);
  if (handle == nullptr) return PRELOAD_NONE;
  const KCOM::CLASS_DESCRIPTOR* descriptor = handle->GetClassDescriptor();
  if (descriptor == nullptr) return PRELOAD_NONE;
  // Sound is tested first, so it wins for a class that is a kind of both.
  m_preloadKind = descriptor->IsKindOf(PLAY_SOUND_ACTION::CLASS_ID)    ? PRELOAD_SOUND
                  : descriptor->IsKindOf(PLAY_DIALOG_ACTION::CLASS_ID) ? PRELOAD_DIALOG
                                                                       : PRELOAD_NONE;
  m_preloadHandle = handle;
  return m_preloadKind;
}

bool MOVIE_EVENT::IsEntityLoaded() const {
  // A playable kept is one of a handle still loaded.
  if (KeptEventObject(m_entity.GetHandle(), m_entityHandle, m_playable, m_playableEpoch) != nullptr) return true;
  // Looks at the loaded flag without GetCommunicator, so asking never brings the entity in.
  const COM_HANDLE* handle = LiveHandle(m_entity, m_entityHandle);
  return handle != nullptr && handle->IsLoaded();
}

// Without an action object the duration is 0, and the event ends where it starts.
float MOVIE_EVENT::GetDuration() const {
  ACTION_ABC* action = GetActionObject();
  return action != nullptr ? action->GetDuration(GetPlayable()) : 0.0f;
}

float MOVIE_EVENT::GetEndTime() const { return m_start + GetDuration(); }

// Without a playable nothing happens and the event stays unstarted. Otherwise it counts as started
// even if it has no action or its action is already over, so the movie's pass does not find it due
// again.
void MOVIE_EVENT::Start(const COM_INSTANCE& camera, const COM_INSTANCE& viewport, float startPosition,
                        const COM_INSTANCE& dialogContext, bool attach) {
  MOVIE_PLAYABLE_ABC* entity = GetPlayable();
  if (entity == nullptr) return;
  m_started = 1;
  WriteCue();
  AttachEntityToSG(CameraFather(camera), attach);
  ACTION_ABC* action = GetActionObject();
  if (action == nullptr) return;
  // With a start of 1000 and a position of 1250 the action begins 250 in; if it lasts only 200 it
  // is not started at all. A position before the start gives offset 0.
  const float offset = std::max(0.0f, startPosition - m_start);
  if (startPosition < m_start + action->GetDuration(entity))
    action->Start(entity, camera, viewport, offset, dialogContext);
}

// An entity that is not loaded is not brought in just to be stopped, and the started byte then
// keeps its value.
void MOVIE_EVENT::Stop(bool detach) {
  if (!IsEntityLoaded()) return;
  MOVIE_PLAYABLE_ABC* entity = GetPlayable();
  if (ACTION_ABC* action = GetActionObject()) action->Stop(entity);
  // Must come before the started byte is cleared: DetachEntityFromSG does nothing for an event
  // that is not started, and the entity would stay in the scene.
  DetachEntityFromSG(detach);
  m_started = 0;
  WriteCue();
}

void MOVIE_EVENT::Revert() {
  if (!IsEntityLoaded()) return;
  if (ACTION_ABC* action = GetActionObject()) action->Revert(GetPlayable());
}

// Resolves the entity through GetPlayable, which may load it, whereas Stop and Revert first check
// that it is loaded.
void MOVIE_EVENT::Pause() {
  MOVIE_PLAYABLE_ABC* entity = GetPlayable();
  if (entity == nullptr) return;
  if (ACTION_ABC* action = GetActionObject()) action->Pause(entity);
}

void MOVIE_EVENT::Resume() {
  MOVIE_PLAYABLE_ABC* entity = GetPlayable();
  if (entity == nullptr) return;
  if (ACTION_ABC* action = GetActionObject()) action->Resume(entity);
}

// Requests the entity and prepares the action independently. The result comes from the action
// alone and says nothing about the entity.
bool MOVIE_EVENT::Prepare(int32_t priority, const VYN_STRING& textLanguage, const VYN_STRING& voiceLanguage,
                          const COM_INSTANCE& dialogContext, int32_t flag) {
  // GetPlayable is avoided here because it asks with priority 0 and would load at once, whatever
  // priority was given.
  COM_HANDLE* handle = m_entity.GetHandle();
  if (handle != nullptr && COM_HANDLE::IsHandleAddress(handle)) {
    // The request: loads at once for priority 0, queues a read otherwise.
    handle->GetCommunicator(priority);
    // After a queued read the instance may not be there yet; its resources are then left for a
    // later call.
    if (handle->IsLoaded())
      if (auto* entity = KCOM::OfClass<MOVIE_PLAYABLE_ABC>(handle->GetInstance())) entity->MovieLoadResources(priority);
  }
  ACTION_ABC* action = GetActionObject();
  return action != nullptr && action->Prepare(priority, textLanguage, voiceLanguage, dialogContext, flag);
}

void MOVIE_EVENT::ReleasePrepared(const VYN_STRING& textLanguage, const VYN_STRING& voiceLanguage,
                                  const COM_INSTANCE& dialogContext) {
  if (ACTION_ABC* action = GetActionObject()) action->ReleasePrepared(textLanguage, voiceLanguage, dialogContext);
}

// Can be polled without forcing the entity in: the loaded check comes before GetPlayable. An event
// without an action object is ready as soon as its entity and the entity's resources are.
bool MOVIE_EVENT::IsReady(const VYN_STRING& textLanguage, const VYN_STRING& voiceLanguage) const {
  if (!IsEntityLoaded()) return false;
  MOVIE_PLAYABLE_ABC* entity = GetPlayable();
  if (entity == nullptr || !entity->AreMovieResourcesLoaded()) return false;
  ACTION_ABC* action = GetActionObject();
  return action == nullptr || action->IsReady(textLanguage, voiceLanguage, COM_INSTANCE());
}

// An event without an action object counts as finished, so nothing waits for it.
bool MOVIE_EVENT::IsFinished() const {
  ACTION_ABC* action = GetActionObject();
  return action == nullptr || action->IsFinished(GetPlayable());
}

void MOVIE_EVENT::OnMovieUnload() {
  if (ACTION_ABC* action = GetActionObject()) action->OnMovieUnload();
}

void MOVIE_EVENT::PrepareEntity(bool flag) {
  if (m_entity.IsNull()) return;
  MOVIE_PLAYABLE_ABC* entity = GetPlayable();
  if (entity == nullptr) return;
  entity->MovieActivate();
  // Marks a databank entity that already has a parent node. Attaching and detaching both skip
  // marked entities, so the movie does not remove what it did not add. This has to run before
  // Start, since an entity the movie attached would have a parent too.
  if (flag)
    entity->SetInSceneBeforeMovie((entity->IsFromDatabank() || entity->IsNodeFromDatabank()) &&
                                  entity->HasParentNode());
}

void MOVIE_EVENT::AttachEntityToSG(M3D::NODE* father, bool attach) {
  // A null father ends the call even when a current world exists, although the world path does not
  // use it.
  if (!attach || father == nullptr) return;
  MOVIE_PLAYABLE_ABC* entity = GetPlayable();
  if (entity == nullptr || !entity->HasNode() || entity->IsInSceneBeforeMovie()) return;
  // The script entity is told before it is added to the world or the father node.
  if (entity->IsScriptEntity())
    if (auto* scriptEntity = KCOM::OfClass<SCRIPT_ENTITY_ABC>(entity)) scriptEntity->OnEnterWorld();
  if (WORLD* world = GetCurrentMovieWorld()) {
    world->AddEntity(m_entity);
    return;
  }
  LogWarning("MOVIE_EVENT::AttachEntityToSG() no SG Node !!");
  M3D::NODE* node = entity->GetNode();
  if (node != nullptr) father->AttachChild(COM_INSTANCE(node), true);
}

void MOVIE_EVENT::DetachEntityFromSG(bool detach) {
  if (!IsEntityLoaded() || !detach) return;
  MOVIE_PLAYABLE_ABC* entity = GetPlayable();
  // The same conditions as on attaching, plus the started byte, so an event that never started
  // takes nothing out.
  if (entity == nullptr || !entity->HasNode() || entity->IsInSceneBeforeMovie() || m_started == 0) return;
  M3D::NODE* node = entity->GetNode();
  if (node == nullptr) return;
  if (WORLD* world = GetCurrentMovieWorld()) {
    world->RemoveEntity(m_entity);
    return;
  }
  LogWarning("MOVIE_EVENT::DetachEntityFromSG() no SG Node !!");
  node->DetachFromFather();
}

// The entity becomes a child of the movie only when it is a databank object; the action adds its
// own dependencies in either case.
void MOVIE_EVENT::AddDependencies(KCOM::COMMUNICATOR_CONTAINER* movie) {
  if (movie == nullptr) return;
  COM_HANDLE* handle = m_entity.GetHandle();
  if (handle != nullptr && COM_HANDLE::IsHandleAddress(handle) && handle->IsDatabankObject())
    movie->AddChild(handle, true);
  if (ACTION_ABC* action = GetActionObject()) action->AddDependencies(movie);
}

void MOVIE_EVENT::InstanciateReferences() {
  InstanciateIfPacked(m_entity);
  InstanciateIfPacked(m_action);
  // Unpacking can change what the references hold, so earlier finds no longer apply.
  ForgetHandles();
}

void MOVIE_EVENT::ReleaseReferences() {
  m_entity.Clear();
  m_action.Clear();
  ForgetHandles();
}

// Stores the two references, the start and the started byte; found objects and their epochs are
// run-time state and stay out of the image.
void MOVIE_EVENT::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<MOVIE_EVENT>;
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<MOVIE_EVENT, &MOVIE_EVENT::m_entity>(ENTITY_OFFSET));
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<MOVIE_EVENT, &MOVIE_EVENT::m_action>(ACTION_OFFSET));
  layout.AddField(FIELDS::Value<&MOVIE_EVENT::m_start>(START_OFFSET));
  layout.AddField(FIELDS::Value<&MOVIE_EVENT::m_started>(STARTED_OFFSET));
}

const KCORE::IMAGE_LAYOUT& MOVIE_EVENT::ImageLayout() {
  // Built on the first call and shared by later ones.
  static const KCORE::IMAGE_LAYOUT layout = [] {
    KCORE::IMAGE_LAYOUT l(0, IMAGE_SIZE, "MOVIE_EVENT");
    BuildImageLayout(l);
    return l;
  }();
  return layout;
}

}  // namespace VYN::SINT
