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
  KCOM::CallMethodOfClass(shell, SHELL::CLASS_ID, method, nullptr, &answer, "WORLD_VIEWER_LINK, the shell");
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
