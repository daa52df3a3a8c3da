#pragma once
// The 3D engine as the application and the script machine reach it: the
// application's ENGINE_3D_LINK (selection of the resolution, the start-up
// display step, creation and deletion of the engine) and the script
// machine's restart hooks (the behaviour manager's purge and the display
// manager's deferred deletes). The program installs one of each at start-up
// (Moteur3DRegistration.cpp). Main thread only.

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/M3D/EngineLinks.h"
#include "3DEngine/Sources/M3D/Moteur3D.h"
#include "KernelServ/Sources/KernelObject/ServiceLinks.h"
#include "VM/Sources/Scheduler/Scheduler.h"

namespace VYN::M3D {

class ENGINE_3D_APPLICATION_LINK : public KSERV::ENGINE_3D_LINK {
 public:
  void SelectResolution(int32_t mode) override { DISPLAY_MANAGER::GetInstance()->SelectResolution(mode); }
  void DisplayStep() override { DISPLAY_MANAGER::GetInstance()->Display(); }
  void CreateInterfaceManager() override { ENGINE_MANAGERS::Get().CreateInterfaceManager(); }
  void DisplayFrame() override {
    if (MOTEUR_3D* engine = MOTEUR_3D::GetInstancePointer()) engine->Display();
  }
  void Create() override {
    Moteur3DStartupHook();
    MOTEUR_3D::Instance();
  }
  void Delete() override { MOTEUR_3D::DeleteInstance(); }
  void ShutdownHook() override { Moteur3DShutdownHook(); }
  void SetShadows(bool on) override { DISPLAY_MANAGER::GetInstance()->SetShadowsSetting(on); }
  void RequestWindowSize(int32_t width, int32_t height) override {
    DISPLAY_MANAGER::GetInstance()->RequestWindowSize(width, height);
  }
};

class ENGINE_RESTART_HOOKS : public VM::RESTART_HOOKS {
 public:
  void PurgeBehaviors() override { ENGINE_MANAGERS::Get().PurgeBehaviors(); }
  void FlushDeferredDeletions() override {
    if (DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstancePointer()) display->FlushDeferredDeletes();
  }
};

}  // namespace VYN::M3D
