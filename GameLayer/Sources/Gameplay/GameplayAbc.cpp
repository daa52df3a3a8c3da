/*
 * Keeps the process-wide list of gameplays and runs it once per call of UpdateGameplays, skipping
 * inactive gameplays and giving paused ones a reduced update. Each gameplay holds references to a
 * controlled entity, a camera system and a pad, and the switching methods keep the entity's
 * collision state and the camera system's target in step with them. Script calls come in through
 * numbered thunks that resolve the reference and hand over to CallMethod. The image layout stores
 * references as packed IDs, so InstanciateReferences has to run before a loaded gameplay's
 * references are used.
 */
#include "GameLayer/Sources/Gameplay/GameplayAbc.h"

#include <algorithm>
#include <utility>

#include "3DEngine/Sources/Collision/CollisionManager.h"
#include "GameLayer/Sources/Camera/CameraIcon.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/CameraBank/CamBankAbc.h"
#include "GameLayer/Sources/CameraSystem/CamSystemAbc.h"
#include "GameLayer/Sources/CameraSystem/FirstPersonSystem.h"
#include "GameLayer/Sources/CameraSystem/PlaneSystem.h"
#include "GameLayer/Sources/Character/Character.h"
#include "GameLayer/Sources/Pad/Pad.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/WalkedList.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"
#include "VM/Sources/Scheduler/Scheduler.h"

namespace VYN::SINT {

namespace {

// Declared ahead because the static descriptor below takes its address.
void InitGameplayClass(KCOM::CLASS_DESCRIPTOR* descriptor);

// Abstract: the concrete gameplays register their own construction.
KCOM::COMMUNICATOR_DESCRIPTOR s_gameplayDescriptor(VYN_STRING(""), GAMEPLAY_ABC::CLASS_ID, nullptr,
                                                   static_cast<int32_t>(sizeof(GAMEPLAY_ABC)), &InitGameplayClass,
                                                   VYN_STRING(""), KCOM::COMMUNICATOR::GetClassDescriptor());

// A static object, so the stored layout is registered during static initialisation, under the same
// class id as the descriptor above.
const KCORE::REGISTERED_IMAGE_LAYOUT s_gameplayImage(KCORE::IMAGE_FAMILY_CLASS, GAMEPLAY_ABC::CLASS_ID,
                                                     GAMEPLAY_ABC::IMAGE_SIZE, "GAMEPLAY_ABC",
                                                     &GAMEPLAY_ABC::BuildImageLayout);

// Arguments and results of methods 16 to 53 ('r' a reference).
constexpr KSERV::SCRIPT_METHOD_SIGNATURE GAMEPLAY_METHODS[] = {
    {16, "r", '-'},   {17, "r", '-'},  {18, "i", '-'},  {19, "i", '-'}, {20, "i", '-'}, {21, "i", '-'},
    {22, "i", '-'},   {23, "i", '-'},  {24, "i", '-'},  {25, "b", '-'}, {26, "", 'r'},  {27, "", 'b'},
    {28, "", 'r'},    {29, "", 'b'},   {30, "", 'r'},   {31, "", 'b'},  {32, "b", '-'}, {33, "i", '-'},
    {34, "b", '-'},   {35, "b", '-'},  {36, "", 'b'},   {37, "", 'b'},  {38, "", 'b'},  {39, "", '-'},
    {40, "", '-'},    {41, "b", '-'},  {42, "rrb", '-'}, {43, "rrb", '-'}, {44, "rrb", '-'}, {45, "rrb", '-'},
    {46, "", '-'},    {47, "", 'b'},   {48, "b", '-'},  {49, "rr", '-'}, {50, "rr", '-'}, {51, "b", '-'},
    {52, "b", '-'},   {53, "", 'b'},
};
constexpr int32_t GAMEPLAY_METHOD_COUNT = static_cast<int32_t>(sizeof(GAMEPLAY_METHODS) / sizeof(GAMEPLAY_METHODS[0]));
// Methods are numbered from 16, so the table needs last number minus 15 entries: 53 - 15 = 38.
// Adding a method without its signature, or the reverse, stops the build here.
static_assert(GAMEPLAY_METHOD_COUNT == GAMEPLAY_ABC::METHOD_IS_INPUT_ENABLED - 15);

// Builds nothing, since the class is registered as abstract; a concrete gameplay supplies its own
// construction.
int32_t ConstructGameplay(void*, void*, void*) { return 0; }

// The untyped pointer is taken as a COMMUNICATOR first and only then cast down, so any base class
// offset is applied correctly. The destructor is virtual, so the derived part is destroyed too;
// the memory itself is not freed here.
int32_t DestructGameplay(void* self, void*, void*) {
  static_cast<GAMEPLAY_ABC*>(static_cast<KCOM::COMMUNICATOR*>(self))->~GAMEPLAY_ABC();
  return 0;
}

// One instantiation per method number, which gives each script method a plain function address of
// its own. Here self is the caller's reference, not the object. When it is null or does not lead
// to a gameplay, the call does nothing and the caller's result keeps its former value.
template <int32_t N>
int32_t GameplayMethod(void* self, void* result, void* arguments) {
  auto* reference = static_cast<COM_INSTANCE*>(self);
  if (reference == nullptr) return 0;
  if (GAMEPLAY_ABC* gameplay = GAMEPLAY_ABC::From(*reference)) gameplay->CallMethod(N, arguments, result);
  return 0;
}

// The class whose reference a method answers (null for other results).
KCOM::CLASS_DESCRIPTOR* GameplayResultClass(int32_t number) {
  // Only the three system getters answer a typed reference, and all three use the common camera
  // system class, whichever kind was asked for.
  switch (number) {
    case GAMEPLAY_ABC::METHOD_GET_SHOT_SYSTEM:
    case GAMEPLAY_ABC::METHOD_GET_ZONE_SYSTEM:
    case GAMEPLAY_ABC::METHOD_GET_PLANE_SYSTEM: return CAM_SYSTEM_ABC::GetClassDescriptor();
    default: return nullptr;
  }
}

// Expands to one AddScriptMethod call per number. The sequence counts from 0, so N = 0 registers
// method 16 and N = 37 registers method 53.
template <int32_t... N>
void AddGameplayMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  (KSERV::AddScriptMethod(descriptor, 16 + N, &GameplayMethod<16 + N>, GameplayResultClass(16 + N)), ...);
}

void InitGameplayClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructGameplay, &DestructGameplay);
  descriptor->SetAbstract();
  GAMEPLAY_ABC::RegisterScriptMethods(descriptor);
}

