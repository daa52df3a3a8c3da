#include "GameLayer/Sources/World/WorldViewerLink.h"

#include "GameLayer/Sources/World/World.h"
#include "GameLayer/Sources/Shell/Shell.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"

namespace VYN::SINT {

COM_INSTANCE WORLD_VIEWER_LINK::AskShell(const COM_INSTANCE& shell, int32_t method) {
  COM_INSTANCE answer;
  if (shell.IsNull() || !shell.GetHandle()->IsLoaded()) return answer;
  // The method constructs its result in place of the empty reference. The
  // numbers are a shell's: an object of another class is passed over.
  KCOM::CallMethodOfClass(shell, SHELL::CLASS_ID, method, nullptr, 0, &answer, "WORLD_VIEWER_LINK, the shell");
  return answer;
}

COM_INSTANCE WORLD_VIEWER_LINK::WorldOfShell(const COM_INSTANCE& shell) {
  COM_INSTANCE world = AskShell(shell, SHELL_GET_WORLD_METHOD);
  if (WORLD::From(world) == nullptr) world.Clear();
  return world;
}

void WORLD_VIEWER_LINK::CenterCamera(const COM_INSTANCE& shell) {
  const COM_INSTANCE world = WorldOfShell(shell);
  if (world.IsNull()) return;
  // The second question may let go of what the first answered: the world
  // is found again through the reference held here.
  const COM_INSTANCE icon = AskShell(shell, SHELL_GET_CAMERA_ICON_METHOD);
  if (WORLD* w = WORLD::From(world)) w->CenterEntity(icon);
}

void WORLD_VIEWER_LINK::ReleaseWorld(const COM_INSTANCE& shell) {
  const COM_INSTANCE world = WorldOfShell(shell);
  if (WORLD* w = WORLD::From(world)) w->Clear();
}

}  // namespace VYN::SINT
