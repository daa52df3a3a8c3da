#pragma once
// The subsystems the application shell starts, drives and stops without
// depending on them: the script virtual machine, the 3D engine, the game
// layer, the database manager with the databank and object services it
// shuts down, the save games and the debug viewer.
//
// Each link is an interface whose default implementation does nothing (or
// keeps the one value it is told). The subsystem installs its own link at
// start-up (Install), before the application starts; tests install recording
// fakes. Install(null) restores the default. The links are not owned.
// Main thread only.

#include <cstdint>

#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::PLATFORM {
class WINDOW;
}

namespace VYN::KSERV {

// The script virtual machine as the application boots and stops it.
class SCRIPT_MACHINE_LINK {
 public:
  virtual ~SCRIPT_MACHINE_LINK() = default;
  // Ini key ScriptOutput.
  virtual void SetScriptOutput(bool on) {}
  // Running and run-time flags on, class debug information off.
  virtual void SetRuntimeOptions() {}
  // Ini key ForcePackedMode.
  virtual void SetForcePackedMode(bool on) {}
  // Creates the machine's singleton (its module registers at 3000).
  virtual void CreateInstance() {}
  // Loads the byte code and links it.
  virtual void Boot() {}
  // Creates the boot thread.
  virtual void BootScheduler() {}
  virtual void SetRunning(bool on) {}
  // Runs the static constructors of every script class.
  virtual void RunStaticConstructors() {}
  // Shutdown, in the order the application calls them.
  virtual void KillAllThreads() {}
  virtual void RunStaticDestructors() {}
  virtual void SetRunFlag(bool on) {}
  virtual void Shutdown() {}
  virtual void DestroyTypeRegistry() {}

  static SCRIPT_MACHINE_LINK& Get();
  static void Install(SCRIPT_MACHINE_LINK* link);
};

// The 3D engine and its display manager.
class ENGINE_3D_LINK {
 public:
  virtual ~ENGINE_3D_LINK() = default;
  // The display manager's resolution (a display-mode index of adapter 0).
  virtual void SelectResolution(int32_t mode) {}
  // One display step of the display manager, applying pending changes.
  virtual void DisplayStep() {}
  // The 2D interface manager singleton.
  virtual void CreateInterfaceManager() {}
  // The 3D engine displays one frame.
  virtual void DisplayFrame() {}
  // Creates the 3D engine singleton (its module registers at 2000, and in
  // the second pass).
  virtual void Create() {}
  virtual void Delete() {}
  virtual void ShutdownHook() {}
  // The display manager's shadow switch (ini key Shadows).
  virtual void SetShadows(bool on) {}
  // The display manager's window-size request, applied by its next display
  // step (in a window only).
  virtual void RequestWindowSize(int32_t width, int32_t height) {}

  static ENGINE_3D_LINK& Get();
  static void Install(ENGINE_3D_LINK* link);
};

// The game layer's core.
class GAME_LAYER_LINK {
 public:
  virtual ~GAME_LAYER_LINK() = default;
  // The cheat switch of the game configuration (created by this call).
  virtual void SetCheat(bool on) {}
  // The script manager singleton (module 4000), which creates the game
  // layer's other singletons.
  virtual void CreateScriptManager() {}
  virtual void DeleteScriptManager() {}

  static GAME_LAYER_LINK& Get();
  static void Install(GAME_LAYER_LINK* link);
};

// The database manager, and the databank and object services the
// application shuts down.
class DATABASE_MANAGER_LINK {
 public:
  virtual ~DATABASE_MANAGER_LINK() = default;
  // The current databank (big file) name, set before the manager exists.
  virtual void SetDatabankName(const VYN_STRING& name) { m_databankName = name; }
  virtual const VYN_STRING& GetDatabankName() { return m_databankName; }
  virtual bool Exists() { return m_exists; }
  // Creates the manager (and its main database) when it does not exist.
  virtual void Create() { m_exists = true; }
  virtual void Delete() { m_exists = false; }
  // The manager's per-frame hook.
  virtual void Update() {}
  // Registers a databank index file; false when it is not added.
  virtual bool AddDatabase(const char* path) { return false; }
  virtual void SetDatabankShared(bool on) {}
  // Shutdown: every non-persistent databank unloaded, and the reads of
  // databanks still on their way cancelled.
  virtual void UnloadDatabanks() {}
  // The databases' release-flag stack; the application pushes false around
  // its final unload.
  virtual void PushReleaseFlag(bool on) {}
  virtual void PopReleaseFlag() {}
  // Shutdown, under a false release flag: the objects of the file
  // databases unloaded, the databases of other databanks closed, the
  // objects created at run time unloaded.
  virtual void UnloadFileObjects() {}
  virtual void CloseDatabankDatabases() {}
  virtual void UnloadDynamicObjects() {}

  static DATABASE_MANAGER_LINK& Get();
  static void Install(DATABASE_MANAGER_LINK* link);

 private:
  VYN_STRING m_databankName;
  bool m_exists = false;
};

// The save-game manager as the kernel creates, steps and deletes it.
class SAVE_GAME_LINK {
 public:
  virtual ~SAVE_GAME_LINK() = default;
  virtual void CreateManager() {}
  // One step of the save storage's write queue (once per frame).
  virtual void Step() {}
  virtual void DeleteManager() {}

  static SAVE_GAME_LINK& Get();
  static void Install(SAVE_GAME_LINK* link);
};

// The authoring tools' debug viewer, which replaces the scripts when the ini
// key ViewerMode is set.
class VIEWER_LINK {
 public:
  virtual ~VIEWER_LINK() = default;
  // Creates the viewer object; false when this program has no viewer.
  virtual bool CreateViewer() { return false; }
  // Creates its dialog as a child of the display window and shows it.
  virtual void ShowViewer(PLATFORM::WINDOW* displayWindow) {}
  virtual void DestroyViewer() {}

  static VIEWER_LINK& Get();
  static void Install(VIEWER_LINK* link);
};

}  // namespace VYN::KSERV