// ---- the list ----

// Places emptied during a walk are closed up when the outermost ends.
KCORE::WALKED_LIST<GAMEPLAY_ABC>& GameplayList() {
  // A function-local static is built on first use, so a gameplay created during static
  // initialisation of another source still finds a constructed list.
  static KCORE::WALKED_LIST<GAMEPLAY_ABC> list;
  return list;
}

// Checks that the stored value really is a handle's address before a caller dereferences it; a
// non-null reference alone does not prove that.
bool IsGameplayObjectReference(const COM_INSTANCE& reference) {
  return !reference.IsNull() && COM_HANDLE::IsHandleAddress(reference.GetHandle());
}

// The order of the tests matters: the handle is dereferenced only once its address has been
// checked.
bool IsLoadedGameplayReference(const COM_INSTANCE& reference) {
  return IsGameplayObjectReference(reference) && reference.GetHandle()->IsLoaded();
}

}  // namespace

// ---------------------------------------------------------------- life

GAMEPLAY_ABC::GAMEPLAY_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR(descriptor, handle) {
  // This runs in the base constructor, so the gameplay is already listed while the derived
  // constructor is still to come.
  GameplayList().Append(this);
}

// The order matters. Leaving the list first lets a walk in progress see that this gameplay is
// gone, and the three references are cleared last because the steps before them still resolve the
// entity, the camera system and the pad through them.
GAMEPLAY_ABC::~GAMEPLAY_ABC() {
  GameplayList().RemoveFirst(this);
  // Collision is put back only for an entity that is loaded and has a node.
  if (IsLoadedGameplayReference(m_entity)) {
    SCRIPT_ENTITY_ABC* entity = GetEntityObject();
    if (entity != nullptr && entity->GetNode() != nullptr) RestoreEntityCollision();
  }
  if (CAM_SYSTEM_ABC* system = GetCameraSystemObject()) CAM_SYSTEM_ABC::UnregisterCameraSystem(system);
  // The pad would otherwise call a gameplay that is gone.
  if (PAD* pad = PAD::From(m_pad)) pad->RemoveObserverCallback(&GameplayInputEvent, this);
  m_camSystem.Clear();
  m_entity.Clear();
  m_pad.Clear();
}

KCOM::COMMUNICATOR_DESCRIPTOR* GAMEPLAY_ABC::GetClassDescriptor() { return &s_gameplayDescriptor; }

