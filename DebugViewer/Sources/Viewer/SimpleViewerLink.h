#pragma once
// The shell's link to the debug viewer: ViewerMode creates the viewer, shows
// it over the display window and destroys it at shutdown. The program
// installs it when it starts (SimpleViewerLinkRegistration.cpp); tests
// install it themselves.

#include "KernelServ/Sources/KernelObject/ServiceLinks.h"

namespace VYN::STOOLS {

class SIMPLE_VIEWER_DLG;

class SIMPLE_VIEWER_LINK final : public KSERV::VIEWER_LINK {
 public:
  bool CreateViewer() override;
  void ShowViewer(PLATFORM::WINDOW* displayWindow) override;
  void DestroyViewer() override;
  // The viewer while it exists.
  SIMPLE_VIEWER_DLG* GetViewer() const { return m_viewer; }

  static SIMPLE_VIEWER_LINK& Instance();

 private:
  SIMPLE_VIEWER_DLG* m_viewer = nullptr;
};

}  // namespace VYN::STOOLS
