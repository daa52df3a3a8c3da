// The file dialog drawn with the other dialogs: the browser's folder, list,
// filter, selection and choice on a folder made for each test; and the
// overlay's handler running the dialog modally over frames presented by the
// OpenGL device (EGL surfaceless, Mesa llvmpipe), the mouse clicking its
// rows and buttons.
#include <gtest/gtest.h>

#include <unistd.h>

#include <SDL.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Platform/Sources/App/Application.h"
#include "Platform/Sources/App/Controls.h"
#include "Platform/Sources/App/DialogOverlay.h"
#include "Platform/Sources/App/FileBrowser.h"
#include "Platform/Sources/App/Messages.h"
#include "Platform/Sources/Render/GraphicsDevice.h"

namespace VYN::PLATFORM {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kBrowserWidth = 640, kBrowserHeight = 480;
// Pairs of a description and a pattern separated by bars, with a double bar at the end.
constexpr const char* kIdxFilter = "BigFile Idx (*.idx)|*.idx||";

// A folder of its own: a.idx, B.IDX, c.txt and the sub-folder data/d.idx.
class FILE_DIALOG_FOLDER {
 public:
  FILE_DIALOG_FOLDER() {
    // The process id keeps test programs running at the same time apart. Within one process the
    // path is the same for each object, so only one may live at a time: a second constructor would
    // delete the first one's files.
    m_root = fs::temp_directory_path() / ("vyn-file-dialog-" + std::to_string(getpid()));
    fs::remove_all(m_root);
    fs::create_directories(m_root / "data");
    for (const char* name : {"a.idx", "B.IDX", "c.txt", "data/d.idx"}) std::ofstream(m_root / name) << name;
    // Resolves symbolic links in the temporary path so that expected paths match the browser's. It
    // needs an existing folder, so it comes after the creation.
    m_root = fs::canonical(m_root);
  }
  ~FILE_DIALOG_FOLDER() { fs::remove_all(m_root); }
  // Normalizes the text without looking at the disk, so it also works for a file that does not
  // exist, such as new.idx.
  std::string Path(const char* name) const { return (m_root / name).lexically_normal().string(); }
  std::string Root() const { return m_root.string(); }

