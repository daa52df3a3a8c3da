/*
 * Drives a set of entity animations, a chain of camera shots and timed sounds, script calls and
 * effects from one progress value running from 0 to 100. Begin places the entities and starts
 * their animations. Update then moves the progress toward a target, poses entities and camera from
 * it, and passes the interval just covered to the tops; Stop or Clear ends the run. Calls made
 * during a walk can change the lists, so m_generation is raised whenever they are emptied or
 * replaced, and the longer walks compare it before going on. Chunk readers and an image layout
 * load the same content from stored data.
 */
#include "GameLayer/Sources/AnimAction/AnimActionUnroller.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/AnimAction/AnimActionShot.h"
#include "GameLayer/Sources/AnimAction/AnimActionTop.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/Motion/Anim.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/ScriptFx/ScriptFxAbc.h"
#include "GameLayer/Sources/ScriptObject/ScriptObject.h"
#include "GameLayer/Sources/Sequence/EntityAnim.h"
#include "GameLayer/Sources/Sequence/JoypadSequenceChunks.h"
#include "GameLayer/Sources/Shot/Shot.h"
#include "GameLayer/Sources/Viewport/ScriptViewport.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Math/Point3D.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::SINT {

namespace {

// Declared ahead because the descriptor below takes this function's address, while the function's
// body refers back to the descriptor.
void InitAnimActionUnrollerClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_animActionUnrollerDescriptor(VYN_STRING(""), ANIM_ACTION_UNROLLER::CLASS_ID, nullptr,
                                                             static_cast<int32_t>(sizeof(ANIM_ACTION_UNROLLER)),
                                                             &InitAnimActionUnrollerClass, VYN_STRING(""), nullptr);

// Turns a member reader into the plain function that a chunk table accepts. READ and V are fixed
// at compile time, so each instantiation carries its own version number. An instance that is not
// an unroller is skipped without reading the stream.
template <void (ANIM_ACTION_UNROLLER::*READ)(KCORE::IO_STREAM&, int32_t), int32_t V>
void ReadUnrollerVersion(KCORE::IO_STREAM* stream, void* instance) {
  if (stream == nullptr || instance == nullptr) return;
  if (auto* unroller = KCOM::OfClass<ANIM_ACTION_UNROLLER>(static_cast<KCOM::COMMUNICATOR*>(instance)))
    (unroller->*READ)(*stream, V);
}

void InitAnimActionUnrollerClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<ANIM_ACTION_UNROLLER, &s_animActionUnrollerDescriptor>(descriptor);
  // The seven ANMUNRL versions share one tag. Script effects and the re-export mark have tags of
  // their own, so ReadChunk never touches m_scriptEffects.
  KCOM::CLASS_REGISTRATION::AddChunkReaders<ANIM_ACTION_UNROLLER>(
      descriptor, "ANMUNRL", std::integer_sequence<int32_t, 1, 2, 3, 4, 5, 6, 7>());
  descriptor->AddChunkReader("ANMNRLFX", 1, &ReadUnrollerVersion<&ANIM_ACTION_UNROLLER::ReadEffectsChunk, 1>);
  descriptor->AddChunkReader("ANMNRLFE", 1, &ReadUnrollerVersion<&ANIM_ACTION_UNROLLER::ReadReexportChunk, 1>);
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_animActionUnrollerImage(KCORE::IMAGE_FAMILY_CLASS,
                                                               ANIM_ACTION_UNROLLER::CLASS_ID,
                                                               ANIM_ACTION_UNROLLER::IMAGE_SIZE,
                                                               "ANIM_ACTION_UNROLLER",
                                                               &ANIM_ACTION_UNROLLER::BuildImageLayout);

// Shared by all unrollers and read only in Begin. At 1 an entity is moved with its node's
// zone-following flag left as it is; at other values the flag is switched off for the move and
// then restored.
int32_t s_addressPlacementMode = 0;

// Decides from the handle and its class descriptor alone, without fetching the object. A null
// reference, an address that is no handle and an unknown class id all give false, so callers can
// test first and convert afterwards.
bool IsUnrollerReferenceOf(const COM_INSTANCE& reference, int32_t classId) {
  const COM_HANDLE* handle = reference.GetHandle();
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return false;
  const KCOM::CLASS_DESCRIPTOR* descriptor = KCOM::FindCommunicatorDescriptor(handle->GetClassId());
  return descriptor != nullptr && descriptor->IsKindOf(classId);
}

// value clamped to [low, high] by comparisons (an infinite bound holds
// nothing back).
float ClampTo(float value, float low, float high) {
  if (value < low) value = low;
  if (value > high) value = high;
  return value;
}

// A NaN fails the first test and infinity the second, so only finite values above zero pass.
// Speeds, smoothing windows and shot lengths are held to this rule.
bool IsPositive(float value) { return value > 0.0f && std::isfinite(value); }

template <typename T>
T* ElementOf(const std::vector<COM_INSTANCE>& list, int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(list.size())) return nullptr;
  return T::From(list[static_cast<size_t>(index)]);
}

// The playing animation of a script animation, when it is an engine ANIM_PC.
bool PlaysAnimPc(const ANIM* anim) {
  return anim != nullptr && IsUnrollerReferenceOf(anim->GetAnimation(), M3D::ANIM_PC::CLASS_ID);
}

}  // namespace

ANIM_ACTION_UNROLLER::ANIM_ACTION_UNROLLER(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR(descriptor, handle) {}

ANIM_ACTION_UNROLLER::~ANIM_ACTION_UNROLLER() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* ANIM_ACTION_UNROLLER::GetClassDescriptor() { return &s_animActionUnrollerDescriptor; }

// The handle address is checked before GetCommunicator is called, and OfClass then gives null for
// an object of another class.
ANIM_ACTION_UNROLLER* ANIM_ACTION_UNROLLER::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<ANIM_ACTION_UNROLLER>(reference.GetCommunicator(0));
}

