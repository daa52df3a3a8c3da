#pragma once
// SINT::SCRIPT_MANAGER (class id 4040, a singleton published to scripts as
// the global "SCRIPT_MANAGER"): the game layer's engine module. Creating it
// brings up the game layer's other singletons and lists and registers its
// frame callback at priority 4000 (after the script machine at 3000) and its
// class as pausable; every frame it runs the game layer's 18 update steps in
// one fixed order, the game clock last; script methods 7 and 8 pause and
// resume the game; deleting it empties the game layer's lists and stops the
// frame callback at once.
//
// The instance holds no data: the lists belong to their subsystems
// (GameLayerLists.h), the pause flags to this unit, the game clock to
// GAME_CONFIG. Nothing here reports a failure. Main thread only.

#include <cstdint>

namespace VYN {
namespace KCOM {
class SINGLETON_DESCRIPTOR;
class CLASS_DESCRIPTOR;
}  // namespace KCOM

namespace SINT {

class SCRIPT_MANAGER {
 public:
  static constexpr int32_t CLASS_ID = 4040;
  static constexpr int32_t MODULE_PRIORITY = 4000;
  static constexpr int32_t METHOD_PAUSE = 7;
  static constexpr int32_t METHOD_RESUME = 8;
  static constexpr int32_t UPDATE_STEP_COUNT = 18;

  static KCOM::SINGLETON_DESCRIPTOR* GetDescriptor();
  // The singleton, created (and the game layer built) when there is none.
  static SCRIPT_MANAGER* Instance();
  // The singleton or null, never creating it.
  static SCRIPT_MANAGER* GetInstancePointer();
  static void DeleteInstance();

  // The frame update: the 18 steps in order.
  static void Update();
  // Method 7: the three pause flags set, then the dialogue automata paused.
  static void Pause();
  // Method 8: the three flags cleared, then the automata resumed.
  static void Resume();
  // Empties the game layer's lists and deletes its singletons (the worlds
  // and the zone-event queue excepted: worlds leave with their objects).
  static void ClearAll();

  // Steps whose objects belong to the world, display and loading-screen
  // unit; empty until that unit fills them.
  struct WORLD_STEPS {
    // Construct step 3: the DISPLAY singleton, created when there is none.
    static void GetDisplay();
    // Construct step 4: the SCRIPT_LOADING_SCREEN singleton, its loading
    // callbacks handed to the object database.
    static void InstallLoadingScreen();
    // Update step 6: zone triggering in every world, then the zone events
    // queued meanwhile dispatched.
    static void UpdateWorlds();
    // Update step 14: DISPLAY::Update on the DISPLAY singleton.
    static void UpdateDisplay();
    // Clear-all steps 2 and 9.
    static void DeleteDisplay();
    static void DeleteLoadingScreen();
  };
};

// The three pause flags (module-level bytes, all clear at start). The
// subsystems read them in their own frame steps.
bool AreUserActionsPaused();
void SetUserActionsPaused(uint8_t on);
bool AreCameraSystemsFrozen();
void SetCameraSystemsFrozen(uint8_t on);
bool IsChoiceInputPaused();
void SetChoiceInputPaused(uint8_t on);

// The game time step dt_ms: clamp(s, 0, 3) x 1000 / 30, computed in double
// precision and handed on as a float, where s is the main clock's scaled
// frame delta; it lies in [0, 100]. 0 without a time source.
float GetGameTimeStepMs();
float GameTimeStepOf(float scaledDelta);
// The same with the factor 33.33332824707031 in single precision: at most
// 99.999985.
float GetClampedFrameTimeMs();
float ClampedFrameTimeOf(float scaledDelta);
// The time source's frame (KCORE::TIME::GetFrameNumber), 0 without a
// source: what tells a frame whose step was taken already.
uint32_t GetGameFrameNumber();

}  // namespace SINT
}  // namespace VYN