// Answers null for an empty reference, for one that does not hold a handle and for an object of
// another class, so callers need only the one test.
GAMEPLAY_ABC* GAMEPLAY_ABC::From(const COM_INSTANCE& reference) {
  if (!IsGameplayObjectReference(reference)) return nullptr;
  return KCOM::OfClass<GAMEPLAY_ABC>(reference.GetCommunicator(0));
}

SCRIPT_ENTITY_ABC* GAMEPLAY_ABC::GetEntityObject() const { return SCRIPT_ENTITY_ABC::From(m_entity); }

CAM_SYSTEM_ABC* GAMEPLAY_ABC::GetCameraSystemObject() const { return CAM_SYSTEM_ABC::From(m_camSystem); }

// Without a camera system the answer is KIND_BASE, so this value alone does not prove that a
// system exists.
int32_t GAMEPLAY_ABC::GetCameraSystemKind() const {
  CAM_SYSTEM_ABC* system = GetCameraSystemObject();
  return system != nullptr ? system->GetSystemKind() : CAM_SYSTEM_ABC::KIND_BASE;
}

// ---------------------------------------------------------------- the list

int32_t GAMEPLAY_ABC::GetGameplayCount() { return GameplayList().GetPlaceCount(); }

// Can answer null: a place emptied during a walk stays in the list until the outermost walk ends.
GAMEPLAY_ABC* GAMEPLAY_ABC::GetGameplay(int32_t index) { return GameplayList().GetAt(index); }

void GAMEPLAY_ABC::UpdateGameplays() {
  KCORE::WALKED_LIST<GAMEPLAY_ABC>& list = GameplayList();
  // While this object lives, removals only empty their place, so index i keeps meaning the same
  // gameplay throughout the loop.
  const KCORE::WALKED_LIST<GAMEPLAY_ABC>::WALK walk(list);
  // The count is taken once, so gameplays appended by an update are not visited before the next
  // call.
  const int32_t count = list.GetPlaceCount();
  for (int32_t i = 0; i < count; ++i) {
    GAMEPLAY_ABC* gameplay = list.GetAt(i);
    // The active flag is tested before the pause flag, so an inactive gameplay gets no update at
    // all, not even the paused one.
    if (gameplay == nullptr || !gameplay->m_active) continue;
    if (!gameplay->m_paused)
      gameplay->Update();
    else if (gameplay->UpdatesWhilePaused())
      gameplay->UpdateWhilePaused();
    // The update may have destroyed it.
    if (list.GetAt(i) != gameplay) continue;
    // The system is fetched after the update because the update may have replaced it. This step
    // also runs for paused gameplays. A free camera is left out, and a gameplay without a camera
    // system, such as FIRST_PERSON_GAMEPLAY, has to call UpdateCamera itself.
    CAM_SYSTEM_ABC* system = gameplay->GetCameraSystemObject();
    if (system != nullptr && system->HasCamera() && system->GetSystemKind() != CAM_SYSTEM_ABC::KIND_FREE_CAMERA)
      gameplay->UpdateCamera();
  }
}

// ---------------------------------------------------------------- switches

void GAMEPLAY_ABC::SetActive(bool on) {
  // An entity is required in both directions: without one, even switching off is refused and the
  // former state stays.
  SCRIPT_ENTITY_ABC* entity = GetEntityObject();
  if (entity == nullptr) {
    LogWarning("GAMEPLAY_ABC %d : SetActive(%d) without a controlled entity; nothing changes", LogId(), on ? 1 : 0);
    return;
  }
  // Cleared in both directions, so input gathered before the switch does not move the entity
  // afterwards. The two axis values are kept on purpose here, as SetCameraEnabled passes them to a
  // plane system.
  m_yawInput = 0;
  m_distanceInput = 0;
  m_active = on;
  SetCameraEnabled(on);
  SetCameraInputEnabled(on);
  SetFreeLookEnabled(on);
  // The calls above may have let the entity go.
  entity = GetEntityObject();
  if (entity == nullptr) return;
  // A copy of the reference is held, so the collision calls below all work on the same node.
  const COM_INSTANCE node = entity->GetNodeHandle();
  M3D::COLLISION_MANAGER* manager = M3D::COLLISION_MANAGER::GetInstancePointer();
  auto* character = KCOM::OfClass<CHARACTER>(entity);
  if (on) {
    // A character enables its collision by its own method. Other entities are set up directly with
    // mode 1, flag 1 and parameter 15, the values that RestoreEntityCollision replaces with 2, 0
    // and 5.
    if (character != nullptr) {
      character->EnableCollision();
    } else if (manager != nullptr && !node.IsNull()) {
      manager->ActivateEntity(node, true);
      manager->SetEntityMode(node, 1);
      manager->SetEntityFlag(node, 1);
      manager->SetEntityParam(node, 15);
    }
    // Puts the character on the floor by changing the height alone; x and z stay. An object of the
    // CHARACTER class with another entity kind is not moved.
    if (character != nullptr && entity->GetScriptEntityKind() == SEK_CHARACTER) {
      POINT3D position = entity->GetGlobalPosition();
      position.y = character->GetFloorHeight();
      entity->SetGlobalPosition(position);
    }
  } else if (manager != nullptr && !node.IsNull()) {
    // Switching off only deactivates the collision entity, for characters as well. Its mode, flag
    // and parameter stay until RestoreEntityCollision runs, which also activates it again.
    manager->ActivateEntity(node, false);
  }
}

