/*
 * Holds the one viewer dialog between creation and shutdown: creating again keeps the existing
 * dialog, and showing without one does nothing.
 */
#include "DebugViewer/Sources/Viewer/SimpleViewerLink.h"

#include "DebugViewer/Sources/Viewer/SimpleViewerDlg.h"

namespace VYN::STOOLS {

bool SIMPLE_VIEWER_LINK::CreateViewer() {
  if (m_viewer == nullptr) m_viewer = new SIMPLE_VIEWER_DLG();
  return true;
}

void SIMPLE_VIEWER_LINK::ShowViewer(PLATFORM::WINDOW* displayWindow) {
  if (m_viewer != nullptr) m_viewer->CreateAndShow(displayWindow);
}

void SIMPLE_VIEWER_LINK::DestroyViewer() {
  delete m_viewer;
  m_viewer = nullptr;
}

SIMPLE_VIEWER_LINK& SIMPLE_VIEWER_LINK::Instance() {
  // Never deleted, so an installed pointer to it stays valid.
  static SIMPLE_VIEWER_LINK* link = new SIMPLE_VIEWER_LINK();
  return *link;
}

}  // namespace VYN::STOOLS
