#pragma once
// The engine's own managers behind the engine's manager link: what the 3D
// engine library itself holds (the behaviour and collision managers, the 2D
// interface manager and the text parser's symbols) is created, advanced,
// drawn and purged through it; the loading screen is reached through the
// object database's loading-screen service (its display callback once a
// frame, and whether a screen is up: the display then clears to black in
// place of the viewports); the neighbours built in other libraries keep
// the link's neutral answers until their subsystem extends it.

#include "3DEngine/Sources/M3D/EngineLinks.h"

namespace VYN::M3D {

class ENGINE_MANAGERS_3D : public ENGINE_MANAGERS {
 public:
  void CreateBehaviorManager() override;
  void DeleteBehaviorManager() override;
  void UpdateBehaviors(float seconds) override;
  void PrepareBehaviorDisplay() override;
  void PurgeBehaviors() override;
  void RefreshAnimatedNodes() override;
  // The physic manager; its update first advances the driving animations
  // of the display manager's listed soft meshes.
  void CreatePhysicManager() override;
  void DeletePhysicManager() override;
  void UpdatePhysics() override;
  void CreateCollisionManager() override;
  bool IsCollisionOn() override;
  void CreateInterfaceManager() override;
  void DeleteInterfaceManager() override;
  void UpdateInterfaces(float seconds) override;
  // The interface manager's frame: active interfaces, then the elements
  // queued to be drawn last.
  void CloseAllInterfaces() override;
  void RefreshScreenSize() override;
  void RegisterTextSymbol(const VYN_STRING& name, const VYN_STRING& text) override;
  void ClearTextSymbols() override;
  void RunLoadingScreenDisplay() override;
  bool IsLoadingScreenShown() override;
};

}  // namespace VYN::M3D
