// The whole application in ViewerMode with the viewer's own link: the viewer
// opens over the display window instead of the scripts, and its exit button
// ends the program.

#include "DebugViewer/Sources/Viewer/SimpleViewerDlg.h"
#include "DebugViewer/Sources/Viewer/SimpleViewerLink.h"
#include "Runtime/Tests/AppTestSupport.h"
#include "TestKit/Sources/ViewerGameFake.h"

namespace VYN::STOOLS {
namespace {

void TheViewerRunsTheProgram() {
  TEST::CHILD_CHECKS checks;
  TEST::APP_RUN run;
  SIMPLE_VIEWER_LINK& link = SIMPLE_VIEWER_LINK::Instance();
  KSERV::VIEWER_LINK::Install(&link);
  TEST::FAKE_VIEWER_GAME game;
  run.Dir().Write("Sombrevale.ini", "[INI]\r\nViewerMode=1\r\n");
  bool seen = false;
  // Frame 1: the viewer is up over the display window; its exit button
  // quits. The display window would close at frame 50 otherwise.
  run.CloseAtFrame(50, [&](int32_t frame) {
    if (frame != 1) return;
    SIMPLE_VIEWER_DLG* viewer = link.GetViewer();
    checks.Expect(viewer != nullptr && viewer->IsVisible(), "viewer shown");
    if (viewer == nullptr) return;
    KSERV::DISPLAY_CONTEXT* context = KSERV::GetDisplayContext();
    checks.Expect(context != nullptr && viewer->GetParent() == context->GetDisplayWindow(), "over the display");
    seen = true;
    viewer->ClickControl(SIMPLE_VIEWER_DLG::ID_EXIT);
  });
  checks.Equal(run.Run(), 1, "exit code");
  checks.Expect(seen, "frame 1 ran with the viewer");
  checks.Expect(!TEST::SHELL_RECORDER::Contains("vm.Boot"), "script machine not booted");
  checks.Expect(link.GetViewer() == nullptr, "viewer destroyed at shutdown");
  checks.Expect(!game.calls.empty() && game.calls.back() == "ReleaseWorld shell", "the world released");
  checks.Finish();
}

TEST(ViewerMode, TheViewerOpensOverTheDisplayAndItsExitEndsTheProgram) { EXPECT_APP(TheViewerRunsTheProgram()); }

}  // namespace
}  // namespace VYN::STOOLS
