/*
 * Replaces the application shell's subsystems with fakes that write what is called on them, in
 * order, to one shared list of strings. InstallShellFakes puts the link objects and the factories
 * in place; the shell then calls them as it would the real ones, and a test reads the list through
 * SHELL_RECORDER. The script machine, 3D engine and game layer fakes also register a recording
 * module while they are up, so the frame passes show up in the same list. Event texts are matched
 * literally by tests, so changing one changes what a test must look for. The list, the module
 * slots and the display settings are static state shared by the whole process.
 */
#include "TestKit/Sources/ShellFakes.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/ModuleAbc.h"

namespace VYN::TEST {

namespace {

// Allocated once and never deleted, so a fake destroyed during program exit can still record.
std::vector<std::string>& Events() {
  static auto* events = new std::vector<std::string>();
  return *events;
}

// Gives texts such as "vm.SetRunning 1" and "vm.SetRunning 0", so a test can tell switching on
// from switching off.
std::string Flag(const char* name, bool on) { return std::string(name) + (on ? " 1" : " 0"); }

// ---- recording modules ----

struct MODULE_SLOT {
  // Marks the slot as taken. Unregister clears it but keeps the descriptor for the slot's next
  // user.
  bool used = false;
  std::string name;
  // Optional; run on each update with the number of updates so far, which lets a test act at a
  // chosen frame.
  std::function<void(int32_t)> hook;
  int32_t calls = 0;
  KCOM::CLASS_DESCRIPTOR* descriptor = nullptr;
};

// The array never moves or dies, because a slot's address is the instance pointer under which its
// module is registered and later unregistered.
MODULE_SLOT* Slots() {
  static auto* slots = new MODULE_SLOT[RECORDING_MODULE::MAX_MODULES];
  return slots;
}

// One callback pair per slot: the frame passes run only the first of
// consecutive entries that share a callback.
template <int N>
int32_t Update(void*, void*, void*) {
  // The slot comes from the template argument; the callback's own arguments are not needed.
  MODULE_SLOT& slot = Slots()[N];
  SHELL_RECORDER::Record(slot.name + ".update");
  // Counted before the hook runs, so the first update passes 1. Register sets the count back to 0.
  ++slot.calls;
  if (slot.hook) slot.hook(slot.calls);
  return 0;
}

// The second pass is only recorded: it neither advances the call count nor runs the hook.
template <int N>
int32_t Display(void*, void*, void*) {
  SHELL_RECORDER::Record(Slots()[N].name + ".display");
  return 0;
}

// Handed to the descriptor's constructor as its init function, which ties slot N's class to the
// callbacks that read slot N.
template <int N>
void InitSlotClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetUpdateCallback(&Update<N>);
  descriptor->SetUpdate2Callback(&Display<N>);
}

using INIT = void (*)(KCOM::CLASS_DESCRIPTOR*);

// Builds a table at compile time so that a slot number known only at run time can pick its
// template instance: entry 2 is InitSlotClass<2>, which sets Update<2> and Display<2>.
template <int... N>
constexpr std::array<INIT, sizeof...(N)> MakeInits(std::integer_sequence<int, N...>) {
  return {&InitSlotClass<N>...};
}

KCOM::CLASS_DESCRIPTOR* SlotClass(int32_t n) {
  static constexpr auto inits = MakeInits(std::make_integer_sequence<int, RECORDING_MODULE::MAX_MODULES>());
  MODULE_SLOT& slot = Slots()[n];
  // Made again when the application released the class descriptors.
  if (slot.descriptor == nullptr || slot.descriptor->GetMethodCount() == 0) {
    // Each slot has a class id of its own, counting down from -9000, so slot 3 uses -9003. Other
    // test classes must keep out of that range.
    slot.descriptor = new KCOM::CLASS_DESCRIPTOR(VYN_STRING(), -9000 - n, nullptr, 0, inits[n], VYN_STRING(), nullptr);
    slot.descriptor->Init();
  }
  return slot.descriptor;
}

// ---- fakes' settings ----
std::vector<KSERV::DISPLAY_MODE>& Modes() {
  // The default modes, until SetModes replaces them. Neither installing nor uninstalling the fakes
  // brings them back, so a test that changes them must restore them itself.
  static auto* modes = new std::vector<KSERV::DISPLAY_MODE>{{640, 480, 4, KSERV::DISPLAY_FORMAT_X8R8G8B8},
                                                            {1024, 768, 4, KSERV::DISPLAY_FORMAT_X8R8G8B8}};
  return *modes;
}
// Like the modes, this stays as set across installs until SetOpenFails changes it.
bool s_openFails = false;

KCORE::FOR_INPUT_ABC* NewInputDevices() { return new RECORDING_INPUT_DEVICES(); }
SOUND_SERVICE* NewSoundService() { return new RECORDING_SOUND_SERVICE(); }

}  // namespace

