/*
 * Answers how many keyboards, mice and joypads are connected, keeps the list of live pads, and
 * holds the cameras that are stepped while they follow a target. A device count goes from the
 * script method to a kind record and from there to the input service. The camera list sits behind
 * one static pointer; while that is null, adding, removing, walking and deleting do nothing. Steps
 * may change or delete the list during a walk, so removal and deletion are put off until the
 * outermost walk ends. The hook objects at the end forward outside calls to these static functions
 * once InstallScriptInputHooks has run.
 */
#include "GameLayer/Sources/Input/InputManager.h"

#include <algorithm>
#include <new>
#include <vector>

#include "GameLayer/Sources/Camera/CameraLinks.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/Pad/Pad.h"
#include "GameLayer/Sources/ScriptManager/GameLayerLists.h"
#include "GameLayer/Sources/WayPoint/WayPointPathSearch.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/GlobalVariable.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCore/Sources/Input/InputDeviceAbc.h"
#include "KernelServ/Sources/Input/Input.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

namespace VYN::SINT {

namespace {

// ---- device kinds ----

KCORE::INPUT_DEVICE_INFO& KeyboardKind() {
  // Built on first use, so a call made while other static objects are being constructed still
  // finds a constructed record.
  static KCORE::INPUT_DEVICE_INFO kind;
  return kind;
}
KCORE::INPUT_DEVICE_INFO& MouseKind() {
  static KCORE::INPUT_DEVICE_INFO kind;
  return kind;
}
KCORE::INPUT_DEVICE_INFO& JoypadKind() {
  static KCORE::INPUT_DEVICE_INFO kind;
  return kind;
}

int32_t CountDevicesOfKind(const KCORE::INPUT_DEVICE_INFO& kind) {
  KSERV::INPUT* input = KSERV::INPUT::GetInstancePointer();
  return input != nullptr ? input->CountDevices(kind) : 0;
}

// ---- the singleton ----

INPUT_MANAGER* s_inputManager = nullptr;

int32_t ConstructInputManager(void* self, void*, void*) {
  // Builds the object in the storage passed as self, so nothing is allocated here.
  // GetInstancePointer returns this pointer without going through the descriptor.
  s_inputManager = new (self) INPUT_MANAGER();
  INPUT_MANAGER::SetUpDeviceKinds();
  return 0;
}

int32_t DestructInputManager(void* self, void*, void*) {
  // The comparison leaves the pointer alone when some other object is destroyed. No destructor
  // call is needed, as INPUT_MANAGER has no data members.
  if (s_inputManager == self) s_inputManager = nullptr;
  return 0;
}

// The three count callbacks ignore self: the counts come from static functions, so the answer does
// not depend on the instance. The count goes out through result, and the return value is 0
// whatever the count.
int32_t InputManagerNbKeyboards(void*, void* result, void*) {
  KSERV::StoreResult<int32_t>(result, INPUT_MANAGER::GetNbKeyboards());
  return 0;
}
int32_t InputManagerNbMice(void*, void* result, void*) {
  KSERV::StoreResult<int32_t>(result, INPUT_MANAGER::GetNbMice());
  return 0;
}
int32_t InputManagerNbJoypads(void*, void* result, void*) {
  KSERV::StoreResult<int32_t>(result, INPUT_MANAGER::GetNbJoypads());
  return 0;
}

void InitInputManagerClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructInputManager, &DestructInputManager);
  KSERV::AddScriptMethod(descriptor, INPUT_MANAGER::METHOD_GET_NB_KEYBOARDS, &InputManagerNbKeyboards);
  KSERV::AddScriptMethod(descriptor, INPUT_MANAGER::METHOD_GET_NB_MICE, &InputManagerNbMice);
  KSERV::AddScriptMethod(descriptor, INPUT_MANAGER::METHOD_GET_NB_JOYPADS, &InputManagerNbJoypads);
  RegisterGlobalVariable(INPUT_MANAGER::CLASS_ID, VYN_STRING("INPUT_MANAGER"), descriptor, nullptr);
}

