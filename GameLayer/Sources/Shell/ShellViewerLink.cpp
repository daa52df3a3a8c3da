/*
 * Turns the debug viewer's requests into calls on a shell: the operations that take a shell
 * reference resolve it with SHELL::From and pass their other arguments on, and CreateShell makes a
 * new one.
 */
#include "GameLayer/Sources/Shell/ShellViewerLink.h"

#include "GameLayer/Sources/Shell/Shell.h"

namespace VYN::SINT {

COM_INSTANCE SHELL_VIEWER_LINK::CreateShell() { return SHELL::Create(); }

void SHELL_VIEWER_LINK::DisplayCatalog(const COM_INSTANCE& shell, const COM_INSTANCE& catalog) {
  if (SHELL* target = SHELL::From(shell)) target->AddAreaFromCatalog(catalog);
}

// DisplayCatalog adds a new area at each call and this takes away one, so a catalogue displayed
// twice needs two calls here.
void SHELL_VIEWER_LINK::HideCatalog(const COM_INSTANCE& shell, const COM_INSTANCE& catalog) {
  if (SHELL* target = SHELL::From(shell)) target->RemoveAreaOfCatalog(catalog);
}

void SHELL_VIEWER_LINK::AddCharacter(const COM_INSTANCE& shell, const COM_INSTANCE& character) {
  if (SHELL* target = SHELL::From(shell)) target->AddEntity(character);
}

void SHELL_VIEWER_LINK::RemoveCharacter(const COM_INSTANCE& shell, const COM_INSTANCE& character) {
  if (SHELL* target = SHELL::From(shell)) target->RemoveEntity(character);
}

void SHELL_VIEWER_LINK::SetCinemaBars(const COM_INSTANCE& shell, bool on) {
  if (SHELL* target = SHELL::From(shell)) target->SetLetterbox(on);
}

}  // namespace VYN::SINT
