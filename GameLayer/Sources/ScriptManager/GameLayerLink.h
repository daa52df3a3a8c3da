#pragma once
// The application's link to the game layer (KSERV::GAME_LAYER_LINK): the
// cheat switch into the game configuration (created by it), and the script
// manager created at start-up and deleted at shutdown. The program installs
// it at start-up (GameLayerRegistration.cpp).

#include "KernelServ/Sources/KernelObject/ServiceLinks.h"

namespace VYN::SINT {

class GAME_LAYER_APPLICATION_LINK : public KSERV::GAME_LAYER_LINK {
 public:
  void SetCheat(bool on) override;
  void CreateScriptManager() override;
  void DeleteScriptManager() override;
};

}  // namespace VYN::SINT
