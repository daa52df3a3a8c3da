#pragma once
// The script virtual machine as the application starts, boots, runs and
// stops it: the module's flags and the boot, static-construction and
// shutdown operations. Main thread only.

#include <cstdint>

namespace VYN::VM {

class VM_OBJECT {
 public:
  // ---- flags ----
  static void SetScriptOutput(bool on);
  static bool GetScriptOutput();
  // Running and run-time flags on, class debug information off, dynamic
  // tracking on.
  static void SetRuntimeOptions();
  static void SetRunning(bool on);
  static bool IsRunning();
  static bool IsRuntime();
  static void SetForcePackedMode(bool on);
  static bool IsForcePackedMode();

  // ---- life ----
  // The byte code (BOOT.BTC and the class files, or BYTECODE.BTC), the link
  // pass, the map when enabled. False when the byte code did not load.
  static bool Boot();
  // The boot thread at the boot class read from the boot file.
  static void BootScheduler();
  // Run flag on, then every class's static constructors.
  static void RunStaticConstructors();
  // Every store freed (packed file, dynamic memory, unload queue, class
  // table, blocks, map, static and byte-code allocators).
  static void Shutdown();
  // The same, as the restart uses it.
  static void FreeStores();
  static void FreeStatics();
};

}  // namespace VYN::VM