// Made while the program's static objects are, so that the object model
// initialises it with the others and its id resolves.
KCOM::SINGLETON_DESCRIPTOR* const s_inputManagerDescriptorMade = INPUT_MANAGER::GetDescriptor();

// ---- lists walked while their calls change them ----

// The following cameras' counted references: a removal during a walk
// empties the place (the reference is held until the walk ends), and the
// outermost walk's end closes the list up.
struct HELD_CAMERA_LIST {
  using ENTRY = COM_INSTANCE;
  // A null entry is a place emptied during a walk. Null cameras are refused on adding, so outside
  // a walk there are no null entries.
  std::vector<ENTRY> entries;
  // Keeps what a walk took out, so that a camera removed by its own step still exists when that
  // step returns.
  std::vector<ENTRY> removed;
  // Depth of nested walks, as a step may start another walk. Places may be erased only at depth
  // zero, because every walk under way goes by index.
  int32_t walks = 0;
  bool emptied = false;
  // Deleted during a walk: the walk's end deletes it.
  bool orphaned = false;

  // Drops the emptied places and keeps the order of the rest: [A, null, C] becomes [A, C]. The
  // emptied flag saves the scan after a walk that removed nothing.
  void CloseUp() {
    if (emptied) entries.erase(std::remove(entries.begin(), entries.end(), ENTRY()), entries.end());
    emptied = false;
    // Released last: a release may come back to the list.
    [[maybe_unused]] std::vector<ENTRY> held = std::move(removed);
    // The references in held are released at the closing brace, after this line, so code that
    // comes back then finds entries closed up and removed empty.
    removed.clear();
  }
  // Needs i to be below entries.size().
  void Erase(size_t i) {
    if (walks > 0) {
      removed.push_back(std::move(entries[i]));
      // The place stays, so later entries keep their index: taking B out of [A, B, C] leaves C at
      // index 2, and the walk still reaches it.
      entries[i] = ENTRY();
      emptied = true;
    } else {
      // Released after the list has changed: a release may come back to it.
      [[maybe_unused]] const ENTRY held = std::move(entries[i]);
      entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
};

// The target-following cameras; null while the list does not exist.
HELD_CAMERA_LIST* s_followingCameras = nullptr;

// An entry that does not resolve to a script camera is passed over but stays listed.
void StepFollowingCamera(const COM_INSTANCE& camera) {
  if (SCRIPT_CAMERA* object = SCRIPT_CAMERA::From(camera)) object->UpdateAttachment();
}

// The walk calls this without a test, so it must not be null; SetFollowingStep keeps to that by
// putting the default in place of null.
INPUT_MANAGER::FOLLOWING_STEP s_followingStep = &StepFollowingCamera;

}  // namespace

// ---------------------------------------------------------------- the singleton

KCOM::SINGLETON_DESCRIPTOR* INPUT_MANAGER::GetDescriptor() {
  // Allocated once and not deleted, so the descriptor stays valid while the program's static
  // objects are destroyed.
  static auto* descriptor = new KCOM::SINGLETON_DESCRIPTOR(VYN_STRING("INPUT_MANAGER"), CLASS_ID, nullptr,
                                                           static_cast<int32_t>(sizeof(INPUT_MANAGER)),
                                                           &InitInputManagerClass, VYN_STRING(""), nullptr);
  return descriptor;
}

INPUT_MANAGER* INPUT_MANAGER::Instance() {
  KCOM::SINGLETON_DESCRIPTOR* descriptor = GetDescriptor();
  descriptor->Init();
  return static_cast<INPUT_MANAGER*>(descriptor->GetInstance());
}

INPUT_MANAGER* INPUT_MANAGER::GetInstancePointer() { return s_inputManager; }

void INPUT_MANAGER::DeleteInstance() {
  // The pointer is not reset here; DestructInputManager, set as the class's destruct callback,
  // does that.
  if (s_inputManager != nullptr) GetDescriptor()->DeleteInstance();
}

int32_t INPUT_MANAGER::GetNbKeyboards() { return CountDevicesOfKind(KeyboardKind()); }
int32_t INPUT_MANAGER::GetNbMice() { return CountDevicesOfKind(MouseKind()); }
int32_t INPUT_MANAGER::GetNbJoypads() { return CountDevicesOfKind(JoypadKind()); }

const KCORE::INPUT_DEVICE_INFO& INPUT_MANAGER::GetKeyboardKind() { return KeyboardKind(); }
const KCORE::INPUT_DEVICE_INFO& INPUT_MANAGER::GetMouseKind() { return MouseKind(); }
const KCORE::INPUT_DEVICE_INFO& INPUT_MANAGER::GetJoypadKind() { return JoypadKind(); }

// Sets fixed values rather than adding to them, so running again for a later instance changes
// nothing.
void INPUT_MANAGER::SetUpDeviceKinds() {
  KeyboardKind().SetKeyCount(KEYBOARD_KEYS);
  MouseKind().SetRelAxisXCount(1);
  MouseKind().SetRelAxisYCount(1);
  MouseKind().SetButtonCount(MOUSE_BUTTONS);
  JoypadKind().SetAxisXCount(1);
  JoypadKind().SetAxisYCount(1);
  JoypadKind().SetAxisRxCount(1);
  JoypadKind().SetButtonCount(JOYPAD_BUTTONS);
}

// ---------------------------------------------------------------- live pads

KCORE::WALKED_LIST<PAD>& LIVE_PADS::List() {
  // Never destroyed: a pad that a static object holds (the stick input's
  // snapshots, when the game was not cleared before the end) leaves the
  // list while the program's static objects go, in whatever order.
  static auto* list = new KCORE::WALKED_LIST<PAD>();
  return *list;
}

void LIVE_PADS::Add(PAD* pad) { List().Append(pad); }

void LIVE_PADS::Remove(PAD* pad) { List().RemoveFirst(pad); }

int32_t LIVE_PADS::GetCount() { return List().GetPlaceCount(); }

PAD* LIVE_PADS::Get(int32_t i) { return List().GetAt(i); }

// ---------------------------------------------------------------- following cameras

void INPUT_MANAGER::CreateTargetFollowingCameras() {
  // A second call keeps the present list and its cameras. After a deletion in the middle of a walk
  // it makes a fresh list, while the old one lives on until that walk ends.
  if (s_followingCameras == nullptr) s_followingCameras = new HELD_CAMERA_LIST();
}

void INPUT_MANAGER::DeleteTargetFollowingCameras() {
  HELD_CAMERA_LIST* list = s_followingCameras;
  if (list == nullptr) return;
  // Cameras that go with the list find none to leave.
  s_followingCameras = nullptr;
  // The walk still uses this object, so it is only marked here, and UpdateTargetFollowingCameras
  // deletes it when the depth is back to zero.
  if (list->walks > 0) {
    list->orphaned = true;
    return;
  }
  delete list;
}

bool INPUT_MANAGER::HasTargetFollowingCameras() { return s_followingCameras != nullptr; }

void INPUT_MANAGER::AddTargetFollowingCamera(const COM_INSTANCE& camera) {
  // A camera taken out earlier in the same walk is no longer found, so it can be added again; it
  // then goes to the end and waits for the next walk.
  if (s_followingCameras == nullptr || camera.IsNull() || IsTargetFollowingCamera(camera)) return;
  s_followingCameras->entries.push_back(camera);
}

void INPUT_MANAGER::RemoveTargetFollowingCamera(const COM_INSTANCE& camera) {
  // A null reference is turned away because it would match an emptied place.
  if (s_followingCameras == nullptr || camera.IsNull()) return;
  std::vector<COM_INSTANCE>& entries = s_followingCameras->entries;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i] == camera) {
      s_followingCameras->Erase(i);
      // Leaves at once: outside a walk, the release inside Erase may have changed the list or
      // deleted it, and entries would then refer to nothing.
      return;
    }
  }
}

