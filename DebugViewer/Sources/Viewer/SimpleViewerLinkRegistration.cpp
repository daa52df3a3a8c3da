// Installs the debug viewer's link when the program starts. Kept apart from
// the link itself: only the program, which links every object of the
// library, takes this file in.
#include "DebugViewer/Sources/Viewer/SimpleViewerLink.h"

namespace VYN::STOOLS {
namespace {

const bool s_viewerInstalled = [] {
  KSERV::VIEWER_LINK::Install(&SIMPLE_VIEWER_LINK::Instance());
  return true;
}();

}  // namespace
}  // namespace VYN::STOOLS
