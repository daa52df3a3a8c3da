/*
 * Holds together one running scene: a world, a camera icon, a gameplay, a camera system and a list
 * of two viewports, all made or wired by the constructor and offered to scripts as methods 16 to
 * 39. A script method resolves its reference to a shell, reads its arguments and forwards to the
 * matching member function. Camera, gameplay and viewport work goes through three replaceable
 * links, while world changes pass through WorldOrWarn and stop there when no world is usable. The
 * setters keep camera system, camera icon and gameplay tied to one another, so a gameplay has to
 * be in place before the bank and the character that are handed to it.
 */
#include "GameLayer/Sources/Shell/Shell.h"

#include <new>
#include <utility>
#include <vector>

#include "GameLayer/Sources/Area/Area.h"
#include "GameLayer/Sources/Display/Display.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/ScriptManager/RunTimeObjects.h"
#include "GameLayer/Sources/Shell/ShellLinks.h"
#include "GameLayer/Sources/World/World.h"
#include "GameLayer/Sources/World/WorldLinks.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/ModuleAbc.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

namespace VYN::SINT {

namespace {

// ---------------------------------------------------------------- links

SHELL_CAMERA_LINK s_defaultCameraLink;
// Starts on the built-in default and is replaced through Install. It is never null, because
// installing null goes back to the default. The link is not owned: an installed one must live
// until another takes its place.
SHELL_CAMERA_LINK* s_cameraLink = &s_defaultCameraLink;
SHELL_GAMEPLAY_LINK s_defaultGameplayLink;
SHELL_GAMEPLAY_LINK* s_gameplayLink = &s_defaultGameplayLink;
SHELL_VIEWPORT_LINK s_defaultViewportLink;
SHELL_VIEWPORT_LINK* s_viewportLink = &s_defaultViewportLink;

// Reads the pointer at each call, so a link installed later serves the next operation of shells
// that already exist.
SHELL_CAMERA_LINK& Cameras() { return *s_cameraLink; }
SHELL_GAMEPLAY_LINK& Gameplays() { return *s_gameplayLink; }
SHELL_VIEWPORT_LINK& Viewports() { return *s_viewportLink; }

// The bare prefix: what the shell logs when a call cannot be served.
void WarnShell() { LogBareWarning(); }

// Identity of the object, not equality of content: two references match when they share a handle.
// A null first reference matches nothing, not even another null.
bool SameShellObject(const COM_INSTANCE& a, const COM_INSTANCE& b) {
  return !a.IsNull() && a.GetHandle() == b.GetHandle();
}

// ---------------------------------------------------------------- areas

// A new run-time area on the catalogue.
COM_INSTANCE CreateAreaOnCatalog(const COM_INSTANCE& catalog) {
  COM_INSTANCE area;
  // A failed creation gives a null reference, which AddAreaFromCatalog tests before it touches the
  // world.
  if (!area.CreateNewFromDescriptor(AREA::GetClassDescriptor(), VYN_STRING(""))) return COM_INSTANCE();
  if (AREA* made = AREA::From(area)) made->SetCatalog(catalog);
  return area;
}

// Null for an object that is not an area. SameShellObject refuses a null first argument, so such
// an object, or an area without a catalogue, is never found by a catalogue search.
COM_INSTANCE CatalogOfArea(const COM_INSTANCE& area) {
  AREA* held = AREA::From(area);
  return held != nullptr ? held->GetCatalog() : COM_INSTANCE();
}

// ---------------------------------------------------------------- descriptor

void InitShellClass(KCOM::CLASS_DESCRIPTOR* descriptor);

// The instance size given here has to be that of the class ConstructShell builds, since the
// construction is done in place and allocates nothing itself.
KCOM::COMMUNICATOR_DESCRIPTOR s_shellDescriptor(VYN_STRING(""), SHELL::CLASS_ID, nullptr,
                                                static_cast<int32_t>(sizeof(SHELL)), &InitShellClass,
                                                VYN_STRING(""));

// Builds the shell in storage supplied by the caller; the argument pointer is taken as the handle
// the new object belongs to.
int32_t ConstructShell(void* self, void*, void* arguments) {
  new (self) SHELL(&s_shellDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

// Goes through COMMUNICATOR before SHELL, as the untyped pointer is taken to be that of the base
// part. Only the destructor runs: the storage is left to the caller.
int32_t DestructShell(void* self, void*, void*) {
  static_cast<SHELL*>(static_cast<KCOM::COMMUNICATOR*>(self))->~SHELL();
  return 0;
}

// Script methods act on the shell the reference names.
SHELL* ShellOf(void* self) { return self != nullptr ? SHELL::From(*static_cast<COM_INSTANCE*>(self)) : nullptr; }

// Declared without a general body, so every number registered by AddShellMethods needs its own
// specialization; a forgotten one shows up as a link error.
template <int32_t N>
int32_t ShellMethod(void* self, void* result, void* arguments);

// Opens the specialization for one method number, with the body written right after it. The
// arguments are marked as possibly unused because the getters take none.
#define VYN_SHELL_METHOD(N) \
  template <>               \
  int32_t ShellMethod<N>(void* self, void* result, [[maybe_unused]] void* arguments)

// The getters store a result even when the reference names no loaded shell: the script then
// receives a null reference instead of whatever the result held before.
VYN_SHELL_METHOD(16) {
  SHELL* shell = ShellOf(self);
  KSERV::StoreReferenceResult(result, shell != nullptr ? shell->GetWorld() : COM_INSTANCE());
  return 0;
}
VYN_SHELL_METHOD(17) {
  SHELL* shell = ShellOf(self);
  KSERV::StoreReferenceResult(result, shell != nullptr ? shell->GetCameraIcon() : COM_INSTANCE());
  return 0;
}
VYN_SHELL_METHOD(18) {
  SHELL* shell = ShellOf(self);
  KSERV::StoreReferenceResult(result, shell != nullptr ? shell->GetMainViewport() : COM_INSTANCE());
  return 0;
}
VYN_SHELL_METHOD(19) {
  SHELL* shell = ShellOf(self);
  KSERV::StoreReferenceResult(result, shell != nullptr ? shell->GetGameplay() : COM_INSTANCE());
  return 0;
}
VYN_SHELL_METHOD(20) {
  SHELL* shell = ShellOf(self);
  KSERV::StoreReferenceResult(result, shell != nullptr ? shell->GetCameraSystem() : COM_INSTANCE());
  return 0;
}
VYN_SHELL_METHOD(21) {
  KSERV::ARGUMENT_READER reader(arguments);
  const COM_INSTANCE catalog = reader.Object();
  if (SHELL* shell = ShellOf(self)) shell->AddAreaFromCatalog(catalog);
  return 0;
}
// The shell's world and its areas keep only the areas and entities of the
// classes the world's links serve, and the shell only a gameplay of the
// class its link serves: any other object (the shell itself, which holds
// the world) is warned and taken as none.
VYN_SHELL_METHOD(22) {
  KSERV::ARGUMENT_READER reader(arguments);
  const COM_INSTANCE area = reader.ObjectOfClass(WORLD_AREA_LINK::Get().GetAreaClassId());
  if (SHELL* shell = ShellOf(self)) shell->AddArea(area);
  return 0;
}
VYN_SHELL_METHOD(23) {
  KSERV::ARGUMENT_READER reader(arguments);
  const COM_INSTANCE entity = reader.ObjectOfClass(WORLD_ENTITY_LINK::Get().GetEntityClassId());
  if (SHELL* shell = ShellOf(self)) shell->AddEntity(entity);
  return 0;
}
VYN_SHELL_METHOD(24) {
  KSERV::ARGUMENT_READER reader(arguments);
  const COM_INSTANCE entity = reader.ObjectOfClass(WORLD_ENTITY_LINK::Get().GetEntityClassId());
  // The area needs no class test here: AddEntityToArea only accepts one that the shell's world
  // already holds. The entity is read first, and this order of reads is the order of the script's
  // arguments.
  const COM_INSTANCE area = reader.Object();
  if (SHELL* shell = ShellOf(self)) shell->AddEntityToArea(entity, area);
  return 0;
}
VYN_SHELL_METHOD(25) {
  KSERV::ARGUMENT_READER reader(arguments);
  const COM_INSTANCE catalog = reader.Object();
  if (SHELL* shell = ShellOf(self)) shell->RemoveAreaOfCatalog(catalog);
  return 0;
}
VYN_SHELL_METHOD(26) {
  KSERV::ARGUMENT_READER reader(arguments);
  const COM_INSTANCE area = reader.Object();
  if (SHELL* shell = ShellOf(self)) shell->RemoveArea(area);
  return 0;
}
VYN_SHELL_METHOD(27) {
  KSERV::ARGUMENT_READER reader(arguments);
  const COM_INSTANCE entity = reader.Object();
  if (SHELL* shell = ShellOf(self)) shell->RemoveEntity(entity);
  return 0;
}
VYN_SHELL_METHOD(28) {
  KSERV::ARGUMENT_READER reader(arguments);
  const COM_INSTANCE bank = reader.Object();
  if (SHELL* shell = ShellOf(self)) shell->SetCameraBank(bank);
  return 0;
}
VYN_SHELL_METHOD(29) {
  SHELL* shell = ShellOf(self);
  KSERV::StoreReferenceResult(result, shell != nullptr ? shell->GetCamera() : COM_INSTANCE());
  return 0;
}
VYN_SHELL_METHOD(30) {
  KSERV::ARGUMENT_READER reader(arguments);
  const COM_INSTANCE entity = reader.Object();
  if (SHELL* shell = ShellOf(self)) shell->SetCharacter(entity);
  return 0;
}
VYN_SHELL_METHOD(31) {
  SHELL* shell = ShellOf(self);
  KSERV::StoreReferenceResult(result, shell != nullptr ? shell->GetCharacter() : COM_INSTANCE());
  return 0;
}
// A gameplay refused leaves the shell's as it was.
VYN_SHELL_METHOD(32) {
  KSERV::ARGUMENT_READER reader(arguments);
  bool refused = false;
  // A refused object is read as none, so the flag is what keeps it from being stored as an empty
  // gameplay over the current one.
  const COM_INSTANCE gameplay = reader.ObjectOfClass(Gameplays().GetGameplayClassId(), &refused);
  const COM_INSTANCE bank = reader.Object();
  const COM_INSTANCE character = reader.Object();
  if (SHELL* shell = ShellOf(self)) {
    // The gameplay goes in first because SetCameraBank hands its camera system to the stored
    // gameplay and SetCharacter makes the character its controlled entity. When the gameplay is
    // refused, bank and character are still applied, to the gameplay already there.
    if (!refused) shell->StoreGameplay(gameplay);
    shell->SetCameraBank(bank);
    shell->SetCharacter(character);
  }
  return 0;
}
VYN_SHELL_METHOD(33) {
  KSERV::ARGUMENT_READER reader(arguments);
  bool refused = false;
  const COM_INSTANCE gameplay = reader.ObjectOfClass(Gameplays().GetGameplayClassId(), &refused);
  if (SHELL* shell = ShellOf(self); shell != nullptr && !refused) shell->SetGameplay(gameplay);
  return 0;
}
VYN_SHELL_METHOD(34) {
  const bool active = KSERV::ARGUMENT_READER(arguments).Bool();
  if (SHELL* shell = ShellOf(self)) shell->SetActive(active);
  return 0;
}
VYN_SHELL_METHOD(35) {
  const bool active = KSERV::ARGUMENT_READER(arguments).Bool();
  SHELL* shell = ShellOf(self);
  if (shell != nullptr) shell->SetActive(active);
  // Read back after the change, so the script gets the new state; false when there is no shell.
  KSERV::StoreBoolResult(result, shell != nullptr && shell->IsActive());
  return 0;
}
VYN_SHELL_METHOD(36) {
  const bool on = KSERV::ARGUMENT_READER(arguments).Bool();
  if (SHELL* shell = ShellOf(self)) shell->SetCameraIconMode(on);
  return 0;
}
// The pause event: scripts derived from the shell react to it.
VYN_SHELL_METHOD(37) { return 0; }
// Does nothing, but has to exist: the registration takes the address of every number from 16 to
// 39.
VYN_SHELL_METHOD(38) { return 0; }
VYN_SHELL_METHOD(39) {
  const bool on = KSERV::ARGUMENT_READER(arguments).Bool();
  if (SHELL* shell = ShellOf(self)) shell->SetLetterbox(on);
  return 0;
}

#undef VYN_SHELL_METHOD

// Class of the reference a method returns, null for methods that return none, including method 35,
// whose result is a bool. Everything but the world is declared as the base communicator class.
KCOM::CLASS_DESCRIPTOR* ShellResultClass(int32_t number) {
  switch (number) {
    case SHELL::METHOD_GET_WORLD:
      return WORLD::GetClassDescriptor();
    case SHELL::METHOD_GET_CAMERA_ICON:
    case SHELL::METHOD_GET_MAIN_VIEWPORT:
    case SHELL::METHOD_GET_GAMEPLAY:
    case SHELL::METHOD_GET_CAMERA_SYSTEM:
    case SHELL::METHOD_GET_CAMERA:
    case SHELL::METHOD_GET_CHARACTER:
      return KCOM::COMMUNICATOR::GetClassDescriptor();
    default:
      return nullptr;
  }
}

// Expands to one registration per number, in rising order: N = 0 registers method 16 and N = 23
// registers method 39.
template <int32_t... N>
void AddShellMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  (KSERV::AddScriptMethod(descriptor, 16 + N, &ShellMethod<16 + N>, ShellResultClass(16 + N)), ...);
}

void InitShellClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructShell, &DestructShell);
  AddShellMethods(descriptor, std::make_integer_sequence<int32_t, 24>());  // 16 to 39
  // Pausable with neither pause nor resume: method 37 runs on every loaded
  // shell as the late pause.
  descriptor->SetPauseMethods(KCOM::CLASS_DESCRIPTOR::NO_METHOD, KCOM::CLASS_DESCRIPTOR::NO_METHOD,
                              SHELL::METHOD_ON_PAUSE);
  RegisterPausableClass(descriptor);
}

}  // namespace