// ---------------------------------------------------------------- recorder

void SHELL_RECORDER::Record(const std::string& event) { TEST::Events().push_back(event); }
// The TEST:: prefix matters: a plain Events() here would name this method and recurse. The
// reference shows the live list, so copy it to keep a snapshot across further events.
const std::vector<std::string>& SHELL_RECORDER::Events() { return TEST::Events(); }
void SHELL_RECORDER::Clear() { TEST::Events().clear(); }

// Returns copies in recorded order. An empty prefix matches every event, and an event shorter than
// the prefix does not match.
std::vector<std::string> SHELL_RECORDER::WithPrefix(const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& event : TEST::Events())
    if (event.compare(0, prefix.size(), prefix) == 0) found.push_back(event);
  return found;
}

// Finds the first event with exactly this text. Check for -1 before comparing two positions, since
// a missing event would otherwise seem to come before the others.
int32_t SHELL_RECORDER::IndexOf(const std::string& event) {
  const auto& events = TEST::Events();
  for (size_t i = 0; i < events.size(); ++i)
    if (events[i] == event) return static_cast<int32_t>(i);
  return -1;
}

// ---------------------------------------------------------------- modules

bool RECORDING_MODULE::Register(int32_t priority, const char* name, bool secondPass,
                                std::function<void(int32_t)> hook) {
  // Takes the lowest free slot and returns false when all MAX_MODULES are in use. Names need not
  // be unique, but Unregister removes every module that shares the name.
  for (int32_t n = 0; n < MAX_MODULES; ++n) {
    MODULE_SLOT& slot = Slots()[n];
    if (slot.used) continue;
    slot.used = true;
    slot.name = name;
    slot.hook = std::move(hook);
    slot.calls = 0;
    // The slot's name, hook and count are filled in before registration, so the callbacks find
    // them ready from their first run.
    KCOM::CLASS_DESCRIPTOR* descriptor = SlotClass(n);
    RegisterModule(priority, descriptor, &slot);
    if (secondPass) RegisterModule2(priority, descriptor, &slot);
    return true;
  }
  return false;
}

// Goes through all slots without stopping at the first match; a name that is not registered
// changes nothing.
void RECORDING_MODULE::Unregister(const char* name) {
  for (int32_t n = 0; n < MAX_MODULES; ++n) {
    MODULE_SLOT& slot = Slots()[n];
    if (!slot.used || slot.name != name) continue;
    UnregisterModule(&slot);
    // Called whether or not the module joined the second pass, as the slot does not remember that.
    UnregisterModule2(&slot);
    slot.used = false;
    // Dropping the hook frees whatever it captured, so test objects held by it do not live on in
    // the static slot.
    slot.hook = nullptr;
  }
}

// ---------------------------------------------------------------- links