// Gives a null reference when creation fails, so the caller must test the result before using it.
COM_INSTANCE ANIM_ACTION_UNROLLER::Create() {
  COM_INSTANCE unroller;
  if (!unroller.CreateNewFromDescriptor(&s_animActionUnrollerDescriptor, VYN_STRING(""))) return COM_INSTANCE();
  return unroller;
}

void ANIM_ACTION_UNROLLER::SetAddressPlacementMode(int32_t mode) { s_addressPlacementMode = mode; }

int32_t ANIM_ACTION_UNROLLER::GetAddressPlacementMode() { return s_addressPlacementMode; }

// ---------------------------------------------------------------- communicator

void ANIM_ACTION_UNROLLER::InstanciateReferences(int32_t) {
  // Stored references hold packed ids until this point; the walks over the lists need them
  // resolved into objects.
  for (std::vector<COM_INSTANCE>* list : {&m_entityAnims, &m_shots, &m_sounds, &m_scriptTops, &m_scriptEffects})
    for (COM_INSTANCE& reference : *list) reference.InstanciateFromPackedID();
  m_viewport.InstanciateFromPackedID();
  m_currentShot.Clear();
  m_smoothing.Clear();
  // The image decoder writes the window and the speed straight into the members, past the checks
  // in SetSmoothingWindow and SetSpeed. They are therefore checked again here, and a zero,
  // negative or non-finite value gives way to the default.
  if (!IsPositive(m_smoothing.GetWindow())) {
    LogWarning("ANIM_ACTION_UNROLLER %d : a stored smoothing window of %f is refused; %f is used", LogId(),
               static_cast<double>(m_smoothing.GetWindow()), static_cast<double>(DEFAULT_WINDOW));
    m_smoothing.SetWindow(DEFAULT_WINDOW);
  }
  if (!IsPositive(m_speed)) {
    LogWarning("ANIM_ACTION_UNROLLER %d : a stored speed of %f is refused; %f is used", LogId(),
               static_cast<double>(m_speed), static_cast<double>(DEFAULT_SPEED));
    m_speed = DEFAULT_SPEED;
  }
}

// Clears the references but keeps the list sizes, so the entries stay behind as null references.
// The walks and getters skip or report such entries as null.
void ANIM_ACTION_UNROLLER::ReleaseReferences() {
  for (std::vector<COM_INSTANCE>* list : {&m_entityAnims, &m_shots, &m_sounds, &m_scriptTops, &m_scriptEffects})
    for (COM_INSTANCE& reference : *list) reference.Clear();
  m_viewport.Clear();
  m_currentShot.Clear();
  m_smoothing.Clear();
}

// ---------------------------------------------------------------- running

void ANIM_ACTION_UNROLLER::Begin() {
  // Samples left from an earlier run would pull the first averages toward the old position, so the
  // smoothing starts empty along with the four progress values.
  m_smoothing.Clear();
  m_progress = 0.0f;
  m_previousProgress = 0.0f;
  m_cameraProgress = 0.0f;
  m_previousCameraProgress = 0.0f;
  m_currentShot.Clear();
  // The list's own references keep the entries; a list emptied during the
  // walk ends it.
  const uint32_t generation = m_generation;
  for (size_t i = 0; i < m_entityAnims.size() && generation == m_generation; ++i) {
    ENTITY_ANIM* pair = ENTITY_ANIM::From(m_entityAnims[i]);
    if (pair == nullptr) continue;
    SCRIPT_ENTITY_ABC* entity = pair->GetEntity();
    ANIM* anim = pair->GetAnimation();
    // A pair lacking its entity or its animation is passed over, and the rest of the list still
    // starts.
    if (entity == nullptr || anim == nullptr) continue;
    entity->PrepareAnimation();
    M3D::NODE* node = entity->GetNode();
    if (node == nullptr || node->GetFatherReference().IsNull())
      LogWarning("ANIM_ACTION_UNROLLER %d : entity %d is not attached to the scene graph; it is started all the same",
                 LogId(), entity->LogId());
    // UpdateAnimationTimes sets the time only on entities carrying this flag, so without it the
    // entity would not follow the progress.
    entity->SetFlag(SEF_SCRIPT_TIMED_ANIM, true);
    if (!pair->GetAddress().IsNull()) {
      if (s_addressPlacementMode == 1 || node == nullptr) {
        entity->MoveToAddress(pair->GetAddress());
      } else {
        // Zone following is suspended for the duration of the move, and the node gets back the
        // value it had before, not simply true.
        const bool followed = node->HasFlag(M3D::NODE::FLAG_FOLLOWS_ZONES);
        node->SetFlag(M3D::NODE::FLAG_FOLLOWS_ZONES, false);
        entity->MoveToAddress(pair->GetAddress());
        node->SetFlag(M3D::NODE::FLAG_FOLLOWS_ZONES, followed);
      }
    }
    anim->SetFlagC(true);
    // The animation is started before its time is set, so that the start frame applies to this
    // animation and not to the one played before. The hierarchy update with a zero time step comes
    // after both, and portals are connected last, once the entity is placed and posed.
    entity->PlayAnimation(pair->GetAnimationReference(), BEGIN_BLEND);
    entity->SetAnimationTime(pair->GetStartFrame());
    if (M3D::NODE* played = entity->GetNode()) played->UpdateHierarchy(0.0f);
    if (entity->IsPortalObject())
      if (SCRIPT_OBJECT* object = SCRIPT_OBJECT::From(pair->GetEntityReference())) object->ConnectPortals();
  }
}

