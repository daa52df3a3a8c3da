#include "VM/Sources/Class/EventRaise.h"

#include <utility>
#include <vector>

#include "KernelCom/Sources/ComBasis/CallHold.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "Platform/Sources/Symbols.h"
#include "VM/Sources/Interpreter/Interpreter.h"
#include "VM/Sources/Scheduler/Scheduler.h"

namespace VYN::VM {

namespace EventRaiseState {
int32_t s_depth = 0;
std::vector<COM_INSTANCE>& Held() {
  static std::vector<COM_INSTANCE>* held = new std::vector<COM_INSTANCE>();
  return *held;
}

// Bytes of the calling thread's native stack below the caller's frame (the
// stack grows down); the whole reserve when the bounds are unknown.
size_t NativeStackLeft() {
  static thread_local uintptr_t low = 0;
  static thread_local bool known = false;
  if (!known) {
    uintptr_t high = 0;
    known = PLATFORM::GetThreadStackBounds(&low, &high);
    if (!known) return EVENT_RAISE::STACK_RESERVE;
  }
  const auto frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  return frame > low ? frame - low : 0;
}
}  // namespace EventRaiseState

using namespace EventRaiseState;

bool EVENT_RAISE::Open(const COM_INSTANCE* raiser, const char* eventName) {
  return Open(raiser != nullptr ? raiser->GetHandle() : nullptr, eventName, SCRIPT_ERROR);
}

bool EVENT_RAISE::Open(COM_HANDLE* raiser, const char* name, PAST_BOUND pastBound) {
  const char* what = name != nullptr ? name : "?";
  // A destructor, or a release that destroys, is no place for script code:
  // it could take the dying object again, which the release then frees.
  if (COM_HANDLE::IsDestroying()) {
    if (pastBound == LATER)
      LogWarning("Script event: %s waits for the next pass: asked while an object is destroyed", what);
    else
      LogWarning("Script event: %s refused: raised while an object is destroyed", what);
    return false;
  }
  if (s_depth >= MAX_NESTING || NativeStackLeft() < STACK_RESERVE) {
    if (pastBound == LATER) {
      LogWarning("Script event: %s waits for the next pass: events nest %d deep", what, s_depth);
      return false;
    }
    VYN_STRING why;
    why.Format("event %s refused: events nest %d deep", what, s_depth);
    if (INTERPRETER* thread = SCHEDULER::GetCurrentThread())
      thread->ScriptError(why);
    else
      LogWarning("Script event: %s", why.GetBuffer());
    return false;
  }
  // An object nobody counts is one the engine keeps by itself: it is not held.
  COM_INSTANCE hold = KCOM::HoldAcrossEvents(raiser);
  if (!hold.IsNull()) Held().push_back(std::move(hold));
  ++s_depth;
  return true;
}

void EVENT_RAISE::Close() {
  if (s_depth > 0) --s_depth;
}

int32_t EVENT_RAISE::GetDepth() { return s_depth; }

int32_t EVENT_RAISE::GetHeldCount() { return static_cast<int32_t>(Held().size()); }

void EVENT_RAISE::ReleaseHeld() {
  if (s_depth > 0 || SCHEDULER::GetCurrentThread() != nullptr) return;
  // Swapped out first: an object that goes may raise or hold again.
  std::vector<COM_INSTANCE> held;
  held.swap(Held());
  held.clear();
}

}  // namespace VYN::VM