int32_t INPUT_MANAGER::GetTargetFollowingCameraCount() {
  if (s_followingCameras == nullptr) return 0;
  return static_cast<int32_t>(std::count_if(s_followingCameras->entries.begin(), s_followingCameras->entries.end(),
                                            [](const COM_INSTANCE& entry) { return !entry.IsNull(); }));
}

bool INPUT_MANAGER::IsTargetFollowingCamera(const COM_INSTANCE& camera) {
  if (s_followingCameras == nullptr || camera.IsNull()) return false;
  const std::vector<COM_INSTANCE>& entries = s_followingCameras->entries;
  return std::find(entries.begin(), entries.end(), camera) != entries.end();
}

void INPUT_MANAGER::UpdateTargetFollowingCameras() {
  // Works on a copy of the pointer, since a step may delete the list and create another one.
  HELD_CAMERA_LIST* list = s_followingCameras;
  if (list == nullptr) return;
  ++list->walks;
  // Fixed before the first step: with [A, B], a camera C added by A's step lies at index 2 and is
  // not reached. Nothing is erased while walks is above zero, so the indices below count stay
  // valid.
  const size_t count = list->entries.size();
  // The second condition stops the walk once a step has deleted the list. A list created in its
  // place has another address, because the old one still exists.
  for (size_t i = 0; i < count && s_followingCameras == list; ++i) {
    // Takes the handle out instead of keeping a reference to the entry: a step that adds a camera
    // may make the vector move its storage.
    COM_HANDLE* handle = list->entries[i].GetHandle();
    if (handle == nullptr) continue;
    // The list's hold keeps the camera while it steps.
    BORROWED_INSTANCE camera(handle);
    s_followingStep(camera);
  }
  // An inner walk ends here and leaves the clean-up to the outer one, which still reads the list
  // by index.
  if (--list->walks > 0) return;
  if (list->orphaned) {
    delete list;
  } else {
    list->CloseUp();
  }
}

