#pragma once
// The shell's save-game link (KernelObject/ServiceLinks.h) over the real
// save-game manager: the kernel creates it at start, steps its write queue
// once per frame and deletes it (finishing the queued writes) at shutdown.
// The program installs it at start-up; tests install it themselves.

#include "KernelServ/Sources/KernelObject/ServiceLinks.h"

namespace VYN::KSERV {

class SAVE_GAME_MANAGER_LINK final : public SAVE_GAME_LINK {
 public:
  static SAVE_GAME_MANAGER_LINK& Instance();

  void CreateManager() override;
  void Step() override;
  void DeleteManager() override;
};

}  // namespace VYN::KSERV
