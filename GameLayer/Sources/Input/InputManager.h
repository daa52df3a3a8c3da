#pragma once
// SINT::INPUT_MANAGER (class id 4036): the game layer's input manager, a
// singleton without data published to scripts as the global variable
// "INPUT_MANAGER" (key 4036). It sets up what the game counts as a
// keyboard, a mouse and a joypad (capability records of the input service:
// a device is of a kind when each of its counts is at least the kind's) and
// answers how many of each are connected, asking the input service on every
// call. The records are zero until the singleton is first constructed and
// keep their counts after it is deleted:
//   keyboard: 102 keys;
//   mouse: one relative X axis, one relative Y axis, 2 buttons;
//   joypad: one X, one Y and one Rx axis, 6 buttons.
// Script methods 7 to 9 (after the singletons' 0 to 6): the keyboard, mouse
// and joypad counts.
//
// The same unit keeps:
// - the live pads: every PAD (snapshots included) in construction order;
//   pads enter in their constructor and leave in their destructor (the
//   list itself is never destroyed, so that a pad that a static object
//   holds may go at the program's end);
// - the target-following cameras: counted references to script cameras,
//   made empty when the script manager is built and deleted with its
//   references when the game is cleared; the script manager's frame update
//   walks it (UpdateTargetFollowingCameras).
// Both lists are walked as every per-frame list is: the entries present when
// the walk starts are called in order; one removed during the walk is not
// called after its removal and costs no other its turn (its place is
// emptied; the list closes up when the outermost walk ends); one added
// during the walk waits for the next walk.
//
// InstallScriptInputHooks, called at program start, installs the game
// core's hooks that this unit fills (GAME_INPUT, TARGET_FOLLOWING_CAMERAS)
// and the script cameras' following list. Main thread only.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Tools/WalkedList.h"

namespace VYN {
namespace KCOM {
class SINGLETON_DESCRIPTOR;
}
namespace KCORE {
class INPUT_DEVICE_INFO;
}

namespace SINT {

class PAD;

class INPUT_MANAGER {
 public:
  static constexpr int32_t CLASS_ID = 4036;
  enum METHOD : int32_t {
    METHOD_GET_NB_KEYBOARDS = 7,
    METHOD_GET_NB_MICE,
    METHOD_GET_NB_JOYPADS,
  };
  static constexpr int32_t KEYBOARD_KEYS = 102;
  static constexpr int32_t MOUSE_BUTTONS = 2;
  static constexpr int32_t JOYPAD_BUTTONS = 6;

  static KCOM::SINGLETON_DESCRIPTOR* GetDescriptor();
  // The instance, created when there is none.
  static INPUT_MANAGER* Instance();
  // The instance or null.
  static INPUT_MANAGER* GetInstancePointer();
  static void DeleteInstance();

  // Devices of each kind the input service counts now (0 without a
  // service).
  static int32_t GetNbKeyboards();
  static int32_t GetNbMice();
  static int32_t GetNbJoypads();
  // The kind records, for INPUT::FindDevice.
  static const KCORE::INPUT_DEVICE_INFO& GetKeyboardKind();
  static const KCORE::INPUT_DEVICE_INFO& GetMouseKind();
  static const KCORE::INPUT_DEVICE_INFO& GetJoypadKind();
  // Gives the records their counts (the construct callback does it).
  static void SetUpDeviceKinds();

  // ---- the target-following cameras ----
  static void CreateTargetFollowingCameras();
  static void DeleteTargetFollowingCameras();
  static bool HasTargetFollowingCameras();
  // Appends a reference to the camera unless it is listed already; nothing
  // while the list does not exist.
  static void AddTargetFollowingCamera(const COM_INSTANCE& camera);
  // Takes out the first reference to the camera, when there is one.
  static void RemoveTargetFollowingCamera(const COM_INSTANCE& camera);
  // Listed cameras (emptied places of a walk under way not counted).
  static int32_t GetTargetFollowingCameraCount();
  static bool IsTargetFollowingCamera(const COM_INSTANCE& camera);
  // Runs the target-following step of every listed camera, in list order
  // (SCRIPT_CAMERA::UpdateAttachment). A camera taken out during the walk
  // stays held until the walk ends.
  static void UpdateTargetFollowingCameras();
  // The step the walk runs on each camera (tests watch the walk through
  // it); null puts the cameras' own back.
  using FOLLOWING_STEP = void (*)(const COM_INSTANCE& camera);
  static void SetFollowingStep(FOLLOWING_STEP step);
};

// The live pads.
class LIVE_PADS {
 public:
  static void Add(PAD* pad);
  // During a walk the place is emptied.
  static void Remove(PAD* pad);
  // Places, emptied ones of a walk under way included.
  static int32_t GetCount();
  // Null for an emptied place or outside the list.
  static PAD* Get(int32_t i);

  // Calls function(pad) for every pad listed when it starts.
  template <typename FUNCTION>
  static void ForEach(FUNCTION function) {
    List().ForEach(function);
  }

 private:
  static KCORE::WALKED_LIST<PAD>& List();
};

// Installs this unit's hooks (see above). Idempotent.
void InstallScriptInputHooks();

}  // namespace SINT
}  // namespace VYN