// ---------------------------------------------------------------- links

COM_INSTANCE SHELL_CAMERA_LINK::CreateCameraIcon() { return CreateRunTimeObject(CAMERA_ICON_CLASS_ID); }
COM_INSTANCE SHELL_CAMERA_LINK::CreateCameraSystem(int32_t classId) { return CreateRunTimeObject(classId); }
// The default link knows no camera, so GetCamera answers null until another link is installed.
COM_INSTANCE SHELL_CAMERA_LINK::GetCameraHandle(const COM_INSTANCE&) { return COM_INSTANCE(); }
SHELL_CAMERA_LINK& SHELL_CAMERA_LINK::Get() { return *s_cameraLink; }
// Null restores the default link. Objects already created through the former link are not touched.
void SHELL_CAMERA_LINK::Install(SHELL_CAMERA_LINK* link) {
  s_cameraLink = link != nullptr ? link : &s_defaultCameraLink;
}

COM_INSTANCE SHELL_GAMEPLAY_LINK::CreatePadGameplay() { return CreateRunTimeObject(PAD_GAMEPLAY_CLASS_ID); }
// With this null answer SetGameplay stores the gameplay and stops there, leaving the shell's
// camera system and camera icon as they were.
COM_INSTANCE SHELL_GAMEPLAY_LINK::GetCameraSystem(const COM_INSTANCE&) { return COM_INSTANCE(); }
// The shell asks here for its character, so under the default link GetCharacter is null and
// SetActive does not reach the gameplay.
COM_INSTANCE SHELL_GAMEPLAY_LINK::GetControlledEntity(const COM_INSTANCE&) { return COM_INSTANCE(); }
SHELL_GAMEPLAY_LINK& SHELL_GAMEPLAY_LINK::Get() { return *s_gameplayLink; }
void SHELL_GAMEPLAY_LINK::Install(SHELL_GAMEPLAY_LINK* link) {
  s_gameplayLink = link != nullptr ? link : &s_defaultGameplayLink;
}

