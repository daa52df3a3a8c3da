// The character's side of the debug viewer's link: a run-time character
// given the catalogue.
#include "GameLayer/Sources/Character/Character.h"
#include "GameLayer/Sources/Shell/ShellViewerLink.h"

namespace VYN::SINT {

COM_INSTANCE SHELL_VIEWER_LINK::CreateCharacter(const COM_INSTANCE& catalog) { return CHARACTER::Create(catalog); }

}  // namespace VYN::SINT