void GAMEPLAY_ABC::SetCameraEnabled(bool on) {
  // The flag is stored even without a camera system, so the getter reports the last request and
  // not whether a system was activated.
  m_cameraEnabled = on;
  if (CAM_SYSTEM_ABC* system = GetCameraSystemObject()) {
    if (on) {
      // A plane system is given the stored axis values before it is activated, so it starts with
      // the current look input instead of an older one.
      if (system->GetSystemKind() == CAM_SYSTEM_ABC::KIND_PLANE) {
        if (auto* plane = KCOM::OfClass<PLANE_SYSTEM>(system))
          plane->ApplyLookInput(static_cast<float>(m_axisX), static_cast<float>(m_axisY));
      }
      system->Activate();
    } else {
      system->Deactivate();
    }
  }
  // Camera input follows the camera switch, so an earlier separate setting of it is overwritten
  // here.
  SetCameraInputEnabled(on);
}

void GAMEPLAY_ABC::SetCameraInputEnabled(bool on) {
  // Switching input off also takes back a plane system's look flag and offsets; otherwise the view
  // could stay displaced with no input left to bring it back. Switching on only sets the flag, and
  // the next input does the rest.
  if (!on) {
    CAM_SYSTEM_ABC* system = GetCameraSystemObject();
    if (system != nullptr && system->GetSystemKind() == CAM_SYSTEM_ABC::KIND_PLANE) {
      if (auto* plane = KCOM::OfClass<PLANE_SYSTEM>(system)) {
        plane->SetLookFlag(false);
        plane->SetLookOffsets(0.0f, 0.0f);
      }
    }
  }
  m_cameraInput = on;
}

void GAMEPLAY_ABC::SetFreeLookEnabled(bool on) {
  // Works through the camera system, so nothing happens without one or without its camera. A
  // gameplay that holds its camera directly needs its own override.
  CAM_SYSTEM_ABC* system = GetCameraSystemObject();
  if (system == nullptr || !system->HasCamera()) return;
  SetCameraFreeLook(system->GetCameraHandle(), on);
}

void GAMEPLAY_ABC::SetCameraFreeLook(const COM_INSTANCE& camera, bool on) {
  // Only a camera icon has free look. For any other camera the method returns before m_freeLook is
  // touched, so the flag keeps its former value even when switching off.
  SCRIPT_CAMERA_ICO* icon = SCRIPT_CAMERA_ICO::From(camera);
  if (icon == nullptr) return;
  m_freeLook = on;
  if (on) {
    icon->SetActive(true);
    // The matrix is brought up to date after activation, and the yaw and distance inputs are
    // dropped so that movement input is not carried into the free look.
    icon->UpdateMatrix();
    m_yawInput = 0;
    m_distanceInput = 0;
  } else {
    icon->SetActive(false);
  }
}

bool GAMEPLAY_ABC::IsReady() {
  if (m_entity.IsNull()) return false;
  // Having no camera system counts as ready, but a reference that is set and does not resolve to a
  // system does not. With a system, both its target and its camera are needed.
  if (m_camSystem.IsNull()) return true;
  CAM_SYSTEM_ABC* system = GetCameraSystemObject();
  return system != nullptr && system->HasTarget() && system->HasCamera();
}

bool GAMEPLAY_ABC::SetRunButton(int32_t value) {
  // Only positive values count as pressed: 1 gives true, 0 and -1 give false.
  m_runButton = value > 0;
  return m_runButton;
}

void GAMEPLAY_ABC::ResetInputs() {
  // Clears the axis values too, which SetActive leaves alone.
  m_yawInput = 0;
  m_distanceInput = 0;
  m_axisX = 0;
  m_axisY = 0;
}

// ---------------------------------------------------------------- entity and camera system

