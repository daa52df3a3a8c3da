#pragma once
// The script virtual machine behind the application shell's link: the
// shell's start-up, run and shutdown calls, in its order, reach VM_OBJECT
// and the scheduler. Installed at start-up by the program; tests install
// it themselves. Main thread only.

#include "KernelServ/Sources/KernelObject/ServiceLinks.h"

namespace VYN::KSERV {

class SCRIPT_MACHINE : public SCRIPT_MACHINE_LINK {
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

  static SCRIPT_MACHINE& Instance();
};

}  // namespace VYN::KSERV
