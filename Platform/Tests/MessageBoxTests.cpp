#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/Sources/Debugger.h"
#include "Platform/Sources/MessageBox.h"
// Last: X11's macros (Bool, None, Status...) would otherwise reach the
// headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace VYN::PLATFORM {
namespace {

TEST(HeadlessMessageBox, AnswerComesFromTheSettingWhenTheBoxHasThatButton) {
  struct CASE {
    uint32_t flags;
    const char* answer;
    int32_t result;
  };
  const CASE cases[] = {
      {MB_ABORTRETRYIGNORE, nullptr, IDABORT},      {MB_ABORTRETRYIGNORE, "retry", IDRETRY},
      {MB_ABORTRETRYIGNORE, "IGNORE", IDIGNORE},    {MB_ABORTRETRYIGNORE, "yes", IDABORT},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, "", IDABORT},
      {MB_RETRYCANCEL, nullptr, IDCANCEL},          {MB_RETRYCANCEL, "retry", IDRETRY},
      {MB_OK, "cancel", IDOK},                      {MB_OKCANCEL, nullptr, IDCANCEL},
      {MB_OKCANCEL, "ok", IDOK},                    {MB_YESNO, nullptr, IDNO},
      {MB_YESNO, "yes", IDYES},                     {MB_YESNOCANCEL, "no", IDNO},
      {MB_YESNOCANCEL, "abort", IDCANCEL},          {MB_YESNO | MB_ICONQUESTION, "Yes", IDYES},
  };
  for (const CASE& c : cases) {
    EXPECT_EQ(HeadlessAnswer(c.flags, c.answer), c.result)
        << std::hex << c.flags << " " << (c.answer != nullptr ? c.answer : "(none)");
  }
}

TEST(HeadlessMessageBox, ShowsTheTextOnTheDebuggerOutput) {
  ASSERT_EQ(SetMessageBoxHandler(nullptr), nullptr);
  setenv("VYN_MESSAGEBOX_ANSWER", "yes", 1);
  ::testing::internal::CaptureStderr();
  int32_t result = ShowMessageBox(nullptr, "Overwrite the save?", "Game", MB_YESNO);
  std::string text = ::testing::internal::GetCapturedStderr();
  unsetenv("VYN_MESSAGEBOX_ANSWER");
  EXPECT_EQ(result, IDYES);
  EXPECT_EQ(text, "[message box] Game\nOverwrite the save?\n[message box answer] yes\n");
}

// The display's buttons: the set of the flags, Return on the default button
// (the first when the flags name one the box does not have), Escape on the
// quitting choice.
TEST(DisplayMessageBox, ButtonsFollowTheFlags) {
  struct CASE {
    uint32_t flags;
    std::string buttons;  // label, then R (Return) and E (Escape) marks
  } cases[] = {
      {MB_OK, "OK RE"},
      {MB_OKCANCEL | MB_DEFBUTTON2, "OK | Cancel RE"},
      {MB_ABORTRETRYIGNORE | MB_ICONERROR, "Abort RE | Retry | Ignore"},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, "Abort E | Retry | Ignore R"},
      {MB_YESNOCANCEL | MB_DEFBUTTON4, "Yes R | No | Cancel E"},
      {MB_YESNO | MB_ICONQUESTION, "Yes R | No E"},
      {MB_RETRYCANCEL, "Retry R | Cancel E"},
      {0xE, "OK RE"},
  };
  for (const CASE& c : cases) {
    MESSAGE_BOX_BUTTON buttons[3];
    const int32_t count = MessageBoxButtons(c.flags, buttons);
    std::string text;
    for (int32_t i = 0; i < count; ++i) {
      text += (i > 0 ? " | " : "") + std::string(buttons[i].label);
      if (buttons[i].returnKey || buttons[i].escapeKey)
        text += std::string(" ") + (buttons[i].returnKey ? "R" : "") + (buttons[i].escapeKey ? "E" : "");
    }
    EXPECT_EQ(text, c.buttons) << std::hex << c.flags;
  }
}

TEST(DisplayMessageBox, ShownOnlyWithADisplayAndNoScriptedAnswer) {
  const char* display = std::getenv("DISPLAY");
  const std::string saved = display != nullptr ? display : "";
  setenv("DISPLAY", ":99", 1);
  EXPECT_TRUE(HasMessageBoxDisplay());
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  EXPECT_FALSE(HasMessageBoxDisplay());
  unsetenv("SDL_VIDEODRIVER");
  // A scripted answer keeps the box headless even with a display.
  setenv("VYN_MESSAGEBOX_ANSWER", "retry", 1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ShowMessageBox(nullptr, "t", "c", MB_RETRYCANCEL), IDRETRY);
  ::testing::internal::GetCapturedStderr();
  unsetenv("VYN_MESSAGEBOX_ANSWER");
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  EXPECT_FALSE(HasMessageBoxDisplay());
  if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
}