// Averages the frames over the whole list. A pair with both bounds at zero or above counts end
// minus start; otherwise the animation's full frame count is used. Null entries add nothing but
// still count in the divisor, and the division drops the fraction: a range of 10 to 40 and a full
// animation of 61 frames give 91 / 2 = 45.
int32_t ANIM_ACTION_UNROLLER::GetMeanFrameCount() const {
  if (m_entityAnims.empty()) return 0;
  int32_t total = 0;
  for (const COM_INSTANCE& reference : m_entityAnims) {
    const ENTITY_ANIM* pair = ENTITY_ANIM::From(reference);
    if (pair == nullptr) continue;
    const float start = pair->GetStartFrame();
    const float end = pair->GetEndFrame();
    if (start >= 0.0f && end >= 0.0f) {
      // An inverted range counts as no frames.
      const float span = end - start;
      // The upper limit keeps the float within what int32_t can hold, since converting a larger
      // one is undefined behaviour.
      if (span > 0.0f && span < static_cast<float>(std::numeric_limits<int32_t>::max() / 2)) total += static_cast<int32_t>(span);
    } else if (ANIM* anim = pair->GetAnimation()) {
      total += std::max(anim->GetFrameCount(), 0);
    }
    total = std::min(total, std::numeric_limits<int32_t>::max() / 2);
  }
  return total / static_cast<int32_t>(m_entityAnims.size());
}

// Gives the progress points that dtMs is worth when the mean animation plays at 30 frames per
// second. With a mean of 60 frames and 16 ms this is 3000 / 60 * 16 / 1000 = 0.8 points, so the
// full 100 points take 2 seconds.
float ANIM_ACTION_UNROLLER::GetRate(float dtMs) const {
  const int32_t mean = GetMeanFrameCount();
  // With no frames to measure against there is no natural pace. The infinite rate makes the step
  // in Advance infinite too, and the progress then follows the average without a limit.
  if (mean <= 0) return std::numeric_limits<float>::infinity();
  return static_cast<float>(3000.0 / static_cast<double>(mean) * static_cast<double>(dtMs) / 1000.0);
}

// Computes the new progress and camera progress from the target but leaves the previous values
// alone, because UpdateAnimationTimes, UpdateCamera and FireTops run between this and the moment
// Update stores them.
void ANIM_ACTION_UNROLLER::Advance(float target, float dtMs) {
  // With no entity animation there is no frame count to set a pace, so both values take the target
  // at once, with no smoothing and no step limit.
  if (m_entityAnims.empty()) {
    m_progress = target;
    m_cameraProgress = target;
    return;
  }
  // A target that is no number stands for the progress already reached.
  const float sample = std::isnan(target) ? m_previousProgress : target;
  m_smoothing.AddSample(sample, dtMs, 1.0f);
  const float average = m_smoothing.GetAverage();
  const float rate = GetRate(dtMs);
  const float step = m_speed * rate;
  // The inner clamp limits the change in one update, the outer one keeps the result on the 0 to
  // 100 scale. With a previous progress of 40, a speed of 1 and a rate of 0.8, an average of 50
  // gives 40.8, and the rest is caught up in later updates.
  m_progress = ClampTo(ClampTo(average, m_previousProgress - step, m_previousProgress + step), 0.0f, 100.0f);
  // The camera follows the same average at the pace of its shot, with separate limits for each
  // direction. At a rate of 0.8, a forward rate of 2 allows 1.6 points up and a backward rate of
  // 0.5 allows 0.4 down. The shot is the one picked by the previous UpdateCamera, so on the first
  // update after Begin there is none and the camera progress stays at 0 when a viewport is set.
  if (ANIM_ACTION_SHOT* shot = GetCurrentShot()) {
    const float down = shot->GetBackwardRate() * rate;
    const float up = shot->GetForwardRate() * rate;
    m_cameraProgress =
        ClampTo(ClampTo(average, m_previousCameraProgress - down, m_previousCameraProgress + up), 0.0f, 100.0f);
  }
  // Without a viewport nothing drives a camera: it counts as arrived with
  // the progress.
  if (m_viewport.IsNull()) m_cameraProgress = m_progress;
}

void ANIM_ACTION_UNROLLER::Update(float target, float dtMs) {
  // The order matters: the three steps in the middle use the values Advance has just computed, and
  // FireTops needs the previous progress still in place to know which interval was crossed.
  // Storing the previous values any earlier would make that interval empty and no top would be
  // passed.
  Advance(target, dtMs);
  UpdateAnimationTimes();
  UpdateCamera();
  FireTops();
  m_previousProgress = m_progress;
  m_previousCameraProgress = m_cameraProgress;
}

void ANIM_ACTION_UNROLLER::UpdateAnimationTimes() {
  for (const COM_INSTANCE& reference : m_entityAnims) {
    ENTITY_ANIM* pair = ENTITY_ANIM::From(reference);
    if (pair == nullptr) continue;
    ANIM* anim = pair->GetAnimation();
    SCRIPT_ENTITY_ABC* entity = pair->GetEntity();
    if (anim == nullptr || anim->GetAnimation().IsNull() || entity == nullptr) continue;
    // An entity that has since been given another animation, or has lost the flag, belongs to
    // someone else now and its time is left alone.
    if (!entity->HasFlag(SEF_SCRIPT_TIMED_ANIM) || !(entity->GetCurrentAnim() == anim->GetAnimation())) continue;
    const float frames = static_cast<float>(anim->GetFrameCount());
    const float start = pair->GetStartFrame();
    const float last = std::min(pair->GetEndFrame(), frames);
    // A negative bound means the whole animation is used: progress 50 over 40 frames gives frame
    // 20. Otherwise the progress runs between the bounds, with the end held to the frame count:
    // start 10, end 50 and 40 frames give 10 + 50 * (40 - 10) * 0.01 = 25.
    const float time =
        (start < 0.0f || last < 0.0f) ? m_progress * frames * 0.01f : start + m_progress * (last - start) * 0.01f;
    entity->SetAnimationTime(time);
  }
}