COM_INSTANCE SHELL_VIEWPORT_LINK::CreateViewport() { return CreateRunTimeObject(VIEWPORT_CLASS_ID); }
COM_INSTANCE SHELL_VIEWPORT_LINK::CreateViewportList() { return CreateRunTimeObject(VIEWPORT_LIST_CLASS_ID); }
SHELL_VIEWPORT_LINK& SHELL_VIEWPORT_LINK::Get() { return *s_viewportLink; }
void SHELL_VIEWPORT_LINK::Install(SHELL_VIEWPORT_LINK* link) {
  s_viewportLink = link != nullptr ? link : &s_defaultViewportLink;
}

// ---------------------------------------------------------------- life

KCOM::COMMUNICATOR_DESCRIPTOR* SHELL::GetClassDescriptor() { return &s_shellDescriptor; }

// Null for a null reference, an object that is not loaded or an object of another class; callers
// test the result instead of checking the reference themselves.
SHELL* SHELL::From(const COM_INSTANCE& reference) {
  const COM_HANDLE* handle = reference.IsNull() ? nullptr : reference.GetHandle();
  if (handle == nullptr || !handle->IsLoaded()) return nullptr;
  return KCOM::OfClass<SHELL>(handle->GetInstance());
}

COM_INSTANCE SHELL::Create() {
  COM_INSTANCE shell;
  shell.CreateNewFromDescriptor(GetClassDescriptor(), VYN_STRING(""));
  return shell;
}

