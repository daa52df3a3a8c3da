/*
 * Keeps the current link behind a pointer that is never null: installing null falls back to the
 * default link.
 */
#include "DebugViewer/Sources/Viewer/ViewerGameLink.h"

namespace VYN::STOOLS {

namespace {
VIEWER_GAME_LINK s_defaultGameLink;
VIEWER_GAME_LINK* s_gameLink = &s_defaultGameLink;
}  // namespace

VIEWER_GAME_LINK& VIEWER_GAME_LINK::Get() { return *s_gameLink; }

void VIEWER_GAME_LINK::Install(VIEWER_GAME_LINK* link) { s_gameLink = link != nullptr ? link : &s_defaultGameLink; }

}  // namespace VYN::STOOLS