void ANIM_ACTION_UNROLLER::UpdateCamera() {
  SCRIPT_VIEWPORT* viewport =
      IsUnrollerReferenceOf(m_viewport, SCRIPT_VIEWPORT::CLASS_ID) ? SCRIPT_VIEWPORT::From(m_viewport) : nullptr;
  if (viewport == nullptr || m_shots.empty()) return;
  // Shot lengths are in progress points and lie end to end. With lengths 40 and 60, a camera
  // progress of 55 passes the first shot, leaves start at 40 and picks the second at t = 15 / 60 =
  // 0.25. At exactly 40 the first shot still holds, at t = 1. The loop stops before the last
  // entry, so the last shot also takes whatever lies beyond the summed lengths.
  float start = 0.0f;
  size_t index = 0;
  for (; index + 1 < m_shots.size(); ++index) {
    const ANIM_ACTION_SHOT* entry = ANIM_ACTION_SHOT::From(m_shots[index]);
    const float length = entry != nullptr ? entry->GetLength() : 0.0f;
    if (m_cameraProgress <= start + length) break;
    start += length;
  }
  // Kept for the next Advance, which reads the camera's rates from it. It is set even when the
  // shot or the camera turns out to be null below.
  m_currentShot = m_shots[index];
  const ANIM_ACTION_SHOT* entry = ANIM_ACTION_SHOT::From(m_currentShot);
  SHOT* shot = entry != nullptr ? entry->GetShot() : nullptr;
  SCRIPT_CAMERA* camera = viewport->GetCameraObject();
  if (shot == nullptr || camera == nullptr) return;
  const float length = entry->GetLength();
  // A null entry has already returned above. A length of zero would divide by zero, so it shows
  // the start of the shot instead.
  const float t = length > 0.0f ? ClampTo((m_cameraProgress - start) / length, 0.0f, 1.0f) : 0.0f;
  const float fov = shot->EvaluateFov(t);
  const VECTOR position = shot->EvaluatePosition(t);
  const QUATERNION orientation = shot->EvaluateOrientation(t);
  camera->SetGlobalPosition(POINT3D(position));
  camera->SetGlobalRotation(orientation);
  camera->SetFocalAngle(fov);
}

void ANIM_ACTION_UNROLLER::FireTops() {
  // Local copies, because a top's call may stop the action and reset the members. The remaining
  // tops still receive the interval this update began with.
  const float previous = m_previousProgress;
  const float current = m_progress;
  // No movement means no interval to cross, so a progress that stands still does not pass the tops
  // again. A lower current value is passed on as well, so the tops also see backward moves.
  if (previous == current) return;
  // A top's call may empty or refill the lists (a script stopping the
  // action): the walk ends when a list is no longer the one it started on.
  const uint32_t generation = m_generation;
  for (size_t i = 0; i < m_sounds.size() && generation == m_generation; ++i)
    if (ANIM_ACTION_SOUND* sound = ANIM_ACTION_SOUND::From(m_sounds[i])) sound->Pass(previous, current);
  for (size_t i = 0; i < m_scriptTops.size() && generation == m_generation; ++i)
    if (ANIM_ACTION_SCRIPT_TOP* top = ANIM_ACTION_SCRIPT_TOP::From(m_scriptTops[i])) top->Pass(previous, current);
  for (size_t i = 0; i < m_scriptEffects.size() && generation == m_generation; ++i)
    if (ANIM_ACTION_SCRIPT_FX* effect = ANIM_ACTION_SCRIPT_FX::From(m_scriptEffects[i])) effect->Pass(previous, current);
}

void ANIM_ACTION_UNROLLER::Stop() {
  const uint32_t generation = m_generation;
  for (size_t i = 0; i < m_entityAnims.size() && generation == m_generation; ++i) {
    ENTITY_ANIM* pair = ENTITY_ANIM::From(m_entityAnims[i]);
    if (pair == nullptr) continue;
    ANIM* anim = pair->GetAnimation();
    SCRIPT_ENTITY_ABC* entity = pair->GetEntity();
    if (anim == nullptr || entity == nullptr || anim->GetAnimation().IsNull()) continue;
    // Only entities still playing this unroller's animation are paused. One that has moved on to
    // another animation keeps playing it, and its portals are left as they are.
    if (!(entity->GetCurrentAnim() == anim->GetAnimation())) continue;
    entity->ClearMotionRequestFlag();
    entity->PauseAnimation();
    if (entity->IsPortalObject() && pair->GetDisconnectPortals())
      if (SCRIPT_OBJECT* object = SCRIPT_OBJECT::From(pair->GetEntityReference())) object->DisconnectPortals();
  }
  for (size_t i = 0; i < m_scriptEffects.size() && generation == m_generation; ++i)
    if (ANIM_ACTION_SCRIPT_FX* effect = ANIM_ACTION_SCRIPT_FX::From(m_scriptEffects[i])) effect->StopEffect();
  m_smoothing.Clear();
  m_progress = 0.0f;
  m_previousProgress = 0.0f;
  m_cameraProgress = 0.0f;
  m_previousCameraProgress = 0.0f;
}

void ANIM_ACTION_UNROLLER::Clear() {
  // Stop has to come first: it needs the lists to find which entities to pause and which effects
  // to end.
  Stop();
  m_progress = 0.0f;
  m_previousProgress = 0.0f;
  // Ends a walk of Begin, Stop or FireTops that may be running further up the call stack, before
  // the entries it indexes are removed. The viewport, the speed and the smoothing window are kept.
  ++m_generation;
  m_entityAnims.clear();
  m_shots.clear();
  m_currentShot.Clear();
  m_sounds.clear();
  m_scriptTops.clear();
  m_scriptEffects.clear();
}