// The links are fetched once and used for the whole construction. The steps depend on their order:
// the camera icon must exist before it is put in the world, given to the free camera system and
// shown by the main viewport.
SHELL::SHELL(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : COMMUNICATOR(descriptor, handle) {
  SHELL_CAMERA_LINK& cameras = Cameras();
  SHELL_GAMEPLAY_LINK& gameplays = Gameplays();
  SHELL_VIEWPORT_LINK& viewports = Viewports();
  // 1. The objects; the camera system stays empty.
  m_world.CreateNewFromDescriptor(WORLD::GetClassDescriptor(), VYN_STRING(""));
  m_cameraIcon = cameras.CreateCameraIcon();
  m_gameplay = gameplays.CreatePadGameplay();
  m_viewportList = viewports.CreateViewportList();
  m_mainViewport = viewports.CreateViewport();
  m_secondViewport = viewports.CreateViewport();
  // 2. The camera icon flies freely in the world.
  if (WORLD* world = WORLD::From(m_world)) world->AddEntity(m_cameraIcon);
  cameras.AttachFreeCamBehaviour(m_cameraIcon);
  // 3. The gameplay's own free camera system, not the shell's.
  const COM_INSTANCE freeSystem = cameras.CreateCameraSystem(SHELL_CAMERA_LINK::FREE_CAM_SYSTEM_CLASS_ID);
  // The free system receives its camera before the gameplay receives the system. The shell keeps
  // no reference to it in m_cameraSystem, so GetCamera stays null until SetCameraBank or
  // SetGameplay supplies a system.
  cameras.SetCamera(freeSystem, m_cameraIcon);
  gameplays.SetCameraSystem(m_gameplay, freeSystem);
  // 4. The main viewport shows the camera icon, letterboxed.
  viewports.SetTop(m_mainViewport, LETTERBOX_TOP);
  viewports.SetHeight(m_mainViewport, LETTERBOX_HEIGHT);
  viewports.SetCamera(m_mainViewport, m_cameraIcon);
  // 5. The list: the second viewport first.
  viewports.AddViewport(m_viewportList, m_secondViewport);
  viewports.AddViewport(m_viewportList, m_mainViewport);
  // 6. Shown.
  SetActive(true);
}

// Clears the references in a set order that does not depend on how the members are declared: the
// viewports and their list before the camera icon they show, and the world last, since the icon
// was added to it.
SHELL::~SHELL() {
  m_secondViewport.Clear();
  m_mainViewport.Clear();
  m_viewportList.Clear();
  m_cameraSystem.Clear();
  m_gameplay.Clear();
  m_cameraIcon.Clear();
  m_world.Clear();
}

// ---------------------------------------------------------------- world

WORLD* SHELL::WorldOrWarn() const {
  // An empty reference and one that does not lead to a usable world are treated alike: one
  // warning, then null, on which the callers give up without a further message.
  WORLD* world = m_world.IsNull() ? nullptr : WORLD::From(m_world);
  if (world == nullptr) WarnShell();
  return world;
}

void SHELL::SetWorld(const COM_INSTANCE& world) {
  m_world = world;
  WORLD_ENTITY_LINK& entities = WORLD_ENTITY_LINK::Get();
  // The icon still carries the attached mark from the former world. Only that bit is cleared, the
  // other flags are kept, so the icon enters the new world as an unattached entity.
  if (!m_cameraIcon.IsNull())
    entities.SetFlags(m_cameraIcon, entities.GetFlags(m_cameraIcon) & ~WORLD::ENTITY_ATTACHED);
  // The new reference is already stored at this point, so a null world replaces the old one and
  // then causes the warning.
  if (WORLD* target = WorldOrWarn()) target->AddEntity(m_cameraIcon);
}

void SHELL::AddArea(const COM_INSTANCE& area) {
  if (WORLD* world = WorldOrWarn()) world->AddArea(area, true, true);
}

void SHELL::AddEntity(const COM_INSTANCE& entity) {
  if (WORLD* world = WorldOrWarn()) world->AddEntity(entity);
}

void SHELL::RemoveArea(const COM_INSTANCE& area) {
  if (WORLD* world = WorldOrWarn()) world->RemoveArea(area);
}

void SHELL::RemoveEntity(const COM_INSTANCE& entity) {
  WORLD* world = WorldOrWarn();
  if (world == nullptr) return;
  // A copy: removing the entity from an area may change the world's list.
  const std::vector<COM_INSTANCE> areas = world->GetAreas();
  // The areas are emptied of the entity first, then the world itself lets go of it. List entries
  // that do not resolve to an area are skipped.
  for (const COM_INSTANCE& area : areas)
    if (AREA* held = AREA::From(area)) held->RemoveEntity(entity);
  world->RemoveEntity(entity);
}

void SHELL::AddAreaFromCatalog(const COM_INSTANCE& catalog) {
  WORLD* world = WorldOrWarn();
  if (world == nullptr) return;
  // Made only once the world is known to be usable, so no area is created that could not be added.
  const COM_INSTANCE area = CreateAreaOnCatalog(catalog);
  if (!area.IsNull()) world->AddArea(area, true, true);
}

void SHELL::RemoveAreaOfCatalog(const COM_INSTANCE& catalog) {
  WORLD* world = WorldOrWarn();
  if (world == nullptr) return;
  for (const COM_INSTANCE& area : world->GetAreas()) {
    if (SameShellObject(CatalogOfArea(area), catalog)) {
      // A reference of its own, because the loop variable may refer to an element of the list that
      // RemoveArea is about to change. The return that follows also keeps the loop from going on
      // over the changed list. Only the first match goes: with areas on catalogues A, B, B, asking
      // for B removes the second area and leaves the third.
      const COM_INSTANCE found(area);
      world->RemoveArea(found);
      return;
    }
  }
}

// Adds the entity only if the area is one of the world's own. A null area or one the world does
// not hold is ignored without a warning.
void SHELL::AddEntityToArea(const COM_INSTANCE& entity, const COM_INSTANCE& area) {
  WORLD* world = WorldOrWarn();
  if (world == nullptr || area.IsNull()) return;
  for (const COM_INSTANCE& held : world->GetAreas()) {
    if (SameShellObject(held, area)) {
      if (AREA* target = AREA::From(area)) target->AddEntity(entity, 1, 1);
      return;
    }
  }
}

// ---------------------------------------------------------------- camera, gameplay, character

COM_INSTANCE SHELL::GetCamera() const {
  return m_cameraSystem.IsNull() ? COM_INSTANCE() : Cameras().GetCameraHandle(m_cameraSystem);
}

// The shell stores no character of its own: it is whatever entity the current gameplay controls,
// so replacing the gameplay can change the answer.
COM_INSTANCE SHELL::GetCharacter() const {
  return m_gameplay.IsNull() ? COM_INSTANCE() : Gameplays().GetControlledEntity(m_gameplay);
}

// The kind of the bank decides which camera system is made. A zone bank, for example, makes a new
// zone system, which then gets the bank and the camera icon and is passed to the gameplay. A new
// system is made even if the current one is of the same kind; a bank of no kind warns and changes
// nothing.
void SHELL::SetCameraBank(const COM_INSTANCE& bank) {
  SHELL_CAMERA_LINK& cameras = Cameras();
  const int32_t kind = cameras.GetBankKind(bank);
  switch (kind) {
    case SHELL_CAMERA_LINK::BANK_NONE:
      WarnShell();
      return;
    case SHELL_CAMERA_LINK::BANK_ZONE:
      m_cameraSystem = cameras.CreateCameraSystem(SHELL_CAMERA_LINK::ZONE_SYSTEM_CLASS_ID);
      break;
    case SHELL_CAMERA_LINK::BANK_PLANE:
      m_cameraSystem = cameras.CreateCameraSystem(SHELL_CAMERA_LINK::PLANE_SYSTEM_CLASS_ID);
      break;
    case SHELL_CAMERA_LINK::BANK_SHOT:
      m_cameraSystem = cameras.CreateCameraSystem(SHELL_CAMERA_LINK::SHOT_SYSTEM_CLASS_ID);
      break;
    default:
      // Any other kind keeps the current system.
      break;
  }
  // Empty when the creation failed, or when an unlisted kind kept a system that was never set.
  // There is then nothing to give the bank to.
  if (m_cameraSystem.IsNull()) return;
  cameras.SetBank(m_cameraSystem, bank);
  cameras.SetCamera(m_cameraSystem, m_cameraIcon);
  if (!m_gameplay.IsNull()) Gameplays().SetCameraSystem(m_gameplay, m_cameraSystem);
}

void SHELL::SetCharacter(const COM_INSTANCE& entity) {
  SCRIPT_ENTITY_ABC* character = entity.IsNull() ? nullptr : SCRIPT_ENTITY_ABC::From(entity);
  if (character == nullptr) return;
  // The former character is read from the gameplay, so this must come before SetControlledEntity
  // replaces it. It also precedes switching the new one on: if both are the same entity, it ends
  // up triggering zones.
  if (SCRIPT_ENTITY_ABC* previous = SCRIPT_ENTITY_ABC::From(GetCharacter())) previous->SetTriggersZones(false);
  // A motion kit is made only for a character that has none yet, and only from existing data;
  // without that data the character is not handed to the gameplay.
  if (character->GetMotionKit().IsNull()) {
    if (!character->HasMotionKitData()) {
      WarnShell();
      return;
    }
    character->CreateMotionKit();
  }
  character->SetTriggersZones(true);
  Gameplays().SetControlledEntity(m_gameplay, entity);
}

// Unlike SetCameraBank, which pushes a system into the gameplay, this takes the system from the
// gameplay. A null gameplay is stored as such, and a gameplay without a system leaves the shell's
// current one in place.
void SHELL::SetGameplay(const COM_INSTANCE& gameplay) {
  m_gameplay = gameplay;
  if (m_gameplay.IsNull()) return;
  SHELL_CAMERA_LINK& cameras = Cameras();
  const COM_INSTANCE system = Gameplays().GetCameraSystem(m_gameplay);
  if (system.IsNull()) return;
  m_cameraSystem = system;
  // A camera already set in the system wins and becomes the shell's camera icon; otherwise the
  // system is given the icon the shell has.
  if (cameras.HasCamera(system)) {
    m_cameraIcon = cameras.GetCameraHandle(system);
  } else {
    cameras.SetCamera(system, m_cameraIcon);
  }
  // An adopted camera may not be in the shell's world yet, so the icon is added whichever way it
  // was chosen.
  AddEntity(m_cameraIcon);
}

void SHELL::SetCameraIconMode(bool on) {
  if (!m_gameplay.IsNull()) Gameplays().SetCameraIconMode(m_gameplay, on);
}

// ---------------------------------------------------------------- display

void SHELL::SetActive(bool active) {
  m_active = active ? 1 : 0;
  if (DISPLAY* display = DISPLAY::Instance()) display->SetViewportList(m_viewportList);
  // The gameplay is told only when it controls an entity. Without one, just the flag and the
  // display's viewport list are set.
  if (!m_gameplay.IsNull() && !GetCharacter().IsNull()) Gameplays().SetActive(m_gameplay, active);
}

// Changes only the main viewport. Top and height are both written in either direction, so repeated
// calls with the same value give the same picture.
void SHELL::SetLetterbox(bool on) {
  SHELL_VIEWPORT_LINK& viewports = Viewports();
  viewports.SetTop(m_mainViewport, on ? LETTERBOX_TOP : 0.0f);
  viewports.SetHeight(m_mainViewport, on ? LETTERBOX_HEIGHT : FULL_HEIGHT);
}

}  // namespace VYN::SINT
