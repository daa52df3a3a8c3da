/*
 * Resolves the references the shell passes into script viewports and lists, then forwards the call
 * with its value unchanged. A reference that From turns into null makes the call do nothing,
 * without a warning. InstallViewportHooks has to run before the shell's calls can arrive here.
 */
#include "GameLayer/Sources/Viewport/ViewportShellLink.h"

#include "GameLayer/Sources/Viewport/ScriptViewport.h"
#include "GameLayer/Sources/Viewport/ScriptViewportList.h"

namespace VYN::SINT {

SCRIPT_VIEWPORT_SHELL_LINK& SCRIPT_VIEWPORT_SHELL_LINK::Instance() {
  // Built on the first call and kept until the program exits, so the pointer given to Install
  // stays valid.
  static SCRIPT_VIEWPORT_SHELL_LINK link;
  return link;
}

// ---------------------------------------------------------------- SCRIPT_VIEWPORT

void SCRIPT_VIEWPORT_SHELL_LINK::SetCamera(const COM_INSTANCE& viewport, const COM_INSTANCE& camera) {
  if (SCRIPT_VIEWPORT* v = SCRIPT_VIEWPORT::From(viewport)) v->SetCamera(camera);
}

void SCRIPT_VIEWPORT_SHELL_LINK::SetTop(const COM_INSTANCE& viewport, float percent) {
  if (SCRIPT_VIEWPORT* v = SCRIPT_VIEWPORT::From(viewport)) v->SetTop(percent);
}

void SCRIPT_VIEWPORT_SHELL_LINK::SetHeight(const COM_INSTANCE& viewport, float percent) {
  if (SCRIPT_VIEWPORT* v = SCRIPT_VIEWPORT::From(viewport)) v->SetHeight(percent);
}

// ---------------------------------------------------------------- SCRIPT_VIEWPORT_LIST

void SCRIPT_VIEWPORT_SHELL_LINK::AddViewport(const COM_INSTANCE& list, const COM_INSTANCE& viewport) {
  if (SCRIPT_VIEWPORT_LIST* l = SCRIPT_VIEWPORT_LIST::From(list)) l->AddViewport(viewport);
}

// ---------------------------------------------------------------- start-up

void InstallViewportHooks() { SHELL_VIEWPORT_LINK::Install(&SCRIPT_VIEWPORT_SHELL_LINK::Instance()); }

}  // namespace VYN::SINT