// ---------------------------------------------------------------- content

bool ANIM_ACTION_UNROLLER::AreAnimationsValid() const {
  for (const COM_INSTANCE& reference : m_entityAnims) {
    const ENTITY_ANIM* pair = ENTITY_ANIM::From(reference);
    if (pair == nullptr || !PlaysAnimPc(pair->GetAnimation()) || pair->GetEntityReference().IsNull()) return false;
  }
  return true;
}

// Gives the new pair's index, or -1 when refused. An entity may appear only once, since two pairs
// would both set its animation time in each update; the pair added first stays.
int32_t ANIM_ACTION_UNROLLER::AddEntityAnim(const COM_INSTANCE& entityAnim) {
  const ENTITY_ANIM* pair =
      IsUnrollerReferenceOf(entityAnim, ENTITY_ANIM::CLASS_ID) ? ENTITY_ANIM::From(entityAnim) : nullptr;
  if (pair == nullptr) {
    LogWarning("ANIM_ACTION_UNROLLER %d : AddEntityAnim refused: not an entity animation", LogId());
    return -1;
  }
  if (FindEntityAnim(pair->GetEntityReference()) >= 0) {
    LogWarning("ANIM_ACTION_UNROLLER %d : AddEntityAnim refused: the entity already has an entity animation here",
               LogId());
    return -1;
  }
  m_entityAnims.push_back(entityAnim);
  return static_cast<int32_t>(m_entityAnims.size()) - 1;
}

int32_t ANIM_ACTION_UNROLLER::FindEntityAnim(const COM_INSTANCE& entity) const {
  for (size_t i = 0; i < m_entityAnims.size(); ++i) {
    const ENTITY_ANIM* pair = ENTITY_ANIM::From(m_entityAnims[i]);
    if (pair != nullptr && pair->GetEntityReference() == entity) return static_cast<int32_t>(i);
  }
  return -1;
}

void ANIM_ACTION_UNROLLER::SetEntityAnimEntity(const COM_INSTANCE& entity, int32_t index) {
  if (ENTITY_ANIM* pair = GetEntityAnim(index)) pair->SetEntity(entity);
}

bool ANIM_ACTION_UNROLLER::AddShot(const COM_INSTANCE& shot, float length, float forwardRate, float backwardRate) {
  if (!IsUnrollerReferenceOf(shot, SHOT::CLASS_ID)) {
    LogWarning("ANIM_ACTION_UNROLLER %d : AddShot refused: %s", LogId(), shot.IsNull() ? "no shot" : "not a shot");
    return false;
  }
  // UpdateCamera divides by the length and adds lengths up to place the next shot, so only a
  // finite value above zero is accepted. The two rates are stored as given.
  if (!IsPositive(length)) {
    LogWarning("ANIM_ACTION_UNROLLER %d : AddShot refused: a length of %f; it must be above 0", LogId(),
               static_cast<double>(length));
    return false;
  }
  COM_INSTANCE reference = ANIM_ACTION_SHOT::Create();
  ANIM_ACTION_SHOT* entry = ANIM_ACTION_SHOT::From(reference);
  if (entry == nullptr) return false;
  entry->SetShot(shot);
  entry->SetLength(length);
  entry->SetForwardRate(forwardRate);
  entry->SetBackwardRate(backwardRate);
  m_shots.push_back(reference);
  return true;
}

void ANIM_ACTION_UNROLLER::AddSound(const COM_INSTANCE& sound, float position, int32_t mode) {
  COM_INSTANCE top = ANIM_ACTION_SOUND::Create(sound, position, mode);
  if (!top.IsNull()) m_sounds.push_back(top);
}

void ANIM_ACTION_UNROLLER::AddMappedSound(const COM_INSTANCE& sound, float position, int32_t mode,
                                          const COM_INSTANCE& entity, float value) {
  COM_INSTANCE top = ANIM_ACTION_SOUND::Create(sound, position, mode);
  // The mapping is set before the top joins the list, and a top that could not be created leaves
  // the list unchanged.
  ANIM_ACTION_SOUND* created = ANIM_ACTION_SOUND::From(top);
  if (created == nullptr) return;
  created->SetMapping(entity, value);
  m_sounds.push_back(top);
}

void ANIM_ACTION_UNROLLER::AddScriptTop(const VYN_STRING& text, float position, const COM_INSTANCE& owner) {
  COM_INSTANCE top = ANIM_ACTION_SCRIPT_TOP::Create(text, position, owner);
  if (!top.IsNull()) m_scriptTops.push_back(top);
}

bool ANIM_ACTION_UNROLLER::AddScriptFx(const COM_INSTANCE& effect, float position, int32_t mode) {
  const SCRIPT_FX_ABC* fx =
      IsUnrollerReferenceOf(effect, SCRIPT_FX_ABC::CLASS_ID) ? SCRIPT_FX_ABC::From(effect) : nullptr;
  // The position is on the same 0 to 100 scale as the progress. Writing the range test as a
  // negated condition also refuses a NaN, which two separate "outside" comparisons would let
  // through.
  if (fx == nullptr || fx->GetDuration() <= 0 || !(position >= 0.0f && position <= 100.0f)) return false;
  COM_INSTANCE top = ANIM_ACTION_SCRIPT_FX::Create(effect, position, mode);
  if (top.IsNull()) return false;
  m_scriptEffects.push_back(top);
  return true;
}

void ANIM_ACTION_UNROLLER::SetViewport(const COM_INSTANCE& viewport) {
  // A null reference detaches the viewport, after which the camera progress simply equals the
  // progress. A reference of another class is ignored and the former viewport stays.
  if (viewport.IsNull() || IsUnrollerReferenceOf(viewport, SCRIPT_VIEWPORT::CLASS_ID)) m_viewport = viewport;
}