void RECORDING_SCRIPT_MACHINE::SetScriptOutput(bool on) { SHELL_RECORDER::Record(Flag("vm.SetScriptOutput", on)); }
void RECORDING_SCRIPT_MACHINE::SetRuntimeOptions() { SHELL_RECORDER::Record("vm.SetRuntimeOptions"); }
void RECORDING_SCRIPT_MACHINE::SetForcePackedMode(bool on) {
  SHELL_RECORDER::Record(Flag("vm.SetForcePackedMode", on));
}
// From here until Shutdown the frame passes add "vm.update" events, which show whether the machine
// is part of the frame.
void RECORDING_SCRIPT_MACHINE::CreateInstance() {
  SHELL_RECORDER::Record("vm.CreateInstance");
  RECORDING_MODULE::Register(3000, "vm");
}
void RECORDING_SCRIPT_MACHINE::Boot() { SHELL_RECORDER::Record("vm.Boot"); }
void RECORDING_SCRIPT_MACHINE::BootScheduler() { SHELL_RECORDER::Record("vm.BootScheduler"); }
void RECORDING_SCRIPT_MACHINE::SetRunning(bool on) { SHELL_RECORDER::Record(Flag("vm.SetRunning", on)); }
void RECORDING_SCRIPT_MACHINE::RunStaticConstructors() { SHELL_RECORDER::Record("vm.RunStaticConstructors"); }
void RECORDING_SCRIPT_MACHINE::KillAllThreads() { SHELL_RECORDER::Record("vm.KillAllThreads"); }
void RECORDING_SCRIPT_MACHINE::RunStaticDestructors() { SHELL_RECORDER::Record("vm.RunStaticDestructors"); }
void RECORDING_SCRIPT_MACHINE::SetRunFlag(bool on) { SHELL_RECORDER::Record(Flag("vm.SetRunFlag", on)); }
void RECORDING_SCRIPT_MACHINE::Shutdown() {
  SHELL_RECORDER::Record("vm.Shutdown");
  RECORDING_MODULE::Unregister("vm");
}
void RECORDING_SCRIPT_MACHINE::DestroyTypeRegistry() { SHELL_RECORDER::Record("vm.DestroyTypeRegistry"); }

void RECORDING_ENGINE_3D::SelectResolution(int32_t mode) {
  SHELL_RECORDER::Record("3d.SelectResolution " + std::to_string(mode));
}
void RECORDING_ENGINE_3D::RequestWindowSize(int32_t width, int32_t height) {
  SHELL_RECORDER::Record("3d.RequestWindowSize " + std::to_string(width) + " " + std::to_string(height));
}
void RECORDING_ENGINE_3D::DisplayStep() { SHELL_RECORDER::Record("3d.DisplayStep"); }
void RECORDING_ENGINE_3D::CreateInterfaceManager() { SHELL_RECORDER::Record("3d.CreateInterfaceManager"); }
void RECORDING_ENGINE_3D::DisplayFrame() { SHELL_RECORDER::Record("3d.DisplayFrame"); }
// Joins the second pass too, so this module gives "3d.display" as well as "3d.update"; the script
// machine and game modules give updates only.
void RECORDING_ENGINE_3D::Create() {
  SHELL_RECORDER::Record("3d.Create");
  RECORDING_MODULE::Register(2000, "3d", true);
}
void RECORDING_ENGINE_3D::Delete() {
  SHELL_RECORDER::Record("3d.Delete");
  RECORDING_MODULE::Unregister("3d");
}
void RECORDING_ENGINE_3D::ShutdownHook() { SHELL_RECORDER::Record("3d.ShutdownHook"); }
void RECORDING_ENGINE_3D::SetShadows(bool on) { SHELL_RECORDER::Record(Flag("3d.SetShadows", on)); }

void RECORDING_GAME_LAYER::SetCheat(bool on) { SHELL_RECORDER::Record(Flag("game.SetCheat", on)); }
// Pairs with DeleteScriptManager, which must run to free the "game" slot.
void RECORDING_GAME_LAYER::CreateScriptManager() {
  SHELL_RECORDER::Record("game.CreateScriptManager");
  RECORDING_MODULE::Register(4000, "game");
}
void RECORDING_GAME_LAYER::DeleteScriptManager() {
  SHELL_RECORDER::Record("game.DeleteScriptManager");
  RECORDING_MODULE::Unregister("game");
}

