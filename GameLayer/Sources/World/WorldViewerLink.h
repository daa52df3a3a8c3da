#pragma once
// The game layer's side of the debug viewer's link (STOOLS::VIEWER_GAME_LINK):
// what the viewer asks of the shell's world. The shell is reached through
// its script methods by number (16: its world, 17: its camera icon), so that
// the link works with whatever class derived from the shell the data made;
// a shell that answers no world, or an object that is no shell, makes the
// calls do nothing. The shell's own operations
// (catalogues, characters, the letterbox) are SHELL_VIEWER_LINK's, which
// derives from this one and is the link installed with the worlds' links
// when the script manager is built. Main thread only.

#include "DebugViewer/Sources/Viewer/ViewerGameLink.h"

namespace VYN::SINT {

class WORLD;

class WORLD_VIEWER_LINK : public STOOLS::VIEWER_GAME_LINK {
 public:
  static constexpr int32_t SHELL_GET_WORLD_METHOD = 16;
  static constexpr int32_t SHELL_GET_CAMERA_ICON_METHOD = 17;

  // The world centres the shell's camera on itself (world method 21).
  void CenterCamera(const COM_INSTANCE& shell) override;
  // The world releases everything it holds (WORLD::Clear).
  void ReleaseWorld(const COM_INSTANCE& shell) override;

  // The shell's world, or an empty reference. The answer comes from the
  // shell's method, which a script class may answer with a world nothing
  // else holds: the caller keeps the reference while it uses the world.
  static COM_INSTANCE WorldOfShell(const COM_INSTANCE& shell);
  // The reference a shell's method answers (empty when it answers none).
  static COM_INSTANCE AskShell(const COM_INSTANCE& shell, int32_t method);
};

}  // namespace VYN::SINT