bool ANIM_ACTION_UNROLLER::SetSpeed(float speed) {
  // A refused value leaves the former speed in place. ReadChunk relies on this when a stored speed
  // is unusable.
  if (!IsPositive(speed)) {
    LogWarning("ANIM_ACTION_UNROLLER %d : SetSpeed refused: %f; a speed must be above 0", LogId(),
               static_cast<double>(speed));
    return false;
  }
  m_speed = speed;
  return true;
}

bool ANIM_ACTION_UNROLLER::SetSmoothingWindow(float ms) {
  if (!IsPositive(ms)) {
    LogWarning("ANIM_ACTION_UNROLLER %d : SetSmoothingWindow refused: %f; a window must be above 0", LogId(),
               static_cast<double>(ms));
    return false;
  }
  m_smoothing.SetWindow(ms);
  return true;
}

void ANIM_ACTION_UNROLLER::SetOwner(const COM_INSTANCE& action) {
  // Reaches only the script tops present at the time of the call; those added later keep the owner
  // they were created with.
  for (const COM_INSTANCE& reference : m_scriptTops)
    if (ANIM_ACTION_SCRIPT_TOP* top = ANIM_ACTION_SCRIPT_TOP::From(reference)) top->SetOwner(action);
}

void ANIM_ACTION_UNROLLER::CollectChildren(KCOM::COMMUNICATOR_CONTAINER& container) const {
  for (const COM_INSTANCE& reference : m_entityAnims)
    if (const ENTITY_ANIM* pair = ENTITY_ANIM::From(reference)) pair->CollectChildren(container);
  for (const COM_INSTANCE& reference : m_sounds)
    if (const ANIM_ACTION_SOUND* sound = ANIM_ACTION_SOUND::From(reference)) sound->CollectChildren(container);
  for (const COM_INSTANCE& reference : m_scriptEffects)
    if (const ANIM_ACTION_SCRIPT_FX* effect = ANIM_ACTION_SCRIPT_FX::From(reference)) effect->CollectChildren(container);
}

namespace {

// The sounds by ascending position, equal positions in list order.
std::vector<ANIM_ACTION_SOUND*> SoundsByPosition(const std::vector<COM_INSTANCE>& list) {
  // The pointers are borrowed from the references in the list, so the result must not outlive
  // them.
  std::vector<ANIM_ACTION_SOUND*> sounds;
  for (const COM_INSTANCE& reference : list)
    if (ANIM_ACTION_SOUND* sound = ANIM_ACTION_SOUND::From(reference)) sounds.push_back(sound);
  std::stable_sort(sounds.begin(), sounds.end(), [](const ANIM_ACTION_SOUND* a, const ANIM_ACTION_SOUND* b) {
    return a->GetPosition() < b->GetPosition();
  });
  return sounds;
}

}  // namespace

void ANIM_ACTION_UNROLLER::PreloadSounds() {
  for (ANIM_ACTION_SOUND* sound : SoundsByPosition(m_sounds)) sound->PreloadSound();
}

void ANIM_ACTION_UNROLLER::ReleaseSounds() {
  for (ANIM_ACTION_SOUND* sound : SoundsByPosition(m_sounds)) sound->ReleaseSound();
}

void ANIM_ACTION_UNROLLER::CopyFrom(const ANIM_ACTION_UNROLLER& other) {
  // Copying onto itself would lose the script tops, because the list is emptied before the source
  // is walked.
  if (&other == this) return;
  ++m_generation;
  m_smoothing = other.m_smoothing;
  // These lists copy references, so both unrollers share the same pairs, shots, sounds and
  // effects, and a change made to an entry through one shows in the other.
  m_entityAnims = other.m_entityAnims;
  m_progress = other.m_progress;
  m_speed = other.m_speed;
  m_previousProgress = other.m_previousProgress;
  m_viewport = other.m_viewport;
  m_cameraProgress = other.m_cameraProgress;
  m_previousCameraProgress = other.m_previousCameraProgress;
  m_shots = other.m_shots;
  m_sounds = other.m_sounds;
  // Script tops are the copy's own (same text, position and owner): an
  // owner given to the copy's tops then leaves the original's alone.
  m_scriptTops.clear();
  for (const COM_INSTANCE& reference : other.m_scriptTops) {
    const ANIM_ACTION_SCRIPT_TOP* top = ANIM_ACTION_SCRIPT_TOP::From(reference);
    if (top == nullptr) continue;
    COM_INSTANCE own = ANIM_ACTION_SCRIPT_TOP::Create(top->GetText(), top->GetPosition(), top->GetOwner());
    if (!own.IsNull()) m_scriptTops.push_back(own);
  }
  m_scriptEffects = other.m_scriptEffects;
  // The current shot is chosen again by the next camera update.
  m_currentShot.Clear();
}

// ---------------------------------------------------------------- lists

ENTITY_ANIM* ANIM_ACTION_UNROLLER::GetEntityAnim(int32_t index) const {
  return ElementOf<ENTITY_ANIM>(m_entityAnims, index);
}

const COM_INSTANCE& ANIM_ACTION_UNROLLER::GetEntityAnimReference(int32_t index) const {
  // The function returns by reference, so a bad index needs an object that outlives the call. A
  // reference to a real entry holds only until the list next changes.
  static const COM_INSTANCE none;
  if (index < 0 || index >= GetEntityAnimCount()) return none;
  return m_entityAnims[static_cast<size_t>(index)];
}

SCRIPT_ENTITY_ABC* ANIM_ACTION_UNROLLER::GetEntityAnimEntity(int32_t index) const {
  const ENTITY_ANIM* pair = GetEntityAnim(index);
  return pair != nullptr ? pair->GetEntity() : nullptr;
}

