#include "GameLayer/Sources/World/WorldViewerLink.h"

#include "GameLayer/Sources/World/World.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"

namespace VYN::SINT {

COM_INSTANCE WORLD_VIEWER_LINK::AskShell(const COM_INSTANCE& shell, int32_t method) {
  COM_INSTANCE answer;
  if (shell.IsNull() || !shell.GetHandle()->IsLoaded()) return answer;
  COM_INSTANCE target(shell);
  // The method constructs its result in place of the empty reference.
  target.CallMethod(method, nullptr, &answer);
  return answer;
}

WORLD* WORLD_VIEWER_LINK::WorldOfShell(const COM_INSTANCE& shell) {
  return WORLD::From(AskShell(shell, SHELL_GET_WORLD_METHOD));
}

void WORLD_VIEWER_LINK::CenterCamera(const COM_INSTANCE& shell) {
  if (WORLD* world = WorldOfShell(shell)) world->CenterEntity(AskShell(shell, SHELL_GET_CAMERA_ICON_METHOD));
}

void WORLD_VIEWER_LINK::ReleaseWorld(const COM_INSTANCE& shell) {
  if (WORLD* world = WorldOfShell(shell)) world->Clear();
}

}  // namespace VYN::SINT