// This method, Create and Delete record and then go on to the base link, so its own handling still
// takes place. The remaining database calls are recorded and do nothing else.
void RECORDING_DATABASE_MANAGER::SetDatabankName(const VYN_STRING& name) {
  SHELL_RECORDER::Record(std::string("db.SetDatabankName ") + name.GetBuffer());
  DATABASE_MANAGER_LINK::SetDatabankName(name);
}
void RECORDING_DATABASE_MANAGER::Create() {
  SHELL_RECORDER::Record("db.Create");
  DATABASE_MANAGER_LINK::Create();
}
void RECORDING_DATABASE_MANAGER::Delete() {
  SHELL_RECORDER::Record("db.Delete");
  DATABASE_MANAGER_LINK::Delete();
}
void RECORDING_DATABASE_MANAGER::Update() { SHELL_RECORDER::Record("db.Update"); }
// Opens nothing and reports success for any path. A null path is recorded as an empty one, leaving
// "db.AddDatabase " with its trailing space.
bool RECORDING_DATABASE_MANAGER::AddDatabase(const char* path) {
  SHELL_RECORDER::Record(std::string("db.AddDatabase ") + (path != nullptr ? path : ""));
  return true;
}
void RECORDING_DATABASE_MANAGER::SetDatabankShared(bool on) {
  SHELL_RECORDER::Record(Flag("db.SetDatabankShared", on));
}
void RECORDING_DATABASE_MANAGER::UnloadDatabanks() { SHELL_RECORDER::Record("db.UnloadDatabanks"); }
void RECORDING_DATABASE_MANAGER::PushReleaseFlag(bool on) { SHELL_RECORDER::Record(Flag("db.PushReleaseFlag", on)); }
void RECORDING_DATABASE_MANAGER::PopReleaseFlag() { SHELL_RECORDER::Record("db.PopReleaseFlag"); }
void RECORDING_DATABASE_MANAGER::UnloadFileObjects() { SHELL_RECORDER::Record("db.UnloadFileObjects"); }
void RECORDING_DATABASE_MANAGER::CloseDatabankDatabases() { SHELL_RECORDER::Record("db.CloseDatabankDatabases"); }
void RECORDING_DATABASE_MANAGER::UnloadDynamicObjects() { SHELL_RECORDER::Record("db.UnloadDynamicObjects"); }

void RECORDING_SAVE_GAMES::CreateManager() { SHELL_RECORDER::Record("save.CreateManager"); }
void RECORDING_SAVE_GAMES::Step() { SHELL_RECORDER::Record("save.Step"); }
// The storage's current game went with the dynamic objects: the manager is
// deleted with releases off (recorded so).
void RECORDING_SAVE_GAMES::DeleteManager() {
  // The flag is read at the moment of the call. WithPrefix("save.DeleteManager") finds both texts,
  // while IndexOf needs the full one.
  SHELL_RECORDER::Record(IsComInstanceReleaseDisabled() ? "save.DeleteManager (releases off)" : "save.DeleteManager");
}

bool RECORDING_VIEWER::CreateViewer() {
  SHELL_RECORDER::Record("viewer.Create");
  return true;
}
void RECORDING_VIEWER::ShowViewer(PLATFORM::WINDOW* displayWindow) {
  // The two texts let a test check that the display window already existed when the viewer was
  // shown.
  SHELL_RECORDER::Record(displayWindow != nullptr ? "viewer.Show" : "viewer.Show without window");
}
void RECORDING_VIEWER::DestroyViewer() { SHELL_RECORDER::Record("viewer.Destroy"); }

RECORDING_INPUT_DEVICES::~RECORDING_INPUT_DEVICES() { SHELL_RECORDER::Record("input.Delete"); }
// The input events do not follow the method names: Init is recorded as "input.Start", Update as
// "input.Poll" and EnableVibration as "input.SetVibration".
bool RECORDING_INPUT_DEVICES::Init() {
  SHELL_RECORDER::Record("input.Start");
  return true;
}
bool RECORDING_INPUT_DEVICES::Update() {
  SHELL_RECORDER::Record("input.Poll");
  return true;
}
void RECORDING_INPUT_DEVICES::EnableVibration(bool on) { SHELL_RECORDER::Record(Flag("input.SetVibration", on)); }

RECORDING_SOUND_SERVICE::~RECORDING_SOUND_SERVICE() { SHELL_RECORDER::Record("sound.Destroy"); }
// Does not call the base update, unlike SetMute below, which is passed on after recording.
void RECORDING_SOUND_SERVICE::Update() { SHELL_RECORDER::Record("sound.Update"); }
void RECORDING_SOUND_SERVICE::SetMute(bool on) {
  SHELL_RECORDER::Record(Flag("sound.SetMute", on));
  SOUND_SERVICE::SetMute(on);
}

