// The kernel object's cursor method called from assembled byte code: a
// script's position may be any int, and the window's offset added to it
// stops at the end of the int range instead of running past it.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>

#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Tools/Os.h"
#include "KernelServ/Sources/KernelObject/Kernel.h"
#include "KernelServ/Tests/ServTestSupport.h"
#include "Platform/Sources/Desktop.h"
#include "VM/Tests/MachineTestSupport.h"

namespace VYN {
namespace {

// One line of byte code text with the value as its i32 operand, so that each case can put its own
// numbers into the script.
std::string Int(int32_t value) { return "    59.38 i32 " + std::to_string(value) + "\n"; }

class KernelMouseFromScripts : public TEST::VM_MACHINE_TEST {
 protected:
  void SetUp() override {
    VM_MACHINE_TEST::SetUp();
    TEST::InitClassesOnce();
    // A render manager left by another test would bring its own window rectangle into the cases.
    ASSERT_FALSE(RENDER_MANAGER::IsCreated());
    m_savedActive = RENDER_CONTEXT::GetApplicationActiveFlag();
    RENDER_CONTEXT::SetApplicationActiveFlag(true);
  }
  void TearDown() override {
    RENDER_MANAGER::Release();
    RENDER_CONTEXT::SetApplicationActiveFlag(m_savedActive);
    VM_MACHINE_TEST::TearDown();
  }
  bool m_savedActive = false;
};

TEST_F(KernelMouseFromScripts, ThePositionPlusTheWindowsOffsetStopsAtTheEndOfTheIntRange) {
  struct CASE {
    const char* name;
    int32_t left, top;
    int32_t x, y;
    std::pair<int32_t, int32_t> cursor;
  };
  // 0x7FFFFFF0 is 15 below INT_MAX, so adding 100 would pass the end by 85 and stops at INT_MAX.
  // In the second case x stops at INT_MIN while y is simply -1 - 50 = -51: each axis is limited on
  // its own.
  const CASE cases[] = {
      {"near the largest int", 100, 50, 0x7FFFFFF0, INT_MAX, {INT_MAX, INT_MAX}},
      {"the smallest int, the window left of the screen", -100, -50, INT_MIN, -1, {INT_MIN, -51}},
      {"a position inside the window", 100, 50, 10, 20, {110, 70}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    RENDER_CONTEXT* context = RENDER_MANAGER::Create()->GetRenderContext();
    context->SetFullScreenFlag(false);
    context->SetClientRect(c.left, c.top, 640, 480);
    // The 1 that follows the kernel call ends up in static 3, so finding it there shows that the
    // call came back to the script.
    Boot("boot 0\nclass 0 Mouse\n  statics 16\n  method 0 entry\n" + Int(16) + "    59.11\n" + Int(c.x) + Int(c.y) +
         "    60.0 i32 " + std::to_string(KERNEL::CLASS_ID) + " i32 " + std::to_string(KERNEL::METHOD_SET_MOUSE) +
         " i32 8\n" + Int(1) + "    59.47 i16 0\n    59.9 i32 12\n    59.46\n    4.7\n");
    Passes(1);
    EXPECT_FALSE(VM::SCHEDULER::IsBreaked());
    EXPECT_EQ(Static(0, 3), 1) << "the script ran to its end";
    int32_t x = 0, y = 0;
    PLATFORM::GetCursorPosition(&x, &y);
    EXPECT_EQ(std::make_pair(x, y), c.cursor);
    // The virtual position keeps the script's own numbers, without the offset or the limit.
    OS::GetVirtualMousePosition(&x, &y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(c.x, c.y));
    // The next case boots another program, so the threads, the stores and the render manager of
    // this one go first.
    VM::SCHEDULER::KillAllThreads();
    TEST::FreeMachineStores();
    RENDER_MANAGER::Release();
  }
}

}  // namespace
}  // namespace VYN
