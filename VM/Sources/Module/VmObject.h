#pragma once
// The script virtual machine as the application starts, boots, runs and
// stops it: the module's flags and the boot, static-construction and
// shutdown operations. Main thread only.

#include <cstdint>

namespace VYN {
class COM_ID;
class COM_INSTANCE;
class VYN_STRING;
namespace KCOM {
class SINGLETON_DESCRIPTOR;
}
}  // namespace VYN

namespace VYN::VM {

// The figures of the engine's statistics display.
struct VM_MEMORY_STATS {
  int32_t classes = 0;
  int32_t loadedClasses = 0;
  int32_t methods = 0;
  int32_t methodBytes = 0;
  int32_t classBytes = 0;
  int32_t classesWithStatics = 0;
  // Byte-code blocks: count, their code and their headers.
  int32_t blocks = 0;
  int32_t byteCodeBytes = 0;
  int32_t blockHeaderBytes = 0;
  // Class and method names of the byte-code map.
  int32_t mapNameBytes = 0;
  int32_t threads = 0;
  int32_t stackBytes = 0;
  int32_t staticBytes = 0;
  int32_t dynamicBytes = 0;
};

// The module: a singleton communicator "VM" of class 9000, registered as
// module 3000 and pausable class when the application first asks for its
// instance. Its methods 7 to 13 are the entry points of VM_SERVICE, 14 and
// 15 pause and resume the scheduler; its frame callback runs a scheduler
// pass while the run flag is set.
class VM_OBJECT {
 public:
  static constexpr int32_t CLASS_ID = 9000;
  static constexpr int32_t MODULE_PRIORITY = 3000;

  static KCOM::SINGLETON_DESCRIPTOR* GetDescriptor();
  // The instance, created (and registered) on first request.
  static void* CreateInstance();
  static void* GetInstancePointer();
  static void DeleteInstance();

  // The direct forms of methods 7 to 13.
  static int32_t CallScriptMethod(const VYN_STRING& classGuid, const COM_INSTANCE& source, int32_t delay);
  static void KillAndFinishThread(int32_t id);
  // The same when the thread is the one started for the object (its
  // source, CallScriptMethod's); nothing otherwise.
  static void KillAndFinishThreadOf(int32_t id, const COM_ID& source);
  // Whether the id names a thread started for the object that has not
  // ended.
  static bool IsThreadOf(int32_t id, const COM_ID& source);
  static void LoadScriptClass(const VYN_STRING& classGuid);
  static bool IsByteCodeGroupLoaded(const VYN_STRING& classGuid);
  static int32_t EndThreadsOfObject(int32_t classId, int32_t objectId);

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
  // table, blocks, map, static and byte-code allocators), and every retired
  // handle record given back.
  static void Shutdown();
  // The stores freed, as the restart uses it: the retired handle records
  // stay (the restart sweeps them).
  static void FreeStores();
  // Deletes the machine's old-style type registry (after the shutdown).
  static void DestroyTypeRegistry();
  static void FreeStatics();
  static VM_MEMORY_STATS GetMemoryStats();

  // ---- maintenance (for the authoring tools: the game's own start-up,
  // frames and shutdown never call these) ----
  // Every loaded class read again (its class file, or its byte-code group
  // in packed mode), then the link pass. Refused (false, nothing changed)
  // while script threads are listed, since their code would go from under
  // them; false as well when a class did not load again.
  static bool ReloadClasses();
  // The debug information read again: the boot file's class table, then
  // the file of every loaded class; with resolveBreakPoints every break
  // point's address is resolved again as well. False when a file did not
  // read (a missing one included).
  static bool ReloadDebugInfo(bool resolveBreakPoints = false);
  // Every block the scripts allocated is freed.
  static void FreeDynamicMemory();
  // Deletes the old-model objects created at run time, type by type, except
  // the persistent types and the kept objects.
  static void PurgeOldObjects();
  // Releases the dynamic objects of every communicator class that is not a
  // script class and not excluded.
  static void PurgeDynamicObjects();

  // The lists of the purges (nothing is kept before the instance exists).
  static void AddKeptObject(int32_t typeId, int32_t objectId);
  // Kept whatever its type: stored with type 0.
  static void AddKeptObject(int32_t objectId);
  static void RemoveKeptObject(int32_t typeId, int32_t objectId);
  static bool IsKeptObject(int32_t typeId, int32_t objectId);
  static void AddExcludedClass(int32_t classId);
  static void RemoveExcludedClass(int32_t classId);
  // True when the type id is not in the persistent list.
  static bool IsPurgeableType(int32_t typeId);
  // True when the class id is not in the excluded list.
  static bool IsPurgeableClass(int32_t classId);
  static int32_t GetPersistentTypeCount();
  // 0 outside the list.
  static int32_t GetPersistentTypeAt(int32_t position);
};

}  // namespace VYN::VM
