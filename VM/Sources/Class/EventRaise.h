#pragma once
// The raise of a script event: what every event of a script class over an
// engine class passes through (VM_DESCRIPTOR::CallMethod), whichever engine
// code raises it, and every other way the machine runs script code at once
// inside engine code: a thread run by CallScript (VM_OBJECT::
// CallScriptMethod, the raiser its source), the exit method of a thread
// ended by a kill or a clean-up (SCHEDULER::EndOfThread, the raiser the
// engine object the thread was started for), a link's engine-to-script
// entry and a static block (no raiser).
//
// An event may free, change or raise anything. The raise therefore:
// - holds the object raising the event (counted) past the raise: the
//   engine code that raised it goes on with `this` when the raise returns,
//   even when the event let the script's last reference go (at once in the
//   events-single-run mode, where the event's thread goes inside the raise).
//   The holds are let go together when no raise and no script run is on the
//   native stack: at the scheduler's next pass, or when every thread ends;
// - counts the events nested on the native stack: past MAX_NESTING, or with
//   less than STACK_RESERVE bytes of the calling thread's native stack left,
//   the event is refused and the script whose call raised it gets a script
//   error (without one, a warning names the event). A raise whose code can
//   run later (an exit method) is refused with a warning only, and its
//   caller queues the code for the scheduler's pass (SCHEDULER::EndOfThread);
// - is refused, with a warning, while an instance is destroyed (its
//   destructor or the release that destroys it is on the native stack):
//   script code never runs there, where it could take the dying object
//   again. A raise whose code can run later waits for the pass.
// The other things the engine code uses after a raise (its list, page,
// owner) are its own to hold, or to find again. Main thread only.

#include <cstddef>
#include <cstdint>

namespace VYN {
class COM_HANDLE;
class COM_INSTANCE;
}  // namespace VYN

namespace VYN::VM {

class EVENT_RAISE {
 public:
  // Events nested deeper than this are refused.
  static constexpr int32_t MAX_NESTING = 32;
  // Native stack an event needs left to run: the deepest script run an
  // event makes (interpreter, engine call, engine code, the next raise)
  // fits in it many times over, under the sanitizers too.
  static constexpr size_t STACK_RESERVE = 256 * 1024;
  // What a raise refused past the bound is.
  enum PAST_BOUND : int32_t {
    // A script error of the script whose call made the raise (a warning
    // without one).
    SCRIPT_ERROR,
    // A warning: the caller runs the code at a later pass.
    LATER,
  };

  // Opens a raise for the object behind `raiser` (null for an event on a
  // value): false, with the refusal reported, when it would nest too deep.
  // A raise opened is closed by Close, once.
  static bool Open(const COM_INSTANCE* raiser, const char* eventName);
  // The same for the object of a handle (null for none; an object nobody
  // counts is not held), with the refusal past the bound as given.
  static bool Open(COM_HANDLE* raiser, const char* name, PAST_BOUND pastBound);
  static void Close();

  // The raises on the native stack now.
  static int32_t GetDepth();
  // The objects held past their raises.
  static int32_t GetHeldCount();
  // Lets the held objects go, when no raise and no script run is on the
  // native stack (otherwise nothing).
  static void ReleaseHeld();
};

// A raise for the life of the scope: opened when made, closed on every exit
// (an exception from the event's run included) when it opened.
class EVENT_RAISE_SCOPE {
 public:
  EVENT_RAISE_SCOPE(const COM_INSTANCE* raiser, const char* eventName)
      : m_open(EVENT_RAISE::Open(raiser, eventName)) {}
  EVENT_RAISE_SCOPE(COM_HANDLE* raiser, const char* name, EVENT_RAISE::PAST_BOUND pastBound)
      : m_open(EVENT_RAISE::Open(raiser, name, pastBound)) {}
  ~EVENT_RAISE_SCOPE() {
    if (m_open) EVENT_RAISE::Close();
  }
  EVENT_RAISE_SCOPE(const EVENT_RAISE_SCOPE&) = delete;
  EVENT_RAISE_SCOPE& operator=(const EVENT_RAISE_SCOPE&) = delete;
  bool IsOpen() const { return m_open; }

 private:
  bool m_open;
};

}  // namespace VYN::VM