void GAMEPLAY_ABC::RestoreEntityCollision() {
  // Works on the current m_entity, so it has to run before that reference is cleared or replaced.
  // It leaves the collision entity active with mode 2, flag 0 and parameter 5, and does nothing
  // without a manager, an entity or a node.
  M3D::COLLISION_MANAGER* manager = M3D::COLLISION_MANAGER::GetInstancePointer();
  SCRIPT_ENTITY_ABC* entity = GetEntityObject();
  if (manager == nullptr || entity == nullptr) return;
  const COM_INSTANCE node = entity->GetNodeHandle();
  if (node.IsNull()) return;
  manager->ActivateEntity(node, true);
  manager->SetEntityMode(node, 2);
  manager->SetEntityFlag(node, 0);
  manager->SetEntityParam(node, 5);
}

void GAMEPLAY_ABC::SetEntity(const COM_INSTANCE& entity) {
  // Setting the same entity again returns early, so its collision state and the system's target
  // are not reset.
  if (entity.GetHandle() == m_entity.GetHandle()) return;
  // The old entity is released before the new one is stored, because ReleaseEntity restores and
  // then clears whatever m_entity holds.
  ReleaseEntity();
  m_entity = entity;
  // The hook runs with the new entity in place, while the camera system's target is still the
  // empty one set by ReleaseEntity.
  OnEntityChanged();
  CAM_SYSTEM_ABC* system = GetCameraSystemObject();
  if (system == nullptr) return;
  const COM_INSTANCE& bank = system->GetCamBankHandle();
  // The system receives the new entity only if its camera bank is loaded or its kind is one of the
  // three listed below. In other cases this method leaves the target empty.
  const bool bankLoaded = IsLoadedGameplayReference(bank);
  const int32_t kind = system->GetSystemKind();
  if (bankLoaded || kind == CAM_SYSTEM_ABC::KIND_CHASE || kind == CAM_SYSTEM_ABC::KIND_FIRST_PERSON ||
      kind == CAM_SYSTEM_ABC::KIND_FREE_CAMERA)
    system->SetTarget(m_entity);
}

void GAMEPLAY_ABC::ReleaseEntity() {
  // Collision is restored while m_entity still names the entity; after the clear there would be no
  // node to find.
  if (IsLoadedGameplayReference(m_entity)) RestoreEntityCollision();
  m_entity.Clear();
  if (CAM_SYSTEM_ABC* system = GetCameraSystemObject()) system->SetTargetHandle(COM_INSTANCE());
}

void GAMEPLAY_ABC::SetCameraSystem(const COM_INSTANCE& system) {
  // From a first-person system the new one takes the mode of the
  // first-person camera's heading; an empty reference has no mode to take.
  CAM_SYSTEM_ABC* current = GetCameraSystemObject();
  // The heading has to be read before m_camSystem is overwritten, as the old system is reached
  // through that reference.
  if (current != nullptr && current->GetSystemKind() == CAM_SYSTEM_ABC::KIND_FIRST_PERSON) {
    auto* firstPerson = KCOM::OfClass<FIRST_PERSON_SYSTEM>(current);
    CAM_SYSTEM_ABC* next = CAM_SYSTEM_ABC::From(system);
    if (firstPerson != nullptr && next != nullptr) next->SetModeFromAngle(firstPerson->GetCameraHeading());
  }
  m_camSystem = system;
  // Unlike SetEntity, this hands over the target whatever the kind or bank of the system, provided
  // an entity is set.
  if (!m_entity.IsNull()) {
    if (CAM_SYSTEM_ABC* next = GetCameraSystemObject()) next->SetTarget(m_entity);
  }
}

SCRIPT_ENTITY_ABC* GAMEPLAY_ABC::GetSteeredEntity(COM_INSTANCE& kit) {
  // Callers should test the returned pointer and not the kit: kit may already be filled when null
  // is answered, for example when the entity is not under gameplay control.
  if (!IsReady()) return nullptr;
  kit = GetEntityMotionKit();
  if (kit.IsNull()) return nullptr;
  SCRIPT_ENTITY_ABC* entity = GetEntityObject();
  if (entity == nullptr) return nullptr;
  // An entity that is not under gameplay control is stopped as well as refused, so each call in
  // that state ends its movement.
  if (!entity->HasFlag(SEF_GAMEPLAY_CONTROLLED)) {
    entity->StopMoving(0.0f);
    return nullptr;
  }
  return entity;
}