 private:
  fs::path m_root;
};

// Folders are put in brackets so that a plain list of strings shows both the order and which
// entries are folders.
std::vector<std::string> Names(const FILE_BROWSER& browser) {
  std::vector<std::string> names;
  for (const FILE_BROWSER::ENTRY& entry : browser.GetEntries())
    names.push_back(entry.folder ? "[" + entry.name + "]" : entry.name);
  return names;
}

// Takes the name as Names writes it, so a folder needs its brackets. An absent name gives -1.
int32_t IndexOf(const FILE_BROWSER& browser, const std::string& name) {
  const std::vector<std::string> names = Names(browser);
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<int32_t>(i);
  return -1;
}

TEST(AppFileBrowser, ListsFoldersThenTheFilterFilesAndFollowsTheFolders) {
  FILE_DIALOG_FOLDER folder;
  const FILE_DIALOG_BASE dialog(true, "idx", folder.Path("a.idx").c_str(), OFN_HIDEREADONLY, kIdxFilter, nullptr);
  FILE_BROWSER browser(dialog);
  EXPECT_EQ(browser.GetFolder(), fs::weakly_canonical(folder.Root()).string());
  EXPECT_EQ(browser.GetPatterns(), std::vector<std::string>{"*.idx"});
  EXPECT_EQ(browser.GetFileName(), "a.idx") << "the dialog's file name, without its folder";
  // The pattern ignores case, so B.IDX is listed, while the order does not: capital letters sort
  // before small ones. The file c.txt fails the filter, and folders are shown regardless of it.
  EXPECT_EQ(Names(browser), (std::vector<std::string>{"[..]", "[data]", "B.IDX", "a.idx"}));
  // Activating a folder enters it, whereas activating a file chooses it and ends the browser.
  browser.Activate(IndexOf(browser, "[data]"));
  EXPECT_EQ(Names(browser), (std::vector<std::string>{"[..]", "d.idx"}));
  browser.Activate(IndexOf(browser, "[..]"));
  EXPECT_EQ(Names(browser), (std::vector<std::string>{"[..]", "[data]", "B.IDX", "a.idx"}));
  EXPECT_FALSE(browser.IsDone());
  // Without a filter every file is listed.
  const FILE_DIALOG_BASE any(true, nullptr, folder.Path("c.txt").c_str(), 0, nullptr, nullptr);
  EXPECT_EQ(Names(FILE_BROWSER(any)), (std::vector<std::string>{"[..]", "[data]", "B.IDX", "a.idx", "c.txt"}));
}

TEST(AppFileBrowser, ChoosingTakesTheSelectionOrTheNameTyped) {
  FILE_DIALOG_FOLDER folder;
  const std::string start = folder.Path("a.idx");
  const struct {
    const char* name;
    bool open;
    uint32_t flags;
    std::function<void(FILE_BROWSER&)> act;
    bool chosen;
    std::vector<std::string> paths;
    std::string message;
  } cases[] = {
      {"one click", true, 0,
       [](FILE_BROWSER& b) {
         b.Click(IndexOf(b, "B.IDX"), false);
         b.Choose();
       },
       true, {folder.Path("B.IDX")}, ""},
      {"an added click replaces in a single-choice dialog", true, 0,
       [](FILE_BROWSER& b) {
         b.Click(IndexOf(b, "B.IDX"), false);
         // True asks to add to the selection. Without OFN_ALLOWMULTISELECT it replaces B.IDX, so a
         // single path comes back.
         b.Click(IndexOf(b, "a.idx"), true);
         b.Choose();
       },
       true, {folder.Path("a.idx")}, ""},
      {"added clicks in a multiple-choice dialog, in their order", true, OFN_ALLOWMULTISELECT,
       [](FILE_BROWSER& b) {
         b.Click(IndexOf(b, "a.idx"), false);
         b.Click(IndexOf(b, "B.IDX"), true);
         b.Choose();
       },
       true, {folder.Path("a.idx"), folder.Path("B.IDX")}, ""},
      {"a double click chooses the file", true, 0, [](FILE_BROWSER& b) { b.Activate(IndexOf(b, "a.idx")); }, true,
       {folder.Path("a.idx")}, ""},
      {"a name typed in a sub-folder", true, 0,
       [](FILE_BROWSER& b) {
         // The name is taken relative to the folder shown and gets the default extension, so
         // "data/d" finds data/d.idx.
         b.SetFileName("data/d");
         b.Choose();
       },
       true, {folder.Path("data/d.idx")}, ""},
      {"a missing file is said and nothing ends", true, 0,
       [](FILE_BROWSER& b) {
         b.SetFileName("missing.idx");
         b.Choose();
       },
       false, {}, "File not found: missing.idx"},
      {"a save dialog takes a new name with the default extension", false, 0,
       [](FILE_BROWSER& b) {
         // The save dialog does not require the file to exist; in an open dialog an unknown name
         // is refused, as in the case before.
         b.SetFileName("new");
         b.Choose();
       },
       true, {folder.Path("new.idx")}, ""},
      {"cancel", true, 0,
       [](FILE_BROWSER& b) {
         b.Click(IndexOf(b, "a.idx"), false);
         b.Cancel();
       },
       false, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FILE_DIALOG_BASE dialog(c.open, "idx", start.c_str(), c.flags, kIdxFilter, nullptr);
    FILE_BROWSER browser(dialog);
    c.act(browser);
    EXPECT_EQ(browser.IsChosen(), c.chosen);
    // The browser ends by a choice or by cancelling, and stays open only where a message is
    // expected. For the missing file both sides are false; for cancel nothing is chosen, but the
    // empty message makes the expected value true.
    EXPECT_EQ(browser.IsDone(), c.chosen || c.message.empty());
    EXPECT_EQ(browser.GetPaths(), c.paths);
    EXPECT_EQ(browser.GetMessage(), c.message);
  }
}

// An application whose idle work presents one frame and then runs the
// test's script for that frame; a dialog still open after 300 frames is
// cancelled with Escape, so that a failing test ends.
class FILE_DIALOG_APP : public APPLICATION {
 public:
  explicit FILE_DIALOG_APP(GFX_DEVICE* device) : m_device(device) {}
  bool OnIdle(int32_t) override {
    // The frame is presented before the script runs, so the script works with the places and
    // pixels of the picture just drawn.
    m_device->Clear(0, nullptr, GFX_CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    m_device->Present();
    ++frames;
    if (script) script(frames);
    if (frames > 300) PressDialogOverlayKey(true);
    return true;
  }
  std::function<void(int32_t)> script;
  int32_t frames = 0;

 private:
  // Borrowed: the fixture releases the device after the application is gone.
  GFX_DEVICE* m_device;
};

class AppFileDialogOverlay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_system = CreateSurfacelessGraphicsSystem(); }
  static void TearDownTestSuite() {
    if (s_system != nullptr) s_system->Release();
    s_system = nullptr;
  }
  void SetUp() override {
    if (s_system == nullptr) GTEST_SKIP() << "no EGL surfaceless OpenGL: " << GetOpenGlError();
    GFX_PRESENT_PARAMETERS p{};
    p.backBufferWidth = kBrowserWidth;
    p.backBufferHeight = kBrowserHeight;
    p.windowed = true;
    ASSERT_EQ(s_system->CreateDevice(0, GFX_DEVTYPE_HAL, nullptr, 0, &p, &m_device), GFX_OK);
    DiscardMessages();
    m_previous = FILE_DIALOG_BASE::SetHandler(&RunFileDialogOverlay);
  }
  void TearDown() override {
    FILE_DIALOG_BASE::SetHandler(m_previous);
    DiscardMessages();
    // The overlay's mouse is shared state, so it is moved off the image with the button up, to
    // leave no hover or press for the next test.
    SetDialogOverlayMouse(-1.0f, -1.0f, false);
    // GoogleTest calls TearDown even when SetUp skipped or failed, and then there is no device.
    if (m_device != nullptr) m_device->Release();
  }
  // Moves to a place of the file dialog at one frame, presses at the next,
  // lets go at the one after: answers the frame after the click.
  static int32_t ClickAt(int32_t place, int32_t frame, int32_t start) {
    float x = 0.0f, y = 0.0f;
    // Each path answers the same frame, so clicks can be chained whether or not this one acted.
    // With start 2 the mouse moves at frame 2, is down at 3 and up at 4, and the next click may
    // begin at 5. Outside those frames the mouse is left alone, so that two calls in one frame do
    // not disturb each other.
    if (frame < start || frame > start + 2 || !GetFileDialogOverlayPlace(place, &x, &y)) return start + 3;
    SetDialogOverlayMouse(x, y, frame == start + 1);
    return start + 3;
  }
  // Pixels of the presented image that are not black.
  int32_t LitPixels() {
    std::vector<uint32_t> pixels(kBrowserWidth * kBrowserHeight);
    m_device->GetFrontBufferData(pixels.data());
    int32_t lit = 0;
    for (uint32_t pixel : pixels) lit += (pixel & 0x00FFFFFFu) != 0 ? 1 : 0;
    return lit;
  }

  static GFX_SYSTEM* s_system;
  GFX_DEVICE* m_device = nullptr;
  FILE_DIALOG_BASE::HANDLER m_previous = nullptr;
};

GFX_SYSTEM* AppFileDialogOverlay::s_system = nullptr;

TEST_F(AppFileDialogOverlay, TheMouseChoosesAFileOverThePresentedFrames) {
  FILE_DIALOG_FOLDER folder;
  // Run is never called on it. Being constructed makes it the current application, and the modal
  // dialog drives its idle work, which is where the frames and the script come from.
  FILE_DIALOG_APP app(m_device);
  int32_t litWhileShown = 0;
  // Frame 1 draws the list ([..], [data], B.IDX, a.idx); the mouse clicks
  // a.idx, then the Open button.
  app.script = [&](int32_t frame) {
    if (frame == 1) litWhileShown = LitPixels();
    // Place 3 is the row index of a.idx, counted from 0. This click takes frames 2 to 4 and the
    // one on the button frames 5 to 7.
    const int32_t next = ClickAt(3, frame, 2);
    ClickAt(FILE_DIALOG_CHOOSE, frame, next);
  };
  // The dialog starts with the name c.txt, so getting a.idx back shows that the click on the row
  // counted.
  FILE_DIALOG_BASE dialog(true, "idx", folder.Path("c.txt").c_str(), OFN_HIDEREADONLY, kIdxFilter, nullptr);
  EXPECT_EQ(dialog.DoModal(), 1);
  EXPECT_EQ(dialog.GetPathNames(), std::vector<std::string>{folder.Path("a.idx")});
  EXPECT_GT(litWhileShown, 5000) << "the dialog is drawn over the frames";
  // The script is finished by frame 7. The bound lies far below the 300 frames after which Escape
  // would end the dialog.
  EXPECT_LT(app.frames, 20) << "the dialog ends at the click";
  EXPECT_EQ(GetShownFileBrowser(), nullptr);
  m_device->Clear(0, nullptr, GFX_CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  m_device->Present();
  EXPECT_EQ(LitPixels(), 0) << "and is gone once it ended";
}

TEST_F(AppFileDialogOverlay, ANameTypedInTheFieldIsChosenWithEnter) {
  FILE_DIALOG_FOLDER folder;
  FILE_DIALOG_APP app(m_device);
  // The field is clicked, "data/dx" typed, the x taken back, Enter pressed.
  app.script = [](int32_t frame) {
    ClickAt(FILE_DIALOG_NAME, frame, 2);
    SDL_Event event{};
    if (frame == 6) {
      event.type = SDL_TEXTINPUT;
      // The seven characters and their terminator fit SDL's fixed text array. The event goes
      // straight to the overlay, after the click of frames 2 to 4 has given the field the focus.
      std::strcpy(event.text.text, "data/dx");
      DialogOverlayEvent(&event);
    }
    if (frame == 8) {
      event.type = SDL_KEYDOWN;
      event.key.keysym.scancode = SDL_SCANCODE_BACKSPACE;
      DialogOverlayEvent(&event);
    }
    if (frame == 10) PressDialogOverlayKey(false);
  };
  // The trailing slash names a folder without a file, so the field starts empty and the typed text
  // is the whole name.
  const std::string start = folder.Root() + "/";
  FILE_DIALOG_BASE dialog(true, "idx", start.c_str(), 0, kIdxFilter, nullptr);
  EXPECT_EQ(dialog.DoModal(), 1);
  EXPECT_EQ(dialog.GetPathNames(), std::vector<std::string>{folder.Path("data/d.idx")});
}

TEST_F(AppFileDialogOverlay, CancelEscapeAndQuitEndTheDialogWithoutAFile) {
  FILE_DIALOG_FOLDER folder;
  const struct {
    const char* name;
    std::function<void(int32_t)> script;
    bool quitPosted;
  } cases[] = {
      {"the cancel button", [](int32_t frame) { ClickAt(FILE_DIALOG_CANCEL, frame, 2); }, false},
      {"Escape",
       [](int32_t frame) {
         if (frame == 2) PressDialogOverlayKey(true);
       },
       false},
      {"the quit message",
       [](int32_t frame) {
         if (frame == 2) PostQuitMessage(7);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FILE_DIALOG_APP app(m_device);
    app.script = c.script;
    FILE_DIALOG_BASE dialog(true, "idx", folder.Path("a.idx").c_str(), 0, kIdxFilter, nullptr);
    EXPECT_EQ(dialog.DoModal(), 2);
    EXPECT_TRUE(dialog.GetPathNames().empty());
    EXPECT_LT(app.frames, 20);
    MESSAGE message{};
    // The modal loop takes the quit message to end the dialog. Had it kept the message, the
    // application's own loop would never learn of it, so it must be back in the queue with its
    // exit code 7. The other two cases must leave no quit behind.
    EXPECT_EQ(PeekMessage(&message, true) && message.message == WM_QUIT, c.quitPosted)
        << "the quit message is posted again for the application's loop";
    if (c.quitPosted) {
      EXPECT_EQ(static_cast<int32_t>(message.wParam), 7);
    }
    // Removes what the case left, so that it cannot end the next case's dialog.
    DiscardMessages();
  }
}

}  // namespace
}  // namespace VYN::PLATFORM