ANIM* ANIM_ACTION_UNROLLER::GetEntityAnimAnimation(int32_t index) const {
  const ENTITY_ANIM* pair = GetEntityAnim(index);
  return pair != nullptr ? pair->GetAnimation() : nullptr;
}

bool ANIM_ACTION_UNROLLER::GetEntityAnimFlagA(int32_t index) const {
  const ANIM* anim = GetEntityAnimAnimation(index);
  return anim != nullptr && anim->GetFlagA();
}

bool ANIM_ACTION_UNROLLER::GetEntityAnimFlagB(int32_t index) const {
  const ANIM* anim = GetEntityAnimAnimation(index);
  return anim != nullptr && anim->GetFlagB();
}

ANIM_ACTION_SHOT* ANIM_ACTION_UNROLLER::GetShotEntry(int32_t index) const {
  return ElementOf<ANIM_ACTION_SHOT>(m_shots, index);
}

SHOT* ANIM_ACTION_UNROLLER::GetShot(int32_t index) const {
  const ANIM_ACTION_SHOT* entry = GetShotEntry(index);
  return entry != nullptr ? entry->GetShot() : nullptr;
}

ANIM_ACTION_SHOT* ANIM_ACTION_UNROLLER::GetCurrentShot() const { return ANIM_ACTION_SHOT::From(m_currentShot); }

ANIM_ACTION_SOUND* ANIM_ACTION_UNROLLER::GetSound(int32_t index) const {
  return ElementOf<ANIM_ACTION_SOUND>(m_sounds, index);
}

ANIM_ACTION_SCRIPT_TOP* ANIM_ACTION_UNROLLER::GetScriptTop(int32_t index) const {
  return ElementOf<ANIM_ACTION_SCRIPT_TOP>(m_scriptTops, index);
}

ANIM_ACTION_SCRIPT_FX* ANIM_ACTION_UNROLLER::GetScriptFx(int32_t index) const {
  return ElementOf<ANIM_ACTION_SCRIPT_FX>(m_scriptEffects, index);
}

// ---------------------------------------------------------------- chunks

bool ANIM_ACTION_UNROLLER::ReadEmbeddedList(KCORE::IO_STREAM& stream, const char* tag, int32_t version,
                                            int32_t classId, std::vector<COM_INSTANCE>& list) {
  if (SEQUENCE_CHUNKS::BytesLeft(stream) < 4) {
    LogWarning("ANIM_ACTION_UNROLLER %d : \"%s\" version %d chunk cut short before a count", LogId(), tag, version);
    return false;
  }
  // The count is checked against the bytes left before anything is created: with 40 bytes
  // remaining, at most 10 objects are believed. This stops a damaged count from driving a very
  // long loop.
  int32_t count = 0;
  stream.GetInt(count);
  // Every embedded object takes at least its class id.
  if (count < 0 || count > SEQUENCE_CHUNKS::BytesLeft(stream) / 4) {
    LogWarning("ANIM_ACTION_UNROLLER %d : \"%s\" version %d announces %d objects, more than its bytes hold", LogId(),
               tag, version, count);
    return false;
  }
  for (int32_t i = 0; i < count; ++i) {
    COM_INSTANCE object;
    // A failed read ends the list, but the objects read before it stay in. The caller must also
    // stop, because the stream position no longer matches the next field.
    if (!object.ReadEmbedded(stream, classId)) {
      LogWarning("ANIM_ACTION_UNROLLER %d : \"%s\" version %d chunk stops at object %d of %d", LogId(), tag, version,
                 i, count);
      return false;
    }
    // Stored null objects are dropped, so an index in the list can be lower than the object's
    // place in the stream.
    if (object.IsNull()) continue;
    // Pairs go through AddEntityAnim so that the one-pair-per-entity rule also holds for loaded
    // data; a refused pair is logged there and reading goes on.
    if (&list == &m_entityAnims) {
      AddEntityAnim(object);
    } else {
      list.push_back(object);
    }
  }
  return true;
}

// Reads a head that depends on the version, then the pairs, the shots, the sounds and the script
// tops, in stored order. Versions 2 to 5 hold a single shot, 6 and up a list; sounds start at
// version 5 and script tops at 7. On a short or broken chunk it returns early and keeps what was
// read so far.
void ANIM_ACTION_UNROLLER::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  using SEQUENCE_CHUNKS::BytesLeft;
  ++m_generation;
  m_entityAnims.clear();
  m_shots.clear();
  m_currentShot.Clear();
  auto cut = [&](const char* where) {
    LogWarning("ANIM_ACTION_UNROLLER %d : \"ANMUNRL\" version %d chunk cut short at %s", LogId(), version, where);
  };
  float window = DEFAULT_WINDOW;
  float speed = m_speed;
  float forward = OLD_FORWARD_RATE;
  float backward = OLD_BACKWARD_RATE;
  // Read only to move the stream past four bytes that the oldest three versions carry; the value
  // is not used.
  int32_t dropped = 0;
  if (version <= 2) {
    if (BytesLeft(stream) < 4) return cut("the head");
    stream.GetInt(dropped);
  } else if (version == 3) {
    if (BytesLeft(stream) < 16) return cut("the head");
    stream.GetInt(dropped);
    stream.GetFloat(speed);
    stream.GetFloat(forward);
    stream.GetFloat(backward);
  } else if (version <= 5) {
    if (BytesLeft(stream) < 16) return cut("the head");
    stream.GetFloat(window);
    stream.GetFloat(speed);
    stream.GetFloat(forward);
    stream.GetFloat(backward);
  } else {
    if (BytesLeft(stream) < 8) return cut("the head");
    stream.GetFloat(window);
    stream.GetFloat(speed);
  }
  // Versions 1 and 2 store no speed, so the current one stays. A window is stored from version 4
  // on, and older data gets the default.
  if (version >= 3) SetSpeed(speed);
  if (version >= 4)
    SetSmoothingWindow(window);
  else
    m_smoothing.SetWindow(DEFAULT_WINDOW);
  if (!ReadEmbeddedList(stream, "ANMUNRL", version, ENTITY_ANIM::CLASS_ID, m_entityAnims)) return;
  if (version >= 2 && version <= 5) {
    COM_INSTANCE shot;
    if (!shot.ReadEmbedded(stream, SHOT::CLASS_ID)) return cut("the shot");
    // The single shot of these versions has no length of its own and gets a fixed one. Version 2
    // stores no rates either, so forward and backward still hold their OLD_ defaults here.
    if (!shot.IsNull()) AddShot(shot, OLD_SHOT_LENGTH, forward, backward);
  }
  if (version >= 6 && !ReadEmbeddedList(stream, "ANMUNRL", version, ANIM_ACTION_SHOT::CLASS_ID, m_shots)) return;
  if (version >= 5) {
    // Cleared only when the version stores sounds, so reading an older chunk leaves sounds already
    // present untouched. The script tops below follow the same rule.
    m_sounds.clear();
    if (!ReadEmbeddedList(stream, "ANMUNRL", version, ANIM_ACTION_SOUND::CLASS_ID, m_sounds)) return;
  }
  if (version >= 7) {
    m_scriptTops.clear();
    if (!ReadEmbeddedList(stream, "ANMUNRL", version, ANIM_ACTION_SCRIPT_TOP::CLASS_ID, m_scriptTops)) return;
  }
}