// Presses a key on the top-level window of that name on the X display, again
// and again until the box has answered: the window may be found before its
// owner listens to keys, and a key sent to it then is lost (X11 reached
// through its library, as SDL reaches it).
class X_KEY_PRESSER {
 public:
  X_KEY_PRESSER() : m_library(dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL)) {}
  ~X_KEY_PRESSER() {
    if (m_library != nullptr) dlclose(m_library);
  }
  bool Loaded() const { return m_library != nullptr; }
  // Whether a key was sent.
  bool PressOn(const char* name, KeySym key, const std::atomic<bool>& answered) {
    using ERROR_HANDLER = int (*)(Display*, XErrorEvent*);
    auto open = Symbol<Display* (*)(const char*)>("XOpenDisplay");
    auto close = Symbol<int (*)(Display*)>("XCloseDisplay");
    auto root = Symbol<Window (*)(Display*)>("XDefaultRootWindow");
    auto code = Symbol<KeyCode (*)(Display*, KeySym)>("XKeysymToKeycode");
    auto send = Symbol<Status (*)(Display*, Window, Bool, long, XEvent*)>("XSendEvent");
    auto sync = Symbol<int (*)(Display*, Bool)>("XSync");
    auto onError = Symbol<ERROR_HANDLER (*)(ERROR_HANDLER)>("XSetErrorHandler");
    Display* display = open(nullptr);
    if (display == nullptr) return false;
    // The box's window goes when it answers, perhaps between the search and
    // the key: the errors that follow are expected, not fatal.
    const ERROR_HANDLER previous = onError([](Display*, XErrorEvent*) { return 0; });
    bool sent = false;
    while (!answered.load()) {
      if (const Window target = Find(display, root(display), name); target != 0) {
        for (int type : {KeyPress, KeyRelease}) {
          XEvent event{};
          event.xkey.type = type;
          event.xkey.display = display;
          event.xkey.window = target;
          event.xkey.root = root(display);
          event.xkey.keycode = code(display, key);
          event.xkey.same_screen = True;
          send(display, target, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
        }
        sync(display, False);
        sent = true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    onError(previous);
    close(display);
    return sent;
  }

 private:
  template <typename F>
  F Symbol(const char* name) {
    return reinterpret_cast<F>(dlsym(m_library, name));
  }
  Window Find(Display* display, Window window, const char* name) {
    auto tree = Symbol<Status (*)(Display*, Window, Window*, Window*, Window**, unsigned*)>("XQueryTree");
    auto atom = Symbol<Atom (*)(Display*, const char*, Bool)>("XInternAtom");
    auto property = Symbol<int (*)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                                   unsigned long*, unsigned char**)>("XGetWindowProperty");
    auto release = Symbol<int (*)(void*)>("XFree");
    // The title as SDL sets it (_NET_WM_NAME, UTF-8).
    Atom type = 0;
    int format = 0;
    unsigned long length = 0, after = 0;
    unsigned char* title = nullptr;
    if (property(display, window, atom(display, "_NET_WM_NAME", False), 0, 256, False, AnyPropertyType, &type,
                 &format, &length, &after, &title) == Success &&
        title != nullptr) {
      const bool match = std::string(reinterpret_cast<char*>(title), length) == name;
      release(title);
      if (match) return window;
    }
    Window rootWindow = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (tree(display, window, &rootWindow, &parent, &children, &count) == 0) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) found = Find(display, children[i], name);
    if (children != nullptr) release(children);
    return found;
  }
  void* m_library;
};

// A failure report's box on a real X display (Xvfb): shown by SDL, and
// answered by the key pressed on it.
TEST(DisplayMessageBox, AnX11BoxAnswersTheKeyPressedOnIt) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') GTEST_SKIP() << "no X display (DISPLAY is not set): the box is not tried";
  X_KEY_PRESSER presser;
  if (!presser.Loaded()) GTEST_SKIP() << "libX11 is not installed";
  unsetenv("VYN_MESSAGEBOX_ANSWER");
  unsetenv("SDL_VIDEODRIVER");
  // The key is pressed from a process of its own: SDL shows the box from a
  // child it forks, and a thread of this process inside X11's library at
  // that moment would leave the child a lock that is never given back.
  struct SHARED {
    std::atomic<bool> answered;
    std::atomic<bool> pressed;
  };
  void* memory = mmap(nullptr, sizeof(SHARED), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  auto* shared = new (memory) SHARED{};
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    shared->pressed = presser.PressOn("Box under X", XK_Return, shared->answered);
    _exit(0);
  }
  const int32_t result =
      ShowMessageBox(nullptr, "The game stopped.", "Box under X", MB_ABORTRETRYIGNORE | MB_DEFBUTTON3 | MB_ICONERROR);
  shared->answered = true;
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(shared->pressed);
  munmap(memory, sizeof(SHARED));
  EXPECT_EQ(result, IDIGNORE) << "Return picks the default button";
}

int32_t AlwaysRetry(void*, const char*, const char*, uint32_t) { return IDRETRY; }

TEST(HeadlessMessageBox, AHandlerReplacesTheBox) {
  EXPECT_EQ(SetMessageBoxHandler(&AlwaysRetry), nullptr);
  EXPECT_EQ(ShowMessageBox(nullptr, "t", "c", MB_OK), IDRETRY);
  EXPECT_EQ(SetMessageBoxHandler(nullptr), &AlwaysRetry);
}

TEST(Debugger, OutputGoesToStandardErrorAndNoDebuggerIsAttached) {
  ::testing::internal::CaptureStderr();
  DebuggerOutput("one ");
  DebuggerOutput(nullptr);
  DebuggerOutputLine("two");
  DebuggerOutputLine(nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "one two\n\n");
  EXPECT_FALSE(IsDebuggerPresent());
  DebugBreak();  // without a debugger this does nothing
}

}  // namespace
}  // namespace VYN::PLATFORM
