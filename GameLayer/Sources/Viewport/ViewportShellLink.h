#pragma once
// The shell's link to the script viewports and their lists, as the game layer
// installs it at start-up (InstallViewportHooks): the viewport operations
// reach SCRIPT_VIEWPORT, the list operations SCRIPT_VIEWPORT_LIST. One
// installed object; main thread only.

#include "GameLayer/Sources/Shell/ShellLinks.h"

namespace VYN::SINT {

class SCRIPT_VIEWPORT_SHELL_LINK : public SHELL_VIEWPORT_LINK {
 public:
  static SCRIPT_VIEWPORT_SHELL_LINK& Instance();

  // ---- SCRIPT_VIEWPORT ----
  void SetCamera(const COM_INSTANCE& viewport, const COM_INSTANCE& camera) override;
  void SetTop(const COM_INSTANCE& viewport, float percent) override;
  void SetHeight(const COM_INSTANCE& viewport, float percent) override;
  // ---- SCRIPT_VIEWPORT_LIST ----
  void AddViewport(const COM_INSTANCE& list, const COM_INSTANCE& viewport) override;
};

// Installs SCRIPT_VIEWPORT_SHELL_LINK as the shell's viewport link.
void InstallViewportHooks();

}  // namespace VYN::SINT
