#pragma once
// Recording fakes of the subsystems the application shell drives: each call
// the shell makes into the script machine, the 3D engine, the game layer,
// the database manager, the save games, the debug viewer, the input devices,
// the sound service and the display is appended to one process-wide event
// list, so that a test reads the order of start-up, frames and shutdown.
//
// Event names are "<subsystem>.<operation>", with the argument after a space
// where one matters ("vm.SetScriptOutput 1", "db.AddDatabase X1.idx").
//
// The fake 3D engine registers a module at priority 2000 in both passes
// when it is created, the fake game layer one at 4000 when its script
// manager is created, as the real ones do; RECORDING_MODULE registers more
// modules of any priority for tests. Main thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "KernelServ/Sources/GenericDisplay/DisplayContext.h"
#include "KernelServ/Sources/Input/Input.h"
#include "KernelServ/Sources/KernelObject/ServiceLinks.h"
#include "KernelServ/Sources/Sound/SoundService.h"

namespace VYN::TEST {

class SHELL_RECORDER {
 public:
  static void Record(const std::string& event);
  static const std::vector<std::string>& Events();
  static void Clear();
  // The events that begin with the prefix, in order.
  static std::vector<std::string> WithPrefix(const std::string& prefix);
  // Position of the first event equal to the text, -1 when none.
  static int32_t IndexOf(const std::string& event);
  static bool Contains(const std::string& event) { return IndexOf(event) >= 0; }
};

// A module of the frame lists: records "<name>.update" in the first pass
// and, when registered for it, "<name>.display" in the second, then runs its
// hook with the number of its calls so far (1 for the first frame).
class RECORDING_MODULE {
 public:
  static constexpr int32_t MAX_MODULES = 16;
  // Registers a module; false when all slots are used.
  static bool Register(int32_t priority, const char* name, bool secondPass = false,
                       std::function<void(int32_t frame)> hook = nullptr);
  // Unregisters the module of that name.
  static void Unregister(const char* name);
};

class RECORDING_SCRIPT_MACHINE : public KSERV::SCRIPT_MACHINE_LINK {
 public:
  void SetScriptOutput(bool on) override;
  void SetRuntimeOptions() override;
  void SetForcePackedMode(bool on) override;
  void CreateInstance() override;
  void Boot() override;
  void BootScheduler() override;
  void SetRunning(bool on) override;
  void RunStaticConstructors() override;
  void KillAllThreads() override;
  void RunStaticDestructors() override;
  void SetRunFlag(bool on) override;
  void Shutdown() override;
  void DestroyTypeRegistry() override;
};

class RECORDING_ENGINE_3D : public KSERV::ENGINE_3D_LINK {
 public:
  void SelectResolution(int32_t mode) override;
  void DisplayStep() override;
  void CreateInterfaceManager() override;
  void DisplayFrame() override;
  void Create() override;
  void Delete() override;
  void ShutdownHook() override;
  void SetShadows(bool on) override;
  void RequestWindowSize(int32_t width, int32_t height) override;
};

class RECORDING_GAME_LAYER : public KSERV::GAME_LAYER_LINK {
 public:
  void SetCheat(bool on) override;
  void CreateScriptManager() override;
  void DeleteScriptManager() override;
};

class RECORDING_DATABASE_MANAGER : public KSERV::DATABASE_MANAGER_LINK {
 public:
  void SetDatabankName(const VYN_STRING& name) override;
  void Create() override;
  void Delete() override;
  void Update() override;
  bool AddDatabase(const char* path) override;
  void SetDatabankShared(bool on) override;
  void UnloadDatabanks() override;
  void PushReleaseFlag(bool on) override;
  void PopReleaseFlag() override;
  void UnloadFileObjects() override;
  void CloseDatabankDatabases() override;
  void UnloadDynamicObjects() override;
};

class RECORDING_SAVE_GAMES : public KSERV::SAVE_GAME_LINK {
 public:
  void CreateManager() override;
  void Step() override;
  void DeleteManager() override;
};

class RECORDING_VIEWER : public KSERV::VIEWER_LINK {
 public:
  bool CreateViewer() override;
  void ShowViewer(PLATFORM::WINDOW* displayWindow) override;
  void DestroyViewer() override;
};

class RECORDING_INPUT_DEVICES : public KCORE::FOR_INPUT_ABC {
 public:
  ~RECORDING_INPUT_DEVICES() override;
  bool Init() override;
  bool Update() override;
  void* GetPlatformWindow() override { return nullptr; }
  void EnableVibration(bool on) override;
};

class RECORDING_SOUND_SERVICE : public SOUND_SERVICE {
 public:
  ~RECORDING_SOUND_SERVICE() override;
  void Update() override;
  void SetMute(bool on) override;
};

// A display context whose modes the test chooses, and whose opening can
// fail. The window itself is real (SDL's dummy driver in tests).
class FAKE_DISPLAY_CONTEXT : public KSERV::DISPLAY_CONTEXT {
 public:
  // Settings of the contexts made from now on.
  static void SetModes(const std::vector<KSERV::DISPLAY_MODE>& modes);
  static void SetOpenFails(bool fails);
  static KSERV::DISPLAY_CONTEXT* Create();

  FAKE_DISPLAY_CONTEXT();
  ~FAKE_DISPLAY_CONTEXT() override;
  bool Open(int32_t displayMode) override;
  void SetCursorVisible(bool visible) override;
};

// Installs every recording fake above (the links, the input devices, the
// sound service and the display context factory), clears the event list,
// and selects SDL's dummy video driver.
void InstallShellFakes();
// Restores the default links and factories.
void UninstallShellFakes();

}  // namespace VYN::TEST