void ANIM_ACTION_UNROLLER::ReadEffectsChunk(KCORE::IO_STREAM& stream, int32_t version) {
  // Raised before the list is emptied, so that a FireTops or Stop walk over the effects ends
  // instead of continuing on the new entries.
  ++m_generation;
  m_scriptEffects.clear();
  ReadEmbeddedList(stream, "ANMNRLFX", version, ANIM_ACTION_SCRIPT_FX::CLASS_ID, m_scriptEffects);
}

void ANIM_ACTION_UNROLLER::ReadReexportChunk(KCORE::IO_STREAM& stream, int32_t version) {
  if (SEQUENCE_CHUNKS::BytesLeft(stream) < 4) {
    LogWarning("ANIM_ACTION_UNROLLER %d : \"ANMNRLFE\" version %d chunk cut short", LogId(), version);
    return;
  }
  int32_t flag = 0;
  stream.GetInt(flag);
  // The flag changes nothing in the object: a nonzero value only logs a request to export the data
  // again.
  if (flag == 0) return;
  const char* name = GetHandle() != nullptr ? GetHandle()->GetName().GetBuffer() : nullptr;
  // A null pointer given to %s is undefined behaviour, so a missing name is printed as empty text.
  LogWarning("Please reexport the MPAR '%s'.", name != nullptr ? name : "");
}

// ---------------------------------------------------------------- image

void ANIM_ACTION_UNROLLER::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<ANIM_ACTION_UNROLLER>;
  using KCOM::DATA_BANK_IMAGE::ReferenceElementLayout;
  using T = ANIM_ACTION_UNROLLER;
  // Ties each stored member to its offset in the image. The current shot and the generation are
  // not part of it: the first is chosen again by UpdateCamera and the second only matters while
  // running. A new stored member needs its own offset and an entry here.
  layout.AddField(FIELDS::VTable(0));
  layout.AddField(FIELDS::Value<&T::m_progress>(PROGRESS_OFFSET));
  layout.AddField(FIELDS::Value<&T::m_speed>(SPEED_OFFSET));
  layout.AddField(FIELDS::Value<&T::m_previousProgress>(PREVIOUS_PROGRESS_OFFSET));
  layout.AddField(FIELDS::Vector<&T::m_entityAnims, &ReferenceElementLayout>(ENTITY_ANIMS_OFFSET));
  layout.AddField(FIELDS::Value<&T::m_cameraProgress>(CAMERA_PROGRESS_OFFSET));
  layout.AddField(FIELDS::Value<&T::m_previousCameraProgress>(PREVIOUS_CAMERA_PROGRESS_OFFSET));
  layout.AddField(FIELDS::Vector<&T::m_shots, &ReferenceElementLayout>(SHOTS_OFFSET));
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<T, &T::m_viewport>(VIEWPORT_OFFSET));
  layout.AddField(FIELDS::Vector<&T::m_sounds, &ReferenceElementLayout>(SOUNDS_OFFSET));
  layout.AddField(FIELDS::Vector<&T::m_scriptTops, &ReferenceElementLayout>(SCRIPT_TOPS_OFFSET));
  layout.AddField(FIELDS::Vector<&T::m_scriptEffects, &ReferenceElementLayout>(SCRIPT_EFFECTS_OFFSET));
  // The window length of the smoothing average; its samples are not stored.
  layout.AddField(KCORE::IMAGE_FIELD{WINDOW_OFFSET, 4, KCORE::IMAGE_FIELD_KIND::VALUE,
                                     [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT*) {
                                       // The window lives inside the smoothing object and is
                                       // reached through its accessors, hence the two hand-written
                                       // functions. The bytes are copied with memcpy because the
                                       // buffer need not be aligned for a float. No range check is
                                       // made here; InstanciateReferences does that afterwards.
                                       float window = 0.0f;
                                       std::memcpy(&window, source, 4);
                                       static_cast<T*>(live)->m_smoothing.SetWindow(window);
                                     },
                                     [](const void* live, uint8_t* destination, uint32_t,
                                        KCORE::IMAGE_ENCODE_CONTEXT*) {
                                       const float window = static_cast<const T*>(live)->m_smoothing.GetWindow();
                                       std::memcpy(destination, &window, 4);
                                     }});
}

}  // namespace VYN::SINT
