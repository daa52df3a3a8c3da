#pragma once
// Whether the scripts hold: true exactly while the render manager exists
// with a render context that is not application-active (its device lost,
// its window minimized, or the application in the background and not
// always active). The render manager and the render context keep it current
// at every change of one of those; the script machine reads it after each
// instruction that reaches the engine, so it costs one load there. Main
// thread only, like the render context: every writer runs in the main loop
// (the window's messages are dispatched there).

namespace VYN {

class RENDER_CONTEXT;
class RENDER_MANAGER;

class SCRIPT_HOLD {
 public:
  static bool IsOn() { return s_on; }

 private:
  friend class RENDER_CONTEXT;
  friend class RENDER_MANAGER;
  // Computes the flag again from the current manager and its context; a
  // context being destroyed counts as none.
  static void Refresh(const RENDER_CONTEXT* going = nullptr);

  inline static bool s_on = false;
};

}  // namespace VYN