void INPUT_MANAGER::SetFollowingStep(FOLLOWING_STEP step) {
  s_followingStep = step != nullptr ? step : &StepFollowingCamera;
}

// ---------------------------------------------------------------- hooks

namespace {

// The script manager's hook and the script cameras' list in one object.
class INPUT_MANAGER_CAMERA_LIST : public TARGET_FOLLOWING_CAMERAS, public FOLLOWING_CAMERA_LIST {
 public:
  // Has no effect until CreateTargetCameraList has run, so a camera that starts following before
  // then is not listed and has to be added again.
  void AddFollowingCamera(const COM_INSTANCE& camera) override { INPUT_MANAGER::AddTargetFollowingCamera(camera); }
  void RemoveFollowingCamera(const COM_INSTANCE& camera) override {
    INPUT_MANAGER::RemoveTargetFollowingCamera(camera);
  }
  void CreateTargetCameraList() override { INPUT_MANAGER::CreateTargetFollowingCameras(); }
  void UpdateTargetFollowingCameras() override { INPUT_MANAGER::UpdateTargetFollowingCameras(); }
  void DeleteTargetCameraList() override { INPUT_MANAGER::DeleteTargetFollowingCameras(); }
};

// The game core's hook of the input manager and the pads.
class INPUT_MANAGER_GAME_INPUT : public GAME_INPUT {
 public:
  // The returned pointer is dropped; the call is made because it creates the instance.
  void CreateInputManager() override { INPUT_MANAGER::Instance(); }
  void DeleteInputManager() override { INPUT_MANAGER::DeleteInstance(); }
  void CreatePathWorkPool() override { InitPathSearchPool(); }
  void ReopenJoypads() override { PAD::ReopenJoypads(); }
  void SetPadSharedFlag(bool on) override { PAD::SetSharedFlag(on); }
  bool GetPadSharedFlag() override { return PAD::GetSharedFlag(); }
};

}  // namespace

void InstallScriptInputHooks() {
  // Static, so the installed pointers stay valid after the function returns, and a second call
  // installs the same objects again.
  static INPUT_MANAGER_GAME_INPUT input;
  GAME_INPUT::Install(&input);
  static INPUT_MANAGER_CAMERA_LIST cameras;
  TARGET_FOLLOWING_CAMERAS::Install(&cameras);
  // The same object as above, seen through its other base: the cameras' own adding and removing
  // and the script manager's walk act on one list.
  FOLLOWING_CAMERA_LIST::Install(&cameras);
}

}  // namespace VYN::SINT
