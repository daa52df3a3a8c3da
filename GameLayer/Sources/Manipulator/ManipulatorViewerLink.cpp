// The mouse manipulator's side of the debug viewer's link: the viewer makes
// one, switches it, gives it the shell's main viewport and world root, the
// character to move, more modes and its observer.
#include "GameLayer/Sources/Manipulator/MouseManipulator.h"
#include "GameLayer/Sources/Shell/Shell.h"
#include "GameLayer/Sources/Shell/ShellViewerLink.h"
#include "GameLayer/Sources/World/World.h"

namespace VYN::SINT {

// The returned reference holds the new manipulator; the link keeps none itself.
COM_INSTANCE SHELL_VIEWER_LINK::CreateMouseManipulator() { return MOUSE_MANIPULATOR::Create(); }

void SHELL_VIEWER_LINK::SetManipulatorActive(const COM_INSTANCE& manipulator, bool active) {
  MOUSE_MANIPULATOR* target = MOUSE_MANIPULATOR::From(manipulator);
  // A reference to anything but a mouse manipulator is ignored without a warning, as in the other
  // functions here that take a manipulator.
  if (target == nullptr) return;
  if (active) {
    target->Enable();
  } else {
    target->Disable();
  }
}

void SHELL_VIEWER_LINK::AttachManipulatorToShell(const COM_INSTANCE& manipulator, const COM_INSTANCE& shell) {
  MOUSE_MANIPULATOR* target = MOUSE_MANIPULATOR::From(manipulator);
  if (target == nullptr) return;
  target->SetViewport(AskShell(shell, SHELL::METHOD_GET_MAIN_VIEWPORT));
  // Held in a local for as long as its world object is used below.
  const COM_INSTANCE world = WorldOfShell(shell);
  WORLD* w = WORLD::From(world);
  // Without a world the pick root becomes empty, and a left press then finds no handle to grab.
  target->SetPickRoot(w != nullptr ? w->GetRootNode() : COM_INSTANCE());
}

void SHELL_VIEWER_LINK::DetachManipulator(const COM_INSTANCE& manipulator) {
  if (MOUSE_MANIPULATOR* target = MOUSE_MANIPULATOR::From(manipulator)) target->Detach();
}

void SHELL_VIEWER_LINK::SetManipulatorTarget(const COM_INSTANCE& manipulator, const COM_INSTANCE& entity) {
  if (MOUSE_MANIPULATOR* target = MOUSE_MANIPULATOR::From(manipulator)) target->AttachTo(entity);
}

void SHELL_VIEWER_LINK::AddManipulatorModeBits(const COM_INSTANCE& manipulator, uint32_t bits) {
  // The mask is signed on the manipulator's side, where SwitchMode tests it bit by bit.
  if (MOUSE_MANIPULATOR* target = MOUSE_MANIPULATOR::From(manipulator)) target->AllowModes(static_cast<int32_t>(bits));
}

void SHELL_VIEWER_LINK::SetManipulatorInterface(const COM_INSTANCE& manipulator,
                                                STOOLS::MOUSE_MANIPULATOR_INTERFACE_ABC* face) {
  // A plain pointer, with no reference counted here. The manipulator calls its observer when it is
  // enabled, during updates and on release, so the observer must live until it is replaced or the
  // manipulator is gone.
  if (MOUSE_MANIPULATOR* target = MOUSE_MANIPULATOR::From(manipulator)) target->SetInterface(face);
}

}  // namespace VYN::SINT