COM_INSTANCE GAMEPLAY_ABC::GetEntityMotionKit() {
  SCRIPT_ENTITY_ABC* entity = GetEntityObject();
  if (entity == nullptr) return COM_INSTANCE();
  // The motion kit is made on first demand. An entity without kit data gets a warning and an empty
  // reference, and since nothing is remembered, the warning comes again on the next call.
  if (entity->GetMotionKit().IsNull()) {
    if (!entity->HasMotionKitData()) {
      LogBareWarning();
      return COM_INSTANCE();
    }
    entity->CreateMotionKit();
  }
  return entity->GetMotionKit();
}

// ---------------------------------------------------------------- image

void GAMEPLAY_ABC::InstanciateReferences(int32_t value) {
  // After loading, the references still hold packed IDs; the base class's are resolved first, then
  // the three of this class.
  COMMUNICATOR::InstanciateReferences(value);
  m_pad.InstanciateFromPackedID();
  m_entity.InstanciateFromPackedID();
  m_camSystem.InstanciateFromPackedID();
}

void GAMEPLAY_ABC::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<GAMEPLAY_ABC>;
  namespace IMAGE = KCOM::DATA_BANK_IMAGE;
  // The offsets are those of the stored image, not of the C++ object, so members may be reordered
  // freely but an offset may not change without breaking stored data. Members missing from this
  // list are not stored.
  layout.AddField(FIELDS::VTable(0));
  layout.AddField(IMAGE::ReferenceField<GAMEPLAY_ABC, &GAMEPLAY_ABC::m_pad>(PAD_OFFSET));
  layout.AddField(IMAGE::ReferenceField<GAMEPLAY_ABC, &GAMEPLAY_ABC::m_entity>(ENTITY_OFFSET));
  layout.AddField(IMAGE::ReferenceField<GAMEPLAY_ABC, &GAMEPLAY_ABC::m_camSystem>(CAM_SYSTEM_OFFSET));
  layout.AddField(FIELDS::Bool<&GAMEPLAY_ABC::m_active>(ACTIVE_OFFSET));
  layout.AddField(FIELDS::Bool<&GAMEPLAY_ABC::m_cameraEnabled>(CAMERA_ENABLED_OFFSET));
  layout.AddField(FIELDS::Bool<&GAMEPLAY_ABC::m_cameraInput>(CAMERA_INPUT_OFFSET));
  layout.AddField(FIELDS::Bool<&GAMEPLAY_ABC::m_freeLook>(FREE_LOOK_OFFSET));
  layout.AddField(FIELDS::Value<&GAMEPLAY_ABC::m_moveState>(MOVE_STATE_OFFSET));
  layout.AddField(FIELDS::Value<&GAMEPLAY_ABC::m_cameraFrame>(CAMERA_FRAME_OFFSET));
  layout.AddField(FIELDS::Value<&GAMEPLAY_ABC::m_lookDeadZone>(LOOK_DEAD_ZONE_OFFSET));
  layout.AddField(FIELDS::Value<&GAMEPLAY_ABC::m_yawInput>(YAW_INPUT_OFFSET));
  layout.AddField(FIELDS::Value<&GAMEPLAY_ABC::m_distanceInput>(DISTANCE_INPUT_OFFSET));
  layout.AddField(FIELDS::Value<&GAMEPLAY_ABC::m_axisX>(AXIS_X_OFFSET));
  layout.AddField(FIELDS::Value<&GAMEPLAY_ABC::m_axisY>(AXIS_Y_OFFSET));
  layout.AddField(FIELDS::Bool<&GAMEPLAY_ABC::m_onStairs>(ON_STAIRS_OFFSET));
  layout.AddField(FIELDS::Bool<&GAMEPLAY_ABC::m_inSecondZone>(IN_SECOND_ZONE_OFFSET));
  layout.AddField(FIELDS::Value<&GAMEPLAY_ABC::m_stairsFrame>(STAIRS_FRAME_OFFSET));
  layout.AddField(FIELDS::Bool<&GAMEPLAY_ABC::m_boneCam1InZone>(BONE_CAM1_IN_ZONE_OFFSET));
  layout.AddField(FIELDS::Bool<&GAMEPLAY_ABC::m_boneCam2InZone>(BONE_CAM2_IN_ZONE_OFFSET));
  layout.AddField(FIELDS::Bool<&GAMEPLAY_ABC::m_boneCam1InZone2>(BONE_CAM1_IN_ZONE2_OFFSET));
  layout.AddField(FIELDS::Bool<&GAMEPLAY_ABC::m_boneCam2InZone2>(BONE_CAM2_IN_ZONE2_OFFSET));
  layout.AddField(FIELDS::Bool<&GAMEPLAY_ABC::m_facingUp>(FACING_UP_OFFSET));
  layout.AddField(FIELDS::Bool<&GAMEPLAY_ABC::m_secondZoneActive>(SECOND_ZONE_ACTIVE_OFFSET));
  layout.AddField(FIELDS::Bool<&GAMEPLAY_ABC::m_stairsFrameActive>(STAIRS_FRAME_ACTIVE_OFFSET));
  layout.AddField(FIELDS::Bool<&GAMEPLAY_ABC::m_savedAttitudes>(SAVED_ATTITUDES_OFFSET));
  layout.AddField(FIELDS::Bool<&GAMEPLAY_ABC::m_runButton>(RUN_BUTTON_OFFSET));
  layout.AddField(FIELDS::Bool<&GAMEPLAY_ABC::m_runAllowed>(RUN_ALLOWED_OFFSET));
  layout.AddField(FIELDS::Bool<&GAMEPLAY_ABC::m_inputEnabled>(INPUT_ENABLED_OFFSET));
  layout.AddField(FIELDS::Value<&GAMEPLAY_ABC::m_axisDeadZone>(AXIS_DEAD_ZONE_OFFSET));
  layout.AddField(FIELDS::Bool<&GAMEPLAY_ABC::m_paused>(PAUSED_OFFSET));
}