// ---------------------------------------------------------------- display

void FAKE_DISPLAY_CONTEXT::SetModes(const std::vector<KSERV::DISPLAY_MODE>& modes) { Modes() = modes; }
void FAKE_DISPLAY_CONTEXT::SetOpenFails(bool fails) { s_openFails = fails; }
KSERV::DISPLAY_CONTEXT* FAKE_DISPLAY_CONTEXT::Create() { return new FAKE_DISPLAY_CONTEXT(); }

// The base class must be named, because the static SetModes of this class hides it and would only
// assign the list to itself.
FAKE_DISPLAY_CONTEXT::FAKE_DISPLAY_CONTEXT() { DISPLAY_CONTEXT::SetModes(Modes()); }

FAKE_DISPLAY_CONTEXT::~FAKE_DISPLAY_CONTEXT() { SHELL_RECORDER::Record("display.Release"); }

bool FAKE_DISPLAY_CONTEXT::Open(int32_t displayMode) {
  // Recorded before the failure check, so a refused attempt is seen in the list too, with the mode
  // that was asked for.
  SHELL_RECORDER::Record("display.Open " + std::to_string(displayMode));
  if (s_openFails) return false;
  return DISPLAY_CONTEXT::Open(displayMode);
}

void FAKE_DISPLAY_CONTEXT::SetCursorVisible(bool visible) {
  SHELL_RECORDER::Record(Flag("display.SetCursorVisible", visible));
  DISPLAY_CONTEXT::SetCursorVisible(visible);
}

// ---------------------------------------------------------------- installation

void InstallShellFakes() {
  // The link fakes are made on the first call and reused by later ones. They are never deleted, so
  // pointers to them stay valid after uninstalling.
  static RECORDING_SCRIPT_MACHINE* machine = new RECORDING_SCRIPT_MACHINE();
  static RECORDING_ENGINE_3D* engine = new RECORDING_ENGINE_3D();
  static RECORDING_GAME_LAYER* game = new RECORDING_GAME_LAYER();
  static RECORDING_DATABASE_MANAGER* databases = new RECORDING_DATABASE_MANAGER();
  static RECORDING_SAVE_GAMES* saves = new RECORDING_SAVE_GAMES();
  static RECORDING_VIEWER* viewer = new RECORDING_VIEWER();
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  KSERV::SCRIPT_MACHINE_LINK::Install(machine);
  KSERV::ENGINE_3D_LINK::Install(engine);
  KSERV::GAME_LAYER_LINK::Install(game);
  KSERV::DATABASE_MANAGER_LINK::Install(databases);
  KSERV::SAVE_GAME_LINK::Install(saves);
  KSERV::VIEWER_LINK::Install(viewer);
  // Input devices, sound and display are given as factories, so the shell makes fresh objects
  // itself and their destructors record when it lets them go.
  KSERV::INPUT::SetDeviceListFactory(&NewInputDevices);
  SOUND_SERVICE::SetFactory(&NewSoundService);
  KSERV::SetDisplayContextFactory(&FAKE_DISPLAY_CONTEXT::Create);
  // Comes last so that a test starts with an empty list. Modules still registered from before keep
  // their slots.
  SHELL_RECORDER::Clear();
}

// Takes out the same links and factories that InstallShellFakes put in. The recorded events stay
// readable afterwards, and SDL_VIDEODRIVER remains "dummy" for the rest of the process.
void UninstallShellFakes() {
  KSERV::SCRIPT_MACHINE_LINK::Install(nullptr);
  KSERV::ENGINE_3D_LINK::Install(nullptr);
  KSERV::GAME_LAYER_LINK::Install(nullptr);
  KSERV::DATABASE_MANAGER_LINK::Install(nullptr);
  KSERV::SAVE_GAME_LINK::Install(nullptr);
  KSERV::VIEWER_LINK::Install(nullptr);
  KSERV::INPUT::SetDeviceListFactory(nullptr);
  SOUND_SERVICE::SetFactory(nullptr);
  KSERV::SetDisplayContextFactory(nullptr);
}

}  // namespace VYN::TEST