// ---------------------------------------------------------------- script methods

const KSERV::SCRIPT_METHOD_SIGNATURE* GAMEPLAY_ABC::GetMethodSignatures(int32_t& count) {
  count = GAMEPLAY_METHOD_COUNT;
  return GAMEPLAY_METHODS;
}

void GAMEPLAY_ABC::RegisterScriptMethods(KCOM::CLASS_DESCRIPTOR* descriptor) {
  // The methods have to be added first, because the loop below looks up the descriptors that this
  // call creates.
  AddGameplayMethods(descriptor, std::make_integer_sequence<int32_t, GAMEPLAY_METHOD_COUNT>());
  for (int32_t n : {METHOD_CAMERA_COMMAND_HEIGHT_DOWN, METHOD_SET_RUN_BUTTON}) {
    if (METHOD_DESCRIPTOR* method = descriptor->GetOwnMethodDescriptor(n)) method->SetFlag200(true);
  }
  // Names the methods for pausing and resuming. Both only set m_paused, which UpdateGameplays
  // reads; m_active is not affected.
  descriptor->SetPauseMethods(METHOD_PAUSE, METHOD_RESUME, KCOM::CLASS_DESCRIPTOR::NO_METHOD);
}

void GAMEPLAY_ABC::CallMethod(int32_t number, const void* arguments, void* result) {
  // The reader hands out arguments one after another, so each case has to read them in the order
  // of its signature in GAMEPLAY_METHODS.
  KSERV::ARGUMENT_READER in(arguments);
  switch (number) {
    case METHOD_SET_ENTITY: SetEntity(in.ObjectOfClass(SCRIPT_ENTITY_ABC::CLASS_ID)); return;
    case METHOD_SET_CAMERA_SYSTEM:
      SetCameraSystem(in.ObjectOfClass(CAM_SYSTEM_ABC::CLASS_ID));
      return;
    case METHOD_SET_DISTANCE_INPUT: SetDistanceInput(in.Int()); return;
    case METHOD_SET_YAW_INPUT: SetYawInput(in.Int()); return;
    case METHOD_CAMERA_COMMAND_UP: CameraCommandUp(in.Int()); return;
    case METHOD_CAMERA_COMMAND_DOWN: CameraCommandDown(in.Int()); return;
    case METHOD_CAMERA_COMMAND_HEIGHT_UP: CameraCommandHeightUp(in.Int()); return;
    case METHOD_CAMERA_COMMAND_HEIGHT_DOWN: CameraCommandHeightDown(in.Int()); return;
    case METHOD_SET_RUN_BUTTON: SetRunButton(in.Int()); return;
    case METHOD_SET_ACTIVE: SetActive(in.Bool()); return;
    // The getters answer the system only when it is of the class asked for.
    case METHOD_GET_SHOT_SYSTEM:
    case METHOD_GET_ZONE_SYSTEM:
    case METHOD_GET_PLANE_SYSTEM: {
      const int32_t classId = number == METHOD_GET_SHOT_SYSTEM   ? SHOT_SYSTEM_CLASS_ID
                              : number == METHOD_GET_ZONE_SYSTEM ? ZONE_SYSTEM_CLASS_ID
                                                                 : PLANE_SYSTEM_CLASS_ID;
      // The class ids are compared for equality, so a system of a class derived from the one asked
      // for does not match. The id comes from the handle, without resolving the system object.
      const bool match = IsGameplayObjectReference(m_camSystem) && m_camSystem.GetHandle()->GetClassId() == classId;
      KSERV::StoreReferenceResult(result, match ? m_camSystem : COM_INSTANCE());
      return;
    }
    case METHOD_HAS_SHOT_SYSTEM: {
      const VYN_STRING stack = VM::SCHEDULER::GetCallStackText();
      // Each call of this method logs the script call stack. The empty text stands in for a null
      // buffer, which must not be passed to a %s format.
      LogMessage("GAMEPLAY_ABC::EM_HasShotSystem: %s ", stack.GetBuffer() != nullptr ? stack.GetBuffer() : "");
      KSERV::StoreBoolResult(result, IsGameplayObjectReference(m_camSystem) &&
                                         m_camSystem.GetHandle()->GetClassId() == SHOT_SYSTEM_CLASS_ID);
      return;
    }
    case METHOD_HAS_ZONE_SYSTEM:
      KSERV::StoreBoolResult(result, IsGameplayObjectReference(m_camSystem) &&
                                         m_camSystem.GetHandle()->GetClassId() == ZONE_SYSTEM_CLASS_ID);
      return;
    case METHOD_HAS_PLANE_SYSTEM:
      KSERV::StoreBoolResult(result, IsGameplayObjectReference(m_camSystem) &&
                                         m_camSystem.GetHandle()->GetClassId() == PLANE_SYSTEM_CLASS_ID);
      return;
    case METHOD_SET_CAMERA_ENABLED: SetCameraEnabled(in.Bool()); return;
    case METHOD_OPEN_JOYPAD: {
      const int32_t joypad = in.Int();
      // Without a pad the request is dropped, and it is not repeated when a pad is set later.
      if (PAD* pad = PAD::From(m_pad)) pad->OpenJoypad(joypad);
      return;
    }
    case METHOD_SET_CAMERA_INPUT_ENABLED: SetCameraInputEnabled(in.Bool()); return;
    case METHOD_SET_FREE_LOOK_ENABLED: SetFreeLookEnabled(in.Bool()); return;
    case METHOD_IS_CAMERA_INPUT_ENABLED: KSERV::StoreBoolResult(result, m_cameraInput); return;
    case METHOD_IS_FREE_LOOK_ENABLED: KSERV::StoreBoolResult(result, m_freeLook); return;
    case METHOD_IS_CAMERA_ENABLED: KSERV::StoreBoolResult(result, m_cameraEnabled); return;
    case METHOD_PAUSE: m_paused = true; return;
    case METHOD_RESUME: m_paused = false; return;
    case METHOD_ON_STAIRS_ZONE_ENTER:
    case METHOD_ON_STAIRS_ZONE_EXIT:
    case METHOD_ON_SECOND_ZONE_ENTER:
    case METHOD_ON_SECOND_ZONE_EXIT:
    case METHOD_ON_ZONE_ENTER:
    case METHOD_ON_ZONE_EXIT: {
      // Read in two statements because C++ leaves the evaluation order of function arguments open;
      // reading both inside one call could swap zone and sender.
      const COM_INSTANCE zone = in.Object();
      const COM_INSTANCE sender = in.Object();
      switch (number) {
        case METHOD_ON_STAIRS_ZONE_ENTER: OnStairsZoneEnter(zone, sender); return;
        case METHOD_ON_STAIRS_ZONE_EXIT: OnStairsZoneExit(zone, sender); return;
        case METHOD_ON_SECOND_ZONE_ENTER: OnSecondZoneEnter(zone, sender); return;
        case METHOD_ON_SECOND_ZONE_EXIT: OnSecondZoneExit(zone, sender); return;
        case METHOD_ON_ZONE_ENTER: OnZoneEnter(zone, sender); return;
        // Only METHOD_ON_ZONE_EXIT can arrive here, since the outer cases let in no other number.
        default: OnZoneExit(zone, sender); return;
      }
    }
    case METHOD_CLEAR_ZONE_STATE: ClearZoneState(); return;
    // Reserved: no effect; 47 answers false rather than leaving the
    // caller's result as it was.
    case METHOD_RESERVED_47: KSERV::StoreBoolResult(result, false); return;
    case METHOD_SET_RUN_ALLOWED: m_runAllowed = in.Bool(); return;
    case METHOD_SET_INPUT_ENABLED: m_inputEnabled = in.Bool(); return;
    case METHOD_IS_INPUT_ENABLED: KSERV::StoreBoolResult(result, m_inputEnabled); return;
    // An unknown number is ignored and leaves the caller's result as it was.
    default: return;
  }
}

}  // namespace VYN::SINT
